// The wave context: wave IDs, wave classes, forwarding to containers, opening waves
// for decoding and the used-wave log.
#include "Sound/MWaveContext.h"

#include "Sound/MSoundContext.h"
#include "Sound/MSFXDesc.h"
#include "Sound/MWaveContainer.h"
#include "Sound/MWaveform.h"

#include "MFile_Misc.h"
#include "MFile_Streams.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"

#include <mutex>

MRTC_IMPLEMENT_UNREGISTERED(CWaveContext, CReferenceCount);
MRTC_IMPLEMENT_UNREGISTERED(CWaveContainer, CReferenceCount);

// One lock guards the ID table, the ID heap and the lists of containers and sound contexts.
// std::shared_mutex is not recursive: code that runs under either lock must not take it again, and
// that includes container methods called from here. Methods that expect the lock to be held, such
// as Resolve and MakeDirty_Locked, do not take it themselves.
typedef std::shared_lock<std::shared_mutex> CReadLock;
typedef std::unique_lock<std::shared_mutex> CWriteLock;

// ---------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------
CWaveContext::CWaveContext() : m_IDCapacity(0)
{
}

CWaveContext::CWaveContext(int _Capacity) : m_IDCapacity(0)
{
	Create(_Capacity);
}

// Containers can outlive the context. Clearing their back pointer and class keeps ~CWaveContainer
// from calling RemoveWaveClass on a context that is gone.
CWaveContext::~CWaveContext()
{
	for (int i = 0; i < m_lpWaveClasses.Len(); i++)
		if (m_lpWaveClasses[i])
		{
			m_lpWaveClasses[i]->m_pWaveContext = nullptr;
			m_lpWaveClasses[i]->m_iWaveClass = -1;
		}
	m_lpWaveClasses.Clear();
	m_lpSoundContexts.Clear();
	m_lWaveIDInfo.Clear();
}

void CWaveContext::Create(int _Capacity)
{
	CWriteLock Lock(m_Lock);
	m_IDHeap.Create(_Capacity, false);
	// Takes ID 0 out of the heap at once, so AllocID does not give it to a wave. The heap has to
	// hand out 0 first for this to work, hence the test.
	if (m_IDHeap.AllocID() != 0)
		ThrowError("CWaveContext", "Internal error.");
	m_lWaveIDInfo.Clear();
	m_lWaveIDInfo.SetLen(_Capacity);
	for (int i = 0; i < _Capacity; i++)
		m_lWaveIDInfo[i] = CWC_WaveIDInfo();
	m_IDCapacity = _Capacity;
}

// ---------------------------------------------------------------------------------
// IDs
// ---------------------------------------------------------------------------------
CWC_WaveIDInfo& CWaveContext::IDInfo(int _WaveID)
{
	return m_lWaveIDInfo[_WaveID];
}

const CWC_WaveIDInfo& CWaveContext::IDInfo(int _WaveID) const
{
	return m_lWaveIDInfo[_WaveID];
}

// Ties a new ID to a container slot and to the wave's index within that container. The index is
// kept as int16, so 0x7FFF (32767) is the highest accepted; 32768 would be stored as a negative
// number.
int CWaveContext::AllocID(int _iClass, int _iLocal)
{
	if (_iClass < 0 || _iClass >= MAX_WAVE_CLASSES || _iLocal < 0 || _iLocal > 0x7FFF)
		ThrowError("AllocID", CStr("Wave class %d, local %d cannot own a wave ID.", _iClass, _iLocal).Str());
	CWriteLock Lock(m_Lock);
	const int ID = m_IDHeap.AllocID();
	if (ID < 0)
		ThrowError("AllocID", "Out of wave IDs.");
	CWC_WaveIDInfo& Info = IDInfo(ID);
	Info.SetWaveClass(_iClass);
	Info.m_iLocal = int16(_iLocal);
	return ID;
}

// IDs outside the table are ignored, so -1 may be passed. The whole change happens under one
// exclusive lock, so AllocID cannot hand the ID out again before the sound contexts' entries are
// reset and the owner is cleared.
void CWaveContext::FreeID(int _WaveID)
{
	if (_WaveID < 0 || _WaveID >= m_IDCapacity)
		return;
	CWriteLock Lock(m_Lock);
	MakeDirty_Locked(_WaveID);
	// A freed ID reads as no wave (class none, local -1) until it is handed out again,
	// so a stale ID can never reach another container's wave 0. The flags stay.
	CWC_WaveIDInfo& Info = IDInfo(_WaveID);
	Info.SetWaveClass(-1);
	Info.m_iLocal = -1;
	m_IDHeap.FreeID(_WaveID);
}

