// The game's triggers: the general trigger volume (CWObject_Trigger_Ext), the small
// one-job triggers built on the engine's trigger and on the trigger volume (message,
// destroy, damage, mana, rechargeable RPG switch, music, rail camera) and the usable
// spot (CWObject_Trigger_Use).
//
// A trigger volume is a sub-model of the compiled world. It notices the objects that
// touch it (object messages 3 and 0x300 with the object in the first parameter), keeps
// the objects inside in a list that forgets an object 3 ticks after its last
// notification, and sends the scripted messages of its keys on enter, exit,
// activation, a delay after the activation and damage. It is refreshed only while an
// object is inside or a delay runs.
//
// Entity keys come from maps: any value is taken (bad numbers read as 0, unknown flag
// names add nothing) and settings that could not work are refused with a console
// warning; only a missing world sub-model ends the creation ("Failed to acquire
// bsp-model.", "Failed to acquire world-model."). Server main thread only.
#ifndef WOBJ_TRIGGER_H
#define WOBJ_TRIGGER_H

#include "WObjects/WObj_SimpleMessage.h"
#include "WObjects/WObj_System.h"
#include "WNetMsg.h"
#include "Wrpg/WRPGCore.h"

#include <vector>

// Messages of the triggers, the use spots and the message logic objects.
enum
{
	OBJMSG_TRIGGER_STATUSTEXT = 52,        // data: a CStr to fill, data size 4
	OBJMSG_TRIGGER_ACTIVATE = 55,          // param0 non-zero activates, 0 deactivates
	OBJMSG_TRIGGER_STOLENINPUT = 0x107,    // button bits from a character whose input is held
	OBJMSG_TRIGGER_AUTOTARGET = 0x139,     // 1 when the trigger is an auto-target
	OBJMSG_TRIGGER_TARGETINFO = 0x13A,     // client: m_pParam0 a CTrigger_TargetInfo to fill
	OBJMSG_TRIGGER_MANA = 0x103,           // to the receiver of a mana gift: param0 the amount
	OBJMSG_CHAR_USEINFORMATION = 0x103F,   // to a character: flags, use type, data the text
	OBJMSG_CHAR_SHOWTEXT = 0x1021,         // a character message that shows a text
	OBJMSG_CHAR_STEALINPUT = 0x1071,       // to a character: its input goes to the sender; -1 gives it back
	OBJMSG_TRIGGER_ONCEQUERY = 0x1072,     // 1 the first time, then 0
	OBJMSG_TRIGGER_LINKEDDESTROY = 0x5002, // between linked triggers: destroy when destroyable
	NETMSG_TRIGGER_MUSIC = 40,             // to every client: a music slot's stream
};

// A key's integer in a 16-bit field: limited to the int16 range, never wrapped.
inline int16 Trigger_ClampInt16(int64 _v) { return int16(_v < -32768 ? -32768 : (_v > 32767 ? 32767 : _v)); }

// The record of the client query OBJMSG_TRIGGER_TARGETINFO.
class CTrigger_TargetInfo
{
public:
	const char* m_pName = nullptr; // into the copy's data words; null without a name
	uint8 m_Health = 0;            // 255 unhurt
};

