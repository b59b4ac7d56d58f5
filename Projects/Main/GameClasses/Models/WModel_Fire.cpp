// The fire and smoke models.
#include "WModel_Fire.h"

#include "EffectModelUtil.h"
#include "MMisc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MRegistry.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MWireContainer.h"
#include "Raster/MXR_VBManager.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRFogState.h"
#include "XRSkeleton.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
// A float of the anim state as a count or seed: limited to the 32-bit range, NaN 0.
int32 FloatToInt(fp32 _x)
{
	// NaN is the one value that differs from itself, so this comparison catches it without a
	// library call.
	if (!(_x == _x))
		return 0;
	// 2147483520 is the largest float below 2^31. The next float is 2^31 itself, which an int32
	// cannot hold, so converting it would be undefined.
	if (_x >= 2147483520.0f)
		return 2147483647;
	if (_x <= -2147483648.0f)
		return int32(-2147483647 - 1);
	return int32(_x);
}

// The fraction above the integer below; 0 for a value that is not finite (a product
// of a huge time).
fp32 Frac(fp32 _x) { return std::isfinite(_x) ? _x - std::floor(_x) : 0.0f; }

// Scales the top byte only and cuts off the fraction: alpha 128 with factor 0.5 gives 64. A
// negative or NaN factor fails the test for above 0 and gives alpha 0.
uint32 ScaleAlpha(uint32 _Color, fp32 _f)
{
	const fp32 a = fp32(_Color >> 24) * _f;
	const uint32 A = (a > 0.0f) ? ((a >= 255.0f) ? 255u : uint32(a)) : 0u;
	return (_Color & 0x00FFFFFFu) | (A << 24);
}

// The light of a fire whose D3 asks for one (bit 0x10000).
void AddFireLight(CXR_Model_Custom* _pModel, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat)
{
	// The unset value -1 has all bits set and would pass the bit test, so it is ruled out first.
	if (!_pAnimState || _pAnimState->m_Data[3] == -1 || !(_pAnimState->m_Data[3] & 0x10000))
		return;
	_pModel->AddFlickerLight(_pAnimState, _WMat.GetRow(3), CVec3Dfp32(1.0f, 0.6f, 0.0f), CVec3Dfp32(0.2f, 0.2f, 0.0f),
		128.0f, 0.0f);
}

CWireContainer* FindWireContainer()
{
	// The reference is dropped at once; the container lives while it is registered.
	TPtr<CWireContainer> spWC = MRTC_GetRegisteredObject<CWireContainer>("GAMECONTEXT.CLIENT.WIRECONTAINER");
	return spWC.Get();
}
} // namespace

// ---------------------------------------------------------------------------------
// CXR_Model_Flames
// ---------------------------------------------------------------------------------
CXR_Model_Flames::CXR_Model_Flames()
	: m_TextureID(0), m_BaseColor(0), m_MidColor(0), m_TipColor(0), m_BaseColor0(0), m_MidColor0(0), m_TipColor0(0),
	  m_FlameWidth(0), m_FlameHeight(0), m_ModelTime(0), m_SplineTime(0), m_nPoints(0), m_nFlames(0)
{
	for (fp32& w : m_lSplineWeights)
		w = 0.0f;
	memset(m_lPoints, 0, sizeof(m_lPoints));
	memset(m_lHeights, 0, sizeof(m_lHeights));
}

void CXR_Model_Flames::OnCreate(const char*)
{
	m_BoundRadius = 32.0f;
	m_TextureID = GetTextureID("INFERNO0");
}

