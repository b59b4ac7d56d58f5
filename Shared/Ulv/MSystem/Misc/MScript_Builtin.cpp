// The language's built-in statements, operators and maths functions.
#include "Misc/MScript_Builtin.h"

#include "MMisc.h"

#include <cmath>
#include <exception>

// Supplies a script language with its control statements, comparison and logic operators,
// increments, text comparisons and maths functions. The two Register methods bind syntax patterns
// to handlers. Tree handlers receive the parsed node and evaluate or execute its children
// themselves, which lets them skip, repeat or assign; argument handlers receive operand values and
// write one result. Statement handlers return a completion code that passes outward through nested
// statements until a loop consumes a break or a caller takes it. A bare throw reaches its
// enclosing try statement through the shared flag m_bRethrow, not through the return code.
MRTC_IMPLEMENT_UNREGISTERED(CBasicCommands, CScriptClient);
MRTC_IMPLEMENT_UNREGISTERED(CMathCommands, CScriptClient);

namespace
{
// Child _i of a command node, or null when the node has no such child (an absent
// optional part is a null child as well).
CParserNode* Child(const CParserNode& _Node, int _i)
{
	// The range test lets handlers ask for an optional trailing part, such as the else branch,
	// without checking the child count first.
	return (_i >= 0 && _i < _Node.GetNumChildren()) ? _Node.GetChild(_i) : nullptr;
}

// The integer field of an evaluated condition (a conversion node to integer).
int32 EvaluateInt(CScript& _Script, CParserNode* _pNode)
{
	// The node goes on without a null check, so callers with an optional expression test it first,
	// as For does with its condition and Switch with its case values.
	return _Script.EvaluateInt(_pNode);
}

// Evaluates a header expression of a loop whose value is not used.
void EvaluateDiscard(CScript& _Script, CParserNode* _pNode)
{
	// The init and step parts of a for loop may be left out, and arrive here as null.
	if (!_pNode)
		return;
	NumStrValue Value;
	_Script.Evaluate(_pNode, Value);
}

// Character code _i of a text, as an unsigned value.
uint32 CodeAt(const CStr& _s, int _i)
{
	// The casts keep codes above 127 positive. Where char is signed, byte 0xE9 would otherwise
	// become -23 and convert to 4294967273, sorting after every wide character instead of as 233.
	// The index must lie inside the text; CompareTexts ensures that by stopping at the shorter
	// length.
	if (_s.IsAnsi())
		return uint8(_s.Str()[_i]);
	return uint16(_s.StrW()[_i]);
}
} // namespace

// ---------------------------------------------------------------------------------
// CBasicCommands
// ---------------------------------------------------------------------------------
CBasicCommands::CBasicCommands() : m_bRethrow(false) {}

