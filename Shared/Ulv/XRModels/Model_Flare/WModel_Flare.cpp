// The flare and sprite models.
#include "WModel_Flare.h"

#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_Str.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBManager.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"
#include "XRUtil.h"

// Draws single-particle models, a flare and a sprite, each placed at the translation row of the
// world matrix. Create turns a name from the parameter text into a texture or surface id through a
// registered context, which must exist by then. OnRender reads size and colour from the animation
// state, fills one particle and has CXR_Util build its geometry in a vertex buffer. The flare sets
// its own attributes and queues the buffer itself, while the sprite hands its buffer to
// Render_Surface together with a surface and key frame.
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Flare, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Sprite, CReferenceCount);

namespace
{
// The attribute bits the flare clears (z compare and z write of the render core).
const int kFlareAttribOff = 2 | 4;
const int kFlareRasterMode = 5;
const int kSpriteParticleFlags = CXR_PARTICLETYPE_ANGLE | 2; // a quad, turned by its angle
const fp32 kSqrtHalf = 0.70710678f;
} // namespace

// -------------------------------------------------------------------------------------
// CXR_Model_Flare
// -------------------------------------------------------------------------------------
CXR_Model_Flare::CXR_Model_Flare() : m_DepthTestGrid(3)
{
}

void CXR_Model_Flare::Create(const char* _pParam)
{
	TPtr<CTextureContext> spTC = MRTC_GetRegisteredObject<CTextureContext>("SYSTEM.TEXTURECONTEXT");
	if (!spTC)
		ThrowError("Create", "No texture-context available.");
	if (_pParam)
	{
		// Only the text before the first comma is used; anything after it is left unread.
		CStr Param(_pParam);
		const CStr Name = Param.GetStrSep(",");
		m_liTextures.Add(spTC->GetTextureID(Name.Str() ? Name.Str() : ""));
	}
	// Reached with an empty list when the parameter is null, so entry 0 exists for OnRender after
	// Create.
	if (!m_liTextures.Len())
		m_liTextures.Add(spTC->GetTextureID("EFFECTS_FLARE01"));
}

int32 CXR_Model_Flare::GetTextureID(int _n) const
{
	// An index out of range falls back to entry 0, and an empty list yields id 0.
	if (_n < 0 || _n >= m_liTextures.Len())
		_n = 0;
	return m_liTextures.Len() ? m_liTextures[_n] : 0;
}

int CXR_Model_Flare::GetModelValue(CXR_AnimStateRec*)
{
	return 2;
}

fp32 CXR_Model_Flare::GetBound_Sphere(const CXR_AnimStateRec*)
{
	return 32.0f;
}

void CXR_Model_Flare::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec*)
{
	// The bounds are fixed and do not follow the size in the animation state; the sphere of radius
	// 32 just fits inside this box.
	_Box.m_Min = CVec3Dfp32(-32, -32, -32);
	_Box.m_Max = CVec3Dfp32(32, 32, 32);
}

void CXR_Model_Flare::OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM,
	CXR_ViewClipInterface*, TPtr<CXR_WorldLightState>, CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
	const CMat4Dfp32& _VMat, int)
{
	if (!_pRC || !_pAnimState || !_pVBM)
		return;
	// The engine is optional: without one the switch cannot be read and the flare is drawn.
	if (_pEngine && !_pEngine->GetVar(XR_ENGINE_FLARES))
		return;
	CXR_VertexBuffer* pVB = _pVBM->Alloc_VB();
	CRC_Attributes* pA = _pVBM->Alloc_Attrib();
	if (!pVB || !pA)
		return;
	pA->SetDefault();
	pA->Attrib_Disable(kFlareAttribOff);
	pA->Attrib_RasterMode(kFlareRasterMode);
	pA->Attrib_TextureID(0, GetTextureID(0));
	pVB->m_pAttrib = pA;

	CXR_Particle2 Flare;
	Flare.m_Pos = _WMat.GetRow(3);
	Flare.m_Angle = 0.0f;
	// The state's value is doubled, so an m_Anim0 of 16 gives a size of 32.
	Flare.m_Size = 2.0f * fp32(_pAnimState->m_Anim0);
	Flare.m_Color = CPixel32(uint32(_pAnimState->m_Data[0]));
	// On false the buffer is never added, so nothing is queued for this flare.
	if (!CXR_Util::Render_Flares(_pRC, _pVBM, pVB, _VMat, &Flare, 1, fp32(_pAnimState->m_Anim1),
			fp32(_pAnimState->m_Data[1]), m_DepthTestGrid, false))
		return;
	pVB->m_Priority = 9999.0f;
	_pVBM->AddVB(pVB);
}

// -------------------------------------------------------------------------------------
// CXR_Model_Sprite
// -------------------------------------------------------------------------------------
CXR_Model_Sprite::CXR_Model_Sprite() : m_spKeyFrame(new CXW_SurfaceKeyFrame), m_iSurface(0), m_Size(128.0f)
{
}

