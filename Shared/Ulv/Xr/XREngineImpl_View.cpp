// CXR_EngineImpl: building view contexts from the client's submissions (models,
// world, sky and lights, culled against the view) and rendering them.
#include "XREngineImpl.h"

#include "XRUtil.h"
#include "Misc/MConsole_Write.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ScopeExit.h"
#include "MRTC_System.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRC_Font.h"
#include "Raster/MRenderContext.h"

// Fills a view context with what a client submits and later turns that context into draw calls. A
// build sets up the clip volume, matrices and back plane, then calls the client, whose submissions
// reach the current view through Render_AddModel and the light methods. Rendering works on that
// same view: fog culling and PreRender come first, then the portals, then the world and the
// models, whose vertex buffers are gathered in one batch and drawn together. The shared state is
// m_iCurrentVC, which selects the view that every step works on, so pushes and pops must pair and
// a view must be filled before it is rendered.
const CPlane3Dfp32& CXR_ViewContext::GetClipPlane()
{
	// With a zero normal and zero offset the distance of every point is 0, and the culling here
	// rejects only distances above 0, so nothing lies outside this plane. It is static because the
	// method returns a reference.
	static const CPlane3Dfp32 s_NoPlane(CVec3Dfp32(0, 0, 0), 0);
	return s_NoPlane;
}

// The default for a context without visibility data. Code that takes a view clip has to test for
// null first, as Engine_PopViewContext does.
CXR_ViewClipInterface* CXR_ViewContext::GetViewClip() { return nullptr; }

namespace
{
// Four spaces per recursion level, the indent of the recursion trace.
CStr Indent(int _Depth)
{
	CStr s;
	// Depth 0 runs no iteration and gives an empty string, so the main view's trace line starts at
	// the margin.
	for (int i = 0; i < _Depth; i++)
		s += CStr("    ");
	return s;
}

// Whether the model's class is the sky class or derives from it.
bool IsSkyModel(CXR_Model* _pModel)
{
	// Walks the runtime class chain upwards and compares names as strings, so a class derived from
	// the sky class passes too. A record without a name is passed over and the walk goes on to its
	// parent.
	for (MRTC_RuntimeClass* pRec = _pModel->MRTC_GetRuntimeClass(); pRec; pRec = pRec->m_pParent)
		if (pRec->m_ClassName && CStr(pRec->m_ClassName) == CStr("CXR_Model_Sky"))
			return true;
	return false;
}

// Milliseconds of _Ticks of the time-stamp counter.
fp64 TicksToMs(fp64 _Ticks)
{
	const uint64 Freq = MRTC_GetSystemInfo().m_CPUFrequency64;
	// With a frequency of 3,000,000,000, a count of 6,000,000 ticks gives 2.0 ms. An unknown
	// frequency of 0 gives 0.0 instead of a division by zero.
	return Freq ? _Ticks * 1000.0 / fp64(Freq) : 0.0;
}

// The model's bounding box for its animation state, moved by its placement.
CBox3Dfp32 TransformedBox(CXR_Model* _pModel, const CXR_AnimStateRec& _AnimState, const CMat4Dfp32& _Pos)
{
	CBox3Dfp32 Box;
	_pModel->GetBound_Box(Box, &_AnimState);
	// All eight corners are moved, since after a rotation any of them can be the extreme one. A
	// box from -1 to 1 turned 45 degrees about z comes out as about -1.414 to 1.414 in x and y, so
	// the result encloses the model but can be larger than it.
	CVec3Dfp32 lCorners[8];
	Box.GetVertices(lCorners);
	CBox3Dfp32 Out;
	for (int i = 0; i < 8; i++)
	{
		CVec3Dfp32 p;
		lCorners[i].MultiplyMatrix(_Pos, p);
		for (int k = 0; k < 3; k++)
		{
			// The first corner seeds both the minimum and the maximum, so the initial content of
			// Out never matters.
			if (i == 0 || p.k[k] < Out.m_Min.k[k])
				Out.m_Min.k[k] = p.k[k];
			if (i == 0 || p.k[k] > Out.m_Max.k[k])
				Out.m_Max.k[k] = p.k[k];
		}
	}
	return Out;
}
} // namespace

