// The character's control pump and commands: piecewise movement over the tick, the
// game mode's first look at every command, unknown and malformed commands, looks,
// camera codes and the cheat gate.
#include "CharTestSupport.h"

#include "TestSystem.h"
#include "WControlFrame.h"
#include "Wrpg/WRPGChar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
class CharControl : public NCharTest::CharWorld
{
public:
	// A connected player's character (player 0 on client 3) in walking mode.
	CWObject_Character* Player()
	{
		Server()->AddPlayer(0, 3);
		CWObject_Character* pChar = NewChar();
		CD(pChar)->m_iPlayer = 0;
		CD(pChar)->m_PlayerFlags |= 0x4;
		pChar->SetControlMode(CWObject_Character::CONTROLMODE_WALK);
		pChar->m_PhysVelocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		return pChar;
	}
	CControlFrame& Frame() { return Server()->Player_Get(0)->m_ControlFrame; }
	static CWO_Character_ClientData* CD(CWObject_Character* _pChar) { return CWObject_Character::GetClientData(_pChar); }
	void Cheats(int _On) { m_spServer->Registry_GetServer()->SetKeyi("CHEATS", _On); }
	static CCmd Code(int _Code, int _p0 = 0, int _p1 = 0)
	{
		CCmd Cmd;
		Cmd.Create_Cmd2(_Code, _p0, _p1, 0);
		return Cmd;
	}
	// Runs one command through Char_ProcessControl; the lines it wrote.
	std::vector<std::string> Run(CWObject_Character* _pChar, const CCmd& _Cmd, bool* _pRet = nullptr)
	{
		CControlFrame F;
		F.AddCmd(_Cmd);
		int Pos = 0;
		bool bRet = false;
		auto l = ConsoleOf([&] { bRet = _pChar->Char_ProcessControl(F, Pos); });
		if (_pRet)
			*_pRet = bRet;
		EXPECT_EQ(Pos, F.m_MsgSize);
		return l;
	}
};
} // namespace

TEST_F(CharControl, MovesOverThePiecesOfTheTickAndAcknowledges)
{
	CWObject_Character* pChar = Player();
	CWO_Character_ClientData* pCD = CD(pChar);
	CCmd a, b;
	a.Create_Move(CVec3Dfp32(128.0f, 0.0f, 0.0f), 64); // x 2^-8: 0.5
	a.m_ID = 7;
	b.Create_Move(CVec3Dfp32(256.0f, 0.0f, 0.0f), 96);
	b.m_ID = 9;
	ASSERT_TRUE(Frame().AddCmd(a));
	ASSERT_TRUE(Frame().AddCmd(b));
	const int n0 = m_spServer->m_nMovePhysical;
	const CFixedTime t0 = pCD->m_GameTime;
	EXPECT_TRUE(pChar->OnPumpControl());
	// 64, 32, then the remaining 32 128ths: three moves, the time of the first two.
	EXPECT_EQ(m_spServer->m_nMovePhysical - n0, 3);
	EXPECT_NEAR((pCD->m_GameTime - t0).GetTime(), 96.0 / 128.0 * 0.05, 1e-6);
	EXPECT_EQ(Server()->Player_Get(0)->m_LastCmdID, 9);
	EXPECT_NEAR(pCD->m_ControlMove.k[0], 1.0f, 1e-2f);
}

// A stored frame runs in place of the player's own (which is still acknowledged), and
// the server refresh drops it after a pump that ran through. The pump counts each
// command's time and one for the end of the tick.
TEST_F(CharControl, AStoredFrameRunsInPlaceOfThePlayersOwnOnce)
{
	CWObject_Character* pChar = Player();
	CWO_Character_ClientData* pCD = CD(pChar);
	CCmd Own, Stored;
	Own.Create_Move(CVec3Dfp32(256.0f, 0.0f, 0.0f), 64);
	Own.m_ID = 5;
	Stored.Create_Move(CVec3Dfp32(-128.0f, 0.0f, 0.0f), 32);
	ASSERT_TRUE(Frame().AddCmd(Own));
	ASSERT_TRUE(pCD->m_StoredFrame.AddCmd(Stored));
	pCD->m_bStoredFrame = 1;
	const uint32 Counted = pCD->m_TickFraction;
	EXPECT_TRUE(pChar->OnPumpControl());
	EXPECT_NEAR(pCD->m_ControlMove.k[0], -0.5f, 1e-2f);
	EXPECT_EQ(Server()->Player_Get(0)->m_LastCmdID, 5);
	EXPECT_EQ(pCD->m_TickFraction - Counted, 32u + 1u);
	EXPECT_EQ(pCD->m_bStoredFrame, 1);

	// The refresh's own pump still runs the stored frame; the next one the player's.
	pChar->OnRefresh_ServerOnly();
	EXPECT_EQ(pCD->m_bStoredFrame, 0);
	EXPECT_NEAR(pCD->m_ControlMove.k[0], -0.5f, 1e-2f);
	EXPECT_TRUE(pChar->OnPumpControl());
	EXPECT_NEAR(pCD->m_ControlMove.k[0], 1.0f, 1e-2f);
}

