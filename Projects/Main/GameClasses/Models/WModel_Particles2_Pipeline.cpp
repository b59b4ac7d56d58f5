// The batch stages of the batched particle model: each runs over every particle of
// the workspace before the next starts. Removals move the last particle into the
// freed slot, so the arrays stay dense; a removal loop tests the moved particle next.
#include "WModel_Particles2.h"

#include "BatchOps.h"
#include "MMisc.h"
#include "MSIMD.h"
#include "EffectModelUtil.h"
#include "ModelHistory.h"
#include "Raster/MWireContainer.h"
#include "Raster/MXR_VBManager.h"
#include "XRUtil.h"

#include <cmath>

using NEffectModelUtil::Clamp01;
using NEffectModelUtil::Cross;
using NEffectModelUtil::Rho;
using NEffectModelUtil::SafeNormal;

namespace
{
// Progress bits of one flush.
enum
{
	DONE_DISTANCE = 1 << 0,
	DONE_POSITION = 1 << 1,
	DONE_VELOCITY = 1 << 2,
};

// The particle's next draw; its stream index advances.
fp32 Draw(int32& _Seed)
{
	// The draw depends on the seed alone, so a particle gets the same values again in a later
	// frame. Adding, dropping or reordering a draw shifts those that follow it. The step is done
	// unsigned because signed overflow is undefined.
	const fp32 r = MFloat_GetRand(_Seed);
	_Seed = int32(uint32(_Seed) + 1u);
	return r;
}

CVec3Dfp32 Xyz(const CVec4Dfp32& _v)
{
	return CVec3Dfp32(_v.k[0], _v.k[1], _v.k[2]);
}

// A point as a row vector through the matrix with its translation.
CVec4Dfp32 TransformPoint(const CVec4Dfp32& _p, const CMat4Dfp32& _M)
{
	// Only x, y and z are read and w is written as 1, so whatever an earlier stage left in w does
	// not matter.
	CVec3Dfp32 v = Xyz(_p);
	v *= _M;
	return CVec4Dfp32(v.x, v.y, v.z, 1.0f);
}
} // namespace

// Gives a point of the chosen shape at unit size, centred on the origin; Generate_Distribution
// scales it afterwards. The number of draws taken depends on the shape and on m_bHollow.
void CXR_Model_Particles2::GetDistributedPoint(CVec3Dfp32& _Point, int32& _Seed) const
{
	const fp32 TwoPi = fp32(2.0 * MMATH_PI);
	switch (m_Distribution)
	{
	case 1: // cube
	{
		// Separate declarators run from left to right, which fixes the order of the draws. As
		// arguments of one call their order would be unspecified.
		const fp32 d1 = Draw(_Seed), d2 = Draw(_Seed), d3 = Draw(_Seed);
		if (!m_bHollow)
		{
			_Point = CVec3Dfp32(d1 - 0.5f, d2 - 0.5f, d3 - 0.5f);
			return;
		}
		// The factor stays below 6 so that a draw of 1 still gives face 5. A draw of 0.5 gives
		// 2.995, so face 2, the one at y = 0.5.
		const int Face = int(5.99f * d3);
		const fp32 a = d1 - 0.5f, b = d2 - 0.5f;
		switch (Face)
		{
		case 0: _Point = CVec3Dfp32(0.5f, a, b); break;
		case 1: _Point = CVec3Dfp32(-0.5f, a, b); break;
		case 2: _Point = CVec3Dfp32(a, 0.5f, b); break;
		case 3: _Point = CVec3Dfp32(a, -0.5f, b); break;
		case 4: _Point = CVec3Dfp32(a, b, 0.5f); break;
		default: _Point = CVec3Dfp32(a, b, -0.5f); break;
		}
		return;
	}
	case 2: // sphere
	{
		const fp32 d1 = Draw(_Seed), d2 = Draw(_Seed);
		const CVec3Dfp32 Dir = AnglesToDirection(d2 - 0.5f, d1 - 0.5f);
		if (m_bHollow)
			_Point = Dir * 0.5f;
		else
			_Point = Dir * Rho(Draw(_Seed));
		return;
	}
	case 3: // tube
	{
		const fp32 d1 = Draw(_Seed), d2 = Draw(_Seed);
		// Only the side wall is produced, whatever m_bHollow says.
		const fp32 a = (d1 - 0.5f) * TwoPi;
		_Point = CVec3Dfp32(0.5f * std::cos(a), 0.5f * std::sin(a), d2 - 0.5f);
		return;
	}
	case 4: // cylinder
	{
		const fp32 d1 = Draw(_Seed), d2 = Draw(_Seed), d3 = Draw(_Seed);
		const fp32 a = (d2 - 0.5f) * TwoPi;
		if (!m_bHollow)
		{
			const fp32 r = Rho(d3);
			_Point = CVec3Dfp32(std::cos(a) * r, std::sin(a) * r, d1 - 0.5f);
			return;
		}
		// Values 0 and 1 pick the two caps, 2 and 3 the wall, so about half the points land on the
		// wall whatever the scaling. A d1 of 0.3 gives 1.197, so part 1, the cap at z = -0.5. The
		// third draw is the radius on a cap but the height on the wall.
		const int Part = int(3.99f * d1);
		if (Part <= 1)
		{
			const fp32 r = Rho(d3);
			_Point = CVec3Dfp32(std::cos(a) * r, std::sin(a) * r, (Part == 0) ? 0.5f : -0.5f);
		}
		else
			_Point = CVec3Dfp32(0.5f * std::cos(a), 0.5f * std::sin(a), d3 - 0.5f);
		return;
	}
	default: // point, pyramid, tetraid and unknown shapes
		_Point = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		return;
	}
}

