/*
 * Shared base for models that build their geometry in code while rendering. Create fetches the
 * texture and surface contexts and then lets the subclass set itself up; the surface and texture
 * numbers it looks up by name are remembered, and OnPrecache prepares them. OnRender clips the
 * bound box, stores the engine, managers and light state of this draw in members and calls Render,
 * which queues the buffer that RenderVB filled. The buffer, surface and lighting helpers read
 * those members, so they depend on OnRender having run first.
 */
#include "XRCustomModel.h"

#include "MMisc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBManager.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRFogState.h"
#include "XRLight.h"
#include "XRSkeleton.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"
#include "XRUtil.h"

#include <cmath>
#include <string>

namespace
{
// The one light state of every procedural model.
TPtr<CXR_WorldLightState>& SharedLightState()
{
	static TPtr<CXR_WorldLightState> s_spWLS;
	return s_spWLS;
}

// Backspace (8) counts as blank, while vertical tab (11) and form feed (12) do not, so this is not
// the same set as isspace.
bool IsParamSpace(char _c) { return _c == 8 || _c == 9 || _c == 10 || _c == 13 || _c == 32; }

std::string TrimParam(const std::string& _s)
{
	size_t b = 0, e = _s.size();
	while (b < e && IsParamSpace(_s[b]))
		b++;
	while (e > b && IsParamSpace(_s[e - 1]))
		e--;
	return _s.substr(b, e - b);
}

// The text before the first "," (all of it without one); removes it and the comma.
std::string TakeItem(std::string& _Rest)
{
	const size_t Comma = _Rest.find(',');
	std::string Item = _Rest.substr(0, Comma);
	_Rest = (Comma == std::string::npos) ? std::string() : _Rest.substr(Comma + 1);
	return Item;
}

// The surface options and capabilities the engine draws with.
int SurfOptions(CXR_Engine* _pEngine) { return _pEngine ? _pEngine->GetVar(XR_ENGINE_SURFOPTIONS) : 0; }
int SurfCaps(CXR_Engine* _pEngine) { return _pEngine ? _pEngine->GetVar(XR_ENGINE_SURFCAPS) : 0; }
} // namespace

// With a fade time of 0 GetFade returns 1. The fades multiply by m_FadeTimeInv instead of
// dividing, so code that sets m_FadeTime must set its reciprocal too.
CXR_Model_Custom::CXR_Model_Custom()
	: m_pTextureContext(nullptr), m_pSurfaceContext(nullptr), m_BoundRadius(16.0f), m_FadeTime(0.0f),
	  m_FadeTimeInv(0.0f), m_pEngine(nullptr), m_pWLS(nullptr), m_pVBM(nullptr), m_pRC(nullptr)
{
}

// The destruction of any model, not just the last, drops the shared light state.
// GetSharedLightState makes a new one on demand, so the raw pointer it returns must not be kept
// beyond the current use.
CXR_Model_Custom::~CXR_Model_Custom() { SharedLightState() = nullptr; }

void CXR_Model_Custom::OnEvalKey(const CRegistry*) {}
void CXR_Model_Custom::AdjustTransform(CMat4Dfp32&, fp32&) {}
bool CXR_Model_Custom::RenderVB(CXR_VertexBuffer*, const CXR_AnimStateRec*, const CMat4Dfp32&, const CMat4Dfp32&)
{
	return false;
}
void CXR_Model_Custom::OnPreRender(const CXR_AnimStateRec*, const CMat4Dfp32&) {}
void CXR_Model_Custom::OnCreate(const char*) {}

void CXR_Model_Custom::Create(const char* _pParam)
{
	TPtr<CTextureContext> spTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT");
	if (!spTC)
		ThrowError("Create", "No texture-context available.");
	TPtr<CXR_SurfaceContext> spSC = MRTC_GetRegisteredObject<CXR_SurfaceContext>("SYSTEM.SURFACECONTEXT");
	if (!spSC)
		ThrowError("Create", "No surface-context available.");
	m_pTextureContext = spTC.Get();
	m_pSurfaceContext = spSC.Get();
	// Comes last because GetSurfaceID and GetTextureID return 0 while the contexts are null.
	OnCreate(_pParam);
}

fp32 CXR_Model_Custom::GetBound_Sphere(const CXR_AnimStateRec*) { return m_BoundRadius; }

