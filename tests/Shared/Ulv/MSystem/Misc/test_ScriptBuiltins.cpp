// The language's built-in statements and maths, run through the parser and the
// interpreter with both built-in clients registered.
#include "Misc/MScript_Builtin.h"

#include "MMisc.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

using NTestSupport::MessageOf;

namespace
{
// A client that records the arguments of "mark(<i_expr>)", so tests can see which
// statements ran.
class CMarkCommands : public CScriptClient
{
public:
	std::vector<int> m_lMarks;

	void Register(CParser& _Parser) override
	{
		_Parser.RegCommand("mark(<i_expr>)", &CMarkCommands::Mark, eCallType_Args, SCRIPT_TYPE_VOID);
	}
	void Mark(const CScriptArgs& _Args, NumStrValue&) { m_lMarks.push_back(_Args.GetInt(0)); }
};

// A parser with the basic, maths and mark clients registered.
class CScriptHost
{
public:
	TPtr<CBasicCommands> m_spBasic;
	TPtr<CMathCommands> m_spMath;
	TPtr<CMarkCommands> m_spMark;
	TPtr<CParser> m_spParser; // released first: it refers to the clients

	CScriptHost()
	{
		m_spBasic = new CBasicCommands;
		m_spMath = new CMathCommands;
		m_spMark = new CMarkCommands;
		m_spParser = new CParser;
		m_spParser->RegClass(m_spBasic);
		m_spParser->RegClass(m_spMath);
		m_spParser->RegClass(m_spMark);
	}

	TPtr<CScript> Compile(const std::string& _Text)
	{
		return m_spParser->BuildScript(_Text.data(), int(_Text.size()));
	}

	// Compiles "<_pType> f() { _Body }" and returns f's result.
	NumStrValue Run(const char* _pType, const std::string& _Body)
	{
		TPtr<CScript> spScript = Compile(std::string(_pType) + " f() { " + _Body + " }\n");
		int32 ID = spScript->NewInstance();
		NumStrValue Result;
		EXPECT_TRUE(spScript->Execute(ID, "f", nullptr, 0, &Result));
		return Result;
	}
	int32 RunInt(const std::string& _Body) { return Run("int", _Body).m_Int; }
	fp64 RunDouble(const std::string& _Body) { return Run("double", _Body).m_Double; }
	std::string RunString(const std::string& _Body) { return Run("string", _Body).m_Str.Str(); }
	// The message of the exception that compiling or running _Body raises.
	std::string ErrorOf(const std::string& _Body)
	{
		return MessageOf([&] { Run("int", _Body); });
	}
};

struct CIntCase
{
	const char* m_pBody;
	int32 m_Expected;
};

void ExpectInts(const CIntCase* _pCases, int _nCases)
{
	CScriptHost Host;
	for (int i = 0; i < _nCases; i++)
	{
		SCOPED_TRACE(_pCases[i].m_pBody);
		std::string Error;
		int32 Value = 0;
		Error = MessageOf([&] { Value = Host.RunInt(_pCases[i].m_pBody); });
		EXPECT_EQ(Error, "");
		EXPECT_EQ(Value, _pCases[i].m_Expected);
	}
}

bool StartsWith(const std::string& _s, const char* _pPrefix)
{
	return _s.rfind(_pPrefix, 0) == 0;
}
} // namespace

#define EXPECT_INTS(Cases) ExpectInts(Cases, int(sizeof(Cases) / sizeof(Cases[0])))

TEST(ScriptBuiltins, ArithmeticGroupingAndLiterals)
{
	const CIntCase lCases[] = {
		{"return 8 / 4 / 2;", 4},  // a / b / c is a / (b / c)
		{"return 8 - 4 - 2;", 2},
		{"return 2 * 3 / 4;", 0},  // 3 / 4 first
		{"return 7 / 2;", 3},
		{"return -7 / 2;", -3},
		{"int x = 2; int y = 3; return x < 3 && y > 2;", 0}, // x < (3 && (y > 2))
		{"int x = 2; int y = 3; return (x < 3) && (y > 2);", 1},
		{"return TRUE;", 1},
		{"return FALSE;", 0},
		{"return defined(cos);", 1},
		{"return defined( cos );", 0},
		{"return defined(nosuchname);", 0},
	};
	EXPECT_INTS(lCases);

	CScriptHost Host;
	EXPECT_TRUE(StartsWith(Host.ErrorOf("return 2147483647;"), "Integer too big.")) << Host.ErrorOf("return 2147483647;");
	EXPECT_EQ(Host.RunInt("return 2147483646;"), 2147483646);
}

