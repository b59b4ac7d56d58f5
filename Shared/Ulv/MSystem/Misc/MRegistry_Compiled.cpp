// The compiled registry: compiling a tree into node records and shared strings, the
// three data-file entries, and the read-only node CRegistry_Const.
#include "Misc/MRegistry_Compiled.h"

#include "MDataFile.h"
#include "MFile.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_CallGraph.h"

#include <string>
#include <unordered_map>

namespace
{
// Top bit of the 32-bit in-memory header, set for 16-bit characters. Write moves the top three
// header bits down by 16, so in the file this flag becomes 0x8000, the bit SwapLE_HeapStrData
// tests.
const uint32 c_HeaderUnicode = 0x80000000u;

// Bytes of a string's characters and terminator in the stored form, made even.
int StoredCharBytes(int _nChars, int _Format)
{
	// Three 8-bit characters take 4 bytes with the terminator and stay 4; four take 5 and become
	// 6. 16-bit text is even already.
	int n = (_nChars + 1) * (_Format ? 2 : 1);
	return (n + 1) & ~1;
}

// In-memory block size: header, characters and terminator, rounded up to 4 bytes so
// every header word is aligned.
int HeapBlockBytes(int _nChars, int _Format)
{
	// Five 8-bit characters need 4 + 6 = 10 bytes and get 12. As every block is a multiple of 4
	// long, the next one starts aligned too.
	int n = 4 + (_nChars + 1) * (_Format ? 2 : 1);
	return (n + 3) & ~3;
}

// Template evaluation over a template registry of any form (see EvalTemplate_r). The
// chain of templates is bounded so that templates naming each other in a ring end with
// the same error as a template naming itself.
const int c_MaxTemplateChain = 256;

// Works on a duplicate, so neither the node nor the templates are changed. A node whose CLASSNAME
// names a child of _pTemplates is laid over that template's evaluated form; a node without a
// template has its children evaluated one by one.
spCRegistry EvalTemplate(const CRegistry* _pTemplates, const CRegistry* _pNode, int _Chain)
{
	spCRegistry spD = _pNode->Duplicate();
	const CRegistry* pClass = spD->Find("CLASSNAME");
	const CRegistry* pTemplate = nullptr;
	if (pClass)
	{
		CStr ClassName = pClass->GetThisValue();
		pTemplate = _pTemplates->FindChild(ClassName.Ansi().Str());
	}
	if (pTemplate)
	{
		// The pointer test catches a template that names itself at once. A ring such as A naming B
		// and B naming A passes it and is stopped by the chain count.
		if (pTemplate == _pNode || _Chain >= c_MaxTemplateChain)
			ThrowError_static("EvalTemplate_r", (CStr("Infinite inheritance: ") + _pNode->GetThisName().Ansi()).Str());
		// The template may have a template of its own, so it is evaluated first and the node's
		// entries are copied over the finished result.
		spCRegistry spB = EvalTemplate(_pTemplates, pTemplate, _Chain + 1);
		// Read before CopyDir brings in the node's own CLASSNAME. If the template had one, it is
		// put back below, so the result names the template's parent class and not the template
		// itself.
		CStr C = spB->GetValue("CLASSNAME", CStr());
		spB->CopyDir(spD, true);
		spD = spB;
		if (C.Len())
			spD->SetKey("CLASSNAME", C);
		return spD;
	}
	int nChildren = spD->GetNumChildren();
	for (int i = 0; i < nChildren; i++)
	{
		const CRegistry* pChild = spD->GetChild(i);
		// A child without children cannot hold a CLASSNAME entry, so it needs no evaluation.
		if (pChild->GetNumChildren() > 0)
		{
			// _Chain is passed on unchanged: going down into a child is not a step along a chain
			// of templates.
			spCRegistry spE = EvalTemplate(_pTemplates, pChild, _Chain);
			spD->SetKey(i, spE.Get());
		}
	}
	return spD;
}
} // namespace

// ---------------------------------------------------------------------------------
// String lookup while compiling: equal texts (character by character, either width)
// share one block.
// ---------------------------------------------------------------------------------
class CRegistryCompiled::CStrIndex
{
public:
	// Maps the key of a text to its string index, the position in m_liStrOffsets.
	std::unordered_map<std::string, int> m_Map;

	// Key of a text: 8-bit characters when it fits 8 bits, else the 16-bit units.
	static std::string KeyOf(const CStr& _Str)
	{
		// The leading letter keeps the two forms apart: the 8-bit text "AB" and the single 16-bit
		// unit 0x4241 have the same bytes, but their keys start with 'A' and 'W'. Empty text gives
		// the empty key at either width.
		int Len = _Str.Len();
		std::string Key;
		if (!Len)
			return Key;
		if (const wchar* pW = _Str.StrDataW())
		{
			// One unit above 255 makes the whole text a 16-bit key. Otherwise the high bytes are
			// left out, and the key equals that of the same text held in 8 bits.
			bool bFits = true;
			for (int i = 0; i < Len; i++)
				bFits = bFits && pW[i] <= 255;
			Key.push_back(bFits ? 'A' : 'W');
			for (int i = 0; i < Len; i++)
			{
				Key.push_back(char(pW[i] & 0xff));
				if (!bFits)
					Key.push_back(char(pW[i] >> 8));
			}
			return Key;
		}
		Key.push_back('A');
		Key.append(_Str.Str(), size_t(Len));
		return Key;
	}
};

// ---------------------------------------------------------------------------------
// CRegistryCompiled
// ---------------------------------------------------------------------------------
CRegistryCompiled::CRegistryCompiled() : m_pStrIndex(nullptr)
{
}

// The root wrapper goes first because it refers to the nodes in m_lNodes. After that each block
// should be back at XCR_STRREFCOUNT; another count means that string handles and their releases do
// not balance, which is traced but does not stop the destruction.
CRegistryCompiled::~CRegistryCompiled()
{
	m_spRoot = nullptr;
	int nStrings = m_liStrOffsets.Len();
	for (int i = 0; i < nStrings; i++)
	{
		const CStrData* pBlock = (const CStrData*)(m_lHeap.GetBasePtr() + m_liStrOffsets[i]);
		if (pBlock->MRTC_ReferenceCount() != XCR_STRREFCOUNT)
			MRTC_Trace("(~CRegistryCompiled) ERROR: Invalid referencecount %d, %s\n", pBlock->MRTC_ReferenceCount(),
				pBlock->Str() ? pBlock->Str() : "(null)");
	}
	delete m_pStrIndex;
}

