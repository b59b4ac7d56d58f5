// Client prediction of the player's character: one control frame simulated on a copy
// (where in the frame the character moves), the client's command handling (stolen
// input, look in third person, a command past the frame), and the retire, check and
// predict-ahead modes over a world client whose mover records each step.
#include "CharTestSupport.h"

#include "Client/WClientClass.h"
#include "Client/WClient_Player.h"
#include "WControlFrame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
typedef CWObject_Character C;

// A world client whose mover notes each step and moves the object it resolves by 1
// unit along x per tick, and which notes the messages it is asked to deliver.
class CStepClient : public CWorld_ClientCore
{
public:
	std::vector<fp32> m_lSteps;
	std::vector<std::pair<int, int>> m_lMessages; // (id, receiver)
	bool Object_MovePhysical(int, int _iObj, fp32 _Time, CWO_PhysMoveResult*) override
	{
		m_lSteps.push_back(_Time);
		if (CWObject_CoreData* pObj = Object_GetCD(_iObj))
			pObj->m_Pos.k[3][0] += _Time;
		return true;
	}
	bool Object_SetPosition_2(int _iObj, const CMat4Dfp32& _Pos, bool) override
	{
		if (CWObject_CoreData* pObj = Object_GetCD(_iObj))
			pObj->m_Pos = _Pos;
		return true;
	}
	std::vector<std::string> m_lTexts; // the text data of each message ("" without)
	// The joint matrix the copy answers 0x1062 with, when set.
	bool m_bAnswerJoint = false;
	CMat4Dfp32 m_Joint;
	std::vector<int> m_lParams0; // the first parameter of each message
	mint ClientMessage_SendToObject(const CWObject_Message& _Msg, int _iObj) override
	{
		m_lMessages.emplace_back(_Msg.m_Msg, _iObj);
		m_lParams0.push_back(int(_Msg.m_Param0));
		if (_Msg.m_Msg == 0x1062)
		{
			m_lTexts.push_back("");
			if (!m_bAnswerJoint || _Msg.m_DataSize != int32(sizeof(CMat4Dfp32)) || !_Msg.m_pData)
				return 0;
			*static_cast<CMat4Dfp32*>(_Msg.m_pData) = m_Joint;
			return 1;
		}
		const char* pText = static_cast<const char*>(_Msg.m_pData);
		m_lTexts.push_back((pText && _Msg.m_DataSize > 0) ? std::string(pText, size_t(_Msg.m_DataSize)) : "");
		return 0;
	}
};

CCmd Buttons(uint32 _Bits, int _Time)
{
	CCmd Cmd;
	Cmd.Create_StateBits(_Bits, _Time);
	return Cmd;
}

// A move of the stick (_x, _y): the wire holds 1/256 units.
CCmd Move(fp32 _x, fp32 _y, int _Time)
{
	CCmd Cmd;
	Cmd.Create_Move(CVec3Dfp32(_x * 256.0f, _y * 256.0f, 0.0f), _Time);
	return Cmd;
}

// A look change in turns: the wire holds 1/65536 turns.
CCmd Look(fp32 _Pitch, fp32 _Yaw, int _Time)
{
	CCmd Cmd;
	Cmd.Create_Look(CVec3Dfp32(0.0f, _Pitch * 65536.0f, _Yaw * 65536.0f), _Time);
	return Cmd;
}

