// The key-driven particle model's particles: which exist at the frame's time (time
// cells and particles per cell), the evaluation of one from its age and its own run of
// the random table, and its geometry.
#include "WModel_ParticlesOpt.h"

#include "BatchOps.h"
#include "MMisc.h"
#include "EffectModelUtil.h"
#include "ModelHistory.h"
#include "SinRandTable.h"

#include <cmath>

using NEffectModelUtil::Clamp01;
using NEffectModelUtil::Cross;
using NEffectModelUtil::Rho;
using NEffectModelUtil::SafeNormal;

namespace
{

// Finds the particles alive at the frame's time and turns them into geometry. GenerateParticles
// walks the time cells backwards from the current one and hands surviving candidates to
// GenerateParticle, which settles alpha first, then position, size, rotation and colour, and
// passes the result to RenderParticle, directly or through RenderAlignedParticle. The time, cell
// range, history pointer, camera axes and counters are members that must be set before the walk.
// So is the cursor m_iRand: it restarts at the particle's ID and Draw moves it on, so adding,
// dropping or reordering a draw changes the values drawn after it.
CVec3Dfp32 MulAxes(const CVec3Dfp32& _a, const CVec3Dfp32& _b)
{
	return CVec3Dfp32(_a.x * _b.x, _a.y * _b.y, _a.z * _b.z);
}

// A channel of 0..255 as the colour word stores it; not a number gives 0.
uint32 ColorChannel(fp32 _v)
{
	if (!(_v > 0.0f))
		return 0;
	// Limiting comes before the cast because converting a float outside the range of uint32 is
	// undefined. The cast then cuts the fraction, so 254.9 is stored as 254.
	if (_v >= 255.0f)
		return 255;
	return uint32(_v);
}


const fp32 g_TwoPi = fp32(2.0 * MMATH_PI);
} // namespace

fp32 CXR_Model_ParticlesOpt::Draw()
{
	const fp32 r = MFloat_GetRand(m_iRand);
	// The step is done unsigned so that an ID at the top of the int32 range wraps instead of
	// overflowing.
	m_iRand = int32(uint32(m_iRand) + 1u);
	return r;
}

void CXR_Model_ParticlesOpt::CountParticle()
{
	if (m_nParticles < m_MaxParticles)
		m_nParticles++;
	else
		m_bOverflow = 1;
}

// Both angles are in turns, not radians: azimuth 0.25 with elevation 0 points along +y, and
// elevation 0.25 points along +z.
void CXR_Model_ParticlesOpt::AnglesToDirection(fp32 _Azimuth, fp32 _Elevation, CVec3Dfp32& _Dir)
{
	const fp32 a = _Azimuth * g_TwoPi;
	const fp32 e = _Elevation * g_TwoPi;
	const fp32 ce = std::cos(e);
	_Dir = CVec3Dfp32(ce * std::cos(a), ce * std::sin(a), std::sin(e));
}

void CXR_Model_ParticlesOpt::GenerateParticles()
{
	const fp32 Spread = m_TimeCellSpread * m_TimeCellDuration;
	const fp32 EPC = m_EmissionProbabilityChange;
	const CSinRandTable& Noise = CSinRandTable::GetShared();
	for (int i = 0; i < m_nCells; i++)
	{
		// The newest cell comes first, so when the particle limit ends the walk it is the older
		// cells that are left out.
		const int32 c = int32(uint32(m_iCurrentCell) - uint32(i));
		for (int j = 0; j < m_ParticlesPerTimeCell; j++)
		{
			const int32 ID = int32(uint32(m_Seed) + uint32(c) + 100u * uint32(j));
			// An ID that shares any bit with the mask is skipped before anything is evaluated: a
			// mask of 1 drops the odd IDs, a mask of 3 keeps one in four.
			if (uint32(ID) & m_LODDropMask)
				continue;
			const fp32 r = MFloat_GetRand(ID);
			// The cell gives the birth time and r scatters it inside the cell. With cells of 0.1,
			// a spread of 1, time 2.08, cell 20 and r 0.5, the birth is at 2.05 and the age 0.03.
			const fp32 Age = m_Time - fp32(c) * m_TimeCellDuration - r * Spread;
			const fp32 e = m_Time - Age;
			if (m_EmissionProbability < 1.0f)
			{
				// The noise depends on the emission time and not on the ID, so particles born
				// together are kept or dropped together. Three values of 0.8 multiply to 0.512 and
				// fail a probability of 0.5; three of 0.7 give 0.343 and pass.
				const fp32 p = Noise.GetRand(e * EPC * 0.7f) * Noise.GetRand(e * EPC) * Noise.GetRand(e * EPC * 1.3f);
				if (p > m_EmissionProbability)
					continue;
			}
			// A stop time of 0 means that emission has no end; otherwise a birth exactly at the
			// stop is already too late.
			if (e < 0.0f || (m_EmissionStop != 0.0f && e >= m_EmissionStop))
				continue;
			m_iRand = ID;
			// The fade class of the particle: the lowest of its id's bits 0-3.
			const fp32 Fade = (ID & 1) ? m_lLODFade[0] : (ID & 2) ? m_lLODFade[1] : (ID & 4) ? m_lLODFade[2]
																	 : (ID & 8) ? m_lLODFade[3] : m_lLODFade[4];
			GenerateParticle(Age, ID, Fade);
			// The first candidate past the limit ends the frame.
			if (m_bOverflow)
				return;
		}
	}
}

