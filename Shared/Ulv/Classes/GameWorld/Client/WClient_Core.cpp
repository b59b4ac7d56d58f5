// The world client's core: creation, identity, registries, world init, close and
// model, the per-frame refresh and the client tick.
#include "WClientClass.h"

#include "MRTC_Misc.h"

#include "WClass.h"
#include "WMapData.h"

#include "MRTC_ObjectManager.h"
#include "MRTC_CallGraph.h"
#include "Misc/MConsole.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Network/MNetwork_Core.h"
#include "Raster/MRC_Capture.h"
#include "Raster/MWireContainer.h"
#include "XRModel.h"
#include "XRWallmark.h"
#include "MRC_Util2D.h"
#include "Sound/MSoundContext.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

// Sets up a world client, feeds it network messages and runs its objects each tick. Create fixes
// the identity and registries, World_Init sizes the per-object tables, and World_SetModel builds
// the scene graph that objects are linked into. Refresh then drains messages and sends the
// client's own, while Simulate calls the class handlers of the objects visible from the last
// camera. Object indices share one range: those below m_nClientCopies are copies of server
// objects, and those from there on are client-execute objects. World_Close drops the world but
// keeps the client, so another world can follow.
MRTC_IMPLEMENT_DYNAMIC(CWorld_ClientCore, CReferenceCount);

