// The spell effect models.
#include "WModel_Spells.h"

#include "MRTC_CallGraph.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MXR_VBManager.h"
#include "XRAnimState.h"
#include "XREngine.h"

#include <cmath>

namespace
{
// Sine and cosine from the engine's sine table; the angle is first brought into one
// turn either way, so any finite angle has a table entry.
void TableSinCos(fp32 _Radians, fp32& _Sin, fp32& _Cos)
{
	const fp64 TwoPi = 2.0 * M_PI;
	// Reduced in double precision to keep large angles accurate. The sign stays, so -7 becomes
	// about -0.717; a non-finite angle counts as 0.
	fp64 a = std::isfinite(_Radians) ? std::fmod(fp64(_Radians), TwoPi) : 0.0;
	CXR_Util::SinCos(fp32(a), _Sin, _Cos);
}

fp32 TableSin(fp32 _Radians)
{
	fp32 s, c;
	TableSinCos(_Radians, s, c);
	return s;
}

// Alpha byte of a float in 0..255 (outside values limited, not-a-number 0).
uint32 AlphaByte(fp32 _a) { return !(_a > 0.0f) ? 0u : ((_a >= 255.0f) ? 255u : uint32(_a)); }

// The band and streak records' attributes: additive, no depth writes, one texture.
void SetAdditive(CXR_VertexBuffer* _pVB, int _TextureID)
{
	_pVB->m_pAttrib->Attrib_RasterMode(CRC_RASTERMODE_ALPHAADD);
	_pVB->m_pAttrib->Attrib_Disable(CRC_FLAGS_ZWRITE);
	_pVB->m_pAttrib->Attrib_TextureID(0, _TextureID);
}
} // namespace

// ---------------------------------------------------------------------------------
// CCritters
// ---------------------------------------------------------------------------------
bool CCritters::Update(fp32 _t)
{
	// The number of critters started by time _t: 50 critters at 0.25 seconds with an inverse
	// lifetime of 3.3333 give about 41.67.
	const fp32 d = fp32(m_nCritters) * _t * m_InvLifetime;
	// Keeps the conversion to int32 in range; not-a-number fails the test as well.
	if (!(d > -2.0e9f && d < 2.0e9f))
		return false;
	m_iNewest = int32(d) + 1;
	// For 41.67 the newest is 42, and the fraction is -0.33 * 0.02, about -0.0067. From time 0 on
	// it is never above 0.
	m_Fraction = (d - fp32(m_iNewest)) * m_Spacing;
	return true;
}

// ---------------------------------------------------------------------------------
// CXR_Model_Blizzard
// ---------------------------------------------------------------------------------
CXR_Model_Blizzard::CXR_Model_Blizzard() : m_FunnelTextureID(0), m_CritterTextureID(0) {}

void CXR_Model_Blizzard::OnCreate(const char* /*_pParam*/)
{
	MRTC_ProfileScope Scope("::OnCreate", "XR_ENGINE");
	// These values depend on each other: the spacing is 1 / 50, and the two inverses belong to the
	// lifetime and the fade time. Change them together.
	m_nCritters = 50;
	m_Lifetime = 0.3f;
	m_Spacing = 0.02f;
	m_InvLifetime = 3.3333333f;
	m_BoundRadius = 128.0f;
	m_FadeTime = 0.5f;
	m_FadeTimeInv = 2.0f;
	m_FunnelTextureID = GetTextureID("BLIZZARD");
	m_CritterTextureID = GetTextureID("LIGHTNING2");
}

CPixel32 CXR_Model_Blizzard::GetLitColor(const CVec3Dfp32& _Pos, uint32 _Tint)
{
	// Without a light source, or when lighting fails below, the tint comes back unlit instead of
	// black.
	if (!m_pWLS)
		return CPixel32(_Tint);
	CPixel32 Light(0xFFFFFFFFu);
	const fp32 Scale = m_pEngine ? m_pEngine->GetLightScale() : 1.0f;
	// One vertex is lit, so _Pos serves both as the position and as an array of one.
	if (!LightVertices(_Pos, 1, &_Pos, nullptr, &Light, 255.0f, Scale))
		return CPixel32(_Tint);
	return Light * CPixel32(_Tint);
}