TEST(ScriptBuiltins, IntegerFaultsAreScriptErrors)
{
	CScriptHost Host;
	const char* lpDivisions[] = {
		"int a = 0; return 5 / a;",
		"int a = 0; return 0 / a;",
		"int a = 0; int b = 7; b = b / a; return b;",
	};
	for (const char* pBody : lpDivisions)
		EXPECT_TRUE(StartsWith(Host.ErrorOf(pBody), "Division by zero.")) << pBody << ": " << Host.ErrorOf(pBody);

	// The one quotient that does not fit 32 bits is refused like a division by zero.
	EXPECT_TRUE(StartsWith(Host.ErrorOf("int a = -2147483647 - 1; int b = -1; return a / b;"), "Division by zero."));

	// Sums, differences, products and increments wrap at the ends of the 32-bit range.
	const CIntCase lCases[] = {
		{"int a = 65536; return a * a;", 0},
		{"int a = 2147483646; return a + 2;", INT_MIN},
		{"int a = -2147483647; return a - 2;", INT_MAX},
		{"int a = 2147483646; a++; a++; return a;", INT_MIN},
		{"int a = -2147483647; a--; a--; return a;", INT_MAX},
	};
	EXPECT_INTS(lCases);
}

TEST(ScriptBuiltins, ComparisonsAndLogic)
{
	const CIntCase lCases[] = {
		{"return 1 < 2;", 1}, {"return 2 < 1;", 0}, {"return 2 <= 2;", 1}, {"return 3 >= 4;", 0},
		{"return 2 > 1;", 1}, {"return 1 != 1;", 0}, {"return 1 == 1.0;", 1}, {"return 0.5 == 0.25 * 2.0;", 1},
		{"return 5 || 0;", 5}, {"return 0 || 5;", 1}, {"return 0 || 0;", 0}, {"return 2 && 3;", 1},
		{"return 0 && 3;", 0}, {"return !0;", 1}, {"return !5;", 0}, {"return 6 & 3;", 2}, {"return 6 | 3;", 7},
		// The right operand is not evaluated when the left decides.
		{"int n = 0; int r = 0 && n++; return n;", 0},
		{"int n = 0; int r = 1 || n++; return n;", 0},
		{"int n = 0; int r = 1 && n++; return n;", 1},
	};
	EXPECT_INTS(lCases);
}

TEST(ScriptBuiltins, OverloadChoice)
{
	const CIntCase lCases[] = {
		// Two numbers take "<d_expr>==<d_expr>": as texts 1 and 1.000000 would differ.
		{"return 1 == 1.0;", 1},
		// Two string literals take "<str_expr>==<str_expr>": as numbers both are 0.
		{R"(return "a" == "b";)", 0},
		{R"(return "ab" == "ab";)", 1},
		{R"(return "a" != "b";)", 1},
		// A string variable compared with a number compares texts.
		{R"(string s = "3"; return s == 3;)", 1},
		{R"(string s = "3.0"; return s == 3;)", 0},
		{R"(string s = "1.500000"; return s == 1.5;)", 1},
		// Texts compare by unsigned character code; case matters; a prefix sorts first.
		{R"(return "abc" < "abd";)", 1},
		{R"(return "ab" < "abc";)", 1},
		{R"(return "abc" <= "ab";)", 0},
		{R"(return "B" < "a";)", 1},
		{"return \"\xE9\" > \"z\";", 1},
		{R"(return "b" >= "b";)", 1},
		// x++ takes "<num_var>++" (the old value), ++x "++<num_var>" (the new one).
		{"int x = 5; int y = x++; return y * 10 + x;", 56},
		{"int x = 5; int y = ++x; return y * 10 + x;", 66},
		{"int x = 5; int y = x--; return y * 10 + x;", 54},
	};
	EXPECT_INTS(lCases);

	// Increments keep the variable's type.
	CScriptHost Host;
	EXPECT_EQ(Host.RunDouble("double d = 1.5; d++; return d;"), 2.5);
	EXPECT_EQ(Host.RunDouble("double d = 1.5; return d--;"), 1.5);
	EXPECT_EQ(Host.RunDouble("float fl = 0.5; return ++fl;"), 1.5);
	EXPECT_TRUE(StartsWith(Host.ErrorOf(R"(string s = "a"; s++; return 0;)"), "Can't use strings in numerical expressions."));
}

