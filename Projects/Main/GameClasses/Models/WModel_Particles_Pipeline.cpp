// The batch stages of the data-driven particle model: each runs over every particle
// of the workspace before the next starts. Removals move the last particle into the
// freed slot, so the arrays stay dense; a removal loop tests the moved particle next.
// Every random draw takes the particle's seed and advances it by one, so the order of
// the draws below decides each particle's values.
#include "WModel_Particles.h"

#include "BatchOps.h"
#include "EffectModelUtil.h"
#include "MMisc.h"
#include "MSIMD.h"
#include "ModelHistory.h"
#include "SinRandTable.h"
#include "Raster/MXR_VBManager.h"
#include "XRUtil.h"

#include <cmath>

using NEffectModelUtil::Clamp01;
using NEffectModelUtil::Cross;
using NEffectModelUtil::Rho;
using NEffectModelUtil::SafeNormal;

namespace
{
// Runs one batch of particles through life, motion, appearance and geometry, and links the
// resulting vertex buffer into the context's chain. GenerateParallelParticles fixes the order of
// the stages, which work in place on the shared arrays of ms_pBlitArea and on the count in
// ms_pContext. The State bits record whether distance, position and velocity have been written for
// this batch; a stage that finds its bit clear has to set the array instead of adding to it.
// Several arrays change meaning on the way: life turns from a lifetime into a fraction, velocity
// from a speed into a vector, and direction ends as colour scratch.
fp32 Draw(int32& _Seed)
{
	const fp32 r = MFloat_GetRand(_Seed);
	_Seed = int32(uint32(_Seed) + 1u);
	return r;
}

CVec3Dfp32 Xyz(const CVec4Dfp32& _v)
{
	return CVec3Dfp32(_v.k[0], _v.k[1], _v.k[2]);
}

CVec4Dfp32 Point4(const CVec3Dfp32& _v)
{
	return CVec4Dfp32(_v.x, _v.y, _v.z, 1.0f);
}

// x limited to 0..1, with a quotient that is not a number giving 0.
fp32 Clamp01Safe(fp32 _x)
{
	return (_x > 1.0f) ? 1.0f : (_x > 0.0f) ? _x : 0.0f;
}

// The particle's LOD class: the lowest set bit among bits 0-3 of its number, 4 when
// none is set.
int LODClass(int32 _iParticle)
{
	// Number 12 has bit 2 as its lowest set bit and so is class 2. Of consecutive numbers half
	// fall in class 0, a quarter in class 1, and one in sixteen in class 4.
	for (int k = 0; k < 4; k++)
		if (_iParticle & (1 << k))
			return k;
	return 4;
}

// Fill-rate thresholds per LOD class, times the viewport scale.
const fp32 g_lFillRate[4] = {0.03125f, 0.0078125f, 0.0034722222f, 0.001953125f};
} // namespace

bool CXR_Model_Particles::GenerateParallelParticles()
{
	CParticleBatchContext& C = *ms_pContext;
	BlitArea& B = *ms_pBlitArea;
	if (!(C.m_Count > 0))
		return true;

	// Setup and history culling come before the budget and the other draws, so dead particles use
	// up neither.
	Generate_StandardSetup();
	if (!(m_Flags & PARTICLES_NOHISTORY))
		Generate_HistoryCulling();
	if (C.m_Count == 0)
		return true;

	// The frame's budget: the batch that reaches MP is cut to what is left.
	if (C.m_Count + C.m_Total >= m_MaxParticles)
	{
		// With a limit of 1000 and 900 already made, a batch of 150 is cut to 100. A batch that
		// lands exactly on the limit sets the overflow flag too. When nothing is left the stages
		// run on a count of 0, and Generate_Render accepts that without making a buffer.
		C.m_Count = m_MaxParticles - C.m_Total;
		if (C.m_Count < 0)
			C.m_Count = 0;
		C.m_bOverflow = 1;
	}

	// The arrays are reused from batch to batch, so a clear bit means that the array still holds
	// older values and must not be read.
	uint32 State = 0;
	if (m_HasBits & PARTICLES_HAS_OFFSET)
	{
		BatchOp_GetRandCentered_svI32_sS_sS_dvS(uint32(C.m_Count), m_Offset, m_OffsetNoise, B.m_lSeed, B.m_lDistance);
		State |= BATCH_DISTANCE;
	}
	CheckGuard();
	if (m_HasBits & PARTICLES_HAS_VELOCITY)
		Generate_Velocity(State);
	CheckGuard();
	if (m_Shape == PARTICLES_SHAPE_POINT)
		Generate_Distribution_Point();
	else
		Generate_Distribution(State);
	// Local offset and movement work in emitter space, so both have to be added before
	// Generate_EmitterFrame takes the positions into the world.
	Generate_LocalOffset(State);
	Generate_Movement(State);
	if ((m_Flags & PARTICLES_ALIGN) && (m_HasBits & PARTICLES_HAS_VELOCITY))
	{
		for (int i = 0; i < C.m_Count; i++)
		{
			// Until here component 0 of the velocity holds the plain speed. It is copied out first
			// because the loop overwrites that component with the x of the vector.
			const fp32 Speed = B.m_lVelocity[i].k[0];
			for (int k = 0; k < 4; k++)
				B.m_lVelocity[i].k[k] = B.m_lDirection[i].k[k] * Speed;
		}
		State |= BATCH_VELOCITY;
	}
	Generate_EmitterFrame(State);
	// The fill-rate test needs world positions, final sizes and, for aligned particles, world
	// velocities, so it follows both stages. It has to stay ahead of Generate_Colors, which folds
	// alpha into the colour.
	Generate_SizeControl();
	if (!(m_Flags & PARTICLES_NOLOD))
		Generate_FillRateLOD(State);
	if (m_Rot.m_Mode != PARTICLECURVE_ZERO)
		Generate_Rotation();
	// This stage overwrites the direction array, so nothing after it may read a direction.
	Generate_Colors();
	if (!Generate_Render(State))
		return false;
	// The total grows only after the geometry exists; a failed allocation returns earlier and
	// leaves it unchanged.
	C.m_Total += C.m_Count;
	return true;
}

