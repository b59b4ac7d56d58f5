// The server tick: the clock, due refreshes, player feeding in both modes, a world
// change asked for during a refresh, the time-sliced tick, posted messages and the
// client marking.
#include "ServerTickSupport.h"

#include "FrozenClock.h"
#include "Raster/MPerfGraph.h"
#include "Raster/MWireContainer.h"
#include "WControlFrame.h"
#include "XRSceneGraph.h"

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace NServerTest;

namespace
{
// A scene graph that hands out one PVS per lock and records where it was asked.
class CRecordingSceneGraph : public CXR_SceneGraphInterface
{
public:
	uint8 m_lPVS[4][4] = {};
	std::vector<CVec3Dfp32> m_lLocked;
	std::vector<const uint8*> m_lReleased;
	void SceneGraph_PVSInitCache(int) override {}
	int SceneGraph_PVSGetLen() override { return 4; }
	bool SceneGraph_PVSGet(int, const CVec3Dfp32&, uint8*) override { return false; }
	const uint8* SceneGraph_PVSLock(int, const CVec3Dfp32& _Pos) override
	{
		m_lLocked.push_back(_Pos);
		return m_lPVS[m_lLocked.size() % 4];
	}
	void SceneGraph_PVSRelease(const uint8* _pPVS) override { m_lReleased.push_back(_pPVS); }
	int SceneGraph_Reserved(int) override { return 0; }
	TPtr<CXR_SceneGraphInstance> SceneGraph_CreateInstance() override { return nullptr; }
};

// A player with a tick probe as its object and a client slot of its own.
struct CFedPlayer
{
	int m_iPlayer;
	int m_iObj;
	int m_iClient;
};

CFedPlayer AddFedPlayer(ServerTick& _F)
{
	CFedPlayer P;
	P.m_iObj = _F.TickProbe();
	P.m_iPlayer = _F.T()->Player_Create();
	_F.T()->Player_SetObject(P.m_iPlayer, P.m_iObj);
	P.m_iClient = _F.T()->AddTickClient(P.m_iPlayer);
	return P;
}

// Queues _Millis of commands of 10 ms (the last one shorter).
void QueueCommands(CCmdQueue& _Queue, int _Millis)
{
	for (int t = _Millis; t > 0; t -= 10)
	{
		CCmd Cmd;
		Cmd.Create_Cmd0(1, t >= 10 ? 10 : t);
		ASSERT_TRUE(_Queue.AddCmd(Cmd));
	}
}
// A performance graph that keeps the two-value samples it is given.
class CSampleGraph : public CPerfGraph
{
public:
	struct CSample
	{
		fp32 m_v0, m_v1;
		uint32 m_c0, m_c1;
	};
	std::vector<CSample> m_lSamples;
	void Plot2(fp32 _v0, fp32 _v1, CPixel32 _c0, CPixel32 _c1) override
	{
		m_lSamples.push_back({_v0, _v1, uint32(_c0), uint32(_c1)});
	}
};

// Throws a CCException from the refresh of object _iObj (after destroying _iDestroy,
// a destruction the tick defers).
std::function<void(CWObject_TickProbe*)> ThrowAt(ServerTick& _F, int _iObj, int _iDestroy)
{
	return [&_F, _iObj, _iDestroy](CWObject_TickProbe* _pObj) {
		if (_pObj->m_iObject != _iObj)
			return;
		_F.T()->Object_Destroy(_iDestroy);
		ThrowError_static("OnRefresh", "Refresh failed.");
	};
}
} // namespace

TEST_F(ServerTick, EmptyWorldTickAdvancesTheClockByTheWidenedTickTime)
{
	NTestSupport::CFrozenClock Clock;
	EXPECT_FALSE(T()->Simulate(nullptr));
	EXPECT_EQ(T()->GetGameTick(), 1);
	EXPECT_EQ(T()->m_GameTime, 0.05000000074505806);
	EXPECT_EQ(T()->m_iSimulateSlice, 0);
	EXPECT_FALSE(T()->Simulate(nullptr));
	EXPECT_EQ(T()->m_GameTime, 2.0 * 0.05000000074505806);
}

