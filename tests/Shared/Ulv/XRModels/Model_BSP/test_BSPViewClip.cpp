// View-clip queries on fixture worlds: rooms in a row along x, the eye in room 0 looking
// along +x. With the fixture's PVS (a room sees its neighbours) rooms 0 and 1 are
// visible and room 2 is not.
#include "BSPViewFixture.h"
#include "TestSupport.h"
#include "WBSPPortal.h"
#include "WBSPSceneGraph.h"
#include "XRFogState.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using NBSPViewTest::CViewFixture;
using NBSPViewTest::Inside;
using NWorldFixture::CWorldDesc;

namespace
{
CWorldDesc Row(int _nRooms)
{
	CWorldDesc Desc;
	for (int i = 0; i < _nRooms; i++)
		Desc.AddRoom(CVec3Dfp32(fp32(i) * 256, 0, 0), CVec3Dfp32(fp32(i + 1) * 256, 256, 256));
	return Desc;
}

const CVec3Dfp32 g_Eye(128, 128, 128);

class BSPViewClip : public ::testing::Test
{
public:
	CViewFixture m_F;
	CXR_Model_BSP& M;
	BSPViewClip() : m_F(Row(3), 1000.0f), M(m_F.Model())
	{
		m_F.Init(g_Eye);
		M.View_SetCurrent(0, nullptr);
	}
	bool Sphere(const CVec3Dfp32& _c, fp32 _r, CRC_ClipVolume* _pClip = nullptr, CXR_RenderInfo* _pInfo = nullptr)
	{
		return M.View_GetClip_Sphere(_c, _r, 0, 0, _pClip, _pInfo);
	}
	bool Box(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, CRC_ClipVolume* _pClip = nullptr,
		CXR_RenderInfo* _pInfo = nullptr)
	{
		return M.View_GetClip_Box(_Min, _Max, 0, 0, _pClip, _pInfo);
	}
};
} // namespace

TEST_F(BSPViewClip, SphereReachingIntoAnInvisibleLeafIsSeenThroughTheVisibleOne)
{
	ASSERT_EQ(m_F.Visible(), std::set<int>({0, 1}));
	EXPECT_FALSE(Sphere(CVec3Dfp32(640, 128, 128), 20));
	CRC_ClipVolume Clip;
	EXPECT_FALSE(Sphere(CVec3Dfp32(640, 128, 128), 20, &Clip));

	// Centre in room 1, reaching into room 2.
	ASSERT_TRUE(Sphere(CVec3Dfp32(500, 128, 128), 30, &Clip));
	const CRC_ClipVolume* p1 = m_F.View().GetPLClipVolume(1);
	ASSERT_EQ(Clip.m_nPlanes, p1->m_nPlanes);
	for (int i = 0; i < Clip.m_nPlanes; i++)
		EXPECT_TRUE(Clip.m_Planes[i].AlmostEqual(p1->m_Planes[i], 1e-5f)) << i;
	// Without outputs the answer is the same.
	EXPECT_TRUE(Sphere(CVec3Dfp32(500, 128, 128), 30));
}

TEST_F(BSPViewClip, SphereInTwoLeavesGivesTheUnionOfTheirVolumes)
{
	CRC_ClipVolume Clip;
	ASSERT_TRUE(Sphere(CVec3Dfp32(256, 128, 128), 20, &Clip));
	EXPECT_EQ(Clip.m_nPlanes, 4);
	NBSPViewTest::ExpectConvexThroughEye(Clip);
	const CRC_ClipVolume* p0 = m_F.View().GetPLClipVolume(0);
	const CRC_ClipVolume* p1 = m_F.View().GetPLClipVolume(1);
	for (const CVec3Dfp32& p : {CVec3Dfp32(200, 128, 128), CVec3Dfp32(400, 128, 128), CVec3Dfp32(250, 40, 128)})
	{
		if (Inside(*p0, p) || Inside(*p1, p))
		{
			EXPECT_TRUE(Inside(Clip, p, 0.5f));
		}
	}
}

TEST_F(BSPViewClip, BoxTouchingAClipPlaneFromInsideIsInside)
{
	// A small box in room 0 pressed against one side plane of room 0's volume (the only
	// leaf it is in), at smallest distance 0 and then 0.002 outside.
	const CRC_ClipVolume* p0 = m_F.View().GetPLClipVolume(0);
	ASSERT_TRUE(p0);
	const CPlane3Dfp32& P = p0->m_Planes[0];
	const CVec3Dfp32 e(2, 2, 2);
	// A point well inside room 0 and the volume, moved along the normal onto the plane.
	CVec3Dfp32 q(200, 128, 128);
	const fp32 Reach = M_Fabs(P.n.x) * e.x + M_Fabs(P.n.y) * e.y + M_Fabs(P.n.z) * e.z;
	const fp32 n2 = P.n.Dot(P.n);
	for (fp32 Target : {0.0f, 0.002f})
	{
		const CVec3Dfp32 c = q + P.n * ((Target + Reach - P.Distance(q)) / n2);
		const CBox3Dfp32 B(c - e, c + e);
		ASSERT_NEAR(P.GetBoxMinDistance(B), Target, 2e-4f);
		ASSERT_EQ(m_F.m_Built.LeafAt(c - e), m_F.m_Built.LeafAt(c + e));
		EXPECT_EQ(Box(B.m_Min, B.m_Max), Target == 0.0f) << Target;
	}
}

