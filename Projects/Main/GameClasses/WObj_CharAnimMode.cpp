// The animation-driven control mode: the anim graph's root motion moves the character,
// with the corrections its current state asks for.
#include "WObj_Char.h"

#include "Misc/MConsole_Write.h"
#include "WObj_CharClientData.h"
#include "WPhysState.h"
#include "XRCollisionInfo.h"

#include <cmath>

namespace
{
// Moves a character by its animation. Char_ControlMode_Anim reads the graph's root motion, scales
// it by constants of the current state, bends it to the ground with Char_AnimGroundVelocity, adds
// the hit turn and the heading turn, and lets the stick pull on it. Only after Char_SanitizeMotion
// does the velocity go to the physics object, while the turn is left in the client data as
// m_AnimRotVelocity. The returned vector is zero on both exits, so the results are these side
// effects and the ground bits. Angles are in turns, where 1 is a full circle.
const fp32 g_WalkableNormalZ = 0.6946584f;

fp32 Wrap05(fp32 _a)
{
	// The result lies from -0.5 up to but not including 0.5: 0.75 becomes -0.25, and 0.5 itself
	// becomes -0.5.
	return _a - fp32(std::floor(_a + 0.5f));
}
} // namespace

bool CWObject_Character::Char_AnimGroundVelocity(CVec3Dfp32& _V, const CVec3Dfp32& _n)
{
	const fp32 o = _n.Dot(_V);
	// Motion away from a steep surface is left as it is and counts as unsupported. On walkable
	// ground even motion away from the surface is projected, which keeps the character on the
	// slope.
	if (!(o < 0.0f || _n.k[2] > g_WalkableNormalZ))
		return false;
	const fp32 Len = _V.Length();
	_V = _V - _n * o;
	if (_n.k[2] > g_WalkableNormalZ)
	{
		// Walkable: along the slope at the speed it had.
		const fp32 l = _V.Length();
		// The projection shortens the vector, so the old speed is restored. With V (10, 0, 0) and
		// normal (-0.6, 0, 0.8), o is -6, the projection gives (6.4, 0, 4.8) of length 8, and
		// scaling by 10/8 gives (8, 0, 6).
		if (l > 0.0f && Len > 0.0f)
			_V = _V * (Len / l);
	}
	else
	{
		// Too steep: nothing into the wall's horizontal direction and nothing vertical.
		CVec3Dfp32 h(_n.k[0], _n.k[1], 0.0f);
		const fp32 hl = h.Length();
		// A surface facing straight down has no horizontal part, and dividing by its zero length
		// must be avoided.
		if (hl > 0.0f)
		{
			h = h * (1.0f / hl);
			const fp32 d = _V.k[0] * h.k[0] + _V.k[1] * h.k[1];
			_V.k[0] -= h.k[0] * d;
			_V.k[1] -= h.k[1] * d;
		}
		_V.k[2] = 0.0f;
	}
	// Running into a steep surface also returns true, so the caller treats it as support.
	return true;
}

