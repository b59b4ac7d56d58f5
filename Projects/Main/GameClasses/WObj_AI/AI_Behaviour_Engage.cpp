// The combat behaviours: Engage (chooses an enemy among the known agents, keeps or
// changes it, and fights: ranged, closing in, a guard stance, or the action handler in
// melee), Ambush (waits and attacks from its place until hurt) and SearchNDestroy
// (hunts a target whose position has grown too uncertain; Engage's sub-behaviour).
#include "AI_Behaviour_Support.h"

#include <algorithm>

using namespace NAIBehaviour;

namespace
{
// Beyond this uncertainty of the target's position Engage searches instead of fighting.
constexpr fp32 SEARCH_UNCERTAINTY = 200.0f;
// The bits that Reset takes back from this AI's own core. OnMelee also sets them on the cores of
// nearby allies, which this mask does not reach from here.
constexpr int USEFLAGS_ENGAGE =
	CAI_Core::USEFLAGS_ALLOWMELEEATTACK | CAI_Core::USEFLAGS_GUARDSTANCE | CAI_Core::USEFLAGS_GUARDTURNTOTARGET;
// Sounds re-armed when an engagement ends: SPOT and DETECT.
constexpr int SOUND_DETECT = 1;
constexpr int SOUND_SPOT = 2;
constexpr int SOUND_CHARGE = 3;
constexpr int SOUND_TAUNT = 4;

spCAI_Behaviour CreateEngage(const CAI_BehaviourArgs& _Args)
{
	return new CAI_Behaviour_Engage(_Args.m_pAI, _Args.m_iTarget, _Args.m_Flag != 0);
}

spCAI_Behaviour CreateAmbush(const CAI_BehaviourArgs& _Args)
{
	return new CAI_Behaviour_Ambush(_Args.m_pAI, _Args.m_iTarget, _Args.m_Flag != 0);
}

// The target and flag in the arguments are ignored: a searcher starts with target 0, unfixed, and
// picks its own through SelectTarget.
spCAI_Behaviour CreateSearchNDestroy(const CAI_BehaviourArgs& _Args)
{
	return new CAI_Behaviour_SearchNDestroy(_Args.m_pAI);
}

// These three objects sit at namespace scope, so their constructors run at start-up and nothing
// else in this file calls the create functions.
const CAI_BehaviourRegistrar g_RegisterEngage(CAI_Behaviour::ENGAGE, &CreateEngage);
const CAI_BehaviourRegistrar g_RegisterAmbush(CAI_Behaviour::AMBUSH, &CreateAmbush);
const CAI_BehaviourRegistrar g_RegisterSearchNDestroy(CAI_Behaviour::SEARCHNDESTROY, &CreateSearchNDestroy);

// False with empty hands. The core is dereferenced at once, so callers test it for null first.
bool WieldsMelee(CAI_Core* _pAI)
{
	CAI_Weapon* pWeapon = _pAI->m_Weapons.GetWeapon();
	return pWeapon && pWeapon->IsMelee();
}
} // namespace

// =================================================================================
// Engage
// =================================================================================
CAI_Behaviour_Engage::CAI_Behaviour_Engage(CAI_Core* _pAI, int _iTarget, bool _bFixed, int _Type)
	: CAI_Behaviour(_pAI, _Type), m_iTarget(_iTarget), m_bFixed(_bFixed), m_iGivenTarget(_bFixed ? _iTarget : 0)
{
}

// Reset may bring back the old given target and its fixed flag, so the new values are assigned
// after it. An unfixed target is not kept as the given one and is forgotten once it is lost.
void CAI_Behaviour_Engage::SetParameters(int _p1, int _p2, const CVec3Dfp32&, const CVec3Dfp32&)
{
	Reset();
	m_iTarget = _p1;
	m_bFixed = _p2 != 0;
	m_iGivenTarget = m_bFixed ? _p1 : 0;
}

// Mode 0 allows everything: melee from the initiation range, use of the melee token and closing in
// with a ranged weapon. Mode 1 still takes the guard stance. Mode 2 neither shoots nor aims a
// ranged weapon and takes no guard stance. Coming back to 0 drops the running path search, which
// needs a valid core; the mode itself is stored regardless.
void CAI_Behaviour_Engage::SetMode(int _Mode)
{
	m_Mode = _Mode;
	if (m_pAI && m_pAI->IsValid(false) && _Mode == 0)
		m_pAI->ResetPathSearch(true);
}

// Returns to the given target even if SelectTarget had moved on to another enemy. Without a given
// target the current one is kept. The combat words are left alone; ResetCombatState clears those.
void CAI_Behaviour_Engage::Reset()
{
	CAI_Behaviour::Reset();
	if (m_iGivenTarget)
	{
		m_iTarget = m_iGivenTarget;
		m_bFixed = true;
	}
	m_nReselect = 0;
	m_Mode = 0;
	m_RememberedPos = NOPOS;
	if (m_pAI)
	{
		// -1 means that no guard delay is running, so the next guard stance in OnMelee draws a new
		// one.
		m_pAI->m_GuardReleaseTick = -1;
		m_pAI->m_UseFlags = uint16(m_pAI->m_UseFlags & ~USEFLAGS_ENGAGE);
	}
}

