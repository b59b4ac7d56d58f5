// Views of the BSP model: view instances, portal states, view setup with the portal
// traversal, and the view-clip queries that tell whether a sphere or box can be seen in
// the current view, with the union of the clip volumes of the leaves it lies in and a
// summary of those leaves (mediums, fog, draw priority, light data).
//
// A setup walks the enabled structure nodes front to back from the eye. The eye's leaf
// gets the view's own volume; every further leaf gets the screen rectangle of what its
// already visible neighbours see through their open portals (Portal_And narrows a
// neighbour's volume through one portal, Portal_Or joins the results). Each leaf that
// ends with a volume is visible and enables the subtrees behind its open portals, so
// the walk reaches its neighbours.
#include "WBSPModel.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Str.h"
#include "MRTC_System.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MRC_Viewport.h"
#include "Raster/MRenderContext.h"
#include "WBSPCutFace.h"
#include "WBSPPortal.h"
#include "WBSPSceneGraph.h"
#include "WBSPViewInstance.h"
#include "XREngine.h"
#include "XRFogState.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace
{
enum
{
	BSP_PORTAL_USEPVS = 0x80,    // render-state bit: leaves outside the eye's PVS are skipped
	BSP_PORTAL_NOSTATS = 0x10,   // render-state bit: no statistics line after a setup
	BSP_PORTAL_MAXVERTICES = 255, // a portal's vertex count is one byte
};

bool IsStructureLeaf(const CBSP_Node& _N)
{
	return (_N.m_Flags & (XW_NODE_LEAF | XW_NODE_STRUCTURE)) == (XW_NODE_LEAF | XW_NODE_STRUCTURE);
}

bool PVSBit(const uint8* _pPVS, int _iPL)
{
	return (_pPVS[_iPL >> 3] & (1 << (_iPL & 7))) != 0;
}

// The class-wide state of one view-clip query: the shape, the outputs, the best leaf
// priority so far and the leaf that gave it.
struct CViewClipQuery
{
	CBSPModel_ViewInstance* m_pView = nullptr;
	CVec3Dfp32 m_Centre;
	fp32 m_Radius = 0;
	CBox3Dfp32 m_Box;
	int m_nNodes = 0;
	int m_nPlanes = 0;
	CRC_ClipVolume* m_pClip = nullptr;
	CXR_RenderInfo* m_pInfo = nullptr;
	fp32 m_BestPriority = -10000000.0f;
	int m_iBestPL = -1;
};
CViewClipQuery g_Query;

fp64 Now()
{
	return MRTC_GetTime();
}
} // namespace

// ---------------------------------------------------------------------------------
// View instances and portal states
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::Create_ViewInstances(int _nViews)
{
	MSCOPE(Create_ViewInstances, XR_BSPMODEL);
	// New views are made for a new tree: its clip-leaf records are found anew, even when
	// its lists came back at the addresses and lengths of the last ones.
	m_ClipLeafPaths = CBSP_ClipLeafPaths();
	m_lspViewInstances.Destroy();
	m_lspViewInstances.SetLen(_nViews);
	for (int i = 0; i < _nViews; i++)
	{
		CBSPModel_ViewInstance* pView = new CBSPModel_ViewInstance;
		if (!pView)
			ThrowMemError("Create");
		m_lspViewInstances[i] = pView;
		pView->InitPortalStates(BSP_VIEW_PORTALSTATEBYTES);
		m_iView = i;
		View_Reset(i);
	}
	m_iView = 0;
	m_pView = nullptr;
}

void CXR_Model_BSP::PostRead_ViewInstances()
{
	m_ClipLeafPaths = CBSP_ClipLeafPaths();
	if (!m_spMaster)
		Create_ViewInstances(m_lPortalLeaves.Len() ? 8 : 1);
}

void CXR_Model_BSP::View_Reset(int _iView)
{
	if (_iView < 0 || _iView >= m_lspViewInstances.Len())
		ThrowError("View_Reset", "Invalid view index.");
	m_pView = m_lspViewInstances[m_iView];
	m_pView->OpenAllPortalStates();
}

void CXR_Model_BSP::View_SetState(int _iView, int _Kind, int _State)
{
	if (_iView < 0 || _iView >= m_lspViewInstances.Len())
		ThrowError("View_SetState", "Invalid view index.");
	m_pView = m_lspViewInstances[m_iView];
	if (_Kind == 0)
		m_pView->SetPortalState(_State & 0xffff, (uint32(_State) >> 16) != 0);
}

void CXR_Model_BSP::View_SetCurrent(int _iView, CXR_SceneGraphInstance* _pSceneGraph)
{
	CBSPModel_ViewInstance* pView = m_lspViewInstances[_iView];
	m_iView = _iView;
	m_pView = pView;
	pView->m_pSceneGraph = dynamic_cast<CBSP_SceneGraph*>(_pSceneGraph);
}

// ---------------------------------------------------------------------------------
// View setup
// ---------------------------------------------------------------------------------
namespace
{
// Adds the extra planes of a setup to clip volumes 1 .. n - 1, each while it has room.
void AddExtraPlanes(CBSPModel_ViewInstance* _pView, CXR_Engine* _pEngine, bool _bBackPlane)
{
	CXR_FogState* pFog = CBSP_PortalClip::ms_pFogState;
	const bool bVertexFog = pFog && pFog->VertexFogEnable();
	const bool bVCPlane = _pEngine && _pEngine->GetVCDepth() != 0 && _pEngine->GetVC();
	CPlane3Dfp32 VCPlane(CVec3Dfp32(0, 0, 0), 0);
	if (bVCPlane)
		VCPlane = _pEngine->GetVC()->GetClipPlane();
	for (int k = 1; k < _pView->m_nClipVolumes; k++)
	{
		CRC_ClipVolume& V = _pView->m_pClipVolumes[k];
		if (bVertexFog)
			CBSP_PortalClip::AddPlane(V, pFog->m_VertexFogPlane);
		if (_bBackPlane)
			CBSP_PortalClip::AddPlane(V, _pView->m_BackPlane);
		if (bVCPlane)
			CBSP_PortalClip::AddPlane(V, VCPlane);
	}
}
} // namespace

// Steps shared by both setups: view selection, matrices, back distance, depth planes
// and the clip-volume storage. Returns the view; _ViewSpace receives the viewport's
// view-space volume.
static CBSPModel_ViewInstance* BeginViewSetup(CXR_Model_BSP* _pModel, const char* _pFunc, int _iView,
	CXR_Engine* _pEngine, CRenderContext* _pRC, const CMat4Dfp32& _Placement, const CMat4Dfp32& _Camera,
	bool _bFogOffset, CRC_ClipVolume& _ViewSpace, CRC_Viewport*& _pVP)
{
	if (_iView < 0 || _iView >= _pModel->m_lspViewInstances.Len())
		throw CCException(_pModel->PhysBase(), _pFunc, MRTC_LOCATION, "Invalid view index.", 0);
	CBSPModel_ViewInstance* pView = _pModel->m_lspViewInstances[_iView];
	_pModel->m_iView = _iView;
	_pModel->m_pView = pView;
	_pModel->m_pEngine = _pEngine;
	CBSP_PortalClip::ms_pFogState = _pEngine ? _pEngine->GetFogState() : nullptr;

	_Placement.Multiply(_Camera, pView->m_ModelToView);
	const int nPL = _pModel->m_lPortalLeaves.Len();
	if (pView->m_liVisiblePL.Len() != nPL)
		pView->m_liVisiblePL.SetLen(nPL);
	pView->m_MaxVisiblePL = nPL;
	pView->m_nVisiblePL = 0;
	pView->m_iVisit = ++_pModel->m_RenderFrame;
	pView->m_ModelToView.Inverse(pView->m_ViewToModel);

	_pVP = _pRC ? _pRC->Viewport_Get() : nullptr;
	if (!_pVP)
		throw CCException(_pModel->PhysBase(), _pFunc, MRTC_LOCATION,
			"No viewport: the render context has no current viewport.", 0);
	fp32 Back = _pVP->GetBackPlane();
	CXR_FogState* pFog = CBSP_PortalClip::ms_pFogState;
	if (pFog && pFog->DepthFogEnable())
		Back = std::min(Back, (_bFogOffset && _pEngine ? _pEngine->GetVarf(XR_ENGINE_FOGCULLOFFSET) : 0.0f) +
								  pFog->m_DepthFogEnd);
	if (!(Back > 0.0f))
		Back = _pVP->GetBackPlane();
	_pVP->GetClipVolume(_ViewSpace, nullptr);

	pView->m_BackDist = Back;
	pView->m_InvBackDist = 1.0f / Back;
	pView->m_BackPlane = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), -Back);
	pView->m_BackPlane.Transform(pView->m_ViewToModel);
	pView->m_FrontPlane = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), -_pVP->GetFrontPlane());
	pView->m_FrontPlane.Transform(pView->m_ViewToModel);
	pView->m_EyePos = CVec3Dfp32(pView->m_ViewToModel.k[3][0], pView->m_ViewToModel.k[3][1],
		pView->m_ViewToModel.k[3][2]);
	return pView;
}

static void ResetClipStorage(CXR_Model_BSP* _pModel, CBSPModel_ViewInstance* _pView)
{
	const int nPL = _pModel->m_lPortalLeaves.Len();
	int Max = BSP_VIEW_MAXCLIPVOLUMES_NOPORTALS;
	if (nPL)
	{
		if (_pView->m_liPLClipVolume.Len() != nPL)
			_pView->m_liPLClipVolume.SetLen(nPL);
		uint16* pi = _pView->m_liPLClipVolume.GetBasePtr();
		for (int i = 0; i < nPL; i++)
			pi[i] = 0;
		Max = BSP_VIEW_MAXCLIPVOLUMES;
	}
	_pView->SetClipVolumeCapacity(Max);
	_pView->m_pClipLeavesModel = nullptr;
	_pModel->InitializeListPtrs();
	CBSP_PortalClip::ms_Stats.Clear();
	// The statistics line is the only reader of the timings.
	CBSP_PortalClip::ms_bTiming = !(CXR_Model_BSP::ms_RenderState.m_Options & BSP_PORTAL_NOSTATS);
}

