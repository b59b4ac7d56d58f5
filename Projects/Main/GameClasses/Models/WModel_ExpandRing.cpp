// The expanding-ring particle effect.
#include "WModel_ExpandRing.h"

#include "BatchOps.h"
#include "MRTC_CallGraph.h"
#include "Misc/MRegistry.h"
#include "ModelHistory.h"
#include "ParamsBase.h"
#include "SinRandTable.h"
#include "XRAnimState.h"

#include <cmath>
#include <cstdio>

namespace
{
// The list is passed on as a bare pointer, so the null entry has to stay last.
const char* const g_lRingFlagNames[] = {"fadestill", "slowdown", "nohistory", "quads", "applyduration", nullptr};
const char* const g_lRingSettings[] = {"fire", "water", "rings", "helix", "glimmer", "wraithtrail", "deatheffect", nullptr};

fp32 NoiseS(fp32 _x) { return CSinRandTable::GetShared().GetRand(_x); }

// rand of the running seed, which then moves on by one.
fp32 NextRand(int32& _Seed) { return MFloat_GetRand(_Seed++); }

// Outside numbers limited to an int32 range before they are converted.
int32 ClampToInt(fp32 _v, int32 _Lo, int32 _Hi)
{
	// The negated test sends a value that is not a number to _Lo. Converting a float outside the
	// int32 range is undefined, so both limits are checked before the cast.
	if (!(_v >= fp32(_Lo)))
		return _Lo;
	return (_v >= fp32(_Hi)) ? _Hi : int32(_v);
}
} // namespace

fp32 CExpandRingGroup::Eval(fp32 _f, fp32 _Tau) const
{
	// Entries 0 and 1 are the low and high value at birth, 2 and 3 those at the end of life, and 4
	// is the noise frequency. For 10, 20, 0, 40 at _f = 0.5 the limits are 5 and 30, and noise of
	// 0.2 gives 10.
	const fp32 Lo = m_lG[0] + (m_lG[2] - m_lG[0]) * _f;
	const fp32 Hi = m_lG[1] + (m_lG[3] - m_lG[1]) * _f;
	return Lo + (Hi - Lo) * NoiseS(_Tau * m_lG[4]);
}

CVec3Dfp32 CExpandRingGroup::EvalVec(fp32 _f, fp32 _Tau, int32& _Seed) const
{
	const fp32 Lo = m_lG[0] + (m_lG[2] - m_lG[0]) * _f;
	const fp32 Hi = m_lG[1] + (m_lG[3] - m_lG[1]) * _f;
	CVec3Dfp32 v;
	for (int k = 0; k < 3; k++)
	{
		// One random value per axis shifts the noise so that the axes move apart; with a spread of
		// 0 they would get equal values. Three values are taken from the caller's seed.
		const fp32 r = NextRand(_Seed);
		v.k[k] = Lo + (Hi - Lo) * NoiseS((r * m_Spread + _Tau) * m_lG[4]);
	}
	return v;
}

CXR_Model_ExpandRing::CXR_Model_ExpandRing() : m_Setting(-1), m_pHistory(nullptr)
{
	// Cleared here because SetDefaults leaves some entries of these groups alone, and they would
	// otherwise start undefined.
	for (CExpandRingGroup* pG : {&m_Move, &m_Rot, &m_Size, &m_Alpha})
	{
		for (fp32& g : pG->m_lG)
			g = 0.0f;
		pG->m_Spread = 0.0f;
	}
	m_Move.m_Spread = 100.0f;
	m_ParticleFlags = 0;
	SetDefaults();
	Finalize();
}