void CXR_Model_ParticlesOpt::GenerateParticle(fp32 _Age, int32, fp32 _Fade)
{
	// 1. Lifetime and normalised age.
	const fp32 L = m_Duration + (Draw() - 0.5f) * m_DurationNoise;
	if (_Age < 0.0f || _Age > L)
		return;
	// A lifetime of 0 lets through age 0 alone, and that particle counts as being at the end of
	// its life.
	const fp32 t = (L > 0.0f) ? _Age / L : 1.0f;

	// 2. The particle's noise time.
	const fp32 T = m_Time + Draw() * m_NoisePhaseSpread;

	// 3. The emitter at the particle's birth.
	CMat4Dfp32 Emitter;
	fp32 Travelled = 0.0f;
	if (m_Flags & PARTICLESOPT_NOHISTORY || !m_pHistory)
		Emitter = m_EmitterMatrix;
	else
	{
		// The flag word starts as the newest entry's value and goes into the lookup, which can
		// replace it; the two flag tests below use what it holds afterwards.
		int32 FlagWord = (m_pHistory->m_nEntries > 0) ? m_pHistory->m_lEntries[m_pHistory->m_iNewest].m_UserValue : 0;
		if (!m_pHistory->GetMatrix(m_Time - _Age, Emitter, Travelled, FlagWord, (m_Flags & PARTICLESOPT_SPLINE) ? 1 : 0))
			return;
		if ((m_Flags & PARTICLESOPT_HFLAGS) && FlagWord == 0)
			return;
		if ((m_Flags & PARTICLESOPT_IHFLAGS) && FlagWord != 0)
			return;
	}

	// 4. Alpha.
	fp32 a = m_FrameFade;
	// The age is not negative here, so a fade-in time of 0 skips the division.
	if (_Age < m_FadeInTime)
		a *= _Age / m_FadeInTime;
	// Below the threshold alpha grows in proportion to the distance travelled: 4 of 10 gives 0.4.
	// Without a history the distance stays 0.
	if ((m_Flags & PARTICLESOPT_FADESTILL) && Travelled < m_FadeStillThreshold)
		a = a / m_FadeStillThreshold * Travelled;
	if (m_Alpha.m_Mode == PARTICLECURVE_LINEAR)
		a *= m_Alpha.m_StartLow + (m_Alpha.m_EndLow - m_Alpha.m_StartLow) * t;
	else
		a *= m_Alpha.Evaluate(T, t);
	// Written as a negation so that an alpha that is not a number is dropped too. Leaving here
	// does not count towards the particle limit, unlike the distance fade below.
	if (!(a > 0.0f))
		return;

	// 5. Distance fade: the particle still counts when it fades out.
	if (!(m_Flags & PARTICLESOPT_NOLOD))
	{
		a *= _Fade;
		if (!(a > 0.0f))
		{
			CountParticle();
			return;
		}
	}

	// 6-9. Direction, offset, speed and acceleration.
	const fp32 e = m_Time - _Age;
	const fp32 Azimuth = m_OffsetA + (Draw() - 0.5f) * m_SpreadA + e * m_OffsetChangeA;
	const fp32 Elevation = m_OffsetB + (Draw() - 0.5f) * m_SpreadB + e * m_OffsetChangeB;
	CVec3Dfp32 Dir;
	AnglesToDirection(Azimuth, Elevation, Dir);
	const fp32 o = m_bHasOffset ? m_Offset + (Draw() - 0.5f) * m_OffsetNoise : 0.0f;
	fp32 v = m_bHasVelocity ? m_Velocity + (Draw() - 0.5f) * m_VelocityNoise : 0.0f;
	fp32 s = v * _Age;
	CVec3Dfp32 A(0.0f, 0.0f, 0.0f);
	// One draw scales all three noise components, so the accelerations of different particles vary
	// along a single line.
	if (m_bHasAcceleration)
		A = m_Acceleration + m_AccelerationNoise * (Draw() - 0.5f);

	// 10. Slowing to a stop at the end of the life.
	if (m_Flags & PARTICLESOPT_SLOWDOWN)
	{
		const fp32 q = m_SlowdownS1;
		// v becomes the mean speed since birth, so that v times age gives the distance. With an
		// exponent of 2 and a speed of 10, the distance is 3.75 at half life and 5 at the end.
		v = (_Age > 0.0f) ? v * (t - std::pow(t, q) / q) / _Age : 0.0f;
		s = v * _Age;
	}

	// 11. The emission shape.
	CVec3Dfp32 P(0.0f, 0.0f, 0.0f);
	if (m_Distribution != PARTICLESOPT_DIST_POINT)
	{
		GetDistributedPoint(P);
		// The direction from the angles is replaced, but its two draws were already spent, so the
		// flag does not shift the values drawn later.
		if (m_Flags & PARTICLESOPT_PRIMCENTER)
			Dir = SafeNormal(MulAxes(P, m_DistributionSize));
	}

	// 12. Stopping over STOPMOTIONTIME.
	const fp32 StopFactor = (m_StopMotionTime > 0.0f) ? Clamp01(_Age * m_StopMotionTimeInv) : 1.0f;
	if (m_Flags & PARTICLESOPT_STOPMOTION)
		s = v * StopFactor - 0.5f * v * t * t;

	// 13. Position along the direction and the MOVE curve.
	CVec3Dfp32 Pos = Dir * (s + o);
	if (m_Move.m_Mode != PARTICLECURVE_ZERO)
	{
		CVec3Dfp32 M;
		if (m_Move.m_Mode == PARTICLECURVE_NOISE)
			m_Move.EvaluateVector(M, T, t, m_iRand);
		else
			m_Move.GetRandomVector(M, t, m_iRand);
		Pos = Pos + M;
	}

	// 14-15. Size and rotation.
	fp32 uSize = t;
	// With this flag the size follows the birth time instead of the age, so a particle keeps one
	// curve position for life: born at 1 with an end time of 4, it stays at 0.25.
	if (m_Flags & PARTICLESOPT_ETS)
		uSize = (m_EndTime > 0.0f) ? (m_Time - _Age) / m_EndTime : m_Time - _Age;
	fp32 Size;
	if (m_Size.m_Mode == PARTICLECURVE_CONSTANT)
		Size = m_Size.m_StartLow;
	else if (m_Size.m_Mode == PARTICLECURVE_LINEAR)
		Size = m_Size.m_StartLow + (m_Size.m_EndLow - m_Size.m_StartLow) * uSize;
	else
		Size = m_Size.Evaluate(T, uSize);
	const fp32 Rotation = m_Rot.Evaluate(T, t);

	// 16-17. Shape offset, local offset, then into world space.
	if (m_Distribution != PARTICLESOPT_DIST_POINT)
		Pos = Pos + MulAxes(P, m_DistributionSize);
	Pos = Pos + m_LocalOffset;
	const fp32 Age2 = _Age * _Age;
	CVec3Dfp32 World;
	if (m_bHasAcceleration && (m_Flags & PARTICLESOPT_LOCALAXX))
	{
		// Added before the matrix, the acceleration turns with the emitter; the other branch adds
		// it afterwards, along world axes. The term has no factor of one half, which is why the
		// velocity further down uses 2 x age.
		Pos = Pos + A * Age2;
		Pos.MultiplyMatrix(Emitter, World);
	}
	else
	{
		Pos.MultiplyMatrix(Emitter, World);
		if (m_bHasAcceleration)
			World = World + A * Age2;
	}

	// 18. Colour, each channel limited to 0..255 before it is packed.
	fp32 lC[4];
	for (int k = 0; k < 3; k++)
		lC[k] = m_lColor[k] + (Draw() - 0.5f) * m_lColorNoise[k];
	lC[3] = (m_lColor[3] + (Draw() - 0.5f) * m_lColorNoise[3]) * a;
	CParticle Particle;
	Particle.m_Pos = World;
	Particle.m_Rotation = Rotation;
	Particle.m_Size = Size;
	Particle.m_Color = (ColorChannel(lC[3]) << 24) | (ColorChannel(lC[0]) << 16) | (ColorChannel(lC[1]) << 8) |
					   ColorChannel(lC[2]);

	// 19. The frame's box.
	if (!m_bBoxValid)
	{
		// The box collects particle centres without their size. It grows before the limit is
		// tested, so it also takes in the particle that overflows.
		m_BoxMin = m_BoxMax = World;
		m_bBoxValid = 1;
	}
	else
		for (int k = 0; k < 3; k++)
		{
			if (World.k[k] < m_BoxMin.k[k])
				m_BoxMin.k[k] = World.k[k];
			if (World.k[k] > m_BoxMax.k[k])
				m_BoxMax.k[k] = World.k[k];
		}

	// 20. Past the limit nothing more is drawn.
	if (m_nParticles >= m_MaxParticles)
	{
		m_bOverflow = 1;
		return;
	}

	// 21. Geometry.
	if (m_Flags & PARTICLESOPT_ALIGN)
	{
		// Only the stretch uses this speed; it falls to 0 as the stop time is reached.
		const fp32 w = (m_Flags & PARTICLESOPT_STOPMOTION) ? v * (1.0f - StopFactor) : v;
		CVec3Dfp32 V = Dir * w;
		CVec3Dfp32 VW;
		if (m_bHasAcceleration && (m_Flags & PARTICLESOPT_LOCALAXX))
		{
			V = V + A * (2.0f * _Age);
			V.MultiplyMatrix3x3(Emitter, VW);
		}
		else
		{
			V.MultiplyMatrix3x3(Emitter, VW);
			if (m_bHasAcceleration)
				VW = VW + A * (2.0f * _Age);
		}
		RenderAlignedParticle(Particle, VW * m_LengthScale);
	}
	else
		RenderParticle(Particle, m_CameraRight, m_CameraUp);
	m_nParticles++;
}

