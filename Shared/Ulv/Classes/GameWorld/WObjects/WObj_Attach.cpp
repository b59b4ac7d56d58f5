// The attach object on the server: its keys and timed messages, the timeline with its
// impulses, loops and waits, the messages other objects steer it by, and the refresh
// that moves it through the physics state to the position due at the current time.
#include "WObj_Attach.h"

#include "Server/WServer.h"
#include "WMapData.h"

#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Attach, CWObject_Model);

namespace
{
// Names of the attach flags, bit 0 upward (CStr::TranslateFlags).
const char* g_lpAttachFlagNames[] = {"gamephysics", "autostart", "autoreset", "loop", "autoreverse", "pushing",
	"unreliable", "handdriven", "neverinterrupt", "inviswhenstopped", "blocknav", "waitspawn", "continuous", "hintglow",
	nullptr};
const char* g_lpHandDrivenFlagNames[] = {"continueatlimit", nullptr};

// Keys a mover takes and ignores (hooks read the line and axis keys themselves).
const char* const g_lpIgnoredKeys[] = {"FRICTION", "SHRINK", "ELASTICITY", "DENSITY", "VELOCITY", "STOPPED",
	"UNSTABLE", "ATTACH_LINE0", "ATTACH_LINE1", "HELPAXIS"};

enum
{
	// Timed messages nested through messages an object sends itself (a message that
	// restarts its own timeline): deeper calls send nothing, so such a map cannot
	// recurse for ever.
	MAXSENDDEPTH = 4,
	// Position queries handed on from jump target to jump target.
	MAXJUMPDEPTH = 8,
	// Model physics of a mover: PHYSMODEL, PHYSOBJECT and NAVIGATION (without it with
	// blocknav), rotating and pushing.
	ATTACH_OBJECTFLAGS = OBJECT_FLAGS_PHYSMODEL | OBJECT_FLAGS_PHYSOBJECT | OBJECT_FLAGS_NAVIGATION,
	ATTACH_OBJECTFLAGS_BLOCKNAV = OBJECT_FLAGS_PHYSMODEL | OBJECT_FLAGS_PHYSOBJECT,
	ATTACH_PHYSFLAGS = OBJECT_PHYSFLAGS_ROTATION | OBJECT_PHYSFLAGS_PUSHER,
};

// Turns a null string pointer into an empty text, so the C string functions that use the result
// always get a valid address.
const char* Text(const CStr& _s) { return _s.Str() ? _s.Str() : ""; }

// The text a message carries in its data: up to its size, or to the terminator for
// size 0.
CStr MessageText(const CWObject_Message& _Msg)
{
	if (!_Msg.m_pData)
		return CStr();
	const char* p = (const char*)_Msg.m_pData;
	CStr Result;
	// A sized block need not end in a terminator, so strnlen keeps the scan inside it. Null data
	// has already returned an empty string.
	if (_Msg.m_DataSize > 0)
		Result.Capture(p, int(strnlen(p, size_t(_Msg.m_DataSize))));
	else
		Result = p;
	return Result;
}

bool KeyBegins(const CStr& _Name, const char* _pPrefix) { return strncmp(Text(_Name), _pPrefix, strlen(_pPrefix)) == 0; }

// Seconds as the nearest tick.
int32 SecondsToTick(fp64 _Seconds) { return WObj_TruncToInt(std::floor(_Seconds / 0.05 + 0.5)); }

// A nesting count held for the length of a scope.
class CDepthScope
{
	int32& m_Depth;

public:
	explicit CDepthScope(int32& _Depth) : m_Depth(_Depth) { m_Depth++; }
	~CDepthScope() { m_Depth--; }
	// A copy would lower the count a second time when it is destroyed. Because the destructor does
	// the lowering, the count is also restored when the scope is left by an exception.
	CDepthScope(const CDepthScope&) = delete;
	CDepthScope& operator=(const CDepthScope&) = delete;
};
} // namespace

// ---------------------------------------------------------------------------------
// The game's services
// ---------------------------------------------------------------------------------
TPtr<CWO_AttachGameServices> CWO_AttachGameServices::Get()
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CWO_AttachGameServices_Impl");
	// The implementation is created by class name. If none is available, or it has another type,
	// the cast gives null, which is why each caller tests the pointer before using it.
	return TPtr<CWO_AttachGameServices>(dynamic_cast<CWO_AttachGameServices*>(spObj.Get()));
}

// ---------------------------------------------------------------------------------
// Timed messages
// ---------------------------------------------------------------------------------
bool CWObject_Attach::CTimedMessage::ParseKey(const CRegistry* _pKey, CWorld_Server* _pWServer)
{
	const CStr Name = _pKey->GetThisName();
	CStr Value = _pKey->GetThisValue().Ansi();
	if (KeyBegins(Name, "TIMEDSOUND"))
	{
		// Taking the time also cuts it off Value, so what remains is the sound. "1.5;door" gives
		// 1.5 seconds and "door". A key without a sound is refused.
		m_Time = fp32(Value.GetStrMSep(";, ").Val_fp8());
		const CStr Sound = Value;
		if (!Sound.Len())
			return false;
		m_Msg = OBJSYSMSG_PLAYSOUND;
		m_TargetType = TARGET_THIS;
		m_Target = CStr();
		m_StrParam = Sound;
		return true;
	}
	if (!KeyBegins(Name, "TIMEDMESSAGE"))
		return false;
	m_Time = fp32(Value.GetStrSep(";").Val_fp8());
	// The target as written, before the server translates it.
	CStr Rest = Value;
	// With the time already cut off, the first field is skipped and the second is the target: from
	// "A;B;C" the target is B. Rest is a copy, so Parse still gets the whole text.
	Rest.GetStrSep(";");
	const CStr Target = Rest.GetStrSep(";");
	Parse(Value, _pWServer);
	// An impulse at time 0 with no target, or with "<NULL>", is refused, so OnEvalKey never adds
	// it to the list.
	if (m_Msg == OBJMSG_IMPULSE && m_Time == 0.0f && (!Target.Len() || Target == "<NULL>"))
		return false;
	return true;
}

