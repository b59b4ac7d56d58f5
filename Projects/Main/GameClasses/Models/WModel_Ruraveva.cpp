// The ocean patch model.
#include "WModel_Ruraveva.h"
#include "GridStrips.h"
#include "Vav/RuravevaWater.h"

#include "MMisc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Raster/MTextureContainer_DynBump.h"
#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBManager.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRSurfaceContext.h"
#include "XRUtil.h"

#include <algorithm>
#include <cmath>

namespace
{
// Surface flag that makes OnRender fill two tangent streams, passed as texture coordinate sets 2
// and 3.
constexpr uint32 kSurfFlagTangents = 0x100000;
constexpr fp32 kRefractionRatio = 1.33f;

void Warn(const CStr& _Text)
{
	// The literal is split after \xA7 because a hex escape takes in every hex digit that follows,
	// and "cf80" would become part of it.
	ConsoleWrite(CStr("\xA7" "cf80WARNING: (CXR_Model_Ruraveva::OnCreate) ") + _Text);
}
} // namespace

CXR_Model_Ruraveva::CXR_Model_Ruraveva()
	: m_spWLS(new CXR_WorldLightState), m_LastUpdateTime(-1.0f), m_DynBumpTextureID(0), m_PlaceholderTextureID(0),
	  m_iSurface(0), m_Res(7), m_T1(4), m_T2(32), m_Height(15.0f), m_LowCut(0.75f), m_HighCut(0.0f),
	  m_Choppiness(0.4f), m_AllDirections(0), m_WindSpeed(32.0f), m_Scale(64.0f), m_SpectrumSize(100.0f)
{
	ConsoleWrite("\xA7" "cf80RURAVEVA: Constructor");
}

CXR_Model_Ruraveva::~CXR_Model_Ruraveva()
{
	ConsoleWrite("\xA7" "cf80RURAVEVA: Destructor");
	// The dynamic bump texture must not keep pointing at the image about to go.
	if (m_pWater)
	{
		TPtr<CTextureContainer_DynBump> spDynBump =
			MRTC_GetRegisteredObject<CTextureContainer_DynBump>("SYSTEM.TCDYNBUMP");
		// Slot 0 is shared, so it is cleared only while it still holds this model's normal map;
		// another water may have bound its own since.
		if (spDynBump && spDynBump->GetNumLocal() > 0 && spDynBump->GetTexture(0, 0) == m_pWater->GetNormalMap())
			spDynBump->SetDynBump(0, "DynWaterBump", nullptr);
	}
	m_pWater.reset();
	m_spKeyFrame = nullptr;
	m_spWLS = nullptr;
}

// Stores values as given. RES, T1 and T2 are limited later in OnCreate, once all keys are in,
// because T1's range depends on T2. Unknown keys go to the base class.
void CXR_Model_Ruraveva::OnEvalKey(const CRegistry* _pReg)
{
	const CStr Name = _pReg->GetThisName();
	const CStr Value = _pReg->GetThisValue();
	if (Name == "SU")
	{
		CStr Text = Value;
		// Keeps the text before the first space, then before the first #, so "Sea#2 x" gives
		// "Sea".
		const CStr Surface = Text.GetStrSep(" ").GetStrSep("#");
		m_iSurface = GetSurfaceID(Surface.Str());
	}
	else if (Name == "RES")
		m_Res = Value.Val_int();
	else if (Name == "T1")
		m_T1 = uint32(Value.Val_int());
	else if (Name == "T2")
		m_T2 = uint32(Value.Val_int());
	else if (Name == "HGT")
		m_Height = fp32(Value.Val_fp8());
	else if (Name == "LP")
		m_LowCut = fp32(Value.Val_fp8());
	else if (Name == "HP")
		m_HighCut = fp32(Value.Val_fp8());
	else if (Name == "CH")
		m_Choppiness = fp32(Value.Val_fp8());
	else if (Name == "MD")
		m_AllDirections = Value.Val_int();
	else if (Name == "WS")
		m_WindSpeed = fp32(Value.Val_fp8());
	else if (Name == "SC")
		m_Scale = fp32(Value.Val_fp8());
	else if (Name == "SI")
		m_SpectrumSize = fp32(Value.Val_fp8());
	else
		CXR_Model_Custom::OnEvalKey(_pReg);
}