TEST_F(ServerTick, AnOverdueObjectIsRefreshedOncePerTick)
{
	NTestSupport::CFrozenClock Clock;
	const int iObj = TickProbe();
	T()->m_GameTick = 100;
	TickAt(iObj)->m_NextRefresh = 0;
	for (int i = 1; i <= 3; i++)
	{
		T()->Simulate(nullptr);
		EXPECT_EQ(CWObject_TickProbe::ms_Refreshes[iObj], i);
		EXPECT_EQ(TickAt(iObj)->m_NextRefresh, i);
	}
	// An object that is not due yet is left alone.
	TickAt(iObj)->m_NextRefresh = T()->GetGameTick() + 5;
	T()->Simulate(nullptr);
	EXPECT_EQ(CWObject_TickProbe::ms_Refreshes[iObj], 3);
}

TEST_F(ServerTick, RefreshKeepsThePositionBeforeItAsLastPosition)
{
	const int iObj = TickProbe();
	CWObject_TickProbe::ms_OnRefresh = [](CWObject_TickProbe* _pObj) { _pObj->m_Pos = At(5, 6, 7); };
	TickAt(iObj)->m_Pos = At(1, 2, 3);
	T()->Simulate(nullptr);
	EXPECT_EQ(TickAt(iObj)->m_LastPos.k[3][0], 1.0f);
	EXPECT_EQ(TickAt(iObj)->m_Pos.k[3][0], 5.0f);
}

TEST_F(ServerTick, AsynchronousFeedingRefreshesOncePerTickTimeUpToFive)
{
	struct
	{
		int m_Millis;
		int m_Refreshes;
	} lCases[] = {{300, 5}, {400, 5}, {120, 2}, {20, 1}};
	for (auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_Millis);
		CWObject_TickProbe::ms_Refreshes.clear();
		T()->m_liClientPlayer.clear();
		T()->m_lClients.clear();
		const CFedPlayer P = AddFedPlayer(*this);
		QueueCommands(*T()->Player_Get(P.m_iPlayer)->m_spCmdQueue, Case.m_Millis);
		T()->Simulate(nullptr);
		// Fed here and then not again in the object phase.
		EXPECT_EQ(CWObject_TickProbe::ms_Refreshes[P.m_iObj], Case.m_Refreshes);
		EXPECT_EQ(TickAt(P.m_iObj)->m_NextRefresh, T()->GetGameTick() + 1);
		EXPECT_EQ(T()->Player_Get(P.m_iPlayer)->m_bControlsFed, 0);
		EXPECT_EQ(T()->Player_Get(P.m_iPlayer)->m_LastCmdID, CWC_Player::LASTCMD_NONE);
	}
}

TEST_F(ServerTick, AsynchronousFeedingOfAnEmptyQueueFeedsNothing)
{
	const CFedPlayer P = AddFedPlayer(*this);
	CPlayer* pPlayer = T()->Player_Get(P.m_iPlayer);
	pPlayer->m_ControlFrame.m_MsgSize = 12;
	pPlayer->m_TimeCarry = 7;
	T()->Simulate(nullptr);
	EXPECT_EQ(pPlayer->m_bControlsFed, 0);
	EXPECT_EQ(pPlayer->m_TimeCarry, 0);
	EXPECT_EQ(pPlayer->m_ControlFrame.m_MsgSize, 0);
	// The object phase refreshes it as any other object.
	EXPECT_EQ(CWObject_TickProbe::ms_Refreshes[P.m_iObj], 1);
}

