// Physical movement: velocity and acceleration integrated in sub-steps, with hit
// events, step climbing, bouncing, pushing and sliding.
#include "WPhysState.h"
#include "WClass.h"
#include "WObjCore.h"
#include "Misc/MConsole_Write.h"
#include "XRCollisionInfo.h"
#include "XRPotColSet.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
// The EVENT values go to class handlers through PhysicsEvent, so renumbering one changes what the
// handlers are told. A handler answer of 2 to a hit, was-hit, bounce, push or failed push ends the
// move.
enum
{
	EVENT_GETACCELERATION = 0,
	EVENT_HIT = 2,
	EVENT_WASHIT = 3,
	EVENT_BOUNCE = 4,
	EVENT_PUSHFAILED = 5,
	EVENT_PUSH = 6,
	MAXSUBSTEPS = 5,
	MAXPLANES = 3,
};

// Calls the handler in the receiver's class record, or CWObject's own when there is no record or
// no handler in it. The first object is the receiver, so a was-hit event passes the struck object
// first and the mover second. A handler can remove objects, which is why callers fetch their
// pointers again afterwards.
int PhysicsEvent(CWorld_PhysState* _pW, CWObject_CoreData* _pObj, CWObject_CoreData* _pOther, int _Event, fp32 _Time,
	fp32 _dTime, void* _pData, CCollisionInfo* _pInfo)
{
	PFN_WOBJECT_PHYSICSEVENT pfn = (_pObj->m_pRTC && _pObj->m_pRTC->m_pfnOnPhysicsEvent) ? _pObj->m_pRTC->m_pfnOnPhysicsEvent
																						  : &CWObject::OnPhysicsEvent;
	return pfn(_pObj, _pOther, _pW, _Event, _Time, _dTime, _pData, _pInfo);
}

// Removes the rounding drift that repeated turning adds to a rotation. Row 0 keeps its direction,
// row 2 is rebuilt from rows 0 and 1, and row 1 is bent to fit. Rows 0 and 1 must be neither zero
// nor parallel. The translation row is left alone.
void Orthonormalize(CMat4Dfp32& _Mat)
{
	CVec3Dfp32 x = _Mat.GetRow(0), y = _Mat.GetRow(1);
	x.Normalize();
	CVec3Dfp32 z;
	x.CrossProduct(y, z);
	z.Normalize();
	z.CrossProduct(x, y);
	_Mat.SetRow(0, x);
	_Mat.SetRow(1, y);
	_Mat.SetRow(2, z);
}

// The local matrix the object reaches after _t with its velocity and acceleration _a.
CMat4Dfp32 Destination(CWObject_CoreData* _pObj, fp32 _t, const CVec3Dfp32& _a)
{
	CMat4Dfp32 Dest;
	if (_pObj->m_PhysState.m_PhysFlags & OBJECT_PHYSFLAGS_ROTATION)
	{
		const CMat4Dfp32 VM = _pObj->GetVelocityMatrix(_t);
		// The turn is applied after the current orientation. The translation is added separately
		// below, so a spinning object turns in place and does not swing around its parent's
		// origin.
		_pObj->m_Pos.Multiply3x3(VM, Dest);
		Orthonormalize(Dest);
		Dest.SetRow(3, _pObj->m_Pos.GetRow(3) + VM.GetRow(3));
	}
	else
	{
		Dest = _pObj->m_Pos;
		Dest.SetRow(3, _pObj->m_Pos.GetRow(3) + _pObj->m_PhysVelocity * _t);
	}
	// The acceleration's share of the path: for _t = 2 and _a = (0, 0, -3) it adds (0, 0, -6).
	Dest.SetRow(3, Dest.GetRow(3) + _a * (0.5f * _t * _t));
	return Dest;
}

CVec3Dfp32 Cross(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	CVec3Dfp32 c;
	_a.CrossProduct(_b, c);
	return c;
}
} // namespace

