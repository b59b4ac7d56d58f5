// The game's small periphery objects, which give a level sound, life and movement:
// - the sound volume: a brush volume with a reverb (in its client data) and four
//   directional ambient sounds (in its replicated words);
// - fire that starts on an impulse, bouncing gibs that bleed and stain, their blood
//   drops, a short-lived client marker, a model that changes its look on impulses and
//   a directional marker point;
// - the navigation probe (a debugging walker of the world's portal paths) and the
//   rising, fading floating number with its custom model;
// - wall marks placed by the map, grass, torches and flames, sparkles, a plain dynamic
//   light and a coloured flare that wanders on a sine path;
// - platforms that rise and sink or spin, a pad that throws what touches it, and a
//   floating test raft that gives the physics a grid of body points;
// - the floating object that bobs and rocks on a sum of sine waves.
//
// Entity keys come from maps: a value that cannot be used is ignored or warned about on
// the console, never a crash. Main thread only, like every world object.
#ifndef WOBJ_MISC_H
#define WOBJ_MISC_H

#include "WObjects/WObj_AutoVar.h"
#include "WObjects/WObj_System.h"
#include "WObj_Sys/WObj_Physical.h"

#include "MDA_Vector.h"
#include "XRCustomModel.h"

class CSC_ReverbParams;

// Messages of these objects.
enum
{
	OBJMSG_SOUNDVOLUME_GETREVERB = 666,   // client: the 44-byte reverb block into the message data
	OBJMSG_NAVPROBE_MOVETO = 0x600,       // the destination in the first vector
};

// The direction word of the sound volume's ambient sounds: each component c becomes
// the byte trunc((c / (2 x range) + 0.5) x 128), of which only the low eight bits are
// kept (x in bits 16-23, y 8-15, z 0-7). A component that is not a number gives 0.
uint32 WObj_PackDirection24(const CVec3Dfp32& _v, fp32 _Range);

// ---------------------------------------------------------------------------------
// CWObject_SoundVolume
// ---------------------------------------------------------------------------------
class CWObject_SoundVolume : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		NUMAMBIENT = 4,
		CLIENTDATA_GROUP = 12,        // the reverb group: dirty bit 0x1000
		CLIENTDATA_AMBIENT4 = 13,     // the fourth ambient sound's packed word: 0x2000
		REVERB_BLOCK_SIZE = 44,
		DEFAULT_PACKED = 0x64000000,  // no direction, falloff percentage 100
	};

	// The reverb the volume gives the listener and the fourth ambient sound's packed
	// word, which has no data word of its own. Every reverb field is in one group.
	class CClientData : public CReferenceCount, public CAutoVarContainer
	{
		AUTOVAR_SETCLASS(CClientData);

	public:
		AUTOVAR(uint8, m_ApplyFilter, CLIENTDATA_GROUP);
		AUTOVAR(int16, m_Room, CLIENTDATA_GROUP);
		AUTOVAR(int16, m_RoomHF, CLIENTDATA_GROUP);
		AUTOVAR(int16, m_Reflections, CLIENTDATA_GROUP);
		AUTOVAR(int16, m_Reverb, CLIENTDATA_GROUP);
		AUTOVAR(fp32, m_RoomRolloffFactor, CLIENTDATA_GROUP);
		AUTOVAR(fp32, m_DecayTime, CLIENTDATA_GROUP);
		AUTOVAR(fp32, m_DecayHFRatio, CLIENTDATA_GROUP);
		AUTOVAR(fp32, m_ReflectionsDelay, CLIENTDATA_GROUP);
		AUTOVAR(fp32, m_ReverbDelay, CLIENTDATA_GROUP);
		AUTOVAR(fp32, m_Diffusion, CLIENTDATA_GROUP);
		AUTOVAR(fp32, m_Density, CLIENTDATA_GROUP);
		AUTOVAR(fp32, m_HFReference, CLIENTDATA_GROUP);
		AUTOVAR(int32, m_Ambient4Packed, CLIENTDATA_AMBIENT4);

		AUTOVAR_PACK_BEGIN
		AUTOVAR_PACK_VAR(m_ApplyFilter)
		AUTOVAR_PACK_VAR(m_Room)
		AUTOVAR_PACK_VAR(m_RoomHF)
		AUTOVAR_PACK_VAR(m_RoomRolloffFactor)
		AUTOVAR_PACK_VAR(m_DecayTime)
		AUTOVAR_PACK_VAR(m_DecayHFRatio)
		AUTOVAR_PACK_VAR(m_Reflections)
		AUTOVAR_PACK_VAR(m_ReflectionsDelay)
		AUTOVAR_PACK_VAR(m_Reverb)
		AUTOVAR_PACK_VAR(m_ReverbDelay)
		AUTOVAR_PACK_VAR(m_Diffusion)
		AUTOVAR_PACK_VAR(m_Density)
		AUTOVAR_PACK_VAR(m_HFReference)
		AUTOVAR_PACK_VAR(m_Ambient4Packed)
		AUTOVAR_PACK_END

		// The reverb fields from the sound layer's defaults, apply filter 0, the fourth
		// ambient word at its default.
		CClientData();
		void SetReverb(const CSC_ReverbParams& _Reverb);
		// The block the listener takes.
		void GetReverb(CSC_ReverbParams& _Reverb) const;
	};

	CWObject_SoundVolume();

	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnFinishEvalKeys() override;
	void OnRefresh() override;
	int OnCreateClientUpdate(int _iClient, const uint32* _pClientEntry, CWObject_CoreData* _pOld, uint8* _pData,
		int _Capacity, int _Flags) override;

	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
	// The world-object update, then the client-data groups it announces. A group the
	// bytes do not hold throws "Corrupt client data." and changes nothing. Safe on
	// untrusted input.
	static int OnClientUpdate(CWObject_Client* _pObj, CWorld_Client* _pWClient, const uint8* _pData, int _nBytes);

	// The client data of a server object or a client copy: made in the first
	// client-object slot when it is not there ("Unable to create client objects." when
	// that fails).
	static CClientData* GetClientData(CWObject_CoreData* _pObj);
	// Ambient sound _iSound (1-4): the sound resource index and the packed word.
	static int32 AmbientSound(CWObject_CoreData* _pObj, int _iSound);
	static uint32 AmbientPacked(CWObject_CoreData* _pObj, int _iSound);

