// The tagged data file: writers for the streamed and in-memory arrangements of
// version 2, readers for versions 1 and 2 that check every record against the file.
#include "MDataFile.h"
#include "MRTC_CallGraph.h"
#include "MFile_DiskUtil.h"

#include <cstring>
#include <unordered_set>
#include <vector>

namespace
{
// Fifteen characters and the closing zero fill the 16 bytes, so the comparison in OpenFile covers
// the terminator too: a header name that merely starts with this text does not match.
const char s_MagicV1[16] = "ULV DATAFILE1.0";
const char s_MagicV2[16] = "ULV DATAFILE2.0";
const char* const s_pDirHeader = "DIRECTORYHEADER";
const int s_EntryMode = FILEMODE_READ | FILEMODE_WRITE | FILEMODE_NOPOS; // 38 with binary
const int s_EntryGrowSize = 32768;
} // namespace

// ---------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------
void CDataFileNode::Clear()
{
	// The whole array is cleared, not just its first byte, because Write puts all NAME_SIZE bytes
	// into the file.
	memset(m_Name, 0, sizeof(m_Name));
	m_iNext = 0;
	m_iChild = 0;
	m_Size = 0;
	m_UserData = 0;
}

// Fields have no tags in the file, so the order here must stay the same as in Write. A version-1
// record has no data offset: its data starts right behind the record, where this read leaves the
// file.
void CDataFileNode::Read(CCFile* _pFile)
{
	_pFile->Read(m_Name, mint(NAME_SIZE));
	_pFile->ReadLE(m_iNext);
	_pFile->ReadLE(m_iChild);
	_pFile->ReadLE(m_Size);
	_pFile->ReadLE(m_UserData);
}

void CDataFileNode::Write(CCFile* _pFile) const
{
	_pFile->Write(m_Name, mint(NAME_SIZE));
	_pFile->WriteLE(m_iNext);
	_pFile->WriteLE(m_iChild);
	_pFile->WriteLE(m_Size);
	_pFile->WriteLE(m_UserData);
}

// Names come straight from the file and are later used as C strings, so the readers call this
// before they hand out or compare a name.
bool CDataFileNode::NameTerminated() const
{
	return memchr(m_Name, 0, NAME_SIZE) != nullptr;
}

void CDataFileNode2::Clear()
{
	memset(m_Name, 0, sizeof(m_Name));
	m_iNext = 0;
	m_iChild = 0;
	m_iData = 0;
	m_Size = 0;
	m_UserData = 0;
	m_UserData2 = 0;
}

// Zeroing first does two jobs: the unused tail goes to the file as zeros, and the name stays
// terminated when strncpy copies MAX_NAME_LEN characters without adding a zero. Longer names are
// cut here without notice; BeginEntry refuses them beforehand.
void CDataFileNode2::SetName(const char* _pName)
{
	memset(m_Name, 0, sizeof(m_Name));
	if (_pName)
		strncpy(m_Name, _pName, MAX_NAME_LEN);
}

// Same contract as the version-1 record: the order must match Write. This record adds m_iData, the
// absolute file offset of the entry's data, and a second user word.
void CDataFileNode2::Read(CCFile* _pFile)
{
	_pFile->Read(m_Name, mint(NAME_SIZE));
	_pFile->ReadLE(m_iNext);
	_pFile->ReadLE(m_iChild);
	_pFile->ReadLE(m_iData);
	_pFile->ReadLE(m_Size);
	_pFile->ReadLE(m_UserData);
	_pFile->ReadLE(m_UserData2);
}

void CDataFileNode2::Write(CCFile* _pFile) const
{
	_pFile->Write(m_Name, mint(NAME_SIZE));
	_pFile->WriteLE(m_iNext);
	_pFile->WriteLE(m_iChild);
	_pFile->WriteLE(m_iData);
	_pFile->WriteLE(m_Size);
	_pFile->WriteLE(m_UserData);
	_pFile->WriteLE(m_UserData2);
}

bool CDataFileNode2::NameTerminated() const
{
	return memchr(m_Name, 0, NAME_SIZE) != nullptr;
}