// ---------------------------------------------------------------------------------
// Building a view
// ---------------------------------------------------------------------------------
void CXR_EngineImpl::SetupViewContext(CXR_ViewContextImpl* _pVC, const CMat4Dfp32& _Camera, const CVec3Dfp32& _Pos,
	const CRC_ClipVolume& _Clip, const CPlane3Dfp32& _ClipPlane, int _ViewKind)
{
	// 2. The volume as given and in world space.
	_pVC->m_ViewClip.Copy(_Clip);
	_pVC->m_WorldClip.CopyAndTransform(_Clip, _Camera);
	for (int i = 0; i < _pVC->m_WorldClip.m_nPlanes; i++)
	{
		// A double-precision copy of the world planes. Only the first m_nPlanes entries are
		// written, so readers must stop at that count.
		const CPlane3Dfp32& P = _pVC->m_WorldClip.m_Planes[i];
		_pVC->m_lClipPlanes64[i] = CPlane3Dfp64(CVec3Dfp64(P.n.x, P.n.y, P.n.z), P.d);
	}

	// 3. The matrices and the back plane.
	_pVC->m_ViewKind = _ViewKind;
	CMat4Dfp32 WorldToView;
	// When the general inverse fails, the orthogonal inverse is taken instead, so that WorldToView
	// is filled in either way.
	if (!_Camera.Inverse(WorldToView))
		_Camera.InverseOrthogonal(WorldToView);
	CRC_Viewport* pVP = m_pRender ? m_pRender->Viewport_Get() : nullptr;
	// Without a render context or viewport the back plane falls back to a distance of 2048.
	const fp32 BackDist = pVP ? pVP->GetBackPlane() : 2048.0f;
	CPlane3Dfp32 Back;
	Back.n = _Camera.GetRow(2);
	// The plane faces along the view axis (row 2) and measures from the camera's own translation
	// (row 3), not from _Pos. For an axis of (0,0,1), a camera at z 100 and a distance of 2048, d
	// is -2148: a point at z 3000 gets 852 and is outside, one at z 1000 gets -1148 and is inside.
	Back.d = -(BackDist + Back.n.Dot(_Camera.GetRow(3)));
	_pVC->BeginView(WorldToView, _ClipPlane, Back);

	// 4. Camera, position, field of view, and the view becomes current.
	_pVC->m_Camera = _Camera;
	_pVC->m_Pos = _Pos;
	// The factor is the field of view divided by 90, so 90 gives 1.0 and 45 gives 0.5.
	_pVC->m_FOVFactor = pVP ? pVP->GetFOV() * 0.011111111f : 1.0f;
	// This uses m_iCurrentVC as it stands, so a caller that opens a new view must raise the index
	// before it calls SetupViewContext.
	Engine_SetCurrentVC(m_iCurrentVC);
}

void CXR_EngineImpl::InitViewClip(CXR_ViewContextImpl* _pVC)
{
	// Needs a non-null m_pViewClip, which both calls in Engine_BuildViewContext check. The view
	// index is made current before the initialisation that fills it.
	MSCOPE(if(pVC->m_pViewClip), XR_ENGINE);
	CXR_ViewClipInterface* pViewClip = _pVC->m_pViewClip;
	pViewClip->View_SetCurrent(m_iCurrentVC, m_pSceneGraph);
	CMat4Dfp32 Unit;
	Unit.Unit();
	// The main view has no portal outline to restrict it and passes null. A deeper view passes its
	// portal's outline, whose plane count also serves as its vertex count.
	if (m_iCurrentVC == 0)
		pViewClip->View_Init(m_iCurrentVC, this, m_pRender, nullptr, Unit, _pVC->m_WorldToView);
	else
	{
		// The portal's outline on the destination side, as a copy the world may keep.
		CRC_ClipVolume PortalClip;
		PortalClip.Copy(_pVC->m_PortalClip);
		pViewClip->View_Init_2(m_iCurrentVC, this, m_pRender, PortalClip.m_Vertices, PortalClip.m_nPlanes, Unit,
			_pVC->m_WorldToView);
	}
}

void CXR_EngineImpl::EnumerateView(int _Pass)
{
	if (!m_pClient)
	{
		ConsoleWrite("(CXR_EngineImpl::Engine_BuildViewContext) No engine-client.");
		return;
	}
	// The client answers by calling back into the submission methods, which add to whichever view
	// is current at that moment.
	m_pClient->EngineClient_EnumerateView(this, m_iCurrentVC, _Pass);
}

void CXR_EngineImpl::Engine_BuildViewContext(const CMat4Dfp32& _Camera, const CVec3Dfp32& _Pos,
	const CRC_ClipVolume& _Clip, const CPlane3Dfp32& _ClipPlane, int _ViewKind)
{
	MSCOPE(CXR_EngineImpl::Engine_BuildViewContext, XR_ENGINE);
	// While frozen, the view keeps the content of its last build, so rendering goes on with the
	// old camera and models.
	if (m_EngineFlags & XR_ENGINEFLAGS_FREEZE)
		return;
	// 1.
	m_nPasses++;
	CXR_ViewContextImpl* pVC = VC();
	// 2 - 4.
	SetupViewContext(pVC, _Camera, _Pos, _Clip, _ClipPlane, _ViewKind);
	// 5 - 8. The view-clip pass, the world's visibility, the normal pass.
	EnumerateView(XR_ENGINE_PASS_VIEWCLIP);
	// Remembers whether the first pass already supplied a view clip. If so, it is initialised
	// before the normal pass, so that submissions in that pass can query it. If it only turns up
	// in the normal pass, it is initialised afterwards. Either way InitViewClip runs at most once
	// per build.
	const bool bViewClipFirst = pVC->m_pViewClip != nullptr;
	if (bViewClipFirst)
		InitViewClip(pVC);
	EnumerateView(XR_ENGINE_PASS_NORMAL);
	if (!bViewClipFirst && pVC->m_pViewClip)
		InitViewClip(pVC);
	// 9, 10.
	if (m_EngineFlags & XR_ENGINEFLAGS_SHOWRECURSE)
		ConsoleWrite(Indent(m_iCurrentVC) +
					 CStr("RenderVC %d, %d/%d Models", m_iCurrentVC, pVC->m_nObjects, pVC->m_MaxObjects));
	// The test is for a full list, so a view holding exactly m_MaxObjects instances warns as well.
	if (pVC->m_nObjects == pVC->m_MaxObjects)
		ConsoleWrite("\xA7" "cf80WARNING: (CXR_EngineImpl::Engine_BuildViewContext) Too many models.");
}

