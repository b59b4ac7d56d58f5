// CStream_RAM: a file of the RAM disk. The stream keeps only the node of its file
// and its position; data address and size are read from the node at every use, so
// another stream growing or emptying the same file never leaves this one stale.
#include "MFile_Streams.h"

#include <cerrno>
#include <climits>

CStream_RAM::~CStream_RAM()
{
	Release();
}

void CStream_RAM::Release()
{
	if (m_pFile)
	{
		m_pFile->m_Element.m_nOpen--;
		m_pFile = nullptr;
	}
}

CRAMEntry& CStream_RAM::Entry(const char* _pFunction)
{
	if (!m_pFile)
		ThrowError(_pFunction, "Stream is not open.");
	return m_pFile->m_Element;
}

bool CStream_RAM::HasPrefix(const CStr& _Name)
{
	const char* p = _Name.Str();
	return strncmp(p, "RAM:", 4) == 0 || strncmp(p, "ram:", 4) == 0;
}

CStr CStream_RAM::ReduceName(const CStr& _Name)
{
	CStr Name = _Name.Ansi();
	if (!HasPrefix(Name))
		return Name;
	int Skip = (Name.Str()[4] == '\\') ? 5 : 4;
	return Name.DelLeft(Skip);
}

bool CStream_RAM::FileExists(CStr _Name, int _Mode)
{
	if (_Mode & FILEMODE_READ)
		return CRAMDisk::Get().Find(ReduceName(_Name)) != nullptr;
	return (_Mode & FILEMODE_WRITE) && HasPrefix(_Name.Ansi());
}

void CStream_RAM::Open(CStr _Name, int _Mode)
{
	CStr Reduced = ReduceName(_Name);
	CRAMDisk& Disk = CRAMDisk::Get();
	CRAMDisk::CNode* pNode;
	if (_Mode & (FILEMODE_READ | FILEMODE_APPEND))
	{
		pNode = Disk.Find(Reduced);
		if (!pNode)
			ThrowFileError("Open", _Name.Ansi().Str(), ENOENT);
	}
	else
		pNode = Disk.CreateFile(Reduced, 0);

	Release();
	m_Name = _Name.Ansi();
	m_Mode = _Mode;
	m_pFile = pNode;
	pNode->m_Element.m_nOpen++;
	if (_Mode & FILEMODE_APPEND)
	{
		m_Pos = pNode->m_Element.m_Size;
		m_bEOF = true;
	}
	else
	{
		m_Pos = 0;
		m_bEOF = (pNode->m_Element.m_Size == 0);
	}
}

void CStream_RAM::Close()
{
	if (m_pFile)
	{
		CRAMDisk::CNode* pNode = m_pFile;
		Release();
		// An empty file goes with its last stream; one open elsewhere stays.
		if (pNode->m_Element.m_Size == 0 && pNode->m_Element.m_nOpen == 0)
			CRAMDisk::Get().RemoveFile(pNode);
	}
	m_bEOF = true;
}

uint32 CStream_RAM::Read(void* _pDest, uint32 _Size)
{
	if (m_bEOF || !m_pFile || _Size == 0)
		return 0;
	CRAMEntry& File = m_pFile->m_Element;
	if (m_Pos >= File.m_Size)
	{
		m_bEOF = true;
		return 0;
	}
	uint32 k = uint32(File.m_Size - m_Pos);
	if (_Size < k)
		k = _Size;
	memcpy(_pDest, File.m_pData + m_Pos, k);
	m_Pos += int32(k);
	if (m_Pos >= File.m_Size)
		m_bEOF = true;
	return k;
}

void CStream_RAM::Write(const void* _pSrc, uint32 _Size)
{
	CRAMEntry& File = Entry("Write");
	if (_Size == 0)
		return;
	if (int64(m_Pos) + _Size > INT32_MAX)
		ThrowMemError("ExtendFileSpace");
	int32 OldSize = File.m_Size;
	int64 End = int64(m_Pos) + _Size;
	if (End > OldSize)
	{
		// Grows by exactly what is missing; a gap left by another stream's emptying of
		// the file is zero-filled.
		CRAMDisk::Get().ExtendFileSpace(m_pFile, int32(End - OldSize));
		if (m_Pos > OldSize)
			memset(File.m_pData + OldSize, 0, size_t(m_Pos - OldSize));
	}
	memcpy(File.m_pData + m_Pos, _pSrc, _Size);
	m_Pos += int32(_Size);
}

int32 CStream_RAM::Pos()
{
	return m_Pos;
}

int32 CStream_RAM::Length()
{
	return m_pFile ? m_pFile->m_Element.m_Size : 0;
}

void CStream_RAM::Seek(int32 _Pos)
{
	int32 Size = Length();
	if (_Pos < 0 || _Pos > Size)
	{
		CStr Msg = m_Name + ", Attempted to seek outside the file.";
		ThrowFileError("Seek", Msg.Str(), 0);
	}
	m_Pos = _Pos;
	m_bEOF = (_Pos == Size);
}

void CStream_RAM::RelSeek(int32 _Delta)
{
	int32 Size = Length();
	int64 Pos = int64(m_Pos) + _Delta;
	if (Pos < 0 || Pos > Size)
	{
		CStr Msg = m_Name + ", Attempted to seek outside the file.";
		ThrowFileError("RelSeek", Msg.Str(), 0);
	}
	m_Pos = int32(Pos);
	m_bEOF = (Pos == Size);
}

void CStream_RAM::SeekToEnd()
{
	m_Pos = Length();
	m_bEOF = true;
}

bool CStream_RAM::EndOfFile()
{
	return m_bEOF;
}
