// The world server's life: construction, Create (registries, map data, console),
// the object heap's sizing, the settings read from the registries, the clocks, the
// world model and the destruction.
#include "WServer_Core.h"

#include "Misc/MConsole.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Misc/MScript_Builtin.h"
#include "Misc/MSubSystem.h"
#include "Raster/MWireContainer.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "WData.h"
#include "XRModel.h"
#include "XRSceneGraph.h"

#include <cmath>

MRTC_IMPLEMENT_UNREGISTERED(CPlayer, CWC_Player);
MRTC_IMPLEMENT_DYNAMIC(CWorld_ServerCore, CWorld_Server);

namespace
{
// The time scale a server accepts: a scale of 0 would make a tick last for ever and a
// negative one would run the frame loop backwards.
constexpr fp32 TIMESCALE_MIN = 0.01f;
constexpr fp32 TIMESCALE_MAX = 100.0f;
} // namespace

CWorld_ServerCore::CWorld_ServerCore() {}

CWorld_ServerCore::~CWorld_ServerCore()
{
	ConsoleWrite("Destroying server.");
	LogToSystemLog("(CWorld_ServerCore::~CWorld_Server)");

	m_spScriptParser = nullptr;
	m_spBasicCommands = nullptr;
	m_spMathCommands = nullptr;
	m_spMessageQueue = nullptr;
	// The object manager is only asked when there is a container to remove. This has to come
	// before the member is cleared, since the registration is looked up with the container's
	// pointer.
	const bool bWires = m_spWireContainer.Get() != nullptr;
	if (bWires)
		MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(m_spWireContainer.Get()),
			"GAMECONTEXT.SERVER.WIRECONTAINER");
	m_spWireContainer = nullptr;

	// The world: every player leaves its object, every object goes, the name tree and
	// the hashes with them. Objects forget the server before they are released.
	for (int i = 0; i < m_lspPlayers.Len(); i++)
		if (m_lspPlayers[i])
			m_lspPlayers[i]->m_iObject = -1;
	World_ReleaseObjects();

	// Counting down keeps the indices still to visit valid even if a disconnect shortens the list.
	for (int i = Client_GetCount() - 1; i >= 0; i--)
		Client_Disconnect(i, 0);

	// The raw interface pointer set by World_SetModel is cleared together with the instance made
	// from it.
	m_spSceneGraph = nullptr;
	m_pSceneGraph = nullptr;
	// The game registry was handed in through Create and may live on, so the directory that
	// Registry_Refresh made in it is removed explicitly.
	if (m_spGameReg)
		m_spGameReg->DeleteDir("SERVER");

	LogToSystemLog("(CWorld_ServerCore::~CWorld_Server) Done.");
	// Create sets this bit after AddToConsole has returned, so a server that was kept off the
	// console does not try to leave it.
	if (m_ServerFlags & SERVER_FLAGS_CONSOLE)
	{
		// An exception that escapes a destructor ends the program, so it is caught here.
		try
		{
			RemoveFromConsole();
		}
		catch (CCException&)
		{
			// The console went before the server: nothing is left to leave.
		}
	}
}

void CWorld_ServerCore::Create(int _Flags, CRegistry* _pGameReg, CWorldData* _pWData)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Create", "WORLD_SERVER");
	m_GameTick = 0;
	m_GameTime = 0.0;
	m_ServerFlags = uint32(_Flags);

	m_spGameReg = _pGameReg;
	m_spWData = _pWData;

	spCMapData spMapData = new CMapData;
	if (!spMapData)
		ThrowMemError("Create");
	// The back pointer is set before the map data's Create runs, so that the server can already be
	// reached from there.
	spMapData->m_pWServer = this;
	m_spMapData = spMapData;
	spMapData->Create(spCWorldData(_pWData));

	if (!(_Flags & SERVER_FLAGS_NOCONSOLE))
	{
		AddToConsole();
		m_ServerFlags |= SERVER_FLAGS_CONSOLE;
	}

	m_SavePath = _pWData ? _pWData->ResolvePath("Save\\") : CStr();
	// A null game registry gets through these two lookups with the defaults, but Registry_Refresh
	// below throws on it.
	m_ClientClassName = _pGameReg ? _pGameReg->GetValue("CLIENTCLASS", CStr("CWorld_Client")) : CStr("CWorld_Client");
	m_GameName = _pGameReg ? _pGameReg->GetValue("DEFAULTGAME", CStr("QuorvelGame")) : CStr("QuorvelGame");

	// The order matters: the refresh creates the server registry, and Registry_ClearWorld needs it
	// to hold the WORLD directory.
	Registry_Refresh();
	Registry_ClearWorld();
}

