// CRC_Util2D: a 3-D model drawn in a rectangle of the flat screen, with its own
// viewport and camera, between two flushes of the manager so it lies over what was
// drawn before; this object is its view-clip interface (MRC_Util2D.cpp).
#include "MRC_Util2D.h"

#include "MRTC_ObjectManager.h"
#include "MSystem_Core.h"
#include "Misc/MSubSystem.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRenderContext.h"
#include "Raster/MXR_VBManager.h"
#include "XRAnim.h"
#include "XRAnimState.h"
#include "XRLight.h"
#include "XRSkeleton.h"

#include <algorithm>
#include <cmath>

namespace
{
CRct ScaleRect(const CRct& _r, const CVec2Dfp32& _s)
{
	CRct r;
	r.x0 = int32(fp32(_r.x0) * _s.k[0]);
	r.y0 = int32(fp32(_r.y0) * _s.k[1]);
	r.x1 = int32(fp32(_r.x1) * _s.k[0]);
	r.y1 = int32(fp32(_r.y1) * _s.k[1]);
	return r;
}

// The pixel aspect of the system's display context, or 0 when there is no system or it
// holds no display context.
fp32 DisplayPixelAspect()
{
	ISystemServices* pServices = MSystem_GetServices();
	if (!pServices)
		return 0.0f;
	const CDisplayContext* pDC = dynamic_cast<const CDisplayContext*>(pServices->GetDisplayContext());
	return pDC ? pDC->GetPixelAspect() : 0.0f;
}

// A model view's viewport: the view, the field of view and, when the system has a
// display context, its pixel aspect.
void SetModelViewport(CRC_Viewport& _VP, const CClipRect& _Clip, const CRct& _Rect, fp32 _FOV)
{
	_VP.SetView(_Clip, _Rect);
	_VP.SetFOV(_FOV);
	const fp32 Aspect = DisplayPixelAspect();
	if (Aspect > 0.0f)
		_VP.SetAspectRatio(Aspect);
}

// The camera's turn: a quarter turn about X, minus a quarter about Y, half about Z.
void TurnCamera(CMat4Dfp32& _Cam)
{
	_Cam.M_x_RotX(0.25f);
	_Cam.M_x_RotY(-0.25f);
	_Cam.M_x_RotZ(0.5f);
}
} // namespace

void CRC_Util2D::ScaleModelRect(CClipRect& _Clip, CRct& _Rect)
{
	_Rect = ScaleRect(_Rect, m_CoordScale);
	_Clip.m_Clip = ScaleRect(_Clip.m_Clip, m_CoordScale);
	_Clip.m_Ofs.x = int32(fp32(_Clip.m_Ofs.x) * m_CoordScale.k[0]);
	_Clip.m_Ofs.y = int32(fp32(_Clip.m_Ofs.y) * m_CoordScale.k[1]);
	const CClipRect& ViewClip = m_CurVP.GetViewClip();
	_Clip += ViewClip;
	_Rect += ViewClip.m_Ofs;
}

void CRC_Util2D::RenderModel(CXR_Engine* _pEngine, CXR_Model* _pModel, CXR_AnimStateRec* _pAnimState,
	const CMat4Dfp32& _ModelMat, const CMat4Dfp32& _CameraMat)
{
	CMat4Dfp32 W2C;
	_CameraMat.InverseOrthogonal(W2C);
	_pModel->OnRender(_pEngine, m_pRC, m_pVBM, this, m_spWLS, _pAnimState, _ModelMat, W2C, 4);
}