namespace
{
// An object of a registered class, or null when it cannot be made or is of another
// class.
template <class T>
TPtr<T> CreateByName(const char* _pClassName)
{
	TPtr<CReferenceCount> spObj(MRTC_GetObjectManager()->CreateObject(_pClassName));
	return TDynamicCast<T>(spObj);
}

// The indices the tick runs, shared by every client as the tick is single-threaded.
uint16 g_liSimulateObjects[CWorld_ClientCore::MAX_SIMULATE_OBJECTS];

// A steady clock with an arbitrary start, so only the difference of two calls means anything. A
// change of the system's wall clock can't make a measured time negative.
fp64 CycleSeconds()
{
	return std::chrono::duration<fp64>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Registering and unregistering must use the same name, so both take it from here.
const char* const WIRECONTAINER_NAME = "GAMECONTEXT.CLIENT.WIRECONTAINER";
} // namespace

// The value -1 marks an object index, connection, voice channel or wallmark context that is not
// there. It can't be 0 for the connection, because the destructor treats each handle from 0 up as
// open.
CWorld_ClientCore::CWorld_ClientCore()
	: m_Mode(0), m_State(STATE_CREATED), m_iOwnerClient(0), m_iLastResource(0), m_PlayerNr(0),
	  m_pClientRef(nullptr), m_pEnv(nullptr), m_iWorldModel(0), m_pWorldModel(nullptr), m_pSceneGraph(nullptr),
	  m_pPhysPrimModel(nullptr), m_MaxRecurse(2), m_nClientCopies(0), m_iPlayerObj(-1), m_iGameObj(-1),
	  m_hConnection(-1), m_bConnectionLost(false), m_iFrameWrite(0), m_iFrameRead(0), m_FrameClock(0.0),
	  m_LastUnpackTime(0.0), m_TickLength(0.05f), m_FrameFrac(0.0f), m_ServerFrameFrac(0.0f),
	  m_NetFlags(NETFLAGS_CLIENTVARS), m_GameTick(0), m_TimeScale(1.0f), m_LastCmdTime(0.0), m_LastCmdID(0x7FFF),
	  m_nBytesTick(0), m_nBytesSecond(0), m_nBytesLastSecond(0), m_nBytesLastSecondPerTick(0.0f),
	  m_SecondStart(0.0), m_DemoState(0), m_nDemoMessages(0), m_PerfGraphFrame(0), m_bShowMsg(0), m_bNetLoad(0), m_bPerfGraph(0),
	  m_PhysRenderMask(0), m_RenderTime(0.0f), m_MouseSpeedX(0.0005f), m_MouseSpeedY(0.0005f), m_nStatTicks(0),
	  m_StatExecuteTime(0.0), m_nStatRenders(0), m_StatRenderTotal(0.0), m_ShowObjPhys(0), m_ShowGraphs(0),
	  m_bCmdTimeSet(false), m_bInConsole(false), m_pRender(nullptr), m_FrameRenderTime(0.0), m_EngineRenderTime(0.0),
	  m_LastRenderCall(0.0), m_DebugFlags(0), m_nRenderObj(0), m_StatRenderTime(0.0), m_pWallmarkInterface(nullptr),
	  m_iWallmarkContext(-1), m_PrecachePhase(0), m_PrecacheItem(0), m_PrecacheDone(0), m_PrecacheToDo(0),
	  m_PrecacheResource(0), m_bPrecachePause2Lifted(false), m_MasterVolume(1.0f), m_bListenerPlaced(false)
{
	m_LastCamera.Unit();
	for (int i = 0; i < 4; i++)
		m_liChannels[i] = -1;
	for (int i = 0; i < 3; i++)
		m_lChannelVolume[i] = 1.0f;
	m_liRenderObj.resize(MAX_RENDER_OBJECTS);
	m_spPlayer = new CWC_Player;
	m_lServerCommands.push_back("echo");
	// One empty slot for each client-execute ID. World_Close removes the slots and
	// World_InitClientExecuteObjects brings them back.
	m_lspClientExecute.resize(NUM_CLIENTEXECUTE);
}

CWorld_ClientCore::~CWorld_ClientCore()
{
	// Undoes the System_Add at the end of Create, before anything is torn down, so that the
	// system's list doesn't keep a pointer to a dying client.
	if (ISystemServices* pSystem = MSystem_GetServices())
		pSystem->System_Remove(this);
	if (!(m_Mode & MODE_LIGHT))
		ConsoleWriteL("Destroying client.");
	// An exception that leaves a destructor ends the program, so each stage that may throw a
	// CCException catches it and lets the later stages run. The recording is stopped first, while
	// the rest of the client is still whole.
	try
	{
		if (m_DemoState == 1)
			Demo_Stop();
	}
	catch (CCException&)
	{
	}
	try
	{
		World_Close();
		Sound_SetSoundContext(nullptr);
	}
	catch (CCException&)
	{
	}
	m_spEngine = nullptr;
	// The console may have been unregistered before this client dies, so the flag alone is not
	// enough to go by.
	if (m_bInConsole && MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.CONSOLE"))
	{
		try
		{
			RemoveFromConsole();
		}
		catch (CCException&)
		{
		}
	}
	if (m_spNetwork && m_hConnection >= 0)
	{
		ConsoleWriteL("(CWorld_ClientCore::~CWorld_Client) Closing connection.");
		m_spNetwork->Client_Destroy(m_hConnection);
		ConsoleWriteL("(CWorld_ClientCore::~CWorld_Client) Ok.");
	}
	m_spNetwork = nullptr;
	// The object manager knows the container by name, so the name is taken back before the client
	// lets go of its pointer.
	if (m_spWireContainer)
		MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(m_spWireContainer.Get()), WIRECONTAINER_NAME);
	m_spWireContainer = nullptr;
}

void CWorld_ClientCore::LogLine(const CStr& _Line) { ConsoleWriteL(_Line); }

// ---------------------------------------------------------------------------------
// Creation and identity
// ---------------------------------------------------------------------------------
void CWorld_ClientCore::Create(int _Mode, CRegistry* _pGameReg, spCWorldData _spWData, spCMapData _spMapData,
	CWorld_Client* _pClientRef, int _PlayerNr)
{
	MSCOPE(CWorld_ClientCore::Create, WORLD_CLIENT);
	m_Mode = _Mode;
	m_State = STATE_CREATED;
	m_pClientRef = _pClientRef;
	if (_pClientRef)
		m_Mode |= MODE_CLIENTREF;
	m_PlayerNr = _PlayerNr;
	LogToSystemLog(CStr("(CWorld_ClientCore::Create) Mode %.8x, ClientRef %.8x, ClientPlayerNr %d", m_Mode,
		uint32(umint(_pClientRef)), _PlayerNr));

	// Player 0 has the plain prefixes "cl_" and "". Later players count from 2 in the names:
	// _PlayerNr 1 gives "cl2_" and "pl2_".
	if (_PlayerNr > 0)
	{
		m_CmdPrefix = CStr("cl%d_", _PlayerNr + 1);
		m_CtrlPrefix = CStr("pl%d_", _PlayerNr + 1);
	}
	else
	{
		m_CmdPrefix = "cl_";
		m_CtrlPrefix = "";
	}

	m_iOwnerClient = 0;
	m_iLastResource = 0;
	m_spGameReg = _pGameReg;
	// The user settings live in the USER directory of the game registry, which is made when
	// missing. Without a game registry the client gets an empty one of its own, so m_spUserReg is
	// set either way.
	if (_pGameReg)
	{
		CRegistry* pUser = _pGameReg->FindChild("USER");
		if (!pUser)
			pUser = _pGameReg->CreateDir("USER");
		m_spUserReg = pUser;
	}
	if (!m_spUserReg)
		m_spUserReg = new CRegistry_Dynamic;

	// Map data handed in brings its own world data, and _spWData is then ignored. _spWData counts
	// only when there is no map data.
	if (_spMapData)
	{
		m_spMapData = _spMapData;
		m_spMapData->SetFlags(CMapData::MAPDATA_CLOSED);
		m_spWData = _spMapData->m_spWData;
	}
	else
		m_spWData = _spWData;
	m_spClientMapData = new CMapData;
	if (!m_spClientMapData)
		ThrowMemError("Create");
	// The client's own resource table is separate from the map's but built over the same world
	// data, so m_spWData has to be chosen before this.
	m_spClientMapData->Create(m_spWData);

	m_spNetReg = new CRegistry_Dynamic;
	if (!m_spNetReg)
		ThrowMemError("Create");
	// Makes the children NETREG0 to NETREG9. Child 0 is the one OnRegistryChange reads the player
	// and game object indices from.
	for (int i = 0; i < 10; i++)
		m_spNetReg->AddKey(CStr("NETREG%d", i).Str(), CStr("NETREG%d", i));

	ISystemServices* pSystem = MSystem_GetServices();
	m_pEnv = pSystem ? pSystem->GetEnvironment() : nullptr;
	if (!m_pEnv)
		ThrowError("Create", "No environment-registry found.");
	// At least one level is kept: a setting of 0 or -5 gives 1, and a missing setting gives 2.
	m_MaxRecurse = std::max(1, int(m_pEnv->GetValuei("XR_MAXRECURSE", 2)));

	// Reads the environment, the user registry and the net registry, so it has to come after all
	// three are set.
	OnRegistryChange();

	if (m_Mode & MODE_PRIMARY)
	{
		if (MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.CONSOLE"))
		{
			AddToConsole();
			m_bInConsole = true;
		}
		// The lowest and highest value of each graph, by graph index. Simulate plots bytes per
		// tick in graph 2, up to 500, and execution time in graph 4, up to 0.01 seconds.
		static const fp32 s_lRanges[NUM_PERFGRAPHS][2] = {
			{-0.5f, 0.5f}, {0.0f, 0.1f}, {0.0f, 500.0f}, {0.0f, 0.01f},
			{0.0f, 0.01f}, {0.0f, 0.01f}, {0.0f, 0.01f}, {0.0f, 0.01f}};
		m_lspPerfGraphs.clear();
		for (int i = 0; i < NUM_PERFGRAPHS; i++)
		{
			TPtr<CPerfGraph> spGraph = CreateByName<CPerfGraph>("CPerfGraph");
			if (!spGraph)
				ThrowError("Create", "Unable to create performance graph");
			spGraph->Create(64, s_lRanges[i][0], s_lRanges[i][1], 64.0f, 64.0f, (i == 3) ? 5 : 1);
			m_lspPerfGraphs.push_back(spGraph);
		}
	}

	m_liEnumObj.resize(4092);
	// pSystem can't be null here: without it m_pEnv would be null and Create would have thrown
	// above. Being last, it registers only a client that was fully created.
	pSystem->System_Add(this);
}

CStr CWorld_ClientCore::GetDesc()
{
	return CStr("Client %s, S %d, CWS %d, Pl %s", (m_Mode & MODE_PRIMARY) ? "PRIMARY" : "MIRROR", m_State,
		m_iOwnerClient, m_spPlayer->m_Name.Str());
}

int CWorld_ClientCore::Game_QueryPause()
{
	// Returns 1 to ask for a pause and 0 for none. A client that isn't in the game never asks; one
	// in the game but without a game object does. Otherwise the game object decides, with its
	// answer turned round: a non-zero reply to the message gives 0.
	if ((m_Mode & MODE_NOQUERYPAUSE) || m_State != STATE_INGAME)
		return 0;
	if (m_iGameObj <= 0)
		return 1;
	CWObject_Message Msg(134);
	return ClientMessage_SendToObject(Msg, m_iGameObj) ? 0 : 1;
}

CPerfGraph* CWorld_ClientCore::PerfGraph_Get(int _iGraph)
{
	// Only primary clients create graphs, so on a mirror the list is empty and each index gives
	// null. PerfGraph_Plot relies on this to do nothing there.
	if (_iGraph < 0 || _iGraph >= int(m_lspPerfGraphs.size()))
		return nullptr;
	return m_lspPerfGraphs[size_t(_iGraph)].Get();
}

void CWorld_ClientCore::PerfGraph_Plot(int _iGraph, fp32 _Value, CPixel32 _Color)
{
	if (CPerfGraph* pGraph = PerfGraph_Get(_iGraph))
		pGraph->Plot(_Value, _Color);
}

fp64 CWorld_ClientCore::GetTime() { return MRTC_GetTime(); }

fp32 CWorld_ClientCore::GetFrameFraction()
{
	// A local client follows the server's fraction, except while it plays a demo (state 2), when
	// it uses its own.
	if ((m_Mode & MODE_LOCAL) && m_DemoState != 2)
		return m_ServerFrameFrac;
	return m_FrameFrac;
}

void CWorld_ClientCore::OnRegistryChange()
{
	m_bShowMsg = m_pEnv ? m_pEnv->GetValuei("CL_SHOWMSG", 0) : 0;
	if (m_spUserReg)
	{
		m_MouseSpeedX = m_spUserReg->GetValuef("MOUSESPEEDX", 0.0005f);
		m_MouseSpeedY = m_spUserReg->GetValuef("MOUSESPEEDY", 0.0005f);
	}
	// Both indices fall back to -1 when the child or the key is missing, so a stale object index
	// from an earlier registry does not survive.
	CRegistry* pReg = Registry_GetChild(0);
	m_iPlayerObj = pReg ? pReg->GetValuei("PLAYEROBJ", -1) : -1;
	m_iGameObj = pReg ? pReg->GetValuei("GAMEOBJ", -1) : -1;
}

int CWorld_ClientCore::OnMessage(const CSS_Msg& _Msg)
{
	// Display-mode, sound and texture changes (ids 2 to 6) ask for a new precache.
	if (_Msg.m_Msg >= 2 && _Msg.m_Msg <= 6 && m_pEnv && m_pEnv->GetValuei("RS_PRELOAD_TEXTURES", 1) == 1)
		Precache_Init();
	return 0;
}

// ---------------------------------------------------------------------------------
// Registries
// ---------------------------------------------------------------------------------
int CWorld_ClientCore::Registry_GetNumChildren() { return m_spNetReg ? m_spNetReg->GetNumChildren() : 0; }

CRegistry* CWorld_ClientCore::Registry_GetChild(int _iChild)
{
	// An index out of range or a missing registry gives null here, whereas Registry_GetRoot
	// throws.
	if (!m_spNetReg || _iChild < 0 || _iChild >= m_spNetReg->GetNumChildren())
		return nullptr;
	return m_spNetReg->GetChild(_iChild);
}

CRegistry* CWorld_ClientCore::Registry_GetRoot()
{
	if (!m_spNetReg)
		ThrowError("Registry_GetRoot", "NULL registry.");
	return m_spNetReg.Get();
}

// ---------------------------------------------------------------------------------
// World
// ---------------------------------------------------------------------------------
void CWorld_ClientCore::World_InitClientExecuteObjects()
{
	// Zeroing the count leaves m_lspObjects alone. Demo_ReadInitialState calls this after its
	// first World_Init and gets the count back from the closing World_Init(-1, ...), which takes
	// it from the size of the list.
	m_nClientCopies = 0;
	// The heap can't grow, so the IDs it hands out stay within the NUM_CLIENTEXECUTE slots made
	// below.
	m_spClientObjectHeap = new CIDHeap(NUM_CLIENTEXECUTE, false);
	if (!m_spClientObjectHeap)
		ThrowMemError("World_InitClientExecuteObjects");
	m_lspClientExecute.clear();
	m_lspClientExecute.resize(NUM_CLIENTEXECUTE);
}

void CWorld_ClientCore::LinkAllObjects()
{
	const int T = Object_GetNumObjects();
	for (int i = 0; i < T; i++)
		ClientObject_Link(i);
}

void CWorld_ClientCore::World_Init(int _nObjects, int _nResources, const CStr& _WorldName)
{
	MSCOPE(CWorld_ClientCore::World_Init, WORLD_CLIENT);
	LogToSystemLog(CStr("(CWorld_ClientCore::World_Init) %s, %d, %d", _WorldName.Str(), _nObjects, _nResources));
	// A negative count keeps the present objects and only rebuilds the tables around them; 0 or
	// more drops them all and makes that many empty slots.
	if (_nObjects >= 0)
	{
		m_lspObjects.clear();
		m_lspObjects.resize(size_t(_nObjects));
	}
	m_nClientCopies = int(m_lspObjects.size());
	if (!(m_Mode & MODE_LIGHT))
		World_InitSelectionStack(m_nClientCopies, MAXSELECTIONS);

	const int T = Object_GetNumObjects();
	if (!(m_Mode & MODE_LIGHT))
	{
		if (m_Mode & MODE_PRIMARY)
		{
			m_lObjectPerfGraphs.clear();
			m_lObjectPerfGraphs.resize(size_t(T));
			for (CWC_ObjectPerfGraph& Graph : m_lObjectPerfGraphs)
				Graph.Create();
			m_PerfGraphFrame = 0;
		}
		m_spSpaceEnum = new CWO_SpaceEnum;
		if (!m_spSpaceEnum)
			ThrowMemError("World_Init");
		m_spSpaceEnum->Create(T, false);
		m_spViewClipPool = new CWO_IndexPool;
		m_spViewClipPool->Create(T);
		m_spSoundPool = new CWO_IndexPool;
		m_spSoundPool->Create(T);
	}

	// An empty name keeps the current map data. Demo playback depends on this, as it installs the
	// map data from the demo before it calls World_Init.
	if (_WorldName.Len() > 0)
	{
		spCMapData spMapData = new CMapData;
		spMapData->Create(m_spWData);
		spMapData->SetNumResources(_nResources);
		spMapData->SetWorld(_WorldName);
		if (m_spWData)
		{
			CStr Folder = _WorldName.GetPath();
			m_spWData->SetWorldFolder(Folder);
		}
		spMapData->SetFlags(CMapData::MAPDATA_CLOSED);
		m_spMapData = spMapData;
	}

	if (!(m_Mode & MODE_LIGHT))
	{
		m_lspFrames.clear();
		m_lFrameTimes.clear();
		Net_InitUpdateBuffers();
	}

	// Every index starts with a fresh sound record, so nothing of an earlier world's sounds
	// carries over to the object that now has the index.
	m_lObjectSounds.assign(size_t(T), CObjectSound());
	m_TimeScale = 1.0f;
	m_RenderTime = 0.0f;
	m_GameTick = 0;
	m_FrameFrac = 0.0f;
	m_MasterVolume = 1.0f;
	m_bListenerPlaced = false;
	m_WorldName = _WorldName.GetFilenameNoExt();
	m_nStatTicks = 0;
	m_StatExecuteTime = 0.0;

	m_pPhysPrimModel = nullptr;
	if (m_spClientMapData)
	{
		// Only an index above 0 counts as found; otherwise the pointer stays null from the line
		// above.
		const int iPrim = m_spClientMapData->GetResourceIndex_Model("PHYSICSPRIM");
		if (iPrim > 0)
			m_pPhysPrimModel = m_spClientMapData->GetResource_Model(iPrim);
	}
	LinkAllObjects();
}

void CWorld_ClientCore::World_Close()
{
	Sound_StopAllObjects();
	// The voice handles are stored in this list, so the voices are destroyed before it is cleared.
	for (CDirectionalSound& Dir : m_lDirectionalSounds)
		if (m_spSoundContext && Dir.m_hVoice >= 0)
			m_spSoundContext->Voice_Destroy(Dir.m_hVoice);
	m_lDirectionalSounds.clear();
	m_pWallmarkInterface = nullptr;
	m_iWallmarkContext = -1;
	// The instance and the raw model pointers come from the world model, which belongs to the map
	// data. They are dropped before m_spMapData is released at the end, so none of them is left
	// pointing into a released map.
	m_spSceneGraph = nullptr;
	m_pSceneGraph = nullptr;
	for (TPtr<CWObject_ClientExecute>& spObj : m_lspClientExecute)
		if (spObj)
			spObj->Clear();
	m_lspClientExecute.clear();
	m_iWorldModel = 0;
	m_pWorldModel = nullptr;
	m_spMapData = nullptr;
}

void CWorld_ClientCore::World_SetModel(int _iModel)
{
	// Setting the same model again keeps the scene graph and its links. World_Close resets the
	// index to 0, so the first model of the next world does get through.
	if (_iModel == m_iWorldModel)
		return;
	// Everything of the old model goes before the new one is looked up. If a step below throws,
	// these pointers are null and the enumeration functions fall back to listing all copies.
	m_spSceneGraph = nullptr;
	m_pSceneGraph = nullptr;
	m_pWorldModel = nullptr;
	m_pWallmarkInterface = nullptr;
	m_iWallmarkContext = -1;
	m_iWorldModel = _iModel;
	if (_iModel == 0)
		return;
	CXR_Model* pModel = m_spMapData ? m_spMapData->GetResource_Model(_iModel) : nullptr;
	if (!pModel)
		ThrowError("World_SetModel", "Unable to acquire world-model.");
	CXR_SceneGraphInterface* pSG = pModel->SceneGraph_GetInterface();
	if (!pSG)
		ThrowError("World_SetModel", "Model 0 was not a scene-graph model.");
	TPtr<CXR_SceneGraphInstance> spInst = pSG->SceneGraph_CreateInstance();
	if (!spInst)
		ThrowError("World_SetModel", "Unable to create scene graph instance.");
	spInst->SceneGraph_Create(Object_GetNumObjects());
	m_pWorldModel = pModel;
	m_pSceneGraph = pSG;
	m_spSceneGraph = spInst;
	// Wall marks go to the world model's mark contexts, made once per world.
	m_pWallmarkInterface = pModel->Wallmark_GetInterface();
	if (m_pWallmarkInterface)
	{
		// -1 means the model's contexts exist already; they serve this world too.
		m_pWallmarkInterface->Wallmark_CreateContext(4096);
		m_iWallmarkContext = 0;
	}
	// World_Init linked the objects before this scene graph instance existed, so they are linked
	// again now.
	LinkAllObjects();
}

CXR_Model* CWorld_ClientCore::World_GetModel()
{
	if (!m_pWorldModel)
		ThrowError("World_GetModel", "No world model available.");
	return m_pWorldModel;
}

void CWorld_ClientCore::CheckEnumSpace(int _n, int _MaxRet)
{
	if (_MaxRet < _n)
		ThrowError("World_EnumeratePVS", "Not enough enumeration space.");
}

int CWorld_ClientCore::World_EnumerateVisible(const CVec3Dfp32& _Pos, uint16* _piRet, int _MaxRet)
{
	if (m_pSceneGraph && m_spSceneGraph)
	{
		// Each successful lock must be paired with a release, so the count is held in n until the
		// PVS has been given back.
		const uint8* pPVS = m_pSceneGraph->SceneGraph_PVSLock(0, _Pos);
		if (pPVS)
		{
			const int n = m_spSceneGraph->SceneGraph_EnumeratePVS(pPVS, _piRet, _MaxRet, nullptr, 0);
			m_pSceneGraph->SceneGraph_PVSRelease(pPVS);
			return n;
		}
	}
	return World_EnumeratePVS(nullptr, _piRet, _MaxRet);
}

int CWorld_ClientCore::World_EnumeratePVS(const uint8* _pPVS, uint16* _piRet, int _MaxRet)
{
	if (_pPVS && m_pSceneGraph && m_spSceneGraph)
		return m_spSceneGraph->SceneGraph_EnumeratePVS(_pPVS, _piRet, _MaxRet, nullptr, 0);
	// Without a PVS every copy counts as visible: 3 copies give 0, 1 and 2. Client-execute objects
	// are not in this list. The space is checked first because the loop writes without a limit of
	// its own.
	CheckEnumSpace(m_nClientCopies, _MaxRet);
	for (int i = 0; i < m_nClientCopies; i++)
		_piRet[i] = uint16(i);
	return m_nClientCopies;
}

// Null unless Simulate has made the capture renderer, which exists only while physics rendering is
// on.
CRenderContext* CWorld_ClientCore::World_GetModelContext() { return m_spCapture.Get(); }

// ---------------------------------------------------------------------------------
// Frame
// ---------------------------------------------------------------------------------
void CWorld_ClientCore::Refresh()
{
	MSCOPE(CWorld_ClientCore::Refresh, WORLD_CLIENT);
	m_NetFlags &= ~NETFLAGS_FRAMECONSUMED;
	try
	{
		// Handles all waiting messages before anything is sent or unpacked, so the frames below
		// see this refresh's data. A lost connection ends the loop at once, and the return after
		// it skips the sending and unpacking.
		while (const CNetMsg* pMsg = Net_GetMsg())
		{
			// The handler gets a copy, so it doesn't depend on what becomes of the message that
			// Net_GetMsg points to.
			const CNetMsg Msg = *pMsg;
			Net_OnMessage(Msg);
			if (m_bConnectionLost)
				break;
		}
		if (m_bConnectionLost)
			return;
		// During demo playback the messages come from a file, so there is no server to send
		// variables or controls to.
		if (m_DemoState != 2)
		{
			Net_SendClientVars();
			Net_SendControls();
		}
		Net_UnpackGameFrames();
		Net_FlushMessages();
	}
	catch (CCException& _Ex)
	{
		// An error in any step above, such as a malformed message, drops the connection with the
		// error's text instead of reaching the caller of Refresh.
		Net_DropConnection(CStr(_Ex.GetExceptionText().Str()));
	}
	catch (std::exception& _Ex)
	{
		Net_DropConnection(CStr(_Ex.what()));
	}
}

void CWorld_ClientCore::Simulate()
{
	MSCOPE(CWorld_ClientCore::Simulate, WORLD_CLIENT);
	if (!m_spMapData)
		ThrowError("Simulate", "No WorldData.");

	// Physics rendering: the capture renderer and the wire container live only while
	// it is on; a server's mirror never draws.
	if (m_PhysRenderMask && m_Mode != MODE_LIGHT)
	{
		if (!m_spCapture)
		{
			m_spCapture = CreateByName<CRenderContextCapture>("CRenderContextCapture");
			try
			{
				if (m_spCapture)
					m_spCapture->Create(this, "");
			}
			catch (CCException&)
			{
				m_spCapture = nullptr;
			}
			// Reached with null both when the class can't be made and when Create threw. Clearing
			// the mask keeps the client from trying again and writing the message every tick.
			if (!m_spCapture)
			{
				ConsoleWrite("Unable to create capture-renderer.");
				m_PhysRenderMask = 0;
			}
		}
		// The mask is tested again because a failed capture renderer has just cleared it.
		if (m_PhysRenderMask && !m_spWireContainer)
		{
			m_spWireContainer = CreateByName<CWireContainer>("CWireContainer");
			if (m_spWireContainer)
			{
				m_spWireContainer->Create(8192);
				MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_spWireContainer.Get()), WIRECONTAINER_NAME);
			}
			else
				ConsoleWrite("Unable to create wire-container.");
		}
		if (m_spCapture)
		{
			CRC_Viewport VP;
			m_spCapture->BeginScene(&VP);
		}
		if (m_spWireContainer)
			m_spWireContainer->Update(0.05f);
	}
	else
	{
		m_spCapture = nullptr;
		if (m_spWireContainer)
			MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(m_spWireContainer.Get()), WIRECONTAINER_NAME);
		m_spWireContainer = nullptr;
	}

	// Net load of the last second.
	const fp64 Now = GetTime();
	// The window closes on the first tick more than a second after it opened. The per-tick figure
	// assumes ticks of 0.05 seconds: 3000 bytes give 150.
	if (Now - m_SecondStart > 1.0)
	{
		m_SecondStart = Now;
		m_nBytesLastSecond = m_nBytesSecond;
		m_nBytesLastSecondPerTick = fp32(m_nBytesSecond) * 0.05f;
		m_nBytesSecond = 0;
	}
	if (m_bNetLoad)
		ConsoleWrite(CStr("NetLoad %d, %d, %d", m_nBytesTick, int(m_nBytesLastSecondPerTick), m_nBytesLastSecond));
	PerfGraph_Plot(2, fp32(m_nBytesTick), (m_nBytesTick < 151) ? CPixel32(0xFF00A0FF) : CPixel32(0xFFFF0000));
	m_nBytesTick = 0;
	m_GameTick++;
	m_nStatTicks++;
	const fp64 ExecStart = CycleSeconds();

	// The shared index array has MAX_SIMULATE_OBJECTS entries, so a world with more copies than
	// that is refused.
	if (m_nClientCopies > MAX_SIMULATE_OBJECTS)
		ThrowError("Render_EnumerateView", "Too many objects.");

	// The objects to run: those in the PVS of the last camera, else every index.
	const int T = Object_GetNumObjects();
	// The value -1 means that no PVS was available, and then every index is run. A result of 0 is
	// different: the PVS was there but held no objects, and nothing is run.
	int nObj = -1;
	if (m_pSceneGraph && m_spSceneGraph)
	{
		const uint8* pPVS = m_pSceneGraph->SceneGraph_PVSLock(0, m_LastCamera.GetRow(3));
		if (pPVS)
		{
			nObj = m_spSceneGraph->SceneGraph_EnumeratePVS(pPVS, g_liSimulateObjects, MAX_SIMULATE_OBJECTS, nullptr, 0);
			m_pSceneGraph->SceneGraph_PVSRelease(pPVS);
		}
	}
	const bool bAll = nObj < 0;
	if (bAll)
		nObj = T;

	m_PerfGraphFrame++;
	int nVoices = 0;
	const bool bGraphs = m_bPerfGraph && !m_lObjectPerfGraphs.empty();
	for (int i = 0; i < nObj; i++)
	{
		const int iObj = bAll ? i : int(g_liSimulateObjects[i]);
		CWObject_Client* pObj = ClientObject_Get(iObj);
		if (!pObj || !pObj->m_pRTC)
			continue;
		// Such an object skips its handler and the timing, but its sounds are still updated. With
		// a parent, its last position is set to the present one, so it shows no movement between
		// ticks.
		if (pObj->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH)
		{
			if (pObj->m_iObjectParent)
				pObj->m_LastPos = pObj->m_LinkedPos;
			nVoices += Sound_UpdateObject(iObj);
			continue;
		}
		// Taken before the handler can move the object. It becomes m_LastPos afterwards, so the
		// last and linked positions span this tick's movement.
		const CMat4Dfp32 Saved = pObj->m_LinkedPos;
		const fp64 t0 = CycleSeconds();
		// The index tells the kind of object: client-execute objects get OnClientExecute and
		// copies of server objects get OnClientRefresh.
		if (iObj >= m_nClientCopies)
			pObj->m_pRTC->m_pfnOnClientExecute(pObj, this);
		else
			pObj->m_pRTC->m_pfnOnClientRefresh(pObj, this);
		const fp64 t = CycleSeconds() - t0;
		Statistics_AddClass(pObj->m_iClass, t, false);
		// The handler may have destroyed the object.
		if (CWObject_Client* pAfter = ClientObject_Get(iObj))
			pAfter->m_LastPos = Saved;
		if (bGraphs && iObj < int(m_lObjectPerfGraphs.size()))
		{
			CWC_ObjectPerfGraph& Graph = m_lObjectPerfGraphs[size_t(iObj)];
			// Clamps 0.001 - t to the range 0 to 1, which is what remains of one millisecond. A
			// time of 0.0004 gives (0.0006 - 0.9994 + 1) / 2 = 0.0006, and a time of 0.003 gives
			// (0.002 - 1.002 + 1) / 2 = 0.
			const fp32 v = fp32((std::fabs(0.001 - t) - std::fabs(0.001 - t - 1.0) + 1.0) * 0.5);
			if (Graph.m_spGraph[0])
				Graph.m_spGraph[0]->Plot2(fp32(t), v, CPixel32(0x6FFFFF00), CPixel32(0x3F000000));
			Graph.m_LastTime = t;
			Graph.m_LastFrame = m_PerfGraphFrame;
		}
		nVoices += Sound_UpdateObject(iObj);
	}
	// The 14 is only a threshold for this message; no voice is stopped here.
	if (nVoices > 14)
		ConsoleWrite(CStr("(CWorld_ClientCore::Sound_UpdateObject) nVoices %d/%d", nVoices, 14));
	// Objects that weren't timed this tick get a zero, so each graph moves on by one sample per
	// tick and they stay in step. The frame stamp set in the loop above tells which ones were
	// timed.
	if (bGraphs)
		for (CWC_ObjectPerfGraph& Graph : m_lObjectPerfGraphs)
			if (Graph.m_LastFrame != m_PerfGraphFrame)
			{
				if (Graph.m_spGraph[0])
					Graph.m_spGraph[0]->Plot(0.0f, CPixel32(0xFF101060));
				Graph.m_LastTime = 0.0;
			}

	const fp64 ExecTime = CycleSeconds() - ExecStart;
	m_StatExecuteTime += ExecTime;
	PerfGraph_Plot(4, fp32(ExecTime), CPixel32(0xFF700030));
}

