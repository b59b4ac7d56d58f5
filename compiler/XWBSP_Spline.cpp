// The spline-brush passes of the BSP build: removal of the faces that can never be seen,
// the tessellation pass that makes neighbouring faces agree on their shared edges, the
// leaf of every brush for the lighting, and the surface pointers of the faces.
//
// The tessellation pass spreads agreement from face to face along strips of faces. The
// spreading runs on work lists of its own that visit faces and edges in exactly the
// order a depth-first walk would, so that a patch of thousands of quads needs no deep
// stack.
#include "XWBSPModel.h"

#include "MMath_Clip.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cmath>
#include <utility>
#include <vector>

namespace
{
// Face marks of the tessellation pass: first direction (edges 0 and 2) and second
// direction (edges 1 and 3) synchronised.
enum
{
	SPLINE_FACEMARK_DIR0 = 0x20,
	SPLINE_FACEMARK_DIR1 = 0x40,
};

uint16 DirectionMark(int _Direction)
{
	return _Direction ? uint16(SPLINE_FACEMARK_DIR1) : uint16(SPLINE_FACEMARK_DIR0);
}

bool Within(const CVec3Dfp32& _a, const CVec3Dfp32& _b, fp32 _Tolerance)
{
	for (int k = 0; k < 3; k++)
		if (!(std::fabs(_a.k[k] - _b.k[k]) <= _Tolerance))
			return false;
	return true;
}

// The ends and end tangents of an edge's cubic.
struct CEdgeEnds
{
	CVec3Dfp32 m_Start, m_End, m_StartTangent, m_EndTangent;

	explicit CEdgeEnds(const CSplineBrush_Edge& _Edge)
	{
		const CVec3Dfp32* c = _Edge.m_Coeff;
		m_Start = c[0];
		m_End = c[0] + c[1] + c[2] + c[3];
		m_StartTangent = c[1];
		m_EndTangent = c[1] + c[2] * 2.0f + c[3] * 3.0f;
	}
};

// Touching boxes overlap.
bool BoxesTouch(const CBox3Dfp32& _a, const CBox3Dfp32& _b)
{
	for (int k = 0; k < 3; k++)
		if (_a.m_Max.k[k] < _b.m_Min.k[k] || _a.m_Min.k[k] > _b.m_Max.k[k])
			return false;
	return true;
}

// The sum of the triangle areas of consecutive vertex triples.
fp32 PolygonSize(const CVec3Dfp32* _pV, int _nV)
{
	fp32 Size = 0.0f;
	for (int i = 0; i + 2 < _nV; i++)
	{
		CVec3Dfp32 a = _pV[i + 1] - _pV[i];
		CVec3Dfp32 b = _pV[i + 2] - _pV[i + 1];
		CVec3Dfp32 c;
		a.CrossProduct(b, c);
		Size += c.Length() * 0.5f;
	}
	return Size;
}

// The entries of face edges in the order the edge-direction step compares them.
const int g_lEdgeOrder[4] = {0, 2, 1, 3};

// The walks' cursor over the faces of a brush's neighbours: the position in the
// neighbour list and the next step within that neighbour, _nPerFace steps per face.
// Gives the neighbour and the step taken, or false when the list is done.
bool NextNeighbourStep(CXR_BSP_Model& _Model, int _iBrush, int32& _iNeighbour, int32& _iNextStep, int _nPerFace,
	int& _iOther, int& _iStep)
{
	const TList_Vector<int32>& liNeighbours = _Model.m_llSplineWork[_iBrush];
	while (_iNeighbour < liNeighbours.Len())
	{
		_iOther = liNeighbours[_iNeighbour];
		if (_iNextStep < _Model.m_lspSplineBrushes[_iOther]->m_lFaces.Len() * _nPerFace)
		{
			_iStep = _iNextStep++;
			return true;
		}
		_iNeighbour++;
		_iNextStep = 0;
	}
	return false;
}
} // namespace

