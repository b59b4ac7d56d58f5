// The server tick: the full tick (players fed, due objects refreshed, deferred
// destructions committed, posted messages delivered, clients marked, a pending world
// change issued), its time-sliced form that refreshes objects of the tick ahead of
// time, the start of a tick and the statistics the tick keeps.
#include "WServer_Core.h"

#include "Misc/MConsole.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Raster/MPerfGraph.h"
#include "Raster/MRC_Capture.h"
#include "Raster/MRC_Viewport.h"
#include "Raster/MWireContainer.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "XRSceneGraph.h"
#include "MRTC_Misc.h"

#include <cmath>
#include <cstring>

namespace
{
// One tick of game time as the clock adds it: the single-precision 0.05 widened.
constexpr fp32 TICK_TIME = 0.05f;
constexpr int MAX_FRAMEGAP = 40;
constexpr int MSG_QUERY_SYNCFEED = 0x36;
constexpr int UPDATE_DELTA = 8;
constexpr int UPDATE_REGISTRY = 16;
constexpr int CLIENT_INGAME = 3;
constexpr int ASYNC_MAXSTEPS = 5;
const char* const WIRECONTAINER_NAME = "GAMECONTEXT.SERVER.WIRECONTAINER";

fp64 Frequency()
{
	return MRTC_GetSystemInfo().m_CyclesPerSecond;
}

// Adds a refresh's cycles (and one call when _nCalls) to the statistics record of the
// object's class: the server's first eight bytes of the class resource's record.
void AddClassStats(CMapData* _pMapData, int _iClass, int64 _Cycles, int _nCalls)
{
	uint8* pRecord = _pMapData ? static_cast<uint8*>(_pMapData->GetResource_ClassStatistics(_iClass)) : nullptr;
	if (!pRecord)
		return;
	CWorld_ServerCore::CWS_ClassStatistics Stats;
	memcpy(&Stats, pRecord, sizeof(Stats));
	Stats.m_Time += fp32(_Cycles);
	Stats.m_nCalls += _nCalls;
	memcpy(pRecord, &Stats, sizeof(Stats));
}
} // namespace

int64 CWorld_ServerCore::Simulate_Clock()
{
	const MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
	if (Info.m_FrozenTimeSwitch != 0.0f)
		return int64(Info.m_FrozenTime * Info.m_CyclesPerSecond);
	return MRTC_SystemInfo::OS_Clock();
}

CVec3Dfp32 CWorld_ServerCore::Client_GetViewPosition(int _iClient)
{
	CPlayer* pPlayer = Player_Get(Client_GetPlayer(_iClient));
	const int iObj = pPlayer ? pPlayer->m_iObject : -1;
	if (!Object_Get(iObj))
		return CVec3Dfp32(0.0f, 0.0f, 0.0f);
	CMat4Dfp32 Camera;
	Camera.Unit();
	CWObject_Message Msg(OBJSYSMSG_GETCAMERA);
	Msg.m_pData = &Camera;
	Msg.m_DataSize = int32(sizeof(Camera));
	Message_SendToObject(Msg, iObj);
	return CVec3Dfp32(Camera.k[3][0], Camera.k[3][1], Camera.k[3][2]);
}

// ---------------------------------------------------------------------------------
// Statistics
// ---------------------------------------------------------------------------------
void CWorld_ServerCore::Statistics_OnTickUp()
{
	m_TotalMovePhysical += m_TimeMovePhysical;
	m_TotalIntersectLine += m_TimeIntersectLine;
	m_TotalGetMedium += m_TimeGetMedium;
	m_TotalSelection += m_TimeSelection;
	m_TotalIntersectWorld += m_TimeIntersectWorld;
	m_TotalIntersectPrim += m_TimeIntersectPrim;
	Statistics_ClearTick();
}

void CWorld_ServerCore::Statistics_ClearTick()
{
	m_TimeMovePhysical = 0.0;
	m_TimeIntersectLine = 0.0;
	m_TimeGetMedium = 0.0;
	m_TimeSelection = 0.0;
	m_TimeIntersectWorld = 0.0;
	m_TimeIntersectPrim = 0.0;
}

