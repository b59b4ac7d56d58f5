// Actions and their estimates: the estimate record, the parameter protocol of the
// base class, the type and priority words, validity, timing and creation by type.
#include "AITestSupport.h"

#include "WObjects/WObj_SimpleMessage.h"

#include <cmath>

using namespace NAITest;

TEST(AIEstimate, SetScaleAndMax)
{
	CAI_ActionEstimate E;
	EXPECT_FALSE(E.IsValid());

	// Set clamps, validates and answers what it stored; an index outside 0..6 changes
	// nothing.
	EXPECT_EQ(E.Set(3, 250), 100);
	EXPECT_TRUE(E.IsValid());
	EXPECT_EQ(E.Get(3), 100);
	CAI_ActionEstimate F;
	EXPECT_EQ(F.Set(7, 5), 0);
	EXPECT_EQ(F.Set(-1, 5), 0);
	EXPECT_FALSE(F.IsValid());
	EXPECT_EQ(F.Get(7), 0);

	// The largest value, never below 0.
	for (int i = 0; i < 7; i++)
		F.Set(i, -10 - i);
	EXPECT_EQ(F.GetMax(), 0);
	F.Set(4, 35);
	EXPECT_EQ(F.GetMax(), 35);

	// Scale truncates toward zero and clamps, and leaves the validity alone.
	struct SCase
	{
		int m_Value;
		fp32 m_Factor;
		int m_Result;
	};
	const SCase lCases[] = {
		{50, 0.5f, 25}, {33, 0.5f, 16}, {-33, 0.5f, -16}, {90, 2.0f, 100}, {-90, 2.0f, -100},
		{80, 1e30f, 100}, {10, -0.0f, 0}, {10, std::nanf(""), 0},
	};
	for (const SCase& c : lCases)
	{
		CAI_ActionEstimate G;
		G.m_lValues[2] = c.m_Value;
		EXPECT_EQ(G.Scale(2, c.m_Factor), c.m_Result) << c.m_Value << " x " << c.m_Factor;
		EXPECT_EQ(G.Get(2), c.m_Result);
		EXPECT_FALSE(G.IsValid());
	}
	EXPECT_EQ(E.Scale(7, 2.0f), 0);

	// Init takes what it is given, unclamped; no values is no estimate.
	CAI_ActionEstimate H;
	H.Init(3, 150, -2, 7, 99);
	EXPECT_TRUE(H.IsValid());
	EXPECT_EQ(H.Get(0), 150);
	EXPECT_EQ(H.Get(2), 7);
	EXPECT_EQ(H.Get(3), 0);
	H.Init(0, 5);
	EXPECT_FALSE(H.IsValid());
	EXPECT_EQ(H.Get(0), 0);
	H.Clear();
	EXPECT_FALSE(H.IsValid());
}

TEST(AIAction, TypeAndPriorityWords)
{
	struct SType
	{
		const char* m_pName;
		int m_Type;
	};
	const SType lTypes[] = {
		{"5", 5}, {"FOLLOW", 5}, {"follow", 5}, {"37", 0}, {"-1", 0}, {"0x24", 36}, {"bishop_avoid", 36},
		{"INVALID", 0}, {"MAKEIDLENOISE", 1}, {"GentlemanFighting", 22}, {"NOSUCHACTION", 0}, {"", 0},
	};
	for (const SType& c : lTypes)
		EXPECT_EQ(CAI_Action::TypeFromName(c.m_pName), c.m_Type) << c.m_pName;

	struct SPrio
	{
		const char* m_pWord;
		int m_Priority;
	};
	const SPrio lPrios[] = {
		{"AUXILIARY", 40}, {"idle", 80}, {"Alert", 120}, {"DANGER", 160}, {"combat", 200}, {"FORCED", 240},
		{"max", 255}, {"MAXIMUM", 0}, {"200", 0},
	};
	for (const SPrio& c : lPrios)
		EXPECT_EQ(CAI_Action::PriorityFromName(c.m_pWord), c.m_Priority) << c.m_pWord;

	// Default priorities by type, from the action table.
	const int lDefaults[][2] = {{0, 0}, {1, 40}, {3, 80}, {10, 120}, {12, 160}, {17, 200}, {20, 240}, {23, 160},
		{33, 160}, {36, 240}, {37, 0}};
	for (const auto& d : lDefaults)
		EXPECT_EQ(CAI_Action::GetDefaultPriority(d[0]), d[1]) << d[0];
	EXPECT_STREQ(CAI_Action::GetTypeName(21), "MELEEMANOEUVRE");
	EXPECT_STREQ(CAI_Action::GetTypeName(99), "INVALID");
}

