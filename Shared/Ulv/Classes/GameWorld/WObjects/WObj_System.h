// The engine's system objects that every map uses: model objects (CWObject_Model and
// its animated, static and null relatives), the world spawn and the sky, the lights,
// fog volumes and flares, the two debugging markers (coordinate system and line), the
// triggers, ambient sounds, the relay and the position markers, and the objects that
// shape what the renderer draws (user portals, portals, mirrors, level of detail).
//
// On the server each class turns entity keys into model, sound and physics settings
// and packs what clients need into the replicated core data (models, sounds, the
// three animation numbers, the eight data words and the class bits of the client
// flags). On a client the class record's handlers read the copy and draw it through
// the render engine; they never reach the server object. Entity keys come from maps:
// a value that cannot be used takes a fallback or a console warning, never a crash.
//
// Main thread only, like every world object.
#ifndef WOBJ_SYSTEM_H
#define WOBJ_SYSTEM_H

#include "WClass.h"

#include "MDA_Vector.h"

class CXR_Model;

// Object messages of these classes.
enum
{
	OBJMSG_SPAWN = 0x100B,         // a deferred (WAITSPAWN) object spawns; 1 when it did
	OBJMSG_MODEL_SETFLAGS = 0x1012, // data word 3 = NOT the first parameter: the models' render-flag word
	OBJMSG_LINE_PLACE = 0x120,     // a line from the first vector to the second, colour in the first parameter
};

// Client-flag bits of the world spawn and the sky: offered to every view (the world
// client's view-clip list), so that the world and the sky are drawn in each of them.
enum
{
	CWO_CLIENTFLAGS_SYSTEM_EVERYVIEW = CWO_CLIENTFLAGS_LINKINFINITE | CWO_CLIENTFLAGS_VIEWCLIPLIST,
};

// ---------------------------------------------------------------------------------
// CWObject_Model: up to three models and two looping sounds.
// ---------------------------------------------------------------------------------
class CWObject_Model : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	// Gives the object one MODEL physics primitive of map model _iModel and installs it
	// at the current position; then grows the visibility box to the model's bounds.
	// With _bAdd the primitive is added to those the object has ("Too many physics-
	// primitives." when the state is full), otherwise it replaces them. A missing
	// model or one without collision only warns on the console; so does a state the
	// world refuses (the box still grows).
	virtual void Model_SetPhys(int _iModel, bool _bAdd, int _ObjectFlags, int _PhysFlags, bool _bWarn);
	// Model slot _iSlot (0-2; any other slot is ignored) = the map model of that name,
	// as Model_Set by index.
	virtual void Model_Set(int _iSlot, const char* _pName, bool _bPhys);
	// Model slot _iSlot (0-2) = _iModel, marked dirty. With _bPhys a model with collision
	// (a triangle mesh never) also becomes the object's physics; any model grows the
	// visibility box.
	virtual void Model_Set(int _iSlot, int _iModel, bool _bPhys);

	void OnEvalKey(const CRegistry* _pKey) override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;

	static void OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);

	// The map index of the world sub-model "$WORLD:n": the second world-model class
	// when the game registry's XR_MODE is 1. 0 without a world or map data.
	int WorldModelIndex(int _n);
	// The copy's drawing matrix: its previous-tick matrix and linked position blended
	// by the frame fraction.
	static CMat4Dfp32 RenderMatrix(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	// Draws model slots 0-2 with their own default states; _LightingMode >= 0 sets the
	// lighting value from it (2 gives 1.0, anything else 0.0).
	static void RenderModels(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine,
		const CMat4Dfp32& _Mat, int _LightingMode);

protected:
	// Grows the visibility box to the model's bounds merged with the current box.
	void GrowVisBox(CXR_Model* _pModel);
};

// A model that plays a skeletal animation (ANIM), spins about its vertical axis (ZROT
// turns per second, data word 0 = turns x 1024) and casts a shadow decal in the main
// view. The skeleton instance lives in client-data slot 0.
class CWObject_AnimModel : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	CWObject_AnimModel();
	void OnEvalKey(const CRegistry* _pKey) override;
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

