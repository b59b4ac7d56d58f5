// The state every character replicates to the client copies of itself.
//
// CWO_Player_ClientData holds the player-level bookkeeping of prediction (the copy's
// game tick and time, flag words). CWO_Character_ClientData adds the character's 66
// auto variables in wire order (each marks its dirty group when it changes), the
// anim-graph instance with its callback layer, the item models, the time-scale
// record, the camera and its points, the water-effect ring and the per-copy working
// state of movement, control and targeting.
//
// Wire form inside an object update: the dirty mask (7 bits a byte), then every
// variable whose group is in the mask, in table order: numbers little-endian in their
// own width, vectors as three floats, the two reserved directions packed into 32 bits
// at length 2.0, texts as an int32 count and the bytes, item models in their packed
// form, and the five process-local references as one 32-bit word of 0 each (a peer's
// references mean nothing here; each side binds its own). Unpacking a peer's bytes is
// safe on untrusted input: a record that ends early or carries a text that does not
// fit throws "Corrupt client data." and leaves the copy as it was.
//
// Main thread only.
#ifndef WOBJ_CHARCLIENTDATA_H
#define WOBJ_CHARCLIENTDATA_H

#include "AutoVar_AttachModel.h"
#include "Quorvel_Camera.h"
#include "WAGI.h"
#include "WControlFrame.h"
#include "WObj_CharAnimGraph.h"
#include "MMath_Shapes.h"
#include "WObjects/WObj_AutoVar.h"
#include "XRCollisionInfo.h"
#include "XRModel.h"
#include "XRSkeleton.h"
#include "XRMultiModelInstance.h"

class CControlFrame;
class CWObject_Client;
class CWObject_CoreData;
class CWorld_Client;
class CWorld_PhysState;

// A replicated text of at most 251 bytes (the 252-byte capacity keeps a terminator).
class CAutoVar_Text252
{
public:
	enum
	{
		CAPACITY = 252,
	};
	int32 m_Len;
	char m_Str[CAPACITY];

	CAutoVar_Text252() : m_Len(0) { m_Str[0] = 0; }
	// _pText (null for empty). A text of 252 bytes or more does not fit: "Text of %d
	// bytes does not fit the 252-byte capacity of a replicated text." and the text is
	// kept.
	void Set(const char* _pText);
	const char* Str() const { return m_Str; }
	bool operator==(const CAutoVar_Text252& _o) const { return m_Len == _o.m_Len && memcmp(m_Str, _o.m_Str, size_t(m_Len)) == 0; }
	// Count and bytes. A peer's count below 0, of 252 or more, or past the bytes left
	// throws "Corrupt client data.".
	void AutoVar_PackValue(CAutoVarCursor& _c, CMapData*) const;
	void AutoVar_UnpackValue(CAutoVarCursor& _c, CMapData*);
};

// A direction packed into 32 bits at length 2.0 (TVector3::Pack32).
class CAutoVar_PackedDir
{
public:
	CVec3Dfp32 m_V;
	CAutoVar_PackedDir() : m_V(0.0f, 0.0f, 0.0f) {}
	explicit CAutoVar_PackedDir(const CVec3Dfp32& _v) : m_V(_v) {}
	bool operator==(const CAutoVar_PackedDir& _o) const { return m_V[0] == _o.m_V[0] && m_V[1] == _o.m_V[1] && m_V[2] == _o.m_V[2]; }
	void AutoVar_PackValue(CAutoVarCursor& _c, CMapData*) const;
	void AutoVar_UnpackValue(CAutoVarCursor& _c, CMapData*);
};

// A reference into this process. It takes one 32-bit word on the wire, always 0: the
// receiver reads the word and keeps its own reference.
class CAutoVar_LocalRef
{
public:
	void* m_p;
	CAutoVar_LocalRef() : m_p(nullptr) {}
	explicit CAutoVar_LocalRef(void* _p) : m_p(_p) {}
	bool operator==(const CAutoVar_LocalRef& _o) const { return m_p == _o.m_p; }
	void AutoVar_PackValue(CAutoVarCursor& _c, CMapData*) const;
	void AutoVar_UnpackValue(CAutoVarCursor& _c, CMapData*);
};

// The character's own clock: a ramp from the scale at its start to a target scale,
// and the scale and scaled time of the last per-tick update.
class CWO_Character_TimeScale
{
public:
	fp32 m_TargetScale;     // 1.0
	CFixedTime m_RampStart;
	fp32 m_RampDuration;    // seconds, 0: no ramp
	fp32 m_RampInvDuration;
	fp32 m_StartScale;      // 1.0
	CFixedTime m_StartScaledTime;
	fp32 m_StartTickLength; // 0.05
	CFixedTime m_BaseTime;
	fp32 m_Scale;           // 1.0
	CFixedTime m_BaseScaledTime;
	fp32 m_TickLength;      // 0.05

