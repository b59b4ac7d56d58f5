// Helpers of the lighting tracer's tests: a box-shaped tracer object, matrices, lights,
// small BSP models of hand-placed faces and a generated world of box rooms and
// pillars.
#ifndef TRACERFIXTURE_H
#define TRACERFIXTURE_H

#include "BSPBoxFixture.h"
#include "CSplineBrush.h"
#include "XRCollisionInfo.h"
#include "XWBSP_Light.h"
#include "XWTracer.h"

#include <cmath>
#include <vector>

namespace NTracerTest
{
using NBSPBoxTest::V;

inline CVec3Dfp32 F(fp32 _x, fp32 _y, fp32 _z)
{
	return CVec3Dfp32(_x, _y, _z);
}

inline CBox3Dfp32 Box(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max)
{
	return CBox3Dfp32(_Min, _Max);
}

// A solid box in its own space: a segment touching the box is blocked. A free test
// sets the result flags to m_Flag; m_nTests counts the line tests, m_LastMask the last
// bounded test's mask, m_nBegins and m_nEnds the calls at a bound's begin and end.
class CBoxCaster : public CZdk_TracerObject
{
public:
	uint32 m_Flag = 0;
	int m_nTests = 0;
	int m_LastMask = -1;
	int m_nBegins = 0;
	int m_nEnds = 0;

