// The script compiler: lexical readers, program structure, statements, expressions,
// literals and the reserved words. Commands are matched in MScript_Syntax.cpp.
#include "Misc/MScript.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

// Compiles script text into one parse tree per function in a single pass from left to right.
// BuildScript loops over ParseFunction, which hands the body to ParseStatement; from there
// ParseExpression descends through sums, "*", "/" and "^" to single operands, and results are
// added as children of the node passed in. Lookahead saves the lexical state, reads on and
// restores it, so the position, m_bEnd and m_LastTerminal have to move together. Names found on
// the way go into the parser's own variable and command trees, which BuildScript clears of script
// names whether or not the compile succeeds.
static bool IsWordStart(char _c)
{
	return (_c >= 'a' && _c <= 'z') || (_c >= 'A' && _c <= 'Z') || _c == '_' || _c == '`';
}

static bool IsWordChar(char _c)
{
	return IsWordStart(_c) || (_c >= '0' && _c <= '9');
}

static bool IsDigit(char _c)
{
	return _c >= '0' && _c <= '9';
}

// Characters of an operator word.
static bool IsOperatorChar(char _c)
{
	// The cast turns bytes above 127 into large values instead of negative ones, so they are
	// refused together with the blanks.
	uint8 c = uint8(_c);
	if (c < '!' || c > 127)
		return false;
	// Braces and commas do count as operator characters, and neighbours join into one word: "+-"
	// is read as a single word and does not match "+".
	return !IsWordChar(_c) && _c != '"' && _c != '(' && _c != ')' && _c != ';';
}

// Returns 0 for a word that names no type, "void" included. Callers subtract SCRIPT_TYPE_INT from
// the result to index arrays of four, so the four type codes have to stay consecutive in the order
// int, float, double, string.
static int TypeOfWord(const char* _pWord)
{
	if (!strcmp(_pWord, "int"))
		return SCRIPT_TYPE_INT;
	if (!strcmp(_pWord, "float"))
		return SCRIPT_TYPE_FLOAT;
	if (!strcmp(_pWord, "double"))
		return SCRIPT_TYPE_DOUBLE;
	if (!strcmp(_pWord, "string"))
		return SCRIPT_TYPE_STRING;
	return 0;
}

// ---------------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------------
void CParser::Err(const char* _pMsg, const char* _pPos, bool _bRecoverable)
{
	CStr Msg = _pPos ? CStr("%s (line %d)", _pMsg, GetLineNr(_pPos)) : CStr(_pMsg);
	// A recoverable error is only stored and control returns to the caller, which must then return
	// false itself. Otherwise the exception unwinds to BuildScript, which cleans up and rethrows.
	if (_bRecoverable)
	{
		m_ErrorText = Msg;
		return;
	}
	throw CCException(this, "Err", MRTC_LOCATION, Msg.Str(), 0);
}

void CParser::Err(const char* _pPos)
{
	Err("Syntax error in script.", _pPos, false);
}

void CParser::ProcErr(const char* _pPos, bool _bRecoverable)
{
	Err("Can't use void-returning commands in expressions.", _pPos, _bRecoverable);
}

void CParser::StrErr(const char* _pPos, bool _bRecoverable)
{
	Err("Can't use strings in numerical expressions.", _pPos, _bRecoverable);
}

int CParser::GetLineNr(const char* _pPos) const
{
	if (!_pPos || !m_pTextStart)
		return 0;
	if (_pPos > m_pTextEnd)
		_pPos = m_pTextEnd;
	// The blanks directly before the position belong to no token.
	const char* p = _pPos;
	while (p > m_pTextStart && uint8(p[-1]) <= ' ')
		p--;
	int Line = 1;
	for (const char* q = m_pTextStart; q < p; q++)
		if (*q == '\n')
			Line++;
	return Line;
}

// ---------------------------------------------------------------------------------
// Lexical readers
// ---------------------------------------------------------------------------------
CParser::CLexState CParser::SaveLex(const char* _pPos) const
{
	CLexState s;
	s.m_pPos = _pPos;
	s.m_bEnd = m_bEnd;
	// ParseStatement decides from the last terminal whether a ';' may be left out, so a lookahead
	// that is undone must not leave its own character here.
	s.m_LastTerminal = m_LastTerminal;
	return s;
}

void CParser::RestoreLex(const char*& _pPos, const CLexState& _State)
{
	_pPos = _State.m_pPos;
	m_bEnd = _State.m_bEnd;
	m_LastTerminal = _State.m_LastTerminal;
}

// Moves past blanks and both comment forms. A block comment that is never closed runs to the end
// of the text. Stopping at the end does not set m_bEnd, so callers compare the position with
// m_pTextEnd too.
void CParser::SkipBlanks(const char*& _pPos)
{
	while (_pPos < m_pTextEnd)
	{
		if (uint8(*_pPos) <= ' ')
			_pPos++;
		else if (*_pPos == '/' && _pPos + 1 < m_pTextEnd && _pPos[1] == '*')
		{
			_pPos += 2;
			while (_pPos < m_pTextEnd && !(*_pPos == '*' && _pPos + 1 < m_pTextEnd && _pPos[1] == '/'))
				_pPos++;
			_pPos = (_pPos < m_pTextEnd) ? _pPos + 2 : m_pTextEnd;
		}
		else if (*_pPos == '/' && _pPos + 1 < m_pTextEnd && _pPos[1] == '/')
		{
			while (_pPos < m_pTextEnd && *_pPos != '\n')
				_pPos++;
			if (_pPos < m_pTextEnd)
				_pPos++;
		}
		else
			break;
	}
}

char CParser::GetNextTerminal(const char*& _pPos)
{
	SkipBlanks(_pPos);
	if (m_bEnd || _pPos >= m_pTextEnd)
		Err("Unexpected end of script.", nullptr, false);
	char c = *_pPos++;
	// The flag goes up as soon as the last character is taken, not on the first read beyond it.
	if (_pPos >= m_pTextEnd)
		m_bEnd = true;
	m_LastTerminal = c;
	return c;
}