// Runs the stages in their fixed order on the collected batch. False means that the history does
// not cover the lifetimes, the particle limit is reached or a buffer could not be had; m_nDrawn
// then stays as it was. m_nBatch is not cleared here.
bool CXR_Model_Particles2::FlushBatch()
{
	CParticles2BlitArea& B = *ms_pBlitArea;
	uint32 Done = 0;

	// The history must cover every living particle's birth.
	if (m_pHistory)
	{
		const CModelHistory2& H = *m_pHistory;
		if (H.m_nEntries <= 0)
			return false;
		// Births before time 0 need no cover. At time 1.5 with a longest life of 4 the result is
		// -2.5, raised to 0, so a history starting at 0 is enough.
		fp32 Earliest = m_Time - m_MaxLifetime;
		if (Earliest < 0.0f)
			Earliest = 0.0f;
		if (Earliest < H.m_lEntries[H.m_iOldest].m_Time || H.m_lEntries[H.m_iNewest].m_Time < m_Time)
			return false;
	}

	Generate_LifeTest();
	if (!(m_Flags & PARTICLES2_NOHISTORY))
		Generate_HistoryCulling();
	// Tested after the culling, so only survivors count. Reaching the limit already refuses the
	// batch: with a limit of 100 and 60 drawn, 39 more pass and 40 do not.
	if (m_nBatch + m_nDrawn >= m_MaxParticles)
		return false;
	// No stage below removes particles, so the count can be fixed here.
	const uint32 n = uint32(m_nBatch);

	if (m_bHasOffset)
	{
		BatchOp_GetRandCentered_svI32_sS_sS_dvS(n, m_Offset, m_OffsetNoise, B.m_lSeed, B.m_lDistance);
		Done |= DONE_DISTANCE;
	}
	// Checking between the batch operations narrows down which one wrote past the arrays.
	CheckGuard();
	if (m_bHasVelocity)
		Generate_Velocity(Done);
	CheckGuard();
	// The direction has one source per batch. With a shape and PRIMCENTER it comes from the shape
	// point in Generate_Distribution, otherwise from the angles here.
	if (m_Distribution == 0 || !(m_Flags & PARTICLES2_PRIMCENTER))
		Generate_Direction();
	if (m_Distribution != 0)
		Generate_Distribution(Done);
	if (m_bHasLocalOffset)
	{
		// The offset has w = 0 so that adding it keeps the w of the position. Where no position
		// exists yet, the offset itself becomes the position, with w = 1.
		const CVec4Dfp32 LO(m_LocalOffset.x, m_LocalOffset.y, m_LocalOffset.z, 0.0f);
		if (Done & DONE_POSITION)
			BatchOp_Add_svV4_sV4_dvV4(n, B.m_lPosition, LO, B.m_lPosition);
		else
		{
			const CVec4Dfp32 P(m_LocalOffset.x, m_LocalOffset.y, m_LocalOffset.z, 1.0f);
			BatchOp_Set_sV4_dvV4(n, &P, B.m_lPosition);
		}
		Done |= DONE_POSITION;
	}
	Generate_Motion(Done);
	if ((m_Flags & PARTICLES2_ALIGN) && m_bHasVelocity)
	{
		for (uint32 i = 0; i < n; i++)
		{
			// The speed is copied first because the loop overwrites component 0, where
			// Generate_Velocity stored it. The else branch clears what the last batch left, as
			// Generate_Placement adds to this array.
			const fp32 Speed = B.m_lVelocity[i].k[0];
			for (int k = 0; k < 4; k++)
				B.m_lVelocity[i].k[k] = B.m_lDirection[i].k[k] * Speed;
		}
		Done |= DONE_VELOCITY;
	}
	else
		for (uint32 i = 0; i < n; i++)
			B.m_lVelocity[i] = CVec4Dfp32(0.0f, 0.0f, 0.0f, 0.0f);
	Generate_Placement(Done);
	Generate_SizeControl();
	Generate_Rotation();
	// Has to follow every stage that reads m_lDirection, since it reuses that array for the
	// colours.
	Generate_Colors();
	if (!Generate_Render())
		return false;
	m_nDrawn += m_nBatch;
	return true;
}

