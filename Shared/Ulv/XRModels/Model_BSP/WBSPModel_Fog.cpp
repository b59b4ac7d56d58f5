// Fog of the BSP model: fog leaves (leaves whose medium has XW_MEDIUM_FOG) are
// integrated along segments, either inside one leaf from its medium's fog plane, or
// through the enabled part of the tree along its bound-node links. The fog interface
// (trace bound, trace, release) is what the renderer's fog state calls; the visible
// fog portals and the per-vertex fog colours of faces serve the renderer.
#include "WBSPModel.h"

#include "MRTC_Exception.h"
#include "Misc/MConsole_Write.h"
#include "Raster/MXR_VBManager.h"
#include "XRFogState.h"

#include <cmath>

namespace
{
fp32 Clamp01(fp32 _x)
{
	return _x < 0.0f ? 0.0f : (_x > 1.0f ? 1.0f : _x);
}

// Clamping before scaling keeps the result within 0 to 255, so it fits the alpha byte it is
// shifted into. 0.5 gives 127.5, which lround takes to 128.
uint32 ToByte(fp32 _x)
{
	return uint32(std::lround(Clamp01(_x) * 255.0f));
}

// Both flags are needed. The walks below treat a leaf without the structure flag as empty.
bool IsStructureLeaf(const CBSP_Node& _N)
{
	return (_N.m_Flags & (XW_NODE_LEAF | XW_NODE_STRUCTURE)) == (XW_NODE_LEAF | XW_NODE_STRUCTURE);
}

// Bits 1 (some corner in front) and 2 (some corner behind) of a box against a plane.
int BoxSides(const CPlane3Dfp32& _P, const CBox3Dfp32& _Box)
{
	int Sides = 0;
	if (_P.GetBoxMaxDistance(_Box) > 0.0f)
		Sides |= 1;
	if (_P.GetBoxMinDistance(_Box) < 0.0f)
		Sides |= 2;
	return Sides;
}
} // namespace

// Lays _B over _A: each colour channel of _A moves towards _B's by at most _B's alpha, and the
// alphas add up to a limit of 255. With a _B alpha of 30, a channel going from 100 to 200 ends at
// 130, while one going from 100 to 110 arrives at 110.
CPixel32 CXR_Model_BSP::Fog_Blend(CPixel32 _A, CPixel32 _B)
{
	const int Ba = _B.GetA();
	// Both shortcuts give what the general path would: alpha 0 allows no movement, and alpha 255
	// never limits a channel difference and saturates the sum.
	if (Ba == 0)
		return _A;
	if (Ba == 255)
		return _B;
	auto Move = [Ba](int _a, int _b) {
		int Diff = _b - _a;
		if (Diff > Ba)
			Diff = Ba;
		else if (Diff < -Ba)
			Diff = -Ba;
		return _a + Diff;
	};
	const int a = _A.GetA() + Ba;
	return CPixel32(Move(_A.GetR(), _B.GetR()), Move(_A.GetG(), _B.GetG()), Move(_A.GetB(), _B.GetB()),
		a > 255 ? 255 : a);
}

