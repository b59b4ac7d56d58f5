// The character's anim-graph layer: its callback tables (properties, operators,
// effects, special conditions), the per-state values it takes from the graph, the
// windows read from state constants, and the hit-response selection, on graphs the
// anim-graph compiler compiles.
#include "CharAnimGraphTestSupport.h"

#include "MMisc.h"
#include "WDamageMsg.h"

#include <cfloat>
#include <cmath>
#include <set>

using NCharAnimGraphTest::CharAnimGraphWorld;

namespace
{
class CharAnimGraph : public CharAnimGraphWorld
{
};

constexpr int kListedProperties[] = {0, 1, 6, 7, 8, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20, 21, 30, 31, 32, 33, 34,
	40, 41, 42, 43, 50, 51, 52, 53, 55, 56, 57, 60, 61, 65, 70, 71, 75};
} // namespace

// ---------------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------------
TEST_F(CharAnimGraph, EveryPropertyIdAnswersItsValue)
{
	PlayState("*VIEW 1");
	CRPG_Object_Char* pRPG = UseRPG("Knight");
	ASSERT_NE(pRPG, nullptr);
	ASSERT_NE(pRPG->AddItem("sword"), nullptr);
	ASSERT_TRUE(pRPG->SelectWeaponType(m_pChar->m_iObject, 1));
	pRPG->Health().m_Value = 25.0f;
	pRPG->Stamina().m_Value = 50.0f;

	CWO_Character_ClientData& L = *m_pCD;
	L.m_StateEnterTime = CFixedTime(10.0f);
	L.m_AnimSpeed = 2.0f;
	L.m_AnimLayerOffset = 0.25f;
	L.m_AnimTimeOffset = 0.25f;
	L.m_StateRandom = 0.25f;
	L.m_PressLock = 1;
	L.m_MoveDirBits = 5;
	L.m_MoveInputStrength = 7;
	L.m_InputQueue.Push(10.0f, 5.0f, 2);
	L.m_InputQueue.Push(10.0f, 5.0f, 4);
	L.m_PressedButton = 1;
	L.m_LastWeapon = 2;
	L.m_TargetDistance = 31.0f;
	L.m_TargetAngle = 0.125f;
	L.m_TargetZone = 3;
	L.m_MoveInputY = 0.5f;
	L.m_MoveInputX = -0.25f;
	L.m_HitResponseID = 7;
	L.m_StateTypeMemo = 0x42;
	L.m_GraphValue = 3.5f;
	L.m_ControlHint = 9;

	struct CCase
	{
		int m_ID;
		std::vector<fp32> m_lParams;
		fp32 m_Expected;
	};
	// Worked out from the values above at context time 10.5 (state time 0.5).
	const CCase lCases[] = {
		{0, {}, 0.5f}, {1, {}, 1.5f}, {6, {}, 0.25f}, {6, {4.0f}, 1.0f}, {7, {10.0f}, 2.0f}, {7, {}, 0.0f},
		{8, {0.0f, 12.0f}, 1.0f}, {8, {0.0f}, 0.0f}, {10, {}, 3.0f}, {11, {}, 5.0f}, {12, {}, 7.0f},
		{13, {2.0f, 4.0f}, 1.0f}, {13, {4.0f}, 0.0f}, {13, {2.0f, 4.0f, 8.0f}, 0.0f}, {14, {}, 1.0f}, {16, {}, 0.0f},
		{17, {}, 1.0f}, {18, {}, 1.0f}, {19, {}, 0.0f}, {20, {}, 1.0f}, {21, {}, 2.0f}, {30, {}, 0.0f},
		{31, {}, 31.0f}, {32, {}, 0.125f}, {33, {}, 3.0f}, {34, {}, 0.0f}, {40, {}, 0.5f}, {41, {}, -0.5f},
		{42, {}, -0.25f}, {43, {}, 0.25f}, {50, {}, 7.0f}, {51, {}, 0.25f}, {55, {}, 0.25f}, {52, {}, 0.0f},
		{56, {}, 0.0f}, {53, {}, fp32(0x42)}, {57, {}, 1.0f}, {60, {}, 1.0f}, {61, {}, 3.5f}, {65, {}, 9.0f},
		{70, {9.0f}, 1.0f}, {70, {10.0f}, 0.0f}, {71, {9.0f}, 2.0f}, {71, {}, 0.0f}, {75, {}, 0.0f},
	};
	const CWAGI_Context C = Context(10.5f);
	for (const CCase& c : lCases)
	{
		const CXRAG_ICallbackParams P = Params(c.m_lParams);
		EXPECT_FLOAT_EQ(L.GetProperty(&C, c.m_ID, &P), c.m_Expected) << "property " << c.m_ID;
	}
	// Ids not listed are empty and read 0.
	const std::set<int> Listed(std::begin(kListedProperties), std::end(kListedProperties));
	const std::vector<fp32> One = {1.0f};
	const CXRAG_ICallbackParams P = Params(One);
	for (int id = 0; id < CWO_Clientdata_Character_AnimGraph::NUMPROPERTIES; id++)
	{
		EXPECT_EQ(L.m_lpfnProperties[id] != nullptr, Listed.count(id) == 1) << id;
		if (!Listed.count(id))
		{
			EXPECT_EQ(L.GetProperty(&C, id, &P), 0.0f) << id;
		}
	}
	// The state group of a current target.
	CWObject_Character* pTarget = NewChar();
	ASSERT_NE(pTarget, nullptr);
	PlayState("*FLAGS 0x182000", pTarget);
	L.m_iCurTarget = pTarget->m_iObject;
	EXPECT_EQ(L.GetProperty(&C, 34, nullptr), fp32(0x182000));
	EXPECT_EQ(L.GetProperty(&C, 30, nullptr), 1.0f);

	// A client copy that has reacted to its hit reads none.
	L.m_HitConsumed = 1;
	const CWAGI_Context Client = ClientContext(10.5f);
	EXPECT_EQ(L.GetProperty(&Client, 50, nullptr), -1.0f);
	EXPECT_EQ(L.GetProperty(&C, 50, nullptr), 7.0f);
}

