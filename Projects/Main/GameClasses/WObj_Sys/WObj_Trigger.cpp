// The trigger volume: keys, the physics of its world sub-model, the intersecting
// list, activation and the five message lists, the use information, damage, and the
// light on the client.
#include "WObj_Trigger.h"

#include "WDamageMsg.h"

#include "Server/WServer.h"
#include "WMapData.h"

#include "MMisc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "XREngine.h"
#include "XRMediumDesc.h"
#include "XRModel.h"
#include "XRPhysicsModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Trigger_Ext, CWObject);

namespace
{
// TranslateFlags gets nothing but the table, so a name's position is what ties it to a flag;
// entries, placeholders included, must keep their places.
const char* g_lpTriggerFlags[] = {"Deactivated", "$$$", "$$$", "Once", "Random", "Destroyable", "Waitspawn", "AngleDep",
	"AIOnly", "Origo", nullptr};
const char* g_lpTriggerFlags2[] = {"$$$", "Sequential", "$$$", "$$$", "Random", "$$$", "$$$", "$$$", nullptr};
// "\xA7\xA7\xA7" (three section marks) names no flag.
const char* g_lpUseMsgFlags[] = {"InsertName", "NoMessage", "\xA7\xA7\xA7", "AutoUse", "\xA7\xA7\xA7", "\xA7\xA7\xA7",
	"\xA7\xA7\xA7", "NoExamine", nullptr};

const char* g_pPhysicsWarning = "\xA7"
								"cf80WARNING: Unable to set trigger physics state.";

// Each ";", "," or " " separated name of _Text (empty ones left out).
std::vector<CStr> SplitNames(const CStr& _Text)
{
	std::vector<CStr> lNames;
	CStr Rest = _Text;
	// GetStrMSep cuts the first name off Rest, so the loop ends once the text is used up; "A;;B"
	// gives "A" and "B".
	while (Rest.Len())
	{
		CStr Name = Rest.GetStrMSep(";, ");
		if (Name.Len())
			lNames.push_back(Name);
	}
	return lNames;
}

bool Begins(const CStr& _Name, const char* _pPrefix)
{
	// The length is compared first, so a name shorter than the prefix fails; "message_enter2"
	// begins with "MESSAGE_ENTER".
	const int n = int(strlen(_pPrefix));
	return _Name.Len() >= n && _Name.Left(n).CompareNoCase(_pPrefix) == 0;
}

// Sets a byte flag for the length of a scope, and clears it on every way out.
class CBusyScope
{
	// A reference into the trigger, so the trigger must outlive the scope; the callers hold a
	// spKeep pointer declared before it.
	uint8& m_Flag;

public:
	explicit CBusyScope(uint8& _Flag) : m_Flag(_Flag) { m_Flag = 1; }
	~CBusyScope() { m_Flag = 0; }
	CBusyScope(const CBusyScope&) = delete;
	CBusyScope& operator=(const CBusyScope&) = delete;
};
} // namespace

// A m_MaxDamage of -1 means no limit, and a m_iLookTarget of 0 means the look target has not been
// searched for yet.
CWObject_Trigger_Ext::CWObject_Trigger_Ext()
	: m_Delay(0), m_DelayCountdown(0), m_TriggerFlags(0), m_iActivator(-1), m_iBSPModel(0), m_HitPoints(5),
	  m_MaxHitPoints(5), m_MinDamage(0), m_MaxDamage(-1), m_MaxDamageMode(0), m_UseMsgFlags(0), m_UseType(5),
	  m_LastUseTick(0), m_AngleSpread(0), m_iLookTarget(0), m_LastFullUseInfoTick(0), m_State(0),
	  m_SpecialDamageMask(0), m_bBusy(0)
{
	m_IntersectNotifyFlags = OBJECT_FLAGS_PLAYER;
}

// ---------------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------------
int CWObject_Trigger_Ext::FindWorldModel(CMapData* _pMapData, int _n)
{
	// For _n = 3 the resource name is "$WORLD:3". 0 stands for no model, which is also the answer
	// without map data.
	return _pMapData ? _pMapData->GetResourceIndex_BSPModel(CStr("$WORLD:%d", _n).Str()) : 0;
}

void CWObject_Trigger_Ext::SetVolume(int _n)
{
	// Held in a local until it is checked, so a failed lookup throws and leaves the earlier volume
	// in place.
	const int iModel = FindWorldModel(GetMapData(), _n);
	if (!iModel)
		ThrowError("OnEvalKey", "Failed to acquire bsp-model.");
	m_iBSPModel = iModel;
}

