// ---------------------------------------------------------------------------------
// The registry: the engine's configuration tree. Every node has a name, one typed
// value (1 8-bit text, 2 16-bit text, 3 integer, 4 float, 5 binary data; every node
// also keeps its value as text, integer and float) and an ordered list of children.
// Nodes are held through spCRegistry handles; a node counts its own references.
//
// Paths separate names with a backslash ("ZDK\PLATFORM"); child names are compared
// without regard to case. Names and paths are 8-bit text; "wide" means 16-bit text.
// Mutators called on a read-only node report "MRTC Assert: " and go on; errors in data
// are CCExceptions.
// ---------------------------------------------------------------------------------
#pragma once

#include "MDA_Vector.h"
#include "MRTC_Str.h"
#include "Mrtc.h"

class CCFile;
class CDataFile;
class CStringHash;
class CRegistry;

typedef TPtr2<CRegistry, CVirtualRefCount> spCRegistry;

// Registry value types (GetType).
enum
{
	REGISTRY_TYPE_STR = 1,
	REGISTRY_TYPE_STRW = 2,
	REGISTRY_TYPE_INT32 = 3,
	REGISTRY_TYPE_FP32 = 4,
	REGISTRY_TYPE_DATA = 5,
};

// ---------------------------------------------------------------------------------
// CRegistry: the abstract node shared by every registry form.
// ---------------------------------------------------------------------------------
class CRegistry : public CVirtualRefCount
{
public:
	virtual ~CRegistry() {}

	// Reference counting (the node keeps its own count); MRTC_Delete destroys the node.
	virtual int MRTC_AddRef() override = 0;
	virtual int MRTC_DelRef() override = 0;
	virtual int MRTC_ReferenceCount() const override = 0;
	virtual void MRTC_Delete() override = 0;

	// The node at a backslash path (each part looked up by FindChild); the node itself
	// for an empty path; null when a part is missing or _pPath is null. Not owned.
	virtual const CRegistry* GetDir(const char* _pPath) const = 0;
	virtual CRegistry* GetDir(const char* _pPath) = 0;

	// Deep copy of _Reg's name, value and children into this node (any registry form).
	virtual CRegistry& operator=(const CRegistry& _Reg) = 0;
	// Equal names and value texts (case-sensitive) and equal children, index by index.
	virtual bool operator==(const CRegistry& _Reg) const = 0;
	virtual bool operator!=(const CRegistry& _Reg) const = 0;

	// A new editable deep copy of this node and its subtree.
	virtual spCRegistry Duplicate() const = 0;
	// Resets the node to empty: no name, no value, no children, flags 0, type 1.
	virtual void Clear() = 0;
	// Sets the indexed flag and replaces the children by _nChildren new empty nodes.
	virtual void CreateIndexed(int _nChildren) = 0;

	virtual int GetNumChildren() const = 0;
	// Resizes the child list: kept children stay, new slots get new empty nodes.
	virtual void SetNumChildren(int _nChildren) = 0;
	// Child _iChild; throws "Index out of range. (%d/%d)" for a bad index. Not owned.
	virtual const CRegistry* GetChild(int _iChild) const = 0;
	virtual CRegistry* GetChild(int _iChild) = 0;
	// Child accessor for loops over the children: a bad index reports an assertion and
	// then fails the child list's range check.
	virtual const CRegistry* GetChild2(int _iChild) const = 0;
	// This node and every node below it.
	virtual int GetNumNodes_r() const = 0;

	// Turns on the child-name hash (always) / the hash for nodes of 8 or more children
	// (auto); _bRecursive passes the call to the whole subtree.
	virtual void EnableHashing(bool _bRecursive = false) = 0;
	virtual void EnableAutoHashing(bool _bRecursive = false) = 0;

	// The dirty flag of this node only.
	virtual bool IsDirty() const = 0;
	virtual void ClearDirty() = 0;
	virtual void SetDirty() = 0;

	// 8-bit user flags (kept as the low 8 bits, read back sign-extended).
	virtual void SetThisUserFlags(int _Flags) = 0;
	virtual int GetThisUserFlags() const = 0;
	virtual void SetUserFlags(int _iChild, int _Flags) = 0;
	virtual int GetUserFlags(int _iChild) const = 0;
	// REGISTRY_TYPE_*.
	virtual int GetType() const = 0;

