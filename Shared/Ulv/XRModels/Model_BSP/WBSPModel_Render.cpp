// The frame of the BSP model. PreRender hands the engine the mirrors and sky faces the
// last frame of the view saw; OnRender draws: it sets up the class-wide frame state,
// walks the portals from the camera's leaf (or keeps last frame's leaves), collects
// every visible leaf from far to near into the render queues (face groups where a
// leaf is wholly drawn, faces clip-culled against the leaf's render portal otherwise,
// the queues drained early where fog portals must be drawn between leaves), and
// drains the queues into the engine's vertex-buffer manager. A model without portals,
// or whose camera is in no leaf, is drawn whole.
#include "WBSPModel.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_System.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MRC_Viewport.h"
#include "Raster/MRenderContext.h"
#include "Raster/MXR_VBManager.h"
#include "WBSPBatch.h"
#include "WBSPCutFace.h"
#include "WSky.h"
#include "XRAnimState.h"
#include "XREngine.h"
#include "XRFogState.h"
#include "XRLight.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The frame statics: set by OnRender for every render operation of the class.
CXR_Engine* CXR_Model_BSP::ms_pEngine = nullptr;
CRenderContext* CXR_Model_BSP::ms_pRender = nullptr;
CXR_VBManager* CXR_Model_BSP::ms_pVBM = nullptr;
int32 CXR_Model_BSP::ms_RenderCaps = 0;
CXR_AnimStateRec* CXR_Model_BSP::ms_pAnimState = nullptr;
CPixel32 CXR_Model_BSP::ms_ModelColor(0xFFFFFFFF);
const CMat4Dfp32* CXR_Model_BSP::ms_pWMat = nullptr;
const CMat4Dfp32* CXR_Model_BSP::ms_pVMat = nullptr;
CMat4Dfp32* CXR_Model_BSP::ms_pVBMatrix = nullptr;
CXR_FogState* CXR_Model_BSP::ms_pSceneFog = nullptr;
const CXR_MediumDesc* CXR_Model_BSP::ms_pCurMedium = nullptr;
int32 CXR_Model_BSP::ms_ExtraMediumFlags = 0;
fp32 CXR_Model_BSP::ms_BasePriority_Opaque = 0.0f;
fp32 CXR_Model_BSP::ms_BasePriority_Transparent = 15.0f;
int32 CXR_Model_BSP::ms_SurfOptions = 0;
int32 CXR_Model_BSP::ms_SurfCaps = 0;
bool CXR_Model_BSP::ms_bUseVBIDs = false;
CXW_Surface* CXR_Model_BSP::ms_pCurSurface = nullptr;
CXW_SurfaceKeyFrame CXR_Model_BSP::ms_TmpKeyFrame;
CXW_SurfaceKeyFrame* CXR_Model_BSP::ms_lpOverlayKeys[4] = {nullptr, nullptr, nullptr, nullptr};
int32 CXR_Model_BSP::ms_nStatFacesTested = 0;
int32 CXR_Model_BSP::ms_nStatFacesQueued = 0;
int32 CXR_Model_BSP::ms_nStatFacesAccepted = 0;
int32 CXR_Model_BSP::ms_nStatSurfaces = 0;
fp32 CXR_Model_BSP::ms_Time_Render = 0.0f;
fp32 CXR_Model_BSP::ms_Time_Portal = 0.0f;
fp32 CXR_Model_BSP::ms_Time_LeafList = 0.0f;
fp32 CXR_Model_BSP::ms_Time_Surf = 0.0f;
fp32 CXR_Model_BSP::ms_Time_VB = 0.0f;
fp32 CXR_Model_BSP::ms_Time_SVB = 0.0f;
bool CXR_Model_BSP::ms_bTimeSpans = false;

namespace
{
inline fp64 SpanMs(fp32 _Cycles)
{
	const fp64 Freq = MRTC_GetSystemInfo().m_CyclesPerSecond;
	return (Freq > 0.0) ? fp64(_Cycles) * 1000.0 / Freq : 0.0;
}

// The frame's animation state, for the duration of OnRender only.
class CAnimStateScope
{
public:
	explicit CAnimStateScope(CXR_AnimStateRec* _pState) { CXR_Model_BSP::ms_pAnimState = _pState; }
	~CAnimStateScope()
	{
		CXR_Model_BSP::ms_pAnimState = nullptr;
		CXR_Model_BSP::ms_pCurMedium = nullptr;
	}
	CAnimStateScope(const CAnimStateScope&) = delete;
	CAnimStateScope& operator=(const CAnimStateScope&) = delete;
};

CVec3Dfp32 Translation(const CMat4Dfp32& _M)
{
	return CVec3Dfp32(_M.k[3][0], _M.k[3][1], _M.k[3][2]);
}
} // namespace

// ---------------------------------------------------------------------------------
// PreRender
// ---------------------------------------------------------------------------------
int CXR_Model_BSP::GetFacePolygon(int _iFace, CVec3Dfp32* _pV, int _MaxV) const
{
	const CBSP_Face& Face = m_lFaces[_iFace];
	const int nV = int(Face.m_nVertices);
	if (nV > _MaxV || int(Face.m_iiVertices) + nV > m_liVertices.Len())
		return 0;
	for (int v = 0; v < nV; v++)
		_pV[v] = m_lVertices[m_liVertices[int(Face.m_iiVertices) + v]];
	return nV;
}

