// The script language core: registration, compilation, execution and command matching,
// run against a small command client of the test's own (statements, comparisons,
// increments, a few maths and a log command).
#include "Misc/MScript.h"
#include "MMisc.h"
#include "MRTC_ObjectManager.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
class CTestCommands : public CScriptClient
{
public:
	std::vector<std::string> m_lCalls; // handlers called that record themselves
	std::vector<std::string> m_lLog;   // texts of log()
	bool m_bRethrow = false;

	void Register(CParser& _Parser) override
	{
		_Parser.RegCommand("if (<i_expr>) <stat> [else <stat>]", &CTestCommands::If, eCallType_Tree, 0);
		_Parser.RegCommand("while (<i_expr>) <stat>", &CTestCommands::While, eCallType_Tree, 0);
		_Parser.RegCommand("switch(<i_expr>) { *(case<int>:<stat>) [default:<stat>] }", &CTestCommands::Switch, eCallType_Tree, 0);
		_Parser.RegCommand("try <stat> catch <stat>", &CTestCommands::Try, eCallType_Tree, 0);
		_Parser.RegCommand("throw [<str_expr>];", &CTestCommands::Throw, eCallType_Tree, 0);
		_Parser.RegCommand("<d_expr>==<d_expr>", &CTestCommands::Equal, eCallType_Args, SCRIPT_TYPE_INT);
		_Parser.RegCommand("<d_expr>'<'<d_expr>", &CTestCommands::Less, eCallType_Args, SCRIPT_TYPE_INT);
		_Parser.RegCommand("<d_expr>'>'<d_expr>", &CTestCommands::Greater, eCallType_Args, SCRIPT_TYPE_INT);
		_Parser.RegCommand("<i_expr>'&&'<i_expr>", &CTestCommands::And, eCallType_Tree, SCRIPT_TYPE_INT);
		_Parser.RegCommand("<num_var>++", &CTestCommands::PostInc, eCallType_Tree, SCRIPT_TYPE_SAMEASVAR);
		_Parser.RegCommand("++<num_var>", &CTestCommands::PreInc, eCallType_Tree, SCRIPT_TYPE_SAMEASVAR);
		_Parser.RegCommand("<str_expr>==<str_expr>", &CTestCommands::StrEqual, eCallType_Args, SCRIPT_TYPE_INT);
		_Parser.RegCommand("cos(<d_expr>)", &CTestCommands::Cos, eCallType_Args, SCRIPT_TYPE_DOUBLE);
		_Parser.RegCommand("srand(<i_expr>)", &CTestCommands::SRand, eCallType_Args, SCRIPT_TYPE_VOID);
		_Parser.RegCommand("rand()", &CTestCommands::Rand, eCallType_Args, SCRIPT_TYPE_INT);
		_Parser.RegCommand("log(<str_expr>)", &CTestCommands::Log, eCallType_Args, SCRIPT_TYPE_VOID);
		_Parser.RegConstant("TRUE", SCRIPT_TYPE_INT, NumStrValue::FromInt(1));
		_Parser.RegConstant("GREETING", SCRIPT_TYPE_STRING, NumStrValue("hello"));
	}

	int32 If(CParserNode& _Node, CScript& _Script)
	{
		NumStrValue c;
		_Script.Evaluate(_Node.GetChild(0), c);
		if (c.m_Int)
			return _Script.Execute(_Node.GetChild(1));
		return _Script.Execute(_Node.GetChild(2));
	}
	int32 While(CParserNode& _Node, CScript& _Script)
	{
		for (;;)
		{
			NumStrValue c;
			_Script.Evaluate(_Node.GetChild(0), c);
			if (!c.m_Int)
				return 0;
			int32 Code = _Script.Execute(_Node.GetChild(1));
			if (Code == SCRIPT_CODE_BREAK)
				return 0;
			if (Code)
				return Code;
		}
	}
	int32 Switch(CParserNode& _Node, CScript& _Script)
	{
		NumStrValue c;
		_Script.Evaluate(_Node.GetChild(0), c);
		int n = _Node.GetNumChildren();
		for (int i = 1; i + 1 < n; i += 2)
			if (_Node.GetChild(i)->m_Element.GetInt() == c.m_Int)
				return _Script.Execute(_Node.GetChild(i + 1));
		return _Script.Execute(_Node.GetChild(n - 1));
	}
	int32 Try(CParserNode& _Node, CScript& _Script)
	{
		try
		{
			return _Script.Execute(_Node.GetChild(0));
		}
		catch (CCException&)
		{
			m_bRethrow = false;
			int32 Code = _Script.Execute(_Node.GetChild(1));
			if (Code)
				return Code;
			if (m_bRethrow)
				throw;
			return 0;
		}
	}
	int32 Throw(CParserNode& _Node, CScript& _Script)
	{
		if (_Node.GetChild(0))
		{
			NumStrValue Text;
			_Script.Evaluate(_Node.GetChild(0), Text);
			throw CCException(nullptr, "Script exception", MRTC_LOCATION, Text.m_Str.Str(), 0);
		}
		m_bRethrow = true;
		return 0;
	}
	void Equal(const CScriptArgs& _Args, NumStrValue& _Result)
	{
		m_lCalls.push_back("Equal");
		_Result.m_Int = _Args.GetDouble(0) == _Args.GetDouble(1);
	}
	void Less(const CScriptArgs& _Args, NumStrValue& _Result) { _Result.m_Int = _Args.GetDouble(0) < _Args.GetDouble(1); }
	void Greater(const CScriptArgs& _Args, NumStrValue& _Result) { _Result.m_Int = _Args.GetDouble(0) > _Args.GetDouble(1); }
	void And(CParserNode& _Node, CScript& _Script, NumStrValue& _Result)
	{
		NumStrValue l, r;
		_Script.Evaluate(_Node.GetChild(0), l);
		if (!l.m_Int)
			return _Result.SetInt(0);
		_Script.Evaluate(_Node.GetChild(1), r);
		_Result.SetInt(r.m_Int != 0);
	}
	void Step(CParserNode& _Node, CScript& _Script, NumStrValue& _Result, bool _bPost)
	{
		CParserNode& Var = *_Node.GetChild(0);
		NumStrValue Old, New;
		_Script.GetVariable(Var, Old);
		New = Old;
		switch (Var.m_Element.GetVarType())
		{
		case SCRIPT_TYPE_INT: New.m_Int++; break;
		case SCRIPT_TYPE_FLOAT: New.m_Float += 1.0f; break;
		default: New.m_Double += 1.0; break;
		}
		_Script.SetVariable(Var, New);
		_Result = _bPost ? Old : New;
	}
	void PostInc(CParserNode& _Node, CScript& _Script, NumStrValue& _Result)
	{
		m_lCalls.push_back("PostInc");
		Step(_Node, _Script, _Result, true);
	}
	void PreInc(CParserNode& _Node, CScript& _Script, NumStrValue& _Result)
	{
		m_lCalls.push_back("PreInc");
		Step(_Node, _Script, _Result, false);
	}
	void StrEqual(const CScriptArgs& _Args, NumStrValue& _Result)
	{
		m_lCalls.push_back("StrEqual");
		_Result.m_Int = _Args.GetStr(0) == _Args.GetStr(1);
	}
	void Cos(const CScriptArgs& _Args, NumStrValue& _Result) { _Result.m_Double = cos(_Args.GetDouble(0)); }
	void SRand(const CScriptArgs& _Args, NumStrValue&) { MRTC_SRand(uint32(_Args.GetInt(0))); }
	void Rand(const CScriptArgs&, NumStrValue& _Result) { _Result.m_Int = MRTC_Rand(); }
	void Log(const CScriptArgs& _Args, NumStrValue&) { m_lLog.push_back(_Args.GetStr(0).Str()); }
};

// A client whose registration fails half way.
class CFailingClient : public CScriptClient
{
public:
	void Register(CParser& _Parser) override
	{
		_Parser.RegCommand("halfway(<d_expr>)", &CFailingClient::Noop, eCallType_Args, 0);
		_Parser.RegConstant("HALFWAY", SCRIPT_TYPE_INT, NumStrValue::FromInt(3));
		throw CCException(this, "Register", MRTC_LOCATION, "Registration failed.", 0);
	}
	void Noop(const CScriptArgs&, NumStrValue&) {}
};

// A second small client, to see indices move when the first one goes.
class CExtraCommands : public CScriptClient
{
public:
	void Register(CParser& _Parser) override
	{
		_Parser.RegCommand("twice(<i_expr>)", &CExtraCommands::Twice, eCallType_Args, SCRIPT_TYPE_INT);
		_Parser.RegConstant("SEVEN", SCRIPT_TYPE_INT, NumStrValue::FromInt(7));
	}
	void Twice(const CScriptArgs& _Args, NumStrValue& _Result) { _Result.m_Int = 2 * _Args.GetInt(0); }
};

class ScriptCore : public ::testing::Test
{
protected:
	TPtr<CParser> m_spParser;
	TPtr<CTestCommands> m_spCommands;

	void SetUp() override
	{
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CParser");
		m_spParser = dynamic_cast<CParser*>(spObj.Get());
		ASSERT_TRUE(m_spParser);
		m_spCommands = new CTestCommands;
		m_spParser->RegClass(m_spCommands);
	}
	void TearDown() override
	{
		if (m_spParser && m_spCommands)
			m_spParser->UnRegClass(m_spCommands);
	}

	TPtr<CScript> Compile(const std::string& _Text) { return m_spParser->BuildScript(_Text.data(), int(_Text.size())); }
	// Compiles the text and runs its function f on a new instance; the result as text.
	std::string Run(const std::string& _Text)
	{
		TPtr<CScript> spScript = Compile(_Text);
		int32 ID = spScript->NewInstance();
		NumStrValue Result;
		EXPECT_TRUE(spScript->Execute(ID, "f", nullptr, 0, &Result));
		return Result.GetString().Str();
	}
	std::string CompileError(const std::string& _Text)
	{
		return NTestSupport::MessageOf([&] { Compile(_Text); });
	}
};
} // namespace

