// Brush solids: plane and vertex welding with their tolerances, the fixed tables'
// limits, copies and chains, the winding cuts, and the mesh update with the box
// constructor, plane recalculation and transforms.
#include "SolidTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace NSolidTest;
using NTestSupport::FunctionOf;
using NTestSupport::MessageOf;

namespace
{
CPlane3Dfp64 Plane(fp64 _x, fp64 _y, fp64 _z, fp64 _d)
{
	return CPlane3Dfp64(CVec3Dfp64(_x, _y, _z), _d);
}

// The six planes of the unit cube in CreateFromBox's order.
std::vector<CPlane3Dfp64> CubePlanes(fp64 _Size = 1.0)
{
	return {Plane(1, 0, 0, -_Size), Plane(-1, 0, 0, 0), Plane(0, 1, 0, -_Size), Plane(0, -1, 0, 0),
		Plane(0, 0, 1, -_Size), Plane(0, 0, -1, 0)};
}

std::vector<CVec3Dfp64> Points(const CSolid_Winding& _w)
{
	return std::vector<CVec3Dfp64>(_w.GetBasePtr(), _w.GetBasePtr() + _w.Len());
}

CSolid_Winding WindingOf(const std::vector<CVec3Dfp64>& _l)
{
	CSolid_Winding w;
	for (const CVec3Dfp64& p : _l)
		w.Add(p);
	return w;
}

// A regular _n-gon of radius 10 in the plane z = 0.
CSolid_Winding Polygon(int _n)
{
	CSolid_Winding w;
	for (int i = 0; i < _n; i++)
	{
		const fp64 a = -2.0 * 3.14159265358979323846 * i / _n; // clockwise from +z
		w.Add(CVec3Dfp64(10 * std::cos(a), 10 * std::sin(a), 0));
	}
	return w;
}

bool EndsWith(const std::string& _s, const std::string& _End)
{
	return _s.size() >= _End.size() && _s.compare(_s.size() - _End.size(), _End.size(), _End) == 0;
}

void ExpectPoint(const CVec3Dfp64& _a, const CVec3Dfp64& _b)
{
	EXPECT_NEAR(_a.x, _b.x, 1e-6);
	EXPECT_NEAR(_a.y, _b.y, 1e-6);
	EXPECT_NEAR(_a.z, _b.z, 1e-6);
}
} // namespace

TEST(Solid, AddPlaneToleranceTable)
{
	struct CCase
	{
		CPlane3Dfp64 m_Plane;
		int m_Index;
	};
	const CCase lCases[] = {
		{Plane(0, 0, 1, -10), 0},     // equal to (0,0,1,-10.005): within 0.01
		{Plane(0, 0, 1, -10.02), 1},  // 0.015 away: new
		{Plane(0, 0, -1, 10), 2},     // the opposite plane is never equal
		{Plane(0.00001, 0, 1, -10), 0}, // within 0.0001 of parallel
	};
	CSolid Solid;
	ASSERT_EQ(Solid.AddPlane(Plane(0, 0, 1, -10.005)), 0);
	for (const CCase& c : lCases)
		EXPECT_EQ(Solid.AddPlane(c.m_Plane), c.m_Index) << c.m_Plane.d;
	EXPECT_EQ(Solid.GetNumPlanes(), 3);
	// The object form keeps a new plane object itself and drops an equal one.
	TPtr<CSolid_Plane> spNew = new CSolid_Plane(Plane(1, 0, 0, 0));
	EXPECT_EQ(Solid.AddPlane(spNew), 3);
	EXPECT_EQ(Solid.m_lspPlanes[3].Get(), spNew.Get());
	EXPECT_EQ(Solid.AddPlane(TPtr<CSolid_Plane>(new CSolid_Plane(Plane(1, 0, 0, 0.001)))), 3);
	EXPECT_EQ(Solid.m_lspPlanes[2]->m_PlaneF.n.z, -1.0f);
}

// The hashed welding tables of a mesh build answer exactly as the plain searches:
// points near each other and near the grid's cell sides (where the first one met
// decides), non-finite and huge coordinates, and both limits.
TEST(Solid, WeldTableMatchesThePlainSearch)
{
	const fp64 Cell = 1.0 / 256.0;
	const fp64 Inf = std::numeric_limits<fp64>::infinity(), NaN = std::numeric_limits<fp64>::quiet_NaN();
	const fp64 lBase[] = {0.0, -0.0, 1.0, 16.0, -16.0, 0.0625, 64.0 + 0.5 * Cell, -3.0 - 0.5 * Cell, 0.5 * Cell, 1.0e8, -1.0e8,
		1.0e30, Inf, -Inf, NaN};
	const fp64 lOffset[] = {0.0, 0.00005, -0.00005, 0.0000999, -0.0000999, 0.0001, -0.0001, 0.00011, -0.00011, 0.00019,
		0.00021, -0.0002, 0.4 * Cell};
	const int nBase = int(sizeof(lBase) / sizeof(lBase[0])), nOffset = int(sizeof(lOffset) / sizeof(lOffset[0]));
	uint32 Seed = 99;
	auto Next = [&Seed](int _Range) {
		Seed = Seed * 1103515245u + 12345u;
		return int((Seed >> 8) % uint32(_Range));
	};
	auto Coordinate = [&]() { return lBase[Next(nBase)] + lOffset[Next(nOffset)]; };

	CSolid_WeldTable Table;
	CVec3Dfp64 lVD[SOLID_MAXTEMPVERTICES];
	CVec3Dfp32 lV[SOLID_MAXTEMPVERTICES];
	int nV = 0;
	bool bFull = false;
	for (int i = 0; i < 4000 && !bFull; i++)
	{
		const CVec3Dfp64 p(Coordinate(), Coordinate(), (i % 3) ? Coordinate() : 7.0);
		std::string PlainMessage, TableMessage;
		int iPlain = -1, iTable = -1;
		const std::string PlainFunction =
			FunctionOf([&] { iPlain = CSolid::AddTempVertex(lVD, lV, nV, SOLID_MAXTEMPVERTICES, p); }, &PlainMessage);
		const std::string TableFunction = FunctionOf([&] { iTable = Table.AddVertex(p); }, &TableMessage);
		ASSERT_EQ(iTable, iPlain) << i;
		ASSERT_EQ(TableFunction, PlainFunction);
		ASSERT_EQ(TableMessage, PlainMessage);
		bFull = !PlainMessage.empty();
	}
	ASSERT_TRUE(bFull); // the stream reached the limit
	ASSERT_EQ(Table.m_nV, nV);
	EXPECT_EQ(memcmp(Table.m_lVD, lVD, sizeof(CVec3Dfp64) * size_t(nV)), 0);
	EXPECT_EQ(memcmp(Table.m_lV, lV, sizeof(CVec3Dfp32) * size_t(nV)), 0);

	CSolid_Edge lE[SOLID_MAXTEMPEDGES];
	CSolid_EdgeFaces lEF[SOLID_MAXTEMPEDGES];
	int nE = 0;
	bFull = false;
	for (int i = 0; i < 20000 && !bFull; i++)
	{
		const int a = Next(48), b = (Next(4) == 0) ? a : Next(48), Face = Next(100);
		std::string PlainMessage, TableMessage;
		int iPlain = -1, iTable = -1;
		FunctionOf([&] { iPlain = CSolid::AddTempEdge(lE, lEF, nE, SOLID_MAXTEMPEDGES, a, b, Face); }, &PlainMessage);
		FunctionOf([&] { iTable = Table.AddEdge(a, b, Face); }, &TableMessage);
		ASSERT_EQ(iTable, iPlain) << i;
		ASSERT_EQ(TableMessage, PlainMessage);
		bFull = !PlainMessage.empty();
	}
	ASSERT_TRUE(bFull);
	ASSERT_EQ(Table.m_nE, nE);
	for (int e = 0; e < nE; e++)
	{
		ASSERT_EQ(Table.m_lE[e].m_iV[0], lE[e].m_iV[0]);
		ASSERT_EQ(Table.m_lE[e].m_iV[1], lE[e].m_iV[1]);
		ASSERT_EQ(Table.m_lEF[e].m_iFaces[0], lEF[e].m_iFaces[0]);
		ASSERT_EQ(Table.m_lEF[e].m_iFaces[1], lEF[e].m_iFaces[1]);
	}
}

