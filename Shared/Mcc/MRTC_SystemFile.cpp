// File services of MRTC_SystemInfo over POSIX.
//
// A handle (CMRTC_OSFile) owns a file descriptor. Its requests are served either at
// issue with pread/pwrite, or by a worker thread (CFWin98File) taken from an idle list
// when the file is opened and put back when it is closed; workers are never destroyed.
// Every name is resolved without regard to case where the exact name is missing.
#include "MRTC_System.h"
#include "MRTC_Str.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_Thread.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

namespace
{

class CFWin98File;

struct CMRTC_OSFile
{
	int m_fd;
	CFWin98File* m_pWorker; // null: requests are served at issue
	dev_t m_Dev;			// the device that holds the file (fixed while it is open)
};

enum : int32
{
	REQ_READ = 0,
	REQ_WRITE = 1,
	REQ_DONE = 3,
};

struct CMRTC_OSRequest
{
	std::mutex m_Lock;
	int m_fd;
	CMRTC_OSFile* m_pFile;
	void* m_pBuffer;
	int64 m_Offset;
	int64 m_Size;
	int64 m_Result;      // bytes, or -1 on failure
	int32 m_Errno;
	std::atomic<int32> m_State;
};

// Moves _Size bytes completely (pread/pwrite may return short counts): the bytes moved
// (a read stops at the end of the file), with the error number of a failure in _Err.
int64 TransferAll(int _fd, uint8* _pBuf, int64 _Size, int64 _Offset, bool _bWrite, int32& _Err)
{
	int64 Done = 0;
	_Err = 0;
	while (Done < _Size)
	{
		ssize_t r = _bWrite ? pwrite(_fd, _pBuf + Done, size_t(_Size - Done), off_t(_Offset + Done))
							: pread(_fd, _pBuf + Done, size_t(_Size - Done), off_t(_Offset + Done));
		if (r < 0)
		{
			if (errno == EINTR)
				continue;
			_Err = errno;
			break;
		}
		if (r == 0)
			break;
		Done += r;
	}
	return Done;
}

// Performs one request completely and stores the result: bytes moved, -1 on failure.
void PerformRequest(CMRTC_OSRequest* _pReq)
{
	int32 Err = 0;
	int64 Done = TransferAll(_pReq->m_fd, (uint8*)_pReq->m_pBuffer, _pReq->m_Size, _pReq->m_Offset,
		_pReq->m_State.load() == REQ_WRITE, Err);
	std::lock_guard<std::mutex> Lock(_pReq->m_Lock);
	_pReq->m_Result = Err ? -1 : Done;
	_pReq->m_Errno = Err;
	_pReq->m_State.store(REQ_DONE);
}

void FailRequest(CMRTC_OSRequest* _pReq, int32 _Errno)
{
	std::lock_guard<std::mutex> Lock(_pReq->m_Lock);
	_pReq->m_Result = -1;
	_pReq->m_Errno = _Errno;
	_pReq->m_State.store(REQ_DONE);
}

// One worker thread per open file: performs the file's queued requests in order.
class CFWin98File : public MRTC_Thread_Core
{
public:
	std::mutex m_ListLock;
	std::condition_variable m_Wake;
	std::deque<CMRTC_OSRequest*> m_lRequests;
	bool m_bBusy = false; // a request is being performed outside the lock

	CFWin98File()
	{
		Thread_Create(nullptr, 0x8000, 0xA000);
	}

	// The thread waits on this object's lock and condition: it is stopped before they go.
	~CFWin98File() override { Thread_Destroy(); }

	int Thread_Main() override
	{
		std::unique_lock<std::mutex> Lock(m_ListLock);
		while (!Thread_IsStopping())
		{
			if (m_lRequests.empty())
			{
				m_Wake.wait_for(Lock, std::chrono::milliseconds(150));
				continue;
			}
			CMRTC_OSRequest* pReq = m_lRequests.front();
			m_lRequests.pop_front();
			m_bBusy = true;
			Lock.unlock();
			PerformRequest(pReq);
			Lock.lock();
			m_bBusy = false;
			m_Wake.notify_all();
		}
		return 0;
	}

	void Queue(CMRTC_OSRequest* _pReq)
	{
		{
			std::lock_guard<std::mutex> Lock(m_ListLock);
			m_lRequests.push_back(_pReq);
		}
		m_Wake.notify_all();
	}