// A model whose set-up may wait for OBJMSG_SPAWN (WAITSPAWN) and whose lighting mode
// (LIGHTINGMODE, animation number 1) is chosen by a key.
class CWObject_Static : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	int32 m_iWorldModel;   // BSPMODELINDEX, 0 = none
	int32 m_iPhysModel;    // PHYSMODEL
	int32 m_liModels[3];   // MODEL/MODEL0, MODEL1, MODEL2
	int32 m_liSounds[2];   // SOUND/SOUND0, SOUND1
	uint8 m_bWaitSpawn;

	CWObject_Static();
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnFinishEvalKeys() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	// Sets the models, physics and sounds the keys named and shows the object.
	void Spawn();

	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

// An invisible object: BSPMODELINDEX is taken and ignored.
class CWObject_Null : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	void OnEvalKey(const CRegistry* _pKey) override;
};

// ---------------------------------------------------------------------------------
// World spawn and sky
// ---------------------------------------------------------------------------------
class CWObject_WorldSpawn : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	int32 m_XRMode;     // XR_MODE
	int32 m_iBSPModel;  // BSPMODELINDEX, -1 = none

	CWObject_WorldSpawn();
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnCreate() override;
	// Publishes the rendering mode, installs the world model with its world physics
	// ("Failed to acquire world-model.", "Resource is not a CXR_Model.", "Unable to
	// set world physics state.") and hands model 0 to the server as the world's.
	void OnFinishEvalKeys() override;
	void OnRefresh() override;

	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static int OnClientUpdate(CWObject_Client* _pObj, CWorld_Client* _pWClient, const uint8* _pData, int _nBytes);
	static void OnClientLoad(CWObject_Client* _pObj, CWorld_Client* _pWClient, CCFile* _pFile, CMapData* _pMapData,
		int _Flags);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

// The sky model (SKY_NAME, default "CMF:Sky:Skies\Sky_Default.xrg") and the map's
// depth and water fog, kept in the data words and applied to the engine's fog state
// every frame.
class CWObject_WorldSky : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	CWObject_WorldSky();
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnCreate() override;
	void OnFinishEvalKeys() override;

	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);

	// A density from outside data as 16.16 fixed point, limited to 0..1 (not-a-number
	// gives 0).
	static int32 PackDensity(fp64 _v);
};

// ---------------------------------------------------------------------------------
// Lights
// ---------------------------------------------------------------------------------
enum
{
	CWO_LIGHT_FLAGS_FLARE = 0x2,
	CWO_LIGHT_FLAGS_FLAREDIRECTIONAL = 0x10,
	CWO_LIGHT_FLAGS_FLAREABSOLUTE = 0x200,
};

class CWObject_Light : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	int32 m_iLight;        // LIGHT_ID
	fp32 m_Color[3];       // 256 is full
	fp32 m_Range;
	uint16 m_LightFlags;
	uint16 m_LightType;

	CWObject_Light();
	// Only for the lighting compiler: destroyed at its spawn when it has no flare.
	virtual bool Light_IsStatic() { return true; }
	// Clients need the object (else NOUPDATE): a static light only with a flare.
	virtual bool Light_NeedsClient() { return (m_LightFlags & CWO_LIGHT_FLAGS_FLARE) != 0; }

	void OnEvalKey(const CRegistry* _pKey) override;
	void OnCreate() override;
	void OnFinishEvalKeys() override;
	void OnRefresh() override;
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;

	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);

	// The light values a client reads from a copy.
	class CClientLight
	{
	public:
		CVec3Dfp32 m_Color; // bytes of data word 0 x 4 / 255
		int m_Flags;        // upper half of the client flags
		fp32 m_Range;
		int m_Type;
		fp32 m_TickFrac;
	};
	static void ReadClientLight(CWObject_Client* _pObj, CWorld_Client* _pWClient, CClientLight& _Light);
	// Model slots 0-2 at _Mat; slot 0 as a flare when the light has one.
	static void RenderLightModels(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine,
		const CMat4Dfp32& _Mat, const CClientLight& _Light);
	// The flare of model _pModel at _Mat seen from the current view's camera; nothing
	// when it is out of range or (directional) seen from behind.
	static void RenderFlare(CWObject_Client* _pObj, CXR_Engine* _pEngine, CXR_Model* _pModel, const CMat4Dfp32& _Mat,
		const CVec3Dfp32& _Camera, const CClientLight& _Light);
	// The drifting light's phase time and drawing matrix.
	static fp32 DriftTime(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static CMat4Dfp32 DriftMatrix(const CMat4Dfp32& _LinkedPos, fp32 _T);
};

