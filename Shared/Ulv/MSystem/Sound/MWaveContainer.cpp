// The plain wave container: waves, names, per-wave services, adding and coding waves
// and its sound-effect descriptions. The container file is MWaveContainer_File.cpp.
#include "Sound/MWaveContainer.h"

#include "Sound/MWaveform.h"

#include "MFile_Streams.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

// Keeps the waves of one sound set in a list addressed by local index and ties each to a global ID
// from the wave context. The adding methods here all end in AddWaveTable(spCWC_Waveform), which
// checks the name, takes an ID and appends under the context's write lock. Indexed access mostly
// goes through Wave for the range check; where the samples are needed, a dynamic wave is loaded
// first and given the rate of its format record. Format records sit in a parallel array that may
// be shorter than the wave list, so its length is tested before each use. The name hash freezes
// the list: adding is refused until DestroyHash.
MRTC_IMPLEMENT_UNREGISTERED(CWaveContainer_Plain, CWaveContainer);

// ---------------------------------------------------------------------------------
// CWC_Waveform
// ---------------------------------------------------------------------------------
CWC_Waveform::CWC_Waveform() : m_WaveID(-1), m_DataPos(0), m_DataSize(0)
{
}

CWC_Waveform::~CWC_Waveform()
{
	m_spWaveform = nullptr;
}

// Shares the waveform object instead of duplicating its samples, so a change to it shows through
// both waves. The global ID is copied as well; AddWaveTable replaces it with a new one.
CWC_Waveform& CWC_Waveform::operator=(const CWC_Waveform& _Other)
{
	m_WaveID = _Other.m_WaveID;
	m_Name = _Other.m_Name;
	m_spWaveform = _Other.m_spWaveform;
	m_DataPos = _Other.m_DataPos;
	m_DataSize = _Other.m_DataSize;
	m_Path = _Other.m_Path;
	return *this;
}

// ---------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------
CWaveContainer_Plain::CWaveContainer_Plain() : m_bDynamic(0), m_nSFXWavePool(0), m_bHashed(0)
{
}

CWaveContainer_Plain::~CWaveContainer_Plain()
{
	// The IDs are read from the waves, so they go back to the context before the list is cleared.
	// A wave still at -1 has nothing to return.
	if (m_pWaveContext)
		for (int i = 0; i < m_lspWaves.Len(); i++)
			if (m_lspWaves[i]->m_WaveID > 0)
				m_pWaveContext->FreeID(m_lspWaves[i]->m_WaveID);
	m_lspSFXDesc.Clear();
	m_lspWaves.Clear();
}

std::unique_lock<std::shared_mutex> CWaveContainer_Plain::LockForChange() const
{
	// The lock lasts as long as the returned object, so the caller must keep it in a local
	// variable. The mutex is not recursive: a thread already holding it must not ask again.
	return m_pWaveContext ? m_pWaveContext->LockForChange() : std::unique_lock<std::shared_mutex>();
}

// ---------------------------------------------------------------------------------
// Counts and names
// ---------------------------------------------------------------------------------
CWC_Waveform* CWaveContainer_Plain::Wave(int _iLocal, const char* _pFunction) const
{
	// With 3 waves, 0 to 2 pass and 3 throws "(3/3)": the index, then the count. The caller's name
	// is passed in so that the error points at the service that was asked.
	if (_iLocal < 0 || _iLocal >= m_lspWaves.Len())
		ThrowError(_pFunction, CStr("Invalid local ID. (%d/%d)", _iLocal, m_lspWaves.Len()).Str());
	return m_lspWaves[_iLocal];
}

CStr CWaveContainer_Plain::GetName(int _iLocal) const
{
	return Wave(_iLocal, "GetName")->m_Name;
}

int CWaveContainer_Plain::GetWaveID(int _iLocal)
{
	return Wave(_iLocal, "GetWaveID")->m_WaveID;
}

int CWaveContainer_Plain::GetIndex(const char* _pName) const
{
	if (m_bHashed)
		return m_Hash.GetIndex(_pName);
	// Null is compared as an empty name, and among equal names the lowest index wins.
	for (int i = 0; i < m_lspWaves.Len(); i++)
		if (m_lspWaves[i]->m_Name.CompareNoCase(_pName ? _pName : "") == 0)
			return i;
	return -1;
}

