// The plain and melee weapon wrappers: use, aim and wield requests through the
// devices, the melee ranges and the estimates of the melee manoeuvres.
#include "AI_WeaponHandler.h"

#include "AICore.h"
#include "WObj_Interface_AI.h"
#include "Wrpg/WRPGItem.h"

#include "MMisc.h"
#include "Server/WServer.h"

#include <algorithm>

namespace
{
const CVec3Dfp32 g_NoPos(FLT_MAX, FLT_MAX, FLT_MAX);

fp32 RandomFraction()
{
	return fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX);
}

bool IsOneOf(uint32 _v, std::initializer_list<uint32> _l)
{
	return std::find(_l.begin(), _l.end(), _v) != _l.end();
}

void SetValues(CAI_ActionEstimate& _Est, int _Offensive, int _Defensive)
{
	_Est.Set(CAI_ActionEstimate::VALUE_OFFENSIVE, _Offensive);
	_Est.Set(CAI_ActionEstimate::VALUE_DEFENSIVE, _Defensive);
}
} // namespace

// Built on the first call and shared from then on by every caller;
// CAI_WeaponHandler::SelectBestWeaponFor passes it when it compares weapons outside any particular
// fight.
const CAI_FightSituation& CAI_FightSituation::Neutral()
{
	static const CAI_FightSituation s_Neutral;
	return s_Neutral;
}

// ---------------------------------------------------------------------------------
// CAI_Weapon
// ---------------------------------------------------------------------------------
CAI_Weapon::CAI_Weapon(CAI_Core* _pAI, CRPG_Object_Item* _pItem, int _Type)
	: m_pAI(_pAI), m_spItem(_pItem), m_Type(_Type), m_UseCounter(-1)
{
}

CAI_Weapon::~CAI_Weapon() = default;

CAI_Weapon* CAI_Weapon::GetDefault()
{
	// Never released: the default answers for a missing weapon for the whole run.
	static CAI_Weapon* s_pDefault = [] {
		CAI_Weapon* p = new CAI_Weapon(nullptr, nullptr, TYPE_UNKNOWN);
		p->MRTC_AddRef();
		return p;
	}();
	return s_pDefault;
}

// Non-weapons rank highest at 20, then types 15 to 19 at 10, types 2 to 13 at 5, and the rest at
// 0. The 0 matters: SelectWeapon accepts only priorities above 0, while GetBestWeaponItem starts
// at -1 and can return such an item.
int CAI_Weapon::GetTypePriority(int _Type)
{
	if (_Type == TYPE_NONWEAPON)
		return 20;
	if (_Type >= 15 && _Type <= 19)
		return 10;
	if (_Type >= 2 && _Type <= 13)
		return 5;
	return 0;
}

// The default weapon has neither item nor core, so it fails here and the operations guarded by
// this test do nothing for it.
bool CAI_Weapon::IsValid() const
{
	return m_spItem && m_pAI && m_pAI->IsValid(false);
}

CWObject_Interface_AI* CAI_Weapon::Character() const
{
	return IsValid() ? m_pAI->m_pCharacter : nullptr;
}

CWObject_Interface_AI* CAI_Weapon::AgentObject(CAI_AgentInfo* _pAgent)
{
	return _pAgent ? _pAgent->GetAgent() : nullptr;
}

// Uses the core without a test, so callers must have passed IsValid first.
void CAI_Weapon::FacePoint(const CVec3Dfp32& _Pos)
{
	m_pAI->OnStub27(&_Pos);
}

void CAI_Weapon::SetAI(CAI_Core* _pAI)
{
	m_pAI = _pAI;
	OnReset();
}

// A weapon counts as wielded if its item is in the character's slot for the wanted mode (1 ranged,
// 0 melee).
bool CAI_Weapon::IsWielded()
{
	CWObject_Interface_AI* pChar = Character();
	if (!pChar)
		return false;
	const bool bRanged = m_pAI->m_Weapons.WantsRanged();
	CRPG_Object* pCurrent = pChar->AI_GetRPGItem(bRanged ? 1 : 0);
	if (pCurrent && pCurrent == static_cast<CRPG_Object*>(m_spItem.Get()))
		return true;
	// With another item in that slot, or none, the weapon's kind alone decides. Several wrappers
	// can therefore answer true at once, and the handler settles it by taking the first in its
	// list.
	return bRanged ? IsRanged() : IsMelee();
}