	// Fails every queued request and waits for the one being performed, so the
	// descriptor can be closed safely.
	void Drain()
	{
		std::unique_lock<std::mutex> Lock(m_ListLock);
		for (CMRTC_OSRequest* pReq : m_lRequests)
			FailRequest(pReq, ECANCELED);
		m_lRequests.clear();
		while (m_bBusy)
			m_Wake.wait(Lock);
	}
};

struct CFileServiceState
{
	std::mutex m_Lock;
	std::vector<CFWin98File*> m_lIdleWorkers;
	std::deque<CMRTC_OSRequest*> m_lHeld; // requests waiting for the hold to end
	std::atomic<bool> m_bThreaded{false};
	std::atomic<bool> m_bHold{false};
};

// Made on first use and kept until the process ends (workers keep waiting on it).
CFileServiceState& FileState()
{
	static CFileServiceState* s_pState = new CFileServiceState;
	return *s_pState;
}

CFWin98File* TakeWorker()
{
	CFileServiceState& State = FileState();
	{
		std::lock_guard<std::mutex> Lock(State.m_Lock);
		if (!State.m_lIdleWorkers.empty())
		{
			CFWin98File* p = State.m_lIdleWorkers.back();
			State.m_lIdleWorkers.pop_back();
			return p;
		}
	}
	return new CFWin98File;
}

void ReturnWorker(CFWin98File* _pWorker)
{
	CFileServiceState& State = FileState();
	std::lock_guard<std::mutex> Lock(State.m_Lock);
	State.m_lIdleWorkers.push_back(_pWorker);
}


bool PathExists(const std::string& _Path)
{
	struct stat St;
	return lstat(_Path.c_str(), &St) == 0;
}

// The entry of folder _Dir whose name equals _Comp without regard to case; empty when
// none. An exact match is preferred.
std::string FindNoCase(const std::string& _Dir, const std::string& _Comp)
{
	DIR* pDir = opendir(_Dir.empty() ? "." : _Dir.c_str());
	if (!pDir)
		return std::string();
	std::string Found;
	while (dirent* pEnt = readdir(pDir))
	{
		if (strcasecmp(pEnt->d_name, _Comp.c_str()) == 0)
		{
			Found = pEnt->d_name;
			if (Found == _Comp)
				break;
		}
	}
	closedir(pDir);
	return Found;
}

// The path as given: _pName itself when it exists under its exact name (a file may
// hold "\\" in its name here), else with both separators written as "/". Either is
// the resolved path whenever it exists.
std::string LiteralPath(const char* _pName)
{
	std::string Name(_pName);
	if (Name.find('\\') == std::string::npos)
		return Name;
	struct stat St;
	if (lstat(Name.c_str(), &St) == 0)
		return Name;
	for (char& c : Name)
		if (c == '\\')
			c = '/';
	return Name;
}

// Resolves _pName; true when the whole path exists.
bool ResolvePath(const char* _pName, std::string& _Out)
{
	std::string Name = LiteralPath(_pName);
	_Out = Name;
	if (Name.empty())
		return false;
	if (PathExists(Name))
		return true;

	std::string Result;
	size_t i = 0;
	if (Name[0] == '/')
	{
		Result = "/";
		while (i < Name.size() && Name[i] == '/')
			i++;
	}
	bool bAllFound = true;
	while (i < Name.size())
	{
		size_t j = Name.find('/', i);
		if (j == std::string::npos)
			j = Name.size();
		std::string Comp = Name.substr(i, j - i);
		i = j;
		while (i < Name.size() && Name[i] == '/')
			i++;
		if (Comp.empty())
			continue;
		std::string Dir = Result;
		std::string Candidate = Result;
		if (!Candidate.empty() && Candidate.back() != '/')
			Candidate += '/';
		if (bAllFound && !PathExists(Candidate + Comp))
		{
			std::string Match = (Comp == "." || Comp == "..") ? std::string() : FindNoCase(Dir, Comp);
			if (!Match.empty())
				Comp = Match;
			else
				bAllFound = false;
		}
		Result = Candidate + Comp;
	}
	if (Name.back() == '/' && !Result.empty() && Result.back() != '/')
		Result += '/';
	_Out = Result;
	return bAllFound && PathExists(Result);
}

// Device of the path or of its nearest existing folder; false when none exists.
bool DeviceOf(const char* _pName, dev_t& _Dev)
{
	// A name that exists as given needs no search of its folders.
	std::string Path = LiteralPath(_pName);
	struct stat St;
	if (!Path.empty() && stat(Path.c_str(), &St) == 0)
	{
		_Dev = St.st_dev;
		return true;
	}
	ResolvePath(_pName, Path);
	if (Path.empty())
		Path.assign(1, '.');
	for (;;)
	{
		struct stat St;
		if (stat(Path.c_str(), &St) == 0)
		{
			_Dev = St.st_dev;
			return true;
		}
		size_t Slash = Path.find_last_of('/');
		if (Slash == std::string::npos)
			Path.assign(1, '.');
		else if (Slash == 0)
			Path.assign(1, '/');
		else
			Path.resize(Slash);
		if (Path == "." || Path == "/")
		{
			if (stat(Path.c_str(), &St) != 0)
				return false;
			_Dev = St.st_dev;
			return true;
		}
	}
}

int ReadSysInt(const char* _pPath)
{
	FILE* f = fopen(_pPath, "r");
	if (!f)
		return 0;
	int v = 0;
	if (fscanf(f, "%d", &v) != 1)
		v = 0;
	fclose(f);
	return v;
}

// The checks every transfer passes before it is issued; the file.
CMRTC_OSFile* CheckTransfer(void* _hFile, void* _pBuffer, int64 _Size, int64 _Offset, const char* _pFunc, const char* _pMsg)
{
	CMRTC_OSFile* pFile = (CMRTC_OSFile*)_hFile;
	if (!pFile)
		ThrowFileError_static(_pFunc, _pMsg, EBADF);
	if (_Size > int64(0xFFFFFFFFu))
	{
		// Transfers this layer cannot describe are refused rather than cut to 32 bits.
		MRTC_AssertReport("Cannot read more that 4 gigs, but we don't have that much memory space anyways");
		ThrowFileError_static(_pFunc, _pMsg, EFBIG);
	}
	if (_Size < 0 || _Offset < 0 || (_Size > 0 && !_pBuffer))
		ThrowFileError_static(_pFunc, _pMsg, EINVAL);
	return pFile;
}

CMRTC_OSRequest* StartRequest(void* _hFile, void* _pBuffer, int64 _Size, int64 _Offset, int32 _Kind, const char* _pFunc,
	const char* _pMsg)
{
	CMRTC_OSFile* pFile = CheckTransfer(_hFile, _pBuffer, _Size, _Offset, _pFunc, _pMsg);
	CMRTC_OSRequest* pReq = new CMRTC_OSRequest;
	pReq->m_fd = pFile->m_fd;
	pReq->m_pFile = pFile;
	pReq->m_pBuffer = _pBuffer;
	pReq->m_Offset = _Offset;
	pReq->m_Size = _Size;
	pReq->m_Result = 0;
	pReq->m_Errno = 0;
	pReq->m_State.store(_Kind);

	if (pFile->m_pWorker)
	{
		pFile->m_pWorker->Queue(pReq);
		return pReq;
	}
	CFileServiceState& State = FileState();
	if (State.m_bHold.load())
	{
		std::lock_guard<std::mutex> Lock(State.m_Lock);
		if (State.m_bHold.load())
		{
			State.m_lHeld.push_back(pReq);
			return pReq;
		}
	}
	PerformRequest(pReq);
	if (pReq->m_Result < 0)
	{
		int32 Err = pReq->m_Errno;
		delete pReq;
		ThrowFileError_static(_pFunc, _pMsg, Err);
	}
	return pReq;
}

} // namespace

