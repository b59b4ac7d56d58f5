// The cone effect model and its parameter block.
#include "WModel_Cone.h"

#include "BatchOps.h"
#include "MRTC_CallGraph.h"
#include "Misc/MRegistry.h"
#include "SinRandTable.h"
#include "XRAnimState.h"

#include <cmath>
#include <cstdio>

namespace
{
// Turns a block of text parameters into a tube-shaped mesh that is rebuilt on each draw. OnCreate
// sets defaults, reads the keys and runs CConeParams::Finalize, which condenses the values into
// m_Flags; Render then tests those bits to skip steps that aren't needed. A frame first settles
// time, fade and axes, then fills one table per ring and one per point around the ring, and
// combines the two for each vertex. A parameter changed later needs Finalize again, or the bits no
// longer match the values.
const char* const g_lConeFlagNames[] = {"ioc", "wlc", "cc", "abh", "mtu", "mtv", nullptr};

// 0 for a value that is not a number, so every colour converts to a byte.
fp32 Clamp01(fp32 _x) { return !(_x > 0.0f) ? 0.0f : ((_x > 1.0f) ? 1.0f : _x); }

fp32 Noise(fp32 _x) { return CSinRandTable2::GetShared().GetRand(_x); }

// |1 - 2 frac(|x| / 2)|, plus 1 below 0: the coordinate running back and forth.
fp32 Mirror(fp32 _x)
{
	// Frac is the fraction of h: 0 gives 1, 0.5 gives 0.5, 1 gives 0 and 1.5 gives 0.5. At 0 the
	// rounding tie doesn't matter, since a Frac of 0 and one of 1 both give 1.
	const fp32 h = std::fabs(_x) * 0.5f;
	const fp32 Frac = h - fp32(Effect_RoundToInt(h - 0.5f));
	return std::fabs(1.0f - 2.0f * Frac) + ((_x < 0.0f) ? 1.0f : 0.0f);
}

// A seamless point noise around the ring: the first and the last point agree.
fp32 PointNoise(fp32 _f, fp32 _t, fp32 _Amp, fp32 _Freq, fp32 _Speed)
{
	// At f = 0 only the first term counts, at f = 1 only the second, and both then sample _t *
	// _Speed, which closes the ring.
	return (Noise(_f * _Freq + _t * _Speed) - 0.5f) * _Amp * (1.0f - _f) +
		(Noise((_f - 1.0f) * _Freq + _t * _Speed) - 0.5f) * _Amp * _f;
}

// A group's value of the frame: life interpolation of slots 0 and 1, plus the time
// noise of slots 2 and 3.
fp32 GroupValue(const fp32* _pG, uint32 _Flags, uint32 _LerpBit, uint32 _NoiseBit, fp32 _L, fp32 _t)
{
	// Slots of 50 and 100 at a quarter of the life give 62.5; without the bit slot 0 stands alone.
	fp32 v = (_Flags & _LerpBit) ? _pG[0] + (_pG[1] - _pG[0]) * _L : _pG[0];
	if (_Flags & _NoiseBit)
		v += (Noise(_t * _pG[3]) - 0.5f) * _pG[2];
	return v;
}

CVec4Dfp32 Lerp4(const CVec4Dfp32& _a, const CVec4Dfp32& _b, fp32 _t)
{
	return CVec4Dfp32(_a.x + (_b.x - _a.x) * _t, _a.y + (_b.y - _a.y) * _t, _a.z + (_b.z - _a.z) * _t,
		_a.w + (_b.w - _a.w) * _t);
}

bool Differ(const CVec4Dfp32& _a, const CVec4Dfp32& _b)
{
	return _a.x != _b.x || _a.y != _b.y || _a.z != _b.z || _a.w != _b.w;
}

bool NonZero(const CVec2Dfp32& _v) { return _v.x != 0.0f || _v.y != 0.0f; }

// Each component clamped to 0..1 and truncated to a byte.
CPixel32 PackColor(const CVec4Dfp32& _c)
{
	return CPixel32(int(Clamp01(_c.x) * 255.0f), int(Clamp01(_c.y) * 255.0f), int(Clamp01(_c.z) * 255.0f),
		int(Clamp01(_c.w) * 255.0f));
}
} // namespace

// ---------------------------------------------------------------------------------
// CConeParams
// ---------------------------------------------------------------------------------
CConeParams::CConeParams() { SetDefaults(nullptr); }

