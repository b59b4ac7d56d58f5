// The use spot: use states on touch and press, the held input, the impulse texts,
// Once, and users in a cutscene.
#include "TriggerTestSupport.h"

#include "TestEngine.h"
#include "TestSupport.h"
#include "WObj_Char.h"
#include "WObj_Trigger.h"

#include "Misc/MConsole.h"

using namespace NTriggerTest;

namespace
{
class TriggerUse : public TriggerWorld
{
public:
	int Spot(const CKeyList& _lKeys = {})
	{
		CKeyList lKeys = {{"BSPMODELINDEX", "1"}};
		lKeys.insert(lKeys.end(), _lKeys.begin(), _lKeys.end());
		return Spawn("Trigger_Use", lKeys);
	}
	CWObject_Trigger_Use* U(int _iObj) { return As<CWObject_Trigger_Use>(_iObj); }
	std::vector<R::CReceived> UseInfo(int _iUser) { return R::Of(OBJMSG_CHAR_USEINFORMATION, _iUser); }
	// The input messages the user got: the sender of each (the spot takes, -1 gives back).
	std::vector<int> Steals(int _iUser)
	{
		std::vector<int> l;
		for (const R::CReceived& r : R::Of(OBJMSG_CHAR_STEALINPUT, _iUser))
			l.push_back(r.m_iSender);
		return l;
	}
};
} // namespace

