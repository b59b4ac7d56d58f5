// CSplineBrush: the "SPLINE_" map keys of a brush entity, their parser and their writer.
#include "CSplineBrush.h"

#include "MDA_KeyContainer.h"
#include "MRTC_Exception.h"

#include <cmath>

namespace
{
const fp32 KEY_SNAP_STEP = 0.0625f;
const fp32 KEY_SNAP_TOLERANCE = 0.01f;

// The value of the first key named exactly _pName, or null when there is none.
bool FindKey(const CKeyContainer& _Keys, const CStr& _Name, CStr& _Value)
{
	const int i = _Keys.GetKeyIndex(_Name);
	if (i < 0)
		return false;
	_Value = _Keys.GetKeyValue(i);
	return true;
}

int CutInt(CStr& _Text) { return _Text.GetStrSep(",").Val_int(); }

fp32 CutReal(CStr& _Text) { return fp32(_Text.GetStrSep(",").Val_fp8()); }

CVec3Dfp32 CutSnappedVector(CStr& _Text)
{
	const fp32 x = CutReal(_Text), y = CutReal(_Text), z = CutReal(_Text);
	CVec3Dfp32 v(x, y, z);
	CSplineBrush::SnapToGrid(v, KEY_SNAP_STEP, KEY_SNAP_TOLERANCE);
	return v;
}

CStr FloatText(fp32 _v) { return MRTC_FloatToStr(_v, ~0u); }
} // namespace

void CSplineBrush::Parse(const CKeyContainer& _Keys)
{
	// The keys are parsed into a copy of this brush's lists, which replaces them only
	// when everything was read and rebuilt: a refused key leaves the brush as it was.
	TPtr<CSplineBrush> spNew = new CSplineBrush;
	if (!spNew)
		ThrowMemError("Parse");
	spNew->CopyLists(*this);
	spNew->m_Flags = m_Flags;

	CStr Value;
	// 1. Flags.
	if (FindKey(_Keys, "SPLINE_FLAGS", Value))
		spNew->m_Flags = Value.Val_int();

	// 2. Origin.
	CVec3Dfp32 Origin(0, 0, 0);
	if (FindKey(_Keys, "SPLINE_ORIGIN", Value) || FindKey(_Keys, "ORIGIN", Value))
	{
		Origin.ParseString(Value);
		SnapToGrid(Origin, KEY_SNAP_STEP, KEY_SNAP_TOLERANCE);
	}

	// 3. Vertices; without them nothing else is read and nothing rebuilt.
	if (!FindKey(_Keys, "SPLINE_VERTICES", Value))
	{
		m_Flags = spNew->m_Flags;
		return;
	}
	while (Value.Len())
	{
		spNew->m_lVertices.Add(CutSnappedVector(Value) + Origin);
		Value.Trim();
	}

	// 4. Edges, either form per index; "SPLINE_EDGE%d" wins.
	for (int i = 0;; i++)
	{
		const bool bQuadratic = FindKey(_Keys, CStr("SPLINE_EDGE%d", i), Value);
		if (!bQuadratic && !FindKey(_Keys, CStr("SPLINE_EDGE3_%d", i), Value))
			break;
		const int iStart = CutInt(Value), iEnd = CutInt(Value);
		const CVec3Dfp32 A = CutSnappedVector(Value);
		// The whole vertex number must name a vertex read so far.
		const int nVertices = spNew->m_lVertices.Len();
		if (iStart < 0 || iStart >= nVertices || iEnd < 0 || iEnd >= nVertices)
			ThrowError("Parse", "Edge-vertex index out of range.");
		if (bQuadratic)
		{
			spNew->AddEdge(iStart, iEnd, A);
			continue;
		}
		const CVec3Dfp32 B = CutSnappedVector(Value);
		CSplineBrush_Edge& Edge = spNew->m_lEdges[spNew->AddEdgeHermite(iStart, iEnd, A, B)];
		Edge.m_Flags = uint16(CutInt(Value));
		Edge.m_TessOverride = int16(uint16(CutInt(Value)));
	}

	// 5. Faces of the older form: entries, surface name, two reals kept in m6 and m7,
	// rotation in degrees and two scales.
	for (int i = 0; FindKey(_Keys, CStr("SPLINE_QUAD%d", i), Value); i++)
	{
		uint32 lE[4];
		for (int k = 0; k < 4; k++)
			lE[k] = uint32(CutInt(Value));
		CStr Name = Value.GetStrSep(",");
		Name.Trim();
		Name.MakeUpperCase();
		CSplineBrush_Face Face;
		Face.m_Mapping[6] = CutReal(Value);
		Face.m_Mapping[7] = CutReal(Value);
		const fp32 Rot = CutReal(Value), su = CutReal(Value), sv = CutReal(Value);
		const fp64 Alpha = fp64(Rot * 0.0027777778f) * MMATH_2PI;
		Face.m_Mapping[0] = su * fp32(std::cos(Alpha));
		Face.m_Mapping[1] = -su * fp32(std::sin(Alpha));
		Face.m_Mapping[2] = sv * fp32(std::sin(Alpha));
		Face.m_Mapping[3] = sv * fp32(std::cos(Alpha));
		spNew->AddParsedFace(Face, lE, Name);
	}

	// 6. Faces: flags (bits 2, 3, 5, 6, 9 and 10 cleared), entries, surface name, the
	// eight mapping values.
	for (int i = 0; FindKey(_Keys, CStr("SPLINE_QUAD2_%d", i), Value); i++)
	{
		CSplineBrush_Face Face;
		Face.m_Flags = uint16(CutInt(Value) & 0xF993);
		uint32 lE[4];
		for (int k = 0; k < 4; k++)
			lE[k] = uint32(CutInt(Value));
		CStr Name = Value.GetStrSep(",");
		Name.Trim();
		static const int s_lOrder[8] = {0, 2, 4, 6, 1, 3, 5, 7};
		for (int k = 0; k < 8; k++)
			Face.m_Mapping[s_lOrder[k]] = CutReal(Value);
		spNew->AddParsedFace(Face, lE, Name);
	}

	// 7-8. Planar mappings on the faces' standard axes, then all derived data.
	spNew->NormalizePlanarMappings();
	spNew->Update(false);
	TakeFrom(*spNew);
}