// ---------------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------------
void CXR_Model_Particles::Generate_StandardSetup()
{
	CParticleBatchContext& C = *ms_pContext;
	BlitArea& B = *ms_pBlitArea;

	// Not born yet.
	for (int i = 0; i < C.m_Count;)
		if (B.m_lAge[i] < 0.0f)
			RemoveParticle(i, REMOVE_SETUP);
		else
			i++;

	// Emission-probability thinning: three octaves of noise over the emission time, so
	// every particle of one emission time appears or vanishes with the others.
	if (m_EmissionProbability < 1.0f)
	{
		const CSinRandTable& N = CSinRandTable::GetShared();
		// The three frequencies are in the ratio 2 : 5 : 7 and scale together with the change
		// rate, so a higher rate makes emission switch on and off faster.
		const fp32 f1 = 0.6f * m_EmissionProbabilityChange, f2 = 1.5f * m_EmissionProbabilityChange,
				   f3 = 2.1f * m_EmissionProbabilityChange;
		for (int i = 0; i < C.m_Count;)
		{
			const fp32 e = B.m_lEmissionTime[i];
			// The weights sum to 0.875 and the factor raises that to 1.2. For noise in 0..1 the
			// result therefore spans -0.025 to 1.025, just enough for the clamp to reach both
			// ends.
			const fp32 v = ((N.GetRand(f1 * e) - 0.5f) * 0.5f + (N.GetRand(f2 * e) - 0.5f) * 0.25f +
							   (N.GetRand(f3 * e) - 0.5f) * 0.125f) *
							   1.3714286f +
						   0.5f;
			if (Clamp01(v) > m_EmissionProbability)
				RemoveParticle(i, REMOVE_SETUP);
			else
				i++;
		}
	}

	// The lifetime.
	BatchOp_GetRandCentered_svI32_sS_sS_dvS(uint32(C.m_Count), m_Duration, m_DurationNoise, B.m_lSeed, B.m_lLife);
	// The second condition is true only for a lifetime that is not a number, which the age
	// comparison alone would let through.
	for (int i = 0; i < C.m_Count;)
		if (B.m_lAge[i] > B.m_lLife[i] || !(B.m_lLife[i] == B.m_lLife[i]))
			RemoveParticle(i, REMOVE_LIFE);
		else
			i++;

	// Emitted outside the emission span.
	if (m_EmissionStop > 0.0f)
	{
		// Both ends of the span are kept. With no stop time set the whole test is skipped,
		// including the one for negative emission times.
		for (int i = 0; i < C.m_Count;)
			if (B.m_lEmissionTime[i] < 0.0f || B.m_lEmissionTime[i] > m_EmissionStop)
				RemoveParticle(i, REMOVE_LIFE);
			else
				i++;
	}

	// The life fraction and the base alpha.
	SIMD_Recp8(B.m_lLife, B.m_lLife, C.m_Count);
	for (int i = 0; i < C.m_Count; i++)
	{
		const fp32 Age = B.m_lAge[i];
		// A lifetime of 0 holds only particles of age 0: they are at their start.
		const fp32 f = Age * B.m_lLife[i];
		// Age 0 times the reciprocal of 0 is not a number, and the comparison with itself catches
		// that.
		B.m_lLife[i] = (f == f) ? f : 0.0f;
		fp32 Alpha = C.m_Fade;
		if (Age < m_FadeIn)
			Alpha *= m_FadeInRecp * Age;
		B.m_lAlpha[i] = Alpha;
	}

	if (!(m_Flags & PARTICLES_NOLOD))
		for (int i = 0; i < C.m_Count; i++)
			B.m_lAlpha[i] *= C.m_lLODFactor[LODClass(B.m_liParticle[i])];

	if (m_Alpha.m_Mode == PARTICLECURVE_LINEAR || m_Alpha.m_Mode == PARTICLECURVE_CONSTANT)
	{
		// Only these two modes are applied to alpha here, and they need no draw, so the seeds stay
		// where the lifetime left them.
		const bool bLinear = m_Alpha.m_Mode == PARTICLECURVE_LINEAR;
		for (int i = 0; i < C.m_Count;)
		{
			B.m_lAlpha[i] *= bLinear ? m_Alpha.Low(B.m_lLife[i]) : m_Alpha.m_StartLow;
			if (!(B.m_lAlpha[i] > 0.0f))
				RemoveParticle(i, REMOVE_ALPHA);
			else
				i++;
		}
	}

	// "fadestill": particles fade with the emitter's speed at their birth.
	if ((m_Flags & PARTICLES_FADESTILL) && C.m_Count > 0)
	{
		// Squared speeds are compared, which saves the root and makes the fade quadratic: at half
		// the threshold speed a particle keeps a quarter of its alpha. From the threshold upwards
		// it is unchanged.
		const fp32 FS2 = m_FadeStill * m_FadeStill;
		for (int i = 0; i < C.m_Count;)
		{
			CVec3Dfp32 v;
			if (!C.m_pHistory || !C.m_pHistory->GetVelocity(B.m_lEmissionTime[i], v))
			{
				// A particle whose birth has no velocity in the history cannot be faded, so it is
				// removed; the slot is then tested again with the particle moved into it.
				RemoveParticle(i, REMOVE_ALPHA);
				continue;
			}
			B.m_lAlpha[i] *= Clamp01Safe(v.LengthSqr() / FS2);
			if (!(B.m_lAlpha[i] > 0.0f))
				RemoveParticle(i, REMOVE_ALPHA);
			else
				i++;
		}
	}
}