void CAI_Weapon::OnReset()
{
	m_UseCounter = -1;
}

// Keeps the use counter, where -1 means no use under way. OnUse sets it to 0 and each refresh adds
// one while attribute 2 is nonzero, giving 0, 1, 2 and so on. The first refresh that reads zero,
// or finds the weapon no longer wielded, returns it to -1.
void CAI_Weapon::OnRefresh()
{
	CWObject_Interface_AI* pChar = Character();
	if (!pChar)
		return;
	if (!IsWielded())
	{
		OnReset();
		return;
	}
	if (m_UseCounter != -1)
		m_UseCounter = pChar->AI_GetRPGAttribute(2) ? m_UseCounter + 1 : -1;
}

void CAI_Weapon::GetEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo*, int, const CAI_FightSituation&)
{
	_Est.Clear();
}

void CAI_Weapon::OnUse(CAI_AgentInfo* _pAgent, int)
{
	CWObject_Interface_AI* pAgent = AgentObject(_pAgent);
	if (!IsValid() || !pAgent)
		return;
	m_UseCounter = 0;
	// The agent's suspected position is passed along, so the facing follows what the AI believes
	// about the target.
	FacePoint(m_pAI->GetAgentFocusPoint(pAgent, _pAgent->GetSuspectedPosition()));
	m_pAI->m_DeviceWeapon.Use(1, -1);
}

void CAI_Weapon::OnAim(CAI_AgentInfo* _pAgent)
{
	CWObject_Interface_AI* pAgent = AgentObject(_pAgent);
	if (!IsValid() || !pAgent)
		return;
	FacePoint(m_pAI->GetAgentFocusPoint(pAgent, _pAgent->GetSuspectedPosition()));
}

void CAI_Weapon::OnWield()
{
	if (!IsValid())
		return;
	// A busy weapon device drops the request without a retry, so a caller that still wants this
	// weapon has to ask again.
	if (m_pAI->m_DeviceWeapon.IsAvailable())
		m_pAI->m_DeviceWeapon.Use(4, m_spItem->GetIdentifier());
}

// These base answers describe a weapon that can't fight. Because IsUnusable is true, a plain
// CAI_Weapon is rejected for the any, ranged and melee kinds, but can still be chosen as a
// non-weapon.
bool CAI_Weapon::IsInRange(CAI_AgentInfo*) { return false; }
bool CAI_Weapon::IsUnusable() { return true; }
int CAI_Weapon::GetAimLevel(CAI_AgentInfo*) { return 0; }
fp32 CAI_Weapon::GetAimGain(CAI_AgentInfo*) { return 0.0f; }
fp32 CAI_Weapon::GetMaxRange(CAI_AgentInfo*) { return 0.0f; }
fp32 CAI_Weapon::GetMinRange(CAI_AgentInfo*) { return 0.0f; }

// The character's orientation with its position row replaced by the aim point. On false the output
// matrix is left untouched.
bool CAI_Weapon::GetOwnMatrix(CMat4Dfp32& _Mat)
{
	CWObject_Interface_AI* pChar = Character();
	if (!pChar)
		return false;
	_Mat = pChar->m_LinkedPos;
	_Mat.SetRow(3, CAI_Core::GetAimPoint(pChar));
	return true;
}

void CAI_Weapon::GetFireMatrix(CMat4Dfp32* _pMat)
{
	if (_pMat && GetOwnMatrix(*_pMat))
		m_pAI->m_Actions.OnAim(*_pMat);
}

void CAI_Weapon_Melee_ActionTargeted::GetFireMatrix(CMat4Dfp32* _pMat)
{
	if (!_pMat || !GetOwnMatrix(*_pMat))
		return;
	m_pAI->m_Actions.OnAim(*_pMat);
	m_pAI->m_Actions.OnAim(*_pMat);
}

