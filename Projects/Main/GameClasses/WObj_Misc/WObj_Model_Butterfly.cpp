// The butterfly's flight, landing, rest and take-off, stepped on each client.
#include "WObj_Model_Butterfly.h"
#include "WObj_MiscSupport.h"

#include "Client/WClient.h"
#include "Server/WServer.h"

#include "MMisc.h"
#include "MRTC_Exception.h"
#include "XRAnimState.h"
#include "XRCollisionInfo.h"
#include "XREngine.h"

#include <algorithm>
#include <cmath>

using namespace NWObjMisc;

// Flies one butterfly per client copy with a small state machine: flying, landing, resting, taking
// off, then flying again. The client refresh finds or creates the copy's CButterfly and steps it;
// Step moves the state on, adds wobble and writes a new matrix to the copy. Rendering blends the
// copy's last two matrices and reads the wing pose, without changing the flight. While flying, a
// course is chosen on one step in six and the steps between slide along it. The landing point,
// heading and normal stored by the flight are what the other three states work from.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Model_Butterfly, CWObject_Model);

namespace
{
// The fallback comes back as given, so callers can pass a zero vector to mean "no direction". It
// covers tiny, infinite and not-a-number lengths, since a comparison with not-a-number is false.
CVec3Dfp32 Normalised(const CVec3Dfp32& _v, const CVec3Dfp32& _Fallback)
{
	const fp32 Len = _v.Length();
	return (Len > 1e-6f && std::isfinite(Len)) ? _v * (1.0f / Len) : _Fallback;
}

CVec3Dfp32 Cross(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	CVec3Dfp32 c;
	_a.CrossProduct(_b, c);
	return c;
}
} // namespace

// ---------------------------------------------------------------------------------
// Noise
// ---------------------------------------------------------------------------------
const fp32* CButterfly::NoiseTable()
{
	static fp32 s_lTable[NOISE_SIZE];
	static bool s_bBuilt = false;
	if (!s_bBuilt)
	{
		for (int i = 0; i < NOISE_SIZE; i++)
		{
			const fp32 t = fp32(i) / 2047.0f;
			const fp32 a = std::clamp(std::sin(t * 18.849556f), -1.0f, 1.0f);
			const fp32 b = std::clamp(std::sin((t + 0.3f) * 43.9823f), -1.0f, 1.0f);
			const fp32 c = std::clamp(std::sin((t + 0.7f) * 81.68141f), -1.0f, 1.0f);
			const fp32 d = std::clamp(std::sin((t + 0.13f) * 157.07964f), -1.0f, 1.0f);
			// The weights add up to 0.9375 and 1.0666667 scales that to 1, so the sum lies in
			// -1..1 and the entry in 0..1.
			s_lTable[i] = ((0.5f * a + 0.25f * b + 0.125f * c + 0.0625f * d) * 1.0666667f + 1.0f) * 0.5f;
		}
		s_bBuilt = true;
	}
	return s_lTable;
}

fp32 CButterfly::NoiseEntry(int _i) { return NoiseTable()[_i & (NOISE_SIZE - 1)]; }

fp32 CButterfly::Noise(fp32 _s, fp32 _k)
{
	// The product becomes a fixed-point position: the low 8 bits are the fraction between two
	// entries, the next 11 bits the entry. With _s = 1 and _k = 1, n is 521985, which is entry
	// 2039 with fraction 1/255. The table spans 2^19 positions, which divides 2^32, so the wrap
	// below does not change the entry picked. A clock that is not finite reads position 0.
	const fp64 x = std::nearbyint(fp64(_s) * fp64(_k) * 521985.0);
	// A clock far beyond any play session wraps as the table does.
	const int64 n = std::isfinite(x) ? int64(std::fmod(x, 4294967296.0)) : 0;
	const int i = int((n >> 8) & (NOISE_SIZE - 1));
	const fp32 f = fp32(n & 255) / 255.0f;
	const fp32* p = NoiseTable();
	return p[i] + (p[(i + 1) & (NOISE_SIZE - 1)] - p[i]) * f;
}

