// The behaviours that keep the AI away from or at places: Avoid (flees from an object
// or every threat, choosing the way out from a histogram of threats in 16 sectors
// around the AI), Escape (runs to one of its escape positions) and Hold (keeps to a
// position and lets a combat sub-behaviour fight within limits).
#include "AI_Behaviour_Support.h"

#include <algorithm>
#include <cstdint>

using namespace NAIBehaviour;

namespace
{
// The look angles (0, pitch, heading) of a direction; none without one.
CVec3Dfp32 AnglesOf(const CVec3Dfp32& _Dir)
{
	// A zero vector has no heading, so it counts as no direction and Hold then leaves the AI's
	// heading alone.
	if (!HasPos(_Dir) || (_Dir.x == 0.0f && _Dir.y == 0.0f && _Dir.z == 0.0f))
		return NOPOS;
	const CVec3Dfp32 Zero(0.0f, 0.0f, 0.0f);
	return CVec3Dfp32(0.0f, CAI_Core::ElevationToPosition(Zero, _Dir), CAI_Core::HeadingToPosition(Zero, _Dir, 1.0f));
}

spCAI_Behaviour CreateAvoid(const CAI_BehaviourArgs& _Args)
{
	return new CAI_Behaviour_Avoid(_Args.m_pAI, _Args.m_iTarget, ToInt(_Args.m_Value));
}

spCAI_Behaviour CreateEscape(const CAI_BehaviourArgs& _Args)
{
	return new CAI_Behaviour_Escape(_Args.m_pAI, _Args.m_lPositions);
}

// The direction is turned into angles here, whereas SetParameters takes look angles as they are.
// The two values are the hesitance and the greatest distance in units, with -1 for no limit.
spCAI_Behaviour CreateHold(const CAI_BehaviourArgs& _Args)
{
	return new CAI_Behaviour_Hold(_Args.m_pAI, _Args.m_Pos, AnglesOf(_Args.m_Dir), _Args.m_Value, _Args.m_Value2);
}

const CAI_BehaviourRegistrar g_RegisterAvoid(CAI_Behaviour::AVOID, &CreateAvoid);
const CAI_BehaviourRegistrar g_RegisterEscape(CAI_Behaviour::ESCAPE, &CreateEscape);
const CAI_BehaviourRegistrar g_RegisterHold(CAI_Behaviour::HOLD, &CreateHold);

// Whether the core can search its navigation for walkable positions.
bool HasNavigation(CAI_Core* _pAI)
{
	return _pAI && _pAI->m_pCharacter && _pAI->m_Pathfinder.GetBlockNav();
}

// The half of the core's long size constant: the hold radius of a character.
fp32 HalfLongSize(CAI_Core* _pAI)
{
	return _pAI->GetPathRadiusFast() * 0.5f;
}
} // namespace

// =================================================================================
// Avoid
// =================================================================================
CAI_Behaviour_Avoid::CAI_Behaviour_Avoid(CAI_Core* _pAI, int _iAvoid, int _Ticks)
	: CAI_Behaviour(_pAI, AVOID), m_iAvoid(_iAvoid), m_Limit(_Ticks)
{
}

// The object to avoid and the limit survive a reset. Only the chosen way out and the count of calm
// ticks are dropped, so the next action looks for a new position.
void CAI_Behaviour_Avoid::Reset()
{
	CAI_Behaviour::Reset();
	m_EscapePos = NOPOS;
	m_Counter = 0;
}

void CAI_Behaviour_Avoid::SetParameters(int _p1, int _p2, const CVec3Dfp32&, const CVec3Dfp32&)
{
	Reset();
	m_iAvoid = _p1;
	m_Limit = _p2;
}

// With the same base value this comes out one higher than Follow or Lead with a non-bot partner,
// which add 127.
int CAI_Behaviour_Avoid::GetPathPrio(fp32 _Closeness)
{
	if (!m_pAI)
		return 0;
	return CAI_Behaviour::GetPathPrio(_Closeness) + 128;
}

