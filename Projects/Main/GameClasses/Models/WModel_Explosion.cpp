// The explosion model.
#include "WModel_Explosion.h"

#include "MRTC_CallGraph.h"
#include "ModelCurve.h"
#include "Raster/MXR_VBManager.h"
#include "XRAnimState.h"
#include "XRUtil.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const fp32 g_Pi = 3.14159265358979f;

// A NaN fails the first test and gives 0.
fp32 Clamp01(fp32 _x) { return (_x > 0.0f) ? ((_x > 1.0f) ? 1.0f : _x) : 0.0f; }

// The nine envelopes: keys (time, value) with tension, continuity and bias 0.
#define EXPLOSION_KEY(t, v) {t, v, 0.0f, 0.0f, 0.0f}
// E0 and E1 are the mean and spread of a fireball's distance, E2 and E3 those of its size. E4 is
// its opacity and E5 a random loss from it. E6 fades the sparks; E7 and E8 are the size and alpha
// of the flash.
const CModelCurveKey g_lE0[] = {EXPLOSION_KEY(0.0f, 0.0f), EXPLOSION_KEY(0.05f, 0.4f), EXPLOSION_KEY(0.1f, 0.7f),
	EXPLOSION_KEY(0.2f, 1.0f), EXPLOSION_KEY(0.5f, 1.5f), EXPLOSION_KEY(1.0f, 2.0f)};
const CModelCurveKey g_lE1[] = {EXPLOSION_KEY(0.0f, 0.2f), EXPLOSION_KEY(1.0f, 0.5f)};
const CModelCurveKey g_lE2[] = {EXPLOSION_KEY(0.0f, 0.0f), EXPLOSION_KEY(0.05f, 0.4f), EXPLOSION_KEY(0.1f, 0.7f),
	EXPLOSION_KEY(0.2f, 0.95f), EXPLOSION_KEY(0.5f, 1.2f), EXPLOSION_KEY(1.0f, 1.5f)};
const CModelCurveKey g_lE3[] = {EXPLOSION_KEY(0.0f, 0.3f), EXPLOSION_KEY(1.0f, 0.4f)};
const CModelCurveKey g_lE4[] = {EXPLOSION_KEY(0.0f, 1.0f), EXPLOSION_KEY(0.4f, 0.6f), EXPLOSION_KEY(0.6f, 0.25f),
	EXPLOSION_KEY(0.8f, 0.1f), EXPLOSION_KEY(1.0f, 0.0f)};
const CModelCurveKey g_lE5[] = {EXPLOSION_KEY(0.8f, 0.3f), EXPLOSION_KEY(1.0f, 0.0f)};
const CModelCurveKey g_lE6[] = {EXPLOSION_KEY(0.0f, 1.0f), EXPLOSION_KEY(0.6f, 0.4f), EXPLOSION_KEY(1.0f, 0.0f)};
const CModelCurveKey g_lE7[] = {EXPLOSION_KEY(0.0f, 0.0f), EXPLOSION_KEY(0.5f, 1.0f), EXPLOSION_KEY(1.0f, 0.0f)};
const CModelCurveKey g_lE8[] = {EXPLOSION_KEY(0.0f, 1.0f), EXPLOSION_KEY(0.5f, 0.8f), EXPLOSION_KEY(1.0f, 0.0f)};
#undef EXPLOSION_KEY

// The key count comes from the array type, so keys can be added to a table without touching a
// number elsewhere.
template <int N>
fp32 Envelope(const CModelCurveKey (&_lKeys)[N], int _Mode, fp32 _t)
{
	return CModelCurve(_lKeys, N, _Mode).GetValue(_t);
}

// A direction of the upper half from an elevation (0..pi) and an azimuth.
CVec3Dfp32 Direction(fp32 _Elevation, fp32 _Azimuth)
{
	// Past half of pi the cosine turns negative and flips the horizontal part, while the sine
	// stays at or above 0. An elevation of half pi points straight up.
	return CVec3Dfp32(std::cos(_Elevation) * std::cos(_Azimuth), std::cos(_Elevation) * std::sin(_Azimuth),
		std::sin(_Elevation));
}

int AlphaByte(fp32 _x)
{
	// A NaN or a negative value gives 0; other values are cut off, not rounded, so 142.8 becomes
	// 142.
	if (!(_x > 0.0f))
		return 0;
	return (_x >= 255.0f) ? 255 : int(_x);
}
} // namespace