fp32 CButterfly::MFloat_GetRandOf(int _i) { return MFloat_GetRand(_i); }

// ---------------------------------------------------------------------------------
// CButterfly
// ---------------------------------------------------------------------------------
CButterfly::CButterfly(CWObject_Client* _pObj, CWorld_Client* _pWClient)
	: m_pWClient(_pWClient), m_pObj(_pObj), m_Clock(0.0f), m_Pos(_pObj->m_Pos.GetRow(3)),
	  m_Velocity(_pObj->m_Pos.GetRow(0)), m_SmoothHeading(_pObj->m_Pos.GetRow(0)), m_bPushed(false),
	  m_PushVelocity(0.0f, 0.0f, 0.0f), m_SubStep(0), m_GroundCheck(0), m_WingPhase(0.0f), m_WingRate(5.0f),
	  m_State(STATE_FLYING), m_StateTime(0.0f), m_StateDuration(0.0f), m_LandPos(0.0f, 0.0f, 0.0f),
	  m_LandHeading(0.0f, 0.0f, 0.0f), m_LandNormal(0.0f, 0.0f, 0.0f), m_iRand(_pObj->m_iObject)
{
	// Built here so that the first step does not have to do it.
	NoiseTable();
	m_StateDuration = Rand() * 25.0f + 5.0f;
}

// A triangle wave of the phase: fractions 0, 0.25, 0.5 and 0.75 give 0, 0.5, 1 and 0.5. At rest
// the wave is steepened five times and capped, so the pose stays at 1 from fraction 0.1 to 0.9; at
// the resting rate of 0.2 that is four seconds out of five.
fp32 CButterfly::Wing(fp32 _x) const
{
	const fp32 y = _x * m_WingRate + m_WingPhase;
	const fp32 f = y - std::floor(y);
	fp32 w = (f < 0.5f) ? 2.0f * f : 2.0f * (1.0f - f);
	if (m_State == STATE_RESTING)
		w = std::min(w * 5.0f, 1.0f);
	return w;
}

// Restarts the state's clock and draws its duration. Clearing the two counters makes a new flight
// choose a course and check the ground on its first step. Taking off also reads m_LandPos,
// m_LandNormal and m_Velocity, so these must be set before the call.
void CButterfly::SetState(int _State)
{
	m_State = _State;
	m_StateTime = 0.0f;
	m_SubStep = 0;
	m_GroundCheck = 0;
	switch (_State)
	{
	case STATE_FLYING: m_StateDuration = Rand() * 25.0f + 5.0f; break;
	case STATE_LANDING: m_StateDuration = (Rand() + 1.0f) * 0.5f; break;
	case STATE_TAKINGOFF:
	{
		m_StateDuration = (Rand() + 1.0f) * 0.5f;
		// Flight resumes four units off the surface; Step blends from the landing point to here
		// while taking off.
		m_Pos = m_LandPos + m_LandNormal * 4.0f;
		if (m_LandNormal.z < 0.5f)
		{
			// Drawn into named values because C++ leaves the order of evaluating arguments open,
			// and each draw advances m_iRand.
			const fp32 x = Rand() - 0.5f, y = Rand() - 0.5f, z = Rand() - 0.5f;
			CVec3Dfp32 r(x, y, z);
			// Removing the part along the normal leaves a direction in the surface; adding the
			// unit normal then points the start 45 degrees away from it.
			r -= m_LandNormal * r.Dot(m_LandNormal);
			m_Velocity = Normalised(r, CVec3Dfp32(0.0f, 0.0f, 1.0f)) + m_LandNormal;
		}
		m_Velocity = Normalised(m_Velocity, CVec3Dfp32(0.0f, 0.0f, 1.0f)) * 0.5f;
		break;
	}
	case STATE_RESTING: m_StateDuration = Rand() * 10.0f + 5.0f; break;
	default: break;
	}
}