bool CXR_Model_Blizzard::RenderCritters(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState,
	const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	const fp32 Fade = GetFade(_pAnimState, 1.0f);
	// Also stops on a fade that is not a number. The anim state is not tested here; RenderVB has
	// done that.
	if (!(Fade > 0.0f))
		return false;
	const CVec3Dfp32 LightPos = _WMat.GetRow(3) + CVec3Dfp32(0, 0, 50.0f);
	// The alpha byte is masked off because each streak puts in its own.
	const uint32 RGB = uint32(GetLitColor(LightPos, 0xC0C0FF)) & 0xFFFFFF;
	if (!Update(_pAnimState->m_AnimTime0))
		return false;
	for (int i = 0; i < NUMSTREAKS; i++)
	{
		// The streak's number, not its slot, picks its random place. When the newest number rises
		// by one, a streak moves down a slot and keeps its place. The unsigned sum wraps instead
		// of overflowing.
		const int32 s = int32(uint32(m_iNewest) + uint32(i));
		const fp32 l = GetLife(i);
		// 1020 is 4 * 255, so the curve is 0 at both ends of a life and 255 in the middle: a life
		// of 0.25 at full fade gives 191.
		const CPixel32 Col(RGB | (AlphaByte((l - l * l) * Fade * 1020.0f) << 24));
		CXR_Beam& B = m_lStreaks[i];
		// Streaks lie four random entries apart, of which the first two are read.
		const int32 r = int32(uint32(s) * 4u);
		// The height falls with life from 140 to 0, so a life of 0.5 is at 70.
		B.m_Pos = CVec3Dfp32((MFloat_GetRand(r) - 0.5f) * 160.0f, (MFloat_GetRand(r + 1) - 0.5f) * 160.0f, 140.0f - 140.0f * l);
		B.m_Dir = CVec3Dfp32(0, 0, -16.0f);
		B.m_Width = 2.0f;
		B.m_Color0 = B.m_Color1 = Col;
	}
	SetAdditive(_pVB, m_CritterTextureID);
	return CXR_Util::Render_BeamQuads(m_pVBM, _pVB, _WMat, _VMat, m_lStreaks, NUMSTREAKS, 0);
}

bool CXR_Model_Blizzard::RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
	const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_Blizzard::RenderVB", "XR_ENGINE");
	if (!_pAnimState || !_pVB)
		return false;
	// The streaks go into a buffer of their own, which is added here; the funnel goes into _pVB. A
	// false result from this method therefore speaks for the funnel alone, and the streaks may
	// already be queued.
	if (CXR_VertexBuffer* pCritters = AllocVB())
		if (RenderCritters(pCritters, _pAnimState, _WMat, _VMat))
			m_pVBM->AddVB(pCritters);

	const fp32 F = GetFade(_pAnimState, 1.0f) * 200.0f;
	// Below a fade of 0.05 the funnel is left out.
	if (!(F >= 10.0f))
		return false;
	const CVec3Dfp32 LightPos = _WMat.GetRow(3) + CVec3Dfp32(0, 0, 98.0f);
	const uint32 RGB = uint32(GetLitColor(LightPos, 0xA0A0FF)) & 0xFFFFFF;

	const fp32 t = _pAnimState->m_AnimTime0;
	// 2.5132742 is 0.8 pi, one turn in 2.5 seconds. Taking the remainder in double precision keeps
	// the motion smooth at large times.
	fp32 a = std::isfinite(t) ? fp32(std::fmod(2.5132742 * fp64(t), 2.0 * M_PI)) : 0.0f;
	fp32 B = 160.0f, W = 48.0f;
	for (int i = 0; i < NUMFUNNELPOINTS; i++)
	{
		fp32 s, c;
		TableSinCos(a, s, c);
		CXR_BeamStrip& P = m_lFunnel[i];
		P.m_Pos = CVec3Dfp32(B * s, B * c, (MFloat_GetRand(i) - 0.5f) * 56.0f + 120.0f);
		// Alpha rises along the funnel from 55: at full fade, point 40 has 200 * 40 * 0.0125 + 55
		// = 155.
		P.m_Color = CPixel32(RGB | (AlphaByte(F * fp32(i) * 0.0125f + 55.0f) << 24));
		P.m_Width = W;
		P.m_TextureYOfs = 0.2f * fp32(i);
		P.m_Flags = 0;
		// 0.62831855 is a tenth of a turn, so ten points make a coil, and the sine sways each step
		// by up to 0.1. Time wraps at 4 pi because it is halved: the wrap is then one full period
		// and shows no jump.
		a += 0.1f * TableSin(0.1f * fp32(i) + 0.5f * (std::isfinite(t) ? fp32(std::fmod(fp64(t), 4.0 * M_PI)) : 0.0f)) +
			0.62831855f;
		// The radius starts at 160 and loses 2 a point, so each coil is about 20 narrower than the
		// last.
		B -= 2.0f;
		W -= 0.075f;
	}
	SetAdditive(_pVB, m_FunnelTextureID);
	return CXR_Util::Render_BeamStrip(m_pVBM, _pVB, _WMat, _VMat, m_lFunnel, NUMFUNNELPOINTS, CXR_BEAMFLAGS_EDGEFADE);
}

