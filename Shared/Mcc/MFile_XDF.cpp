// CXDF: the read-order recording, the archive tables and the archive compiler.
#include "MFile_XDF.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Misc.h"
#include "MRTC_CallGraph.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <vector>

namespace
{
enum
{
	XDF_HASH_BUCKET_BITS = 8,
	XDF_HASH_CAPACITY = 256,
	XDF_GROW = 16,
	XDF_COPY_PIECE = 256,
	// Recording file: write, binary, truncate, never archived or recorded (150).
	XDF_MODE_RECORDING = FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE | FILEMODE_NOARCHIVE,
	// Archive in use and the compiler's inputs: read, binary, from disk, not recorded (133).
	XDF_MODE_READ = FILEMODE_READ | FILEMODE_BINARY | FILEMODE_NOARCHIVE,
	// The compiler's output (write, binary, truncate), kept out of any recording.
	XDF_MODE_ARCHIVE_OUT = FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE | FILEMODE_NOARCHIVE,
};

std::atomic<uint32> g_XDFSerial{0};

int32 ReadInt32(CCFile* _pFile)
{
	int32 Value = 0;
	_pFile->ReadLE(Value);
	return Value;
}
} // namespace

CXDF::CXDF()
	: m_iLastBlock(0), m_iLastFile(0), m_iCurrentFile(-1), m_iWorkBlock(-1), m_CurrentPos(0), m_bNewBlock(true),
	  m_bRecording(false), m_Serial(0)
{
	m_NameHash.Create(XDF_HASH_CAPACITY, false, XDF_HASH_BUCKET_BITS);
}

CXDF::~CXDF()
{
	try
	{
		Record_Finish();
	}
	catch (CCException&)
	{
		// A destructor cannot report; the recording file is left as far as it got.
	}
}

void CXDF::ThrowCorrupt(const char* _pFunction, const CStr& _Fault) const
{
	CStr Msg = m_Name.Len() ? m_Name + CStr(": ") : CStr("XDF tables: ");
	Msg += _Fault;
	ThrowError_static(_pFunction, Msg.Str());
}

// ---------------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------------
void CXDF::Record_Start(const char* _pRecording, const char* _pBasePath)
{
	MRTC_ProfileScope Scope("CXDF::Record_Start");
	m_bRecording = true;
	m_Name = CStr(_pRecording ? _pRecording : "");
	m_BasePath = CStr(_pBasePath ? _pBasePath : "");
	m_BasePath.MakeUpperCase();
	m_iLastBlock = -1;
	m_iLastFile = -1;
	m_iCurrentFile = -1;
	m_iWorkBlock = -1;
	m_CurrentPos = 0;
	m_bNewBlock = true;

	CStr Folder = m_Name.GetPath();
	if (Folder.Len())
	{
		try
		{
			CDiskUtil::CreatePath(Folder);
		}
		catch (CCException&)
		{
			// The open below reports a folder that could not be made.
		}
	}
	try
	{
		m_Stream.Open(m_Name, XDF_MODE_RECORDING);
	}
	catch (...)
	{
		m_bRecording = false;
		throw;
	}
}

void CXDF::Record_Finish()
{
	if (!m_bRecording)
		return;
	m_bRecording = false;
	Record_FinishBlock();
	CCFile File;
	File.Open(&m_Stream, FILEMODE_WRITE | FILEMODE_BINARY, false);
	Write(&File);
	m_Stream.Close();
}

void CXDF::Record_OpenFile(const char* _pName)
{
	CStr Name(_pName ? _pName : "");
	CStr Upper = Name.UpperCase();
	const int BaseLen = m_BasePath.Len();
	if (Upper.Len() < BaseLen || (BaseLen && memcmp(Upper.Str(), m_BasePath.Str(), size_t(BaseLen)) != 0))
		return;
	if (m_iCurrentFile >= 0)
	{
		MRTC_AssertReport("No good if we start opening files out of order");
		// The previous file's open block keeps the reads it got.
		Record_FinishBlock();
	}
	CStr Relative = Name.DelLeft(BaseLen);
	m_iCurrentFile = GetFileCreate(Relative.Str());
	m_CurrentPos = 0;
	m_bNewBlock = true;
}

void CXDF::Record_CloseFile(const char*)
{
	Record_FinishBlock();
	m_iCurrentFile = -1;
}

void CXDF::Record_Seek(int64 _Pos)
{
	Record_FinishBlock();
	m_CurrentPos = int32(_Pos);
	m_bNewBlock = true;
}