TEST_F(BSPViewClip, SceneGraphFormsUseTheElementsLinks)
{
	TPtr<CXR_SceneGraphInstance> spSG = M.SceneGraph_CreateInstance();
	spSG->SceneGraph_Create(8);
	M.View_SetCurrent(0, spSG);
	const CVec3Dfp32 c(300, 128, 128);
	// Not linked: invisible, though it stands in plain view.
	EXPECT_TRUE(Sphere(c, 10));
	EXPECT_FALSE(M.View_GetClip_Sphere_SceneGraph(c, 10, 0, 0, nullptr, nullptr, 1));
	EXPECT_FALSE(M.View_GetClip_Box_SceneGraph(c - CVec3Dfp32(5, 5, 5), c + CVec3Dfp32(5, 5, 5), 0, 0, nullptr,
		nullptr, 1));
	spSG->SceneGraph_LinkElement(1, CBox3Dfp32(c - CVec3Dfp32(10, 10, 10), c + CVec3Dfp32(10, 10, 10)), 0);
	CRC_ClipVolume Clip;
	EXPECT_TRUE(M.View_GetClip_Sphere_SceneGraph(c, 10, 0, 0, &Clip, nullptr, 1));
	EXPECT_GE(Clip.m_nPlanes, 3);
	EXPECT_TRUE(M.View_GetClip_Box_SceneGraph(c - CVec3Dfp32(5, 5, 5), c + CVec3Dfp32(5, 5, 5), 0, 0, nullptr,
		nullptr, 1));
	// Linked in room 2 (not visible): invisible.
	const CVec3Dfp32 d(640, 128, 128);
	spSG->SceneGraph_LinkElement(2, CBox3Dfp32(d - CVec3Dfp32(10, 10, 10), d + CVec3Dfp32(10, 10, 10)), 0);
	EXPECT_FALSE(M.View_GetClip_Sphere_SceneGraph(d, 10, 0, 0, nullptr, nullptr, 2));
	// Linked as seen from everywhere: as visible as the shape itself.
	spSG->SceneGraph_LinkInfiniteElement(3, 0);
	EXPECT_TRUE(M.View_GetClip_Sphere_SceneGraph(c, 10, 0, 0, nullptr, nullptr, 3));
	EXPECT_FALSE(M.View_GetClip_Sphere_SceneGraph(d, 10, 0, 0, nullptr, nullptr, 3));
	// An element id outside the scene graph is invisible, the first past its end too,
	// with the view's leaf list or without it.
	EXPECT_FALSE(M.View_GetClip_Sphere_SceneGraph(c, 10, 0, 0, nullptr, nullptr, 99));
	for (bool bList : {true, false})
	{
		m_F.View().m_pClipLeavesModel = bList ? &M : nullptr;
		EXPECT_FALSE(M.View_GetClip_Sphere_SceneGraph(c, 10, 0, 0, nullptr, nullptr, 8)) << bList;
		EXPECT_FALSE(M.View_GetClip_Box_SceneGraph(c - CVec3Dfp32(5, 5, 5), c + CVec3Dfp32(5, 5, 5), 0, 0, nullptr,
			nullptr, 8)) << bList;
	}
	m_F.View().m_pClipLeavesModel = &M;
	EXPECT_FALSE(M.View_GetClip_Box_SceneGraph(c - CVec3Dfp32(5, 5, 5), c + CVec3Dfp32(5, 5, 5), 0, 0, &Clip, nullptr, 99));
	EXPECT_EQ(Clip.m_nPlanes, 0);
	// Without a scene graph in the view nothing is linked: every form, with or without
	// outputs, answers invisible, and an output volume is left empty.
	M.View_SetCurrent(0, nullptr);
	CXR_RenderInfo Info;
	for (CRC_ClipVolume* pClip : {static_cast<CRC_ClipVolume*>(nullptr), &Clip})
		for (CXR_RenderInfo* pInfo : {static_cast<CXR_RenderInfo*>(nullptr), &Info})
		{
			Clip.m_nPlanes = 5;
			EXPECT_FALSE(M.View_GetClip_Sphere_SceneGraph(c, 10, 0, 0, pClip, pInfo, 1));
			EXPECT_FALSE(M.View_GetClip_Box_SceneGraph(c - CVec3Dfp32(5, 5, 5), c + CVec3Dfp32(5, 5, 5), 0, 0, pClip, pInfo, 1));
			if (pClip)
			{
				EXPECT_EQ(Clip.m_nPlanes, 0);
			}
		}
}

TEST_F(BSPViewClip, TransparentPriorityFollowsTheDepthFromTheFrontPlane)
{
	for (int i = 0; i < M.m_lPortalLeaves.Len(); i++)
		M.m_lPortalLeaves[i].m_BasePriority = 3.0f;
	const fp32 Front = m_F.m_VP.GetFrontPlane(), Back = m_F.View().m_BackDist;
	struct
	{
		fp32 m_Depth; // from the eye along the view
		fp32 m_Radius;
		fp32 m_Expected;
	} lCases[] = {
		{Front, 1.0f, 3.0f + 16.0f},
		{Front + 1.25f * Back + 50.0f, 1.4f * Back, 3.0f + 14.75f},
		{Front - 0.25f * Back - 10.0f, 0.5f * Back, 3.0f + 16.25f},
	};
	for (const auto& Case : lCases)
	{
		CXR_RenderInfo Info;
		ASSERT_TRUE(Sphere(g_Eye + CVec3Dfp32(Case.m_Depth, 0, 0), Case.m_Radius, nullptr, &Info)) << Case.m_Depth;
		EXPECT_FLOAT_EQ(Info.m_BasePriority_Opaque, 3.0f);
		EXPECT_NEAR(Info.m_BasePriority_Transparent, Case.m_Expected, 1e-4f) << Case.m_Depth;
	}
	// The priority of the best leaf wins.
	M.m_lPortalLeaves[1].m_BasePriority = 33.0f;
	CXR_RenderInfo Info;
	ASSERT_TRUE(Box(CVec3Dfp32(240, 100, 100), CVec3Dfp32(270, 150, 150), nullptr, &Info));
	EXPECT_FLOAT_EQ(Info.m_BasePriority_Opaque, 33.0f);
}

TEST_F(BSPViewClip, SummaryIsOredIntoTheCallersRecord)
{
	// Depth fog and vertex fog on (its plane far above everything), and room 1 foggy.
	CXR_FogState Fog;
	Fog.m_bDepthFog = 1;
	Fog.m_bVertexFog = 1;
	Fog.m_VertexFogPlane = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), -100000.0f);
	m_F.m_Engine.m_pFogState = &Fog;
	CXR_MediumDesc Foggy = M.m_lMediums[M.m_lPortalLeaves[1].m_iMedium];
	Foggy.m_MediumFlags |= XW_MEDIUM_FOG;
	M.m_lMediums.Add(Foggy);
	M.m_lPortalLeaves[1].m_iMedium = M.m_lMediums.Len() - 1;
	m_F.Init(g_Eye);
	ASSERT_EQ(m_F.Visible(), std::set<int>({0, 1}));

	CXR_RenderInfo Info;
	Info.m_Flags = 0x100;
	Info.m_MediumFlags = 0x40000000;
	Info.m_BasePriority_Opaque = 99.0f; // not one the query writes unless a leaf is better
	Info.m_BasePriority_Transparent = 98.0f;
	// Room 0 only: depth and vertex fog, no foggy medium.
	ASSERT_TRUE(Sphere(CVec3Dfp32(200, 128, 128), 10, nullptr, &Info));
	EXPECT_EQ(Info.m_Flags, 0x100 | 1 | 2);
	EXPECT_EQ(Info.m_MediumFlags, 0x40000000 | M.m_lMediums[M.m_lPortalLeaves[0].m_iMedium].m_MediumFlags);
	// Across into room 1: its fog medium adds bit 2; nothing is cleared.
	ASSERT_TRUE(Sphere(CVec3Dfp32(256, 128, 128), 10, nullptr, &Info));
	EXPECT_EQ(Info.m_Flags, 0x100 | 1 | 2 | 4);
	EXPECT_NE(Info.m_MediumFlags & XW_MEDIUM_FOG, 0);
	EXPECT_NE(Info.m_MediumFlags & 0x40000000, 0);
	// The caller's priorities stand only until a leaf improves on -10000000.
	EXPECT_FLOAT_EQ(Info.m_BasePriority_Opaque, 0.0f);
	m_F.m_Engine.m_pFogState = nullptr;
}