// ---------------------------------------------------------------------------------
// CXR_Model_Rail
// ---------------------------------------------------------------------------------
CXR_Model_Rail::CXR_Model_Rail() : m_TextureID(0), m_nPoints(0) {}

void CXR_Model_Rail::OnCreate(const char* /*_pParam*/)
{
	MRTC_ProfileScope Scope("CXR_Model_Rail::OnCreate", "XR_ENGINE");
	m_BoundRadius = 512.0f;
	m_FadeTime = 0.2f;
	m_FadeTimeInv = 5.0f;
	m_TextureID = GetTextureID("B_TRAIL01");
}

void CXR_Model_Rail::OnPreRender(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat)
{
	MRTC_ProfileScope Scope("CXR_Model_Rail::OnPreRender", "XR_ENGINE");
	// Keeps a non-finite time away from the flicker light.
	if (!_pAnimState || !std::isfinite(_pAnimState->m_AnimTime0))
		return;
	AddFlickerLight(_pAnimState, _WMat.GetRow(3), CVec3Dfp32(0.8f, 0.8f, 0.8f), CVec3Dfp32(0.2f, 0.2f, 0.2f), 128.0f, 0.0f);
}

void CXR_Model_Rail::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_Rail::Render", "XR_ENGINE");
	RenderRail(_pAnimState, _WMat, _VMat);
}

void CXR_Model_Rail::RenderRail(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	// Cleared first, so a rail that is not drawn leaves no old count.
	m_nPoints = 0;
	if (!_pAnimState || !m_pVBM)
		return;
	const uint32 C = uint32(_pAnimState->m_Data[0]);
	const fp32 Fade = GetFade(_pAnimState, 0.5f);
	// The whole packed colour is scaled as one number, so its top byte weighs most: 0x80000000
	// counts as 0.5. The product only decides whether to draw; it does not enter the points'
	// alpha.
	if (!(Fade * fp32(C) / 4294967296.0f > 0.0f))
		return;
	const int32 L = _pAnimState->m_Anim0;
	// One point per 8 units of length, 255 at most: a length of 100 gives 12 points, the last at
	// 88. A length below 8 or negative draws nothing.
	int32 n = L / 8;
	if (n > 254)
		n = 255;
	if (n < 1)
		return;
	const fp32 t = _pAnimState->m_AnimTime0;
	if (!std::isfinite(t))
		return;
	// Three strips, each in its own buffer. If a buffer cannot be had, the strips already added
	// stay.
	for (int k = 0; k < 3; k++)
	{
		CXR_VertexBuffer* pVB = AllocVB();
		if (!pVB)
			return;
		// The length is also the random seed, moved by 1000 a strip so that the strips differ.
		const int32 s = L + 1000 * k;
		// The strip's radius: 3, 4 and 5 at time 0, growing by 3 a second.
		const fp32 P = (t + 1.0f) * 3.0f + fp32(k);
		for (int i = 0; i < n; i++)
		{
			// Each point runs 0.002 seconds behind the one before and lives a third of a second.
			// At t 0.1 point 10 has u 0.24 and alpha (0.24 - 0.0576) * 1020, cut to 186.
			const fp32 u = 3.0f * (t - 0.002f * fp32(i));
			const fp32 v = (u < 0.0f) ? 0.0f : ((u > 1.0f) ? 1.0f : u);
			uint32 Alpha = AlphaByte((v - v * v) * 1020.0f);
			if (i == 0 || i == n - 1)
				Alpha = 0;
			fp32 sn, cs;
			// The angle depends on seed and index but not on time, so a strip widens without
			// turning.
			TableSinCos(fp32(2.0 * M_PI) * RandLinear(s, 0.2f * fp32(i)), sn, cs);
			CXR_BeamStrip& Pt = m_lPoints[i];
			Pt.m_Pos = CVec3Dfp32(8.0f * fp32(i), P * sn, P * cs);
			Pt.m_Color = CPixel32((C & 0xFFFFFF) | (Alpha << 24));
			Pt.m_Width = 2.0f;
			Pt.m_TextureYOfs = 0.0f;
			Pt.m_Flags = 0;
		}
		// The points of one strip; the array is filled anew for the next.
		m_nPoints = n;
		SetAdditive(pVB, m_TextureID);
		if (CXR_Util::Render_BeamStrip(m_pVBM, pVB, _WMat, _VMat, m_lPoints, n, 0))
			m_pVBM->AddVB(pVB);
	}
}

