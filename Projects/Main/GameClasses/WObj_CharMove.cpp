// The character's movement model, shared by the server and a predicting client: the
// acceleration the controls wish for, the mediums' gravity, buoyancy and drag, and one
// physics step through the world's mover.
#include "WObj_Char.h"

#include "Misc/MConsole_Write.h"
#include "WObj_CharClientData.h"
#include "WPhysState.h"
#include "XRCollisionInfo.h"
#include "XRMediumDesc.h"
#include "XRSurf.h"

namespace
{
// About the cosine of 46 degrees: a plane whose normal leans further than that from straight up is
// too steep for the slope-following and the sink suppression below.
const fp32 g_WalkableNormalZ = 0.6946584f;

fp32 Clamp01(fp32 _v)
{
	return _v < 0.0f ? 0.0f : (_v > 1.0f ? 1.0f : _v);
}

// The velocity change that flies towards 2.5 x the wish along the view: a tenth of the
// way from the current velocity each tick.
CVec3Dfp32 FlyAccel(const CMat4Dfp32& _View, const CVec3Dfp32& _Move, const CWO_Character_ClientData* _pCD,
	const CVec3Dfp32& _Vel)
{
	const CVec3Dfp32 Wish = _View.GetRow(0) * (_Move.k[0] * _pCD->m_SpeedForward.Get()) +
		_View.GetRow(1) * (_Move.k[1] * _pCD->m_SpeedSideways.Get()) +
		_View.GetRow(2) * (_Move.k[2] * _pCD->m_SpeedUp.Get());
	// The steady state is Vel = 0.25 x Wish + 0.9 x Vel, which is 2.5 x Wish. With a wish of 10
	// from rest the speed goes 2.5, 4.75 and so on towards 25.
	const CVec3Dfp32 Target = Wish * (0.1f * 2.5f) + _Vel * 0.9f;
	return Target - _Vel;
}
} // namespace

// Works in two ways at once: drag is applied to the object directly through the world, while
// buoyancy and gravity come back in _Ret for the caller to add. Each point contributes 1 /
// _nPoints of both.
void PhysUtil_GetMediumAcceleration(CVec3Dfp32& _Ret, int _iSel, CWObject_CoreData* _pObj, CWorld_PhysState* _pWPhys,
	const CWO_MediumAccelParams& _Params, const CVec3Dfp32* _pPoints, const CXR_MediumDesc* _pMediums, int _nPoints)
{
	(void)_iSel;
	(void)_pPoints;
	_Ret = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	if (!(_Params.m_Flags & CWO_MediumAccelParams::FLAGS_APPLY) || !_pObj || !_pWPhys || _nPoints <= 0)
		return;
	const fp32 InvCount = 1.0f / fp32(_nPoints);
	for (int i = 0; i < _nPoints; i++)
	{
		const CXR_MediumDesc& Medium = _pMediums[i];
		const CVec3Dfp32 dv = Medium.m_Velocity - _pObj->m_PhysVelocity;
		const fp32 s = dv.Length() * Medium.m_Thickness * _Params.m_DragFactor * InvCount;
		if (s > 0.0f)
			_pWPhys->Object_AccelerateTo(_pObj->m_iObject, Medium.m_Velocity, CVec3Dfp32(s, s, s));
		// A body denser than the medium sinks and a lighter one rises: density 1.0 in a medium of
		// 0.2, with one point, gives -1.6.
		_Ret.k[2] += -2.0f * (_Params.m_BodyDensity - Medium.m_Density) * InvCount;
	}
	// Clamps only the downward part, so a dense medium can still lift an object that must not
	// sink.
	if ((_Params.m_UserAccelFlags & CWO_MediumAccelParams::OUTFLAGS_NOSINK) && _Ret.k[2] < 0.0f)
		_Ret.k[2] = 0.0f;
}