void CXR_Model_BSP::View_Init(int _iView, CXR_Engine* _pEngine, CRenderContext* _pRC,
	CXR_ViewClipInterface* _pParent, const CMat4Dfp32& _Placement, const CMat4Dfp32& _Camera)
{
	MSCOPE(View_Init, XR_BSPMODEL);
	CRC_ClipVolume ViewSpace;
	CRC_Viewport* pVP = nullptr;
	CBSPModel_ViewInstance* pView =
		BeginViewSetup(this, "View_Init", _iView, _pEngine, _pRC, _Placement, _Camera, true, ViewSpace, pVP);

	if (_pParent)
	{
		// What the parent view sees of the model's bounding sphere, world space.
		CRC_ClipVolume World;
		World.Init(CVec3Dfp32(0, 0, 0));
		const CVec3Dfp32 Centre(_Placement.k[3][0], _Placement.k[3][1], _Placement.k[3][2]);
		if (!_pParent->View_GetClip_Sphere(Centre, m_BoundRadius, 0, 0, &World, nullptr))
		{
			// Nothing of the model is visible: an empty view.
			ResetClipStorage(this, pView);
			return;
		}
		ViewSpace.CopyAndTransform(World, _Camera);
	}
	pView->m_RootClipVolume.CopyAndTransform(ViewSpace, pView->m_ViewToModel);
	CBSP_PortalClip::SetViewExtent(ViewSpace);
	ResetClipStorage(this, pView);

	const fp64 TimeStart = CBSP_PortalClip::ms_bTiming ? Now() : 0.0;
	int iNode = -1, iPL = -1;
	if (m_lPortals.Len())
	{
		iNode = m_Tree.GetPortalLeaf(pView->m_EyePos);
		if (iNode <= 0 || !IsStructureLeaf(m_lNodes[iNode]) || m_lNodes[iNode].m_iPortalLeaf >= m_lPortalLeaves.Len())
		{
			ConsoleWrite(CStr("No portal leaf!"));
			return;
		}
		iPL = m_lNodes[iNode].m_iPortalLeaf;
		pView->m_pClipVolumes[1].Copy(pView->m_RootClipVolume);
		pView->m_piClipVolumeTag[1] = 0;
		pView->m_nClipVolumes = 2;
		pView->m_liPLClipVolume[iPL] = 1;
		pView->m_pPVS = SceneGraph_PVSLock(0, iPL);

		m_Tree.DisableTree(1);
		m_Tree.EnableTreeFromNode(iNode);
		Portal_AddNode(1, 1);
		View_BuildClipLeaves();
		m_Tree.DisableTree(1);
		SceneGraph_PVSRelease(pView->m_pPVS);
		pView->m_pPVS = nullptr;
	}
	CBSP_PortalClip::ms_Stats.m_TimeTotal = CBSP_PortalClip::ms_bTiming ? Now() - TimeStart : 0.0;

	AddExtraPlanes(pView, _pEngine, true);

	if (m_lPortals.Len() && !(ms_RenderState.m_Options & BSP_PORTAL_NOSTATS))
	{
		const CBSP_PortalStats& S = CBSP_PortalClip::ms_Stats;
		CStr Line = CStr("iPL %d, iNode %d, nPL %d, nPotPVSCull %d, nRP %d, ", iPL, iNode, pView->m_nVisiblePL,
			S.m_nPotPVSCull, S.m_nAnd);
		Line += CStr("%s %0.2f ms", "P ", S.m_TimeTotal * 1000.0);
		Line += CStr("%s %0.2f ms", ", And", S.m_TimeAnd * 1000.0);
		Line += CStr("%s %0.2f ms", ", Or", S.m_TimeOr * 1000.0);
		Line += CStr(", (0 nAnd)") + CStr(" %d, ", S.m_nAnd);
		Line += CStr(", (1)") + CStr(" %d, ", S.m_nAndWhole);
		Line += CStr(", (2 clpsv)") + CStr(" %d, ", S.m_nAndClipped);
		Line += CStr(", (3 nOpen)") + CStr(" %d, ", S.m_nOpen);
		ConsoleWrite(Line);
	}
}

void CXR_Model_BSP::View_Init_2(int _iView, CXR_Engine* _pEngine, CRenderContext* _pRC,
	const CVec3Dfp32* _pVertices, int _nVertices, const CMat4Dfp32& _Placement, const CMat4Dfp32& _Camera)
{
	MSCOPE(View_Init_2, XR_BSPMODEL);
	CRC_ClipVolume ViewSpace;
	CRC_Viewport* pVP = nullptr;
	CBSPModel_ViewInstance* pView =
		BeginViewSetup(this, "View_Init", _iView, _pEngine, _pRC, _Placement, _Camera, false, ViewSpace, pVP);

	const int nV = _pVertices ? _nVertices : 0;
	if (nV >= 3)
	{
		// The polygon around the eye, wound so that its side planes face outwards.
		CVec3Dfp32 Centre(0, 0, 0);
		for (int i = 0; i < nV; i++)
			Centre += _pVertices[i];
		Centre *= 1.0f / fp32(nV);
		const bool bReverse = CBSP_PortalClip::PolygonNormal(_pVertices, nV).Dot(Centre - pView->m_EyePos) < 0.0f;
		// Its outline is moved along the rays onto the back plane, so that the volume
		// reaches across the polygon's own plane (the walk's far-side test needs outline
		// points beyond each plane it crosses); the side planes are the polygon's.
		pView->m_RootClipVolume.Init(pView->m_EyePos);
		if (nV > CRC_ClipVolume::MAXVERTICES)
			CBSP_PortalClip::ScreenRect(*pView, _pVertices, nV, pView->m_RootClipVolume);
		else
		{
			pView->m_RootClipVolume.GetVertices(_pVertices, nV, pView->m_EyePos, bReverse);
			pView->m_RootClipVolume.CreateFromVertices3(pView->m_BackPlane);
		}
	}
	else
		pView->m_RootClipVolume.CopyAndTransform(ViewSpace, pView->m_ViewToModel);
	CBSP_PortalClip::SetViewExtent(ViewSpace);
	ResetClipStorage(this, pView);

	if (m_lPortals.Len())
	{
		m_Tree.DisableTree(1);
		pView->m_nClipVolumes = 1;
		pView->m_pPVS = nullptr;
		if (nV >= 3)
			Portal_Open_r(1, _pVertices, nV);
		if (pView->m_nClipVolumes > 1)
			Portal_AddNode(1, 1);
		View_BuildClipLeaves();
		SceneGraph_PVSRelease(pView->m_pPVS);
		pView->m_pPVS = nullptr;
		m_Tree.DisableTree(1);
	}
	AddExtraPlanes(pView, _pEngine, false);
}

// ---------------------------------------------------------------------------------
// Portal traversal
// ---------------------------------------------------------------------------------
namespace
{
// Enables the subtree of a visible leaf's neighbour _iOther (when it is a node index).
void OpenNeighbour(CBSP_Tree& _Tree, int _iOther, int _nNodes)
{
	if (_iOther <= 0 || _iOther >= _nNodes)
		return;
	// A node that has the mark already ends the tree's upward marking at once.
	if (!(_iOther < _Tree.m_nNodes && (_Tree.m_pNodes[_iOther].m_Flags & XW_NODE_ENABLED)))
		_Tree.EnableTreeFromNode(_iOther);
	CBSP_PortalClip::ms_Stats.m_nOpen++;
}

// The node step of the walk. What it reads of the model and the view stays the same for
// the whole walk, so it is taken once into this record (the leaf steps change only node
// flags, clip volumes and the visible list, which are read through it afresh).
class CPortalNodeWalk
{
public:
	CXR_Model_BSP* m_pModel;
	const CBSP_Node* m_pNodes;
	const CPlane3Dfp32* m_pPlanes;
	const CRC_ClipVolume* m_pK; // the clip volume that prunes the far sides
	CVec3Dfp32 m_Eye;
	int m_nNodes;
	int m_nPlanes;

	// An enabled structure node: the walk goes into it.
	bool Enters(int _iNode) const
	{
		return _iNode > 0 && _iNode < m_nNodes &&
			   (m_pNodes[_iNode].m_Flags & (XW_NODE_STRUCTURE | XW_NODE_ENABLED)) == (XW_NODE_STRUCTURE | XW_NODE_ENABLED);
	}

	// Some outline vertex of the pruning volume (the first _nK) on the plane's front
	// side (_bFront) or back side.
	bool Reaches(const CPlane3Dfp32& _P, int _nK, bool _bFront) const
	{
		const CVec3Dfp32* pV = m_pK->m_Vertices;
		if (_bFront)
		{
			for (int i = 0; i < _nK; i++)
				if (_P.Distance(pV[i]) > 0.0f)
					return true;
			return false;
		}
		for (int i = 0; i < _nK; i++)
			if (_P.Distance(pV[i]) < 0.0f)
				return true;
		return false;
	}

	// _iNode has passed Enters.
	void Node(int _iNode)
	{
		const CBSP_Node& N = m_pNodes[_iNode];
		if (N.m_Flags & XW_NODE_LEAF)
		{
			m_pModel->Portal_AddLeaf(_iNode);
			return;
		}
		if (!N.m_iPlane || N.m_iPlane >= m_nPlanes)
			return;
		const CPlane3Dfp32& P = m_pPlanes[N.m_iPlane];
		const int nK = std::min<int>(m_pK->m_nPlanes, CRC_ClipVolume::MAXVERTICES);
		const int iFront = N.m_iNodeFront, iBack = N.m_iNodeBack;
		// Near side first; the far side only when the view's volume reaches it.
		if (P.Distance(m_Eye) < 0.0f)
		{
			if (Enters(iBack))
				Node(iBack);
			if (iFront && Enters(iFront) && Reaches(P, nK, true))
				Node(iFront);
		}
		else
		{
			if (Enters(iFront))
				Node(iFront);
			if (iBack && Enters(iBack) && Reaches(P, nK, false))
				Node(iBack);
		}
	}
};
} // namespace

void CXR_Model_BSP::Portal_AddNode(int _iNode, int _iClipVolume)
{
	CPortalNodeWalk W;
	W.m_pModel = this;
	W.m_pNodes = m_pNodes;
	W.m_nNodes = m_lNodes.Len();
	W.m_pPlanes = m_pPlanes;
	W.m_nPlanes = m_lPlanes.Len();
	if (!W.Enters(_iNode))
		return;
	W.m_pK = &m_pView->m_pClipVolumes[_iClipVolume];
	W.m_Eye = m_pView->m_EyePos;
	W.Node(_iNode);
}