	// Sorts the children by name (ascending, case-insensitive), recursively. The two
	// flags are passed down unchanged and change nothing else.
	virtual void Sort(bool _bOption0 = false, bool _bOption1 = false) = 0;

	// Index of the first child whose name matches (case-insensitive) and whose value
	// text matches (case-sensitive when _bCaseSensitiveValue); -1 when none.
	virtual int FindIndex(const char* _pName, const char* _pValue, bool _bCaseSensitiveValue = true) const = 0;
	// Index of a child of that name (case-insensitive): the first one by a scan, the
	// last inserted one when the name hash is on; -1 when none.
	virtual int FindIndex(const char* _pName) const = 0;

	// FindIndex followed by GetChild; null when nothing matches. Not owned.
	virtual const CRegistry* FindChild(const char* _pName, const char* _pValue, bool _bCaseSensitiveValue = true) const = 0;
	virtual CRegistry* FindChild(const char* _pName, const char* _pValue, bool _bCaseSensitiveValue = true) = 0;
	virtual const CRegistry* FindChild(const char* _pName) const = 0;
	virtual CRegistry* FindChild(const char* _pName) = 0;

	// True for 0 <= _iChild < GetNumChildren().
	virtual bool ValidChild(int _iChild) const = 0;
	// A child name, or a path when it holds a backslash; null when missing. Not owned.
	virtual const CRegistry* Find(const char* _pPath) const = 0;
	virtual CRegistry* Find(const char* _pPath) = 0;
	// Walks the path, creating missing parts as empty text nodes; returns the last
	// part's node (this node for an empty path), or null when a read-only node on the
	// path refuses the new node. Not owned.
	virtual CRegistry* CreateDir(const char* _pPath) = 0;
	// Deletes the node at the path from its parent; false when a part is missing, the
	// path is empty or a read-only parent refuses the deletion.
	virtual bool DeleteDir(const char* _pPath) = 0;
	// Merges _pSource (not null) into this node: name, non-empty value, and each child
	// (appended as a copy when missing, merged when _bRecursive, else value-set).
	virtual void CopyDir(const CRegistry* _pSource, bool _bRecursive = true) = 0;
	// Called on a template registry (its children are templates): returns an evaluated,
	// stand-alone editable copy of _pNode with its "CLASSNAME" chain resolved. Throws
	// "Infinite inheritance: " and a name when the chain comes back on itself.
	virtual spCRegistry EvalTemplate_r(const CRegistry* _pNode) const = 0;

	// Value setters (each sets the dirty flag). The text forms also convert the text to
	// integer and float; the forms with a name also set the name.
	virtual void SetThisKey(const char* _pName, CStr _Value) = 0;
	virtual void SetThisKey(const char* _pName, const wchar* _pValue) = 0;
	virtual void SetThisKey(const char* _pName, const char* _pValue) = 0;
	virtual void SetThisKey(CStr _Value) = 0;
	virtual void SetThisKey(const wchar* _pValue) = 0;
	virtual void SetThisKey(const char* _pValue) = 0;

	virtual void SetThisKeyi(const char* _pName, int32 _Value) = 0;
	virtual void SetThisKeyi(int32 _Value) = 0;
	virtual void SetThisKeyf(const char* _pName, fp32 _Value) = 0;
	virtual void SetThisKeyf(fp32 _Value) = 0;

	// Binary values. With _bShare the node takes over the vector's block (shared, not
	// copied); with _bQuick the node's byte container may keep a larger allocation.
	// _pData may be null only when _Len is 0.
	virtual void SetThisKeyd(const char* _pName, TList_Vector<uint8> _lData, bool _bShare = false) = 0;
	virtual void SetThisKeyd(const char* _pName, const uint8* _pData, int _Len, bool _bQuick = false) = 0;
	virtual void SetThisKeyd(TList_Vector<uint8> _lData, bool _bShare = false) = 0;
	virtual void SetThisKeyd(const uint8* _pData, int _Len, bool _bQuick = false) = 0;

	virtual void RenameThisKey(const char* _pName) = 0;