TEST_F(CharAnimGraph, OperatorsCompareAndOperatorSixIsAWholeMultiple)
{
	m_pCD->AG_Setup(m_spServer);
	struct CCase
	{
		int m_Op;
		fp32 m_a, m_b;
		bool m_Expected;
	};
	const CCase lCases[] = {
		{0, 2, 2, true}, {0, 2, 3, false}, {1, 3, 2, true}, {1, 2, 2, false}, {2, 1, 2, true}, {2, 2, 2, false},
		{3, 2, 2, true}, {3, 1, 2, false}, {4, 2, 2, true}, {4, 3, 2, false}, {5, 1, 2, true}, {5, 2, 2, false},
		{6, 6, 3, true}, {6, 7, 3, false}, {6, 0, 3, true}, {6, 2.5f, 0.5f, true}, {6, 2, 3, false},
		// The sound form: no multiples of 0 or less, and no long loop for a huge quotient.
		{6, 6, 0, false}, {6, 6, -3, false}, {6, std::ldexp(1.0f, 100), std::ldexp(1.0f, -100), true},
		{7, 6, 3, true}, {7, 4, 3, false}, {8, 0, 0, false}, {8, 0, 2, true}, {8, 5, 0, true},
	};
	const CWAGI_Context C = Context(10.0f);
	for (const CCase& c : lCases)
		EXPECT_EQ(m_pCD->ApplyOperator(&C, c.m_Op, c.m_a, c.m_b), c.m_Expected) << c.m_Op << " " << c.m_a << " " << c.m_b;
	for (int id = 9; id < CWO_Clientdata_Character_AnimGraph::NUMOPERATORS; id++)
		EXPECT_EQ(m_pCD->m_lpfnOperators[id], nullptr) << id;
}

TEST_F(CharAnimGraph, EffectsOnTheLayer)
{
	PlayState("*FLAGS 0x1234");
	// 20: a response from nine parameters, with the defaults of missing ones; the same
	// ResponseID replaces.
	Effect(20, {5.0f, 3.0f, 4.0f, fp32(0x140000), 90.0f, 10.0f, 2.0f, 45.0f, 1.0f});
	Effect(20, {6.0f});
	ASSERT_EQ(m_pCD->m_Responses.Len(), 2);
	EXPECT_EQ(m_pCD->m_Responses[0].m_ResponseType, 0x140000);
	EXPECT_EQ(m_pCD->m_Responses[0].m_AngleLimit, 45.0f);
	EXPECT_EQ(m_pCD->m_Responses[0].m_Flags, 1);
	EXPECT_EQ(m_pCD->m_Responses[1].m_RequiredStateBits, -1);
	EXPECT_EQ(m_pCD->m_Responses[1].m_ResponseType, 0x120000);
	EXPECT_EQ(m_pCD->m_Responses[1].m_AngleLimit, 180.0f);
	Effect(20, {5.0f, 1.0f});
	ASSERT_EQ(m_pCD->m_Responses.Len(), 2);
	EXPECT_EQ(m_pCD->m_Responses[0].m_RequiredStateBits, 1);
	EXPECT_EQ(m_pCD->m_Responses[0].m_ResponseType, 0x120000);

	// 21: a client marks the hit consumed; the server clears the hit state.
	m_pCD->m_HitResponseID = 4;
	m_pCD->m_HitConsumed = 0;
	m_pCD->m_HitBytes[0] = 9;
	const CWAGI_Context Client = ClientContext(10.0f);
	m_pCD->InvokeEffect(&Client, 21, nullptr);
	EXPECT_EQ(m_pCD->m_HitConsumed, 1);
	EXPECT_EQ(m_pCD->m_HitResponseID, 4);
	m_pCD->m_HitConsumed = 0;
	Effect(21, {});
	EXPECT_EQ(m_pCD->m_HitResponseID, -1);
	EXPECT_EQ(m_pCD->m_HitBytes[0], 0);
	EXPECT_EQ(m_pCD->m_HitConsumed, 1);

	// 22 / 23: the state type memo.
	Effect(22, {});
	EXPECT_EQ(m_pCD->m_StateTypeMemo, 0x1234);
	Effect(23, {});
	EXPECT_EQ(m_pCD->m_StateTypeMemo, 0);

	// 30 consumes, 50 clears the graph value, 60 does nothing.
	m_pCD->m_InputQueue.Push(10.0f, 1.0f, 3);
	m_pCD->m_InputQueue.Push(10.0f, 1.0f, 5);
	Effect(30, {1.0f});
	EXPECT_EQ(m_pCD->m_InputQueue.m_nCount, 1);
	m_pCD->m_GraphValue = 2.0f;
	Effect(50, {});
	EXPECT_EQ(m_pCD->m_GraphValue, 0.0f);
	Effect(60, {1.0f});
	Effect(7, {0.5f, 1.0f});
}

TEST_F(CharAnimGraph, EffectsOnTheWorldAndTheRPGObject)
{
	PlayState("*FLAGS 1");
	CRPG_Object_Char* pRPG = UseRPG("Peasant");
	ASSERT_NE(pRPG, nullptr);
	const int iChar = m_pChar->m_iObject;

	// 8: the game mode's time scale, from the server with two parameters only.
	Effect(8, {50.0f});
	Effect(8, {50.0f, 3.0f});
	std::vector<fp32> lScale = {20.0f, 2.0f};
	const CXRAG_ICallbackParams PScale = Params(lScale);
	const CWAGI_Context Client = ClientContext(10.0f);
	m_pCD->InvokeEffect(&Client, 8, &PScale);
	int nScale = 0;
	for (const CWObject_Message& Msg : NCharTest::GameMessages())
		if (Msg.m_Msg == 0x12D)
		{
			nScale++;
			EXPECT_EQ(Msg.m_Param0, 50);
			EXPECT_EQ(Msg.m_Param1, 3);
		}
	EXPECT_EQ(nScale, 1);

	// 15 and 17: messages to the character.
	Server()->m_lMessages.clear();
	Effect(15, {2.0f});
	Effect(17, {3.0f});
	EXPECT_EQ(Server()->m_lMessages, (std::vector<std::pair<int, int>>{{0x102a, iChar}, {0x103a, iChar}}));

	// 13: knee recovery heals a share of the maximum and marks the character.
	pRPG->Health().m_Value = 50.0f;
	Effect(13, {20.0f});
	EXPECT_EQ(pRPG->Health().m_Value, 70.0f);
	EXPECT_EQ(m_pChar->m_bKneeRecovered, 1);
	Effect(13, {});
	EXPECT_EQ(pRPG->Health().m_Value, 70.0f + m_pChar->m_KneeRecoverPercent);

	// 18: the chosen weapon type is equipped; 16: an item by its id.
	ASSERT_NE(pRPG->AddItem("sword"), nullptr);
	ASSERT_NE(pRPG->AddItem("axe"), nullptr);
	m_pCD->m_LastWeapon = 2;
	Effect(18, {});
	EXPECT_EQ(m_pCD->m_SelectedWeapon.Get(), 2);
	EXPECT_EQ(m_pCD->m_LastWeapon, 0);
	ASSERT_NE(pRPG->GetEquippedItem(0), nullptr);
	EXPECT_EQ(pRPG->GetEquippedItem(0)->GetItemType(), 2);
	Effect(16, {1.0f});
	EXPECT_EQ(pRPG->GetEquippedItem(0)->GetItemType(), 1);
	Effect(18, {0.0f});
	EXPECT_EQ(m_pCD->m_SelectedWeapon.Get(), 4);
}

