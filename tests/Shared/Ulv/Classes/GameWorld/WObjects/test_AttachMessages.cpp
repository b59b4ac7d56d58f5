// The attach object's messages (position queries and the jump hand-over, the debug
// text, activation, spawn, show and hide, the time and the script value, the hint
// glow, the time and duration queries) and its server refresh (blocked moves that
// reverse or give up their collision until it fits again, pushes that fail, the time
// rate, the destroy times), and every truncation of a mover's key texts.
#include "AttachSupport.h"

#include "Misc/MRegistry.h"

using namespace NAttachTest;

namespace
{
class AttachMessages : public AttachWorld
{
public:
	CMat4Dfp32 Camera(int _iObj, mint* _pAnswer = nullptr)
	{
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.k[3][2] = -1.0f;
		CWObject_Message Msg(OBJSYSMSG_GETCAMERA);
		Msg.m_pData = &Mat;
		Msg.m_DataSize = int32(sizeof(Mat));
		const mint Answer = S()->Message_SendToObject(Msg, _iObj);
		if (_pAnswer)
			*_pAnswer = Answer;
		return Mat;
	}
	std::string Debug(int _iObj)
	{
		CStr Text;
		CWObject_Message Msg(OBJSYSMSG_GETDEBUGSTRING);
		Msg.m_pData = &Text;
		Msg.m_DataSize = int32(sizeof(CStr));
		EXPECT_EQ(S()->Message_SendToObject(Msg, _iObj), 1);
		return Text.Str() ? Text.Str() : "";
	}
};

bool EndsWith(const std::string& _s, const std::string& _End)
{
	return _s.size() >= _End.size() && _s.compare(_s.size() - _End.size(), _End.size(), _End) == 0;
}
} // namespace

TEST_F(AttachMessages, PositionQueriesHandOverToTheJumpTargetAfterItsTick)
{
	// The target: a bare mover standing at x = 100, which answers its linked position.
	CWObject_Attach* pTarget = Mover({{"ORIGIN", "100 0 0"}, {"TARGETNAME", "lift2"}}, "Attach");
	ASSERT_TRUE(pTarget);
	S()->Object_SetName(pTarget->m_iObject, S()->TranslateTargetName("lift2").Str());
	CWObject_Attach* pObj = Mover({{"JUMP", "1 lift2"}, {"FLAGS", "autostart"}, {"TESTDURATION", "10"}});
	EXPECT_EQ(pObj->m_JumpText, CStr("1 lift2"));
	pObj->OnSpawnWorld();
	const CWObject_Attach::CAttachClientData* pCD = CWObject_Attach::GetAttachClientData(pObj);
	// 1 s is tick 20; the hand-over is the tick before.
	EXPECT_EQ(int(pCD->m_JumpTick), 19);
	EXPECT_EQ(int(pCD->m_iJumpTarget), pTarget->m_iObject);
	EXPECT_EQ(pObj->m_JumpText.Len(), 0);

	TickTo(pObj, 0.5f);
	mint Answer = 0;
	CMat4Dfp32 Mat = Camera(pObj->m_iObject, &Answer);
	EXPECT_EQ(Answer, 1);
	EXPECT_FLOAT_EQ(Mat.k[3][0], 32.0f * CWObject_Attach::GetTime(pObj, 0.0f));
	TickTo(pObj, 1.0f);
	Mat = Camera(pObj->m_iObject, &Answer);
	EXPECT_EQ(Answer, 1);
	EXPECT_EQ(Mat.k[3][0], 100.0f);

	// A target that is the mover itself answers, after a few hand-overs, nothing.
	CWObject_Attach* pSelf = Mover({{"JUMP", "0.5 self"}, {"FLAGS", "autostart"}, {"TESTDURATION", "10"}});
	S()->Object_SetName(pSelf->m_iObject, S()->TranslateTargetName("self").Str());
	pSelf->OnSpawnWorld();
	TickTo(pSelf, 1.0f);
	Camera(pSelf->m_iObject, &Answer);
	EXPECT_EQ(Answer, 0);
	// No target of that name: -1.
	CWObject_Attach* pNone = Mover({{"JUMP", "2.02;nobody"}});
	pNone->OnSpawnWorld();
	EXPECT_EQ(int(CWObject_Attach::GetAttachClientData(pNone)->m_JumpTick), 39);
	EXPECT_EQ(int(CWObject_Attach::GetAttachClientData(pNone)->m_iJumpTarget), -1);
}