void CWorld_ServerCore::World_InitObjects(int _MaxObjects)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::World_InitObjects", "WORLD_SERVER");
	// The size must be a multiple of 32, from 32 up to INDEXMASK: 100 fails because 100 & 31 is 4,
	// while 96 passes this test. Checking first means a bad size leaves the present heap
	// untouched.
	if (_MaxObjects < 32 || _MaxObjects > CTargetNameElement::INDEXMASK || (_MaxObjects & 31))
		ThrowError("World_InitObjects", CStr("Invalid object heap size. (%d)", _MaxObjects).Str());

	World_ReleaseObjects();
	m_lspObjects.SetLen(_MaxObjects);
	m_ObjectHeap.Create(_MaxObjects, false);
	m_ObjectHeap.AllocID(); // index 0 is never an object's
	m_GUIDHash.Create(_MaxObjects);

	// A new queue replaces the old one, so messages still waiting for the previous objects are not
	// delivered to new objects at the same indices.
	m_spMessageQueue = new TQueue<CMsgQueueElement>;
	m_spMessageQueue->Create(MSGQUEUE_LENGTH);

	World_InitSelectionStack(_MaxObjects, MAXSELECTIONS);
	m_spSpaceEnum = new CWO_SpaceEnum;
	m_spSpaceEnum->Create(_MaxObjects, true);
	// This comes after the heap has its new length, because the clients' m_lObjInfo lists must be
	// as long as the heap.
	Client_ResetObjInfo();
}

void CWorld_ServerCore::World_ReleaseObjects()
{
	// All back pointers are cut before anything is freed. Otherwise an object could still point at
	// a name node after the tree is cleared, or call the server while it is being released.
	for (int i = 0; i < m_lspObjects.Len(); i++)
		if (CWObject* pObj = m_lspObjects[i].Get())
		{
			pObj->m_pNameNode = nullptr;
			pObj->m_pWServer = nullptr;
		}
	m_NameTree.Clear();
	m_lspObjects.Clear();
	// Waiting destroy requests refer to the objects just released and must not reach the next
	// ones.
	m_liDeferredDestroy.Clear();
}

CConsole* CWorld_ServerCore::FindConsole()
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.CONSOLE");
	// The result is null if nothing is registered or the object is not a console, so callers test
	// it. The local reference ends here, so the returned pointer does not keep the console alive.
	return dynamic_cast<CConsole*>(spObj.Get());
}

// ---------------------------------------------------------------------------------
// Registries
// ---------------------------------------------------------------------------------
namespace
{
// The registry, or the getter's error naming what was never created.
CRegistry* Required(const CObj* _pServer, CRegistry* _pReg, const char* _pFunction, const char* _pMessage)
{
	// Throwing here lets callers of the getters use the result without a null test.
	if (!_pReg)
		throw CCException(_pServer, _pFunction, MRTC_LOCATION, _pMessage, 0);
	return _pReg;
}
} // namespace

CRegistry* CWorld_ServerCore::Registry_GetGame()
{
	return Required(this, m_spGameReg, "Registry_GetGame", "No game-registry created.");
}

CRegistry* CWorld_ServerCore::Registry_GetServer()
{
	return Required(this, m_spServerReg, "Registry_GetGame", "No server-registry created.");
}

CRegistry* CWorld_ServerCore::Registry_GetWorld()
{
	return Required(this, m_spWorldReg, "Registry_GetGame", "No world-registry created.");
}

CRegistry* CWorld_ServerCore::Registry_GetTemplates()
{
	return Required(this, m_spTemplateReg, "Registry_GetTemplates", "No template-registry created.");
}