// Fog strength is 1 on and behind the fog plane and falls linearly to 0 where distance times
// attenuation reaches 1. The alpha is the mean strength of the two ends times length and density.
// With attenuation 0.01, density 1, _A on the plane and _B 50 straight above it, the strengths are
// 1 and 0.5, so 0.75 * 50 / 512 = 0.073, which becomes alpha 19.
CPixel32 CXR_Model_BSP::Fog_EvalFogBox(int _iPL, const CVec3Dfp32& _A, const CVec3Dfp32& _B, int /*_Limit*/)
{
	const CBSP_PortalLeaf& PL = m_lPortalLeaves[_iPL];
	const CXR_MediumDesc& M = m_lMediums[PL.m_iMedium];
	if (!(M.m_MediumFlags & XW_MEDIUM_FOG))
		return CPixel32(0);
	// Fog boxes are never made (every leaf's index stays 0): the medium's plane fog
	// is the only path.
	const CPlane3Dfp32& P = M.m_FogPlane;
	const fp32 k = M.m_FogAttenuation;
	CVec3Dfp32 B = _B;
	const fp32 a = P.Distance(B) * k;
	const fp32 b = P.Distance(_A) * k;
	// For b = 0.5 and a = 2.5, t is 0.5 / 2 = 0.25, so only the first quarter of the segment
	// counts. The difference test keeps a segment nearly parallel to the plane from dividing by
	// almost 0.
	if (a > 1.0f && std::fabs(a - b) > 0.001f)
	{
		// The end lies beyond the fading range: end the segment where the value is 1.
		const fp32 t = -(b - 1.0f) / (a - b);
		B = _A + (B - _A) * t;
	}
	const fp32 Density = M.m_FogDensity * (1.0f / 512.0f) *
		(Clamp01(1.0f - P.Distance(_A) * k) + Clamp01(1.0f - P.Distance(B) * k)) * 0.5f;
	const uint32 Alpha = ToByte((B - _A).Length() * Density);
	// The medium colour's own alpha is masked off and replaced by the computed one.
	return CPixel32((Alpha << 24) | (uint32(M.m_FogColor) & 0x00FFFFFF));
}

// The node count is enough depth for a path through a proper tree, so the limit only cuts off
// links that loop.
CPixel32 CXR_Model_BSP::Fog_TraceLine_r(int _iNode, const CVec3Dfp32& _A, const CVec3Dfp32& _B, int _Limit)
{
	return Fog_TraceLine_Depth(_iNode, _A, _B, _Limit, m_lNodes.Len());
}

// Follows the bound links, not the child links, and cuts the segment at each plane it crosses. It
// needs the region made by Fog_EnableRegion and the leaf flags set by Fog_FloodBox_r: a disabled
// node or an unflooded leaf adds no fog.
CPixel32 CXR_Model_BSP::Fog_TraceLine_Depth(int _iNode, const CVec3Dfp32& _A, const CVec3Dfp32& _B, int _Limit,
	int _DepthLeft)
{
	if (_Limit < 1 || _iNode == 0 || _DepthLeft <= 0)
		return CPixel32(0);
	const CBSP_Node& N = m_lNodes[_iNode];
	if (!(N.m_Flags & XW_NODE_ENABLED))
		return CPixel32(0);
	if (IsStructureLeaf(N))
		return (N.m_Flags & BSP_NODE_FOGFLOOD) ? Fog_EvalFogBox(N.m_iPortalLeaf, _A, _B, _Limit) : CPixel32(0);
	if (N.IsLeaf())
		return CPixel32(0);
	const CPlane3Dfp32& P = m_lPlanes[N.m_iPlane];
	const fp32 va = P.Distance(_A);
	const fp32 vb = P.Distance(_B);
	// An end exactly on the plane counts as behind it.
	const bool bFrontA = va > 0.0f;
	const bool bFrontB = vb > 0.0f;
	if (bFrontA && bFrontB)
		return Fog_TraceLine_Depth(N.m_iBoundNodeFront, _A, _B, _Limit, _DepthLeft - 1);
	if (!bFrontA && !bFrontB)
		return Fog_TraceLine_Depth(N.m_iBoundNodeBack, _A, _B, _Limit, _DepthLeft - 1);
	if ((N.m_iBoundNodeFront == 0 && N.m_iBoundNodeBack == 0) || va == vb)
		return CPixel32(0);
	// For va = 3 and vb = -1, t is 0.75: the cut lies three quarters of the way to _B.
	const fp32 t = -va / (vb - va);
	const CVec3Dfp32 S = _A + (_B - _A) * t;
	const int iA = bFrontA ? N.m_iBoundNodeFront : N.m_iBoundNodeBack;
	const int iB = bFrontB ? N.m_iBoundNodeFront : N.m_iBoundNodeBack;
	const CPixel32 FogA = Fog_TraceLine_Depth(iA, _A, S, _Limit, _DepthLeft - 1);
	const CPixel32 FogB = Fog_TraceLine_Depth(iB, S, _B, _Limit, _DepthLeft - 1);
	// FogB goes on top because _B is the viewer's end in Fog_Trace. The test is on the whole
	// pixel, since a leaf can return its colour with alpha 0; Fog_Blend ignores such a FogB.
	if (uint32(FogA) && uint32(FogB))
		return Fog_Blend(FogA, FogB);
	return uint32(FogA) ? FogA : FogB;
}

