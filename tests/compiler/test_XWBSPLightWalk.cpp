// The BSP model's own segment walks (Light_IntersectLine_r, Light_TraceVis_r): cases
// checked by hand, damaged trees, and many random segments on which the tracer's copy of
// the tree and the tracer object's queries must answer as the model's walk, their hit
// records equal field by field, bit for bit.
#include "TracerFixture.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "XWBSPFixture.h"
#include "XWBSP_LightTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

using namespace NTracerTest;
using NTestSupport::CLogCapture;
using NTestSupport::FunctionOf;
using NTestSupport::MessageOf;

namespace
{
enum
{
	MEDIUM_WATER = 2,
	ALL_MEDIUMS = -1,
};

const char* const g_pWalkName = "CXR_BSP_Model::Light_IntersectLine_r";

// The differing fields of two records, "" when every byte of every field is the same.
std::string RecordDifference(const CCollisionInfo& _a, const CCollisionInfo& _b)
{
	std::string Diff;
	auto Field = [&](const char* _pName, const void* _pa, const void* _pb, size_t _Size) {
		if (std::memcmp(_pa, _pb, _Size) != 0)
			Diff += std::string(" ") + _pName;
	};
#define ZDK_FIELD(f) Field(#f, &_a.f, &_b.f, sizeof(_a.f))
	Field("first word", &_a, &_b, 4); // valid bit, caller's flag, query type, object
	ZDK_FIELD(m_iObjectTag);
	ZDK_FIELD(m_Time);
	ZDK_FIELD(m_Distance);
	ZDK_FIELD(m_Pos);
	ZDK_FIELD(m_LocalPos);
	ZDK_FIELD(m_Reserved);
	ZDK_FIELD(m_lQueryData);
	ZDK_FIELD(m_Velocity);
	ZDK_FIELD(m_Spare);
	ZDK_FIELD(m_Plane);
	ZDK_FIELD(m_pSurface);
	ZDK_FIELD(m_UserData);
	ZDK_FIELD(m_iLocalNode);
	ZDK_FIELD(m_LocalNodeMat);
	ZDK_FIELD(m_SolidType);
#undef ZDK_FIELD
	return Diff;
}

// A seeded sequence of its own.
class CRandom
{
public:
	explicit CRandom(uint32 _Seed) : m_State(_Seed) {}
	uint32 Next()
	{
		m_State = m_State * 1664525u + 1013904223u;
		return m_State >> 8;
	}
	fp64 Range(fp64 _Lo, fp64 _Hi) { return _Lo + (_Hi - _Lo) * fp64(Next()) / fp64(1 << 24); }
	int Int(int _n) { return int(Next() % uint32(_n)); }
	CVec3Dfp64 In(const CVec3Dfp64& _Min, const CVec3Dfp64& _Max)
	{
		return V(Range(_Min.x, _Max.x), Range(_Min.y, _Max.y), Range(_Min.z, _Max.z));
	}

private:
	uint32 m_State;
};

// A record that already holds a hit (or a fresh one): a later, nearer hit must replace
// it, a farther one leave it, and no walk may touch the fields it does not write.
void FillRecord(CCollisionInfo& _Info, CRandom& _Rand, const CXR_BSP_Model& _Model)
{
	_Info = CCollisionInfo();
	if (_Rand.Int(3) == 0)
		return;
	_Info.m_bIsValid = 1;
	_Info.m_bCallerFlag = _Rand.Int(2);
	_Info.m_iObject = 17;
	_Info.m_iObjectTag = 5;
	_Info.m_Time = fp32(_Rand.Range(0.0, 1.2));
	_Info.m_Distance = fp32(_Rand.Range(-50, 50));
	_Info.m_Pos = F(fp32(_Rand.Range(-9, 9)), 1.5f, 2.5f);
	_Info.m_LocalPos = F(3, 4, 5);
	_Info.m_Reserved = 77;
	_Info.m_lQueryData[3] = 0xdeadbeef;
	_Info.m_Velocity = F(1, 2, 3);
	_Info.m_Plane = CPlane3Dfp32(F(0, 1, 0), -7.0f);
	_Info.m_pSurface = _Model.m_lspSurfaces.Len() ? (CXW_Surface*)_Model.m_lspSurfaces[0] : nullptr;
	_Info.m_UserData = 99;
	_Info.m_iLocalNode = 3;
	_Info.m_SolidType = 2;
}

TPtr<CZdk_TracerObject_BSPModel> Object(TPtr<CXR_BSP_Model> _spModel)
{
	CLogCapture Log;
	return new CZdk_TracerObject_BSPModel(_spModel);
}

// ---------------------------------------------------------------------------------
// A hand-made model
// ---------------------------------------------------------------------------------
// Faces: 0 a wall floor at z = 0 facing up, 1 a sky ceiling at z = 10 facing down, 2 a
// water surface at z = 5 facing up, all over [0, 10] x [0, 10]. Node 1 splits at x = 5:
// in front (x > 5) the air leaf 3 of the three faces; behind, node 2 splits at z = -1,
// above it the air leaf 4 of the same faces, below it solid (node 0).
struct CHandModel
{
	TPtr<CXR_BSP_Model> m_spModel;
	int m_iFrontLeaf = 3, m_iUpperLeaf = 4, m_iLowerSplit = 2;
};

CHandModel HandModel()
{
	CHandModel H;
	TPtr<CXR_BSP_Model> spModel = FaceModel();
	CXR_MediumDesc Water;
	Water.SetLiquid();
	EXPECT_EQ(spModel->m_lMediums.Add(Water), MEDIUM_WATER);
	const int iFloor = AddSquare(*spModel, 0, 0, 10, 0, true);
	const int iSky = AddSquare(*spModel, 0, 0, 10, 10, false, SURFACE_SKY);
	const int iWater = AddSquare(*spModel, 0, 0, 10, 5, true);
	spModel->m_lFaces[iWater].SetMedium(MEDIUM_WATER);
	spModel->m_lNodes.Add(CBSP_NodeZdk());
	spModel->m_lNodes.Add(CBSP_NodeZdk());
	spModel->m_lNodes.Add(CBSP_NodeZdk());
	EXPECT_EQ(NBSPTest::AddLeaf(*spModel, {iFloor, iSky, iWater}, MEDIUM_AIR), H.m_iFrontLeaf);
	EXPECT_EQ(NBSPTest::AddLeaf(*spModel, {iFloor, iSky, iWater}, MEDIUM_AIR), H.m_iUpperLeaf);
	spModel->m_lNodes[1].SetPlane(spModel->AddPlane(NBSPTest::Plane(1, 0, 0, -5)));
	spModel->m_lNodes[1].m_iFront = H.m_iFrontLeaf;
	spModel->m_lNodes[1].m_iBack = H.m_iLowerSplit;
	spModel->m_lNodes[2].SetPlane(spModel->AddPlane(NBSPTest::Plane(0, 0, 1, 1)));
	spModel->m_lNodes[2].m_iFront = H.m_iUpperLeaf;
	spModel->m_lNodes[2].m_iBack = 0;
	spModel->CalcBound();
	H.m_spModel = spModel;
	return H;
}
} // namespace