	enum
	{
		NETSIZE = 60, // bytes of the network form
	};

	CWO_Character_TimeScale() { Reset(); }
	void Reset();
	bool operator==(const CWO_Character_TimeScale& _o) const;

	// The network form into _pOut (NETSIZE bytes): the fields in order, floats
	// little-endian, each time as its low then its high 32 bits, no padding.
	void Pack(uint8* _pOut) const;
	// Reads the network form from a peer's NETSIZE bytes. A float that is not finite,
	// or a ramp length below 0, throws "Unable to unpack client update." from
	// "CWO_Character_TimeScale::Unpack" and leaves the record as it was.
	void Unpack(const uint8* _pIn);
	// The ramp at game time _Time with step _Step (seconds): its scale, scaled time and
	// the scaled length of a step starting there.
	void Evaluate(const CFixedTime& _Time, fp32 _Step, fp32& _Scale, CFixedTime& _Scaled, fp32& _TickLength) const;
	// The target once the ramp has ended (or without one), else the ramp's scale.
	fp32 GetRampScale(const CFixedTime& _Time) const;
};

// The ring of ripple and splash records of a wading character: head 255 (the first
// record goes to slot 0), count 0, 20 records of 16 bytes. It is the instance source
// of the disc model that draws the ripples (index 0 is the newest record).
class CWaterEffectManager : public CMultiModelInstance
{
public:
	enum
	{
		NUMRECORDS = 20,
		RECORDSIZE = 16,
		KIND_RIPPLE = 1,
		KIND_SPLASH = 2,
	};
	struct CRecord
	{
		uint32 m_X, m_Y;   // position, encoded
		uint16 m_Z;
		uint8 m_Heading;
		uint8 m_KindStrength;
		fp32 m_Time;       // creation time, seconds
	};
	uint8 m_iHead;
	uint8 m_nCount;
	CRecord m_lRecords[NUMRECORDS];

	CWaterEffectManager() { Reset(); }
	void Reset();

	// One record at _Pos heading along the horizontal direction of _Dir, strength _Strength
	// (-1..1), kind _Kind (1 ripple, 2 splash), created at _Time seconds: the count
	// grows to at most 20 and the head moves one slot on, overwriting the oldest when
	// full. Positions beyond +-60000 (x, y) and +-2000 (z) are stored at the limit;
	// a value that is not finite is stored as 0.
	void Add(const CVec3Dfp32& _Pos, const CVec3Dfp32& _Dir, fp32 _Strength, int _Kind, fp32 _Time);
	// The slot of the _i-th newest record (0 the newest), -1 outside the count.
	int GetSlot(int _i) const;
	// The stored 16 bytes of the record in slot _iSlot (0..19), little-endian.
	void GetRecordBytes(int _iSlot, uint8* _pOut) const;
	// Decoded fields of a record.
	static CVec3Dfp32 DecodePosition(const CRecord& _Rec);
	static CVec3Dfp32 DecodeDirection(const CRecord& _Rec);
	static fp32 DecodeStrength(const CRecord& _Rec);
	static int DecodeKind(const CRecord& _Rec) { return _Rec.m_KindStrength >> 6; }

	// The instance source: the count, then per index (the newest first) alpha =
	// strength x 255 in the colour's top byte and the age at _Time; the matrix with
	// its x axis along the heading, z up, at the position.
	int GetNumInstances() override { return m_nCount; }
	bool GetInstanceParams(int _i, fp32 _Time, CMultiModelInstanceParams& _Out) override;
	bool GetInstanceMatrix(int _i, CMat4Dfp32& _Out) override;
	bool GetInstance(int _i, fp32 _Time, CMultiModelInstanceParams& _Params, CMat4Dfp32& _Mat) override;
};

// ---------------------------------------------------------------------------------
class CWO_Player_ClientData : public CReferenceCount, public CAutoVarContainer
{
public:
	CWObject_CoreData* m_pObj; // the owning object, not owned
	uint32 m_PlayerFlags;
	fp32 m_FrameTime;          // 1.0
	uint32 m_PredictFlags;
	int32 m_PredictFrame;      // -1
	int32 m_PredictCount;
	int32 m_GameTick;
	CFixedTime m_GameTime;

	CWO_Player_ClientData();
	// The fields above for owner _pObj (low four player flags and predict bits 0 and 1
	// cleared).
	void Player_Reset(CWObject_CoreData* _pObj);