// Reading the flags, combining them and writing them back needs the exclusive lock; otherwise two
// threads setting different flags could lose one of them.
void CWaveContext::AddWaveIDFlag(int _WaveID, int _Flags)
{
	CWriteLock Lock(m_Lock);
	CWC_WaveIDInfo& Info = IDInfo(_WaveID);
	Info.SetFlags(Info.GetFlags() | _Flags);
}

void CWaveContext::RemoveWaveIDFlag(int _WaveID, int _Flags)
{
	CWriteLock Lock(m_Lock);
	CWC_WaveIDInfo& Info = IDInfo(_WaveID);
	Info.SetFlags(Info.GetFlags() & ~_Flags);
}

int CWaveContext::GetWaveIDFlag(int _WaveID) const
{
	CReadLock Lock(m_Lock);
	return IDInfo(_WaveID).GetFlags();
}

void CWaveContext::ClearWaveIDFlags(int _Flags)
{
	CWriteLock Lock(m_Lock);
	for (int i = 0; i < m_lWaveIDInfo.Len(); i++)
		m_lWaveIDInfo[i].SetFlags(m_lWaveIDInfo[i].GetFlags() & ~_Flags);
}

// Resets the entry for this ID in the registered sound contexts. The caller holds m_Lock; FreeID
// uses this form because it already has it. Removed contexts leave null slots, and a context's
// table may be shorter than the ID, so both cases are skipped.
void CWaveContext::MakeDirty_Locked(int _WaveID)
{
	for (int i = 0; i < m_lpSoundContexts.Len(); i++)
	{
		CSoundContext* pSC = m_lpSoundContexts[i];
		if (!pSC)
			continue;
		CSC_WCIDInfo* pInfo = pSC->GetWCIDInfo();
		if (pInfo && _WaveID < pInfo->m_lEntries.Len())
			pInfo->m_lEntries[_WaveID].m_State = 0;
	}
}

void CWaveContext::MakeDirty(int _WaveID)
{
	CReadLock Lock(m_Lock);
	MakeDirty_Locked(_WaveID);
}

// ---------------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------------
namespace
{
// Slots are reused but not moved, because the index returned here is what RemoveSoundContext is
// later given.
template <class T>
int AddToFirstFreeSlot(TList_Vector<T*>& _lpList, T* _p)
{
	for (int i = 0; i < _lpList.Len(); i++)
		if (!_lpList[i])
		{
			_lpList[i] = _p;
			return i;
		}
	return _lpList.Add(_p);
}
} // namespace

int CWaveContext::AddSoundContext(CSoundContext* _pSC)
{
	CWriteLock Lock(m_Lock);
	return AddToFirstFreeSlot(m_lpSoundContexts, _pSC);
}

void CWaveContext::RemoveSoundContext(int _iSC)
{
	CWriteLock Lock(m_Lock);
	m_lpSoundContexts[_iSC] = nullptr;
}

// The slot number becomes the class stored in the wave IDs, so containers must keep their slots.
// Free slots are tried before the limit, so a full-length table with a gap still accepts a
// container.
int CWaveContext::AddWaveClass(CWaveContainer* _pWC)
{
	CWriteLock Lock(m_Lock);
	for (int i = 0; i < m_lpWaveClasses.Len(); i++)
		if (!m_lpWaveClasses[i])
		{
			m_lpWaveClasses[i] = _pWC;
			return i;
		}
	if (m_lpWaveClasses.Len() >= MAX_WAVE_CLASSES)
		ThrowError("AddWaveClass", CStr("Too many wave classes. (%d registered)", m_lpWaveClasses.Len()).Str());
	return m_lpWaveClasses.Add(_pWC);
}

// Clears the link on both sides but frees no wave IDs. While the slot is null, Resolve throws for
// IDs of this class; once AddWaveClass fills it again, IDs still allocated would lead to the new
// container.
void CWaveContext::RemoveWaveClass(int _iClass)
{
	CWriteLock Lock(m_Lock);
	CWaveContainer* pWC = m_lpWaveClasses[_iClass];
	if (!pWC)
		return;
	pWC->m_pWaveContext = nullptr;
	pWC->m_iWaveClass = -1;
	m_lpWaveClasses[_iClass] = nullptr;
}