TEST(XWBSPLightWalk, ModelWalkAnswersAndRecordsOfHandCheckedSegments)
{
	CHandModel H = HandModel();
	CXR_BSP_Model& Model = *H.m_spModel;
	struct CCase
	{
		const char* m_pName;
		CVec3Dfp64 m_p0, m_p1;
		int m_Mask;
		int m_Free;
		// The record: valid, time, position, penetration (the end's distance from the
		// face), plane, surface (-1: none written).
		bool m_bHit;
		fp32 m_Time;
		CVec3Dfp32 m_Pos;
		fp32 m_Distance;
		fp32 m_PlaneZ, m_PlaneD;
		int m_iSurface;
	};
	const int Solid = XW_MEDIUM_SOLID, Liquid = XW_MEDIUM_LIQUID;
	const CCase lCases[] = {
		{"down through the floor", V(7, 5, 4), V(7, 5, -4), Solid, 0, true, 0.5f, F(7, 5, 0), -4.0f, 1.0f, 0.0f, SURFACE_WALL},
		{"water only in the liquid mask", V(7, 5, 8), V(7, 5, -4), Liquid, 0, true, 0.25f, F(7, 5, 5), -9.0f, 1.0f, -5.0f,
			SURFACE_WALL},
		{"the nearer of two faces of a leaf", V(7, 5, 8), V(7, 5, -4), Solid | Liquid, 0, true, 0.25f, F(7, 5, 5), -9.0f, 1.0f,
			-5.0f, SURFACE_WALL},
		{"the floor under a water surface not in the mask", V(7, 5, 8), V(7, 5, -4), Solid, 0, true, 8.0f / 12.0f, F(7, 5, 0),
			-4.0f, 1.0f, 0.0f, SURFACE_WALL},
		{"up from behind the floor", V(7, 5, -4), V(7, 5, 4), Solid, 1, false, 0, F(0, 0, 0), 0, 0, 0, -1},
		{"a sky face blocks the walk itself", V(7, 5, 4), V(7, 5, 14), Solid, 0, true, 0.6f, F(7, 5, 10), -4.0f, -1.0f, 10.0f,
			SURFACE_SKY},
		{"ending within 0.001 behind the face", V(7, 5, 4), V(7, 5, -0.0005), Solid, 1, false, 0, F(0, 0, 0), 0, 0, 0, -1},
		{"beside the face", V(12, 5, 4), V(12, 5, -4), Solid, 1, false, 0, F(0, 0, 0), 0, 0, 0, -1},
		{"a mask of no face's medium", V(7, 5, 4), V(7, 5, -4), XW_MEDIUM_GLASS, 1, false, 0, F(0, 0, 0), 0, 0, 0, -1},
		{"starting in solid", V(2, 5, -3), V(2, 5, 3), Solid, 0, true, 0.0f, F(2, 5, -3), 0.0f, 0, 0, -1},
		// The far part, beyond 0.99 of the crossing of z = -1, starts in solid at 0.99 (2 / 3).
		{"entering solid", V(2, 5, 3), V(2, 5, -3), 0, 0, true, 0.66f, F(2, 5, -0.96f), 0.0f, 0, 0, -1},
		{"in the root's plane over air", V(5, 2, 4), V(5, 8, 4), Solid, 1, false, 0, F(0, 0, 0), 0, 0, 0, -1},
		{"in the root's plane with solid behind", V(5, 2, -3), V(5, 8, -3), Solid, 0, true, 0.0f, F(5, 2, -3), 0.0f, 0, 0, -1},
		{"across the root onto the floor", V(9, 5, 2), V(1, 5, -2), Solid, 0, true, 0.5f, F(5, 5, 0), -2.0f, 1.0f, 0.0f,
			SURFACE_WALL},
		{"no length in air", V(7, 5, 4), V(7, 5, 4), Solid, 1, false, 0, F(0, 0, 0), 0, 0, 0, -1},
		{"no length in solid", V(2, 5, -3), V(2, 5, -3), Solid, 0, true, 0.0f, F(2, 5, -3), 0.0f, 0, 0, -1},
	};
	for (const CCase& Case : lCases)
	{
		const fp32 Time = Case.m_Time;
		const CVec3Dfp32 Pos = Case.m_Pos;
		CCollisionInfo Info;
		EXPECT_EQ(Model.Light_IntersectLine_r(1, Case.m_p0, Case.m_p1, Case.m_Mask, &Info), Case.m_Free) << Case.m_pName;
		EXPECT_EQ(Model.Light_IntersectLine_r(1, Case.m_p0, Case.m_p1, Case.m_Mask, nullptr), Case.m_Free) << Case.m_pName;
		EXPECT_EQ(bool(Info.m_bIsValid), Case.m_bHit) << Case.m_pName;
		if (!Case.m_bHit)
		{
			EXPECT_EQ(RecordDifference(Info, CCollisionInfo()), "") << Case.m_pName;
			continue;
		}
		EXPECT_NEAR(Info.m_Time, Time, 2e-3f) << Case.m_pName;
		EXPECT_NEAR(Info.m_Pos.x, Pos.x, 2e-2f) << Case.m_pName;
		EXPECT_NEAR(Info.m_Pos.y, Pos.y, 1e-5f) << Case.m_pName;
		EXPECT_NEAR(Info.m_Pos.z, Pos.z, 2e-2f) << Case.m_pName;
		EXPECT_NEAR(Info.m_Distance, Case.m_Distance, 1e-5f) << Case.m_pName;
		if (Case.m_iSurface < 0)
		{
			// Solid writes no plane or surface.
			EXPECT_EQ(Info.m_pSurface, nullptr) << Case.m_pName;
			EXPECT_EQ(Info.m_Plane.n.z, 0.0f) << Case.m_pName;
			continue;
		}
		EXPECT_EQ(Info.m_Plane.n.z, Case.m_PlaneZ) << Case.m_pName;
		EXPECT_EQ(Info.m_Plane.d, Case.m_PlaneD) << Case.m_pName;
		EXPECT_EQ(Info.m_pSurface, (CXW_Surface*)Model.m_lspSurfaces[Case.m_iSurface]) << Case.m_pName;
	}

	// A record already holding a nearer hit keeps it; a farther one is replaced.
	for (fp32 Before : {0.1f, 0.9f})
	{
		CCollisionInfo Info;
		Info.m_bIsValid = 1;
		Info.m_Time = Before;
		EXPECT_EQ(Model.Light_IntersectLine_r(1, V(7, 5, 4), V(7, 5, -4), Solid, &Info), 0);
		EXPECT_EQ(Info.m_Time, Before < 0.5f ? Before : 0.5f);
	}

	// The seven-argument form measures times along the whole segment it is given: the
	// part from (2, 5, -3) of the segment from (2, 5, -7) to (2, 5, 3) starts in solid at
	// 0.4 of it; the part from (7, 5, 4) of (7, 5, 12)-(7, 5, -4) meets the floor at 0.75.
	CCollisionInfo Info;
	EXPECT_EQ(Model.Light_IntersectLine_r(1, V(2, 5, -3), V(2, 5, 3), Solid, &Info, V(2, 5, -7), V(2, 5, 3)), 0);
	EXPECT_EQ(Info.m_Time, 0.4f);
	EXPECT_EQ(Info.m_Pos, F(2, 5, -3));
	Info = CCollisionInfo();
	EXPECT_EQ(Model.Light_IntersectLine_r(1, V(7, 5, 4), V(7, 5, -4), Solid, &Info, V(7, 5, 12), V(7, 5, -4)), 0);
	EXPECT_EQ(Info.m_Time, 0.75f);
	EXPECT_EQ(Info.m_Distance, -4.0f);

	// From another node: node 2 alone knows nothing of the root's split.
	EXPECT_EQ(Model.Light_IntersectLine_r(2, V(7, 5, -3), V(7, 5, -2), Solid, nullptr), 0);
	EXPECT_EQ(Model.Light_IntersectLine_r(1, V(7, 5, -3), V(7, 5, -2), Solid, nullptr), 1);

	// Two faces in one place: the first one listed keeps the record (a later hit must be
	// strictly nearer), in the model's walk as in the tree's.
	{
		TPtr<CXR_BSP_Model> spTwin = FaceModel();
		AddSquare(*spTwin, 0, 0, 10, 0, true, SURFACE_WALL);
		AddSquare(*spTwin, 0, 0, 10, 0, true, SURFACE_SKY);
		NBSPTest::MakeSingleLeafTree(*spTwin);
		CCollisionInfo Twin, TreeTwin;
		EXPECT_EQ(spTwin->Light_IntersectLine_r(1, V(5, 5, 5), V(5, 5, -5), Solid, &Twin), 0);
		EXPECT_EQ(Twin.m_pSurface, (CXW_Surface*)spTwin->m_lspSurfaces[SURFACE_WALL]);
		EXPECT_EQ(CZdk_BSPLightTree(*spTwin).Intersect(*spTwin, V(5, 5, 5), V(5, 5, -5), Solid, TreeTwin), 0);
		EXPECT_EQ(RecordDifference(TreeTwin, Twin), "");
		// So the object sees a wall, not the sky.
		EXPECT_EQ(Object(spTwin)->TraceLine(V(5, 5, 5), V(5, 5, -5), nullptr), 0);
	}

	// A model without a root is free.
	CXR_BSP_Model Empty;
	EXPECT_EQ(Empty.Light_IntersectLine_r(1, V(0, 0, 0), V(1, 1, 1), Solid, &Info), 1);
	EXPECT_EQ(Empty.Light_TraceVis_r(1, V(0, 0, 0), V(1, 1, 1)), 1);
}