	// Copy from another client data of the same class.
	virtual void Copy(const CWO_Player_ClientData& _Source);
	// The copy of object _pObj in _pWorld, made the first time.
	virtual CWObject_Client* CreateClientObject(CWObject_Client* _pObj, CWorld_PhysState* _pWorld) = 0;
	// The core data and client objects of _pSource into _pDest.
	virtual void CopyClientObject(CWObject_Client* _pSource, CWObject_Client* _pDest) = 0;
	// Simulates control frame _Frame on the copy _pCopy (whose client data this is) for
	// client _pWClient; _bComplete when more queued commands follow the frame. The id of
	// the frame's last command, or -1 for an empty frame. A player-level client data
	// simulates nothing and answers -1.
	virtual int OnClientPredictControlFrame(CWorld_Client* _pWClient, CWObject_Client* _pCopy,
		const CControlFrame& _Frame, bool _bComplete)
	{
		(void)_pWClient; (void)_pCopy; (void)_Frame; (void)_bComplete;
		return -1;
	}
};

// ---------------------------------------------------------------------------------
class CWO_Character_ClientData : public CWO_Player_ClientData, public CWO_Clientdata_Character_AnimGraph
{
	AUTOVAR_SETCLASS(CWO_Character_ClientData);

public:
	enum
	{
		// The dirty groups (bit numbers of the mask).
		GROUP_0001 = 0, GROUP_0002 = 1, GROUP_0004 = 2, GROUP_0040 = 6, GROUP_0080 = 7, GROUP_0100 = 8,
		GROUP_0200 = 9, GROUP_0800 = 11, GROUP_1000 = 12, GROUP_2000 = 13, GROUP_4000 = 14, GROUP_8000 = 15,
		FULLMASK = 0xFBC7,
		RESERVEDDIR_MAXLEN = 2,
		NUMCAMERAPOINTS = 4,
		OBJMSG_CHAR_GETTRANSFORMEDJOINTMATRIX = 0x1062,
		HEADCAP_JOINT = 10,
	};

