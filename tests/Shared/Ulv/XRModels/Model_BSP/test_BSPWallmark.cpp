// Wall marks of the BSP model on fixture worlds: the contexts and their refusals, the
// square a mark makes on a wall with its coordinates and fades, marks cut across faces
// and filed under each face's leaf, facing and tolerance, the vertex ring (checked after
// every mark), marks on a curved spline face, the origin warning, and drawing a leaf's
// marks into the frame's manager and on to the recording render context.
#include "WBSPModel.h"

#include "BSPModelTestSupport.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MXR_VBManager.h"
#include "TestEngine.h"
#include "TestRenderContext.h"
#include "XRSurf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

using NTestSupport::RaisedOf;

namespace
{
// Rows 0 and 1 span the square, row 2 faces out of the wall, row 3 is the centre.
CMat4Dfp32 Placement(const CVec3Dfp32& _Centre, const CVec3Dfp32& _Facing, const CVec3Dfp32& _Right,
	const CVec3Dfp32& _Up)
{
	// Unit leaves the fourth column at 0, 0, 0, 1. The loop writes the other three columns of each
	// row, so the result stays a plain placement matrix. The axes go in as given, without
	// normalising, so callers must pass unit vectors at right angles.
	CMat4Dfp32 M;
	M.Unit();
	const CVec3Dfp32 lRows[4] = {_Right, _Up, _Facing, _Centre};
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 3; c++)
			M.k[r][c] = lRows[r].k[c];
	return M;
}

// A mark on the wall x = 0 of room 0 (it faces +x into the room) at height z, y.
CMat4Dfp32 OnWestWall(fp32 _y, fp32 _z, fp32 _Off = 0.0f)
{
	// The square's right is +y and its up is +z. _Off moves the centre into the room along the
	// wall's normal, so it is the distance that the fade and the tolerance see.
	return Placement(CVec3Dfp32(_Off, _y, _z), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0), CVec3Dfp32(0, 0, 1));
}

// Two air rooms along x: room 0 is 0..256 x 0..256 x 0..128, room 1 follows at x 256;
// the floors meet at x = 256 under the open portal.
class BSPWallmark : public ::testing::Test
{
protected:
	// Declared before the model, so it is destroyed after it; keep this order, as the model was
	// loaded through this environment.
	NTestSupport::CBSPModelEnv m_Env;
	TPtr<CXR_Model_BSP> m_spModel;
	int m_iMarkSurface = 0;
	CXR_WallmarkDesc m_Desc;

	// The base world is loaded for each test. A test that needs another world calls Load again,
	// which replaces the model, the surface ID and the description.
	void SetUp() override { Load(NWorldFixture::CWorldDesc::TwoRooms()); }
	void TearDown() override
	{
		// These pointers are static and outlive the test object. The drawing fixture aims them at
		// its own members, so they are cleared here, before those members are destroyed, and the
		// next test starts without them.
		CXR_Model_BSP::ms_pEngine = nullptr;
		CXR_Model_BSP::ms_pVBM = nullptr;
		CXR_Model_BSP::ms_pVBMatrix = nullptr;
		CXR_Model_BSP::ms_BasePriority_Opaque = 0.0f;
	}

	// Builds the world, loads it through the environment, then registers a one-frame, one-layer
	// surface for the marks to use. The surface ID is looked up by name only after the list has
	// been added.
	void Load(const NWorldFixture::CWorldDesc& _Desc)
	{
		NWorldFixture::CWorldFixture World(_Desc);
		m_spModel = m_Env.Load(World);
		spCXW_Surface spSurf = new CXW_Surface;
		spSurf->m_Name = "WALLMARK_TEST";
		spSurf->SetNumSequences(1);
		spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
		CXW_SurfaceLayer Layer;
		Layer.SetTextureName("T");
		spSurf->GetBaseFrame()->m_lTextures.Add(Layer);
		TList_Vector<spCXW_Surface> lspSurfaces;
		lspSurfaces.Add(spSurf);
		m_Env.m_SurfaceContext->AddSurfaceList(lspSurfaces);
		m_iMarkSurface = m_Env.m_SurfaceContext->GetSurfaceID("WALLMARK_TEST");
		// Starting again from a default description keeps values set before a second Load from
		// leaking into later marks. The size is left at its default, which gives the 16-unit
		// squares that the tests below count on.
		m_Desc = CXR_WallmarkDesc();
		m_Desc.m_SurfaceID = m_iMarkSurface;
	}
	// Dereferences the pointer unchecked, so it needs a successful Wallmark_CreateContext first
	// and must not be used after Wallmark_DestroyContext(0).
	CBSP_WallmarkContext& Permanent() { return *m_spModel->m_spWallmarkContext; }
	// Lists the marks from oldest to newest. The pointers lead into the queue's own slots rather
	// than to copies, so fetch a new list after placing, dropping or freeing marks.
	std::vector<const CBSP_Wallmark*> Marks(CBSP_WallmarkContext& _WMC)
	{
		std::vector<const CBSP_Wallmark*> l;
		TQueue<CBSP_Wallmark>& Q = *_WMC.m_spqWM;
		for (const CBSP_Wallmark* p = Q.GetOldest(); p; p = Q.GetNext(p))
			l.push_back(p);
		return l;
	}
	// Returns the IDs filed under one leaf. An ID is the mark's slot number in the queue, so
	// GetSlot takes it directly. The buffer holds 64 IDs, and a test that files more marks under
	// one leaf needs a larger one.
	std::vector<int> LeafIDs(CBSP_WallmarkContext& _WMC, int _iPL)
	{
		uint16 liIDs[64];
		const int n = _WMC.m_spLink->EnumIDs(_iPL, liIDs, 64, nullptr, 0);
		return std::vector<int>(liIDs, liIDs + n);
	}
	// Copies the mark's corners as one straight run from m_iV. That is enough because a run does
	// not wrap round the end of the arrays, a rule that ExpectRingConsistent checks.
	std::vector<CVec3Dfp32> Positions(CBSP_WallmarkContext& _WMC, const CBSP_Wallmark& _WM)
	{
		return std::vector<CVec3Dfp32>(&_WMC.m_lV[_WM.m_iV], &_WMC.m_lV[_WM.m_iV] + _WM.m_nV);
	}
	// The ring's rules: marks in queue order follow each other through the ring from
	// the tail to the head without overlapping, inside the arrays, each linked.
	void ExpectRingConsistent(CBSP_WallmarkContext& _WMC)
	{
		const std::vector<const CBSP_Wallmark*> lMarks = Marks(_WMC);
		const int Cap = _WMC.m_MaxV;
		if (lMarks.empty())
		{
			// Equal tail and head mean an empty ring. A completely full ring would look the same,
			// which is why one vertex has to stay free.
			EXPECT_EQ(_WMC.m_iVTail, _WMC.m_iVHead);
			return;
		}
		EXPECT_EQ(_WMC.m_iVTail, lMarks.front()->m_iV);
		// The modulo covers a last run that ends exactly at the end of the arrays: with 64
		// vertices, a run of 4 at 60 puts the head at 64 % 64 = 0.
		EXPECT_EQ(_WMC.m_iVHead, (lMarks.back()->m_iV + lMarks.back()->m_nV) % Cap);
		std::vector<int> lUse(size_t(Cap), 0);
		for (const CBSP_Wallmark* p : lMarks)
		{
			// A failed ASSERT leaves only this helper, not the calling test, so a caller that
			// wants to stop must look at HasFatalFailure itself. Three is the smallest corner
			// count that makes a polygon.
			ASSERT_GE(p->m_nV, 3);
			ASSERT_LE(p->m_iV + p->m_nV, Cap) << "a run wraps past the arrays";
			// The count is compared before it is raised, so the first use of a vertex sees 0 and
			// passes, while a second use sees 1 and reports the overlap.
			for (int v = p->m_iV; v < p->m_iV + p->m_nV; v++)
				EXPECT_EQ(lUse[size_t(v)]++, 0) << "vertex " << v << " used twice";
			// The slot number is the pointer's distance from slot 0, and the link files the mark
			// under that same number. A negative first leaf means the mark is in the queue but
			// could not be found from any leaf.
			const int ID = int(p - &_WMC.m_spqWM->GetSlot(0));
			EXPECT_GE(_WMC.m_spLink->GetFirstPortalLeaf(ID), 0) << "mark " << ID << " not linked";
		}
		// Sums only vertices that belong to marks. Vertices skipped at the end of the arrays, when
		// a run had to start at 0 again, are not counted here.
		int nUsed = 0;
		for (int u : lUse)
			nUsed += u;
		EXPECT_LT(nUsed, Cap) << "one vertex stays free";
	}
};
} // namespace