// ---------------------------------------------------------------------------------
// CExplosionDebris
// ---------------------------------------------------------------------------------
CXR_Model_Explosion::CExplosionDebris::CExplosionDebris() : m_nTrails(0)
{
	memset(m_lTrails, 0, sizeof(m_lTrails));
	memset(m_lnPoints, 0, sizeof(m_lnPoints));
}

void CXR_Model_Explosion::CExplosionDebris::Create(CXR_Model_Explosion* _pModel, const CVec3Dfp32& _Centre)
{
	// A draw of 0 gives 8 trails, 0.5 gives 9 and 1 gives 10; the limit protects the arrays.
	m_nTrails = std::min(int((_pModel->Draw() * 0.2f + 0.8f) * 10.0f), int(MAXTRAILS));
	// The arcs scale with the explosion: speeds are in sizes per T, where T is 0.3 of the
	// duration. For size 100 and duration 1, T is 0.3 and V about 333.
	const fp32 T = _pModel->m_Duration * 0.3f;
	const fp32 V = _pModel->m_Size / T;
	const fp32 dt = 0.1f * T;
	for (int j = 0; j < m_nTrails; j++)
	{
		const fp32 di = _pModel->Draw();
		const fp32 dj = _pModel->Draw();
		const CVec3Dfp32 Dir = Direction(g_Pi * di, 2.0f * g_Pi * dj);
		// Starts 0.4 sizes out, already clear of the centre. At 2.6 V the first step covers 0.26
		// sizes.
		CVec3Dfp32 Pos = _Centre + Dir * (0.4f * _pModel->m_Size);
		CVec3Dfp32 Vel = Dir * (2.6f * V);
		fp32 Time = 0.0f;
		for (int k = 0; k < TRAILPOINTS; k++)
		{
			fp32* p = m_lTrails[j][k];
			p[0] = Pos.x;
			p[1] = Pos.y;
			p[2] = Pos.z;
			p[3] = Time;
			Pos += Vel * dt;
			// Point k carries the time k x dt, so the last of the ten lies at 0.9 T, which is 0.27
			// of the duration. Sparks end there.
			Time = fp32(k) * dt + dt;
			// The fall takes 0.2 V off the upward speed per step. Position moves before the speed
			// changes, so a trail thrown straight up ends 0.4 + 1.62 = 2.02 sizes above the
			// centre.
			Vel.z -= 2.0f * V * dt;
		}
		m_lnPoints[j] = TRAILPOINTS;
	}
}

bool CXR_Model_Explosion::CExplosionDebris::GetPosition(int _iTrail, fp32 _Time, CVec3Dfp32& _Pos) const
{
	if (_iTrail < 0 || _iTrail >= m_nTrails || m_lnPoints[_iTrail] < 1)
		return false;
	const int n = m_lnPoints[_iTrail];
	const fp32(*p)[4] = m_lTrails[_iTrail];
	// Written so that a NaN time is refused as well.
	if (!(_Time >= 0.0f) || _Time > p[n - 1][3])
		return false;
	int k = 0;
	// Stops at the last segment at the latest, so k + 1 stays a valid point. With points 0.03
	// apart, time 0.05 gives k = 1 and a weight of about 0.67.
	while (k < n - 2 && _Time > p[k + 1][3])
		k++;
	const fp32 Span = p[k + 1][3] - p[k][3];
	const fp32 w = (n > 1 && Span > 0.0f) ? Clamp01((_Time - p[k][3]) / Span) : 0.0f;
	const int k1 = (n > 1) ? k + 1 : k;
	for (int c = 0; c < 3; c++)
		_Pos.k[c] = p[k][c] + (p[k1][c] - p[k][c]) * w;
	return true;
}

// ---------------------------------------------------------------------------------
// CXR_Model_Explosion
// ---------------------------------------------------------------------------------
CXR_Model_Explosion::CXR_Model_Explosion()
	: m_FireSurface(0), m_SmokeSurface(0), m_FlashSurface(0), m_WarpedTime(0), m_Duration(0), m_WarpedPhase(0),
	  m_Size(0), m_Centre(0, 0, 0), m_CameraRight(1, 0, 0), m_CameraUp(0, 1, 0), m_Seed(0), m_iRand(0),
	  m_pFlashVB(nullptr), m_pDebris(nullptr), m_FireColor(0), m_SmokeColor(0), m_nSparks(0)
{
	for (fp32& e : m_lE)
		e = 0.0f;
	m_FireBuilder.Clear();
	m_SmokeBuilder.Clear();
}

