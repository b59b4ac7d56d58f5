// Views of fixture worlds: view instances, portal states, the traversal and its limits,
// the console lines of the view code, and views from a polygon. Rooms are 256-unit
// cubes in a row along x (y and z from 0 to 256) unless a test says otherwise; the eye
// looks along +x.
#include "BSPModelTestSupport.h"
#include "BSPViewFixture.h"
#include "TestSupport.h"
#include "TestViewClip.h"
#include "WBSPPortal.h"
#include "XRFogState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

using NBSPViewTest::CViewFixture;
using NTestSupport::MessageOf;
using NTestSupport::FunctionOf;
using NWorldFixture::CWorldDesc;

namespace
{
CWorldDesc Row(int _nRooms, fp32 _Width = 256.0f, bool _bPVS = true)
{
	CWorldDesc Desc;
	for (int i = 0; i < _nRooms; i++)
		Desc.AddRoom(CVec3Dfp32(fp32(i) * _Width, 0, 0), CVec3Dfp32(fp32(i + 1) * _Width, 256, 256));
	Desc.m_bPVS = _bPVS;
	return Desc;
}

const CVec3Dfp32 g_Eye(128, 128, 128);

// Restores the class-wide render-state word after a test changes it.
class CRenderOptionsScope
{
	uint32 m_Saved;

public:
	CRenderOptionsScope() : m_Saved(CXR_Model_BSP::ms_RenderState.m_Options) {}
	~CRenderOptionsScope() { CXR_Model_BSP::ms_RenderState.m_Options = m_Saved; }
};
} // namespace

TEST(BSPView, ViewInstancesAfterLoading)
{
	CViewFixture F(Row(2));
	EXPECT_EQ(F.Model().m_lspViewInstances.Len(), 8);
	EXPECT_EQ(F.Model().m_iView, 0);
	EXPECT_EQ(F.Model().m_pView, nullptr);
	for (int v = 0; v < 8; v++)
	{
		ASSERT_EQ(F.View(v).m_lPortalStates.Len(), 32);
		for (int s = 0; s < 256; s++)
			EXPECT_TRUE(F.View(v).IsPortalStateOpen(s));
	}
	// A model without portal leaves: one view instance; the post-read step makes as
	// many as the model has then.
	TPtr<CXR_Model_BSP> spModel = NBSPViewTest::NewModelWithoutPortalLeaves();
	EXPECT_EQ(spModel->m_lspViewInstances.Len(), 1);
	spModel->m_lspViewInstances.Destroy();
	spModel->PostRead_ViewInstances();
	EXPECT_EQ(spModel->m_lspViewInstances.Len(), 1);
	F.Model().m_lspViewInstances.Destroy();
	F.Model().PostRead_ViewInstances();
	EXPECT_EQ(F.Model().m_lspViewInstances.Len(), 8);
}

TEST(BSPView, EyeLeafWithoutOpenPortalSeesItselfWithTheWholeView)
{
	CWorldDesc Desc = Row(2);
	Desc.SetPortalState(0, 1, 1);
	CViewFixture F(Desc);
	F.Model().View_SetState(0, 0, 1); // state 1 closed
	F.Init(g_Eye);
	EXPECT_EQ(F.Visible(), std::set<int>({0}));
	const CRC_ClipVolume* pV = F.View().GetPLClipVolume(0);
	ASSERT_TRUE(pV);
	for (int i = 0; i < 4; i++)
		EXPECT_TRUE(pV->m_Planes[i].AlmostEqual(F.View().m_RootClipVolume.m_Planes[i], 1e-5f));
	F.ExpectSoundView();
}

TEST(BSPView, ClosedDoorHidesTheRoomsBehindItUntilReset)
{
	CWorldDesc Desc = Row(4, 256.0f, false);
	Desc.SetPortalState(1, 2, 5);
	CViewFixture F(Desc);
	F.Init(g_Eye);
	EXPECT_EQ(F.Visible(), std::set<int>({0, 1, 2, 3}));
	F.ExpectSoundView();

	F.Model().View_SetState(0, 0, 5); // close state 5
	F.Init(g_Eye);
	EXPECT_EQ(F.Visible(), std::set<int>({0, 1}));
	F.ExpectSoundView();

	F.Model().View_SetState(0, 0, 5 | (1 << 16)); // open again
	F.Init(g_Eye);
	EXPECT_EQ(F.Visible().size(), 4u);

	F.Model().View_SetState(0, 0, 5);
	F.Model().View_Reset(0);
	F.Init(g_Eye);
	EXPECT_EQ(F.Visible().size(), 4u);

	// Other kinds and state 0 change nothing: an always-open portal stays open.
	F.Model().View_SetState(0, 1, 5);
	F.Model().View_SetState(0, 0, 0);
	F.Init(g_Eye);
	EXPECT_EQ(F.Visible().size(), 4u);
	F.ExpectSoundView();
}