// The leaf step of the walk (Portal_AddNode on an enabled structure leaf).
void CXR_Model_BSP::Portal_AddLeaf(int _iNode)
{
	const int nNodes = m_lNodes.Len();
	CBSPModel_ViewInstance* pView = m_pView;
	const CBSP_Node* pNodes = m_pNodes;
	const int iPL = pNodes[_iNode].m_iPortalLeaf;
	const int nPLClip = pView->m_liPLClipVolume.Len();
	if (iPL >= m_lPortalLeaves.Len() || iPL >= nPLClip)
		return;
	const bool bPVSCulled = pView->m_pPVS && !PVSBit(pView->m_pPVS, iPL);
	if ((ms_RenderState.m_Options & BSP_PORTAL_USEPVS) && bPVSCulled)
		return;

	uint16* piPLClip = pView->m_liPLClipVolume.GetBasePtr();
	bool bNew = false;
	if (!piPLClip[iPL])
	{
		if (pView->m_nClipVolumes >= pView->m_MaxClipVolumes)
		{
			ConsoleWrite(CStr("\xA7" "cf80WARNING: Insufficient portal storage."));
			return;
		}
		const int k = pView->m_nClipVolumes++;
		piPLClip[iPL] = uint16(k);
		pView->m_pClipVolumes[k].Init(pView->m_EyePos);
		pView->m_piClipVolumeTag[k] = 0;
		bNew = true;
	}
	CRC_ClipVolume& LV = pView->m_pClipVolumes[piPLClip[iPL]];

	const CBSP_PortalLeaf& PL = m_pPortalLeaves[iPL];
	const int nLeafPortals = PL.m_nPortals, iiFirst = PL.m_iiPortals;
	const int nIndices = m_liPortals.Len();
	const int nPortals = m_lPortals.Len();
	const uint16* piPortals = m_piPortals;
	const CBSP_Portal* pPortals = m_pPortals;
	// The far nodes of the open portals, in order, for opening the way once the leaf
	// turns out visible (the first OPENKEPT; the rest are found again then).
	enum
	{
		OPENKEPT = 16
	};
	int liOpen[OPENKEPT];
	int nOpen = 0;
	bool bAllKept = true;
	CRC_ClipVolume T;
	for (int i = 0; i < nLeafPortals; i++)
	{
		const int ii = iiFirst + i;
		if (ii >= nIndices || piPortals[ii] >= nPortals)
			continue;
		const int iPortal = piPortals[ii];
		const CBSP_Portal& Portal = pPortals[iPortal];
		if (Portal.m_iPortalState && !pView->IsPortalStateOpen(Portal.m_iPortalState))
			continue;
		int iOther;
		if (Portal.m_iNodeFront == _iNode)
			iOther = Portal.m_iNodeBack;
		else if (Portal.m_iNodeBack == _iNode)
			iOther = Portal.m_iNodeFront;
		else
			ThrowError("Portal_AddNode", "Invalid portal linking.");
		if (nOpen < OPENKEPT)
			liOpen[nOpen++] = iOther;
		else
			bAllKept = false;
		if (iOther <= 0 || iOther >= nNodes || !IsStructureLeaf(pNodes[iOther]))
			continue;
		const int iOtherPL = pNodes[iOther].m_iPortalLeaf;
		if (iOtherPL >= nPLClip)
			continue;
		const int M = piPLClip[iOtherPL];
		if (!M)
			continue;
		const CRC_ClipVolume& In = pView->m_pClipVolumes[M];
		const bool bFromFront = Portal.m_iNodeFront != _iNode;
		if (bNew && LV.m_nPlanes == 0 && &In != &LV && !CBSP_PortalClip::ms_bTiming)
		{
			// The first view into a new leaf: the union would take a copy of it, so it
			// is built in place (and the leaf's volume emptied again when it is none).
			Portal_And(In, iPortal, bFromFront, LV);
			if (LV.m_nPlanes > 2)
				CBSP_PortalClip::ms_Stats.m_nOr++;
			else
				LV.Init(pView->m_EyePos);
			continue;
		}
		T.m_nPlanes = 0; // And may leave it untouched
		Portal_And(In, iPortal, bFromFront, T);
		if (T.m_nPlanes > 2)
			Portal_Or(LV, T);
	}

	if (LV.m_nPlanes < 3)
	{
		if (bNew)
		{
			piPLClip[iPL] = 0;
			pView->m_nClipVolumes--;
		}
		return;
	}

	// Visible: open the way to the neighbours.
	if (!bAllKept)
	{
		nOpen = 0;
		for (int i = 0; i < nLeafPortals; i++)
		{
			const int ii = iiFirst + i;
			if (ii >= nIndices || piPortals[ii] >= nPortals)
				continue;
			const CBSP_Portal& Portal = pPortals[piPortals[ii]];
			if (Portal.m_iPortalState && !pView->IsPortalStateOpen(Portal.m_iPortalState))
				continue;
			const int iOther = (Portal.m_iNodeFront == _iNode) ? Portal.m_iNodeBack : Portal.m_iNodeFront;
			OpenNeighbour(m_Tree, iOther, nNodes);
		}
	}
	else
		for (int i = 0; i < nOpen; i++)
			OpenNeighbour(m_Tree, liOpen[i], nNodes);
	if (bPVSCulled)
		CBSP_PortalClip::ms_Stats.m_nPotPVSCull++;
	// The leaf starts this walk unlit: the dynamic-light tagging marks the leaves its
	// lights reach among those the walk made visible, and the renderer draws a marked
	// leaf face by face for the light passes.
	m_pPortalLeaves[iPL].m_LightMarker = 0;
	if (pView->m_nVisiblePL < pView->m_MaxVisiblePL)
		pView->m_liVisiblePL[pView->m_nVisiblePL++] = uint16(iPL);
}

bool CXR_Model_BSP::Portal_And(const CRC_ClipVolume& _In, int _iPortal, bool _bFromFront, CRC_ClipVolume& _Out)
{
	const fp64 t0 = CBSP_PortalClip::ms_bTiming ? Now() : 0.0;
	const CBSP_Portal& Portal = m_lPortals[_iPortal];
	CVec3Dfp32 lV[BSP_PORTAL_MAXVERTICES];
	int nV = 0;
	const int nIndices = m_liVertices.Len(), nVertices = m_lVertices.Len();
	const uint16* piVertices = m_piVertices;
	const CVec3Dfp32* pVertices = m_pVertices;
	const int iiFirst = Portal.m_iiVertices, nPortalVertices = Portal.m_nVertices;
	for (int k = 0; k < nPortalVertices; k++)
	{
		const int ii = iiFirst + k;
		if (ii < 0 || ii >= nIndices)
			continue;
		const int iv = piVertices[ii];
		if (iv >= nVertices)
			continue;
		lV[nV++] = pVertices[iv];
	}
	const CPlane3Dfp32& Plane = m_lPlanes[Portal.m_iPlane];
	const bool bResult =
		CBSP_PortalClip::And(*m_pView, _In, lV, nV, Plane, Portal.m_BoundBox, _bFromFront, _Out);
	if (CBSP_PortalClip::ms_bTiming)
		CBSP_PortalClip::ms_Stats.m_TimeAnd += Now() - t0;
	return bResult;
}

void CXR_Model_BSP::Portal_Or(CRC_ClipVolume& _A, const CRC_ClipVolume& _B)
{
	if (!CBSP_PortalClip::ms_bTiming)
	{
		CBSP_PortalClip::Or(*m_pView, _A, _B);
		return;
	}
	const fp64 t0 = Now();
	CBSP_PortalClip::Or(*m_pView, _A, _B);
	CBSP_PortalClip::ms_Stats.m_TimeOr += Now() - t0;
}

void CXR_Model_BSP::Portal_Open_r(int _iNode, const CVec3Dfp32* _pV, int _nV)
{
	if (_iNode <= 0 || _iNode >= m_lNodes.Len())
		return;
	CBSPModel_ViewInstance* pView = m_pView;
	const CBSP_Node& N = m_pNodes[_iNode];
	if (IsStructureLeaf(N))
	{
		if (pView->m_nClipVolumes >= pView->m_MaxClipVolumes)
		{
			ConsoleWrite(CStr("Full"));
			return;
		}
		const int iPL = N.m_iPortalLeaf;
		if (iPL >= pView->m_liPLClipVolume.Len())
			return;
		const int k = pView->m_nClipVolumes;
		pView->m_liPLClipVolume[iPL] = uint16(k);
		if (_nV > CRC_ClipVolume::MAXVERTICES)
			ConsoleWrite(CStr("Portal %d", _nV));
		pView->m_pClipVolumes[k].Copy(pView->m_RootClipVolume);
		pView->m_piClipVolumeTag[k] = 0;
		pView->m_nClipVolumes = k + 1;
		m_Tree.EnableTreeFromNode(_iNode);
		const CBSP_PortalLeaf& PL = m_lPortalLeaves[iPL];
		for (int i = 0; i < PL.m_nPortals; i++)
		{
			const int ii = PL.m_iiPortals + i;
			if (ii >= m_liPortals.Len() || m_piPortals[ii] >= m_lPortals.Len())
				continue;
			const CBSP_Portal& Portal = m_pPortals[m_piPortals[ii]];
			if (Portal.m_iPortalState && !pView->IsPortalStateOpen(Portal.m_iPortalState))
				continue;
			const int iOther = (Portal.m_iNodeFront == _iNode) ? Portal.m_iNodeBack : Portal.m_iNodeFront;
			if (iOther > 0 && iOther < m_lNodes.Len())
				m_Tree.EnableTreeFromNode(iOther);
		}
		return;
	}
	if (N.m_iPlane && !(N.m_Flags & XW_NODE_LEAF) && (N.m_Flags & XW_NODE_STRUCTURE))
	{
		if (N.m_iNodeFront)
			Portal_OpenClipFront_r(_iNode, _pV, _nV);
		if (N.m_iNodeBack)
			Portal_OpenClipBack_r(_iNode, _pV, _nV);
	}
}

namespace
{
// The part of the polygon on one side of the node's plane (front with _bFront), in
// _pScratch; a polygon on the plane, or one too long for the clipper, goes on whole
// (the input itself is returned). _nOut is the vertex count left.
const CVec3Dfp32* ClipToSide(const CPlane3Dfp32& _Plane, bool _bFront, const CVec3Dfp32* _pV, int _nV,
	CVec3Dfp32* _pScratch, int& _nOut)
{
	_nOut = _nV;
	if (_Plane.GetArrayPlaneSideMask(_pV, _nV, 0.01f) == 4 || _nV >= BSP_CUTFACE_MAXVERTICES)
		return _pV;
	for (int i = 0; i < _nV; i++)
		_pScratch[i] = _pV[i];
	const CPlane3Dfp32 Keep = _bFront ? -_Plane : _Plane;
	int bClipped = 0;
	_nOut = BSPModel_CutFace3(_pScratch, _nV, &Keep, 1, bClipped);
	return _pScratch;
}
} // namespace

void CXR_Model_BSP::Portal_OpenClipFront_r(int _iNode, const CVec3Dfp32* _pV, int _nV)
{
	Portal_OpenClip(_iNode, _pV, _nV, true);
}

void CXR_Model_BSP::Portal_OpenClipBack_r(int _iNode, const CVec3Dfp32* _pV, int _nV)
{
	Portal_OpenClip(_iNode, _pV, _nV, false);
}

void CXR_Model_BSP::Portal_OpenClip(int _iNode, const CVec3Dfp32* _pV, int _nV, bool _bFront)
{
	const CBSP_Node& N = m_lNodes[_iNode];
	if (N.m_iPlane >= m_lPlanes.Len())
		return;
	CVec3Dfp32 lV[BSP_PORTAL_SCRATCH];
	int n = 0;
	const CVec3Dfp32* pV = ClipToSide(m_pPlanes[N.m_iPlane], _bFront, _pV, _nV, lV, n);
	if (n > 2)
		Portal_Open_r(_bFront ? N.m_iNodeFront : N.m_iNodeBack, pV, n);
}

int CXR_Model_BSP::Portal_GetFirstOpen_r(int _iNode)
{
	if (_iNode <= 0 || _iNode >= m_lNodes.Len())
		return 0;
	return m_lNodes[_iNode].IsLeaf() ? _iNode : 0;
}