TEST_F(ServerTick, SynchronousFeedingStepsAroundTheThresholds)
{
	// Queued time -> the step one tick takes (ms), as the thresholds 0.15, 0.09, 0.07
	// give it.
	struct
	{
		int m_Queued;
		int m_Step;
	} lCases[] = {{200, 60}, {151, 60}, {150, 55}, {100, 55}, {90, 51}, {80, 51}, {70, 50}, {69, 49}, {60, 49}};
	CWObject_TickProbe::ms_bSyncFeed = true;
	for (auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_Queued);
		CWObject_TickProbe::ms_Refreshes.clear();
		T()->m_liClientPlayer.clear();
		T()->m_lClients.clear();
		const CFedPlayer P = AddFedPlayer(*this);
		CCmdQueue& Queue = *T()->Player_Get(P.m_iPlayer)->m_spCmdQueue;
		QueueCommands(Queue, Case.m_Queued);
		T()->Simulate(nullptr);
		EXPECT_EQ(std::lround(Queue.GetTotalTime() * 1000.0), Case.m_Queued - Case.m_Step);
		// Refreshed once, in the object phase.
		EXPECT_EQ(CWObject_TickProbe::ms_Refreshes[P.m_iObj], 1);
		EXPECT_EQ(T()->Player_Get(P.m_iPlayer)->m_bControlsFed, 1);
	}
}

TEST_F(ServerTick, SynchronousFeedingOfAnEmptyQueueLowersTheCarriedTimeToMinusOne)
{
	const CFedPlayer P = AddFedPlayer(*this);
	// The client variable asks for synchronous feeding as well as the object's answer.
	T()->m_lClients[0].m_spVars->SetKeyi("SYNC", 1);
	CPlayer* pPlayer = T()->Player_Get(P.m_iPlayer);
	pPlayer->m_spCmdQueue->m_GetTimeLeft = -0.9f;
	const int lExpected[] = {-950, -1000, -1000};
	for (int Expected : lExpected)
	{
		T()->Simulate(nullptr);
		EXPECT_EQ(pPlayer->m_TimeCarry, Expected);
		EXPECT_EQ(pPlayer->m_ControlFrame.m_MsgSize, 1);
		EXPECT_EQ(pPlayer->m_bControlsFed, 1);
	}
}

TEST_F(ServerTick, WorldChangeAskedForDuringARefreshEndsTheTickWithChangemap)
{
	std::filesystem::create_directories(DataPath() + "WORLDS");
	std::ofstream(DataPath() + "WORLDS/Next.XW") << "x";
	const int iFirst = TickProbe();
	const int iSecond = TickProbe();
	T()->AddTickClient(-1);
	CWObject_TickProbe::ms_OnRefresh = [this, iFirst](CWObject_TickProbe* _pObj) {
		if (_pObj->m_iObject == iFirst)
		{
			EXPECT_TRUE(T()->World_ChangeFromGame("Next.XW", 3));
		}
	};
	T()->TakeUpdates(0);
	EXPECT_TRUE(T()->Simulate(nullptr));
	EXPECT_EQ(CWObject_TickProbe::ms_Refreshes[iFirst], 1);
	EXPECT_EQ(CWObject_TickProbe::ms_Refreshes.count(iSecond), 0u);
	EXPECT_TRUE(T()->TakeUpdates(0).empty());
	ASSERT_EQ(m_Commands.m_lCalls.size(), 1u);
	EXPECT_EQ(m_Commands.m_lCalls[0], "changemap Next.XW 3");
	EXPECT_EQ(T()->m_bPendingWorld, 0);
	EXPECT_EQ(T()->m_PendingWorld.Len(), 0);

	// The next tick refreshes everything and marks the client again.
	CWObject_TickProbe::ms_OnRefresh = nullptr;
	EXPECT_FALSE(T()->Simulate(nullptr));
	EXPECT_EQ(CWObject_TickProbe::ms_Refreshes[iSecond], 1);
	EXPECT_FALSE(T()->TakeUpdates(0).empty());
}

TEST_F(ServerTick, WorldChangeFromGameRefusesMissingAndUnsafeNames)
{
	std::filesystem::create_directories(DataPath() + "WORLDS");
	for (const char* pName : {"Gone.XW", "a\" ; quit", "..\\..\\etc\\passwd", "/etc/passwd", "line\nquit"})
	{
		SCOPED_TRACE(pName);
		EXPECT_FALSE(T()->World_ChangeFromGame(pName, 0));
		EXPECT_EQ(T()->m_bPendingWorld, 0);
	}
	EXPECT_TRUE(ConsoleHas(DataPath() + "WORLDS\\Gone.XW doesn't exist."));
}