void CXDF::Record_Read(int64 _EndPos)
{
	if (m_iCurrentFile < 0)
		return;
	const int32 End = int32(_EndPos);
	if (m_bNewBlock)
	{
		// A read that delivered nothing (at the end of the file) opens no block.
		if (End <= m_CurrentPos)
			return;
		Record_NewBlock();
	}
	m_CurrentPos = End;
}

void CXDF::Record_NewBlock()
{
	if (m_lBlocks.Len() < m_iLastBlock + 2)
		m_lBlocks.SetLen(m_iLastBlock + XDF_GROW);
	const int n = ++m_iLastBlock;
	CXDF_Block& Block = m_lBlocks[n];
	Block.m_iNext = -1;
	Block.m_iFile = m_iCurrentFile;
	Block.m_Length = 0;
	Block.m_SourceOffset = m_CurrentPos;
	Block.m_DataOffset = 0;
	CXDF_File* pFile = GetFile(m_iCurrentFile);
	if (pFile->m_iFirstBlock < 0)
		pFile->m_iFirstBlock = n;
	else
		m_lBlocks[pFile->m_iLastBlock].m_iNext = n;
	pFile->m_iLastBlock = n;
	m_iWorkBlock = n;
	m_bNewBlock = false;
}

void CXDF::Record_FinishBlock()
{
	if (m_iWorkBlock < 0)
		return;
	CXDF_Block* pBlock = GetBlock(m_iWorkBlock);
	pBlock->m_Length = m_CurrentPos - pBlock->m_SourceOffset;
	if (pBlock->m_Length < 1)
	{
		MRTC_AssertReport("XDF block shorter than one byte");
		DropLastBlock();
	}
	m_iWorkBlock = -1;
}

// The work block of a recording is always the newest block: an empty one is taken out
// of the tables and out of its file's chain.
void CXDF::DropLastBlock()
{
	if (m_iWorkBlock != m_iLastBlock || m_iLastBlock < 0)
		return;
	const int iDrop = m_iLastBlock;
	CXDF_File* pFile = GetFile(m_lBlocks[iDrop].m_iFile);
	if (pFile->m_iFirstBlock == iDrop)
	{
		pFile->m_iFirstBlock = -1;
		pFile->m_iLastBlock = -1;
	}
	else
	{
		int i = pFile->m_iFirstBlock;
		for (int Steps = 0; i >= 0 && m_lBlocks[i].m_iNext != iDrop && Steps <= m_iLastBlock; Steps++)
			i = m_lBlocks[i].m_iNext;
		if (i >= 0 && m_lBlocks[i].m_iNext == iDrop)
		{
			m_lBlocks[i].m_iNext = -1;
			pFile->m_iLastBlock = i;
		}
	}
	m_iLastBlock--;
}

// ---------------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------------
int CXDF::GetFileCreate(const char* _pName)
{
	const char* pName = _pName ? _pName : "";
	int iFile = GetFile(pName);
	if (iFile >= 0)
		return iFile;
	if (m_iLastFile + 1 >= MAX_FILES)
		ThrowCorrupt("CXDF::GetFileCreate", CStr("Too many files (%d).", m_iLastFile + 1));
	if (m_lFiles.Len() < m_iLastFile + 2)
		m_lFiles.SetLen(m_iLastFile + XDF_GROW);

	const int OldSize = m_lNameTable.Len();
	const int NameLen = int(strlen(pName));
	if (int64(OldSize) + NameLen + 1 > INT32_MAX)
		ThrowCorrupt("CXDF::GetFileCreate", CStr("Name table too large."));
	m_lNameTable.SetLen(OldSize + NameLen + 1);
	memcpy(m_lNameTable.GetBasePtr() + OldSize, pName, size_t(NameLen) + 1);

	iFile = ++m_iLastFile;
	CXDF_File& File = m_lFiles[iFile];
	File.m_iName = OldSize;
	File.m_iFirstBlock = -1;
	File.m_iLastBlock = -1;
	File.m_Length = 0;
	CreateHash();
	return iFile;
}

int CXDF::GetFile(const char* _pName) const
{
	return m_NameHash.GetIndex(_pName ? _pName : "");
}

CXDF::CXDF_File* CXDF::GetFile(int _iFile)
{
	if (_iFile > m_iLastFile)
		CThinArrayData::ThrowIndex("CXDF::GetFile", _iFile, m_iLastFile + 1);
	return &m_lFiles[_iFile];
}