void CXR_Model_Sprite::Create(const char* _pParam)
{
	// The defaults are set before the null test, so a null parameter gives surface 0 and size 128,
	// and OnRender then depends on a surface in the state.
	m_iSurface = 0;
	m_Size = 128.0f;
	if (!_pParam)
		return;
	TPtr<CXR_SurfaceContext> spSC = MRTC_GetRegisteredObject<CXR_SurfaceContext>("SYSTEM.SURFACECONTEXT");
	if (!spSC)
		ThrowError("Create", "No surface-context available.");
	CStr Param(_pParam);
	const CStr Name = Param.GetStrSep(",");
	m_iSurface = spSC->GetSurfaceID(Name.Str() ? Name.Str() : "");
	// A parameter of "NAME,64" gives size 64, while "NAME" alone keeps 128.
	if (Param.Len())
		m_Size = fp32(Param.GetFloatSep(","));
}

fp32 CXR_Model_Sprite::GetBound_Sphere(const CXR_AnimStateRec* _pAnimState)
{
	// Half the diagonal of a square of side s is s * 0.7071, which covers the quad at any angle
	// about its centre: side 128 gives about 90.5.
	return _pAnimState ? fp32(_pAnimState->m_Anim0) * kSqrtHalf : m_Size * kSqrtHalf;
}

void CXR_Model_Sprite::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState)
{
	// A missing state or a zero m_Anim0 selects the model's own size, giving a box of +-64 by
	// default; an m_Anim0 of 100 gives +-50.
	const fp32 s = (_pAnimState && _pAnimState->m_Anim0) ? fp32(_pAnimState->m_Anim0) : m_Size;
	const fp32 h = s * 0.5f;
	_Box.m_Min = CVec3Dfp32(-h, -h, -h);
	_Box.m_Max = CVec3Dfp32(h, h, h);
}

void CXR_Model_Sprite::OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM,
	CXR_ViewClipInterface* _pViewClip, TPtr<CXR_WorldLightState>, CXR_AnimStateRec* _pAnimState,
	const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, int)
{
	if (!_pRC || !_pAnimState || !_pVBM)
		return;
	// The state's surface, when it carries one, is drawn in place of the sprite's own.
	CXW_Surface* pSurf = _pAnimState->m_lpSurfaces[0];
	if (!pSurf)
	{
		TPtr<CXR_SurfaceContext> spSC = MRTC_GetRegisteredObject<CXR_SurfaceContext>("SYSTEM.SURFACECONTEXT");
		if (!spSC)
			ThrowError("Create", "No surface-context available.");
		// Ids of 0 or below count as no surface and end in the console message below.
		pSurf = (m_iSurface > 0) ? spSC->GetSurface(m_iSurface) : nullptr;
	}
	if (!pSurf)
	{
		ConsoleWrite("(CXR_Model_Sprite::Render) No Surface.");
		return;
	}

	const CVec3Dfp32 Pos = _WMat.GetRow(3);
	CXR_RenderInfo Info;
	// This call both culls the sprite and receives Info, whose transparent priority orders the
	// buffer later. It runs before Alloc_VB, so a culled sprite takes no buffer. Without a
	// view-clip interface, Info keeps its constructed values.
	if (_pViewClip && !_pViewClip->View_GetClip_Sphere(Pos, GetBound_Sphere(_pAnimState), 0, 0, nullptr, &Info))
		return;
	CXR_VertexBuffer* pVB = _pVBM->Alloc_VB();
	if (!pVB)
		return;

	const fp32 Time = _pAnimState->m_AnimTime0;
	CXR_Particle2 Sprite;
	Sprite.m_Pos = Pos;
	// Size changes linearly with time: m_Anim0 10, m_Anim1 4 and time 2 give 20 + 8 = 28. With
	// m_Anim0 zero the base is m_Size, taken undoubled.
	Sprite.m_Size = (_pAnimState->m_Anim0 ? 2.0f * fp32(_pAnimState->m_Anim0) : m_Size) + fp32(_pAnimState->m_Anim1) * Time;
	Sprite.m_Angle = _pAnimState->m_AnimAttr0 + _pAnimState->m_AnimAttr1 * Time;
	Sprite.m_Color = CPixel32(uint32(_pAnimState->m_Data[0]));
	if (!CXR_Util::Render_Particles(_pVBM, pVB, _VMat, &Sprite, 1, nullptr, kSpriteParticleFlags, nullptr))
		return;
	pVB->m_Priority = Info.m_BasePriority_Transparent;

	// Surface flags decide which track picks the frame: non-zero flags use m_Anim1 with the second
	// clock, zero flags use m_Anim0 with the clock that also drives size and angle.
	CXW_SurfaceKeyFrame* pFrame = pSurf->m_Flags ? pSurf->GetFrame(_pAnimState->m_Anim1, _pAnimState->m_AnimTime1, m_spKeyFrame)
												 : pSurf->GetFrame(_pAnimState->m_Anim0, Time, m_spKeyFrame);
	CXR_Util::Render_Surface(RENDERSURFACE_VERTEXFOG, pSurf, pFrame, _pEngine, _pVBM, nullptr, nullptr, nullptr, pVB,
		Info.m_BasePriority_Transparent, 0.0001f, nullptr);
}