	CBoxCaster(const CBox3Dfp32& _Box, uint32 _Flag = 0) : m_Flag(_Flag)
	{
		m_LocalBox = _Box;
		m_WorldBox = _Box;
	}
	void OnBoundBegin(CZdk_Tracer*, const CBox3Dfp32&) override { m_nBegins++; }
	void OnBoundEnd() override { m_nEnds++; }
	int Test(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1)
	{
		m_nTests++;
		CVec3Dfp32 p0, p1;
		p0.Assign(_p0);
		p1.Assign(_p1);
		if (m_LocalBox.IntersectLine(p0, p1))
			return 0;
		m_ResultFlags = m_Flag;
		return 1;
	}
	int TraceLine_Bounded(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _Mask, CCollisionInfo*) override
	{
		m_LastMask = _Mask;
		return Test(_p0, _p1);
	}
	int TraceLine(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, CVec3Dfp32*) override { return Test(_p0, _p1); }
	TPtr<CZdk_TracerObject> CreateView() override
	{
		TPtr<CBoxCaster> spView = new CBoxCaster(m_LocalBox, m_Flag);
		CopyBaseTo(*spView);
		return TPtr<CZdk_TracerObject>(spView);
	}
};

inline CMat4Dfp64 Translation(fp64 _x, fp64 _y, fp64 _z)
{
	CMat4Dfp64 M;
	M.Unit();
	M.k[3][0] = _x;
	M.k[3][1] = _y;
	M.k[3][2] = _z;
	return M;
}

// A turn of _Degrees about z (row vectors: x goes to (cos, sin)), then the translation.
inline CMat4Dfp64 TurnZ(fp64 _Degrees, fp64 _x, fp64 _y, fp64 _z)
{
	const fp64 a = _Degrees * 3.14159265358979323846 / 180.0;
	CMat4Dfp64 M = Translation(_x, _y, _z);
	M.k[0][0] = std::cos(a);
	M.k[0][1] = std::sin(a);
	M.k[1][0] = -std::sin(a);
	M.k[1][1] = std::cos(a);
	return M;
}

inline CZdk_Tracer_Light Light(int _Type, const CVec3Dfp32& _Pos, fp32 _Range, fp32 _TraceLen = 1024.0f)
{
	CZdk_Tracer_Light L;
	L.m_Type = _Type;
	L.m_Range = _Range;
	L.m_TraceLen = _TraceLen;
	L.m_Placement.SetRow(3, _Pos);
	L.SetCurrentPlacement(L.m_Placement);
	return L;
}

// A directional light shining along _Dir (row 0 of its placement).
inline CZdk_Tracer_Light DirectionalLight(const CVec3Dfp32& _Dir, fp32 _TraceLen = 1024.0f)
{
	CZdk_Tracer_Light L = Light(CZdk_Tracer_Light::TYPE_DIRECTIONAL, F(0, 0, 0), 0.0f, _TraceLen);
	L.m_Placement.SetRow(0, _Dir);
	L.SetCurrentPlacement(L.m_Placement);
	return L;
}

// A surface of one sequence and key frame, its base frame's medium _MediumFlags.
inline TPtr<CXW_Surface> Surface(const char* _pName, uint32 _Flags, int _MediumFlags = XW_MEDIUM_SOLID)
{
	TPtr<CXW_Surface> spSurface = new CXW_Surface;
	spSurface->m_Name = _pName;
	spSurface->m_Flags = _Flags;
	spSurface->SetNumSequences(1);
	spSurface->m_lspSequences[0]->SetNumKeyFrames(1);
	spSurface->GetBaseFrame()->m_Medium.m_MediumFlags = _MediumFlags;
	return spSurface;
}

// A model of hand-placed faces: medium 0 air, medium 1 solid; surface 0 "WALL", 1 "SKY"
// (the sky flag). The tree is built by the test (NBSPTest helpers).
enum
{
	MEDIUM_AIR = 0,
	MEDIUM_SOLID = 1,
	SURFACE_WALL = 0,
	SURFACE_SKY = 1,
};

inline TPtr<CXR_BSP_Model> FaceModel()
{
	TPtr<CXR_BSP_Model> spModel = new CXR_BSP_Model;
	CXR_MediumDesc Air, Solid;
	Air.SetAir();
	Solid.SetSolid();
	spModel->m_lMediums.Add(Air);
	spModel->m_lMediums.Add(Solid);
	spModel->m_lspSurfaces.Add(Surface("WALL", 0));
	spModel->m_lspSurfaces.Add(Surface("SKY", XW_SURFFLAGS_SKY));
	return spModel;
}

// A square of side _Size in the plane z = _z, corner (_x, _y), facing +z (_bUp) or -z,
// solid behind it, on surface _iSurface.
inline int AddSquare(CXR_BSP_Model& _Model, fp64 _x, fp64 _y, fp64 _Size, fp64 _z, bool _bUp, int _iSurface = SURFACE_WALL)
{
	std::vector<CVec3Dfp64> l = {V(_x, _y, _z), V(_x, _y + _Size, _z), V(_x + _Size, _y + _Size, _z), V(_x + _Size, _y, _z)};
	if (!_bUp)
		l = {l[3], l[2], l[1], l[0]};
	const int iFace = NBSPBoxTest::AddWoundFace(_Model, l, MEDIUM_SOLID, 0x180);
	_Model.m_lFaces[iFace].SetSurface(_iSurface);
	return iFace;
}

// A flat spline brush: the square [_x0, _x1] x [_y0, _y1] at height _z, solid.
inline TPtr<CSplineBrush> FlatSplineBrush(fp32 _x0, fp32 _y0, fp32 _x1, fp32 _y1, fp32 _z, CXW_Surface* _pSurface)
{
	TPtr<CSplineBrush> spB(new CSplineBrush);
	spB->m_lVertices.Add(F(_x0, _y0, _z));
	spB->m_lVertices.Add(F(_x1, _y0, _z));
	spB->m_lVertices.Add(F(_x1, _y1, _z));
	spB->m_lVertices.Add(F(_x0, _y1, _z));
	for (int i = 0; i < 4; i++)
		spB->AddEdge(i, (i + 1) & 3, F(0, 0, 0));
	spB->AddFace(0, 1, 2, 3);
	spB->m_lFaces[0].m_pSurface = _pSurface;
	spB->Update();
	return spB;
}

// A world of _nRooms box rooms of 512 x 512 x 256 in a row, joined by doorways, each
// with pillars of random size and height in some of the cells of a 10 x 10 grid (about
// _nPillarsPerRoom of them; pillars never overlap), built as the world model.
inline TPtr<CXR_BSP_Model> GeneratedWorld(int _nRooms, int _nPillarsPerRoom, uint32 _Seed)
{
	using namespace NBSPBoxTest;
	CBoxMap Map;
	const fp64 RoomSize = 512.0;
	for (int r = 0; r < _nRooms; r++)
	{
		const fp64 x0 = r * (RoomSize + 64.0);
		Map.Air(V(x0, 0, 0), V(x0 + RoomSize, RoomSize, 256));
		if (r + 1 < _nRooms)
			Map.Air(V(x0 + RoomSize, 192, 0), V(x0 + RoomSize + 64.0, 320, 160));
	}
	Map.Shell();
	uint32 State = _Seed;
	auto Next = [&State](int _Range) {
		State = State * 1103515245u + 12345u;
		return int((State >> 16) % uint32(_Range));
	};
	for (int r = 0; r < _nRooms; r++)
	{
		const fp64 x0 = r * (RoomSize + 64.0);
		for (int cx = 0; cx < 10; cx++)
			for (int cy = 0; cy < 10; cy++)
			{
				if (Next(100) >= _nPillarsPerRoom)
					continue;
				const fp64 w = 8.0 + 8.0 * Next(3), h = 32.0 + 16.0 * Next(12);
				const fp64 x = x0 + 16.0 + 48.0 * cx + 8.0 * Next(3), y = 16.0 + 48.0 * cy + 8.0 * Next(3);
				Map.Brush(V(x, y, 0), V(x + w, y + w, h), BRUSH_WALL, false);
			}
	}
	TPtr<CXR_BSP_Model> spModel = BuildModel(Map.m_lBrushes);
	spModel->BuildBSP(0x10);
	spModel->CalcBound();
	return spModel;
}

// A brush entity's model: one box brush, detail only, around its origin.
inline TPtr<CXR_BSP_Model> BoxEntityModel(const CVec3Dfp64& _Min, const CVec3Dfp64& _Max)
{
	using namespace NBSPBoxTest;
	CBoxBrush Brush;
	Brush.m_Min = _Min;
	Brush.m_Max = _Max;
	Brush.m_bStructure = false;
	TPtr<CXR_BSP_Model> spModel = BuildModel({Brush}, false);
	spModel->BuildBSP(1);
	spModel->CalcBound();
	return spModel;
}

} // namespace NTracerTest

#endif
