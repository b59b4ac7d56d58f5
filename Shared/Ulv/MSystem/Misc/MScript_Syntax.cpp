// Command syntax matching: finding a registered command in the source, choosing among
// its overloads and building its node by reading the syntax string as a grammar.
//
// Each overload is tried from the start of the command: when one fails on a slot or
// a literal, everything it built is taken back (node, declared variables, source
// position) and the next overload is tried, so the node always carries the index and
// kind of the overload that matched.
#include "Misc/MScript.h"

#include <cstring>

// Turns a command's text into a tree node by walking two cursors side by side, one through the
// syntax string and one through the script source. ParseCommand reads the name, looks it up and
// passes the overloads that fit the position, before or after an operand, to TryCommand, which
// makes the node and lets MatchSyntax fill it. MatchSyntax hands slots to ParseSlot, which calls
// back into the expression and statement parsers. The grammar readers share m_bLiteral, the quote
// state of the syntax cursor, so it is cleared before a match starts. A refusal comes back as
// false with its text in m_ErrorText, while a malformed syntax string goes to ThrowError.
static bool IsGrammarWordStart(char _c)
{
	return (_c >= 'a' && _c <= 'z') || (_c >= 'A' && _c <= 'Z') || _c == '_' || _c == '`' || (_c >= '0' && _c <= '9') || _c == '@' ||
		   _c == '\\' || _c == '^';
}

// Narrower than the start test: '@', '\' and '^' may open a grammar word but do not continue one.
static bool IsGrammarWordChar(char _c)
{
	return (_c >= 'a' && _c <= 'z') || (_c >= 'A' && _c <= 'Z') || _c == '_' || _c == '`' || (_c >= '0' && _c <= '9');
}

static CParserNode* LastChildOf(CParserNode* _pNode)
{
	int n = _pNode->GetNumChildren();
	return n ? _pNode->GetChild(n - 1) : nullptr;
}

// Skips blanks of the syntax and toggles literal mode at each quote.
static void SkipGrammarBlanks(const char*& _pGrammar, bool& _bLiteral)
{
	for (;;)
	{
		// The cast keeps bytes from 0x80 up from counting as blanks where char is signed. The end
		// of the string also stops the loop, so callers test for zero afterwards.
		if (*_pGrammar == '\'')
			_bLiteral = !_bLiteral;
		else if (!*_pGrammar || uint8(*_pGrammar) >= '!')
			return;
		_pGrammar++;
	}
}

char CParser::GetNextGrammarTerminal(const char*& _pGrammar)
{
	SkipGrammarBlanks(_pGrammar, m_bLiteral);
	if (!*_pGrammar)
		ThrowError("Err", "Error in grammar. (1)");
	return *_pGrammar++;
}

int CParser::GetNextGrammarWord(const char*& _pGrammar)
{
	SkipGrammarBlanks(_pGrammar, m_bLiteral);
	if (!*_pGrammar)
		ThrowError("Err", "Error in grammar. (2)");
	int n = 0;
	// The first character fixes how an unquoted word ends: a run of word characters stops at the
	// first other character, while a run of symbols stops at a word character, '<', '(' or a
	// blank.
	bool bWord = IsGrammarWordChar(*_pGrammar) && !(*_pGrammar >= '0' && *_pGrammar <= '9');
	// An unquoted digit yields an empty word and leaves the cursor in place; MatchSyntax compares
	// digits itself before it gets here.
	if (*_pGrammar >= '0' && *_pGrammar <= '9' && !m_bLiteral)
	{
		m_GrammarWord[0] = 0;
		return 0;
	}
	while (*_pGrammar && n < SCRIPT_MAX_WORD)
	{
		char c = *_pGrammar;
		// A quote inside the run switches the mode and is not stored, so 'foo'( gives foo: the
		// second quote ends literal mode and the parenthesis then ends the word.
		if (c == '\'')
		{
			m_bLiteral = !m_bLiteral;
			_pGrammar++;
			continue;
		}
		if (m_bLiteral)
		{
			if (uint8(c) < '!')
				break;
		}
		else if (bWord ? !IsGrammarWordChar(c) : (IsGrammarWordChar(c) || c == '<' || c == '(' || uint8(c) < '!'))
			break;
		m_GrammarWord[n++] = c;
		_pGrammar++;
	}
	m_GrammarWord[n] = 0;
	return n;
}