TEST(BSPView, WalkClearsTheLightMarkOfTheLeavesItMakesVisible)
{
	// Last frame's dynamic lights marked every leaf; this walk sees rooms 0 and 1 only.
	CWorldDesc Desc = Row(4, 256.0f, false);
	Desc.SetPortalState(1, 2, 5);
	CViewFixture F(Desc);
	CXR_Model_BSP& M = F.Model();
	for (int i = 0; i < M.m_lPortalLeaves.Len(); i++)
		M.m_lPortalLeaves[i].m_LightMarker = -1;
	M.View_SetState(0, 0, 5);
	F.Init(g_Eye);
	ASSERT_EQ(F.Visible(), std::set<int>({0, 1}));
	EXPECT_EQ(M.m_lPortalLeaves[0].m_LightMarker, 0);
	EXPECT_EQ(M.m_lPortalLeaves[1].m_LightMarker, 0);
	EXPECT_EQ(M.m_lPortalLeaves[2].m_LightMarker, -1);
	EXPECT_EQ(M.m_lPortalLeaves[3].m_LightMarker, -1);
}

TEST(BSPView, PortalNearTheEyePassesTheWholeVolume)
{
	// The eye 0.5 before the portal plane x = 256: room 1 gets room 0's volume whole.
	CViewFixture F(Row(2));
	F.Init(CVec3Dfp32(255.5f, 128, 128));
	EXPECT_EQ(F.Visible(), std::set<int>({0, 1}));
	const CRC_ClipVolume* p0 = F.View().GetPLClipVolume(0);
	const CRC_ClipVolume* p1 = F.View().GetPLClipVolume(1);
	ASSERT_TRUE(p0 && p1);
	ASSERT_EQ(p1->m_nPlanes, p0->m_nPlanes);
	for (int i = 0; i < 4; i++)
		EXPECT_TRUE(p1->m_Planes[i].AlmostEqual(p0->m_Planes[i], 1e-4f)) << i;
	F.ExpectSoundView();
}

TEST(BSPView, LeafReachedThroughTwoPortalsGetsTheirBoundingRectangle)
{
	// Four rooms in a square: 0 (x < 256, y < 256), 1 (x > 256), 2 (y > 256), 3 both;
	// room 3 is seen through 1 and through 2.
	CWorldDesc Desc;
	Desc.AddRoom(CVec3Dfp32(0, 0, 0), CVec3Dfp32(256, 256, 256));
	Desc.AddRoom(CVec3Dfp32(256, 0, 0), CVec3Dfp32(512, 256, 256));
	Desc.AddRoom(CVec3Dfp32(0, 256, 0), CVec3Dfp32(256, 512, 256));
	Desc.AddRoom(CVec3Dfp32(256, 256, 0), CVec3Dfp32(512, 512, 256));
	Desc.m_bPVS = false;
	CViewFixture F(Desc);
	// From the corner of room 0 looking along the diagonal.
	const CMat4Dfp32 Camera = NBSPViewTest::CameraLooking(CVec3Dfp32(20, 20, 128), CVec3Dfp32(1, 1, 0));
	F.Model().View_Init(0, &F.m_Engine, &F.m_RC, nullptr, F.m_Unit, Camera);
	EXPECT_EQ(F.Visible(), std::set<int>({0, 1, 2, 3}));
	F.ExpectSoundView();
	const CRC_ClipVolume* p3 = F.View().GetPLClipVolume(3);
	ASSERT_TRUE(p3);
	// A union is a rectangle: 4 side planes and the back plane.
	EXPECT_EQ(p3->m_nPlanes, 5);
	// It holds what room 3 shows through either neighbour: points in room 3 seen past
	// the walls (x = 256 seen through room 1 near y = 255, y = 256 through room 2).
	EXPECT_TRUE(NBSPViewTest::Inside(*p3, CVec3Dfp32(400, 270, 128), 0.5f));
	EXPECT_TRUE(NBSPViewTest::Inside(*p3, CVec3Dfp32(270, 400, 128), 0.5f));
}

TEST(BSPView, AtMost191LeavesThenTheStorageWarning)
{
	// 200 thin rooms in a row: every one visible from the first, were there storage.
	CViewFixture F(Row(200, 16.0f, false), 8000.0f);
	F.Init(CVec3Dfp32(8, 128, 128));
	EXPECT_EQ(F.View().m_nVisiblePL, 191);
	EXPECT_EQ(F.View().m_nClipVolumes, 192);
	EXPECT_GE(F.Written("\xA7" "cf80WARNING: Insufficient portal storage."), 1);
	F.ExpectSoundView();
}