void CXR_EngineImpl::Engine_PushViewContext(const CMat4Dfp32& _Camera, const CVec3Dfp32& _Pos,
	const CRC_ClipVolume& _Clip, const CPlane3Dfp32& _ClipPlane, int _ViewKind)
{
	// The lookup comes before the increment, so a range error leaves m_iCurrentVC unchanged. No
	// client pass runs for a pushed view: the caller adds the models itself, as the shadow decals
	// do, and must later call Engine_PopViewContext.
	CXR_ViewContextImpl* pVC = m_lspVC[m_iCurrentVC + 1]; // range error beyond the last view
	m_iCurrentVC++;
	m_nPasses++;
	SetupViewContext(pVC, _Camera, _Pos, _Clip, _ClipPlane, _ViewKind);
}

void CXR_EngineImpl::Engine_PopViewContext()
{
	// Goes back to the outer view, which is still filled from before the push. The view clip is
	// switched back as well, because it keeps a current view of its own. There must be an outer
	// view, so this may not be called at depth 0.
	const int iVC = m_iCurrentVC - 1;
	CXR_ViewContextImpl* pVC = m_lspVC[iVC];
	if (pVC->m_pViewClip)
		pVC->m_pViewClip->View_SetCurrent(iVC, m_pSceneGraph);
	Engine_SetCurrentVC(iVC);
}

// ---------------------------------------------------------------------------------
// Submissions
// ---------------------------------------------------------------------------------
void CXR_EngineImpl::Render_AddModel(CXR_Model* _pModel, const CMat4Dfp32& _Pos, const CXR_AnimStateRec* _pAnimState,
	int _Type)
{
	MSCOPE(CXR_EngineImpl::Render_AddModel, XR_ENGINE);
	if (!_pModel)
		return;
	// The state is taken as a local copy, with a default-constructed one standing in for null, so
	// a caller may omit it.
	const CXR_AnimStateRec AnimState = _pAnimState ? *_pAnimState : CXR_AnimStateRec();
	CXR_ViewContextImpl* pVC = VC();
	switch (_Type)
	{
	case XR_MODEL_STANDARD:
	{
		// Dropped when the moved box lies wholly outside a plane of the view.
		const CBox3Dfp32 Box = TransformedBox(_pModel, AnimState, _Pos);
		const CRC_ClipVolume& Clip = pVC->m_WorldClip;
		// One plane with the whole box in front of it is enough to drop the model. A box that only
		// touches a plane has a minimum distance of 0 and is kept. Boxes near a corner of the
		// volume can pass every plane and still be invisible, which costs time but loses nothing.
		for (int i = 0; i < Clip.m_nPlanes; i++)
			if (Clip.m_Planes[i].GetBoxMinDistance(Box) > 0.0f)
				return;
		if (pVC->m_BackPlane.GetBoxMinDistance(Box) > 0.0f)
			return;
		pVC->AddModel(_pModel, _Pos, AnimState);
		break;
	}
	// The world is added without a box test; its visibility is handled by the view clip instead.
	case XR_MODEL_WORLD: pVC->AddWorld(_pModel, _Pos, AnimState); break;
	case XR_MODEL_SKY:
		if (!IsSkyModel(_pModel))
		{
			ConsoleWrite("\xA7" "cf80WARNING: (CXR_EngineImpl::Render_AddModel) Model supplied as type XR_MODEL_SKY was "
						 "not an object of class CXR_Model_Sky.");
			return;
		}
		pVC->AddSky(_pModel, _Pos, AnimState);
		break;
	default:
		ConsoleWrite(CStr("\xA7" "cf80WARNING: (CXR_EngineImpl::Render_AddModel) Invalid model-type. (%d)", _Type));
		break;
	}
}

