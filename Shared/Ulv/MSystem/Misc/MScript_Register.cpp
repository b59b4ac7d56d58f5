// Script values, parse-tree records and command registration: the parser's command and
// name tables, the client ranges that let a client be removed again, and the listing
// of registered commands.
#include "Misc/MScript.h"

#include <cmath>
#include <cstring>

// Keeps each command and constant in two places: a name tree used for lookup, whose entry holds an
// index, and a flat list that the index points into. Registration is bracketed: BeginRange notes
// the list lengths, the client adds its entries, and EndRange closes the ranges that are then
// stored in m_lClasses. Because clients are appended one after another, removing one means cutting
// its ranges out and moving every later index and range down by the same amount. Number values
// hold an int, a float and a double field that are added together when read.
MRTC_IMPLEMENT_UNREGISTERED(CScriptClient, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CParser, CReferenceCount);

// ---------------------------------------------------------------------------------
// NumStrValue
// ---------------------------------------------------------------------------------
NumStrValue::NumStrValue() : m_Kind(KIND_NUMBER), m_Int(0), m_Float(0.0f), m_Double(0.0) {}

NumStrValue::NumStrValue(fp64 _Value) : m_Kind(KIND_NUMBER), m_Int(0), m_Float(0.0f), m_Double(_Value) {}

NumStrValue::NumStrValue(const CStr& _Str) : m_Kind(KIND_STRING), m_Int(0), m_Float(0.0f), m_Double(0.0), m_Str(_Str) {}

NumStrValue::NumStrValue(const char* _pStr) : m_Kind(KIND_STRING), m_Int(0), m_Float(0.0f), m_Double(0.0), m_Str(_pStr) {}

// Sets one field and leaves the others at zero, so the sum taken by GetNumber is exactly this
// value.
NumStrValue NumStrValue::FromInt(int32 _Value)
{
	NumStrValue v;
	v.m_Int = _Value;
	return v;
}

NumStrValue NumStrValue::FromFloat(fp32 _Value)
{
	NumStrValue v;
	v.m_Float = _Value;
	return v;
}

void NumStrValue::Clear()
{
	m_Kind = KIND_NUMBER;
	m_Int = 0;
	m_Float = 0.0f;
	m_Double = 0.0;
	m_Str.Clear();
}

// Returns the sum of the three number fields, and a string gives 0.0 without being parsed. The sum
// is made in long double because an int32 such as 16777217 would already lose its last digit in
// fp32 arithmetic.
fp64 NumStrValue::GetNumber() const
{
	if (m_Kind == KIND_STRING)
		return 0.0;
	return fp64((long double)m_Double + ((long double)m_Float + (long double)m_Int));
}

int32 NumStrValue::GetInteger() const
{
	if (m_Kind == KIND_STRING)
		return 0;
	return RoundFields(m_Int, m_Float, m_Double);
}

// Rounds halves away from zero: int 2 with float 0.5 gives 2.5, then 3.0, so 3, while -2.5 becomes
// -3. Results beyond the int32 range are held at its ends.
int32 NumStrValue::RoundFields(int32 _Int, fp32 _Float, fp64 _Double)
{
	// An integer alone is taken as it is, so large values do not pass through rounding.
	if (_Float == 0.0f && _Double == 0.0)
		return _Int;
	long double x = (long double)_Double + ((long double)_Float + (long double)_Int);
	// NaN fails every comparison below and would reach the cast, whose result is undefined for it.
	if (std::isnan(x))
		return 0;
	x = (x >= 0) ? x + 0.5L : x - 0.5L;
	// The limits are tested before the cast, since converting an out-of-range floating value to
	// int32 is undefined.
	if (x >= 2147483647.0L)
		return 2147483647;
	// The minimum is written as a subtraction because 2147483648 does not fit a 32-bit int
	// literal.
	if (x <= -2147483648.0L)
		return int32(-2147483647 - 1);
	return int32(x);
}

CStr NumStrValue::GetString() const
{
	if (m_Kind == KIND_STRING)
		return m_Str;
	// A non-zero float or double field selects six decimals, so 1.5 gives "1.500000". A float or
	// double of zero falls through to the integer form and gives "0".
	if (m_Float != 0.0f || m_Double != 0.0)
		return CStr("%f", GetNumber());
	return CStr("%d", m_Int);
}