TEST_F(BSPWallmark, ContextsAreMadeOnceAndCapacitiesBelowEightAreRefused)
{
	// The values 7 and 65537 lie just outside the accepted range at either end; the others cover a
	// negative count, zero and small counts.
	for (int n : {-1, 0, 3, 4, 7, 65537})
	{
		const auto Raised = RaisedOf([&] { m_spModel->Wallmark_CreateContext(n); });
		EXPECT_EQ(Raised.first, "Invalid vertex capacity " + std::to_string(n) + " (8 to 65536).") << n;
		EXPECT_EQ(Raised.second, "class CBSP_WallmarkContext::Create") << n;
		// A refused capacity must leave neither context behind, or the later call with 8 would
		// find one and return -1.
		EXPECT_FALSE(m_spModel->m_spWallmarkContext || m_spModel->m_spTempWallmarkContext) << n;
	}
	EXPECT_EQ(m_spModel->Wallmark_CreateContext(8), 0);
	ASSERT_TRUE(m_spModel->m_spWallmarkContext && m_spModel->m_spTempWallmarkContext);
	EXPECT_NE(m_spModel->m_spWallmarkContext.Get(), m_spModel->m_spTempWallmarkContext.Get());
	EXPECT_EQ(Permanent().m_MaxV, 8);
	// Queue slots and link IDs must be equal in number, since a mark's slot number is used as its
	// link ID. Capacity 8 gives two of each.
	EXPECT_EQ(Permanent().m_spqWM->GetLen(), 2);
	EXPECT_EQ(Permanent().m_spLink->GetNumIDs(), 2);
	CBSP_WallmarkContext* pFirst = m_spModel->m_spWallmarkContext;
	// A second create returns -1 and keeps the first context, even though the capacity asked for
	// is different. To change the capacity, destroy the contexts first, as the looped tests below
	// do.
	EXPECT_EQ(m_spModel->Wallmark_CreateContext(64), -1);
	EXPECT_EQ(m_spModel->m_spWallmarkContext.Get(), pFirst);

	// With 1 the permanent context survives; with 0 both contexts go.
	m_spModel->Wallmark_DestroyContext(1);
	EXPECT_TRUE(m_spModel->m_spWallmarkContext);
	m_spModel->Wallmark_DestroyContext(0);
	EXPECT_FALSE(m_spModel->m_spWallmarkContext || m_spModel->m_spTempWallmarkContext);
	// Without contexts placing marks does nothing.
	m_spModel->Wallmark_Create_3(m_Desc, OnWestWall(128, 64), 4.0f, 0);
	// Neither call has an expectation after it: the test passes if both return without a context
	// to write to.
	m_spModel->Wallmark_CreateTemp(m_Desc, OnWestWall(128, 64), 4.0f, 0);
}

TEST_F(BSPWallmark, NoSurfaceContextIsReportedFromRender)
{
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	pObjMgr->UnregisterObject(nullptr, "SYSTEM.SURFACECONTEXT");
	const auto Raised = RaisedOf([&] { m_spModel->Wallmark_CreateContext(64); });
	// The surface context is registered again before any result is checked, so the object manager
	// is whole again for the rest of the test and its teardown.
	pObjMgr->RegisterObject(TPtr<CReferenceCount>(m_Env.m_SurfaceContext.m_spSC.Get()), "SYSTEM.SURFACECONTEXT");
	EXPECT_EQ(Raised.first, "No surface-context available.");
	// The place reported is Wallmark_Render although the test called Wallmark_CreateContext, so
	// creating a context already reaches the code that needs the surface context.
	EXPECT_EQ(Raised.second, "class CBSP_WallmarkContext::Wallmark_Render");
	EXPECT_FALSE(m_spModel->m_spWallmarkContext || m_spModel->m_spTempWallmarkContext);
}