protected:
	void SetAmbientPacked(int _iSound, uint32 _Packed);
	void SetBSPModel(int _n);
};

// ---------------------------------------------------------------------------------
// Fire, gibs, toggles and markers
// ---------------------------------------------------------------------------------
// A fire model that burns from creation, or from its first impulse with WAITSPAWN:
// ANIM0 = the start tick, ANIM1 bit 0 = burning.
class CWObject_FireExt : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	mint OnMessage(const CWObject_Message& _Msg) override;

	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

// A flying body part, only as a client-side object: it falls, bounces, sheds blood
// drops every 20 units while moving, stains where it lands, comes to rest and is gone
// at age 120. Data words 0-2: the last drop position, 3-5 the last stain, 6 the
// stillness counter.
class CWObject_Gib : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		LIFETICKS = 120,
		RESTTICKS = 5,
	};
	static void OnClientCreate(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientExecute(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);
};

// A falling blood drop of a gib, gone after 25 client ticks.
class CWObject_GibBlood : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		LIFETICKS = 25,
	};
	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnClientCreate(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientExecute(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

// A client-side marker that shows "GIB1" for 100 client ticks.
class CWObject_ClientCoordSys : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		LIFETICKS = 100,
	};
	static void OnClientCreate(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientExecute(CWObject_Client* _pObj, CWorld_Client* _pWClient);
};

// A model that changes its look on numbered impulses (IMPULSEn keys: "none", "bspmodel"
// or a model name); ROTATE turns it slowly about its z axis on the clients.
class CWObject_Model_Toggle : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		TOGGLE_BSPMODEL = -1,
		CLIENTFLAGS_ROTATE = 0x100, // the object flag ROTATE sets
	};
	TList_Vector<int32> m_liImpulses;
	TList_Vector<int32> m_liModels; // 0 none, -1 the default BSP model, else a model index
	int32 m_iDefaultBSPModel;

	CWObject_Model_Toggle();
	void OnEvalKey(const CRegistry* _pKey) override;
	mint OnMessage(const CWObject_Message& _Msg) override;

	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