// ---------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------
int CXR_BSP_Model::Spline_EdgesCoincide(const CSplineBrush_Edge& _Edge1, const CSplineBrush_Edge& _Edge2)
{
	const CEdgeEnds a(_Edge1), b(_Edge2);
	if (Within(a.m_Start, b.m_Start, 0.25f) && Within(a.m_End, b.m_End, 0.25f) &&
		Within(a.m_StartTangent, b.m_StartTangent, 0.5f) && Within(a.m_EndTangent, b.m_EndTangent, 0.5f))
		return 1;
	if (Within(a.m_Start, b.m_End, 0.25f) && Within(a.m_End, b.m_Start, 0.25f) &&
		Within(a.m_StartTangent, -b.m_EndTangent, 0.5f) && Within(a.m_EndTangent, -b.m_StartTangent, 0.5f))
		return -1;
	return 0;
}

int CXR_BSP_Model::Spline_PolygonInOpenLeaf(int _iNode, const CVec3Dfp32* _pPoints, int _nPoints, const CPlane3Dfp32& _Plane)
{
	while (_iNode)
	{
		const CBSP_NodeZdk& Node = m_lNodes[_iNode];
		if (Node.IsLeaf())
			return PolygonSize(_pPoints, _nPoints) > 0.25f ? 1 : 0;
		const CPlane3Dfp64& NodePlane64 = m_lPlanes[Node.m_iPlane];
		CPlane3Dfp32 NodePlane(CVec3Dfp32(fp32(NodePlane64.n.x), fp32(NodePlane64.n.y), fp32(NodePlane64.n.z)),
			fp32(NodePlane64.d));
		const int Mask = NodePlane.GetArrayPlaneSideMask(_pPoints, _nPoints, 0.1f);
		const int iFront = Node.m_iFront, iBack = Node.m_iBack;
		if ((Mask & 3) == 0)
			_iNode = (NodePlane.n.Dot(_Plane.n) < 0.0f) ? iFront : iBack;
		else if ((Mask & 3) == 1)
			_iNode = iFront;
		else if ((Mask & 3) == 2)
			_iNode = iBack;
		else
		{
			// Both sides: the front piece is the part behind the reversed plane.
			CVec3Dfp32 lFront[CUTFENCE_MAXVERTICES + 1], lBack[CUTFENCE_MAXVERTICES + 1];
			if (_nPoints > CUTFENCE_MAXVERTICES)
				ThrowError("Spline_PolygonInOpenLeaf", CStr("Too many vertices. (%d > %d)", _nPoints, int(CUTFENCE_MAXVERTICES)).Str());
			for (int i = 0; i < _nPoints; i++)
				lFront[i] = lBack[i] = _pPoints[i];
			const CPlane3Dfp32 Reversed(-NodePlane.n, -NodePlane.d);
			int bClipped = 0;
			const int nFront = CutFence(lFront, _nPoints, &Reversed, 1, bClipped);
			const int nBack = CutFence(lBack, _nPoints, &NodePlane, 1, bClipped);
			if (nFront > 2 && iFront)
			{
				int Result = Spline_PolygonInOpenLeaf(iFront, lFront, nFront, _Plane);
				if (Result)
					return Result;
			}
			if (nBack > 2 && iBack)
				return Spline_PolygonInOpenLeaf(iBack, lBack, nBack, _Plane);
			return 0;
		}
	}
	return 0;
}

bool CXR_BSP_Model::Spline_FacesBackToBack(int _iBrush1, int _iFace1, int _iBrush2, int _iFace2)
{
	const CSplineBrush& B1 = *m_lspSplineBrushes[_iBrush1];
	const CSplineBrush& B2 = *m_lspSplineBrushes[_iBrush2];
	const int n = B1.m_lFaces[_iFace1].m_nEdges;
	if (n != B2.m_lFaces[_iFace2].m_nEdges || n <= 0 || n > 4)
		return false;
	// The end of side i is where side i + 1 starts.
	for (int r = 0; r < n; r++)
	{
		int i = 0;
		while (i < n &&
			   Within(B1.Face_GetCorner(_iFace1, (r + i + 1) % n), B2.Face_GetCorner(_iFace2, (n - 1 - i + 1) % n), 0.1f))
			i++;
		if (i == n)
			return true;
	}
	return false;
}