void CWorld_ServerCore::Registry_Refresh()
{
	ISystemServices* pSys = MSystem_GetServices();
	CRegistry* pEnv = pSys ? pSys->GetEnvironment() : nullptr;
	// Missing system services or a missing environment count as the setting being off.
	m_bShowMsg = (pEnv && pEnv->GetValuei("SV_SHOWMSG", 0) != 0) ? 1 : 0;

	CRegistry* pGame = Registry_GetGame();
	m_spServerReg = pGame->CreateDir("SERVER");
	// This is a lookup, not a creation: without a TEMPLATES directory the member becomes null and
	// Registry_GetTemplates throws.
	m_spTemplateReg = m_spServerReg->Find("TEMPLATES");

	fp32 TimeScale = m_spServerReg->GetValuef("TIMESCALE", 1.0f);
	// The test is written in the negative so that NaN, which fails every comparison, is caught
	// too. 250 becomes 100, while 0, -1 and NaN become 0.01.
	if (!(TimeScale >= TIMESCALE_MIN && TimeScale <= TIMESCALE_MAX))
	{
		const fp32 Clamped = (TimeScale > TIMESCALE_MAX) ? TIMESCALE_MAX : TIMESCALE_MIN;
		ConsoleWriteL(CStr("(CWorld_ServerCore::Registry_Refresh) TIMESCALE %f is outside %.2f ... %.0f, using %f.",
			double(TimeScale), double(TIMESCALE_MIN), double(TIMESCALE_MAX), double(Clamped)));
		TimeScale = Clamped;
	}
	m_TimeScale = TimeScale;

	for (int i = 0; i < Client_GetCount(); i++)
		if (CRegistry* pNetReg = Registry_GetClientNetReg(i, 0))
		{
			// Clients run on the corrected scale, not the registry's raw value. The 0x10 bit,
			// UPDATE_REGISTRY, is what gets the changed key sent.
			pNetReg->SetKeyf("TIMESCALE", m_TimeScale);
			Client_SetUpdateFlags(i, 0x10);
		}
}

void CWorld_ServerCore::Registry_ClearWorld()
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::Registry_ClearWorld", "WORLD_SERVER");
	// The reference is dropped before the directory is deleted, so the member never points at a
	// deleted world registry. If a later step throws, Registry_GetWorld reports the missing
	// registry.
	m_spWorldReg = nullptr;
	CRegistry* pServer = Registry_GetServer();
	pServer->DeleteDir("WORLD");
	m_spWorldReg = pServer->CreateDir("WORLD");
	// Numbering starts again with the empty world, at the same value World_ReadRegistry uses when
	// no key is found.
	m_NextGUID = 1;
}

void CWorld_ServerCore::World_ReadRegistry()
{
	CRegistry* pWorld = Registry_GetWorld();
	// These keys are the ones World_WriteRegistry writes, and the two methods must stay in step. A
	// number lost here would let GUIDs already in use be given out again.
	m_NextGUID = pWorld->GetValuei("NEXTGUID", 1);
	m_WorldName = pWorld->GetValue("WORLD", CStr("$$$NoWorldName$$$"));
}

void CWorld_ServerCore::World_WriteRegistry()
{
	CRegistry* pWorld = Registry_GetWorld();
	pWorld->SetKey("WORLD", m_WorldName);
	pWorld->SetKeyi("NEXTGUID", m_NextGUID);
}

void CWorld_ServerCore::World_SetModel(int _iModel)
{
	MRTC_ProfileScope Scope("CWorld_ServerCore::World_SetModel", "WORLD_SERVER");
	m_iWorldModel = _iModel;
	// Without map data the model is null as well, so both cases end in the same error.
	CXR_Model* pModel = m_spMapData ? m_spMapData->GetResource_Model(_iModel) : nullptr;
	if (!pModel)
		ThrowError("World_SetModel", CStr("Invalid scenegraph model. (Rc %d)", _iModel).Str());
	CXR_SceneGraphInterface* pSceneGraph = pModel->SceneGraph_GetInterface();
	if (!pSceneGraph)
		ThrowError("World_SetModel", "Model was not a scene-graph model.");
	m_pSceneGraph = pSceneGraph;
	TPtr<CXR_SceneGraphInstance> spInstance = pSceneGraph->SceneGraph_CreateInstance();
	if (!spInstance)
		ThrowError("World_SetModel", "Unable to create scene graph instance.");
	// The instance is sized by the object heap, so World_InitObjects has to run before this
	// method.
	spInstance->SceneGraph_Create(m_lspObjects.Len());
	// The member is replaced only after the new instance has been created, so a failure in that
	// step keeps the old instance.
	m_spSceneGraph = spInstance;
}

void CWorld_ServerCore::World_EndLoadPause()
{
	// Only a pause made by the world change is ended here; one from another source is left in
	// place.
	if (!m_bPausedByWorldChange)
		return;
	if (TPtr<CConsole> spCon = TPtr<CConsole>(FindConsole()))
	{
		spCon->ExecuteString("pause 0");
		// The mark is cleared only after the command has run. If no console is found it stays set,
		// and a later call can try again.
		m_bPausedByWorldChange = 0;
	}
}