TEST(XWBSPLightWalk, TraceVisOrsTheMediumsMetIntoTheModelsWord)
{
	CHandModel H = HandModel();
	CXR_BSP_Model& Model = *H.m_spModel;
	const uint32 Air = uint32(Model.m_lMediums[MEDIUM_AIR].m_MediumFlags);
	ASSERT_TRUE(Air & XW_MEDIUM_VIS);
	ASSERT_EQ(Model.m_TraceFlags, 0u);
	// Air only: free, the word takes the air's flags.
	EXPECT_EQ(Model.Light_TraceVis_r(1, V(7, 5, 4), V(3, 5, 4)), 1);
	EXPECT_EQ(Model.m_TraceFlags, Air);
	// Into node 0: blocked, solid ORed in; the word keeps what earlier walks met.
	EXPECT_EQ(Model.Light_TraceVis_r(1, V(2, 5, 3), V(2, 5, -3)), 0);
	EXPECT_EQ(Model.m_TraceFlags, Air | XW_MEDIUM_SOLID);
	// Faces do not matter to it: through the floor and the sky.
	Model.m_TraceFlags = 0;
	EXPECT_EQ(Model.Light_TraceVis_r(1, V(7, 5, 14), V(7, 5, -4)), 1);
	EXPECT_EQ(Model.m_TraceFlags, Air);
	// In the root's plane: free when either side is; the four-argument form writes the
	// caller's word, not the model's.
	uint32 Flags = 0;
	EXPECT_EQ(Model.Light_TraceVis_r(1, V(5, 2, -3), V(5, 8, -3), Flags), 1);
	EXPECT_EQ(Flags, Air);
	EXPECT_EQ(Model.m_TraceFlags, Air);
	// One end on the root's plane, the other behind it: the back child alone, where the
	// segment runs into solid (node 0 below z = -1).
	Model.m_TraceFlags = 0;
	EXPECT_EQ(Model.Light_TraceVis_r(1, V(5, 5, -3), V(2, 5, -3)), 0);
	EXPECT_EQ(Model.m_TraceFlags, uint32(XW_MEDIUM_SOLID));
	// Across the root just above z = -1, level, falling and rising: split where it
	// crosses x = 5, both parts stay in air.
	for (const auto& Segment : {std::make_pair(V(7, 5, -0.8), V(3, 5, -0.8)), std::make_pair(V(7, 5, 0), V(3, 5, -0.9)),
			 std::make_pair(V(7, 5, -0.9), V(3, 5, 0))})
	{
		Model.m_TraceFlags = 0;
		EXPECT_EQ(Model.Light_TraceVis_r(1, Segment.first, Segment.second), 1) << Segment.first.z << " " << Segment.second.z;
		EXPECT_EQ(Model.m_TraceFlags, Air);
	}
	// A leaf whose medium lacks "vis" blocks, its flags ORed in.
	Model.m_lNodes[2].m_iBack = NBSPTest::AddLeaf(Model, {}, MEDIUM_SOLID);
	Model.m_TraceFlags = 0;
	EXPECT_EQ(Model.Light_TraceVis_r(1, V(2, 5, -3), V(2, 5, -2)), 0);
	EXPECT_EQ(Model.m_TraceFlags, uint32(Model.m_lMediums[MEDIUM_SOLID].m_MediumFlags));
}

TEST(XWBSPLightWalk, DamagedTreesRaiseWhereTheWalkMeetsTheDamage)
{
	const auto AddLoop = [](CHandModel& H) {
		CXR_BSP_Model& Model = *H.m_spModel;
		CBSP_NodeZdk Node;
		Node.SetPlane(Model.AddPlane(NBSPTest::Plane(1, 0, 0, -8)));
		Node.m_iFront = H.m_iLowerSplit;
		Node.m_iBack = H.m_iFrontLeaf;
		const int iNode = Model.m_lNodes.Add(Node);
		EXPECT_EQ(iNode, 5);
		Model.m_lNodes[1].m_iFront = iNode;
		Model.m_lNodes[H.m_iLowerSplit].m_iBack = iNode;
	};
	// Each damage of the hand-made model; a segment that reaches it raises the message
	// from the model's walk (with and without a record) and from the tree copy's walks,
	// one that does not is answered as on the sound tree.
	struct CCase
	{
		const char* m_pName;
		std::function<void(CHandModel&)> m_Damage;
		CVec3Dfp64 m_p0, m_p1; // reaches the damage
		int m_Mask;
		const char* m_pMessage; // "" when the segment passes
	};
	const CVec3Dfp64 Down0 = V(7, 5, 4), Down1 = V(7, 5, -4), Back0 = V(2, 5, 4), Back1 = V(2, 5, -4);
	const int Solid = XW_MEDIUM_SOLID;
	const CCase lCases[] = {
		{"a child out of range", [](CHandModel& H) { H.m_spModel->m_lNodes[2].m_iFront = 99; }, Back0, V(2, 5, 3), Solid,
			"Corrupt tree: node 99 is out of range."},
		{"a negative child", [](CHandModel& H) { H.m_spModel->m_lNodes[1].m_iBack = -3; }, Back0, Back1, Solid,
			"Corrupt tree: node -3 is out of range."},
		{"a split plane out of range", [](CHandModel& H) { H.m_spModel->m_lNodes[2].m_iPlane = 999; }, Back0, Back1, Solid,
			"Corrupt tree: plane 999 is out of range."},
		{"a leaf medium out of range", [](CHandModel& H) { H.m_spModel->m_lNodes[3].m_iMedium = 7; }, Down0, Down1, Solid,
			"Corrupt tree: medium 7 is out of range."},
		{"a leaf face run out of range", [](CHandModel& H) { H.m_spModel->m_lNodes[3].m_nFaces = 50; }, Down0, Down1, Solid,
			"Corrupt tree: leaf face run at 0 is out of range."},
		{"a face index out of range", [](CHandModel& H) { H.m_spModel->m_liFaces[0] = 77; }, Down0, Down1, Solid,
			"Corrupt tree: face 77 is out of range."},
		{"a negative face index", [](CHandModel& H) { H.m_spModel->m_liFaces[4] = 0xfffffff0u; }, Back0, V(2, 5, 3), Solid,
			"Corrupt tree: face -16 is out of range."},
		{"a face plane out of range", [](CHandModel& H) { H.m_spModel->m_lFaces[2].m_iPlane = 999; }, Down0, V(7, 5, 3), Solid,
			"Corrupt tree: face plane 999 is out of range."},
		{"a face medium out of range, crossed", [](CHandModel& H) { H.m_spModel->m_lFaces[0].m_iMedium = 9; }, Down0, Down1, Solid,
			"Corrupt tree: medium 9 is out of range."},
		{"a face medium out of range, not crossed", [](CHandModel& H) { H.m_spModel->m_lFaces[0].m_iMedium = 9; }, Down0, V(7, 5, 1),
			Solid, ""},
		{"a face vertex out of range, crossed", [](CHandModel& H) { H.m_spModel->m_liVertices[2] = 9999; }, Down0, Down1, Solid,
			"Corrupt tree: face vertex run at 0 is out of range."},
		{"a face vertex out of range, medium not in the mask", [](CHandModel& H) { H.m_spModel->m_liVertices[2] = 9999; }, Down0,
			Down1, XW_MEDIUM_LIQUID, ""},
		{"a node below itself", [](CHandModel& H) { H.m_spModel->m_lNodes[2].m_iBack = 2; }, V(2, 5, -0.5), Back1, Solid,
			"Corrupt tree: node 2 lies below itself."},
		{"the root below a node", [](CHandModel& H) { H.m_spModel->m_lNodes[2].m_iFront = 1; }, Back0, V(2, 5, 3), Solid,
			"Corrupt tree: node 1 lies below itself."},
		// Node 2 on both sides of the root, and a link from a new node 5 (y = 100) back up
		// to the root that no segment here takes: both parts of a segment across the root
		// pass node 2, each once on its own path.
		{"a node on both sides of the root, in a tree with a loop",
			[](CHandModel& H) {
				CXR_BSP_Model& Model = *H.m_spModel;
				CBSP_NodeZdk Node;
				Node.SetPlane(Model.AddPlane(NBSPTest::Plane(0, 1, 0, -100)));
				Node.m_iFront = 1;
				Node.m_iBack = H.m_iUpperLeaf;
				Model.m_lNodes[H.m_iLowerSplit].m_iFront = Model.m_lNodes.Add(Node);
				Model.m_lNodes[1].m_iFront = H.m_iLowerSplit;
			},
			V(7, 5, 4), V(3, 5, 4), Solid, ""},
		// A loop between node 2 and a new node 5 (x = 8) in front of the root, node 2
		// reached from the root's back as well: a walk from the back passes node 5 once,
		// one from the front goes round the loop.
		{"a loop the walk does not go round", AddLoop, V(2, 5, -3), V(2, 5, -2), Solid, ""},
		{"a loop the walk goes round", AddLoop, V(9, 5, -3), V(9, 5, -2), Solid, "Corrupt tree: node 5 lies below itself."},
	};
	for (const CCase& Case : lCases)
	{
		CHandModel H = HandModel();
		Case.m_Damage(H);
		CXR_BSP_Model& Model = *H.m_spModel;
		const CZdk_BSPLightTree Tree(Model);
		std::vector<std::function<int()>> lWalks = {
			[&] { CCollisionInfo Info; return Model.Light_IntersectLine_r(1, Case.m_p0, Case.m_p1, Case.m_Mask, &Info); },
			[&] { return Model.Light_IntersectLine_r(1, Case.m_p0, Case.m_p1, Case.m_Mask, nullptr); },
			[&] { CCollisionInfo Info; return Tree.Intersect(Model, Case.m_p0, Case.m_p1, Case.m_Mask, Info); },
			[&] { return Tree.Free(Case.m_p0, Case.m_p1, Case.m_Mask); },
		};
		for (size_t w = 0; w < lWalks.size(); w++)
		{
			std::string Message;
			const std::string Function = FunctionOf([&] { lWalks[w](); }, &Message);
			EXPECT_EQ(Message, Case.m_pMessage) << Case.m_pName << ", walk " << w;
			if (*Case.m_pMessage)
			{
				EXPECT_EQ(Function, std::string("::") + g_pWalkName) << Case.m_pName << ", walk " << w;
			}
		}
		// Away from the damage (in front of the root, above the floor) the walks answer.
		if (std::string(Case.m_pName).find("face") == std::string::npos && Case.m_p0.x < 5.0)
		{
			CCollisionInfo Info;
			EXPECT_EQ(Model.Light_IntersectLine_r(1, Down0, V(7, 5, 1), Solid, &Info), 1) << Case.m_pName;
			EXPECT_EQ(Tree.Free(Down0, V(7, 5, 1), Solid), 1) << Case.m_pName;
		}
	}

	// The visibility walk stops on a loop as well.
	CHandModel H = HandModel();
	H.m_spModel->m_lNodes[2].m_iBack = 2;
	std::string Message;
	EXPECT_EQ(FunctionOf([&] { H.m_spModel->Light_TraceVis_r(1, Back0, Back1); }, &Message), "::CXR_BSP_Model::Light_TraceVis_r");
	EXPECT_EQ(Message, "Corrupt tree: node 2 lies below itself.");
}