void CXR_Model_Particles::Generate_HistoryCulling()
{
	CParticleBatchContext& C = *ms_pContext;
	BlitArea& B = *ms_pBlitArea;
	for (int i = 0; i < C.m_Count;)
	{
		// A missing history or a birth time without a sample removes the particle. With a sample,
		// one flag removes the value 0 and the other any value but 0, so both together remove
		// everything.
		int32 u = 0;
		const bool bFound = C.m_pHistory && C.m_pHistory->GetUserValue(B.m_lEmissionTime[i], u);
		if (!bFound || ((m_Flags & PARTICLES_HFLAGS) && u == 0) || ((m_Flags & PARTICLES_IHFLAGS) && u != 0))
			RemoveParticle(i, REMOVE_ALPHA);
		else
			i++;
	}
}

// ---------------------------------------------------------------------------------
// Motion
// ---------------------------------------------------------------------------------
void CXR_Model_Particles::Generate_Velocity(uint32& _State)
{
	CParticleBatchContext& C = *ms_pContext;
	BlitArea& B = *ms_pBlitArea;
	const uint32 n = uint32(C.m_Count);
	const bool bAdd = (_State & BATCH_DISTANCE) != 0;
	// Adds to the offset distance when an earlier stage wrote one and sets the distance otherwise.
	// bAdd is fixed before the loops because _State changes only at the end.
	auto AddDistance = [&](int _i, fp32 _d) { B.m_lDistance[_i] = bAdd ? B.m_lDistance[_i] + _d : _d; };

	if (m_Flags & PARTICLES_STOPMOTION)
	{
		BatchOp_GetRandCentered_svI32_sS_sS_dvS(n, m_Velocity, m_VelocityNoise, B.m_lSeed, B.m_lSpeed);
		for (uint32 i = 0; i < n; i++)
		{
			const fp32 Speed = B.m_lSpeed[i];
			const fp32 K = Clamp01(B.m_lAge[i] * m_StopMotionTimeRecp);
			if (m_Flags & PARTICLES_SMO)
			{
				// Here the life fraction enters next to the stop factor K, so the distance depends
				// on the lifetime as well as on the stop time.
				const fp32 f = B.m_lLife[i];
				AddDistance(int(i), (K - f * f * 0.5f) * Speed);
				B.m_lVelocity[i].k[0] = (1.0f - K) * Speed;
			}
			else
			{
				// Uniform deceleration to rest at SMT: half of SMT x speed at most.
				fp32 t = B.m_lAge[i] - m_StopMotionTime * K * K * 0.5f;
				const fp32 Half = m_StopMotionTime * 0.5f;
				// The limit is needed because K stays at 1 after the stop while the age grows.
				// With a stop time of 2, age 1 gives 0.75 and age 2 gives 1; age 3 would give 2
				// and is held at 1.
				t = (t > Half) ? Half : t;
				t = (t < 0.0f) ? 0.0f : t;
				AddDistance(int(i), t * Speed);
				B.m_lVelocity[i].k[0] = (1.0f - t * 2.0f * m_StopMotionTimeRecp) * Speed;
			}
		}
	}
	else if (m_Flags & PARTICLES_SLOWDOWN)
	{
		for (uint32 i = 0; i < n; i++)
		{
			const fp32 v = (Draw(B.m_lSeed[i]) - 0.5f) * m_VelocityNoise + m_Velocity;
			const fp32 f = B.m_lLife[i];
			// The slope of this curve falls to 0 at the end of the life. With an exponent of 2,
			// its reciprocal 0.5 and a speed of 10, the travel is 3.75 at half life and 5 at the
			// end.
			const fp32 Travel = v * (f - std::pow(f, m_SlowdownS1) * m_SlowdownS1Recp);
			const fp32 Age = B.m_lAge[i];
			// At its birth a particle has travelled nothing and its speed is 0, not 0 / 0.
			const fp32 o = (Age > 0.0f) ? Travel / Age : 0.0f;
			B.m_lSpeed[i] = v;
			AddDistance(int(i), (Age > 0.0f) ? o * Age : 0.0f);
			// The mean speed since birth is stored, not the current one, so an aligned particle
			// still has some stretch when it comes to rest.
			B.m_lVelocity[i].k[0] = o;
		}
	}
	else
	{
		BatchOp_GetRandCentered_svI32_sS_sS_dvS(n, m_Velocity, m_VelocityNoise, B.m_lSeed, B.m_lSpeed);
		CheckGuard();
		if (bAdd)
			BatchOp_MulAdd_svS_svS_svS_dvS(n, B.m_lDistance, B.m_lSpeed, B.m_lAge, B.m_lDistance);
		else
			BatchOp_Mul_svS_svS_dvS(B.m_lSpeed, B.m_lAge, B.m_lDistance, n);
		CheckGuard();
		for (uint32 i = 0; i < n; i++)
			B.m_lVelocity[i].k[0] = B.m_lSpeed[i];
	}
	_State |= BATCH_DISTANCE;
}