// Whole faces given to the weld table (AddVertices, then AddEdges) weld as the plain
// functions weld them point by point and edge by edge, with either search width,
// through the switch to the grid and up to the first limit reached.
TEST(Solid, WeldTableFacesMatchThePlainFunctions)
{
	const fp64 NaN = std::numeric_limits<fp64>::quiet_NaN();
	// Near pairs that weld (within 0.0001) and that do not, far values and one that
	// never welds.
	const fp64 lCoordinate[] = {0.0, 1.0, 1.00005, 1.0002, -3.0, -2.99995, 64.0, 1.0e8, NaN};
	const int nCoordinates = int(sizeof(lCoordinate) / sizeof(lCoordinate[0]));
	for (bool bWide : {false, true})
	{
		Solid_SetWideMeshCuts(bWide);
		uint32 Seed = 7;
		auto Next = [&Seed](int _Range) {
			Seed = Seed * 1103515245u + 12345u;
			return int((Seed >> 8) % uint32(_Range));
		};
		CSolid_WeldTable Table;
		CVec3Dfp64 lVD[SOLID_MAXTEMPVERTICES];
		CVec3Dfp32 lV[SOLID_MAXTEMPVERTICES];
		CSolid_Edge lE[SOLID_MAXTEMPEDGES];
		CSolid_EdgeFaces lEF[SOLID_MAXTEMPEDGES];
		int nV = 0, nE = 0;
		std::vector<CVec3Dfp64> lPoints;
		std::string PlainMessage, TableMessage;
		for (int f = 0; f < 1000 && PlainMessage.empty(); f++)
		{
			const int n = 3 + Next(6);
			// Half the points again one of the points so far (as neighbouring faces
			// share corners), moved by up to twice the reach on one axis.
			CVec3Dfp64 lP[8];
			for (int k = 0; k < n; k++)
			{
				if (!lPoints.empty() && Next(2))
				{
					lP[k] = lPoints[size_t(Next(int(lPoints.size())))];
					lP[k].k[Next(3)] += 0.00005 * fp64(Next(5) - 2);
				}
				else
					lP[k] = CVec3Dfp64(lCoordinate[Next(nCoordinates)] + Next(64), lCoordinate[Next(nCoordinates)],
						lCoordinate[Next(nCoordinates)]);
				lPoints.push_back(lP[k]);
			}
			uint32 liPlainV[8], liTableV[8];
			int liPlainE[8], liTableE[8];
			FunctionOf(
				[&] {
					for (int k = 0; k < n; k++)
						liPlainV[k] = uint32(CSolid::AddTempVertex(lVD, lV, nV, SOLID_MAXTEMPVERTICES, lP[k]));
					for (int k = 0; k < n; k++)
						liPlainE[k] = CSolid::AddTempEdge(lE, lEF, nE, SOLID_MAXTEMPEDGES, int(liPlainV[k]), int(liPlainV[(k + 1) % n]), f);
				},
				&PlainMessage);
			FunctionOf(
				[&] {
					Table.AddVertices(lP, n, liTableV);
					Table.AddEdges(liTableV, n, f, liTableE);
				},
				&TableMessage);
			ASSERT_EQ(TableMessage, PlainMessage) << bWide << " face " << f;
			if (!PlainMessage.empty())
				break;
			for (int k = 0; k < n; k++)
			{
				ASSERT_EQ(liTableV[k], liPlainV[k]) << bWide << " face " << f;
				ASSERT_EQ(liTableE[k], liPlainE[k]) << bWide << " face " << f;
			}
		}
		ASSERT_FALSE(PlainMessage.empty()); // a limit was reached
		ASSERT_EQ(Table.m_nV, nV);
		ASSERT_EQ(Table.m_nE, nE);
		EXPECT_EQ(memcmp(Table.m_lVD, lVD, sizeof(CVec3Dfp64) * size_t(nV)), 0);
		EXPECT_EQ(memcmp(Table.m_lV, lV, sizeof(CVec3Dfp32) * size_t(nV)), 0);
		for (int e = 0; e < nE; e++)
		{
			ASSERT_EQ(Table.m_lEF[e].m_iFaces[0], lEF[e].m_iFaces[0]);
			ASSERT_EQ(Table.m_lEF[e].m_iFaces[1], lEF[e].m_iFaces[1]);
		}
	}
	Solid_SetWideMeshCuts(true);
}

TEST(Solid, WeldingTablesAndLimits)
{
	CVec3Dfp64 lVD[SOLID_MAXTEMPVERTICES];
	CVec3Dfp32 lV[SOLID_MAXTEMPVERTICES];
	int nV = 0;
	EXPECT_EQ(CSolid::AddTempVertex(lVD, lV, nV, 256, CVec3Dfp64(1, 2, 3)), 0);
	EXPECT_EQ(CSolid::AddTempVertex(lVD, lV, nV, 256, CVec3Dfp64(1, 2, 3.00005)), 0);
	EXPECT_EQ(CSolid::AddTempVertex(lVD, lV, nV, 256, CVec3Dfp64(1, 2, 3.0002)), 1);
	EXPECT_EQ(lVD[0].z, 3.0); // the first vertex met is kept, not an average
	EXPECT_EQ(nV, 2);
	for (int i = 2; i < 256; i++)
		ASSERT_EQ(CSolid::AddTempVertex(lVD, lV, nV, 256, CVec3Dfp64(i, 0, 0)), i);
	std::string Message;
	EXPECT_TRUE(EndsWith(FunctionOf([&] { CSolid::AddTempVertex(lVD, lV, nV, 256, CVec3Dfp64(-7, 0, 0)); }, &Message),
		"CSolid::AddTempVertex"));
	EXPECT_EQ(Message, "Out of vertices.");
	EXPECT_EQ(nV, 256);
	EXPECT_EQ(CSolid::AddTempVertex(lVD, lV, nV, 256, CVec3Dfp64(5, 0, 0)), 5); // a known one still welds

	CSolid_Edge lE[SOLID_MAXTEMPEDGES];
	CSolid_EdgeFaces lEF[SOLID_MAXTEMPEDGES];
	int nE = 0;
	EXPECT_EQ(CSolid::AddTempEdge(lE, lEF, nE, 512, 7, 5, 0), 0);
	EXPECT_EQ(CSolid::AddTempEdge(lE, lEF, nE, 512, 5, 7, 3), 0);
	EXPECT_EQ(lEF[0].m_iFaces[0], 0);
	EXPECT_EQ(lEF[0].m_iFaces[1], 3);
	EXPECT_EQ(CSolid::AddTempEdge(lE, lEF, nE, 512, 7, 5, 4), 0); // a third face replaces the second
	EXPECT_EQ(lEF[0].m_iFaces[1], 4);
	for (int i = 1; i < 512; i++)
		ASSERT_EQ(CSolid::AddTempEdge(lE, lEF, nE, 512, i, i + 1000, 1), i);
	EXPECT_TRUE(EndsWith(FunctionOf([&] { CSolid::AddTempEdge(lE, lEF, nE, 512, 1, 2, 1); }, &Message), "CSolid::AddTempEdge"));
	EXPECT_EQ(Message, "Out of edges.");
	EXPECT_EQ(nE, 512);

	// The unlimited forms on the solid's own lists.
	CSolid Solid;
	EXPECT_EQ(Solid.AddVertex(CVec3Dfp64(1, 2, 3)), 0);
	EXPECT_EQ(Solid.AddVertex(CVec3Dfp64(1, 2, 3.00005)), 0);
	EXPECT_EQ(Solid.AddVertex(CVec3Dfp64(1, 2, 4)), 1);
	EXPECT_EQ(Solid.AddEdge(0, 1), 0);
	EXPECT_EQ(Solid.AddEdge(1, 0), 0);
	EXPECT_EQ(Solid.m_lEdgeFaces.Len(), 1);
	EXPECT_EQ(Solid.m_lEdgeFaces[0].m_iFaces[0], -1);
	EXPECT_EQ(Solid.m_lVerticesD.Len(), 2);
}