// ---------------------------------------------------------------------------------
// View-clip queries
// ---------------------------------------------------------------------------------
namespace
{
// Common entry of the four queries.
CBSPModel_ViewInstance* BeginQuery(CXR_Model_BSP* _pModel, CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo)
{
	CBSPModel_ViewInstance* pView = _pModel->m_lspViewInstances[_pModel->m_iView];
	CBSP_PortalClip::ms_pFogState = _pModel->m_pEngine ? _pModel->m_pEngine->GetFogState() : nullptr;
	_pModel->m_pNodes = _pModel->m_lNodes.GetBasePtr();
	_pModel->m_pPlanes = _pModel->m_lPlanes.GetBasePtr();
	g_Query.m_nNodes = _pModel->m_lNodes.Len();
	g_Query.m_nPlanes = _pModel->m_lPlanes.Len();
	g_Query.m_pView = pView;
	g_Query.m_pClip = _pClip;
	g_Query.m_pInfo = _pInfo;
	g_Query.m_BestPriority = -10000000.0f;
	g_Query.m_iBestPL = -1;
	if (_pClip)
		_pClip->Init(pView->m_EyePos);
	return pView;
}

// The visibility answer with an output volume, and the light data of a visible shape.
bool EndQuery(CXR_Model_BSP* _pModel, bool _bAnyLeaf, const CVec3Dfp32& _Centre)
{
	const bool bVisible = g_Query.m_pClip ? g_Query.m_pClip->m_nPlanes >= 3 : _bAnyLeaf;
	if (!bVisible || !g_Query.m_pInfo)
		return bVisible;
	if (_pModel->m_spLightOcttree)
		g_Query.m_pInfo->m_pLightVolume = _pModel->m_spLightOcttree.Get();
	else
	{
		const int iPL = _pModel->m_Tree.GetStructurePortalLeaf(_Centre);
		if (iPL >= 0 && iPL < _pModel->m_lPortalLeaves.Len())
		{
			const int iLV = _pModel->m_lPortalLeaves[iPL].m_iLightVolume;
			if (iLV > 0 && iLV < _pModel->m_lLightVolumeInfo.Len())
				g_Query.m_pInfo->m_pLightVolume = &_pModel->m_lLightVolumeInfo[iLV];
		}
	}
	return true;
}

// The summary part of a leaf test; true when the leaf became the best.
bool Summarize(CXR_Model_BSP* _pModel, int _iPL, const CVec3Dfp32& _DepthPoint)
{
	CXR_RenderInfo* pInfo = g_Query.m_pInfo;
	if (!pInfo)
		return false;
	const CBSP_PortalLeaf& PL = _pModel->m_lPortalLeaves[_iPL];
	int MediumFlags = 0;
	if (PL.m_iMedium >= 0 && PL.m_iMedium < _pModel->m_lMediums.Len())
		MediumFlags = _pModel->m_lMediums[PL.m_iMedium].m_MediumFlags;
	pInfo->m_MediumFlags |= MediumFlags;
	if (CXR_FogState* pFog = CBSP_PortalClip::ms_pFogState)
	{
		if (pFog->GetFogFlag3() && (MediumFlags & XW_MEDIUM_FOG))
			pInfo->m_Flags |= 4;
		if (pFog->DepthFogEnable())
			pInfo->m_Flags |= 1;
		if (pFog->VertexFogEnable())
			pInfo->m_Flags |= 2;
	}
	const fp32 Priority = PL.m_BasePriority;
	if (!(Priority > g_Query.m_BestPriority))
		return false;
	const CBSPModel_ViewInstance* pView = g_Query.m_pView;
	g_Query.m_BestPriority = Priority;
	g_Query.m_iBestPL = _iPL;
	pInfo->m_BasePriority_Opaque = Priority;
	const fp32 Depth = std::clamp(1.0f - pView->m_FrontPlane.Distance(_DepthPoint) * pView->m_InvBackDist, -0.25f, 1.25f);
	pInfo->m_BasePriority_Transparent = Priority + 15.0f + Depth;
	return true;
}

const CRC_ClipVolume* VisibleVolume(const CBSPModel_ViewInstance* pView, int _iPL)
{
	if (_iPL < 0 || _iPL >= pView->m_liPLClipVolume.Len())
		return nullptr;
	const int k = pView->m_liPLClipVolume.GetBasePtr()[_iPL];
	if (!k || k >= pView->m_nClipVolumes)
		return nullptr;
	const CRC_ClipVolume& V = pView->m_pClipVolumes[k];
	return V.m_nPlanes >= 3 ? &V : nullptr;
}

const CRC_ClipVolume* VisibleVolume(int _iPL)
{
	return VisibleVolume(g_Query.m_pView, _iPL);
}

// The box leaf test without its outputs: the volume of portal leaf _iPL when the leaf is
// visible and the box passes its planes, else null.
const CRC_ClipVolume* BoxSeenInLeaf(
	const CBSPModel_ViewInstance* _pView, int _iPL, const CVec3Dfp32& _Min, const CVec3Dfp32& _Max)
{
	const CRC_ClipVolume* pV = VisibleVolume(_pView, _iPL);
	if (!pV)
		return nullptr;
	for (int i = 0; i < pV->m_nPlanes; i++)
		if (pV->m_Planes[i].GetBoxMinDistance(_Min, _Max) > 0.001f)
			return nullptr;
	return pV;
}
} // namespace

bool CXR_Model_BSP::View_GetClip_Sphere_SetParams(int _iPL)
{
	const CRC_ClipVolume* pV = VisibleVolume(_iPL);
	if (!pV)
		return false;
	for (int i = 0; i < pV->m_nPlanes; i++)
		if (pV->m_Planes[i].Distance(g_Query.m_Centre) > g_Query.m_Radius)
			return false;
	if (g_Query.m_pClip)
		CBSP_PortalClip::Or(*g_Query.m_pView, *g_Query.m_pClip, *pV);
	Summarize(this, _iPL, g_Query.m_Centre);
	return true;
}

bool CXR_Model_BSP::View_GetClip_Box_SetParams(int _iPL)
{
	const CRC_ClipVolume* pV = BoxSeenInLeaf(g_Query.m_pView, _iPL, g_Query.m_Box.m_Min, g_Query.m_Box.m_Max);
	if (!pV)
		return false;
	if (g_Query.m_pClip)
		CBSP_PortalClip::Or(*g_Query.m_pView, *g_Query.m_pClip, *pV);
	CVec3Dfp32 Centre = (g_Query.m_Box.m_Min + g_Query.m_Box.m_Max) * 0.5f;
	if (Summarize(this, _iPL, Centre))
	{
		const int iLV = m_lPortalLeaves[_iPL].m_iLightVolume;
		if (iLV > 0 && iLV < m_lLightVolumeInfo.Len())
			g_Query.m_pInfo->m_pLightVolume = &m_lLightVolumeInfo[iLV];
	}
	return true;
}

bool CXR_Model_BSP::View_GetClip_Sphere_r(int _iNode, const CVec3Dfp32& _Centre, fp32 _Radius)
{
	if (_iNode <= 0 || _iNode >= g_Query.m_nNodes)
		return false;
	const CBSP_Node& N = m_pNodes[_iNode];
	if (IsStructureLeaf(N))
		return View_GetClip_Sphere_SetParams(N.m_iPortalLeaf);
	if (!N.m_iPlane || N.m_iPlane >= g_Query.m_nPlanes)
		return false;
	const fp32 d = m_pPlanes[N.m_iPlane].Distance(_Centre);
	bool bResult = (d > -_Radius) ? View_GetClip_Sphere_r(N.m_iNodeFront, _Centre, _Radius) : false;
	if (d < _Radius && (g_Query.m_pClip || g_Query.m_pInfo || !bResult))
		bResult |= View_GetClip_Sphere_r(N.m_iNodeBack, _Centre, _Radius);
	return bResult;
}

bool CXR_Model_BSP::View_GetClip_Box_r(int _iNode)
{
	if (_iNode <= 0 || _iNode >= g_Query.m_nNodes)
		return false;
	const CBSP_Node& N = m_pNodes[_iNode];
	if (IsStructureLeaf(N))
		return View_GetClip_Box_SetParams(N.m_iPortalLeaf);
	if (!N.m_iPlane || N.m_iPlane >= g_Query.m_nPlanes)
		return false;
	const CPlane3Dfp32& P = m_pPlanes[N.m_iPlane];
	const CBox3Dfp32& Box = g_Query.m_Box;
	bool bResult = (P.GetBoxMaxDistance(Box) > -0.001f) ? View_GetClip_Box_r(N.m_iNodeFront) : false;
	if (P.GetBoxMinDistance(Box) < 0.001f && (g_Query.m_pClip || g_Query.m_pInfo || !bResult))
		bResult |= View_GetClip_Box_r(N.m_iNodeBack);
	return bResult;
}

// ---------------------------------------------------------------------------------
// The clip-leaf list: the descents above, flattened per view
// ---------------------------------------------------------------------------------
namespace
{
enum
{
	BSP_CLIPLEAF_MAXDEPTH = 64, // a deeper path to a visible leaf leaves the view to the descents
};

// Coordinates up to this size keep the FLT_MAX stand-ins of missing tests far from
// any sum that decides a test; larger ones (and NaN) go to the descents.
constexpr fp32 BSP_CLIPLEAF_MAXCOORD = 1.0e30f;

// Axis 0-2 and the sign when the normal is exactly +-1 along one axis (and exactly 0
// along the others) and d is finite, else -1.
int AxisOf(const CPlane3Dfp32& _P, bool& _bPositive)
{
	if (!(M_Fabs(_P.d) <= FLT_MAX))
		return -1;
	const fp32 x = _P.n.x, y = _P.n.y, z = _P.n.z;
	int iAxis = -1;
	fp32 a = 0.0f;
	if (y == 0.0f && z == 0.0f)
		iAxis = 0, a = x;
	else if (x == 0.0f && z == 0.0f)
		iAxis = 1, a = y;
	else if (x == 0.0f && y == 0.0f)
		iAxis = 2, a = z;
	if (a != 1.0f && a != -1.0f)
		return -1;
	_bPositive = a > 0.0f;
	return iAxis;
}

// Float keys in the order of the floats (-0 and 0 apart, which no test below tells
// apart either).
int32 FloatKey(fp32 _x)
{
	int32 i;
	memcpy(&i, &_x, sizeof(i));
	return (i < 0) ? int32(0x80000000u - uint32(i)) - 1 : i;
}

fp32 KeyFloat(int32 _k)
{
	const int32 i = (_k < 0) ? int32(0x80000000u - uint32(_k + 1)) : _k;
	fp32 x;
	memcpy(&x, &i, sizeof(x));
	return x;
}

// The smallest finite float for which the non-decreasing test _Pass holds: -FLT_MAX
// when it holds for every float, infinity when for none. Starts at _Guess and steps
// to the edge, or halves the range when the guess is far off.
template <class TPass>
fp32 FirstPassing(TPass _Pass, fp64 _Guess)
{
	// Neighbouring floats are neighbouring keys.
	const int32 KeyMin = FloatKey(-FLT_MAX), KeyMax = FloatKey(FLT_MAX);
	const fp32 Guess = fp32(_Guess);
	int32 Key = FloatKey(M_Fabs(Guess) <= FLT_MAX ? Guess : 0.0f);
	for (int n = 0; n < 8 && Key > KeyMin && Key <= KeyMax; n++)
	{
		if (!_Pass(KeyFloat(Key)))
			Key++;
		else if (!_Pass(KeyFloat(Key - 1)))
			return KeyFloat(Key);
		else
			Key--;
	}
	if (_Pass(-FLT_MAX))
		return -FLT_MAX;
	if (!_Pass(FLT_MAX))
		return INFINITY;
	int32 Lo = FloatKey(-FLT_MAX), Hi = FloatKey(FLT_MAX); // fails at Lo, passes at Hi
	while (Hi - Lo > 1)
	{
		const int32 Mid = Lo + (Hi - Lo) / 2;
		if (_Pass(KeyFloat(Mid)))
			Hi = Mid;
		else
			Lo = Mid;
	}
	return KeyFloat(Hi);
}

// The bound of all leaves: its missing tests are infinite and NaN passes, so a box it
// refuses is refused by the descent whatever its coordinates (a finite bound comes
// from a split above every leaf, where an infinite or NaN coordinate fails too).
bool BoxMayReachLeaves(const CBSP_ViewClipLeaf& _U, const CVec3Dfp32& _Min, const CVec3Dfp32& _Max)
{
	return !((_Max.x < _U.m_LoMax.x) | (_Max.y < _U.m_LoMax.y) | (_Max.z < _U.m_LoMax.z) | (_Min.x > _U.m_HiMin.x) |
			 (_Min.y > _U.m_HiMin.y) | (_Min.z > _U.m_HiMin.z));
}

// The same test with the view's four-float copy of the bound, all axes at once.
bool BoxMayReachLeaves(const CBSPModel_ViewInstance* _pView, const CVec3Dfp32& _Min, const CVec3Dfp32& _Max)
{
#if defined(__SSE__)
	// x and y in one 8-byte load, z in another; lane 3 is 0, which the bound's lane 3
	// passes.
	const __m128 Min =
		_mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&_Min.x)), _mm_load_ss(&_Min.z));
	const __m128 Max =
		_mm_movelh_ps(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&_Max.x)), _mm_load_ss(&_Max.z));
	const __m128 Out = _mm_or_ps(
		_mm_cmplt_ps(Max, _mm_loadu_ps(_pView->m_ClipBoxLoMax)), _mm_cmpgt_ps(Min, _mm_loadu_ps(_pView->m_ClipBoxHiMin)));
	return _mm_movemask_ps(Out) == 0;
#else
	return BoxMayReachLeaves(_pView->m_ClipLeavesBound, _Min, _Max);
#endif
}

