// CSplineBrush: construction, the edge and face records, topology edits, Update and
// the small helpers of the key forms.
#include "CSplineBrush.h"

#include "MFile.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------------
// CSplineBrush_Edge
// ---------------------------------------------------------------------------------
CSplineBrush_Edge::CSplineBrush_Edge() : m_Flags(0), m_TessOverride(0), m_Length(0), m_Bend(0)
{
	for (int i = 0; i < 4; i++)
		m_Coeff[i] = CVec3Dfp32(0, 0, 0);
	m_iVertices[0] = m_iVertices[1] = 0;
	m_iFaces[0] = m_iFaces[1] = -1;
}

void CSplineBrush_Edge::Create(
	const CVec3Dfp32& _A0, const CVec3Dfp32& _A1, const CVec3Dfp32& _A2, const CVec3Dfp32& _A3, fp32 _Length)
{
	// Must be cleared before SetCoefficients, which only ever adds the straight bit; clearing
	// afterwards would lose its result.
	m_Flags = 0;
	SetCoefficients(_A0, _A1, _A2, _A3);
	m_TessOverride = 0;
	m_iVertices[0] = m_iVertices[1] = 0;
	m_iFaces[0] = m_iFaces[1] = -1;
	m_Length = _Length;
}

void CSplineBrush_Edge::SetCoefficients(
	const CVec3Dfp32& _A0, const CVec3Dfp32& _A1, const CVec3Dfp32& _A2, const CVec3Dfp32& _A3)
{
	m_Coeff[0] = _A0;
	m_Coeff[1] = _A1;
	m_Coeff[2] = _A2;
	m_Coeff[3] = _A3;
	// The tests are on squared lengths, so the limit on |A2| and |A3| is about 0.0316: an A2 of
	// (0.03, 0, 0) gives 0.0009 and still counts as straight.
	if (_A2.LengthSqr() < 0.001f && _A3.LengthSqr() < 0.001f)
		m_Flags |= SPLINEBRUSH_EDGEFLAG_STRAIGHT;
}

void CSplineBrush_Edge::SetQuadratic(const CVec3Dfp32& _P0, const CVec3Dfp32& _P1, const CVec3Dfp32& _Bulge)
{
	// The curve is the chord plus bulge * u(1 - u), which vanishes at both ends, so E(0) = P0 and
	// E(1) = P1. A bulge of 8 along Z lifts the middle by 8 * 0.25 = 2.
	SetCoefficients(_P0, (_P1 - _P0) + _Bulge, -_Bulge, CVec3Dfp32(0, 0, 0));
}

void CSplineBrush_Edge::AddWeighted(CVec3Dfp32& _v, fp32 _u, fp32 _w) const
{
	CVec3Dfp32 p;
	Eval(_u, p);
	_v += p * _w;
}

void CSplineBrush_Edge::AddPoint(CVec3Dfp32& _v, fp32 _u) const
{
	CVec3Dfp32 p;
	Eval(_u, p);
	_v += p;
}

void CSplineBrush_Edge::AddWeightedDerivative(CVec3Dfp32& _v, fp32 _u, fp32 _w) const
{
	CVec3Dfp32 d;
	EvalDerivative(_u, d);
	_v += d * _w;
}

// Sums the chords between _n evenly spaced samples, so 20 samples give 19 chords at steps of 1/19.
// On a bent edge the result is a little shorter than the true arc.
fp32 CSplineBrush_Edge::GetLength(int _n) const
{
	if (_n < 2)
		return 0.0f;
	fp32 Len = 0.0f;
	CVec3Dfp32 Prev;
	Eval(0.0f, Prev);
	for (int i = 1; i < _n; i++)
	{
		CVec3Dfp32 p;
		Eval(fp32(i) / fp32(_n - 1), p);
		Len += p.Distance(Prev);
		Prev = p;
	}
	return Len;
}