// The random numbers come from _Seed alone, so a flame with the same seed keeps its character from
// frame to frame and only the time moves it. RandSpline reads m_lSplineWeights and m_SplineTime,
// which RenderPatch must have set for the frame.
void CXR_Model_Flames::AddFlame(const CVec3Dfp32& _Base, const CVec3Dfp32& _Dir, fp32 _Strength, int32& _Seed,
	CXR_BeamStrip* _pPoints, int32& _nPoints)
{
	const int32 s = _Seed;
	_Seed += 2;
	// The texture scrolls by -2 plus a fifth of a random number per second, so neighbouring flames
	// do not scroll in step.
	const fp32 Offset = MFloat_GetRand(s) + (0.2f * MFloat_GetRand(s + 1) - 2.0f) * m_ModelTime;
	fp32 w = m_FlameWidth;
	CVec3Dfp32 Pos = _Base;
	for (int i = 0; i < 3; i++)
	{
		CXR_BeamStrip& P = _pPoints[_nPoints++];
		P.m_Pos = Pos;
		P.m_Width = w;
		P.m_TextureYOfs = Offset;
		// All flames share one strip without chain breaks. The piece from one flame's tip to the
		// next one's base has alpha 0 at both ends, which is what keeps it invisible.
		P.m_Color = (i == 0) ? m_BaseColor0 : ((i == 1) ? m_MidColor : m_TipColor0);
		P.m_Flags = 0;
		// The widths are 1, 0.69 and 0.38 of the flame width: 8 gives 8, 5.52 and 3.04.
		w -= 0.31f * m_FlameWidth;
		const fp32 r0 = RandSpline(m_lSplineWeights, _Seed, m_SplineTime);
		const fp32 r1 = RandSpline(m_lSplineWeights, _Seed + 1, m_SplineTime);
		const fp32 r2 = RandSpline(m_lSplineWeights, _Seed + 2, m_SplineTime);
		// The step after the third point moves a position that is no longer stored, but its three
		// seeds still count: 2 + 3 x 3 = 11 per flame. Skipping it would change the shape of every
		// following flame.
		_Seed += 3;
		Pos.z += (r0 + 0.5f) * m_FlameHeight;
		Pos.x += (r2 - 0.5f) * m_FlameWidth / 2.0f;
		Pos.y += (r1 - 0.5f) * m_FlameWidth / 2.0f;
		// The factor is 0 after the base and 1 after the middle point, so the middle point stays
		// and the tip is pushed by _Dir * _Strength.
		if (_Strength > 0.0f)
			Pos += _Dir * (fp32(i * i) * _Strength);
	}
}