// ---------------------------------------------------------------------------------
// CWObject_Trigger_Ext: the trigger volume.
// ---------------------------------------------------------------------------------
class CWObject_Trigger_Ext : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		FLAGS_DEACTIVATED = 0x001,
		FLAGS_SEQUENTIAL = 0x002,
		FLAGS_LOOP = 0x004,
		FLAGS_ONCE = 0x008,
		FLAGS_RANDOM = 0x010,
		FLAGS_DESTROYABLE = 0x020,
		FLAGS_WAITSPAWN = 0x040,
		FLAGS_ANGLEDEP = 0x080,
		FLAGS_AIONLY = 0x100,
		FLAGS_ORIGO = 0x200,

		USEFLAGS_SHORT = 0x40,   // the use information carries no text
		USEFLAGS_EXAMINE = 0x80, // the text is the examine text
		USEFLAGS_SELECTED = 0x08,
		USEFLAGS_ALWAYSFULL = 0x200,

		STATE_USED = 0x01,
		STATE_INTERSECTOBJECTS = 0x02,
		STATE_SHOWTEXT = 0x04,
		STATE_ONCEQUERIED = 0x08,

		CLIENTFLAGS_LIGHT = 0x10000,
		CLIENTFLAGS_LIGHTON = 0x20000,

		// The five message lists, in coordinator order.
		LIST_INSTANT = 0,
		LIST_ENTER = 1,
		LIST_EXIT = 2,
		LIST_DAMAGED = 3,
		LIST_DELAYED = 4,
		NUMLISTS = 5,

		AUTOTARGETNAME_MAXLEN = 31,
		USETEXT_MAXLEN = 251,
	};

	// One availability byte per list for the message of one index.
	class CMsgCoordinator
	{
	public:
		uint8 m_lAvailable[NUMLISTS] = {0, 0, 0, 0, 0};
	};
	class CIntersectingObject
	{
	public:
		int32 m_iObject = 0;
		int32 m_LastTick = 0; // game tick of the last notification
	};

	std::vector<CStr> m_lLinkedTriggers; // LINKEDTRIGGERS, translated
	int32 m_Delay;                       // ticks; -1: activates once for good
	int32 m_DelayCountdown;
	int32 m_TriggerFlags;                // FLAGS_*
	int32 m_iActivator;                  // -1
	int32 m_iBSPModel;
	int32 m_HitPoints;                   // 5
	int32 m_MaxHitPoints;                // 5
	int32 m_MinDamage;
	int32 m_MaxDamage;                   // -1: no limit
	int32 m_MaxDamageMode;
	int32 m_UseMsgFlags;
	int32 m_UseType;                     // 5
	CStr m_UseRPGObject;
	CStr m_UseHasMessage;
	CStr m_UseNotHasMessage;
	CStr m_UseExamineMessage;
	int32 m_LastUseTick;
	int32 m_AngleSpread;
	CStr m_LookTarget;
	int32 m_iLookTarget;                 // 0 not looked up yet, -1 none
	int32 m_LastFullUseInfoTick;
	uint8 m_State;                       // STATE_*
	std::vector<CStr> m_lIntersectNames;
	std::vector<CMsgCoordinator> m_lCoordinators;
	std::vector<CWO_SimpleMessage> m_llMessages[NUMLISTS];
	std::vector<CIntersectingObject> m_lIntersecting;
	int32 m_SpecialDamageMask;           // 0: any type
	uint8 m_bBusy;                       // the instant or delayed messages are being sent

	CWObject_Trigger_Ext();

	// Activation by an object: the instant messages, the delay, the light.
	virtual void Trigger_Activate(int _iActivator);
	// Dispatch of one list (random, sequential or all, Once and Loop).
	virtual void Trigger_MessageInstant(int _iActivator);
	virtual void Trigger_MessageDelayed(int _iActivator);
	virtual void Trigger_MessageEnter(int _iActivator);
	virtual void Trigger_MessageExit(int _iActivator);
	virtual void Trigger_MessageDamaged(int _iActivator);

	void OnEvalKey(const CRegistry* _pKey) override;
	void OnFinishEvalKeys() override;
	void OnSpawnWorld() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;

	static void OnIncludeClass(CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);
	// The light: Engine_SetLightScale of the light id with (1, 1, 1) when on, else 0.
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
	static mint OnClientMessage(CWObject_Client* _pObj, CWorld_Client* _pWClient, const CWObject_Message& _Msg);

	// The auto-target name the data words hold (at most 31 characters).
	static CStr GetAutoTargetName(const CWObject_CoreData* _pObj);
	// The world sub-model "$WORLD:n" of the map data; 0 when there is none.
	static int FindWorldModel(CMapData* _pMapData, int _n);
	// Whether point _Pos lies inside one of the primitives of _pObj's physics state.
	// A primitive whose model or physics model is missing is reported and skipped.
	static bool PointInsideVolume(CWObject* _pObj, const CVec3Dfp32& _Pos);

	// Sends the use information (0x103F) to object _iObj, with clearing of the used
	// state afterwards when _bClear.
	void SendUseInformation(int _iObj, bool _bClear);
	// Adds or refreshes the object in the intersecting list; true when it is new.
	bool Intersecting_AddOrRefresh(int _iObj);
	// NOREFRESH exactly while no object is inside and no delay runs.
	void ApplyRefreshRule();

