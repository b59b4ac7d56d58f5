// The ranged weapon wrappers: the aim level kept while the AI aims at one target, the
// rating of a shot, the fire matrix with its spread and forced misses, the bow's draw
// and release, and the aim point of area weapons.
#include "AI_WeaponHandler.h"

#include "AICore.h"
#include "WObj_Interface_AI.h"
#include "Wrpg/WRPGItem.h"

#include "MMisc.h"
#include "Server/WServer.h"

#include <algorithm>
#include <cmath>

namespace
{
// Marks "no position". Callers compare against it exactly, which works because the marker is
// copied around and never calculated with.
const CVec3Dfp32 g_NoPos(FLT_MAX, FLT_MAX, FLT_MAX);

fp32 RandomFraction()
{
	return fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX);
}

bool IsNoPos(const CVec3Dfp32& _Pos)
{
	return _Pos.x == FLT_MAX && _Pos.y == FLT_MAX && _Pos.z == FLT_MAX;
}

// A zero vector comes back unchanged, so coinciding points cause no division by zero, but the
// result is then not of unit length.
CVec3Dfp32 Normalized(const CVec3Dfp32& _v)
{
	const fp32 l = _v.Length();
	return (l > 0.0f) ? _v * (1.0f / l) : _v;
}
} // namespace

// ---------------------------------------------------------------------------------
// CAI_Weapon_Ranged
// ---------------------------------------------------------------------------------
CAI_Weapon_Ranged::CAI_Weapon_Ranged(CAI_Core* _pAI, CRPG_Object_Item* _pItem, int _Type)
	: CAI_Weapon(_pAI, _pItem, _Type), m_TargetPoint(g_NoPos), m_bAimedThisTick(0), m_iAimTarget(0), m_AimLevel(0.0f),
	  m_AimBonus(0.0f)
{
}

void CAI_Weapon_Ranged::OnReset()
{
	CAI_Weapon::OnReset();
	ForgetTargetPoint();
	m_bAimedThisTick = 0;
	m_iAimTarget = 0;
	m_AimLevel = 0.0f;
	m_AimBonus = 0.0f;
}

// Turning -1 into 100 keeps such a weapon usable for the callers here, which treat 0 as empty.
// Without a character the answer is 0, so the weapon counts as empty too.
int CAI_Weapon_Ranged::GetAmmo(bool _bAlt)
{
	CWObject_Interface_AI* pChar = Character();
	if (!pChar)
		return 0;
	const int Ammo = pChar->AI_GetRPGAttribute(_bAlt ? 5 : 4);
	return (Ammo == -1) ? 100 : Ammo;
}

bool CAI_Weapon_Ranged::IsUnusable()
{
	return GetAmmo(false) == 0;
}

fp32 CAI_Weapon_Ranged::GetMaxRange(CAI_AgentInfo*) { return 1000000.0f; }
fp32 CAI_Weapon_Ranged::GetMinRange(CAI_AgentInfo*) { return 0.0f; }

bool CAI_Weapon_Ranged::IsInRange(CAI_AgentInfo* _pAgent)
{
	CWObject_Interface_AI* pChar = Character();
	if (!_pAgent || !pChar)
		return false;
	CAI_AgentCriteria Criteria;
	Criteria.SetQueries(CAI_AgentInfo::CANSEE, 0);
	// The maximum is asked for without an agent, so a bow answers its plain m_MaxRange here, while
	// the estimate passes the agent and gets the range corrected for height.
	Criteria.SetDistance(pChar->m_LinkedPos.GetRow(3), GetMaxRange(nullptr), GetMinRange(_pAgent));
	return _pAgent->Matches(Criteria);
}

// Has a side effect: a successful look stores the visible point in m_TargetPoint, where
// GetFireMatrix picks it up. A target whose position is too uncertain clears the point; one that
// is merely hidden leaves it as it was.
bool CAI_Weapon_Ranged::CanSeeTarget(CAI_AgentInfo* _pAgent)
{
	if (!_pAgent)
		return false;
	if (_pAgent->GetSuspectedPosUncertainty() > fp32(MAXUNCERTAINTY))
	{
		ForgetTargetPoint();
		return false;
	}
	CVec3Dfp32 Seen = g_NoPos;
	const bool bSees = _pAgent->CanSee(&Seen);
	if (bSees)
		m_TargetPoint = Seen;
	return bSees;
}