void CWObject_Trigger_Ext::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	CWorld_Server* pServer = m_pWServer;

	// The message lists, by prefix.
	static const struct
	{
		const char* m_pPrefix;
		int m_iList;
	} s_lListKeys[] = {{"MESSAGE_INSTANT", LIST_INSTANT}, {"MESSAGE_ENTER", LIST_ENTER}, {"MESSAGE_EXIT", LIST_EXIT},
		{"MESSAGE_DELAYED", LIST_DELAYED}, {"MESSAGE_DAMAGED", LIST_DAMAGED}};
	// The bare "MESSAGE" is matched whole and goes to the instant list; the prefix search below
	// runs only while no list is chosen, so numbered keys such as "MESSAGE_EXIT2" land in their
	// list too.
	int iList = (Name == "MESSAGE") ? LIST_INSTANT : -1;
	for (const auto& k : s_lListKeys)
		if (iList < 0 && Begins(Name, k.m_pPrefix))
			iList = k.m_iList;
	if (iList >= 0)
	{
		CWO_SimpleMessage Msg;
		Msg.Parse(Value, pServer);
		// OnUse reads this state to put off the short use information until the second use, so it
		// is set just for the list that a use sends.
		if (iList == LIST_INSTANT && Msg.m_Msg == OBJMSG_CHAR_SHOWTEXT)
			m_State |= STATE_SHOWTEXT;
		m_llMessages[iList].push_back(Msg);
		return;
	}

	if (Name == "BSPMODELINDEX")
		SetVolume(Value.Val_int());
	else if (Name == "DELAY")
	{
		// 20 ticks to a unit: "1.5" gives 30 and "0.04" gives 0. Anything negative after
		// truncation becomes -1, a countdown that OnRefresh does not count down, so the trigger
		// activates once and then stays shut.
		const int32 Ticks = WObj_TruncToInt(Value.Val_fp8() * 20.0);
		m_Delay = (Ticks < 0) ? -1 : Ticks;
	}
	else if (Name == "TRIGGERFLAGS")
		m_TriggerFlags |= Value.TranslateFlags(g_lpTriggerFlags);
	else if (Name == "TRIGGERFLAGS2")
		m_TriggerFlags |= Value.TranslateFlags(g_lpTriggerFlags2);
	else if (Name == "TRIGGERFLAGS3")
	{
		// These values are exclusive words, not a flag list; other text changes nothing.
		// "SingleLoop" sets both flags, which Dispatch reads as one full pass through a list and
		// then destruction.
		if (Value.CompareNoCase("Once") == 0)
			m_TriggerFlags |= FLAGS_ONCE;
		else if (Value.CompareNoCase("Loop") == 0)
			m_TriggerFlags |= FLAGS_LOOP;
		else if (Value.CompareNoCase("SingleLoop") == 0)
			m_TriggerFlags |= FLAGS_ONCE | FLAGS_LOOP;
	}
	else if (Name == "MAXDAMAGETYPE")
		m_MaxDamageMode = Value.Val_int();
	else if (Name == "INTERSECTIONFLAGS")
		m_IntersectNotifyFlags = uint16(TranslateObjectFlags(Value));
	else if (Name == "INTERSECTOBJECTS")
	{
		// Marks the name list as wanted, so that OnFinishEvalKeys keeps it.
		m_State |= STATE_INTERSECTOBJECTS;
		for (const CStr& s : SplitNames(Value))
			m_lIntersectNames.push_back(pServer ? pServer->TranslateTargetName(s) : s.UpperCase());
	}
	else if (Name == "USE_RPGOBJECT")
	{
		// Kept as text for the use information and also split into the name list, which
		// OnFinishEvalKeys empties again for a trigger without the use flag or INTERSECTOBJECTS.
		m_UseRPGObject = Value;
		for (const CStr& s : SplitNames(Value))
			m_lIntersectNames.push_back(pServer ? pServer->TranslateTargetName(s) : s.UpperCase());
	}
	else if (Name == "USE_MSGFLAGS")
		m_UseMsgFlags |= Value.TranslateFlags(g_lpUseMsgFlags);
	else if (Name == "USE_NOTHASMESSAGE")
		m_UseNotHasMessage = Value;
	else if (Name == "USE_HASMESSAGE")
		m_UseHasMessage = Value;
	else if (Name == "USE_EXAMINEMESSAGE")
		m_UseExamineMessage = Value;
	else if (Name == "USE_TYPE")
		m_UseType = Value.Val_int();
	else if (Name == "ANGLESPREAD")
		m_AngleSpread = Value.Val_int();
	else if (Name == "LOOKTARGET")
		m_LookTarget = Value;
	else if (Name == "LIGHTID")
	{
		m_Data[0] = Value.Val_int();
		m_DirtyMask |= 0x40;
		// A light with no stated initial state starts lit. If LIGHTSTATE_INITIAL came first,
		// CLIENTFLAGS_LIGHT is already set and its choice stands, so the two keys work in either
		// order.
		if (!(m_ClientFlags & CLIENTFLAGS_LIGHT))
		{
			m_ClientFlags |= CLIENTFLAGS_LIGHT | CLIENTFLAGS_LIGHTON;
			m_DirtyMask |= 0x1;
		}
	}
	else if (Name == "LIGHTSTATE_INITIAL")
	{
		// Setting the light flag here is what keeps a later LIGHTID from switching the light on.
		m_ClientFlags |= CLIENTFLAGS_LIGHT;
		if (Value.Val_int())
			m_ClientFlags |= CLIENTFLAGS_LIGHTON;
		else
			m_ClientFlags &= ~uint32(CLIENTFLAGS_LIGHTON);
		m_DirtyMask |= 0x1;
	}
	else if (Name == "HITPOINTS")
		m_HitPoints = m_MaxHitPoints = Value.Val_int();
	else if (Name == "MINDAMAGE")
		m_MinDamage = Value.Val_int();
	else if (Name == "MAXDAMAGE")
		m_MaxDamage = Value.Val_int();
	else if (Name == "LINKEDTRIGGERS")
	{
		for (const CStr& s : SplitNames(Value))
			m_lLinkedTriggers.push_back(pServer ? pServer->TranslateTargetName(s) : s.UpperCase());
	}
	else if (Name == "AUTOTARGETNAME")
	{
		// Up to 31 characters and a zero in the eight data words (32 bytes, in the
		// words' little-endian byte order).
		const CStr Upper = Value.UpperCase();
		// Zero-filled and copied up to 31 characters, so the last byte stays zero and ends the
		// text; "AB" makes the first word 0x4241.
		uint8 lBytes[AUTOTARGETNAME_MAXLEN + 1] = {};
		const int n = std::min(Upper.Len(), int(AUTOTARGETNAME_MAXLEN));
		for (int i = 0; i < n; i++)
			lBytes[i] = uint8(Upper.GetChar(i));
		for (int w = 0; w < NUMDATA; w++)
			m_Data[w] = int32(uint32(lBytes[w * 4]) | (uint32(lBytes[w * 4 + 1]) << 8) |
							  (uint32(lBytes[w * 4 + 2]) << 16) | (uint32(lBytes[w * 4 + 3]) << 24));
		m_DirtyMask |= 0x40;
	}
	else if (Name == "SPECIALDAMAGE")
		m_SpecialDamageMask = Value.TranslateFlags(g_lpDamageTypeNames);
	else
		CWObject::OnEvalKey(_pKey);
}

