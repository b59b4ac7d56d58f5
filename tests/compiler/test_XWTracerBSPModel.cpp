// The BSP model as a tracer object: segment tests on hand-made trees, the sky, spline
// brushes, the medium query and the empty model.
#include "TracerFixture.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "XWBSPFixture.h"

#include <gtest/gtest.h>

using namespace NTracerTest;
using NTestSupport::CLogCapture;
using NTestSupport::MessageOf;

namespace
{
// A floor of 10 x 10 at z = 0 facing up, in one air leaf.
TPtr<CXR_BSP_Model> FloorModel()
{
	TPtr<CXR_BSP_Model> spModel = FaceModel();
	AddSquare(*spModel, 0, 0, 10, 0, true);
	NBSPTest::MakeSingleLeafTree(*spModel);
	return spModel;
}

TPtr<CZdk_TracerObject_BSPModel> Object(TPtr<CXR_BSP_Model> _spModel)
{
	CLogCapture Log;
	return new CZdk_TracerObject_BSPModel(_spModel);
}
} // namespace

TEST(ZdkTracerBSP, SegmentMissingTheGrownBoxIsFreeWithoutWalkingTheTree)
{
	// A broken root: any walk of the tree raises. The object copies the tree when it is
	// made, so the damage is done first.
	TPtr<CXR_BSP_Model> spModel = FloorModel();
	spModel->m_lNodes[1].m_iPlane = uint16(spModel->AddPlane(NBSPTest::Plane(1, 0, 0, 0)));
	spModel->m_lNodes[1].m_iFront = 99;
	spModel->m_lNodes[1].m_iBack = 99;
	TPtr<CZdk_TracerObject_BSPModel> spObj = Object(spModel);
	EXPECT_EQ(spObj->m_LocalBox.m_Min.x, -8.0f);
	EXPECT_EQ(spObj->m_LocalBox.m_Max.z, 8.0f);
	CLogCapture Log;
	EXPECT_EQ(spObj->TraceLine(V(30, 5, 5), V(30, 5, -5), nullptr), 1);
	EXPECT_EQ(spObj->TraceLine_Bounded(V(5, 5, 9), V(5, 30, 9), 1, nullptr), 1);
	EXPECT_NE(MessageOf([&] { spObj->TraceLine(V(5, 5, 5), V(5, 5, -5), nullptr); }).find("Corrupt tree"), std::string::npos);
}

TEST(ZdkTracerBSP, FacesAreOneSided)
{
	TPtr<CZdk_TracerObject_BSPModel> spObj = Object(FloorModel());
	struct CCase
	{
		const char* m_pName;
		CVec3Dfp64 m_p0, m_p1;
		int m_Mask;
		int m_Free;
	};
	const CCase lCases[] = {
		{"front to back", V(5, 5, 5), V(5, 5, -5), 1, 0},
		{"back to front", V(5, 5, -5), V(5, 5, 5), 1, 1},
		{"ending within 0.001 behind the face", V(5, 5, 5), V(5, 5, -0.0005), 1, 1},
		{"ending 0.002 behind the face", V(5, 5, 5), V(5, 5, -0.002), 1, 0},
		{"beside the face", V(12, 5, 5), V(12, 5, -5), 1, 1},
		{"a mask without the face's medium", V(5, 5, 5), V(5, 5, -5), 0x4, 1},
	};
	for (const CCase& Case : lCases)
	{
		CCollisionInfo Info;
		EXPECT_EQ(spObj->TraceLine_Bounded(Case.m_p0, Case.m_p1, Case.m_Mask, &Info), Case.m_Free) << Case.m_pName;
		EXPECT_EQ(spObj->TraceLine_Bounded(Case.m_p0, Case.m_p1, Case.m_Mask, nullptr), Case.m_Free) << Case.m_pName;
		if (Case.m_Mask == 1)
		{
			EXPECT_EQ(spObj->TraceLine(Case.m_p0, Case.m_p1, nullptr), Case.m_Free) << Case.m_pName;
		}
		EXPECT_EQ(spObj->m_ResultFlags, 0u);
	}
	// The hit record: time along the segment, the face plane, the end's distance.
	CCollisionInfo Info;
	spObj->TraceLine_Bounded(V(5, 5, 6), V(5, 5, -2), 1, &Info);
	ASSERT_TRUE(Info.m_bIsValid);
	EXPECT_NEAR(Info.m_Time, 0.75f, 1e-6f);
	EXPECT_NEAR(Info.m_Pos.z, 0.0f, 1e-6f);
	EXPECT_NEAR(Info.m_Plane.n.z, 1.0f, 1e-6f);
	EXPECT_NEAR(Info.m_Distance, -2.0f, 1e-6f);
	EXPECT_EQ(Info.m_pSurface, (CXW_Surface*)spObj->m_spModel->m_lspSurfaces[SURFACE_WALL]);
}