// Must run before the level is read or changed for a target, since a level earned on one object
// must not count for another.
void CAI_Weapon_Ranged::NoteAimTarget(int _iObject)
{
	if (_iObject != m_iAimTarget)
	{
		m_AimLevel = 0.0f;
		m_iAimTarget = _iObject;
	}
}

void CAI_Weapon_Ranged::OnAim(CAI_AgentInfo* _pAgent)
{
	CWObject_Interface_AI* pAgent = AgentObject(_pAgent);
	if (!IsValid() || !pAgent)
		return;
	// Faces the spot where the AI believes the target to be, which can differ from where it
	// stands.
	FacePoint(m_pAI->GetAgentFocusPoint(pAgent, _pAgent->GetSuspectedPosition()));
	NoteAimTarget(pAgent->m_iObject);
	// Consumed by the next OnRefresh. Aim has to be renewed between two refreshes of a wielded
	// weapon, or the level and the target are dropped.
	m_bAimedThisTick = 1;
}

void CAI_Weapon_Ranged::OnUse(CAI_AgentInfo* _pAgent, int)
{
	CWObject_Interface_AI* pAgent = AgentObject(_pAgent);
	if (!pAgent || !m_pAI)
		return;
	// Comes before the halving below, so a shot at a new target starts from level 0.
	NoteAimTarget(pAgent->m_iObject);
	const CVec3Dfp32 Focus = m_pAI->GetAgentFocusPoint(pAgent, _pAgent->GetSuspectedPosition());
	if (GetAmmo(false) <= 0)
	{
		// Nothing left to shoot: another weapon is asked for instead.
		FacePoint(Focus);
		// This path returns with the use counter and the aim level untouched, as no shot is made.
		m_pAI->m_DeviceWeapon.Use(2, -1);
		m_bAimedThisTick = 1;
		return;
	}
	m_UseCounter = 0;
	FacePoint(Focus);
	m_bAimedThisTick = 1;
	// Each shot costs half the aim: a level of 60 falls to 30 and has to be built up again by
	// further aiming.
	m_AimLevel *= 0.5f;
}

int CAI_Weapon_Ranged::GetAimLevel(CAI_AgentInfo* _pAgent)
{
	CWObject_Interface_AI* pAgent = AgentObject(_pAgent);
	return (pAgent && pAgent->m_iObject == m_iAimTarget) ? int(m_AimLevel) : 0;
}

// Gain per refresh, given on even AI ticks only. The first term pulls the level towards 50, the
// second takes up to 36 off as facing factor 1 falls from 1 to 0. With both factors at 1 and skill
// 100, level 0 gains 25 and level 25 gains 12.5. Above 50 the first term turns negative, so higher
// levels come from the standing bonus added in OnRefresh.
fp32 CAI_Weapon_Ranged::GetAimGain(CAI_AgentInfo* _pAgent)
{
	CWObject_Interface_AI* pChar = Character();
	CWObject_Interface_AI* pAgent = AgentObject(_pAgent);
	if (!pChar || !pAgent || pChar->AI_GetRPGAttribute(2) != 0 || (m_pAI->m_iAITick & 1))
		return 0.0f;
	const fp32 F2 = m_pAI->GetFacingFactor(pAgent, 2);
	const fp32 F1 = m_pAI->GetFacingFactor(pAgent, 1);
	return F2 * (50.0f - m_AimLevel) * fp32(m_pAI->m_iSkill) / 100.0f * 0.5f - (1.0f - F1) * 36.0f;
}

