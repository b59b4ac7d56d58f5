// BSP models for the physics tests: a fixture world's records copied into a model's
// members followed by the model's own post-read steps, so the queries run on what the
// loader would have made; plus the brute-force references the queries are checked
// against.
#ifndef BSPPHYSTESTSUPPORT_H
#define BSPPHYSTESTSUPPORT_H

#include "TestRenderContext.h"
#include "WBSPModel.h"
#include "WorldFixture.h"
#include "XRCollisionInfo.h"

#include <gtest/gtest.h>

#include <vector>

namespace NBSPPhysTest
{
const int SOLID = XW_MEDIUM_SOLID;

inline CMat4Dfp32 Unit()
{
	CMat4Dfp32 M;
	M.Unit();
	return M;
}

// A quarter turn about z ((x, y) -> (-y, x)) and a move.
inline CMat4Dfp32 TurnedAndMoved()
{
	CMat4Dfp32 M = Unit();
	M.k[0][0] = 0, M.k[0][1] = 1;
	M.k[1][0] = -1, M.k[1][1] = 0;
	M.SetRow(3, CVec3Dfp32(1000, -50, 20));
	return M;
}

inline void ExpectVec(const CVec3Dfp32& _v, const CVec3Dfp32& _Want, fp32 _Eps = 1e-3f)
{
	for (int i = 0; i < 3; i++)
		EXPECT_NEAR(_v.k[i], _Want.k[i], _Eps) << "component " << i;
}

template <class T, class TSrc>
void Copy(TThinArray<T>& _l, const std::vector<TSrc>& _Src)
{
	_l.SetLen(int(_Src.size()));
	for (size_t i = 0; i < _Src.size(); i++)
		_l[int(i)] = T(_Src[i]);
}

template <class T, class TSrc>
void Copy(TList_Vector<T>& _l, const std::vector<TSrc>& _Src)
{
	_l.SetLen(int(_Src.size()));
	for (size_t i = 0; i < _Src.size(); i++)
		_l[int(i)] = T(_Src[i]);
}

// A model holding model _iModel of the fixture; its spline-brush faces get the model's
// surfaces by index. Needs a render environment (the model registers its vertex
// buffers).
class CPhysWorld
{
public:
	NWorldFixture::CWorldFixture m_Fixture;
	TPtr<CXR_Model_BSP> m_spModel;

	explicit CPhysWorld(const NWorldFixture::CWorldDesc& _Desc, int _iModel = 0) : m_Fixture(_Desc)
	{
		const NWorldFixture::CBuiltModel& B = m_Fixture.m_lModels[size_t(_iModel)];
		m_spModel = new CXR_Model_BSP;
		CXR_Model_BSP& M = *m_spModel;
		Copy(M.m_lPlanes, B.m_lPlanes);
		Copy(M.m_lVertices, B.m_lVertices);
		Copy(M.m_liVertices, B.m_liVertices);
		M.m_lFaces.SetLen(int(B.m_lFaces.size()));
		for (size_t i = 0; i < B.m_lFaces.size(); i++)
			static_cast<CBSP_CoreFace&>(M.m_lFaces[int(i)]) = B.m_lFaces[i];
		Copy(M.m_liFaces, B.m_liFaces);
		Copy(M.m_lNodes, B.m_lNodes);
		Copy(M.m_lMappings, B.m_lMappings);
		M.m_lspSurfaces = B.m_lspSurfaces;
		Copy(M.m_lMediums, B.m_lMediums);
		M.m_lspSplineBrushes.SetLen(int(B.m_lspSplineBrushes.size()));
		for (size_t i = 0; i < B.m_lspSplineBrushes.size(); i++)
		{
			M.m_lspSplineBrushes[int(i)] = B.m_lspSplineBrushes[i];
			CSplineBrush& Brush = *M.m_lspSplineBrushes[int(i)];
			for (int f = 0; f < Brush.m_lFaces.Len(); f++)
				Brush.m_lFaces[f].m_pSurface = M.m_lspSurfaces[int(Brush.m_lFaces[f].m_iSurface)];
		}
		Copy(M.m_lPortalLeaves, B.m_lPortalLeaves);
		Copy(M.m_lPortals, B.m_lPortals);
		Copy(M.m_liPortals, B.m_liPortals);
		Copy(M.m_lPVS, B.m_lPVS);
		M.InitializeListPtrs();
		M.Create_PostRead();
		M.InitializeListPtrs();
		CMat4Dfp32 Unit;
		Unit.Unit();
		M.Phys_Init(Unit, nullptr, nullptr);
	}