TEST_F(CharControl, TheGameModeSeesEveryCommandFirst)
{
	CWObject_Character* pChar = Player();
	NCharTest::GameAnswers().m_TakeCode = 70;
	Run(pChar, Code(70, 100, 100));
	EXPECT_EQ(CD(pChar)->m_Camera.m_FreeLookInput.k[0], 0.0f); // taken: not run
	bool bSeen = false;
	for (const CWObject_Message& Msg : NCharTest::GameMessages())
		bSeen |= Msg.m_Msg == CWObject_Character::OBJMSG_GAME_CLIENTCOMMAND && Msg.m_Param0 == 0 &&
			Msg.m_Param1 == pChar->m_iObject && Msg.m_DataSize == 36;
	EXPECT_TRUE(bSeen);
	NCharTest::GameAnswers().m_TakeCode = -1;
	Run(pChar, Code(70, 100, -100 & 0xFF));
	const fp32 k = 6.2000124e-05f;
	EXPECT_FLOAT_EQ(CD(pChar)->m_Camera.m_FreeLookInput.k[0], 100.0f * 100.0f * k);
	EXPECT_FLOAT_EQ(CD(pChar)->m_Camera.m_FreeLookInput.k[1], -100.0f * 100.0f * k);
}

TEST_F(CharControl, UnknownAndDestroyed)
{
	CWObject_Character* pChar = Player();
	CCmd Cmd;
	Cmd.m_Cmd = 77;
	EXPECT_EQ(Run(pChar, Cmd), std::vector<std::string> {"(CWObject_Character::Char_ProcessControl) Unknown control: 77"});
	EXPECT_EQ(Run(pChar, Code(250)),
		std::vector<std::string> {"(CWObject_Character::Char_ProcessControl) Unknown CONTROL_CMD: 250"});
	pChar->m_ClientFlags |= 0x800;
	CControlFrame F;
	F.AddCmd(Code(70));
	int Pos = 0;
	bool bRet = true;
	EXPECT_EQ(ConsoleOf([&] { bRet = pChar->Char_ProcessControl(F, Pos); }),
		std::vector<std::string> {"(CWObject_Character::Char_ProcessControl) Object is destroyed."});
	EXPECT_FALSE(bRet);
	// Without client data nothing runs and the pump stops.
	CWObject_Character* pBare = NewChar();
	pBare->m_lspClientObj[0] = nullptr;
	Pos = 0;
	bRet = true;
	EXPECT_TRUE(ConsoleOf([&] { bRet = pBare->Char_ProcessControl(F, Pos); }).empty());
	EXPECT_FALSE(bRet);
}

// Every cut of a valid frame: no command runs twice, the cut one not at all.
TEST_F(CharControl, TruncatedFramesEndQuietly)
{
	CWObject_Character* pChar = Player();
	CControlFrame Full;
	Full.AddStateBits(0x1234, 10);
	CCmd Turn = Code(70, 50, 0);
	Turn.m_dTime = 20;
	Full.AddCmd(Turn);
	Full.AddStateBits(0x5678, 30);
	for (int Cut = 0; Cut <= Full.m_MsgSize; Cut++)
	{
		CControlFrame F = Full;
		F.m_MsgSize = Cut;
		CD(pChar)->m_PressBits = 0;
		CD(pChar)->m_Camera.m_FreeLookInput = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		int Pos = 0, nCalls = 0;
		while (Pos < F.m_MsgSize && nCalls < 10)
		{
			const int Before = Pos;
			ASSERT_TRUE(pChar->Char_ProcessControl(F, Pos));
			ASSERT_GT(Pos, Before);
			nCalls++;
		}
		EXPECT_LE(nCalls, 3) << Cut;
		const uint32 Bits = CD(pChar)->m_PressBits;
		if (Cut >= Full.m_MsgSize)
			EXPECT_EQ(Bits, 0x5678u);
		else if (Cut >= 8)
			EXPECT_EQ(Bits, 0x1234u) << Cut;
		else
			EXPECT_EQ(Bits, 0u) << Cut;
		EXPECT_EQ(CD(pChar)->m_Camera.m_FreeLookInput.k[0] != 0.0f, Cut >= 8 + 7) << Cut;
	}
}