void CAI_Weapon_Ranged::OnRefresh()
{
	if (!m_pAI || !m_pAI->IsValid(false))
		return;
	if (IsWielded())
	{
		// The point is good for one refresh only; CanSeeTarget or GetFireMatrix finds a fresh one
		// when it is needed.
		ForgetTargetPoint();
		CAI_AgentInfo* pInfo = m_iAimTarget ? m_pAI->m_KB.GetAgentInfo(m_iAimTarget) : nullptr;
		CWObject_Interface_AI* pAgent = AgentObject(pInfo);
		if (pAgent && m_bAimedThisTick && pInfo->GetSuspectedPosUncertainty() < fp32(MAXUNCERTAINTY))
		{
			m_AimLevel += GetAimGain(pInfo);
			// Movement since the target's last position; 0.1 or less on each axis still counts as
			// standing.
			const CVec3Dfp32 Move = pAgent->m_LinkedPos.GetRow(3) - pAgent->m_LastPos.GetRow(3);
			const bool bMoved = std::fabs(Move.x) > 0.1f || std::fabs(Move.y) > 0.1f || std::fabs(Move.z) > 0.1f;
			if (bMoved)
			{
				// The bonus of a standing target is lost once it moves.
				m_AimLevel -= m_AimBonus;
				m_AimBonus = 0.0f;
			}
			else if (m_AimLevel < 100.0f)
			{
				// Added to both values so that the sum can be taken back later: five refreshes
				// with a bonus of 2 raise the level by 10, and the target's first move removes
				// those 10 again.
				m_AimLevel += m_pAI->m_fAimBonus;
				m_AimBonus += m_pAI->m_fAimBonus;
			}
			m_AimLevel = std::clamp(m_AimLevel, 0.0f, 100.0f);
		}
		else
		{
			// Reached when the target is gone, was not aimed at since the last refresh, or has
			// become too uncertain. With m_iAimTarget at 0, GetFireMatrix returns without writing
			// a matrix.
			m_AimLevel = 0.0f;
			m_AimBonus = 0.0f;
			m_iAimTarget = 0;
		}
	}
	// Cleared for an unwielded weapon as well, whose level and target are otherwise kept.
	m_bAimedThisTick = 0;
	CAI_Weapon::OnRefresh();
}

// Leaves the estimate empty unless a shot is possible. A target with a well-known position is
// rated in full, an uncertain one gets a token value. Ranges and visibility go through virtual
// methods, which is how the bow and the area weapons change the result.
void CAI_Weapon_Ranged::GetRangedEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo* _pAgent)
{
	_Est.Clear();
	CWObject_Interface_AI* pChar = Character();
	CWObject_Interface_AI* pAgent = AgentObject(_pAgent);
	if (!pChar || !pAgent || pChar->AI_GetRPGAttribute(2) != 0 || GetAmmo(false) == 0)
		return;
	const CVec3Dfp32 Suspected = _pAgent->GetSuspectedPosition();
	if (IsNoPos(Suspected))
		return;
	const fp32 d2 = Suspected.DistanceSqr(pChar->m_LinkedPos.GetRow(3));
	const fp32 Min = GetMinRange(_pAgent), Max = GetMaxRange(_pAgent);
	if (d2 < Min * Min || d2 > Max * Max)
		return;
	if (_pAgent->GetSuspectedPosUncertainty() < fp32(MAXUNCERTAINTY))
	{
		// Only the target already being aimed at is rated, so OnAim or OnUse must have named it
		// first. The visibility test runs first and may store the target point.
		if (!CanSeeTarget(_pAgent) || pAgent->m_iObject != m_iAimTarget)
			return;
		const fp64 h = GetAimLevel(_pAgent);
		const fp64 s = m_pAI->m_iSkill;
		const fp64 F = m_pAI->GetFacingFactor(pAgent, 0);
		const fp64 t = std::sqrt(fp64(d2));
		// Falls with distance and rises with aim, skill and facing; the cap of 99 keeps the
		// divisor at 1 or more. Facing 1, skill 50, aim 40 and distance 1000 give 407.4 / 10 =
		// 40.7. At distance 0 the division yields infinity, or NaN if the first factor is 0 too;
		// the self-comparison below catches the NaN.
		fp64 v = (1.0 - (1.0 - F) * (1.0 - s / 100.0)) * 407436.6543 / (t * (100.0 - std::min(99.0, h + s)));
		if (t < 100.0)
			v *= 0.5;
		// A target at no distance at all rates as the best shot there is.
		if (!(v == v))
			v = 1e9;
		// The floor of 10 keeps a possible shot from rating 0: it still comes out as 12.
		v = std::max(v, 10.0);
		if (v > 150.0)
			_Est.Set(CAI_ActionEstimate::VALUE_OFFENSIVE, 100);
		else
		{
			// A curve that climbs steeply at first and flattens towards 150: 40.7 rates 46, 75
			// rates 75 and 150 rates 100.
			const fp64 w = v / 150.0 - 1.0;
			_Est.Set(CAI_ActionEstimate::VALUE_OFFENSIVE, int((1.0 - w * w) * 100.0));
		}
	}
	else if (_pAgent->HasLineOfFire())
	{
		// The position is only guessed at, so the shot gets a low fixed value and goes for the
		// chest at the suspected position.
		_Est.Set(CAI_ActionEstimate::VALUE_OFFENSIVE, 10);
		m_TargetPoint = CAI_Core::GetAgentChestPoint(pAgent, Suspected);
	}
}