void CXR_Model_Custom::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec*)
{
	_Box.m_Min = CVec3Dfp32(-m_BoundRadius, -m_BoundRadius, -m_BoundRadius);
	_Box.m_Max = CVec3Dfp32(m_BoundRadius, m_BoundRadius, m_BoundRadius);
}

void CXR_Model_Custom::PreRender(CXR_Engine* _pEngine, CXR_ViewClipInterface*, CXR_AnimStateRec* _pAnimState,
	const CMat4Dfp32& _WMat, const CMat4Dfp32&, int)
{
	m_pEngine = _pEngine;
	OnPreRender(_pAnimState, _WMat);
}

void CXR_Model_Custom::OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM,
	CXR_ViewClipInterface* _pViewClip, TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState,
	const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, int)
{
	if (_pViewClip)
	{
		// The axis-aligned box around the bound box's corners in world space.
		CBox3Dfp32 Box;
		GetBound_Box(Box, _pAnimState);
		CVec3Dfp32 lCorners[8];
		Box.GetVertices(lCorners);
		CVec3Dfp32 Min, Max;
		for (int i = 0; i < 8; i++)
		{
			CVec3Dfp32 p;
			lCorners[i].MultiplyMatrix(_WMat, p);
			for (int k = 0; k < 3; k++)
			{
				// The first corner (i == 0) seeds both limits, which hold no usable value before
				// it.
				Min.k[k] = (i == 0 || p.k[k] < Min.k[k]) ? p.k[k] : Min.k[k];
				Max.k[k] = (i == 0 || p.k[k] > Max.k[k]) ? p.k[k] : Max.k[k];
			}
		}
		// The clip test is also handed m_RenderInfo, from which AllocVB later takes its priority,
		// GetFogColor its flags and LightVertices its light volume. A false result skips the whole
		// draw.
		if (!_pViewClip->View_GetClip_Box(Min, Max, 0, 0, nullptr, &m_RenderInfo))
			return;
	}
	else
		m_RenderInfo.Clear();

	m_pEngine = _pEngine;
	m_pRC = _pRC;
	m_pVBM = _pVBM;
	m_pWLS = _spWLS.Get();
	Render(_pAnimState, _WMat, _VMat);
	// The light state is borrowed for the duration of Render only. With the pointer null again,
	// LightVertices returns false when called outside a draw; the engine, render context and
	// buffer manager pointers stay set.
	m_pWLS = nullptr;
}

void CXR_Model_Custom::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	CXR_VertexBuffer* pVB = AllocVB();
	// The buffer is queued only when RenderVB returns true. The base version returns false, so a
	// model that overrides neither method draws nothing.
	if (pVB && RenderVB(pVB, _pAnimState, _WMat, _VMat))
		m_pVBM->AddVB(pVB);
}

void CXR_Model_Custom::OnPrecache(CXR_Engine* _pEngine)
{
	MRTC_ProfileScope Scope("CXR_Model_Custom::OnPrecache", "XR_ENGINE");
	if (m_pSurfaceContext)
		for (int i = 0; i < m_liSurfaces.Len(); i++)
		{
			CXW_Surface* pSurf = m_pSurfaceContext->GetSurface(m_liSurfaces[i]);
			// Textures are prepared for the variant picked by the engine's options and
			// capabilities, the same choice Render_Surface makes from a surface pointer. A null
			// engine counts as 0 for both.
			CXW_Surface* pVariant = pSurf ? pSurf->GetSurface(SurfOptions(_pEngine), SurfCaps(_pEngine)) : nullptr;
			if (!pVariant)
				continue;
			pVariant->InitTextures(m_pTextureContext, false);
			pVariant->SetTextureFlags(1, 1);
		}
	if (m_pTextureContext)
		for (int i = 0; i < m_liTextures.Len(); i++)
			m_pTextureContext->SetTextureParam(m_liTextures[i], 1, 1);
}