// Reads one character for a string literal, where blanks and "//" are part of the text. With a
// block comment between "a" and "c", the literal holds "ac".
char CParser::GetNextTerminalAllowAll(const char*& _pPos)
{
	// Block comments are removed even here; blanks are kept.
	while (_pPos + 1 < m_pTextEnd && _pPos[0] == '/' && _pPos[1] == '*')
	{
		_pPos += 2;
		while (_pPos < m_pTextEnd && !(*_pPos == '*' && _pPos + 1 < m_pTextEnd && _pPos[1] == '/'))
			_pPos++;
		_pPos = (_pPos < m_pTextEnd) ? _pPos + 2 : m_pTextEnd;
	}
	if (m_bEnd || _pPos >= m_pTextEnd)
		Err("Unexpected end of script.", nullptr, false);
	char c = *_pPos++;
	if (_pPos >= m_pTextEnd)
		m_bEnd = true;
	m_LastTerminal = c;
	return c;
}

int CParser::GetNextWord(const char*& _pPos)
{
	SkipBlanks(_pPos);
	int n = 0;
	if (_pPos < m_pTextEnd && !m_bEnd)
	{
		// The first character decides which kind of word is read: a name or a run of operator
		// characters. A digit, quote, round bracket or ';' starts neither, so the word is empty
		// and only the blanks before it have been passed.
		bool bWord = IsWordStart(*_pPos);
		const char* pStart = _pPos;
		while (_pPos < m_pTextEnd && (bWord ? IsWordChar(*_pPos) : IsOperatorChar(*_pPos)))
		{
			// m_Word needs SCRIPT_MAX_WORD + 1 characters, because the closing zero is written at
			// index n even when the word has the full length.
			if (n >= SCRIPT_MAX_WORD)
			{
				m_Word[n] = 0;
				Err("Word too long.", pStart, false);
			}
			m_Word[n++] = *_pPos++;
		}
		if (n > 0)
		{
			m_LastTerminal = m_Word[n - 1];
			if (_pPos >= m_pTextEnd)
				m_bEnd = true;
		}
	}
	m_Word[n] = 0;
	return n;
}

// ---------------------------------------------------------------------------------
// Tree helpers
// ---------------------------------------------------------------------------------
CParserNode* CParser::AddNode(CParserNode* _pParent, uint8 _Kind, uint64 _Value)
{
	return _pParent->AddChild(ParserNode(_Kind, _Value));
}

// Puts a new operator node in the place of _pNode and makes _pNode its first child. In this way an
// operand that was already parsed becomes the left side once its operator is read; the right side
// is added afterwards as the second child.
void CParser::InsertOperator(CParserNode* _pNode, uint8 _Kind, uint64 _Value)
{
	CParserNode* pParent = _pNode->GetParent();
	if (!pParent)
		ThrowError("InsertOperator", "Error in parsing tree.");
	int i = pParent->GetChildIndex(_pNode);
	CParserNode* pNew = CParserNode::Create(ParserNode(_Kind, _Value), "TTNode_Var::AddChild");
	pParent->ReplaceChild(i, pNew);
	try
	{
		pNew->AttachSubTree(_pNode);
	}
	catch (...)
	{
		// After ReplaceChild the parent no longer holds the operand, and the new node failed to
		// take it, so it has to be deleted here.
		delete _pNode;
		throw;
	}
}

static CParserNode* LastChild(CParserNode* _pNode)
{
	int n = _pNode->GetNumChildren();
	return n ? _pNode->GetChild(n - 1) : nullptr;
}

// The low 32 bits of the node's value hold the command index. With SCRIPT_FUNCTION_BIT set, the
// low 16 bits number a script function, looked up in the calling script or in the one being
// compiled. An index out of range gives 0, the same as no result.
uint8 CParser::GetCallResultType(const CParserNode* _pNode) const
{
	int32 Index = int32(uint32(_pNode->m_Element.m_Value));
	if (Index & SCRIPT_FUNCTION_BIT)
	{
		int iFunc = Index & 0xffff;
		if (_pNode->m_Element.IsCallingScript())
		{
			if (m_pCallingScript && iFunc < m_pCallingScript->GetNumFunctions())
				return m_pCallingScript->GetFunction(uint16(iFunc)).m_ResultType;
			return 0;
		}
		return (iFunc < m_lFunctionTypes.Len()) ? m_lFunctionTypes[iFunc] : 0;
	}
	return (Index >= 0 && Index < m_lCommands.Len()) ? m_lCommands[Index].m_ResultType : 0;
}

// Arithmetic counts as a string as soon as one operand is a string, found by going down the tree.
// An assignment takes the type of its target, not of its value.
bool CParser::IsString(const CParserNode* _pNode) const
{
	if (!_pNode)
		return false;
	switch (_pNode->m_Element.GetKind())
	{
	case PN_STRING:
	case PN_TOSTRING: return true;
	case PN_VARIABLE:
	case PN_ASSIGN: return _pNode->m_Element.GetVarType() == SCRIPT_TYPE_STRING;
	case PN_CALL:
	case PN_CALLVALUE: return GetCallResultType(_pNode) == SCRIPT_TYPE_STRING;
	case PN_ADD:
	case PN_SUB:
	case PN_MUL:
	case PN_DIV:
	case PN_POW:
		for (int i = 0; i < _pNode->GetNumChildren(); i++)
			if (IsString(_pNode->GetChild(i)))
				return true;
		return false;
	default: return false;
	}
}

// ---------------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------------
CCommandTree::CNode* CParser::FindCommand(const char* _pName, bool* _pbTemp)
{
	*_pbTemp = false;
	// The parser's own commands come first, so a temporary command is found only when no permanent
	// one has the name.
	CCommandTree::CNode* pNode = m_CommandTree.Find(_pName);
	if (!pNode && m_pTempCommands)
	{
		pNode = m_pTempCommands->Find(_pName);
		*_pbTemp = pNode != nullptr;
	}
	return pNode;
}

CVariableTree::CNode* CParser::FindVariable(const char* _pName, bool* _pbTemp)
{
	*_pbTemp = false;
	CVariableTree::CNode* pNode = m_VariableTree.Find(_pName);
	if (!pNode && m_pTempVariables)
	{
		pNode = m_pTempVariables->Find(_pName);
		*_pbTemp = pNode != nullptr;
	}
	return pNode;
}

// Gives the variable the next free index among those of its own type, so an int and a float may
// both have index 0. The name is also noted in m_lDeclared, which lets UndoDeclarations take it
// back.
void CParser::AddVariable(const char* _pName, int _Type, const char* _pPos)
{
	if (!_pName[0])
		Err(_pPos);
	CheckUniqueness(_pName, _pPos);
	int iType = _Type - SCRIPT_TYPE_INT;
	// The index is stored in 16 bits, so the count is checked before the cast.
	if (m_nVars[iType] >= 0xffff)
		Err("Too many variables.", _pPos, false);
	VariableEntry e;
	e.m_Type = uint8(_Type);
	e.m_Index = uint16(m_nVars[iType]);
	e.m_Name = CStr(_pName);
	m_VariableTree.Insert(e);
	m_nVars[iType]++;
	m_lDeclared.AddGrowing(e.m_Name);
}