void CXR_Model_Particles::Generate_Distribution_Point()
{
	CParticleBatchContext& C = *ms_pContext;
	BlitArea& B = *ms_pBlitArea;
	if (!(m_HasBits & PARTICLES_HAS_ANGLES))
	{
		// Without angles the particles leave along the emitter's x axis and no draw is spent, so
		// switching angles on moves the later draws of each particle by two.
		const CVec4Dfp32 X(1.0f, 0.0f, 0.0f, 0.0f);
		BatchOp_Set_sV4_dvV4(uint32(C.m_Count), &X, B.m_lDirection);
		return;
	}
	for (int i = 0; i < C.m_Count; i++)
	{
		// Drift is multiplied by the birth time, not the age, so the emission direction sweeps
		// while a particle in flight keeps its own.
		const fp32 e = C.m_Time - B.m_lAge[i];
		const fp32 a = (Draw(B.m_lSeed[i]) - 0.5f) * m_SpreadA + e * m_DriftA + m_OffsetA;
		const fp32 b = (Draw(B.m_lSeed[i]) - 0.5f) * m_SpreadB + e * m_DriftB + m_OffsetB;
		const CVec3Dfp32 d = AnglesToDirection(a, b);
		B.m_lDirection[i] = CVec4Dfp32(d.x, d.y, d.z, 0.0f);
	}
}

void CXR_Model_Particles::GetDistributedPoint(CVec3Dfp32& _Point, int32& _Seed) const
{
	// Unit shapes about the origin (-0.5..0.5 on each axis before DIS).
	switch (m_Shape)
	{
	case PARTICLES_SHAPE_CUBE:
	{
		// Separate declarators are evaluated from left to right, which fixes the order of the
		// draws; the same calls as arguments of one constructor would have no fixed order.
		const fp32 r1 = Draw(_Seed), r2 = Draw(_Seed), r3 = Draw(_Seed);
		if (!m_bHollow)
		{
			_Point = CVec3Dfp32(r1 - 0.5f, r2 - 0.5f, r3 - 0.5f);
			return;
		}
		const fp32 u = r1 - 0.5f, v = r2 - 0.5f;
		switch (ConvertToInt(r3 * 5.99f))
		{
		case 0: _Point = CVec3Dfp32(0.5f, u, v); break;
		case 1: _Point = CVec3Dfp32(-0.5f, u, v); break;
		case 2: _Point = CVec3Dfp32(u, 0.5f, v); break;
		case 3: _Point = CVec3Dfp32(u, -0.5f, v); break;
		case 4: _Point = CVec3Dfp32(u, v, 0.5f); break;
		default: _Point = CVec3Dfp32(u, v, -0.5f); break;
		}
		return;
	}
	case PARTICLES_SHAPE_SPHERE:
	{
		const fp32 r1 = Draw(_Seed), r2 = Draw(_Seed);
		const CVec3Dfp32 Dir = AnglesToDirection(r2 - 0.5f, r1 - 0.5f);
		// The hollow sphere skips the third draw, so hollow and filled spheres leave the seed one
		// step apart.
		_Point = Dir * (m_bHollow ? 0.5f : Rho(Draw(_Seed)));
		return;
	}
	case PARTICLES_SHAPE_TUBE:
	{
		const fp32 r1 = Draw(_Seed), r2 = Draw(_Seed);
		_Point = AnglesToDirection(r1 - 0.5f, 0.0f) * 0.5f;
		_Point.z = r2 - 0.5f;
		return;
	}
	case PARTICLES_SHAPE_CYLINDER:
	{
		const fp32 r1 = Draw(_Seed), r2 = Draw(_Seed), r3 = Draw(_Seed);
		// A filled cylinder gets -1 and so passes the side test; it then takes its height from the
		// first draw, while the values 0 and 1 place the point on the end discs.
		const int Part = m_bHollow ? ConvertToInt(r1 * 3.99f) : -1;
		if (Part >= 2)
		{
			// The side, as the tube, from the next two draws.
			_Point = AnglesToDirection(r2 - 0.5f, 0.0f) * 0.5f;
			_Point.z = r3 - 0.5f;
			return;
		}
		_Point = AnglesToDirection(r2 - 0.5f, 0.0f) * Rho(r3);
		_Point.z = (Part == 0) ? 0.5f : (Part == 1) ? -0.5f : r1 - 0.5f;
		return;
	}
	default:
		// The point, the pyramid, the tetraid and unknown shapes: the shape's centre.
		_Point = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		return;
	}
}

void CXR_Model_Particles::Generate_Distribution(uint32& _State)
{
	CParticleBatchContext& C = *ms_pContext;
	BlitArea& B = *ms_pBlitArea;
	const bool bScaled = (m_HasBits & PARTICLES_HAS_SHAPESCALE) != 0;
	auto ShapePoint = [&](int _i) {
		CVec3Dfp32 P;
		GetDistributedPoint(P, B.m_lSeed[_i]);
		// The size is applied before the direction is derived below, so on a stretched shape the
		// particles leave through the stretched point.
		if (bScaled)
			P = CVec3Dfp32(P.x * m_ShapeSize.x, P.y * m_ShapeSize.y, P.z * m_ShapeSize.z);
		return P;
	};
	if (m_Flags & PARTICLES_PRIMCENTER)
	{
		// From the shape's centre through the point.
		for (int i = 0; i < C.m_Count; i++)
		{
			const CVec3Dfp32 P = ShapePoint(i);
			B.m_lPosition[i] = Point4(P);
			const fp32 Inv = 1.0f / std::sqrt(P.x * P.x + P.y * P.y + P.z * P.z + 1.0f);
			B.m_lDirection[i] = CVec4Dfp32(P.x * Inv, P.y * Inv, P.z * Inv, Inv);
		}
	}
	else
	{
		// The angles are drawn before the shape point. The branch above draws no angles, so the
		// two branches place their points from different draws.
		Generate_Distribution_Point();
		for (int i = 0; i < C.m_Count; i++)
			B.m_lPosition[i] = Point4(ShapePoint(i));
	}
	_State |= BATCH_POSITION;
}