// Reverses the packing done for AUTOTARGETNAME: character 5 is in word 5 / 4 = 1, shifted by (5 %
// 4) * 8 = 8 bits. It takes the core data, so any object carrying the same words can be passed.
CStr CWObject_Trigger_Ext::GetAutoTargetName(const CWObject_CoreData* _pObj)
{
	char lText[AUTOTARGETNAME_MAXLEN + 1] = {};
	for (int i = 0; i < AUTOTARGETNAME_MAXLEN; i++)
		lText[i] = char((uint32(_pObj->m_Data[i / 4]) >> ((i % 4) * 8)) & 0xFF);
	return CStr(lText);
}

void CWObject_Trigger_Ext::ApplyPhysics(CWO_PhysicsState _State)
{
	// A refusal by the server is reported and the trigger lives on without the new state.
	if (!m_pWServer || !m_pWServer->Object_SetPhysics_3(m_iObject, _State))
		ConsoleWriteL(g_pPhysicsWarning);
}

void CWObject_Trigger_Ext::OnFinishEvalKeys()
{
	CWObject::OnFinishEvalKeys();

	// A limit of 0 or less cannot split a hit into pieces of the limit.
	if (m_MaxDamageMode == 1 && m_MaxDamage != -1 && m_MaxDamage <= 0)
	{
		ConsoleWriteL(CStr("\xA7"
						   "cf80WARNING: (CWObject_Trigger_Ext::OnFinishEvalKeys) MAXDAMAGE %d cannot be used with "
						   "MAXDAMAGETYPE 1, the damage is not limited.",
			int(m_MaxDamage)));
		m_MaxDamage = -1;
	}

	// One coordinator for each message index up to the longest list, with a mark per list that
	// message i is still to be sent. With three instant messages and one exit message there are
	// three, and their exit marks are 1, 0, 0.
	size_t nCoordinators = 0;
	for (const std::vector<CWO_SimpleMessage>& l : m_llMessages)
		nCoordinators = std::max(nCoordinators, l.size());
	for (size_t i = 0; i < nCoordinators; i++)
	{
		CMsgCoordinator c;
		for (int k = 0; k < NUMLISTS; k++)
			c.m_lAvailable[k] = (i < m_llMessages[k].size()) ? 1 : 0;
		m_lCoordinators.push_back(c);
	}

	if (m_iBSPModel)
	{
		CWO_PhysicsState State;
		CWO_PhysicsPrim Prim;
		Prim.Create(OBJECT_PRIMTYPE_PHYSMODEL, m_iBSPModel, CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f));
		State.AddPhysicsPrim(Prim);
		State.m_nPrim = 1;
		State.m_PhysFlags = OBJECT_PHYSFLAGS_ROTATION;
		State.m_ObjectFlags = OBJECT_FLAGS_TRIGGER;
		// Projectiles are let in only when the trigger can be damaged now; for one that waits for
		// its spawn, OBJMSG_SPAWN adds the flag later.
		State.m_ObjectIntersectFlags =
			uint16(((m_TriggerFlags & FLAGS_DESTROYABLE) && !(m_TriggerFlags & FLAGS_WAITSPAWN)) ? OBJECT_FLAGS_PROJECTILE : 0);
		ApplyPhysics(State);
		CMapData* pMapData = GetMapData();
		// The visibility box comes from the object's own first model, not from the volume model,
		// and is left alone when there is none.
		if (CXR_Model* pModel = (pMapData && m_iModel[0] > 0) ? pMapData->GetResource_Model(m_iModel[0]) : nullptr)
		{
			CBox3Dfp32 Box;
			pModel->GetBound_Box(Box);
			if (m_pWServer)
				m_pWServer->Object_SetVisBox(m_iObject, Box.m_Min, Box.m_Max);
		}
	}

	// The use flag replaces whatever else INTERSECTIONFLAGS named: users are players. Otherwise
	// names that came from USE_RPGOBJECT alone are dropped, as OnTouch would take them for a
	// filter.
	if (m_IntersectNotifyFlags & OBJECT_FLAGS_USE)
		m_IntersectNotifyFlags = OBJECT_FLAGS_USE | OBJECT_FLAGS_PLAYER;
	else if (!(m_State & STATE_INTERSECTOBJECTS))
		m_lIntersectNames.clear();

	ApplyRefreshRule();
}

void CWObject_Trigger_Ext::ApplyRefreshRule()
{
	// The trigger sleeps exactly while no countdown is set and nobody is inside. This must run
	// after each change of either, or OnRefresh would miss the delayed and exit messages. A
	// countdown of -1 also keeps it awake.
	if (m_DelayCountdown == 0 && m_lIntersecting.empty())
		m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH;
	else if (m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH)
	{
		m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_NOREFRESH);
		if (m_pWServer)
			m_pWServer->Object_SetDirty(m_iObject, 0xFFFF);
	}
}