void CXR_Model_ExpandRing::SetDefaults()
{
	m_iSurface = GetSurfaceID("DotParticle");
	m_SurfaceNumber = 0.0f;
	m_MaxParticles = 500;
	m_Duration = 3.0f;
	m_DurationNoise = 0.0f;
	m_Offset = m_OffsetNoise = 0.0f;
	m_Velocity = m_VelocityNoise = 0.0f;
	m_SlowdownPower = 0.0f;
	m_Accel = m_AccelNoise = CVec3Dfp32(0, 0, 0);
	m_SpreadA = m_SpreadB = 1.0f;
	m_OffsetA = m_OffsetB = m_OffsetChangeA = m_OffsetChangeB = 0.0f;
	// MOVE, ROT and the size noise frequency keep what they hold.
	for (int i = 0; i < 4; i++)
		m_Size.m_lG[i] = 10.0f;
	// Full alpha at birth, none at the end of life.
	m_Alpha.m_lG[0] = m_Alpha.m_lG[1] = 1.0f;
	m_Alpha.m_lG[2] = m_Alpha.m_lG[3] = 0.0f;
	m_Alpha.m_lG[4] = 0.0f;
	m_FadeInTime = 0.0f;
	m_FadeStillThreshold = 1.0f;
	m_Color = 0xFFFFFFFFu;
	m_EmissionProbability = 1.0f;
	// One particle per 0.01 over a life of 3 makes about 300 alive at once, within the default
	// limit of 500.
	m_TimeCellDuration = 0.01f;
	m_ParticlesPerCell = 1;
	m_TimeCellSpread = 1.0f;
	m_EmissionStop = 0.0f;
	m_ParticleFlags = 0;
	m_RingTime = 3.0f;
	m_RingRadius0 = 10.0f;
	m_RingRadius1 = 100.0f;
	m_RingRotSpeed = m_RingRotOffset = CVec3Dfp32(0, 0, 0);
	m_RingSizeFactor = 1.0f;
}

void CXR_Model_ExpandRing::Finalize()
{
	m_RGB = m_Color & 0xFFFFFF;
	m_Alpha8 = int32(m_Color >> 24);
	// These lines change their own inputs: one more call multiplies the frequencies by 0.1 again,
	// so calls cannot be added or dropped freely. An MV4 of 10 becomes 1 after one call.
	m_Move.m_lG[4] *= 0.1f;
	m_Size.m_lG[4] *= 0.1f;
	m_Rot.m_lG[4] *= 0.1f;
	// A power of 1 gives the exponent 2 and its inverse 0.5, which RenderParticle uses for the
	// braked path.
	m_SlowdownExp = 1.0f / m_SlowdownPower + 1.0f;
	m_SlowdownExpInv = 1.0f / m_SlowdownExp;
	m_FadeInTimeInv = (m_FadeInTime != 0.0f) ? 1.0f / m_FadeInTime : 0.0f;
	// The longest life RenderParticle can draw, as its noise adds at most half of m_DurationNoise:
	// 3 with noise 1 gives 3.5. The number of cells to visit follows from it.
	m_MaxLife = m_Duration + m_DurationNoise * 0.5f;
	// About sixteen history steps span one longest life.
	m_HistoryStep = m_MaxLife * 0.06111111f;
	m_SurfaceNumber += 0.5f;
	// A cell of no length would make the cell count endless, and the particles of one
	// frame must fit the buffer's 16-bit vertex count.
	if (!(m_TimeCellDuration >= 0.001f))
		m_TimeCellDuration = 0.001f;
	const int32 MaxMP = (m_ParticleFlags & EXPANDRING_QUADS) ? EXPANDRING_MAXPARTICLES_QUADS : EXPANDRING_MAXPARTICLES;
	m_MaxParticles = (m_MaxParticles < 1) ? 1 : ((m_MaxParticles > MaxMP) ? MaxMP : m_MaxParticles);
}

void CXR_Model_ExpandRing::OnCreate(const char* _pParam)
{
	m_Params = _pParam;
	m_Setting = -1;
	SetDefaults();
	Finalize();
	ParseKeys(_pParam);
	if (m_Setting != -1)
	{
		SetDefaults();
		Finalize();
	}
	// Derives colour parts, life, history step and limits from the parsed keys; without it the
	// frame would run on those of the defaults.
	Finalize();
}