void CConeParams::SetDefaults(CXR_Model_Custom* _pModel)
{
	m_UserFlags = 0;
	m_Flags = 0;
	// The constructor passes no model and gets surface 0; OnCreate repeats the call with one to
	// look the name up.
	m_iSurface = int16(_pModel ? _pModel->GetSurfaceID("FireSwordTrail") : 0);
	m_TimeOffset = 0.0f;
	m_TimeScale = 1.0f;
	m_Duration = 0.0f;
	m_FadeIn = 0.0f;
	m_FadeOut = 0.0f;
	m_Axis = CVec3Dfp32(0, 0, 1);
	m_Offset = CVec3Dfp32(0, 0, 0);
	m_nSlices = 10;
	m_nSegments = 10;
	for (fp32& v : m_lRadius)
		v = 0.0f;
	// Slots 0 and 1 are equal, so Finalize sets no life interpolation unless a key changes one of
	// them.
	m_lRadius[0] = m_lRadius[1] = 50.0f;
	for (int i = 0; i < 7; i++)
		m_lBase[i] = m_lTop[i] = m_lAngle[i] = m_lRot[i] = 0.0f;
	m_lTop[0] = m_lTop[1] = 100.0f;
	for (int i = 0; i < 2; i++)
		m_lBaseColor[i] = m_lTopColor[i] = CVec4Dfp32(1, 1, 1, 1);
	for (CVec2Dfp32& v : m_lTex)
		v = CVec2Dfp32(0, 0);
	m_lTex[2] = CVec2Dfp32(1, 1);
	m_lMisc[0] = m_lMisc[1] = CVec3Dfp32(0, 0, 0);
}

bool CConeParams::EvalKey(const CStr& _Name, const CStr& _Value, CXR_Model_Custom* _pModel)
{
	// Reading stops at the first key that matches. Positions in g_lConeFlagNames line up with the
	// CONE_USER bits: "abh" at index 3 is 0x8, "mtu" 0x10 and "mtv" 0x20.
	if (Params_ReadKey("FL", _Value, _Name, &m_UserFlags, PARAMS_FLAGS, const_cast<char**>(g_lConeFlagNames)) ||
		Params_ReadKey("SU", _Value, _Name, &m_iSurface, PARAMS_SURFACE, _pModel) ||
		Params_ReadKey("TO", _Value, _Name, &m_TimeOffset, PARAMS_FP32) ||
		Params_ReadKey("TS", _Value, _Name, &m_TimeScale, PARAMS_FP32) ||
		Params_ReadKey("DU", _Value, _Name, &m_Duration, PARAMS_FP32) ||
		Params_ReadKey("FI", _Value, _Name, &m_FadeIn, PARAMS_FP32) ||
		Params_ReadKey("FO", _Value, _Name, &m_FadeOut, PARAMS_FP32) ||
		Params_ReadKey("LA", _Value, _Name, &m_Axis, PARAMS_VEC3) ||
		Params_ReadKey("LO", _Value, _Name, &m_Offset, PARAMS_VEC3) ||
		Params_ReadKey("SI", _Value, _Name, &m_nSlices, PARAMS_INT8) ||
		Params_ReadKey("SE", _Value, _Name, &m_nSegments, PARAMS_INT8))
		return true;
	char Key[8];
	for (int i = 0; i < 10; i++)
	{
		snprintf(Key, sizeof(Key), "RA%d", i);
		if (Params_ReadKey(Key, _Value, _Name, &m_lRadius[i], PARAMS_FP32))
			return true;
	}
	static const char* const s_lGroups[4] = {"B", "H", "A", "RO"};
	// The order has to match s_lGroups, since g indexes both.
	fp32* lpGroups[4] = {m_lBase, m_lTop, m_lAngle, m_lRot};
	for (int g = 0; g < 4; g++)
		for (int i = 0; i < 7; i++)
		{
			snprintf(Key, sizeof(Key), "%s%d", s_lGroups[g], i);
			if (Params_ReadKey(Key, _Value, _Name, &lpGroups[g][i], PARAMS_FP32))
				return true;
		}
	if (Params_ReadKey("CB0", _Value, _Name, &m_lBaseColor[0], PARAMS_COLOR) ||
		Params_ReadKey("CB1", _Value, _Name, &m_lBaseColor[1], PARAMS_COLOR) ||
		Params_ReadKey("CT0", _Value, _Name, &m_lTopColor[0], PARAMS_COLOR) ||
		Params_ReadKey("CT1", _Value, _Name, &m_lTopColor[1], PARAMS_COLOR))
		return true;
	for (int i = 0; i < 9; i++)
	{
		snprintf(Key, sizeof(Key), "T%d", i);
		if (Params_ReadKey(Key, _Value, _Name, &m_lTex[i], PARAMS_VEC2))
			return true;
	}
	return Params_ReadKey("M0", _Value, _Name, &m_lMisc[0], PARAMS_VEC3) ||
		Params_ReadKey("M1", _Value, _Name, &m_lMisc[1], PARAMS_VEC3);
}