	// Appends _spReg itself (shared, not copied).
	virtual void AddReg(spCRegistry _spReg) = 0;
	// Appends a copy of _pSource (not null).
	virtual void AddKey(const CRegistry* _pSource) = 0;
	// CreateDir(_pPath), then set the value of that node: an existing key is
	// overwritten, never duplicated.
	virtual void AddKey(const char* _pPath, CStr _Value) = 0;
	virtual void AddKey(const char* _pPath, const wchar* _pValue) = 0;
	virtual void AddKey(const char* _pPath, const char* _pValue) = 0;
	virtual void AddKeyi(const char* _pPath, int32 _Value) = 0;
	virtual void AddKeyf(const char* _pPath, fp32 _Value) = 0;
	virtual void AddKeyd(const char* _pPath, TList_Vector<uint8> _lData, bool _bShare = false) = 0;
	virtual void AddKeyd(const char* _pPath, const uint8* _pData, int _Len, bool _bQuick = false) = 0;

	// Index forms set child _iChild (bad index: the GetChild error); the registry
	// forms store a copy of _pSource; path forms set Find(_pPath) or else AddKey.
	virtual void SetKey(int _iChild, const CRegistry* _pSource) = 0;
	virtual void SetKey(int _iChild, CStr _Value) = 0;
	virtual void SetKey(int _iChild, const wchar* _pValue) = 0;
	virtual void SetKey(int _iChild, const char* _pValue) = 0;
	// Replaces the child of _pSource's name with a copy of it, or appends the copy.
	virtual void SetKey(const CRegistry* _pSource) = 0;
	virtual void SetKey(const char* _pPath, CStr _Value) = 0;
	virtual void SetKey(const char* _pPath, const wchar* _pValue) = 0;
	virtual void SetKey(const char* _pPath, const char* _pValue) = 0;

	virtual void SetKeyi(int _iChild, int32 _Value) = 0;
	virtual void SetKeyi(const char* _pPath, int32 _Value) = 0;
	virtual void SetKeyf(int _iChild, fp32 _Value) = 0;
	virtual void SetKeyf(const char* _pPath, fp32 _Value) = 0;

	virtual void SetKeyd(int _iChild, TList_Vector<uint8> _lData, bool _bShare = false) = 0;
	virtual void SetKeyd(int _iChild, const uint8* _pData, int _Len, bool _bQuick = false) = 0;
	virtual void SetKeyd(const char* _pPath, TList_Vector<uint8> _lData, bool _bShare = false) = 0;
	virtual void SetKeyd(const char* _pPath, const uint8* _pData, int _Len, bool _bQuick = false) = 0;

	// Renames child _iChild / the child FindIndex(_pName) gives (missing: the GetChild
	// error).
	virtual void RenameKey(int _iChild, const char* _pName) = 0;
	virtual void RenameKey(const char* _pName, const char* _pNewName) = 0;

	virtual CStr GetThisName() const = 0;
	// The name's 8-bit text, null when empty or 16-bit. Valid while the name is unchanged.
	virtual const char* GetThisName2() const = 0;
	// The value as text ("%d" / "%f" for numbers, empty for binary data).
	virtual CStr GetThisValue() const = 0;
	virtual int32 GetThisValuei() const = 0;
	virtual fp32 GetThisValuef() const = 0;
	// The binary value (the returned vector shares the node's block).
	virtual TList_Vector<uint8> GetThisValued() = 0;
	virtual TList_Vector<uint8> GetThisValued() const = 0;

	// Child _iChild's name (bad index: the GetChild error).
	virtual CStr GetName(int _iChild) const;
	// Child _iChild's GetThisName2.
	const char* GetName2(int _iChild) const;

	// Typed reads with defaults. The forms with _bAdd store the default (AddKey,
	// AddKeyi, AddKeyf) when the key is missing and _bAdd is true.
	virtual CStr GetValue(const char* _pPath) const;
	virtual CStr GetValue(const char* _pPath, CStr _Default, bool _bAdd);
	virtual CStr GetValue(const char* _pPath, CStr _Default) const;
	virtual CStr GetValue(int _iChild) const;
	virtual int32 GetValuei(const char* _pPath) const;
	virtual int32 GetValuei(const char* _pPath, int32 _Default, bool _bAdd);
	virtual int32 GetValuei(const char* _pPath, int32 _Default) const;
	virtual int32 GetValuei(int _iChild) const;
	virtual fp32 GetValuef(const char* _pPath) const;
	virtual fp32 GetValuef(const char* _pPath, fp32 _Default, bool _bAdd);
	virtual fp32 GetValuef(const char* _pPath, fp32 _Default) const;
	virtual fp32 GetValuef(int _iChild) const;
	// The data of a type-5 node at the path, else an empty vector.
	virtual TList_Vector<uint8> GetValued(const char* _pPath);
	virtual TList_Vector<uint8> GetValued(const char* _pPath) const;
	virtual TList_Vector<uint8> GetValued(int _iChild);
	virtual TList_Vector<uint8> GetValued(int _iChild) const;