TEST_F(ScriptCore, EvaluatesExpressionTable)
{
	struct SCase
	{
		const char* m_pText;
		const char* m_pResult;
	};
	const SCase lCases[] = {
		{"int f(){ return 8/4/2; }", "4"},
		{"int f(){ return 8 - 4 - 2; }", "2"},
		{"int f(){ return 2*3/4; }", "0"},
		{"int f(){ return -7 / 2; }", "-3"},
		{"double f(){ return 7 / 2.0; }", "3.500000"},
		{"double f(){ return -0.25 + 1.10; }", "0.850000"},
		{R"(string f(){ return "a/* x */c" + 3; })", "ac3"},
		{R"(string f(){ return "a/* x/y * */c/**/d"; })", "acd"},
		{"string f(){ return GREETING; }", "hello"},
		// Numbers added for their text are summed field by field first.
		{"string f(){ float a = 0.25; return a + a; }", "0.500000"},
		{"string f(){ return 1.5 + 2.25; }", "3.750000"},
		// Infix commands share one level and group to the right.
		{"int f(){ int x = 1; int y = 5; return x < 3 && y > 2; }", "0"},
		{"int f(){ int x = 1; int y = 5; return (x < 3) && (y > 2); }", "1"},
		{"int f(){ return defined(cos); }", "1"},
		{"int f(){ return defined( cos ); }", "0"},
		{"int f(){ srand(1); return rand(); }", "41"},
		{"int f(){ int x = 5; int a = x++; return a*10 + x; }", "56"},
		{"int f(){ int x = 5; int a = ++x; return a*10 + x; }", "66"},
		{"int f(){\n\n return _LINE_; }", "3"},
		// switch: a break in a case ends the enclosing while.
		{"int f(){ int i = 0; int n = 0; while (i < 10) { i = i + 1; switch(i) { case 3: break; default: n = n + 1; } } return n*100 + i; }",
		 "203"},
		// A bare throw in a catch lets the statements after it run, then rethrows.
		{R"(int f(){ int n = 0; try { try { throw "x"; } catch { n = 1; throw; n = n + 10; } } catch { n = n + 100; } return n; })", "111"},
		{"int g(int a){ return a * 2; } int f(){ return g(4) + 1; }", "9"},
		{"int f(){ int x = 2147483646; return x * 4 + 2147483646; }", "2147483638"},
		// Literals: digits end at "^" and at blanks; a point may lead; every digit
		// after the point counts; the smallest integer is -2147483647.
		{"int f(){ return 2^3; }", "8"},
		{"int f(){ return/**/3 + /* c */4; }", "7"},
		{"double f(){ return .5 + 1.05; }", "1.550000"},
		{"double f(){ return -.5; }", "-0.500000"},
		{"double f(){ return -0.5 * 3; }", "-1.500000"},
		{"int f(){ return -2147483647; }", "-2147483647"},
		// Names start with any letter, "_" or a backquote.
		{"int f(){ int Zap_Az9 = 2; int `q = 3; int _z = 4; return Zap_Az9 * `q + _z; }", "10"},
	};
	for (const SCase& c : lCases)
		EXPECT_EQ(Run(c.m_pText), c.m_pResult) << c.m_pText;
}

TEST_F(ScriptCore, ChoosesOverloadsByOperand)
{
	struct SCase
	{
		const char* m_pText;
		const char* m_pResult;
		const char* m_pCall;
	};
	const SCase lCases[] = {
		{"int f(){ return 1 == 2; }", "0", "Equal"},
		{R"(int f(){ return "ab" == "ab"; })", "1", "StrEqual"},
		// The numeric form fails on its right slot; the string form is taken whole.
		{R"(int f(){ return 1 == "1"; })", "1", "StrEqual"},
		{"int f(){ int x = 1; x++; return x; }", "2", "PostInc"},
		{"int f(){ int x = 1; ++x; return x; }", "2", "PreInc"},
	};
	for (const SCase& c : lCases)
	{
		m_spCommands->m_lCalls.clear();
		EXPECT_EQ(Run(c.m_pText), c.m_pResult) << c.m_pText;
		ASSERT_EQ(m_spCommands->m_lCalls.size(), 1u) << c.m_pText;
		EXPECT_EQ(m_spCommands->m_lCalls[0], c.m_pCall) << c.m_pText;
	}
}

TEST_F(ScriptCore, ReportsCompileErrorsWithLines)
{
	struct SCase
	{
		const char* m_pText;
		const char* m_pMessage;
	};
	std::string LongName(300, 'a');
	std::string LongString = "void main(){\n log(\"" + std::string(300, 'x') + R"("); })";
	const SCase lCases[] = {
		{"int f(){ return 2147483647; }", "Integer too big. (line 1)"},
		{"int f(){ return -2147483648; }", "Integer too small. (line 1)"},
		{"void main()\n{\n int x = 5a;\n}", "Syntax error in script. (line 3)"},
		{"void main(){\n int cos = 1; }", "Name 'cos' is already in use. (line 2)"},
		{"void main(){ int a;\n int a; }", "Name 'a' is already in use. (line 2)"},
		{"int main(){ }", "Main function may only return void. (line 1)"},
		{"void main(int a){ }", "Main function may not have any parameters. (line 1)"},
		{"void main(){ g(); } void g(){ }", "Bad expression 'g'. (line 1)"},
		{"void main(){ ; }", "Bad expression ''. (line 1)"},
		// The blanks before the error, spaces as well as line feeds, belong to no line.
		{"void main(){ int x = 1;\n ; }", "Bad expression ''. (line 1)"},
		{"void main(){ int x = 1;\n\t\n  ; }", "Bad expression ''. (line 1)"},
		{"void main(){ int x; x = !x; }", "Expected a ';'. (line 1)"},
		{"void main(){ int x = 1; } /* c */", "Unexpected end of script."},
		{"void main(){ int x = 1; } /*", "Unexpected end of script."},
		{"void main(){ int x = 1; } // c", "Unexpected end of script."},
		{"void main(){ TRUE = 2; }", "Can't change the value of a constant. (line 1)"},
		{R"(void main(){ int x = "a"; })", "Can't use strings in numerical expressions. (line 1)"},
		{R"(void main(){ int x = cos("a"); })", "Can't use strings in numerical expressions. (line 1)"},
		{R"(void main(){ int x = log("a"); })", "Can't use void-returning commands in expressions. (line 1)"},
		{R"(void main(){ log("\q"); })", "Expected a special character after '\\'. (line 1)"},
		{"void main(){ int x = 12345678901234567; }", "Too many digits. (line 1)"},
		// At most 16 characters, the sign counted.
		{"void main(){ int x = 1234567890123456; }", "Integer too big. (line 1)"},
		{"void main(){ int x = -123456789012345; }", "Integer too small. (line 1)"},
		{"void main(){ int x = -1234567890123456; }", "Too many digits. (line 1)"},
		{"void main(){ double x = 1.; }", "Syntax error in script. (line 1)"},
		{"void main(){ int x = 1; if (x) x = 2; else_x = 3; }", "Bad use of the 'if' command. (line 1)"},
		{"void main(){ dynamic x }", "A 'dynamic' keyword must be followed by a '{'. (line 1)"},
		// Words and string literals beyond the 255-byte buffers are refused.
		{nullptr, "Word too long. (line 1)"},
		{nullptr, "String literal too long. (line 2)"},
	};
	int iLong = 0;
	for (const SCase& c : lCases)
	{
		std::string Text = c.m_pText ? c.m_pText : (iLong++ == 0 ? "void main(){ int " + LongName + "; }" : LongString);
		EXPECT_EQ(CompileError(Text), c.m_pMessage) << Text.substr(0, 80);
	}
	// A failed compilation leaves no variable or function behind.
	EXPECT_TRUE(m_spParser->CheckUniqueness("a", nullptr));
	EXPECT_TRUE(m_spParser->CheckUniqueness("main", nullptr));
	EXPECT_EQ(Run("int f(){ int a = 3; return a; }"), "3");
}

TEST_F(ScriptCore, EveryTruncationCompilesOrFailsCleanly)
{
	const std::string Text = R"(int g(int a, string s){ return a + 1; }
void main(){ int i = 0; string t = "q\""; while (i < 3) { i = g(i, t); }
 switch(i) { case 1: log(t); default: ; } try { throw; } catch { } /* end */ }
)";
	for (size_t n = 0; n <= Text.size(); n++)
	{
		// Only CCException may leave the compiler.
		std::string Part = Text.substr(0, n);
		try
		{
			m_spParser->BuildScript(Part.data(), int(Part.size()));
		}
		catch (CCException&)
		{
		}
		EXPECT_TRUE(m_spParser->CheckUniqueness("i", nullptr)) << n;
		EXPECT_TRUE(m_spParser->CheckUniqueness("g", nullptr)) << n;
	}
}

TEST_F(ScriptCore, WaitResumesOnTheRightRefresh)
{
	TPtr<CScript> spScript = Compile(R"(void main(){ wait(3); log("done"); })");
	int32 ID = spScript->NewInstance();
	EXPECT_FALSE(spScript->Execute(ID));
	EXPECT_FALSE(spScript->Refresh(ID));
	EXPECT_FALSE(spScript->Refresh(ID));
	EXPECT_TRUE(m_spCommands->m_lLog.empty());
	EXPECT_TRUE(spScript->Refresh(ID));
	ASSERT_EQ(m_spCommands->m_lLog.size(), 1u);
	EXPECT_EQ(m_spCommands->m_lLog[0], "done");
	EXPECT_FALSE(spScript->Refresh(ID)); // no longer waiting

	// A wait as the last statement still waits, then finishes without running more.
	TPtr<CScript> spLast = Compile(R"(void main(){ log("a"); wait(2); })");
	ID = spLast->NewInstance();
	EXPECT_FALSE(spLast->Execute(ID));
	EXPECT_FALSE(spLast->Refresh(ID));
	EXPECT_TRUE(spLast->Refresh(ID));
	EXPECT_EQ(m_spCommands->m_lLog.size(), 2u);

	// A wait in a called function only ends that function; wait(0) is nothing.
	TPtr<CScript> spCall = Compile(R"(void g(){ wait(5); log("never"); } void main(){ g(); wait(0); log("b"); })");
	ID = spCall->NewInstance();
	EXPECT_TRUE(spCall->Execute(ID));
	EXPECT_EQ(m_spCommands->m_lLog.back(), "b");

	// An if whose first branch is a bare wait runs the else branch when it ends.
	TPtr<CScript> spIf = Compile(R"(void main(){ if (1) wait(1); else log("else"); log("after"); })");
	ID = spIf->NewInstance();
	EXPECT_FALSE(spIf->Execute(ID));
	EXPECT_TRUE(spIf->Refresh(ID));
	EXPECT_EQ(m_spCommands->m_lLog.back(), "else");
}

TEST_F(ScriptCore, RunTimeFaults)
{
	TPtr<CScript> spScript = Compile("int div(int a){ return 7 / a; } int f(){ int x; x = x + 1; return x; }");
	int32 ID = spScript->NewInstance();
	NumStrValue Arg = NumStrValue::FromInt(0), Result;
	EXPECT_EQ(NTestSupport::MessageOf([&] { spScript->Execute(ID, "div", &Arg, 1, &Result); }), "Division by zero.");
	// New slots start at zero, also on a second run of the same instance.
	for (int i = 0; i < 2; i++)
	{
		EXPECT_TRUE(spScript->Execute(ID, "f", nullptr, 0, &Result));
		EXPECT_EQ(Result.m_Int, 1);
	}
	EXPECT_EQ(NTestSupport::MessageOf([&] { spScript->Execute(ID, "nope", nullptr, 0, nullptr); }), "Undefined command: nope");
	EXPECT_EQ(NTestSupport::MessageOf([&] { spScript->Execute(ID); }), "No main function found in script.");
	EXPECT_EQ(NTestSupport::MessageOf([&] { spScript->Execute(99); }), "Invalid instance.");
	EXPECT_EQ(NTestSupport::MessageOf([&] { spScript->RemoveInstance(99); }), "Invalid script instance.");
	NumStrValue lTwo[2] = {NumStrValue::FromInt(1), NumStrValue::FromInt(2)};
	EXPECT_EQ(NTestSupport::MessageOf([&] { spScript->Execute(ID, "div", lTwo, 2, nullptr); }),
			  "Too many integer arguments. (div, ArgInt 1, ArgFp 0, ArgDbl 0, ArgStr 0)");
	// A throw that no try catches leaves with its text.
	TPtr<CScript> spThrow = Compile(R"(void main(){ throw "boom"; })");
	EXPECT_EQ(NTestSupport::MessageOf([&] { spThrow->Execute(spThrow->NewInstance()); }), "boom");
}