TEST_F(BSPWallmark, A16UnitMarkOnAWallIsOneSquare)
{
	ASSERT_EQ(m_spModel->Wallmark_CreateContext(256), 0);
	m_spModel->Wallmark_Create_3(m_Desc, OnWestWall(128, 64), 4.0f, 0);
	const std::vector<const CBSP_Wallmark*> lMarks = Marks(Permanent());
	ASSERT_EQ(lMarks.size(), 1u);
	const CBSP_Wallmark& WM = *lMarks[0];
	ASSERT_EQ(WM.m_nV, 4);
	EXPECT_EQ(WM.m_SurfaceID, m_iMarkSurface);
	// Corner i of the square and its coordinates.
	const CVec3Dfp32 lPos[4] = {CVec3Dfp32(0, 120, 56), CVec3Dfp32(0, 136, 56), CVec3Dfp32(0, 136, 72), CVec3Dfp32(0, 120, 72)};
	// u runs against y and v runs with z: the corner at y 120 has u = 1 and the one at y 136 has u
	// = 0, while z 56 gives v = 0 and z 72 gives v = 1.
	const CVec2Dfp32 lTV[4] = {CVec2Dfp32(1, 0), CVec2Dfp32(0, 0), CVec2Dfp32(0, 1), CVec2Dfp32(1, 1)};
	for (int i = 0; i < 4; i++)
	{
		const int v = WM.m_iV + i;
		EXPECT_NEAR(Permanent().m_lV[v].Distance(lPos[i]), 0.0f, 1e-4f) << i;
		EXPECT_NEAR(Permanent().m_lTV[v].k[0], lTV[i].k[0], 1e-5f) << i;
		EXPECT_NEAR(Permanent().m_lTV[v].k[1], lTV[i].k[1], 1e-5f) << i;
		// The second coordinate set comes from the world position, not from the square: x / 128
		// and y / 128. On this wall the first is 0 and the second runs from 120 / 128 = 0.9375 to
		// 136 / 128 = 1.0625.
		EXPECT_NEAR(Permanent().m_lTV2[v].k[0], lPos[i].k[0] / 128.0f, 1e-5f) << i;
		EXPECT_NEAR(Permanent().m_lTV2[v].k[1], lPos[i].k[1] / 128.0f, 1e-5f) << i;
		EXPECT_NEAR(Permanent().m_lN[v].Distance(CVec3Dfp32(1, 0, 0)), 0.0f, 1e-5f) << i;
		EXPECT_EQ(uint32(Permanent().m_lCol[v]), 0xffffffffu) << i;
	}
	EXPECT_EQ(LeafIDs(Permanent(), 0), std::vector<int>{0});
	EXPECT_TRUE(LeafIDs(Permanent(), 1).empty());
	// The temporary context is another store.
	EXPECT_EQ(m_spModel->m_spTempWallmarkContext->GetNumMarks(), 0);
	m_spModel->Wallmark_CreateTemp(m_Desc, OnWestWall(128, 64), 4.0f, 0);
	EXPECT_EQ(m_spModel->m_spTempWallmarkContext->GetNumMarks(), 1);
	// Ending the frame must empty the temporary queue and also take its marks out of the leaves,
	// or a leaf would go on naming slots that hold nothing. The permanent mark stays.
	m_spModel->Wallmark_EndFrame();
	EXPECT_EQ(m_spModel->m_spTempWallmarkContext->GetNumMarks(), 0);
	EXPECT_TRUE(LeafIDs(*m_spModel->m_spTempWallmarkContext, 0).empty());
	EXPECT_EQ(Permanent().GetNumMarks(), 1);
}

TEST_F(BSPWallmark, ColoursFollowTheFadeAndTheFlags)
{
	struct CCase
	{
		const char* m_pName;
		fp32 m_Off;     // the centre's distance in front of the wall
		uint32 m_Flags; // of the description
		// Zero leaves the colour to the fade. Any other value is expected unchanged on each
		// corner, even away from the wall.
		uint32 m_Color;
		uint32 m_Expected;
	};
	// The fade is 1 - distance / tolerance, so 2 of 4 units gives 0.5. It goes into the alpha byte
	// by default, and into the three colour bytes with XR_WALLMARK_FADEGREY. Exactly at the
	// tolerance a mark is still made, with alpha 0; the next distance tried, 4.5 in a later test,
	// makes none.
	const CCase lCases[] = {
		{"on the wall", 0.0f, 0, 0, 0xffffffff},
		{"half the tolerance away", 2.0f, 0, 0, 0x80ffffff},   // 255 x 0.5 rounds to 128
		{"half away, grey", 2.0f, XR_WALLMARK_FADEGREY, 0, 0xff808080},
		{"half away, no fade", 2.0f, XR_WALLMARK_NOFADE, 0, 0xffffffff},
		{"half away, own colour", 2.0f, 0, 0x11223344, 0x11223344},
		{"at the tolerance", 4.0f, 0, 0, 0x00ffffff},
	};
	for (const CCase& c : lCases)
	{
		// New contexts for each case mean that the one mark found is this case's. On the first
		// pass there is nothing to destroy yet, and the call must accept that.
		m_spModel->Wallmark_DestroyContext(0);
		ASSERT_EQ(m_spModel->Wallmark_CreateContext(64), 0);
		CXR_WallmarkDesc D = m_Desc;
		D.m_Flags = c.m_Flags;
		D.m_Color = CPixel32(c.m_Color);
		m_spModel->Wallmark_Create_3(D, OnWestWall(128, 64, c.m_Off), 4.0f, 0);
		const std::vector<const CBSP_Wallmark*> lMarks = Marks(Permanent());
		ASSERT_EQ(lMarks.size(), 1u) << c.m_pName;
		EXPECT_EQ(lMarks[0]->m_Flags, c.m_Flags) << c.m_pName;
		for (int v = 0; v < lMarks[0]->m_nV; v++)
			EXPECT_EQ(uint32(Permanent().m_lCol[lMarks[0]->m_iV + v]), c.m_Expected) << c.m_pName << " " << v;
	}
}