void CSplineBrush_Edge::AddFace(int _iFace)
{
	if (m_iFaces[0] == -1)
		m_iFaces[0] = int16(_iFace);
	else
		m_iFaces[1] = int16(_iFace);
}

// Keeps the slots in step with a face list that closes the gap. Deleting face 3 turns slots {3, 5}
// into {-1, 4}; a free slot stays -1 because it is below every valid face index.
void CSplineBrush_Edge::OnFaceDeleted(int _iFace)
{
	for (int i = 0; i < 2; i++)
	{
		if (m_iFaces[i] == _iFace)
			m_iFaces[i] = -1;
		else if (m_iFaces[i] > _iFace)
			m_iFaces[i]--;
	}
}

// The fields carry no tags, so their order and widths must match Write exactly. Indices are taken
// as stored and are not compared with any list here.
void CSplineBrush_Edge::Read(CCFile* _pFile)
{
	for (int i = 0; i < 4; i++)
	{
		fp32 v[3];
		_pFile->ReadLE(v, 3);
		m_Coeff[i] = CVec3Dfp32(v[0], v[1], v[2]);
	}
	_pFile->ReadLE(m_Flags);
	_pFile->ReadLE(m_TessOverride);
	_pFile->ReadLE(m_iVertices[0]);
	_pFile->ReadLE(m_iVertices[1]);
	_pFile->ReadLE(m_iFaces[0]);
	_pFile->ReadLE(m_iFaces[1]);
	_pFile->ReadLE(m_Length);
	_pFile->ReadLE(m_Bend);
}

void CSplineBrush_Edge::Write(CCFile* _pFile) const
{
	for (int i = 0; i < 4; i++)
	{
		const fp32 v[3] = {m_Coeff[i].x, m_Coeff[i].y, m_Coeff[i].z};
		_pFile->WriteLE(v, 3);
	}
	_pFile->WriteLE(m_Flags);
	_pFile->WriteLE(m_TessOverride);
	_pFile->WriteLE(m_iVertices[0]);
	_pFile->WriteLE(m_iVertices[1]);
	_pFile->WriteLE(m_iFaces[0]);
	_pFile->WriteLE(m_iFaces[1]);
	_pFile->WriteLE(m_Length);
	_pFile->WriteLE(m_Bend);
}

// ---------------------------------------------------------------------------------
// CSplineBrush_Face
// ---------------------------------------------------------------------------------
CSplineBrush_Face::CSplineBrush_Face()
	: m_Flags(0), m_nEdges(0), m_BoundLevels(0), m_TextureID(0), m_iEdges(0), m_iSurface(0), m_LightMapCount(0),
	  m_iLightMapInfo(0), m_iFirstPlane(0), m_nPlanes(0), m_iAvgPlane(0), m_iBoundNode(-1),
	  m_Bound(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0)), m_AvgAxisV(0, 0, 0), m_AvgAxisU(0, 0, 0),
	  m_Color(0xFFFFFFFF), m_pSurface(nullptr), m_LightMask(0), m_iVBQueue(0), m_iVB(0), m_iSBPrim(0), m_nSBPrim(0),
	  m_iVBVertex(0)
{
	for (int i = 0; i < 8; i++)
		m_Mapping[i] = 0.0f;
	// Not part of the record's defaults; kept neutral so a face that never had
	// second coordinates set maps them as (s, t).
	m_LMMapping[0] = m_LMMapping[1] = 1.0f;
	m_LMMapping[2] = m_LMMapping[3] = 0.0f;
}

CSplineBrush_Face::CSplineBrush_Face(uint32 _iEdges, uint8 _nEdges) : CSplineBrush_Face()
{
	m_iEdges = _iEdges;
	m_nEdges = _nEdges;
}

