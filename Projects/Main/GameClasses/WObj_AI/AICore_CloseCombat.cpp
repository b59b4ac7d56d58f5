// The AI controller's fighting, one tick at a time: dodging out of lines of fire and
// swings or blocking them, guarding, taunting, the strike, back-off and pause cycle
// of melee, the shoot, evade and keep-distance cycle of ranged weapons, and closing
// in with an item.
#include "AICore.h"

#include "WObj_Interface_AI.h"
#include "Wrpg/WRPGItem.h"

#include "MMisc.h"
#include "Server/WServer.h"

#include <algorithm>
#include <cmath>

namespace
{
// Stands for "no position". Test a result with IsNoPos before measuring distances from it, since
// squaring FLT_MAX overflows to infinity.
const CVec3Dfp32 g_NoPos(FLT_MAX, FLT_MAX, FLT_MAX);

bool IsNoPos(const CVec3Dfp32& _Pos)
{
	// Exact comparison is right here because the sentinel is handed on unchanged, never computed;
	// all three axes must match.
	return _Pos.x == FLT_MAX && _Pos.y == FLT_MAX && _Pos.z == FLT_MAX;
}

fp32 RandomFraction()
{
	return fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX);
}

// A random whole number 0.._Max.
int RandomUpTo(int _Max)
{
	// The cast cuts off the fraction, so _Max itself comes up just when the fraction reaches 1:
	// 0.99 of 20 is 19.8 and gives 19.
	return int(RandomFraction() * fp32(_Max));
}

// The position of a record's object, no position without one.
CVec3Dfp32 AgentPos(CAI_AgentInfo* _pAgent)
{
	CWObject_Interface_AI* pAgent = _pAgent ? _pAgent->GetAgent() : nullptr;
	return pAgent ? pAgent->m_LinkedPos.GetRow(3) : g_NoPos;
}
} // namespace

CVec3Dfp32 CAI_Core::FindAttackPosition(CAI_AgentInfo*) { return g_NoPos; }
CVec3Dfp32 CAI_Core::FindAttackPositionFrom(CAI_AgentInfo*, const CVec3Dfp32&) { return g_NoPos; }
bool CAI_Core::OnStub41(CAI_AgentInfo*) { return false; }

CVec3Dfp32 CAI_Core::GetAgentFocus(CAI_AgentInfo* _pAgent)
{
	CWObject_Interface_AI* pAgent = _pAgent ? _pAgent->GetAgent() : nullptr;
	return pAgent ? GetAgentFocusPoint(pAgent, _pAgent->GetSuspectedPosition()) : g_NoPos;
}

void CAI_Core::FacePoint(const CVec3Dfp32& _Pos)
{
	OnStub27(&_Pos);
}

void CAI_Core::Stand()
{
	m_DeviceMove.Use(0.0f, 0.0f, 0.0f, 0);
}

// ---------------------------------------------------------------------------------
// Evading
// ---------------------------------------------------------------------------------
int CAI_Core::GetEvadePush(CVec3Dfp32& _Sum, CVec3Dfp32& _Last)
{
	// _Sum gathers the horizontal pushes away from the enemies aiming at the AI. _Last keeps the
	// newest single push, so OnEvade still has a direction when the sum cancels out.
	_Sum = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	_Last = _Sum;
	if (!m_pCharacter)
		return 0;
	const CVec3Dfp32 Own = m_pCharacter->m_LinkedPos.GetRow(3);
	int n = 0;
	for (int i = 0; i < m_KB.GetNumAgents(); i++)
	{
		CAI_AgentInfo* pInfo = m_KB.GetAgentInfoByIndex(i);
		CWObject_Interface_AI* pAgent = (pInfo && pInfo->m_iObject) ? pInfo->GetAgent() : nullptr;
		if (!pAgent || pInfo->GetCurRelation() <= CAI_AgentInfo::RELATION_HOSTILE_2 || !pInfo->IsAimingAtMe())
			continue;
		const CVec3Dfp32 Pos = pAgent->m_LinkedPos.GetRow(3);
		const CVec3Dfp32 v(Own.x - Pos.x, Own.y - Pos.y, 0.0f);
		const fp32 l2 = v.LengthSqr();
		// An enemy straight above or below leaves no horizontal direction, and the division below
		// would be by zero.
		if (!(l2 > 0.0f))
			continue;
		// The nearer the enemy, the harder it pushes; an attacker counts twice.
		const CVec3Dfp32 c = v * (1.0f / l2);
		// v / l2 has the length 1 / distance: an enemy 100 units away pushes with 0.01, one at 50
		// units with 0.02, and each doubles while attacking.
		_Sum += pInfo->IsAttacking() ? c * 2.0f : c;
		_Last = c;
		n++;
	}
	return n;
}