TEST_F(ServerTick, ChangemapWithoutAConsoleThrows)
{
	std::filesystem::create_directories(DataPath() + "WORLDS");
	std::ofstream(DataPath() + "WORLDS/Next.XW") << "x";
	ASSERT_TRUE(T()->World_ChangeFromGame("Next.XW", 0));
	MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(m_Con.m_spCon.Get()), "SYSTEM.CONSOLE");
	std::string Message;
	EXPECT_EQ(OperationOf([&] { T()->Simulate(nullptr); }, &Message), "Simulate");
	EXPECT_EQ(Message, "No console.");
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_Con.m_spCon.Get()), "SYSTEM.CONSOLE");
	EXPECT_EQ(T()->GetGameTick(), 1);
}

TEST_F(ServerTick, TimeSlicedTickRefreshesAheadAndTheFullTickFinishesIt)
{
	NTestSupport::CFrozenClock Clock;
	const int iA = TickProbe();
	const int iB = TickProbe();
	const CFedPlayer P = AddFedPlayer(*this);
	TickAt(P.m_iObj)->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_PLAYER;

	// Budget 0 at the start of a tick: slot 0 (empty) only.
	EXPECT_TRUE(T()->Simulate(nullptr, 0.0));
	EXPECT_EQ(T()->m_iSimulateSlice, 1);
	EXPECT_EQ(T()->GetGameTick(), 1);
	EXPECT_TRUE(CWObject_TickProbe::ms_Refreshes.empty());

	// A frozen clock never uses up a budget: the slices run to the end of the table,
	// skipping the player's object; a destruction meanwhile is deferred.
	CWObject_TickProbe::ms_OnRefresh = [this, iB](CWObject_TickProbe* _pObj) {
		if (_pObj->m_iObject == iB)
			T()->Object_Destroy(iB);
	};
	EXPECT_TRUE(T()->Simulate(nullptr, 1.0));
	EXPECT_EQ(T()->m_iSimulateSlice, T()->m_lspObjects.Len());
	EXPECT_EQ(CWObject_TickProbe::ms_Refreshes[iA], 1);
	EXPECT_EQ(CWObject_TickProbe::ms_Refreshes[iB], 1);
	EXPECT_EQ(CWObject_TickProbe::ms_Refreshes.count(P.m_iObj), 0u);
	EXPECT_NE(T()->Object_Get(iB), nullptr);
	EXPECT_FALSE(T()->Simulate(nullptr, 1.0));

	// The full tick: no object refreshed again, the player fed, the destruction
	// committed, the client marked, the position back at 0; the clock did not move.
	CWObject_TickProbe::ms_OnRefresh = nullptr;
	QueueCommands(*T()->Player_Get(P.m_iPlayer)->m_spCmdQueue, 20);
	T()->TakeUpdates(P.m_iClient);
	EXPECT_FALSE(T()->Simulate(nullptr));
	EXPECT_EQ(T()->GetGameTick(), 1);
	EXPECT_EQ(CWObject_TickProbe::ms_Refreshes[iA], 1);
	EXPECT_EQ(CWObject_TickProbe::ms_Refreshes[P.m_iObj], 1);
	EXPECT_EQ(T()->Object_Get(iB), nullptr);
	EXPECT_FALSE(T()->TakeUpdates(P.m_iClient).empty());
	EXPECT_EQ(T()->m_iSimulateSlice, 0);
}

TEST_F(ServerTick, MessagesPostedDuringTheTickArriveInIt)
{
	const int iSender = TickProbe();
	const int iReceiver = TickProbe();
	CWObject_TickProbe::ms_OnRefresh = [this, iSender, iReceiver](CWObject_TickProbe* _pObj) {
		if (_pObj->m_iObject == iSender)
			T()->Message_Post(CWObject_Message(CWorld_ServerCore::MSG_INTERSECTION, 7), iReceiver);
	};
	for (int i = 0; i < 200; i++)
		T()->Simulate(nullptr);
	// One a tick, each delivered in its tick: the queue of 127 never fills.
	EXPECT_EQ(TickAt(iReceiver)->m_lMessages.size(), 200u);
}

