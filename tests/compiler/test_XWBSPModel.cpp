// The world compiler's BSP model: construction, the checked record setters, the adders
// (against a plain first-match scan), bounds, face bounds, the memory trim, snapshots,
// the box solid and moving a model to its origin.
#include "XWBSPFixture.h"

#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

using namespace NBSPTest;
using NTestSupport::CLogCapture;
using NTestSupport::MessageOf;

namespace
{
// The plane adder's answer by a plain first-match scan of _lRef from plane 1; a plane
// that matches none is appended.
int ScanPlanes(std::vector<CPlane3Dfp64>& _lRef, const CPlane3Dfp64& _P)
{
	for (int i = 1; i < int(_lRef.size()); i++)
		if (CXR_BSP_Model::PlanesAlmostEqual(_P, _lRef[i]))
			return i;
	_lRef.push_back(_P);
	return int(_lRef.size()) - 1;
}
} // namespace

TEST(XWBSPModel, NewModelHoldsOnlyTheReservedPlane)
{
	spCXR_BSP_Model spModel = new CXR_BSP_Model;
	ASSERT_EQ(spModel->m_lPlanes.Len(), 1);
	EXPECT_EQ(spModel->m_lPlanes[0].n, CVec3Dfp64(1, 0, 0));
	EXPECT_EQ(spModel->m_lPlanes[0].d, 0.0);
	EXPECT_EQ(spModel->m_lVertices.Len() + spModel->m_lFaces.Len() + spModel->m_lNodes.Len() + spModel->m_lMediums.Len(), 0);
	EXPECT_EQ(spModel->m_BuildFlags, 0);
	EXPECT_EQ(spModel->m_LightRenderPos[0], CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(spModel->m_LightRenderPos[1], CVec3Dfp32(0, 0, 0));
	EXPECT_STREQ(spModel->MRTC_ClassName(), "CXR_BSP_Model");
	// The reserved plane itself is never answered.
	EXPECT_EQ(spModel->AddPlane(Plane(1, 0, 0, 0)), 1);
	EXPECT_EQ(spModel->AddPlane(Plane(1, 0, 0, 0)), 1);
	// An emptied plane list gets an all-zero plane 0 first.
	spModel->m_lPlanes.Clear();
	EXPECT_EQ(spModel->AddPlane(Plane(0, 0, 1, 5)), 1);
	EXPECT_EQ(spModel->m_lPlanes[0].n, CVec3Dfp64(0, 0, 0));
}

TEST(XWBSPModel, NewRecordsHoldTheirInitialValues)
{
	CBSP_FaceZdk Face;
	EXPECT_EQ(Face.m_iBrush, 0);
	EXPECT_EQ(Face.iOriginal, -1);
	EXPECT_EQ(Face.m_iiEdges, -1);
	EXPECT_EQ(Face.m_nLeafRefs, 0);
	EXPECT_EQ(Face.m_UserPortalFlags, 0);
	EXPECT_EQ(Face.m_iPlane + Face.m_iSurface + Face.m_iMapping + Face.m_Flags + int(Face.m_nVertices), 0);
	CBSP_NodeZdk Node;
	EXPECT_TRUE(Node.IsLeaf());
	EXPECT_EQ(Node.m_iFront + Node.m_iBack + Node.m_iParent + Node.m_iiFaces + Node.m_iiFaces2 + Node.m_Flags + Node.m_iPortalLeaf, 0);
	CBSP_EdgeFaces Pair;
	EXPECT_EQ(Pair.m_iFaces[0], 0x80000000u);
	EXPECT_EQ(Pair.m_iFaces[1], 0x80000000u);
	EXPECT_FALSE(Pair.IsValid(0));
	Pair.SetFace(1, 7, true);
	EXPECT_TRUE(Pair.IsValid(1));
	EXPECT_EQ(Pair.m_iFaces[1], 0x40000007u);
	EXPECT_EQ(Pair.GetFace(1), 7u);

	// Node flag accessors.
	CBSP_NodeZdk Other;
	Other.m_Flags = XW_BSPNODE_PORTALLEAF | XW_BSPNODE_NAVIGATION | XW_BSPNODE_ONBRANCH;
	Other.m_iPortalLeaf = 9;
	EXPECT_TRUE(Other.IsNavigationPortalLeaf());
	EXPECT_FALSE(Other.IsStructurePortalLeaf());
	Node.m_Flags = XW_BSPNODE_STRUCTURE;
	Node.CopyPortalLeafFlags(Other);
	EXPECT_EQ(Node.m_Flags, XW_BSPNODE_STRUCTURE | XW_BSPNODE_PORTALLEAF | XW_BSPNODE_NAVIGATION);
	EXPECT_EQ(Node.m_iPortalLeaf, 9);
	EXPECT_TRUE(Node.IsStructurePortalLeaf());
}

// Every narrow field is checked at its limit and one past it; a refused value leaves
// the record as it was.
TEST(XWBSPModel, NarrowRecordFieldsRefuseWhatDoesNotFit)
{
	CBSP_FaceZdk Face;
	Face.SetVertices(16777215, 255);
	EXPECT_EQ(Face.m_iiVertices, 16777215u);
	EXPECT_EQ(Face.m_nVertices, 255u);
	EXPECT_EQ(MessageOf([&] { Face.SetVertices(16777216, 3); }), "Face vertex-run start 16777216 does not fit the face or node record (0 to 16777215).");
	EXPECT_EQ(MessageOf([&] { Face.SetVertices(0, 256); }), "Face vertex count 256 does not fit the face or node record (0 to 255).");
	EXPECT_EQ(MessageOf([&] { Face.SetVertices(-1, 3); }), "Face vertex-run start -1 does not fit the face or node record (0 to 16777215).");
	EXPECT_EQ(Face.m_iiVertices, 16777215u);
	EXPECT_EQ(Face.m_nVertices, 255u);

	struct CCase
	{
		const char* m_pField;
		std::function<void(int)> m_Set;
		std::function<int()> m_Get;
	};
	CBSP_NodeZdk Node;
	const std::vector<CCase> lCases = {
		{"Face plane index", [&](int v) { Face.SetPlane(v); }, [&] { return int(Face.m_iPlane); }},
		{"Face mapping index", [&](int v) { Face.SetMapping(v); }, [&] { return int(Face.m_iMapping); }},
		{"Face surface index", [&](int v) { Face.SetSurface(v); }, [&] { return int(Face.m_iSurface); }},
		{"Face medium index", [&](int v) { Face.SetMedium(v); }, [&] { return int(Face.m_iMedium); }},
		{"Face light-info index", [&](int v) { Face.SetLightInfo(v, 1); }, [&] { return int(Face.m_iLightInfo); }},
		{"Face light-info count", [&](int v) { Face.SetLightInfo(1, v); }, [&] { return int(Face.m_nLightInfo); }},
		{"Face light-normal index", [&](int v) { Face.SetLightNormals(v); }, [&] { return int(Face.m_iiLightNormals); }},
		{"Node plane index", [&](int v) { Node.SetPlane(v); }, [&] { return int(Node.m_iPlane); }},
		{"Node portal-leaf index", [&](int v) { Node.SetPortalLeaf(v); }, [&] { return int(Node.m_iPortalLeaf); }},
	};
	for (const CCase& Case : lCases)
	{
		Case.m_Set(65535);
		EXPECT_EQ(Case.m_Get(), 65535) << Case.m_pField;
		EXPECT_EQ(MessageOf([&] { Case.m_Set(65536); }), std::string(Case.m_pField) + " 65536 does not fit the face or node record (0 to 65535).");
		EXPECT_EQ(Case.m_Get(), 65535) << Case.m_pField;
	}
}

TEST(XWBSPModel, PlaneAdderAcceptsWithinBothTests)
{
	CXR_BSP_Model Model;
	const int i = Model.AddPlane(Plane(0, 0, 1, -64));
	EXPECT_EQ(i, 1);
	EXPECT_EQ(Model.AddPlane(Plane(0, 0, 1, -64)), i);
	// 0.0001 off in distance: within the tolerance is the first plane, 0.0002 appends.
	EXPECT_EQ(Model.AddPlane(Plane(0, 0, 1, -64.00009)), i);
	EXPECT_EQ(Model.AddPlane(Plane(0, 0, 1, -64.0002)), 2);
	// Normals: 1 - cos under 0.0001 (an angle below 0.01414 rad) is the same plane.
	const int i0 = Model.AddPlane(Plane(0, 0, 1, 0));
	EXPECT_EQ(i0, 3);
	const fp64 a = 0.014, b = 0.0145;
	EXPECT_EQ(Model.AddPlane(Plane(std::sin(a), 0, std::cos(a), 0)), i0);
	EXPECT_EQ(Model.AddPlane(Plane(std::sin(b), 0, std::cos(b), 0)), 4);
	// Turned by that angle, a plane far from the origin moves its point by more.
	EXPECT_EQ(Model.AddPlane(Plane(std::sin(a), 0, std::cos(a), -64)), 5);
	// The reversed plane is another plane.
	EXPECT_EQ(Model.AddPlane(Plane(0, 0, -1, 64)), 6);
	EXPECT_TRUE(CXR_BSP_Model::PlanesAlmostEqual(Plane(0, 0, 1, -64.00009), Plane(0, 0, 1, -64)));
	EXPECT_FALSE(CXR_BSP_Model::PlanesAlmostEqual(Plane(0, 0, 1, -64.0002), Plane(0, 0, 1, -64)));
}

// A plane of the very bits of an earlier one is its answer only when nothing before that
// one accepts it: planes appended to the list directly were never searched for, and an
// earlier near plane still wins.
TEST(XWBSPModel, PlaneAdderPrefersAnEarlierNearPlaneOverADirectCopy)
{
	CXR_BSP_Model Model;
	ASSERT_EQ(Model.AddPlane(Plane(1, 0, 0, 32)), 1);
	const CPlane3Dfp64 Near = Plane(1, 0, 0, 32.00005);
	Model.m_lPlanes.Add(Near); // plane 2, the same bits as the search below
	EXPECT_EQ(Model.AddPlane(Near), 1);
	// Searched for and appended: the copy answers for itself.
	const CPlane3Dfp64 Other = Plane(0, -1, 0, 8);
	ASSERT_EQ(Model.AddPlane(Other), 3);
	Model.m_lPlanes.Add(Other); // plane 4
	EXPECT_EQ(Model.AddPlane(Other), 3);
	// Once the list is changed in place and the index reset, plane 1 no longer hides
	// plane 2.
	Model.m_lPlanes[1] = Plane(0, 0, 1, 0);
	Model.InvalidateWeld();
	EXPECT_EQ(Model.AddPlane(Near), 2);
}

TEST(XWBSPModel, ValueAddersDeduplicateByTheirOwnTests)
{
	CXR_BSP_Model Model;
	CXR_MediumDesc Air;
	Air.SetAir();
	const int iAir = Model.AddMedium(Air);
	EXPECT_EQ(Model.AddMedium(Air), iAir);
	// Any differing field appends.
	auto Changed = [&](auto _Change) {
		CXR_MediumDesc m = Air;
		_Change(m);
		return m;
	};
	const std::vector<CXR_MediumDesc> lVariants = {
		Changed([](CXR_MediumDesc& m) { m.m_MediumFlags |= XW_MEDIUM_FOG; }),
		Changed([](CXR_MediumDesc& m) { m.m_Density += 0.5f; }),
		Changed([](CXR_MediumDesc& m) { m.m_CSGPriority = 2; }),
		Changed([](CXR_MediumDesc& m) { m.m_Color = CPixel32(0xff00ff00); }),
		Changed([](CXR_MediumDesc& m) { m.m_FogResolution = 7; }),
		Changed([](CXR_MediumDesc& m) { m.m_User2 = 3; }),
	};
	for (size_t v = 0; v < lVariants.size(); v++)
		EXPECT_EQ(Model.AddMedium(lVariants[v]), int(v) + 1);

	// Mappings within 0.0001.
	CXR_PlaneMapping M;
	M.m_U = CVec3Dfp32(0.5f, 0, 0);
	M.m_UOffset = 3;
	EXPECT_EQ(Model.AddMapping(M), 0);
	CXR_PlaneMapping Near = M;
	Near.m_UOffset += 0.00005f;
	EXPECT_EQ(Model.AddMapping(Near), 0);
	CXR_PlaneMapping Far = M;
	Far.m_UOffset += 0.001f;
	EXPECT_EQ(Model.AddMapping(Far), 1);

	// Surfaces by name, case ignored.
	TPtr<CXW_Surface> spA = new CXW_Surface, spB = new CXW_Surface, spA2 = new CXW_Surface;
	spA->m_Name = "BRICK";
	spB->m_Name = "STONE";
	spA2->m_Name = "brick";
	EXPECT_EQ(Model.AddSurface(spA), 0);
	EXPECT_EQ(Model.AddSurface(spB), 1);
	EXPECT_EQ(Model.AddSurface(spA2), 0);
	EXPECT_EQ(Model.m_lspSurfaces[0].Get(), spA.Get());
	EXPECT_EQ(MessageOf([&] { Model.AddSurface(nullptr); }), "Null surface.");
}

TEST(XWBSPModel, VertexAdderMatchesPerAxisFromItsStart)
{
	CXR_BSP_Model Model;
	EXPECT_EQ(Model.AddVertex(CVec3Dfp64(1, 2, 3), 0.001, 0), 0);
	EXPECT_EQ(Model.AddVertex(CVec3Dfp64(1.001, 1.999, 3), 0.001, 0), 0);
	EXPECT_EQ(Model.AddVertex(CVec3Dfp64(1.0011, 2, 3), 0.001, 0), 1);
	// From a start past the first copy a new one is made, later searches find the lower.
	EXPECT_EQ(Model.AddVertex(CVec3Dfp64(1, 2, 3), 0.001, 2), 2);
	EXPECT_EQ(Model.AddVertex(CVec3Dfp64(1, 2, 3), 0.001, 1), 2);
	EXPECT_EQ(Model.AddVertex(CVec3Dfp64(1, 2, 3), 0.001, -5), 0);
	// A large epsilon takes the first vertex in reach; negative and non-finite input
	// matches nothing.
	EXPECT_EQ(Model.AddVertex(CVec3Dfp64(1.4, 2, 3), 0.5, 0), 0);
	EXPECT_EQ(Model.AddVertex(CVec3Dfp64(1, 2, 3), -1.0, 0), 3);
	EXPECT_EQ(Model.AddVertex(CVec3Dfp64(NAN, 2, 3), 0.001, 0), 4);
	EXPECT_EQ(Model.AddVertex(CVec3Dfp64(NAN, 2, 3), 0.001, 0), 5);
	// Far from the origin the grid hands over to the scan.
	EXPECT_EQ(Model.AddVertex(CVec3Dfp64(1e300, 0, 0), 0.001, 0), 6);
	EXPECT_EQ(Model.AddVertex(CVec3Dfp64(1e300, 0, 0), 0.001, 0), 6);
	// Vertices appended directly are found as well.
	Model.m_lVertices.Add(CVec3Dfp64(9, 9, 9));
	EXPECT_EQ(Model.AddVertex(CVec3Dfp64(9, 9, 9), 0.001, 0), 7);
}

// Every adder gives, call after call, the index a plain first-match scan gives.
TEST(XWBSPModel, AddersAgreeWithAFirstMatchScan)
{
	std::mt19937 Rng(1234);
	auto Uniform = [&](fp64 _lo, fp64 _hi) { return std::uniform_real_distribution<fp64>(_lo, _hi)(Rng); };
	auto Pick = [&](int _n) { return int(std::uniform_int_distribution<int>(0, _n - 1)(Rng)); };

	CXR_BSP_Model Model;
	std::vector<CVec3Dfp64> lRefV;
	const fp64 lEpsilons[] = {0.001, 0.001, 0.001, 0.01, 0.0, 0.25};
	for (int n = 0; n < 6000; n++)
	{
		// Points on a coarse grid with jitter, so that exact, near and far repeats occur.
		CVec3Dfp64 p(Pick(12) * 0.5 - 3, Pick(12) * 0.5 - 3, Pick(4) * 0.5);
		for (int a = 0; a < 3; a++)
			p.k[a] += (Pick(3) - 1) * Uniform(0, 0.002);
		const fp64 Eps = lEpsilons[Pick(6)];
		const int iStart = Pick(4) ? 0 : Pick(int(lRefV.size()) + 2) - 1;
		int iRef = -1;
		for (int i = (iStart < 0 ? 0 : iStart); i < int(lRefV.size()) && iRef < 0; i++)
			if (lRefV[i].AlmostEqual(p, Eps))
				iRef = i;
		if (iRef < 0)
		{
			iRef = int(lRefV.size());
			lRefV.push_back(p);
		}
		ASSERT_EQ(Model.AddVertex(p, Eps, iStart), iRef) << "vertex call " << n;
	}
	ASSERT_EQ(Model.m_lVertices.Len(), int(lRefV.size()));

	std::vector<CPlane3Dfp64> lRefP(1, Model.m_lPlanes[0]);
	for (int n = 0; n < 6000; n++)
	{
		CVec3Dfp64 Normal;
		switch (Pick(4))
		{
			case 0: Normal = CVec3Dfp64(0, 0, 1); break;
			case 1: Normal = CVec3Dfp64(-1, 0, 0); break;
			case 2: Normal = CVec3Dfp64(Pick(3) - 1, Pick(3) - 1, 1).Normalize(); break;
			default: Normal = CVec3Dfp64(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1)).Normalize(); break;
		}
		// Small turns and shifts around the tolerances; now and then a normal that is not
		// of unit length.
		Normal.x += (Pick(3) - 1) * Uniform(0, 0.02);
		Normal.Normalize();
		if (Pick(10) == 0)
			Normal *= 2.0;
		fp64 d = Pick(20) * 16.0 - 160.0 + (Pick(3) - 1) * Uniform(0, 0.0003);
		CPlane3Dfp64 P(Normal, d);
		ASSERT_EQ(Model.AddPlane(P), ScanPlanes(lRefP, P)) << "plane call " << n;
	}

	std::vector<CXR_PlaneMapping> lRefM;
	std::vector<CXR_MediumDesc> lRefMed;
	for (int n = 0; n < 2000; n++)
	{
		CXR_PlaneMapping M;
		M.m_U = CVec3Dfp32(fp32(Pick(3)), 0, 1);
		M.m_UOffset = fp32(Pick(4)) + fp32((Pick(3) - 1) * Uniform(0, 0.0002));
		int iRef = -1;
		for (int i = 0; i < int(lRefM.size()) && iRef < 0; i++)
			if (lRefM[i].AlmostEqual(M, 0.0001f))
				iRef = i;
		if (iRef < 0)
		{
			iRef = int(lRefM.size());
			lRefM.push_back(M);
		}
		ASSERT_EQ(Model.AddMapping(M), iRef) << "mapping call " << n;

		CXR_MediumDesc Med;
		Med.SetAir();
		Med.m_MediumFlags |= Pick(3) << 12;
		Med.m_Density = fp32(Pick(3));
		iRef = -1;
		for (int i = 0; i < int(lRefMed.size()) && iRef < 0; i++)
			if (lRefMed[i].Equal(Med))
				iRef = i;
		if (iRef < 0)
		{
			iRef = int(lRefMed.size());
			lRefMed.push_back(Med);
		}
		ASSERT_EQ(Model.AddMedium(Med), iRef) << "medium call " << n;
	}
}