TEST(Solid, DefaultsBoundAndOrdering)
{
	CSolid Solid;
	CXR_MediumDesc Solidium;
	Solidium.SetSolid();
	EXPECT_TRUE(Solid.m_Medium.Equal(Solidium));
	EXPECT_EQ(uint32(Solid.m_Color), 0xFFFFFFFFu);
	Solid.UpdateBound();
	EXPECT_EQ(Solid.m_BoundRadius, 0.0f);
	EXPECT_EQ(Solid.m_BoundBox.m_Max.x, 0.0f);

	CSolid Air, Flagged;
	Air.m_Medium.SetAir();
	Flagged.m_Medium.SetAir();
	Flagged.m_BrushFlags = 1;
	// The brush-flag rule comes before the mediums; without it the mediums decide.
	EXPECT_TRUE(Flagged.SortsBefore(Solid, true));
	EXPECT_FALSE(Solid.SortsBefore(Flagged, true));
	EXPECT_TRUE(Solid.SortsBefore(Air, false));
	EXPECT_FALSE(Air.SortsBefore(Solid, false));
	EXPECT_EQ(Solid.CompareMedium(Air), Solid.m_Medium.Compare(Air.m_Medium));
	EXPECT_FALSE(Solid.IsMediumEqual(Air));
	Air.CopyAttributes(Flagged);
	EXPECT_EQ(Air.m_BrushFlags, 1);
}

TEST(Solid, MemoryUsageAddsItsParts)
{
	TPtr<CSolid> spBox = BoxSolid(CVec3Dfp64(0, 0, 0), CVec3Dfp64(1, 1, 1));
	TPtr<CSolid_MappingMAP> spMap = new CSolid_MappingMAP;
	spMap->m_SurfaceName = "ROCK";
	spBox->m_lspPlanes[0]->m_spMapping = spMap.Get();
	spBox->OptimizeMemory();
	int Expected = int(sizeof(CSolid)) + 6 * int(sizeof(CSolid_Plane)) + spMap->GetMemorySize();
	for (int i = 0; i < 6; i++)
		Expected += spBox->m_lspFaces[i]->GetMemoryUsage();
	Expected += 6 * int(sizeof(spCSolid_Plane)) + 8 * int(sizeof(CVec3Dfp32) + sizeof(CVec3Dfp64)) +
		12 * int(sizeof(CSolid_Edge) + sizeof(CSolid_EdgeFaces)) + 6 * int(sizeof(spCSolid_Face));
	EXPECT_EQ(spBox->GetMemoryUsage(), Expected);
	EXPECT_EQ(spBox->m_lspFaces[0]->GetMemoryUsage(),
		int(sizeof(CSolid_Face)) + 4 * int(sizeof(int) + sizeof(uint32) + sizeof(CVec2Dfp32)));
	EXPECT_EQ(CheckSolid(*spBox), "");
}

TEST(Solid, CopiesOwnTheirPlanesFacesAndMappings)
{
	TPtr<CSolid> spSource = BoxSolid(CVec3Dfp64(0, 0, 0), CVec3Dfp64(64, 64, 64));
	TPtr<CSolid_MappingMAP> spMap = new CSolid_MappingMAP;
	spMap->m_SurfaceName = "ROCK";
	spSource->m_lspPlanes[0]->m_spMapping = spMap.Get();
	spSource->m_iNode = 9;
	spSource->m_BrushFlags = 0x80;

	TPtr<CSolid> spCopy = spSource->Duplicate();
	ASSERT_EQ(CheckSolid(*spCopy), "");
	EXPECT_EQ(spCopy->m_iNode, 9);
	EXPECT_EQ(spCopy->m_BrushFlags, 0x80);
	for (int i = 0; i < 6; i++)
	{
		EXPECT_EQ(spCopy->m_lspFaces[i]->m_spPlane.Get(), spCopy->m_lspPlanes[i].Get());
		EXPECT_NE(spCopy->m_lspPlanes[i].Get(), spSource->m_lspPlanes[i].Get());
		EXPECT_NE(spCopy->m_lspFaces[i].Get(), spSource->m_lspFaces[i].Get());
	}
	ASSERT_TRUE(spCopy->m_lspPlanes[0]->m_spMapping);
	EXPECT_NE(spCopy->m_lspPlanes[0]->m_spMapping.Get(), spMap.Get());
	static_cast<CSolid_MappingMAP*>(spCopy->m_lspPlanes[0]->m_spMapping.Get())->m_Mapping.m_UOffset = 5;
	EXPECT_EQ(spMap->m_Mapping.m_UOffset, 0.0f);
	spCopy->m_lVerticesD[0].x = 99;
	EXPECT_EQ(spSource->m_lVerticesD[0].x, 64.0);

	// Chain links are not copied.
	CSolid Other;
	Other.LinkAfter(spCopy);
	CSolid Assigned;
	Assigned = Other;
	EXPECT_FALSE(Assigned.m_spNext);
	EXPECT_EQ(Other.m_spNext.Get(), spCopy.Get());
	Other.Unlink();
}

TEST(Solid, ChainsLinkUnlinkAndRejectNull)
{
	TPtr<CSolid> spA = new CSolid, spB = new CSolid, spC = new CSolid;
	spB->LinkAfter(spC); // B -> C
	spA->LinkAfter(spB); // A -> B -> C
	EXPECT_EQ(spA->GetLast(), spC.Get());
	EXPECT_EQ(spC->m_pPrev, spB.Get());
	spB->Unlink(); // A -> C
	EXPECT_EQ(spA->m_spNext.Get(), spC.Get());
	EXPECT_EQ(spC->m_pPrev, spA.Get());
	EXPECT_FALSE(spB->m_spNext);
	EXPECT_EQ(spB->m_pPrev, nullptr);
	spB->LinkAfter(spC); // A -> B -> C again, placed in front of C
	EXPECT_EQ(spA->m_spNext.Get(), spB.Get());
	EXPECT_EQ(spB->m_spNext.Get(), spC.Get());

	std::string Message;
	const std::string Function = FunctionOf([&] { spC->LinkAfter(TPtr<CSolid>()); }, &Message);
	EXPECT_EQ(Message, "spLink == NULL");
	EXPECT_NE(Function.find("LinkAfter"), std::string::npos);
	EXPECT_EQ(spC->m_pPrev, spB.Get());
}

namespace
{
void* ReleaseLongChain(void* _pCount)
{
	TPtr<CSolid> spFirst = new CSolid;
	for (int i = 1; i < 100000; i++)
	{
		TPtr<CSolid> spSolid = new CSolid;
		spSolid->LinkAfter(spFirst);
		spFirst = spSolid;
	}
	int n = 0;
	for (CSolid* p = spFirst; p; p = p->m_spNext)
		n++;
	*static_cast<int*>(_pCount) = n;
	spFirst = nullptr; // releases the whole chain
	return nullptr;
}
} // namespace

TEST(Solid, ChainOfAHundredThousandIsReleasedOnASmallStack)
{
	pthread_attr_t Attr;
	pthread_attr_init(&Attr);
	pthread_attr_setstacksize(&Attr, 256 * 1024);
	int Count = 0;
	pthread_t Thread;
	ASSERT_EQ(pthread_create(&Thread, &Attr, ReleaseLongChain, &Count), 0);
	pthread_join(Thread, nullptr);
	pthread_attr_destroy(&Attr);
	EXPECT_EQ(Count, 100000);
}

