// Constant expressions: values and types of the grammar's forms, the parser's own
// errors and warnings, symbols of declarations and of a state, float lists, and the
// nesting bound.
#include "AnimGraphCompilerTestSupport.h"

#include <bit>

using NAnimGraphCompilerTest::CCompilerTest;

namespace
{
class AnimGraphCompilerExpr : public CCompilerTest
{
public:
	CXRAG_TypedValue Eval(const char* _pText, bool* _pOk = nullptr, const CXRAGC_State* _pState = nullptr)
	{
		CXRAG_TypedValue Value(uint32(0xDEAD), 9);
		bool bOk = m_Compiler.Evaluate(CStr(_pText), Value, _pState, CStr("loc"));
		if (_pOk)
			*_pOk = bOk;
		return Value;
	}
};

struct CExprCase
{
	const char* m_pText;
	uint8 m_Type;
	uint32 m_Bits; // the float's bits for fp4
};

uint32 F(fp32 _f)
{
	return std::bit_cast<uint32>(_f);
}

TEST_F(AnimGraphCompilerExpr, ValuesAndTypes)
{
	DeclareStandard();
	const uint8 U = XRAG_TYPEDVALUE_UINT32, P = XRAG_TYPEDVALUE_FP4;
	const CExprCase lCases[] = {
		{"2 + 3 * 4", U, 14},
		{"(2 + 3) * 4", U, 20},
		{"7 / 2", P, F(3.5f)},
		{"-3", P, F(-3.0f)},
		{"2 - 3", U, 0xFFFFFFFF},
		{"5-3", U, 5}, // one number token
		{"0x1F", U, 31},
		{"1.5", P, F(1.5f)},
		{"1 < 2", U, 1},
		{"2 < 1", U, 0},
		{"8 >> 1", U, 4},
		{"1 << 33", U, 2}, // shift count modulo 32
		{"3.7 & 1", U, 1},
		{"4 | 1 & 5", U, 5}, // one precedence level, left to right
		{"1 = 1", U, 1},
		{"2 >= 2.5", U, 0},
		{"1 + 0.5", P, F(1.5f)},
		{"4294967295 + 1", U, 0},
		{"007", U, 7}, // decimal, not octal
		{"", P, F(0.0f)},
		{"1 ", U, 1},
		{"K * 3", U, 6},
		{"FOO.ID", U, 7},
		{"foo.id", U, 7},
		{"( 1 + 2 )", U, 3},
		{"- -2", P, F(2.0f)},
	};
	for (const CExprCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pText);
		bool bOk = false;
		CXRAG_TypedValue Value = Eval(Case.m_pText, &bOk);
		EXPECT_TRUE(bOk);
		EXPECT_EQ(Value.m_Type, Case.m_Type);
		EXPECT_EQ(Value.m_Value, Case.m_Bits);
	}
	EXPECT_EQ(Warnings(), std::vector<std::string>{});
	EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(AnimGraphCompilerExpr, ParserErrorsAndRemainingText)
{
	DeclareStandard();
	struct CCase
	{
		const char* m_pText;
		bool m_bOk;
		const char* m_pLine; // the one line printed
	};
	const CCase lCases[] = {
		{"1 == 1", false, "AGC ConstExprParser Error: Invalid character '='. (loc)"},
		{"1 < 2 < 3", true,
			"(AnimGraphCompiler) Warning: Part '< 3' remains of successfully parsed expression '1 < 2 < 3' (loc)."},
		{" 1", false, "AGC ConstExprParser Error: Invalid character ' '. (loc)"},
		{"\t1", false, "AGC ConstExprParser Error: Invalid character '\t'. (loc)"},
		{"1\t+ 2", true,
			"(AnimGraphCompiler) Warning: Part '\t+ 2' remains of successfully parsed expression '1\t+ 2' (loc)."},
		{"(1", false, "AGC ConstExprParser Error: Missing closing parantheses. (loc)"},
		{"1 +", false, "AGC ConstExprParser Error: Invalid character ''. (loc)"},
		{"1 * )", false, "AGC ConstExprParser Error: Invalid character ')'. (loc)"},
		{"NOPE.ID", false, "(AnimGraphCompiler) ERROR: Undefined/Invalid StateConstant 'NOPE' (loc)."},
		{"Nope + 1", false, "(AnimGraphCompiler) ERROR: Undefined/Invalid constant 'Nope' (loc)."},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pText);
		m_Log.Clear();
		bool bOk = !Case.m_bOk;
		CXRAG_TypedValue Value = Eval(Case.m_pText, &bOk);
		EXPECT_EQ(bOk, Case.m_bOk);
		EXPECT_EQ(Lines(), std::vector<std::string>{Case.m_pLine});
		if (Case.m_bOk)
		{
			EXPECT_EQ(Value.m_Value, 1u); // the part read is used
		}
	}
}

