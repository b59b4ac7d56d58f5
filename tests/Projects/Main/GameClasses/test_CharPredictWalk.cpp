// A long scripted walk of the local player's character, predicted on a world client
// and simulated on the server: the client queues its stick commands, sends them with
// two ticks of delay, the server slices its copy of the queue tick by tick and runs
// the character, and each tick's delta update goes through the character's own writer
// and reader to the client's head. At every acknowledged command the copy the client
// had predicted for it stands where the server's character stands.
#include "CharTestSupport.h"

#include "Client/WClientClass.h"
#include "Client/WClient_Player.h"
#include "WControlFrame.h"
#include "WObj_Player.h"
#include "WorldDoubles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <vector>

namespace
{
typedef CWObject_Character C;

// A world client on the engine's physics with the same flat ground as the server's
// stand-in: a move straight down (the ground probe) meets a floor of normal +z.
class CGroundClient : public NWorldTest::TTestPhysWorld<CWorld_ClientCore>
{
public:
	CCollisionInfo m_GroundInfo;
	bool Phys_IntersectWorld_NoPCS(int _iSel, const CWO_PhysicsState& _State, const CMat4Dfp32& _Pos0,
		const CMat4Dfp32& _Pos1, int _iObj, CCollisionInfo* _pInfo) override
	{
		const CVec3Dfp32 d = _Pos1.GetRow(3) - _Pos0.GetRow(3);
		if (d.k[0] == 0.0f && d.k[1] == 0.0f && d.k[2] < 0.0f)
		{
			if (_pInfo)
				*_pInfo = m_GroundInfo;
			return true;
		}
		return TTestPhysWorld::Phys_IntersectWorld_NoPCS(_iSel, _State, _Pos0, _Pos1, _iObj, _pInfo);
	}
};

CCollisionInfo Floor()
{
	CCollisionInfo Info;
	Info.Clear();
	Info.m_bIsValid = 1;
	Info.m_Plane.n = CVec3Dfp32(0.0f, 0.0f, 1.0f);
	return Info;
}

class CharPredictWalk : public NCharTest::CharWorld
{
public:
	TPtr<CGroundClient> m_spClient;
	TPtr<CWObject_Client> m_spHead;
	CWObject_Character* m_pChar = nullptr;
	// What the server knows the client holds: its mirror's copy, which reads every
	// update as a light client does.
	TPtr<CWorld_ClientCore> m_spMirror;
	TPtr<CWObject_Client> m_spRecord;
	void SetUp() override
	{
		NCharTest::CharWorld::SetUp();
		// The server's character: player 0 on client 1, walking on the flat ground.
		Server()->AddPlayer(0, 1);
		m_pChar = NewChar();
		ASSERT_NE(m_pChar, nullptr);
		C::GetClientData(m_pChar)->m_iPlayer = int16(0);
		C::GetClientData(m_pChar)->m_PlayerFlags |= CWObject_Player::PLAYERFLAGS_SERVER;
		Server()->m_bGround = true;
		Server()->m_bGroundHit = true;
		Server()->m_GroundInfo = Floor();
		// Spawned as a level spawns it: placed, and its updates carry its velocity.
		m_pChar->Char_Spawn(C::CHAR_PHYS_NORMAL);
		ASSERT_EQ(Server()->Object_Get(m_pChar->m_iObject), m_pChar);
		ASSERT_TRUE(m_pChar->m_ClientFlags & CWO_CLIENTFLAGS_SENDVELOCITY);
		m_pChar->SetControlMode(C::CONTROLMODE_WALK);
		m_pChar->m_PhysVelocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);

		m_spMirror = new CWorld_ClientCore;
		m_spMirror->Create(CWorld_Client::MODE_LIGHT, m_spReg, nullptr, m_spMapData, nullptr, 0);
		m_spRecord = new CWObject_Client;
		m_spRecord->m_iObject = m_pChar->m_iObject;