void CXR_Model_BSP::PreRender(CXR_Engine* _pEngine, CXR_ViewClipInterface* _pViewClip, CXR_AnimStateRec*,
	const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, int)
{
	MSCOPE(CXR_Model_BSP::PreRender, XR_BSPMODEL);
	if (!_pEngine)
		return;
	const bool bPortalLeaves = m_lPortalLeaves.Len() > 0;
	if (bPortalLeaves && _pEngine->GetFogState())
		_pEngine->GetFogState()->AddFogInterface(static_cast<CXR_FogInterface*>(this));
	m_pView = (m_iView >= 0 && m_iView < m_lspViewInstances.Len()) ? m_lspViewInstances[m_iView].Get() : nullptr;

	// The frame matrices: model-to-view for the engine's buffers, both given ones as
	// frame copies so that a portal surface drawn later in the frame still finds them.
	auto SetFrameMatrices = [&](CBSPModel_ViewInstance& _View) -> bool {
		_WMat.Multiply(_VMat, _View.m_ModelToView);
		_View.m_ModelMatrix = _WMat;
		CXR_VBManager* pVBM = _pEngine->GetVBM();
		ms_pVBMatrix = pVBM ? pVBM->Alloc_M4(_View.m_ModelToView) : nullptr;
		CMat4Dfp32* pW = pVBM ? pVBM->Alloc_M4(_WMat) : nullptr;
		CMat4Dfp32* pV = pVBM ? pVBM->Alloc_M4(_VMat) : nullptr;
		if (!ms_pVBMatrix || !pW || !pV)
			return false;
		ms_pWMat = pW;
		ms_pVMat = pV;
		return true;
	};
	CVec3Dfp32 lV[BSP_CUTFACE_MAXVERTICES];
	auto AddMirror = [&](int _iFace, const CRC_ClipVolume* _pClip) {
		int nV = GetFacePolygon(_iFace, lV, BSP_CUTFACE_MAXVERTICES);
		if (_pClip && nV >= 3 && _pClip->m_nPlanes)
		{
			int bClipped = 0;
			nV = BSPModel_CutFace3(lV, nV, _pClip->m_Planes, _pClip->m_nPlanes, bClipped);
		}
		if (nV < 3)
			return;
		for (int v = 0; v < nV; v++)
			lV[v].MultiplyMatrix(_WMat);
		_pEngine->Render_AddMirror(lV, nV, CPixel32(BSP_MIRROR_COLOR), this, _iFace);
	};

	if (bPortalLeaves && m_pView)
	{
		CBSPModel_ViewInstance& View = *m_pView;
		if (!SetFrameMatrices(View))
			return;
		CXR_ViewContext* pVC = _pEngine->GetVC();
		CXR_Model_Sky* pSkyModel = pVC ? pVC->GetSky() : nullptr;
		CXR_SkyInterface* pSky = pSkyModel ? static_cast<CXR_Model*>(pSkyModel)->Sky_GetInterface() : nullptr;
		const int nVisible = std::min(View.m_nVisiblePL, View.m_liVisiblePL.Len());
		for (int i = 0; i < nVisible; i++)
		{
			const int iPL = View.m_liVisiblePL[i];
			const CRC_ClipVolume* pClip = View.GetPLClipVolume(iPL);
			if (!pClip || iPL >= m_lPortalLeaves.Len())
				continue;
			const CBSP_PortalLeaf& PL = m_lPortalLeaves[iPL];
			for (int k = 0; k < int(PL.m_nMask8Faces); k++)
				AddMirror(m_liPLFaces[int(PL.m_iiMask8Faces) + k], pClip);
			if (pSky)
				for (int k = 0; k < int(PL.m_nMask512Faces); k++)
				{
					const int nV = GetFacePolygon(m_liPLFaces[int(PL.m_iiMask512Faces) + k], lV, BSP_CUTFACE_MAXVERTICES);
					if (nV >= 3)
						pSky->Sky_ExpandFrustrum(_pEngine, _WMat, View.m_ModelToView, lV, nV);
				}
		}
		return;
	}

	if (!m_liAllFaces.Len())
		return;
	// A model without portal leaves: its mirror faces, unclipped, when the view sees it.
	m_pView = m_lspViewInstances[m_iView];
	CBox3Dfp32 Box;
	Phys_GetBound_Box(_WMat, Box);
	CRC_ClipVolume Clip;
	if (_pViewClip && !_pViewClip->View_GetClip_Box(Box.m_Min, Box.m_Max, 0, 0, &Clip, nullptr))
		return;
	if (!SetFrameMatrices(*m_pView))
		return;
	for (int i = 0; i < m_liAllFaces.Len(); i++)
		AddMirror(m_liAllFaces[i], nullptr);
}