	// The replicated variables, in wire order.
	AUTOVAR(CAutoVar_Text252, m_UseInfoText, GROUP_0080);
	AUTOVAR(int16, m_UseInfoFlags, GROUP_0080);
	AUTOVAR(fp32, m_RailCameraRequest, GROUP_0080);
	AUTOVAR(fp32, m_RailCameraPercent, GROUP_0080);
	AUTOVAR(CAutoVar_PackedDir, m_ReservedDir0, GROUP_4000);
	AUTOVAR(CAutoVar_PackedDir, m_ReservedDir1, GROUP_4000);
	AUTOVAR(int32, m_iTarget, GROUP_0004);
	AUTOVAR(int32, m_iTargetIndicator, GROUP_0004);
	AUTOVAR(uint8, m_ReservedByte0, GROUP_0004);
	AUTOVAR(uint8, m_SelectedWeapon, GROUP_0004);
	AUTOVAR(uint8, m_PickupPending, GROUP_0004);
	AUTOVAR(uint8, m_Health, GROUP_0001);
	AUTOVAR(uint8, m_TargetHealth, GROUP_0001);
	AUTOVAR(fp32, m_Stamina, GROUP_0001);
	AUTOVAR(int32, m_iPOIObject, GROUP_0040);
	AUTOVAR(fp32, m_POIBlend, GROUP_0040);
	AUTOVAR(CVec3Dfp32, m_POIPosition, GROUP_0040);
	AUTOVAR(int32, m_SpawnTick, GROUP_8000);
	AUTOVAR(int32, m_CountdownEnd, GROUP_0002);
	AUTOVAR(fp32, m_CountdownDuration, GROUP_0002);
	AUTOVAR(uint8, m_ItemModelMask, GROUP_0080);
	AUTOVAR(CAutoVar_AttachModel, m_Item0_Model, GROUP_0100);
	AUTOVAR(uint8, m_Item0_Flags, GROUP_0100);
	AUTOVAR(CAutoVar_AttachModel, m_Item1_Model, GROUP_0200);
	AUTOVAR(uint8, m_Item1_Flags, GROUP_0200);
	AUTOVAR(int16, m_iCutsceneCamera, GROUP_0080);
	AUTOVAR(uint8, m_Fade, GROUP_0002);
	AUTOVAR(int32, m_ReservedInt0, GROUP_0002);
	AUTOVAR(uint8, m_Mood, GROUP_0002);
	AUTOVAR(uint8, m_Tension, GROUP_0080);
	AUTOVAR(uint8, m_ViewportFOV, GROUP_0080);
	AUTOVAR(int16, m_iAttachObject, GROUP_0080);
	AUTOVAR(uint8, m_PhysWidth, GROUP_8000);
	AUTOVAR(uint8, m_PhysHeight, GROUP_8000);
	AUTOVAR(fp32, m_SpeedForward, GROUP_8000);
	AUTOVAR(fp32, m_SpeedSideways, GROUP_8000);
	AUTOVAR(fp32, m_SpeedUp, GROUP_8000);
	AUTOVAR(fp32, m_SpeedJump, GROUP_8000);
	AUTOVAR(int16, m_ReservedInt16, GROUP_8000);
	AUTOVAR(int16, m_iPlayer, GROUP_8000);
	AUTOVAR(CVec3Dfp32, m_TargetIndicatorOffset, GROUP_8000);
	AUTOVAR(CAutoVar_Text252, m_Name, GROUP_8000);
	AUTOVAR(fp32, m_BackPlane, GROUP_8000);
	AUTOVAR(fp32, m_ShakeSpeed, GROUP_2000);
	AUTOVAR(fp32, m_ShakeMagnitude, GROUP_2000);
	AUTOVAR(int32, m_ShakeDuration, GROUP_2000);
	AUTOVAR(int32, m_ShakeStart, GROUP_2000);
	AUTOVAR(uint32, m_CharFlags, GROUP_0040);
	AUTOVAR(uint8, m_RenderFirstOnly, GROUP_8000);
	AUTOVAR(uint8, m_ControlByte, GROUP_8000);
	AUTOVAR(int16, m_Model, GROUP_8000);
	AUTOVAR(int16, m_FPModel, GROUP_8000);
	AUTOVAR(int32, m_GroundMaterial, GROUP_0040);
	AUTOVAR(fp32, m_CameraFOV, GROUP_0040);
	AUTOVAR(CAutoVar_LocalRef, m_pRPGObjectRef, GROUP_8000);
	AUTOVAR(CAutoVar_LocalRef, m_pCameraRef, GROUP_8000);
	AUTOVAR(CAutoVar_LocalRef, m_pSelfRef, GROUP_8000);
	AUTOVAR(CAutoVar_LocalRef, m_pCharacterRef, GROUP_8000);
	AUTOVAR(CAutoVar_LocalRef, m_pWorldRef, GROUP_8000);
	AUTOVAR(int32, m_TeleportTick, GROUP_0800);
	AUTOVAR(fp32, m_InputTimeout, GROUP_8000);
	AUTOVAR(uint8, m_ExtraState, GROUP_0080);
	AUTOVAR(int16, m_iInputStealer, GROUP_0080);
	AUTOVAR(uint8, m_HeadcapActive, GROUP_1000);
	AUTOVAR(CVec3Dfp32, m_HeadcapPosition, GROUP_1000);
	AUTOVAR(CVec3Dfp32, m_HeadcapVelocity, GROUP_1000);