// ---------------------------------------------------------------------------------
// CAI_Weapon_Melee
// ---------------------------------------------------------------------------------
fp32 CAI_Weapon_Melee::GetMaxRange(CAI_AgentInfo* _pAgent)
{
	// Reach is measured between box centres, so half the target's box width is added: a box 32
	// wide gives 88 + 16 = 104. A null agent gives the bare 88, an invalid weapon 0.
	if (!IsValid())
		return 0.0f;
	CWObject_Interface_AI* pAgent = AgentObject(_pAgent);
	return pAgent ? 88.0f + CAI_Core::GetBoxSize(pAgent).x * 0.5f : 88.0f;
}

fp32 CAI_Weapon_Melee::GetMinRange(CAI_AgentInfo* _pAgent)
{
	if (!IsValid())
		return 0.0f;
	CWObject_Interface_AI* pAgent = AgentObject(_pAgent);
	return pAgent ? 12.0f + CAI_Core::GetBoxSize(pAgent).x * 0.5f : 12.0f;
}

// FLT_MAX for a missing agent or character makes both range tests below fail without checks of
// their own.
fp32 CAI_Weapon_Melee::SqrBoxDistance(CAI_AgentInfo* _pAgent)
{
	CWObject_Interface_AI* pAgent = AgentObject(_pAgent);
	CWObject_Interface_AI* pChar = Character();
	if (!pAgent || !pChar)
		return FLT_MAX;
	return CAI_Core::GetBoxCenter(pChar).DistanceSqr(CAI_Core::GetBoxCenter(pAgent));
}

bool CAI_Weapon_Melee::IsWithinMaxRange(CAI_AgentInfo* _pAgent)
{
	const fp32 r = GetMaxRange(_pAgent);
	return SqrBoxDistance(_pAgent) < r * r;
}

bool CAI_Weapon_Melee::IsWithinMinRange(CAI_AgentInfo* _pAgent)
{
	const fp32 r = GetMinRange(_pAgent);
	return SqrBoxDistance(_pAgent) < r * r;
}

bool CAI_Weapon_Melee::IsInRange(CAI_AgentInfo* _pAgent)
{
	return _pAgent && IsWithinMaxRange(_pAgent);
}

void CAI_Weapon_Melee::OnUse(CAI_AgentInfo* _pAgent, int _Action)
{
	if (!IsValid() || !_pAgent)
		return;
	// Manoeuvre 0 makes no request on the melee device.
	if (_Action)
		m_pAI->m_DeviceMelee.Use(_Action, 0);
	// These two calls must stay ahead of the base OnUse, which makes its own request on the weapon
	// device.
	m_pAI->m_DeviceWeapon.Use(false);
	m_pAI->m_DeviceLook.Use(false);
	CAI_Weapon::OnUse(_pAgent, _Action);
}

// Sorts a squared distance into bands, 0 closest and 4 farthest. For a target box 32 wide, Max is
// 104 and Min 28, so the limits lie at 28, 52, 104 and 152, and a distance exactly on a limit
// falls in the nearer band. From a box width of 128 on, Min reaches half of Max and band 1 no
// longer occurs.
int CAI_Weapon_Melee::GetRangeBand(CAI_AgentInfo* _pAgent, fp32 _SqrDistance)
{
	const fp32 Max = GetMaxRange(_pAgent), Min = GetMinRange(_pAgent);
	if (_SqrDistance > (Max + 48.0f) * (Max + 48.0f))
		return 4;
	if (_SqrDistance > Max * Max)
		return 3;
	if (_SqrDistance > (Max * 0.5f) * (Max * 0.5f))
		return 2;
	if (_SqrDistance > Min * Min)
		return 1;
	return 0;
}

// A fresh roll on every call: skill 50 succeeds about half the time with factor 1 and a quarter
// with factor 2, and skill 0 never does. The core is used unchecked, so validity must be
// established before.
bool CAI_Weapon_Melee::Chance(fp32 _Factor) const
{
	return fp32(m_pAI->m_iSkill) > RandomFraction() * _Factor * 100.0f;
}