void CAI_Weapon_Ranged::GetEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo* _pAgent, int, const CAI_FightSituation&)
{
	GetRangedEstimate(_Est, _pAgent);
}

CVec3Dfp32 CAI_Weapon_Ranged::FindTargetPoint(CAI_AgentInfo* _pAgent)
{
	CWObject_Interface_AI* pAgent = AgentObject(_pAgent);
	if (!pAgent)
		return g_NoPos;
	CVec3Dfp32 Point = m_pAI->FindVisiblePoint(pAgent->m_iObject, true);
	if (IsNoPos(Point))
		Point = CAI_Core::GetChestPoint(pAgent);
	// The point was found on the real object, so it is shifted by the error in the AI's belief: a
	// target believed 40 units to the left is shot at 40 units to the left.
	const CVec3Dfp32 Suspected = _pAgent->GetSuspectedPosition();
	if (!IsNoPos(Suspected))
		Point += Suspected - pAgent->m_LinkedPos.GetRow(3);
	return Point;
}

// Every early return leaves *_pMat as it was, so the caller has to supply a usable matrix
// beforehand. Uses random numbers, so two calls for the same target can give different directions.
void CAI_Weapon_Ranged::GetFireMatrix(CMat4Dfp32* _pMat)
{
	if (!_pMat || !m_pAI || !m_pAI->IsValid(false))
		return;
	CWObject_Interface_AI* pChar = m_pAI->m_pCharacter;
	CAI_AgentInfo* pInfo = m_iAimTarget ? m_pAI->m_KB.GetAgentInfo(m_iAimTarget) : nullptr;
	CWObject_Interface_AI* pAgent = AgentObject(pInfo);
	if (!pAgent)
		return;

	// 1-2: the point aimed at and the straight direction to it.
	if (!HasTargetPoint())
		m_TargetPoint = FindTargetPoint(pInfo);
	const CVec3Dfp32 AimPos = m_pAI->GetAimPosition();
	m_pAI->Debug_RenderWire(AimPos, m_TargetPoint, 0xffff0000, 1.0f);
	CVec3Dfp32 Dir = Normalized(m_TargetPoint - AimPos);

	// 3-4: a spread that shrinks with aim, skill and facing.
	const fp32 Skill = fp32(m_pAI->m_iSkill);
	const fp32 a = std::min(100.0f, fp32(GetAimLevel(pInfo)) + Skill) / 100.0f;
	// Poor facing takes less off the more skilled the character is, and nothing at skill 100.
	const fp32 q = std::max(0.0f, a - (1.0f - m_pAI->GetFacingFactor(pAgent, 0)) * (1.0f - Skill / 100.0f));
	const fp32 e = m_pAI->GetFacingFactor(pAgent, 4) * q;
	const CVec3Dfp32 SideAxis = pChar->m_LinkedPos.GetRow(1);
	const CVec3Dfp32 UpAxis = pChar->m_LinkedPos.GetRow(2);
	if (e < 1.0f)
	{
		// Aim 30, skill 50 and facing factors of 1 give e = 0.8 and s = 0.36, so the direction
		// shifts by up to 0.058 sideways and 0.029 up or down. At 1000 units that is about 58 and
		// 29 units.
		const fp32 s = 1.0f - e * e;
		const fp32 u = RandomFraction();
		const fp32 u2 = RandomFraction();
		Dir += SideAxis * ((2.0f * u - 1.0f) * s * 0.16f) + UpAxis * ((2.0f * u2 - 1.0f) * s * 0.08f);
		Dir = Normalized(Dir);
	}

	// 5: the hit ratio (less the aim setting) decides whether the shot must miss.
	if (fp32(int(m_pAI->m_iHitRatio) - int(m_pAI->m_iAimSetting)) < RandomFraction() * 100.0f)
	{
		const CVec3Dfp32 c = CAI_Core::GetBoxCenter(pAgent);
		const CVec3Dfp32 Size = CAI_Core::GetBoxSize(pAgent);
		const fp32 e1 = M_Sqrt(Size.x * Size.x + Size.y * Size.y);
		const fp32 e2 = M_Sqrt(Size.x * Size.x + Size.z * Size.z);
		const fp32 Dist = pChar->m_LinkedPos.GetRow(3).Distance(pAgent->m_LinkedPos.GetRow(3));
		// Where the spread direction arrives at the target's distance. If that is already far
		// enough off the box centre, the shot is kept as it is.
		const CVec3Dfp32 p = AimPos + Dir * Dist;
		const bool bMisses = (p.x - c.x) * (p.x - c.x) >= e1 * e1 && (p.y - c.y) * (p.y - c.y) >= e2 * e2;
		if (!bMisses)
		{
			const fp32 r = RandomFraction();
			const fp32 u = RandomFraction();
			const fp32 u2 = RandomFraction();
			fp32 Side, Up;
			if (r < 0.75f)
			{
				// Three in four forced misses go wide sideways. The mapping leaves out the middle:
				// u = 0.75 gives 1.5 * e1 and u = 0.25 gives -1.5 * e1, never less than e1 either
				// way, while the height is free.
				Side = ((u > 0.5f) ? u : u - 1.0f) * 2.0f * e1;
				Up = (2.0f * u2 - 1.0f) * 1.5f * e2;
			}
			else
			{
				Side = (2.0f * u - 1.0f) * 2.0f * e1;
				// The remaining quarter goes over or under by 0.75 to 1.5 times e2, with the side
				// left free.
				Up = ((u2 > 0.5f) ? u2 : u2 - 1.0f) * 1.5f * e2;
			}
			// Dir has unit length, so it is scaled to the target's distance first; the offsets
			// then apply in world units at the target.
			Dir = Normalized(Dir * Dist + SideAxis * Side + UpAxis * Up);
		}
	}

	// 6: the matrix of the shot.
	_pMat->SetRow(0, Dir);
	// The second axis must not be nearly parallel to Dir, or no proper matrix could be rebuilt
	// from rows 0 and 2. Steep shots therefore use the y axis.
	_pMat->SetRow(2, (std::fabs(Dir.z) >= 0.99f) ? CVec3Dfp32(0.0f, 1.0f, 0.0f) : CVec3Dfp32(0.0f, 0.0f, 1.0f));
	_pMat->RecreateMatrix(0, 2);
	_pMat->SetRow(3, CAI_Core::GetAimPoint(pChar));
}