CStr CAI_Behaviour_Avoid::GetDebugString()
{
	if (!m_pAI)
		return CStr();
	CStr Text = CAI_Behaviour::GetDebugString();
	if (Object(m_pAI, m_iAvoid))
		Text = Text + "Avoiding " + Describe(m_pAI, m_iAvoid) + " ";
	return Text;
}

// All conditions must hold together: a valid agent that the AI has spotted, that is itself aware
// of the AI, and whose relation is worse than unfriendly. Index 0 fails at once, which leaves the
// decision in IsValid to the personality. The caller has checked m_pAI.
bool CAI_Behaviour_Avoid::IsThreat(int _iObject)
{
	if (_iObject <= 0 || !m_pAI->IsValidAgent(_iObject))
		return false;
	CAI_AgentInfo* pInfo = m_pAI->m_KB.GetAgentInfo(_iObject);
	return pInfo && pInfo->GetCurAwareness() >= CAI_AgentInfo::AWARENESS_SPOT && pInfo->GetAwarenessOfMe() > 2 &&
		pInfo->GetCurRelation() > CAI_AgentInfo::RELATION_UNFRIENDLY;
}

// This query changes state: each call without a threat uses up one count of the limit. With a
// limit of 3, three calm calls return true and the fourth returns false. Feeling threatened starts
// the count again, while a threat from the given object leaves it as it is.
bool CAI_Behaviour_Avoid::IsValid()
{
	if (!m_pAI || !m_pAI->m_spPersonality)
		return false;
	if (IsThreat(m_iAvoid))
		return true;
	if (m_pAI->m_spPersonality->FeelsThreatened())
	{
		m_Counter = 0;
		return true;
	}
	// Not afraid: the behaviour lasts its limit of ticks more.
	if (m_Counter >= m_Limit)
		return false;
	m_Counter++;
	return true;
}

// Up to 48 units (2304 squared) the weight is 16. At 96 units the square 9216 is halved twice,
// which gives 14. Beyond roughly 8690 units it reaches 0 and the caller leaves the threat out.
int CAI_Behaviour_Avoid::ThreatWeight(int _SqrDistance)
{
	int64_t s = _SqrDistance;
	int Weight = 16;
	while (s > 2304 && Weight > 0)
	{
		s /= 2;
		Weight--;
	}
	return Weight;
}

// Headings are fractions of a full turn, so 0.3 gives sector 4 (4.8 cut down) and -0.1 wraps to
// 0.9 and gives 14. NaN goes to sector 0, since converting it to an integer is undefined.
int CAI_Behaviour_Avoid::HeadingSector(fp32 _Heading)
{
	if (_Heading != _Heading)
		return 0;
	fp32 h = _Heading - std::floor(_Heading);
	// For a tiny negative heading the subtraction can round up to exactly 1.0, which would lie
	// past the last sector.
	if (h >= 1.0f || h < 0.0f)
		h = 0.0f;
	const int s = int(h * fp32(NUMSECTORS));
	return ((s % NUMSECTORS) + NUMSECTORS) % NUMSECTORS;
}

// Gives each free sector a score of zero or less that falls with its distance from the nearest
// occupied one, then returns the lowest sector, the first on a tie. If 15, 0 and 1 are occupied,
// sector 8 scores -6 and wins over 7 and 9 with -5. With no free sector the least threatened one
// wins. The scores are written back, because the caller reads the level of the chosen sector from
// the same array.
int CAI_Behaviour_Avoid::ChooseSector(int* _pSectors)
{
	bool bAny = false;
	for (int i = 0; i < NUMSECTORS; i++)
		bAny = bAny || _pSectors[i] != 0;
	// Nothing occupied: no direction is better than another.
	if (!bAny)
		return -1;
	int lFilled[NUMSECTORS];
	for (int i = 0; i < NUMSECTORS; i++)
	{
		// The results go to a copy: a negative score written into the input would make a free
		// sector look occupied to the sectors scanned after it.
		lFilled[i] = _pSectors[i];
		if (_pSectors[i] != 0)
			continue;
		int n = 1;
		// Steps outward on both sides at once, and n ends as the distance to the nearest occupied
		// sector. That one exists, because the empty case has returned above.
		while (n < NUMSECTORS && _pSectors[(i + n) % NUMSECTORS] == 0 &&
			   _pSectors[(i - n + NUMSECTORS) % NUMSECTORS] == 0)
			n++;
		lFilled[i] = 1 - n;
	}
	int iBest = 0;
	for (int i = 0; i < NUMSECTORS; i++)
	{
		_pSectors[i] = lFilled[i];
		if (lFilled[i] < lFilled[iBest])
			iBest = i;
	}
	return iBest;
}