void CXR_Model_Particles2::Generate_LifeTest()
{
	CParticles2BlitArea& B = *ms_pBlitArea;
	if (m_EmissionProbability < 1.0f)
	{
		// Thinning in gusts: three octaves of the model's own noise over birth time.
		const fp32 c = m_EmissionProbabilityChange;
		for (int i = 0; i < m_nBatch;)
		{
			// The test uses the birth time and no draw from the particle's stream. Particles born
			// close together therefore tend to share a verdict, and thinning does not change the
			// later random values of those kept.
			const fp32 e = B.m_lBirth[i];
			const fp32 p = 0.5f * (1.0f + m_EmissionNoise.GetRand(0.7f * c * e)) +
						   0.25f * m_EmissionNoise.GetRand(c * e) + 0.125f * m_EmissionNoise.GetRand(1.3f * c * e);
			if (p > m_EmissionProbability)
				RemoveParticle(i);
			else
				i++;
		}
	}
	for (int i = 0; i < m_nBatch;)
	{
		if (B.m_lAge[i] < 0.0f)
			RemoveParticle(i);
		else
			i++;
	}
	for (int i = 0; i < m_nBatch;)
	{
		// With a duration of 2, a noise of 1 and a draw of 0.75 the life is 2.25. The
		// self-comparison drops a NaN, which would pass the age test because comparisons with NaN
		// are false.
		const fp32 Life = m_Duration + (Draw(B.m_lSeed[i]) - 0.5f) * m_DurationNoise;
		if (Life < B.m_lAge[i] || !(Life == Life))
			RemoveParticle(i);
		else
		{
			B.m_lLife[i] = Life;
			i++;
		}
	}
	SIMD_Recp8(B.m_lLife, B.m_lTemp, m_nBatch);
	for (int i = 0; i < m_nBatch; i++)
	{
		const fp32 Age = B.m_lAge[i];
		// A lifetime of 0 (age 0) is at its start.
		const fp32 t = Age * B.m_lTemp[i];
		// An age of 0 times an infinite reciprocal is NaN, the one value unequal to itself. From
		// here on m_lLife holds the age as a fraction of the life: age 0.5 of life 2 gives 0.25.
		B.m_lLife[i] = (t == t) ? t : 0.0f;
		// With a fade-in time of 0 the comparison fails for ages of 0 and up, so the inverse is
		// not used.
		B.m_lAlpha[i] = m_FrameFade * ((Age < m_FadeInTime) ? Age * m_FadeInTimeInv : 1.0f);
	}
	// A stop time of 0 or less means emission does not end. From here on the entries carry life
	// and alpha as well, and removals go through RemoveParticleFull.
	if (m_EmissionStop > 0.0f)
		for (int i = 0; i < m_nBatch;)
		{
			if (B.m_lBirth[i] < 0.0f || B.m_lBirth[i] > m_EmissionStop)
				RemoveParticleFull(i);
			else
				i++;
		}
	if (!(m_Flags & PARTICLES2_NOLOD))
		for (int i = 0; i < m_nBatch; i++)
		{
			const int32 ID = B.m_lID[i];
			// The lowest set bit of the id picks the band: of consecutive ids half fall in band 0,
			// a quarter in band 1, and so on. Id 12 is binary 1100, so band 2. The id is fixed, so
			// a particle keeps its band and does not flicker between fades.
			const int Band = (ID & 1) ? 0 : (ID & 2) ? 1 : (ID & 4) ? 2 : (ID & 8) ? 3 : 4;
			B.m_lAlpha[i] *= m_lLODFade[Band];
		}
	// A curve from 1 to 0 gives a factor of 0.25 at life 0.75. The negated test also drops a NaN.
	// Other curve modes neither scale nor test the alpha here.
	if (m_Alpha.m_Mode == PARTICLECURVE_LINEAR)
		for (int i = 0; i < m_nBatch;)
		{
			B.m_lAlpha[i] *= m_Alpha.m_StartLow + (m_Alpha.m_EndLow - m_Alpha.m_StartLow) * B.m_lLife[i];
			if (!(B.m_lAlpha[i] > 0.0f))
				RemoveParticleFull(i);
			else
				i++;
		}
}