// Picks one branch in a fixed order: frozen input, free flight, animation, then walking. An early
// return leaves _Ret at zero unless its branch has set it. _OutFlags is only added to, so the
// caller must clear it first, and Phys_OnMoveEvent doubles the result.
void CWObject_Character::Phys_GetUserAccelleration(CVec3Dfp32& _Ret, int _iSel, CWObject_CoreData* _pObj,
	CWObject_CoreData* _pDebugOwner, CWorld_PhysState* _pWPhys, const CVec3Dfp32& _Move, const CVec3Dfp32& _Look,
	uint32 _Buttons, uint32 _LastButtons, const CXR_MediumDesc* _pMediums, uint16& _OutFlags)
{
	(void)_Buttons;
	(void)_LastButtons;
	_Ret = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	CWO_Character_ClientData* pCD = GetClientData(_pObj);
	if (!pCD || !_pWPhys)
	{
		ConsoleWrite("Clientdata *should* exist here! (check the code-flow)");
		return;
	}
	const uint32 CF = _pObj->m_ClientFlags;
	const CVec3Dfp32 Vel = _pObj->m_PhysVelocity;

	if (CF & CLIENTFLAGS_INPUTFROZEN)
	{
		// The vertical speed is kept, so a character frozen in mid-air goes on falling.
		_pWPhys->Object_SetVelocity(_pObj->m_iObject, CVec3Dfp32(0.0f, 0.0f, Vel.k[2]));
		pCD->m_AnimRotVelocity.Unit();
		return;
	}

	// A player stands, walks at half speed or runs at full speed.
	CVec3Dfp32 Move = _Move;
	const bool bGhost = (CF & CLIENTFLAGS_GHOST) != 0;
	const bool bNoclip = (CF & (CLIENTFLAGS_NOCLIP | CLIENTFLAGS_NOCLIP2)) != 0;
	if ((_pObj->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PLAYER) && !bGhost && !bNoclip)
	{
		// Dividing by the length m makes the speed depend on the gait alone. A stick at (0.2, 0)
		// becomes (0.5, 0), and a diagonal (1, 1) becomes about (0.71, 0.71) rather than running
		// faster than straight ahead.
		const fp32 m = M_Sqrt(Move.k[0] * Move.k[0] + Move.k[1] * Move.k[1]);
		fp32 g = 1.0f;
		if (m < 0.1f)
			g = 0.0f;
		else if ((pCD->m_CharFlags.Get() & 0x10000) || (pCD->m_Item0_Flags.Get() & 0x40) ||
			(pCD->m_Item1_Flags.Get() & 0x40) || m < 0.98f || (CF & CLIENTFLAGS_WALK))
			g = 0.5f;
		if (m > 0.001f)
		{
			Move.k[0] = Move.k[0] * g / m;
			Move.k[1] = Move.k[1] * g / m;
		}
		else
			Move.k[0] = Move.k[1] = 0.0f;
	}

	CMat4Dfp32 View, Heading;
	View.Unit();
	Heading.Unit();
	_Look.CreateMatrixFromAngles(0, View);
	// Takes just the k[2] angle, so looking up or down does not shorten the walking wish.
	CVec3Dfp32(0.0f, 0.0f, _Look.k[2]).CreateMatrixFromAngles(0, Heading);
	// Phys_Move turns the body by this value after the step, so a turn left over from an earlier
	// tick must not survive here.
	pCD->m_AnimRotVelocity.Unit();

	const int Mode = (_pObj->m_Data[DATA_CONTROL] >> 8) & 0xF;
	const bool bFlyer = (CF & CLIENTFLAGS_NOGRAVITY) != 0;
	// A ghost in animation mode still follows its animation; noclip flies in every mode.
	if (bNoclip || (bGhost && Mode != CONTROLMODE_ANIMATION))
	{
		_Ret = FlyAccel(View, Move, pCD, Vel);
		return;
	}
	if (Mode == CONTROLMODE_ANIMATION)
	{
		if (bFlyer)
			_OutFlags |= CWO_MediumAccelParams::OUTFLAGS_NOSINK;
		_Ret = Char_ControlMode_Anim(_pObj, _pWPhys, _OutFlags);
		return;
	}
	if (Mode != CONTROLMODE_WALK)
	{
		ConsoleWrite(CStr("WARNING: Invalid control-mode %d", Mode));
		return;
	}

	// The walk branch.
	if (bFlyer)
		_OutFlags |= CWO_MediumAccelParams::OUTFLAGS_NOSINK;
	if (_pMediums && (_pMediums[0].m_MediumFlags & XW_MEDIUM_LIQUID))
		return; // swimming is the mediums'
	CVec3Dfp32 Wish(0.0f, 0.0f, 0.0f);
	// A dead character keeps a zero wish but runs on through the code below, which brakes it
	// against the ground.
	if (!(CF & CLIENTFLAGS_DEAD))
	{
		Wish = Heading.GetRow(0) * (Move.k[0] * pCD->m_SpeedForward.Get()) +
			Heading.GetRow(1) * (Move.k[1] * pCD->m_SpeedSideways.Get());
		Wish.k[2] = 0.0f;
	}

	// Probes 0.02 units straight down from the current position; a valid hit within that distance
	// counts as standing.
	CMat4Dfp32 Lowered = _pObj->m_Pos;
	Lowered.k[3][2] -= 0.02f;
	CCollisionInfo Info;
	Info.Clear();
	const bool bHit = _pWPhys->Phys_IntersectWorld_NoPCS(_iSel, _pObj->m_PhysState, _pObj->m_Pos, Lowered,
		_pObj->m_iObject, &Info);
	const bool bValid = bHit && Info.m_bIsValid;
	const bool bOnGround = bValid;
	if (!bOnGround)
	{
		_OutFlags |= CWO_MediumAccelParams::OUTFLAGS_NOGROUND;
		// Until the value in bits 1 to 15 reaches 3, a character without ground is still steered
		// by the ground code, with a straight-up normal. This bridges short gaps in the contact.
		if (((pCD->m_Airborne >> 1) & 0x7FFF) >= 3 && !bFlyer)
		{
			// Air control only adds speed along the wish.
			const fp32 w = Wish.Length();
			fp32 d = (w > 0.0f) ? Vel.Dot(Wish) / w : 0.0f;
			if (d < 0.0f)
				d = 0.0f;
			// Also catches a zero wish: w and d are then both 0, and the division by w below is
			// never reached.
			if (d >= w)
				return;
			const CVec3Dfp32 a = Wish * ((w - d) / w);
			const fp32 aLen = a.Length();
			if (aLen > 0.0f)
			{
				// The push is the smaller of a sixth of the missing speed and a fifteenth of the
				// wish. With w 10 and d 4 the missing speed is 6, so 1.0 is limited to about 0.67.
				const fp32 Limit = w / 15.0f > 0.0f ? w / 15.0f : 0.0f;
				_Ret = a * ((aLen / 6.0f < Limit ? aLen / 6.0f : Limit) / aLen);
			}
			return;
		}
	}
	if (bFlyer)
	{
		const CVec3Dfp32 FlyWish = (View.GetRow(0) * (Move.k[0] * pCD->m_SpeedForward.Get()) +
			View.GetRow(1) * (Move.k[1] * pCD->m_SpeedSideways.Get()) +
			View.GetRow(2) * (Move.k[2] * pCD->m_SpeedUp.Get())) * 2.5f;
		_Ret = (Vel * 0.9f + FlyWish * 0.1f) - Vel;
		return;
	}

	CVec3Dfp32 n = bValid ? Info.m_Plane.n : CVec3Dfp32(0.0f, 0.0f, 1.0f);
	if (n.LengthSqr() > 0.0f)
		n.Normalize();
	else
		n = CVec3Dfp32(0.0f, 0.0f, 1.0f);
	fp32 k = 1.0f;
	// A surface without sequences has no frame (asking would throw in the middle of
	// the move).
	if (Info.m_pSurface && Info.m_pSurface->GetNumSequences() > 0)
		if (CXW_SurfaceKeyFrame* pFrame = Info.m_pSurface->GetBaseFrame())
			pCD->m_GroundMaterial = pFrame->m_MaterialType;
	if (bValid)
	{
		// Tilts the wish into the plane without changing its horizontal part. For n (0.6, 0, 0.8)
		// and a wish of (10, 0, 0), z becomes -7.5, so the walker follows the slope down instead
		// of leaving it.
		if (n.k[2] > g_WalkableNormalZ)
			Wish.k[2] = -n.Dot(Wish) / n.k[2];
		else if (n.k[2] <= 0.0f)
			k = 0.0f;
		else
			k = 2.0f * Clamp01(0.5f - n.k[2]);
	}
	const fp32 mShaped = M_Sqrt(Move.k[0] * Move.k[0] + Move.k[1] * Move.k[1]);
	// Uses the shaped move, so for a player standing, walking and running give factors of 0.35,
	// 0.675 and 1. The 0.35 left at rest is what brakes a standing character.
	k *= Clamp01(0.65f * mShaped + 0.35f);

	CVec3Dfp32 GroundVel(0.0f, 0.0f, 0.0f);
	if (bValid)
	{
		CWObject_CoreData* pOther = _pWPhys->Object_GetCD(Info.m_iObject);
		if (pOther && (pOther->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_CHARACTER))
		{
			// Characters slide off each other's heads.
			CVec3Dfp32 Away = _pObj->m_Pos.GetRow(3) - pOther->m_Pos.GetRow(3);
			Away.k[2] = 0.0f;
			// A push of 8 horizontally away from the other's centre; with both centres exactly in
			// line there is no direction and the push stays zero.
			if (Away.LengthSqr() > 0.0f)
				GroundVel = Away * (8.0f / Away.Length());
		}
		else
			GroundVel = Info.m_Velocity;
	}

	const CVec3Dfp32 dv = Wish + GroundVel - Vel;
	const fp32 dv2 = dv.LengthSqr();
	if (dv2 > 1e-6f)
	{
		const fp32 Wish2 = Wish.LengthSqr() / 4.0f;
		// In lengths, the change is half the gap dv, but at most the larger of half the wish and
		// 2.6. A wish of 10 from rest gives 5, which the caller's doubling turns into the full 10.
		// A gap of 20 with a wish of 4 gives 2.6.
		const fp32 Cap = dv2 / 4.0f < (Wish2 > 6.76f ? Wish2 : 6.76f) ? dv2 / 4.0f : (Wish2 > 6.76f ? Wish2 : 6.76f);
		_Ret = dv * M_Sqrt(Cap / dv2);
	}
	_Ret = _Ret * k;
	// During the short grace without ground, the vertical motion is left to the mediums.
	if (!bOnGround)
		_Ret.k[2] = 0.0f;
	// On walkable ground at rest the mediums' downward pull is dropped, or it would drag a
	// standing character down the slope. Ground that moves, or a head that pushes away, keeps the
	// pull.
	if (bValid && n.k[2] > g_WalkableNormalZ && bOnGround && GroundVel.k[0] == 0.0f && GroundVel.k[1] == 0.0f &&
		GroundVel.k[2] == 0.0f)
		_OutFlags |= CWO_MediumAccelParams::OUTFLAGS_NOSINK;

	// The cast of a null owner gives null, so the call from Phys_OnMoveEvent prints nothing.
	CWObject_Character* pDebug = dynamic_cast<CWObject_Character*>(_pDebugOwner);
	if (pDebug && pDebug->m_bMovementDebug)
		ConsoleWrite(CStr("V %s, VRet %s, Valid %d, CInfo.m_Vel %s, CInfo.Normal %s", Vel.GetString().Str(),
			_Ret.GetString().Str(), int(bValid), Info.m_Velocity.GetString().Str(), n.GetString().Str()));
}