TEST_F(ScriptCore, DynamicBlockSeesCallerVariables)
{
	TPtr<CScript> spScript = Compile("int g(){ return 5; } int f(){ int x = 2; dynamic { x = x + g(); } return x; }");
	NumStrValue Result;
	EXPECT_TRUE(spScript->Execute(spScript->NewInstance(), "f", nullptr, 0, &Result));
	EXPECT_EQ(Result.m_Int, 7);
	TPtr<CScript> spBad = Compile("void main(){ dynamic { nothing_here; } }");
	EXPECT_EQ(NTestSupport::MessageOf([&] { spBad->Execute(spBad->NewInstance()); }), "Error while processing dynamic script.");
	EXPECT_TRUE(m_spParser->CheckUniqueness("x", nullptr));
}

TEST_F(ScriptCore, RegistrationBracketsAndRefusals)
{
	EXPECT_FALSE(m_spParser->CheckUniqueness("cos", nullptr));
	EXPECT_FALSE(m_spParser->CheckUniqueness("return", nullptr));

	// A failing Register takes back what it added and leaves no bracket open.
	TPtr<CFailingClient> spFail = new CFailingClient;
	int nCommands = m_spParser->GetNumCommands();
	EXPECT_EQ(NTestSupport::MessageOf([&] { m_spParser->RegClass(spFail); }), "Registration failed.");
	EXPECT_FALSE(m_spParser->IsRegistering());
	EXPECT_EQ(m_spParser->GetNumCommands(), nCommands);
	EXPECT_TRUE(m_spParser->CheckUniqueness("halfway", nullptr));
	EXPECT_TRUE(m_spParser->CheckUniqueness("HALFWAY", nullptr));
	EXPECT_EQ(NTestSupport::MessageOf([&] { m_spParser->UnRegClass(spFail); }), "Can't unregister a class that's not registered. (CScriptClient)");

	TPtr<CReferenceCount> spPlain = new CReferenceCount;
	EXPECT_EQ(NTestSupport::MessageOf([&] { m_spParser->RegClass(spPlain); }), "Object is not class of CScriptClient. (CReferenceCount)");
	EXPECT_EQ(NTestSupport::MessageOf([&] { m_spParser->EndRegisterClass(); }), "Register not begun.");
	EXPECT_EQ(NTestSupport::MessageOf([&] { m_spParser->RegConstant("X", SCRIPT_TYPE_INT, NumStrValue()); }), "Register not begun.");
	m_spParser->BeginRegisterClass(spPlain);
	EXPECT_EQ(NTestSupport::MessageOf([&] { m_spParser->BeginRegisterClass(spPlain); }), "Register already begun.");
	EXPECT_EQ(NTestSupport::MessageOf([&] { m_spParser->RegConstant("X", 3, NumStrValue()); }), "Invalid constant type. (3)");
	EXPECT_EQ(NTestSupport::MessageOf([&] { m_spParser->RegCommand("bad(<d_expr>)", &CTestCommands::Cos, eCallType_Tree, 0); }),
			  "The handler does not fit the call type.");
	m_spParser->EndRegisterClass();
	m_spParser->UnRegClass(spPlain);
}

TEST_F(ScriptCore, ListsAndUnregistersClasses)
{
	TList_Vector<CStr> lLines;
	m_spParser->GetCommands(lLines);
	bool bCos = false, bReturn = false;
	for (int i = 0; i < lLines.Len(); i++)
	{
		bCos |= lLines[i] == "cos,\xA7" "ceb8\xA7" "x200cos(<d_expr>)";
		bReturn |= CStr(lLines[i]).Find("return") >= 0;
	}
	EXPECT_TRUE(bCos);
	EXPECT_FALSE(bReturn); // reserved words belong to no class
	EXPECT_EQ(lLines.Len(), 16);

	// Removing the first client moves the second one's entries down; a fresh
	// compilation calls the right handlers.
	TPtr<CExtraCommands> spExtra = new CExtraCommands;
	m_spParser->RegClass(spExtra);
	m_spParser->UnRegClass(m_spCommands);
	m_spCommands = nullptr;
	EXPECT_TRUE(m_spParser->CheckUniqueness("cos", nullptr));
	EXPECT_TRUE(m_spParser->CheckUniqueness("TRUE", nullptr));
	EXPECT_EQ(Run("int f(){ return twice(SEVEN); }"), "14");
	TList_Vector<CStr> lExtra;
	m_spParser->GetClassCommands(spExtra.Get(), lExtra);
	ASSERT_EQ(lExtra.Len(), 1);
	EXPECT_EQ(m_spParser->GetClass(0).m_First[ClassEntry::RANGE_COMMAND], 5);
	m_spParser->UnRegClass(spExtra);
}

TEST_F(ScriptCore, NestingIsBoundedAtTheParser)
{
	auto Parens = [](int _n) { return "int f(){\n return " + std::string(size_t(_n), '(') + "1" + std::string(size_t(_n), ')') + "; }"; };
	// The deepest parentheses that compile: the function body, the return statement,
	// its expression and the returned sum take four of the 512 levels.
	const int nMost = 508;
	EXPECT_EQ(Run(Parens(nMost)), "1");
	EXPECT_EQ(CompileError(Parens(nMost + 1)), "Expression nested too deep. (line 2)");
	// About 40 KB of parentheses, nested blocks, a long right-chained sum and chained
	// assignments: each is refused instead of overflowing the stack.
	const size_t nDeep = 20000;
	EXPECT_EQ(CompileError(Parens(int(nDeep))), "Expression nested too deep. (line 2)");
	EXPECT_EQ(CompileError("void main()" + std::string(nDeep, '{') + std::string(nDeep, '}')), "Expression nested too deep. (line 1)");
	std::string Sum = "int f(){ return 1";
	for (size_t i = 0; i < nDeep; i++)
		Sum += " + 1";
	EXPECT_EQ(CompileError(Sum + "; }"), "Expression nested too deep. (line 1)");
	std::string Chain = "void main(){ int x; x";
	for (size_t i = 0; i < nDeep; i++)
		Chain += " = x";
	EXPECT_EQ(CompileError(Chain + "; }"), "Expression nested too deep. (line 1)");
	// A compilation refused for depth leaves the parser usable.
	EXPECT_EQ(Run("int f(){ return (2 + 3) * 4; }"), "20");
}

TEST_F(ScriptCore, ChainsOfOneOperatorAreBoundedByTheirDepth)
{
	// Chains of 600 terms of each operator nest no parser call per term: they compile
	// and run. Subtraction chains to the left, the others to the right.
	auto Chain = [](const char* _pFirst, const char* _pOp, const char* _pTerm, size_t _n) {
		std::string Text = std::string("int f(){ return ") + _pFirst;
		for (size_t i = 1; i < _n; i++)
			Text += std::string(" ") + _pOp + " " + _pTerm;
		return Text + "; }";
	};
	EXPECT_EQ(Run(Chain("1", "+", "1", 600)), "600");
	EXPECT_EQ(Run(Chain("600", "-", "1", 600)), "1");
	EXPECT_EQ(Run(Chain("1", "*", "1", 600)), "1");
	EXPECT_EQ(Run(Chain("1", "/", "1", 600)), "1");
	EXPECT_EQ(Run(Chain("1", "^", "1", 600)), "1");
	EXPECT_EQ(Run("int f(){ return 10 - 2 - 3 + 8 / 4 / 2; }"), "9"); // (10 - 2) - 3 + 8 / (4 / 2)

	// 32,000 terms (64 KB) of each form would run 32,000 calls deep: each is refused
	// at compilation, parenthesised or not, of numbers or of strings.
	const size_t nLong = 32000;
	std::string Parenthesised = Chain("(1", "-", "1", nLong);
	Parenthesised.insert(Parenthesised.size() - 3, ")");
	for (const std::string& Text : {Chain("1", "-", "1", nLong), Chain("1", "+", "1", nLong), Chain("1", "*", "1", nLong),
			 Parenthesised, "void main(){ string t = " + Chain("\"a\"", "-", "\"a\"", nLong).substr(16)})
		EXPECT_EQ(CompileError(Text), "Expression nested too deep. (line 1)") << Text.substr(0, 40);
	EXPECT_EQ(Run("int f(){ return 2 - 1; }"), "1");
}

// ---------------------------------------------------------------------------------
// Slot kinds, run-time access of handlers to their script, and misuse of both
// ---------------------------------------------------------------------------------
namespace
{
// Commands of every slot kind the first client does not use, and handlers that reach
// into the running script (instances, variable arrays, the parser's tables).
class CProbeCommands : public CScriptClient
{
public:
	std::vector<std::string> m_lSaid;
	TPtr<CExtraCommands> m_spLate; // registered by regnow() while a script runs