// ---------------------------------------------------------------------------------
// Conditions
// ---------------------------------------------------------------------------------
TEST_F(CharAnimGraph, ConditionHelperCases)
{
	m_pCD->AG_Setup(m_spServer);
	struct CCase
	{
		int m_Op; // 0 =, 1 >, 2 <, 3 >=
		fp32 m_t;
		uint8 m_bFlag;
		bool m_Expected;
		fp32 m_Fraction;
	};
	const CCase lCases[] = {
		{0, 0.0f, 1, true, 0.0f},      // at the constant, equality and the flag
		{0, 0.0f, 0, false, 0.0001f},  // no flag: only "greater" would hold
		{3, 0.0f, 0, true, 0.0001f},
		{1, -0.1f, 1, true, 0.0f},     // passed
		{0, -0.1f, 1, false, 0.0f},
		{2, 0.1f, 1, true, 0.0f},      // beyond the step of 0.05
		{1, 0.1f, 1, false, 0.0f},
		{0, 0.025f, 1, true, 0.5f},    // inside the step
	};
	for (const CCase& c : lCases)
	{
		const CWAGI_Context C = Context(10.0f, 0.05f, c.m_bFlag);
		fp32 f = -1.0f;
		EXPECT_EQ(m_pCD->ConditionHelper(&C, uint8(c.m_Op), c.m_t, f), c.m_Expected) << c.m_Op << " " << c.m_t;
		EXPECT_FLOAT_EQ(f, c.m_Fraction) << c.m_Op << " " << c.m_t;
	}
}

TEST_F(CharAnimGraph, StateTimeConditionEveryNSecondsAndAnimEventNever)
{
	m_pCD->AG_Setup(m_spServer);
	m_pCD->m_StateEnterTime = CFixedTime(0.0f);
	// Operator 6 with 0.5: true in the ticks that hold 0.5, 1.0, 1.5 and 2.0, half-way.
	int nFired = 0;
	for (int k = 0; k < 20; k++)
	{
		const CWAGI_Context C = Context(0.05f + 0.1f * fp32(k), 0.1f);
		fp32 f = 0.0f;
		if (m_pCD->TestCondition(&C, 0, nullptr, 6, 0.5f, f))
		{
			nFired++;
			EXPECT_NEAR(f, 0.5f, 1e-3f) << k;
			EXPECT_EQ(k % 5, 4) << k;
		}
		fp32 g = 0.0f;
		EXPECT_FALSE(m_pCD->TestCondition(&C, 0, nullptr, 6, 0.0f, g)) << k;
		EXPECT_FALSE(m_pCD->TestCondition(&C, 0, nullptr, 6, -1.0f, g)) << k;
		for (int Op = 0; Op < 9; Op++)
			EXPECT_FALSE(m_pCD->TestCondition(&C, 4, nullptr, Op, 0.5f, g)) << k;
	}
	EXPECT_EQ(nFired, 4);
	// A plain operator: "state time > 0.3" holds 0.02 s into a step at 0.28.
	const CWAGI_Context C = Context(0.28f, 0.05f);
	fp32 f = 0.0f;
	EXPECT_TRUE(m_pCD->TestCondition(&C, 0, nullptr, 1, 0.3f, f));
	EXPECT_NEAR(f, 0.4f, 1e-3f);
}

// A compiled graph registers its responses and clears the hit when it leaves its start
// state after 0.1 s, and consumes one queued press.
TEST_F(CharAnimGraph, CompiledGraphCallsItsEffects)
{
	Play("START", "*START { *DISABLEWARNINGS MISSINGANIMATION *CONSTANTS { *FLAGS 1 } *ACTIONS {"
				  " *ACTIONGO { *MOVETOKEN { *TARGETSTATE IDLE } *EFFECTS { *REG(1, -1, 0) *REG(2, -1, 0, 1179648, 180)"
				  " *REG(1, 4) *HITDONE() *CONSUME(1) } *CONDITIONSET { *\"STATETIME >= 0.1\" } } } }"
				  " *IDLE { *DISABLEWARNINGS MISSINGANIMATION+MISSINGACTIONS *CONSTANTS { *FLAGS 2 } }");
	m_pCD->m_HitResponseID = 3;
	m_pCD->m_HitConsumed = 0;
	m_pCD->m_InputQueue.Push(10.0f, 5.0f, 3);
	m_pCD->m_InputQueue.Push(10.0f, 5.0f, 5);
	Refresh(10.0f);
	for (int k = 1; k < 6; k++)
		Refresh(10.0f + 0.05f * fp32(k));
	const CWAGI_Context After = Context(10.3f);
	EXPECT_EQ(m_pCD->GetStateFlags(&After), 2);
	ASSERT_EQ(m_pCD->m_Responses.Len(), 2);
	EXPECT_EQ(m_pCD->m_Responses[0].m_ResponseID, 1);
	EXPECT_EQ(m_pCD->m_Responses[0].m_RequiredStateBits, 4);
	EXPECT_EQ(m_pCD->m_Responses[1].m_AngleOffset, 180.0f);
	EXPECT_EQ(m_pCD->m_HitResponseID, -1);
	EXPECT_EQ(m_pCD->m_HitConsumed, 1);
	EXPECT_EQ(m_pCD->m_InputQueue.m_nCount, 1);
}