// A negative sector accepts friends in every direction. A friend without a walkable position near
// it does not lower the best distance, so one further away can still be chosen.
CVec3Dfp32 CAI_Behaviour_Avoid::NearestFriendPos(const TList_Vector<CWObject_Interface_AI*>& _lFriends, int _Sector)
{
	CVec3Dfp32 Best = NOPOS;
	fp32 BestSqr = FLT_MAX;
	for (int i = 0; i < _lFriends.Len(); i++)
	{
		CWObject_Interface_AI* pFriend = _lFriends[i];
		if (!pFriend)
			continue;
		const CVec3Dfp32 FriendPos = pFriend->m_LinkedPos.GetRow(3);
		if (_Sector >= 0 && HeadingSector(HeadingTo(m_pAI, FriendPos)) != _Sector)
			continue;
		const fp32 d = m_pAI->SqrDistanceToAgent(pFriend);
		if (d >= BestSqr)
			continue;
		const CVec3Dfp32 p = m_pAI->m_Pathfinder.GetPathPosition_2(pFriend, false);
		if (HasPos(p))
		{
			Best = p;
			BestSqr = d;
		}
	}
	return Best;
}

// Builds the threat histogram, picks the emptiest direction and looks for a place there. NOPOS
// means no way out was found, which makes OnTakeAction crouch.
CVec3Dfp32 CAI_Behaviour_Avoid::FindEscapePosition(int _iAvoid)
{
	for (int i = 0; i < NUMSECTORS; i++)
		m_lSectors[i] = 0;
	if (!m_pAI || !m_pAI->m_pCharacter)
		return NOPOS;

	// The threats: the given object, or every spotted enemy.
	TList_Vector<CWObject_Interface_AI*> lThreats;
	if (_iAvoid > 0)
	{
		if (CWObject_Interface_AI* pThreat = m_pAI->GetInterfaceAI(_iAvoid))
			lThreats.Add(pThreat);
	}
	else
	{
		CAI_AgentCriteria Threats;
		Threats.SetAwareness(CAI_AgentInfo::AWARENESS_SPOT, -1);
		Threats.SetRelation(CAI_AgentInfo::RELATION_ENEMY, -1);
		m_pAI->m_KB.FindAllAgents(Threats, &lThreats);
	}
	TList_Vector<CWObject_Interface_AI*> lFriends;
	CAI_AgentCriteria Friends;
	Friends.SetRelation(CAI_AgentInfo::RELATION_FRIENDLY, CAI_AgentInfo::RELATION_FRIENDLY);
	m_pAI->m_KB.FindAllAgents(Friends, &lFriends);

	// The histogram: each threat's weight falls by one for every doubling of its squared
	// distance beyond 48 units, and rises with what it knows and does.
	const CVec3Dfp32 Own = OwnPos(m_pAI);
	bool bCounted = false;
	for (int i = 0; i < lThreats.Len(); i++)
	{
		CWObject_Interface_AI* pThreat = lThreats[i];
		if (!pThreat)
			continue;
		const CVec3Dfp32 ThreatPos = pThreat->m_LinkedPos.GetRow(3);
		const fp32 d = SqrDist(Own, ThreatPos);
		// Converting a float beyond the int range is undefined, so the squared distance is capped
		// at a value that fits.
		const int s = (d >= 2.0e9f) ? 2000000000 : int(d);
		int Weight = ThreatWeight(s);
		if (Weight <= 0)
			continue;
		if (CAI_AgentInfo* pInfo = m_pAI->m_KB.GetAgentInfo(pThreat->m_iObject))
		{
			// The factors multiply, up to 12 in all: a threat at 96 units with weight 14 counts
			// 168 when it knows of the AI, sees it and attacks.
			if (pInfo->GetAwarenessOfMe() > 2)
				Weight *= 2;
			if (pInfo->CanSee())
				Weight *= 3;
			if (pInfo->IsAttacking())
				Weight *= 2;
		}
		const int Sector = HeadingSector(HeadingTo(m_pAI, ThreatPos));
		// A threat counts double in its own sector and once in each neighbour, wrapping round at
		// the ends. A weight of 14 adds 28 there and 14 on both sides, so the AI does not slip
		// past close beside it.
		m_lSectors[Sector] += 2 * Weight;
		m_lSectors[(Sector + 1) % NUMSECTORS] += Weight;
		m_lSectors[(Sector + NUMSECTORS - 1) % NUMSECTORS] += Weight;
		bCounted = true;
	}

	// No threat counted (none, or all too far away): toward the nearest friend.
	if (!bCounted)
		return NearestFriendPos(lFriends, -1);

	const int iSector = ChooseSector(m_lSectors);
	if (iSector < 0)
		return NearestFriendPos(lFriends, -1);
	// A free sector has a level of zero or less, an occupied one its summed weight. Below 16 a
	// friend in that direction is preferred, below 32 any reachable place will do, and from 32 on
	// no direction is good enough.
	const int Level = m_lSectors[iSector];
	CVec3Dfp32 Pos = NOPOS;
	if (Level < 16 && lFriends.Len() > 0)
		Pos = NearestFriendPos(lFriends, iSector);
	if (Level < 32 && !HasPos(Pos))
	{
		// The middle of the sector: one sector is 1/16 of a turn, so sector 8 gives 0.5 + 0.03125.
		const fp32 Heading = fp32(iSector) * 0.0625f + 0.03125f;
		Pos = m_pAI->FindReachablePosition(Heading, 96.0f, 48.0f, 0.03125f, 0.0625f, 0);
		if (!HasPos(Pos))
			Pos = m_pAI->FindReachablePosition(Heading, 96.0f, 48.0f, 0.125f, 0.5f, 0);
	}
	return Pos;
}