void CWObject_Attach::CTimedMessage::Insert(TList_Vector<CTimedMessage>& _lMsgs, const CTimedMessage& _Msg)
{
	// Keeps the list in ascending time. The comparison is strict, so messages with equal times
	// stay in the order of their keys. UpdateTimedMessages relies on this order because it stops
	// at the first message that is not due.
	for (int i = 0; i < _lMsgs.Len(); i++)
		if (_lMsgs[i].m_Time > _Msg.m_Time)
		{
			_lMsgs.Insert(i, _Msg);
			return;
		}
	_lMsgs.Add(_Msg);
}

// ---------------------------------------------------------------------------------
// Creation and keys
// ---------------------------------------------------------------------------------
CWObject_Attach::CWObject_Attach()
	: m_iActivator(0), m_AttachFlags(0), m_DestroyTime(-1.0f), m_DestroyPhysTime(-1.0f), m_Damage(0.0f),
	  m_ScriptValue(0), m_HandDrivenMin(-FLT_MAX), m_HandDrivenMax(FLT_MAX), m_HandDrivenFlags(0),
	  m_iNextTimedMessage(0), m_WaitingForImpulse(-1), m_SendDepth(0)
{
	for (int i = 0; i < NUMATTACHPOINTS; i++)
	{
		m_lbAttachPoint[i] = 0;
		m_lAttachPoints[i] = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	}
}

void CWObject_Attach::OnCreate()
{
	// The other bases are set up by their constructors: the base's OnCreate would start
	// the timeline at the game tick, while it starts at 0.
	for (int i = 0; i < NUMATTACHPOINTS; i++)
	{
		m_lAttachNames[i] = CStr();
		m_lbAttachPoint[i] = 0;
	}
	m_DestroyTime = -1.0f;
	m_DestroyPhysTime = -1.0f;
	m_Damage = 0.0f;
	m_AttachFlags = 0;
	m_iActivator = 0;
	m_iNextTimedMessage = 0;
	m_WaitingForImpulse = -1;
	m_HandDrivenMin = -FLT_MAX;
	m_HandDrivenMax = FLT_MAX;
	m_HandDrivenFlags = 0;
	m_ScriptValue = 0;
	m_CreationGameTick = 0.0f;
	if (m_pWServer)
		m_NextRefresh = m_pWServer->GetGameTick() + 1;

	CAttachClientData* pCD = GetAttachClientData(this);
	CMapData* pMapData = GetMapData();
	pCD->m_iWorldData = int16(pMapData ? pMapData->GetResourceIndex_XWResource("$WORLD:0") : 0);
}

// Keys are applied in the order they arrive. FLAGS assigns the whole flag word, while RUNNING and
// GAMEPHYSICS each add one bit, so a FLAGS key that comes after them replaces what they set. Keys
// not known here go to the base class.
void CWObject_Attach::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	for (const char* pIgnored : g_lpIgnoredKeys)
		if (Name == pIgnored)
			return;

	// These two match by prefix, so numbered variants such as TIMEDMESSAGE1 and TIMEDMESSAGE2 all
	// land in the same list. The other names must match exactly.
	if (KeyBegins(Name, "TIMEDSOUND") || KeyBegins(Name, "TIMEDMESSAGE"))
	{
		CTimedMessage Msg;
		if (Msg.ParseKey(_pKey, m_pWServer))
			CTimedMessage::Insert(m_lTimedMessages, Msg);
	}
	else if (Name == "BSPMODELINDEX")
		Model_Set(0, WorldModelIndex(Value.Val_int()), false);
	else if (Name == "DESTROYTIME")
		m_DestroyTime = fp32(Value.Val_fp8());
	else if (Name == "DESTROYPHYSTIME")
		m_DestroyPhysTime = fp32(Value.Val_fp8());
	else if (Name == "DAMAGE")
		m_Damage = fp32(Value.Val_fp8());
	else if (Name == "FLAGS")
		m_AttachFlags = uint32(Value.TranslateFlags(g_lpAttachFlagNames));
	else if (Name == "HANDDRIVEN_LIMITS")
	{
		CStr Limits = Value;
		m_HandDrivenMin = fp32(Limits.GetStrSep(",").Val_fp8());
		m_HandDrivenMax = fp32(Limits.Val_fp8());
	}
	else if (Name == "HANDDRIVEN_FLAGS")
		m_HandDrivenFlags = uint32(Value.TranslateFlags(g_lpHandDrivenFlagNames));
	else if (Name == "LIGHTINGMODE")
		GetAttachClientData(this)->m_LightingMode = uint8(Value.Val_int());
	else if (Name == "JUMP")
		m_JumpText = Value;
	else if (Name == "RUNNING")
		m_AttachFlags |= CWO_ATTACH_AUTOSTART;
	else if (Name == "GAMEPHYSICS")
		m_AttachFlags |= CWO_ATTACH_GAMEPHYSICS;
	else
		CWObject_Model::OnEvalKey(_pKey);
}

// The update record carries m_ClientFlags but not m_AttachFlags, so behaviour a client has to know
// about is copied across here. A cleared attach flag clears the client flag as well.
void CWObject_Attach::MirrorFlag(uint32 _AttachFlag, uint32 _ClientFlag)
{
	m_DirtyMask |= 0x1;
	if (m_AttachFlags & _AttachFlag)
		m_ClientFlags |= _ClientFlag;
	else
		m_ClientFlags &= ~_ClientFlag;
}