TEST(Solid, WindingCuts)
{
	const CSolid_Winding Base = CSolid::CreateBaseWinding(Plane(0, 0, 1, -10));
	ASSERT_EQ(Base.Len(), 4);
	const CVec3Dfp64 lBase[4] = {CVec3Dfp64(0, -1e8, 10), CVec3Dfp64(-1e8, 0, 10), CVec3Dfp64(0, 1e8, 10),
		CVec3Dfp64(1e8, 0, 10)};
	for (int i = 0; i < 4; i++)
		ExpectPoint(Base[i], lBase[i]);

	CSolid_Winding w = WindingOf(Points(Base));
	CutWindingBack(w, Plane(1, 0, 0, 0));
	ASSERT_EQ(w.Len(), 3);
	ExpectPoint(w[0], lBase[0]);
	ExpectPoint(w[1], lBase[1]);
	ExpectPoint(w[2], lBase[2]);
	w = WindingOf(Points(Base));
	CutWindingFront(w, Plane(1, 0, 0, 0));
	ASSERT_EQ(w.Len(), 3);
	ExpectPoint(w[0], lBase[0]);
	ExpectPoint(w[1], lBase[2]);
	ExpectPoint(w[2], lBase[3]);

	// A point within 0.00001 counts as on the plane: kept, no crossing beside it.
	const std::vector<CVec3Dfp64> lTri = {CVec3Dfp64(0.000005, 0, 0), CVec3Dfp64(-1, 1, 0), CVec3Dfp64(-1, -1, 0)};
	w = WindingOf(lTri);
	CutWindingBack(w, Plane(1, 0, 0, 0));
	EXPECT_EQ(w.Len(), 3);
	w = WindingOf(lTri);
	CutWindingFront(w, Plane(1, 0, 0, 0));
	EXPECT_EQ(w.Len(), 1);

	// Wholly in front: cleared by the back cut, kept by the front cut; in the plane:
	// kept by both.
	const CSolid_Winding Square = Polygon(4);
	w = WindingOf(Points(Square));
	CutWindingBack(w, Plane(0, 0, -1, 5));
	EXPECT_EQ(w.Len(), 0);
	w = WindingOf(Points(Square));
	CutWindingFront(w, Plane(0, 0, -1, 5));
	EXPECT_EQ(w.Len(), 4);
	for (bool bBack : {false, true})
	{
		w = WindingOf(Points(Square));
		bBack ? CutWindingBack(w, Plane(0, 0, 1, 0)) : CutWindingFront(w, Plane(0, 0, 1, 0));
		EXPECT_EQ(w.Len(), 4);
	}
	CSolid_Winding Empty;
	CutWindingBack(Empty, Plane(1, 0, 0, 0));
	EXPECT_EQ(Empty.Len(), 0);
}

// The point-array cut gives CutWindingBack's points and tells which are copies of
// input points; a winding with nothing in front is left alone (-1).
TEST(Solid, PointCutNamesTheCopiedPoints)
{
	const CVec3Dfp64 lSquare[4] = {CVec3Dfp64(0, 0, 0), CVec3Dfp64(2, 0, 0), CVec3Dfp64(2, 2, 0), CVec3Dfp64(0, 2, 0)};
	CVec3Dfp64 lOut[SOLID_MAXWINDING + 2];
	int liSource[SOLID_MAXWINDING + 2];
	ASSERT_EQ(CutWindingPointsBack(lSquare, 4, Plane(1, 0, 0, -1), lOut, liSource), 4);
	CSolid_Winding w = WindingOf(std::vector<CVec3Dfp64>(lSquare, lSquare + 4));
	CutWindingBack(w, Plane(1, 0, 0, -1));
	ASSERT_EQ(w.Len(), 4);
	const int lExpected[4] = {0, -1, -1, 3};
	for (int k = 0; k < 4; k++)
	{
		EXPECT_EQ(memcmp(&lOut[k], &w[k], sizeof(CVec3Dfp64)), 0) << k;
		EXPECT_EQ(liSource[k], lExpected[k]) << k;
	}
	EXPECT_EQ(CutWindingPointsBack(lSquare, 4, Plane(1, 0, 0, -5), lOut, liSource), -1);
	EXPECT_EQ(CutWindingPointsBack(lSquare, 4, Plane(1, 0, 0, 5), lOut), 0);
	EXPECT_EQ(CutWindingPointsBack(lSquare, 0, Plane(1, 0, 0, 0), lOut), -1);
}

TEST(Solid, WindingLimitLeavesTheWindingUnchanged)
{
	// 127 points cut so that one corner becomes two: 128 would be kept.
	CSolid_Winding w = Polygon(127);
	const std::vector<CVec3Dfp64> lBefore = Points(w);
	std::string Message;
	EXPECT_TRUE(EndsWith(FunctionOf([&] { CutWindingBack(w, Plane(1, 0, 0, -9.9999)); }, &Message), "::CutWindingBack"));
	EXPECT_EQ(Message, "Too many vertices.");
	EXPECT_EQ(Points(w).size(), lBefore.size());
	EXPECT_EQ(w[5].x, lBefore[5].x);
	// An input of 128 points is refused before anything is written.
	CSolid_Winding Big = Polygon(128);
	EXPECT_TRUE(EndsWith(FunctionOf([&] { CutWindingFront(Big, Plane(0, 0, 1, -100)); }, &Message), "::CutWindingFront"));
	EXPECT_EQ(Message, "Too many vertices.");
	EXPECT_EQ(Big.Len(), 128);
}

TEST(Solid, CreateFromBox)
{
	TPtr<CSolid> spBox = BoxSolid(CVec3Dfp64(0, 0, 0), CVec3Dfp64(64, 32, 16));
	const CSolid& Box = *spBox;
	ASSERT_EQ(CheckSolid(Box), "");
	const CPlane3Dfp64 lPlanes[6] = {Plane(1, 0, 0, -64), Plane(-1, 0, 0, 0), Plane(0, 1, 0, -32), Plane(0, -1, 0, 0),
		Plane(0, 0, 1, -16), Plane(0, 0, -1, 0)};
	ASSERT_EQ(Box.m_lspPlanes.Len(), 6);
	for (int i = 0; i < 6; i++)
	{
		EXPECT_TRUE(Box.m_lspPlanes[i]->m_Plane.AlmostEqual(lPlanes[i], 0.0)) << i;
		ASSERT_EQ(Box.m_lspFaces[i]->m_liVertices.Len(), 4);
		// Clockwise from in front: the plane through the first three vertices taken
		// as (0, 2, 1) faces the same way as the face's plane.
		const uint32* piV = Box.m_lspFaces[i]->m_liVertices.GetBasePtr();
		CPlane3Dfp64 P;
		P.Create(Box.m_lVerticesD[int(piV[0])], Box.m_lVerticesD[int(piV[2])], Box.m_lVerticesD[int(piV[1])]);
		EXPECT_GT(P.n.Dot(lPlanes[i].n), 0.999) << i;
	}
	EXPECT_EQ(Box.m_lVerticesD.Len(), 8);
	EXPECT_EQ(Box.m_lEdges.Len(), 12);
	EXPECT_EQ(Box.m_BoundBox.m_Min.x, 0.0f);
	EXPECT_EQ(Box.m_BoundBox.m_Max.x, 64.0f);
	EXPECT_EQ(Box.m_BoundBox.m_Max.y, 32.0f);
	EXPECT_EQ(Box.m_BoundBox.m_Max.z, 16.0f);
	EXPECT_EQ(Box.m_BoundPos.x, 32.0f);
	EXPECT_EQ(Box.m_BoundPos.y, 16.0f);
	EXPECT_EQ(Box.m_BoundPos.z, 8.0f);
	EXPECT_NEAR(Box.m_BoundRadius, std::sqrt(32.0f * 32 + 16 * 16 + 8 * 8), 1e-4);

	// A box with no inside yields no faces.
	EXPECT_EQ(BoxSolid(CVec3Dfp64(0, 0, 0), CVec3Dfp64(-1, 1, 1))->m_lspFaces.Len(), 0);
}