// A prefix command whose name starts with "-" begins an operand: "--x" is not a
// negation.
TEST(ScriptBuiltins, PrefixDecrement)
{
	const CIntCase lCases[] = {
		{"int x = 5; int y = --x; return y * 10 + x;", 44},
		{"int x = 5; return --x;", 4},
	};
	EXPECT_INTS(lCases);
}

TEST(ScriptBuiltins, LoopsAndSwitch)
{
	const CIntCase lCases[] = {
		{"int n = 0; int i; for (i = 0; i < 3; i++) n = n + 1; return n * 10 + i;", 33},
		{"int i; for (i = 0; i < 10; i++) { if (i == 4) break; } return i;", 4},
		{"int n = 7; int i; for (i = 0; i < 0; i++) n = 0; return n;", 7},
		// An omitted condition counts as true; the loop ends by break.
		{"int i = 0; for (;;) { i++; if (i == 5) break; } return i;", 5},
		{"int n = 1; while (0) n = 5; return n;", 1},
		{"int i = 0; while (i < 4) i++; return i;", 4},
		{"int i = 0; while (1) { i++; if (i > 2) break; } return i;", 3},
		{"int i = 0; do i++; while (i < 3); return i;", 3},
		{"int i = 0; do i++; while (0); return i;", 1},
		{"int i = 0; do { i++; break; } while (1); return i;", 1},
		// A return inside a loop leaves the function.
		{"int i = 0; while (1) { i++; if (i == 3) return i * 100; } return 0;", 300},
		// Only the matching case runs; no fall-through into later cases or the default.
		{"int n = 0; switch (2) { case 1: n = 1; case 2: n = 2; case 3: n = 3; default: n = 9; } return n;", 2},
		{"int n = 0; switch (5) { case 1: n = 1; default: n = 9; } return n;", 9},
		{"int n = 4; switch (5) { case 1: n = 1; } return n;", 4},
		{"int n = 0; switch (-1) { case -1: n = 1; } return n;", 1},
		// A break in a case ends the enclosing while loop.
		{"int n = 0; int i = 0; while (i < 10) { i++; switch (i) { case 1: n = n + 1; case 3: break; default: n = n + 100; } } "
		 "return n * 100 + i;",
			10103},
		// Loop conditions that compare two literals or variables, of every operator and
		// of mixed types (compared as doubles unless both are integers).
		{"int i = 0; while (i != 5) i = i + 1; return i;", 5},
		{"int i = 0; while (i == 0) i = 7; return i;", 7},
		{"int i = 0; while (i <= 4) i = i + 1; return i;", 5},
		{"int i = 8; while (i > 5) i = i - 1; return i;", 5},
		{"int i = 9; while (i >= 3) i = i - 2; return i;", 1},
		{"int i = 10; while (2 < i) i = i - 3; return i;", 1},
		{"int i = 0; while (i < 2.5) i = i + 1; return i;", 3},
		{"float x = 0.5; int n = 0; while (x < 3) { x = x + 1.0; n = n + 1; } return n;", 3},
		{"double d = -1.5; int n = 0; while (d < n) { d = d + 1.0; n = n - 1; } return n;", -1},
		{"int i = 0; int m = 3; while (i < m) { i = i + 1; if (i == 2) m = 5; } return i;", 5},
		// Operands that are expressions or calls are computed afresh on every pass.
		{"int i = 0; while (i < 2 + 2) i = i + 1; return i;", 4},
		{"int i = 0; while (i * 2 < 7) i = i + 1; return i;", 4},
		{"int i = 0; int n = 3; while (n - i > 0) i = i + 1; return i;", 3},
		{"int i = 5; while (i) i = i - 1; return i;", 0},
		{"if (1) return 1; else return 2;", 1},
		{"if (0) return 1; else return 2;", 2},
		{"int n = 3; if (0) n = 1; return n;", 3},
	};
	EXPECT_INTS(lCases);
}

