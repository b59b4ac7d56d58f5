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

// Character classes of the tokeniser.
enum : uint8
{
	ASECHAR_TEXT = 0,
	ASECHAR_WHITE = 1, // 8, 9, 10, 13 and 32
	ASECHAR_QUOTE = 2,
	ASECHAR_NUL = 3, // text, but a token holding it gets a string of its own
};

struct CASECharClasses
{
	uint8 m_lClass[256] = {};
	constexpr CASECharClasses()
	{
		m_lClass[8] = m_lClass[9] = m_lClass[10] = m_lClass[13] = m_lClass[32] = ASECHAR_WHITE;
		m_lClass[uint8('"')] = ASECHAR_QUOTE;
		m_lClass[0] = ASECHAR_NUL;
	}
};
constexpr CASECharClasses g_ASEChars;

constexpr uint32 ASE_HASH_SEED = 2166136261u;
inline uint32 HashStep(uint32 _h, uint8 _c)
{
	return (_h ^ _c) * 16777619u;
}

// One token: a view into the text (never copied here), and the hash of its bytes for
// the token cache (of the bytes after a leading "*" for a key), or -1 when the token
// is longer than the cache's limit or holds a NUL byte.
struct CASEToken
{
	const char* m_pStr = nullptr;
	int32 m_Len = 0;
	int64 m_Hash = -1;
	bool m_bKey = false; // begins with "*"

	bool Is(char _c) const { return m_Len == 1 && m_pStr[0] == _c; }
};

int64 HashOf(const char* _p, int32 _n, int32 _MaxLen)
{
	if (_n > _MaxLen)
		return -1;
	uint32 h = ASE_HASH_SEED;
	for (int32 i = 0; i < _n; i++)
	{
		if (!_p[i])
			return -1;
		h = HashStep(h, uint8(_p[i]));
	}
	return int64(h);
}

