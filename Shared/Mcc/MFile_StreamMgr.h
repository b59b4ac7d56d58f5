// The byte-stream layer: cached, asynchronous disk files.
//
// One CByteStreamManager per process (made on first use, kept in the object manager)
// holds one CByteStreamDrive per file system ("drive" = the device that holds a file).
// A drive queues the cache-line reads and writes of its files and runs at most two of
// them at a time, lowest priority value first. A CByteStream is one open disk file:
// it reads and writes through a few cache lines whose windows (whole sectors on
// sector boundaries) are filled and flushed by the asynchronous file services of
// MRTC_SystemInfo. There is no thread here: work advances when a file or a drive is
// serviced.
//
// Lines serve the small reads that follow on from each other, and only those read
// ahead. What no line holds goes straight between the file and the caller's buffer
// when it is a line or more (reads and writes) or when a read does not follow on from
// the previous access: no copy, no read of a line that is about to be overwritten,
// and random reads do not push out the lines of a sequential reader.
//
// Lengths and positions are 64-bit. Errors are CCExceptionFile (or CCException for
// misuse of the drive settings); nothing here trusts sizes it has not checked.
#ifndef MFILE_STREAMMGR_H
#define MFILE_STREAMMGR_H

#include "MRTC_Types.h"
#include "MRTC_Str.h"
#include "MRTC_Thread.h"
#include "Mrtc.h"
#include "MDA_Vector.h"

#include <vector>

class CByteStreamData;
class CByteStreamDrive;
class CByteStreamManager;
class CXDF;

// Open flags of CByteStream::Create.
enum : int
{
	BYTESTREAM_READ = 1,          // open for reading
	BYTESTREAM_WRITE = 2,         // open for writing: one line, seeks past the end allowed, size fixed at close
	BYTESTREAM_CREATE = 4,        // create the file when missing
	BYTESTREAM_TRUNCATE = 8,      // empty the file when it exists
	BYTESTREAM_NOCACHELEN = 0x10, // every length query asks the file system
	BYTESTREAM_NORECORD = 0x20,   // no usage-log lines for this file
	BYTESTREAM_NOPRELOAD = 0x100, // re-targeted lines are not read: they count as full at once
};

// One non-blocking read or write: buffer, 64-bit file position, size, bytes done.
// All zero at construction. The buffer is the caller's and must hold m_Size bytes.
class CAsyncRequest
{
public:
	int64 m_Pos;
	int32 m_BytesDone;
	int32 m_Size;
	void* m_pBuffer;

	CAsyncRequest() : m_Pos(0), m_BytesDone(0), m_Size(0), m_pBuffer(nullptr) {}
	// Fills the request; bytes done := 0. A negative size is stored as 0.
	void SetRequest(void* _pBuffer, int64 _Pos, int32 _Size)
	{
		m_pBuffer = _pBuffer; m_Pos = _Pos; m_Size = _Size < 0 ? 0 : _Size; m_BytesDone = 0;
	}
	bool Done() const { return m_BytesDone == m_Size; }
};

// One drive cache buffer that lines of the drive's effective size borrow.
class CCacheMem : public CReferenceCount
{
public:
	void* m_pBuffer; // memory manager block, null until SetCacheSize
	bool m_bLent;

	CCacheMem() : m_pBuffer(nullptr), m_bLent(false) {}
	~CCacheMem();
	// Frees the buffer and allocates _Size bytes (the second argument is ignored).
	void SetCacheSize(int _Size, int _Unused = 0);
};

// The operating-system operation of a line.
class CByteStreamAsyncInstance
{
public:
	void* m_pRequest;   // OS_FileAsync* request, null = none
	int64 m_Expected;   // bytes the operation must transfer
	bool m_bDone;
	bool m_bShort;      // finished with fewer bytes than expected (reported once by Done)

	CByteStreamAsyncInstance() : m_pRequest(nullptr), m_Expected(0), m_bDone(false), m_bShort(false) {}
	~CByteStreamAsyncInstance() { CloseInstance(); }
	// True when there is no request or it has finished. Raises CCExceptionFile
	// "Read bytes diffrent from requested" when it finished short.
	bool Done();
	// Waits for the request to end and releases it.
	void CloseInstance();
};

// A cache line: a window [m_FilePos, m_FilePos + m_Valid) of one file in a buffer of
// m_Capacity bytes, and its asynchronous read or write-back.
class CByteStreamCacheLine
{
public:
	MRTC_CriticalSection m_Lock; // guards the flags and the operation
	void* m_pBuffer;
	CByteStreamData* m_pOwner;
	CByteStreamAsyncInstance m_Async;
	CCacheMem* m_pLent;          // the drive block that is the buffer, null = own buffer
	int64 m_FilePos;             // multiple of the drive's sector size
	int32 m_Valid;
	int32 m_Capacity;
	bool m_bDirty;
	bool m_bWrite;
	bool m_bPending;             // in the drive's request queue
	bool m_bOperating;           // started for the owner and not yet retired by it