void CWorld_ServerCore::Statistics_Clear()
{
	Statistics_ClearTick();
	if (m_spWData)
		m_spWData->ResetClassResources();
	m_TotalMovePhysical = m_TotalIntersectLine = m_TotalGetMedium = m_TotalSelection = 0.0;
	m_TotalIntersectWorld = m_TotalIntersectPrim = 0.0;
	m_nMovePhysical = m_nMoveSingle = m_nMoveSubSteps = m_nIntersectLine = m_nGetMedium = m_nSelectionFill = 0;
	m_nIntersectWorld = m_nIntersectPrim = 0;
	m_nTargetSearch = 0;
	m_TimeTargetSearch = 0.0;
	m_SimulateTime = m_ExecuteTime = m_ClientsTime = 0.0;
	m_nTicks = 0;
}

void CWorld_ServerCore::Simulate_SetPaused(bool _bPaused)
{
	if (_bPaused)
		m_ServerFlags |= SERVER_FLAGS_PAUSED;
	else
		m_ServerFlags &= ~uint32(SERVER_FLAGS_PAUSED);
}

// ---------------------------------------------------------------------------------
// Start of a tick
// ---------------------------------------------------------------------------------
void CWorld_ServerCore::SimulateOnTickUp(CPerfGraph* _pTickGraph)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::SimulateOnTickUp", "WORLD_SERVER");
	m_SimulateTime += m_TickTime;
	if (_pTickGraph)
	{
		const fp64 Freq = Frequency();
		// The physics state keeps no separate world-intersection timer: the moves' time
		// stands for it.
		const fp64 lCycles[4] = {m_TimeMovePhysical, m_TimeIntersectLine, m_TimeGetMedium, m_TimeSelection};
		fp64 Rest = m_TickTime;
		fp32 lValues[5];
		for (int i = 0; i < 4; i++)
		{
			lValues[i] = fp32(lCycles[i] / Freq);
			Rest -= lCycles[i];
		}
		lValues[4] = fp32((Rest > 0.0 ? Rest : 0.0) / Freq);
		const CPixel32 lColors[5] = {CPixel32(0xff003000), CPixel32(0xff00ff00), CPixel32(0xff400040),
			CPixel32(0xff7f5f10), CPixel32(0xff5f4f10)};
		_pTickGraph->Plotn(5, lValues, lColors);
	}
	Statistics_OnTickUp();
	m_TickTime = 0.0;
	m_GameTick++;
	m_GameTime += fp64(TICK_TIME);
}