TEST_F(BSPWallmark, FacingScalesTheFadeAndTurnedAwayFacesNeedTheAnyFacingFlag)
{
	// Facing turned by an angle a about z: the wall's d = cos a. Rows 0 and 1 stay
	// orthonormal; the square's y axis lengthens to 1 / cos a on the wall.
	struct CCase
	{
		// The cosine between the mark's facing and the wall's normal. Without the flag the limit
		// lies between 0.09, which makes no mark, and 0.11, which does.
		fp32 m_CosA;
		// Passed as the last argument of Wallmark_Create_3, separate from the flags inside the
		// description that the colour test uses.
		int m_CreateFlags;
		bool m_bMark;
	};
	const CCase lCases[] = {
		{1.0f, 0, true}, {0.5f, 0, true}, {0.11f, 0, true}, {0.09f, 0, false}, {-1.0f, 0, false},
		{0.09f, XR_WALLMARK_ANYFACING, true}, {-1.0f, XR_WALLMARK_ANYFACING, true},
	};
	// The tolerance keeps the other faces of the room out of the mark's box.
	const fp32 t = 30.0f, h = 8.0f;
	for (const CCase& c : lCases)
	{
		m_spModel->Wallmark_DestroyContext(0);
		ASSERT_EQ(m_spModel->Wallmark_CreateContext(64), 0);
		const fp32 SinA = std::sqrt(1.0f - c.m_CosA * c.m_CosA);
		const CVec3Dfp32 Facing(c.m_CosA, SinA, 0);
		// The up axis (sin a, -cos a, 0) is at right angles to the facing (cos a, sin a, 0), since
		// the products cancel. Right is z, so turning the mark stretches it only along y on the
		// wall.
		const CMat4Dfp32 M = Placement(CVec3Dfp32(0, 128, 64), Facing, CVec3Dfp32(0, 0, 1), CVec3Dfp32(SinA, -c.m_CosA, 0));
		m_spModel->Wallmark_Create_3(m_Desc, M, t, c.m_CreateFlags);
		const std::vector<const CBSP_Wallmark*> lMarks = Marks(Permanent());
		ASSERT_EQ(lMarks.size(), c.m_bMark ? 1u : 0u) << c.m_CosA << " flags " << c.m_CreateFlags;
		// Steeper cases are checked for their count only. At cos a = 0.11 the corners would be
		// about 8 x 9.04 = 72 units off the centre plane, far beyond the tolerance of 30, so the
		// formula below would not describe them.
		if (!c.m_bMark || c.m_CosA < 0.5f)
			continue;
		// Every corner is h tan a off the centre plane (within the tolerance from 0.5 on).
		const fp32 TanA = SinA / c.m_CosA;
		// Distance fade times facing fade. For cos a = 0.5, tan a is 1.732, so the corners are
		// 13.86 off: (1 - 13.86 / 30) x (1 - 0.5^4) = 0.538 x 0.9375, and 255 times that is about
		// 128.6. For cos a = 1 both factors are 1.
		const fp32 Expected = 255.0f * (1.0f - h * TanA / t) * (1.0f - std::pow(1.0f - c.m_CosA, 4.0f));
		for (int v = 0; v < lMarks[0]->m_nV; v++)
		{
			const uint32 Col = Permanent().m_lCol[lMarks[0]->m_iV + v];
			EXPECT_EQ(Col & 0xffffff, 0xffffffu);
			// Alpha is stored as a whole number, so rounding may move it by half a step; 0.51
			// allows for that and a little float error.
			EXPECT_NEAR(fp32(Col >> 24), Expected, 0.51f) << c.m_CosA;
		}
	}
	// A turned-away face marked with the flag fades to nothing.
	m_spModel->Wallmark_DestroyContext(0);
	ASSERT_EQ(m_spModel->Wallmark_CreateContext(64), 0);
	// Facing directly away, the facing factor would be 1 - 2^4 = -15. The stored alpha must come
	// out as 0 and not wrap round in its byte.
	m_spModel->Wallmark_Create_3(m_Desc, Placement(CVec3Dfp32(0, 128, 64), CVec3Dfp32(-1, 0, 0), CVec3Dfp32(0, 1, 0),
		CVec3Dfp32(0, 0, 1)), 4.0f, XR_WALLMARK_ANYFACING);
	ASSERT_EQ(Permanent().GetNumMarks(), 1);
	EXPECT_EQ(uint32(Permanent().m_lCol[Marks(Permanent())[0]->m_iV]), 0x00ffffffu);
}

TEST_F(BSPWallmark, TooFarOrOnAnUnmarkableSurfaceMakesNothing)
{
	ASSERT_EQ(m_spModel->Wallmark_CreateContext(64), 0);
	m_spModel->Wallmark_Create_3(m_Desc, OnWestWall(128, 64, 4.5f), 4.0f, 0);
	EXPECT_EQ(Permanent().GetNumMarks(), 0) << "the centre lies beyond the tolerance";
	// The flag goes on the world's own surfaces, the ones that would receive the mark, not on the
	// mark's surface.
	for (int i = 0; i < m_spModel->m_lspSurfaces.Len(); i++)
		m_spModel->m_lspSurfaces[i]->m_Flags |= XW_SURFFLAGS_NOWALLMARK;
	// The same placement makes a mark in the tests above, so the flag alone accounts for the
	// result here.
	m_spModel->Wallmark_Create_3(m_Desc, OnWestWall(128, 64), 4.0f, 0);
	EXPECT_EQ(Permanent().GetNumMarks(), 0) << "the surfaces refuse marks";
}

