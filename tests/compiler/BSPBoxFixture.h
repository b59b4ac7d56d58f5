// BSP models made of axis-aligned box brushes, filled the way the map reader fills a
// model, so BSP construction is tested without a map: the world model holds every
// brush as a detail brush (brush flags 0, face flags 0x180) and, for structure brushes,
// a structure copy (brush flag 0x1, face flags 0x190); a brush-entity model holds its
// brushes as detail brushes only. Medium 0 is air. Brush faces point out of their
// brushes and wind clockwise seen from in front, as the solids' meshes give them.
//
// Rooms and corridors are air boxes: Shell() fills their surroundings (the box around
// all of them grown by the wall thickness) with solid wall brushes that touch but never
// overlap, one per run of grid cells along x.
#ifndef BSPBOXFIXTURE_H
#define BSPBOXFIXTURE_H

#include "XWBSPModel.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace NBSPBoxTest
{
enum EBrushKind
{
	BRUSH_WALL = 0,  // solid medium
	BRUSH_WATER = 1, // liquid medium
	BRUSH_FOG = 2,   // air with the fog flag and a fog resolution
	BRUSH_AIR = 3,   // plain air (with m_ExtraMediumFlags and m_User1, a marked region)
};

class CBoxBrush
{
public:
	CVec3Dfp64 m_Min;
	CVec3Dfp64 m_Max;
	int m_Kind = BRUSH_WALL;
	bool m_bStructure = true;
	bool m_bNoDraw = false;     // every face uses the nodraw surface (surface flag 0x10)
	int m_FogResolution = 64;
	int m_ExtraMediumFlags = 0; // ORed into the medium flags (e.g. fognotess)
	int m_User1 = 0;            // the medium's first user value
	int m_nSides = 4;           // more than 4: a prism of that many sides standing in the box
};

inline CVec3Dfp64 V(fp64 _x, fp64 _y, fp64 _z)
{
	return CVec3Dfp64(_x, _y, _z);
}

class CBoxMap
{
public:
	std::vector<CBoxBrush> m_lBrushes;
	std::vector<std::pair<CVec3Dfp64, CVec3Dfp64>> m_lAir; // rooms and corridors

	CBoxBrush& Brush(const CVec3Dfp64& _Min, const CVec3Dfp64& _Max, int _Kind = BRUSH_WALL, bool _bStructure = true)
	{
		CBoxBrush B;
		B.m_Min = _Min;
		B.m_Max = _Max;
		B.m_Kind = _Kind;
		B.m_bStructure = _bStructure;
		m_lBrushes.push_back(B);
		return m_lBrushes.back();
	}
	// An air box (room or corridor); Shell() encloses all of them.
	void Air(const CVec3Dfp64& _Min, const CVec3Dfp64& _Max) { m_lAir.push_back({_Min, _Max}); }

	// Solid structure walls around the air boxes, _Thickness thick.
	void Shell(fp64 _Thickness = 16.0)
	{
		CVec3Dfp64 Lo = m_lAir[0].first, Hi = m_lAir[0].second;
		std::set<fp64> lCuts[3];
		for (const auto& A : m_lAir)
			for (int k = 0; k < 3; k++)
			{
				Lo.k[k] = std::min(Lo.k[k], A.first.k[k]);
				Hi.k[k] = std::max(Hi.k[k], A.second.k[k]);
				lCuts[k].insert(A.first.k[k]);
				lCuts[k].insert(A.second.k[k]);
			}
		for (int k = 0; k < 3; k++)
		{
			lCuts[k].insert(Lo.k[k] - _Thickness);
			lCuts[k].insert(Hi.k[k] + _Thickness);
		}
		std::vector<fp64> c[3];
		for (int k = 0; k < 3; k++)
			c[k].assign(lCuts[k].begin(), lCuts[k].end());
		auto IsAir = [&](size_t i, size_t j, size_t l) {
			CVec3Dfp64 Mid((c[0][i] + c[0][i + 1]) * 0.5, (c[1][j] + c[1][j + 1]) * 0.5, (c[2][l] + c[2][l + 1]) * 0.5);
			for (const auto& A : m_lAir)
				if (Mid.x > A.first.x && Mid.x < A.second.x && Mid.y > A.first.y && Mid.y < A.second.y && Mid.z > A.first.z &&
					Mid.z < A.second.z)
					return true;
			return false;
		};
		for (size_t l = 0; l + 1 < c[2].size(); l++)
			for (size_t j = 0; j + 1 < c[1].size(); j++)
				for (size_t i = 0; i + 1 < c[0].size();)
				{
					if (IsAir(i, j, l))
					{
						i++;
						continue;
					}
					size_t e = i;
					while (e + 1 < c[0].size() - 1 && !IsAir(e + 1, j, l))
						e++;
					Brush(V(c[0][i], c[1][j], c[2][l]), V(c[0][e + 1], c[1][j + 1], c[2][l + 1]));
					i = e + 1;
				}
	}
};

// A face of the corners, given clockwise seen from in front as the model winds faces;
// its plane faces the viewer. Medium _iMedium, flags _Flags. The face's bounding sphere
// is computed.
inline int AddWoundFace(CXR_BSP_Model& _Model, const std::vector<CVec3Dfp64>& _lCorners, int _iMedium = 0,
	int _Flags = 0x180)
{
	CBSP_FaceZdk Face;
	Face.m_Flags = uint16(_Flags);
	Face.SetMedium(_iMedium);
	Face.SetVertices(_Model.m_liVertices.Len(), int(_lCorners.size()));
	for (const CVec3Dfp64& p : _lCorners)
		_Model.m_liVertices.Add(uint32(_Model.m_lVertices.Add(p)));
	CPlane3Dfp64 Plane;
	Plane.Create(_lCorners[0], _lCorners[2], _lCorners[1]);
	Face.SetPlane(_Model.AddPlane(Plane));
	const int iFace = _Model.m_lFaces.Add(Face);
	_Model.m_lFaceBounds.SetLen(_Model.m_lFaces.Len());
	_Model.CalcFaceBound(iFace);
	return iFace;
}

// A square of side _Size in the plane z = _z facing +z, its corner at (_x, _y).
inline int AddFloor(CXR_BSP_Model& _Model, fp64 _x, fp64 _y, fp64 _Size, fp64 _z = 0.0, int _iMedium = 0, int _Flags = 0x180)
{
	return AddWoundFace(_Model, {V(_x, _y, _z), V(_x, _y + _Size, _z), V(_x + _Size, _y + _Size, _z), V(_x + _Size, _y, _z)},
		_iMedium, _Flags);
}

// A regular polygon of _n corners and radius _r around (_cx, _cy) in the plane z = _z,
// facing +z.
inline int AddDisc(CXR_BSP_Model& _Model, int _n, fp64 _cx, fp64 _cy, fp64 _r, fp64 _z = 0.0, int _iMedium = 0)
{
	std::vector<CVec3Dfp64> l;
	for (int i = 0; i < _n; i++)
	{
		const fp64 a = -2.0 * 3.14159265358979323846 * fp64(i) / fp64(_n); // clockwise from +z
		l.push_back(V(_cx + _r * std::cos(a), _cy + _r * std::sin(a), _z));
	}
	return AddWoundFace(_Model, l, _iMedium);
}

// The solid of a brush: its box, or a prism of m_nSides sides inscribed in the box's
// footprint and standing between its bottom and top.
inline TPtr<CSolid> BrushSolid(const CBoxBrush& _Brush)
{
	TPtr<CSolid> spSolid = new CSolid;
	if (_Brush.m_nSides <= 4)
		spSolid->CreateFromBox(_Brush.m_Min, _Brush.m_Max);
	else
	{
		const CVec3Dfp64 c = (_Brush.m_Min + _Brush.m_Max) * 0.5;
		const fp64 r = std::min(_Brush.m_Max.x - _Brush.m_Min.x, _Brush.m_Max.y - _Brush.m_Min.y) * 0.5;
		for (int s = 0; s < _Brush.m_nSides; s++)
		{
			const fp64 a = 2.0 * 3.14159265358979323846 * fp64(s) / fp64(_Brush.m_nSides);
			CVec3Dfp64 n(std::cos(a), std::sin(a), 0.0);
			spSolid->AddPlane(CPlane3Dfp64(n, -(n.Dot(c) + r)));
		}
		spSolid->AddPlane(CPlane3Dfp64(V(0, 0, 1), -_Brush.m_Max.z));
		spSolid->AddPlane(CPlane3Dfp64(V(0, 0, -1), _Brush.m_Min.z));
		spSolid->UpdateMesh();
	}
	CXR_MediumDesc& M = spSolid->m_Medium;
	switch (_Brush.m_Kind)
	{
	case BRUSH_WATER: M.SetLiquid(); break;
	case BRUSH_AIR: M.SetAir(); break;
	case BRUSH_FOG:
		M.SetAir();
		M.m_MediumFlags |= XW_MEDIUM_FOG;
		M.m_FogResolution = _Brush.m_FogResolution;
		break;
	default: M.SetSolid(); break;
	}
	M.m_MediumFlags |= _Brush.m_ExtraMediumFlags;
	M.m_User1 = _Brush.m_User1;
	return spSolid;
}

// A texture mapping of one texel per unit along two axes in the plane: the vertical
// axis and the horizontal one across it, or x and y on a floor or ceiling.
inline CXR_PlaneMapping PlaneMapping(const CPlane3Dfp64& _Plane)
{
	CXR_PlaneMapping Mapping;
	const CVec3Dfp64& n = _Plane.n;
	if (std::fabs(n.z) > 0.7)
	{
		Mapping.m_U = CVec3Dfp32(1, 0, 0);
		Mapping.m_V = CVec3Dfp32(0, 1, 0);
	}
	else
	{
		const fp64 l = std::sqrt(n.x * n.x + n.y * n.y);
		Mapping.m_U = CVec3Dfp32(fp32(-n.y / l), fp32(n.x / l), 0);
		Mapping.m_V = CVec3Dfp32(0, 0, 1);
	}
	Mapping.m_UOffset = 0;
	Mapping.m_VOffset = 0;
	return Mapping;
}

// The model of the brushes: as the world model (with structure copies) or as a brush
// entity's model (detail brushes only).
inline TPtr<CXR_BSP_Model> BuildModel(const std::vector<CBoxBrush>& _lBrushes, bool _bWorld = true)
{
	TPtr<CXR_BSP_Model> spModel = new CXR_BSP_Model;
	CXR_BSP_Model& Model = *spModel;
	CXR_MediumDesc Air;
	Air.SetAir();
	Model.AddMedium(Air);
	// Surfaces of one sequence with one key frame and no textures, as a surface script
	// without layers gives them.
	auto NewSurface = [](const char* _pName, uint32 _Flags) {
		TPtr<CXW_Surface> spSurface = new CXW_Surface;
		spSurface->m_Name = _pName;
		spSurface->m_Flags = _Flags;
		spSurface->SetNumSequences(1);
		spSurface->m_lspSequences[0]->SetNumKeyFrames(1);
		return spSurface;
	};
	TPtr<CXW_Surface> spWall = NewSurface("WALL", 0);
	TPtr<CXW_Surface> spNoDraw = NewSurface("NODRAW", XW_SURFFLAGS_DELETE);
	const int iWall = Model.AddSurface(spWall);
	const int iNoDraw = Model.AddSurface(spNoDraw);

	auto Enter = [&](const CBoxBrush& _Brush, bool _bStructureCopy) {
		TPtr<CSolid> spSolid = BrushSolid(_Brush);
		spSolid->m_BrushFlags = _bStructureCopy ? 0x1 : 0;
		const int iMedium = Model.AddMedium(spSolid->m_Medium);
		const int Base = Model.m_lVertices.Len();
		for (int v = 0; v < spSolid->m_lVerticesD.Len(); v++)
			Model.m_lVertices.Add(spSolid->m_lVerticesD[v]);
		const int iSolid = Model.m_lspLeafSolids.Len();
		for (int f = 0; f < spSolid->m_lspFaces.Len(); f++)
		{
			const CSolid_Face& SFace = *spSolid->m_lspFaces[f];
			CBSP_FaceZdk Face;
			Face.m_Flags = uint16(0x180 | (_bStructureCopy ? XW_BSPFACE_STRUCTURE : 0));
			Face.SetSurface(_Brush.m_bNoDraw ? iNoDraw : iWall);
			const CPlane3Dfp64& Plane = spSolid->m_lspPlanes[f]->m_Plane;
			Face.SetPlane(Model.AddPlane(Plane));
			Face.SetMapping(Model.AddMapping(PlaneMapping(Plane)));
			Face.SetMedium(iMedium);
			Face.m_iBrush = uint16(iSolid);
			const int n = SFace.m_liVertices.Len();
			Face.SetVertices(Model.m_liVertices.Len(), n);
			for (int v = 0; v < n; v++)
				Model.m_liVertices.Add(uint32(Base) + SFace.m_liVertices[v]);
			Model.m_lFaces.Add(Face);
		}
		Model.m_lspLeafSolids.Add(spSolid);
	};
	for (const CBoxBrush& B : _lBrushes)
		Enter(B, false);
	if (_bWorld)
		for (const CBoxBrush& B : _lBrushes)
			if (B.m_bStructure)
				Enter(B, true);
	return spModel;
}

// The map of one closed room of the given inside.
inline CBoxMap RoomMap(const CVec3Dfp64& _Min = V(0, 0, 0), const CVec3Dfp64& _Max = V(256, 256, 128))
{
	CBoxMap Map;
	Map.Air(_Min, _Max);
	Map.Shell();
	return Map;
}

// Two rooms joined by a corridor along x.
inline CBoxMap TwoRoomsMap()
{
	CBoxMap Map;
	Map.Air(V(0, 0, 0), V(256, 256, 128));
	Map.Air(V(256, 96, 0), V(384, 160, 96));
	Map.Air(V(384, 0, 0), V(640, 256, 128));
	Map.Shell();
	return Map;
}
} // namespace NBSPBoxTest

#endif
