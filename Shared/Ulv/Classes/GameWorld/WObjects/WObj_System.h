// The engine's system objects that every map uses: model objects (CWObject_Model and
// its animated, static and null relatives), the world spawn and the sky, the lights,
// fog volumes and flares, and the two debugging markers (coordinate system and line).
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

#endif