// A view set up without an engine answers as one with an engine whose fog state is
// off, also for shapes away from every visible leaf.
TEST_F(BSPViewClip, AViewSetUpWithoutAnEngine)
{
	M.View_Init(0, nullptr, &m_F.m_RC, nullptr, m_F.m_Unit, NBSPViewTest::CameraAt(g_Eye));
	M.View_SetCurrent(0, nullptr);
	ASSERT_EQ(m_F.Visible(), std::set<int>({0, 1}));
	const CVec3Dfp32 e(5, 5, 5);
	struct
	{
		CVec3Dfp32 m_Centre;
		bool m_bSeen;
	} lCases[] = {
		{CVec3Dfp32(300, 128, 128), true},   // room 1
		{CVec3Dfp32(640, 128, 128), false},  // room 2, culled by the PVS
		{CVec3Dfp32(5000, 128, 128), false}, // far outside the world
		{CVec3Dfp32(-300, 128, 128), false}, // behind the eye, outside
	};
	for (const auto& Case : lCases)
		for (bool bInfo : {false, true})
		{
			CXR_RenderInfo Info;
			CXR_RenderInfo* pInfo = bInfo ? &Info : nullptr;
			EXPECT_EQ(Box(Case.m_Centre - e, Case.m_Centre + e, nullptr, pInfo), Case.m_bSeen) << Case.m_Centre.x;
			EXPECT_EQ(Sphere(Case.m_Centre, 5, nullptr, pInfo), Case.m_bSeen) << Case.m_Centre.x;
			if (bInfo && Case.m_bSeen)
			{
				EXPECT_EQ(Info.m_Flags, 0) << "no fog state";
			}
		}
}

// The descent takes a split's side only for a shape that reaches it, and with an
// output asked for it takes every side the shape reaches: boxes in room 2, which the
// PVS hid, stay hidden however the rooms before it see along their line, and a box in
// two rooms finds both.
TEST_F(BSPViewClip, BoxesFindTheLeavesTheyReachAndNoOthers)
{
	ASSERT_EQ(m_F.Visible(), std::set<int>({0, 1}));
	for (bool bList : {true, false})
	{
		m_F.View().m_pClipLeavesModel = bList ? &M : nullptr;
		for (fp32 x = 530; x < 760; x += 40)
			for (fp32 y = 20; y < 240; y += 50)
			{
				const CVec3Dfp32 Min(x, y, 100), Max(x + 15, y + 15, 150);
				CRC_ClipVolume Clip;
				CXR_RenderInfo Info;
				EXPECT_FALSE(Box(Min, Max)) << x << " " << y << " " << bList;
				EXPECT_FALSE(Box(Min, Max, &Clip, &Info)) << x << " " << y << " " << bList;
				EXPECT_FALSE(Sphere((Min + Max) * 0.5f, 7.5f)) << x << " " << y << " " << bList;
			}
	}
	m_F.View().m_pClipLeavesModel = &M;

	// A box across the wall between rooms 0 and 1 with one output asked for: both
	// leaves are found, for the union of their volumes alone, and for the summary alone
	// (the best priority is that of the leaf that has it, whichever that is).
	const CVec3Dfp32 Min(240, 100, 100), Max(270, 150, 150);
	for (bool bList : {true, false})
	{
		m_F.View().m_pClipLeavesModel = bList ? &M : nullptr;
		CRC_ClipVolume Clip;
		ASSERT_TRUE(Box(Min, Max, &Clip)) << bList;
		EXPECT_EQ(Clip.m_nPlanes, 4) << bList;
		for (int iBest = 0; iBest < 2; iBest++)
		{
			M.m_lPortalLeaves[iBest].m_BasePriority = 33.0f;
			M.m_lPortalLeaves[1 - iBest].m_BasePriority = 3.0f;
			CXR_RenderInfo Info;
			ASSERT_TRUE(Box(Min, Max, nullptr, &Info)) << bList;
			EXPECT_FLOAT_EQ(Info.m_BasePriority_Opaque, 33.0f) << bList << " " << iBest;
		}
	}
	m_F.View().m_pClipLeavesModel = &M;
}

// Only a volume's own planes count: what its unused plane slots hold is never read,
// by the leaf list or by the descent.
TEST_F(BSPViewClip, UnusedPlaneSlotsOfTheVolumesAreNeverRead)
{
	CBSPModel_ViewInstance& V = m_F.View();
	ASSERT_TRUE(V.HasClipLeaves(&M));
	for (int k = 1; k < V.m_nClipVolumes; k++)
	{
		CRC_ClipVolume& C = V.m_pClipVolumes[k];
		ASSERT_LT(C.m_nPlanes, CRC_ClipVolume::MAXVERTICES);
		for (int i = C.m_nPlanes; i < CRC_ClipVolume::MAXVERTICES; i++)
			C.m_Planes[i] = CPlane3Dfp32(CVec3Dfp32(0, 0, 0), 1.0e9f); // no point is inside it
	}
	const CVec3Dfp32 e(5, 5, 5);
	for (bool bList : {true, false})
	{
		V.m_pClipLeavesModel = bList ? &M : nullptr;
		for (const CVec3Dfp32& c : {CVec3Dfp32(200, 128, 128), CVec3Dfp32(300, 128, 128), CVec3Dfp32(256, 128, 128)})
		{
			CRC_ClipVolume Clip;
			CXR_RenderInfo Info;
			EXPECT_TRUE(Sphere(c, 5)) << c.x << " " << bList;
			EXPECT_TRUE(Sphere(c, 5, &Clip, &Info)) << c.x << " " << bList;
			EXPECT_TRUE(Box(c - e, c + e)) << c.x << " " << bList;
			EXPECT_TRUE(Box(c - e, c + e, &Clip, &Info)) << c.x << " " << bList;
		}
	}
	V.m_pClipLeavesModel = &M;
}