void CRC_Util2D::DrawModel(CXR_Engine* _pEngine, const CClipRect& _Clip, const CRct& _Rect, CXR_Anim_Base* _pAnimSet,
	CXR_Model* _pModel, CXR_AnimStateRec* _pAnimState)
{
	if (!_pModel)
		return;
	CXR_Skeleton* pSkel = _pModel->GetSkeleton();
	if (!pSkel)
		return;
	CRenderContext* pRC = GetRC();
	GetVBM();
	// An empty rectangle or clip area has no view to build a camera for.
	if (!_Rect.IsValid() || !_Clip.m_Clip.IsValid())
		return;

	CBox3Dfp32 Box;
	_pModel->GetBound_Box(Box, nullptr);
	CVec3Dfp32 Centre;
	Box.GetCenter(Centre);
	CMat4Dfp32 ModelMat;
	ModelMat.Unit();
	ModelMat.k[3][0] = -Centre.k[0];
	ModelMat.k[3][1] = -Centre.k[1];
	ModelMat.k[3][2] = -Centre.k[2];

	if (_pAnimSet && _pAnimState && _pAnimState->m_pSkeletonInst)
	{
		TPtr<CXR_Anim_SequenceData> spSeq = _pAnimSet->GetSequence(_pAnimState->m_Anim0);
		CXR_AnimLayer Layer(spSeq, _pAnimState->m_AnimTime0, 1.0f, 0, 0);
		pSkel->EvalAnim(&Layer, 1, _pAnimState->m_pSkeletonInst, ModelMat, 0);
	}

	// Background: only the depth of the rectangle, at the flat plane's depth.
	pRC->Attrib_Push();
	pRC->Attrib_RasterMode(CRC_RASTERMODE_ALPHABLEND);
	pRC->Attrib_ZCompare(CRC_COMPARE_ALWAYS);
	pRC->Attrib_Enable(CRC_FLAGS_ZCOMPARE | CRC_FLAGS_ZWRITE);
	SetTexture(0);
	Rect(_Clip, _Rect, CPixel32(0));
	pRC->Attrib_Pop();

	_pModel->GetBound_Box(Box, _pAnimState);
	const fp32 Height = Box.m_Max.k[2] - Box.m_Min.k[2];
	const fp32 dx = Box.m_Max.k[0] - Box.m_Min.k[0];
	const fp32 dy = Box.m_Max.k[1] - Box.m_Min.k[1];
	const fp32 Radius = std::sqrt(dx * dx + dy * dy);

	CClipRect Clip = _Clip;
	CRct Rect = _Rect + _Clip.m_Ofs;
	ScaleModelRect(Clip, Rect);
	const int w = Rect.GetWidth();
	const int h = Rect.GetHeight();
	if (w <= 0 || h <= 0)
		return;

	CRC_Viewport VP;
	SetModelViewport(VP, Clip, Rect, 20.0f);

	fp32 A = VP.GetScale() * Radius * 0.33f;
	fp32 B = VP.GetScale() * Height * 0.33f;
	const fp32 S = B / fp32(h);
	if (w > h && A / fp32(w) > S)
		B = fp32(h) * A / fp32(w);
	else if (w <= h && A / fp32(w) < S)
		A = fp32(w) * S;
	const fp32 Dist = std::max(A, B);

	CMat4Dfp32 Cam;
	Cam.Unit();
	TurnCamera(Cam);
	Cam.k[3][0] = Dist;
	Cam.k[3][1] = 0.0f;
	Cam.k[3][2] = 0.0f;

	Box.GetCenter(Centre);
	Centre *= ModelMat;
	ModelMat.k[3][0] -= Centre.k[0];
	ModelMat.k[3][1] -= Centre.k[1];
	ModelMat.k[3][2] -= Centre.k[2];

	FlushVBM();
	pRC->Viewport_Push();
	pRC->Viewport_Set(&VP);
	RenderModel(_pEngine, _pModel, _pAnimState, ModelMat, Cam);
	FlushVBM();
	pRC->Viewport_Pop();
}

void CRC_Util2D::DrawModelView(const CClipRect& _Clip, const CRct& _Rect, CXR_Model* _pModel, CXR_AnimStateRec* _pAnimState,
	fp32 _CamX, fp32 _CamY, fp32 _CamZ, const CMat4Dfp32* _pModelMat)
{
	DrawModelView(nullptr, _Clip, _Rect, _pModel, _pAnimState, _CamX, _CamY, _CamZ, _pModelMat);
}

void CRC_Util2D::DrawModelView(CXR_Engine* _pEngine, const CClipRect& _Clip, const CRct& _Rect, CXR_Model* _pModel,
	CXR_AnimStateRec* _pAnimState, fp32 _CamX, fp32 _CamY, fp32 _CamZ, const CMat4Dfp32* _pModelMat)
{
	if (!_pModel)
		return;
	CRenderContext* pRC = GetRC();
	GetVBM();
	CClipRect Clip = _Clip;
	CRct Rect = _Rect;
	ScaleModelRect(Clip, Rect);
	// An empty view has no projection.
	if (!Rect.IsValid() || !Clip.m_Clip.IsValid())
		return;

	FlushVBM();
	CRC_Viewport VP;
	SetModelViewport(VP, Clip, Rect, 15.0f);
	pRC->Viewport_Push();
	pRC->Viewport_Set(&VP);

	CMat4Dfp32 ModelMat;
	if (_pModelMat)
		ModelMat = *_pModelMat;
	else
		ModelMat.Unit();
	CMat4Dfp32 Cam;
	Cam.Unit();
	Cam.k[3][0] = _CamX;
	Cam.k[3][1] = _CamY;
	Cam.k[3][2] = _CamZ;
	TurnCamera(Cam);
	RenderModel(_pEngine, _pModel, _pAnimState, ModelMat, Cam);
	FlushVBM();
	pRC->Viewport_Pop();
}