// Called when a target is lost or replaced and on the paths that leave close combat, so that no
// fight state carries over to another opponent. The members of this object are cleared even
// without a core.
void CAI_Behaviour_Engage::ResetCombatState()
{
	for (int i = 0; i < 3; i++)
		m_lAttackWords[i] = m_lCombatWords[i] = 0;
	m_CombatValue = FLT_MAX;
	if (!m_pAI)
		return;
	m_pAI->m_FightPos = NOPOS;
	m_pAI->m_lWeaponWords[0] = 0;
	m_pAI->m_lWeaponWords[1] = 0;
	m_pAI->m_iFightTicks = -1;
}

// A target must have a record in the knowledge base, still be a valid agent and have an awareness
// strictly above DETECT. Being fixed replaces only the enemy relation, not the other tests.
bool CAI_Behaviour_Engage::IsValidTarget(int _iObject)
{
	if (!m_pAI || _iObject <= 0)
		return false;
	CAI_AgentInfo* pInfo = m_pAI->m_KB.GetAgentInfo(_iObject);
	if (!pInfo || !m_pAI->IsValidAgent(_iObject))
		return false;
	// The exemption covers the current target alone: with 12 fixed and current, a neutral 12
	// passes while a neutral 13 does not.
	const bool bFixedTarget = m_bFixed && _iObject == m_iTarget;
	return (pInfo->GetCurRelation() == CAI_AgentInfo::RELATION_ENEMY || bFixedTarget) &&
		pInfo->GetCurAwareness() > CAI_AgentInfo::AWARENESS_DETECT;
}

// A negative damage tick means never hurt. Unlike WasHurt(100) in IsValid, this does not lapse
// with time. The core must not be null.
bool CAI_Behaviour_Engage::EverHurt()
{
	return m_pAI->m_KB.m_LastDamageTick >= 0;
}

// Not a pure query: when the engagement turns out to be over, it clears the combat state and
// re-arms the once-only sounds, so that the next enemy can trigger them again. A valid
// sub-behaviour keeps the engagement alive without looking at the target.
bool CAI_Behaviour_Engage::IsValid()
{
	if (!m_pAI || !m_pAI->IsValid(false))
		return false;
	if (GetValidSubBehaviour())
		return true;
	bool bValid;
	// Without a given target, recent damage is enough to stay engaged while no enemy is known.
	// With one, it must be valid and the fixed flag still set; after SelectTarget has switched to
	// another enemy that flag is false.
	if (!m_iGivenTarget)
		bValid = IsValidTarget(m_iTarget) || m_pAI->m_KB.WasHurt(100);
	else
		bValid = m_bFixed && IsValidTarget(m_iGivenTarget);
	if (!bValid)
	{
		ResetCombatState();
		m_pAI->m_DeviceSound.SetPlayedOnce(SOUND_SPOT, false);
		m_pAI->m_DeviceSound.SetPlayedOnce(SOUND_DETECT, false);
	}
	return bValid;
}

int CAI_Behaviour_Engage::GetPathPrio(fp32 _Closeness)
{
	if (!m_pAI)
		return 0;
	return CAI_Behaviour::GetPathPrio(_Closeness) + (WieldsMelee(m_pAI) ? 128 : 64);
}

CStr CAI_Behaviour_Engage::GetDebugString()
{
	if (!m_pAI)
		return CStr();
	CStr Text = CAI_Behaviour::GetDebugString();
	if (m_iTarget > 0 && Object(m_pAI, m_iTarget))
		return Text + "Current target " + Describe(m_pAI, m_iTarget) + " ";
	return Text + "No current target ";
}

// Sets the core's destination to the agent's path position; no weapon is aimed here. A null record
// or a vanished object clears the destination.
void CAI_Behaviour_Engage::SetAimAt(CAI_AgentInfo* _pAgent)
{
	CWObject* pObj = _pAgent ? Object(m_pAI, _pAgent->m_iObject) : nullptr;
	m_pAI->m_Destination = pObj ? PathPosOf(m_pAI, pObj) : NOPOS;
}

