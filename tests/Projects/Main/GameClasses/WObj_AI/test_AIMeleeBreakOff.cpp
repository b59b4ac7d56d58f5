// The melee break-off: its keys, its estimate, the start (destination on standable
// ground, the initiative given back), when it flanks and when it fights, the side-steps
// and blocks it sends, its arrival with the end messages, and impulse 121 that makes
// it the scripted action.
#include "AIMeleeSupport.h"

#include "WObj_AI/AI_Action_MeleeBreakOff.h"

#include "MMisc.h"

#include <cmath>

using namespace NAITest;

namespace
{
typedef CAI_Action_MeleeBreakOff CBO;

class AIBreakOffWorld : public AIMeleeWorld
{
public:
	CRecordingObject* m_pListener = nullptr;
	void SetUp() override
	{
		AIMeleeWorld::SetUp();
		m_pListener = new CRecordingObject;
		m_pListener->m_GUID = S()->m_NextGUID++;
		S()->Add(m_pListener);
		S()->Object_SetName(m_pListener->m_iObject, "Listener");
	}
	CBO* Make(const std::vector<std::pair<const char*, const char*>>& _lKeys = {})
	{
		return MakeAction<CBO>(CAI_Action::MELEEBREAKOFF, _lKeys);
	}
	// A marker object named _pName at _Pos.
	CWObject* Marker(const char* _pName, const CVec3Dfp32& _Pos)
	{
		CRecordingObject* p = new CRecordingObject;
		p->m_GUID = S()->m_NextGUID++;
		S()->Add(p);
		S()->Object_SetName(p->m_iObject, _pName);
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.SetRow(3, _Pos);
		p->m_Pos = Mat;
		p->m_LinkedPos = Mat;
		return p;
	}
};
} // namespace

TEST_F(AIBreakOffWorld, TypePriorityKeysAndEstimate)
{
	spCAI_Action sp = CAI_Action::CreateAction(CAI_Action::MELEEBREAKOFF, &H());
	ASSERT_TRUE(sp);
	EXPECT_EQ(sp->GetType(), 23);
	EXPECT_EQ(sp->GetPriority(), 160);
	EXPECT_EQ(sp->GetDeviceMask(), 516);
	CBO* p = dynamic_cast<CBO*>(sp.Get());
	ASSERT_TRUE(p);
	EXPECT_FALSE(p->HasDestination());
	EXPECT_EQ(p->m_FlankRangeSqr, 40000.0f);
	EXPECT_EQ(p->m_StepState, 255);
	EXPECT_EQ(p->m_Move, 255);

	const std::pair<const char*, int> lKeys[] = {{"FLANKRANGE", 3}, {"DESTINATION", 4}, {"ENDMESSAGE", 5}, {"FLAGS", 6}};
	const int lKinds[] = {2, 6, 6, 5};
	for (size_t i = 0; i < 4; i++)
	{
		int Kind = -1;
		EXPECT_EQ(p->StrToParam(lKeys[i].first, &Kind), lKeys[i].second);
		EXPECT_EQ(Kind, lKinds[i]) << lKeys[i].first;
	}
	CBO* q = Make({{"FLANKRANGE", "150"}, {"FLAGS", "block"}, {"ENDMESSAGE", "0x1234;Listener;5"},
		{"ENDMESSAGE", "0x1235;Listener;6"}});
	EXPECT_EQ(q->m_FlankRangeSqr, 22500.0f);
	EXPECT_EQ(q->m_BreakOffFlags, 1);
	ASSERT_EQ(q->m_lEndMessages.Len(), 2);
	EXPECT_EQ(q->m_lEndMessages[0].m_Msg, 0x1234);
	EXPECT_EQ(q->m_lEndMessages[1].m_Param0, 6);
	// A message handed over typed is appended as well.
	CWO_SimpleMessage Msg;
	Msg.Parse("0x1236;Listener;7", S());
	q->SetParameter(CBO::PARAM_ENDMESSAGE, Msg);
	EXPECT_EQ(q->m_lEndMessages.Len(), 3);

	// Valid with a target: defensive 100, value 3 50.
	CAI_ActionEstimate e = Estimate(q);
	ASSERT_TRUE(e.IsValid());
	EXPECT_EQ(e.Get(0), 0);
	EXPECT_EQ(e.Get(1), 100);
	EXPECT_EQ(e.Get(2), 0);
	EXPECT_EQ(e.Get(3), 50);
	m_pTargetChar->m_bAlive = false;
	EXPECT_FALSE(Estimate(q).IsValid());
}