// ---------------------------------------------------------------------------------
// The layer's per-state values
// ---------------------------------------------------------------------------------
TEST_F(CharAnimGraph, FreshLayer)
{
	CWO_Character_ClientData CD;
	EXPECT_EQ(CD.m_HitResponseID, -1);
	EXPECT_EQ(CD.m_StateInstanceID, -1);
	EXPECT_EQ(CD.m_HitConsumed, 1);
	EXPECT_EQ(CD.m_QueuedInput, 0xFFFF);
	EXPECT_EQ(CD.m_HudPanelMode, 512);
	EXPECT_EQ(CD.m_RotationImpulse, 0.0f);
}

TEST_F(CharAnimGraph, TwoClientsDrawTheSameStateRandom)
{
	PlayState("*FLAGS 1");
	CWO_Character_ClientData A, B;
	A.Copy(*m_pCD);
	B.Copy(*m_pCD);
	A.AG_Setup(m_spServer);
	B.AG_Setup(m_spServer);
	A.m_AnimGraph.Refresh(Context(10.5f));
	B.m_AnimGraph.Refresh(Context(10.5f));
	EXPECT_NE(A.m_StateInstanceID, -1);
	EXPECT_EQ(A.m_StateInstanceID, B.m_StateInstanceID);
	EXPECT_EQ(A.m_StateRandom, B.m_StateRandom);
	EXPECT_EQ(A.m_StateRandom, MFloat_GetRand(A.m_StateSeed + A.m_StateInstanceID));
	EXPECT_GE(A.m_StateRandom, 0.0f);
	EXPECT_LE(A.m_StateRandom, 1.0f);
}

TEST_F(CharAnimGraph, PendingWeaponChangeCompletesUnderTheDivinePanel)
{
	PlayState("*FLAGS 0x20");
	EXPECT_EQ(m_pCD->m_CharFlags.Get() & 0x200000u, 0x200000u);
	m_pCD->m_WeaponChangePending = 1;
	m_pCD->m_GuiEvents.Clear();
	for (int Mode : {512, 256, 768})
	{
		m_pCD->m_HudPanelMode = Mode;
		Refresh(10.1f);
		EXPECT_EQ(m_pCD->m_WeaponChangePending, 1) << Mode;
	}
	EXPECT_EQ(m_pCD->m_GuiEvents.Len(), 0);
	m_pCD->m_HudPanelMode = 1024;
	Refresh(10.2f);
	EXPECT_EQ(m_pCD->m_WeaponChangePending, 0);
	ASSERT_EQ(m_pCD->m_GuiEvents.Len(), 1);
	EXPECT_EQ(m_pCD->m_GuiEvents[0].m_Event, 0x20100);
	Refresh(10.3f);
	EXPECT_EQ(m_pCD->m_GuiEvents.Len(), 1);

	// In a weapon-change state it waits.
	PlayState("*FLAGS 0x200");
	EXPECT_EQ(m_pCD->m_CharFlags.Get() & 0x200000u, 0u);
	m_pCD->m_WeaponChangePending = 1;
	m_pCD->m_HudPanelMode = 1024;
	Refresh(10.1f);
	EXPECT_EQ(m_pCD->m_WeaponChangePending, 1);
}

TEST_F(CharAnimGraph, PickupWindow)
{
	struct CCase
	{
		const char* m_pConstants;
		fp32 m_At; // seconds after the state's enter time
		bool m_Expected;
	};
	const CCase lCases[] = {
		{"*FLAGS 0x400 *PICKS \"0 - 1\"", 0.1f, false},
		{"*FLAGS 0x800 *PICKS 0.0 *PICKE 9.0", 0.1f, false},
		{"*PICKS \"0 - 1\"", 0.1f, true},
		{"*PICKE -1.0", 5.0f, true},
		{"*PICKS 0.2 *PICKE 0.4", 0.15f, false},
		{"*PICKS 0.2 *PICKE 0.4", 0.25f, true},
		{"*PICKS 0.2 *PICKE 0.4", 0.35f, true},
		{"*PICKS 0.2 *PICKE 0.4", 0.45f, false},
		{"*FLAGS 1", 0.0f, false},
		{"*FLAGS 1", 0.3f, false},
	};
	for (const CCase& c : lCases)
	{
		PlayState(c.m_pConstants);
		m_pCD->m_StateEnterTime = CFixedTime(20.0f);
		const CWAGI_Context C = Context(20.0f + c.m_At);
		EXPECT_EQ(m_pCD->IsPickupWindowOpen(&C), c.m_Expected) << c.m_pConstants << " at " << c.m_At;
	}
}

TEST_F(CharAnimGraph, AnimTimeThroughATimeCurve)
{
	CWO_Character_ClientData& L = *m_pCD;
	L.m_StateEnterTime = CFixedTime(10.0f);
	L.m_AnimSpeed = 2.0f;
	L.m_AnimLayerOffset = 0.5f;
	L.m_AnimTimeOffset = 0.25f;
	const CWAGI_Context C = Context(10.5f);
	EXPECT_FLOAT_EQ(L.GetAnimTime(&C).GetTime(), 1.75f);
	// Keys (0, 0) and (2, 1): half speed inside, slope 1 beyond.
	TPtr<CWO_AnimTimeCurve> spCurve = new CWO_AnimTimeCurve;
	spCurve->m_lKeys.Add(CVec2Dfp32(0.0f, 0.0f));
	spCurve->m_lKeys.Add(CVec2Dfp32(2.0f, 1.0f));
	L.m_spAnimTimeCurve = spCurve;
	EXPECT_FLOAT_EQ(L.GetAnimTime(&C).GetTime(), 0.875f);
	const CWAGI_Context Late = Context(12.0f);
	EXPECT_FLOAT_EQ(L.GetAnimTime(&Late).GetTime(), 1.0f + (4.75f - 2.0f));
	// A copy shares the curve.
	CWO_Character_ClientData Copy;
	Copy.Copy(L);
	EXPECT_EQ(Copy.m_spAnimTimeCurve.Get(), spCurve.Get());
	Copy.AG_Clear();
	EXPECT_EQ(Copy.m_spAnimTimeCurve.Get(), nullptr);
}