// Only a leaf that contains clip fog needs the walk from _iNode; other leaves use their medium's
// plane directly over the whole segment.
CPixel32 CXR_Model_BSP::Fog_EvalLeaf(int _iNode, int _iPL, const CVec3Dfp32& _A, const CVec3Dfp32& _B, int _Limit)
{
	if (m_lPortalLeaves[_iPL].m_ContainsMedium & XW_MEDIUM_CLIPFOG)
		return Fog_TraceLine_r(_iNode, _A, _B, _Limit);
	return Fog_EvalFogBox(_iPL, _A, _B, _Limit);
}

// ---- The enabled region of a trace -----------------------------------------------

bool CXR_Model_BSP::Fog_ValidNode(int _iNode) const
{
	// Index 0 is the empty link, not a node; the root is 1.
	return _iNode > 0 && _iNode < m_lNodes.Len();
}

int CXR_Model_BSP::Fog_EnableRegion(const CBox3Dfp32& _Box)
{
	CVec3Dfp32 lV[8];
	_Box.GetVertices(lV);
	// Starting from a disabled tree keeps nodes enabled for an earlier box out of this region.
	m_Tree.DisableTree(1);
	int iNode = m_Tree.Structure_GetFirstSplitNode_Polyhedron(lV, 8);
	// Without a usable split node the region starts at the root, and a tree without a root gives
	// 0, which callers take as no region.
	if (!Fog_ValidNode(iNode))
		iNode = 1;
	if (!Fog_ValidNode(iNode))
		return 0;
	m_Tree.Structure_EnableTreeFromNode_Polyhedron(iNode, lV, 8);
	// The path from the root down to the node, so that the bound links start at 1.
	m_Tree.EnableTreeFromNode(m_lNodes[iNode].m_iNodeParent);
	// Has to follow both enabling steps, because the bound links are built from the nodes enabled
	// by then.
	m_Tree.Structure_InitBoundNodesFromEnabledNodes(1, 0, 0);
	return iNode;
}

void CXR_Model_BSP::Fog_FloodBox_r(int _iNode, const CBox3Dfp32& _Box, bool _bEnable, int _DepthLeft)
{
	if (!Fog_ValidNode(_iNode) || _DepthLeft <= 0)
		return;
	const CBSP_Node& N = m_lNodes[_iNode];
	// Undoing a flood uses this same walk, so it must run while the region is still enabled;
	// otherwise it would stop here and leave the flood flags set.
	if (!(N.m_Flags & XW_NODE_ENABLED))
		return;
	if (IsStructureLeaf(N))
	{
		if (_bEnable)
			m_Tree.EnableWithPortalFloodFill(_iNode, BSP_NODE_FOGFLOOD, XW_MEDIUM_FOG);
		else
			m_Tree.DisableWithPortalFloodFill(_iNode, BSP_NODE_FOGFLOOD);
		return;
	}
	if (N.IsLeaf())
		return;
	// A box crossing the plane sets both bits and enters both children.
	const int Sides = BoxSides(m_lPlanes[N.m_iPlane], _Box);
	if (Sides & 1)
		Fog_FloodBox_r(N.m_iNodeFront, _Box, _bEnable, _DepthLeft - 1);
	if (Sides & 2)
		Fog_FloodBox_r(N.m_iNodeBack, _Box, _bEnable, _DepthLeft - 1);
}