// The same for a sphere (TPlane3::Distance of the centre against -r and r).
bool SpherePassesAxes(const CBSP_ViewClipLeaf& _L, const CVec3Dfp32& _c, fp32 _r)
{
	bool bPass = true;
	for (int i = 0; i < 3; i++)
		bPass &= (_c[i] + _L.m_FrontPos[i] > -_r) & (_L.m_FrontNeg[i] - _c[i] > -_r) &
				 (_c[i] + _L.m_BackPos[i] < _r) & (_L.m_BackNeg[i] - _c[i] < _r);
	return bPass;
}

// Finite boxes only: an infinite or NaN coordinate makes the descent's sums NaN.
bool BoxIsFinite(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max)
{
	return M_Fabs(_Min.x) + M_Fabs(_Min.y) + M_Fabs(_Min.z) + M_Fabs(_Max.x) + M_Fabs(_Max.y) + M_Fabs(_Max.z) <= FLT_MAX;
}

bool InClipLeafRange(const CVec3Dfp32& _v)
{
	return M_Fabs(_v.x) <= BSP_CLIPLEAF_MAXCOORD && M_Fabs(_v.y) <= BSP_CLIPLEAF_MAXCOORD &&
		   M_Fabs(_v.z) <= BSP_CLIPLEAF_MAXCOORD;
}

// The axis-aligned tests of a path from the root (CBSP_ViewClipLeaf's d values).
struct CClipPathTests
{
	fp32 m_FrontPos[3], m_FrontNeg[3], m_BackPos[3], m_BackNeg[3];
};

// Walks the whole tree from the root, front child first as the descents go, and gives
// each structure leaf the tests of its way from the root.
class CClipPathBuilder
{
public:
	CBSP_Tree m_Tree; // the model's node and plane arrays
	int m_nPL = 0;
	CBSP_ClipLeafPaths* m_pOut = nullptr;
	std::vector<uint8> m_lVisited; // a node reached twice means the nodes are no tree
	// The way: its axis-aligned tests so far, and its lowest slanted split.
	CClipPathTests m_Path;
	int32 m_iSplit = -1;
	int m_nSlanted = 0;
	bool m_bUsable = true;
	// The last bound found for each test form and axis: leaves next to each other in
	// the walk share most of their way.
	fp32 m_lLastD[4][3];
	fp32 m_lLastBound[4][3];

	CClipPathBuilder()
	{
		CClipPathTests& Root = m_Path;
		for (int i = 0; i < 3; i++)
		{
			Root.m_FrontPos[i] = FLT_MAX;
			Root.m_FrontNeg[i] = FLT_MAX;
			Root.m_BackPos[i] = -FLT_MAX;
			Root.m_BackNeg[i] = -FLT_MAX;
			for (int f = 0; f < 4; f++)
				m_lLastD[f][i] = NAN; // matches no d
		}
	}

	// _Depth: the length of the way to _iNode.
	void Walk(int _iNode, int _Depth)
	{
		if (_iNode <= 0 || _iNode >= m_Tree.m_nNodes)
			return;
		if (m_lVisited[_iNode])
		{
			m_bUsable = false;
			return;
		}
		m_lVisited[_iNode] = 1;
		const CBSP_Node& N = m_Tree.m_pNodes[_iNode];
		if (IsStructureLeaf(N))
		{
			if (N.m_iPortalLeaf < m_nPL)
				AddLeaf(N.m_iPortalLeaf);
			return;
		}
		// The descents end at a leaf or a node without a valid plane; below the depth
		// limit a leaf gets no record, and a view that sees it keeps to the descents.
		if (!N.IsNode() || N.m_iPlane >= m_Tree.m_nPlanes || _Depth >= BSP_CLIPLEAF_MAXDEPTH)
			return;
		const CPlane3Dfp32& P = m_Tree.m_pPlanes[N.m_iPlane];
		bool bPositive = false;
		const int iAxis = AxisOf(P, bPositive);
		if (iAxis < 0)
		{
			const int32 iAbove = m_iSplit;
			m_nSlanted++;
			m_iSplit = AddSplit(P, true, iAbove);
			Walk(N.m_iNodeFront, _Depth + 1);
			m_iSplit = AddSplit(P, false, iAbove);
			Walk(N.m_iNodeBack, _Depth + 1);
			m_iSplit = iAbove;
			m_nSlanted--;
			return;
		}
		// The hardest test of each form: a larger d passes more shapes in a front test
		// and fewer in a back test. The way's tests are changed for the child's subtree
		// and put back after it.
		fp32& Front = bPositive ? m_Path.m_FrontPos[iAxis] : m_Path.m_FrontNeg[iAxis];
		const fp32 OldFront = Front;
		Front = std::min(Front, P.d);
		Walk(N.m_iNodeFront, _Depth + 1);
		Front = OldFront;
		fp32& Back = bPositive ? m_Path.m_BackPos[iAxis] : m_Path.m_BackNeg[iAxis];
		const fp32 OldBack = Back;
		Back = std::max(Back, P.d);
		Walk(N.m_iNodeBack, _Depth + 1);
		Back = OldBack;
	}

	int32 AddSplit(const CPlane3Dfp32& _P, bool _bFront, int32 _iAbove)
	{
		CBSP_ClipLeafPaths::CSplit S;
		S.m_Split.m_Plane = _P;
		S.m_Split.m_bFront = _bFront;
		S.m_iParent = _iAbove;
		m_pOut->m_lSplits.push_back(S);
		return int32(m_pOut->m_lSplits.size()) - 1;
	}

	// The box bound of one test (form 0-3 as in SetBoxBounds), from the cache when the
	// last leaf had the same d.
	template <class TSearch>
	fp32 Bound(int _Form, int _iAxis, fp32 _d, TSearch _Search)
	{
		if (m_lLastD[_Form][_iAxis] != _d)
		{
			m_lLastD[_Form][_iAxis] = _d;
			m_lLastBound[_Form][_iAxis] = _Search(_d);
		}
		return m_lLastBound[_Form][_iAxis];
	}

	// The box bounds of a leaf from its axis-aligned tests, with the sums the descent
	// makes (TPlane3::GetBoxMaxDistance / GetBoxMinDistance of such a plane).
	void SetBoxBounds(CBSP_ViewClipLeaf& _L)
	{
		for (int i = 0; i < 3; i++)
		{
			fp32 LoMax = -FLT_MAX, HiMin = FLT_MAX;
			if (_L.m_FrontPos[i] != FLT_MAX)
				LoMax = std::max(LoMax, Bound(0, i, _L.m_FrontPos[i], [](fp32 d) {
					return FirstPassing([d](fp32 x) { return x + d > -0.001f; }, -0.001 - fp64(d));
				}));
			if (_L.m_BackNeg[i] != -FLT_MAX)
				LoMax = std::max(LoMax, Bound(1, i, _L.m_BackNeg[i], [](fp32 d) {
					return FirstPassing([d](fp32 x) { return d - x < 0.001f; }, fp64(d) - 0.001);
				}));
			// A min coordinate passes up to a bound: the same search over -min.
			if (_L.m_BackPos[i] != -FLT_MAX)
				HiMin = std::min(HiMin, Bound(2, i, _L.m_BackPos[i], [](fp32 d) {
					return -FirstPassing([d](fp32 x) { return -x + d < 0.001f; }, fp64(d) - 0.001);
				}));
			if (_L.m_FrontNeg[i] != FLT_MAX)
				HiMin = std::min(HiMin, Bound(3, i, _L.m_FrontNeg[i], [](fp32 d) {
					return -FirstPassing([d](fp32 x) { return d + x > -0.001f; }, -0.001 - fp64(d));
				}));
			_L.m_LoMax[i] = LoMax;
			_L.m_HiMin[i] = HiMin;
		}
	}

	void AddLeaf(int _iPL)
	{
		int32& iRecord = m_pOut->m_liLeafOfPL[_iPL];
		if (iRecord >= 0)
		{
			// Two nodes of one portal leaf: the descents may test it on two ways.
			m_bUsable = false;
			return;
		}
		iRecord = int32(m_pOut->m_lLeaves.size());
		CBSP_ViewClipLeaf L;
		const CClipPathTests& T = m_Path;
		for (int i = 0; i < 3; i++)
		{
			L.m_FrontPos[i] = T.m_FrontPos[i];
			L.m_FrontNeg[i] = T.m_FrontNeg[i];
			L.m_BackPos[i] = T.m_BackPos[i];
			L.m_BackNeg[i] = T.m_BackNeg[i];
		}
		L.m_iPL = _iPL;
		L.m_iiSplits = m_iSplit;
		L.m_nSplits = m_nSlanted;
		SetBoxBounds(L);
		m_pOut->m_lLeaves.push_back(L);
	}
};
} // namespace

const CBSP_ClipLeafPaths& CXR_Model_BSP::View_ClipLeafPaths()
{
	CBSP_ClipLeafPaths& Out = m_ClipLeafPaths;
	const void* pNodes = m_lNodes.Len() ? m_lNodes.GetBasePtr() : nullptr;
	const void* pPlanes = m_lPlanes.Len() ? m_lPlanes.GetBasePtr() : nullptr;
	const int32 nNodes = m_lNodes.Len(), nPlanes = m_lPlanes.Len(), nPL = m_lPortalLeaves.Len();
	if (pNodes == Out.m_pNodes && pPlanes == Out.m_pPlanes && nNodes == Out.m_nNodes && nPlanes == Out.m_nPlanes &&
		nPL == Out.m_nPL)
		return Out;
	Out.m_pNodes = pNodes;
	Out.m_pPlanes = pPlanes;
	Out.m_nNodes = nNodes;
	Out.m_nPlanes = nPlanes;
	Out.m_nPL = nPL;
	Out.m_lLeaves.clear();
	Out.m_lSplits.clear();
	Out.m_liLeafOfPL.assign(size_t(nPL), -1);

	CClipPathBuilder B;
	B.m_Tree.m_pNodes = m_lNodes.GetBasePtr();
	B.m_Tree.m_nNodes = nNodes;
	B.m_Tree.m_pPlanes = m_lPlanes.GetBasePtr();
	B.m_Tree.m_nPlanes = nPlanes;
	B.m_nPL = nPL;
	B.m_pOut = &Out;
	B.m_lVisited.assign(size_t(std::max(nNodes, 0)), 0);
	B.Walk(1, 0);
	Out.m_bUsable = B.m_bUsable;
	return Out;
}