void CXR_Model_Particles2::Generate_HistoryCulling()
{
	CParticles2BlitArea& B = *ms_pBlitArea;
	if (!m_pHistory)
		return;
	for (int i = 0; i < m_nBatch;)
	{
		int32 u = 0;
		const bool bFound = m_pHistory->GetUserValue(B.m_lBirth[i], u);
		// The user value is the one recorded for the birth time, so the verdict belongs to the
		// moment of emission. HFLAGS keeps nonzero values and IHFLAGS keeps zero; with both set
		// nothing survives.
		if (!bFound || ((m_Flags & PARTICLES2_HFLAGS) && u == 0) || ((m_Flags & PARTICLES2_IHFLAGS) && u != 0))
			RemoveParticleFull(i);
		else
			i++;
	}
}

// Fills m_lDistance with the travel along the direction and component 0 of m_lVelocity with the
// speed; the other components are not valid yet. STOPMOTION takes precedence over SLOWDOWN.
void CXR_Model_Particles2::Generate_Velocity(uint32& _Done)
{
	CParticles2BlitArea& B = *ms_pBlitArea;
	const uint32 n = uint32(m_nBatch);
	// Without an offset stage the distances are leftovers of an earlier batch and must be
	// overwritten, not added to.
	const bool bAdd = (_Done & DONE_DISTANCE) != 0;
	if (m_Flags & PARTICLES2_STOPMOTION)
	{
		const fp32 Half = m_StopMotionTime * 0.5f;
		for (uint32 i = 0; i < n; i++)
		{
			const fp32 v = m_Velocity + (Draw(B.m_lSeed[i]) - 0.5f) * m_VelocityNoise;
			const fp32 Age = B.m_lAge[i];
			fp32 s = 0.0f, Speed = 0.0f;
			if (m_StopMotionTime != 0.0f)
			{
				const fp32 q = Clamp01(Age * m_StopMotionTimeInv);
				// Travel slows until the stop time and then holds at half of it. With a stop time
				// of 2, age 1 gives q = 0.5, s = 0.75 and a stored speed of 0.25 v; age 3 gives s
				// = 2, cut to 1, and speed 0.
				s = Age - q * q * m_StopMotionTime * 0.5f;
				if (s < 0.0f)
					s = 0.0f;
				if (s > Half)
					s = Half;
				Speed = v * (1.0f - 2.0f * s * m_StopMotionTimeInv);
			}
			B.m_lDistance[i] = bAdd ? B.m_lDistance[i] + s * v : s * v;
			B.m_lVelocity[i].k[0] = Speed;
		}
	}
	else if (m_Flags & PARTICLES2_SLOWDOWN)
	{
		const fp32 k = m_SlowdownS1;
		for (uint32 i = 0; i < n; i++)
		{
			const fp32 v = m_Velocity + (Draw(B.m_lSeed[i]) - 0.5f) * m_VelocityNoise;
			const fp32 t = B.m_lLife[i];
			// Works on the normalised age, so for k above 1 a particle comes to rest at the end of
			// its own life. With k = 2, g is 0.375 at half life and 0.5 at the end. The speed
			// stored below is the mean since birth.
			const fp32 g = t - std::pow(t, k) / k;
			const fp32 Age = B.m_lAge[i];
			B.m_lDistance[i] = bAdd ? B.m_lDistance[i] + v * g : v * g;
			// At its birth a particle has not moved: its speed is 0, not 0 / 0.
			B.m_lVelocity[i].k[0] = (Age > 0.0f) ? v * g / Age : 0.0f;
		}
	}
	else
	{
		BatchOp_GetRandCentered_svI32_sS_sS_dvS(n, m_Velocity, m_VelocityNoise, B.m_lSeed, B.m_lTemp);
		CheckGuard();
		if (bAdd)
			BatchOp_MulAdd_svS_svS_svS_dvS(n, B.m_lDistance, B.m_lTemp, B.m_lAge, B.m_lDistance);
		else
			BatchOp_Mul_svS_svS_dvS(B.m_lTemp, B.m_lAge, B.m_lDistance, n);
		CheckGuard();
		for (uint32 i = 0; i < n; i++)
			B.m_lVelocity[i].k[0] = B.m_lTemp[i];
	}
	_Done |= DONE_DISTANCE;
}