void CXR_Model_Explosion::OnCreate(const char*)
{
	m_FireSurface = GetSurfaceID("ExplosionFire");
	m_SmokeSurface = GetSurfaceID("ExplosionSmoke");
	m_FlashSurface = GetSurfaceID("ExplosionFlash");
}

// Needs the warped phase, the warped time and a duration above 0, all set by Render beforehand.
void CXR_Model_Explosion::EvalEnvelopes()
{
	const fp32 u = m_WarpedPhase;
	// With tension, continuity and bias at 0 this is a smooth spline through the keys, so distance
	// and size grow without visible kinks.
	m_lE[0] = Envelope(g_lE0, MODELCURVE_TCB, u);
	m_lE[1] = Envelope(g_lE1, MODELCURVE_LINEAR, u);
	m_lE[2] = Envelope(g_lE2, MODELCURVE_TCB, u);
	m_lE[3] = Envelope(g_lE3, MODELCURVE_LINEAR, u);
	m_lE[4] = Envelope(g_lE4, MODELCURVE_LINEAR, u);
	m_lE[5] = Envelope(g_lE5, MODELCURVE_LINEAR, u);
	// The last three run on their own shorter clocks: for a duration of 2 seconds the sparks fade
	// over 0.6 and the flash lives for 0.16 of warped time.
	m_lE[6] = Envelope(g_lE6, MODELCURVE_LINEAR, m_WarpedTime / (0.3f * m_Duration));
	m_lE[7] = Envelope(g_lE7, MODELCURVE_LINEAR, m_WarpedTime / (0.08f * m_Duration));
	m_lE[8] = Envelope(g_lE8, MODELCURVE_LINEAR, m_WarpedTime / (0.08f * m_Duration));
}

// The phase picks both the picture and the mix of fire and smoke, so one billboard may go into
// either builder or into both.
void CXR_Model_Explosion::AddQuads(const CVec3Dfp32& _Pos, fp32 _Rotation, fp32 _Size, int _Alpha, fp32 _p)
{
	// The texture is a sheet of 4 columns and 8 rows. Phase 0.5 gives cell 15, which is column 3
	// and row 3, so the corner lies at (0.75, 0.375).
	const int c = std::min(std::max(int(Clamp01(_p) * 31.0f), 0), 31);
	const fp32 s = fp32(c % 4) * 0.25f, t = fp32(c / 4) * 0.125f;
	const fp32 h = _Size * 0.5f;
	const fp32 Cos = std::cos(_Rotation), Sin = std::sin(_Rotation);
	// The camera axes turned by the rotation, each half a side long; the quad therefore faces the
	// camera at any angle.
	const CVec3Dfp32 A = (m_CameraRight * Cos - m_CameraUp * Sin) * h;
	const CVec3Dfp32 B = (m_CameraRight * Sin + m_CameraUp * Cos) * h;
	const fp32 H = fp32(_Alpha) / 255.0f;
	auto Quad = [&](CModelVBBuilder& _Builder, uint32 _KeyColor, fp32 _k) {
		// The surface's key alpha, the billboard's opacity and the blend factor multiply, so any
		// of them at 0 hides the quad.
		const int Alpha = AlphaByte(fp32(_KeyColor >> 24) * H * _k);
		const CPixel32 Color((_KeyColor & 0x00FFFFFFu) | (uint32(Alpha) << 24));
		// Forty fireballs and at most a hundred sparks make 140 quads, or 560 vertices and 280
		// triangles, which fits the 600 and 300 that Render asks for. Raising the counts means
		// raising those sizes, or quads are dropped here.
		if (_Builder.m_nVertices + 4 > _Builder.m_MaxVertices || _Builder.m_nTriangles + 2 > _Builder.m_MaxTriangles)
			return;
		const int Base = _Builder.m_nVertices;
		const CVec3Dfp32 p0 = _Pos - A - B, p1 = _Pos + A - B, p2 = _Pos + A + B, p3 = _Pos - A + B;
		_Builder.AddVertex(p0.x, p0.y, p0.z, s, t, Color);
		_Builder.AddVertex(p1.x, p1.y, p1.z, s + 0.25f, t, Color);
		_Builder.AddVertex(p2.x, p2.y, p2.z, s + 0.25f, t + 0.125f, Color);
		_Builder.AddVertex(p3.x, p3.y, p3.z, s, t + 0.125f, Color);
		_Builder.AddTriangle(0, 1, 2, Base);
		_Builder.AddTriangle(0, 2, 3, Base);
	};
	// Fire is full up to 0.2 and gone at 0.4; smoke rises from 0.3 to 0.5. At 0.35 both quads are
	// drawn, each at a quarter strength.
	if (_p < 0.4f)
		Quad(m_FireBuilder, m_FireColor, (_p > 0.2f) ? 1.0f - (_p - 0.2f) * 5.0f : 1.0f);
	if (_p > 0.3f)
		Quad(m_SmokeBuilder, m_SmokeColor, (_p < 0.5f) ? (_p - 0.3f) * 5.0000005f : 1.0f);
}

