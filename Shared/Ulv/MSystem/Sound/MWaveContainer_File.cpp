// The wave-container file: writing a container (WriteZdk) and adding the waves and
// descriptions of one (AddZdk), and the per-wave records.
#include "Sound/MWaveContainer.h"

#include "Sound/MWaveform.h"
#include "Misc/MRegistry.h"
#include "Misc/MSubSystem.h"

#include "MDataFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

namespace
{
// The record sizes bound the counts a file claims: AddFromWaveInfo and AddZdk multiply them by the
// count and compare the product with the entry's size before they loop. If WriteInfo writes more
// or fewer fields, the minimum has to change with it.
enum
{
	WAVECONTAINER_VERSION = 3,
	PLATFORM_PS2 = 2,
	PS2_DATA_ALIGN = 2048,
	WAVEINFO_MIN_RECORD = 12, // position, size and an empty name
	WAVEDESC_RECORD = 8,
};

} // namespace

// ---------------------------------------------------------------------------------
// CWC_Waveform records
// ---------------------------------------------------------------------------------
void CWC_Waveform::WriteData(CCFile* _pFile)
{
	if (!m_spWaveform)
		ThrowError("WriteData", CStr("No waveform. (%s)", m_Name.Str()).Str());
	const int32 Pos = _pFile->Pos();
	m_spWaveform->Write(_pFile);
	m_DataPos = Pos;
	m_DataSize = _pFile->Pos() - Pos;
}

void CWC_Waveform::WriteInfo(CCFile* _pFile) const
{
	_pFile->WriteLE(m_DataPos);
	_pFile->WriteLE(m_DataSize);
	m_Name.Write(_pFile);
}

// The values stay in locals until the range check has passed, so a rejected record leaves this
// wave unchanged. With _DataStart 2048 and _DataEnd 10000, position 9000 and size 1000 end exactly
// at 10000 and are accepted, while size 1001 throws. The sum is made in 64 bits because two large
// int32 values would overflow.
void CWC_Waveform::ReadInfo(CCFile* _pFile, bool _bDynamic, int32 _DataStart, int32 _DataEnd)
{
	int32 Pos, Size;
	_pFile->ReadLE(Pos);
	_pFile->ReadLE(Size);
	TFStr<252> Name;
	Name.Read(_pFile);
	// A wave must lie inside the wave data: positions and sizes come from the file.
	if (Pos <= 0 || Pos < _DataStart || Size <= 0 || int64(Pos) + Size > _DataEnd)
		ThrowError("ReadInfo", CStr("Wave '%s' lies outside the wave data (position %d, size %d, data end %d).", Name.Str(), Pos,
								 Size, _DataEnd).Str());
	m_Name = Name.Str();
	m_DataPos = Pos;
	m_DataSize = Size;
	if (!_bDynamic)
	{
		// Loading the samples moves the file into the wave data, so the place of the next record
		// is kept and restored. AddFromWaveInfo also tests that position after the call.
		const int32 Next = _pFile->Pos();
		ReadData(_pFile);
		_pFile->Seek(Next);
	}
}

void CWC_Waveform::ReadData(CCFile* _pFile)
{
	_pFile->Seek(m_DataPos);
	TPtr<CWaveform> spWaveform = new CWaveform;
	if (!spWaveform)
		ThrowMemError("ReadData");
	spWaveform->Read(_pFile, IMAGE_MEM_SYSTEM | IMAGE_MEM_TEXTURE);
	// A waveform may use fewer bytes than m_DataSize, but not more. The member is assigned after
	// this test, so a wave that overruns is not kept.
	if (_pFile->Pos() - m_DataPos > m_DataSize)
		ThrowError("ReadData", CStr("Wave '%s' reads beyond its %d bytes.", m_Name.Str(), m_DataSize).Str());
	m_spWaveform = spWaveform;
}