// The order of the placeholders in a pattern gives the child or argument indexes that its handler
// uses, so a changed pattern needs a matching change in the handler. The call type must also agree
// with the handler's signature.
void CBasicCommands::Register(CParser& _Parser)
{
	_Parser.RegCommand("if (<i_expr>) <stat> [else <stat>]", &CBasicCommands::IfElse, eCallType_Tree, SCRIPT_TYPE_VOID);
	// Applies to the command registered last, so it has to stay directly behind its RegCommand; a
	// command inserted between them would receive the operator code instead.
	_Parser.SetLastCommandOperator(SCRIPT_OP_IF);
	_Parser.RegCommand("for ([<expr>]; [<i_expr>]; [<expr>]) <stat>", &CBasicCommands::For, eCallType_Tree, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("while (<i_expr>) <stat>", &CBasicCommands::While, eCallType_Tree, SCRIPT_TYPE_VOID);
	_Parser.SetLastCommandOperator(SCRIPT_OP_WHILE);
	_Parser.RegCommand("do <stat> while (<i_expr>)", &CBasicCommands::DoWhile, eCallType_Tree, SCRIPT_TYPE_VOID);
	// The repeated case part makes the child count variable; Switch works out the number of cases
	// from it.
	_Parser.RegCommand("switch(<i_expr>) { *(case<int>:<stat>) [default:<stat>] }", &CBasicCommands::Switch, eCallType_Tree,
		SCRIPT_TYPE_VOID);
	_Parser.RegCommand("try <stat> catch <stat>", &CBasicCommands::TryCatch, eCallType_Tree, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("throw [<str_expr>];", &CBasicCommands::Throw, eCallType_Tree, SCRIPT_TYPE_VOID);

	// The comparisons and logic operators are also computed by the interpreter itself
	// (same results, without building argument blocks); the handlers stay for
	// listings and for callers that run them directly.
	_Parser.RegCommand("<d_expr>==<d_expr>", &CBasicCommands::Equal, eCallType_Args, SCRIPT_TYPE_INT);
	_Parser.SetLastCommandOperator(SCRIPT_OP_EQUAL);
	_Parser.RegCommand("<d_expr>!=<d_expr>", &CBasicCommands::NotEqual, eCallType_Args, SCRIPT_TYPE_INT);
	_Parser.SetLastCommandOperator(SCRIPT_OP_NOTEQUAL);
	_Parser.RegCommand("<d_expr>'<'<d_expr>", &CBasicCommands::LessThan, eCallType_Args, SCRIPT_TYPE_INT);
	_Parser.SetLastCommandOperator(SCRIPT_OP_LESS);
	_Parser.RegCommand("<d_expr>'>'<d_expr>", &CBasicCommands::GreaterThan, eCallType_Args, SCRIPT_TYPE_INT);
	_Parser.SetLastCommandOperator(SCRIPT_OP_GREATER);
	_Parser.RegCommand("<d_expr>'<='<d_expr>", &CBasicCommands::LessEqual, eCallType_Args, SCRIPT_TYPE_INT);
	_Parser.SetLastCommandOperator(SCRIPT_OP_LESSEQUAL);
	_Parser.RegCommand("<d_expr>'>='<d_expr>", &CBasicCommands::GreaterEqual, eCallType_Args, SCRIPT_TYPE_INT);
	_Parser.SetLastCommandOperator(SCRIPT_OP_GREATEREQUAL);

	// Both logic operators take the tree form so that the right operand can stay unevaluated. The
	// bitwise operators below take the argument form and use both operand values.
	_Parser.RegCommand("<i_expr>'&&'<i_expr>", &CBasicCommands::And, eCallType_Tree, SCRIPT_TYPE_INT);
	_Parser.SetLastCommandOperator(SCRIPT_OP_AND);
	_Parser.RegCommand("<i_expr>'||'<i_expr>", &CBasicCommands::Or, eCallType_Tree, SCRIPT_TYPE_INT);
	_Parser.SetLastCommandOperator(SCRIPT_OP_OR);
	_Parser.RegCommand("!<i_expr>", &CBasicCommands::Not, eCallType_Args, SCRIPT_TYPE_INT);
	_Parser.SetLastCommandOperator(SCRIPT_OP_NOT);
	_Parser.RegCommand("<i_expr>'&'<i_expr>", &CBasicCommands::BitwiseAnd, eCallType_Args, SCRIPT_TYPE_INT);
	_Parser.SetLastCommandOperator(SCRIPT_OP_BITAND);
	_Parser.RegCommand("<i_expr>'|'<i_expr>", &CBasicCommands::BitwiseOr, eCallType_Args, SCRIPT_TYPE_INT);
	_Parser.SetLastCommandOperator(SCRIPT_OP_BITOR);

	// The operand must reach the handler as a variable node, not as a value, because the new value
	// is written back to it. The result has the variable's own type.
	_Parser.RegCommand("<num_var>++", &CBasicCommands::PostPlusPlus, eCallType_Tree, SCRIPT_TYPE_SAMEASVAR);
	_Parser.RegCommand("<num_var>--", &CBasicCommands::PostMinusMinus, eCallType_Tree, SCRIPT_TYPE_SAMEASVAR);
	_Parser.RegCommand("++<num_var>", &CBasicCommands::PrePlusPlus, eCallType_Tree, SCRIPT_TYPE_SAMEASVAR);
	_Parser.RegCommand("--<num_var>", &CBasicCommands::PreMinusMinus, eCallType_Tree, SCRIPT_TYPE_SAMEASVAR);

	// These share their spelling with the numeric comparisons but take text operands and are given
	// no operator code.
	_Parser.RegCommand("<str_expr>==<str_expr>", &CBasicCommands::StrEqual, eCallType_Args, SCRIPT_TYPE_INT);
	_Parser.RegCommand("<str_expr>!=<str_expr>", &CBasicCommands::StrNotEqual, eCallType_Args, SCRIPT_TYPE_INT);
	_Parser.RegCommand("<str_expr>'<'<str_expr>", &CBasicCommands::StrLessThan, eCallType_Args, SCRIPT_TYPE_INT);
	_Parser.RegCommand("<str_expr>'>'<str_expr>", &CBasicCommands::StrGreaterThan, eCallType_Args, SCRIPT_TYPE_INT);
	_Parser.RegCommand("<str_expr>'<='<str_expr>", &CBasicCommands::StrLessEqual, eCallType_Args, SCRIPT_TYPE_INT);
	_Parser.RegCommand("<str_expr>'>='<str_expr>", &CBasicCommands::StrGreaterEqual, eCallType_Args, SCRIPT_TYPE_INT);

	// TRUE is exactly 1, while conditions accept any non-zero integer. A value of 5 therefore
	// passes an if, yet 5 == TRUE gives 0.
	_Parser.RegConstant("TRUE", SCRIPT_TYPE_INT, NumStrValue::FromInt(1));
	_Parser.RegConstant("FALSE", SCRIPT_TYPE_INT, NumStrValue::FromInt(0));
}

int32 CBasicCommands::IfElse(CParserNode& _Node, CScript& _Script)
{
	// Only the chosen branch runs, and its completion code is returned unchanged, so a break
	// inside an if still reaches the surrounding loop. Without an else part, Execute is handed
	// null.
	if (EvaluateInt(_Script, Child(_Node, 0)))
		return _Script.Execute(Child(_Node, 1));
	return _Script.Execute(Child(_Node, 2));
}

// Children: init (or null), condition (or null), step (or null), body. A missing
// condition counts as true, as in C: such a loop ends by break or return.
int32 CBasicCommands::For(CParserNode& _Node, CScript& _Script)
{
	CParserNode* pCondition = Child(_Node, 1);
	CParserNode* pStep = Child(_Node, 2);
	CParserNode* pBody = Child(_Node, 3);
	// Init runs once, before the first test of the condition.
	EvaluateDiscard(_Script, Child(_Node, 0));
	while (!pCondition || EvaluateInt(_Script, pCondition))
	{
		int32 Code = _Script.Execute(pBody);
		// The break is used up here: returning the continue code lets the statements after the
		// loop run and keeps an enclosing loop from ending too.
		if (Code == SCRIPT_CODE_BREAK)
			return SCRIPT_CODE_CONTINUE;
		// Any other code leaves the loop at once and goes outward unchanged, without running the
		// step or testing the condition again.
		if (Code != SCRIPT_CODE_CONTINUE)
			return Code;
		// The step follows a normally completed body and precedes the next test. With init i=0,
		// condition i<3 and step i++, the body runs for 0, 1 and 2, and the fourth test ends the
		// loop.
		EvaluateDiscard(_Script, pStep);
	}
	return SCRIPT_CODE_CONTINUE;
}

int32 CBasicCommands::While(CParserNode& _Node, CScript& _Script)
{
	CParserNode* pCondition = Child(_Node, 0);
	CParserNode* pBody = Child(_Node, 1);
	// The condition is evaluated afresh before each pass, so the body may not run at all.
	// Completion codes are treated as in For.
	while (EvaluateInt(_Script, pCondition))
	{
		int32 Code = _Script.Execute(pBody);
		if (Code == SCRIPT_CODE_BREAK)
			return SCRIPT_CODE_CONTINUE;
		if (Code != SCRIPT_CODE_CONTINUE)
			return Code;
	}
	return SCRIPT_CODE_CONTINUE;
}

int32 CBasicCommands::DoWhile(CParserNode& _Node, CScript& _Script)
{
	// Children follow the order of the source text, so the body comes first here, the reverse of
	// While.
	CParserNode* pBody = Child(_Node, 0);
	CParserNode* pCondition = Child(_Node, 1);
	do
	{
		int32 Code = _Script.Execute(pBody);
		if (Code == SCRIPT_CODE_BREAK)
			return SCRIPT_CODE_CONTINUE;
		if (Code != SCRIPT_CODE_CONTINUE)
			return Code;
	} while (EvaluateInt(_Script, pCondition));
	return SCRIPT_CODE_CONTINUE;
}

// Children: condition, then case value and statement in pairs, then the default
// statement (or null). The first matching case runs alone; a break inside it is not
// consumed here, so it ends the enclosing loop.
int32 CBasicCommands::Switch(CParserNode& _Node, CScript& _Script)
{
	int32 Condition = EvaluateInt(_Script, Child(_Node, 0));
	int nChildren = _Node.GetNumChildren();
	// Two children are not part of a pair: the condition in front and the default at the end. Two
	// cases give 6 children and (6 - 2) / 2 = 2 pairs, at indexes 1-2 and 3-4, with the default at
	// 5.
	int nPairs = (nChildren >= 2) ? (nChildren - 2) / 2 : 0;
	for (int i = 0; i < nPairs; i++)
	{
		CParserNode* pValue = Child(_Node, 1 + 2 * i);
		// Case values are evaluated in source order until one matches, so with duplicate values
		// the earlier case wins. There is no fall-through, since the matching statement's code is
		// returned directly.
		if (pValue && EvaluateInt(_Script, pValue) == Condition)
			return _Script.Execute(Child(_Node, 2 + 2 * i));
	}
	// The default is always the last child, even when it is null, so its index follows from the
	// count alone.
	return (nChildren >= 2) ? _Script.Execute(Child(_Node, nChildren - 1)) : SCRIPT_CODE_CONTINUE;
}

// Children: try statement, catch statement. The catch statement runs outside the
// C++ handler, so that it can raise exceptions of its own; the caught exception is
// kept and raised again, with its own type, after a bare throw inside it.
int32 CBasicCommands::TryCatch(CParserNode& _Node, CScript& _Script)
{
	std::exception_ptr pCaught;
	try
	{
		// Completion codes, including a break, leave the try statement directly; the catch
		// statement is for exceptions only. Exceptions that are not CCException or derived from it
		// pass through uncaught.
		return _Script.Execute(Child(_Node, 0));
	}
	catch (CCException&)
	{
		// The exception_ptr keeps the exception alive after this handler ends, which the later
		// rethrow depends on.
		pCaught = std::current_exception();
	}

	// A try statement inside the catch statement must not lose the rethrow request of
	// this one: the flag of an enclosing catch statement is restored afterwards.
	bool bOuterRethrow = m_bRethrow;
	// Starts the catch statement with no request pending, so a flag set earlier can't cause a
	// rethrow here.
	m_bRethrow = false;
	int32 Code;
	try
	{
		Code = _Script.Execute(Child(_Node, 1));
	}
	catch (...)
	{
		// The flag is restored on this path too. Otherwise a request made in this catch statement
		// could leak into an enclosing one and make it rethrow its own exception.
		m_bRethrow = bOuterRethrow;
		throw;
	}
	// Read before the restore on the next line, which overwrites this statement's own request.
	bool bRethrow = m_bRethrow;
	m_bRethrow = bOuterRethrow;
	// A completion code other than continue takes precedence over a pending rethrow.
	if (Code != SCRIPT_CODE_CONTINUE)
		return Code;
	if (bRethrow)
		std::rethrow_exception(pCaught);
	return SCRIPT_CODE_CONTINUE;
}

int32 CBasicCommands::Throw(CParserNode& _Node, CScript& _Script)
{
	CParserNode* pText = Child(_Node, 0);
	if (!pText)
	{
		// Nothing is raised at this point. The handler completes normally, and the enclosing
		// TryCatch raises the kept exception once its catch statement has finished.
		m_bRethrow = true;
		return SCRIPT_CODE_CONTINUE;
	}
	NumStrValue Value;
	_Script.Evaluate(pText, Value);
	CStr Text = Value.GetString();
	// CCException is the type TryCatch catches, so script code can handle its own throws. Wide
	// text is converted first; the temporary from Ansi() lives until the constructor call is done,
	// so its pointer stays valid during the call.
	throw CCException(nullptr, "Script exception", MRTC_LOCATION, Text.IsAnsi() ? Text.Str() : Text.Ansi().Str());
}

void CBasicCommands::Equal(const CScriptArgs& _Args, NumStrValue& _Result)
{
	// Operands are compared as doubles, so the integer 1 equals 1.0, and 32-bit integers lose no
	// precision. The comparison is exact, with no tolerance, and NaN is not equal even to itself.
	_Result.SetInt(_Args.GetDouble(0) == _Args.GetDouble(1));
}

void CBasicCommands::NotEqual(const CScriptArgs& _Args, NumStrValue& _Result)
{
	_Result.SetInt(_Args.GetDouble(0) != _Args.GetDouble(1));
}

void CBasicCommands::LessThan(const CScriptArgs& _Args, NumStrValue& _Result)
{
	_Result.SetInt(_Args.GetDouble(0) < _Args.GetDouble(1));
}

void CBasicCommands::GreaterThan(const CScriptArgs& _Args, NumStrValue& _Result)
{
	_Result.SetInt(_Args.GetDouble(0) > _Args.GetDouble(1));
}

void CBasicCommands::LessEqual(const CScriptArgs& _Args, NumStrValue& _Result)
{
	// Not the same as negating GreaterThan: with a NaN operand both give 0.
	_Result.SetInt(_Args.GetDouble(0) <= _Args.GetDouble(1));
}

void CBasicCommands::GreaterEqual(const CScriptArgs& _Args, NumStrValue& _Result)
{
	_Result.SetInt(_Args.GetDouble(0) >= _Args.GetDouble(1));
}

void CBasicCommands::And(CParserNode& _Node, CScript& _Script, NumStrValue& _Result)
{
	// A zero on the left settles the result, so side effects on the right don't happen.
	if (!EvaluateInt(_Script, Child(_Node, 0)))
	{
		_Result.SetInt(0);
		return;
	}
	_Result.SetInt(EvaluateInt(_Script, Child(_Node, 1)) != 0);
}

void CBasicCommands::Or(CParserNode& _Node, CScript& _Script, NumStrValue& _Result)
{
	int32 Left = EvaluateInt(_Script, Child(_Node, 0));
	if (Left)
	{
		// A non-zero left value becomes the result as it stands, while the right one is reduced to
		// 0 or 1: 4 || 0 gives 4, but 0 || 4 gives 1.
		_Result.SetInt(Left);
		return;
	}
	_Result.SetInt(EvaluateInt(_Script, Child(_Node, 1)) != 0);
}

void CBasicCommands::Not(const CScriptArgs& _Args, NumStrValue& _Result)
{
	_Result.SetInt(_Args.GetInt(0) == 0);
}

void CBasicCommands::BitwiseAnd(const CScriptArgs& _Args, NumStrValue& _Result)
{
	_Result.SetInt(_Args.GetInt(0) & _Args.GetInt(1));
}

void CBasicCommands::BitwiseOr(const CScriptArgs& _Args, NumStrValue& _Result)
{
	_Result.SetInt(_Args.GetInt(0) | _Args.GetInt(1));
}

void CBasicCommands::Increment(CParserNode& _Node, CScript& _Script, NumStrValue& _Result, int _Step, bool _bPost)
{
	CParserNode* pVar = Child(_Node, 0);
	// Needs a variable node, since the element's type and the final store both depend on it.
	if (!pVar || pVar->GetElement().GetKind() != PN_VARIABLE)
		ThrowError("Increment", "Error in parsing tree.");

	NumStrValue Old;
	_Script.GetVariable(*pVar, Old);
	NumStrValue New;
	// The variable's declared type selects which field of Old is read and which setter fills New.
	// The default branch relies on ThrowError not returning, as New has no value there.
	switch (pVar->GetElement().GetVarType())
	{
	case SCRIPT_TYPE_INT:
		// Wraps at the ends of the 32-bit range instead of overflowing.
		New.SetInt(int32(uint32(Old.m_Int) + uint32(_Step)));
		Old.SetInt(Old.m_Int);
		break;
	case SCRIPT_TYPE_FLOAT:
		New.SetFloat(Old.m_Float + fp32(_Step));
		Old.SetFloat(Old.m_Float);
		break;
	case SCRIPT_TYPE_DOUBLE:
		New.SetDouble(Old.m_Double + fp64(_Step));
		Old.SetDouble(Old.m_Double);
		break;
	default:
		ThrowError("Increment", "Can't use strings in numerical expressions.");
	}
	// The store happens for both forms; they differ only in the value handed back. For i = 5, i++
	// yields 5 and ++i yields 6, and i is 6 afterwards.
	_Script.SetVariable(*pVar, New);
	_Result = _bPost ? Old : New;
}

void CBasicCommands::PostPlusPlus(CParserNode& _Node, CScript& _Script, NumStrValue& _Result)
{
	Increment(_Node, _Script, _Result, 1, true);
}

void CBasicCommands::PostMinusMinus(CParserNode& _Node, CScript& _Script, NumStrValue& _Result)
{
	Increment(_Node, _Script, _Result, -1, true);
}

void CBasicCommands::PrePlusPlus(CParserNode& _Node, CScript& _Script, NumStrValue& _Result)
{
	Increment(_Node, _Script, _Result, 1, false);
}

void CBasicCommands::PreMinusMinus(CParserNode& _Node, CScript& _Script, NumStrValue& _Result)
{
	Increment(_Node, _Script, _Result, -1, false);
}

// Orders texts by character code and returns -1, 0 or 1, which the six text operators test against
// zero. Case matters: "B" (66) sorts before "a" (97). Each text is read in its own storage form,
// so an ANSI text can be compared with a wide one.
int CBasicCommands::CompareTexts(const CStr& _a, const CStr& _b)
{
	int nA = _a.Len();
	int nB = _b.Len();
	int n = (nA < nB) ? nA : nB;
	for (int i = 0; i < n; i++)
	{
		uint32 a = CodeAt(_a, i);
		uint32 b = CodeAt(_b, i);
		if (a != b)
			return (a < b) ? -1 : 1;
	}
	// With no difference in the common part, the shorter text sorts first: "ab" against "abc"
	// compares two characters and gives -1. Two empty texts are equal.
	return (nA == nB) ? 0 : (nA < nB ? -1 : 1);
}

void CBasicCommands::StrEqual(const CScriptArgs& _Args, NumStrValue& _Result)
{
	_Result.SetInt(CompareTexts(_Args.GetStr(0), _Args.GetStr(1)) == 0);
}

void CBasicCommands::StrNotEqual(const CScriptArgs& _Args, NumStrValue& _Result)
{
	_Result.SetInt(CompareTexts(_Args.GetStr(0), _Args.GetStr(1)) != 0);
}

void CBasicCommands::StrLessThan(const CScriptArgs& _Args, NumStrValue& _Result)
{
	_Result.SetInt(CompareTexts(_Args.GetStr(0), _Args.GetStr(1)) < 0);
}

void CBasicCommands::StrGreaterThan(const CScriptArgs& _Args, NumStrValue& _Result)
{
	_Result.SetInt(CompareTexts(_Args.GetStr(0), _Args.GetStr(1)) > 0);
}

void CBasicCommands::StrLessEqual(const CScriptArgs& _Args, NumStrValue& _Result)
{
	_Result.SetInt(CompareTexts(_Args.GetStr(0), _Args.GetStr(1)) <= 0);
}

void CBasicCommands::StrGreaterEqual(const CScriptArgs& _Args, NumStrValue& _Result)
{
	_Result.SetInt(CompareTexts(_Args.GetStr(0), _Args.GetStr(1)) >= 0);
}

// ---------------------------------------------------------------------------------
// CMathCommands
// ---------------------------------------------------------------------------------
void CMathCommands::Register(CParser& _Parser)
{
	// Angles are in radians, as in the C++ library functions behind these commands.
	_Parser.RegCommand("cos(<d_expr>)", &CMathCommands::Cos, eCallType_Args, SCRIPT_TYPE_DOUBLE);
	_Parser.RegCommand("sin(<d_expr>)", &CMathCommands::Sin, eCallType_Args, SCRIPT_TYPE_DOUBLE);
	_Parser.RegCommand("tan(<d_expr>)", &CMathCommands::Tan, eCallType_Args, SCRIPT_TYPE_DOUBLE);
	_Parser.RegCommand("acos(<d_expr>)", &CMathCommands::Acos, eCallType_Args, SCRIPT_TYPE_DOUBLE);
	_Parser.RegCommand("asin(<d_expr>)", &CMathCommands::Asin, eCallType_Args, SCRIPT_TYPE_DOUBLE);
	_Parser.RegCommand("atan(<d_expr>)", &CMathCommands::Atan, eCallType_Args, SCRIPT_TYPE_DOUBLE);
	_Parser.RegCommand("cosh(<d_expr>)", &CMathCommands::Cosh, eCallType_Args, SCRIPT_TYPE_DOUBLE);
	_Parser.RegCommand("sinh(<d_expr>)", &CMathCommands::Sinh, eCallType_Args, SCRIPT_TYPE_DOUBLE);
	_Parser.RegCommand("tanh(<d_expr>)", &CMathCommands::Tanh, eCallType_Args, SCRIPT_TYPE_DOUBLE);
	_Parser.RegCommand("exp(<d_expr>)", &CMathCommands::Exp, eCallType_Args, SCRIPT_TYPE_DOUBLE);
	_Parser.RegCommand("abs(<d_expr>)", &CMathCommands::Abs, eCallType_Args, SCRIPT_TYPE_DOUBLE);
	_Parser.RegCommand("log(<d_expr>)", &CMathCommands::Log, eCallType_Args, SCRIPT_TYPE_DOUBLE);
	_Parser.RegCommand("log10(<d_expr>)", &CMathCommands::Log10, eCallType_Args, SCRIPT_TYPE_DOUBLE);
	_Parser.RegCommand("floor(<d_expr>)", &CMathCommands::Floor, eCallType_Args, SCRIPT_TYPE_DOUBLE);
	_Parser.RegCommand("ceil(<d_expr>)", &CMathCommands::Ceil, eCallType_Args, SCRIPT_TYPE_DOUBLE);
	_Parser.RegCommand("mod(<d_expr>,<d_expr>)", &CMathCommands::Mod, eCallType_Args, SCRIPT_TYPE_DOUBLE);
	_Parser.RegCommand("srand(<i_expr>)", &CMathCommands::Srand, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("rand()", &CMathCommands::Rand, eCallType_Args, SCRIPT_TYPE_INT);

	_Parser.RegConstant("PI", SCRIPT_TYPE_DOUBLE, NumStrValue(3.141592653589793));
	// A double like PI, although rand() itself returns an integer.
	_Parser.RegConstant("RAND_MAX", SCRIPT_TYPE_DOUBLE, NumStrValue(32767.0));
}

void CMathCommands::Cos(const CScriptArgs& _Args, NumStrValue& _Result)
{
	_Result.SetDouble(std::cos(_Args.GetDouble(0)));
}

void CMathCommands::Sin(const CScriptArgs& _Args, NumStrValue& _Result)
{
	_Result.SetDouble(std::sin(_Args.GetDouble(0)));
}

void CMathCommands::Tan(const CScriptArgs& _Args, NumStrValue& _Result)
{
	_Result.SetDouble(std::tan(_Args.GetDouble(0)));
}

void CMathCommands::Acos(const CScriptArgs& _Args, NumStrValue& _Result)
{
	// Inputs outside -1 to 1 give NaN; no range check is made here, and the same holds for Asin.
	_Result.SetDouble(std::acos(_Args.GetDouble(0)));
}

void CMathCommands::Asin(const CScriptArgs& _Args, NumStrValue& _Result)
{
	_Result.SetDouble(std::asin(_Args.GetDouble(0)));
}

void CMathCommands::Atan(const CScriptArgs& _Args, NumStrValue& _Result)
{
	// With a second argument of 1.0 this equals the plain arc tangent, so results stay between
	// -PI/2 and PI/2.
	_Result.SetDouble(std::atan2(_Args.GetDouble(0), 1.0));
}

void CMathCommands::Cosh(const CScriptArgs& _Args, NumStrValue& _Result)
{
	_Result.SetDouble(std::cosh(_Args.GetDouble(0)));
}

void CMathCommands::Sinh(const CScriptArgs& _Args, NumStrValue& _Result)
{
	_Result.SetDouble(std::sinh(_Args.GetDouble(0)));
}

void CMathCommands::Tanh(const CScriptArgs& _Args, NumStrValue& _Result)
{
	_Result.SetDouble(std::tanh(_Args.GetDouble(0)));
}

void CMathCommands::Exp(const CScriptArgs& _Args, NumStrValue& _Result)
{
	// Inputs above about 709.78 overflow to infinity, and very negative ones go to 0.
	_Result.SetDouble(std::exp(_Args.GetDouble(0)));
}

void CMathCommands::Abs(const CScriptArgs& _Args, NumStrValue& _Result)
{
	// Working in doubles avoids integer overflow: -2147483648 gives 2147483648, which a 32-bit
	// integer can't hold.
	_Result.SetDouble(std::fabs(_Args.GetDouble(0)));
}

void CMathCommands::Log(const CScriptArgs& _Args, NumStrValue& _Result)
{
	// Natural logarithm. Zero gives minus infinity and negative input gives NaN; Log10 behaves
	// alike.
	_Result.SetDouble(std::log(_Args.GetDouble(0)));
}

void CMathCommands::Log10(const CScriptArgs& _Args, NumStrValue& _Result)
{
	_Result.SetDouble(std::log10(_Args.GetDouble(0)));
}

// Adding 0.0 turns a -0 result (ceil(-0.2)) into 0, so it prints as 0.
void CMathCommands::Floor(const CScriptArgs& _Args, NumStrValue& _Result)
{
	// Rounds towards minus infinity, so -1.5 gives -2. Here the added 0.0 matters only for an
	// input of -0.
	_Result.SetDouble(std::floor(_Args.GetDouble(0)) + 0.0);
}

void CMathCommands::Ceil(const CScriptArgs& _Args, NumStrValue& _Result)
{
	_Result.SetDouble(std::ceil(_Args.GetDouble(0)) + 0.0);
}

void CMathCommands::Mod(const CScriptArgs& _Args, NumStrValue& _Result)
{
	// The result takes the sign of the first operand: mod(-7,3) gives -1 and mod(7,-3) gives 1.
	// Fractions are kept, so mod(5.5,2) gives 1.5, and a zero divisor gives NaN.
	_Result.SetDouble(std::fmod(_Args.GetDouble(0), _Args.GetDouble(1)));
}

void CMathCommands::Srand(const CScriptArgs& _Args, NumStrValue&)
{
	// Negative seeds wrap to large unsigned ones, -1 to 4294967295. The result parameter is left
	// alone, as the command is registered as void.
	MRTC_SRand(uint32(_Args.GetInt(0)));
}

void CMathCommands::Rand(const CScriptArgs&, NumStrValue& _Result)
{
	_Result.SetInt(MRTC_Rand());
}
