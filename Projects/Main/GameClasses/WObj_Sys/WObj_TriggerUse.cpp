// The use spot: tells a player character standing in it what using it would do, and
// turns the use button, its release and impulses into scripted messages, holding the
// player's input while it is used or examined when the keys ask for that.
#include "WObj_Trigger.h"

#include "WObj_Char.h"

#include "Server/WServer.h"
#include "WMapData.h"

#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "XRModel.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Tracks who stands in the spot and steps m_UseState between ready, in use, examining and
// auto-use. OnTouch stamps the toucher with the current tick, runs Step_Enter on first contact and
// sends the use text back; impulses and stolen input reach OnMessage, which moves the state and
// calls Trigger_Activate. OnRefresh notices touches that stopped and runs Step_Exit. State,
// selected impulse and input hold belong to the spot, so everyone standing in it shares them.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Trigger_Use, CWObject);

namespace
{
// The names carry no values of their own, so the order in these tables has to agree with the flag
// and lock mode constants the code tests.
const char* g_lpUseTriggerFlags[] = {"Deactivated", "Once", "Waitspawn", "Origo", "RepeatUse", "OnRelease", nullptr};
const char* g_lpUseSpotMsgFlags[] = {"InsertName", "NeedButton", "AutoUse", "NoPopups", "OnRelease", nullptr};
const char* g_lpLockModes[] = {"Never", "WhileUsing", "WhileExamine", nullptr};

bool StartsWith(const CStr& _Name, const char* _pPrefix)
{
	const int n = int(strlen(_pPrefix));
	return _Name.Len() >= n && _Name.Left(n) == _pPrefix;
}

// Runs a console line on "SYSTEM.CONSOLE" when there is one; a failing line is
// reported by the console and otherwise ignored.
void ConsoleExecute(const char* _pLine)
{
	TPtr<CConsole> spCon = MRTC_GetRegisteredObject<CConsole>("SYSTEM.CONSOLE");
	if (!spCon)
		return;
	try
	{
		spCon->ExecuteString(_pLine);
	}
	catch (CCException&)
	{
	}
}

// The use spots sending one of their message lists on this thread. A message that
// comes back to a spot while it sends (a use of itself, say) finds it busy: its lists
// are not sent again, so a spot that uses itself cannot go round without end.
thread_local std::vector<const CWObject*> t_lpSending;

bool IsSending(const CWObject* _pObj)
{
	return std::find(t_lpSending.begin(), t_lpSending.end(), _pObj) != t_lpSending.end();
}

// Marks a spot as sending for the life of the scope and unmarks it even when a send throws. Scopes
// nest, so popping the last entry removes the scope's own mark; a copy would pop one too many,
// hence no copying.
class CSendingScope
{
public:
	explicit CSendingScope(const CWObject* _pObj) { t_lpSending.push_back(_pObj); }
	~CSendingScope() { t_lpSending.pop_back(); }
	CSendingScope(const CSendingScope&) = delete;
	CSendingScope& operator=(const CSendingScope&) = delete;
};
} // namespace

CWObject_Trigger_Use::CWObject_Trigger_Use()
	: m_TriggerFlags(0), m_iBSPModel(0), m_UseMsgFlags(0), m_AddedFlags(0), m_UseType(5), m_UseState(USESTATE_READY),
	  m_LockMode(LOCK_NEVER), m_State(0), m_iSelectedImpulse(-1)
{
	m_IntersectNotifyFlags = OBJECT_FLAGS_USE | OBJECT_FLAGS_PLAYER;
}