// Near matches on both sides of every position a grid cell border can take, many
// vertices within one cell searched from every start, and lists grown past several
// index sizes with entries appended directly in between: the same index a plain scan
// gives.
TEST(XWBSPModel, AddersAgreeWithAScanAcrossCellBordersAndGrowth)
{
	CXR_BSP_Model Model;
	std::vector<CVec3Dfp64> lRefV;
	auto Scan = [&](const CVec3Dfp64& _v, fp64 _Eps, int _iStart) {
		for (int i = (_iStart < 0 ? 0 : _iStart); i < int(lRefV.size()); i++)
			if (lRefV[i].AlmostEqual(_v, _Eps))
				return i;
		lRefV.push_back(_v);
		return int(lRefV.size()) - 1;
	};
	auto Check = [&](const CVec3Dfp64& _v, fp64 _Eps, int _iStart, const char* _pWhat) {
		const int iRef = Scan(_v, _Eps, _iStart);
		ASSERT_EQ(Model.AddVertex(_v, _Eps, _iStart), iRef) << _pWhat << " (" << _v.x << ", " << _v.y << ", " << _v.z
															<< ") eps " << _Eps << " start " << _iStart;
	};
	// A sweep finer than any epsilon the adders see, over more than a cell of each size;
	// each point followed by queries exactly epsilon off (a match), and just past it.
	const fp64 lEpsilons[] = {0.001, 0.0001, 0.01};
	for (fp64 Eps : lEpsilons)
		for (int k = 0; k < 400; k++)
		{
			const fp64 x = 3.0 + k * Eps * 0.37, y = -2.0 - k * Eps * 0.21;
			Check(CVec3Dfp64(x, y, 0.5), Eps, 0, "sweep point");
			Check(CVec3Dfp64(x + Eps, y, 0.5), Eps, 0, "epsilon above");
			Check(CVec3Dfp64(x, y - Eps, 0.5), Eps, 0, "epsilon below");
			Check(CVec3Dfp64(x + Eps * 1.0001, y, 0.5), Eps, 0, "just past epsilon");
			Check(CVec3Dfp64(x - Eps * 0.5, y + Eps * 0.5, 0.5 + Eps), Eps, 0, "within on every axis");
		}
	ASSERT_EQ(Model.m_lVertices.Len(), int(lRefV.size()));

	// Forty vertices 1.5 epsilon apart (one or two cells), then each searched for from
	// every start, and a copy made past each.
	const int iFirst = int(lRefV.size());
	for (int i = 0; i < 40; i++)
		Check(CVec3Dfp64(100.0 + i * 0.0015, 7.0, 7.0), 0.001, 0, "row");
	for (int i = 0; i < 40; i += 3)
		for (int iStart = iFirst - 1; iStart <= iFirst + 41; iStart += 7)
			Check(CVec3Dfp64(100.0 + i * 0.0015 + 0.0004, 7.0, 7.0), 0.001, iStart, "row from a start");

	// Growth past several index sizes, with vertices appended directly now and then.
	std::mt19937 Rng(77);
	auto Pick = [&](int _n) { return int(std::uniform_int_distribution<int>(0, _n - 1)(Rng)); };
	for (int n = 0; n < 5000; n++)
	{
		CVec3Dfp64 p(Pick(64) * 0.125, Pick(64) * 0.125, Pick(4) * 0.125 + (Pick(3) - 1) * 0.0008);
		if (Pick(50) == 0)
		{
			Model.m_lVertices.Add(p);
			lRefV.push_back(p);
			continue;
		}
		Check(p, 0.001, Pick(8) ? 0 : Pick(int(lRefV.size())), "growth");
	}
	ASSERT_EQ(Model.m_lVertices.Len(), int(lRefV.size()));

	// Planes: axial and slanted, distances at and just past the tolerances, past several
	// index sizes, with planes appended directly now and then.
	std::vector<CPlane3Dfp64> lRefP(1, Model.m_lPlanes[0]);
	for (int n = 0; n < 5000; n++)
	{
		CVec3Dfp64 Normal = (Pick(2) == 0) ? CVec3Dfp64(0, Pick(2) ? 1 : -1, 0)
										   : CVec3Dfp64(Pick(5) - 2, Pick(5) - 2, 1).Normalize();
		const fp64 d = Pick(400) * 0.25 - 50.0 + (Pick(3) - 1) * 0.00009;
		CPlane3Dfp64 P(Normal, d);
		if (Pick(50) == 0)
		{
			Model.m_lPlanes.Add(P);
			lRefP.push_back(P);
			continue;
		}
		ASSERT_EQ(Model.AddPlane(P), ScanPlanes(lRefP, P)) << "plane call " << n;
	}
	ASSERT_EQ(Model.m_lPlanes.Len(), int(lRefP.size()));
}