void CWObject_Trigger_Ext::OnSpawnWorld()
{
	CWObject::OnSpawnWorld();
	static const int s_lOrder[] = {LIST_INSTANT, LIST_ENTER, LIST_DELAYED, LIST_DAMAGED, LIST_EXIT};
	for (int iList : s_lOrder)
		for (const CWO_SimpleMessage& Msg : m_llMessages[iList])
			Msg.SendPrecache(m_iObject, m_pWServer);
}

// ---------------------------------------------------------------------------------
// Intersecting objects, activation and dispatch
// ---------------------------------------------------------------------------------
bool CWObject_Trigger_Ext::Intersecting_AddOrRefresh(int _iObj)
{
	// The tick stamp is what OnRefresh ages. True is answered for a newcomer only, which is how
	// the callers send the enter messages once per visit.
	const int Tick = m_pWServer ? m_pWServer->GetGameTick() : 0;
	for (CIntersectingObject& e : m_lIntersecting)
		if (e.m_iObject == _iObj)
		{
			e.m_LastTick = Tick;
			return false;
		}
	CIntersectingObject e;
	e.m_iObject = _iObj;
	e.m_LastTick = Tick;
	m_lIntersecting.push_back(e);
	ApplyRefreshRule();
	return true;
}

void CWObject_Trigger_Ext::FlipLight()
{
	m_ClientFlags ^= CLIENTFLAGS_LIGHTON;
	m_DirtyMask |= 0x1;
}

void CWObject_Trigger_Ext::Trigger_Activate(int _iActivator)
{
	// Any countdown but 0 refuses, so a running delay spaces out the activations and a delay of -1
	// allows just the first.
	if (m_DelayCountdown != 0 || IsInactive() || (m_ClientFlags & CWO_CLIENTFLAGS_DESTROYED))
		return;
	// A message may lead to this trigger's destruction, and members are still written after the
	// sending.
	TPtr<CWObject> spKeep = this;
	{
		// While the instant messages go out, touches and uses that come back to this trigger are
		// ignored; the countdown is not set yet and would not stop them.
		CBusyScope Busy(m_bBusy);
		Trigger_MessageInstant(_iActivator);
	}
	m_iActivator = _iActivator;
	m_DelayCountdown = m_Delay;
	ApplyRefreshRule();
	// Undone by the second flip when the delay runs out in OnRefresh. With a delay of 0 there is
	// no second flip, so each activation toggles the light.
	if (m_ClientFlags & CLIENTFLAGS_LIGHT)
		FlipLight();
}

void CWObject_Trigger_Ext::Dispatch(int _iList, int _iActivator)
{
	const std::vector<CWO_SimpleMessage>& lMsg = m_llMessages[_iList];
	// An empty list returns here, before the Once test at the end, so it does not use the trigger
	// up.
	if (IsInactive() || lMsg.empty() || !m_pWServer)
		return;
	TPtr<CWObject> spKeep = this;
	// Server and index are taken before the first send, so the later sends and the destruction do
	// not depend on members a receiver may have changed.
	CWorld_Server* pServer = m_pWServer;
	const int iSelf = m_iObject;
	if (m_TriggerFlags & (FLAGS_RANDOM | FLAGS_SEQUENTIAL))
	{
		std::vector<size_t> liAvailable;
		for (size_t i = 0; i < m_lCoordinators.size() && i < lMsg.size(); i++)
			if (m_lCoordinators[i].m_lAvailable[_iList])
				liAvailable.push_back(i);
		// The call that finds the list used up sends nothing. Two sequential messages go out on
		// calls one and two, call three only resets the marks, and call four sends the first
		// again; a single loop is destroyed on call three.
		if (liAvailable.empty())
		{
			// Every message was sent: start over, or end a single loop.
			if ((m_TriggerFlags & (FLAGS_ONCE | FLAGS_LOOP)) == (FLAGS_ONCE | FLAGS_LOOP))
				pServer->Object_Destroy(iSelf);
			else
				for (size_t i = 0; i < m_lCoordinators.size() && i < lMsg.size(); i++)
					m_lCoordinators[i].m_lAvailable[_iList] = 1;
			return;
		}
		// Random wins when both modes are set; sequential takes the lowest index left.
		const size_t i = (m_TriggerFlags & FLAGS_RANDOM) ? liAvailable[size_t(MRTC_Rand()) % liAvailable.size()]
														  : liAvailable[0];
		// Marked before sending, so a dispatch started by the receiver does not pick the same
		// message again.
		m_lCoordinators[i].m_lAvailable[_iList] = 0;
		const CWO_SimpleMessage Msg = lMsg[i];
		Msg.SendMessage(iSelf, _iActivator, pServer);
	}
	else
	{
		// A copy: a receiver may reach back into this trigger while it is sent to.
		const std::vector<CWO_SimpleMessage> lCopy = lMsg;
		for (const CWO_SimpleMessage& Msg : lCopy)
			Msg.SendMessage(iSelf, _iActivator, pServer);
	}
	// Once without Loop ends the trigger after a single dispatch, whichever of the five lists it
	// was.
	if ((m_TriggerFlags & (FLAGS_ONCE | FLAGS_LOOP)) == FLAGS_ONCE)
		pServer->Object_Destroy(iSelf);
}

void CWObject_Trigger_Ext::Trigger_MessageInstant(int _iActivator) { Dispatch(LIST_INSTANT, _iActivator); }
void CWObject_Trigger_Ext::Trigger_MessageDelayed(int _iActivator) { Dispatch(LIST_DELAYED, _iActivator); }
void CWObject_Trigger_Ext::Trigger_MessageEnter(int _iActivator) { Dispatch(LIST_ENTER, _iActivator); }
void CWObject_Trigger_Ext::Trigger_MessageExit(int _iActivator) { Dispatch(LIST_EXIT, _iActivator); }
void CWObject_Trigger_Ext::Trigger_MessageDamaged(int _iActivator) { Dispatch(LIST_DAMAGED, _iActivator); }