bool CAI_Core::OnEvade(const CVec3Dfp32* _pLook, const CVec3Dfp32* _pGoal, bool* _pbFailed)
{
	// True means that a dodge was ordered. A block returns false even where it also moves the
	// character, so the caller goes on with its own step. _pbFailed is only ever raised, never
	// lowered, so the caller has to clear it first.
	if (!m_pCharacter || !m_pServer)
		return false;
	const CVec3Dfp32 Own = m_pCharacter->m_LinkedPos.GetRow(3);

	// 1. Out of the lines of fire of the enemies aiming at the AI.
	if (m_KB.IsInMelee())
	{
		CVec3Dfp32 Sum, Last;
		if (GetEvadePush(Sum, Last) > 0)
		{
			// Two equal enemies on opposite sides cancel to zero; the dodge then goes at right
			// angles to the last push, to a random side.
			if (Sum.x == 0.0f && Sum.y == 0.0f)
				Sum = (RandomFraction() > 0.5f) ? CVec3Dfp32(-Last.y, Last.x, 0.0f) : CVec3Dfp32(Last.y, -Last.x, 0.0f);
			const fp32 h = HeadingToPosition(Own, Own + Sum, 0.5f);
			const CVec3Dfp32 Dodge = FindReachablePosition(h, 2.0f * GetMaxSpeedForward() + 17.0f, 17.0f, 0.125f, 0.25f, 0);
			if (!IsNoPos(Dodge))
			{
				if (_pLook)
					FacePoint(*_pLook);
				const CVec3Dfp32 Dir = Dodge - Own;
				const CVec3Dfp32 Fwd = m_pCharacter->m_LinkedPos.GetRow(0);
				// A negative dot product with the forward axis means the spot lies behind the
				// character, which is then reached at the evade speed.
				const bool bBehind = Dir.x * Fwd.x + Dir.y * Fwd.y + Dir.z * Fwd.z < 0.0f;
				MoveTo(Dodge, bBehind ? m_fEvadeSpeed : GetMaxSpeedForward());
				ResetPathSearch(true);
				return true;
			}
			// Finding no spot does not end the call: the swing check below still runs, so the
			// result can be true with the flag raised.
			if (_pbFailed)
				*_pbFailed = true;
		}
	}

	// 2. The nearest enemy swinging at the AI.
	CAI_AgentInfo* pThreat = nullptr;
	// Starting at FLT_MAX lets the first swinging enemy win; of two equally near ones the earlier
	// record stays.
	fp32 ThreatSqr = FLT_MAX;
	for (int i = 0; i < m_KB.GetNumAgents(); i++)
	{
		CAI_AgentInfo* pInfo = m_KB.GetAgentInfoByIndex(i);
		CWObject_Interface_AI* pAgent = (pInfo && pInfo->m_iObject) ? pInfo->GetAgent() : nullptr;
		if (!pAgent || pInfo->GetCurRelation() <= CAI_AgentInfo::RELATION_HOSTILE_2 || !pInfo->IsSwingingAtMe())
			continue;
		const fp32 d2 = Own.DistanceSqr(pAgent->m_LinkedPos.GetRow(3));
		if (d2 < ThreatSqr)
		{
			pThreat = pInfo;
			ThreatSqr = d2;
		}
	}
	if (!pThreat)
		return false;
	const fp32 H = HeadingToPosition(Own, AgentPos(pThreat), 1.0f);

	// 3. Blocking a near swing (or any while hurt) that comes from where the AI looks.
	const bool bLookAgrees = !_pLook || AngleDistance(HeadingToPosition(Own, *_pLook, 1.0f), H) <= 0.125f;
	// 160000 is 400 units squared. The look has to be within an eighth of a turn of the threat, as
	// headings count a full turn as 1.
	if (CanBlock(pThreat) && (ThreatSqr < 160000.0f || IsHealthBelow(1.0f)) && bLookAgrees)
	{
		m_Items.GetItem()->OnUse(pThreat);
		if (!_pGoal)
		{
			Stand();
			return false;
		}
		// A move already ending within 32 units (1024 squared) of the goal is continued, which
		// spares a new path position in every blocking tick.
		if (!IsNoPos(m_Destination) && _pGoal->DistanceSqr(m_Destination) < 1024.0f)
			ContinueMove();
		else
		{
			// Fallbacks in order: a path position near the goal, a step of up to 256 units towards
			// it, then standing still behind the block.
			const CVec3Dfp32 Standing = m_Pathfinder.GetPathPosition(*_pGoal, 2, 1);
			if (!IsNoPos(Standing))
				OnMove(Standing, -1.0f, true);
			else
			{
				const CVec3Dfp32 p = FindReachablePosition(HeadingToPosition(Own, *_pGoal), 256.0f, 32.0f, 0.125f, 0.5f, 0);
				if (!IsNoPos(p))
					MoveTo(p, -1.0f);
				else
					Stand();
			}
		}
		return false;
	}

	// 4. Dodging the swing.
	const CVec3Dfp32 Last = m_pCharacter->m_LastPos.GetRow(3);
	// Height is ignored, so a purely vertical move counts as standing still. F means something
	// only while bMoved is true.
	const bool bMoved = Last.x != Own.x || Last.y != Own.y;
	const fp32 F = bMoved ? HeadingToPosition(Last, Own, 1.0f) : 0.0f;
	CVec3Dfp32 Dodge = g_NoPos;
	if (!_pGoal)
	{
		fp32 s;
		if (bMoved)
		{
			// Keep circling the way the character goes, now and then the other way.
			s = (AngleDistance(F, H + 0.25f) <= 0.25f) ? 1.0f : -1.0f;
			// This is rolled each time a moving character gets here, so the circling turns round
			// in about one dodge of ten.
			if (RandomFraction() < 0.1f)
				s = -s;
		}
		else
			s = (RandomFraction() > 0.5f) ? 1.0f : -1.0f;
		// A quarter turn from the threat's heading is a sidestep; when that side has no room, the
		// opposite one is tried.
		Dodge = FindReachablePosition(H + 0.25f * s, 48.0f, 48.0f, 0.125f, 0.125f, 0);
		if (IsNoPos(Dodge))
			Dodge = FindReachablePosition(H - 0.25f * s, 48.0f, 48.0f, 0.125f, 0.125f, 0);
	}
	else
	{
		const fp32 c = HeadingToPosition(Own, *_pGoal, 1.0f);
		const fp32 Off = AngleDistance(H, c);
		// Between 45 and 135 degrees off the threat, the way to the goal is itself a sidestep, so
		// the dodge simply follows it.
		if (Off >= 0.125f && Off <= 0.375f)
			Dodge = FindReachablePosition(c, 48.0f, 48.0f, 0.0625f, 0.0625f, 0);
		else
		{
			// The goal lies nearly towards or away from the threat, so the dodge takes a diagonal
			// past it. With H = 0 and c = 0.45, the nearest is H + 0.375 (0.075 off) and the
			// second H - 0.375 (0.175 off).
			const fp32 lCandidates[4] = {H + 0.125f, H - 0.125f, H + 0.375f, H - 0.375f};
			fp32 Nearest, Second;
			if (AngleDistance(lCandidates[0], c) < AngleDistance(lCandidates[1], c))
			{
				Nearest = lCandidates[0];
				Second = lCandidates[1];
			}
			else
			{
				Nearest = lCandidates[1];
				Second = lCandidates[0];
			}
			// One pass keeps the best two: a new nearest pushes the old one down to second, so
			// neither is lost.
			for (int i = 2; i < 4; i++)
			{
				const fp32 d = AngleDistance(lCandidates[i], c);
				if (d < AngleDistance(Nearest, c))
				{
					Second = Nearest;
					Nearest = lCandidates[i];
				}
				else if (d < AngleDistance(Second, c))
					Second = lCandidates[i];
			}
			// Every Period ticks there is an even chance to take the nearest whatever the
			// movement. Skill 0 gives 21, skill 50 gives 11, skill 100 gives 1; the lower bound
			// keeps the modulo from dividing by zero at 105 and above.
			const int Period = std::max(1, 21 - m_iSkill / 5);
			fp32 Chosen = Nearest, Other = Second;
			if (!(m_iAITick % Period == 0 && RandomFraction() < 0.5f))
			{
				// The nearest is kept unless the way the character goes favours the
				// other; a character that stood still keeps the nearest.
				if (bMoved && !(AngleDistance(Nearest, F) < AngleDistance(Second, F)))
				{
					Chosen = Second;
					Other = Nearest;
				}
			}
			Dodge = FindReachablePosition(Chosen, 48.0f, 48.0f, 0.0625f, 0.0625f, 0);
			if (IsNoPos(Dodge))
				Dodge = FindReachablePosition(Other, 48.0f, 48.0f, 0.0625f, 0.0625f, 0);
		}
	}
	if (IsNoPos(Dodge))
	{
		if (_pbFailed)
			*_pbFailed = true;
		return false;
	}
	if (_pLook)
		FacePoint(*_pLook);
	MoveTo(Dodge, -1.0f);
	ResetPathSearch(true);
	return true;
}