TEST_F(AIBreakOffWorld, DestinationNamingNoObjectNeverArrives)
{
	CBO* p = Make({{"DESTINATION", "nowhere"}, {"ENDMESSAGE", "0x1234;Listener;5"}});
	EXPECT_FALSE(p->HasDestination());
	// The AI stands right where an unset destination's arrival test could be fooled.
	p->OnStart();
	int nSteps = 0, nFight = 0;
	for (int i = 0; i < 60; i++)
	{
		Step(100 + i, i);
		p->OnTakeAction();
		EXPECT_EQ(p->m_ExpiryTick, -1) << i;
		nSteps += (m_spAI->m_DeviceMelee.m_Action & (8 | 16 | 32 | 64)) != 0 && !m_spAI->m_DeviceMelee.IsAvailable();
		if (i % 10 == 0)
		{
			// The target within the flank range: fights.
			EXPECT_EQ(m_spAI->m_DeviceControlMode.m_Mode, 1) << i;
			EXPECT_EQ(m_spAI->m_DeviceControlMode.m_Param, m_pTargetChar->m_iObject);
			nFight++;
		}
	}
	EXPECT_GT(nSteps, 0);
	EXPECT_EQ(nFight, 6);
	EXPECT_TRUE(m_pListener->m_lReceived.empty());
}

TEST_F(AIBreakOffWorld, ArrivingSendsEveryEndMessageAndExpires)
{
	Marker("Exit", Own() + CVec3Dfp32(-40.0f, 0.0f, 0.0f));
	CBO* p = Make({{"DESTINATION", "Exit"}, {"ENDMESSAGE", "0x1234;Listener;5"}, {"ENDMESSAGE", "0x1235;Listener;6"}});
	ASSERT_TRUE(p->HasDestination());
	p->OnStart();
	// Not a 10th tick and the AI not in fight mode: it walks, and it is there.
	Step(101, 11);
	p->OnTakeAction();
	ASSERT_EQ(m_pListener->m_lReceived.size(), 2u);
	EXPECT_EQ(m_pListener->m_lReceived[0].m_Msg, 0x1234);
	EXPECT_EQ(m_pListener->m_lReceived[0].m_Param0, 5);
	EXPECT_EQ(m_pListener->m_lReceived[0].m_iSender, m_pSelf->m_iObject);
	EXPECT_EQ(m_pListener->m_lReceived[0].m_Param1, m_pTargetChar->m_iObject);
	EXPECT_EQ(m_pListener->m_lReceived[1].m_Msg, 0x1235);
	EXPECT_EQ(p->m_ExpiryTick, 0);
	EXPECT_EQ(m_spAI->m_DeviceMove.m_Move, CVec3Dfp32(0.0f, 0.0f, 0.0f));

	// 70 units away it has not arrived: it moves on and stays locked.
	m_pListener->m_lReceived.clear();
	CBO* q = Make({{"ENDMESSAGE", "0x1234;Listener;5"}});
	q->SetParameter(CBO::PARAM_DESTINATION, Own() + CVec3Dfp32(-70.0f, 0.0f, 0.0f));
	Step(102, 13);
	q->OnTakeAction();
	EXPECT_TRUE(m_pListener->m_lReceived.empty());
	EXPECT_EQ(q->m_ExpiryTick, -1);
	// Within 64 of it, and every arrival sends again.
	PlaceSelf(Own() + CVec3Dfp32(-10.0f, 0.0f, 0.0f));
	Step(103, 13);
	q->OnTakeAction();
	EXPECT_EQ(m_pListener->m_lReceived.size(), 1u);
	Step(104, 13);
	q->OnTakeAction();
	EXPECT_EQ(m_pListener->m_lReceived.size(), 2u);
}

