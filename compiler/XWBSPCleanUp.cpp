// CXR_BSP_Model clean-up: the last geometric phase of BSP construction. It turns the
// working state of a built tree into the compact form the world file stores: hidden
// and empty faces go, unreachable and solid leaves go, the leaf face lists are
// rebuilt, T-junctions are optionally removed, and faces and vertices are rebuilt in
// tree order with shared vertices per portal leaf. Between the steps the geometry is
// checked (five numbered check lines; the fifth opens the smoothed light normals); every fault
// found is logged and construction goes on.
//
// Every list is rebuilt into a fresh list sized once and then replaces the model's, so
// an exception half-way leaves the lists it has not reached as they were.
#include "XWBSPModel.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Raster/MRenderContext.h"

#include <algorithm>

namespace
{
// The vertex counts a face may have; outside them a check reports the face.
constexpr int g_MinFaceVertices = 3;
constexpr int g_MaxFaceVertices = 32;
// T-junction removal stops after this many passes even while it still adds vertices.
constexpr int g_MaxTCrossPasses = 4;
// The fan start fix takes faces of up to this many vertices; larger faces (already
// reported by the checks, and never given new vertices) keep their start.
constexpr int g_MaxFanFixVertices = 128;

void LogBadVertexCount(int _iFace, int _nVertices)
{
	LogToSystemLog(CStr("    WARNING: Bad face. (%d) %d vertices", _iFace, _nVertices));
}
} // namespace

// ---------------------------------------------------------------------------------
// Vertex sanity
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::CheckFaceSanity(bool _bSkipEmpty)
{
	const int nFaces = m_lFaces.Len();
	const int niV = m_liVertices.Len();
	const int nV = m_lVertices.Len();
	for (int i = 0; i < nFaces; i++)
	{
		const CBSP_FaceZdk& Face = m_lFaces[i];
		const int nFV = int(Face.m_nVertices);
		const int iiV = int(Face.m_iiVertices);
		if (_bSkipEmpty && nFV == 0)
			continue;
		if (nFV < g_MinFaceVertices || nFV > g_MaxFaceVertices)
			LogBadVertexCount(i, nFV);
		if (iiV + nFV > niV)
		{
			// The run itself lies outside the list: its entries cannot be read.
			LogToSystemLog(
				CStr("    WARNING: Bad face. (%d) Index-index out of range. iiv %d, nv %d, niV %d", i, iiV, nFV, niV));
			continue;
		}
		for (int v = 0; v < nFV; v++)
		{
			const uint32 iV = m_liVertices[iiV + v];
			if (iV >= uint32(nV))
				LogToSystemLog(CStr("    WARNING: Bad face. (%d) Vertex-Index out of range. iv %d, niV %d", i, int(iV), niV));
		}
	}
}