// Callers must have ruled out a null _pAnimState. A negative flame count, or one above 85, draws
// nothing: 86 x 3 = 258 points would overrun the strip. _Patch is changed when D3 carries heights.
bool CXR_Model_Flames::RenderPatch(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState,
	const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, CPatch& _Patch)
{
	// Reset before the early returns, so a frame that draws nothing does not leave the last
	// frame's counts behind.
	m_nPoints = 0;
	m_nFlames = 0;
	if (CWireContainer* pWC = FindWireContainer())
		pWC->RenderMatrix(_WMat, 20.0f, true, CPixel32(0xFF7F0000u), CPixel32(0xFF007F00u), CPixel32(0xFF00007Fu));

	const fp32 Fade = GetFade(_pAnimState, 1.0f) * GetDepthFogFade(_WMat);
	// Written as a negation so that a NaN fade also draws nothing.
	if (!(Fade > 0.0f))
		return false;
	m_BaseColor = ScaleAlpha(_Patch.m_lColors[0], Fade);
	m_MidColor = ScaleAlpha(_Patch.m_lColors[1], Fade);
	m_TipColor = ScaleAlpha(_Patch.m_lColors[2], Fade);
	// AddFlame takes base and tip from these alpha-0 colours, so the fade reaches the picture
	// through the middle colour alone.
	m_BaseColor0 = _Patch.m_lColors[0] & 0x00FFFFFFu;
	m_MidColor0 = _Patch.m_lColors[1] & 0x00FFFFFFu;
	m_TipColor0 = _Patch.m_lColors[2] & 0x00FFFFFFu;
	m_FlameWidth = _Patch.m_Width;
	// D3 replaces the caller's single height by two: 0x2814 gives 40 at the centre and 20 at the
	// rim. The light bit 0x10000 lies above both bytes and does not disturb them.
	if (_pAnimState->m_Data[3] != -1)
	{
		_Patch.m_Outer = fp32((_pAnimState->m_Data[3] >> 8) & 0xFF);
		_Patch.m_Inner = fp32(_pAnimState->m_Data[3] & 0xFF);
	}
	m_ModelTime = _pAnimState->m_AnimTime0;
	m_SplineTime = m_ModelTime * 1.2f;
	// The weights depend on the time only, so they are worked out once here and shared by all
	// flames of the patch.
	Spline_GetWeights(Frac(m_SplineTime), m_lSplineWeights);

	// Three points a flame against the strip's 256.
	if (_Patch.m_nFlames < 0 || int64(_Patch.m_nFlames) * 3 > FLAMES_MAXPOINTS)
		return false;
	int32 Seed = _Patch.m_Seed;
	const CVec3Dfp32 Zero(0.0f, 0.0f, 0.0f);
	for (int f = 0; f < _Patch.m_nFlames; f++)
	{
		// With random numbers from 0 to 1 the offsets run from -0.5 to 0.5, so an m_U of length
		// 100 spreads the bases 50 to either side of the centre.
		const fp32 r1 = MFloat_GetRand(Seed) - 0.5f, r2 = MFloat_GetRand(Seed + 1) - 0.5f;
		Seed += 2;
		const fp32 Height =
			_Patch.m_Inner + (_Patch.m_Outer - _Patch.m_Inner) * (1.0f - std::sqrt(4.0f * r2 * r2 + 4.0f * r1 * r1));
		// The height falls linearly from m_Outer at the centre to m_Inner at offset 0.5. With 20
		// and 40, an offset of (0.3, 0) gives 20 + 20 x 0.4 = 28, while (0.45, 0.45) gives about
		// 14.5 and is dropped, which rounds off the corners. With equal heights nothing is dropped
		// and the whole rectangle burns. A dropped flame uses up two seeds, not thirteen.
		if (Height < _Patch.m_Inner)
			continue;
		m_FlameHeight = Height;
		m_lHeights[m_nFlames] = Height;
		AddFlame(_Patch.m_Centre + _Patch.m_U * r1 + _Patch.m_V * r2, Zero, 0.0f, Seed, m_lPoints, m_nPoints);
		m_nFlames++;
	}

	CRC_Attributes* pA = _pVB->m_pAttrib;
	pA->Attrib_RasterMode(CRC_RASTERMODE_ALPHAADD);
	pA->Attrib_Disable(4);
	pA->Attrib_TextureID(0, m_TextureID);
	_pVB->m_Priority = m_RenderInfo.m_BasePriority_Transparent + 30.0f;
	// The points were built from the world matrix and are already in world space, so the model
	// matrix passed on is the identity.
	CMat4Dfp32 Unit;
	Unit.Unit();
	return CXR_Util::Render_BeamStrip(m_pVBM, _pVB, Unit, _VMat, m_lPoints, m_nPoints, CXR_BEAMFLAGS_EDGEFADE);
}

// ---------------------------------------------------------------------------------
// CXR_Model_Fire
// ---------------------------------------------------------------------------------
void CXR_Model_Fire::OnCreate(const char* _pParam)
{
	// The two values are reciprocals (1 / 0.5 = 2) and must be changed together.
	m_FadeTime = 0.5f;
	m_FadeTimeInv = 2.0f;
	CXR_Model_Flames::OnCreate(_pParam);
}