TEST_F(AttachMessages, TheJumpTickSendsItsImpulse)
{
	const int iRec = Rec("next");
	CWObject_Attach* pObj = Mover({{"JUMP", "0.5 next"}, {"TESTDURATION", "10"}});
	pObj->OnSpawnWorld();
	// Started by object 9: the impulse comes from it.
	Impulse(pObj->m_iObject, 4, 9);
	TickTo(pObj, 0.6f);
	const std::vector<R::CReceived> l = R::Of(OBJMSG_IMPULSE);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_iObj, iRec);
	EXPECT_EQ(l[0].m_Param0, 1);
	EXPECT_EQ(l[0].m_Param1, 0);
	EXPECT_EQ(l[0].m_iSender, 9);
}

TEST_F(AttachMessages, TheHandOverBeginsPastTheJumpTick)
{
	CWObject_Attach* pTarget = Mover({{"ORIGIN", "100 0 0"}}, "Attach");
	S()->Object_SetName(pTarget->m_iObject, S()->TranslateTargetName("lift2").Str());
	// Without a jump the mover answers for itself at any time.
	CWObject_Attach* pPlain = Mover({{"TESTDURATION", "10"}});
	Send(pPlain->m_iObject, OBJMSG_ATTACH_SETTIME100, 50);
	EXPECT_FLOAT_EQ(Camera(pPlain->m_iObject).k[3][0], 16.0f);
	// Jump tick 19 (0.95 s): at the tick itself still the mover, past it the target.
	CWObject_Attach* pObj = Mover({{"JUMP", "1 lift2"}, {"TESTDURATION", "10"}});
	pObj->OnSpawnWorld();
	Send(pObj->m_iObject, OBJMSG_ATTACH_SETTIME100, 95);
	EXPECT_FLOAT_EQ(Camera(pObj->m_iObject).k[3][0], 32.0f * 0.95f);
	Send(pObj->m_iObject, OBJMSG_ATTACH_SETTIME100, 96);
	EXPECT_EQ(Camera(pObj->m_iObject).k[3][0], 100.0f);
	// The earliest jump, tick 1.
	CWObject_Attach* pEarly = Mover({{"JUMP", "0.1 lift2"}, {"TESTDURATION", "10"}});
	pEarly->OnSpawnWorld();
	ASSERT_EQ(int(CWObject_Attach::GetAttachClientData(pEarly)->m_JumpTick), 1);
	Send(pEarly->m_iObject, OBJMSG_ATTACH_SETTIME100, 50);
	EXPECT_EQ(Camera(pEarly->m_iObject).k[3][0], 100.0f);
}

TEST_F(AttachMessages, DebugText)
{
	CWObject_Attach* pWait = Mover({{"FLAGS", "waitspawn"}});
	EXPECT_TRUE(EndsWith(Debug(pWait->m_iObject), "|Waiting for spawn")) << Debug(pWait->m_iObject);
	CWObject_Attach* pObj = Mover({});
	Send(pObj->m_iObject, OBJMSG_ATTACH_SETTIME100, 125);
	EXPECT_TRUE(EndsWith(Debug(pObj->m_iObject), "|Time: 1.25")) << Debug(pObj->m_iObject);
	pObj->m_WaitingForImpulse = 5;
	EXPECT_TRUE(EndsWith(Debug(pObj->m_iObject), "|Time: 1.25  Waiting for impulse 5")) << Debug(pObj->m_iObject);
	// Another data size: nothing written, answer 1.
	CStr Text("kept");
	CWObject_Message Msg(OBJSYSMSG_GETDEBUGSTRING);
	Msg.m_pData = &Text;
	Msg.m_DataSize = 4;
	EXPECT_EQ(S()->Message_SendToObject(Msg, pObj->m_iObject), 1);
	EXPECT_EQ(Text, CStr("kept"));
}