TEST_F(AIBreakOffWorld, StartGivesBackTheInitiativeAndPrecacheReachesEveryReceiver)
{
	m_pTargetAI->SetInitiativeHolder(m_pSelf->m_iObject);
	ASSERT_EQ(m_pTargetAI->GetInitiativeHolder(), m_pSelf->m_iObject);
	CBO* p = Make({{"ENDMESSAGE", "0x1234;Listener;5"}, {"ENDMESSAGE", "0x1235;Listener;6"}});
	p->m_StepState = 0;
	p->m_bFlanking = 1;
	p->m_BlockUntilTick = 500;
	p->OnStart();
	EXPECT_EQ(m_pTargetAI->GetInitiativeHolder(), 0);
	EXPECT_EQ(p->m_StepState, 255);
	EXPECT_EQ(p->m_bFlanking, 0);
	EXPECT_EQ(p->m_BlockUntilTick, 0);
	EXPECT_EQ(p->m_StartTick, 100);
	// Another holder is left alone.
	m_pTargetAI->SetInitiativeHolder(m_pChar->m_iObject);
	p->OnStart();
	EXPECT_EQ(m_pTargetAI->GetInitiativeHolder(), m_pChar->m_iObject);

	p->OnPrecache();
	EXPECT_EQ(m_pListener->Count(0x32), 2);
	EXPECT_TRUE(m_pListener->Count(0x1234) == 0);
}

TEST_F(AIBreakOffWorld, FlankingStartsFarOrOnTheDestinationSideAndStopsClose)
{
	// Flank range 200: F = 40000, 4F beyond 400 units, F/4 within 100.
	const CVec3Dfp32 T = At(60, 60);
	const CVec3Dfp32 Dest = T + CVec3Dfp32(300.0f, 0.0f, 0.0f);
	struct SCase
	{
		CVec3Dfp32 m_Own;
		int m_AITick;
		bool m_bFlanking;
	};
	const SCase lCases[] = {
		{T + CVec3Dfp32(0.0f, 410.0f, 0.0f), 20, true},   // beyond 4F
		{T + CVec3Dfp32(0.0f, 390.0f, 0.0f), 20, false},  // between, on the wrong side
		{T + CVec3Dfp32(150.0f, 0.0f, 0.0f), 20, true},   // between, destination's side
		{T + CVec3Dfp32(150.0f, 60.0f, 0.0f), 20, true},  // cosine 0.93
		{T + CVec3Dfp32(150.0f, 150.0f, 0.0f), 20, false}, // cosine 0.71
		{T + CVec3Dfp32(90.0f, 0.0f, 0.0f), 20, false},   // within F/4
		{T + CVec3Dfp32(0.0f, 410.0f, 0.0f), 21, false},  // only every 20th AI tick
	};
	for (const SCase& c : lCases)
	{
		CBO* p = Make();
		p->SetParameter(CBO::PARAM_DESTINATION, Dest);
		PlaceTarget(T);
		PlaceSelf(c.m_Own);
		Step(100, c.m_AITick);
		p->OnTakeAction();
		EXPECT_EQ(p->m_bFlanking != 0, c.m_bFlanking) << c.m_Own.x - T.x << " " << c.m_Own.y - T.y;
	}
	// Flanking stops once the target is within F/4, and the path search is reset.
	CBO* p = Make();
	p->SetParameter(CBO::PARAM_DESTINATION, Dest);
	p->m_bFlanking = 1;
	PlaceTarget(T);
	PlaceSelf(T + CVec3Dfp32(0.0f, 120.0f, 0.0f));
	Step(100, 40);
	p->OnTakeAction();
	EXPECT_EQ(p->m_bFlanking, 1);
	PlaceSelf(T + CVec3Dfp32(0.0f, 90.0f, 0.0f));
	m_spAI->m_iPathState = 2;
	Step(101, 60);
	p->OnTakeAction();
	EXPECT_EQ(p->m_bFlanking, 0);
}