TEST_F(CharAnimGraph, StateChangesViewMode)
{
	Play("FP", "*FP { *ANIMATION 0 *CONSTANTS { *VIEW 1 } *ACTIONS { *ACTIONGO { *MOVETOKEN { *TARGETSTATE TP"
			   " *ANIMBLENDDURATION 0.5 } *CONDITIONSET { *\"STATETIME >= 12\" } } } }"
			   " *TP { *ANIMATION 1 *DISABLEWARNINGS MISSINGACTIONS }");
	Refresh(10.0f);
	CWAGI_Token* pToken = m_pCD->m_AnimGraph.GetTokenFromID(0);
	ASSERT_NE(pToken, nullptr);
	const CWAGI_Context First = Context(10.0f);
	EXPECT_FALSE(m_pCD->AG_StateChangesViewMode(&First, pToken->GetStateInstance(0)));
	for (int k = 0; k < 4; k++)
		Refresh(12.0f + 0.05f * fp32(k));
	ASSERT_GE(pToken->GetNumStateInstances(), 2);
	const CWAGI_Context C = Context(12.2f);
	EXPECT_TRUE(m_pCD->AG_StateChangesViewMode(&C, pToken->GetStateInstance(0)));
	EXPECT_FALSE(m_pCD->AG_StateChangesViewMode(&C, pToken->GetStateInstance(pToken->GetNumStateInstances() - 1)));
}

// ---------------------------------------------------------------------------------
// Attack windows and groups
// ---------------------------------------------------------------------------------
TEST_F(CharAnimGraph, AttackWindows)
{
	const char* pWindows = "*A0ID 7 *A0S 0.2 *A0E 0.4 *A0R0 11 *A0R1 12 *A0R2 13 *A0SLOT 1 *A0MUL 1.5 *A0COL 0xFF8000"
						   " *A1ID 8 *A1S 0.3 *A1E 0.6";
	struct CCase
	{
		std::string m_Constants;
		fp32 m_At;
		int m_Slot;
		int m_Index, m_ID, m_Response1;
		fp32 m_Multiplier;
		CVec4Dfp32 m_Colour;
	};
	const CVec4Dfp32 Black(0, 0, 0, 0), White(1, 1, 1, 1), Orange(1, 128.0f / 255.0f, 0, 1);
	const CCase lCases[] = {
		{"*FLAGS 0x14", 0.35f, 0, -1, 0, -1, 1.0f, Black},                           // no windows
		{std::string("*FLAGS 0x14 ") + pWindows, 0.35f, 1, 0, 7, 12, 1.5f, Orange},   // inside window 0
		{std::string("*FLAGS 0x14 ") + pWindows, 0.35f, 0, 1, 8, -1, 1.0f, White},    // window 1, defaults
		{std::string("*FLAGS 0x14 ") + pWindows, 0.15f, 1, -1, 0, -1, 1.0f, Black},   // before
		{std::string("*FLAGS 0x14 ") + pWindows, 0.45f, 1, -1, 0, -1, 1.0f, Black},   // after the end
		{std::string("*FLAGS 0x10 ") + pWindows, 0.35f, 1, -1, 0, -1, 1.0f, Black},   // not an attack state
	};
	for (const CCase& c : lCases)
	{
		PlayState(c.m_Constants);
		m_pCD->m_StateEnterTime = CFixedTime(20.0f);
		const CWAGI_Context C = Context(20.0f + c.m_At);
		const std::string Name = c.m_Constants + " at " + std::to_string(c.m_At);
		EXPECT_EQ(m_pCD->GetActiveAttackIndex(&C, c.m_Slot), c.m_Index) << Name;
		EXPECT_EQ(m_pCD->GetActiveAttackID(&C, c.m_Slot), c.m_ID) << Name;
		EXPECT_EQ(m_pCD->GetActiveAttackResponseID(&C, c.m_Slot, 1), c.m_Response1) << Name;
		EXPECT_FLOAT_EQ(m_pCD->GetActiveAttackDamageMultiplier(&C, c.m_Slot), c.m_Multiplier) << Name;
		const CVec4Dfp32 Colour = m_pCD->GetActiveAttackColor(&C, c.m_Slot);
		for (int i = 0; i < 4; i++)
			EXPECT_FLOAT_EQ(Colour.k[i], c.m_Colour.k[i]) << Name << " " << i;
	}
	PlayState(std::string("*FLAGS 0x14 ") + pWindows);
	m_pCD->m_StateEnterTime = CFixedTime(20.0f);
	const CWAGI_Context C = Context(20.35f);
	EXPECT_EQ(m_pCD->GetActiveAttackResponseID(&C, 1, 0), 11);
	EXPECT_EQ(m_pCD->GetActiveAttackResponseID(&C, 1, 2), 13);
}

TEST_F(CharAnimGraph, StateGroups)
{
	const CWAGI_Context C = Context(10.0f);
	struct CCase
	{
		const char* m_pFlags;
		bool m_A, m_B;
	};
	for (const CCase& c : {CCase{"*FLAGS 0x182000", true, true}, CCase{"*FLAGS 0x181000", false, true},
			 CCase{"*FLAGS 0x142000", false, true}, CCase{"*FLAGS 0x141000", false, true},
			 CCase{"*FLAGS 0x180000", false, false}})
	{
		PlayState(c.m_pFlags);
		EXPECT_EQ(m_pCD->IsInStateGroupA(&C), c.m_A) << c.m_pFlags;
		EXPECT_EQ(m_pCD->IsInStateGroupB(&C), c.m_B) << c.m_pFlags;
	}
}

// ---------------------------------------------------------------------------------
// Hits
// ---------------------------------------------------------------------------------
namespace
{
class CharAnimGraphHit : public CharAnimGraphWorld
{
public:
	CWObject* m_pAttacker = nullptr;
	void SetUp() override
	{
		CharAnimGraphWorld::SetUp();
		PlayState("*FLAGS 1");
		m_pChar->m_Pos.Unit();
		m_pAttacker = NewObject();
		m_pAttacker->m_Pos.Unit();
		m_pAttacker->m_Pos.SetRow(3, CVec3Dfp32(-10.0f, 0.0f, 0.0f)); // straight behind
	}
	// A response: id, type, angle offset, angle limit.
	void Register(int _ID, int _Type = 0x120000, fp32 _Offset = 0.0f, fp32 _Limit = 180.0f)
	{
		Effect(20, {fp32(_ID), -1.0f, 0.0f, fp32(_Type), _Offset, 0.0f, 0.0f, _Limit});
	}
	// A hit pushing forward (from behind); _Result is the record's result word.
	std::vector<std::string> Hit(int _iSender, uint32 _Result = 0)
	{
		const CVec3Dfp32 Pos(0.0f, 0.0f, 0.0f), Force(1.0f, 0.0f, 0.0f);
		CWO_DamageMsg Damage(10, 0, &Pos, &Force);
		Damage.m_Reserved = int32(_Result);
		const CWAGI_Context C = Context(10.5f);
		return ConsoleOf([&] { m_pCD->OnHit(Damage, &C, _iSender); });
	}
};
} // namespace

