// The character's server-side message receiver: triggers, scripted messages, the game
// mode, weapons, projectiles and other AIs query, damage, teleport, target and command
// the character through numbered messages. The AI gets every message first; the
// character's own table comes next, and every id the table does not take goes on to
// the RPG object.
//
// Messages from level scripts carry data of any size: a fixed-size record is taken
// only when the data size is exactly the record's, a text only within its data size,
// and anything else is refused with 0.
#include "WObj_Char.h"

#include "MMisc.h"
#include "MRTC_Misc.h"
#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"
#include "WDamageMsg.h"
#include "WNetMsg.h"
#include "WObj_AI/AICore.h"
#include "WObj_CharAnimGraph.h"
#include "WObj_CharClientData.h"
#include "WPhysState.h"
#include "Wrpg/WRPGChar.h"
#include "Wrpg/WRPGItem.h"
#include "XRAnimGraph/XRAnimGraph.h"
#include "XRAnimState.h"
#include "XRAnim.h"
#include "WMapData.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The CHARFLAGS values are bits of m_CharFlags in the client data. m_ClientFlags and m_StateFlags
// are separate words with their own bits, changed as a whole by messages 0x1000 and 0x104A.
enum
{
	// Two bits, 0x10000000 and 0x100, which message 0x1032 sets and clears together. A plain &
	// test against it is true as soon as either bit is set.
	CHARFLAGS_TARGETIMMUNE = 0x10000100,
	CHARFLAGS_GODMODE = 0x200,
	CHARFLAGS_NOCALLS = 0x200000,
	CHARFLAGS_PLAYERTARGET = 0x1000000,
	CHARFLAGS_HIDEMODEL = 0x2000000,

	// Stored in m_iPOIObject instead of an object index when message 0x1059 gives a fixed
	// position; 0 is stored there when the point of interest is dropped.
	POI_POSITION = -255,
	NETMSG_CHAR_RUMBLE = 0x24,
	STATECONST_TARGETLOCK = 14,
};

// The data of a message as a text: the bytes up to the first zero within the data
// size, never past it. Empty without data.
CStr DataText(const CWObject_Message& _Msg)
{
	// The size is signed, and a negative one turned into size_t for memchr would become a huge
	// length, so it has to be refused before the cast.
	if (!_Msg.m_pData || _Msg.m_DataSize <= 0)
		return CStr();
	const char* p = static_cast<const char*>(_Msg.m_pData);
	const void* pEnd = memchr(p, 0, size_t(_Msg.m_DataSize));
	const size_t Len = pEnd ? size_t(static_cast<const char*>(pEnd) - p) : size_t(_Msg.m_DataSize);
	// The data may have no terminator, so the bytes go through a std::string that adds one. Three
	// bytes "abc" without a zero give "abc"; five bytes "ab", zero, "cd" give "ab".
	return CStr(std::string(p, Len).c_str());
}

// The record of a message when its data is exactly the size of T, else null.
template <class T>
T* DataRecord(const CWObject_Message& _Msg)
{
	// The pointer leads straight into the sender's data, so a handler that answers through a
	// record writes into the caller's memory. Only the size is compared; the message id has to
	// settle which type is meant.
	return (_Msg.m_pData && _Msg.m_DataSize == int32(sizeof(T))) ? static_cast<T*>(_Msg.m_pData) : nullptr;
}

// Splits a text at any of the separators.
std::vector<std::string> SplitFields(const CStr& _Text, const char* _pSeparators)
{
	std::vector<std::string> lFields;
	std::string Cur;
	for (const char* p = _Text.Str(); p && *p; p++)
	{
		if (strchr(_pSeparators, *p))
		{
			lFields.push_back(Cur);
			Cur.clear();
		}
		else
			Cur.push_back(*p);
	}
	// The last field is added even when it is empty, so the list has at least one entry and
	// lFields[0] is valid for an empty text too. "1,,2" gives "1", "" and "2".
	lFields.push_back(Cur);
	return lFields;
}

fp32 FieldFloat(const std::vector<std::string>& _l, size_t _i, fp32 _Default)
{
	// The default stands in only for a field that is missing. One that is there but empty or not a
	// number goes through atof and gives 0.
	if (_i >= _l.size())
		return _Default;
	return fp32(atof(_l[_i].c_str()));
}

// A float from outside data as ticks, limited to the range of the field it goes to.
int32 SecondsToTicks(fp32 _Seconds, fp64 _TicksPerSecond, int32 _Max)
{
	const fp64 t = fp64(_Seconds) * _TicksPerSecond;
	// Written as a negated comparison so that NaN, for which each comparison is false, also ends
	// as 0 and never reaches the cast to int32. The limit below does the same for infinity and
	// large values.
	if (!(t > 0.0))
		return 0;
	if (t >= fp64(_Max))
		return _Max;
	// The fraction is cut off: 2.0 seconds at 19.99999970197678 ticks a second is 39.9999994 and
	// gives 39, while at exactly 20.0 it gives 40.
	return int32(t);
}

// The pushed selection of a call, popped on every way out.
class CSelectionScope
{
public:
	CWorld_Server* m_pWServer;
	int m_iSel;
	// The server is used at once to push the selection, so the pointer must not be null; callers
	// test it first.
	explicit CSelectionScope(CWorld_Server* _pWServer) : m_pWServer(_pWServer), m_iSel(_pWServer->Selection_PushEmpty()) {}
	~CSelectionScope() { m_pWServer->Selection_Pop(); }
	// A copy would pop a second time for the one push and take away a selection that belongs to
	// someone else.
	CSelectionScope(const CSelectionScope&) = delete;
	CSelectionScope& operator=(const CSelectionScope&) = delete;
};

bool ListHas(const TList_Vector<int32>& _l, int32 _v)
{
	for (int i = 0; i < _l.Len(); i++)
		if (_l[i] == _v)
			return true;
	return false;
}

// The characters whose camera request is being passed on to their camera object, on
// this thread, innermost last.
thread_local TList_Vector<int32> t_liCameraAsking;

// Notes a character as asking for the length of a scope.
class CCameraAskScope
{
public:
	explicit CCameraAskScope(int32 _iObj) { t_liCameraAsking.Add(_iObj); }
	// Removes the last entry without looking at it, which is right only because scopes on one
	// thread end in the reverse order of their start.
	~CCameraAskScope() { t_liCameraAsking.SetLen(t_liCameraAsking.Len() - 1); }
	CCameraAskScope(const CCameraAskScope&) = delete;
	CCameraAskScope& operator=(const CCameraAskScope&) = delete;
};

// The camera shake's envelope at E ticks of D: rise over the first fifth, fall over
// the last seven tenths, in seconds.
fp32 ShakeEnvelope(uint32 _E, int32 _D)
{
	// A tick counts as 0.05 seconds. With D = 40 the length is 2.0 s: at tick 4 the rise is 0.2 /
	// 0.4 = 0.5 and wins over the fall; at tick 33 the fall is 0.35 / 1.4 = 0.25 and wins over the
	// rise.
	const fp32 e = fp32(_E) * 0.05f;
	const fp32 d = fp32(_D) * 0.05f;
	// A shake of zero length would divide by zero here and in the fall, so both count as 1 then.
	const fp32 Rise = (0.2f * d != 0.0f) ? e / (0.2f * d) : 1.0f;
	const fp32 Fall = (0.7f * d != 0.0f) ? (d - e) / (0.7f * d) : 1.0f;
	return std::min({Rise, Fall, 1.0f});
}
} // namespace

mint CWObject_Character::OnMessage(const CWObject_Message& _Msg)
{
	MRTC_ProfileScope Scope("CWObject_Character::OnMessage", "Character");
	// Once the AI takes a message the sender gets 1, and neither the character's table nor the RPG
	// object sees it.
	if (m_spAI && m_spAI->OnMessage(_Msg))
		return 1;
	mint Answer = 0;
	// Whether a message was taken and what it answers are kept apart, so that a handler can refuse
	// with 0 without the message going on to the RPG object.
	if (Msg_Handle(_Msg, Answer))
		return Answer;
	return CWObject_RPG::OnMessage(_Msg);
}