TEST(BSPView, PVSCullsUnlessItsRenderStateBitIsClear)
{
	// The fixture's PVS lets a room see only its neighbours: room 2 is culled from room 0.
	CRenderOptionsScope Options;
	CViewFixture F(Row(3));
	F.Init(g_Eye);
	EXPECT_EQ(F.Visible(), std::set<int>({0, 1}));
	F.ExpectSoundView();
	CXR_Model_BSP::ms_RenderState.m_Options &= ~0x80u;
	F.Init(g_Eye);
	EXPECT_EQ(F.Visible(), std::set<int>({0, 1, 2}));
	F.ExpectSoundView();
	// The statistics line counts room 2, which the PVS would have culled.
	CXR_Model_BSP::ms_RenderState.m_Options &= ~0x10u;
	F.Init(g_Eye);
	int nCounted = 0;
	for (const std::string& s : F.m_Env.m_lConsole)
		nCounted += s.find(", nPL 3, nPotPVSCull 1, ") != std::string::npos;
	EXPECT_EQ(nCounted, 1);
}

TEST(BSPView, ErrorsAndConsoleLines)
{
	CRenderOptionsScope Options;
	CViewFixture F(Row(2));
	CXR_Model_BSP& M = F.Model();
	EXPECT_EQ(MessageOf([&] { M.View_Init(8, &F.m_Engine, &F.m_RC, nullptr, F.m_Unit, F.m_Unit); }),
		"Invalid view index.");
	EXPECT_EQ(FunctionOf([&] { M.View_Init(-1, &F.m_Engine, &F.m_RC, nullptr, F.m_Unit, F.m_Unit); }),
		"class CXR_Model_BSP::View_Init");
	EXPECT_EQ(FunctionOf([&] { M.View_Init_2(8, &F.m_Engine, &F.m_RC, nullptr, 0, F.m_Unit, F.m_Unit); }),
		"class CXR_Model_BSP::View_Init");
	EXPECT_EQ(FunctionOf([&] { M.View_Reset(8); }), "class CXR_Model_BSP::View_Reset");
	EXPECT_EQ(MessageOf([&] { M.View_SetState(9, 0, 1); }), "Invalid view index.");
	EXPECT_EQ(FunctionOf([&] { M.View_SetState(9, 0, 1); }), "class CXR_Model_BSP::View_SetState");

	// An eye in solid.
	F.Init(CVec3Dfp32(-100, 128, 128));
	EXPECT_EQ(F.Written("No portal leaf!"), 1);
	EXPECT_EQ(F.View().m_nVisiblePL, 0);

	// The statistics line only while bit 0x10 is clear.
	F.Init(g_Eye);
	auto nStats = [&] {
		int n = 0;
		for (const std::string& s : F.m_Env.m_lConsole)
			n += s.rfind("iPL 0, iNode ", 0) == 0;
		return n;
	};
	EXPECT_EQ(nStats(), 0);
	CXR_Model_BSP::ms_RenderState.m_Options &= ~0x10u;
	F.Init(g_Eye);
	EXPECT_EQ(nStats(), 1);
	// The line: the walk's counts, its three timings and four more counts, each
	// under its label. Two rooms are visible, and the PVS let through all it culls.
	const std::regex Stats("iPL 0, iNode \\d+, nPL 2, nPotPVSCull 0, nRP \\d+, "
						   "P  \\d+\\.\\d\\d ms, And \\d+\\.\\d\\d ms, Or \\d+\\.\\d\\d ms, "
						   "\\(0 nAnd\\) \\d+, , \\(1\\) \\d+, , \\(2 clpsv\\) \\d+, , \\(3 nOpen\\) \\d+, ");
	int nMatching = 0;
	for (const std::string& s : F.m_Env.m_lConsole)
		nMatching += std::regex_match(s, Stats);
	EXPECT_EQ(nMatching, 1);

	// A portal of two vertices is ignored with a warning.
	M.m_lPortals[0].m_nVertices = 2;
	F.Init(g_Eye);
	EXPECT_EQ(F.Written("\xA7" "cf80WARNING: Fucked up portal!  2 verts."), 1);
	EXPECT_EQ(F.Visible(), std::set<int>({0}));
	M.m_lPortals[0].m_nVertices = 4;

	// A portal listed by a leaf it does not touch.
	const uint16 iBack = M.m_lPortals[0].m_iNodeBack;
	M.m_lPortals[0].m_iNodeBack = 1;
	EXPECT_EQ(MessageOf([&] { F.Init(g_Eye); }), "Invalid portal linking.");
	EXPECT_EQ(FunctionOf([&] { F.Init(g_Eye); }), "class CXR_Model_BSP::Portal_AddNode");
	M.m_lPortals[0].m_iNodeBack = iBack;
	M.m_Tree.DisableTree(1);
}