// Zero makes the callers' "greater than 0" test fail, so a partial move that was refused counts as
// blocked. An override that answers more than zero lets them carry on as if that part had been
// made.
fp32 CWorld_PhysState::Object_TraceDelta_PCS(int, int, const CVec3Dfp32&)
{
	return 0.0f;
}

fp32 CWorld_PhysState::Object_TraceDelta_NoPCS(int, int, const CVec3Dfp32&)
{
	return 0.0f;
}

fp32 CWorld_PhysState::Object_ShortDeltaMove_PCS(int _iSel, int _iObj, const CVec3Dfp32& _Delta, int _nExtraAttempts)
{
	return ShortDeltaMove(_iSel, _iObj, _Delta, _nExtraAttempts, true);
}

fp32 CWorld_PhysState::Object_ShortDeltaMove_NoPCS(int _iSel, int _iObj, const CVec3Dfp32& _Delta, int _nExtraAttempts)
{
	return ShortDeltaMove(_iSel, _iObj, _Delta, _nExtraAttempts, false);
}

// Tries the whole displacement. When it is blocked, goes up to the contact, bends the rest along
// the planes hit and tries again. With _nExtraAttempts 0 there is one try, answering 1 or the
// fraction reached before the contact.
fp32 CWorld_PhysState::ShortDeltaMove(int _iSel, int _iObj, const CVec3Dfp32& _Delta, int _nExtraAttempts, bool _bPCS)
{
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	if (!pObj)
		return 0.0f;
	// The PCS form gathers what lies on each try's way into a fresh set.
	std::unique_ptr<CPotColSet> spPCS;
	auto Move = [&](const CMat4Dfp32& _Dest, CCollisionInfo* _pInfo) {
		CWObject_CoreData* p = Object_GetCD(_iObj);
		if (!p)
			return false;
		const CMat4Dfp32 Origin = p->m_Pos;
		if (!_bPCS)
			return Phys_MovePosition_NoPCS(_iSel, _iObj, Origin, _Dest, _pInfo);
		// The set is filled for one origin and destination, so every try needs its own.
		spPCS = std::make_unique<CPotColSet>();
		Selection_GetArray(spPCS.get(), _iSel, p->m_PhysState, _iObj, Origin, _Dest);
		return Phys_MovePosition_PCS(spPCS.get(), _iObj, Origin, _Dest, _pInfo);
	};
	auto TraceDelta = [&](const CVec3Dfp32& _d) {
		return _bPCS ? Object_TraceDelta_PCS(_iSel, _iObj, _d) : Object_TraceDelta_NoPCS(_iSel, _iObj, _d);
	};
	CVec3Dfp32 d = _Delta;
	fp32 F = 0.0f;
	CVec3Dfp32 lPlanes[2] = {CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f)};
	int nPlanes = 0;
	// The body advances the counter itself, on the push-out path and after a slide, so a new path
	// that continues must count its attempt too or the loop may not end.
	for (int nAttempt = 0; nAttempt <= _nExtraAttempts && 1.0f - F >= 0.001f;)
	{
		pObj = Object_GetCD(_iObj);
		if (!pObj)
			break;
		CMat4Dfp32 Dest = pObj->m_Pos;
		Dest.SetRow(3, pObj->m_Pos.GetRow(3) + d);
		CCollisionInfo Info;
		// A completed try answers 1 even when an earlier one was blocked and d has since been
		// bent, so 1 does not prove that the object stands at its start plus _Delta.
		if (Move(Dest, &Info))
			return 1.0f;
		if (!Info.m_bIsValid)
		{
			ConsoleWrite("Short: CInfo false");
			break;
		}
		// The part of this try's displacement made before the contact. The record's time
		// is already a fraction of d, so it is not divided by the part still to go: that
		// would aim past the contact after the first slide, and the failed partial move
		// would push the object a unit back out from the wall it slides along.
		const fp32 f = std::clamp(Info.m_Time - 0.01f, 0.0f, 1.0f);
		if (f >= 0.0001f)
		{
			CMat4Dfp32 Part = pObj->m_Pos;
			Part.SetRow(3, pObj->m_Pos.GetRow(3) + d * f);
			if (!Move(Part, nullptr) &&
				!(TraceDelta(d * f) > 0.0f))
			{
				// Out along the contact normal by one unit, and try again.
				CMat4Dfp32 Out = pObj->m_Pos;
				Out.SetRow(3, pObj->m_Pos.GetRow(3) + Info.m_Plane.n);
				Move(Out, nullptr);
				nAttempt++;
				continue;
			}
		}
		// Each try takes its share of what was still open: two tries of 0.5 each give 0.5, then
		// 0.75.
		F += f * (1.0f - F);
		const CVec3Dfp32 n = Info.m_Plane.n;
		if (nPlanes == 0)
		{
			lPlanes[nPlanes++] = n;
			// Takes out the part of d that runs into the plane: d = (3, 0, -4) on a floor with
			// normal (0, 0, 1) becomes (3, 0, 0).
			d = d - n * d.Dot(n);
		}
		else if (nPlanes == 1)
		{
			CVec3Dfp32 c = Cross(lPlanes[0], n);
			// Nearly parallel normals have a cross product close to zero and give no usable
			// crease, so the new plane replaces the old one. Otherwise d is reduced to its part
			// along the line where both planes meet, and a third plane ends the move.
			if (c.Length() < 0.001f)
			{
				lPlanes[0] = n;
				d = d - n * d.Dot(n);
			}
			else
			{
				c.Normalize();
				d = c * d.Dot(c);
				lPlanes[nPlanes++] = n;
			}
		}
		else
			break;
		// Nothing left to slide along: the fraction made is the answer (a move by
		// nothing would succeed and claim the whole displacement).
		if (d.LengthSqr() < 0.000001f)
			break;
		nAttempt++;
	}
	return F;
}