// Unpacks the patch from the anim state and leaves the drawing to RenderPatch. The ids are cut to
// 16 bits first, so that the high byte of a negative id is still a value from 0 to 255.
bool CXR_Model_Fire::RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
	const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_Fire::RenderVB", "XR_ENGINE");
	if (!_pAnimState)
		return false;
	const uint16 I0 = uint16(_pAnimState->m_Anim0), I1 = uint16(_pAnimState->m_Anim1);
	CPatch Patch;
	// An I0 of 0x2040 gives a patch 64 long on the first axis and 32 on the second.
	Patch.m_U = _WMat.GetRow(0) * fp32(I0 & 0xFF);
	Patch.m_V = _WMat.GetRow(1) * fp32(I0 >> 8);
	Patch.m_Centre = _WMat.GetRow(3);
	Patch.m_nFlames = FloatToInt(_pAnimState->m_AnimAttr0);
	// A count of 0, which is also what a NaN becomes, stands for the default of 15.
	if (Patch.m_nFlames == 0)
		Patch.m_nFlames = 15;
	Patch.m_Seed = FloatToInt(_pAnimState->m_AnimAttr1);
	// An unset colour of -1 reads as 0xFFFFFFFF, opaque white.
	for (int i = 0; i < 3; i++)
		Patch.m_lColors[i] = uint32(_pAnimState->m_Data[i]);
	// A width byte of 0 means 8. The height byte has no such default and is used for rim and
	// centre alike unless D3 gives two heights.
	Patch.m_Width = (I1 >> 8) ? fp32(I1 >> 8) : 8.0f;
	Patch.m_Inner = Patch.m_Outer = fp32(I1 & 0xFF);
	return RenderPatch(_pVB, _pAnimState, _WMat, _VMat, Patch);
}

void CXR_Model_Fire::OnPreRender(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat)
{
	AddFireLight(this, _pAnimState, _WMat);
}

// ---------------------------------------------------------------------------------
// CXR_Model_Fire_Ext
// ---------------------------------------------------------------------------------
CXR_Model_Fire_Ext::CXR_Model_Fire_Ext()
	: m_EndWidth(16), m_EndHeight(16), m_EndLength(16), m_StartLength(16), m_EndDepth(16), m_StartDepth(16),
	  m_StartWidth(16), m_StartHeight(16), m_GrowTime(0), m_nFlameKey(15), m_Seed(0)
{
	m_lColorKeys[0] = m_lColorKeys[1] = m_lColorKeys[2] = -1;
}

// All fields are set back to their defaults before the keys are parsed, so ParseKeys has to stay
// last: a key that is absent keeps its default, and nothing remains from an earlier creation.
void CXR_Model_Fire_Ext::OnCreate(const char* _pParam)
{
	CXR_Model_Flames::OnCreate(_pParam);
	m_TextureID = GetTextureID("INFERNO0");
	m_EndWidth = m_EndHeight = m_EndLength = m_StartLength = m_EndDepth = m_StartDepth = m_StartWidth = m_StartHeight =
		16.0f;
	m_GrowTime = 0.0f;
	m_nFlameKey = 15.0f;
	m_Seed = 0;
	m_lColorKeys[0] = m_lColorKeys[1] = m_lColorKeys[2] = -1;
	m_FadeTime = 0.5f;
	m_FadeTimeInv = 2.0f;
	ParseKeys(_pParam);
}