// ---------------------------------------------------------------------------------
// The tongues
// ---------------------------------------------------------------------------------
CXR_Model_Tounge::CXR_Model_Tounge()
	: m_TextureID(0), m_pRenderScope("CXR_Model_FlameTounge::RenderVB"), m_nPoints(0), m_iTail(0), m_iHead(0)
{
}

bool CXR_Model_Tounge::RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
	const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope(m_pRenderScope, "XR_ENGINE");
	m_nPoints = 0;
	// Reset along with the count, so a tongue that is not drawn shows no segments from an earlier
	// render.
	m_iTail = m_iHead = 0;
	if (!_pAnimState || !_pVB)
		return false;
	const int32 L = _pAnimState->m_Anim0, s0 = _pAnimState->m_Anim1;
	const fp32 t = _pAnimState->m_AnimTime0, te = _pAnimState->m_AnimTime1, tg = _pAnimState->m_AnimAttr0;
	const uint32 RGB = uint32(_pAnimState->m_Data[0]) & 0xFFFFFF;
	// The spline reads the random table at the whole part of 3 t: a time beyond a
	// million seconds has no such index.
	const fp32 tt = 3.0f * t;
	// Written so that not-a-number also returns.
	if (!(std::fabs(tt) < 3.0e6f))
		return false;
	fp32 lW[4];
	// The weights depend on time alone, so one set serves all points of the frame.
	Spline_GetWeights(tt - std::trunc(tt), lW);

	// Points stand 16 units apart, 255 at most: a length of 160 gives 11.
	int32 n = 1 + L / 16;
	if (n > 255)
		n = 255;
	// The tail g runs from 0 to n over the end time, and the head e over the growth time. With n
	// 11, t 0.5, end 2 and growth 1 they are 2.75 and 5.5. A time of 0 leaves the tail at 0 or the
	// head at n.
	const fp32 g = (te != 0.0f) ? fp32(n) * t / te : 0.0f;
	fp32 e = (tg != 0.0f) ? fp32(n) * t / tg : fp32(n);
	if (e > fp32(n))
		e = fp32(n);
	// Ends outside the segments draw nothing (and have no integer index).
	if (!(g > -1.0e6f && g < 1.0e6f && e > -1.0e6f && e < 1.0e6f))
		return false;
	const int32 i0 = int32(g), i1 = int32(e);
	// The fractions of the two ends become alphas, so that points fade in and out instead of
	// popping: 2.75 gives 63 and 5.5 gives 127.
	const int32 a0 = int32(255.0f - (g - fp32(i0)) * 255.0f);
	const int32 a1 = int32((e - fp32(i1)) * 255.0f);
	// The first and last points are invisible, so fewer than three show nothing. The second test
	// keeps all three strips inside the point array.
	if (i1 - i0 < 3 || 3 * (i1 - i0) > MAXPOINTS)
		return false;
	m_iTail = i0;
	m_iHead = i1;

	for (int k = 0; k < 3; k++)
	{
		const fp32 rk = MFloat_GetRand(s0 + 2 * k);
		// The texture scrolls at a speed of its own for each strip: a random value of 0.5 gives
		// -2.75 a second from a start of 0.5.
		const fp32 vk = (0.5f * rk - 3.0f) * t + rk;
		// Five random entries a point, counted from point 0 and not from the tail, so a point
		// keeps its entries while the tail moves on. Strips are 20 entries apart, which is four
		// points.
		int32 q = 5 * i0 + 20 * k;
		for (int32 i = i0; i < i1; i++, q += 5)
		{
			const fp32 rx = RandSpline(lW, q, tt), ry = RandSpline(lW, q + 1, tt), rz = RandSpline(lW, q + 2, tt);
			CXR_BeamStrip& P = m_lPoints[m_nPoints++];
			P.m_Pos = CVec3Dfp32(16.0f * fp32(i) + 16.0f * (rx - 0.5f), 8.0f * (ry - 0.5f), 8.0f * (rz - 0.5f));
			P.m_Width = 2.0f * RandSpline(lW, q + 4, tt) + 6.0f;
			P.m_TextureYOfs = vk;
			// The three strips lie end to end in one array, and their zero-alpha ends keep the
			// step from one to the next unseen.
			int32 A = (i == i0 || i == i1 - 1) ? 0 : 255;
			if (i == i0 + 1)
				A = (A * a0) >> 8;
			// A separate test, since with three points the middle one is next to both ends and
			// takes both alphas: 255 becomes 62 with 63, then 30 with 127.
			if (i == i1 - 2)
				A = (A * a1) >> 8;
			P.m_Color = CPixel32(RGB | (uint32(A & 255) << 24));
			P.m_Flags = 0;
		}
	}
	SetAdditive(_pVB, m_TextureID);
	return CXR_Util::Render_BeamStrip(m_pVBM, _pVB, _WMat, _VMat, m_lPoints, m_nPoints, 0);
}