// Returns true when the message ends here with _Answer as its result, and false when the RPG
// object is to get it as well. False does not mean that nothing happened: 0x30 and
// OBJSYSMSG_GETCAMERA's neighbours aside, OBJMSG_CHAR_SETTIMESCALE does its own part first and
// then passes the message on.
bool CWObject_Character::Msg_Handle(const CWObject_Message& _Msg, mint& _Answer)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	CWorld_Server* pWServer = m_pWServer;
	const int iSelf = m_iObject;
	const int32 p0 = _Msg.m_Param0;
	const int32 p1 = _Msg.m_Param1;
	// Handlers that only carry out an order leave this 1 as it is; those that can refuse or have a
	// value to report overwrite it.
	_Answer = 1;
	switch (_Msg.m_Msg)
	{
	// ---- System messages ----
	case OBJSYSMSG_GETCAMERA:
		// Msg_GetCamera uses the client data and the matrix without testing them, so both have to
		// be settled here.
		if (!pCD || !DataRecord<CMat4Dfp32>(_Msg))
		{
			_Answer = 0;
			return true;
		}
		_Answer = Msg_GetCamera(_Msg);
		return _Answer != 0;
	case OBJSYSMSG_GETANIMSTATE:
		if (!DataRecord<CXR_AnimStateRec>(_Msg))
		{
			_Answer = 0;
			return true;
		}
		_Answer = OnGetAnimState(this, m_pWServer, m_LinkedPos, fp32(p0), DataRecord<CXR_AnimStateRec>(_Msg), nullptr,
					  0) ? 1 : 0;
		return true;
	case 0x30:
		if (!IsPlayer())
			Char_CountEnemyOut();
		return false;
	// The data is itself a message, which is not carried out. Only what it names is requested
	// ahead: the animation handle for 0x102B and 0x1031, the item template for 0x1035. Other inner
	// messages go on to the RPG object.
	case 0x32:
	{
		const CWObject_Message* pInner = DataRecord<const CWObject_Message>(_Msg);
		if (!pInner || !pWServer)
			return false;
		if (pInner->m_Msg == 0x102B || pInner->m_Msg == 0x1031)
		{
			const CStr Name = DataText(*pInner);
			CWObject_Message Precache(OBJMSG_GAME_GETANIMHANDLE, 0, 0, int16(iSelf));
			Precache.m_pData = const_cast<char*>(Name.Str());
			// The size counts the terminating zero. The data points into Name, which has to live
			// until the send has returned.
			Precache.m_DataSize = Name.Len() + 1;
			const int iGame = pWServer->Game_GetObjectIndex();
			if (iGame > 0)
				pWServer->Message_SendToObject(Precache, iGame);
			return true;
		}
		if (pInner->m_Msg == 0x1035)
		{
			// The item's template, its inventory icons included.
			const CStr Name = DataText(*pInner);
			CRPG_Object::IncludeRPGTemplate(Name.Str(), pWServer->GetMapData(), pWServer, true);
			return true;
		}
		return false;
	}
	case 0x34:
	{
		CStr* pText = DataRecord<CStr>(_Msg);
		if (!pText)
			return false;
		if (p0 == 0)
		{
			// The RPG object is called directly because this case returns true and would otherwise
			// keep the message from it. It goes first, and the character's state is then added to
			// the end of the text; waiting for spawn is reported before dead, and dead before the
			// AI's text.
			CWObject_RPG::OnMessage(_Msg);
			if (m_StateFlags & STATEFLAGS_WAITSPAWN)
				*pText = *pText + CStr("Waiting for spawn");
			else if (m_ClientFlags & CLIENTFLAGS_DEAD)
				*pText = *pText + CStr("Dead");
			else if (m_spAI)
				*pText = *pText + m_spAI->m_DebugText;
		}
		else if (p0 == 1)
		{
			if (pCD && pCD->m_iPlayer >= 0)
				*pText = CStr("StanceAnim %3i %.2f|TorsoAnim  %3i %.2f|BodyAnim   %3i %.2f||", 0, 0.0, 0, 0.0, 0, 0.0);
		}
		else
			_Answer = 0;
		return true;
	}
	case 0x36: _Answer = (m_bAIControl && (m_StateFlags & STATEFLAGS_TIMELEAP)) ? 1 : 0; return true;
	case OBJSYSMSG_TELEPORTOBJECT: _Answer = Msg_Teleport(_Msg); return true;

	// ---- Damage, healing and time ----
	case OBJMSG_PHYSICS_SHOCKWAVE:
	{
		const CWO_ShockwaveMsg* pShock = CWO_ShockwaveMsg::GetSafe(_Msg);
		_Answer = pShock ? mint(Physics_Shockwave(*pShock, _Msg.m_iSender)) : 0;
		return true;
	}
	case OBJMSG_PHYSICS_DAMAGE:
	{
		CWO_DamageMsg* pDamage = CWO_DamageMsg::GetSafe(_Msg);
		// The result is reported as its low 16 bits, so a negative value would reach the sender as
		// a positive one: -1 as 65535.
		_Answer = pDamage ? mint(uint16(Physics_Damage(*pDamage, _Msg.m_iSender))) : 0;
		return true;
	}
	case 0x103:
		// The parameter is in hundredths, so 250 passes 2.5 on to AddMana, while message 0x1016
		// passes its parameter unscaled.
		if (CRPG_Object_Char* pRPG = Char_GetRPGChar())
			pRPG->AddMana(fp32(p0) * 0.01f);
		return true;
	case OBJMSG_CHAR_PHYSICSKILL: _Answer = mint(Physics_Kill(p0, _Msg.m_iSender)); return true;
	case OBJMSG_CHAR_SETTIMESCALE:
		// The time scale comes in percent: 50 sets 0.5. The RPG object gets the message too, with
		// or without client data.
		if (pCD)
			pCD->SetTimeScale(fp32(p0) * 0.01f, 0.0f, pCD->m_GameTime);
		return false;
	case 0x13E: return true;
	case 0x13F:
		if (m_StateFlags & STATEFLAGS_TIMELEAP)
		{
			Char_ConExecute(CStr("timeleap 0"));
			m_StateFlags &= ~uint32(STATEFLAGS_TIMELEAP);
		}
		m_PendingCutsceneSkip = -1;
		return true;

	// ---- Character messages ----
	case 0x1000:
		// Bits are set first and cleared afterwards, so a bit in both parameters ends up cleared:
		// p0 = 6 with p1 = 2 sets 4 and clears 2.
		m_ClientFlags = (m_ClientFlags | uint32(p0)) & ~uint32(p1);
		// Each change to m_ClientFlags in these handlers is followed by this mark; a new handler
		// that touches the flags has to set it as well.
		m_DirtyMask |= DIRTY_CLIENTFLAGS;
		return true;
	case 0x1001: _Answer = pCD ? mint(pCD->m_GameTick) : 0; return true;
	case 0x1008: _Answer = Char_BeginCutscene(_Msg.m_iSender, p0 != 0) ? 1 : 0; return true;
	case 0x1009: _Answer = Char_EndCutscene() ? 1 : 0; return true;
	case 0x100B:
		if ((m_StateFlags & STATEFLAGS_WAITSPAWN) && p0 >= 0)
			Char_Spawn(CHAR_PHYS_NORMAL);
		else
			_Answer = 0;
		return true;
	case 0x100D: m_bImmune = (p0 == 1) ? 1 : 0; return true;
	case 0x100E: _Answer = Msg_AIControl(_Msg); return true;
	case 0x1011: _Answer = Msg_ShakeCamera(_Msg); return true;
	case 0x1015:
		// A positive value heals, zero or less becomes damage of the same size: -40 deals 40. The
		// negation is done in 64 bits because the lowest int32 has no positive counterpart; it
		// ends at the limit 0x7FFF.
		if (p0 > 0)
		{
			if (CRPG_Object_Char* pRPG = Char_GetRPGChar())
				pRPG->AddHealth(p0);
			return true;
		}
		_Answer = Msg_SelfDamage(_Msg, -int64_t(p0) > 0x7FFF ? 0x7FFF : int(-int64_t(p0)));
		return true;
	case 0x1016:
		if (CRPG_Object_Char* pRPG = Char_GetRPGChar())
			pRPG->AddMana(p0);
		return true;
	case 0x1018:
		// The value is turned round and only its low byte counts: 0 stores 255, 255 stores 0, and
		// 256 stores 255 again.
		if (pCD)
			pCD->m_Fade = uint8(255 - (p0 & 0xFF));
		return true;
	case 0x101A:
	{
		if (!_Msg.m_pData || _Msg.m_DataSize <= 0 || !pWServer)
		{
			_Answer = 0;
			return true;
		}
		CNetMsg Net(NETMSG_CHAR_RUMBLE);
		Net.AddStr(DataText(_Msg).Str());
		pWServer->NetMsg_SendToObject(Net, iSelf, 4);
		return true;
	}
	case 0x101D:
	{
		if (!pCD)
			return true;
		const std::vector<std::string> lFields = SplitFields(DataText(_Msg), ",/");
		// The text is "target,seconds", also with a slash between. "128/2.0" stores the target 128
		// and 39 ticks. The ticks stop at 255 because both fields they go to are single bytes, and
		// a larger number would wrap round.
		pCD->m_FadeTarget = int32(std::clamp(atoi(lFields[0].c_str()), 0, 255));
		const int32 Ticks = SecondsToTicks(FieldFloat(lFields, 1, 0.0f), 19.99999970197678, 255);
		pCD->m_FadeLength = uint8(Ticks);
		pCD->m_FadeTicksLeft = uint8(Ticks);
		return true;
	}
	case 0x101E:
		if (pCD)
			pCD->m_RenderFirstOnly = uint8(p0);
		return true;
	case 0x101F: _Answer = 0; return true;
	case 0x1020: _Answer = Msg_TeleportToObject(_Msg); return true;
	case 0x1021:
	{
		// The text becomes part of a console command line, so it goes through
		// Char_QuoteConsoleText before it is joined to the command.
		const CStr Text = Char_QuoteConsoleText(DataText(_Msg));
		if (p0 == 0)
			Char_ConExecute(CStr("clntscrpopup ") + Text + CStr(",3.0"));
		else if (p0 == 1)
			Char_ConExecute(CStr("clntscrmsg ") + Text + CStr(",8.0"));
		return true;
	}
	case OBJMSG_CHAR_MOVETOKEN:
	{
		if (!pCD || !pCD->m_AnimGraph.m_spAnimGraph)
		{
			_Answer = 0;
			return true;
		}
		// The action is looked up by the hash of its name. An unknown name gives a negative index
		// and moves nothing, yet the answer is still 1; 0 only means that there is no anim graph.
		const int16 iAction = pCD->m_AnimGraph.m_spAnimGraph->GetActionIndexFromHash(StringToHash(DataText(_Msg).Str()));
		if (iAction >= 0)
			pCD->m_AnimGraph.MoveAction(Char_GetAGContext(), int8(uint8(p0 & 0xFF)), iAction);
		return true;
	}
	case 0x1027:
		if (pCD)
			pCD->m_GraphValue = fp32(p0);
		return true;
	case 0x1028: _Answer = Char_SetCutsceneCamera(_Msg.m_iSender) ? 1 : 0; return true;
	case 0x1029:
		if (pCD)
			pCD->m_CameraFOV = fp32(p0);
		return true;
	case 0x102B:
	{
		if (!pWServer)
			return true;
		const CStr Name = DataText(_Msg);
		CWObject_Message Handle(OBJMSG_GAME_GETANIMHANDLE, 0, 0, int16(iSelf));
		Handle.m_pData = const_cast<char*>(Name.Str());
		Handle.m_DataSize = Name.Len() + 1;
		const int iGame = pWServer->Game_GetObjectIndex();
		const mint iAnim = (iGame > 0) ? pWServer->Message_SendToObject(Handle, iGame) : 0;
		// The item in hand slot p0 plays it from now on its own model.
		CRPG_Object_Char* pRPG = Char_GetRPGChar();
		// The hand slot comes from the message, so it is held against NUM_HANDS before it indexes
		// the array. An empty hand is passed over.
		if (pRPG && p0 >= 0 && p0 < CRPG_Object_Char::NUM_HANDS && pRPG->m_lspHand[p0])
			pRPG->m_lspHand[p0]->UpdateAttachModel(int(iAnim), pWServer->GetGameTime(), iSelf, 1);
		return true;
	}
	case 0x102E:
		// A skill named through the RPG character's skill table is bought.
		if (CRPG_Object_Char* pRPG = Char_GetRPGChar())
		{
			const CStr Name = DataText(_Msg);
			pRPG->BuySkill(Name.Str());
		}
		_Answer = mint(-1);
		return true;
	case 0x1031: _Answer = Msg_PlayAnim(_Msg); return true;
	case 0x102C:
		if (pCD && pWServer)
		{
			const CStr Name = DataText(_Msg);
			// An empty or unknown name stores 0, so this message also serves to drop the current
			// point of interest.
			const int iObj = Name.Len() ? pWServer->Object_SelectByName(Name.Str()) : -1;
			pCD->m_iPOIObject = iObj > 0 ? iObj : 0;
			m_POIHold = p0;
		}
		return true;
	case 0x102D:
	{
		CRPG_Object_Char* pRPG = Char_GetRPGChar();
		_Answer = (p0 == 0) ? mint(pRPG ? int(pRPG->Health().m_Value) : 0) : mint(-1);
		return true;
	}
	// Only the low 16 bits count, then the limit applies: 65546 deals 10, 40000 deals 32767, and
	// -1 reads as 65535 and deals 32767 too.
	case 0x102F: _Answer = Msg_SelfDamage(_Msg, int(uint16(p0)) > 0x7FFF ? 0x7FFF : int(uint16(p0))); return true;
	case 0x1032:
		if (pCD)
			pCD->m_CharFlags = p0 ? (pCD->m_CharFlags.Get() | uint32(CHARFLAGS_TARGETIMMUNE))
								  : (pCD->m_CharFlags.Get() & ~uint32(CHARFLAGS_TARGETIMMUNE));
		return true;
	case 0x1033:
		if (pCD)
		{
			pCD->m_AnimGraph.m_OverlayAnim = CWAGI::COverlayAnim();
			pCD->m_AnimGraph.m_bOverlayAnimStarted = false;
		}
		return true;
	case 0x1034:
		if (CRPG_Object_Char* pRPG = Char_GetRPGChar())
			pRPG->Health() = CRPG_Attrib(fp32(p0), fp32(p0));
		return true;
	case 0x1036: _Answer = AI_IsStateBusy() ? 1 : 0; return true;

	// ---- Items ----
	case 0x1030: SelectItem(p0, 0); return true;
	// Gives the item with fixed flags and the character itself as the source, and answers 1
	// whatever comes of it. Message 0x1038 takes the flags from its parameters and the source from
	// the sender, and reports whether it worked.
	case 0x1035: Char_PickupItem(true, true, DataText(_Msg), iSelf, false); return true;
	case 0x1038: _Answer = Char_PickupItem(p1 != 0, p0 > 0, DataText(_Msg), _Msg.m_iSender, false) ? 1 : 0; return true;
	case 0x1039: _Answer = Char_RemoveItem(DataText(_Msg)) ? 1 : 0; return true;
	case 0x103A:
	case 0x103B:
	case 0x103C:
	case 0x103D:
	{
		CRPG_Object_Char* pRPG = Char_GetRPGChar();
		if (!pRPG)
		{
			_Answer = 0;
			return true;
		}
		CMat4Dfp32 Mat;
		// All four item calls need a place to act from; without an activate position the
		// character's own matrix is used.
		if (!GetActivatePosition(Mat))
			Mat = m_LinkedPos;
		switch (_Msg.m_Msg)
		{
		case 0x103A: _Answer = pRPG->ActivateItem(p0, &Mat, iSelf) ? 1 : 0; break;
		case 0x103B: _Answer = pRPG->DeactivateItem(p0, &Mat, iSelf) ? 1 : 0; break;
		case 0x103C: _Answer = pRPG->ActivateItemInSlot(p0, &Mat, iSelf) ? 1 : 0; break;
		default: _Answer = pRPG->DeactivateItemInSlot(p0, &Mat, iSelf) ? 1 : 0; break;
		}
		return true;
	}
	case 0x103E:
	{
		CRPG_Object_Char* pRPG = Char_GetRPGChar();
		_Answer = (pRPG && pRPG->IsItemInSlotActive(p0)) ? 1 : 0;
		return true;
	}
	case OBJMSG_CHAR_USEINFORMATION: _Answer = mint(OnUseInformation(_Msg)); return true;
	case 0x1040:
		if (m_iUseTargetItem != -1)
			Char_ActivateItem(m_iUseTargetItem);
		return true;
	case 0x1041:
		if (m_iUseTargetItem != -1 && pWServer && m_iUseTargetObject > 0)
			pWServer->Message_SendToObject(CWObject_Message(0x110, 0, 0, int16(iSelf)), m_iUseTargetObject);
		return true;
	case 0x1042: Char_UseItem(p0, p1, _Msg.m_iSender); _Answer = 0; return true;
	case 0x1043: _Answer = mint(OnUpdateItemModel(p0)); return true;
	case OBJMSG_CHAR_AVAILABLEPICKUP: _Answer = Char_AvailablePickup(_Msg) ? 1 : 0; return true;
	case 0x3001:
	{
		CMat4Dfp32* pMat = DataRecord<CMat4Dfp32>(_Msg);
		_Answer = (pMat && GetActivatePosition(*pMat)) ? 1 : 0;
		return true;
	}
	case 0x1037:
		if (pCD)
		{
			pCD->m_CharFlags = p0 ? (pCD->m_CharFlags.Get() | uint32(CHARFLAGS_HIDEMODEL))
								  : (pCD->m_CharFlags.Get() & ~uint32(CHARFLAGS_HIDEMODEL));
			// The client data's dirty bits are taken at once and moved up by 16, so that bit 0
			// there becomes bit 16 of the object's mask.
			m_DirtyMask |= uint32(pCD->AutoVar_TakeDirtyMask()) << 16;
		}
		return true;
	case 0x1044:
		if (p0 == 1)
			m_ClientFlags |= CLIENTFLAGS_GHOST;
		else
			m_ClientFlags &= ~uint32(CLIENTFLAGS_GHOST);
		m_DirtyMask |= DIRTY_CLIENTFLAGS;
		// The physics is set up again with the same type so that it follows the new ghost flag,
		// and the answer tells whether that worked. A character still waiting for its spawn gets
		// the flag alone and answers 1.
		if (!(m_StateFlags & STATEFLAGS_WAITSPAWN))
			_Answer = Char_SetPhysics(this, pWServer, pWServer, GetPhysType(), false, true) ? 1 : 0;
		return true;
	case 0x1045: _Answer = m_bNoGravity; return true;
	case 0x1046: _Answer = IsBot() ? 1 : 0; return true;
	case 0x1047: return true;
	case 0x1048:
		// Answers 0 when the NOCALLS flag is set, or when p1 is 2 and p0 is 11 or at least 20.
		// With p1 = 2, p0 = 12 still gives 1. Without client data only the second test counts.
		_Answer = ((pCD && (pCD->m_CharFlags.Get() & CHARFLAGS_NOCALLS)) || (p1 == 2 && (p0 == 11 || p0 >= 20))) ? 0 : 1;
		return true;
	case 0x1049: _Answer = m_bImmune; return true;
	case 0x104A: m_StateFlags = (m_StateFlags | uint32(p0)) & ~uint32(p1); return true;
	case 0x104B:
		// Each value of p0 owns half of the byte: 0 the bits 0x0F, 1 the bits 0xF0. Any other
		// value would shift outside the mask, so it is ignored.
		if (pCD && (p0 == 0 || p0 == 1))
		{
			const uint8 Bits = uint8(0x0F << (4 * p0));
			pCD->m_ItemModelMask = p1 ? uint8(pCD->m_ItemModelMask.Get() | Bits) : uint8(pCD->m_ItemModelMask.Get() & ~Bits);
		}
		return true;
	case 0x104C:
	{
		const CQuorvel_CameraPoint* pPoint = DataRecord<const CQuorvel_CameraPoint>(_Msg);
		if (!pPoint)
		{
			_Answer = 0;
			return true;
		}
		if (pCD)
			pCD->m_Camera.AddToBuffer(*pPoint);
		return true;
	}
	case 0x104D:
		// The parameter says whether there is gravity, the flag that there is none, so a nonzero
		// p0 clears it.
		if (p0)
			m_ClientFlags &= ~uint32(CLIENTFLAGS_NOGRAVITY);
		else
			m_ClientFlags |= CLIENTFLAGS_NOGRAVITY;
		m_DirtyMask |= DIRTY_CLIENTFLAGS;
		return true;
	case 0x104E:
		// Takes the health away directly instead of sending a damage message as 0x102F does, so
		// the god mode flag has to be tested here.
		if (!(pCD && (pCD->m_CharFlags.Get() & CHARFLAGS_GODMODE)))
			if (CRPG_Object_Char* pRPG = Char_GetRPGChar())
				pRPG->RemoveHealth(p0);
		return true;
	case 0x104F: _Answer = mint(AI_GetControlMode()); return true;
	case 0x1050:
	case 0x1051:
	{
		fp32* pOut = DataRecord<fp32>(_Msg);
		if (!pOut)
		{
			_Answer = 0;
			return true;
		}
		*pOut = (_Msg.m_Msg == 0x1050) ? AI_GetNoise() : AI_GetVisibility();
		return true;
	}
	case 0x1053:
	{
		static const int s_lActions[9] = {0, 3, 4, 5, 6, 7, 8, 9, 10};
		// The draw is over 12 steps while the table has 9 entries; 9 and above fall outside and
		// answer action 0, which therefore comes up more often than the others. A random value of
		// 8192 gives step 3 and action 5.
		const int i = int(fp32(MRTC_Rand()) / 32767.0f * 12.0f);
		_Answer = (i >= 0 && i < 9) ? mint(s_lActions[i]) : 0;
		return true;
	}
	case 0x1054:
	{
		static const int s_lActions[9] = {0, 3, 4, 5, 6, 7, 8, 9, 10};
		// The mask's bits stand for places in the table, not for action numbers: bit 5 is action
		// 7, kept in about 2 percent of the draws, and bit 1 is action 3, kept in about 30
		// percent. With both dropped the result is 0x771, the bits 0, 4, 5, 6, 8, 9 and 10.
		uint32 Mask = 0xFFFFFFFF;
		if (fp32(MRTC_Rand()) / 32767.0f > 0.02f)
			Mask &= ~uint32(1 << 5);
		if (fp32(MRTC_Rand()) / 32767.0f > 0.3f)
			Mask &= ~uint32(1 << 1);
		uint32 Result = 1;
		for (int i = 0; i < 9 && (Mask >> i) != 0; i++)
			if (Mask & (1u << i))
				Result |= 1u << s_lActions[i];
		_Answer = Result;
		return true;
	}
	case 0x1055: return true;
	case 0x1058: _Answer = mint(AI_GetOpponents(p0, p1, nullptr)); return true;
	case 0x1059:
		if (pCD)
		{
			if (p0)
			{
				pCD->m_iPOIObject = POI_POSITION;
				pCD->m_POIPosition = _Msg.m_VecParam0;
				m_POIHold = p0;
			}
			else
				pCD->m_iPOIObject = 0;
		}
		return true;
	case 0x105A:
	{
		const int iGame = pWServer ? pWServer->Game_GetObjectIndex() : -1;
		_Answer = iGame > 0 ? pWServer->Message_SendToObject(CWObject_Message(0x141, 0, 0, int16(iSelf)), iGame) : 0;
		return true;
	}
	case 0x105B: Char_ResolveTeams(); return true;
	case 0x105C:
	{
		if (!m_spAI)
		{
			_Answer = 0;
			return true;
		}
		int Relation = m_spAI->m_KB.GetDefaultRelation(p0);
		// What the AI holds about this one agent can only raise the default relation, never lower
		// it, since the larger of the two is answered.
		if (CAI_AgentInfo* pAgent = m_spAI->m_KB.GetAgentInfo(p0))
			Relation = std::max(Relation, pAgent->GetCurRelation());
		_Answer = mint(Relation);
		return true;
	}
	case 0x105D:
		// Msg_SetTarget sends this to a new target with the sender's own index in p0. The same
		// character can target it again and again, so the list is searched before adding.
		if (pCD && !ListHas(pCD->m_OpponentList, p0))
			pCD->m_OpponentList.Add(p0);
		return true;
	case 0x105E: _Answer = Msg_SetTarget(_Msg); return true;
	case 0x105F: _Answer = Msg_Range(_Msg, false); return true;
	case 0x1060: _Answer = Msg_Range(_Msg, true); return true;
	case 0x1061: _Answer = m_bDivineBoltTarget; return true;
	case 0x1062:
	case 0x1063:
	{
		CMat4Dfp32* pMat = DataRecord<CMat4Dfp32>(_Msg);
		if (!pMat || !pCD)
		{
			_Answer = 0;
			return true;
		}
		// 0x1062 evaluates at the time vec0.x of the scaled clock, 0x1063 with twice the
		// time scale as its time argument.
		const fp32 TimeArg = (_Msg.m_Msg == 0x1062)
			? _Msg.m_VecParam0.k[0] - pCD->GetScaledTime(pCD->m_GameTime).GetTime()
			: 2.0f * pCD->m_TimeScale.m_Scale;
		_Answer = Char_GetJointMatrix(this, m_pWServer, p0, (_Msg.m_Msg == 0x1063) ? p1 : -1, TimeArg, *pMat) ? 1 : 0;
		return true;
	}
	case 0x2006: _Answer = mint(RequestDialogue(p0, _Msg.m_iSender)); return true;
	case 0x2004:
	{
		CMat4Dfp32* pMat = DataRecord<CMat4Dfp32>(_Msg);
		_Answer = (pMat && Char_GetItemMatrix(this, m_pWServer, p0, *pMat)) ? 1 : 0;
		return true;
	}
	case 0x1064:
		// Zero only leaves the animation mode. A character in another control mode keeps it,
		// instead of being put into walking.
		if (p0 && GetControlMode() != CONTROLMODE_ANIMATION)
			SetControlMode(CONTROLMODE_ANIMATION);
		else if (!p0 && GetControlMode() == CONTROLMODE_ANIMATION)
			SetControlMode(CONTROLMODE_WALK);
		return true;
	case 0x1065: _Answer = mint(GetControlMode()); return true;
	case 0x1066: _Answer = Char_IsDowned() ? 1 : 0; return true;
	// The scale is sent as a whole number with 65535 for 1.0, so half speed answers 32767.
	case 0x1068: _Answer = pCD ? mint(int32(pCD->m_TimeScale.m_Scale * 65535.0f)) : 0; return true;
	case 0x1069:
		if (!p0)
		{
			_Answer = 0;
			return true;
		}
		if (pCD)
			pCD->m_FPModel = int16(p0 & 0xFFFF);
		return true;
	case 0x106A:
		if (pCD)
			pCD->m_CharFlags = p0 ? (pCD->m_CharFlags.Get() | uint32(CHARFLAGS_PLAYERTARGET))
								  : (pCD->m_CharFlags.Get() & ~uint32(CHARFLAGS_PLAYERTARGET));
		return true;
	case 0x1071: _Answer = Msg_StealInput(_Msg); return true;

	// ---- Positioning and teams ----
	case 0x5001:
	{
		const CStr Name = DataText(_Msg);
		const int iObj = (pWServer && Name.Len()) ? pWServer->Object_SelectByName(Name.Str()) : -1;
		CWObject* pObj = iObj > 0 ? pWServer->Object_Get(iObj) : nullptr;
		// Takes over the other object's whole matrix, its rotation included. The look angles in
		// the client data are not set here as they are in Msg_Teleport.
		_Answer = (pObj && pWServer->Object_SetPosition_2(iSelf, pObj->m_LinkedPos)) ? 1 : 0;
		return true;
	}
	// An index outside the list answers 0; message 0x6451 gives the number of entries to go
	// through.
	case 0x6450: _Answer = (p0 >= 0 && p0 < m_liTeams.Len()) ? mint(m_liTeams[p0]) : 0; return true;
	case 0x6451: _Answer = mint(m_liTeams.Len()); return true;
	case 0x6452: _Answer = ListHas(m_liTeams, p0) ? 1 : 0; return true;

	default:
		// 0x660C lies within the range but is left out, so it goes on to the RPG object.
		if (_Msg.m_Msg >= 0x6600 && _Msg.m_Msg <= 0x660D && _Msg.m_Msg != 0x660C)
		{
			_Answer = Msg_AIQuery(_Msg);
			return true;
		}
		return false;
	}
}