// ---------------------------------------------------------------------------------
// Touch
// ---------------------------------------------------------------------------------
bool CWObject_Trigger_Ext::PointInsideVolume(CWObject* _pObj, const CVec3Dfp32& _Pos)
{
	CMapData* pMapData = _pObj->GetMapData();
	const CWO_PhysicsState& State = _pObj->m_PhysState;
	for (int i = 0; i < State.m_nPrim && i < CWO_PhysicsState::MAXPRIM; i++)
	{
		const CWO_PhysicsPrim& Prim = State.m_Prim[i];
		// A fresh copy for each primitive, so one primitive's offset is not carried into the next.
		CMat4Dfp32 Mat = _pObj->m_LinkedPos;
		if (!(State.m_PhysFlags & OBJECT_PHYSFLAGS_ROTATION))
		{
			// Without the rotation flag the volume stays aligned to the world: the axes are reset
			// and the position is put back.
			const CVec3Dfp32 Pos = Mat.GetRow(3);
			Mat.Unit();
			Mat.SetRow(3, Pos);
		}
		if (State.m_PhysFlags & OBJECT_PHYSFLAGS_OFFSET)
		{
			CVec3Dfp32 Offset = Prim.GetOffset();
			// The offset is given in the object's own axes, so it is turned along its three rows
			// before being added to the position.
			if (State.m_PhysFlags & OBJECT_PHYSFLAGS_ROTATION)
				Offset = Mat.GetRow(0) * Offset.x + Mat.GetRow(1) * Offset.y + Mat.GetRow(2) * Offset.z;
			Mat.SetRow(3, Mat.GetRow(3) + Offset);
		}
		if (Prim.m_PrimType != OBJECT_PRIMTYPE_PHYSMODEL)
			continue;
		CXR_Model* pModel = pMapData ? pMapData->GetResource_Model(Prim.m_iPhysModel) : nullptr;
		if (!pModel)
		{
			MRTC_AssertReport("Physics, a primitive is lacking a CXR_Model!");
			continue;
		}
		CXR_PhysicsModel* pPhys = pModel->Phys_GetInterface();
		if (!pPhys)
		{
			MRTC_AssertReport("Physics, a CXR_Model is lacking an CXR_PhysicsModel interface!");
			continue;
		}
		pPhys->Phys_Init(Mat, nullptr, nullptr);
		// The point counts as inside if its medium is solid or if a line of zero length there hits
		// something solid.
		if ((pPhys->Phys_GetMedium(_Pos) & XW_MEDIUM_SOLID) || pPhys->Phys_IntersectLine(_Pos, _Pos, XW_MEDIUM_SOLID, nullptr))
			return true;
	}
	return false;
}

void CWObject_Trigger_Ext::OnTouch(int _iObj)
{
	// The tests below run before the object is recorded. One that stops passing them is no longer
	// refreshed, so it ages out in OnRefresh and gets its exit messages although it may still
	// touch the volume.
	CWObject* pObj = m_pWServer ? m_pWServer->Object_Get(_iObj) : nullptr;
	if (!pObj)
		return;
	if (m_TriggerFlags & FLAGS_AIONLY)
	{
		// Passes characters that are not players.
		const int ObjFlags = pObj->m_PhysState.m_ObjectFlags;
		if (!(ObjFlags & OBJECT_FLAGS_CHARACTER) || (ObjFlags & OBJECT_FLAGS_PLAYER))
			return;
	}
	if (m_bBusy || IsInactive())
		return;
	const CVec3Dfp32 Pos = pObj->m_LinkedPos.GetRow(3);
	// Touching the volume is not enough here: the object's own origin has to lie inside it.
	if ((m_TriggerFlags & FLAGS_ORIGO) && !PointInsideVolume(this, Pos))
		return;
	if ((m_TriggerFlags & FLAGS_ANGLEDEP) && m_iLookTarget != -1)
	{
		// Searched for on the first touch that needs it and then remembered; a stored -1 skips the
		// angle test from then on.
		if (m_iLookTarget == 0)
			m_iLookTarget = m_pWServer->Object_FindTarget(m_LookTarget.Str());
		if (CWObject* pLook = m_pWServer->Object_Get(m_iLookTarget))
		{
			CVec3Dfp32 d = pLook->m_LinkedPos.GetRow(3) - Pos;
			const fp32 Len = d.Length();
			if (Len > 0.0f)
				d = d * (1.0f / Len);
			const CVec3Dfp32 f = pObj->m_LinkedPos.GetRow(0);
			// Maps the cosine between facing and target direction to 0..180: straight ahead 0,
			// sideways 90, behind 180. It is linear in the cosine, not in the angle: 60 degrees
			// off gives (1 - 0.5) * 0.5 * 180 = 45, just accepted by an ANGLESPREAD of 90.
			const fp32 t = (1.0f - f.Dot(d)) * 0.5f * 180.0f;
			if (t > fp32(m_AngleSpread) * 0.5f)
				return;
		}
	}

	TPtr<CWObject> spKeep = this;
	// A use volume is not activated by touch; it tells the toucher what can be used, and OnUse
	// does the activating. The name filter below does not apply to it.
	if (IsUseVolume())
	{
		if (Intersecting_AddOrRefresh(_iObj))
			Trigger_MessageEnter(_iObj);
		SendUseInformation(_iObj, false);
		return;
	}
	if (!m_lIntersectNames.empty())
	{
		bool bFound = false;
		// Whole names, ignoring case; one match is enough. An object that matches none is not
		// recorded and so causes no exit message either.
		for (const CStr& s : m_lIntersectNames)
			bFound |= (s.CompareNoCase(pObj->m_Name) == 0);
		if (!bFound)
			return;
	}
	if (Intersecting_AddOrRefresh(_iObj))
		Trigger_MessageEnter(_iObj);
	// Asked on each touch, not just on entry, so an object that stays inside activates the trigger
	// again whenever the delay has run out. A destroyable trigger waits for damage instead.
	if (!(m_TriggerFlags & FLAGS_DESTROYABLE))
		Trigger_Activate(_iObj);
}