void CXR_Model_ExpandRing::OnEvalKey(const CRegistry* _pReg)
{
	const CStr Name = _pReg->GetThisName();
	const CStr Value = _pReg->GetThisValue();
	// Tries the long name, then the short one if there is one. A true result ends the chain of
	// calls below, so a key is stored once.
	auto Key = [&](const char* _pLong, const char* _pShort, void* _pDest, int _Kind, void* _pExtra = nullptr) {
		return Params_ReadKey(_pLong, Value, Name, _pDest, _Kind, _pExtra) ||
			(_pShort && Params_ReadKey(_pShort, Value, Name, _pDest, _Kind, _pExtra));
	};
	const fp32 f = fp32(Value.Val_fp8());

	if (Name == "SURFACE" || Name == "SU")
	{
		// A surface name, optionally followed by a space or "#" and a number.
		CStr Text = Value;
		// The first space or "#" ends the name: "Dot#25" gives the surface Dot and the number
		// 0.25.
		int iSep = -1;
		for (int i = 0; i < Text.Len(); i++)
			if (Text.Str()[i] == ' ' || Text.Str()[i] == '#')
			{
				iSep = i;
				break;
			}
		const CStr SurfName = (iSep < 0) ? Text : Text.SubStr(0, iSep);
		m_iSurface = GetSurfaceID(SurfName.Str());
		m_SurfaceNumber = (iSep < 0) ? 0.0f : fp32(Text.SubStr(iSep + 1, Text.Len()).Val_fp8()) * 0.01f;
		return;
	}
	if (Name == "MAXPARTICLES" || Name == "MP")
	{
		// This only makes the conversion defined; Finalize sets the real limits, from 1 up to what
		// the buffer holds.
		m_MaxParticles = ClampToInt(f, -1, 1 << 30);
		return;
	}
	if (Name == "PARTICLESPERTIMECELL" || Name == "PP")
	{
		// With 0 particles per cell Render returns before it creates a buffer.
		m_ParticlesPerCell = ClampToInt(f, 0, 1 << 30);
		return;
	}
	if (Name == "COLOR" || Name == "CO")
	{
		m_Color = CPixel32::ParseColor(Value);
		return;
	}
	if (Name == "SETTING" || Name == "SE")
	{
		m_Setting = Value.TranslateInt(const_cast<const char**>(g_lRingSettings));
		return;
	}
	if (Key("DURATION", "DU", &m_Duration, PARAMS_FP32) || Key("DURATIONNOISE", "DUN", &m_DurationNoise, PARAMS_FP32) ||
		Key("OFFSET", "OF", &m_Offset, PARAMS_FP32) || Key("OFFSETNOISE", "OFN", &m_OffsetNoise, PARAMS_FP32) ||
		Key("VELOCITY", "VE", &m_Velocity, PARAMS_FP32) || Key("VELOCITYNOISE", "VEN", &m_VelocityNoise, PARAMS_FP32) ||
		Key("SLOWDOWNPOWER", "SD", &m_SlowdownPower, PARAMS_FP32) ||
		Key("ACCELERATION", "AX", &m_Accel, PARAMS_VEC3) || Key("ACCELERATIONNOISE", "AXN", &m_AccelNoise, PARAMS_VEC3) ||
		Key("SPREADA", "SPA", &m_SpreadA, PARAMS_FP32) || Key("SPREADB", "SPB", &m_SpreadB, PARAMS_FP32) ||
		Key("OFFSETA", "OFA", &m_OffsetA, PARAMS_FP32) || Key("OFFSETB", "OFB", &m_OffsetB, PARAMS_FP32) ||
		Key("OFFSETCHANGEA", "DOFA", &m_OffsetChangeA, PARAMS_FP32) ||
		Key("OFFSETCHANGEB", "DOFB", &m_OffsetChangeB, PARAMS_FP32) ||
		Key("FADEINTIME", "FI", &m_FadeInTime, PARAMS_FP32) ||
		Key("FADESTILLTHRESHOLD", "FS", &m_FadeStillThreshold, PARAMS_FP32) ||
		Key("EMISSIONPROBABILITY", "EP", &m_EmissionProbability, PARAMS_FP32) ||
		Key("TIMECELLDURATION", "TC", &m_TimeCellDuration, PARAMS_FP32) ||
		Key("TIMECELLSPREAD", "TCS", &m_TimeCellSpread, PARAMS_FP32) ||
		Key("EMISSIONSTOP", "ES", &m_EmissionStop, PARAMS_FP32) ||
		Key("FLAGS", "FL", &m_ParticleFlags, PARAMS_FLAGS, const_cast<char**>(g_lRingFlagNames)) ||
		Key("RI0", nullptr, &m_RingTime, PARAMS_FP32) || Key("RI1", nullptr, &m_RingRadius0, PARAMS_FP32) ||
		Key("RI2", nullptr, &m_RingRadius1, PARAMS_FP32) || Key("RI3", nullptr, &m_RingRotSpeed, PARAMS_VEC3) ||
		Key("RI4", nullptr, &m_RingRotOffset, PARAMS_VEC3) || Key("RI5", nullptr, &m_RingSizeFactor, PARAMS_FP32))
		return;

	struct CGroupKey
	{
		const char* m_pAll;
		const char* m_pPrefix;
		CExpandRingGroup* m_pGroup;
	};
	const CGroupKey lGroups[3] = {{"MOVE", "MV", &m_Move}, {"SIZE", "SZ", &m_Size}, {"ROT", "RT", &m_Rot}};
	for (const CGroupKey& G : lGroups)
	{
		if (Name == G.m_pAll)
		{
			G.m_pGroup->SetAll(f);
			return;
		}
		for (int i = 0; i < 5; i++)
		{
			char lKey[8];
			// Builds MV0 to MV4, SZ0 to SZ4 and RT0 to RT4, matching the index into m_lG. A longer
			// prefix must still fit the eight bytes with its digit and end mark.
			snprintf(lKey, sizeof(lKey), "%s%d", G.m_pPrefix, i);
			if (Name == lKey)
			{
				G.m_pGroup->m_lG[i] = f;
				return;
			}
		}
	}
	// AL0 and AL1 set low and high alike, which leaves the noise nothing to vary: AL0 1 and AL1 0
	// give a straight ramp, 0.25 at three quarters of the life.
	if (Name == "ALPHA")
		m_Alpha.SetAll(f);
	else if (Name == "AL0")
		m_Alpha.m_lG[0] = m_Alpha.m_lG[1] = f;
	else if (Name == "AL1")
		m_Alpha.m_lG[2] = m_Alpha.m_lG[3] = f;
	else
		CXR_Model_Custom::OnEvalKey(_pReg);
}

