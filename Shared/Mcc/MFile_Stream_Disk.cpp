// CStream_Disk: an operating-system file through the cached byte-stream layer.
#include "MFile_Streams.h"
#include "MRTC_System.h"

#include <cerrno>
#include <climits>

// Carries a file's reads, writes and seeks to one cached byte stream and turns its failures into
// file exceptions. Opening translates the mode word into byte-stream flags and records the file
// name only once the byte stream exists. Synchronous transfers test the byte stream before and
// after the call, while request-based ones just pass on its result. Positions are 64-bit inside,
// and the 32-bit calls raise when a value does not fit.
void CStream_Disk::ThrowStreamError(const char* _pFunction)
{
	// Copied first, because building the exception could run library calls that change errno.
	int Err = errno;
	throw CCExceptionFile(this, _pFunction, MRTC_LOCATION, m_FileName.Str(), Err);
}

int CStream_Disk::ByteStreamFlags(int _Mode)
{
	int Flags = 0;
	if (_Mode & FILEMODE_READ)
		Flags |= BYTESTREAM_READ;
	if (_Mode & FILEMODE_WRITE)
		Flags |= BYTESTREAM_WRITE;
	// FILEMODE_WRITE alone gives write, create and truncate. Adding FILEMODE_APPEND drops
	// truncate; adding FILEMODE_READ drops create, and truncate too unless FILEMODE_TRUNCATE is
	// set.
	if ((_Mode & FILEMODE_WRITE) && !(_Mode & FILEMODE_READ))
		Flags |= BYTESTREAM_CREATE;
	if ((_Mode & FILEMODE_TRUNCATE) || ((_Mode & FILEMODE_WRITE) && !(_Mode & (FILEMODE_READ | FILEMODE_APPEND))))
		Flags |= BYTESTREAM_TRUNCATE;
	if (_Mode & FILEMODE_NOARCHIVE)
		Flags |= BYTESTREAM_NORECORD;
	return Flags;
}

bool CStream_Disk::FileExists(CStr _Name, int)
{
	CStr Name = _Name.Ansi();
	return Name.Len() > 0 && MRTC_SystemInfo::OS_FileExists(Name.Str());
}

void CStream_Disk::Open(CStr _Name, int _Mode)
{
	OpenExt(_Name, _Mode, 0.0f, -1, -1);
}

void CStream_Disk::OpenExt(CStr _Name, int _Mode, float _Priority, int _NumCacheLines, int _CacheLineSize)
{
	CStr Name = _Name.Ansi();
	m_Mode = _Mode;
	if (!m_Stream.Create(Name, ByteStreamFlags(_Mode), _Priority, _NumCacheLines, _CacheLineSize))
	{
		// The byte stream leaves the system's cause of the failed open in errno.
		int Err = errno;
		throw CCExceptionFile(this, "Open", MRTC_LOCATION, Name.Str(), Err);
	}
	if (_Mode & FILEMODE_APPEND)
		m_Stream.SeekEnd(0);
	m_FileName = Name;
}

void CStream_Disk::Close()
{
	if (!m_Stream.Close())
		ThrowStreamError("Close");
}

uint32 CStream_Disk::Read(void* _pDest, uint32 _Size)
{
	if (!m_Stream.Good())
		ThrowStreamError("Read");
	m_Stream.Read(_pDest, int64(_Size));
	if (!m_Stream.Good())
		ThrowStreamError("Read");
	// The count is the full request, since a transfer that leaves the stream not good has raised
	// by now.
	return _Size;
}

void CStream_Disk::Write(const void* _pSrc, uint32 _Size)
{
	if (!m_Stream.Good())
		ThrowStreamError("Write");
	// The stored formats hold files of at most 2^31 - 1 bytes.
	if (m_Stream.Pos() + int64(_Size) > INT32_MAX)
		throw CCExceptionFile(this, "Write", MRTC_LOCATION, (m_FileName + ", File too large.").Str(), 0);
	// At position 2147483640 a write of 7 bytes gets here, while one of 8 has raised with nothing
	// written.
	m_Stream.Write(_pSrc, int64(_Size));
	if (!m_Stream.Good())
		ThrowStreamError("Write");
}

bool CStream_Disk::Read(CAsyncRequest* _pRequest)
{
	return m_Stream.Read(_pRequest);
}

bool CStream_Disk::Write(CAsyncRequest* _pRequest)
{
	return m_Stream.Write(_pRequest);
}

bool CStream_Disk::AsyncFlush()
{
	return m_Stream.AsyncFlush();
}

void CStream_Disk::Rename(const CStr&)
{
	ThrowError("Rename", "Not implemented.");
}

void CStream_Disk::Remove()
{
	ThrowError("Remove", "Not implemented.");
}

int64 CStream_Disk::Pos64()
{
	if (!m_Stream.Good())
		ThrowStreamError("Seek");
	int64 Pos = m_Stream.Pos();
	if (Pos < 0)
		ThrowStreamError("Seek");
	return Pos;
}

int32 CStream_Disk::Pos()
{
	int64 Pos = Pos64();
	if (Pos > INT32_MAX)
		throw CCExceptionFile(this, "Seek", MRTC_LOCATION, (m_FileName + ", Position beyond 2 GB.").Str(), 0);
	return int32(Pos);
}

int32 CStream_Disk::Length()
{
	int64 Len = m_Stream.Len();
	if (Len > INT32_MAX)
		throw CCExceptionFile(this, "Length", MRTC_LOCATION, (m_FileName + ", File larger than 2 GB.").Str(), 0);
	return int32(Len);
}

void CStream_Disk::Seek(int32 _Pos)
{
	// Flags are cleared only at end of file, so that a seek back from there is not taken for a
	// failure below; other error states stay for the Good test.
	if (m_Stream.EndOfFile())
		m_Stream.ClearFlags();
	m_Stream.SeekBeg(int64(_Pos));
	if (!m_Stream.Good() || m_Stream.Pos() < 0)
	{
		char Func[64];
		// The target becomes part of the reported function, such as "Seek (1200)".
		MRTC_snprintf(Func, sizeof(Func), "Seek (%d)", _Pos);
		ThrowStreamError(Func);
	}
}

void CStream_Disk::RelSeek(int32 _Delta)
{
	if (m_Stream.EndOfFile())
		m_Stream.ClearFlags();
	m_Stream.SeekCur(int64(_Delta));
	if (!m_Stream.Good() || m_Stream.Pos() < 0)
		ThrowStreamError("Seek");
}

void CStream_Disk::SeekToEnd()
{
	m_Stream.SeekEnd(0);
	if (!m_Stream.Good())
		ThrowStreamError("Seek");
}

bool CStream_Disk::EndOfFile()
{
	return m_Stream.EndOfFile();
}