class CharPredict : public NCharTest::CharWorld
{
public:
	TPtr<CStepClient> m_spClient;
	TPtr<CWObject_Client> m_spHead;
	CWO_Character_ClientData* m_pCD = nullptr;
	enum
	{
		HEAD = 3,
	};
	void SetUp() override
	{
		NCharTest::CharWorld::SetUp();
		const int iClass = m_spMapData->GetResourceIndex_Class("Character");
		ASSERT_GT(iClass, 0);
		m_spClient = new CStepClient;
		m_spClient->Create(0x01, m_spReg, nullptr, m_spMapData, nullptr, 0);
		m_spClient->World_InitClientExecuteObjects();
		m_spClient->World_Init(16, 0, CStr());
		m_spClient->m_spUserReg = new CRegistry_Dynamic;
		m_spHead = new CWObject_Client;
		m_spHead->m_iObject = HEAD;
		m_spHead->m_iClass = int16(iClass);
		m_spHead->m_pRTC = m_spMapData->GetResource_Class(iClass);
		m_spClient->m_lspObjects[HEAD] = m_spHead;
		m_spClient->m_iPlayerObj = HEAD;
		C::InitClientObjects(m_spHead, m_spClient);
		m_pCD = C::GetClientData(m_spHead.Get());
		m_pCD->m_iPlayer = int16(0);
	}
	void TearDown() override
	{
		m_spHead = nullptr;
		m_spClient = nullptr;
		NCharTest::CharWorld::TearDown();
	}
	static CControlFrame Frame(const std::vector<CCmd>& _lCmds)
	{
		CControlFrame F;
		uint8 ID = 1;
		for (CCmd Cmd : _lCmds)
		{
			Cmd.m_ID = ID++;
			F.AddCmd(Cmd);
		}
		return F;
	}
	CCmdQueue& Queue() { return *m_spClient->m_spPlayer->m_spCmdQueue; }
	int QueuedID(int _i) { return Queue().GetSlot((Queue().GetGetIndex() + _i) % Queue().GetLen()).m_ID; }
	int ChainLength()
	{
		int n = 0;
		for (CWObject_Client* p = m_spHead->m_spNext.Get(); p; p = p->m_spNext.Get())
			n++;
		return n;
	}
	bool Valid(CWObject_Client* _p) { return C::GetClientData(_p)->m_PredictFlags & 1; }
};
} // namespace

TEST_F(CharPredict, TheCharacterMovesUpToEachCommandThatChangesItsMotion)
{
	// The first command changes the buttons, the second repeats them.
	const CControlFrame F = Frame({Buttons(1, 32), Buttons(1, 64)});
	EXPECT_EQ(m_pCD->OnClientPredictControlFrame(m_spClient, m_spHead, F, true), 2);
	EXPECT_EQ(m_spClient->m_lSteps, (std::vector<fp32>{32.0f / 128.0f, 96.0f / 128.0f}));
	EXPECT_EQ(m_pCD->m_PredictFrame, 2);
	EXPECT_TRUE(m_pCD->m_PredictFlags & 2);

	// The newest frame is incomplete: it ends at the last command's time.
	m_pCD->m_PressBits = 0;
	m_spClient->m_lSteps.clear();
	m_pCD->OnClientPredictControlFrame(m_spClient, m_spHead, F, false);
	EXPECT_EQ(m_spClient->m_lSteps, (std::vector<fp32>{32.0f / 128.0f, 32.0f / 128.0f}));
	EXPECT_FALSE(m_pCD->m_PredictFlags & 2);

	// An empty frame; a copy the AI drives is only read.
	m_spClient->m_lSteps.clear();
	EXPECT_EQ(m_pCD->OnClientPredictControlFrame(m_spClient, m_spHead, CControlFrame(), false), -1);
	m_spHead->m_ClientFlags |= C::CLIENTFLAGS_AICONTROL;
	EXPECT_EQ(m_pCD->OnClientPredictControlFrame(m_spClient, m_spHead, F, true), 2);
	EXPECT_TRUE(m_spClient->m_lSteps.empty());
}