// ---- CXR_FogInterface --------------------------------------------------------------

int CXR_Model_BSP::Fog_TraceBound(const CBox3Dfp32& _Box)
{
	// Kept so that Fog_TraceBoundRelease can reach the same leaves again. One box is stored, so a
	// trace must be released before the next one is bound.
	m_FogTraceBox = _Box;
	const int iNode = Fog_EnableRegion(_Box);
	if (iNode)
		Fog_FloodBox_r(iNode, _Box, true, m_lNodes.Len());
	return iNode;
}

// _TraceContext is the node returned by Fog_TraceBound; 0 means no region and gives every point
// empty fog. Each segment runs from the point to the eye, so fog nearer the eye is blended on top.
void CXR_Model_BSP::Fog_Trace(int _TraceContext, const CVec3Dfp32& _Eye, const CVec3Dfp32* _pPoints, int _nPoints,
	CPixel32* _pFog)
{
	if (_nPoints <= 0)
		return;
	if (_TraceContext == 0)
	{
		for (int i = 0; i < _nPoints; i++)
			_pFog[i] = CPixel32(0);
		return;
	}
	// When the region is a single structure leaf, its fog is evaluated directly, with no tree
	// walk.
	const CBSP_Node& N = m_lNodes[_TraceContext];
	const bool bLeaf = IsStructureLeaf(N);
	for (int i = 0; i < _nPoints; i++)
		_pFog[i] = bLeaf ? Fog_EvalFogBox(N.m_iPortalLeaf, _pPoints[i], _Eye, 255)
						 : Fog_TraceLine_r(_TraceContext, _pPoints[i], _Eye, 255);
}

void CXR_Model_BSP::Fog_TraceBoundRelease(int _TraceContext)
{
	if (!_TraceContext)
		return;
	// The flood is undone first, since the walk stops at disabled nodes.
	Fog_FloodBox_r(_TraceContext, m_FogTraceBox, false, m_lNodes.Len());
	// From the root: the path above the node was enabled too.
	m_Tree.DisableTree(1);
}

// ---- Fog portals ----------------------------------------------------------------------

int CXR_Model_BSP::Fog_PortalNeighbour(int _iPL, int _iPortal, const CVec3Dfp32& _Eye, fp32& _Side)
{
	const CBSP_PortalLeaf& PL = m_lPortalLeaves[_iPL];
	const CBSP_Portal& P = m_lPortals[_iPortal];
	// _Side comes out positive when the eye is on _iPL's side of the portal. If the leaf is the
	// back node and the eye is 5 behind the plane, the distance -5 is turned into 5.
	_Side = m_lPlanes[P.m_iPlane].Distance(_Eye);
	if (P.m_iNodeBack == PL.m_iNode)
	{
		_Side = -_Side;
		return m_lNodes[P.m_iNodeFront].m_iPortalLeaf;
	}
	return m_lNodes[P.m_iNodeBack].m_iPortalLeaf;
}

// Without a view no leaf is visible, which also makes Fog_GetVisiblePortals return 0.
bool CXR_Model_BSP::Fog_PortalLeafVisible(int _iPL) const
{
	if (!m_pView)
		return false;
	const TThinArray<uint16>& lClip = m_pView->m_liPLClipVolume;
	return _iPL >= 0 && _iPL < lClip.Len() && lClip[_iPL] != 0;
}

bool CXR_Model_BSP::Fog_PortalSeen(int _iPL, int _iPortal, const CVec3Dfp32& _Eye)
{
	if (!m_lPortals[_iPortal].m_iFogPortal)
		return false;
	fp32 Side = 0.0f;
	const int iOther = Fog_PortalNeighbour(_iPL, _iPortal, _Eye, Side);
	// An eye lying in the portal's plane still counts as seeing it.
	return Fog_PortalLeafVisible(iOther) && Side >= 0.0f;
}