// Reads a slot kind after its "<" up to the ">"; false when there is no ">".
static bool ReadSlotKind(const char*& _pGrammar, char* _pKind, int _Size)
{
	int n = 0;
	while (*_pGrammar && *_pGrammar != '>')
	{
		// A kind too long for the buffer is cut, but the cursor still runs on to the '>'.
		if (n < _Size - 1)
			_pKind[n++] = *_pGrammar;
		_pGrammar++;
	}
	_pKind[n] = 0;
	if (*_pGrammar != '>')
		return false;
	_pGrammar++;
	return true;
}

bool CParser::ParseSlot(CParserNode* _pNode, const char* _pKind, const char*& _pPos)
{
	m_ErrorText = CStr();
	auto Converted = [&](uint8 _Conv, bool _bNumeric) -> bool {
		// The conversion node goes in first so that the expression is parsed straight into it; it
		// must end up with exactly one child.
		CParserNode* pConv = AddNode(_pNode, _Conv);
		if (!ParseExpression(pConv, _pPos, true))
			return false;
		CParserNode* pExpr = LastChildOf(pConv);
		if (!pExpr || pConv->GetNumChildren() != 1)
			Err("Syntax error in script.", _pPos, true);
		else if (_bNumeric && IsString(pExpr))
			StrErr(_pPos, true);
		else if (pExpr->m_Element.GetKind() == PN_CALL)
			ProcErr(_pPos, true);
		return m_ErrorText.Len() == 0;
	};
	auto Literal = [&](uint8 _Kind, const char* _pMsg) -> bool {
		// The count taken beforehand shows whether the expression added exactly one child, since
		// the node may already hold those of earlier slots.
		int n0 = _pNode->GetNumChildren();
		if (!ParseExpression(_pNode, _pPos, true))
			return false;
		CParserNode* pExpr = LastChildOf(_pNode);
		if (_pNode->GetNumChildren() != n0 + 1 || !pExpr || pExpr->m_Element.GetKind() != _Kind)
			Err(_pMsg, _pPos, true);
		return m_ErrorText.Len() == 0;
	};

	if (!strcmp(_pKind, "stat"))
		return ParseStatement(_pNode, _pPos, true);
	if (!strcmp(_pKind, "expr"))
	{
		int n0 = _pNode->GetNumChildren();
		if (!ParseExpression(_pNode, _pPos, true))
			return false;
		CParserNode* pExpr = LastChildOf(_pNode);
		if (_pNode->GetNumChildren() != n0 + 1 || !pExpr)
			Err("Syntax error in script.", _pPos, true);
		else if (pExpr->m_Element.GetKind() == PN_CALL)
			ProcErr(_pPos, true);
		return m_ErrorText.Len() == 0;
	}
	if (!strcmp(_pKind, "i_expr"))
		return Converted(PN_TOINT, true);
	if (!strcmp(_pKind, "f_expr"))
		return Converted(PN_TOFLOAT, true);
	if (!strcmp(_pKind, "d_expr"))
		return Converted(PN_TODOUBLE, true);
	if (!strcmp(_pKind, "str_expr"))
		return Converted(PN_TOSTRING, false);
	if (!strcmp(_pKind, "var"))
	{
		var(_pNode, _pPos, 0);
		return true;
	}
	if (!strcmp(_pKind, "num_var"))
	{
		var(_pNode, _pPos, 1);
		return true;
	}
	if (!strcmp(_pKind, "str_var"))
	{
		var(_pNode, _pPos, 2);
		return true;
	}
	if (!strcmp(_pKind, "str"))
	{
		str(_pNode, _pPos);
		return true;
	}
	if (!strcmp(_pKind, "int"))
		return Literal(PN_INT, "Expected an integer.");
	if (!strcmp(_pKind, "uint"))
	{
		integer(_pNode, _pPos, false);
		return true;
	}
	if (!strcmp(_pKind, "float"))
		return Literal(PN_FLOAT, "Expected a float.");
	if (!strcmp(_pKind, "double"))
		return Literal(PN_DOUBLE, "Expected a double.");
	// No return follows, so this relies on ThrowError leaving by an exception.
	ThrowError("Err", "Error in grammar. (8)");
}