mint CWObject_Character::Msg_GetCamera(const CWObject_Message& _Msg)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	int iCamera = (m_ClientFlags & CLIENTFLAGS_CUTSCENE) ? int(pCD->m_iCutsceneCamera.Get()) : 0;
	// An attach object comes before the cutscene camera, so it is tested last and overwrites the
	// choice.
	if (pCD->m_iAttachObject.Get() != 0)
		iCamera = pCD->m_iAttachObject.Get();
	// A camera object that (through others) comes back to this character gets the
	// character's own camera, instead of asking round the circle without end.
	const bool bAsking = ListHas(t_liCameraAsking, m_iObject);
	// The list has to be searched before this line: the scope adds the character itself, and a
	// later search would find it each time.
	CCameraAskScope Asking(m_iObject);
	// When the camera object answers 0, or there is no server, control falls through to the
	// character's own camera, so the caller gets a matrix either way.
	if (!bAsking && iCamera > 0 && iCamera != m_iObject && m_pWServer && m_pWServer->Message_SendToObject(_Msg, iCamera))
	{
		CMat4Dfp32* pMat = static_cast<CMat4Dfp32*>(_Msg.m_pData);
		// Two quarter turns, first about X and then about Y, take the other object's matrix to the
		// camera's axes. Their order matters, and the character's own camera below does not get
		// them.
		pMat->RotX_x_M(-0.25f);
		pMat->RotY_x_M(0.25f);
		return 1;
	}
	// The character's own camera.
	GetCamera(m_pWServer, *static_cast<CMat4Dfp32*>(_Msg.m_pData), this, 0.0f);
	return 1;
}