// The outputs are written only on a hit, so callers must test the result before reading them.
bool CButterfly::Trace(const CVec3Dfp32& _From, const CVec3Dfp32& _Dir, fp32 _Len, CVec3Dfp32& _Hit,
	CVec3Dfp32& _Normal, fp32& _Dist)
{
	CCollisionInfo Info;
	Info.Clear();
	// Own object flags PROJECTILE, hitting what carries any of the flags 39.
	if (!m_pWClient->Phys_IntersectLine_2(_From, _From + _Dir * _Len, OBJECT_FLAGS_PROJECTILE, 39,
			CWO_PhysicsState::DEFAULT_MEDIUMFLAGS, &Info, m_pObj->m_iObject))
		return false;
	// A hit without valid details counts as one at the start itself: distance 0 and a normal
	// facing back along the line. _Dist is measured to the surface, not to the point moved out
	// from it.
	const CVec3Dfp32 Pos = Info.m_bIsValid ? Info.m_Pos : _From;
	_Normal = Info.m_bIsValid ? Info.m_Plane.n : -_Dir;
	_Dist = (Pos - _From).Length();
	_Hit = Pos + _Normal;
	return true;
}

// m_Pos stays at the start of the current leg and moves only when a new course is chosen. After
// that, m_SubStep runs from 5 to 1 and gives 1/6 to 5/6 of the velocity; the next call adds the
// whole of it, so the path joins up. m_Velocity is thus a distance per six steps, 0.3 s at the
// client's step.
void CButterfly::StepFlying(CVec3Dfp32& _Output, CVec3Dfp32& _Heading)
{
	const bool bOver = m_StateTime > m_StateDuration;
	if (m_SubStep > 0)
	{
		// The velocity is spread over six steps.
		_Output = m_Pos + m_Velocity * (1.0f - fp32(m_SubStep) / 6.0f);
		m_SubStep--;
		return;
	}
	m_SubStep = 5;
	const CVec3Dfp32 OldVelocity = m_Velocity;
	m_Pos += m_Velocity;
	_Output = m_Pos;
	{
		const fp32 x = Rand() - 0.5f, y = Rand() - 0.5f, z = Rand() - 0.5f;
		CVec3Dfp32 r = Normalised(CVec3Dfp32(x, y, z), CVec3Dfp32(0.0f, 0.0f, 0.0f));
		r.y *= 0.1f;
		const fp32 Amount = Rand() * 5.0f + 15.0f;
		// The faster it flies, the harder it swerves: with a draw of 0.5 the change is 8.75 units
		// from standstill and 17.5 at speed 20.
		m_Velocity += r * (Amount * (m_Velocity.Length() * 0.05f + 1.0f) * 0.5f);
	}
	_Heading = Normalised(m_Velocity, _Heading);

	// A push stored by the previous choice of course replaces the velocity outright, random swerve
	// included, and is used once.
	if (m_bPushed)
	{
		m_Velocity = m_PushVelocity;
		m_PushVelocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		m_bPushed = false;
	}
	else
	{
		// Once the flight time is over the butterfly sinks a little with each new course, until it
		// heads down steeply enough; from then on the ground check takes its turn again.
		if (bOver && _Heading.z > -0.5f)
			m_Velocity.z -= 0.5f;
		else if (--m_GroundCheck < 0)
		{
			// Counting down from 4 to below 0 makes this every fifth time the branch is reached.
			// Ground nearer than 70 units lifts the butterfly; farther or missing ground lowers
			// it, which holds it around that height.
			m_GroundCheck = 4;
			CVec3Dfp32 Hit, Normal;
			fp32 Dist;
			if (Trace(m_Pos, CVec3Dfp32(0.0f, 0.0f, -1.0f), 140.0f, Hit, Normal, Dist) && Dist < 70.0f)
				m_Velocity.z += 15.0f;
			else
				m_Velocity.z -= 15.0f;
		}
		if (std::fabs(_Heading.z) > 0.5f)
			m_Velocity.z *= 0.8f;
		else if (m_Velocity.Length() < 15.0f)
			m_Velocity += _Heading * 10.0f;
	}
	const fp32 Speed = m_Velocity.Length();
	// At most 20 units per leg; the landing and deflection distances below are matched to this
	// scale.
	if (Speed > 20.0f)
		m_Velocity *= 20.0f / Speed;
	_Heading = Normalised(m_Velocity, _Heading);

	// Only a deflection goes round again, so that the new course is traced too; other outcomes
	// leave the loop at once.
	for (int iTrace = 0; iTrace < 3; iTrace++)
	{
		CVec3Dfp32 Hit, Normal;
		fp32 Dist;
		const bool bHit = Trace(m_Pos, _Heading, 64.0f, Hit, Normal, Dist);
		const fp32 v = m_Velocity.Length();
		// Landing needs the flight time to be over. An upward surface 25 units or more away is
		// left alone rather than avoided, so the butterfly can keep closing in on it; on the first
		// trace the speed cap of 20 keeps the leg short of it.
		if (bHit && bOver && Normal.z > 0.0f)
		{
			// Only a surface that faces up takes a landing; walls and ceilings never do.
			if (Dist < 25.0f)
			{
				m_LandPos = Hit;
				m_LandHeading = _Heading;
				m_LandNormal = Normal;
				SetState(STATE_LANDING);
			}
		}
		else if (bHit && Dist < v)
		{
			// The leg would reach the surface, so it is bent to end in front of it: at speed 20
			// that is 15 units out from the hit point.
			m_Velocity = (Hit + Normal * (15.0f * v * 0.05f)) - m_Pos;
			_Heading = Normalised(m_Velocity, _Heading);
			if (iTrace < 2)
				continue;
		}
		else if (bHit)
		{
			// Near, but not reached in this leg: the push waits for the next course and weakens
			// with distance. At speed 20 and 32 units away it is 10 * 0.5 = 5 units.
			m_bPushed = true;
			m_PushVelocity = Normal * (10.0f * v * 0.05f * (1.0f - Dist / 64.0f));
		}
		// Boxed in on three traces: back the way it came.
		if (iTrace == 2)
			m_Velocity = -OldVelocity;
		break;
	}
}