bool CWorld_ClientCore::ExecuteString(const CStr& _Line)
{
	// False means that there is no console or that the command threw a CCException; the error's
	// text is not passed on.
	TPtr<CConsole> spCon = MRTC_GetRegisteredObject<CConsole>("SYSTEM.CONSOLE");
	if (!spCon)
		return false;
	try
	{
		spCon->ExecuteString(_Line);
	}
	catch (CCException&)
	{
		return false;
	}
	return true;
}

bool CWorld_ClientCore::Client_IsReady()
{
	// Demo playback counts as being in the game. The player object must exist as well, so a client
	// whose registry hasn't named one yet is not ready.
	return ClientObject_Get(m_iPlayerObj) && (m_State == STATE_INGAME || m_DemoState == 2) && m_spMapData &&
		   m_nClientCopies > 0;
}

void CWorld_ClientCore::Client_SetPaused(bool _bPaused)
{
	// The mode bit holds the pause state. Asking for the state it already has does nothing, so the
	// sound channels are paused and resumed once per change.
	const bool bPaused = (m_Mode & MODE_PAUSED) != 0;
	if (bPaused == _bPaused)
		return;
	if (_bPaused)
		m_Mode |= MODE_PAUSED;
	else
		m_Mode &= ~MODE_PAUSED;
	Sound_PauseChannels(_bPaused);
}