// ---------------------------------------------------------------------------------
// Use information and use
// ---------------------------------------------------------------------------------
void CWObject_Trigger_Ext::SendUseInformation(int _iObj, bool _bClear)
{
	const int Tick = m_pWServer ? m_pWServer->GetGameTick() : 0;
	// Silent for three ticks after a use: used at tick 100, it sends again from 104. OnUse calls
	// this before it stores the new use tick, so its own answer is not held back.
	if (m_pWServer && m_LastUseTick + 3 < Tick)
	{
		int32 Flags = m_UseMsgFlags;
		CStr Text;
		bool bText = false;
		// Each full send renews the window, so repeated touches keep the full text coming; after
		// one at tick 100 the window is open through 105.
		if (m_LastFullUseInfoTick + 5 >= Tick || (m_UseMsgFlags & USEFLAGS_ALWAYSFULL))
		{
			m_LastFullUseInfoTick = Tick;
			Text = CStr(m_UseRPGObject + ";" + m_UseHasMessage + ";" + m_UseNotHasMessage).Left(USETEXT_MAXLEN);
			if (m_UseExamineMessage.Len())
			{
				Flags |= USEFLAGS_EXAMINE;
				// The examine text replaces the three joined texts altogether.
				Text = m_UseExamineMessage.Left(USETEXT_MAXLEN);
			}
			bText = true;
		}
		else
			Flags |= USEFLAGS_SHORT;
		CWObject_Message Msg(OBJMSG_CHAR_USEINFORMATION, Flags, m_UseType, int16(m_iObject));
		if (bText)
		{
			// Points into the local Text, which lives until this function returns; the size counts
			// the closing zero.
			Msg.m_pData = const_cast<char*>(Text.Str());
			Msg.m_DataSize = Text.Len() + 1;
		}
		m_pWServer->Message_SendToObject(Msg, _iObj);
	}
	// Runs even when the message was held back, so that the next visit starts as unused.
	if (_bClear)
	{
		m_State &= ~uint8(STATE_USED);
		m_UseMsgFlags &= ~int32(USEFLAGS_SHORT);
	}
}

void CWObject_Trigger_Ext::OnUse(const CWObject_Message& _Msg)
{
	const int Tick = m_pWServer ? m_pWServer->GetGameTick() : 0;
	const int iSender = _Msg.m_iSender;
	if (_Msg.m_Param0 == 0)
	{
		// A tick above 0 means the full information has been shown since OnRefresh last reset it.
		if (m_LastFullUseInfoTick > 0)
			Trigger_MessageExit(iSender);
		return;
	}
	TPtr<CWObject> spKeep = this;
	if (!m_bBusy && m_LastUseTick + 3 < Tick)
	{
		// The first use only opens the full-text window. If that was tick 100, a use at 104 is
		// past the pause and still within the five ticks, so it activates.
		if (m_LastFullUseInfoTick + 5 < Tick && !(m_UseMsgFlags & USEFLAGS_ALWAYSFULL))
			m_LastFullUseInfoTick = Tick;
		else if (IsUseVolume())
		{
			const bool bExitEmpty = m_llMessages[LIST_EXIT].empty();
			// Without exit messages a use volume activates once until SendUseInformation clears
			// the used state; with them, each accepted use activates it.
			if (!(m_State & STATE_USED) || !bExitEmpty)
				Trigger_Activate(iSender);
			// Must come before the used state is set below: with a show-text message the short
			// form begins at the second use.
			if (bExitEmpty && (!(m_State & STATE_SHOWTEXT) || (m_State & STATE_USED)))
				m_UseMsgFlags |= USEFLAGS_SHORT;
			m_State |= STATE_USED;
			SendUseInformation(iSender, false);
		}
		else
			Trigger_Activate(iSender);
	}
	// Stored for refused uses too, so a steady stream of impulses counts as one use until there is
	// a gap of four ticks.
	m_LastUseTick = Tick;
}

// ---------------------------------------------------------------------------------
// Damage
// ---------------------------------------------------------------------------------
mint CWObject_Trigger_Ext::OnDamageMessage(const CWObject_Message& _Msg)
{
	// Answers 0, not handled, for a trigger that cannot be damaged now.
	if (!(m_TriggerFlags & FLAGS_DESTROYABLE) || (m_TriggerFlags & FLAGS_WAITSPAWN))
		return 0;
	if (_Msg.m_Msg == OBJMSG_PHYSICS_DAMAGE)
	{
		const CWO_DamageMsg* pDamage = CWO_DamageMsg::GetSafe(_Msg);
		if (!pDamage)
			return 0;
		ApplyDamage(*pDamage, _Msg.m_iSender);
		return 1;
	}
	const CWO_ShockwaveMsg* pWave = CWO_ShockwaveMsg::GetSafe(_Msg);
	if (!pWave)
		return 0;
	const CVec3Dfp32 Dim = m_PhysState.m_nPrim > 0 ? m_PhysState.m_Prim[0].GetDim() : CVec3Dfp32(0.0f, 0.0f, 0.0f);
	CWO_DamageMsg Damage;
	if (!pWave->GetTracedDamage(m_iObject, m_LinkedPos.GetRow(3), std::min(Dim.x, Dim.y), Dim.z * 2.0f, m_pWServer, Damage))
		return 0;
	ApplyDamage(Damage, _Msg.m_iSender);
	return 1;
}

