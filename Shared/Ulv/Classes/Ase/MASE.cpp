// The ASE scene reader: tokenises the text in place and builds the CParamNode tree one
// block level at a time, and dumps a tree to the system log.
#include "MASE.h"
#include "MDA_MemoryManager.h"
#include "MFile.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace
{
// Length of the file ReadASE is reading, for the progress fraction of each block.
int32 g_ASE_FileLength = 0;

bool IsASEWhiteSpace(char _c)
{
	return _c == 8 || _c == 9 || _c == 10 || _c == 13 || _c == 32;
}

// One token: a view into the text (never copied here).
struct CASEToken
{
	const char* m_pStr = nullptr;
	int32 m_Len = 0;

	bool Is(char _c) const { return m_Len == 1 && m_pStr[0] == _c; }
};

// Reads the token that starts at or after _Pos and moves _Pos past it. At the end of
// the text the token is empty. A quoted token runs to the next quote (or the end) and
// the position moves past the closing quote; an unquoted token runs to the next white
// space, which is left in place, and a quote inside it restarts the token as the
// quoted text from that quote on.
CASEToken ReadToken(const char* _pText, int32 _Len, int32& _Pos)
{
	while (_Pos < _Len && IsASEWhiteSpace(_pText[_Pos]))
		_Pos++;

	CASEToken Token;
	Token.m_pStr = _pText + _Pos;
	while (_Pos < _Len)
	{
		char c = _pText[_Pos];
		if (c == '"')
		{
			int32 Start = ++_Pos;
			while (_Pos < _Len && _pText[_Pos] != '"')
				_Pos++;
			Token.m_pStr = _pText + Start;
			Token.m_Len = _Pos - Start;
			if (_Pos < _Len)
				_Pos++; // the closing quote
			return Token;
		}
		if (IsASEWhiteSpace(c))
			break;
		_Pos++;
		Token.m_Len++;
	}
	return Token;
}

// ---------------------------------------------------------------------------------
// Node blocks. Every node is preceded by one header slot that names the block it was
// carved from, or null for a node allocated on its own. A block counts its live nodes
// plus one reference held by the parse that carves it.
// ---------------------------------------------------------------------------------
constexpr size_t NODE_HEADER = 16; // keeps the node at the allocation's alignment
constexpr size_t NODE_SLOT = NODE_HEADER + ((sizeof(CParamNode) + 15) & ~size_t(15));
constexpr int32 NODES_PER_BLOCK = 256;

struct alignas(16) CNodeBlock
{
	std::atomic<int32> m_nRefs;
};
static_assert(sizeof(CNodeBlock) <= NODE_HEADER, "the block header fits one slot header");

void ReleaseNodeBlock(CNodeBlock* _pBlock)
{
	if (_pBlock->m_nRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
	{
		_pBlock->~CNodeBlock();
		MRTC_GetMemoryManager()->Free(_pBlock);
	}
}

// The block one parse carves its nodes from.
class CNodeArena
{
public:
	CNodeArena() = default;
	CNodeArena(const CNodeArena&) = delete;
	CNodeArena& operator=(const CNodeArena&) = delete;
	~CNodeArena() { Retire(); }

	// Room for one node (its header written), or null when no block can be had.
	void* Alloc()
	{
		if (!m_pBlock || m_nUsed == NODES_PER_BLOCK)
		{
			Retire();
			void* pMem = MRTC_GetMemoryManager()->Alloc(NODE_HEADER + NODE_SLOT * NODES_PER_BLOCK);
			if (!pMem)
				return nullptr;
			m_pBlock = new (pMem) CNodeBlock;
			m_pBlock->m_nRefs.store(1, std::memory_order_relaxed);
			m_nUsed = 0;
		}
		uint8* pSlot = reinterpret_cast<uint8*>(m_pBlock) + NODE_HEADER + NODE_SLOT * size_t(m_nUsed++);
		m_pBlock->m_nRefs.fetch_add(1, std::memory_order_relaxed);
		*reinterpret_cast<CNodeBlock**>(pSlot) = m_pBlock;
		return pSlot + NODE_HEADER;
	}

private:
	void Retire()
	{
		if (m_pBlock)
			ReleaseNodeBlock(m_pBlock);
		m_pBlock = nullptr;
	}

	CNodeBlock* m_pBlock = nullptr;
	int32 m_nUsed = 0;
};

void ReportBlockProgress(int32 _BlockLen)
{
	// Direct callers of ASE_Parse may parse text longer than the file last read (or
	// with no file at all); the fraction stays within 0 to 1.
	fp32 Fraction = 0.0f;
	if (g_ASE_FileLength > 0 && _BlockLen <= g_ASE_FileLength)
		Fraction = 1.0f - fp32(_BlockLen) / fp32(g_ASE_FileLength);
	MRTC_SetProgress(Fraction);
}
} // namespace

// Short tokens repeat all through a scene (key names, the face lines' labels, small
// numbers): one parse shares one string per distinct short token instead of making a
// string per occurrence. Direct-mapped by a hash of the token's bytes; a slot holding
// another token is replaced.
class CParamNode::CTokenCache
{
public:
	enum
	{
		MAXLEN = 16,
		SLOTS = 2048,
	};
	CStr m_lNames[SLOTS];  // key names, upper-cased, by the token as written
	CStr m_lRaw[SLOTS];    // the token as written, for the name slots
	CStr m_lParams[SLOTS]; // parameters
	// Lengths of m_lRaw and m_lParams (-1 for a slot never filled), so a lookup does
	// not measure the cached string.
	int32 m_lRawLen[SLOTS];
	int32 m_lParamLen[SLOTS];

	// Parameters of the key being read, appended to its list in one exact-sized step
	// when the key ends (a list grown one value at a time would hold 16 slots).
	std::vector<CStr> m_lPending;
	// The block the parse's nodes are carved from.
	CNodeArena m_Nodes;

	CTokenCache()
	{
		for (int i = 0; i < SLOTS; i++)
			m_lRawLen[i] = m_lParamLen[i] = -1;
	}

	// The slot of a token of at most MAXLEN bytes without a NUL byte, else -1 (such a
	// token gets a string of its own).
	static int32 SlotOf(const char* _p, int32 _n)
	{
		if (_n < 0 || _n > MAXLEN)
			return -1;
		uint32 h = 2166136261u;
		for (int32 i = 0; i < _n; i++)
		{
			if (!_p[i])
				return -1;
			h = (h ^ uint8(_p[i])) * 16777619u;
		}
		return int32(h & (SLOTS - 1));
	}
	// Whether slot text _s of length _Len is the _n bytes at _p.
	static bool Equal(const CStr& _s, int32 _Len, const char* _p, int32 _n)
	{
		return _Len == _n && (_n == 0 || memcmp(_s.Str(), _p, size_t(_n)) == 0);
	}

	// Queues the parameter string of _n bytes at _p.
	void AddParam(const char* _p, int32 _n)
	{
		const int32 i = SlotOf(_p, _n);
		if (i < 0)
		{
			m_lPending.emplace_back();
			m_lPending.back().Capture(_p, _n);
			return;
		}
		if (!Equal(m_lParams[i], m_lParamLen[i], _p, _n))
		{
			m_lParams[i].Capture(_p, _n);
			m_lParamLen[i] = _n;
		}
		m_lPending.push_back(m_lParams[i]);
	}
	// Appends the queued parameters to _pNode's list (null drops them).
	void FlushParams(CParamNode* _pNode)
	{
		if (m_lPending.empty())
			return;
		if (_pNode)
			_pNode->m_lParams.Insertx(_pNode->m_lParams.Len(), m_lPending.data(), int(m_lPending.size()));
		m_lPending.clear();
	}
	// The upper-cased key name of _n bytes at _p (already cut to its maximum).
	CStr Name(const char* _p, int32 _n)
	{
		const int32 i = SlotOf(_p, _n);
		if (i < 0)
		{
			CStr s;
			s.Capture(_p, _n);
			s.MakeUpperCase();
			return s;
		}
		if (!Equal(m_lRaw[i], m_lRawLen[i], _p, _n))
		{
			m_lRaw[i].Capture(_p, _n);
			m_lRawLen[i] = _n;
			m_lNames[i].Capture(_p, _n);
			m_lNames[i].MakeUpperCase();
		}
		return m_lNames[i];
	}
};

CParamNode::CParamNode()
{
}

CParamNode::~CParamNode()
{
}

void* CParamNode::operator new(size_t _Size) noexcept
{
	uint8* pMem = static_cast<uint8*>(MRTC_GetMemoryManager()->Alloc(NODE_HEADER + _Size));
	if (!pMem)
		return nullptr;
	*reinterpret_cast<CNodeBlock**>(pMem) = nullptr;
	return pMem + NODE_HEADER;
}

void CParamNode::operator delete(void* _p) noexcept
{
	if (!_p)
		return;
	uint8* pSlot = static_cast<uint8*>(_p) - NODE_HEADER;
	if (CNodeBlock* pBlock = *reinterpret_cast<CNodeBlock**>(pSlot))
		ReleaseNodeBlock(pBlock);
	else
		MRTC_GetMemoryManager()->Free(pSlot);
}

CParamNode* CParamNode::NewNode(CTokenCache* _pCache)
{
	void* pMem = _pCache->m_Nodes.Alloc();
	if (!pMem)
		ThrowMemError_static("ASE_Parse");
	return new (pMem) CParamNode;
}

// ---------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------
void CParamNode::ReadASE(CStr _FileName)
{
	LogToSystemLog("ReadASE...");

	CCFile File;
	File.Open(_FileName, FILEMODE_READ | FILEMODE_BINARY);
	int32 Len = File.Length();
	LogToSystemLog(CStr("ReadASE...  %d", Len));
	if (Len < 0)
		ThrowError("ReadASE", "Invalid file length.");

	// The buffer is freed on every way out, also when parsing throws.
	std::unique_ptr<char[]> spBuffer(new (std::nothrow) char[mint(Len) + 1]);
	if (!spBuffer)
		ThrowMemError("ReadASE");
	if (Len > 0)
		File.Read(spBuffer.get(), mint(Len));
	File.Close();

	g_ASE_FileLength = Len;
	ASE_Parse(spBuffer.get(), Len);
	spBuffer.reset();

	LogToSystemLog("ReadASE done. ");
}

int32 CParamNode::ASE_Parse(const char* _pText, int32 _Len)
{
	if (_Len < 0)
		_Len = 0;
	if (!_pText && _Len > 0)
		ThrowError("ASE_Parse", "No text given for a non-zero length.");
	std::unique_ptr<CTokenCache> spCache(new (std::nothrow) CTokenCache);
	if (!spCache)
		ThrowMemError("ASE_Parse");
	return ASE_ParseBlock(_pText, _Len, 0, spCache.get());
}

int32 CParamNode::ASE_ParseBlock(const char* _pText, int32 _Len, int32 _Depth, CTokenCache* _pCache)
{
	if (_Depth > ASE_MAXDEPTH)
		ThrowError("ASE_Parse",
			CStr("Blocks are nested more than %d levels deep; the scene file is malformed.", int(ASE_MAXDEPTH)).Str());

	ReportBlockProgress(_Len);
	m_lChildren.SetGrow(48);

	TPtr<CParamNode> spCurrent;
	int32 Pos = 0;
	while (Pos < _Len)
	{
		CASEToken Token = ReadToken(_pText, _Len, Pos);
		if (Token.Is('}'))
			break;
		if (Token.Is('{'))
		{
			// A block that follows no key has no node to receive it: its keys are parsed
			// into a node of their own, which is then dropped.
			_pCache->FlushParams(spCurrent);
			TPtr<CParamNode> spTarget = spCurrent;
			if (!spTarget)
				spTarget = NewNode(_pCache);
			Pos += spTarget->ASE_ParseBlock(_pText + Pos, _Len - Pos, _Depth + 1, _pCache);
		}
		else if (Token.m_Len > 0 && Token.m_pStr[0] == '*')
		{
			if (spCurrent)
			{
				_pCache->FlushParams(spCurrent);
				// A block of many keys (the vertex and face lists of a large mesh) grows
				// by half its length, so appending stays linear.
				const int nChildren = m_lChildren.Len();
				if (nChildren >= 4 * m_lChildren.GetGrow())
					m_lChildren.SetGrow(nChildren / 2);
				m_lChildren.Add(spCurrent);
			}
			spCurrent = NewNode(_pCache);
			int32 NameLen = Token.m_Len - 1;
			if (NameLen > ASE_MAXNAMELEN)
				NameLen = ASE_MAXNAMELEN;
			spCurrent->m_Name = _pCache->Name(Token.m_pStr + 1, NameLen);
		}
		else if (spCurrent)
			_pCache->AddParam(Token.m_pStr, Token.m_Len);
	}
	if (spCurrent)
	{
		_pCache->FlushParams(spCurrent);
		m_lChildren.Add(spCurrent);
	}

	int nChildren = m_lChildren.Len();
	m_lChildren.SetGrow((nChildren / 2 > 1) ? nChildren / 2 : 1);
	return Pos;
}

// ---------------------------------------------------------------------------------
// Queries and the dump
// ---------------------------------------------------------------------------------
CParamNode* CParamNode::FindChild(CStr _Name)
{
	for (int i = 0; i < m_lChildren.Len(); i++)
		if (m_lChildren[i]->m_Name == _Name)
			return m_lChildren[i];
	return nullptr;
}

const CParamNode* CParamNode::FindChild(CStr _Name) const
{
	return const_cast<CParamNode*>(this)->FindChild(_Name);
}

CStr CParamNode::LogDumpLine(int32 _Depth) const
{
	std::string Line(size_t(_Depth > 0 ? _Depth : 0) * 4, ' ');
	Line += m_Name.Str();
	// "%-24s" of the name, then "%-40s" of the indented name.
	size_t NameLen = Line.size() - size_t(_Depth > 0 ? _Depth : 0) * 4;
	if (NameLen < 24)
		Line.append(24 - NameLen, ' ');
	if (Line.size() < 40)
		Line.append(40 - Line.size(), ' ');
	for (int i = 0; i < m_lParams.Len(); i++)
	{
		const CStr& Param = m_lParams[i];
		int Len = Param.Len();
		Line += ", ";
		Line.append(Param.Str(), size_t(Len));
		if (Len % 8)
			Line.append(size_t(8 - Len % 8), ' ');
	}
	CStr Result;
	Result.Capture(Line.c_str(), int(Line.size()));
	return Result;
}

void CParamNode::LogDump(int32 _Depth) const
{
	if (_Depth == 0)
	{
		CStr Dashes('-', 67);
		LogToSystemLog(Dashes);
		LogToSystemLog("ASE_LOGDUMP");
		LogToSystemLog(Dashes);
	}
	LogToSystemLog(LogDumpLine(_Depth));
	for (int i = 0; i < m_lChildren.Len(); i++)
		m_lChildren[i]->LogDump(_Depth + 1);
}