// ---------------------------------------------------------------------------------
// Removal of faces that can never be seen
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::Spline_RemoveInsideFaces()
{
	LogToSystemLog("Spline_RemoveInsideFaces...");
	const int nBrushes = m_lspSplineBrushes.Len();

	// (brush, face) pairs, each brush's faces from last to first so that deleting in
	// this order keeps the later entries' face numbers valid.
	std::vector<std::pair<int32, int32>> lRemove;
	lRemove.reserve(4096);
	for (int b = 0; b < nBrushes; b++)
	{
		CSplineBrush& Brush = *m_lspSplineBrushes[b];
		for (int f = Brush.m_lFaces.Len() - 1; f >= 0; f--)
		{
			const CSplineBrush_Face& Face = Brush.m_lFaces[f];
			bool bRemove = (m_lspSurfaces[int(Face.m_iSurface)]->m_Flags & XW_SURFFLAGS_DELETE) != 0;

			for (int b2 = 0; b2 < nBrushes && !bRemove; b2++)
			{
				const CSplineBrush& Other = *m_lspSplineBrushes[b2];
				if (!BoxesTouch(Brush.m_BoundBox, Other.m_BoundBox))
					continue;
				for (int f2 = 0; f2 < Other.m_lFaces.Len() && !bRemove; f2++)
					if ((b2 != b || f2 != f) && Spline_FacesBackToBack(b, f, b2, f2))
						bRemove = true;
			}

			CPlane3Dfp32 Plane;
			if (!bRemove && Brush.Face_IsPlanar(f, Plane))
			{
				CVec3Dfp32 lOutline[16];
				int nOutline = Brush.Face_GetOutline(f, 16, lOutline);
				CPlane3Dfp32 Reversed(-Plane.n, -Plane.d);
				if (!Spline_PolygonInOpenLeaf(1, lOutline, nOutline, Reversed))
					bRemove = true;
			}
			if (bRemove)
				lRemove.push_back({b, f});
		}
	}

	LogToSystemLog(CStr("   Deleting %d spline-faces.", int(lRemove.size())));
	for (const std::pair<int32, int32>& Entry : lRemove)
	{
		CSplineBrush& Brush = *m_lspSplineBrushes[Entry.first];
		// The surface names stay one per face.
		if (Brush.m_lSurfaceNames.Len() == Brush.m_lFaces.Len())
			Brush.m_lSurfaceNames.Del(Entry.second);
		Brush.DeleteFace(Entry.second);
	}

	for (int b = nBrushes - 1; b >= 0; b--)
	{
		if (m_lspSplineBrushes[b]->m_lFaces.Len() == 0)
			m_lspSplineBrushes.Del(b);
		else
			m_lspSplineBrushes[b]->CleanUp();
	}
}

// ---------------------------------------------------------------------------------
// The tessellation pass
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::Spline_Sync()
{
	Spline_GetSplineConnectivity();
	Spline_OptimizeTesselationDirection();
	Spline_SyncEdges();
	Spline_SyncTesselation();

	for (int b = 0; b < m_llSplineWork.Len(); b++)
		m_llSplineWork[b].Clear();
	m_llSplineWork.Clear();
	for (int b = 0; b < m_lspSplineBrushes.Len(); b++)
		m_lspSplineBrushes[b]->Update(true);
}

void CXR_BSP_Model::Spline_GetSplineConnectivity()
{
	LogToSystemLog("Spline_GetSplineConnectivity");
	const int nBrushes = m_lspSplineBrushes.Len();
	m_llSplineWork.Clear();
	m_llSplineWork.SetLen(nBrushes);
	for (int k = 0; k < nBrushes; k++)
	{
		const CBox3Dfp32& Box = m_lspSplineBrushes[k]->m_BoundBox;
		TList_Vector<int32>& liNeighbours = m_llSplineWork[k];
		liNeighbours.Clear();
		for (int j = 0; j < nBrushes; j++)
		{
			const CBox3Dfp32& Other = m_lspSplineBrushes[j]->m_BoundBox;
			bool bNear = true;
			for (int a = 0; a < 3 && bNear; a++)
				bNear = Other.m_Max.k[a] > Box.m_Min.k[a] - 10.0f && Other.m_Min.k[a] <= Box.m_Max.k[a] + 10.0f;
			if (bNear)
				liNeighbours.Add(j);
		}
		liNeighbours.OptimizeMemory();
	}
}