void CXR_Model_Explosion::AddFireball()
{
	const int i = m_iRand;
	fp32 d[8];
	for (int k = 0; k < 8; k++)
		d[k] = MFloat_GetRand(i + k);
	// After the last fireball this leaves the index at the seed + 47, where the spark draws begin.
	m_iRand = i + 8;
	const CVec3Dfp32 Dir = Direction(g_Pi * d[0], 2.0f * g_Pi * d[1]);
	const fp32 Opacity = Clamp01((m_lE[4] - d[2] * m_lE[5]) * 0.8f);
	// The distance varies by E1 around E0, in half sizes. At the end that is (2 ± 0.5) x 0.5, or
	// 0.75 to 1.25 sizes; early on the spread can go below 0, hence the limit.
	const fp32 r = std::max(((d[3] - 0.5f) * m_lE[1] * 2.0f + m_lE[0]) * m_Size * 0.5f, 0.0f);
	const fp32 Size = std::max(((d[4] - 0.5f) * m_lE[3] * 2.0f + m_lE[2]) * m_Size * 0.6f, 0.0f);
	const fp32 Rotation = (d[5] + (d[6] - 0.5f) * m_WarpedPhase * 0.3f) * 2.0f * g_Pi;
	// Each fireball ages up to 0.25 ahead of or behind the explosion. The square hurries the
	// start: a phase of 0.5 without shift gives w = 0.5 and a billboard phase of 0.75, already
	// pure smoke.
	const fp32 w = 1.0f - Clamp01(m_WarpedPhase + (d[7] - 0.5f) * 0.5f);
	AddQuads(m_Centre + Dir * r, Rotation, Size, AlphaByte(Opacity * 255.0f), 1.0f - w * w);
}

// Each pass draws one spark on every trail, at a time further back than the pass before, so
// together the passes form the tail. All trails share the same point times, so a pass shows on all
// of them or on none.
void CXR_Model_Explosion::AddSparks()
{
	for (int i = 0; i < NUMSPARKPASSES; i++)
	{
		const fp32 ra = Draw();
		const fp32 rb = (Draw() - 0.5f) * 2.0f;
		const fp32 a = 0.1f * fp32(i);
		for (int j = 0; j < m_pDebris->m_nTrails; j++)
		{
			// The lag grows by 0.02 per pass, up to 0.18 in the last.
			const fp32 tq = m_WarpedTime - 0.2f * a;
			CVec3Dfp32 Pos;
			if (!m_pDebris->GetPosition(j, tq, Pos))
				continue;
			const fp32 Opacity = Clamp01((1.0f - a) * (1.0f - a) * m_lE[6] * 0.8f);
			// Older sparks are larger: with a draw of 0.5 the side is 0.02 sizes in the first pass
			// and 0.092 in the last.
			const fp32 Size = (Draw() * 0.06f + 0.02f) * (0.8f * a + 0.19999999f) * m_Size * 2.0f;
			const fp32 Rotation = (tq * rb + ra) * 2.0f * g_Pi;
			// The pass age serves as the billboard phase, so the head of the tail burns and from
			// pass 4 on it is smoke alone.
			AddQuads(Pos, Rotation, Size, AlphaByte(Opacity * 255.0f), a);
			m_nSparks++;
		}
	}
}