void NumStrValue::SetInt(int32 _Value)
{
	// Clearing first matters because the number fields are added together: a leftover double of
	// 2.0 would turn an int of 3 into 5.
	Clear();
	m_Int = _Value;
}

void NumStrValue::SetFloat(fp32 _Value)
{
	Clear();
	m_Float = _Value;
}

void NumStrValue::SetDouble(fp64 _Value)
{
	Clear();
	m_Double = _Value;
}

void NumStrValue::SetStr(const CStr& _Str)
{
	CStr Copy = _Str; // _Str may be this value's own string
	Clear();
	m_Kind = KIND_STRING;
	m_Str = Copy;
}

// ---------------------------------------------------------------------------------
// ParserNode: the value is a bit copy of the kind's field in its low bytes.
// ---------------------------------------------------------------------------------
void ParserNode::SetInt(int32 _Value)
{
	// Going through uint32 stops sign extension: -1 is stored as 0xFFFFFFFF with the upper half
	// zero, not as 64 set bits.
	m_Value = uint32(_Value);
}

void ParserNode::SetFloat(fp32 _Value)
{
	// Copying to a 32-bit integer first puts the bits in the numerically low half whatever the
	// byte order, and clears the upper half. 1.0f is stored as 0x3F800000.
	uint32 Bits;
	memcpy(&Bits, &_Value, sizeof(Bits));
	m_Value = Bits;
}

void ParserNode::SetDouble(fp64 _Value)
{
	memcpy(&m_Value, &_Value, sizeof(m_Value));
}

void ParserNode::SetPtr(const void* _p)
{
	m_Value = uint64(umint(_p));
}

// ---------------------------------------------------------------------------------
// CScriptNameCompare
// ---------------------------------------------------------------------------------
int CScriptNameCompare::CompareNames(const char* _pA, const char* _pB)
{
	// Case matters, so "Wait" and "wait" are different names. Neither pointer may be null.
	return strcmp(_pA, _pB); // byte by byte as unsigned characters
}

// ---------------------------------------------------------------------------------
// CScriptArgs
// ---------------------------------------------------------------------------------
static const NumStrValue& ScriptArg(const CScriptArgs& _Args, int _i)
{
	// The getters go through this check before they read m_Types or m_lArgs, so a bad index throws
	// instead of reading past the arguments in use.
	if (_i < 0 || _i >= _Args.m_nArgs)
		throw CCException(nullptr, "CScriptArgs::Get", MRTC_LOCATION, CStr("Argument index out of range. (%d)", _i).Str(), 0);
	return _Args.m_lArgs[_i];
}

int32 CScriptArgs::GetInt(int _i) const
{
	const NumStrValue& v = ScriptArg(*this, _i);
	// An argument tagged as int is read straight from its field. Other tags go through GetInteger,
	// which adds up the fields and rounds, so a double of 2.5 is read as 3.
	return (m_Types[_i] == SCRIPT_TYPE_INT) ? v.m_Int : v.GetInteger();
}

fp32 CScriptArgs::GetFloat(int _i) const
{
	const NumStrValue& v = ScriptArg(*this, _i);
	return (m_Types[_i] == SCRIPT_TYPE_FLOAT) ? v.m_Float : fp32(v.GetNumber());
}

fp64 CScriptArgs::GetDouble(int _i) const
{
	const NumStrValue& v = ScriptArg(*this, _i);
	return (m_Types[_i] == SCRIPT_TYPE_DOUBLE) ? v.m_Double : v.GetNumber();
}

// Returns the stored text by reference and converts nothing. A number added under a numeric type
// does not get its text here; Add makes the text only for arguments tagged as strings.
const CStr& CScriptArgs::GetStr(int _i) const
{
	const NumStrValue& v = ScriptArg(*this, _i);
	return v.m_Str;
}