void CAI_Behaviour_Avoid::OnTakeAction()
{
	bool bDone;
	if (!BeginTick(this, &bDone) || bDone)
		return;
	CAI_Core* pAI = m_pAI;

	// A weapon that is not a melee weapon may be changed for a better one.
	if (CAI_Weapon* pWeapon = pAI->m_Weapons.GetWeapon())
		if (!pWeapon->IsMelee())
			pAI->m_Weapons.SelectWeapon(0);

	// A chosen position is kept until the AI is within 32 units of it, so the flight does not
	// change direction with every shift of the threats. Without a position the search is repeated
	// on each tick.
	if (!HasPos(m_EscapePos) || pAI->SqrDistanceToPos(m_EscapePos) <= 32.0f * 32.0f)
		m_EscapePos = FindEscapePosition(m_iAvoid);

	// No way out: crouch where the AI stands.
	const bool bMoved = HasPos(m_EscapePos) && pAI->OnMove(m_EscapePos, -1.0f, true);
	if (!HasPos(m_EscapePos) || (!bMoved && pAI->m_iPathState == CAI_Pathfinder::STATUS_FAILED))
	{
		pAI->m_DeviceStance.Use(CAI_Device_Stance::STANCE_CROUCH, false);
		pAI->OnIdle();
	}
	else if (!bMoved)
	{
		// A move refused for another reason: the core's destination hook may take the
		// tick, else the move is asked again.
		if (!pAI->OfferDestination(m_EscapePos, NOPOS))
			pAI->OnMove(m_EscapePos, -1.0f, true);
	}
}