// Splits "key=value" items at commas and passes each to OnEvalKey in a registry entry of its own.
// "size=4, red" gives SIZE with "4", then RED with an empty value. A value cannot contain a comma,
// but it may contain "=", since only the first one splits.
void CXR_Model_Custom::ParseKeys(const char* _pParam)
{
	if (!_pParam)
		return;
	std::string Rest(_pParam);
	std::string Item = TrimParam(TakeItem(Rest));
	// Both strings are tested: Rest is already empty while the last item is still waiting, and an
	// item can be empty in the middle of the list, as in "a,,b". An empty item is skipped but
	// still advances n.
	for (int n = 0; !Rest.empty() || !Item.empty(); n++)
	{
		if (!Item.empty())
		{
			const size_t Eq = Item.find('=');
			std::string Key = Item.substr(0, Eq);
			std::string Value = (Eq == std::string::npos) ? std::string() : Item.substr(Eq + 1);
			// Keys reach OnEvalKey in upper case, while values keep their case. The cast matters
			// because toupper is undefined for negative char values.
			for (char& c : Key)
				c = char(toupper((unsigned char)c));
			Key = TrimParam(Key);
			// An item without a key is named by its zero-based position: in "a=1,=5" the second
			// item becomes key "1" with value "5".
			if (Key.empty())
				Key = std::to_string(n);
			TPtr<CRegistry_Dynamic> spReg = new CRegistry_Dynamic;
			spReg->SetThisKey(Key.c_str(), TrimParam(Value).c_str());
			OnEvalKey(spReg.Get());
		}
		Item = TakeItem(Rest);
	}
}

// Returns null without a buffer manager, which OnRender supplies, or when an allocation fails, so
// callers must test the result. Attributes passed in are used as they are; otherwise a default set
// is allocated.
CXR_VertexBuffer* CXR_Model_Custom::AllocVB(CRC_Attributes* _pAttrib)
{
	if (!m_pVBM)
		return nullptr;
	CXR_VertexBuffer* pVB = m_pVBM->Alloc_VB();
	if (!pVB)
		return nullptr;
	pVB->m_Priority = m_RenderInfo.m_BasePriority_Transparent;
	if (!_pAttrib && !(_pAttrib = AllocAttrib()))
		return nullptr;
	pVB->m_pAttrib = _pAttrib;
	return pVB;
}

CRC_Attributes* CXR_Model_Custom::AllocAttrib()
{
	CRC_Attributes* pA = m_pVBM ? m_pVBM->Alloc_Attrib() : nullptr;
	if (pA)
		pA->SetDefault();
	return pA;
}

int CXR_Model_Custom::GetSurfaceID(const char* _pName)
{
	if (!m_pSurfaceContext)
		return 0;
	const int ID = m_pSurfaceContext->GetSurfaceID(_pName);
	if (ID < 1)
		return ID;
	// A surface is listed once however often it is requested, so OnPrecache handles it once.
	// Numbers below 1 are returned to the caller but not recorded.
	for (int i = 0; i < m_liSurfaces.Len(); i++)
		if (m_liSurfaces[i] == ID)
		{
			ConsoleWrite(CStr("$cf80Warning: Requested surface more than one time %s", _pName));
			return ID;
		}
	m_liSurfaces.Add(ID);
	return ID;
}

int CXR_Model_Custom::GetTextureID(const char* _pName)
{
	const int ID = m_pTextureContext ? m_pTextureContext->GetTextureID(_pName) : 0;
	// Unlike surfaces, textures are recorded on every request without a duplicate check; only
	// positive numbers are kept.
	if (ID > 0)
		m_liTextures.Add(ID);
	return ID;
}

void CXR_Model_Custom::Render_Surface(int _iSurface, CXR_VertexBuffer* _pVB, fp32 _Time, int _Flags)
{
	if (!m_pSurfaceContext || !_pVB)
		return;
	CXW_Surface* pSurf = m_pSurfaceContext->GetSurfaceVersionForEngine(_iSurface, m_pEngine);
	CXW_SurfaceKeyFrame* pKey = m_pSurfaceContext->GetSurfaceKeyForEngine(_iSurface, m_pEngine, _Time, 0);
	if (!pSurf || !pKey)
		return;
	// The surface's draw order is an offset on the buffer's own priority, so surfaces drawn from
	// buffers of equal priority sort by it.
	const fp32 Priority = _pVB->m_Priority + pSurf->m_DrawOrder;
	if (_pVB->m_pTransform[0])
		_Flags |= RENDERSURFACE_M2VALLOCATED;
	CXR_Util::Render_Surface(_Flags, pSurf, pKey, m_pEngine, m_pVBM, nullptr, nullptr, _pVB->m_pTransform[0], _pVB,
		Priority, 0.0001f, nullptr);
}