void CScriptArgs::Add(uint8 _Type, const NumStrValue& _Value)
{
	// Checked before anything is written, so a full list stays as it was when this throws.
	if (m_nArgs >= SCRIPT_MAX_ARGS)
		throw CCException(nullptr, "CScriptArgs::Add", MRTC_LOCATION, "Too many parameters.", 0);
	m_Types[m_nArgs] = _Type;
	m_lArgs[m_nArgs] = _Value;
	// A number passed for a string parameter is turned into text now, because GetStr can only hand
	// out a reference to text that already exists.
	if (_Type == SCRIPT_TYPE_STRING && m_lArgs[m_nArgs].m_Kind != NumStrValue::KIND_STRING)
		m_lArgs[m_nArgs].SetStr(_Value.GetString());
	m_nArgs++;
}

// ---------------------------------------------------------------------------------
// CScriptClient
// ---------------------------------------------------------------------------------
void CScriptClient::Register(CParser&)
{
}

// ---------------------------------------------------------------------------------
// CParser: construction and registration
// ---------------------------------------------------------------------------------
CParser::CParser()
	: m_bRegistering(false), m_pTempCommands(nullptr), m_pTempVariables(nullptr), m_pTextStart(nullptr), m_pTextEnd(nullptr),
	  m_bEnd(false), m_LastTerminal(' '), m_bLiteral(false), m_pBuildScript(nullptr), m_pCallingScript(nullptr), m_nFunctions(0),
	  m_bInMain(false), m_FunctionResultType(0)
{
	m_Word[0] = 0;
	m_GrammarWord[0] = 0;
	for (int i = 0; i < 4; i++)
		m_nVars[i] = 0;

	// The reserved words belong to no class: they only reserve their names, and the
	// compiler recognizes them by name.
	BeginRange(nullptr);
	static const char* s_lpReserved[] = {"return", "break", "wait", "dynamic", "defined"};
	// Goes to AddCommand directly, past the check in RegCommand that a handler fits its call type,
	// since these words have an empty handler.
	for (const char* pWord : s_lpReserved)
		AddCommand(pWord, CScriptHandler(), eCallType_Args, SCRIPT_TYPE_VOID);
	RegConstant("_LINE_", SCRIPT_TYPE_INT, NumStrValue::FromInt(0));
	m_bRegistering = false;
	m_CurrentClass = ClassEntry();
}

CParser::~CParser()
{
}

// Notes the current list lengths as the first index of each range, so whatever is added next falls
// inside it.
void CParser::BeginRange(CReferenceCount* _pClient)
{
	m_CurrentClass = ClassEntry();
	m_CurrentClass.m_pClient = _pClient;
	m_CurrentClass.m_First[ClassEntry::RANGE_COMMAND] = m_lCommands.Len();
	m_CurrentClass.m_First[ClassEntry::RANGE_INT] = m_lConstInt.Len();
	m_CurrentClass.m_First[ClassEntry::RANGE_FLOAT] = m_lConstFloat.Len();
	m_CurrentClass.m_First[ClassEntry::RANGE_DOUBLE] = m_lConstDouble.Len();
	m_CurrentClass.m_First[ClassEntry::RANGE_STRING] = m_lConstStr.Len();
	m_bRegistering = true;
}

// With 12 commands before the client and 3 added, the range is 12 to 14. If nothing was added, the
// last index is 11, one below the first, which marks an empty range.
void CParser::EndRange()
{
	m_CurrentClass.m_Last[ClassEntry::RANGE_COMMAND] = m_lCommands.Len() - 1;
	m_CurrentClass.m_Last[ClassEntry::RANGE_INT] = m_lConstInt.Len() - 1;
	m_CurrentClass.m_Last[ClassEntry::RANGE_FLOAT] = m_lConstFloat.Len() - 1;
	m_CurrentClass.m_Last[ClassEntry::RANGE_DOUBLE] = m_lConstDouble.Len() - 1;
	m_CurrentClass.m_Last[ClassEntry::RANGE_STRING] = m_lConstStr.Len() - 1;
}