// Switches the character between its AI and other control. Only a parameter of exactly 1 switches
// on; anything else switches off. Players are refused with 0 before any state changes.
mint CWObject_Character::Msg_AIControl(const CWObject_Message& _Msg)
{
	if (m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PLAYER)
	{
		// The object index identifies the character; no process address is printed.
		ConsoleWrite(CStr("WARNING: Request for activating AIControl for iObj %d was ignored.", m_iObject));
		return 0;
	}
	const bool bOn = _Msg.m_Param0 == 1;
	// Marks a real change of state only; repeating the same order leaves the mark as it was. It is
	// not cleared here.
	if (bOn != (m_bAIControl != 0))
		m_bAIControlChanged = 1;
	m_bAIControl = bOn ? 1 : 0;
	// Whoever takes or gives back control starts from no scripted orders.
	if (m_spAI)
		m_spAI->m_Script.Clear();
	if (bOn)
	{
		m_ClientFlags |= CLIENTFLAGS_AICONTROL;
		// A cutscene freezes input and body turning, which would also hold back the AI, so both
		// are lifted while it has control. A dead character stays frozen. Giving control back
		// during a cutscene puts the freeze on again.
		if ((m_ClientFlags & CLIENTFLAGS_CUTSCENE) && !(m_ClientFlags & CLIENTFLAGS_DEAD))
			m_ClientFlags &= ~uint32(CLIENTFLAGS_INPUTFROZEN | CLIENTFLAGS_NOBODYTURN);
	}
	else
	{
		m_ClientFlags &= ~uint32(CLIENTFLAGS_AICONTROL);
		if (m_ClientFlags & CLIENTFLAGS_CUTSCENE)
			m_ClientFlags |= CLIENTFLAGS_INPUTFROZEN | CLIENTFLAGS_NOBODYTURN;
	}
	m_DirtyMask |= DIRTY_CLIENTFLAGS;
	return 1;
}