// On success m_iTarget is already changed when this returns. Null leaves it untouched and means
// either that no one qualifies or that the current target is still the best. When SelectTarget
// calls this with an invalid target, that target cannot win the loop, so null then means that
// there is nobody.
CAI_AgentInfo* CAI_Behaviour_Engage::FindBestTarget()
{
	CAI_Core* pAI = m_pAI;
	if (!pAI->m_KB.OnSpotEnemies())
		return nullptr;
	// Whoever the character fights already, while it fights back.
	if (pAI->m_pCharacter)
	{
		// This shortcut skips the comparison below, and it returns the record even if it is the
		// current target already.
		const int iCurrent = pAI->m_pCharacter->AI_GetTarget();
		CAI_AgentInfo* pInfo = (iCurrent > 0) ? pAI->m_KB.GetAgentInfo(iCurrent) : nullptr;
		if (pInfo && IsValidTarget(iCurrent) && pInfo->IsTargetingMe())
		{
			m_iTarget = iCurrent;
			return pInfo;
		}
	}

	const CVec3Dfp32 Own = OwnPos(pAI);
	CAI_AgentInfo* pBest = nullptr;
	bool bBestTargeting = false;
	fp32 BestU = FLT_MAX, BestD = FLT_MAX;
	int BestC = 10000;
	for (int i = 0; i < pAI->m_KB.GetNumAgents(); i++)
	{
		CAI_AgentInfo* pInfo = pAI->m_KB.GetAgentInfoByIndex(i);
		if (!pInfo || pInfo->m_iObject <= 0 || !IsValidTarget(pInfo->m_iObject))
			continue;
		const fp32 u = pInfo->GetSuspectedPosUncertainty();
		const int c = pAI->GetOpponentCount(pAI->GetInterfaceAI(pInfo->m_iObject), false);
		fp32 d = SqrDist(Own, pInfo->GetSuspectedPosition());
		// The distance is squared, so a factor of 4 makes an unseen enemy count as twice as far
		// away: unseen at 100 units ranks like seen at 200.
		if (!pInfo->CanSee())
			d *= 4.0f;
		const bool bTargeting = pInfo->IsTargetingMe();
		bool bWins;
		// Enemies targeting this AI come first, then the lower uncertainty, and only on a tie the
		// opponent count and distance. 160000 is 400 units squared. If the best so far is within
		// 400, a candidate at 390 units with a lower count replaces it, but one at 410 does not.
		// If the best is beyond 400 or the counts are equal, the nearer one wins.
		if (bTargeting != bBestTargeting)
			bWins = bTargeting;
		else if (u != BestU)
			bWins = u < BestU;
		else if (c == BestC || BestD > 160000.0f)
			bWins = d < BestD;
		else
			bWins = c < BestC && d < 160000.0f;
		if (bWins)
		{
			pBest = pInfo;
			bBestTargeting = bTargeting;
			BestU = u;
			BestD = d;
			BestC = c;
		}
	}
	if (!pBest || pBest->m_iObject == m_iTarget)
		return nullptr;
	m_iTarget = pBest->m_iObject;
	return pBest;
}

// Tries the given target, then the current one, then a new one. It changes the target and advances
// the reselect counter, so it is meant to run once per tick. A fixed target is kept as long as it
// is valid, without looking for a better one.
CAI_AgentInfo* CAI_Behaviour_Engage::SelectTarget()
{
	CAI_Core* pAI = m_pAI;
	// The given target is back.
	// (Not fixed now, so it must be an enemy again to count.)
	if (m_iGivenTarget && !m_bFixed && IsValidTarget(m_iGivenTarget))
	{
		m_iTarget = m_iGivenTarget;
		m_bFixed = true;
		CAI_AgentInfo* pInfo = pAI->m_KB.GetAgentInfo(m_iGivenTarget);
		SetAimAt(pInfo);
		ResetCombatState();
		pAI->DebugSay(CStr("'We meet again, ") + Describe(pAI, m_iTarget) + ". This time you will surely die!'");
		return pInfo;
	}

	if (IsValidTarget(m_iTarget))
	{
		CAI_AgentInfo* pCurrent = pAI->m_KB.GetAgentInfo(m_iTarget);
		if (m_bFixed)
			return pCurrent;
		// On every tenth call a better enemy is looked for, but only if the weapon in hand is
		// usable and cannot reach the current one. An enemy within range is therefore not dropped
		// for another.
		m_nReselect++;
		CAI_Weapon* pWeapon = pAI->m_Weapons.GetWeapon();
		if (m_nReselect % 10 == 0 && pWeapon && !pWeapon->IsUnusable() && !pWeapon->IsInRange(pCurrent))
		{
			if (CAI_AgentInfo* pBetter = FindBestTarget())
			{
				SetAimAt(pBetter);
				pAI->DebugSay(CStr("'Kill ") + Describe(pAI, m_iTarget) + " instead!'");
				return pBetter;
			}
		}
		return pCurrent;
	}

	ResetCombatState();
	CAI_AgentInfo* pNew = FindBestTarget();
	if (pNew)
	{
		// m_iGivenTarget stays set, which lets the first branch return to the given target once it
		// is a valid enemy again.
		m_bFixed = false;
		SetAimAt(pNew);
		pAI->DebugSay(CStr("'Kill ") + Describe(pAI, m_iTarget) + "'");
	}
	else
		m_iTarget = 0;
	return pNew;
}

// Used as the bid for a melee token in OnMelee. Results of 0 and 255 fall outside the cached range
// and are worked out again on the next call, while the 1 for having no melee weapon in hand is
// held until the next tenth tick.
int CAI_Behaviour_Engage::GetMeleePriority()
{
	CAI_Core* pAI = m_pAI;
	if (m_MeleePrio >= 1 && m_MeleePrio <= 254 && !EveryNth(pAI, 10))
		return m_MeleePrio;
	if (!pAI->IsValid(true) || !pAI->IsActive() || m_iTarget <= 0)
		m_MeleePrio = 0;
	else if (!WieldsMelee(pAI))
		m_MeleePrio = 1;
	else
	{
		// Starting at 256 units squared caps the distance, so the result cannot go below 0. With
		// the nearest hostile agent at 128 units, m is 16384 and the priority (1 - 0.25) * 255,
		// about 191; at 256 units or more it is 0. Visibility plays no part.
		fp32 m = 65536.0f;
		for (int i = 0; i < pAI->m_KB.GetNumAgents(); i++)
		{
			CAI_AgentInfo* pInfo = pAI->m_KB.GetAgentInfoByIndex(i);
			if (!pInfo || pInfo->m_iObject <= 0 || pInfo->GetCurRelation() <= CAI_AgentInfo::RELATION_HOSTILE_2)
				continue;
			CWObject_Interface_AI* pAgent = pAI->IsValidAgent(pInfo->m_iObject);
			if (pAgent)
				m = std::min(m, pAI->SqrDistanceToAgent(pAgent));
		}
		m_MeleePrio = ToInt((1.0f - m / 65536.0f) * 255.0f);
	}
	return m_MeleePrio;
}

