// CStream_Memory: a file in a growable byte array or in a caller's fixed block.
#include "MFile_Streams.h"

#include <climits>

// Reads and writes a file held in memory, either in an array that grows on demand or in a caller's
// block that cannot grow. Sequential calls move m_Pos, which stays between 0 and m_Len;
// request-based calls carry their own position and leave m_Pos alone. Whatever lengthens the file
// gets room from GetWritePtr first and raises m_Len afterwards. The array may therefore be longer
// than the file until Close trims it.
CStream_Memory::CStream_Memory()
	: m_Pos(0), m_Len(0), m_GrowSize(32768), m_pBlock(nullptr), m_BlockCapacity(0), m_bBlockMode(false)
{
}

CStream_Memory::CStream_Memory(void* _pBlock, int _Length, int _Capacity)
	: m_Pos(0), m_Len(_Length), m_GrowSize(32768), m_pBlock((uint8*)_pBlock), m_BlockCapacity(_Capacity), m_bBlockMode(true)
{
	if (_Length < 0 || _Capacity < 0 || _Length > _Capacity || (!_pBlock && _Capacity > 0))
	{
		m_pBlock = nullptr;
		m_Len = 0;
		m_BlockCapacity = 0;
		ThrowError("CStream_Memory", "Invalid memory block.");
	}
	m_Mode = FILEMODE_READ | FILEMODE_WRITE | FILEMODE_BINARY;
}

CStream_Memory::CStream_Memory(TList_Vector<uint8>& _lBytes, int _GrowSize)
	: m_Pos(0), m_Len(0), m_GrowSize(32768), m_pBlock(nullptr), m_BlockCapacity(0), m_bBlockMode(false)
{
	Open(_lBytes, FILEMODE_READ | FILEMODE_WRITE, _GrowSize);
}

uint8* CStream_Memory::StorageBase()
{
	return m_bBlockMode ? m_pBlock : m_lData.GetBasePtr();
}

bool CStream_Memory::FileExists(CStr, int)
{
	return false;
}

void CStream_Memory::Open(CStr, int _Mode)
{
	m_Mode = _Mode;
	m_Pos = (_Mode & FILEMODE_APPEND) ? m_Len : 0;
}

void CStream_Memory::Open(TList_Vector<uint8>& _lBytes, int _Mode, int _GrowSize)
{
	m_Mode = _Mode;
	m_GrowSize = _GrowSize > 0 ? _GrowSize : 1;
	m_Pos = 0;
	m_pBlock = nullptr;
	m_BlockCapacity = 0;
	m_bBlockMode = false;
	m_lData = _lBytes; // shares the caller's data block
	m_Len = m_lData.Len();
}

void CStream_Memory::Close()
{
	if (m_bBlockMode)
		return;
	if (m_lData.Len() == 0 && m_Len == 0)
		return;
	// Cuts off spare room: with the default grow size, 5 bytes written to an empty array make it
	// 32768 long, and this brings it back to 5.
	m_lData.SetLen(m_Len);
}

// Makes room only: m_Len is left to the caller, and the pointer holds no longer than until the
// array next changes size.
uint8* CStream_Memory::GetWritePtr(int _Offset, int _Count)
{
	if (_Count == 0)
		return nullptr;
	if (_Offset < 0 || _Count < 0)
		ThrowError("GetWritePtr", "Invalid position.");
	int64 End = int64(_Offset) + _Count;
	if (m_bBlockMode)
	{
		if (End > m_BlockCapacity)
			ThrowError("GetWritePtr", "Memory-file full.");
		return m_pBlock + _Offset;
	}
	if (End > INT32_MAX)
		ThrowError("GetWritePtr", "Memory-file full.");
	if (m_lData.Len() < End)
	{
		// Doubling keeps repeated small writes cheap. With the default grow size an empty array
		// goes to 32768 for a small write, to 65536 when that is full, or straight to 100000 if
		// that much is needed at once.
		int64 NewLen = int64(m_lData.Len()) * 2;
		if (NewLen < m_GrowSize)
			NewLen = m_GrowSize;
		if (NewLen < End)
			NewLen = End;
		if (NewLen > INT32_MAX)
			NewLen = INT32_MAX;
		m_lData.SetLen(int(NewLen));
	}
	return &m_lData[_Offset];
}

uint32 CStream_Memory::Read(void* _pDest, uint32 _Size)
{
	if (m_Pos >= m_Len || _Size == 0)
		return 0;
	uint32 k = uint32(m_Len - m_Pos);
	if (_Size < k)
		k = _Size;
	memcpy(_pDest, StorageBase() + m_Pos, k);
	m_Pos += int32(k);
	return k;
}

