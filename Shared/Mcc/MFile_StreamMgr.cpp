// The byte-stream manager, its drives and cache lines, and the cached file streams.
#include "MFile_StreamMgr.h"
#include "MRTC_System.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_StateFolder.h"
#include "MDA_MemoryManager.h"
#include "MFile_XDF.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

// Erases the first match and keeps the order of the others, which the drive's queue and the ready
// list depend on. A pointer that is not in the list is no error.
template <class T>
bool RemoveFrom(std::vector<T*>& _l, T* _p)
{
	auto It = std::find(_l.begin(), _l.end(), _p);
	if (It == _l.end())
		return false;
	_l.erase(It);
	return true;
}

template <class T>
bool Contains(const std::vector<T*>& _l, T* _p)
{
	return std::find(_l.begin(), _l.end(), _p) != _l.end();
}

// A size of zero or less still asks for one byte, so a null result can be taken as a failed
// allocation and raised.
void* AllocBuffer(int _Size)
{
	void* p = MRTC_GetMemoryManager()->Alloc(umint(_Size > 0 ? _Size : 1));
	if (!p)
		ThrowMemError_static("CByteStreamCacheLine::Create");
	return p;
}

} // namespace

// ------------------------------------------------------------------------------------
// CCacheMem
// ------------------------------------------------------------------------------------
CCacheMem::~CCacheMem()
{
	if (m_pBuffer)
		MRTC_GetMemoryManager()->Free(m_pBuffer);
}

void CCacheMem::SetCacheSize(int _Size, int)
{
	if (m_pBuffer)
		MRTC_GetMemoryManager()->Free(m_pBuffer);
	// Cleared first because AllocBuffer may throw; the destructor would otherwise free the old
	// block a second time.
	m_pBuffer = nullptr;
	m_pBuffer = AllocBuffer(_Size);
}

// ------------------------------------------------------------------------------------
// CByteStreamAsyncInstance
// ------------------------------------------------------------------------------------
bool CByteStreamAsyncInstance::Done()
{
	// No request counts as done. A finished request answers from m_bDone, so a short transfer
	// raises its error on the first call that notices it and later calls simply return true.
	if (m_bDone || !m_pRequest)
		return true;
	m_bDone = MRTC_SystemInfo::OS_FileAsyncIsFinished(m_pRequest);
	if (m_bDone && MRTC_SystemInfo::OS_FileAsyncBytesProcessed(m_pRequest) < m_Expected)
	{
		// Left set for CByteStreamData::Service, which empties the line when it collects it.
		m_bShort = true;
		ThrowFileError_static("CByteStreamAsyncInstance::Done", "Read bytes diffrent from requested", 0);
	}
	return m_bDone;
}

void CByteStreamAsyncInstance::CloseInstance()
{
	if (m_pRequest)
		MRTC_SystemInfo::OS_FileAsyncClose(m_pRequest);
	m_pRequest = nullptr;
}

// ------------------------------------------------------------------------------------
// CByteStreamCacheLine
// ------------------------------------------------------------------------------------
CByteStreamCacheLine::CByteStreamCacheLine()
	: m_pBuffer(nullptr), m_pOwner(nullptr), m_pLent(nullptr), m_FilePos(0), m_Valid(0), m_Capacity(0), m_bDirty(false),
	  m_bWrite(false), m_bPending(false), m_bOperating(false)
{
}

CByteStreamCacheLine::~CByteStreamCacheLine()
{
	Destroy();
	m_Async.CloseInstance();
}

void CByteStreamCacheLine::Create(CByteStreamData* _pOwner, int _Size, int _SectorSize)
{
	if (_SectorSize < 1)
		_SectorSize = 512;
	if (_Size < 1)
		_Size = 1;
	// Rounds the size up to whole sectors: 1000 bytes with 512-byte sectors give 512 * (999 / 512
	// + 1) = 1024, while 1024 stays 1024. The sum is 64-bit so that the limit below is tested on
	// the true value.
	int64 Cap = int64(_SectorSize) * ((int64(_Size) - 1) / _SectorSize + 1);
	if (Cap > 0x40000000)
		ThrowError_static("CByteStreamCacheLine::Create", "Cache line size too large (at most 1 GB)");
	m_pOwner = _pOwner;
	m_Capacity = int32(Cap);
	// Null is a normal answer here: the line then allocates a buffer of its own, and Destroy tells
	// the two cases apart by m_pLent.
	m_pLent = _pOwner->m_pDrive->GetCacheMem(m_Capacity);
	m_pBuffer = m_pLent ? m_pLent->m_pBuffer : AllocBuffer(m_Capacity);
	m_FilePos = 0;
	m_Valid = 0;
	m_bDirty = m_bWrite = m_bPending = m_bOperating = false;
}

void CByteStreamCacheLine::Read()
{
	MRTC_ScopedLock Lock(m_Lock);
	m_Async.CloseInstance();
	m_Async.m_bDone = false;
	m_Async.m_bShort = false;
	int64 Len = m_pOwner->Len();
	// Windows are whole sectors, so the last one may reach past the end of the file. With a length
	// of 1000 and a window of 512 bytes at 512, only 488 bytes can arrive, and expecting 512 would
	// report a short read.
	m_Async.m_Expected = (m_FilePos + m_Valid > Len) ? std::max<int64>(0, Len - m_FilePos) : m_Valid;
	m_Async.m_pRequest = MRTC_SystemInfo::OS_FileAsyncRead(m_pOwner->m_hFile, m_pBuffer, m_Valid, m_FilePos);
}

void CByteStreamCacheLine::Write()
{
	MRTC_ScopedLock Lock(m_Lock);
	m_Async.CloseInstance();
	m_Async.m_bDone = false;
	m_Async.m_bShort = false;
	m_Async.m_Expected = m_Valid;
	m_Async.m_pRequest = MRTC_SystemInfo::OS_FileAsyncWrite(m_pOwner->m_hFile, m_pBuffer, m_Valid, m_FilePos);
}

void CByteStreamCacheLine::PerformOperation()
{
	if (m_bWrite)
		Write();
	else
		Read();
	SetPending(false);
}

bool CByteStreamCacheLine::Done()
{
	MRTC_ScopedLock Lock(m_Lock);
	// Once a request exists it decides. Without one, the line is done unless it still waits in the
	// drive's queue.
	if (m_Async.m_pRequest)
		return m_Async.Done();
	return !m_bPending;
}

void CByteStreamCacheLine::BlockUntilDone()
{
	// Queued requests are started by Service alone, so waiting without servicing could last for
	// ever.
	m_pOwner->Service();
	if (!Done())
	{
		MRTC_ProfileScope Scope("CByteStreamCacheLine::BlockUntilDone");
		do
		{
			MRTC_SystemInfo::OS_Sleep(1);
			m_pOwner->Service();
		} while (!Done());
	}
	// The last call lets the owner collect the finished line: it moves to the ready list and its
	// operation flags are cleared.
	m_pOwner->Service();
}

void CByteStreamCacheLine::Destroy()
{
	// The owner doubles as the "created" mark, so a second Destroy does nothing.
	if (!m_pOwner)
		return;
	if (m_bPending || m_bOperating || m_bDirty)
		MRTC_AssertReport("");
	// The drive keeps plain pointers in its queue and operation list, so the line must leave both
	// before its buffer is given up.
	if (m_pOwner->m_pDrive)
		m_pOwner->m_pDrive->RemoveLine(this);
	if (m_pLent)
		m_pOwner->m_pDrive->ReturnCacheMem(m_pLent);
	else if (m_pBuffer)
		MRTC_GetMemoryManager()->Free(m_pBuffer);
	m_pLent = nullptr;
	m_pBuffer = nullptr;
	m_pOwner = nullptr;
}

void CByteStreamCacheLine::SetPending(bool _b)
{
	MRTC_ScopedLock Lock(m_Lock);
	// Setting the flag to the value it already has means that two requests overlap on one line.
	// This is reported, and the value is stored all the same.
	if (m_bPending == _b)
		MRTC_AssertReport("");
	m_bPending = _b;
}

bool CByteStreamCacheLine::GetPending()
{
	MRTC_ScopedLock Lock(m_Lock);
	return m_bPending;
}

void CByteStreamCacheLine::SetOperating(bool _b)
{
	MRTC_ScopedLock Lock(m_Lock);
	if (m_bOperating == _b)
		MRTC_AssertReport("");
	m_bOperating = _b;
}

bool CByteStreamCacheLine::GetOperating()
{
	MRTC_ScopedLock Lock(m_Lock);
	return m_bOperating;
}