// ---------------------------------------------------------------------------------
// Guard and taunt
// ---------------------------------------------------------------------------------
void CAI_Core::OnGuard(CAI_AgentInfo* _pAgent)
{
	// Without an enemy the look input is zeroed and nothing is blocked.
	if (!_pAgent)
	{
		m_DeviceLook.Use(0.0f, 0.0f, 0.0f);
		return;
	}
	if (CanBlock(_pAgent))
		m_Items.GetItem()->OnUse(_pAgent);
	else
		FacePoint(GetAgentFocus(_pAgent));
}

// A taunt spans several ticks: the flag marks it as running, and the caller repeats the call until
// it returns true. OnHoldDistance does so by testing the flag first.
bool CAI_Core::OnTaunt(CAI_AgentInfo* _pAgent)
{
	if (!(m_FightFlags & FIGHTFLAGS_TAUNTING))
	{
		if (!m_DeviceAnimation.IsAvailable())
			OnGuard(_pAgent);
		else
		{
			m_FightFlags |= FIGHTFLAGS_TAUNTING;
			int Type = 1;
			if (_pAgent)
			{
				const CVec3Dfp32 Suspected = _pAgent->GetSuspectedPosition();
				const bool bFar = !IsNoPos(Suspected) && SqrDistanceToPos(Suspected) > 128.0f * 128.0f;
				// Type 1 is played without an enemy, or half the time when the suspected position
				// is over 128 units away; otherwise type 0.
				Type = (bFar && RandomFraction() < 0.5f) ? 1 : 0;
			}
			m_DeviceAnimation.PlayIdle(Type, 20, false);
			m_DeviceSound.Play(CAI_Device_Sound::TAUNT_LONG, -1);
		}
	}
	if (_pAgent)
		FacePoint(GetAgentFocus(_pAgent));
	else
		m_DeviceLook.Use(0.0f, 0.0f, 0.0f);
	OnIdle();
	// The end is read from the animation device being free again, so PlayIdle has to occupy it at
	// once or the taunt would end in its first tick.
	if (!m_DeviceAnimation.IsAvailable())
		return false;
	m_FightFlags &= ~FIGHTFLAGS_TAUNTING;
	m_DeviceAnimation.Use(0, 0, false, false);
	return true;
}