	void Register(CParser& _Parser) override
	{
		_Parser.RegCommand("pick(<var>)", &CProbeCommands::Pick, eCallType_Tree, SCRIPT_TYPE_STRING);
		_Parser.RegCommand("setstr(<str_var>,<str_expr>)", &CProbeCommands::SetStr, eCallType_Tree, 0);
		_Parser.RegCommand("say <str>", &CProbeCommands::Say, eCallType_Tree, 0);
		_Parser.RegCommand("times(<uint>)", &CProbeCommands::Pick, eCallType_Tree, SCRIPT_TYPE_STRING);
		_Parser.RegCommand("fl(<float>)", &CProbeCommands::Pick, eCallType_Tree, SCRIPT_TYPE_STRING);
		_Parser.RegCommand("dbl(<double>)", &CProbeCommands::Pick, eCallType_Tree, SCRIPT_TYPE_STRING);
		_Parser.RegCommand("whole(<int>)", &CProbeCommands::Pick, eCallType_Tree, SCRIPT_TYPE_STRING);
		// Postfix forms, one per kind of first slot.
		_Parser.RegCommand("<var>'?" "?'", &CProbeCommands::Pick, eCallType_Tree, SCRIPT_TYPE_STRING);
		_Parser.RegCommand("<str>'$$'", &CProbeCommands::Pick, eCallType_Tree, SCRIPT_TYPE_STRING);
		_Parser.RegCommand("<int> '##'", &CProbeCommands::Pick, eCallType_Tree, SCRIPT_TYPE_STRING);
		_Parser.RegCommand("<double>'%%' ", &CProbeCommands::Pick, eCallType_Tree, SCRIPT_TYPE_STRING);
		_Parser.RegCommand("<float>'&%'", &CProbeCommands::Pick, eCallType_Tree, SCRIPT_TYPE_STRING);
		_Parser.RegCommand("<str_var>'@@'", &CProbeCommands::Pick, eCallType_Tree, SCRIPT_TYPE_STRING);
		_Parser.RegCommand("<expr>'~~'", &CProbeCommands::Pick, eCallType_Tree, SCRIPT_TYPE_STRING);
		// Literal words in quotes, and a repeated group with parentheses in its body.
		_Parser.RegCommand("lit 'ab cd'", &CProbeCommands::Say, eCallType_Tree, 0);
		_Parser.RegCommand("lst *(+(<i_expr>))", &CProbeCommands::Sum, eCallType_Args, SCRIPT_TYPE_INT);
		_Parser.RegCommand("sum(<i_expr> *(,<i_expr>))", &CProbeCommands::Sum, eCallType_Args, SCRIPT_TYPE_INT);
		_Parser.RegCommand("bare<i_expr>", &CProbeCommands::Sum, eCallType_Args, SCRIPT_TYPE_INT);
		_Parser.RegCommand("idx'['<i_expr>']'", &CProbeCommands::Sum, eCallType_Args, SCRIPT_TYPE_INT);
		// An argument call whose slots are not typed expressions cannot be run.
		_Parser.RegCommand("argvar(<var>)", &CProbeCommands::Sum, eCallType_Args, SCRIPT_TYPE_INT);
		_Parser.RegCommand("argopt([<i_expr>])", &CProbeCommands::Sum, eCallType_Args, SCRIPT_TYPE_INT);
		// Two overloads whose argument declares a variable: the second one is
		// tried after the first failed on its last word.
		_Parser.RegCommand("decl(<expr>) first", &CProbeCommands::Say, eCallType_Tree, 0);
		_Parser.RegCommand("decl(<expr>) second", &CProbeCommands::Say, eCallType_Tree, 0);
		_Parser.RegCommand("half(<f_expr>)", &CProbeCommands::Half, eCallType_Args, SCRIPT_TYPE_FLOAT);
		_Parser.RegCommand("freetemps()", &CProbeCommands::FreeTemps, eCallType_Tree, 0);
		_Parser.RegCommand("drop(<i_expr>)", &CProbeCommands::Drop, eCallType_Tree, 0);
		_Parser.RegCommand("regnow()", &CProbeCommands::RegNow, eCallType_Tree, SCRIPT_TYPE_INT);
		_Parser.RegCommand("calling()", &CProbeCommands::Calling, eCallType_Tree, SCRIPT_TYPE_INT);
		_Parser.RegCommand("slot(<var>)", &CProbeCommands::Slot, eCallType_Tree, SCRIPT_TYPE_INT);
		_Parser.RegCommand("varref(<i_expr>,<i_expr>)", &CProbeCommands::VarRef, eCallType_Tree, SCRIPT_TYPE_STRING);
		_Parser.RegCommand("setref(<i_expr>,<i_expr>,<d_expr>)", &CProbeCommands::SetRef, eCallType_Tree, 0);
		_Parser.RegCommand("evalnull()", &CProbeCommands::EvalNull, eCallType_Tree, SCRIPT_TYPE_INT);
		_Parser.RegCommand("evalstat <stat>", &CProbeCommands::EvalStat, eCallType_Tree, 0);
		_Parser.RegCommand("runin(<i_expr>,<str_expr>)", &CProbeCommands::RunIn, eCallType_Tree, SCRIPT_TYPE_INT);
		_Parser.RegCommand("callerref(<var>)", &CProbeCommands::CallerRef, eCallType_Tree, SCRIPT_TYPE_STRING);
		_Parser.RegCommand("loose(<int>)", &CProbeCommands::Loose, eCallType_Tree, SCRIPT_TYPE_STRING);
		// One handler that fills every field, under each result type.
		_Parser.RegCommand("fint()", &CProbeCommands::Fields, eCallType_Args, SCRIPT_TYPE_INT);
		_Parser.RegCommand("ffloat()", &CProbeCommands::Fields, eCallType_Args, SCRIPT_TYPE_FLOAT);
		_Parser.RegCommand("fdouble()", &CProbeCommands::Fields, eCallType_Args, SCRIPT_TYPE_DOUBLE);
		_Parser.RegCommand("fstr()", &CProbeCommands::Fields, eCallType_Args, SCRIPT_TYPE_STRING);
		_Parser.RegConstant("HALF", SCRIPT_TYPE_FLOAT, NumStrValue::FromFloat(0.5f));
	}

	// The first child's value as text (the result type is string).
	void Pick(CParserNode& _Node, CScript& _Script, NumStrValue& _Result)
	{
		NumStrValue v;
		_Script.Evaluate(_Node.GetChild(0), v);
		_Result.SetStr(v.GetString());
	}
	int32 SetStr(CParserNode& _Node, CScript& _Script)
	{
		NumStrValue v;
		_Script.Evaluate(_Node.GetChild(1), v);
		_Script.SetVariable(*_Node.GetChild(0), v);
		return 0;
	}
	int32 Say(CParserNode& _Node, CScript& _Script)
	{
		NumStrValue v;
		if (_Node.GetNumChildren() == 0 || !_Node.GetChild(0))
			m_lSaid.push_back("(none)");
		else
		{
			_Script.Evaluate(_Node.GetChild(0), v);
			m_lSaid.push_back(v.GetString().Str());
		}
		return 0;
	}
	void Sum(const CScriptArgs& _Args, NumStrValue& _Result)
	{
		for (int i = 0; i < _Args.Len(); i++)
			_Result.m_Int += _Args.GetInt(i);
	}
	void Fields(const CScriptArgs&, NumStrValue& _Result)
	{
		_Result.m_Int = 2;
		_Result.m_Float = 0.25f;
		_Result.m_Double = 0.5;
		_Result.m_Str = "s";
	}
	void Half(const CScriptArgs& _Args, NumStrValue& _Result) { _Result.m_Float = _Args.GetFloat(0) / 2.0f; }
	// 1 inside a dynamic block's script, else 0.
	void Calling(CParserNode&, CScript& _Script, NumStrValue& _Result) { _Result.SetInt(_Script.GetCallingScript() ? 1 : 0); }
	// The index of the variable given, within its type.
	void Slot(CParserNode& _Node, CScript&, NumStrValue& _Result) { _Result.SetInt(_Node.GetChild(0)->m_Element.GetVarIndex()); }
	// A variable reference made by hand: the type code in the low byte, the index in
	// the running frame above it.
	static uint32 MakeRef(CScript& _Script, CParserNode& _Node)
	{
		return uint32(_Script.EvaluateInt(_Node.GetChild(0))) | (uint32(_Script.EvaluateInt(_Node.GetChild(1))) << 8);
	}
	void VarRef(CParserNode& _Node, CScript& _Script, NumStrValue& _Result)
	{
		NumStrValue v;
		_Script.GetValue(MakeRef(_Script, _Node), v);
		_Result.SetStr(v.GetString());
	}
	int32 SetRef(CParserNode& _Node, CScript& _Script)
	{
		NumStrValue v;
		_Script.Evaluate(_Node.GetChild(2), v);
		_Script.SetValue(MakeRef(_Script, _Node), v);
		return 0;
	}
	// Values asked of no node, and of a statement.
	void EvalNull(CParserNode&, CScript& _Script, NumStrValue& _Result) { _Result.SetInt(_Script.EvaluateInt(nullptr)); }
	int32 EvalStat(CParserNode& _Node, CScript& _Script)
	{
		NumStrValue v;
		_Script.Evaluate(_Node.GetChild(0), v);
		return 0;
	}
	// Runs the running script's function named on the instance given; its result.
	void RunIn(CParserNode& _Node, CScript& _Script, NumStrValue& _Result)
	{
		NumStrValue Name, r;
		_Script.Evaluate(_Node.GetChild(1), Name);
		_Script.Execute(_Script.EvaluateInt(_Node.GetChild(0)), Name.m_Str.Str(), nullptr, 0, &r);
		_Result.SetInt(r.m_Int);
	}
	// The variable given, marked as one of the calling script's: the messages of reading
	// and of writing it.
	void CallerRef(CParserNode& _Node, CScript& _Script, NumStrValue& _Result)
	{
		CParserNode Marked;
		Marked.m_Element = _Node.GetChild(0)->m_Element;
		Marked.m_Element.m_Kind |= PN_FLAG_CALLINGSCRIPT;
		NumStrValue v = NumStrValue::FromInt(1);
		std::string Read = NTestSupport::MessageOf([&] { _Script.GetVariable(Marked, v); });
		std::string Write = NTestSupport::MessageOf([&] { _Script.SetVariable(Marked, v); });
		_Result.SetStr((Read + "|" + Write).c_str());
	}
	// The message of running a node made by hand, outside any tree and without
	// children: executed, 0 a wait, 1 an assignment to the first integer variable and 2
	// one to the first string variable; evaluated, 3 a string literal without its text,
	// 4 a conversion to text, 5 a conversion to integer of a null child and 6 a
	// difference.
	void Loose(CParserNode& _Node, CScript& _Script, NumStrValue& _Result)
	{
		static const ParserNode s_lNodes[] = {
			{PN_WAIT, 2}, {PN_ASSIGN, SCRIPT_TYPE_INT}, {PN_ASSIGN, SCRIPT_TYPE_STRING}, {PN_STRING, 0}, {PN_TOSTRING, 0}, {PN_TOINT, 0},
			{PN_SUB, 0}};
		const int iNode = _Node.GetChild(0)->m_Element.GetInt();
		CParserNode Made;
		Made.m_Element = s_lNodes[iNode];
		if (iNode == 5)
			Made.m_lpChildren.Add(nullptr);
		NumStrValue v;
		_Result.SetStr(NTestSupport::MessageOf([&] { iNode < 3 ? void(_Script.Execute(&Made)) : _Script.Evaluate(&Made, v); }).c_str());
	}
	int32 FreeTemps(CParserNode&, CScript& _Script)
	{
		_Script.FreeTempAllocations();
		return 0;
	}
	int32 Drop(CParserNode& _Node, CScript& _Script)
	{
		_Script.RemoveInstance(_Script.EvaluateInt(_Node.GetChild(0)));
		return 0;
	}
	void RegNow(CParserNode&, CScript& _Script, NumStrValue& _Result)
	{
		m_spLate = new CExtraCommands;
		_Script.GetParser()->RegClass(m_spLate);
		_Result.SetInt(1);
	}
};

// Commands whose syntax strings are malformed; each fails when a script uses it.
class CBadGrammar : public CScriptClient
{
public:
	void Register(CParser& _Parser) override
	{
		for (const char* pSyntax : {"g1 [x", "g1b *(x", "<bogus>g5", "<d_expr><d_expr>g6", "g7(<d_expr", "g8(<bogus>)", "g9 *x", "g9b *(x",
				 "g9c *(a *(b))"})
			_Parser.RegCommand(pSyntax, &CBadGrammar::Nothing, eCallType_Tree, 0);
	}
	int32 Nothing(CParserNode&, CScript&) { return 0; }
};

class ScriptProbe : public ScriptCore
{
protected:
	TPtr<CProbeCommands> m_spProbe;