// Drops the wrapper before the node array it points into, and the strings after the nodes. With
// neither root nor string index left, AddStr appends again.
void CRegistryCompiled::Reset()
{
	m_spRoot = nullptr;
	m_lNodes.SetLen(0);
	m_liStrOffsets.SetLen(0);
	m_lHeap.SetLen(0);
	delete m_pStrIndex;
	m_pStrIndex = nullptr;
}

// A bad index raises an error here, whereas GetStr reports it and returns an empty string.
CRegistry_Const& CRegistryCompiled::GetNode(int _i)
{
	if (_i < 0 || _i >= m_lNodes.Len())
		ThrowError("GetNode", (CStr("Index out of range. %d/%d", _i, m_lNodes.Len())).Str());
	return m_lNodes[_i];
}

const CRegistry_Const& CRegistryCompiled::GetNode(int _i) const
{
	return const_cast<CRegistryCompiled*>(this)->GetNode(_i);
}

// The returned string is made on the heap block itself, so it depends on m_lHeap staying where it
// is for as long as it lives.
CStr CRegistryCompiled::GetStr(int _i) const
{
	if (_i < 0 || _i >= m_liStrOffsets.Len())
	{
		MRTC_AssertReport("CRegistryCompiled::GetStr: string index out of range.");
		return CStr();
	}
	CStrData* pBlock = (CStrData*)(m_lHeap.GetBasePtr() + m_liStrOffsets[_i]);
	return CStr(pBlock);
}

// Gives a bare pointer into the heap, valid until the heap is moved or cleared. Empty text is
// stored as a 16-bit string, so it takes the report and nullptr path like any other 16-bit text.
const char* CRegistryCompiled::GetStr2(int _i) const
{
	if (_i >= 0 && _i < m_liStrOffsets.Len())
	{
		const CStrData* pBlock = (const CStrData*)(m_lHeap.GetBasePtr() + m_liStrOffsets[_i]);
		if (!pBlock->IsUnicode() && pBlock->Str())
			return pBlock->Str();
	}
	MRTC_AssertReport("CRegistryCompiled::GetStr2 doesn't work on unicode strings!");
	return nullptr;
}

// Adds a block without looking for an equal one; its index is the last in m_liStrOffsets. With
// _Format 1, _pChars holds little-endian 16-bit units and _nChars counts units, not bytes.
void CRegistryCompiled::AppendBlock(const uint8* _pChars, int _nChars, int _Format)
{
	// AddNode_r casts string indices to 16 bits, so the number of strings is limited before a new
	// index is given out.
	if (m_liStrOffsets.Len() >= XCR_MAXSTRINGS)
		ThrowError("AddStr", (CStr("Too many distinct strings for a compiled registry (at most %d).", int(XCR_MAXSTRINGS))).Str());
	// Empty text is stored as an empty 16-bit string.
	if (_nChars == 0)
		_Format = 1;
	int Offset = m_lHeap.Len();
	int Bytes = HeapBlockBytes(_nChars, _Format);
	// The heap and the offsets grow by doubling while they are built (and are trimmed
	// once complete): growing them to the exact size at every string would copy the
	// whole heap once per string.
	int64 Needed = int64(Offset) + Bytes;
	// Both sizes are in bytes. With 4096 allocated and 5000 needed, the heap grows to 8192; with
	// nothing allocated and 12 needed, it grows to 4108.
	int64 Allocated = int64(m_lHeap.ListAllocatedSize());
	// The sum is made in 64 bits and checked here, so the casts to int below cannot overflow.
	if (Needed > 0x7ffffff0)
		ThrowError("AddStr", "The string heap of a compiled registry is too large.");
	if (Needed > Allocated)
	{
		int64 Capacity = (Needed > 2 * Allocated) ? Needed + 4096 : 2 * Allocated;
		// Close to the limit, doubling would pass the int range, so the exact size is taken
		// instead.
		m_lHeap.SetLen(int((Capacity > 0x7ffffff0) ? Needed : Capacity));
	}
	// Sets the used length back from the capacity to the bytes in use, so that Len() is again the
	// offset of the next block.
	m_lHeap.QuickSetLen(int(Needed));
	// Taken after the growth above, which may have moved the heap.
	uint8* pBlock = m_lHeap.GetBasePtr() + Offset;
	// The zeros provide the terminator and the padding; only the characters are written
	// afterwards.
	memset(pBlock, 0, size_t(Bytes));
	CStrData* pData = (CStrData*)pBlock;
	// The count of 2 is provisional: InitHeapStrData puts XCR_STRREFCOUNT in its place once all
	// strings are in.
	pData->m_Header = 2 | (_Format ? c_HeaderUnicode : 0u);
	if (_Format == 0)
		memcpy(pData->Data(), _pChars, size_t(_nChars));
	else
	{
		// The units are loaded as little-endian and stored in the machine's own order. Empty text
		// comes this way too and copies nothing, so its null _pChars is not read.
		wchar* pDst = (wchar*)pData->Data();
		for (int i = 0; i < _nChars; i++)
			pDst[i] = wchar(MRTC_LoadLE16(_pChars + i * 2));
	}
	int nOffsets = m_liStrOffsets.Len();
	// ListAllocatedSize is in bytes, hence the division. Room starts at 16 offsets and doubles:
	// the 17th string makes it 32.
	if (nOffsets >= int(m_liStrOffsets.ListAllocatedSize() / sizeof(int32)))
		m_liStrOffsets.SetLen((nOffsets < 16) ? 16 : 2 * nOffsets);
	m_liStrOffsets.QuickSetLen(nOffsets + 1);
	m_liStrOffsets[nOffsets] = Offset;
}