// A client of forty commands, registered from inside a running loop below.
class CManyCommands : public CScriptClient
{
public:
	void Register(CParser& _Parser) override
	{
		for (int i = 0; i < 40; i++)
			_Parser.RegCommand(("extra" + std::to_string(i) + "()").c_str(), &CManyCommands::Nothing, eCallType_Args, SCRIPT_TYPE_VOID);
	}
	void Nothing(const CScriptArgs&, NumStrValue&) {}
};

// "grow()" registers the forty commands the first time it is called.
class CGrowCommands : public CScriptClient
{
public:
	CParser* m_pParser = nullptr;
	TPtr<CManyCommands> m_spMany;
	void Register(CParser& _Parser) override
	{
		m_pParser = &_Parser;
		_Parser.RegCommand("grow()", &CGrowCommands::Grow, eCallType_Args, SCRIPT_TYPE_VOID);
	}
	void Grow(const CScriptArgs&, NumStrValue&)
	{
		if (!m_spMany)
		{
			m_spMany = new CManyCommands;
			m_pParser->RegClass(m_spMany);
		}
	}
};

// The command list moves and grows while a loop runs: its condition is still computed
// from the list as it is then.
TEST(ScriptBuiltins, LoopConditionHoldsWhenItsBodyRegistersCommands)
{
	TPtr<CGrowCommands> spGrow = new CGrowCommands; // outlives the host's parser
	CScriptHost Host;
	Host.m_spParser->RegClass(spGrow);
	const int nBefore = Host.m_spParser->GetNumCommands();
	EXPECT_EQ(Host.RunInt("int i = 0; int n = 0; while (i < 6) { if (i == 2) grow(); i = i + 1; n = n + i; } return n * 10 + i;"), 216);
	EXPECT_EQ(Host.m_spParser->GetNumCommands(), nBefore + 40);
	Host.m_spParser->UnRegClass(spGrow->m_spMany);
	Host.m_spParser->UnRegClass(spGrow);
}

TEST(ScriptBuiltins, TryThrowAndRethrow)
{
	const CIntCase lCases[] = {
		{"int n = 0; try { n = 1; } catch { n = 2; } return n;", 1},
		{R"(int n = 0; try { throw "x"; n = 5; } catch { n = n + 2; } return n;)", 2},
		// A bare throw in a catch statement: the statements after it run, then the
		// caught exception leaves the try statement.
		{R"(int n = 0; try { try { throw "x"; } catch { throw; n = n + 1; } } catch { n = n + 10; } return n;)", 11},
		{R"(int n = 0; try { try { throw "x"; } catch { n = n + 1; } } catch { n = n + 10; } return n;)", 1},
		// A try statement inside the catch statement keeps the outer rethrow request.
		{R"(int n = 0; try { try { throw "x"; } catch { throw; try { throw "y"; } catch { n = n + 1; } } } )"
		 "catch { n = n + 10; } return n;",
			11},
		// Run-time errors of the interpreter are caught as well.
		{"int n = 0; int z = 0; try { n = 1 / z; } catch { n = 3; } return n;", 3},
		// A return inside the catch statement leaves the function.
		{R"(try { throw "x"; } catch { return 4; } return 0;)", 4},
	};
	EXPECT_INTS(lCases);

	CScriptHost Host;
	EXPECT_EQ(Host.ErrorOf(R"(throw "boom"; return 0;)"), "boom");
	EXPECT_EQ(Host.ErrorOf(R"(string s = "a"; throw s + 3; return 0;)"), "a3");
	EXPECT_EQ(Host.ErrorOf(R"(try { throw "first"; } catch { throw; } return 0;)"), "first");
	EXPECT_EQ(Host.ErrorOf(R"(try { throw "first"; } catch { throw "second"; } return 0;)"), "second");
	try
	{
		Host.RunInt(R"(throw "boom"; return 0;)");
		ADD_FAILURE() << "no exception";
	}
	catch (CCException& _e)
	{
		// The exception has no source object, so its function text is only the name.
		EXPECT_TRUE(std::string(_e.GetFunction()).ends_with("Script exception")) << _e.GetFunction();
	}
}