CWaveContainer* CWaveContext::GetWaveClass(int _iClass) const
{
	CReadLock Lock(m_Lock);
	return (_iClass >= 0 && _iClass < m_lpWaveClasses.Len()) ? m_lpWaveClasses[_iClass] : nullptr;
}

// ---------------------------------------------------------------------------------
// Lookup by name
// ---------------------------------------------------------------------------------
int CWaveContext::GetWaveID(const char* _pName) const
{
	CReadLock Lock(m_Lock);
	for (int i = 0; i < m_lpWaveClasses.Len(); i++)
	{
		CWaveContainer_Plain* pWC = dynamic_cast<CWaveContainer_Plain*>(m_lpWaveClasses[i]);
		if (!pWC)
			continue;
		const int iLocal = pWC->GetIndex(_pName);
		if (iLocal >= 0)
			return pWC->GetWaveID(iLocal);
	}
	return -1;
}

// Same search order as GetWaveID. The lock is released on return, so the container must stay alive
// for as long as the caller uses the pointer.
CSC_SFXDesc* CWaveContext::GetSFXDesc(const char* _pName) const
{
	CReadLock Lock(m_Lock);
	for (int i = 0; i < m_lpWaveClasses.Len(); i++)
	{
		CWaveContainer_Plain* pWC = dynamic_cast<CWaveContainer_Plain*>(m_lpWaveClasses[i]);
		if (!pWC)
			continue;
		const int iDesc = pWC->GetSFXDescIndex(_pName);
		if (iDesc >= 0)
			return pWC->GetSFXDesc(iDesc);
	}
	return nullptr;
}

// ---------------------------------------------------------------------------------
// Per-ID forwarding
// ---------------------------------------------------------------------------------
CWaveContainer* CWaveContext::Resolve(int _WaveID, int& _iLocal) const
{
	const CWC_WaveIDInfo& Info = IDInfo(_WaveID);
	const int iClass = Info.GetWaveClass();
	CWaveContainer* pWC = (Info.IsValid() && iClass < m_lpWaveClasses.Len()) ? m_lpWaveClasses[iClass] : nullptr;
	if (!pWC)
		ThrowError("Resolve", CStr("Invalid WaveID %d", _WaveID).Str());
	_iLocal = Info.m_iLocal;
	return pWC;
}

int CWaveContext::GetWaveDesc(int _WaveID, CWaveform* _pWaveform)
{
	CReadLock Lock(m_Lock);
	int iLocal;
	CWaveContainer* pWC = Resolve(_WaveID, iLocal);
	return pWC->GetWaveDesc(iLocal, _pWaveform);
}

CWaveform* CWaveContext::GetWaveform(int _WaveID)
{
	CReadLock Lock(m_Lock);
	int iLocal;
	CWaveContainer* pWC = Resolve(_WaveID, iLocal);
	return pWC->GetWaveform(iLocal);
}

void CWaveContext::BuildInto(int _WaveID, CWaveform* _pWaveform)
{
	CReadLock Lock(m_Lock);
	int iLocal;
	CWaveContainer* pWC = Resolve(_WaveID, iLocal);
	pWC->BuildInto(iLocal, _pWaveform);
}

void CWaveContext::GetWaveFileData(int _WaveID, int64& _Pos, int64& _Size)
{
	CReadLock Lock(m_Lock);
	int iLocal;
	CWaveContainer* pWC = Resolve(_WaveID, iLocal);
	pWC->GetWaveFileData(iLocal, _Pos, _Size);
}

void CWaveContext::GetWaveLoadedData(int _WaveID, CWaveData& _Data)
{
	CReadLock Lock(m_Lock);
	int iLocal;
	CWaveContainer* pWC = Resolve(_WaveID, iLocal);
	pWC->GetWaveData(iLocal, _Data);
}

void CWaveContext::OpenWaveFile(int _WaveID, CCFile& _File)
{
	TPtr<CStream_SubFile> spStream = new CStream_SubFile;
	if (!spStream)
		ThrowMemError("OpenWaveFile");
	{
		// The lock covers finding the container and letting it set up the stream; it is released
		// before _File is opened on that stream.
		CReadLock Lock(m_Lock);
		int iLocal;
		CWaveContainer* pWC = Resolve(_WaveID, iLocal);
		pWC->OpenWaveFile(iLocal, spStream.Get());
	}
	_File.Open(spStream.Get(), FILEMODE_READ | FILEMODE_BINARY, true);
}

