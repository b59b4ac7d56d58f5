// Constant expressions of a graph source: the recursive-descent evaluator and the
// Evaluate family built on it.
//
// Grammar (blanks are spaces only; other white space ends the expression where an
// operator may follow, and is an invalid character where a value is expected):
//   expression: additive [("<<" | "<=" | "<" | ">>" | ">=" | ">" | "=") additive]
//   additive:   term {("+" | "-" | "|" | "&") term}
//   term:       unary {("*" | "/") unary}
//   unary:      "-" unary | "(" expression ")" | number | symbol
#include "XRAnimGraphCompiler.h"

#include "Misc/MConsole_Write.h"

#include <cfloat>
#include <cmath>

namespace
{
bool IsDigit(char _c)
{
	return _c >= '0' && _c <= '9';
}

// Plain ASCII ranges, so the result does not depend on the locale and a character outside ASCII
// cannot start or continue a symbol.
bool IsLetter(char _c)
{
	return (_c >= 'a' && _c <= 'z') || (_c >= 'A' && _c <= 'Z');
}

bool IsHexDigit(char _c)
{
	return IsDigit(_c) || (_c >= 'a' && _c <= 'f') || (_c >= 'A' && _c <= 'F');
}

// A double from outside text as a float: beyond the float range it is an infinity of
// its sign rather than an undefined conversion.
fp32 ToFloat32(fp64 _Value)
{
	// A value inside the range falls through both tests to the plain conversion at the end.
	if (_Value > FLT_MAX)
		return INFINITY;
	if (_Value < -FLT_MAX)
		return -INFINITY;
	return fp32(_Value);
}
} // namespace

// _pState may be null, as it is for the declared CONSTANTS; symbols then resolve without any
// state's constants.
CXRAGC_ConstExprParser::CXRAGC_ConstExprParser(
	const CStr& _Text, const CStr& _Location, CXRAG_Compiler* _pCompiler, const CXRAGC_State* _pState)
	: m_Text(_Text.Ansi()), m_Location(_Location), m_pCompiler(_pCompiler), m_pState(_pState), m_iPos(0), m_Depth(0)
{
}

char CXRAGC_ConstExprParser::Peek(int _Offset) const
{
	// The text is zero-terminated, and the offsets used never pass a terminator.
	return m_Text.Str()[m_iPos + _Offset];
}

void CXRAGC_ConstExprParser::SkipBlanks()
{
	while (Peek() == ' ')
		m_iPos++;
}

// Returns false so that a parse method can report and fail in one statement.
bool CXRAGC_ConstExprParser::Error(const CStr& _Message)
{
	ConsoleWriteL(CStr("AGC ConstExprParser Error: %s (%s)", _Message.Str(), m_Location.Str()));
	return false;
}

// Shifts and comparisons bind weakest, and one at most is read per level. "1 < 2 < 3" stops before
// the second "<" and leaves "< 3" over, while "(1 < 2) < 3" is read whole. _bCheckRemaining is
// false inside parentheses, where the closing one is still to come.
bool CXRAGC_ConstExprParser::ParseExpression(CXRAG_TypedValue& _Value, bool _bCheckRemaining)
{
	// Empty text succeeds with a default value, so a key left blank is no error.
	if (!Peek())
	{
		_Value = CXRAG_TypedValue();
		return true;
	}
	if (!ParseAdditive(_Value))
		return false;

	SkipBlanks();
	static const char* const s_lpOperators[] = {"<<", "<=", "<", ">>", ">=", ">", "="};
	// The longer operators must be tried before their first characters. Were "<" tried before
	// "<=", the "=" would be left where a value has to start.
	for (int iOp = 0; iOp < 7; iOp++)
	{
		const char* pOp = s_lpOperators[iOp];
		const int Len = int(strlen(pOp));
		if (strncmp(m_Text.Str() + m_iPos, pOp, size_t(Len)) != 0)
			continue;
		m_iPos += Len;
		SkipBlanks();
		CXRAG_TypedValue Right;
		if (!ParseAdditive(Right))
			return false;
		// The cases are positions in s_lpOperators, so a change to that table's order must be made
		// here too.
		switch (iOp)
		{
		case 0: _Value = _Value << Right; break;
		case 1: _Value = _Value <= Right; break;
		case 2: _Value = _Value < Right; break;
		case 3: _Value = _Value >> Right; break;
		case 4: _Value = _Value >= Right; break;
		case 5: _Value = _Value > Right; break;
		default: _Value = _Value == Right; break;
		}
		break;
	}

	// Left-over text gives only a warning; the value read so far stands.
	if (_bCheckRemaining && Peek())
		m_pCompiler->LogWarning(CStr("Part '%s' remains of successfully parsed expression '%s' (%s).",
			m_Text.Str() + m_iPos, m_Text.Str(), m_Location.Str()));
	return true;
}