void CXR_BSP_Model::Spline_OptimizeTesselationDirection()
{
	LogToSystemLog("Spline_OptimizeTesselationDirection");
	for (int b = 0; b < m_lspSplineBrushes.Len(); b++)
	{
		CSplineBrush& Brush = *m_lspSplineBrushes[b];
		for (int f = 0; f < Brush.m_lFaces.Len(); f++)
		{
			CSplineBrush_Face& Face = Brush.m_lFaces[f];
			Face.m_Flags &= uint16(~(SPLINE_FACEMARK_DIR0 | SPLINE_FACEMARK_DIR1));
			if (Face.m_nEdges != 4)
				continue;
			fp32 c[4];
			for (int k = 0; k < 4; k++)
				c[k] = Brush.Face_GetEdge(f, k).GetTessFar();
			if (!(c[1] + c[3] < c[0] + c[2]))
				continue;

			// Turn the face: new entries e1, e2, e3, e0.
			const int i0 = int(Face.m_iEdges);
			const uint32 e0 = Brush.m_liEdges[i0];
			for (int k = 0; k < 3; k++)
				Brush.m_liEdges[i0 + k] = Brush.m_liEdges[i0 + k + 1];
			Brush.m_liEdges[i0 + 3] = e0;

			// New (s, t) is old (1 - t, s): rows s' = t, t' = -s, constant' = s + constant.
			if (Face.GetMappingType() != SPLINEBRUSH_MAPPING_PLANAR)
			{
				fp32* m = Face.m_Mapping;
				const fp32 Old[8] = {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7]};
				m[0] = Old[2];
				m[1] = Old[3];
				m[2] = -Old[0];
				m[3] = -Old[1];
				m[4] = Old[0] + Old[4];
				m[5] = Old[1] + Old[5];
			}
		}
	}
}

// Edge directions. The two steps of a depth-first walk (synchronise one direction of a
// face; synchronise the faces around one edge) become frames of an explicit stack. A
// face frame runs its two edges one after the other; an edge frame walks the neighbour
// faces and pushes a face frame where the walk would recurse, then resumes after it.
namespace
{
struct CSyncFrame
{
	bool m_bFace;
	int32 m_iBrush;
	int32 m_iFace;  // face frame: the face
	int32 m_iEdge;  // edge frame: the edge
	int32 m_Dir;    // face frame: the direction; edge frame: the flag
	int32 m_Stage;  // face frame: 0 first edge, 1 second edge, 2 done
	int32 m_iNeighbour; // edge frame: position in the neighbour list
	int32 m_iNextFace;  // edge frame: the next face of that neighbour
};

// Runs the walk from its first frame to the end.
void RunDirectionWalk(CXR_BSP_Model& _Model, const CSyncFrame& _First)
{
	std::vector<CSyncFrame> lStack;
	lStack.push_back(_First);
	while (!lStack.empty())
	{
		const size_t iTop = lStack.size() - 1;
		CSyncFrame Frame = lStack[iTop];
		CSplineBrush& Brush = *_Model.m_lspSplineBrushes[Frame.m_iBrush];
		if (Frame.m_bFace)
		{
			CSplineBrush_Face& Face = Brush.m_lFaces[Frame.m_iFace];
			if (Frame.m_Stage == 0)
				Face.m_Flags |= DirectionMark(Frame.m_Dir);
			if (Frame.m_Stage >= 2)
			{
				lStack.pop_back();
				continue;
			}
			// Stage 0: edge 0 (1) with flag bit 15 ^ bit 16; stage 1: edge 2 (3) with
			// (not bit 15) ^ bit 16, read when the first edge's walk has ended.
			const uint32 Entry = Brush.m_liEdges[int(Face.m_iEdges) + Frame.m_Dir + 2 * Frame.m_Stage];
			int Flag = ((Entry & SPLINEBRUSH_EDGE_REVERSED) ? 1 : 0) ^ ((Entry & SPLINEBRUSH_EDGE_TESSFLIP) ? 1 : 0);
			if (Frame.m_Stage == 1)
				Flag ^= 1;
			lStack[iTop].m_Stage++;
			lStack.push_back({false, Frame.m_iBrush, 0, int32(Entry & SPLINEBRUSH_EDGE_INDEXMASK), Flag, 0, 0, 0});
			continue;
		}

		// An edge frame: go on with the neighbour faces until one needs its own walk.
		const CSplineBrush_Edge Edge = Brush.m_lEdges[Frame.m_iEdge];
		bool bPushed = false;
		int iOther = 0, g = 0;
		while (!bPushed && NextNeighbourStep(_Model, Frame.m_iBrush, Frame.m_iNeighbour, Frame.m_iNextFace, 1, iOther, g))
		{
			CSplineBrush& Other = *_Model.m_lspSplineBrushes[iOther];
			CSplineBrush_Face& Face = Other.m_lFaces[g];
			if (Face.m_nEdges != 4)
				continue;
			int k = -1, s = 0;
			for (int j = 0; j < 4 && !s; j++)
			{
				k = g_lEdgeOrder[j];
				s = CXR_BSP_Model::Spline_EdgesCoincide(Edge, Other.Face_GetEdge(g, k));
			}
			if (!s)
				continue;
			const uint32 Entry = Other.m_liEdges[int(Face.m_iEdges) + k];
			if (Frame.m_Dir)
				s = -s;
			if (Entry & SPLINEBRUSH_EDGE_REVERSED)
				s = -s;
			if (Entry & SPLINEBRUSH_EDGE_TESSFLIP)
				s = -s;
			const int Pair = k & 1;
			const uint16 Mark = DirectionMark(Pair);
			if ((s < 0 && k < 2) || (s > 0 && k >= 2))
			{
				Other.m_liEdges[int(Face.m_iEdges) + Pair] ^= SPLINEBRUSH_EDGE_TESSFLIP;
				Other.m_liEdges[int(Face.m_iEdges) + Pair + 2] ^= SPLINEBRUSH_EDGE_TESSFLIP;
				Face.m_Flags &= uint16(~Mark);
			}
			if (Face.m_Flags & Mark)
				continue;
			Face.m_Flags |= Mark;
			lStack[iTop] = Frame;
			lStack.push_back({true, iOther, g, 0, Pair, 0, 0, 0});
			bPushed = true;
		}
		if (!bPushed)
			lStack.pop_back();
	}
}
} // namespace

