// How a character chooses, keeps and drops its one target: validity and line of
// sight, the closest enemy, aim selection under the stick and cycling through the
// candidates, the drop rules checked every tick, the distance, angle and zone the
// anim graph picks attacks by, and a player's target indicator.
//
// Everything runs against the server world the client data is bound to
// (m_pWorldRef); a copy without one (a remote client's) selects and measures nothing.
#include "WObj_Char.h"

#include "Server/WServer.h"
#include "WObj_CharClientData.h"
#include "WPhysState.h"
#include "XRMediumDesc.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace
{
typedef CWO_Character_ClientData CCD;

const fp32 TWOPI = 6.28318530717958647692f;

fp32 WrapSigned(fp32 _v)
{
	_v -= std::floor(_v);
	return (_v > 0.5f) ? _v - 1.0f : _v;
}

// The selection stack restored on every way out of a candidate loop.
class CSelectionGuard
{
public:
	CWorld_PhysState* m_pWorld;
	int m_iSel;
	// The destructor pops whatever is on top of the stack, so guards have to be scoped objects
	// that end in the reverse order of their creation.
	explicit CSelectionGuard(CWorld_PhysState* _pWorld) : m_pWorld(_pWorld), m_iSel(_pWorld->Selection_PushEmpty()) {}
	~CSelectionGuard() { m_pWorld->Selection_Pop(); }
	// A copy would pop the stack a second time for one push.
	CSelectionGuard(const CSelectionGuard&) = delete;
	CSelectionGuard& operator=(const CSelectionGuard&) = delete;
};

// The CHARACTER objects within the target range of _pChar, less _pChar. The indices
// are copied out: the messages a candidate test sends may change any selection.
std::vector<int> Candidates(CWorld_PhysState* _pWorld, CWObject_CoreData* _pChar)
{
	std::vector<int> li;
	CSelectionGuard Sel(_pWorld);
	_pWorld->Selection_AddBoundSphere(Sel.m_iSel, OBJECT_FLAGS_CHARACTER, _pChar->m_Pos.GetRow(3),
		fp32(CCD::TARGET_RANGE));
	_pWorld->Selection_RemoveOnIndex(Sel.m_iSel, _pChar->m_iObject);
	// The list is filled before Sel goes out of scope and pops the selection that piObj was read
	// from.
	const uint16* piObj = nullptr;
	const int n = _pWorld->Selection_Get(Sel.m_iSel, &piObj);
	for (int i = 0; i < n; i++)
		li.push_back(piObj[i]);
	return li;
}

// Sends a message and returns the receiver's answer. An index of 0 or below means no object and
// answers 0, so callers can pass an empty target and read the result as "no".
mint SendTo(CWorld_PhysState* _pWorld, int _Msg, int _p0, int _iSender, int _iTo)
{
	if (_iTo <= 0)
		return 0;
	return _pWorld->Phys_Message_SendToObject(CWObject_Message(_Msg, _p0, 0, int16(_iSender)), _iTo);
}

// The server world of the client data, or null on a copy that has none.
CWorld_PhysState* ServerWorld(CCD* _pCD)
{
	CWorld_PhysState* pWorld = _pCD->GetWorldRef();
	return (pWorld && pWorld->IsServer()) ? pWorld : nullptr;
}

// The character of a context as the server world holds it.
CWObject_CoreData* ServerChar(CWorld_PhysState* _pWorld, const CWAGI_Context* _pContext, CCD* _pCD)
{
	// The context's object wins over the client data's own. It is then looked up again by index,
	// so the result is the server world's object even if the caller holds another world's copy.
	CWObject_CoreData* pObj = (_pContext && _pContext->m_pObj) ? _pContext->m_pObj : _pCD->m_pObj;
	if (!_pWorld || !pObj)
		return nullptr;
	return _pWorld->Object_GetCD(pObj->m_iObject);
}

bool IsPlayerChar(CCD* _pCD) { return _pCD->m_iPlayer.Get() != -1; }
} // namespace