TEST(ScriptBuiltins, MathFunctions)
{
	struct
	{
		const char* m_pBody;
		fp64 m_Expected;
	} lCases[] = {
		{"return cos(0);", 1.0},
		{"return sin(0);", 0.0},
		{"return tan(0);", 0.0},
		{"return acos(1);", 0.0},
		{"return asin(1);", std::asin(1.0)},
		{"return atan(1);", std::atan2(1.0, 1.0)},
		{"return cosh(0);", 1.0},
		{"return sinh(1);", std::sinh(1.0)},
		{"return tanh(1);", std::tanh(1.0)},
		{"return exp(1);", std::exp(1.0)},
		{"return abs(-2.5);", 2.5},
		{"return log(1);", 0.0},
		{"return log10(1000);", 3.0},
		{"return floor(3.0);", 3.0},
		{"return ceil(3.0);", 3.0},
		{"return floor(2.7);", 2.0},
		{"return floor(2.0);", 2.0},
		{"return ceil(2.0);", 2.0},
		{"return ceil(1.2);", 2.0},
		{"return floor(-0.2);", -1.0},
		{"return ceil(-0.2);", 0.0},
		{"return floor(5000000000.5);", 5000000000.0},
		{"return mod(7.5, 2);", 1.5},
		{"return mod(-7.5, 2);", -1.5},
		{"return PI;", 3.141592653589793},
		{"return RAND_MAX;", 32767.0},
	};
	CScriptHost Host;
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pBody);
		fp64 Value = Host.RunDouble(Case.m_pBody);
		EXPECT_DOUBLE_EQ(Value, Case.m_Expected);
		EXPECT_EQ(std::signbit(Value), std::signbit(Case.m_Expected));
	}
	EXPECT_EQ(Host.RunString("return ceil(-0.2);"), "0");

	// Out-of-domain arguments give NaN, not an error.
	EXPECT_TRUE(std::isnan(Host.RunDouble("return mod(1, 0);")));
	EXPECT_TRUE(std::isnan(Host.RunDouble("return acos(2);")));
}

TEST(ScriptBuiltins, RandomNumbers)
{
	CScriptHost Host;
	EXPECT_EQ(Host.RunInt("srand(1); return rand();"), 41);
	EXPECT_EQ(Host.RunInt("srand(1); int a = rand(); return rand();"), 18467);
	// The script shares the engine's generator: the next value outside follows on.
	Host.RunInt("srand(1); return rand();");
	EXPECT_EQ(MRTC_Rand(), 18467);
	MRTC_SRand(5);
	EXPECT_EQ(Host.RunInt("return rand();"), (int)((5u * 214013u + 2531011u) >> 16 & 0x7FFF));
}

TEST(ScriptBuiltins, WaitResumesOnTheThirdRefresh)
{
	CScriptHost Host;
	TPtr<CScript> spScript = Host.Compile("void main() { mark(1); wait(3); mark(2); }\n");
	int32 ID = spScript->NewInstance();
	EXPECT_FALSE(spScript->Execute(ID));
	EXPECT_EQ(Host.m_spMark->m_lMarks, std::vector<int>({1}));
	EXPECT_FALSE(spScript->Refresh(ID));
	EXPECT_FALSE(spScript->Refresh(ID));
	EXPECT_EQ(Host.m_spMark->m_lMarks, std::vector<int>({1}));
	EXPECT_TRUE(spScript->Refresh(ID));
	EXPECT_EQ(Host.m_spMark->m_lMarks, std::vector<int>({1, 2}));

	// A wait in a loop body resumes only the rest of that body; the loop is left.
	Host.m_spMark->m_lMarks.clear();
	spScript = Host.Compile("void main() { int i; for (i = 0; i < 3; i++) { wait(1); mark(i); } mark(9); }\n");
	ID = spScript->NewInstance();
	EXPECT_FALSE(spScript->Execute(ID));
	EXPECT_TRUE(spScript->Refresh(ID));
	EXPECT_EQ(Host.m_spMark->m_lMarks, std::vector<int>({0}));
}