TEST(BSPView, ViewFromAPolygon)
{
	// A window on the wall between rooms 0 and 1 (x = 256), seen from room 0: room 1 and
	// what lies behind it through the window are visible, room 0 itself too (the window
	// lies on its boundary).
	CViewFixture F(Row(3, 256.0f, false));
	const CVec3Dfp32 lWindow[4] = {CVec3Dfp32(256, 100, 100), CVec3Dfp32(256, 156, 100), CVec3Dfp32(256, 156, 156),
		CVec3Dfp32(256, 100, 156)};
	// The tags the last setup left: a volume taken into use gets tag 0.
	F.Init(g_Eye);
	for (int k = 0; k < F.View().m_liClipVolumeTag.Len(); k++)
		F.View().m_liClipVolumeTag[k] = 7;
	F.Model().View_Init_2(0, &F.m_Engine, &F.m_RC, lWindow, 4, F.m_Unit, NBSPViewTest::CameraAt(g_Eye));
	ASSERT_GE(F.View().m_nClipVolumes, 3);
	for (int k = 1; k < F.View().m_nClipVolumes; k++)
		EXPECT_EQ(F.View().m_liClipVolumeTag[k], 0) << k;
	const std::set<int> lVisible = F.Visible();
	EXPECT_TRUE(lVisible.count(1));
	EXPECT_TRUE(lVisible.count(2));
	for (int iPL : lVisible)
	{
		const CRC_ClipVolume* pV = F.View().GetPLClipVolume(iPL);
		ASSERT_TRUE(pV);
		// Nothing beyond the window's rays is seen.
		EXPECT_FALSE(NBSPViewTest::Inside(*pV, CVec3Dfp32(600, 20, 128), 0.0f)) << iPL;
	}
	// Room 2 through the window: its volume is the window's (or within it).
	EXPECT_TRUE(NBSPViewTest::Inside(*F.View().GetPLClipVolume(2), CVec3Dfp32(640, 128, 128), 0.5f));
	for (int i = 0; i < F.Model().m_lNodes.Len(); i++)
		EXPECT_EQ(F.Model().m_lNodes[i].m_Flags & XW_NODE_ENABLED, 0);
}

TEST(BSPView, SetCurrentSelectsTheViewAndItsSceneGraph)
{
	CViewFixture F(Row(2));
	TPtr<CXR_SceneGraphInstance> spSG = F.Model().SceneGraph_CreateInstance();
	F.Model().View_SetCurrent(3, spSG);
	EXPECT_EQ(F.Model().m_iView, 3);
	EXPECT_EQ(F.Model().m_pView, &F.View(3));
	EXPECT_NE(F.View(3).m_pSceneGraph, nullptr);
	F.Model().View_SetCurrent(3, nullptr);
	EXPECT_EQ(F.View(3).m_pSceneGraph, nullptr);
	EXPECT_EQ(FunctionOf([&] { F.Model().View_SetCurrent(8, nullptr); }), "::TThinArray::operator[]");
}

TEST(BSPViewLoaded, LoadedWorldAndSubModelShareTheirViews)
{
	NTestSupport::CBSPModelEnv Env;
	CWorldDesc Desc = CWorldDesc::Standard();
	NWorldFixture::CWorldFixture World(Desc);
	TPtr<CXR_Model_BSP> spMaster = Env.Load(World, 0);
	TPtr<CXR_Model_BSP> spSub = Env.Load(World, 1, spMaster);
	ASSERT_EQ(spMaster->m_lspViewInstances.Len(), 8);
	EXPECT_EQ(spMaster->m_iView, 0);
	EXPECT_EQ(spMaster->m_pView, nullptr);
	for (int v = 0; v < 8; v++)
		for (int s = 0; s < 256; s++)
			ASSERT_TRUE(spMaster->m_lspViewInstances[v]->IsPortalStateOpen(s));
	// The sub-model has none of its own: it holds the master's.
	ASSERT_EQ(spSub->m_lspViewInstances.Len(), 8);
	for (int v = 0; v < 8; v++)
		EXPECT_EQ(spSub->m_lspViewInstances[v].Get(), spMaster->m_lspViewInstances[v].Get());

	// The loaded world's door (state 1 between rooms 0 and 1) opens and closes its room.
	NTestSupport::CRecordingRC RC;
	CRC_Viewport VP;
	RC.Create(nullptr, nullptr);
	VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
	RC.BeginScene(&VP);
	CMat4Dfp32 Unit;
	Unit.Unit();
	const CMat4Dfp32 Camera = NBSPViewTest::CameraAt(CVec3Dfp32(128, 128, 64));
	spMaster->View_Init(0, nullptr, &RC, nullptr, Unit, Camera);
	const CBSPModel_ViewInstance& V = *spMaster->m_lspViewInstances[0];
	EXPECT_GE(V.m_nVisiblePL, 2);
	EXPECT_NE(V.m_liPLClipVolume[1], 0);
	spMaster->View_SetState(0, 0, 1);
	spMaster->View_Init(0, nullptr, &RC, nullptr, Unit, Camera);
	EXPECT_EQ(V.m_nVisiblePL, 1);
	EXPECT_EQ(V.m_liPLClipVolume[1], 0);
}