// A view through a triangular window in the middle of room 1 leaves that room the
// window's three-sided volume (no neighbour has a volume to join in, and a polygon
// setup adds no back plane): three planes are enough for a leaf to see.
TEST_F(BSPViewClip, ThreeSidedVolumesSee)
{
	const CVec3Dfp32 lWindow[3] = {CVec3Dfp32(384, 100, 100), CVec3Dfp32(384, 156, 100), CVec3Dfp32(384, 128, 156)};
	M.View_Init_2(0, &m_F.m_Engine, &m_F.m_RC, lWindow, 3, m_F.m_Unit, NBSPViewTest::CameraAt(g_Eye));
	M.View_SetCurrent(0, nullptr);
	const CRC_ClipVolume* p1 = m_F.View().GetPLClipVolume(1);
	ASSERT_TRUE(p1);
	ASSERT_EQ(p1->m_nPlanes, 3);
	// On the ray from the eye through the window's centroid (384, 128, 118.67), and
	// beside the window.
	const CVec3Dfp32 Seen(450, 128, 116.3f), Hidden(450, 20, 128);
	for (bool bList : {true, false})
	{
		m_F.View().m_pClipLeavesModel = bList ? &M : nullptr;
		CRC_ClipVolume Clip;
		EXPECT_TRUE(Sphere(Seen, 1)) << bList;
		EXPECT_TRUE(Sphere(Seen, 1, &Clip)) << bList;
		EXPECT_TRUE(Box(Seen - CVec3Dfp32(1, 1, 1), Seen + CVec3Dfp32(1, 1, 1))) << bList;
		EXPECT_FALSE(Sphere(Hidden, 1)) << bList;
	}
	m_F.View().m_pClipLeavesModel = &M;
}

TEST(BSPViewClipLight, LightDataFromTheOcttreeOrTheLeafsLightVolume)
{
	// Standard world: octree, light volume over room 0.
	CWorldDesc Desc = CWorldDesc::Standard();
	Desc.m_bPVS = false;
	CViewFixture F(Desc, 1000.0f);
	F.Init(CVec3Dfp32(128, 128, 64));
	CXR_RenderInfo Info;
	ASSERT_TRUE(F.Model().View_GetClip_Sphere(CVec3Dfp32(200, 128, 64), 5, 0, 0, nullptr, &Info));
	EXPECT_EQ(Info.m_pLightVolume, static_cast<CXR_LightVolume*>(F.Model().m_spLightOcttree.Get()));

	F.Model().m_spLightOcttree = nullptr;
	for (bool bBox : {false, true})
	{
		CXR_RenderInfo I2;
		const CVec3Dfp32 c(200, 128, 64);
		ASSERT_TRUE(bBox ? F.Model().View_GetClip_Box(c - CVec3Dfp32(5, 5, 5), c + CVec3Dfp32(5, 5, 5), 0, 0, nullptr, &I2)
						 : F.Model().View_GetClip_Sphere(c, 5, 0, 0, nullptr, &I2));
		EXPECT_EQ(I2.m_pLightVolume, static_cast<CXR_LightVolume*>(&F.Model().m_lLightVolumeInfo[1])) << bBox;
	}
	// A leaf without a light volume leaves the record's light data as it was.
	CXR_RenderInfo I3;
	const CVec3Dfp32 d(300, 128, 64);
	ASSERT_TRUE(F.Model().View_GetClip_Sphere(d, 5, 0, 0, nullptr, &I3));
	EXPECT_EQ(I3.m_pLightVolume, nullptr);

	// Seen only through room 1 (no light volume; the door to room 0 closed), a shape
	// centred in room 0 takes room 0's light volume: the leaf at its centre decides.
	CXR_Model_BSP& M = F.Model();
	ASSERT_EQ(M.m_lPortalLeaves[1].m_iLightVolume, 0);
	M.View_SetState(0, 0, 1);
	M.View_Init(0, &F.m_Engine, &F.m_RC, nullptr, F.m_Unit,
		NBSPViewTest::CameraLooking(CVec3Dfp32(450, 128, 64), CVec3Dfp32(-1, 0, 0)));
	ASSERT_TRUE(F.Visible().count(1));
	ASSERT_FALSE(F.Visible().count(0));
	const CVec3Dfp32 e(250, 128, 64);
	for (bool bBox : {false, true})
	{
		CXR_RenderInfo I4;
		ASSERT_TRUE(bBox ? M.View_GetClip_Box(e - CVec3Dfp32(10, 5, 5), e + CVec3Dfp32(10, 5, 5), 0, 0, nullptr, &I4)
						 : M.View_GetClip_Sphere(e, 10, 0, 0, nullptr, &I4));
		EXPECT_EQ(I4.m_pLightVolume, static_cast<CXR_LightVolume*>(&M.m_lLightVolumeInfo[1])) << bBox;
	}
	M.View_Reset(0);
}

namespace
{
// One query's whole answer: the result, the output volume and the summary.
struct CClipAnswer
{
	bool m_bVisible = false;
	CRC_ClipVolume m_Clip;
	CXR_RenderInfo m_Info;