void CXR_Model_Particles::Generate_LocalOffset(uint32& _State)
{
	if (!(m_HasBits & PARTICLES_HAS_LOCALOFFSET))
		return;
	CParticleBatchContext& C = *ms_pContext;
	BlitArea& B = *ms_pBlitArea;
	const uint32 n = uint32(C.m_Count);
	// The offset is added with a fourth component of 0, which leaves that of the stored points as
	// it was. With no position yet, the offset itself becomes the position.
	if (_State & BATCH_POSITION)
		BatchOp_Add_svV4_sV4_dvV4(n, B.m_lPosition, CVec4Dfp32(m_LocalOffset.x, m_LocalOffset.y, m_LocalOffset.z, 0.0f),
			B.m_lPosition);
	else
	{
		const CVec4Dfp32 P = Point4(m_LocalOffset);
		BatchOp_Set_sV4_dvV4(n, &P, B.m_lPosition);
	}
	_State |= BATCH_POSITION;
}

void CXR_Model_Particles::Generate_Movement(uint32& _State)
{
	CParticleBatchContext& C = *ms_pContext;
	BlitArea& B = *ms_pBlitArea;
	const uint32 n = uint32(C.m_Count);
	// Along the direction by the distance.
	if (_State & BATCH_DISTANCE)
	{
		if (_State & BATCH_POSITION)
			BatchOp_MulAdd_svV4_svV4_svS_dvV4(n, B.m_lPosition, B.m_lDirection, B.m_lDistance, B.m_lPosition);
		else
			BatchOp_Mul_svV4_svS_dvV4(n, B.m_lDirection, B.m_lDistance, B.m_lPosition);
		_State |= BATCH_POSITION;
	}
	// The random movement curve.
	if (m_Move.m_Mode == PARTICLECURVE_ZERO)
		return;
	const CSinRandTable& Noise = CSinRandTable::GetShared();
	for (uint32 i = 0; i < n; i++)
	{
		int32& Seed = B.m_lSeed[i];
		// The noise phase is drawn before the mode is looked at, so the random mode spends the
		// draw as well, though it does not use the value.
		const fp32 tn = Draw(Seed) * m_NoisePhaseSpread + C.m_Time;
		CVec3Dfp32 M;
		if (m_Move.m_Mode == PARTICLECURVE_NOISE)
			m_Move.EvaluateVector(M, tn, B.m_lLife[i], Seed, &Noise);
		else
			m_Move.GetRandomVector(M, B.m_lLife[i], Seed);
		if (_State & BATCH_POSITION)
			for (int k = 0; k < 3; k++)
				B.m_lPosition[i].k[k] += M.k[k];
		else
			B.m_lPosition[i] = Point4(M);
	}
	_State |= BATCH_POSITION;
}