// Reads only the stored fields, in the order Write emits them. The texture ID, plane indices,
// bound node, colour and surface pointer keep the values they had before the call.
void CSplineBrush_Face::Read(CCFile* _pFile)
{
	// The record holds the entry count in 16 bits but m_nEdges has 8, so the count passes through
	// a local to consume the right number of bytes.
	uint16 nEdges = 0;
	_pFile->ReadLE(m_Flags);
	_pFile->ReadLE(nEdges);
	m_nEdges = uint8(nEdges);
	_pFile->ReadLE(m_iEdges);
	_pFile->ReadLE(m_iSurface);
	_pFile->ReadLE(m_LightMapCount);
	_pFile->ReadLE(m_iLightMapInfo);
	_pFile->ReadLE(m_Mapping, 8);
	_pFile->ReadLE(m_LMMapping, 4);
	fp32 b[6];
	_pFile->ReadLE(b, 6);
	m_Bound = CBox3Dfp32(CVec3Dfp32(b[0], b[1], b[2]), CVec3Dfp32(b[3], b[4], b[5]));
}

void CSplineBrush_Face::Write(CCFile* _pFile) const
{
	_pFile->WriteLE(m_Flags);
	// The cast makes the count take two bytes in the stream, matching the 16-bit read.
	_pFile->WriteLE(uint16(m_nEdges));
	_pFile->WriteLE(m_iEdges);
	_pFile->WriteLE(m_iSurface);
	_pFile->WriteLE(m_LightMapCount);
	_pFile->WriteLE(m_iLightMapInfo);
	_pFile->WriteLE(m_Mapping, 8);
	_pFile->WriteLE(m_LMMapping, 4);
	const fp32 b[6] = {m_Bound.m_Min.x, m_Bound.m_Min.y, m_Bound.m_Min.z, m_Bound.m_Max.x, m_Bound.m_Max.y,
		m_Bound.m_Max.z};
	_pFile->WriteLE(b, 6);
}

// ---------------------------------------------------------------------------------
// CSB_CompactVertex
// ---------------------------------------------------------------------------------
void CSB_CompactVertex::Read(CCFile*)
{
	ThrowError_static("CSB_CompactVertex::Read", "De-implemented.");
}

void CSB_CompactVertex::Write(CCFile*) const
{
	ThrowError_static("CSB_CompactVertex::Read", "De-implemented.");
}

// ---------------------------------------------------------------------------------
// CSplineBrush: construction and topology
// ---------------------------------------------------------------------------------
CSplineBrush::CSplineBrush()
	: m_Flags(0), m_RenderStamp(-1), m_VertexBound(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0)),
	  m_BoundBox(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0)), m_BoundPos(0, 0, 0), m_BoundRadius(0),
	  m_MinTessDistance(0)
{
}

CSplineBrush::~CSplineBrush() {}

int CSplineBrush::AddEdge(int _iV0, int _iV1, const CVec3Dfp32& _Bulge)
{
	// Fetching both end points first makes a bad vertex index fail before an edge is appended. The
	// new edge's face slots stay free until AddFace names it.
	const CVec3Dfp32 P0 = m_lVertices[_iV0];
	const CVec3Dfp32 P1 = m_lVertices[_iV1];
	CSplineBrush_Edge Edge;
	Edge.SetQuadratic(P0, P1, _Bulge);
	Edge.m_Length = P0.Distance(P1);
	Edge.m_iVertices[0] = uint16(_iV0);
	Edge.m_iVertices[1] = uint16(_iV1);
	return m_lEdges.Add(Edge);
}

int CSplineBrush::AddEdgeHermite(int _iV0, int _iV1, const CVec3Dfp32& _H0, const CVec3Dfp32& _H1)
{
	const CVec3Dfp32 P0 = m_lVertices[_iV0];
	const CVec3Dfp32 P1 = m_lVertices[_iV1];
	CSplineBrush_Edge Edge;
	Edge.SetHermite(P0, P1, _H0, _H1);
	Edge.m_Length = P0.Distance(P1);
	Edge.m_iVertices[0] = uint16(_iV0);
	Edge.m_iVertices[1] = uint16(_iV1);
	return m_lEdges.Add(Edge);
}