TEST_F(CharPredict, WhatChangesTheMotion)
{
	m_pCD->m_PressBits = 5;
	m_pCD->m_MoveVector = CVec3Dfp32(1.0f, 0.0f, 0.0f);
	struct
	{
		CCmd m_Cmd;
		bool m_bAffects;
	} lCases[] = {{Buttons(5, 10), false}, {Buttons(6, 10), true}, {Move(1.0f, 0.0f, 10), false},
		{Move(0.5f, 0.0f, 10), true}, {Look(0.01f, 0.0f, 10), true}};
	for (const auto& c : lCases)
		EXPECT_EQ(C::Phys_ControlAffectsMovement(Frame({c.m_Cmd}), 0, m_spHead, m_pCD), c.m_bAffects)
			<< int(c.m_Cmd.m_Cmd);
	// A look while in the air for 3 ticks does not.
	m_pCD->m_Airborne = 1 | (3 << 1);
	EXPECT_FALSE(C::Phys_ControlAffectsMovement(Frame({Look(0.01f, 0.0f, 10)}), 0, m_spHead, m_pCD));
	// Nor a command that runs past the frame.
	CControlFrame Cut;
	Cut.AddCmdHeader(1, 4, 10);
	EXPECT_FALSE(C::Phys_ControlAffectsMovement(Cut, 0, m_spHead, m_pCD));
	int Pos = 0;
	C::Char_ClientProcessControl(Cut, Pos, m_spHead, m_spClient);
	EXPECT_EQ(Pos, 0);
}