bool CWorld_PhysState::Object_MovePhysical(int _iObj, fp32 _Time, CWO_PhysMoveResult* _pResult)
{
	return Object_MovePhysical(-1, _iObj, _Time, _pResult);
}

bool CWorld_PhysState::Object_MovePhysical(int _iSel, int _iObj, fp32 _Time, CWO_PhysMoveResult* _pResult)
{
	// Pushing starts a move inside a move, and handlers can do the same. This limit ends chains of
	// objects pushing each other.
	if (m_MoveRecursion > 2)
		return false;
	struct CDepth
	{
		CWorld_PhysState* m_pW;
		// Runs on every exit from here on. The depth drops before the queued messages go out, so a
		// move started by one of them does not count this move as still running. Stat is destroyed
		// first, so this delivery is not in its time.
		~CDepth()
		{
			m_pW->m_MoveRecursion--;
			m_pW->Phys_Message_DeliverPosted();
		}
	} Depth {this};
	m_MoveRecursion++;
	CStatScope Stat(m_TimeMovePhysical, m_nMovePhysical);

	CWO_PhysMoveResult LocalResult;
	CWO_PhysMoveResult& Res = _pResult ? *_pResult : LocalResult;
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	// An object missing from the start counts as a finished move. One that vanishes on the way
	// answers false.
	if (!pObj)
		return true;

	CVec3Dfp32 a;
	if (Res.m_Flags & CWO_PhysMoveResult::FLAGS_ACCELMATRIX)
		a = Res.m_Accel.GetRow(3);
	else
	{
		CMat4Dfp32 Acc;
		// The identity has a zero translation row, so a handler that writes nothing leaves the
		// object without acceleration.
		Acc.Unit();
		PhysicsEvent(this, pObj, nullptr, EVENT_GETACCELERATION, 0.0f, _Time, &Acc, nullptr);
		if (!(pObj = Object_GetCD(_iObj)))
			return false;
		a = Acc.GetRow(3);
	}
	const fp32 T = _Time;
	// An upper bound of the path length, as if velocity and acceleration pointed the same way:
	// speed 10 and acceleration 2 over a time of 1 give 11.
	const fp32 L = T * pObj->m_PhysVelocity.Length() + 0.5f * T * T * a.Length();
	const fp32 m = pObj->m_PhysState.m_MoveSubdivisionSize;
	// Reads the object's velocity at the moment of the call, so it has to run before the velocity
	// is updated.
	auto EndPos = [&] { return pObj->m_Pos.GetRow(3) + pObj->m_PhysVelocity * T + a * (0.5f * T * T); };
	fp32 Consumed = 0.0f;

	// The free rotation of an object the physics does not turn, for the time moved.
	auto FreeRotation = [&](fp32 _t) {
		CWObject_CoreData* p = Object_GetCD(_iObj);
		// With the ROTATION flag the turn is already part of Destination and must not be applied
		// twice. The turn made here is filed without a collision test.
		if (!p || (p->m_PhysState.m_PhysFlags & (OBJECT_PHYSFLAGS_ROTATION | OBJECT_PHYSFLAGS_OBJROTATION)))
			return;
		const CMat4Dfp32 VM = p->GetVelocityMatrix(_t);
		CMat4Dfp32 Rot;
		p->m_Pos.Multiply3x3(VM, Rot);
		Rot.SetRow(3, p->m_Pos.GetRow(3));
		p->m_Pos = Rot;
		Phys_InsertPosition(_iObj, p);
	};

	// An object that intersects nothing is put straight at its end position. If the placement is
	// refused, the stepping below takes over.
	if (!pObj->m_PhysState.m_ObjectIntersectFlags && Object_SetPosition(_iObj, EndPos()))
	{
		pObj->m_PhysVelocity = pObj->m_PhysVelocity + a * T;
		FreeRotation(T);
		return true;
	}
	// Sub-steps are at most m long and there are at most five of them, so a path longer than 5 m
	// could not be finished. With m = 4 that is anything above 20. Only the end position is
	// tested, not the way there.
	if (L > 5.0f * m && Object_SetPosition(_iObj, EndPos()))
	{
		ConsoleWrite(CStr("(iObj %d) Movement %3.3f too big for subdivision. Object was teleported.", _iObj, L));
		pObj->m_PhysVelocity = pObj->m_PhysVelocity + a * T;
		FreeRotation(T);
		return true;
	}
	// A path shorter than one sub-step is first tried whole, with no contact record. If it is
	// blocked, the loop below repeats it with a record and reacts to the hit.
	if (L < m)
	{
		if (Phys_MovePosition_NoPCS(_iSel, _iObj, pObj->m_Pos, Destination(pObj, T, a), nullptr))
		{
			if ((pObj = Object_GetCD(_iObj)))
				pObj->m_PhysVelocity = pObj->m_PhysVelocity + a * T;
			m_nMoveSingle++;
			FreeRotation(1.0f);
			return true;
		}
		if (!(pObj = Object_GetCD(_iObj)))
			return false;
	}

	CVec3Dfp32 lPlanes[MAXPLANES] = {CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f)};
	int nPlanes = 0;
	fp32 Climbed = 0.0f;
	const fp32 StepHeight = pObj->m_MoveParam[2];
	const fp32 Elasticity = pObj->m_MoveParam[1];
	bool bFinished = false;
	for (int nStep = 0; nStep < MAXSUBSTEPS && Consumed < T && !bFinished; nStep++)
	{
		if (!(pObj = Object_GetCD(_iObj)))
			return false;
		CVec3Dfp32 v = pObj->m_PhysVelocity;
		const fp32 r = T - Consumed;
		const fp32 l = r * v.Length() + 0.5f * r * r * a.Length();
		if (l < 0.001f)
			break;
		fp32 s = r;
		// Shortens the step so that its path bound is m. Without acceleration, speed 10, r = 1 and
		// m = 4 give s = 0.4. With speed 3, acceleration 2 and m = 4, A = 1, B = 3 and Disc = 25,
		// so s = 1, and 3 + 1 is again 4.
		if (l > m)
		{
			if (a.Length() < 0.001f)
				s = m * r / l;
			else
			{
				// 0.5 |a| s^2 + |v| s - m = 0, the positive root.
				const fp32 A = 0.5f * a.Length(), B = v.Length();
				const fp32 Disc = B * B + 4.0f * A * m;
				if (Disc < 0.0f)
				{
					ConsoleWrite(CStr("Slow: No time solution. %f, dTime %f, abort", l, s));
					break;
				}
				s = (-B + std::sqrt(Disc)) / (2.0f * A);
			}
		}

		const CMat4Dfp32 Dest = Destination(pObj, s, a);
		CCollisionInfo Info;
		if (Phys_MovePosition_NoPCS(_iSel, _iObj, pObj->m_Pos, Dest, &Info))
		{
			if ((pObj = Object_GetCD(_iObj)))
				pObj->m_PhysVelocity = pObj->m_PhysVelocity + a * s;
			Consumed += s;
			m_nMoveSubSteps++;
			continue;
		}
		if (!(pObj = Object_GetCD(_iObj)))
			return false;
		if (!Info.m_bIsValid)
		{
			ConsoleWrite(CStr("Slow: CInfo false, %s -> %s", Dest.GetRow(3).GetString().Str(),
				pObj->m_LinkedPos.GetRow(3).GetString().Str()));
			pObj->m_PhysVelocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
			break;
		}
		// The fraction of this sub-step before the contact. The record's time is already
		// a fraction of the step, so it is not divided by the step time again (that would
		// aim past the blocked destination whenever a step is shorter than 1).
		const fp32 f = std::clamp(Info.m_Time - 0.01f, 0.0f, 1.0f);
		// Below this the object already touches what it hit, and a partial move would gain
		// nothing.
		if (f >= 0.0001f)
		{
			CMat4Dfp32 Part = pObj->m_Pos;
			Part.SetRow(3, pObj->m_Pos.GetRow(3) + (Dest.GetRow(3) - pObj->m_Pos.GetRow(3)) * f);
			if (!Phys_MovePosition_NoPCS(_iSel, _iObj, pObj->m_Pos, Part, nullptr) &&
				!(Object_TraceDelta_NoPCS(_iSel, _iObj, Part.GetRow(3) - pObj->m_Pos.GetRow(3)) > 0.0f))
			{
				// Even the part before the contact is blocked, so the object is pushed out along
				// the normal and stopped. A distance of -0.05 gives a push of 0.051.
				Object_ShortDeltaMove_NoPCS(_iSel, _iObj, Info.m_Plane.n * (0.001f - Info.m_Distance), 0);
				if ((pObj = Object_GetCD(_iObj)))
					pObj->m_PhysVelocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
				break;
			}
			if (!(pObj = Object_GetCD(_iObj)))
				return false;
		}
		pObj->m_PhysVelocity = pObj->m_PhysVelocity + a * (f * s);
		Consumed += f * s;
		// Once the object has really moved on, the planes met earlier no longer enclose it. Those
		// kept come from contacts at nearly the same spot.
		if (f * s > 0.01f)
			nPlanes = 0;

		const CVec3Dfp32 n = Info.m_Plane.n;
		const int iHit = Info.m_iObject;
		CWObject_CoreData* pHit = iHit > 0 ? Object_GetCD(iHit) : nullptr;
		bool bHandled = false;
		if (!(Res.m_Flags & CWO_PhysMoveResult::FLAGS_NOREACTION))
		{
			if (pHit && pHit->m_pRTC)
			{
				const int Ret = PhysicsEvent(this, pHit, pObj, EVENT_WASHIT, Consumed, s, nullptr, &Info);
				if (!(pObj = Object_GetCD(_iObj)))
					return false;
				if (Ret == 2)
				{
					bFinished = true;
					break;
				}
			}
			const int Ret = PhysicsEvent(this, pObj, nullptr, EVENT_HIT, Consumed, s, nullptr, &Info);
			if (!(pObj = Object_GetCD(_iObj)))
				return false;
			if (Ret == 2)
			{
				bFinished = true;
				break;
			}
			bHandled = Ret == 1;
			CWObject_Message Msg(OBJSYSMSG_COLLISION, iHit, 0, 0);
			Msg.m_pData = &Info;
			Msg.m_DataSize = int32(sizeof(CCollisionInfo));
			const mint MsgRet = Phys_Message_SendToObject(Msg, _iObj);
			if (!(pObj = Object_GetCD(_iObj)))
				return false;
			if (MsgRet == 2)
			{
				bFinished = true;
				break;
			}
			// An answer of 1 means the hit has been dealt with, so climbing, bouncing, pushing and
			// sliding are skipped and the next sub-step uses whatever velocity the object has now.
			if (MsgRet == 1 || bHandled)
				continue;
		}

		// Step climbing: up by the step height, then a little forward.
		v = pObj->m_PhysVelocity;
		CVec3Dfp32 Horiz = v + a * 0.5f;
		Horiz.k[2] = 0.0f;
		// Only an upright surface counts as a step. Climbed stays set after a successful climb, so
		// one move climbs one step at most.
		if (StepHeight > 0.0f && std::fabs(n.k[2]) < 0.001f && Climbed == 0.0f && Horiz.Length() > 0.0001f)
		{
			const CMat4Dfp32 Before = pObj->m_LinkedPos;
			const CMat4Dfp32 BeforeLocal = pObj->m_Pos;
			Climbed = Object_ShortDeltaMove_NoPCS(_iSel, _iObj, CVec3Dfp32(0.0f, 0.0f, StepHeight), 0) * StepHeight;
			Horiz.Normalize();
			bool bStands = Object_ShortDeltaMove_NoPCS(_iSel, _iObj, Horiz * 0.1f, 0) >= 0.99f;
			// Straight ahead is blocked at the new height, so it tries both ways along the last
			// upright plane.
			if (!bStands && nPlanes > 0 && std::fabs(lPlanes[nPlanes - 1].k[2]) < 0.001f)
			{
				CVec3Dfp32 Slide = Cross(lPlanes[nPlanes - 1], CVec3Dfp32(0.0f, 0.0f, 1.0f));
				if (Slide.Length() > 0.0001f)
				{
					Slide.Normalize();
					bStands = Object_ShortDeltaMove_NoPCS(_iSel, _iObj, Slide * 0.1f, 0) >= 0.99f ||
							  Object_ShortDeltaMove_NoPCS(_iSel, _iObj, -Slide * 0.1f, 0) >= 0.99f;
				}
			}
			if (!(pObj = Object_GetCD(_iObj)))
				return false;
			if (bStands)
			{
				// Downward speed and acceleration would pull the object back off the step before
				// it has moved onto it. The descent after the loop sets it down.
				pObj->m_PhysVelocity.k[2] = std::max(pObj->m_PhysVelocity.k[2], 0.0f);
				a.k[2] = std::max(a.k[2], 0.0f);
				continue;
			}
			(void)Before;
			// The attempts above may have moved the object, so its old local matrix is put back
			// and filed again.
			pObj->m_Pos = BeforeLocal;
			Climbed = 0.0f;
			Phys_InsertPosition(_iObj, pObj);
		}

		if (Elasticity != 0.0f)
		{
			const CVec3Dfp32 u = pHit ? pHit->m_PhysVelocity : CVec3Dfp32(0.0f, 0.0f, 0.0f);
			// The closing speed along the normal, positive when the two approach. Against a
			// resting surface, v = (0, 0, -10), normal (0, 0, 1) and elasticity 0.5 give d = 10
			// and a new velocity of (0, 0, 5).
			fp32 d = -(pObj->m_PhysVelocity - u).Dot(n);
			if (d > 0.001f)
			{
				Object_SetVelocity(_iObj, pObj->m_PhysVelocity + n * (d * (1.0f + Elasticity)) + u);
				const int Ret = PhysicsEvent(this, pObj, nullptr, EVENT_BOUNCE, Consumed, s, &d, &Info);
				if (!(pObj = Object_GetCD(_iObj)))
					return false;
				if (Ret == 2)
				{
					bFinished = true;
					break;
				}
				continue;
			}
		}

		if (!(Res.m_Flags & CWO_PhysMoveResult::FLAGS_NOREACTION) && (pObj->m_PhysState.m_PhysFlags & OBJECT_PHYSFLAGS_PUSHER) &&
			pHit && (pHit->m_PhysState.m_PhysFlags & OBJECT_PHYSFLAGS_PUSHABLE))
		{
			v = pObj->m_PhysVelocity;
			CVec3Dfp32 p(0.0f, 0.0f, 0.0f);
			if (v.Length() >= 0.001f)
				p = v * (-n.Dot(v) / v.Length());
			const CAxisRotfp32 SavedRot = pHit->m_PhysRotVelocity;
			const CVec3Dfp32 SavedVel = pHit->m_PhysVelocity;
			if (PhysicsEvent(this, pObj, pHit, EVENT_PUSH, Consumed, s, &p, &Info) == 2)
			{
				bFinished = true;
				break;
			}
			if ((pHit = Object_GetCD(iHit)))
			{
				pHit->m_PhysVelocity = p;
				CWO_PhysMoveResult PushRes;
				// With this flag and the default identity matrix, the pushed object moves without
				// acceleration and is not asked for one. Its own velocities, saved above, are put
				// back afterwards, so the push does not linger.
				PushRes.m_Flags = CWO_PhysMoveResult::FLAGS_ACCELMATRIX;
				Object_MovePhysical(iHit, T - Consumed, &PushRes);
				Object_SetRotVelocity(iHit, SavedRot, SavedVel);
			}
			if (!(pObj = Object_GetCD(_iObj)))
				return false;
			CCollisionInfo Retry;
			const CMat4Dfp32 Again = Destination(pObj, s * (1.0f - f), a);
			if (Phys_MovePosition_NoPCS(_iSel, _iObj, pObj->m_Pos, Again, &Retry))
			{
				if ((pObj = Object_GetCD(_iObj)))
					pObj->m_PhysVelocity = pObj->m_PhysVelocity + a * ((1.0f - Info.m_Time) * s);
				Consumed += (1.0f - Info.m_Time) * s;
				nPlanes = 0;
				continue;
			}
			if (!(pObj = Object_GetCD(_iObj)))
				return false;
			// Something other than the pushed object is in the way now, and the next sub-step
			// deals with that contact. If it is still the same object, the push has failed and the
			// slide below follows unless the handler ends the move.
			if (Retry.m_iObject != iHit)
				continue;
			const int Ret = PhysicsEvent(this, pObj, nullptr, EVENT_PUSHFAILED, Consumed, s, nullptr, &Info);
			if (!(pObj = Object_GetCD(_iObj)))
				return false;
			if (Ret == 2)
			{
				bFinished = true;
				break;
			}
		}

		// Slide along the planes met, or stop.
		if (pObj->m_PhysState.m_PhysFlags & OBJECT_PHYSFLAGS_SLIDEABLE)
		{
			if (nPlanes == MAXPLANES)
			{
				Object_ShortDeltaMove_NoPCS(_iSel, _iObj, n * 0.01f, 0);
				nPlanes = 0;
				if (!(pObj = Object_GetCD(_iObj)))
					return false;
			}
			lPlanes[nPlanes++] = n;
			// The third plane is parallel to the first, so the oldest is dropped and the last two
			// form the crease.
			if (nPlanes == 3 && Cross(lPlanes[2], lPlanes[0]).Length() < 0.0001f)
			{
				lPlanes[0] = lPlanes[1];
				lPlanes[1] = lPlanes[2];
				nPlanes = 2;
			}
			CVec3Dfp32 c(0.0f, 0.0f, 0.0f);
			if (nPlanes >= 2)
			{
				c = Cross(lPlanes[nPlanes - 2], lPlanes[nPlanes - 1]);
				if (c.Length() < 0.0001f)
				{
					lPlanes[0] = lPlanes[nPlanes - 1];
					nPlanes = 1;
				}
			}
			v = pObj->m_PhysVelocity;
			if (nPlanes == 1)
			{
				// The acceleration loses the same part as the velocity, or it would drive the
				// object back into the plane in the next sub-step.
				Object_SetVelocity(_iObj, v - n * v.Dot(n));
				a = a - n * a.Dot(n);
			}
			else
			{
				c.Normalize();
				// Only motion along the crease is left. Floor (0, 0, 1) and wall (-1, 0, 0) turn v
				// = (3, 2, -4) into (0, 2, 0). The sign of c does not matter, because it enters
				// twice.
				Object_SetVelocity(_iObj, c * v.Dot(c));
				a = c * a.Dot(c);
			}
		}
		else
		{
			// With both at zero the next path length is zero, which ends the loop.
			pObj->m_PhysVelocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
			a = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		}
	}

	if (Climbed != 0.0f && StepHeight > 0.0f && Object_GetCD(_iObj))
	{
		// Sets a climbed object down again, sliding if needed. After a climb of 16, a descent that
		// ends at 0.75 reports 4 gained.
		const fp32 g = Object_ShortDeltaMove_NoPCS(_iSel, _iObj, CVec3Dfp32(0.0f, 0.0f, -StepHeight), 5);
		if (g < 0.99f)
			Res.m_StepGained = Climbed * (1.0f - g);
	}
	if (!Object_GetCD(_iObj))
		return false;
	FreeRotation(Consumed);
	return true;
}