TEST_F(BSPWallmark, MarksAcrossFacesAreCutOnePolygonPerFaceUnderItsLeaf)
{
	ASSERT_EQ(m_spModel->Wallmark_CreateContext(256), 0);
	// On the floor where the two rooms meet: half in each room.
	m_spModel->Wallmark_Create_3(m_Desc,
		Placement(CVec3Dfp32(256, 128, 0), CVec3Dfp32(0, 0, 1), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0)), 4.0f, 0);
	// The square covers x 248 to 264 and is cut at 256, giving each room's floor face a piece 8
	// units wide that still has four corners.
	ASSERT_EQ(Permanent().GetNumMarks(), 2);
	for (int iPL = 0; iPL < 2; iPL++)
	{
		const std::vector<int> lIDs = LeafIDs(Permanent(), iPL);
		ASSERT_EQ(lIDs.size(), 1u) << iPL;
		const CBSP_Wallmark& WM = Permanent().m_spqWM->GetSlot(lIDs[0]);
		ASSERT_EQ(WM.m_nV, 4) << iPL;
		for (const CVec3Dfp32& p : Positions(Permanent(), WM))
		{
			EXPECT_NEAR(p.k[2], 0.0f, 1e-4f);
			EXPECT_GE(p.k[0], iPL ? 256.0f - 1e-3f : 248.0f - 1e-3f) << iPL;
			EXPECT_LE(p.k[0], iPL ? 264.0f + 1e-3f : 256.0f + 1e-3f) << iPL;
		}
		// The cut carries the square's coordinates: u is 0.5 on the rooms' border.
		for (int v = 0; v < WM.m_nV; v++)
		{
			// Only corners on the cut are tested. x = 256 is half-way between 248 and 264, so u
			// must be 0.5 there whichever way it runs; a cut that moved positions without
			// interpolating coordinates would fail here.
			if (std::fabs(Permanent().m_lV[WM.m_iV + v].k[0] - 256.0f) < 1e-3f)
			{
				EXPECT_NEAR(Permanent().m_lTV[WM.m_iV + v].k[0], 0.5f, 1e-4f);
			}
		}
	}

	// Into the corner of room 0's floor and west wall, facing half-way between them:
	// one polygon on each face, both in leaf 0.
	m_spModel->Wallmark_DestroyContext(0);
	ASSERT_EQ(m_spModel->Wallmark_CreateContext(256), 0);
	// The facing (r, 0, r) is 45 degrees from both the floor's and the wall's normal, and r keeps
	// it a unit vector. At that angle the square's outer edges land 8 units off its centre plane,
	// just reaching the tolerance of 8.
	const fp32 r = std::sqrt(0.5f);
	m_spModel->Wallmark_Create_3(m_Desc,
		Placement(CVec3Dfp32(0, 128, 0), CVec3Dfp32(r, 0, r), CVec3Dfp32(0, 1, 0), CVec3Dfp32(-r, 0, r)), 8.0f, 0);
	const std::vector<const CBSP_Wallmark*> lMarks = Marks(Permanent());
	ASSERT_EQ(lMarks.size(), 2u);
	EXPECT_EQ(LeafIDs(Permanent(), 0).size(), 2u);
	int nOnFloor = 0, nOnWall = 0;
	for (const CBSP_Wallmark* p : lMarks)
	{
		const std::vector<CVec3Dfp32> lV = Positions(Permanent(), *p);
		// A polygon counts for a face only if each of its corners lies on it. One left uncut
		// across the corner would match neither plane, and both counts below would show it.
		const bool bFloor = std::all_of(lV.begin(), lV.end(), [](const CVec3Dfp32& v) { return std::fabs(v.k[2]) < 1e-3f; });
		const bool bWall = std::all_of(lV.begin(), lV.end(), [](const CVec3Dfp32& v) { return std::fabs(v.k[0]) < 1e-3f; });
		nOnFloor += bFloor;
		nOnWall += bWall;
	}
	EXPECT_EQ(nOnFloor, 1);
	EXPECT_EQ(nOnWall, 1);
}

TEST_F(BSPWallmark, Capacity64KeepsTheNewest15AndTheRingStaysConsistent)
{
	ASSERT_EQ(m_spModel->Wallmark_CreateContext(64), 0);
	// The centres run from y = 20 to 215, so with 8 units to either side each square stays inside
	// the wall's 0 to 256 and takes exactly four vertices. The expected counts rest on that.
	for (int i = 0; i < 40; i++)
	{
		CXR_WallmarkDesc D = m_Desc;
		// The spawn time serves as a serial number, showing later which marks were kept.
		D.m_SpawnTime = fp32(i);
		m_spModel->Wallmark_Create_3(D, OnWestWall(fp32(20 + 5 * i), 64), 4.0f, 0);
		ExpectRingConsistent(Permanent());
		// Fifteen squares use 60 of the 64 vertices. A sixteenth would use all 64 and leave no
		// free vertex, so from then on each new mark pushes out the oldest.
		ASSERT_EQ(Permanent().GetNumMarks(), std::min(i + 1, 15)) << i;
	}
	const std::vector<const CBSP_Wallmark*> lMarks = Marks(Permanent());
	// Forty marks were placed and 15 are kept, so the oldest left is number 40 - 15 = 25 and the
	// newest is 39.
	for (size_t k = 0; k < lMarks.size(); k++)
		EXPECT_EQ(lMarks[k]->m_SpawnTime, fp32(25 + k)) << "oldest first, the newest 15 kept";
	int nLinked = 0;
	for (int iPL = 0; iPL < 2; iPL++)
		nLinked += int(LeafIDs(Permanent(), iPL).size());
	EXPECT_EQ(nLinked, 15) << "dropped marks are unlinked";
}

