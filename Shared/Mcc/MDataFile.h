// The tagged data file CDataFile: a tree of named entries, each with an optional block
// of data bytes and two 32-bit user words, stored in one file.
//
// Version 2 ("ULV DATAFILE2.0", 48-byte node records) is written, streamed (mode 2:
// data first, records at the end) or built in memory (mode 3: records first, then the
// data). Version 1 ("ULV DATAFILE1.0", 32-byte records each followed by its data) is
// read only. All integers in the file are 32-bit little-endian; offsets are absolute.
//
// Readers are safe on untrusted files: every record and data offset is checked against
// the file, no record is visited twice and version-1 nesting is bounded; a file that
// fails a check raises "Not a valid datafile. (name)".
#ifndef MDATAFILE_H
#define MDATAFILE_H

#include "Mrtc.h"
#include "MRTC_Str.h"
#include "MRTC_Exception.h"
#include "MDA_Vector.h"
#include "MComp.h"
#include "MFile.h"
#include "MFile_Streams.h"

#include <functional>

// ---------------------------------------------------------------------------------
// Version-1 node record, 32 bytes in the file.
// ---------------------------------------------------------------------------------
class CDataFileNode
{
public:
	enum
	{
		NAME_SIZE = 16,
		RECORD_SIZE = 32,
	};
	char m_Name[NAME_SIZE]; // zero-terminated in a valid file (checked by readers)
	int32 m_iNext;          // offset of the next sibling's record, 0 for the last
	int32 m_iChild;         // offset of the sub-directory's first record, 0 for none
	int32 m_Size;           // data bytes, which follow the record
	int32 m_UserData;

	CDataFileNode() { Clear(); }
	void Clear();
	// Field by field, little-endian. _pFile is not owned and not null.
	void Read(CCFile* _pFile);
	void Write(CCFile* _pFile) const;
	// True when the name field holds a terminating zero.
	bool NameTerminated() const;
};

// ---------------------------------------------------------------------------------
// Version-2 node record, 48 bytes in the file. A new record is all zero.
// ---------------------------------------------------------------------------------
class CDataFileNode2
{
public:
	enum
	{
		NAME_SIZE = 24,
		MAX_NAME_LEN = 23,
		RECORD_SIZE = 48,
	};
	char m_Name[NAME_SIZE]; // zero-terminated, zero-padded
	int32 m_iNext;          // offset of the next sibling's record, 0 for the last
	int32 m_iChild;         // offset of the "DIRECTORYHEADER" record of the sub-directory
	int32 m_iData;          // offset of the entry's data
	int32 m_Size;           // data bytes
	int32 m_UserData;
	int32 m_UserData2;

	CDataFileNode2() { Clear(); }
	void Clear();
	// Sets the name (at most 23 characters; longer text is cut) and zero-pads it.
	void SetName(const char* _pName);
	void Read(CCFile* _pFile);
	void Write(CCFile* _pFile) const;
	bool NameTerminated() const;
};

// ---------------------------------------------------------------------------------
// One node of the in-memory tree. The node owns its next sibling and its first child;
// the previous sibling and the parent are plain back pointers.
// ---------------------------------------------------------------------------------
class CDF_Node : public CReferenceCount
{
public:
	CDataFileNode2 m_Node;
	int32 m_RecordPos;       // offset the record was read from (reading), written to (writing)
	TPtr<CDF_Node> m_spNext;
	TPtr<CDF_Node> m_spChild; // the "DIRECTORYHEADER" node of the sub-directory
	CDF_Node* m_pPrev;
	CDF_Node* m_pParent;     // owner of the sub-directory this node is in; null at the top
	TList_Vector<uint8> m_lData; // entry bytes while writing in memory (mode 3)

	CDF_Node() : m_RecordPos(0), m_pPrev(nullptr), m_pParent(nullptr) {}
	// Releases the whole subtree and sibling chain without nesting destructor calls,
	// so neither long lists nor deep trees can exhaust the stack.
	~CDF_Node();
};

// ---------------------------------------------------------------------------------
// CDataFile
// ---------------------------------------------------------------------------------
class CDataFile : public CReferenceCount
{
public:
	enum
	{
		STACK_DEPTH = 16,     // levels of the position stack
		MAX_V1_NESTING = 32,  // sub-directory levels a version-1 reader follows
	};

private:
	class CLevel
	{
	public:
		bool m_bBeforeFirst;   // the next GetNext returns the current node itself
		int32 m_iCurrent;      // version 1: offset of the current record
		int32 m_liParents[MAX_V1_NESTING]; // version 1: records owning the open sub-directories
		int32 m_nNesting;      // version 1: entries used in m_liParents
		int32 m_UserData;
		int32 m_UserData2;
		int32 m_Size;
		int32 m_FilePos;       // file position saved by PushPosition
		CDF_Node* m_pNode;     // version 2 and writing: the current node (owned by the tree)

		CLevel() { Reset(); }
		void Reset();
	};

	int32 m_Version;     // 1 reading v1; 2 writing streamed; 3 reading v2 or writing in memory
	int32 m_HeaderPos;   // where the header record is (rewritten at Close in mode 2)
	int32 m_DataOffset;  // running data offset while writing mode 3 at Close
	bool m_bWriteMode;
	bool m_bReadMode;
	CStream_Memory m_EntryStream; // captures each entry's bytes in mode 3
	CDF_Node* m_pEntryNode;       // mode 3: the node whose array m_EntryStream fills, or null
	TPtr<CCFile> m_spTargetFile;  // mode 3: receives the data file at Close
	TPtr<CCFile> m_spFile;
	CLevel m_lLevels[STACK_DEPTH];
	int32 m_Depth;
	CDataFileNode m_Scratch;      // version-1 reading
	TPtr<CDF_Node> m_spRoot;
	CStr m_FileName;              // for error messages
	int32 m_FileLength;           // reading: length of the file