// Answers the mover with an acceleration in row 3 of _pMoveRecord; the rest of the record stays
// the unit matrix. The move context is stored for the length of this call and cleared before
// returning.
int CWObject_Character::Phys_OnMoveEvent(CWObject_CoreData* _pObj, CWObject_CoreData* _pMoveContext,
	CWorld_PhysState* _pWPhys, CMat4Dfp32* _pMoveRecord)
{
	CWO_Character_ClientData* pCD = GetClientData(_pObj);
	if (!pCD || !_pWPhys || !_pMoveRecord)
		return 0;
	pCD->m_pPhysMoveContext = _pMoveContext;
	_pMoveRecord->Unit();

	CBox3Dfp32 Box;
	_pWPhys->Phys_GetPhysBox(_pObj->m_PhysState, _pObj->m_Pos, Box);
	const CVec3Dfp32 Pos = _pObj->m_Pos.GetRow(3);
	fp32 zCentre = Box.m_Min.k[2] + fp32(pCD->m_PhysHeight.Get());
	if (zCentre > Box.m_Max.k[2])
		zCentre = Box.m_Max.k[2];
	// The body's centre must stay at index 0: the swimming test reads Mediums[0], and the medium
	// acceleration below is given a count of 1.
	CVec3Dfp32 Points[3] = {CVec3Dfp32(Pos.k[0], Pos.k[1], zCentre), CVec3Dfp32(Pos.k[0], Pos.k[1], Box.m_Min.k[2]),
		CVec3Dfp32(Pos.k[0], Pos.k[1], Box.m_Max.k[2] + 15.0f)};
	CXR_MediumDesc Mediums[3];
	_pWPhys->Phys_GetMediums(pCD->m_iMoveSelection, Points, 3, Mediums);

	CWO_MediumAccelParams Params;
	Params.m_Flags = (_pObj->m_ClientFlags & (CLIENTFLAGS_GHOST | CLIENTFLAGS_NOCLIP)) ? 0 : 3;
	uint16 OutFlags = 0;
	CVec3Dfp32 User;
	Phys_GetUserAccelleration(User, pCD->m_iMoveSelection, _pObj, nullptr, _pWPhys, pCD->m_MoveVector, pCD->m_MoveLook,
		pCD->m_PressBits, pCD->m_LastPressBits, Mediums, OutFlags);
	Params.m_UserAccelFlags = OutFlags;
	// Bit 0 marks this tick as without ground. Touching ground clears the low 16 bits, the grace
	// value included, and leaves the upper ones alone.
	if (OutFlags & CWO_MediumAccelParams::OUTFLAGS_NOGROUND)
		pCD->m_Airborne |= 1u;
	else
		pCD->m_Airborne &= ~0xFFFFu;

	CVec3Dfp32 Medium;
	// Has to follow the user acceleration, whose flags decide whether sinking is suppressed.
	PhysUtil_GetMediumAcceleration(Medium, pCD->m_iMoveSelection, _pObj, _pWPhys, Params, Points, Mediums, 1);
	_pMoveRecord->SetRow(3, User * 2.0f + Medium);
	pCD->m_pPhysMoveContext = nullptr;
	return 0;
}

