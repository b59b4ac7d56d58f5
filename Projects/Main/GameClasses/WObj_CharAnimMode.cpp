// The animation-driven control mode: the anim graph's root motion moves the character,
// with the corrections its current state asks for.
#include "WObj_Char.h"

#include "Misc/MConsole_Write.h"
#include "WObj_CharClientData.h"
#include "WPhysState.h"
#include "XRCollisionInfo.h"
#include "XRSurf.h"

#include <cmath>

namespace
{
const fp32 g_WalkableNormalZ = 0.6946584f;

fp32 Wrap05(fp32 _a)
{
	return _a - fp32(std::floor(_a + 0.5f));
}

fp32 Clamp(fp32 _v, fp32 _Limit)
{
	return _v < -_Limit ? -_Limit : (_v > _Limit ? _Limit : _v);
}

// The constants of token 0's current state through the graph instance.
class CGraphConstants : public CWO_AnimConstants
{
public:
	const CWAGI& m_AGI;
	const CWAGI_Context& m_Context;
	CGraphConstants(const CWAGI& _AGI, const CWAGI_Context& _Context) : m_AGI(_AGI), m_Context(_Context) {}
	fp32 Get(int _ID, fp32 _Default) const override
	{
		return m_AGI.GetTokenStateConstantValueDef(m_Context, 0, int16(_ID), _Default);
	}
};
} // namespace

bool CWObject_Character::Char_AnimTargetWindows(const CWO_AnimConstants& _C, const CAnimTargetInput& _In,
	fp32& _TTTCRate, CVec3Dfp32& _V, fp32& _Angle)
{
	const fp32 t = _In.m_StateTime;
	// Approach: the first open window moves toward the target by what is left of the
	// wanted distance, in proportion to the window's progress.
	bool bApproach = false;
	for (int k = 0; k < 3 && !bApproach; k++)
	{
		const fp32 Start = _C.Get(90 + 6 * k, 0.0f), End = _C.Get(91 + 6 * k, -2.0f);
		if (!(Start <= t && t < End))
			continue;
		bApproach = true;
		const fp32 D = _In.m_TargetDistance;
		if (D >= _C.Get(93 + 6 * k, 0.0f) && D <= _C.Get(94 + 6 * k, 1000.0f))
		{
			const fp32 f = (t - Start) / (End - Start);
			const fp32 D2 = D + (_C.Get(95 + 6 * k, 0.0f) == 0.0f ? _In.m_Widths : 0.0f);
			fp32 Step = (D2 - _C.Get(92 + 6 * k, 0.0f)) * f;
			if (Step > 32.0f * _In.m_TimeStep)
				Step = 32.0f * _In.m_TimeStep;
			CVec3Dfp32 u = _In.m_ToTarget;
			const fp32 l = u.Length();
			if (l > 0.0f)
				_V = _V + u * (Step / l);
		}
	}

	// Turn: the first open window fixes or follows the rate toward the target.
	int kTurn = -1;
	bool bOpenEnded = false;
	for (int k = 0; k < 3; k++)
	{
		const fp32 Start = _C.Get(20 + 10 * k, 0.0f), End = _C.Get(21 + 10 * k, -2.0f);
		bOpenEnded |= End == -1.0f;
		if (kTurn < 0 && Start <= t && t < End)
			kTurn = k;
	}
	if (kTurn < 0 && !bApproach && !bOpenEnded)
	{
		_TTTCRate = 0.0f;
		return false;
	}
	const fp32 Offset = kTurn >= 0 ? _C.Get(22 + 10 * kTurn, 0.0f) / 360.0f : 0.0f;
	const fp32 MaxRate = (kTurn >= 0 && _C.Get(23 + 10 * kTurn, 0.0f) != 0.0f) ? _C.Get(23 + 10 * kTurn, 0.0f) : 0.75f;
	const int Mode = kTurn >= 0 ? int(_C.Get(24 + 10 * kTurn, 0.0f)) : 1;
	if (Mode == 0)
	{
		if (_TTTCRate == 0.0f)
		{
			const fp32 a = Wrap05(_In.m_TargetAngle - Offset);
			const fp32 Duration = (_C.Get(21 + 10 * kTurn, -2.0f) - _C.Get(20 + 10 * kTurn, 0.0f));
			const fp32 Real = _In.m_StateTimeScale > 0.0f ? Duration / _In.m_StateTimeScale : 0.0f;
			_TTTCRate = Clamp(Real > 0.0f ? a / Real : 0.0f, MaxRate);
			if (_In.m_bDebug)
				ConsoleWrite(CStr("Initiated TTTCVelocity %3.4f for slot %d.", _TTTCRate, kTurn));
		}
	}
	else if (Mode == 1)
		_TTTCRate = Clamp(Wrap05(_In.m_TargetAngle - Offset) * 20.0f, MaxRate);
	if (bApproach || _In.m_TargetDistance >= 0.0f)
	{
		_Angle += _TTTCRate * _In.m_TimeStep;
		if (_In.m_bDebug)
			ConsoleWrite(CStr("Applying TTTCVelocity %3.4f.", _TTTCRate * _In.m_TimeStep));
	}
	return true;
}