// =================================================================================
// Escape
// =================================================================================
CAI_Behaviour_Escape::CAI_Behaviour_Escape(CAI_Core* _pAI, const TList_Vector<CVec3Dfp32>& _lPositions)
	: CAI_Behaviour(_pAI, ESCAPE)
{
	// With navigation each position is moved to a walkable place, and those without one are
	// dropped. Without it they are kept as given.
	const bool bNav = HasNavigation(_pAI);
	for (int i = 0; i < _lPositions.Len(); i++)
	{
		const CVec3Dfp32 p = bNav ? _pAI->m_Pathfinder.GetPathPosition(_lPositions[i], -1, 3) : _lPositions[i];
		if (HasPos(p))
			m_lPositions.Add(p);
	}
}

// Replaces the whole list by at most two positions, and the two integers are ignored. The old list
// is cleared before the core is checked, so an invalid core leaves the list empty.
void CAI_Behaviour_Escape::SetParameters(int, int, const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	Reset();
	m_lPositions.Clear();
	m_iCurrent = 0;
	if (!m_pAI || !m_pAI->IsValid(false))
		return;
	for (const CVec3Dfp32* p : {&_a, &_b})
	{
		const CVec3Dfp32 q = HasPos(*p) ? m_pAI->m_Pathfinder.GetPathPosition(*p, -1, 3) : NOPOS;
		if (HasPos(q))
			m_lPositions.Add(q);
	}
}

bool CAI_Behaviour_Escape::IsNearAnyPosition()
{
	for (int i = 0; i < m_lPositions.Len(); i++)
		if (m_pAI->SqrDistanceToPos(m_lPositions[i]) <= 32.0f * 32.0f)
			return true;
	return false;
}

bool CAI_Behaviour_Escape::IsValid()
{
	if (!m_pAI)
		return false;
	if (m_pAI->IsValid(false) && IsNearAnyPosition())
		return true;
	return GetValidSubBehaviour() != nullptr;
}

void CAI_Behaviour_Escape::OnTakeAction()
{
	bool bDone;
	if (!BeginTick(this, &bDone) || bDone)
		return;
	CAI_Core* pAI = m_pAI;

	// Nowhere to run: follow whoever leads.
	if (m_lPositions.Len() == 0)
	{
		// Leader 0, not fixed, makes Follow look for a leader itself.
		RunSub(this, new CAI_Behaviour_Follow(pAI, 0, false));
		return;
	}
	if (spCAI_Behaviour spCombat = CombatBehaviour(pAI))
	{
		RunSub(this, spCombat);
		return;
	}
	if (pAI->OnThreatAlert())
		return;
	// The index is checked because it need not name a position yet. A new one is drawn further
	// down.
	if (m_iCurrent >= 0 && m_iCurrent < m_lPositions.Len() && pAI->OfferDestination(m_lPositions[m_iCurrent], NOPOS))
		return;
	if (pAI->m_iActionLevel <= 1)
		pAI->OnIdle();
	// Being near any of the positions counts as having escaped, not just the one the AI was
	// running to.
	if (IsNearAnyPosition())
	{
		pAI->OnIdle();
		PlayIdleSound(pAI);
		return;
	}
	// A new way out when none is chosen yet or the way to the current one failed.
	if (m_iCurrent < 0 || m_iCurrent >= m_lPositions.Len() || pAI->m_iPathState == CAI_Pathfinder::STATUS_FAILED)
	{
		// The list is not empty here, so the index is valid. The draw covers all positions and can
		// repeat the one whose path failed, so the old search is dropped to let the move start
		// afresh.
		m_iCurrent = RandomIndex(m_lPositions.Len());
		pAI->ResetPathSearch(true);
	}
	pAI->OnMove(m_lPositions[m_iCurrent], pAI->m_fIdleSpeed, true);
	PlayIdleSound(pAI);
}