TEST_F(ServerTick, IntersectionNoticesOfMovesInATickArriveInIt)
{
	// A player that steps into a trigger during its refresh; both ask to hear of the
	// other kind.
	auto Body = [this](fp32 _Size, int _Flags, int _Notify, fp32 _x) {
		const int iObj = TickProbe();
		CWObject* pObj = T()->Object_Get(iObj);
		pObj->m_PhysState = CWO_PhysicsState(OBJECT_PRIMTYPE_BOX, 0, CWO_PhysicsState::DEFAULT_MEDIUMFLAGS,
			CVec3Dfp32(_Size, _Size, _Size), _Flags, 0, 0);
		pObj->m_IntersectNotifyFlags = uint16(_Notify);
		pObj->m_Pos = At(_x, 0, 0);
		T()->Phys_InsertPosition(iObj, pObj);
		return iObj;
	};
	const int iTrigger = Body(16, OBJECT_FLAGS_TRIGGER, OBJECT_FLAGS_PLAYER, 0);
	const int iPlayer = Body(8, OBJECT_FLAGS_PLAYER, OBJECT_FLAGS_TRIGGER, 100);
	CWObject_TickProbe::ms_OnRefresh = [this, iPlayer](CWObject_TickProbe* _pObj) {
		if (_pObj->m_iObject == iPlayer)
			T()->Phys_SetPosition(-1, iPlayer, At(4, 0, 0), nullptr);
	};
	T()->Simulate(nullptr);
	EXPECT_EQ(TickAt(iTrigger)->m_lMessages, std::vector<int>{CWorld_ServerCore::MSG_INTERSECTION});
	EXPECT_EQ(TickAt(iPlayer)->m_lMessages, std::vector<int>{CWorld_ServerCore::MSG_INTERSECTION});
}

TEST_F(ServerTick, ClientsGetDeltaFramesByTheirDivideAndRegistryUpdatesInTurn)
{
	for (int i = 0; i < 4; i++)
		T()->AddTickClient(-1);
	T()->m_lClients[1].m_spReg->SetKeyi("UPDATEDIVIDE", 2);
	T()->m_lClients[3].m_State = 1;
	T()->m_lClients[3].m_SubState = 1;
	for (int Tick = 1; Tick <= 8; Tick++)
	{
		SCOPED_TRACE(Tick);
		T()->m_lUpdateFlags.clear();
		for (auto& Client : T()->m_lClients)
			Client.m_UpdateFlags = 0;
		T()->Simulate(nullptr);
		ASSERT_EQ(T()->GetGameTick(), Tick);
		auto Flags = [this](int _i) {
			std::vector<int> l;
			for (auto& Req : T()->m_lUpdateFlags)
				if (Req.first == _i)
					l.push_back(Req.second);
			return l;
		};
		for (int j : {0, 2})
		{
			std::vector<int> Expected = {8};
			if ((j & 3) == (Tick & 3))
				Expected.push_back(16);
			EXPECT_EQ(Flags(j), Expected);
		}
		std::vector<int> Expected1;
		if (Tick % 2 == 0)
			Expected1.push_back(8);
		if ((Tick & 3) == 1)
			Expected1.push_back(16);
		EXPECT_EQ(Flags(1), Expected1);
		// Connecting: only its frame gap counts.
		EXPECT_TRUE(Flags(3).empty());
		EXPECT_EQ(T()->m_lClients[3].m_FrameGap, Tick);
	}
	// The gap stops at 40.
	T()->m_lClients[0].m_FrameGap = 40;
	T()->Simulate(nullptr);
	EXPECT_EQ(T()->m_lClients[0].m_FrameGap, 40);
}

TEST_F(ServerTick, AnUnfinishedDeltaFrameIsReportedAndRequestedAgain)
{
	T()->AddTickClient(-1);
	T()->m_lClients[0].m_UpdateFlags = 8;
	T()->Simulate(nullptr);
	EXPECT_TRUE(ConsoleHas("Update already set 1, possibly unfinished tick."));
	EXPECT_EQ(T()->m_lUpdateFlags.front(), std::make_pair(0, 8));
}