void CButterfly::Step(fp32 _dt)
{
	m_Clock += _dt;
	m_StateTime += _dt;
	fp32 Progress = (m_StateDuration > 0.0f) ? m_StateTime / m_StateDuration : 1.0f;
	const bool bOver = m_StateTime > m_StateDuration;
	CVec3Dfp32 Output = m_Pos;
	CVec3Dfp32 Heading = Normalised(m_SmoothHeading, CVec3Dfp32(1.0f, 0.0f, 0.0f));
	// The state on entry, kept because the switch may change m_State. The surface blend below goes
	// by this one, so the step that ends a landing still finishes it with Progress clamped to 1.
	const int State = m_State;

	switch (State)
	{
	case STATE_FLYING:
		m_WingRate = 5.0f;
		Progress = 0.0f;
		StepFlying(Output, Heading);
		break;
	case STATE_LANDING:
		m_WingRate = 3.0f;
		if (bOver)
			SetState(STATE_RESTING);
		break;
	case STATE_TAKINGOFF:
		m_WingRate = 3.0f;
		Progress = 1.0f - Progress;
		if (bOver)
			SetState(STATE_FLYING);
		break;
	case STATE_RESTING:
	{
		m_WingRate = 0.2f;
		Progress = 1.0f;
		const CVec3Dfp32 Here = m_pObj->m_Pos.GetRow(3);
		const int iSel = m_pWClient->Selection_PushEmpty();
		// Characters within a box reaching 96 units each way from the copy's present place disturb
		// its rest.
		m_pWClient->Selection_AddBoundBox(iSel, OBJECT_FLAGS_CHARACTER, Here - CVec3Dfp32(96.0f, 96.0f, 96.0f),
			Here + CVec3Dfp32(96.0f, 96.0f, 96.0f));
		const uint16* piObj = nullptr;
		const int nObj = m_pWClient->Selection_Get(iSel, &piObj);
		CVec3Dfp32 Away(0.0f, 0.0f, 0.0f);
		int nChars = 0;
		for (int i = 0; i < nObj; i++)
		{
			CWObject_CoreData* pChar = m_pWClient->Object_GetCD(piObj[i]);
			if (!pChar || pChar == m_pObj || !(pChar->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_CHARACTER))
				continue;
			// The vectors from each character to the landing point are summed, so the butterfly
			// leaves away from the group as a whole.
			Away += m_LandPos - pChar->m_Pos.GetRow(3);
			nChars++;
		}
		// piObj comes from the selection, so the pop waits until the loop has finished with it.
		m_pWClient->Selection_Pop();
		if (nChars)
		{
			// Set before SetState, which keeps this direction on gentle slopes and only shortens
			// it to 0.5.
			m_Velocity = Normalised(Away, m_LandNormal) * 20.0f;
			SetState(STATE_TAKINGOFF);
		}
		else if (bOver)
			SetState(STATE_TAKINGOFF);
		break;
	}
	default: break;
	}

	// The phase is accumulated rather than computed as time times rate, so a change of rate
	// between states does not make the wings jump.
	m_WingPhase += _dt * m_WingRate;
	// The body bobs up to 3 units higher as the wing pose nears 0, but not on a step that enters
	// or leaves flight.
	if (m_State == STATE_FLYING && State == STATE_FLYING)
		Output.z += (1.0f - Wing(0.0f)) * 3.0f;

	// Wobble about the heading.
	CVec3Dfp32 Down(0.0f, 0.0f, -1.0f);
	// Side is the heading turned a quarter within the horizontal plane: heading (1, 0, 0) gives
	// side (0, 1, 0) and lift (0, 0, 1). Both shrink as the heading steepens, so the wobble fades
	// out in vertical flight.
	const CVec3Dfp32 Side(-Heading.y, Heading.x, 0.0f);
	const CVec3Dfp32 Lift = Cross(Heading, Side);
	// Noise of 0..1 less a half, times 6, shifts the position by up to 3 units along each vector.
	// The heading takes the slope of the same noise, so it turns the way the wobble is moving.
	Output += (Side * (Noise(m_Clock + 0.5f, 0.3f) - 0.5f) + Lift * (Noise(m_Clock, 0.3f) - 0.5f)) * 6.0f;
	Heading += (Side * NoiseSlope(m_Clock + 0.5f, 0.3f) + Lift * NoiseSlope(m_Clock, 0.3f)) * 4.0f;
	Heading = Normalised(Heading, CVec3Dfp32(1.0f, 0.0f, 0.0f));
	// Stored before the surface and pitch changes below, so those shape only the drawn matrix and
	// do not feed into the next step.
	m_SmoothHeading = Normalised(m_SmoothHeading * 0.7f + Heading * 0.3f, Heading);
	Heading = m_SmoothHeading;

	// Onto the surface while landing, resting and taking off.
	const fp32 c = std::clamp(Progress, 0.0f, 1.0f);
	if (c != 0.0f && State != STATE_FLYING)
	{
		// c is 1 on the surface and 0 in free flight; it rises while landing and falls while
		// taking off. Down turns from straight down to the reversed surface normal at the same
		// pace.
		Output = m_LandPos * c + Output * (1.0f - c);
		Down = Normalised(Down * (1.0f - c) - m_LandNormal * c, Down);
		if (m_LandNormal.z > 0.5f)
		{
			// On a fairly level surface the landing heading is laid flat into it by removing its
			// part along Down.
			CVec3Dfp32 h = m_LandHeading - Down * m_LandHeading.Dot(Down);
			Heading = Normalised(h, Heading);
		}
		else
			Heading = Normalised(m_LandHeading * (1.0f - c) - Down * c, Heading);
	}
	if (m_State == STATE_FLYING)
	{
		// Limits the drawn pitch in flight and stretches the horizontal part to keep unit length:
		// (0.6, 0, 0.8) becomes about (0.954, 0, 0.3). A vertical heading has no horizontal part
		// to stretch and falls back to the x axis.
		const fp32 z = std::clamp(Heading.z, -0.3f, 0.3f);
		const fp32 xy = std::sqrt(Heading.x * Heading.x + Heading.y * Heading.y);
		const fp32 k = (xy > 1e-6f) ? std::sqrt(1.0f - z * z) / xy : 0.0f;
		Heading = (xy > 1e-6f) ? CVec3Dfp32(Heading.x * k, Heading.y * k, z) : CVec3Dfp32(1.0f, 0.0f, 0.0f);
	}

	// The copy's matrix: heading, heading x down, down, position.
	const CVec3Dfp32 Row0 = Normalised(Heading, CVec3Dfp32(1.0f, 0.0f, 0.0f));
	const CVec3Dfp32 Row2 = Normalised(Down, CVec3Dfp32(0.0f, 0.0f, -1.0f));
	const CVec3Dfp32 Row1 = Normalised(Cross(Row0, Row2), CVec3Dfp32(0.0f, 1.0f, 0.0f));
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.SetRow(0, Row0);
	Mat.SetRow(1, Row1);
	Mat.SetRow(2, Row2);
	Mat.SetRow(3, Output);
	m_pWClient->Object_SetPosition_2(m_pObj->m_iObject, Mat, false);
}