void CWObject_Trigger_Use::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	// Only the start of the key is compared, so numbered keys such as MESSAGE_ENTER0 and
	// MESSAGE_ENTER1 both add to the enter list, in the order they are read.
	const int iList = StartsWith(Name, "MESSAGE_ENTER") ? LIST_ENTER
		: StartsWith(Name, "MESSAGE_EXIT")              ? LIST_EXIT
		: StartsWith(Name, "MESSAGE_INSTANT")           ? LIST_INSTANT
														: -1;
	if (iList >= 0)
	{
		CWO_SimpleMessage Msg;
		Msg.Parse(Value, m_pWServer);
		m_llMessages[iList].push_back(Msg);
	}
	else if (StartsWith(Name, "TRIGGERFLAGS"))
		m_TriggerFlags |= Value.TranslateFlags(g_lpUseTriggerFlags);
	else if (Name == "BSPMODELINDEX")
	{
		m_iBSPModel = CWObject_Trigger_Ext::FindWorldModel(GetMapData(), Value.Val_int());
		if (!m_iBSPModel)
			ThrowError("OnEvalKey", "Failed to acquire bsp-model.");
	}
	else if (Name == "USE_RPGOBJECT")
		m_UseRPGObject = Value;
	else if (Name == "USE_HASMESSAGE")
		m_UseHasMessage = Value;
	else if (Name == "USE_NOTHASMESSAGE")
		m_UseNotHasMessage = Value;
	else if (Name == "EXAMINE_MESSAGE")
		m_ExamineMessage = Value;
	else if (Name == "USE_MSGFLAGS")
		m_UseMsgFlags |= Value.TranslateFlags(g_lpUseSpotMsgFlags);
	else if (Name == "IMPULSE_MESSAGE")
	{
		CStr Rest = Value;
		SImpulseMsg Entry;
		Entry.m_Text = Rest.GetStrSep(":");
		// A value of "Open:3" gives the text "Open" and impulse 3. Numbers below 2 are raised to
		// 2, because OnMessage reserves 0 for release and 1 for use.
		Entry.m_Impulse = std::max(Rest.Val_int(), 2);
		m_lImpulses.push_back(Entry);
	}
	else if (Name == "USE_TYPE")
		m_UseType = Value.Val_int();
	else if (Name == "USE_LOCKCHAR")
		m_LockMode = Value.TranslateInt(g_lpLockModes);
	else if (Name == "LIGHTID")
	{
		m_Data[0] = Value.Val_int();
		m_DirtyMask |= 0x40;
		// The light starts lit only if no earlier key set its state. A LIGHTSTATE_INITIAL of 0
		// read before this key therefore stays off, and one read after it overrides the default.
		if (!(m_ClientFlags & CWObject_Trigger_Ext::CLIENTFLAGS_LIGHT))
		{
			m_ClientFlags |= CWObject_Trigger_Ext::CLIENTFLAGS_LIGHT | CWObject_Trigger_Ext::CLIENTFLAGS_LIGHTON;
			m_DirtyMask |= 0x1;
		}
	}
	else if (Name == "LIGHTSTATE_INITIAL")
	{
		m_ClientFlags |= CWObject_Trigger_Ext::CLIENTFLAGS_LIGHT;
		if (Value.Val_int())
			m_ClientFlags |= CWObject_Trigger_Ext::CLIENTFLAGS_LIGHTON;
		else
			m_ClientFlags &= ~uint32(CWObject_Trigger_Ext::CLIENTFLAGS_LIGHTON);
		m_DirtyMask |= 0x1;
	}
	else
		CWObject::OnEvalKey(_pKey);
}

void CWObject_Trigger_Use::OnFinishEvalKeys()
{
	CWObject::OnFinishEvalKeys();
	// The physics volume is built after the keys are read, and from the world model; the
	// visibility box comes from the display model in slot 0, if there is one.
	if (m_iBSPModel)
	{
		CWO_PhysicsState State;
		CWO_PhysicsPrim Prim;
		Prim.Create(OBJECT_PRIMTYPE_PHYSMODEL, m_iBSPModel, CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f));
		State.AddPhysicsPrim(Prim);
		State.m_nPrim = 1;
		State.m_PhysFlags = OBJECT_PHYSFLAGS_ROTATION;
		State.m_ObjectFlags = OBJECT_FLAGS_TRIGGER;
		State.m_ObjectIntersectFlags = 0;
		if (!m_pWServer || !m_pWServer->Object_SetPhysics_3(m_iObject, State))
			ConsoleWriteL("\xA7"
						  "cf80WARNING: Unable to set trigger physics state.");
		CMapData* pMapData = GetMapData();
		if (CXR_Model* pModel = (pMapData && m_iModel[0] > 0) ? pMapData->GetResource_Model(m_iModel[0]) : nullptr)
		{
			CBox3Dfp32 Box;
			pModel->GetBound_Box(Box);
			if (m_pWServer)
				m_pWServer->Object_SetVisBox(m_iObject, Box.m_Min, Box.m_Max);
		}
	}
	// Nobody has touched the spot yet, so this normally switches refreshes off until the first
	// toucher arrives.
	ApplyRefreshRule();
}