int CSplineBrush::AddFace(uint32 _e0, uint32 _e1, uint32 _e2, uint32 _e3)
{
	const uint32 lE[4] = {_e0, _e1, _e2, _e3};
	// Every edge must exist before anything is appended.
	for (int k = 0; k < 4; k++)
		(void)m_lEdges[int(lE[k] & SPLINEBRUSH_EDGE_INDEXMASK)];
	// The four entries go in consecutively from here, which is what lets the face find them from
	// m_iEdges and a count alone.
	const int iFirst = m_liEdges.Len();
	for (int k = 0; k < 4; k++)
		m_liEdges.Add(lE[k]);
	const int iFace = m_lFaces.Add(CSplineBrush_Face(uint32(iFirst), 4));
	// The entry list keeps the whole word, but the edge lookup needs the flag bits masked off:
	// 0x8003 registers the face on edge 3. An edge named by two of the entries gets the face in
	// both of its slots.
	for (int k = 0; k < 4; k++)
		m_lEdges[int(lE[k] & SPLINEBRUSH_EDGE_INDEXMASK)].AddFace(iFace);
	return iFace;
}

// Later faces' first-entry offsets drop by the number of entries removed. With four entries per
// face, deleting the face at offset 4 moves the one at 8 to 4 and leaves the one at 0 alone.
void CSplineBrush::DeleteFace(int _iFace)
{
	const CSplineBrush_Face Removed = m_lFaces[_iFace];
	const uint32 iRemoved = Removed.m_iEdges & SPLINEBRUSH_EDGE_INDEXMASK;
	for (int f = 0; f < m_lFaces.Len(); f++)
	{
		if (f == _iFace)
			continue;
		CSplineBrush_Face& Face = m_lFaces[f];
		if ((Face.m_iEdges & SPLINEBRUSH_EDGE_INDEXMASK) > iRemoved)
			Face.m_iEdges -= Removed.m_nEdges;
	}
	// Range-checked: a face whose entries run past the list fails before anything of
	// the list changes.
	if (Removed.m_nEdges)
		(void)m_liEdges[int(Removed.m_iEdges) + Removed.m_nEdges - 1];
	m_liEdges.Delx(int(Removed.m_iEdges), Removed.m_nEdges, false);
	// The slots are renumbered to the indices the faces have once the record itself is removed
	// below.
	for (int e = 0; e < m_lEdges.Len(); e++)
		m_lEdges[e].OnFaceDeleted(_iFace);
	m_lFaces.Del(_iFace);
}