TEST(ZdkTracerBSP, FirstHitOnTheSkyIsFree)
{
	// Ceilings facing down: the sky at z = 10; in the second model a wall ceiling at
	// z = 8 below it.
	for (bool bWallBelowSky : {false, true})
	{
		TPtr<CXR_BSP_Model> spModel = FaceModel();
		AddSquare(*spModel, 0, 0, 10, 10, false, SURFACE_SKY);
		AddSquare(*spModel, 0, 0, 10, 0, true);
		if (bWallBelowSky)
			AddSquare(*spModel, 0, 0, 10, 8, false);
		NBSPTest::MakeSingleLeafTree(*spModel);
		TPtr<CZdk_TracerObject_BSPModel> spObj = Object(spModel);
		CCollisionInfo Info;
		EXPECT_EQ(spObj->TraceLine(V(5, 5, 5), V(5, 5, 15), nullptr), bWallBelowSky ? 0 : 1);
		EXPECT_EQ(spObj->TraceLine_Bounded(V(5, 5, 5), V(5, 5, 15), 1, &Info), bWallBelowSky ? 0 : 1);
		// Without a record the sky cannot be told from a wall.
		EXPECT_EQ(spObj->TraceLine_Bounded(V(5, 5, 5), V(5, 5, 15), 1, nullptr), 0);
		// Down onto the floor: blocked either way.
		EXPECT_EQ(spObj->TraceLine(V(5, 5, 5), V(5, 5, -5), nullptr), 0);
	}
}

TEST(ZdkTracerBSP, StartInSolidIsBlockedAtTimeZero)
{
	// Split at z = 0: above an air leaf with the floor, below solid (a solid leaf, or
	// node 0).
	for (bool bNullBelow : {false, true})
	{
		TPtr<CXR_BSP_Model> spModel = FaceModel();
		const int iFloor = AddSquare(*spModel, 0, 0, 10, 0, true);
		spModel->m_lNodes.Add(CBSP_NodeZdk());
		spModel->m_lNodes.Add(CBSP_NodeZdk());
		const int iAir = NBSPTest::AddLeaf(*spModel, {iFloor}, MEDIUM_AIR);
		const int iSolid = bNullBelow ? 0 : NBSPTest::AddLeaf(*spModel, {}, MEDIUM_SOLID);
		spModel->m_lNodes[1].SetPlane(spModel->AddPlane(NBSPTest::Plane(0, 0, 1, 0)));
		spModel->m_lNodes[1].m_iFront = iAir;
		spModel->m_lNodes[1].m_iBack = iSolid;
		TPtr<CZdk_TracerObject_BSPModel> spObj = Object(spModel);
		CCollisionInfo Info;
		EXPECT_EQ(spObj->TraceLine_Bounded(V(5, 5, -5), V(5, 5, 5), 1, &Info), 0);
		ASSERT_TRUE(Info.m_bIsValid);
		EXPECT_EQ(Info.m_Time, 0.0f);
		EXPECT_EQ(Info.m_Pos.z, -5.0f);
		EXPECT_EQ(Info.m_Distance, 0.0f);
		EXPECT_EQ(spObj->TraceLine(V(5, 5, -5), V(5, 5, 5), nullptr), 0);
		// Light_TraceVis_r sees the solid too.
		uint32 Flags = 0;
		EXPECT_EQ(spModel->Light_TraceVis_r(1, V(5, 5, -5), V(5, 5, 5), Flags), 0);
		EXPECT_TRUE(Flags & XW_MEDIUM_SOLID);
		Flags = 0;
		EXPECT_EQ(spModel->Light_TraceVis_r(1, V(5, 5, 1), V(5, 5, 5), Flags), 1);
		EXPECT_EQ(Flags, uint32(spModel->m_lMediums[MEDIUM_AIR].m_MediumFlags));
	}
}

