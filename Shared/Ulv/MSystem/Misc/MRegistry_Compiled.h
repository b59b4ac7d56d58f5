// The compiled registry: a registry flattened into one array of 8-byte node records
// and one heap of shared strings, stored as the three data-file entries
// "XCR_STRDATA", "XCR_STROFFSETS" and "XCR_REGISTRYNODES". CRegistry_Const is the
// read-only CRegistry over one node record, so reading code works on it unchanged.
//
// Limits of the record: at most 4095 children per node, 65535 distinct strings and
// 65535 nodes; Compile raises for a larger tree. The reader checks every count, index,
// child range and string against the file before it uses it.
#ifndef MREGISTRY_COMPILED_H
#define MREGISTRY_COMPILED_H

#include "Misc/MRegistry.h"

#include "MDA_ThinArray.h"

class CRegistryCompiled;

enum
{
	// Deepest nesting the binary and compiled forms write and read (levels below the
	// root); deeper trees are refused so that a forged file cannot exhaust the stack.
	REGISTRY_MAXDEPTH = 1024,
	XCR_MAXCHILDREN = 4095,
	XCR_MAXSTRINGS = 65535,
	XCR_MAXNODES = 65535,
	XCR_STRREFCOUNT = 100, // reference count every heap string is kept at
};

// ---------------------------------------------------------------------------------
// CRegistry_Const: one node of a compiled registry. Every mutator, reader and binary
// writer reports the assertion "Invalid operation" and changes nothing; the text and
// key/value writers work. Nodes live in their owner's array: reference counting does
// nothing, and a node must not be used after its owner is gone.
// ---------------------------------------------------------------------------------
class CRegistry_Const : public CRegistry
{
	friend class CRegistryCompiled;

	CRegistryCompiled* m_pOwner; // not owned
	uint16 m_ChildWord;          // child count in bits 4 to 15
	uint16 m_iName;              // string index of the name
	uint16 m_iValue;             // string index of the value text
	uint16 m_iFirstChild;        // node index of the first child

	static void InvalidOp();

public:
	CRegistry_Const() : m_pOwner(nullptr), m_ChildWord(0), m_iName(0), m_iValue(0), m_iFirstChild(0) {}
	// Copies of a record (used by the node array) copy the owner and the four words.
	CRegistry_Const(const CRegistry_Const& _Node)
		: CRegistry(), m_pOwner(_Node.m_pOwner), m_ChildWord(_Node.m_ChildWord), m_iName(_Node.m_iName),
		  m_iValue(_Node.m_iValue), m_iFirstChild(_Node.m_iFirstChild)
	{
	}
	CRegistry_Const& operator=(const CRegistry_Const& _Node)
	{
		m_pOwner = _Node.m_pOwner;
		m_ChildWord = _Node.m_ChildWord;
		m_iName = _Node.m_iName;
		m_iValue = _Node.m_iValue;
		m_iFirstChild = _Node.m_iFirstChild;
		return *this;
	}

	// The owning compiled registry (not owned by the caller).
	CRegistryCompiled* GetOwner() const { return m_pOwner; }

	// The 8-byte record as two little-endian 32-bit words (words 0 | 1 << 16, 2 | 3 << 16).
	void Read_XCRData(CCFile* _pFile);
	void Write_XCRData(CCFile* _pFile) const;

	int MRTC_AddRef() override { return 100; }
	int MRTC_DelRef() override { return 100; }
	int MRTC_ReferenceCount() const override { return 100; }
	void MRTC_Delete() override {}

	const CRegistry* GetDir(const char* _pPath) const override;
	CRegistry* GetDir(const char* _pPath) override;

	CRegistry& operator=(const CRegistry& _Reg) override;
	bool operator==(const CRegistry& _Reg) const override;
	bool operator!=(const CRegistry& _Reg) const override;

	// A new editable deep copy (raises "Out of memory" when it cannot be made).
	spCRegistry Duplicate() const override;
	void Clear() override;
	void CreateIndexed(int _nChildren) override;

	int GetNumChildren() const override;
	void SetNumChildren(int _nChildren) override;
	const CRegistry* GetChild(int _iChild) const override;
	CRegistry* GetChild(int _iChild) override;
	const CRegistry* GetChild2(int _iChild) const override;
	int GetNumNodes_r() const override;

	void EnableHashing(bool _bRecursive = false) override;
	void EnableAutoHashing(bool _bRecursive = false) override;

	bool IsDirty() const override { return false; }
	void ClearDirty() override;
	void SetDirty() override;

	void SetThisUserFlags(int _Flags) override;
	int GetThisUserFlags() const override { return 0; }
	void SetUserFlags(int _iChild, int _Flags) override;
	int GetUserFlags(int) const override { return 0; }
	int GetType() const override { return REGISTRY_TYPE_STR; }

	void Sort(bool _bOption0 = false, bool _bOption1 = false) override;