// ---------------------------------------------------------------------------------
// Pieces of the tick
// ---------------------------------------------------------------------------------
namespace
{
// The capture renderer and wire container of the physics render capture: made on
// the first tick with a mode, released on the first without.
void PhysRenderBegin(CWorld_ServerCore& _S)
{
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	if (!_S.m_PhysRenderMode)
	{
		if (_S.m_spWireContainer)
			pObjMgr->UnregisterObject(TPtr<CReferenceCount>(_S.m_spWireContainer.Get()), WIRECONTAINER_NAME);
		_S.m_spCapture = nullptr;
		_S.m_spShownCapture = nullptr;
		_S.m_spWireContainer = nullptr;
		return;
	}
	if (!_S.m_spCapture)
	{
		TPtr<CReferenceCount> spObj = pObjMgr->CreateObject("CRenderContextCapture", nullptr);
		_S.m_spCapture = TPtr<CRenderContextCapture>(dynamic_cast<CRenderContextCapture*>(spObj.Get()));
		if (_S.m_spCapture)
		{
			// A renderer that cannot be made (no texture context) counts as none.
			try
			{
				_S.m_spCapture->Create(nullptr, nullptr);
			}
			catch (CCException&)
			{
				_S.m_spCapture = nullptr;
			}
		}
		if (!_S.m_spCapture)
		{
			ConsoleWrite("Unable to create capture-renderer.");
			_S.m_PhysRenderMode = 0;
		}
	}
	if (_S.m_spCapture)
	{
		CRC_Viewport VP;
		_S.m_spCapture->BeginScene(&VP);
		if (_S.m_PhysRenderMode & 1)
			_S.m_spShownCapture = _S.m_spCapture;
	}
	if (!_S.m_spWireContainer)
	{
		TPtr<CReferenceCount> spObj = pObjMgr->CreateObject("CWireContainer", nullptr);
		TPtr<CWireContainer> spWires(dynamic_cast<CWireContainer*>(spObj.Get()));
		if (spWires)
		{
			spWires->Create(0x2020);
			pObjMgr->RegisterObject(TPtr<CReferenceCount>(spWires.Get()), WIRECONTAINER_NAME);
			_S.m_spWireContainer = spWires;
		}
		else
			ConsoleWrite("Unable to create wire-container.");
	}
	if (_S.m_spWireContainer && !_S.m_bPhysRenderFreeze)
		_S.m_spWireContainer->Update(TICK_TIME);
}

// The grid searches in use, drawn on the debug render context.
void RenderSearches(CWorld_ServerCore& _S)
{
	CWorld_BlockNav* pNav = _S.GetBlockNav();
	if (!_S.m_spCapture || !pNav)
		return;
	for (int i = 1; i <= 7; i++)
		if (CWBN_SearchInstance* pSearch = pNav->GetSearch(i))
			if (pSearch->m_bInUse)
				pSearch->RenderNodes(_S.m_spCapture);
}

void PhysRenderEnd(CWorld_ServerCore& _S)
{
	if (!_S.m_spCapture)
		return;
	// The world's navigator would draw its finished searches here; this server has no
	// navigator instances to draw.
	_S.m_spCapture->EndScene();
	_S.m_spShownCapture = nullptr;
}
} // namespace

// The performance-graph record of a slot: stamp and time, and the graph's sample.
static void PerfGraphSample(CWorld_ServerCore& _S, int _iObj, fp64 _Seconds)
{
	if (!_S.m_bPerfGraph || _iObj < 0 || _iObj >= _S.m_lObjectPerfGraphs.Len())
		return;
	CWorld_ServerCore::CWS_ObjectPerfGraph& Rec = _S.m_lObjectPerfGraphs[_iObj];
	Rec.m_Stamp = _S.m_PerfGraphStamp;
	Rec.m_LastTime = _Seconds;
	if (Rec.m_spGraph)
	{
		const fp32 t = fp32(_Seconds);
		fp32 Rest = 0.001f - t;
		Rest = Rest < 0.0f ? 0.0f : (Rest > 1.0f ? 1.0f : Rest);
		Rec.m_spGraph->Plot2(t, (_Seconds == 0.0) ? 0.001f : Rest, CPixel32(0x6fff8000), CPixel32(0x3f000000));
	}
}

// Refreshes one due object: last position from the position before the refresh, the
// next-refresh tick one on, statistics and graph. False when the slot is not due.
static bool RefreshObject(CWorld_ServerCore& _S, int _iObj)
{
	spCWObject spObj = _S.m_lspObjects[_iObj];
	if (spObj->m_NextRefresh > _S.m_GameTick)
		return false;
	const int64 Start = CWorld_ServerCore::Simulate_Clock();
	const CMat4Dfp32 Pos = spObj->m_Pos;
	spObj->OnRefresh();
	spObj->m_LastPos = Pos;
	spObj->m_NextRefresh++;
	const int64 Elapsed = CWorld_ServerCore::Simulate_Clock() - Start;
	AddClassStats(_S.GetMapData(), spObj->m_iClass, Elapsed, 1);
	PerfGraphSample(_S, _iObj, fp64(Elapsed) / Frequency());
	return true;
}