// ---------------------------------------------------------------------------------
// CAI_Weapon_Bow
// ---------------------------------------------------------------------------------
CAI_Weapon_Bow::CAI_Weapon_Bow(CAI_Core* _pAI, CRPG_Object_Item* _pItem, int _Type)
	: CAI_Weapon_Ranged(_pAI, _pItem, _Type), m_ArrowDrop(0.75f), m_ArrowSpeed(30.0f), m_MaxRange(1200.0f),
	  m_ReleaseTick(0)
{
}

void CAI_Weapon_Bow::OnReset()
{
	CAI_Weapon_Ranged::OnReset();
	m_ReleaseTick = 0;
}

// Ammunition is not asked about here, unlike in the base class, though the estimate still stays
// empty when it is 0.
bool CAI_Weapon_Bow::IsUnusable()
{
	return !IsValid();
}

fp32 CAI_Weapon_Bow::GetMaxRange(CAI_AgentInfo* _pAgent)
{
	if (!IsValid())
		return 0.0f;
	CWObject_Interface_AI* pAgent = AgentObject(_pAgent);
	if (!pAgent)
		return m_MaxRange;
	// Arrows fall: a target above reaches less far.
	const fp32 dz = CAI_Core::GetBoxCenter(pAgent).z - m_pAI->GetAimPosition().z;
	// With a range of 1200, a target 100 higher is reached up to 1000 and one 100 lower up to
	// 1300. From 600 above, the range is 0.
	return std::max(0.0f, (dz > 0.0f) ? m_MaxRange - 2.0f * dz : m_MaxRange - dz);
}