TEST_F(CharAnimGraphHit, AHitFromBehindPicksTheBackResponse)
{
	Register(1);
	Register(2, 0x120000, 180.0f, 90.0f);
	EXPECT_TRUE(Hit(m_pAttacker->m_iObject).empty());
	EXPECT_EQ(m_pCD->m_HitResponseID, 2);
	EXPECT_EQ(m_pCD->m_HitConsumed, 0);
	EXPECT_EQ(m_pCD->m_iPOIObject.Get(), -253);
	// The bearing of 180 degrees clamped to the limit of 90: a quarter turn.
	EXPECT_FLOAT_EQ(std::fabs(m_pCD->m_RotationImpulse), 0.25f);
	// The other order picks it too.
	m_pCD->m_Responses.Clear();
	Register(2, 0x120000, 180.0f);
	Register(1);
	Hit(m_pAttacker->m_iObject);
	EXPECT_EQ(m_pCD->m_HitResponseID, 2);
	EXPECT_FLOAT_EQ(std::fabs(m_pCD->m_RotationImpulse), 0.5f);
}

TEST_F(CharAnimGraphHit, MissingResponsesAreReported)
{
	Register(5, 0x140000);
	EXPECT_EQ(Hit(m_pAttacker->m_iObject), (std::vector<std::string>{"ERROR: No responses registered for this AnimGraph!"}));
	EXPECT_EQ(m_pCD->m_HitResponseID, -1);
	Register(6, 0x140000);
	EXPECT_EQ(Hit(m_pAttacker->m_iObject),
		(std::vector<std::string>{"ERROR: Failed to find an appropriate response of type: 1179648"}));
	EXPECT_EQ(m_pCD->m_HitResponseID, -1);
}

TEST_F(CharAnimGraphHit, ADeathFallsBackOnResponseThirty)
{
	Register(30);
	Register(31);
	EXPECT_EQ(Hit(m_pAttacker->m_iObject, 0x4),
		(std::vector<std::string>{"ERROR: Failed to find an appropriate response of type: 1310720",
			"NOTE: Applying default death response (DeathBwd, ResponseID 30)."}));
	EXPECT_EQ(m_pCD->m_HitResponseID, 30);
}

TEST_F(CharAnimGraphHit, ASenderBelowOneStoresNoAngle)
{
	Register(1);
	Register(2, 0x120000, 180.0f);
	EXPECT_EQ(Hit(0), (std::vector<std::string>{"ERROR: No valid sender in DamageMsg!! Code Error!"}));
	EXPECT_NE(m_pCD->m_HitResponseID, -1);
	EXPECT_EQ(m_pCD->m_RotationImpulse, 0.0f);
	// A record that asks for no response is left alone.
	m_pCD->m_HitResponseID = -1;
	Hit(m_pAttacker->m_iObject, 0x1);
	EXPECT_EQ(m_pCD->m_HitResponseID, -1);
	EXPECT_EQ(m_pCD->m_HitConsumed, 0);
}

// The turn a hit response asks for goes into the animation mode's rotation once.
TEST_F(CharAnimGraph, RotationImpulseTurnsTheAnimationModeOnce)
{
	Play("S", "*S { *ANIMATION 0 *CONSTANTS { *FLAGS 1 } *ACTIONS { *ACTIONX { *MOVETOKEN { *TARGETSTATE TERMINATE }"
			  " *CONDITIONSET { *\"ONE = 0\" } } } }");
	Refresh(10.0f);
	m_pCD->m_RotationImpulse = 0.125f;
	uint16 Bits = 0;
	CWObject_Character::Char_ControlMode_Anim(m_pChar, m_spServer, Bits);
	EXPECT_FLOAT_EQ(m_pCD->m_AnimRotVelocity.m_Angle, 0.125f);
	EXPECT_EQ(m_pCD->m_RotationImpulse, 0.0f);
	CWObject_Character::Char_ControlMode_Anim(m_pChar, m_spServer, Bits);
	EXPECT_EQ(m_pCD->m_AnimRotVelocity.m_Angle, 0.0f);
}

// Every instance refresh ages the input queue.
TEST_F(CharAnimGraph, TheInstanceRefreshAgesTheInputQueue)
{
	PlayState("*FLAGS 1");
	m_pCD->m_InputQueue.Push(10.0f, 0.5f, 2);
	Refresh(10.2f);
	EXPECT_EQ(m_pCD->m_InputQueue.m_nCount, 1);
	Refresh(10.6f);
	EXPECT_EQ(m_pCD->m_InputQueue.m_nCount, 0);
}

// Effect 41 pays a special on the server, effect 11 lets the weapon in hand hit the
// current target, effect 12 damages the character itself.
TEST_F(CharAnimGraph, SpecialsAndDamageEffects)
{
	PlayState("*FLAGS 1");
	CRPG_Object_Char* pRPG = UseRPG("Knight");
	ASSERT_NE(pRPG, nullptr);
	pRPG->Stamina().m_Value = 50.0f;
	EXPECT_EQ(pRPG->GetSpecialCharges(9), 2);
	EXPECT_EQ(pRPG->GetSpecialCharges(10), 0); // not learned
	const CWAGI_Context Client = ClientContext(10.0f);
	std::vector<fp32> lUse = {9.0f, 2.0f};
	const CXRAG_ICallbackParams PUse = Params(lUse);
	m_pCD->InvokeEffect(&Client, 41, &PUse);
	EXPECT_EQ(pRPG->Stamina().m_Value, 50.0f); // a client uses nothing
	Effect(41, {9.0f, 2.0f});
	EXPECT_EQ(pRPG->Stamina().m_Value, 10.0f);
	EXPECT_EQ(pRPG->GetSpecialCharges(9), 0);
	Effect(41, {9.0f});
	EXPECT_EQ(pRPG->Stamina().m_Value, 10.0f);

	ASSERT_NE(pRPG->AddItem("sword"), nullptr);
	ASSERT_TRUE(pRPG->SelectWeaponType(m_pChar->m_iObject, 1));
	CWObject* pTarget = NewObject();
	m_pCD->m_iCurTarget = pTarget->m_iObject;
	Server()->m_lDamage.clear();
	Server()->m_lMessages.clear();
	Effect(11, {12.0f});
	Effect(12, {7.0f});
	EXPECT_EQ(Server()->m_lDamage, (std::vector<int>{12, 7}));
	std::vector<int> lReceivers;
	for (const auto& m : Server()->m_lMessages)
		if (m.first == 0x102)
			lReceivers.push_back(m.second);
	EXPECT_EQ(lReceivers, (std::vector<int>{pTarget->m_iObject, m_pChar->m_iObject}));
}