void CXR_Model_Explosion::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_Explosion::Render", "XR_ENGINE");
	// Cleared before the early returns, so a frame that draws nothing leaves no counts or buffer
	// from the one before.
	m_nSparks = 0;
	m_FireBuilder.Clear();
	m_SmokeBuilder.Clear();
	m_pFlashVB = nullptr;
	if (!_pAnimState)
		return;
	// Set-up. The phase divides by the duration and the debris by 0.3 x duration: a
	// duration that is not above 0 draws nothing, and so does a time past the end
	// (the warp, a parabola, would run the explosion backwards).
	m_Duration = _pAnimState->m_AnimTime1;
	const fp32 Time = _pAnimState->m_AnimTime0;
	if (!(m_Duration > 0.0f) || !(Time <= m_Duration) || !std::isfinite(Time))
		return;
	const fp32 Phi = Time / m_Duration;
	// The mean of the plain phase and an ease-out curve: 0 and 1 stay put, while 0.5 becomes
	// 0.625. The explosion starts fast and slows down.
	m_WarpedPhase = (Phi + 1.0f - (1.0f - Phi) * (1.0f - Phi)) * 0.5f;
	m_WarpedTime = m_WarpedPhase * m_Duration;
	m_Size = fp32(_pAnimState->m_Anim1) * 0.5f;
	m_Seed = m_iRand = _pAnimState->m_Anim0;
	m_BoundRadius = m_Size * 0.9090909f;
	m_Centre = _WMat.GetRow(3) + CVec3Dfp32(0.0f, 0.0f, 0.15f * m_Size);
	CMat4Dfp32 InvView;
	_VMat.InverseOrthogonal(InvView);
	m_CameraRight = InvView.GetRow(0);
	m_CameraUp = InvView.GetRow(1);
	EvalEnvelopes();
	if (!m_FireBuilder.Create(this, m_pVBM, 600, 300, MODELVB_COLORS | MODELVB_TEXCOORDS) ||
		!m_SmokeBuilder.Create(this, m_pVBM, 600, 300, MODELVB_COLORS | MODELVB_TEXCOORDS) || !(m_pFlashVB = AllocVB()))
		return;
	// The surfaces' key frames share the surface context's scratch record: each
	// renderer keeps its colour now and is taken again just before it draws.
	m_FireRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, m_FireSurface);
	// The alpha is packed into the top byte, where AddQuads looks for it.
	m_FireColor = uint32(m_FireRender.m_MediumColor) | (uint32(m_FireRender.m_MediumAlpha) << 24);
	m_SmokeRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, m_SmokeSurface);
	m_SmokeColor = uint32(m_SmokeRender.m_MediumColor) | (uint32(m_SmokeRender.m_MediumAlpha) << 24);
	m_FlashRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, m_FlashSurface);

	// Debris, fireballs, sparks.
	CExplosionDebris Debris;
	m_iRand = m_Seed;
	Debris.Create(this, m_Centre);
	// Points to a local object, so it is valid only while AddSparks runs and is set back to null
	// right after.
	m_pDebris = &Debris;
	for (int n = 0; n < NUMFIREBALLS; n++)
	{
		// Each fireball starts one index further on and reads eight, so neighbours share seven
		// draws, but each value serves a different purpose in each of them.
		m_iRand = m_Seed + n;
		AddFireball();
	}
	AddSparks();
	m_pDebris = nullptr;

	// The flash.
	CXR_Particle2 Flare;
	Flare.m_Pos = m_Centre;
	Flare.m_Angle = 0.0f;
	// The flash peaks at three sizes across when the warped time is 0.04 of the duration.
	Flare.m_Size = m_lE[7] * m_Size * 3.0f;
	Flare.m_Color = CPixel32(0x00FFFFFFu | (uint32(AlphaByte(m_lE[8] * 178.5f)) << 24));
	m_pFlashVB->m_Priority = 9999.0f;
	const bool bFlash = CXR_Util::Render_Flares(m_pRC, m_pVBM, m_pFlashVB, _VMat, &Flare, 1, 0.0f, 0.0f, 3, true);

	m_FireBuilder.Finalize(_VMat);
	m_SmokeBuilder.Finalize(_VMat);
	// An empty builder is skipped. Fire is submitted first, then smoke, then the flash.
	if (m_FireBuilder.m_nTriangles > 0)
	{
		m_FireRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, m_FireSurface);
		m_FireRender.Render(m_FireBuilder.m_pVB, m_pVBM, m_pEngine);
	}
	if (m_SmokeBuilder.m_nTriangles > 0)
	{
		m_SmokeRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, m_SmokeSurface);
		m_SmokeRender.Render(m_SmokeBuilder.m_pVB, m_pVBM, m_pEngine);
	}
	if (bFlash)
	{
		m_FlashRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, m_FlashSurface);
		m_FlashRender.Render(m_pFlashVB, m_pVBM, m_pEngine);
	}
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Explosion, CReferenceCount);
