// CRAMDisk: the in-memory "RAM:" volume, a tree of named heap blocks.
#include "MFile_Streams.h"
#include "MDA_MemoryManager.h"

#include <climits>

// The blocks belong to the entries rather than to the tree, so each one is freed by hand here
// before the nodes themselves go.
CRAMDisk::~CRAMDisk()
{
	m_Tree.WalkPreOrder([](CNode* _pNode) {
		if (_pNode->m_Element.m_pData)
			MRTC_GetMemoryManager()->Free(_pNode->m_Element.m_pData);
		_pNode->m_Element.m_pData = nullptr;
	});
	m_pLastFound = nullptr;
}

CRAMDisk& CRAMDisk::Get()
{
	// Made on first use, so a static initializer of another unit may use it safely.
	static CRAMDisk s_RAMDisk;
	return s_RAMDisk;
}

// Remembers the last hit, so repeated look-ups of one name skip the tree. A miss keeps the
// remembered node, which is why RemoveFile has to forget a node it removes.
CRAMDisk::CNode* CRAMDisk::Find(const CStr& _Name)
{
	const char* pName = _Name.Str();
	if (m_pLastFound && m_pLastFound->m_Element.m_Name.Len() > 0 && strcmp(m_pLastFound->m_Element.m_Name.Str(), pName) == 0)
		return m_pLastFound;
	CNode* pNode = m_Tree.Find(pName);
	if (pNode)
		m_pLastFound = pNode;
	return pNode;
}

CRAMDisk::CNode* CRAMDisk::CreateFile(const CStr& _Name, int32 _Size)
{
	if (_Size < 0)
	{
		CStr Msg("Invalid file size (%d).", _Size);
		ThrowError("CreateFile", Msg.Str());
	}
	uint8* pData = nullptr;
	if (_Size > 0)
	{
		// Allocated before the old file is looked up, so a failed allocation leaves an existing
		// file of that name untouched. Size 0 keeps a null block.
		pData = (uint8*)MRTC_GetMemoryManager()->Alloc(umint(_Size));
		if (!pData)
			ThrowMemError("CreateFile");
	}

	CNode* pNode = Find(_Name);
	if (pNode)
	{
		if (pNode->m_Element.m_pData)
			MRTC_GetMemoryManager()->Free(pNode->m_Element.m_pData);
		pNode->m_Element.m_pData = pData;
		pNode->m_Element.m_Size = _Size;
		return pNode;
	}

	CRAMEntry Entry;
	Entry.m_Name = _Name.Ansi();
	Entry.m_pData = pData;
	Entry.m_Size = _Size;
	try
	{
		pNode = m_Tree.Insert(Entry);
	}
	catch (...)
	{
		// Until the insert succeeds no node refers to the block, so it has to be freed here.
		if (pData)
			MRTC_GetMemoryManager()->Free(pData);
		throw;
	}
	return pNode;
}

// Grows the file by _Count bytes by moving it to a new block: pointers into the old block become
// invalid, and the added bytes are not initialized here. The sum is formed in 64 bits, so
// 2147483647 + 1 is refused rather than wrapping.
void CRAMDisk::ExtendFileSpace(CNode* _pNode, int32 _Count)
{
	CRAMEntry& Entry = _pNode->m_Element;
	if (_Count < 0 || int64(Entry.m_Size) + _Count > INT32_MAX)
		ThrowMemError("ExtendFileSpace");
	if (_Count == 0)
		return;
	int32 NewSize = Entry.m_Size + _Count;
	uint8* pData = (uint8*)MRTC_GetMemoryManager()->Alloc(umint(NewSize));
	if (!pData)
		ThrowMemError("ExtendFileSpace");
	if (Entry.m_pData)
	{
		memcpy(pData, Entry.m_pData, size_t(Entry.m_Size));
		MRTC_GetMemoryManager()->Free(Entry.m_pData);
	}
	Entry.m_pData = pData;
	Entry.m_Size = NewSize;
}

void CRAMDisk::RemoveFile(CNode* _pNode)
{
	if (!_pNode)
		ThrowError("RemoveFile", "No file given.");
	if (_pNode->m_Element.m_nOpen > 0)
		ThrowError("RemoveFile", "File is open.");
	// Refuses nodes of no tree before anything is freed.
	CNode* pTop = _pNode;
	while (pTop->m_pParent)
		pTop = pTop->m_pParent;
	if (pTop != m_Tree.GetRoot())
		ThrowError("RemoveFile", "Node is not in this tree.");
	// The remembered node must be dropped before the tree deletes it, or the next Find would read
	// freed memory.
	if (_pNode == m_pLastFound)
		m_pLastFound = nullptr;
	if (_pNode->m_Element.m_pData)
		MRTC_GetMemoryManager()->Free(_pNode->m_Element.m_pData);
	_pNode->m_Element.m_pData = nullptr;
	_pNode->m_Element.m_Size = 0;
	m_Tree.Remove(_pNode);
}