// ------------------------------------------------------------------------------------
// CByteStreamDrive
// ------------------------------------------------------------------------------------
CByteStreamDrive::CByteStreamDrive(CByteStreamManager* _pManager)
	: m_pManager(_pManager), m_RequestedLineSize(-1), m_RequestedLineCount(-1), m_SectorSize(512),
	  m_EffectiveLineSize(0), m_nReadsStarted(0), m_nWritesStarted(0), m_LastOpPos(0), m_LastOpSize(0),
	  m_LastOpExpected(0), m_bLogStarts(false)
{
}

CByteStreamDrive::~CByteStreamDrive()
{
}

static TPtr<CCacheMem> NewCacheMem(int _Size)
{
	CCacheMem* p = new CCacheMem;
	if (!p)
		ThrowMemError_static("CByteStreamDrive::Create");
	TPtr<CCacheMem> sp(p);
	sp->SetCacheSize(_Size);
	return sp;
}

void CByteStreamDrive::Create(const char* _pKey, int _SectorSize)
{
	MRTC_ScopedLock Lock(m_Lock);
	m_Key.Capture(_pKey ? _pKey : "");
	m_SectorSize = _SectorSize >= 1 ? _SectorSize : 512;
	// -1 stands for "not set": GetCacheSize and GetCacheNum hand it on, and CreateCachelines then
	// falls back to the manager's defaults.
	m_RequestedLineSize = -1;
	m_RequestedLineCount = -1;
	m_lCacheMem.clear();
	int n = m_pManager->GetDefaultCacheNum();
	m_EffectiveLineSize = m_pManager->GetDefaultCacheSize();
	for (int i = 0; i < n; i++)
		m_lCacheMem.push_back(NewCacheMem(m_EffectiveLineSize));
}

void CByteStreamDrive::SetCacheSize(int _Size)
{
	MRTC_ScopedLock Lock(m_Lock);
	m_RequestedLineSize = _Size;
	m_EffectiveLineSize = _Size >= 1 ? _Size : m_pManager->GetDefaultCacheSize();
	for (auto& spMem : m_lCacheMem)
	{
		if (spMem->m_bLent)
			ThrowError_static("CByteStreamDrive::SetCacheSize", "Cannot do this function while a file is open");
		spMem->SetCacheSize(m_EffectiveLineSize);
	}
}

void CByteStreamDrive::SetCacheNum(int _Num)
{
	MRTC_ScopedLock Lock(m_Lock);
	m_RequestedLineCount = _Num;
	// Every block is checked before the list is cleared, because a lent block is still the buffer
	// of some cache line.
	for (auto& spMem : m_lCacheMem)
		if (spMem->m_bLent)
			ThrowError_static("CByteStreamDrive::SetCacheSize", "Cannot do this function while a file is open");
	m_lCacheMem.clear();
	int n = _Num >= 1 ? _Num : m_pManager->GetDefaultCacheNum();
	m_EffectiveLineSize = m_RequestedLineSize >= 1 ? m_RequestedLineSize : m_pManager->GetDefaultCacheSize();
	for (int i = 0; i < n; i++)
		m_lCacheMem.push_back(NewCacheMem(m_EffectiveLineSize));
}

int CByteStreamDrive::GetCacheSize()
{
	MRTC_ScopedLock Lock(m_Lock);
	return m_RequestedLineSize;
}

int CByteStreamDrive::GetCacheNum()
{
	MRTC_ScopedLock Lock(m_Lock);
	return m_RequestedLineCount;
}

// Lends a free block to the main thread, or returns null when the caller is on another thread, the
// size differs or all blocks are out.
CCacheMem* CByteStreamDrive::GetCacheMem(int _Size)
{
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	if (!pObjMgr || !pObjMgr->InMainThread())
		return nullptr;
	MRTC_ScopedLock Lock(m_Lock);
	// Compared with the capacity after rounding to sectors. A drive line size of 1000 with
	// 512-byte sectors asks for 1024 here and so never gets a pooled block.
	if (_Size != m_EffectiveLineSize)
		return nullptr;
	for (auto& spMem : m_lCacheMem)
		if (!spMem->m_bLent)
		{
			spMem->m_bLent = true;
			return spMem.Get();
		}
	return nullptr;
}

void CByteStreamDrive::ReturnCacheMem(CCacheMem* _pMem)
{
	MRTC_ScopedLock Lock(m_Lock);
	if (_pMem)
		_pMem->m_bLent = false;
}

void CByteStreamDrive::AddRequest(CByteStreamCacheLine* _pLine)
{
	{
		MRTC_ScopedLock Lock(m_Lock);
		{
			// The line's lock is taken inside the drive's lock, the same order as in Service;
			// taking them the other way round could deadlock.
			MRTC_ScopedLock LineLock(_pLine->m_Lock);
			if (_pLine->m_bPending)
				MRTC_AssertReport("");
			_pLine->m_bPending = true;
		}
		// Ascending priority value; equal priorities keep their arrival order.
		fp32 Prio = _pLine->m_pOwner->m_Priority;
		auto It = m_lQueue.end();
		// Walks back past larger values only. With 1, 3, 3 waiting, a new 3 goes last and a new 2
		// goes directly after the 1.
		while (It != m_lQueue.begin() && (*(It - 1))->m_pOwner->m_Priority > Prio)
			--It;
		m_lQueue.insert(It, _pLine);
	}
	// Starts the request at once if the drive has room, so the line may already be under way, or
	// even finished, when AddRequest returns.
	Service();
}

// Drops finished operations and then starts queued ones in order, with at most two under way per
// drive. There is no worker behind the queue: it advances when some stream on the drive calls in.
void CByteStreamDrive::Service()
{
	MRTC_ScopedLock Lock(m_Lock);
	int nFree = 2;
	for (size_t i = 0; i < m_lOperations.size();)
	{
		CByteStreamCacheLine* pLine = m_lOperations[i];
		bool bFinished;
		{
			MRTC_ScopedLock LineLock(pLine->m_Lock);
			// A short transfer throws from here with the line still listed. The request is marked
			// done by then, so the next call removes it.
			bFinished = pLine->m_Async.m_pRequest ? pLine->m_Async.Done() : !pLine->m_bPending;
		}
		if (bFinished)
			m_lOperations.erase(m_lOperations.begin() + i);
		else
		{
			nFree--;
			i++;
		}
	}
	if (nFree < 0)
		MRTC_AssertReport("!");
	for (; nFree > 0 && !m_lQueue.empty(); nFree--)
	{
		CByteStreamCacheLine* pLine = m_lQueue.front();
		m_lOperations.push_back(pLine);
		m_lQueue.erase(m_lQueue.begin());
		bool bWrite = pLine->m_bWrite;
		try
		{
			MRTC_ProfileScope Scope("Iter->PerformOperation");
			if (bWrite)
				pLine->Write();
			else
				pLine->Read();
		}
		catch (...)
		{
			// The operation never started: the line leaves the drive unfinished, so
			// its owner sees the failure when it waits.
			RemoveFrom(m_lOperations, pLine);
			pLine->SetPending(false);
			throw;
		}
		// Cleared only after the request exists. In the other order CByteStreamCacheLine::Done
		// could find neither a request nor a pending mark and report the line finished before it
		// had started.
		pLine->SetPending(false);
		if (bWrite)
			m_nWritesStarted++;
		else
			m_nReadsStarted++;
		m_LastOpPos = pLine->m_FilePos;
		m_LastOpSize = pLine->m_Valid;
		m_LastOpExpected = pLine->m_Async.m_Expected;
		if (m_bLogStarts)
			m_lStartedPriorities.push_back(pLine->m_pOwner->m_Priority);
	}
}

void CByteStreamDrive::RemoveLine(CByteStreamCacheLine* _pLine)
{
	MRTC_ScopedLock Lock(m_Lock);
	RemoveFrom(m_lQueue, _pLine);
	RemoveFrom(m_lOperations, _pLine);
}