void CXR_Model_Particles2::Generate_Direction()
{
	CParticles2BlitArea& B = *ms_pBlitArea;
	for (int i = 0; i < m_nBatch; i++)
	{
		if (!m_bHasAngles)
		{
			B.m_lDirection[i] = CVec4Dfp32(1.0f, 0.0f, 0.0f, 1.0f);
			continue;
		}
		// This is the birth time, so turning emission angles do not bend a particle's path later.
		// Spread 0.1 with draw 0.75, change 0.5 at birth time 2 and offset 0.25 give 0.025 + 1 +
		// 0.25 = 1.275 turns.
		const fp32 e = m_Time - B.m_lAge[i];
		const fp32 a = (Draw(B.m_lSeed[i]) - 0.5f) * m_SpreadA + e * m_OffsetChangeA + m_OffsetA;
		const fp32 b = (Draw(B.m_lSeed[i]) - 0.5f) * m_SpreadB + e * m_OffsetChangeB + m_OffsetB;
		const CVec3Dfp32 d = AnglesToDirection(a, b);
		B.m_lDirection[i].k[0] = d.x;
		B.m_lDirection[i].k[1] = d.y;
		B.m_lDirection[i].k[2] = d.z;
		B.m_lDirection[i].k[3] = 1.0f;
	}
}

void CXR_Model_Particles2::Generate_Distribution(uint32& _Done)
{
	CParticles2BlitArea& B = *ms_pBlitArea;
	for (int i = 0; i < m_nBatch; i++)
	{
		CVec3Dfp32 P;
		GetDistributedPoint(P, B.m_lSeed[i]);
		if (m_bScaledDistribution)
			P = CVec3Dfp32(P.x * m_DistributionSize.x, P.y * m_DistributionSize.y, P.z * m_DistributionSize.z);
		B.m_lPosition[i] = CVec4Dfp32(P.x, P.y, P.z, 1.0f);
		if (m_Flags & PARTICLES2_PRIMCENTER)
		{
			// The added 1 avoids a division by zero at the centre and leaves the direction shorter
			// than 1. A point 0.75 from the centre gives a length of 0.6, so points further out
			// travel faster and one at the centre stays.
			const fp32 Inv = 1.0f / std::sqrt(P.x * P.x + P.y * P.y + P.z * P.z + 1.0f);
			B.m_lDirection[i] = CVec4Dfp32(P.x * Inv, P.y * Inv, P.z * Inv, Inv);
		}
	}
	_Done |= DONE_POSITION;
}

void CXR_Model_Particles2::Generate_Motion(uint32& _Done)
{
	CParticles2BlitArea& B = *ms_pBlitArea;
	const uint32 n = uint32(m_nBatch);
	const bool bDistance = (_Done & DONE_DISTANCE) != 0;
	// Adds to an existing position or starts a new one, as the progress bit tells; stale positions
	// of an earlier batch are thus not added to.
	auto AddTravel = [&]() {
		if (_Done & DONE_POSITION)
			BatchOp_MulAdd_svV4_svV4_svS_dvV4(n, B.m_lPosition, B.m_lDirection, B.m_lDistance, B.m_lPosition);
		else
			BatchOp_Mul_svV4_svS_dvV4(n, B.m_lDirection, B.m_lDistance, B.m_lPosition);
		_Done |= DONE_POSITION;
	};
	if (m_Move.m_Mode == PARTICLECURVE_ZERO)
	{
		if (bDistance)
			AddTravel();
		return;
	}
	const bool bHadPosition = (_Done & DONE_POSITION) != 0;
	if (bDistance)
		AddTravel();
	const CSinRandTable& Noise = CSinRandTable::GetShared();
	for (uint32 i = 0; i < n; i++)
	{
		int32& Seed = B.m_lSeed[i];
		// Taken in both modes although only the noise mode uses it, as the phase that sets
		// particles apart. Skipping it would shift the draws that follow.
		const fp32 r = Draw(Seed);
		CVec3Dfp32 M;
		if (m_Move.m_Mode == PARTICLECURVE_NOISE)
			m_Move.EvaluateVector(M, r * m_NoisePhaseSpread + m_Time, B.m_lLife[i], Seed, &Noise);
		else
			m_Move.GetRandomVector(M, B.m_lLife[i], Seed);
		if (bHadPosition || bDistance)
			for (int k = 0; k < 3; k++)
				B.m_lPosition[i].k[k] += M.k[k];
		else
			B.m_lPosition[i] = CVec4Dfp32(M.x, M.y, M.z, 1.0f);
	}
	_Done |= DONE_POSITION;
}

