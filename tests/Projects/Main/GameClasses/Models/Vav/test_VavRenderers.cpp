// The particle-effect renderers on the effect bench: quads on the camera's axes and
// turned by the rotation, the spark renderer, unknown types, the mesh renderer with
// the mesh system (one particle per vertex) and the metaball renderer's fixed
// parameters.
#include "FxFrame.h"
#include "LogCapture.h"
#include "MetaScene.h"
#include "VavMesh.h"
#include "VavRenderers.h"
#include "VavTestSupport.h"
#include "WModel_Trunno.h"

#include "Misc/MRegistry.h"

#include <gtest/gtest.h>
#include <cmath>
#include <memory>

using namespace vav;
using namespace NVavTest;

namespace
{
// Checks the geometry that particle systems hand to the frame, using a fixture that holds one
// frame and one model. Rendering builds a registry node, Attach creates and loads the renderer
// from it, and Draw renders the system with the frame's view matrix. The tests then read the
// renderer's own vertex builder and the frame's queue. Order matters: SetUp must wire the model to
// the frame first, the camera is placed before Draw, and a mesh system gets its renderer before
// init.
class VavRenderersTest : public ::testing::Test
{
protected:
	// Declared before the model, so it is destroyed after it: the model holds raw pointers into
	// this frame.
	NFxFrame::CFxFrame m_Frame;
	TPtr<CXR_Model_Custom> m_spModel;
	CXR_AnimStateRec m_State;

	void SetUp() override
	{
		TPtr<CXR_Model> spModel = NFxFrame::CFxFrame::CreateModel("CXR_Model_Vav_Trunno", "");
		// m_pVBM and m_pEngine are reached through CXR_Model_Custom. If the cast gives null, the
		// assert below ends SetUp and the test body does not run.
		m_spModel = TPtr<CXR_Model_Custom>(dynamic_cast<CXR_Model_Custom*>(spModel.Get()));
		ASSERT_TRUE(m_spModel);
		m_spModel->m_pVBM = m_Frame.m_spVBM.Get();
		m_spModel->m_pEngine = &m_Frame.m_Engine;
		m_Frame.m_spVBM->Begin(m_Frame.m_spRC.Get());
	}

	// A null mesh argument leaves its key out of the node altogether, rather than adding an empty
	// value.
	spCRegistry Rendering(int _Type, const char* _pMeshType = nullptr, const char* _pMeshParams = nullptr)
	{
		spCRegistry spR = new CRegistry_Dynamic;
		spR->SetThisKey("Rendering", "");
		spR->AddKeyi("Type", _Type);
		spR->AddKey("Surface", "DotParticle");
		if (_pMeshType)
			spR->AddKey("MeshType", _pMeshType);
		if (_pMeshParams)
			spR->AddKey("MeshParams", _pMeshParams);
		return spR;
	}
	// Returns null for a type the system cannot create, and then skips load. Otherwise the system
	// keeps the same pointer in m_pRenderer, so callers must not delete it.
	CVavRenderer* Attach(CVavSystem& _Sys, const CRegistry* _pRendering)
	{
		CVavRenderer* p = _Sys.createRenderer(uint32(_pRendering->GetValuei("Type", 1)), m_spModel.Get());
		if (p)
			p->load(_pRendering);
		return p;
	}
	// The default step of 0 spawns, moves and ages nothing, so a test can compare the geometry
	// with positions it already knows.
	bool Draw(CVavSystem& _Sys, const CMat4Dfp32& _W, fp32 _dt = 0.0f)
	{
		return _Sys.render(&m_State, m_Frame.m_spVBM.Get(), &m_Frame.m_Engine, _W, m_Frame.ViewMatrix(), _dt);
	}
};

CMat4Dfp32 Unit()
{
	CMat4Dfp32 M;
	M.Unit();
	return M;
}
} // namespace