// Compares an 8-bit block in place. _Len is the length of _pText, measured once by the caller for
// a whole run of comparisons.
bool CRegistryCompiled::StrEqualsNoCase(int _i, const char* _pText, int _Len) const
{
	if (_i >= 0 && _i < m_liStrOffsets.Len())
	{
		const CStrData* pBlock = (const CStrData*)(m_lHeap.GetBasePtr() + m_liStrOffsets[_i]);
		const char* pStr = pBlock->Str();
		if (pStr)
		{
			if (int(pBlock->Len()) != _Len)
				return false;
			// Equal characters skip the upper-case lookup. The casts to uint8 keep characters
			// above 127 from being passed as negative numbers.
			for (int c = 0; c < _Len; c++)
				if (pStr[c] != _pText[c] && MRTC_CharToUpper(uint8(pStr[c])) != MRTC_CharToUpper(uint8(_pText[c])))
					return false;
			return true;
		}
	}
	// 16-bit and empty texts (and bad indices) take the string's own comparison.
	return GetStr(_i).CompareNoCase(_pText) == 0;
}

// Gives back the spare room left by doubling. This may move the heap, so it has to run before
// InitRegistryNodes hands out the first strings.
void CRegistryCompiled::TrimStrings()
{
	m_lHeap.OptimizeMemory();
	m_liStrOffsets.OptimizeMemory();
}

// Returns the index of an equal text or stores a new one. The first occurrence decides the width
// of the block: an 8-bit text that equals a 16-bit one stored earlier shares the 16-bit block.
int CRegistryCompiled::AppendStr(const CStr& _Str)
{
	if (!m_pStrIndex)
		m_pStrIndex = new CStrIndex;
	std::string Key = CStrIndex::KeyOf(_Str);
	auto It = m_pStrIndex->m_Map.find(Key);
	if (It != m_pStrIndex->m_Map.end())
		return It->second;

	int Len = _Str.Len();
	if (Len == 0)
		AppendBlock(nullptr, 0, 1);
	else if (const wchar* pW = _Str.StrDataW())
	{
		// AppendBlock expects 16-bit text as little-endian bytes, the form it also gets from a
		// file, so the units are split low byte first.
		std::string Bytes;
		for (int i = 0; i < Len; i++)
		{
			Bytes.push_back(char(pW[i] & 0xff));
			Bytes.push_back(char(pW[i] >> 8));
		}
		AppendBlock((const uint8*)Bytes.data(), Len, 1);
	}
	else
		AppendBlock((const uint8*)_Str.Str(), Len, 0);
	int Index = m_liStrOffsets.Len() - 1;
	m_pStrIndex->m_Map.emplace(std::move(Key), Index);
	return Index;
}

// Appends while the registry is being built or is empty. Compile and Read both end with a root and
// no string index, and from then on only strings already stored can be found.
int CRegistryCompiled::AddStr(CStr _Str)
{
	if (m_pStrIndex || !m_spRoot)
		return AppendStr(_Str);
	// Built: an equal stored string gives its index. A new one cannot be added, since
	// growing the heap would move the blocks that strings handed out still share.
	std::string Key = CStrIndex::KeyOf(_Str);
	int nStrings = m_liStrOffsets.Len();
	// The string index is gone by now, so this is a linear search that makes a key for each stored
	// string.
	for (int i = 0; i < nStrings; i++)
		if (CStrIndex::KeyOf(GetStr(i)) == Key)
			return i;
	ThrowError("AddStr", "The compiled registry is complete: no string can be added to it.");
	return -1;
}

// Fills record _iNode and lays out its subtree from _iNext, the first free record. Returns the
// first free record after the subtree, which Compile compares with the node count.
int CRegistryCompiled::AddNode_r(CRegistry* _pNode, int _iNode, int _iNext, int _Depth)
{
	if (_Depth > REGISTRY_MAXDEPTH)
		ThrowError("Compile", (CStr("Registry is nested deeper than %d levels.", int(REGISTRY_MAXDEPTH))).Str());
	int nNodes = m_lNodes.Len();
	MRTC_SetProgress(fp32(_iNext) / fp32(nNodes));
	int nChildren = _pNode->GetNumChildren();
	if (nChildren > XCR_MAXCHILDREN)
		ThrowError("Compile", (CStr("Too many children for a compiled registry node (%d, at most %d), Key %s", nChildren,
			int(XCR_MAXCHILDREN), _pNode->GetThisName().Ansi().Str())).Str());
	// The array was sized from an earlier count of the tree, so a tree that has grown since is
	// caught before a record past the end is written.
	if (_iNext + nChildren > nNodes)
		ThrowError("Compile", "The tree changed while it was compiled.");

	// This reference stays valid because m_lNodes is given its full length before the first call
	// and is not resized during the recursion.
	CRegistry_Const& Node = m_lNodes[_iNode];
	// The count sits in the upper 12 bits: 3 children give 0x30. The low four bits are left zero
	// and GetNumChildren shifts them out.
	Node.m_ChildWord = uint16(nChildren << 4);
	// Set for a node without children as well, where it has no meaning: CheckNodes and the child
	// lookups go by the count first.
	Node.m_iFirstChild = uint16(_iNext);
	Node.m_iName = uint16(AppendStr(_pNode->GetThisName()));
	Node.m_iValue = uint16(AppendStr(_pNode->GetThisValue()));

	// The whole block of children is reserved before any grandchild is placed. If the root has two
	// children and the first of them has three, the root takes record 0, its children 1 and 2, and
	// the grandchildren 3 to 5; the call returns 6.
	int iFirst = _iNext;
	_iNext += nChildren;
	for (int i = 0; i < nChildren; i++)
		_iNext = AddNode_r(_pNode->GetChild(i), iFirst + i, _iNext, _Depth + 1);
	return _iNext;
}

// Replaces the count and keeps the flag bits of the header. It must run before any string is
// handed out, since it would overwrite the references those strings hold. The destructor expects
// to find this same count again.
void CRegistryCompiled::InitHeapStrData()
{
	int nStrings = m_liStrOffsets.Len();
	for (int i = 0; i < nStrings; i++)
	{
		CStrData* pBlock = (CStrData*)(m_lHeap.GetBasePtr() + m_liStrOffsets[i]);
		pBlock->m_Header = (pBlock->m_Header & ~uint32(CStrData::COUNT_MASK)) | XCR_STRREFCOUNT;
	}
}