// Clears the variables of a finished or failed function. Constants share the tree and have to
// stay, since they are not declared by the script.
void CParser::RemoveVariables()
{
	m_VariableTree.WalkPostOrder([&](CVariableTree::CNode* _pNode) {
		if (!_pNode->m_Element.m_bConstant)
			m_VariableTree.Remove(_pNode);
	});
	m_lDeclared.SetLen(0);
}

// Takes the parser back to an earlier point: with 5 names declared and _nDeclared 3, entries 4 and
// 3 are removed. _pnVars must hold the four counters from that same point, so that the freed
// indices are given out again.
void CParser::UndoDeclarations(int _nDeclared, const int32* _pnVars)
{
	for (int i = m_lDeclared.Len() - 1; i >= _nDeclared; i--)
	{
		CVariableTree::CNode* pNode = m_VariableTree.Find(m_lDeclared[i].Str());
		// A constant may turn up first under the same name. The search then goes on below its
		// child 1 until it meets an entry that is not a constant, so the constant is not removed.
		while (pNode && pNode->m_Element.m_bConstant)
			pNode = CVariableTree::FindFrom(pNode->m_lpChildren[1], m_lDeclared[i].Str());
		if (pNode)
			m_VariableTree.Remove(pNode);
	}
	if (m_lDeclared.Len() > _nDeclared)
		m_lDeclared.SetLen(_nDeclared);
	for (int i = 0; i < 4; i++)
		m_nVars[i] = _pnVars[i];
}

// Removes the functions declared by the script, told apart by SCRIPT_FUNCTION_BIT, and keeps the
// built-in commands for the next compile.
void CParser::RemoveUserCommands()
{
	m_CommandTree.WalkPostOrder([&](CCommandTree::CNode* _pNode) {
		if (_pNode->m_Element.m_Index & SCRIPT_FUNCTION_BIT)
			m_CommandTree.Remove(_pNode);
	});
}

// ---------------------------------------------------------------------------------
// Program structure
// ---------------------------------------------------------------------------------
void CParser::ResetCompileState()
{
	m_Nesting = 0;
	m_bEnd = false;
	m_LastTerminal = ' ';
	m_bLiteral = false;
	m_ErrorText = CStr();
	m_nFunctions = 0;
	m_bInMain = false;
	m_FunctionResultType = 0;
	for (int i = 0; i < 4; i++)
		m_nVars[i] = 0;
	m_lFunctionTypes.SetLen(0);
	m_lDeclared.SetLen(0);
}

// The parser descends once per nested block, expression, parenthesis and right-hand
// operand (sums, products and assignments chain to the right), so the depth of the
// text is the depth of the stack. Past this many levels a script is refused before
// the stack runs out: about 40 KB of parentheses would otherwise end the process.
enum
{
	SCRIPT_MAX_NESTING = 512,
};

// A script runs by walking its trees, one call deep per level of a tree, so a tree
// deeper than this would end the process when run. Chains of one operator add a level
// per operand without nesting the parser (a - b - c is ((a - b) - c)), so the depth
// of each function's tree is measured once it is parsed.
enum
{
	SCRIPT_MAX_TREE_DEPTH = 2048,
};

// The number of levels of the tree below _pRoot, counting _pRoot, found without
// recursion.
static int ParserTreeDepth(CParserNode* _pRoot)
{
	TList_Vector<std::pair<CParserNode*, int>> lStack;
	// Each entry pairs a node with its level, so a root without children gives 1. The list takes
	// the place of the call stack, which a very deep tree would exhaust.
	lStack.Add({_pRoot, 1});
	int Deepest = 0;
	while (lStack.Len())
	{
		std::pair<CParserNode*, int> Top = lStack[lStack.Len() - 1];
		lStack.SetLen(lStack.Len() - 1);
		if (Top.second > Deepest)
			Deepest = Top.second;
		for (int i = 0; i < Top.first->GetNumChildren(); i++)
			if (CParserNode* pChild = Top.first->GetChild(i))
				lStack.Add({pChild, Top.second + 1});
	}
	return Deepest;
}

// One level of nesting for the scope of a parse operation.
class CParser::CNesting
{
	CParser& m_Parser;

public:
	CNesting(CParser& _Parser, const char* _pPos) : m_Parser(_Parser)
	{
		if (++m_Parser.m_Nesting > SCRIPT_MAX_NESTING)
		{
			// The destructor does not run when a constructor throws, so the level has to be taken
			// back here before the error.
			m_Parser.m_Nesting--;
			m_Parser.Err("Expression nested too deep.", _pPos, false);
		}
	}
	~CNesting() { m_Parser.m_Nesting--; }
	CNesting(const CNesting&) = delete;
	CNesting& operator=(const CNesting&) = delete;
};

// Compiles the text and returns the finished script. The text needs no closing zero, since the
// readers stop at m_pTextEnd. An empty text gives a script without functions whose main stays
// SCRIPT_NO_MAIN.
TPtr<CScript> CParser::BuildScript(const char* _pText, int _Len, CScript* _pCallingScript)
{
	if (_Len < 0 || (!_pText && _Len > 0))
		ThrowError("BuildScript", "Invalid script text.");
	// m_pBuildScript also serves as the busy mark. Both ways out below have to clear it, or later
	// calls would be refused here.
	if (m_pBuildScript)
		ThrowError("BuildScript", "A script is already being compiled.");

	TPtr<CScript> spScript = new CScript(this, _pCallingScript);
	if (!spScript)
		ThrowMemError("BuildScript");

	ResetCompileState();
	m_pTextStart = _pText ? _pText : "";
	m_pTextEnd = m_pTextStart + _Len;
	m_pBuildScript = spScript;
	m_pCallingScript = _pCallingScript;
	spScript->SetMainFunction(SCRIPT_NO_MAIN);
	try
	{
		const char* pPos = m_pTextStart;
		for (;;)
		{
			// Only blanks are passed here; a comment in front of a function is left to
			// ParseFunction.
			while (pPos < m_pTextEnd && uint8(*pPos) <= ' ')
				pPos++;
			if (pPos >= m_pTextEnd)
				break;
			ParseFunction(pPos);
		}
	}
	catch (...)
	{
		// An exception can arrive in the middle of a function, with its parameters and locals
		// still in the tree. They have to go before the next compile, where they would clash with
		// new names.
		RemoveVariables();
		RemoveUserCommands();
		m_pBuildScript = nullptr;
		m_pCallingScript = nullptr;
		m_pTextStart = m_pTextEnd = nullptr;
		throw;
	}
	RemoveVariables();
	RemoveUserCommands();
	m_pBuildScript = nullptr;
	m_pCallingScript = nullptr;
	m_pTextStart = m_pTextEnd = nullptr;
	return spScript;
}