// Moves the positions out of emitter space. With a history each particle uses the emitter matrix
// of its birth time, otherwise the current one, so that particles follow the emitter.
void CXR_Model_Particles2::Generate_Placement(uint32& _Done)
{
	CParticles2BlitArea& B = *ms_pBlitArea;
	const uint32 n = uint32(m_nBatch);
	const bool bHistory = !(m_Flags & PARTICLES2_NOHISTORY) && m_pHistory;
	const bool bAlign = (m_Flags & PARTICLES2_ALIGN) != 0;
	const bool bEmitterVelocity = bAlign && (m_Flags & PARTICLES2_AE) && bHistory;
	const bool bPositions = (_Done & DONE_POSITION) != 0;

	if (!m_bHasAcceleration && !bHistory)
	{
		// One emitter for the whole batch.
		if (bPositions)
			for (uint32 i = 0; i < n; i++)
				B.m_lPosition[i] = TransformPoint(B.m_lPosition[i], B.m_EmitterMatrix);
		else
		{
			// A particle without a position sits at the emitter's origin, which the matrix maps to
			// its translation row.
			const CVec3Dfp32 T = B.m_EmitterMatrix.GetRow(3);
			const CVec4Dfp32 P(T.x, T.y, T.z, 1.0f);
			BatchOp_Set_sV4_dvV4(n, &P, B.m_lPosition);
		}
		_Done |= DONE_POSITION;
		return;
	}

	for (uint32 i = 0; i < n; i++)
	{
		CMat4Dfp32 E = B.m_EmitterMatrix;
		CVec3Dfp32 u(0.0f, 0.0f, 0.0f);
		if (bHistory && !m_pHistory->GetMatrixVelocity(B.m_lBirth[i], E, u))
		{
			// When the history has no answer, the current emitter at rest stands in, whatever the
			// call left in E and u.
			E = B.m_EmitterMatrix;
			u = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		}
		CVec4Dfp32& P = B.m_lPosition[i];
		CVec4Dfp32& V = B.m_lVelocity[i];
		const fp32 Age = B.m_lAge[i];
		auto Place = [&](bool _bSet) {
			if (_bSet)
				P = TransformPoint(P, E);
			else
			{
				const CVec3Dfp32 T = E.GetRow(3);
				P = CVec4Dfp32(T.x, T.y, T.z, 1.0f);
			}
		};
		if (m_bHasAcceleration)
		{
			// One draw scales the whole noise vector, so the variation lies along a single line.
			const fp32 d = Draw(B.m_lSeed[i]) - 0.5f;
			CVec3Dfp32 A = m_Acceleration + m_AccelerationNoise * d;
			const fp32 Age2 = Age * Age;
			// The shift is A times the age squared: 2 at age 3 gives 18. In local axes it must be
			// added before the matrix is applied, and A is turned only afterwards, for the
			// velocity below. In world axes it is added after the placement.
			if (m_Flags & PARTICLES2_LOCALAXX)
			{
				if (!bPositions)
					P = CVec4Dfp32(0.0f, 0.0f, 0.0f, 1.0f);
				for (int k = 0; k < 3; k++)
					P.k[k] += A.k[k] * Age2;
				Place(true);
				A.MultiplyMatrix3x3(E);
			}
			else
			{
				Place(bPositions);
				for (int k = 0; k < 3; k++)
					P.k[k] += A.k[k] * Age2;
			}
			if (bAlign)
			{
				for (int k = 0; k < 3; k++)
					V.k[k] += A.k[k] * Age;
				if (bEmitterVelocity)
					for (int k = 0; k < 3; k++)
						V.k[k] += u.k[k];
			}
		}
		else
		{
			Place(bPositions);
			if (bEmitterVelocity)
				for (int k = 0; k < 3; k++)
					V.k[k] += u.k[k];
		}
	}
	_Done |= DONE_POSITION | (bAlign ? DONE_VELOCITY : 0);
}

void CXR_Model_Particles2::Generate_SizeControl()
{
	CParticles2BlitArea& B = *ms_pBlitArea;
	const CParticleCurve& C = m_Size;
	const CSinRandTable& Noise = CSinRandTable::GetShared();
	const bool bEndTime = (m_Flags & PARTICLES2_ETS) && m_EndTime > 0.0f;
	for (int i = 0; i < m_nBatch; i++)
	{
		// Under ETS the size follows the birth time and not the age: a particle born at 2 with an
		// end time of 8 uses 0.25 for its whole life.
		const fp32 u = bEndTime ? (m_Time - B.m_lAge[i]) / m_EndTime : B.m_lLife[i];
		const fp32 Low = C.m_StartLow + (C.m_EndLow - C.m_StartLow) * u;
		if (C.m_Mode == PARTICLECURVE_CONSTANT)
			B.m_lSize[i] = C.m_StartLow;
		else if (C.m_Mode == PARTICLECURVE_LINEAR)
			B.m_lSize[i] = Low;
		else
		{
			const fp32 r = Draw(B.m_lSeed[i]);
			const fp32 High = C.m_StartHigh + (C.m_EndHigh - C.m_StartHigh) * u;
			B.m_lSize[i] = Low + Noise.GetRand((r * m_NoisePhaseSpread + m_Time) * C.m_NoiseFrequency) * (High - Low);
		}
	}
}