CXDF::CXDF_Block* CXDF::GetBlock(int _iBlock)
{
	if (_iBlock > m_iLastBlock)
		CThinArrayData::ThrowIndex("CXDF::GetBlock", _iBlock, m_iLastBlock + 1);
	return &m_lBlocks[_iBlock];
}

const char* CXDF::GetFileName(int _iName)
{
	return (const char*)&m_lNameTable[_iName];
}

CXDF::CXDF_Block* CXDF::GetWorkBlock()
{
	if (m_iWorkBlock < 0 || m_iWorkBlock > m_iLastBlock)
		return nullptr;
	return &m_lBlocks[m_iWorkBlock];
}

void CXDF::CreateHash()
{
	const int nFiles = m_iLastFile + 1;
	m_NameHash.Create(nFiles, false, XDF_HASH_BUCKET_BITS);
	for (int i = 0; i < nFiles; i++)
		m_NameHash.Insert(i, GetFileName(m_lFiles[i].m_iName));
}

int64 CXDF::GetTablesSize() const
{
	return 12 + int64(m_lNameTable.Len()) + int64(m_iLastFile + 1) * FILE_RECORD_SIZE +
		int64(m_iLastBlock + 1) * BLOCK_RECORD_SIZE;
}

void CXDF::Write(CCFile* _pFile)
{
	MRTC_ProfileScope Scope("CXDF::Write");
	const int nNames = m_lNameTable.Len();
	_pFile->WriteLE(int32(nNames));
	if (nNames)
		_pFile->Write(m_lNameTable.GetBasePtr(), mint(nNames));

	const int nFiles = m_iLastFile + 1;
	_pFile->WriteLE(int32(nFiles));
	for (int i = 0; i < nFiles; i++)
	{
		const CXDF_File& File = m_lFiles[i];
		int32 Fields[4] = {File.m_iName, File.m_iFirstBlock, File.m_iLastBlock, File.m_Length};
		_pFile->WriteLE(Fields, 4);
	}

	const int nBlocks = m_iLastBlock + 1;
	_pFile->WriteLE(int32(nBlocks));
	for (int i = 0; i < nBlocks; i++)
	{
		const CXDF_Block& Block = m_lBlocks[i];
		if (Block.m_Length < 1)
			MRTC_AssertReport("XDF block shorter than one byte");
		int32 Fields[5] = {Block.m_iNext, Block.m_iFile, Block.m_Length, Block.m_SourceOffset, Block.m_DataOffset};
		_pFile->WriteLE(Fields, 5);
	}
}