// Parses one function: an optional result type, the name, the parameters and a single statement as
// body. The function is registered as a command before its body is read, and its tree is handed to
// the script at the end.
void CParser::ParseFunction(const char*& _pPos)
{
	// Variable indices start again at 0 in each function, parameters first, because they are
	// declared before the body.
	for (int i = 0; i < 4; i++)
		m_nVars[i] = 0;

	uint8 ResultType = SCRIPT_TYPE_VOID;
	// Only a comment left after the last function.
	SkipBlanks(_pPos);
	if (_pPos >= m_pTextEnd)
		Err("Unexpected end of script.", nullptr, false);
	GetNextWord(_pPos);
	int Type = TypeOfWord(m_Word);
	if (Type || !strcmp(m_Word, "void"))
	{
		// For "void" the type is 0. A function written without a type keeps SCRIPT_TYPE_VOID, and
		// the word already read is then its name.
		ResultType = uint8(Type);
		GetNextWord(_pPos);
	}
	if (!m_Word[0])
		Err(_pPos);
	// The name is copied because reading the parameters overwrites m_Word.
	CStr Name(m_Word);
	const char* pNamePos = _pPos;
	CheckUniqueness(Name.Str(), pNamePos);
	bool bMain = (Name == "main");
	if (bMain && ResultType != SCRIPT_TYPE_VOID)
		Err("Main function may only return void.", _pPos, false);

	if (GetNextTerminal(_pPos) != '(')
		Err("Expected a '('.", _pPos, false);

	// Parameters.
	CStr Syntax = Name + "(";
	int nParams = 0;
	CLexState s = SaveLex(_pPos);
	GetNextWord(_pPos);
	if (!strcmp(m_Word, "void"))
	{
		if (GetNextTerminal(_pPos) != ')')
			Err(_pPos);
	}
	else if (!m_Word[0])
	{
		// No word was read, so the list should be empty. Going back and reading a terminal checks
		// that the ')' is really there.
		RestoreLex(_pPos, s);
		if (GetNextTerminal(_pPos) != ')')
			Err(_pPos);
	}
	else
	{
		for (;;)
		{
			int ParamType = TypeOfWord(m_Word);
			if (!ParamType)
				Err(_pPos);
			if (bMain)
				Err("Main function may not have any parameters.", _pPos, false);
			GetNextWord(_pPos);
			AddVariable(m_Word, ParamType, _pPos);
			static const char* s_lpSlot[4] = {"<i_expr>", "<f_expr>", "<d_expr>", "<str_expr>"};
			if (nParams++)
				Syntax += ",";
			Syntax += s_lpSlot[ParamType - SCRIPT_TYPE_INT];
			char c = GetNextTerminal(_pPos);
			if (c == ')')
				break;
			if (c != ',')
				Err(_pPos);
			GetNextWord(_pPos);
		}
	}
	Syntax += ")";

	// The number SCRIPT_NO_MAIN means that a script has no main, so no function may get it.
	if (m_nFunctions >= SCRIPT_NO_MAIN)
		Err("Too many functions.", _pPos, false);
	CommandEntry Entry;
	Entry.m_Index = SCRIPT_FUNCTION_BIT | m_nFunctions;
	Entry.m_Name = Name;
	Entry.m_Syntax = Syntax;
	Entry.m_ResultType = ResultType;
	// Entering the command and its result type before the body is parsed lets the function call
	// itself. The type goes to the position in m_lFunctionTypes that GetCallResultType reads by
	// function number.
	m_CommandTree.Insert(Entry);
	m_lFunctionTypes.AddGrowing(ResultType);

	m_bInMain = bMain;
	m_FunctionResultType = ResultType;

	FunctionEntry Func;
	std::unique_ptr<CParserTree> pTree(new CParserTree);
	CParserNode* pRoot = pTree->CreateRoot(ParserNode(PN_BLOCK, 0));
	ParseStatement(pRoot, _pPos, false);
	if (ParserTreeDepth(pRoot) > SCRIPT_MAX_TREE_DEPTH)
		Err("Expression nested too deep.", _pPos, false);

	Func.m_Name = Name;
	Func.m_ResultType = ResultType;
	// The counters are copied after the body, as declarations inside it raise them too.
	for (int i = 0; i < 4; i++)
		Func.m_nVars[i] = m_nVars[i];
	Func.m_pTree = pTree.get();
	// The tree is released only after AddFunction has returned, so a throw there still frees it;
	// from then on it belongs to the script.
	int iFunc = m_pBuildScript->AddFunction(Func);
	pTree.release();
	if (bMain)
		m_pBuildScript->SetMainFunction(uint16(iFunc));
	m_nFunctions++;
	RemoveVariables();
}

// ---------------------------------------------------------------------------------
// Statements
// ---------------------------------------------------------------------------------
bool CParser::ParseStatement(CParserNode* _pParent, const char*& _pPos, bool _bRecoverable)
{
	CNesting Level(*this, _pPos);
	CLexState s = SaveLex(_pPos);
	if (GetNextTerminal(_pPos) == '{')
	{
		CParserNode* pBlock = AddNode(_pParent, PN_BLOCK);
		for (;;)
		{
			CLexState s2 = SaveLex(_pPos);
			if (GetNextTerminal(_pPos) == '}')
				break;
			RestoreLex(_pPos, s2);
			if (!ParseStatement(pBlock, _pPos, _bRecoverable))
				return false;
		}
		// A ';' directly after the closing brace belongs to the block.
		if (_pPos < m_pTextEnd && *_pPos == ';')
		{
			_pPos++;
			if (_pPos >= m_pTextEnd)
				m_bEnd = true;
		}
		// The ';' above was passed without a reader, and the last terminal must show that a block
		// ended. A command that ends in this block then needs no ';' of its own.
		m_LastTerminal = '}';
		return true;
	}
	RestoreLex(_pPos, s);

	if (!ParseExpression(_pParent, _pPos, _bRecoverable))
		return false;
	// Taken before the lookahead, since reading the next terminal overwrites m_LastTerminal.
	char Last = m_LastTerminal;
	CLexState s3 = SaveLex(_pPos);
	char c = 0;
	SkipBlanks(_pPos);
	if (_pPos < m_pTextEnd && !m_bEnd)
		c = GetNextTerminal(_pPos);
	if (c == ';')
		return true;
	RestoreLex(_pPos, s3);
	// A '}' has been put back for the enclosing block to read, so the last statement of a block
	// may omit its ';'. The same holds for a statement that itself ended in '}' or ';'.
	if (c == '}' || Last == '}' || Last == ';')
		return true;
	Err("Expected a ';'.", _pPos, _bRecoverable);
	return false;
}

