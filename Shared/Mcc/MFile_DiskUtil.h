// CDiskUtil: the engine's file-system helpers, all static.
//
// Folders (current folder, creating and deleting folders and trees), paths (full and
// relative), files (copy, rename, delete, times, existence across the RAM volume and
// the disk), whole-buffer compression of file contents, wrapping byte arrays into
// CCFile handles, and thin forwards to the byte-stream manager (search paths, the
// read-order archive switches and the corrupt-data mask).
//
// Paths are CStr values, narrowed to 8-bit text first (characters above 255 become
// "?"). Both "\" and "/" separate folders; a path that does not exist under its exact
// name is resolved one component at a time without regard to case. There are no drive
// letters: the only root is "/". Nothing here except ChangeDir changes the process's
// current folder. Names that begin with "RAM:" (exactly these upper-case letters) are
// files of the in-memory volume.
#ifndef MFILE_DISKUTIL_H
#define MFILE_DISKUTIL_H

#include "MFile.h"
#include "MDA_Vector.h"
#include "MComp.h"

class CDataFile;
class CCException;

// ---------------------------------------------------------------------------------
// CFileInfo: a file's size and times (32 bytes). Times are 64-bit file times in
// 100-nanosecond units since 1601-01-01 (UTC). The creation time is the last status
// change, which is all Linux keeps.
// ---------------------------------------------------------------------------------
class CFileInfo
{
public:
	uint64 m_Size;
	int64 m_TimeCreation;
	int64 m_TimeLastWrite;
	int64 m_TimeLastAccess;

	// Tolerance of AlmostEqual: 4 seconds (twice the 2-second stamps of the coarsest
	// file systems content travels through), so a copy whose time was rounded on
	// either side still counts as the same file.
	enum : int64 { ALMOSTEQUAL_TOLERANCE = 40000000 };

	CFileInfo() : m_Size(0), m_TimeCreation(0), m_TimeLastWrite(0), m_TimeLastAccess(0) {}

	// Same size and same last-write time (the other times are not compared).
	bool operator==(const CFileInfo& _Other) const
	{
		return m_Size == _Other.m_Size && m_TimeLastWrite == _Other.m_TimeLastWrite;
	}
	bool operator!=(const CFileInfo& _Other) const { return !(*this == _Other); }
	// Same size and last-write times at most ALMOSTEQUAL_TOLERANCE apart.
	bool AlmostEqual(const CFileInfo& _Other) const;
};

// ---------------------------------------------------------------------------------
// CDiskUtil
// ---------------------------------------------------------------------------------
class CDiskUtil
{
public:
	// ----- folders and drives -----

	// The current folder ("" when the system cannot tell).
	static CStr GetDir();
	// Makes _Path the current folder; true on success.
	static bool ChangeDir(CStr _Path);
	// Creates the folder _Parent + "/" + _Name; true on success.
	static bool MakeDir(CStr _Parent, CStr _Name);
	// Remove an empty folder (_Parent + "/" + _Name, or _Path); true on success.
	static bool RemoveDir(CStr _Parent, CStr _Name);
	static bool RemoveDir(CStr _Path);
	// The current drive: always "/", the single root.
	static CStr GetDrive();
	// False unless _Drive is exactly one character; true for "/" (which is always
	// current), false for anything else. Never changes the current folder.
	static bool ChangeDrive(CStr _Drive);
	// The drives: the single root "/".
	static TList_SortableVector<CStr> GetDrives();
	// Creates every missing folder of _Path (absolute, or relative to the current
	// folder); true on success, false when a component cannot be created or exists as
	// something other than a folder. Does not change the current folder.
	static bool CreatePath(CStr _Path);
	// Deletes the folder _Path with everything below it; true on success, false at
	// the first entry that cannot be deleted. Symbolic links are removed as links,
	// never followed; a _Path that is itself a link has only the link removed.
	static bool DelTree(CStr _Path);

	// ----- paths -----

	// True when _Path is absolute: it begins with a separator or has a device part
	// (CStrBase::GetDevice, e.g. "C:\" or "\\server\").
	static bool IsAbsolutePath(const CStr& _Path);
	// An absolute _Path unchanged; else _pBase + _Path when _pBase is not null (the
	// base is taken as it is: it must end with its separator); else the current
	// folder + "/" + _Path.
	static CStr GetFullPath(CStr _Path, const char* _pBase = nullptr);
	// _Path made full against _pBase (see GetFullPath); when it begins with the full
	// form of _pBase (letters compared without regard to case, "\" and "/" equal), the
	// rest after it; otherwise the full path. _pBase may be null (the current folder
	// is then the base).
	static CStr GetRelativePath(CStr _Path, const char* _pBase);

	// ----- files -----