void CWObject_Character::Phys_Move(int _iSel, CWObject_CoreData* _pObj, CWO_Character_ClientData* _pCD,
	CWorld_PhysState* _pWPhys, fp32 _dTime, bool _bPredicting)
{
	if (!_pObj || !_pCD || !_pWPhys || (_pObj->m_ClientFlags & 0x800))
		return;
	const uint32 CF = _pObj->m_ClientFlags;
	const bool bNoclip = (CF & (CLIENTFLAGS_NOCLIP | CLIENTFLAGS_NOCLIP2)) != 0;

	// The character's own clock: its scaled time and the step in scaled seconds.
	const fp32 Scale = _pCD->m_TimeScale.m_Scale;
	const CFixedTime ScaledTime = _pCD->GetScaledTime(_pCD->m_GameTime);
	// _dTime counts ticks of 0.05 seconds: one tick at scale 0.5 advances the graph by 0.025
	// seconds.
	const CWAGI_Context Context(_pObj, _pWPhys, ScaledTime, _dTime * 0.05f * Scale);
	// The graph is refreshed before its velocity is read below, so the root motion belongs to this
	// step.
	if (!bNoclip && ((_pCD->m_PlayerFlags & 0x4) || ((_pCD->m_PlayerFlags & 0x2) && _bPredicting)))
		_pCD->m_AnimGraph.Refresh(Context);

	CVec3Dfp32 RootMove;
	// k[3] is the cosine of half the turn, so the limit of 0.99999 ignores turns under about half
	// a degree. The absolute value is needed because a quaternion and its negative are the same
	// rotation.
	CQuatfp32 RootRot;
	// The graph answers for every context; root motion is a move or a turn it gives.
	const bool bRootMotion = _pCD->m_AnimGraph.GetAnimVelocity(Context, RootMove, RootRot) &&
		(RootMove.LengthSqr() >= 0.0001f || M_Fabs(RootRot.k[3]) < 0.99999f);
	// Lets a resting character skip the physics step once it has been idle for five moves;
	// velocity, input or root motion wakes it. A player's steps never count as idle, see the
	// counter below.
	const bool bMove = bRootMotion || _pCD->m_IdleTicks <= 4 || _pObj->m_PhysVelocity.LengthSqr() >= 0.0001f ||
		_pCD->m_MoveVector.LengthSqr() >= 0.0001f || _pCD->m_PressBits != 0 || (_pCD->m_CharFlags.Get() & 0x800000);
	CWO_PhysMoveResult Result;
	if (bMove)
	{
		const CVec3Dfp32 OldPos = _pObj->m_Pos.GetRow(3);
		_pObj->m_LastPos = _pObj->m_LinkedPos;
		Result.m_Flags = _bPredicting ? CWO_PhysMoveResult::FLAGS_NOREACTION : 0;
		Result.m_StepGained = 0.0f;
		// The index is copied first, because the object may no longer exist when the mover
		// returns.
		const int iObj = _pObj->m_iObject;
		_pWPhys->Object_MovePhysical(_iSel, iObj, _dTime, &Result);
		// The mover may have removed the object.
		if (_pWPhys->Object_GetCD(iObj) != _pObj)
			return;

		// The root-motion rotation, and the body kept upright.
		CMat4Dfp32 Rot;
		Rot.Unit();
		CAxisRotfp32(_pCD->m_AnimRotVelocity.m_Axis, _pCD->m_AnimRotVelocity.m_Angle * _dTime).CreateMatrix(Rot);
		CMat4Dfp32 Pos;
		Rot.Multiply3x3(_pObj->m_Pos, Pos);
		// The 3x3 product covers the rotation alone, so the position the mover reached is put
		// back.
		Pos.SetRow(3, _pObj->m_Pos.GetRow(3));
		if (!_pCD->IsInFirstPersonMode(nullptr) && !bNoclip)
		{
			const CVec3Dfp32 Up(0.0f, 0.0f, 1.0f);
			// Tilts below about 1.8 degrees are left alone. Otherwise the axes are rebuilt around
			// world up: a forward of (0.8, 0, 0.6) gives the side (0, 1, 0) and the level forward
			// (1, 0, 0).
			if ((Pos.GetRow(2) - Up).LengthSqr() > 0.001f)
			{
				CVec3Dfp32 y, x;
				Up.CrossProduct(Pos.GetRow(0), y);
				// Facing straight up or down gives no side axis, and the body then keeps its tilt.
				if (y.LengthSqr() > 0.0f)
				{
					y.Normalize();
					y.CrossProduct(Up, x);
					Pos.SetRow(0, x);
					Pos.SetRow(1, y);
					Pos.SetRow(2, Up);
				}
			}
		}
		_pWPhys->Object_SetPosition_2(iObj, Pos, false);

		const CVec3Dfp32 NewPos = _pObj->m_Pos.GetRow(3);
		const fp32 Moved2 = (NewPos - OldPos).LengthSqr();
		// A jump of more than 128 units in one step is recorded and logged, but the move stands.
		// The first ticks are exempt.
		if (Moved2 > 128.0f * 128.0f && _pCD->m_GameTick > 1)
		{
			_pCD->m_TeleportPos = NewPos;
			ConsoleWrite("-------------------------------------------------------------------");
			ConsoleWrite(CStr("WARNING: Teleported from %s to %s", OldPos.GetString().Str(), NewPos.GetString().Str()));
			ConsoleWrite(_pObj->GetDump(_pWPhys->GetMapData()));
			ConsoleWrite(_pObj->m_PhysVelocity.GetString());
			ConsoleWrite("-------------------------------------------------------------------");
		}
		// The airborne bit keeps a character from counting as idle at the top of a jump, where its
		// speed can be zero.
		if (_pObj->m_PhysVelocity.LengthSqr() < 0.0001f && Moved2 < 1e-6f && _pCD->m_iPlayer.Get() == -1 &&
			!(_pCD->m_Airborne & 1))
		{
			if (_pCD->m_IdleTicks < 255)
				_pCD->m_IdleTicks++;
		}
		else
			_pCD->m_IdleTicks = 0;
	}
	if (_bPredicting && Result.m_StepGained > 0.0f)
	{
		// Successive steps add up: gains of 8 and 4 lower both offsets by 12.
		_pCD->m_StepOffset[0] -= Result.m_StepGained;
		_pCD->m_StepOffset[1] -= Result.m_StepGained;
	}
}