	CXR_Model_BSP* operator->() { return m_spModel; }
	CXR_Model_BSP& operator*() { return *m_spModel; }
};

// A model with one floor quad (face 0, z = 0, facing up, x and y -10 ... 10) listed in
// both leaves of the split x = 0, both air, and a five-cornered floor face (face 1,
// z = -20) in the back leaf; solid below each floor.
inline TPtr<CXR_Model_BSP> SharedFaceModel()
{
	TPtr<CXR_Model_BSP> spM = new CXR_Model_BSP;
	CXR_Model_BSP& M = *spM;
	M.m_lPlanes.SetLen(3);
	M.m_lPlanes[0] = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0);
	M.m_lPlanes[1] = CPlane3Dfp32(CVec3Dfp32(1, 0, 0), 0);
	M.m_lPlanes[2] = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 20);
	const CVec3Dfp32 lV[9] = {CVec3Dfp32(-10, -10, 0), CVec3Dfp32(-10, 10, 0), CVec3Dfp32(10, 10, 0),
		CVec3Dfp32(10, -10, 0), CVec3Dfp32(-10, -10, -20), CVec3Dfp32(-10, 10, -20), CVec3Dfp32(0, 15, -20),
		CVec3Dfp32(10, 10, -20), CVec3Dfp32(10, -10, -20)};
	M.m_lVertices.SetLen(9);
	for (int i = 0; i < 9; i++)
	{
		M.m_lVertices[i] = lV[i];
		M.m_liVertices.Add(uint16(i));
	}
	M.m_lFaces.SetLen(2);
	for (int f = 0; f < 2; f++)
	{
		CBSP_Face& Face = M.m_lFaces[f];
		Face.m_iiVertices = f ? 4 : 0;
		Face.m_nVertices = f ? 5 : 4;
		Face.m_iPlane = uint16(f ? 2 : 0);
		Face.m_Flags = XW_FACE_PHYSICAL | XW_FACE_VISIBLE;
	}
	M.m_liFaces.SetLen(3);
	M.m_liFaces[0] = 0;
	M.m_liFaces[1] = 0;
	M.m_liFaces[2] = 1;
	M.m_lNodes.SetLen(4);
	M.m_lNodes[1].m_iPlane = 1;
	M.m_lNodes[1].m_iNodeFront = 2;
	M.m_lNodes[1].m_iNodeBack = 3;
	for (int n = 2; n < 4; n++)
	{
		M.m_lNodes[n].m_iNodeParent = 1;
		M.m_lNodes[n].m_iMedium = 1;
	}
	M.m_lNodes[2].m_nFaces = 1;
	M.m_lNodes[2].m_iiFaces = 0;
	M.m_lNodes[3].m_nFaces = 2;
	M.m_lNodes[3].m_iiFaces = 1;
	CXR_MediumDesc Solid, Air;
	Solid.SetSolid();
	Air.SetAir();
	M.m_lMediums.Add(Solid);
	M.m_lMediums.Add(Air);
	TPtr<CXW_Surface> spSurface = new CXW_Surface;
	M.m_lspSurfaces.Add(spSurface);
	M.InitializeListPtrs();
	M.CreatePhysVertIndices();
	M.PostRead_TagLists();
	M.InitializeListPtrs();
	M.Phys_Init(Unit(), nullptr, nullptr);
	return spM;
}

// The nearest physical face (by the fraction along the segment) that the segment
// p0-p1 crosses from its front, every face tested: the reference of the precise trace.
// The segment must start at least 0.001 in front of the plane and end 0.001 behind
// it, and cross the polygon; returns -1 when no face is crossed.
inline int BruteForceLine(const CXR_Model_BSP& _M, const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, fp32& _Time)
{
	int iBest = -1;
	_Time = 2.0f;
	for (int f = 0; f < _M.m_lFaces.Len(); f++)
	{
		const CBSP_Face& Face = _M.m_lFaces[f];
		if (!(Face.m_Flags & XW_FACE_PHYSICAL))
			continue;
		const CPlane3Dfp32& P = _M.m_lPlanes[Face.m_iPlane];
		const fp32 d0 = P.Distance(_p0), d1 = P.Distance(_p1);
		if (!(d0 >= 0.001f && d1 <= -0.001f))
			continue;
		const fp32 t = d0 / (d0 - d1);
		const CVec3Dfp32 q = _p0 + (_p1 - _p0) * t;
		// Inside every edge of the stored polygon, seen along the plane normal.
		bool bInside = true;
		const int n = Face.m_nVertices;
		for (int i = 0; i < n && bInside; i++)
		{
			const CVec3Dfp32& a = _M.m_lVertices[_M.m_liVertices[int(Face.m_iiVertices) + (i + n - 1) % n]];
			const CVec3Dfp32& b = _M.m_lVertices[_M.m_liVertices[int(Face.m_iiVertices) + i]];
			CVec3Dfp32 c;
			(b - a).CrossProduct(q - a, c);
			// Corners run clockwise seen from the front: inside is where the cross
			// product points against the normal.
			if (c.Dot(P.n) > 1e-3f)
				bInside = false;
		}
		if (bInside && t < _Time)
		{
			_Time = t;
			iBest = f;
		}
	}
	return iBest;
}
} // namespace NBSPPhysTest

#endif
