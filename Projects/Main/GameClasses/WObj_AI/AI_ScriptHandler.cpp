// The script handler: scripted actions, animations and the following of engine path
// objects, all expressed as requests of the owning core's devices.
#include "AI_ScriptHandler.h"

#include "AICore.h"
#include "WObj_Interface_AI.h"

#include "MRTC_CallGraph.h"
#include "Server/WServer.h"
#include "WObjCore.h"

#include <algorithm>
#include <cmath>

namespace
{
// Marks a position or direction that is not set. Test with IsNoPos before calculating with such a
// field, since squaring FLT_MAX overflows.
const CVec3Dfp32 g_NoPos(FLT_MAX, FLT_MAX, FLT_MAX);
const CVec3Dfp32 g_Zero(0.0f, 0.0f, 0.0f);

// Exact comparison works because the marker is assigned as it is and not computed.
bool IsNoPos(const CVec3Dfp32& _v)
{
	return _v.x == FLT_MAX && _v.y == FLT_MAX && _v.z == FLT_MAX;
}

// The message that stops the character's scripted animation (torso or full body).
constexpr int OBJMSG_CHAR_PLAYANIMATION = CAI_Device_Animation::OBJMSG_PLAYANIMATION;
// A follow point that moved less than this on every axis did not advance.
constexpr fp32 PATH_STOPPED_EPSILON = 0.1f;
// Within this horizontal distance (squared) the character stands at the path.
constexpr fp32 PATH_AT_SQRDIST = 256.0f;
// Within this distance (squared) a move-to is done.
constexpr fp32 MOVETO_DONE_SQRDIST = 64.0f;
// The path object writes its current time to the data (an fp32).
constexpr int OBJMSG_PATH_GETTIME = 0x210;
} // namespace

// The idle values differ by field: -1 for the animation and the held object, 0 for the path
// object. IsActive compares with exactly these and Clear restores them, so the three have to
// change together.
CAI_ScriptHandler::CAI_ScriptHandler(CAI_Core* _pAI)
	: m_pAI(_pAI), m_iAnim(-1), m_bAnimTorso(0), m_bAnimStarted(0), m_iAnimHold(0), m_iPathObject(0),
	  m_iPathFlags(0), m_bApproaching(0), m_FollowPos(g_NoPos), m_FollowDir(g_NoPos), m_bPathJumped(0),
	  m_bFlyMode(0), m_bFlyMode2(0), m_RelativeLook(g_NoPos), m_iFollowTick(0), m_bPathStopped(0),
	  m_aActions{0, 0, 0, 0, 0, 0}, m_MovePos(g_NoPos), m_LookVector(g_NoPos), m_iWeaponParam(-1),
	  m_iItemParam(-1), m_iTarget(0), m_iAggressiveTarget(0), m_iHoldObject(-1), m_iHoldParam(0)
{
}

// StopAnimation, SendPathRun, StepAlong and the fly mode helpers use the core and its server
// without testing them. They may be called only after this has answered true.
bool CAI_ScriptHandler::IsValidCore()
{
	return m_pAI && m_pAI->IsValid(false) && m_pAI->m_pServer;
}

bool CAI_ScriptHandler::HasActions() const
{
	return std::any_of(std::begin(m_aActions), std::end(m_aActions), [](int32 _a) { return _a != ACTION_NONE; });
}

// The always-aggressive use flag does not count as scripting here, although OnTakeAction acts on
// it.
bool CAI_ScriptHandler::IsActive()
{
	if (!m_pAI || !m_pAI->IsValid(false))
		return false;
	return m_iAnim != -1 || m_iPathObject != 0 || m_iHoldObject != -1 || HasActions();
}

// ---------------------------------------------------------------------------------
// Actions
// ---------------------------------------------------------------------------------
void CAI_ScriptHandler::SetAction(int _Action, int _Value, const CVec3Dfp32& _Vector)
{
	// Only records the request; OnPerformActions later turns it into device use. Each slot holds
	// one action, so a new move replaces the old one, while a move and a look can stand side by
	// side.
	MSCOPE(CAI_ScriptHandler::SetAction, AI);
	switch (_Action)
	{
	case ACTION_VECTORMOVE:
		m_aActions[SLOT_MOVE] = _Action;
		m_MovePos = _Vector;
		break;
	case ACTION_VECTORLOOK:
		m_aActions[SLOT_LOOK] = _Action;
		m_LookVector = _Vector;
		break;
	case ACTION_CROUCH:
		// Crouching is a toggle: a second request empties the slot. Performing it does not empty
		// the slot, so the stance is requested again on each run until then.
		m_aActions[SLOT_STANCE] = (m_aActions[SLOT_STANCE] == ACTION_NONE) ? ACTION_CROUCH : ACTION_NONE;
		break;
	case ACTION_JUMP:
		m_aActions[SLOT_JUMP] = _Action;
		break;
	case ACTION_SWITCHWEAPON:
	case ACTION_USEWEAPON:
		m_aActions[SLOT_WEAPON] = _Action;
		m_iWeaponParam = _Value;
		break;
	case ACTION_SWITCHITEM:
	case ACTION_USEITEM:
		m_aActions[SLOT_ITEM] = _Action;
		m_iItemParam = _Value;
		break;
	case ACTION_MOVETO:
		m_aActions[SLOT_MOVE] = _Action;
		// The stored goal is the pathfinder's answer for the point, not the point itself. Without
		// a core it becomes g_NoPos, which OnPerformActions treats as nothing left to walk to.
		m_MovePos = m_pAI ? m_pAI->m_Pathfinder.GetPathPosition(_Vector, 10, 1) : g_NoPos;
		break;
	case ACTION_LOOKAT:
	case ACTION_SNAPLOOKAT:
	case ACTION_AIMAT:
		// Target 0 empties the look slot, whichever look action stood there.
		m_aActions[SLOT_LOOK] = (_Value == 0) ? int32(ACTION_NONE) : int32(_Action);
		m_iTarget = _Value;
		break;
	case ACTION_ATTACK:
		// An attack takes the look and weapon slots together, and target 0 empties both.
		m_aActions[SLOT_LOOK] = (_Value == 0) ? int32(ACTION_NONE) : int32(_Action);
		m_aActions[SLOT_WEAPON] = m_aActions[SLOT_LOOK];
		m_iTarget = _Value;
		break;
	case ACTION_AGGRESSIVE:
		// Unlike an attack, target 0 is a full request here: OnAggressive then finds no scripted
		// enemy and searches the known agents itself. The foe it picked before is forgotten.
		m_aActions[SLOT_LOOK] = _Action;
		m_aActions[SLOT_WEAPON] = _Action;
		m_iTarget = _Value;
		m_iAggressiveTarget = 0;
		break;
	default:
		break;
	}
}