void CXR_Model_Custom::Render_Surface(CXW_Surface* _pSurface, CXR_VertexBuffer* _pVB, fp32 _Time, int _Flags)
{
	if (!_pSurface || !_pVB || !m_pSurfaceContext)
		return;
	CXW_Surface* pSurf = _pSurface->GetSurface(SurfOptions(m_pEngine), SurfCaps(m_pEngine));
	if (!pSurf)
		return;
	// The key frame may lie in the context's scratch key, so it is used at once and not kept
	// across another lookup.
	CXW_SurfaceKeyFrame* pKey = pSurf->GetFrame(0, _Time, m_pSurfaceContext->GetScratchKey());
	const fp32 Priority = _pVB->m_Priority + pSurf->m_DrawOrder;
	if (_pVB->m_pTransform[0])
		_Flags |= RENDERSURFACE_M2VALLOCATED;
	CXR_Util::Render_Surface(_Flags, pSurf, pKey, m_pEngine, m_pVBM, nullptr, nullptr, _pVB->m_pTransform[0], _pVB,
		Priority, 0.0001f, nullptr);
}

// The smaller of the fade-in and fade-out weights. With a fade time of 0.5 (inverse 2), scaled
// time 0.25 and end 0.4, the fade-in is 0.5 and the fade-out 0.15 * 2 = 0.3, so 0.3 is returned.
// _TimeScale stretches the elapsed time but not the end time; an end of 0 or less means no
// fade-out.
fp32 CXR_Model_Custom::GetFade(const CXR_AnimStateRec* _pAnimState, fp32 _TimeScale)
{
	const fp32 F = m_FadeTime;
	if (!(F > 0.0f))
		return 1.0f;
	const fp32 t = _TimeScale * _pAnimState->m_AnimTime0;
	const fp32 e = _pAnimState->m_AnimTime1;
	const fp32 r = e - t;
	const fp32 In = (t <= 0.0f) ? 0.0f : ((F > t) ? t * m_FadeTimeInv : 1.0f);
	fp32 Out = 1.0f;
	if (e > 0.0f)
		Out = (r <= 0.0f) ? 0.0f : ((F > r) ? r * m_FadeTimeInv : 1.0f);
	return (In < Out) ? In : Out;
}

fp32 CXR_Model_Custom::GetFadeIn(const CXR_AnimStateRec* _pAnimState)
{
	const fp32 t = _pAnimState->m_AnimTime0;
	return (t < m_FadeTime) ? t * m_FadeTimeInv : 1.0f;
}

fp32 CXR_Model_Custom::GetFadeOut(const CXR_AnimStateRec* _pAnimState)
{
	const fp32 t = _pAnimState->m_AnimTime0;
	const fp32 e = _pAnimState->m_AnimTime1;
	// An end time of 0 means the animation has no end, so nothing fades. Otherwise, with end 2,
	// fade time 0.5 and inverse 2, time 1.75 gives 0.5 and time 2 gives 0.
	if (e == 0.0f)
		return 1.0f;
	if (e - m_FadeTime < t)
		return (e <= t) ? 0.0f : (e - t) * m_FadeTimeInv;
	return 1.0f;
}

fp32 CXR_Model_Custom::GetDepthFogFade(const CMat4Dfp32& _Mat)
{
	CXR_FogState* pFog = m_pEngine ? m_pEngine->GetFogState() : nullptr;
	if (!pFog || !pFog->m_bDepthFog)
		return 1.0f;
	const CVec3Dfp32 Eye = pFog->m_Camera.GetRow(3);
	const CVec3Dfp32 Dir = pFog->m_Camera.GetRow(2);
	// Depth is measured along the camera's direction (row 2) from its position (row 3), not as
	// straight distance. With fog from 100 to 300, depth 150 gives t = 0.25 and a result of 0.75
	// times the density. Anything behind the camera gives 0.
	const fp32 Depth = (_Mat.GetRow(3) - Eye).Dot(Dir);
	if (Depth < 0.0f)
		return 0.0f;
	const fp32 Span = pFog->m_DepthFogEnd - pFog->m_DepthFogStart;
	// An empty fog span would divide by zero; it counts as full fog instead, which makes the
	// result 0.
	fp32 t = (Span != 0.0f) ? (Depth - pFog->m_DepthFogStart) / Span : 1.0f;
	t = (t < 0.0f) ? 0.0f : ((t > 1.0f) ? 1.0f : t);
	return (1.0f - t) * pFog->m_DepthFogDensity;
}