void CXR_Model_Particles::Generate_EmitterFrame(uint32& _State)
{
	CParticleBatchContext& C = *ms_pContext;
	BlitArea& B = *ms_pBlitArea;
	const uint32 n = uint32(C.m_Count);
	const CModelHistory2* pHistory = C.m_pHistory;
	const bool bAlign = (m_Flags & PARTICLES_ALIGN) != 0;
	const bool bAccel = (m_HasBits & PARTICLES_HAS_ACCELERATION) != 0;
	const bool bLocalAccel = bAccel && (m_Flags & PARTICLES_LOCALAXX);
	const bool bEmitterVelocity = bAlign && (m_Flags & PARTICLES_AE) && pHistory;
	const bool bPos = (_State & BATCH_POSITION) != 0;
	const bool bVel = (_State & BATCH_VELOCITY) != 0;
	const CMat4Dfp32& E = B.m_EmitterMatrix;

	// With no history and no acceleration nothing differs per particle except its own position and
	// velocity, so one matrix serves the batch and no draw is made.
	if (!pHistory && !bAccel)
	{
		// One frame for the whole batch.
		if (bPos)
			BatchOp_Transform_svV4_sM4_dvV4(n, B.m_lPosition, E, B.m_lPosition);
		else
		{
			const CVec4Dfp32 T = Point4(E.GetRow(3));
			BatchOp_Set_sV4_dvV4(n, &T, B.m_lPosition);
		}
		if (bAlign && bVel)
			for (uint32 i = 0; i < n; i++)
			{
				// Only the 3x3 part is applied, since a velocity must not pick up the emitter's
				// position; the fourth component is carried over unchanged.
				CVec3Dfp32 v = Xyz(B.m_lVelocity[i]);
				v.MultiplyMatrix3x3(E);
				B.m_lVelocity[i] = CVec4Dfp32(v.x, v.y, v.z, B.m_lVelocity[i].k[3]);
			}
		_State |= BATCH_POSITION;
		return;
	}

	// The rotation is needed for a position, a velocity or a pull in emitter space;
	// otherwise the emitter's position at the birth is enough.
	const bool bRotation = bPos || (bAlign && (bVel || bAccel)) || bLocalAccel;
	for (uint32 i = 0; i < n; i++)
	{
		CMat4Dfp32 F = E;
		CVec3Dfp32 ve(0.0f, 0.0f, 0.0f);
		if (pHistory)
		{
			// The history culling removed every particle without a sample; a lookup that
			// fails anyway keeps this frame's emitter.
			const fp32 e = B.m_lEmissionTime[i];
			if (bRotation)
			{
				if (!pHistory->GetMatrixVelocity(e, F, ve))
				{
					F = E;
					ve = CVec3Dfp32(0.0f, 0.0f, 0.0f);
				}
			}
			else
			{
				CVec3Dfp32 Pos;
				if (pHistory->GetPositionVelocity(e, Pos, ve))
					F.SetRow(3, Pos);
				else
					ve = CVec3Dfp32(0.0f, 0.0f, 0.0f);
			}
		}
		const CVec3Dfp32 p = bPos ? Xyz(B.m_lPosition[i]) : CVec3Dfp32(0.0f, 0.0f, 0.0f);
		CVec3Dfp32 v = bVel ? Xyz(B.m_lVelocity[i]) : CVec3Dfp32(0.0f, 0.0f, 0.0f);
		CVec3Dfp32 wp;
		if (bAccel)
		{
			// One draw scales the noise on all three axes. It is made only with an acceleration,
			// so setting that key shifts the later size, rotation and colour draws.
			const fp32 r = Draw(B.m_lSeed[i]) - 0.5f;
			const CVec3Dfp32 a = m_Acceleration + m_AccelerationNoise * r;
			const fp32 Age = B.m_lAge[i];
			if (bLocalAccel)
			{
				// The pull is added before the matrix here and after it in the other branch, so it
				// follows either the emitter's axes at birth or the world's. There is no factor of
				// one half: a pull of 100 at age 0.5 moves 25 units and adds a speed of 100, which
				// is the matching 2 x age term.
				wp = p + a * (Age * Age);
				wp *= F;
				v = v + a * (2.0f * Age);
				v.MultiplyMatrix3x3(F);
			}
			else
			{
				wp = p;
				wp *= F;
				wp = wp + a * (Age * Age);
				v.MultiplyMatrix3x3(F);
				v = v + a * (2.0f * Age);
			}
		}
		else
		{
			if (bPos)
			{
				wp = p;
				wp *= F;
			}
			else
				wp = F.GetRow(3);
			v.MultiplyMatrix3x3(F);
		}
		B.m_lPosition[i] = Point4(wp);
		if (bAlign)
		{
			const bool bHas = bVel || bAccel;
			// With neither velocity nor pull the vector starts at 0, so the stretch comes from the
			// emitter's velocity alone.
			CVec4Dfp32 V = bHas ? CVec4Dfp32(v.x, v.y, v.z, B.m_lVelocity[i].k[3]) : CVec4Dfp32(0.0f, 0.0f, 0.0f, 1.0f);
			if (bEmitterVelocity)
				for (int k = 0; k < 3; k++)
					V.k[k] += m_EmitterVelocityFactor * ve.k[k];
			if (bHas || bEmitterVelocity)
				B.m_lVelocity[i] = V;
		}
	}
	_State |= BATCH_POSITION;
	// If none of the three is present the bit stays clear, and Generate_Render then draws the
	// aligned particles facing the camera.
	if (bAlign && (bVel || bAccel || bEmitterVelocity))
		_State |= BATCH_VELOCITY;
}

// ---------------------------------------------------------------------------------
// Appearance
// ---------------------------------------------------------------------------------
void CXR_Model_Particles::Generate_SizeControl()
{
	CParticleBatchContext& C = *ms_pContext;
	BlitArea& B = *ms_pBlitArea;
	const CParticleCurve& S = m_Size;
	const bool bEmissionTime = (m_Flags & PARTICLES_ETS) && C.m_Duration > 0.0f;
	const CSinRandTable& Noise = CSinRandTable::GetShared();
	for (int i = 0; i < C.m_Count; i++)
	{
		// By emission time the size is settled at birth: at time 3 and age 1 with a duration of 4
		// the curve is read at 0.5, and it stays there. Without a positive duration the life
		// fraction is used instead.
		const fp32 t = bEmissionTime ? (C.m_Time - B.m_lAge[i]) * C.m_DurationRecp : B.m_lLife[i];
		switch (S.m_Mode)
		{
		case PARTICLECURVE_CONSTANT: B.m_lSize[i] = S.m_StartLow; break;
		case PARTICLECURVE_LINEAR: B.m_lSize[i] = S.Low(t); break;
		case PARTICLECURVE_RANDOM: B.m_lSize[i] = S.GetRandomValue(t, B.m_lSeed[i]); break;
		default:
		{
			// This branch spends a draw on the noise phase, whereas constant and linear sizes
			// spend none, so changing the mode also changes the rotation and colour draws.
			const fp32 tn = Draw(B.m_lSeed[i]) * m_NoisePhaseSpread + C.m_Time;
			B.m_lSize[i] = S.Evaluate(tn, t, &Noise);
			break;
		}
		}
	}
}