void CAI_ScriptHandler::SetHold(int _iObject, int _Param)
{
	// Parameter 0 releases the hold, whatever object is passed. Both taking and releasing it
	// cancel a scripted look and move.
	m_iHoldObject = (_Param == 0) ? -1 : _iObject;
	m_iHoldParam = _Param;
	m_aActions[SLOT_LOOK] = ACTION_NONE;
	m_aActions[SLOT_MOVE] = ACTION_NONE;
}

// Asks only whether the AI knows the object, not how it stands to it, so a scripted aim or attack
// can also go at an agent that is no enemy.
CAI_AgentInfo* CAI_ScriptHandler::GetKnownTarget(int _iObject)
{
	return (m_pAI && _iObject > 0) ? m_pAI->m_KB.GetAgentInfo(_iObject) : nullptr;
}

// Gives two separate answers. The pointer says that the agent is valid, known and at least an
// enemy; the flag says that the current weapon's estimate against it has a maximum above 0.
// Without a weapon the pointer can be set while the flag stays false.
CAI_AgentInfo* CAI_ScriptHandler::GetEnemy(int _iObject, bool* _pbHittable)
{
	*_pbHittable = false;
	if (!m_pAI || _iObject <= 0 || !m_pAI->IsValidAgent(_iObject))
		return nullptr;
	CAI_AgentInfo* pInfo = m_pAI->m_KB.GetAgentInfo(_iObject);
	if (!pInfo || pInfo->GetCurRelation() < CAI_AgentInfo::RELATION_ENEMY)
		return nullptr;
	if (CAI_Weapon* pWeapon = m_pAI->m_Weapons.GetWeapon())
	{
		CAI_ActionEstimate Est;
		pWeapon->GetEstimate(Est, pInfo, 0, CAI_FightSituation::Neutral());
		*_pbHittable = Est.GetMax() > 0;
	}
	return pInfo;
}