// Loads a wave that ReadInfo or Read left with just its position and size. It opens a file of its
// own, so no other reader's position moves, and it returns at once if the waveform is already
// held.
void CWC_Waveform::ReadDynamic(const CStr& _Path)
{
	if (m_spWaveform)
		return;
	// Zero can stand for a missing position because ReadInfo rejects positions of 0 or less.
	if (m_DataPos == 0)
		ThrowError("ReadDynamic", "No filepos prepared.");
	CCFile File;
	File.Open(_Path, FILEMODE_READ | FILEMODE_BINARY);
	File.Seek(m_DataPos);
	TPtr<CWaveform> spWaveform = new CWaveform;
	if (!spWaveform)
		ThrowMemError("ReadDynamic");
	spWaveform->Read(&File, IMAGE_MEM_ALIGN32 | IMAGE_MEM_SYSTEM | IMAGE_MEM_TEXTURE);
	if (File.Pos() - m_DataPos > m_DataSize)
		ThrowError("ReadDynamic", CStr("Wave '%s' reads beyond its %d bytes.", m_Name.Str(), m_DataSize).Str());
	File.Close();
	m_spWaveform = spWaveform;
}

// Stores a single wave as named entries, apart from the container's tables. An unnamed wave gets
// no NAME entry, and Read then leaves m_Name as it was.
void CWC_Waveform::Write(CDataFile* _pDFile)
{
	if (!m_spWaveform)
		ThrowError("Write", "No waveform.");
	if (m_Name.Len())
	{
		_pDFile->BeginEntry("NAME");
		m_Name.Write(_pDFile->GetFile().Get());
		_pDFile->EndEntry(m_Name.Len() + 1, 0);
	}
	_pDFile->BeginEntry("WAVEDATA");
	m_spWaveform->Write(_pDFile->GetFile().Get());
	_pDFile->EndEntry(0, 0);
}

void CWC_Waveform::Read(CDataFile* _pDFile, bool _bDynamic)
{
	for (const char* pName = _pDFile->GetNext(); pName && *pName; pName = _pDFile->GetNext())
	{
		if (MRTC_StrCompareNoCase(pName, "NAME") == 0)
			m_Name.Read(_pDFile->GetFile().Get());
		else if (MRTC_StrCompareNoCase(pName, "WAVEDATA") == 0)
		{
			if (_bDynamic)
			{
				// GetNext has just put the file at the entry's body, so the current position is
				// that of the waveform. ReadDynamic seeks there later, in the file whose path its
				// caller passes.
				m_DataPos = _pDFile->GetFile()->Pos();
				m_DataSize = _pDFile->GetEntrySize();
			}
			else
			{
				TPtr<CWaveform> spWaveform = new CWaveform;
				if (!spWaveform)
					ThrowMemError("Read");
				spWaveform->Read(_pDFile->GetFile().Get(), IMAGE_MEM_SYSTEM | IMAGE_MEM_TEXTURE);
				m_spWaveform = spWaveform;
			}
		}
	}
}

// ---------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------
void CWaveContainer_Plain::WriteWaveData(CDataFile* _pDFile)
{
	TPtr<CCFile> spFile = _pDFile->GetFile();
	for (int i = 0; i < m_lspWaves.Len(); i++)
		m_lspWaves[i]->WriteData(spFile.Get());
}

void CWaveContainer_Plain::WriteWaveInfo(CDataFile* _pDFile)
{
	TPtr<CCFile> spFile = _pDFile->GetFile();
	for (int i = 0; i < m_lspWaves.Len(); i++)
		m_lspWaves[i]->WriteInfo(spFile.Get());
}

// Loops over the waves, not over m_lWaveDesc, so the table must hold a record for each wave;
// WriteZdk brings it to that length before the complete pass.
void CWaveContainer_Plain::WriteWaveDesc(CDataFile* _pDFile)
{
	TPtr<CCFile> spFile = _pDFile->GetFile();
	for (int i = 0; i < m_lspWaves.Len(); i++)
		m_lWaveDesc[i].Write(spFile.Get());
}

void CWaveContainer_Plain::WriteSFXDescs(CDataFile* _pDFile)
{
	TPtr<CCFile> spFile = _pDFile->GetFile();
	for (int i = 0; i < m_lspSFXDesc.Len(); i++)
		m_lspSFXDesc[i]->Write(spFile.Get(), this);
}