void MRTC_SystemInfo::OS_FileSetThreaded(bool _bThreaded)
{
	FileState().m_bThreaded.store(_bThreaded);
}

bool MRTC_SystemInfo::OS_FileGetThreaded()
{
	return FileState().m_bThreaded.load();
}

void MRTC_SystemInfo::OS_FileSetHold(bool _bHold)
{
	CFileServiceState& State = FileState();
	std::deque<CMRTC_OSRequest*> lRun;
	{
		std::lock_guard<std::mutex> Lock(State.m_Lock);
		State.m_bHold.store(_bHold);
		if (!_bHold)
			lRun.swap(State.m_lHeld);
	}
	for (CMRTC_OSRequest* pReq : lRun)
		PerformRequest(pReq);
}

bool MRTC_SystemInfo::OS_ResolvePath(const char* _pName, CStr& _Resolved)
{
	std::string Out;
	bool bFound = ResolvePath(_pName ? _pName : "", Out);
	_Resolved.Capture(Out.c_str());
	return bFound;
}

namespace
{
// Opens the file under its resolved name with the flags of the mode (see OS_FileOpen);
// the descriptor, or -1.
int OpenResolved(const char* _pName, bool _bWrite, bool _bCreate, bool _bTruncate)
{
	std::string Path;
	bool bExists = ResolvePath(_pName, Path);

	if (bExists && _bWrite)
	{
		struct stat St;
		if (stat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode) && !(St.st_mode & S_IWUSR))
		{
			if (chmod(Path.c_str(), (St.st_mode | S_IWUSR) & 07777) != 0)
				return -1;
		}
	}