TEST_F(AttachMessages, SpawnShowAndActivation)
{
	// Waitspawn: invisible and idle, deaf to impulses, until 0x100b.
	CWObject_Attach* pObj = Mover({{"FLAGS", "waitspawn autostart"}});
	EXPECT_TRUE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_INVISIBLE);
	EXPECT_TRUE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH);
	EXPECT_EQ(Impulse(pObj->m_iObject, 3), 1);
	EXPECT_FALSE(pObj->IsRunning());
	EXPECT_EQ(Send(pObj->m_iObject, OBJMSG_SPAWN, 0, 0, 7), 1);
	EXPECT_FALSE(pObj->m_AttachFlags & CWO_ATTACH_WAITSPAWN);
	EXPECT_FALSE(pObj->m_ClientFlags & (CWO_CLIENTFLAGS_INVISIBLE | CWO_CLIENTFLAGS_NOREFRESH));
	EXPECT_FALSE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_DEACTIVATED); // autostart
	// and no other flag of the family comes with it.
	EXPECT_EQ(pObj->m_ClientFlags & 0xFFFF0000u, 0u) << std::hex << pObj->m_ClientFlags;
	EXPECT_EQ(Send(pObj->m_iObject, OBJMSG_SPAWN), 0);
	Tick(2);
	EXPECT_TRUE(pObj->IsRunning());
	// Without autostart the spawn leaves it deactivated.
	CWObject_Attach* pIdle = Mover({{"FLAGS", "waitspawn"}});
	EXPECT_EQ(Send(pIdle->m_iObject, OBJMSG_SPAWN), 1);
	EXPECT_TRUE(pIdle->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_DEACTIVATED);

	const struct
	{
		int m_Msg;
		int m_Param0;
		uint32 m_Flag;
		bool m_bSet;
	} lCases[] = {
		{OBJMSG_ACTIVATE, 1, CWO_CLIENTFLAGS_ATTACH_DEACTIVATED, false},
		{OBJMSG_ACTIVATE, 0, CWO_CLIENTFLAGS_ATTACH_DEACTIVATED, true},
		{OBJMSG_MODEL_SETFLAGS, 0, CWO_CLIENTFLAGS_ATTACH_HIDDEN, true},
		{OBJMSG_MODEL_SETFLAGS, 1, CWO_CLIENTFLAGS_ATTACH_HIDDEN, false},
		{OBJMSG_ATTACH_HINTGLOW, 1, CWO_CLIENTFLAGS_ATTACH_HINTGLOW, true},
		{OBJMSG_ATTACH_HINTGLOW, 0, CWO_CLIENTFLAGS_ATTACH_HINTGLOW, false},
	};
	for (const auto& Case : lCases)
	{
		pIdle->m_DirtyMask = 0;
		EXPECT_EQ(Send(pIdle->m_iObject, Case.m_Msg, Case.m_Param0), 1);
		EXPECT_EQ((pIdle->m_ClientFlags & Case.m_Flag) != 0, Case.m_bSet) << std::hex << Case.m_Msg;
		EXPECT_TRUE(pIdle->m_DirtyMask & 0x1) << std::hex << Case.m_Msg;
	}
	// The hidden flag is not the model objects' render-flag word here.
	EXPECT_EQ(pIdle->m_Data[3], 0);
}