// A light the renderer lights every frame, drifting and turning slowly about its place.
class CWObject_Light2 : public CWObject_Light
{
	MRTC_DECLARE_WOBJECT;

public:
	bool Light_IsStatic() override { return false; }
	bool Light_NeedsClient() override { return true; }
	void OnFinishEvalKeys() override;
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

// A dynamic light that follows its object exactly; only a light of type 0 lights.
class CWObject_DynamicLight2 : public CWObject_Light
{
	MRTC_DECLARE_WOBJECT;

public:
	bool Light_IsStatic() override { return false; }
	bool Light_NeedsClient() override { return true; }
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

// ---------------------------------------------------------------------------------
// Fog volumes and flares
// ---------------------------------------------------------------------------------
class CWObject_FogVolume : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	fp32 m_Radius;
	fp32 m_Thickness;
	uint32 m_Color;

	CWObject_FogVolume();
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnCreate() override;
	void OnFinishEvalKeys() override;
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;

	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);

	// Radius and thickness packed into 16 bits: radius / 16 low, thickness x 16 high.
	static int16 PackSize(fp32 _Radius, fp32 _Thickness);
};

class CWObject_Flare : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	CWObject_Flare();
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnCreate() override;
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

// ---------------------------------------------------------------------------------
// Debug markers
// ---------------------------------------------------------------------------------
enum
{
	CWO_MARKER_LIFETICKS = 300,
	CWO_LINE_FADETICKS = 16,
};

// The axis cross "CoordSys" for 300 ticks, as a server object or a client-side one.
class CWObject_CoordinateSystem : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	int32 m_LifeTicks;

	CWObject_CoordinateSystem();
	void OnCreate() override;
	void OnRefresh() override;
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;

	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnClientCreate(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientExecute(CWObject_Client* _pObj, CWorld_Client* _pWClient);
};

// The model "Line" stretched between two points (OBJMSG_LINE_PLACE), fading out over
// its last 16 ticks and gone after 300.
class CWObject_Line : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	void OnCreate() override;
	void OnRefresh() override;
	mint OnMessage(const CWObject_Message& _Msg) override;

	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

// ---------------------------------------------------------------------------------
// Triggers
// ---------------------------------------------------------------------------------
// Messages triggers take and send. The pointer parameters of the three game messages
// travel in m_pParam0 and m_pParam1 and stay valid for the length of the send.
enum
{
	OBJMSG_TRIGGER_FIRE = 3,           // Trigger(first parameter): fire with that activator
	OBJMSG_TRIGGER_INSIDE = 0x300,     // from the trigger's own refresh: an object inside
	OBJMSG_IMPULSE = 0x110,            // to a target: first parameter the impulse, sender the activator
	OBJMSG_TELEPORT_INTHEWAY = 0x106,  // to what stands at a teleport destination, sender the traveller
	OBJMSG_GAME_CHANGEWORLD = 0x8A,    // to the game object: world name, the trigger's own name
	OBJMSG_GAME_MAPEXIT = 0x8B,        // to the game object: the trigger's own name
	OBJMSG_GAME_CHECKPOINT = 0x8C,     // to the game object: spawn-position name (null when empty), index
};

// A volume that fires for the objects of the chosen kinds inside it (every tick while
// active) and when sent OBJMSG_TRIGGER_FIRE. The plain trigger sends OBJMSG_IMPULSE with
// its MODE to every object TARGET names; the subclasses replace Trigger.
class CWObject_Trigger : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	int32 m_TriggerObjects;  // object flags of the kinds that fire it (TRIGGEROBJECTS)
	int32 m_Mode;            // the impulse (MODE)
	int16 m_bActive;         // 0: the volume is not tested (ACTIVE)
	int16 m_OwnObjectFlags;  // object flags of its physics
	int16 m_OwnIntersectFlags;

	CWObject_Trigger();
	// The trigger's action for the activator's object index.
	virtual void Trigger(int _iActivator);

	void OnEvalKey(const CRegistry* _pKey) override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;