void CParser::RegClass(CReferenceCount* _pClient)
{
	// A null pointer also gives null here and ends in the same error, which is why the message
	// tests _pClient again.
	CScriptClient* pClient = dynamic_cast<CScriptClient*>(_pClient);
	if (!pClient)
		ThrowError("RegClass", CStr("Object is not class of CScriptClient. (%s)", _pClient ? _pClient->MRTC_ClassName() : "null").Str());
	// A registration inside another would overwrite the bracket being filled.
	if (m_bRegistering)
		ThrowError("RegClass", "Register already begun.");

	BeginRange(_pClient);
	try
	{
		pClient->Register(*this);
	}
	catch (...)
	{
		// Take back what the client added so far, so nothing is left that no class owns.
		EndRange();
		// Copied because m_CurrentClass is reset before the removal, which still needs the ranges.
		ClassEntry Partial = m_CurrentClass;
		m_bRegistering = false;
		m_CurrentClass = ClassEntry();
		RemoveRange(Partial);
		throw;
	}
	EndRange();
	m_bRegistering = false;
	// The class is listed only after Register has returned, so m_lClasses holds finished ranges in
	// registration order. UnRegClass depends on that order.
	m_lClasses.Add(m_CurrentClass);
	m_CurrentClass = ClassEntry();
}

// Opens a bracket by hand, for callers that add entries themselves instead of through Register. It
// must be paired with EndRegisterClass: until that runs, RegClass and a second begin both throw.
// Nothing is rolled back here if a registration in between fails.
void CParser::BeginRegisterClass(CReferenceCount* _pClient)
{
	if (m_bRegistering)
		ThrowError("BeginRegisterClass", "Register already begun.");
	BeginRange(_pClient);
}

void CParser::EndRegisterClass()
{
	if (!m_bRegistering)
		ThrowError("EndRegisterClass", "Register not begun.");
	EndRange();
	m_lClasses.Add(m_CurrentClass);
	m_bRegistering = false;
	m_CurrentClass = ClassEntry();
}

// Plain ASCII ranges keep the result independent of the locale. The backquote counts as a letter;
// digits are accepted only after the first character.
static bool IsScriptWordStart(char _c)
{
	return (_c >= 'a' && _c <= 'z') || (_c >= 'A' && _c <= 'Z') || _c == '_' || _c == '`';
}

static bool IsScriptWordChar(char _c)
{
	return IsScriptWordStart(_c) || (_c >= '0' && _c <= '9');
}

// Takes the command's name out of its syntax text. "foo(<a>)" gives "foo" and "<a> + <b>" gives
// "+". Names are cut at SCRIPT_MAX_WORD characters, and the result is false when no name is found,
// as for empty text or text that starts with a parenthesis.
bool CParser::GetSyntaxName(const char* _pSyntax, CStr& _Name)
{
	const char* p = _pSyntax;
	// Leading slots (the operand of an infix or postfix form) are skipped.
	for (;;)
	{
		while (*p && uint8(*p) <= ' ')
			p++;
		if (*p != '<')
			break;
		while (*p && *p != '>')
			p++;
		if (*p == '>')
			p++;
	}
	char Name[SCRIPT_MAX_WORD + 1];
	int n = 0;
	if (IsScriptWordStart(*p))
	{
		while (IsScriptWordChar(*p) && n < SCRIPT_MAX_WORD)
			Name[n++] = *p++;
	}
	else
	{
		bool bLiteral = false;
		while (*p && n < SCRIPT_MAX_WORD)
		{
			char c = *p;
			// Quotes are dropped from the name but let it contain characters that would otherwise
			// end it. In "<a>'<'<b>" the quoted sign becomes the name "<", and the next unquoted
			// one ends it as the start of a slot.
			if (c == '\'')
			{
				bLiteral = !bLiteral;
				p++;
				continue;
			}
			if (uint8(c) <= ' ')
				break;
			if (!bLiteral && (IsScriptWordChar(c) || c == '<' || c == '('))
				break;
			Name[n++] = c;
			p++;
		}
	}
	Name[n] = 0;
	_Name = CStr(Name);
	return n > 0;
}

// Applies to the command added last, so it has to be called right after that command's
// registration. With no commands it does nothing.
void CParser::SetLastCommandOperator(uint8 _Op)
{
	if (m_lCommands.Len() > 0)
		m_lCommands[m_lCommands.Len() - 1].m_Operator = _Op;
}