// ---------------------------------------------------------------------------------
// OnRender
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM,
	CXR_ViewClipInterface* _pViewClip, TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState,
	const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, int _Flags)
{
	MSCOPE(CXR_Model_BSP::OnRender, XR_BSPMODEL);
	// 1-2: the view and its matrices.
	if (!_pAnimState || !_pEngine)
		return;
	CAnimStateScope AnimScope(_pAnimState);
	ms_bTimeSpans = m_lPortals.Len() && !(ms_RenderState.m_Options & BSP_RENDEROPT_NOPORTALSTATS);
	BeginSpan(ms_Time_Render);
	if (m_iView < 0 || m_iView >= m_lspViewInstances.Len())
		throw CCException(PhysBase(), "Render", MRTC_LOCATION, "Invalid view index.", 0);
	m_pView = m_lspViewInstances[m_iView];
	CBSPModel_ViewInstance& View = *m_pView;
	// One counter numbers the view setups and the frames of the model; what the view
	// kept for the view-clip queries is of another visit now, until the walk below
	// builds it again.
	View.m_iVisit = ++m_RenderFrame;
	_WMat.Multiply(_VMat, View.m_ModelToView);
	View.m_ModelMatrix = _WMat;

	// 3: the frame statics.
	ms_Time_Portal = ms_Time_LeafList = ms_Time_Surf = ms_Time_VB = ms_Time_SVB = 0.0f;
	SetEngineStatics(_pEngine, _pRC, _pVBM);
	m_pEngine = _pEngine;
	ms_ModelColor = CPixel32(uint32(_pAnimState->m_Data[0]));
	ms_pVBMatrix = _pVBM ? _pVBM->Alloc_M4(View.m_ModelToView) : nullptr;
	CMat4Dfp32* pWMat = _pVBM ? _pVBM->Alloc_M4(_WMat) : nullptr;
	CMat4Dfp32* pVMat = _pVBM ? _pVBM->Alloc_M4(_VMat) : nullptr;
	if (!ms_pVBMatrix || !pWMat || !pVMat)
		return;
	ms_pWMat = pWMat;
	ms_pVMat = pVMat;
	ms_ExtraMediumFlags = 0;

	// 4: the eye in model space, the world box, the back plane.
	if (!View.m_bInverted || memcmp(&View.m_InvertedModelToView, &View.m_ModelToView, sizeof(CMat4Dfp32)) != 0)
	{
		View.m_ModelToView.Inverse(View.m_InvertedViewToModel);
		View.m_InvertedModelToView = View.m_ModelToView;
		View.m_bInverted = true;
	}
	View.m_ViewToModel = View.m_InvertedViewToModel;
	View.m_EyePos = Translation(View.m_ViewToModel);
	CBox3Dfp32 WorldBox;
	Phys_GetBound_Box(_WMat, WorldBox);
	CRC_Viewport* pVP = _pRC ? _pRC->Viewport_Get() : nullptr;
	if (pVP)
		View.m_BackDist = pVP->GetBackPlane();

	// 5: what the view clip says of the model.
	CXR_RenderInfo& Info = ms_RenderState.m_ViewClipInfo;
	if (_pViewClip)
	{
		Info.Clear();
		if (!_pViewClip->View_GetClip_Box(WorldBox.m_Min, WorldBox.m_Max, 0, 0, nullptr, &Info))
			return;
	}
	else
		Info.Clear();
	ms_BasePriority_Opaque = Info.m_BasePriority_Opaque;
	ms_BasePriority_Transparent = Info.m_BasePriority_Transparent;

	// 6-7: scene fog and the dynamic-light state.
	const bool bPortalLeaves = m_lPortalLeaves.Len() > 0;
	ms_pSceneFog = nullptr;
	if (bPortalLeaves || (Info.m_Flags & 0x6))
	{
		ms_pSceneFog = _pEngine->GetFogState();
		if (ms_pSceneFog)
			ms_pSceneFog->SetTransform(ms_pWMat);
	}
	if (!ms_spWLS)
	{
		ms_spWLS = new CXR_WorldLightState;
		if (!ms_spWLS)
			throw CCExceptionMemory(PhysBase(), "OnRender", MRTC_LOCATION);
		ms_spWLS->Create(256, 16, 4);
	}

	// 8-10: the scratch of the leaf clip test, the visible-leaf list and render portals.
	if (bPortalLeaves)
	{
		if (m_lVertexTags.Len() != m_lVertices.Len())
			m_lVertexTags.SetLen(m_lVertices.Len());
		if (m_lVertexTags.Len())
			memset(m_lVertexTags.GetBasePtr(), 0, size_t(m_lVertexTags.Len()));
		m_liTaggedVertices.SetLen(BSP_MAXTAGGEDVERTICES);
		m_MaxTaggedVertices = BSP_MAXTAGGEDVERTICES;
	}
	m_nTaggedVertices = 0;
	const bool bKeepList = (_Flags & 1) != 0;
	if (!bKeepList)
	{
		const int nPL = m_lPortalLeaves.Len();
		if (View.m_liVisiblePL.Len() < nPL)
			View.m_liVisiblePL.SetLen(nPL);
		View.m_MaxVisiblePL = View.m_liVisiblePL.Len();
		View.m_nVisiblePL = 0;
		if (View.m_liPLClipVolume.Len() != nPL)
			View.m_liPLClipVolume.SetLen(nPL);
		if (nPL)
			memset(View.m_liPLClipVolume.GetBasePtr(), 0, sizeof(uint16) * size_t(nPL));
		View.SetClipVolumeCapacity(BSP_MAXCLIPVOLUMES);
	}
	InitializeListPtrs();

	// 11-12: dynamic lights, culled to the model.
	const bool bLightVolume = _pAnimState->m_AnimAttr0 > 0.0f;
	ms_spWLS->Clear();
	bool bTagLights = false;
	if (_spWLS && (_spWLS->GetNumDynamic() + _spWLS->GetNumStatic() > 0 || bLightVolume))
	{
		const CVec3Dfp32 ModelPos = Translation(_WMat);
		ms_spWLS->CopyAndCull(_spWLS, m_BoundRadius, ModelPos, 3, bPortalLeaves ? 16 : 2);
		CMat4Dfp32 InvWMat;
		_WMat.Inverse(InvWMat);
		if (bLightVolume)
		{
			ms_spWLS->AddLightVolume(Info.m_pLightVolume, ModelPos);
			ms_spWLS->InitLinks();
			ms_spWLS->Optimize(ModelPos, m_BoundRadius, 0.7f, &InvWMat);
		}
		else
		{
			// The tagging and the light passes work in model space.
			for (int l = 0; l < ms_spWLS->GetNumDynamic(); l++)
				ms_spWLS->m_lDynamic[l].m_Pos.MultiplyMatrix(InvWMat);
			ms_spWLS->InitLinks();
			bTagLights = true;
		}
	}
	// The tagging reaches only leaves of the view's visible list, so a frame that walks
	// the portals tags after the walk (which also resets the light mark of every leaf it
	// makes visible); other frames tag here.
	const bool bWalk = m_lPortals.Len() && !_pViewClip && !bKeepList;
	if (bTagLights && !bWalk)
		Light_TagDynamics();

	// 13: the counters.
	ms_nStatFacesTested = ms_nStatFacesQueued = ms_nStatFacesAccepted = ms_nStatSurfaces = 0;

	// 14: the portal walk from the camera's leaf.
	bool bWhole = false;
	if (bWalk)
	{
		const int iNode = m_Tree.GetPortalLeaf(View.m_EyePos);
		if (iNode <= 0 || iNode >= m_lNodes.Len() || (m_lNodes[iNode].m_Flags & (XW_NODE_LEAF | XW_NODE_STRUCTURE)) != (XW_NODE_LEAF | XW_NODE_STRUCTURE) ||
			m_lNodes[iNode].m_iPortalLeaf >= m_lPortalLeaves.Len())
		{
			ConsoleWrite(CStr("No portal leaf!"));
			bWhole = true;
		}
		else
		{
			const int iPL = m_lNodes[iNode].m_iPortalLeaf;
			SetRootRenderPortal();
			View.m_liPLClipVolume[iPL] = 1;
			BeginSpan(ms_Time_Portal);
			View.m_pPVS = SceneGraph_PVSLock(0, iPL);
			m_Tree.DisableTree(1);
			m_Tree.EnableTreeFromNode(iNode);
			Portal_AddNode(1, 1);
			View_BuildClipLeaves();
			m_Tree.DisableTree(1);
			SceneGraph_PVSRelease(View.m_pPVS);
			View.m_pPVS = nullptr;
			EndSpan(ms_Time_Portal);
		}
		if (bTagLights)
			Light_TagDynamics();
	}

	const uint32 Options = ms_RenderState.m_Options;
	if (!bWhole && View.m_nVisiblePL > 0)
	{
		// 15: the leaf-list path.
		if (_pRC)
		{
			_pRC->Matrix_PushMultiply(View.m_ModelToView);
			_pRC->Attrib_Push();
		}
		BeginSpan(ms_Time_LeafList);
		VB_ClearQueues();
		ClearFaceQueues();
		RenderLeafList();
		VB_RenderFaceQueues();
		VB_Flush();
		VB_RenderQueues();
		EndSpan(ms_Time_LeafList);
		// The leaves drew both wall-mark contexts; the temporary marks last one main view.
		if (_pEngine->GetVCDepth() == 0)
			Wallmark_EndFrame();
		if (_pRC)
			_pRC->Attrib_Pop();
		if (m_lPortals.Len() && !(Options & BSP_RENDEROPT_NOPORTALSTATS))
		{
			// The outlines of the camera's leaf (none when the camera is in no leaf).
			const int iEyeNode = m_Tree.GetPortalLeaf(View.m_EyePos);
			if (iEyeNode > 0)
				RenderNodePortals(iEyeNode);
		}
		if (_pRC)
			_pRC->Matrix_Pop();
	}
	else
		RenderWholeModel(WorldBox, bLightVolume);

	// 17-18: untagging and the statistics line.
	Light_UnTagDynamics();
	EndSpan(ms_Time_Render);
	if (m_lPortals.Len() && !(Options & BSP_RENDEROPT_NOPORTALSTATS))
		ConsoleWrite(GetStatisticsLine());
}