// ---------------------------------------------------------------------------------
// Expressions
// ---------------------------------------------------------------------------------
bool CParser::ParseExpression(CParserNode* _pParent, const char*& _pPos, bool _bRecoverable)
{
	CNesting Level(*this, _pPos);
	CLexState s = SaveLex(_pPos);
	GetNextWord(_pPos);
	int Type = TypeOfWord(m_Word);
	if (Type)
	{
		Declaration(_pParent, _pPos, Type);
		return true;
	}
	if (m_Word[0])
	{
		bool bTemp;
		CVariableTree::CNode* pVar = FindVariable(m_Word, &bTemp);
		if (pVar)
		{
			const char* p = _pPos;
			SkipBlanks(p);
			if (p < m_pTextEnd && *p == '=' && p + 1 < m_pTextEnd)
			{
				const char* q = p + 1;
				SkipBlanks(q);
				char n = (q < m_pTextEnd) ? *q : 0;
				// What follows the '=' must be able to start an operand. In "a == b" a second '='
				// follows, so this is no assignment and the text goes to the operator path below.
				if (IsWordChar(n) || n == '(' || n == '-' || n == '.' || n == '"')
				{
					const VariableEntry& e = pVar->m_Element;
					if (e.m_bConstant)
					{
						Err("Can't change the value of a constant.", _pPos, _bRecoverable);
						return false;
					}
					_pPos = p + 1;
					m_LastTerminal = '=';
					uint8 Kind = uint8(PN_ASSIGN | (bTemp ? PN_FLAG_CALLINGSCRIPT : 0));
					// The node's value packs the variable: the type in the low 8 bits and the
					// index above them, so index 3 gives 0x300 plus the type.
					CParserNode* pAssign = AddNode(_pParent, Kind, (uint64(e.m_Index) << 8) | e.m_Type);
					// The right side is a full expression again, so "a = b = 3" assigns b first
					// and then gives its value to a.
					ParseExpression(pAssign, _pPos, false);
					CParserNode* pValue = LastChild(pAssign);
					if (!pValue || pAssign->GetNumChildren() != 1)
					{
						Err(_pPos);
						return false;
					}
					// Only a string given to a numeric variable is refused; a number given to a
					// string variable passes this check.
					if (e.m_Type != SCRIPT_TYPE_STRING && IsString(pValue))
					{
						StrErr(_pPos, _bRecoverable);
						return false;
					}
					// PN_CALL marks a call without a result, so it can't supply the value to
					// assign.
					if (pValue->m_Element.GetKind() == PN_CALL)
					{
						ProcErr(_pPos, _bRecoverable);
						return false;
					}
					return true;
				}
			}
		}
	}
	RestoreLex(_pPos, s);
	ParseNumStrExpression(_pParent, _pPos);
	// The value just parsed is already below _pParent when the command is matched, unlike the
	// calls in e5, which look for a command at the start of an operand.
	ParseCommand(_pParent, _pPos, true, false);
	return true;
}

// Handles lists such as "int a = 1, b, c = 2". Names without a value add no node to the tree. The
// character that ends the list is put back, so that ParseStatement can check the ';'.
void CParser::Declaration(CParserNode* _pParent, const char*& _pPos, int _Type)
{
	for (;;)
	{
		GetNextWord(_pPos);
		CStr Name(m_Word);
		// The name is declared before its initial value is parsed, so the value may already refer
		// to it.
		AddVariable(Name.Str(), _Type, _pPos);
		bool bTemp;
		CVariableTree::CNode* pVar = FindVariable(Name.Str(), &bTemp);
		uint64 Ref = (uint64(pVar->m_Element.m_Index) << 8) | uint64(_Type);

		CLexState s = SaveLex(_pPos);
		SkipBlanks(_pPos);
		char c = (_pPos < m_pTextEnd && !m_bEnd) ? GetNextTerminal(_pPos) : 0;
		if (c == '=')
		{
			CParserNode* pAssign = AddNode(_pParent, PN_ASSIGN, Ref);
			ParseExpression(pAssign, _pPos, false);
			CParserNode* pValue = LastChild(pAssign);
			if (!pValue || pAssign->GetNumChildren() != 1)
				Err(_pPos);
			if (_Type != SCRIPT_TYPE_STRING && IsString(pValue))
				StrErr(_pPos, false);
			if (pValue->m_Element.GetKind() == PN_CALL)
				ProcErr(_pPos, false);
			s = SaveLex(_pPos);
			SkipBlanks(_pPos);
			c = (_pPos < m_pTextEnd && !m_bEnd) ? GetNextTerminal(_pPos) : 0;
		}
		if (c != ',')
		{
			RestoreLex(_pPos, s);
			return;
		}
	}
}

// Checks that both operands of an arithmetic node give a value.
static bool HasVoidOperand(const CParserNode* _pNode)
{
	for (int i = 0; i < _pNode->GetNumChildren(); i++)
	{
		const CParserNode* p = _pNode->GetChild(i);
		if (!p || p->m_Element.GetKind() == PN_CALL)
			return true;
	}
	// An operator with its right side missing has one child and is reported in the same way.
	return _pNode->GetNumChildren() != 2;
}