	int FindIndex(const char* _pName, const char* _pValue, bool _bCaseSensitiveValue = true) const override;
	int FindIndex(const char* _pName) const override;
	const CRegistry* FindChild(const char* _pName, const char* _pValue, bool _bCaseSensitiveValue = true) const override;
	CRegistry* FindChild(const char* _pName, const char* _pValue, bool _bCaseSensitiveValue = true) override;
	const CRegistry* FindChild(const char* _pName) const override;
	CRegistry* FindChild(const char* _pName) override;

	bool ValidChild(int _iChild) const override;
	const CRegistry* Find(const char* _pPath) const override;
	CRegistry* Find(const char* _pPath) override;
	CRegistry* CreateDir(const char* _pPath) override;
	bool DeleteDir(const char* _pPath) override;
	void CopyDir(const CRegistry* _pSource, bool _bRecursive = true) override;
	// Template evaluation over this node's children; the result is an editable tree.
	spCRegistry EvalTemplate_r(const CRegistry* _pNode) const override;

	void SetThisKey(const char* _pName, CStr _Value) override;
	void SetThisKey(const char* _pName, const wchar* _pValue) override;
	void SetThisKey(const char* _pName, const char* _pValue) override;
	void SetThisKey(CStr _Value) override;
	void SetThisKey(const wchar* _pValue) override;
	void SetThisKey(const char* _pValue) override;
	void SetThisKeyi(const char* _pName, int32 _Value) override;
	void SetThisKeyi(int32 _Value) override;
	void SetThisKeyf(const char* _pName, fp32 _Value) override;
	void SetThisKeyf(fp32 _Value) override;
	void SetThisKeyd(const char* _pName, TList_Vector<uint8> _lData, bool _bShare = false) override;
	void SetThisKeyd(const char* _pName, const uint8* _pData, int _Len, bool _bQuick = false) override;
	void SetThisKeyd(TList_Vector<uint8> _lData, bool _bShare = false) override;
	void SetThisKeyd(const uint8* _pData, int _Len, bool _bQuick = false) override;
	void RenameThisKey(const char* _pName) override;

	void AddReg(spCRegistry _spReg) override;
	void AddKey(const CRegistry* _pSource) override;
	void AddKey(const char* _pPath, CStr _Value) override;
	void AddKey(const char* _pPath, const wchar* _pValue) override;
	void AddKey(const char* _pPath, const char* _pValue) override;
	void AddKeyi(const char* _pPath, int32 _Value) override;
	void AddKeyf(const char* _pPath, fp32 _Value) override;
	void AddKeyd(const char* _pPath, TList_Vector<uint8> _lData, bool _bShare = false) override;
	void AddKeyd(const char* _pPath, const uint8* _pData, int _Len, bool _bQuick = false) override;

	void SetKey(int _iChild, const CRegistry* _pSource) override;
	void SetKey(int _iChild, CStr _Value) override;
	void SetKey(int _iChild, const wchar* _pValue) override;
	void SetKey(int _iChild, const char* _pValue) override;
	void SetKey(const CRegistry* _pSource) override;
	void SetKey(const char* _pPath, CStr _Value) override;
	void SetKey(const char* _pPath, const wchar* _pValue) override;
	void SetKey(const char* _pPath, const char* _pValue) override;
	void SetKeyi(int _iChild, int32 _Value) override;
	void SetKeyi(const char* _pPath, int32 _Value) override;
	void SetKeyf(int _iChild, fp32 _Value) override;
	void SetKeyf(const char* _pPath, fp32 _Value) override;
	void SetKeyd(int _iChild, TList_Vector<uint8> _lData, bool _bShare = false) override;
	void SetKeyd(int _iChild, const uint8* _pData, int _Len, bool _bQuick = false) override;
	void SetKeyd(const char* _pPath, TList_Vector<uint8> _lData, bool _bShare = false) override;
	void SetKeyd(const char* _pPath, const uint8* _pData, int _Len, bool _bQuick = false) override;

	void RenameKey(int _iChild, const char* _pName) override;
	void RenameKey(const char* _pName, const char* _pNewName) override;

	CStr GetThisName() const override;
	const char* GetThisName2() const override;
	CStr GetThisValue() const override;
	// The value text converted at every call.
	int32 GetThisValuei() const override;
	fp32 GetThisValuef() const override;
	// Always empty: compiled nodes hold text only.
	TList_Vector<uint8> GetThisValued() override;
	TList_Vector<uint8> GetThisValued() const override;

	void DeleteKey(int _iChild) override;
	void DeleteKey(const char* _pName) override;

	spCRegistry XRG_AddParseKey(CStr _Name, CStr _Value, CStr _FileName) override;
	int XRG_Parse(const wchar* _pOrgData, const wchar* _pData, int _Size, CStr _FileName) override;
	int XRG_Parse(const char* _pOrgData, const char* _pData, int _Size, CStr _FileName) override;
	void XRG_Read(const CStr& _FileName, bool _bReserved = false) override;