void CWObject_Attach::OnFinishEvalKeys()
{
	// An object waiting for its spawn is hidden and not refreshed, and it ignores impulses.
	// OBJMSG_SPAWN later makes the Attach_Spawn call that is skipped here.
	if (m_AttachFlags & CWO_ATTACH_WAITSPAWN)
	{
		m_DirtyMask |= 0x1;
		m_ClientFlags |= CWO_CLIENTFLAGS_INVISIBLE | CWO_CLIENTFLAGS_NOREFRESH;
	}
	else
		Attach_Spawn(m_iObject);

	MirrorFlag(CWO_ATTACH_LOOP, CWO_CLIENTFLAGS_ATTACH_LOOP);
	MirrorFlag(CWO_ATTACH_UNRELIABLE, CWO_CLIENTFLAGS_ATTACH_UNRELIABLE);
	MirrorFlag(CWO_ATTACH_INVISWHENSTOPPED, CWO_CLIENTFLAGS_ATTACH_INVISWHENSTOPPED);
	MirrorFlag(CWO_ATTACH_CONTINUOUS, CWO_CLIENTFLAGS_ATTACH_CONTINUOUS);
	MirrorFlag(CWO_ATTACH_HINTGLOW, CWO_CLIENTFLAGS_ATTACH_HINTGLOW);
	// Without autostart the object begins deactivated, and OnRefresh returns at once.
	// OBJMSG_ACTIVATE or the first accepted impulse wakes it.
	if (!(m_AttachFlags & CWO_ATTACH_AUTOSTART))
		m_ClientFlags |= CWO_CLIENTFLAGS_ATTACH_DEACTIVATED;

	Attach_UpdateClientData();
}

void CWObject_Attach::OnSpawnWorld()
{
	CWObject_Model::OnSpawnWorld();
	for (int i = 0; i < m_lTimedMessages.Len(); i++)
		m_lTimedMessages[i].SendPrecache(m_iObject, m_pWServer);
	Attach_UpdateAttachPoints();
	m_DirtyMask |= 0x1;

	if (!m_JumpText.Len())
		return;
	// "time target": the hand-over tick is the one before the time's nearest tick.
	CStr Jump = m_JumpText;
	const fp64 Seconds = Jump.GetStrMSep(",; ").Val_fp8();
	CAttachClientData* pCD = GetAttachClientData(this);
	// "2.0 door" gives tick 40, stored as 39. UpdateTimedMessages sends the target its impulse at
	// tick 39, and camera queries later than 1.95 seconds go to the target. A result of 0 or less
	// means no jump, since both places test for a positive tick.
	pCD->m_JumpTick = SecondsToTick(Seconds) - 1;
	Jump.Trim();
	const int iTarget = (m_pWServer && Jump.Len()) ? m_pWServer->Object_SelectByName(
		m_pWServer->TranslateTargetName(Jump).Str()) : -1;
	pCD->m_iJumpTarget = int16(iTarget);
	m_JumpText = CStr();
}

void CWObject_Attach::OnTransform(const CMat4Dfp32& _Mat)
{
	// Only points marked as set are moved. The others keep their zero value.
	for (int i = 0; i < NUMATTACHPOINTS; i++)
		if (m_lbAttachPoint[i])
			m_lAttachPoints[i].MultiplyMatrix(_Mat);
	CAttachClientData* pCD = GetAttachClientData(this);
	pCD->m_Origin = _Mat;
	// Changes to the client data are recorded in the upper 16 bits of the dirty mask, while the
	// core state uses the lower ones. OnCreateClientUpdate reads the same upper half back from the
	// client's entry.
	const int32 Mask = pCD->AutoVar_TakeDirtyMask();
	m_DirtyMask |= uint32(Mask) << 16;
	SetWorldDirty(int(m_DirtyMask));
}

// ---------------------------------------------------------------------------------
// The family's operations
// ---------------------------------------------------------------------------------
void CWObject_Attach::SetWorldDirty(int _Mask)
{
	// With a server the mark goes through the world. Without one it is only noted in the object's
	// own mask.
	if (m_pWServer)
		m_pWServer->Object_SetDirty(m_iObject, _Mask);
	else
		m_DirtyMask |= uint32(_Mask);
}

void CWObject_Attach::StopVelocity()
{
	if (m_pWServer)
		m_pWServer->Object_SetRotVelocity(m_iObject, CAxisRotfp32(CVec3Dfp32(1.0f, 0.0f, 0.0f), 0.0f),
			CVec3Dfp32(0.0f, 0.0f, 0.0f));
}

void CWObject_Attach::TakeClientDataDirty()
{
	m_DirtyMask |= uint32(GetAttachClientData(this)->AutoVar_TakeDirtyMask()) << 16;
}

void CWObject_Attach::Attach_GetMatrix(fp32, CMat4Dfp32& _Mat)
{
	// The bare class has no motion: it stands where it is linked.
	_Mat = m_LinkedPos;
}

// A running object marked neverinterrupt is not stopped: the request is remembered and
// GetUpdatedTime carries it out when the loop starts over. The reversed flag is cleared in every
// case, so even an object that runs on goes forward again.
void CWObject_Attach::Attach_Stop()
{
	const bool bWasRunning = IsRunning();
	if (bWasRunning)
	{
		if (m_AttachFlags & CWO_ATTACH_NEVERINTERRUPT)
			m_AttachFlags |= CWO_ATTACH_STOPDEFERRED;
		else
		{
			m_DirtyMask |= 0x1;
			m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_ATTACH_RUNNING);
			StopVelocity();
			SetWorldDirty(0xFFFF);
		}
		Attach_OnStep();
	}
	m_DirtyMask |= 0x1;
	m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_ATTACH_REVERSED);
}

// The bare class ignores the number it is given. Starting an object that already runs changes
// nothing but the dirty mask, so its time is not restarted.
void CWObject_Attach::Run(int)
{
	m_DirtyMask |= 0x1;
	if (IsRunning())
		return;
	m_ClientFlags |= CWO_CLIENTFLAGS_ATTACH_RUNNING;
	SetWorldDirty(0xFFFF);
	Attach_OnStep();
	// Messages due at the current time go out at once.
	GetUpdatedTime();
}

void CWObject_Attach::Attach_Reset()
{
	// The message cursor goes back before the stop and the time after it. A neverinterrupt object
	// therefore keeps running, but from time 0 and with all its messages ahead of it.
	m_iNextTimedMessage = 0;
	Attach_Stop();
	m_CreationGameTick = 0.0f;
	SetWorldDirty(0x40);
}