CPixel32 CXR_Model_Custom::GetFogColor(const CMat4Dfp32& _Mat)
{
	CXR_FogState* pFog = m_pEngine ? m_pEngine->GetFogState() : nullptr;
	// Without render flag 2 or a fog state the colour is 0. Otherwise one sample at the matrix's
	// position stands for the whole model.
	if (!(m_RenderInfo.m_Flags & 2) || !pFog)
		return CPixel32(0);
	pFog->SetTransform(nullptr);
	const CVec3Dfp32 Pos = _Mat.GetRow(3);
	CPixel32 Fog(0);
	pFog->VertexFog_Eval(1, &Pos, nullptr, &Fog);
	return Fog;
}

fp32 CXR_Model_Custom::ScaleTime(CXR_Engine* _pEngine, fp32 _x)
{
	if (!_pEngine)
		return _x;
	// The offset is added before scaling: 10 with offset 2 and factor 0.5 gives 6.
	return (_x + _pEngine->GetVarf(XR_ENGINE_LODOFFSET)) * _pEngine->GetVarf(XR_ENGINE_FOVFACTOR);
}

// Catmull-Rom weights for four neighbouring samples; they add up to 1. At _t = 0 they are 0, 1, 0,
// 0 and at _t = 1 they are 0, 0, 1, 0, so the curve passes through the two middle samples.
void CXR_Model_Custom::Spline_GetWeights(fp32 _t, fp32* _pW)
{
	const fp32 t2 = _t * _t, t3 = t2 * _t;
	_pW[0] = -0.5f * t3 + t2 - 0.5f * _t;
	_pW[1] = 1.5f * t3 - 2.5f * t2 + 1.0f;
	_pW[2] = -1.5f * t3 + 2.0f * t2 + 0.5f * _t;
	_pW[3] = 0.5f * t3 - 0.5f * t2;
}

fp32 CXR_Model_Custom::RandSpline(const fp32* _pW, int _Seed, fp32 _x)
{
	// The index selects the first of four consecutive random values: 2.3 gives 2, and -1.3 gives
	// -1. The weights are passed in, so one set can serve several seeds at the same _x.
	// Neighbouring seeds read overlapping values and give shifted copies of one curve.
	const int i = std::signbit(_x) ? int(std::lround(_x + 0.5f)) : int(std::lround(_x - 0.5f));
	return _pW[0] * MFloat_GetRand(_Seed + i) + _pW[1] * MFloat_GetRand(_Seed + i + 1) +
		   _pW[2] * MFloat_GetRand(_Seed + i + 2) + _pW[3] * MFloat_GetRand(_Seed + i + 3);
}

fp32 CXR_Model_Custom::RandLinear(int _Seed, fp32 _x)
{
	// At _x = 2.25 the result lies a quarter of the way from the value for _Seed + 2 to the one
	// for _Seed + 3.
	const int i = int(_x);
	const fp32 r0 = MFloat_GetRand(_Seed + i), r1 = MFloat_GetRand(_Seed + i + 1);
	return r0 + (r1 - r0) * (_x - fp32(i));
}

void CXR_Model_Custom::AddFlickerLight(const CXR_AnimStateRec* _pAnimState, const CVec3Dfp32& _Pos,
	const CVec3Dfp32& _Color, const CVec3Dfp32& _ColorSwing, fp32 _Range, fp32 _RangeScale)
{
	if (!m_pEngine)
		return;
	// The time comes from the animation state: a conversion that cannot be made (NaN,
	// out of range) gives the indefinite integer instead of undefined behaviour.
	const fp32 r = MFloat_GetRand(M_TruncToInt(_pAnimState->m_AnimTime0 * 512.0f));
	const CVec3Dfp32 Color = _Color + _ColorSwing * r;
	// Only the random part of the range fades; the base range and the colour do not.
	const fp32 Range = _Range + r * GetFade(_pAnimState, 1.0f) * _RangeScale;
	m_pEngine->Render_AddLight(_Pos, Color, Range, 0, 0, 0);
}