// Builds sums so that "+" groups to the right and "-" to the left: a + b + c becomes a + (b + c),
// while a - b + c becomes (a - b) + c. After a "+", a "-" applies to the last operand, so a + b -
// c becomes a + (b - c).
void CParser::ParseNumStrExpression(CParserNode* _pParent, const char*& _pPos)
{
	// After "+" the rest of the sum is the right operand: the loop goes on inside the
	// new node rather than recursing, so a long sum takes no parser stack. The operands
	// are checked innermost first once the sum has ended, as the nested form would.
	TList_Vector<CParserNode*> lSums;
	CParserNode* pParent = _pParent;
	e2(pParent, _pPos);
	for (;;)
	{
		CLexState s = SaveLex(_pPos);
		GetNextWord(_pPos);
		if (!strcmp(m_Word, "+"))
		{
			// Each "+" goes a level deeper (and inserting there walks the levels above):
			// past the tree's bound the text is refused at once.
			if (m_Nesting + lSums.Len() >= SCRIPT_MAX_TREE_DEPTH)
				Err("Expression nested too deep.", _pPos, false);
			InsertOperator(LastChild(pParent), PN_ADD);
			pParent = LastChild(pParent);
			lSums.Add(pParent);
			e2(pParent, _pPos);
			continue;
		}
		if (!strcmp(m_Word, "-"))
		{
			// The parent stays the same, so the next "-" wraps the whole difference built so far.
			// That is what makes a - b - c come out as (a - b) - c.
			AfterMinus(pParent, _pPos);
			continue;
		}
		RestoreLex(_pPos, s);
		break;
	}
	for (int i = lSums.Len() - 1; i >= 0; i--)
		if (HasVoidOperand(lSums[i]))
			ProcErr(_pPos, false);
}

void CParser::RightOperand(CParserNode* _pParent, const char*& _pPos, uint8 _Kind, ParseFunc _pfnRight)
{
	CNesting Level(*this, _pPos);
	InsertOperator(LastChild(_pParent), _Kind);
	CParserNode* pOp = LastChild(_pParent);
	(this->*_pfnRight)(pOp, _pPos);
	if (HasVoidOperand(pOp))
		ProcErr(_pPos, false);
}

// Parses one level of a right-grouping operator, with operands read by _pfnOperand. On the
// division level 8 / 4 / 2 is 8 / (4 / 2), which gives 4.
void CParser::OperatorLevel(CParserNode* _pParent, const char*& _pPos, const char* _pOperator, uint8 _Kind, ParseFunc _pfnOperand)
{
	// Right to left: each operator's right side is the rest of the level, parsed by
	// going on inside the new node (no recursion per operand), checked innermost first.
	TList_Vector<CParserNode*> lOps;
	CParserNode* pParent = _pParent;
	(this->*_pfnOperand)(pParent, _pPos);
	for (;;)
	{
		CLexState s = SaveLex(_pPos);
		GetNextWord(_pPos);
		// A different operator is put back for the caller, which may be a level that binds less
		// tightly.
		if (strcmp(m_Word, _pOperator))
		{
			RestoreLex(_pPos, s);
			break;
		}
		if (m_Nesting + lOps.Len() >= SCRIPT_MAX_TREE_DEPTH)
			Err("Expression nested too deep.", _pPos, false);
		InsertOperator(LastChild(pParent), _Kind);
		pParent = LastChild(pParent);
		lOps.Add(pParent);
		(this->*_pfnOperand)(pParent, _pPos);
	}
	for (int i = lOps.Len() - 1; i >= 0; i--)
		if (HasVoidOperand(lOps[i]))
			ProcErr(_pPos, false);
}

void CParser::AfterMinus(CParserNode* _pParent, const char*& _pPos)
{
	// The right side is read at the "*" level, so a - b * c subtracts the whole product.
	RightOperand(_pParent, _pPos, PN_SUB, &CParser::e2);
}

// The three levels nest, so "*" binds loosest, then "/", then "^": a * b / c is a * (b / c).
void CParser::e2(CParserNode* _pParent, const char*& _pPos)
{
	OperatorLevel(_pParent, _pPos, "*", PN_MUL, &CParser::e3);
}

void CParser::e3(CParserNode* _pParent, const char*& _pPos)
{
	OperatorLevel(_pParent, _pPos, "/", PN_DIV, &CParser::e4);
}

void CParser::e4(CParserNode* _pParent, const char*& _pPos)
{
	OperatorLevel(_pParent, _pPos, "^", PN_POW, &CParser::e5);
}

void CParser::e5(CParserNode* _pParent, const char*& _pPos)
{
	CLexState s = SaveLex(_pPos);
	char c = GetNextTerminal(_pPos);
	if (c == '(')
	{
		int nBefore = _pParent->GetNumChildren();
		ParseExpression(_pParent, _pPos, false);
		// The brackets must leave exactly one value. A declaration without an initial value, which
		// adds nothing, is refused here.
		if (_pParent->GetNumChildren() != nBefore + 1)
			Err(_pPos);
		if (GetNextTerminal(_pPos) != ')')
			Err("Expected a ')'.", _pPos, false);
		return;
	}
	if (c == '"')
	{
		// The quote is put back because str reads the opening quote itself.
		RestoreLex(_pPos, s);
		str(_pParent, _pPos);
		return;
	}
	if (c == '-')
	{
		if (_pPos < m_pTextEnd && IsWordStart(*_pPos))
		{
			// The sign belongs to the operand, below "^" in the chain of levels, so -x ^ 2 is (-x)
			// ^ 2: 9 for x = 3.
			CParserNode* pNeg = AddNode(_pParent, PN_NEGATE);
			var(pNeg, _pPos, 0);
			if (IsString(LastChild(pNeg)))
				StrErr(_pPos, false);
			return;
		}
		if (_pPos < m_pTextEnd && (IsDigit(*_pPos) || *_pPos == '.'))
		{
			// number reads the sign itself, so the '-' is put back. The restored position may lie
			// before blanks, which number does not skip.
			RestoreLex(_pPos, s);
			SkipBlanks(_pPos);
			number(_pParent, _pPos);
			return;
		}
		// Not a negation: a prefix command that starts with "-" (such as "--x").
		RestoreLex(_pPos, s);
		if (ParseCommand(_pParent, _pPos, false, false))
			return;
		Err(_pPos);
	}
	if (IsDigit(c) || c == '.')
	{
		RestoreLex(_pPos, s);
		SkipBlanks(_pPos);
		number(_pParent, _pPos);
		return;
	}
	RestoreLex(_pPos, s);
	// Commands are tried before variables, so a command wins where both could match. The call of
	// var relies on the position being unchanged when ParseCommand returns false.
	if (ParseCommand(_pParent, _pPos, false, false))
		return;
	var(_pParent, _pPos, 0);
}