// Feeds every client's player the commands of this tick: synchronously (the object
// is refreshed in the object phase) or asynchronously (refreshed here, once per 0.05 s
// of commands, at most five times).
static void FeedPlayers(CWorld_ServerCore& _S)
{
	for (int iClient = 0; iClient < _S.Client_GetCount(); iClient++)
	{
		if (!_S.Client_Exists(iClient))
			continue;
		const int iPlayer = _S.Client_GetPlayer(iClient);
		TPtr<CPlayer> spPlayer = _S.Player_Get(iPlayer);
		if (!spPlayer || !spPlayer->m_spCmdQueue)
			continue;
		CCmdQueue& Queue = *spPlayer->m_spCmdQueue;

		bool bSync = _S.Message_SendToObject(CWObject_Message(MSG_QUERY_SYNCFEED), spPlayer->m_iObject) != 0;
		if (!bSync)
			if (CRegistry* pVars = _S.Registry_GetClientVar(iClient))
				bSync = pVars->GetValuei("SYNC", 0) != 0;

		if (bSync)
		{
			if (Queue.IsEmpty())
			{
				if (Queue.m_GetTimeLeft > -1.0f)
					Queue.m_GetTimeLeft -= TICK_TIME;
				spPlayer->m_ControlFrame.m_MsgSize = 1;
				spPlayer->m_LastCmdID = CWC_Player::LASTCMD_NONE;
			}
			else
			{
				// Command times and the carried time are whole milliseconds: the
				// thresholds compare exactly in them.
				const long t = std::lround(fp64(Queue.GetTotalTime()) * 1000.0);
				fp32 Step;
				if (t > 150)
					Step = 0.06f;
				else if (t > 90)
					Step = 0.055f;
				else if (t > 70)
					Step = 0.051f;
				else if (t < 70)
					Step = 0.049f;
				else
					Step = 0.05f;
				spPlayer->m_ControlFrame.Clear();
				Queue.GetTimedFrame(spPlayer->m_ControlFrame, Step);
			}
			spPlayer->m_TimeCarry = int32(std::lround(Queue.m_GetTimeLeft * 1000.0f));
			Queue.m_GetTimeLeft = fp32(spPlayer->m_TimeCarry) * 0.001f;
			spPlayer->m_bControlsFed = 1;
			continue;
		}

		if (Queue.IsEmpty())
		{
			spPlayer->m_bControlsFed = 0;
			spPlayer->m_TimeCarry = 0;
			spPlayer->m_ControlFrame.m_MsgSize = 0;
			spPlayer->m_LastCmdID = CWC_Player::LASTCMD_NONE;
			continue;
		}
		const int64 Start = CWorld_ServerCore::Simulate_Clock();
		spPlayer->m_bControlsFed = 1;
		spPlayer->m_LastCmdID = CWC_Player::LASTCMD_NONE;
		int nSteps = 0;
		do
		{
			spPlayer->m_ControlFrame.Clear();
			Queue.GetTimedFrame(spPlayer->m_ControlFrame, TICK_TIME);
			fp32 Millis = Queue.m_GetTimeLeft * 1000.0f;
			if (Millis > 50.0f)
				Millis = 50.0f;
			spPlayer->m_TimeCarry = int32(std::lround(Millis));
			Queue.m_GetTimeLeft = fp32(spPlayer->m_TimeCarry) * 0.001f;
			if (spCWObject spObj = _S.Object_Get(spPlayer->m_iObject))
			{
				spObj->m_LastPos = spObj->m_Pos;
				spObj->OnRefresh();
			}
			nSteps++;
		} while (nSteps < ASYNC_MAXSTEPS && Queue.GetTotalTime() > TICK_TIME);
		spPlayer->m_bControlsFed = 0;
		const int64 Elapsed = CWorld_ServerCore::Simulate_Clock() - Start;
		if (spCWObject spObj = _S.Object_Get(spPlayer->m_iObject))
		{
			spObj->m_NextRefresh = _S.m_GameTick + 1;
			AddClassStats(_S.GetMapData(), spObj->m_iClass, Elapsed, 0);
			PerfGraphSample(_S, spObj->m_iObject, fp64(Elapsed) / Frequency());
		}
	}
}