void CXR_EngineImpl::Render_AddLight(const CVec3Dfp32& _Pos, const CVec3Dfp32& _Color, fp32 _Range, int _Flags,
	int _Type, int _bForce)
{
	// With dynamic lights switched off, only forced lights get through.
	if (!(m_EngineFlags & XR_ENGINEFLAGS_DYNLIGHT) && !_bForce)
		return;
	CXR_ViewContextImpl* pVC = VC();
	if (!pVC->m_WorldClip.SphereInVolume(_Pos, _Range))
		return;
	CXR_WorldLightState* pWLS = pVC->GetWLS();
	const CXR_Light Light(_Pos, _Color, _Range, _Flags, _Type);
	// In mode 1, unified lighting, every light goes into the static list. In other modes a
	// submitted light is dynamic.
	if (m_Mode == 1)
		pWLS->AddStatic(Light);
	else
		pWLS->AddDynamic(Light);
}

void CXR_EngineImpl::Render_AddLight(const CXR_Light* _pLight, int _bForce)
{
	// The same path as the overload above, but the caller's whole light record is handed on
	// instead of a new one built from five values.
	if (!_pLight || (!(m_EngineFlags & XR_ENGINEFLAGS_DYNLIGHT) && !_bForce))
		return;
	CXR_ViewContextImpl* pVC = VC();
	if (!pVC->m_WorldClip.SphereInVolume(_pLight->m_Pos, _pLight->m_Range))
		return;
	CXR_WorldLightState* pWLS = pVC->GetWLS();
	if (m_Mode == 1)
		pWLS->AddStatic(*_pLight);
	else
		pWLS->AddDynamic(*_pLight);
}

void CXR_EngineImpl::Render_AddVisibleLight(const CXR_Light* _pLight)
{
	if (!_pLight)
		return;
	CXR_ViewContextImpl* pVC = VC();
	CVec3Dfp32 ViewPos;
	_pLight->m_Pos.MultiplyMatrix(pVC->m_WorldToView, ViewPos);
	CRC_Viewport* pVP = m_pRender ? m_pRender->Viewport_Get() : nullptr;
	const fp32 BackDist = pVP ? pVP->GetBackPlane() : 2048.0f;
	// A quick depth test before the volume test. With a back plane at 2048 and a range of 300, a
	// light is dropped once its view depth exceeds 2348, where its sphere no longer reaches the
	// visible depth.
	if (ViewPos.z > BackDist + _pLight->m_Range)
		return;
	if (!pVC->m_WorldClip.SphereInVolume(_pLight->m_Pos, _pLight->m_Range))
		return;
	CXR_WorldLightState* pWLS = pVC->GetWLS();
	// These lights go to the static list in every mode and ignore the dynamic-light flag. From 96
	// static lights on, further ones are dropped silently, so the order of submission decides
	// which are kept.
	if (pWLS->GetNumStatic() < 96)
		pWLS->AddStatic(*_pLight);
}

void CXR_EngineImpl::Render_SetLightColor(int _iLightID, const CVec3Dfp32& _Color)
{
	VC()->GetWLS()->SetLightIDColor(_iLightID, _Color);
}

bool CXR_EngineImpl::View_GetClip_Sphere(const CVec3Dfp32& _Centre, fp32 _Radius, int _MediumFlags, int _ViewMask,
	CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo)
{
	// The length is tested first because VC() needs at least one view. A call without a view clip
	// is an error of the caller and is reported by ThrowError, not answered with false.
	CXR_ViewClipInterface* pViewClip = m_lspVC.Len() ? VC()->m_pViewClip : nullptr;
	if (!pViewClip)
		ThrowError("View_GetClip_Sphere", "Invalid call.");
	return pViewClip->View_GetClip_Sphere(_Centre, _Radius, _MediumFlags, _ViewMask, _pClip, _pInfo);
}

bool CXR_EngineImpl::View_GetClip_Box(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int _MediumFlags, int _ViewMask,
	CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo)
{
	CXR_ViewClipInterface* pViewClip = m_lspVC.Len() ? VC()->m_pViewClip : nullptr;
	if (!pViewClip)
		ThrowError("View_GetClip_Box", "Invalid call.");
	return pViewClip->View_GetClip_Box(_Min, _Max, _MediumFlags, _ViewMask, _pClip, _pInfo);
}

// ---------------------------------------------------------------------------------
// Rendering a view
// ---------------------------------------------------------------------------------
void CXR_EngineImpl::RenderModel(CXR_VCModelInstance* _pInstance, CXR_ViewClipInterface* _pViewClip, int _Flags)
{
	// An empty model pointer is a normal case here: the fog culling clears it to take an instance
	// out of the frame.
	if (!_pInstance || !_pInstance->m_pModel)
		return;
	CXR_ViewContextImpl* pVC = VC();
	const bool bTime = (m_EngineFlags & XR_ENGINEFLAGS_TIMINGMASK) != 0;
	const int64 Start = bTime ? MRTC_SystemInfo::OS_Clock() : 0;
	TPtr<CXR_WorldLightState> spWLS = pVC->GetWLS();
	_pInstance->m_pModel->OnRender(this, m_pRender, m_spVBM, _pViewClip, spWLS, &_pInstance->m_AnimState,
		_pInstance->m_Pos, pVC->m_WorldToView, _Flags | _pInstance->m_RenderFlags);
	// Adds to the value that PreRender stored for the instance, so m_RenderTime ends as the sum of
	// both phases.
	if (bTime)
		_pInstance->m_RenderTime += fp64(MRTC_SystemInfo::OS_Clock() - Start);
}