bool CWObject_Character::Char_AnimGroundVelocity(CVec3Dfp32& _V, const CVec3Dfp32& _n)
{
	const fp32 o = _n.Dot(_V);
	if (!(o < 0.0f || _n.k[2] > g_WalkableNormalZ))
		return false;
	const fp32 Len = _V.Length();
	_V = _V - _n * o;
	if (_n.k[2] > g_WalkableNormalZ)
	{
		// Walkable: along the slope at the speed it had.
		const fp32 l = _V.Length();
		if (l > 0.0f && Len > 0.0f)
			_V = _V * (Len / l);
	}
	else
	{
		// Too steep: nothing into the wall's horizontal direction and nothing vertical.
		CVec3Dfp32 h(_n.k[0], _n.k[1], 0.0f);
		const fp32 hl = h.Length();
		if (hl > 0.0f)
		{
			h = h * (1.0f / hl);
			const fp32 d = _V.k[0] * h.k[0] + _V.k[1] * h.k[1];
			_V.k[0] -= h.k[0] * d;
			_V.k[1] -= h.k[1] * d;
		}
		_V.k[2] = 0.0f;
	}
	return true;
}

int CWObject_Character::Char_SanitizeMotion(CVec3Dfp32& _V, CAxisRotfp32& _R)
{
	int nBad = 0;
	for (int i = 0; i < 3; i++)
		if (!std::isfinite(_V.k[i]))
		{
			ConsoleWrite("MoveVelocity is invalid!!!");
			_V.k[i] = 0.0f;
			nBad++;
		}
	for (int i = 0; i < 3; i++)
		if (!std::isfinite(_R.m_Axis.k[i]))
		{
			ConsoleWrite("RotVelocityAR.m_Axis is invalid!!!");
			_R.m_Axis.k[i] = 0.0f;
			nBad++;
		}
	if (!std::isfinite(_R.m_Angle))
	{
		ConsoleWrite("RotVelocityAR.m_Angle is invalid!!!");
		_R.m_Angle = 0.0f;
		nBad++;
	}
	// An axis emptied by the replacement is no rotation.
	if (nBad && _R.m_Axis.LengthSqr() == 0.0f)
		_R = CAxisRotfp32(CVec3Dfp32(0.0f, 0.0f, 1.0f), 0.0f);
	return nBad;
}