void CXR_Model_Particles2::Generate_Rotation()
{
	// The rotations stay unwritten here; Generate_Render tests the same mode before it lets them
	// be read.
	if (m_Rot.m_Mode == PARTICLECURVE_ZERO)
		return;
	CParticles2BlitArea& B = *ms_pBlitArea;
	const CParticleCurve& C = m_Rot;
	const CSinRandTable& Noise = CSinRandTable::GetShared();
	for (int i = 0; i < m_nBatch; i++)
	{
		const fp32 t = B.m_lLife[i];
		const fp32 r = Draw(B.m_lSeed[i]);
		const fp32 Low = C.m_StartLow + (C.m_EndLow - C.m_StartLow) * t;
		const fp32 High = C.m_StartHigh + (C.m_EndHigh - C.m_StartHigh) * t;
		B.m_lRotation[i] = Low + Noise.GetRand((r * m_NoisePhaseSpread + m_Time) * C.m_NoiseFrequency) * (High - Low);
	}
}

void CXR_Model_Particles2::Generate_Colors()
{
	CParticles2BlitArea& B = *ms_pBlitArea;
	const uint32 n = uint32(m_nBatch);
	const CVec4Dfp32 Color(m_lColor[0], m_lColor[1], m_lColor[2], m_lColor[3]);
	if (m_bHasColorNoise)
	{
		const CVec4Dfp32 Noise(m_lColorNoise[0], m_lColorNoise[1], m_lColorNoise[2], m_lColorNoise[3]);
		if (m_Flags & PARTICLES2_NOCHANNELEDCOLORNOISE)
			BatchOp_GetRandLerp_svI32_sV4_sV4_dvV4(n, &Color, &Noise, B.m_lSeed, B.m_lDirection);
		else
			BatchOp_GetRandCentered_svI32_sV4_sV4_dvV4(n, &Color, &Noise, B.m_lSeed, B.m_lDirection);
	}
	else
		BatchOp_Set_sV4_dvV4(n, &Color, B.m_lDirection);
	if (m_Flags & PARTICLES2_NOCLAMPCOLORS)
	{
		for (uint32 i = 0; i < n; i++)
			B.m_lColor[i] = 0xFFFFFFFFu;
		return;
	}
	for (uint32 i = 0; i < n; i++)
		B.m_lDirection[i].k[3] *= B.m_lAlpha[i];
	SIMD_ConvertRGBA(B.m_lDirection, B.m_lColor, int(n));
}

void CXR_Model_Particles2::MakeQuad(CXR_VertexBuffer* _pVB, int _i, const CVec3Dfp32& _X, const CVec3Dfp32& _Y)
{
	// The corners run around the quad, four consecutive vertices per particle as the shared quad
	// indices expect. _Y need not have unit length: with ALIGN it carries the stretch.
	const CParticles2BlitArea& B = *ms_pBlitArea;
	const fp32 h = B.m_lSize[_i] * 0.5f;
	const CVec3Dfp32 P = Xyz(B.m_lPosition[_i]);
	const CVec3Dfp32 A = _X * h, C = _Y * h;
	CVec3Dfp32* pV = _pVB->m_pV + 4 * _i;
	pV[0] = P - A - C;
	pV[1] = P + A - C;
	pV[2] = P + A + C;
	pV[3] = P - A + C;
	for (int k = 0; k < 4; k++)
		_pVB->m_pCol[4 * _i + k] = CPixel32(B.m_lColor[_i]);
}

void CXR_Model_Particles2::MakeTriangle(CXR_VertexBuffer* _pVB, int _i, const CVec3Dfp32& _X, const CVec3Dfp32& _Y)
{
	const CParticles2BlitArea& B = *ms_pBlitArea;
	const fp32 h = B.m_lSize[_i] * 0.5f;
	const CVec3Dfp32 P = Xyz(B.m_lPosition[_i]);
	const CVec3Dfp32 A = _X * h, C = _Y * h;
	CVec3Dfp32* pV = _pVB->m_pV + 3 * _i;
	// In units of h the corners are (-1,-1), (3,-1) and (-1,3). The long edge passes through
	// (1,1), so the triangle just covers the quad of the same size with one vertex fewer.
	pV[0] = P - A - C;
	pV[1] = P + A * 3.0f - C;
	pV[2] = P - A + C * 3.0f;
	for (int k = 0; k < 3; k++)
		_pVB->m_pCol[3 * _i + k] = CPixel32(B.m_lColor[_i]);
	if (m_pWires)
	{
		m_pWires->RenderWire(CVec3Dfp32(0.0f, 0.0f, 0.0f), P, CPixel32(0xFF00FF00u), 0.05f, false);
		m_pWires->RenderWire(CVec3Dfp32(0.0f, 0.0f, 0.0f), pV[0], CPixel32(0xFFFF0000u), 0.05f, false);
	}
}