	CClipAnswer() { m_Clip.Init(CVec3Dfp32(0, 0, 0)); }
	bool operator==(const CClipAnswer& _o) const
	{
		if (m_bVisible != _o.m_bVisible || m_Clip.m_nPlanes != _o.m_Clip.m_nPlanes ||
			memcmp(&m_Clip.m_POV, &_o.m_Clip.m_POV, sizeof(m_Clip.m_POV)) != 0)
			return false;
		const size_t n = size_t(std::min<int>(m_Clip.m_nPlanes, CRC_ClipVolume::MAXVERTICES));
		return memcmp(m_Clip.m_Vertices, _o.m_Clip.m_Vertices, n * sizeof(CVec3Dfp32)) == 0 &&
			   memcmp(m_Clip.m_Planes, _o.m_Clip.m_Planes, n * sizeof(CPlane3Dfp32)) == 0 &&
			   memcmp(&m_Info, &_o.m_Info, sizeof(m_Info)) == 0;
	}
};

// One box query and one sphere query (_Box(pClip, pInfo), _Sphere(pClip, pInfo)) asked
// with the view's leaf list in use and with it taken from the model (the queries then
// descend the tree and walk the links), bare and with outputs: the answers must agree bit
// for bit. Returns whether the box with outputs was visible.
template <class TBox, class TSphere>
bool ExpectAnswersWithoutTheList(CXR_Model_BSP& _M, TBox _Box, TSphere _Sphere, const std::string& _What)
{
	CBSPModel_ViewInstance& V = *_M.m_lspViewInstances[_M.m_iView];
	CClipAnswer lAnswer[2][2][2]; // list / without, box / sphere, bare / with outputs
	for (int d = 0; d < 2; d++)
	{
		V.m_pClipLeavesModel = d ? nullptr : &_M;
		for (int o = 0; o < 2; o++)
		{
			CClipAnswer& B = lAnswer[d][0][o];
			CClipAnswer& S = lAnswer[d][1][o];
			B.m_bVisible = _Box(o ? &B.m_Clip : nullptr, o ? &B.m_Info : nullptr);
			S.m_bVisible = _Sphere(o ? &S.m_Clip : nullptr, o ? &S.m_Info : nullptr);
		}
	}
	V.m_pClipLeavesModel = &_M;
	for (int s = 0; s < 2; s++)
		for (int o = 0; o < 2; o++)
			EXPECT_TRUE(lAnswer[0][s][o] == lAnswer[1][s][o])
				<< (s ? "sphere " : "box ") << (o ? "with outputs " : "") << _What;
	// The bare query (answered without the outputs' work) sees what the full one sees.
	for (int s = 0; s < 2; s++)
		EXPECT_EQ(lAnswer[0][s][0].m_bVisible, lAnswer[0][s][1].m_bVisible) << (s ? "sphere " : "box ") << _What;
	return lAnswer[0][0][1].m_bVisible;
}

// The view's leaf list answers each query exactly as the tree descent does.
void ExpectListAnswersAsDescent(CXR_Model_BSP& _M, const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int& _nVisible)
{
	ASSERT_TRUE(_M.m_lspViewInstances[_M.m_iView]->HasClipLeaves(&_M));
	const CVec3Dfp32 c = (_Min + _Max) * 0.5f;
	const fp32 r = (_Max.x - _Min.x) * 0.5f;
	std::ostringstream What;
	What << _Min.x << " " << _Min.y << " " << _Min.z << " - " << _Max.x << " " << _Max.y << " " << _Max.z;
	_nVisible += ExpectAnswersWithoutTheList(
		_M,
		[&](CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo) {
			return _M.View_GetClip_Box(_Min, _Max, 0, 0, _pClip, _pInfo);
		},
		[&](CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo) {
			return _M.View_GetClip_Sphere(c, r, 0, 0, _pClip, _pInfo);
		},
		What.str());
}

// Boxes everywhere in and around the rooms, and boxes whose faces lie on, or a few
// float steps and tolerances off, the walls: the split planes of the tree.
void ExpectListAnswersAsDescentAround(CXR_Model_BSP& _M, const CMat4Dfp32& _Place)
{
	int nVisible = 0;
	std::mt19937 Rand(11);
	std::uniform_real_distribution<fp32> Pos(-40.0f, 800.0f), Size(0.0f, 60.0f);
	auto Placed = [&](const CVec3Dfp32& _p) {
		CVec3Dfp32 q;
		_p.MultiplyMatrix(_Place, q);
		return q;
	};
	for (int i = 0; i < 400; i++)
	{
		const CVec3Dfp32 Min(Pos(Rand), Pos(Rand) * 0.6f, Pos(Rand) * 0.4f);
		const fp32 e = Size(Rand);
		const CVec3Dfp32 a = Placed(Min), b = Placed(Min + CVec3Dfp32(e, e, e));
		ExpectListAnswersAsDescent(_M, CVec3Dfp32(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)),
			CVec3Dfp32(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)), nVisible);
	}
	for (fp32 Wall : {0.0f, 256.0f, 512.0f})
		for (fp32 Off : {-0.002f, -0.001f, -0.0005f, 0.0f, 0.0005f, 0.001f, 0.002f})
			for (int Step = -2; Step <= 2; Step++)
			{
				fp32 w = Wall + Off;
				for (int k = 0; k < std::abs(Step); k++)
					w = std::nextafter(w, Step < 0 ? -INFINITY : INFINITY);
				for (int Axis = 0; Axis < 3; Axis++)
				{
					CVec3Dfp32 Lo(100, 100, 100), Hi(120, 120, 120);
					Hi[Axis] = w; // the box's max face on the wall
					Lo[Axis] = w - 20;
					ExpectListAnswersAsDescent(_M, Lo, Hi, nVisible);
					Lo[Axis] = w; // and its min face
					Hi[Axis] = w + 20;
					ExpectListAnswersAsDescent(_M, Lo, Hi, nVisible);
				}
			}
	EXPECT_GT(nVisible, 40); // the comparison covered visible boxes too
}

// Three rooms in a row and one beside the first.
CWorldDesc RowWithSideRoom()
{
	CWorldDesc Desc = Row(3);
	Desc.AddRoom(CVec3Dfp32(0, 256, 0), CVec3Dfp32(256, 512, 256));
	return Desc;
}
} // namespace

TEST(BSPViewClipLeaves, ListAnswersAsTheTreeDescent)
{
	CViewFixture F(RowWithSideRoom(), 1000.0f);
	CXR_Model_BSP& M = F.Model();
	F.Init(g_Eye);
	M.View_SetCurrent(0, nullptr);
	CMat4Dfp32 Unit;
	Unit.Unit();
	ExpectListAnswersAsDescentAround(M, Unit);
	// The list is numbered by the model's frame counter; another walk of the view (the
	// renderer's) renumbers the view and the queries descend the tree again.
	CBSPModel_ViewInstance& V = F.View();
	EXPECT_EQ(V.m_iVisit, M.m_RenderFrame);
	V.m_iVisit = ++M.m_RenderFrame;
	EXPECT_FALSE(V.HasClipLeaves(&M));
	EXPECT_TRUE(M.View_GetClip_Sphere(CVec3Dfp32(300, 128, 128), 10, 0, 0, nullptr, nullptr));
	EXPECT_FALSE(M.View_GetClip_Sphere(CVec3Dfp32(640, 128, 128), 10, 0, 0, nullptr, nullptr));

	// A view through a window on the wall x = 256 gets its list too.
	const CVec3Dfp32 lWindow[4] = {CVec3Dfp32(256, 100, 100), CVec3Dfp32(256, 156, 100), CVec3Dfp32(256, 156, 156),
		CVec3Dfp32(256, 100, 156)};
	M.View_Init_2(0, &F.m_Engine, &F.m_RC, lWindow, 4, F.m_Unit, NBSPViewTest::CameraAt(g_Eye));
	ExpectListAnswersAsDescentAround(M, Unit);
}