// The list is filled on first need and then kept, so friends who come near later are not added.
// The flag is set before the early return, which means a missing agent list also counts as built.
// This AI itself is left out.
void CAI_Behaviour_Engage::BuildAllies()
{
	if (m_bAlliesBuilt)
		return;
	m_bAlliesBuilt = true;
	m_liAllies.Clear();
	CAI_Core* pAI = m_pAI;
	const CAI_IDList* plAll = pAI->GetAllAgents();
	if (!plAll)
		return;
	const int iOwn = pAI->GetCharacterIndex();
	for (int i = 0; i < plAll->Len(); i++)
	{
		const int iObject = plAll->Get(i);
		CWObject* pObj = (iObject != iOwn) ? Object(pAI, iObject) : nullptr;
		if (!pObj || !pAI->IsFriend(pObj) || pAI->SqrDistanceToAgent(pObj) > 256.0f * 256.0f)
			continue;
		if (HasPos(pAI->m_Pathfinder.GetPathPosition_2(pObj, false)))
			m_liAllies.Add(iObject);
	}
}

// Only adds bits. An ally loses them through its own Engage, in Reset or, for the turn flag, in
// OnMelee. Entries whose core is gone are skipped.
void CAI_Behaviour_Engage::SetAlliesFlag(int _Flag)
{
	BuildAllies();
	for (int i = 0; i < m_liAllies.Len(); i++)
		if (CAI_Core* pAlly = m_pAI->GetAI(m_liAllies[i]))
			pAlly->m_UseFlags = uint16(pAlly->m_UseFlags | _Flag);
}

bool CAI_Behaviour_Engage::InMeleeInitRange(CAI_AgentInfo* _pAgent)
{
	CWObject* pObj = _pAgent ? Object(m_pAI, _pAgent->m_iObject) : nullptr;
	return pObj && m_pAI->SqrDistanceToAgent(pObj) < m_pAI->m_fSqrMeleeInitRange && _pAgent->CanSee();
}

// bDone is read only after BeginTick has returned true, so BeginTick must have set it in that
// case.
void CAI_Behaviour_Engage::OnTakeAction()
{
	bool bDone;
	if (!BeginTick(this, &bDone) || bDone)
		return;
	OnEngage();
}