bool CParser::MatchSyntax(CParserNode* _pNode, CCommandTree::CNode* _pEntry, const char* _pGrammar, const char*& _pPos)
{
	const char* g = _pGrammar;
	const CStr& Name = _pEntry->m_Element.m_Name;
	bool bInGroup = false; // inside the body of a repeated group
	int Depth = 0;		   // parentheses open in that body
	const char* pBody = nullptr;
	char BodyFirst = 0;

	auto BadUse = [&]() {
		Err(CStr("Bad use of the '%s' command.", Name.Str()).Str(), _pPos, true);
		return false;
	};

	for (;;)
	{
		// Cleared for each element, so that the text left after a refusal belongs to the element
		// that failed.
		m_ErrorText = CStr();
		SkipGrammarBlanks(g, m_bLiteral);
		char c = *g;
		if (!c)
		{
			if (bInGroup)
				ThrowError("Err", "Error in grammar. (1)");
			return true;
		}
		if (!m_bLiteral && c == '<')
		{
			g++;
			char Kind[32];
			if (!ReadSlotKind(g, Kind, sizeof(Kind)))
				ThrowError("Err", "Error in grammar. (7)");
			if (!ParseSlot(_pNode, Kind, _pPos))
				return false;
			continue;
		}
		// Reached after the elements of an optional group have matched; the bracket itself has no
		// counterpart in the source.
		if (!m_bLiteral && c == ']')
		{
			g++;
			continue;
		}
		if (!m_bLiteral && c == '[')
		{
			g++;
			// One source character decides whether the optional group is there. With
			// "([<i_expr>])", the source "()" reads ')' here, which equals the character after the
			// group, so the group is absent; "(5)" reads '5', which equals neither, so the source
			// is rewound and the slot is parsed.
			CLexState sT = SaveLex(_pPos);
			char T = GetNextTerminal(_pPos);
			bool bLitGroup = m_bLiteral;
			SkipGrammarBlanks(g, m_bLiteral);
			const char* pGroup = g;
			if (*g == T)
			{
				g++;
				continue;
			}
			// The first ']' ends the group, so groups cannot be nested.
			while (*g && *g != ']')
				g++;
			if (!*g)
				ThrowError("Err", "Error in grammar. (1)");
			g++;
			SkipGrammarBlanks(g, m_bLiteral);
			char F = *g;
			if (!F)
			{
				RestoreLex(_pPos, sT);
				// A null child stands for the absent group, so after a one-slot group the later
				// slots keep their child index.
				_pNode->AddChildNode(nullptr);
				continue;
			}
			if (F == T)
			{
				_pNode->AddChildNode(nullptr);
				// The source character after the group was already consumed as T, so the syntax
				// cursor steps over its twin as well.
				g++;
				continue;
			}
			RestoreLex(_pPos, sT);
			g = pGroup;
			m_bLiteral = bLitGroup;
			// The group is taken as present: match its elements from the first one.
			continue;
		}
		if (!m_bLiteral && c == '*')
		{
			g++;
			SkipGrammarBlanks(g, m_bLiteral);
			// Only one set of group variables exists, so a repeated group may not contain another.
			if (*g != '(' || bInGroup)
				ThrowError("Err", "Error in grammar. (9)");
			g++;
			CLexState sT = SaveLex(_pPos);
			char T = GetNextTerminal(_pPos);
			SkipGrammarBlanks(g, m_bLiteral);
			if (*g && *g == T)
			{
				BodyFirst = *g;
				g++;
				// Later rounds restart after the first character, because the test that starts a
				// round has already consumed it from the source.
				pBody = g;
				bInGroup = true;
				Depth = 1;
				continue;
			}
			// No repetition at all: the source is rewound and the body is skipped by counting
			// parentheses. Unlike an absent optional group, it leaves no null child.
			RestoreLex(_pPos, sT);
			int d = 1;
			while (*g && d > 0)
			{
				if (*g == '(')
					d++;
				else if (*g == ')')
					d--;
				g++;
			}
			if (d > 0)
				ThrowError("Err", "Error in grammar. (9)");
			continue;
		}
		// At depth 1 this parenthesis closes the group and is not expected in the source. For "*(,
		// <expr>)" and the source ", a, b)", the comma after a starts a second round; the ')'
		// after b differs from the comma, so it is put back and matching goes on behind the group.
		if (bInGroup && !m_bLiteral && c == ')' && Depth == 1)
		{
			g++;
			CLexState sT = SaveLex(_pPos);
			char T = GetNextTerminal(_pPos);
			if (T == BodyFirst)
			{
				g = pBody;
				continue;
			}
			RestoreLex(_pPos, sT);
			bInGroup = false;
			Depth = 0;
			continue;
		}
		if (c >= '0' && c <= '9')
		{
			// A word of the syntax that starts with a digit ("ver 2", quoted or not): no
			// source word starts with one, so its characters must stand in the source as
			// written, not followed by another word character. Both cursors move past it.
			const char* pDigits = g;
			while (IsGrammarWordChar(*g))
				g++;
			const int n = int(g - pDigits);
			SkipBlanks(_pPos);
			// The length is tested before memcmp because the source is bounded by m_pTextEnd. For
			// the syntax word 2, the source "25" is refused since a word character follows the
			// match.
			if (m_bEnd || m_pTextEnd - _pPos < n || memcmp(_pPos, pDigits, size_t(n)) ||
				(_pPos + n < m_pTextEnd && IsGrammarWordChar(_pPos[n])))
				return BadUse();
			_pPos += n;
			// The digits bypassed the normal source readers, so the last character and the end
			// flag are updated by hand.
			m_LastTerminal = pDigits[n - 1];
			if (_pPos >= m_pTextEnd)
				m_bEnd = true;
			continue;
		}
		// Quoted brackets miss the group branches above and are compared as words.
		bool bWord = IsGrammarWordStart(c) || (m_bLiteral && (c == '[' || c == ']'));
		if (!bWord)
		{
			if (bInGroup && !m_bLiteral)
			{
				if (c == '(')
					Depth++;
				else if (c == ')')
					Depth--;
			}
			g++;
			char T = GetNextTerminal(_pPos);
			if (T != c)
				return BadUse();
			continue;
		}
		GetNextGrammarWord(g);
		CStr Want(m_GrammarWord);
		GetNextWord(_pPos);
		if (Want != m_Word)
			return BadUse();
	}
}