// The animation-time conditions: the time until the anim time (1, 3) or the curved state
// time (2) meets the constant (times the loop length for 2 and 3), at the anim speed.
TEST_F(CharAnimGraph, AnimTimeConditionsMeetTheirConstantInsideTheStep)
{
	m_pCD->AG_Setup(m_spServer);
	CWO_Character_ClientData& L = *m_pCD;
	L.m_StateEnterTime = CFixedTime(10.0f);
	L.m_AnimSpeed = 2.0f;
	L.m_AnimLayerOffset = 0.0f;
	L.m_AnimTimeOffset = 0.0f;
	L.m_AnimLoopLength = 0.5f;
	// At 10.5: state time 0.5, anim time 1.0; the step is 0.05.
	struct CCase
	{
		int m_iCond, m_Op; // operators: 0 =, 1 >, 2 <
		fp32 m_Constant;
		bool m_Expected;
		fp32 m_Fraction;
	};
	const CCase lCases[] = {
		{1, 0, 1.05f, true, 0.5f},  // (1.05 - 1.0) / 2 = 0.025, half the step
		{1, 0, 1.5f, false, 0.0f},  // 0.25 away: not in this step
		{1, 2, 1.5f, true, 0.0f},   // but still below it
		{1, 1, 0.5f, true, 0.0f},   // passed
		{2, 0, 1.05f, true, 0.5f},  // 1.05 x 0.5 - 0.5 = 0.025
		{2, 1, 0.5f, true, 0.0f},   // 0.25 - 0.5: passed
		{3, 0, 2.1f, true, 0.5f},   // (2.1 x 0.5 - 1.0) / 2 = 0.025
		{3, 2, 4.0f, true, 0.0f},   // (2.0 - 1.0) / 2: later
		{3, 0, 4.0f, false, 0.0f},
	};
	const CWAGI_Context C = Context(10.5f);
	for (const CCase& c : lCases)
	{
		fp32 f = -1.0f;
		EXPECT_EQ(L.TestCondition(&C, c.m_iCond, nullptr, c.m_Op, c.m_Constant, f), c.m_Expected)
			<< c.m_iCond << " " << c.m_Op << " " << c.m_Constant;
		EXPECT_NEAR(f, c.m_Fraction, 1e-4f) << c.m_iCond << " " << c.m_Op << " " << c.m_Constant;
	}
	// Condition 2 reads the state time through the time curve: 0.5 becomes 0.25.
	TPtr<CWO_AnimTimeCurve> spCurve = new CWO_AnimTimeCurve;
	spCurve->m_lKeys.Add(CVec2Dfp32(0.0f, 0.0f));
	spCurve->m_lKeys.Add(CVec2Dfp32(2.0f, 1.0f));
	L.m_spAnimTimeCurve = spCurve;
	fp32 f = 0.0f;
	EXPECT_TRUE(L.TestCondition(&C, 2, nullptr, 0, 0.55f, f));
	EXPECT_NEAR(f, 0.5f, 1e-4f);
	L.m_spAnimTimeCurve = nullptr;

	// A standing animation (speed 0) never reaches a later time, has passed an earlier
	// one, and is at its own time now.
	L.m_AnimSpeed = 0.0f;
	const CWAGI_Context Still = Context(10.5f);
	const fp32 Now = L.GetAnimTime(&Still).GetTime();
	EXPECT_FALSE(L.TestCondition(&Still, 1, nullptr, 0, Now + 1.0f, f));
	EXPECT_TRUE(L.TestCondition(&Still, 1, nullptr, 2, Now + 1.0f, f));
	EXPECT_TRUE(L.TestCondition(&Still, 1, nullptr, 1, Now - 1.0f, f));
	EXPECT_FALSE(L.TestCondition(&Still, 1, nullptr, 0, Now - 1.0f, f));
	EXPECT_TRUE(L.TestCondition(&Still, 1, nullptr, 0, Now, f));
	EXPECT_TRUE(L.TestCondition(&Still, 3, nullptr, 2, (Now + 1.0f) / 0.5f, f));
}

// Property 10 answers the first of its cases that holds.
TEST_F(CharAnimGraph, ActionPropertyTakesTheFirstCaseThatHolds)
{
	PlayState("*VIEW 1");
	CWO_Character_ClientData& L = *m_pCD;
	const CWAGI_Context C = Context(10.5f);
	L.m_PickupPending = uint8(1);
	L.m_DivineModifier = 1;
	L.m_DivinePowers.m_Level = 2;
	m_pChar->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_PLAYER;
	L.m_LastWeapon = 2;
	L.m_Button4Held = 1;
	L.m_PressLock = 1;
	L.m_InputQueue.Push(10.0f, 5.0f, 2);
	EXPECT_EQ(L.GetProperty(&C, 10, nullptr), 6.0f);
	L.m_PickupPending = uint8(0);
	EXPECT_EQ(L.GetProperty(&C, 10, nullptr), 4.0f);
	// A divine modifier without a power level does not count.
	L.m_DivinePowers.m_Level = 0;
	EXPECT_EQ(L.GetProperty(&C, 10, nullptr), 5.0f);
	// A chosen weapon counts for a player only.
	m_pChar->m_PhysState.m_ObjectFlags &= ~uint32(OBJECT_FLAGS_PLAYER);
	EXPECT_EQ(L.GetProperty(&C, 10, nullptr), 1.0f);
	L.m_Button4Held = 0;
	EXPECT_EQ(L.GetProperty(&C, 10, nullptr), 3.0f);
	L.m_PressLock = 0;
	EXPECT_EQ(L.GetProperty(&C, 10, nullptr), 2.0f);
}

