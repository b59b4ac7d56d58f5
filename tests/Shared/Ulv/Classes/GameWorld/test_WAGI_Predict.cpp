// Client synchronisation: a client's queues brought into line with the server's packed
// state (kept and re-timed, missed and inserted, mispredicted and ended), tokens the
// server lacks, the console errors, and a server and a client instance on a loopback
// world that agree after an update.
#include "AGITestSupport.h"
#include "WAGI_Packed.h"
#include "WorldDoubles.h"
#include "XRSkeleton.h"

using namespace NAGITest;

namespace
{
// States: 0 and 1 animated. Actions: 0 start -> 0; 1 -> 1 blend 0.2; 2 -> 0 blend 0.5.
// State 0 fires action 1 while property 1 holds, state 1 action 2 while property 2 does.
class AGISync : public AGITest
{
public:
	CHandGraph m_G;
	CTestInterface m_ServerInterface;
	CWAGI m_Server;
	int16 m_A0 = 0, m_A1 = 1, m_A2 = 2;

	void SetUp() override
	{
		AGITest::SetUp();
		const int16 L = int16(m_G.Layer(0));
		m_G.Action(0);
		m_G.Action(1, XRAG_TOKEN_CURRENT, 0.2f);
		m_G.Action(0, XRAG_TOKEN_CURRENT, 0.5f);
		m_G.State(int16(m_G.Node(1, 0x40, XRAG_BRANCH_FAIL)), 1, L, 1);
		m_G.State(int16(m_G.Node(2, 0x40, XRAG_BRANCH_FAIL)), 2, L, 1);
		Use(m_G.m_spGraph);
		m_ServerInterface.RegisterCallbacks();
		m_Server.m_pInterface = &m_ServerInterface;
		m_Server.SetResourceIndex_AnimGraph(GRAPH_INDEX);
		m_Server.SetResourceIndex_AnimList(LIST_INDEX);
		m_Server.RefreshAllResources(Context(0.0f));
		Resolve();
		ASSERT_TRUE(m_AGI.m_bResourcesValid && m_Server.m_bResourcesValid);
	}
	// Token _ID of _AGI: in state 0 from 9 s, then each (time, action) left into.
	static CWAGI_Token* Play(CWAGI& _AGI, const AGITest& _T, int8 _ID, std::initializer_list<std::pair<fp32, int16>> _lMoves)
	{
		CWAGI_Token* pToken = _AGI.GetTokenFromID_2(_ID, true);
		pToken->OnEnterState(_T.Context(9.0f), 0);
		for (const std::pair<fp32, int16>& Move : _lMoves)
		{
			pToken->OnLeaveState(_T.Context(Move.first), Move.second);
			pToken->OnEnterState(_T.Context(Move.first), Move.second);
		}
		return pToken;
	}
	CWAGI_Packed& Packed()
	{
		static CWAGI_Packed s_P;
		m_Server.CreatePackedState(s_P);
		return s_P;
	}
	// (QT, iEA, flags) of each state instance of a token.
	static std::vector<std::string> Queue(const CWAGI_Token* _pToken)
	{
		std::vector<std::string> l;
		for (int i = 0; i < _pToken->GetNumStateInstances(); i++)
		{
			const CWAGI_StateInstance* pSI = _pToken->GetStateInstance(i);
			l.push_back(std::string(CStr("%.2f %d %d", fp64(pSI->m_QueueTime.GetTime()), int(pSI->m_iEnterAction),
				int(pSI->m_PMFlags)).Str()));
		}
		return l;
	}
};
} // namespace