TPtr<CXR_ModelInstance> CXR_Model_ExpandRing::CreateModelInstance()
{
	if (m_ParticleFlags & EXPANDRING_NOHISTORY)
		return nullptr;
	// m_HistoryStep comes from Finalize, so an instance made before OnCreate would get the step of
	// the defaults.
	return TPtr<CXR_ModelInstance>(new CModelHistory(m_HistoryStep, 1.0f, false));
}

void CXR_Model_ExpandRing::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState)
{
	CModelHistory* pH = _pAnimState ? dynamic_cast<CModelHistory*>(_pAnimState->m_spModelInstance.Get()) : nullptr;
	if (pH)
	{
		// A plain pointer into an object the animation state holds; Render looks it up again
		// before use.
		m_pHistory = pH;
		_Box.m_Min = pH->m_BoundMin;
		_Box.m_Max = pH->m_BoundMax;
		return;
	}
	const fp32 L = m_MaxLife;
	// Without a history the box is estimated from the longest life. The acceleration term has no
	// factor of one half because RenderParticle adds g * x * x as well.
	const fp32 e = m_Offset + m_OffsetNoise * 0.5f + std::max(m_Size.m_lG[1], m_Size.m_lG[3]) +
		(m_Accel.Length() + m_AccelNoise.Length() * 0.5f) * L * L + (m_Velocity + m_VelocityNoise * 0.5f) * L +
		std::max(m_Move.m_lG[1], m_Move.m_lG[3]);
	_Box.m_Min = CVec3Dfp32(-e, -e, -e);
	_Box.m_Max = CVec3Dfp32(e, e, e);
}