bool CAI_Weapon_Melee::IsCurrentTarget(CAI_AgentInfo* _pAgent)
{
	CWObject_Interface_AI* pAgent = AgentObject(_pAgent);
	CWObject_Interface_AI* pChar = Character();
	return pAgent && pChar && pChar->AI_GetTarget() == pAgent->m_iObject;
}

void CAI_Weapon_Melee::GetEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo* _pAgent, int _Manoeuvre,
	const CAI_FightSituation& _S)
{
	_Est.Clear();
	// Passing this test also proves the core valid, which the code below relies on. Any other
	// agent leaves the estimate cleared.
	if (!IsCurrentTarget(_pAgent))
		return;
	const int Skill = m_pAI->m_iSkill;
	switch (_Manoeuvre)
	{
	case 0:
		// Skill 60 gives 60 / 5 + 10 = 22 offensive and 60 / 4 + 10 = 25 defensive.
		if (IsOneOf(_S.m_Action, {0, 3, 4, 5, 6, 7}))
			SetValues(_Est, Skill / 5 + 10, Skill / 4 + 10);
		return;
	case 3:
	case 4:
	case 5:
	case 6:
		GetMoveEstimate(_Est, _pAgent, _Manoeuvre, _S);
		return;
	case 7:
	{
		if (!Chance() || _S.m_iActionTarget == 0)
			return;
		const fp32 Max = GetMaxRange(_pAgent);
		// The two cases mirror each other. When the action target is the handler's melee
		// reference, the manoeuvre has value unless action 9 is happening within reach; for any
		// other target it has value only then.
		const bool bNear = _S.m_Action == 9 && _S.m_SqrDistance < Max * Max;
		if (int(_S.m_iActionTarget) == m_pAI->m_Weapons.m_iMeleeRef)
		{
			if (!bNear)
				SetValues(_Est, 20, 100);
		}
		else if (bNear)
			SetValues(_Est, 0, 100);
		return;
	}
	case 8:
	case 9:
	case 10:
	case 11:
		GetDefenceEstimate(_Est, _pAgent, _Manoeuvre, _S);
		return;
	default:
		return;
	}
}