// ---------------------------------------------------------------------------------
// CDF_Node
// ---------------------------------------------------------------------------------
CDF_Node::~CDF_Node()
{
	// Nodes are owned only by the tree. Every node still linked below this one is moved
	// onto one pending chain (through m_spNext) and unlinked before it is released, so
	// each release finds a node without links and no destructor nests another.
	TPtr<CDF_Node> spPending = m_spNext;
	m_spNext = nullptr;
	TPtr<CDF_Node> spChild = m_spChild;
	m_spChild = nullptr;
	if (spChild)
	{
		// Children go in front of the siblings: with children A, B and a next sibling C, the
		// pending chain becomes A, B, C.
		CDF_Node* pTail = spChild.Get();
		while (pTail->m_spNext)
			pTail = pTail->m_spNext.Get();
		pTail->m_spNext = spPending;
		spPending = spChild;
		spChild = nullptr;
	}
	while (spPending)
	{
		// This handle keeps the node alive while spPending moves on to its successor; the node is
		// released at the end of the pass, once both its links are empty.
		TPtr<CDF_Node> spNode = spPending;
		spPending = spNode->m_spNext;
		spNode->m_spNext = nullptr;
		TPtr<CDF_Node> spSub = spNode->m_spChild;
		spNode->m_spChild = nullptr;
		if (spSub)
		{
			// The walk covers just this child list, since the pending chain is attached after it.
			// Each node is therefore passed over once, and the total work grows linearly with the
			// tree.
			CDF_Node* pTail = spSub.Get();
			while (pTail->m_spNext)
				pTail = pTail->m_spNext.Get();
			pTail->m_spNext = spPending;
			spPending = spSub;
		}
	}
}

// ---------------------------------------------------------------------------------
// CDataFile: state
// ---------------------------------------------------------------------------------
void CDataFile::CLevel::Reset()
{
	m_bBeforeFirst = true;
	m_iCurrent = 0;
	memset(m_liParents, 0, sizeof(m_liParents));
	m_nNesting = 0;
	m_UserData = 0;
	m_UserData2 = 0;
	m_Size = 0;
	m_FilePos = 0;
	m_pNode = nullptr;
}

CDataFile::CDataFile()
	: m_Version(3), m_HeaderPos(0), m_DataOffset(0), m_bWriteMode(false), m_bReadMode(false), m_pEntryNode(nullptr),
	  m_Depth(0), m_FileLength(0)
{
}

CDataFile::~CDataFile()
{
	// Nothing is written: the tree and the handles are only released. The handle over
	// the entry stream goes before the stream itself (a member declared earlier).
	m_pEntryNode = nullptr;
	m_spRoot = nullptr;
	m_spFile = nullptr;
	m_spTargetFile = nullptr;
}

void CDataFile::NeedWrite(const char* _pFunction)
{
	if (!m_bWriteMode)
		ThrowError(_pFunction, "Not in write-mode.");
}

void CDataFile::NeedRead(const char* _pFunction)
{
	if (!m_bReadMode)
		ThrowError(_pFunction, "Not in read-mode.");
}

void CDataFile::ThrowInvalid(const char* _pFunction)
{
	CStr Msg("Not a valid datafile. (%s)", m_FileName.Str());
	ThrowError(_pFunction, Msg.Str());
}

TPtr<CDF_Node> CDataFile::NewNode(const char* _pFunction)
{
	CDF_Node* pNode = new CDF_Node;
	if (!pNode)
		ThrowMemError(_pFunction);
	return TPtr<CDF_Node>(pNode);
}

// Drops everything without writing, so a file being written that was not closed loses its tree.
// The levels are reset before the root goes because they hold plain pointers into the tree.
void CDataFile::ReleaseAll()
{
	m_pEntryNode = nullptr;
	for (int i = 0; i < STACK_DEPTH; i++)
		m_lLevels[i].Reset();
	m_Depth = 0;
	m_spRoot = nullptr;
	m_spFile = nullptr;
	m_spTargetFile = nullptr;
	m_bWriteMode = false;
	m_bReadMode = false;
}

// Ends the open entry's array, if there is one; a second call does nothing. The stream is opened
// again on a throwaway list because the handle made in Create still refers to it, and so that
// bytes written between entries do not land in the finished node.
void CDataFile::CloseEntryStream()
{
	if (!m_pEntryNode)
		return;
	m_EntryStream.Close(); // trims the node's array to the bytes written
	TList_Vector<uint8> lDiscard;
	m_EntryStream.Open(lDiscard, s_EntryMode, s_EntryGrowSize);
	m_pEntryNode = nullptr;
}