bool CWorld_PhysState::Object_MoveTo(int _iObj, const CMat4Dfp32& _Pos, CWO_PhysMoveResult* _pResult)
{
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	if (!pObj)
		return true;
	// Over a time of 1 this velocity covers exactly the distance to the target. It replaces the
	// object's own velocity and is not restored here.
	pObj->m_PhysVelocity = _Pos.GetRow(3) - pObj->m_Pos.GetRow(3);
	// The turn from the current orientation to the target: inverse(current) x target.
	CMat4Dfp32 Inv, Turn;
	pObj->m_Pos.InverseOrthogonal(Inv);
	Inv.Multiply3x3(_Pos, Turn);
	CQuatfp32 q;
	q.CreateFromMatrix(Turn);
	CVec3Dfp32 Axis(q.k[0], q.k[1], q.k[2]);
	const fp32 sLen = Axis.Length();
	// The axis angle is in turns: acos of the fourth component is half the angle, so dividing by
	// pi gives turns. A quarter turn has 0.7071, which is pi / 4 and yields 0.25. The clamp keeps
	// rounding past 1 from making acos fail, and a turn near zero has no axis to normalise.
	if (sLen > 0.000001f)
		pObj->m_PhysRotVelocity = CAxisRotfp32(Axis * (1.0f / sLen), fp32(std::acos(std::clamp(q.k[3], -1.0f, 1.0f)) / MMATH_PI));
	else
		pObj->m_PhysRotVelocity.Unit();
	return Object_MovePhysical(_iObj, 1.0f, _pResult);
}

bool CWorld_PhysState::Object_MoveTo_World(int _iObj, const CMat4Dfp32& _Pos, CWO_PhysMoveResult* _pResult)
{
	CWObject_CoreData* pObj = Object_GetCD(_iObj);
	// Unlike Object_MoveTo, a missing object throws here.
	if (!pObj)
		ThrowError_static("Object_SetPosition", "NULL Object.");
	if (!pObj->m_iObjectParent)
		return Object_MoveTo(_iObj, _Pos, _pResult);
	CWObject_CoreData* pParent = Object_GetCD(pObj->m_iObjectParent);
	if (!pParent)
		return false;
	CMat4Dfp32 Inv, Local;
	pParent->m_LinkedPos.InverseOrthogonal(Inv);
	// Local is the world matrix times the inverse of the parent's: with an unturned parent at (10,
	// 0, 0), the target (15, 0, 0) becomes (5, 0, 0).
	_Pos.Multiply(Inv, Local);
	return Object_MoveTo(_iObj, Local, _pResult);
}