		// The client and its head, made from the server's first update.
		const int iClass = m_spMapData->GetResourceIndex_Class("Character");
		ASSERT_GT(iClass, 0);
		m_spClient = new CGroundClient;
		m_spClient->m_GroundInfo = Floor();
		m_spClient->Create(0x01, m_spReg, nullptr, m_spMapData, nullptr, 0);
		m_spClient->World_InitClientExecuteObjects();
		m_spClient->World_Init(64, 0, CStr());
		m_spClient->m_spUserReg = new CRegistry_Dynamic;
		m_spClient->m_spUserReg->SetKeyi("SHOWMISS", 1);
		ASSERT_LT(m_pChar->m_iObject, 64);
		m_spHead = new CWObject_Client;
		m_spHead->m_iObject = m_pChar->m_iObject;
		m_spHead->m_iClass = int16(iClass);
		m_spHead->m_pRTC = m_spMapData->GetResource_Class(iClass);
		m_spClient->m_lspObjects[size_t(m_pChar->m_iObject)] = m_spHead;
		m_spClient->m_iPlayerObj = m_pChar->m_iObject;
		C::InitClientObjects(m_spHead, m_spClient);
		SendUpdate();
	}
	void TearDown() override
	{
		m_spHead = nullptr;
		m_spClient = nullptr;
		m_spRecord = nullptr;
		m_spMirror = nullptr;
		NCharTest::CharWorld::TearDown();
	}
	// The server's delta update for the client, read by the head.
	void SendUpdate()
	{
		const uint32 lEntry[2] = {0x20, 0xFFFFu << 16};
		std::vector<uint8> l(4096);
		const int n = m_pChar->OnCreateClientUpdate(1, lEntry, m_spRecord, l.data(), int(l.size()), 0);
		ASSERT_GT(n, 0);
		ASSERT_EQ(C::OnClientUpdate(m_spRecord, m_spMirror, l.data(), n), n);
		ASSERT_EQ(C::OnClientUpdate(m_spHead, m_spClient, l.data(), n), n);
	}
	CCmdQueue& ClientQueue() { return *m_spClient->m_spPlayer->m_spCmdQueue; }
};

// The walk's stick at tick _t: eight headings in turn, full and half deflection, and a
// stop now and then; two commands a tick whose lengths wobble around 50 ms.
struct CWalkScript
{
	static CVec3Dfp32 Stick(int _t)
	{
		const int Leg = _t / 37;
		if (Leg % 9 == 8)
			return CVec3Dfp32(0.0f, 0.0f, 0.0f);
		const fp32 a = fp32(Leg % 8) * 0.25f * 3.14159265f;
		const fp32 r = (Leg % 3 == 1) ? 0.5f : 1.0f;
		return CVec3Dfp32(r * std::cos(a), r * std::sin(a), 0.0f);
	}
	static int Millis(int _t, int _i) { return (_i == 0) ? 20 + (_t % 5) : 30 - (_t % 5); }
};
} // namespace