void CAI_Weapon_Bow::OnUse(CAI_AgentInfo* _pAgent, int _Action)
{
	if (!IsValid() || !_pAgent || !m_pAI->m_pServer)
		return;
	// Starts the draw. OnRefresh lets the arrow go 50 ticks later, and until then GetEstimate
	// stays empty so that no second attack is proposed. Another use during the draw sets the
	// release back.
	m_ReleaseTick = m_pAI->m_pServer->GetGameTick() + 50;
	CAI_Weapon_Ranged::OnUse(_pAgent, _Action);
}

void CAI_Weapon_Bow::OnAim(CAI_AgentInfo* _pAgent)
{
	if (!IsValid() || !_pAgent)
		return;
	CAI_Weapon_Ranged::OnAim(_pAgent);
}

// Runs the draw that OnUse started. The release ticks are compared for equality, so a refresh has
// to happen on that very tick.
void CAI_Weapon_Bow::OnRefresh()
{
	if (!IsValid() || !m_pAI->m_pServer)
		return;
	// Used at tick 100, the arrow is due at 150 and the bow is checked at tick 110. If it is not
	// loaded then, the release moves to 110 and happens further down in this same call.
	const int Tick = m_pAI->m_pServer->GetGameTick();
	// A bow that is still not loaded ten ticks into the draw lets go at once.
	if (m_ReleaseTick == Tick + 40 && !m_pAI->m_pCharacter->AI_IsBowLoaded())
		m_ReleaseTick = Tick;
	const bool bTargetExists = m_iAimTarget && m_pAI->m_pServer->Object_Get(m_iAimTarget);
	if (bTargetExists && Tick < m_ReleaseTick)
	{
		CAI_Weapon_Ranged::OnRefresh();
		return;
	}
	// Does not depend on the target, so a drawn arrow also leaves when its target has vanished.
	if (Tick == m_ReleaseTick)
	{
		m_pAI->m_DeviceRanged.Use(4);
		ForgetTargetPoint();
	}
	CAI_Weapon_Ranged::OnRefresh();
}

void CAI_Weapon_Bow::GetEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo* _pAgent, int, const CAI_FightSituation&)
{
	_Est.Clear();
	if (m_pAI && m_pAI->m_pServer && m_pAI->m_pServer->GetGameTick() < m_ReleaseTick)
		return;
	GetRangedEstimate(_Est, _pAgent);
}

void CAI_Weapon_Bow::GetFireMatrix(CMat4Dfp32* _pMat)
{
	if (!_pMat || !m_pAI || !m_pAI->IsValid(false))
		return;
	CAI_AgentInfo* pInfo = m_iAimTarget ? m_pAI->m_KB.GetAgentInfo(m_iAimTarget) : nullptr;
	CWObject_Interface_AI* pAgent = AgentObject(pInfo);
	if (!pAgent)
		return;
	if (!HasTargetPoint())
		m_TargetPoint = FindTargetPoint(pInfo);
	m_TargetPoint.z += 16.0f;

	// A target busy with another opponent is mostly left alone by an enemy bowman.
	const int8 HitRatio = m_pAI->m_iHitRatio;
	// The miss roll in the base method reads the core's hit ratio, so it is lowered for that one
	// call and put back afterwards, as other users of the core share it. A ratio of 60 becomes 10,
	// one of 5 stays 5.
	if (!m_pAI->m_KB.IsPlayerAlly() && m_pAI->GetOpponentCount(pAgent, false) != 0 &&
		pAgent->AI_GetTarget() != m_pAI->m_pCharacter->m_iObject)
		m_pAI->m_iHitRatio = std::min<int8>(HitRatio, 10);
	CAI_Weapon_Ranged::GetFireMatrix(_pMat);
	m_pAI->m_iHitRatio = HitRatio;
}

