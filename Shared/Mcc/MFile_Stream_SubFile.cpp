// CStream_SubFile: a window of another file handle, seen as a file of its own.
#include "MFile_Streams.h"
#include "MRTC_Misc.h"

// Shows a byte range of another file handle as a file that starts at 0. No position is kept here:
// it is the handle's own position minus m_Offset, so whoever else moves that handle moves this
// stream too. Plain reads and writes are cut to the window, while seeks are passed on to the
// handle. A window must be open before data or position calls, which otherwise raise through
// NeedFile.
CCFile* CStream_SubFile::NeedFile(const char* _pFunction)
{
	if (!m_spFile)
		ThrowError(_pFunction, "Stream is not opon");
	return m_spFile;
}

bool CStream_SubFile::FileExists(CStr, int)
{
	return false;
}

void CStream_SubFile::Open(CStr, int)
{
	ThrowError("Open", "Makes no sense!!");
}

void CStream_SubFile::OpenExt(CStr, int, float, int, int)
{
	ThrowError("Open", "Makes no sense!!");
}

void CStream_SubFile::Open(TPtr<CCFile> _spFile, int _Offset, int _Length)
{
	if (!_spFile)
		ThrowError("Open", "Stream is not opon");
	if (_Offset < 0 || _Length < 0)
	{
		CStr Msg("Invalid window (offset %d, length %d).", _Offset, _Length);
		ThrowError("Open", Msg.Str());
	}
	// Checked before anything changes: a refused window leaves the stream as it was.
	if (int64(_spFile->Length()) - _Offset < int64(_Length))
		ThrowError("Open", "The file can not contain the subfile");
	// Done before the members change, so a seek that raises leaves the old window in place.
	_spFile->Seek(_Offset);
	m_spFile = _spFile;
	m_Offset = _Offset;
	m_Len = _Length;
}

void CStream_SubFile::Close()
{
	m_spFile = nullptr;
}

// Bytes of a transfer of _Size at window position _Pos that lie inside the window.
static uint32 SubFile_Clamp(int64 _Pos, uint32 _Size, int32 _Len)
{
	// At position 90 of a 100-byte window, 30 bytes are cut to 10; a handle standing outside the
	// window gives 0.
	if (_Pos < 0 || _Pos >= _Len)
		return 0;
	int64 Rest = _Len - _Pos;
	return (int64(_Size) < Rest) ? _Size : uint32(Rest);
}

uint32 CStream_SubFile::Read(void* _pDest, uint32 _Size)
{
	CCFile* pFile = NeedFile("Read");
	uint32 n = SubFile_Clamp(int64(pFile->Pos()) - m_Offset, _Size, m_Len);
	if (n > 0)
		pFile->Read(_pDest, mint(n));
	if (int64(pFile->Pos()) - m_Offset > m_Len)
		MRTC_AssertReport("TNoto");
	return n;
}

void CStream_SubFile::Write(const void* _pSrc, uint32 _Size)
{
	CCFile* pFile = NeedFile("Write");
	// Bytes past the window's end are dropped without an error, as the window does not grow.
	uint32 n = SubFile_Clamp(int64(pFile->Pos()) - m_Offset, _Size, m_Len);
	if (n > 0)
		pFile->Write(_pSrc, mint(n));
}

bool CStream_SubFile::Read(CAsyncRequest* _pRequest)
{
	CCFile* pFile = NeedFile("Read");
	CAsyncRequest Copy = *_pRequest;
	// The offset goes into a copy, so the caller's m_Pos stays relative to the window; at offset
	// 1000, position 20 becomes 1020.
	Copy.m_Pos += m_Offset;
	bool bDone = pFile->Read(&Copy);
	_pRequest->m_BytesDone = Copy.m_BytesDone;
	return bDone;
}

bool CStream_SubFile::Write(CAsyncRequest* _pRequest)
{
	CCFile* pFile = NeedFile("Write");
	CAsyncRequest Copy = *_pRequest;
	Copy.m_Pos += m_Offset;
	bool bDone = pFile->Write(&Copy);
	_pRequest->m_BytesDone = Copy.m_BytesDone;
	return bDone;
}

int32 CStream_SubFile::Pos()
{
	return NeedFile("Pos")->Pos() - m_Offset;
}

int32 CStream_SubFile::Length()
{
	NeedFile("Length");
	return m_Len;
}

void CStream_SubFile::Seek(int32 _Pos)
{
	CCFile* pFile = NeedFile("Seek");
	int64 Pos = int64(m_Offset) + _Pos;
	if (Pos < 0 || Pos > INT32_MAX)
	{
		CStr Msg("Attempted to seek outside the file (%d).", _Pos);
		ThrowError("Seek", Msg.Str());
	}
	pFile->Seek(int32(Pos));
}

void CStream_SubFile::SeekToEnd()
{
	// The sum cannot overflow, because Open checked that the window ends within the handle's
	// 32-bit length.
	NeedFile("SeekToEnd")->Seek(m_Offset + m_Len);
}

void CStream_SubFile::RelSeek(int32 _Delta)
{
	NeedFile("RelSeek")->RelSeek(_Delta);
}

bool CStream_SubFile::EndOfFile()
{
	return int64(NeedFile("EndOfFile")->Pos()) >= int64(m_Offset) + m_Len;
}