// ---------------------------------------------------------------------------------
// Small rules
// ---------------------------------------------------------------------------------
bool CWO_Clientdata_Character_AnimGraph::IsInStateGroupA2(const CWAGI_Context* _pContext)
{
	// The whole flag value is compared, not one bit: a state that carries a further flag is not in
	// this group.
	return GetStateFlags(_pContext) == STATEGROUP_A2;
}

// Clears the memory around the target but not m_iCurTarget itself. A distance of FLT_MAX with zone
// 0 stands for "nothing measured", the same values Refresh_Target starts from.
void CWO_Character_ClientData::Target_Reset()
{
	m_iLastTarget = 0;
	m_iIndicated = 0;
	m_bTargetAttacked = 0;
	m_LastSwitchTime = 0.0f;
	m_IndicatorLevel = m_IndicatorLevelPrev = 0;
	m_IndicatorPhase = m_IndicatorPhasePrev = 0.0f;
	m_iIndicatorTarget = 0;
	m_TargetDistance = FLT_MAX;
	m_TargetAngle = 0.0f;
	m_TargetZone = 0;
}

// Distance, angle and zone are left out because Refresh_Target recomputes them on each run.
// m_iCurTarget is not copied here either.
void CWO_Character_ClientData::Target_Copy(const CWO_Character_ClientData& _o)
{
	m_iLastTarget = _o.m_iLastTarget;
	m_iIndicated = _o.m_iIndicated;
	m_bTargetAttacked = _o.m_bTargetAttacked;
	m_LastSwitchTime = _o.m_LastSwitchTime;
	m_IndicatorLevel = _o.m_IndicatorLevel;
	m_IndicatorLevelPrev = _o.m_IndicatorLevelPrev;
	m_IndicatorPhase = _o.m_IndicatorPhase;
	m_IndicatorPhasePrev = _o.m_IndicatorPhasePrev;
	m_iIndicatorTarget = _o.m_iIndicatorTarget;
}

// Returns the direction's angle in turns, measured from +x and growing towards -y: (0, -1) gives
// 0.25, (0, 1) gives -0.25 and (-1, 0) gives 0.5. Selection and the zone rules both rely on this
// sign.
fp32 CWO_Character_ClientData::Target_DirAngle(fp32 _dx, fp32 _dy)
{
	const fp32 Len = fp32(std::sqrt(_dx * _dx + _dy * _dy));
	// Straight above or below: no horizontal direction, the angle is 0 (never NaN).
	if (!(Len > 1e-6f))
		return 0.0f;
	fp32 c = _dx / Len;
	// Rounding can push the quotient just past 1, where acos would return NaN.
	c = (c > 1.0f) ? 1.0f : (c < -1.0f ? -1.0f : c);
	const fp32 a = fp32(std::acos(c)) / TWOPI;
	return (_dy > 0.0f) ? -a : a;
}

// Maps a measurement to a zone number in which odd is near and even is far. Groups 1 and 2 ignore
// the angle and split at 30 units; otherwise the angle picks one of four sectors, each split at 75
// units. For example, -0.25 turns is -90 degrees, which gives 5 up to 75 units and 6 beyond.
uint8 CWO_Character_ClientData::Target_Zone(int _Group, fp32 _Turns, fp32 _Distance)
{
	if (_Group == 1)
		return _Distance > 30.0f ? 10 : 9;
	if (_Group == 2)
		return _Distance > 30.0f ? 12 : 11;
	// Degrees to a thousandth, so a target placed on a zone's edge falls on the edge
	// and not a rounding error to either side of it.
	const fp32 a = fp32(std::round(fp64(_Turns) * 360.0 * 1000.0) / 1000.0);
	const bool bFar = _Distance > 75.0f;
	if (a >= -55.0f && a <= 55.0f)
		return bFar ? 2 : 1;
	// The side sectors exclude both of their edges: exactly 55 degrees either way belongs to the
	// front, exactly 135 either way to the back.
	if (a > -135.0f && a < -55.0f)
		return bFar ? 6 : 5;
	if (a > 55.0f && a < 135.0f)
		return bFar ? 8 : 7;
	return bFar ? 4 : 3;
}

