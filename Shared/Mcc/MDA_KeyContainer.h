// Key containers: CKeyContainer, an ordered list of string key/value pairs, and
// CKeyContainerNode, a tree of them (each node has a container of keys, a container of
// raw data lines and child nodes).
//
// Trees are read from and written to a brace-structured text script:
//
//     {
//         "name" "value"
//         "name2" "{{{a value with "quotes" and line feeds}}}"
//         (a data line, kept whole up to its line feed
//         { "child" "key" }
//     }
//
// ";" and "//" start a comment to the end of the line, "/* ... */" a block comment.
// Key names read from a script are upper-cased; values keep their case. A tree can
// also be written into a tagged data file; a single container has a compact binary
// form (32-bit little-endian counts and lengths, 8-bit texts each followed by a zero
// byte).
//
// Containers and trees are plain data: one thread at a time.
#ifndef MDA_KEYCONTAINER_H
#define MDA_KEYCONTAINER_H

#include "Mrtc.h"
#include "MRTC_Str.h"
#include "MDA_Vector.h"
#include "MFile.h"

class CDataFile;

// ---------------------------------------------------------------------------------
// CKeyContainer: names and values in two parallel lists of equal length. Names are
// compared exactly (case-sensitive).
// ---------------------------------------------------------------------------------
class CKeyContainer : public CReferenceCount
{
public:
	TList_Vector<CStr> m_lKeyNames;
	TList_Vector<CStr> m_lKeyValues;

	CKeyContainer() {}
	CKeyContainer(const CKeyContainer&) = delete;
	// Copies the other container's entries (Create with its lists).
	CKeyContainer& operator=(const CKeyContainer& _Other);

	// Number of entries.
	int GetnKeys() const { return m_lKeyNames.Len(); }
	// Index of the first entry named exactly _Name, or -1.
	int GetKeyIndex(const CStr& _Name) const;
	// Copies of name and value _i; an index out of range raises the vector's range error.
	CStr GetKeyName(int _i) const { return m_lKeyNames[_i]; }
	CStr GetKeyValue(int _i) const { return m_lKeyValues[_i]; }
	// Replaces the value of an existing name, else appends the pair; returns the index.
	int AddKey(const CStr& _Name, const CStr& _Value);
	// Replaces value _i; out of range raises "Invalid key-index %d/%d" ("SetKeyValue").
	void SetKeyValue(int _i, const CStr& _Value);
	// Deletes entry _i; out of range raises "Invalid key-index %d/%d" ("DeleteKeys").
	void DeleteKey(int _i);
	// Deletes the entry named exactly _Name, when there is one.
	void DeleteKey(const CStr& _Name);
	// Empties both lists and appends copies of the given ones, which must have the same
	// length (else "Number of keys/values mismatch." from "-", nothing changed).
	void Create(const TList_Vector<CStr>& _lNames, const TList_Vector<CStr>& _lValues);
	// A new container with copies of this one's entries; out of memory raises
	// CCExceptionMemory ("Duplicate").
	TPtr<CKeyContainer> Duplicate() const;
	// Adds the pair held by the first four double quotes of _pLine ("name" "value",
	// taken literally); with fewer than four quotes nothing happens. Null is ignored.
	void AddScriptKey(const char* _pLine);

	// Binary form: entry count, then per entry the name and the value as a length word
	// followed, when the length is not 0, by the 8-bit text and a zero byte. 16-bit
	// texts are narrowed. File errors propagate.
	void Write(CCFile* _pFile) const;
	// Replaces the entries with the binary form read from _pFile. Safe on untrusted
	// input: a count or length the file cannot hold raises CCException
	// "Invalid key container data: ..." (with the file name) before anything is
	// allocated for it; what was read before the fault stays in the container.
	void Read(CCFile* _pFile);
};

typedef TPtr<CKeyContainer> spCKeyContainer;

// ---------------------------------------------------------------------------------
// CKeyContainerNode: one node of a key tree.
// ---------------------------------------------------------------------------------
class CKeyContainerNode : public CReferenceCount
{
public:
	// Deepest nesting of braces a script may have; deeper scripts raise CCException
	// from "ReadFromMemory_r" instead of exhausting the stack.
	enum { MAX_SCRIPT_DEPTH = 256 };

	TList_Vector<TPtr<CKeyContainerNode>> m_lspChildren;
	TPtr<CKeyContainer> m_spKeys;
	TPtr<CKeyContainer> m_spData; // entries named "0", "1", ... holding data lines

	// Empty node with two new empty containers; out of memory raises CCExceptionMemory
	// ("-").
	CKeyContainerNode();
	~CKeyContainerNode();
	CKeyContainerNode(const CKeyContainerNode&) = delete;
	CKeyContainerNode& operator=(const CKeyContainerNode&) = delete;

	// Counted references to the two containers (never null).
	TPtr<CKeyContainer> GetKeys() const { return m_spKeys; }
	TPtr<CKeyContainer> GetData() const { return m_spData; }
	int GetNumChildren() const { return m_lspChildren.Len(); }
	// Child _i; out of range raises the vector's range error.
	TPtr<CKeyContainerNode> GetChild(int _i) const { return m_lspChildren[_i]; }
	// Appends a counted reference to _pNode (not null); returns its index.
	int AddChild(CKeyContainerNode* _pNode);
	// Deletes child _i (the vector's position error when out of range).
	void DeleteChild(int _i);

	// Gives this node and every descendant a new empty keys (data) container.
	void DeleteKeys();
	void DeleteData();
	// In this node and every descendant deletes each key whose name begins with
	// _Prefix (when not empty) or contains _Part (when not empty).
	void DeleteKeys(const CStr& _Prefix, const CStr& _Part);
	// First node, depth-first pre-order from this one, whose keys hold _Name with the
	// value exactly _Value; null when none. Not a new reference.
	CKeyContainerNode* FindContainer(const CStr& _Name, const CStr& _Value);
	// Deep copy; out of memory raises CCExceptionMemory ("Duplicate").
	TPtr<CKeyContainerNode> Duplicate() const;

	// Parses _Length bytes of script at _pText (need not be zero-terminated; may be
	// null when _Length is 0) into this node; _bTop: the text starts before this node's
	// own opening brace. Returns the bytes consumed. Safe on untrusted input: errors
	// raise CCException, and what was parsed before the error stays in the tree.
	int ReadFromMemory_r(const char* _pText, int _Length, bool _bTop);
	// Parses the rest of _pFile (from its position to its end).
	void ReadFromScript(CCFile* _pFile, bool _bTop = true);
	// Opens _Path for reading and parses it; file errors propagate.
	void ReadFromScript(const CStr& _Path, bool _bTop = true);
	// Writes this node (and its subtree) as script lines, _Level tabs deep when
	// _bIndent. Lines are written whole, however long.
	void WriteToScript(CCFile* _pFile, int _Level, bool _bIndent) const;
	// Creates _Path and writes the tree with indentation; file errors propagate.
	void WriteToScript(const CStr& _Path) const;
	// Writes this node as a "NODEDATA" entry (keys then data, user word = number of
	// children) followed by a "NODE" entry with a sub-directory for every child.
	void WriteToDataFile(CDataFile* _pDataFile) const;

private:
	int Parse_r(const char* _pText, int _Length, bool _bTop, int _Depth);
};

typedef TPtr<CKeyContainerNode> spCKeyContainerNode;

#endif