void CXR_BSP_Model::Spline_SyncFaceDirection(int _iBrush, int _iFace, int _Direction)
{
	RunDirectionWalk(*this, {true, _iBrush, _iFace, 0, _Direction, 0, 0, 0});
}

void CXR_BSP_Model::Spline_SyncEdge(int _iBrush, int _iEdge, int _Flag)
{
	RunDirectionWalk(*this, {false, _iBrush, 0, _iEdge, _Flag, 0, 0, 0});
}

void CXR_BSP_Model::Spline_SyncEdges()
{
	LogToSystemLog("Spline_SyncEdges");
	const int nBrushes = m_lspSplineBrushes.Len();
	for (int j = 0; j < nBrushes; j++)
	{
		MRTC_SetProgress(fp32(j) / fp32(nBrushes));
		CSplineBrush& Brush = *m_lspSplineBrushes[j];
		for (int f = 0; f < Brush.m_lFaces.Len(); f++)
		{
			if (Brush.m_lFaces[f].m_nEdges != 4)
				continue;
			for (int Dir = 0; Dir < 2; Dir++)
				if (!(Brush.m_lFaces[f].m_Flags & DirectionMark(Dir)))
					Spline_SyncFaceDirection(j, f, Dir);
		}
	}
}

// Edge tessellation. A raise on one edge spreads to the edges that coincide with it, to
// the edges opposite those in their faces and on from there. The depth-first walk of
// this spreading runs on an explicit stack: a frame holds one edge with its carried
// values and its place among the neighbour faces, and the step of the pair it is at
// (0: find the next coinciding pair; 1: the opposite edge's walk has ended, continue
// from the coinciding edge when it was larger; 2: that walk has ended too).
namespace
{
struct CTessFrame
{
	int32 m_iBrush;
	int32 m_iEdge;
	fp32 m_Length;
	fp32 m_Curvature;
	fp32 m_f1, m_f2;
	int32 m_iNeighbour;
	int32 m_iNextStep; // the next pair of the current neighbour: face 2 x + pair
	int32 m_Stage;
	int32 m_iHitBrush; // the coinciding edge of the current pair
	int32 m_iHitEdge;
	bool m_bLarger;
};

CTessFrame TessFrame(int _iBrush, int _iEdge, fp32 _Length, fp32 _Curvature, fp32 _f1, fp32 _f2)
{
	return {_iBrush, _iEdge, _Length, _Curvature, _f1, _f2, 0, 0, 0, 0, 0, false};
}

// Raises an edge to f1 x length and f2 x curvature where that exceeds its own by more
// than 0.00001; true when it changed.
bool RaiseEdge(CSplineBrush_Edge& _Edge, fp32 _Length, fp32 _Curvature, fp32 _f1, fp32 _f2)
{
	bool bChanged = false;
	if (_f1 * _Length > _Edge.m_Length + 0.00001f)
	{
		_Edge.m_Length = _f1 * _Length;
		bChanged = true;
	}
	if (_f2 * _Curvature > _Edge.m_Bend + 0.00001f)
	{
		_Edge.m_Bend = _f2 * _Curvature;
		bChanged = true;
	}
	return bChanged;
}

void RunTessWalk(CXR_BSP_Model& _Model, const CTessFrame& _First)
{
	std::vector<CTessFrame> lStack;
	lStack.push_back(_First);
	while (!lStack.empty())
	{
		const size_t iTop = lStack.size() - 1;
		CTessFrame Frame = lStack[iTop];
		if (Frame.m_Stage == 1)
		{
			Frame.m_Stage = 2;
			lStack[iTop] = Frame;
			if (Frame.m_bLarger)
			{
				const CSplineBrush_Edge& Hit = _Model.m_lspSplineBrushes[Frame.m_iHitBrush]->m_lEdges[Frame.m_iHitEdge];
				lStack.push_back(TessFrame(Frame.m_iHitBrush, Frame.m_iHitEdge, Hit.m_Length, Hit.m_Bend, Frame.m_f1, Frame.m_f2));
			}
			continue;
		}
		Frame.m_Stage = 0;

		const CSplineBrush_Edge Edge = _Model.m_lspSplineBrushes[Frame.m_iBrush]->m_lEdges[Frame.m_iEdge];
		bool bPushed = false;
		int iOther = 0, iStep = 0;
		while (!bPushed && NextNeighbourStep(_Model, Frame.m_iBrush, Frame.m_iNeighbour, Frame.m_iNextStep, 2, iOther, iStep))
		{
			// Two steps per face: its edges 0 and 2, then its edges 1 and 3.
			const int g = iStep >> 1;
			const int Pair = iStep & 1;
			CSplineBrush& Other = *_Model.m_lspSplineBrushes[iOther];
			const CSplineBrush_Face& Face = Other.m_lFaces[g];
			if (Face.m_nEdges != 4)
				continue;

			// Edge Pair, else edge Pair + 2.
			Frame.m_bLarger = false;
			int k = Pair;
			if (!CXR_BSP_Model::Spline_EdgesCoincide(Edge, Other.Face_GetEdge(g, k)))
			{
				k = Pair + 2;
				if (!CXR_BSP_Model::Spline_EdgesCoincide(Edge, Other.Face_GetEdge(g, k)))
					continue;
			}
			const int iHit = int(Other.m_liEdges[int(Face.m_iEdges) + k] & SPLINEBRUSH_EDGE_INDEXMASK);
			CSplineBrush_Edge& Hit = Other.m_lEdges[iHit];
			if (Frame.m_Length >= Hit.m_Length)
				Hit.m_Length = Frame.m_Length;
			else
			{
				Frame.m_bLarger = true;
				Frame.m_Length = Hit.m_Length;
			}
			if (Frame.m_Curvature >= Hit.m_Bend)
				Hit.m_Bend = Frame.m_Curvature;
			else
			{
				Frame.m_bLarger = true;
				Frame.m_Curvature = Hit.m_Bend;
			}
			Frame.m_iHitBrush = iOther;
			Frame.m_iHitEdge = iHit;
			Frame.m_Stage = 1;
			lStack[iTop] = Frame;

			// The opposite edge of the face takes f1, f2 times the coinciding edge's values.
			const int iOpposite = int(Other.m_liEdges[int(Face.m_iEdges) + (k ^ 2)] & SPLINEBRUSH_EDGE_INDEXMASK);
			CSplineBrush_Edge& Opposite = Other.m_lEdges[iOpposite];
			if (RaiseEdge(Opposite, Hit.m_Length, Hit.m_Bend, Frame.m_f1, Frame.m_f2))
				lStack.push_back(TessFrame(iOther, iOpposite, Opposite.m_Length, Opposite.m_Bend, Frame.m_f1, Frame.m_f2));
			bPushed = true; // resume at step 1 of this pair
		}
		if (!bPushed)
			lStack.pop_back();
	}
}
} // namespace