void CAI_Weapon_Bow::DrawTrajectory()
{
	if (!IsValid())
		return;
	CMat4Dfp32 Mat;
	if (!GetOwnMatrix(Mat))
		return;
	CVec3Dfp32 Pos = m_pAI->GetAimPosition();
	CVec3Dfp32 Velocity = Mat.GetRow(0) * m_ArrowSpeed;
	// Each step moves by the velocity, then lowers its z by m_ArrowDrop. Fired level with the
	// default values, the arrow is 600 units out and 142.5 lower after 20 steps.
	for (int i = 0; i < 100; i++)
	{
		const CVec3Dfp32 Next = Pos + Velocity;
		m_pAI->Debug_RenderWire(Pos, Next, 0xff00ff00, 1.0f);
		Velocity.z -= m_ArrowDrop;
		Pos = Next;
	}
}

// ---------------------------------------------------------------------------------
// CAI_Weapon_Ranged_AreaEffect
// ---------------------------------------------------------------------------------
CAI_Weapon_Ranged_AreaEffect::CAI_Weapon_Ranged_AreaEffect(CAI_Core* _pAI, CRPG_Object_Item* _pItem, int _Type)
	: CAI_Weapon_Ranged(_pAI, _pItem, _Type), m_EffectRadius(_pItem ? 100.0f : 0.0f)
{
}

// Unlike the base method this stores no point and forgets any old one, so that GetFireMatrix
// chooses the point itself.
bool CAI_Weapon_Ranged_AreaEffect::CanSeeTarget(CAI_AgentInfo* _pAgent)
{
	ForgetTargetPoint();
	if (!_pAgent || !m_pAI || _pAgent->GetSuspectedPosUncertainty() > fp32(MAXUNCERTAINTY))
		return false;
	return _pAgent->CanSee();
}

void CAI_Weapon_Ranged_AreaEffect::GetEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo* _pAgent, int,
	const CAI_FightSituation&)
{
	// The difference from the base lies in the virtual calls: GetMinRange answers the effect
	// radius, so a target closer than 100 units gets an empty estimate, and CanSeeTarget leaves no
	// aim point behind.
	GetRangedEstimate(_Est, _pAgent);
}

void CAI_Weapon_Ranged_AreaEffect::GetFireMatrix(CMat4Dfp32* _pMat)
{
	if (!_pMat || !m_pAI || !m_pAI->IsValid(false))
		return;
	// The point has to be set before the base method runs, which would otherwise choose one with
	// FindTargetPoint.
	if (m_iAimTarget && !HasTargetPoint() && m_pAI->m_pServer)
	{
		CWObject* pAgent = m_pAI->m_pServer->Object_Get(m_iAimTarget);
		if (pAgent)
		{
			const CVec3Dfp32 Pos = pAgent->m_LinkedPos.GetRow(3);
			// Offsets from the object's position: the position itself, the chest and the
			// vulnerable point. If no line to them is found, the position is used anyway.
			const CVec3Dfp32 lOffsets[3] = {CVec3Dfp32(0.0f, 0.0f, 0.0f), CAI_Core::GetChestPoint(pAgent) - Pos,
				CAI_Core::GetVulnerablePoint(pAgent) - Pos};
			m_TargetPoint = m_pAI->FindLinePoint(m_pAI->GetAimPosition(), m_iAimTarget, lOffsets, 3,
				m_pAI->GetCharacterIndex(), false);
			if (IsNoPos(m_TargetPoint))
				m_TargetPoint = Pos;
		}
	}
	CAI_Weapon_Ranged::GetFireMatrix(_pMat);
}
