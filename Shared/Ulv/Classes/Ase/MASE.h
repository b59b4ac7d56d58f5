// The ASE scene reader: turns the plain-text scene export of 3ds Max (keys that begin
// with "*", their values, and blocks in braces) into a tree of CParamNode objects
// without knowing what any key means, and prints such a tree as an indented log dump.
// The model converter and the exported-scene builder walk the tree by key name.
#ifndef MASE_H
#define MASE_H

#include "Mrtc.h"
#include "MRTC_Str.h"
#include "MDA_Vector.h"

// ---------------------------------------------------------------------------------
// One node of a parsed scene: a key, the values that follow it on its level and the
// keys of the block that follows it. The tree is owned from the root down through the
// smart pointers; releasing the root frees the whole tree.
// ---------------------------------------------------------------------------------
class CParamNode : public CReferenceCount
{
public:
	enum
	{
		ASE_MAXNAMELEN = 1000, // key names are cut to this many characters
		ASE_MAXDEPTH = 256,    // blocks nested deeper than this are refused
	};

	CStr m_Name;                              // key without its "*", upper-cased; empty for a root
	// Values in file order, case kept, quotes removed. A parse keeps their texts in
	// its own blocks, which live as long as the list's record: a value copied or moved
	// out of the list takes a text of its own.
	TList_Vector<CStr> m_lParams;
	TList_Vector<TPtr<CParamNode>> m_lChildren; // keys of the following block, in file order

	// Empty name, no parameters, no children.
	CParamNode();
	~CParamNode();

	// Reads the whole file into memory and parses it into this node, which becomes the
	// root (its new children are the file's top-level keys). Logs "ReadASE...",
	// "ReadASE...  <length>" and "ReadASE done. ". A file that cannot be opened or read
	// raises the file layer's exception; a buffer that cannot be allocated raises
	// CCExceptionMemory ("ReadASE"); blocks nested more than ASE_MAXDEPTH deep raise
	// CCException. Safe on untrusted input.
	void ReadASE(CStr _FileName);

	// Parses one block level of _pText (_Len bytes, need not be 0-terminated; null only
	// when _Len is 0; a negative _Len counts as 0) into this node and returns the bytes
	// consumed: through the "}" that closes the block, or _Len at the end of the text.
	// Reports progress once, at the start, against the length of the file ReadASE is
	// reading. A "{" that follows no key on its level is parsed and its block
	// discarded. Raises CCExceptionMemory ("ASE_Parse") when a node cannot be
	// allocated and CCException when blocks nest deeper than ASE_MAXDEPTH.
	int32 ASE_Parse(const char* _pText, int32 _Len);

	// The first child whose name equals _Name exactly (names are stored upper-case, so
	// pass upper-case names), or null. The node stays owned by this tree.
	CParamNode* FindChild(CStr _Name);
	const CParamNode* FindChild(CStr _Name) const;

	// Writes this node and its subtree to the system log, one line per node. Depth 0
	// first writes a line of 67 "-", "ASE_LOGDUMP" and the dash line again. Each node's
	// line is _Depth x 4 blanks and the name ("%-24s"), the whole padded to 40
	// characters, then for each parameter ", ", the parameter and blanks that round
	// its length up to a multiple of 8.
	void LogDump(int32 _Depth = 0) const;

	// The line LogDump writes for this node at _Depth (no header lines).
	CStr LogDumpLine(int32 _Depth) const;

	// The nodes of one parse are carved from shared blocks of many nodes (a scene has
	// a node per vertex and face line); a block is freed when its last node is. Nodes
	// made with new on their own are allocated one by one. Either way a failed
	// allocation yields null.
	static void* operator new(size_t _Size) noexcept;
	static void operator delete(void* _p) noexcept;
	static void* operator new(size_t, void* _p) noexcept { return _p; }
	static void operator delete(void*, void*) noexcept {}

private:
	class CTokenCache;
	int32 ASE_ParseBlock(const char* _pText, int32 _Len, int32 _Depth, CTokenCache* _pCache);
	static CParamNode* NewNode(CTokenCache* _pCache);
};

typedef TPtr<CParamNode> spCParamNode;

#endif