// Runs last when building: it reads strings through the nodes, so the heap must be final and its
// counts set.
void CRegistryCompiled::InitRegistryNodes()
{
	// A node reaches its strings and children through its owner, so the owner is set before the
	// root's name is read below.
	int nNodes = m_lNodes.Len();
	for (int i = 0; i < nNodes; i++)
		m_lNodes[i].m_pOwner = this;

	CRegistry_Const& Root = GetNode(0);
	// The root handed out is an editable node with the name and value of record 0, but its
	// children are the records in m_lNodes themselves. The array must therefore not be resized
	// while the wrapper exists.
	spCRegistry spWrapper = new CRegistry_Dynamic;
	if (!spWrapper)
		ThrowMemError("InitRegistryNodes");
	spWrapper->SetThisKey(Root.GetThisName().Ansi().Str(), Root.GetThisValue());
	int nChildren = Root.GetNumChildren();
	for (int i = 0; i < nChildren; i++)
		spWrapper->AddReg(&m_lNodes[Root.m_iFirstChild + i]);
	// Filling the wrapper is not a change made by a user, so it starts out as not dirty.
	spWrapper->ClearDirty();
	m_spRoot = spWrapper;
}

// Reset runs before the null check, so a failed call leaves an empty registry whatever the reason.
void CRegistryCompiled::Compile(CRegistry* _pRoot)
{
	MRTC_ProfileScope Scope("CRegistryCompiled::Compile");
	Reset();
	if (!_pRoot)
		ThrowError("Compile", "No registry to compile.");
	try
	{
		// Count the nodes first: every record and child block is placed in one array.
		int nNodes = _pRoot->GetNumNodes_r();
		// Node indices are kept in 16-bit fields, so the count is checked before any record is
		// laid out.
		if (nNodes > XCR_MAXNODES)
			ThrowError("Compile", (CStr("Too many nodes for a compiled registry (%d, at most %d).", nNodes, int(XCR_MAXNODES))).Str());
		m_lNodes.SetLen(nNodes);

		// Lay out the records depth-first, each node's children in one block.
		if (AddNode_r(_pRoot, 0, 1) != nNodes)
			ThrowError("Compile", "The tree changed while it was compiled.");

		// Fix the string counts and make the root wrapper.
		TrimStrings();
		InitHeapStrData();
		InitRegistryNodes();
		// Without the string index, AddStr now only looks strings up.
		delete m_pStrIndex;
		m_pStrIndex = nullptr;
	}
	catch (...)
	{
		// A failure half-way leaves nothing behind: records, strings and string index are all
		// dropped before the error goes on.
		Reset();
		throw;
	}
}

// Must give the same size that Write uses for the string, because the offsets entry is made by
// adding these sizes up.
int CRegistryCompiled::StoredSize(int _iStr) const
{
	const CStrData* pBlock = (const CStrData*)(m_lHeap.GetBasePtr() + m_liStrOffsets[_iStr]);
	int Format = pBlock->IsUnicode() ? 1 : 0;
	return 2 + StoredCharBytes(pBlock->Len(), Format);
}

// Writes the three entries in the order in which Read asks for them. The counts of strings and
// nodes go into the user data of the last two, where Read takes them from.
void CRegistryCompiled::Write(CDataFile* _pDFile) const
{
	if (!_pDFile)
		ThrowError("Write", "No data file.");
	int nStrings = m_liStrOffsets.Len();
	int nNodes = m_lNodes.Len();

	// Strings: a 16-bit header each, then the characters, terminator and padding.
	int StoredTotal = 0;
	{
		_pDFile->BeginEntry("XCR_STRDATA");
		TPtr<CCFile> spFile = _pDFile->GetFile();
		TList_Vector<uint8> lBuf;
		for (int i = 0; i < nStrings; i++)
		{
			const CStrData* pBlock = (const CStrData*)(m_lHeap.GetBasePtr() + m_liStrOffsets[i]);
			int Format = pBlock->IsUnicode() ? 1 : 0;
			int nChars = pBlock->Len();
			int Size = 2 + StoredCharBytes(nChars, Format);
			lBuf.SetLen(Size);
			uint8* p = lBuf.GetBasePtr();
			memset(p, 0, size_t(Size));
			uint32 Header = pBlock->m_Header;
			// Keeps the low 13 bits and moves bits 29 to 31 down to 13 to 15, so 0x80000002
			// becomes 0x8002. On reading, only the top bit is used.
			MRTC_StoreLE16(p, uint16((Header & 0x1fff) | ((Header >> 16) & 0xe000)));
			if (Format == 0)
				memcpy(p + 2, pBlock->Str(), size_t(nChars));
			else
			{
				const wchar* pW = (const wchar*)pBlock->Data();
				for (int c = 0; c < nChars; c++)
					MRTC_StoreLE16(p + 2 + c * 2, pW[c]);
			}
			spFile->Write(p, mint(Size));
			StoredTotal += Size;
		}
		// The stored form has a 2-byte header and the heap a 4-byte one; the extra 2 bytes per
		// string make up the difference. Read does not use this number.
		_pDFile->EndEntry(StoredTotal + 2 * nStrings, 256);
	}

	// Offsets in the stored data.
	{
		_pDFile->BeginEntry("XCR_STROFFSETS");
		TPtr<CCFile> spFile = _pDFile->GetFile();
		// Offsets count stored bytes, not heap bytes. An 8-bit "ab" takes 2 + 4 = 6 bytes, so if
		// it comes first the second string has offset 6.
		int32 Offset = 0;
		for (int i = 0; i < nStrings; i++)
		{
			spFile->WriteLE(Offset);
			Offset += StoredSize(i);
		}
		_pDFile->EndEntry(nStrings, 256);
	}

	// Node records.
	{
		_pDFile->BeginEntry("XCR_REGISTRYNODES");
		TPtr<CCFile> spFile = _pDFile->GetFile();
		for (int i = 0; i < nNodes; i++)
			m_lNodes[i].Write_XCRData(spFile.Get());
		_pDFile->EndEntry(nNodes, 256);
	}
}

void CRegistryCompiled::Write_XCR(const char* _pFileName) const
{
	CDataFile DFile;
	DFile.Create(_pFileName, 3, COMPRESSTYPE_NONE, ESettings(1));
	Write(&DFile);
	DFile.Close();
}