TEST_F(ServerTick, PauseSwitchSetsAndClearsItsBit)
{
	T()->Simulate_SetPaused(true);
	EXPECT_TRUE(T()->m_ServerFlags & CWorld_ServerCore::SERVER_FLAGS_PAUSED);
	T()->Simulate(nullptr);
	EXPECT_EQ(T()->GetGameTick(), 1);
	T()->Simulate_SetPaused(false);
	EXPECT_FALSE(T()->m_ServerFlags & CWorld_ServerCore::SERVER_FLAGS_PAUSED);
}

TEST_F(ServerTick, PhysicsCaptureWithoutARendererKeepsTheWiresOnly)
{
	// Without a texture context no capture renderer can be made: the tick says so,
	// switches the capture off and goes on.
	T()->m_PhysRenderMode = 1;
	EXPECT_FALSE(T()->Simulate(nullptr));
	EXPECT_TRUE(ConsoleHas("Unable to create capture-renderer."));
	EXPECT_EQ(T()->m_PhysRenderMode, 0);
	EXPECT_EQ(T()->m_spCapture, nullptr);
	ASSERT_NE(T()->m_spWireContainer, nullptr);
	EXPECT_EQ(MRTC_GetObjectManager()->GetRegisteredObject("GAMECONTEXT.SERVER.WIRECONTAINER").Get(),
		static_cast<CReferenceCount*>(T()->m_spWireContainer.Get()));
	// The next tick, with the mode off, releases and unregisters the wires.
	T()->Simulate(nullptr);
	EXPECT_EQ(T()->m_spWireContainer, nullptr);
	EXPECT_EQ(MRTC_GetObjectManager()->GetRegisteredObject("GAMECONTEXT.SERVER.WIRECONTAINER").Get(), nullptr);
}

TEST_F(ServerTick, DebugDrawingFollowsThePhysicsRenderMode)
{
	// Any bit of the asked mask in the mode turns the drawing on.
	const struct
	{
		int32 m_Mode, m_Mask;
		bool m_bOn;
	} lCases[] = {{0, 0x2020, false}, {0x20, 0x2020, true}, {0x2000, 0x2020, true}, {0x1, 0x2020, false}, {0x3, 1, true}};
	for (const auto& Case : lCases)
	{
		T()->m_PhysRenderMode = Case.m_Mode;
		EXPECT_EQ(T()->Debug_IsEnabled(Case.m_Mask), Case.m_bOn) << Case.m_Mode << " " << Case.m_Mask;
	}
	T()->m_PhysRenderMode = 0;
}

TEST_F(ServerTick, EveryClientsVisibleSetIsLockedAtItsCameraForTheTick)
{
	CRecordingSceneGraph SceneGraph;
	T()->m_pSceneGraph = &SceneGraph;
	const CFedPlayer P = AddFedPlayer(*this);
	T()->Object_SetPosition_2(P.m_iObj, At(5, 6, 7), true);
	T()->AddTickClient(-1); // no player: the origin
	CWObject_TickProbe::ms_OnRefresh = [&](CWObject_TickProbe*) {
		// Held during the object phase.
		EXPECT_NE(T()->m_lClients[0].m_pPVS, nullptr);
		EXPECT_NE(T()->m_lClients[1].m_pPVS, nullptr);
	};
	T()->Simulate(nullptr);
	T()->m_pSceneGraph = nullptr;
	ASSERT_EQ(SceneGraph.m_lLocked.size(), 2u);
	EXPECT_EQ(SceneGraph.m_lLocked[0].k[0], 5.0f);
	EXPECT_EQ(SceneGraph.m_lLocked[0].k[2], 7.0f);
	EXPECT_EQ(SceneGraph.m_lLocked[1].k[0], 0.0f);
	EXPECT_EQ(SceneGraph.m_lReleased, (std::vector<const uint8*>{SceneGraph.m_lPVS[1], SceneGraph.m_lPVS[2]}));
	EXPECT_EQ(T()->m_lClients[0].m_pPVS, nullptr);
	EXPECT_EQ(T()->m_lClients[1].m_pPVS, nullptr);
}