	CByteStreamCacheLine();
	~CByteStreamCacheLine();
	// Binds the line: capacity := _Size rounded up to whole sectors; borrows a drive
	// block of that size when one is free (main thread), else allocates its own.
	void Create(CByteStreamData* _pOwner, int _Size, int _SectorSize);
	// Start the read / write-back of the window (drive lock held by the caller).
	void Read();
	void Write();
	void PerformOperation();
	// True when the operation has finished (or, without one, when not pending).
	bool Done();
	// Services the owner until the line is done (1 ms sleeps between).
	void BlockUntilDone();
	// Returns the buffer and leaves the drive's lists. Called by the destructor too.
	void Destroy();
	void* GetCacheLineData() { return m_pBuffer; }
	void SetPending(bool _b);
	bool GetPending();
	void SetOperating(bool _b);
	bool GetOperating();
};

// One drive: its request queue (ascending priority value, arrival order among
// equals), its at most two running operations and its cache blocks.
class CByteStreamDrive
{
public:
	MRTC_CriticalSection m_Lock;
	CStr m_Key;
	CByteStreamManager* m_pManager;
	std::vector<CByteStreamCacheLine*> m_lOperations; // started, not yet seen finished
	std::vector<CByteStreamCacheLine*> m_lQueue;      // waiting to be started
	int32 m_RequestedLineSize;  // -1 = the manager's default
	int32 m_RequestedLineCount; // -1 = the manager's default
	int32 m_SectorSize;
	int32 m_EffectiveLineSize;
	std::vector<TPtr<CCacheMem>> m_lCacheMem;

	// Statistics of the operations started on the drive (for tests and tuning).
	int64 m_nReadsStarted;
	int64 m_nWritesStarted;
	int64 m_LastOpPos;
	int64 m_LastOpSize;
	int64 m_LastOpExpected;
	std::vector<fp32> m_lStartedPriorities; // owner priority of each started op, when m_bLogStarts
	bool m_bLogStarts;

	CByteStreamDrive(CByteStreamManager* _pManager);
	~CByteStreamDrive();
	// Stores the key and sector size (_SectorSize < 1 = 512) and makes the default
	// number of blocks of the default size.
	void Create(const char* _pKey, int _SectorSize);
	// Re-size / re-count the blocks (< 1 = the manager's default). Raise CCException
	// "Cannot do this function while a file is open" when a block is lent.
	void SetCacheSize(int _Size);
	void SetCacheNum(int _Num);
	int GetCacheSize();
	int GetCacheNum();
	// A free block of exactly _Size bytes, marked lent; null off the main thread, for
	// another size or when none is free.
	CCacheMem* GetCacheMem(int _Size);
	void ReturnCacheMem(CCacheMem* _pMem);
	// Queues a line (must not be pending) and services the drive.
	void AddRequest(CByteStreamCacheLine* _pLine);
	// Retires finished operations and starts queued lines while fewer than two run.
	void Service();
	// Drops a line from the queue and the operation list (line destruction).
	void RemoveLine(CByteStreamCacheLine* _pLine);
	// One transfer of _Size bytes at _Pos straight between the caller's buffer and the
	// file, outside the line queue, waited for; returns the bytes transferred. Counted
	// with the operations started (and logged with _Priority when m_bLogStarts).
	// Errors of the file services propagate.
	int64 TransferDirect(void* _hFile, void* _pBuffer, int64 _Pos, int64 _Size, bool _bWrite, fp32 _Priority);

private:
	// Counts (and logs) one direct transfer started.
	void NoteDirectStart(int64 _Pos, int64 _Size, bool _bWrite, fp32 _Priority);
};

// The process-wide half: drives, defaults, the corrupt mask, search paths and the
// file-usage log.
class CByteStreamManager
{
public:
	MRTC_CriticalSection m_Lock;
	std::vector<CByteStreamDrive*> m_lDrives; // creation order, never removed
	int32 m_DefaultLineSize;  // 65536
	int32 m_DefaultLineCount; // 4
	int32 m_CorruptMask;
	TList_Vector<CStr> m_lSearchPaths;
	CStr m_BasePath;
	bool m_bUsageLog;         // writes usage-log lines when set; off by default
	CStr m_UsageLogPath;      // empty = the log could not be created (disabled)
	CXDF* m_pXDFRecord;       // the read-order recording in progress (owned), null = none
	CXDF* m_pXDFUse;          // the read-order archive in use (owned), null = none

	CByteStreamManager();
	~CByteStreamManager();