// ---------------------------------------------------------------------------------
// The steps of CleanUp
// ---------------------------------------------------------------------------------
namespace
{
// Faces whose surface is marked for deletion (the nodraw surface) lose their vertices.
// A face whose surface index names no surface keeps its vertices.
void RemoveNoDrawFaces(CXR_BSP_Model& _Model)
{
	const int nSurfaces = _Model.m_lspSurfaces.Len();
	for (int f = 0; f < _Model.m_lFaces.Len(); f++)
	{
		CBSP_FaceZdk& Face = _Model.m_lFaces[f];
		const int iSurface = Face.m_iSurface;
		if (iSurface >= nSurfaces)
			continue;
		CXW_Surface* pSurface = _Model.m_lspSurfaces[iSurface];
		if (pSurface && (pSurface->m_Flags & XW_SURFFLAGS_DELETE))
			Face.m_nVertices = 0;
	}
}

// Faces of 3 vertices or more move down in order; the answer gives every old face its
// new index, -1 for a dropped face.
TList_Vector<int32> CompactFaces(CXR_BSP_Model& _Model)
{
	const int nFaces = _Model.m_lFaces.Len();
	TList_Vector<int32> liRemap;
	liRemap.SetLen(nFaces);
	TList_Vector<CBSP_FaceZdk> lNewFaces;
	lNewFaces.SetGrow(std::max(nFaces, 16));
	for (int f = 0; f < nFaces; f++)
	{
		const CBSP_FaceZdk& Face = _Model.m_lFaces[f];
		liRemap[f] = (Face.m_nVertices > 2) ? lNewFaces.Add(Face) : -1;
	}
	_Model.m_lFaces = lNewFaces;
	return liRemap;
}

// Every split node's children must name records of the node list. A leaf's fields in
// their place are its face count and medium, not links, and are not checked here.
void CheckChildLinks(const CXR_BSP_Model& _Model)
{
	const int nNodes = _Model.m_lNodes.Len();
	for (int n = 0; n < nNodes; n++)
	{
		const CBSP_NodeZdk& Node = _Model.m_lNodes[n];
		if (!Node.IsNode())
			continue;
		for (int iChild : {int(Node.m_iFront), int(Node.m_iBack)})
			if (iChild < 0 || iChild >= nNodes)
				throw CCException(&_Model, "CleanUp", MRTC_LOCATION, CStr("iFrontNode %d/%d", iChild, nNodes).Str(), 0);
	}
}

// Per node 1 when it is reached from node 1 through the children, and for node 0.
TList_Vector<uint8> MarkReachableNodes(CXR_BSP_Model& _Model)
{
	const int nNodes = _Model.m_lNodes.Len();
	TList_Vector<uint8> lReached;
	lReached.SetLen(nNodes);
	for (int n = 0; n < nNodes; n++)
		lReached[n] = 0;
	if (nNodes > 1)
		_Model.MarkSubtree_r(1, lReached);
	if (nNodes > 0)
		lReached[0] = 1;
	return lReached;
}

// The reachable leaves' face runs, rebuilt node by node in index order with the faces
// that survived the compaction; answers the number of references kept.
int RebuildLeafFaces(CXR_BSP_Model& _Model, const TList_Vector<int32>& _liRemap, const TList_Vector<uint8>& _lReached)
{
	const int nNodes = _Model.m_lNodes.Len();
	const int nOldFaces = _liRemap.Len();
	TList_Vector<uint32> liNewFaces;
	liNewFaces.SetGrow(std::max(_Model.m_liFaces.Len(), 16));
	for (int n = 0; n < nNodes; n++)
	{
		CBSP_NodeZdk& Node = _Model.m_lNodes[n];
		if (!_lReached[n] || !Node.IsLeaf())
			continue;
		MRTC_SetProgress(fp32(n) / fp32(nNodes));
		const int iiOld = Node.m_iiFaces;
		const int nOld = Node.m_nFaces;
		Node.m_iiFaces = liNewFaces.Len();
		int nKept = 0;
		for (int k = 0; k < nOld; k++)
		{
			const uint32 iFace = _Model.m_liFaces[iiOld + k];
			if (iFace >= uint32(nOldFaces))
				throw CCException(&_Model, "CleanUp", MRTC_LOCATION,
					CStr("Leaf %d names face %d of %d.", n, int(iFace), nOldFaces).Str(), 0);
			const int iNew = _liRemap[int(iFace)];
			if (iNew < 0)
				continue;
			liNewFaces.Add(uint32(iNew));
			nKept++;
		}
		Node.m_nFaces = nKept;
	}
	_Model.m_liFaces = liNewFaces;
	return liNewFaces.Len();
}

// No face is left in any leaf: usually an entity whose every side has the nodraw
// surface. The brushes are listed so the map can be fixed.
[[noreturn]] void ThrowNoFacesLeft(CXR_BSP_Model& _Model)
{
	const int nBrushes = _Model.m_lspLeafSolids.Len();
	if (nBrushes > 0)
	{
		LogToSystemLog("Error probably due to an entity having only the nodraw surface on every side. Dumping brushes:");
		for (int b = 0; b < nBrushes; b++)
		{
			const CSolid* pBrush = _Model.m_lspLeafSolids[b];
			const CVec3Dfp32 Pos = pBrush ? pBrush->GetVertexMean() : CVec3Dfp32(0, 0, 0);
			LogToSystemLog(CStr("   (%s)", Pos.GetFilteredString(0).Str()));
		}
	}
	throw CCException(&_Model, "CleanUpData", MRTC_LOCATION, "No faces left, can't continue", 0);
}

// Up to four passes insert into every visible face the vertices of neighbouring faces
// that lie on its edges; each pass that adds vertices writes all faces back so the next
// pass sees them.
void RemoveTCrosses(CXR_BSP_Model& _Model)
{
	LogToSystemLog("Removing T-crosses...");
	const int nFaces = _Model.m_lFaces.Len();
	TList_Vector<TList_Vector<int32>> llPolygons;
	llPolygons.SetLen(nFaces);
	int nTotal = 0;
	for (int f = 0; f < nFaces; f++)
	{
		const CBSP_FaceZdk& Face = _Model.m_lFaces[f];
		TList_Vector<int32>& lPoly = llPolygons[f];
		const int nFV = Face.m_nVertices;
		lPoly.SetLen(nFV);
		for (int v = 0; v < nFV; v++)
			lPoly[v] = int32(_Model.m_liVertices[int(Face.m_iiVertices) + v]);
		nTotal += nFV;
	}

	for (int Pass = 1; Pass <= g_MaxTCrossPasses; Pass++)
	{
		LogToSystemLog(CStr("       Pass %d...", Pass));
		for (int f = 0; f < nFaces; f++)
		{
			if (!(_Model.m_lFaces[f].m_Flags & XW_BSPFACE_VISIBLE))
				continue;
			MRTC_SetProgress(fp32(f) / fp32(nFaces));
			TList_Vector<int32>& lPoly = llPolygons[f];
			_Model.TCrossRemove_r(lPoly, 1);
			if (lPoly.Len() <= g_MaxFanFixVertices)
				CXR_BSP_Model::FanStartVertexFix(lPoly.GetBasePtr(), lPoly.Len(), _Model.m_lVertices.GetBasePtr());
		}

		int nNewTotal = 0;
		for (int f = 0; f < nFaces; f++)
			nNewTotal += llPolygons[f].Len();
		if (nNewTotal <= nTotal)
			break;
		LogToSystemLog(CStr("           %d triangles added.", nNewTotal - nTotal));

		TList_Vector<uint32> liNewVertices;
		liNewVertices.SetGrow(std::max(nNewTotal, 16));
		for (int f = 0; f < nFaces; f++)
		{
			const TList_Vector<int32>& lPoly = llPolygons[f];
			const int nFV = lPoly.Len();
			if (nFV < g_MinFaceVertices || nFV > g_MaxFaceVertices)
				LogBadVertexCount(f, nFV);
			_Model.m_lFaces[f].SetVertices(liNewVertices.Len(), nFV);
			for (int v = 0; v < nFV; v++)
				liNewVertices.Add(uint32(lPoly[v]));
		}
		if (liNewVertices.Len() != nNewTotal)
			throw CCException(&_Model, "CleanUp", MRTC_LOCATION, "Internal error (T-Junk)", 0);
		_Model.m_liVertices = liNewVertices;
		nTotal = nNewTotal;
	}
}

// The node list without unreachable records and without reachable leaves of the solid
// medium alone; links to dropped records become 0. Answers the new index of every old
// node (0 for a dropped one).
TList_Vector<int32> CompactNodes(CXR_BSP_Model& _Model, const TList_Vector<uint8>& _lReached)
{
	const int nNodes = _Model.m_lNodes.Len();
	TList_Vector<int32> liRemap;
	liRemap.SetLen(nNodes);
	TList_Vector<CBSP_NodeZdk> lNewNodes;
	lNewNodes.SetGrow(std::max(nNodes, 16));
	for (int n = 0; n < nNodes; n++)
	{
		const CBSP_NodeZdk& Node = _Model.m_lNodes[n];
		bool bKeep = (n == 0);
		if (!bKeep && _lReached[n])
			bKeep = Node.IsNode() || _Model.m_lMediums[Node.m_iMedium].m_MediumFlags != XW_MEDIUM_SOLID;
		liRemap[n] = bKeep ? lNewNodes.Add(Node) : 0;
	}
	for (int n = 0; n < lNewNodes.Len(); n++)
	{
		CBSP_NodeZdk& Node = lNewNodes[n];
		Node.m_iParent = liRemap[Node.m_iParent];
		if (Node.IsNode())
		{
			Node.m_iFront = liRemap[Node.m_iFront];
			Node.m_iBack = liRemap[Node.m_iBack];
		}
	}
	_Model.m_lNodes = lNewNodes;
	return liRemap;
}

// The portals of every node's list face the node's new index, and the list head moves
// there. Nodes are taken in ascending order and never move up, so a portal always
// still names the node whose list is being walked. The portals of a dropped node face
// node 0, the outside, and its head is dropped: node 0 has no list.
void RenumberPortalHeads(CXR_BSP_Model& _Model, CPortalHeads& _lHeads, const TList_Vector<int32>& _liRemap, int _nNewNodes)
{
	if (_lHeads.Len() == 0)
		return;
	CPortalHeads lNew;
	lNew.SetLen(_nNewNodes);
	const int n = std::min(_lHeads.Len(), _liRemap.Len());
	for (int i = 1; i < n; i++)
	{
		if (!_lHeads[i])
			continue;
		const int iNew = _liRemap[i];
		_Model.Portal_RenumberNode(i, iNew, _lHeads);
		if (iNew > 0)
			lNew[iNew] = _lHeads[i];
	}
	_lHeads = lNew;
}

// Faces and vertices rebuilt in tree order, each portal leaf owning its own block with
// its vertices shared within 0.001.
void RegroupGeometry(CXR_BSP_Model& _Model)
{
	TList_Vector<CBSP_FaceZdk> lNewFaces;
	TList_Vector<uint32> liNewFaces;
	TList_Vector<CVec3Dfp64> lNewVertices;
	TList_Vector<uint32> liNewVertices;
	lNewFaces.SetGrow(std::max(_Model.m_lFaces.Len(), 16));
	liNewFaces.SetGrow(std::max(_Model.m_liFaces.Len(), 16));
	lNewVertices.SetGrow(std::max(_Model.m_lVertices.Len(), 16));
	liNewVertices.SetGrow(std::max(_Model.m_liVertices.Len(), 16));
	if (_Model.m_lNodes.Len() > 1)
		_Model.RegroupPortalLeaves_r(lNewFaces, liNewFaces, lNewVertices, liNewVertices, 1, 0, 0);
	_Model.m_lFaces = lNewFaces;
	_Model.m_liFaces = liNewFaces;
	_Model.m_lVertices = lNewVertices;
	_Model.m_liVertices = liNewVertices;
	_Model.InvalidateWeld();
}
} // namespace