TEST(AIAction, BaseParameters)
{
	// Template keys by exact name, with their kinds.
	CTestAction A(nullptr, CAI_Action::FOLLOW, 200);
	struct SKey
	{
		const char* m_pKey;
		int m_Id;
		int m_Kind;
	};
	const SKey lKeys[] = {{"PRIO", 0, 4}, {"PRIOADD", 1, 1}, {"OBJECTIVES", 2, 6}, {"prio", -1, 0}, {"RANGE", -1, 0}};
	for (const SKey& k : lKeys)
	{
		int Kind = 99;
		EXPECT_EQ(A.StrToParam(k.m_pKey, &Kind), k.m_Id) << k.m_pKey;
		EXPECT_EQ(Kind, k.m_Kind) << k.m_pKey;
		EXPECT_EQ(A.StrToParam(k.m_pKey, nullptr), k.m_Id);
	}

	// Values delivered as text.
	struct SText
	{
		const char* m_pKey;
		const char* m_pValue;
		int m_Priority;
		int m_Objectives;
	};
	const SText lTexts[] = {
		{"PRIO", "unknownword", 0, 0},
		{"PRIO", "max", 255, 0},
		{"PRIO", "Combat", 200, 0},
		{"PRIOADD", "100", 255, 0},
		{"PRIOADD", "-20", 200, 0},
		{"PRIOADD", "5", 205, 0},
		{"OBJECTIVES", "CHARGE+PASSIVE", 200, 5},
		{"OBJECTIVES", "flank", 200, 2},
		{"OBJECTIVES", "charge, flank passive", 200, 7},
		{"OBJECTIVES", "8", 200, 8},
	};
	for (const SText& t : lTexts)
	{
		CTestAction B(nullptr, CAI_Action::FOLLOW, 200);
		B.SetParameter(B.StrToParam(t.m_pKey, nullptr), CStr(t.m_pValue));
		EXPECT_EQ(B.GetPriority(), t.m_Priority) << t.m_pKey << " " << t.m_pValue;
		EXPECT_EQ(B.m_Objectives, t.m_Objectives) << t.m_pKey << " " << t.m_pValue;
	}

	// The integer form; other ids and the other forms change nothing.
	CTestAction C(nullptr, CAI_Action::FOLLOW, 200);
	C.SetParameter(0, 0x150);
	EXPECT_EQ(C.GetPriority(), 0x50);
	C.SetParameter(1, 1000);
	EXPECT_EQ(C.GetPriority(), 255);
	C.SetParameter(2, 3);
	EXPECT_EQ(C.m_Objectives, 3);
	C.SetParameter(5, 7);
	C.SetParameter(0, 1.5f);
	C.SetParameter(0, CVec3Dfp32(1, 2, 3));
	CWO_SimpleMessage Msg;
	C.SetParameter(0, Msg);
	EXPECT_EQ(C.GetPriority(), 255);
	EXPECT_EQ(C.m_Objectives, 3);
}

class AIActionWorld : public AIWorld
{
public:
	CTestAction* NewAction(int _Type = CAI_Action::FOLLOW, int _Priority = 80, const char* _pName = "a")
	{
		CTestAction* pAction = new CTestAction(&m_spAI->m_Actions, _Type, _Priority, _pName);
		m_lspKeep.push_back(pAction);
		return pAction;
	}
	std::vector<spCAI_Action> m_lspKeep;
	void TearDown() override
	{
		m_lspKeep.clear();
		AIWorld::TearDown();
	}
};