// Reads the token that starts at or after _Pos and moves _Pos past it. At the end of
// the text the token is empty. A quoted token runs to the next quote (or the end) and
// the position moves past the closing quote; an unquoted token runs to the next white
// space, which is left in place, and a quote inside it restarts the token as the
// quoted text from that quote on.
CASEToken ReadToken(const char* _pText, int32 _Len, int32& _Pos, int32 _MaxLen)
{
	const uint8* pText = reinterpret_cast<const uint8*>(_pText);
	int32 Pos = _Pos;
	while (Pos < _Len && g_ASEChars.m_lClass[pText[Pos]] == ASECHAR_WHITE)
		Pos++;

	CASEToken Token;
	const int32 Start = Pos;
	Token.m_pStr = _pText + Start;
	int32 HashStart = Start;
	if (Pos < _Len && pText[Pos] == '*')
	{
		Token.m_bKey = true;
		HashStart = ++Pos;
	}
	uint32 h = ASE_HASH_SEED;
	bool bNul = false;
	while (Pos < _Len)
	{
		const uint8 c = pText[Pos];
		const uint8 Class = g_ASEChars.m_lClass[c];
		if (Class == ASECHAR_TEXT)
		{
			h = HashStep(h, c);
			Pos++;
			continue;
		}
		if (Class == ASECHAR_NUL)
		{
			bNul = true;
			Pos++;
			continue;
		}
		if (Class == ASECHAR_QUOTE)
		{
			const int32 QStart = ++Pos;
			const void* pEnd = memchr(pText + QStart, '"', size_t(_Len - QStart));
			const int32 QEnd = pEnd ? int32(static_cast<const uint8*>(pEnd) - pText) : _Len;
			Token.m_pStr = _pText + QStart;
			Token.m_Len = QEnd - QStart;
			// Quoted text that begins with "*" is a key all the same.
			Token.m_bKey = Token.m_Len > 0 && Token.m_pStr[0] == '*';
			Token.m_Hash = Token.m_bKey ? HashOf(Token.m_pStr + 1, Token.m_Len - 1, _MaxLen)
										: HashOf(Token.m_pStr, Token.m_Len, _MaxLen);
			_Pos = pEnd ? QEnd + 1 : _Len;
			return Token;
		}
		break; // white space
	}
	Token.m_Len = Pos - Start;
	if (!bNul && Pos - HashStart <= _MaxLen)
		Token.m_Hash = int64(h);
	_Pos = Pos;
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

// Short tokens repeat all through a scene (key names, the face lines' labels, vertex
// numbers and coordinates): one parse shares one string per distinct short token
// instead of making a string per occurrence. Direct-mapped by a hash of the token's
// bytes, taken while the token is scanned; a slot holding another token is replaced.
// The parameter table grows with the text, so the many distinct numbers of a large
// mesh stay shared.
class CParamNode::CTokenCache
{
public:
	enum
	{
		MAXLEN = 16,
		NAMESLOTS = 1024,
		MINSLOTS = 1024,
		MAXSLOTS = 1 << 14,
	};
	// A cached token: its string, and its length, hash and bytes so a lookup needs
	// no call into the string.
	struct CKey
	{
		int32 m_Len = -1; // -1 for a slot never filled
		uint32 m_Hash = 0;
		char m_lBytes[MAXLEN];

		bool Matches(const char* _p, int32 _n, uint32 _Hash) const
		{
			if (m_Len != _n || m_Hash != _Hash)
				return false;
			for (int32 i = 0; i < _n; i++)
				if (m_lBytes[i] != _p[i])
					return false;
			return true;
		}
		void Set(const char* _p, int32 _n, uint32 _Hash)
		{
			m_Len = _n;
			m_Hash = _Hash;
			memcpy(m_lBytes, _p, size_t(_n));
		}
	};
	struct CSlot
	{
		CKey m_Key;
		uint32 m_Stamp = 0; // counts the replacements of the slot's token
		CStr m_Str;
	};
	struct CNameSlot
	{
		CKey m_Key;  // the name as written
		CStr m_Name; // upper-cased
	};
	// A parameter waiting for its key to end: a view into the text, and its slot with
	// the slot's stamp when it was looked up (-1 for a token that gets a string of
	// its own).
	struct CPending
	{
		const char* m_pStr;
		int32 m_Len;
		int32 m_Slot;
		uint32 m_Stamp;
	};

	std::vector<CSlot> m_lParams;
	uint32 m_ParamMask;
	CNameSlot m_lNames[NAMESLOTS];

	// Parameters of the key being read, appended to its list in one exact-sized step
	// when the key ends (a list grown one value at a time would hold 16 slots).
	std::vector<CPending> m_lPending;
	// Keys of the blocks being parsed, innermost last: a block's keys are moved into
	// its children list in one exact-sized step when the block ends.
	std::vector<TPtr<CParamNode>> m_lKeys;
	// The block the parse's nodes are carved from.
	CNodeArena m_Nodes;

	explicit CTokenCache(int32 _TextLen)
	{
		uint32 nSlots = MINSLOTS;
		while (nSlots < MAXSLOTS && int64(nSlots) * 64 < int64(_TextLen))
			nSlots <<= 1;
		m_lParams.resize(nSlots);
		m_ParamMask = nSlots - 1;
		m_lPending.reserve(64);
		m_lKeys.reserve(256);
	}

	// Queues the parameter of _n bytes at _p; _Hash is the token's hash, or -1 when it
	// is too long or holds a NUL byte.
	void AddParam(const char* _p, int32 _n, int64 _Hash)
	{
		int32 Slot = -1;
		uint32 Stamp = 0;
		if (_Hash >= 0)
		{
			Slot = int32(uint32(_Hash) & m_ParamMask);
			CSlot& S = m_lParams[size_t(Slot)];
			if (!S.m_Key.Matches(_p, _n, uint32(_Hash)))
			{
				S.m_Str.Capture(_p, _n);
				S.m_Key.Set(_p, _n, uint32(_Hash));
				S.m_Stamp++;
			}
			Stamp = S.m_Stamp;
		}
		m_lPending.push_back({_p, _n, Slot, Stamp});
	}
	// Appends the queued parameters to _pNode's list (null drops them).
	void FlushParams(CParamNode* _pNode)
	{
		const int n = int(m_lPending.size());
		if (!n)
			return;
		if (_pNode)
		{
			TList_Vector<CStr>& lParams = _pNode->m_lParams;
			const int Old = lParams.Len();
			// Exactly as many slots as values: no growth step on the first values.
			lParams.SetGrow(0);
			lParams.InsertxBlank(Old, n);
			lParams.SetGrow(16);
			CStr* pDest = lParams.GetBasePtr() + Old;
			for (int i = 0; i < n; i++)
			{
				const CPending& P = m_lPending[size_t(i)];
				// A later value of the same key may have taken the slot over.
				const CSlot* pSlot = (P.m_Slot >= 0) ? &m_lParams[size_t(P.m_Slot)] : nullptr;
				if (pSlot && pSlot->m_Stamp == P.m_Stamp)
					pDest[i] = pSlot->m_Str;
				else
					pDest[i].Capture(P.m_pStr, P.m_Len);
			}
		}
		m_lPending.clear();
	}
	// The upper-cased key name of _n bytes at _p (already cut to its maximum); _Hash
	// as for AddParam.
	CStr Name(const char* _p, int32 _n, int64 _Hash)
	{
		if (_Hash < 0)
		{
			CStr s;
			s.Capture(_p, _n);
			s.MakeUpperCase();
			return s;
		}
		CNameSlot& S = m_lNames[uint32(_Hash) & (NAMESLOTS - 1)];
		if (!S.m_Key.Matches(_p, _n, uint32(_Hash)))
		{
			S.m_Key.Set(_p, _n, uint32(_Hash));
			S.m_Name.Capture(_p, _n);
			S.m_Name.MakeUpperCase();
		}
		return S.m_Name;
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
	std::unique_ptr<CTokenCache> spCache(new (std::nothrow) CTokenCache(_Len));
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

	// This block's keys are gathered on the cache's key stack from FirstKey on; the
	// last of them is the current node, which takes the values and blocks that follow.
	std::vector<TPtr<CParamNode>>& lKeys = _pCache->m_lKeys;
	const size_t FirstKey = lKeys.size();
	CParamNode* pCurrent = nullptr;
	int32 Pos = 0;
	while (Pos < _Len)
	{
		const CASEToken Token = ReadToken(_pText, _Len, Pos, CTokenCache::MAXLEN);
		if (Token.m_bKey)
		{
			_pCache->FlushParams(pCurrent);
			TPtr<CParamNode> spNode = NewNode(_pCache);
			int32 NameLen = Token.m_Len - 1;
			if (NameLen > ASE_MAXNAMELEN)
				NameLen = ASE_MAXNAMELEN;
			spNode->m_Name = _pCache->Name(Token.m_pStr + 1, NameLen, Token.m_Hash);
			pCurrent = spNode;
			lKeys.push_back(std::move(spNode));
		}
		else if (Token.Is('}'))
			break;
		else if (Token.Is('{'))
		{
			// A block that follows no key has no node to receive it: its keys are parsed
			// into a node of their own, which is then dropped.
			_pCache->FlushParams(pCurrent);
			TPtr<CParamNode> spTarget = pCurrent;
			if (!spTarget)
				spTarget = NewNode(_pCache);
			Pos += spTarget->ASE_ParseBlock(_pText + Pos, _Len - Pos, _Depth + 1, _pCache);
		}
		else if (pCurrent)
			_pCache->AddParam(Token.m_pStr, Token.m_Len, Token.m_Hash);
	}
	_pCache->FlushParams(pCurrent);

	// The block's keys join the children in one step.
	const int nKeys = int(lKeys.size() - FirstKey);
	if (nKeys)
	{
		const int Old = m_lChildren.Len();
		m_lChildren.SetGrow(0);
		m_lChildren.InsertxBlank(Old, nKeys);
		TPtr<CParamNode>* pDest = m_lChildren.GetBasePtr() + Old;
		for (int i = 0; i < nKeys; i++)
			pDest[i] = lKeys[FirstKey + size_t(i)];
		lKeys.resize(FirstKey);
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