void CAI_ScriptHandler::OnPerformActions()
{
	MSCOPE(CAI_ScriptHandler::OnPerformActions, AI);
	if (!IsValidCore())
		return;
	CAI_Core& AI = *m_pAI;
	// Indexed by slot number, so the order must follow the slot constants: look, move, jump,
	// weapon, item, stance.
	CAI_Device* const lpDevices[NUMSLOTS] = {&AI.m_DeviceLook, &AI.m_DeviceMove, &AI.m_DeviceJump,
		&AI.m_DeviceWeapon, &AI.m_DeviceItem, &AI.m_DeviceStance};

	for (int iSlot = 0; iSlot < NUMSLOTS; iSlot++)
	{
		const int Action = m_aActions[iSlot];
		// An action whose device is not available stays in its slot and is tried again on a later
		// run.
		if (Action == ACTION_NONE || !lpDevices[iSlot]->IsAvailable())
			continue;
		switch (Action)
		{
		case ACTION_VECTORMOVE:
			// Held without a request: while it stands the AI's own decisions wait.
			break;

		case ACTION_VECTORLOOK:
			if (!IsNoPos(m_LookVector))
				AI.m_DeviceLook.Use(m_LookVector.x, m_LookVector.y, m_LookVector.z);
			else
				AI.m_DeviceLook.Use(0.0f, 0.0f, 0.0f);
			m_aActions[iSlot] = ACTION_NONE;
			break;

		case ACTION_CROUCH:
			AI.m_DeviceStance.Use(CAI_Device_Stance::STANCE_CROUCH, false);
			break;

		case ACTION_JUMP:
			AI.m_DeviceJump.Use();
			m_aActions[iSlot] = ACTION_NONE;
			break;

		case ACTION_SWITCHWEAPON:
			// While this attribute is not 0 the hands are busy. Leaving the switch early keeps the
			// slot filled, so the weapon change waits instead of being dropped.
			if (AI.GetOwnAttribute2() != 0)
				break;
			// -2 to -5 pick a kind of weapon and -1 goes to the previous one. Any other number is
			// handled like 0 and goes to the next.
			switch (m_iWeaponParam)
			{
			case -2: AI.m_Weapons.SelectWeapon(CAI_WeaponHandler::KIND_RANGED); break;
			case -3: AI.m_Weapons.SelectWeapon(CAI_WeaponHandler::KIND_MELEE); break;
			case -4: AI.m_Weapons.SelectWeapon(CAI_WeaponHandler::KIND_NONWEAPON); break;
			case -5: AI.m_Weapons.SelectWeapon(CAI_WeaponHandler::KIND_TORCH); break;
			case -1: AI.m_DeviceWeapon.Use(3, -1); break;
			default: AI.m_DeviceWeapon.Use(2, -1); break;
			}
			m_aActions[iSlot] = ACTION_NONE;
			break;

		case ACTION_SWITCHITEM:
			if (AI.GetOwnAttribute2() != 0)
				break;
			// Here, unlike with weapons, a number other than -1 and 0 is passed on as an item
			// type.
			if (m_iItemParam == -1)
				AI.m_DeviceItem.Use(3, -1);
			else if (m_iItemParam == 0)
				AI.m_DeviceItem.Use(2, -1);
			else
				AI.m_Items.SelectItemType(m_iItemParam);
			m_aActions[iSlot] = ACTION_NONE;
			break;

		case ACTION_USEWEAPON:
			AI.m_DeviceWeapon.Hold(m_iWeaponParam);
			m_aActions[iSlot] = ACTION_NONE;
			break;

		case ACTION_USEITEM:
			AI.m_DeviceItem.Hold(m_iItemParam);
			m_aActions[iSlot] = ACTION_NONE;
			break;

		case ACTION_MOVETO:
			// The limit is a squared distance, so 64 means 8 units. Until the character is that
			// near, the move is requested anew on each run; then a zero move is sent and the slot
			// is emptied.
			if (!IsNoPos(m_MovePos) && AI.SqrDistanceToPos(m_MovePos) >= MOVETO_DONE_SQRDIST)
			{
				// The movement may escape when it gets stuck.
				AI.m_bScriptControl = 0;
				AI.OnMove(m_MovePos, -1.0f, true);
			}
			else
			{
				AI.m_DeviceMove.Use(0.0f, 0.0f, 0.0f, 0);
				m_aActions[iSlot] = ACTION_NONE;
			}
			break;

		case ACTION_LOOKAT:
		case ACTION_SNAPLOOKAT:
		case ACTION_AIMAT:
		{
			// The action stays as long as the object exists, so the look follows a moving target.
			// Aiming also needs an entry in the AI's knowledge; without one this run does nothing
			// and the next tries again.
			CWObject* pTarget = (m_iTarget > 0) ? AI.m_pServer->Object_Get(m_iTarget) : nullptr;
			if (!pTarget)
			{
				AI.m_DeviceLook.Use(0.0f, 0.0f, 0.0f);
				m_aActions[iSlot] = ACTION_NONE;
			}
			else if (Action == ACTION_LOOKAT)
				AI.AimAtPosition(AI.GetFocusPoint(pTarget), 10, false);
			else if (Action == ACTION_SNAPLOOKAT)
			{
				const CVec3Dfp32 Focus = AI.GetFocusPoint(pTarget);
				AI.OnStub27(&Focus);
			}
			else if (CAI_AgentInfo* pInfo = GetKnownTarget(m_iTarget))
				AI.OnAimWeapon(pInfo);
			break;
		}

		case ACTION_ATTACK:
			// Served in the look slot; the weapon slot only marks the weapon as taken.
			if (iSlot != SLOT_LOOK)
				break;
			// With busy hands the character only aims and the attack stays pending. Once they are
			// free, the weapon is used one time and both slots are emptied.
			if (CAI_AgentInfo* pInfo = GetKnownTarget(m_iTarget))
			{
				if (AI.GetOwnAttribute2() != 0)
					AI.OnAimWeapon(pInfo);
				else
				{
					AI.OnUseWeapon(pInfo);
					m_aActions[SLOT_LOOK] = ACTION_NONE;
					m_aActions[SLOT_WEAPON] = ACTION_NONE;
				}
			}
			else
			{
				m_aActions[SLOT_LOOK] = ACTION_NONE;
				if (AI.GetOwnAttribute2() == 0)
				{
					AI.m_DeviceWeapon.Use(1, -1);
					m_aActions[SLOT_WEAPON] = ACTION_NONE;
				}
			}
			break;

		// No branch empties these slots, so the character stays aggressive until another request
		// or Clear replaces it.
		case ACTION_AGGRESSIVE:
			if (iSlot == SLOT_LOOK)
				OnAggressive();
			break;

		default:
			break;
		}
	}
}