// Keeps one camera shake per character. A new request is read from a record, a text or the
// defaults, then either replaces the running shake or leaves it going. Without client data there
// is nothing to shake, and the answer is still 1.
mint CWObject_Character::Msg_ShakeCamera(const CWObject_Message& _Msg)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD)
		return 1;
	const fp32 S0 = pCD->m_ShakeMagnitude;
	const int32 D0 = pCD->m_ShakeDuration;
	const int32 T0 = pCD->m_ShakeStart;
	const int32 Now = pCD->m_GameTick;
	// Taken as unsigned, so a start that lies ahead of the present tick gives a huge number and
	// the old shake counts as over.
	const uint32 E = uint32(Now - T0);
	const uint32 K = uint32(int32(fp32(D0) * 0.7f));

	// Used when the message brings no data: magnitude 1, 39 ticks and speed 5. A text does not
	// fall back on these; its missing fields are 0.
	fp32 S1 = 1.0f, Speed = 5.0f;
	int32 D1 = 39;
	if (_Msg.m_Param0 != 0 && _Msg.m_pData && _Msg.m_DataSize == 16)
	{
		fp32 l[4];
		// Copied rather than read through a pointer, so the data needs no alignment. Magnitude,
		// seconds and speed start at the second float.
		memcpy(l, _Msg.m_pData, sizeof(l));
		S1 = l[1];
		D1 = SecondsToTicks(l[2], 20.0, 0x7FFFFFFF);
		Speed = l[3];
	}
	else if (_Msg.m_pData && _Msg.m_DataSize > 0)
	{
		// The text is "magnitude,seconds,speed": "6,2,5" gives magnitude 6, 39 ticks and speed 5,
		// and is strong enough for the rumble CS1.
		const std::vector<std::string> lFields = SplitFields(DataText(_Msg), ",/");
		S1 = FieldFloat(lFields, 0, 0.0f);
		D1 = SecondsToTicks(FieldFloat(lFields, 1, 0.0f), 19.99999970197678, 0x7FFFFFFF);
		Speed = FieldFloat(lFields, 2, 0.0f);
	}

	// The limits themselves belong to the weaker step: 5 gives no rumble, 10 gives CS1 and 15
	// gives CS2. This comes before the choice below, so the rumble is played even when the running
	// shake is kept.
	if (S1 > 5.0f)
	{
		const char* pRumble = (S1 > 15.0f) ? "CS3" : (S1 > 10.0f) ? "CS2" : "CS1";
		PerformRumble(m_iObject, CStr(pRumble));
	}

	fp32 S = S1;
	int32 D = D1;
	int32 Start = Now;
	if (D0 > 0 && E < uint32(D0))
	{
		const bool bReplace = S1 > S0 || (S1 == S0 && (D1 > D0 || (D1 == D0 && uint32(Now) > K)));
		if (bReplace)
		{
			// The new shake's start is set back so that its rise begins near the present height
			// instead of at zero. Magnitude 2 over 40 ticks has at tick 20 an envelope of 0.714
			// and a height of 1.43; a new magnitude 4 over 40 ticks gives 1.43 / 4 * 0.2 * 40 =
			// 2.86, so it starts 2 ticks ago.
			const fp32 A0 = S0 * ShakeEnvelope(E, D0);
			const fp32 Back = (S1 != 0.0f) ? (A0 / S1) * 0.2f * fp32(D1) * 0.05f * 20.0f : 0.0f;
			Start = Now - int32(Back);
		}
		else
		{
			S = S0;
			D = D0;
			Start = T0;
		}
	}
	pCD->m_ShakeMagnitude = S;
	pCD->m_ShakeDuration = D;
	pCD->m_ShakeStart = Start;
	pCD->m_ShakeSpeed = Speed;
	return 1;
}