// Rates manoeuvres 8 to 10 against the opponent's action, flags and distance. Combinations not
// listed leave the estimate cleared, meaning no value.
void CAI_Weapon_Melee::GetDefenceEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo* _pAgent, int _m,
	const CAI_FightSituation& _S)
{
	_Est.Clear();
	if (_m < 8 || _m > 11 || !IsValid())
		return;
	// This roll gates the whole estimate, and some branches below roll again. The chances
	// multiply: at skill 50, manoeuvre 8 passes both rolls about one time in four, manoeuvre 9
	// about one in eight.
	if (!Chance((_m == 9 || _m == 11) ? 2.0f : 1.0f))
		return;
	const fp32 Max = GetMaxRange(_pAgent);
	const bool bFar = _S.m_SqrDistance > Max * Max;
	const bool bFlag0 = (_S.m_Flags & 1) != 0;
	const bool bFlag2 = (_S.m_Flags & 4) != 0;
	const int Ref = m_pAI->m_Weapons.m_iMeleeRef;
	// Both are false when flag 4 is clear or the action target is 0; those cases fall through to
	// the tests on the action alone.
	const bool bOther = bFlag2 && _S.m_iActionTarget != 0 && int(_S.m_iActionTarget) != Ref;
	const bool bRef = bFlag2 && _S.m_iActionTarget != 0 && int(_S.m_iActionTarget) == Ref;
	const uint32 a = _S.m_Action;
	switch (_m)
	{
	case 8:
		// Manoeuvre 8 is the only one here that keeps a value beyond maximum range, and a low one.
		// Within range, flag 1 outranks the action.
		if (bFar)
		{
			if (IsOneOf(a, {0, 3, 5, 6, 7}))
				SetValues(_Est, 30, 10);
		}
		else if (bFlag0)
			SetValues(_Est, 75, 10);
		else if (bOther)
		{
			if (a == 9)
			{
				if (Chance())
					SetValues(_Est, 100, 50);
			}
			else if (IsOneOf(a, {0, 3, 4, 5, 6, 8}))
				SetValues(_Est, 50, 0);
			else if (a == 7)
				SetValues(_Est, 75, 10);
		}
		else if (IsOneOf(a, {0, 3, 4, 5, 6}))
			SetValues(_Est, 75, 10);
		else if (a == 7)
		{
			if (!bFlag2)
				SetValues(_Est, 75, 10);
		}
		else if (a == 9 || a == 10)
		{
			if (Chance())
				SetValues(_Est, 75, 50);
		}
		return;
	case 9:
		if (bFar)
			return;
		if (bFlag0)
			SetValues(_Est, 75, 0);
		else if (bRef)
		{
			if (a == 7)
				SetValues(_Est, 75, 0);
		}
		else if (IsOneOf(a, {0, 3, 4, 5}))
			SetValues(_Est, 75, 0);
		else if (a == 6)
			SetValues(_Est, 25, 0);
		else if (a == 7)
		{
			if (!bFlag2)
				SetValues(_Est, 75, 0);
		}
		else if (a == 10)
		{
			if (Chance())
				SetValues(_Est, 100, 25);
		}
		return;
	case 10:
		if (bFar)
			return;
		// The order of the tests sets the value: actions 0, 3 and 4 earn 100 normally but 50
		// against another target, and action 7 drops from 100 to 50 if flag 4 is set without such
		// a target.
		if (bFlag0)
			SetValues(_Est, 100, 0);
		else if (bOther)
		{
			if (IsOneOf(a, {0, 3, 4}))
				SetValues(_Est, 50, 0);
			else if (a == 7)
				SetValues(_Est, 100, 0);
			else if (a == 8)
			{
				if (Chance())
					SetValues(_Est, 100, 50);
			}
		}
		else if (IsOneOf(a, {0, 3, 4}))
			SetValues(_Est, 100, 0);
		else if (a == 7)
			SetValues(_Est, bFlag2 ? 50 : 100, 0);
		return;
	default:
		return;
	}
}