// Moves bytes between the file and the caller's buffer past the queue and the cache lines, and
// returns how many were moved; the callers judge whether that is too few. It does not count
// against the two operations of Service.
int64 CByteStreamDrive::TransferDirect(void* _hFile, void* _pBuffer, int64 _Pos, int64 _Size, bool _bWrite, fp32 _Priority)
{
	// A file served at issue moves the bytes at once, without a request to allocate and
	// wait for; the counts are the same either way.
	int64 Now = MRTC_SystemInfo::OS_FileTransferNow(_hFile, _pBuffer, _Size, _Pos, _bWrite);
	// A negative result means the file could not be served at once, and the transfer goes through
	// a request.
	if (Now >= 0)
	{
		NoteDirectStart(_Pos, _Size, _bWrite, _Priority);
		return Now;
	}
	void* pRequest = _bWrite ? MRTC_SystemInfo::OS_FileAsyncWrite(_hFile, _pBuffer, _Size, _Pos)
							 : MRTC_SystemInfo::OS_FileAsyncRead(_hFile, _pBuffer, _Size, _Pos);
	NoteDirectStart(_Pos, _Size, _bWrite, _Priority);
	int64 Done;
	try
	{
		// The synchronous back end has finished already; a worker is waited for.
		while (!MRTC_SystemInfo::OS_FileAsyncIsFinished(pRequest))
			MRTC_SystemInfo::OS_Sleep(0);
		Done = MRTC_SystemInfo::OS_FileAsyncBytesProcessed(pRequest);
	}
	catch (...)
	{
		// The request is closed on the failing path too, since nothing else holds a pointer to it.
		MRTC_SystemInfo::OS_FileAsyncClose(pRequest);
		throw;
	}
	MRTC_SystemInfo::OS_FileAsyncClose(pRequest);
	return Done;
}

// Updates the same figures as Service does for queued lines. Direct pieces are not padded to
// sectors, so the expected size equals the requested one.
void CByteStreamDrive::NoteDirectStart(int64 _Pos, int64 _Size, bool _bWrite, fp32 _Priority)
{
	{
		MRTC_ScopedLock Lock(m_Lock);
		if (_bWrite)
			m_nWritesStarted++;
		else
			m_nReadsStarted++;
		m_LastOpPos = _Pos;
		m_LastOpSize = _Size;
		m_LastOpExpected = _Size;
		if (m_bLogStarts)
			m_lStartedPriorities.push_back(_Priority);
	}
}

// ------------------------------------------------------------------------------------
// CByteStreamManager
// ------------------------------------------------------------------------------------
CByteStreamManager::CByteStreamManager()
	: m_DefaultLineSize(65536), m_DefaultLineCount(4), m_CorruptMask(0), m_bUsageLog(false), m_pXDFRecord(nullptr),
	  m_pXDFUse(nullptr)
{
}

CByteStreamManager::~CByteStreamManager()
{
	// Recording and archive go first, while the drives still exist. Streams hold plain pointers to
	// their drives, so they have to be closed before the manager is destroyed.
	XDF_Destruct();
	for (CByteStreamDrive* pDrive : m_lDrives)
		delete pDrive;
	m_lDrives.clear();
}

void CByteStreamManager::SetDefaultCacheSize(int _Size) { MRTC_ScopedLock Lock(m_Lock); m_DefaultLineSize = _Size; }
void CByteStreamManager::SetDefaultCacheNum(int _Num) { MRTC_ScopedLock Lock(m_Lock); m_DefaultLineCount = _Num; }
int CByteStreamManager::GetDefaultCacheSize() { MRTC_ScopedLock Lock(m_Lock); return m_DefaultLineSize; }
int CByteStreamManager::GetDefaultCacheNum() { MRTC_ScopedLock Lock(m_Lock); return m_DefaultLineCount; }
void CByteStreamManager::AddCorrupt(int _Bits) { MRTC_ScopedLock Lock(m_Lock); m_CorruptMask |= _Bits; }
void CByteStreamManager::RemoveCorrupt(int _Bits) { MRTC_ScopedLock Lock(m_Lock); m_CorruptMask &= ~_Bits; }
int CByteStreamManager::GetCorrupt() { MRTC_ScopedLock Lock(m_Lock); return m_CorruptMask; }

void CByteStreamManager::SearchPath_Add(CStr _Path)
{
	MRTC_ScopedLock Lock(m_Lock);
	m_lSearchPaths.Add(_Path);
}

void CByteStreamManager::SearchPath_SetBase(CStr _Path)
{
	MRTC_ScopedLock Lock(m_Lock);
	m_BasePath = _Path;
	// The base path is kept in lower case, and SearchPath_GetBase returns it that way.
	m_BasePath.MakeLowerCase();
}

CStr CByteStreamManager::SearchPath_GetBase()
{
	MRTC_ScopedLock Lock(m_Lock);
	return m_BasePath;
}

int CByteStreamManager::SearchPath_GetNumPaths()
{
	MRTC_ScopedLock Lock(m_Lock);
	return m_lSearchPaths.Len();
}

CStr CByteStreamManager::SearchPath_GetPath(int _Index)
{
	MRTC_ScopedLock Lock(m_Lock);
	return m_lSearchPaths[_Index];
}

// Finds the drive for a root without regard to case, or makes it. The sample path matters only on
// creation, where it supplies the sector size; without one it is 512. Drives live as long as the
// manager.
CByteStreamDrive* CByteStreamManager::GetDrive(const CStr& _Key, const char* _pSamplePath)
{
	MRTC_ScopedLock Lock(m_Lock);
	for (CByteStreamDrive* pDrive : m_lDrives)
		if (pDrive->m_Key.CompareNoCase(_Key.Str()) == 0)
			return pDrive;
	CByteStreamDrive* pDrive = new CByteStreamDrive(this);
	try
	{
		// Create asks this manager for its defaults, which takes m_Lock again on the same thread,
		// so the lock must be re-entrant.
		pDrive->Create(_Key.Str(), _pSamplePath ? MRTC_SystemInfo::OS_GetSectorSize(_pSamplePath) : 512);
	}
	catch (...)
	{
		delete pDrive;
		throw;
	}
	m_lDrives.push_back(pDrive);
	return pDrive;
}

void CByteStreamManager::SetDriveCacheSize(const char* _pKey, int _Size)
{
	GetDrive(CStr(_pKey ? _pKey : ""))->SetCacheSize(_Size);
}

void CByteStreamManager::SetDriveCacheNum(const char* _pKey, int _Num)
{
	GetDrive(CStr(_pKey ? _pKey : ""))->SetCacheNum(_Num);
}

// Empties the log file. On failure the path is cleared, which turns UsageLog_Write into a no-op,
// and the warning appears once per process.
bool CByteStreamManager::UsageLog_Create()
{
	static bool s_bReported = false;
	MRTC_ScopedLock Lock(m_Lock);
	CStr Path = MRTC_GetStatePath("NQXFileUsage.txt");
	FILE* f = fopen(Path.Str(), "wb");
	if (!f)
	{
		m_UsageLogPath.Clear();
		if (!s_bReported)
		{
			s_bReported = true;
			MRTC_Trace("WARNING: Could not create the file-usage log %s (%s); it is disabled.\n", Path.Str(), strerror(errno));
		}
		return false;
	}
	fclose(f);
	m_UsageLogPath = Path;
	return true;
}

void CByteStreamManager::UsageLog_Write(const char* _pLine)
{
	MRTC_ScopedLock Lock(m_Lock);
	if (m_UsageLogPath.Len() == 0)
		return;
	// Opened and closed for each line, so what has been logged is in the file even if the program
	// stops abruptly.
	FILE* f = fopen(m_UsageLogPath.Str(), "ab");
	if (!f)
		return;
	fputs(_pLine, f);
	fputs("\r\n", f);
	fclose(f);
}

// ------------------------------------------------------------------------------------
// The read-order recording and archive
// ------------------------------------------------------------------------------------
static bool XDF_InMainThread()
{
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	return pObjMgr && pObjMgr->InMainThread();
}

void CByteStreamManager::XDF_Record(const char* _pRecording, const char* _pBase)
{
	if (!XDF_InMainThread())
		return;
	// The old recording leaves the slot before it is written, so that its own file
	// operations are not recorded and a failure leaves the slot empty.
	CXDF* pOld = m_pXDFRecord;
	m_pXDFRecord = nullptr;
	if (pOld)
	{
		try
		{
			pOld->Record_Finish();
		}
		catch (...)
		{
			delete pOld;
			throw;
		}
		delete pOld;
	}
	// The new recording enters the slot only after it has started, so its own start-up is not
	// recorded and a failed start leaves no recording active.
	CXDF* pNew = new CXDF;
	try
	{
		pNew->Record_Start(_pRecording, _pBase);
	}
	catch (...)
	{
		delete pNew;
		throw;
	}
	m_pXDFRecord = pNew;
}

void CByteStreamManager::XDF_Use(const char* _pArchive, const char* _pBase)
{
	if (!XDF_InMainThread())
		return;
	// The previous archive is gone before the new one is opened, so a failure in Open leaves none
	// in use.
	delete m_pXDFUse;
	m_pXDFUse = nullptr;
	CXDF* pNew = new CXDF;
	try
	{
		pNew->Open(_pArchive, _pBase);
	}
	catch (...)
	{
		delete pNew;
		throw;
	}
	m_pXDFUse = pNew;
}

