// The disc effect model.
#include "WModel_Disc2.h"

#include "BatchOps.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MRegistry.h"
#include "Raster/MWireContainer.h"
#include "Raster/MXR_VBManager.h"
#include "SinRandTable.h"
#include "XRAnimState.h"

#include <cmath>

namespace
{
// The position in each list is the stored value, so the order must match the DISC_ constants, and
// the null ends the list.
const char* const g_lRadiusCurves[] = {"none", "linear", "explode", "slowstart", nullptr};
const char* const g_lAlignTypes[] = {"up", "fwd", "cam", nullptr};
const char* const g_lGeometries[] = {"ring", "fan", "quad", nullptr};
const char* const g_lMappings[] = {"rect", "mirror", "circular", nullptr};
const char* const g_lNoFlags[] = {"", "", "", nullptr};

// 0 for a value that is not a number, so every colour converts to a byte.
fp32 Clamp01(fp32 _x) { return !(_x > 0.0f) ? 0.0f : ((_x > 1.0f) ? 1.0f : _x); }

// Limits each channel to 0 to 255 before the conversion: 0.5 gives 127, anything from 1 up gives
// 255, and a negative value or one that is not a number gives 0.
CPixel32 Pack(const CVec4Dfp32& _c)
{
	auto B = [](fp32 _v) {
		const fp32 x = _v * 255.0f;
		return (x > 0.0f) ? ((x >= 255.0f) ? 255 : int(x)) : 0;
	};
	return CPixel32(B(_c.x), B(_c.y), B(_c.z), B(_c.w));
}
} // namespace

// A turn is split into 65536 parts: the high byte of the low 16 bits picks the table entry and the
// low byte blends towards the next. A quarter turn is 16384, so entry 64 with no blend: sine 1,
// cosine 0. Masking also wraps negative angles: -0.25 lands on entry 192, sine -1.
void CXR_Model_Disc2::SinCosTurns(fp32 _Turns, fp32& _Sin, fp32& _Cos)
{
	fp32* pTable = nullptr;
	MFloat_GetSineTable(pTable);
	fp32 y = _Turns * 65536.0f;
	// 2147483648 parts are 32768 whole turns, so the shift towards the integer range leaves the
	// angle unchanged.
	if (y > 2147483648.0f)
		y -= 2147483648.0f;
	else if (y < -2147483648.0f)
		y += 2147483648.0f;
	const uint32 Low = uint32(Effect_FastFloatToInt(y)) & 0xFFFF;
	const int e = int(Low >> 8);
	const fp32 Frac = fp32(Low & 255) / 256.0f;
	const fp32 s0 = pTable[e], s1 = pTable[(e + 1) & 255];
	// The cosine is the sine a quarter turn ahead, which is 64 of the 256 entries.
	const fp32 c0 = pTable[(e + 64) & 255], c1 = pTable[(e + 65) & 255];
	_Sin = s0 + (s1 - s0) * Frac;
	_Cos = c0 + (c1 - c0) * Frac;
}

CXR_Model_Disc2::CXR_Model_Disc2() { SetDefaults(); }

// Runs in the constructor and again in OnCreate, so no value from an earlier set of keys survives.
void CXR_Model_Disc2::SetDefaults()
{
	m_iSurface = GetSurfaceID("afire01");
	m_PriorityOffset = 0.0f;
	m_Flags = 0;
	m_Timing.SetDefaults();
	m_ColorOuter = m_ColorInner = CVec4Dfp32(1, 1, 1, 1);
	m_RadiusOuterStart = m_RadiusOuterEnd = 100.0f;
	m_RadiusInnerStart = m_RadiusInnerEnd = 0.0f;
	m_RadiusTimeStart = m_RadiusTimeEnd = 0.0f;
	m_RadiusCurve = DISC_RT_LINEAR;
	m_nSides = 0;
	m_LocalOffset = CVec3Dfp32(0, 0, 0);
	m_AlignType = 0;
	m_RotOffset = m_RotSpeed = m_RotNoise = m_RotNoiseFreq = 0.0f;
	m_Geometry = DISC_GT_QUAD;
	m_TexMapping = DISC_TXT_RECT;
	m_TexScale = CVec2Dfp32(1, 1);
	m_TexScroll = m_TexCentre = CVec2Dfp32(0, 0);
}