TEST(Solid, MeshUpdateCases)
{
	// A seventh plane touching only a corner gets no face and leaves.
	std::vector<CPlane3Dfp64> l = CubePlanes();
	CVec3Dfp64 n(1, 1, 1);
	n.Normalize();
	l.push_back(CPlane3Dfp64(n, -n.Dot(CVec3Dfp64(1, 1, 1))));
	TPtr<CSolid> spCorner = SolidOf(l);
	EXPECT_EQ(CheckSolid(*spCorner), "");
	EXPECT_EQ(spCorner->m_lspPlanes.Len(), 6);
	EXPECT_EQ(spCorner->m_lVerticesD.Len(), 8);

	// The same plane twice: both copies keep a face with the same vertices and edges.
	l = CubePlanes();
	l.push_back(l[2]);
	TPtr<CSolid> spTwice = SolidOf(l);
	ASSERT_EQ(spTwice->m_lspFaces.Len(), 7);
	for (int k = 0; k < 4; k++)
	{
		EXPECT_EQ(spTwice->m_lspFaces[2]->m_liVertices[k], spTwice->m_lspFaces[6]->m_liVertices[k]);
		EXPECT_EQ(spTwice->m_lspFaces[2]->m_liEdges[k], spTwice->m_lspFaces[6]->m_liEdges[k]);
	}
	EXPECT_EQ(spTwice->m_lEdges.Len(), 12);

	// Two opposite planes at one place: a slab of zero thickness has no faces.
	TPtr<CSolid> spSlab = SolidOf({Plane(1, 0, 0, -1), Plane(-1, 0, 0, 0), Plane(0, 1, 0, -1), Plane(0, -1, 0, 0),
		Plane(0, 0, 1, -1), Plane(0, 0, -1, 1)});
	EXPECT_EQ(spSlab->m_lspFaces.Len(), 0);
	EXPECT_EQ(spSlab->m_lspPlanes.Len(), 0);
	EXPECT_EQ(spSlab->m_lVerticesD.Len(), 0);
	EXPECT_EQ(spSlab->m_BoundRadius, 0.0f);

	// Meshing again replaces every list; a face someone else holds is left alone.
	TPtr<CSolid> spAgain = BoxSolid(CVec3Dfp64(0, 0, 0), CVec3Dfp64(1, 1, 1));
	TPtr<CSolid_Face> spHeld = spAgain->m_lspFaces[0];
	const uint32 iHeld = spHeld->m_liVertices[0];
	spAgain->m_lspPlanes[0]->SetPlane(Plane(std::sqrt(0.5), std::sqrt(0.5), 0, -1.5 * std::sqrt(0.5))); // x + y <= 1.5
	spAgain->m_lspFaces[1]->m_Flags = 3;
	spAgain->UpdateMesh();
	EXPECT_EQ(CheckSolid(*spAgain), "");
	EXPECT_NE(spAgain->m_lspFaces[0].Get(), spHeld.Get());
	EXPECT_EQ(spHeld->m_liVertices[0], iHeld);
	EXPECT_EQ(spAgain->m_lspFaces[1]->m_Flags, 0);
	EXPECT_EQ(spAgain->m_lVerticesD.Len(), 8);
	EXPECT_TRUE(spAgain->HasVertex(CVec3Dfp64(0.5, 1, 1), 1e-6));

	// Regular solids of many planes pass the checker.
	for (int n : {4, 20, 64, 90})
	{
		TPtr<CSolid> spBall = SolidOf(SpherePlanes(n, 100));
		EXPECT_EQ(spBall->m_lspFaces.Len(), n);
		EXPECT_EQ(CheckSolid(*spBall), "") << n;
	}
}

TEST(Solid, FailingMeshUpdateLeavesTheSolidAsItWas)
{
	// A meshed box given the planes of a 150-plane ball, which needs about 296 vertices.
	TPtr<CSolid> spSolid = BoxSolid(CVec3Dfp64(0, 0, 0), CVec3Dfp64(1, 1, 1));
	spSolid->m_lspPlanes = SolidOf(SpherePlanes(150, 100), false)->m_lspPlanes;
	EXPECT_EQ(MessageOf([&] { spSolid->UpdateMesh(); }), "Out of vertices.");
	EXPECT_EQ(spSolid->m_lspPlanes.Len(), 150);
	EXPECT_EQ(spSolid->m_lspFaces.Len(), 6);
	EXPECT_EQ(spSolid->m_lVerticesD.Len(), 8);
	EXPECT_EQ(spSolid->m_lEdges.Len(), 12);
	EXPECT_EQ(spSolid->m_BoundBox.m_Max.x, 1.0f);

	// A face of more than 127 corners: a 130-sided prism whose top comes first.
	std::vector<CPlane3Dfp64> lPrism = {Plane(0, 0, 1, -1)};
	for (int i = 0; i < 130; i++)
	{
		const fp64 a = 2.0 * 3.14159265358979323846 * i / 130;
		lPrism.push_back(Plane(std::cos(a), std::sin(a), 0, -10));
	}
	lPrism.push_back(Plane(0, 0, -1, 0));
	TPtr<CSolid> spPrism = SolidOf(lPrism, false);
	EXPECT_EQ(MessageOf([&] { spPrism->UpdateMesh(); }), "Too many vertices.");
	EXPECT_EQ(spPrism->m_lspPlanes.Len(), 132);
	EXPECT_EQ(spPrism->m_lspFaces.Len(), 0);
}

TEST(Solid, DegeneratePlaneSetsGiveADefinedResult)
{
	const fp64 NaN = std::numeric_limits<fp64>::quiet_NaN(), Inf = std::numeric_limits<fp64>::infinity();
	// Planes without a half-space (not finite, zero normal) get no face and cut nothing.
	for (const CPlane3Dfp64& Bad : {Plane(NaN, 0, 0, 0), Plane(1, 0, 0, Inf), Plane(0, 0, 0, 5), Plane(0, 0, 0, -5),
			 Plane(Inf, Inf, 0, 0)})
	{
		std::vector<CPlane3Dfp64> l = CubePlanes();
		l.insert(l.begin() + 3, Bad);
		TPtr<CSolid> spSolid = SolidOf(l);
		EXPECT_EQ(CheckSolid(*spSolid), "");
		EXPECT_EQ(spSolid->m_lspFaces.Len(), 6);
	}
	// Three planes through one line enclose only the line: every face collapses.
	TPtr<CSolid> spLine = SolidOf({Plane(1, 0, 0, 0), Plane(-0.5, std::sqrt(0.75), 0, 0), Plane(-0.5, -std::sqrt(0.75), 0, 0)});
	for (int f = 0; f < spLine->m_lspFaces.Len(); f++)
		for (int k = 0; k < spLine->m_lspFaces[f]->m_liVertices.Len(); k++)
		{
			const CVec3Dfp64& v = spLine->m_lVerticesD[int(spLine->m_lspFaces[f]->m_liVertices[k])];
			EXPECT_LT(std::fabs(v.x) + std::fabs(v.y), 0.01);
		}
	// An unbounded set keeps faces out to the base winding's reach.
	TPtr<CSolid> spHalf = SolidOf({Plane(0, 0, 1, 0)});
	ASSERT_EQ(spHalf->m_lspFaces.Len(), 1);
	EXPECT_EQ(spHalf->m_lVerticesD.Len(), 4);
	EXPECT_NEAR(spHalf->m_BoundRadius, 1e8, 1e3);
	TPtr<CSolid> spWedge = SolidOf({Plane(0, 0, 1, 0), Plane(1, 0, 0, 0), Plane(0, 1, 0, 0)});
	EXPECT_EQ(spWedge->m_lspFaces.Len(), 3);
}

TEST(Solid, RecalcPlanesAndTransform)
{
	TPtr<CSolid> spCube = BoxSolid(CVec3Dfp64(0, 0, 0), CVec3Dfp64(1, 1, 1));
	std::vector<CPlane3Dfp64> lBefore;
	for (int i = 0; i < 6; i++)
		lBefore.push_back(spCube->m_lspPlanes[i]->m_Plane);
	EXPECT_EQ(spCube->RecalcPlanes(), 6);
	for (int i = 0; i < 6; i++)
		EXPECT_TRUE(spCube->m_lspPlanes[i]->m_Plane.AlmostEqual(lBefore[i], 1e-12)) << i;
	EXPECT_EQ(CheckSolid(*spCube), "");

	CMat4Dfp32 M;
	M.Unit();
	M.SetRow(3, CVec3Dfp32(10, 0, 0));
	spCube->Transform(M, true);
	EXPECT_EQ(CheckSolid(*spCube), "");
	EXPECT_EQ(spCube->m_lspFaces.Len(), 6);
	EXPECT_EQ(spCube->m_lEdges.Len(), 12);
	EXPECT_NEAR(spCube->m_lspPlanes[0]->m_Plane.d, -11.0, 1e-9);
	EXPECT_NEAR(spCube->m_lspPlanes[1]->m_Plane.d, 10.0, 1e-9);
	EXPECT_EQ(spCube->m_BoundPos.x, 10.5f);
}