// Ends both the archive and the recording. Unlike XDF_Destruct it passes on an error from
// finishing the recording, with both slots already empty.
void CByteStreamManager::XDF_Stop()
{
	if (!XDF_InMainThread())
		return;
	delete m_pXDFUse;
	m_pXDFUse = nullptr;
	CXDF* pRecord = m_pXDFRecord;
	m_pXDFRecord = nullptr;
	if (pRecord)
	{
		try
		{
			pRecord->Record_Finish();
		}
		catch (...)
		{
			delete pRecord;
			throw;
		}
		delete pRecord;
	}
}

// Threads other than the main one get null and so neither use the archive nor add to the
// recording; the slots therefore need no lock.
CXDF* CByteStreamManager::XDF_GetUse()
{
	return XDF_InMainThread() ? m_pXDFUse : nullptr;
}

CXDF* CByteStreamManager::XDF_GetRecord()
{
	return XDF_InMainThread() ? m_pXDFRecord : nullptr;
}

void CByteStreamManager::XDF_Destruct()
{
	CXDF* pRecord = m_pXDFRecord;
	CXDF* pUse = m_pXDFUse;
	// Both slots are emptied before the deletes, so file activity during destruction finds no
	// recording or archive to call into.
	m_pXDFRecord = nullptr;
	m_pXDFUse = nullptr;
	delete pRecord; // writes the recording, errors dropped
	delete pUse;
}

// ------------------------------------------------------------------------------------
// CByteStream
// ------------------------------------------------------------------------------------
CByteStreamManager* CByteStream::GetManager()
{
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	// The global lock keeps two threads from each making a manager on first use.
	MRTC_ScopedLock Lock(pObjMgr->GetGlobalLock());
	void*& pSlot = pObjMgr->ByteStreamManager();
	if (!pSlot)
	{
		CByteStreamManager* pMgr = new CByteStreamManager;
		pSlot = pMgr;
		pMgr->UsageLog_Create();
	}
	return (CByteStreamManager*)pSlot;
}

CByteStream::CByteStream()
{
	m_pData = new CByteStreamData(GetManager());
}

CByteStream::~CByteStream()
{
	try
	{
		m_pData->Close();
	}
	catch (CCException&)
	{
		// A destructor cannot report; Close has closed the file all the same.
	}
	// The destructor of the data calls Close again, which finds neither a file nor lines to
	// release.
	delete m_pData;
}

bool CByteStream::Create(const CStr& _Name, int _Flags, fp32 _Priority, int _LineCount, int _LineSize)
{
	return m_pData->Create(_Name, _Flags, _Priority, _LineCount, _LineSize);
}

void CByteStream::SetCacheSize_Default(int _Size) { GetManager()->SetDefaultCacheSize(_Size); }
void CByteStream::SetCacheNumber_Default(int _Num) { GetManager()->SetDefaultCacheNum(_Num); }
void CByteStream::SetCacheSize_Dirve(const char* _pDrive, int _Size) { GetManager()->SetDriveCacheSize(_pDrive, _Size); }
void CByteStream::SetCacheNumber_Drive(const char* _pDrive, int _Num) { GetManager()->SetDriveCacheNum(_pDrive, _Num); }
void CByteStream::SearchPath_Add(CStr _Path) { GetManager()->SearchPath_Add(_Path); }
void CByteStream::SearchPath_SetBase(CStr _Path) { GetManager()->SearchPath_SetBase(_Path); }
CStr CByteStream::SearchPath_GetBase() { return GetManager()->SearchPath_GetBase(); }
int CByteStream::SearchPath_GetNumPaths() { return GetManager()->SearchPath_GetNumPaths(); }
CStr CByteStream::SearchPath_GetPath(int _Index) { return GetManager()->SearchPath_GetPath(_Index); }
void CByteStream::AddCorrupt(int _Bits) { GetManager()->AddCorrupt(_Bits); }
void CByteStream::RemoveCorrupt(int _Bits) { GetManager()->RemoveCorrupt(_Bits); }
int CByteStream::GetCorrupt() { return GetManager()->GetCorrupt(); }
void CByteStream::XDF_Record(const char* _pRecording, const char* _pBase) { GetManager()->XDF_Record(_pRecording, _pBase); }
void CByteStream::XDF_Use(const char* _pArchive, const char* _pBase) { GetManager()->XDF_Use(_pArchive, _pBase); }
void CByteStream::XDF_Stop() { GetManager()->XDF_Stop(); }
CXDF* CByteStream::XDF_GetUse() { return GetManager()->XDF_GetUse(); }
CXDF* CByteStream::XDF_GetRecord() { return GetManager()->XDF_GetRecord(); }

// ------------------------------------------------------------------------------------
// CByteStreamData
// ------------------------------------------------------------------------------------
CByteStreamData::CByteStreamData(CByteStreamManager* _pManager)
	: m_pManager(_pManager), m_pDrive(nullptr), m_Priority(0.0f), m_hFile(nullptr), m_Flags(0), m_Pos(0),
	  m_LastAccessEnd(-1), m_OpenTime(0), m_BytesTransferred(0), m_CachedLen(-1), m_pCurrentLine(nullptr), m_nLines(0),
	  m_RequestedLineSize(-1), m_RequestedLineCount(-1), m_LastRecordedPos(0), m_LastAsyncEnd(-1), m_LineCapacity(0),
	  m_bSequential(false), m_bGood(true), m_bWriteFailed(false)
{
}

// The recording hooks. The recording ignores files outside its base path and reads
// while no recorded file is current; files opened untracked never reach it.
void CByteStreamData::XDFRecordCreate(const CStr& _Name)
{
	if (m_Flags & BYTESTREAM_NORECORD)
		return;
	if (CXDF* pRecord = m_pManager->XDF_GetRecord())
		pRecord->Record_OpenFile(_Name.Str());
}

// Needs m_Name, so Close has to call it before clearing the name.
void CByteStreamData::XDFRecordClose()
{
	if ((m_Flags & BYTESTREAM_NORECORD) || !m_Name.Len())
		return;
	if (CXDF* pRecord = m_pManager->XDF_GetRecord())
		pRecord->Record_CloseFile(m_Name.Str());
}

// Notes a seek only when reading resumes somewhere other than where the last recorded read ended;
// seeks that cancel out leave no trace.
void CByteStreamData::XDFRecordSeek()
{
	if ((m_Flags & BYTESTREAM_NORECORD) || m_Pos == m_LastRecordedPos)
		return;
	if (CXDF* pRecord = m_pManager->XDF_GetRecord())
		pRecord->Record_Seek(m_Pos);
}

void CByteStreamData::XDFRecordRead()
{
	if (m_Flags & BYTESTREAM_NORECORD)
		return;
	// Called after the bytes have been delivered, so m_Pos is the end of the read. Its start is
	// known from the previous end or the seek noted before it.
	if (CXDF* pRecord = m_pManager->XDF_GetRecord())
		pRecord->Record_Read(m_Pos);
}

CByteStreamData::~CByteStreamData()
{
	try
	{
		Close();
	}
	catch (CCException&)
	{
	}
}