void CXR_Model_Fire_Ext::OnEvalKey(const CRegistry* _pReg)
{
	const CStr Name = _pReg->GetThisName();
	const CStr Value = _pReg->GetThisValue();
	// A further float key needs just a row here: the member pointer tells the loop below which
	// field to fill.
	static const struct
	{
		const char* m_pKey;
		fp32 CXR_Model_Fire_Ext::*m_pField;
	} s_lFloats[] = {{"EW", &CXR_Model_Fire_Ext::m_EndWidth}, {"EH", &CXR_Model_Fire_Ext::m_EndHeight},
		{"EL", &CXR_Model_Fire_Ext::m_EndLength}, {"LE", &CXR_Model_Fire_Ext::m_StartLength},
		{"ED", &CXR_Model_Fire_Ext::m_EndDepth}, {"DP", &CXR_Model_Fire_Ext::m_StartDepth},
		{"WI", &CXR_Model_Fire_Ext::m_StartWidth}, {"HT", &CXR_Model_Fire_Ext::m_StartHeight},
		{"GT", &CXR_Model_Fire_Ext::m_GrowTime}};
	for (const auto& F : s_lFloats)
		if (Name == F.m_pKey)
		{
			NEffectModelUtil::ReadFloatKey(Value, this->*F.m_pField);
			return;
		}
	static const char* const s_lColorKeys[3] = {"BC", "MC", "TC"};
	for (int i = 0; i < 3; i++)
		if (Name == s_lColorKeys[i])
		{
			m_lColorKeys[i] = Value.Val_int();
			return;
		}
	// "TX" replaces the texture chosen in OnCreate; names not known here go on to the base class.
	if (Name == "TX")
		m_TextureID = GetTextureID(Value.Str());
	else if (Name == "NF")
		m_nFlameKey = fp32(Value.Val_int());
	else if (Name == "SE")
		m_Seed = Value.Val_int();
	else
		CXR_Model_Flames::OnEvalKey(_pReg);
}

// Builds the same patch as CXR_Model_Fire, but from the creation keys. The anim state supplies the
// time, the fade and, through D3, heights that override the keys.
bool CXR_Model_Fire_Ext::RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
	const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_Fire_Ext::RenderVB", "XR_ENGINE");
	if (!_pAnimState)
		return false;
	const fp32 T = _pAnimState->m_AnimTime0;
	const bool bGrowing = T < m_GrowTime;
	// With a grow time of 2 and a time of 0.5, g is 0.25, so a length going from 16 to 48 is 24.
	// With a grow time of 0 and a time from 0 on, the end sizes apply at once and nothing is
	// divided.
	const fp32 g = bGrowing ? T / m_GrowTime : 1.0f;
	auto Grow = [&](fp32 _Start, fp32 _End) { return bGrowing ? _Start + (_End - _Start) * g : _End; };
	CPatch Patch;
	Patch.m_U = _WMat.GetRow(0) * Grow(m_StartLength, m_EndLength);
	Patch.m_V = _WMat.GetRow(1) * Grow(m_StartDepth, m_EndDepth);
	Patch.m_Centre = _WMat.GetRow(3);
	// A count of 0 stays 0 here and is not turned into 15 as in CXR_Model_Fire.
	Patch.m_nFlames = FloatToInt(std::ceil(m_nFlameKey)); // the loop runs while the index is below "NF"
	Patch.m_Seed = m_Seed;
	for (int i = 0; i < 3; i++)
		Patch.m_lColors[i] = uint32(m_lColorKeys[i]);
	Patch.m_Width = Grow(m_StartWidth, m_EndWidth);
	Patch.m_Inner = Patch.m_Outer = Grow(m_StartHeight, m_EndHeight);
	return RenderPatch(_pVB, _pAnimState, _WMat, _VMat, Patch);
}

void CXR_Model_Fire_Ext::OnPreRender(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat)
{
	AddFireLight(this, _pAnimState, _WMat);
}

// ---------------------------------------------------------------------------------
// CXR_Model_FireTorch
// ---------------------------------------------------------------------------------
CXR_Model_FireTorch::CXR_Model_FireTorch() : m_iAttach(1), m_LightRange(256.0f), m_LightIntensity(0), m_LightColor(0) {}

// The fields are read by position, each GetStrSep taking the next one off Rest, so the order of
// these calls is the format. Without text, intensity and colour are left alone; they are 0 after
// construction, which makes the light black.
void CXR_Model_FireTorch::OnCreate(const char* _pParam)
{
	CXR_Model_Fire::OnCreate(_pParam);
	if (_pParam && *_pParam)
	{
		CStr Rest(_pParam);
		m_LightRange = fp32(Rest.GetStrSep(",").Val_int());
		m_iAttach = Rest.GetStrSep(",").Val_int();
		fp32 Intensity = 0.0f;
		NEffectModelUtil::ReadFloatKey(Rest.GetStrSep(","), Intensity);
		// An intensity of 0 or less means 1.
		m_LightIntensity = (Intensity <= 0.0f) ? 1.0f : Intensity;
		m_LightColor = Rest.GetStrSep(",").Val_int();
	}
	else
	{
		m_iAttach = 1;
		m_LightRange = 256.0f;
	}
}