	int Flags = O_CLOEXEC | ((_bWrite || _bTruncate) ? O_RDWR : O_RDONLY);
	if (_bCreate)
		Flags |= O_CREAT;
	if (_bTruncate)
		Flags |= O_TRUNC;
	return open(Path.c_str(), Flags, 0666);
}
} // namespace

void* MRTC_SystemInfo::OS_FileOpen(const char* _pName, bool _bRead, bool _bWrite, bool _bCreate, bool _bTruncate, int64* _pSize)
{
	if (!_pName || !*_pName)
	{
		errno = ENOENT;
		return nullptr;
	}
	(void)_bRead;
	int fd = -1;
	// Reading an existing file: a name that opens as given needs no search of its
	// folders (it is what resolving would give). Modes that may create or change the
	// file resolve first, so that they never make a second file beside one whose
	// name differs only in case.
	if (!_bWrite && !_bCreate && !_bTruncate)
		fd = open(LiteralPath(_pName).c_str(), O_CLOEXEC | O_RDONLY);
	if (fd < 0)
		fd = OpenResolved(_pName, _bWrite, _bCreate, _bTruncate);
	if (fd < 0)
		return nullptr;
	struct stat St;
	if (fstat(fd, &St) != 0 || S_ISDIR(St.st_mode))
	{
		int Err = S_ISDIR(St.st_mode) ? EISDIR : errno;
		close(fd);
		errno = Err;
		return nullptr;
	}

	CMRTC_OSFile* pFile = new CMRTC_OSFile;
	pFile->m_fd = fd;
	pFile->m_pWorker = FileState().m_bThreaded.load() ? TakeWorker() : nullptr;
	pFile->m_Dev = St.st_dev;
	if (_pSize)
		*_pSize = int64(St.st_size);
	return pFile;
}

void MRTC_SystemInfo::OS_FileClose(void* _hFile)
{
	CMRTC_OSFile* pFile = (CMRTC_OSFile*)_hFile;
	if (!pFile)
		return;
	if (pFile->m_pWorker)
	{
		pFile->m_pWorker->Drain();
		ReturnWorker(pFile->m_pWorker);
	}
	else
	{
		// Held requests of this file can no longer be performed.
		CFileServiceState& State = FileState();
		std::lock_guard<std::mutex> Lock(State.m_Lock);
		for (auto It = State.m_lHeld.begin(); It != State.m_lHeld.end();)
		{
			if ((*It)->m_pFile == pFile)
			{
				FailRequest(*It, ECANCELED);
				It = State.m_lHeld.erase(It);
			}
			else
				++It;
		}
	}
	close(pFile->m_fd);
	delete pFile;
}

int64 MRTC_SystemInfo::OS_FileSize(void* _hFile)
{
	CMRTC_OSFile* pFile = (CMRTC_OSFile*)_hFile;
	struct stat St;
	if (!pFile || fstat(pFile->m_fd, &St) != 0)
		ThrowFileError_static("MRTC_SystemInfo::OS_FileSize", "Could not get filesize for file", pFile ? errno : EBADF);
	return int64(St.st_size);
}