// Without _bComplete the file ends after the wave data, which is enough to open waves by position
// but not for AddZdk, which throws when WAVEINFO is missing. AddZdk asks for the entries in the
// order they are written here.
void CWaveContainer_Plain::WriteFile(const CStr& _Path, bool _bComplete, int _Platform)
{
	const int n = m_lspWaves.Len();
	CDataFile DFile;
	DFile.Create(_Path, 2);
	// The first argument of EndEntry is the number AddZdk gets back from GetUserData: the version
	// here, the record counts further down.
	DFile.BeginEntry("VERSION");
	DFile.EndEntry(WAVECONTAINER_VERSION, 0);

	DFile.BeginEntry("WAVEDATA");
	// The padding falls inside the WAVEDATA entry, so the waves stay within the bounds AddZdk
	// takes from it. A body starting at 100 would have its first wave at 2048. Later waves follow
	// directly, without padding from this method.
	if (_Platform == PLATFORM_PS2)
		DFile.GetFile()->Align(PS2_DATA_ALIGN);
	WriteWaveData(&DFile);
	DFile.EndEntry(n, 0);

	if (_bComplete)
	{
		// Has to follow the wave data, because WriteWaveData sets the positions and sizes that are
		// stored here.
		DFile.BeginEntry("WAVEINFO");
		WriteWaveInfo(&DFile);
		DFile.EndEntry(n, 0);
		DFile.BeginEntry("WAVEDESC");
		WriteWaveDesc(&DFile);
		DFile.EndEntry(n, 0);
		DFile.BeginEntry("SFXDESC");
		WriteSFXDescs(&DFile);
		DFile.EndEntry(m_lspSFXDesc.Len(), 0);
	}
	DFile.Close();
}

// Writes in two passes: a data-only file from which the waves are opened to collect their formats,
// then the complete file, which is renamed to _Path. The waves' paths, positions, sizes and
// descriptions are changed on the way and put back if a CCException interrupts the work.
void CWaveContainer_Plain::WriteZdk(const CStr& _Path)
{
	ISystemServices* pSystem = MSystem_GetServices();
	if (!pSystem)
		ThrowError("WriteZdk", "No system.");
	CRegistry* pRegistry = pSystem->GetRegistry();
	// Both passes must use the same platform value, since the alignment shifts the wave positions.
	// Without a registry it is 0 and nothing is aligned.
	const int Platform = pRegistry ? pRegistry->GetValuei("ZDK\\PLATFORM", 0) : 0;
	if (!m_pWaveContext)
		ThrowError("WriteZdk", "No wave-context object.");

	// Every wave's samples must be in memory: the new file replaces the ones they came
	// from.
	const int n = m_lspWaves.Len();
	for (int i = 0; i < n; i++)
		LoadedWaveform(i, "WriteZdk");

	// The decoders' format records are taken from the waves as written: a first file
	// holds the wave data, the same bytes as the final file up to its end, so the
	// positions recorded there are those of the final file.
	const CStr DataPath = _Path + ".Tmp";
	const CStr NewPath = _Path + ".New";
	// The first pass overwrites position and size in WriteData, and the path is changed after it,
	// so all three are saved for the catch block.
	TList_Vector<CStr> lOldPaths;
	TList_Vector<int32> lOldPos, lOldSize;
	for (int i = 0; i < n; i++)
	{
		lOldPaths.Add(m_lspWaves[i]->m_Path);
		lOldPos.Add(m_lspWaves[i]->m_DataPos);
		lOldSize.Add(m_lspWaves[i]->m_DataSize);
	}
	TThinArray<CWaveData> lOldDesc = m_lWaveDesc;
	try
	{
		WriteFile(DataPath, false, Platform);
		{
			std::unique_lock<std::shared_mutex> Lock = LockForChange();
			for (int i = 0; i < n; i++)
				m_lspWaves[i]->m_Path = DataPath;
		}

		TThinArray<CWaveData> lDesc;
		lDesc.SetLen(n);
		// A raw wave's rate is taken from its waveform, not from the records being
		// replaced.
		{
			std::unique_lock<std::shared_mutex> Lock = LockForChange();
			m_lWaveDesc.SetLen(0);
		}
		for (int i = 0; i < n; i++)
		{
			// OpenStream takes the context's lock as a reader, so the exclusive lock must be
			// released by now; that is why the changes above sit in short blocks of their own.
			spCSCC_CodecStream spStream = m_pWaveContext->OpenStream(m_lspWaves[i]->m_WaveID, 0);
			if (!spStream || !spStream->m_spCodec)
				ThrowError("WriteZdk", CStr("Wave '%s' (%d) could not be opened to take its format; nothing was written to %s.",
										   m_lspWaves[i]->m_Name.Str(), i, _Path.Str()).Str());
			lDesc[i] = spStream->m_spCodec->m_Format;
		}
		{
			std::unique_lock<std::shared_mutex> Lock = LockForChange();
			m_lWaveDesc = lDesc;
		}

		WriteFile(NewPath, true, Platform);
		// The rename comes last, so a failure in an earlier step leaves the existing file at _Path
		// as it was.
		if (!CDiskUtil::RenameFile(NewPath, _Path))
			ThrowError("WriteZdk", CStr("Could not replace %s with the new container file.", _Path.Str()).Str());
	}
	catch (CCException&)
	{
		{
			// The inner block ends the lock before the files are deleted. The exception then goes
			// on to the caller, with the container describing its former file again.
			std::unique_lock<std::shared_mutex> Lock = LockForChange();
			for (int i = 0; i < n; i++)
			{
				m_lspWaves[i]->m_Path = lOldPaths[i];
				m_lspWaves[i]->m_DataPos = lOldPos[i];
				m_lspWaves[i]->m_DataSize = lOldSize[i];
			}
			m_lWaveDesc = lOldDesc;
		}
		CDiskUtil::DelFile(DataPath);
		CDiskUtil::DelFile(NewPath);
		throw;
	}
	CDiskUtil::DelFile(DataPath);
	// The container now serves its waves from the file just written.
	std::unique_lock<std::shared_mutex> Lock = LockForChange();
	for (int i = 0; i < n; i++)
		m_lspWaves[i]->m_Path = _Path;
	m_Path = _Path;
}