void CXDF::Read(CCFile* _pFile)
{
	MRTC_ProfileScope Scope("CXDF::Read");
	const char* pFunc = "CXDF::Read";
	if (!_pFile)
		ThrowError_static(pFunc, "No file given.");
	if (!m_Name.Len())
		m_Name = _pFile->GetFileName();

	// Every count is checked against the bytes the file still holds before anything
	// is allocated for it.
	auto NeedBytes = [&](int64 _Bytes, const char* _pWhat)
	{
		if (_Bytes > _pFile->RemainingBytes())
			ThrowCorrupt(pFunc, CStr("Truncated file: %s needs %l bytes, %l left.", _pWhat, _Bytes, _pFile->RemainingBytes()));
	};

	NeedBytes(4, "the name table size");
	const int32 nNames = ReadInt32(_pFile);
	if (nNames < 0)
		ThrowCorrupt(pFunc, CStr("Invalid name table size (%d).", nNames));
	NeedBytes(int64(nNames) + 4, "the name table");
	TThinArray<uint8> lNames;
	lNames.SetLen(nNames);
	if (nNames)
	{
		_pFile->Read(lNames.GetBasePtr(), mint(nNames));
		if (lNames[nNames - 1] != 0)
			ThrowCorrupt(pFunc, CStr("The name table does not end with a zero byte."));
	}

	const int32 nFiles = ReadInt32(_pFile);
	if (nFiles < 0 || nFiles > MAX_FILES)
		ThrowCorrupt(pFunc, CStr("Invalid file count (%d).", nFiles));
	NeedBytes(int64(nFiles) * FILE_RECORD_SIZE + 4, "the file records");
	TThinArray<CXDF_File> lFiles;
	lFiles.SetLen(nFiles);
	for (int i = 0; i < nFiles; i++)
	{
		int32 Fields[4];
		_pFile->ReadLE(Fields, 4);
		CXDF_File& File = lFiles[i];
		File.m_iName = Fields[0];
		File.m_iFirstBlock = Fields[1];
		File.m_iLastBlock = Fields[2];
		File.m_Length = Fields[3];
		if (File.m_iName < 0 || File.m_iName >= nNames)
			ThrowCorrupt(pFunc, CStr("File %d: name offset %d outside the name table (%d bytes).", i, File.m_iName, nNames));
		if (File.m_Length < 0)
			ThrowCorrupt(pFunc, CStr("File %d: invalid length %d.", i, File.m_Length));
	}

	const int32 nBlocks = ReadInt32(_pFile);
	if (nBlocks < 0)
		ThrowCorrupt(pFunc, CStr("Invalid block count (%d).", nBlocks));
	NeedBytes(int64(nBlocks) * BLOCK_RECORD_SIZE, "the block records");
	TThinArray<CXDF_Block> lBlocks;
	lBlocks.SetLen(nBlocks);
	for (int i = 0; i < nBlocks; i++)
	{
		int32 Fields[5];
		_pFile->ReadLE(Fields, 5);
		CXDF_Block& Block = lBlocks[i];
		Block.m_iNext = Fields[0];
		Block.m_iFile = Fields[1];
		Block.m_Length = Fields[2];
		Block.m_SourceOffset = Fields[3];
		Block.m_DataOffset = Fields[4];
		if (Block.m_iNext < -1 || Block.m_iNext >= nBlocks)
			ThrowCorrupt(pFunc, CStr("Block %d: next block %d out of range (%d blocks).", i, Block.m_iNext, nBlocks));
		if (Block.m_iFile < 0 || Block.m_iFile >= nFiles)
			ThrowCorrupt(pFunc, CStr("Block %d: file %d out of range (%d files).", i, Block.m_iFile, nFiles));
		if (Block.m_Length < 1)
			ThrowCorrupt(pFunc, CStr("Block %d: invalid length %d.", i, Block.m_Length));
		if (Block.m_SourceOffset < 0 || int64(Block.m_SourceOffset) + Block.m_Length > INT32_MAX)
			ThrowCorrupt(pFunc, CStr("Block %d: invalid source range %d + %d.", i, Block.m_SourceOffset, Block.m_Length));
	}

	// Each file's blocks form one chain from its first to its last block, and every
	// block lies on exactly one chain: the searches of the archive stream walk them.
	std::vector<uint8> lOnChain(size_t(nBlocks), 0);
	for (int f = 0; f < nFiles; f++)
	{
		const CXDF_File& File = lFiles[f];
		if ((File.m_iFirstBlock < 0) != (File.m_iLastBlock < 0) || File.m_iFirstBlock < -1 ||
			File.m_iFirstBlock >= nBlocks || File.m_iLastBlock < -1 || File.m_iLastBlock >= nBlocks)
			ThrowCorrupt(pFunc, CStr("File %d: invalid block chain ends %d, %d.", f, File.m_iFirstBlock, File.m_iLastBlock));
		int iPrev = -1;
		for (int i = File.m_iFirstBlock; i >= 0; i = lBlocks[i].m_iNext)
		{
			if (lOnChain[size_t(i)])
				ThrowCorrupt(pFunc, CStr("File %d: block %d is on a chain twice.", f, i));
			if (lBlocks[i].m_iFile != f)
				ThrowCorrupt(pFunc, CStr("File %d: its chain holds block %d of file %d.", f, i, lBlocks[i].m_iFile));
			lOnChain[size_t(i)] = 1;
			iPrev = i;
		}
		if (iPrev != File.m_iLastBlock)
			ThrowCorrupt(pFunc, CStr("File %d: its chain ends at block %d, not at its last block %d.", f, iPrev, File.m_iLastBlock));
	}
	for (int i = 0; i < nBlocks; i++)
		if (!lOnChain[size_t(i)])
			ThrowCorrupt(pFunc, CStr("Block %d is on no file's chain.", i));

	// The names must be distinct (without regard to case): a lookup finds one file.
	CStringHashConst Hash;
	Hash.Create(nFiles, false, XDF_HASH_BUCKET_BITS);
	for (int f = 0; f < nFiles; f++)
	{
		const char* pName = (const char*)lNames.GetBasePtr() + lFiles[f].m_iName;
		if (Hash.GetIndex(pName) >= 0)
			ThrowCorrupt(pFunc, CStr("File %d: its name is listed twice.", f));
		Hash.Insert(f, pName);
	}

	m_lNameTable = std::move(lNames);
	m_lFiles = std::move(lFiles);
	m_lBlocks = std::move(lBlocks);
	m_iLastFile = nFiles - 1;
	m_iLastBlock = nBlocks - 1;
	CreateHash();
}