void CXR_Model_Custom::AddPulseLight(const CXR_AnimStateRec* _pAnimState, const CVec3Dfp32& _Pos,
	const CVec3Dfp32& _Color, const CVec3Dfp32& _ColorSwing, fp32 _Range, fp32 _RangeScale, fp32 _Frequency)
{
	if (!m_pEngine)
		return;
	fp32* pSine = nullptr;
	MFloat_GetSineTable(pSine);
	const fp32 Angle = _Frequency * _pAnimState->m_AnimTime0;
	// The constant is 65536 / (2 * pi), so a full turn becomes 65536 steps and the mask wraps any
	// number of turns, negative ones included. A quarter turn gives 16384: table entry 64,
	// fraction 0.
	const int a = int(std::lround(double(Angle) * 10430.378350470453)) & 0xFFFF;
	const int i = a >> 8, f = a & 0xFF;
	// Interpolates between neighbouring table entries; the mask makes entry 255 blend into entry 0
	// at the end of the turn.
	const fp32 s = pSine[i] + (pSine[(i + 1) & 255] - pSine[i]) * fp32(f) / 256.0f;
	// Maps the sine from -1..1 to 0..1, so the swing only adds to the base colour and range in
	// proportion.
	const fp32 v = (s + 1.0f) * 0.5f;
	const CVec3Dfp32 Color = _Color + _ColorSwing * v;
	const fp32 Range = _Range + v * GetFade(_pAnimState, 1.0f) * _RangeScale;
	m_pEngine->Render_AddLight(_Pos, Color, Range, 0, 0, 0);
}

CXR_WorldLightState* CXR_Model_Custom::GetSharedLightState()
{
	TPtr<CXR_WorldLightState>& spWLS = SharedLightState();
	if (!spWLS)
	{
		spWLS = new CXR_WorldLightState;
		if (!spWLS)
			ThrowMemError_static("GetSharedLightState");
		spWLS->Create(256, 4, 4);
	}
	return spWLS.Get();
}

// Leaves _Pos untouched when the skeleton or the attach point is missing, so the caller must give
// it a usable value beforehand.
void CXR_Model_Custom::GetAttachPosition(CXR_Skeleton* _pSkeleton, const CMat4Dfp32& _BoneMat, CVec3Dfp32& _Pos,
	int _iAttach)
{
	const CXR_SkeletonAttachPoint* pPoint = _pSkeleton ? _pSkeleton->GetAttachPoint(_iAttach) : nullptr;
	if (pPoint)
		pPoint->m_LocalPos.MultiplyMatrix(_BoneMat, _Pos);
}

void CXR_Model_Custom::GetAttachPosition(CXR_Skeleton* _pSkeleton, const CMat4Dfp32& _BoneMat, CVec3Dfp32& _Pos0,
	CVec3Dfp32& _Pos1, int _iAttach0, int _iAttach1)
{
	GetAttachPosition(_pSkeleton, _BoneMat, _Pos0, _iAttach0);
	GetAttachPosition(_pSkeleton, _BoneMat, _Pos1, _iAttach1);
}

bool CXR_Model_Custom::LightVertices(const CVec3Dfp32& _Pos, int _nV, const CVec3Dfp32* _pV, const CVec3Dfp32* _pN,
	CPixel32* _pColors, fp32 _Alpha, fp32 _Scale)
{
	// False means that no colours were written.
	if (!m_pWLS)
		return false;
	CXR_WorldLightState* pShared = GetSharedLightState();
	// Overwrites the shared state with this draw's lights near _Pos, so its earlier contents are
	// lost. GetBound_Sphere gets a null animation state here, which an override has to accept.
	pShared->CopyAndCull(m_pWLS, GetBound_Sphere(nullptr), _Pos, 3, 2);
	pShared->AddLightVolume(m_RenderInfo.m_pLightVolume, _Pos);
	// Links are set up after the light volume has been added and before GetFirst starts the list
	// that LightDiffuse reads.
	pShared->InitLinks();
	CXR_WorldLightState::LightDiffuse(pShared->GetFirst(), _nV, _pV, _pN, _pN == nullptr, _pColors, int(_Alpha * 255.0f),
		_Scale);
	return true;
}