bool CByteStreamData::Create(const CStr& _Name, int _Flags, fp32 _Priority, int _LineCount, int _LineSize)
{
	// An error from closing the previous file is raised here, before anything of the new one is
	// set up.
	Close();
	bool bLog = m_pManager->m_bUsageLog && !(_Flags & BYTESTREAM_NORECORD);
	if (bLog)
	{
		m_pManager->UsageLog_Write(_Name.Str());
		// Stored negated, so that Close gets the elapsed time by adding the clock to it.
		m_OpenTime = -MRTC_SystemInfo::OS_Clock();
	}
	m_Name = _Name;
	m_Priority = _Priority;
	m_RequestedLineSize = _LineSize;
	m_RequestedLineCount = _LineCount;
	m_Pos = 0;
	m_LastAccessEnd = -1;
	m_LastRecordedPos = 0;
	m_LastAsyncEnd = -1;
	m_bSequential = false;
	m_BytesTransferred = 0;
	m_bGood = true;

	m_Flags = _Flags;

	// The open file tells its device and size, so opening costs no further look-ups.
	int64 Size = 0;
	m_hFile = MRTC_SystemInfo::OS_FileOpen(_Name.Str(), (_Flags & BYTESTREAM_READ) != 0, (_Flags & BYTESTREAM_WRITE) != 0,
		(_Flags & BYTESTREAM_CREATE) != 0, (_Flags & BYTESTREAM_TRUNCATE) != 0, &Size);
	// The cause of a failed open, kept past the look-ups below (which call the system
	// again), so the caller reports it as the system gave it.
	int OpenErr = m_hFile ? 0 : errno;
	char Key[64];
	if (m_hFile)
		MRTC_SystemInfo::OS_FileGetDriveRoot(m_hFile, Key, sizeof(Key));
	else
		MRTC_SystemInfo::OS_GetDriveRoot(_Name.Str(), Key, sizeof(Key));
	try
	{
		m_pDrive = m_pManager->GetDrive(CStr(Key), _Name.Str());
	}
	catch (...)
	{
		MRTC_SystemInfo::OS_FileClose(m_hFile);
		m_hFile = nullptr;
		throw;
	}
	if (!m_hFile)
	{
		errno = OpenErr;
		return false;
	}
	// -1 makes Len ask the system on each call, which suits a file whose length may change from
	// outside. The first Write sets a cached length even then.
	m_CachedLen = (_Flags & BYTESTREAM_NOCACHELEN) ? -1 : Size;
	// Recorded once the file is really open, so that every recorded open has a close.
	XDFRecordCreate(_Name);
	return true;
}

int64 CByteStreamData::Len()
{
	// The cached length also counts bytes that so far exist only in dirty lines, which the
	// system's size would leave out.
	if (m_CachedLen >= 0)
		return m_CachedLen;
	if (!m_hFile)
		return 0;
	return MRTC_SystemInfo::OS_FileSize(m_hFile);
}

int64 CByteStreamData::LenForTransfer()
{
	if (!m_hFile)
		ThrowFileError_static("CByteStreamData::Read", "File is not open", 0);
	return Len();
}

// Lets the drive advance, then moves finished lines from in flight to ready and clears their
// operation state. A failed write sets m_bWriteFailed, which stays until Close so that the loss is
// reported there.
void CByteStreamData::Service()
{
	if (m_pDrive)
		m_pDrive->Service();
	for (size_t i = 0; i < m_lInFlight.size();)
	{
		CByteStreamCacheLine* pLine = m_lInFlight[i];
		// Done may throw for a short transfer. The line then stays in flight, and the next call
		// collects it through the m_bShort branch.
		if (pLine->Done())
		{
			{
				MRTC_ScopedLock Lock(pLine->m_Lock);
				if (pLine->m_Async.m_bShort)
				{
					// What came back short is never served: the window is emptied so
					// the next access reads again (and fails again if it is still short).
					if (pLine->m_bWrite)
						m_bWriteFailed = true;
					pLine->m_Valid = 0;
					pLine->m_Async.m_bShort = false;
				}
				pLine->m_Async.CloseInstance();
				pLine->m_bWrite = false;
				pLine->m_bDirty = false;
				pLine->m_bOperating = false;
			}
			m_lInFlight.erase(m_lInFlight.begin() + i);
			// Appended at the back, so the front of the list is the line that became ready longest
			// ago; PrepareCacheline reuses that one first.
			m_lReady.push_back(pLine);
		}
		else
			i++;
	}
}

void CByteStreamData::CreateCachelines()
{
	// Lines are made at the first transfer, so a file that is opened and never read or written
	// costs no buffers. If creation fails part-way, the lines already made stay in use.
	if (m_nLines)
		return;
	int Size = m_RequestedLineSize >= 0 ? m_RequestedLineSize : m_pDrive->GetCacheSize();
	if (Size < 1)
		Size = m_pManager->GetDefaultCacheSize();
	int Count = m_RequestedLineCount >= 0 ? m_RequestedLineCount : m_pDrive->GetCacheNum();
	if (Count < 0)
		Count = m_pManager->GetDefaultCacheNum();
	// A writable file works with one line, which also rules out read-ahead, as ServicePrecache
	// needs two.
	if (m_Flags & BYTESTREAM_WRITE)
		Count = 1;
	// A file needs at least one line to move any data.
	Count = std::clamp(Count, 1, 256);
	for (int i = 0; i < Count; i++)
	{
		CByteStreamCacheLine* pLine = new CByteStreamCacheLine;
		try
		{
			pLine->Create(this, Size, m_pDrive->m_SectorSize);
		}
		catch (...)
		{
			delete pLine;
			throw;
		}
		m_lReady.push_back(pLine);
		m_nLines++;
		m_LineCapacity = pLine->m_Capacity;
	}
}

static bool InWindow(const CByteStreamCacheLine* _pLine, int64 _Pos)
{
	// The end is exclusive, and an empty window (m_Valid 0) contains no position.
	return _Pos >= _pLine->m_FilePos && _Pos < _pLine->m_FilePos + _pLine->m_Valid;
}

// Tells how many bytes from _Pos no line covers. For 1000 bytes at 100 with a line starting at 600
// the run is 500; when _Pos itself lies in a line it is 0.
int64 CByteStreamData::UncachedRun(int64 _Pos, int64 _n) const
{
	int64 Run = _n;
	auto Clip = [&](const CByteStreamCacheLine* _pLine) {
		if (_pLine->m_Valid <= 0)
			return;
		if (InWindow(_pLine, _Pos))
			Run = 0;
		else if (_pLine->m_FilePos > _Pos && _pLine->m_FilePos - _Pos < Run)
			Run = _pLine->m_FilePos - _Pos;
	};
	for (const CByteStreamCacheLine* pLine : m_lReady)
		Clip(pLine);
	// Lines in flight count as well: one being written holds newer bytes than the file, and going
	// round it could transfer stale data.
	for (const CByteStreamCacheLine* pLine : m_lInFlight)
		Clip(pLine);
	return Run;
}

// Straight transfers are cut into pieces the file services accept. A piece that comes
// back short fails as a line operation would.
static const int64 DIRECT_PIECE = 0x40000000;

// Advances m_Pos piece by piece, so after a failure it stands at the start of the piece that
// failed. A read of 2.5 GB takes pieces of 1, 1 and 0.5 GB.
void CByteStreamData::ReadDirect(uint8* _pDst, int64 _n)
{
	while (_n > 0)
	{
		int64 c = std::min<int64>(_n, DIRECT_PIECE);
		if (m_pDrive->TransferDirect(m_hFile, _pDst, m_Pos, c, false, m_Priority) < c)
			ThrowFileError_static("CByteStreamAsyncInstance::Done", "Read bytes diffrent from requested", 0);
		_pDst += c;
		m_Pos += c;
		m_BytesTransferred += c;
		_n -= c;
	}
}

void CByteStreamData::WriteDirect(const uint8* _pSrc, int64 _n)
{
	while (_n > 0)
	{
		int64 c = std::min<int64>(_n, DIRECT_PIECE);
		if (m_pDrive->TransferDirect(m_hFile, const_cast<uint8*>(_pSrc), m_Pos, c, true, m_Priority) < c)
		{
			// Remembered as well as thrown, so Close still fails if the caller swallows this
			// error.
			m_bWriteFailed = true;
			ThrowFileError_static("CByteStreamAsyncInstance::Done", "Read bytes diffrent from requested", 0);
		}
		_pSrc += c;
		m_Pos += c;
		m_BytesTransferred += c;
		_n -= c;
	}
}

// Returns a ready line whose window holds _Pos, trying the current line, the ready lines and those
// in flight before loading one. The window may end before _Pos + _Size, so callers loop. Null
// means "not yet" without _bBlock, or that no line could be had.
CByteStreamCacheLine* CByteStreamData::GetCacheLine(int64 _Pos, int64 _Size, bool _bBlock)
{
	for (;;)
	{
		// The shortcut skips Service. It relies on the current line being ready, which is why
		// AsyncFlush and PrepareCacheline clear m_pCurrentLine before they send a line off.
		if (m_pCurrentLine && InWindow(m_pCurrentLine, _Pos))
			return m_pCurrentLine;
		Service();
		for (CByteStreamCacheLine* pLine : m_lReady)
			if (InWindow(pLine, _Pos))
			{
				SetLastCacheLine(pLine);
				return pLine;
			}
		CByteStreamCacheLine* pFlying = nullptr;
		for (CByteStreamCacheLine* pLine : m_lInFlight)
			if (InWindow(pLine, _Pos))
			{
				pFlying = pLine;
				break;
			}
		if (pFlying)
		{
			if (_bBlock)
				pFlying->BlockUntilDone();
			else
			{
				if (!pFlying->Done())
					return nullptr;
				Service();
			}
			if (Contains(m_lReady, pFlying) && InWindow(pFlying, _Pos))
			{
				SetLastCacheLine(pFlying);
				return pFlying;
			}
			continue; // still on its way or re-targeted meanwhile: look again
		}
		// Success only means that a line now targets _Pos; the next pass finds it ready or waits
		// for it in flight.
		if (!PrepareCacheline(_Pos, _Size, _bBlock))
			return nullptr;
	}
}