// Picks whom to attack in falling order: the scripted target, the foe picked on an earlier run,
// then the first suitable agent among those known. It also runs for the always-aggressive flag,
// when all slots may be empty.
void CAI_ScriptHandler::OnAggressive()
{
	MSCOPE(CAI_ScriptHandler::OnAggressive, AI);
	if (!IsValidCore())
		return;
	CAI_Core& AI = *m_pAI;
	bool bTargetHit = false, bAggressiveHit = false;
	CAI_AgentInfo* pTarget = GetEnemy(m_iTarget, &bTargetHit);
	CAI_AgentInfo* pAggressive = GetEnemy(m_iAggressiveTarget, &bAggressiveHit);

	// The order is reversed here: the foe picked earlier comes before the scripted target. For
	// aiming, the scripted target has only to be known, not to be an enemy.
	if (AI.GetOwnAttribute2() != 0)
	{
		// Busy hands: only aim.
		if (CAI_AgentInfo* pAim = pAggressive ? pAggressive : GetKnownTarget(m_iTarget))
			AI.OnAimWeapon(pAim);
		return;
	}
	if (pTarget && bTargetHit)
	{
		AI.OnUseWeapon(pTarget);
		m_iAggressiveTarget = 0;
		return;
	}
	// Staying with the earlier foe while it can be hit keeps the character from changing targets
	// on each run.
	if (pAggressive && bAggressiveHit)
	{
		AI.OnUseWeapon(pAggressive);
		return;
	}
	m_iAggressiveTarget = 0;
	// Takes the first agent in index order that passes, not the nearest or best. The scripted
	// target is left out because it has just failed the same test. When nobody passes, no weapon
	// is used and the picked foe stays 0.
	for (int i = 0; i < AI.m_KB.GetNumAgents(); i++)
	{
		CAI_AgentInfo* pInfo = AI.m_KB.GetAgentInfoByIndex(i);
		if (!pInfo || pInfo->m_iObject == m_iTarget || pInfo->m_iObject == m_iAggressiveTarget)
			continue;
		if (pInfo->GetCurAwareness() < CAI_AgentInfo::AWARENESS_SPOT)
			continue;
		bool bHit = false;
		if (GetEnemy(pInfo->m_iObject, &bHit) && bHit)
		{
			AI.OnUseWeapon(pInfo);
			m_iAggressiveTarget = pInfo->m_iObject;
			return;
		}
	}
}

// ---------------------------------------------------------------------------------
// Animations
// ---------------------------------------------------------------------------------
void CAI_ScriptHandler::StopAnimation()
{
	// The message names torso or full body by m_bAnimTorso, so the flag must still describe the
	// running animation. SetAnimation and Clear therefore call this before they change it.
	m_pAI->m_pServer->Message_SendToObject(
		CWObject_Message(OBJMSG_CHAR_PLAYANIMATION, 0, m_bAnimTorso ? 1 : 0, -1), m_pAI->m_pCharacter->m_iObject);
	m_pAI->m_DeviceAnimation.Free();
}

// Counts calls, not time, and stands still while the device is not available. After SetAnimation
// the first call sets m_bAnimStarted, the second takes the hold from 0 to -1, and the third ends
// the animation and frees the device.
void CAI_ScriptHandler::UpdateAnimation()
{
	if (!IsValidCore() || !m_pAI->m_DeviceAnimation.IsAvailable())
		return;
	// Nothing else animates the character while the scripted animation holds it.
	m_pAI->m_DeviceAnimation.Use(false);
	if (!m_bAnimStarted)
	{
		m_bAnimStarted = 1;
		return;
	}
	if (m_iAnimHold >= 0)
	{
		m_iAnimHold--;
		return;
	}
	m_iAnim = -1;
	m_bAnimTorso = 0;
	m_bAnimStarted = 0;
	m_pAI->m_DeviceAnimation.Free();
}

void CAI_ScriptHandler::SetAnimation(int _iAnim, bool _bTorso)
{
	MSCOPE(CAI_ScriptHandler::SetAnimation, AI);
	if (!IsValidCore())
		return;
	// Only the stop is sent from here; for the new animation the handler just reserves the device.
	if (m_iAnim != -1)
		StopAnimation();
	m_iAnim = _iAnim;
	m_bAnimTorso = _bTorso ? 1 : 0;
	m_bAnimStarted = 0;
	// Every animation holds the device for the same ticks after it was seen running.
	m_iAnimHold = 0;
	// The device is kept for the rest of this tick, also when the animation was only
	// stopped, so nothing else starts animating the character in the same tick.
	UpdateAnimation();
	// A mere stop, index -1, leaves the current behaviour running.
	if (_iAnim != -1 && m_pAI->m_spBehaviour)
		m_pAI->m_spBehaviour->Reset();
}

// ---------------------------------------------------------------------------------
// The tick and the end of scripting
// ---------------------------------------------------------------------------------
void CAI_ScriptHandler::OnTakeAction()
{
	MSCOPE(CAI_ScriptHandler::OnTakeAction, AI);
	if (!IsValidCore())
		return;
	if (m_iAnim != -1)
		UpdateAnimation();
	if (HasActions())
		OnPerformActions();
	// OnAggressive does not check any device itself, so the weapon device is checked here. When it
	// comes from OnPerformActions, the look slot's device has been checked instead.
	if ((m_pAI->m_UseFlags & CAI_Core::USEFLAGS_ALWAYSAGGRESSIVE) && m_pAI->m_DeviceWeapon.IsAvailable())
		OnAggressive();
	if (m_iPathObject != 0)
		OnFollowPath();
}

// Does nothing at all without a valid core, so the fields then keep their values. The move and
// look vectors are not reset; here they are read only with their slot filled, and SetAction writes
// them when it fills it.
void CAI_ScriptHandler::Clear()
{
	MSCOPE(CAI_ScriptHandler::Clear, AI);
	if (!IsValidCore())
		return;
	if (m_iAnim != -1)
	{
		StopAnimation();
		m_iAnim = -1;
	}
	m_FollowPos = g_NoPos;
	m_RelativeLook = g_NoPos;
	m_bAnimTorso = 0;
	m_bAnimStarted = 0;
	m_iPathObject = 0;
	m_iPathFlags = 0;
	m_bApproaching = 0;
	m_bPathJumped = 0;
	m_iFollowTick = 0;
	m_bPathStopped = 0;
	LeaveFlyModes();
	std::fill(std::begin(m_aActions), std::end(m_aActions), int32(ACTION_NONE));
	m_iHoldObject = -1;
	m_iHoldParam = 0;
	// The heading in which the script leaves the character becomes its default heading.
	m_pAI->m_fDefaultHeading = m_pAI->GetOwnHeading();
}