// One combat tick: finish a taunt, settle the target, hand over to the searcher if its position is
// too vague, then fight in melee, at range or unarmed. The earlier exits return at once, so at
// most one of these drives the AI in a tick.
void CAI_Behaviour_Engage::OnEngage()
{
	CAI_Core* pAI = m_pAI;
	if (EveryNth(pAI, 40))
		pAI->m_Items.OnRefresh();

	// A taunt goes on to its end.
	if (pAI->m_FightFlags & CAI_Core::FIGHTFLAGS_TAUNTING)
	{
		// Returning early leaves target and reselect counter as they are for the length of the
		// taunt. The look device is released if the target's record has gone, since there is no
		// one left to look at.
		CAI_AgentInfo* pInfo = pAI->m_KB.GetAgentInfo(m_iTarget);
		if (!pInfo)
			pAI->m_DeviceLook.Free();
		pAI->OnTaunt(pInfo);
		return;
	}

	CAI_AgentInfo* pTarget = SelectTarget();
	if (!pTarget)
	{
		// m_bStand keeps its last value while the personality reports neither threat nor safety,
		// which stops the AI from flipping between scanning and idling. If both were reported, the
		// threat would win.
		CAI_Personality* pPers = pAI->m_spPersonality;
		if (pPers && pPers->FeelsThreatened())
			m_bStand = true;
		else if (pPers && pPers->IsSafe())
			m_bStand = false;
		if (m_bStand)
		{
			pAI->OnScanForUnknownThreats();
			if (!pAI->ContinueMove())
				pAI->OnIdle();
		}
		else
			pAI->OnIdle();
		StopAiming(pAI);
		ResetCombatState();
		if (m_Countdown > 0)
			m_Countdown--;
		return;
	}

	if (EveryNth(pAI, 200))
		pAI->InformTeams(m_iTarget, 0, CAI_AgentInfo::RELATION_ENEMY);

	// The searcher's IsValid uses the same limit of 200, so it gives control back when this test
	// would no longer start it. Combat state and path search belong to the abandoned fight and are
	// cleared before the searcher runs.
	if (pTarget->GetSuspectedPosUncertainty() > SEARCH_UNCERTAINTY)
	{
		ResetCombatState();
		pAI->ResetPathSearch(true);
		RunSub(this, new CAI_Behaviour_SearchNDestroy(pAI));
		return;
	}

	CWObject* pTargetObj = Object(pAI, m_iTarget);
	// A vanished object counts as infinitely far, so the range tests below fail instead of reading
	// a null pointer.
	const fp32 d = pTargetObj ? pAI->SqrDistanceToAgent(pTargetObj) : FLT_MAX;
	const bool bInitRange = InMeleeInitRange(pTarget);
	// Outside an ongoing melee, mode 0 starts one anywhere in the initiation range; other modes
	// wait until the enemy is inside the inner personal space.
	const bool bMeleeNow = pAI->m_Weapons.HasMeleeWeapon() &&
		(pAI->m_KB.IsInMelee() || (bInitRange && (m_Mode == 0 || d < pAI->m_lfSqrPersonalSpace[1])));
	CAI_Weapon* pWeapon = pAI->m_Weapons.GetWeapon();

	// Out of melee an AI that carries a usable ranged weapon asks for it, even with a
	// melee weapon still in hand; the weapon in hand fights until the switch is made.
	if (bMeleeNow || (pWeapon && pWeapon->IsMelee() && !pAI->m_Weapons.HasRangedWeapon()))
		OnMelee(pTarget, d, bMeleeNow);
	else if (pWeapon && pAI->m_Weapons.HasRangedWeapon())
	{
		// The choices go from shooting, if the personality agrees and the objective is not
		// passive, to aiming at a target in range, to closing in on one out of range. Closing in
		// needs mode 0 and a control mode other than 2.
		ResetCombatState();
		pAI->m_Weapons.WantRanged();
		if (m_Mode == 2)
			pAI->RaiseActivityLevel(5);
		else if (pAI->m_Actions.GetObjective() != CAI_Action::OBJECTIVE_PASSIVE && pAI->m_spPersonality &&
				 pAI->m_spPersonality->ShouldAttack(pWeapon, pTarget))
		{
			pAI->m_DeviceControlMode.Use(2, m_iTarget);
			StopAiming(pAI);
			pAI->OnUseWeapon(pTarget);
			pAI->OnIdle();
			pAI->RaiseActivityLevel(5);
		}
		else if (pWeapon->IsInRange(pTarget))
		{
			pAI->m_DeviceControlMode.Use(2, m_iTarget);
			pAI->OnAimWeapon(pTarget);
			if (pTargetObj)
			{
				pAI->TurnTowards(pTargetObj->m_LinkedPos.GetRow(3), 0.2f);
				CWObject_Message Look(CAI_Core::OBJMSG_CHAR_SETLOOKATPOSITION, 1);
				Look.m_VecParam0 = CAI_Core::GetAimPoint(pTargetObj);
				pAI->m_pServer->Message_SendToObject(Look, pAI->GetCharacterIndex());
			}
			StopAiming(pAI);
			pAI->RaiseActivityLevel(5);
		}
		else
		{
			if (pAI->GetOwnControlMode() != 2 && m_Mode == 0)
				pAI->OnAttackRanged(pTarget);
			pAI->RaiseActivityLevel(5);
		}
	}
	else if (pWeapon && pWeapon->IsMelee())
		OnMelee(pTarget, d, false);
	else
	{
		// Nothing to fight with: draw an item and go at the target.
		pAI->m_DeviceItem.Use(2, -1);
		// OnMove is tried only with a real position; if there is none or the move is refused, the
		// AI idles.
		const CVec3Dfp32 At = pTargetObj ? PathPosOf(pAI, pTargetObj) : NOPOS;
		if (!HasPos(At) || !pAI->OnMove(At, -1.0f, true))
			pAI->OnIdle();
		ResetCombatState();
		StopAiming(pAI);
	}

	// Keeps the heading current during the fight, so that a later search sets out from the
	// direction last faced.
	pAI->m_fDefaultHeading = pAI->GetOwnHeading();
	if (m_Countdown > 0)
		m_Countdown--;
}