void CWObject_Attach::Attach_Reverse()
{
	m_DirtyMask |= 0x1;
	m_ClientFlags ^= CWO_CLIENTFLAGS_ATTACH_REVERSED;
	SetWorldDirty(0xFFFF);
}

void CWObject_Attach::Attach_GotoEnd() {}

bool CWObject_Attach::SetModelPhysics(bool _bRestore)
{
	if (!m_pWServer)
		return false;
	CWO_PhysicsState State = m_PhysState;
	// The primitive list is emptied first, so calling with false leaves the object without
	// collision. Calling with true puts back a single primitive for model 0. The result tells
	// whether the world accepted the state, and OnRefresh ends a suspension only on true.
	State.m_nPrim = 0;
	if (_bRestore)
	{
		CWO_PhysicsPrim Prim;
		Prim.Create(OBJECT_PRIMTYPE_PHYSMODEL, m_iModel[0], CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f));
		State.AddPhysicsPrim(Prim);
		State.m_PhysFlags = ATTACH_PHYSFLAGS;
		State.m_ObjectFlags = ATTACH_OBJECTFLAGS_BLOCKNAV;
	}
	return m_pWServer->Object_SetPhysics_3(m_iObject, State);
}

void CWObject_Attach::Attach_Spawn(int)
{
	m_DirtyMask |= 0x1;
	m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_INVISIBLE | CWO_CLIENTFLAGS_NOREFRESH);
	// The physics client flag is set even when there is no model, and it is this flag that makes
	// OnRefresh move the object through the world.
	if (m_AttachFlags & CWO_ATTACH_GAMEPHYSICS)
	{
		if (m_iModel[0] > 0)
			Model_SetPhys(m_iModel[0], false,
				(m_AttachFlags & CWO_ATTACH_BLOCKNAV) ? ATTACH_OBJECTFLAGS_BLOCKNAV : ATTACH_OBJECTFLAGS, ATTACH_PHYSFLAGS,
				false);
		m_ClientFlags |= CWO_CLIENTFLAGS_ATTACH_PHYSICS;
		m_DirtyMask |= 0x1;
	}
	Attach_OnStep();
}

void CWObject_Attach::Attach_OnImpulse(int _Impulse, int _iSender)
{
	// While waiting, every impulse except the awaited one is swallowed, including 0 for stop and
	// -1 for reset. The awaited one clears the wait and resumes with the current animation number
	// plus one.
	if (m_WaitingForImpulse != -1)
	{
		if (_Impulse == m_WaitingForImpulse)
		{
			m_WaitingForImpulse = -1;
			Run(m_iAnim2 + 1);
		}
		return;
	}

	if (m_AttachFlags & CWO_ATTACH_HANDDRIVEN)
	{
		if (IsRunning())
			return;
		// Impulse 0 steps one tick, 0.05 seconds, forward, and any other value steps one back. The
		// old position is kept so that a step over a limit can be undone. With a maximum of 2.02,
		// tick 40 at 2.00 seconds stands, while 41 at 2.05 is taken back.
		const fp32 Before = m_CreationGameTick;
		m_CreationGameTick += (_Impulse == 0) ? 1.0f : -1.0f;
		const fp32 t = CurrentTime();
		const bool bContinue = (m_HandDrivenFlags & CWO_ATTACH_HANDDRIVEN_CONTINUEATLIMIT) != 0;
		if (t < m_HandDrivenMin)
		{
			if (bContinue)
			{
				// With continueatlimit the object leaves the hand's control and runs on by itself.
				// Below the minimum it has to be reversed first, because a run goes forward by
				// default.
				Attach_Reverse();
				Run(m_iAnim2 + 1);
			}
			else
				m_CreationGameTick = Before;
		}
		else if (t > m_HandDrivenMax)
		{
			if (bContinue)
				Run(m_iAnim2 + 1);
			else
				m_CreationGameTick = Before;
		}
		SetWorldDirty(0x40);
		return;
	}

	switch (_Impulse)
	{
	case 0: Attach_Stop(); break;
	case -1: Attach_Reset(); break;
	case -2: Attach_Reverse(); break;
	case -3: Attach_GotoEnd(); break;
	default:
		// The sender is remembered only for impulses that start the object. Timed messages sent
		// later are built with it as their activator.
		m_iActivator = _iSender;
		Run(_Impulse);
		break;
	}
}

void CWObject_Attach::Attach_Release() {}
void CWObject_Attach::Attach_UpdateAttachPoints() {}

void CWObject_Attach::Attach_UpdateClientData()
{
	CAttachClientData* pCD = GetAttachClientData(this);
	// The auto variable keeps a matrix within 0.0001 as it is.
	pCD->m_Pos = m_LinkedPos;
	// The client data's dirty bits are collected after the assignment above, so a changed position
	// goes out with this same mark.
	TakeClientDataDirty();
	SetWorldDirty(int(m_DirtyMask));
}

bool CWObject_Attach::Attach_NoWrap() { return false; }

bool CWObject_Attach::Attach_IsBusy()
{
	const bool bSuspended = (m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_SUSPENDED) != 0;
	// An inactive object counts as busy only while suspended. An active one is also busy while
	// messages, a deferred stop, a destroy time or physics are outstanding.
	if (!IsActive())
		return bSuspended;
	if (m_iNextTimedMessage < m_lTimedMessages.Len() || (m_AttachFlags & CWO_ATTACH_STOPDEFERRED) ||
		m_DestroyTime > 0.0f || m_DestroyPhysTime > 0.0f || (m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_PHYSICS))
		return true;
	return bSuspended;
}

void CWObject_Attach::Attach_OnStep() {}
// -1 means there is no duration. GetUpdatedTime tests for exactly this value before it wraps a
// loop.
fp32 CWObject_Attach::Attach_GetDuration() { return -1.0f; }