namespace
{
// FNV-1a over the bytes of what a mesh update or a cut produced.
struct CDigest
{
	uint64 m_h = 14695981039346656037ull;
	void Add(const void* _p, size_t _n)
	{
		const uint8* p = static_cast<const uint8*>(_p);
		for (size_t i = 0; i < _n; i++)
			m_h = (m_h ^ p[i]) * 1099511628211ull;
	}
	template <class T>
	void Add(const T& _v)
	{
		Add(&_v, sizeof(T));
	}
	void AddText(const char* _p) { Add(_p, strlen(_p)); }
};

// The mesh of a solid into _Digest: its double and float vertices, its edges with their
// faces, and per face its vertex and edge lists and its plane.
void DigestMeshOf(const CSolid& _Solid, CDigest& _Digest)
{
	_Digest.Add(_Solid.m_lVerticesD.GetBasePtr(), sizeof(CVec3Dfp64) * size_t(_Solid.m_lVerticesD.Len()));
	_Digest.Add(_Solid.m_lVertices.GetBasePtr(), sizeof(CVec3Dfp32) * size_t(_Solid.m_lVertices.Len()));
	for (int e = 0; e < _Solid.m_lEdges.Len(); e++)
	{
		_Digest.Add(_Solid.m_lEdges[e].m_iV);
		_Digest.Add(_Solid.m_lEdgeFaces[e].m_iFaces);
	}
	for (int f = 0; f < _Solid.m_lspFaces.Len(); f++)
	{
		const CSolid_Face& Face = *_Solid.m_lspFaces[f];
		_Digest.Add(Face.m_liVertices.GetBasePtr(), sizeof(uint32) * size_t(Face.m_liVertices.Len()));
		_Digest.Add(Face.m_liEdges.GetBasePtr(), sizeof(int) * size_t(Face.m_liEdges.Len()));
		_Digest.Add(Face.m_spPlane->m_Plane);
	}
}

// A solid of the given planes with its mesh updated: null, with the error's message
// digested (and kept in _plErrors when given), when the update fails.
TPtr<CSolid> MeshedSolidOrDigestedError(const std::vector<CPlane3Dfp64>& _lPlanes, CDigest& _Digest, std::vector<std::string>* _plErrors = nullptr)
{
	TPtr<CSolid> spSolid = new CSolid;
	for (const CPlane3Dfp64& P : _lPlanes)
		spSolid->m_lspPlanes.Add(TPtr<CSolid_Plane>(new CSolid_Plane(P)));
	try
	{
		spSolid->UpdateMesh();
	}
	catch (CCException& _Ex)
	{
		if (_plErrors)
			_plErrors->push_back(_Ex.GetMessage());
		_Digest.AddText(_Ex.GetMessage());
		return nullptr;
	}
	return spSolid;
}

// Planes of a convex brush of _n planes about the origin: axis planes, bevels and
// random tilts, some at distances that make slabs, corners of many planes or planes
// that cut nothing.
std::vector<CPlane3Dfp64> RandomBrush(std::mt19937& _Rng, int _n)
{
	std::uniform_real_distribution<fp64> U(-1.0, 1.0);
	std::vector<CPlane3Dfp64> l;
	for (int i = 0; i < _n; i++)
	{
		CVec3Dfp64 n(0, 0, 0);
		switch (_Rng() % 4)
		{
		case 0: n.k[_Rng() % 3] = (_Rng() % 2) ? 1.0 : -1.0; break;
		case 1:
			n.k[_Rng() % 3] = (_Rng() % 2) ? 0.70710678118654752 : -0.70710678118654752;
			n.k[_Rng() % 3] += (_Rng() % 2) ? 0.70710678118654752 : -0.70710678118654752;
			break;
		default: n = CVec3Dfp64(U(_Rng), U(_Rng), U(_Rng)); break;
		}
		if (n.LengthSqr() < 1e-6)
			n = CVec3Dfp64(0, 0, 1);
		n.Normalize();
		const fp64 d = (_Rng() % 8 == 0) ? -64.0 : -(16.0 + 240.0 * (U(_Rng) + 1.0) / 2.0);
		l.push_back(CPlane3Dfp64(n, (_Rng() % 5 == 0) ? std::round(d) : d));
		if (_Rng() % 16 == 0)
			l.push_back(l.back()); // a copy of a plane
	}
	return l;
}
} // namespace

// The mesh update and the winding cuts give the same bytes as they always have on a
// thousand generated brushes of 4 to 64 planes and on windings of 3 to 120 points:
// every double and float vertex, edge, edge's faces, face's vertex and edge lists and
// its plane's place, and every cut's points (or its error), digested. The digests
// were taken from the plain implementation of these operations; a faster path must
// leave them as they are.
TEST(Solid, MeshUpdateAndCutsKeepTheirResultsOnManyBrushes)
{
	std::mt19937 Rng(1234);
	CDigest Mesh;
	int nFaces = 0, nCut = 0;
	for (int b = 0; b < 1000; b++)
	{
		const std::vector<CPlane3Dfp64> lPlanes = RandomBrush(Rng, 4 + int(Rng() % 61));
		TPtr<CSolid> spSolid = MeshedSolidOrDigestedError(lPlanes, Mesh);
		if (!spSolid)
			continue;
		DigestMeshOf(*spSolid, Mesh);
		nFaces += spSolid->m_lspFaces.Len();
		Mesh.Add(spSolid->m_BoundRadius);
		Mesh.Add(spSolid->m_BoundPos);
		Mesh.Add(spSolid->m_BoundBox.m_Min);
		Mesh.Add(spSolid->m_BoundBox.m_Max);
	}

	CDigest Cuts;
	std::uniform_real_distribution<fp64> U(-1.0, 1.0);
	for (int c = 0; c < 20000; c++)
	{
		const int n = 3 + int(Rng() % 118);
		CSolid_Winding w;
		const fp64 r = 10.0 + 1000.0 * (U(Rng) + 1.0);
		for (int i = 0; i < n; i++)
		{
			const fp64 a = -2.0 * 3.14159265358979323846 * i / n;
			w.Add(CVec3Dfp64(r * std::cos(a), r * std::sin(a), (Rng() % 4 == 0) ? 0.000004 * U(Rng) : 0.0));
		}
		CVec3Dfp64 Normal(U(Rng), U(Rng), 0.1 * U(Rng));
		if (Rng() % 3 == 0)
			Normal = CVec3Dfp64(1, 0, 0);
		Normal.Normalize();
		// Through the middle, beside it, off to one side or meeting points exactly.
		const fp64 d = (Rng() % 4 == 0) ? 0.0 : r * U(Rng);
		const CPlane3Dfp64 P(Normal, d);
		try
		{
			(c % 2) ? CutWindingBack(w, P) : CutWindingFront(w, P);
		}
		catch (CCException& _Ex)
		{
			Cuts.AddText(_Ex.GetMessage());
		}
		nCut += (w.Len() != n);
		Cuts.Add(w.Len());
		Cuts.Add(w.GetBasePtr(), sizeof(CVec3Dfp64) * size_t(w.Len()));
	}
	// Most brushes have faces and most cuts change their winding.
	EXPECT_GT(nFaces, 5000) << nFaces;
	EXPECT_GT(nCut, 10000) << nCut;
	EXPECT_EQ(Mesh.m_h, 0x3965841091ed7ba7ull) << std::hex << Mesh.m_h;
	EXPECT_EQ(Cuts.m_h, 0x896808b7930fa06cull) << std::hex << Cuts.m_h;
}