namespace
{
// A parent view that sees a sphere or not as a test says, and then hands back the clip
// volume the test gives (world space); it records the sphere it was asked about.
class CParentClip : public NTestSupport::CTestViewClip
{
public:
	bool m_bSees = true;
	CRC_ClipVolume m_Volume;
	CVec3Dfp32 m_Centre = CVec3Dfp32(-1, -1, -1);
	fp32 m_Radius = -1.0f;
	int m_nAsked = 0;
	bool View_GetClip_Sphere(const CVec3Dfp32& _c, fp32 _r, int, int, CRC_ClipVolume* _pClip, CXR_RenderInfo*) override
	{
		m_nAsked++;
		m_Centre = _c;
		m_Radius = _r;
		if (m_bSees && _pClip)
			_pClip->Copy(m_Volume);
		return m_bSees;
	}
};
} // namespace

// With a parent view the model sees only what the parent sees of its bounding sphere:
// nothing when the parent sees none of it, else through the parent's volume.
TEST(BSPView, ParentViewLimitsWhatTheModelSees)
{
	CViewFixture F(Row(3, 256.0f, false));
	CXR_Model_BSP& M = F.Model();
	CParentClip Parent;
	// The parent looks back along -x from the eye: the portal to room 1 lies behind it.
	const CVec3Dfp32 lBack[4] = {g_Eye + CVec3Dfp32(-100, -50, -50), g_Eye + CVec3Dfp32(-100, 50, -50),
		g_Eye + CVec3Dfp32(-100, 50, 50), g_Eye + CVec3Dfp32(-100, -50, 50)};
	Parent.m_Volume.GetVertices(lBack, 4, g_Eye, false);
	Parent.m_Volume.CreateFromVertices2();
	if (!NBSPViewTest::Inside(Parent.m_Volume, g_Eye + CVec3Dfp32(-90, 0, 0)))
	{
		Parent.m_Volume.GetVertices(lBack, 4, g_Eye, true);
		Parent.m_Volume.CreateFromVertices2();
	}
	ASSERT_TRUE(NBSPViewTest::Inside(Parent.m_Volume, g_Eye + CVec3Dfp32(-90, 0, 0)));
	ASSERT_FALSE(NBSPViewTest::Inside(Parent.m_Volume, g_Eye + CVec3Dfp32(90, 0, 0)));

	// Without a parent the whole viewport looks along +x into room 1.
	F.Init(g_Eye);
	EXPECT_EQ(F.Visible(), std::set<int>({0, 1, 2}));

	CMat4Dfp32 Placement;
	Placement.Unit();
	M.View_Init(0, &F.m_Engine, &F.m_RC, &Parent, Placement, NBSPViewTest::CameraAt(g_Eye));
	EXPECT_EQ(Parent.m_nAsked, 1);
	EXPECT_EQ(Parent.m_Centre, CVec3Dfp32(0, 0, 0)) << "the placement's translation";
	EXPECT_EQ(Parent.m_Radius, M.m_BoundRadius);
	EXPECT_EQ(F.Visible(), std::set<int>({0}));
	// The root volume is the parent's, in model space (here world space).
	const CRC_ClipVolume& Root = F.View().m_RootClipVolume;
	ASSERT_EQ(Root.m_nPlanes, Parent.m_Volume.m_nPlanes);
	for (int i = 0; i < Root.m_nPlanes; i++)
		EXPECT_TRUE(Root.m_Planes[i].AlmostEqual(Parent.m_Volume.m_Planes[i], 0.001f)) << i;
	F.ExpectSoundView();

	// A parent that sees none of the model: an empty view, and no walk.
	Parent.m_bSees = false;
	M.View_Init(0, &F.m_Engine, &F.m_RC, &Parent, Placement, NBSPViewTest::CameraAt(g_Eye));
	EXPECT_EQ(F.View().m_nVisiblePL, 0);
	EXPECT_EQ(F.View().m_nClipVolumes, 0);
	EXPECT_EQ(F.Written("No portal leaf!"), 0);
	F.ExpectSoundView();
}

