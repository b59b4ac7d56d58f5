// CFileAsyncCopy: copies one file to another on a worker thread of its own. The reads
// and writes overlap through two buffers and the byte stream's non-blocking requests;
// at most one read and one write are in flight, each on its own buffer. The caller
// starts a copy, may pause and resume it, and polls Done (and Failed).
#ifndef MFILE_COPY_H
#define MFILE_COPY_H

#include "MFile.h"
#include "MFile_StreamMgr.h"
#include "MDA_ThinArray.h"
#include "MRTC_Thread.h"

#include <atomic>

// One request the copier issued, for diagnostics: kind 'R' or 'W', file position, size.
struct CFileAsyncCopy_Request
{
	char m_Kind;
	int64 m_Pos;
	int32 m_Size;
};

// The worker. Everything it touches is guarded by m_Lock except the busy and failed
// flags, which the caller reads without the lock.
class CFileAsyncCopy_Internal : public MRTC_Thread_Core
{
public:
	enum
	{
		LOG_MAX = 256, // requests kept in the diagnostic log of one copy
		FILE_SOURCE = 1, // bits of m_bFilesOpen
		FILE_DEST = 2,
	};

	CStr m_SourceName;
	CStr m_DestName;
	int32 m_ChunkSize;
	CCFile m_SourceFile;
	CCFile m_DestFile;
	CAsyncRequest m_ReadRequest;
	CAsyncRequest m_WriteRequest;
	TThinArray<uint8> m_lBuffers[2];
	int32 m_iReadBuffer;  // buffer the read request fills; -1 before the first read
	int32 m_iWriteBuffer; // buffer the write request writes; -1 when none
	int32 m_SourceLen;
	int64 m_ReadOffset;
	int64 m_WriteOffset;
	MRTC_CriticalSection m_Lock;
	std::atomic<int32> m_bBusy;
	int32 m_PauseCount;
	int32 m_bStart;

	std::atomic<int32> m_bFailed; // the last copy ended on an error
	CStr m_FailMessage;           // its message (under m_Lock)
	int32 m_bFilesOpen;           // FILE_SOURCE | FILE_DEST: the files the worker holds open
	MRTC_Event m_Wake;            // cuts the worker's sleep short
	int32 m_nLog;
	CFileAsyncCopy_Request m_lLog[LOG_MAX];

	// Starts the worker thread (stack 16384 bytes, priority 40960).
	CFileAsyncCopy_Internal();
	// Stops the worker, then closes whatever files it still holds (a copy that is
	// running leaves its destination partly written).
	~CFileAsyncCopy_Internal();

	int Thread_Main() override;

	// The worker's steps; called on the worker with m_Lock held.
	void StartCopy();
	void CopyStep();
	void FailCopy(const char* _pMessage);
	void CloseFiles();
	void LogRequest(char _Kind, const CAsyncRequest& _Request);
	// Non-blocking transfers that raise the file layer's exception on failure (the
	// file handle would swallow it and report "not done" forever).
	bool PollRead();
	bool PollWrite();
};

class CFileAsyncCopy
{
	CFileAsyncCopy_Internal* m_pInternal; // owned

public:
	// Creates the worker and starts its thread. CCExceptionMemory when it cannot be
	// allocated; the thread layer's exception when the thread cannot be started.
	CFileAsyncCopy();
	// Stops the worker and closes both files; a running copy stays partly written.
	~CFileAsyncCopy();
	CFileAsyncCopy(const CFileAsyncCopy&) = delete;
	CFileAsyncCopy& operator=(const CFileAsyncCopy&) = delete;

	// Starts copying _pSource to _pDest (created or truncated) in chunks of _ChunkSize
	// bytes. False, with nothing changed, when the source does not exist. A copy in
	// progress reports the assertion "Must not do this" and is replaced. Null names or
	// a chunk size below 1 raise CCException "Invalid parameters.".
	bool CpyFile(const char* _pSource, const char* _pDest, int _ChunkSize);
	// True when no copy is in progress: finished, failed or never started.
	bool Done();
	// True when the last copy ended because a file could not be opened, read, written
	// or closed; both files are closed by then, and a destination the copy had opened
	// is removed (no partial copy is left). Cleared by the next CpyFile.
	bool Failed();
	// The failed copy's error message (empty when none).
	CStr GetFailMessage();
	// Pause increments and Resume decrements the pause count; the copy advances only
	// while the count is 0.
	void Pause();
	void Resume();

	// The requests of the current or last copy in the order they were issued, up to
	// LOG_MAX (diagnostics). Returns the number copied into _pOut (room for _nMax).
	int GetRequestLog(CFileAsyncCopy_Request* _pOut, int _nMax);
};

#endif