// ---------------------------------------------------------------------------------
// Debug text
// ---------------------------------------------------------------------------------
namespace
{
CStr VectorText(const CVec3Dfp32& _v)
{
	return CStr("(%.3f,%.3f,%.3f) ", _v.x, _v.y, _v.z);
}

CStr ParamText(int _Param)
{
	if (_Param == -1)
		return CStr("previous ");
	if (_Param == 0)
		return CStr("next ");
	return CStr("%d ", _Param);
}
} // namespace

CStr CAI_ScriptHandler::GetDebugText()
{
	// IsActive vouches for the core but not for its server, which is why the attack case tests the
	// server before it looks up the target.
	if (!IsActive())
		return CStr();
	CStr Text("Scripting: ");
	if (m_iAnim != -1)
	{
		if (m_bAnimTorso)
			Text = Text + "Torso ";
		Text = Text + CStr("Animation index %d", int(m_iAnim));
	}
	if (m_iPathObject != 0)
	{
		if (m_iPathFlags & PATH_FORCE)
			Text = Text + "Force ";
		if (m_iPathFlags & PATH_FLY)
			Text = Text + "Fly ";
		if (m_iPathFlags & PATH_RELATIVE)
			Text = Text + "Relative ";
		Text = Text + "Following path " + m_pAI->GetDebugName(m_iPathObject) + " ";
	}
	// Attack and aggressive fill two slots each, so their text appears twice.
	for (int iSlot = 0; iSlot < NUMSLOTS; iSlot++)
	{
		switch (m_aActions[iSlot])
		{
		case ACTION_VECTORMOVE: Text = Text + "Vector move " + VectorText(m_MovePos); break;
		case ACTION_MOVETO: Text = Text + "Move to " + VectorText(m_MovePos); break;
		case ACTION_VECTORLOOK: Text = Text + "Vector look " + VectorText(m_LookVector); break;
		case ACTION_CROUCH: Text = Text + "Crouch "; break;
		case ACTION_JUMP: Text = Text + "Jump "; break;
		case ACTION_SWITCHWEAPON: Text = Text + "Switch weapon " + ParamText(m_iWeaponParam); break;
		case ACTION_SWITCHITEM: Text = Text + "Switch item " + ParamText(m_iItemParam); break;
		case ACTION_USEWEAPON: Text = Text + "Use weapon "; break;
		case ACTION_USEITEM: Text = Text + "Use item "; break;
		case ACTION_LOOKAT: Text = Text + "Look at" + m_pAI->GetDebugName(m_iTarget) + " "; break;
		case ACTION_SNAPLOOKAT: Text = Text + "Snap look at" + m_pAI->GetDebugName(m_iTarget) + " "; break;
		case ACTION_AIMAT: Text = Text + "Aim at" + m_pAI->GetDebugName(m_iTarget) + " "; break;
		case ACTION_ATTACK:
		{
			Text = Text + "Attack ";
			CWObject* pTarget = (m_pAI->m_pServer && m_iTarget > 0) ? m_pAI->m_pServer->Object_Get(m_iTarget) : nullptr;
			if (pTarget)
				Text = Text + m_pAI->GetDebugName_2(pTarget);
			break;
		}
		case ACTION_AGGRESSIVE: Text = Text + "Aggressive "; break;
		default: break;
		}
	}
	return Text;
}

// ---------------------------------------------------------------------------------
// Path objects
// ---------------------------------------------------------------------------------
void CAI_ScriptHandler::SendPathRun(int _Param)
{
	// Callers pass 1 to let the path run and 0 to make it wait. The message goes to m_iPathObject,
	// so SetPath stores the new object before it calls this.
	m_pAI->m_pServer->Message_SendToObject(
		CWObject_Message(OBJMSG_PATH_RUN, _Param, 0, int16(m_pAI->m_pCharacter->m_iObject)), m_iPathObject);
}

// In both mode messages 0 enters and 1 leaves. The second mode is entered only if the character
// answers 3 to the query, and the two flags record what LeaveFlyModes has to undo.
void CAI_ScriptHandler::EnterFlyModes()
{
	CWorld_Server* pServer = m_pAI->m_pServer;
	const int iChar = m_pAI->m_pCharacter->m_iObject;
	pServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_FLYMODE, 0), iChar);
	m_bFlyMode = 1;
	if (pServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_CANFLYMODE2), iChar) == 3)
	{
		pServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_FLYMODE2, 0), iChar);
		m_bFlyMode2 = 1;
	}
}

void CAI_ScriptHandler::LeaveFlyModes()
{
	CWorld_Server* pServer = m_pAI->m_pServer;
	const int iChar = m_pAI->m_pCharacter->m_iObject;
	// While m_CharacterFlag is set the first mode stays on, and m_bFlyMode stays set with it, so a
	// later call can still leave it.
	if (m_bFlyMode && !m_pAI->m_CharacterFlag)
	{
		pServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_FLYMODE, 1), iChar);
		m_bFlyMode = 0;
	}
	if (m_bFlyMode2)
	{
		pServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_FLYMODE2, 1), iChar);
		m_bFlyMode2 = 0;
	}
}