TEST_F(AGISync, TheSamePredictionIsKeptAndRetimed)
{
	Play(m_Server, *this, 0, {{10.0f, m_A1}});
	CWAGI_Token* pToken = Play(m_AGI, *this, 0, {{10.0f, m_A1}});
	// The client entered it late: the server's enter time wins.
	CWAGI_StateInstance* pSI = pToken->GetStateInstance(1);
	pSI->m_EnterTime = pSI->m_EnterBlendStart = CFixedTime(10.05f);
	m_Server.m_RefreshCount = 44;

	// Without the playing state instance the token is synchronised but not reset.
	CWAGI_Packed& P = Packed();
	P.m_lTokens[0].m_Flags &= uint8(~AGI_TOKENPACKED_PLAYING);
	m_AGI.SyncWithPAGI(Context(10.1f), P);
	EXPECT_EQ(m_AGI.m_RefreshCount, 44);
	EXPECT_EQ(Lines("ERROR:"),
		std::vector<std::string>{"ERROR: CWAGI::SyncWithPAGI() ClientPAGI Token has no playing state instance."});
	EXPECT_EQ(Queue(pToken), (std::vector<std::string>{"9.00 0 4", "10.00 1 4"}));
	ASSERT_EQ(pToken->GetStateInstance(1), pSI);
	EXPECT_EQ(pSI->m_EnterTime, CFixedTime(10.0f));
	EXPECT_EQ(pSI->m_EnterBlendStart, CFixedTime(10.0f));
	EXPECT_EQ(pSI->m_EnterBlendEnd, CFixedTime(10.0f) + CFixedTime(0.2f));
	EXPECT_FLOAT_EQ(pSI->m_EnterBlendInvDuration, 5.0f);
	EXPECT_EQ(pSI->m_iState, 1);
	EXPECT_TRUE(pSI->m_bHasAnimation);
	// The first one's leave: the server's action 1 and its 0.2 s blend from 10 s.
	const CWAGI_StateInstance* pFirst = pToken->GetStateInstance(0);
	EXPECT_EQ(pFirst->m_iLeaveAction, 1);
	EXPECT_EQ(pFirst->m_LeaveBlendEnd, CFixedTime(10.0f) + CFixedTime(0.2f));

	// With it: the flags are reset and the playing identity copied.
	pToken->m_PlayingSIID = CWAGI_SIID();
	m_AGI.SyncWithPAGI(Context(10.1f), Packed());
	EXPECT_EQ(Queue(pToken), (std::vector<std::string>{"9.00 0 0", "10.00 1 0"}));
	EXPECT_TRUE(pToken->m_PlayingSIID == CWAGI_SIID(CFixedTime(10.0f), m_A1));
	EXPECT_EQ(Lines("ERROR:").size(), 1u);
}

TEST_F(AGISync, AStateTheClientMissedReplacesItsLaterPrediction)
{
	Play(m_Server, *this, 0, {{10.0f, m_A1}});
	CWAGI_Token* pToken = Play(m_AGI, *this, 0, {{10.05f, m_A1}});
	CWAGI_Packed& P = Packed();
	P.m_lTokens[0].m_Flags &= uint8(~AGI_TOKENPACKED_PLAYING);
	m_AGI.SyncWithPAGI(Context(10.1f), P);
	EXPECT_EQ(Queue(pToken), (std::vector<std::string>{"9.00 0 4", "10.00 1 1"}));
	const CWAGI_StateInstance* pAdded = pToken->GetStateInstance(1);
	EXPECT_EQ(pAdded->m_EnterTime, CFixedTime(10.0f));
	EXPECT_EQ(pAdded->m_iState, 1);
	EXPECT_EQ(pAdded->m_pToken, pToken);

	// The direct form: an inserted state instance cuts every later one.
	CWAGI_SIP SIP;
	SIP.m_QueueTime = CFixedTime(9.5f);
	SIP.m_iEnterAction = m_A2;
	pToken->PredictionMiss_AddStateInstance(Context(10.1f), SIP);
	EXPECT_EQ(Queue(pToken), (std::vector<std::string>{"9.00 0 4", "9.50 2 1"}));
}