	CLevel& Level() { return m_lLevels[m_Depth]; }
	void NeedWrite(const char* _pFunction);
	void NeedRead(const char* _pFunction);
	[[noreturn]] void ThrowInvalid(const char* _pFunction);
	TPtr<CDF_Node> NewNode(const char* _pFunction);
	void StartReading();

	// Reading version 2: the whole tree, checked.
	void ReadTree(int32 _Pos);
	// Checks the magic of an opened handle at its start and reads its tree.
	void OpenFile(TPtr<CCFile> _spFile, const CStr& _Name);
	// Reading version 1: checks every record reachable from the header.
	void CheckV1Tree();
	void ReadV1Record(int32 _Offset);
	void SetLevelFromV1(CLevel& _Level);
	void SetLevelFromNode(CLevel& _Level, const CDF_Node* _pNode);

	// Writing
	static int32 CountNodes(const CDF_Node* _pNode);
	void WriteTree_r(CDF_Node* _pNode);
	void WriteData_r(CDF_Node* _pNode);
	void AssignDataOffset(CDF_Node* _pNode);
	void ReleaseAll();
	// Mode 3: trims the open entry's array and detaches the entry stream from it.
	void CloseEntryStream();

public:
	CDataFile();
	// Releases the tree and the files without writing anything: a data file being
	// written is incomplete unless Close was called.
	~CDataFile();
	CDataFile(const CDataFile&) = delete;
	CDataFile& operator=(const CDataFile&) = delete;

	// --- Writing ---
	// Creates the file _Name (write, binary, truncate) and starts writing version
	// _Version (2 streamed, 3 in memory). The compression arguments are not used.
	void Create(CStr _Name, int _Version = 3, ECompressTypes _CompressType = COMPRESSTYPE_NONE,
		ESettings _Settings = COMPRESSLEVEL_NORMAL);
	// Starts writing into _spFile (not null; the data file takes a reference and closes
	// it at Close) from its current position. Version 2 or 3, else "Invalid version.".
	void Create(TPtr<CCFile> _spFile, int _Version);
	// Starts a new entry after the current node; _Name is 1 to 23 characters.
	void BeginEntry(CStr _Name);
	// Ends the current entry with its size (the bytes written since BeginEntry) and
	// the two user words.
	void EndEntry(int32 _UserData, int32 _UserData2 = 0);
	// Starts a sub-directory under the current node (replacing one it had).
	void BeginSubDir();
	// Returns to the node owning the current sub-directory; "No parent." at the top.
	void EndSubDir();
	// Writing: completes the file. Then, in every state, releases the tree and closes
	// and releases the file handles.
	void Close();

	// The handle to write the current entry's bytes to, or to read them from (held by
	// the data file; valid until Close). "No file." when there is none. In mode 3 it
	// writes into the entry's buffer and refuses Pos: use GetEntryPos.
	TPtr<CCFile> GetFile();
	// Position inside the current entry.
	int32 GetEntryPos();

	// --- Reading ---
	// Opens a data file of either version by name.
	void Open(const char* _pName);
	// Opens a data file of either version held by an opened handle from its start (not
	// null; the data file takes a reference and closes it at Close).
	void OpenFileAtStart(TPtr<CCFile> _spFile);

	// Reads the version-2 tree whose header record starts at _Position of an opened
	// handle (not null; the data file takes a reference and closes it at Close).
	void Open(TPtr<CCFile> _spFile, int _Position);
	// Steps to the next node of the current list and returns its name (valid until the
	// next call); "" at the end of the list, where the current node stays.
	const char* GetNext();
	// Steps forward until a node named _pName (any letter case) is current; false when
	// the list ends first. "" or null returns true without moving.
	bool GetNext(const char* _pName);
	bool HasSubDir();
	// Descends into the current node's sub-directory; false (nothing changes) without one.
	bool GetSubDir();
	// Returns to the node owning the current sub-directory and positions the file at its
	// data, whose size and user words become current; false at the top level.
	bool GetParent();
	int32 GetEntrySize() { return Level().m_Size; }
	int32 GetUserData() { return Level().m_UserData; }
	int32 GetUserData2() { return Level().m_UserData2; }
	// Reads the current entry's data from the file's current position.
	TList_Vector<uint8> ReadEntry();
	// Offset of the current node's record in the file.
	uint32 GetEntryDataFileOffset();
	// Save and restore the directory position and the file position; at most 15
	// positions are saved ("Stack full.", "Stack empty.").
	void PushPosition();
	void PopPosition();
	// Not provided: "Not implemented." when reading, "Not in read-mode." otherwise.
	void GetDirectory(CStr _Path);

	int32 GetVersion() const { return m_Version; }

	// Writes a data file (version 3, no compression) through _Write into "NAME.tmp"
	// beside _pFileName and renames it over _pFileName, so a failed write leaves the file
	// that was there; the temporary file is removed on failure. What _Write throws goes
	// on; a failed rename throws "Unable to replace %s" from _pFunction.
	static void WriteReplacing(const char* _pFileName, const char* _pFunction,
		const std::function<void(CDataFile& _DFile)>& _Write);
};

typedef TPtr<CDataFile> spCDataFile;

#endif