bool MRTC_SystemInfo::OS_FileSetFileSize(const char* _pName, int64 _Size)
{
	std::string Path;
	if (!_pName || _Size < 0 || !ResolvePath(_pName, Path))
		ThrowFileError_static("MRTC_SystemInfo::OS_FileSetFileSize", "Could not set file size", ENOENT);
	int fd = open(Path.c_str(), O_RDWR | O_CLOEXEC);
	if (fd < 0)
		ThrowFileError_static("MRTC_SystemInfo::OS_FileSetFileSize", "Could not set file size", errno);
	int r = ftruncate(fd, off_t(_Size));
	int Err = errno;
	close(fd);
	if (r != 0)
		ThrowFileError_static("MRTC_SystemInfo::OS_FileSetFileSize", "Could not set file size", Err);
	return true;
}

static int64 TimeToNs(const struct timespec& _t)
{
	return int64(_t.tv_sec) * 1000000000 + _t.tv_nsec;
}

static struct timespec NsToTime(int64 _ns)
{
	struct timespec t;
	t.tv_sec = time_t(_ns / 1000000000);
	t.tv_nsec = long(_ns % 1000000000);
	if (t.tv_nsec < 0)
	{
		t.tv_nsec += 1000000000;
		t.tv_sec -= 1;
	}
	return t;
}

bool MRTC_SystemInfo::OS_FileGetTime(void* _hFile, int64* _pCreation, int64* _pLastAccess, int64* _pLastWrite)
{
	CMRTC_OSFile* pFile = (CMRTC_OSFile*)_hFile;
	struct stat St;
	if (!pFile || fstat(pFile->m_fd, &St) != 0)
		ThrowFileError_static("MRTC_SystemInfo::OS_FileGetTime", "Could not get file time", pFile ? errno : EBADF);
	if (_pCreation)
		*_pCreation = TimeToNs(St.st_ctim);
	if (_pLastAccess)
		*_pLastAccess = TimeToNs(St.st_atim);
	if (_pLastWrite)
		*_pLastWrite = TimeToNs(St.st_mtim);
	return true;
}

bool MRTC_SystemInfo::OS_FileSetTime(void* _hFile, const int64* _pCreation, const int64* _pLastAccess, const int64* _pLastWrite)
{
	(void)_pCreation;
	CMRTC_OSFile* pFile = (CMRTC_OSFile*)_hFile;
	struct timespec Times[2];
	Times[0].tv_sec = 0;
	Times[0].tv_nsec = UTIME_OMIT;
	Times[1] = Times[0];
	if (_pLastAccess)
		Times[0] = NsToTime(*_pLastAccess);
	if (_pLastWrite)
		Times[1] = NsToTime(*_pLastWrite);
	if (!pFile || futimens(pFile->m_fd, Times) != 0)
		ThrowFileError_static("MRTC_SystemInfo::OS_FileSetTime", "Could not set file time", pFile ? errno : EBADF);
	return true;
}

void* MRTC_SystemInfo::OS_FileAsyncRead(void* _hFile, void* _pBuffer, int64 _Size, int64 _Offset)
{
	return StartRequest(_hFile, _pBuffer, _Size, _Offset, REQ_READ, "MRTC_SystemInfo::OS_FileAsyncRead", "File Read Failed");
}

void* MRTC_SystemInfo::OS_FileAsyncWrite(void* _hFile, const void* _pBuffer, int64 _Size, int64 _Offset)
{
	return StartRequest(_hFile, const_cast<void*>(_pBuffer), _Size, _Offset, REQ_WRITE, "MRTC_SystemInfo::OS_FileAsyncWrite",
		"File Write Failed");
}

int64 MRTC_SystemInfo::OS_FileTransferNow(void* _hFile, void* _pBuffer, int64 _Size, int64 _Offset, bool _bWrite)
{
	const char* pFunc = _bWrite ? "MRTC_SystemInfo::OS_FileAsyncWrite" : "MRTC_SystemInfo::OS_FileAsyncRead";
	const char* pMsg = _bWrite ? "File Write Failed" : "File Read Failed";
	CMRTC_OSFile* pFile = CheckTransfer(_hFile, _pBuffer, _Size, _Offset, pFunc, pMsg);
	// A file with a worker, or held requests, keep their order through the queue.
	if (pFile->m_pWorker || FileState().m_bHold.load())
		return -1;
	int32 Err = 0;
	int64 Done = TransferAll(pFile->m_fd, (uint8*)_pBuffer, _Size, _Offset, _bWrite, Err);
	if (Err)
		ThrowFileError_static(pFunc, pMsg, Err);
	return Done;
}

