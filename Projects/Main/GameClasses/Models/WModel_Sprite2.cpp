// The sprite and volume fire models.
#include "WModel_Sprite2.h"

#include "MRTC_CallGraph.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MRegistry.h"
#include "ModelSurfaceKey.h"
#include "Raster/MWireContainer.h"
#include "Raster/MXR_VBManager.h"
#include "XRAnimState.h"

#include <cmath>

namespace
{
// Prepares the per-frame state of a textured quad: fade, seeds, camera axis, surface and a buffer
// with its triangles. OnCreate resets the settings and lets ParseKeys feed OnEvalKey; Render then
// reads them each frame and submits only if the builder holds both vertices and triangles. The
// fire volume model just picks a surface and answers false when asked to render.
fp32 Clamp01(fp32 _x) { return !(_x > 0.0f) ? 0.0f : ((_x > 1.0f) ? 1.0f : _x); }
const char* g_lNoFlagNames[] = {nullptr};
} // namespace

CXR_Model_Sprite2::CXR_Model_Sprite2()
	: m_Time(0.0f), m_Time2(0.0f), m_pWireContainer(nullptr), m_iSurface(0), m_PriorityOffset(0.0f), m_Flags(0),
	  m_Fade(0.0f), m_CameraVector(0, 0, 0)
{
	m_lSeed[0] = m_lSeed[1] = 0;
	m_VBBuilder.Clear();
}

void CXR_Model_Sprite2::OnCreate(const char* _pParam)
{
	m_Params = _pParam;
	m_iSurface = GetSurfaceID("");
	m_PriorityOffset = 0.0f;
	m_Flags = 0;
	ParseKeys(_pParam);
	// Added after the parsing because "SU" assigns the offset and would overwrite it. A number of
	// 20 gives 0.2 + 0.5 = 0.7; no key gives 0.5.
	m_PriorityOffset += 0.5f;
}

void CXR_Model_Sprite2::OnEvalKey(const CRegistry* _pReg)
{
	const CStr Name = _pReg->GetThisName();
	const CStr Value = _pReg->GetThisValue();
	if (Name == "SU")
	{
		CStr SurfName;
		fp32 Number;
		ModelSurfaceKey_Split(Value, SurfName, Number);
		m_iSurface = GetSurfaceID(SurfName.Str());
		m_PriorityOffset = Number * 0.01f;
	}
	else if (Name == "FLG")
		m_Flags = Value.TranslateFlags(g_lNoFlagNames);
	else
		CXR_Model_Custom::OnEvalKey(_pReg);
}

void CXR_Model_Sprite2::Render(const CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& /*_WMat*/, const CMat4Dfp32& _VMat)
{
	MRTC_ProfileScope Scope("CXR_Model_Sprite2::Render", "XR_ENGINE");
	TPtr<CReferenceCount> spWire = MRTC_GetObjectManager()->GetRegisteredObject("GAMECONTEXT.CLIENT.WIRECONTAINER");
	m_pWireContainer = dynamic_cast<CWireContainer*>(spWire.Get());
	if (!_pAnimState)
		return;
	m_Time = _pAnimState->m_AnimTime0;
	m_Time2 = _pAnimState->m_AnimTime1;
	const fp32 F = m_FadeTime;
	// A fade time of 0 skips the division and means full strength. With 2, time 0.5 gives 0.25;
	// the smaller of the two fades is kept.
	const fp32 FadeIn = (F == 0.0f) ? 1.0f : Clamp01(m_Time / F);
	const fp32 FadeOut = (m_Time2 > 0.0f && F != 0.0f) ? Clamp01((m_Time2 - m_Time) / F) : 1.0f;
	m_Fade = (FadeIn < FadeOut) ? FadeIn : FadeOut;
	m_lSeed[0] = m_lSeed[1] = _pAnimState->m_Anim0;
	CMat4Dfp32 InvView;
	_VMat.InverseOrthogonal(InvView);
	m_CameraVector = InvView.GetRow(2);
	m_SurfaceRender.Init(m_pSurfaceContext, m_pEngine, _pAnimState, m_iSurface);

	if (m_VBBuilder.Create(this, m_pVBM, 4, 2, MODELVB_COLORS | MODELVB_TEXCOORDS | MODELVB_NORMALS))
	{
		// The buffer may be touched only after Create succeeds, so the priority is raised inside
		// this branch.
		m_VBBuilder.m_pVB->m_Priority += m_PriorityOffset;
		// The two triangles share the diagonal from corner 0 to corner 2.
		m_VBBuilder.AddTriangle(0, 1, 2, 0);
		m_VBBuilder.AddTriangle(2, 3, 0, 0);
	}
	// No step writes the quad's vertices, so this submits nothing.
	if (m_VBBuilder.m_nVertices > 0 && m_VBBuilder.m_nTriangles > 0)
	{
		m_VBBuilder.Finalize(_VMat);
		m_SurfaceRender.Render(m_VBBuilder.m_pVB, m_pVBM, m_pEngine);
	}
}

void CXR_Model_VolumeFire::OnCreate(const char* /*_pParam*/)
{
	// The parameter string is ignored, so keys cannot change this surface.
	m_iSurface = GetSurfaceID("FireBall01");
}

bool CXR_Model_VolumeFire::RenderVB(CXR_VertexBuffer* /*_pVB*/, const CXR_AnimStateRec* /*_pAnimState*/,
	const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
{
	// World first, then view, since vectors multiply from the left.
	CMat4Dfp32 M2V;
	_WMat.Multiply(_VMat, M2V);
	(void)M2V;
	return false;
}

MRTC_IMPLEMENT_DYNAMIC(CXR_Model_Sprite2, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_Model_VolumeFire, CReferenceCount);