// ---------------------------------------------------------------------------------
// Melee
// ---------------------------------------------------------------------------------
void CAI_Core::TryCombo(CAI_Weapon* _pWeapon)
{
	if (!(m_UseFlags & USEFLAGS_COMBO) || !_pWeapon || _pWeapon->GetType() != CAI_Weapon::TYPE_MELEE_BLACKDEMONAXE ||
		!_pWeapon->GetItem() || !m_pCharacter)
		return;
	int n = 0;
	// Each further step needs another successful roll: skill 50 gives at least one step in half
	// the calls and all four in one of 16. Skill 0 never gives any.
	while (n < 4 && fp32(m_iSkill) > RandomFraction() * 100.0f)
		n++;
	if (n > 0)
		_pWeapon->GetItem()->OnMessage(nullptr, CWObject_Message(0x700A, n, m_pCharacter->m_iObject), m_pCharacter->m_iObject);
}

void CAI_Core::ApproachAgent(CAI_AgentInfo* _pAgent, fp32 _NearSpeed, fp32 _FarSpeed)
{
	const CVec3Dfp32 Pos = AgentPos(_pAgent);
	if (IsNoPos(Pos))
		return;
	// The path position is kept until the agent is more than 32 units from it. m_FightPos also
	// holds the back-off spot of OnFightMelee.
	if (IsNoPos(m_FightPos) || m_FightPos.DistanceSqr(Pos) > 1024.0f)
		m_FightPos = m_Pathfinder.GetPathPosition(Pos);
	if (!IsNoPos(m_FightPos))
		OnMove(m_FightPos, -1.0f, true);
	else
		MoveTo(Pos, (SqrDistanceToPos(Pos) < 2304.0f) ? _NearSpeed : _FarSpeed);
}