void CAI_ScriptHandler::SetPath(int _iObject, int _Flags)
{
	MSCOPE(CAI_ScriptHandler::SetPath, AI);
	// Repeating the current path with the same flags changes nothing, so following does not start
	// over.
	if (!IsValidCore() || (_iObject == m_iPathObject && _Flags == m_iPathFlags))
		return;
	CAI_Core& AI = *m_pAI;
	m_iPathObject = _iObject;
	if (AI.m_spBehaviour)
		AI.m_spBehaviour->Reset();
	m_RelativeLook = g_NoPos;
	m_iPathFlags = _Flags;
	m_bPathJumped = 0;
	LeaveFlyModes();
	m_bApproaching = 0;
	CWObject* pPath = (_iObject > 0) ? AI.m_pServer->Object_Get(_iObject) : nullptr;
	// Forced, relative and teleporting paths skip this: they get no run message here and
	// m_bApproaching stays 0. For the others, being there means less than 16 units away
	// horizontally, as 256 is squared.
	if (pPath && !(_Flags & (PATH_FORCE | PATH_RELATIVE | PATH_TELEPORT)))
	{
		// Walked along: the path waits until the character has reached it.
		const bool bThere = CAI_Core::SqrDistance2D(AI.m_pCharacter->m_LinkedPos.GetRow(3),
								pPath->m_LinkedPos.GetRow(3)) < PATH_AT_SQRDIST;
		m_bApproaching = bThere ? 0 : 1;
		SendPathRun(bThere ? 1 : 0);
	}
	// An unset follow point tells OnGroundFollowPath to read the path afresh. The move slot is
	// emptied below so that an older move-to does not compete with the path.
	m_FollowPos = g_NoPos;
	m_FollowDir = g_NoPos;
	m_MovePos = g_NoPos;
	m_iFollowTick = AI.m_pServer->GetGameTick();
	m_bPathStopped = 0;
	m_aActions[SLOT_MOVE] = ACTION_NONE;
}

CVec3Dfp32 CAI_ScriptHandler::GetPathMovement()
{
	// The step between the object's last and present position. Callers use it directly as a
	// velocity or as the length of a move, and a missing object counts as standing still.
	CWObject* pPath = m_pAI->m_pServer->Object_Get(m_iPathObject);
	if (!pPath)
		return g_Zero;
	return pPath->m_LinkedPos.GetRow(3) - pPath->m_LastPos.GetRow(3);
}

void CAI_ScriptHandler::SetRelativeLook()
{
	// The aim position is taken as a point in the path object's space and carried over by its
	// matrix, so the look turns with the path. Without an aim position the look is left alone.
	CVec3Dfp32 Aim = m_pAI->GetAimPosition();
	if (IsNoPos(Aim))
		return;
	const CMat4Dfp32 Mat = m_pAI->GetObjectMatrix(m_iPathObject, -1.0f);
	CVec3Dfp32 Look;
	Aim.MultiplyMatrix(Mat, Look);
	m_pAI->OnStub27(&Look);
}

// On failure the outputs keep their values, so callers fill them beforehand with the current
// follow point or g_NoPos. Row 3 of the matrix is the position and row 0 the direction.
bool CAI_ScriptHandler::StepAlong(fp32 _Distance, CVec3Dfp32& _Pos, CVec3Dfp32& _Dir)
{
	CMat4Dfp32 Mat;
	Mat.Unit();
	if (!m_pAI->SendPathQuery(m_iPathObject, _Distance, true, false, Mat))
		return false;
	_Pos = Mat.GetRow(3);
	_Dir = Mat.GetRow(0);
	return true;
}

void CAI_ScriptHandler::ReadPathNow(CVec3Dfp32& _Pos, CVec3Dfp32& _Dir)
{
	const CMat4Dfp32 Mat = m_pAI->GetObjectMatrix(m_iPathObject, -1.0f);
	_Pos = Mat.GetRow(3);
	_Dir = Mat.GetRow(0);
}

void CAI_ScriptHandler::OnFollowPath()
{
	MSCOPE(CAI_ScriptHandler::OnFollowPath, AI);
	if (!IsValidCore() || m_iPathObject == 0)
		return;
	if (!m_pAI->m_DeviceMove.IsAvailable())
		return;
	if (!m_pAI->m_pServer->Object_Get(m_iPathObject))
	{
		// The path object is gone: scripted following ends.
		m_pAI->OnIdle();
		m_iPathObject = 0;
		LeaveFlyModes();
		return;
	}
	// Teleporting is tested first, so it wins when the fly flag is set as well.
	if (m_iPathFlags & PATH_TELEPORT)
		OnTeleportFollowMe();
	else if (m_iPathFlags & PATH_FLY)
		OnFlyFollowPath();
	else
		OnGroundFollowPath();
}