TEST_F(AIBreakOffWorld, FightsInsideTheFlankRangeOnATenthTickWhileWalking)
{
	const CVec3Dfp32 T = At(60, 60);
	CBO* p = Make();
	p->SetParameter(CBO::PARAM_DESTINATION, T + CVec3Dfp32(300.0f, 0.0f, 0.0f));
	p->m_bFlanking = 1;
	PlaceTarget(T);
	PlaceSelf(T + CVec3Dfp32(150.0f, 0.0f, 0.0f));
	// A 10th tick with the target inside the flank range: fight mode, and the move is
	// still the walk (no step request).
	Step(100, 30);
	p->OnTakeAction();
	EXPECT_EQ(m_spAI->m_DeviceControlMode.m_Mode, 1);
	EXPECT_EQ(m_spAI->m_DeviceControlMode.m_Param, m_pTargetChar->m_iObject);
	EXPECT_TRUE(m_spAI->m_DeviceMelee.IsAvailable());
	EXPECT_EQ(p->m_ExpiryTick, -1);
	// Beyond 1.2 times the flank range while flanking: out of fight mode.
	PlaceSelf(T + CVec3Dfp32(250.0f, 0.0f, 0.0f));
	Step(101, 50);
	p->OnTakeAction();
	EXPECT_EQ(m_spAI->m_DeviceControlMode.m_Mode, 0);
	// On other ticks fighting follows the AI's own control mode.
	m_pSelf->m_ControlMode = 1;
	Step(102, 51);
	p->OnTakeAction();
	EXPECT_EQ(m_spAI->m_DeviceControlMode.m_Mode, 1);
}

TEST_F(AIBreakOffWorld, SideStepsTowardTheDestinationSide)
{
	// The target at +x; a destination to the left of the line to it (+y) side-steps
	// left, to the right (-y) right, straight behind the target nothing.
	struct SCase
	{
		CVec3Dfp32 m_Dest;
		int m_Request;
	};
	const SCase lCases[] = {
		{Own() + CVec3Dfp32(40.0f, 200.0f, 0.0f), 32},
		{Own() + CVec3Dfp32(40.0f, -200.0f, 0.0f), 64},
		{Own() + CVec3Dfp32(-300.0f, 0.0f, 0.0f), 0},
	};
	for (const SCase& c : lCases)
	{
		CBO* p = Make();
		p->SetParameter(CBO::PARAM_DESTINATION, c.m_Dest);
		p->m_StepState = 0;
		Step(100, 10);
		m_spAI->m_DeviceMelee.m_Action = 0;
		p->OnTakeAction();
		EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, c.m_Request) << c.m_Dest.y;
		if (c.m_Request)
		{
			EXPECT_EQ(p->m_StepState & 1, 1);
			EXPECT_EQ(p->m_NextDecisionTick, 120);
		}
	}
	// After a side-step, with room behind and the target close, it backs off.
	CBO* p = Make();
	p->m_StepState = 1;
	Step(100, 10);
	p->OnTakeAction();
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, 16);
	EXPECT_EQ(p->m_Move, CBO::MOVE_RETREAT);
}