void CXR_Model_Particles::Generate_FillRateLOD(uint32 _State)
{
	CParticleBatchContext& C = *ms_pContext;
	BlitArea& B = *ms_pBlitArea;
	// Without a velocity of this batch an aligned particle has no stretch to measure.
	const bool bStretch = (m_Flags & PARTICLES_ALIGN) && (_State & BATCH_VELOCITY);
	for (int i = 0; i < C.m_Count;)
	{
		// Positions must already be in world space here, since they are compared with the camera.
		const CVec3Dfp32 d = Xyz(B.m_lPosition[i]) - C.m_CameraPos;
		const fp32 z = d.Dot(C.m_CameraFwd);
		// Removes whatever lies behind the camera or less than one unit in front of it, and a
		// depth that is not a number. This also keeps the division by z squared away from 0.
		if (!(z >= 1.0f))
		{
			RemoveParticle(i, REMOVE_ALL);
			continue;
		}
		const int k = LODClass(B.m_liParticle[i]);
		// Class 4 is never thinned, so one in sixteen numbers remains however large the particles
		// appear.
		if (k < 4)
		{
			fp32 s = B.m_lSize[i] * B.m_lSize[i];
			// An aligned particle is its size wide and size x speed x length scale long, so the
			// area gains that factor. The velocities are still unscaled here; Generate_Render
			// applies the length scale later.
			if (bStretch)
				s *= Xyz(B.m_lVelocity[i]).Length() * m_LengthScale;
			// For class 0, size 64 and a viewport scale of 1, depth 8 gives 2.0 and depth 7 about
			// 2.6. The first keeps 0.53 of its alpha and the second is removed. The fade band is
			// exactly 1 wide, so alpha has reached 0 where removal starts and nothing pops.
			const fp32 m = s * C.m_ViewportScale * g_lFillRate[k] / (z * z);
			if (m > 2.53125f)
			{
				RemoveParticle(i, REMOVE_ALL);
				continue;
			}
			if (m > 1.53125f)
				B.m_lAlpha[i] *= 1.0f - Clamp01(m - 1.53125f);
		}
		i++;
	}
}

void CXR_Model_Particles::Generate_Rotation()
{
	CParticleBatchContext& C = *ms_pContext;
	BlitArea& B = *ms_pBlitArea;
	const CSinRandTable& Noise = CSinRandTable::GetShared();
	for (int i = 0; i < C.m_Count; i++)
	{
		// Runs only when the rotation curve is not zero. WriteParticle tests the same mode, so it
		// reads no angle that was not written.
		const fp32 tn = Draw(B.m_lSeed[i]) * m_NoisePhaseSpread + C.m_Time;
		B.m_lAngle[i] = m_Rot.Evaluate(tn, B.m_lLife[i], &Noise);
	}
}

void CXR_Model_Particles::Generate_Colors()
{
	CParticleBatchContext& C = *ms_pContext;
	BlitArea& B = *ms_pBlitArea;
	const uint32 n = uint32(C.m_Count);
	if (m_Flags & PARTICLES_NOCLAMPCOLORS)
	{
		for (uint32 i = 0; i < n; i++)
			B.m_lColor[i] = 0xFFFFFFFFu;
		return;
	}
	const CVec4Dfp32 Color(m_lColor[0], m_lColor[1], m_lColor[2], m_lColor[3]);
	if (m_HasBits & PARTICLES_HAS_COLORNOISE)
	{
		const CVec4Dfp32 Noise(m_lColorNoise[0], m_lColorNoise[1], m_lColorNoise[2], m_lColorNoise[3]);
		// The direction array serves as colour scratch from here on, as the particles have already
		// been moved along their directions.
		if (m_Flags & PARTICLES_NOCHANNELEDCOLORNOISE)
			BatchOp_GetRandLerp_svI32_sV4_sV4_dvV4(n, &Color, &Noise, B.m_lSeed, B.m_lDirection);
		else
			BatchOp_GetRandCentered_svI32_sV4_sV4_dvV4(n, &Color, &Noise, B.m_lSeed, B.m_lDirection);
	}
	else
		BatchOp_Set_sV4_dvV4(n, &Color, B.m_lDirection);
	// The particle's alpha reaches the picture through this product alone, so later changes to
	// m_lAlpha would have no effect.
	for (uint32 i = 0; i < n; i++)
		B.m_lDirection[i].k[3] *= B.m_lAlpha[i];
	SIMD_ConvertRGBA(B.m_lDirection, B.m_lColor, int(n));
}

// ---------------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------------
void CXR_Model_Particles::WriteParticle(CXR_VertexBuffer* _pVB, int _i, const CVec3Dfp32& _Right,
	const CVec3Dfp32& _Up)
{
	const BlitArea& B = *ms_pBlitArea;
	// The axes need not be unit vectors: their length multiplies the size, and that is how an
	// aligned particle gets its stretch through _Up.
	const fp32 h = B.m_lSize[_i] * 0.5f;
	CVec3Dfp32 R = _Right * h, U = _Up * h;
	if (m_Rot.m_Mode != PARTICLECURVE_ZERO)
	{
		fp32 s, c;
		TableSinCos(B.m_lAngle[_i] * 10430.378f, s, c);
		// Both turned axes are built from the untouched arguments, not from R and U, so neither
		// uses a value that is already rotated.
		const CVec3Dfp32 R2 = (_Right * c - _Up * s) * h;
		U = (_Right * s + _Up * c) * h;
		R = R2;
	}
	const CVec3Dfp32 P = Xyz(B.m_lPosition[_i]);
	const CPixel32 Color(B.m_lColor[_i]);
	if (m_Flags & PARTICLES_QUADS)
	{
		// Vertices are placed by particle index, and their order has to match the shared index and
		// texture coordinate tables chosen in Generate_Render.
		CVec3Dfp32* pV = _pVB->m_pV + 4 * _i;
		pV[0] = P - R - U;
		pV[1] = P + R - U;
		pV[2] = P + R + U;
		pV[3] = P - R + U;
		for (int k = 0; k < 4; k++)
			_pVB->m_pCol[4 * _i + k] = Color;
	}
	else
	{
		CVec3Dfp32* pV = _pVB->m_pV + 3 * _i;
		pV[0] = P - R - U;
		// The factor 3 makes one triangle cover the whole quad: with half axes of 1 the corners
		// are (-1,-1), (3,-1) and (-1,3), and the long edge touches (1,1). It saves a vertex per
		// particle but covers twice the area.
		pV[1] = P + R * 3.0f - U;
		pV[2] = P - R + U * 3.0f;
		for (int k = 0; k < 3; k++)
			_pVB->m_pCol[3 * _i + k] = Color;
	}
}