void CStream_Memory::Write(const void* _pSrc, uint32 _Size)
{
	if (_Size == 0)
		return;
	if (_Size > uint32(INT32_MAX) || int64(m_Pos) + _Size > INT32_MAX)
		ThrowError("Write", "Memory-file full.");
	// This may raise, so position and length change only after it, and a refused write leaves both
	// as they were.
	uint8* pDest = GetWritePtr(m_Pos, int(_Size));
	memcpy(pDest, _pSrc, _Size);
	m_Pos += int32(_Size);
	if (m_Pos > m_Len)
		m_Len = m_Pos;
}

// Bytes a request may move at its current offset, 0 at or past the length (or for
// offsets this stream cannot address).
static int32 Memory_RequestCount(const CAsyncRequest* _pRequest, int32 _Len)
{
	// Resumes after the bytes already done: position 100, size 50, 10 done and length 130 give
	// offset 110, and the 40 bytes left are cut to 20.
	int64 Offset = _pRequest->m_Pos + _pRequest->m_BytesDone;
	if (Offset < 0 || Offset >= _Len)
		return 0;
	int64 k = int64(_pRequest->m_Size) - _pRequest->m_BytesDone;
	if (k > _Len - Offset)
		k = _Len - Offset;
	return k > 0 ? int32(k) : 0;
}

bool CStream_Memory::Read(CAsyncRequest* _pRequest)
{
	int32 k = Memory_RequestCount(_pRequest, m_Len);
	if (k > 0)
	{
		memcpy((uint8*)_pRequest->m_pBuffer + _pRequest->m_BytesDone,
			StorageBase() + (_pRequest->m_Pos + _pRequest->m_BytesDone), k);
		_pRequest->m_BytesDone += k;
	}
	return _pRequest->Done();
}

bool CStream_Memory::Write(CAsyncRequest* _pRequest)
{
	int64 End = _pRequest->m_Pos + _pRequest->m_Size;
	if (_pRequest->m_Pos < 0 || End > INT32_MAX)
		ThrowError("Write", "Invalid request position.");
	if (End > m_Len)
	{
		// The storage must hold the new length before bytes are copied there.
		if (End > 0)
			GetWritePtr(0, int(End));
		m_Len = int32(End);
	}
	// Counted against the new length: 4 bytes written at position 10 of a 10-byte file would come
	// out as 0 against the old one.
	int32 k = Memory_RequestCount(_pRequest, m_Len);
	if (k > 0)
	{
		memcpy(StorageBase() + (_pRequest->m_Pos + _pRequest->m_BytesDone),
			(const uint8*)_pRequest->m_pBuffer + _pRequest->m_BytesDone, k);
		_pRequest->m_BytesDone += k;
	}
	return _pRequest->Done();
}

int32 CStream_Memory::Pos()
{
	if (m_Mode & FILEMODE_NOPOS)
		ThrowError("Pos", "Invalid operation.");
	return m_Pos;
}

int32 CStream_Memory::Length()
{
	return m_Len;
}

void CStream_Memory::Seek(int32 _Pos)
{
	if (_Pos < 0)
	{
		CStr Msg("Attempted to seek to a negative position (%d).", _Pos);
		ThrowError("Seek", Msg.Str());
	}
	if (_Pos > m_Len)
	{
		// GetWritePtr needs _Pos + 1 to fit in 31 bits; testing here reports the error under
		// "Seek".
		if (_Pos == INT32_MAX)
			ThrowError("Seek", "Memory-file full.");
		GetWritePtr(_Pos, 1);
		m_Len = _Pos;
	}
	m_Pos = _Pos;
}

void CStream_Memory::SeekToEnd()
{
	m_Pos = m_Len;
}

void CStream_Memory::RelSeek(int32 _Delta)
{
	int64 Pos = int64(m_Pos) + _Delta;
	if (Pos < 0 || Pos > INT32_MAX)
	{
		CStr Msg("Attempted to seek outside the memory file (%l).", Pos);
		ThrowError("RelSeek", Msg.Str());
	}
	// Seek does the growing, so +5 from position 10 in a 12-byte file makes it 15 bytes long.
	Seek(int32(Pos));
}

bool CStream_Memory::EndOfFile()
{
	// Equality is enough because m_Pos never passes m_Len.
	return m_Pos == m_Len;
}
