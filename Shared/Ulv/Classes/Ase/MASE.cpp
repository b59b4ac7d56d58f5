// The ASE scene reader: tokenises the text in place and builds the CParamNode tree one
// block level at a time, and dumps a tree to the system log.
#include "MASE.h"
#include "MDA_MemoryManager.h"
#include "MDA_VectorBlocks.h"
#include "MFile.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <atomic>
#include <bit>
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

// One token: a view into the text (never copied here).
struct CASEToken
{
	const char* m_pStr = nullptr;
	int32 m_Len = 0;
	bool m_bKey = false; // begins with "*"

	bool Is(char _c) const { return m_Len == 1 && m_pStr[0] == _c; }
};

// Reads the quoted token whose opening quote is at _Quote and moves _Pos past its
// closing quote (or to the end when it has none).
CASEToken ReadQuoted(const char* _pText, int32 _Len, int32& _Pos, int32 _Quote)
{
	const int32 QStart = _Quote + 1;
	const void* pEnd = memchr(_pText + QStart, '"', size_t(_Len - QStart));
	const int32 QEnd = pEnd ? int32(static_cast<const char*>(pEnd) - _pText) : _Len;
	CASEToken Token;
	Token.m_pStr = _pText + QStart;
	Token.m_Len = QEnd - QStart;
	// Quoted text that begins with "*" is a key all the same.
	Token.m_bKey = Token.m_Len > 0 && Token.m_pStr[0] == '*';
	_Pos = pEnd ? QEnd + 1 : _Len;
	return Token;
}

// Reads the token that starts at or after _Pos and moves _Pos past it. At the end of
// the text the token is empty. A quoted token runs to the next quote (or the end) and
// the position moves past the closing quote; an unquoted token runs to the next white
// space, which is left in place, and a quote inside it restarts the token as the
// quoted text from that quote on.
// The first position at or after _Pos that holds white space or a quote, or _Len.
// Eight bytes are tested at a time for a byte below 33 or a quote (each byte's test
// exact, so the first hit is the first such byte); a hit that is neither white space
// nor a quote (a control character, which is text) is stepped over.
inline int32 SkipText(const uint8* _pText, int32 _Len, int32 _Pos)
{
	if constexpr (std::endian::native == std::endian::little)
	{
		constexpr uint64 HIGH = 0x8080808080808080ull, LOW7 = 0x7f7f7f7f7f7f7f7full;
		while (_Pos + 8 <= _Len)
		{
			uint64 x;
			memcpy(&x, _pText + _Pos, 8);
			const uint64 Above32 = (((x & LOW7) + 0x5f5f5f5f5f5f5f5full) | x) & HIGH;
			const uint64 q = x ^ 0x2222222222222222ull;
			const uint64 NotQuote = (((q & LOW7) + LOW7) | q) & HIGH;
			const uint64 Stop = ~(Above32 & NotQuote) & HIGH;
			if (!Stop)
			{
				_Pos += 8;
				continue;
			}
			_Pos += int32(__builtin_ctzll(Stop) >> 3);
			const uint8 Class = g_ASEChars.m_lClass[_pText[_Pos]];
			if (Class == ASECHAR_WHITE || Class == ASECHAR_QUOTE)
				return _Pos;
			_Pos++;
		}
	}
	while (_Pos < _Len)
	{
		const uint8 Class = g_ASEChars.m_lClass[_pText[_Pos]];
		if (Class == ASECHAR_WHITE || Class == ASECHAR_QUOTE)
			break;
		_Pos++;
	}
	return _Pos;
}

CASEToken ReadToken(const char* _pText, int32 _Len, int32& _Pos)
{
	const uint8* pText = reinterpret_cast<const uint8*>(_pText);
	int32 Pos = _Pos;
	while (Pos < _Len && g_ASEChars.m_lClass[pText[Pos]] == ASECHAR_WHITE)
		Pos++;

	CASEToken Token;
	const int32 Start = Pos;
	Token.m_pStr = _pText + Start;
	Token.m_bKey = (Pos < _Len && pText[Pos] == '*');
	Pos = SkipText(pText, _Len, Pos);
	if (Pos < _Len && pText[Pos] == '"')
		return ReadQuoted(_pText, _Len, _Pos, Pos);
	Token.m_Len = Pos - Start;
	_Pos = Pos;
	return Token;
}

// ---------------------------------------------------------------------------------
// Parse blocks. A parse carves its nodes, its value lists and the values' texts from
// shared blocks (a scene has a node per vertex and face line and a dozen values on a
// face line: an allocation each would be most of the parse, and freeing them most of
// the release). Every node is preceded by one header slot that names the block it
// was carved from, or null for a node allocated on its own; a value list is a carved
// list with the texts of its values in the same piece.
//
// The texts are string blocks the strings never free (not shareable), so a copy of a
// value takes a text of its own and an element written later holds what it is
// given; the elements point into the piece also after their list has grown into a
// buffer of its own, as the list's record keeps its block alive.
// ---------------------------------------------------------------------------------
constexpr size_t NODE_HEADER = 16; // keeps the node at the allocation's alignment
constexpr size_t NODE_SLOT = NODE_HEADER + ((sizeof(CParamNode) + 15) & ~size_t(15));
static_assert(sizeof(CListBlock*) <= NODE_HEADER, "the block pointer fits the slot header");

