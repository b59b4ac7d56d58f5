#include "MFile_Copy.h"

#include "MFile_DiskUtil.h"
#include "MRTC_Misc.h"
#include "MRTC_System.h"

#include <algorithm>

namespace
{

enum
{
	COPY_STACKSIZE = 16384,
	COPY_PRIORITY = 40960,
	COPY_MODE_SOURCE = FILEMODE_READ | FILEMODE_BINARY | FILEMODE_NOARCHIVE,                         // 133
	COPY_MODE_DEST = FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE | FILEMODE_NOARCHIVE | 256, // 406
	COPY_PASSES = 4,
	COPY_SLEEP_BUSY_MS = 10,
	COPY_SLEEP_IDLE_MS = 100,
};

} // namespace

// ---------------------------------------------------------------------------------
// CFileAsyncCopy_Internal
// ---------------------------------------------------------------------------------
CFileAsyncCopy_Internal::CFileAsyncCopy_Internal()
	: m_ChunkSize(0), m_iReadBuffer(-1), m_iWriteBuffer(-1), m_SourceLen(0), m_ReadOffset(0), m_WriteOffset(0),
	  m_bBusy(0), m_PauseCount(0), m_bStart(0), m_bFailed(0), m_bFilesOpen(0), m_nLog(0)
{
	Thread_Create(nullptr, COPY_STACKSIZE, COPY_PRIORITY);
}

CFileAsyncCopy_Internal::~CFileAsyncCopy_Internal()
{
	// The base destructor would stop the thread only after these members are gone.
	Thread_RequestStop();
	m_Wake.Pulse();
	Thread_Destroy();
	CloseFiles();
}

int CFileAsyncCopy_Internal::Thread_Main()
{
	while (!Thread_IsStopping())
	{
		{
			MRTC_ScopedLock Lock(m_Lock);
			// Every error of a copy ends it here, on the worker: the thread goes on
			// serving later copies.
			try
			{
				if (m_bStart)
					StartCopy();
				CopyStep();
			}
			catch (CCException& e)
			{
				FailCopy(e.GetMessage());
			}
			catch (std::exception& e)
			{
				FailCopy(e.what());
			}
		}
		m_Wake.Wait(m_bBusy.load() ? COPY_SLEEP_BUSY_MS : COPY_SLEEP_IDLE_MS);
	}
	return 0;
}

void CFileAsyncCopy_Internal::LogRequest(char _Kind, const CAsyncRequest& _Request)
{
	if (m_nLog < LOG_MAX)
		m_lLog[m_nLog++] = {_Kind, _Request.m_Pos, _Request.m_Size};
}

void CFileAsyncCopy_Internal::CloseFiles()
{
	if (!m_bFilesOpen)
		return;
	// Both are closed even when the first close fails; the first error is reported.
	const int32 Open = m_bFilesOpen;
	m_bFilesOpen = 0;
	CStr Error;
	const struct
	{
		CCFile* m_pFile;
		int32 m_Bit;
	} lFiles[] = {{&m_DestFile, FILE_DEST}, {&m_SourceFile, FILE_SOURCE}};
	for (const auto& f : lFiles)
	{
		try
		{
			if ((Open & f.m_Bit) && f.m_pFile->GetStream())
				f.m_pFile->Close();
		}
		catch (CCException& e)
		{
			if (Error.Len() == 0)
				Error.Capture(e.GetMessage());
		}
	}
	if (Error.Len())
		ThrowError_static("CFileAsyncCopy_Internal::CloseFiles", Error.Str());
}