// Replaces the light of CXR_Model_Fire, so bit 0x10000 of D3 has no effect on a torch. The radius
// moves between random values 15 times a second.
void CXR_Model_FireTorch::OnPreRender(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat)
{
	if (!_pAnimState || !m_pEngine)
		return;
	const fp32 T = _pAnimState->m_AnimTime0;
	const fp32 t = T * 15.0f;
	const fp32 d = std::floor(t);
	const fp32 f = t - d;
	// The random table is read modulo its 512 entries: the index wraps instead of
	// overflowing for a huge time.
	const int32 e = int32((uint32(FloatToInt(d)) * 4u) & 511u);
	// The position for a model without a skeleton: 32 units along its third axis.
	CVec3Dfp32 Pos = _WMat.GetRow(3) + _WMat.GetRow(2) * 32.0f;
	if (_pAnimState->m_pSkeleton)
		GetAttachPosition(const_cast<CXR_Skeleton*>(_pAnimState->m_pSkeleton), _WMat, Pos, m_iAttach);
	// The light grows by 480 a second up to its range; 256 is reached after about 0.53 s.
	const fp32 Grow = std::min(T * 480.0f, m_LightRange);
	// Each step ends on entry e + 3, and the next step, with e four higher, starts from that same
	// entry, so the radius never jumps. At time 0.5, t is 7.5 and e is 28: halfway from entry 27
	// to entry 31.
	const fp32 Now = Grow + MFloat_GetRand(e + 3) * m_LightRange / 15.0f;
	const fp32 Before = Grow + MFloat_GetRand(e - 1) * m_LightRange / 15.0f;
	const uint32 C = uint32(m_LightColor);
	// Red is not masked, so the colour must stay within 0xRRGGBB; higher bits would brighten the
	// red.
	const CVec3Dfp32 Color =
		CVec3Dfp32(fp32(C >> 16) / 256.0f, fp32((C >> 8) & 0xFF) / 256.0f, fp32(C & 0xFF) / 256.0f) * m_LightIntensity;
	m_pEngine->Render_AddLight(Pos, Color, (Before + (Now - Before) * f) * 2.0f, 0, 0, 1);
}

// Runs the normal fire on a changed copy of the anim state, since the original is const. Flame
// count, seed, patch size and D3 still come from the caller's state, and heights in D3 override
// the 5 set here.
bool CXR_Model_FireTorch::RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
	const CMat4Dfp32& _VMat)
{
	if (!_pAnimState || !_pAnimState->m_pSkeleton)
		return false;
	CXR_AnimStateRec Torch(*_pAnimState);
	Torch.m_Anim1 = 0x0305; // height 5, width 3
	// The flame shows only where its middle colour has alpha: the torch's is opaque.
	Torch.m_Data[0] = int32(0x00FF5300u);
	Torch.m_Data[1] = int32(0xFFFFB871u);
	// Only the position is taken over, so the patch stays level with the world axes however the
	// torch is held.
	CMat4Dfp32 Mat;
	Mat.Unit();
	CVec3Dfp32 Pos = _WMat.GetRow(3);
	GetAttachPosition(const_cast<CXR_Skeleton*>(_pAnimState->m_pSkeleton), _WMat, Pos, m_iAttach);
	Mat.SetRow(3, Pos);
	return CXR_Model_Fire::RenderVB(_pVB, &Torch, Mat, _VMat);
}