// ---------------------------------------------------------------------------------
// Timeline
// ---------------------------------------------------------------------------------
fp32 CWObject_Attach::GetTime(CWObject_CoreData* _pObj, fp32 _FrameFrac)
{
	// Gives the time between ticks by adding the scaled frame fraction to the stored tick. At tick
	// 10, fraction 0.5 and rate 1 the result is 0.525 seconds, or 0.475 when reversed. A reversed
	// timeline already at 0 stays there instead of going negative.
	const CAttachClientData* pCD = GetAttachClientData(_pObj);
	const fp32 Pos = _pObj->m_CreationGameTick;
	fp32 f = 0.0f;
	if (_pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_RUNNING)
	{
		if (!(_pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_REVERSED))
			f = _FrameFrac;
		else if (Pos > 0.0f)
			f = -_FrameFrac;
	}
	return (fp32(pCD->m_TimeRate) * f + Pos) * 0.05f;
}

void CWObject_Attach::UpdateTime()
{
	if (IsRunning())
	{
		// This is the rate stored by the previous refresh, since OnRefresh updates it only after
		// this call. Running backwards stops at 0.
		const fp32 Rate = GetAttachClientData(this)->m_TimeRate;
		if (m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_REVERSED)
			m_CreationGameTick = std::max(0.0f, m_CreationGameTick - Rate);
		else
			m_CreationGameTick += Rate;
	}
	SetWorldDirty(0x40);
}

fp32 CWObject_Attach::GetUpdatedTime()
{
	fp32 t = CurrentTime();
	if (!IsActive())
		return t;
	if (m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_LOOP)
	{
		fp32 d = Attach_GetDuration();
		if (m_lTimedMessages.Len())
		{
			const fp32 Last = m_lTimedMessages[m_lTimedMessages.Len() - 1].m_Time;
			// The loop lasts until the later of the duration and the last message: a duration of 2
			// with a message at 3 wraps at 3. A duration of -1 always gives way to the last
			// message, so messages alone can form a loop.
			if (!(Last < d))
				d = Last;
		}
		if (d != -1.0f && t >= d && !Attach_NoWrap())
		{
			// Whatever is still due at the end is sent before the time and the cursor return to 0.
			// Otherwise a message placed exactly at the end could be skipped by the wrap.
			UpdateTimedMessages(t + 0.001f);
			m_CreationGameTick = 0.0f;
			SetWorldDirty(0x40);
			t = CurrentTime();
			m_iNextTimedMessage = 0;
		}
		if (t < 0.0499f && (m_AttachFlags & CWO_ATTACH_STOPDEFERRED))
		{
			// A deferred stop is carried out within the first tick of the timeline. Neverinterrupt
			// is lifted for the call, as Attach_Stop would otherwise only defer again. The saved
			// flags then come back without the deferred mark.
			const uint32 Flags = m_AttachFlags;
			m_AttachFlags &= ~uint32(CWO_ATTACH_NEVERINTERRUPT);
			Attach_Stop();
			m_AttachFlags = Flags & ~uint32(CWO_ATTACH_STOPDEFERRED);
		}
	}
	UpdateTimedMessages(t);
	return t;
}

void CWObject_Attach::UpdateTimedMessages(fp32 _Time)
{
	if (!IsActive() || m_iNextTimedMessage < 0)
		return;
	if (m_SendDepth >= MAXSENDDEPTH)
		return;
	CDepthScope Depth(m_SendDepth);

	const CAttachClientData* pCD = GetAttachClientData(this);
	// The impulse goes to the jump target when the nearest tick equals the stored one, with the
	// activator's low 16 bits as sender.
	if (pCD->m_JumpTick > 0 && SecondsToTick(fp64(_Time)) == pCD->m_JumpTick && m_pWServer)
		m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_IMPULSE, 1, 0, int16(m_iActivator & 0xFFFF)),
			pCD->m_iJumpTarget);

	// Each message at most once per call: a message that sends the timeline back
	// (reset, 0x1104) is met again at a later refresh, never in a loop here.
	int nBudget = m_lTimedMessages.Len();
	while (IsActive() && nBudget-- > 0)
	{
		if (m_iNextTimedMessage < 0 || m_iNextTimedMessage >= m_lTimedMessages.Len() || m_WaitingForImpulse != -1)
			break;
		if (!(m_lTimedMessages[m_iNextTimedMessage].m_Time < _Time + 0.001f))
			break;
		// A copy: what the message makes the object do may change the list's place.
		const CTimedMessage Msg = m_lTimedMessages[m_iNextTimedMessage++];
		const CWObject_Message Built = Msg.BuildMessage(m_iObject, m_iActivator);
		if (Built.m_Msg == OBJMSG_TIMEDMESSAGE_WAIT)
		{
			// A wait is never sent to anyone. It stores the impulse number and stops the timeline,
			// and the stored number also ends this loop. The value -1 is the mark for not waiting.
			if (Built.m_Param0 < -127 || Built.m_Param0 > 127)
				ThrowError("UpdateTimedMessages", CStr("WaitingForImpulse is outof range (%i)", int(Built.m_Param0)).Str());
			m_WaitingForImpulse = Built.m_Param0;
			Attach_Stop();
		}
		else
			Msg.SendMessage(m_iObject, m_iActivator, m_pWServer);
	}

	// An object without a model has nothing left to do once its messages are out and its time is
	// more than a tick past the duration, so it stops being refreshed. With the bare class's
	// duration of -1 the time test always holds, and the last message decides.
	if (m_iNextTimedMessage >= m_lTimedMessages.Len() && _Time > Attach_GetDuration() + 0.05f && m_iModel[0] == 0 &&
		!(m_AttachFlags & CWO_ATTACH_AUTORESET))
		m_ClientFlags |= CWO_CLIENTFLAGS_ATTACH_DEACTIVATED;
}