void CWObject_Trigger_Use::OnSpawnWorld()
{
	CWObject::OnSpawnWorld();
	for (int iList : {LIST_INSTANT, LIST_ENTER, LIST_EXIT})
		for (const CWO_SimpleMessage& Msg : m_llMessages[iList])
			Msg.SendPrecache(m_iObject, m_pWServer);
}

// Ties refreshing to the list of touchers: an empty list sets the no-refresh flag, a filled one
// clears it. Call it after a change to m_lIntersecting, since OnRefresh is what detects that
// somebody left. Only the step from off to on marks the object dirty.
void CWObject_Trigger_Use::ApplyRefreshRule()
{
	if (m_lIntersecting.empty())
		m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH;
	else if (m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH)
	{
		m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_NOREFRESH);
		if (m_pWServer)
			m_pWServer->Object_SetDirty(m_iObject, 0xFFFF);
	}
}

bool CWObject_Trigger_Use::IsBlocked() const
{
	// Step_Enter, Step_Release, Step_Exit and Trigger_Activate ask this before sending, so a
	// deactivated, waiting or destroyed spot sends none of its lists.
	return (m_TriggerFlags & (FLAGS_DEACTIVATED | FLAGS_WAITSPAWN)) || (m_ClientFlags & CWO_CLIENTFLAGS_DESTROYED);
}

void CWObject_Trigger_Use::SendList(int _iList, int _iActivator)
{
	// A nested call drops its list instead of queueing it for later.
	if (IsSending(this))
		return;
	CSendingScope Sending(this);
	// A copy: a receiver may reach back into this object while it is sent to.
	const std::vector<CWO_SimpleMessage> lCopy = m_llMessages[_iList];
	for (const CWO_SimpleMessage& Msg : lCopy)
		Msg.SendMessage(m_iObject, _iActivator, m_pWServer);
}

// ---------------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------------
void CWObject_Trigger_Use::HoldInput(int _iUser)
{
	// The sender field names who takes the input: this object's index here, -1 in ReleaseInput to
	// give it back.
	if (m_pWServer)
		m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_STEALINPUT, 0, 0, int16(m_iObject)), _iUser);
	ConsoleExecute("releaseall");
	m_State |= STATE_INPUTHELD;
}

void CWObject_Trigger_Use::ReleaseInput(int _iUser)
{
	if (m_pWServer)
		m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_STEALINPUT, 0, 0, -1), _iUser);
	m_State &= ~uint8(STATE_INPUTHELD);
}

void CWObject_Trigger_Use::SetNeedButton()
{
	// m_AddedFlags records the bit only if the keys had not set it, so Step_Exit can take away
	// what was added at run time and leave a configured NeedButton alone.
	if (!(m_UseMsgFlags & USEFLAGS_NEEDBUTTON))
	{
		m_UseMsgFlags |= USEFLAGS_NEEDBUTTON;
		m_AddedFlags |= USEFLAGS_NEEDBUTTON;
	}
}

// ---------------------------------------------------------------------------------
// Steps
// ---------------------------------------------------------------------------------
void CWObject_Trigger_Use::Step_Enter(int _iObj)
{
	// A new toucher starts from a fresh state, which also resets it for anyone already standing in
	// the spot.
	m_iSelectedImpulse = -1;
	m_UseState = USESTATE_READY;
	if (!IsBlocked())
		SendList(LIST_ENTER, _iObj);
}

void CWObject_Trigger_Use::Step_BeginUse(int _iUser)
{
	m_UseState = USESTATE_INUSE;
	// OnTouch calls this again on each touch while in use; the held bit keeps the input from being
	// taken a second time. A user of -1 is nobody to take it from.
	if (m_LockMode == LOCK_WHILEUSING && !(m_State & STATE_INPUTHELD) && _iUser != -1)
		HoldInput(_iUser);
}