// ---------------------------------------------------------------------------------
// CWObject_Model_Butterfly
// ---------------------------------------------------------------------------------
void CWObject_Model_Butterfly::OnRefresh()
{
	if (m_pWServer)
		m_pWServer->Object_SetDirty(m_iObject, 0);
}

CButterfly* CWObject_Model_Butterfly::GetButterfly(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	if (_pWClient->GetMode() == CWorld_Client::MODE_LIGHT)
		return nullptr;
	// An object of another class in the slot fails the cast and is replaced.
	if (CButterfly* p = dynamic_cast<CButterfly*>(_pObj->m_lspClientObj[0].Get()))
		return p;
	TPtr<CButterfly> spNew = new CButterfly(_pObj, _pWClient);
	if (!spNew)
		ThrowError_static("CWObject_Model_Butterfly::GetButterfly", "Out of memory.");
	// Stored so that later calls find the same butterfly; otherwise its flight would restart each
	// time.
	_pObj->m_lspClientObj[0] = spNew.Get();
	return spNew;
}

void CWObject_Model_Butterfly::OnClientRefresh(CWObject_Client* _pObj, CWorld_Client* _pWClient)
{
	if (_pWClient->GetMode() & CWorld_Client::MODE_LIGHT)
		return;
	// The step of 0.05 s matches the factor 20 in InterpolatedMatrix; the two have to change
	// together.
	if (CButterfly* pFly = GetButterfly(_pObj, _pWClient))
		pFly->Step(0.05f);
}

void CWObject_Model_Butterfly::OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine)
{
	CButterfly* pFly = GetButterfly(_pObj, _pWClient);
	if (!pFly)
		return;
	CXR_Model* pModel = ModelOf(_pWClient->GetMapData(), _pObj->m_iModel[0]);
	if (!pModel)
		return;
	const CMat4Dfp32 Mat = InterpolatedMatrix(_pObj, _pWClient);
	CXR_AnimStateRec State = _pObj->GetDefaultAnimState(_pWClient, 0);
	// This field carries the wing pose of 0..1 instead of a time. Adding the render time moves the
	// wings on between steps.
	State.m_AnimTime0 = pFly->Wing(_pWClient->GetRenderTime());
	_pEngine->Render_AddModel(pModel, Mat, &State, XR_MODEL_STANDARD);
}