TEST_F(AGISync, APredictionTheServerNeverMadeEndsNowAndIsPruned)
{
	Play(m_Server, *this, 0, {{10.1f, m_A2}});
	CWAGI_Token* pToken = Play(m_AGI, *this, 0, {{10.05f, m_A1}, {10.1f, m_A2}});
	CWAGI_Packed& P = Packed();
	P.m_lTokens[0].m_Flags &= uint8(~AGI_TOKENPACKED_PLAYING);
	m_AGI.SyncWithPAGI(Context(10.12f), P);
	EXPECT_EQ(Queue(pToken), (std::vector<std::string>{"9.00 0 4", "10.05 1 2", "10.10 2 4"}));
	const CWAGI_StateInstance* pMissed = pToken->GetStateInstance(1);
	EXPECT_EQ(pMissed->m_LeaveTime, CFixedTime(10.12f));
	EXPECT_EQ(pMissed->m_LeaveBlendEnd, CFixedTime(10.12f));
	EXPECT_EQ(pMissed->m_LeaveBlendInvDuration, 0.0f);
	// A removed state instance is skipped by the pruning (its leave blend has ended).
	pToken->RefreshPredictionMisses(Context(10.3f));
	EXPECT_EQ(pToken->GetNumStateInstances(), 3);

	m_AGI.SyncWithPAGI(Context(10.12f), Packed());
	EXPECT_EQ(Queue(pToken), (std::vector<std::string>{"9.00 0 0", "10.05 1 0", "10.10 2 0"}));
	// Once the later state's 0.5 s blend covers it, it goes; the first one with it.
	pToken->RefreshPredictionMisses(Context(10.7f));
	EXPECT_EQ(Queue(pToken), (std::vector<std::string>{"10.10 2 0"}));
}

TEST_F(AGISync, ATokenWithoutSIPsAndTokensTheServerLacks)
{
	Play(m_Server, *this, 0, {});
	CWAGI_Token* pToken = Play(m_AGI, *this, 0, {});
	pToken->m_PMFlags = AGI_SIQPMFLAGS_REMOVED;
	pToken->GetStateInstance(0)->m_PMFlags = AGI_SIPMFLAGS_SYNCED;
	CWAGI_Packed& P = Packed();
	P.m_lTokens[0].m_Flags = AGI_TOKENPACKED_EVALTIME | AGI_TOKENPACKED_PLAYING;
	P.m_lTokens[0].m_EvalTime = CFixedTime(9.5f);
	m_AGI.SyncWithPAGI(Context(10.0f), P);
	EXPECT_EQ(Lines("ERROR:"), std::vector<std::string>{"ERROR: CWAGI::SyncWithPAGI() - ClientPAGI Token has no SIPs."});
	EXPECT_EQ(pToken->m_EvalTime, CFixedTime(9.5f));
	EXPECT_EQ(pToken->m_PMFlags, AGI_SIQPMFLAGS_REMOVED);
	EXPECT_EQ(pToken->GetStateInstance(0)->m_PMFlags, AGI_SIPMFLAGS_SYNCED);

	// Token 3 only on the client: flagged removed, its state instances ended now.
	pToken->ResetPMFlags();
	CWAGI_Token* pToken3 = Play(m_AGI, *this, 3, {{10.0f, m_A1}});
	m_AGI.SyncWithPAGI(Context(10.5f), Packed());
	EXPECT_EQ(pToken3->m_PMFlags, AGI_SIQPMFLAGS_REMOVED);
	EXPECT_EQ(Queue(pToken3), (std::vector<std::string>{"9.00 0 2", "10.00 1 2"}));
	EXPECT_EQ(pToken3->GetStateInstance(1)->m_LeaveTime, CFixedTime(10.5f));
	int nLayers = 4;
	CXR_AnimLayer lLayers[4];
	pToken3->GetAnimLayers(Context(10.5f), lLayers, nLayers, false);
	EXPECT_EQ(nLayers, 0);
	// A removed token ignores a leave.
	EXPECT_TRUE(pToken3->OnLeaveState(Context(10.6f), m_A2));
	EXPECT_EQ(pToken3->GetStateInstance(1)->m_iLeaveAction, -1);

	// Named again by the server with a new state instance: the old ones are reset and
	// fall to the pruning once the new one covers them.
	CWAGI_Token* pServer3 = m_Server.GetTokenFromID_2(3, true);
	pServer3->OnEnterState(Context(11.0f), m_A1);
	m_AGI.SyncWithPAGI(Context(11.0f), Packed());
	EXPECT_EQ(pToken3->m_PMFlags, 0);
	EXPECT_EQ(Queue(pToken3), (std::vector<std::string>{"9.00 0 0", "10.00 1 0", "11.00 1 0"}));
	pToken3->RefreshPredictionMisses(Context(11.5f));
	EXPECT_EQ(Queue(pToken3), (std::vector<std::string>{"11.00 1 0"}));
}