bool MRTC_SystemInfo::OS_FileAsyncIsFinished(void* _pRequest)
{
	CMRTC_OSRequest* pReq = (CMRTC_OSRequest*)_pRequest;
	if (!pReq)
		return true;
	std::lock_guard<std::mutex> Lock(pReq->m_Lock);
	return pReq->m_State.load() == REQ_DONE;
}

int64 MRTC_SystemInfo::OS_FileAsyncBytesProcessed(void* _pRequest)
{
	CMRTC_OSRequest* pReq = (CMRTC_OSRequest*)_pRequest;
	if (!pReq)
		ThrowFileError_static("BytesProcessed", "Cannot be called before the file is done", EINVAL);
	int64 Result;
	int32 Err;
	{
		std::lock_guard<std::mutex> Lock(pReq->m_Lock);
		if (pReq->m_State.load() != REQ_DONE)
		{
			// Reported as the assertion it is; the result of an unfinished request is
			// not read.
			MRTC_AssertReport("Make sure the operation has finished");
			ThrowFileError_static("BytesProcessed", "Cannot be called before the file is done", 0);
		}
		Result = pReq->m_Result;
		Err = pReq->m_Errno;
	}
	if (Result < 0)
		ThrowFileError_static("ReadFile", "Failed to read from file", Err);
	return Result;
}

void MRTC_SystemInfo::OS_FileAsyncClose(void* _pRequest)
{
	CMRTC_OSRequest* pReq = (CMRTC_OSRequest*)_pRequest;
	if (!pReq)
		return;
	while (!OS_FileAsyncIsFinished(pReq))
		OS_Sleep(1);
	delete pReq;
}

bool MRTC_SystemInfo::OS_FileExists(const char* _pName)
{
	if (!_pName)
		return false;
	struct stat St;
	// A name that exists as given needs no search of its folders.
	std::string Path = LiteralPath(_pName);
	if (!Path.empty() && stat(Path.c_str(), &St) == 0)
		return !S_ISDIR(St.st_mode);
	if (!ResolvePath(_pName, Path))
		return false;
	return stat(Path.c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
}

void MRTC_SystemInfo::OS_GetDriveRoot(const char* _pName, char* _pDst, int _DstSize)
{
	if (!_pDst || _DstSize <= 0)
		return;
	dev_t Dev = 0;
	if (!_pName || !DeviceOf(_pName, Dev))
		Dev = 0;
	snprintf(_pDst, size_t(_DstSize), "dev:%llx\\", (unsigned long long)Dev);
}

void MRTC_SystemInfo::OS_FileGetDriveRoot(void* _hFile, char* _pDst, int _DstSize)
{
	if (!_pDst || _DstSize <= 0)
		return;
	const CMRTC_OSFile* pFile = (const CMRTC_OSFile*)_hFile;
	snprintf(_pDst, size_t(_DstSize), "dev:%llx\\", (unsigned long long)(pFile ? pFile->m_Dev : 0));
}

int MRTC_SystemInfo::OS_GetSectorSize(const char* _pName)
{
	dev_t Dev = 0;
	if (_pName && DeviceOf(_pName, Dev) && major(Dev) != 0)
	{
		char Path[128];
		snprintf(Path, sizeof(Path), "/sys/dev/block/%u:%u/queue/logical_block_size", major(Dev), minor(Dev));
		int v = ReadSysInt(Path);
		if (v <= 0)
		{
			// A partition keeps its queue settings in the parent device's folder.
			snprintf(Path, sizeof(Path), "/sys/dev/block/%u:%u/../queue/logical_block_size", major(Dev), minor(Dev));
			v = ReadSysInt(Path);
		}
		if (v > 0 && (v & (v - 1)) == 0 && v <= 65536)
			return v;
	}
	MRTC_Trace("%s", "WARNING: Could not determine SectorSize for file\r");
	return 512;
}