// Turns a plain number into a full damage message sent to the character itself, with the sender of
// _Msg as its source. Messages 0x1015 and 0x102F use it after limiting the amount to 0x7FFF.
mint CWObject_Character::Msg_SelfDamage(const CWObject_Message& _Msg, int _Damage)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!m_pWServer)
		return 0;
	CVec3Dfp32 Pos = m_LinkedPos.GetRow(3);
	// The point of impact is raised above the character's origin by its physics height.
	Pos.k[2] += pCD ? fp32(pCD->m_PhysHeight.Get()) : 0.0f;
	// The push away from the sender; with the sender at the character's own place (or
	// none) the character's forward axis reversed.
	CVec3Dfp32 Dir = m_LinkedPos.GetRow(0) * -1.0f;
	if (CWObject* pSender = (_Msg.m_iSender > 0) ? m_pWServer->Object_Get(_Msg.m_iSender) : nullptr)
	{
		const CVec3Dfp32 d = m_LinkedPos.GetRow(3) - pSender->m_LinkedPos.GetRow(3);
		// Two objects at nearly the same place give no usable direction, so the reversed forward
		// axis set above stays.
		if (d.LengthSqr() > 1e-8f)
			Dir = d;
	}
	if (Dir.LengthSqr() > 0.0f)
		Dir.Normalize();
	// The push grows with the damage: the direction has length 1, so 50 damage gives a force of
	// length 50.
	const CVec3Dfp32 Force = Dir * fp32(_Damage);
	CWO_DamageMsg Damage(_Damage, 0, &Pos, &Force, nullptr, nullptr, 8,
		m_CurDamageEffect.Len() ? m_CurDamageEffect.Str() : nullptr);
	Damage.m_Attack = 2;
	return Damage.Send(m_iObject, _Msg.m_iSender, m_pWServer) ? 1 : 0;
}