// Tests the operand written before an infix command against the first slot kind.
// Returns 0 when accepted (*_pConv: conversion kind to insert, 0 none), else the
// refusal: 1 syntax, 2 void, 3 string.
static int TestOperand(const CParser* _pParser, const CParserNode* _pOperand, const char* _pKind, uint8* _pConv, bool* _pbBadKind,
					   bool (*_pfnIsString)(const CParser*, const CParserNode*))
{
	*_pConv = 0;
	*_pbBadKind = false;
	if (!strcmp(_pKind, "stat"))
		return 0;
	if (!_pOperand)
		return 1;
	int k = _pOperand->m_Element.GetKind();
	// Depends on the order of the node kinds: those from PN_CALLVALUE up count as values, except
	// PN_DYNAMIC, so a new kind must be placed accordingly.
	bool bValue = k >= PN_CALLVALUE && k != PN_DYNAMIC;
	bool bStr = _pfnIsString(_pParser, _pOperand);
	const ParserNode& e = _pOperand->m_Element;
	if (!strcmp(_pKind, "expr"))
		return bValue ? 0 : (k == PN_CALL ? 2 : 1);
	uint8 Conv = !strcmp(_pKind, "i_expr") ? PN_TOINT : !strcmp(_pKind, "f_expr") ? PN_TOFLOAT : !strcmp(_pKind, "d_expr") ? PN_TODOUBLE : 0;
	if (Conv)
	{
		if (k == PN_CALL)
			return 2;
		if (!bValue)
			return 1;
		if (bStr)
			return 3;
		*_pConv = Conv;
		return 0;
	}
	if (!strcmp(_pKind, "str_expr"))
	{
		if (k == PN_CALL)
			return 2;
		if (!bValue)
			return 1;
		*_pConv = PN_TOSTRING;
		return 0;
	}
	if (!strcmp(_pKind, "var"))
		return k == PN_VARIABLE ? 0 : 1;
	if (!strcmp(_pKind, "num_var"))
		return k != PN_VARIABLE ? 1 : (e.GetVarType() == SCRIPT_TYPE_STRING ? 3 : 0);
	if (!strcmp(_pKind, "str_var"))
		return (k == PN_VARIABLE && e.GetVarType() == SCRIPT_TYPE_STRING) ? 0 : 1;
	if (!strcmp(_pKind, "str"))
		return k == PN_STRING ? 0 : 1;
	if (!strcmp(_pKind, "int") || !strcmp(_pKind, "uint"))
		return k == PN_INT ? 0 : 1;
	if (!strcmp(_pKind, "float"))
		return k == PN_FLOAT ? 0 : 1;
	if (!strcmp(_pKind, "double"))
		return k == PN_DOUBLE ? 0 : 1;
	*_pbBadKind = true;
	return 1;
}