// A directional marker: never refreshed on clients, data word 0 = -1.
class CWObject_DirectionalPoint : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	void OnCreate() override;
};

// ---------------------------------------------------------------------------------
// Navigation probe and floating numbers
// ---------------------------------------------------------------------------------
// The path finding the probe walks by, offered by the world's model: a node path
// between two points and the portal polygon between two neighbouring nodes.
class CWO_ProbePathInterface
{
public:
	virtual ~CWO_ProbePathInterface() {}
	// Up to _MaxNodes node numbers of a path from _From to _To into _piNodes; answers
	// the count (0 for no path).
	virtual int ProbePath_Find(const CVec3Dfp32& _From, const CVec3Dfp32& _To, uint16* _piNodes, int _MaxNodes) = 0;
	// The vertices of the portal between nodes _iNode0 and _iNode1 (at most _MaxVerts
	// into _pVerts); answers the count, 0 when the nodes have no portal between them.
	virtual int ProbePath_GetPortal(int _iNode0, int _iNode1, CVec3Dfp32* _pVerts, int _MaxVerts) = 0;
};

class CWObject_NavigationProbe : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		MAXPATH = 256,
	};
	TList_Vector<uint16> m_liPath;
	int32 m_PathPos;          // -1: start the path on the next refresh
	CVec3Dfp32 m_Waypoint;
	CVec3Dfp32 m_Destination;

	CWObject_NavigationProbe();
	void OnCreate() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;

	// The world model's path interface, or null when the world has none.
	virtual CWO_ProbePathInterface* GetPathInterface();

	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
};

// An integer (ANIM0) that rises and fades in the world for 3 seconds, red when ANIM1 is
// not 0, removed after 100 ticks.
class CWObject_Number : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		LIFETICKS = 100,
	};
	void OnCreate() override;
	void OnRefresh() override;

	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

// The model of the floating number: draws the state's first animation value as text in
// the font of the state's render data.
class CXR_Model_Number : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	// The colour 0xAARRGGBB of the text at _Time seconds: grey (0x808080) or red
	// (0xC06060) with alpha (3 - time) x 85 truncated, limited to 0..255.
	static uint32 TextColor(bool _bRed, fp32 _Time);
	// How far the text has risen at _Time seconds: time squared x 3 units.
	static fp32 TextRise(fp32 _Time) { return _Time * _Time * 3.0f; }

protected:
	void OnCreate(const char* _pParam) override;
	void Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat) override;
};

// ---------------------------------------------------------------------------------
// Wall marks, grass, torches and small lights
// ---------------------------------------------------------------------------------
class CWObject_Wallmark : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		WALLMARK_SIZEMASK = 0xFFF,
		WALLMARK_PLACENOW = 0x1000,
		WALLMARK_ONCE = 0x2000,
	};
	bool m_bWaiting;

	CWObject_Wallmark();
	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;

	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

class CWObject_Grass : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnRefresh() override;

	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

class CWObject_Light_Flame : public CWObject_Light
{
	MRTC_DECLARE_WOBJECT;

public:
	// Kept at spawn and sent to clients: its models are what the player sees (a
	// static light without a flare would be removed).
	bool Light_IsStatic() override { return false; }
	bool Light_NeedsClient() override { return true; }
	void OnCreate() override;
	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
};

class CWObject_Light_WallTorch : public CWObject_Light
{
	MRTC_DECLARE_WOBJECT;

public:
	// Kept at spawn and sent to clients: its models are what the player sees (a
	// static light without a flare would be removed).
	bool Light_IsStatic() override { return false; }
	bool Light_NeedsClient() override { return true; }
	void OnCreate() override;
	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);

	// Slot 0 the torch model _pTorch, slot 1 the torch fire, a random animation start;
	// with _bWarn a missing fire is reported on the console.
	static void CreateTorch(CWObject_Light* _pLight, const char* _pTorch, bool _bWarn);
};

class CWObject_Light_WallTorch3 : public CWObject_Light
{
	MRTC_DECLARE_WOBJECT;

public:
	bool Light_IsStatic() override { return false; }
	bool Light_NeedsClient() override { return true; }
	void OnCreate() override;
	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
};