void CXR_Model_BSP::View_BuildClipLeaves()
{
	CBSPModel_ViewInstance* pView = m_pView;
	if (!pView)
		return;
	pView->m_pClipLeavesModel = nullptr;
	pView->m_pSceneGraphMarked = nullptr; // marked from the last list's leaves
	const CBSP_ClipLeafPaths& Paths = View_ClipLeafPaths();
	if (!Paths.m_bUsable)
		return;
	const uint16* piPLClip = pView->m_liPLClipVolume.GetBasePtr();
	const int nPL = std::min(pView->m_liPLClipVolume.Len(), int(Paths.m_liLeafOfPL.size()));
	const int32* piLeafOfPL = Paths.m_liLeafOfPL.data();
	// Every leaf with a volume must be in the list, else the queries descend. Each volume
	// in use (1 .. m_nClipVolumes - 1) belongs to one leaf at most.
	const int nNeeded = pView->m_nClipVolumes - 1;

	// The records of the visible leaves, from the walk's list of them in the records'
	// order; when a leaf with a volume is not in that list, from all records.
	const int nVisible = std::min(pView->m_nVisiblePL, pView->m_liVisiblePL.Len());
	if (pView->m_liClipLeafRecords.Len() < std::max(nVisible, 16))
		pView->m_liClipLeafRecords.SetLen(std::max(std::max(nVisible, 16), 2 * pView->m_liClipLeafRecords.Len()));
	int32* piRecords = pView->m_liClipLeafRecords.GetBasePtr();
	const uint16* piVisible = pView->m_liVisiblePL.GetBasePtr();
	int nRecords = 0;
	for (int i = 0; i < nVisible; i++)
	{
		const int iPL = piVisible[i];
		if (iPL >= nPL || !piPLClip[iPL])
			continue;
		const int32 iRecord = piLeafOfPL[iPL];
		if (iRecord < 0)
			return; // a visible leaf that no record holds
		piRecords[nRecords++] = iRecord;
	}
	{
		// Into the records' order, a leaf found twice kept once: one bit a record, read
		// back word by word (the words are left zero for the next build).
		const int nWords = (int(Paths.m_lLeaves.size()) + 63) / 64;
		if (pView->m_lClipLeafRecordBits.Len() < nWords)
		{
			pView->m_lClipLeafRecordBits.SetLen(nWords);
			memset(pView->m_lClipLeafRecordBits.GetBasePtr(), 0, sizeof(uint64) * size_t(nWords));
		}
		uint64* pBits = pView->m_lClipLeafRecordBits.GetBasePtr();
		int wLo = nWords, wHi = -1;
		for (int k = 0; k < nRecords; k++)
		{
			const int w = piRecords[k] >> 6;
			pBits[w] |= 1ull << (piRecords[k] & 63);
			wLo = std::min(wLo, w);
			wHi = std::max(wHi, w);
		}
		nRecords = 0;
		for (int w = wLo; w <= wHi; w++)
		{
			for (uint64 b = pBits[w]; b; b &= b - 1)
				piRecords[nRecords++] = (w << 6) + __builtin_ctzll(b);
			pBits[w] = 0;
		}
	}
	const CBSP_ViewClipLeaf* pRecords = Paths.m_lLeaves.data();
	if (nRecords < nNeeded)
	{
		const int nAll = int(Paths.m_lLeaves.size());
		if (pView->m_liClipLeafRecords.Len() < nAll)
			pView->m_liClipLeafRecords.SetLen(nAll);
		piRecords = pView->m_liClipLeafRecords.GetBasePtr();
		nRecords = 0;
		for (int r = 0; r < nAll; r++)
		{
			const int iPL = pRecords[r].m_iPL;
			if (iPL < nPL && piPLClip[iPL])
				piRecords[nRecords++] = r;
		}
		if (nRecords < nNeeded)
			return;
	}

	// The view's copies of the records, each with its slanted splits from the top down.
	TThinArray<CBSP_ViewClipLeaf>& lLeaves = pView->m_lClipLeaves;
	if (lLeaves.Len() < nRecords)
		lLeaves.SetLen(std::max(std::max(nRecords, 16), 2 * lLeaves.Len()));
	CBSP_ViewClipLeaf* pLeaves = lLeaves.GetBasePtr();
	int nSplits = 0;
	for (int l = 0; l < nRecords; l++)
		nSplits += pRecords[piRecords[l]].m_nSplits;
	TThinArray<CBSP_ViewClipSplit>& lSplits = pView->m_lClipLeafSplits;
	if (nSplits > lSplits.Len())
		lSplits.SetLen(std::max(nSplits, std::max(64, 2 * lSplits.Len())));
	CBSP_ViewClipSplit* pSplits = lSplits.GetBasePtr();
	const CBSP_ClipLeafPaths::CSplit* pChain = Paths.m_lSplits.data();
	nSplits = 0;
	for (int l = 0; l < nRecords; l++)
	{
		CBSP_ViewClipLeaf& L = pLeaves[l];
		L = pRecords[piRecords[l]];
		int32 iSplit = L.m_iiSplits;
		L.m_iiSplits = nSplits;
		for (int k = L.m_nSplits - 1; k >= 0; k--, iSplit = pChain[iSplit].m_iParent)
			pSplits[nSplits + k] = pChain[iSplit].m_Split;
		nSplits += L.m_nSplits;
	}
	const int nLeaves = nRecords;

	// The loosest test of each form over all leaves: a shape that fails it fails every
	// leaf's.
	CBSP_ViewClipLeaf& U = pView->m_ClipLeavesBound;
	for (int i = 0; i < 3; i++)
	{
		U.m_FrontPos[i] = -FLT_MAX;
		U.m_FrontNeg[i] = -FLT_MAX;
		U.m_BackPos[i] = FLT_MAX;
		U.m_BackNeg[i] = FLT_MAX;
	}
	U.m_LoMax = CVec3Dfp32(INFINITY, INFINITY, INFINITY);
	U.m_HiMin = CVec3Dfp32(-INFINITY, -INFINITY, -INFINITY);
	for (int l = 0; l < nLeaves; l++)
		for (int i = 0; i < 3; i++)
		{
			U.m_LoMax[i] = std::min(U.m_LoMax[i], pLeaves[l].m_LoMax[i]);
			U.m_HiMin[i] = std::max(U.m_HiMin[i], pLeaves[l].m_HiMin[i]);
			U.m_FrontPos[i] = std::max(U.m_FrontPos[i], pLeaves[l].m_FrontPos[i]);
			U.m_FrontNeg[i] = std::max(U.m_FrontNeg[i], pLeaves[l].m_FrontNeg[i]);
			U.m_BackPos[i] = std::min(U.m_BackPos[i], pLeaves[l].m_BackPos[i]);
			U.m_BackNeg[i] = std::min(U.m_BackNeg[i], pLeaves[l].m_BackNeg[i]);
		}
	// A leaf's bound of -FLT_MAX (or FLT_MAX) passes every box coordinate: the bound of
	// them all is infinite then. A leaf's m_LoMax is never below -FLT_MAX (its infinite
	// value, which passes no box, is +infinity), nor its m_HiMin above FLT_MAX, so the
	// extremes tell.
	for (int i = 0; i < 3; i++)
	{
		if (U.m_LoMax[i] == -FLT_MAX)
			U.m_LoMax[i] = -INFINITY;
		if (U.m_HiMin[i] == FLT_MAX)
			U.m_HiMin[i] = INFINITY;
	}
	U.m_iPL = -1;
	U.m_iiSplits = U.m_nSplits = 0;
	for (int i = 0; i < 3; i++)
	{
		pView->m_ClipBoxLoMax[i] = U.m_LoMax[i];
		pView->m_ClipBoxHiMin[i] = U.m_HiMin[i];
	}
	pView->m_ClipBoxLoMax[3] = -INFINITY;
	pView->m_ClipBoxHiMin[3] = INFINITY;
	const int nGroups = (nLeaves + BSP_VIEW_CLIPLEAFGROUP - 1) / BSP_VIEW_CLIPLEAFGROUP;
	if (pView->m_lClipLeafGroups.Len() < nGroups)
		pView->m_lClipLeafGroups.SetLen(std::max(nGroups, 2 * pView->m_lClipLeafGroups.Len()));
	CBSP_ViewClipLeafGroup* pGroups = pView->m_lClipLeafGroups.GetBasePtr();
	for (int l = 0; l < nGroups * BSP_VIEW_CLIPLEAFGROUP; l++)
	{
		CBSP_ViewClipLeafGroup& G = pGroups[l / BSP_VIEW_CLIPLEAFGROUP];
		const int k = l % BSP_VIEW_CLIPLEAFGROUP;
		if (l < nLeaves)
			for (int i = 0; i < 3; i++)
			{
				G.m_LoMax[i][k] = pLeaves[l].m_LoMax[i];
				G.m_HiMin[i][k] = pLeaves[l].m_HiMin[i];
			}
		else
			for (int i = 0; i < 3; i++)
			{
				G.m_LoMax[i][k] = INFINITY;
				G.m_HiMin[i][k] = -INFINITY;
			}
	}
	pView->m_nClipLeaves = nLeaves;
	pView->m_ClipLeavesVisit = pView->m_iVisit;
	pView->m_pClipLeavesModel = this;
}

namespace
{
// The split tests of a box against the slanted splits above a leaf.
bool BoxPassesSplits(const CBSP_ViewClipSplit* _pSplits, int _nSplits, const CVec3Dfp32& _Min, const CVec3Dfp32& _Max)
{
	bool bReached = true;
	for (int k = 0; bReached && k < _nSplits; k++)
		bReached = _pSplits[k].m_bFront ? _pSplits[k].m_Plane.GetBoxMaxDistance(_Min, _Max) > -0.001f
										: _pSplits[k].m_Plane.GetBoxMinDistance(_Min, _Max) < 0.001f;
	return bReached;
}

// Bit k set for each leaf 4g + k of the group whose axis-aligned bounds a finite box
// reaches: max >= m_LoMax and min <= m_HiMin on each axis, four leaves at a time.
int BoxReachesGroup(const CBSP_ViewClipLeafGroup& _G, const CVec3Dfp32& _Min, const CVec3Dfp32& _Max)
{
#if defined(__SSE__)
	__m128 m = _mm_cmpge_ps(_mm_set1_ps(_Max.x), _mm_loadu_ps(_G.m_LoMax[0]));
	m = _mm_and_ps(m, _mm_cmpge_ps(_mm_set1_ps(_Max.y), _mm_loadu_ps(_G.m_LoMax[1])));
	m = _mm_and_ps(m, _mm_cmpge_ps(_mm_set1_ps(_Max.z), _mm_loadu_ps(_G.m_LoMax[2])));
	m = _mm_and_ps(m, _mm_cmple_ps(_mm_set1_ps(_Min.x), _mm_loadu_ps(_G.m_HiMin[0])));
	m = _mm_and_ps(m, _mm_cmple_ps(_mm_set1_ps(_Min.y), _mm_loadu_ps(_G.m_HiMin[1])));
	m = _mm_and_ps(m, _mm_cmple_ps(_mm_set1_ps(_Min.z), _mm_loadu_ps(_G.m_HiMin[2])));
	return _mm_movemask_ps(m);
#else
	int Mask = 0;
	for (int k = 0; k < BSP_VIEW_CLIPLEAFGROUP; k++)
		Mask |= ((_Max.x >= _G.m_LoMax[0][k]) & (_Max.y >= _G.m_LoMax[1][k]) & (_Max.z >= _G.m_LoMax[2][k]) &
					(_Min.x <= _G.m_HiMin[0][k]) & (_Min.y <= _G.m_HiMin[1][k]) & (_Min.z <= _G.m_HiMin[2][k]))
				<< k;
	return Mask;
#endif
}

// The descent over the view's leaf list from leaf _iFirst on (the shape reaches none
// before it), group by group: _GroupMask(g) gives the leaves of group g the shape may
// reach by their axis-aligned splits, _Passes tells each other split; each leaf reached
// gets the leaf test, in the descent's order; unless _bAll (a query with outputs) the
// first visible leaf ends it, and with _bFirstOnly the first leaf reached does (returning
// its index + 1).
template <class TGroupMask, class TPasses, class TLeafTest>
int DescendLeaves(const CBSPModel_ViewInstance* _pView, int _iFirst, TGroupMask _GroupMask, TPasses _Passes,
	TLeafTest _LeafTest, bool _bAll, bool _bFirstOnly = false)
{
	const bool bAll = _bAll;
	const CBSP_ViewClipLeaf* pLeaves = _pView->m_lClipLeaves.GetBasePtr();
	const CBSP_ViewClipSplit* pSplits = _pView->m_lClipLeafSplits.GetBasePtr();
	const int nLeaves = _pView->m_nClipLeaves;
	bool bResult = false;
	for (int g = _iFirst / BSP_VIEW_CLIPLEAFGROUP; g * BSP_VIEW_CLIPLEAFGROUP < nLeaves; g++)
	{
		int Mask = _GroupMask(g);
		if (g == _iFirst / BSP_VIEW_CLIPLEAFGROUP)
			Mask &= ~((1 << (_iFirst % BSP_VIEW_CLIPLEAFGROUP)) - 1);
		while (Mask)
		{
			const int l = g * BSP_VIEW_CLIPLEAFGROUP + __builtin_ctz(unsigned(Mask));
			Mask &= Mask - 1;
			const CBSP_ViewClipLeaf& L = pLeaves[l];
			bool bReached = true;
			for (int k = 0; bReached && k < L.m_nSplits; k++)
				bReached = _Passes(pSplits[L.m_iiSplits + k]);
			if (!bReached)
				continue;
			if (_bFirstOnly)
				return l + 1;
			bResult |= _LeafTest(L.m_iPL);
			if (bResult && !bAll)
				return 1;
		}
	}
	return bResult;
}

// The box's descent over the list from leaf _iFirst on with the leaf test _LeafTest(iPL)
// (first leaf reached + 1 with _bFirstOnly, else whether a leaf was seen).
template <class TLeafTest>
int DescendLeavesBox(const CBSPModel_ViewInstance* _pView, int _iFirst, const CVec3Dfp32& _Min,
	const CVec3Dfp32& _Max, TLeafTest _LeafTest, bool _bAll, bool _bFirstOnly = false)
{
	const CBSP_ViewClipLeafGroup* pGroups = _pView->m_lClipLeafGroups.GetBasePtr();
	return DescendLeaves(
		_pView, _iFirst, [&](int _iGroup) { return BoxReachesGroup(pGroups[_iGroup], _Min, _Max); },
		[&](const CBSP_ViewClipSplit& _S) { return BoxPassesSplits(&_S, 1, _Min, _Max); }, _LeafTest, _bAll,
		_bFirstOnly);
}

// The first leaf of the list that the descent of a finite box reaches, -1 when none.
int FirstLeafReached(const CBSPModel_ViewInstance* _pView, const CVec3Dfp32& _Min, const CVec3Dfp32& _Max)
{
	return DescendLeavesBox(_pView, 0, _Min, _Max, [](int) { return false; }, false, true) - 1;
}
} // namespace