bool CParser::TryCommand(CParserNode* _pParent, CCommandTree::CNode* _pEntry, bool _bTemp, bool _bInfix, const char*& _pPos)
{
	const CommandEntry& Entry = _pEntry->m_Element;
	const char* g = Entry.m_Syntax.Str();
	m_bLiteral = false;
	uint8 Kind = uint8((Entry.m_ResultType != SCRIPT_TYPE_VOID ? PN_CALLVALUE : PN_CALL) | (_bTemp ? PN_FLAG_CALLINGSCRIPT : 0));
	// Going through uint32 keeps an index with its top bit set from being sign-extended into the
	// upper half.
	uint64 Value = uint32(Entry.m_Index);

	// The declaration count and the four variable counters are noted before any slot is parsed,
	// for UndoDeclarations on failure.
	int nDeclared = m_lDeclared.Len();
	int32 nVars[4];
	for (int i = 0; i < 4; i++)
		nVars[i] = m_nVars[i];

	CParserNode* pNode = nullptr;
	CParserNode* pOperand = nullptr;
	int iSlot = -1;
	if (!_bInfix)
	{
		// ParseCommand has already read the name from the source, so the syntax cursor starts
		// behind it.
		g += Entry.m_Name.Len();
		pNode = AddNode(_pParent, Kind, Value);
		iSlot = _pParent->GetNumChildren() - 1;
	}
	else
	{
		SkipGrammarBlanks(g, m_bLiteral);
		if (*g != '<')
			ThrowError("Err", "Error in grammar. (3)");
		g++;
		char SlotKind[32];
		if (!ReadSlotKind(g, SlotKind, sizeof(SlotKind)))
			ThrowError("Err", "Error in grammar. (4)");
		// The operand was parsed before the command was recognised and is the parent's last child.
		pOperand = LastChildOf(_pParent);
		uint8 Conv;
		bool bBadKind;
		int Refusal = TestOperand(this, pOperand, SlotKind, &Conv, &bBadKind, [](const CParser* _p, const CParserNode* _n) { return _p->IsString(_n); });
		// Tested before the refusal, because an unknown kind also returns 1 and would otherwise
		// pass for a script error.
		if (bBadKind)
			ThrowError("Err", "Error in grammar. (5)");
		// Nothing has been built or moved yet, so there is nothing to undo.
		if (Refusal)
		{
			const char* pMsg = (Refusal == 2) ? "Can't use void-returning commands in expressions." : (Refusal == 3) ? "Can't use strings in numerical expressions." : "Syntax error in script.";
			Err(pMsg, _pPos, true);
			return false;
		}
		// The name follows the first slot, possibly in quotes.
		while (*g && uint8(*g) < '!')
			g++;
		if (*g == '\'')
			g++;
		if (strncmp(g, Entry.m_Name.Str(), Entry.m_Name.Len()))
			ThrowError("Err", "Error in grammar. (6)");
		g += Entry.m_Name.Len();
		if (*g == '\'')
			g++;

		// The new node takes the operand's place and the operand becomes its first child. With an
		// i_expr slot, parent(x) becomes parent(TOINT(x)) and then parent(node(TOINT(x))); pTop is
		// fetched again because the conversion may now stand in that position.
		iSlot = _pParent->GetChildIndex(pOperand);
		if (Conv)
			InsertOperator(pOperand, Conv);
		CParserNode* pTop = _pParent->GetChild(iSlot);
		pNode = CParserNode::Create(ParserNode(Kind, Value), "TTNode_Var::AddChild");
		_pParent->ReplaceChild(iSlot, pNode);
		pNode->AttachSubTree(pTop);
	}

	if (MatchSyntax(pNode, _pEntry, g, _pPos))
		return true;

	// Take back this overload's work.
	CStr Error = m_ErrorText;
	if (!_bInfix)
		_pParent->DeleteChild(iSlot);
	else
	{
		// The operand must be detached before the delete, or it would be destroyed with the new
		// node and its conversion.
		pOperand->Detach();
		delete _pParent->ReplaceChild(iSlot, pOperand);
	}
	UndoDeclarations(nDeclared, nVars);
	m_ErrorText = Error;
	return false;
}