void CXR_Model_BSP::BeginSpan(fp32& _Timer)
{
	if (ms_bTimeSpans)
		_Timer = -fp32(MRTC_SystemInfo::OS_Clock());
}

void CXR_Model_BSP::EndSpan(fp32& _Timer)
{
	if (ms_bTimeSpans)
		_Timer += fp32(MRTC_SystemInfo::OS_Clock());
}

void CXR_Model_BSP::SetEngineStatics(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM)
{
	ms_pEngine = _pEngine;
	ms_pRender = _pRC ? _pRC : (_pEngine ? _pEngine->GetRenderContext() : nullptr);
	ms_RenderCaps = ms_pRender ? ms_pRender->Caps_Flags() : 0;
	ms_pVBM = _pVBM ? _pVBM : (_pEngine ? _pEngine->GetVBM() : nullptr);
	ms_bUseVBIDs = _pEngine && _pEngine->GetAllowVBIDs() != 0;
	ms_SurfOptions = _pEngine ? _pEngine->GetVar(XR_ENGINE_SURFOPTIONS) : 0;
	ms_SurfCaps = _pEngine ? _pEngine->GetVar(XR_ENGINE_SURFCAPS) : 0;
}

void CXR_Model_BSP::SetRootRenderPortal()
{
	CBSPModel_ViewInstance& View = *m_pView;
	if (View.m_MaxClipVolumes < 2)
		View.SetClipVolumeCapacity(BSP_MAXCLIPVOLUMES);
	View.m_nClipVolumes = 1;
	View.m_pClipVolumes[1].Copy(View.m_RootClipVolume);
	View.m_piClipVolumeTag[1] = 0;
	View.m_nClipVolumes = 2;
}

void CXR_Model_BSP::RenderWholeModel(const CBox3Dfp32& _WorldBox, bool _bLightVolume)
{
	// 16: every leaf, or every face group, of the model.
	if (ms_pSceneFog)
	{
		ms_pSceneFog->SetTransform(ms_pWMat);
		ms_pSceneFog->TraceBound(_WorldBox);
	}
	VB_ClearQueues();
	ClearFaceQueues();
	CXR_MediumDesc Medium;
	Medium.SetAir();
	Medium.m_MediumFlags = ms_RenderState.m_ViewClipInfo.m_MediumFlags;
	ms_pCurMedium = &Medium;
	fp32 LeafTime = -1.0f;
	if (m_lPortalLeaves.Len())
	{
		SetRootRenderPortal();
		BeginSpan(ms_Time_VB);
		for (int i = 0; i < m_nStructureLeaves && i < m_lPortalLeaves.Len(); i++)
			RenderPortalLeaf(i);
		EndSpan(ms_Time_VB);
		LeafTime = ms_Time_VB;
	}
	else
	{
		const bool bNHF = (Medium.m_MediumFlags & XW_MEDIUM_FOG) && ms_pSceneFog && ms_pSceneFog->GetFogFlag3();
		const bool bLit = !_bLightVolume && ms_spWLS && (ms_spWLS->GetNumDynamic() + ms_spWLS->GetNumStatic() > 0);
		if (bNHF || bLit)
		{
			// Face by face: the lit ones get their light passes, the fogged ones their
			// vertex fog.
			uint16 liNHF[BSP_MODEL_NHFFACES];
			int nNHF = 0;
			for (int f = 0; f < m_lFaces.Len(); f++)
			{
				const CBSP_Face& Face = m_lFaces[f];
				if (!IsDrawnFace(Face))
					continue;
				m_lVBFaceQueues[Face.m_iVB].Add(f);
				if (nNHF < BSP_MODEL_NHFFACES)
					liNHF[nNHF++] = uint16(f);
			}
			if (bNHF)
				RenderNHF(liNHF, nNHF, 0);
		}
		else
			for (int g = 0; g < m_lVBFP.Len(); g++)
			{
				const CBSP_VBFacePrim& G = m_lVBFP[g];
				VB_AddPrimitives(G.m_iVB, &m_liVBFPPrim[int(G.m_iPrim)], int(G.m_nPrim));
			}
	}
	VB_RenderFaceQueues();
	if (ms_RenderState.m_Options & BSP_RENDEROPT_SPLINEBRUSHES)
		RenderSplineBrushes(true);
	VB_Flush();
	VB_RenderQueues();
	if (LeafTime >= 0.0f)
		ms_Time_VB = LeafTime;
	if (ms_pSceneFog)
		ms_pSceneFog->TraceBoundRelease();
	ms_pCurMedium = nullptr;
}

CStr CXR_Model_BSP::GetStatisticsLine() const
{
	const fp32 C = ms_Time_LeafList - ms_Time_Surf - ms_Time_VB - ms_Time_SVB;
	return CStr("%d/%d/%d, surf %d, %.2f (Surf %.2f, VB %.2f, SVB %.2f, C %.2f)", ms_nStatFacesTested,
		ms_nStatFacesQueued, ms_nStatFacesAccepted, ms_nStatSurfaces, SpanMs(ms_Time_LeafList), SpanMs(ms_Time_Surf),
		SpanMs(ms_Time_VB), SpanMs(ms_Time_SVB), SpanMs(C));
}