int CWaveContainer_Plain::GetIndex(uint32) const
{
	ThrowError("GetIndex", "USE_HASHED_WAVENAME not defined");
}

int CWaveContainer_Plain::GetNameID(int) const
{
	ThrowError("GetNameID", "Can't get nameid when 'USE_HASHED_WAVENAME' ain't defined");
}

int16 CWaveContainer_Plain::GetLocalWaveID(const char* _pName) const
{
	for (int i = 0; i < m_lspWaves.Len(); i++)
		if (m_lspWaves[i]->m_Name.CompareNoCase(_pName ? _pName : "") == 0)
			return int16(i);
	return -1;
}

// Does not load a dynamic wave, so the m_spWaveform of the result may still be null. An unknown
// name gives null.
CWC_Waveform* CWaveContainer_Plain::GetWaveform(const char* _pName)
{
	const int i = GetLocalWaveID(_pName);
	return (i >= 0) ? m_lspWaves[i].Get() : nullptr;
}

void CWaveContainer_Plain::CreateHash()
{
	// The hash keeps pointers to the names: the wave list must not change while it is
	// valid (AddZdk destroys it before returning).
	m_Hash.Create(m_lspWaves.Len() ? m_lspWaves.Len() : 1, false, 10);
	for (int i = 0; i < m_lspWaves.Len(); i++)
		m_Hash.Insert(i, m_lspWaves[i]->m_Name.Str());
	// Set once every name is in, so if an insert throws during a first build, GetIndex goes on
	// scanning the list.
	m_bHashed = 1;
}

void CWaveContainer_Plain::DestroyHash()
{
	// Cleared before the table is emptied, which sends lookups back to the scan and lets
	// AddWaveTable accept waves again.
	m_bHashed = 0;
	m_Hash.Create(0, false, 0);
}

// ---------------------------------------------------------------------------------
// Per-wave services
// ---------------------------------------------------------------------------------
CWaveform* CWaveContainer_Plain::LoadedWaveform(int _iLocal, const char* _pFunction)
{
	CWC_Waveform* pWave = Wave(_iLocal, _pFunction);
	if (m_bDynamic)
	{
		// The wave's own file wins over the container's path, since waves from several files can
		// share one container.
		pWave->ReadDynamic(pWave->m_Path.Len() ? pWave->m_Path : m_Path);
		CarryStoredRate(_iLocal);
	}
	// Also reached by a wave that is not dynamic but was added without a waveform.
	if (!pWave->m_spWaveform)
		ThrowError(_pFunction, "Tried to access unloaded dynamic waveform.");
	return pWave->m_spWaveform;
}

void CWaveContainer_Plain::CarryStoredRate(int _iLocal)
{
	// The index is not checked against the wave list here; callers have already passed it through
	// Wave. A waveform reporting 0 with a record of 44100 becomes 44100, while one that already
	// reports 22050 keeps it.
	CWaveform* pWaveform = m_lspWaves[_iLocal]->m_spWaveform;
	if (!pWaveform || pWaveform->WT_GetSampleRate() > 0 || _iLocal >= m_lWaveDesc.Len())
		return;
	if (m_lWaveDesc[_iLocal].GetRate() > 0)
		pWaveform->WT_SetSampleRate(m_lWaveDesc[_iLocal].GetRate());
}

int CWaveContainer_Plain::GetWaveDesc(int _iLocal, CWaveform* _pWaveform)
{
	CWaveform* pSrc = LoadedWaveform(_iLocal, "GetWaveDesc");
	_pWaveform->CreateVirtual(pSrc->GetWidth(), pSrc->GetHeight(), pSrc->GetFormat(), pSrc->GetMemModel());
	return 0;
}

CWaveform* CWaveContainer_Plain::GetWaveform(int _iLocal)
{
	// Unlike LoadedWaveform this returns null when there is no waveform, so the caller must test
	// for it. The pointer is borrowed: Compress replaces the object behind it.
	CWC_Waveform* pWave = Wave(_iLocal, "GetWaveform");
	if (m_bDynamic)
	{
		pWave->ReadDynamic(pWave->m_Path.Len() ? pWave->m_Path : m_Path);
		CarryStoredRate(_iLocal);
	}
	return pWave->m_spWaveform;
}