// Locks (or releases) every client's potentially visible set for the tick.
static void LockPVS(CWorld_ServerCore& _S, bool _bLock)
{
	if (!_S.m_pSceneGraph)
		return;
	for (int i = 0; i < _S.Client_GetCount(); i++)
	{
		if (!_S.Client_Exists(i))
			continue;
		if (_bLock)
			_S.Client_SetPVS(i, _S.m_pSceneGraph->SceneGraph_PVSLock(0, _S.Client_GetViewPosition(i)));
		else if (const uint8* pPVS = _S.Client_GetPVS(i))
		{
			_S.m_pSceneGraph->SceneGraph_PVSRelease(pPVS);
			_S.Client_SetPVS(i, nullptr);
		}
	}
}

static void MarkClients(CWorld_ServerCore& _S)
{
	for (int j = 0; j < _S.Client_GetCount(); j++)
	{
		if (!_S.Client_Exists(j))
			continue;
		const int State = _S.Client_GetState(j);
		if (State == CLIENT_INGAME)
		{
			if (_S.Client_GetFrameGap(j) < MAX_FRAMEGAP)
				_S.Client_SetFrameGap(j, _S.Client_GetFrameGap(j) + 1);
			CRegistry* pReg = _S.Registry_GetClientReg(j);
			const int Divide = pReg ? pReg->GetValuei("UPDATEDIVIDE", 1) : 1;
			if (Divide < 2 || (_S.m_GameTick % Divide) == 0)
			{
				if (_S.Client_GetUpdateFlags(j) & UPDATE_DELTA)
					ConsoleWrite(CStr("Update already set %d, possibly unfinished tick.", _S.m_GameTick));
				_S.Client_SetUpdateFlags(j, UPDATE_DELTA);
			}
			if ((j & 3) == (_S.m_GameTick & 3))
				_S.Client_SetUpdateFlags(j, UPDATE_REGISTRY);
		}
		else if (State == 1 && _S.Client_GetSubState(j) == 1)
		{
			if (_S.Client_GetFrameGap(j) < MAX_FRAMEGAP)
				_S.Client_SetFrameGap(j, _S.Client_GetFrameGap(j) + 1);
		}
	}
}