void XREngine_ClearViewport(CRenderContext* _pRC, CPixel32 _Color, fp32 _Scale, int _Stencil, int _Mask)
{
	CRC_Viewport* pVP = _pRC->Viewport_Get();
	// Five view vertices are one leading vertex, skipped below, and the four far corners. For any
	// other count there is no quad to draw, and the function returns before it has pushed any
	// state.
	if (pVP->GetNumViewVertices() != 5)
		return;
	CVec3Dfp32 lV[4];
	const CVec3Dfp32* pFar = pVP->GetViewVertices() + 1;
	for (int i = 0; i < 4; i++)
		lV[i] = pFar[i] * _Scale;
	uint16 lIndices[6] = {0, 1, 2, 0, 2, 3};

	_pRC->Attrib_Push();
	_pRC->Matrix_Push();
	TScopeExit Pop([_pRC] {
		_pRC->Matrix_Pop();
		_pRC->Attrib_Pop();
	});
	// The corners are already in view space, so no transform may apply to them.
	_pRC->Matrix_SetUnit();
	CRC_Attributes Attr;
	Attr.SetDefault();
	Attr.Attrib_ZCompare(8);
	Attr.Attrib_StencilFunction(8, _Stencil, 255);
	Attr.Attrib_StencilWriteMask(255);
	Attr.Attrib_StencilOp(2, 2, 2);
	// All writes are turned off first and the mask turns single ones back on: 1 is colour, 2
	// alpha, 4 depth. A mask of 7 therefore writes all three and leaves the 0x4000 flag off, while
	// 8 enables that flag.
	Attr.Attrib_Disable(CRC_FLAGS_ZCOMPARE | CRC_FLAGS_COLORWRITE | CRC_FLAGS_ALPHAWRITE | CRC_FLAGS_ZWRITE | 0x4000);
	if (_Mask & 1)
		Attr.Attrib_Enable(CRC_FLAGS_COLORWRITE);
	if (_Mask & 2)
		Attr.Attrib_Enable(CRC_FLAGS_ALPHAWRITE);
	if (_Mask & 4)
		Attr.Attrib_Enable(CRC_FLAGS_ZWRITE);
	if (_Mask & 8)
		Attr.Attrib_Enable(0x4000);
	_pRC->Attrib_Set(Attr);
	_pRC->Geometry_VertexArray(lV, 4, 1);
	_pRC->Geometry_Color(_Color);
	_pRC->Render_IndexedTriangles(lIndices, 2);
	_pRC->Geometry_Clear();
}

void CXR_EngineImpl::Engine_RVC_PrePortal(CXR_ViewContextImpl* _pVC)
{
	MSCOPE(CXR_EngineImpl::Engine_RVC_PrePortal, XR_ENGINE);
	if (m_iCurrentVC == 0 && (m_EngineFlags & XR_ENGINEFLAGS_PORTALSONLY))
		return;
	// This pass has a batch of its own, ended and drawn before the method returns, so its models
	// and the sky do not mix with the buffers of the main pass. It takes instances with a negative
	// pass value; the main pass takes the rest.
	VBM_Begin();
	for (int i = 0; i < _pVC->m_nObjects; i++)
		if (_pVC->m_lObjects[i].m_PassValue < 0)
			RenderModel(&_pVC->m_lObjects[i], _pVC->m_pViewClip, 0);
	if ((m_EngineFlags & XR_ENGINEFLAGS_SKY) && _pVC->GetSkyModel())
	{
		MSCOPE(Sky, XR_ENGINE);
		CXR_Model* pSky = _pVC->GetSkyModel();
		CMat4Dfp32 Unit;
		Unit.Unit();
		// The sky draws from a copy of the state it was added with, its second animation
		// id 256: the mode of a sky drawn as the view's background.
		CXR_AnimStateRec SkyState = _pVC->m_SkyAnimState;
		SkyState.m_Anim1 = 256;
		pSky->PreRender(this, _pVC->m_pViewClip, &SkyState, Unit, _pVC->m_WorldToView, 0);
		pSky->OnRender(this, m_pRender, m_spVBM, _pVC->m_pViewClip, TPtr<CXR_WorldLightState>(_pVC->GetWLS()),
			&SkyState, Unit, _pVC->m_WorldToView, 0);
	}
	VBM_End();
	VBM_Render(0);
}