// A value whose text is the string block carved behind its list ends with the
// piece: no other string shares such a block (a copy takes a text of its own).
struct CValueEndsWithPiece
{
	static bool EndsWithPiece(const CStr& _Value, const uint8* _pExtra, const uint8* _pExtraEnd)
	{
		const uint8* pBlock = reinterpret_cast<const uint8*>(_Value.GetStrData());
		return !pBlock || (pBlock >= _pExtra && pBlock < _pExtraEnd);
	}
};

// Bytes of the string block that holds a value of _n characters (none for an empty
// value, which is the empty string).
constexpr size_t TextBytes(int32 _n)
{
	return _n ? (sizeof(CStrData) + size_t(_n) + 1 + 3) & ~size_t(3) : 0;
}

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

// The state of one parse: the key names met so far, the values and keys waiting for
// their node, and the blocks the parse carves from.
class CParamNode::CTokenCache
{
public:
	enum
	{
		MAXLEN = 16,
		NAMESLOTS = 1024,
	};
	// Key names repeat all through a scene: one parse shares one string per distinct
	// short name, direct-mapped by a hash of the name's bytes; a slot holding another
	// name is replaced. The slot keeps the name's length and bytes (as two words, zero
	// past the length) so a lookup needs no call into the string.
	struct CNameSlot
	{
		int32 m_Len = -1; // -1 for a slot never filled
		uint64 m_lWords[2] = {};
		CStr m_Name; // upper-cased
	};
	// A value waiting for its key to end: a view into the text.
	struct CPending
	{
		const char* m_pStr;
		int32 m_Len;
	};

	CNameSlot m_lNames[NAMESLOTS];
	CStr m_LongName; // the last name too long for the slots

	// Values of the key being read, written to its list in one exact-sized piece when
	// the key ends, and the bytes their texts take there.
	std::vector<CPending> m_lPending;
	size_t m_PendingText = 0;
	// The end of the parse's text: a value that ends at least 16 bytes before it is
	// copied as whole words.
	const char* m_pTextEnd = nullptr;
	// Keys of the blocks being parsed, innermost last, each holding one reference of
	// its own (kept as plain pointers, so the stack grows without touching every
	// node's count): a block's keys are moved into its children list in one
	// exact-sized step when the block ends.
	std::vector<CParamNode*> m_lKeys;
	// The blocks the parse's nodes and value lists are carved from (declared last, so
	// it is retired first; the nodes still held above release their blocks after).
	CListBlockArena m_Arena;

	CTokenCache()
	{
		m_lPending.reserve(64);
		m_lKeys.reserve(256);
	}
	~CTokenCache()
	{
		for (CParamNode* pNode : m_lKeys)
			Release(pNode);
	}
	CTokenCache(const CTokenCache&) = delete;
	CTokenCache& operator=(const CTokenCache&) = delete;

	// Drops a reference the key stack held.
	static void Release(CParamNode* _pNode)
	{
		if (_pNode->MRTC_DelRef() == 0)
			_pNode->MRTC_Delete();
	}