// Unlike Resolve, this answers nullptr for an ID without an owner instead of throwing, and sets
// _iLocal either way: a freed ID gives nullptr and -1.
CWaveContainer* CWaveContext::GetWaveContainer(int _WaveID, int& _iLocal) const
{
	CReadLock Lock(m_Lock);
	const CWC_WaveIDInfo& Info = IDInfo(_WaveID);
	const int iClass = Info.GetWaveClass();
	_iLocal = Info.m_iLocal;
	if (iClass < 0 || iClass >= m_lpWaveClasses.Len())
		return nullptr;
	return m_lpWaveClasses[iClass];
}

// Gives -1 when the ID has no class or its container is not a plain one; OpenStream then leaves
// the raw codec's rate alone.
int CWaveContext::GetStoredSampleRate(int _WaveID) const
{
	CReadLock Lock(m_Lock);
	const CWC_WaveIDInfo& Info = IDInfo(_WaveID);
	const int iClass = Info.GetWaveClass();
	if (iClass < 0 || iClass >= m_lpWaveClasses.Len())
		return -1;
	CWaveContainer_Plain* pWC = dynamic_cast<CWaveContainer_Plain*>(m_lpWaveClasses[iClass]);
	return pWC ? pWC->GetStoredSampleRate(Info.m_iLocal) : -1;
}

// ---------------------------------------------------------------------------------
// Decoding
// ---------------------------------------------------------------------------------
spCSCC_CodecStream CWaveContext::OpenStream(int _WaveID, int _Param)
{
	spCSCC_CodecStream spStream = new CSCC_CodecStream;
	if (!spStream)
		ThrowMemError("OpenStream");
	try
	{
		OpenWaveFile(_WaveID, spStream->m_File);
	}
	catch (CCException&)
	{
		// Already logged by the exception itself: a wave that cannot be opened is
		// simply not played.
		return nullptr;
	}

	CCFile* pFile = &spStream->m_File;
	CImage Header;
	Header.ReadHeader(pFile);

	spCSCC_Codec spCodec;
	if (Header.GetMemModel() & IMAGE_MEM_COMPRESSED)
	{
		// The fifth byte stays zero and ends the string. A zero among the four read bytes is
		// rejected below, as it would cut the class name short.
		char Id[5] = {0, 0, 0, 0, 0};
		pFile->Read(Id, 4);
		for (int i = 0; i < 4; i++)
			if (Id[i] == 0)
				ThrowError("OpenStream", "Invalid codec");
		// The four characters select the class by name: "ABCD" would ask for CMSound_Codec_ABCD.
		// Supporting another codec therefore needs a class registered under such a name, not a
		// change here.
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject((CStr("CMSound_Codec_") + Id).Str());
		if (!spObj)
			ThrowError("OpenStream", "No such codec");
		CWaveData Format;
		Format.Read(pFile);
		const uint64 DecodedSize = Format.GetDecodedSize();
		CSCC_Codec* pCodec = dynamic_cast<CSCC_Codec*>(spObj.Get());
		if (!pCodec)
			ThrowError("OpenStream", "Error not a codec");
		spCodec = pCodec;
		// Format and size are in place before SetFile and CreateDecoder, so the codec can use them
		// during its set-up.
		pCodec->m_Format = Format;
		pCodec->m_DecodedSize = uint32(DecodedSize > 0xFFFFFFFFu ? 0xFFFFFFFFu : DecodedSize);
		if (!pCodec->SetFile(pFile))
			ThrowError("OpenStream", "Error creating codec internal");
		if (!pCodec->CreateDecoder(_Param))
			ThrowError("OpenStream", "Error creating codec");
	}
	else
	{
		TPtr<CSCC_Codec_RAW> spRaw = new CSCC_Codec_RAW;
		if (!spRaw)
			ThrowMemError("OpenStream");
		spCodec = spRaw.Get();
		if (!spRaw->SetFile(pFile))
			ThrowError("OpenStream", "Error creating codec internal");
		if (!spRaw->CreateRAW(&Header))
			ThrowError("OpenStream", "Error creating codec");
		// The raw codec knows no rate: the container's record of the wave has it (read
		// under the lock, as the main thread may be adding waves meanwhile).
		const int Rate = GetStoredSampleRate(_WaveID);
		if (Rate >= 0)
			spRaw->m_Format.SetRate(Rate);
	}

	spStream->m_spCodec = spCodec;
	if (spCodec->m_Format.GetChannels() == 0)
		ThrowError("OpenStream", "No number of channels, error");
	// Computed again for both kinds of codec, as the format may have been filled in or changed
	// during set-up. A size that does not fit is held at the maximum: 5,000,000,000 becomes
	// 4,294,967,295, where a plain cast would give 705,032,704.
	const uint64 DecodedSize = spCodec->m_Format.GetDecodedSize();
	spCodec->m_DecodedSize = uint32(DecodedSize > 0xFFFFFFFFu ? 0xFFFFFFFFu : DecodedSize);
	return spStream;
}