// ---------------------------------------------------------------------------------
// CXR_Model_Smoke
// ---------------------------------------------------------------------------------
CXR_Model_Smoke::CXR_Model_Smoke() : m_TextureID(0), m_nPuffs(0), m_LOD(1.0f) { memset(m_lPuffs, 0, sizeof(m_lPuffs)); }

void CXR_Model_Smoke::OnCreate(const char*)
{
	m_TextureID = GetTextureID("SMOKE01");
	m_BoundRadius = 256.0f;
}

// With limits 10 and 30, depth 100 gives 40.96 and so 30 puffs, depth 200 gives 20.48 and so 20
// puffs with weight 0.48, and depth 500 gives 8.19 and so 10 puffs.
int CXR_Model_Smoke::PuffCount(fp32 _Depth, int _Min, int _Max, fp32& _LOD)
{
	// The count is the whole part of 4096 / depth: it passes the maximum from
	// max + 1 on and stays at or below the minimum under min + 1. The comparisons are
	// made on the real number, so a depth of 0 (or one that makes the quotient huge or
	// not a number) gives the maximum instead of an undefined conversion.
	int Count;
	const fp32 c = (_Depth != 0.0f) ? 4096.0f / _Depth : 0.0f;
	if (_Depth == 0.0f || !(c < fp32(_Max) + 1.0f))
	{
		Count = _Max;
		_LOD = 1.0f;
	}
	else if (c < fp32(_Min) + 1.0f)
	{
		Count = _Min;
		_LOD = 1.0f;
	}
	else
	{
		Count = int(c);
		// As the camera nears, the last puff's weight climbs towards 1, then the next puff joins
		// with weight 0. The column therefore thickens without a visible pop.
		_LOD = c - fp32(Count);
	}
	// The maximum can be 255 when it comes from an id byte, more than m_lPuffs holds.
	return std::min(Count, int(SMOKE_MAXPUFFS));
}