void CXR_EngineImpl::RenderStencilClear(CXR_ViewContextImpl* _pVC)
{
	MSCOPE(UnifiedStencilClear, XR_ENGINE);
	CXR_WorldLightState* pWLS = _pVC->GetWLS();
	// Builds the links that the loop follows, so it must run after the last change to the light
	// list.
	pWLS->InitLinks();
	CXR_VBManager* pVBM = m_spVBM;
	for (CXR_Light* pLight = pWLS->GetFirst(); pLight; pLight = pLight->m_pNext)
	{
		// One full-view quad per light. All its parts come from the buffer manager because drawing
		// waits until VBM_Render, long after locals are gone. If any allocation fails, the method
		// gives up on the remaining lights too.
		CXR_VertexBuffer* pVB = pVBM->Alloc_VB();
		CRC_Attributes* pA = pVBM->Alloc_Attrib();
		CVec3Dfp32* pV = pVBM->Alloc_V3(4);
		uint16* piPrim = pVBM->Alloc_Int16(6);
		if (!pVB || !pA || !pV || !piPrim)
			return;
		// At depth 32 the quad reaches 1000 units each way, a slope of 31.25, which covers a view
		// of up to about 176 degrees.
		pV[0] = CVec3Dfp32(-1000, -1000, 32);
		pV[1] = CVec3Dfp32(1000, -1000, 32);
		pV[2] = CVec3Dfp32(1000, 1000, 32);
		pV[3] = CVec3Dfp32(-1000, 1000, 32);
		static const uint16 s_lIndices[6] = {0, 1, 2, 0, 2, 3};
		memcpy(piPrim, s_lIndices, sizeof(s_lIndices));
		pA->SetDefault();
		pA->Attrib_RasterMode(1);
		pA->Attrib_StencilFunction(8, m_UnifiedClear, 255);
		pA->Attrib_StencilWriteMask(255);
		pA->Attrib_StencilOp(2, 2, 2);
		pA->Attrib_Enable(0x4000);
		pA->Attrib_Disable(CRC_FLAGS_ZWRITE | CRC_FLAGS_ALPHAWRITE | CRC_FLAGS_CULL | CRC_FLAGS_COLORWRITE);
		pVB->m_pAttrib = pA;
		pVB->m_pV = pV;
		pVB->m_nV = 4;
		pVB->Render_IndexedTriangles(piPrim, 2);
		// The priority places each reset in the sorted batch according to its light's number.
		pVB->m_Priority = fp32(pLight->m_iLight); // the light record's second word
		pVBM->AddVB(pVB);
	}
}

void CXR_EngineImpl::RenderPortalFence(CXR_ViewContextImpl* _pVC)
{
	m_pRender->Attrib_Push();
	m_pRender->Matrix_Push();
	TScopeExit Pop([pRC = m_pRender] {
		pRC->Matrix_Pop();
		pRC->Attrib_Pop();
	});
	// The fence is drawn at once through the render context and not through the batch, so it needs
	// the world-to-view matrix set here.
	m_pRender->Matrix_Set(_pVC->m_WorldToView);
	m_pRender->Attrib_ZCompare(8);
	m_pRender->Attrib_RasterMode(4);
	for (int i = 0; i < _pVC->m_nPortals; i++)
	{
		const CRC_ClipVolume& Vol = _pVC->m_lPortals[i].m_SrcVolume;
		m_pRender->Render_WireLoop(Vol.m_Vertices, nullptr, Vol.m_nPlanes, CPixel32(0xFF2F0000));
	}
}

void CXR_EngineImpl::RenderBoundings(CXR_ViewContextImpl* _pVC)
{
	CXR_VBManager* pVBM = m_spVBM;
	for (int i = 0; i < _pVC->m_nObjects; i++)
	{
		CXR_VCModelInstance& Inst = _pVC->m_lObjects[i];
		if (!Inst.m_pModel)
			continue;
		CBox3Dfp32 Box;
		Inst.m_pModel->GetBound_Box(Box, &Inst.m_AnimState);
		CMat4Dfp32 ModelToView;
		// Placement first, then the view: the box is drawn in the model's own axes and turns with
		// it, unlike the axis-aligned box used for culling. Instances removed by the fog culling
		// are skipped.
		Inst.m_Pos.Multiply(_pVC->m_WorldToView, ModelToView);
		if (CXR_VertexBuffer* pVB = CXR_Util::CreateBoxVB(pVBM, ModelToView, Box, CPixel32(0xFF5050FF)))
			pVBM->AddVB(pVB);
		const fp32 Radius = Inst.m_pModel->GetBound_Sphere(&Inst.m_AnimState);
		if (CXR_VertexBuffer* pVB = CXR_Util::CreateSphereVB(pVBM, ModelToView, Radius, CPixel32(0xFFFF2020)))
			pVBM->AddVB(pVB);
	}
}