protected:
	// The world sub-model "$WORLD:n" as the trigger's volume: "Failed to acquire
	// world-model." when the map has none.
	void SetWorldModelVolume(int _n);
	// A model by name as the trigger's volume; a missing model or one without
	// collision only warns.
	void SetModelVolume(const CStr& _Name);
	// Sends _Msg to the game object ("__GAMECONTROL__"), when there is one.
	void SendToGame(const CWObject_Message& _Msg);
	// "(CWObject_Trigger_ChangeWorld::OnMessage) No targetname specified." unless the
	// trigger has a name of its own; true when it has one.
	bool CheckOwnName();
};

enum
{
	CWO_TELEPORT_SILENT = 0x1,
};

// Moves the object inside to one of the objects TARGET names, at random, keeping its
// pose relative to the teleport; unless silent with an "Explosion2" and the sounds
// "TELEPORT1", "TELEPORT2" and its own looping "TELEPORT3".
class CWObject_Trigger_Teleport : public CWObject_Trigger
{
	MRTC_DECLARE_WOBJECT;

public:
	int32 m_TeleportFlags; // CWO_TELEPORT_*

	CWObject_Trigger_Teleport();
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnCreate() override;
	void OnFinishEvalKeys() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;

	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);

	// Teleports object _iObj when it stands in the teleport.
	void Teleport(int _iObj);
	// Places object _iObj at _Mat; when it does not fit, whatever is in the way gets
	// OBJMSG_TELEPORT_INTHEWAY and the placement is tried once more. An object that no
	// longer exists counts as placed.
	bool Place(int _iObj, const CMat4Dfp32& _Mat);
};

// A region whose objects travel to the next level under its zone name; at spawn the
// world server brings in the objects that travelled to it.
class CWObject_Trigger_TransitZone : public CWObject_Trigger
{
	MRTC_DECLARE_WOBJECT;

public:
	CStr m_ZoneName;

	CWObject_Trigger_TransitZone();
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnSpawnWorld() override;
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
};

// Asks the game object to change to WORLD (OBJMSG_GAME_CHANGEWORLD) while a player is
// inside; WAITSPAWN makes it wait for OBJMSG_SPAWN.
class CWObject_Trigger_ChangeWorld : public CWObject_Trigger
{
	MRTC_DECLARE_WOBJECT;

public:
	CStr m_WorldName;
	uint8 m_bReady;

	CWObject_Trigger_ChangeWorld();
	void Trigger(int _iActivator) override;
	void OnEvalKey(const CRegistry* _pKey) override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
};

// Tells the game object that a player left the map through it (OBJMSG_GAME_MAPEXIT),
// once.
class CWObject_Trigger_MapExit : public CWObject_Trigger
{
	MRTC_DECLARE_WOBJECT;

public:
	uint8 m_bReady;

	CWObject_Trigger_MapExit();
	void Trigger(int _iActivator) override;
	void OnEvalKey(const CRegistry* _pKey) override;
	mint OnMessage(const CWObject_Message& _Msg) override;
};

// Tells the game object that a checkpoint was reached (OBJMSG_GAME_CHECKPOINT), once.
class CWObject_Trigger_CheckPoint : public CWObject_Trigger
{
	MRTC_DECLARE_WOBJECT;

public:
	uint8 m_bReady;
	CStr m_SpawnPos;   // SPAWNPOS
	int32 m_iCheckPoint; // INDEX

	CWObject_Trigger_CheckPoint();
	void Trigger(int _iActivator) override;
	void OnEvalKey(const CRegistry* _pKey) override;
	mint OnMessage(const CWObject_Message& _Msg) override;
};

// ---------------------------------------------------------------------------------
// Sound, system and marker objects
// ---------------------------------------------------------------------------------
enum
{
	CWO_SOUND_NUMRANDOM = 3,
	CWO_SOUND_DEFAULTMAXTICKS = 1199,
	CWO_SOUND_DEFAULTMINTICKS = 599,
};