TEST_F(ServerTick, PerObjectGraphsSampleEachSlotOfTheTick)
{
	const int iRun = TickProbe();
	const int iLater = TickProbe();
	const int iEmpty = TickProbe();
	T()->Object_DestroyInstant(iEmpty);
	TickAt(iLater)->m_NextRefresh = T()->GetGameTick() + 10;
	if (T()->m_lObjectPerfGraphs.Len() < T()->m_lspObjects.Len())
		T()->m_lObjectPerfGraphs.SetLen(T()->m_lspObjects.Len());
	TPtr<CSampleGraph> lspGraphs[3];
	const int liObj[3] = {iRun, iLater, iEmpty};
	for (int i = 0; i < 3; i++)
	{
		lspGraphs[i] = new CSampleGraph;
		T()->m_lObjectPerfGraphs[liObj[i]].m_spGraph = lspGraphs[i].Get();
		T()->m_lObjectPerfGraphs[liObj[i]].m_Stamp = -1;
		T()->m_lObjectPerfGraphs[liObj[i]].m_LastTime = 5.0;
	}
	T()->m_bPerfGraph = 1;
	T()->Simulate(nullptr);

	// The refreshed object: its time t and min(max(0.001 - t, 0), 1).
	ASSERT_EQ(lspGraphs[0]->m_lSamples.size(), 1u);
	const CSampleGraph::CSample Run = lspGraphs[0]->m_lSamples[0];
	EXPECT_GE(Run.m_v0, 0.0f);
	EXPECT_FLOAT_EQ(Run.m_v1, Run.m_v0 == 0.0f ? 0.001f : std::min(std::max(0.001f - Run.m_v0, 0.0f), 1.0f));
	EXPECT_EQ(Run.m_c0, 0x6fff8000u);
	EXPECT_EQ(Run.m_c1, 0x3f000000u);
	EXPECT_EQ(T()->m_lObjectPerfGraphs[iRun].m_Stamp, T()->m_PerfGraphStamp);
	EXPECT_NEAR(T()->m_lObjectPerfGraphs[iRun].m_LastTime, Run.m_v0, 1e-6);
	// An object not due yet gets no sample.
	EXPECT_TRUE(lspGraphs[1]->m_lSamples.empty());
	EXPECT_EQ(T()->m_lObjectPerfGraphs[iLater].m_Stamp, -1);
	// An empty slot: time 0, the sample (0, 0.001).
	ASSERT_EQ(lspGraphs[2]->m_lSamples.size(), 1u);
	EXPECT_EQ(lspGraphs[2]->m_lSamples[0].m_v0, 0.0f);
	EXPECT_FLOAT_EQ(lspGraphs[2]->m_lSamples[0].m_v1, 0.001f);
	EXPECT_EQ(T()->m_lObjectPerfGraphs[iEmpty].m_LastTime, 0.0);

	// The time-sliced tick samples the same way; with the graphs off nothing is added.
	EXPECT_TRUE(T()->Simulate(nullptr, 1.0));
	EXPECT_EQ(lspGraphs[0]->m_lSamples.size(), 2u);
	EXPECT_EQ(lspGraphs[2]->m_lSamples.size(), 2u);
	T()->Simulate(nullptr);
	T()->m_bPerfGraph = 0;
	const size_t nBefore = lspGraphs[0]->m_lSamples.size();
	T()->Simulate(nullptr);
	EXPECT_EQ(lspGraphs[0]->m_lSamples.size(), nBefore);
	for (int iObj : liObj)
		T()->m_lObjectPerfGraphs[iObj].m_spGraph = nullptr;
}