TEST_F(CharControl, LookCommands)
{
	CWObject_Character* pChar = Player();
	pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_NOCLIP;
	CWO_Character_ClientData* pCD = CD(pChar);
	pCD->m_FPLook = CVec3Dfp32(0.0f, 0.2f, 0.9f);
	CCmd Look;
	Look.Create_Look(CVec3Dfp32(0.0f, 6554.0f, 13107.0f), 0); // x 2^-16: 0.1, 0.2
	Run(pChar, Look);
	EXPECT_NEAR(pCD->m_FPLook.k[1], 0.249f, 1e-6f);
	EXPECT_NEAR(pCD->m_FPLook.k[2], 0.1f, 1e-3f); // wrapped into 0..1
	// Dead: neither pitch nor heading changes, the look is zero.
	pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_DEAD;
	const CVec3Dfp32 Before = pCD->m_FPLook;
	Run(pChar, Look);
	EXPECT_EQ(pCD->m_FPLook.k[2], Before.k[2]);
	EXPECT_EQ(pCD->m_FPLook.k[1], Before.k[1]);
	EXPECT_EQ(pCD->m_MoveLook.LengthSqr(), 0.0f);
	// "INVERTMOUSE" turns a raised pitch into a lowered one.
	m_System.m_pSystem->m_spEnv->SetKeyi("INVERTMOUSE", 1);
	pChar->m_ClientFlags &= ~CWObject_Character::CLIENTFLAGS_DEAD;
	pCD->m_FPLook = CVec3Dfp32(0.0f, 0.0f, 0.5f);
	Run(pChar, Look);
	EXPECT_NEAR(pCD->m_FPLook.k[1], -0.1f, 1e-4f);
	// A quarter turn of heading alone is a quarter turn; a look of another size than six
	// bytes is no look.
	CCmd Quarter;
	Quarter.Create_Look(CVec3Dfp32(0.0f, 0.0f, 16384.0f), 0);
	pCD->m_FPLook = CVec3Dfp32(0.0f, 0.0f, 0.5f);
	Run(pChar, Quarter);
	EXPECT_FLOAT_EQ(pCD->m_FPLook.k[2], 0.75f);
	EXPECT_FLOAT_EQ(pCD->m_FPLook.k[1], 0.0f);
	Look.m_Size = 4;
	Run(pChar, Look);
	EXPECT_FLOAT_EQ(pCD->m_FPLook.k[2], 0.75f);
	EXPECT_FLOAT_EQ(pCD->m_FPLook.k[1], 0.0f);
}

TEST_F(CharControl, FieldOfViewAndGore)
{
	CWObject_Character* pChar = Player();
	CWO_Character_ClientData* pCD = CD(pChar);
	Run(pChar, Code(103, 70));
	EXPECT_EQ(pCD->m_Camera.m_FOV, 70.0f);
	EXPECT_EQ(pCD->m_Camera.m_PrevFOV, 70.0f);
	EXPECT_EQ(pCD->m_Camera.m_TargetFOV, 70.0f);
	EXPECT_NE(pCD->m_Camera.m_Flags & 0x10, 0);
	EXPECT_EQ(pCD->m_CameraFOV.Get(), 70.0f);
	EXPECT_EQ(pCD->m_ViewportFOV.Get(), 70);

	m_System.m_pSystem->m_spOptions = new CRegistry_Dynamic;
	Cheats(1);
	CWObject_Character::Char_SetOptionValue("GAME_BLOOD", 5);
	Run(pChar, Code(90));
	EXPECT_EQ(CWObject_Character::Char_GetOptionValue("GAME_BLOOD", -1), 5);
	CWObject_Character::Char_SetOptionValue("GAME_BLOOD", 0);
	Run(pChar, Code(91));
	EXPECT_EQ(CWObject_Character::Char_GetOptionValue("GAME_BLOOD", -1), 0);
	// Without cheats the host's setting is not the client's to change.
	Cheats(0);
	Run(pChar, Code(90));
	EXPECT_EQ(CWObject_Character::Char_GetOptionValue("GAME_BLOOD", -1), 0);
}

TEST_F(CharControl, CheatsOff)
{
	CWObject_Character* pChar = Player();
	Server()->Player_Get(0)->m_Name = "Ann";
	Cheats(0);
	CCmd Summon;
	Summon.m_Cmd = 6;
	Summon.m_Size = 4;
	memcpy(Summon.m_Data, "Orc", 4);
	CCmd Impulse;
	Impulse.m_Cmd = 21;
	Impulse.m_Size = 8;
	memcpy(Impulse.m_Data + 4, "Tgt", 4);
	CCmd Teleport;
	Teleport.m_Cmd = 9;
	Teleport.m_Size = 12;
	const CVec3Dfp32 p(500.0f, 0.0f, 0.0f);
	memcpy(Teleport.m_Data, &p, 12);
	const CVec3Dfp32 Pos0 = pChar->m_Pos.GetRow(3);
	Run(pChar, Summon);
	Run(pChar, Impulse);
	Run(pChar, Teleport);
	Run(pChar, Code(34));
	const uint32 Flags0 = CD(pChar)->m_CharFlags.Get();
	for (int c : {55, 92, 93, 35, 86, 95, 98, 99, 120})
		EXPECT_TRUE(Run(pChar, Code(c, 1)).empty()) << c;
	EXPECT_EQ(CD(pChar)->m_CharFlags.Get(), Flags0);
	EXPECT_EQ(pChar->m_Pos.GetRow(3).k[0], Pos0.k[0]);
	using CText = std::pair<int, std::string>;
	EXPECT_EQ(Server()->m_lConsoleTexts, (std::vector<CText> {{3, "Summon is cheat protected."},
											 {3, "DebugImpulse is cheat protected."}, {-1, "Ann tried to cheat."}}));
	for (const CWObject_Message& Msg : NCharTest::GameMessages())
		EXPECT_NE(Msg.m_Msg, 0x8b);
}