// An ambient sound source: two looping sounds carried by the object and three random
// one-shot sounds the server plays at random intervals at its position.
class CWObject_Sound : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	int32 m_liLoopSounds[2];                       // SOUND/SOUND0, SOUND1
	uint8 m_bWaitSpawn;                            // WAITSPAWN
	int32 m_liRandomSounds[CWO_SOUND_NUMRANDOM];   // RANDOMSOUNDn_SOUND
	int32 m_lRandomMax[CWO_SOUND_NUMRANDOM];       // RANDOMSOUNDn_MAXTIME, ticks
	int32 m_lRandomMin[CWO_SOUND_NUMRANDOM];       // RANDOMSOUNDn_MINTIME, ticks
	int32 m_lNextPlay[CWO_SOUND_NUMRANDOM];        // game tick of the next play

	CWObject_Sound();
	// Starts the sounds: the first random plays scheduled, the looping sounds set, the
	// object shown (and refreshed when it has random sounds).
	virtual void Sound_Spawn();

	void OnEvalKey(const CRegistry* _pKey) override;
	void OnFinishEvalKeys() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;
};

// An invisible relay: OBJSYSMSG_SETMODEL, OBJMSG_IMPULSE and OBJMSG_SPAWN go to each of
// its children in hierarchy order.
class CWObject_System : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	void OnCreate() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
};

// Markers the game looks up. A player start keeps its team (TEAM, -1 for none) in
// data word 0.
class CWObject_Info_Player_Start : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnCreate() override;
};

// An intermission point, which clients receive.
class CWObject_Info_Intermission : public CWObject_Info_Player_Start
{
	MRTC_DECLARE_WOBJECT;

public:
	void OnFinishEvalKeys() override;
};

// A destination of teleports; never refreshed.
class CWObject_Info_Teleport_Destination : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	CWObject_Info_Teleport_Destination();
};

// ---------------------------------------------------------------------------------
// Portals, mirror, level of detail
// ---------------------------------------------------------------------------------
enum
{
	OBJMSG_USERPORTAL_SETSTATE = 0x200, // bit 0 of the first parameter: the sender's state
	OBJMSG_USERPORTAL_ADDUSER = 0x201,  // registers the sender (at most four), then as 0x200

	CWO_USERPORTAL_MAXUSERS = 4,
	CWO_USERPORTAL_NOCLOSEDISTANCE = 0x7FFF,
	CWO_PORTAL_COLOR = 0x003F3F6F,
	CWO_MIRROR_COLOR = 0x3F3F7F6F,
	CWO_MIRROR_HALFSIZE = 128,
};

// Opens and closes one of the world model's designer-numbered portals (USERPORTAL) in
// every view: animation number 0 the portal, 1 the close distance, 2 the state. While
// users are registered the portal is open when any of them holds it open.
class CWObject_Func_UserPortal : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	uint16 m_liUsers[CWO_USERPORTAL_MAXUSERS];
	uint8 m_lUserStates[CWO_USERPORTAL_MAXUSERS];
	uint8 m_nUsers;

	CWObject_Func_UserPortal();
	void OnEvalKey(const CRegistry* _pKey) override;
	mint OnMessage(const CWObject_Message& _Msg) override;

	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
	// The portal value the copy gives a view whose camera stands at _Camera: portal
	// number + state x 65536, the state closed beyond the close distance.
	static int32 PortalValue(const CWObject_CoreData* _pObj, const CVec3Dfp32& _Camera);
};

// A window onto the view from its TARGET: a rectangle of half width animation number
// 0 and half height 1 in its own x = 0 plane, and the transform from its frame to the
// target's (animation number 2 the target, found on the server).
class CWObject_Func_Portal : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	TList_Vector<CVec3Dfp32> m_lPoints; // travels only through saved games

	CWObject_Func_Portal();
	void OnEvalKey(const CRegistry* _pKey) override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;

	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
	// The portal's view transform from its linked position to the target's; with
	// _bFlip the target's axis rows mirrored in the portal's plane x = 0, no translation.
	static CMat4Dfp32 PortalTransform(const CMat4Dfp32& _Portal, const CMat4Dfp32& _Target, bool _bFlip);
};

// A fixed mirror square of 256 units in its own x = 0 plane.
class CWObject_Func_Mirror : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

// A model drawn only while the camera is within MINDISTANCE and MAXDISTANCE (data
// words 0 and 1 hold them squared).
class CWObject_Func_LOD : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	CWObject_Func_LOD();
	void OnEvalKey(const CRegistry* _pKey) override;
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

#endif
