// CWObject_Character: the world object of every person in a mission, the avatar of a
// player, a bot standing in for a player number without a connected client, and
// every AI-driven character alike. Which of them a character is follows from its
// player number and the world server's player table (IsPlayer, IsBot), asked anew on
// every call. Everything the clients see travels in its client data
// (CWO_Character_ClientData, client-object slot 0); slot 1 holds its skeleton
// instance and slot 2 its packed anim-graph state.
//
// The character keeps three small fields in a replicated core data word (DATA_CONTROL):
// bits 0-7 the tick offset of client prediction, bits 8-11 the control mode, bits
// 12-15 the physics type. Its state bits live in the client flags word of the core.
//
// Main thread only.
#ifndef WOBJ_CHAR_H
#define WOBJ_CHAR_H

#include "WObj_Player.h"

#include "WAGI_Context.h"
#include "WObjects/WObj_SimpleMessage.h"

class CAI_Core;
class CWAGI_Packed;
class CWO_Character_ClientData;
class CXR_SkeletonInstance;

class CWObject_Character : public CWObject_Player
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		DATA_CONTROL = 5, // the core data word of tick offset, control mode and physics type

		// Client flags of the character's state (CWObject_CoreData::m_ClientFlags).
		CLIENTFLAGS_WALK = 0x20000,
		CLIENTFLAGS_DEAD = 0x40000,
		CLIENTFLAGS_NOCLIP = 0x80000,
		CLIENTFLAGS_NOCLIP2 = 0x100000,
		CLIENTFLAGS_INPUTFROZEN = 0x200000,
		CLIENTFLAGS_NOBODYTURN = 0x400000,
		CLIENTFLAGS_AICONTROL = 0x10000,
		CLIENTFLAGS_BOUND = 0x1000000,
		CLIENTFLAGS_ANIMPHYS = 0x2000000,
		CLIENTFLAGS_CUTSCENE = 0x4000000,
		CLIENTFLAGS_GHOST = 0x10000000,
		CLIENTFLAGS_NOGRAVITY = 0x20000000,
		CLIENTFLAGS_NOCROUCH = 0x40000000,

		CONTROLMODE_WALK = 0,
		CONTROLMODE_ANIMATION = 3,
		CLIENTDATA_DIRTY_CAMERA = 0x8000, // the client-data group of the camera reference
	};

	// ---- Server members (values before OnCreate) ----
	spCRPG_Object m_spDropItem;
	int32 m_SpawnDuration;
	int32 m_SpawnAnim;                 // -1
	int32 m_SpawnSound;
	TList_Vector<CStr> m_lSpawnEffectsCenter;
	TList_Vector<CStr> m_lSpawnEffectsGround;
	int32 m_TauntSound;
	fp32 m_TauntDelayMin;              // 3.0 s
	fp32 m_TauntDelayMax;              // 15.0 s
	fp32 m_TauntTimer;
	fp32 m_NextTauntDelay;
	uint8 m_bDisplayDamage;
	uint8 m_bPickupAnim;
	int32 m_FadeInDuration;
	TList_Vector<CWO_SimpleMessage> m_lPickupMessages;
	CStr m_DeathEffect;
	CStr m_CurDamageEffect;
	CStr m_lDamageEffects[6];
	uint8 m_bHideWhenDead;
	uint8 m_bDivineBoltTarget;         // 1
	int32 m_iPendingItem;
	uint8 m_PendingItemCountdown;
	int32 m_POIHold;
	int32 m_LastPOISearch;
	spCRegistry m_spRPGTemplate;
	CMat4Dfp32 m_ActivationFrame;
	int32 m_ActivationFrameTick;       // -1: empty
	int32 m_ActivationFrameKey;
	uint8 m_ActivationFrameByteKey;
	void* m_pDialogue;                 // dialogue resource, not owned
	void* m_pDialogueNode;             // not owned
	int32 m_liDialogueOptions[10];
	int32 m_nDialogueOptions;
	int32 m_iDialogueSpeaker;          // -1
	TList_Vector<int32> m_liTeams;
	TList_Vector<CStr> m_lTeamNames;
	uint32 m_StateFlags;
	int32 m_iMountTrigger;
	int32 m_lItemModelUpdateTick[2];
	int32 m_PendingCutsceneSkip;       // -1
	int32 m_PendingCutsceneStart;      // -1
	int32 m_iPendingCutscene;          // -1
	int32 m_LastUseInfoTick;           // -1
	int32 m_iUseTargetItem;            // -1
	int32 m_UseTargetValue;
	int32 m_iUseTargetObject;
	int32 m_DamageBlink;
	int32 m_IdleCountdown;
	uint8 m_bMovementDebug;
	int32 m_DeathSeqState;
	fp32 m_DeathSeqTime;
	int32 m_TestSearch;
	uint8 m_bImmune;
	uint32 m_DamageToleranceMask;
	fp32 m_DamageToleranceFactor;      // 1.0
	uint8 m_bAIControl;
	uint8 m_bAIControlChanged;
	uint8 m_bNoGravity;
	int32 m_HitMaterial;
	CStr m_lRumbleEnvelopes[4];
	fp32 m_KnockedOnGroundPercent;
	fp32 m_KnockedOnKneePercent;
	fp32 m_KneeRecoverPercent;         // 20.0
	uint8 m_bKneeRecovered;
	CFixedTime m_DyingCheckStart;
	int32 m_ManaGift;                  // 20
	int32 m_DeathDialogue;             // 29
	int32 m_HurtDialogue;              // -1
	TList_Vector<int32> m_liFollowers;
	uint32 m_OrderMask;
	TPtr<CAI_Core> m_spAI;
	int32 m_iController;

	CWObject_Character();
	~CWObject_Character();

	// ---- Roles ----
	// Client data, a world server, and a player of the character's number in it.
	bool IsPlayer();
	// No connected client steers it: false without a world server or client data,
	// otherwise true unless the player of its number has a client index of 0 or more.
	bool IsBot();
	// Client flag 0x40000 clear.
	static bool Char_IsAlive(const CWObject_CoreData* _pChar) { return !(_pChar->m_ClientFlags & CLIENTFLAGS_DEAD); }
	// Object flag PLAYER.
	static bool IsPlayerObject(const CWObject_CoreData* _pObj);
	// The object when its object flags have CHARACTER, else null.
	static CWObject_Character* IsCharacter(CWObject* _pObj);
	static CWObject_Character* IsCharacter(CWorld_Server* _pWServer, int _iObj);

	// ---- Checked casts of the client objects ----
	// Null for an empty slot; a slot that holds another class is a programming error,
	// reported as the assertion "Invalid safe_cast" (and answered null).
	static CWO_Character_ClientData* GetClientData(const CWObject_CoreData* _pObj);
	static CWO_Character_ClientData* GetClientData(const TPtr<CReferenceCount>& _spRef);
	static CXR_SkeletonInstance* GetSkeletonInstance(const CWObject_CoreData* _pObj);
	static CXR_SkeletonInstance* GetSkeletonInstance(const TPtr<CReferenceCount>& _spRef);
	static CWAGI_Packed* GetPackedAnimGraph(const CWObject_CoreData* _pObj);
	static CWAGI_Packed* GetPackedAnimGraph(const TPtr<CReferenceCount>& _spRef);

	// Makes whichever client object is missing: the client data (reset for the
	// object; on the server its process-local references bound; its anim-graph
	// interface set up), the skeleton instance (by class name) and the packed
	// anim-graph state. True when client data and skeleton instance exist. On the
	// server object and on a client copy alike.
	static bool InitClientObjects(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld);

	// ---- The packed control word ----
	int GetTickOffset() const { return m_Data[DATA_CONTROL] & 0xFF; }
	int GetControlMode() const { return (m_Data[DATA_CONTROL] >> 8) & 0xF; }
	int GetPhysType() const { return (m_Data[DATA_CONTROL] >> 12) & 0xF; }
	// Each marks the core's data bit (0x80) when the word changes.
	void SetTickOffset(int _Offset);
	void SetControlMode(int _Mode);
	void SetPhysType(int _Type);

	// ---- Virtual operations ----
	// The notification of the world server's destruction: the world-object part, then
	// for a player object the camera reference of its client data is cleared (group
	// 0x8000 marked). An AI-driven character's client data is left alone.
	void OnDestroy() override;
	// One point: the position raised by 8 on z.
	int Phys_GetPoints(CVec3Dfp32* _pPoints, int _Capacity) override;
	// "Char".
	virtual const char* GetShortClassName() const { return "Char"; }

private:
	void SetControlWord(int32 _Word);
};

#endif