bool CWObject_Attach::Attach_SetPosition(const CMat4Dfp32& _Mat, bool _bPush)
{
	if (!m_pWServer)
		return false;
	// An object linked everywhere is not refiled while it moves.
	const bool bInfinite = (m_ClientFlags & CWO_CLIENTFLAGS_LINKINFINITE) != 0;
	const int32 Saved = m_pWServer->Phys_GetDirtyMask();
	if (bInfinite)
		m_pWServer->Phys_SetDirtyMask(0);
	// The mask is put back by a destructor, so it stays 0 until the move in the return statement
	// has finished, and it is restored even if the move throws.
	struct CRestore
	{
		CWorld_Server* m_pW;
		bool m_b;
		int32 m_Mask;
		~CRestore()
		{
			if (m_b)
				m_pW->Phys_SetDirtyMask(m_Mask);
		}
	} Restore{m_pWServer, bInfinite, Saved};
	return _bPush ? m_pWServer->Object_MoveTo_World(m_iObject, _Mat) : m_pWServer->Object_SetPosition_World(m_iObject, _Mat);
}

CWObject_Attach::CAttachClientData* CWObject_Attach::GetAttachClientData(CWObject_CoreData* _pObj)
{
	TPtr<CReferenceCount>& spSlot = _pObj->m_lspClientObj[0];
	// The data is created on first use, so callers never get null: a failed allocation throws. An
	// object of another type in slot 0 is replaced.
	if (CAttachClientData* pCD = dynamic_cast<CAttachClientData*>(spSlot.Get()))
		return pCD;
	TPtr<CAttachClientData> spCD = new CAttachClientData;
	if (!spCD)
		ThrowError_static("CWObject_Attach::GetAttachClientData", "Out of memory.");
	// The slot takes its reference before the local pointer goes out of scope. The returned
	// pointer is therefore owned by the slot and valid only while the slot keeps it.
	spSlot = spCD.Get();
	return spCD;
}

CMat4Dfp32 CWObject_Attach::Attach_QueryMatrix(CWObject_CoreData* _pObj, CWorld_PhysState* _pWorld, fp32 _Time)
{
	CAttachClientData* pCD = GetAttachClientData(_pObj);
	// The cache holds one matrix and is used only when the time is exactly equal. Objects flagged
	// unreliable skip it and are asked every time.
	if (!(_pObj->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_UNRELIABLE) && pCD->m_CachedTime == _Time)
		return pCD->m_CachedMatrix;
	fp32 Time = _Time;
	CMat4Dfp32 Mat;
	Mat.Unit();
	CWObject_Message Msg(OBJMSG_ATTACH_GETMATRIX);
	Msg.m_pParam0 = &Time;
	Msg.m_pParam1 = &Mat;
	// The matrix is asked for by message, so the object's own Attach_GetMatrix answers. Without a
	// world or an answer the linked position is used, and that result is cached as well.
	if (!_pWorld || !_pWorld->Phys_Message_SendToObject(Msg, _pObj->m_iObject))
		Mat = _pObj->m_LinkedPos;
	pCD->m_CachedTime = _Time;
	pCD->m_CachedMatrix = Mat;
	return Mat;
}