	// Removes child _iChild ("Index out of range." for a bad index) / the child of that
	// name, if any.
	virtual void DeleteKey(int _iChild) = 0;
	virtual void DeleteKey(const char* _pName) = 0;

	// ---- Registry text ----
	// Writes this node and its subtree to the system log (callers pass 0).
	virtual void XRG_LogDump(int _Depth = 0) const;
	// Makes the node of one parsed key and appends it (or performs an include, reading
	// the named file into this node). Returns the node made (never null).
	virtual spCRegistry XRG_AddParseKey(CStr _Name, CStr _Value, CStr _FileName) = 0;
	// Parses one scope of registry text into this node. _pOrgData is the start of the
	// whole text (for line numbers), _pData the scope's start, _Size the characters from
	// there to the end of the text. Returns the characters consumed, with the closing
	// brace.
	virtual int XRG_Parse(const wchar* _pOrgData, const wchar* _pData, int _Size, CStr _FileName) = 0;
	virtual int XRG_Parse(const char* _pOrgData, const char* _pData, int _Size, CStr _FileName) = 0;
	// Reads a registry text file into this node (the flag has no effect).
	virtual void XRG_Read(const CStr& _FileName, bool _bReserved = false) = 0;
	// Writes this node and its subtree as registry text at _Depth tabs; _pFile not null.
	virtual void XRG_Write_r(CCFile* _pFile, int _Depth = 0) const;
	// Creates the file and writes this node with its subtree.
	virtual void XRG_Write(const CStr& _FileName) const;

	// ---- Key/value lines ----
	virtual void ReadSimple(CStr _FileName) = 0;
	virtual void ReadSimple(CCFile* _pFile) = 0;
	virtual void WriteSimple(const CStr& _FileName) const;
	virtual void WriteSimple(CCFile* _pFile) const;
	virtual void ReadRegistryDir(CStr _Dir, CStr _FileName) = 0;
	virtual void ReadRegistryDir(CStr _Dir, CCFile* _pFile) = 0;
	virtual void WriteRegistryDir(CStr _Dir, CStr _FileName) const;
	virtual void WriteRegistryDir(CStr _Dir, CCFile* _pFile) const;

	// ---- Binary node records ----
	virtual void Read(const char* _pFileName) = 0;
	virtual bool Read(CDataFile* _pDFile, const char* _pEntryName) = 0;
	virtual void Read(CCFile* _pFile) = 0;
	virtual void Write(const char* _pFileName) const = 0;
	virtual void Write(CDataFile* _pDFile, const char* _pEntryName) const = 0;
	virtual void Write(CCFile* _pFile) const = 0;
};

// ---------------------------------------------------------------------------------
// Registry text helpers, usable on their own.
// ---------------------------------------------------------------------------------
// Reads a quoted string. _pScope is the start of the current scope (positions in
// messages count from there), _iPos the index just after the opening quote, _Len the
// characters of the scope text. Stores the unescaped text in _Result (8-bit or 16-bit
// as the input) and returns the index just after the closing quote.
int ParseEscSeq(const char* _pScope, int _iPos, int _Len, CStr& _Result);
int ParseEscSeq(const wchar* _pScope, int _iPos, int _Len, CStr& _Result);
// The 1-based line of position _iPos of a text of _Len characters; throws "Position is
// outside scope." when _iPos > _Len.
int GetLineNumber(const char* _pText, int _iPos, int _Len);
int GetLineNumber(const wchar* _pText, int _iPos, int _Len);

// Template evaluation shared by every registry form: _pTemplates is the template
// registry (its children are the templates), _pNode the node to evaluate (neither may
// be null; neither is changed). Returns a new editable tree. Throws "Infinite
// inheritance: " and the name when a template chain comes back to a template already
// being evaluated.
spCRegistry Registry_EvalTemplate(const CRegistry* _pTemplates, const CRegistry* _pNode);

