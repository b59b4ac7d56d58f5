// CXR_BSP_Model shared-edge tables: every edge of every visible, non-transparent face is
// entered once, with the face that entered it and the face that uses it backwards.
// The reverse search walks the tree into the sides the edge touches only, so each edge
// meets the faces of the leaves around it.
#include "XWBSPModel.h"

#include "MRTC_Misc.h"

namespace
{
constexpr fp64 g_EdgeEpsilon = 0.001;

bool GetsEdges(const CBSP_FaceZdk& _Face)
{
	return (_Face.m_Flags & XW_BSPFACE_VISIBLE) && !(_Face.m_Flags & XW_BSPFACE_TRANSPARENT);
}
} // namespace

int CXR_BSP_Model::FindEdgeFace_r(int _iNode, const CBSP_Edge& _Edge, CBSP_EdgeFaces& _Pair, const CXW_BSPEdgeMarks& _Entered)
{
	if (_iNode == 0)
		return -1;
	const CBSP_NodeZdk& Node = m_lNodes[_iNode];
	const int a = _Edge.m_iV0, b = _Edge.m_iV1;
	if (Node.IsNode())
	{
		const CPlane3Dfp64& P = m_lPlanes[Node.m_iPlane];
		fp64 da = P.Distance(m_lVertices[a]), db = P.Distance(m_lVertices[b]);
		const int iFront = Node.m_iFront, iBack = Node.m_iBack;
		if (da > -g_EdgeEpsilon || db > -g_EdgeEpsilon)
		{
			int r = FindEdgeFace_r(iFront, _Edge, _Pair, _Entered);
			if (r >= 0)
				return r;
		}
		if (da < g_EdgeEpsilon || db < g_EdgeEpsilon)
			return FindEdgeFace_r(iBack, _Edge, _Pair, _Entered);
		return -1;
	}

	// The whole leaf is scanned: after the second face is found, any further face that
	// uses the edge backwards is reported as a third user.
	int Result = -1;
	for (int i = 0; i < Node.m_nFaces; i++)
	{
		const int iFace = int(m_liFaces[Node.m_iiFaces + i]);
		const CBSP_FaceZdk& Face = m_lFaces[iFace];
		if (Face.m_iiEdges < 0)
			continue;
		const int nV = Face.m_nVertices;
		if (nV == 0)
			continue;
		const uint32* piV = &m_liVertices[int(Face.m_iiVertices)];
		for (int k = 0; k < nV; k++)
		{
			if (_Entered.IsSet(iFace, k))
				continue;
			const int v0 = int(piV[k]), v1 = int(piV[(k + 1) % nV]);
			if (!(v0 == b && v1 == a) || (v0 == a && v1 == b))
				continue;
			if (_Pair.GetFace(0) == uint32(iFace) || (_Pair.IsValid(1) && _Pair.GetFace(1) == uint32(iFace)))
				continue;
			if (!_Pair.IsValid(1))
			{
				_Pair.SetFace(1, iFace, true);
				Result = k;
				continue;
			}
			LogToSystemLog(CStr("WARNING: Edge from vertex %d->%d, %.8x, %.8x, %.8x, %s to %s is used by more than two faces.", a, b,
				_Pair.m_iFaces[0], _Pair.m_iFaces[1], uint32(iFace) | uint32(XW_EDGEFACE_REVERSED),
				m_lVertices[a].GetString().Str(), m_lVertices[b].GetString().Str()));
		}
	}
	return Result;
}

void CXR_BSP_Model::CreateEdges()
{
	LogToSystemLog("Creating edges...");
	const int nFaces = m_lFaces.Len();
	int Grow = 3 * nFaces;
	if (Grow < 128)
		Grow = 128;
	m_liEdges.Clear();
	m_lEdges.Clear();
	m_lEdgeFaces.Clear();
	m_liEdges.SetGrow(Grow);
	m_lEdges.SetGrow(Grow);
	m_lEdgeFaces.SetGrow(Grow);

	// Number the edge runs: a face that gets edges has one entry per vertex.
	int nTotal = 0;
	for (int f = 0; f < nFaces; f++)
	{
		CBSP_FaceZdk& Face = m_lFaces[f];
		if (GetsEdges(Face))
		{
			Face.m_iiEdges = nTotal;
			nTotal += Face.m_nVertices;
		}
		else
			Face.m_iiEdges = -1;
	}
	m_liEdges.SetLen(nTotal);
	for (int i = 0; i < nTotal; i++)
		m_liEdges[i] = 0xFFFFFFFF;

	CXW_BSPEdgeMarks Entered;
	Entered.Create(m_lFaces);
	int nEntered = 0;
	for (int f = 0; f < nFaces; f++)
	{
		const CBSP_FaceZdk Face = m_lFaces[f];
		if (Face.m_iiEdges < 0)
			continue;
		const int nV = Face.m_nVertices;
		for (int k = 0; k < nV; k++)
		{
			if (Entered.IsSet(f, k))
				continue;
			const int iV0 = int(m_liVertices[int(Face.m_iiVertices) + k]);
			const int iV1 = int(m_liVertices[int(Face.m_iiVertices) + (k + 1) % nV]);
			CBSP_Edge Edge(iV0, iV1);
			CBSP_EdgeFaces Pair;
			Pair.SetFace(0, f, false);
			int kOther = FindEdgeFace_r(1, Edge, Pair, Entered);
			int iEdge = m_lEdges.Add(Edge);
			m_lEdgeFaces.Add(Pair);
			m_liEdges[Face.m_iiEdges + k] = uint32(iEdge);
			Entered.Set(f, k);
			nEntered++;
			if (Pair.IsValid(1) && kOther >= 0)
			{
				int iOther = int(Pair.GetFace(1) & 0x3FFFFFFF);
				m_liEdges[m_lFaces[iOther].m_iiEdges + kOther] = uint32(iEdge);
				Entered.Set(iOther, kOther);
				nEntered++;
			}
		}
	}

	if (nFaces < 50)
	{
		const int nEdges = m_lEdges.Len();
		for (int e = 0; e < nEdges; e++)
			LogToSystemLog(CStr("Edge %d, iv %d -> %d, Faces %.8x, %.8x", e, m_lEdges[e].m_iV0, m_lEdges[e].m_iV1,
				m_lEdgeFaces[e].m_iFaces[0], m_lEdgeFaces[e].m_iFaces[1]));
		for (int f = 0; f < nFaces; f++)
		{
			const CBSP_FaceZdk& Face = m_lFaces[f];
			LogToSystemLog(CStr("Face %.8x", f));
			if (Face.m_iiEdges < 0)
				LogToSystemLog("        No edges");
			else
				for (int k = 0; k < int(Face.m_nVertices); k++)
					LogToSystemLog(CStr("        Edge %d", int(m_liEdges[Face.m_iiEdges + k])));
		}
	}
	// The face edges entered into the tables, then the distinct edges they share.
	LogToSystemLog(CStr("    %d edges", nEntered));
	LogToSystemLog(CStr("    %d shared edges", m_lEdges.Len()));
}