// Has three modes. Relative with force copies the path's movement, and force alone heads for the
// path object itself. Plain following switches between two states by m_bApproaching: walking up to
// the path, or chasing a point that is moved on along it.
void CAI_ScriptHandler::OnGroundFollowPath()
{
	MSCOPE(CAI_ScriptHandler::OnGroundFollowPath, AI);
	CAI_Core& AI = *m_pAI;
	CWObject* pPath = AI.m_pServer->Object_Get(m_iPathObject);
	if (!pPath)
		return;
	const CVec3Dfp32 CharPos = AI.m_pCharacter->m_LinkedPos.GetRow(3);
	const CVec3Dfp32 PathPos = pPath->m_LinkedPos.GetRow(3);

	if (m_iPathFlags & PATH_RELATIVE)
	{
		// Relative alone keeps the character where it is.
		if (!(m_iPathFlags & PATH_FORCE))
			return;
		SetRelativeLook();
		// Adding the path's step to the character's own position keeps the offset between them.
		// The speed is capped: a step of 12 with an idle speed of 8 moves at 8, and a step of 3 at
		// 3.
		const CVec3Dfp32 Move = GetPathMovement();
		AI.MoveTo(CharPos + Move, std::min(AI.m_fIdleSpeed, Move.Length()));
		return;
	}
	if (m_iPathFlags & PATH_FORCE)
	{
		SetRelativeLook();
		// The speed follows the larger of the path's step and the distance still missing, so a
		// character left behind catches up, but not faster than its idle speed. A step of 4 at a
		// distance of 10 asks for 10.
		const fp32 SqrMove = GetPathMovement().LengthSqr();
		const fp32 SqrDist = CAI_Core::SqrDistance2D(CharPos, PathPos);
		AI.MoveTo(PathPos, std::min(AI.m_fIdleSpeed, std::sqrt(std::max(SqrMove, SqrDist))));
		return;
	}

	// Plain following: the character steers at a point on the path, which the path
	// object is asked to move on to as the character comes near it.
	const int Now = AI.m_pServer->GetGameTick();
	// The character starts at the path, but no point has been read yet. If it stands within half
	// the radius, the arrival branch below ends the approach again in this same call.
	if (!m_bApproaching && IsNoPos(m_FollowPos))
	{
		ReadPathNow(m_FollowPos, m_FollowDir);
		m_bApproaching = 1;
	}
	if (!IsNoPos(m_FollowPos))
	{
		AI.Debug_RenderWire(CharPos, m_FollowPos, 0xff00ff00, 0.05f);
		AI.Debug_RenderWire(m_FollowPos, m_FollowPos + CVec3Dfp32(0.0f, 0.0f, 100.0f), 0xff00ff00, 0.05f);
	}

	// A squared distance. FLT_MAX for an unset point makes the arrival test below fail.
	const fp32 d = IsNoPos(m_FollowPos) ? FLT_MAX : CAI_Core::SqrDistance2D(CharPos, m_FollowPos);
	const fp32 WalkSpeed = AI.GetMaxSpeedWalk();
	const bool bWalk = WalkSpeed > 0.0f && AI.m_fIdleSpeed <= WalkSpeed;
	const fp32 r = bWalk ? AI.GetPathRadiusSlow() : AI.GetPathRadiusFast();
	const fp32 v = bWalk ? WalkSpeed : AI.GetMaxSpeedForward();

	// Two limits keep the state from flickering. With r = 40 the path counts as lost beyond 40
	// units and as reached again within 20; in between the state stays as it is.
	if (!m_bApproaching && d > r * r)
	{
		// Lost the path: back to it by the nearest standing position.
		m_bApproaching = 1;
		m_FollowPos = AI.m_Pathfinder.GetPathPositionOr(m_FollowPos, 10, 2);
	}
	else if (m_bApproaching && d < (r * 0.5f) * (r * 0.5f))
	{
		m_bApproaching = 0;
		ReadPathNow(m_FollowPos, m_FollowDir);
		// Ten ticks ahead delays the push for slow progress below, which needs more than 20 ticks
		// beyond this value: 31 ticks from now at the earliest.
		m_iFollowTick = Now + 10;
		m_bPathStopped = 0;
	}

	if (!m_bApproaching)
	{
		// The point is kept ahead of the character: with v = 6 it moves on by 12 as soon as less
		// than 12 units remain. After a stop the path is still asked on each call, so following
		// resumes if the point moves again.
		if (m_bPathStopped || d < (2.0f * v) * (2.0f * v))
		{
			CVec3Dfp32 Pos = m_FollowPos, Dir = m_FollowDir;
			if (StepAlong(2.0f * v, Pos, Dir))
			{
				const CVec3Dfp32 Delta = Pos - m_FollowPos;
				m_bPathStopped = (std::fabs(Delta.x) <= PATH_STOPPED_EPSILON &&
									 std::fabs(Delta.y) <= PATH_STOPPED_EPSILON &&
									 std::fabs(Delta.z) <= PATH_STOPPED_EPSILON)
					? 1
					: 0;
				m_FollowPos = Pos;
				m_FollowDir = Dir;
			}
			m_iFollowTick = Now;
		}
		else if (Now - m_iFollowTick > 20)
		{
			// More than 20 ticks without coming near: the point is pushed on by half the radius,
			// so that a spot which is hard to reach does not hold the character up.
			CVec3Dfp32 Pos = m_FollowPos, Dir = m_FollowDir;
			if (StepAlong(r * 0.5f, Pos, Dir))
			{
				m_FollowPos = Pos;
				m_FollowDir = Dir;
			}
			m_iFollowTick = Now;
		}
		if (m_bPathStopped)
		{
			// The path has come to its end: stand and face along its last direction.
			AI.OnIdle();
			// A target 1000 units ahead makes the facing depend on the path's direction and hardly
			// on where exactly the character stands.
			if (!IsNoPos(m_FollowDir))
				AI.TurnTowards(m_FollowPos + m_FollowDir * 1000.0f, 0.1f);
		}
		else
			AI.MoveTo(m_FollowPos, v);
		return;
	}

	// Approaching: steer at where the path is now.
	if (IsNoPos(m_FollowPos))
	{
		// Reached when SetPath found the character away from the path. A distance of 0 asks for
		// the path's present place; once a point is found it is kept until arrival.
		CVec3Dfp32 Pos = g_NoPos, Dir = g_NoPos;
		if (StepAlong(0.0f, Pos, Dir))
			m_FollowPos = AI.m_Pathfinder.GetPathPosition(Pos, 10, 3);
	}
	if (IsNoPos(m_FollowPos))
	{
		AI.OnIdle();
		return;
	}
	// Sent on each approaching call, so the path keeps waiting for the character.
	SendPathRun(0);
	AI.m_bScriptControl = 0;
	AI.OnMove(m_FollowPos, AI.m_fIdleSpeed, true);
}