bool CWO_Character_ClientData::Target_IsInGroup(CWorld_PhysState* _pWorld, CWObject_CoreData* _pObj, int _Group)
{
	CCD* pCD = _pObj ? CWObject_Character::GetClientData(_pObj) : nullptr;
	if (!pCD)
		return false;
	// The state is judged with the tested object's own client data and clock, not those of the
	// character asking.
	const CWAGI_Context Context(_pObj, _pWorld, pCD->GetScaledTime(pCD->m_GameTime), 0.05f);
	// Any value other than 1 or 2 asks for group B; callers pass 0 for it.
	switch (_Group)
	{
	case 1: return pCD->IsInStateGroupA(&Context);
	case 2: return pCD->IsInStateGroupA2(&Context);
	default: return pCD->IsInStateGroupB(&Context);
	}
}

// ---------------------------------------------------------------------------------
// Validity
// ---------------------------------------------------------------------------------
bool CWO_Character_ClientData::HasLineOfSight(CWorld_PhysState* _pWorld, int _iCandidate, CWObject_CoreData* _pChar)
{
	CWObject_CoreData* pOther = _pWorld ? _pWorld->Object_GetCD(_iCandidate) : nullptr;
	CCD* pCD = _pChar ? CWObject_Character::GetClientData(_pChar) : nullptr;
	if (!pOther || !pCD)
		return false;
	CCD* pOtherCD = CWObject_Character::GetClientData(pOther);
	// Three lines are tried from the top down, at 1, 0.75 and 0.5 of each character's height,
	// taken as twice m_PhysHeight. With h = 80 they start 80, 60 and 40 units above the origin.
	// One clear line is enough, so a target behind low cover still counts as seen.
	const fp32 h = 2.0f * fp32(pCD->m_PhysHeight.Get());
	// An object without client data has no known height, so all three lines end at its origin.
	const fp32 t = pOtherCD ? 2.0f * fp32(pOtherCD->m_PhysHeight.Get()) : 0.0f;
	const CVec3Dfp32 From = _pChar->m_Pos.GetRow(3), To = pOther->m_Pos.GetRow(3);
	for (int i = 0; i < 3; i++)
	{
		const fp32 f = 1.0f - fp32(i) / 4.0f;
		const CVec3Dfp32 p0 = From + CVec3Dfp32(0.0f, 0.0f, h * f);
		const CVec3Dfp32 p1 = To + CVec3Dfp32(0.0f, 0.0f, t * f);
		if (!_pWorld->Phys_IntersectLine(-1, p0, p1, 0, OBJECT_FLAGS_PHYSMODEL, XW_MEDIUM_SOLID | XW_MEDIUM_PHYSSOLID,
				nullptr))
		{
			_pWorld->Debug_RenderWire(p0, p1, CPixel32(0xff0000ffu), 1.0f, false);
			return true;
		}
		_pWorld->Debug_RenderWire(p0, p1, CPixel32(0x00ff00ffu), 1.0f, false);
	}
	return false;
}

// Tests run from cheap to costly: existence and life, the untargetable flags, two questions put to
// the character itself about the candidate, and last the line traces. A candidate without client
// data skips only the flag test.
bool CWO_Character_ClientData::IsValidTarget(CWorld_PhysState* _pWorld, int _iCandidate, CWObject_CoreData* _pChar)
{
	CWObject_CoreData* pOther = (_pWorld && _iCandidate > 0) ? _pWorld->Object_GetCD(_iCandidate) : nullptr;
	if (!pOther || !_pChar || !CWObject_Character::Char_IsAlive(pOther))
		return false;
	if (CCD* pOtherCD = CWObject_Character::GetClientData(pOther))
		if (pOtherCD->m_CharFlags.Get() & (CHARFLAGS_UNTARGETABLE0 | CHARFLAGS_UNTARGETABLE1))
			return false;
	const int iChar = _pChar->m_iObject;
	// The relation must be 2 or more. An unanswered message returns 0 and so rejects the
	// candidate.
	if (int(SendTo(_pWorld, OBJMSG_CHAR_GETRELATION, _iCandidate, iChar, iChar)) <= 1)
		return false;
	if (!SendTo(_pWorld, OBJMSG_CHAR_CANENGAGE, _iCandidate, iChar, iChar))
		return false;
	return HasLineOfSight(_pWorld, _iCandidate, _pChar);
}