protected:
	// Sends the messages of list _iList for the activator as the trigger flags say.
	void Dispatch(int _iList, int _iActivator);
	// The touch of object _iObj (messages 3 and 0x300).
	void OnTouch(int _iObj);
	void OnUse(const CWObject_Message& _Msg);
	mint OnDamageMessage(const CWObject_Message& _Msg);
	void ApplyDamage(const class CWO_DamageMsg& _Damage, int _iSender);
	// The world sub-model as the volume (BSPMODELINDEX).
	void SetVolume(int _n);
	// Applies a copy of the physics state with the intersection flags given; the
	// warning when the world refuses it.
	void ApplyPhysics(CWO_PhysicsState _State);
	void FlipLight();
	bool IsInactive() const { return (m_TriggerFlags & (FLAGS_DEACTIVATED | FLAGS_WAITSPAWN)) != 0; }
	bool IsUseVolume() const { return (m_IntersectNotifyFlags & OBJECT_FLAGS_USE) != 0; }
};

// ---------------------------------------------------------------------------------
// The trigger kinds over the engine's trigger.
// ---------------------------------------------------------------------------------
// Writes its text to the console and runs the engine trigger's action on a
// notification; WAIT seconds make it skip that many ticks' notifications, without WAIT
// it is destroyed after it fired.
class CWObject_Trigger_Message : public CWObject_Trigger
{
	MRTC_DECLARE_WOBJECT;

public:
	CStr m_Text;
	int32 m_WaitCounter;
	int32 m_WaitTicks;

	CWObject_Trigger_Message();
	void OnEvalKey(const CRegistry* _pKey) override;
	mint OnMessage(const CWObject_Message& _Msg) override;
};

// A destroyable volume: damage above the minimum takes hit points; at 0 it sends its
// impulse to its target and to every object of its own name.
class CWObject_Trigger_Destroy : public CWObject_Trigger
{
	MRTC_DECLARE_WOBJECT;

public:
	int32 m_HitPoints;  // 100
	int32 m_MinDamage;

	CWObject_Trigger_Destroy();
	virtual void Trigger_OnDestroyed();
	void OnEvalKey(const CRegistry* _pKey) override;
	mint OnMessage(const CWObject_Message& _Msg) override;

protected:
	mint Hit(int _Damage);
};

// Hurts the characters and pickups that touch it, every hit interval.
class CWObject_Trigger_Damage : public CWObject_Trigger
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		KILLDAMAGE = 16960, // 1,000,000 kept in the record's 16-bit damage
	};
	int16 m_DamagePerSecond; // 20
	int16 m_HitInterval;     // ticks, 1; -1 every notification with KILLDAMAGE
	int16 m_DamageType;      // 1
	int32 m_LastHitTick;
	CStr m_SenderName;

	CWObject_Trigger_Damage();
	void OnEvalKey(const CRegistry* _pKey) override;
	mint OnMessage(const CWObject_Message& _Msg) override;

protected:
	void Hurt(int _iVictim);
};

// Gives mana to the players that touch it, once a tick, for a duration after its
// activation.
class CWObject_Trigger_Mana : public CWObject_Trigger
{
	MRTC_DECLARE_WOBJECT;

public:
	fp32 m_ManaPerTick; // 0.15
	int16 m_Duration;   // ticks, 60
	uint8 m_bActive;
	int32 m_LastGiftTick;

	CWObject_Trigger_Mana();
	void OnEvalKey(const CRegistry* _pKey) override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;
};

// A switch with an RPG object: a touch sends the off impulse and darkens its light;
// after the recharge time it sends the on impulse and lights again.
class CWObject_Trigger_RPG : public CWObject_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	spCRPG_Object m_spRPGObject;
	int16 m_RechargeCountdown;
	int16 m_RechargeTicks; // -1: works once
	int16 m_ImpulseOn;
	int16 m_ImpulseOff;    // 1

	CWObject_Trigger_RPG();
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnFinishEvalKeys() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;

	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);

protected:
	void SendImpulse(int _Impulse);
};