TEST(BSPViewClipLeaves, ListAnswersAsTheTreeDescentOverSeveralGroupsOfLeaves)
{
	// A 3 x 3 grid of rooms without PVS seen from a corner along the diagonal: more
	// visible leaves than one group of the list holds.
	CWorldDesc Desc;
	for (int y = 0; y < 3; y++)
		for (int x = 0; x < 3; x++)
			Desc.AddRoom(CVec3Dfp32(fp32(x) * 256, fp32(y) * 256, 0), CVec3Dfp32(fp32(x + 1) * 256, fp32(y + 1) * 256, 256));
	Desc.m_bPVS = false;
	CViewFixture F(Desc, 2000.0f);
	CXR_Model_BSP& M = F.Model();
	M.View_Init(0, &F.m_Engine, &F.m_RC, nullptr, F.m_Unit,
		NBSPViewTest::CameraLooking(CVec3Dfp32(40, 60, 128), CVec3Dfp32(1, 0.8f, 0)));
	M.View_SetCurrent(0, nullptr);
	ASSERT_GT(F.View().m_nClipLeaves, 2 * BSP_VIEW_CLIPLEAFGROUP);
	CMat4Dfp32 Unit;
	Unit.Unit();
	ExpectListAnswersAsDescentAround(M, Unit);
}

namespace
{
// A turn of 30 degrees about z: the walls' split planes are no longer axis-aligned,
// except the floors and ceilings.
CMat4Dfp32 TurnAboutZ()
{
	CMat4Dfp32 Turn;
	Turn.Unit();
	const fp32 c = std::cos(0.5235988f), s = std::sin(0.5235988f);
	Turn.k[0][0] = c;
	Turn.k[0][1] = s;
	Turn.k[1][0] = -s;
	Turn.k[1][1] = c;
	return Turn;
}

// The fixture's world turned by _Turn, filled into _M, and viewed from the turned eye.
void ViewTurnedWorld(CViewFixture& _F, CXR_Model_BSP& _M, const CMat4Dfp32& _Turn)
{
	NWorldFixture::CBuiltModel Built = _F.m_Built;
	for (CPlane3Dfp32& P : Built.m_lPlanes)
		P.Transform(_Turn);
	for (CVec3Dfp32& v : Built.m_lVertices)
	{
		const CVec3Dfp32 p = v;
		p.MultiplyMatrix(_Turn, v);
	}
	NBSPViewTest::FillModel(_M, Built);
	CVec3Dfp32 Eye, Fwd;
	g_Eye.MultiplyMatrix(_Turn, Eye);
	CVec3Dfp32(1, 0.2f, 0).MultiplyMatrix3x3(_Turn, Fwd);
	_M.View_Init(0, &_F.m_Engine, &_F.m_RC, nullptr, _F.m_Unit, NBSPViewTest::CameraLooking(Eye, Fwd));
	_M.View_SetCurrent(0, nullptr);
}

int ListSplits(const CBSPModel_ViewInstance& _V)
{
	int nSplits = 0;
	for (int l = 0; l < _V.m_nClipLeaves; l++)
		nSplits += _V.m_lClipLeaves[l].m_nSplits;
	return nSplits;
}
} // namespace

TEST(BSPViewClipLeaves, ListAnswersAsTheTreeDescentWithSlantedSplits)
{
	CViewFixture F(RowWithSideRoom(), 1000.0f);
	const CMat4Dfp32 Turn = TurnAboutZ();
	F.m_spModel = new CXR_Model_BSP;
	ViewTurnedWorld(F, F.Model(), Turn);
	ASSERT_GE(F.View().m_nVisiblePL, 2);
	EXPECT_GT(ListSplits(F.View()), 0);
	ExpectListAnswersAsDescentAround(F.Model(), Turn);
}

TEST(BSPViewClipLeaves, ListHoldsLeavesOffTheWalksListAndFollowsANewTree)
{
	CViewFixture F(RowWithSideRoom(), 1000.0f);
	CXR_Model_BSP& M = F.Model();
	F.Init(g_Eye);
	M.View_SetCurrent(0, nullptr);
	CBSPModel_ViewInstance& V = F.View();
	ASSERT_TRUE(V.HasClipLeaves(&M));
	std::vector<int> liPL;
	for (int l = 0; l < V.m_nClipLeaves; l++)
		liPL.push_back(V.m_lClipLeaves[l].m_iPL);
	ASSERT_GE(liPL.size(), 2u);

	// Leaves with a volume that the walk's list of visible leaves lacks are found all the
	// same, in the same order.
	const int nVisible = V.m_nVisiblePL;
	V.m_nVisiblePL = 1;
	M.View_BuildClipLeaves();
	V.m_nVisiblePL = nVisible;
	ASSERT_TRUE(V.HasClipLeaves(&M));
	std::vector<int> liPL2;
	for (int l = 0; l < V.m_nClipLeaves; l++)
		liPL2.push_back(V.m_lClipLeaves[l].m_iPL);
	EXPECT_EQ(liPL2, liPL);
	CMat4Dfp32 Unit;
	Unit.Unit();
	ExpectListAnswersAsDescentAround(M, Unit);

	// The same model filled with the turned world: its leaves' ways are those of the new
	// tree (with slanted splits), though the lists have the old lengths.
	const CMat4Dfp32 Turn = TurnAboutZ();
	ViewTurnedWorld(F, M, Turn);
	ASSERT_TRUE(F.View().HasClipLeaves(&M));
	EXPECT_GT(ListSplits(F.View()), 0);
	ExpectListAnswersAsDescentAround(M, Turn);
}

TEST(BSPViewClipLeaves, NodesThatAreNoTreeLeaveTheQueriesToTheDescent)
{
	// The root's back link made a second way to its front subtree.
	CViewFixture F(RowWithSideRoom(), 1000.0f);
	CXR_Model_BSP& M = F.Model();
	M.m_lNodes[1].m_iNodeBack = M.m_lNodes[1].m_iNodeFront;
	F.Init(g_Eye);
	M.View_SetCurrent(0, nullptr);
	ASSERT_GT(F.View().m_nVisiblePL, 0);
	EXPECT_FALSE(F.View().HasClipLeaves(&M));
	EXPECT_TRUE(M.View_GetClip_Sphere(g_Eye, 10, 0, 0, nullptr, nullptr));
}