void CWObject_Trigger_Use::Step_Examine(int _iUser)
{
	// RepeatUse and OnRelease keep the spot in use. Otherwise it shows the examine text if it has
	// one, and without one goes back to ready.
	m_UseState = (m_TriggerFlags & (FLAGS_REPEATUSE | FLAGS_ONRELEASE)) ? USESTATE_INUSE
		: m_ExamineMessage.Len()                                        ? USESTATE_EXAMINING
																		: USESTATE_READY;
	if (m_LockMode == LOCK_WHILEEXAMINE && !(m_State & STATE_INPUTHELD))
		HoldInput(_iUser);
	Trigger_Activate(_iUser);
	// Without the button requirement, the next touch would turn a ready spot straight back into
	// one in use.
	SetNeedButton();
}

void CWObject_Trigger_Use::Step_Release(int _iUser)
{
	m_UseState = (m_TriggerFlags & (FLAGS_REPEATUSE | FLAGS_ONRELEASE)) ? USESTATE_INUSE
		: m_ExamineMessage.Len()                                        ? USESTATE_EXAMINING
																		: USESTATE_READY;
	if (!IsBlocked())
	{
		// Letting go sends the exit list, the same one Step_Exit sends when the player walks out.
		SendList(LIST_EXIT, _iUser);
		if (m_TriggerFlags & FLAGS_ONCE)
		{
			// Input is handed back before the spot is destroyed, as a destroyed spot could not
			// release it later.
			ReleaseInput(_iUser);
			if (m_pWServer)
				m_pWServer->Object_Destroy(m_iObject);
		}
	}
	SetNeedButton();
}

void CWObject_Trigger_Use::Step_Exit(int _iObj)
{
	if (!IsBlocked())
		SendList(LIST_EXIT, _iObj);
	if (m_State & STATE_INPUTHELD)
		ReleaseInput(_iObj);
	// Undoes only what SetNeedButton added, so the next visitor meets the flags the keys gave.
	m_UseMsgFlags &= ~m_AddedFlags;
	m_AddedFlags = 0;
}

void CWObject_Trigger_Use::Trigger_Activate(int _iActivator)
{
	// Blocked, or reached again by one of its own messages: nothing.
	if (IsBlocked() || IsSending(this))
		return;
	// An instant message may destroy this spot, and the light and Once handling below still read
	// its members.
	TPtr<CWObject> spKeep = this;
	SendList(LIST_INSTANT, _iActivator);
	ApplyRefreshRule();
	if (m_ClientFlags & CWObject_Trigger_Ext::CLIENTFLAGS_LIGHT)
	{
		// Each activation that gets here flips the light, so two of them bring it back to where it
		// was.
		m_ClientFlags ^= CWObject_Trigger_Ext::CLIENTFLAGS_LIGHTON;
		m_DirtyMask |= 0x1;
	}
	// With OnRelease the removal is left to Step_Release, which still has the exit list to send. A
	// spot with an examine text is not removed here either.
	if ((m_TriggerFlags & FLAGS_ONCE) && !(m_TriggerFlags & FLAGS_ONRELEASE) && m_ExamineMessage.Len() == 0)
	{
		ReleaseInput(_iActivator);
		if (m_pWServer)
			m_pWServer->Object_Destroy(m_iObject);
	}
}