void CConeParams::Finalize(CXR_Model_Custom*)
{
	// Render's ring and point tables hold 64 entries and are filled from 0 to the count inclusive,
	// so 63 is the most they take.
	if (m_nSlices > 63)
		m_nSlices = 63;
	if (m_nSegments > 63)
		m_nSegments = 63;
	const fp32* RA = m_lRadius;
	const fp32* RO = m_lRot;
	const fp32* A = m_lAngle;
	const fp32* B = m_lBase;
	const fp32* H = m_lTop;
	const CVec2Dfp32* T = m_lTex;
	uint32 F = CONE_ALWAYS4 | CONE_CLAMPCOLOR | CONE_RINGCOLORS;
	if (m_FadeIn > 0.0f || m_FadeOut > 0.0f)
		F |= CONE_FADE;
	if (RO[0] != RO[1])
		F |= CONE_ROT_LERP;
	// A noise needs both its amplitude and its frequency; with either at 0 the bit stays off.
	// Where a speed slot follows, it isn't tested.
	if (RO[2] != 0.0f && RO[3] != 0.0f)
		F |= CONE_ROT_TIMENOISE;
	if (RO[4] != 0.0f && RO[5] != 0.0f)
		F |= CONE_ROT_RINGNOISE;
	if (RA[0] != RA[1])
		F |= CONE_RAD_LERP;
	if (RA[2] != 0.0f && RA[3] != 0.0f)
		F |= CONE_RAD_TIMENOISE;
	if (RA[4] != 0.0f && RA[5] != 0.0f)
		F |= CONE_RAD_RINGNOISE;
	if (RA[7] != 0.0f && RA[8] != 0.0f)
		F |= CONE_RAD_POINTNOISE;
	if (A[0] != A[1])
		F |= CONE_ANGLE_LERP;
	if (A[2] != 0.0f && A[3] != 0.0f)
		F |= CONE_ANGLE_TIMENOISE;
	if (A[4] != 0.0f && A[5] != 0.0f)
		F |= CONE_ANGLE_POINTNOISE;
	if (A[0] != A[1] || A[0] != 0.0f || (F & (CONE_ANGLE_TIMENOISE | CONE_ANGLE_POINTNOISE)))
		F |= CONE_ANGLE_USE;
	if (B[0] != B[1])
		F |= CONE_BASE_LERP;
	if (B[2] != 0.0f && B[3] != 0.0f)
		F |= CONE_BASE_TIMENOISE;
	if (B[4] != 0.0f && B[5] != 0.0f)
		F |= CONE_BASE_POINTNOISE;
	if (m_UserFlags & CONE_USER_TOPADDBASE)
		F |= CONE_TOP_ADDBASE;
	if (H[0] != H[1])
		F |= CONE_TOP_LERP;
	if (H[2] != 0.0f && H[3] != 0.0f)
		F |= CONE_TOP_TIMENOISE;
	if (H[4] != 0.0f && H[5] != 0.0f)
		F |= CONE_TOP_POINTNOISE;
	if (NonZero(T[0]))
		F |= CONE_TEX_OFFSET;
	if (NonZero(T[1]))
		F |= CONE_TEX_SCROLL;
	if (NonZero(T[6]) && (NonZero(T[7]) || NonZero(T[8])))
		F |= CONE_TEX_POINTNOISE;
	if (NonZero(T[3]) && (NonZero(T[4]) || NonZero(T[5])))
		F |= CONE_TEX_RINGNOISE;
	// Gathers the five point noises, which Render reaches only through this bit, so it has to come
	// after their tests.
	if (F & (CONE_RAD_POINTNOISE | CONE_BASE_POINTNOISE | CONE_TOP_POINTNOISE | CONE_ANGLE_POINTNOISE | CONE_TEX_POINTNOISE))
		F |= CONE_POINTWEIGHTS;
	if (Differ(m_lBaseColor[0], m_lBaseColor[1]))
		F |= CONE_COLOR_BASELERP;
	if (Differ(m_lTopColor[0], m_lTopColor[1]))
		F |= CONE_COLOR_TOPLERP;
	// Colours run along the axis if base and top differ at either end of life; otherwise Render
	// gives the base colour to every ring.
	if (Differ(m_lBaseColor[0], m_lTopColor[0]) || Differ(m_lBaseColor[1], m_lTopColor[1]))
		F |= CONE_COLOR_ALONG;
	m_Flags = F;
}