// ---------------------------------------------------------------------------------
// Leaves
// ---------------------------------------------------------------------------------
bool CXR_Model_BSP::IsDrawnFace(const CBSP_Face& _Face) const
{
	if (!(_Face.m_Flags & XW_FACE_VISIBLE) || _Face.m_iVB < 0 || _Face.m_iVB >= m_lVBFaceQueues.Len())
		return false;
	const CXW_Surface* pSurf = (int(_Face.m_iSurface) < m_lspSurfaces.Len()) ? m_lspSurfaces[_Face.m_iSurface].Get() : nullptr;
	return pSurf && !(pSurf->m_Flags & XW_SURFFLAGS_REFLECTION);
}

void CXR_Model_BSP::RenderLeafList()
{
	// Fog boxes are not built (every leaf's fog comes from its medium), so the leaves
	// need no fog preparation. The walk lists leaves near to far: drawn far to near.
	ms_BasePriority_Opaque = 0.0f;
	ms_BasePriority_Transparent = 15.0f;
	CBSPModel_ViewInstance& View = *m_pView;
	int i = std::min(View.m_nVisiblePL, View.m_liVisiblePL.Len()) - 1;
	while (i >= 0)
	{
		// While nothing but face groups is drawn with the leaves (no vertex fog in the
		// scene, no spline brushes or wall marks, the main view), a run of leaves drawn
		// by their face groups alone goes the short way; the leaf that ends it, the
		// whole way.
		if (!ms_pSceneFog && !((ms_RenderState.m_Options & BSP_RENDEROPT_SPLINEBRUSHES) && m_lspSplineBrushes.Len()) &&
			!m_spWallmarkContext && !m_spTempWallmarkContext && m_iView == 0)
			i = RenderGroupLeaves(i);
		if (i < 0)
			break;
		const int iPL = View.m_liVisiblePL[i--];
		if (iPL < m_lPortalLeaves.Len())
			RenderPortalLeaf(iPL);
	}
}

void CXR_Model_BSP::UntagVertices()
{
	const int n = std::min(m_nTaggedVertices, m_liTaggedVertices.Len());
	for (int i = 0; i < n; i++)
	{
		const int v = m_liTaggedVertices[i];
		if (v < m_lVertexTags.Len())
			m_lVertexTags[v] = 0;
	}
	m_nTaggedVertices = 0;
}

namespace
{
// Render portal 0 of a leaf: empty, it passes everything.
const CRC_ClipVolume s_NoRenderPortal;

// One plane of CRC_ClipVolume::BoxInVolume on a box given as centre and half extents,
// in the same operations: true when the box lies more than 0.001 beyond the plane.
inline bool PlaneRejectsBox(const CPlane3Dfp32& _P, const CVec3Dfp32& _c, const CVec3Dfp32& _e)
{
	const fp32 Reach = M_Fabs(_P.n.x) * _e.x + M_Fabs(_P.n.y) * _e.y + M_Fabs(_P.n.z) * _e.z;
	return _P.n.Dot(_c) + _P.d - Reach > 0.001f;
}

// What drawing face groups reads of the model's lists. Adding references changes none
// of them (it writes the frame's batch streams), so a run of leaves reads them once.
// Indices outside these lists take the model's checked reads.
struct CGroupLists
{
	const CBSP_VBFacePrim* m_pGroups;
	const CXR_Model_BSP::CGroupBox* m_pBoxes;
	uint32 m_nGroups; // 0 when the boxes are not of these groups
	const uint16* m_piPrims;
	uint32 m_nPrims;
	const TPtr<CBSP_VBInfo>* m_pspInfo;
	uint32 m_nInfo;

	static CGroupLists Of(const CXR_Model_BSP& _Model)
	{
		CGroupLists L;
		L.m_pGroups = _Model.m_lVBFP.GetBasePtr();
		L.m_pBoxes = _Model.m_lVBFPBox.GetBasePtr();
		L.m_nGroups = (_Model.m_lVBFPBox.Len() == _Model.m_lVBFP.Len()) ? uint32(_Model.m_lVBFP.Len()) : 0;
		L.m_piPrims = _Model.m_liVBFPPrim.GetBasePtr();
		L.m_nPrims = uint32(_Model.m_liVBFPPrim.Len());
		L.m_pspInfo = _Model.m_lspVBInfo.GetBasePtr();
		L.m_nInfo = uint32(_Model.m_lspVBInfo.Len());
		return L;
	}
};

// VB_AddPrimitives for face group _G, its usual case inline.
[[gnu::always_inline]] inline void AddFaceGroup(CXR_Model_BSP& _Model, const CGroupLists _L, const CBSP_VBFacePrim& _G)
{
	// In the order of VB_AddPrimitives and its caller: the stream, its length, the
	// buffer.
	const uint16* piPrim = (_G.m_iPrim < _L.m_nPrims) ? _L.m_piPrims + _G.m_iPrim : &_Model.m_liVBFPPrim[int(_G.m_iPrim)];
	const int nPrim = int(_G.m_nPrim);
	if (nPrim > 1 && nPrim <= NBSPBatch::kMaxStreamWords && _G.m_iVB < _L.m_nInfo)
	{
		CBSP_VBInfo& Info = *_L.m_pspInfo[_G.m_iVB];
		if (NBSPBatch::CanAddReference(Info, nPrim))
		{
			NBSPBatch::AddReference(Info, piPrim, nPrim);
			return;
		}
	}
	_Model.VB_AddPrimitives(_G.m_iVB, piPrim, nPrim);
}

#if defined(__SSE2__)
static_assert(sizeof(CPlane3Dfp32) == 4 * sizeof(fp32), "a plane is four floats");
static_assert(sizeof(CXR_Model_BSP::CGroupBox) == 6 * sizeof(fp32), "a box is six floats");

// A face group's box as broadcast lanes: centre x, y, z and extent x from its first four
// floats, extent x, y, z from its last four.
struct CBoxLanes
{
	__m128 m_cx, m_cy, m_cz, m_ex, m_ey, m_ez;

	[[gnu::always_inline]] inline explicit CBoxLanes(const CXR_Model_BSP::CGroupBox& _Box)
	{
		const fp32* pBox = &_Box.m_Centre.x;
		const __m128 b0 = _mm_loadu_ps(pBox), b1 = _mm_loadu_ps(pBox + 2);
		m_cx = _mm_shuffle_ps(b0, b0, 0x00);
		m_cy = _mm_shuffle_ps(b0, b0, 0x55);
		m_cz = _mm_shuffle_ps(b0, b0, 0xAA);
		m_ex = _mm_shuffle_ps(b1, b1, 0x55);
		m_ey = _mm_shuffle_ps(b1, b1, 0xAA);
		m_ez = _mm_shuffle_ps(b1, b1, 0xFF);
	}
};

// Four planes of a render portal, transposed (lane i holds plane i), with the absolute
// normal components for the box reach. Planes past the last one are zero planes,
// which reject nothing.
struct CPlaneQuad
{
	__m128 m_X, m_Y, m_Z, m_D, m_AX, m_AY, m_AZ;