// Rebuilds the heap from the stored strings. Blocks are appended in file order and equal texts are
// not merged, so the string indices in the node records stay right.
void CRegistryCompiled::SwapLE_HeapStrData(const TList_Vector<uint8>& _lStored, const TList_Vector<int32>& _liStored)
{
	int nStrings = _liStored.Len();
	int Size = _lStored.Len();
	const uint8* pData = _lStored.GetBasePtr();
	for (int i = 0; i < nStrings; i++)
	{
		int Offset = _liStored[i];
		// A string's data runs up to the next offset, and for the last string up to the end of the
		// entry.
		int End = (i + 1 < nStrings) ? _liStored[i + 1] : Size;
		// The least a string can take is 4 bytes: the 2-byte header and a terminator padded to 2.
		// This also refuses offsets that go backwards, and the 64-bit difference cannot overflow.
		if (Offset < 0 || End > Size || int64(End) - int64(Offset) < 4)
			ThrowError("Read", (CStr("XCR_STROFFSETS: offset of string %d (%d) lies outside its data.", i, Offset)).Str());
		uint16 Stored = MRTC_LoadLE16(pData + Offset);
		int Format = (Stored & 0x8000) ? 1 : 0;
		int CharSize = Format ? 2 : 1;
		const uint8* pChars = pData + Offset + 2;
		// Counts whole characters only, so the search for the terminator stays inside this
		// string's bytes: 6 bytes leave 4 characters of 8 bits or 2 of 16 bits.
		int nMax = (End - Offset - 2) / CharSize;
		int nChars = -1;
		for (int c = 0; c < nMax; c++)
		{
			bool bZero = Format ? (MRTC_LoadLE16(pChars + c * 2) == 0) : (pChars[c] == 0);
			if (bZero)
			{
				nChars = c;
				break;
			}
		}
		if (nChars < 0)
			ThrowError("Read", (CStr("XCR_STRDATA: string %d is not terminated.", i)).Str());
		AppendBlock(pChars, nChars, Format);
	}
}

// Must run after the strings are loaded and before anything walks the tree. One pass in rising
// order is enough, because a parent comes before its children and has marked them by the time they
// are reached.
void CRegistryCompiled::CheckNodes()
{
	int nNodes = m_lNodes.Len();
	int nStrings = m_liStrOffsets.Len();
	if (nNodes < 1)
		ThrowError("Read", "XCR_REGISTRYNODES holds no root node.");
	// Children have higher indices than their parent, and every node but the root has
	// exactly one parent: the records form a tree, so every walk over it ends.
	TThinArray<int16> lDepth;
	lDepth.SetLen(nNodes);
	// -1 marks a node that no parent has claimed yet; other values are its depth below the root.
	for (int i = 0; i < nNodes; i++)
		lDepth[i] = -1;
	lDepth[0] = 0;
	for (int i = 0; i < nNodes; i++)
	{
		const CRegistry_Const& Node = m_lNodes[i];
		// GetStr would only report a bad index and return empty text, so it is refused here while
		// the file can still be rejected.
		if (Node.m_iName >= nStrings || Node.m_iValue >= nStrings)
			ThrowError("Read", (CStr("XCR_REGISTRYNODES: node %d names string %d of %d.", i,
				int(Node.m_iName >= nStrings ? Node.m_iName : Node.m_iValue), nStrings)).Str());
		if (lDepth[i] < 0)
			ThrowError("Read", (CStr("XCR_REGISTRYNODES: node %d has no parent.", i)).Str());
		int nChildren = Node.m_ChildWord >> 4;
		if (!nChildren)
			continue;
		int iFirst = Node.m_iFirstChild;
		// First children at or before the node itself would allow a loop. The second test keeps
		// the whole block inside the array.
		if (iFirst <= i || iFirst + nChildren > nNodes)
			ThrowError("Read", (CStr("XCR_REGISTRYNODES: children %d to %d of node %d lie outside the nodes after it (%d).",
				iFirst, iFirst + nChildren - 1, i, nNodes)).Str());
		// A node at the deepest level may exist but may not have children.
		if (lDepth[i] >= REGISTRY_MAXDEPTH)
			ThrowError("Read", (CStr("XCR_REGISTRYNODES: nested deeper than %d levels.", int(REGISTRY_MAXDEPTH))).Str());
		for (int c = iFirst; c < iFirst + nChildren; c++)
		{
			// If the root has children 1 and 2 and node 1 also claims node 2, node 2 is already
			// marked and the file is refused.
			if (lDepth[c] >= 0)
				ThrowError("Read", (CStr("XCR_REGISTRYNODES: node %d has two parents.", c)).Str());
			lDepth[c] = int16(lDepth[i] + 1);
		}
	}
}

// Loads the three entries, checks each count against the bytes really there, and then runs the
// same last steps as Compile. On any error the registry is left empty.
void CRegistryCompiled::Read(CDataFile* _pDFile)
{
	MRTC_ProfileScope Scope("CRegistryCompiled::Read");
	Reset();
	if (!_pDFile)
		ThrowError("Read", "No data file.");
	try
	{
		if (!_pDFile->GetNext("XCR_STRDATA"))
			ThrowError("Read", "XCR_STRDATA not found.");
		TList_Vector<uint8> lStored = _pDFile->ReadEntry();

		if (!_pDFile->GetNext("XCR_STROFFSETS"))
			ThrowError("Read", "XCR_STROFFSETS not found.");
		int nStrings = _pDFile->GetUserData();
		TList_Vector<uint8> lOffsetBytes = _pDFile->ReadEntry();
		// The count comes from the entry's user data and not from its length, so it must fit both
		// the limit and the data at 4 bytes each. The product is made in 64 bits.
		if (nStrings < 0 || nStrings > XCR_MAXSTRINGS || int64(nStrings) * 4 > lOffsetBytes.Len())
			ThrowError("Read", (CStr("XCR_STROFFSETS: string count %d does not fit its data (%d bytes).", nStrings, lOffsetBytes.Len())).Str());
		TList_Vector<int32> liStored;
		liStored.SetLen(nStrings);
		for (int i = 0; i < nStrings; i++)
			liStored[i] = int32(MRTC_LoadLE32(lOffsetBytes.GetBasePtr() + i * 4));

		if (!_pDFile->GetNext("XCR_REGISTRYNODES"))
			ThrowError("Read", "XCR_REGISTRYNODES not found.");
		int nNodes = _pDFile->GetUserData();
		TList_Vector<uint8> lNodeBytes = _pDFile->ReadEntry();
		if (nNodes < 0 || nNodes > XCR_MAXNODES || int64(nNodes) * 8 > lNodeBytes.Len())
			ThrowError("Read", (CStr("XCR_REGISTRYNODES: node count %d does not fit its data (%d bytes).", nNodes, lNodeBytes.Len())).Str());
		m_lNodes.SetLen(nNodes);
		for (int i = 0; i < nNodes; i++)
		{
			// The same 8-byte record that Write_XCRData writes as two 32-bit words, here taken
			// apart as four 16-bit fields.
			const uint8* p = lNodeBytes.GetBasePtr() + i * 8;
			CRegistry_Const& Node = m_lNodes[i];
			Node.m_ChildWord = MRTC_LoadLE16(p);
			Node.m_iName = MRTC_LoadLE16(p + 2);
			Node.m_iValue = MRTC_LoadLE16(p + 4);
			Node.m_iFirstChild = MRTC_LoadLE16(p + 6);
		}

		// Strings into the in-memory block layout, then the checks of every record.
		SwapLE_HeapStrData(lStored, liStored);
		// Needs the number of strings, so it follows SwapLE_HeapStrData. The next three steps keep
		// their order: trimming may move the heap, the counts must be set before strings are
		// handed out, and making the root hands out the first ones.
		CheckNodes();
		TrimStrings();
		InitHeapStrData();
		InitRegistryNodes();
	}
	catch (...)
	{
		Reset();
		throw;
	}
}