// Normals whose components lie about the plane index's normal cell borders (halfway
// between the axes), each plane followed by copies tilted just within and just past the
// angle the plane test accepts, on both sides of the border: the index a scan gives.
TEST(XWBSPModel, PlaneAdderAgreesWithAScanAcrossNormalCellBorders)
{
	CXR_BSP_Model Model;
	std::vector<CPlane3Dfp64> lRefP(1, Model.m_lPlanes[0]);
	std::mt19937 Rng(78);
	auto Uniform = [&](fp64 _a, fp64 _b) { return std::uniform_real_distribution<fp64>(_a, _b)(Rng); };
	const fp64 lTilts[] = {0.0, 0.005, 0.0140, 0.01414, 0.0142, 0.02};
	for (int n = 0; n < 1500; n++)
	{
		const int Axis = n % 3;
		CVec3Dfp64 Normal(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
		Normal.k[Axis] = 0.0;
		Normal.Normalize();
		// One component within 0.03 of +-0.5, the others scaled to keep a unit normal.
		const fp64 c = ((n / 3) % 2 ? 0.5 : -0.5) + Uniform(-0.03, 0.03);
		Normal *= std::sqrt(1.0 - c * c);
		Normal.k[Axis] = c;
		const fp64 d = std::floor(Uniform(-20, 20)) * 0.5;
		CVec3Dfp64 Side = CVec3Dfp64(Normal.k[(Axis + 1) % 3], Normal.k[(Axis + 2) % 3], Normal.k[Axis]);
		Side = Side - Normal * Side.Dot(Normal);
		Side.Normalize();
		for (fp64 Tilt : lTilts)
			for (int s = -1; s <= 1; s += 2)
			{
				CVec3Dfp64 Tilted = Normal * std::cos(Tilt) + Side * (s * std::sin(Tilt));
				CPlane3Dfp64 P(Tilted, d + s * Uniform(0, 0.0002));
				ASSERT_EQ(Model.AddPlane(P), ScanPlanes(lRefP, P)) << "plane " << n << " tilt " << Tilt;
				if (Tilt == 0.0)
					break;
			}
	}
	ASSERT_EQ(Model.m_lPlanes.Len(), int(lRefP.size()));
}

TEST(XWBSPModel, BoundsOfFacesAndVertices)
{
	CXR_BSP_Model Model;
	AddFace(Model, {CVec3Dfp64(0, 0, 0), CVec3Dfp64(4, 0, 0), CVec3Dfp64(4, 2, 0)});
	Model.m_lVertices.Add(CVec3Dfp64(100, 100, 100)); // named by no face
	Model.CalcBound();
	EXPECT_EQ(Model.m_BoundBox.m_Min, CVec3Dfp64(-16, -16, -16));
	EXPECT_EQ(Model.m_BoundBox.m_Max, CVec3Dfp64(20, 18, 16));
	CVec3Dfp32 Centre;
	Model.GetCenter(Centre);
	EXPECT_EQ(Centre, CVec3Dfp32(50, 50, 50));
	EXPECT_FLOAT_EQ(Model.GetMaxVertexDistance(), fp32(std::sqrt(30000.0)));

	// Faces naming no vertices keep the extreme start values, moved by 16.
	CXR_BSP_Model Empty;
	Empty.m_lFaces.Add(CBSP_FaceZdk());
	Empty.CalcBound();
	const fp64 Big = 3.4028234663852886e38;
	EXPECT_EQ(Empty.m_BoundBox.m_Min.x, Big - 16.0);
	EXPECT_EQ(Empty.m_BoundBox.m_Max.z, -Big + 16.0);
	Empty.GetCenter(Centre);
	EXPECT_EQ(Centre, CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(Empty.GetMaxVertexDistance(), 0.0f);
}

TEST(XWBSPModel, FaceBoundsAndPortalFaceReset)
{
	CXR_BSP_Model Model;
	AddFace(Model, {CVec3Dfp64(0, 0, 0), CVec3Dfp64(6, 0, 0), CVec3Dfp64(6, 8, 0), CVec3Dfp64(0, 8, 0)});
	Model.m_lFaces.Add(CBSP_FaceZdk()); // no vertices: its record stays untouched
	Model.m_lFaceBounds.SetLen(2);
	Model.m_lFaceBounds[1].m_Pos = CVec3Dfp64(7, 7, 7);
	Model.m_lFaceBounds[1].m_Radius = 42;
	Model.CalcFaceBounds();
	ASSERT_EQ(Model.m_lFaceBounds.Len(), 2);
	EXPECT_EQ(Model.m_lFaceBounds[0].m_Pos, CVec3Dfp64(3, 4, 0));
	EXPECT_DOUBLE_EQ(Model.m_lFaceBounds[0].m_Radius, 6.0);
	EXPECT_EQ(Model.m_lFaceBounds[1].m_Pos, CVec3Dfp64(7, 7, 7));
	EXPECT_EQ(Model.m_lFaceBounds[1].m_Radius, 42.0);
	EXPECT_EQ(Model.m_lFaceBounds.GetGrow(), 1024);

	Model.m_lFaces[0].m_Flags = XW_BSPFACE_USERPORTAL | XW_BSPFACE_MAPFACE | XW_BSPFACE_VISIBLE | XW_BSPFACE_STRUCTURE;
	Model.m_lFaces[0].m_iMapping = 0x8003;
	Model.m_lFaces[1].m_Flags = XW_BSPFACE_MAPFACE | XW_BSPFACE_VISIBLE;
	Model.m_lFaces[1].m_iMapping = 5;
	Model.ResetPortalFaces();
	EXPECT_EQ(Model.m_lFaces[0].m_Flags, XW_BSPFACE_STRUCTURE);
	EXPECT_EQ(Model.m_lFaces[0].m_iMapping, 0);
	EXPECT_EQ(Model.m_lFaces[1].m_Flags, XW_BSPFACE_MAPFACE | XW_BSPFACE_VISIBLE);
	EXPECT_EQ(Model.m_lFaces[1].m_iMapping, 5);
}

TEST(XWBSPModel, OptimizeMemoryTrimsTheLists)
{
	CXR_BSP_Model Model;
	Model.m_lVertices.SetGrow(1000);
	Model.m_lVertices.Add(CVec3Dfp64(1, 2, 3));
	Model.m_lNodes.SetGrow(500);
	Model.m_lNodes.Add(CBSP_NodeZdk());
	TPtr<CSolid> spSolid = CreateSolid(CVec3Dfp64(0, 0, 0), CVec3Dfp64(1, 1, 1));
	spSolid->m_lVertices.SetGrow(300);
	spSolid->m_lVertices.Add(CVec3Dfp32(5, 5, 5));
	Model.m_lspLeafSolids.Add(spSolid);
	CLogCapture Log;
	Model.OptimizeMemory();
	EXPECT_EQ(Model.m_lVertices.ListAllocatedSize(), Model.m_lVertices.ListSize());
	EXPECT_EQ(Model.m_lNodes.ListAllocatedSize(), Model.m_lNodes.ListSize());
	EXPECT_EQ(spSolid->m_lVertices.ListAllocatedSize(), spSolid->m_lVertices.ListSize());
	EXPECT_EQ(Model.m_lVertices[0], CVec3Dfp64(1, 2, 3));
	EXPECT_FALSE(Log.HasPart("OptimizeMemory"));
}

TEST(XWBSPModel, SnapshotGivesBackTheGeometryExactly)
{
	CXR_BSP_Model Model;
	AddFace(Model, {CVec3Dfp64(0, 0, 0), CVec3Dfp64(1, 0, 0), CVec3Dfp64(1, 1, 0)});
	AddFace(Model, {CVec3Dfp64(0, 0, 0.5), CVec3Dfp64(1, 1, 0.5), CVec3Dfp64(0, 1, 0.5), CVec3Dfp64(0.25, 0.75, 0.5)});
	Model.m_lFaces[1].iOriginal = 17;
	Model.m_lFaces[1].m_iBrush = 4;
	const std::vector<CVec3Dfp64> lV(Model.m_lVertices.GetBasePtr(), Model.m_lVertices.GetBasePtr() + Model.m_lVertices.Len());
	const std::vector<uint32> liV(Model.m_liVertices.GetBasePtr(), Model.m_liVertices.GetBasePtr() + Model.m_liVertices.Len());
	const std::vector<CBSP_FaceZdk> lF(Model.m_lFaces.GetBasePtr(), Model.m_lFaces.GetBasePtr() + Model.m_lFaces.Len());

	Model.Move(CXR_BSP_Model::MOVE_TOSNAPSHOT);
	// The structure pass changes everything; the snapshot shares nothing with the lists.
	Model.m_lVertices[0] = CVec3Dfp64(9, 9, 9);
	Model.m_lVertices.Add(CVec3Dfp64(8, 8, 8));
	Model.m_liVertices.SetLen(2);
	Model.m_lFaces.Del(0);
	Model.Move(CXR_BSP_Model::MOVE_FROMSNAPSHOT);

	ASSERT_EQ(Model.m_lVertices.Len(), int(lV.size()));
	for (size_t i = 0; i < lV.size(); i++)
		EXPECT_EQ(Model.m_lVertices[int(i)], lV[i]);
	ASSERT_EQ(Model.m_liVertices.Len(), int(liV.size()));
	for (size_t i = 0; i < liV.size(); i++)
		EXPECT_EQ(Model.m_liVertices[int(i)], liV[i]);
	ASSERT_EQ(Model.m_lFaces.Len(), int(lF.size()));
	for (size_t i = 0; i < lF.size(); i++)
		EXPECT_EQ(FaceFields(Model.m_lFaces[int(i)]), FaceFields(lF[i])) << i;
	// The vertex adder sees the restored list.
	EXPECT_EQ(Model.AddVertex(lV[0], 0.001, 0), 0);
	EXPECT_EQ(Model.AddVertex(CVec3Dfp64(9, 9, 9), 0.001, 0), int(lV.size()));
}

TEST(XWBSPModel, BoxSolidHasSixOutwardPlanes)
{
	TPtr<CSolid> spSolid = CreateSolid(CVec3Dfp64(-1, -2, -3), CVec3Dfp64(4, 5, 6));
	ASSERT_EQ(spSolid->GetNumPlanes(), 6);
	const CPlane3Dfp64 lExpected[6] = {Plane(-1, 0, 0, -1), Plane(1, 0, 0, -4), Plane(0, -1, 0, -2),
		Plane(0, 1, 0, -5), Plane(0, 0, -1, -3), Plane(0, 0, 1, -6)};
	for (int i = 0; i < 6; i++)
	{
		EXPECT_EQ(spSolid->m_lspPlanes[i]->m_Plane.n, lExpected[i].n) << i;
		EXPECT_EQ(spSolid->m_lspPlanes[i]->m_Plane.d, lExpected[i].d) << i;
	}
	EXPECT_EQ(spSolid->m_lVerticesD.Len(), 8);
	EXPECT_EQ(spSolid->ClassifyPoint(CVec3Dfp64(0, 0, 0), 0.001), 2);
	EXPECT_EQ(spSolid->ClassifyPoint(CVec3Dfp64(5, 0, 0), 0.001), 1);
	EXPECT_NEAR(spSolid->GetVolume(), 5.0f * 7.0f * 9.0f, 0.01f);
}

TEST(XWBSPModel, SetOriginMovesGeometryAndKeepsTextureCoordinates)
{
	struct CCase
	{
		CVec3Dfp32 m_Origin;
		bool m_bAbnormal;
	} lCases[] = {
		{CVec3Dfp32(100000.0f, 0, 0), false},
		{CVec3Dfp32(std::nextafter(100000.0f, 200000.0f), 0, 0), true},
		{CVec3Dfp32(16, -32, 48.5f), false},
		{CVec3Dfp32(60000, 60000, 60000), true},
	};
	for (const CCase& Case : lCases)
	{
		CXR_BSP_Model Model;
		AddFace(Model, {CVec3Dfp64(10, 0, 0), CVec3Dfp64(10, 64, 0), CVec3Dfp64(10, 64, 64)});
		CXR_PlaneMapping M;
		M.m_U = CVec3Dfp32(0, 0.5f, 0.25f);
		M.m_UOffset = 3;
		M.m_V = CVec3Dfp32(0, -2, 0);
		M.m_VOffset = -1;
		Model.m_lMappings.Add(M);
		TPtr<CSolid> spSolid = CreateSolid(CVec3Dfp64(0, 0, 0), CVec3Dfp64(8, 8, 8));
		Model.m_lspLeafSolids.Add(spSolid);
		auto TexCoords = [&](const CVec3Dfp64& _p) {
			const CXR_PlaneMapping& m = Model.m_lMappings[0];
			CVec3Dfp32 p(fp32(_p.x), fp32(_p.y), fp32(_p.z));
			return std::make_pair(p.Dot(m.m_U) / m.m_U.LengthSqr() + m.m_UOffset, p.Dot(m.m_V) / m.m_V.LengthSqr() + m.m_VOffset);
		};
		std::vector<std::pair<fp32, fp32>> lBefore;
		for (int i = 0; i < Model.m_lVertices.Len(); i++)
			lBefore.push_back(TexCoords(Model.m_lVertices[i]));
		const fp64 d0 = Model.m_lPlanes[1].d;
		const CVec3Dfp64 n1 = Model.m_lPlanes[1].n;

		CLogCapture Log;
		Model.SetOrigin(Case.m_Origin);
		const CVec3Dfp32 o = Case.m_bAbnormal ? CVec3Dfp32(0, 0, 0) : Case.m_Origin;
		const CVec3Dfp64 od(o.x, o.y, o.z);
		EXPECT_EQ(Log.Count("WARNING: Center of entity was abnormal ("), Case.m_bAbnormal ? 1 : 0);
		if (Case.m_bAbnormal)
		{
			EXPECT_TRUE(Log.Has(std::string("WARNING: Center of entity was abnormal (") + Case.m_Origin.GetFilteredString(0).Str() +
								") Moving entity to Origo"));
		}
		EXPECT_EQ(Model.m_LightRenderPos[0], o);
		EXPECT_EQ(Model.m_lVertices[0], CVec3Dfp64(10, 0, 0) - od);
		EXPECT_DOUBLE_EQ(Model.m_lPlanes[1].d, d0 + n1.Dot(od));
		// The moved point still lies on the moved plane.
		EXPECT_NEAR(Model.m_lPlanes[1].Distance(Model.m_lVertices[1]), 0.0, 1e-6);
		for (int i = 0; i < Model.m_lVertices.Len(); i++)
		{
			std::pair<fp32, fp32> After = TexCoords(Model.m_lVertices[i]);
			EXPECT_NEAR(After.first, lBefore[i].first, 0.05f) << i;
			EXPECT_NEAR(After.second, lBefore[i].second, 0.05f) << i;
		}
		EXPECT_NEAR(spSolid->m_BoundBox.m_Min.x, -o.x, 0.01f);
		EXPECT_NEAR(spSolid->m_BoundBox.m_Max.y, 8.0f - o.y, 0.01f);
	}
}