// ---------------------------------------------------------------------------------
// CRegistry_Dynamic: the editable node.
// ---------------------------------------------------------------------------------
class CRegistry_Dynamic : public CRegistry, public CReferenceCount
{
	MRTC_DECLARE;

public:
	enum
	{
		REGFLAGS_INDEXED = 1 << 0,
		REGFLAGS_VALUETEXTVALID = 1 << 1,
		REGFLAGS_HASHING = 1 << 3,
		REGFLAGS_AUTOHASHING = 1 << 4,
		REGFLAGS_DIRTY = 1 << 7,
	};

protected:
	mutable uint8 m_Flags; // internal flags (REGFLAGS_*); the number-text bit is set on demand
	int8 m_UserFlags;      // free for callers
	int16 m_Type;          // REGISTRY_TYPE_*
	CStr m_Name;
	mutable CStr m_Value; // number text made on demand
	int32 m_Valuei;
	fp32 m_Valuef;
	TList_Vector<uint8> m_lData;
	TList_Vector<spCRegistry> m_lChildren;
	mutable CStringHash* m_pHash; // owned; built on demand by FindIndex

	// Releases the name hash (rebuilt by the next FindIndex).
	void ClearHash() const;
	// Builds the hash when the node's flags ask for one and it is missing.
	void UpdateHash() const;
	// Text setters' common part: value text, conversions, type, dirty.
	void SetValueText(const CStr& _Value);
	// Reads included file _IncludeName (already resolved against the current file).
	void XRG_Include(const CStr& _IncludeName, const CStr& _FileName);
	// Copies flags, values and children of another dynamic node.
	void AssignDynamic(const CRegistry_Dynamic& _Reg);
	// A new empty node; throws the memory exception under _pFunction on failure.
	static spCRegistry NewNode(const char* _pFunction);

public:
	CRegistry_Dynamic();
	CRegistry_Dynamic(const CRegistry_Dynamic& _Reg);
	~CRegistry_Dynamic();
	CRegistry_Dynamic& operator=(const CRegistry_Dynamic& _Reg);

	// Number of CRegistry_Dynamic nodes alive in the process.
	static int GetNumLiveNodes();

	int MRTC_AddRef() override { return CReferenceCount::MRTC_AddRef(); }
	int MRTC_DelRef() override { return CReferenceCount::MRTC_DelRef(); }
	int MRTC_ReferenceCount() const override { return CReferenceCount::MRTC_ReferenceCount(); }
	void MRTC_Delete() override { CReferenceCount::MRTC_Delete(); }

	const CRegistry* GetDir(const char* _pPath) const override;
	CRegistry* GetDir(const char* _pPath) override;

	CRegistry& operator=(const CRegistry& _Reg) override;
	bool operator==(const CRegistry& _Reg) const override;
	bool operator!=(const CRegistry& _Reg) const override;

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

	bool IsDirty() const override;
	void ClearDirty() override;
	void SetDirty() override;

	void SetThisUserFlags(int _Flags) override;
	int GetThisUserFlags() const override;
	void SetUserFlags(int _iChild, int _Flags) override;
	int GetUserFlags(int _iChild) const override;
	int GetType() const override;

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
	int32 GetThisValuei() const override;
	fp32 GetThisValuef() const override;
	TList_Vector<uint8> GetThisValued() override;
	TList_Vector<uint8> GetThisValued() const override;

	void DeleteKey(int _iChild) override;
	void DeleteKey(const char* _pName) override;

	spCRegistry XRG_AddParseKey(CStr _Name, CStr _Value, CStr _FileName) override;
	int XRG_Parse(const wchar* _pOrgData, const wchar* _pData, int _Size, CStr _FileName) override;
	int XRG_Parse(const char* _pOrgData, const char* _pData, int _Size, CStr _FileName) override;
	void XRG_Read(const CStr& _FileName, bool _bReserved = false) override;

	// Key/value and binary forms (implemented with those forms).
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

	// Access for the forms that store the flag word as it is held.
	uint16 GetFlagWord() const { return uint16(m_Flags | (uint16(uint8(m_UserFlags)) << 8)); }
	void SetFlagWord(uint16 _Word)
	{
		m_Flags = uint8(_Word & 0xff);
		m_UserFlags = int8(uint8(_Word >> 8));
	}
};