	// From the _n (1-4) planes at _pPlanes.
	[[gnu::always_inline]] inline void Set(const CPlane3Dfp32* _pPlanes, int _n)
	{
		__m128 r0 = _mm_loadu_ps(&_pPlanes[0].n.x);
		__m128 r1 = (_n > 1) ? _mm_loadu_ps(&_pPlanes[1].n.x) : _mm_setzero_ps();
		__m128 r2 = (_n > 2) ? _mm_loadu_ps(&_pPlanes[2].n.x) : _mm_setzero_ps();
		__m128 r3 = (_n > 3) ? _mm_loadu_ps(&_pPlanes[3].n.x) : _mm_setzero_ps();
		_MM_TRANSPOSE4_PS(r0, r1, r2, r3);
		const __m128 AbsMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
		m_X = r0;
		m_Y = r1;
		m_Z = r2;
		m_D = r3;
		m_AX = _mm_and_ps(r0, AbsMask);
		m_AY = _mm_and_ps(r1, AbsMask);
		m_AZ = _mm_and_ps(r2, AbsMask);
	}

	// The lanes whose plane rejects the box _B, each in the operations and order of the
	// plane test above, so every verdict is the same.
	[[gnu::always_inline]] inline __m128 Rejects(const CBoxLanes& _B) const
	{
		const __m128 Reach = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m_AX, _B.m_ex), _mm_mul_ps(m_AY, _B.m_ey)), _mm_mul_ps(m_AZ, _B.m_ez));
		const __m128 Dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(m_X, _B.m_cx), _mm_mul_ps(m_Y, _B.m_cy)), _mm_mul_ps(m_Z, _B.m_cz));
		return _mm_cmpgt_ps(_mm_sub_ps(_mm_add_ps(Dot, m_D), Reach), _mm_set1_ps(0.001f));
	}
};

#endif

// The face groups of _PL whose box no plane of the render portal _Clip rejects (the
// clip volume's box test, on the boxes' centres and half extents made with the
// groups), each added to its buffer's batch stream, in group order.
[[gnu::always_inline]] inline void AddFaceGroupsInside(CXR_Model_BSP& _Model, const CGroupLists _L, const CBSP_PortalLeaf& _PL,
	const CRC_ClipVolume& _Clip)
{
	const int nGroups = int(_PL.m_nVBFP);
	if (!nGroups)
		return;
	const int iFirst = int(_PL.m_iVBFP);
	if (!_L.m_nGroups || iFirst + nGroups > int(_L.m_nGroups))
	{
		for (int g = 0; g < nGroups; g++)
		{
			const CBSP_VBFacePrim& G = _Model.m_lVBFP[iFirst + g];
			if (_Clip.BoxInVolume(G.m_BoundBox))
				_Model.VB_AddPrimitives(G.m_iVB, &_Model.m_liVBFPPrim[int(G.m_iPrim)], int(G.m_nPrim));
		}
		return;
	}
	if (uint32(iFirst) >= _L.m_nGroups)
		(void)_Model.m_lVBFP[iFirst]; // raises the list's range error
	const CBSP_VBFacePrim* pGroups = _L.m_pGroups + iFirst;
	const CXR_Model_BSP::CGroupBox* pBoxes = _L.m_pBoxes + iFirst;
	const CPlane3Dfp32* pPlanes = _Clip.m_Planes;
	const int nPlanes = std::min(int(_Clip.m_nPlanes), int(CRC_ClipVolume::MAXVERTICES));
	if (nPlanes <= 0)
	{
		for (int g = 0; g < nGroups; g++)
			AddFaceGroup(_Model, _L, pGroups[g]);
		return;
	}
#if defined(__SSE2__)
	// All planes of a group are tested, which leaves the answer as it is (it is
	// whether any plane rejects).
	if (nPlanes <= 4)
	{
		// The usual render portal: one set of planes, kept in registers.
		CPlaneQuad Q;
		Q.Set(pPlanes, nPlanes);
		for (int g = 0; g < nGroups; g++)
		{
			if (!_mm_movemask_ps(Q.Rejects(CBoxLanes(pBoxes[g]))))
				AddFaceGroup(_Model, _L, pGroups[g]);
		}
		return;
	}
	static_assert(CRC_ClipVolume::MAXVERTICES == 16, "at most four sets of four planes");
	CPlaneQuad lQ[4];
	const int nQuads = (nPlanes + 3) / 4;
	for (int q = 0; q < nQuads; q++)
		lQ[q].Set(&pPlanes[4 * q], std::min(4, nPlanes - 4 * q));
	for (int g = 0; g < nGroups; g++)
	{
		const CBoxLanes B(pBoxes[g]);
		__m128 Rejects = _mm_setzero_ps();
		for (int q = 0; q < nQuads; q++)
			Rejects = _mm_or_ps(Rejects, lQ[q].Rejects(B));
		if (!_mm_movemask_ps(Rejects))
			AddFaceGroup(_Model, _L, pGroups[g]);
	}
#else
	for (int g = 0; g < nGroups; g++)
	{
		const CVec3Dfp32 c = pBoxes[g].m_Centre, e = pBoxes[g].m_Extent;
		int k = 0;
		while (k < nPlanes && !PlaneRejectsBox(pPlanes[k], c, e))
			k++;
		if (k == nPlanes)
			AddFaceGroup(_Model, _L, pGroups[g]);
	}
#endif
}
} // namespace