TEST_F(AIBreakOffWorld, BlockHoldsTwentyTicks)
{
	m_pSelf->m_bCanBlock = true;
	CBO* p = Make({{"FLAGS", "BLOCK"}});
	p->OnStart();
	m_spAI->m_KB.OnTakeDamage(m_pTargetChar->m_iObject);
	ASSERT_TRUE(m_pTarget->IsAttacking());
	Step(100, 10);
	p->OnTakeAction();
	EXPECT_EQ(p->m_BlockUntilTick, 120);
	EXPECT_NE(m_spAI->m_DeviceMelee.m_Action & 4, 0);
	// Out of fight mode on the ticks between: the block alone goes on to tick 119.
	for (int t : {101, 110, 119, 120})
	{
		Step(t, 11);
		m_spAI->m_DeviceMelee.m_Action = 0;
		p->OnTakeAction();
		EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, (t < 120) ? 4 : 0) << t;
	}
	// Without the flag, or when the AI cannot block, nothing.
	CBO* q = Make();
	Step(130, 20);
	q->OnTakeAction();
	EXPECT_EQ(q->m_BlockUntilTick, 0);
	m_pSelf->m_bCanBlock = false;
	Step(131, 30);
	p->OnTakeAction();
	EXPECT_EQ(p->m_BlockUntilTick, 120);
}

TEST_F(AIBreakOffWorld, DebugLinesToTheDestination)
{
	EnableDebugRender();
	const CVec3Dfp32 Dest = Own() + CVec3Dfp32(-200.0f, 0.0f, 0.0f);
	CBO* p = Make();
	p->SetParameter(CBO::PARAM_DESTINATION, Dest);
	S()->m_lWires.clear();
	Step(100, 11);
	p->OnTakeAction();
	ASSERT_GE(S()->m_lWires.size(), 2u);
	EXPECT_EQ(S()->m_lWires[0].m_From, Own());
	EXPECT_EQ(S()->m_lWires[0].m_To, Dest);
	EXPECT_EQ(S()->m_lWires[0].m_Color, 0xFFFFFFFFu);
	EXPECT_EQ(S()->m_lWires[1].m_From, Dest);
	EXPECT_EQ(S()->m_lWires[1].m_To, Dest + CVec3Dfp32(0.0f, 0.0f, 100.0f));
}

TEST_F(AIBreakOffWorld, Impulse121MakesTheScriptedBreakOff)
{
	Marker("Exit", Own() + CVec3Dfp32(-200.0f, 0.0f, 0.0f));
	ASSERT_TRUE(m_spAI->OnImpulse(121, 0, 0, NOPOS, "Exit"));
	ASSERT_TRUE(m_spAI->m_spScriptAction);
	CBO* p = dynamic_cast<CBO*>(m_spAI->m_spScriptAction.Get());
	ASSERT_TRUE(p);
	EXPECT_EQ(p->GetPriority(), 240);
	EXPECT_EQ(p->m_Objectives, 7);
	EXPECT_TRUE(p->HasDestination());
	EXPECT_NEAR(p->m_Destination.x, Own().x - 200.0f, 0.01f);
}

TEST_F(AIBreakOffWorld, DefinitionsStoreAsTheTextOfAnActionSet)
{
	Marker("Exit", Own() + CVec3Dfp32(-200.0f, 0.0f, 0.0f));
	R().OnEvalKey(Key("*AI_ACTION \"RUN\"\n{\n*CLASSNAME \"MELEEBREAKOFF\"\n*FLANKRANGE 150\n*FLAGS \"BLOCK\"\n"
					  "*DESTINATION \"Exit\"\n*ENDMESSAGE \"0x1234;Listener;5\"\n}\n"));
	CAI_ActionDefinition* pDef = R().GetActionDefinition("RUN");
	ASSERT_TRUE(pDef);
	spCAI_Action sp = H().CreateAction(pDef);
	CBO* pDefined = dynamic_cast<CBO*>(sp.Get());
	ASSERT_TRUE(pDefined);
	CBO* pText = Make({{"FLANKRANGE", "150"}, {"FLAGS", "BLOCK"}, {"DESTINATION", "Exit"},
		{"ENDMESSAGE", "0x1234;Listener;5"}});
	for (CBO* p : {pDefined, pText})
	{
		EXPECT_EQ(p->m_FlankRangeSqr, 22500.0f);
		EXPECT_EQ(p->m_BreakOffFlags, 1);
		EXPECT_NEAR(p->m_Destination.x, Own().x - 200.0f, 0.01f);
		ASSERT_EQ(p->m_lEndMessages.Len(), 1);
		EXPECT_EQ(p->m_lEndMessages[0].m_Msg, 0x1234);
		EXPECT_EQ(p->GetPriority(), 160);
	}
}