void CXR_Model_FlameTounge::OnCreate(const char* /*_pParam*/)
{
	MRTC_ProfileScope Scope("CXR_Model_FlameTounge::OnCreate", "XR_ENGINE");
	m_BoundRadius = 128.0f;
	m_TextureID = GetTextureID("INFERNO0");
	m_pRenderScope = "CXR_Model_FlameTounge::RenderVB";
}

void CXR_Model_IceTounge::OnCreate(const char* /*_pParam*/)
{
	MRTC_ProfileScope Scope("CXR_Model_IceTounge::OnCreate", "XR_ENGINE");
	// In what is set here this tongue differs from the flame one by texture and profiling name;
	// the drawing is shared.
	m_BoundRadius = 128.0f;
	m_TextureID = GetTextureID("BLIZZARD");
	m_pRenderScope = "CXR_Model_IceTounge::RenderVB";
}

// ---------------------------------------------------------------------------------
// The balls of rays
// ---------------------------------------------------------------------------------
CXR_Model_Ball::CXR_Model_Ball() : m_TextureID(0), m_nRays(0) {}

bool CXR_Model_Ball::RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
	const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_Ball::RenderVB", "XR_ENGINE");
	m_nRays = 0;
	if (!_pAnimState || !_pVB)
		return false;
	const fp32 Time = _pAnimState->m_AnimTime0;
	if (!std::isfinite(Time))
		return false;
	CMat4Dfp32 M;
	_WMat.Multiply(_VMat, M);
	// The depth of the ball's origin in view space.
	const fp32 z = M.k[3][2];
	// Behind the eye or on it there is no ray count.
	if (!(z > 0.0f))
		return false;
	// The ray count falls with depth: 8 rays at 512, none beyond 4096.
	const fp32 Ratio = 4096.0f / z;
	int32 n;
	uint32 LastColor;
	// More than 24 whole rays: 24, all opaque (the test also keeps the conversion in range).
	if (Ratio >= fp32(MAXRAYS + 1))
	{
		n = MAXRAYS;
		LastColor = 0xFFFFFFFFu;
	}
	else
	{
		n = int32(Ratio);
		// The last ray carries the fraction, so rays fade in as the ball comes nearer. At depth
		// 300 the ratio is 13.65: 13 rays, the last with alpha 166.
		LastColor = 0x00FFFFFFu | (AlphaByte((Ratio - fp32(n)) * 255.0f) << 24);
	}
	if (n <= 0)
		return false;
	// A length or width of 0 in the anim state selects the default.
	const fp32 Ls = (_pAnimState->m_Anim0 != 0) ? fp32(_pAnimState->m_Anim0) : 40.0f;
	const fp32 Ws = (_pAnimState->m_Anim1 != 0) ? fp32(_pAnimState->m_Anim1) : 20.0f;
	SetAdditive(_pVB, m_TextureID);

	for (int b = 0; b < NUMBUNDLES; b++)
	{
		// A bundle reads at most 3 + 3 * 24 = 75 random entries, so bundles 203 apart share none.
		const int32 e = 203 * b;
		CVec3Dfp32 d(MFloat_GetRand(e) - 0.5f, MFloat_GetRand(e + 1) - 0.5f, MFloat_GetRand(e + 2) - 0.5f);
		const fp32 Len = d.Length();
		// Each bundle turns about its own random direction by 0.1 a second. A direction of length
		// 0 must not be divided by, so it gets no turn.
		const CVec3Dfp32 Angles = (Len > 0.0f) ? d * (0.1f * Time / Len) : CVec3Dfp32(0, 0, 0);
		CMat4Dfp32 Rot;
		Angles.CreateMatrixFromAngles(0, Rot);
		for (int i = 0; i < n; i++)
		{
			const int32 h = e + 3 + 3 * i;
			CVec3Dfp32 Dir(MFloat_GetRand(h) - 0.5f, MFloat_GetRand(h + 1) - 0.5f, MFloat_GetRand(h + 2) - 0.5f);
			const fp32 DirLen = Dir.Length();
			// Scaled to the ray length before the rotation, which leaves that length as it is.
			Dir = (DirLen > 0.0f) ? Dir * (Ls / DirLen) : CVec3Dfp32(0, 0, 0);
			Dir.MultiplyMatrix3x3(Rot);
			// Packed by the current n, not by MAXRAYS, so that the first NUMBUNDLES * n entries
			// drawn below have no gaps.
			CXR_Beam& R = m_lRays[b * n + i];
			R.m_Pos = CVec3Dfp32(0, 0, 0);
			R.m_Dir = Dir;
			R.m_Width = Ws;
			R.m_Color0 = R.m_Color1 = CPixel32((i == n - 1) ? LastColor : 0xFFFFFFFFu);
		}
	}
	// The count for one bundle, not for the whole ball.
	m_nRays = n;
	return CXR_Util::Render_BeamQuads(m_pVBM, _pVB, _WMat, _VMat, m_lRays, NUMBUNDLES * n, 0);
}

void CXR_Model_FireSphere::OnCreate(const char* /*_pParam*/)
{
	MRTC_ProfileScope Scope("CXR_Model_FireSphere::OnCreate", "XR_ENGINE");
	m_TextureID = GetTextureID("FLAME1");
}

void CXR_Model_LightningSphere::OnCreate(const char* /*_pParam*/)
{
	MRTC_ProfileScope Scope("CXR_Model_LightningSphere::OnCreate", "XR_ENGINE");
	m_TextureID = GetTextureID("FLASH1");
}

MRTC_IMPLEMENT_DYNAMIC_FLAGS(CXR_Model_Blizzard, CReferenceCount, 0x100);
MRTC_IMPLEMENT_DYNAMIC_FLAGS(CXR_Model_Rail, CReferenceCount, 0x100);
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_FlameTounge, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_IceTounge, CReferenceCount);
MRTC_IMPLEMENT_UNREGISTERED(CXR_Model_Ball, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_FireSphere, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_LightningSphere, CReferenceCount);