// Rates a step forward (3), backward (4) or to either side (5, 6) by range band and the opponent's
// action, then discards it if the ground doesn't allow it.
void CAI_Weapon_Melee::GetMoveEstimate(CAI_ActionEstimate& _Est, CAI_AgentInfo* _pAgent, int _m,
	const CAI_FightSituation& _S)
{
	_Est.Clear();
	CWObject_Interface_AI* pChar = Character();
	CWObject_Interface_AI* pAgent = AgentObject(_pAgent);
	if (_m < 3 || _m > 6 || !pChar || !pAgent)
		return;
	// The manoeuvre recorded last skips the roll, so a movement in progress isn't dropped by
	// chance.
	if (_m != m_pAI->m_Weapons.m_LastManoeuvre && !Chance())
		return;
	const int r = GetRangeBand(_pAgent, _S.m_SqrDistance);
	m_pAI->DebugSay(CStr("Range: %d", r));
	const fp32 Step = m_pAI->GetPathRadiusSlow();
	const fp32 Forward = (_m == 3) ? Step : (_m == 4) ? -Step : 0.0f;
	const fp32 Side = (_m == 5) ? Step : (_m == 6) ? -Step : 0.0f;
	const uint32 a = _S.m_Action;
	const int Skill = m_pAI->m_iSkill;

	if (_m == 3)
	{
		// Closing in has value only from band 2 outwards, and more from band 3, for example 55
		// instead of 20 against action 0.
		if (r >= 2)
		{
			if (IsOneOf(a, {0, 5, 6, 7}))
				SetValues(_Est, (r < 3) ? 20 : 55, 10);
			else if (a == 3)
				SetValues(_Est, 10, 10);
			else if (a == 4)
				SetValues(_Est, (r < 3) ? 20 : 75, 10);
		}
	}
	else if (_m == 4)
	{
		// Being hurt overrides band and action. Low skill retreats more readily: skill 30 gives
		// 70, skill 100 gives 0.
		if (m_pAI->m_KB.WasHurt(20))
			SetValues(_Est, 0, 100 - Skill);
		else if (r <= 3)
		{
			if (IsOneOf(a, {0, 5, 6, 7}))
				SetValues(_Est, 0, (r < 3) ? 40 : 20);
			else if (a == 3)
				SetValues(_Est, 0, (r < 3) ? 50 : 30);
			else if (a == 4)
				SetValues(_Est, 0, (r < 2) ? 30 : 10);
			else if (a >= 8 && a <= 11)
				SetValues(_Est, 0, (r < 2) ? 40 : (r == 2) ? 75 : 50);
		}
	}
	else if (r >= 1)
	{
		// Actions 1 and 2 earn no sidestep at all.
		if (a == 1 || a == 2)
		{
		}
		else if (a == 5)
			SetValues(_Est, 25, (_m == 5) ? 50 : 25);
		else if (a == 6)
			SetValues(_Est, 25, (_m == 5) ? 25 : 50);
		else if (a == 8)
		{
			if (r >= 3)
				SetValues(_Est, 25, 25);
		}
		else if (a == 9 || a == 10)
		{
			// Closer than band 3 the sides differ: manoeuvre 6 always gets a value, manoeuvre 5
			// only against action 10 with action target 2.
			if (r >= 3)
				SetValues(_Est, 25, 25);
			else if (_m == 6)
				SetValues(_Est, 40, 30);
			else if (_S.m_iActionTarget == 2 && a == 10)
				SetValues(_Est, 50, 30);
		}
		else if (IsOneOf(a, {0, 3, 4, 7}))
			SetValues(_Est, 25, 25);
		if (_Est.IsValid())
		{
			const fp32 h = CAI_Core::HeadingToPosition(pAgent->m_LinkedPos.GetRow(3), pChar->m_LinkedPos.GetRow(3), 0.5f,
				CAI_Core::GetHeading(pAgent));
			// A sidestep whose direction agrees with the sign of the heading offset gains half
			// again, truncated: 25 becomes 37 and 50 becomes 75. Offsets within 0.03 of zero earn
			// nothing extra.
			if ((_m == 6 && h < -0.03f) || (_m == 5 && h > 0.03f))
				for (int i : {CAI_ActionEstimate::VALUE_OFFENSIVE, CAI_ActionEstimate::VALUE_DEFENSIVE})
					_Est.m_lValues[i] = std::min(100, int(fp32(_Est.m_lValues[i]) * 1.5f));
		}
	}

	// Left until last so that the pathfinder is asked only about steps that have a value.
	if (_Est.IsValid() && !IsMoveReachable(Forward, Side))
		_Est.Clear();
}

bool CAI_Weapon_Melee::IsMoveReachable(fp32 _Forward, fp32 _Side)
{
	CWObject_Interface_AI* pChar = Character();
	if (!pChar)
		return false;
	const CMat4Dfp32& Mat = pChar->m_LinkedPos;
	// Row 0 of the matrix is the forward axis and row 1 the side axis, so a negative distance
	// means backward or the opposite side.
	const CVec3Dfp32 Dest = Mat.GetRow(3) + Mat.GetRow(0) * _Forward + Mat.GetRow(1) * _Side;
	// An eighth of the path radius plus one, truncated: a radius of 32 gives 5.
	const int Vertical = int(m_pAI->GetPathRadiusSlow() * 0.125f + 1.0f);
	CAI_Pathfinder& Pathfinder = m_pAI->m_Pathfinder;
	// Without navigation there is nothing to ask: every step counts as walkable.
	if (!Pathfinder.GetBlockNav())
		return true;
	const CVec3Dfp32 To = Pathfinder.GetPathPosition(Dest, Vertical, 0);
	const CVec3Dfp32 From = Pathfinder.GetPathPosition_2(pChar, false);
	// FLT_MAX marks a point for which no path position was found; either end missing makes the
	// step unreachable.
	if (To.x == FLT_MAX || From.x == FLT_MAX)
		return false;
	return Pathfinder.GroundTraversable(From, To);
}