void CWaveContainer_Plain::BuildInto(int _iLocal, CWaveform* _pWaveform)
{
	CWaveform* pSrc = LoadedWaveform(_iLocal, "BuildInto");
	_pWaveform->Create(*pSrc);
	CRct Whole(0, 0, pSrc->GetWidth(), pSrc->GetHeight());
	_pWaveform->Blt(CClipRect(Whole, 0, 0), *pSrc, 0, CPnt(0, 0));
}

void CWaveContainer_Plain::OpenWaveFile(int _iLocal, CStream_SubFile* _pStream)
{
	CWC_Waveform* pWave = Wave(_iLocal, "OpenWaveFile");
	if (pWave->m_DataSize == 0)
		MRTC_AssertReport("Has to have a value");
	// A copy of the characters, not a share of the string: a streaming thread comes here
	// under the context's read lock while the main thread may copy the same shared path
	// (AddZdk), and a share would count references on both threads.
	const CStr Path((pWave->m_Path.Len() ? pWave->m_Path : m_Path).Str());
	// A wave added from memory has no path of its own, and the container has none until it is tied
	// to a file.
	if (!Path.Len())
		ThrowError("OpenWaveFile", CStr("Wave '%s' is not in a file yet.", pWave->m_Name.Str()).Str());
	// Each call opens its own file object, so streams on the same container do not disturb each
	// other's position. The stream covers only the wave's image: position 4096 and size 1000 give
	// bytes 4096 to 5095.
	TPtr<CCFile> spFile = new CCFile;
	if (!spFile)
		ThrowMemError("OpenWaveFile");
	spFile->OpenExt(Path, FILEMODE_READ | FILEMODE_BINARY, COMPRESSTYPE_NONE, COMPRESSLEVEL_NORMAL, 1.0f, 1, 32768);
	_pStream->Open(spFile, pWave->m_DataPos, pWave->m_DataSize);
}

void CWaveContainer_Plain::GetWaveData(int _iLocal, CWaveData& _Data)
{
	// Called only for its range check. The test below is separate because a wave can exist without
	// a format record.
	Wave(_iLocal, "GetWaveData");
	if (_iLocal >= m_lWaveDesc.Len())
		ThrowError("GetWaveData", CStr("Wave %d has no format record. (%d records)", _iLocal, m_lWaveDesc.Len()).Str());
	_Data = m_lWaveDesc[_iLocal];
}

void CWaveContainer_Plain::GetWaveFileData(int _iLocal, int64& _Pos, int64& _Size)
{
	CWC_Waveform* pWave = Wave(_iLocal, "GetWaveFileData");
	_Pos = pWave->m_DataPos;
	_Size = pWave->m_DataSize;
}

fp32 CWaveContainer_Plain::GetWaveSampleRate(int _iLocal)
{
	if (_iLocal < 0 || _iLocal >= m_lspWaves.Len())
		return 22050.0f;
	CWC_Waveform* pWave = m_lspWaves[_iLocal];
	// Nothing is loaded here, so a dynamic wave not yet in memory reports 22050. A loaded
	// waveform's rate is returned as it is, even 0.
	if (pWave->m_WaveID < 0 || !pWave->m_spWaveform)
		return 22050.0f;
	return fp32(pWave->m_spWaveform->WT_GetSampleRate());
}

int CWaveContainer_Plain::GetStoredSampleRate(int _iLocal)
{
	if (_iLocal < 0 || _iLocal >= m_lspWaves.Len())
		return 22050;
	// The record wins over the waveform: 44100 in the record and 48000 in the waveform give 44100.
	// A rate of 0 in either counts as unknown and falls through.
	if (_iLocal < m_lWaveDesc.Len() && m_lWaveDesc[_iLocal].GetRate() > 0)
		return m_lWaveDesc[_iLocal].GetRate();
	CWC_Waveform* pWave = m_lspWaves[_iLocal];
	if (pWave->m_spWaveform && pWave->m_spWaveform->WT_GetSampleRate() > 0)
		return pWave->m_spWaveform->WT_GetSampleRate();
	return 22050;
}