// ---------------------------------------------------------------------------------
// Selection
// ---------------------------------------------------------------------------------
int CWO_Character_ClientData::GetClosestEnemy(CWorld_PhysState* _pWorld, CWObject_CoreData* _pChar, int _iExclude)
{
	// The current target is the fallback: when no candidate qualifies the caller gets it back,
	// even if it is the one to exclude. Callers must not take a non-zero result as a new target.
	int iBest = m_iCurTarget;
	// The pointer has to be this world's own object; a copy from another world with the same index
	// is refused.
	if (!_pWorld || !_pChar || _pWorld->Object_GetCD(_pChar->m_iObject) != _pChar)
		return iBest;
	fp32 Best = FLT_MAX;
	bool bFreeFound = false; // a candidate not in state group B has been met
	const CVec3Dfp32 Pos = _pChar->m_Pos.GetRow(3);
	for (int iObj : Candidates(_pWorld, _pChar))
	{
		CWObject_CoreData* pObj = _pWorld->Object_GetCD(iObj);
		if (!pObj || !IsValidTarget(_pWorld, iObj, _pChar))
			continue;
		// Squared distances order the same way as distances, so no root is needed.
		const fp32 d = (pObj->m_Pos.GetRow(3) - Pos).LengthSqr();
		const bool bGroupB = Target_IsInGroup(_pWorld, pObj, 0);
		// Candidates outside group B take precedence at any distance. The first one met resets
		// Best, so it beats a group B candidate found earlier: with one of those at 100 units and
		// a free one at 500, the free one wins. From then on group B candidates are skipped.
		if (!bGroupB && !bFreeFound)
		{
			bFreeFound = true;
			Best = FLT_MAX;
		}
		if (bFreeFound && bGroupB)
			continue;
		if (d < Best && iObj != _iExclude)
		{
			Best = d;
			iBest = iObj;
		}
	}
	return iBest;
}

// Turns a stick or key direction into a world direction. Mode 0 is aiming, which needs the stick
// more than half out and goes through the camera view; any other mode is cycling, where x and y
// pass through unprojected because only the sign of x is used later.
void CWO_Character_ClientData::SelectTarget_ScreenSpace(CWObject_CoreData* _pChar, CWorld_PhysState* _pWorld, fp32 _x,
	fp32 _y, int _Mode)
{
	if (!_pChar)
		return;
	const fp32 Len = fp32(std::sqrt(_x * _x + _y * _y));
	if (_Mode == 0 && Len <= 0.5f)
		return;
	// Keeps the division below from a zero length, which a cycling call could bring.
	if (!(Len > 0.0f))
		return;
	const fp32 x = _x / Len, y = _y / Len;
	CVec3Dfp32 Dir(x, y, 0.0f);
	if (_Mode == 0)
	{
		CMat4Dfp32 View;
		View.Unit();
		// If the camera gives no matrix, the identity stands in, since the failed call may have
		// left View partly written.
		if (_pWorld && !m_Camera.GetViewMatrix(_pWorld, View, _pChar, 0.0f, _pWorld->GetGameTick(), false))
			View.Unit();
		ProjectScreenToWorld(CVec3Dfp32(x, y, 0.0f), Dir, _pChar->m_Pos.GetRow(3), View, _pWorld);
	}
	SelectTarget_WorldSpace(_pChar, _pWorld, Dir.k[0], Dir.k[1], Dir.k[2], _Mode);
}