// m_iFightPhase runs 0 closing in, 1 striking, 2 backing off, 3 pausing, then 0 again, with
// m_iFightTicks timing phases 1 to 3. OnFightRanged uses the same two fields, so a change of their
// meaning affects both.
bool CAI_Core::OnFightMelee(CAI_AgentInfo* _pAgent)
{
	CWObject_Interface_AI* pAgent = _pAgent ? _pAgent->GetAgent() : nullptr;
	if (!m_pCharacter || !pAgent)
	{
		OnIdle();
		return true;
	}
	const CVec3Dfp32 Pos = pAgent->m_LinkedPos.GetRow(3);
	const fp32 d2 = SqrDistanceToPos(Pos);
	CAI_Weapon* pWeapon = m_Weapons.GetWeapon();

	// 1. Strike, block or look.
	if (m_DeviceWeapon.IsAvailable() && m_spPersonality && m_spPersonality->ShouldAttack(pWeapon, _pAgent))
	{
		OnUseWeapon(_pAgent);
		// Within 48 units a strike starts phase 1, even out of a pause or back-off. A running
		// phase 1 is not restarted, or steady striking would put off the step back forever.
		if (d2 < 2304.0f && m_iFightPhase != 1)
		{
			m_iFightPhase = 1;
			m_iFightTicks = RandomUpTo(20) + m_pCharacter->AI_GetRPGAttribute(2) / 2;
		}
	}
	else if (CanBlock(_pAgent))
		m_Items.GetItem()->OnUse(_pAgent);
	else
	{
		TryCombo(pWeapon);
		FacePoint(GetAgentFocus(_pAgent));
	}

	// 2. Pausing.
	if (m_iFightPhase == 3)
	{
		OnIdle();
		if (--m_iFightTicks <= 0)
			m_iFightPhase = 0;
		return true;
	}
	// 3. Backing off.
	if (m_iFightPhase == 2)
	{
		m_iFightTicks--;
		// The back-off ends without a spot, when its time is up, or within 32 units of the spot,
		// so a blocked way cannot hold the AI in it.
		if (IsNoPos(m_FightPos) || m_iFightTicks <= 0 || SqrDistanceToPos(m_FightPos) < 1024.0f)
		{
			m_iFightPhase = 3;
			m_iFightTicks = 10 + RandomUpTo(10);
			Stand();
		}
		else
			MoveTo(m_FightPos, -1.0f);
		return true;
	}
	// 4. Closing in, or standing once close.
	const fp32 Min = pWeapon->GetMinRange(nullptr);
	// Inside 36 units it stands. The weapon's minimum range counts only with an attribute above 5:
	// at 50 units with a minimum of 60, a value of 6 stands and 5 closes in.
	if (d2 < 1296.0f || (d2 < Min * Min && m_pCharacter->AI_GetRPGAttribute(2) > 5))
		Stand();
	else
		ApproachAgent(_pAgent, 0.5f, 1.0f);
	// 5. The strike ends with a step back.
	if (m_iFightPhase == 1 && --m_iFightTicks <= 0)
	{
		// The heading runs from the enemy to the character, so the step leads straight away from
		// the enemy.
		const CVec3Dfp32 Back = FindReachablePosition(HeadingToPosition(Pos, m_pCharacter->m_LinkedPos.GetRow(3)),
			48.0f + fp32(RandomUpTo(16)), 32.0f, 0.25f, 0.25f, 0);
		if (!IsNoPos(Back))
		{
			// Set after ApproachAgent, which writes the same field; phase 2 returns before that
			// call, so the spot survives the back-off.
			m_FightPos = Back;
			m_iFightPhase = 2;
			m_iFightTicks = 20;
		}
		else
		{
			m_iFightPhase = 3;
			m_iFightTicks = 10 + RandomUpTo(10);
		}
	}
	return true;
}