TEST(ZdkTracerBSP, SegmentInANodePlaneIsFreeOnlyWhenBothSidesAre)
{
	for (int SolidSide : {0, 1, 2}) // 0 none, 1 front, 2 back
	{
		TPtr<CXR_BSP_Model> spModel = FaceModel();
		AddSquare(*spModel, 0, 0, 10, 0, true); // vertices for the object's box
		spModel->m_lNodes.Add(CBSP_NodeZdk());
		spModel->m_lNodes.Add(CBSP_NodeZdk());
		const int iFront = NBSPTest::AddLeaf(*spModel, {}, SolidSide == 1 ? MEDIUM_SOLID : MEDIUM_AIR);
		const int iBack = NBSPTest::AddLeaf(*spModel, {}, SolidSide == 2 ? MEDIUM_SOLID : MEDIUM_AIR);
		spModel->m_lNodes[1].SetPlane(spModel->AddPlane(NBSPTest::Plane(1, 0, 0, -5)));
		spModel->m_lNodes[1].m_iFront = iFront;
		spModel->m_lNodes[1].m_iBack = iBack;
		TPtr<CZdk_TracerObject_BSPModel> spObj = Object(spModel);
		EXPECT_EQ(spObj->TraceLine(V(5, 0, 2), V(5.005, 10, 2), nullptr), SolidSide == 0 ? 1 : 0) << SolidSide;
		EXPECT_EQ(spObj->TraceLine_Bounded(V(5, 0, 2), V(5, 10, 2), 1, nullptr), SolidSide == 0 ? 1 : 0) << SolidSide;
	}
}

TEST(ZdkTracerBSP, HitExactlyOnASplittingPlaneIsFound)
{
	// The floor lies in the root's plane, in the front leaf; the back leaf is empty air.
	// Split exactly at the plane the front part would end on the face and miss it.
	TPtr<CXR_BSP_Model> spModel = FaceModel();
	const int iFloor = AddSquare(*spModel, 0, 0, 10, 0, true);
	spModel->m_lNodes.Add(CBSP_NodeZdk());
	spModel->m_lNodes.Add(CBSP_NodeZdk());
	const int iFront = NBSPTest::AddLeaf(*spModel, {iFloor}, MEDIUM_AIR);
	const int iBack = NBSPTest::AddLeaf(*spModel, {}, MEDIUM_AIR);
	spModel->m_lNodes[1].SetPlane(spModel->AddPlane(NBSPTest::Plane(0, 0, 1, 0)));
	spModel->m_lNodes[1].m_iFront = iFront;
	spModel->m_lNodes[1].m_iBack = iBack;
	TPtr<CZdk_TracerObject_BSPModel> spObj = Object(spModel);
	CCollisionInfo Info;
	EXPECT_EQ(spObj->TraceLine_Bounded(V(5, 5, 5), V(5, 5, -5), 1, &Info), 0);
	EXPECT_NEAR(Info.m_Time, 0.5f, 1e-6f);
	EXPECT_NEAR(Info.m_Pos.z, 0.0f, 1e-6f);
	EXPECT_EQ(spObj->TraceLine(V(5, 5, 5), V(5, 5, -5), nullptr), 0);
	// Upwards through it the face is passed from behind.
	EXPECT_EQ(spObj->TraceLine(V(5, 5, -5), V(5, 5, 5), nullptr), 1);
}