	// Deletes a file. A "RAM:" name is removed from the RAM volume (false when it holds
	// no such file or a stream has it open); other names are unlinked (folders are not
	// removed). True on success.
	static bool DelFile(CStr _Path);
	// Renames (or moves) a file or folder, replacing an existing file at _New; true on
	// success.
	static bool RenameFile(CStr _Old, CStr _New);
	// True when the file exists: "RAM:" names ask only the RAM volume; other names ask
	// the disk. CCException "Out of memory." when a stream cannot be made.
	static bool FileExists(CStr _Path);
	// Copies _Source to _Dest (created or truncated) in chunks of at most _ChunkSize
	// bytes (callers pass 524288). False for a chunk size below 1, when source and
	// destination are the same file, or when any CCException happens on the way.
	static bool CpyFile(CStr _Source, CStr _Dest, int _ChunkSize);
	// The whole contents of the file opened with _Mode; the file layer's exceptions
	// pass on.
	static TList_Vector<uint8> ReadFileToArray(CStr _Path, int _Mode);
	// Size and times of a file. CCException under "CDiskUtil::GetFileTime":
	// "Unable to open file <path>" or "Failed to get file time <path>".
	static CFileInfo FileTimeGet(CStr _Path);
	// Sets the access and last-write times from _Info (the size and creation time are
	// not used; a read-only file is made writable first). CCException under
	// "CDiskUtil::SetFileTime": "Unable to open file <path>" or "Failed to set file
	// time <path>".
	static void FileTimeSet(CStr _Path, const CFileInfo& _Info);
	// A new handle opened on _Path with _Mode; the file layer's exceptions pass on.
	// CCException "Out of memory." under "CDiskUtil::CreateCCFile".
	static spCCFile CreateCCFile(CStr _Path, int _Mode);
	// A new handle over a memory stream on _lBytes (whose data block it shares) with
	// _Mode and a grow size of 32768. Same failure text.
	static spCCFile CreateCCFile(TList_Vector<uint8>& _lBytes, int _Mode);

	// ----- compression of whole contents -----

	// One compressed block of _lBytes made by the factory coder of _Type and _Level (no
	// header added, the type is not recorded). CCException "No compressor." for a type
	// without a factory coder, "Compress returned NULL." when the coder gives nothing.
	static TList_Vector<uint8> Compress(const TList_Vector<uint8>& _lBytes, ECompressTypes _Type, ESettings _Level);
	// Largest expanded size the decompression functions accept unless the caller
	// gives another limit: 256 MiB. A block is small, its claimed length is not: a
	// few hundred bytes can claim gigabytes and still be well formed.
	enum : uint32 { DECOMPRESS_LIMIT_DEFAULT = 256u << 20 };

	// The contents of one block: LZSS blocks (types 6 and 7, any level) and stored
	// blocks of every coder. Safe on untrusted input: a damaged or truncated block,
	// or one that claims more than _MaxLength bytes (at most INT_MAX), raises a
	// CCException naming the fault before the output is allocated. The block is
	// decoded straight into the returned array (the peak is the block plus the
	// result).
	static TList_Vector<uint8> Decompress(const TList_Vector<uint8>& _lBytes, uint32 _MaxLength = DECOMPRESS_LIMIT_DEFAULT);
	// Decompress, then a read-only memory handle (mode 5) over the result (which it
	// shares, not copies).
	static spCCFile DecompressToMemoryFile(const TList_Vector<uint8>& _lBytes, uint32 _MaxLength = DECOMPRESS_LIMIT_DEFAULT);
	// A data file opened on the expanded bytes of a compressed block (either version);
	// raises "Out of memory." under "CDiskUtil::DecompressDataFileEntry" when it cannot
	// be made, and the data file's and coder's errors for bad data.
	static TPtr<CDataFile> DecompressDataFile(const TList_Vector<uint8>& _lBytes, uint32 _MaxLength = DECOMPRESS_LIMIT_DEFAULT);

	// ----- the read-order archive switches -----
	// Forwards to the byte-stream manager (see MFile_XDF.h). On other threads than the
	// main thread the calls do nothing and the getters report "".

	// Ends the current recording (writing it) and records the reads of files under
	// _pBase to _pRecording (either may be null). Raises when it cannot be created.
	static void XDF_Record(const char* _pRecording, const char* _pBase);
	// Serves the files under _pBase from the archive _pArchive (either may be null).
	// Raises when the archive is missing or damaged; no archive is then in use.
	static void XDF_Use(const char* _pArchive, const char* _pBase);
	// Ends the recording (writing it) and the use of the archive.
	static void XDF_Stop();
	// The recording / archive names in force ("" for none) and their bases (the
	// recording's upper-cased).
	static CStr XDF_GetRecord();
	static CStr XDF_GetRecordBase();
	static CStr XDF_GetUse();
	static CStr XDF_GetUseBase();

	// ----- forwards to the byte-stream manager -----

	static void SearchPath_Add(CStr _Path);
	static void SearchPath_SetBase(CStr _Path);
	// The corrupt-data mask: OR bits in, clear bits, read it.
	static void AddCorrupt(int _Bits);
	// Records a caught exception as corrupt data: kind 2 for a CCExceptionFile, kind 1
	// for any other CCException.
	static void AddCorrupt(const CCException& _Ex);
	static void RemoveCorrupt(int _Bits);
	static int GetCorrupt();
};

#endif