// ---------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------
int CWaveContainer_Plain::AddFromWaveInfo(CDataFile* _pDFile, int32 _DataStart, int32 _DataEnd)
{
	const int iFirst = m_lspWaves.Len();
	const int n = _pDFile->GetUserData();
	TPtr<CCFile> spFile = _pDFile->GetFile();
	const int32 InfoStart = spFile->Pos();
	const int32 InfoSize = _pDFile->GetEntrySize();
	// Rejects an impossible count before anything is allocated: 100 waves need at least 1200
	// bytes, so an entry of 1000 bytes throws. The product is 64-bit, so a huge count cannot wrap
	// to a small one.
	if (n < 0 || int64(n) * WAVEINFO_MIN_RECORD > InfoSize)
		ThrowError("AddFromWaveInfo", CStr("WAVEINFO claims %d waves in %d bytes.", n, InfoSize).Str());
	// Without the data entry's bounds, waves must lie before the WAVEINFO body.
	if (_DataEnd < 0)
		_DataEnd = InfoStart;
	for (int i = 0; i < n; i++)
	{
		spCWC_Waveform spWave = new CWC_Waveform;
		if (!spWave)
			ThrowMemError("AddFromWaveInfo");
		spWave->ReadInfo(spFile.Get(), m_bDynamic != 0, _DataStart, _DataEnd);
		if (spFile->Pos() > InfoStart + InfoSize)
			ThrowError("AddFromWaveInfo", CStr("Wave record %d runs past the WAVEINFO entry.", i).Str());
		spWave->m_Path = m_Path;
		AddWaveTable(spWave);
	}
	return iFirst;
}