TEST_F(AttachMessages, ScriptValueTimeAndDuration)
{
	CWObject_Attach* pObj = Mover({{"TESTDURATION", "4.5"}});
	const int i = pObj->m_iObject;
	EXPECT_EQ(Send(i, OBJMSG_SCRIPT_SETVALUE, 40), 1);
	EXPECT_EQ(Send(i, OBJMSG_SCRIPT_ADDVALUE, -50), 1);
	EXPECT_EQ(Send(i, OBJMSG_SCRIPT_GETVALUE), -10);
	EXPECT_EQ(Send(i, OBJMSG_ATTACH_SETTIME100, 275), 1);
	EXPECT_EQ(Send(i, OBJMSG_ATTACH_GETTIME100), 275);

	// The time into a float: written and 1 (any block of at least 4 bytes); none, 0.
	const struct
	{
		bool m_bData;
		int32 m_Size;
		mint m_Answer;
	} lCases[] = {{true, 4, 1}, {true, 8, 1}, {true, 0, 0}, {true, 3, 0}, {false, 4, 0}};
	for (const auto& Case : lCases)
	{
		fp32 lOut[2] = {-7.0f, -7.0f};
		CWObject_Message Msg(OBJMSG_ATTACH_GETTIME);
		Msg.m_pData = Case.m_bData ? lOut : nullptr;
		Msg.m_DataSize = Case.m_Size;
		EXPECT_EQ(S()->Message_SendToObject(Msg, i), Case.m_Answer) << Case.m_Size;
		EXPECT_FLOAT_EQ(lOut[0], Case.m_Answer ? 2.75f : -7.0f) << Case.m_Size;
		EXPECT_EQ(lOut[1], -7.0f);
	}

	// The duration of a sequence, the animation number restored.
	pObj->m_iAnim2 = 3;
	fp32 d = 0.0f;
	CWObject_Message Dur(OBJMSG_ATTACH_GETDURATION, 9);
	Dur.m_pParam1 = &d;
	EXPECT_EQ(S()->Message_SendToObject(Dur, i), 1);
	EXPECT_EQ(d, 4.5f);
	EXPECT_EQ(pObj->m_iAnim2, 3);
}

TEST_F(AttachMessages, PositionByAddressOnlyFromCode)
{
	CWObject_Attach* pObj = Mover({});
	// From code: the two addresses.
	fp32 t = 2.0f;
	CMat4Dfp32 Mat;
	Mat.Unit();
	CWObject_Message Msg(OBJMSG_ATTACH_GETMATRIX);
	Msg.m_pParam0 = &t;
	Msg.m_pParam1 = &Mat;
	EXPECT_EQ(S()->Message_SendToObject(Msg, pObj->m_iObject), 1);
	EXPECT_EQ(Mat.k[3][0], 64.0f);
	// Either address alone: nothing.
	for (const bool bTime : {true, false})
	{
		CWObject_Message Half(OBJMSG_ATTACH_GETMATRIX);
		Half.m_pParam0 = bTime ? &t : nullptr;
		Half.m_pParam1 = bTime ? nullptr : &Mat;
		EXPECT_EQ(S()->Message_SendToObject(Half, pObj->m_iObject), 0) << bTime;
	}
	// From a simple message's text: numbers only, so nothing is answered or written.
	CWO_SimpleMessage Text;
	Text.Parse("0x204;$this;5", S());
	const CWObject_Message FromText = Text.BuildMessage(pObj->m_iObject, 0);
	EXPECT_EQ(S()->Message_SendToObject(FromText, pObj->m_iObject), 0);
	// The client data's position.
	CMat4Dfp32 Pos;
	CWObject_Message Cd(OBJMSG_ATTACH_GETCLIENTPOS);
	EXPECT_EQ(S()->Message_SendToObject(Cd, pObj->m_iObject), 0);
	Cd.m_pParam0 = &Pos;
	EXPECT_EQ(S()->Message_SendToObject(Cd, pObj->m_iObject), 1);
	EXPECT_TRUE(Pos.AlmostEqual(pObj->m_LinkedPos, 0.0001f));

	// The bare class stands where it is linked, at every time.
	CWObject_Attach* pBare = Mover({{"ORIGIN", "5 6 7"}}, "Attach");
	t = 9.0f;
	EXPECT_EQ(S()->Message_SendToObject(Msg, pBare->m_iObject), 1);
	EXPECT_EQ(Mat.k[3][0], 5.0f);
	EXPECT_EQ(Mat.k[3][2], 7.0f);
	mint Answer = 0;
	EXPECT_EQ(Camera(pBare->m_iObject, &Answer).k[3][1], 6.0f);
	EXPECT_EQ(Answer, 1);
}