TEST_F(CharControl, UpdateLookLimitsThePitch)
{
	CWObject_Character* pChar = Player();
	CWO_Character_ClientData* pCD = CD(pChar);
	// Noclip: 0.249 for a player body, 0.249 for others; outside first person and
	// noclip the wanted pitch goes to 0.
	struct
	{
		bool m_bNoclip, m_bPlayerBody;
		fp32 m_Expect;
	} lCases[] = {{true, true, 0.249f}, {true, false, 0.249f}, {false, true, 0.0f}};
	for (const auto& Case : lCases)
	{
		pChar->m_ClientFlags = Case.m_bNoclip ? CWObject_Character::CLIENTFLAGS_NOCLIP : 0;
		pChar->m_PhysState.m_ObjectFlags = Case.m_bPlayerBody ? (pChar->m_PhysState.m_ObjectFlags | OBJECT_FLAGS_PLAYER)
															  : (pChar->m_PhysState.m_ObjectFlags & ~OBJECT_FLAGS_PLAYER);
		pCD->m_FPLook = CVec3Dfp32(0.0f, 0.4f, 0.3f);
		CWObject_Character::Char_UpdateLook(pChar, pCD, m_spServer, 1.0f);
		EXPECT_FLOAT_EQ(pCD->m_MoveLook.k[1], Case.m_Expect);
		EXPECT_FLOAT_EQ(pCD->m_MoveLook.k[2], 0.3f);
	}
}

// The same command script on two fresh characters at the same place: the same
// positions, bit for bit.
TEST_F(CharControl, TheSameScriptGivesTheSamePositions)
{
	auto RunScript = [&](CWObject_Character* _pChar) {
		std::vector<CVec3Dfp32> lPos;
		for (int Tick = 0; Tick < 12; Tick++)
		{
			CControlFrame& F = Frame();
			F.Clear();
			F.AddMove(CVec3Dfp32(fp32(40 * (Tick % 5)), fp32(-30 * (Tick % 3)), 0.0f), 32 + Tick * 7);
			F.AddStateBits(uint32(Tick), 100);
			_pChar->OnPumpControl();
			lPos.push_back(_pChar->m_Pos.GetRow(3));
		}
		return lPos;
	};
	CWObject_Character* pA = Player();
	CMat4Dfp32 Start;
	Start.Unit();
	Start.SetRow(3, CVec3Dfp32(100.0f, 200.0f, 300.0f));
	m_spServer->Object_SetPosition_2(pA->m_iObject, Start, false);
	const std::vector<CVec3Dfp32> lA = RunScript(pA);
	m_spServer->Object_Destroy(pA->m_iObject);
	CWObject_Character* pB = Player();
	m_spServer->Object_SetPosition_2(pB->m_iObject, Start, false);
	const std::vector<CVec3Dfp32> lB = RunScript(pB);
	ASSERT_EQ(lA.size(), lB.size());
	for (size_t i = 0; i < lA.size(); i++)
		EXPECT_EQ(memcmp(&lA[i], &lB[i], sizeof(CVec3Dfp32)), 0) << i;
	EXPECT_NE(lA.back().k[2], 300.0f); // it did move (it falls)
}