// ---------------------------------------------------------------------------------
// The walks against one another on many segments
// ---------------------------------------------------------------------------------
namespace
{
// A world of two rooms joined by a corridor: box pillars, prisms of 6 and 8 sides (planes
// along no axis), a pool of water and a fog bank, every fifth face on a sky surface.
TPtr<CXR_BSP_Model> MixedWorld(uint32 _Seed, bool _bPrisms)
{
	using namespace NBSPBoxTest;
	CBoxMap Map;
	Map.Air(V(0, 0, 0), V(384, 384, 192));
	Map.Air(V(384, 160, 0), V(448, 224, 128));
	Map.Air(V(448, 0, 0), V(832, 384, 192));
	Map.Shell();
	// Pillars in cells of 48 of both rooms, some cells left empty; none touches another
	// brush.
	CRandom Rand(_Seed);
	auto Apart = [](fp64 _x0, fp64 _y0, fp64 _x1, fp64 _y1, fp64 _bx0, fp64 _by0, fp64 _bx1, fp64 _by1) {
		return _x1 < _bx0 - 8 || _x0 > _bx1 + 8 || _y1 < _by0 - 8 || _y0 > _by1 + 8;
	};
	int nPillars = 0;
	for (const fp64 x0 : {0.0, 448.0})
		for (int cx = 0; cx < 7; cx++)
			for (int cy = 0; cy < 7; cy++)
			{
				if (Rand.Int(100) >= 45)
					continue;
				const fp64 w = 8.0 + 8.0 * Rand.Int(3), h = 24.0 + 8.0 * Rand.Int(20);
				const fp64 x = x0 + 16.0 + 48.0 * cx + 8.0 * Rand.Int(3), y = 16.0 + 48.0 * cy + 8.0 * Rand.Int(3);
				if (!Apart(x, y, x + w, y + w, 520, 40, 640, 120) || !Apart(x, y, x + w, y + w, 40, 260, 200, 360))
					continue;
				CBoxBrush& B = Map.Brush(V(x, y, 0), V(x + w, y + w, h), BRUSH_WALL, false);
				if (_bPrisms && (nPillars % 3) == 0)
					B.m_nSides = (nPillars % 2) ? 6 : 8;
				nPillars++;
			}
	Map.Brush(V(520, 40, 0), V(640, 120, 40), BRUSH_WATER, false);
	Map.Brush(V(40, 260, 60), V(200, 360, 120), BRUSH_FOG, false);
	TPtr<CXR_BSP_Model> spModel = BuildModel(Map.m_lBrushes);
	{
		CLogCapture Log;
		spModel->BuildBSP(0x10);
	}
	spModel->CalcBound();
	const int iSky = spModel->AddSurface(Surface("SKY", XW_SURFFLAGS_SKY));
	for (int f = 0; f < spModel->m_lFaces.Len(); f += 5)
		spModel->m_lFaces[f].SetSurface(iSky);
	return spModel;
}

// The answer the Part gives a tracer object's bounded test: free outside the local box,
// else the model's walk with a first hit on the sky counting as free (no spline brushes
// here).
int ObjectAnswer(CZdk_TracerObject_BSPModel& _Obj, const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int _Mask, CCollisionInfo* _pInfo)
{
	CVec3Dfp32 f0, f1;
	f0.Assign(_p0);
	f1.Assign(_p1);
	if (!_Obj.m_LocalBox.IntersectLine(f0, f1))
		return 1;
	const int r = _Obj.m_spModel->Light_IntersectLine_r(1, _p0, _p1, _Mask, _pInfo);
	if (!r && _pInfo && _pInfo->m_bIsValid && _pInfo->m_pSurface && (_pInfo->m_pSurface->m_Flags & XW_SURFFLAGS_SKY))
		return 1;
	return r;
}

// Segments of every kind the walks must agree on, for the model's box.
class CSegmentSource
{
public:
	CSegmentSource(const CXR_BSP_Model& _Model, uint32 _Seed) : m_Rand(_Seed), m_Model(_Model)
	{
		m_Min = _Model.m_BoundBox.m_Min - V(24, 24, 24);
		m_Max = _Model.m_BoundBox.m_Max + V(24, 24, 24);
	}