// A view inside a portal or mirror view (the engine's view-context index not 0) adds
// that view context's clip plane to every clip volume, after the back plane.
TEST(BSPView, ViewContextPlaneOfAnInnerView)
{
	CViewFixture F(Row(3, 256.0f, false));
	NTestSupport::CTestViewContext VC;
	VC.m_ClipPlane = CPlane3Dfp32(CVec3Dfp32(-1, 0, 0), 200.0f);
	F.m_Engine.m_pVC = &VC;
	for (const int Depth : {0, 1})
	{
		F.m_Engine.m_VCDepth = Depth;
		F.Init(g_Eye);
		const CBSPModel_ViewInstance& V = F.View();
		ASSERT_GE(V.m_nClipVolumes, 3) << Depth;
		for (int k = 1; k < V.m_nClipVolumes; k++)
		{
			const CRC_ClipVolume& C = V.m_pClipVolumes[k];
			ASSERT_GE(C.m_nPlanes, 5);
			ASSERT_LT(C.m_nPlanes, 16);
			if (Depth)
			{
				EXPECT_TRUE(C.m_Planes[C.m_nPlanes - 1].AlmostEqual(VC.m_ClipPlane, 1e-5f)) << k;
				EXPECT_TRUE(C.m_Planes[C.m_nPlanes - 2].AlmostEqual(V.m_BackPlane, 1e-5f)) << k;
			}
			else
				EXPECT_TRUE(C.m_Planes[C.m_nPlanes - 1].AlmostEqual(V.m_BackPlane, 1e-5f)) << k;
		}
	}
	F.m_Engine.m_VCDepth = 0;
	F.m_Engine.m_pVC = nullptr;
}

// A view from a polygon of more vertices than a clip volume holds takes the polygon's
// screen rectangle and says so for each leaf it opens; opening more leaves than there
// are clip volumes says "Full" for each leaf refused.
TEST(BSPView, PolygonViewsBeyondTheLimits)
{
	{
		CViewFixture F(Row(3, 256.0f, false));
		// A 20-sided window on the wall x = 256 between rooms 0 and 1.
		CVec3Dfp32 lWindow[20];
		for (int i = 0; i < 20; i++)
		{
			const fp32 a = fp32(i) * 2.0f * 3.14159265f / 20.0f;
			lWindow[i] = CVec3Dfp32(256, 128 + 28 * std::cos(a), 128 + 28 * std::sin(a));
		}
		F.Model().View_Init_2(0, &F.m_Engine, &F.m_RC, lWindow, 20, F.m_Unit, NBSPViewTest::CameraAt(g_Eye));
		EXPECT_EQ(F.Written("Portal 20"), 2) << "rooms 0 and 1, which the window lies between";
		const std::set<int> lVisible = F.Visible();
		EXPECT_TRUE(lVisible.count(1));
		EXPECT_TRUE(lVisible.count(2));
		const CRC_ClipVolume& Root = F.View().m_RootClipVolume;
		// The window and what lies behind it are within the root volume, what lies beside
		// it is not.
		for (const CVec3Dfp32& v : lWindow)
			EXPECT_TRUE(NBSPViewTest::Inside(Root, v, 0.5f));
		EXPECT_TRUE(NBSPViewTest::Inside(Root, CVec3Dfp32(640, 128, 128), 0.5f));
		EXPECT_FALSE(NBSPViewTest::Inside(Root, CVec3Dfp32(600, 20, 128), 0.0f));
		for (int i = 0; i < F.Model().m_lNodes.Len(); i++)
			EXPECT_EQ(F.Model().m_lNodes[i].m_Flags & XW_NODE_ENABLED, 0);
	}
	{
		// 200 thin rooms and a polygon through all of them, seen from room 100.
		CViewFixture F(Row(200, 16.0f, false), 8000.0f);
		const CVec3Dfp32 lPoly[4] = {CVec3Dfp32(1, 128, 10), CVec3Dfp32(3199, 128, 10), CVec3Dfp32(3199, 128, 246),
			CVec3Dfp32(1, 128, 246)};
		F.Model().View_Init_2(0, &F.m_Engine, &F.m_RC, lPoly, 4, F.m_Unit, NBSPViewTest::CameraAt(CVec3Dfp32(1608, 20, 128), 1));
		EXPECT_EQ(F.Written("Full"), 200 - 191);
		EXPECT_EQ(F.View().m_nClipVolumes, 192);
		for (int i = 0; i < F.Model().m_lNodes.Len(); i++)
			EXPECT_EQ(F.Model().m_lNodes[i].m_Flags & XW_NODE_ENABLED, 0);
	}
}