// Picks a winner among the valid candidates, by aim score in mode 0 or by the next angle round the
// character otherwise. It does not write m_iCurTarget; the choice is sent to the character as a
// message.
void CWO_Character_ClientData::SelectTarget_WorldSpace(CWObject_CoreData* _pChar, CWorld_PhysState* _pWorld, fp32 _x,
	fp32 _y, fp32 _z, int _Mode)
{
	(void)_z;
	if (!_pChar)
		return;
	// 1. A locked target stays.
	{
		const CWAGI_Context Context(_pChar, _pWorld, GetScaledTime(m_GameTime), 0.05f);
		if (GetStateConstantInt(&Context, STATECONST_TARGETLOCK, 0) == 1)
			return;
	}
	// 2. Cycling runs on the server only.
	if (_Mode != 0 && _pWorld && _pWorld->IsClient())
		return;
	CWorld_PhysState* pWorld = ServerWorld(this);
	CWObject_CoreData* pChar = pWorld ? pWorld->Object_GetCD(_pChar->m_iObject) : nullptr;
	if (!pChar)
		return;

	// 3. The stick's angle and the current target's.
	const CVec3Dfp32 Pos = pChar->m_Pos.GetRow(3);
	const fp32 s = Target_DirAngle(_x, _y);
	// Without a current target, cycling starts from angle 0, the world's +x direction.
	fp32 c = 0.0f;
	if (CWObject_CoreData* pCur = m_iCurTarget ? pWorld->Object_GetCD(m_iCurTarget) : nullptr)
	{
		const CVec3Dfp32 d = pCur->m_Pos.GetRow(3) - Pos;
		c = Target_DirAngle(d.k[0], d.k[1]);
	}

	// 4. The candidates.
	int iWinner = 0;
	fp32 Best = FLT_MAX;
	const fp32 Now = m_GameTime.GetTime();
	for (int iObj : Candidates(pWorld, pChar))
	{
		CWObject_CoreData* pObj = pWorld->Object_GetCD(iObj);
		if (!pObj || !IsValidTarget(pWorld, iObj, pChar))
			continue;
		const CVec3Dfp32 d = pObj->m_Pos.GetRow(3) - Pos;
		const fp32 r = d.Length();
		const fp32 a = Target_DirAngle(d.k[0], d.k[1]);
		if (_Mode != 0)
		{
			// This runs per candidate, but only the first valid one sees the real gap since the
			// last press. It stores Now, so the rest get 0 and cannot trigger the restart. With no
			// valid candidate the stored time stays as it was.
			const fp32 e = Now - m_LastSwitchTime;
			m_LastSwitchTime = Now;
			if (e > 1.0f)
			{
				// A press after a pause starts over at the closest enemy.
				iWinner = GetClosestEnemy(pWorld, pChar, m_iCurTarget);
				break;
			}
			if (iObj == m_iCurTarget)
				continue;
			// The difference is forced to one side, so a press always searches one way round. With
			// the current target at 0.1 and a candidate at -0.1, v is -0.2: a press with positive
			// x sees it 0.8 turns away, one with negative x 0.2. An x of 0 counts as negative.
			fp32 v = WrapSigned(a - c);
			if (_x > 0.0f)
			{
				if (v < 0.0f)
					v += 1.0f;
			}
			else if (v > 0.0f)
				v -= 1.0f;
			v = M_Fabs(v);
			// Candidates within 0.001 turns (0.36 degrees) ahead of the current target's direction
			// are passed over.
			if (v > 0.001f && v < Best)
			{
				Best = v;
				iWinner = iObj;
			}
		}
		else
		{
			// Only candidates within 0.2 turns, or 72 degrees, either side of the stick are
			// considered.
			const fp32 p = WrapSigned(a - s);
			if (M_Fabs(p) > 0.2f)
				continue;
			// Lowest score wins. The angle adds up to 4900 at the cone's edge, as much as 70 units
			// of distance squared. A candidate straight ahead at 100 units scores 10000; one 0.1
			// turns off at 80 units scores 2450 + 6400 = 8850 and wins.
			const fp32 Score = M_Fabs(5.0f * p) * 4900.0f + r * r;
			if (Score < Best)
			{
				Best = Score;
				iWinner = iObj;
			}
		}
	}
	// 5.
	if (iWinner > 0 && iWinner != pChar->m_iObject)
		SendTo(pWorld, OBJMSG_CHAR_SETTARGET, iWinner, pChar->m_iObject, pChar->m_iObject);
}

void CWO_Character_ClientData::SelectTarget(const CWAGI_Context* _pContext, fp32 _StickX, fp32 _StickY)
{
	CWObject_CoreData* pObj = (_pContext && _pContext->m_pObj) ? _pContext->m_pObj : m_pObj;
	SelectTarget_ScreenSpace(pObj, _pContext ? _pContext->m_pWPhysState : GetWorldRef(), _StickX, _StickY, 0);
}