TEST_F(AttachMessages, ATransformMovesTheGivenAttachPointsAndBecomesTheOrigin)
{
	CWObject_Attach* pObj = Mover({{"ATTACH", "5,0,10,nobody"}, {"ATTACH_LINE1", "1,2,3,nobody"}}, "Hook_To_Line");
	ASSERT_TRUE(pObj);
	ASSERT_TRUE(pObj->m_lbAttachPoint[0] && !pObj->m_lbAttachPoint[1] && pObj->m_lbAttachPoint[2]);
	pObj->m_lAttachPoints[1] = CVec3Dfp32(7.0f, 7.0f, 7.0f);
	// A quarter turn about z, then 100 along x.
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.k[0][0] = 0.0f;
	Mat.k[0][1] = 1.0f;
	Mat.k[1][0] = -1.0f;
	Mat.k[1][1] = 0.0f;
	Mat.k[3][0] = 100.0f;
	pObj->m_DirtyMask = 0;
	pObj->OnTransform(Mat);
	const CVec3Dfp32 lWant[3] = {CVec3Dfp32(100.0f, 5.0f, 10.0f), CVec3Dfp32(7.0f, 7.0f, 7.0f), CVec3Dfp32(98.0f, 1.0f, 3.0f)};
	for (int k = 0; k < 3; k++)
	{
		EXPECT_NEAR(pObj->m_lAttachPoints[k].x, lWant[k].x, 1e-4f) << k;
		EXPECT_NEAR(pObj->m_lAttachPoints[k].y, lWant[k].y, 1e-4f) << k;
		EXPECT_NEAR(pObj->m_lAttachPoints[k].z, lWant[k].z, 1e-4f) << k;
	}
	EXPECT_TRUE(CWObject_Attach::GetAttachClientData(pObj)->m_Origin.Get().AlmostEqual(Mat, 1e-6f));
	// The origin's group (bit 4 of the client data) is published.
	EXPECT_TRUE(pObj->m_DirtyMask & (0x10u << 16)) << std::hex << pObj->m_DirtyMask;
}

TEST_F(AttachMessages, TheLinkedPositionIsPublishedThroughTheClientData)
{
	CWObject_Attach* pObj = Mover({{"TESTDURATION", "10"}});
	ASSERT_TRUE(S()->Object_SetPosition(pObj->m_iObject, CVec3Dfp32(0.0f, 40.0f, 0.0f)));
	pObj->m_DirtyMask = 0;
	pObj->Attach_UpdateClientData();
	EXPECT_EQ(CWObject_Attach::GetAttachClientData(pObj)->m_Pos.Get().k[3][1], 40.0f);
	// The position's group (bit 0 of the client data).
	EXPECT_TRUE(pObj->m_DirtyMask & (0x1u << 16)) << std::hex << pObj->m_DirtyMask;
}

// ---------------------------------------------------------------------------------
// Server refresh
// ---------------------------------------------------------------------------------
namespace
{
class AttachRefresh : public AttachWorld
{
public:
	// A static box of half-size 8 at x = _x.
	int Blocker(fp32 _x)
	{
		const int iObj = Rec(nullptr, CVec3Dfp32(_x, 0.0f, 0.0f));
		NSysTest::GiveBox(S(), iObj, OBJECT_FLAGS_PHYSOBJECT, OBJECT_FLAGS_PHYSOBJECT | OBJECT_FLAGS_PHYSMODEL);
		return iObj;
	}
	// A mover with the box model's physics, sliding along x.
	CWObject_Attach* Slider(const char* _pFlags)
	{
		return Mover({{"MODEL", "Box"}, {"FLAGS", _pFlags}, {"TESTDURATION", "20"}});
	}
};
} // namespace