void CXR_Model_ParticlesOpt::GetDistributedPoint(CVec3Dfp32& _Point)
{
	switch (m_Distribution)
	{
	case PARTICLESOPT_DIST_CUBE:
	{
		const fp32 d1 = Draw(), d2 = Draw(), d3 = Draw();
		if (!m_bHollowDistribution)
		{
			_Point = CVec3Dfp32(d1 - 0.5f, d2 - 0.5f, d3 - 0.5f);
			break;
		}
		const fp32 al = d1 - 0.5f, be = d2 - 0.5f;
		// The third draw picks the face and the first two place the point on it; default takes the
		// last face and any other index.
		switch (Effect_FastFloatToInt(5.99f * d3))
		{
		case 0: _Point = CVec3Dfp32(0.5f, al, be); break;
		case 1: _Point = CVec3Dfp32(-0.5f, al, be); break;
		case 2: _Point = CVec3Dfp32(al, 0.5f, be); break;
		case 3: _Point = CVec3Dfp32(al, -0.5f, be); break;
		case 4: _Point = CVec3Dfp32(al, be, 0.5f); break;
		default: _Point = CVec3Dfp32(al, be, -0.5f); break;
		}
		break;
	}
	case PARTICLESOPT_DIST_SPHERE:
	{
		const fp32 d1 = Draw(), d2 = Draw(), d3 = Draw();
		CVec3Dfp32 Dir;
		AnglesToDirection(d2 - 0.5f, d1 - 0.5f, Dir);
		// The third draw is spent for the hollow sphere as well, so hollow and filled shapes leave
		// the cursor at the same place.
		_Point = Dir * (m_bHollowDistribution ? 0.5f : Rho(d3));
		break;
	}
	case PARTICLESOPT_DIST_TUBE:
	{
		const fp32 d1 = Draw(), d2 = Draw();
		const fp32 Phi = g_TwoPi * (d1 - 0.5f);
		_Point = CVec3Dfp32(0.5f * std::cos(Phi), 0.5f * std::sin(Phi), d2 - 0.5f);
		break;
	}
	case PARTICLESOPT_DIST_CYLINDER:
	{
		const fp32 d1 = Draw(), d2 = Draw(), d3 = Draw();
		const fp32 Phi = g_TwoPi * (d2 - 0.5f);
		const fp32 c = std::cos(Phi), s = std::sin(Phi);
		if (!m_bHollowDistribution)
		{
			const fp32 r = Rho(d3);
			_Point = CVec3Dfp32(c * r, s * r, d1 - 0.5f);
			break;
		}
		// One draw chooses the part: 0 and 1 are the end discs, where the third draw gives the
		// radius, and the rest is the side, where it gives the height.
		const int k = Effect_FastFloatToInt(3.99f * d1);
		if (k == 0 || k == 1)
		{
			const fp32 r = Rho(d3);
			_Point = CVec3Dfp32(c * r, s * r, (k == 0) ? 0.5f : -0.5f);
		}
		else
			_Point = CVec3Dfp32(0.5f * c, 0.5f * s, d3 - 0.5f);
		break;
	}
	default:
		// The pyramid, the tetraid and unknown shapes keep the particle at the emitter.
		_Point = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		break;
	}
}