TEST_F(BSPWallmark, RandomMarksOfEverySizeKeepTheRingConsistent)
{
	// The marks here are cut into polygons of different corner counts, so runs do not fill the
	// arrays evenly and the step back to the start comes at varying places.
	ASSERT_EQ(m_spModel->Wallmark_CreateContext(96), 0);
	// The fixed seed repeats the same run with a given standard library; the distributions may
	// give other values with another one, so no exact count is expected below.
	std::mt19937 Rng(74);
	std::uniform_real_distribution<fp32> Pos(-8.0f, 40.0f), Size(4.0f, 48.0f);
	int nMarks = 0;
	for (int i = 0; i < 300; i++)
	{
		// Around room 0's south-west corner: walls x = 0, y = 0 and the floor.
		CXR_WallmarkDesc D = m_Desc;
		D.m_Size = Size(Rng);
		// The facing points along the room's diagonal, with a cosine of about 0.577 to each of the
		// three faces. That is well above the facing limit, so one mark can be cut onto all three.
		const fp32 r = std::sqrt(1.0f / 3.0f);
		const CMat4Dfp32 M = Placement(CVec3Dfp32(Pos(Rng), Pos(Rng), Pos(Rng)), CVec3Dfp32(r, r, r),
			CVec3Dfp32(std::sqrt(0.5f), -std::sqrt(0.5f), 0), CVec3Dfp32(-std::sqrt(1.0f / 6.0f), -std::sqrt(1.0f / 6.0f), 2.0f * std::sqrt(1.0f / 6.0f)));
		m_spModel->Wallmark_Create_3(D, M, 24.0f, 0);
		ExpectRingConsistent(Permanent());
		// The helper's ASSERT ends only the helper. Stopping here keeps one broken ring from
		// filling the log with failures from the rounds that follow.
		if (HasFatalFailure())
			return;
		nMarks = std::max(nMarks, Permanent().GetNumMarks());
	}
	// Guards against a run in which hardly any marks were made and the ring checks had proved
	// little.
	EXPECT_GT(nMarks, 5);
}

TEST_F(BSPWallmark, RingOverrunIsAnInternalError)
{
	ASSERT_EQ(m_spModel->Wallmark_CreateContext(64), 0);
	// A run as long as the ring cannot fit even when the ring is empty, because one vertex must
	// stay free. Dropping old marks would not help, so this is raised as an error; head and tail
	// are both still 0 in the message.
	const auto Raised = RaisedOf([&] { Permanent().AddVertices(64); });
	EXPECT_EQ(Raised.first, "Internal error _nV 64, iV 0, nV 64, H 0, T 0");
	EXPECT_EQ(Raised.second, "class CBSP_WallmarkContext::AddVertices");
	EXPECT_EQ(Permanent().AddVertices(63 - 1), 0) << "the largest run that fits";
}

TEST_F(BSPWallmark, MarksNearTheOriginAreReported)
{
	ASSERT_EQ(m_spModel->Wallmark_CreateContext(64), 0);
	// A reference to the recorder's own list, so new lines appear in it without fetching it again.
	// It is cleared first to drop anything logged while loading.
	std::vector<std::string>& lConsole = m_Env.m_Render.m_lConsole;
	lConsole.clear();
	m_spModel->Wallmark_Create_3(m_Desc, OnWestWall(100, 64), 4.0f, 0);
	ASSERT_EQ(lConsole.size(), 1u);
	EXPECT_EQ(lConsole[0], "Wallmark close to origo, Pos (0.000,100.000,64.000), Tolerance 4.000000, WALLMARK_TEST");
	EXPECT_EQ(Permanent().GetNumMarks(), 1) << "the mark is still made";
	lConsole.clear();
	m_spModel->Wallmark_Create_3(m_Desc, OnWestWall(200, 64), 4.0f, 0);
	EXPECT_TRUE(lConsole.empty());
	// The same place was reported a few lines above for a permanent mark, so the silence here
	// comes from the context and not from the position.
	m_spModel->Wallmark_CreateTemp(m_Desc, OnWestWall(100, 64), 4.0f, 0);
	EXPECT_TRUE(lConsole.empty()) << "only permanent marks are reported";
}

namespace
{
// The surface of a distance to a spline face: the smallest distance over the face's
// parameters, found by a grid search narrowed around the best sample.
fp32 DistanceToFace(const CSplineBrush& _Brush, int _iFace, const CVec3Dfp32& _p)
{
	// Each level samples an 11 x 11 grid, then shrinks the window to a quarter around the best
	// sample. The new window reaches 0.125 of the old span to either side, more than the grid step
	// of 0.1, so the neighbouring samples stay covered.
	fp32 s0 = 0.0f, t0 = 0.0f, Span = 1.0f, Best = 1e30f, bs = 0.5f, bt = 0.5f;
	for (int Level = 0; Level < 10; Level++)
	{
		for (int i = 0; i <= 10; i++)
			for (int j = 0; j <= 10; j++)
			{
				// Near an edge of the face the narrowed window reaches outside 0 to 1; clamping
				// keeps the samples on the patch.
				const fp32 s = std::clamp(s0 + Span * fp32(i) / 10.0f, 0.0f, 1.0f);
				const fp32 t = std::clamp(t0 + Span * fp32(j) / 10.0f, 0.0f, 1.0f);
				const fp32 d = _Brush.Face_EvalXYZ(_iFace, s, t).Distance(_p);
				if (d < Best)
				{
					Best = d;
					bs = s;
					bt = t;
				}
			}
		Span *= 0.25f;
		s0 = bs - Span * 0.5f;
		t0 = bt - Span * 0.5f;
	}
	// The distance to the nearest sample can only be too large, never smaller than the true
	// distance apart from float error. A result under the test's limit therefore shows that the
	// point lies on the face.
	return Best;
}

// Area of a polygon (not necessarily planar) as a fan.
fp32 FanArea(const std::vector<CVec3Dfp32>& _lV)
{
	// Adds the triangles (0, i - 1, i), each half the length of its cross product. Fewer than
	// three corners give 0. The result is exact for a flat convex polygon and close for a slightly
	// bent one.
	fp32 Area = 0.0f;
	for (size_t i = 2; i < _lV.size(); i++)
	{
		CVec3Dfp32 c;
		(_lV[i - 1] - _lV[0]).CrossProduct(_lV[i] - _lV[0], c);
		Area += 0.5f * c.Length();
	}
	return Area;
}
} // namespace