TEST_F(AGISync, ResourceErrorsAndTheTokenIdNone)
{
	CWAGI_Packed P;
	P.m_RefreshCount = 12;
	m_AGI.SyncWithPAGI(Context(1.0f), P);
	EXPECT_EQ(m_AGI.m_RefreshCount, 12);
	EXPECT_EQ(m_AGI.m_iAGRes, int(GRAPH_INDEX));
	P.m_Flags = AGI_PACKED_RESOURCES | AGI_PACKED_OVERLAY | AGI_PACKED_TOKENS;
	P.m_OverlayAnim.m_iAnimContainerResource = 4;
	P.GetTokenFromID_2(255, true)->m_Flags = AGI_TOKENPACKED_SIPS;
	m_AGI.SyncWithPAGI(Context(1.0f), P);
	EXPECT_EQ(Lines("ERROR:"), (std::vector<std::string>{"ERROR: CWAGI::SyncWithPAGI() - ClientPAGI has no resource indices.",
								   "ERROR: CWAGI::SyncWithPAGI() - Invalid iAGRes",
								   "ERROR: CWAGI::SyncWithPAGI() - Invalid iALRes"}));
	EXPECT_EQ(m_AGI.m_iAGRes, 0);
	EXPECT_EQ(m_AGI.m_OverlayAnim.m_iAnimContainerResource, 4);
	EXPECT_EQ(m_AGI.GetNumTokens(), 0); // id 255 names no token
}

TEST_F(AGISync, ABadUpdateChangesNeitherThePackedStateNorTheInstance)
{
	Play(m_Server, *this, 0, {{10.0f, m_A1}});
	CWAGI_Packed R;
	std::vector<uint8> l(4096);
	const int n = m_Server.OnCreateClientUpdate(l.data(), int(l.size()), &R);
	ASSERT_GT(n, 0);
	Play(m_AGI, *this, 0, {{10.05f, m_A1}});
	const std::string Before = m_AGI.Log().Str();
	for (int Cut = 0; Cut < n; Cut++)
	{
		EXPECT_THROW(CWAGI::OnClientUpdate(Context(10.1f), l.data(), Cut, &R, &m_AGI), CCException) << Cut;
		EXPECT_EQ(R.m_Flags, 0);
		EXPECT_EQ(R.m_lTokens.Len(), 0);
		EXPECT_EQ(std::string(m_AGI.Log().Str()), Before);
	}
	EXPECT_EQ(CWAGI::OnClientUpdate(Context(10.1f), l.data(), n, &R, &m_AGI), n);
	EXPECT_EQ(R.m_lTokens.Len(), 1);
	EXPECT_EQ(Queue(m_AGI.GetToken(0)), (std::vector<std::string>{"9.00 0 0", "10.00 1 0"}));
	EXPECT_EQ(CWAGI::OnClientUpdate(Context(10.1f), nullptr, n, &R, &m_AGI), 0);
	EXPECT_EQ(CWAGI::OnClientUpdate(Context(10.1f), l.data(), n, nullptr, &m_AGI), 0);
}