TEST(ZdkTracerBSP, SplineBrushesAllTestedWithARecordFirstHitWithout)
{
	TPtr<CXR_BSP_Model> spModel = FloorModel();
	TPtr<CXW_Surface> spSolid = Surface("CURVE", 0);
	// Two flat brushes above the floor: the first met from above is the upper one, but
	// it is listed second.
	spModel->m_lspSplineBrushes.Add(FlatSplineBrush(0, 0, 10, 10, 2, spSolid));
	spModel->m_lspSplineBrushes.Add(FlatSplineBrush(0, 0, 10, 10, 4, spSolid));
	TPtr<CZdk_TracerObject_BSPModel> spObj = Object(spModel);
	EXPECT_EQ(spObj->m_nSplineBrushes, 2);
	CCollisionInfo Info;
	EXPECT_EQ(spObj->TraceLine_Bounded(V(5, 5, 5), V(5, 5, 1), 1, &Info), 0);
	ASSERT_TRUE(Info.m_bIsValid);
	EXPECT_NEAR(Info.m_Pos.z, 4.0f, 1e-4f);
	EXPECT_NEAR(Info.m_Time, 0.25f, 1e-5f);
	EXPECT_EQ(spObj->TraceLine_Bounded(V(5, 5, 5), V(5, 5, 1), 1, nullptr), 0);
	EXPECT_EQ(spObj->TraceLine(V(5, 5, 5), V(5, 5, 1), nullptr), 0);
	// Beside the brushes: free.
	EXPECT_EQ(spObj->TraceLine(V(15, 5, 5), V(15, 5, 1), nullptr), 1);
	// A mask without their medium passes them.
	EXPECT_EQ(spObj->TraceLine_Bounded(V(5, 5, 5), V(5, 5, 1), 0x4, nullptr), 1);
}

TEST(ZdkTracerBSP, MediumInABoxOrsTheLeavesItTouches)
{
	TPtr<CXR_BSP_Model> spModel = FaceModel();
	AddSquare(*spModel, 0, 0, 10, 0, true);
	CXR_MediumDesc Water;
	Water.SetLiquid();
	const int iWater = spModel->m_lMediums.Add(Water);
	spModel->m_lNodes.Add(CBSP_NodeZdk());
	spModel->m_lNodes.Add(CBSP_NodeZdk());
	const int iFront = NBSPTest::AddLeaf(*spModel, {}, iWater);
	const int iBack = NBSPTest::AddLeaf(*spModel, {}, MEDIUM_AIR);
	spModel->m_lNodes[1].SetPlane(spModel->AddPlane(NBSPTest::Plane(1, 0, 0, -5)));
	spModel->m_lNodes[1].m_iFront = iFront;
	spModel->m_lNodes[1].m_iBack = iBack;
	TPtr<CZdk_TracerObject_BSPModel> spObj = Object(spModel);
	const int WaterFlags = Water.m_MediumFlags, AirFlags = spModel->m_lMediums[MEDIUM_AIR].m_MediumFlags;
	ASSERT_NE(WaterFlags, AirFlags);
	const CVec3Dfp64 lBoth[2] = {V(1, 1, 1), V(9, 9, 9)}, lFront[2] = {V(6, 1, 1), V(9, 9, 9)};
	CXR_MediumDesc Medium;
	Medium.SetAir();
	EXPECT_EQ(spObj->GetMediumInBox(lBoth, &Medium), WaterFlags | AirFlags);
	EXPECT_EQ(spObj->GetMediumInBox(lFront, &Medium), WaterFlags);
	// Through the tracer: the corners are moved by the placement's translation.
	TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
	spTracer->AddObject(TPtr<CZdk_TracerObject>(spObj), Translation(100, 0, 0));
	spTracer->SetTransform(Translation(0, 0, 0));
	spTracer->InitBounds();
	const CVec3Dfp64 lMoved[2] = {V(106, 1, 1), V(109, 9, 9)};
	EXPECT_EQ(spTracer->GetMediumInBox(lMoved, &Medium), WaterFlags);
}