TEST_F(AIActionWorld, Validity)
{
	// The objective rule: an action without objectives runs only while the handler has
	// none; one with objectives while the handler has none or shares a bit.
	struct SCase
	{
		int m_ActionObjectives;
		int m_HandlerObjective;
		bool m_bValid;
	};
	const SCase lCases[] = {
		{0, 0, true}, {0, 1, false}, {5, 0, true}, {5, 1, true}, {5, 2, false}, {5, 4, true}, {2, 2, true}, {7, 4, true},
	};
	for (const SCase& c : lCases)
	{
		CTestAction* pAction = NewAction();
		pAction->m_Objectives = uint8(c.m_ActionObjectives);
		m_spAI->m_Actions.m_Objective.m_Objective = uint8(c.m_HandlerObjective);
		EXPECT_EQ(pAction->IsValid(), c.m_bValid) << c.m_ActionObjectives << " / " << c.m_HandlerObjective;
	}
	m_spAI->m_Actions.m_Objective.m_Objective = 0;

	// Taken this tick, disabled, without handler, or a device taken: not valid.
	CTestAction* pAction = NewAction();
	pAction->m_DeviceMask = CAI_Action::DEVICE_LOOK | CAI_Action::DEVICE_MOVE;
	EXPECT_TRUE(pAction->IsValid());
	pAction->SetTaken();
	EXPECT_FALSE(pAction->IsValid());
	pAction->ClearTaken();
	pAction->Disable();
	EXPECT_FALSE(pAction->IsValid());
	pAction->Enable();
	m_spAI->m_DeviceMove.Use(1.0f, 0.0f, 0.0f, 0);
	EXPECT_FALSE(pAction->AreDevicesAvailable());
	EXPECT_FALSE(pAction->IsValid());
	RefreshDevices(m_spAI);
	EXPECT_TRUE(pAction->IsValid());
	// A bit beyond the twelve devices names nothing that could be available.
	pAction->m_DeviceMask = 1 << 12;
	EXPECT_FALSE(pAction->AreDevicesAvailable());
	pAction->m_DeviceMask = 0;
	EXPECT_TRUE(pAction->AreDevicesAvailable());
	CTestAction Orphan(nullptr, CAI_Action::FOLLOW, 80);
	EXPECT_FALSE(Orphan.IsValid());
	EXPECT_EQ(Orphan.GetCore(), nullptr);
	EXPECT_EQ(pAction->GetCore(), m_spAI.Get());
}

TEST_F(AIActionWorld, TimeFactor)
{
	CTestAction* pAction = NewAction();
	SetTick(1000);
	EXPECT_EQ(pAction->GetTimeFactor(), 0.0f); // never started
	EXPECT_EQ(pAction->OnStart(), 1000);
	const int lTable[][2] = {{0, 0}, {398, 0}, {399, 1}, {798, 1}, {799, 2}, {1199, 3}};
	for (const auto& t : lTable)
	{
		SetTick(1000 + t[0]);
		EXPECT_EQ(pAction->GetTimeFactor(), fp32(t[1])) << t[0];
	}
	// Stopped: still counted the tick after, nothing from two ticks on.
	SetTick(1500);
	pAction->OnStop();
	SetTick(1501);
	EXPECT_EQ(pAction->GetTimeFactor(), 1.0f);
	SetTick(1502);
	EXPECT_EQ(pAction->GetTimeFactor(), 0.0f);

	// A run that starts again right after its stop goes on from the old start.
	SetTick(1501);
	EXPECT_EQ(pAction->OnStart(), 1500);
	EXPECT_EQ(pAction->m_StartTick, 1000);
	// Two ticks after the stop it is a new run.
	SetTick(1503);
	EXPECT_EQ(pAction->OnStart(), 1503);
	EXPECT_EQ(pAction->m_StartTick, 1503);
	SetTick(1600);
	pAction->OnStop();
	SetTick(1601);
	EXPECT_EQ(pAction->OnStart(), 1600);
	EXPECT_EQ(pAction->m_StartTick, 1503);

	// No clock: nothing.
	CTestAction Orphan(nullptr, CAI_Action::FOLLOW, 80);
	Orphan.m_StartTick = 5;
	EXPECT_EQ(Orphan.GetTimeFactor(), 0.0f);
}