// The server fires action 1 at 10.00 s; the client predicts it one tick late. After the
// next update both play the same state instances, and go on doing so.
TEST_F(AGISync, ServerAndClientOnALoopbackWorldAgreeAfterAnUpdate)
{
	TPtr<NWorldTest::CTestWorldServer> spServerWorld = new NWorldTest::CTestWorldServer;
	TPtr<NWorldTest::CTestWorldClient> spClientWorld = new NWorldTest::CTestWorldClient(4);
	auto Ctx = [&](CWorld_PhysState* _pWorld, fp32 _t) {
		CWAGI_Context C(nullptr, _pWorld, CFixedTime(_t), 0.05f);
		C.m_pMapData = m_spMapData;
		return C;
	};
	// Tick starts are sums of float spans: the conditions hold from just before them.
	fp32 ServerFrom = 9.99f, ClientFrom = 10.04f;
	m_ServerInterface.m_lfnCondition[1] = [&](const CWAGI_Context& C, const CXRAG_ICallbackParams*, uint8, fp32, fp32& f) {
		f = 0.0f;
		return C.m_GameTime >= CFixedTime(ServerFrom);
	};
	m_Interface.m_lfnCondition[1] = [&](const CWAGI_Context& C, const CXRAG_ICallbackParams*, uint8, fp32, fp32& f) {
		f = 0.0f;
		return C.m_GameTime >= CFixedTime(ClientFrom);
	};
	m_ServerInterface.SetCondition(2, false);
	m_Interface.SetCondition(2, false);
	m_ServerInterface.RegisterCallbacks();
	m_Interface.RegisterCallbacks();

	CWAGI_Packed ServerView, ClientView; // the server's copy of what the client holds, the client's own
	std::vector<uint8> Wire(1024);
	auto Tick = [&](fp32 _t, bool _bSend) {
		m_Server.Refresh(Ctx(spServerWorld, _t));
		m_AGI.Refresh(Ctx(spClientWorld, _t));
		if (!_bSend)
			return;
		const int n = m_Server.OnCreateClientUpdate(Wire.data(), int(Wire.size()), &ServerView);
		CWAGI::OnClientUpdate(Ctx(spServerWorld, _t), Wire.data(), n, &ServerView, nullptr);
		CWAGI::OnClientUpdate(Ctx(spClientWorld, _t + 0.05f), Wire.data(), n, &ClientView, &m_AGI);
	};
	auto Played = [](const CWAGI& _AGI) {
		std::vector<std::string> l;
		for (int t = 0; t < _AGI.GetNumTokens(); t++)
		{
			const CWAGI_Token* pToken = _AGI.GetToken(t);
			l.push_back(std::string(CStr("token %d playing %.2f %d", int(pToken->m_TokenID),
				fp64(pToken->m_PlayingSIID.m_QueueTime.GetTime()), int(pToken->m_PlayingSIID.m_iEnterAction)).Str()));
			for (int i = 0; i < pToken->GetNumStateInstances(); i++)
			{
				const CWAGI_StateInstance* pSI = pToken->GetStateInstance(i);
				l.push_back(std::string(CStr("QT %.2f iEA %d ET %.2f iLA %d LT %.2f state %d", fp64(pSI->m_QueueTime.GetTime()),
					int(pSI->m_iEnterAction), fp64(pSI->m_EnterTime.GetTime()), int(pSI->m_iLeaveAction),
					fp64(pSI->m_LeaveTime.GetTime()), int(pSI->m_iState)).Str()));
			}
		}
		return l;
	};

	Tick(9.9f, true);
	Tick(9.95f, true);
	EXPECT_EQ(Played(m_AGI), Played(m_Server));
	Tick(10.0f, false); // the server moves, the client does not
	EXPECT_NE(Played(m_AGI), Played(m_Server));
	Tick(10.05f, true); // the client moves a tick late; then the update arrives
	EXPECT_EQ(Played(m_AGI), Played(m_Server));
	EXPECT_TRUE(m_AGI.GetToken(0)->m_PlayingSIID == m_Server.GetToken(0)->m_PlayingSIID);
	EXPECT_NEAR(m_Server.GetToken(0)->m_PlayingSIID.m_QueueTime.GetTime(), 10.0f, 1e-4f);
	EXPECT_EQ(m_Server.GetToken(0)->m_PlayingSIID.m_iEnterAction, m_A1);
	for (fp32 t : {10.1f, 10.15f, 10.2f})
	{
		Tick(t, true);
		EXPECT_EQ(Played(m_AGI), Played(m_Server)) << t;
	}
	EXPECT_TRUE(Lines("ERROR:").empty());
	EXPECT_TRUE(Lines("WARNING:").empty());
}