// Works as mark and sweep: faces mark edges, surviving edges mark vertices, and whatever is
// unmarked is deleted with the references above it lowered. Faces and their entry offsets are left
// as they are, since no entry is removed.
void CSplineBrush::CleanUp()
{
	const int nEdges = m_lEdges.Len();
	const int nVertices = m_lVertices.Len();
	TList_Vector<uint8> lEdgeUsed;
	TList_Vector<uint8> lVertexUsed;
	lEdgeUsed.SetLen(nEdges);
	lVertexUsed.SetLen(nVertices);
	for (int e = 0; e < nEdges; e++)
		lEdgeUsed[e] = 0;
	for (int v = 0; v < nVertices; v++)
		lVertexUsed[v] = 0;

	// 1. Edges named by the entries of any face.
	for (int f = 0; f < m_lFaces.Len(); f++)
	{
		const CSplineBrush_Face& Face = m_lFaces[f];
		for (int k = 0; k < Face.m_nEdges; k++)
			lEdgeUsed[int(m_liEdges[int(Face.m_iEdges) + k] & SPLINEBRUSH_EDGE_INDEXMASK)] = 1;
	}

	// 2. Unused edges go, last first, renumbering the entries above them; used ones mark
	// their vertices.
	for (int j = nEdges - 1; j >= 0; j--)
	{
		if (lEdgeUsed[j])
		{
			const CSplineBrush_Edge& Edge = m_lEdges[j];
			// Only edges that stay reach this point, so a vertex held solely by deleted edges
			// remains unmarked.
			lVertexUsed[Edge.m_iVertices[0]] = 1;
			lVertexUsed[Edge.m_iVertices[1]] = 1;
			continue;
		}
		uint32* pE = m_liEdges.GetBasePtr();
		for (int i = 0; i < m_liEdges.Len(); i++)
		{
			// Entries covered by a face have marked their edge, so a match here means an entry
			// word that no face covers.
			if (pE[i] == uint32(j))
				ThrowError("CleanUp", "Internal error.");
			// The decrement acts on the whole word yet cannot borrow from the flag bits, since the
			// index part is above j and so at least 1: 0x8005 becomes 0x8004.
			if ((pE[i] & SPLINEBRUSH_EDGE_INDEXMASK) > uint32(j))
				pE[i]--;
		}
		m_lEdges.Del(j);
	}

	// 3. Vertices no remaining edge uses.
	for (int k = nVertices - 1; k >= 0; k--)
	{
		if (lVertexUsed[k])
			continue;
		for (int e = 0; e < m_lEdges.Len(); e++)
		{
			CSplineBrush_Edge& Edge = m_lEdges[e];
			// No remaining edge uses vertex k, so equality does not occur and an index of 0 is
			// never lowered.
			for (int i = 0; i < 2; i++)
				if (Edge.m_iVertices[i] >= k)
					Edge.m_iVertices[i]--;
		}
		m_lVertices.Del(k);
	}
}

// ---------------------------------------------------------------------------------
// Accessors
// ---------------------------------------------------------------------------------
int CSplineBrush::Face_GetMappingMode(int _iFace) const
{
	switch (Face_GetMappingType(_iFace))
	{
	case SPLINEBRUSH_MAPPING_PARAMETER: return 0;
	case SPLINEBRUSH_MAPPING_SIZESCALED: return 1;
	case SPLINEBRUSH_MAPPING_PLANAR: return 2;
	default: return -1;
	}
}

bool CSplineBrush::Face_SetMappingMode(int _iFace, int _Mode)
{
	// Indexed by mode and must stay the inverse of the switch in Face_GetMappingMode: mode 1
	// selects type 2, which reads back as mode 1.
	static const int s_lModeType[3] = {SPLINEBRUSH_MAPPING_PARAMETER, SPLINEBRUSH_MAPPING_SIZESCALED,
		SPLINEBRUSH_MAPPING_PLANAR};
	if (_Mode < 0 || _Mode > 2)
		return false;
	return Face_SetMappingType(_iFace, s_lModeType[_Mode]);
}

void CSplineBrush::MarkAllFaces()
{
	// UpdateEdgeTess refines only the edges of visible faces, so this makes all of them eligible.
	for (int f = 0; f < m_lFaces.Len(); f++)
		m_lFaces[f].m_Flags |= SPLINEBRUSH_FACE_VISIBLE;
}

// ---------------------------------------------------------------------------------
// Update
// ---------------------------------------------------------------------------------
void CSplineBrush::Update(bool _bKeepEdgeStats)
{
	UpdateBoundBox();
	UpdatePhysTess();
	BuildBoundNodes();
	InitMinTessDistance();
	// Skipping this step preserves lengths and bends already in the edges, such as those loaded
	// from a file.
	if (!_bKeepEdgeStats)
		UpdateEdgeStats();
	CreateFaceMeshes();
}