	// ---- Not replicated ----
	CWAGI m_AnimGraph;                  // calls back into this client data
	CWaterEffectManager m_WaterEffects;
	// The water timer of the ripples: below 0 while dry, counting up by 0.05 per
	// refresh while wading (a ripple at 0.05 or more).
	fp32 m_WaterTimer = 0.0f;
	TPtr<CXR_ModelInstance> m_lspModelInstances0[3];
	TPtr<CXR_ModelInstance> m_lspModelInstances1[3];
	// Client effects and movement.
	CFixedTime m_ClientEffectTime;      // -1.0 s
	CFixedTime m_ClientEffectTime2;
	fp32 m_ClientEffectValue0;          // -1.0
	fp32 m_ClientEffectValue1;          // -1.0
	int32 m_ClientEffectInt;
	int32 m_iMoveSelection;             // -1
	uint8 m_IdleTicks;
	const CCollisionInfo* m_pPhysEventCollision; // the physics event being handled, not owned
	CFixedTime m_LastTargetCycleTime;
	CWO_Character_TimeScale m_TimeScale;
	// Movement fed to the anim graph.
	CVec3Dfp32 m_WorldVelocity;
	CVec3Dfp32 m_MoveDir;
	fp32 m_MoveDirSpeed;
	fp32 m_MoveDirHeading;
	// Control values.
	CVec3Dfp32 m_MoveVector;
	CVec3Dfp32 m_ControlMove;
	CVec3Dfp32 m_ControlVec;
	CVec3Dfp32 m_MoveLook;              // turns
	CVec3Dfp32 m_FPLook;                // turns
	uint8 m_ResetPitch;
	// A command frame the next pump runs in place of the player's own while
	// m_bStoredFrame is set; the server refresh clears the byte after a pump that ran
	// through.
	uint8 m_bStoredFrame;
	CControlFrame m_StoredFrame;
	// The command time the pump has worked through: each command's duration byte, then
	// 1 for the end of every tick with commands.
	uint32 m_TickFraction; // unsigned: wraps around instead of overflowing
	uint32 m_PressBits;
	uint32 m_LastPressBits;
	int32 m_ControlInt0;                // -1
	uint8 m_ControlByte0;
	int32 m_ControlInt1;
	int32 m_ControlInts[3];
	uint32 m_Airborne;                  // bit 0 airborne, bits 1-15 ticks
	int32 m_ControlInt2;
	// Movement working state: the root-motion rotation per tick the animation-driven
	// mode asks for (applied after the move), the position the last teleport warning
	// was written for, the vertical body offset of step smoothing (previous, current),
	// and the mover's context while a movement event runs (not owned).
	CAxisRotfp32 m_AnimRotVelocity;
	CVec3Dfp32 m_TeleportPos;
	fp32 m_StepOffset[2];
	void* m_pPhysMoveContext;
	// The turn rate toward the current target of a running turn window (turns/s).
	fp32 m_TTTCRate;
	// The two small tick countdowns of the predicted step, counted down to 0 on each
	// server tick and each predicted frame (a demo's playback counts the first itself).
	uint8 m_PredictCountdown0 = 0;
	uint8 m_PredictCountdown1 = 0;
	// The anim graph's root motion over one tick as the true-client refresh took it for
	// a copy in a cutscene (zero and the unit rotation outside one): world-space move
	// and rotation.
	CVec3Dfp32 m_CutsceneRootMove = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	CQuatfp32 m_CutsceneRootRot = CQuatfp32(0.0f, 0.0f, 0.0f, 1.0f);
	// Camera.
	CQuorvel_Camera m_Camera;
	CCollisionInfo m_CameraTrace;
	// Target selection.
	int32 m_iCurTarget;
	int32 m_iCandidateTarget;
	uint8 m_TargetLock;
	fp32 m_TargetTimer;
	fp32 m_TargetSwitchTimer;
	TList_Vector<int32> m_lTargetPath;
	CQuorvel_CameraPoint m_CameraPoints[NUMCAMERAPOINTS];
	// Look and aim.
	uint8 m_LookBytes[4];               // 16, 32, 16, 12
	uint8 m_LookByte;                   // 255
	uint8 m_AimBytes[2];                // 255, 255
	uint8 m_AimLimits[3];               // 10, 10, 11
	fp32 m_AimScale[2];                 // 1.0, 1.0

	// The bases, the layer, the instance, the records, then the reset without owner.
	CWO_Character_ClientData();
	~CWO_Character_ClientData() override;

	// Every field to its reset value for owner _pObj; an auto variable that changes
	// marks its group, so the next update carries it. The anim-graph layer is cleared,
	// the instance cleared (its interface stays this client data).
	void Clear(CWObject_CoreData* _pObj);

	// The serialiser: pack, unpack, copy and full-mask requests (WObj_AutoVar.h).
	void AutoVar_Serialize(int _Op, int32 _Mask, void* _pArg, CMapData* _pMapData) override;

	// Checks the class first, so a refused copy changes nothing: "Object was not of
	// class CWO_Character_ClientData." from "Copy".
	void Copy(const CWO_Player_ClientData& _Source) override;
	// The copy of _pObj (created once, linked after it, its client objects made by the
	// character's initialisation). "Could not allocate copy.", "NULL client-data." when
	// the object or the copy has no character client data, "Internal error." when the
	// object still has no copy, all from "CWO_Character_ClientData::CreateClientObject".
	CWObject_Client* CreateClientObject(CWObject_Client* _pObj, CWorld_PhysState* _pWorld) override;
	// The source's core data into the destination, the skeleton and packed-state slots
	// shared, the client data copied; then prediction bit 0 cleared and frame -1.
	void CopyClientObject(CWObject_Client* _pSource, CWObject_Client* _pDest) override;

	// ---- Accessors ----
	virtual CQuorvel_Camera* GetCameraRef() { return static_cast<CQuorvel_Camera*>(m_pCameraRef.Get().m_p); }
	virtual CWObject_CoreData* GetCharacterRef() { return static_cast<CWObject_CoreData*>(m_pCharacterRef.Get().m_p); }
	virtual CWorld_PhysState* GetWorldRef() { return static_cast<CWorld_PhysState*>(m_pWorldRef.Get().m_p); }
	// The fade target level and its length in ticks (also the ticks remaining), from
	// the first two values of an anim-graph parameter list; fewer values do nothing.
	virtual void SetFade(const CXRAG_ICallbackParams* _pParams);
	virtual void SetExtraState(uint8 _State) { m_ExtraState = _State; }
	virtual uint8 GetExtraState() { return m_ExtraState; }
	// Binds the process-local references of a server-side client data: itself, the
	// character, the camera and the world. A copy in another world binds its own.
	void BindLocalRefs(CWObject_CoreData* _pChar, CWorld_PhysState* _pWorld);