	void SetDefaultCacheSize(int _Size);
	void SetDefaultCacheNum(int _Num);
	int GetDefaultCacheSize();
	int GetDefaultCacheNum();
	void AddCorrupt(int _Bits);
	void RemoveCorrupt(int _Bits);
	int GetCorrupt();
	// Appends a path unchanged / stores the base path lower-cased.
	void SearchPath_Add(CStr _Path);
	void SearchPath_SetBase(CStr _Path);
	CStr SearchPath_GetBase();
	int SearchPath_GetNumPaths();
	// Raises the vector's range error outside 0..count-1.
	CStr SearchPath_GetPath(int _Index);
	// The drive of that key (case-insensitive), made on first use; never null. The
	// sector size of a new drive is asked for _pSamplePath (null = 512).
	CByteStreamDrive* GetDrive(const CStr& _Key, const char* _pSamplePath = nullptr);
	void SetDriveCacheSize(const char* _pKey, int _Size);
	void SetDriveCacheNum(const char* _pKey, int _Num);
	void Service() {}

	// (Re)creates the usage log "NQXFileUsage.txt" empty in the state folder
	// (MRTC_StateFolder.h). When it cannot be created this is reported
	// once and the log is disabled. Returns whether the log is usable.
	bool UsageLog_Create();
	// Appends one line (text as text, CR LF added) when the log is usable.
	void UsageLog_Write(const char* _pLine);
	// Switches the writing of usage-log lines on or off.
	void UsageLog_Enable(bool _bOn) { m_bUsageLog = _bOn; }

	// ----- the read-order recording and archive (main thread only: elsewhere these do
	// nothing and the getters return null) -----
	// Ends the current recording (writing its file) and starts recording the reads of
	// files under _pBase to _pRecording. Errors of either step propagate; the slot is
	// then empty.
	void XDF_Record(const char* _pRecording, const char* _pBase);
	// Drops the archive in use and opens _pArchive (for files under _pBase) in its
	// place. Errors (missing or damaged archive) propagate; the slot is then empty.
	void XDF_Use(const char* _pArchive, const char* _pBase);
	// Ends the recording (writing its file; its errors propagate after both slots
	// are emptied) and the use of the archive.
	void XDF_Stop();
	// The archive in use / the recording (owned by the manager), or null.
	CXDF* XDF_GetUse();
	CXDF* XDF_GetRecord();
	// Deletes both objects on any thread (the recording is written, errors dropped).
	void XDF_Destruct();
};

// The state of one open disk file (see CByteStream).
class CByteStreamData
{
public:
	CByteStreamManager* m_pManager;
	CByteStreamDrive* m_pDrive;
	CStr m_Name;
	fp32 m_Priority;
	void* m_hFile;
	int32 m_Flags;
	int64 m_Pos;
	int64 m_LastAccessEnd;
	int64 m_OpenTime;
	int64 m_BytesTransferred;
	int64 m_CachedLen; // -1 = ask the file system
	std::vector<CByteStreamCacheLine*> m_lReady;    // oldest ready first
	std::vector<CByteStreamCacheLine*> m_lInFlight;
	CByteStreamCacheLine* m_pCurrentLine;
	int32 m_nLines;
	int32 m_RequestedLineSize;
	int32 m_RequestedLineCount;
	int64 m_LastRecordedPos; // where the previous read ended, for the read-order recording
	int64 m_LastAsyncEnd;    // where the previous non-blocking read ended, -1 = none yet
	int32 m_LineCapacity;    // bytes of each line, 0 until the lines exist
	bool m_bSequential;      // the access in progress continues the previous one: read-ahead may run
	bool m_bGood;
	bool m_bWriteFailed; // a write-back came back short: Close reports it

	CByteStreamData(CByteStreamManager* _pManager);
	~CByteStreamData();

	bool Create(const CStr& _Name, int _Flags, fp32 _Priority, int _LineCount, int _LineSize);
	bool Close();
	void Read(void* _pDst, int64 _n);
	void Write(const void* _pSrc, int64 _n);
	bool Read(CAsyncRequest* _pRequest);
	bool Write(CAsyncRequest* _pRequest);
	bool AsyncFlush();
	void SeekBeg(int64 _Pos);
	void SeekEnd(int64 _Pos);
	void SeekCur(int64 _Pos);
	int64 Len();
	int64 Pos() const { return m_Pos; }
	bool EndOfFile() { return m_Pos >= Len(); }
	bool Good_Get() const { return m_bGood; }
	void Good_Clear() { m_bGood = true; }