// ---------------------------------------------------------------------------------
// Touch, messages and refresh
// ---------------------------------------------------------------------------------
mint CWObject_Trigger_Use::OnTouch(int _iObj)
{
	CWObject* pObj = m_pWServer ? m_pWServer->Object_Get(_iObj) : nullptr;
	// Both bits must be present; a character that is not a player, or a player object that is not
	// a character, is turned away.
	const int Needed = OBJECT_FLAGS_PLAYER | OBJECT_FLAGS_CHARACTER;
	if (!pObj || (pObj->m_PhysState.m_ObjectFlags & Needed) != Needed)
		return 0;
	if (m_TriggerFlags & (FLAGS_DEACTIVATED | FLAGS_WAITSPAWN))
		return 1;
	if ((m_TriggerFlags & FLAGS_ORIGO) && !CWObject_Trigger_Ext::PointInsideVolume(this, pObj->m_LinkedPos.GetRow(3)))
		return 0;
	TPtr<CWObject> spKeep = this;
	// Flags and text are local copies: the changes below shape this one message and leave the
	// configured values untouched.
	int32 Flags = m_UseMsgFlags;
	// The three parts are always joined in this order, with empty ones kept, so "door;;locked" has
	// no has-message text.
	CStr Text = m_UseRPGObject + ";" + m_UseHasMessage + ";" + m_UseNotHasMessage;

	const int Tick = m_pWServer->GetGameTick();
	bool bNew = true;
	for (CIntersectingObject& e : m_lIntersecting)
		if (e.m_iObject == _iObj)
		{
			// A known toucher only gets a new stamp; OnRefresh treats an old stamp as having left.
			e.m_LastTick = Tick;
			bNew = false;
		}
	if (bNew)
	{
		CIntersectingObject e;
		e.m_iObject = _iObj;
		e.m_LastTick = Tick;
		m_lIntersecting.push_back(e);
		// Refreshes must be running from the first touch on, or the exit would go unnoticed.
		ApplyRefreshRule();
		Step_Enter(_iObj);
	}

	if (m_UseMsgFlags & USEFLAGS_AUTOUSE)
		m_UseState = USESTATE_AUTOUSE;
	if (m_UseState == USESTATE_READY)
	{
		Flags |= CWObject_Trigger_Ext::USEFLAGS_SHORT;
		if (m_State & STATE_INPUTHELD)
			ReleaseInput(_iObj);
		// A spot that needs no button passes from ready to in use within this touch, so the input
		// lock below can already take effect.
		if (!(m_UseMsgFlags & USEFLAGS_NEEDBUTTON))
		{
			m_UseState = USESTATE_INUSE;
			Flags &= ~int32(CWObject_Trigger_Ext::USEFLAGS_SHORT);
		}
	}
	else if (m_UseState == USESTATE_EXAMINING)
	{
		if (m_ExamineMessage.Len())
		{
			Flags |= CWObject_Trigger_Ext::USEFLAGS_EXAMINE;
			Text = m_ExamineMessage;
		}
		else
			Flags |= CWObject_Trigger_Ext::USEFLAGS_SHORT;
	}
	if (m_UseState == USESTATE_INUSE)
		Step_BeginUse(_iObj);
	// A selected impulse overrides whatever text the state chose above. The range test covers -1,
	// which means nothing is selected.
	if (m_iSelectedImpulse >= 0 && m_iSelectedImpulse < int(m_lImpulses.size()))
	{
		Flags = (Flags & ~int32(CWObject_Trigger_Ext::USEFLAGS_SHORT)) | CWObject_Trigger_Ext::USEFLAGS_EXAMINE |
			CWObject_Trigger_Ext::USEFLAGS_SELECTED;
		Text = m_lImpulses[size_t(m_iSelectedImpulse)].m_Text;
	}
	Text = Text.Left(CWObject_Trigger_Ext::USETEXT_MAXLEN);
	CWObject_Message Msg(OBJMSG_CHAR_USEINFORMATION, Flags, m_UseType, int16(m_iObject));
	// The message points into the local text, which lives only until this function returns; the
	// size counts the closing zero.
	Msg.m_pData = const_cast<char*>(Text.Str());
	Msg.m_DataSize = Text.Len() + 1;
	m_pWServer->Message_SendToObject(Msg, _iObj);
	return 1;
}