// Tries in turn: continue a fight at close quarters, act on a token or permission, grant that
// permission, and last the guard stance. The target record must not be null.
void CAI_Behaviour_Engage::OnMelee(CAI_AgentInfo* _pTarget, fp32 _SqrDist, bool _bForced)
{
	CAI_Core* pAI = m_pAI;
	pAI->m_Weapons.WantMelee();
	CAI_WorldContext* pContext = pAI->GetWorldContext();
	const int iPool = pAI->m_KB.IsPlayerAlly() ? CAI_WorldContext::POOL_C : CAI_WorldContext::POOL_D;
	// The token limits who may act in melee, with allies of the player drawing from a separate
	// pool. Without a world context no token is given, and the AI idles where it would otherwise
	// run the action handler.
	const bool bToken = pContext &&
		pContext->m_lActivityPools[iPool].Poll(pAI->GetCharacterIndex(), GetMeleePriority(), pAI->m_pServer->GetGameTick());
	const bool bAllowMelee = (pAI->m_UseFlags & CAI_Core::USEFLAGS_ALLOWMELEEATTACK) != 0;
	const bool bInitRange = InMeleeInitRange(_pTarget);
	const bool bVisible = _pTarget->CanSee();
	const bool bTargetAttacks = _pTarget->IsAttacking();

	// The only branch that keeps the combat state, as the character is already fighting this
	// target within the break-off range. The other paths clear it.
	if (pAI->m_pCharacter->AI_GetTarget() == m_iTarget && _SqrDist < pAI->m_fSqrMeleeBreakOffRange)
	{
		if (bTargetAttacks)
			pAI->m_Actions.SetObjective(CAI_Objective(CAI_Action::OBJECTIVE_CHARGE, 10, pAI->m_pServer), 0);
		pAI->m_DeviceControlMode.Use(1, m_iTarget);
		if (!bToken)
			pAI->OnIdle();
		else
			pAI->m_Actions.OnTakeAction();
		return;
	}
	if ((m_Mode == 0 && bToken) || bAllowMelee)
	{
		ResetCombatState();
		if (!bToken)
			pAI->OnIdle();
		else
			pAI->m_Actions.OnTakeAction();
		if (bInitRange)
			pAI->m_DeviceControlMode.Use(1, m_iTarget);
		return;
	}
	// Reached without permission to attack. If the enemy is too close or attacking in view, the
	// permission flag goes to this AI and its allies, so its next call takes the branch above even
	// in another mode or without a token.
	ResetCombatState();
	if ((bInitRange && (_SqrDist < pAI->m_lfSqrPersonalSpace[1] || _bForced || bAllowMelee)) ||
		(bTargetAttacks && bVisible))
	{
		pAI->m_DeviceControlMode.Use(1, m_iTarget);
		pAI->m_DeviceSound.Play(SOUND_CHARGE, -1);
		SetAlliesFlag(CAI_Core::USEFLAGS_ALLOWMELEEATTACK);
		pAI->m_UseFlags = uint16(pAI->m_UseFlags | CAI_Core::USEFLAGS_ALLOWMELEEATTACK);
		return;
	}
	const bool bGuard = (pAI->m_UseFlags & CAI_Core::USEFLAGS_GUARDSTANCE) != 0;
	// A guard flag set by an ally stands in for seeing the target, so an AI that does not see the
	// enemy can take the stance too.
	if ((m_Mode == 0 || m_Mode == 1) && (_SqrDist < pAI->m_lfSqrPersonalSpace[0] || EverHurt()) &&
		(bVisible || bGuard))
	{
		const int Now = pAI->m_pServer->GetGameTick();
		CWObject* pTargetObj = Object(pAI, m_iTarget);
		// The delay is drawn once and staggers the stance: with m_iGuardDelay at 40 and a draw of
		// 0.5 it begins 20 ticks from now. The tick is not renewed, so the stance is used again on
		// later calls until Reset puts it back to -1.
		if (pAI->m_GuardReleaseTick == -1)
		{
			pAI->m_GuardReleaseTick = Now + ToInt(Random() * fp32(pAI->m_iGuardDelay));
			SetAlliesFlag(CAI_Core::USEFLAGS_GUARDSTANCE);
			pAI->m_UseFlags = uint16(pAI->m_UseFlags | CAI_Core::USEFLAGS_GUARDSTANCE);
			if (pTargetObj)
				m_RememberedPos = pTargetObj->m_LinkedPos.GetRow(3);
		}
		if (Now >= pAI->m_GuardReleaseTick)
		{
			pAI->m_DeviceStance.Use(4, false);
			pAI->m_DeviceSound.Play(SOUND_TAUNT, -1);
			// An AI that cannot see the enemy faces the remembered position. If an ally has passed
			// it the turn flag, it takes the enemy's real position once, then clears its flag. One
			// that sees the enemy passes the flag on.
			if (!bVisible && !(pAI->m_UseFlags & CAI_Core::USEFLAGS_GUARDTURNTOTARGET) && HasPos(m_RememberedPos))
				pAI->TurnTowards(m_RememberedPos, 0.5f);
			else
			{
				if (pTargetObj)
					m_RememberedPos = pTargetObj->m_LinkedPos.GetRow(3);
				if (bVisible)
					SetAlliesFlag(CAI_Core::USEFLAGS_GUARDTURNTOTARGET);
				pAI->m_UseFlags = uint16(pAI->m_UseFlags & ~CAI_Core::USEFLAGS_GUARDTURNTOTARGET);
				if (HasPos(m_RememberedPos))
					pAI->TurnTowards(m_RememberedPos, 0.5f);
			}
		}
	}
}

// =================================================================================
// Ambush
// =================================================================================
CAI_Behaviour_Ambush::CAI_Behaviour_Ambush(CAI_Core* _pAI, int _iTarget, bool _bFixed)
	: CAI_Behaviour_Engage(_pAI, _iTarget, _bFixed, AMBUSH)
{
}

// Without a given target the ambush ends when the AI has been hurt. With one it stays valid, and
// OnTakeAction hands over to the personality's threat behaviour. Unlike Engage, this check changes
// no state.
bool CAI_Behaviour_Ambush::IsValid()
{
	if (!m_pAI || !m_pAI->IsValid(false))
		return false;
	if (GetValidSubBehaviour())
		return true;
	if (!m_iGivenTarget)
		return IsValidTarget(m_iTarget) && !EverHurt();
	return m_bFixed && IsValidTarget(m_iGivenTarget);
}