void CRegistryCompiled::Read_XCR(const char* _pFileName)
{
	// Emptied first, so that a file that cannot be opened leaves no old contents.
	Reset();
	CDataFile DFile;
	DFile.Open(_pFileName);
	Read(&DFile);
	DFile.Close();
}

// ---------------------------------------------------------------------------------
// CRegistry_Const: reading
// ---------------------------------------------------------------------------------
void CRegistry_Const::InvalidOp()
{
	// Reports and returns, without raising an error. The changing operations below therefore leave
	// the node as it is, and the caller goes on.
	MRTC_AssertReport("Invalid operation");
}

// Fills in the four stored fields only. The owner is not part of the record, and without it the
// node has no name, value or reachable children.
void CRegistry_Const::Read_XCRData(CCFile* _pFile)
{
	uint32 a = 0, b = 0;
	_pFile->ReadLE(a);
	_pFile->ReadLE(b);
	m_ChildWord = uint16(a);
	m_iName = uint16(a >> 16);
	m_iValue = uint16(b);
	m_iFirstChild = uint16(b >> 16);
}

void CRegistry_Const::Write_XCRData(CCFile* _pFile) const
{
	// The child word is the low half, so the little-endian bytes are in field order: child word
	// 0x0030 and name 5 give 30 00 05 00.
	_pFile->WriteLE(uint32(m_ChildWord | (uint32(m_iName) << 16)));
	_pFile->WriteLE(uint32(m_iValue | (uint32(m_iFirstChild) << 16)));
}

int CRegistry_Const::GetNumChildren() const
{
	return m_ChildWord >> 4;
}

bool CRegistry_Const::ValidChild(int _iChild) const
{
	return _iChild >= 0 && _iChild < GetNumChildren();
}

// Children are consecutive records in the owner's array, so child _iChild is found by adding it to
// m_iFirstChild.
const CRegistry* CRegistry_Const::GetChild(int _iChild) const
{
	if (!ValidChild(_iChild) || !m_pOwner)
		ThrowError_static("GetChild", (CStr("Index out of range. (%d/%d)", _iChild, GetNumChildren())).Str());
	return &m_pOwner->GetNode(m_iFirstChild + _iChild);
}

CRegistry* CRegistry_Const::GetChild(int _iChild)
{
	return const_cast<CRegistry*>(static_cast<const CRegistry_Const*>(this)->GetChild(_iChild));
}

// Unlike GetChild, a bad index is reported as well as raised as an error.
const CRegistry* CRegistry_Const::GetChild2(int _iChild) const
{
	if (!ValidChild(_iChild))
	{
		MRTC_AssertReport("Index out of range!! You *must* pass a valid index!");
		if (m_pOwner)
			return &m_pOwner->GetNode(m_pOwner->GetNumNodes()); // raises the node array's range error
		ThrowError_static("GetChild2", (CStr("Index out of range. (%d/%d)", _iChild, GetNumChildren())).Str());
	}
	return &m_pOwner->GetNode(m_iFirstChild + _iChild);
}

// Counts the node itself, so a node without children gives 1.
int CRegistry_Const::GetNumNodes_r() const
{
	int n = 1;
	int nChildren = GetNumChildren();
	for (int i = 0; i < nChildren; i++)
		n += GetChild(i)->GetNumNodes_r();
	return n;
}

CStr CRegistry_Const::GetThisName() const
{
	// A node that belongs to no compiled registry reads as empty.
	return m_pOwner ? m_pOwner->GetStr(m_iName) : CStr();
}

const char* CRegistry_Const::GetThisName2() const
{
	return m_pOwner ? m_pOwner->GetStr2(m_iName) : nullptr;
}

CStr CRegistry_Const::GetThisValue() const
{
	return m_pOwner ? m_pOwner->GetStr(m_iValue) : CStr();
}

// The record holds values as text only, so a number is parsed from it at every call.
int32 CRegistry_Const::GetThisValuei() const
{
	return GetThisValue().Val_int();
}

fp32 CRegistry_Const::GetThisValuef() const
{
	return fp32(GetThisValue().Val_fp8());
}

TList_Vector<uint8> CRegistry_Const::GetThisValued()
{
	// Binary data is not decoded from the stored text: the list returned is empty whatever the
	// value.
	return TList_Vector<uint8>();
}

TList_Vector<uint8> CRegistry_Const::GetThisValued() const
{
	return TList_Vector<uint8>();
}