	// Kind k of the table in Next.
	void Next(int _Kind, CVec3Dfp64& _p0, CVec3Dfp64& _p1)
	{
		CRandom& R = m_Rand;
		const CXR_BSP_Model& M = m_Model;
		switch (_Kind)
		{
		case 0: // anywhere, any length
			_p0 = R.In(m_Min, m_Max);
			_p1 = R.In(m_Min, m_Max);
			return;
		case 1: // short ones
			_p0 = R.In(m_Min, m_Max);
			_p1 = _p0 + R.In(V(-40, -40, -40), V(40, 40, 40));
			return;
		case 2: // in the plane of a split node, or a hair beside it
		{
			const CBSP_NodeZdk* pNode = nullptr;
			for (int n = 0; n < 50 && !pNode; n++)
			{
				const CBSP_NodeZdk& Node = M.m_lNodes[1 + R.Int(M.m_lNodes.Len() - 1)];
				if (Node.IsNode())
					pNode = &Node;
			}
			if (!pNode)
				return Next(0, _p0, _p1);
			const CPlane3Dfp64& Plane = M.m_lPlanes[pNode->m_iPlane];
			const fp64 lOffsets[] = {0.0, 0.0, 0.005, -0.009, 0.011, -0.02};
			CVec3Dfp64 q = R.In(m_Min, m_Max), d = R.In(V(-1, -1, -1), V(1, 1, 1));
			q -= Plane.n * (Plane.Distance(q) - lOffsets[R.Int(6)]);
			d -= Plane.n * d.Dot(Plane.n);
			const fp64 a = R.Range(0, 200), b = R.Range(0, 200);
			_p0 = q - d * a;
			_p1 = q + d * b;
			if (R.Int(4) == 0)
				_p1 = _p1 + Plane.n * R.Range(-30, 30); // one end on the plane only
			return;
		}
		case 3: // a face: edge-on in its plane, through a corner or an edge, ending on it
		{
			const CBSP_FaceZdk& Face = M.m_lFaces[R.Int(M.m_lFaces.Len())];
			const int nv = Face.m_nVertices;
			if (nv < 3)
				return Next(0, _p0, _p1);
			const CPlane3Dfp64& Plane = M.m_lPlanes[Face.m_iPlane];
			const int v = R.Int(nv);
			const CVec3Dfp64& a = M.m_lVertices[M.m_liVertices[Face.m_iiVertices + v]];
			const CVec3Dfp64& b = M.m_lVertices[M.m_liVertices[Face.m_iiVertices + (v + 1) % nv]];
			const fp64 s = (R.Int(3) == 0) ? 0.0 : R.Range(0, 1);
			const CVec3Dfp64 OnEdge = a + (b - a) * s;
			switch (R.Int(4))
			{
			case 0: // along the edge, in the face's plane
				_p0 = OnEdge - (b - a) * R.Range(0, 2);
				_p1 = OnEdge + (b - a) * R.Range(0, 2);
				break;
			case 1: // across the plane through the edge or corner
				_p0 = OnEdge + Plane.n * R.Range(0.5, 60) + R.In(V(-1, -1, -1), V(1, 1, 1)) * R.Range(0, 3);
				_p1 = OnEdge - Plane.n * R.Range(0.5, 60);
				break;
			case 2: // ending on the face, or just beyond the crossing limit
			{
				const fp64 lEnds[] = {0.0, -0.0009, -0.0011, 0.0009, -0.002};
				_p0 = OnEdge + Plane.n * R.Range(1, 60) + R.In(V(-20, -20, -20), V(20, 20, 20));
				_p1 = OnEdge + Plane.n * lEnds[R.Int(5)] + R.In(V(-4, -4, -4), V(4, 4, 4));
				_p1 -= Plane.n * (Plane.Distance(_p1) - lEnds[R.Int(5)]);
				break;
			}
			default: // starting on the face's plane
				_p0 = OnEdge + R.In(V(-3, -3, -3), V(3, 3, 3));
				_p0 -= Plane.n * Plane.Distance(_p0);
				_p1 = _p0 + R.In(V(-60, -60, -60), V(60, 60, 60));
				break;
			}
			if (R.Int(2))
				std::swap(_p0, _p1);
			return;
		}
		case 4: // no length
			_p0 = _p1 = R.In(m_Min, m_Max);
			return;
		case 5: // vertical, on the grid the world's planes lie on or a hair beside it
		{
			const fp64 lOffsets[] = {0.0, 0.005, 0.015, 0.029, 0.031, -0.031, -0.005, 4.0, 1e-5, -2e-6};
			_p0 = V(8.0 * std::floor(R.Range(m_Min.x, m_Max.x) / 8.0) + lOffsets[R.Int(10)],
				8.0 * std::floor(R.Range(m_Min.y, m_Max.y) / 8.0) + lOffsets[R.Int(10)], R.Range(m_Min.z, m_Max.z));
			_p1 = V(_p0.x, _p0.y, _p0.z + R.Range(-200, 200));
			return;
		}
		default: // far away or not finite: the walks' exact forms
		{
			const fp64 lFar[] = {1e7, -3e12, 1e300, std::numeric_limits<fp64>::infinity(), std::numeric_limits<fp64>::quiet_NaN()};
			_p0 = R.In(m_Min, m_Max);
			_p1 = R.In(m_Min, m_Max);
			_p1.k[R.Int(3)] = lFar[R.Int(5)];
			return;
		}
		}
	}

	int Mask()
	{
		const int lMasks[] = {XW_MEDIUM_SOLID, XW_MEDIUM_SOLID, XW_MEDIUM_LIQUID, XW_MEDIUM_SOLID | XW_MEDIUM_LIQUID, 0, ALL_MEDIUMS,
			int(m_Rand.Next())};
		return lMasks[m_Rand.Int(7)];
	}