// Puts the value of a constant into the tree as a literal, so no reference to the constant
// remains. "_LINE_" has no stored value; it becomes the line of the position being parsed.
void CParser::AddConstantLiteral(CParserNode* _pParent, const VariableEntry& _Entry, const char* _pPos)
{
	if (_Entry.m_Name == "_LINE_")
	{
		AddNode(_pParent, PN_INT, uint32(GetLineNr(_pPos)));
		return;
	}
	// The type code of the constant is used directly as the node kind.
	ParserNode n(_Entry.m_Type, 0);
	switch (_Entry.m_Type)
	{
	case SCRIPT_TYPE_INT: n.SetInt(m_lConstInt[_Entry.m_Index]); break;
	case SCRIPT_TYPE_FLOAT: n.SetFloat(m_lConstFloat[_Entry.m_Index]); break;
	case SCRIPT_TYPE_DOUBLE: n.SetDouble(m_lConstDouble[_Entry.m_Index]); break;
	default: n.SetPtr(m_pBuildScript->AddString(m_lConstStr[_Entry.m_Index])); break;
	}
	_pParent->AddChild(n);
}

// _Want: 0 any variable or constant, 1 a numeric variable, 2 a string variable.
void CParser::var(CParserNode* _pParent, const char*& _pPos, int _Want)
{
	GetNextWord(_pPos);
	bool bTemp;
	CVariableTree::CNode* pNode = m_Word[0] ? FindVariable(m_Word, &bTemp) : nullptr;
	if (!pNode)
	{
		// A name of 32 characters or more is left out of the message.
		if (strlen(m_Word) >= 32)
			Err("Bad expression ''.", _pPos, false);
		Err(CStr("Bad expression '%s'.", m_Word).Str(), _pPos, false);
	}
	const VariableEntry& e = pNode->m_Element;
	if (e.m_bConstant)
	{
		if (_Want != 0)
			Err(_pPos);
		AddConstantLiteral(_pParent, e, _pPos);
		return;
	}
	if (_Want == 1 && e.m_Type == SCRIPT_TYPE_STRING)
		StrErr(_pPos, false);
	if (_Want == 2 && e.m_Type != SCRIPT_TYPE_STRING)
		Err(_pPos);
	uint8 Kind = uint8(PN_VARIABLE | (bTemp ? PN_FLAG_CALLINGSCRIPT : 0));
	AddNode(_pParent, Kind, (uint64(e.m_Index) << 8) | e.m_Type);
}

// Copies a literal into a fixed buffer, resolving the escapes, and keeps the text with the script
// while the node holds a pointer to it.
void CParser::str(CParserNode* _pParent, const char*& _pPos)
{
	if (GetNextTerminal(_pPos) != '"')
		Err(_pPos);
	const char* pStart = _pPos;
	char Buf[SCRIPT_MAX_WORD + 1];
	int n = 0;
	for (;;)
	{
		char c = GetNextTerminalAllowAll(_pPos);
		if (c == '"')
			break;
		char Add[2];
		int nAdd = 1;
		Add[0] = c;
		if (c == '\\')
		{
			char e = GetNextTerminalAllowAll(_pPos);
			if (e == '"' || e == '\\')
				Add[0] = e;
			else if (e == 'n')
			{
				// One "\n" in the source becomes two characters, and both count towards the
				// length: "a\n" is stored with length 3.
				Add[0] = '\r';
				Add[1] = '\n';
				nAdd = 2;
			}
			else
				Err("Expected a special character after '\\'.", _pPos, false);
		}
		if (n + nAdd > SCRIPT_MAX_WORD)
			Err("String literal too long.", pStart, false);
		for (int i = 0; i < nAdd; i++)
			Buf[n++] = Add[i];
	}
	Buf[n] = 0;
	CStr Text;
	Text.Capture(Buf, n);
	ParserNode Node(PN_STRING, 0);
	Node.SetPtr(m_pBuildScript->AddString(Text));
	_pParent->AddChild(Node);
}

// Reads digits straight from the text without skipping blanks first. No digits is not an error
// here: ".5" returns 0 with a digit count of 0, and the caller decides.
int64 CParser::GetInt(const char*& _pPos, bool _bSigned, int* _pnDigits)
{
	const char* pStart = _pPos;
	int nChars = 0;
	bool bNeg = false;
	if (_pPos < m_pTextEnd && *_pPos == '-')
	{
		if (!_bSigned)
			Err("Must be a positive integer.", _pPos, false);
		bNeg = true;
		_pPos++;
		nChars++;
	}
	int64 Value = 0;
	int nDigits = 0;
	while (_pPos < m_pTextEnd)
	{
		char c = *_pPos;
		if (IsDigit(c))
		{
			// The limit of 16 characters includes the sign and leading zeros. Sixteen digits stay
			// below 10^16, so Value can't overflow an int64.
			if (nChars >= 16)
				Err("Too many digits.", _pPos, false);
			Value = Value * 10 + (c - '0');
			nDigits++;
			nChars++;
			_pPos++;
			m_LastTerminal = c;
			continue;
		}
		// Digits end at a blank, an operator or a bracket (below '?') or at '^'; any
		// other character directly after them is an error.
		if (uint8(c) < '?' || c == '^')
			break;
		Err(_pPos);
	}
	// The digits were read without GetNextTerminal, so the end mark has to be set here.
	if (_pPos >= m_pTextEnd && _pPos > pStart)
		m_bEnd = true;
	if (_pnDigits)
		*_pnDigits = nDigits;
	return bNeg ? -Value : Value;
}

void CParser::integer(CParserNode* _pParent, const char*& _pPos, bool _bSigned)
{
	SkipBlanks(_pPos);
	int nDigits = 0;
	int64 v = GetInt(_pPos, _bSigned, &nDigits);
	if (!nDigits)
		Err("Expected an integer.", _pPos, false);
	// Accepted values run from -2147483647 to 2147483646, both included.
	if (v > 2147483646)
		Err("Integer too big.", _pPos, false);
	if (v < -2147483647)
		Err("Integer too small.", _pPos, false);
	// Going through uint32 leaves the upper half of the 64-bit value zero: -1 is stored as
	// 0xffffffff.
	AddNode(_pParent, PN_INT, uint32(int32(v)));
}