void CAI_Behaviour_Ambush::OnTakeAction()
{
	bool bDone;
	if (!BeginTick(this, &bDone) || bDone)
		return;
	CAI_Core* pAI = m_pAI;
	if (EverHurt())
	{
		// Found out: fight as the personality says.
		if (pAI->m_spPersonality)
			RunSub(this, pAI->m_spPersonality->CreateThreatBehaviour());
		return;
	}
	// Shooting, aiming and idling are the only choices here and no move is ordered, which keeps
	// the AI in its place.
	CAI_AgentInfo* pTarget = SelectTarget();
	CAI_Weapon* pWeapon = pAI->m_Weapons.GetWeapon();
	if (pTarget)
	{
		if (pAI->m_spPersonality && pAI->m_spPersonality->ShouldAttack(pWeapon, pTarget))
			pAI->OnUseWeapon(pTarget);
		else
			pAI->OnAimWeapon(pTarget);
	}
	else
		pAI->OnIdle();
	if (!pWeapon || !pWeapon->IsRanged())
		pAI->m_DeviceItem.Use(2, -1);
}

// =================================================================================
// SearchNDestroy
// =================================================================================
CAI_Behaviour_SearchNDestroy::CAI_Behaviour_SearchNDestroy(CAI_Core* _pAI)
	: CAI_Behaviour_Engage(_pAI, 0, false, SEARCHNDESTROY)
{
}

// Engage can be valid on recent damage alone, with no target, so the record is tested again before
// its uncertainty is read.
bool CAI_Behaviour_SearchNDestroy::IsValid()
{
	if (!m_pAI || !m_pAI->IsValid(false))
		return false;
	if (GetValidSubBehaviour())
		return true;
	if (!CAI_Behaviour_Engage::IsValid())
		return false;
	CAI_AgentInfo* pInfo = m_pAI->m_KB.GetAgentInfo(m_iTarget);
	return pInfo && pInfo->GetSuspectedPosUncertainty() > SEARCH_UNCERTAINTY;
}

// The distance is tested twice because the path position can lie much nearer than the suspected
// one: 250 units away may map to a point 150 away, which is not worth walking to. The search then
// falls back to roaming.
CVec3Dfp32 CAI_Behaviour_SearchNDestroy::FindSearchDestination(CAI_AgentInfo* _pTarget, fp32 _Distance,
	fp32 _Heading, fp32 _FriendChance)
{
	CAI_Core* pAI = m_pAI;
	if (_pTarget)
	{
		const CVec3Dfp32 Suspected = _pTarget->GetSuspectedPosition();
		if (HasPos(Suspected) && pAI->SqrDistanceToPos(Suspected) > 200.0f * 200.0f)
		{
			const CVec3Dfp32 p = pAI->m_Pathfinder.GetPathPosition(Suspected, 1, 4);
			if (!HasPos(p))
				pAI->DebugSay("No pathpos of uncertain target position");
			else if (pAI->SqrDistanceToPos(p) > 200.0f * 200.0f)
				return p;
		}
	}
	// A temporary that only lends its destination search; it is never run as a sub-behaviour.
	CAI_Behaviour_Survive Search(pAI);
	return Search.FindDestination(_Distance, _Heading, _FriendChance);
}

// The first call only sets the timers. Later calls aim at the suspected position for a few ticks,
// then fire or aim at the target until time is up, and finally move on to searching.
void CAI_Behaviour_SearchNDestroy::OnInvestigate(CAI_AgentInfo* _pTarget)
{
	CAI_Core* pAI = m_pAI;
	const int Now = pAI->m_pServer->GetGameTick();
	if (!m_Investigating)
	{
		m_Investigating = 1;
		// Lasts 20 ticks plus a random share of 80: a draw of 0.5 gives 60.
		m_InvestigateUntil = Now + 20 + ToInt(Random() * 80.0f);
		m_StandUntil = Now + 5;
		return;
	}
	const CVec3Dfp32 Suspected = _pTarget->GetSuspectedPosition();
	if (Now > m_InvestigateUntil && pAI->GetOwnAttribute2() == 0)
	{
		if (HasPos(Suspected))
			pAI->m_fDefaultHeading = HeadingTo(pAI, Suspected);
		m_Destination = FindSearchDestination(_pTarget, 400.0f, pAI->m_fDefaultHeading, 0.0f);
		// The same field now times the search: for 200 ticks OnSearch will not give up its
		// destination at random.
		m_InvestigateUntil = Now + 200;
		m_Investigating = 0;
		// Passing true skips the test in OnSearch that could call straight back into this method.
		OnSearch(_pTarget, true);
		return;
	}
	pAI->OnIdle();
	if (Now < m_StandUntil)
	{
		if (HasPos(Suspected))
			pAI->AimAtPosition(Suspected, 5, false);
		return;
	}
	CAI_Weapon* pWeapon = pAI->m_Weapons.GetWeapon();
	if (pAI->GetOwnAttribute2() == 0 && pAI->m_DeviceItem.IsAvailable() && pWeapon)
	{
		CAI_ActionEstimate Est;
		// A shot at a merely suspected target needs a valid estimate with some offensive value.
		// Otherwise the deadline is set to 0, which ends the investigation on a following tick.
		pWeapon->GetEstimate(Est, _pTarget, 0, CAI_FightSituation::Neutral());
		if (Est.IsValid() && Est.Get(CAI_ActionEstimate::VALUE_OFFENSIVE) > 0)
			pAI->OnUseWeapon(_pTarget);
		else
		{
			pAI->OnAimWeapon(_pTarget);
			m_InvestigateUntil = 0;
		}
	}
	else
		pAI->OnAimWeapon(_pTarget);
}