// ---------------------------------------------------------------------------------
// Refreshes
// ---------------------------------------------------------------------------------
void CWO_Character_ClientData::ServerRefresh_Target(const CWAGI_Context* _pContext)
{
	CWorld_PhysState* pWorld = ServerWorld(this);
	CWObject_CoreData* pChar = ServerChar(pWorld, _pContext, this);
	if (!pChar)
		return;
	// The index advances only when nothing was deleted, because a deletion moves the next opponent
	// into the same slot.
	for (int i = 0; i < m_OpponentList.Len();)
	{
		const int iObj = m_OpponentList[i];
		CWObject_CoreData* pObj = pWorld->Object_GetCD(iObj);
		if (!pObj || !CWObject_Character::Char_IsAlive(pObj) ||
			SendTo(pWorld, OBJMSG_CHAR_ISOUTOFRANGE, iObj, pChar->m_iObject, pChar->m_iObject))
			m_OpponentList.Del(i);
		else
			i++;
	}
}

// Runs in a fixed order: clear the measurements, drop a target that no longer holds, announce the
// change, swap one that has just gone down, remember the state for the next run, then measure.
// Measuring comes last so that it describes the target that is kept.
void CWO_Character_ClientData::Refresh_Target(const CWAGI_Context* _pContext)
{
	// 1.
	m_TargetAngle = 0.0f;
	m_TargetDistance = FLT_MAX;
	m_TargetZone = 0;
	// Compared after the drop rules, so SETTARGET is sent only when they changed the target.
	const int iRemembered = m_iCurTarget;
	// 2.
	CWorld_PhysState* pWorld = ServerWorld(this);
	CWObject_CoreData* pChar = ServerChar(pWorld, _pContext, this);
	if (!pChar)
		return;
	const int iSelf = pChar->m_iObject;
	const bool bPlayer = IsPlayerChar(this);
	// Tells a target that a player has begun (1) or ceased (0) to target it; for a non-player
	// character it does nothing. It must be called with the old index before m_iCurTarget is
	// overwritten.
	auto TellTarget = [&](int _iTarget, int _bOn) {
		if (bPlayer && _iTarget > 0)
			SendTo(pWorld, OBJMSG_CHAR_SETPLAYERTARGET, _bOn, iSelf, _iTarget);
	};

	// 3. No target while downed, dead, dying or out of play.
	const CWAGI_Context Own(pChar, pWorld, GetScaledTime(m_GameTime), 0.05f);
	if (IsInStateGroupB(&Own) || !CWObject_Character::Char_IsAlive(pChar) ||
		(m_CharFlags.Get() & CHARFLAGS_DYING) || (pChar->m_ClientFlags & CWObject_Character::CLIENTFLAGS_NOCLIP))
	{
		TellTarget(m_iCurTarget, 0);
		m_iCurTarget = 0;
	}

	// 4. The drop rules of a target.
	if (m_iCurTarget)
	{
		CWObject_CoreData* pTarget = pWorld->Object_GetCD(m_iCurTarget);
		// A non-player character keeps its target until it is dead or gone. A player also loses it
		// when it is out of range or fails IsValidTarget, which includes losing the line of sight.
		if (!bPlayer)
		{
			if (!pTarget || !CWObject_Character::Char_IsAlive(pTarget))
				m_iCurTarget = 0;
		}
		else if (SendTo(pWorld, OBJMSG_CHAR_ISOUTOFRANGE, m_iCurTarget, iSelf, iSelf) ||
				 (pTarget && !IsValidTarget(pWorld, m_iCurTarget, pChar)))
		{
			TellTarget(m_iCurTarget, 0);
			m_iCurTarget = 0;
		}
	}

	// 5.
	if (m_iCurTarget != iRemembered)
		SendTo(pWorld, OBJMSG_CHAR_SETTARGET, m_iCurTarget, iSelf, iSelf);

	// 6. A target that has just gone down is exchanged for the closest enemy.
	if (m_iCurTarget && m_iCurTarget == m_iLastTarget && !m_bTargetAttacked &&
		SendTo(pWorld, OBJMSG_CHAR_ISINSTATEGROUPB, 0, iSelf, m_iCurTarget))
	{
		// Reached only on the change: the same target as last run, not in group B then but in it
		// now. A target chosen while already down is therefore kept. The search can return the
		// same target, which is then simply marked again.
		TellTarget(m_iCurTarget, 0);
		m_iCurTarget = GetClosestEnemy(pWorld, pChar, 0);
		TellTarget(m_iCurTarget, 1);
	}

	// 7.
	m_iLastTarget = m_iCurTarget;
	// Despite its name, the field records whether the target was in group B at the end of this
	// run; step 6 of the next run compares against it.
	m_bTargetAttacked = (m_iCurTarget && SendTo(pWorld, OBJMSG_CHAR_ISINSTATEGROUPB, 0, iSelf, m_iCurTarget)) ? 1 : 0;

	// 8. Distance and angle of the measured character.
	const int iMeasured = m_iIndicated ? m_iIndicated : m_iCurTarget;
	// An indicated character is measured in preference to the current target. If neither has
	// client data, the cleared values from step 1 stand.
	CWObject_CoreData* pMeasured = iMeasured ? pWorld->Object_GetCD(iMeasured) : nullptr;
	CCD* pMeasuredCD = pMeasured ? CWObject_Character::GetClientData(pMeasured) : nullptr;
	if (!pMeasuredCD)
		return;
	CVec3Dfp32 Centre;
	CWObject_Character::GetCharacterCenter(Centre, pMeasured,
		pWorld->IsServer() ? static_cast<CWorld_Server*>(pWorld) : nullptr, false, 0.0f, 0);
	CVec3Dfp32 Offset = Centre - pChar->m_Pos.GetRow(3);
	Offset.k[2] = 0.0f;
	// Projecting on the character's own axes makes the angle relative to its facing: a target
	// along row 0 is at 0.
	const fp32 lx = Offset.Dot(pChar->m_Pos.GetRow(0)), ly = Offset.Dot(pChar->m_Pos.GetRow(1));
	m_TargetAngle = Target_DirAngle(lx, ly);
	// This is the gap between the two bodies, not between their centres: 100 units apart with
	// widths of 16 each gives 68, which is still near. It goes negative when they overlap.
	m_TargetDistance = Offset.Length() - (fp32(pMeasuredCD->m_PhysWidth.Get()) + fp32(m_PhysWidth.Get()));

	// 9. The zone.
	const int Group = Target_IsInGroup(pWorld, pMeasured, 1) ? 1 : (Target_IsInGroup(pWorld, pMeasured, 2) ? 2 : 0);
	m_TargetZone = Target_Zone(Group, m_TargetAngle, m_TargetDistance);
}

