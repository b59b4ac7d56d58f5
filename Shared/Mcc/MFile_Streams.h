// The stream implementations behind CCFile: disk files on the cached byte-stream
// layer, memory files over a byte array or a caller's block, sub-file windows onto
// another file handle, and files of the in-memory "RAM:" volume.
#ifndef MFILE_STREAMS_H
#define MFILE_STREAMS_H

#include "MFile.h"
#include "MFile_StreamMgr.h"
#include "MDA_Tree.h"

// ---------------------------------------------------------------------------------
// CStream_Disk: an operating-system file through one CByteStream. Transfers that
// leave the byte stream not good raise CCExceptionFile under "Read"/"Write".
// ---------------------------------------------------------------------------------
class CStream_Disk : public CStream
{
	CStr m_FileName;
	CByteStream m_Stream;

	// Raises the file exception of _pFunction for this file with the current errno.
	[[noreturn]] void ThrowStreamError(const char* _pFunction);

public:
	CStream_Disk() {}

	// The byte-stream flags (BYTESTREAM_*) the open mode word _Mode turns into.
	static int ByteStreamFlags(int _Mode);

	bool FileExists(CStr _Name, int _Mode) override;
	void Open(CStr _Name, int _Mode) override;
	void OpenExt(CStr _Name, int _Mode, float _Priority, int _NumCacheLines, int _CacheLineSize) override;
	void Close() override;
	bool Read(CAsyncRequest* _pRequest) override;
	uint32 Read(void* _pDest, uint32 _Size) override;
	bool Write(CAsyncRequest* _pRequest) override;
	void Write(const void* _pSrc, uint32 _Size) override;
	bool AsyncFlush() override;
	void Rename(const CStr& _NewName) override;
	void Remove() override;
	int32 Pos() override;
	int32 Length() override;
	void Seek(int32 _Pos) override;
	void SeekToEnd() override;
	void RelSeek(int32 _Delta) override;
	bool EndOfFile() override;

	// 64-bit position and length of the open file.
	int64 Pos64();
	int64 Length64() { return m_Stream.Len(); }
	CByteStream& GetByteStream() { return m_Stream; }
};

// ---------------------------------------------------------------------------------
// CStream_Memory: a stream over a growable byte array (array mode) or over a fixed
// block of the caller (block mode). Reading past the end is silent (short read).
// ---------------------------------------------------------------------------------
class CStream_Memory : public CStream
{
	int32 m_Pos;
	int32 m_Len;
	int32 m_GrowSize;
	TList_Vector<uint8> m_lData; // array mode storage (shared with the caller's array)
	uint8* m_pBlock;             // block mode storage (the caller's), null in array mode
	int32 m_BlockCapacity;
	bool m_bBlockMode;

	uint8* StorageBase();

public:
	// Array mode, no data, mode 0, grow size 32768.
	CStream_Memory();
	// Block mode over _pBlock (_Length valid bytes, room for _Capacity; the caller
	// keeps the block alive). Mode read, write, binary; position 0.
	CStream_Memory(void* _pBlock, int _Length, int _Capacity);
	// Array mode over _lBytes (shared), opened for read and write.
	CStream_Memory(TList_Vector<uint8>& _lBytes, int _GrowSize);

	bool FileExists(CStr _Name, int _Mode) override;
	// Keeps the storage; position = length with FILEMODE_APPEND, else 0.
	void Open(CStr _Name, int _Mode) override;
	// Shares _lBytes's data block; position 0; length = the array's length.
	virtual void Open(TList_Vector<uint8>& _lBytes, int _Mode, int _GrowSize);
	// Array mode: trims the array to the stream's length.
	void Close() override;
	bool Read(CAsyncRequest* _pRequest) override;
	uint32 Read(void* _pDest, uint32 _Size) override;
	bool Write(CAsyncRequest* _pRequest) override;
	void Write(const void* _pSrc, uint32 _Size) override;
	int32 Pos() override;
	int32 Length() override;
	// Seeking past the length grows the storage; a negative position is refused.
	void Seek(int32 _Pos) override;
	void SeekToEnd() override;
	void RelSeek(int32 _Delta) override;
	bool EndOfFile() override;

	// The address of _Count bytes at _Offset, growing array storage as needed; null
	// when _Count is 0. Block mode: "Memory-file full." when they do not fit.
	uint8* GetWritePtr(int _Offset, int _Count);
};