void CWObject_Trigger_Ext::ApplyDamage(const CWO_DamageMsg& _Damage, int _iSender)
{
	// Read as an unsigned 16-bit amount, so a stored -1 counts as 65535.
	int Damage = int(uint16(_Damage.m_Damage));
	const int Type = _Damage.m_DamageType;
	// A mask of 0 accepts all damage types; otherwise one shared bit is enough.
	if (m_SpecialDamageMask != 0 && (m_SpecialDamageMask & Type) == 0)
		return;
	// The minimum itself is refused: with MINDAMAGE 10, a hit of 10 does nothing and 11 counts.
	if (Damage <= m_MinDamage)
		return;
	TPtr<CWObject> spKeep = this;
	bool bDamagedSent = false;
	if (m_MaxDamage != -1 && Damage > m_MaxDamage)
	{
		switch (m_MaxDamageMode)
		{
		case 0: Damage = m_MaxDamage; break;
		case 1:
		{
			// The limit is above 0 here (OnFinishEvalKeys refuses any other).
			const int Max = std::max(m_MaxDamage, 1);
			// Only the damaged messages are split; the hit points are taken once, below. A hit of
			// 25 with limit 10 and 30 hit points gives two pieces and a rest of 5: with MINDAMAGE
			// 3 that is three messages and 25 damage, with MINDAMAGE 6 two messages and 20 damage.
			int nHits = Damage / Max;
			const int Rest = Damage - nHits * Max;
			nHits = std::min(nHits, m_HitPoints / Max);
			if (Rest < m_MinDamage)
				Damage -= Rest;
			else
				nHits++;
			for (int i = 0; i < nHits; i++)
				Trigger_MessageDamaged(_iSender);
			bDamagedSent = true;
			break;
		}
		// Makes the hit exactly fatal, whatever hit points were left.
		case 2: m_HitPoints = Damage; break;
		case 3:
			// Ends the trigger at once, without damaged messages, activation or word to the linked
			// triggers.
			if (m_pWServer)
				m_pWServer->Object_Destroy(m_iObject);
			return;
		default: break;
		}
	}
	// Reached with nothing left when mode 0 caps to a limit of 0 or less.
	if (Damage <= 0)
		return;
	if (!bDamagedSent)
		Trigger_MessageDamaged(_iSender);
	if (m_HitPoints > 0)
	{
		m_HitPoints = std::max(0, m_HitPoints - Damage);
		// The health lost on a scale of 0 to 255, which OnClientMessage turns back: 3 of 5 points
		// left gives 255 - 153 = 102.
		m_Data[1] = 255 - (m_MaxHitPoints > 0 ? m_HitPoints * 255 / m_MaxHitPoints : 0);
		m_DirtyMask |= 0x40;
		if (m_pWServer)
			m_pWServer->Object_SetDirty(m_iObject, 1);
	}
	// Outside the block above, so a trigger with HITPOINTS 0 falls to its first accepted hit,
	// while one with negative hit points is not ended by this test.
	if (m_HitPoints == 0)
	{
		// Activation comes before the destruction, as the instant messages still need the trigger.
		Trigger_Activate(_iSender);
		if (!m_pWServer)
			return;
		// The receivers destroy themselves without passing the message on, so triggers linked in a
		// circle do not loop.
		for (const CStr& Name : m_lLinkedTriggers)
			m_pWServer->Message_SendToTarget(CWObject_Message(OBJMSG_TRIGGER_LINKEDDESTROY, 0, 0, int16(m_iObject)),
				Name.Str());
		m_pWServer->Object_Destroy(m_iObject);
	}
}

// ---------------------------------------------------------------------------------
// Messages and refresh
// ---------------------------------------------------------------------------------
mint CWObject_Trigger_Ext::OnMessage(const CWObject_Message& _Msg)
{
	const auto AutoTargetAnswer = [&]() -> mint {
		return ((m_TriggerFlags & FLAGS_DESTROYABLE) && !(m_TriggerFlags & FLAGS_WAITSPAWN) &&
				   GetAutoTargetName(this).Len() > 0)
			? 1
			: 0;
	};
	switch (_Msg.m_Msg)
	{
	case OBJMSG_TRIGGER_FIRE:
	case OBJMSG_TRIGGER_INSIDE: OnTouch(_Msg.m_Param0); return 0;
	case OBJMSG_TRIGGER_STATUSTEXT:
		// The size is checked before the data is treated as a CStr; anything else goes to the base
		// class.
		if (!_Msg.m_pData || _Msg.m_DataSize != int32(sizeof(CStr)))
			break;
		CWObject::OnMessage(_Msg);
		if (m_TriggerFlags & FLAGS_WAITSPAWN)
			*(CStr*)_Msg.m_pData = *(CStr*)_Msg.m_pData + "Waiting for spawn";
		return 1;
	case OBJMSG_TRIGGER_ACTIVATE:
		if (_Msg.m_Param0)
			m_TriggerFlags &= ~int32(FLAGS_DEACTIVATED);
		else
			m_TriggerFlags |= FLAGS_DEACTIVATED;
		return 1;
	case OBJMSG_TRIGGER_STOLENINPUT: SendUseInformation(_Msg.m_iSender, true); return 0;
	case OBJMSG_IMPULSE: OnUse(_Msg); return 1;
	case OBJMSG_PHYSICS_SHOCKWAVE:
	case OBJMSG_PHYSICS_DAMAGE: return OnDamageMessage(_Msg);
	case OBJMSG_TRIGGER_AUTOTARGET: return AutoTargetAnswer();
	case OBJMSG_SPAWN:
		if (_Msg.m_Param0 < 0)
			m_TriggerFlags |= FLAGS_WAITSPAWN;
		else
		{
			if (m_TriggerFlags & FLAGS_DESTROYABLE)
			{
				// Starts from the current physics state, so that only the intersection flags
				// change.
				CWO_PhysicsState State = m_PhysState;
				State.m_ObjectIntersectFlags = OBJECT_FLAGS_PROJECTILE;
				ApplyPhysics(State);
			}
			m_TriggerFlags &= ~int32(FLAGS_WAITSPAWN);
		}
		// Answered after the flags are updated, so a trigger that has just spawned already reports
		// itself as a target.
		return AutoTargetAnswer();
	case OBJMSG_TRIGGER_ONCEQUERY:
		// Answers 1 to the first query and 0 to later ones.
		if (m_State & STATE_ONCEQUERIED)
			return 0;
		m_State |= STATE_ONCEQUERIED;
		return 1;
	case OBJMSG_TRIGGER_LINKEDDESTROY:
		if ((m_TriggerFlags & FLAGS_DESTROYABLE) && m_pWServer)
			m_pWServer->Object_Destroy(m_iObject);
		return 1;
	default: break;
	}
	return CWObject::OnMessage(_Msg);
}