// Called by OnCreate, and again by OnRender whenever the surface uses the placeholder, because
// another model may have taken slot 0 in between. Without a texture context the placeholder id
// keeps its value, initially 0, which OnRender never swaps.
void CXR_Model_Ruraveva::RegisterTextures()
{
	TPtr<CTextureContainer_DynBump> spDynBump = MRTC_GetRegisteredObject<CTextureContainer_DynBump>("SYSTEM.TCDYNBUMP");
	if (spDynBump && m_pWater)
	{
		spDynBump->SetDynBump(0, "DynWaterBump", m_pWater->GetNormalMap());
		m_DynBumpTextureID = spDynBump->GetTextureID(0);
	}
	TPtr<CTextureContext> spTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT");
	if (spTC)
		m_PlaceholderTextureID = spTC->GetTextureID("RuravevaBump");
}

// The order matters: keys are parsed, then limited, then used to build the water, whose normal map
// RegisterTextures publishes.
void CXR_Model_Ruraveva::OnCreate(const char* _pParam)
{
	MSCOPE(CXR_Model_Ruraveva::OnCreate, XR_ENGINE);
	ParseKeys(_pParam);

	// A grid of 1 << RES squared values: beyond 10 the memory runs away, below 2 there
	// is no spectrum to speak of.
	if (m_Res < 2 || m_Res > 10)
	{
		const int Res = std::clamp(m_Res, 2, 10);
		Warn(CStr("RES %d is outside 2..10, using %d", m_Res, Res));
		m_Res = Res;
	}
	// Levels must stay at least 1 (each edge step is 1 / level) and a strip of
	// T2 vertices must fit the 8-bit length of a primitive-stream entry.
	if (m_T2 < 2 || m_T2 > 127)
	{
		// The key was cast to unsigned, so a negative T2 arrives as a huge number and ends up as
		// 127, not 2.
		const uint32 T2 = std::clamp<uint32>(m_T2, 2, 127);
		Warn(CStr("T2 %u is outside 2..127, using %u", m_T2, T2));
		m_T2 = T2;
	}
	// Checked after T2, whose final value sets the upper limit: T1 40 with T2 32 becomes 31.
	if (m_T1 < 1 || m_T1 > m_T2 - 1)
	{
		const uint32 T1 = std::clamp<uint32>(m_T1, 1, m_T2 - 1);
		Warn(CStr("T1 %u is outside 1..%u, using %u", m_T1, m_T2 - 1, T1));
		m_T1 = T1;
	}

	// Frees the old water first; make_unique alone would build the new one while the old still
	// held its memory.
	m_pWater.reset();
	m_pWater = std::make_unique<vav::CChoppy>(0.15f, uint32(m_Res), 0.0008f, CVec3Dfp32(3.0f * m_WindSpeed, 0.0f, m_WindSpeed),
		m_SpectrumSize);
	m_nInitialSpectra = 1;
	m_pWater->m_LowCut = m_LowCut;
	m_pWater->m_HighCut = m_HighCut;
	m_pWater->m_Lambda = m_Choppiness;
	m_pWater->m_HeightScale = m_Height;
	m_pWater->m_PatchSize = m_Scale;
	// Reduced to 0 or 1 so that an MD of 5 compares equal to a flag of 1.
	const uint8 bAll = (m_AllDirections != 0) ? 1 : 0;
	// The spectrum is computed again only if the flag differs from the one the water was built
	// with, so the usual case pays for it once.
	if (bAll != m_pWater->m_bAllDirections)
	{
		m_pWater->m_bAllDirections = bAll;
		m_pWater->computeInitialSpectrum();
		m_nInitialSpectra++;
	}

	// No time of 0 or more equals -1, so the next render updates the water even at time 0.
	m_LastUpdateTime = -1.0f;
	RegisterTextures();

	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXW_SurfaceKeyFrame");
	TPtr<CXW_SurfaceKeyFrame> spKey(dynamic_cast<CXW_SurfaceKeyFrame*>(spObj.Get()));
	// The cast gives null both when the class cannot be created and when it is of another type.
	if (!spKey)
		ThrowError("OnCreate", "No CXW_SurfaceKeyFrame available.");
	m_spKeyFrame = spKey;
	m_spWLS->Create(256, 4, 4);

	ConsoleWrite(CStr("\xA7" "cf80RURAVEVA: %d, %d, %.2f, %.2f, %.2f, %.2f", m_Res, int(m_pWater->m_N), m_LowCut,
		m_HighCut, m_Choppiness, m_Height));
}