TEST(BSPViewClipLeaves, ListAnswersAsTheTreeDescentForBoxesOutsideTheFloats)
{
	// The list's first test compares all axes of a box with the leaves' bound at once; a
	// NaN, infinite, huge or inverted coordinate on any axis gets the descent's answer.
	CViewFixture F(RowWithSideRoom(), 1000.0f);
	CXR_Model_BSP& M = F.Model();
	F.Init(g_Eye);
	M.View_SetCurrent(0, nullptr);
	ASSERT_TRUE(F.View().HasClipLeaves(&M));
	const fp32 lValues[] = {NAN, INFINITY, -INFINITY, FLT_MAX, -FLT_MAX, 3.0e38f, -3.0e38f, -0.001f, 0.0f, 500.0f};
	int nVisible = 0;
	for (int Axis = 0; Axis < 3; Axis++)
		for (int Side = 0; Side < 2; Side++)
			for (fp32 v : lValues)
			{
				CVec3Dfp32 Min(200, 120, 120), Max(220, 140, 140); // ahead of the eye
				(Side ? Max : Min)[Axis] = v;
				std::ostringstream What;
				What << "axis " << Axis << (Side ? " max " : " min ") << v;
				nVisible += ExpectAnswersWithoutTheList(
					M,
					[&](CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo) {
						return M.View_GetClip_Box(Min, Max, 0, 0, _pClip, _pInfo);
					},
					[](CRC_ClipVolume*, CXR_RenderInfo*) { return false; }, What.str());
			}
	EXPECT_GT(nVisible, 10);
}

namespace
{
// Every element's scene-graph queries answered from the view's marks and, with the marks
// out of use (the view's list taken from the model), from the element's links.
int ExpectMarksAnswerAsTheLinks(CXR_Model_BSP& _M, const std::vector<CBox3Dfp32>& _lBoxes)
{
	int nVisible = 0;
	for (int i = 0; i < int(_lBoxes.size()); i++)
	{
		const CVec3Dfp32& Min = _lBoxes[i].m_Min;
		const CVec3Dfp32& Max = _lBoxes[i].m_Max;
		const CVec3Dfp32 c = (Min + Max) * 0.5f;
		const fp32 r = (Max.x - Min.x) * 0.5f;
		nVisible += ExpectAnswersWithoutTheList(
			_M,
			[&](CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo) {
				return _M.View_GetClip_Box_SceneGraph(Min, Max, 0, 0, _pClip, _pInfo, i);
			},
			[&](CRC_ClipVolume* _pClip, CXR_RenderInfo* _pInfo) {
				return _M.View_GetClip_Sphere_SceneGraph(c, r, 0, 0, _pClip, _pInfo, i);
			},
			"element " + std::to_string(i));
	}
	return nVisible;
}
} // namespace

TEST(BSPViewClipLeaves, SceneGraphMarksAnswerAsTheElementsLinks)
{
	CViewFixture F(RowWithSideRoom(), 1000.0f);
	CXR_Model_BSP& M = F.Model();
	F.Init(g_Eye);
	TPtr<CXR_SceneGraphInstance> spSG = M.SceneGraph_CreateInstance();
	const int nElements = 400;
	spSG->SceneGraph_Create(nElements);
	M.View_SetCurrent(0, spSG);
	CBSPModel_ViewInstance& V = F.View();

	// Boxes in and around the rooms (some inside the walls: linked as seen from
	// everywhere), a few linked as seen from everywhere by hand, a few never linked; each
	// fifth element is asked with a box other than its linked one (the links decide).
	std::mt19937 Rand(5);
	std::uniform_real_distribution<fp32> Pos(-60.0f, 800.0f), Size(0.5f, 40.0f);
	auto RandomBox = [&]() {
		const CVec3Dfp32 Min(Pos(Rand), Pos(Rand) * 0.6f, Pos(Rand) * 0.4f);
		return CBox3Dfp32(Min, Min + CVec3Dfp32(Size(Rand), Size(Rand), Size(Rand)));
	};
	std::vector<CBox3Dfp32> lLinked, lAsked;
	for (int i = 0; i < nElements; i++)
	{
		lLinked.push_back(RandomBox());
		lAsked.push_back(i % 5 == 4 ? RandomBox() : lLinked.back());
		if (i % 23 == 7)
			spSG->SceneGraph_LinkInfiniteElement(uint16(i), 0);
		else if (i % 31 != 3)
			spSG->SceneGraph_LinkElement(uint16(i), lLinked.back(), 0);
	}
	const int nVisible = ExpectMarksAnswerAsTheLinks(M, lAsked);
	EXPECT_GT(nVisible, 30);
	EXPECT_LT(nVisible, nElements - 30);
	EXPECT_EQ(V.m_pSceneGraphMarked, spSG.Get()); // the marks answered

	// Moving elements changes the links: the marks stop answering until marked anew,
	// and the answers stay those of the links throughout.
	for (int Round = 0; Round < 3; Round++)
	{
		for (int i = Round; i < nElements; i += 7)
		{
			lLinked[i] = RandomBox();
			lAsked[i] = lLinked[i];
			spSG->SceneGraph_LinkElement(uint16(i), lLinked[i], 0);
		}
		spSG->SceneGraph_UnlinkElement(uint16(10 + Round));
		ExpectMarksAnswerAsTheLinks(M, lAsked);
		ExpectMarksAnswerAsTheLinks(M, lAsked);
	}
	EXPECT_EQ(V.m_SceneGraphMarkedGeneration, static_cast<CBSP_SceneGraph*>(spSG.Get())->m_LinkContext.m_Generation);

	// A new walk from elsewhere and another scene graph are marked anew.
	F.Init(CVec3Dfp32(640, 128, 128));
	ExpectMarksAnswerAsTheLinks(M, lAsked);
	TPtr<CXR_SceneGraphInstance> spSG2 = M.SceneGraph_CreateInstance();
	spSG2->SceneGraph_Create(nElements);
	for (int i = 0; i < nElements; i += 2)
		spSG2->SceneGraph_LinkElement(uint16(i), lLinked[i], 0);
	M.View_SetCurrent(0, spSG2);
	ExpectMarksAnswerAsTheLinks(M, lAsked);
	EXPECT_EQ(V.m_pSceneGraphMarked, spSG2.Get());
}