CByteStreamCacheLine* CByteStreamData::PrepareCacheline(int64 _Pos, int64 _Size, bool _bBlock)
{
	CByteStreamCacheLine* pLine = nullptr;
	// An empty line is taken first, as reusing it throws nothing away.
	for (CByteStreamCacheLine* p : m_lReady)
		if (p->m_Valid == 0)
		{
			pLine = p;
			break;
		}
	if (!pLine)
	{
		if (m_lReady.empty())
		{
			if (!_bBlock)
				return nullptr;
			// With every line in flight, one has to land before there is anything to reuse.
			while (m_lReady.empty() && !m_lInFlight.empty())
			{
				Service();
				if (m_lReady.empty())
					MRTC_SystemInfo::OS_Sleep(0);
			}
			if (m_lReady.empty())
				return nullptr;
		}
		// This may be the current line or a dirty one; the overload below deals with both.
		pLine = m_lReady.front();
	}
	return PrepareCacheline(pLine, _Pos, _Size, _bBlock) ? pLine : nullptr;
}

// Brings a line to rest. The Service after Done matters: it clears the operating flag and returns
// the line to the ready list, which the caller checks next.
bool CByteStreamData::WaitLine(CByteStreamCacheLine* _pLine, bool _bBlock)
{
	if (_bBlock)
	{
		_pLine->BlockUntilDone();
		return true;
	}
	if (!_pLine->Done())
		return false;
	Service();
	return true;
}

void CByteStreamData::MoveToInFlight(CByteStreamCacheLine* _pLine)
{
	RemoveFrom(m_lReady, _pLine);
	if (!Contains(m_lInFlight, _pLine))
		m_lInFlight.push_back(_pLine);
}

// Points a line at the sector holding _Pos and starts loading it. False means the line is still
// busy, either with an earlier transfer or with writing out its old contents; a non-blocking
// caller tries again later.
bool CByteStreamData::PrepareCacheline(CByteStreamCacheLine* _pLine, int64 _Pos, int64 _Size, bool _bBlock)
{
	if (!WaitLine(_pLine, _bBlock))
		return false;
	if (_pLine->GetOperating())
		MRTC_AssertReport("");
	if (_pLine == m_pCurrentLine)
		m_pCurrentLine = nullptr;
	if (_pLine->m_bDirty)
	{
		// The buffer holds the only copy of these bytes, so they must reach the file before the
		// window moves.
		WriteCacheLine(_pLine);
		if (!WaitLine(_pLine, _bBlock))
			return false;
		if (Contains(m_lInFlight, _pLine))
			return false;
	}
	RemoveFrom(m_lReady, _pLine);
	RemoveFrom(m_lInFlight, _pLine);
	{
		MRTC_ScopedLock Lock(_pLine->m_Lock);
		_pLine->m_bDirty = _pLine->m_bPending = _pLine->m_bWrite = false;
	}
	int64 Sector = m_pDrive->m_SectorSize;
	int64 Len = this->Len();
	// With 512-byte sectors, 1000 bytes at 1300 start the window at 1024 and need 1276 bytes,
	// rounded up below to 1536. In a file of 2000 bytes the need is first cut to 976 and then
	// rounded to 1024.
	_pLine->m_FilePos = (_Pos / Sector) * Sector;
	int64 Valid = std::min<int64>(_Pos + std::max<int64>(_Size, 1) - _pLine->m_FilePos, _pLine->m_Capacity);
	// At or past the end of the file there is nothing to load, so the line is ready at once with
	// its full capacity as window. That lets appended data fill it without further requests.
	if (_pLine->m_FilePos >= Len || (m_Flags & BYTESTREAM_NOPRELOAD))
	{
		_pLine->m_Valid = _pLine->m_Capacity;
		// Nothing is read: bytes past the end read as zeros, never as old contents.
		int64 Keep = std::clamp<int64>(Len - _pLine->m_FilePos, 0, _pLine->m_Capacity);
		if (!(m_Flags & BYTESTREAM_NOPRELOAD))
			Keep = 0;
		memset((uint8*)_pLine->m_pBuffer + Keep, 0, size_t(_pLine->m_Capacity - Keep));
		m_lReady.push_back(_pLine);
		return true;
	}
	if (_pLine->m_FilePos + Valid > Len)
	{
		Valid = Len - _pLine->m_FilePos;
		// Done before the request starts, so the part of the buffer past the end of the file is
		// zero once the read has filled the front.
		memset((uint8*)_pLine->m_pBuffer + Valid, 0, size_t(_pLine->m_Capacity - Valid));
	}
	Valid = std::min<int64>(((Valid + Sector - 1) / Sector) * Sector, _pLine->m_Capacity);
	_pLine->m_Valid = int32(Valid);
	// The line is marked and listed before AddRequest, because that call may start the transfer
	// immediately.
	_pLine->SetOperating(true);
	m_lInFlight.push_back(_pLine);
	{
		MRTC_ProfileScope Scope("m_pDrive->AddRequest");
		m_pDrive->AddRequest(_pLine);
	}
	return true;
}

// Queues the whole window for writing, not just the changed bytes. The line stays dirty until
// Service collects it, and lookups still find it among the lines in flight.
void CByteStreamData::WriteCacheLine(CByteStreamCacheLine* _pLine)
{
	{
		MRTC_ScopedLock Lock(_pLine->m_Lock);
		if (_pLine->m_bWrite)
			MRTC_AssertReport("HoHo");
		_pLine->m_bWrite = true;
	}
	MoveToInFlight(_pLine);
	_pLine->SetOperating(true);
	m_pDrive->AddRequest(_pLine);
}

void CByteStreamData::SetLastCacheLine(CByteStreamCacheLine* _pLine)
{
	// A dirty line is sent to the file as soon as another becomes current, so that it is clean by
	// the time it has to be reused.
	if (m_pCurrentLine && m_pCurrentLine != _pLine && m_pCurrentLine->m_bDirty && Contains(m_lReady, m_pCurrentLine))
		WriteCacheLine(m_pCurrentLine);
	m_pCurrentLine = _pLine;
	// Read-ahead pays only while the reads follow on from each other.
	if (m_BytesTransferred > 512 && m_bSequential)
		ServicePrecache();
}

// Fills the spare lines with the blocks that follow the current one. With four lines of 65536
// bytes and a current window of 0 to 65536, it aims at 65536, 131072 and 196608, as far as the
// file reaches.
void CByteStreamData::ServicePrecache()
{
	CByteStreamCacheLine* pCur = m_pCurrentLine;
	if (!pCur || m_nLines < 2)
		return;
	MRTC_ProfileScope Scope("CByteStreamData::ServicePrecache");
	int64 Cap = pCur->m_Capacity;
	int64 Start = pCur->m_FilePos + pCur->m_Valid;
	int64 End = std::min<int64>(Start + int64(m_nLines - 1) * Cap, Len());

	// Every line, in descending order of file position; lines that do not already hold
	// a read-ahead block become spares (also in descending order).
	std::vector<CByteStreamCacheLine*> lSorted(m_lInFlight);
	lSorted.insert(lSorted.end(), m_lReady.begin(), m_lReady.end());
	std::stable_sort(lSorted.begin(), lSorted.end(),
		[](CByteStreamCacheLine* a, CByteStreamCacheLine* b) { return a->m_FilePos > b->m_FilePos; });
	std::vector<CByteStreamCacheLine*> lKept, lSpare;
	for (CByteStreamCacheLine* pLine : lSorted)
	{
		// Lines that are current, being transferred or dirty cannot be re-targeted without waiting
		// or losing data, so they are left alone.
		bool bLeave = pLine == pCur || pLine->GetOperating() || pLine->m_bDirty;
		bool bKeep = pLine->m_FilePos >= Start && pLine->m_FilePos + pLine->m_Valid <= std::max(End, Start) &&
			(pLine->m_FilePos - Start) % Cap == 0 && pLine->m_Valid == Cap;
		if (bLeave || bKeep)
			lKept.push_back(pLine);
		else
			lSpare.push_back(pLine);
	}
	size_t iSpare = 0;
	for (int64 t = Start; t < End; t += Cap)
	{
		bool bHave = false;
		for (CByteStreamCacheLine* pLine : lKept)
			bHave |= pLine->m_FilePos == t && pLine->m_Valid > 0;
		if (bHave)
			continue;
		if (iSpare >= lSpare.size())
			break;
		// Spares come farthest position first, so blocks well ahead of the reader give way before
		// those just behind it.
		CByteStreamCacheLine* pSpare = lSpare[iSpare++];
		// Blocking is harmless here: spares are neither operating nor dirty, so there is no
		// transfer to wait for.
		PrepareCacheline(pSpare, t, Cap, true);
		lKept.push_back(pSpare);
	}
}