void CXR_Model_Ruraveva::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec*)
{
	const fp32 h = m_Scale * 0.5f, z = m_Height * 0.5f;
	_Box.m_Min = CVec3Dfp32(-h, -h, -z);
	_Box.m_Max = CVec3Dfp32(h, h, z);
}

int CXR_Model_Ruraveva::GridSide(fp32 _Level)
{
	return GridStrips_Side(_Level);
}

fp32 CXR_Model_Ruraveva::EdgeLevel(fp32 _Dist, fp32 _R) const
{
	// The level drops by 1 for every 16 units beyond the patch radius. With the defaults, d = 160
	// gives 31 - 10 = 21, and from d = 432 on it stays at T1, 4. The 0.1 floor covers an eye
	// inside the radius.
	const fp32 d = std::max(_Dist - _R, 0.1f);
	// A level above GRIDSTRIPS_MAXSIDE - 1 would give a grid side the strip header
	// cannot count (T2 - 1 may be 126).
	return std::min(std::max(fp32(m_T1), fp32(m_T2 - 1) - d / 16.0f), fp32(GRIDSTRIPS_MAXSIDE - 1));
}

void CXR_Model_Ruraveva::OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM,
	CXR_ViewClipInterface*, TPtr<CXR_WorldLightState>, CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
	const CMat4Dfp32& _VMat, int)
{
	MSCOPE(CXR_Model_Ruraveva::OnRender, XR_ENGINE);
	if (!m_pWater || !_pAnimState)
		return;
	m_pEngine = _pEngine;
	m_pVBM = _pVBM;
	m_pRC = _pRC;

	// Several views of one frame share one update.
	const fp32 Time = _pAnimState->m_AnimTime0;
	// An exact comparison is enough, since other views of the frame pass the same value. Any
	// different time, even an earlier one, updates again.
	if (Time != m_LastUpdateTime)
	{
		m_LastUpdateTime = Time;
		m_pWater->update(2.0f * Time);
		TPtr<CTextureContainer_DynBump> spDynBump =
			MRTC_GetRegisteredObject<CTextureContainer_DynBump>("SYSTEM.TCDYNBUMP");
		if (spDynBump)
			spDynBump->OnRefresh();
	}
	// Checked only after the update, so the water and its normal map advance even when there is
	// nothing to draw into.
	if (!_pRC || !_pVBM)
		return;

	CMat4Dfp32 M2V, InvView;
	_WMat.Multiply(_VMat, M2V);
	_VMat.InverseOrthogonal(InvView);
	// The translation row of the inverse view matrix is the eye's position in world space.
	const CVec3Dfp32 Eye = InvView.GetRow(3);

	TPtr<CXR_SurfaceContext> spSC = MRTC_GetRegisteredObject<CXR_SurfaceContext>("SYSTEM.SURFACECONTEXT");
	// Without an SU key the surface id stays 0 and no patch is drawn.
	if (!spSC || m_iSurface <= 0)
		return;
	CXW_Surface* pSurf = _pEngine ? spSC->GetSurfaceVersionForEngine(m_iSurface, _pEngine) : spSC->GetSurface(m_iSurface);
	if (!pSurf || pSurf->GetNumSequences() <= 0 || !m_spKeyFrame)
		return;
	// The frame is copied into the model's own key frame, so swapping the placeholder
	// texture leaves the surface itself alone.
	CXW_SurfaceKeyFrame* pKey = pSurf->GetFrame(0, Time, m_spKeyFrame);
	if (!pKey)
		return;
	// GetFrame may return a frame other than the one passed in; its contents are then copied, so
	// the texture swap below never touches the surface's own frame.
	if (pKey != m_spKeyFrame.Get())
		m_spKeyFrame->Inherit(*pKey);
	pKey = m_spKeyFrame;
	bool bSwapped = false;
	for (int i = 0; i < pKey->m_lTextures.Len(); i++)
		if (m_PlaceholderTextureID > 0 && pKey->m_lTextures[i].m_TextureID == m_PlaceholderTextureID)
		{
			pKey->m_lTextures[i].m_TextureID = m_DynBumpTextureID;
			bSwapped = true;
		}
	if (bSwapped)
		RegisterTextures();

	// Edge levels from the eye distance of each edge's midpoint.
	const fp32 h = m_Scale * 0.5f;
	// Half the patch diagonal with 8 units allowed for height: a scale of 64 gives sqrt(2 * 32 *
	// 32 + 64), about 46.
	const fp32 R = std::sqrt(2.0f * h * h + 64.0f);
	const CVec3Dfp32 lMid[4] = {CVec3Dfp32(-h, 0, 0), CVec3Dfp32(h, 0, 0), CVec3Dfp32(0, -h, 0), CVec3Dfp32(0, h, 0)};
	for (int i = 0; i < 4; i++)
	{
		CVec3Dfp32 v;
		lMid[i].MultiplyMatrix(M2V, v);
		// In view space the eye is at the origin, so the vector's length is the distance.
		m_lLevels[i] = EdgeLevel(v.Length(), R);
	}
	const fp32 lXm = m_lLevels[0], lXp = m_lLevels[1], lYm = m_lLevels[2], lYp = m_lLevels[3];
	// The y edges run along x and so set the column count. Opposite edges can differ, and the
	// finer one decides: levels 10 and 20 give 21 columns. The coarser edge reaches 1 after 10
	// steps and its remaining vertices stay on the corner.
	const int cx = GridSide(std::max(lYm, lYp));
	const int cy = GridSide(std::max(lXm, lXp));
	m_LastCX = cx;
	m_LastCY = cy;
	const int nV = cx * cy;

	const bool bTangents = (pSurf->m_Flags & kSurfFlagTangents) != 0;
	CVec3Dfp32* pV = _pVBM->Alloc_V3(nV);
	CVec3Dfp32* pN = _pVBM->Alloc_V3(nV);
	CVec2Dfp32* pTV0 = _pVBM->Alloc_V2(nV);
	CVec2Dfp32* pTV1 = _pVBM->Alloc_V2(nV);
	CVec3Dfp32* pTan0 = bTangents ? _pVBM->Alloc_V3(nV) : nullptr;
	CVec3Dfp32* pTan1 = bTangents ? _pVBM->Alloc_V3(nV) : nullptr;
	int iW = 0;
	uint16* pPrim = GridStrips_Alloc(_pVBM, cx, cy, iW);
	// If any buffer is missing the patch is left out for this frame, before a vertex is written.
	if (!pV || !pN || !pTV0 || !pTV1 || !pPrim || (bTangents && (!pTan0 || !pTan1)))
		return;

	const CMathAccel* pMath = GetMathAccel();
	fp32 p = 0.0f, q = 0.0f;
	for (int ix = 0; ix < cx; ix++)
	{
		fp32 s = 0.0f, t = 0.0f;
		for (int iy = 0; iy < cy; iy++)
		{
			const int iV = iy * cx + ix;
			// Crosses the line from (p, 0) to (q, 1) with the line from (0, s) to (1, t). With p
			// 0.5, q 0.25, s 0 and t 1, u = 0.5 / 1.25 = 0.4 and v = 0.4. Levels of at least 1
			// keep p and q, and s and t, less than 1 apart, so the divisor stays positive. On an
			// outer edge the spacing follows that edge's level alone.
			const fp32 u = (p + (q - p) * s) / (1.0f - (q - p) * (t - s));
			const fp32 v = s + (t - s) * u;
			// Positions are stored in world space, which is why an identity world matrix is passed
			// to Render_Surface.
			m_pWater->position(u, v).MultiplyMatrix(_WMat, pV[iV]);
			const CVec3Dfp32 n = m_pWater->normal(u, v);
			pN[iV] = n;
			if (bTangents)
			{
				pTan0[iV] = CVec3Dfp32(0.0f, 1.0f, n.k[0]) * (1.0f / pMath->fsqrt(1.0f + n.k[0] * n.k[0]));
				pTan1[iV] = CVec3Dfp32(1.0f, 0.0f, n.k[1]) * (1.0f / pMath->fsqrt(1.0f + n.k[1] * n.k[1]));
			}
			pTV0[iV] = CVec2Dfp32(4.0f * u, 4.0f * v);
			// Refraction of the view direction at the normal (ratio 1.33).
			CVec3Dfp32 e = pV[iV] - Eye;
			const fp32 eLen = e.Length();
			// An eye exactly on the vertex has no direction; e then stays zero instead of dividing
			// by zero.
			if (eLen > 0.0f)
				e = e * (1.0f / eLen);
			const fp32 g = e.Dot(n);
			CVec3Dfp32 r(0.0f, 0.0f, 0.0f);
			// Only a normal facing the eye refracts. Otherwise r stays zero, and so does the
			// second coordinate.
			if (g <= 0.0f)
			{
				const CVec3Dfp32 w = (e - n * g) * kRefractionRatio;
				const fp32 m = 1.0f - w.LengthSqr();
				// A negative m means total reflection. With a sideways part of 0.8, w is 1.064
				// long, m is about -0.13 and the coordinate becomes -1. Looking straight against
				// the normal (0, 0, 1), w is 0, r is -n and the coordinate is 1.
				r = (m < 0.0f) ? CVec3Dfp32(1.0f, 1.0f, 1.0f) : w - n * std::sqrt(m);
			}
			pTV1[iV] = CVec2Dfp32(0.0f, -r.k[2]);
			s = std::clamp(s + 1.0f / lXm, 0.0f, 1.0f);
			t = std::clamp(t + 1.0f / lXp, 0.0f, 1.0f);
		}
		// Moves to the next column on both y edges, each at its own step, while s and t start
		// again at 0.
		p = std::clamp(p + 1.0f / lYm, 0.0f, 1.0f);
		q = std::clamp(q + 1.0f / lYp, 0.0f, 1.0f);
	}


	CXR_VertexBuffer* pVB = AllocVB();
	// The buffer keeps a pointer to this matrix, so it is taken from the buffer manager and not
	// from the stack.
	CMat4Dfp32* pVMat = _pVBM->Alloc_M4(_VMat);
	if (!pVB || !pVMat)
		return;
	// Sides are at most 127, so the count is at most 16129 and fits 16 bits.
	pVB->m_nV = uint16(nV);
	pVB->m_pV = pV;
	pVB->m_pN = pN;
	pVB->m_pTV[0] = &pTV0[0].k[0];
	pVB->m_nTVComp[0] = 2;
	pVB->m_pTV[1] = &pTV1[0].k[0];
	pVB->m_nTVComp[1] = 2;
	if (bTangents)
	{
		pVB->m_pTV[2] = &pTan0[0].k[0];
		pVB->m_nTVComp[2] = 3;
		pVB->m_pTV[3] = &pTan1[0].k[0];
		pVB->m_nTVComp[3] = 3;
	}
	pVB->Render_IndexedPrimitives(pPrim, iW);
	pVB->m_pTransform[0] = pVMat;

	CMat4Dfp32 Identity;
	Identity.Unit();
	const fp32 Priority = (pSurf->m_Flags & XW_SURFFLAGS_TRANSPARENT) ? 15.0f : 0.0f;
	CXR_Util::Render_Surface(0x280, pSurf, pKey, _pEngine, _pVBM, &Identity, &_VMat, pVMat, pVB, Priority, 0.001f);
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Ruraveva, CReferenceCount);