bool CXR_Model_BSP::View_GetClip_Box_Leaves(int _iFirst)
{
	return DescendLeavesBox(
			   g_Query.m_pView, _iFirst, g_Query.m_Box.m_Min, g_Query.m_Box.m_Max,
			   [this](int _iPL) { return View_GetClip_Box_SetParams(_iPL); }, g_Query.m_pClip || g_Query.m_pInfo) != 0;
}

bool CXR_Model_BSP::View_GetClip_Sphere_Leaves()
{
	const CVec3Dfp32& c = g_Query.m_Centre;
	const fp32 r = g_Query.m_Radius;
	const CBSPModel_ViewInstance* pView = g_Query.m_pView;
	if (!SpherePassesAxes(pView->m_ClipLeavesBound, c, r))
		return false;
	const CBSP_ViewClipLeaf* pLeaves = pView->m_lClipLeaves.GetBasePtr();
	return DescendLeaves(
			   pView, 0,
			   [&](int _iGroup) {
				   int Mask = 0;
				   const int l0 = _iGroup * BSP_VIEW_CLIPLEAFGROUP;
				   for (int k = 0; k < BSP_VIEW_CLIPLEAFGROUP && l0 + k < pView->m_nClipLeaves; k++)
					   Mask |= int(SpherePassesAxes(pLeaves[l0 + k], c, r)) << k;
				   return Mask;
			   },
			   [&](const CBSP_ViewClipSplit& _S) {
				   const fp32 d = _S.m_Plane.Distance(c);
				   return _S.m_bFront ? d > -r : d < r;
			   },
			   [this](int _iPL) { return View_GetClip_Sphere_SetParams(_iPL); },
			   g_Query.m_pClip || g_Query.m_pInfo) != 0;
}

bool CXR_Model_BSP::View_GetClip_Sphere_Descend()
{
	if (g_Query.m_pView->HasClipLeaves(this) && InClipLeafRange(g_Query.m_Centre) &&
		M_Fabs(g_Query.m_Radius) <= BSP_CLIPLEAF_MAXCOORD)
		return View_GetClip_Sphere_Leaves();
	return View_GetClip_Sphere_r(1, g_Query.m_Centre, g_Query.m_Radius);
}

bool CXR_Model_BSP::View_GetClip_Box_Descend()
{
	const CBSPModel_ViewInstance* pView = g_Query.m_pView;
	const CBox3Dfp32& Box = g_Query.m_Box;
	if (pView->HasClipLeaves(this) && BoxIsFinite(Box.m_Min, Box.m_Max))
		return BoxMayReachLeaves(pView->m_ClipLeavesBound, Box.m_Min, Box.m_Max) && View_GetClip_Box_Leaves();
	return View_GetClip_Box_r(1);
}

bool CXR_Model_BSP::View_GetClip_Sphere(const CVec3Dfp32& _Centre, fp32 _Radius, int, int, CRC_ClipVolume* _pClip,
	CXR_RenderInfo* _pInfo)
{
	BeginQuery(this, _pClip, _pInfo);
	g_Query.m_Centre = _Centre;
	g_Query.m_Radius = _Radius;
	return EndQuery(this, View_GetClip_Sphere_Descend(), _Centre);
}

// The query's outputs for a shape found invisible before its descent.
bool CXR_Model_BSP::View_GetClip_Unseen(const CBSPModel_ViewInstance* _pView, CRC_ClipVolume* _pClip)
{
	CBSP_PortalClip::ms_pFogState = m_pEngine ? m_pEngine->GetFogState() : nullptr;
	if (_pClip)
		_pClip->Init(_pView->m_EyePos);
	return false;
}

inline bool CXR_Model_BSP::View_GetClip_Refused(const CBSPModel_ViewInstance* _pView, CRC_ClipVolume* _pClip)
{
	if (_pClip || m_pEngine)
		return View_GetClip_Unseen(_pView, _pClip);
	CBSP_PortalClip::ms_pFogState = nullptr;
	return false;
}

bool CXR_Model_BSP::View_GetClip_Box_Reaching(const CBSPModel_ViewInstance* _pView, const CVec3Dfp32& _Min,
	const CVec3Dfp32& _Max, CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo)
{
	const bool bLeaves = _pView->HasClipLeaves(this) && BoxIsFinite(_Min, _Max);
	if (bLeaves && !_pClip && !_pInfo)
	{
		// Without outputs the answer is whether a leaf the box reaches sees it: one pass over
		// the list, nothing but the class-wide fog state to set.
		CBSP_PortalClip::ms_pFogState = m_pEngine ? m_pEngine->GetFogState() : nullptr;
		return DescendLeavesBox(
				   _pView, 0, _Min, _Max,
				   [&](int _iPL) { return BoxSeenInLeaf(_pView, _iPL, _Min, _Max) != nullptr; }, false) != 0;
	}
	// Most boxes within the leaves' bound still reach none of them; the others go on from
	// the first leaf they reach.
	const int iFirst = bLeaves ? FirstLeafReached(_pView, _Min, _Max) : 0;
	if (iFirst < 0)
		return View_GetClip_Unseen(_pView, _pClip);
	BeginQuery(this, _pClip, _pInfo);
	g_Query.m_Box.m_Min = _Min;
	g_Query.m_Box.m_Max = _Max;
	return EndQuery(this, bLeaves ? View_GetClip_Box_Leaves(iFirst) : View_GetClip_Box_r(1), (_Min + _Max) * 0.5f);
}

bool CXR_Model_BSP::View_GetClip_Box(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int, int, CRC_ClipVolume* _pClip,
	CXR_RenderInfo* _pInfo)
{
	// Most boxes are seen to lie away from every visible leaf at once; this part is kept
	// small (no call but the last) since it runs for every object drawn.
	const CBSPModel_ViewInstance* pView = m_lspViewInstances[m_iView];
	if (pView->HasClipLeaves(this) && !BoxMayReachLeaves(pView, _Min, _Max))
		return View_GetClip_Refused(pView, _pClip);
	return View_GetClip_Box_Reaching(pView, _Min, _Max, _pClip, _pInfo);
}

namespace
{
// Walks the element's links in the view's scene graph and runs _Test on each leaf;
// the infinite leaf (an element seen from everywhere) is tested by the tree descent.
template <class TLeafTest, class TDescent>
bool PortalCull(CXR_Model_BSP* _pModel, int _iElement, TLeafTest _Test, TDescent _Descent)
{
	const CBSP_SceneGraph* pSG = g_Query.m_pView->m_pSceneGraph;
	if (!pSG)
		return false;
	const CBSP_LinkContext& Ctx = pSG->m_LinkContext;
	if (_iElement < 0 || _iElement >= Ctx.m_liIDLinks.Len())
		return false;
	const bool bAll = g_Query.m_pClip || g_Query.m_pInfo;
	const int nLinks = Ctx.m_lLinks.Len();
	bool bResult = false;
	int iLink = Ctx.m_liIDLinks.GetBasePtr()[_iElement];
	for (int n = 0; iLink > 0 && iLink < nLinks && n < nLinks; n++)
	{
		const CBSP_Link& Link = Ctx.m_lLinks.GetBasePtr()[iLink];
		if (Link.m_iPortalLeaf == Ctx.m_iPLInfinite)
			bResult |= _Descent();
		else
			bResult |= _Test(Link.m_iPortalLeaf);
		if (bResult && !bAll)
			break;
		iLink = Link.m_iIDNext;
	}
	(void)_pModel;
	return bResult;
}
} // namespace

bool CXR_Model_BSP::View_GetClip_Sphere_PortalCull(int _iElement)
{
	return PortalCull(
		this, _iElement, [this](int _iPL) { return View_GetClip_Sphere_SetParams(_iPL); },
		[this]() { return View_GetClip_Sphere_Descend(); });
}

bool CXR_Model_BSP::View_GetClip_Box_PortalCull(int _iElement)
{
	return PortalCull(
		this, _iElement, [this](int _iPL) { return View_GetClip_Box_SetParams(_iPL); },
		[this]() { return View_GetClip_Box_Descend(); });
}