// Returns the first child whose name matches without regard to case, or -1.
int CRegistry_Const::FindIndex(const char* _pName) const
{
	// A null name is the empty name, as in the editable node.
	if (!_pName)
		_pName = "";
	int nChildren = GetNumChildren();
	// With no owner, GetChild raises its error for the first child, so this loop gets through only
	// when there are no children.
	if (!m_pOwner)
	{
		for (int i = 0; i < nChildren; i++)
			if (GetChild(i)->GetThisName().CompareNoCase(_pName) == 0)
				return i;
		return -1;
	}
	// The names are compared in the heap, without a string handle per child.
	int Len = MRTC_StrLen(_pName);
	for (int i = 0; i < nChildren; i++)
		if (m_pOwner->StrEqualsNoCase(m_pOwner->GetNode(m_iFirstChild + i).m_iName, _pName, Len))
			return i;
	return -1;
}

// The name is compared without regard to case whatever _bCaseSensitiveValue says; the flag applies
// to the value. A null value stands for empty text.
int CRegistry_Const::FindIndex(const char* _pName, const char* _pValue, bool _bCaseSensitiveValue) const
{
	if (!_pName)
		_pName = "";
	int nChildren = GetNumChildren();
	for (int i = 0; i < nChildren; i++)
	{
		const CRegistry* pChild = GetChild(i);
		if (pChild->GetThisName().CompareNoCase(_pName) != 0)
			continue;
		CStr Value = pChild->GetThisValue();
		const char* pValue = _pValue ? _pValue : "";
		if ((_bCaseSensitiveValue ? Value.Compare(pValue) : Value.CompareNoCase(pValue)) == 0)
			return i;
	}
	return -1;
}

const CRegistry* CRegistry_Const::FindChild(const char* _pName, const char* _pValue, bool _bCaseSensitiveValue) const
{
	int i = FindIndex(_pName, _pValue, _bCaseSensitiveValue);
	return (i < 0) ? nullptr : GetChild(i);
}

CRegistry* CRegistry_Const::FindChild(const char* _pName, const char* _pValue, bool _bCaseSensitiveValue)
{
	int i = FindIndex(_pName, _pValue, _bCaseSensitiveValue);
	return (i < 0) ? nullptr : GetChild(i);
}

const CRegistry* CRegistry_Const::FindChild(const char* _pName) const
{
	int i = FindIndex(_pName);
	return (i < 0) ? nullptr : GetChild(i);
}

CRegistry* CRegistry_Const::FindChild(const char* _pName)
{
	int i = FindIndex(_pName);
	return (i < 0) ? nullptr : GetChild(i);
}

const CRegistry* CRegistry_Const::GetDir(const char* _pPath) const
{
	// A null path finds nothing, while an empty path is the node itself.
	if (!_pPath)
		return nullptr;
	if (!*_pPath)
		return this;
	// Every backslash ends a part, so an empty part (a leading, doubled or trailing
	// backslash) is looked up as a child with an empty name, as in the editable node.
	const CRegistry* pNode = this;
	const char* pPart = _pPath;
	for (;;)
	{
		// For "A\B" the first round looks up "A" and moves past the backslash; the second finds no
		// further backslash, looks up "B" and returns it. "A\" ends with a lookup of the empty
		// name under A.
		const char* pEnd = strchr(pPart, '\\');
		CStr Part;
		Part.Capture(pPart, pEnd ? int(pEnd - pPart) : MRTC_StrLen(pPart));
		pNode = pNode->FindChild(Part.Str());
		// A missing part ends the walk with nullptr at once, at whatever level it occurs.
		if (!pNode || !pEnd)
			return pNode;
		pPart = pEnd + 1;
	}
}

CRegistry* CRegistry_Const::GetDir(const char* _pPath)
{
	return const_cast<CRegistry*>(static_cast<const CRegistry_Const*>(this)->GetDir(_pPath));
}

const CRegistry* CRegistry_Const::Find(const char* _pPath) const
{
	if (!_pPath)
		return nullptr;
	// A path without a backslash goes to the direct children, so an empty path here looks for a
	// child with an empty name, where GetDir would return the node itself.
	if (!strchr(_pPath, '\\'))
		return FindChild(_pPath);
	return GetDir(_pPath);
}

CRegistry* CRegistry_Const::Find(const char* _pPath)
{
	return const_cast<CRegistry*>(static_cast<const CRegistry_Const*>(this)->Find(_pPath));
}

// Children are compared by position, so the same children in another order make the nodes unequal.
// Flags and types are not compared.
bool CRegistry_Const::operator==(const CRegistry& _Reg) const
{
	if (GetThisValue() != _Reg.GetThisValue() || GetThisName() != _Reg.GetThisName())
		return false;
	int nChildren = GetNumChildren();
	if (nChildren != _Reg.GetNumChildren())
		return false;
	for (int i = 0; i < nChildren; i++)
		if (*GetChild(i) != *_Reg.GetChild(i))
			return false;
	return true;
}

bool CRegistry_Const::operator!=(const CRegistry& _Reg) const
{
	return !(*this == _Reg);
}

spCRegistry CRegistry_Const::Duplicate() const
{
	CRegistry_Dynamic* pCopy = new CRegistry_Dynamic;
	// The smart pointer takes the copy before the contents are assigned, so an error during the
	// assignment releases it.
	spCRegistry spCopy = pCopy;
	if (!pCopy)
		ThrowError_static("Duplicate", "Out of memory");
	*static_cast<CRegistry*>(pCopy) = *this;
	return spCopy;
}

spCRegistry CRegistry_Const::EvalTemplate_r(const CRegistry* _pNode) const
{
	// This node is the registry of templates and _pNode is the node to evaluate; the chain starts
	// at 0.
	return EvalTemplate(this, _pNode, 0);
}