// Small brushes, where the fixed costs of a mesh update weigh most, keep their
// results too: boxes, wedges and bevelled blocks of 4 to 12 planes with texture
// mappings on most planes, some with a plane that bounds nothing (zero or non-finite
// normal), a copy of a plane, or an opposite plane that makes a slab. Digested: all
// a mesh update gives (texture coordinates and the plane list included) and what
// the mesh volume gives for the same planes. The digests were taken from the plain
// implementation.
TEST(Solid, SmallBrushMeshesKeepTheirResults)
{
	std::mt19937 Rng(4321);
	std::uniform_real_distribution<fp64> U(-1.0, 1.0);
	CDigest Mesh, Volume;
	int nMeshed = 0;
	for (int b = 0; b < 4000; b++)
	{
		std::vector<CPlane3Dfp64> lPlanes;
		if (b % 3 == 0)
		{
			// An axis box with integer, half or random sides.
			for (int k = 0; k < 3; k++)
			{
				const fp64 Lo = (b % 2) ? std::round(64.0 * U(Rng)) : 64.0 * U(Rng);
				const fp64 Hi = Lo + ((b % 5 == 0) ? 0.5 : 1.0 + std::round(100.0 * (U(Rng) + 1.0)));
				CVec3Dfp64 n(0, 0, 0);
				n.k[k] = 1.0;
				lPlanes.push_back(CPlane3Dfp64(n, -Hi));
				n.k[k] = -1.0;
				lPlanes.push_back(CPlane3Dfp64(n, Lo));
			}
			// A bevel or two.
			for (int e = int(Rng() % 3); e > 0; e--)
			{
				const CPlane3Dfp64 Bevel = RandomBrush(Rng, 1)[0];
				const int iAt = int(Rng() % lPlanes.size());
				lPlanes.insert(lPlanes.begin() + iAt, Bevel);
			}
		}
		else
			lPlanes = RandomBrush(Rng, 4 + int(Rng() % 9));
		const int iAt = int(Rng() % lPlanes.size());
		switch (Rng() % 12)
		{
		case 0: lPlanes.insert(lPlanes.begin() + iAt, CPlane3Dfp64(CVec3Dfp64(0, 0, 0), -5.0)); break;
		case 1:
			lPlanes.insert(lPlanes.begin() + iAt, CPlane3Dfp64(CVec3Dfp64(std::numeric_limits<fp64>::quiet_NaN(), 0, 1), -5.0));
			break;
		case 2:
		{
			// The opposite of a plane: a slab of zero thickness, or a thin one.
			const CPlane3Dfp64 P = lPlanes[size_t(iAt)];
			lPlanes.push_back(CPlane3Dfp64(-P.n, (Rng() % 2) ? -P.d : -P.d + 0.0004));
			break;
		}
		case 3: lPlanes.push_back(lPlanes[size_t(iAt)]); break;
		default: break;
		}
		TPtr<CSolid> spSolid = new CSolid;
		for (const CPlane3Dfp64& P : lPlanes)
		{
			TPtr<CSolid_Plane> spPlane = new CSolid_Plane(P);
			if (Rng() % 4)
			{
				TPtr<CSolid_MappingMAP> spM = new CSolid_MappingMAP;
				spM->m_Mapping.m_UOffset = fp32(std::round(64.0 * U(Rng)));
				spM->m_Mapping.m_VOffset = fp32(8.0 * U(Rng));
				spM->m_Mapping.m_Rotation = fp32((Rng() % 2) ? 0.0 : 90.0 * U(Rng));
				spM->m_Mapping.m_UScale = fp32((Rng() % 2) ? 1.0 : 0.25 + (U(Rng) + 1.0));
				spM->m_Mapping.m_VScale = fp32((Rng() % 2) ? 1.0 : 0.5);
				spPlane->m_spMapping = spM;
			}
			spSolid->m_lspPlanes.Add(spPlane);
		}
		fp32 MeshVolume = -1;
		CBox3Dfp32 MeshBox;
		try
		{
			Volume.Add(spSolid->GetMeshVolume(MeshVolume, MeshBox));
			Volume.Add(MeshVolume);
			Volume.Add(MeshBox.m_Min);
			Volume.Add(MeshBox.m_Max);
			spSolid->UpdateMesh();
		}
		catch (CCException& _Ex)
		{
			Mesh.AddText(_Ex.GetMessage());
			continue;
		}
		nMeshed += (spSolid->m_lspFaces.Len() >= 4);
		Mesh.Add(spSolid->m_lVerticesD.GetBasePtr(), sizeof(CVec3Dfp64) * size_t(spSolid->m_lVerticesD.Len()));
		Mesh.Add(spSolid->m_lVertices.GetBasePtr(), sizeof(CVec3Dfp32) * size_t(spSolid->m_lVertices.Len()));
		for (int e = 0; e < spSolid->m_lEdges.Len(); e++)
		{
			Mesh.Add(spSolid->m_lEdges[e].m_iV);
			Mesh.Add(spSolid->m_lEdgeFaces[e].m_iFaces);
		}
		Mesh.Add(spSolid->m_lspPlanes.Len());
		for (int f = 0; f < spSolid->m_lspFaces.Len(); f++)
		{
			const CSolid_Face& Face = *spSolid->m_lspFaces[f];
			Mesh.Add(Face.m_liVertices.GetBasePtr(), sizeof(uint32) * size_t(Face.m_liVertices.Len()));
			Mesh.Add(Face.m_liEdges.GetBasePtr(), sizeof(int) * size_t(Face.m_liEdges.Len()));
			Mesh.Add(Face.m_lTVertices.GetBasePtr(), sizeof(CVec2Dfp32) * size_t(Face.m_lTVertices.Len()));
			Mesh.Add(Face.m_spPlane->m_Plane);
			Mesh.Add(Face.m_spPlane == spSolid->m_lspPlanes[f]);
		}
		Mesh.Add(spSolid->m_BoundRadius);
		Mesh.Add(spSolid->m_BoundPos);
		Mesh.Add(spSolid->m_BoundBox.m_Min);
		Mesh.Add(spSolid->m_BoundBox.m_Max);
	}
	// Most brushes are solids.
	EXPECT_GT(nMeshed, 3000) << nMeshed;
	EXPECT_EQ(Mesh.m_h, 0xb2f687417a70855eull) << std::hex << Mesh.m_h;
	EXPECT_EQ(Volume.m_h, 0x10a57989a996a91bull) << std::hex << Volume.m_h;
}

// Balls of planes tangent to a sphere (golden-angle spirals of 5 to 64 planes, as
// the brush benchmark builds them, at several radii and off the origin) keep their
// results: every face there is cut by many planes in turn. The digest was taken
// before the mesh cut's branch-free form; a faster path must leave it as it is.
TEST(Solid, BallBrushMeshesKeepTheirResults)
{
	CDigest Mesh;
	const fp64 Golden = 3.14159265358979323846 * (3.0 - std::sqrt(5.0));
	for (int nPlanes = 5; nPlanes <= 64; nPlanes++)
		for (const fp64 Radius : {256.0, 17.25, 3000.0})
		{
			const CVec3Dfp64 Centre = (Radius == 256.0) ? CVec3Dfp64(0, 0, 0) : CVec3Dfp64(100.5, -37.0, 12.125);
			TPtr<CSolid> spSolid = new CSolid;
			for (int i = 0; i < nPlanes; i++)
			{
				const fp64 z = 1.0 - 2.0 * (fp64(i) + 0.5) / fp64(nPlanes);
				const fp64 r = std::sqrt(1.0 - z * z);
				const CVec3Dfp64 n(r * std::cos(Golden * i), r * std::sin(Golden * i), z);
				spSolid->m_lspPlanes.Add(TPtr<CSolid_Plane>(new CSolid_Plane(CPlane3Dfp64(n, -Radius - n.Dot(Centre)))));
			}
			spSolid->UpdateMesh();
			ASSERT_EQ(spSolid->m_lspFaces.Len(), nPlanes);
			Mesh.Add(spSolid->m_lVerticesD.GetBasePtr(), sizeof(CVec3Dfp64) * size_t(spSolid->m_lVerticesD.Len()));
			Mesh.Add(spSolid->m_lVertices.GetBasePtr(), sizeof(CVec3Dfp32) * size_t(spSolid->m_lVertices.Len()));
			for (int e = 0; e < spSolid->m_lEdges.Len(); e++)
			{
				Mesh.Add(spSolid->m_lEdges[e].m_iV);
				Mesh.Add(spSolid->m_lEdgeFaces[e].m_iFaces);
			}
			for (int f = 0; f < nPlanes; f++)
			{
				const CSolid_Face& Face = *spSolid->m_lspFaces[f];
				Mesh.Add(Face.m_liVertices.GetBasePtr(), sizeof(uint32) * size_t(Face.m_liVertices.Len()));
				Mesh.Add(Face.m_liEdges.GetBasePtr(), sizeof(int) * size_t(Face.m_liEdges.Len()));
			}
		}
	EXPECT_EQ(Mesh.m_h, 0x94af13d9df616555ull) << std::hex << Mesh.m_h;
}