// ---------------------------------------------------------------------------------
// The full tick
// ---------------------------------------------------------------------------------
bool CWorld_ServerCore::Simulate(CPerfGraph* _pTickGraph)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Simulate", "WORLD_SERVER");
	if (m_bShowMsg)
		ConsoleWriteL("(CWorld_ServerCore::Simulate)");
	PhysRenderBegin(*this);

	{
		CWS_SelectionScope Sel(this);
		const int nSlots = m_lspObjects.Len();
		if (m_iSimulateSlice == 0)
			SimulateOnTickUp(_pTickGraph);

		const int64 TickStart = Simulate_Clock();
		MRTC_ProfileScope ScopeSim("_Simulate");
		LockPVS(*this, true);
		try
		{
			Simulate_BeginTick();
			const int64 ExecStart = Simulate_Clock();
			{
				MRTC_ProfileScope ScopeExec("_Execute");
				{
					MRTC_ProfileScope ScopeAsync("_AsyncPlayer");
					FeedPlayers(*this);
				}
				MRTC_ProfileScope ScopeObj("_ExecuteObj");
				const spCWObject* pStorage = m_lspObjects.GetBasePtr();
				for (int i = m_iSimulateSlice; i < nSlots && i < m_lspObjects.Len(); i++)
				{
					CWObject* pObj = m_lspObjects[i].Get();
					if (!pObj || (pObj->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH))
					{
						if (m_bPerfGraph)
							PerfGraphSample(*this, i, 0.0);
						continue;
					}
					RefreshObject(*this, i);
					if (m_lspObjects.GetBasePtr() != pStorage)
					{
						MRTC_AssertReport("m_lspObjects changed during Simulate!?");
						pStorage = m_lspObjects.GetBasePtr();
					}
					if (m_bPendingWorld)
						break;
				}
			}
			Simulate_EndTick();
			m_iSimulateSlice = 0;
			Object_CommitDeferredDestruction();
			// Posted messages (the notices of this tick's moves among them) reach their
			// objects in the tick that posted them.
			Message_FlushPosted();
			m_ExecuteTime += fp64(Simulate_Clock() - ExecStart);
		}
		catch (...)
		{
			Simulate_EndTick();
			m_iSimulateSlice = 0;
			Object_CommitDeferredDestruction();
			LockPVS(*this, false);
			throw;
		}

		{
			MRTC_ProfileScope ScopeClients("_Clients");
			const int64 ClientsStart = Simulate_Clock();
			if (!m_bPendingWorld)
				MarkClients(*this);
			m_ClientsTime += fp64(Simulate_Clock() - ClientsStart);
		}
		LockPVS(*this, false);
		m_nTicks++;
		m_TickTime += fp64(Simulate_Clock() - TickStart);
	}
	RenderSearches(*this);
	PhysRenderEnd(*this);

	if (!m_bPendingWorld)
		return false;
	TPtr<CConsole> spCon = TPtr<CConsole>(FindConsole());
	if (!spCon)
		ThrowError("Simulate", "No console.");
	const CStr Line = CStr("changemap \"") + m_PendingWorld + CStr("\", %d", m_PendingWorldFlags);
	m_PendingWorld = CStr();
	m_PendingWorldFlags = 0;
	m_bPendingWorld = 0;
	spCon->ExecuteString(Line);
	return true;
}

// ---------------------------------------------------------------------------------
// The time-sliced tick
// ---------------------------------------------------------------------------------
bool CWorld_ServerCore::Simulate(CPerfGraph* _pTickGraph, fp64 _Budget)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Simulate", "WORLD_SERVER");
	const uint64 Budget = (_Budget > 0.0) ? uint64(_Budget * Frequency()) : 0;
	const int64 Start = Simulate_Clock();
	if (m_iSimulateSlice >= m_lspObjects.Len())
		return false;

	const int64 TickStart = Simulate_Clock();
	if (m_iSimulateSlice == 0)
		SimulateOnTickUp(_pTickGraph);
	LockPVS(*this, true);
	Simulate_BeginTick();
	// The slot whose refresh is running: when it throws, the full tick goes on after it
	// instead of refreshing it a second time in the same tick.
	int iRefreshing = -1;
	try
	{
		CWS_SelectionScope Sel(this);
		while (m_iSimulateSlice < m_lspObjects.Len())
		{
			if (m_iSimulateSlice != 0 && uint64(Simulate_Clock() - Start) >= Budget)
				break;
			const int i = m_iSimulateSlice;
			CWObject* pObj = m_lspObjects[i].Get();
			if (!pObj || (pObj->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PLAYER) ||
				(pObj->m_ClientFlags & (CWO_CLIENTFLAGS_NOREFRESH | CWO_CLIENTFLAGS_DESTROYED)))
			{
				if (m_bPerfGraph)
					PerfGraphSample(*this, i, 0.0);
			}
			else
			{
				iRefreshing = i;
				RefreshObject(*this, i);
				iRefreshing = -1;
			}
			if (m_bPendingWorld)
				break;
			m_iSimulateSlice++;
		}
	}
	catch (...)
	{
		if (iRefreshing >= 0)
			m_iSimulateSlice = iRefreshing + 1;
		Simulate_EndTick();
		LockPVS(*this, false);
		throw;
	}
	Simulate_EndTick();
	LockPVS(*this, false);
	// Messages posted by the slices' refreshes go out now rather than piling up
	// until the full tick.
	Message_FlushPosted();
	m_TickTime += fp64(Simulate_Clock() - TickStart);
	return true;
}