TEST_F(VavRenderersTest, QuadsFaceTheCameraAndTurnWithTheRotation)
{
	// No live particle: nothing.
	std::unique_ptr<CVavBasic> spEmpty(MakeSystem(0, 8, 0.0f, CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0)));
	spCRegistry spR = Rendering(1);
	ASSERT_TRUE(Attach(*spEmpty, spR));
	EXPECT_FALSE(Draw(*spEmpty, Unit()));
	EXPECT_TRUE(m_Frame.Queued().empty());

	// The camera looks along +x with right = +y and up = +z.
	m_Frame.m_Camera.Unit();
	m_Frame.m_Camera.SetRow(0, CVec3Dfp32(0, 1, 0));
	m_Frame.m_Camera.SetRow(1, CVec3Dfp32(0, 0, 1));
	m_Frame.m_Camera.SetRow(2, CVec3Dfp32(1, 0, 0));
	CMat4Dfp32 W = Unit();
	// Row 3 is the translation: the particle's x of 1 becomes 11 in the world, the x of all four
	// expected corners.
	W.SetRow(3, CVec3Dfp32(10, 0, 0));
	for (fp32 Rot : {0.0f, fp32(M_PI / 2)})
	{
		// A burst of two: the walk visits one, at (1, 2, 3), size 1.
		std::unique_ptr<CVavBasic> spSys(
			MakeSystem(VAV_SYSTEM_BURST | VAV_SYSTEM_ROTATING, 2, 0.0f, CVec3Dfp32(1, 2, 3), CVec3Dfp32(0, 0, 0)));
		CVavRenderer* pR = Attach(*spSys, spR);
		std::vector<CVavParticle*> l = Walk(*spSys);
		ASSERT_EQ(l.size(), 1u);
		*spSys->rotationField(*l[0]) = Rot;
		// Each pass expects exactly one queued buffer, so the manager is begun again for each
		// rotation.
		m_Frame.m_spVBM->Begin(m_Frame.m_spRC.Get());
		EXPECT_TRUE(Draw(*spSys, W));
		const CModelVBBuilder& B = pR->m_VBBuilder;
		ASSERT_EQ(B.m_nVertices, 4);
		ASSERT_EQ(B.m_nTriangles, 2);
		// Rotation 0: corners at P -/+ 0.5 right -/+ 0.5 up; a quarter turn puts each
		// corner where the one before it was without rotation.
		const CVec3Dfp32 lExpect0[4] = {CVec3Dfp32(11, 1.5f, 2.5f), CVec3Dfp32(11, 2.5f, 2.5f), CVec3Dfp32(11, 2.5f, 3.5f),
			CVec3Dfp32(11, 1.5f, 3.5f)};
		for (int v = 0; v < 4; v++)
		{
			// Adding 3 steps back one corner without a negative index: after the quarter turn,
			// corner 0 is expected at entry 3, (11, 1.5, 3.5), and corner 1 at entry 0.
			const CVec3Dfp32& E = lExpect0[(Rot == 0.0f) ? v : (v + 3) % 4];
			EXPECT_NEAR(B.m_pV[v].x, E.x, 2e-3f) << Rot << " " << v;
			EXPECT_NEAR(B.m_pV[v].y, E.y, 2e-3f) << Rot << " " << v;
			EXPECT_NEAR(B.m_pV[v].z, E.z, 2e-3f) << Rot << " " << v;
		}
		EXPECT_EQ(B.m_pTV[2].x, 1.0f);
		EXPECT_EQ(B.m_pTV[2].y, 1.0f);
		EXPECT_EQ(B.m_pCol[0].m_Pixel, 0xFFFFFFFFu);
		// Both triangles share the diagonal from 0 to 2 and run the same way round.
		const uint16 lTri[6] = {0, 1, 2, 0, 2, 3};
		for (int i = 0; i < 6; i++)
			EXPECT_EQ(B.m_piPrim[i], lTri[i]);
		std::vector<NFxFrame::CFxQueued> lQ = m_Frame.Queued();
		ASSERT_EQ(lQ.size(), 1u);
		EXPECT_EQ(lQ[0].m_Surface, "DotParticle");
	}
}

