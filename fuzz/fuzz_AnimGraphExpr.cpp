// Feeds arbitrary text to the animation-graph compiler's readers of outside text: the
// constant-expression evaluator (without a state and with one that has local and
// state-constant values), the float-list reader, the condition reader and the state
// flag list. A few names are declared so that symbols, properties and operators are
// found; every reader must end in a value or a message, never in a crash.
//
// Input: one expression, condition or list (seeds: expressions of every operator,
// conditions of each form, a float list and a deeply nested expression).
#include "XRAnimGraphCompiler.h"

#include "MRTC_Exception.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > 1 << 16)
		return 0;
	const std::string Input((const char*)_pData, _Size);
	const CStr Text(Input.c_str());

	CXRAG_Compiler Compiler;
	Compiler.m_lProperties.Add(CXRAGC_Function("PROP", 1));
	Compiler.m_lProperties.Add(CXRAGC_Function("SPEED", 2));
	Compiler.m_lOperators.Add(CXRAGC_Function("=", 0));
	Compiler.m_lOperators.Add(CXRAGC_Function("!=", 1));
	Compiler.m_lOperators.Add(CXRAGC_Function(">", 2));
	Compiler.m_lOperators.Add(CXRAGC_Function(">=", 3));
	Compiler.m_lStateConstants.Add(CXRAGC_StateConstant("FOO", 7));
	Compiler.m_lStateFlags.Add(CXRAGC_StateFlag("RUNNING", 1));
	Compiler.m_lStateFlags.Add(CXRAGC_StateFlag("ARMED", 2));
	Compiler.m_lConstants.Add(CXRAGC_Constant("K", CXRAG_TypedValue(uint32(2))));
	Compiler.m_lConstants.Add(CXRAGC_Constant("HALF", CXRAG_TypedValue(0.5f)));

	CXRAGC_State State;
	State.m_pCompiler = &Compiler;
	State.m_Name = "FUZZ";
	State.m_lStateConstants.Add(CXRAGC_StateConstant("FOO", 7, "1"));
	State.m_lStateConstants.Add(CXRAGC_StateConstant("LOCAL", XRAG_ID_NONE, "2"));
	State.m_lStateConstants[1].m_Value = 3.0f;

	try
	{
		CXRAG_TypedValue Value;
		Compiler.Evaluate(Text, Value, nullptr, "fuzz");
		Compiler.Evaluate(Text, Value, &State, "fuzz");
		fp32 f = 0.0f;
		Compiler.EvaluateFloat(Text, f, &State, "fuzz");
		int32 i = 0;
		Compiler.EvaluateInt(Text, i, &State, "fuzz");

		TList_Vector<fp32> lValues;
		if (Compiler.EvaluateFloatList(Text, lValues, &State, "fuzz"))
			(void)GetFloatListText(lValues);

		const int iCondition = State.ParseConditionText(Text, 0, "fuzz");
		if (iCondition >= State.m_lConditions.Len())
			abort();
		if (iCondition >= 0)
		{
			const CXRAGC_Condition& Condition = State.m_lConditions[iCondition];
			if (Compiler.GetPropertyID(Compiler.m_lProperties[Compiler.FindProperty(Condition.m_iProperty)].m_Name.Str()) !=
				Condition.m_iProperty)
				abort();
			TList_Vector<fp32> lParams;
			if (Compiler.EvaluateFloatList(Condition.m_PropertyParamsText.Str(), lParams, &State, "fuzz"))
				(void)Compiler.GetConditionText(Condition.m_iProperty, lParams, Condition.m_iOperator, 0.0f);
		}

		uint32 FlagsValue = 0, FlagsMask = 0;
		Compiler.ParseStateFlags(Text, FlagsValue, FlagsMask, "fuzz");
		if (FlagsValue & ~FlagsMask)
			abort();
	}
	catch (CCException&)
	{
		// No reader here raises on any text.
		abort();
	}
	return 0;
}