TEST_F(AttachRefresh, GamePhysicsFromModelZero)
{
	const struct
	{
		const char* m_pFlags;
		int m_ObjectFlags;
	} lCases[] = {{"gamephysics", 0x1006}, {"gamephysics blocknav", 0x6}};
	for (const auto& Case : lCases)
	{
		CWObject_Attach* pObj = Slider(Case.m_pFlags);
		EXPECT_TRUE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_PHYSICS);
		ASSERT_EQ(pObj->m_PhysState.m_nPrim, 1);
		EXPECT_EQ(pObj->m_PhysState.m_Prim[0].m_iPhysModel, ModelIndex("Box"));
		EXPECT_EQ(pObj->m_PhysState.m_ObjectFlags, Case.m_ObjectFlags) << Case.m_pFlags;
		EXPECT_EQ(pObj->m_PhysState.m_PhysFlags & 3, 3);
	}
	// The flag is set even without a model, which is not asked for physics.
	CWObject_Attach* pBare = Mover({{"GAMEPHYSICS", "1"}});
	EXPECT_TRUE(pBare->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_PHYSICS);
	EXPECT_TRUE(pBare->m_AttachFlags & CWO_ATTACH_GAMEPHYSICS);
	EXPECT_EQ(pBare->m_PhysState.m_nPrim, 0);
	EXPECT_FALSE(ConsoleHas("\xA7"
							"cf80WARNING (CWObject_Model::Model_SetPhys): Invalid model-index."));
	// A world sub-model by BSPMODELINDEX goes into slot 0, without physics.
	CWObject_Attach* pSub = Mover({{"BSPMODELINDEX", "2"}});
	const std::string Name = ResourceName(pSub->m_iModel[0]);
	EXPECT_EQ(Name.rfind("BSP:", 0), 0u) << Name;
	EXPECT_NE(Name.find(":2"), std::string::npos) << Name;
	EXPECT_EQ(pSub->m_iModel[1], 0);
	EXPECT_EQ(pSub->m_PhysState.m_nPrim, 0);
	// RUNNING is autostart: active from the keys, running after the first refresh.
	CWObject_Attach* pRun = Mover({{"RUNNING", "1"}, {"TESTDURATION", "10"}});
	EXPECT_EQ(pRun->m_AttachFlags, uint32(CWO_ATTACH_AUTOSTART));
	EXPECT_FALSE(pRun->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_DEACTIVATED);
	Tick();
	EXPECT_TRUE(pRun->IsRunning());
}

TEST_F(AttachRefresh, AFreeMoveFollowsTheTimeline)
{
	CWObject_Attach* pObj = Slider("autostart gamephysics");
	TickTo(pObj, 0.5f);
	EXPECT_NEAR(pObj->m_LinkedPos.k[3][0], 32.0f * CWObject_Attach::GetTime(pObj, 0.0f), 0.02f);
	EXPECT_GT(pObj->m_LinkedPos.k[3][0], 15.0f);
}

TEST_F(AttachRefresh, ABlockedMoveReverses)
{
	const int iBlock = Blocker(40.0f);
	CWObject_Attach* pObj = Slider("autostart gamephysics autoreverse");
	pObj->m_iSound[0] = 5;
	fp32 Highest = 0.0f;
	for (int i = 0; i < 60 && !(pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_REVERSED); i++)
	{
		Tick();
		Highest = std::max(Highest, pObj->m_LinkedPos.k[3][0]);
	}
	EXPECT_TRUE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_REVERSED);
	EXPECT_EQ(pObj->m_iSound[0], 0);
	EXPECT_LE(Highest, 24.0f);
	EXPECT_FALSE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_SUSPENDED);
	// It runs back.
	const fp32 x = pObj->m_LinkedPos.k[3][0];
	Tick(5);
	EXPECT_LT(pObj->m_LinkedPos.k[3][0], x);
	EXPECT_TRUE(Obj(iBlock));
}

TEST_F(AttachRefresh, ABlockedMoveGivesUpItsCollisionUntilItFitsAgain)
{
	const int iBlock = Blocker(40.0f);
	CWObject_Attach* pObj = Slider("autostart gamephysics");
	for (int i = 0; i < 60 && !(pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_SUSPENDED); i++)
	{
		pObj->m_DirtyMask = 0;
		Tick();
	}
	ASSERT_TRUE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_SUSPENDED);
	EXPECT_TRUE(pObj->m_DirtyMask & 0x1);
	EXPECT_EQ(pObj->m_PhysState.m_nPrim, 0);
	// Without collision it goes on through the blocker, retrying every tick.
	TickTo(pObj, 1.3f);
	EXPECT_NEAR(pObj->m_LinkedPos.k[3][0], 32.0f * CWObject_Attach::GetTime(pObj, 0.0f), 0.02f);
	EXPECT_TRUE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_SUSPENDED);
	// Past it the physics is back.
	TickTo(pObj, 2.5f);
	EXPECT_FALSE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_SUSPENDED);
	ASSERT_EQ(pObj->m_PhysState.m_nPrim, 1);
	EXPECT_EQ(pObj->m_PhysState.m_Prim[0].m_iPhysModel, pObj->m_iModel[0]);
	EXPECT_EQ(pObj->m_PhysState.m_ObjectFlags, 6);
	EXPECT_TRUE(Obj(iBlock));
}