// Steps a player's indicator once per call: a new target sets the level to its start value, and
// each later call lowers it towards the floor. The subtraction is done in int, as a uint8 would
// wrap below 0.
void CWO_Character_ClientData::ClientRefresh_TargetIndicator(const CWAGI_Context* _pContext)
{
	(void)_pContext;
	if (!IsPlayerChar(this))
		return;
	// The previous values are saved before anything moves. On a change of target both levels are
	// set, so no step from the old target's level remains.
	m_IndicatorLevelPrev = m_IndicatorLevel;
	m_IndicatorPhasePrev = m_IndicatorPhase;
	// The indicator keeps its own memory of the target: the target refresh before it
	// has already made m_iLastTarget the current one wherever it runs in full.
	if (m_iCurTarget != m_iIndicatorTarget)
		m_IndicatorLevel = m_IndicatorLevelPrev = INDICATOR_START;
	else if (m_iCurTarget && m_IndicatorLevel > INDICATOR_FLOOR)
		m_IndicatorLevel = uint8(std::max(int(m_IndicatorLevel) - int(INDICATOR_STEP), int(INDICATOR_FLOOR)));
	m_iIndicatorTarget = m_iCurTarget;
	// The phase advances in proportion to the level, about 0.025 per call at 255 and half that
	// near 128, so it slows as the level falls.
	m_IndicatorPhase += fp32(std::sin(0.025)) * fp32(m_IndicatorLevel) / 255.0f;
}