// ---------------------------------------------------------------------------------
// Messages
// ---------------------------------------------------------------------------------
mint CWObject_Attach::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJSYSMSG_GETCAMERA:
	{
		if (!_Msg.m_pData || _Msg.m_DataSize != int32(sizeof(CMat4Dfp32)))
			return CWObject_Model::OnMessage(_Msg);
		const fp32 t = CurrentTime();
		const CAttachClientData* pCD = GetAttachClientData(this);
		if (pCD->m_JumpTick > 0 && t > fp32(pCD->m_JumpTick) * 0.05f && m_pWServer)
		{
			// Jump targets that lead back here would hand the query round for ever.
			static int32 s_JumpDepth = 0;
			// The counter is shared by all attach objects, since a chain of jumps passes through
			// several of them. That differs from m_SendDepth, which counts per object.
			if (s_JumpDepth >= MAXJUMPDEPTH)
				return 0;
			CDepthScope Depth(s_JumpDepth);
			return m_pWServer->Message_SendToObject(_Msg, pCD->m_iJumpTarget);
		}
		const CMat4Dfp32 Mat = Attach_QueryMatrix(this, m_pWServer, t);
		memcpy(_Msg.m_pData, &Mat, sizeof(CMat4Dfp32));
		return 1;
	}

	case OBJSYSMSG_PRECACHEMESSAGE:
	{
		if (!_Msg.m_pData || _Msg.m_DataSize != int32(sizeof(CWObject_Message)))
			return CWObject_Model::OnMessage(_Msg);
		const CWObject_Message& Inner = *(const CWObject_Message*)_Msg.m_pData;
		// The data is itself a message that will be sent later. Only the pickup message names an
		// item to load ahead here, and the base class handles the rest.
		if (Inner.m_Msg != OBJMSG_ATTACH_SPAWNPICKUP)
			return CWObject_Model::OnMessage(_Msg);
		const CStr Item = MessageText(Inner);
		if (Item.Len())
			if (TPtr<CWO_AttachGameServices> spGame = CWO_AttachGameServices::Get())
				spGame->Item_Precache(Item.Str(), m_pWServer);
		return 1;
	}

	case OBJSYSMSG_GETDEBUGSTRING:
	{
		if (!_Msg.m_pData || _Msg.m_DataSize != int32(sizeof(CStr)))
			return 1;
		CWObject_Model::OnMessage(_Msg);
		CStr& Out = *(CStr*)_Msg.m_pData;
		if (m_AttachFlags & CWO_ATTACH_WAITSPAWN)
			Out += "Waiting for spawn";
		else
		{
			Out += CStr("Time: %.2f", fp64(CurrentTime()));
			if (m_WaitingForImpulse != -1)
				Out += CStr("  Waiting for impulse %i", int(m_WaitingForImpulse));
		}
		return 1;
	}

	case OBJMSG_ACTIVATE:
		if (_Msg.m_Param0)
			m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_ATTACH_DEACTIVATED);
		else
			m_ClientFlags |= CWO_CLIENTFLAGS_ATTACH_DEACTIVATED;
		m_DirtyMask |= 0x1;
		return 1;

	case OBJMSG_IMPULSE:
		// An object still waiting for its spawn reports the impulse as handled but does nothing
		// with it. Otherwise the impulse first wakes a deactivated object, or OnRefresh would
		// never advance what it starts.
		if (m_AttachFlags & CWO_ATTACH_WAITSPAWN)
			return 1;
		if (m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_DEACTIVATED)
		{
			m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_ATTACH_DEACTIVATED);
			m_DirtyMask |= 0x1;
		}
		Attach_OnImpulse(_Msg.m_Param0, _Msg.m_iSender);
		return 1;

	case OBJMSG_ATTACH_GETMATRIX:
		// Only code sets the two addresses; a message from text carries none.
		if (!_Msg.m_pParam0 || !_Msg.m_pParam1)
			return 0;
		Attach_GetMatrix(*(const fp32*)_Msg.m_pParam0, *(CMat4Dfp32*)_Msg.m_pParam1);
		return 1;

	case OBJMSG_ATTACH_GETCLIENTPOS:
		if (!_Msg.m_pParam0)
			return 0;
		*(CMat4Dfp32*)_Msg.m_pParam0 = GetAttachClientData(this)->m_Pos.Get();
		return 1;

	case OBJMSG_ATTACH_RELEASE:
		Attach_Release();
		return 1;

	case OBJMSG_ATTACH_GETTIME:
		// The caller's float (a block of at least its size) gets the time.
		if (!_Msg.m_pData || _Msg.m_DataSize < int32(sizeof(fp32)))
			return 0;
		{
			const fp32 t = CurrentTime();
			memcpy(_Msg.m_pData, &t, sizeof(fp32));
		}
		return 1;

	case OBJMSG_ATTACH_GETDURATION:
	{
		if (!_Msg.m_pParam1)
			return 0;
		// Attach_GetDuration takes no animation argument, so the requested number is put in
		// m_iAnim2 for the length of the call. Both exits restore it, because leaving it changed
		// would switch the object's real animation.
		const int16 Saved = m_iAnim2;
		m_iAnim2 = int16(_Msg.m_Param0);
		fp32 d = 0.0f;
		try
		{
			d = Attach_GetDuration();
		}
		catch (...)
		{
			m_iAnim2 = Saved;
			throw;
		}
		m_iAnim2 = Saved;
		*(fp32*)_Msg.m_pParam1 = d;
		return 1;
	}

	case OBJMSG_SPAWN:
		if (!(m_AttachFlags & CWO_ATTACH_WAITSPAWN))
			return 0;
		// The waiting flag is cleared first, so a second spawn message returns 0. With autostart
		// the object is also activated, and the next refresh runs it.
		m_AttachFlags &= ~uint32(CWO_ATTACH_WAITSPAWN);
		if (m_AttachFlags & CWO_ATTACH_AUTOSTART)
			m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_ATTACH_DEACTIVATED);
		Attach_Spawn(_Msg.m_iSender);
		return 1;

	case OBJMSG_MODEL_SETFLAGS:
		if (_Msg.m_Param0)
			m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_ATTACH_HIDDEN);
		else
			m_ClientFlags |= CWO_CLIENTFLAGS_ATTACH_HIDDEN;
		m_DirtyMask |= 0x1;
		return 1;

	case OBJMSG_ATTACH_GETTIME100: return mint(WObj_TruncToInt(fp64(CurrentTime()) * 100.0));

	case OBJMSG_SCRIPT_SETVALUE: m_ScriptValue = _Msg.m_Param0; return 1;
	case OBJMSG_SCRIPT_GETVALUE: return mint(m_ScriptValue);
	// The sum is made in unsigned arithmetic so that an overflow wraps: 0x7FFFFFFF plus 1 gives
	// the lowest negative value instead of undefined behaviour.
	case OBJMSG_SCRIPT_ADDVALUE: m_ScriptValue = int32(uint32(m_ScriptValue) + uint32(_Msg.m_Param0)); return 1;

	case OBJMSG_ATTACH_SETTIME100:
	{
		// The parameter is in hundredths of a second: 250 becomes 2.5 seconds and tick 50.
		// Messages at or before that time are passed over without being sent, and any wait is
		// dropped.
		const fp32 t = fp32(_Msg.m_Param0) * 0.01f;
		int iNext = m_lTimedMessages.Len();
		for (int i = 0; i < m_lTimedMessages.Len(); i++)
			if (m_lTimedMessages[i].m_Time > t)
			{
				iNext = i;
				break;
			}
		m_iNextTimedMessage = iNext;
		m_WaitingForImpulse = -1;
		m_CreationGameTick = t * 20.0f;
		SetWorldDirty(0xFFFF);
		return 1;
	}

	case OBJMSG_ATTACH_HINTGLOW:
		if (_Msg.m_Param0)
			m_ClientFlags |= CWO_CLIENTFLAGS_ATTACH_HINTGLOW;
		else
			m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_ATTACH_HINTGLOW);
		m_DirtyMask |= 0x1;
		return 1;

	case OBJMSG_ATTACH_SPAWNPICKUP:
	{
		if (!m_pWServer)
			return 1;
		const CStr Item = MessageText(_Msg);
		// The pickup is placed where the object should be at the current time, which can differ
		// from where it is linked.
		const CMat4Dfp32 Mat = Attach_QueryMatrix(this, m_pWServer, CurrentTime());
		const int iPickup = m_pWServer->Object_Create("pickup_large", Mat);
		if (iPickup > 0 && Item.Len())
			if (TPtr<CWO_AttachGameServices> spGame = CWO_AttachGameServices::Get())
				spGame->Item_GiveToPickup(Item.Str(), iPickup, m_iObject, m_pWServer);
		return 1;
	}

	default: return CWObject_Model::OnMessage(_Msg);
	}
}