void CXR_EngineImpl::Engine_RenderViewContext()
{
	MSCOPE(CXR_EngineImpl::Engine_RenderViewContext, XR_ENGINE);
	CXR_ViewContextImpl* pVC = VC();
	const bool bMain = (m_iCurrentVC == 0);
	const bool bTime = (m_EngineFlags & XR_ENGINEFLAGS_TIMINGMASK) != 0;
	CXR_FogState* pFog = pVC->m_spFogState;

	// 1. The main view's clear.
	if (bMain && (m_EngineFlags & XR_ENGINEFLAGS_CLEARVIEWPORT))
		XREngine_ClearViewport(m_pRender, pFog ? pFog->m_DepthFogColor : CPixel32(0), 1.0f, 0, 7);

	// 2. Instances wholly on the fogged side of the vertex-fog plane are not drawn.
	if (pFog && pFog->VertexFogEnable())
	{
		MSCOPE(Fogculling, XR_ENGINE);
		for (int i = 0; i < pVC->m_nObjects; i++)
		{
			CXR_VCModelInstance& Inst = pVC->m_lObjects[i];
			if (!Inst.m_pModel)
				continue;
			const fp32 Radius = Inst.m_pModel->GetBound_Sphere(&Inst.m_AnimState);
			// Clearing the pointer removes the instance from every later step of this view. With a
			// radius of 100, an origin 120 beyond the plane is dropped, while one at exactly 100
			// is kept.
			if (pFog->m_VertexFogPlane.Distance(Inst.m_Pos.GetRow(3)) > Radius)
				Inst.m_pModel = nullptr;
		}
	}

	// 3. PreRender of the world and of every instance.
	fp64 WorldTicks = 0.0;
	int nPreRendered = 0;
	if (pVC->m_bWorldFound)
	{
		MSCOPE(if(pVC->m_bWorldFound), XR_ENGINE);
		const int64 Start = bTime ? MRTC_SystemInfo::OS_Clock() : 0;
		CXR_VCModelInstance& World = pVC->m_WorldInstance;
		World.m_pModel->PreRender(this, pVC->m_pViewClip, &World.m_AnimState, World.m_Pos, pVC->m_WorldToView, 0);
		if (bTime)
			WorldTicks += fp64(MRTC_SystemInfo::OS_Clock() - Start);
	}
	{
		MSCOPE(PreRender, XR_ENGINE);
		for (int i = 0; i < pVC->m_nObjects; i++)
		{
			CXR_VCModelInstance& Inst = pVC->m_lObjects[i];
			if (!Inst.m_pModel)
				continue;
			const int64 Start = bTime ? MRTC_SystemInfo::OS_Clock() : 0;
			Inst.m_pModel->PreRender(this, pVC->m_pViewClip, &Inst.m_AnimState, Inst.m_Pos, pVC->m_WorldToView, 0);
			// Assigned, not added, so each frame's timing starts afresh here, before RenderModel
			// adds to it.
			if (bTime)
				Inst.m_RenderTime = fp64(MRTC_SystemInfo::OS_Clock() - Start);
			nPreRendered++;
		}
	}

	// 4, 5. The portals (their views are rendered first), with the pre-portal pass.
	if (m_EngineFlags & XR_ENGINEFLAGS_SHOWRECURSE)
		ConsoleWrite(Indent(m_iCurrentVC) + CStr("RenderVC %d, main", m_iCurrentVC));
	{
		MSCOPE(Engine_RVC_RenderPortals(pVC), XR_ENGINE);
		Engine_RVC_RenderPortals(pVC);
	}

	// 6. Portals only: the main view draws nothing of its own.
	if (bMain && (m_EngineFlags & XR_ENGINEFLAGS_PORTALSONLY))
		return;

	// 7.
	VBM_Begin();
	m_pRender->Attrib_Enable(CRC_FLAGS_ZCOMPARE);
	// Rendering the portals may have made a nested view current in the view clip, so this view is
	// selected again before anything queries it.
	if (pVC->m_pViewClip)
		pVC->m_pViewClip->View_SetCurrent(m_iCurrentVC, m_pSceneGraph);

	// 8. Unified lighting: only the lights the world's visibility lets through.
	if (m_Mode == 1 && pVC->m_pViewClip)
	{
		CXR_WorldLightState* pWLS = pVC->GetWLS();
		// The culled list is made in the engine's m_spWLS and then copied back, so the view keeps
		// the same light state object that later GetWLS calls return.
		m_spWLS->CopyAndCull(pWLS, pVC->m_pViewClip);
		pWLS->CopyAndCull(m_spWLS, nullptr);
	}

	// 9. The world.
	if (pVC->m_bWorldFound && !(m_EngineFlags & XR_ENGINEFLAGS_OBJECTSONLY))
	{
		MSCOPE(m_bWorldFound, XR_ENGINE);
		const int64 Start = bTime ? MRTC_SystemInfo::OS_Clock() : 0;
		// The world is drawn without a view clip and with flag 1, unlike the models below.
		RenderModel(&pVC->m_WorldInstance, nullptr, 1);
		if (bTime)
			WorldTicks += fp64(MRTC_SystemInfo::OS_Clock() - Start);
	}

	// 10. The models drawn after the portals.
	fp64 ModelTicks = 0.0;
	if (!(m_EngineFlags & XR_ENGINEFLAGS_WORLDONLY))
	{
		MSCOPE(RenderModel, XR_ENGINE);
		for (int i = 0; i < pVC->m_nObjects; i++)
		{
			CXR_VCModelInstance& Inst = pVC->m_lObjects[i];
			if (Inst.m_PassValue < 0)
				continue;
			RenderModel(&Inst, pVC->m_pViewClip, 0);
			ModelTicks += Inst.m_RenderTime;
		}
		// 11. The bounds of every model.
		if (m_EngineFlags & XR_ENGINEFLAGS_SHOWBOUNDING)
			RenderBoundings(pVC);
	}

	// 12. The portal fence.
	if (bMain && (m_EngineFlags & XR_ENGINEFLAGS_SHOWPORTALFENCE))
		RenderPortalFence(pVC);

	// 13. Unified lighting's stencil resets.
	if (m_Mode == 1)
		RenderStencilClear(pVC);

	// 14, 15. The displays.
	if (m_EngineFlags & XR_ENGINEFLAGS_TIMINGSUMMARY)
	{
		CXR_WorldLightState* pWLS = pVC->GetWLS();
		ConsoleWrite(CStr("World:  %f ms,  %d/%d Models %f ms, %d/%d Lights", TicksToMs(WorldTicks), nPreRendered,
			pVC->m_nObjects, TicksToMs(ModelTicks), pWLS->GetNumStatic(), pWLS->GetNumDynamic()));
	}
	if ((m_EngineFlags & XR_ENGINEFLAGS_SHOWFOGINFO) && pFog)
		ConsoleWrite(CStr("VertexFog count:  %d", pFog->m_VertexFogCount));

	// 16. Sorted and drawn; the main view leaves its last m_VBSkip records undrawn.
	VBM_End();
	{
		MSCOPE(VBM_Render(GetVCDepth()?0:m_VBSkip), XR_ENGINE);
		// Skipping applies at depth 0 only; nested views always draw their whole batch.
		VBM_Render(GetVCDepth() ? 0 : m_VBSkip);
	}

	// 17. Each model's render time written above it.
	if (m_EngineFlags & XR_ENGINEFLAGS_TIMINGMODELS)
		RenderModelTimes(pVC);
}