// The cheat commands with cheats on: a summon 96 ahead and 32 up owned by the
// character (not when an object of that name exists; a failure told to the player),
// the teleport only with its three floats, the impulse by target name only with its
// value, and code 55's follower.
TEST_F(CharControl, CheatCommandsWithCheatsOn)
{
	CWObject_Character* pChar = Player();
	Cheats(1);
	CMat4Dfp32 Pos;
	Pos.Unit();
	Pos.SetRow(3, CVec3Dfp32(10.0f, 20.0f, 30.0f));
	m_spServer->Object_SetPosition(pChar->m_iObject, Pos.GetRow(3));
	auto Text = [](int _Kind, const char* _pText, int _Size = -1, uint32 _Value = 0, bool _bValue = false) {
		CCmd Cmd;
		Cmd.m_Cmd = uint8(_Kind);
		int At = 0;
		if (_bValue)
		{
			memcpy(Cmd.m_Data, &_Value, 4);
			At = 4;
		}
		const int n = int(strlen(_pText)) + 1;
		memcpy(Cmd.m_Data + At, _pText, size_t(n));
		Cmd.m_Size = uint8((_Size >= 0) ? _Size : At + n);
		return Cmd;
	};
	auto Count = [&] {
		int n = 0;
		for (auto& sp : m_spServer->m_lspObjects)
			n += sp ? 1 : 0;
		return n;
	};

	// Summon of a template: one new object, owned, ahead and up.
	int n0 = Count();
	Run(pChar, Text(6, "Character"));
	ASSERT_EQ(Count(), n0 + 1);
	CWObject* pNew = m_spServer->Object_Get(int(m_spServer->m_lspObjects.size()) - 1);
	ASSERT_TRUE(pNew);
	EXPECT_EQ(int(pNew->m_iOwner), pChar->m_iObject);
	const CVec3Dfp32 At = pNew->m_Pos.GetRow(3);
	EXPECT_FLOAT_EQ(At.k[0], 10.0f + 96.0f);
	EXPECT_FLOAT_EQ(At.k[1], 20.0f);
	EXPECT_FLOAT_EQ(At.k[2], 30.0f + 32.0f);
	// With an object of that name in the world nothing is summoned.
	m_spServer->Object_SetName(pNew->m_iObject, "Character");
	m_spServer->Object_SetTarget(pNew->m_iObject, "Character");
	n0 = Count();
	Run(pChar, Text(6, "Character"));
	EXPECT_EQ(Count(), n0);
	// A template of nothing: the player is told.
	Server()->m_lConsoleTexts.clear();
	Run(pChar, Text(6, "NoSuchTemplate"));
	EXPECT_EQ(Count(), n0);
	using CText = std::pair<int, std::string>;
	EXPECT_EQ(Server()->m_lConsoleTexts, (std::vector<CText> {{3, "Failed to summon NoSuchTemplate"}}));

	// Teleport: only with twelve bytes.
	CCmd Teleport;
	Teleport.m_Cmd = 9;
	const CVec3Dfp32 p(500.0f, 0.0f, 40.0f);
	memcpy(Teleport.m_Data, &p, 12);
	Teleport.m_Size = 11;
	EXPECT_TRUE(Run(pChar, Teleport).empty());
	EXPECT_FLOAT_EQ(pChar->m_Pos.GetRow(3).k[0], 10.0f);
	Teleport.m_Size = 12;
	const std::vector<std::string> Lines = Run(pChar, Teleport);
	ASSERT_EQ(Lines.size(), 1u);
	EXPECT_EQ(Lines[0].rfind("New position: ", 0), 0u) << Lines[0];
	EXPECT_FLOAT_EQ(pChar->m_Pos.GetRow(3).k[0], 500.0f);

	// Impulse: the value and the target's name, sent by that name; short data is dropped.
	CWObject* pTarget = NewObject();
	m_spServer->Object_SetTarget(pTarget->m_iObject, "Tgt");
	Server()->m_lMessages.clear();
	Run(pChar, Text(21, "Tgt", 3));
	for (const auto& Sent : Server()->m_lMessages)
		EXPECT_NE(Sent.first, 0x110);
	Run(pChar, Text(21, "Tgt", -1, 7, true));
	std::vector<std::pair<int, int>> lImpulses;
	for (const auto& Sent : Server()->m_lMessages)
		if (Sent.first == 0x110)
			lImpulses.push_back(Sent);
	EXPECT_EQ(lImpulses, (std::vector<std::pair<int, int>> {{0x110, pTarget->m_iObject}}));

	// Code 55: a copy of the character's own template that follows it.
	pChar->m_TemplateName = "Character";
	n0 = Count();
	Run(pChar, Code(55));
	ASSERT_EQ(Count(), n0 + 1);
	ASSERT_EQ(pChar->m_liFollowers.Len(), 1);
	CWObject_Character* pFollower = dynamic_cast<CWObject_Character*>(m_spServer->Object_Get(pChar->m_liFollowers[0]));
	ASSERT_TRUE(pFollower);
	EXPECT_EQ(pFollower->m_iController, pChar->m_iObject);
}