// ---------------------------------------------------------------------------------
// CStream_SubFile: the window [offset, offset + length) of another file handle.
// ---------------------------------------------------------------------------------
class CStream_SubFile : public CStream
{
	TPtr<CCFile> m_spFile;
	int32 m_Offset;
	int32 m_Len;

	CCFile* NeedFile(const char* _pFunction);

public:
	CStream_SubFile() : m_Offset(0), m_Len(0) {}
	CStream_SubFile(TPtr<CCFile> _spFile, int _Offset, int _Length) : m_Offset(0), m_Len(0)
	{
		Open(_spFile, _Offset, _Length);
	}

	bool FileExists(CStr _Name, int _Mode) override;
	// Refused: "Makes no sense!!".
	void Open(CStr _Name, int _Mode) override;
	void OpenExt(CStr _Name, int _Mode, float _Priority, int _NumCacheLines, int _CacheLineSize) override;
	// Takes a reference to _spFile (not null) and seeks it to the window start. A
	// window the file cannot hold raises "The file can not contain the subfile" and
	// leaves the stream as it was.
	virtual void Open(TPtr<CCFile> _spFile, int _Offset, int _Length);
	// Releases the file.
	void Close() override;
	bool Read(CAsyncRequest* _pRequest) override;
	uint32 Read(void* _pDest, uint32 _Size) override;
	bool Write(CAsyncRequest* _pRequest) override;
	void Write(const void* _pSrc, uint32 _Size) override;
	int32 Pos() override;
	int32 Length() override;
	void Seek(int32 _Pos) override;
	void SeekToEnd() override;
	void RelSeek(int32 _Delta) override;
	bool EndOfFile() override;
};

// ---------------------------------------------------------------------------------
// The RAM disk: one process-wide set of named in-memory files.
// ---------------------------------------------------------------------------------
class CRAMEntry
{
public:
	CStr m_Name;
	uint8* m_pData; // memory manager block, null for an empty file
	int32 m_Size;
	int32 m_nOpen;  // RAM streams that have this file open

	CRAMEntry() : m_pData(nullptr), m_Size(0), m_nOpen(0) {}
};

// Byte-wise (unsigned, case-sensitive) order of RAM file names.
class CRAMEntryCompare
{
public:
	static int Compare(const CRAMEntry& _a, const CRAMEntry& _b) { return strcmp(_a.m_Name.Str(), _b.m_Name.Str()); }
	static int Compare(const CRAMEntry& _a, const char* _pKey) { return strcmp(_a.m_Name.Str(), _pKey); }
};

class CRAMDisk : public CReferenceCount
{
public:
	typedef TSearchTree<CRAMEntry, CRAMEntryCompare> CTree;
	typedef CTree::CNode CNode;

private:
	CTree m_Tree;
	CNode* m_pLastFound; // not owning

public:
	CRAMDisk() : m_pLastFound(nullptr) {}
	~CRAMDisk();

	// The process's RAM disk, made on first use, destroyed at program end.
	static CRAMDisk& Get();

	// The file named _Name (without the "RAM:" prefix) or null.
	CNode* Find(const CStr& _Name);
	// Creates the file, or replaces an existing file's contents, with _Size (>= 0)
	// uninitialised bytes. CCExceptionMemory under "CreateFile".
	CNode* CreateFile(const CStr& _Name, int32 _Size);
	// Grows the file by exactly _Count (>= 0) bytes, keeping its contents. Out of
	// memory or past 2^31 - 1 bytes: the file keeps its old block and size.
	void ExtendFileSpace(CNode* _pNode, int32 _Count);
	// Frees the file and removes it. A file that a stream has open is refused with
	// CCException "File is open.".
	void RemoveFile(CNode* _pNode);
	int GetNumFiles() const { return m_Tree.GetNumNodes(); }
};

// ---------------------------------------------------------------------------------
// CStream_RAM: one open file of the RAM disk. Data and size are always read from the
// RAM disk's record, so several streams on one file see each other's changes.
// ---------------------------------------------------------------------------------
class CStream_RAM : public CStream
{
	CRAMDisk::CNode* m_pFile; // not owning; holds one count of the file's m_nOpen
	int32 m_Pos;
	CStr m_Name;              // the name given to Open
	bool m_bEOF;

	void Release();
	CRAMEntry& Entry(const char* _pFunction);

public:
	CStream_RAM() : m_pFile(nullptr), m_Pos(0), m_bEOF(true) {}
	~CStream_RAM();