TEST_F(AttachRefresh, APushThatFailsSaysSo)
{
	// Nothing in the way: the push succeeds and nothing is said.
	CWObject_Attach* pFree = Slider("autostart gamephysics pushing");
	TickTo(pFree, 0.5f);
	EXPECT_NEAR(pFree->m_LinkedPos.k[3][0], 32.0f * CWObject_Attach::GetTime(pFree, 0.0f), 0.02f);
	EXPECT_FALSE(ConsoleHas("(CWObject_Attach::OnRefresh) Failed to push"));
	S()->Object_DestroyInstant(pFree->m_iObject);

	Blocker(40.0f);
	CWObject_Attach* pObj = Slider("autostart gamephysics pushing");
	TickTo(pObj, 1.5f);
	EXPECT_TRUE(ConsoleHas("(CWObject_Attach::OnRefresh) Failed to push"));
	EXPECT_FALSE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_SUSPENDED);
}

TEST_F(AttachRefresh, TheTimeRateFollowsTheTimeScale)
{
	CWObject_Attach* pObj = Slider("autostart");
	Tick(3);
	CWObject_Attach::CAttachClientData* pCD = CWObject_Attach::GetAttachClientData(pObj);
	EXPECT_EQ(fp32(pCD->m_TimeRate), 1.0f);
	const fp32 Before = pObj->GetPosition();
	m_spSys->m_TimeScale = 0.5f;
	pObj->m_DirtyMask = 0;
	pObj->OnRefresh();
	EXPECT_EQ(fp32(pCD->m_TimeRate), 0.5f);
	EXPECT_TRUE(pObj->m_DirtyMask & (0x100u << 16));
	EXPECT_EQ(pObj->GetPosition(), Before + 1.0f); // the rate of the tick before
	pObj->OnRefresh();
	EXPECT_EQ(pObj->GetPosition(), Before + 1.5f);
	// Unchanged: no bit.
	pObj->m_DirtyMask = 0;
	pObj->OnRefresh();
	EXPECT_FALSE(pObj->m_DirtyMask & 0xFFFF0000u);
	m_spSys->m_TimeScale = 1.0f;
}

TEST_F(AttachRefresh, AStoppedMoverThatWasDisplacedIsPutBackAndStandsStill)
{
	CWObject_Attach* pObj = Slider("autostart gamephysics");
	TickTo(pObj, 0.5f);
	Impulse(pObj->m_iObject, 0);
	ASSERT_FALSE(pObj->IsRunning());
	const fp32 x = pObj->m_LinkedPos.k[3][0];
	CMat4Dfp32 Away = pObj->m_LinkedPos;
	Away.k[3][1] = 30.0f;
	ASSERT_TRUE(S()->Object_SetPosition_World(pObj->m_iObject, Away));
	S()->Object_SetVelocity(pObj->m_iObject, CVec3Dfp32(3.0f, 0.0f, 0.0f));
	Tick();
	EXPECT_NEAR(pObj->m_LinkedPos.k[3][0], x, 0.02f);
	EXPECT_NEAR(pObj->m_LinkedPos.k[3][1], 0.0f, 0.02f);
	EXPECT_EQ(pObj->m_PhysVelocity.x, 0.0f);
	// While it runs the velocity is left to the movement.
	Impulse(pObj->m_iObject, 4);
	S()->Object_SetVelocity(pObj->m_iObject, CVec3Dfp32(3.0f, 0.0f, 0.0f));
	Tick();
	EXPECT_NE(pObj->m_PhysVelocity.x, 0.0f);
}