void CXR_Model_Particles2::MakeParticle(CXR_VertexBuffer* _pVB, int _i, CVec3Dfp32 _X, CVec3Dfp32 _Y, bool _bRotated)
{
	if (_bRotated)
	{
		fp32 s, c;
		CXR_Util::SinCos(ms_pBlitArea->m_lRotation[_i] * fp32(2.0 * MMATH_PI), s, c);
		// Both new axes are computed from the old pair before either is replaced.
		const CVec3Dfp32 X = _X * c - _Y * s;
		const CVec3Dfp32 Y = _X * s + _Y * c;
		_X = X;
		_Y = Y;
	}
	if (m_Flags & PARTICLES2_QUADS)
		MakeQuad(_pVB, _i, _X, _Y);
	else
		MakeTriangle(_pVB, _i, _X, _Y);
}

bool CXR_Model_Particles2::Generate_Render()
{
	// An empty batch counts as success and takes no buffer.
	if (m_nBatch <= 0)
		return true;
	CParticles2BlitArea& B = *ms_pBlitArea;
	const bool bQuads = (m_Flags & PARTICLES2_QUADS) != 0;
	const int nV = m_nBatch * (bQuads ? 4 : 3);
	CXR_VertexBuffer* pVB = AllocVB();
	if (!pVB)
		return false;
	pVB->m_pV = m_pVBM->Alloc_V3(nV);
	pVB->m_pCol = m_pVBM->Alloc_CPixel32(nV);
	if (!pVB->m_pV || !pVB->m_pCol)
		return false;
	pVB->m_nV = uint16(nV);
	pVB->m_pTV[0] = bQuads ? CXR_Util::QuadTexCoords() : CXR_Util::TriangleTexCoords();
	pVB->m_nTVComp[0] = 2;
	pVB->Render_IndexedTriangles(bQuads ? CXR_Util::QuadIndices() : CXR_Util::TriangleIndices(),
		bQuads ? 2 * m_nBatch : m_nBatch);
	pVB->m_Priority += m_PriorityOffset;
	// Linked only once the allocations have succeeded, so a failed buffer does not enter the
	// chain. A full batch of quads has 64 x 4 = 256 vertices, well within 16 bits.
	pVB->m_pNextVB = m_pVBChain;
	m_pVBChain = pVB;

	const bool bRotated = m_Rot.m_Mode != PARTICLECURVE_ZERO;
	if (!(m_Flags & PARTICLES2_ALIGN))
	{
		if (bQuads && !bRotated)
		{
			// Gives the halves of the axes because the size is applied whole, where MakeQuad
			// halves the size instead.
			BatchOp_QuadCorners_svV4_svS_sV3_sV3_dvV3(uint32(m_nBatch), B.m_lPosition, B.m_lSize,
				m_CameraRight * 0.5f, m_CameraUp * 0.5f, pVB->m_pV);
			for (int i = 0; i < m_nBatch; i++)
				for (int k = 0; k < 4; k++)
					pVB->m_pCol[4 * i + k] = CPixel32(B.m_lColor[i]);
		}
		else
			for (int i = 0; i < m_nBatch; i++)
				MakeParticle(pVB, i, m_CameraRight, m_CameraUp, bRotated);
		return true;
	}

	// Stretched along the velocity.
	for (int i = 0; i < m_nBatch; i++)
	{
		for (int k = 0; k < 3; k++)
			B.m_lVelocity[i].k[k] *= m_LengthScale;
		const CVec3Dfp32 Vel = Xyz(B.m_lVelocity[i]);
		const CVec3Dfp32 D = SafeNormal(Vel);
		const CVec3Dfp32 X = SafeNormal(Cross(D, m_CameraFwd));
		// Kept at its full length so that the particle stretches with its speed: size 2 and a
		// scaled velocity of length 3 give a shape 2 wide and 6 long.
		CVec3Dfp32 Y = Vel;
		if (m_Flags & PARTICLES2_ASQ)
		{
			// Turns square as the motion points along the line of sight.
			const CVec3Dfp32 C = SafeNormal(Xyz(B.m_lPosition[i]) - m_CameraPos);
			// The weight is 0 for motion across the line of sight and 1 for motion along it; at
			// 0.25 three quarters of the velocity axis remain.
			const fp32 w = std::fabs(C.Dot(D));
			Y = Vel + (Cross(C, X) - Vel) * w;
		}
		MakeParticle(pVB, i, X, Y, bRotated);
	}
	return true;
}