class CWObject_Light_WallTorch5 : public CWObject_Light
{
	MRTC_DECLARE_WOBJECT;

public:
	bool Light_IsStatic() override { return false; }
	bool Light_NeedsClient() override { return true; }
	void OnCreate() override;
	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
};

class CWObject_Torch5 : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	void OnCreate() override;
	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
};

class CWObject_Sparkles1 : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		LIFETICKS = 36,
	};
	void OnCreate() override;
	void OnRefresh() override;
	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnClientCreate(CWObject_Client* _pObj, CWorld_Client* _pWClient);
	static void OnClientExecute(CWObject_Client* _pObj, CWorld_Client* _pWClient);
};

// A white light of radius 100 at the object; its range and colour only travel through
// saved games.
class CWObject_DynamicLight : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	int32 m_Range;
	int32 m_Color;

	CWObject_DynamicLight();
	void OnCreate() override;
	void OnRefresh() override;
	// The world object's record, then range and colour (two little-endian words).
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;

	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

// A coloured flare (COLOR, ANIM2 as RGBA 4:4:4:4) that wanders on a sine path about its
// base and lights within 250 units.
class CWObject_SineFlare : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	uint32 m_Color;
	CVec3Dfp32 m_BasePos;

	CWObject_SineFlare();
	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnFinishEvalKeys() override;
	void OnRefresh() override;
	// The world object's record, then the colour and the base position (four
	// little-endian words).
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;

	// The offset from the base at animation age _Ticks.
	static CVec3Dfp32 SineOffset(fp32 _Ticks);

	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

// ---------------------------------------------------------------------------------
// Platforms, acceleration pad and test raft
// ---------------------------------------------------------------------------------
class CWObject_Func_Plat : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	CVec3Dfp32 m_BottomPos;
	fp32 m_Height;
	fp32 m_Speed;
	int32 m_Direction; // 0 rising, 1 sinking

	CWObject_Func_Plat();
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnRefresh() override;
	// The model's record, then bottom position, height and speed (five floats) and the
	// direction; a record that ends early throws and changes nothing.
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
};

class CWObject_Func_RotatePlat : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	fp32 m_AngularSpeed; // turns per tick
	CVec3Dfp32 m_Axis;
	bool m_bAxisGiven;

	CWObject_Func_RotatePlat();
	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnFinishEvalKeys() override;
	void OnRefresh() override;
	// The model's record, then the axis and the angular speed (four floats).
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
};

class CWObject_Trigger_AccPad : public CWObject_Trigger
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		COOLDOWN_TICKS = 4,
	};
	CVec3Dfp32 m_Velocity;
	int32 m_Cooldown;

	CWObject_Trigger_AccPad();
	void OnEvalKey(const CRegistry* _pKey) override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;
	// The trigger's record, then the velocity (three floats) and the cooldown.
	void OnLoad(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
	void OnSave(CCFile* _pFile, CMapData* _pMapData, int _Flags = 0) override;
};

class CWObject_TestRaft : public CWObject_Physical
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		NUMPOINTS = 32,
		MINCAPACITY = 48,
	};
	void OnFinishEvalKeys() override;
	// Two layers of 4 x 4 points, 32 units apart and 8 units between the layers, in
	// world space; a capacity below 48 throws "Too few vertices supported.".
	int Phys_GetPoints(CVec3Dfp32* _pPoints, int _Capacity) override;
};

// ---------------------------------------------------------------------------------
// CWObject_Func_Float
// ---------------------------------------------------------------------------------
class CWObject_Func_Float : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	class CWaveform
	{
	public:
		int32 m_Type;          // 0-2 X-, Y-, Z-Pos; 3-5 X-, Y-, Z-Axis; anything else none
		fp32 m_Amplitude;      // units or degrees
		fp32 m_PeriodScale;    // the period in seconds x 3.1830988144060384
	};
	TList_Vector<CWaveform> m_lWaveforms;
	CMat4Dfp32 m_BaseMat;

	CWObject_Func_Float();
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnInitInstance(int _Param0, int _Param1) override;
	void OnRefresh() override;

	// The placement at time base _t (ticks).
	CMat4Dfp32 FloatMatrix(fp32 _t) const;
	// The engine's table sine of _x radians, interpolated between the 256 entries.
	static fp32 TableSin(fp32 _x);
};

#endif