	void SetUp() override
	{
		ScriptCore::SetUp();
		m_spProbe = new CProbeCommands;
		m_spParser->RegClass(m_spProbe);
	}
	void TearDown() override
	{
		if (m_spProbe->m_spLate)
			m_spParser->UnRegClass(m_spProbe->m_spLate);
		m_spParser->UnRegClass(m_spProbe);
		ScriptCore::TearDown();
	}
	std::string RunError(const std::string& _Text)
	{
		return NTestSupport::MessageOf([&] { Run(_Text); });
	}
};
} // namespace

TEST_F(ScriptProbe, SlotKindsTakeWhatTheyName)
{
	struct SCase
	{
		const char* m_pText;
		const char* m_pResult;
	};
	const SCase lCases[] = {
		{"string f(){ int x = 4; return pick(x); }", "4"},
		{"string f(){ return pick(GREETING); }", "hello"},
		{R"(string f(){ string s; setstr(s, "set"); return s; })", "set"},
		{"string f(){ return times(12); }", "12"},
		{"string f(){ return fl(HALF); }", "0.500000"},
		{"string f(){ return dbl(2.25); }", "2.250000"},
		{"string f(){ return whole(TRUE); }", "1"},
		{"string f(){ int x = 3; return x ??; }", "3"},
		{R"(string f(){ return "q" $$; })", "q"},
		{"string f(){ return 5 ##; }", "5"},
		{"string f(){ return 1.5 %%; }", "1.500000"},
		{"string f(){ return HALF &%; }", "0.500000"},
		{R"(string f(){ string s = "sv"; return s @@; })", "sv"},
		{"string f(){ return 2 + 3 ~~; }", "5"},
		{"int f(){ return lst +(1) +(2) +(3); }", "6"},
		{"int f(){ return lst; }", "0"},
		{"int f(){ return sum(1, 2, 3, 4); }", "10"},
		// A slot right after the name takes its expression with or without parentheses.
		{"int f(){ return bare 4; }", "4"},
		{"int f(){ return bare(3); }", "3"},
		// Quoted brackets are words of their own.
		{"int f(){ int i = 5; return idx[i]; }", "5"},
		{"int f(){ return idx[ 2 ]; }", "2"},
		// The first overload's declaration is taken back before the second is tried.
		{"int f(){ decl(int q = 7) second; return q; }", "7"},
		// A handler's result is the field its result type names, a text as a string.
		{"string f(){ return fint(); }", "2"},
		{"string f(){ return ffloat(); }", "0.250000"},
		{"string f(){ return fdouble(); }", "0.500000"},
		{"string f(){ return fstr(); }", "s"},
		// A float result and a float constant keep their float field.
		{"double f(){ return half(3); }", "1.500000"},
		{"float f(){ return HALF * HALF; }", "0.250000"},
	};
	for (const SCase& c : lCases)
		EXPECT_EQ(Run(c.m_pText), c.m_pResult) << c.m_pText;
	m_spProbe->m_lSaid.clear();
	EXPECT_EQ(Run(R"(int f(){ say "a\nb"; lit ab cd; return 0; })"), "0");
	ASSERT_EQ(m_spProbe->m_lSaid.size(), 2u);
	EXPECT_EQ(m_spProbe->m_lSaid[0], "a\r\nb");
	EXPECT_EQ(m_spProbe->m_lSaid[1], "(none)");
}

TEST_F(ScriptProbe, SlotKindsRefuseWhatTheyDoNotName)
{
	struct SCase
	{
		const char* m_pText;
		const char* m_pMessage;
	};
	const SCase lCases[] = {
		{"void main(){ pick(nothing); }", "Bad expression 'nothing'. (line 1)"},
		{"void main(){ string s; s++; }", "Can't use strings in numerical expressions. (line 1)"},
		{"void main(){ TRUE++; }", "Syntax error in script. (line 1)"},
		{R"(void main(){ int i; setstr(i, "x"); })", "Syntax error in script. (line 1)"},
		{"void main(){ say 3; }", "Syntax error in script. (line 1)"},
		{"void main(){ times(-3); }", "Must be a positive integer. (line 1)"},
		{"void main(){ times(); }", "Expected an integer. (line 1)"},
		{"void main(){ times(2147483647); }", "Integer too big. (line 1)"},
		{"void main(){ int x; whole(x); }", "Expected an integer. (line 1)"},
		{"void main(){ fl(1.5); }", "Expected a float. (line 1)"},
		{"void main(){ dbl(1); }", "Expected a double. (line 1)"},
		{"void main(){ 1 ??; }", "Syntax error in script. (line 1)"},
		{"void main(){ 1 $$; }", "Syntax error in script. (line 1)"},
		{"void main(){ 1.5 ##; }", "Syntax error in script. (line 1)"},
		{"void main(){ 1 %%; }", "Syntax error in script. (line 1)"},
		{"void main(){ 1 &%; }", "Syntax error in script. (line 1)"},
		{"void main(){ int i; i @@; }", "Syntax error in script. (line 1)"},
		{R"(void main(){ log("a") ~~; })", "Can't use void-returning commands in expressions. (line 1)"},
		{R"(void main(){ int x = log("a") == 1; })", "Can't use void-returning commands in expressions. (line 1)"},
		{"void main(){ break == 1; }", "Syntax error in script. (line 1)"},
		{"void main(){ lit ab ce; }", "Bad use of the 'lit' command. (line 1)"},
		{"void main(){ idx(2); }", "Bad use of the 'idx' command. (line 1)"},
		// A digit directly followed by a bracket ends no number.
		{"void main(){ idx[2]; }", "Syntax error in script. (line 1)"},
		{"void main(){ decl(int q = 7) third; }", "Bad use of the 'decl' command. (line 1)"},
	};
	for (const SCase& c : lCases)
		EXPECT_EQ(CompileError(c.m_pText), c.m_pMessage) << c.m_pText;
	EXPECT_TRUE(m_spParser->CheckUniqueness("q", nullptr));
}

TEST_F(ScriptProbe, MalformedSyntaxFailsWhereItIsUsed)
{
	TPtr<CBadGrammar> spBad = new CBadGrammar;
	m_spParser->RegClass(spBad);
	struct SCase
	{
		const char* m_pText;
		const char* m_pMessage;
	};
	const SCase lCases[] = {
		{"void main(){ g1 y; }", "Error in grammar. (1)"},
		{"void main(){ g1b x; }", "Error in grammar. (1)"},
		{"void main(){ 1 g5; }", "Error in grammar. (5)"},
		{"void main(){ 1 g6; }", "Error in grammar. (6)"},
		{"void main(){ g7(1); }", "Error in grammar. (7)"},
		{"void main(){ g8(1); }", "Error in grammar. (8)"},
		{"void main(){ g9 x; }", "Error in grammar. (9)"},
		{"void main(){ g9b y; }", "Error in grammar. (9)"},
		{"void main(){ g9c a b; }", "Error in grammar. (9)"},
	};
	for (const SCase& c : lCases)
		EXPECT_EQ(CompileError(c.m_pText), c.m_pMessage) << c.m_pText;
	m_spParser->UnRegClass(spBad);

	// A syntax without a name is refused when it is registered.
	m_spParser->BeginRegisterClass(spBad);
	EXPECT_EQ(NTestSupport::MessageOf([&] { m_spParser->RegCommand("<d_expr>", &CBadGrammar::Nothing, eCallType_Tree, 0); }),
			  "Error in grammar. (2)");
	EXPECT_EQ(NTestSupport::MessageOf([&] { m_spParser->RegCommand(nullptr, &CBadGrammar::Nothing, eCallType_Tree, 0); }),
			  "Error in grammar. (2)");
	m_spParser->EndRegisterClass();
	m_spParser->UnRegClass(spBad);
}
// A word of a syntax that starts with a digit is matched as written; a script that
// writes something else gets the bad-use message (the compiler used to loop for ever
// on such a word).
TEST_F(ScriptProbe, SyntaxWordsMayStartWithADigit)
{
	TPtr<CProbeCommands> spVer = new CProbeCommands;
	m_spParser->BeginRegisterClass(spVer);
	m_spParser->RegCommand("ver 2d (<i_expr>)", &CProbeCommands::Sum, eCallType_Args, SCRIPT_TYPE_INT);
	m_spParser->EndRegisterClass();
	EXPECT_EQ(Run("int f(){ return ver 2d (5); }"), "5");
	EXPECT_EQ(Run("int f(){ return ver /* c */ 2d(5); }"), "5");
	m_spParser->BeginRegisterClass(spVer);
	m_spParser->RegCommand("quoted '3'", &CProbeCommands::Sum, eCallType_Args, SCRIPT_TYPE_INT);
	m_spParser->EndRegisterClass();
	EXPECT_EQ(Run("int f(){ return quoted 3; }"), "0");
	EXPECT_EQ(CompileError("int f(){ return quoted 4; }"), "Bad use of the 'quoted' command. (line 1)");
	for (const char* pText : {"int f(){ return ver 3d (5); }", "int f(){ return ver 2 (5); }", "int f(){ return ver 2dx (5); }",
			 "int f(){ return ver x; }"})
		EXPECT_EQ(CompileError(pText), "Bad use of the 'ver' command. (line 1)") << pText;
	EXPECT_EQ(CompileError("int f(){ return ver"), "Bad use of the 'ver' command. (line 1)");
	m_spParser->UnRegClass(spVer);
	m_spParser->UnRegClass(spVer);
}