TEST(ScriptBuiltins, RegistrationAndUnregistration)
{
	CScriptHost Host;
	EXPECT_FALSE(Host.m_spParser->CheckUniqueness("cos", nullptr));
	EXPECT_FALSE(Host.m_spParser->CheckUniqueness("while", nullptr));
	EXPECT_FALSE(Host.m_spParser->CheckUniqueness("PI", nullptr));
	EXPECT_TRUE(StartsWith(Host.ErrorOf("int cos = 1; return cos;"), "Name 'cos' is already in use."));

	TList_Vector<CStr> lLines;
	Host.m_spParser->GetClassCommands((CReferenceCount*)Host.m_spMath.Get(), lLines);
	bool bFound = false;
	for (int i = 0; i < lLines.Len(); i++)
		bFound |= std::string(lLines[i].Str()) == "cos,\xA7" "ceb8\xA7x200cos(<d_expr>)";
	EXPECT_TRUE(bFound);

	// Without the maths client the functions and constants are gone.
	Host.m_spParser->UnRegClass(Host.m_spMath);
	EXPECT_TRUE(Host.m_spParser->CheckUniqueness("cos", nullptr));
	EXPECT_TRUE(Host.m_spParser->CheckUniqueness("PI", nullptr));
	EXPECT_EQ(Host.RunInt("return 1 < 2;"), 1);
	EXPECT_NE(Host.ErrorOf("return floor(2.5);"), "");
}

// ---------------------------------------------------------------------------------
// Run-time bounds: call depth and a caller's step budget
// ---------------------------------------------------------------------------------
TEST(ScriptBounds, CallsNestOnlySoDeep)
{
	CScriptHost Host;
	auto RunDepth = [&](int _n) {
		TPtr<CScript> spScript = Host.Compile("int down(int n){ if (n > 1) return down(n - 1) + 1; return 1; }\n"
											  "int f(int n){ return down(n); }\n");
		NumStrValue Arg = NumStrValue::FromInt(_n), Result;
		spScript->Execute(spScript->NewInstance(), "f", &Arg, 1, &Result);
		return Result.m_Int;
	};
	// f is run by the caller; SCRIPT_MAX_CALLDEPTH calls of down inside it fit, one more
	// is refused.
	EXPECT_EQ(RunDepth(SCRIPT_MAX_CALLDEPTH), SCRIPT_MAX_CALLDEPTH);
	EXPECT_EQ(MessageOf([&] { RunDepth(SCRIPT_MAX_CALLDEPTH + 1); }), "Script calls nested too deep.");
	EXPECT_EQ(Host.m_spParser->m_CallDepth, 0);
	// Endless recursion, also with the deepest expression a function may hold around
	// each call, ends with the error instead of running out of stack.
	EXPECT_EQ(Host.ErrorOf("return f();"), "Script calls nested too deep.");
	std::string Deep = "int g(){ return " + std::string(500, '(') + "g()" + std::string(500, ')') + "; }\nint f(){ return g(); }\n";
	TPtr<CScript> spDeep = Host.Compile(Deep);
	EXPECT_EQ(MessageOf([&] { spDeep->Execute(spDeep->NewInstance(), "f", nullptr, 0, nullptr); }), "Script calls nested too deep.");
	// The error can be caught like any other, and the depth unwinds.
	TPtr<CScript> spCaught = Host.Compile("int g(){ return g(); }\nint f(){ try { g(); } catch { return 7; } return 1; }\n");
	NumStrValue Result;
	spCaught->Execute(spCaught->NewInstance(), "f", nullptr, 0, &Result);
	EXPECT_EQ(Result.m_Int, 7);
	EXPECT_EQ(Host.m_spParser->m_CallDepth, 0);
}