void CXR_Model_ParticlesOpt::RenderParticle(const CParticle& _P, const CVec3Dfp32& _X, const CVec3Dfp32& _Y)
{
	const fp32 h = _P.m_Size * 0.5f;
	const fp32 c = std::cos(_P.m_Rotation), s = std::sin(_P.m_Rotation);
	const CVec3Dfp32 A = (_X * c - _Y * s) * h;
	const CVec3Dfp32 B = (_X * s + _Y * c) * h;
	const CPixel32 Color(_P.m_Color);
	if (m_Flags & PARTICLESOPT_QUADS)
	{
		m_VB.AddTriangle(0, 1, 2);
		m_VB.AddTriangle(0, 2, 3);
		const CVec3Dfp32 p0 = _P.m_Pos - A - B, p1 = _P.m_Pos + A - B, p2 = _P.m_Pos + A + B, p3 = _P.m_Pos - A + B;
		m_VB.AddVertex(p0.x, p0.y, p0.z, 0.0f, 0.0f, Color);
		m_VB.AddVertex(p1.x, p1.y, p1.z, 1.0f, 0.0f, Color);
		m_VB.AddVertex(p2.x, p2.y, p2.z, 1.0f, 1.0f, Color);
		m_VB.AddVertex(p3.x, p3.y, p3.z, 0.0f, 1.0f, Color);
		return;
	}
	m_VB.AddTriangle(0, 1, 2);
	// The triangle covers the whole quad: with half axes of 1 its corners are (-1,-1), (3,-1) and
	// (-1,3), and its long edge passes through (1,1). Texture coordinates run to 2 so that the
	// quad's part keeps 0..1.
	const CVec3Dfp32 p0 = _P.m_Pos - A - B, p1 = _P.m_Pos + A * 3.0f - B, p2 = _P.m_Pos - A + B * 3.0f;
	m_VB.AddVertex(p0.x, p0.y, p0.z, 0.0f, 0.0f, Color);
	m_VB.AddVertex(p1.x, p1.y, p1.z, 2.0f, 0.0f, Color);
	m_VB.AddVertex(p2.x, p2.y, p2.z, 0.0f, 2.0f, Color);
}

void CXR_Model_ParticlesOpt::RenderAlignedParticle(const CParticle& _P, const CVec3Dfp32& _V)
{
	// The width axis is a unit vector across the motion and the view, while _V keeps its length,
	// which becomes the stretch. Motion straight along the view has no such axis and falls back to
	// +y.
	const CVec3Dfp32 D = SafeNormal(_V);
	CVec3Dfp32 N = Cross(D, m_CameraFwd);
	N = (N.x == 0.0f && N.y == 0.0f && N.z == 0.0f) ? CVec3Dfp32(0.0f, 1.0f, 0.0f) : SafeNormal(N);
	CVec3Dfp32 V = _V;
	if (m_Flags & PARTICLESOPT_ASQ)
	{
		const fp32 d = std::fabs(D.Dot(m_CameraFwd));
		// The fourth power delays the turn towards the camera: a cosine of 0.5 blends in 6
		// percent, 0.9 about 66 percent.
		const fp32 w = d * d * d * d;
		const CVec3Dfp32 M = Cross(m_CameraFwd, N);
		V = V + (M - V) * w;
	}
	RenderParticle(_P, N, V);
}