// ---------------------------------------------------------------------------------
// The trigger kinds over the trigger volume.
// ---------------------------------------------------------------------------------
// Tells every client, for each object entering, the music streams of its slots (net
// message NETMSG_TRIGGER_MUSIC per slot).
class CWObject_Trigger_Music : public CWObject_Trigger_Ext
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		NUMSLOTS = 5,
	};
	CStr m_lStreams[NUMSLOTS];
	uint8 m_lbMute[NUMSLOTS];
	fp32 m_FadeTime;   // seconds, 2.0
	uint8 m_bFadeLinear;

	CWObject_Trigger_Music();
	void Trigger_Activate(int _iActivator) override;
	void Trigger_MessageEnter(int _iActivator) override;
	void Trigger_MessageExit(int _iActivator) override;
	void OnEvalKey(const CRegistry* _pKey) override;

	// The net message of slot _iSlot.
	CNetMsg GetSlotMessage(int _iSlot) const;
};

// Sets the rail position the activator's camera asks for while it is inside.
class CWObject_Trigger_RailCamera_Pos : public CWObject_Trigger_Ext
{
	MRTC_DECLARE_WOBJECT;

public:
	CStr m_RailName;
	int32 m_iRailObject; // -1
	fp32 m_RailPos;      // 1.0

	CWObject_Trigger_RailCamera_Pos();
	void Trigger_Activate(int _iActivator) override;
	void Trigger_MessageExit(int _iActivator) override;
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnSpawnWorld() override;
};

// ---------------------------------------------------------------------------------
// CWObject_Trigger_Use: the usable spot.
// ---------------------------------------------------------------------------------
class CWObject_Trigger_Use : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	enum
	{
		FLAGS_DEACTIVATED = 0x1,
		FLAGS_ONCE = 0x2,
		FLAGS_WAITSPAWN = 0x4,
		FLAGS_ORIGO = 0x8,
		FLAGS_REPEATUSE = 0x10,
		FLAGS_ONRELEASE = 0x20,

		USEFLAGS_NEEDBUTTON = 0x2,
		USEFLAGS_AUTOUSE = 0x4,

		USESTATE_READY = 0,
		USESTATE_INUSE = 1,
		USESTATE_EXAMINING = 2,
		USESTATE_AUTOUSE = 3,

		LOCK_NEVER = 0,
		LOCK_WHILEUSING = 1,
		LOCK_WHILEEXAMINE = 2,

		STATE_INPUTHELD = 0x01,
		STATE_ONCEQUERIED = 0x02,

		LIST_INSTANT = 0,
		LIST_ENTER = 1,
		LIST_EXIT = 2,
	};
	class SImpulseMsg
	{
	public:
		CStr m_Text;
		int32 m_Impulse = 0;
	};
	typedef CWObject_Trigger_Ext::CIntersectingObject CIntersectingObject;

	int32 m_TriggerFlags;
	int32 m_iBSPModel;
	int32 m_UseMsgFlags;
	int32 m_AddedFlags;
	int32 m_UseType; // 5
	CStr m_UseRPGObject;
	CStr m_UseHasMessage;
	CStr m_UseNotHasMessage;
	CStr m_ExamineMessage;
	int32 m_UseState;
	int32 m_LockMode;
	uint8 m_State;
	std::vector<CWO_SimpleMessage> m_llMessages[3];
	int32 m_iSelectedImpulse; // -1
	std::vector<SImpulseMsg> m_lImpulses;
	std::vector<CIntersectingObject> m_lIntersecting;

	CWObject_Trigger_Use();
	virtual void Trigger_Activate(int _iActivator);

	void OnEvalKey(const CRegistry* _pKey) override;
	void OnFinishEvalKeys() override;
	void OnSpawnWorld() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
	void OnRefresh() override;

	static void OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer);
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);

protected:
	bool IsBlocked() const;
	mint OnTouch(int _iObj);
	void SendList(int _iList, int _iActivator);
	void Step_Enter(int _iObj);
	void Step_BeginUse(int _iUser);
	void Step_Examine(int _iUser);
	void Step_Release(int _iUser);
	void Step_Exit(int _iObj);
	// Takes the user's input (OBJMSG_CHAR_STEALINPUT from this object, "releaseall").
	void HoldInput(int _iUser);
	// Gives a held input back to _iUser.
	void ReleaseInput(int _iUser);
	void SetNeedButton();
	void ApplyRefreshRule();
};

#endif