// A refresh that throws ends the tick: the destructions deferred so far are
// committed, the visible sets released, the next tick starts from the first slot.
TEST_F(ServerTick, ARefreshThatThrowsEndsTheTickAndTheNextOneRuns)
{
	CRecordingSceneGraph SceneGraph;
	T()->m_pSceneGraph = &SceneGraph;
	T()->AddTickClient(-1);
	const int iThrower = TickProbe();
	const int iVictim = TickProbe();
	const int iAfter = TickProbe();
	CWObject_TickProbe::ms_OnRefresh = ThrowAt(*this, iThrower, iVictim);
	std::string Message;
	EXPECT_EQ(OperationOf([&] { T()->Simulate(nullptr); }, &Message), "OnRefresh");
	EXPECT_EQ(Message, "Refresh failed.");
	EXPECT_EQ(T()->Object_Get(iVictim), nullptr);
	EXPECT_EQ(CWObject_TickProbe::ms_Refreshes.count(iAfter), 0u);
	EXPECT_EQ(SceneGraph.m_lReleased.size(), SceneGraph.m_lLocked.size());
	EXPECT_EQ(T()->m_lClients[0].m_pPVS, nullptr);
	EXPECT_EQ(T()->m_iSimulateSlice, 0);

	CWObject_TickProbe::ms_OnRefresh = nullptr;
	EXPECT_FALSE(T()->Simulate(nullptr));
	EXPECT_EQ(CWObject_TickProbe::ms_Refreshes[iAfter], 1);
	EXPECT_EQ(CWObject_TickProbe::ms_Refreshes[iThrower], 2);
	T()->m_pSceneGraph = nullptr;
}

// A slice whose refresh throws releases the visible sets; the full tick finishes the
// tick after the failed object and does not refresh it a second time in the tick.
TEST_F(ServerTick, ASliceThatThrowsReleasesTheVisibleSetsAndTheFullTickFinishes)
{
	NTestSupport::CFrozenClock Clock;
	CRecordingSceneGraph SceneGraph;
	T()->m_pSceneGraph = &SceneGraph;
	T()->AddTickClient(-1);
	const int iThrower = TickProbe();
	const int iVictim = TickProbe();
	const int iAfter = TickProbe();
	CWObject_TickProbe::ms_OnRefresh = ThrowAt(*this, iThrower, iVictim);
	EXPECT_EQ(OperationOf([&] { T()->Simulate(nullptr, 1.0); }), "OnRefresh");
	EXPECT_EQ(SceneGraph.m_lReleased.size(), SceneGraph.m_lLocked.size());
	EXPECT_EQ(T()->m_lClients[0].m_pPVS, nullptr);
	// The destruction waits for the full tick.
	EXPECT_NE(T()->Object_Get(iVictim), nullptr);
	CWObject_TickProbe::ms_OnRefresh = nullptr;
	EXPECT_FALSE(T()->Simulate(nullptr));
	EXPECT_EQ(T()->Object_Get(iVictim), nullptr);
	EXPECT_EQ(CWObject_TickProbe::ms_Refreshes[iAfter], 1);
	EXPECT_EQ(CWObject_TickProbe::ms_Refreshes[iThrower], 1);
	EXPECT_EQ(T()->m_iSimulateSlice, 0);
	T()->m_pSceneGraph = nullptr;
}

TEST_F(ServerTick, AWorldChangeInASliceStopsTheSlicesAndTheFullTickIssuesIt)
{
	NTestSupport::CFrozenClock Clock;
	std::filesystem::create_directories(DataPath() + "WORLDS");
	std::ofstream(DataPath() + "WORLDS/Next.XW") << "x";
	const int iFirst = TickProbe();
	const int iSecond = TickProbe();
	CWObject_TickProbe::ms_OnRefresh = [this, iFirst](CWObject_TickProbe* _pObj) {
		if (_pObj->m_iObject == iFirst)
		{
			EXPECT_TRUE(T()->World_ChangeFromGame("Next.XW", 1));
		}
	};
	EXPECT_TRUE(T()->Simulate(nullptr, 1.0));
	EXPECT_EQ(T()->m_iSimulateSlice, iFirst);
	EXPECT_EQ(CWObject_TickProbe::ms_Refreshes.count(iSecond), 0u);
	EXPECT_TRUE(m_Commands.m_lCalls.empty());

	CWObject_TickProbe::ms_OnRefresh = nullptr;
	EXPECT_TRUE(T()->Simulate(nullptr));
	EXPECT_EQ(CWObject_TickProbe::ms_Refreshes[iFirst], 1);
	ASSERT_EQ(m_Commands.m_lCalls.size(), 1u);
	EXPECT_EQ(m_Commands.m_lCalls[0], "changemap Next.XW 1");
	EXPECT_EQ(T()->m_iSimulateSlice, 0);
}