bool CParser::ParseCommand(CParserNode* _pParent, const char*& _pPos, bool _bAfterOperand, bool _bRecoverable)
{
	CLexState s0 = SaveLex(_pPos);
	GetNextWord(_pPos);
	if (!m_Word[0])
	{
		RestoreLex(_pPos, s0);
		return false;
	}
	CStr Word(m_Word);
	bool bTemp;
	CCommandTree::CNode* pFirst = FindCommand(Word.Str(), &bTemp);
	if (!pFirst)
	{
		RestoreLex(_pPos, s0);
		return false;
	}

	const CommandEntry& First = pFirst->m_Element;
	// A command with neither handler nor client is a reserved word with its own parser. The
	// function bit and the range are tested before the index is used on m_lCommands. After an
	// operand such a word is declined and the source rewound.
	if (!bTemp && !(First.m_Index & SCRIPT_FUNCTION_BIT) && First.m_Index < m_lCommands.Len() && !m_lCommands[First.m_Index].m_Handler.IsValid() &&
		!m_lCommands[First.m_Index].m_pClient)
	{
		if (_bAfterOperand)
		{
			RestoreLex(_pPos, s0);
			return false;
		}
		ParseReserved(_pParent, Word.Str(), _pPos);
		return true;
	}

	// The position just behind the name, from which each overload starts.
	CLexState sName = SaveLex(_pPos);
	CStr LastError;
	bool bTried = false;
	// Overloads share one name in the tree, so the search resumes below the current entry's second
	// child until no further match is found.
	for (CCommandTree::CNode* pEntry = pFirst; pEntry; pEntry = CCommandTree::FindFrom(pEntry->m_lpChildren[1], Word.Str()))
	{
		const char* pSyntax = pEntry->m_Element.m_Syntax.Str();
		bool bPrefix = pSyntax[0] != '*' && pSyntax[0] != '<' && pSyntax[0] != '[' && !strncmp(pSyntax, Word.Str(), Word.Len());
		const char* p = pSyntax;
		while (*p && uint8(*p) < '!')
			p++;
		bool bInfix = *p == '<';
		// After an operand only syntaxes that open with a slot qualify; elsewhere only those that
		// open with the command's name.
		if (_bAfterOperand ? !bInfix : !bPrefix)
			continue;
		bTried = true;
		RestoreLex(_pPos, sName);
		m_ErrorText = CStr();
		if (TryCommand(_pParent, pEntry, bTemp, !bPrefix, _pPos))
		{
			m_ErrorText = CStr();
			return true;
		}
		// Each failure overwrites the one before, so the message reported is that of the last
		// overload tried.
		LastError = m_ErrorText;
	}
	if (!bTried)
	{
		if (_bAfterOperand)
		{
			RestoreLex(_pPos, s0);
			return false;
		}
		Err(_pPos);
	}
	// This false differs from the earlier ones: the source is not rewound here, and m_ErrorText
	// says why the last overload failed.
	if (_bRecoverable)
	{
		m_ErrorText = LastError;
		return false;
	}
	throw CCException(this, "Err", MRTC_LOCATION, LastError.Str(), 0);
}