void CXR_BSP_Model::Spline_SyncEdgeTess(int _iBrush, int _iEdge, fp32 _Length, fp32 _Curvature, fp32 _f1, fp32 _f2)
{
	(void)m_lspSplineBrushes[_iBrush]->m_lEdges[_iEdge];
	RunTessWalk(*this, TessFrame(_iBrush, _iEdge, _Length, _Curvature, _f1, _f2));
}

void CXR_BSP_Model::Spline_RaiseOppositeEdge(int _iBrush, int _iEdge, fp32 _Length, fp32 _Curvature, fp32 _f1, fp32 _f2)
{
	CSplineBrush_Edge& Edge = m_lspSplineBrushes[_iBrush]->m_lEdges[_iEdge];
	if (RaiseEdge(Edge, _Length, _Curvature, _f1, _f2))
		RunTessWalk(*this, TessFrame(_iBrush, _iEdge, Edge.m_Length, Edge.m_Bend, _f1, _f2));
}

void CXR_BSP_Model::Spline_SyncTesselation()
{
	LogToSystemLog("Spline_SyncTesselation");
	const int nBrushes = m_lspSplineBrushes.Len();
	for (int l = 0; l < nBrushes; l++)
	{
		MRTC_SetProgress(fp32(l) / fp32(nBrushes));
		CSplineBrush& Brush = *m_lspSplineBrushes[l];
		for (int m = 0; m < Brush.m_lEdges.Len(); m++)
		{
			const CSplineBrush_Edge& Edge = Brush.m_lEdges[m];
			Spline_SyncEdgeTess(l, m, 0.7f * Edge.m_Length, 0.7f * Edge.m_Bend, 0.7f, 0.7f);
		}
	}
}