// ---------------------------------------------------------------------------------
// Refresh
// ---------------------------------------------------------------------------------
void CWObject_Attach::OnRefresh()
{
	// A deactivated object does nothing at all here: its time stands still and its destroy times
	// are not checked.
	if (m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_DEACTIVATED)
		return;
	Attach_OnStep();
	UpdateTime();

	CAttachClientData* pCD = GetAttachClientData(this);
	if (m_pWServer)
		pCD->m_TimeRate = m_pWServer->GetTimeScale();

	if (m_AttachFlags & CWO_ATTACH_AUTOSTART)
	{
		// Autostart works once. The flag is dropped after the run begins, so an object that is
		// stopped later is not started again by the next refresh.
		Run(m_iAnim2 + 1);
		m_AttachFlags &= ~uint32(CWO_ATTACH_AUTOSTART);
	}

	const fp32 t = GetUpdatedTime();

	if (m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_SUSPENDED)
	{
		// A suspended object follows its path without collision. Each refresh tries to give the
		// collision back at the new place and ends the suspension when the world accepts it.
		Attach_SetPosition(Attach_QueryMatrix(this, m_pWServer, t), false);
		if (SetModelPhysics(true))
		{
			m_DirtyMask |= 0x1;
			m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_ATTACH_SUSPENDED);
		}
	}
	else if (m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_PHYSICS)
	{
		const CMat4Dfp32 Mat = Attach_QueryMatrix(this, m_pWServer, t);
		// Differences within 0.01 are not worth a move. After a push the same test against the
		// linked position shows whether the object really arrived.
		if (!Mat.AlmostEqual(m_LinkedPos, 0.01f))
		{
			if (m_AttachFlags & CWO_ATTACH_PUSHING)
			{
				Attach_SetPosition(Mat, true);
				if (!Mat.AlmostEqual(m_LinkedPos, 0.01f))
					ConsoleWrite("(CWObject_Attach::OnRefresh) Failed to push");
			}
			else if (!Attach_SetPosition(Mat, false))
			{
				// A blocked move is answered in order. With autoreverse the object turns round and
				// the rest is skipped. Otherwise it damages what is in the way and tries again,
				// and if it is still blocked it gives up its collision and moves through.
				if (m_AttachFlags & CWO_ATTACH_AUTOREVERSE)
				{
					Attach_Reverse();
					m_iSound[0] = 0;
					m_DirtyMask |= CWO_DIRTYMASK_SOUND;
				}
				else
				{
					bool bMoved = false;
					if (m_Damage > 0.0f && m_pWServer)
					{
						if (TPtr<CWO_AttachGameServices> spGame = CWO_AttachGameServices::Get())
						{
							CWS_SelectionScope Sel(m_pWServer);
							m_pWServer->Selection_AddIntersection(Sel.m_iSel, Mat, m_PhysState);
							// The object itself overlaps its own target position, so it is taken
							// out of the selection before the damage is sent.
							m_pWServer->Selection_RemoveOnIndex(Sel.m_iSel, m_iObject);
							spGame->Damage_SendToSelection(WObj_TruncToInt(m_Damage), Sel.m_iSel, 0, m_pWServer);
						}
						bMoved = Attach_SetPosition(Mat, false);
					}
					if (!bMoved)
					{
						m_DirtyMask |= 0x1;
						m_ClientFlags |= CWO_CLIENTFLAGS_ATTACH_SUSPENDED;
						// The collision has to go before the move is repeated, since the same
						// position was just refused with it in place.
						SetModelPhysics(false);
						Attach_SetPosition(Mat, false);
					}
				}
			}
			if (!IsRunning())
				StopVelocity();
		}
		else if (m_AttachFlags & CWO_ATTACH_PUSHING)
			StopVelocity();
	}

	TakeClientDataDirty();

	// A time of 0 or less means the feature is off. Once the collision is removed the time is set
	// to -1, so this runs a single time. Clearing the suspended flag as well keeps the next
	// refresh from restoring the collision.
	if (m_DestroyPhysTime > 0.0f && !(m_DestroyPhysTime > t))
	{
		m_AttachFlags &= ~uint32(CWO_ATTACH_GAMEPHYSICS);
		SetModelPhysics(false);
		m_DirtyMask |= 0x1;
		m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_ATTACH_PHYSICS | CWO_CLIENTFLAGS_ATTACH_SUSPENDED);
		m_DestroyPhysTime = -1.0f;
		Attach_OnStep();
	}
	// Destruction comes last, so no step of the refresh uses the object after it.
	if (m_DestroyTime > 0.0f && !(m_DestroyTime > t))
		Destroy();
}

// ---------------------------------------------------------------------------------
// Client update
// ---------------------------------------------------------------------------------
int CWObject_Attach::OnCreateClientUpdate(int _iClient, const uint32* _pClientEntry, CWObject_CoreData* _pOld,
	uint8* _pData, int _Capacity, int _Flags)
{
	// The upper half of the entry's second word says which groups of client data this client still
	// lacks. It matches the shift by 16 used when the dirty bits are collected.
	int32 Mask = _pClientEntry ? int32((_pClientEntry[1] >> 16) & 0xFFFF) : 0;
	// A copy that does not exist yet gets every group.
	if (_pOld && _pOld->m_iClass != m_iClass)
		GetAttachClientData(this)->AutoVar_Serialize(AUTOVAR_OP_FULLMASK, 0, &Mask, GetMapData());
	const int nBase = CWObject::OnCreateClientUpdate(_iClient, _pClientEntry, _pOld, _pData, _Capacity,
		_Flags | (Mask ? 1 : 0));
	// A non-zero mask sets the client data flag in the record, so an existing object then always
	// yields a record to append to.
	if (nBase <= 0 || !Mask)
		return nBase;
	CAttachClientData* pCD = dynamic_cast<CAttachClientData*>(m_lspClientObj[0].Get());
	if (!pCD)
		ThrowError("OnCreateClientUpdate", "Unable to pack client update.");
	// The packed groups follow directly behind the core record, in what is left of the caller's
	// area. The returned size covers both parts.
	CAutoVarCursor Cursor(_pData + nBase, _pData + _Capacity);
	pCD->AutoVar_Pack(Mask, Cursor, GetMapData());
	return int(Cursor.m_pPos - _pData);
}