TEST_F(AIActionWorld, Expiry)
{
	CTestAction* pAction = NewAction();
	SetTick(100);
	// -1: no expiry at all; 0 and 0: expired from the next tick on.
	EXPECT_EQ(pAction->SetExpiry(-1, 0), -1);
	EXPECT_EQ(pAction->m_ExpiryTick, -1);
	EXPECT_FALSE(pAction->IsExpired());
	EXPECT_EQ(pAction->SetExpiry(0, 0), -1);
	EXPECT_EQ(pAction->m_ExpiryTick, 0);
	EXPECT_TRUE(pAction->IsExpired());

	// A delay from now; while it holds, a new delay changes nothing.
	EXPECT_EQ(pAction->SetExpiry(10, 0), 110);
	SetTick(105);
	EXPECT_EQ(pAction->SetExpiry(50, 0), 110);
	EXPECT_EQ(pAction->m_ExpiryTick, 110);
	SetTick(110);
	EXPECT_FALSE(pAction->IsExpired());
	SetTick(111);
	EXPECT_TRUE(pAction->IsExpired());
	EXPECT_EQ(pAction->SetExpiry(5, 0), 116);

	// A spread adds a random 0..spread.
	SetTick(200);
	const int Expiry = pAction->SetExpiry(10, 20);
	EXPECT_GE(Expiry, 210);
	EXPECT_LE(Expiry, 230);
	// A delay at the integer limit does not wrap into the past.
	SetTick(300);
	EXPECT_EQ(pAction->SetExpiry(0x7fffffff, 0), 0x7fffffff);
	EXPECT_FALSE(pAction->IsExpired());

	// Without a clock an action counts as expired.
	CTestAction Orphan(nullptr, CAI_Action::FOLLOW, 80);
	Orphan.m_ExpiryTick = -1;
	EXPECT_TRUE(Orphan.IsExpired());
}

namespace
{
spCAI_Action CreateTestFollow(CAI_ActionHandler* _pHandler, int _Priority)
{
	return new CTestAction(_pHandler, CAI_Action::ROAM, _Priority, "follow");
}
spCAI_Action CreateTestHold(CAI_ActionHandler* _pHandler, int _Priority)
{
	return new CTestAction(_pHandler, CAI_Action::HOLD, _Priority, "hold");
}
} // namespace

TEST_F(AIActionWorld, CreateByType)
{
	// ROAM's own class, replaced for the length of a scope.
	EXPECT_EQ(CAI_Action::CreateAction(CAI_Action::ROAM, &m_spAI->m_Actions)->GetPriority(), 80);
	{
		CAI_ActionRegistrar Follow(CAI_Action::ROAM, &CreateTestFollow);
		spCAI_Action spAction = CAI_Action::CreateAction(8, &m_spAI->m_Actions);
		ASSERT_TRUE(spAction);
		EXPECT_EQ(spAction->GetType(), 8);
		EXPECT_EQ(spAction->GetPriority(), 80);
		EXPECT_EQ(spAction->GetHandler(), &m_spAI->m_Actions);
		// The same type again in a narrower scope, then back.
		{
			CAI_ActionRegistrar Other(CAI_Action::ROAM, &CreateTestHold);
			EXPECT_EQ(CAI_Action::CreateAction(8, nullptr)->GetType(), CAI_Action::HOLD);
		}
		EXPECT_EQ(CAI_Action::CreateAction(8, nullptr)->GetType(), CAI_Action::ROAM);
		// Types without a class, INVALID and numbers outside the table make nothing.
		for (int Type : {0, 37, -1, 300})
			EXPECT_FALSE(CAI_Action::CreateAction(Type, nullptr)) << Type;
	}
	// Back to the class registered before the scopes.
	ASSERT_TRUE(CAI_Action::CreateAction(CAI_Action::ROAM, nullptr));
	EXPECT_EQ(CAI_Action::CreateAction(CAI_Action::ROAM, nullptr)->GetType(), CAI_Action::ROAM);
	EXPECT_FALSE(dynamic_cast<CTestAction*>(CAI_Action::CreateAction(CAI_Action::ROAM, nullptr).Get()));

	std::string Message;
	NTestSupport::FunctionOf([] { CAI_ActionRegistrar Bad(37, &CreateTestFollow); }, &Message);
	EXPECT_NE(Message.find("Action type 37"), std::string::npos) << Message;
	NTestSupport::FunctionOf([] { CAI_ActionRegistrar Bad(0, &CreateTestFollow); }, &Message);
	EXPECT_NE(Message.find("Action type 0"), std::string::npos) << Message;
}