	// The RAM-disk name of _Name: without a leading "RAM:" or "ram:" (and a backslash
	// right after it); other names whole.
	static CStr ReduceName(const CStr& _Name);
	static bool HasPrefix(const CStr& _Name);

	using CStream::Read;
	using CStream::Write;
	bool FileExists(CStr _Name, int _Mode) override;
	void Open(CStr _Name, int _Mode) override;
	// Deletes the file when it is empty and no other stream has it open.
	void Close() override;
	uint32 Read(void* _pDest, uint32 _Size) override;
	void Write(const void* _pSrc, uint32 _Size) override;
	int32 Pos() override;
	int32 Length() override;
	void Seek(int32 _Pos) override;
	void SeekToEnd() override;
	void RelSeek(int32 _Delta) override;
	bool EndOfFile() override;
};

// ---------------------------------------------------------------------------------
// CStream_XDF: a recorded file served from the read-order archive in use (see
// MFile_XDF.h) while reads follow the recorded order closely; reads the archive does
// not hold come from the real disk file (the fallback stream), from then on for good.
// Never writes. Only the main thread sees the archive: elsewhere it reads from disk.
// ---------------------------------------------------------------------------------
class CStream_XDF : public CStream
{
	TPtr<CStream_Disk> m_spFallback; // the real disk file, null until needed
	CStr m_Name;                     // the full name the stream was opened with
	int64 m_Pos;
	fp32 m_Priority;
	int32 m_OpenMode;
	int32 m_iFile;                   // the file's record in the archive, -1 = none
	uint32 m_Serial;                 // the archive the record index belongs to

	// The archive in use when it is the one this stream was opened on, else null.
	CXDF* Archive();
	// The name relative to the archive's base path.
	static CStr RelativeName(CXDF* _pXDF, const CStr& _Name);

public:
	CStream_XDF();
	~CStream_XDF();

	// Non-virtual forms of the operations (the file handle calls these directly).
	bool INL_FileExists(CStr _Name, int _Mode);
	void INL_Open(CStr _Name, int _Mode);
	void INL_OpenExt(CStr _Name, int _Mode, float _Priority, int _NumCacheLines, int _CacheLineSize);
	void INL_Close();
	// Reads exactly _Size bytes into _pDest (room for _Size) or raises the disk
	// stream's read error.
	void INL_Read(void* _pDest, uint32 _Size);
	[[noreturn]] void INL_Write(const void* _pSrc, uint32 _Size);
	int32 INL_Pos();
	int32 INL_Length();
	// Positions outside 0 ... Length raise "Seek past end of file" / "Seek before
	// start of file" (the position keeps the new value).
	void INL_Seek(int32 _Pos);
	void INL_RelSeek(int32 _Delta);
	void INL_SeekToEnd();
	bool INL_EndOfFile();
	// Opens the disk file once (its open errors propagate).
	void INL_OpenFallbackFile();
	// Reads at the position from the disk file and advances the position.
	void Fallback_Read(void* _pDest, uint32 _Size);

	// True when the archive in use holds _Name and _Mode does not write.
	bool FileExists(CStr _Name, int _Mode) override { return INL_FileExists(_Name, _Mode); }
	void Open(CStr _Name, int _Mode) override { INL_Open(_Name, _Mode); }
	void OpenExt(CStr _Name, int _Mode, float _Priority, int _NumCacheLines, int _CacheLineSize) override
	{
		INL_OpenExt(_Name, _Mode, _Priority, _NumCacheLines, _CacheLineSize);
	}
	void Close() override { INL_Close(); }
	using CStream::Read;
	using CStream::Write;
	uint32 Read(void* _pDest, uint32 _Size) override
	{
		INL_Read(_pDest, _Size);
		return _Size;
	}
	void Write(const void* _pSrc, uint32 _Size) override { INL_Write(_pSrc, _Size); }
	int32 Pos() override { return INL_Pos(); }
	int32 Length() override { return INL_Length(); }
	void Seek(int32 _Pos) override { INL_Seek(_Pos); }
	void SeekToEnd() override { INL_SeekToEnd(); }
	void RelSeek(int32 _Delta) override { INL_RelSeek(_Delta); }
	bool EndOfFile() override { return INL_EndOfFile(); }

	// True once reads go to the disk file.
	bool IsFallingBack() const { return m_spFallback != nullptr; }
};

#endif