void CParser::AddCommand(const char* _pSyntax, const CScriptHandler& _Handler, eCallType _CallType, uint8 _ResultType)
{
	if (!m_bRegistering)
		ThrowError("RegCommand", "Register not begun.");
	if (!_pSyntax)
		ThrowError("RegCommand", "Error in grammar. (2)");
	CommandEntry Entry;
	if (!GetSyntaxName(_pSyntax, Entry.m_Name))
		ThrowError("RegCommand", "Error in grammar. (2)");
	Entry.m_Syntax = CStr(_pSyntax);
	Entry.m_ResultType = _ResultType;
	// The index is the position the list entry is about to take, and it links the name in the tree
	// to its handler.
	Entry.m_Index = m_lCommands.Len();
	// Command indices must stay below this bit, because RemoveRange and the listing use it to tell
	// script functions from list entries.
	if (Entry.m_Index >= SCRIPT_FUNCTION_BIT)
		ThrowError("RegCommand", "Too many commands.");

	CommandListEntry ListEntry;
	ListEntry.m_Handler = _Handler;
	ListEntry.m_pClient = m_CurrentClass.m_pClient;
	ListEntry.m_CallType = _CallType;
	ListEntry.m_ResultType = _ResultType;
	m_lCommands.Add(ListEntry);
	try
	{
		m_CommandTree.Insert(Entry);
	}
	catch (...)
	{
		// Without this the list would hold an entry that no name leads to. The new entry is still
		// the last one, so no other index changes.
		m_lCommands.Del(m_lCommands.Len() - 1);
		throw;
	}
}

void CParser::RegCommand(const char* _pSyntax, const CScriptHandler& _Handler, eCallType _CallType, uint8 _ResultType)
{
	if (!m_bRegistering)
		ThrowError("RegCommand", "Register not begun.");
	// The required handler form follows from the call: argument calls need FORM_ARGS, tree calls
	// need FORM_STATEMENT when the result is void and FORM_VALUE otherwise.
	int Want = CScriptHandler::FORM_ARGS;
	if (_CallType == eCallType_Tree)
		Want = (_ResultType == SCRIPT_TYPE_VOID) ? CScriptHandler::FORM_STATEMENT : CScriptHandler::FORM_VALUE;
	else if (_CallType != eCallType_Args)
		Want = -1;
	if (_Handler.m_Form != Want)
		ThrowError("RegCommand", "The handler does not fit the call type.");
	AddCommand(_pSyntax, _Handler, _CallType, _ResultType);
}

// Stores the value in the list for its type and the name in the variable tree, marked as a
// constant. Only the field matching _Type is read and nothing is converted, so a value made by
// FromFloat but registered as int would be stored as 0.
void CParser::RegConstant(const char* _pName, uint8 _Type, const NumStrValue& _Value)
{
	if (!m_bRegistering)
		ThrowError("RegConstant", "Register not begun.");
	if (!_pName)
		ThrowError("RegConstant", "Invalid constant name.");
	VariableEntry Entry;
	Entry.m_Type = _Type;
	Entry.m_Name = CStr(_pName);
	Entry.m_bConstant = true;
	Entry.m_pOwner = m_CurrentClass.m_pClient;
	int Index = 0;
	switch (_Type)
	{
	case SCRIPT_TYPE_INT: Index = m_lConstInt.Len(); break;
	case SCRIPT_TYPE_FLOAT: Index = m_lConstFloat.Len(); break;
	case SCRIPT_TYPE_DOUBLE: Index = m_lConstDouble.Len(); break;
	case SCRIPT_TYPE_STRING: Index = m_lConstStr.Len(); break;
	default: ThrowError("RegConstant", CStr("Invalid constant type. (%d)", int(_Type)).Str());
	}
	// The name table holds 16-bit indices.
	if (Index > 0xffff)
		ThrowError("RegConstant", "Too many constants.");
	Entry.m_Index = uint16(Index);

	switch (_Type)
	{
	case SCRIPT_TYPE_INT: m_lConstInt.Add(_Value.m_Int); break;
	case SCRIPT_TYPE_FLOAT: m_lConstFloat.Add(_Value.m_Float); break;
	case SCRIPT_TYPE_DOUBLE: m_lConstDouble.Add(_Value.m_Double); break;
	// Only strings reach the default, since the first switch has already rejected every other
	// type.
	default: m_lConstStr.Add(_Value.m_Str); break;
	}
	try
	{
		m_VariableTree.Insert(Entry);
	}
	catch (...)
	{
		switch (_Type)
		{
		case SCRIPT_TYPE_INT: m_lConstInt.Del(Index); break;
		case SCRIPT_TYPE_FLOAT: m_lConstFloat.Del(Index); break;
		case SCRIPT_TYPE_DOUBLE: m_lConstDouble.Del(Index); break;
		default: m_lConstStr.Del(Index); break;
		}
		throw;
	}
}