// The four operators share one level and group from the left: "10 - 4 - 3" is (10 - 4) - 3. Unlike
// in C, "1 | 1 + 1" is (1 | 1) + 1.
bool CXRAGC_ConstExprParser::ParseAdditive(CXRAG_TypedValue& _Value)
{
	if (!ParseTerm(_Value))
		return false;
	for (;;)
	{
		SkipBlanks();
		const char Op = Peek();
		if (Op != '+' && Op != '-' && Op != '|' && Op != '&')
			return true;
		m_iPos++;
		SkipBlanks();
		CXRAG_TypedValue Right;
		if (!ParseTerm(Right))
			return false;
		if (Op == '+')
			_Value = _Value + Right;
		else if (Op == '-')
			_Value = _Value - Right;
		else if (Op == '|')
			_Value = _Value | Right;
		else
			_Value = _Value & Right;
	}
}

// Sits below ParseAdditive, so products are formed first: "2 + 3 * 4" is 2 + (3 * 4). It groups
// from the left as well.
bool CXRAGC_ConstExprParser::ParseTerm(CXRAG_TypedValue& _Value)
{
	if (!ParseUnary(_Value))
		return false;
	for (;;)
	{
		SkipBlanks();
		const char Op = Peek();
		if (Op != '*' && Op != '/')
			return true;
		m_iPos++;
		SkipBlanks();
		CXRAG_TypedValue Right;
		if (!ParseUnary(Right))
			return false;
		_Value = (Op == '*') ? _Value * Right : _Value / Right;
	}
}

// The first character alone decides what is read, so the position must already be on it; a blank
// here is an invalid character.
bool CXRAGC_ConstExprParser::ParseUnary(CXRAG_TypedValue& _Value)
{
	const char c = Peek();
	if (c == '-' || c == '(')
	{
		// Each level recurses once; a bound keeps outside text from exhausting the stack.
		if (m_Depth >= XRAGC_MAX_EXPRESSION_DEPTH)
			return Error("Expression nested too deeply.");
		m_Depth++;
		bool bOk;
		if (c == '-')
		{
			m_iPos++;
			SkipBlanks();
			// The sign takes just the next unary, so "-2 * 3" is (-2) * 3. Signs and parentheses
			// both count as levels: "-(-1)" uses three.
			bOk = ParseUnary(_Value);
			if (bOk)
				_Value = -_Value;
		}
		else
			bOk = ParseParentheses(_Value);
		m_Depth--;
		return bOk;
	}
	if (IsDigit(c))
		return ParseNumber(_Value);
	if (IsLetter(c) || c == '_')
		return ParseSymbol(_Value);
	// The end of the text has no character to show.
	if (!c)
		return Error("Invalid character ''.");
	return Error(CStr("Invalid character '%c'.", c));
}

// Expects the position on the opening parenthesis. "()" fails, because the closing one is found
// where a value is expected.
bool CXRAGC_ConstExprParser::ParseParentheses(CXRAG_TypedValue& _Value)
{
	m_iPos++; // "("
	SkipBlanks();
	if (!ParseExpression(_Value, false))
		return false;
	SkipBlanks();
	if (Peek() != ')')
		return Error("Missing closing parantheses.");
	m_iPos++;
	return true;
}

// The form of the token sets the type of the value: "12" and a token starting with "0x" give a
// uint32, "1.5" gives a float.
bool CXRAGC_ConstExprParser::ParseNumber(CXRAG_TypedValue& _Value)
{
	const char* pStart = m_Text.Str() + m_iPos;
	int n = 0;
	while (IsDigit(pStart[n]) || pStart[n] == '.' || pStart[n] == '-')
		n++;
	if (pStart[n] == 'x')
	{
		n++;
		while (IsHexDigit(pStart[n]))
			n++;
	}
	m_iPos += n;
	CStr Token;
	Token.Capture(pStart, n);
	const char* pToken = Token.Str();

	if (pToken[0] == '0' && pToken[1] == 'x')
	{
		_Value = uint32(Token.Val_int());
		return true;
	}
	if (!strchr(pToken, '.'))
	{
		// The leading decimal digits, keeping the low 32 bits.
		uint32 Value = 0;
		// Overflow wraps in unsigned arithmetic: 4294967296 becomes 0.
		for (int i = 0; IsDigit(pToken[i]); i++)
			Value = Value * 10 + uint32(pToken[i] - '0');
		_Value = Value;
		return true;
	}
	fp64 Value = 0.0;
	CStrBase::Val_fp8(pToken, &Value);
	_Value = ToFloat32(Value);
	return true;
}