	CRandom m_Rand;

private:
	const CXR_BSP_Model& m_Model;
	CVec3Dfp64 m_Min, m_Max;
};

enum
{
	NUM_KINDS = 7,
};

// The counts of what the segments met, to see that every kind of case came up.
struct CSeen
{
	int m_nSegments = 0, m_nBlocked = 0, m_nFaceHits = 0, m_nSolidStarts = 0, m_nSkyHits = 0, m_nReplayed = 0;
};

// Every walk and query of one model on _n segments of each kind.
void CompareWalks(TPtr<CXR_BSP_Model> _spModel, int _n, uint32 _Seed, CSeen& _Seen)
{
	CXR_BSP_Model& Model = *_spModel;
	const CZdk_BSPLightTree Tree(Model);
	TPtr<CZdk_TracerObject_BSPModel> spObj = Object(_spModel);
	TPtr<CZdk_TracerObject> spView = spObj->CreateView();
	CZdk_TracerObject_BSPModel& View = static_cast<CZdk_TracerObject_BSPModel&>(*spView);
	CZdk_BSPLightHints Hints;
	CZdk_BSPLightWalkLog Log;
	bool bLog = false;
	CSegmentSource Source(Model, _Seed);
	CRandom& R = Source.m_Rand;

	for (int i = 0; i < _n * NUM_KINDS; i++)
	{
		const int Kind = i % NUM_KINDS;
		CVec3Dfp64 p0, p1;
		Source.Next(Kind, p0, p1);
		const int Mask = Source.Mask();
		const std::string What = "segment " + std::to_string(i) + " kind " + std::to_string(Kind) + " " + p0.GetString().Str() + " " +
								 p1.GetString().Str() + " mask " + std::to_string(Mask);

		// The model's walk with a record (fresh or already holding a hit) and without.
		CCollisionInfo Before;
		FillRecord(Before, R, Model);
		CCollisionInfo ModelInfo = Before;
		const int rModel = Model.Light_IntersectLine_r(1, p0, p1, Mask, &ModelInfo);
		const int rModelFree = Model.Light_IntersectLine_r(1, p0, p1, Mask, nullptr);
		ASSERT_EQ(rModelFree, rModel) << What;

		// The tree's walks.
		CCollisionInfo TreeInfo = Before;
		ASSERT_EQ(Tree.Intersect(Model, p0, p1, Mask, TreeInfo), rModel) << What;
		ASSERT_EQ(RecordDifference(TreeInfo, ModelInfo), "") << What;
		ASSERT_EQ(Tree.Free(p0, p1, Mask), rModel) << What;
		ASSERT_EQ(Tree.Free(p0, p1, Mask, &Hints), rModel) << What;
		// From the start node of a box around the segment.
		CBox3Dfp64 Box(p0, p0);
		Box.Expand(p1);
		Box.m_Min -= V(R.Range(0, 40), R.Range(0, 40), R.Range(0, 40));
		Box.m_Max += V(R.Range(0, 40), R.Range(0, 40), R.Range(0, 40));
		const bool bFinite = std::isfinite(p1.x) && std::isfinite(p1.y) && std::isfinite(p1.z);
		if (bFinite)
		{
			TreeInfo = Before;
			ASSERT_EQ(Tree.IntersectFrom(Tree.GetBoxStart(Box), Model, p0, p1, Mask, TreeInfo), rModel) << What;
			ASSERT_EQ(RecordDifference(TreeInfo, ModelInfo), "") << What;
		}
		// Vertical segments on a fresh record: logged, and replayed for the next ones of
		// the same heights where the log's tests hold.
		if (Tree.CanLog(p0, p1) && !Before.m_bIsValid)
		{
			CBox3Dfp64 Region;
			const int32 iStart = Tree.DescendFrom(Tree.GetBoxStart(Box), p0, p1, Region);
			int rReplay = -1;
			TreeInfo = Before;
			if (bLog && Tree.Replay(Log, iStart, Model, p0, p1, Mask, TreeInfo, rReplay))
			{
				ASSERT_EQ(rReplay, rModel) << What << " replayed";
				ASSERT_EQ(RecordDifference(TreeInfo, ModelInfo), "") << What << " replayed";
				_Seen.m_nReplayed++;
			}
			TreeInfo = Before;
			ASSERT_EQ(Tree.IntersectLogged(iStart, Model, p0, p1, Mask, TreeInfo, Log), rModel) << What << " logged";
			ASSERT_EQ(RecordDifference(TreeInfo, ModelInfo), "") << What << " logged";
			bLog = true;
			// A neighbour at the same heights, from the same start: its own walk must match
			// whatever the replay says.
			const fp64 Step = (R.Int(2) == 0) ? 0.05 : 2e-5;
			const CVec3Dfp64 q0(p0.x + R.Range(-Step, Step), p0.y + R.Range(-Step, Step), p0.z), q1(q0.x, q0.y, p1.z);
			CBox3Dfp64 QRegion;
			if (Tree.CanLog(q0, q1) && Tree.DescendFrom(Tree.GetBoxStart(Box), q0, q1, QRegion) == iStart)
			{
				CCollisionInfo Expected, Got;
				const int rExpected = Model.Light_IntersectLine_r(1, q0, q1, Mask, &Expected);
				if (Tree.Replay(Log, iStart, Model, q0, q1, Mask, Got, rReplay))
				{
					ASSERT_EQ(rReplay, rExpected) << What << " neighbour replayed";
					ASSERT_EQ(RecordDifference(Got, Expected), "") << What << " neighbour replayed";
					_Seen.m_nReplayed++;
				}
			}
		}

		// The tracer object's queries, against the Part's answer from the model's walk.
		CCollisionInfo Expected = Before, Got = Before;
		const int rExpected = ObjectAnswer(*spObj, p0, p1, Mask, &Expected);
		ASSERT_EQ(spObj->TraceLine_Bounded(p0, p1, Mask, &Got), rExpected) << What;
		ASSERT_EQ(RecordDifference(Got, Expected), "") << What;
		ASSERT_EQ(spObj->TraceLine_Bounded(p0, p1, Mask, nullptr), ObjectAnswer(*spObj, p0, p1, Mask, nullptr)) << What;
		CCollisionInfo Shadow;
		ASSERT_EQ(spObj->TraceLine(p0, p1, nullptr), ObjectAnswer(*spObj, p0, p1, XW_MEDIUM_SOLID, &Shadow)) << What;
		Got = Before;
		ASSERT_EQ(View.TraceLine_BoundedInBox(p0, p1, Mask, &Got, Box), rExpected) << What << " in a box";
		ASSERT_EQ(RecordDifference(Got, Expected), "") << What << " in a box";

		_Seen.m_nSegments++;
		_Seen.m_nBlocked += rModel ? 0 : 1;
		const bool bNewHit = RecordDifference(ModelInfo, Before) != "";
		_Seen.m_nFaceHits += (bNewHit && ModelInfo.m_pSurface && ModelInfo.m_pSurface != Before.m_pSurface) ? 1 : 0;
		_Seen.m_nSolidStarts += (bNewHit && ModelInfo.m_Distance == 0.0f && ModelInfo.m_pSurface == Before.m_pSurface) ? 1 : 0;
		_Seen.m_nSkyHits += (rModel == 0 && rExpected == 1) ? 1 : 0;
	}

	// Rows of vertical segments in one box, as a ground search asks them: each asked
	// alone and all together must give the model's answers and records.
	for (int r = 0; r < _n / 4; r++)
	{
		const CVec3Dfp64 Min = Source.m_Rand.In(Model.m_BoundBox.m_Min, Model.m_BoundBox.m_Max - V(96, 96, 96));
		const CBox3Dfp64 Box(Min, Min + V(96, 96, 128));
		const fp64 z0 = R.Range(Box.m_Min.z + 20.0, Box.m_Max.z), z1 = z0 - R.Range(4, 20);
		const int Mask = (r % 3) ? XW_MEDIUM_SOLID : Source.Mask();
		const fp64 lOffsets[] = {4.0, 0.0, 0.005, 0.015, 0.025, 0.029, 0.031, -0.031, -0.005, 1e-5, -2e-6};
		const fp64 x0 = 8.0 * std::floor(Min.x / 8.0) + 8.0, y0 = 8.0 * std::floor(Min.y / 8.0) + 8.0;
		std::vector<CVec3Dfp64> lp0, lp1;
		for (int j = 0; j < 10; j++)
			for (const fp64 Off : lOffsets)
			{
				lp0.push_back(V(x0 + 8.0 * j + Off, y0 + 8.0 * (j & 3) + ((j & 4) ? Off : 0.0), z0));
				lp1.push_back(V(lp0.back().x, lp0.back().y, z1));
			}
		const int n = int(lp0.size());
		std::vector<CCollisionInfo> lExpected(lp0.size()), lOne(lp0.size()), lBatch(lp0.size());
		std::vector<int> lr(lp0.size());
		for (int k = 0; k < n; k++)
		{
			lr[size_t(k)] = ObjectAnswer(*spObj, lp0[size_t(k)], lp1[size_t(k)], Mask, &lExpected[size_t(k)]);
			ASSERT_EQ(View.TraceLine_BoundedInBox(lp0[size_t(k)], lp1[size_t(k)], Mask, &lOne[size_t(k)], Box), lr[size_t(k)]) << r << " " << k;
			ASSERT_EQ(RecordDifference(lOne[size_t(k)], lExpected[size_t(k)]), "") << r << " " << k;
		}
		std::vector<uint8> lAsk(lp0.size(), 1), lResults(lp0.size(), 7);
		EXPECT_TRUE(spObj->TraceLines_BoundedInBox(n, lp0.data(), lp1.data(), lAsk.data(), Mask, lBatch.data(), Box, lResults.data()));
		for (int k = 0; k < n; k++)
		{
			ASSERT_EQ(int(lResults[size_t(k)]), lr[size_t(k)]) << r << " " << k;
			ASSERT_EQ(RecordDifference(lBatch[size_t(k)], lExpected[size_t(k)]), "") << r << " " << k;
		}
	}
}
} // namespace

TEST(XWBSPLightWalk, TreeCopyAndObjectAnswerAsTheModelsWalkOnHandMadeRooms)
{
	CSeen Seen;
	CHandModel H = HandModel();
	CompareWalks(H.m_spModel, 600, 11, Seen);
	TPtr<CXR_BSP_Model> spRoom = NBSPBoxTest::BuildModel(NBSPBoxTest::TwoRoomsMap().m_lBrushes);
	{
		CLogCapture Log;
		spRoom->BuildBSP(0);
	}
	spRoom->CalcBound();
	CompareWalks(spRoom, 600, 12, Seen);
	EXPECT_GT(Seen.m_nBlocked, Seen.m_nSegments / 5);
	EXPECT_GT(Seen.m_nSegments - Seen.m_nBlocked, Seen.m_nSegments / 5);
	EXPECT_GT(Seen.m_nFaceHits, 200);
	EXPECT_GT(Seen.m_nSolidStarts, 200);
	EXPECT_GT(Seen.m_nSkyHits, 20);
}

namespace
{
// A chain of 100 split nodes deeper than the walks' fixed stacks: node k splits at
// x = k with node k + 1 in front and an air leaf behind (_bSamePlane: every node splits
// at z = 0, the next node behind), the last node's far side an air leaf as well. Every
// leaf holds a floor at z = 0 over [0, 102] x [0, 10] and the sky ceiling above it.
TPtr<CXR_BSP_Model> ChainModel(bool _bSamePlane)
{
	const int nChain = 100;
	TPtr<CXR_BSP_Model> spModel = FaceModel();
	CXR_BSP_Model& Model = *spModel;
	std::vector<CVec3Dfp64> lFloor = {V(0, 0, 0), V(0, 10, 0), V(102, 10, 0), V(102, 0, 0)};
	const int iFloor = NBSPBoxTest::AddWoundFace(Model, lFloor, MEDIUM_SOLID, 0x180);
	Model.m_lFaces[iFloor].SetSurface(SURFACE_WALL);
	std::vector<CVec3Dfp64> lSky = {V(102, 0, 10), V(102, 10, 10), V(0, 10, 10), V(0, 0, 10)};
	const int iSky = NBSPBoxTest::AddWoundFace(Model, lSky, MEDIUM_SOLID, 0x180);
	Model.m_lFaces[iSky].SetSurface(SURFACE_SKY);
	Model.m_lNodes.Add(CBSP_NodeZdk());
	for (int k = 1; k <= nChain; k++)
		Model.m_lNodes.Add(CBSP_NodeZdk());
	for (int k = 1; k <= nChain; k++)
	{
		CBSP_NodeZdk& Node = Model.m_lNodes[k];
		Node.SetPlane(Model.AddPlane(_bSamePlane ? NBSPTest::Plane(0, 0, 1, 0) : NBSPTest::Plane(1, 0, 0, -fp64(k))));
		const int iLeaf = NBSPTest::AddLeaf(Model, {iFloor, iSky}, MEDIUM_AIR);
		const int iNext = (k < nChain) ? k + 1 : NBSPTest::AddLeaf(Model, {iFloor, iSky}, MEDIUM_AIR);
		Model.m_lNodes[k].m_iFront = _bSamePlane ? iLeaf : iNext;
		Model.m_lNodes[k].m_iBack = _bSamePlane ? iNext : iLeaf;
	}
	Model.CalcBound();
	return spModel;
}
} // namespace