void CXR_Model_ExpandRing::RenderParticle(fp32 _x, fp32 _te, int32 _Seed)
{
	// The same seed comes in for a particle in each frame, so these draws rebuild the same
	// particle. A draw added or removed in the middle changes all values after it.
	int32 s = _Seed;
	const fp32 L = m_Duration + (NextRand(s) - 0.5f) * m_DurationNoise;
	// A negative age means not yet emitted. The test on L also keeps the division below from a
	// zero life.
	if (_x < 0.0f || _x > L || !(L > 0.0f))
		return;
	const fp32 f = _x / L;
	const fp32 TwoPi = fp32(2.0 * M_PI);

	const fp32 Theta0 = NextRand(s);
	const CVec3Dfp32 D1(std::cos(TwoPi * Theta0), std::sin(TwoPi * Theta0), 0.0f);
	// A ring time of 0 or less means no change over the emission time.
	const fp32 EmitFrac = (m_RingTime > 0.0f) ? _te / m_RingTime : 0.0f;
	// With the defaults a particle emitted at 1.5 starts on a radius of 55. The fraction is not
	// limited, so the radius goes on changing after the ring time.
	const fp32 Rr = m_RingRadius0 + (m_RingRadius1 - m_RingRadius0) * EmitFrac;

	// Angles are in turns. Starting from Theta0 makes the flight direction point outward from the
	// particle's place on the ring when offsets and spread are 0; a spread of 1 allows any
	// direction.
	const fp32 Alpha = Theta0 + m_OffsetA + (NextRand(s) - 0.5f) * m_SpreadA + m_OffsetChangeA * _te;
	const fp32 Beta = m_OffsetB + (NextRand(s) - 0.5f) * m_SpreadB + m_OffsetChangeB * _te;
	const fp32 cb = std::cos(TwoPi * Beta);
	// Beta lifts the direction out of the ring's plane, and cb shortens the flat part so that the
	// length stays 1.
	const CVec3Dfp32 D2(cb * std::cos(TwoPi * Alpha), cb * std::sin(TwoPi * Alpha), std::sin(TwoPi * Beta));

	const fp32 o = m_Offset + (NextRand(s) - 0.5f) * m_OffsetNoise;
	fp32 v = m_Velocity + (NextRand(s) - 0.5f) * m_VelocityNoise;
	// One value serves all three axes, so the noise moves the acceleration along m_AccelNoise.
	const fp32 r = NextRand(s) - 0.5f;
	const CVec3Dfp32 g = m_Accel + m_AccelNoise * r;
	// Turns v into a mean speed whose product with the age is the braked path, with the speed
	// reaching 0 at the end of life. For power 1 and v = 100 the path is 37.5 at half life and 50
	// at the end. Age 0 is split off because of the division.
	if (m_ParticleFlags & EXPANDRING_SLOWDOWN)
		v = (_x > 0.0f) ? v * (f - std::pow(f, m_SlowdownExp) * m_SlowdownExpInv) / _x : 0.0f;

	// A random phase per particle, so that neighbours do not wobble in step.
	const fp32 Tau = m_Time + NextRand(s) * 100.0f;
	const CVec3Dfp32 P = D1 * Rr + D2 * (_x * v + o) + m_Move.EvalVec(f, Tau, s);
	const fp32 Rho = m_Rot.Eval(f, Tau);
	// With a size factor of 3, a particle emitted halfway through the ring time is drawn at twice
	// its size.
	const fp32 Size = m_Size.Eval(f, Tau) * (1.0f + EmitFrac * (m_RingSizeFactor - 1.0f));
	const fp32 w = m_Alpha.Eval(f, Tau);

	CMat4Dfp32 M;
	fp32 Distance = -1.0f;
	if (m_ParticleFlags & EXPANDRING_NOHISTORY)
		M = m_Placement;
	else
	{
		int32 User = 0;
		// Uses the placement at the emission time, so a particle stays behind when the emitter
		// moves on. Without a matrix for that time it is left out.
		if (!m_pHistory || !m_pHistory->GetMatrix(_te, M, Distance, User, 0))
			return;
	}
	if (m_bRotate)
	{
		CMat4Dfp32 Tmp;
		// The ring's turn is applied in model space, before the placement. Tmp is needed because M
		// is also an operand.
		m_RotMat.Multiply(M, Tmp);
		M = Tmp;
	}
	CVec3Dfp32 Pw;
	P.MultiplyMatrix(M, Pw);
	// Added after the transform, so the acceleration acts along the world axes however the emitter
	// is turned: 10 at age 2 moves the particle by 40.
	Pw += g * (_x * _x);

	fp32 W = w * m_Fade;
	// With a fade-in time of 0.5, a particle of age 0.1 has a fifth of its alpha.
	if (_x < m_FadeInTime)
		W = W * _x * m_FadeInTimeInv;
	// Only the history gives a distance; without one the particle is not faded.
	if ((m_ParticleFlags & EXPANDRING_FADESTILL) && Distance >= 0.0f && Distance < m_FadeStillThreshold)
		W = W * Distance / m_FadeStillThreshold;
	const fp32 a = W * fp32(m_Alpha8);
	// Limits alpha to a byte so that it cannot spill into the colour bits; a value that is not a
	// number becomes 0.
	const uint32 A8 = (a > 0.0f) ? ((a >= 255.0f) ? 255u : uint32(a)) : 0u;
	const CPixel32 Col(m_RGB | (A8 << 24));

	const CVec3Dfp32 T = m_Placement.GetRow(3);
	for (int k = 0; k < 3; k++)
		m_BoundRadius = std::max(m_BoundRadius, std::fabs(Pw.k[k] - T.k[k]));

	// Render sizes the vertex buffer for m_MaxParticles, so this test keeps the writes below
	// inside it.
	if (m_nDrawn >= m_MaxParticles)
		return;
	for (int k = 0; k < 3; k++)
		if (!std::isfinite(Pw.k[k]) || !std::isfinite(Size) || !std::isfinite(Rho))
			return;
	m_nDrawn++;
	const fp32 h = Size * 0.5f;
	const fp32 c = std::cos(Rho), sn = std::sin(Rho);
	// A and B are the camera's axes turned by Rho and scaled to half the size, so the particle
	// faces the camera.
	const CVec3Dfp32 A = (m_CameraRight * c - m_CameraUp * sn) * h;
	const CVec3Dfp32 B = (m_CameraRight * sn + m_CameraUp * c) * h;
	CModelVBBuilder& VB = m_VBBuilder;
	if (m_ParticleFlags & EXPANDRING_QUADS)
	{
		const CVec3Dfp32 p0 = Pw - A - B, p1 = Pw + A - B, p2 = Pw + A + B, p3 = Pw - A + B;
		// The indices start at 0 for each particle and the triangles go in ahead of their
		// vertices; keep both as they are.
		VB.AddTriangle(0, 1, 2);
		VB.AddTriangle(0, 2, 3);
		VB.AddVertex(p0.x, p0.y, p0.z, 0, 0, Col);
		VB.AddVertex(p1.x, p1.y, p1.z, 1, 0, Col);
		VB.AddVertex(p2.x, p2.y, p2.z, 1, 1, Col);
		VB.AddVertex(p3.x, p3.y, p3.z, 0, 1, Col);
	}
	else
	{
		// One large triangle covers the same square: its texture coordinates run to 2, and the
		// part from 0 to 1 lies exactly where the quad would be. It saves a vertex and a triangle
		// per particle.
		const CVec3Dfp32 p0 = Pw - A - B, p1 = Pw + A * 3.0f - B, p2 = Pw - A + B * 3.0f;
		VB.AddTriangle(0, 1, 2);
		VB.AddVertex(p0.x, p0.y, p0.z, 0, 0, Col);
		VB.AddVertex(p1.x, p1.y, p1.z, 2, 0, Col);
		VB.AddVertex(p2.x, p2.y, p2.z, 0, 2, Col);
	}
}