// ---------------------------------------------------------------------------------
// CRegistry_Const: every operation that would change the node
// ---------------------------------------------------------------------------------
CRegistry& CRegistry_Const::operator=(const CRegistry&)
{
	InvalidOp();
	return *this;
}
void CRegistry_Const::Clear() { InvalidOp(); }
void CRegistry_Const::CreateIndexed(int) { InvalidOp(); }
void CRegistry_Const::SetNumChildren(int) { InvalidOp(); }
void CRegistry_Const::EnableHashing(bool) { InvalidOp(); }
void CRegistry_Const::EnableAutoHashing(bool) { InvalidOp(); }
void CRegistry_Const::ClearDirty() { InvalidOp(); }
void CRegistry_Const::SetDirty() { InvalidOp(); }
void CRegistry_Const::SetThisUserFlags(int) { InvalidOp(); }
void CRegistry_Const::SetUserFlags(int, int) { InvalidOp(); }
void CRegistry_Const::Sort(bool, bool) { InvalidOp(); }
CRegistry* CRegistry_Const::CreateDir(const char*)
{
	// Callers have to expect nullptr here, as ReadRegistryDir does before it uses the directory.
	InvalidOp();
	return nullptr;
}
bool CRegistry_Const::DeleteDir(const char*)
{
	InvalidOp();
	return false;
}
void CRegistry_Const::CopyDir(const CRegistry*, bool) { InvalidOp(); }
void CRegistry_Const::SetThisKey(const char*, CStr) { InvalidOp(); }
void CRegistry_Const::SetThisKey(const char*, const wchar*) { InvalidOp(); }
void CRegistry_Const::SetThisKey(const char*, const char*) { InvalidOp(); }
void CRegistry_Const::SetThisKey(CStr) { InvalidOp(); }
void CRegistry_Const::SetThisKey(const wchar*) { InvalidOp(); }
void CRegistry_Const::SetThisKey(const char*) { InvalidOp(); }
void CRegistry_Const::SetThisKeyi(const char*, int32) { InvalidOp(); }
void CRegistry_Const::SetThisKeyi(int32) { InvalidOp(); }
void CRegistry_Const::SetThisKeyf(const char*, fp32) { InvalidOp(); }
void CRegistry_Const::SetThisKeyf(fp32) { InvalidOp(); }
void CRegistry_Const::SetThisKeyd(const char*, TList_Vector<uint8>, bool) { InvalidOp(); }
void CRegistry_Const::SetThisKeyd(const char*, const uint8*, int, bool) { InvalidOp(); }
void CRegistry_Const::SetThisKeyd(TList_Vector<uint8>, bool) { InvalidOp(); }
void CRegistry_Const::SetThisKeyd(const uint8*, int, bool) { InvalidOp(); }
void CRegistry_Const::RenameThisKey(const char*) { InvalidOp(); }
void CRegistry_Const::AddReg(spCRegistry) { InvalidOp(); }
void CRegistry_Const::AddKey(const CRegistry*) { InvalidOp(); }
void CRegistry_Const::AddKey(const char*, CStr) { InvalidOp(); }
void CRegistry_Const::AddKey(const char*, const wchar*) { InvalidOp(); }
void CRegistry_Const::AddKey(const char*, const char*) { InvalidOp(); }
void CRegistry_Const::AddKeyi(const char*, int32) { InvalidOp(); }
void CRegistry_Const::AddKeyf(const char*, fp32) { InvalidOp(); }
void CRegistry_Const::AddKeyd(const char*, TList_Vector<uint8>, bool) { InvalidOp(); }
void CRegistry_Const::AddKeyd(const char*, const uint8*, int, bool) { InvalidOp(); }
void CRegistry_Const::SetKey(int, const CRegistry*) { InvalidOp(); }
void CRegistry_Const::SetKey(int, CStr) { InvalidOp(); }
void CRegistry_Const::SetKey(int, const wchar*) { InvalidOp(); }
void CRegistry_Const::SetKey(int, const char*) { InvalidOp(); }
void CRegistry_Const::SetKey(const CRegistry*) { InvalidOp(); }
void CRegistry_Const::SetKey(const char*, CStr) { InvalidOp(); }
void CRegistry_Const::SetKey(const char*, const wchar*) { InvalidOp(); }
void CRegistry_Const::SetKey(const char*, const char*) { InvalidOp(); }
void CRegistry_Const::SetKeyi(int, int32) { InvalidOp(); }
void CRegistry_Const::SetKeyi(const char*, int32) { InvalidOp(); }
void CRegistry_Const::SetKeyf(int, fp32) { InvalidOp(); }
void CRegistry_Const::SetKeyf(const char*, fp32) { InvalidOp(); }
void CRegistry_Const::SetKeyd(int, TList_Vector<uint8>, bool) { InvalidOp(); }
void CRegistry_Const::SetKeyd(int, const uint8*, int, bool) { InvalidOp(); }
void CRegistry_Const::SetKeyd(const char*, TList_Vector<uint8>, bool) { InvalidOp(); }
void CRegistry_Const::SetKeyd(const char*, const uint8*, int, bool) { InvalidOp(); }
void CRegistry_Const::RenameKey(int, const char*) { InvalidOp(); }
void CRegistry_Const::RenameKey(const char*, const char*) { InvalidOp(); }
void CRegistry_Const::DeleteKey(int) { InvalidOp(); }
void CRegistry_Const::DeleteKey(const char*) { InvalidOp(); }
spCRegistry CRegistry_Const::XRG_AddParseKey(CStr, CStr, CStr)
{
	// Hands back a null pointer, since no key was added.
	InvalidOp();
	return spCRegistry();
}
int CRegistry_Const::XRG_Parse(const wchar*, const wchar*, int, CStr)
{
	InvalidOp();
	return 0;
}
int CRegistry_Const::XRG_Parse(const char*, const char*, int, CStr)
{
	InvalidOp();
	return 0;
}
void CRegistry_Const::XRG_Read(const CStr&, bool) { InvalidOp(); }
void CRegistry_Const::ReadSimple(CStr) { InvalidOp(); }
void CRegistry_Const::ReadSimple(CCFile*) { InvalidOp(); }
void CRegistry_Const::ReadRegistryDir(CStr, CStr) { InvalidOp(); }
void CRegistry_Const::ReadRegistryDir(CStr, CCFile*) { InvalidOp(); }
void CRegistry_Const::Read(const char*) { InvalidOp(); }
bool CRegistry_Const::Read(CDataFile*, const char*)
{
	// False is also what the editable node returns when the entry is missing, so the result alone
	// does not tell the two cases apart.
	InvalidOp();
	return false;
}
void CRegistry_Const::Read(CCFile*) { InvalidOp(); }
// The binary writers are refused too, although they would not change the node: calling them
// produces no data. The key/value writers of CRegistry need only names, values and children, which
// this node can supply.
void CRegistry_Const::Write(const char*) const { InvalidOp(); }
void CRegistry_Const::Write(CDataFile*, const char*) const { InvalidOp(); }
void CRegistry_Const::Write(CCFile*) const { InvalidOp(); }