TEST_F(CharPredict, StolenInputAndThirdPersonLook)
{
	m_pCD->m_iInputStealer = int16(9);
	m_pCD->m_ControlMove = CVec3Dfp32(1.0f, 1.0f, 0.0f);
	const CControlFrame F = Frame({Buttons(7, 10), Move(0.5f, 0.5f, 20)});
	int Pos = 0;
	C::Char_ClientProcessControl(F, Pos, m_spHead, m_spClient);
	C::Char_ClientProcessControl(F, Pos, m_spHead, m_spClient);
	EXPECT_EQ(Pos, F.m_MsgSize);
	EXPECT_EQ(m_pCD->m_PressBits, 0u);
	EXPECT_EQ(m_spClient->m_lMessages, (std::vector<std::pair<int, int>>{{C::OBJMSG_STOLENINPUT, 9}}));
	EXPECT_EQ(m_pCD->m_ControlMove, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(m_pCD->m_MoveVector, CVec3Dfp32(0.0f, 0.0f, 0.0f));

	// Third person: a look command turns nothing; in noclip it does.
	const CControlFrame L = Frame({Look(0.0f, 0.125f, 10)});
	Pos = 0;
	C::Char_ClientProcessControl(L, Pos, m_spHead, m_spClient);
	EXPECT_EQ(m_pCD->m_FPLook.k[2], 0.0f);
	m_spHead->m_ClientFlags |= C::CLIENTFLAGS_NOCLIP;
	Pos = 0;
	C::Char_ClientProcessControl(L, Pos, m_spHead, m_spClient);
	EXPECT_EQ(m_pCD->m_FPLook.k[2], 0.125f);
}

TEST_F(CharPredict, CustomActionImpulsesMoveTheCopysToken)
{
	// Code 100: parameter 0 picks action A, anything else action B; the message goes
	// to the character itself with the name and its terminating zero.
	CCmd A, B;
	A.Create_Cmd1(100, 0, 10);
	B.Create_Cmd1(100, -3, 20);
	const CControlFrame F = Frame({A, B});
	int Pos = 0;
	C::Char_ClientProcessControl(F, Pos, m_spHead, m_spClient);
	C::Char_ClientProcessControl(F, Pos, m_spHead, m_spClient);
	const std::pair<int, int> ToSelf{0x1026, HEAD};
	EXPECT_EQ(m_spClient->m_lMessages, (std::vector<std::pair<int, int>>{ToSelf, ToSelf}));
	EXPECT_EQ(m_spClient->m_lTexts, (std::vector<std::string>{std::string("DUMMYSTATES.ACTION_CUSTOMA", 27),
										std::string("DUMMYSTATES.ACTION_CUSTOMB", 27)}));
}

TEST_F(CharPredict, HeadcapImpulseLaunchesTheCopysHeadcapFromJointTen)
{
	// Code 101: the copy asks itself for joint 10's matrix; unanswered, nothing flies.
	CCmd Cmd;
	Cmd.Create_Cmd1(101, 0, 10);
	const CControlFrame F = Frame({Cmd, Cmd});
	int Pos = 0;
	C::Char_ClientProcessControl(F, Pos, m_spHead, m_spClient);
	ASSERT_EQ(m_spClient->m_lMessages, (std::vector<std::pair<int, int>>{{0x1062, HEAD}}));
	EXPECT_EQ(m_spClient->m_lParams0, std::vector<int>{10});
	EXPECT_EQ(m_pCD->m_HeadcapActive.Get(), 0);

	// Answered with rows X = (1, 0, 0), Z = (0, 0, 1) and P = (10, 20, 30): the velocity
	// is 20 (X + 0.7 (Z - X)) = (6, 0, 14) and the cap starts one step behind P.
	m_spClient->m_bAnswerJoint = true;
	m_spClient->m_Joint.Unit();
	m_spClient->m_Joint.k[3][0] = 10.0f;
	m_spClient->m_Joint.k[3][1] = 20.0f;
	m_spClient->m_Joint.k[3][2] = 30.0f;
	C::Char_ClientProcessControl(F, Pos, m_spHead, m_spClient);
	EXPECT_EQ(m_pCD->m_HeadcapActive.Get(), 1);
	const CVec3Dfp32 V = m_pCD->m_HeadcapVelocity.Get(), P = m_pCD->m_HeadcapPosition.Get();
	const fp32 lWant[6] = {6.0f, 0.0f, 14.0f, 4.0f, 20.0f, 16.0f};
	const fp32 lGot[6] = {V[0], V[1], V[2], P[0], P[1], P[2]};
	for (int i = 0; i < 6; i++)
		EXPECT_NEAR(lGot[i], lWant[i], 1e-4f) << i;
}

TEST_F(CharPredict, RetireReplaysOntoTheHead)
{
	Queue().AddCmd(Buttons(3, 20));
	Queue().AddCmd(Buttons(4, 20));
	const int Last = QueuedID(1);
	C::OnClientPredict(m_spHead, m_spClient, 1, Last, 0);
	EXPECT_EQ(m_pCD->m_PredictFrame, Last);
	EXPECT_TRUE(m_pCD->m_PredictFlags & 1);
	EXPECT_EQ(m_pCD->m_PressBits, 4u);
	EXPECT_EQ(m_spHead->m_iActiveClientCopy, 0);
	// The head's core is the server's to set: it did not move.
	EXPECT_EQ(m_spHead->m_Pos.k[3][0], 0.0f);

	// Acknowledged again: the head already shows it.
	const uint32 Bits = m_pCD->m_PressBits;
	C::OnClientPredict(m_spHead, m_spClient, 1, Last, 0);
	EXPECT_EQ(ConsoleCount(std::string("(Char::OnClientPredict) RETIRE: Server char hasn't moved. LastID == ") +
						   std::to_string(Last)),
		1);
	EXPECT_EQ(m_pCD->m_PressBits, Bits);
}

TEST_F(CharPredict, RetireOfACommandNoLongerQueuedOrNeverReached)
{
	Queue().AddCmd(Buttons(3, 20));
	C::OnClientPredict(m_spHead, m_spClient, 0, 0, 0);
	ASSERT_EQ(ChainLength(), 1);
	ASSERT_TRUE(Valid(m_spHead->m_spNext));
	C::OnClientPredict(m_spHead, m_spClient, 1, (QueuedID(0) + 100) & 0xFF, 0);
	EXPECT_FALSE(Valid(m_spHead->m_spNext));

	// A copy the client cannot resolve ends the replay before the command is reached.
	const int ID = QueuedID(0);
	m_spHead->m_iClass = 0;
	C::OnClientPredict(m_spHead, m_spClient, 1, ID, 0);
	EXPECT_EQ(ConsoleCount("\xA7" "cf80WARNING: Could not obtain client copy 1"), 1);
	EXPECT_EQ(ConsoleCount("FRAME NOT FOUND with lastID == " + std::to_string(ID)), 1);
	EXPECT_EQ(m_spHead->m_iActiveClientCopy, 0);
	EXPECT_FALSE(Valid(m_spHead->m_spNext));
}

TEST_F(CharPredict, CheckFindsMissesAboveAThousandth)
{
	Queue().AddCmd(Buttons(3, 20));
	C::OnClientPredict(m_spHead, m_spClient, 0, 0, 0);
	CWObject_Client* pCopy = m_spHead->m_spNext;
	const int ID = C::GetClientData(pCopy)->m_PredictFrame;
	struct
	{
		fp32 m_Off;
		bool m_bShowMiss, m_bValid;
		int m_nPrinted;
	} lCases[] = {{0.0005f, true, true, 0}, {0.002f, false, false, 0}, {0.002f, true, false, 1}};
	int nPrinted = 0;
	for (const auto& c : lCases)
	{
		C::GetClientData(pCopy)->m_PredictFlags |= 1;
		pCopy->m_Pos = m_spHead->m_Pos;
		pCopy->m_Pos.k[3][0] += c.m_Off;
		if (c.m_bShowMiss)
			m_spClient->m_spUserReg->SetKeyi("SHOWMISS", 1);
		else
			m_spClient->m_spUserReg->DeleteKey("SHOWMISS");
		C::OnClientPredict(m_spHead, m_spClient, 2, ID, 0);
		EXPECT_EQ(Valid(pCopy), c.m_bValid) << c.m_Off;
		nPrinted += c.m_nPrinted;
		EXPECT_EQ(ConsoleCount("Prediction miss by "), nPrinted) << c.m_Off;
	}
}

TEST_F(CharPredict, AtMostTwentyFramesAhead)
{
	for (int i = 0; i < 30; i++)
		Queue().AddCmd(Buttons(uint32(i + 1), 40));
	C::OnClientPredict(m_spHead, m_spClient, 0, 0, 0);
	EXPECT_EQ(ChainLength(), CWObject_Player::PREDICT_MAXFRAMES);
	EXPECT_EQ(m_spHead->m_iActiveClientCopy, 0);
	// Each copy is one frame further on than the one before it.
	fp32 x = m_spHead->m_Pos.k[3][0];
	for (CWObject_Client* p = m_spHead->m_spNext.Get(); p; p = p->m_spNext.Get())
	{
		EXPECT_GT(p->m_Pos.k[3][0], x);
		x = p->m_Pos.k[3][0];
		EXPECT_TRUE(Valid(p));
	}
}

// The camera and targeting impulses the client runs itself: the turn input as signed
// squares, the combat-framing flag, the lock switch and the target request to the
// character; a move of the wrong size stops the body.
TEST_F(CharPredict, CameraAndTargetImpulsesOnTheCopy)
{
	auto Run = [&](const CCmd& _Cmd) {
		const CControlFrame F = Frame({_Cmd});
		int Pos = 0;
		C::Char_ClientProcessControl(F, Pos, m_spHead, m_spClient);
		EXPECT_EQ(Pos, F.m_MsgSize);
	};
	auto Impulse = [](int _Code, int _p1 = 0, int _p2 = 0) {
		CCmd Cmd;
		Cmd.Create_Cmd2(_Code, _p1 & 0xFF, _p2 & 0xFF, 10);
		return Cmd;
	};
	CQuorvel_Camera& Cam = m_pCD->m_Camera;
	const fp32 k = 6.200012e-05f;
	Run(Impulse(70, 100, -50));
	EXPECT_FLOAT_EQ(Cam.m_FreeLookInput.k[0], 10000.0f * k);
	EXPECT_FLOAT_EQ(Cam.m_FreeLookInput.k[1], -2500.0f * k);
	EXPECT_EQ(Cam.m_FreeLookInput.k[2], 0.0f);

	const uint8 Flags0 = Cam.m_Flags;
	Run(Impulse(78));
	EXPECT_EQ(Cam.m_Flags, uint8(Flags0 ^ 0x4));
	Run(Impulse(78));
	EXPECT_EQ(Cam.m_Flags, Flags0);

	const int Lock0 = int(m_pCD->m_TargetLock);
	Run(Impulse(80));
	EXPECT_NE(int(m_pCD->m_TargetLock), Lock0);
	Run(Impulse(80));
	EXPECT_EQ(int(m_pCD->m_TargetLock), Lock0);

	m_spClient->m_lMessages.clear();
	Run(Impulse(89));
	EXPECT_EQ(m_spClient->m_lMessages, (std::vector<std::pair<int, int>> {{0x105E, HEAD}}));

	// A third-person move of four bytes is no move: the body stops, the stick stays.
	m_pCD->m_ControlMove = CVec3Dfp32(0.5f, 0.0f, 0.0f);
	m_pCD->m_MoveVector = CVec3Dfp32(0.5f, 0.0f, 0.0f);
	CCmd Short = Move(1.0f, 0.0f, 10);
	Short.m_Size = 4;
	Run(Short);
	EXPECT_EQ(m_pCD->m_MoveVector, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(m_pCD->m_ControlMove, CVec3Dfp32(0.5f, 0.0f, 0.0f));
}

// With "INVERTMOUSE" set a raised pitch lowers the copy's view, as on the server.
TEST_F(CharPredict, InvertedMouseLowersThePitch)
{
	m_System.m_pSystem->m_spEnv->SetKeyi("INVERTMOUSE", 1);
	m_spHead->m_ClientFlags |= C::CLIENTFLAGS_NOCLIP;
	const CControlFrame L = Frame({Look(0.125f, 0.0f, 10)});
	int Pos = 0;
	C::Char_ClientProcessControl(L, Pos, m_spHead, m_spClient);
	EXPECT_EQ(m_pCD->m_FPLook.k[1], -0.125f);
	// Looking down at the limit, a raised pitch is inverted into no change of the
	// movement's look; without the inversion it changes it.
	m_pCD->m_Airborne = 0;
	m_pCD->m_MoveLook = CVec3Dfp32(0.0f, -0.249f, 0.0f);
	const CControlFrame Up = Frame({Look(0.25f, 0.0f, 10)});
	EXPECT_FALSE(C::Phys_ControlAffectsMovement(Up, 0, m_spHead, m_pCD));
	m_System.m_pSystem->m_spEnv->SetKeyi("INVERTMOUSE", 0);
	EXPECT_TRUE(C::Phys_ControlAffectsMovement(Up, 0, m_spHead, m_pCD));
}

// The checked client-data access throws for an object without a player's client data.
TEST_F(CharPredict, TheCheckedClientDataAccessThrowsWithoutOne)
{
	EXPECT_EQ(CWObject_Player::GetCD(m_spHead), m_pCD);
	TPtr<CWObject_Client> spPlain = new CWObject_Client;
	std::string Message;
	EXPECT_EQ(NTestSupport::FunctionOf([&] { CWObject_Player::GetCD(spPlain); }, &Message), "::CWObject_Player::GetCD");
	EXPECT_EQ(Message, "NULL clientdata.");
}

// A predicted frame in noclip turns the copy to its look, unless the no-body-turn flag
// holds it; a pending pitch reset levels the look before the commands run.
TEST_F(CharPredict, ANoclipFrameTurnsTheCopyToItsLook)
{
	for (bool bNoTurn : {false, true})
	{
		m_spHead->m_Pos.Unit();
		m_spHead->m_ClientFlags = C::CLIENTFLAGS_NOCLIP | (bNoTurn ? C::CLIENTFLAGS_NOBODYTURN : 0);
		m_pCD->m_FPLook = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		const CControlFrame F = Frame({Look(0.0f, 0.125f, 10)});
		m_pCD->OnClientPredictControlFrame(m_spClient, m_spHead, F, true);
		EXPECT_NEAR(std::remainder(m_pCD->m_FPLook.k[2] - 0.125f, 1.0f), 0.0f, 1e-5f);
		const CVec3Dfp32 a = C::Char_GetAnglesFromMatrix(m_spHead->m_Pos);
		EXPECT_NEAR(std::remainder(a.k[2] - (bNoTurn ? 0.0f : 0.125f), 1.0f), 0.0f, 1e-4f) << bNoTurn;
	}
	// Pitched 0.1 turn up with the reset pending: the look starts level.
	m_spHead->m_ClientFlags = C::CLIENTFLAGS_NOCLIP | C::CLIENTFLAGS_NOBODYTURN;
	CMat4Dfp32 Pitched;
	Pitched.Unit();
	CVec3Dfp32(0.0f, 0.1f, 0.0f).CreateMatrixFromAngles(0, Pitched);
	m_spHead->m_Pos = Pitched;
	m_pCD->m_ResetPitch = 1;
	m_pCD->OnClientPredictControlFrame(m_spClient, m_spHead, Frame({Buttons(0, 10)}), true);
	EXPECT_EQ(m_pCD->m_FPLook.k[1], 0.0f);
	EXPECT_EQ(int(m_pCD->m_ResetPitch), 0);
}

// A check for a command no copy was predicted to: the copies go unless the id is the
// head's own frame or 255 (none); a copy the client does not predict (AI control or
// NOPREDICT) is not checked at all, whatever it missed by.
TEST_F(CharPredict, ACheckForAnUnknownCommandOrOfACopyNotPredicted)
{
	Queue().AddCmd(Buttons(3, 20));
	C::OnClientPredict(m_spHead, m_spClient, 0, 0, 0);
	CWObject_Client* pCopy = m_spHead->m_spNext;
	ASSERT_TRUE(pCopy);
	const int ID = C::GetClientData(pCopy)->m_PredictFrame;
	m_pCD->m_PredictFrame = (ID + 50) & 0xFF;
	const struct
	{
		int m_iFrame;
		bool m_bValid;
	} lCases[] = {{(ID + 7) & 0xFF, false}, {(ID + 50) & 0xFF, true}, {255, true}, {ID, true}};
	for (const auto& Case : lCases)
	{
		C::GetClientData(pCopy)->m_PredictFlags |= 1;
		pCopy->m_Pos = m_spHead->m_Pos;
		C::OnClientPredict(m_spHead, m_spClient, 2, Case.m_iFrame, 0);
		EXPECT_EQ(Valid(pCopy), Case.m_bValid) << Case.m_iFrame;
	}
	// Off by 10 units, but not predicted: nothing is checked.
	for (int iWay = 0; iWay < 2; iWay++)
	{
		C::GetClientData(pCopy)->m_PredictFlags |= 1;
		pCopy->m_Pos = m_spHead->m_Pos;
		pCopy->m_Pos.k[3][0] += 10.0f;
		if (iWay == 0)
			m_spHead->m_ClientFlags |= C::CLIENTFLAGS_AICONTROL;
		else
		{
			m_spHead->m_ClientFlags &= ~C::CLIENTFLAGS_AICONTROL;
			m_spClient->m_spUserReg->SetKeyi("NOPREDICT", 1);
		}
		EXPECT_FALSE(CWObject_Player::IsPredicted(m_spHead, m_spClient)) << iWay;
		C::OnClientPredict(m_spHead, m_spClient, 2, ID, 0);
		EXPECT_TRUE(Valid(pCopy)) << iWay;
	}
}