TEST(ScriptBounds, StepBudgetEndsEndlessLoops)
{
	CScriptHost Host;
	// Without a budget (the default) nothing is counted.
	EXPECT_EQ(Host.m_spParser->GetStepsLeft(), -1);
	EXPECT_EQ(Host.RunInt("int i; for (i = 0; i < 100; i++) { } return i;"), 100);
	EXPECT_EQ(Host.m_spParser->GetStepsLeft(), -1);
	struct
	{
		const char* m_pBody;
	} Loops[] = {{"while (1) { }"}, {"for (;;) { }"}, {"do { } while (1);"}, {"int i; while (1) i++;"}, {"int i = 0; while (i < 1) { }"}};
	for (const auto& Loop : Loops)
	{
		Host.m_spParser->SetStepBudget(1000);
		EXPECT_EQ(Host.ErrorOf(Loop.m_pBody), "Step budget used up.") << Loop.m_pBody;
		EXPECT_EQ(Host.m_spParser->GetStepsLeft(), 0);
	}
	// A script that fits its budget runs to the end and leaves the rest.
	Host.m_spParser->SetStepBudget(1000);
	EXPECT_EQ(Host.RunInt("int i; for (i = 0; i < 10; i++) { } return i;"), 10);
	EXPECT_GT(Host.m_spParser->GetStepsLeft(), 0);
	Host.m_spParser->SetStepBudget(-1);
}

// ---------------------------------------------------------------------------------
// The handlers the interpreter computes itself, run as handlers
// ---------------------------------------------------------------------------------
namespace
{
// Commands of other names that hand their node to the basic client's handlers, so the
// handlers run on real parse trees.
class CForwardCommands : public CScriptClient
{
public:
	CBasicCommands* m_pBasic = nullptr;

	void Register(CParser& _Parser) override
	{
		_Parser.RegCommand("fif (<i_expr>) <stat> [else <stat>]", &CForwardCommands::If, eCallType_Tree, SCRIPT_TYPE_VOID);
		_Parser.RegCommand("fwhile (<i_expr>) <stat>", &CForwardCommands::While, eCallType_Tree, SCRIPT_TYPE_VOID);
		_Parser.RegCommand("both(<i_expr>,<i_expr>)", &CForwardCommands::Both, eCallType_Tree, SCRIPT_TYPE_INT);
		_Parser.RegCommand("either(<i_expr>,<i_expr>)", &CForwardCommands::Either, eCallType_Tree, SCRIPT_TYPE_INT);
	}
	int32 If(CParserNode& _Node, CScript& _Script) { return m_pBasic->IfElse(_Node, _Script); }
	int32 While(CParserNode& _Node, CScript& _Script) { return m_pBasic->While(_Node, _Script); }
	void Both(CParserNode& _Node, CScript& _Script, NumStrValue& _Result) { m_pBasic->And(_Node, _Script, _Result); }
	void Either(CParserNode& _Node, CScript& _Script, NumStrValue& _Result) { m_pBasic->Or(_Node, _Script, _Result); }
};
} // namespace