void CXR_Model_BSP::RenderPortalLeaf(int _iPL)
{
	CBSP_PortalLeaf& PL = m_lPortalLeaves[_iPL];
	CBSPModel_ViewInstance& View = *m_pView;
	// 1: the leaf's render portal (render portal 0, empty, passes everything).
	// (Every index below is checked against its list first, so the lists are read
	// through their base pointers.)
	int iClip = 0;
	if (int(PL.m_iNode) < m_lNodes.Len())
	{
		const int iPLNode = m_lNodes.GetBasePtr()[PL.m_iNode].m_iPortalLeaf;
		if (iPLNode < View.m_liPLClipVolume.Len())
			iClip = View.m_liPLClipVolume.GetBasePtr()[iPLNode];
	}
	const CRC_ClipVolume& Clip = (iClip > 0 && iClip < View.m_MaxClipVolumes) ? View.m_pClipVolumes[iClip] : s_NoRenderPortal;
	m_nTaggedVertices = 0;
	m_nFogTags = 0;

	// 2-4: the medium, fog portals and clip fog.
	if (PL.m_iMedium >= 0 && PL.m_iMedium < m_lMediums.Len())
		ms_pCurMedium = m_lMediums.GetBasePtr() + PL.m_iMedium;
	const int MediumFlags = ms_pCurMedium ? ms_pCurMedium->m_MediumFlags : 0;
	const bool bFogLeaf = (MediumFlags & XW_MEDIUM_FOG) != 0;
	const bool bNHF = ms_pSceneFog && ms_pSceneFog->GetFogFlag3();
	if (bNHF && ((MediumFlags | ms_ExtraMediumFlags) & XW_MEDIUM_FOG))
		RenderLeafFogPortals(_iPL, bFogLeaf);
	const bool bClipFog = (ms_RenderCaps & BSP_RENDERCAPS_CLIPFOG) && (MediumFlags & XW_MEDIUM_CLIPFOG);

	// 5-7: priorities, spline brushes, wall marks.
	PL.m_BasePriority = ms_BasePriority_Opaque;
	if ((ms_RenderState.m_Options & BSP_RENDEROPT_SPLINEBRUSHES) && m_lspSplineBrushes.Len())
		RenderSplineBrushes(_iPL);
	if (m_spWallmarkContext)
		Wallmark_Render(m_spWallmarkContext, _iPL);
	if (m_spTempWallmarkContext)
		Wallmark_Render(m_spTempWallmarkContext, _iPL);

	// 8-9: the faces.
	const int nFaces = PL.m_nAllFaces;
	if (!nFaces || int(PL.m_iiAllFaces) + nFaces > m_liPLFaces.Len())
		return;
	const bool bPlain = (m_iView == 0) && (!bFogLeaf || bClipFog);
	// 10: the usual leaf: its face groups inside the render portal, no vertex fog.
	if (bPlain && !PL.m_LightMarker && !bClipFog && !(bFogLeaf && bNHF))
	{
		AddFaceGroupsInside(*this, CGroupLists::Of(*this), PL, Clip);
		return;
	}
	RenderLeafFaces(_iPL, Clip, bPlain, bFogLeaf, bNHF, bClipFog);
}

int CXR_Model_BSP::RenderGroupLeaves(int _i)
{
	// RenderPortalLeaf's steps for such leaves, with what they read of the model and
	// the frame read once: none of these steps changes any of it (adding a reference
	// only writes the frame's batch streams).
	CBSPModel_ViewInstance& View = *m_pView;
	const uint16* piVisible = View.m_liVisiblePL.GetBasePtr();
	CBSP_PortalLeaf* pLeaves = m_lPortalLeaves.GetBasePtr();
	const int nLeaves = m_lPortalLeaves.Len();
	const CBSP_Node* pNodes = m_lNodes.GetBasePtr();
	const int nNodes = m_lNodes.Len();
	const uint16* piPLClip = View.m_liPLClipVolume.GetBasePtr();
	const int nPLClip = View.m_liPLClipVolume.Len();
	const CRC_ClipVolume* pClipVolumes = View.m_pClipVolumes;
	const int MaxClipVolumes = View.m_MaxClipVolumes;
	const CXR_MediumDesc* pMediums = m_lMediums.GetBasePtr();
	const int nMediums = m_lMediums.Len();
	const int nPLFaces = m_liPLFaces.Len();
	const bool bClipFogCaps = (ms_RenderCaps & BSP_RENDERCAPS_CLIPFOG) != 0;
	const fp32 BasePriority = ms_BasePriority_Opaque;
	const CXR_MediumDesc* pCurMedium = ms_pCurMedium;
	const CGroupLists Lists = CGroupLists::Of(*this);
	for (; _i >= 0; _i--)
	{
		const int iPL = piVisible[_i];
		if (iPL >= nLeaves)
			continue;
		CBSP_PortalLeaf& PL = pLeaves[iPL];
		// 2: the medium; a fog leaf, a clip-fog leaf or a lit one goes the whole way.
		const CXR_MediumDesc* pMedium = (PL.m_iMedium >= 0 && PL.m_iMedium < nMediums) ? pMediums + PL.m_iMedium : pCurMedium;
		const int MediumFlags = pMedium ? pMedium->m_MediumFlags : 0;
		if ((MediumFlags & XW_MEDIUM_FOG) || (bClipFogCaps && (MediumFlags & XW_MEDIUM_CLIPFOG)) || PL.m_LightMarker)
			break;
		// 1: the leaf's render portal.
		int iClip = 0;
		if (int(PL.m_iNode) < nNodes)
		{
			const int iPLNode = pNodes[PL.m_iNode].m_iPortalLeaf;
			if (iPLNode < nPLClip)
				iClip = piPLClip[iPLNode];
		}
		const CRC_ClipVolume& Clip = (iClip > 0 && iClip < MaxClipVolumes) ? pClipVolumes[iClip] : s_NoRenderPortal;
		m_nTaggedVertices = 0;
		m_nFogTags = 0;
		pCurMedium = pMedium;
		ms_pCurMedium = pMedium;
		// 5 and 8-10: the base priority, the faces, their face groups.
		PL.m_BasePriority = BasePriority;
		const int nFaces = PL.m_nAllFaces;
		if (!nFaces || int(PL.m_iiAllFaces) + nFaces > nPLFaces)
			continue;
		AddFaceGroupsInside(*this, Lists, PL, Clip);
	}
	return _i;
}

void CXR_Model_BSP::RenderLeafFogPortals(int _iPL, bool _bFogLeaf)
{
	uint16 liFogPortals[BSP_MAXFOGPORTALS];
	const int nFogPortals = Fog_GetVisiblePortals(_iPL, liFogPortals, BSP_MAXFOGPORTALS);
	if (!nFogPortals)
		return;
	// What lies behind the fog portals is drawn first; nearer leaves go above.
	VB_RenderFaceQueues();
	VB_Flush();
	VB_RenderQueues();
	VB_ClearQueues();
	ClearFaceQueues();
	ms_BasePriority_Opaque += 30.0f;
	ms_BasePriority_Transparent += 30.0f;
	if (_bFogLeaf)
		Fog_RenderPortals(_iPL, liFogPortals, nFogPortals);
}