TEST_F(VavRenderersTest, SparksAndUnknownTypes)
{
	NTestSupport::CLogCapture Log;
	std::unique_ptr<CVavBasic> spSys(MakeSystem(VAV_SYSTEM_BURST, 8, 0.0f, CVec3Dfp32(1, 2, 3), CVec3Dfp32(0, 0, 0)));
	spCRegistry spSpark = Rendering(4);
	CVavRenderer* p = Attach(*spSys, spSpark);
	ASSERT_TRUE(dynamic_cast<CVavRenderer_Spark*>(p));
	// The burst of 8 leaves seven particles to walk, so the false result comes from the spark
	// renderer and not from an empty system.
	EXPECT_FALSE(Draw(*spSys, Unit()));
	EXPECT_TRUE(m_Frame.Queued().empty());
	// The first pass also shows that a failed creation drops the spark renderer already attached,
	// so p must not be used from here on. 0xFFFFFFFF is what Attach's cast makes of a registry
	// Type of -1.
	for (uint32 Type : {0u, 7u, 0xFFFFFFFFu})
	{
		Log.Clear();
		EXPECT_EQ(spSys->createRenderer(Type, m_spModel.Get()), nullptr);
		EXPECT_EQ(spSys->m_pRenderer, nullptr);
		EXPECT_TRUE(Log.Has("WTF JUST HAPPENED??? VAV CAN`T RENDER!!!")) << Type;
	}
	struct Case
	{
		uint32 m_Type;
		bool m_bQuads, m_bMesh, m_bMeta;
	} lCases[] = {{1, true, false, false}, {2, true, false, false}, {3, true, false, false}, {5, false, true, false},
		{6, false, false, true}};
	// Each row expects one class and rules out the other two; types 1, 2 and 3 share the quad
	// class. Nothing is loaded, so only the choice by type is tested.
	for (const Case& C : lCases)
	{
		CVavRenderer* pR = spSys->createRenderer(C.m_Type, m_spModel.Get());
		EXPECT_EQ(dynamic_cast<CVavRenderer_ScreenSpaceSurface*>(pR) != nullptr, C.m_bQuads);
		EXPECT_EQ(dynamic_cast<CVavRenderer_MeshSurface*>(pR) != nullptr, C.m_bMesh);
		EXPECT_EQ(dynamic_cast<CVavRenderer_MetaSurface*>(pR) != nullptr, C.m_bMeta);
		EXPECT_EQ(spSys->m_pRenderer, pR);
	}
}