void CWObject_Trigger_Ext::OnRefresh()
{
	MRTC_ProfileScope Scope("CWObject_Trigger_Ext::OnRefresh");
	if (!m_pWServer)
		return;
	TPtr<CWObject> spKeep = this;
	// With nobody inside, the full-text window is closed, so the next visitor starts with the
	// short information.
	if (IsUseVolume() && m_lIntersecting.empty())
		m_LastFullUseInfoTick = 0;
	if (m_TriggerFlags & FLAGS_DEACTIVATED)
	{
		// A deactivated trigger lets its delay run out, but sends no delayed messages and does not
		// flip the light; objects inside do not age meanwhile.
		if (m_DelayCountdown > 0)
		{
			m_DelayCountdown--;
			ApplyRefreshRule();
		}
		return;
	}
	if (m_DelayCountdown > 0)
	{
		if (--m_DelayCountdown == 0)
		{
			{
				CBusyScope Busy(m_bBusy);
				Trigger_MessageDelayed(m_iActivator);
			}
			FlipLight();
			ApplyRefreshRule();
		}
		// Ageing waits while a delay runs, so exit messages can come later than the objects left.
		return;
	}
	const int Tick = m_pWServer->GetGameTick();
	for (;;)
	{
		// An object last touched at tick 100 counts as gone at 103. The search starts afresh each
		// round, because the messages sent below may change the list and invalidate an iterator.
		auto It = std::find_if(m_lIntersecting.begin(), m_lIntersecting.end(),
			[&](const CIntersectingObject& e) { return e.m_LastTick + 2 < Tick; });
		if (It == m_lIntersecting.end() || It->m_iObject == 0)
			break;
		// The index is copied and the entry removed before anything is sent, so a receiver that
		// comes back here does not find the object still listed.
		const int iObj = It->m_iObject;
		m_lIntersecting.erase(It);
		if (m_lIntersecting.empty())
			ApplyRefreshRule();
		if (IsUseVolume())
			SendUseInformation(iObj, true);
		Trigger_MessageExit(iObj);
	}
}

// ---------------------------------------------------------------------------------
// Client side
// ---------------------------------------------------------------------------------
void CWObject_Trigger_Ext::OnIncludeClass(CMapData*, CWorld_Server*) {}

void CWObject_Trigger_Ext::OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	// The template named by USE_RPGOBJECT is included along with the trigger's own.
	CWObject::OnIncludeTemplate(_pReg, _pMapData, _pWServer);
	if (_pReg)
		CRPG_Object::IncludeRPGTemplateFromKey("USE_RPGOBJECT", _pReg, _pMapData, _pWServer, false);
}

void CWObject_Trigger_Ext::OnClientRender(CWObject_Client* _pObj, CWorld_Client*, CXR_Engine* _pEngine)
{
	if (!_pEngine || !(_pObj->m_ClientFlags & CLIENTFLAGS_LIGHT))
		return;
	// Fully on or off, set again at each render from the flag that FlipLight toggles on the
	// server.
	const fp32 v = (_pObj->m_ClientFlags & CLIENTFLAGS_LIGHTON) ? 1.0f : 0.0f;
	_pEngine->Engine_SetLightScale(_pObj->m_Data[0], v, v, v);
}

mint CWObject_Trigger_Ext::OnClientMessage(CWObject_Client* _pObj, CWorld_Client*, const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg != OBJMSG_TRIGGER_TARGETINFO || !_Msg.m_pParam0)
		return 0;
	CTrigger_TargetInfo* pInfo = static_cast<CTrigger_TargetInfo*>(_Msg.m_pParam0);
	// The low byte of the first word is the name's first character, so zero there means no name.
	const bool bName = (_pObj->m_Data[0] & 0xFF) != 0;
	// Points into the client object's data words without a copy, so it is valid only as long as
	// that object; the bytes read as text because the key packed them in little-endian order with
	// a closing zero.
	pInfo->m_pName = bName ? reinterpret_cast<const char*>(&_pObj->m_Data[0]) : nullptr;
	pInfo->m_Health = uint8(255 - (_pObj->m_Data[1] & 0xFF));
	return bName ? 1 : 0;
}