namespace
{
// d1 . d2 of the two unit directions around E(t), as an angle in hundredths of a degree.
fp32 BendAt(const CSplineBrush_Edge& _Edge, fp32 _t)
{
	// Compares the chord just before _t with the one just after it. At _t = 0 or 1 one sample
	// falls outside [0, 1], where the cubic simply continues.
	CVec3Dfp32 a, b, c;
	_Edge.Eval(_t - 0.01f, a);
	_Edge.Eval(_t, b);
	_Edge.Eval(_t + 0.01f, c);
	CVec3Dfp32 d1 = (b - a).Normalize();
	CVec3Dfp32 d2 = (c - b).Normalize();
	fp32 Dot = d1.Dot(d2);
	// A not-a-number direction counts as a right angle, like a zero one.
	if (!(Dot == Dot))
		Dot = 0.0f;
	// Rounding can push the dot product of two unit vectors slightly past 1, for which acos has no
	// result.
	Dot = std::min(1.0f, std::max(-1.0f, Dot));
	// Parallel directions give 0; perpendicular ones give 90 degrees, stored as 9000.
	return fp32(std::acos(fp64(Dot)) * (180.0 / MMATH_PI) * 100.0);
}
} // namespace

void CSplineBrush::UpdateEdgeStats()
{
	for (int e = 0; e < m_lEdges.Len(); e++)
	{
		CSplineBrush_Edge& Edge = m_lEdges[e];
		// This is the straight distance between the end vertices, not the curve's length;
		// GetLength measures along the curve.
		Edge.m_Length = m_lVertices[Edge.m_iVertices[0]].Distance(m_lVertices[Edge.m_iVertices[1]]);
		fp32 Sum = 0.0f;
		// The step is 1/19, so the 20 samples run from 0 to 1 with both ends included; the factor
		// 0.05 below turns their sum into the mean.
		for (int j = 0; j < 20; j++)
			Sum += BendAt(Edge, fp32(j) * 0.05263158f);
		Edge.m_Bend = Sum * 0.05f;
	}
}

// ---------------------------------------------------------------------------------
// Helpers of the key forms and transforms
// ---------------------------------------------------------------------------------
void CSplineBrush::SnapToGrid(CVec3Dfp32& _v, fp32 _Step, fp32 _Tolerance)
{
	// Each component is judged alone. With step 0.0625 and tolerance 0.01, 1.005 moves to 1.0,
	// while 1.03 is 0.03 from its nearest multiple and stays. A zero step yields not-a-number,
	// fails the comparison and changes nothing.
	for (int i = 0; i < 3; i++)
	{
		const fp64 x = _v.k[i];
		const fp64 r = std::round(x / fp64(_Step)) * fp64(_Step);
		if (std::fabs(r - x) <= fp64(_Tolerance))
			_v.k[i] = fp32(r);
	}
}

bool CSplineBrush::OnEvalKey(CStr _Key, CStr _Value)
{
	const char* pKey = _Key.Str();
	if (!pKey || std::strcmp(pKey, "SPLINE_FLAGS") != 0)
		return false;
	// Starts at 0 so that m_Flags gets a defined value even if the conversion stores nothing; the
	// key still counts as handled.
	int Value = 0;
	MRTC_StrToInt(_Value.Str(), &Value);
	m_Flags = Value;
	return true;
}

bool CSplineBrush::IsAxisAlignedRotation(const CMat4Dfp32& _Mat)
{
	CVec3Dfp32 lRows[3];
	for (int r = 0; r < 3; r++)
	{
		// Normalizing removes scale, so a scaled but unrotated matrix still passes.
		lRows[r] = _Mat.GetRow(r);
		lRows[r].Normalize();
	}
	// Rejects two rows lying along the same axis, which the component test below would accept.
	for (int a = 0; a < 3; a++)
		for (int b = a + 1; b < 3; b++)
			if (std::fabs(lRows[a].Dot(lRows[b])) > 0.001f)
				return false;
	for (int Axis = 0; Axis < 3; Axis++)
		for (int r = 0; r < 3; r++)
		{
			// Each component must be nearly 0 or nearly 1 in magnitude. A quarter turn passes, a
			// 45 degree turn fails with 0.707, and the absolute value lets mirrored axes through.
			const fp32 c = std::fabs(lRows[r].k[Axis]);
			if (c > 0.001f && c < 0.999f)
				return false;
		}
	return true;
}