void CFileAsyncCopy_Internal::FailCopy(const char* _pMessage)
{
	const bool bDestOpened = (m_bFilesOpen & FILE_DEST) != 0;
	try
	{
		CloseFiles();
	}
	catch (CCException&)
	{
		// The copy has already failed; the first error is the one kept.
	}
	if (bDestOpened)
	{
		// A destination written part of the way (and sized in advance) would pass for
		// a whole copy: it is removed. The name is the one the open resolved.
		CStr Name = m_DestFile.GetFileName();
		if (Name.Len() == 0)
			Name = m_DestName;
		if (!CDiskUtil::DelFile(Name))
			LogToSystemLog(CStr("(CFileAsyncCopy_Internal::FailCopy) Could not remove the partial copy %s", Name.Str()));
	}
	m_FailMessage.Capture(_pMessage ? _pMessage : "");
	m_bStart = 0;
	m_bFailed.store(1);
	m_bBusy.store(0);
}

void CFileAsyncCopy_Internal::StartCopy()
{
	m_bStart = 0;
	// A copy replaced before it finished leaves its files; close them first.
	CloseFiles();
	m_nLog = 0;

	m_SourceFile.OpenExt(m_SourceName, COPY_MODE_SOURCE, COMPRESSTYPE_NONE, COMPRESSLEVEL_NORMAL, -1.0f, 1, m_ChunkSize);
	m_bFilesOpen |= FILE_SOURCE;
	m_DestFile.OpenExt(m_DestName, COPY_MODE_DEST, COMPRESSTYPE_NONE, COMPRESSLEVEL_NORMAL, -1.0f, 1, m_ChunkSize);
	m_bFilesOpen |= FILE_DEST;
	m_lBuffers[0].SetLen(m_ChunkSize);
	m_lBuffers[1].SetLen(m_ChunkSize);
	m_ReadOffset = 0;
	m_WriteOffset = 0;
	m_iReadBuffer = -1;
	m_iWriteBuffer = -1;
	m_ReadRequest.SetRequest(nullptr, 0, 0);
	m_WriteRequest.SetRequest(nullptr, 0, 0);
	m_SourceLen = m_SourceFile.Length();
	if (m_SourceLen != 0)
	{
		// Give the destination its final size so that it does not grow piecemeal.
		m_DestFile.Seek(m_SourceLen - 1);
		m_DestFile.Write(uint8(0));
		m_DestFile.Seek(0);
	}
}

bool CFileAsyncCopy_Internal::PollRead()
{
	CStream* pStream = m_SourceFile.GetStream();
	if (!pStream)
		ThrowError_static("CFileAsyncCopy_Internal::PollRead", "Source file is not open.");
	try
	{
		return pStream->Read(&m_ReadRequest);
	}
	catch (CCExceptionFile&)
	{
		CByteStream::AddCorrupt(2);
		throw;
	}
}

bool CFileAsyncCopy_Internal::PollWrite()
{
	CStream* pStream = m_DestFile.GetStream();
	if (!pStream)
		ThrowError_static("CFileAsyncCopy_Internal::PollWrite", "Destination file is not open.");
	try
	{
		return pStream->Write(&m_WriteRequest);
	}
	catch (CCExceptionFile&)
	{
		CByteStream::AddCorrupt(2);
		throw;
	}
}