TEST_F(BSPWallmark, MarksOnASplineFaceLieOnTheCurvedSurface)
{
	NWorldFixture::CWorldDesc Desc = NWorldFixture::CWorldDesc::TwoRooms();
	Desc.m_bSplineBrush = true;
	// Runs a second time after SetUp, so the plain two-room model is replaced and m_Desc again
	// holds a valid surface ID.
	Load(Desc);
	ASSERT_TRUE(m_spModel->m_spSBLink);
	ASSERT_EQ(m_spModel->m_lspSplineBrushes.Len(), 1);
	const CSplineBrush& Brush = *m_spModel->m_lspSplineBrushes[0];
	ASSERT_NE(Brush.m_lFaces[0].m_BoundLevels, 0) << "the patch is curved: its bound tree has cells";
	// On the curve one mark breaks up into many pieces. The ring must hold them together, since
	// dropped pieces would make the area sum too small.
	ASSERT_EQ(m_spModel->Wallmark_CreateContext(1024), 0);

	// The patch over room 0's floor bulges upwards; mark it off its centre, where it slopes.
	for (const CVec2Dfp32& st : {CVec2Dfp32(0.5f, 0.5f), CVec2Dfp32(0.3f, 0.7f)})
	{
		// Empties the ring between the two points, so the pieces and the area belong to this mark
		// alone.
		Permanent().FreeAll();
		const CVec3Dfp32 p = Brush.Face_EvalXYZ(0, st.k[0], st.k[1]);
		m_spModel->Wallmark_Create_3(m_Desc,
			Placement(p, CVec3Dfp32(0, 0, 1), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0)), 6.0f, 0);
		const std::vector<const CBSP_Wallmark*> lMarks = Marks(Permanent());
		ASSERT_FALSE(lMarks.empty());
		fp32 Area = 0.0f;
		for (const CBSP_Wallmark* pWM : lMarks)
		{
			EXPECT_EQ(Permanent().m_spLink->GetFirstPortalLeaf(int(pWM - &Permanent().m_spqWM->GetSlot(0))), 0);
			const std::vector<CVec3Dfp32> lV = Positions(Permanent(), *pWM);
			for (const CVec3Dfp32& v : lV)
				EXPECT_LT(DistanceToFace(Brush, 0, v), 0.01f) << v.GetString().Str();
			Area += FanArea(lV);
		}
		// The pieces cover the mark's square (16 x 16, a little more on the slope).
		EXPECT_GT(Area, 256.0f * 0.98f);
		// The square is projected straight down, so a slope enlarges its area by 1 / cos of the
		// slope. The limits are about 251 and 320: a missing piece fails the lower one, and a
		// piece made twice the upper one.
		EXPECT_LT(Area, 256.0f * 1.25f);
	}
}

// ---------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------
namespace
{
// Adds what drawing needs to the base fixture: a recording render context, a vertex buffer manager
// already begun, and an engine tied to both. Tests place marks, call Wallmark_Render and then look
// at the buffers the manager has received.
class BSPWallmarkRender : public BSPWallmark
{
protected:
	NTestSupport::CRecordingRC m_RC;
	CRC_Viewport m_VP;
	// Created from m_RC and m_VP and declared after them, so it is destroyed before them.
	TPtr<CXR_VBManager> m_spVBM;
	NTestSupport::CTestEngine m_Engine;
	// Allocated from the manager, so it belongs to the manager's current frame. After another
	// Begin it must be allocated again and ms_pVBMatrix set anew.
	CMat4Dfp32* m_pVBMatrix = nullptr;

	void SetUp() override
	{
		// The base part loads the model and registers the marks' surface, both of which the lines
		// below rely on.
		BSPWallmark::SetUp();
		m_RC.Create(nullptr, nullptr);
		m_spVBM = NTestSupport::NewBegunVBM(m_RC, m_VP, 1 << 18, 256);
		ASSERT_TRUE(m_spVBM);
		m_Engine.m_pVBM = m_spVBM.Get();
		m_Engine.m_pSC = m_Env.m_SurfaceContext.m_spSC.Get();
		m_Engine.m_pTC = m_Env.m_Render.m_spTC.Get();
		m_Engine.Engine_SetRenderTarget(&m_RC);
		m_Engine.SetVar(XR_ENGINE_WALLMARKS, 1);
		m_Engine.SetVarf(XR_ENGINE_RENDERTIME, 5.0f);
		CMat4Dfp32 M;
		M.Unit();
		m_pVBMatrix = m_spVBM->Alloc_M4(M);
		// The frame as the frame path sets it up.
		CXR_Model_BSP::ms_pEngine = &m_Engine;
		CXR_Model_BSP::ms_pVBM = m_spVBM.Get();
		CXR_Model_BSP::ms_pVBMatrix = m_pVBMatrix;
		// A value other than 0 shows that the marks' priority is counted from this base: the first
		// drawing test expects 3 + 8 = 11.
		CXR_Model_BSP::ms_BasePriority_Opaque = 3.0f;
		ASSERT_EQ(m_spModel->Wallmark_CreateContext(256), 0);
	}
	// Returns the buffers added since the last Begin. The surfaces used here have one layer, so
	// one drawn mark gives one buffer.
	std::vector<CXR_VertexBuffer*> Passes()
	{
		std::vector<CXR_VertexBuffer*> l;
		for (int i = 0; i < m_spVBM->GetVBCount(); i++)
			l.push_back(m_spVBM->GetVB(i));
		return l;
	}
	// Three marks in room 0, one in room 1.
	void MarkBothRooms()
	{
		// The centres are 30 units apart and the squares 16 wide, so the marks do not touch and
		// each gives one polygon in leaf 0. The fourth, at x = 400, lies well inside room 1.
		for (int i = 0; i < 3; i++)
			m_spModel->Wallmark_Create_3(m_Desc, OnWestWall(fp32(100 + 30 * i), 64), 4.0f, 0);
		m_spModel->Wallmark_Create_3(m_Desc,
			Placement(CVec3Dfp32(400, 128, 0), CVec3Dfp32(0, 0, 1), CVec3Dfp32(1, 0, 0), CVec3Dfp32(0, 1, 0)), 4.0f, 0);
		ASSERT_EQ(Permanent().GetNumMarks(), 4);
	}
};
} // namespace