// A leaf with more open portals than the walk keeps at hand opens the way to all of its
// neighbours once it is visible: a long hall with 17 rooms along one side, apart from
// each other, each seen only through its own portal.
TEST(BSPView, LeafWithSeventeenPortalsOpensEveryNeighbour)
{
	CWorldDesc Desc;
	Desc.AddRoom(CVec3Dfp32(0, -2000, 0), CVec3Dfp32(17 * 64, 256, 256));
	for (int i = 0; i < 17; i++)
		Desc.AddRoom(CVec3Dfp32(fp32(64 * i), 256, 0), CVec3Dfp32(fp32(64 * i + 48), 512, 256));
	Desc.m_bPVS = false;
	CViewFixture F(Desc);
	ASSERT_EQ(F.Model().m_lPortalLeaves[0].m_nPortals, 17);
	F.Init(CVec3Dfp32(544, -1500, 128), 1);
	std::set<int> lAll;
	for (int i = 0; i <= 17; i++)
		lAll.insert(i);
	EXPECT_EQ(F.Visible(), lAll);
	F.ExpectSoundView();
}

// The first open leaf below a node: the node itself when it is a leaf, else none.
TEST(BSPView, FirstOpenLeafIsTheNodeWhenItIsALeaf)
{
	CViewFixture F(Row(2));
	CXR_Model_BSP& M = F.Model();
	const int iLeaf = F.m_Built.m_liRoomNode[1];
	struct
	{
		int m_iNode, m_Expected;
	} lCases[] = {{iLeaf, iLeaf}, {1, 0}, {0, 0}, {-3, 0}, {M.m_lNodes.Len(), 0}};
	for (const auto& Case : lCases)
		EXPECT_EQ(M.Portal_GetFirstOpen_r(Case.m_iNode), Case.m_Expected) << Case.m_iNode;
}

// The back distance is the viewport's, or nearer where depth fog ends: at the fog's far
// distance plus the engine's fog cull offset (the polygon setup: the far distance
// alone). A limit at or behind the eye would leave no view, so the viewport's distance
// stays then.
TEST(BSPView, BackDistanceOfDepthFog)
{
	CViewFixture F(Row(3, 256.0f, false));
	CXR_Model_BSP& M = F.Model();
	CXR_FogState Fog;
	F.m_Engine.m_pFogState = &Fog;
	F.m_Engine.SetVarf(XR_ENGINE_FOGCULLOFFSET, 50.0f);
	const CVec3Dfp32 lWindow[4] = {CVec3Dfp32(256, 100, 100), CVec3Dfp32(256, 156, 100), CVec3Dfp32(256, 156, 156),
		CVec3Dfp32(256, 100, 156)};
	struct
	{
		int m_bDepthFog;
		fp32 m_End;
		fp32 m_Back, m_PolygonBack;
	} lCases[] = {
		{0, 1000.0f, 4000.0f, 4000.0f},
		{1, 1000.0f, 1050.0f, 1000.0f},
		{1, 9000.0f, 4000.0f, 4000.0f},
		{1, -10.0f, 40.0f, 4000.0f},
		{1, -49.5f, 0.5f, 4000.0f},
		{1, -50.0f, 4000.0f, 4000.0f},
		{1, -500.0f, 4000.0f, 4000.0f},
	};
	for (const auto& Case : lCases)
	{
		Fog.m_bDepthFog = Case.m_bDepthFog;
		Fog.m_DepthFogEnd = Case.m_End;
		F.Init(g_Eye);
		EXPECT_FLOAT_EQ(F.View().m_BackDist, Case.m_Back) << Case.m_End;
		EXPECT_FLOAT_EQ(F.View().m_InvBackDist, 1.0f / Case.m_Back) << Case.m_End;
		// The back plane in model space: the eye looks along +x.
		EXPECT_NEAR(F.View().m_BackPlane.Distance(g_Eye + CVec3Dfp32(Case.m_Back, 0, 0)), 0.0f, 0.01f) << Case.m_End;
		M.View_Init_2(0, &F.m_Engine, &F.m_RC, lWindow, 4, F.m_Unit, NBSPViewTest::CameraAt(g_Eye));
		EXPECT_FLOAT_EQ(F.View().m_BackDist, Case.m_PolygonBack) << Case.m_End;
	}
	F.m_Engine.m_pFogState = nullptr;
	F.m_Engine.SetVarf(XR_ENGINE_FOGCULLOFFSET, 0.0f);
}