	int32 m_FadeTarget;
	uint8 m_FadeLength;
	uint8 m_FadeTicksLeft;
	// A request from outside the character to fade the screen back from black: 1 or 3
	// with the tick it was made at (acted on within 4 ticks), and the fade-back byte
	// it leaves (1 for request 1, 0 for request 3). Reset to 0.
	uint8 m_FadeRequest;
	int32 m_FadeRequestTick;
	uint8 m_FadeBack;

	// ---- Body widths and spawn bookkeeping (not replicated) ----
	// The widths of the physics box by mode (whole units; 0 until a key or the end of
	// key evaluation sets them), the melee bounding box, the tick the character was
	// created at, and the camera's landing-impact value (0, or -6 to -18 after a hard
	// landing).
	uint8 m_FightWidth;
	uint8 m_KnockedWidth;
	uint8 m_BowWidth;
	uint8 m_ExploreWidth;
	uint8 m_MeleeBBWidth;
	uint8 m_bUseMeleeBB;
	uint8 m_MeleeBBTopJoint;
	uint8 m_MeleeBBExtraHeight;
	int32 m_CreationTick;
	fp32 m_LandingImpact;

	// The character's scaled time at game time _Time: the base scaled time plus the time
	// since the base, scaled.
	CFixedTime GetScaledTime(const CFixedTime& _Time) const;

	// ---- The anim-graph layer's questions ----
	CRPG_Object* GetRPGObject() override { return static_cast<CRPG_Object*>(m_pRPGObjectRef.Get().m_p); }
	CWO_Character_ClientData* GetClientData() override { return this; }
	CWO_Clientdata_Character_AnimGraph* GetAnimGraphLayer() override { return this; }
	int GetInputStealer() override { return m_iInputStealer; }
	uint32 GetCharFlags() override { return m_CharFlags; }
	void SetCharFlags(uint32 _Flags) override { m_CharFlags = _Flags; }
	CAutoVar_AttachModel* GetItem0Model() override { return &m_Item0_Model.Edit(); }
	CAutoVar_AttachModel* GetItem1Model() override { return &m_Item1_Model.Edit(); }
	bool IsPlayerFlag3() override { return (m_PlayerFlags & 8) != 0; }
	fp32 GetInputTimeout() override { return m_InputTimeout; }
	CWAGI* GetAGI() override { return &m_AnimGraph; }
	fp32 IsNotPlayer(const CWAGI_Context* _pContext, const CXRAG_ICallbackParams* _pParams) override;

	// The head cap flies off: the character of the context is asked for joint 10's
	// matrix (0x1062 with a 64-byte matrix); with X, Z and P its first, third and
	// translation rows the velocity becomes 20 (X + 0.7 (Z - X)), the position P minus
	// the velocity, and the cap active. False when the character does not answer.
	bool LaunchHeadcap(const CWAGI_Context* _pContext) override;

	// The layer's interface registered and the instance's interface set to this.
	void AG_Setup(CWorld_PhysState* _pWorld);

	// First-person mode: a player's character (m_iPlayer not -1) that is alive (the
	// client flags of the context's object, else of the owner, lack 0x40000) and whose
	// anim-graph state constant 12 is 1.
	bool IsInFirstPersonMode(const CWAGI_Context* _pContext);

	// ---- Refreshes and time scale (WObj_CharClientRefresh.cpp) ----
	// The pickup flag's countdown in ticks (not replicated).
	uint8 m_PickupCountdown = 0;