void CAI_Behaviour_SearchNDestroy::OnSearch(CAI_AgentInfo* _pTarget, bool _bJustCleared)
{
	CAI_Core* pAI = m_pAI;
	const int Now = pAI->m_pServer->GetGameTick();
	if (!_bJustCleared)
	{
		if (_pTarget && pAI->m_KB.GetAlertness() == CAI_KnowledgeBase::ALERTNESS_JUMPY)
		{
			// A drop of more than a fifth since the last tick means fresh news of the target: from
			// 500, anything below 400 starts an investigation. The stored value begins at 0, so
			// the first tick cannot trigger this.
			if (_pTarget->GetSuspectedPosUncertainty() < 0.8f * m_LastUncertainty)
			{
				OnInvestigate(_pTarget);
				return;
			}
			if (CAI_Phenomenon* pPhen = pAI->m_KB.GetPhenomenon())
			{
				const CVec3Dfp32 PhenPos = pPhen->GetPosition(pAI->m_pServer);
				if (HasPos(PhenPos))
					_pTarget->SetSuspectedPosition(PhenPos, _pTarget->GetSuspectedPosUncertainty());
			}
		}
		if (pAI->m_iActionLevel <= 1)
			pAI->OnIdle();
		// Headings are in revolutions, so this turns by up to a quarter turn either way: from 0.5,
		// a draw of 0.9 gives 0.7. FLT_MAX marks a heading not yet set.
		if (EveryNth(pAI, 10) && Random() < 0.1f)
			pAI->m_fDefaultHeading = (pAI->m_fDefaultHeading == FLT_MAX ? pAI->GetOwnHeading() : pAI->m_fDefaultHeading) +
				Random() * 0.5f - 0.25f;
		if (pAI->m_DeviceLook.IsAvailable() && Random() < 0.2f)
		{
			const fp32 Heading = pAI->m_fDefaultHeading + Random() * 0.25f - 0.125f;
			pAI->OnStub54(Heading, 0.0f, 10 + ToInt(Random() * 30.0f));
		}
	}
	if (pAI->m_fDefaultHeading == FLT_MAX)
		pAI->m_fDefaultHeading = pAI->GetOwnHeading();
	// Walking starts on the tick after a destination is found; until then the AI idles.
	if (!HasPos(m_Destination))
	{
		if (EveryNth(pAI, 50) && Random() < 0.3f)
			m_Destination = FindSearchDestination(_pTarget, 400.0f, pAI->m_fDefaultHeading, 0.3f);
		pAI->OnIdle();
		return;
	}
	pAI->OnMove(m_Destination, -1.0f, true);
	// A blocked path is replaced by a shorter search, which may itself find nothing. That is why
	// the position is tested again before its distance is measured below.
	if (pAI->m_iPathState == CAI_Pathfinder::STATUS_PARTIAL || pAI->m_iPathState == CAI_Pathfinder::STATUS_FAILED)
		m_Destination = FindSearchDestination(_pTarget, 200.0f, pAI->m_fDefaultHeading, 0.3f);
	const bool bTimePassed = Now > m_InvestigateUntil;
	if ((bTimePassed && EveryNth(pAI, 100) && Random() < 0.1f) ||
		(HasPos(m_Destination) && pAI->SqrDistanceToPos(m_Destination) <= 100.0f * 100.0f))
	{
		// Arriving before the time is up always clears the destination, giving a pause; later
		// there is an even chance of going straight on to a new place.
		if (Random() < 0.5f || !bTimePassed)
			m_Destination = NOPOS;
		else
			m_Destination = FindSearchDestination(_pTarget, 400.0f, pAI->m_fDefaultHeading, 0.3f);
		m_InvestigateUntil = 0;
	}
}

void CAI_Behaviour_SearchNDestroy::OnTakeAction()
{
	bool bDone;
	if (!BeginTick(this, &bDone) || bDone)
		return;
	CAI_Core* pAI = m_pAI;
	CAI_AgentInfo* pTarget = SelectTarget();
	if (pTarget)
	{
		const CVec3Dfp32 Suspected = pTarget->GetSuspectedPosition();
		if (HasPos(Suspected))
		{
			const fp32 r = pTarget->GetSuspectedPosUncertainty();
			const CVec3Dfp32 Up(0.0f, 0.0f, 48.0f);
			pAI->Debug_RenderWire(OwnPos(pAI), Suspected, 0xFF00FF00, 0.05f);
			// Draws the uncertainty as a circle of 16 segments around the suspected position, and
			// nothing for a radius of a million or more.
			for (int i = 0; i < 16 && r < 1.0e6f; i++)
			{
				const CVec3Dfp32 a = AlongHeading(Suspected + Up, fp32(i) / 16.0f, r);
				const CVec3Dfp32 b = AlongHeading(Suspected + Up, fp32(i + 1) / 16.0f, r);
				pAI->Debug_RenderWire(a, b, 0xC000FF00, 0.05f);
			}
		}
	}
	if (m_Investigating == 1 && pTarget)
		OnInvestigate(pTarget);
	else
		OnSearch(pTarget, false);
	// Stored after the search step, which compares the new uncertainty with the one from the
	// previous tick.
	m_LastUncertainty = pTarget ? pTarget->GetSuspectedPosUncertainty() : 0.0f;
	if (EveryNth(pAI, 200))
		pAI->InformTeams(m_iTarget, 0, CAI_AgentInfo::RELATION_ENEMY);
}