// Corrects the values after all keys are read, since the keys may come in any order and the tests
// compare several of them. Render relies on the results: a side count it can divide by and a
// radius time span above 0 whenever a curve is set.
void CXR_Model_Disc2::OnCreate(const char* _pParam)
{
	m_Params = _pParam;
	SetDefaults();
	ParseKeys(_pParam);
	// Added after parsing because the "SU" key overwrites the offset: "SU" with the number 20 ends
	// at 0.2 + 0.5 = 0.7.
	m_PriorityOffset += 0.5f;
	// The square has fixed corner coordinates, while the circular mapping runs around a rim, so it
	// needs a fan.
	if (m_TexMapping == DISC_TXT_CIRCULAR && m_Geometry == DISC_GT_QUAD)
		m_Geometry = DISC_GT_FAN;
	// With both inner radii 0 the inner edge would collapse into one point, which a fan covers
	// with a single centre vertex.
	if (m_Geometry == DISC_GT_RING && m_RadiusInnerStart == 0.0f && m_RadiusInnerEnd == 0.0f)
		m_Geometry = DISC_GT_FAN;
	// Also catches a span that is not a number. The radii then stay at their start values; the
	// defaults, with both times 0, end here as well.
	if (!(m_RadiusTimeEnd - m_RadiusTimeStart > 0.0f))
		m_RadiusCurve = DISC_RT_NONE;
	// Three is the least that encloses an area. At the upper limit a ring has 2 * 32000 + 2 =
	// 64002 vertices, below 65536.
	if (m_nSides < 3)
		m_nSides = 3;
	// The triangles of one disc must fit the buffer's 16-bit vertex count.
	if (m_nSides > 32000)
		m_nSides = 32000;
}

// Handles one key. The number is read up front for every key and used only where it applies. The
// timing gets its chance before the keys further down, so a name it accepts never reaches them,
// and unknown names go on to the base class.
void CXR_Model_Disc2::OnEvalKey(const CRegistry* _pReg)
{
	const CStr Name = _pReg->GetThisName();
	const CStr Value = _pReg->GetThisValue();
	const fp32 f = fp32(Value.Val_fp8());
	auto Named = [&](const char* const* _pNames) { return Value.TranslateInt(const_cast<const char**>(_pNames)); };
	if (Name == "SU")
	{
		// The value is a surface name, optionally followed by a space or # and a priority number:
		// "fire#20" gives the surface "fire" and an offset of 0.2.
		int iSep = -1;
		for (int i = 0; i < Value.Len() && iSep < 0; i++)
			if (Value.Str()[i] == ' ' || Value.Str()[i] == '#')
				iSep = i;
		m_iSurface = GetSurfaceID(((iSep < 0) ? Value : Value.SubStr(0, iSep)).Str());
		m_PriorityOffset = (iSep < 0) ? 0.0f : fp32(Value.SubStr(iSep + 1, Value.Len()).Val_fp8()) * 0.01f;
	}
	else if (Name == "FL")
		m_Flags = uint32(Value.TranslateFlags(const_cast<const char**>(g_lNoFlags)));
	else if (m_Timing.EvalKey(Name, f))
		return;
	else if (Name == "CO")
		m_ColorOuter.ParseColor(Value, true);
	else if (Name == "CI")
		m_ColorInner.ParseColor(Value, true);
	else if (Name == "ROS")
		m_RadiusOuterStart = f;
	else if (Name == "ROE")
		m_RadiusOuterEnd = f;
	else if (Name == "RIS")
		m_RadiusInnerStart = f;
	else if (Name == "RIE")
		m_RadiusInnerEnd = f;
	else if (Name == "RTS")
		m_RadiusTimeStart = f;
	else if (Name == "RTE")
		m_RadiusTimeEnd = f;
	else if (Name == "RT")
		m_RadiusCurve = Named(g_lRadiusCurves);
	else if (Name == "SID")
	{
		// An outside number, limited before it is converted.
		m_nSides = (f >= 32000.0f) ? 32000 : ((f > 0.0f) ? int32(f) : 0);
	}
	else if (Name == "LO")
		m_LocalOffset.ParseString(Value);
	else if (Name == "AT")
		m_AlignType = Named(g_lAlignTypes);
	else if (Name == "RO")
		m_RotOffset = f;
	else if (Name == "R")
		m_RotSpeed = f;
	else if (Name == "RN")
		m_RotNoise = f;
	else if (Name == "GT")
		m_Geometry = Named(g_lGeometries);
	else if (Name == "TXT")
		m_TexMapping = Named(g_lMappings);
	else if (Name == "TXS")
		m_TexScale.ParseString(Value);
	else if (Name == "TXSC")
		m_TexScroll.ParseString(Value);
	else if (Name == "TXC")
		m_TexCentre.ParseString(Value);
	else
		CXR_Model_Custom::OnEvalKey(_pReg);
}