// Puts the character beside another object, found by name or, for "$player", among the players. 0
// means that no target was found by name or the engine threw; a move that found no room still
// answers 1.
mint CWObject_Character::Msg_TeleportToObject(const CWObject_Message& _Msg)
{
	if (!m_pWServer)
		return 0;
	try
	{
		const CStr Name = DataText(_Msg);
		CWObject* pTarget = nullptr;
		if (Name.CompareNoCase("$player") == 0)
		{
			// The nearest player is measured from the sender, not from the character being moved,
			// so without a sender there is nothing to compare and the character stays where it is.
			CWObject* pSender = (_Msg.m_iSender > 0) ? m_pWServer->Object_Get(_Msg.m_iSender) : nullptr;
			if (!pSender)
				return 1;
			fp32 Best = -1.0f;
			for (int i = 0; i < m_pWServer->Player_GetNum(); i++)
			{
				CWObject* pObj = m_pWServer->Player_GetObject(i);
				if (!pObj)
					continue;
				const fp32 d = (pObj->m_LinkedPos.GetRow(3) - pSender->m_LinkedPos.GetRow(3)).LengthSqr();
				// Best starts negative, which no squared distance can be, so the first player
				// found is taken in any case.
				if (Best < 0.0f || d < Best)
				{
					Best = d;
					pTarget = pObj;
				}
			}
			if (!pTarget)
				return 1;
		}
		else
		{
			if (!Name.Len())
				return 0;
			// piObj comes from this selection, so the choice is made inside the block, before the
			// scope pops it.
			CSelectionScope Sel(m_pWServer);
			m_pWServer->Selection_AddTarget(Sel.m_iSel, Name.Str());
			const uint16* piObj = nullptr;
			const int n = m_pWServer->Selection_Get(Sel.m_iSel, &piObj);
			if (n <= 0)
				return 0;
			// Picks one of several matches at random. The factor 0.9999 keeps the highest draw
			// inside the list: for three matches 1.0 * 3 * 0.9999 is 2.9997, index 2. The clamp
			// holds the index in range whatever is drawn.
			const int i = (n == 1) ? 0 : std::clamp(int(fp32(MRTC_Rand()) / 32767.0f * fp32(n) * 0.9999f), 0, n - 1);
			pTarget = m_pWServer->Object_Get(piObj[i]);
			if (!pTarget)
				return 0;
		}
		// At least 32 units away, so a zero or negative parameter cannot put the character inside
		// its target.
		const fp32 d = std::max(fp32(_Msg.m_Param0), 32.0f);
		const CVec3Dfp32 Origin = pTarget->m_LinkedPos.GetRow(3);
		const CVec3Dfp32 X = pTarget->m_LinkedPos.GetRow(0);
		const CVec3Dfp32 Y = pTarget->m_LinkedPos.GetRow(1);
		const CVec3Dfp32 lOffsets[4] = {X * d, Y * d, X * -d, Y * -d};
		// The spots along the target's forward and side axes and their opposites are tried in
		// turn, each raised by 5 units, and the first one the server accepts ends the search.
		for (const CVec3Dfp32& Offset : lOffsets)
		{
			CVec3Dfp32 Spot = Origin + Offset;
			Spot.k[2] += 5.0f;
			if (m_pWServer->Object_SetPosition(m_iObject, Spot))
				break;
		}
		return 1;
	}
	catch (const CCException&)
	{
		return 0;
	}
}

// Moves the character to a matrix (parameter 3), to a named object (0) or to "x,y,z" with three
// angles in degrees (any other value). 0 means that the destination could not be read; a blocked
// or failed move is written to the console and still answers 1.
mint CWObject_Character::Msg_Teleport(const CWObject_Message& _Msg)
{
	if (!m_pWServer)
		return 0;
	CMat4Dfp32 Dest;
	Dest.Unit();
	if (_Msg.m_Param0 == 3)
	{
		const CMat4Dfp32* pMat = DataRecord<const CMat4Dfp32>(_Msg);
		if (!pMat)
			return 0;
		Dest = *pMat;
	}
	else if (_Msg.m_Param0 == 0)
	{
		const CStr Name = DataText(_Msg);
		const int iObj = Name.Len() ? m_pWServer->Object_SelectByName(Name.Str()) : -1;
		CWObject* pObj = iObj > 0 ? m_pWServer->Object_Get(iObj) : nullptr;
		if (!pObj)
			return 0;
		Dest = pObj->m_LinkedPos;
		Dest.k[3][2] += 1.0f;
	}
	else
	{
		const std::vector<std::string> lFields = SplitFields(DataText(_Msg), ",");
		fp32 v[6];
		for (int i = 0; i < 6; i++)
		{
			// Fields left out count as 0, so "100,200,50" is a place with zero angles. atof also
			// accepts "nan" and "inf", which must not get into the matrix.
			v[i] = FieldFloat(lFields, size_t(i), 0.0f);
			if (!std::isfinite(v[i]))
				return 0;
		}
		// The matrix takes its angles in whole turns, so 90 degrees becomes 0.25.
		CVec3Dfp32(v[3] / 360.0f, v[4] / 360.0f, v[5] / 360.0f).CreateMatrixFromAngles(0, Dest);
		Dest.SetRow(3, CVec3Dfp32(v[0], v[1], v[2]));
	}

	CCollisionInfo Info;
	Info.Clear();
	// Start and end are the same matrix, so this tests standing at the destination and not the way
	// there; walls between the two places do not matter.
	if (m_pWServer->Phys_IntersectWorld_NoPCS(-1, m_PhysState, Dest, Dest, m_iObject, &Info) && Info.m_bIsValid)
	{
		CWObject* pOther = m_pWServer->Object_Get(Info.m_iObject);
		ConsoleWrite(CStr("Failed to teleport Character (%i, %s, %s) because of (%i, %s, %s)", m_iObject, m_Name,
			MRTC_GetRuntimeClass()->m_ClassName, int(Info.m_iObject), pOther ? pOther->m_Name : "",
			pOther ? pOther->MRTC_GetRuntimeClass()->m_ClassName : ""));
		return 1;
	}
	if (!m_pWServer->Object_SetPosition_World(m_iObject, Dest))
	{
		ConsoleWrite(CStr("Failed to teleport Character (%i, %s)", m_iObject, m_Name));
		return 1;
	}
	if (CWO_Character_ClientData* pCD = GetClientData(this))
	{
		pCD->m_TeleportTick = pCD->m_GameTick;
		const CVec3Dfp32 Look = Char_GetAnglesFromMatrix(Dest);
		// Both looks take the angles of the new matrix, so that view and movement do not keep the
		// direction from before the teleport. The velocity is cleared for the same reason.
		pCD->m_FPLook = Look;
		pCD->m_MoveLook = Look;
		m_pWServer->Object_SetVelocity(m_iObject, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	}
	return 1;
}

// Plays a sequence as an overlay on the anim graph, moving the character to the sequence's
// starting place first. The answer is 1 on each way out, so a sender cannot learn from it that the
// animation was missing.
mint CWObject_Character::Msg_PlayAnim(const CWObject_Message& _Msg)
{
	MRTC_ProfileScope Scope("OBJMSG_CHAR_PLAYANIM", "Character");
	CMapData* pMapData = m_pWServer ? m_pWServer->GetMapData() : nullptr;
	if (!pMapData)
		return 1;
	// "set:sequence": the animation resource by name and its sequence number.
	CStr Text = DataText(_Msg);
	const CStr SetName = Text.GetStrSep(":");
	const int32 Seq = int32(Text.Val_int());
	// A number outside 0 to 0x7FFF becomes -1, which skips the placing below but is still handed
	// to SetOverlayAnim.
	const int iSeq = (Seq >= 0 && Seq <= 0x7FFF) ? int(Seq) : -1;
	const int iRc = SetName.Len() ? pMapData->GetResourceIndex_Anim(SetName.Str()) : 0;
	if (iRc <= 0)
		return 1;
	CXR_Anim_Base* pSet = pMapData->GetResource_Anim(iRc);
	TPtr<CXR_Anim_SequenceData> spSeq = (pSet && iSeq >= 0) ? pSet->GetSequence(iSeq) : nullptr;
	if (spSeq)
	{
		// A sequence whose root does not start at the origin places the character where
		// the animation's start puts it: the offset in the character's own frame.
		CVec3Dfp32 Move;
		CQuatfp32 Rot;
		spSeq->EvalTrack0(0.0f, Move, Rot);
		const bool bMoved = Move.k[0] != 0.0f || Move.k[1] != 0.0f || Move.k[2] != 0.0f;
		// A quaternion without rotation has zero in its first three parts, so the fourth says
		// nothing here and is only tested for being finite.
		const bool bTurned = Rot.k[0] != 0.0f || Rot.k[1] != 0.0f || Rot.k[2] != 0.0f;
		// Also false for NaN, so this one comparison refuses both broken offsets and those of a
		// million units or more.
		bool bFinite = Move.LengthSqr() < 1e12f;
		for (int k = 0; k < 4; k++)
			bFinite = bFinite && std::isfinite(Rot.k[k]);
		if ((bMoved || bTurned) && bFinite)
		{
			CMat4Dfp32 Offset, Dest;
			Offset.Unit();
			Rot.CreateMatrix3x3(Offset);
			Offset.SetRow(3, Move);
			Offset.Multiply(m_LinkedPos, Dest);
			CWObject_Message Teleport(OBJSYSMSG_TELEPORTOBJECT, 3, 0, int16(m_iObject));
			Teleport.m_pData = &Dest;
			Teleport.m_DataSize = int32(sizeof(Dest));
			// Sent as a message to itself so that the move gets the collision test and look reset
			// of Msg_Teleport. Dest is a local and only has to last for the call. A blocked place
			// leaves the character standing, and the animation plays all the same.
			m_pWServer->Message_SendToObject(Teleport, m_iObject);
		}
	}
	if (CWO_Character_ClientData* pCD = GetClientData(this))
		pCD->m_AnimGraph.SetOverlayAnim(iRc, iSeq, pCD->GetScaledTime(pCD->m_GameTime).GetTime());
	return 1;
}

// Sets or, with parameter 0, clears the character's target and keeps the player-target flag on the
// other side in step with it.
mint CWObject_Character::Msg_SetTarget(const CWObject_Message& _Msg)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || !m_pWServer)
		return 1;
	const int iNew = _Msg.m_Param0;
	auto ClearPlayerTarget = [&](int _iObj) {
		if (CWO_Character_ClientData* pOld = (_iObj > 0) ? GetClientData(m_pWServer->Object_Get(_iObj)) : nullptr)
			pOld->m_CharFlags = pOld->m_CharFlags.Get() & ~uint32(CHARFLAGS_PLAYERTARGET);
	};
	if (iNew != 0)
	{
		const CWAGI_Context Context = Char_GetAGContext();
		// While the current state locks the target, a new one is ignored. Clearing with 0 does not
		// ask for the lock.
		if (pCD->GetStateConstantInt(&Context, STATECONST_TARGETLOCK, 0) != 1)
		{
			// The old mark goes before the new one is set. In the other order, choosing the same
			// target again would leave it unmarked.
			ClearPlayerTarget(pCD->m_iCurTarget);
			m_pWServer->Message_SendToObject(CWObject_Message(0x105D, m_iObject, 0, int16(m_iObject)), iNew);
			CWO_Character_ClientData* pNew = GetClientData(m_pWServer->Object_Get(iNew));
			if (pNew && IsPlayerObject(this))
				pNew->m_CharFlags = pNew->m_CharFlags.Get() | uint32(CHARFLAGS_PLAYERTARGET);
			pCD->m_iTarget = iNew;
			pCD->m_iCurTarget = iNew;
		}
	}
	else
	{
		ClearPlayerTarget(pCD->m_iCurTarget);
		pCD->m_iTarget = 0;
		pCD->m_iCurTarget = 0;
	}
	// The context is fetched anew because the target may just have changed.
	const CWAGI_Context Refresh = Char_GetAGContext();
	pCD->Refresh_Target(&Refresh);
	return 1;
}