TEST_F(CharPredictWalk, TwoThousandTicksWithoutAMiss)
{
	const int nTicks = 2000, Delay = 2;
	std::deque<CControlFrame> lInFlight;
	CCmdQueue ServerQueue(ClientQueue().GetLen());
	int nCompared = 0, nAcked = 0;
	fp32 MaxOff = 0.0f;
	fp32 Walked = 0.0f;

	for (int t = 0; t < nTicks; t++)
	{
		// The client: this tick's commands, queued and predicted ahead.
		for (int i = 0; i < 2; i++)
		{
			CCmd Cmd;
			const CVec3Dfp32 s = CWalkScript::Stick(t);
			Cmd.Create_Move(CVec3Dfp32(s.k[0] * 256.0f, s.k[1] * 256.0f, 0.0f), CWalkScript::Millis(t, i));
			ASSERT_TRUE(ClientQueue().AddCmd(Cmd)) << t;
		}
		C::OnClientPredict(m_spHead, m_spClient, 0, 0, 0);
		CControlFrame Send;
		ClientQueue().GetSendFrame(Send);
		lInFlight.push_back(Send);

		// The server: what arrived, one tick's slice of it, the character's refresh.
		if (int(lInFlight.size()) <= Delay)
			continue;
		ASSERT_TRUE(ServerQueue.AddFrame(lInFlight.front()));
		lInFlight.pop_front();
		if (t < 2 * Delay + 2)
			continue; // the server keeps a little of the input in hand
		CPlayer* pPlayer = Server()->Player_Get(0);
		pPlayer->m_ControlFrame.Clear();
		pPlayer->m_LastCmdID = CWC_Player::LASTCMD_NONE;
		ServerQueue.GetTimedFrame(pPlayer->m_ControlFrame, 0.05f);
		const int Carry = int(std::lround(std::min(ServerQueue.m_GetTimeLeft * 1000.0f, 50.0f)));
		ServerQueue.m_GetTimeLeft = fp32(Carry) * 0.001f;
		Server()->m_GameTick++;
		m_pChar->m_LastPos = m_pChar->m_Pos;
		const CVec3Dfp32 Before = m_pChar->m_Pos.GetRow(3);
		m_pChar->OnRefresh();
		Walked += (m_pChar->m_Pos.GetRow(3) - Before).Length();
		const int ID = pPlayer->m_LastCmdID;
		if (ID == CWC_Player::LASTCMD_NONE)
			continue;
		nAcked++;

		// What the client had predicted for that command, against the server.
		for (CWObject_Client* p = m_spHead->m_spNext.Get(); p; p = p->m_spNext.Get())
		{
			CWO_Character_ClientData* pCD = C::GetClientData(p);
			if (pCD && pCD->m_PredictFrame == ID && (pCD->m_PredictFlags & 3) == 3)
			{
				const fp32 Off = (p->m_Pos.GetRow(3) - m_pChar->m_Pos.GetRow(3)).Length();
				MaxOff = std::max(MaxOff, Off);
				EXPECT_LE(Off, 0.001f) << "tick " << t << " command " << ID;
				nCompared++;
				break;
			}
		}

		// The client's side of the frame, in the order the world client takes it.
		C::OnClientPredict(m_spHead, m_spClient, 1, ID, 0);
		ClientQueue().AckCmd(ID, Carry);
		m_spClient->m_GameTick = Server()->m_GameTick; // the frame brings the server's tick
		SendUpdate();
		C::OnClientPredict(m_spHead, m_spClient, 2, ID, 0);
		ASSERT_FALSE(HasFatalFailure());
	}
	// Almost every acknowledgement had its prediction (the first few come before the
	// client had a complete predicted frame), the character really walked, and the
	// client's own check found no miss.
	EXPECT_GT(nAcked, nTicks - 10);
	EXPECT_GE(nCompared, nAcked - 5);
	EXPECT_GT(Walked, 5000.0f);
	EXPECT_EQ(ConsoleCount("Prediction miss by "), 0);
	EXPECT_EQ(ConsoleCount("FRAME NOT FOUND"), 0);
	RecordProperty("MaxOffset", std::to_string(MaxOff));
}

// The server cuts its tick where the client's prediction cuts it: only at a command
// that changes what the body does.
TEST_F(CharPredictWalk, TheServerCutsTheTickOnlyWhereTheMotionChanges)
{
	CWO_Character_ClientData* pCD = C::GetClientData(m_pChar);
	struct
	{
		const char* m_pName;
		int m_FirstX, m_SecondX; // the stick's x in 1/256, at 64 and 96 of the tick
		int m_nMoves;
	} lCases[] = {
		{"the held stick", 256, 256, 1},
		{"a change at 96", 256, 128, 2},
		{"changes at 64 and 96", 128, 256, 3},
	};
	for (const auto& c : lCases)
	{
		pCD->m_ControlMove = pCD->m_MoveVector = CVec3Dfp32(1.0f, 0.0f, 0.0f);
		CControlFrame& F = Server()->Player_Get(0)->m_ControlFrame;
		F.Clear();
		CCmd a, b;
		a.Create_Move(CVec3Dfp32(fp32(c.m_FirstX), 0.0f, 0.0f), 64);
		b.Create_Move(CVec3Dfp32(fp32(c.m_SecondX), 0.0f, 0.0f), 96);
		ASSERT_TRUE(F.AddCmd(a));
		ASSERT_TRUE(F.AddCmd(b));
		const int n0 = m_spServer->m_nMovePhysical;
		EXPECT_TRUE(m_pChar->OnPumpControl());
		EXPECT_EQ(m_spServer->m_nMovePhysical - n0, c.m_nMoves) << c.m_pName;
	}
}