bool CXR_Model_Smoke::RenderVB(CXR_VertexBuffer* _pVB, const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
	const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_Smoke::RenderVB", "XR_ENGINE");
	m_nPuffs = 0;
	// Each puff's age is the fraction of a product with the time, and its turn goes to
	// the particle builder's integer sine: a time that is not finite draws nothing.
	if (!_pAnimState || !std::isfinite(_pAnimState->m_AnimTime0))
		return false;
	const uint16 I0 = uint16(_pAnimState->m_Anim0), I1 = uint16(_pAnimState->m_Anim1);
	// The defaults apply when the whole id is 0, not byte by byte: 0x1E0A spells out the same 30
	// and 10.
	const int MaxPuffs = I0 ? (I0 >> 8) : 30, MinPuffs = I0 ? (I0 & 0xFF) : 10;
	const fp32 SizeStep = I1 ? fp32(I1 >> 8) : 40.0f, Spread = I1 ? fp32(I1 & 0xFF) : 20.0f;
	const uint32 D1 = uint32(_pAnimState->m_Data[1]), D2 = uint32(_pAnimState->m_Data[2]);
	// The high half is the rise and the low half the drift, so 0x00400014 equals the defaults 64
	// and 20.
	const fp32 Rise = (_pAnimState->m_Data[1] == -1) ? 64.0f : fp32(D1 >> 16);
	const fp32 Drift = (_pAnimState->m_Data[1] == -1) ? 20.0f : fp32(D1 & 0xFFFF);
	const fp32 TurbAmp = (_pAnimState->m_Data[2] == -1) ? 0.0f : fp32(D2 >> 16);
	const fp32 TurbRate = (_pAnimState->m_Data[2] == -1) ? 4.0f : fp32(D2 & 0xFFFF);
	const fp32 Speed = (_pAnimState->m_Data[3] == -1) ? 0.25f : fp32(_pAnimState->m_Data[3]) / 256.0f;
	const uint32 Color = uint32(_pAnimState->m_Data[0]);

	CMat4Dfp32 M;
	_WMat.Multiply(_VMat, M);
	CRC_Attributes* pA = _pVB->m_pAttrib;
	pA->Attrib_Disable(4);
	pA->Attrib_TextureID(0, m_TextureID);
	pA->Attrib_RasterMode(CRC_RASTERMODE_ALPHABLEND);
	if (CXR_FogState* pFog = m_pEngine ? m_pEngine->GetFogState() : nullptr)
		pFog->DepthFog_SetAttrib(pA, 0, 1.0f);

	// The added 100 s spreads the ages at time 0; without it every puff would start at age 0 in
	// the same spot.
	const fp32 Tt = _pAnimState->m_AnimTime0 + 100.0f;
	const int Count = PuffCount(M.k[3][2], MinPuffs, MaxPuffs, m_LOD);
	CMat4Dfp32 Inv;
	_WMat.InverseOrthogonal(Inv);
	// The world's vertical expressed in model space, so the smoke rises straight up even from a
	// tilted model.
	const CVec3Dfp32 Up = Inv.GetRow(2);
	const fp32 Fog = GetDepthFogFade(_WMat);
	const int I0Seed = int(_pAnimState->m_Anim0);
	int s = I0Seed;
	for (int j = 0; j < Count; j++)
	{
		// The age, from 0 to below 1. Each puff uses four seeds, so puff j starts at I0Seed + 4j
		// and keeps its course when the count changes with distance.
		const fp32 f = Frac((MFloat_GetRand(s) + 1.0f) * Tt * Speed);
		s++;
		CXR_Particle2& P = m_lPuffs[j];
		P.m_Pos = Up * (f * f * Rise);
		const fp32 g = 1.0f - f;
		P.m_Pos.x += Drift * (1.0f - g * g);
		P.m_Angle = (MFloat_GetRand(s) - 0.5f) * f * f;
		s++;
		// Here x and y are assigned, not added to, so turbulence takes the place of the drift. All
		// puffs read the same two curves, shifted by their age, which makes the column sway as a
		// whole.
		if (TurbAmp > 0.0f)
		{
			const fp32 tt = f * TurbRate + Tt;
			fp32 lW[4];
			Spline_GetWeights(Frac(tt), lW);
			P.m_Pos.x = (RandSpline(lW, I0Seed + 200, tt) - 0.5f) * f * TurbAmp;
			P.m_Pos.y = (RandSpline(lW, I0Seed + 400, tt) - 0.5f) * f * TurbAmp;
		}
		P.m_Pos.x += (MFloat_GetRand(s) - 0.5f) * f * Spread;
		s++;
		P.m_Pos.y += (MFloat_GetRand(s) - 0.5f) * f * Spread;
		s++;
		P.m_Size = (2.0f * f + 1.0f) * SizeStep;
		// The alpha is 0 at both ends of a puff's life, hiding the jump back to the origin, and
		// peaks at about 0.96 at age 1/3.
		fp32 a = 6.5f * g * g * f;
		if (j == Count - 1)
			a *= m_LOD;
		const fp32 Alpha = a * Fog * fp32(Color >> 24);
		// The limit of 1.0e6 comes before the conversion to int, which would be undefined for a
		// larger float than an int can hold.
		P.m_Color = (Color & 0x00FFFFFFu) | (uint32((Alpha > 0.0f) ? std::min(255, int(std::min(Alpha, 1.0e6f))) : 0) << 24);
	}
	m_nPuffs = Count;
	return CXR_Util::Render_Particles(m_pVBM, _pVB, M, m_lPuffs, Count, nullptr, CXR_PARTICLETYPE_ANGLE, nullptr);
}

MRTC_IMPLEMENT_DYNAMIC_FLAGS(CXR_Model_Flames, CXR_Model_Custom, 0x100);
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Fire, CXR_Model_Flames);
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Fire_Ext, CXR_Model_Flames);
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_FireTorch, CXR_Model_Fire);
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Smoke, CXR_Model_Custom);