	// The server refresh of one tick at time _Time (the character's scaled time) with
	// step _Step: camera and mood of a player, the pickup flag, the press lock, the
	// physics width and physics type. _pChar is the character (not owned).
	void OnRefresh(CWObject_CoreData* _pChar, CWorld_PhysState* _pWorld, const CFixedTime& _Time, fp32 _Step);
	// The client refresh of a character copy: the server's camera copied into this one
	// when its reference was set in this process (an exception there is caught), and
	// the press lock released as on the server.
	void OnClientRefresh(CWObject_CoreData* _pChar, CWorld_PhysState* _pWorld, const CFixedTime& _Time);
	// The anim graph's request for its global values: move angles (with an object), the
	// input queue aged, then the velocity values of the context's object. Nothing
	// without a context.
	void AG_RefreshGlobalProperties(const CWAGI_Context* _pContext);
	// The graph asks for its global properties through the layer's operation.
	void RefreshGlobalProperties(const CWAGI_Context* _pContext) override { AG_RefreshGlobalProperties(_pContext); }
	// The stick as length, angle, strength, camera-relative heading, angle relative to
	// the facing, direction bits and world direction.
	void RefreshMoveAngles(const CWAGI_Context* _pContext);
	// The stick (_Stick x, y) cast from the camera of view matrix _View onto the
	// horizontal plane through _Origin: the normalised direction from the origin to the
	// cut point (zero when the cut point is the origin). _pWorld may be null.
	static void ProjectScreenToWorld(const CVec3Dfp32& _Stick, CVec3Dfp32& _Dir, const CVec3Dfp32& _Origin,
		const CMat4Dfp32& _View, CWorld_PhysState* _pWorld);
	// m_Mood from tension and health (group 0x2 when it changes).
	void RefreshMood();
	// The physics type the anim-graph state asks for: 5 dead, 3 or 4 for state
	// constant 10 of 0x182000 or 0x181000, else 1; -1 (keep the current) in noclip.
	static int ChoosePhysType(uint32 _ClientFlags, int32 _StateConstant10);
	// The angle of (_x, _y) in turns, 0 to 1.
	static fp32 AngleOf(fp32 _x, fp32 _y);
	// The direction bits for a relative angle of _Degrees (0 to 360) given the current
	// bits, with 20 degrees of hysteresis at each sector edge; the current bits when no
	// sector takes the angle.
	static uint8 DirBits(fp32 _Degrees, uint8 _Current);
	// The stick strength: 2 above 0.9, 1 above 0.2, else 0.
	static uint8 StickStrength(fp32 _Length) { return _Length > 0.9f ? 2 : (_Length > 0.2f ? 1 : 0); }

	// The ramp to _Target over _Seconds from game time _Time; "ERROR" on the console
	// when the scaled time at the ramp's start lies before the last base (the ramp
	// starts anyway).
	void SetTimeScale(fp32 _Target, fp32 _Seconds, const CFixedTime& _Time) override;
	// The per-tick base: the ramp evaluated at _Time with step _Step.
	void UpdateTimeScale(const CFixedTime& _Time, fp32 _Step);
	fp32 GetRampScale(const CFixedTime& _Time) const { return m_TimeScale.GetRampScale(_Time); }
	CFixedTime GetCurrentScaledTime() const { return GetScaledTime(m_GameTime); }
	fp32 GetScaledTickLength() const { return m_TimeScale.m_TickLength; }

	// ---- Animation evaluation, look and client effects (WObj_CharAnimClient.cpp) ----
	// The skeleton cache: the scaled time and the two key words of the last
	// evaluation, valid once one ran; the number of evaluations made (a statistic).
	CFixedTime m_AnimCacheTime;
	int32 m_AnimCacheKey[2] = {-1, -1};
	uint8 m_bAnimCacheValid = 0;
	int32 m_nAnimEvals = 0;
	// The head look: current and target angles (turns), the object tracked (0 none)
	// and the look mode of the last update (anim-graph state constant 13).
	CVec3Dfp32 m_LookAngles = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	CVec3Dfp32 m_TargetLookAngles = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	int32 m_iLookObject = 0;
	uint8 m_LookMode = 0;
	// Demo smoothing of a noclip camera during demo playback.
	uint8 m_bDemoFilterInit = 0;
	CQuatfp32 m_DemoRot;
	CVec3Dfp32 m_DemoPos = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	// The voice of the character's speech, 0 when none.
	int32 m_hSpeechVoice = 0;
	// Status bar (WObj_CharStatusBar.cpp), on real time: the target bar's fade state
	// (0 hidden, 1 fading in, 2 shown, 3 fading out) and when it began, when the
	// panel began fading out (below 0 while it does not), and whether the use
	// information is shown.
	uint8 m_TargetBarState = 0;
	fp64 m_TargetBarTime = 0.0;
	fp64 m_HudPanelFadeStart = -1.0;
	uint8 m_bUseInfoShown = 0;

	// ---- Client prediction (WObj_Player.cpp) ----
	int OnClientPredictControlFrame(CWorld_Client* _pWClient, CWObject_Client* _pCopy, const CControlFrame& _Frame,
		bool _bComplete) override;