// =================================================================================
// Hold
// =================================================================================
CAI_Behaviour_Hold::CAI_Behaviour_Hold(CAI_Core* _pAI, const CVec3Dfp32& _Point, const CVec3Dfp32& _LookAngles,
	fp32 _Hesitance, fp32 _MaxDistance)
	: CAI_Behaviour(_pAI, HOLD), m_LookAngles(_LookAngles)
{
	// -1 stands for no limit and has to be kept as it is: squared it would become 1 and read as a
	// limit of one unit.
	m_SqrHesitance = (_Hesitance == -1.0f) ? -1.0f : _Hesitance * _Hesitance;
	m_SqrMaxDistance = (_MaxDistance == -1.0f) ? -1.0f : _MaxDistance * _MaxDistance;
	PlaceAt(_Point);
	// An AI that may not leave its spot never calls out when it spots an enemy.
	if (m_SqrMaxDistance == 0.0f && _pAI)
		_pAI->m_DeviceSound.SetPlayedOnce(2, true);
}

// m_Point keeps the wanted place and m_HoldPos the walkable one near it. If none is found,
// OnTakeAction tries again later from m_Point.
void CAI_Behaviour_Hold::PlaceAt(const CVec3Dfp32& _Point)
{
	m_Point = _Point;
	m_HoldPos = (HasPos(_Point) && HasNavigation(m_pAI)) ? m_pAI->m_Pathfinder.GetPathPosition(_Point, -1, 3) : NOPOS;
}

// The integers carry the distance plus one, so that 0 can mean no limit: 1 gives a distance of 0
// and 101 gives 100, stored as 10000.
void CAI_Behaviour_Hold::SetParameters(int _p1, int _p2, const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	Reset();
	auto Squared = [](int _p) { return (_p == 0) ? -1.0f : fp32(_p - 1) * fp32(_p - 1); };
	m_SqrHesitance = Squared(_p1);
	m_SqrMaxDistance = Squared(_p2);
	m_LookAngles = _b;
	PlaceAt(_a);
}

CStr CAI_Behaviour_Hold::GetDebugString()
{
	if (!m_pAI)
		return CStr();
	CStr Text = CAI_Behaviour::GetDebugString();
	if (HasPos(m_HoldPos))
		Text = Text + "Hold at " + m_HoldPos.GetString() + " ";
	if (m_SqrMaxDistance >= 0.0f)
		Text = Text + CStr("Max distance %d", ToInt(std::sqrt(m_SqrMaxDistance)));
	if (m_SqrHesitance >= 0.0f)
		Text = Text + CStr("Hesitance distance %d", ToInt(std::sqrt(m_SqrHesitance)));
	return Text;
}

// Called on crossing the limit in either direction. The cleared countdown lets the walk back begin
// without a wait.
void CAI_Behaviour_Hold::StartReturning(bool _bReturning)
{
	m_bReturning = _bReturning;
	m_Countdown = 0;
	StopAiming(m_pAI);
}

// Aims at a point 100 units ahead along the wanted heading. The pitch in the angles plays no part.
void CAI_Behaviour_Hold::TurnToLook()
{
	if (HasPos(m_LookAngles))
		m_pAI->TurnTowards(AlongHeading(OwnPos(m_pAI), m_LookAngles.z, 100.0f), 0.1f);
}