// ---------------------------------------------------------------------------------
// Adding waves
// ---------------------------------------------------------------------------------
void CWaveContainer_Plain::CheckWaveName(const CStr& _Name, const CStr& _File)
{
	// A name of 251 characters passes and one of 252 throws.
	if (_Name.Len() <= WAVECONTAINER_MAXNAMELEN)
		return;
	// The message names the file first and the name by its start: an exception's text
	// holds 251 characters.
	CStr Message = CStr("Wave names can't have more than %d characters.", WAVECONTAINER_MAXNAMELEN);
	if (_File.Len())
		Message += CStr(" File: %s,", _File.Str());
	Message += CStr(" name of %d: %s...", _Name.Len(), _Name.Left(32).Str());
	ThrowError_static("AddWaveTable", Message.Str());
}

int CWaveContainer_Plain::AddWaveTable(spCWC_Waveform _spWave)
{
	CheckWaveName(_spWave->m_Name, CStr());
	// Both refusals come before AllocID, so they leave no ID to give back.
	if (!m_pWaveContext)
		ThrowError("AddWaveTable", "No wave-context object.");
	if (m_bHashed)
		ThrowError("AddWaveTable", "Waves cannot be added while the name hash is built.");
	// Taken before the lock, and the ID is bound to it, so waves must be added by one thread at a
	// time.
	const int iLocal = m_lspWaves.Len();
	_spWave->m_WaveID = m_pWaveContext->AllocID(m_iWaveClass, iLocal);
	try
	{
		// The list may move as it grows: streaming threads read it under the lock.
		std::unique_lock<std::shared_mutex> Lock = m_pWaveContext->LockForChange();
		m_lspWaves.Add(_spWave);
	}
	catch (CCException&)
	{
		// The lock went out of scope with the try block. Freeing the ID and resetting it to -1
		// leaves the wave as if it had never been added.
		m_pWaveContext->FreeID(_spWave->m_WaveID);
		_spWave->m_WaveID = -1;
		throw;
	}
	return iLocal;
}

int CWaveContainer_Plain::AddWaveTable(TPtr<CWaveform> _spWaveform, const CStr& _Name)
{
	spCWC_Waveform spWave = new CWC_Waveform;
	if (!spWave)
		ThrowMemError("AddWaveTable");
	spWave->m_spWaveform = _spWaveform;
	spWave->m_Name = _Name;
	return AddWaveTable(spWave);
}

int CWaveContainer_Plain::AddRAW(const CStr& _Path, const CStr& _Name, int _Format, int _nChannels, bool _bSignFlip)
{
	// Checked here although AddWaveTable checks again: this one runs before the file is read and
	// can name it in the message.
	CheckWaveName(_Name, _Path);
	TPtr<CWaveform> spWaveform = new CWaveform;
	if (!spWaveform)
		ThrowMemError("AddRAW");
	spWaveform->WT_ReadRAW(_Path, _Format, _nChannels, _bSignFlip);
	return AddWaveTable(spWaveform, _Name);
}

int CWaveContainer_Plain::AddWaveTable(const CStr& _Path, const CStr& _Name, const char* _pCodec, fp32 _Quality0,
	fp32 _Quality1, fp32, uint32 _Flags)
{
	// Before the file is read and coded: a name the file cannot hold fails first.
	CheckWaveName(_Name, _Path);
	TPtr<CWaveform> spWaveform = new CWaveform;
	if (!spWaveform)
		ThrowMemError("AddWaveTable");
	// A null codec fails this test and goes on to CompressSound as null.
	if (_pCodec && MRTC_StrCompareNoCase(_pCodec, "RAW") == 0)
		spWaveform->WT_Read(_Path, int(_Flags));
	else
	{
		CWaveform Source;
		Source.WT_Read(_Path, int(_Flags));
		Source.CompressSound(_pCodec, spWaveform.Get(), _Quality0, _Quality1, _Flags);
		// The coded waveform is a separate object, so the source's rate is handed over explicitly.
		spWaveform->WT_SetSampleRate(Source.WT_GetSampleRate());
	}
	return AddWaveTable(spWaveform, _Name);
}

void CWaveContainer_Plain::FilterWaves(const TList_Vector<CStr>&)
{
	ThrowError("FilterWaves", "Not supported");
}