// ---------------------------------------------------------------------------------
// CXR_Model_Cone
// ---------------------------------------------------------------------------------
int CXR_Model_Cone::GetParam(int _Param)
{
	if (_Param != 12)
		return 0;
	// The key is outside data: the product is limited before it is converted.
	const fp32 v = m_Cone.m_FadeOut * 65535.0f;
	// Written as a negation so that a NaN also returns 0.
	if (!(v > 0.0f))
		return 0;
	return (v >= 65535.0f) ? 65535 : int(v);
}

void CXR_Model_Cone::OnEvalKey(const CRegistry* _pReg)
{
	m_Cone.EvalKey(_pReg->GetThisName(), _pReg->GetThisValue(), this);
}

void CXR_Model_Cone::OnCreate(const char* _pParam)
{
	m_Params = _pParam;
	// Defaults come before the keys they would otherwise overwrite, and Finalize comes last
	// because its flags depend on the values read.
	m_Cone.SetDefaults(this);
	ParseKeys(_pParam);
	m_Cone.Finalize(this);
}

void CXR_Model_Cone::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_Cone::Render", "XR_ENGINE");
	const CConeParams& P = m_Cone;
	const uint32 F = P.m_Flags;
	const int nSI = P.m_nSlices, nSE = P.m_nSegments;
	fp32 t, L, Fade = 1.0f;
	CVec3Dfp32 W, B1, B2, O;
	{
		MRTC_ProfileScope InitScope("CXR_Model_Cone::Init", "XR_ENGINE");
		// A count of 0 would divide by zero in eStep or f below.
		if (!_pAnimState || nSI == 0 || nSE == 0)
			return;
		t = (P.m_TimeOffset + _pAnimState->m_AnimTime0) * P.m_TimeScale;
		const fp32 E = _pAnimState->m_AnimTime1;
		if (!std::isfinite(t) || (E > 0.0f && t > E) || (P.m_Duration > 0.0f && t > P.m_Duration))
			return;
		// Without a duration L stays 0, so the values of slot 0 hold throughout.
		L = (P.m_Duration > 0.0f) ? Clamp01(t / P.m_Duration) : 0.0f;
		if (F & CONE_FADE)
		{
			const fp32 fi = (P.m_FadeIn == 0.0f) ? 1.0f : Clamp01(t / P.m_FadeIn);
			auto FadeOut = [&](fp32 _x) { return (_x > 0.0f && P.m_FadeOut != 0.0f) ? Clamp01((_x - t) / P.m_FadeOut) : 1.0f; };
			const fp32 a = FadeOut(P.m_Duration), b = FadeOut(E);
			// Each end time is paired with the fade-in, and the two minima are multiplied. With a
			// duration of 10, a fade-out of 2, no fade-in and no E, t = 9 gives a = 0.5 and Fade =
			// 0.5. With no end times the result is fi squared, so half-way in gives 0.25.
			Fade = ((fi < a) ? fi : a) * ((fi < b) ? fi : b);
		}

		const CVec3Dfp32 X = _WMat.GetRow(0), Y = _WMat.GetRow(1), Z = _WMat.GetRow(2), T = _WMat.GetRow(3);
		W = X * P.m_Axis.x + Y * P.m_Axis.y + Z * P.m_Axis.z;
		// X is the helper for the perpendicular pair unless the axis runs close to it: for an axis
		// of (1, 0, 0) the dot is 1 and X cross W would vanish, so Y takes over.
		if (std::fabs(W.Dot(X)) < 0.9f)
		{
			W.Normalize();
			X.CrossProduct(W, B2);
			B2 = -B2.Normalize();
			B2.CrossProduct(W, B1);
		}
		else
		{
			W.Normalize();
			Y.CrossProduct(W, B1);
			B1.Normalize();
			W.CrossProduct(B1, B2);
		}
		// The offset's z runs along the owner's Z, not along the cone's axis W.
		O = B1 * P.m_Offset.x + B2 * P.m_Offset.y + Z * P.m_Offset.z + T;

		// The default 10 x 10 asks for 121 vertices and 200 triangles. The extra point per ring
		// repeats the first one's place with its own texture coordinate, so the texture can wrap.
		if (!m_VBBuilder.Create(this, m_pVBM, (nSE + 1) * (nSI + 1), 2 * nSE * nSI, MODELVB_COLORS | MODELVB_TEXCOORDS))
			return;
		m_SurfaceRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, P.m_iSurface);
	}

	const fp32 R = GroupValue(P.m_lRadius, F, CONE_RAD_LERP, CONE_RAD_TIMENOISE, L, t);
	const fp32 A = GroupValue(P.m_lAngle, F, CONE_ANGLE_LERP, CONE_ANGLE_TIMENOISE, L, t);
	const fp32 Bh = GroupValue(P.m_lBase, F, CONE_BASE_LERP, CONE_BASE_TIMENOISE, L, t);
	const fp32 Hh = GroupValue(P.m_lTop, F, CONE_TOP_LERP, CONE_TOP_TIMENOISE, L, t);
	const fp32 Q = GroupValue(P.m_lRot, F, CONE_ROT_LERP, CONE_ROT_TIMENOISE, L, t);

	CVec4Dfp32 Cb = (F & CONE_COLOR_BASELERP) ? Lerp4(P.m_lBaseColor[0], P.m_lBaseColor[1], L) : P.m_lBaseColor[0];
	CVec4Dfp32 Ct = Cb;
	if (F & CONE_COLOR_ALONG)
		Ct = (F & CONE_COLOR_TOPLERP) ? Lerp4(P.m_lTopColor[0], P.m_lTopColor[1], L) : P.m_lTopColor[0];
	if (F & CONE_FADE)
	{
		Cb.w *= Fade;
		Ct.w *= Fade;
	}
	const CVec2Dfp32* T = P.m_lTex;
	fp32 uo = 0.0f, vo = 0.0f;
	if (F & CONE_TEX_OFFSET)
	{
		// Offset and scroll are scaled by T[2], so an offset of 1 shifts the texture by its whole
		// span on the cone.
		uo = T[2].x * T[0].x;
		vo = T[2].y * T[0].y;
	}
	if (F & CONE_TEX_SCROLL)
	{
		uo += T[2].x * T[1].x * t;
		vo += T[2].y * T[1].y * t;
	}

	// The ring table.
	fp32 lDR[64], lDQ[64], lDU[64], lDV[64];
	CPixel32 lRingColor[64];
	const fp32 eStep = 1.0f / fp32(nSE);
	for (int j = 0; j <= nSE; j++)
	{
		const fp32 e = fp32(j) * eStep;
		fp32 dr = 0.0f, dq = 0.0f, du = 0.0f, dv = e * T[2].y;
		// The noise depends on e and not on the point, so a whole ring moves together.
		if (F & CONE_RAD_RINGNOISE)
			dr += (Noise(e * P.m_lRadius[5] + t * P.m_lRadius[6]) - 0.5f) * P.m_lRadius[4];
		if (F & CONE_ROT_RINGNOISE)
			dq += (Noise(e * P.m_lRot[5] + t * P.m_lRot[6]) - 0.5f) * P.m_lRot[4];
		if (F & CONE_TEX_RINGNOISE)
		{
			du += (Noise(e * T[4].x + t * T[5].x) - 0.5f) * T[3].x;
			dv += (Noise(e * T[4].y + t * T[5].y) - 0.5f) * T[3].y;
		}
		lDR[j] = dr;
		lDQ[j] = dq;
		lDU[j] = du;
		lDV[j] = dv;
		lRingColor[j] = PackColor((F & CONE_COLOR_ALONG) ? Lerp4(Cb, Ct, e) : Cb);
	}

	// The point table.
	fp32 lA[64], lR[64], lB[64], lH[64], lU[64], lV[64], lSin[64], lCos[64];
	for (int i = 0; i <= nSI; i++)
	{
		const fp32 f = fp32(i) / fp32(nSI);
		fp32 r = R, p = A, b = Bh, h = Hh, u = T[2].x * f, v = 0.0f;
		if (F & CONE_POINTWEIGHTS)
		{
			if (F & CONE_RAD_POINTNOISE)
				r += PointNoise(f, t, P.m_lRadius[7], P.m_lRadius[8], P.m_lRadius[9]);
			if (F & CONE_ANGLE_POINTNOISE)
				p += PointNoise(f, t, P.m_lAngle[4], P.m_lAngle[5], P.m_lAngle[6]);
			if (F & CONE_BASE_POINTNOISE)
				b += PointNoise(f, t, P.m_lBase[4], P.m_lBase[5], P.m_lBase[6]);
			// b already holds the base noise here, so this has to follow the base step.
			if ((F & CONE_TOP_ADDBASE) && (F & CONE_BASE_POINTNOISE))
				h += b;
			if (F & CONE_TOP_POINTNOISE)
				h += PointNoise(f, t, P.m_lTop[4], P.m_lTop[5], P.m_lTop[6]);
			if (F & CONE_TEX_POINTNOISE)
			{
				u += PointNoise(f, t, T[6].x, T[7].x, T[8].x);
				v += PointNoise(f, t, T[6].y, T[7].y, T[8].y);
			}
		}
		// Counted in turns, not radians; the vertex loop multiplies by 2 pi after adding the
		// ring's own share.
		lA[i] = f + Q;
		lR[i] = r;
		lB[i] = b;
		lH[i] = h;
		lU[i] = u;
		lV[i] = v;
		lSin[i] = 0.0f;
		lCos[i] = 1.0f;
		if (F & CONE_ANGLE_USE)
		{
			lCos[i] = std::cos(fp32(2.0 * M_PI) * p);
			lSin[i] = std::sin(fp32(2.0 * M_PI) * p);
		}
	}

	const bool bMirrorU = (P.m_UserFlags & CONE_USER_MIRRORU) != 0, bMirrorV = (P.m_UserFlags & CONE_USER_MIRRORV) != 0;
	for (int j = 0; j <= nSE; j++)
	{
		const fp32 e = fp32(j) * eStep;
		for (int i = 0; i <= nSI; i++)
		{
			fp32 rho = lR[i] + lDR[j];
			fp32 eta = lB[i] + (lH[i] - lB[i]) * e;
			if (F & CONE_ANGLE_USE)
			{
				// The angle tilts the height outward: with radius 50, eta 100 and an angle of
				// 0.25, rho becomes 150 and eta 0, a flat disc. The order matters, as rho needs
				// eta before it is shortened.
				rho += eta * lSin[i];
				eta = eta * lCos[i];
			}
			const fp32 a = fp32(2.0 * M_PI) * (lA[i] + lDQ[j]);
			const CVec3Dfp32 D = B1 * std::cos(a) + B2 * std::sin(a);
			CVec3Dfp32 Pos = O + D * rho + W * eta;
			fp32 U = lU[i] + uo + lDU[j];
			fp32 V = lDV[j] + vo + lV[i];
			if (bMirrorU)
				U = Mirror(U);
			if (bMirrorV)
				V = Mirror(V);
			m_VBBuilder.AddVertex(Pos.x, Pos.y, Pos.z, U, V, lRingColor[j]);
		}
	}
	for (int j = 0; j < nSE; j++)
		for (int i = 0; i < nSI; i++)
		{
			// Relies on the order of the AddVertex calls, ring by ring. With 10 slices, ring 1 and
			// point 2 give k = 13 and m = 24, so the triangles are 13, 25, 14 and 13, 24, 25.
			const int k = j * (nSI + 1) + i, m = k + nSI + 1;
			m_VBBuilder.AddTriangle(k, m + 1, k + 1, 0);
			m_VBBuilder.AddTriangle(k, m, m + 1, 0);
		}

	if (m_VBBuilder.m_nVertices && m_VBBuilder.m_nTriangles)
	{
		// O, B1, B2 and W were built from _WMat's rows, so the vertices are in world space and
		// only the view matrix is passed.
		m_VBBuilder.Finalize(_VMat);
		m_SurfaceRender.Render(m_VBBuilder.m_pVB, m_pVBM, m_pEngine);
	}
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Cone, CReferenceCount);