TEST(ZdkTracerBSP, ConstructorLogsBothBounds)
{
	TPtr<CXR_BSP_Model> spModel = FloorModel();
	spModel->CalcBound();
	CLogCapture Log;
	TPtr<CZdk_TracerObject_BSPModel> spObj = new CZdk_TracerObject_BSPModel(spModel);
	EXPECT_TRUE(Log.Has("CZdk_TracerObject_BSPModel, bound = (-8.00, -8.00, -8.00)-(18.00, 18.00, 8.00)"));
	EXPECT_TRUE(Log.Has("CZdk_TracerObject_BSPModel, world-bound = (-16.00, -16.00, -16.00)-(26.00, 26.00, 16.00)"));
	EXPECT_NEAR(spObj->m_BoundRadius, std::sqrt(200.0f), 1e-4f);
	EXPECT_EQ(spObj->m_bActive, 1);
}

TEST(ZdkTracerBSP, ModelWithoutVerticesIsAnEmptyObject)
{
	// The model 0 a map gets under load flag 0x20: no vertices, no tree.
	TPtr<CXR_BSP_Model> spModel = new CXR_BSP_Model;
	TPtr<CZdk_TracerObject_BSPModel> spObj = Object(spModel);
	EXPECT_TRUE(spObj->IsEmpty());
	EXPECT_EQ(spObj->TraceLine(V(-5, 0, 0), V(5, 0, 0), nullptr), 1);
	EXPECT_EQ(spObj->TraceLine_Bounded(V(-5, 0, 0), V(5, 0, 0), 0xF, nullptr), 1);
	TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
	spTracer->AddObject(TPtr<CZdk_TracerObject>(spObj), Translation(0, 0, 0));
	spTracer->SetTransform(Translation(0, 0, 0));
	spTracer->InitBounds();
	EXPECT_EQ(spTracer->TraceLine(V(-5, 0, 0), V(5, 0, 0), nullptr), 1);
	CCollisionInfo Info;
	EXPECT_EQ(spTracer->TraceLine_Bounded(V(-5, 0, 0), V(5, 0, 0), 0xF, &Info), 1);
	EXPECT_FALSE(Info.m_bIsValid);
	const CVec3Dfp64 lCorners[2] = {V(-1, -1, -1), V(1, 1, 1)};
	EXPECT_EQ(spTracer->GetMediumInBox(lCorners, nullptr), 0);
	spTracer->BeginBoundObjects();
	spTracer->EndBoundObjects();
}

TEST(ZdkTracerBSP, BuiltWorldAgreesWithItsMediums)
{
	// A built room: a segment from the room's air into a wall is blocked, one inside
	// the room free, one from inside a wall out into the room blocked at its start.
	TPtr<CXR_BSP_Model> spModel = NBSPBoxTest::BuildModel(NBSPBoxTest::RoomMap().m_lBrushes);
	{
		CLogCapture Log;
		spModel->BuildBSP(0);
	}
	TPtr<CZdk_TracerObject_BSPModel> spObj = Object(spModel);
	EXPECT_EQ(spObj->TraceLine(V(128, 128, 64), V(128, 128, 200), nullptr), 0);
	EXPECT_EQ(spObj->TraceLine(V(10, 10, 10), V(240, 240, 100), nullptr), 1);
	CCollisionInfo Info;
	EXPECT_EQ(spObj->TraceLine_Bounded(V(-8, 128, 64), V(128, 128, 64), 1, &Info), 0);
	EXPECT_NEAR(Info.m_Time, 0.0f, 1e-6f);
	EXPECT_EQ(spObj->TraceLine_Bounded(V(128, 128, 64), V(128, 128, 200), 1, &Info), 0);
}