// Two rooms on either side of x = 0 with the door between them closed, the eye in one
// room looking at one of its walls (the wall to the other room, or its outer wall): a
// shape beyond that wall is seen only when it reaches past the wall into the eye's room
// by more than the test's margin, a sphere's radius (strictly) or a box's 0.001. The
// leaf list and the descent answer alike. Both rooms and both walls are tried, in the
// world as built and turned half round about z, so the walls' planes meet the front and
// the back tests facing either way along x.
TEST(BSPViewClipLeaves, ShapesReachingThroughAWallByTheMargins)
{
	CWorldDesc Desc;
	Desc.AddRoom(CVec3Dfp32(-256, 0, 0), CVec3Dfp32(0, 256, 256));
	Desc.AddRoom(CVec3Dfp32(0, 0, 0), CVec3Dfp32(256, 256, 256));
	Desc.SetPortalState(0, 1, 1);
	Desc.m_bPVS = false;
	for (int iCase = 0; iCase < 8; iCase++)
	{
		const bool bTurned = iCase / 4, bOuter = iCase % 2;
		const int iEye = (iCase / 2) % 2;
		CViewFixture F(Desc, 1000.0f);
		CXR_Model_BSP& M = F.Model();
		if (bTurned)
		{
			// x and y change sign, exactly.
			CMat4Dfp32 Half;
			Half.Unit();
			Half.k[0][0] = Half.k[1][1] = -1.0f;
			NWorldFixture::CBuiltModel Built = F.m_Built;
			for (CPlane3Dfp32& P : Built.m_lPlanes)
				P.Transform(Half);
			for (CVec3Dfp32& v : Built.m_lVertices)
				v = CVec3Dfp32(-v.x, -v.y, v.z);
			NBSPViewTest::FillModel(M, Built);
		}
		M.View_SetState(0, 0, 1);
		const fp32 s = (iEye ? 1.0f : -1.0f) * (bTurned ? -1.0f : 1.0f); // the eye's side of x = 0
		const fp32 y = bTurned ? -128.0f : 128.0f;
		const fp32 Wall = bOuter ? 256 * s : 0.0f;
		const fp32 Dir = bOuter ? s : -s; // from the eye towards the wall
		M.View_Init(0, &F.m_Engine, &F.m_RC, nullptr, F.m_Unit,
			NBSPViewTest::CameraLooking(CVec3Dfp32(128 * s, y, 128), CVec3Dfp32(Dir, 0, 0)));
		M.View_SetCurrent(0, nullptr);
		ASSERT_EQ(F.Visible(), std::set<int>({iEye})) << iCase;
		CBSPModel_ViewInstance& V = F.View();
		ASSERT_TRUE(V.HasClipLeaves(&M));
		struct
		{
			fp32 m_Reach; // how far past the wall towards the eye the shape reaches
			bool m_bSeen;
		} lSpheres[] = {{0.0f, false}, {0.5f, true}}, lBoxes[] = {{-0.001f, false}, {-0.0009f, true}, {0.0f, true}};
		for (bool bList : {true, false})
		{
			V.m_pClipLeavesModel = bList ? &M : nullptr;
			for (const auto& Case : lSpheres)
			{
				const CVec3Dfp32 c(Wall + Dir * (10.0f - Case.m_Reach), y, 128);
				CRC_ClipVolume Clip;
				EXPECT_EQ(M.View_GetClip_Sphere(c, 10.0f, 0, 0, nullptr, nullptr), Case.m_bSeen)
					<< "case " << iCase << " list " << bList << " reach " << Case.m_Reach;
				EXPECT_EQ(M.View_GetClip_Sphere(c, 10.0f, 0, 0, &Clip, nullptr), Case.m_bSeen)
					<< "case " << iCase << " list " << bList << " reach " << Case.m_Reach;
			}
			for (const auto& Case : lBoxes)
			{
				// The box's face towards the eye lies the reach past the wall (a negative
				// reach keeps it beyond the wall).
				const fp32 Near = Wall - Dir * Case.m_Reach, Far = Wall + Dir * 20.0f;
				const CVec3Dfp32 Min(std::min(Near, Far), y - 10, 118), Max(std::max(Near, Far), y + 10, 138);
				CRC_ClipVolume Clip;
				EXPECT_EQ(M.View_GetClip_Box(Min, Max, 0, 0, nullptr, nullptr), Case.m_bSeen)
					<< "case " << iCase << " list " << bList << " reach " << Case.m_Reach;
				EXPECT_EQ(M.View_GetClip_Box(Min, Max, 0, 0, &Clip, nullptr), Case.m_bSeen)
					<< "case " << iCase << " list " << bList << " reach " << Case.m_Reach;
			}
		}
		V.m_pClipLeavesModel = &M;
	}
}

// Over a hundred leaves and a view seeing two of them at either end of the tree: the
// leaf list holds those two leaves and answers as the descent.
TEST(BSPViewClipLeaves, ListOfAViewOfAFewOfManyLeaves)
{
	CWorldDesc Desc;
	const int nRooms = 140;
	for (int i = 0; i < nRooms; i++)
		Desc.AddRoom(CVec3Dfp32(fp32(i) * 16, 0, 0), CVec3Dfp32(fp32(i + 1) * 16, 256, 256));
	Desc.m_bBalanced = true;
	CViewFixture F(Desc, 8000.0f);
	CXR_Model_BSP& M = F.Model();
	for (int iRoom : {1, 6, 133, 138})
	{
		// The PVS lets a room see its neighbours; the one behind the eye is out of view.
		F.Init(CVec3Dfp32(fp32(iRoom) * 16 + 8, 128, 128));
		M.View_SetCurrent(0, nullptr);
		ASSERT_EQ(F.Visible(), std::set<int>({iRoom, iRoom + 1})) << iRoom;
		ASSERT_TRUE(F.View().HasClipLeaves(&M)) << iRoom;
		int nVisible = 0;
		for (int j = iRoom - 2; j <= iRoom + 2 && j < nRooms; j++)
		{
			const CVec3Dfp32 c(fp32(j) * 16 + 12, 128, 128);
			ExpectListAnswersAsDescent(M, c - CVec3Dfp32(2, 2, 2), c + CVec3Dfp32(2, 2, 2), nVisible);
		}
		EXPECT_EQ(nVisible, 2) << iRoom;
	}
}