// Prisms of 40 to 130 sides with their two caps at odd and even places in the plane
// list keep their results: cap windings of more than 63 points, and past 127 points
// the cap's "Too many vertices."; and a prism whose 257th corner comes from the side
// just before a cap of 130 points fails with "Out of vertices." from that side, as
// the faces met in plane order fail. The digest was taken before the faces were cut
// two at a time.
TEST(Solid, ManySidedPrismsKeepTheirResultsAndErrors)
{
	CDigest Mesh;
	std::vector<std::string> lErrors;
	auto Prism = [](int _nSides, int _iTopAt, int _iBottomAt, bool _bFarPlaneFirst) {
		std::vector<CPlane3Dfp64> lPlanes;
		for (int i = 0; i < _nSides; i++)
		{
			const fp64 a = 2.0 * 3.14159265358979323846 * (i + 0.3) / _nSides;
			lPlanes.push_back(CPlane3Dfp64(CVec3Dfp64(std::cos(a), std::sin(a), 0.0), -200.0));
		}
		lPlanes.insert(lPlanes.begin() + _iTopAt, CPlane3Dfp64(CVec3Dfp64(0, 0, 1), -50.0));
		lPlanes.insert(lPlanes.begin() + _iBottomAt, CPlane3Dfp64(CVec3Dfp64(0, 0.05, -0.99875), -40.0));
		if (_bFarPlaneFirst)
			lPlanes.insert(lPlanes.begin(), CPlane3Dfp64(CVec3Dfp64(1, 0, 0), -1000.0)); // makes no face
		return lPlanes;
	};
	std::vector<std::vector<CPlane3Dfp64>> lBrushes;
	for (int nSides = 40; nSides <= 130; nSides += 3)
		for (int iCapAt : {0, 1, 2, 5})
			lBrushes.push_back(Prism(nSides, iCapAt, 2 * iCapAt + 1, false));
	lBrushes.push_back(Prism(130, 128, 131, true));
	for (const std::vector<CPlane3Dfp64>& lPlanes : lBrushes)
	{
		TPtr<CSolid> spSolid = MeshedSolidOrDigestedError(lPlanes, Mesh, &lErrors);
		if (!spSolid)
			continue;
		Mesh.Add(spSolid->m_lVerticesD.GetBasePtr(), sizeof(CVec3Dfp64) * size_t(spSolid->m_lVerticesD.Len()));
		for (int f = 0; f < spSolid->m_lspFaces.Len(); f++)
		{
			const CSolid_Face& Face = *spSolid->m_lspFaces[f];
			Mesh.Add(Face.m_liVertices.GetBasePtr(), sizeof(uint32) * size_t(Face.m_liVertices.Len()));
			Mesh.Add(Face.m_liEdges.GetBasePtr(), sizeof(int) * size_t(Face.m_liEdges.Len()));
		}
	}
	ASSERT_EQ(lErrors.size(), 5u);
	for (size_t i = 0; i < 4; i++)
		EXPECT_NE(lErrors[i].find("Too many vertices."), std::string::npos) << lErrors[i];
	EXPECT_NE(lErrors[4].find("Out of vertices."), std::string::npos) << lErrors[4];
	EXPECT_EQ(Mesh.m_h, 0x54f855ecf851d6b4ull) << std::hex << Mesh.m_h;
}

// The mesh update's two-point and four-point cuts give the same bytes: generated
// brushes of 4 to 64 planes (windings of every length up to the word form's 64
// points and corners of many planes), balls and prisms of 40 to 70 sides (cap windings
// past 64 points) and slabs of zero or nearly zero thickness, each meshed with both
// forms and digested alike. Where the
// processor has no four-point form both runs use the two-point one.
TEST(Solid, MeshCutWidthsGiveTheSameMeshes)
{
	std::mt19937 Rng(9876);
	std::vector<std::vector<CPlane3Dfp64>> lBrushes;
	for (int b = 0; b < 400; b++)
		lBrushes.push_back(RandomBrush(Rng, 4 + int(Rng() % 61)));
	const fp64 Golden = 3.14159265358979323846 * (3.0 - std::sqrt(5.0));
	for (int nPlanes = 5; nPlanes <= 64; nPlanes += 3)
	{
		std::vector<CPlane3Dfp64> lPlanes;
		for (int i = 0; i < nPlanes; i++)
		{
			const fp64 z = 1.0 - 2.0 * (fp64(i) + 0.5) / fp64(nPlanes);
			const fp64 r = std::sqrt(1.0 - z * z);
			const CVec3Dfp64 n(r * std::cos(Golden * i), r * std::sin(Golden * i), z);
			lPlanes.push_back(CPlane3Dfp64(n, -17.25 - n.Dot(CVec3Dfp64(100.5, -37.0, 12.125))));
		}
		lBrushes.push_back(lPlanes);
	}
	for (int nSides = 40; nSides <= 70; nSides += 5)
	{
		std::vector<CPlane3Dfp64> lPlanes;
		for (int i = 0; i < nSides; i++)
		{
			const fp64 a = 2.0 * 3.14159265358979323846 * (i + 0.3) / nSides;
			lPlanes.push_back(CPlane3Dfp64(CVec3Dfp64(std::cos(a), std::sin(a), 0.0), -200.0));
		}
		lPlanes.insert(lPlanes.begin() + (nSides % 3), CPlane3Dfp64(CVec3Dfp64(0, 0, 1), -50.0));
		lPlanes.push_back(CPlane3Dfp64(CVec3Dfp64(0, 0.05, -0.99875), -40.0));
		lBrushes.push_back(lPlanes);
	}
	// Slabs: a generated brush with the opposite of one of its planes at the same
	// place or moved out by less than the slab tolerance (every face lies on a plane
	// facing the other way, so none is left) or by more (a thin slab).
	std::vector<size_t> liFlatSlabs;
	for (int b = 0; b < 60; b++)
	{
		std::vector<CPlane3Dfp64> lPlanes = RandomBrush(Rng, 4 + int(Rng() % 30));
		const CPlane3Dfp64 P = lPlanes[Rng() % lPlanes.size()];
		const fp64 lShift[3] = {0.0, 0.0004, 0.004};
		lPlanes.insert(lPlanes.begin() + Rng() % (lPlanes.size() + 1), CPlane3Dfp64(-P.n, -P.d - lShift[b % 3]));
		if (b % 3 != 2)
			liFlatSlabs.push_back(lBrushes.size());
		lBrushes.push_back(lPlanes);
	}
	auto MeshDigest = [&](bool _bWide) {
		Solid_SetWideMeshCuts(_bWide);
		CDigest Mesh;
		size_t iNextFlat = 0;
		for (size_t b = 0; b < lBrushes.size(); b++)
		{
			const std::vector<CPlane3Dfp64>& lPlanes = lBrushes[b];
			TPtr<CSolid> spSolid = MeshedSolidOrDigestedError(lPlanes, Mesh);
			const bool bFlat = iNextFlat < liFlatSlabs.size() && liFlatSlabs[iNextFlat] == b;
			iNextFlat += bFlat;
			if (!spSolid)
				continue;
			if (bFlat)
			{
				EXPECT_EQ(spSolid->m_lspFaces.Len(), 0) << "slab " << b << (_bWide ? " (four-point cuts)" : "");
			}
			DigestMeshOf(*spSolid, Mesh);
		}
		return Mesh.m_h;
	};
	const uint64 Narrow = MeshDigest(false);
	const bool bWide = Solid_SetWideMeshCuts(true);
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
	// On a processor with AVX2 the wide forms must really be taken.
	__builtin_cpu_init();
	if (__builtin_cpu_supports("avx2"))
	{
		ASSERT_TRUE(bWide);
	}
#endif
	const uint64 Wide = MeshDigest(true);
	EXPECT_EQ(Narrow, Wide) << (bWide ? "four-point cuts" : "no four-point cuts on this processor");
	EXPECT_EQ(Narrow, MeshDigest(false));
	Solid_SetWideMeshCuts(true);
}