// ---------------------------------------------------------------------------------
// Compression
// ---------------------------------------------------------------------------------
int CWaveContainer_Plain::Compress(const char* _pCodec, fp32 _Quality)
{
	// Every wave is coded before any is replaced, so a wave that cannot be coded
	// leaves the container as it was.
	const int n = m_lspWaves.Len();
	TList_Vector<TPtr<CWaveform>> lspCoded;
	for (int i = 0; i < n; i++)
	{
		// Must come before GetStoredSampleRate, which loads nothing and, without a record, relies
		// on the waveform's own rate. Dynamic waves stay loaded afterwards, so the whole container
		// ends up in memory.
		CWaveform* pWaveform = LoadedWaveform(i, "Compress");
		// The rate the wave is stored at: the images of a file do not hold it, and a
		// decoded image has only what its record says.
		const int Rate = GetStoredSampleRate(i);
		try
		{
			// Raw waves are coded from their samples as they are; coded ones are
			// decoded first.
			CWaveform Samples;
			// Points at the container's own waveform or at Samples, which lives until the end of
			// the try block; the coding below is the same for both.
			CWaveform* pSource = pWaveform;
			if (pWaveform->IsCompressed())
			{
				pWaveform->Decompress(&Samples);
				pSource = &Samples;
			}
			pSource->WT_SetSampleRate(Rate);
			TPtr<CWaveform> spCoded = new CWaveform;
			if (!spCoded)
				ThrowMemError("Compress");
			pSource->CompressSound(_pCodec, spCoded.Get(), 1.0f, _Quality, 0);
			spCoded->WT_SetSampleRate(Rate);
			lspCoded.Add(spCoded);
		}
		catch (CCException&)
		{
			LogToSystemLog(CStr("Wave '%s' (%d) of %s could not be recompressed.", m_lspWaves[i]->m_Name.Str(), i,
				(m_lspWaves[i]->m_Path.Len() ? m_lspWaves[i]->m_Path : m_Path).Str()));
			throw;
		}
	}
	// Only pointers change hands in this pass; entry i of the coded list belongs to wave i because
	// each turn above added exactly one. Data position, size and path are left alone and still
	// describe the image in the file.
	for (int i = 0; i < n; i++)
		m_lspWaves[i]->m_spWaveform = lspCoded[i];
	return 1;
}

// ---------------------------------------------------------------------------------
// Sound-effect descriptions
// ---------------------------------------------------------------------------------
void CWaveContainer_Plain::AddSFXDesc(const CSC_SFXDesc& _Desc)
{
	spCSC_SFXDesc spDesc = new CSC_SFXDesc;
	if (!spDesc)
		ThrowMemError("AddSFXDesc");
	*spDesc = _Desc;
	// Set after the copy, so the stored description refers to this container whatever the caller's
	// one referred to.
	spDesc->SetWaveContatiner(this);
	m_lspSFXDesc.Add(spDesc);
}

int CWaveContainer_Plain::GetSFXDescIndex(const char* _pName) const
{
	for (int i = 0; i < m_lspSFXDesc.Len(); i++)
		if (m_lspSFXDesc[i]->m_Name.CompareNoCase(_pName ? _pName : "") == 0)
			return i;
	return -1;
}

CSC_SFXDesc* CWaveContainer_Plain::GetSFXDesc(int _iDesc) const
{
	// Returns null instead of throwing, so the -1 of GetSFXDescIndex can be passed straight in.
	if (_iDesc < 0 || _iDesc >= m_lspSFXDesc.Len())
		return nullptr;
	return m_lspSFXDesc[_iDesc];
}

int CWaveContainer_Plain::AllocSFXDescWave(int _n)
{
	const int Start = m_nSFXWavePool;
	// Summed in 64 bits so that a huge _n cannot wrap past the limit. With 65000 entries used, 535
	// more are accepted (65535) and 536 throw.
	const int64 Count = int64(m_nSFXWavePool) + _n;
	if (_n < 0 || Count >= 65536)
		ThrowError("AllocSFXDescWave", "Too many SFXDesc in wavecontainer");
	m_nSFXWavePool = int32(Count);
	// Grows with 1024 spare entries: a first request for 10 sets the length to 1034, which lasts
	// until more than 1034 are used. Growing may move the array, so callers get a start index, not
	// a pointer.
	if (m_liSFXWavePool.Len() < m_nSFXWavePool)
		m_liSFXWavePool.SetLen(m_nSFXWavePool + 1024);
	return Start;
}

void CWaveContainer_Plain::SFXDescWaveTrim()
{
	// Drops the spare entries, for example from 1034 to the 10 in use. A later allocation grows
	// the pool again.
	m_liSFXWavePool.SetLen(m_nSFXWavePool);
}