// Copies _n bytes from m_Pos, out of cache lines or straight from the file. If the file ends
// sooner, the rest of the destination is left as it was and m_bGood becomes false.
void CByteStreamData::Read(void* _pDst, int64 _n)
{
	if (_n <= 0)
		return;
	if (!_pDst)
		ThrowFileError_static("CByteStreamData::Read", "Null destination buffer", 0);
	int64 Len = LenForTransfer();
	// Has to run before m_Pos moves, as it compares the start of this read with the end of the
	// last one.
	XDFRecordSeek();
	if (m_pManager->m_bUsageLog && !(m_Flags & BYTESTREAM_NORECORD) && m_LastAccessEnd >= 0 && m_LastAccessEnd != m_Pos)
	{
		CStr Line;
		Line.CaptureFormatted("S %9d Seek In File ", int32(m_Pos - m_LastAccessEnd));
		Line += m_Name;
		m_pManager->UsageLog_Write(Line.Str());
	}
	MRTC_ProfileScope Scope("CByteStreamData::Read");
	CreateCachelines();
	if (m_Pos + _n > Len)
	{
		// With a length of 1000, reading 100 bytes at 950 delivers 50 and clears m_bGood. Reading
		// 100 at 900 ends exactly at the end and stays good; the next read, starting at 1000, does
		// not.
		m_bGood = false;
		_n = std::max<int64>(0, Len - m_Pos);
	}
	if (m_Pos == Len)
		m_bGood = false;
	uint8* pDst = (uint8*)_pDst;
	// The first access counts as sequential. Besides the choice below, this decides through
	// m_bSequential whether SetLastCacheLine reads ahead.
	bool bSequential = m_LastAccessEnd < 0 || m_Pos == m_LastAccessEnd;
	m_bSequential = bSequential;
	while (_n > 0)
	{
		// What no line holds goes straight into the caller's buffer when it is a line
		// or more, or when the read does not follow on from the previous access
		// (caching a random read would only push out lines a sequential reader needs).
		if (!m_pCurrentLine || !InWindow(m_pCurrentLine, m_Pos))
		{
			int64 Run = UncachedRun(m_Pos, _n);
			if (Run > 0 && (Run >= m_LineCapacity || !bSequential))
			{
				ReadDirect(pDst, Run);
				pDst += Run;
				_n -= Run;
				continue;
			}
		}
		CByteStreamCacheLine* pLine = GetCacheLine(m_Pos, _n, true);
		if (!pLine)
		{
			m_bGood = false;
			return;
		}
		int64 Off = m_Pos - pLine->m_FilePos;
		// The window may end before the request does; the loop then continues with the next line.
		int64 c = std::min<int64>(_n, pLine->m_Valid - Off);
		memcpy(pDst, (uint8*)pLine->m_pBuffer + Off, size_t(c));
		pDst += c;
		m_Pos += c;
		m_BytesTransferred += c;
		_n -= c;
	}
	// Reached only when the loop ran to its end, so reads that throw are not recorded.
	XDFRecordRead();
	m_LastAccessEnd = m_Pos;
	m_LastRecordedPos = m_Pos;
}

// Copies the bytes into cache lines, or writes long runs directly. Copied bytes reach the file
// when their line is replaced, flushed or closed, so a write error may surface in a later call.
void CByteStreamData::Write(const void* _pSrc, int64 _n)
{
	if (_n <= 0)
		return;
	if (!(m_Flags & BYTESTREAM_WRITE) || !m_hFile)
		ThrowFileError_static("CByteStreamData::Write", "File is not open for writing", 0);
	if (!_pSrc)
		ThrowFileError_static("CByteStreamData::Write", "Null source buffer", 0);
	CreateCachelines();
	MRTC_ProfileScope Scope("CByteStreamData::Write");
	// Taken before m_Pos moves. Overwriting inside the file keeps the length; writing past the end
	// extends it.
	int64 NewLen = std::max(Len(), m_Pos + _n);
	const uint8* pSrc = (const uint8*)_pSrc;
	while (_n > 0)
	{
		// A line or more that no line holds is written straight from the caller's
		// buffer: nothing there needs to be read first or copied.
		if (!m_pCurrentLine || !InWindow(m_pCurrentLine, m_Pos))
		{
			int64 Run = UncachedRun(m_Pos, _n);
			if (Run > 0 && Run >= m_LineCapacity)
			{
				WriteDirect(pSrc, Run);
				pSrc += Run;
				_n -= Run;
				continue;
			}
		}
		CByteStreamCacheLine* pLine = GetCacheLine(m_Pos, _n, true);
		if (!pLine)
			ThrowFileError_static("CByteStreamData::Write", "No cache line available for writing", 0);
		pLine->m_bDirty = true;
		int64 Off = m_Pos - pLine->m_FilePos;
		int64 c = std::min<int64>(_n, pLine->m_Valid - Off);
		memcpy((uint8*)pLine->m_pBuffer + Off, pSrc, size_t(c));
		pSrc += c;
		m_Pos += c;
		m_BytesTransferred += c;
		_n -= c;
	}
	// Set even for a file opened without a cached length, since Close cuts the file to this value.
	m_CachedLen = NewLen;
	m_LastAccessEnd = m_Pos;
}

// Continues a request without waiting: each call copies what is ready and returns false until all
// of it has arrived. Progress is kept in the request, whose buffer must stay valid meanwhile, and
// m_Pos is not moved.
bool CByteStreamData::Read(CAsyncRequest* _pRequest)
{
	if (!_pRequest || _pRequest->Done())
		return true;
	MRTC_ProfileScope Scope("CByteStreamData::Read");
	int64 Len = LenForTransfer();
	CreateCachelines();
	int64 Size = _pRequest->m_Size;
	// Bytes still to move need a buffer to move them to.
	if (_pRequest->m_Pos < 0 || _pRequest->m_BytesDone < 0 || _pRequest->m_BytesDone > Size || !_pRequest->m_pBuffer)
		ThrowFileError_static("CByteStreamData::Read", "Invalid request", 0);
	if (_pRequest->m_Pos + Size > Len)
	{
		m_bGood = false;
		// A request for 200 bytes at 900 in a file of 1000 shrinks to 100. It never shrinks below
		// what has been delivered, so m_BytesDone cannot exceed m_Size.
		Size = std::max<int64>(0, Len - _pRequest->m_Pos);
		if (Size < _pRequest->m_BytesDone)
			Size = _pRequest->m_BytesDone;
		_pRequest->m_Size = int32(Size);
	}
	if (m_Pos == Len)
		m_bGood = false;
	// m_LastAsyncEnd changes only when a request completes, so repeated calls for one request get
	// the same answer.
	m_bSequential = m_LastAsyncEnd < 0 || _pRequest->m_Pos == m_LastAsyncEnd;
	while (_pRequest->m_BytesDone < _pRequest->m_Size)
	{
		int64 Pos = _pRequest->m_Pos + _pRequest->m_BytesDone;
		CByteStreamCacheLine* pLine = GetCacheLine(Pos, _pRequest->m_Size - _pRequest->m_BytesDone, false);
		if (!pLine)
			return false;
		int64 Off = Pos - pLine->m_FilePos;
		int64 c = std::min<int64>(_pRequest->m_Size - _pRequest->m_BytesDone, pLine->m_Valid - Off);
		memcpy((uint8*)_pRequest->m_pBuffer + _pRequest->m_BytesDone, (uint8*)pLine->m_pBuffer + Off, size_t(c));
		_pRequest->m_BytesDone += int32(c);
		m_BytesTransferred += c;
	}
	m_LastAsyncEnd = _pRequest->m_Pos + _pRequest->m_Size;
	return _pRequest->Done();
}