// A setup needs the render context's viewport.
TEST(BSPView, NoViewportIsAnError)
{
	CViewFixture F(Row(2));
	CXR_Model_BSP& M = F.Model();
	const char* pMessage = "No viewport: the render context has no current viewport.";
	EXPECT_EQ(MessageOf([&] { M.View_Init(0, &F.m_Engine, nullptr, nullptr, F.m_Unit, F.m_Unit); }), pMessage);
	EXPECT_EQ(FunctionOf([&] { M.View_Init(0, &F.m_Engine, nullptr, nullptr, F.m_Unit, F.m_Unit); }),
		"class CXR_Model_BSP::View_Init");
	EXPECT_EQ(MessageOf([&] { M.View_Init_2(0, &F.m_Engine, nullptr, nullptr, 0, F.m_Unit, F.m_Unit); }), pMessage);
	// The view is usable afterwards.
	F.Init(g_Eye);
	EXPECT_EQ(F.Visible(), std::set<int>({0, 1}));
	F.ExpectSoundView();
}

namespace
{
// The queries descend the tree, as without the view's leaf list: a shape in the second
// room is seen, one in the third is not.
void ExpectTreeQueriesSeeOnlyTheFirstRooms(CViewFixture& _F)
{
	CXR_Model_BSP& M = _F.Model();
	_F.View().m_pClipLeavesModel = nullptr;
	const CVec3Dfp32 e(5, 5, 5), Room1(300, 128, 128), Room2(640, 128, 128);
	EXPECT_TRUE(M.View_GetClip_Sphere(Room1, 5, 0, 0, nullptr, nullptr));
	EXPECT_FALSE(M.View_GetClip_Sphere(Room2, 5, 0, 0, nullptr, nullptr));
	EXPECT_TRUE(M.View_GetClip_Box(Room1 - e, Room1 + e, 0, 0, nullptr, nullptr));
	EXPECT_FALSE(M.View_GetClip_Box(Room2 - e, Room2 + e, 0, 0, nullptr, nullptr));
}
} // namespace

// Links that point past the model's lists are passed over, and nothing outside the
// lists is read: a split's child past the last node cuts its subtree off from the walk
// and the queries, and a leaf's portal run that reaches past the portal-index list
// counts only its entries within the list.
TEST(BSPView, LinksPastTheListsArePassedOver)
{
	{
		CViewFixture F(Row(3, 256.0f, false));
		CXR_Model_BSP& M = F.Model();
		const int iLeaf = F.m_Built.m_liRoomNode[2];
		CBSP_Node& Parent = M.m_lNodes[M.m_lNodes[iLeaf].m_iNodeParent];
		ASSERT_TRUE(Parent.m_iNodeFront == iLeaf || Parent.m_iNodeBack == iLeaf);
		(Parent.m_iNodeFront == iLeaf ? Parent.m_iNodeFront : Parent.m_iNodeBack) = uint16(M.m_lNodes.Len());
		F.Init(g_Eye);
		EXPECT_EQ(F.Visible(), std::set<int>({0, 1}));
		ExpectTreeQueriesSeeOnlyTheFirstRooms(F);
	}
	{
		// A split whose plane index lies past the plane list leads nowhere.
		CViewFixture F(Row(3, 256.0f, false));
		CXR_Model_BSP& M = F.Model();
		const int iLeaf = F.m_Built.m_liRoomNode[2];
		M.m_lNodes[M.m_lNodes[iLeaf].m_iNodeParent].m_iPlane = uint16(M.m_lPlanes.Len());
		F.Init(g_Eye);
		EXPECT_EQ(F.Visible(), std::set<int>({0, 1}));
		ExpectTreeQueriesSeeOnlyTheFirstRooms(F);
	}
	{
		CViewFixture F(Row(3, 256.0f, false));
		CXR_Model_BSP& M = F.Model();
		int iLast = -1;
		for (int i = 0; i < M.m_lPortalLeaves.Len(); i++)
			if (M.m_lPortalLeaves[i].m_iiPortals + M.m_lPortalLeaves[i].m_nPortals == M.m_liPortals.Len())
				iLast = i;
		ASSERT_GE(iLast, 0);
		const CVec3Dfp32 lWindow[4] = {CVec3Dfp32(256, 100, 100), CVec3Dfp32(256, 156, 100),
			CVec3Dfp32(256, 156, 156), CVec3Dfp32(256, 100, 156)};
		F.Init(g_Eye);
		const std::set<int> lSeen = F.Visible();
		M.View_Init_2(0, &F.m_Engine, &F.m_RC, lWindow, 4, F.m_Unit, NBSPViewTest::CameraAt(g_Eye));
		const std::set<int> lThroughWindow = F.Visible();
		M.m_lPortalLeaves[iLast].m_nPortals++;
		F.Init(g_Eye);
		EXPECT_EQ(F.Visible(), lSeen);
		M.View_Init_2(0, &F.m_Engine, &F.m_RC, lWindow, 4, F.m_Unit, NBSPViewTest::CameraAt(g_Eye));
		EXPECT_EQ(F.Visible(), lThroughWindow);
		M.m_lPortalLeaves[iLast].m_nPortals--;
	}
}