TEST_F(ScriptProbe, ArithmeticOfFloatsNegationAndStringOperands)
{
	auto Value = [&](const std::string& _Text) {
		TPtr<CScript> spScript = Compile(_Text);
		NumStrValue Result;
		EXPECT_TRUE(spScript->Execute(spScript->NewInstance(), "f", nullptr, 0, &Result)) << _Text;
		return Result;
	};
	// Two floats multiply and divide as floats; a double or an integer makes it a double.
	EXPECT_EQ(Value("double f(){ float a = 0.1; float b = 0.1; return a * b; }").m_Double, fp64(0.1f * 0.1f));
	EXPECT_EQ(Value("double f(){ float a = 1.0; float b = 3.0; return a / b; }").m_Double, fp64(1.0f / 3.0f));
	EXPECT_EQ(Value("double f(){ float a = 0.1; return a * 3; }").m_Double, fp64(0.1f) * 3.0);
	EXPECT_EQ(Value("double f(){ double d = 2.5; return d - 1; }").m_Double, 1.5);

	struct SCase
	{
		const char* m_pText;
		const char* m_pResult;
	};
	const SCase lCases[] = {
		// Unary minus of a variable or a constant.
		{"int f(){ int x = 3; return -x; }", "-3"},
		{"double f(){ double d = 1.5; return -d; }", "-1.500000"},
		{"float f(){ return -HALF; }", "-0.500000"},
		{"int f(){ return 2 * -TRUE; }", "-2"},
		// A string in a difference or a product counts as zero.
		{R"(string f(){ return "ab" - 1; })", "-1"},
		{R"(string f(){ return "a" * 2; })", "0"},
		{R"(string f(){ return ("a" + 1) - 2; })", "-2"},
		// Conversion to integer rounds half away from zero and stays in the 32-bit range;
		// conversion to float stays in the float range. Neither depends on how the value
		// is used (a statement or the value of an assignment).
		{"string f(){ return 1.0 / 0; }", "inf"},
		{"int f(){ int x = 2.5; return x; }", "3"},
		{"int f(){ int x = 0 - 2.5; return x; }", "-3"},
		{"int f(){ int x = 10.0 ^ 20; return x; }", "2147483647"},
		{"int f(){ int x = 0 - 10.0 ^ 20; return x; }", "-2147483648"},
		{"int f(){ int x = (0 - 1.0) ^ 0.5; return x; }", "0"},
		{"int f(){ int y; int x = y = 10.0 ^ 20; return y; }", "2147483647"},
		{"int f(){ int y; int x = y = (0 - 1.0) ^ 0.5; return y; }", "0"},
		{"string f(){ float x = 10.0 ^ 300; return x; }", "inf"},
		{"string f(){ float y; float x = y = 0 - 10.0 ^ 300; return y; }", "-inf"},
	};
	for (const SCase& c : lCases)
		EXPECT_EQ(Run(c.m_pText), c.m_pResult) << c.m_pText;
	EXPECT_TRUE(std::isnan(Value("float f(){ float x = (0 - 1.0) ^ 0.5; return x; }").m_Float));

	struct SError
	{
		const char* m_pText;
		const char* m_pMessage;
	};
	const SError lErrors[] = {
		{"void main(){ string s; int x = -s; }", "Can't use strings in numerical expressions. (line 1)"},
		{"void main(){ int x = -(1); }", "Syntax error in script. (line 1)"},
		{"void main(){ double x = -cos(1); }", "Bad expression 'cos'. (line 1)"},
	};
	for (const SError& c : lErrors)
		EXPECT_EQ(CompileError(c.m_pText), c.m_pMessage) << c.m_pText;
}

TEST_F(ScriptProbe, FunctionsTakeParametersOfEveryType)
{
	EXPECT_EQ(Run(R"(string g(string s, float a, double b, int i){ return s + ":" + a + ":" + b + ":" + i; }
string f(){ return g("s", 1.5, 2.25, 3); })"),
			  "s:1.500000:2.250000:3");
	// String slots are released when the frame goes: a second call starts clean.
	EXPECT_EQ(Run(R"(string g(string s){ string t; t = t + s; return t; } string f(){ return g("a") + g("b"); })"), "ab");

	// More parameters than an argument block holds: the call passes them all.
	std::string Params, Args;
	for (int i = 1; i <= 40; i++)
	{
		Params += (i > 1 ? ", " : "") + std::string(i % 10 == 0 ? "string p" : "int p") + std::to_string(i);
		Args += (i > 1 ? ", " : "") + (i % 10 == 0 ? "\"s" + std::to_string(i) + "\"" : std::to_string(i));
	}
	EXPECT_EQ(Run("string g(" + Params + "){ return p10 + p40 + \":\" + (p1 + p39); } string f(){ return g(" + Args + "); }"),
			  "s10s40:40");

	// From outside, numbers go in by their integer field and strings as strings.
	TPtr<CScript> spScript = Compile(R"(string h(int n, string s){ float q; double d; double e; return s + n; }
int big(){ int a; int b; int c = 4; return c; }
int small(){ int a; return a; })");
	int32 ID = spScript->NewInstance();
	NumStrValue Result;
	NumStrValue lArgs[2] = {NumStrValue::FromInt(4), NumStrValue(CStr("x"))};
	EXPECT_TRUE(spScript->Execute(ID, "h", lArgs, 2, &Result));
	EXPECT_STREQ(Result.m_Str.Str(), "x4");
	lArgs[0] = NumStrValue(2.5);
	EXPECT_TRUE(spScript->Execute(ID, "h", lArgs, 2, &Result));
	EXPECT_STREQ(Result.m_Str.Str(), "x0");
	NumStrValue lStrings[2] = {NumStrValue("a"), NumStrValue("b")};
	EXPECT_EQ(NTestSupport::MessageOf([&] { spScript->Execute(ID, "h", lStrings, 2, nullptr); }),
			  "Too many string arguments. (h, ArgInt 1, ArgFp 1, ArgDbl 2, ArgStr 1)");
	NumStrValue Odd;
	Odd.m_Kind = 5;
	EXPECT_EQ(NTestSupport::MessageOf([&] { spScript->Execute(ID, "h", &Odd, 1, nullptr); }), "Invalid argument type.");
	EXPECT_EQ(NTestSupport::MessageOf([&] { spScript->Execute(ID, "h", nullptr, -1, nullptr); }), "Invalid argument type.");
	EXPECT_EQ(NTestSupport::MessageOf([&] { spScript->Execute(ID, "h", nullptr, 1, nullptr); }), "Invalid argument type.");
	// A function with fewer variables than the last one run on the instance starts
	// with its own, cleared.
	EXPECT_TRUE(spScript->Execute(ID, "big", nullptr, 0, &Result));
	// After a string result, a number result is a number again.
	EXPECT_FALSE(Result.IsString());
	EXPECT_EQ(Result.GetString(), "4");
	EXPECT_TRUE(spScript->Execute(ID, "small", nullptr, 0, &Result));
	EXPECT_EQ(Result.m_Int, 0);

	// A function entry without a tree cannot run.
	FunctionEntry Hollow;
	Hollow.m_Name = "hollow";
	spScript->AddFunction(Hollow);
	EXPECT_EQ(NTestSupport::MessageOf([&] { spScript->Execute(ID, "hollow", nullptr, 0, nullptr); }), "Empty script");
}

TEST_F(ScriptProbe, InstancesWaitAreRemovedAndLoseTheirVariables)
{
	TPtr<CScript> spScript = Compile(R"(void main(){ int n = 5; wait(1); log(n); } void g(int id){ drop(id); }
int keep(){ int n = 6; freetemps(); return n; })");
	int32 ID = spScript->NewInstance();
	int32 Other = spScript->NewInstance();
	EXPECT_FALSE(spScript->IsWaiting(ID));
	EXPECT_FALSE(spScript->Execute(ID));
	EXPECT_TRUE(spScript->IsWaiting(ID));
	EXPECT_TRUE(spScript->Refresh(ID));
	EXPECT_FALSE(spScript->IsWaiting(ID));
	EXPECT_EQ(m_spCommands->m_lLog.back(), "5");
	EXPECT_EQ(NTestSupport::MessageOf([&] { spScript->IsWaiting(99); }), "Invalid instance.");

	// A run by name of a waiting instance continues what it waits for; wait(-1) is
	// nothing.
	TPtr<CScript> spByName = Compile(R"(void main(){ wait(1); log("rest"); } void other(){ wait(-1); log("other"); })");
	int32 Waiting = spByName->NewInstance();
	EXPECT_FALSE(spByName->Execute(Waiting));
	EXPECT_TRUE(spByName->Execute(Waiting, "other", nullptr, 0, nullptr));
	EXPECT_EQ(m_spCommands->m_lLog.back(), "rest");
	EXPECT_TRUE(spByName->Execute(Waiting, "other", nullptr, 0, nullptr));
	EXPECT_EQ(m_spCommands->m_lLog.back(), "other");

	// Emptied arrays under a waiting instance: resuming it is a script error, and the
	// next start runs main afresh.
	EXPECT_FALSE(spScript->Execute(ID));
	spScript->FreeTempAllocations();
	EXPECT_EQ(NTestSupport::MessageOf([&] { spScript->Refresh(ID); }), "Error in parsing tree.");
	EXPECT_FALSE(spScript->IsWaiting(ID));
	EXPECT_FALSE(spScript->Execute(ID));
	EXPECT_TRUE(spScript->Refresh(ID));
	// The arrays of every type are emptied.
	for (const char* pText : {"void main(){ int v = 5; wait(1); v = v + 1; }", "void main(){ float v = 1.5; wait(1); v = v * 2.0; }",
			 "void main(){ double v = 1.5; wait(1); v = v - 1; }", R"(void main(){ string v = "k"; wait(1); log(v); })"})
	{
		TPtr<CScript> spEmptied = Compile(pText);
		int32 Emptied = spEmptied->NewInstance();
		EXPECT_FALSE(spEmptied->Execute(Emptied));
		spEmptied->FreeTempAllocations();
		EXPECT_EQ(NTestSupport::MessageOf([&] { spEmptied->Refresh(Emptied); }), "Error in parsing tree.") << pText;
	}
	// The running instance keeps its variables.
	NumStrValue Result;
	EXPECT_TRUE(spScript->Execute(ID, "keep", nullptr, 0, &Result));
	EXPECT_EQ(Result.m_Int, 6);

	// An instance can remove another one, but not itself while it runs.
	NumStrValue Arg = NumStrValue::FromInt(ID);
	EXPECT_EQ(NTestSupport::MessageOf([&] { spScript->Execute(ID, "g", &Arg, 1, nullptr); }), "Can't remove a running script instance.");
	EXPECT_TRUE(spScript->Execute(Other, "g", &Arg, 1, nullptr));
	EXPECT_EQ(NTestSupport::MessageOf([&] { spScript->Execute(ID); }), "Invalid instance.");
	EXPECT_EQ(spScript->GetNumInstances(), 1);
	spScript->RemoveInstance(Other);
	EXPECT_EQ(spScript->GetNumInstances(), 0);

	// A handler inside a called function runs another instance of the same script: that
	// run starts on its own frame, and the caller's frame is back when it returns or
	// fails.
	TPtr<CScript> spNested = Compile(R"(int inner(){ int a = 5; return a; } int bad(){ int z; return 1 / z; }
int g(int id){ int r = runin(id, "inner"); try { runin(id, "bad"); } catch { r = r + 1; } return r * 10 + id; }
int f(int id){ int p = 3; return g(id) + p * 1000; })");
	int32 Outer = spNested->NewInstance();
	int32 Inner = spNested->NewInstance();
	NumStrValue InnerArg = NumStrValue::FromInt(Inner);
	EXPECT_TRUE(spNested->Execute(Outer, "f", &InnerArg, 1, &Result));
	EXPECT_EQ(Result.m_Int, 3060 + Inner);
	// Neither instance is running once the run has returned.
	spNested->RemoveInstance(Inner);
	spNested->RemoveInstance(Outer);
	EXPECT_EQ(spNested->GetNumInstances(), 0);
}