TEST(XWBSPLightWalk, TreeCopyAndObjectAnswerAsTheModelsWalkOnAChainDeeperThanTheirStacks)
{
	CSeen Seen;
	for (bool bSamePlane : {false, true})
	{
		TPtr<CXR_BSP_Model> spChain = ChainModel(bSamePlane);
		CompareWalks(spChain, 300, bSamePlane ? 21 : 22, Seen);
		// The longest cases: across the whole chain onto the floor (crossing it at
		// x = 61.1, between two nodes' planes), and along the floor's plane through every
		// node.
		CXR_BSP_Model& Model = *spChain;
		const CZdk_BSPLightTree Tree(Model);
		for (const auto& Segment : {std::make_pair(V(101.5, 5, 2), V(0.5, 5, -3)), std::make_pair(V(0.5, 5, 3), V(101.5, 5, -2)),
				 std::make_pair(V(0.5, 5, 0), V(101.5, 5, 0)), std::make_pair(V(101.5, 5, 5), V(0.5, 5, 5))})
		{
			CCollisionInfo ModelInfo, TreeInfo;
			const int r = Model.Light_IntersectLine_r(1, Segment.first, Segment.second, XW_MEDIUM_SOLID, &ModelInfo);
			EXPECT_EQ(Model.Light_IntersectLine_r(1, Segment.first, Segment.second, XW_MEDIUM_SOLID, nullptr), r);
			EXPECT_EQ(Tree.Intersect(Model, Segment.first, Segment.second, XW_MEDIUM_SOLID, TreeInfo), r);
			EXPECT_EQ(RecordDifference(TreeInfo, ModelInfo), "");
			EXPECT_EQ(Tree.Free(Segment.first, Segment.second, XW_MEDIUM_SOLID), r);
			// Down through the floor blocks at its crossing; the others pass.
			EXPECT_EQ(r, Segment.first.z > Segment.second.z ? 0 : 1) << bSamePlane;
			if (!r)
			{
				EXPECT_NEAR(ModelInfo.m_Time, Segment.first.z / (Segment.first.z - Segment.second.z), 1e-4);
				EXPECT_NEAR(ModelInfo.m_Pos.x, 61.1f, 1e-3f);
			}
		}
	}
	// Solid below z = 0 behind the plane of the node past the walks' stacks (x = 65):
	// a segment rising through z = 0 at x = 81.3 meets it only in front of that plane,
	// where there is air, and is free.
	{
		TPtr<CXR_BSP_Model> spChain = ChainModel(false);
		CXR_BSP_Model& Model = *spChain;
		CBSP_NodeZdk Split;
		Split.SetPlane(Model.AddPlane(NBSPTest::Plane(0, 0, 1, 0)));
		Split.m_iFront = Model.m_lNodes[65].m_iBack;
		Split.m_iBack = 0;
		Split.m_iParent = 65;
		Model.m_lNodes[65].m_iBack = Model.m_lNodes.Add(Split);
		const CVec3Dfp64 p0 = V(101.5, 5, -1), p1 = V(0.5, 5, 4);
		CCollisionInfo Info;
		EXPECT_EQ(Model.Light_IntersectLine_r(1, p0, p1, XW_MEDIUM_SOLID, &Info), 1);
		EXPECT_EQ(Model.Light_IntersectLine_r(1, p0, p1, XW_MEDIUM_SOLID, nullptr), 1);
		EXPECT_EQ(CZdk_BSPLightTree(Model).Free(p0, p1, XW_MEDIUM_SOLID), 1);
		// Ending behind the plane under z = 0, it ends in the solid.
		EXPECT_EQ(Model.Light_IntersectLine_r(1, p0, V(0.5, 5, -0.5), XW_MEDIUM_SOLID, nullptr), 0);
	}
	EXPECT_GT(Seen.m_nBlocked, 100);
	EXPECT_GT(Seen.m_nFaceHits, 50);
}

TEST(XWBSPLightWalk, TreeCopyAndObjectAnswerAsTheModelsWalkOnGeneratedWorlds)
{
	CSeen Seen;
	for (bool bPrisms : {false, true})
	{
		TPtr<CXR_BSP_Model> spWorld = MixedWorld(bPrisms ? 41 : 40, bPrisms);
		CompareWalks(spWorld, 1500, bPrisms ? 7 : 8, Seen);
	}
	EXPECT_GT(Seen.m_nBlocked, Seen.m_nSegments / 5);
	EXPECT_GT(Seen.m_nSegments - Seen.m_nBlocked, Seen.m_nSegments / 5);
	EXPECT_GT(Seen.m_nFaceHits, 1000);
	EXPECT_GT(Seen.m_nSolidStarts, 500);
	EXPECT_GT(Seen.m_nSkyHits, 100);
	EXPECT_GT(Seen.m_nReplayed, 50);
}

namespace
{
// Damages the tree of _Model at random: a child sent to another node (sharing a subtree,
// closing a loop) or out of range, a plane index set on a leaf or out of range, a
// medium, face run, face index, face plane, face medium or vertex index out of range.
void Damage(CXR_BSP_Model& _Model, CRandom& _Rand)
{
	const int nNodes = _Model.m_lNodes.Len();
	CBSP_NodeZdk& Node = _Model.m_lNodes[1 + _Rand.Int(nNodes - 1)];
	switch (_Rand.Int(10))
	{
	case 0:
	case 1:
	case 2:
		if (Node.IsNode())
			(_Rand.Int(2) ? Node.m_iFront : Node.m_iBack) = _Rand.Int(nNodes + 3) - 1;
		return;
	case 3: Node.m_iPlane = uint16(_Rand.Int(2) ? _Model.m_lPlanes.Len() + _Rand.Int(5) : 1 + _Rand.Int(_Model.m_lPlanes.Len() - 1)); return;
	case 4:
		if (Node.IsLeaf())
			Node.m_iMedium = _Model.m_lMediums.Len() + _Rand.Int(3);
		return;
	case 5:
		if (Node.IsLeaf())
			Node.m_nFaces += 1 + _Rand.Int(4);
		return;
	case 6:
		if (_Model.m_liFaces.Len())
			_Model.m_liFaces[_Rand.Int(_Model.m_liFaces.Len())] = _Rand.Int(2) ? uint32(_Model.m_lFaces.Len() + _Rand.Int(3)) : 0xfffffff0u;
		return;
	case 7: _Model.m_lFaces[_Rand.Int(_Model.m_lFaces.Len())].m_iPlane = uint16(_Model.m_lPlanes.Len() + _Rand.Int(3)); return;
	case 8: _Model.m_lFaces[_Rand.Int(_Model.m_lFaces.Len())].m_iMedium = uint16(_Model.m_lMediums.Len() + _Rand.Int(3)); return;
	default: _Model.m_liVertices[_Rand.Int(_Model.m_liVertices.Len())] = uint32(_Model.m_lVertices.Len() + _Rand.Int(3)); return;
	}
}

template <class T> std::vector<T> Elements(const TList_Vector<T>& _l)
{
	std::vector<T> l;
	for (int i = 0; i < _l.Len(); i++)
		l.push_back(_l[i]);
	return l;
}

template <class T> void PutBack(TList_Vector<T>& _l, const std::vector<T>& _lElements)
{
	for (size_t i = 0; i < _lElements.size(); i++)
		_l[int(i)] = _lElements[i];
}
} // namespace