namespace
{
// False when every link of the element is to a leaf without a clip volume in the view
// (and none to the infinite leaf): each leaf test would answer "not visible" and change
// nothing, so the query's answer is known without it.
bool LinksMaySee(const CBSPModel_ViewInstance* _pView, int _iElement)
{
	const CBSP_SceneGraph* pSG = _pView->m_pSceneGraph;
	if (!pSG)
		return false;
	const CBSP_LinkContext& Ctx = pSG->m_LinkContext;
	if (_iElement < 0 || _iElement >= Ctx.m_liIDLinks.Len())
		return false;
	const CBSP_Link* pLinks = Ctx.m_lLinks.GetBasePtr();
	const int nLinks = Ctx.m_lLinks.Len();
	const uint16* piPLClip = _pView->m_liPLClipVolume.GetBasePtr();
	const int nPL = _pView->m_liPLClipVolume.Len();
	int iLink = Ctx.m_liIDLinks.GetBasePtr()[_iElement];
	for (int n = 0; iLink > 0 && iLink < nLinks && n < nLinks; n++)
	{
		const int iPL = pLinks[iLink].m_iPortalLeaf;
		if (iPL == Ctx.m_iPLInfinite || (iPL < nPL && piPLClip[iPL]))
			return true;
		iLink = pLinks[iLink].m_iIDNext;
	}
	return false;
}

// The marks each element has from the infinite leaf's links, when the links have
// changed since the view last found them.
void FindInfiniteLinks(CBSPModel_ViewInstance* _pView, const CBSP_LinkContext& _Ctx, int _nIDs)
{
	TThinArray<uint8>& lInfinite = _pView->m_lSceneGraphInfinite;
	if (_pView->m_SceneGraphInfiniteGeneration == _Ctx.m_Generation && lInfinite.Len() >= _nIDs)
		return;
	if (lInfinite.Len() < _nIDs)
		lInfinite.SetLen(_nIDs);
	uint8* pInfinite = lInfinite.GetBasePtr();
	if (_nIDs)
		memset(pInfinite, BSP_SGLINKS_UNSEEN, size_t(_nIDs));
	const CBSP_Link* pLinks = _Ctx.m_lLinks.GetBasePtr();
	const int nLinks = _Ctx.m_lLinks.Len();
	const uint16* piIDLinks = _Ctx.m_liIDLinks.GetBasePtr();
	const int iInfinite = _Ctx.m_iPLInfinite;
	int Work = 0;
	if (iInfinite < _Ctx.m_liPLLinks.Len())
	{
		int iLink = _Ctx.m_liPLLinks.GetBasePtr()[iInfinite];
		for (int n = 0; iLink > 0 && iLink < nLinks && n < nLinks; n++, Work++)
		{
			const CBSP_Link& L = pLinks[iLink];
			if (L.m_ID < _nIDs && L.m_iPortalLeaf == iInfinite)
				pInfinite[L.m_ID] =
					(piIDLinks[L.m_ID] == iLink && !L.m_iIDNext) ? BSP_SGLINKS_INFINITE : BSP_SGLINKS_TEST;
			iLink = L.m_iPLNext;
		}
	}
	_pView->m_SceneGraphInfiniteGeneration = _Ctx.m_Generation;
	_pView->m_SceneGraphInfiniteWork = Work;
}

// Marks each element with what LinksMaySee and its links leave to test: the marks from
// the infinite leaf's links (FindInfiniteLinks), and BSP_SGLINKS_TEST for the elements
// linked into a leaf with a clip volume, found from those leaves' links (the same links
// as the elements' chains hold, since every link is in both chains).
[[gnu::noinline]] void MarkSceneGraph(CBSPModel_ViewInstance* _pView, const CBSP_SceneGraph* _pSG)
{
	const CBSP_LinkContext& Ctx = _pSG->m_LinkContext;
	const int nIDs = Ctx.m_liIDLinks.Len();
	FindInfiniteLinks(_pView, Ctx, nIDs);
	TThinArray<uint8>& lMarks = _pView->m_lSceneGraphMarks;
	if (lMarks.Len() < nIDs)
		lMarks.SetLen(nIDs);
	uint8* pMarks = lMarks.GetBasePtr();
	if (nIDs)
		memcpy(pMarks, _pView->m_lSceneGraphInfinite.GetBasePtr(), size_t(nIDs));
	const CBSP_Link* pLinks = Ctx.m_lLinks.GetBasePtr();
	const int nLinks = Ctx.m_lLinks.Len();
	const uint16* piPLLinks = Ctx.m_liPLLinks.GetBasePtr();
	const int nLeaves = Ctx.m_liPLLinks.Len();
	const uint16* piPLClip = _pView->m_liPLClipVolume.GetBasePtr();
	const int nPL = _pView->m_liPLClipVolume.Len();
	int Work = nLeaves / 8 + _pView->m_SceneGraphInfiniteWork;
	for (int iLeaf = 0; iLeaf < std::min(nLeaves, nPL); iLeaf++)
	{
		if (iLeaf == Ctx.m_iPLInfinite || !piPLClip[iLeaf])
			continue;
		int iLink = piPLLinks[iLeaf];
		for (int n = 0; iLink > 0 && iLink < nLinks && n < nLinks; n++, Work++)
		{
			const CBSP_Link& L = pLinks[iLink];
			const int iPL = L.m_iPortalLeaf;
			if (L.m_ID < nIDs && iPL != Ctx.m_iPLInfinite && iPL < nPL && piPLClip[iPL])
				pMarks[L.m_ID] = BSP_SGLINKS_TEST;
			iLink = L.m_iPLNext;
		}
	}
	_pView->m_pSceneGraphMarks = pMarks;
	_pView->m_nSceneGraphMarks = nIDs;
	_pView->m_pSceneGraphMarked = _pSG;
	_pView->m_SceneGraphMarkedGeneration = Ctx.m_Generation;
	_pView->m_SceneGraphMarkedVisit = _pView->m_ClipLeavesVisit;
	_pView->m_SceneGraphMarkWork = Work;
	_pView->m_nSceneGraphMarkMisses = 0;
}

// True when the view's marks answer LinksMaySee for its scene graph, marking anew where
// that is worth it: at once after a new walk or for another scene graph; after a change
// of the links only when enough queries have gone without them to pay for the marking
// (an object relinked before each query keeps the queries walking its links).
bool SceneGraphMarksReady(const CXR_Model_BSP* _pModel, CBSPModel_ViewInstance* _pView)
{
	const CBSP_SceneGraph* pSG = _pView->m_pSceneGraph;
	if (!pSG || !_pView->HasClipLeaves(_pModel))
		return false;
	if (_pView->m_pSceneGraphMarked == pSG && _pView->m_SceneGraphMarkedVisit == _pView->m_ClipLeavesVisit)
	{
		if (_pView->m_SceneGraphMarkedGeneration == pSG->m_LinkContext.m_Generation)
			return true;
		if (++_pView->m_nSceneGraphMarkMisses < 8 + _pView->m_SceneGraphMarkWork / 4)
			return false;
	}
	MarkSceneGraph(_pView, pSG);
	return true;
}
} // namespace

int CXR_Model_BSP::View_GetClip_SceneGraphLinks(int _iElement, CRC_ClipVolume* _pClip)
{
	CBSPModel_ViewInstance* pView = m_lspViewInstances[m_iView];
	int Kind;
	if (SceneGraphMarksReady(this, pView))
	{
		Kind = uint32(_iElement) < uint32(pView->m_nSceneGraphMarks) ? int(pView->m_pSceneGraphMarks[_iElement])
																	   : int(BSP_SGLINKS_UNSEEN);
	}
	else
		Kind = LinksMaySee(pView, _iElement) ? BSP_SGLINKS_TEST : BSP_SGLINKS_UNSEEN;
	if (Kind == BSP_SGLINKS_UNSEEN)
		View_GetClip_Unseen(pView, _pClip);
	return Kind;
}

namespace
{
// The element's mark (BSP_SGLINKS_*), or 3 when the marks do not hold.
uint32 SceneGraphMark(const CXR_Model_BSP* _pModel, const CBSPModel_ViewInstance* _pView, int _iElement)
{
	const CBSP_SceneGraph* pSG = _pView->m_pSceneGraph;
	const bool bHold = pSG && pSG == _pView->m_pSceneGraphMarked && _pView->m_SceneGraphMarkedVisit == _pView->m_iVisit &&
					   _pView->m_pClipLeavesModel == _pModel &&
					   pSG->m_LinkContext.m_Generation == _pView->m_SceneGraphMarkedGeneration &&
					   uint32(_iElement) < uint32(_pView->m_nSceneGraphMarks);
	return bHold ? _pView->m_pSceneGraphMarks[_iElement] : 3;
}
} // namespace

bool CXR_Model_BSP::View_GetClip_Sphere_SceneGraph(const CVec3Dfp32& _Centre, fp32 _Radius, int, int,
	CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo, int _iElement)
{
	// As in View_GetClip_Box: most elements lie where the view does not see, and this
	// part makes no call but the last.
	const CBSPModel_ViewInstance* pView = m_lspViewInstances[m_iView];
	const uint32 d = SceneGraphMark(this, pView, _iElement);
	if (d == BSP_SGLINKS_INFINITE)
		return View_GetClip_Sphere(_Centre, _Radius, 0, 0, _pClip, _pInfo);
	if (d == BSP_SGLINKS_UNSEEN)
		return View_GetClip_Refused(pView, _pClip);
	return View_GetClip_Sphere_SceneGraphLinks(_Centre, _Radius, _pClip, _pInfo, _iElement);
}

bool CXR_Model_BSP::View_GetClip_Sphere_SceneGraphLinks(const CVec3Dfp32& _Centre, fp32 _Radius,
	CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo, int _iElement)
{
	const int Kind = View_GetClip_SceneGraphLinks(_iElement, _pClip);
	if (Kind == BSP_SGLINKS_UNSEEN)
		return false;
	if (Kind == BSP_SGLINKS_INFINITE)
		return View_GetClip_Sphere(_Centre, _Radius, 0, 0, _pClip, _pInfo);
	BeginQuery(this, _pClip, _pInfo);
	g_Query.m_Centre = _Centre;
	g_Query.m_Radius = _Radius;
	const bool bAny = View_GetClip_Sphere_PortalCull(_iElement);
	return EndQuery(this, bAny, _Centre);
}

bool CXR_Model_BSP::View_GetClip_Box_SceneGraph(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int, int,
	CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo, int _iElement)
{
	const CBSPModel_ViewInstance* pView = m_lspViewInstances[m_iView];
	const uint32 d = SceneGraphMark(this, pView, _iElement);
	if (d == BSP_SGLINKS_INFINITE)
		return View_GetClip_Box(_Min, _Max, 0, 0, _pClip, _pInfo);
	if (d == BSP_SGLINKS_UNSEEN)
		return View_GetClip_Refused(pView, _pClip);
	return View_GetClip_Box_SceneGraphLinks(_Min, _Max, _pClip, _pInfo, _iElement, d == BSP_SGLINKS_TEST);
}

namespace
{
// The box form of PortalCull without outputs: 1 when a visible leaf the element is linked
// into sees the box, 0 when none does, -1 when a link to the infinite leaf comes first
// (the full query answers then).
int LinksSeeBox(const CBSPModel_ViewInstance* _pView, int _iElement, const CVec3Dfp32& _Min, const CVec3Dfp32& _Max)
{
	const CBSP_SceneGraph* pSG = _pView->m_pSceneGraph;
	if (!pSG)
		return 0;
	const CBSP_LinkContext& Ctx = pSG->m_LinkContext;
	if (_iElement < 0 || _iElement >= Ctx.m_liIDLinks.Len())
		return 0;
	const int nLinks = Ctx.m_lLinks.Len();
	int iLink = Ctx.m_liIDLinks.GetBasePtr()[_iElement];
	for (int n = 0; iLink > 0 && iLink < nLinks && n < nLinks; n++)
	{
		const CBSP_Link& Link = Ctx.m_lLinks.GetBasePtr()[iLink];
		if (Link.m_iPortalLeaf == Ctx.m_iPLInfinite)
			return -1;
		if (BoxSeenInLeaf(_pView, Link.m_iPortalLeaf, _Min, _Max))
			return 1;
		iLink = Link.m_iIDNext;
	}
	return 0;
}
} // namespace

bool CXR_Model_BSP::View_GetClip_Box_SceneGraphLinks(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max,
	CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo, int _iElement, bool _bMarked)
{
	const int Kind = _bMarked ? int(BSP_SGLINKS_TEST) : View_GetClip_SceneGraphLinks(_iElement, _pClip);
	if (Kind == BSP_SGLINKS_UNSEEN)
		return false;
	if (Kind == BSP_SGLINKS_INFINITE)
		return View_GetClip_Box(_Min, _Max, 0, 0, _pClip, _pInfo);
	if (!_pClip && !_pInfo)
	{
		// Without outputs: whether a linked leaf sees the box, nothing but the class-wide
		// fog state to set.
		const int Seen = LinksSeeBox(m_lspViewInstances[m_iView], _iElement, _Min, _Max);
		if (Seen >= 0)
		{
			CBSP_PortalClip::ms_pFogState = m_pEngine ? m_pEngine->GetFogState() : nullptr;
			return Seen != 0;
		}
	}
	BeginQuery(this, _pClip, _pInfo);
	g_Query.m_Box.m_Min = _Min;
	g_Query.m_Box.m_Max = _Max;
	const bool bAny = View_GetClip_Box_PortalCull(_iElement);
	return EndQuery(this, bAny, (_Min + _Max) * 0.5f);
}