int CWObject_Character::Char_SanitizeMotion(CVec3Dfp32& _V, CAxisRotfp32& _R)
{
	// Each bad component is replaced on its own, so one bad value doesn't cost the others. The
	// return value is the number replaced.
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
	// The step length follows the character's time scale: at scale 0.5 it is 0.025 instead of
	// 0.05.
	const CWAGI_Context Context(_pObj, _pWPhys, pCD->GetScaledTime(pCD->m_GameTime), 0.05f * pCD->m_TimeScale.m_Scale);

	CVec3Dfp32 V = Zero;
	CQuatfp32 Q;
	Q.Unit();
	CAxisRotfp32 R(CVec3Dfp32(0.0f, 0.0f, 1.0f), 0.0f);
	if (pCD->m_AnimGraph.GetAnimVelocity(Context, V, Q))
	{
		// The quaternion as axis and angle in turns.
		const fp32 w = Q.k[3] < -1.0f ? -1.0f : (Q.k[3] > 1.0f ? 1.0f : Q.k[3]);
		// The clamp on w matters here: rounding slightly past 1 would make the root's argument
		// negative. A w of 0.7071 gives an angle of 0.25 turns.
		const fp32 s = M_Sqrt(1.0f - w * w);
		// With s near zero the axis can't be recovered by division, so R keeps its zero turn about
		// the vertical.
		if (s > 1e-6f)
			R = CAxisRotfp32(CVec3Dfp32(Q.k[0] / s, Q.k[1] / s, Q.k[2] / s), fp32(2.0 * std::acos(fp64(w)) / (2.0 * MMATH_PI)));
	}
	else
		V = Zero;
	// Only turns about an axis close to straight up are kept. A tilted or downward axis loses its
	// whole turn, with a warning if there was one.
	if (R.m_Axis.k[2] < 0.9f)
	{
		if (R.m_Angle != 0.0f)
			ConsoleWrite("WARNING: Rotation might be inverted!");
		R = CAxisRotfp32(CVec3Dfp32(0.0f, 0.0f, 1.0f), 0.0f);
	}
	// Blend weight per axis for the final velocity: 1 takes the animation's value, 0 keeps the
	// current physics value.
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
		// The support test sweeps from the current position to half a unit below it.
		Lowered.k[3][2] -= 0.5f;
		CCollisionInfo Info;
		Info.Clear();
		bool bSupported = false;
		if (_pWPhys->Phys_IntersectWorld_NoPCS(pCD->m_iMoveSelection, _pObj->m_PhysState, _pObj->m_Pos, Lowered,
				_pObj->m_iObject, &Info) &&
			Info.m_bIsValid)
		{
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
		// Without support the vertical speed stays with the physics, so the animation can't
		// override a fall.
		if (!bSupported)
			W.k[2] = 0.0f;
	}

	// The turn a hit response asks for, once.
	R.m_Angle += pCD->m_RotationImpulse;
	// Left standing, the impulse would turn the character again on the next call. OnHit has
	// already divided it by 360, so it needs no conversion.
	pCD->m_RotationImpulse = 0.0f;

	// The turn toward the wanted heading.
	const fp32 TurnRate = pCD->m_AnimGraph.GetTokenStateConstantValueDef(Context, 0, 2, 0.0f);
	const fp32 TurnMax = pCD->m_AnimGraph.GetTokenStateConstantValueDef(Context, 0, 3, 0.0f);
	if (TurnRate > 0.0f && TurnMax > 0.0f)
	{
		const CVec3Dfp32 Fwd = _pObj->m_Pos.GetRow(0);
		const fp32 Heading = CVec2Dfp32(Fwd.k[0], Fwd.k[1]).GetAngle();
		// Wrapping picks the shorter way round. Wanted 0.9 and heading 0.1 differ by 0.8, which
		// becomes -0.2; with a rate of 0.5 and a limit of 0.05 the step is -0.1, cut to -0.05.
		const fp32 d = Wrap05(pCD->m_MoveDirHeading - Heading);
		fp32 Step = TurnRate * d;
		Step = Step < -TurnMax ? -TurnMax : (Step > TurnMax ? TurnMax : Step);
		R.m_Angle -= Step;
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
	// The summed turns can exceed half a circle. Wrapping comes before the check because an
	// infinite angle turns into NaN here, which the check then replaces.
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
	// Written as negated comparisons so that NaN constants also leave the velocity alone.
	if (!(_Accel > 0.0f) || !(_MaxSpeed > 0.0f))
		return;
	_V = _V + _Dir * _Accel;
	const fp32 Len = _V.Length();
	// The limit covers the sum, including the animation's own speed: 90 plus a push of 20 against
	// a limit of 100 ends at 100.
	if (Len > _MaxSpeed)
		_V = _V * (_MaxSpeed / Len);
	if (!(_Redirect > 0.0f))
		return;
	const fp32 c = _Redirect > 1.0f ? 1.0f : _Redirect;
	const fp32 Before = _V.Length();
	CVec3Dfp32 Dir = _Dir;
	const fp32 DirLen = Dir.Length();
	// A centred stick leaves Dir at zero. The blend then only shortens V and the rescale below
	// restores it, except at c = 1, where V becomes zero and stays zero.
	if (DirLen > 0.0f)
		Dir = Dir * (1.0f / DirLen);
	_V = _V + (Dir * Before - _V) * c;
	const fp32 After = _V.Length();
	if (After > 0.0f)
		_V = _V * (Before / After);
}