bool CAI_Core::OnAttack(CAI_AgentInfo* _pAgent)
{
	CAI_Weapon* pWeapon = m_Weapons.GetWeapon();
	if (m_DeviceWeapon.IsAvailable() && m_spPersonality && m_spPersonality->ShouldAttack(pWeapon, _pAgent))
		OnUseWeapon(_pAgent);
	// The melee types from 10 on take the ranged fight.
	const int Type = pWeapon->GetType();
	if (Type == -1 || Type < 10)
		OnFightMelee(_pAgent);
	else
		OnFightRanged(_pAgent);
	return true;
}

bool CAI_Core::OnAttackWithItem(CAI_AgentInfo* _pAgent)
{
	CAI_Item* pItem = m_Items.GetItem();
	if (pItem->GetType() != CAI_Item::TYPE_SHIELD)
		return OnFightRanged(_pAgent);
	pItem->OnUse(_pAgent);
	const CVec3Dfp32 Pos = AgentPos(_pAgent);
	// The shield stays in use while closing in to 100 units; with no known position the character
	// stands.
	if (IsNoPos(Pos) || SqrDistanceToPos(Pos) < 10000.0f)
		Stand();
	else
		ApproachAgent(_pAgent, -1.0f, -1.0f);
	return true;
}

// ---------------------------------------------------------------------------------
// Ranged and distance
// ---------------------------------------------------------------------------------
bool CAI_Core::OnFightRanged(CAI_AgentInfo* _pAgent)
{
	// Phase 1 is the burst of shooting. At its end -1 asks for a new waiting time, while 0 would
	// mean that a wait has just run out.
	if (m_iFightPhase == 1)
	{
		OnAttackRanged(_pAgent);
		if (--m_iFightTicks <= 0)
		{
			m_iFightPhase = 0;
			m_iFightTicks = -1;
		}
		return true;
	}
	if (CanBlock(_pAgent))
		m_Items.GetItem()->OnUse(_pAgent);
	else if (m_DeviceWeapon.IsAvailable() && fp32(m_iSkill) > RandomFraction() * 100.0f && m_spPersonality &&
		m_spPersonality->ShouldAttack(m_Weapons.GetWeapon(), _pAgent))
		OnUseWeapon(_pAgent);

	const CVec3Dfp32 Focus = GetAgentFocus(_pAgent);
	// Holding distance is skipped in a tick that dodges, as it could replace the move just
	// ordered.
	if (!OnEvade(IsNoPos(Focus) ? nullptr : &Focus, nullptr, nullptr))
		OnHoldDistance(_pAgent);

	// With skill 50 the wait is 10 to 45 ticks; when it reaches 0, the roll below picks a burst or
	// another wait.
	if (m_iFightTicks < 0)
		m_iFightTicks = 10 + RandomUpTo(m_iSkill / 2 + 10);
	else if (m_iFightTicks > 0)
		m_iFightTicks--;
	else if (RandomFraction() < GetSkillCurve() / 100.0f)
	{
		m_iFightPhase = 1;
		m_iFightTicks = 10 + RandomUpTo(20);
	}
	else
	{
		// Only phase 1 is treated apart in this method, so phase 3 just waits on, still blocking,
		// shooting and evading, until the next roll.
		m_iFightPhase = 3;
		m_iFightTicks = 10 + RandomUpTo(40);
	}
	return true;
}