void CFileAsyncCopy_Internal::CopyStep()
{
	if (!m_bBusy.load() || m_PauseCount != 0 || m_bFilesOpen != (FILE_SOURCE | FILE_DEST))
		return;

	if (m_WriteOffset >= m_SourceLen)
	{
		// Finishing: wait for the last write and the write-back of the cache.
		if (PollWrite() && m_DestFile.AsyncFlush())
		{
			CloseFiles();
			m_lBuffers[0].SetLen(0);
			m_lBuffers[1].SetLen(0);
			m_bBusy.store(0);
		}
		return;
	}

	// The passes end early once the last chunk's write is issued: further exchanges
	// would only issue empty requests past the end.
	for (int iPass = 0; iPass < COPY_PASSES && m_WriteOffset < m_SourceLen; iPass++)
	{
		if (PollWrite())
			m_iWriteBuffer = -1;

		int32 c;
		if (m_iWriteBuffer == -1 && m_iReadBuffer == -1)
		{
			// The first read of the copy.
			m_iReadBuffer = 0;
			c = int32(std::min<int64>(m_ChunkSize, m_SourceLen - m_ReadOffset));
			m_ReadRequest.SetRequest(m_lBuffers[0].GetBasePtr(), m_ReadOffset, c);
			LogRequest('R', m_ReadRequest);
		}
		else
		{
			if (!PollRead() || m_iWriteBuffer != -1)
				continue;
			// The filled buffer is written while the other one is read into.
			m_iWriteBuffer = m_iReadBuffer;
			m_iReadBuffer = 1 - m_iReadBuffer;
			const int32 n = int32(std::min<int64>(m_ChunkSize, m_SourceLen - m_WriteOffset));
			m_WriteRequest.SetRequest(m_lBuffers[m_iWriteBuffer].GetBasePtr(), m_WriteOffset, n);
			LogRequest('W', m_WriteRequest);
			m_WriteOffset += n;
			PollWrite();

			c = int32(std::min<int64>(m_ChunkSize, m_SourceLen - m_ReadOffset));
			m_ReadRequest.SetRequest(m_lBuffers[m_iReadBuffer].GetBasePtr(), m_ReadOffset, c);
			LogRequest('R', m_ReadRequest);
		}
		m_ReadOffset += c;
		PollRead();
	}
}

// ---------------------------------------------------------------------------------
// CFileAsyncCopy
// ---------------------------------------------------------------------------------
CFileAsyncCopy::CFileAsyncCopy()
{
	m_pInternal = new CFileAsyncCopy_Internal;
}

CFileAsyncCopy::~CFileAsyncCopy()
{
	delete m_pInternal;
}

bool CFileAsyncCopy::CpyFile(const char* _pSource, const char* _pDest, int _ChunkSize)
{
	if (!_pSource || !_pDest || _ChunkSize < 1)
		ThrowError_static("CFileAsyncCopy::CpyFile", "Invalid parameters.");
	CFileAsyncCopy_Internal& In = *m_pInternal;
	if (In.m_bBusy.load())
		MRTC_AssertReport("Must not do this");
	if (!CDiskUtil::FileExists(CStr(_pSource)))
		return false;
	{
		// The worker reads the request under the same lock, after it sees the start flag.
		MRTC_ScopedLock Lock(In.m_Lock);
		In.m_SourceName.Capture(_pSource);
		In.m_DestName.Capture(_pDest);
		In.m_ChunkSize = _ChunkSize;
		In.m_FailMessage.Clear();
		In.m_bFailed.store(0);
		In.m_bBusy.store(1);
		In.m_bStart = 1;
	}
	In.m_Wake.Pulse();
	return true;
}

bool CFileAsyncCopy::Done()
{
	return m_pInternal->m_bBusy.load() == 0;
}

bool CFileAsyncCopy::Failed()
{
	return m_pInternal->m_bFailed.load() != 0;
}

CStr CFileAsyncCopy::GetFailMessage()
{
	MRTC_ScopedLock Lock(m_pInternal->m_Lock);
	CStr Message;
	Message.Capture(m_pInternal->m_FailMessage.Str());
	return Message;
}

void CFileAsyncCopy::Pause()
{
	MRTC_ScopedLock Lock(m_pInternal->m_Lock);
	m_pInternal->m_PauseCount++;
}

void CFileAsyncCopy::Resume()
{
	MRTC_ScopedLock Lock(m_pInternal->m_Lock);
	m_pInternal->m_PauseCount--;
}

int CFileAsyncCopy::GetRequestLog(CFileAsyncCopy_Request* _pOut, int _nMax)
{
	MRTC_ScopedLock Lock(m_pInternal->m_Lock);
	int n = std::min<int>(m_pInternal->m_nLog, std::max(_nMax, 0));
	for (int i = 0; i < n; i++)
		_pOut[i] = m_pInternal->m_lLog[i];
	return n;
}