// ---------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------
void CDataFile::Create(CStr _Name, int _Version, ECompressTypes _CompressType, ESettings _Settings)
{
	MRTC_ProfileScope Scope("CDataFile::Create", "FILE");
	(void)_CompressType;
	(void)_Settings;
	// The version is checked before the file is truncated.
	if (_Version != 2 && _Version != 3)
		ThrowError("Create", "Invalid version.");
	CCFile* pFile = new CCFile;
	if (!pFile)
		ThrowMemError("Create");
	TPtr<CCFile> spFile(pFile);
	spFile->Open(_Name, FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
	Create(spFile, _Version);
}

// Starts a file in one of two arrangements. Version 2 streams entry data straight to the target
// and writes the records at Close; version 3 gathers each entry in memory and writes records, then
// data, at Close. Both carry the same magic. Arguments are checked before ReleaseAll, so a refused
// call leaves the current state as it was.
void CDataFile::Create(TPtr<CCFile> _spFile, int _Version)
{
	MRTC_ProfileScope Scope("CDataFile::Create", "FILE");
	if (_Version != 2 && _Version != 3)
		ThrowError("Create", "Invalid version.");
	if (!_spFile)
		ThrowError("Create", "No file.");
	ReleaseAll();
	m_Version = _Version;
	m_FileName = _spFile->GetFileName();
	m_DataOffset = 0;

	TPtr<CDF_Node> spRoot = NewNode("Create");
	spRoot->m_Node.SetName(s_MagicV2);
	if (_Version == 3)
	{
		CCFile* pEntryFile = new CCFile;
		if (!pEntryFile)
			ThrowMemError("Create");
		TPtr<CCFile> spEntryFile(pEntryFile);
		TList_Vector<uint8> lDiscard;
		m_EntryStream.Open(lDiscard, s_EntryMode, s_EntryGrowSize);
		spEntryFile->Open(&m_EntryStream, s_EntryMode, false);
		// Until Close the target is only held. m_spFile is the handle over the entry stream, so
		// callers that write through GetFile fill the current node's array.
		m_spTargetFile = _spFile;
		m_spFile = spEntryFile;
		m_HeaderPos = 0;
	}
	else
	{
		// The header need not be at offset 0: a tree can be appended to a file that already has
		// content, and Close returns to this position to fill in the link.
		m_HeaderPos = _spFile->Pos();
		spRoot->m_RecordPos = m_HeaderPos;
		spRoot->m_Node.Write(_spFile.Get()); // placeholder, rewritten at Close
		m_spFile = _spFile;
	}
	m_spRoot = spRoot;
	m_Depth = 0;
	CLevel& L = Level();
	L.Reset();
	L.m_iCurrent = -1;
	L.m_pNode = m_spRoot.Get();
	m_bWriteMode = true;
	m_bReadMode = false;
}

// Adds a sibling after the level's current node and makes it current. Name checks come before any
// change to the tree, so a refused name leaves the previous entry open.
void CDataFile::BeginEntry(CStr _Name)
{
	NeedWrite("BeginEntry");
	CStr Name = _Name.Ansi();
	int Len = Name.Len();
	if (Len == 0)
		ThrowError("BeginEntry", "Empty node name not allowed.");
	if (Len > CDataFileNode2::MAX_NAME_LEN)
	{
		CStr Msg("Invalid entry name: %s", Name.Str());
		ThrowError("BeginEntry", Msg.Str());
	}
	TPtr<CDF_Node> spNode = NewNode("BeginEntry");
	spNode->m_Node.SetName(Name.Str());
	CloseEntryStream();
	if (m_Version == 2)
		spNode->m_Node.m_iData = m_spFile->Pos();
	else
	{
		spNode->m_lData.Init();
		m_EntryStream.Open(spNode->m_lData, s_EntryMode, s_EntryGrowSize);
		m_pEntryNode = spNode.Get();
	}
	CDF_Node* pCurrent = Level().m_pNode;
	spNode->m_pPrev = pCurrent;
	// All nodes of one directory share the parent of its header node, which is how EndSubDir gets
	// back from whichever entry is current. After entry A, BeginSubDir makes header H with parent
	// A, and entry B then follows H with parent A too.
	spNode->m_pParent = pCurrent->m_pParent;
	pCurrent->m_spNext = spNode;
	Level().m_pNode = spNode.Get();
}

void CDataFile::EndEntry(int32 _UserData, int32 _UserData2)
{
	NeedWrite("EndEntry");
	CDF_Node* pNode = Level().m_pNode;
	if (m_Version == 2)
	{
		// The size is the distance the file has moved since BeginEntry: data begun at 48 with the
		// file now at 60 gives 12. Data of entries nested in between is counted as well, as it
		// went to the same stream.
		int64 Size = int64(m_spFile->Pos()) - pNode->m_Node.m_iData;
		pNode->m_Node.m_Size = Size > 0 ? int32(Size) : 0;
	}
	else
	{
		// The node's array holds exactly the bytes written to it once the stream is
		// closed; an entry whose stream was closed earlier keeps what it got then.
		CloseEntryStream();
		pNode->m_Node.m_Size = pNode->m_lData.Len();
	}
	pNode->m_Node.m_UserData = _UserData;
	pNode->m_Node.m_UserData2 = _UserData2;
}

// The child list starts with a header node that carries no data; the entries of the directory
// follow it as siblings. GetSubDir relies on that first node when it steps into a directory.
void CDataFile::BeginSubDir()
{
	NeedWrite("BeginSubDir");
	TPtr<CDF_Node> spNode = NewNode("BeginSubDir");
	spNode->m_Node.SetName(s_pDirHeader);
	CloseEntryStream();
	CDF_Node* pCurrent = Level().m_pNode;
	spNode->m_pParent = pCurrent;
	pCurrent->m_spChild = spNode;
	Level().m_pNode = spNode.Get();
}

// Makes the entry that owns the directory current again, so the next BeginEntry becomes that
// entry's sibling and EndEntry can still complete it.
void CDataFile::EndSubDir()
{
	NeedWrite("EndSubDir");
	CDF_Node* pParent = Level().m_pNode->m_pParent;
	if (!pParent)
		ThrowError("EndSubDir", "No parent.");
	Level().m_pNode = pParent;
}

// Counts a node, its later siblings and everything below them. Close uses the number to place the
// data behind the records, so this must visit exactly the nodes WriteTree_r writes. Siblings are
// looped over; recursion goes only as deep as the directories.
int32 CDataFile::CountNodes(const CDF_Node* _pNode)
{
	int64 n = 0;
	for (const CDF_Node* p = _pNode; p; p = p->m_spNext.Get())
	{
		n++;
		if (p->m_spChild)
			n += CountNodes(p->m_spChild.Get());
		if (n > INT32_MAX)
			ThrowError_static("CDataFile::Close", "Data file too large.");
	}
	return int32(n);
}

// Hands out data ranges one after another in the order the records are written. With m_DataOffset
// at 144, entries of 10 and 5 bytes get 144 and 154, and the next free offset is 159. The sum is
// made in 64 bits so the limit check sees the true value.
void CDataFile::AssignDataOffset(CDF_Node* _pNode)
{
	int64 Next = int64(m_DataOffset) + _pNode->m_Node.m_Size;
	if (Next > INT32_MAX)
		ThrowError("Close", "Data file too large.");
	_pNode->m_Node.m_iData = m_DataOffset;
	m_DataOffset = int32(Next);
}

void CDataFile::WriteTree_r(CDF_Node* _pNode)
{
	CCFile* pFile = m_spFile.Get();
	for (CDF_Node* p = _pNode; p; p = p->m_spNext.Get())
	{
		int32 RecordPos = pFile->Pos();
		p->m_RecordPos = RecordPos;
		if (m_Version == 3)
			AssignDataOffset(p);
		// This first write only reserves the record's place, since its links are not known yet.
		// The child subtree is written next, and the position after it becomes m_iNext. For a
		// childless first record at 0, m_iNext is 48.
		p->m_Node.Write(pFile);
		if (p->m_spChild)
		{
			p->m_Node.m_iChild = pFile->Pos();
			WriteTree_r(p->m_spChild.Get());
		}
		if (p->m_spNext)
			p->m_Node.m_iNext = pFile->Pos();
		// The record is written again with its links filled in, then the file returns to the end
		// so that the next sibling lands where m_iNext points.
		int32 End = pFile->Pos();
		pFile->Seek(RecordPos);
		p->m_Node.Write(pFile);
		pFile->Seek(End);
	}
}

// Runs after WriteTree_r, which gave each node its offset. It seeks for every block and so does
// not depend on visiting order; nodes without data are skipped.
void CDataFile::WriteData_r(CDF_Node* _pNode)
{
	CCFile* pFile = m_spFile.Get();
	for (CDF_Node* p = _pNode; p; p = p->m_spNext.Get())
	{
		int32 Size = p->m_Node.m_Size;
		if (Size > 0)
		{
			if (p->m_lData.Len() < Size)
				ThrowError("Close", "Entry data missing.");
			pFile->Seek(p->m_Node.m_iData);
			pFile->Write(p->m_lData.GetBasePtr(), mint(Size));
		}
		if (p->m_spChild)
			WriteData_r(p->m_spChild.Get());
	}
}

// Finishes a file being written, or just ends reading, then closes the file, including one the
// caller passed in. If writing throws, the state is not cleared here; the destructor or the next
// Create or Open releases it.
void CDataFile::Close()
{
	MRTC_ProfileScope Scope("CDataFile::Close", "FILE");
	if (m_bWriteMode)
	{
		if (m_Version == 2)
		{
			CCFile* pFile = m_spFile.Get();
			// The records start where the entry data ended. They must be written before the
			// header, whose m_iNext leads to them; with no entries the placeholder from Create
			// already serves as the header.
			int32 P = pFile->Pos();
			CDF_Node* pRoot = m_spRoot.Get();
			if (pRoot->m_spNext)
			{
				WriteTree_r(pRoot->m_spNext.Get());
				int32 End = pFile->Pos();
				pFile->Seek(m_HeaderPos);
				pRoot->m_Node.m_iNext = P;
				pRoot->m_Node.Write(pFile);
				pFile->Seek(End);
			}
		}
		else if (m_Version == 3)
		{
			CloseEntryStream();
			// WriteTree_r and WriteData_r write through m_spFile, so the target has to take the
			// place of the entry stream's handle first.
			m_spFile = m_spTargetFile;
			m_spTargetFile = nullptr;
			// Offsets are absolute: a tree written at a later position of the target
			// file has its data after its own records there.
			int64 Start = m_spFile->Pos();
			// Data begins right behind the last record. A root and two entries written at position
			// 0 make 3 * 48 = 144, the first data offset.
			int64 First = Start + int64(CountNodes(m_spRoot.Get())) * CDataFileNode2::RECORD_SIZE;
			if (First > INT32_MAX)
				ThrowError("Close", "Data file too large.");
			m_DataOffset = int32(First);
			WriteTree_r(m_spRoot.Get());
			WriteData_r(m_spRoot.Get());
		}
		else
			ThrowError("Close", "Invalid version.");
	}

	// The local handle keeps the file while the members are cleared, so the object is already
	// empty should closing the file throw.
	TPtr<CCFile> spFile = m_spFile;
	m_pEntryNode = nullptr;
	m_spRoot = nullptr;
	m_spFile = nullptr;
	m_spTargetFile = nullptr;
	m_bWriteMode = false;
	m_bReadMode = false;
	m_Depth = 0;
	for (int i = 0; i < STACK_DEPTH; i++)
		m_lLevels[i].Reset();
	if (spFile && spFile->GetStream())
		spFile->Close();
}

TPtr<CCFile> CDataFile::GetFile()
{
	if (!m_spFile)
		ThrowError("GetFile", "No file.");
	return m_spFile;
}

// Position within the current entry. While writing version 3 it is the stream's length, or 0
// between entries; otherwise it is the file position less the start of the entry's data, which in
// version 1 lies RECORD_SIZE bytes after the record.
int32 CDataFile::GetEntryPos()
{
	if (m_bWriteMode && m_Version == 3)
		return m_pEntryNode ? m_EntryStream.Length() : 0;
	if (!m_spFile)
		ThrowError("GetEntryPos", "No file.");
	int32 Pos = m_spFile->Pos();
	if (m_bReadMode && m_Version == 1)
		return Pos - (Level().m_iCurrent + CDataFileNode::RECORD_SIZE);
	const CDF_Node* pNode = Level().m_pNode;
	return pNode ? Pos - pNode->m_Node.m_iData : Pos;
}

// ---------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------
void CDataFile::StartReading()
{
	m_Depth = 0;
	for (int i = 0; i < STACK_DEPTH; i++)
		m_lLevels[i].Reset();
	m_bReadMode = true;
	m_bWriteMode = false;
	CLevel& L = Level();
	L.m_bBeforeFirst = true;
	L.m_iCurrent = m_HeaderPos;
	L.m_nNesting = 0;
	L.m_pNode = m_spRoot.Get();
	m_spFile->Seek(m_HeaderPos);
}

void CDataFile::Open(const char* _pName)
{
	MRTC_ProfileScope Scope("CDataFile::Open", "FILE");
	ReleaseAll();
	CStr Name(_pName ? _pName : "");
	CCFile* pFile = new CCFile;
	if (!pFile)
		ThrowMemError("Open");
	TPtr<CCFile> spFile(pFile);
	spFile->Open(Name, FILEMODE_READ | FILEMODE_BINARY);
	OpenFile(spFile, Name);
}

void CDataFile::OpenFileAtStart(TPtr<CCFile> _spFile)
{
	MRTC_ProfileScope Scope("CDataFile::Open", "FILE");
	if (!_spFile)
		ThrowError("Open", "No file.");
	ReleaseAll();
	_spFile->Seek(0);
	OpenFile(_spFile, _spFile->GetFileName());
}

void CDataFile::OpenFile(TPtr<CCFile> _spFile, const CStr& _Name)
{
	TPtr<CCFile> spFile = _spFile;
	m_FileName = _Name;
	m_spFile = spFile;
	try
	{
		m_FileLength = spFile->Length();
		m_HeaderPos = 0;
		// This is enough for the magic and the words read below; a version-2 header needs a longer
		// record, which ReadTree checks for itself.
		if (m_FileLength < CDataFileNode::RECORD_SIZE)
			ThrowInvalid("Open");
		char Magic[16];
		int32 Words[4];
		spFile->Read(Magic, mint(sizeof(Magic)));
		spFile->ReadLE(Words, 4);
		if (memcmp(Magic, s_MagicV1, sizeof(Magic)) == 0)
		{
			m_Version = 1;
			CheckV1Tree();
		}
		else if (memcmp(Magic, s_MagicV2, sizeof(Magic)) == 0)
		{
			// Both written arrangements are read alike, since each record holds the absolute
			// offset of its data.
			m_Version = 3;
			ReadTree(0);
		}
		else
			ThrowInvalid("Open");
		StartReading();
	}
	catch (...)
	{
		// A failed open leaves nothing half built: the partial tree and the file handle go before
		// the error is passed on.
		ReleaseAll();
		throw;
	}
}

// Reads a tree whose header record is at _Position inside a larger file. The record there is taken
// as a version-2 header without comparing the magic; offsets inside the tree still count from the
// start of the file.
void CDataFile::Open(TPtr<CCFile> _spFile, int _Position)
{
	MRTC_ProfileScope Scope("CDataFile::Open", "FILE");
	if (!_spFile)
		ThrowError("Open", "No file.");
	ReleaseAll();
	m_FileName = _spFile->GetFileName();
	m_spFile = _spFile;
	try
	{
		m_FileLength = _spFile->Length();
		m_HeaderPos = _Position;
		m_Version = 3;
		ReadTree(_Position);
		StartReading();
	}
	catch (...)
	{
		ReleaseAll();
		throw;
	}
}

void CDataFile::ReadTree(int32 _Pos)
{
	MRTC_ProfileScope Scope("CDataFile::ReadTree_r", "FILE");
	// The tree is read with an explicit work list rather than by recursion, so a deep
	// tree in a hostile file cannot exhaust the stack. Each record must lie inside the
	// file and be met only once (which rules out cycles), and a valid file holds at
	// most one record per 48 bytes, which bounds the memory a file can make us use.
	const int64 Length = m_FileLength;
	const int64 MaxNodes = Length / CDataFileNode2::RECORD_SIZE;
	std::unordered_set<int32> lVisited;
	CCFile* pFile = m_spFile.Get();

	struct SWork
	{
		CDF_Node* m_pNode;
		int32 m_Offset;
	};
	std::vector<SWork> lWork;

	m_spRoot = NewNode("ReadTree_r");
	lWork.push_back(SWork{m_spRoot.Get(), _Pos});
	while (!lWork.empty())
	{
		// Copied out before the pop because later pushes may move the vector's storage. The node
		// it points to stays put, as the tree owns it.
		SWork Work = lWork.back();
		lWork.pop_back();
		int32 Offset = Work.m_Offset;
		if (Offset < 0 || int64(Offset) + CDataFileNode2::RECORD_SIZE > Length)
			ThrowInvalid("Open");
		// The set stops two links to the same offset, but not records that overlap at different
		// offsets; the count stops those. A file of 4800 bytes may yield at most 100 nodes.
		if (!lVisited.insert(Offset).second || int64(lVisited.size()) > MaxNodes)
			ThrowInvalid("Open");

		CDF_Node* pNode = Work.m_pNode;
		pFile->Seek(Offset);
		pNode->m_RecordPos = Offset;
		pNode->m_Node.Read(pFile);
		const CDataFileNode2& R = pNode->m_Node;
		if (!R.NameTerminated())
			ThrowInvalid("Open");
		// Summed in 64 bits so that two large values cannot wrap round. In a file of 1000 bytes,
		// 20 bytes of data at 990 end at 1010 and are refused, while empty data at 1000 passes.
		if (R.m_iData < 0 || R.m_Size < 0 || int64(R.m_iData) + R.m_Size > Length)
			ThrowInvalid("Open");

		// Zero means no link. The node is made and linked now, while its record is read and
		// checked when its work item comes up; the child is pushed last and so is handled first.
		if (R.m_iNext != 0)
		{
			TPtr<CDF_Node> spNext = NewNode("ReadTree_r");
			spNext->m_pPrev = pNode;
			spNext->m_pParent = pNode->m_pParent;
			pNode->m_spNext = spNext;
			lWork.push_back(SWork{spNext.Get(), R.m_iNext});
		}
		if (R.m_iChild != 0)
		{
			TPtr<CDF_Node> spChild = NewNode("ReadTree_r");
			spChild->m_pParent = pNode;
			pNode->m_spChild = spChild;
			lWork.push_back(SWork{spChild.Get(), R.m_iChild});
		}
	}
}

void CDataFile::CheckV1Tree()
{
	// Version-1 files are walked lazily while reading; every record reachable from the
	// header is checked once here, so that walking can neither leave the file, loop nor
	// nest deeper than the parent list of a level holds.
	const int64 Length = m_FileLength;
	const int64 MaxNodes = Length / CDataFileNode::RECORD_SIZE;
	std::unordered_set<int32> lVisited;
	CCFile* pFile = m_spFile.Get();

	struct SWork
	{
		int32 m_Offset;
		int32 m_Nesting;
	};
	std::vector<SWork> lWork;
	lWork.push_back(SWork{0, 0});
	CDataFileNode Record;
	while (!lWork.empty())
	{
		SWork Work = lWork.back();
		lWork.pop_back();
		int32 Offset = Work.m_Offset;
		if (Offset < 0 || int64(Offset) + CDataFileNode::RECORD_SIZE > Length)
			ThrowInvalid("Open");
		if (!lVisited.insert(Offset).second || int64(lVisited.size()) > MaxNodes)
			ThrowInvalid("Open");
		pFile->Seek(Offset);
		Record.Read(pFile);
		if (!Record.NameTerminated())
			ThrowInvalid("Open");
		if (Record.m_Size < 0 || int64(Offset) + CDataFileNode::RECORD_SIZE + Record.m_Size > Length)
			ThrowInvalid("Open");
		// A sibling keeps the nesting and a child adds one. An entry already at MAX_V1_NESTING may
		// exist but not have children, which matches the room GetSubDir needs for its parent
		// offsets.
		if (Record.m_iNext != 0)
			lWork.push_back(SWork{Record.m_iNext, Work.m_Nesting});
		if (Record.m_iChild != 0)
		{
			if (Work.m_Nesting >= MAX_V1_NESTING)
				ThrowInvalid("Open");
			lWork.push_back(SWork{Record.m_iChild, Work.m_Nesting + 1});
		}
	}
}

// Loads a record into the one m_Scratch that all levels share, so names and links taken from an
// earlier read are overwritten. On return the file stands at the record's data.
void CDataFile::ReadV1Record(int32 _Offset)
{
	if (_Offset < 0 || int64(_Offset) + CDataFileNode::RECORD_SIZE > m_FileLength)
		ThrowInvalid("GetNext");
	m_spFile->Seek(_Offset);
	m_Scratch.Read(m_spFile.Get());
	if (!m_Scratch.NameTerminated())
		ThrowInvalid("GetNext");
}

void CDataFile::SetLevelFromV1(CLevel& _Level)
{
	_Level.m_Size = m_Scratch.m_Size;
	_Level.m_UserData = m_Scratch.m_UserData;
	_Level.m_UserData2 = 0;
}

void CDataFile::SetLevelFromNode(CLevel& _Level, const CDF_Node* _pNode)
{
	_Level.m_Size = _pNode->m_Node.m_Size;
	_Level.m_UserData = _pNode->m_Node.m_UserData;
	_Level.m_UserData2 = _pNode->m_Node.m_UserData2;
}

// Steps to the next entry of the current directory and positions the file at its data. At the end
// it returns an empty string and stays on the last entry, so further calls give the same answer.
// For version 1 the name lies in m_Scratch and lasts until the next record is read; for version 2
// it lies in the node.
const char* CDataFile::GetNext()
{
	NeedRead("GetNext");
	CLevel& L = Level();
	if (m_Version == 1)
	{
		ReadV1Record(L.m_iCurrent);
		if (L.m_bBeforeFirst)
			L.m_bBeforeFirst = false;
		else
		{
			if (m_Scratch.m_iNext == 0)
				return "";
			L.m_iCurrent = m_Scratch.m_iNext;
			ReadV1Record(L.m_iCurrent);
		}
		SetLevelFromV1(L);
		return m_Scratch.m_Name;
	}

	CDF_Node* pNode = L.m_pNode;
	if (L.m_bBeforeFirst)
		L.m_bBeforeFirst = false;
	else
	{
		if (!pNode->m_spNext)
			return "";
		pNode = pNode->m_spNext.Get();
		L.m_pNode = pNode;
	}
	SetLevelFromNode(L, pNode);
	m_spFile->Seek(pNode->m_Node.m_iData);
	return pNode->m_Node.m_Name;
}

// Searches forward from the current entry, ignoring case, and never goes back: entries already
// passed are not found, and a failed search leaves the level on the last entry. A null or empty
// name succeeds without moving.
bool CDataFile::GetNext(const char* _pName)
{
	NeedRead("GetNext");
	if (!_pName || !*_pName)
		return true;
	for (;;)
	{
		const char* pName = GetNext();
		if (!*pName)
			return false;
		if (MRTC_StrCompareNoCase(pName, _pName) == 0)
			return true;
	}
}

bool CDataFile::HasSubDir()
{
	NeedRead("HasSubDir");
	CLevel& L = Level();
	if (m_Version == 1)
	{
		// Looking at the record moves the file, so the position is put back; the caller may be in
		// the middle of the entry's data.
		int32 Pos = m_spFile->Pos();
		ReadV1Record(L.m_iCurrent);
		m_spFile->Seek(Pos);
		return m_Scratch.m_iChild != 0;
	}
	return L.m_pNode->m_spChild.Get() != nullptr;
}

bool CDataFile::GetSubDir()
{
	NeedRead("GetSubDir");
	CLevel& L = Level();
	if (m_Version == 1)
	{
		int32 Pos = m_spFile->Pos();
		ReadV1Record(L.m_iCurrent);
		if (m_Scratch.m_iChild == 0)
		{
			m_spFile->Seek(Pos);
			return false;
		}
		if (L.m_nNesting >= MAX_V1_NESTING)
			ThrowInvalid("GetSubDir");
		// Kept in a local because reading the child's record overwrites m_Scratch. The level is
		// changed only after that read, so an invalid child leaves it where it was.
		int32 Child = m_Scratch.m_iChild;
		ReadV1Record(Child);
		// Version 1 directories have no header skipped here: the first GetNext returns the child
		// record itself, unlike version 2 below.
		L.m_bBeforeFirst = true;
		L.m_liParents[L.m_nNesting++] = L.m_iCurrent;
		L.m_iCurrent = Child;
		SetLevelFromV1(L);
		return true;
	}

	CDF_Node* pChild = L.m_pNode->m_spChild.Get();
	if (!pChild)
		return false;
	L.m_pNode = pChild;
	// The next GetNext moves past the "DIRECTORYHEADER" node to the first entry.
	L.m_bBeforeFirst = false;
	SetLevelFromNode(L, pChild);
	m_spFile->Seek(pChild->m_Node.m_iData);
	return true;
}

// Returns to the entry that owns the current directory, or gives false at the top. The next
// GetNext continues with that entry's sibling.
bool CDataFile::GetParent()
{
	NeedRead("GetParent");
	CLevel& L = Level();
	if (m_Version == 1)
	{
		if (L.m_nNesting == 0)
			return false;
		int32 Parent = L.m_liParents[L.m_nNesting - 1];
		ReadV1Record(Parent); // leaves the file at the parent's data
		L.m_nNesting--;
		L.m_iCurrent = Parent;
		L.m_bBeforeFirst = false;
		SetLevelFromV1(L);
		return true;
	}

	CDF_Node* pParent = L.m_pNode->m_pParent;
	if (!pParent)
		return false;
	L.m_pNode = pParent;
	L.m_bBeforeFirst = false;
	// The file is positioned at the parent's data, so its size and user words become
	// current too: ReadEntry then reads exactly that entry.
	SetLevelFromNode(L, pParent);
	m_spFile->Seek(pParent->m_Node.m_iData);
	return true;
}

// Reads the current entry's size from wherever the file stands now, so call it before anything
// else moves the file from the start of the data. An entry without data gives an empty list.
TList_Vector<uint8> CDataFile::ReadEntry()
{
	NeedRead("ReadEntry");
	int32 Size = Level().m_Size;
	// Checked before SetLen, so a size the file cannot back does not lead to an allocation of that
	// size.
	if (Size < 0 || int64(Size) > m_spFile->RemainingBytes())
		ThrowError("ReadEntry", CStr("Entry data runs past the end of the file. (%s)", m_FileName.Str()).Str());
	TList_Vector<uint8> lData;
	lData.SetLen(Size);
	if (Size > 0)
		m_spFile->Read(lData.GetBasePtr(), mint(Size));
	return lData;
}

// The result is the offset of the entry's record, not of its data. For version 2 it is the
// position noted when the record was read or written.
uint32 CDataFile::GetEntryDataFileOffset()
{
	const CLevel& L = Level();
	if (m_bReadMode && m_Version == 1)
		return uint32(L.m_iCurrent);
	return L.m_pNode ? uint32(L.m_pNode->m_RecordPos) : 0;
}

// Saves the place and goes on working in a copy one level up, so lookups can be nested. The lower
// level stays untouched until PopPosition returns to it. One level is always in use, so
// STACK_DEPTH - 1 pushes fit.
void CDataFile::PushPosition()
{
	if (m_Depth >= STACK_DEPTH - 1)
		ThrowError("PushPosition", "Stack full.");
	m_lLevels[m_Depth + 1] = m_lLevels[m_Depth];
	m_lLevels[m_Depth].m_FilePos = m_spFile ? m_spFile->Pos() : 0;
	m_Depth++;
}

void CDataFile::PopPosition()
{
	if (m_Depth == 0)
		ThrowError("PopPosition", "Stack empty.");
	m_Depth--;
	if (m_spFile)
		m_spFile->Seek(m_lLevels[m_Depth].m_FilePos);
}

void CDataFile::GetDirectory(CStr _Path)
{
	(void)_Path;
	NeedRead("GetDirectory");
	ThrowError("GetDirectory", "Not implemented.");
}

// ---------------------------------------------------------------------------------
// Writing over an existing file
// ---------------------------------------------------------------------------------
void CDataFile::WriteReplacing(const char* _pFileName, const char* _pFunction,
	const std::function<void(CDataFile& _DFile)>& _Write)
{
	// Everything is written to a neighbouring name first, "a.dat" going to "a.dat.tmp", so a
	// failure in _Write or Close leaves the existing file as it was.
	const CStr Temp = CStr("%s.tmp", _pFileName);
	{
		TPtr<CDataFile> spDFile = new CDataFile;
		if (!spDFile)
			ThrowMemError_static(_pFunction);
		spDFile->Create(Temp, 3, COMPRESSTYPE_NONE, COMPRESSLEVEL_NORMAL);
		try
		{
			_Write(*spDFile);
			spDFile->Close();
		}
		catch (CCException&)
		{
			// The data file goes first so that its handle is released before the temporary file is
			// deleted. The enclosing block ends before the rename for the same reason.
			spDFile = nullptr;
			CDiskUtil::DelFile(Temp);
			throw;
		}
	}
	if (!CDiskUtil::RenameFile(Temp, CStr(_pFileName)))
	{
		CDiskUtil::DelFile(Temp);
		ThrowError_static(_pFunction, CStr("Unable to replace %s", _pFileName).Str());
	}
}
