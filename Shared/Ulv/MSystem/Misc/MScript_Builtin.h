// The script language's own vocabulary: the control statements, comparisons, logical
// and bitwise operators and increment operators (CBasicCommands), and the maths
// functions (CMathCommands). Both are ordinary script clients: whoever owns a CParser
// registers both with CParser::RegClass, and the language has them only then.
//
// The registration order of CBasicCommands decides which overload of a name the
// parser tries first: the numeric comparisons come before the string ones, and
// "<num_var>++" before "++<num_var>".
#ifndef MSCRIPT_BUILTIN_H
#define MSCRIPT_BUILTIN_H

#include "Misc/MScript.h"

// ---------------------------------------------------------------------------------
// CBasicCommands: statements and operators. Not shared between threads; one object
// may be registered with several parsers (the rethrow flag is then shared too).
// ---------------------------------------------------------------------------------
class CBasicCommands : public CScriptClient
{
	MRTC_DECLARE;

public:
	CBasicCommands();

	// Registers the statements, operators and the constants "TRUE" (1) and "FALSE" (0).
	void Register(CParser& _Parser) override;

	// Statements (eCallType_Tree, result type 0): return a control code. The node is
	// the command's parse-tree node; absent optional parts are null children.
	int32 IfElse(CParserNode& _Node, CScript& _Script);
	int32 For(CParserNode& _Node, CScript& _Script);
	int32 While(CParserNode& _Node, CScript& _Script);
	int32 DoWhile(CParserNode& _Node, CScript& _Script);
	int32 Switch(CParserNode& _Node, CScript& _Script);
	int32 TryCatch(CParserNode& _Node, CScript& _Script);
	int32 Throw(CParserNode& _Node, CScript& _Script);

	// Numeric comparisons (two doubles; integer result 1 or 0).
	void Equal(const CScriptArgs& _Args, NumStrValue& _Result);
	void NotEqual(const CScriptArgs& _Args, NumStrValue& _Result);
	void LessThan(const CScriptArgs& _Args, NumStrValue& _Result);
	void GreaterThan(const CScriptArgs& _Args, NumStrValue& _Result);
	void LessEqual(const CScriptArgs& _Args, NumStrValue& _Result);
	void GreaterEqual(const CScriptArgs& _Args, NumStrValue& _Result);

	// Logical operators: evaluate the right operand only when the left does not
	// decide. "||" yields the left integer itself when it is non-zero.
	void And(CParserNode& _Node, CScript& _Script, NumStrValue& _Result);
	void Or(CParserNode& _Node, CScript& _Script, NumStrValue& _Result);
	void Not(const CScriptArgs& _Args, NumStrValue& _Result);
	void BitwiseAnd(const CScriptArgs& _Args, NumStrValue& _Result);
	void BitwiseOr(const CScriptArgs& _Args, NumStrValue& _Result);

	// Increment and decrement of a numeric variable (integer arithmetic wraps); the
	// value is the new (prefix) or old (postfix) value in the field of the
	// variable's type.
	void PostPlusPlus(CParserNode& _Node, CScript& _Script, NumStrValue& _Result);
	void PostMinusMinus(CParserNode& _Node, CScript& _Script, NumStrValue& _Result);
	void PrePlusPlus(CParserNode& _Node, CScript& _Script, NumStrValue& _Result);
	void PreMinusMinus(CParserNode& _Node, CScript& _Script, NumStrValue& _Result);

	// String comparisons: character codes compared as unsigned values; a text that is
	// a prefix of the other sorts first; case matters.
	void StrEqual(const CScriptArgs& _Args, NumStrValue& _Result);
	void StrNotEqual(const CScriptArgs& _Args, NumStrValue& _Result);
	void StrLessThan(const CScriptArgs& _Args, NumStrValue& _Result);
	void StrGreaterThan(const CScriptArgs& _Args, NumStrValue& _Result);
	void StrLessEqual(const CScriptArgs& _Args, NumStrValue& _Result);
	void StrGreaterEqual(const CScriptArgs& _Args, NumStrValue& _Result);

	// Order of two texts: negative, 0 or positive (see the string comparisons).
	static int CompareTexts(const CStr& _a, const CStr& _b);

protected:
	// Adds _Step to the variable that is child 0 of _Node and returns the old value
	// (_bPost) or the new one in _Result.
	void Increment(CParserNode& _Node, CScript& _Script, NumStrValue& _Result, int _Step, bool _bPost);

	// Set by a throw statement without an argument; read by the try statement that
	// runs the enclosing catch statement.
	bool m_bRethrow;
};

// ---------------------------------------------------------------------------------
// CMathCommands: maths functions on doubles, and the engine's random generator
// (MRTC_SRand / MRTC_Rand, a per-thread state).
// ---------------------------------------------------------------------------------
class CMathCommands : public CScriptClient
{
	MRTC_DECLARE;

public:
	// Registers the functions and the double constants "PI" and "RAND_MAX".
	void Register(CParser& _Parser) override;

	// One double argument, double result. Out-of-domain arguments give the C
	// library's result (NaN or infinity), never an error.
	void Cos(const CScriptArgs& _Args, NumStrValue& _Result);
	void Sin(const CScriptArgs& _Args, NumStrValue& _Result);
	void Tan(const CScriptArgs& _Args, NumStrValue& _Result);
	void Acos(const CScriptArgs& _Args, NumStrValue& _Result);
	void Asin(const CScriptArgs& _Args, NumStrValue& _Result);
	void Atan(const CScriptArgs& _Args, NumStrValue& _Result);
	void Cosh(const CScriptArgs& _Args, NumStrValue& _Result);
	void Sinh(const CScriptArgs& _Args, NumStrValue& _Result);
	void Tanh(const CScriptArgs& _Args, NumStrValue& _Result);
	void Exp(const CScriptArgs& _Args, NumStrValue& _Result);
	void Abs(const CScriptArgs& _Args, NumStrValue& _Result);
	void Log(const CScriptArgs& _Args, NumStrValue& _Result);
	void Log10(const CScriptArgs& _Args, NumStrValue& _Result);
	// The largest whole number not above / the smallest not below the argument
	// (floor(3.0) = ceil(3.0) = 3; a zero result is never -0).
	void Floor(const CScriptArgs& _Args, NumStrValue& _Result);
	void Ceil(const CScriptArgs& _Args, NumStrValue& _Result);
	// Floating remainder with the sign of the first argument (C fmod).
	void Mod(const CScriptArgs& _Args, NumStrValue& _Result);
	// srand(seed): restarts this thread's sequence; rand(): next value, 0 to 32767.
	void Srand(const CScriptArgs& _Args, NumStrValue& _Result);
	void Rand(const CScriptArgs& _Args, NumStrValue& _Result);
};

#endif