mint CWObject_Character::Msg_StealInput(const CWObject_Message& _Msg)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD)
		return 0;
	// A character with a target does not give up its input: any stealer is dropped, the freeze is
	// lifted and the answer is still 1.
	if (pCD->m_iCurTarget != 0)
	{
		pCD->m_iInputStealer = -1;
		m_ClientFlags &= ~uint32(CLIENTFLAGS_INPUTFROZEN);
		m_DirtyMask |= DIRTY_CLIENTFLAGS;
		return 1;
	}
	pCD->m_iInputStealer = _Msg.m_iSender;
	// A sender of -1 stands for giving the input back, and so ends the script-only state instead
	// of starting it.
	if (_Msg.m_iSender == -1)
		AI_ClearScriptOnly();
	else
		AI_SetScriptOnly();
	return 1;
}

// Answers 0x105F (in range) and 0x1060 (out of range). When the distance cannot be measured both
// say "not in range", as 0 and as 1.
mint CWObject_Character::Msg_Range(const CWObject_Message& _Msg, bool _bOutOfRange)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	CWObject* pOther = m_pWServer ? m_pWServer->Object_Get(_Msg.m_Param0) : nullptr;
	CWO_Character_ClientData* pOtherCD = pOther ? GetClientData(pOther) : nullptr;
	if (!pCD || !pOtherCD || (_bOutOfRange && !IsCharacter(pOther)))
		return _bOutOfRange ? 1 : 0;
	const CVec3Dfp32 d = m_LinkedPos.GetRow(3) - pOther->m_LinkedPos.GetRow(3);
	// The distance between the bodies, not their centres: 170 units apart with widths of 20 each
	// leaves 130, which is more than 125 and out of range.
	const fp32 Gap = d.Length() - (fp32(pCD->m_PhysWidth.Get()) + fp32(pOtherCD->m_PhysWidth.Get()));
	const bool bInRange = M_Fabs(d.k[2]) <= 96.0f && Gap <= 125.0f;
	if (!_bOutOfRange)
		return bInRange ? 1 : 0;
	CWObject_Character* pOtherChar = dynamic_cast<CWObject_Character*>(pOther);
	const bool bDowned = pOtherChar && pOtherChar->Char_IsDowned();
	// A downed opponent has to be nearer, but only for this question. At a gap of 100 with one
	// downed, 0x1060 answers 1 while 0x105F answers 1 as well, so neither can be had by negating
	// the other.
	return (bInRange && (!bDowned || Gap <= 96.0f)) ? 0 : 1;
}

// Lets others question the AI side through numbered messages. Values that do not fit the answer
// are written into the sender's record, and a record of the wrong size is refused with 0 before
// anything is written.
mint CWObject_Character::Msg_AIQuery(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case 0x6600:
	{
		void** ppOut = DataRecord<void*>(_Msg);
		if (!ppOut)
			return 0;
		*ppOut = AI_GetAI();
		// The answer repeats whether the pointer written is null, so 0 can mean either a refused
		// record or nothing to hand out. The item and inventory queries below work the same way.
		return *ppOut ? 1 : 0;
	}
	case 0x6601:
	{
		CMat4Dfp32* pMat = DataRecord<CMat4Dfp32>(_Msg);
		if (!pMat)
			return 0;
		AI_GetActivatePosition(*pMat);
		return 1;
	}
	case 0x6602: return AI_IsAlive() ? 1 : 0;
	case 0x6603:
	{
		fp32* pOut = DataRecord<fp32>(_Msg);
		if (!pOut)
			return 0;
		*pOut = AI_GetMaxSpeed(_Msg.m_Param0);
		return 1;
	}
	case 0x6604:
	case 0x6608:
	{
		CVec3Dfp32* pOut = DataRecord<CVec3Dfp32>(_Msg);
		if (!pOut)
			return 0;
		if (_Msg.m_Msg == 0x6604)
			AI_GetAimPosition(*pOut);
		else
			AI_GetVulnerablePos(*pOut);
		return 1;
	}
	case 0x6605: return mint(AI_GetRPGAttribute(_Msg.m_Param0));
	case 0x6606:
	case 0x6607:
	{
		void** ppOut = DataRecord<void*>(_Msg);
		if (!ppOut)
			return 0;
		*ppOut = (_Msg.m_Msg == 0x6606) ? AI_GetRPGItem(_Msg.m_Param0) : AI_GetRPGInventory(_Msg.m_Param0);
		return *ppOut ? 1 : 0;
	}
	case 0x6609: return AI_HasBow() ? 1 : 0;
	case 0x660A: return AI_IsBowLoaded() ? 1 : 0;
	case 0x660B: return AI_IsUsingWeapon() ? 1 : 0;
	case 0x660D: AI_SetControlHint(uint8(_Msg.m_Param0 & 0xFF)); return 1;
	default: return 0;
	}
}