int CXR_Model_BSP::Fog_GetVisiblePortals(int _iPL, uint16* _piPortals, int _MaxPortals)
{
	const CBSP_PortalLeaf& PL = m_lPortalLeaves[_iPL];
	const CVec3Dfp32 Eye = m_pView ? m_pView->m_EyePos : CVec3Dfp32(0, 0, 0);
	int n = 0;
	bool bWarned = false;
	for (int p = 0; p < PL.m_nPortals; p++)
	{
		const int iPortal = m_liPortals[PL.m_iiPortals + p];
		if (!Fog_PortalSeen(_iPL, iPortal, Eye))
			continue;
		// Portals beyond the caller's array are dropped, with one warning per call.
		if (n >= _MaxPortals)
		{
			if (!bWarned)
				ConsoleWrite("(CXR_Model_BSP::Fog_GetVisiblePortals) Too many fog-portals.");
			bWarned = true;
			continue;
		}
		_piPortals[n++] = uint16(iPortal);
	}
	return n;
}

// ---- Per-vertex fog ---------------------------------------------------------------------

void CXR_Model_BSP::Fog_SizeVertexBuffers()
{
	const int nV = m_lVertices.Len();
	// Only the added tags are cleared; the existing ones still mark vertices that already have a
	// colour.
	if (m_lFogVertexTags.Len() < nV)
	{
		const int Old = m_lFogVertexTags.Len();
		m_lFogVertexTags.SetLen(nV);
		for (int i = Old; i < nV; i++)
			m_lFogVertexTags[i] = 0;
	}
	if (m_lFogVertexColors.Len() < nV)
		m_lFogVertexColors.SetLen(nV);
}

// Colour, tag and list entry go together: Fog_ClearVertexTags finds the tags to reset only through
// this list.
void CXR_Model_BSP::Fog_StoreVertex(int _iSlot, CPixel32 _Fog)
{
	m_lFogVertexColors[_iSlot] = _Fog;
	m_lFogVertexTags[_iSlot] = 1;
	if (m_nFogTags >= m_lFogVertexData.Len())
		m_lFogVertexData.SetLen(m_lFogVertexData.Len() + 256);
	m_lFogVertexData[m_nFogTags++] = uint32(_iSlot);
}

// Gives each vertex of the faces one fog colour, however many faces share it. Tags outlast the
// call, so later calls for the same leaf reuse the colours. Slots are relative to the leaf's base,
// so the tags must be cleared before a leaf with another base: vertex 130 with base 100 and vertex
// 150 with base 120 both use slot 30.
void CXR_Model_BSP::Fog_VertexFogBSP(int _iPL, const uint16* _piFaces, int _nFaces, bool _bFlood)
{
	if (_nFaces <= 0)
		return;
	Fog_SizeVertexBuffers();
	const CVec3Dfp32 Eye = m_pView ? m_pView->m_EyePos : CVec3Dfp32(0, 0, 0);
	const CBSP_PortalLeaf& PL = m_lPortalLeaves[_iPL];
	const int iNode = _iPL ? int(PL.m_iNode) : 1;
	// A leaf's colours are kept from its smallest vertex on, as the pass that draws
	// them reads them.
	const int iBase = _iPL ? int(PL.m_iVertexMin) : 0;
	const int iRegion = _bFlood ? Fog_BeginLeafRegion(_iPL) : 0;
	for (int f = 0; f < _nFaces; f++)
	{
		const CBSP_Face& F = m_lFaces[_piFaces[f]];
		for (int v = 0; v < int(F.m_nVertices); v++)
		{
			const int iV = m_liVertices[int(F.m_iiVertices) + v];
			const int iSlot = iV - iBase;
			// The sign test comes first because a negative slot must not index the tags.
			if (iSlot < 0 || m_lFogVertexTags[iSlot])
				continue;
			Fog_StoreVertex(iSlot, Fog_EvalLeaf(iNode, _iPL, m_lVertices[iV], Eye, 255));
		}
	}
	if (_bFlood)
		Fog_EndLeafRegion(_iPL, iRegion);
}