// Adds a file's waves to those already present, in the order data bounds, wave records,
// descriptions, sound-fx descriptions. WAVEINFO and WAVEDESC are required; SFXDESC may be missing,
// which is just logged.
void CWaveContainer_Plain::AddZdk(const CStr& _Path, bool _bDynamic)
{
	{
		// Streaming threads read the path (OpenWaveFile) under the context's lock.
		std::unique_lock<std::shared_mutex> Lock = LockForChange();
		m_Path = CStr(_Path.Str());
		m_bDynamic = _bDynamic ? 1 : 0;
	}

	CDataFile DFile;
	DFile.Open(_Path.Str());
	DFile.GetNext(); // the data file's root entry
	const char* pName = DFile.GetNext();
	if (!pName || MRTC_StrCompareNoCase(pName, "VERSION") != 0 || DFile.GetUserData() == 1 || DFile.GetUserData() == 2)
		ThrowError("AddZdk", "Old wavecontainerformat not supported");

	if (!DFile.GetNext("WAVEDATA"))
		ThrowError("AddZdk", "Not a valid Zdk file.");
	// Waves must lie inside the WAVEDATA body.
	const int32 DataStart = DFile.GetFile()->Pos();
	const int32 DataEnd = DataStart + DFile.GetEntrySize();
	if (!DFile.GetNext("WAVEINFO"))
		ThrowError("AddZdk", "Not a valid Zdk file.");
	const int iFirst = AddFromWaveInfo(&DFile, DataStart, DataEnd);
	const int nAdded = m_lspWaves.Len() - iFirst;

	if (!DFile.GetNext("WAVEDESC"))
		ThrowError("AddZdk", "Not a valid Zdk file.");
	{
		const int n = DFile.GetUserData();
		if (n != nAdded || int64(n) * WAVEDESC_RECORD > DFile.GetEntrySize())
			ThrowError("AddZdk", CStr("WAVEDESC holds %d records for %d waves. (%s)", n, nAdded, _Path.Str()).Str());
		// Earlier waves keep their records; waves added without one get empty records.
		// The records are read first and put in place under the context's lock, which
		// streaming threads read them under.
		TPtr<CCFile> spFile = DFile.GetFile();
		TThinArray<CWaveData> lNew;
		lNew.SetLen(n);
		for (int i = 0; i < n; i++)
			lNew[i].Read(spFile.Get());
		std::unique_lock<std::shared_mutex> Lock = LockForChange();
		// With 5 earlier waves but 3 records, adding 2 waves makes the table 7 long: indices 3 and
		// 4 become empty records, and 5 and 6 take the new ones. This keeps record i belonging to
		// wave i.
		const int nOld = m_lWaveDesc.Len();
		m_lWaveDesc.SetLen(iFirst + n);
		for (int i = nOld; i < iFirst; i++)
			m_lWaveDesc[i] = CWaveData();
		for (int i = 0; i < n; i++)
			m_lWaveDesc[iFirst + i] = lNew[i];
		// The waves read now play at the rate of their records.
		for (int i = 0; i < n; i++)
			CarryStoredRate(iFirst + i);
	}

	// Built after the waves are added, so that it covers them while the descriptions are read
	// against this container. It is destroyed on both the normal and the exception path.
	CreateHash();
	try
	{
		if (DFile.GetNext("SFXDESC"))
		{
			const int m = DFile.GetUserData();
			TPtr<CCFile> spFile = DFile.GetFile();
			// Counts 4 bytes as the least a description can take, so 10 descriptions need an entry
			// of 40 bytes or more.
			if (m < 0 || int64(m) * 4 > DFile.GetEntrySize())
				ThrowError("AddZdk", CStr("SFXDESC claims %d descriptions in %d bytes.", m, DFile.GetEntrySize()).Str());
			for (int i = 0; i < m; i++)
			{
				spCSC_SFXDesc spDesc = new CSC_SFXDesc;
				if (!spDesc)
					ThrowMemError("AddZdk");
				spDesc->Read(spFile.Get(), this);
				m_lspSFXDesc.Add(spDesc);
			}
			SFXDescWaveTrim();
		}
		else
			LogToSystemLog("No sound-fx descriptions in file.");
	}
	catch (CCException&)
	{
		DestroyHash();
		throw;
	}
	DestroyHash();
	LogToSystemLog(CStr("(CWaveContainer_Plain::AddZdk) %s, nWaves %d, nSFXDesc %d", _Path.Str(), m_lspWaves.Len(), m_lspSFXDesc.Len()));
	DFile.Close();
}