TEST_F(BSPWallmarkRender, OneReversedPolygonPerMarkAboveTheOpaqueFaces)
{
	m_Desc.m_SurfaceParam[0] = 7;
	m_spModel->Wallmark_Create_3(m_Desc, OnWestWall(128, 64), 4.0f, 0);
	m_spModel->Wallmark_Render(m_spModel->m_spWallmarkContext, 0);
	const std::vector<CXR_VertexBuffer*> lPasses = Passes();
	ASSERT_EQ(lPasses.size(), 1u);
	const CXR_VertexBuffer& VB = *lPasses[0];
	const CBSP_Wallmark& WM = *Marks(Permanent())[0];
	EXPECT_FLOAT_EQ(VB.m_Priority, 3.0f + 8.0f);
	ASSERT_EQ(VB.m_PrimType, CRC_PRIMTYPE_PRIMSTREAM);
	ASSERT_EQ(VB.m_nPrim, 6);
	const std::vector<uint16> lPrim(VB.m_piPrim, VB.m_piPrim + 6);
	// After the header word come the corner count 4 and then the corners from last to first: 3, 2,
	// 1, 0. The header, the count and four indices make up the six words.
	EXPECT_EQ(lPrim, (std::vector<uint16>{6 * 256 + 4, 4, 3, 2, 1, 0}));
	EXPECT_EQ(VB.m_nV, 4);
	// The buffer points straight into the context's arrays, with no copy. The marks drawn must
	// therefore stay in place until the manager has rendered, and placing or freeing marks in
	// between would change what is drawn.
	EXPECT_EQ(VB.m_pV, &Permanent().m_lV[WM.m_iV]);
	EXPECT_EQ(VB.m_pN, &Permanent().m_lN[WM.m_iV]);
	EXPECT_EQ(VB.m_pTV[0], Permanent().m_lTV[WM.m_iV].k);
	EXPECT_EQ(VB.m_nTVComp[0], 2);
	EXPECT_EQ(VB.m_pTV[1], Permanent().m_lTV2[WM.m_iV].k);
	EXPECT_EQ(VB.m_nTVComp[1], 2);
	EXPECT_EQ(VB.m_pTransform[0], m_pVBMatrix);

	// Drawn, the polygon reaches the render context with the mark's corners.
	m_spVBM->Sort();
	m_spVBM->Render(&m_RC, 0);
	const std::vector<NTestSupport::CRCCall> lDraws = m_RC.Calls("Render_IndexedPrimitives");
	ASSERT_EQ(lDraws.size(), 1u);
	EXPECT_EQ(lDraws[0].m_lIndices, lPrim);
	ASSERT_EQ(lDraws[0].m_lV.size(), 4u);
	EXPECT_EQ(lDraws[0].m_lV[0].Distance(CVec3Dfp32(0, 120, 56)), 0.0f);
}

TEST_F(BSPWallmarkRender, ALeafDrawsItsOwnMarksAndMinusOneDrawsAll)
{
	MarkBothRooms();
	struct CCase
	{
		// A leaf number draws that leaf's marks; -1 draws the marks of the whole context, here 3 +
		// 1 = 4.
		int m_iPL;
		size_t m_nPasses;
	};
	for (const CCase& c : {CCase{0, 3}, CCase{1, 1}, CCase{-1, 4}})
	{
		// Begin starts a new frame, so Passes counts this case alone. The old matrix went with the
		// old frame, hence the new allocation below.
		m_spVBM->Begin(&m_RC);
		CMat4Dfp32 Unit;
		Unit.Unit();
		m_pVBMatrix = m_spVBM->Alloc_M4(Unit);
		CXR_Model_BSP::ms_pVBMatrix = m_pVBMatrix;
		m_spModel->Wallmark_Render(m_spModel->m_spWallmarkContext, c.m_iPL);
		EXPECT_EQ(Passes().size(), c.m_nPasses) << c.m_iPL;
	}
	// A leaf without marks and the temporary context without any draw nothing.
	m_spVBM->Begin(&m_RC);
	m_spModel->Wallmark_Render(m_spModel->m_spTempWallmarkContext, -1);
	Permanent().FreeAll();
	m_spModel->Wallmark_Render(m_spModel->m_spWallmarkContext, 0);
	// One check covers both calls above: the temporary context that never had a mark, and the
	// permanent one after FreeAll.
	EXPECT_TRUE(Passes().empty());
}

TEST_F(BSPWallmarkRender, NothingIsDrawnWithWallmarksSwitchedOff)
{
	MarkBothRooms();
	// The marks are placed and counted before the switch, so the empty result comes from the
	// engine variable and not from a lack of marks.
	m_Engine.SetVar(XR_ENGINE_WALLMARKS, 0);
	m_spModel->Wallmark_Render(m_spModel->m_spWallmarkContext, -1);
	EXPECT_TRUE(Passes().empty());
}

TEST_F(BSPWallmarkRender, RenderParametersReachTheSurfacesTextureSlots)
{
	spCXW_Surface spSurf = new CXW_Surface;
	spSurf->m_Name = "WALLMARK_PARAM";
	spSurf->SetNumSequences(1);
	spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
	CXW_SurfaceLayer Layer;
	// The layer names a texture slot instead of a texture, so its texture is known only when the
	// mark is drawn and its parameters are at hand.
	Layer.SetTextureName("$TEXTUREMAP1");
	spSurf->GetBaseFrame()->m_lTextures.Add(Layer);
	TList_Vector<spCXW_Surface> lspSurfaces;
	lspSurfaces.Add(spSurf);
	m_Env.m_SurfaceContext->AddSurfaceList(lspSurfaces);
	m_Desc.m_SurfaceID = m_Env.m_SurfaceContext->GetSurfaceID("WALLMARK_PARAM");
	for (int i = 0; i < 4; i++)
		m_Desc.m_SurfaceParam[i] = 5 + i;
	m_spModel->Wallmark_Create_3(m_Desc, OnWestWall(128, 64), 4.0f, 0);
	m_spModel->Wallmark_Render(m_spModel->m_spWallmarkContext, -1);
	const std::vector<CXR_VertexBuffer*> lPasses = Passes();
	ASSERT_EQ(lPasses.size(), 1u);
	ASSERT_TRUE(lPasses[0]->m_pAttrib);
	// The parameters are 5, 6, 7 and 8, and slots count from 0, so $TEXTUREMAP1 takes the second
	// value, 6. Four different values would show up a slot that is off by one.
	EXPECT_EQ(lPasses[0]->m_pAttrib->m_TextureID[0], 6) << "the layer's second texture slot";
}