TEST_F(AIBreakOffWorld, StoppingRestartsThePathSearch)
{
	CBO* p = Make();
	p->OnStart();
	m_spAI->m_iPathState = 2;
	m_spAI->m_bDestinationReached = 1;
	SetTick(130);
	p->OnStop();
	EXPECT_EQ(m_spAI->m_iPathState, CAI_Core::PATHSTATE_RESET);
	EXPECT_EQ(m_spAI->m_bDestinationReached, 0);
	EXPECT_EQ(p->m_StopTick, 130);
}

TEST_F(AIBreakOffWorld, AWallTurnsASideStepIntoAnAdvanceOrNothing)
{
	// The AI in the south-west corner inside the closed box (walls at cells x = 110 and
	// y = 10): the side-step toward -y has no room. Toward a target inside the box the
	// AI then advances (looked at again in 10 ticks); toward one beyond the west wall,
	// 72 units away, it does nothing for 100 ticks.
	const struct
	{
		CVec3Dfp32 m_Target;
		CVec3Dfp32 m_DestOffset; // from the AI: on the side that points to -y
		int m_Request;
		int m_Move;
		int m_NextDecision;
	} lCases[] = {
		{At(117, 12), CVec3Dfp32(40.0f, -200.0f, 0.0f), 8, CBO::MOVE_ADVANCE, 110},
		{At(103, 12), CVec3Dfp32(-40.0f, -200.0f, 0.0f), 0, CBO::MOVE_NONE, 200},
	};
	for (const auto& c : lCases)
	{
		PlaceSelf(At(112, 12));
		PlaceTarget(c.m_Target);
		CBO* p = Make();
		p->SetParameter(CBO::PARAM_DESTINATION, At(112, 12) + c.m_DestOffset);
		p->m_StepState = 0;
		Step(100, 10);
		m_spAI->m_DeviceMelee.m_Action = 0;
		p->OnTakeAction();
		EXPECT_EQ(m_spAI->m_DeviceControlMode.m_Mode, 1);
		EXPECT_EQ(p->m_Move, c.m_Move) << c.m_Target.x;
		EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, c.m_Request) << c.m_Target.x;
		EXPECT_EQ(p->m_NextDecisionTick, c.m_NextDecision) << c.m_Target.x;
		EXPECT_EQ(p->m_StepState & CBO::STEP_CANBACKOFF, 0);
	}
}

TEST_F(AIBreakOffWorld, WithoutADestinationSideStepsAreDrawnAndKeepOffWalls)
{
	// In the same corner with the target 40 units along +x: a side-step to the right
	// (-y) has no room and becomes one to the left. Each decision draws u1; below 1/2
	// a new move is drawn (u2 below 1/2: none, else u3 picks left or right), otherwise
	// the last move stays.
	PlaceSelf(At(112, 12));
	PlaceTarget(At(117, 12));
	CBO* p = Make();
	int nLeft = 0, nNone = 0;
	const uint8 lPrevious[] = {CBO::MOVE_NONE, CBO::MOVE_FLANKLEFT, CBO::MOVE_FLANKRIGHT};
	for (uint32 k = 0; k < 60; k++)
	{
		const uint32 Seed = 11 + k * 7919u * 13u;
		MRTC_SRand(Seed);
		const fp32 u1 = fp32(MRTC_Rand()) / 32767.0f;
		const fp32 u2 = fp32(MRTC_Rand()) / 32767.0f;
		const fp32 u3 = fp32(MRTC_Rand()) / 32767.0f;
		const uint8 Previous = lPrevious[k % 3];
		int Expected = Previous;
		if (u1 < 0.5f)
			Expected = (u2 < 0.5f) ? CBO::MOVE_NONE : (u3 < 0.5f) ? CBO::MOVE_FLANKLEFT : CBO::MOVE_FLANKRIGHT;
		if (Expected == CBO::MOVE_FLANKRIGHT)
			Expected = CBO::MOVE_FLANKLEFT;
		p->m_Move = Previous;
		p->m_StepState = 0;
		p->m_NextDecisionTick = 0;
		Step(200 + int(k), 10 * int(k + 1));
		m_spAI->m_DeviceMelee.m_Action = 0;
		MRTC_SRand(Seed);
		p->OnTakeAction();
		EXPECT_EQ(p->m_Move, Expected) << "seed " << Seed << " previous " << int(Previous);
		// Looked at again in 20 ticks; standing still with the target within 64 units, at
		// once.
		EXPECT_EQ(p->m_NextDecisionTick, (Expected == CBO::MOVE_NONE) ? 0 : 200 + int(k) + 20) << k;
		if (Expected == CBO::MOVE_FLANKLEFT)
		{
			EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action, 32);
			EXPECT_EQ(p->m_StepState & CBO::STEP_CANBACKOFF, CBO::STEP_CANBACKOFF);
		}
		nLeft += (Expected == CBO::MOVE_FLANKLEFT) ? 1 : 0;
		nNone += (Expected == CBO::MOVE_NONE) ? 1 : 0;
	}
	EXPECT_GT(nLeft, 5);
	EXPECT_GT(nNone, 5);
}