// Takes the colours from the scene fog instead of the tree. Slots are plain vertex indices here,
// as with base 0, and the tags are shared with Fog_VertexFogBSP.
void CXR_Model_BSP::Fog_VertexFog(const uint16* _piFaces, int _nFaces)
{
	if (_nFaces <= 0 || !ms_pSceneFog)
		return;
	Fog_SizeVertexBuffers();
	for (int f = 0; f < _nFaces; f++)
	{
		const CBSP_Face& F = m_lFaces[_piFaces[f]];
		for (int v = 0; v < int(F.m_nVertices); v++)
		{
			const int iV = m_liVertices[int(F.m_iiVertices) + v];
			if (m_lFogVertexTags[iV])
				continue;
			CPixel32 Fog;
			Fog_StoreVertex(iV, ms_pSceneFog->Trace(Fog, m_lVertices[iV]));
		}
	}
}

// Copies stored colours into a vertex buffer. _iVertexBase must be the base they were stored with.
// The buffer is changed only at the end, so a false return leaves it as it was.
bool CXR_Model_BSP::Fog_VertexFogApply(
	CXR_VertexBuffer* _pVB, const uint16* _piFaces, int _nFaces, const uint32* _piFaceVertices, int _iVertexBase)
{
	if (!_pVB || !ms_pVBM || !ms_pSceneFog)
		return false;
	const int nV = _pVB->m_nV;
	CPixel32* pCol = ms_pVBM->Alloc_CPixel32(nV);
	CVec2Dfp32* pTV = ms_pVBM->Alloc_V2(nV);
	if (!pCol || !pTV)
		return false;
	// Vertices that no face covers keep this zero.
	for (int i = 0; i < nV; i++)
		pCol[i] = CPixel32(0);
	const int nSlots = m_lFogVertexColors.Len();
	for (int f = 0; f < _nFaces; f++)
	{
		const CBSP_Face& F = m_lFaces[_piFaces[f]];
		// Each face's vertices lie in a row in the buffer, starting at this index.
		const int iFirst = int(_piFaceVertices[f]);
		for (int v = 0; v < int(F.m_nVertices) && iFirst + v < nV; v++)
		{
			const int iSlot = int(m_liVertices[int(F.m_iiVertices) + v]) - _iVertexBase;
			if (iSlot >= 0 && iSlot < nSlots)
				pCol[iFirst + v] = m_lFogVertexColors[iSlot];
		}
	}
	// Alpha 255 and the fog-table coordinate of each vertex's fog.
	ms_pSceneFog->AlphaToFogCoord(nV, pCol, pTV);
	_pVB->m_pCol = pCol;
	_pVB->m_pTV[0] = &pTV[0].k[0];
	_pVB->m_nTVComp[0] = 2;
	return true;
}

void CXR_Model_BSP::Fog_ClearVertexTags()
{
	// Visits only the slots stored since the last clear; the colours themselves stay.
	for (int i = 0; i < m_nFogTags; i++)
		m_lFogVertexTags[int(m_lFogVertexData[i])] = 0;
	m_nFogTags = 0;
}