void CXR_Model_BSP::RenderLeafFaces(int _iPL, const CRC_ClipVolume& _Clip, bool _bPlain, bool _bFogLeaf, bool _bNHF,
	bool _bClipFog)
{
	const CBSP_PortalLeaf& PL = m_lPortalLeaves[_iPL];
	const int nFaces = PL.m_nAllFaces;
	const uint16* piFaces = &m_liPLFaces[int(PL.m_iiAllFaces)];
	uint16 liNHF[BSP_LEAF_NHFFACES];
	int nNHF = 0;
	bool bPlain = _bPlain;
	if (!bPlain)
	{
		// 11: clip culling against the leaf's render portal.
		const int Culled = CullLeafFaces(PL, _Clip, piFaces, nFaces, liNHF, nNHF);
		if (Culled < 0)
			bPlain = true; // too few faces to be worth it
		else if (Culled == 0)
			return; // the whole leaf is outside
	}
	if (bPlain)
	{
		// 10: face groups inside the render portal, or every face of a lit leaf.
		if (!PL.m_LightMarker)
			AddLeafFaceGroups(PL, _Clip);
		else
			for (int i = 0; i < nFaces; i++)
				QueueLeafFace(piFaces[i], liNHF, nNHF);
		if (_bClipFog)
		{
			// Clip fog: the vertex fog of the face groups inside the render portal.
			if (_bFogLeaf && _bNHF)
				for (int g = 0; g < int(PL.m_nVBFP); g++)
				{
					const CBSP_VBFacePrim& G = m_lVBFP[int(PL.m_iVBFP) + g];
					if (_Clip.BoxInVolume(G.m_BoundBox))
						VB_RenderNHF(G.m_iVB, &m_liVBFPPrim[int(G.m_iPrim)], int(G.m_nPrim), _iPL);
				}
			return;
		}
	}
	// 13: the vertex fog of the queued faces. A fog leaf drawn through its face groups
	// queued none: its vertex fog still covers every face it draws.
	if (_bFogLeaf && _bNHF)
	{
		if (bPlain && !PL.m_LightMarker)
			for (int i = 0; i < nFaces && nNHF < BSP_LEAF_NHFFACES; i++)
				if (IsDrawnFace(m_pFaces[piFaces[i]]))
					liNHF[nNHF++] = piFaces[i];
		RenderNHF(liNHF, nNHF, _iPL);
	}
}

void CXR_Model_BSP::AddLeafFaceGroups(const CBSP_PortalLeaf& _PL, const CRC_ClipVolume& _Clip)
{
	AddFaceGroupsInside(*this, CGroupLists::Of(*this), _PL, _Clip);
}

void CXR_Model_BSP::QueueLeafFace(int _iFace, uint16* _piNHF, int& _nNHF)
{
	const CBSP_Face& Face = m_pFaces[_iFace];
	if (!IsDrawnFace(Face))
		return;
	ms_nStatFacesTested++;
	ms_nStatFacesQueued++;
	ms_nStatFacesAccepted++;
	m_lVBFaceQueues[Face.m_iVB].Add(_iFace);
	if (_nNHF < BSP_LEAF_NHFFACES)
		_piNHF[_nNHF++] = uint16(_iFace);
}

int CXR_Model_BSP::CullLeafFaces(const CBSP_PortalLeaf& _PL, const CRC_ClipVolume& _Clip, const uint16* _piFaces,
	int _nFaces, uint16* _piNHF, int& _nNHF)
{
	// Planes of the render portal (outward normals) that may cut the leaf.
	if (_nFaces <= 6)
		return -1;
	const CBox3Dfp32& Box = _PL.m_FaceBoundBox;
	const CVec3Dfp32 Centre = (Box.m_Min + Box.m_Max) * 0.5f;
	const CPlane3Dfp32* lpPlanes[CRC_ClipVolume::MAXVERTICES];
	int nKept = 0;
	for (int k = 0; k < _Clip.m_nPlanes; k++)
	{
		const CPlane3Dfp32& P = _Clip.m_Planes[k];
		bool bKeep = P.Distance(Centre) > 0.0f;
		if (!bKeep && _nFaces > 20)
		{
			const CVec3Dfp32 Far(P.n.x > 0 ? Box.m_Max.x : Box.m_Min.x, P.n.y > 0 ? Box.m_Max.y : Box.m_Min.y,
				P.n.z > 0 ? Box.m_Max.z : Box.m_Min.z);
			bKeep = P.Distance(Far) > 0.001f;
		}
		if (bKeep)
			lpPlanes[nKept++] = &P;
	}
	auto QueueAll = [&] {
		for (int i = 0; i < _nFaces; i++)
			QueueLeafFace(_piFaces[i], _piNHF, _nNHF);
	};
	if (!nKept)
	{
		QueueAll();
		return 1;
	}
	// Per vertex of the leaf: bit k set when outside kept plane k.
	const int iVMin = int(_PL.m_iVertexMin);
	const int nRange = std::min(int(_PL.m_nVertexRange), m_lVertices.Len() - iVMin);
	if (nRange > m_lVertexTags.Len())
	{
		QueueAll();
		return 1;
	}
	uint32 And = ~0u, Or = 0;
	for (int v = 0; v < nRange; v++)
	{
		const CVec3Dfp32& p = m_pVertices[iVMin + v];
		uint32 Mask = 0;
		for (int k = 0; k < nKept; k++)
			if (lpPlanes[k]->Distance(p) > 0.0f)
				Mask |= 1u << k;
		m_pVertexTags[v] = uint8(Mask);
		And &= Mask;
		Or |= Mask;
	}
	if (nRange > 0 && And)
		return 0;
	if (!Or)
	{
		QueueAll();
		return 1;
	}
	for (int i = 0; i < _nFaces; i++)
	{
		const int iFace = _piFaces[i];
		const CBSP_Face& Face = m_pFaces[iFace];
		uint8 FaceAnd = 0xFF;
		for (int v = 0; v < int(Face.m_nVertices); v++)
		{
			const int iRel = int(m_piVertices[int(Face.m_iiVertices) + v]) - iVMin;
			FaceAnd &= (iRel >= 0 && iRel < nRange) ? m_pVertexTags[iRel] : uint8(0);
		}
		if (FaceAnd)
		{
			if (IsDrawnFace(Face))
			{
				ms_nStatFacesTested++;
				ms_nStatFacesQueued++;
			}
			continue;
		}
		QueueLeafFace(iFace, _piNHF, _nNHF);
	}
	return 1;
}