TEST_F(ScriptProbe, RunTimeFaultsOfTreesAndTables)
{
	// Expressions that are not statements compile but fail when run.
	for (const char* pText : {"void main(){ int x; x; }", "void main(){ 1 + 2; }", R"(void main(){ "a"; })", "void main(){ HALF; }"})
	{
		TPtr<CScript> spScript = Compile(pText);
		EXPECT_EQ(NTestSupport::MessageOf([&] { spScript->Execute(spScript->NewInstance()); }), "Error in parsing tree.") << pText;
	}

	// A script compiled before its command's client went: the index is past the list.
	TPtr<CExtraCommands> spExtra = new CExtraCommands;
	m_spParser->RegClass(spExtra);
	TPtr<CScript> spStale = Compile("void main(){ twice(2); } int f(){ return twice(2); }");
	m_spParser->UnRegClass(spExtra);
	EXPECT_EQ(NTestSupport::MessageOf([&] { spStale->Execute(spStale->NewInstance()); }), "Unknown command in parsing tree.");
	EXPECT_EQ(NTestSupport::MessageOf([&] { spStale->Execute(spStale->NewInstance(), "f", nullptr, 0, nullptr); }),
			  "Unknown command or operator in parsing tree.");

	// A handler that registers a client while its value is computed.
	EXPECT_EQ(RunError("int f(){ int x = regnow(); return x; }"), "Essential arrays changed during execution of user function.");

	EXPECT_EQ(RunError("int f(){ int x = 1; return argvar(x); }"), "Error in parsing tree.");
	EXPECT_EQ(RunError("int f(){ return argopt(); }"), "Error in parsing tree.");
	EXPECT_EQ(Run("int f(){ return argopt(4); }"), "4");

	// More than 32 arguments reach no handler.
	std::string Many = "int f(){ return sum(1";
	for (int i = 2; i <= 33; i++)
		Many += ", " + std::to_string(i);
	EXPECT_EQ(RunError(Many + "); }"), "Too many parameters.");
}

TEST_F(ScriptProbe, CompilerRefusesBadStatementsAndLiterals)
{
	struct SCase
	{
		std::string m_Text;
		const char* m_pMessage;
	};
	const SCase lCases[] = {
		// Assignments and operands need a value of the right kind.
		{R"(void main(){ int x; x = "a"; })", "Can't use strings in numerical expressions. (line 1)"},
		{R"(void main(){ int x; x = log("a"); })", "Can't use void-returning commands in expressions. (line 1)"},
		{R"(void main(){ int x = 1 + log("a"); })", "Can't use void-returning commands in expressions. (line 1)"},
		{R"(void main(){ int x = 1 - log("a"); })", "Can't use void-returning commands in expressions. (line 1)"},
		{R"(void main(){ int x = 2 * log("a"); })", "Can't use void-returning commands in expressions. (line 1)"},
		{R"(void main(){ int x = 2 ^ log("a"); })", "Can't use void-returning commands in expressions. (line 1)"},
		{R"(int f(){ return "a"; })", "Can't use strings in numerical expressions. (line 1)"},
		{R"(int f(){ return log("a"); })", "Can't use void-returning commands in expressions. (line 1)"},
		{"int f(){ return; }", "Bad expression ''. (line 1)"},
		{"void main(){ int x = " + std::string(40, 'q') + "; }", "Bad expression ''. (line 1)"},
		// wait takes an integer literal in parentheses.
		{"void main(){ wait 3; }", "Syntax error in script. (line 1)"},
		{"void main(){ wait(x); }", "Syntax error in script. (line 1)"},
		{"void main(){ wait(3; }", "Syntax error in script. (line 1)"},
		{"void main(){ wait(2147483647); }", "Syntax error in script. (line 1)"},
		// defined takes its name as written in parentheses.
		{"int f(){ return defined x; }", "Expected a '('. (line 1)"},
		{"int f(){ return defined(x", "Unexpected end of script."},
		{"int f(){ return defined(" + std::string(300, 'n') + "); }", "Word too long. (line 1)"},
		{"int f(){ return defined(x)", "Expected a ';'. (line 1)"},
		{"void main(){ dynamic { int x = 1; ", "Unexpected end of script."},
		// A number cut off after its point, and parameters after "void".
		{"int f(){ return 1.", "Syntax error in script. (line 1)"},
		{"int g(void x){ return 1; }", "Syntax error in script. (line 1)"},
		{"int g(bool x){ return 1; }", "Syntax error in script. (line 1)"},
		// A ";" after a block belongs to it only when it follows the brace directly.
		{"int f(){ { int x = 1; } ; return 2; }", "Bad expression ''. (line 1)"},
	};
	for (const SCase& c : lCases)
		EXPECT_EQ(CompileError(c.m_Text), c.m_pMessage) << c.m_Text.substr(0, 60);
	EXPECT_EQ(Run("int g(void){ return 1; } int f(){ { int x = 1; }; return g() + 1; }"), "2");

	// The text must exist and have a length.
	EXPECT_EQ(NTestSupport::MessageOf([&] { m_spParser->BuildScript(nullptr, 4); }), "Invalid script text.");
	EXPECT_EQ(NTestSupport::MessageOf([&] { m_spParser->BuildScript("void main(){ }", -1); }), "Invalid script text.");
	EXPECT_EQ(m_spParser->BuildScript(nullptr, 0)->GetNumFunctions(), 0);
}

TEST_F(ScriptProbe, DynamicBlocksNestBracesAndReachEveryVariableType)
{
	EXPECT_EQ(Run("int f(){ int x = 0; dynamic { if (x == 0) { x = 4; } } return x; }"), "4");
	EXPECT_EQ(Run("float f(){ float v = 1.5; dynamic { v = v * 2.0; } return v; }"), "3.000000");
	EXPECT_EQ(Run(R"(string f(){ string s = "a"; dynamic { s = s + "b"; } return s; })"), "ab");
	EXPECT_EQ(Run("int g(int a){ return a + 1; } int f(){ int x = 1; dynamic { x = g(x) * 10; } return x; }"), "20");
	// A function whose dynamic block calls the function again recurses through new
	// compilations; the call depth bound ends it with an error.
	TPtr<CScript> spLoop = Compile("void g(){ dynamic { g(); } } void main(){ g(); }");
	EXPECT_EQ(NTestSupport::MessageOf([&] { spLoop->Execute(spLoop->NewInstance()); }), "Error while processing dynamic script.");
	EXPECT_EQ(m_spParser->m_CallDepth, 0);
	EXPECT_TRUE(m_spParser->CheckUniqueness("g", nullptr));
	EXPECT_EQ(Run("int f(){ int x = 1; dynamic { x = x + 1; } return x; }"), "2");
	// A wait inside a block only ends the block: its script is gone once it returns.
	TPtr<CScript> spWait = Compile(R"(void main(){ dynamic { wait(2); log("never"); } log("after"); })");
	EXPECT_TRUE(spWait->Execute(spWait->NewInstance()));
	EXPECT_EQ(m_spCommands->m_lLog, std::vector<std::string>({"after"}));
}

TEST(ScriptValues, NumbersStringsAndArgumentBlocks)
{
	// A string is no number; numbers round half away from zero within the 32-bit range.
	NumStrValue Text(CStr("12"));
	EXPECT_TRUE(Text.IsString());
	EXPECT_EQ(Text.GetNumber(), 0.0);
	EXPECT_EQ(Text.GetInteger(), 0);
	EXPECT_EQ(NumStrValue::FromFloat(0.5f).m_Float, 0.5f);
	EXPECT_EQ(NumStrValue::FromFloat(0.5f).GetString(), "0.500000");
	EXPECT_EQ(NumStrValue::RoundFields(0, 0.0f, NAN), 0);
	EXPECT_EQ(NumStrValue::RoundFields(0, 0.0f, 3e9), 2147483647);
	EXPECT_EQ(NumStrValue::RoundFields(0, 0.0f, -3e9), -2147483647 - 1);
	EXPECT_EQ(NumStrValue::RoundFields(1, 0.5f, 0.0), 2);

	// Arguments convert to the type asked for; strings added from numbers become text.
	CScriptArgs Args;
	Args.Add(SCRIPT_TYPE_DOUBLE, NumStrValue(2.5));
	Args.Add(SCRIPT_TYPE_INT, NumStrValue::FromInt(3));
	Args.Add(SCRIPT_TYPE_STRING, NumStrValue::FromInt(7));
	EXPECT_EQ(Args.Len(), 3);
	EXPECT_EQ(Args.GetInt(0), 3);
	EXPECT_EQ(Args.GetFloat(0), 2.5f);
	EXPECT_EQ(Args.GetDouble(1), 3.0);
	EXPECT_EQ(Args.GetFloat(1), 3.0f);
	EXPECT_STREQ(Args.GetStr(2).Str(), "7");
	EXPECT_EQ(NTestSupport::MessageOf([&] { Args.GetInt(3); }), "Argument index out of range. (3)");
	EXPECT_EQ(NTestSupport::MessageOf([&] { Args.GetStr(-1); }), "Argument index out of range. (-1)");
	while (Args.Len() < SCRIPT_MAX_ARGS)
		Args.Add(SCRIPT_TYPE_INT, NumStrValue::FromInt(0));
	EXPECT_EQ(NTestSupport::MessageOf([&] { Args.Add(SCRIPT_TYPE_INT, NumStrValue()); }), "Too many parameters.");
	EXPECT_EQ(Args.Len(), SCRIPT_MAX_ARGS);
}

namespace
{
class CQuarterClient : public CScriptClient
{
public:
	void Register(CParser& _Parser) override { _Parser.RegConstant("QUARTER", SCRIPT_TYPE_FLOAT, NumStrValue::FromFloat(0.25f)); }
};
} // namespace

TEST_F(ScriptProbe, RegistrationRefusalsAndFloatConstantRanges)
{
	// A client that registers nothing, and registrations that do not fit.
	TPtr<CScriptClient> spEmpty = new CScriptClient;
	m_spParser->RegClass(spEmpty);
	EXPECT_EQ(m_spParser->GetClass(m_spParser->GetNumClasses() - 1).GetCount(ClassEntry::RANGE_COMMAND), 0);
	m_spParser->BeginRegisterClass(spEmpty);
	EXPECT_EQ(NTestSupport::MessageOf([&] { m_spParser->RegClass(spEmpty); }), "Register already begun.");
	EXPECT_TRUE(m_spParser->IsRegistering());
	EXPECT_EQ(NTestSupport::MessageOf([&] { m_spParser->RegConstant(nullptr, SCRIPT_TYPE_INT, NumStrValue()); }), "Invalid constant name.");
	EXPECT_EQ(NTestSupport::MessageOf([&] { m_spParser->RegCommand("odd()", &CProbeCommands::Sum, eCallType(5), 0); }),
			  "The handler does not fit the call type.");
	m_spParser->EndRegisterClass();
	m_spParser->UnRegClass(spEmpty);
	m_spParser->UnRegClass(spEmpty);
	EXPECT_EQ(NTestSupport::MessageOf([&] { m_spParser->UnRegClass(spEmpty); }), "Can't unregister a class that's not registered. (CScriptClient)");

	// A bracket begun without a client gives commands without an object: a script
	// that calls one fails instead of calling through nothing.
	m_spParser->BeginRegisterClass(nullptr);
	m_spParser->RegCommand("orphan()", &CProbeCommands::Say, eCallType_Tree, 0);
	m_spParser->EndRegisterClass();
	TPtr<CScript> spOrphan = Compile("void main(){ orphan(); }");
	EXPECT_EQ(NTestSupport::MessageOf([&] { spOrphan->Execute(spOrphan->NewInstance()); }), "Unknown command in parsing tree.");
	m_spParser->UnRegClass(nullptr);
	EXPECT_EQ(NTestSupport::MessageOf([&] { m_spParser->UnRegClass(nullptr); }), "Can't unregister a class that's not registered. (null)");
	TList_Vector<CStr> lNone;
	m_spParser->GetClassCommands(spEmpty.Get(), lNone);
	EXPECT_EQ(lNone.Len(), 0);

	// Float constants of a later client move down when an earlier one goes.
	TPtr<CProbeCommands> spFirst = new CProbeCommands;
	TPtr<CQuarterClient> spQuarter = new CQuarterClient;
	m_spParser->UnRegClass(m_spProbe);
	m_spParser->RegClass(spFirst);
	m_spParser->RegClass(spQuarter);
	EXPECT_EQ(Run("float f(){ return HALF + QUARTER; }"), "0.750000");
	m_spParser->UnRegClass(spFirst);
	EXPECT_TRUE(m_spParser->CheckUniqueness("HALF", nullptr));
	EXPECT_EQ(Run("float f(){ return QUARTER; }"), "0.250000");
	m_spParser->UnRegClass(spQuarter);
	m_spParser->RegClass(m_spProbe);
}
// A function holds at most 65535 variables of one type (their indices are 16 bits);
// one more is refused, and declaring that many stays quick.
TEST_F(ScriptProbe, VariablesOfOneTypeAreBounded)
{
	std::string Text = "void main(){ int ";
	for (uint32 i = 0; i < 0x10000; i++)
		Text += (i ? ",v" : "v") + std::to_string(i * 2654435761u); // names in no sorted order
	Text += "; }";
	EXPECT_EQ(CompileError(Text), "Too many variables. (line 1)");
	EXPECT_TRUE(m_spParser->CheckUniqueness("v0", nullptr));
}