	void Service();
	void CreateCachelines();
	CByteStreamCacheLine* GetCacheLine(int64 _Pos, int64 _Size, bool _bBlock);
	CByteStreamCacheLine* PrepareCacheline(int64 _Pos, int64 _Size, bool _bBlock);
	bool PrepareCacheline(CByteStreamCacheLine* _pLine, int64 _Pos, int64 _Size, bool _bBlock);
	void SetLastCacheLine(CByteStreamCacheLine* _pLine);
	void WriteCacheLine(CByteStreamCacheLine* _pLine);
	void ServicePrecache();
	// The read-order recording hooks: they act only on the main thread, while a
	// recording runs, and for files opened without BYTESTREAM_NORECORD.
	void XDFRecordCreate(const CStr& _Name);
	void XDFRecordClose();
	void XDFRecordSeek();
	void XDFRecordRead();

private:
	// Bytes from _Pos (at most _n) that no line's window holds or reaches into: 0 when
	// a line holds _Pos, else up to the start of the next window.
	int64 UncachedRun(int64 _Pos, int64 _n) const;
	// Straight transfers between the caller's buffer and the file, at the position.
	void ReadDirect(uint8* _pDst, int64 _n);
	void WriteDirect(const uint8* _pSrc, int64 _n);
	void MoveToInFlight(CByteStreamCacheLine* _pLine);
	bool WaitLine(CByteStreamCacheLine* _pLine, bool _bBlock);
	int64 LenForTransfer();
};

// One open disk file. Calling order: Create, any reads, writes and seeks, Close (or
// destruction), optionally Create again. Used by one thread at a time.
class CByteStream
{
public:
	CByteStreamData* m_pData; // owned

	CByteStream();
	~CByteStream();
	CByteStream(const CByteStream&) = delete;
	CByteStream& operator=(const CByteStream&) = delete;

	// Opens _Name with BYTESTREAM_* flags. _Priority orders this file's reads on its
	// drive (lower first); _LineCount / _LineSize < 0 take the drive's settings (or
	// the defaults). False when the file cannot be opened.
	bool Create(const CStr& _Name, int _Flags, fp32 _Priority = 0.0f, int _LineCount = -1, int _LineSize = -1);
	// Writes back dirty lines, closes the file and, for a file open for writing, sets
	// its size to the logical length. True; raises CCExceptionFile "Failed closing
	// file" (function "CByteStreamAsyncInstance::Close") after closing when anything
	// failed on the way.
	bool Close() { return m_pData->Close(); }
	// Blocking transfers of _n bytes at the position (_pDst / _pSrc hold _n bytes). A
	// read that passes the end reads what there is and clears Good.
	void Read(void* _pDst, int64 _n) { m_pData->Read(_pDst, _n); }
	void Write(const void* _pSrc, int64 _n) { m_pData->Write(_pSrc, _n); }
	// Non-blocking transfers at the request's own position (the stream position does
	// not move); false while data is still on its way: call again later.
	bool Read(CAsyncRequest* _pRequest) { return m_pData->Read(_pRequest); }
	bool Write(CAsyncRequest* _pRequest) { return m_pData->Write(_pRequest); }
	// Starts the write-back of every dirty line; true when nothing is in flight.
	bool AsyncFlush() { return m_pData->AsyncFlush(); }
	// Seeks clamp into the file (clearing Good) except past the end of a file open for
	// writing; the position is never negative.
	void SeekBeg(int64 _Pos) { m_pData->SeekBeg(_Pos); }
	void SeekEnd(int64 _Pos) { m_pData->SeekEnd(_Pos); }
	void SeekCur(int64 _Pos) { m_pData->SeekCur(_Pos); }
	int64 Len() { return m_pData->Len(); }
	int64 Pos() { return m_pData->Pos(); }
	bool EndOfFile() { return m_pData->EndOfFile(); }
	bool Good() { return m_pData->Good_Get(); }
	void ClearFlags() { m_pData->Good_Clear(); }

	// The manager, made on first use; never null.
	static CByteStreamManager* GetManager();
	static void SetCacheSize_Default(int _Size);
	static void SetCacheNumber_Default(int _Num);
	static void SetCacheSize_Dirve(const char* _pDrive, int _Size);
	static void SetCacheNumber_Drive(const char* _pDrive, int _Num);
	static void SearchPath_Add(CStr _Path);
	static void SearchPath_SetBase(CStr _Path);
	static CStr SearchPath_GetBase();
	static int SearchPath_GetNumPaths();
	static CStr SearchPath_GetPath(int _Index);
	static void AddCorrupt(int _Bits);
	static void RemoveCorrupt(int _Bits);
	static int GetCorrupt();
	// Forwards to the manager's read-order recording and archive switches.
	static void XDF_Record(const char* _pRecording, const char* _pBase);
	static void XDF_Use(const char* _pArchive, const char* _pBase);
	static void XDF_Stop();
	// Null off the main thread.
	static CXDF* XDF_GetUse();
	static CXDF* XDF_GetRecord();
};

#endif