TEST_F(AIBreakOffWorld, BackingOffEndsWhenTheWallIsBehind)
{
	// After a side-step with the target close the AI backs off; with the wall right
	// behind it (the target 40 units along +x from the corner) there is no room, so it
	// stops stepping and decides afresh at the next tick.
	PlaceSelf(At(112, 12));
	PlaceTarget(At(117, 12));
	CBO* p = Make();
	p->m_StepState = CBO::STEP_CANBACKOFF;
	Step(100, 10);
	m_spAI->m_DeviceMelee.m_Action = 0;
	p->OnTakeAction();
	EXPECT_EQ(p->m_Move, CBO::MOVE_NONE);
	EXPECT_EQ(p->m_NextDecisionTick, 0);
	EXPECT_EQ(p->m_StepState & CBO::STEP_CANBACKOFF, 0);
	EXPECT_EQ(m_spAI->m_DeviceMelee.m_Action & (8 | 16 | 32 | 64), 0);
}

TEST_F(AIBreakOffWorld, NumbersDeliveredByTheirOwnOverloads)
{
	CBO* p = Make();
	p->SetParameter(CBO::PARAM_FLANKRANGE, 150);
	EXPECT_EQ(p->m_FlankRangeSqr, 22500.0f);
	p->SetParameter(CBO::PARAM_FLAGS, 1.0f);
	EXPECT_EQ(p->m_BreakOffFlags, 1);
	const fp32 NaN = std::nanf("");
	for (fp32 Bad : {NaN, 3.0e9f, -3.0e9f})
	{
		p->m_BreakOffFlags = 1;
		p->SetParameter(CBO::PARAM_FLAGS, Bad);
		EXPECT_EQ(p->m_BreakOffFlags, 0) << Bad;
	}
	// A bare number carries neither a position nor a message.
	p->SetParameter(CBO::PARAM_DESTINATION, 5);
	p->SetParameter(CBO::PARAM_ENDMESSAGE, 5);
	EXPECT_FALSE(p->HasDestination());
	EXPECT_EQ(p->m_lEndMessages.Len(), 0);
}

TEST_F(AIBreakOffWorld, WithoutATargetTheBreakOffEnds)
{
	CBO* p = Make();
	p->OnStart();
	Step(100, 10);
	p->OnTakeAction();
	EXPECT_EQ(p->m_ExpiryTick, -1);
	m_pTargetChar->m_bAlive = false;
	Step(101, 11);
	p->OnTakeAction();
	EXPECT_EQ(p->m_ExpiryTick, 0);
	EXPECT_TRUE(m_spAI->m_DeviceMelee.IsAvailable());
}