// ---------------------------------------------------------------------------------
// CleanUp
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::CleanUp()
{
	LogToSystemLog("Cleaning up...");
	LogToSystemLog("Vertex sanity check #1:");
	CheckFaceSanity(true);

	if (m_spCapture && m_lNodes.Len() > 1)
		DebugRenderTree_r(1, m_spCapture);

	// Faces: nodraw faces and faces without an area go; the leaves keep the rest.
	RemoveNoDrawFaces(*this);
	const TList_Vector<int32> liFaceRemap = CompactFaces(*this);
	CheckChildLinks(*this);
	const TList_Vector<uint8> lReached = MarkReachableNodes(*this);
	if (RebuildLeafFaces(*this, liFaceRemap, lReached) == 0)
		ThrowNoFacesLeft(*this);

	LogToSystemLog("Vertex sanity check #2:");
	CheckFaceSanity(false);
	if (m_BuildFlags & 0x2)
		RemoveTCrosses(*this);

	// Nodes: unreachable records and solid leaves go; the portals follow their nodes.
	const TList_Vector<int32> liNodeRemap = CompactNodes(*this, lReached);
	RenumberPortalHeads(*this, m_lspNodePortals, liNodeRemap, m_lNodes.Len());
	RenumberPortalHeads(*this, m_lspPortalsB, liNodeRemap, m_lNodes.Len());

	LogToSystemLog("Removing duplicate vertices...");
	if (m_lVertices.Len() == 0)
		ThrowError("CleanUp", "Internal error. (No Vertices)");
	if (m_liVertices.Len() == 0)
		ThrowError("CleanUp", "Internal error. (No iVertices)");
	LogToSystemLog("Vertex sanity check #3:");
	CheckFaceSanity(false);
	RegroupGeometry(*this);

	LogToSystemLog("Vertex sanity check #4:");
	CheckFaceSanity(false);
	if (m_BuildFlags & 0x1000)
		CreateEdges();

	// The faces are final: the smoothed light normals of the lighting compiler.
	LogToSystemLog("Vertex sanity check #5:");
	UnifiedLight_CalcSmoothNormals();

	LogToSystemLog(CStr("FACES: %d (TRIANGLES %d), VERTICES: %d, NODES: %d", m_lFaces.Len(),
		m_liVertices.Len() - 2 * m_lFaces.Len(), m_lVertices.Len(), m_lNodes.Len()));
}
