// The read-order archive: its recording (".XDL") and the archive itself (".XDF").
//
// While a recording runs, the byte-stream layer reports every file opened, every seek,
// every read end and every close; CXDF turns them into blocks (contiguous byte ranges
// of one file) in the order they were read. CompileFile packs exactly those ranges, in
// that order, into an archive that a later load reads from front to back through
// CStream_XDF.
//
// File format (recording and archive), all integers 32-bit signed little-endian, no
// signature:
//   N, name table (N bytes: names each followed by a zero byte),
//   F, F file records  {name offset, first block, last block, length},
//   B, B block records {next, file index, length, source offset, data offset},
//   archive only: the data of every block in block order.
// Names are relative to the base path of the recording. Everything read from a file is
// checked before use: a damaged or forged table raises a CCException naming the file
// and the fault.
#ifndef MFILE_XDF_H
#define MFILE_XDF_H

#include "MFile.h"
#include "MFile_Streams.h"
#include "MDA_Hash.h"
#include "MDA_ThinArray.h"

class CXDF
{
public:
	// One file of the tables (16 bytes stored).
	class CXDF_File
	{
	public:
		int32 m_iName;       // byte offset of the name in the name table
		int32 m_iFirstBlock; // -1 = none
		int32 m_iLastBlock;  // -1 = none
		int32 m_Length;      // the file's length (0 in a recording)
	};

	// One block: a contiguous range of one file (20 bytes stored).
	class CXDF_Block
	{
	public:
		int32 m_iNext;        // next block of the same file, -1 = last
		int32 m_iFile;
		int32 m_Length;       // at least 1
		int32 m_SourceOffset; // position of the first byte in the file
		int32 m_DataOffset;   // position of the data in the archive (0 in a recording)
	};

	enum
	{
		FILE_RECORD_SIZE = 16,
		BLOCK_RECORD_SIZE = 20,
		MAX_FILES = 32767, // the name hash indexes files with 16-bit ids
	};

	CStr m_Name;     // the recording or archive file name
	CStr m_BasePath; // upper-cased when recording
	CStream_Disk m_Stream;
	int32 m_iLastBlock;
	int32 m_iLastFile;
	int32 m_iCurrentFile;
	int32 m_iWorkBlock;
	int32 m_CurrentPos;
	bool m_bNewBlock;
	bool m_bRecording;
	uint32 m_Serial; // identifies this archive to the streams opened on it (0 = none)
	CStringHashConst m_NameHash;
	TThinArray<uint8> m_lNameTable;
	TThinArray<CXDF_Block> m_lBlocks;
	TThinArray<CXDF_File> m_lFiles;

	CXDF();
	// A recording still running writes its tables; errors are swallowed here (call
	// Record_Finish first to see them).
	~CXDF();
	CXDF(const CXDF&) = delete;
	CXDF& operator=(const CXDF&) = delete;

	// ----- recording -----
	// Starts a recording to the file _pRecording (created or emptied, its folder made)
	// of the files whose names begin with _pBasePath (any case; null = ""). Raises the
	// disk stream's error when the file cannot be created.
	void Record_Start(const char* _pRecording, const char* _pBasePath);
	// Writes the tables to the recording file and closes it; the object stops
	// recording. Nothing when not recording. Raises the file layer's errors.
	void Record_Finish();
	// The hooks of the byte-stream layer (main thread). Names may be null (= "").
	void Record_OpenFile(const char* _pName);
	void Record_CloseFile(const char* _pName);
	void Record_Seek(int64 _Pos);
	void Record_Read(int64 _EndPos);
	void Record_NewBlock();
	void Record_FinishBlock();

	// ----- tables -----
	// Index of _pName (case-insensitive), appended when new. Raises when the tables
	// are full (MAX_FILES).
	int GetFileCreate(const char* _pName);
	// Index of _pName (case-insensitive) or -1.
	int GetFile(const char* _pName) const;
	// The records (range-checked: "Index out of range. %d/%d"); valid until the
	// tables grow.
	CXDF_File* GetFile(int _iFile);
	CXDF_Block* GetBlock(int _iBlock);
	int GetFileLen(int _iFile) { return GetFile(_iFile)->m_Length; }
	// The name at byte offset _iName of the name table (range-checked).
	const char* GetFileName(int _iName);
	int GetNumFiles() const { return m_iLastFile + 1; }
	int GetNumBlocks() const { return m_iLastBlock + 1; }
	// The work block, or null when it is negative or past the last block.
	CXDF_Block* GetWorkBlock();
	int NextBlock() { return m_iWorkBlock + 1; }
	// Rebuilds the name hash from the file records.
	void CreateHash();

	// Reads the tables (not the block data) from _pFile (not null) and checks them:
	// counts against the bytes left in the file, name offsets, indices, block lengths
	// and each file's block chain. Safe on untrusted input.
	void Read(CCFile* _pFile);
	// Writes the tables (not the block data).
	void Write(CCFile* _pFile);
	// Checks the archive-only fields against an archive of _ArchiveLength bytes whose
	// tables end at _TablesEnd: every block's data lies inside the data part and
	// every block lies inside its file's length.
	void CheckArchive(int64 _TablesEnd, int64 _ArchiveLength);
	// The size of the stored tables in bytes.
	int64 GetTablesSize() const;

	// ----- use -----
	// Opens the archive _pArchive (read from disk, not recorded) for files under
	// _pBasePath (case unchanged; null = ""), reads and checks its tables; the work
	// block starts at 0. The stream stays open for the block data.
	void Open(const char* _pArchive, const char* _pBasePath);

	// Reads the recording _pRecording and writes the archive _pArchive: the tables,
	// then the data of every block in recorded order, read from _pBasePath + name.
	static void CompileFile(const char* _pRecording, const char* _pArchive, const char* _pBasePath);

private:
	[[noreturn]] void ThrowCorrupt(const char* _pFunction, const CStr& _Fault) const;
	void DropLastBlock();
};

#endif