TEST(ZdkTracerBSP, TracerAnswersEqualTheObjectsOwnInItsSpace)
{
	// A turned, placed room model: the tracer's skip of objects whose box a segment
	// misses, and the shadow ray's first-hit answer without sky surfaces, change no
	// answer against the object asked directly in its own space with a record.
	TPtr<CXR_BSP_Model> spModel = GeneratedWorld(1, 30, 5);
	TPtr<CZdk_TracerObject_BSPModel> spObj = Object(spModel);
	TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
	spTracer->AddObject(TPtr<CZdk_TracerObject>(spObj), TurnZ(30, 300, -100, 20));
	spTracer->SetTransform(Translation(0, 40, 10));
	spTracer->InitBounds();
	const CMat4Dfp64& Current = spTracer->GetCurrentTransform(0);
	uint32 State = 99;
	auto Rand = [&State](fp64 _Lo, fp64 _Hi) {
		State = State * 1664525u + 1013904223u;
		return _Lo + (_Hi - _Lo) * fp64(State >> 8) / fp64(1 << 24);
	};
	int nBlocked = 0, nSkipped = 0;
	for (int i = 0; i < 4000; i++)
	{
		const CVec3Dfp64 p0 = V(Rand(-400, 1200), Rand(-600, 800), Rand(-100, 300));
		const CVec3Dfp64 p1 = p0 + V(Rand(-400, 400), Rand(-400, 400), Rand(-200, 200));
		CVec3Dfp64 q0, q1;
		p0.MultiplyMatrix(Current, q0);
		p1.MultiplyMatrix(Current, q1);
		CCollisionInfo Info;
		const int Direct = spObj->TraceLine_Bounded(q0, q1, XW_MEDIUM_SOLID, &Info);
		ASSERT_EQ(spTracer->TraceLine(p0, p1, nullptr), Direct) << i;
		ASSERT_EQ(spTracer->TraceLine_Bounded(p0, p1, XW_MEDIUM_SOLID, nullptr), Direct) << i;
		nBlocked += Direct ? 0 : 1;
		CVec3Dfp32 f0, f1;
		f0.Assign(p0);
		f1.Assign(p1);
		nSkipped += spObj->m_WorldBox.IntersectLine(f0, f1) ? 0 : 1;
	}
	EXPECT_GT(nBlocked, 400);
	EXPECT_GT(nSkipped, 400);
}

namespace
{
// FNV-1a over the bytes of values.
class CDigest
{
public:
	uint64 m_Hash = 14695981039346656037ull;
	template <class T> void Add(const T& _Value)
	{
		const uint8* p = reinterpret_cast<const uint8*>(&_Value);
		for (size_t i = 0; i < sizeof(T); i++)
			m_Hash = (m_Hash ^ p[i]) * 1099511628211ull;
	}
};
} // namespace