void CXR_Model_ExpandRing::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_ExpandRing::Render", "XR_ENGINE");
	if (!_pAnimState)
		return;
	const fp32 t = _pAnimState->m_AnimTime0;
	m_Time = t;
	m_EndTime = _pAnimState->m_AnimTime1;
	if (!std::isfinite(t) || ((m_ParticleFlags & EXPANDRING_APPLYDURATION) && t > m_RingTime))
		return;

	// The history that places past particles.
	m_pHistory = dynamic_cast<CModelHistory*>(_pAnimState->m_spModelInstance.Get());
	if (!m_pHistory && !(m_ParticleFlags & EXPANDRING_NOHISTORY) && _pAnimState->m_pspClientData)
	{
		// The slot outlives the frame, so the history made here is found again in the next one and
		// can place particles emitted earlier.
		TPtr<CReferenceCount>& spSlot = *_pAnimState->m_pspClientData;
		if (!spSlot)
			spSlot = TPtr<CReferenceCount>(new CModelHistory(m_HistoryStep, 1.0f, false));
		m_pHistory = dynamic_cast<CModelHistory*>(spSlot.Get());
	}
	// With no history to ask, RenderParticle would drop each particle; the flag makes it use the
	// current placement instead.
	if (!m_pHistory)
		m_ParticleFlags |= EXPANDRING_NOHISTORY;

	m_FadeTime = m_FadeInTime;
	m_FadeTimeInv = m_FadeInTimeInv;
	m_Fade = GetFade(_pAnimState, 1.0f);
	// A straight fade over the ring time: at half of it, half is left.
	if ((m_ParticleFlags & EXPANDRING_APPLYDURATION) && m_RingTime > 0.0f)
		m_Fade *= 1.0f - t / m_RingTime;

	m_Placement = _WMat;
	m_bRotate = m_RingRotSpeed != CVec3Dfp32(0, 0, 0) || m_RingRotOffset != CVec3Dfp32(0, 0, 0);
	if (m_bRotate)
	{
		m_RotMat.Unit();
		m_RotMat.M_x_RotX(t * m_RingRotSpeed.x + m_RingRotOffset.x);
		m_RotMat.M_x_RotY(t * m_RingRotSpeed.y + m_RingRotOffset.y);
		m_RotMat.M_x_RotZ(t * m_RingRotSpeed.z + m_RingRotOffset.z);
	}
	m_SeedBase = _pAnimState->m_Anim0;
	CMat4Dfp32 InvView;
	_VMat.InverseOrthogonal(InvView);
	// The first two rows of the inverse view matrix are the camera's right and up in world space.
	m_CameraRight = InvView.GetRow(0);
	m_CameraUp = InvView.GetRow(1);
	// Reset before the loop, since RenderParticle only lets it grow.
	m_BoundRadius = 0.0f;
	m_nDrawn = 0;

	const fp32 TC = m_TimeCellDuration;
	// A time beyond a billion cells has no cell number; nothing is drawn.
	if (!(std::fabs(t / TC) < 1.0e9f))
		return;
	// A life of 3 with cells of 0.01 gives 302, the two extra cells leaving room for rounding.
	m_nCells = Effect_FastFloatToInt(m_MaxLife / TC) + 2;
	m_iCell = Effect_FastFloatToInt(t / TC);
	// Limits the slots one frame visits, so no creation text makes a frame endless.
	const int32 PP = m_ParticlesPerCell;
	if (m_nCells < 0 || PP <= 0)
		return;
	// Multiplied in 64 bits, as the product can pass the int32 range. Fewer cells means that the
	// oldest ones are left out.
	if (int64(m_nCells) * PP > EXPANDRING_MAXSLOTVISITS)
		m_nCells = std::max(1, int32(EXPANDRING_MAXSLOTVISITS / PP));

	const int MP = m_MaxParticles;
	const bool bQuads = (m_ParticleFlags & EXPANDRING_QUADS) != 0;
	// Room for one particle more than the limit: four vertices and two triangles each as quads,
	// otherwise three and one.
	if (!m_VBBuilder.Create(this, m_pVBM, bQuads ? 4 * MP + 4 : 3 * MP + 3, bQuads ? 2 * MP + 2 : MP + 1,
			MODELVB_COLORS | MODELVB_TEXCOORDS))
		return;
	m_SurfaceRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, m_iSurface);

	for (int32 i = 0; i < m_nCells && PP <= EXPANDRING_MAXSLOTVISITS; i++)
	{
		// Counts back from the current cell, so when the particle limit is reached the oldest are
		// the ones missing.
		const int32 c = m_iCell - i;
		for (int32 j = 0; j < PP && j <= EXPANDRING_MAXSLOTVISITS; j++)
		{
			// The seed depends on cell and slot and not on the frame, so a particle is found again
			// with the same values without being stored. Unsigned sums wrap where signed ones
			// would be undefined. Base 7, cell 50 and slot 2 give 257.
			const int32 d = int32(uint32(m_SeedBase) + uint32(c) + uint32(100 * j));
			if (MFloat_GetRand(d) > m_EmissionProbability)
				continue;
			// The age, from an emission time scattered within the cell: cell 100 of length 0.01
			// with a random value of 0.5 and spread 1 emits at 1.005, so at t = 1.2 the age is
			// 0.195.
			const fp32 x = t - fp32(c) * TC - MFloat_GetRand(d + 1) * m_TimeCellSpread * TC;
			const fp32 te = t - x;
			// Skips particles from before the effect began and from after the emission stop, where
			// 0 means it does not stop.
			if (te < 0.0f || (m_EmissionStop != 0.0f && te >= m_EmissionStop))
				continue;
			// The first two values went into the emission test and time, so the particle's own
			// draws start after them.
			m_Seed = d + 2;
			RenderParticle(x, te, m_Seed);
		}
	}

	if (m_VBBuilder.m_nVertices && m_VBBuilder.m_nTriangles)
	{
		m_VBBuilder.Finalize(_VMat);
		m_SurfaceRender.Render(m_VBBuilder.m_pVB, m_pVBM, m_pEngine);
	}
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_ExpandRing, CReferenceCount);