void CXR_EngineImpl::RenderModelTimes(CXR_ViewContextImpl* _pVC)
{
	CRC_Font* pFont = dynamic_cast<CRC_Font*>(m_spDebugFont.Get());
	if (!pFont)
		return;
	// A second batch, opened after the main one has been drawn, so the labels are not part of the
	// scene's sorting or of m_VBSkip.
	VBM_Begin();
	CXR_VBManager* pVBM = m_spVBM;
	const fp32 Size = pFont->GetOriginalSize();
	for (int i = 0; i < _pVC->m_nObjects; i++)
	{
		CXR_VCModelInstance& Inst = _pVC->m_lObjects[i];
		if (!Inst.m_pModel)
			continue;
		// Microseconds, right-aligned in four characters.
		const uint64 Freq = MRTC_GetSystemInfo().m_CPUFrequency64;
		// At 3,000,000,000 ticks per second, 126,000 ticks are 42 microseconds, shown with two
		// leading spaces. Numbers beyond 9999 simply take more than four characters.
		const fp64 Micro = Freq ? Inst.m_RenderTime * 1000000.0 / fp64(Freq) : 0.0;
		const CStr Number = CStr("%.0f", Micro);
		const CStr Text = CStr("%4s", Number.Str());
		// At the centre of the box, 10 units above its top, facing the camera.
		const CBox3Dfp32 Box = TransformedBox(Inst.m_pModel, Inst.m_AnimState, Inst.m_Pos);
		CVec3Dfp32 Centre;
		Box.GetCenter(Centre);
		Centre.z = Box.m_Max.z + 10.0f;
		CVec3Dfp32 ViewPos;
		Centre.MultiplyMatrix(_pVC->m_WorldToView, ViewPos);
		CXR_VertexBuffer* pVB = pVBM->Alloc_VB();
		CRC_Attributes* pA = pVBM->Alloc_Attrib();
		// Leaves the loop, not the method, so the batch is still closed and the labels queued so
		// far are drawn.
		if (!pVB || !pA)
			break;
		pA->SetDefault();
		pVB->m_pAttrib = pA;
		// The position is already in view space, so the plain x and y axes keep the text upright
		// towards the camera.
		if (pFont->RenderToVB(pVBM, pVB, ViewPos, CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0), Text, CVec2Dfp32(Size, Size),
				CPixel32(0xFF104010), CVec2Dfp32(-1000000.0f, -1000000.0f), CVec2Dfp32(1000000.0f, 1000000.0f)))
			pVBM->AddVB(pVB);
	}
	VBM_End();
	VBM_Render(0);
}