// With the velocity flag the character is steered in the air from the start and drawn onto the
// path. Without it, it walks up first, then jumps once and copies the path's movement.
void CAI_ScriptHandler::OnFlyFollowPath()
{
	MSCOPE(CAI_ScriptHandler::OnFlyFollowPath, AI);
	CAI_Core& AI = *m_pAI;
	CWorld_Server* pServer = AI.m_pServer;
	CWObject* pPath = pServer->Object_Get(m_iPathObject);
	if (!pPath)
		return;
	const int iChar = AI.m_pCharacter->m_iObject;
	const CVec3Dfp32 CharPos = AI.m_pCharacter->m_LinkedPos.GetRow(3);

	if (m_iPathFlags & PATH_FLYVELOCITY)
	{
		EnterFlyModes();
		m_bPathJumped = 1;
		CVec3Dfp32 Velocity = g_Zero;
		const CVec3Dfp32 PathPos = pPath->m_LinkedPos.GetRow(3);
		if (m_bApproaching)
		{
			// The reach is at least 16 units and grows with the idle speed, so one step cannot
			// carry the character past it: speed 24 gives 24, speed 6 gives 16. Height counts
			// here, unlike on the ground.
			const fp32 Reach = std::max(16.0f, AI.m_fIdleSpeed);
			if ((PathPos - CharPos).LengthSqr() < Reach * Reach)
			{
				m_bApproaching = 0;
				SendPathRun(1);
			}
			else
			{
				SendPathRun(0);
				SetRelativeLook();
				CVec3Dfp32 Dir = PathPos - CharPos;
				const fp32 Len = Dir.Length();
				if (Len > 0.0f)
					Velocity = Dir * (AI.m_fIdleSpeed / Len);
			}
		}
		// Not an else branch: a character that has just arrived starts following in the same call.
		if (!m_bApproaching)
		{
			fp32 Time = 0.0f;
			CWObject_Message Msg(OBJMSG_PATH_GETTIME);
			Msg.m_pData = &Time;
			Msg.m_DataSize = int32(sizeof(Time));
			pServer->Message_SendToObject(Msg, m_iPathObject);
			// Looks 0.05 ahead of the time the path reported. The velocity is the full way from
			// the character to that point, so any drift is corrected on the next call.
			const CMat4Dfp32 Mat = AI.GetObjectMatrix(m_iPathObject, Time + 0.05f);
			pServer->Object_SetRotation(iChar, Mat);
			Velocity = Mat.GetRow(3) - CharPos;
		}
		pServer->Object_SetVelocity(iChar, Velocity);
		// A zero move keeps the character's own walking from adding to the velocity set above.
		AI.m_DeviceMove.Use(0.0f, 0.0f, 0.0f, 0);
		return;
	}

	// The ground code clears m_bApproaching on arrival, and flying begins with the next call.
	if (m_bApproaching)
	{
		OnGroundFollowPath();
		return;
	}
	const CVec3Dfp32 Velocity = GetPathMovement();
	AI.m_DeviceMove.Use(0.0f, 0.0f, 0.0f, 0);
	SetRelativeLook();
	// Done once per path, as SetPath resets the flag. The velocity below only repeats the path's
	// step, so the offset at take-off remains.
	if (!m_bPathJumped)
	{
		AI.m_DeviceJump.Use();
		m_bPathJumped = 1;
		EnterFlyModes();
	}
	pServer->Object_SetVelocity(iChar, Velocity);
}

void CAI_ScriptHandler::OnTeleportFollowMe()
{
	MSCOPE(CAI_ScriptHandler::OnTeleportFollowMe, AI);
	CAI_Core& AI = *m_pAI;
	CWorld_Server* pServer = AI.m_pServer;
	CWObject* pPath = pServer->Object_Get(m_iPathObject);
	if (!pPath)
		return;
	const int iChar = AI.m_pCharacter->m_iObject;
	if (!m_bPathJumped)
	{
		AI.m_DeviceJump.Use();
		m_bPathJumped = 1;
		EnterFlyModes();
	}
	// Without own movement or velocity nothing carries the character off between two placements.
	// It is given the path object's whole matrix, not just the position row.
	AI.m_DeviceMove.Use(0.0f, 0.0f, 0.0f, 0);
	pServer->Object_SetVelocity(iChar, g_Zero);
	pServer->Object_SetPosition_2(iChar, pPath->m_LinkedPos);
}