TEST(ZdkTracerDigest, AnswersOfAGeneratedWorldStayTheSame)
{
	// A generated world, turned box entities and a turned room whose every fifth face
	// is a sky face, lit with an origin: the answers of both line tests, their last
	// trace flags and the bounded test's hit records, for shadow rays from grouped
	// points to the lights of each group's bound and for random segments, hashed. The
	// hash pins the answers: a faster tracer answers exactly as before.
	CLogCapture Log;
	TPtr<CXR_BSP_Model> spWorld = GeneratedWorld(2, 40, 11);
	TPtr<CXR_BSP_Model> spSkyRoom = GeneratedWorld(1, 25, 3);
	const int iSky = spSkyRoom->AddSurface(Surface("SKY", XW_SURFFLAGS_SKY));
	for (int f = 0; f < spSkyRoom->m_lFaces.Len(); f += 5)
		spSkyRoom->m_lFaces[f].SetSurface(iSky);

	uint32 State = 2027;
	auto Rand = [&State](fp64 _Lo, fp64 _Hi) {
		State = State * 1664525u + 1013904223u;
		return _Lo + (_Hi - _Lo) * fp64(State >> 8) / fp64(1 << 24);
	};
	TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
	spTracer->AddObject(TPtr<CZdk_TracerObject>(Object(spWorld)), Translation(0, 0, 0));
	for (int e = 0; e < 8; e++)
		spTracer->AddObject(TPtr<CZdk_TracerObject>(Object(BoxEntityModel(V(-24, -8, 0), V(24, 8, 40)))),
			TurnZ(Rand(0, 360), 576.0 * (e % 2) + Rand(64, 448), Rand(64, 448), Rand(40, 160)));
	spTracer->AddObject(TPtr<CZdk_TracerObject>(Object(spSkyRoom)), TurnZ(90, 1152 + 512, 0, 0));
	for (int l = 0; l < 16; l++)
		spTracer->AddLight(Light(0, F(fp32(Rand(0, 1664)), fp32(Rand(-200, 600)), fp32(Rand(20, 240))), 420.0f));
	spTracer->SetTransform(Translation(4, -2, 1));
	spTracer->InitBounds();

	CDigest Digest;
	int nSkyHits = 0;
	auto HashRecord = [&](const CCollisionInfo& _Info) {
		Digest.Add(uint8(_Info.m_bIsValid));
		if (!_Info.m_bIsValid)
			return;
		Digest.Add(_Info.m_Time);
		Digest.Add(_Info.m_Distance);
		Digest.Add(_Info.m_Pos);
		Digest.Add(_Info.m_Plane.n);
		Digest.Add(_Info.m_Plane.d);
		const bool bSky = _Info.m_pSurface && (_Info.m_pSurface->m_Flags & XW_SURFFLAGS_SKY);
		Digest.Add(uint8(_Info.m_pSurface ? 1 + (bSky ? 1 : 0) : 0));
		nSkyHits += bSky ? 1 : 0;
	};
	int nSegments = 0, nBlocked = 0, nHits = 0;
	auto Trace = [&](const CVec3Dfp64& _p0, const CVec3Dfp64& _p1) {
		const int Shadow = spTracer->TraceLine(_p0, _p1, nullptr);
		Digest.Add(Shadow);
		Digest.Add(spTracer->GetLastTraceFlags());
		Digest.Add(spTracer->TraceLine_Bounded(_p0, _p1, XW_MEDIUM_SOLID, nullptr));
		CCollisionInfo Info;
		Digest.Add(spTracer->TraceLine_Bounded(_p0, _p1, XW_MEDIUM_SOLID, &Info));
		Digest.Add(spTracer->GetLastTraceFlags());
		HashRecord(Info);
		nSegments++;
		nBlocked += Shadow ? 0 : 1;
		nHits += Info.m_bIsValid ? 1 : 0;
	};
	for (int g = 0; g < 240; g++)
	{
		const CVec3Dfp64 c = V(Rand(-100, 1760), Rand(-100, 600), Rand(-20, 280));
		std::vector<CVec3Dfp64> lPoints;
		CBox3Dfp32 Bound(F(3e38f, 3e38f, 3e38f), F(-3e38f, -3e38f, -3e38f));
		for (int s = 0; s < 6; s++)
		{
			lPoints.push_back(c + V(Rand(-24, 24), Rand(-24, 24), Rand(-8, 8)));
			CVec3Dfp32 q;
			q.Assign(lPoints.back());
			Bound.Expand(q);
		}
		Digest.Add(uint8(spTracer->PushBound(Bound)));
		Digest.Add(spTracer->GetNumBoundLights());
		Digest.Add(spTracer->GetNumBoundObjects());
		const CZdk_Tracer_Light* pLights = spTracer->GetBoundLights();
		for (const CVec3Dfp64& p : lPoints)
			for (int l = 0; l < spTracer->GetNumBoundLights(); l++)
			{
				const CMat4Dfp64& M = pLights[l].m_CurrentPlacementD;
				Trace(p, V(M.k[3][0], M.k[3][1], M.k[3][2]));
			}
		for (int r = 0; r < 4; r++)
			Trace(lPoints[size_t(r)], lPoints[size_t(r)] + V(Rand(-600, 600), Rand(-600, 600), Rand(-300, 300)));
		spTracer->PopBound();
	}
	EXPECT_GT(nSegments, 3000);
	EXPECT_GT(nBlocked, nSegments / 5);
	EXPECT_GT(nSegments - nBlocked, nSegments / 5);
	EXPECT_GT(nHits, nSegments / 5);
	EXPECT_GT(nSkyHits, 50);
	EXPECT_EQ(Digest.m_Hash, 17032602037738026077ull) << nSegments << " " << nBlocked << " " << nHits << " " << nSkyHits;
}