TEST_F(VavRenderersTest, MeshSystemCarriesOneParticlePerVertex)
{
	m_Frame.m_Camera.Unit();
	m_Frame.m_Camera.SetRow(3, CVec3Dfp32(1, 2, 3));
	CVavBasicMesh Sys;
	Sys.setDirEmitter(WithParams(new CVavEmitterDir, {0, 0, 0, 1}));
	// The two 3s give 3 x 3 = 9 vertices, hence 2 x 2 cells of two triangles, the 8 counted below.
	spCRegistry spR = Rendering(5, "1", "4,4,0,3,3,2,1,0");
	CVavRenderer_MeshSurface* pR = dynamic_cast<CVavRenderer_MeshSurface*>(Attach(Sys, spR));
	ASSERT_TRUE(pR);
	ASSERT_TRUE(pR->getMesh());
	ASSERT_EQ(pR->getMeshVertexCount(), 9u);
	// Tiled: u by 2, v by 1.
	EXPECT_EQ(pR->getMesh()->getVertices()[8].u, 2.0f);
	const CVec3Dfp32 Zero(0, 0, 0);
	Sys.init(1, 0, 10.0f, 0.0f, Zero, Zero, Zero, Zero);
	// The requested limit of 1 is not used: the mesh's 9 vertices need 10 places, because the walk
	// visits one particle fewer than the ring holds.
	EXPECT_EQ(Sys.getMaxParticles(), 10);
	std::vector<CVavParticle*> l = Walk(Sys);
	ASSERT_EQ(l.size(), 9u);
	for (int k = 0; k < 9; k++)
	{
		const CVavVertex& V = pR->getMesh()->getVertices()[k];
		const CVec3Dfp32 P = Position(Sys, *l[k]);
		EXPECT_NEAR(P.x, V.x, 1e-3f);
		EXPECT_NEAR(P.y, V.y, 1e-3f);
		EXPECT_NEAR(P.z, V.z, 1e-3f);
	}
	EXPECT_TRUE(Draw(Sys, Unit(), 0.05f));
	EXPECT_EQ(Sys.getLiveCount(), 9);
	const CModelVBBuilder& B = pR->m_VBBuilder;
	ASSERT_EQ(B.m_nVertices, 9);
	EXPECT_EQ(B.m_nTriangles, 8);
	// The particles may have moved in the step, so their positions are read again after Draw and
	// not taken from the mesh.
	for (int k = 0; k < 9; k++)
		EXPECT_NEAR(B.m_pV[k].x, Position(Sys, *l[k]).x, 1e-6f);
	// The buffer and its back-facing copy.
	EXPECT_EQ(m_Frame.Queued().size(), 2u);
	// The literal is split after \xA7 because the hex escape would otherwise take in the following
	// c, f, 8 and 0 as further digits.
	EXPECT_TRUE(std::find(m_Frame.m_lConsole.begin(), m_Frame.m_lConsole.end(),
					std::string("\xA7" "cf80VAV: Camerapos: (1.000,2.000,3.000)")) != m_Frame.m_lConsole.end());

	// MeshType 7: no mesh, and the mesh system holds nothing to walk.
	CVavBasicMesh Empty;
	Empty.setDirEmitter(WithParams(new CVavEmitterDir, {0, 0, 0, 1}));
	spCRegistry spR7 = Rendering(5, "7", "4,4,0,3,3,2,1,0");
	CVavRenderer_MeshSurface* pR7 = dynamic_cast<CVavRenderer_MeshSurface*>(Attach(Empty, spR7));
	ASSERT_TRUE(pR7);
	EXPECT_EQ(pR7->getMesh(), nullptr);
	// The limit of 100 makes no difference: without a mesh there are no vertices to carry
	// particles.
	Empty.init(100, 0, 10.0f, 0.0f, Zero, Zero, Zero, Zero);
	EXPECT_TRUE(Walk(Empty).empty());
	EXPECT_FALSE(Draw(Empty, Unit()));

	// Without the mesh renderer the mesh system keeps no buffer at all.
	CVavBasicMesh NoMesh;
	NoMesh.setDirEmitter(WithParams(new CVavEmitterDir, {0, 0, 0, 1}));
	spCRegistry spR1 = Rendering(1);
	Attach(NoMesh, spR1);
	NoMesh.init(100, 0, 10.0f, 0.0f, Zero, Zero, Zero, Zero);
	EXPECT_EQ(NoMesh.firstParticle(), nullptr);
	EXPECT_EQ(NoMesh.newParticle(), nullptr);
	EXPECT_EQ(NoMesh.getMaxParticles(), 0);
}

TEST_F(VavRenderersTest, MetaballsTakeTheirOwnParameters)
{
	std::unique_ptr<CVavBasic> spSys(MakeSystem(VAV_SYSTEM_BURST, 4, 0.0f, CVec3Dfp32(0, 0, 20), CVec3Dfp32(0, 0, 0)));
	// Four equal control points keep the curve at 5 for the whole life, and the size is twice the
	// curve.
	spSys->setSizeCurve(new CFastBezier(5, 5, 5, 5)); // size 10
	spCRegistry spR = Rendering(6, "2", "3,4,5,6");
	CVavRenderer_MetaSurface* pR = dynamic_cast<CVavRenderer_MetaSurface*>(Attach(*spSys, spR));
	ASSERT_TRUE(pR && pR->m_pScene);
	// Read before the first Draw, so these come from creation and loading; neither matches a
	// number in the MeshParams above.
	EXPECT_EQ(pR->m_pScene->m_Radius, 10.0f);
	EXPECT_EQ(pR->m_pScene->m_Power, 1.0f);
	EXPECT_TRUE(Draw(*spSys, Unit()));
	// A burst of 4 spawns 4 and the walk visits 3, giving one ball for each particle visited.
	EXPECT_EQ(pR->m_pScene->m_nBalls, 3);
	EXPECT_GT(pR->m_pScene->getTriangleCount(), 50u);
	const CModelVBBuilder& B = pR->m_VBBuilder;
	EXPECT_EQ(uint32(B.m_nVertices), pR->m_pScene->getVertexCount());
	EXPECT_EQ(B.m_pCol[0].m_Pixel, 0xFFFFFFFFu);
	EXPECT_EQ(m_Frame.Queued().size(), 2u);
}