// The writing counterpart, resumed in the same way. Finished means that every byte has been copied
// into a cache line, not that it is in the file; AsyncFlush or Close sees to that.
bool CByteStreamData::Write(CAsyncRequest* _pRequest)
{
	if (!_pRequest || _pRequest->Done())
		return true;
	if (!(m_Flags & BYTESTREAM_WRITE) || !m_hFile)
		ThrowFileError_static("CByteStreamData::Write", "File is not open for writing", 0);
	if (_pRequest->m_Pos < 0 || _pRequest->m_BytesDone < 0 || _pRequest->m_BytesDone > _pRequest->m_Size ||
		!_pRequest->m_pBuffer)
		ThrowFileError_static("CByteStreamData::Write", "Invalid request", 0);
	CreateCachelines();
	MRTC_ProfileScope Scope("CByteStreamData::Write");
	while (_pRequest->m_BytesDone < _pRequest->m_Size)
	{
		int64 Pos = _pRequest->m_Pos + _pRequest->m_BytesDone;
		CByteStreamCacheLine* pLine = GetCacheLine(Pos, _pRequest->m_Size - _pRequest->m_BytesDone, false);
		if (!pLine)
			return false;
		pLine->m_bDirty = true;
		int64 Off = Pos - pLine->m_FilePos;
		int64 c = std::min<int64>(_pRequest->m_Size - _pRequest->m_BytesDone, pLine->m_Valid - Off);
		memcpy((uint8*)pLine->m_pBuffer + Off, (const uint8*)_pRequest->m_pBuffer + _pRequest->m_BytesDone, size_t(c));
		_pRequest->m_BytesDone += int32(c);
		m_BytesTransferred += c;
		// Raised with each piece rather than at the end, because the request may pause between
		// pieces and Len must already cover those accepted.
		m_CachedLen = std::max(Len(), Pos + c);
	}
	return true;
}

// Starts writing every dirty line and returns true once nothing is in flight. Call it again until
// it does; a call that has just queued work often returns false.
bool CByteStreamData::AsyncFlush()
{
	m_pCurrentLine = nullptr;
	// Collected first, since WriteCacheLine takes lines out of m_lReady and would upset a loop
	// over it.
	std::vector<CByteStreamCacheLine*> lDirty;
	for (CByteStreamCacheLine* pLine : m_lReady)
		if (pLine->m_bDirty)
			lDirty.push_back(pLine);
	for (CByteStreamCacheLine* pLine : lDirty)
		WriteCacheLine(pLine);
	Service();
	return m_lInFlight.empty();
}

// Waits for transfers, writes back dirty lines, releases everything and then sets the file's final
// length. Errors are gathered and thrown once at the end, so the stream can be reused even after a
// failure. Closing a stream that is not open is allowed.
bool CByteStreamData::Close()
{
	bool bLog = m_pManager->m_bUsageLog && m_Name.Len() && !(m_Flags & BYTESTREAM_NORECORD);
	if (bLog)
	{
		fp64 Seconds = fp64(MRTC_SystemInfo::OS_Clock() + m_OpenTime) / MRTC_GetSystemInfo().m_CyclesPerSecond;
		// Guards the division below when the clock has not advanced between open and close.
		if (Seconds <= 0.0)
			Seconds = 1e-9;
		CStr Line;
		Line.CaptureFormatted("X %9d (%.3f MB/Sec, %.1f ms) Closed File ", int32(m_BytesTransferred),
			fp64(m_BytesTransferred) / Seconds * 9.536743e-07, Seconds * 1000.0);
		Line += m_Name;
		m_pManager->UsageLog_Write(Line.Str());
	}
	if (m_hFile)
		XDFRecordClose();

	bool bFailed = false;
	m_pCurrentLine = nullptr;
	try
	{
		Service();
		if (!m_lInFlight.empty())
		{
			MRTC_ProfileScope Scope("CByteStreamCacheLine::BlockOnPending");
			while (!m_lInFlight.empty())
			{
				Service();
				if (!m_lInFlight.empty())
					MRTC_SystemInfo::OS_Sleep(1);
			}
		}
		Service();
	}
	catch (CCException&)
	{
		bFailed = true;
	}

	// Write back and release every line; a failure is remembered and the rest go on.
	std::vector<CByteStreamCacheLine*> lAll(m_lReady);
	lAll.insert(lAll.end(), m_lInFlight.begin(), m_lInFlight.end());
	// With both lists empty, Service in the loop below deals with one line at a time, the one
	// being written.
	m_lReady.clear();
	m_lInFlight.clear();
	for (CByteStreamCacheLine* pLine : lAll)
	{
		try
		{
			// A line still marked operating after a failed wait is not queued a second time.
			if (pLine->m_bDirty && !pLine->m_bOperating)
			{
				{
					MRTC_ScopedLock Lock(pLine->m_Lock);
					if (pLine->m_bWrite)
						MRTC_AssertReport("");
					pLine->m_bWrite = true;
				}
				pLine->SetOperating(true);
				m_lInFlight.push_back(pLine);
				m_pDrive->AddRequest(pLine);
				for (;;)
				{
					Service();
					if (pLine->Done())
						break;
					MRTC_SystemInfo::OS_Sleep(1);
				}
				Service();
			}
		}
		catch (CCException&)
		{
			bFailed = true;
		}
		m_lInFlight.clear();
		m_lReady.clear();
		// Must come before the delete, or the drive would keep a pointer to a freed line.
		m_pDrive->RemoveLine(pLine);
		{
			MRTC_ScopedLock Lock(pLine->m_Lock);
			// Cleared because Destroy reports lines that are deleted while dirty or busy, and
			// after a failed write these marks may still be set.
			pLine->m_bDirty = pLine->m_bPending = pLine->m_bOperating = pLine->m_bWrite = false;
		}
		delete pLine;
	}
	m_nLines = 0;
	m_LineCapacity = 0;

	if (m_hFile)
	{
		MRTC_SystemInfo::OS_FileClose(m_hFile);
		m_hFile = nullptr;
		// Lines are written as whole windows, so the file can end up too long: 100 bytes in a new
		// file with a 65536-byte line write 65536. It is cut back to 100 here, after the last
		// write and with the handle closed.
		if (m_Name.Len() && (m_Flags & BYTESTREAM_WRITE) && m_CachedLen >= 0)
		{
			try
			{
				MRTC_SystemInfo::OS_FileSetFileSize(m_Name.Str(), m_CachedLen);
			}
			catch (CCException&)
			{
				bFailed = true;
			}
		}
	}
	m_Name.Clear();
	m_CachedLen = -1;
	// Adds write failures that were noticed earlier, while the file was in use.
	bFailed |= m_bWriteFailed;
	m_bWriteFailed = false;
	if (bFailed)
		ThrowFileError_static("CByteStreamAsyncInstance::Close", "Failed closing file", 0);
	return true;
}

// A read-only file stops at its last byte: with a length of 1000, seeking to 1200 gives 999 and
// clears m_bGood, while 1000 itself is accepted. A writable file may stand past the end, and a
// later write there extends it.
void CByteStreamData::SeekBeg(int64 _Pos)
{
	if (_Pos < 0)
	{
		MRTC_AssertReport("Cannot be negative");
		m_Pos = 0;
		m_bGood = false;
		return;
	}
	m_Pos = _Pos;
	int64 Len = this->Len();
	if (m_Pos > Len && !(m_Flags & BYTESTREAM_WRITE))
	{
		m_Pos = std::max<int64>(0, Len - 1);
		m_bGood = false;
	}
}

// Counts back from the end: 100 in a file of 1000 gives 900. Going back past the start gives 0 and
// clears m_bGood. A negative distance is reported and then lands past the end, where the limit for
// read-only files applies.
void CByteStreamData::SeekEnd(int64 _Pos)
{
	if (_Pos < 0)
		MRTC_AssertReport("Cannot be negative");
	int64 Len = this->Len();
	m_Pos = Len - _Pos;
	if (m_Pos < 0)
	{
		m_Pos = 0;
		m_bGood = false;
	}
	else if (m_Pos > Len && !(m_Flags & BYTESTREAM_WRITE))
	{
		m_Pos = std::max<int64>(0, Len - 1);
		m_bGood = false;
	}
}

// Moves relative to m_Pos in either direction, with the same limits as the other seeks: below 0
// becomes 0, and past the end of a read-only file becomes the last byte, or 0 if the file is
// empty.
void CByteStreamData::SeekCur(int64 _Pos)
{
	int64 Len = this->Len();
	m_Pos += _Pos;
	if (m_Pos > Len && !(m_Flags & BYTESTREAM_WRITE))
	{
		m_Pos = std::max<int64>(0, Len - 1);
		m_bGood = false;
	}
	else if (m_Pos < 0)
	{
		m_Pos = 0;
		m_bGood = false;
	}
}