TEST_F(AnimGraphCompilerExpr, DeepNestingFailsWithAMessage)
{
	bool bOk = true;
	const std::string Fine = std::string(256, '(') + "1" + std::string(256, ')');
	EXPECT_EQ(Eval(Fine.c_str(), &bOk).m_Value, 1u);
	EXPECT_TRUE(bOk);

	for (const std::string& Deep :
		{std::string(257, '(') + "1" + std::string(257, ')'), std::string(100000, '-') + "1", std::string(100000, '(')})
	{
		m_Log.Clear();
		Eval(Deep.c_str(), &bOk);
		EXPECT_FALSE(bOk);
		EXPECT_EQ(Lines(), std::vector<std::string>{"AGC ConstExprParser Error: Expression nested too deeply. (loc)"});
	}
}

TEST_F(AnimGraphCompilerExpr, StateSymbols)
{
	DeclareStandard();
	CXRAGC_State State;
	State.m_pCompiler = &m_Compiler;
	State.m_lStateConstants.Add(CXRAGC_StateConstant("SPEED", XRAG_ID_NONE, "5"));
	State.m_lStateConstants.Add(CXRAGC_StateConstant("FOO", 7, "3"));
	State.m_lStateConstants.Add(CXRAGC_StateConstant("SPEEDC", XRAG_ID_NONE, "9")); // local, named like a declared one
	State.m_lStateConstants[0].m_Value = uint32(5);
	State.m_lStateConstants[2].m_Value = uint32(9);

	bool bOk = false;
	// A local constant by its name.
	EXPECT_EQ(Eval("speed * 2", &bOk, &State).m_Value, 10u);
	EXPECT_TRUE(bOk);
	// A declared state constant by its id; not yet evaluated, so fp4 0.0.
	CXRAG_TypedValue Foo = Eval("FOO", &bOk, &State);
	EXPECT_TRUE(bOk);
	EXPECT_EQ(Foo.m_Type, XRAG_TYPEDVALUE_FP4);
	EXPECT_EQ(Foo.m_Value, F(0.0f));
	// SPEEDC is declared, and the state has no value with its id: the local entry of that
	// name is not reached, and there is no constant of the name either.
	Eval("SPEEDC", &bOk, &State);
	EXPECT_FALSE(bOk);
	EXPECT_TRUE(Has("(AnimGraphCompiler) ERROR: Undefined/Invalid constant 'SPEEDC' (loc)."));
	// Without the state, SPEED is no constant.
	Eval("SPEED", &bOk);
	EXPECT_FALSE(bOk);
	// A state does not hide the named constants.
	EXPECT_EQ(Eval("K", &bOk, &State).m_Value, 2u);
}

TEST_F(AnimGraphCompilerExpr, FloatIntAndListForms)
{
	DeclareStandard();
	fp32 f = 0;
	EXPECT_TRUE(m_Compiler.EvaluateFloat("2 - 3", f, nullptr, "loc"));
	EXPECT_EQ(f, 4294967296.0f);
	int32 i = 0;
	EXPECT_TRUE(m_Compiler.EvaluateInt("-2.7", i, nullptr, "loc"));
	EXPECT_EQ(i, -2);
	EXPECT_TRUE(m_Compiler.EvaluateInt("1.0 / 0", i, nullptr, "loc")); // infinity saturates, no undefined conversion

	struct CListCase
	{
		const char* m_pText;
		std::vector<fp32> m_lValues;
	};
	const CListCase lCases[] = {
		{"1,,2", {1.0f, 0.0f, 2.0f}},
		{"1,", {1.0f}},
		{"", {}},
		{"1, K * 2 ,0.5", {1.0f, 4.0f, 0.5f}},
		{",", {0.0f}},
	};
	for (const CListCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pText);
		TList_Vector<fp32> lValues;
		lValues.Add(99.0f);
		EXPECT_TRUE(m_Compiler.EvaluateFloatList(Case.m_pText, lValues, nullptr, "loc"));
		EXPECT_EQ(std::vector<fp32>(lValues.GetBasePtr(), lValues.GetBasePtr() + lValues.Len()), Case.m_lValues);
	}
	TList_Vector<fp32> lValues;
	EXPECT_FALSE(m_Compiler.EvaluateFloatList("1, X", lValues, nullptr, "loc"));
}
} // namespace