// Under AI control a player's commands reach only the game mode: each is offered as a
// client command, none runs on the character, and the frame is still acknowledged.
TEST_F(CharControl, UnderAIControlThePlayersCommandsOnlyReachTheGame)
{
	CWObject_Character* pChar = Player();
	pChar->m_bAIControl = 1;
	auto Offered = [&] {
		int n = 0;
		for (const CWObject_Message& Msg : NCharTest::GameMessages())
			n += (Msg.m_Msg == CWObject_Character::OBJMSG_GAME_CLIENTCOMMAND && Msg.m_DataSize == 36 &&
					 Msg.m_Param1 == pChar->m_iObject)
				? 1 : 0;
		return n;
	};
	// A tick without player commands: what the AI's own frame offers.
	NCharTest::GameMessages().clear();
	EXPECT_TRUE(pChar->OnPumpControl());
	const int nAI = Offered();
	CCmd Turn = Code(70, 100, 100);
	Turn.m_ID = 4;
	CCmd Fov = Code(103, 60);
	Fov.m_ID = 5;
	ASSERT_TRUE(Frame().AddCmd(Turn));
	ASSERT_TRUE(Frame().AddCmd(Fov));
	const fp32 Fov0 = CD(pChar)->m_CameraFOV.Get();
	NCharTest::GameMessages().clear();
	EXPECT_TRUE(pChar->OnPumpControl());
	EXPECT_EQ(CD(pChar)->m_Camera.m_FreeLookInput.k[0], 0.0f);
	EXPECT_EQ(CD(pChar)->m_CameraFOV.Get(), Fov0);
	EXPECT_EQ(Server()->Player_Get(0)->m_LastCmdID, 5);
	EXPECT_EQ(Offered(), nAI + 2);
}

// A skill purchase names its skill: a known name buys a level of it from the RPG
// character, a name of no skill buys nothing.
TEST_F(CharControl, ASkillIsBoughtByItsName)
{
	CWObject_Character* pChar = Player();
	pChar->m_spRPGObject = CRPG_Object::CreateObject("Char", m_spServer);
	ASSERT_TRUE(dynamic_cast<CRPG_Object_Char*>(pChar->m_spRPGObject.Get()));
	auto Buy = [&](const char* _pName) {
		CCmd Cmd;
		Cmd.m_Cmd = 8;
		const size_t n = strlen(_pName) + 1;
		memcpy(Cmd.m_Data, _pName, n);
		Cmd.m_Size = uint8(n);
		return Run(pChar, Cmd);
	};
	EXPECT_TRUE(Buy("SKILL_BOGUS").empty());
	EXPECT_EQ(Buy("SKILL_HEALTH"), std::vector<std::string> {"Bougth skill: SKILL_HEALTH New level: 1"});
}

// A teleport to a place the body does not fit is refused and named on the console.
TEST_F(CharControl, TeleportIntoABlockedPlaceIsRefused)
{
	CWObject_Character* pChar = Player();
	Cheats(1);
	m_spServer->Object_SetPosition(pChar->m_iObject, CVec3Dfp32(10.0f, 20.0f, 30.0f));
	Server()->m_iBlocker = NewObject()->m_iObject;
	CCmd Teleport;
	Teleport.m_Cmd = 9;
	const CVec3Dfp32 p(500.0f, 0.0f, 40.0f);
	memcpy(Teleport.m_Data, &p, 12);
	Teleport.m_Size = 12;
	const std::vector<std::string> Lines = Run(pChar, Teleport);
	ASSERT_EQ(Lines.size(), 1u);
	EXPECT_EQ(Lines[0], std::string("Invalid position: ") + p.GetString().Str());
	EXPECT_FLOAT_EQ(pChar->m_Pos.GetRow(3).k[0], 10.0f);
}

// In noclip the tick's look commands turn the body: the rotation follows the new look,
// unless the no-body-turn flag holds it.
TEST_F(CharControl, NoclipLookTurnsTheBody)
{
	for (bool bNoTurn : {false, true})
	{
		CWObject_Character* pChar = Player();
		pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_NOCLIP;
		if (bNoTurn)
			pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_NOBODYTURN;
		CCmd Look;
		Look.Create_Look(CVec3Dfp32(0.0f, 6554.0f, 13107.0f), 0); // x 2^-16: 0.1, 0.2
		Frame().m_MsgSize = 0;
		ASSERT_TRUE(Frame().AddCmd(Look));
		EXPECT_TRUE(pChar->OnPumpControl());
		const CVec3Dfp32 a = CWObject_Character::Char_GetAnglesFromMatrix(pChar->m_Pos);
		EXPECT_NEAR(a.k[1], bNoTurn ? 0.0f : 0.1f, 1e-3f) << bNoTurn;
		EXPECT_NEAR(std::remainder(a.k[2] - (bNoTurn ? 0.0f : 0.2f), 1.0f), 0.0f, 1e-3f) << bNoTurn; // heading in turns
		m_spServer->Object_Destroy(pChar->m_iObject);
	}
}

// Under AI control a player's code 62 still skips the cutscene the character plays.
TEST_F(CharControl, UnderAIControlTheSkipCodeStillSkipsTheCutscene)
{
	CWObject_Character* pChar = Player();
	NCharTest::GameAnswers().m_GameState = CWObject_Character::GAMESTATE_ON;
	ASSERT_TRUE(pChar->Char_BeginCutscene(7, true));
	pChar->m_bAIControl = 1;
	ASSERT_EQ(pChar->m_PendingCutsceneSkip, -1);
	CCmd Skip = Code(62);
	Skip.m_ID = 3;
	ASSERT_TRUE(Frame().AddCmd(Skip));
	EXPECT_TRUE(pChar->OnPumpControl());
	EXPECT_NE(pChar->m_PendingCutsceneSkip, -1);
}