TEST_F(AttachRefresh, ADestroyTimeIsReachedAtItsTickAndZeroIsNever)
{
	const struct
	{
		const char* m_pTime;
		bool m_bGone; // after the refresh at 0.5 s
	} lCases[] = {{"0.5", true}, {"0.55", false}, {"0", false}};
	for (const auto& Case : lCases)
	{
		CWObject_Attach* pObj = Mover({{"DESTROYTIME", Case.m_pTime}, {"MODEL", "Box"}, {"TESTDURATION", "20"}});
		const int iObj = pObj->m_iObject;
		Impulse(iObj, 4);
		pObj->OnRefresh(); // takes the time rate
		Send(iObj, OBJMSG_ATTACH_SETTIME100, 45);
		pObj->OnRefresh();
		const bool bGone = !Obj(iObj) || (Obj(iObj)->m_ClientFlags & 0x800);
		EXPECT_EQ(bGone, Case.m_bGone) << Case.m_pTime;
		if (!bGone)
		{
			EXPECT_EQ(CWObject_Attach::GetTime(pObj, 0.0f), 0.5f) << Case.m_pTime;
		}
		if (Obj(iObj))
			S()->Object_DestroyInstant(iObj);
	}
}

TEST_F(AttachRefresh, DestroyTimes)
{
	CWObject_Attach* pObj = Mover({{"MODEL", "Box"}, {"FLAGS", "autostart gamephysics"}, {"DESTROYPHYSTIME", "0.5"},
		{"DESTROYTIME", "1"}, {"TESTDURATION", "20"}});
	const int iObj = pObj->m_iObject;
	TickTo(pObj, 0.5f);
	EXPECT_EQ(pObj->m_PhysState.m_nPrim, 0);
	EXPECT_FALSE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_PHYSICS);
	EXPECT_FALSE(pObj->m_AttachFlags & CWO_ATTACH_GAMEPHYSICS);
	EXPECT_EQ(pObj->m_DestroyPhysTime, -1.0f);
	ASSERT_TRUE(Obj(iObj));
	for (int i = 0; i < 40 && Obj(iObj); i++)
		Tick();
	EXPECT_FALSE(Obj(iObj));
}

// ---------------------------------------------------------------------------------
// Keys of maps
// ---------------------------------------------------------------------------------
TEST_F(AttachMessages, EveryTruncationOfTheKeyTextsSpawnsCleanly)
{
	Rec("door");
	const std::pair<const char*, const char*> lKeys[] = {
		{"TIMEDMESSAGE", "1.5;0x1101;door;7;text;0;1;0x110;door;-2"},
		{"TIMEDMESSAGE2", "0.25;1;;12"},
		{"TIMEDSOUND", "0.75, Door_Open"},
		{"JUMP", "2.5 door"},
		{"HANDDRIVEN_LIMITS", "-1.5,3.25"},
		{"HANDDRIVEN_FLAGS", "continueatlimit"},
		{"FLAGS", "autostart+loop,pushing gamephysics handdriven"},
		{"LIGHTINGMODE", "2"},
		{"DESTROYTIME", "12.5"},
	};
	for (const auto& Key : lKeys)
	{
		const std::string Value = Key.second;
		for (size_t n = 0; n <= Value.size(); n++)
		{
			const std::string Cut = Value.substr(0, n);
			for (const char* pClass : {"TestMover", "Message_Queue"})
			{
				const int iObj = Spawn(pClass, {{"MODEL", "Box"}, {Key.first, Cut.c_str()}, {"FLAGS", "autostart"}});
				ASSERT_GT(iObj, 0) << Key.first << "=" << Cut;
				if (CWObject* pObj = Obj(iObj))
					pObj->OnSpawnWorld();
				Impulse(iObj, 1);
				for (int i = 0; i < 3; i++)
					if (CWObject* pObj = Obj(iObj))
						pObj->OnRefresh();
				S()->Object_DestroyInstant(iObj);
			}
		}
	}
}