// ---------------------------------------------------------------------------------
// Leaves and surfaces
// ---------------------------------------------------------------------------------
int CXR_BSP_Model::Spline_FindLeaf(int _iNode, int _iBrush)
{
	if (!_iNode)
		return 0;
	const CBSP_NodeZdk& Node = m_lNodes[_iNode];
	if (Node.IsLeaf())
		return _iNode;
	const int iFront = Node.m_iFront, iBack = Node.m_iBack;
	if (!iFront || !iBack)
		return Spline_FindLeaf(iFront ? iFront : iBack, _iBrush);
	const CBox3Dfp32& Box = m_lspSplineBrushes[_iBrush]->m_BoundBox;
	const CPlane3Dfp64& Plane = m_lPlanes[Node.m_iPlane];
	const CVec3Dfp64 Min(Box.m_Min.x, Box.m_Min.y, Box.m_Min.z), Max(Box.m_Max.x, Box.m_Max.y, Box.m_Max.z);
	const bool bFrontFirst = Plane.GetBoxMaxDistance(Min, Max) > 0.0;
	int iLeaf = Spline_FindLeaf(bFrontFirst ? iFront : iBack, _iBrush);
	if (iLeaf)
		return iLeaf;
	return Spline_FindLeaf(bFrontFirst ? iBack : iFront, _iBrush);
}

void CXR_BSP_Model::Spline_FindLeaves()
{
	const int nBrushes = m_lspSplineBrushes.Len();
	m_liSplineWork.Clear();
	m_liSplineWork.SetLen(nBrushes);
	for (int b = 0; b < nBrushes; b++)
		m_liSplineWork[b] = 0;
	for (int b = 0; b < nBrushes; b++)
	{
		m_liSplineWork[b] = (m_lNodes.Len() > 1) ? Spline_FindLeaf(1, b) : 0;
		if (!m_liSplineWork[b])
			LogToSystemLog("WARNING: Did not find a leaf for splinebrush.");
	}
}

void CXR_BSP_Model::Spline_SetFaceSurfaces()
{
	for (int b = 0; b < m_lspSplineBrushes.Len(); b++)
	{
		CSplineBrush& Brush = *m_lspSplineBrushes[b];
		for (int f = 0; f < Brush.m_lFaces.Len(); f++)
		{
			CSplineBrush_Face& Face = Brush.m_lFaces[f];
			Face.m_pSurface = m_lspSurfaces[int(Face.m_iSurface)].Get();
		}
	}
}