void CXDF::CheckArchive(int64 _TablesEnd, int64 _ArchiveLength)
{
	const char* pFunc = "CXDF::Open";
	for (int i = 0; i <= m_iLastBlock; i++)
	{
		const CXDF_Block& Block = m_lBlocks[i];
		if (Block.m_DataOffset < _TablesEnd || int64(Block.m_DataOffset) + Block.m_Length > _ArchiveLength)
			ThrowCorrupt(pFunc, CStr("Block %d: data %d + %d outside the archive's data (%l to %l).", i, Block.m_DataOffset,
				Block.m_Length, _TablesEnd, _ArchiveLength));
		const CXDF_File& File = m_lFiles[Block.m_iFile];
		if (int64(Block.m_SourceOffset) + Block.m_Length > File.m_Length)
			ThrowCorrupt(pFunc, CStr("Block %d: source range %d + %d past the length %d of its file.", i, Block.m_SourceOffset,
				Block.m_Length, File.m_Length));
	}
}

// ---------------------------------------------------------------------------------
// Use and compiling
// ---------------------------------------------------------------------------------
void CXDF::Open(const char* _pArchive, const char* _pBasePath)
{
	MRTC_ProfileScope Scope("CXDF::Open");
	m_Name = CStr(_pArchive ? _pArchive : "");
	m_BasePath = CStr(_pBasePath ? _pBasePath : "");
	m_Stream.OpenExt(m_Name, XDF_MODE_READ, 0.0f, -1, -1);
	{
		CCFile File;
		File.Open(&m_Stream, XDF_MODE_READ, false);
		Read(&File);
		CheckArchive(File.Pos(), File.Length());
	}
	m_iWorkBlock = 0;
	m_Serial = ++g_XDFSerial;
	if (m_Serial == 0)
		m_Serial = ++g_XDFSerial;
}

void CXDF::CompileFile(const char* _pRecording, const char* _pArchive, const char* _pBasePath)
{
	MRTC_ProfileScope Scope("CXDF::CompileFile");
	const char* pBase = _pBasePath ? _pBasePath : "";
	CXDF XDF;

	// The recording's tables.
	{
		CCFile Recording;
		Recording.Open(CStr(_pRecording ? _pRecording : ""), XDF_MODE_READ);
		XDF.Read(&Recording);
		Recording.Close();
	}

	// The tables once, so that the block data starts right after them.
	CCFile Archive;
	Archive.Open(CStr(_pArchive ? _pArchive : ""), XDF_MODE_ARCHIVE_OUT);
	XDF.Write(&Archive);

	// The data of every block, in recorded order.
	uint8 Piece[XDF_COPY_PIECE];
	for (int e = 0; e <= XDF.m_iLastBlock; e++)
	{
		CXDF_Block* pBlock = XDF.GetBlock(e);
		pBlock->m_DataOffset = Archive.Pos();
		CXDF_File* pFile = XDF.GetFile(pBlock->m_iFile);
		CStr SourceName("%s%s", pBase, XDF.GetFileName(pFile->m_iName));

		CCFile Source;
		Source.Open(SourceName, XDF_MODE_READ);
		pFile->m_Length = Source.Length();
		if (int64(pBlock->m_SourceOffset) + pBlock->m_Length > pFile->m_Length)
		{
			CStr Msg("%s: the recorded range %d + %d is past the end of the file (%d bytes).", SourceName.Str(),
				pBlock->m_SourceOffset, pBlock->m_Length, pFile->m_Length);
			ThrowFileError_static("CXDF::CompileFile", Msg.Str(), 0);
		}
		Source.Seek(pBlock->m_SourceOffset);
		for (int Left = pBlock->m_Length; Left > 0;)
		{
			const int n = Left < XDF_COPY_PIECE ? Left : XDF_COPY_PIECE;
			Source.Read(Piece, mint(n));
			Archive.Write(Piece, mint(n));
			Left -= n;
		}
		Source.Close();
	}

	// The tables again, now with data offsets and file lengths.
	Archive.Seek(0);
	XDF.Write(&Archive);
	Archive.Close();
}