// Opens the wave and creates its decoder just to get the format, which costs far more than a table
// lookup. If the wave cannot be opened, _Data keeps what the caller put in it.
void CWaveContext::GetWaveData(int _WaveID, CWaveData& _Data)
{
	spCSCC_CodecStream spStream = OpenStream(_WaveID, 0);
	if (spStream && spStream->m_spCodec)
		_Data = spStream->m_spCodec->m_Format;
}

// Asks the container through GetWaveLoadedData, so no decoder is created. 44100 frames at a rate
// of 22050 last 2 seconds at pitch 32 and 1 second at pitch 64.
fp32 CWaveContext::SFX_GetLength(CSC_SFXDesc* _pDesc, int _iWave)
{
	const int WaveID = _pDesc->GetWaveId(_iWave);
	if (WaveID == -1)
		return 0.0f;
	CWaveData Data;
	GetWaveLoadedData(WaveID, Data);
	// Frames over frames per second at the description's pitch (32 = normal speed).
	const fp64 Rate = fp64(Data.GetRate()) * fp64(_pDesc->m_Pitch) / 32.0;
	// Catches a rate or pitch of zero before the division below.
	if (Rate <= 0.0)
		return 0.0f;
	return fp32(fp64(Data.GetNumSamples()) / Rate);
}

// ---------------------------------------------------------------------------------
// Used-wave log
// ---------------------------------------------------------------------------------
CStr CWaveContext::GetUsedLogPath()
{
	return CLogFile::GetLogPath("Waves.wul");
}

// Writes a count followed by the names of the waves whose used flag is set. The lock is taken anew
// for each lookup and is not held here while the file is written.
void CWaveContext::LogUsed()
{
	if (!MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM"))
		return;

	TPtr<CCFile> spFile = new CCFile;
	if (!spFile)
		ThrowMemError("LogUsed");
	spFile->Open(GetUsedLogPath(), FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE | FILEMODE_NOARCHIVE);
	uint32 nNames = 0;
	// Holds the place of the count, which is known only after the loop; the file is rewound at the
	// end to overwrite it.
	spFile->WriteLE(nNames);
	for (int ID = 0; ID < m_IDCapacity; ID++)
	{
		if (!(GetWaveIDFlag(ID) & CWC_WAVEIDFLAGS_USED))
			continue;
		int iLocal;
		CWaveContainer_Plain* pWC = dynamic_cast<CWaveContainer_Plain*>(GetWaveContainer(ID, iLocal));
		// FreeID keeps the flags, so a freed ID can still be marked as used; it has no container
		// any more and is left out. With three marked IDs, one of them freed, two names are
		// written and the count is 2.
		if (!pWC || iLocal < 0)
			continue;
		pWC->GetName(iLocal).Write(spFile.Get());
		nNames++;
	}
	spFile->Seek(0);
	spFile->WriteLE(nNames);
	spFile->Close();
}

// ---------------------------------------------------------------------------------
// CWaveContainer
// ---------------------------------------------------------------------------------
CWaveContainer::CWaveContainer() : m_iWaveClass(-1), m_pWaveContext(nullptr)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.WAVECONTEXT");
	CWaveContext* pWC = dynamic_cast<CWaveContext*>(spObj.Get());
	if (!pWC)
		ThrowError("CWaveContainer", "No wave-context object.");
	m_iWaveClass = pWC->AddWaveClass(this);
	m_pWaveContext = pWC;
}

CWaveContainer::~CWaveContainer()
{
	// The pointer is null if the context went first or the class was already removed, and then
	// there is nothing to unregister.
	if (m_pWaveContext && m_iWaveClass >= 0)
		m_pWaveContext->RemoveWaveClass(m_iWaveClass);
	m_iWaveClass = -1;
	m_pWaveContext = nullptr;
}