// A script holds at most 65535 functions (their numbers are 16 bits); compiling that
// many stays quick as well.
TEST_F(ScriptProbe, FunctionsOfAScriptAreBounded)
{
	std::string Text;
	for (uint32 i = 0; i < 0x10000; i++)
		Text += "void f" + std::to_string(i * 2654435761u) + "(){ }\n";
	EXPECT_EQ(CompileError(Text), "Too many functions. (line 65536)");
	EXPECT_TRUE(m_spParser->CheckUniqueness("f0", nullptr));
}

namespace
{
// The syntax readers on their own.
class CGrammarReader : public CParser
{
public:
	using CParser::GetNextGrammarTerminal;
	using CParser::GetNextGrammarWord;
	const char* Word() const { return m_GrammarWord; }
	bool IsLiteral() const { return m_bLiteral; }
};
} // namespace

TEST(ScriptGrammarReader, TerminalsAndWordsOfASyntax)
{
	TPtr<CGrammarReader> spReader = new CGrammarReader;
	// Blanks are skipped; a quote switches literal mode and is not returned.
	const char* g = "  ( 'x' ";
	EXPECT_EQ(spReader->GetNextGrammarTerminal(g), '(');
	EXPECT_EQ(spReader->GetNextGrammarTerminal(g), 'x');
	EXPECT_TRUE(spReader->IsLiteral());
	EXPECT_EQ(NTestSupport::MessageOf([&] { spReader->GetNextGrammarTerminal(g); }), "Error in grammar. (1)");
	EXPECT_FALSE(spReader->IsLiteral());

	struct SCase
	{
		const char* m_pSyntax;
		const char* m_pWord;
		const char* m_pRest;
	};
	const SCase lCases[] = {
		{" case<int>", "case", "<int>"},
		{"+=<d_expr>", "+=", "<d_expr>"},
		{"!(x)", "!", "(x)"},
		{"'<='<d_expr>", "<=", "<d_expr>"},
		{"'a b'", "a", " b'"},
		{"2nd", "", "2nd"},
	};
	for (const SCase& c : lCases)
	{
		const char* p = c.m_pSyntax;
		TPtr<CGrammarReader> spFresh = new CGrammarReader;
		EXPECT_EQ(spFresh->GetNextGrammarWord(p), int(strlen(c.m_pWord))) << c.m_pSyntax;
		EXPECT_STREQ(spFresh->Word(), c.m_pWord) << c.m_pSyntax;
		EXPECT_STREQ(p, c.m_pRest) << c.m_pSyntax;
	}
	const char* pEnd = "   ";
	EXPECT_EQ(NTestSupport::MessageOf([&] { spReader->GetNextGrammarWord(pEnd); }), "Error in grammar. (2)");
}

TEST_F(ScriptProbe, TablesAndScriptsCanBeInspected)
{
	// Variables are numbered within their type; a dynamic block's script knows the
	// script it came from.
	EXPECT_EQ(Run("int f(){ int a; float b; int c; string d; int e; return slot(e) * 10 + slot(b); }"), "20");
	EXPECT_EQ(Run("int f(){ int r = calling(); dynamic { r = r + 10 * calling(); } return r; }"), "10");

	// The value of the last return stays with the script after a run by name.
	TPtr<CScript> spScript = Compile("int f(){ return 9; }");
	EXPECT_EQ(spScript->GetParser(), m_spParser.Get());
	EXPECT_TRUE(spScript->Execute(spScript->NewInstance(), "f", nullptr, 0, nullptr));
	EXPECT_EQ(spScript->GetReturnValue().m_Int, 9);

	// Constants are found by name and read from the table of their type.
	CVariableTree::CNode* pHalf = m_spParser->GetVariableTree().Find("HALF");
	CVariableTree::CNode* pTrue = m_spParser->GetVariableTree().Find("TRUE");
	CVariableTree::CNode* pGreeting = m_spParser->GetVariableTree().Find("GREETING");
	ASSERT_TRUE(pHalf && pTrue && pGreeting);
	EXPECT_EQ(m_spParser->GetConstantFloat(pHalf->m_Element.m_Index), 0.5f);
	EXPECT_EQ(m_spParser->GetConstantInt(pTrue->m_Element.m_Index), 1);
	EXPECT_STREQ(m_spParser->GetConstantStr(pGreeting->m_Element.m_Index).Str(), "hello");
	CCommandTree::CNode* pCos = m_spParser->GetCommandTree().Find("cos");
	ASSERT_TRUE(pCos);
	EXPECT_STREQ(pCos->m_Element.m_Syntax.Str(), "cos(<d_expr>)");
	EXPECT_EQ(pCos->m_Element.m_ResultType, SCRIPT_TYPE_DOUBLE);
	EXPECT_STREQ(m_spParser->GetErrorText().Str(), "");
}

namespace
{
// Commands marked as built-in operators although their form or slots are not the
// operator's: the interpreter must leave them to their handlers.
class CMisMarkedCommands : public CScriptClient
{
public:
	void Register(CParser& _Parser) override
	{
		_Parser.RegCommand("<d_expr>'~='<d_expr>", &CMisMarkedCommands::TreeValue, eCallType_Tree, SCRIPT_TYPE_INT);
		_Parser.SetLastCommandOperator(SCRIPT_OP_EQUAL);
		_Parser.RegCommand("pairnot(<i_expr>,<i_expr>)", &CMisMarkedCommands::Args43, eCallType_Args, SCRIPT_TYPE_INT);
		_Parser.SetLastCommandOperator(SCRIPT_OP_NOT);
		_Parser.RegCommand("iless(<i_expr>,<i_expr>)", &CMisMarkedCommands::Args44, eCallType_Args, SCRIPT_TYPE_INT);
		_Parser.SetLastCommandOperator(SCRIPT_OP_LESS);
	}
	void TreeValue(CParserNode&, CScript&, NumStrValue& _Result) { _Result.SetInt(42); }
	void Args43(const CScriptArgs&, NumStrValue& _Result) { _Result.SetInt(43); }
	void Args44(const CScriptArgs&, NumStrValue& _Result) { _Result.SetInt(44); }
};
} // namespace

TEST_F(ScriptProbe, OperatorMarksOnlyApplyToTheOperatorsShape)
{
	TPtr<CMisMarkedCommands> spMarked = new CMisMarkedCommands;
	m_spParser->RegClass(spMarked);
	EXPECT_EQ(Run("int f(){ return 1 ~= 1; }"), "42");
	EXPECT_EQ(Run("int f(){ return pairnot(0, 0); }"), "43");
	EXPECT_EQ(Run("int f(){ return iless(1, 2); }"), "44");
	EXPECT_EQ(Run("int f(){ int n = 0; if (iless(5, 2)) n = 1; return n; }"), "1");
	m_spParser->UnRegClass(spMarked);
}

// A handler may read and write the running frame's variables by reference and evaluate
// nodes; a reference outside the frame or of no variable type, and a value asked of no
// node or of a statement, are refused instead of reaching past the arrays.
TEST_F(ScriptProbe, HandlerRequestsOutsideTheFrameOrTreeAreRefused)
{
	EXPECT_EQ(Run("string f(){ int a = 4; float b = 1.5; string s = \"x\"; return varref(9, 0) + varref(10, 0) + varref(12, 0); }"),
		"41.500000x");
	EXPECT_EQ(Run("string f(){ int a = 4; double d; setref(9, 0, 7); setref(11, 0, 2.5); string s = \"\"; return s + a + \":\" + d; }"),
		"7:2.500000");
	struct
	{
		const char* m_pText;
	} s_Bad[] = {
		{"string f(){ int a = 4; return varref(9, 1); }"},       // one past the frame's integers
		{"string f(){ int a = 4; return varref(10, 0); }"},      // a function without floats
		{"string f(){ int a = 4; return varref(9, 16777215); }"}, // the largest index
		{"string f(){ int a = 4; return varref(200, 0); }"},     // no variable type
		{"string f(){ int a = 4; return varref(0, 0); }"},
		{"string f(){ string s; setref(12, 3, 1); return s; }"},
		{"string f(){ int a; setref(255, 0, 1); return a; }"},
	};
	for (const auto& Case : s_Bad)
		EXPECT_EQ(RunError(Case.m_pText), "Error in parsing tree.") << Case.m_pText;
	// Nor is a value had of no node or of a statement.
	EXPECT_EQ(RunError("int f(){ return evalnull(); }"), "Error in parsing tree.");
	EXPECT_EQ(RunError("int f(){ evalstat { int x; x = 1; } return 1; }"), "Error in parsing tree.");
	// Nor is a variable of a calling script in a script that has none.
	EXPECT_EQ(Run("string f(){ int a = 1; return callerref(a); }"), "Error in parsing tree.|Error in parsing tree.");
	// A wait needs the block it stands in, to know where to resume; an assignment, a
	// literal and a conversion need what they are made of.
	for (int i = 0; i < 7; i++)
		EXPECT_EQ(Run("string f(){ int i; string s; return loose(" + std::to_string(i) + "); }"), "Error in parsing tree.") << i;
	// A function called by another sees its own frame only.
	EXPECT_EQ(RunError("string g(){ return varref(9, 1); } string f(){ int a; int b; return g(); }"), "Error in parsing tree.");
}