bool CXR_Model_BSP::Fog_SetAttrib(
	CXR_FogState* _pFS, CXR_VBManager* _pVBM, CRC_Attributes* _pA, int _iPL, const CVec3Dfp32& _Eye, bool _bAlphaAdd)
{
	const CXR_MediumDesc& M = m_lMediums[m_lPortalLeaves[_iPL].m_iMedium];
	// This only warns; the setup goes on with the medium's values.
	if (!(M.m_MediumFlags & XW_MEDIUM_FOG))
		ConsoleWrite("\xA7" "cf80WARNING: (CXR_Model_BSP::Fog_SetAttrib) Not a fog PL.");
	if (_pFS)
		_pFS->DepthFog_SetAttrib(_pA, -1, 1.0f);
	_pA->Attrib_ZCompare(3);
	_pA->Attrib_RasterMode(_bAlphaAdd ? 5 : 1); // "alphaadd" : "alphablend"
	_pA->Attrib_Disable(0x4);
	_pA->Attrib_TextureID(0, _pFS ? _pFS->m_TextureID_FogTable : 0);
	fp32* pP = _pVBM ? _pVBM->Alloc_fp4(12) : nullptr;
	// By now the render modes and texture are already set, so a false return leaves _pA partly
	// changed.
	if (!pP)
		return false;
	const fp32 k = M.m_FogAttenuation;
	const CPixel32 C = M.m_FogColor;
	// Three groups of four: the fade plane, the eye with the density, and the colour. A position p
	// dotted with the first group gives 1 - (n * p + d) * k, the linear fade. The 1/1024 is the
	// 1/512 of Fog_EvalFogBox with its averaging factor 0.5 folded in.
	const fp32 lParams[12] = {-M.m_FogPlane.n.k[0] * k, -M.m_FogPlane.n.k[1] * k, -M.m_FogPlane.n.k[2] * k,
		1.0f - M.m_FogPlane.d * k, _Eye.k[0], _Eye.k[1], _Eye.k[2], M.m_FogDensity * (1.0f / 1024.0f),
		fp32(C.GetR()) / 255.0f, fp32(C.GetG()) / 255.0f, fp32(C.GetB()) / 255.0f, 1.0f};
	for (int i = 0; i < 12; i++)
		pP[i] = lParams[i];
	_pA->Attrib_TexGen(0, 2, pP, nullptr, nullptr, nullptr);
	return true;
}

uint16* CXR_Model_BSP::Fog_PortalStream(CXR_VBManager* _pVBM, int _iFogPortal, int& _nWords)
{
	_nWords = 0;
	const CBSP_FogPortal& FP = m_lFogPortals[_iFogPortal];
	// One word for the end mark, then two header words plus the vertices per face: faces of 4 and
	// 3 vertices need 1 + 6 + 5 = 12.
	int nWords = 1;
	for (int f = 0; f < FP.m_nFaces; f++)
		nWords += 2 + int(m_lFogPortalFaces[FP.m_iFaces + f].m_nVertices);
	uint16* piPrim = _pVBM ? _pVBM->Alloc_Int16(nWords) : nullptr;
	if (!piPrim)
		return nullptr;
	int w = 0;
	for (int f = 0; f < FP.m_nFaces; f++)
	{
		const CBSP_FogPortalFace& Face = m_lFogPortalFaces[FP.m_iFaces + f];
		const int n = int(Face.m_nVertices);
		// The high byte is the length of this face's entry in words, headers included: 4 vertices
		// give 6 * 256 + 4 = 1540.
		piPrim[w++] = uint16((n + 2) * 256 + 4);
		piPrim[w++] = uint16(n);
		for (int v = 0; v < n; v++)
		{
			// The draw has only the portal's own vertices: a face reaching outside them
			// would make it read past its array.
			const int iRel = int(m_liVertices[int(Face.m_iiVertices) + v]) - FP.m_iVertices;
			if (iRel < 0 || iRel >= FP.m_nVertices)
				Fail("Fog_PortalStream", CStr("Fog-portal face outside its portal's vertices. (fog portal %d, vertex %d)",
					_iFogPortal, iRel + FP.m_iVertices));
			piPrim[w++] = uint16(iRel);
		}
	}
	// The end mark follows the same layout: length 1 in the high byte and 0 in the low one.
	piPrim[w++] = 256;
	_nWords = w;
	return piPrim;
}