// Constant range of a type code within ClassEntry.
static int ConstantRange(int _Type)
{
	switch (_Type)
	{
	case SCRIPT_TYPE_INT: return ClassEntry::RANGE_INT;
	case SCRIPT_TYPE_FLOAT: return ClassEntry::RANGE_FLOAT;
	case SCRIPT_TYPE_DOUBLE: return ClassEntry::RANGE_DOUBLE;
	case SCRIPT_TYPE_STRING: return ClassEntry::RANGE_STRING;
	default: return -1;
	}
}

// Takes one class's entries out of the trees and lists and closes the gaps. If commands 12 to 14
// go, index 15 becomes 12 and index 11 stays. The ranges must match the lists as they are now, so
// this runs once per range, before anything else shifts them.
void CParser::RemoveRange(const ClassEntry& _Class)
{
	const int CmdFirst = _Class.m_First[ClassEntry::RANGE_COMMAND];
	const int CmdLast = _Class.m_Last[ClassEntry::RANGE_COMMAND];
	const int nCmd = _Class.GetCount(ClassEntry::RANGE_COMMAND);

	// Commands: drop the entries of the range, renumber those above it. Script
	// functions (bit 30) are not list entries.
	m_CommandTree.WalkPostOrder([&](CCommandTree::CNode* _pNode) {
		int32 Index = _pNode->m_Element.m_Index;
		// This test must come first: with bit 30 set, a function's index lies above CmdLast and
		// would be renumbered as if it were a list position.
		if (Index & SCRIPT_FUNCTION_BIT)
			return;
		if (Index >= CmdFirst && Index <= CmdLast)
			m_CommandTree.Remove(_pNode);
		else if (Index > CmdLast)
			_pNode->m_Element.m_Index = Index - nCmd;
	});
	if (nCmd > 0)
		m_lCommands.Delx(CmdFirst, nCmd, true);

	// Constants: those of the class's ranges go, later ones move down. Variables stay.
	m_VariableTree.WalkPostOrder([&](CVariableTree::CNode* _pNode) {
		VariableEntry& e = _pNode->m_Element;
		// A variable's index does not refer to the constant lists, so comparing it with these
		// ranges would remove or renumber it wrongly.
		if (!e.m_bConstant)
			return;
		int iRange = ConstantRange(e.m_Type);
		if (iRange < 0)
			return;
		int First = _Class.m_First[iRange], Last = _Class.m_Last[iRange];
		// Each type has its own list and its own numbering, so the range compared is the one for
		// this entry's type.
		if (e.m_Index >= First && e.m_Index <= Last)
			m_VariableTree.Remove(_pNode);
		else if (e.m_Index > Last)
			e.m_Index = uint16(e.m_Index - _Class.GetCount(iRange));
	});
	int n;
	if ((n = _Class.GetCount(ClassEntry::RANGE_INT)) > 0)
		m_lConstInt.Delx(_Class.m_First[ClassEntry::RANGE_INT], n, true);
	if ((n = _Class.GetCount(ClassEntry::RANGE_FLOAT)) > 0)
		m_lConstFloat.Delx(_Class.m_First[ClassEntry::RANGE_FLOAT], n, true);
	if ((n = _Class.GetCount(ClassEntry::RANGE_DOUBLE)) > 0)
		m_lConstDouble.Delx(_Class.m_First[ClassEntry::RANGE_DOUBLE], n, true);
	if ((n = _Class.GetCount(ClassEntry::RANGE_STRING)) > 0)
		m_lConstStr.Delx(_Class.m_First[ClassEntry::RANGE_STRING], n, true);
}