// The dot counts as part of a symbol so that a name with ".ID" reaches EvaluateSymbol in one
// piece.
bool CXRAGC_ConstExprParser::ParseSymbol(CXRAG_TypedValue& _Value)
{
	const char* pStart = m_Text.Str() + m_iPos;
	int n = 0;
	while (IsLetter(pStart[n]) || IsDigit(pStart[n]) || pStart[n] == '_' || pStart[n] == '.')
		n++;
	m_iPos += n;
	CStr Symbol;
	Symbol.Capture(pStart, n);
	return EvaluateSymbol(Symbol, _Value);
}

// Looks in a fixed order: the ".ID" form, the state's own constants, then the compiler's named
// constants. The first hit wins, so a state constant hides a named constant of the same name.
// Lookups use the upper-case form, while messages show the symbol as written.
bool CXRAGC_ConstExprParser::EvaluateSymbol(const CStr& _Symbol, CXRAG_TypedValue& _Value)
{
	CStr Upper = _Symbol.UpperCase();
	const int Len = Upper.Len();
	// "SPEED.ID" looks up "SPEED" and yields the id of that state constant, not its value.
	if (Len >= 3 && strcmp(Upper.Str() + Len - 3, ".ID") == 0)
	{
		CStr Name = Upper.Left(Len - 3);
		uint32 ID = m_pCompiler->GetStateConstantID(Name.Str());
		if (ID == XRAG_ID_NONE)
		{
			m_pCompiler->LogError(
				CStr("Undefined/Invalid StateConstant '%s' (%s).", _Symbol.Left(Len - 3).Str(), m_Location.Str()));
			return false;
		}
		_Value = ID;
		return true;
	}

	if (m_pState)
	{
		const TList_Vector<CXRAGC_StateConstant>& lConstants = m_pState->m_lStateConstants;
		const TFStr<252> Name(Upper.Str());
		const uint32 ID = m_pCompiler->GetStateConstantID(Name.Str());
		// A declared state constant is found by its id, a local one by its name; so a
		// local constant named like a declared one is never reached.
		for (int i = 0; i < lConstants.Len(); i++)
			if (ID != XRAG_ID_NONE ? lConstants[i].m_ID == ID : lConstants[i].m_Name == Name.Str())
			{
				_Value = lConstants[i].m_Value;
				return true;
			}
	}

	if (m_pCompiler->GetConstant(Upper.Str(), _Value))
		return true;
	m_pCompiler->LogError(CStr("Undefined/Invalid constant '%s' (%s).", _Symbol.Str(), m_Location.Str()));
	return false;
}

// ---------------------------------------------------------------------------------
// The Evaluate family
// ---------------------------------------------------------------------------------
bool CXRAG_Compiler::Evaluate(
	const CStr& _Text, CXRAG_TypedValue& _Value, const CXRAGC_State* _pState, const CStr& _Location)
{
	CXRAGC_ConstExprParser Parser(_Text, _Location, this, _pState);
	return Parser.ParseExpression(_Value, true);
}

bool CXRAG_Compiler::EvaluateFloat(const CStr& _Text, fp32& _Value, const CXRAGC_State* _pState, const CStr& _Location)
{
	// Evaluated into a local value, so the caller's _Value keeps what it had when the text fails.
	CXRAG_TypedValue Value;
	if (!Evaluate(_Text, Value, _pState, _Location))
		return false;
	_Value = Value.ToFloat();
	return true;
}

bool CXRAG_Compiler::EvaluateInt(const CStr& _Text, int32& _Value, const CXRAGC_State* _pState, const CStr& _Location)
{
	CXRAG_TypedValue Value;
	if (!Evaluate(_Text, Value, _pState, _Location))
		return false;
	_Value = int32(Value.ToInt());
	return true;
}

// Empty text gives an empty list. "1,,2" gives three entries, the middle one from empty text, but
// a comma at the very end adds none. On failure the list holds the items read before the bad one.
bool CXRAG_Compiler::EvaluateFloatList(
	const CStr& _Text, TList_Vector<fp32>& _lValues, const CXRAGC_State* _pState, const CStr& _Location)
{
	_lValues.Clear();
	const CStr Text = _Text.Ansi();
	const char* pText = Text.Str();
	while (*pText)
	{
		const char* pComma = strchr(pText, ',');
		const int n = pComma ? int(pComma - pText) : int(strlen(pText));
		CStr Item;
		Item.Capture(pText, n);
		// Needed because the parser refuses a blank at the start of its text, as in the second
		// item of "1, 2".
		Item.Trim();
		fp32 Value = 0.0f;
		if (!EvaluateFloat(Item, Value, _pState, _Location))
			return false;
		_lValues.Add(Value);
		pText += pComma ? n + 1 : n;
	}
	return true;
}