// A command's time byte past a whole tick counts as the whole tick: the body never
// moves for more than one tick in a tick, however late a peer stamps its commands.
TEST_F(CharControl, ATimeBytePastTheTickCountsAsTheWholeTick)
{
	CWObject_Character* pChar = Player();
	CWO_Character_ClientData* pCD = CD(pChar);
	CCmd a, b;
	a.Create_Move(CVec3Dfp32(128.0f, 0.0f, 0.0f), 200);
	a.m_ID = 1;
	b.Create_Move(CVec3Dfp32(256.0f, 0.0f, 0.0f), 255);
	b.m_ID = 2;
	ASSERT_TRUE(Frame().AddCmd(a));
	ASSERT_TRUE(Frame().AddCmd(b));
	const int n0 = m_spServer->m_nMovePhysical;
	const CFixedTime t0 = pCD->m_GameTime;
	EXPECT_TRUE(pChar->OnPumpControl());
	EXPECT_EQ(m_spServer->m_nMovePhysical - n0, 1);
	EXPECT_NEAR((pCD->m_GameTime - t0).GetTime(), 0.05, 1e-6);
	EXPECT_NEAR(pCD->m_ControlMove.k[0], 1.0f, 1e-2f);
	// One 128th past the tick is past it too.
	Frame().m_MsgSize = 0;
	a.Create_Move(CVec3Dfp32(64.0f, 0.0f, 0.0f), 129);
	ASSERT_TRUE(Frame().AddCmd(a));
	const CFixedTime t1 = pCD->m_GameTime;
	EXPECT_TRUE(pChar->OnPumpControl());
	EXPECT_NEAR((pCD->m_GameTime - t1).GetTime(), 0.05, 1e-6);
}

// Commands that leave the body's motion alone cut nothing: a tick of press bits moves
// the body exactly as a tick without commands, and such a tick clears the press bits.
TEST_F(CharControl, ATickOfPressBitsMovesAsAnEmptyTick)
{
	auto Fall = [&](bool _bPress) {
		CWObject_Character* pChar = Player();
		CMat4Dfp32 Start;
		Start.Unit();
		Start.SetRow(3, CVec3Dfp32(100.0f, 200.0f, 300.0f));
		m_spServer->Object_SetPosition_2(pChar->m_iObject, Start, false);
		Frame().m_MsgSize = 0;
		if (_bPress)
			Frame().AddStateBits(0, 40);
		CD(pChar)->m_PressBits = _bPress ? 0u : 0x4u;
		EXPECT_TRUE(pChar->OnPumpControl());
		const CVec3Dfp32 Pos = pChar->m_Pos.GetRow(3);
		EXPECT_EQ(CD(pChar)->m_PressBits, 0u);
		m_spServer->Object_Destroy(pChar->m_iObject);
		return Pos;
	};
	const CVec3Dfp32 Pressed = Fall(true), Empty = Fall(false);
	EXPECT_NE(Empty.k[2], 300.0f); // it falls
	EXPECT_EQ(memcmp(&Pressed, &Empty, sizeof(CVec3Dfp32)), 0);
}

// The look starts each tick from the body's own orientation: in noclip a heading turn of
// 0.1 on a body turned a quarter and pitched 0.05 ends at 0.35 with the pitch kept.
TEST_F(CharControl, TheLookStartsFromTheBodysOrientation)
{
	CWObject_Character* pChar = Player();
	pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_NOCLIP;
	CMat4Dfp32 Rot;
	Rot.Unit();
	CVec3Dfp32(0.0f, 0.05f, 0.25f).CreateMatrixFromAngles(0, Rot);
	m_spServer->Object_SetRotation(pChar->m_iObject, Rot);
	CD(pChar)->m_FPLook = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	CCmd Look;
	Look.Create_Look(CVec3Dfp32(0.0f, 0.0f, 6554.0f), 0); // x 2^-16: 0.1
	Frame().m_MsgSize = 0;
	ASSERT_TRUE(Frame().AddCmd(Look));
	EXPECT_TRUE(pChar->OnPumpControl());
	const CVec3Dfp32 a = CWObject_Character::Char_GetAnglesFromMatrix(pChar->m_Pos);
	EXPECT_NEAR(a.k[1], 0.05f, 1e-3f);
	EXPECT_NEAR(std::remainder(a.k[2] - 0.35f, 1.0f), 0.0f, 1e-3f);
}