// Render keeps its curve value within 0 to 1, so each radius stays between its start and end and
// the largest of the four is enough. The disc is flat; the 1 unit up and down gives the box some
// height.
void CXR_Model_Disc2::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec*)
{
	const fp32 r = std::max(std::max(m_RadiusOuterStart, m_RadiusOuterEnd), std::max(m_RadiusInnerStart, m_RadiusInnerEnd));
	_Box.m_Min = CVec3Dfp32(-r, -r, -1.0f);
	_Box.m_Max = CVec3Dfp32(r, r, 1.0f);
}

// Works out time, fade, angle and radii, fills the vertex buffer for the chosen shape and hands it
// to the surface renderer. The frame members are overwritten on every call, so they hold only the
// last disc drawn with this model.
void CXR_Model_Disc2::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	if (!_pAnimState)
		return;
	// The wire container is optional; without one the disc is drawn and the line is left out.
	CWireContainer* pWires = dynamic_cast<CWireContainer*>(
		MRTC_GetObjectManager()->GetRegisteredObject("GAMECONTEXT.CLIENT.WIRECONTAINER").Get());
	const fp32 t = m_Timing.EffectTime(_pAnimState->m_AnimTime0);
	m_Time = t;
	m_EndTime2 = _pAnimState->m_AnimTime1;
	m_AnimColor = CEffectTiming::AnimColor(_pAnimState);
	m_Placement = _WMat;
	if (!std::isfinite(t))
		return;
	m_Fade = m_Timing.GetFade(t, m_EndTime2);
	if (!(m_Fade > 0.0f))
		return;

	// These counts must match the vertices and triangles added below. The rim has one point more
	// than it has sides, to close the seam: 8 sides give a ring 18 vertices and 16 triangles, a
	// fan 10 and 8. An unknown geometry value returns before a buffer is made.
	const int SID = m_nSides;
	int nV = 4, nT = 2;
	if (m_Geometry == DISC_GT_RING)
	{
		nV = 2 * SID + 2;
		nT = 2 * SID;
	}
	else if (m_Geometry == DISC_GT_FAN)
	{
		nV = SID + 2;
		nT = SID;
	}
	else if (m_Geometry != DISC_GT_QUAD)
		return;
	// A copy, because the surface needs its time scaled while the caller's state is constant.
	CXR_AnimStateRec State(*_pAnimState);
	State.m_AnimTime0 *= m_Timing.m_TimeScale;
	m_SurfaceRender.Init(m_pSurfaceContext, m_pEngine, &State, m_iSurface);
	if (!m_VBBuilder.Create(this, m_pVBM, nV, nT, MODELVB_COLORS | MODELVB_TEXCOORDS))
		return;
	// Possible only after Create has succeeded, as that supplies the buffer.
	m_VBBuilder.m_pVB->m_Priority += m_PriorityOffset;

	const fp32 a = m_RotSpeed * t + (CSinRandTable2::GetShared().GetRand(m_RotNoiseFreq * t) - 0.5f) * m_RotNoise + m_RotOffset;
	fp32 Outer = m_RadiusOuterStart, Inner = m_RadiusInnerStart;
	if (m_RadiusCurve != DISC_RT_NONE)
	{
		// The division relies on OnCreate, which switches the curve off unless the span is above
		// 0. Halfway through, a radius from 0 to 100 stands at 50 when linear, 93.75 with explode
		// and 6.25 with slowstart.
		fp32 u = Clamp01((t - m_RadiusTimeStart) / (m_RadiusTimeEnd - m_RadiusTimeStart));
		if (m_RadiusCurve == DISC_RT_EXPLODE)
			u = 1.0f - (1.0f - u) * (1.0f - u) * (1.0f - u) * (1.0f - u);
		else if (m_RadiusCurve == DISC_RT_SLOWSTART)
			u = u * u * u * u;
		Outer = m_RadiusOuterStart + u * (m_RadiusOuterEnd - m_RadiusOuterStart);
		Inner = m_RadiusInnerStart + u * (m_RadiusInnerEnd - m_RadiusInnerStart);
	}
	// The fade multiplies only the alpha; the colour channels keep their strength.
	auto Modulate = [&](const CVec4Dfp32& _c) {
		return Pack(CVec4Dfp32(_c.x * m_AnimColor.x, _c.y * m_AnimColor.y, _c.z * m_AnimColor.z, _c.w * m_AnimColor.w * m_Fade));
	};
	const CPixel32 ColOuter = Modulate(m_ColorOuter), ColInner = Modulate(m_ColorInner);
	CModelVBBuilder& B = m_VBBuilder;

	// Scales about the texture centre, then scrolls with time. With scale 2 and the default
	// centre, 0 becomes -0.5 and 1 becomes 1.5.
	auto TexWarp = [&](fp32& _u, fp32& _v) {
		const fp32 cu = m_TexCentre.x + 0.5f, cv = m_TexCentre.y + 0.5f;
		_u = cu + (_u - cu) * m_TexScale.x + m_TexScroll.x * t;
		_v = cv + (_v - cv) * m_TexScale.y + m_TexScroll.y * t;
	};
	// Adds one rim vertex. The texture angle leaves out the rotation, so the picture turns with
	// the disc. Point SID lies where point 0 does, but in the circular mapping its u is 1 instead
	// of 0, which is why the seam needs its own vertex.
	auto Edge = [&](int _k, fp32 _Radius, fp32 _TexRadius, CPixel32 _Col) {
		const fp32 d = fp32(_k) / fp32(SID);
		fp32 s, c;
		SinCosTurns(d + fp32(2.0 * M_PI) * a, s, c);
		fp32 ts, tc;
		SinCosTurns(d - 0.25f, ts, tc);
		fp32 u, v;
		if (m_TexMapping == DISC_TXT_MIRROR)
		{
			u = std::fabs(tc * _TexRadius);
			v = std::fabs(ts * _TexRadius);
		}
		else if (m_TexMapping == DISC_TXT_CIRCULAR)
		{
			u = d;
			v = 1.0f - _TexRadius;
		}
		else
		{
			u = (tc * _TexRadius + 1.0f) * 0.5f;
			v = (ts * _TexRadius + 1.0f) * 0.5f;
		}
		TexWarp(u, v);
		B.AddVertex(c * _Radius, s * _Radius, 0.0f, u, v, _Col);
	};

	if (m_Geometry == DISC_GT_QUAD)
	{
		fp32 sa, ca;
		SinCosTurns(a, sa, ca);
		// Outer is half the side length here: at angle 0 the corners lie at plus and minus Outer
		// on both axes. The two triangles share the diagonal from vertex 1 to vertex 2.
		const fp32 C = ca * Outer, S = sa * Outer;
		B.AddVertex(S + C, S - C, 0, 0, 0, ColOuter);
		B.AddVertex(C - S, S + C, 0, 1, 0, ColOuter);
		B.AddVertex(S - C, -C - S, 0, 0, 1, ColOuter);
		B.AddVertex(-S - C, C - S, 0, 1, 1, ColOuter);
		B.AddTriangle(0, 2, 1, 0);
		B.AddTriangle(1, 2, 3, 0);
	}
	else if (m_Geometry == DISC_GT_FAN)
	{
		// For the rect and mirror mappings these are the values Edge would give at texture radius
		// 0, so the picture runs evenly from centre to rim.
		fp32 u = (m_TexMapping == DISC_TXT_MIRROR) ? 0.0f : ((m_TexMapping == DISC_TXT_CIRCULAR) ? m_TexCentre.x : 0.5f);
		fp32 v = (m_TexMapping == DISC_TXT_MIRROR) ? 0.0f : ((m_TexMapping == DISC_TXT_CIRCULAR) ? 1.0f : 0.5f);
		TexWarp(u, v);
		B.AddVertex(0, 0, 0, u, v, ColInner);
		for (int k = 0; k <= SID; k++)
			Edge(k, Outer, 1.0f, ColOuter);
		// Rim vertices start at 1. Three sides give (0, 2, 1), (0, 3, 2) and (0, 4, 3), wound the
		// same way as the square and the ring.
		for (int k = 2; k <= SID + 1; k++)
			B.AddTriangle(0, k, k - 1, 0);
	}
	else
	{
		for (int k = 0; k <= SID; k++)
			Edge(k, Inner, 0.0f, ColInner);
		for (int k = 0; k <= SID; k++)
			Edge(k, Outer, 1.0f, ColOuter);
		// Inner vertices are 0 to SID and outer ones follow from SID + 1. The diagonal changes
		// direction from side to side: with 4 sides, side 0 gives (0, 1, 5) and (1, 6, 5), side 1
		// gives (1, 2, 7) and (7, 6, 1).
		for (int i = 0; i < SID; i++)
			if (i & 1)
			{
				B.AddTriangle(i, i + 1, SID + i + 2, 0);
				B.AddTriangle(SID + i + 2, SID + i + 1, i, 0);
			}
			else
			{
				B.AddTriangle(i, i + 1, SID + i + 1, 0);
				B.AddTriangle(i + 1, SID + i + 2, SID + i + 1, 0);
			}
	}

	// One position or texture coordinate that is not finite drops the whole disc before anything
	// is submitted. z needs no test, as every vertex has 0 there.
	for (int i = 0; i < B.m_nVertices; i++)
		if (!std::isfinite(B.m_pV[i].x) || !std::isfinite(B.m_pV[i].y) || !std::isfinite(B.m_pTV[i].x) ||
			!std::isfinite(B.m_pTV[i].y))
			return;
	if (B.m_nVertices && B.m_nTriangles)
	{
		CMat4Dfp32 WV;
		_WMat.Multiply(_VMat, WV);
		B.Finalize(WV);
		m_SurfaceRender.Render(B.m_pVB, m_pVBM, m_pEngine);
		if (pWires)
			pWires->RenderWire(CVec3Dfp32(-1500, -2000, -1200), _WMat.GetRow(3), CPixel32(0xFF00FF00u), 0.5f, false);
	}
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Disc2, CReferenceCount);