void CSplineBrush::AddParsedFace(CSplineBrush_Face& _Face, const uint32* _pEntries, const CStr& _Name)
{
	// Every entry must name an edge before anything is appended.
	for (int k = 0; k < 4; k++)
		(void)m_lEdges[int(_pEntries[k] & SPLINEBRUSH_EDGE_INDEXMASK)];
	_Face.m_iEdges = uint32(m_liEdges.Len());
	_Face.m_nEdges = 4;
	for (int k = 0; k < 4; k++)
		m_liEdges.Add(_pEntries[k]);
	m_lSurfaceNames.Add(_Name);
	const int iFace = m_lFaces.Add(_Face);
	for (int k = 0; k < 4; k++)
		m_lEdges[int(_pEntries[k] & SPLINEBRUSH_EDGE_INDEXMASK)].AddFace(iFace);
}

void CSplineBrush::WriteKeys(CKeyContainer& _Keys) const
{
	CVec3Dfp32 Origin;
	m_VertexBound.GetCenter(Origin);
	_Keys.AddKey("SPLINE_ORIGIN", CStr("%f, %f, %f", fp64(Origin.x), fp64(Origin.y), fp64(Origin.z)));
	if (m_Flags != 0)
		_Keys.AddKey("SPLINE_FLAGS", CStr("0x%.8x", uint32(m_Flags)));

	CStr Vertices;
	for (int i = 0; i < m_lVertices.Len(); i++)
	{
		CVec3Dfp32 v = m_lVertices[i] - Origin;
		SnapToGrid(v, KEY_SNAP_STEP, KEY_SNAP_TOLERANCE);
		if (i)
			Vertices += ",   ";
		Vertices += v.GetFilteredString(0);
	}
	_Keys.AddKey("SPLINE_VERTICES", Vertices);

	for (int j = 0; j < m_lEdges.Len(); j++)
	{
		const CSplineBrush_Edge& Edge = m_lEdges[j];
		CVec3Dfp32 P0, P1, H0, H1;
		Edge.GetHermite(P0, P1, H0, H1);
		SnapToGrid(H0, KEY_SNAP_STEP, KEY_SNAP_TOLERANCE);
		SnapToGrid(H1, KEY_SNAP_STEP, KEY_SNAP_TOLERANCE);
		_Keys.AddKey(CStr("SPLINE_EDGE3_%i", j),
			CStr("%i, %i, %s, %s, %d, %d", int(Edge.m_iVertices[0]), int(Edge.m_iVertices[1]), H0.GetFilteredString(0).Str(),
				H1.GetFilteredString(0).Str(), int(Edge.m_Flags), int(Edge.m_TessOverride)));
	}

	for (int i = 0; i < m_lFaces.Len(); i++)
	{
		const CSplineBrush_Face& Face = m_lFaces[i];
		const fp32* m = Face.m_Mapping;
		// A brush without names writes empty ones.
		const CStr Name = (i < m_lSurfaceNames.Len()) ? m_lSurfaceNames[i] : CStr();
		uint32 lE[4];
		for (int k = 0; k < 4; k++)
			lE[k] = m_liEdges[int(Face.m_iEdges) + k];
		_Keys.AddKey(CStr("SPLINE_QUAD2_%i", i),
			CStr("0x%.8x, %i, %i, %i, %i, %s, %s, %s, %s, %s, %s, %s, %s, %s", uint32(Face.m_Flags), int(lE[0]), int(lE[1]),
				int(lE[2]), int(lE[3]), Name.Str() ? Name.Str() : "", FloatText(m[0]).Str(), FloatText(m[2]).Str(),
				FloatText(m[4]).Str(), FloatText(m[6]).Str(), FloatText(m[1]).Str(), FloatText(m[3]).Str(),
				FloatText(m[5]).Str(), FloatText(m[7]).Str()));
	}
}