// Press and move commands are taken only at their own size; a move of the other view
// mode is ignored; while another object steals the input, the press bits go to it as
// message 0x107 and the move is held at zero.
TEST_F(CharControl, PressAndMoveCommandsTakeOnlyTheirSize)
{
	CWObject_Character* pChar = Player();
	CWO_Character_ClientData* pCD = CD(pChar);
	auto Raw = [](int _Kind, int _Size, const std::vector<uint8>& _lData) {
		CCmd Cmd;
		Cmd.m_Cmd = uint8(_Kind);
		Cmd.m_Size = uint8(_Size);
		memcpy(Cmd.m_Data, _lData.data(), _lData.size());
		return Cmd;
	};
	// Move components: 0x0180 = 1.5, 0xFF00 = -1.0, 0x0040 = 0.25 (x 2^-8).
	const std::vector<uint8> lMove = {0x80, 0x01, 0x00, 0xFF, 0x40, 0x00};
	const std::vector<uint8> lBits = {0x78, 0x56, 0x34, 0x12};
	const CVec3Dfp32 Zero(0.0f, 0.0f, 0.0f), Old(0.5f, 0.5f, 0.5f);
	struct
	{
		const char* m_pName;
		CCmd m_Cmd;
		bool m_bStealer;
		uint32 m_Press;
		CVec3Dfp32 m_ControlMove, m_MoveVector;
	} lCases[] = {
		{"press bits", Raw(1, 4, lBits), false, 0x12345678u, Old, Old},
		{"press bits of three bytes", Raw(1, 3, lBits), false, 7u, Old, Old},
		{"move outside first person", Raw(4, 6, lMove), false, 7u, CVec3Dfp32(1.5f, -1.0f, 0.25f), Old},
		{"move of another size", Raw(4, 4, lMove), false, 7u, Old, Zero},
		{"first-person move outside it", Raw(3, 6, lMove), false, 7u, Old, Old},
		{"stolen press bits", Raw(1, 4, lBits), true, 7u, Old, Old},
		{"stolen move", Raw(4, 6, lMove), true, 7u, Zero, Zero},
	};
	for (const auto& Case : lCases)
	{
		pCD->m_PressBits = 7u;
		pCD->m_ControlMove = Old;
		pCD->m_MoveVector = Old;
		pCD->m_iInputStealer = int16(Case.m_bStealer ? m_iGame : 0);
		NCharTest::GameMessages().clear();
		Run(pChar, Case.m_Cmd);
		EXPECT_EQ(pCD->m_PressBits, Case.m_Press) << Case.m_pName;
		EXPECT_EQ(pCD->m_ControlMove, Case.m_ControlMove) << Case.m_pName;
		EXPECT_EQ(pCD->m_MoveVector, Case.m_MoveVector) << Case.m_pName;
		int nStolen = 0;
		for (const CWObject_Message& Msg : NCharTest::GameMessages())
			if (Msg.m_Msg == 0x107)
			{
				EXPECT_EQ(uint32(Msg.m_Param0), 0x12345678u) << Case.m_pName;
				EXPECT_EQ(int(Msg.m_iSender), pChar->m_iObject) << Case.m_pName;
				nStolen++;
			}
		EXPECT_EQ(nStolen, (Case.m_bStealer && Case.m_Cmd.m_Cmd == 1) ? 1 : 0) << Case.m_pName;
	}
}

// The impulse reaches its target with the value as parameter 0, the character as sender
// and the target's name as data; a summon that works tells nobody; and the cheat gate
// answers the host's own client (client 0) as it answers any other.
TEST_F(CharControl, ImpulseDataSummonQuietAndTheHostsClient)
{
	CWObject_Character* pChar = Player();
	Cheats(1);
	CCmd Impulse;
	Impulse.m_Cmd = 21;
	const uint32 Value = 0x01020304u;
	memcpy(Impulse.m_Data, &Value, 4);
	memcpy(Impulse.m_Data + 4, "__GAMECONTROL__", 16);
	Impulse.m_Size = 20;
	NCharTest::GameMessages().clear();
	Run(pChar, Impulse);
	int nImpulses = 0;
	for (const CWObject_Message& Msg : NCharTest::GameMessages())
		if (Msg.m_Msg == 0x110)
		{
			nImpulses++;
			EXPECT_EQ(uint32(Msg.m_Param0), Value);
			EXPECT_EQ(int(Msg.m_iSender), pChar->m_iObject);
			EXPECT_TRUE(Msg.m_pData);
			EXPECT_EQ(Msg.m_DataSize, 16);
		}
	EXPECT_EQ(nImpulses, 1);

	CCmd Summon;
	Summon.m_Cmd = 6;
	memcpy(Summon.m_Data, "Character", 10);
	Summon.m_Size = 10;
	Server()->m_lConsoleTexts.clear();
	Run(pChar, Summon);
	EXPECT_TRUE(Server()->m_lConsoleTexts.empty());

	Cheats(0);
	Server()->m_liClients[0] = 0;
	Run(pChar, Summon);
	Run(pChar, Impulse);
	using CText = std::pair<int, std::string>;
	EXPECT_EQ(Server()->m_lConsoleTexts,
		(std::vector<CText> {{0, "Summon is cheat protected."}, {0, "DebugImpulse is cheat protected."}}));
}