void CParser::UnRegClass(CReferenceCount* _pClient)
{
	int iClass = -1;
	// Stops at the first match, so a client registered twice loses one registration per call.
	for (int i = 0; i < m_lClasses.Len(); i++)
		if (m_lClasses[i].m_pClient == _pClient)
		{
			iClass = i;
			break;
		}
	if (iClass < 0)
		ThrowError("UnRegClass", CStr("Can't unregister a class that's not registered. (%s)", _pClient ? _pClient->MRTC_ClassName() : "null").Str());

	// A copy, because the list entry is deleted before its ranges are used.
	ClassEntry Removed = m_lClasses[iClass];
	m_lClasses.Del(iClass);
	// After the deletion, iClass is the next registered class. Classes from here on lie above the
	// removed ranges and move down; earlier ones lie below and keep theirs. Both ends move by the
	// same count, so the size of each range is unchanged.
	for (int i = iClass; i < m_lClasses.Len(); i++)
	{
		ClassEntry& e = m_lClasses[i];
		for (int r = 0; r < ClassEntry::RANGE_COUNT; r++)
		{
			int n = Removed.GetCount(r);
			e.m_First[r] -= n;
			e.m_Last[r] -= n;
		}
	}
	RemoveRange(Removed);
}

// ---------------------------------------------------------------------------------
// Names in use
// ---------------------------------------------------------------------------------
bool CParser::CheckUniqueness(const char* _pName, const char* _pPos)
{
	// Gives the lookups a real string to compare, as a null pointer cannot be used in a name
	// comparison.
	if (!_pName)
		_pName = "";
	bool bUsed = m_CommandTree.Find(_pName) || m_VariableTree.Find(_pName) || (m_pTempCommands && m_pTempCommands->Find(_pName)) ||
				 (m_pTempVariables && m_pTempVariables->Find(_pName));
	if (!bUsed)
		return true;
	if (!_pPos)
		return false;
	Err(CStr("Name '%s' is already in use.", _pName).Str(), _pPos, false);
	return false;
}

// ---------------------------------------------------------------------------------
// Listing
// ---------------------------------------------------------------------------------
void CParser::RecurseGetClassCommands(CCommandTree::CNode* _pNode, const ClassEntry& _Class, TList_Vector<CStr>& _lDest)
{
	if (!_pNode)
		return;
	const int First = _Class.m_First[ClassEntry::RANGE_COMMAND];
	const int Last = _Class.m_Last[ClassEntry::RANGE_COMMAND];
	auto List = [&](CCommandTree::CNode* _p) {
		const CommandEntry& e = _p->m_Element;
		// Functions are tested by their bit and left out, and the range test keeps the commands of
		// this class only.
		if (!(e.m_Index & SCRIPT_FUNCTION_BIT) && e.m_Index >= First && e.m_Index <= Last)
			_lDest.Add(e.m_Name + ",\xA7" "ceb8\xA7" "x200" + e.m_Syntax);
	};
	for (int i = 0; i < 2; i++)
		CCommandTree::WalkPreOrder(_pNode->m_lpChildren[i], List);
}

// Appends to _lDest without clearing it. The index must be that of a registered class, as it is
// not checked here.
void CParser::GetClassCommands(int _iClass, TList_Vector<CStr>& _lDest)
{
	const ClassEntry& Class = m_lClasses[_iClass];
	RecurseGetClassCommands(m_CommandTree.GetRoot(), Class, _lDest);
}

// An unknown client adds nothing and raises no error, unlike in UnRegClass.
void CParser::GetClassCommands(CReferenceCount* _pClient, TList_Vector<CStr>& _lDest)
{
	for (int i = 0; i < m_lClasses.Len(); i++)
		if (m_lClasses[i].m_pClient == _pClient)
		{
			GetClassCommands(i, _lDest);
			return;
		}
}

void CParser::GetCommands(TList_Vector<CStr>& _lDest)
{
	// Lists class by class in registration order, so the reserved words, which belong to no class,
	// do not appear.
	for (int i = 0; i < m_lClasses.Len(); i++)
		GetClassCommands(i, _lDest);
}

// ---------------------------------------------------------------------------------
// Temporary tables of a dynamic block
// ---------------------------------------------------------------------------------
void CParser::RegTempCommands(CCommandTree* _pCommands)
{
	m_pTempCommands = _pCommands;
}

void CParser::RegTempVariables(CVariableTree* _pVariables)
{
	m_pTempVariables = _pVariables;
}

// Forgets both tables without deleting them, so the caller still has to dispose of them. Name
// checks then use the permanent tables alone.
void CParser::UnregTemps()
{
	m_pTempCommands = nullptr;
	m_pTempVariables = nullptr;
}