void CParser::number(CParserNode* _pParent, const char*& _pPos)
{
	// The sign is noted separately because GetInt returns 0 for the "-0" of "-0.5", where the sign
	// would be lost.
	bool bNeg = (_pPos < m_pTextEnd && *_pPos == '-');
	int nDigits = 0;
	int64 v = GetInt(_pPos, true, &nDigits);
	if (_pPos < m_pTextEnd && *_pPos == '.')
	{
		_pPos++;
		m_LastTerminal = '.';
		if (_pPos >= m_pTextEnd)
			m_bEnd = true;
		Double(_pParent, _pPos, v, bNeg);
		return;
	}
	if (!nDigits)
		Err(_pPos);
	if (v > 2147483646)
		Err("Integer too big.", _pPos, false);
	if (v < -2147483647)
		Err("Integer too small.", _pPos, false);
	AddNode(_pParent, PN_INT, uint32(int32(v)));
}

void CParser::Double(CParserNode* _pParent, const char*& _pPos, int64 _IntPart, bool _bNegative)
{
	// At least one digit must follow the point, so "1." is refused.
	if (_pPos >= m_pTextEnd || !IsDigit(*_pPos))
		Err(_pPos);
	int nDigits = 0;
	int64 Frac = GetInt(_pPos, false, &nDigits);
	// The digit count scales the fraction and so keeps its leading zeros: "1.05" gives 1 + 5 /
	// 10^2. The sign is applied to the sum, so that -1.5 does not become -1 + 0.5.
	fp64 Value = fp64(_IntPart < 0 ? -_IntPart : _IntPart) + fp64(Frac) / pow(10.0, nDigits);
	if (_bNegative)
		Value = -Value;
	ParserNode n(PN_DOUBLE, 0);
	n.SetDouble(Value);
	_pParent->AddChild(n);
}

// ---------------------------------------------------------------------------------
// Reserved words
// ---------------------------------------------------------------------------------
void CParser::ParseDefined(CParserNode* _pParent, const char*& _pPos)
{
	if (GetNextTerminal(_pPos) != '(')
		Err("Expected a '('.", _pPos, false);
	const char* pStart = _pPos;
	while (_pPos < m_pTextEnd && *_pPos != ')')
		_pPos++;
	if (_pPos >= m_pTextEnd)
		Err("Unexpected end of script.", nullptr, false);
	int n = int(_pPos - pStart);
	if (n > SCRIPT_MAX_WORD)
		Err("Word too long.", pStart, false);
	char Name[SCRIPT_MAX_WORD + 1];
	memcpy(Name, pStart, n);
	Name[n] = 0;
	_pPos++;
	m_LastTerminal = ')';
	if (_pPos >= m_pTextEnd)
		m_bEnd = true;
	// Without a position CheckUniqueness is used as a question: false means that the name is
	// taken.
	bool bUsed = !CheckUniqueness(Name, nullptr);
	AddNode(_pParent, PN_INT, bUsed ? 1 : 0);
}

// Keeps the source of the block for later instead of parsing it, together with the variables and
// functions known at this point. Names declared further down are not part of that record.
void CParser::ParseDynamicCode(CParserNode* _pParent, const char*& _pPos)
{
	if (GetNextTerminal(_pPos) != '{')
		Err("A 'dynamic' keyword must be followed by a '{'.", _pPos, false);
	const char* pStart = _pPos;
	const char* pEnd = nullptr;
	int Depth = 1;
	while (Depth > 0)
	{
		// GetNextTerminal passes over comments, so braces inside them are not counted.
		char c = GetNextTerminal(_pPos);
		if (c == '{')
			Depth++;
		else if (c == '}' && --Depth == 0)
			pEnd = _pPos - 1;
	}
	std::unique_ptr<DynamicCodeInfo> pInfo(new DynamicCodeInfo);
	CStr Body;
	Body.Capture(pStart, int(pEnd - pStart));
	// The body is wrapped as a main function, which makes it a complete script text.
	pInfo->m_Code = CStr("main(){") + Body + "}\n";
	m_VariableTree.WalkPreOrder([&](CVariableTree::CNode* _pNode) {
		if (!_pNode->m_Element.m_bConstant)
			pInfo->m_Variables.Insert(_pNode->m_Element);
	});
	m_CommandTree.WalkPreOrder([&](CCommandTree::CNode* _pNode) {
		const CommandEntry& e = _pNode->m_Element;
		// The enclosing main is left out, since the wrapped body defines a main of its own.
		if ((e.m_Index & SCRIPT_FUNCTION_BIT) && e.m_Name != "main")
			pInfo->m_Functions.Insert(e);
	});
	ParserNode n(PN_DYNAMIC, 0);
	n.SetPtr(pInfo.get());
	// Ownership passes to the script here. The release comes afterwards, so that a throw in
	// AddDynamicCode still frees the record.
	m_pBuildScript->AddDynamicCode(pInfo.get());
	pInfo.release();
	_pParent->AddChild(n);
	m_LastTerminal = '}';
}

void CParser::ParseReserved(CParserNode* _pParent, const char* _pWord, const char*& _pPos)
{
	if (!strcmp(_pWord, "return"))
	{
		// The node carries the result type of the function. In a void function no value is read
		// after the word, and the node has no children.
		CParserNode* pRet = AddNode(_pParent, PN_RETURN, m_FunctionResultType);
		if (m_FunctionResultType != SCRIPT_TYPE_VOID)
		{
			ParseExpression(pRet, _pPos, false);
			CParserNode* pValue = LastChild(pRet);
			if (!pValue || pRet->GetNumChildren() != 1)
				Err(_pPos);
			if (m_FunctionResultType != SCRIPT_TYPE_STRING && IsString(pValue))
				StrErr(_pPos, false);
			if (pValue->m_Element.GetKind() == PN_CALL)
				ProcErr(_pPos, false);
		}
	}
	else if (!strcmp(_pWord, "wait"))
	{
		if (GetNextTerminal(_pPos) != '(')
			Err(_pPos);
		SkipBlanks(_pPos);
		int nDigits = 0;
		int64 n = GetInt(_pPos, true, &nDigits);
		if (!nDigits || n > 2147483646 || n < -2147483647)
			Err(_pPos);
		if (GetNextTerminal(_pPos) != ')')
			Err(_pPos);
		// Zero and negative times are accepted but add no node, so wait(0) leaves nothing in the
		// tree.
		if (n > 0)
			AddNode(_pParent, PN_WAIT, uint64(n));
	}
	else if (!strcmp(_pWord, "break"))
		AddNode(_pParent, PN_BREAK);
	else if (!strcmp(_pWord, "defined"))
		ParseDefined(_pParent, _pPos);
	else if (!strcmp(_pWord, "dynamic"))
		ParseDynamicCode(_pParent, _pPos);
	else
		Err(_pPos);
}