// Unlike the other behaviours here it runs its sub-behaviour itself, because the fight has to be
// kept within the distance limit. Without such a fight it walks to the hold position and looks the
// given way.
void CAI_Behaviour_Hold::OnTakeAction()
{
	CAI_Core* pAI = m_pAI;
	if (!pAI || !pAI->IsValid(false) || !pAI->m_pServer)
		return;
	const fp32 Half = HalfLongSize(pAI);
	// Even a limit of 0 leaves some room, half the long size of the character, so small shifts on
	// the spot do not count as leaving it.
	const fp32 R = std::max(m_SqrMaxDistance, Half * Half);
	const bool bAllowMelee = (pAI->m_UseFlags & CAI_Core::USEFLAGS_ALLOWMELEEATTACK) != 0;
	const int ControlMode = pAI->GetOwnControlMode();

	if (CAI_Behaviour* pSub = GetValidSubBehaviour())
	{
		// Without a place or a limit there is nothing to enforce, and the sub-behaviour acts
		// freely.
		if (!HasPos(m_HoldPos) || m_SqrMaxDistance < 0.0f)
		{
			pSub->OnTakeAction();
			return;
		}
		const bool bInside = pAI->SqrDistanceToPos(m_HoldPos) < R;
		if (bInside)
		{
			if (m_bReturning)
				StartReturning(false);
			// The mode tells the sub-behaviour where it stands: 0 inside a limit above zero, 1
			// inside when the AI may not leave its spot, 2 outside. It is set before the
			// sub-behaviour acts, so that it applies to this tick.
			if (m_SqrMaxDistance != 0.0f)
				pSub->SetMode(0);
			else
			{
				if (ControlMode != 1 && !bAllowMelee)
					pAI->m_DeviceMove.Free();
				pSub->SetMode(1);
			}
		}
		else
		{
			if (ControlMode != 1 && !bAllowMelee)
				pAI->m_DeviceMove.Free();
			if (!m_bReturning && !bAllowMelee)
				StartReturning(true);
			pSub->SetMode(2);
		}
		// Holds a reference during the call, so the sub-behaviour is not destroyed while it runs
		// if the call replaces m_spSubBehaviour.
		spCAI_Behaviour spKeep = pSub;
		pSub->OnTakeAction();
		// This comes after the sub-behaviour's action so that Hold has the last word on movement:
		// inside the limit the AI stands, outside it heads back. An allowed melee attack suspends
		// the way back and the turning.
		if (bInside)
		{
			pAI->OnIdle();
			if (ControlMode == 0 && !bAllowMelee)
				TurnToLook();
		}
		else if (m_bReturning && pAI->m_DeviceMelee.IsAvailable() && !bAllowMelee)
		{
			pAI->m_DeviceMove.Free();
			if (m_Countdown > 0)
			{
				m_Countdown--;
				pAI->OnIdle();
			}
			else
				pAI->OnMove(m_HoldPos, pAI->m_fIdleSpeed, true);
		}
		return;
	}

	// Reached when the sub-behaviour is no longer valid. The local reference keeps it alive until
	// its reset is done and the member is cleared.
	if (m_spSubBehaviour)
	{
		spCAI_Behaviour spOld = m_spSubBehaviour;
		spOld->Reset();
		m_spSubBehaviour = nullptr;
	}
	if (m_SqrMaxDistance == 0.0f && (!HasPos(m_HoldPos) || pAI->SqrDistanceToPos(m_HoldPos) <= Half * Half))
		pAI->OnIdle();

	if (spCAI_Behaviour spCombat = CombatBehaviour(pAI))
	{
		RunSub(this, spCombat);
		return;
	}
	if (pAI->OnThreatAlert())
		return;
	if (pAI->OfferDestination(m_HoldPos, NOPOS))
		return;

	if (HasPos(m_LookAngles))
		pAI->m_fDefaultHeading = m_LookAngles.z;
	if (HasPos(m_HoldPos))
	{
		// Within 32 units the AI counts as in place. It then stands and turns to its look
		// direction instead of correcting small offsets.
		if (pAI->SqrDistanceToPos(m_HoldPos) > 32.0f * 32.0f)
		{
			pAI->OnMove(m_HoldPos, pAI->m_fIdleSpeed, true);
			if (pAI->m_bDestinationReached)
				StopAiming(pAI);
		}
		else
		{
			pAI->OnIdle();
			TurnToLook();
		}
	}
	else
	{
		// No walkable place was found earlier, so the search is repeated now and then with a
		// larger last argument, 10 instead of 3. If that fails too, the point is given up and the
		// AI stays where it is.
		if (HasPos(m_Point) && EveryNth(pAI, 100))
		{
			m_HoldPos = pAI->m_Pathfinder.GetPathPosition(m_Point, -1, 10);
			if (!HasPos(m_HoldPos))
				m_Point = NOPOS;
		}
		pAI->OnIdle();
	}
	PlayIdleSound(pAI);
}