CVec3Dfp32 CWObject_Character::Char_ControlMode_Anim(CWObject_CoreData* _pObj, CWorld_PhysState* _pWPhys,
	uint16& _GroundBits)
{
	MRTC_ProfileScope Scope("CWObject_Character::Char_ControlMode_Anim", "Character");
	const CVec3Dfp32 Zero(0.0f, 0.0f, 0.0f);
	CWO_Character_ClientData* pCD = GetClientData(_pObj);
	if (!pCD || !_pWPhys)
		return Zero;
	const CWAGI_Context Context(_pObj, _pWPhys, pCD->GetScaledTime(pCD->m_GameTime), 0.05f * pCD->m_TimeScale.m_Scale);

	CVec3Dfp32 V = Zero;
	CQuatfp32 Q;
	Q.Unit();
	CAxisRotfp32 R(CVec3Dfp32(0.0f, 0.0f, 1.0f), 0.0f);
	if (pCD->m_AnimGraph.GetAnimVelocity(Context, V, Q))
	{
		// The quaternion as axis and angle in turns.
		const fp32 w = Q.k[3] < -1.0f ? -1.0f : (Q.k[3] > 1.0f ? 1.0f : Q.k[3]);
		const fp32 s = M_Sqrt(1.0f - w * w);
		if (s > 1e-6f)
			R = CAxisRotfp32(CVec3Dfp32(Q.k[0] / s, Q.k[1] / s, Q.k[2] / s), fp32(2.0 * std::acos(fp64(w)) / (2.0 * MMATH_PI)));
	}
	else
		V = Zero;
	if (R.m_Axis.k[2] < 0.9f)
	{
		if (R.m_Angle != 0.0f)
			ConsoleWrite("WARNING: Rotation might be inverted!");
		R = CAxisRotfp32(CVec3Dfp32(0.0f, 0.0f, 1.0f), 0.0f);
	}
	CVec3Dfp32 W(1.0f, 1.0f, 1.0f);

	// The state's scales and the ground.
	V = V * pCD->m_AnimGraph.GetTokenStateConstantValueDef(Context, 0, 0, 1.0f);
	R.m_Angle *= pCD->m_AnimGraph.GetTokenStateConstantValueDef(Context, 0, 1, 1.0f);
	if (_pObj->m_ClientFlags & CLIENTFLAGS_GHOST)
		_GroundBits |= 1;
	else
	{
		const bool bAirSupported = pCD->m_AnimGraph.GetTokenStateConstantValueDef(Context, 0, 8, 0.0f) != 0.0f;
		CMat4Dfp32 Lowered = _pObj->m_Pos;
		Lowered.k[3][2] -= 0.5f;
		CCollisionInfo Info;
		Info.Clear();
		bool bSupported = false;
		if (_pWPhys->Phys_IntersectWorld_NoPCS(pCD->m_iMoveSelection, _pObj->m_PhysState, _pObj->m_Pos, Lowered,
				_pObj->m_iObject, &Info) &&
			Info.m_bIsValid)
		{
			// The material under the feet (footsteps and effects read it). A surface
			// without sequences has no frame to ask (asking would throw mid-move).
			if (Info.m_pSurface && Info.m_pSurface->GetNumSequences() > 0)
				if (CXW_SurfaceKeyFrame* pFrame = Info.m_pSurface->GetBaseFrame())
					if (pFrame->m_MaterialType != 0 && pFrame->m_MaterialType != pCD->m_GroundMaterial.Get())
						pCD->m_GroundMaterial = pFrame->m_MaterialType;
			CVec3Dfp32 n = Info.m_Plane.n;
			if (n.LengthSqr() > 0.0f)
				n.Normalize();
			bSupported = Char_AnimGroundVelocity(V, n);
			if (bSupported)
				_GroundBits |= 1;
			else
				_GroundBits |= bAirSupported ? 3 : 2;
		}
		else
			_GroundBits |= bAirSupported ? 3 : 2;
		if (!bSupported)
			W.k[2] = 0.0f;
	}

	// The turn a hit response asks for, once.
	R.m_Angle += pCD->m_RotationImpulse;
	pCD->m_RotationImpulse = 0.0f;

	// The turn toward the wanted heading.
	const fp32 TurnRate = pCD->m_AnimGraph.GetTokenStateConstantValueDef(Context, 0, 2, 0.0f);
	const fp32 TurnMax = pCD->m_AnimGraph.GetTokenStateConstantValueDef(Context, 0, 3, 0.0f);
	if (TurnRate > 0.0f && TurnMax > 0.0f)
	{
		const CVec3Dfp32 Fwd = _pObj->m_Pos.GetRow(0);
		const fp32 Heading = CVec2Dfp32(Fwd.k[0], Fwd.k[1]).GetAngle();
		const fp32 d = Wrap05(pCD->m_MoveDirHeading - Heading);
		fp32 Step = TurnRate * d;
		Step = Step < -TurnMax ? -TurnMax : (Step > TurnMax ? TurnMax : Step);
		R.m_Angle -= Step;
	}

	// The target windows: approach and turn toward the current target.
	{
		CWObject_CoreData* pTarget = pCD->m_iCurTarget > 0 ? _pWPhys->Object_GetCD(pCD->m_iCurTarget) : nullptr;
		CWO_Character_ClientData* pTargetCD = pTarget ? GetClientData(pTarget) : nullptr;
		if (pTargetCD && pCD->m_AnimGraph.GetTokenStateInstance(0))
		{
			CAnimTargetInput In;
			In.m_StateTime = (Context.m_GameTime - pCD->m_StateEnterTime).GetTime();
			In.m_TimeStep = Context.m_TimeSpan;
			In.m_StateTimeScale = pCD->m_AnimSpeed;
			In.m_TargetDistance = pCD->m_TargetDistance;
			In.m_TargetAngle = pCD->m_TargetAngle;
			In.m_Widths = fp32(pCD->m_PhysWidth.Get()) + fp32(pTargetCD->m_PhysWidth.Get());
			In.m_ToTarget = pTarget->m_Pos.GetRow(3) - _pObj->m_Pos.GetRow(3);
			In.m_bDebug = pCD->m_AnimGraph.IsDebugging(Context);
			const CGraphConstants Constants(pCD->m_AnimGraph, Context);
			const bool bTurning = Char_AnimTargetWindows(Constants, In, pCD->m_TTTCRate, V, R.m_Angle);
			pCD->m_CharFlags = bTurning ? (pCD->m_CharFlags.Get() | 0x4000000u) : (pCD->m_CharFlags.Get() & ~0x4000000u);
		}
	}

	// The stick's pull on the animation's motion.
	Char_AnimStickVelocity(V, pCD->m_MoveDir, pCD->m_AnimGraph.GetTokenStateConstantValueDef(Context, 0, 4, 0.0f),
		pCD->m_AnimGraph.GetTokenStateConstantValueDef(Context, 0, 5, 0.0f),
		pCD->m_AnimGraph.GetTokenStateConstantValueDef(Context, 0, 6, 0.0f));

	if (V.LengthSqr() > 0.0f || R.m_Angle != 0.0f)
		pCD->m_CharFlags = pCD->m_CharFlags.Get() | 0x800000u;
	const CVec3Dfp32 Cur = _pObj->m_PhysVelocity;
	CVec3Dfp32 NewVel;
	for (int i = 0; i < 3; i++)
		NewVel.k[i] = Cur.k[i] + (V.k[i] - Cur.k[i]) * W.k[i];
	R.m_Angle = Wrap05(R.m_Angle);
	// What is not a number is reported and replaced by 0, so none reaches the physics.
	Char_SanitizeMotion(NewVel, R);

	_pWPhys->Object_SetVelocity(_pObj->m_iObject, NewVel);
	_pWPhys->Object_SetRotVelocityAxis(_pObj->m_iObject, CAxisRotfp32());
	pCD->m_AnimRotVelocity = R;
	return Zero;
}

void CWObject_Character::Char_AnimStickVelocity(CVec3Dfp32& _V, const CVec3Dfp32& _Dir, fp32 _Accel,
	fp32 _MaxSpeed, fp32 _Redirect)
{
	if (!(_Accel > 0.0f) || !(_MaxSpeed > 0.0f))
		return;
	_V = _V + _Dir * _Accel;
	const fp32 Len = _V.Length();
	if (Len > _MaxSpeed)
		_V = _V * (_MaxSpeed / Len);
	if (!(_Redirect > 0.0f))
		return;
	const fp32 c = _Redirect > 1.0f ? 1.0f : _Redirect;
	const fp32 Before = _V.Length();
	CVec3Dfp32 Dir = _Dir;
	const fp32 DirLen = Dir.Length();
	if (DirLen > 0.0f)
		Dir = Dir * (1.0f / DirLen);
	_V = _V + (Dir * Before - _V) * c;
	const fp32 After = _V.Length();
	if (After > 0.0f)
		_V = _V * (Before / After);
}