// On a client the item and weapon effects equip nothing: they show the item's model in
// the hand its id's inventory goes to (inventories 0 and 2 the weapon hand, others the
// off hand).
TEST_F(CharAnimGraph, ClientItemEffectsShowTheModelOnly)
{
	PlayState("*FLAGS 1");
	CRPG_Object_Char* pRPG = UseRPG("Peasant");
	ASSERT_NE(pRPG, nullptr);
	struct CItem
	{
		const char* m_pTemplate;
		int16 m_iModel;
	};
	for (const CItem& i : {CItem{"sword", 7}, CItem{"axe", 9}, CItem{"bow", 11}, CItem{"arrows", 13}})
	{
		CRPG_Object_Item* pItem = pRPG->AddItem(i.m_pTemplate);
		ASSERT_NE(pItem, nullptr) << i.m_pTemplate;
		pItem->GetAttachModels().m_iModel[0] = i.m_iModel;
	}
	CRPG_Object_Item* pBefore = pRPG->GetEquippedItem(0);
	const CWAGI_Context Client = ClientContext(10.0f);
	auto ClientEffect = [&](int _ID, std::vector<fp32> _lParams) {
		const CXRAG_ICallbackParams P = Params(_lParams);
		m_pCD->InvokeEffect(&Client, _ID, &P);
	};
	struct CCase
	{
		fp32 m_ID;
		int16 m_Item0, m_Item1;
	};
	const CCase lCases[] = {{1.0f, 7, 0}, {fp32(0x3001), 7, 11}, {fp32(0x2001), 13, 11}, {fp32(0x1999), 13, 11}};
	for (const CCase& c : lCases)
	{
		ClientEffect(16, {c.m_ID});
		EXPECT_EQ(m_pCD->m_Item0_Model.Get().m_iModel[0], c.m_Item0) << c.m_ID;
		EXPECT_EQ(m_pCD->m_Item1_Model.Get().m_iModel[0], c.m_Item1) << c.m_ID;
	}
	// The weapon effect: the axe's model in the weapon hand.
	m_pCD->m_LastWeapon = 2;
	ClientEffect(18, {});
	EXPECT_EQ(m_pCD->m_SelectedWeapon.Get(), 2);
	EXPECT_EQ(m_pCD->m_Item0_Model.Get().m_iModel[0], 9);
	EXPECT_EQ(pRPG->GetEquippedItem(0), pBefore);
}

// Graph numbers are outside input: a parameter that is not a number or lies outside the
// integer range reads as the default, and a constant lookup outside the token and
// constant ranges reads 0.
TEST_F(CharAnimGraph, GraphNumbersOutsideTheirRangesReadAsDefaults)
{
	PlayState("*VIEW 1");
	UseRPG("Peasant");
	NCharTest::GameMessages().clear();
	Effect(8, {std::nanf(""), 3.0f});
	Effect(8, {5e9f, -5e9f});
	std::vector<std::pair<int, int>> lScale;
	for (const CWObject_Message& Msg : NCharTest::GameMessages())
		if (Msg.m_Msg == 0x12D)
			lScale.emplace_back(Msg.m_Param0, Msg.m_Param1);
	EXPECT_EQ(lScale, (std::vector<std::pair<int, int>>{{0, 3}, {0, 0}}));

	const CWAGI_Context C = Context(10.5f);
	struct CCase
	{
		std::vector<fp32> m_lParams;
		fp32 m_Expected;
	};
	const CCase lCases[] = {{{0.0f, 12.0f}, 1.0f}, {{256.0f, 12.0f}, 0.0f}, {{-1.0f, 12.0f}, 0.0f},
		{{0.0f, 40000.0f}, 0.0f}, {{0.0f, -1.0f}, 0.0f}, {{std::nanf(""), 12.0f}, 0.0f}};
	for (const CCase& c : lCases)
	{
		const CXRAG_ICallbackParams P = Params(c.m_lParams);
		EXPECT_EQ(m_pCD->GetProperty(&C, 8, &P), c.m_Expected) << c.m_lParams[0] << " " << c.m_lParams[1];
	}
}

// "Every n seconds" holds at once when the state time is a whole multiple and the step
// includes its start.
TEST_F(CharAnimGraph, StateTimeAtAWholeMultipleHoldsAtOnce)
{
	m_pCD->AG_Setup(m_spServer);
	m_pCD->m_StateEnterTime = CFixedTime(10.0f);
	const CWAGI_Context C = Context(10.5f, 0.05f, 1);
	fp32 f = -1.0f;
	EXPECT_TRUE(m_pCD->TestCondition(&C, 0, nullptr, 6, 0.25f, f));
	EXPECT_EQ(f, 0.0f);
	const CWAGI_Context NoStart = Context(10.5f, 0.05f, 0);
	EXPECT_FALSE(m_pCD->TestCondition(&NoStart, 0, nullptr, 6, 0.25f, f));
}

// The world effects act only when they have what they act on: the closest-enemy effect
// keeps a current target, the damage effects need the server (and the target effect a
// weapon and a target), knee recovery needs the RPG object.
TEST_F(CharAnimGraph, WorldEffectsWithoutWhatTheyNeedDoNothing)
{
	PlayState("*FLAGS 1");
	const int iChar = m_pChar->m_iObject;
	CWObject_Character* pOther = NewChar();
	ASSERT_NE(pOther, nullptr);
	Effect(13, {20.0f});
	EXPECT_EQ(m_pChar->m_bKneeRecovered, 0);

	CRPG_Object_Char* pRPG = UseRPG("Peasant");
	ASSERT_NE(pRPG, nullptr);
	Server()->m_lMessages.clear();
	m_pCD->m_iCurTarget = pOther->m_iObject;
	Effect(10, {});
	Effect(11, {5.0f}); // no weapon in the hand
	const CWAGI_Context Client = ClientContext(10.0f);
	const std::vector<fp32> lFive = {5.0f};
	const CXRAG_ICallbackParams P = Params(lFive);
	m_pCD->InvokeEffect(&Client, 12, &P);
	ASSERT_NE(pRPG->AddItem("sword"), nullptr);
	ASSERT_TRUE(pRPG->SelectWeaponType(iChar, 1));
	m_pCD->m_iCurTarget = 0;
	Effect(11, {5.0f}); // no target
	for (const auto& m : Server()->m_lMessages)
	{
		EXPECT_NE(m.first, int(CWO_Character_ClientData::OBJMSG_CHAR_SETTARGET)) << m.second;
		EXPECT_NE(m.first, 0x102) << m.second;
	}
}