	void ReadSimple(CStr _FileName) override;
	void ReadSimple(CCFile* _pFile) override;
	void ReadRegistryDir(CStr _Dir, CStr _FileName) override;
	void ReadRegistryDir(CStr _Dir, CCFile* _pFile) override;
	void Read(const char* _pFileName) override;
	bool Read(CDataFile* _pDFile, const char* _pEntryName) override;
	void Read(CCFile* _pFile) override;
	void Write(const char* _pFileName) const override;
	void Write(CDataFile* _pDFile, const char* _pEntryName) const override;
	void Write(CCFile* _pFile) const override;
};

// ---------------------------------------------------------------------------------
// CRegistryCompiled: owns the string heap, the node array and the string offsets.
// Strings and nodes handed out must be released before the compiled registry goes.
// ---------------------------------------------------------------------------------
class CRegistryCompiled : public CReferenceCount
{
	// Heap of string blocks in the CStrData layout (4-byte header, characters, zero),
	// each block starting at a multiple of 4 bytes. Never reallocated once built.
	TList_Vector<uint8> m_lHeap;
	TThinArray<CRegistry_Const> m_lNodes;
	TList_Vector<int32> m_liStrOffsets; // heap offset of each string
	spCRegistry m_spRoot;               // the editable root wrapper

	void Reset();
	// Appends a block for _Str (header count 2, bit 31 for 16-bit or empty text) and
	// returns its index; an equal string already stored gives its index.
	int AppendStr(const CStr& _Str);
	// Appends a block of _nChars characters of width _Format copied from _pChars (the
	// file's little-endian bytes for 16-bit text).
	void AppendBlock(const uint8* _pChars, int _nChars, int _Format);
	// Gives back the spare room AppendBlock leaves in the heap and the offsets; called
	// once they are complete, before any string is handed out.
	void TrimStrings();
	// Checks the node records read from a file: string indices, child ranges, one
	// parent per node and the nesting depth.
	void CheckNodes();
	// Size of string _i in the stored form (2-byte header, characters, zero, even size).
	int StoredSize(int _iStr) const;

	class CStrIndex; // lookup of stored strings while compiling
	CStrIndex* m_pStrIndex;

public:
	CRegistryCompiled();
	~CRegistryCompiled();
	CRegistryCompiled(const CRegistryCompiled&) = delete;
	CRegistryCompiled& operator=(const CRegistryCompiled&) = delete;

	// Builds the arrays from any registry tree (a null _pRoot raises). Raises when the tree
	// has more than 4095 children under a node, 65535 strings or 65535 nodes, or is
	// nested deeper than REGISTRY_MAXDEPTH.
	void Compile(CRegistry* _pRoot);
	// The three entries into an open data file (null raises) / a new data file.
	void Write(CDataFile* _pDFile) const;
	void Write_XCR(const char* _pFileName) const;
	// Reads the three entries of an open data file (null raises; safe on untrusted data) /
	// of a named data file. On failure the compiled registry is left empty.
	void Read(CDataFile* _pDFile);
	void Read_XCR(const char* _pFileName);

	// The root wrapper: an editable node whose children are the read-only nodes.
	spCRegistry GetRoot() const { return m_spRoot; }
	int GetNumNodes() const { return m_lNodes.Len(); }
	int GetNumStrings() const { return m_liStrOffsets.Len(); }
	// Node _i; raises "Index out of range. %d/%d" for a bad index.
	CRegistry_Const& GetNode(int _i);
	const CRegistry_Const& GetNode(int _i) const;
	// String _i sharing its heap block (empty for a bad index, with an assertion).
	CStr GetStr(int _i) const;
	// The 8-bit text of string _i; null (with an assertion) for 16-bit or empty text.
	const char* GetStr2(int _i) const;
	// GetStr(_i).CompareNoCase(_pText) == 0 for a text _pText (not null) of _Len 8-bit
	// characters, without making a string handle for an 8-bit string.
	bool StrEqualsNoCase(int _i, const char* _pText, int _Len) const;

	// Steps of Compile and Read.
	int AddNode_r(CRegistry* _pNode, int _iNode, int _iNext, int _Depth = 0);
	// The index of the stored string equal to _Str (case and either width), appending
	// it when there is none. Once the registry is built (after Compile or Read) a new
	// string raises instead: the heap must not move under the strings handed out.
	int AddStr(CStr _Str);
	void InitHeapStrData();
	void InitRegistryNodes();
	// Rebuilds the in-memory heap from the stored strings _lStored with the stored
	// offsets _liStored; checks every offset and string against the data.
	void SwapLE_HeapStrData(const TList_Vector<uint8>& _lStored, const TList_Vector<int32>& _liStored);
};

typedef CRegistryCompiled CRegistry_Compiled;
typedef TPtr<CRegistryCompiled> spCRegistryCompiled;

#endif