	// Queues the value of _n bytes at _p.
	void AddParam(const char* _p, int32 _n)
	{
		m_lPending.push_back({_p, _n});
		m_PendingText += TextBytes(_n);
	}
	// Gives the queued values to _pNode's list (null drops them).
	void FlushParams(CParamNode* _pNode)
	{
		const size_t n = m_lPending.size();
		if (!n)
			return;
		if (_pNode)
		{
			if (_pNode->m_lParams.Len() == 0)
				CarveParams(_pNode->m_lParams);
			else
				AppendParams(_pNode->m_lParams);
		}
		m_lPending.clear();
		m_PendingText = 0;
	}
	// The upper-cased key name of _n bytes at _p (already cut to its maximum); _pEnd
	// is the end of the text. The string stays valid until the next call.
	const CStr& Name(const char* _p, int32 _n, const char* _pEnd)
	{
		if (_n > MAXLEN)
		{
			m_LongName.Capture(_p, _n);
			m_LongName.MakeUpperCase();
			return m_LongName;
		}
		uint64 lWords[2] = {0, 0};
		if constexpr (std::endian::native == std::endian::little)
		{
			if (_pEnd - _p >= 16)
			{
				// Both words at once, the bytes past the name cleared.
				memcpy(lWords, _p, 16);
				if (_n < 8)
				{
					lWords[0] &= (uint64(1) << (8 * _n)) - 1;
					lWords[1] = 0;
				}
				else if (_n < 16)
					lWords[1] &= (uint64(1) << (8 * (_n - 8))) - 1;
			}
			else
				memcpy(lWords, _p, size_t(_n));
		}
		else
			memcpy(lWords, _p, size_t(_n));
		uint64 h = (lWords[0] ^ (lWords[1] * 0x9E3779B97F4A7C15ull) ^ uint64(_n)) * 0xff51afd7ed558ccdull;
		CNameSlot& S = m_lNames[(h >> 32) & (NAMESLOTS - 1)];
		if (S.m_Len != _n || S.m_lWords[0] != lWords[0] || S.m_lWords[1] != lWords[1])
		{
			S.m_Name.Capture(_p, _n);
			S.m_Name.MakeUpperCase();
			S.m_Len = _n;
			S.m_lWords[0] = lWords[0];
			S.m_lWords[1] = lWords[1];
		}
		return S.m_Name;
	}
	// Room for one node, its header naming its block.
	void* AllocNode()
	{
		CListBlock* pBlock;
		uint8* pSlot = m_Arena.Carve(NODE_SLOT, pBlock);
		if (!pSlot)
			return nullptr;
		*reinterpret_cast<CListBlock**>(pSlot) = pBlock;
		return pSlot + NODE_HEADER;
	}

private:
	// The queued values as the whole of an empty list: the record, the elements and
	// their texts in one piece.
	void CarveParams(TList_Vector<CStr>& _lParams)
	{
		const int n = int(m_lPending.size());
		const CPending* pPending = m_lPending.data();
		const char* pTextEnd = m_pTextEnd;
		// 16 bytes to spare behind the texts: a short value is copied as two words.
		if (!CarveList<CValueEndsWithPiece>(m_Arena, _lParams, n, m_PendingText + 16,
				[n, pPending, pTextEnd](CStr* _pElements, uint8* _pText) {
				for (int i = 0; i < n; i++)
				{
					const CPending& P = pPending[i];
					if (!P.m_Len)
					{
						new (&_pElements[i]) CStr;
						continue;
					}
					CStrData* pData = reinterpret_cast<CStrData*>(_pText);
					pData->m_Header = 0; // 8-bit text, not shareable, no references yet
					char* pChars = static_cast<char*>(pData->Data());
					if (P.m_Len <= 16 && pTextEnd - P.m_pStr >= 16)
						memcpy(pChars, P.m_pStr, 16); // what follows the value is overwritten below
					else
						memcpy(pChars, P.m_pStr, size_t(P.m_Len));
					pChars[P.m_Len] = 0;
					_pText += TextBytes(P.m_Len);
					new (&_pElements[i]) CStr(pData);
				}
			}))
			ThrowMemError_static("ASE_Parse");
	}
	// The queued values appended to a list that has values already (a key whose
	// values go on after its block), each with a text of its own.
	void AppendParams(TList_Vector<CStr>& _lParams)
	{
		const int n = int(m_lPending.size());
		const int Old = _lParams.Len();
		_lParams.SetGrow(0);
		_lParams.InsertxBlank(Old, n);
		_lParams.SetGrow(16);
		CStr* pDest = _lParams.GetBasePtr() + Old;
		for (int i = 0; i < n; i++)
			pDest[i].Capture(m_lPending[size_t(i)].m_pStr, m_lPending[size_t(i)].m_Len);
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
	*reinterpret_cast<CListBlock**>(pMem) = nullptr;
	return pMem + NODE_HEADER;
}

void CParamNode::operator delete(void* _p) noexcept
{
	if (!_p)
		return;
	uint8* pSlot = static_cast<uint8*>(_p) - NODE_HEADER;
	if (CListBlock* pBlock = *reinterpret_cast<CListBlock**>(pSlot))
		ReleaseListBlock(pBlock);
	else
		MRTC_GetMemoryManager()->Free(pSlot);
}

CParamNode* CParamNode::NewNode(CTokenCache* _pCache)
{
	void* pMem = _pCache->AllocNode();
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
	spCache->m_pTextEnd = _pText + _Len;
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
	std::vector<CParamNode*>& lKeys = _pCache->m_lKeys;
	const size_t FirstKey = lKeys.size();
	CParamNode* pCurrent = nullptr;
	int32 Pos = 0;
	while (Pos < _Len)
	{
		const CASEToken Token = ReadToken(_pText, _Len, Pos);
		if (Token.m_bKey)
		{
			_pCache->FlushParams(pCurrent);
			TPtr<CParamNode> spNode = NewNode(_pCache);
			int32 NameLen = Token.m_Len - 1;
			if (NameLen > ASE_MAXNAMELEN)
				NameLen = ASE_MAXNAMELEN;
			spNode->m_Name = _pCache->Name(Token.m_pStr + 1, NameLen, _pText + _Len);
			lKeys.push_back(nullptr);
			pCurrent = spNode;
			pCurrent->MRTC_AddRef();
			lKeys.back() = pCurrent;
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
			_pCache->AddParam(Token.m_pStr, Token.m_Len);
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
		CParamNode** pSource = lKeys.data() + FirstKey;
		// A large block's nodes have left the cache by now: each one's count is
		// fetched ahead, and the list's reference is added as the stack's goes.
		constexpr int AHEAD = 32;
		for (int i = 0; i < nKeys; i++)
		{
			if (i + AHEAD < nKeys)
				__builtin_prefetch(pSource[i + AHEAD], 1);
			pDest[i] = pSource[i];
			pSource[i]->MRTC_DelRef(); // the list holds it now
		}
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