TEST(XWBSPLightWalk, DamagedTreeCopyRaisesOrAnswersAsTheModelsWalk)
{
	// Random damage of small trees: on every segment the tree's walks raise what the
	// model's walk raises, or give its answer and record.
	int nRaised = 0, nAnswered = 0, nLoops = 0;
	auto Rooms = [] {
		TPtr<CXR_BSP_Model> spRooms = NBSPBoxTest::BuildModel(NBSPBoxTest::TwoRoomsMap().m_lBrushes);
		CLogCapture Log;
		spRooms->BuildBSP(0);
		spRooms->CalcBound();
		return spRooms;
	};
	TPtr<CXR_BSP_Model> spRooms = Rooms(), spRoomsSound = Rooms();
	for (int m = 0; m < 300; m++)
	{
		CRandom Rand(1000 + m);
		TPtr<CXR_BSP_Model> spModel = (m % 2) ? HandModel().m_spModel : spRooms;
		CXR_BSP_Model& Model = *spModel;
		// The lists the damage may touch, put back after this model's segments; the
		// segments come from the sound model (the source reads planes and vertices).
		const std::vector<CBSP_NodeZdk> lNodes = Elements(Model.m_lNodes);
		const std::vector<CBSP_FaceZdk> lFaces = Elements(Model.m_lFaces);
		const std::vector<uint32> liFaces = Elements(Model.m_liFaces), liVertices = Elements(Model.m_liVertices);
		const TPtr<CXR_BSP_Model> spSound = (m % 2) ? HandModel().m_spModel : spRoomsSound;
		CSegmentSource Source(*spSound, 77 + m);
		for (int d = 1 + Rand.Int(3); d > 0; d--)
			Damage(Model, Rand);
		const CZdk_BSPLightTree Tree(Model);
		TPtr<CZdk_TracerObject_BSPModel> spObj = Object(spModel);
		for (int i = 0; i < 60; i++)
		{
			CVec3Dfp64 p0, p1;
			Source.Next(i % NUM_KINDS, p0, p1);
			const int Mask = Source.Mask();
			const std::string What = "model " + std::to_string(m) + " segment " + std::to_string(i) + " " + p0.GetString().Str() + " " +
									 p1.GetString().Str() + " mask " + std::to_string(Mask);
			CCollisionInfo ModelInfo, TreeInfo;
			int rModel = -1, rTree = -1, rModelFree = -1, rTreeFree = -1;
			const auto ModelRaised = NTestSupport::RaisedOf([&] { rModel = Model.Light_IntersectLine_r(1, p0, p1, Mask, &ModelInfo); });
			const auto TreeRaised = NTestSupport::RaisedOf([&] { rTree = Tree.Intersect(Model, p0, p1, Mask, TreeInfo); });
			const auto ModelFreeRaised = NTestSupport::RaisedOf([&] { rModelFree = Model.Light_IntersectLine_r(1, p0, p1, Mask, nullptr); });
			const auto TreeFreeRaised = NTestSupport::RaisedOf([&] { rTreeFree = Tree.Free(p0, p1, Mask); });
			ASSERT_EQ(TreeRaised, ModelRaised) << What;
			ASSERT_EQ(TreeFreeRaised, ModelFreeRaised) << What;
			ASSERT_EQ(rTree, rModel) << What;
			ASSERT_EQ(rTreeFree, rModelFree) << What;
			// The object's queries, plainly and in a box around the segment.
			CCollisionInfo Expected, Got, GotInBox;
			int rExpected = -1, rGot = -1, rInBox = -1;
			CBox3Dfp64 Box(p0, p0);
			Box.Expand(p1);
			Box.m_Min -= V(8, 8, 8);
			Box.m_Max += V(8, 8, 8);
			const auto ExpectedRaised = NTestSupport::RaisedOf([&] { rExpected = ObjectAnswer(*spObj, p0, p1, Mask, &Expected); });
			ASSERT_EQ(NTestSupport::RaisedOf([&] { rGot = spObj->TraceLine_Bounded(p0, p1, Mask, &Got); }), ExpectedRaised) << What;
			ASSERT_EQ(NTestSupport::RaisedOf([&] { rInBox = spObj->TraceLine_BoundedInBox(p0, p1, Mask, &GotInBox, Box); }), ExpectedRaised)
				<< What;
			ASSERT_EQ(rGot, rExpected) << What;
			ASSERT_EQ(rInBox, rExpected) << What;
			if (rExpected >= 0)
			{
				ASSERT_EQ(RecordDifference(Got, Expected), "") << What;
				ASSERT_EQ(RecordDifference(GotInBox, Expected), "") << What;
			}
			if (ModelRaised.first.empty())
			{
				ASSERT_EQ(RecordDifference(TreeInfo, ModelInfo), "") << What;
				nAnswered++;
			}
			else
			{
				nRaised++;
				nLoops += ModelRaised.first.find("below itself") != std::string::npos;
			}
		}
		PutBack(Model.m_lNodes, lNodes);
		PutBack(Model.m_lFaces, lFaces);
		PutBack(Model.m_liFaces, liFaces);
		PutBack(Model.m_liVertices, liVertices);
	}
	EXPECT_GT(nRaised, 1000);
	EXPECT_GT(nAnswered, 1000);
	EXPECT_GT(nLoops, 50);
}

// A log of a vertical segment's walk serves another segment only where every test the
// walk made comes out the same for it: a replay that answers must give the model's
// answer and record.
TEST(XWBSPLightWalk, ReplayedWalksAnswerAsTheModelsWalk)
{
	struct CCase
	{
		const char* m_pName;
		std::vector<CVec3Dfp64> m_lCorners; // one face, wound to face up
		fp64 m_z0, m_z1;                    // the heights of every segment
		fp64 m_x, m_y;                      // the logged segment
		std::vector<std::pair<fp64, fp64>> m_lOthers;
	};
	const std::vector<CVec3Dfp64> lFloor = {V(0, 0, 0), V(0, 10, 0), V(10, 10, 0), V(10, 0, 0)};
	const CCase lCases[] = {
		// z = 2x: the logged segment meets it at z = 4; at x = 3 it meets it at z = 6, at
		// x = 7 it starts behind it.
		{"a sloped face", {V(0, 0, 0), V(0, 10, 0), V(10, 10, 20), V(10, 0, 20)}, 8, -4, 2, 5, {{3, 5}, {7, 5}, {2.5, 6}}},
		// Passing outside the edge from the last corner to the first (y = 0), the logged
		// segment misses; the others lie inside.
		{"a triangle", {V(0, 0, 0), V(0, 10, 0), V(10, 0, 0)}, 8, -4, 5, -3, {{2, 2}, {5, 1}, {1, 8}}},
		// The edge from the last corner to the first runs from (10, -1) to (0, 0): passing
		// below it at x = 1, the logged segment misses; at x = 9, 0.4 above it, another hits.
		{"a face with a slanted edge", {V(0, 0, 0), V(0, 10, 0), V(10, 10, 0), V(10, -1, 0)}, 8, -4, 1, -1, {{9, -0.5}, {5, -0.3}}},
		// A part of 0.0022 through the floor: an edge fails it only by more than 0.001, so
		// 0.04 outside the edge at y = 0 it still hits.
		{"a floor crossed by a short part", lFloor, 0.0011, -0.0011, 5, -3, {{5, -0.04}, {5, -0.035}}},
	};
	for (const CCase& C : lCases)
	{
		TPtr<CXR_BSP_Model> spModel = FaceModel();
		CXR_BSP_Model& Model = *spModel;
		const int iFace = NBSPBoxTest::AddWoundFace(Model, C.m_lCorners, MEDIUM_SOLID, 0x180);
		Model.m_lFaces[iFace].SetSurface(SURFACE_WALL);
		NBSPTest::MakeSingleLeafTree(Model);
		Model.CalcBound();
		const CZdk_BSPLightTree Tree(Model);
		const CVec3Dfp64 p0 = V(C.m_x, C.m_y, C.m_z0), p1 = V(C.m_x, C.m_y, C.m_z1);
		ASSERT_TRUE(Tree.CanLog(p0, p1)) << C.m_pName;
		const int32 iStart = Tree.GetBoxStart(CBox3Dfp64(V(-20, -20, -20), V(20, 20, 20)));
		CZdk_BSPLightWalkLog Log;
		CCollisionInfo Logged, ModelLogged;
		EXPECT_EQ(Tree.IntersectLogged(iStart, Model, p0, p1, XW_MEDIUM_SOLID, Logged, Log),
			Model.Light_IntersectLine_r(1, p0, p1, XW_MEDIUM_SOLID, &ModelLogged)) << C.m_pName;
		EXPECT_EQ(RecordDifference(Logged, ModelLogged), "") << C.m_pName;
		for (const auto& xy : C.m_lOthers)
		{
			SCOPED_TRACE(CStr("%s at %g, %g", C.m_pName, xy.first, xy.second).Str());
			const CVec3Dfp64 q0 = V(xy.first, xy.second, C.m_z0), q1 = V(xy.first, xy.second, C.m_z1);
			CCollisionInfo Expected, Got;
			const int rExpected = Model.Light_IntersectLine_r(1, q0, q1, XW_MEDIUM_SOLID, &Expected);
			int r = -1;
			if (Tree.Replay(Log, iStart, Model, q0, q1, XW_MEDIUM_SOLID, Got, r))
			{
				EXPECT_EQ(r, rExpected);
				EXPECT_EQ(RecordDifference(Got, Expected), "");
			}
		}
	}
}