void CXR_Model_Particles::RenderFacingArray(CXR_VertexBuffer* _pVB, const CVec3Dfp32& _Right, const CVec3Dfp32& _Up,
	bool _bQuads)
{
	CParticleBatchContext& C = *ms_pContext;
	const BlitArea& B = *ms_pBlitArea;
	// A rotation gives each particle its own axes, so the shared-axis kernels below cannot be
	// used.
	if (m_Rot.m_Mode != PARTICLECURVE_ZERO)
	{
		for (int i = 0; i < C.m_Count; i++)
			WriteParticle(_pVB, i, _Right, _Up);
		return;
	}
	// Unrotated: the whole batch by the corner kernels from the half axes.
	const uint32 n = uint32(C.m_Count);
	if (_bQuads)
		BatchOp_QuadCorners_svV4_svS_sV3_sV3_dvV3(n, B.m_lPosition, B.m_lSize, _Right * 0.5f, _Up * 0.5f, _pVB->m_pV);
	else
		BatchOp_TriangleCorners_svV4_svS_sV3_sV3_dvV3(n, B.m_lPosition, B.m_lSize, _Right * 0.5f, _Up * 0.5f, _pVB->m_pV);
	const int nCorners = _bQuads ? 4 : 3;
	for (int i = 0; i < C.m_Count; i++)
		for (int k = 0; k < nCorners; k++)
			_pVB->m_pCol[nCorners * i + k] = CPixel32(B.m_lColor[i]);
}

void CXR_Model_Particles::RenderQuadParticleArrayWH(CXR_VertexBuffer* _pVB, const CVec3Dfp32& _Right,
	const CVec3Dfp32& _Up)
{
	RenderFacingArray(_pVB, _Right, _Up, true);
}

void CXR_Model_Particles::RenderParticleArrayWH(CXR_VertexBuffer* _pVB, const CVec3Dfp32& _Right,
	const CVec3Dfp32& _Up)
{
	RenderFacingArray(_pVB, _Right, _Up, false);
}

bool CXR_Model_Particles::Generate_Render(uint32 _State)
{
	CParticleBatchContext& C = *ms_pContext;
	BlitArea& B = *ms_pBlitArea;
	const int n = C.m_Count;
	if (n <= 0)
		return true;
	const bool bQuads = (m_Flags & PARTICLES_QUADS) != 0;
	const int nV = n * (bQuads ? 4 : 3);
	CXR_VertexBuffer* pVB = AllocVB();
	if (!pVB)
		return false;
	pVB->m_pV = m_pVBM->Alloc_V3(nV);
	pVB->m_pCol = m_pVBM->Alloc_CPixel32(nV);
	if (!pVB->m_pV || !pVB->m_pCol)
		return false;
	// The vertex count is stored in 16 bits, so a batch may hold at most 16383 quads (65532
	// vertices) or 21845 triangles.
	pVB->m_nV = uint16(nV);
	pVB->m_pTV[0] = bQuads ? CXR_Util::QuadTexCoords() : CXR_Util::TriangleTexCoords();
	pVB->m_nTVComp[0] = 2;
	pVB->Render_IndexedTriangles(bQuads ? CXR_Util::QuadIndices() : CXR_Util::TriangleIndices(), bQuads ? 2 * n : n);
	// The buffer joins the chain only after both arrays were allocated, so a failure above leaves
	// the chain as it was.
	pVB->m_pNextVB = C.m_pChain;
	C.m_pChain = pVB;

	if (!(m_Flags & PARTICLES_ALIGN) || !(_State & BATCH_VELOCITY))
	{
		// Facing the camera.
		if (bQuads)
			RenderQuadParticleArrayWH(pVB, C.m_CameraRight, C.m_CameraUp);
		else
			RenderParticleArrayWH(pVB, C.m_CameraRight, C.m_CameraUp);
		return true;
	}

	// Stretched along the velocity, as wide as the size across it.
	BatchOp_Mul_svV4_sS_dvV4(uint32(n), B.m_lVelocity, &m_LengthScale, B.m_lVelocity);
	for (int i = 0; i < n; i++)
	{
		const CVec3Dfp32 V = Xyz(B.m_lVelocity[i]);
		const CVec3Dfp32 N = SafeNormal(V);
		const CVec3Dfp32 Side = SafeNormal(Cross(N, C.m_CameraFwd));
		CVec3Dfp32 U = V;
		if (m_Flags & PARTICLES_ASQ)
		{
			// Turns across the view as the motion points along the line of sight.
			const CVec3Dfp32 D = SafeNormal(Xyz(B.m_lPosition[i]) - C.m_CameraPos);
			// The blend factor is the cosine between motion and line of sight: at 0 the full
			// stretch stays, at 1 the velocity drops out and the axis across the view takes its
			// place, where the plain stretch would be seen end on.
			U = V + (Cross(D, Side) - V) * std::fabs(D.Dot(N));
		}
		WriteParticle(pVB, i, Side, U);
	}
	return true;
}