TEST_F(TriggerUse, KeysAndDefaults)
{
	const int iSpot = Spot({{"TRIGGERFLAGS", "Once+OnRelease"}, {"TRIGGERFLAGS_2", "Origo"}, {"USE_MSGFLAGS", "NeedButton"},
		{"USE_LOCKCHAR", "WhileExamine"}, {"IMPULSE_MESSAGE", "Pull:1"}, {"EXAMINE_MESSAGE", "Rusty"}});
	CWObject_Trigger_Use* p = U(iSpot);
	ASSERT_TRUE(p);
	EXPECT_EQ(p->m_TriggerFlags, 0x2 | 0x20 | 0x8);
	EXPECT_EQ(p->m_UseMsgFlags, 0x2);
	EXPECT_EQ(p->m_LockMode, 2);
	ASSERT_EQ(p->m_lImpulses.size(), 1u);
	EXPECT_EQ(std::string(p->m_lImpulses[0].m_Text.Str()), "Pull");
	EXPECT_EQ(p->m_lImpulses[0].m_Impulse, 2);
	struct SCase
	{
		const char* m_pValue;
		const char* m_pText;
		int m_Impulse;
	};
	const SCase lCases[] = {{"Push:7", "Push", 7}, {"Nothing", "Nothing", 2}, {"A:B:9", "A", 2}, {":-4", "", 2}};
	for (const SCase& c : lCases)
	{
		CWObject_Trigger_Use* q = U(Spot({{"IMPULSE_MESSAGE", c.m_pValue}}));
		ASSERT_EQ(q->m_lImpulses.size(), 1u) << c.m_pValue;
		EXPECT_EQ(std::string(q->m_lImpulses[0].m_Text.Str()), c.m_pText) << c.m_pValue;
		EXPECT_EQ(q->m_lImpulses[0].m_Impulse, c.m_Impulse) << c.m_pValue;
	}
	EXPECT_EQ(p->m_IntersectNotifyFlags, OBJECT_FLAGS_USE | OBJECT_FLAGS_PLAYER);
	EXPECT_EQ(p->m_PhysState.m_ObjectIntersectFlags, 0);
	EXPECT_NE(p->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
	EXPECT_EQ(U(Spot({{"USE_LOCKCHAR", "bogus"}}))->m_LockMode, -1);
	// Only player characters use it.
	const int iBot = Probe(nullptr, CVec3Dfp32(0, 0, 0), OBJECT_FLAGS_CHARACTER);
	EXPECT_EQ(Send(iSpot, OBJMSG_TRIGGER_FIRE, iBot), 0);
	EXPECT_TRUE(p->m_lIntersecting.empty());
}

TEST_F(TriggerUse, WithoutNeedButtonTheFirstTouchUsesAndHoldsTheInput)
{
	Probe("recv");
	const int iSpot = Spot({{"USE_LOCKCHAR", "WhileUsing"}, {"MESSAGE_ENTER", "0x2001;RECV"}, {"USE_TYPE", "9"}});
	const int iP = Player();
	EXPECT_EQ(Send(iSpot, OBJMSG_TRIGGER_FIRE, iP), 1);
	EXPECT_EQ(U(iSpot)->m_UseState, 1);
	EXPECT_EQ(Steals(iP), (std::vector<int> {iSpot}));
	EXPECT_NE(U(iSpot)->m_State & 0x01, 0);
	EXPECT_EQ(R::Of(0x2001).size(), 1u);
	const std::vector<R::CReceived> l = UseInfo(iP);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_Param0, 0);
	EXPECT_EQ(l[0].m_Param1, 9);
	EXPECT_EQ(l[0].m_Data, ";;");
	// Touching again holds nothing twice; leaving gives the input back.
	Send(iSpot, OBJMSG_TRIGGER_FIRE, iP);
	EXPECT_EQ(Steals(iP).size(), 1u);
	Ticks(4);
	EXPECT_EQ(Steals(iP), (std::vector<int> {iSpot, -1}));
	EXPECT_EQ(U(iSpot)->m_State & 0x01, 0);
	EXPECT_NE(U(iSpot)->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
}

TEST_F(TriggerUse, NeedButtonAndPressesInUse)
{
	Probe("recv");
	const int iSpot = Spot({{"USE_MSGFLAGS", "NeedButton"}, {"MESSAGE_INSTANT", "0x2002;RECV"}, {"LIGHTID", "4"},
		{"USE_RPGOBJECT", "Lever"}});
	const int iP = Player();
	for (int i = 0; i < 3; i++)
		Send(iSpot, OBJMSG_TRIGGER_INSIDE, iP);
	std::vector<R::CReceived> l = UseInfo(iP);
	ASSERT_EQ(l.size(), 3u);
	for (const R::CReceived& r : l)
		EXPECT_EQ(r.m_Param0, 0x2 | 0x40);
	EXPECT_EQ(l[0].m_Data, "Lever;;");
	// The button: state 0 begins the use and fires once.
	EXPECT_EQ(Send(iSpot, OBJMSG_IMPULSE, 1, iP), 1);
	EXPECT_EQ(U(iSpot)->m_UseState, 1);
	EXPECT_EQ(R::Of(0x2002).size(), 1u);
	const uint32 Light = U(iSpot)->m_ClientFlags & 0x20000u;
	// A press in state 1 fires twice; the light toggles twice and ends as before.
	Send(iSpot, OBJMSG_IMPULSE, 1, iP);
	EXPECT_EQ(R::Of(0x2002).size(), 3u);
	EXPECT_EQ(U(iSpot)->m_ClientFlags & 0x20000u, Light);
	EXPECT_EQ(U(iSpot)->m_UseState, 0);
	Send(iSpot, OBJMSG_TRIGGER_INSIDE, iP);
	EXPECT_EQ(UseInfo(iP).back().m_Param0, 0x2 | 0x40);
}

TEST_F(TriggerUse, ImpulseTexts)
{
	const int iSpot = Spot({{"USE_MSGFLAGS", "NeedButton"}, {"IMPULSE_MESSAGE", "Pull:1"}});
	const int iP = Player();
	Send(iSpot, OBJMSG_TRIGGER_FIRE, iP);
	EXPECT_EQ(U(iSpot)->m_lImpulses[0].m_Impulse, 2);
	EXPECT_EQ(Send(iSpot, OBJMSG_IMPULSE, 2, iP), 1);
	EXPECT_EQ(U(iSpot)->m_iSelectedImpulse, 0);
	Send(iSpot, OBJMSG_TRIGGER_FIRE, iP);
	const R::CReceived Last = UseInfo(iP).back();
	EXPECT_EQ(Last.m_Param0, 0x2 | 0x88);
	EXPECT_EQ(Last.m_Data, "Pull");
	// An impulse no entry has clears the selection.
	Send(iSpot, OBJMSG_IMPULSE, 5, iP);
	EXPECT_EQ(U(iSpot)->m_iSelectedImpulse, -1);
}

TEST_F(TriggerUse, OnceGivesTheInputBackAndEnds)
{
	Probe("recv");
	const int iSpot = Spot({{"TRIGGERFLAGS", "Once"}, {"USE_MSGFLAGS", "NeedButton"}, {"USE_LOCKCHAR", "WhileUsing"},
		{"MESSAGE_INSTANT", "0x2002;RECV"}});
	const int iP = Player();
	Send(iSpot, OBJMSG_TRIGGER_FIRE, iP);
	Send(iSpot, OBJMSG_IMPULSE, 1, iP);
	EXPECT_EQ(R::Of(0x2002).size(), 1u);
	EXPECT_EQ(Steals(iP), (std::vector<int> {iSpot, -1}));
	EXPECT_TRUE(Destroyed(iSpot));
	// Destruction under way blocks any further use.
	Send(iSpot, OBJMSG_IMPULSE, 1, iP);
	EXPECT_EQ(R::Of(0x2002).size(), 1u);
}

TEST_F(TriggerUse, HeldInputButtons)
{
	const int iSpot = Spot({{"USE_MSGFLAGS", "NeedButton"}, {"EXAMINE_MESSAGE", "Old"}});
	const int iP = Player();
	Send(iSpot, OBJMSG_TRIGGER_FIRE, iP);
	struct SCase
	{
		int m_Bits, m_Answer, m_State;
	};
	// From state 0: 0x8 begins, then examines (examine text: state 2), then back to 0.
	const SCase lCases[] = {{0x1, 1, 0}, {0x8, 1, 1}, {0x8, 1, 2}, {0x8, 1, 0}, {0x4000, 1, 0}, {0x100, 0, 0}};
	for (const SCase& c : lCases)
	{
		EXPECT_EQ(Send(iSpot, OBJMSG_TRIGGER_STOLENINPUT, c.m_Bits, iP), c.m_Answer) << c.m_Bits;
		EXPECT_EQ(U(iSpot)->m_UseState, c.m_State) << c.m_Bits;
	}
	EXPECT_EQ(Send(iSpot, OBJMSG_TRIGGER_ONCEQUERY), 1);
	EXPECT_EQ(Send(iSpot, OBJMSG_TRIGGER_ONCEQUERY), 0);
}

TEST_F(TriggerUse, UserInACutsceneDoesNotLeave)
{
	Probe("recv");
	const int iSpot = Spot({{"MESSAGE_EXIT", "0x2003;RECV"}});
	const int iP = Player();
	Send(iSpot, OBJMSG_TRIGGER_FIRE, iP);
	Obj(iP)->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_CUTSCENE;
	Ticks(50);
	EXPECT_TRUE(R::Of(0x2003).empty());
	EXPECT_EQ(U(iSpot)->m_lIntersecting.size(), 1u);
	Obj(iP)->m_ClientFlags &= ~uint32(CWObject_Character::CLIENTFLAGS_CUTSCENE);
	Ticks(1);
	EXPECT_EQ(R::Of(0x2003).size(), 1u);
	EXPECT_TRUE(U(iSpot)->m_lIntersecting.empty());
}

TEST_F(TriggerUse, OnReleaseEndsOnTheButtonsRelease)
{
	Probe("recv");
	const int iSpot = Spot({{"TRIGGERFLAGS", "OnRelease Once"}, {"USE_LOCKCHAR", "WhileUsing"},
		{"MESSAGE_INSTANT", "0x2002;RECV"}, {"MESSAGE_EXIT", "0x2003;RECV"}});
	const int iP = Player();
	Send(iSpot, OBJMSG_TRIGGER_FIRE, iP); // in use at once, input held
	Send(iSpot, OBJMSG_IMPULSE, 1, iP);
	EXPECT_EQ(R::Of(0x2002).size(), 2u);
	EXPECT_FALSE(Destroyed(iSpot));
	// The use made the spot need the button from now on, until the user leaves.
	EXPECT_EQ(U(iSpot)->m_UseMsgFlags & 0x2, 0x2);
	EXPECT_EQ(U(iSpot)->m_AddedFlags, 0x2);
	EXPECT_EQ(U(iSpot)->m_UseState, 1);
	Send(iSpot, OBJMSG_IMPULSE, 0, iP);
	EXPECT_EQ(R::Of(0x2003).size(), 1u);
	EXPECT_EQ(Steals(iP), (std::vector<int> {iSpot, -1}));
	EXPECT_TRUE(Destroyed(iSpot));
}

namespace
{
// Records that "releaseall" ran.
class CReleaseRecorder : public CConsoleClient
{
public:
	int m_nRuns = 0;
	void Register(CParser& _Parser) override { _Parser.RegCommand("releaseall", &CReleaseRecorder::Run, eCallType_Args, 0); }
	void Run(const CScriptArgs&, NumStrValue&) { m_nRuns++; }
};
} // namespace

TEST_F(TriggerUse, TextsLightAndTheMissingSubModel)
{
	const int iSpot = Spot({{"USE_RPGOBJECT", "Key"}, {"USE_HASMESSAGE", "Open"}, {"USE_NOTHASMESSAGE", "Locked"},
		{"USE_MSGFLAGS", "NeedButton"}, {"LIGHTSTATE_INITIAL", "0"}, {"LIGHTID", "6"}});
	EXPECT_EQ(Obj(iSpot)->m_ClientFlags & 0x30000u, 0x10000u);
	EXPECT_EQ(Obj(iSpot)->m_Data[0], 6);
	EXPECT_EQ(Obj(Spot({{"LIGHTSTATE_INITIAL", "1"}}))->m_ClientFlags & 0x30000u, 0x30000u);
	const int iP = Player();
	Send(iSpot, OBJMSG_TRIGGER_FIRE, iP);
	EXPECT_EQ(UseInfo(iP).back().m_Data, "Key;Open;Locked");
	// Without a world sub-model of that number the object is not made.
	TPtr<CWObject_Trigger_Use> spLost = new CWObject_Trigger_Use;
	EXPECT_NE(NTestSupport::MessageOf([&] { spLost->OnEvalKey(NWorldTest::Keys({{"BSPMODELINDEX", "1"}})->GetChild(0)); })
				  .find("Failed to acquire bsp-model."),
		std::string::npos);
}

TEST_F(TriggerUse, WaitingDeactivatedAndOutsideTheOrigin)
{
	Probe("recv");
	const int iSpot = Spot({{"TRIGGERFLAGS", "Waitspawn"}, {"MESSAGE_ENTER", "0x2001;RECV"}});
	const int iP = Player();
	CStr Text;
	CWObject_Message Status(OBJMSG_TRIGGER_STATUSTEXT);
	Status.m_pData = &Text;
	Status.m_DataSize = int32(sizeof(CStr));
	EXPECT_EQ(S()->Message_SendToObject(Status, iSpot), 1);
	EXPECT_NE(std::string(Text.Str()).find("Waiting for spawn"), std::string::npos);
	// Waiting or deactivated: a touch is taken and nothing happens.
	EXPECT_EQ(Send(iSpot, OBJMSG_TRIGGER_FIRE, iP), 1);
	EXPECT_TRUE(U(iSpot)->m_lIntersecting.empty());
	EXPECT_EQ(Send(iSpot, OBJMSG_SPAWN, 0), 1);
	Send(iSpot, OBJMSG_TRIGGER_ACTIVATE, 0);
	EXPECT_EQ(Send(iSpot, OBJMSG_TRIGGER_FIRE, iP), 1);
	EXPECT_TRUE(UseInfo(iP).empty());
	Send(iSpot, OBJMSG_TRIGGER_ACTIVATE, 1);
	EXPECT_EQ(Send(iSpot, OBJMSG_SPAWN, -1), 1);
	EXPECT_NE(U(iSpot)->m_TriggerFlags & 0x4, 0);
	Text = "old";
	Status.m_DataSize = int32(sizeof(CStr)) - 1;
	EXPECT_EQ(S()->Message_SendToObject(Status, iSpot), 0);
	EXPECT_STREQ(Text.Str(), "old");

	// Origo: only a user whose origin is inside counts.
	const int iOrigo = Spot({{"TRIGGERFLAGS", "Origo"}});
	const int iFar = Player(CVec3Dfp32(40, 0, 0));
	EXPECT_EQ(Send(iOrigo, OBJMSG_TRIGGER_FIRE, iFar), 0);
	EXPECT_TRUE(UseInfo(iFar).empty());
	EXPECT_EQ(Send(iOrigo, OBJMSG_TRIGGER_FIRE, Player(CVec3Dfp32(2, 2, 2))), 1);
	EXPECT_EQ(U(iOrigo)->m_lIntersecting.size(), 1u);
}

TEST_F(TriggerUse, AutoUseRepeatUseAndExamining)
{
	Probe("recv");
	const int iP = Player();
	// AutoUse: every touch puts the spot in state 3; a press begins the use and fires.
	const int iAuto = Spot({{"USE_MSGFLAGS", "NeedButton AutoUse"}, {"MESSAGE_INSTANT", "0x2002;RECV;1"}});
	Send(iAuto, OBJMSG_TRIGGER_FIRE, iP);
	EXPECT_EQ(U(iAuto)->m_UseState, 3);
	Send(iAuto, OBJMSG_IMPULSE, 1, iP);
	EXPECT_EQ(U(iAuto)->m_UseState, 1);
	EXPECT_EQ(R::Of(0x2002).size(), 1u);

	// RepeatUse: a press in use fires twice and stays in use.
	R::ms_lReceived.clear();
	const int iRepeat = Spot({{"TRIGGERFLAGS", "RepeatUse"}, {"MESSAGE_INSTANT", "0x2002;RECV;2"}});
	Send(iRepeat, OBJMSG_TRIGGER_FIRE, iP);
	ASSERT_EQ(U(iRepeat)->m_UseState, 1);
	Send(iRepeat, OBJMSG_IMPULSE, 1, iP);
	EXPECT_EQ(R::Of(0x2002).size(), 2u);
	EXPECT_EQ(U(iRepeat)->m_UseState, 1);

	// An examine text: after a use the spot examines, the touch carries the text with
	// 0x80, and the next press fires once and makes it ready.
	R::ms_lReceived.clear();
	const int iLook = Spot({{"USE_MSGFLAGS", "NeedButton"}, {"EXAMINE_MESSAGE", "Worn"}, {"MESSAGE_INSTANT", "0x2002;RECV;3"}});
	Send(iLook, OBJMSG_TRIGGER_FIRE, iP);
	Send(iLook, OBJMSG_IMPULSE, 1, iP); // begins and fires
	Send(iLook, OBJMSG_IMPULSE, 1, iP); // examines (fires) and fires
	EXPECT_EQ(U(iLook)->m_UseState, 2);
	EXPECT_EQ(R::Of(0x2002).size(), 3u);
	Send(iLook, OBJMSG_TRIGGER_FIRE, iP);
	EXPECT_EQ(UseInfo(iP).back().m_Param0, 0x2 | 0x80);
	EXPECT_EQ(UseInfo(iP).back().m_Data, "Worn");
	Send(iLook, OBJMSG_IMPULSE, 1, iP);
	EXPECT_EQ(U(iLook)->m_UseState, 0);
	EXPECT_EQ(R::Of(0x2002).size(), 4u);
}

TEST_F(TriggerUse, ExamineHoldsTheInputUntilTheNextReadyTouch)
{
	TPtr<CReleaseRecorder> spRec = new CReleaseRecorder;
	m_Con.m_spCon->AddSubSystem(spRec);
	const int iSpot = Spot({{"USE_MSGFLAGS", "NeedButton"}, {"USE_LOCKCHAR", "WhileExamine"}});
	const int iP = Player();
	Send(iSpot, OBJMSG_TRIGGER_FIRE, iP);
	Send(iSpot, OBJMSG_IMPULSE, 1, iP); // in use
	EXPECT_TRUE(Steals(iP).empty());
	Send(iSpot, OBJMSG_IMPULSE, 1, iP); // examined: the input is taken, buttons released
	EXPECT_EQ(Steals(iP), (std::vector<int> {iSpot}));
	EXPECT_EQ(spRec->m_nRuns, 1);
	EXPECT_EQ(U(iSpot)->m_UseState, 0); // no examine text
	// The next touch in the ready state gives it back.
	Send(iSpot, OBJMSG_TRIGGER_FIRE, iP);
	EXPECT_EQ(Steals(iP), (std::vector<int> {iSpot, -1}));
	EXPECT_EQ(U(iSpot)->m_State & 0x01, 0);
	m_Con.m_spCon->RemoveSubSystem(spRec);
}

TEST_F(TriggerUse, SpawnPrecachesInstantEnterExitAndTheVolumeHandlersServeIt)
{
	const int iA = Probe("a"), iB = Probe("b"), iC = Probe("c");
	const int iSpot = Spot({{"MESSAGE_EXIT", "0x2003;C"}, {"MESSAGE_ENTER", "0x2001;B"}, {"MESSAGE_INSTANT", "0x2002;A"}});
	R::ms_lReceived.clear();
	U(iSpot)->OnSpawnWorld();
	std::vector<int> lOrder;
	for (const R::CReceived& r : R::Of(OBJSYSMSG_PRECACHEMESSAGE))
		lOrder.push_back(r.m_iObj);
	EXPECT_EQ(lOrder, (std::vector<int> {iA, iB, iC}));

	// The visibility box of a model of its own.
	CWObject_Trigger_Use* p = U(iSpot);
	const int iBox = m_spMapData->GetResourceIndex_Model("Box");
	ASSERT_GT(iBox, 0);
	p->m_iModel[0] = int16(iBox);
	p->OnFinishEvalKeys();
	CBox3Dfp32 ModelBox;
	m_spMapData->GetResource_Model(iBox)->GetBound_Box(ModelBox);
	const CBox3Dfp32 Vis = p->GetVisBoundBox();
	for (int k = 0; k < 3; k++)
		EXPECT_NEAR(Vis.m_Max.k[k], ModelBox.m_Max.k[k], 8.0f) << k;

	// Its template's use object is included, and its light drawn, as the volume's.
	SetTemplates("*Lamp\n{\n\t*RPGCLASS \"Probe\"\n}\n");
	Events().clear();
	spCRegistry spTemplate = NGameClassesTest::ParseRegistry("*T\n{\n\t*USE_RPGOBJECT \"Lamp\"\n}\n");
	CWObject_Trigger_Use::OnIncludeTemplate(spTemplate->GetChild(0), m_spMapData, S());
	EXPECT_FALSE(Events().empty());
	NTestSupport::CTestEngine Engine;
	TPtr<CWObject_Client> spCopy = new CWObject_Client;
	spCopy->m_ClientFlags = 0x10000u;
	spCopy->m_Data[0] = 3;
	Engine.m_spWLS->m_lLightIDs[3].m_Color = 0x123456;
	CWObject_Trigger_Use::OnClientRender(spCopy, nullptr, &Engine);
	EXPECT_EQ(Engine.m_spWLS->m_lLightIDs[3].m_Color, 0u);
}

TEST_F(TriggerUse, MessagesThatUseTheSpotAgainEnd)
{
	// An instant message that presses the spot's own button, with a light and a second
	// message to count the sends: one use fires the list once.
	Probe("recv");
	const int iSpot = Spot({{"USE_MSGFLAGS", "NeedButton"}, {"MESSAGE_INSTANT", "0x110;$this;1"},
		{"MESSAGE_INSTANT1", "0x2002;RECV"}, {"LIGHTID", "3"}});
	const int iP = Player();
	Send(iSpot, OBJMSG_TRIGGER_FIRE, iP);
	const uint32 Light = Obj(iSpot)->m_ClientFlags & 0x20000u;
	EXPECT_EQ(Send(iSpot, OBJMSG_IMPULSE, 1, iP), 1);
	EXPECT_EQ(R::Of(0x2002).size(), 1u);
	EXPECT_NE(Obj(iSpot)->m_ClientFlags & 0x20000u, Light);
	// Later uses are sent as before.
	Send(iSpot, OBJMSG_IMPULSE, 1, iP);
	EXPECT_GE(R::Of(0x2002).size(), 2u);
	// An exit message that releases the button of an on-release spot in use.
	const int iRelease = Spot({{"TRIGGERFLAGS", "OnRelease"}, {"MESSAGE_EXIT", "0x110;$this;0"},
		{"MESSAGE_EXIT1", "0x2003;RECV"}});
	Send(iRelease, OBJMSG_TRIGGER_FIRE, iP);
	ASSERT_EQ(U(iRelease)->m_UseState, 1);
	EXPECT_EQ(Send(iRelease, OBJMSG_IMPULSE, 0, iP), 1);
	EXPECT_EQ(R::Of(0x2003).size(), 1u);
}