TEST(ScriptBuiltins, OperatorHandlersGiveTheOperatorsResults)
{
	typedef void (CBasicCommands::*PFN)(const CScriptArgs&, NumStrValue&);
	struct
	{
		PFN m_pfn;
		fp64 m_A, m_B;
		int32 m_Expected;
	} lCases[] = {
		{&CBasicCommands::Equal, 1.5, 1.5, 1}, {&CBasicCommands::Equal, 1.0, 2.0, 0},
		{&CBasicCommands::NotEqual, 1.0, 2.0, 1}, {&CBasicCommands::NotEqual, 2.0, 2.0, 0},
		{&CBasicCommands::LessThan, 1.0, 2.0, 1}, {&CBasicCommands::LessThan, 2.0, 2.0, 0},
		{&CBasicCommands::GreaterThan, 2.5, 2.0, 1}, {&CBasicCommands::GreaterThan, 2.0, 2.0, 0},
		{&CBasicCommands::LessEqual, 2.0, 2.0, 1}, {&CBasicCommands::LessEqual, 2.5, 2.0, 0},
		{&CBasicCommands::GreaterEqual, 2.0, 2.0, 1}, {&CBasicCommands::GreaterEqual, 1.0, 2.0, 0},
		// The integer operators take integer slots: 6 & 3, 6 | 3, !0 and !5.
		{&CBasicCommands::BitwiseAnd, 6, 3, 2}, {&CBasicCommands::BitwiseOr, 6, 3, 7},
		{&CBasicCommands::Not, 0, 0, 1}, {&CBasicCommands::Not, 5, 0, 0},
	};
	TPtr<CBasicCommands> spBasic = new CBasicCommands;
	for (const auto& c : lCases)
	{
		const bool bInt = c.m_pfn == &CBasicCommands::BitwiseAnd || c.m_pfn == &CBasicCommands::BitwiseOr || c.m_pfn == &CBasicCommands::Not;
		CScriptArgs Args;
		Args.Add(bInt ? SCRIPT_TYPE_INT : SCRIPT_TYPE_DOUBLE, bInt ? NumStrValue::FromInt(int32(c.m_A)) : NumStrValue(c.m_A));
		Args.Add(bInt ? SCRIPT_TYPE_INT : SCRIPT_TYPE_DOUBLE, bInt ? NumStrValue::FromInt(int32(c.m_B)) : NumStrValue(c.m_B));
		NumStrValue Result;
		((*spBasic).*c.m_pfn)(Args, Result);
		EXPECT_EQ(Result.m_Int, c.m_Expected) << c.m_A << " " << c.m_B;
	}
	// Texts compare by character code, also when one of them is held in 16 bits.
	const char16_t lWide[] = {u'a', u'\x101', 0};
	ASSERT_FALSE(CStr(lWide).IsAnsi());
	EXPECT_LT(CBasicCommands::CompareTexts(CStr("a\xFF"), CStr(lWide)), 0);
	EXPECT_EQ(CBasicCommands::CompareTexts(CStr(u"ab"), CStr("ab")), 0);
	EXPECT_GT(CBasicCommands::CompareTexts(CStr(u"abc"), CStr("ab")), 0);
}

TEST(ScriptBuiltins, TreeHandlersRunOnTheirNodes)
{
	CScriptHost Host;
	TPtr<CForwardCommands> spForward = new CForwardCommands;
	spForward->m_pBasic = Host.m_spBasic;
	Host.m_spParser->RegClass(spForward);
	const CIntCase lCases[] = {
		{"int n = 0; fif (0) n = 1; else n = 2; return n;", 2},
		{"int n = 0; fif (3) n = 1; else n = 2; return n;", 1},
		{"int n = 5; fif (0) n = 1; return n;", 5},
		{"int i = 0; fwhile (i < 5) { i++; if (i == 3) break; } return i;", 3},
		{"int i = 0; fwhile (i < 5) i++; return i;", 5},
		{"fwhile (1) { return 7; } return 0;", 7},
		// A loop condition that is a logical operator, not a comparison of two leaves.
		{"int i = 0; while (1 && i < 3) i++; return i;", 3},
		{"int n = 0; int r = either(5, n++); return r * 10 + n;", 50},
		{"int n = 0; int r = either(0, n++); return r * 10 + n;", 1},
		{"int n = 0; int r = both(0, n++); return r * 10 + n;", 0},
		{"int n = 0; int r = both(2, 3); return r;", 1},
		// The built-in operators as statements: their values are dropped, the right
		// side of && and || is still only run when the left does not decide.
		{"int n = 0; 1 == 1; 2 != 1; 1 < 2; 1 > 2; 1 <= 2; 1 >= 2; !n; 6 & 3; 6 | 3; return n;", 0},
		{"int n = 0; 0 && n++; 1 || n++; return n;", 0},
		{"int n = 0; 1 && n++; 0 || n++; return n;", 2},
		// A return inside a do loop leaves the function.
		{"int i = 0; do { i++; if (i == 2) return 9; } while (1); return 0;", 9},
	};
	for (const CIntCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pBody);
		int32 Value = 0;
		EXPECT_EQ(MessageOf([&] { Value = Host.RunInt(c.m_pBody); }), "");
		EXPECT_EQ(Value, c.m_Expected);
	}
	Host.m_spParser->UnRegClass(spForward);
}