	// ---- Targeting (WObj_CharTarget.cpp) ----
	// The character fights one target, m_iCurTarget (published as m_iTarget). The
	// server world of these operations is m_pWorldRef: a copy without it (a remote
	// client's) measures and selects nothing. Candidates are the CHARACTER objects
	// within TARGET_RANGE of the character.
	enum
	{
		TARGET_RANGE = 125,
		OBJMSG_CHAR_GETRELATION = 0x105C,
		OBJMSG_CHAR_SETTARGET = 0x105E,
		OBJMSG_CHAR_CANENGAGE = 0x105F,
		OBJMSG_CHAR_ISOUTOFRANGE = 0x1060,
		OBJMSG_CHAR_ISINSTATEGROUPB = 0x1066,
		OBJMSG_CHAR_SETPLAYERTARGET = 0x106A,
		CHARFLAGS_UNTARGETABLE0 = 0x100,
		CHARFLAGS_DYING = 0x8000000,
		CHARFLAGS_UNTARGETABLE1 = 0x10000000,
		INDICATOR_START = 200,
		INDICATOR_FLOOR = 50,
		INDICATOR_STEP = 3,
	};
	int32 m_iLastTarget;          // the target at the previous target refresh
	int32 m_iIndicated;           // what the indicator shows (published as m_iTargetIndicator)
	uint8 m_bTargetAttacked;      // the target's state-group-B answer at the previous refresh
	fp32 m_LastSwitchTime;        // game seconds of the last cycling press
	uint8 m_IndicatorLevel, m_IndicatorLevelPrev;
	fp32 m_IndicatorPhase, m_IndicatorPhasePrev;
	int32 m_iIndicatorTarget;     // the target the indicator last saw

	// The values above to their reset values (and the layer's distance, angle and zone).
	void Target_Reset();
	void Target_Copy(const CWO_Character_ClientData& _o);
	// The angle in turns of the horizontal direction (_dx, _dy): acos of the normalised
	// x over a whole turn, negated when _dy > 0. A direction without a horizontal part
	// (straight above or below) has the angle 0.
	static fp32 Target_DirAngle(fp32 _dx, fp32 _dy);
	// The zone code of a measured target: _Group 1 (state group A) gives 9 / 10, 2 (A')
	// 11 / 12 by the 30-unit distance; otherwise by the angle _Turns (-0.5..0.5) in
	// degrees: [-55, 55] 1 / 2, (-135, -55) 5 / 6, (55, 135) 7 / 8, else 3 / 4, the
	// second when the distance exceeds 75.
	static uint8 Target_Zone(int _Group, fp32 _Turns, fp32 _Distance);
	// Candidate _iCandidate is alive, targetable, hostile (relation above 1), engageable
	// and in sight of _pChar. False for a missing object.
	static bool IsValidTarget(CWorld_PhysState* _pWorld, int _iCandidate, CWObject_CoreData* _pChar);
	// A clear line at one of three heights (eye level down to half of it) from the
	// character to the candidate.
	static bool HasLineOfSight(CWorld_PhysState* _pWorld, int _iCandidate, CWObject_CoreData* _pChar);
	// The closest valid enemy, preferring candidates not in state group B; the current
	// target when nothing closer is found; never _iExclude.
	int GetClosestEnemy(CWorld_PhysState* _pWorld, CWObject_CoreData* _pChar, int _iExclude);
	// The stick (_x, _y): with _Mode 0 (aiming) projected from the camera into the
	// world, a stick not longer than 0.5 selecting nothing; another mode cycles.
	void SelectTarget_ScreenSpace(CWObject_CoreData* _pChar, CWorld_PhysState* _pWorld, fp32 _x, fp32 _y, int _Mode);
	void SelectTarget_WorldSpace(CWObject_CoreData* _pChar, CWorld_PhysState* _pWorld, fp32 _x, fp32 _y, fp32 _z,
		int _Mode);
	// The anim graph's question (press handling): aim selection, mode 0.
	void SelectTarget(const CWAGI_Context* _pContext, fp32 _StickX, fp32 _StickY) override;
	// The opponent list without the missing, the dead and those out of range.
	void ServerRefresh_Target(const CWAGI_Context* _pContext);
	// The target's drop rules, then its distance, angle and zone.
	void Refresh_Target(const CWAGI_Context* _pContext);
	// A player's indicator: 200 at a change of target, then down by 3 per refresh to 50.
	void ClientRefresh_TargetIndicator(const CWAGI_Context* _pContext);
	// Whether the character _pObj (with client data) is in state group A, A' or B now.
	static bool Target_IsInGroup(CWorld_PhysState* _pWorld, CWObject_CoreData* _pObj, int _Group);

	// ---- Items (WObj_CharItems.cpp) ----
	// The inventory each hand was last given from the anim graph's constants 80 and 81
	// (weapon hand, off hand); 0 after a reset.
	int32 m_lHandInventory[2];
	void Items_Reset();
	void Items_Copy(const CWO_Character_ClientData& _o);

private:
	// Copies of the non-replicated working state.
	void CopyWorkingState(const CWO_Character_ClientData& _Source);
};

#endif