bool CAI_Core::OnHoldDistance(CAI_AgentInfo* _pAgent)
{
	if (m_FightFlags & FIGHTFLAGS_TAUNTING)
	{
		OnTaunt(_pAgent);
		return true;
	}
	const CVec3Dfp32 Pos = AgentPos(_pAgent);
	// An unknown position counts as farthest away: no evading, but a taunt stays possible.
	const fp32 d2 = IsNoPos(Pos) ? FLT_MAX : SqrDistanceToPos(Pos);
	if (d2 < 4096.0f)
	{
		const CVec3Dfp32 Focus = GetAgentFocus(_pAgent);
		if (OnEvade(IsNoPos(Focus) ? nullptr : &Focus, nullptr, nullptr))
			return true;
	}
	if (!m_Weapons.GetWeapon()->IsRanged())
	{
		// Rolled on every tenth tick beyond 100 units; a taunt chance of 50 succeeds in a quarter
		// of the rolls.
		if (d2 > 10000.0f && m_iAITick % 10 == 0 && RandomFraction() < fp32(m_iTauntChance) / 200.0f)
		{
			OnTaunt(_pAgent);
			return true;
		}
		OnGuard(_pAgent);
	}
	OnIdle();
	return true;
}

bool CAI_Core::OnStandAndFight(CAI_AgentInfo* _pAgent)
{
	if (m_DeviceWeapon.IsAvailable() && m_spPersonality && m_spPersonality->ShouldAttack(m_Weapons.GetWeapon(), _pAgent))
		OnUseWeapon(_pAgent);
	else if (CanBlock(_pAgent))
		m_Items.GetItem()->OnUse(_pAgent);
	else
		FacePoint(GetAgentFocus(_pAgent));
	// This runs after a strike too, so the character blocks or turns to the enemy in the same
	// tick.
	OnGuard(_pAgent);
	OnIdle();
	return true;
}