mint CWObject_Trigger_Use::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJMSG_TRIGGER_FIRE:
	case OBJMSG_TRIGGER_INSIDE: return OnTouch(_Msg.m_Param0);
	case OBJMSG_IMPULSE:
	{
		TPtr<CWObject> spKeep = this;
		const int iUser = _Msg.m_iSender;
		// Each impulse first drops the old selection. One of 2 or more then looks for its number
		// among the entries, and if two entries share it the later one wins.
		m_iSelectedImpulse = -1;
		if (_Msg.m_Param0 == 0)
		{
			// A release matters only to a spot in use with OnRelease set; otherwise it does
			// nothing beyond clearing the selection.
			if (m_UseState == USESTATE_INUSE && (m_TriggerFlags & FLAGS_ONRELEASE))
				Step_Release(iUser);
		}
		else if (_Msg.m_Param0 == 1)
		{
			switch (m_UseState)
			{
			case USESTATE_READY:
			case USESTATE_AUTOUSE:
				Step_BeginUse(iUser);
				Trigger_Activate(iUser);
				break;
			case USESTATE_INUSE:
				if (m_TriggerFlags & FLAGS_REPEATUSE)
					Trigger_Activate(iUser);
				else
					Step_Examine(iUser);
				Trigger_Activate(iUser);
				break;
			case USESTATE_EXAMINING:
				m_UseState = USESTATE_READY;
				Trigger_Activate(iUser);
				break;
			default: Trigger_Activate(iUser); break;
			}
		}
		else
			for (size_t i = 0; i < m_lImpulses.size(); i++)
				if (m_lImpulses[i].m_Impulse == _Msg.m_Param0)
					m_iSelectedImpulse = int32(i);
		return 1;
	}
	case OBJMSG_TRIGGER_STOLENINPUT:
	{
		const int Bits = _Msg.m_Param0;
		// These bits are taken and ignored, and they win over bit 0x8 when both are set.
		if (Bits & 0x7)
			return 1;
		if (Bits & 0x8)
		{
			// Steps the state round: ready to in use, in use to examining or whatever Step_Examine
			// picks, examining back to ready.
			TPtr<CWObject> spKeep = this;
			if (m_UseState == USESTATE_READY)
				Step_BeginUse(_Msg.m_iSender);
			else if (m_UseState == USESTATE_INUSE)
				Step_Examine(_Msg.m_iSender);
			else if (m_UseState == USESTATE_EXAMINING)
				m_UseState = USESTATE_READY;
			return 1;
		}
		return (Bits & (0x4000 | 0x8000 | 0x10000 | 0x20000)) ? 1 : 0;
	}
	case OBJMSG_TRIGGER_STATUSTEXT:
		// The payload is used as a CStr in place, so a missing pointer or another size must not
		// get past this test.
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
	case OBJMSG_SPAWN:
		// A negative parameter puts the spot into waiting; zero or more releases it.
		if (_Msg.m_Param0 < 0)
			m_TriggerFlags |= FLAGS_WAITSPAWN;
		else
			m_TriggerFlags &= ~int32(FLAGS_WAITSPAWN);
		return 1;
	case OBJMSG_TRIGGER_ONCEQUERY:
		// Answers 1 to the first query and 0 to later ones, because the bit is never cleared here.
		if (m_State & STATE_ONCEQUERIED)
			return 0;
		m_State |= STATE_ONCEQUERIED;
		return 1;
	default: break;
	}
	return CWObject::OnMessage(_Msg);
}

void CWObject_Trigger_Use::OnRefresh()
{
	MRTC_ProfileScope Scope("CWObject_Trigger_Use::OnRefresh");
	if (!m_pWServer)
		return;
	TPtr<CWObject> spKeep = this;
	const int Tick = m_pWServer->GetGameTick();
	for (;;)
	{
		// Two missed ticks are tolerated: a touch stamped 100 is still present at tick 102 and
		// counts as gone at 103.
		auto It = std::find_if(m_lIntersecting.begin(), m_lIntersecting.end(),
			[&](const CIntersectingObject& e) { return e.m_LastTick + 2 < Tick; });
		if (It == m_lIntersecting.end())
			break;
		const int iObj = It->m_iObject;
		CWObject* pObj = m_pWServer->Object_Get(iObj);
		// A toucher in a cutscene stays listed. The loop has to stop here, since another search
		// would find the same entry without end; later entries wait for a following refresh.
		if (pObj && (pObj->m_ClientFlags & CWObject_Character::CLIENTFLAGS_CUTSCENE))
			break;
		// The entry goes before Step_Exit sends anything, because a receiver may change the list.
		// For the same reason the index is copied first and each round searches afresh.
		m_lIntersecting.erase(It);
		if (m_lIntersecting.empty())
			ApplyRefreshRule();
		Step_Exit(iObj);
	}
}

void CWObject_Trigger_Use::OnIncludeTemplate(CRegistry* _pReg, CMapData* _pMapData, CWorld_Server* _pWServer)
{
	CWObject_Trigger_Ext::OnIncludeTemplate(_pReg, _pMapData, _pWServer);
}

void CWObject_Trigger_Use::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	CWObject_Trigger_Ext::OnClientRender(_pObj, _pWClient, _pEngine);
}
