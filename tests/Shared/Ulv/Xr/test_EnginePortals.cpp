// Portals, mirrors and texture portals: which are accepted, how their views recurse,
// the merge of texture portals in one plane, the order they are rendered in, and a
// whole headless frame with a world, models, lights, a fog volume and a portal.
#include "EngineTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace NEngineTest;

namespace
{
class EnginePortals : public CEngineSceneTest
{
protected:
	CMat4Dfp32 m_Unit;

	EnginePortals() { m_Unit.Unit(); }
	int Portal(CXR_Engine* _pEngine, const std::vector<CVec3Dfp32>& _lV)
	{
		return _pEngine->Render_AddPortal(_lV.data(), int(_lV.size()), m_Unit, CPixel32(0xFF0000FF), nullptr, 0);
	}
	// The operations the render context recorded in the last frame, as runs of one kind:
	// "B" attribute blocks, "T" vertex batches, "W" wires, each followed by the run's
	// length, runs separated by spaces.
	std::string RecordedRuns()
	{
		TPtr<CCaptureBuffer> spBuffer = m_E.m_pRC->GetCaptureBuffer();
		std::string Runs;
		int Last = -1, n = 0;
		auto Flush = [&] {
			if (n)
				Runs += std::string(Runs.empty() ? "" : " ") + (Last == CAPTURE_OP_ATTRIB ? "B" : Last == CAPTURE_OP_POLYGON ? "T" : "W") +
						std::to_string(n);
		};
		for (int i = 0; i < spBuffer->GetNumOps(); i++)
		{
			const int Op = spBuffer->GetOp(i).m_Opcode;
			if (Op != Last)
			{
				Flush();
				Last = Op;
				n = 0;
			}
			n++;
		}
		Flush();
		return Runs;
	}
	// The view-space depth of the first corner of every vertex batch recorded in the
	// last frame, in order.
	std::vector<fp32> BatchDepths()
	{
		TPtr<CCaptureBuffer> spBuffer = m_E.m_pRC->GetCaptureBuffer();
		std::vector<fp32> l;
		for (int i = 0; i < spBuffer->GetNumOps(); i++)
			if (spBuffer->GetOp(i).m_Opcode == CAPTURE_OP_POLYGON)
			{
				// Mask, corner count, then the corners (x, y, z each).
				fp32 z;
				memcpy(&z, spBuffer->GetOpData(i) + 16, 4);
				l.push_back(z);
			}
		return l;
	}
	// The portal indices of the recursion trace's "Rendering portal" lines, in order.
	std::vector<int> RenderedPortals()
	{
		std::vector<int> l;
		for (const std::string& Line : m_E.m_Env.m_lConsole)
		{
			int i = 0;
			if (sscanf(Line.c_str(), " Rendering portal %d", &i) == 1 || sscanf(Line.c_str(), "Rendering portal %d", &i) == 1)
				l.push_back(i);
		}
		return l;
	}
};
} // namespace

TEST_F(EnginePortals, OneViewContextAcceptsNoPortal)
{
	Make(1);
	int Result = 0;
	m_Normal = [&](CXR_Engine* _pEngine, int) { Result = Portal(_pEngine, FacingSquare(50.0f)); };
	m_E.Frame();
	EXPECT_EQ(Result, -1);
	EXPECT_EQ(MainView()->m_nPortals, 0);
}

TEST_F(EnginePortals, ViewContextAnswersItsWorldsViewClip)
{
	// What the world objects tell a world's portal states through: the view clip of the
	// world the view pass added; a view context without a world answers none.
	Make(1);
	std::vector<CXR_ViewClipInterface*> lSeen;
	m_Normal = [&](CXR_Engine* _pEngine, int) { lSeen.push_back(_pEngine->GetVC()->GetViewClip()); };
	m_E.Frame();
	ASSERT_EQ(lSeen.size(), 1u);
	EXPECT_EQ(lSeen[0], static_cast<CXR_ViewClipInterface*>(&m_World.m_ViewClip));
	CXR_ViewContextImpl Fresh;
	EXPECT_EQ(Fresh.GetViewClip(), nullptr);
}

TEST_F(EnginePortals, APortalRendersItsViewButPortalsInsideItAreRefused)
{
	Make(2);
	std::vector<std::pair<int, int>> lResults; // (view, result)
	m_Normal = [&](CXR_Engine* _pEngine, int _iView) {
		_pEngine->Render_AddModel(&m_Model, At(CVec3Dfp32(0, 0, 100)), nullptr);
		lResults.push_back({_iView, Portal(_pEngine, FacingSquare(50.0f))});
	};
	m_E.Exec("xr_showrecurse(1)");
	m_E.Frame();
	EXPECT_EQ(lResults, (std::vector<std::pair<int, int>>{{0, 0}, {1, -1}}));
	EXPECT_EQ(m_Model.m_lRenderDepths, (std::vector<int>{1, 0}));
	EXPECT_EQ(m_World.m_ViewClip.m_nInit2Vertices, 4);
	EXPECT_EQ(m_E.Written("RenderComplete, 2 passes, 0 texture-portals"), 1);
	EXPECT_EQ(m_pEngine->GetVCKind(), XR_VIEWKIND_MAIN);
	// The portal view was a portal view, built through the portal's volume.
	EXPECT_EQ(m_pEngine->m_lspVC[1]->m_ViewKind, XR_VIEWKIND_PORTAL);
	EXPECT_EQ(m_pEngine->m_lspVC[1]->m_PortalClip.m_nPlanes, 4);
}

TEST_F(EnginePortals, PortalsOutsideTheViewOrSeenFromBehindUseNoSlot)
{
	Make(2);
	std::vector<int> lResults;
	m_Normal = [&](CXR_Engine* _pEngine, int _iView) {
		if (_iView != 0)
			return;
		std::vector<CVec3Dfp32> lBehindCamera = FacingSquare(-50.0f);
		std::vector<CVec3Dfp32> lBackSide = FacingSquare(50.0f);
		std::reverse(lBackSide.begin(), lBackSide.end());
		const std::vector<CVec3Dfp32> lDegenerate = {CVec3Dfp32(0, 0, 50), CVec3Dfp32(0.01f, 0, 50),
			CVec3Dfp32(0, 0.01f, 50)};
		lResults.push_back(Portal(_pEngine, lBehindCamera));
		lResults.push_back(Portal(_pEngine, FacingSquare(50.0f, 10.0f, 5000.0f)));
		lResults.push_back(Portal(_pEngine, lBackSide));
		lResults.push_back(Portal(_pEngine, lDegenerate));
		// No outline, too few vertices, and mirrors of points on one line.
		const std::vector<CVec3Dfp32> lLine = {CVec3Dfp32(0, 0, 50), CVec3Dfp32(5, 0, 50), CVec3Dfp32(10, 0, 50)};
		const std::vector<CVec3Dfp32> lSquare = FacingSquare(50.0f);
		lResults.push_back(_pEngine->Render_AddPortal(nullptr, 4, m_Unit, CPixel32(0), nullptr, 0));
		lResults.push_back(_pEngine->Render_AddPortal(lSquare.data(), 2, m_Unit, CPixel32(0), nullptr, 0));
		lResults.push_back(_pEngine->Render_AddMirror(lSquare.data(), 2, CPixel32(0), nullptr, 0));
		lResults.push_back(_pEngine->Render_AddMirror(lLine.data(), 3, CPixel32(0), nullptr, 0));
		lResults.push_back(_pEngine->Render_AddMirrorTexture(lLine.data(), 3));
		lResults.push_back(Portal(_pEngine, lSquare));
	};
	m_E.Frame();
	EXPECT_EQ(lResults, (std::vector<int>{-1, -1, -1, -1, -1, -1, -1, -1, -1, 0}));
	EXPECT_EQ(MainView()->m_nPortals, 1);
	EXPECT_EQ(m_pEngine->GetTexturePortalsUsed(), 0);
}

// Seen through a portal, a portal lying in that portal's plane is refused; one beyond it
// is taken.
TEST_F(EnginePortals, APortalInThePlaneOfItsOwnPortalIsRefused)
{
	Make(3);
	std::vector<std::pair<int, int>> lResults; // (view, result)
	m_Normal = [&](CXR_Engine* _pEngine, int _iView) {
		if (_iView == 0)
			lResults.push_back({0, Portal(_pEngine, FacingSquare(50.0f))});
		else if (_iView == 1)
		{
			lResults.push_back({1, Portal(_pEngine, FacingSquare(50.0f, 5.0f))});
			lResults.push_back({1, Portal(_pEngine, FacingSquare(80.0f, 5.0f))});
		}
	};
	m_E.Exec("xr_showrecurse(1)");
	m_E.Frame();
	EXPECT_EQ(lResults, (std::vector<std::pair<int, int>>{{0, 0}, {1, -1}, {1, 0}}));
	EXPECT_EQ(m_E.Written("RenderComplete, 3 passes, 0 texture-portals"), 1);
}

TEST_F(EnginePortals, AClippedPolygonKeepsAtMost15Vertices)
{
	Make(2);
	int Result = -2;
	m_Normal = [&](CXR_Engine* _pEngine, int _iView) {
		if (_iView != 0)
			return;
		std::vector<CVec3Dfp32> lV;
		for (int i = 0; i < 20; i++)
		{
			// Clockwise in x, y, so that it faces the camera.
			const fp32 a = -fp32(i) * 2.0f * 3.14159265f / 20.0f;
			lV.push_back(CVec3Dfp32(10.0f * std::cos(a), 10.0f * std::sin(a), 50.0f));
		}
		Result = Portal(_pEngine, lV);
	};
	m_E.Frame();
	ASSERT_EQ(Result, 0);
	EXPECT_EQ(MainView()->m_lPortals[0].m_SrcVolume.m_nPlanes, 15);
}

TEST_F(EnginePortals, TwoTextureMirrorsInOnePlaneShareOneTexture)
{
	Make(2);
	std::vector<int> lResults;
	m_Normal = [&](CXR_Engine* _pEngine, int _iView) {
		if (_iView != 0)
			return;
		const std::vector<CVec3Dfp32> lLeft = FacingSquare(100.0f, 10.0f, -15.0f);
		const std::vector<CVec3Dfp32> lRight = FacingSquare(100.0f, 10.0f, 15.0f);
		lResults.push_back(_pEngine->Render_AddMirrorTexture(lLeft.data(), 4));
		lResults.push_back(_pEngine->Render_AddMirrorTexture(lRight.data(), 4));
	};
	m_E.Exec("xr_showrecurse(1)");
	m_E.Frame();
	// The second is merged into the first, whose index it answers.
	EXPECT_EQ(lResults, (std::vector<int>{0, 0}));
	EXPECT_EQ(MainView()->m_nPortals, 1);
	EXPECT_EQ(m_pEngine->GetTexturePortalsUsed(), 1);
	const CXR_Portal& Merged = MainView()->m_lPortals[0];
	EXPECT_EQ(Merged.m_TextureID, m_pEngine->GetPortalTextures()->GetTextureID(0));
	// The merged outline spans both squares.
	fp32 MinX = 1e9f, MaxX = -1e9f;
	for (int i = 0; i < Merged.m_SrcVolume.m_nPlanes; i++)
	{
		MinX = std::min(MinX, Merged.m_SrcVolume.m_Vertices[i].x);
		MaxX = std::max(MaxX, Merged.m_SrcVolume.m_Vertices[i].x);
	}
	EXPECT_NEAR(MinX, -25.0f, 0.01f);
	EXPECT_NEAR(MaxX, 25.0f, 0.01f);
	// Its view was rendered into the texture, as a mirrored texture-portal view.
	EXPECT_EQ(m_pEngine->m_lspVC[1]->m_ViewKind, XR_VIEWKIND_TEXTUREPORTAL);
	EXPECT_TRUE(m_pEngine->m_lspVC[1]->m_bMirrored);
	EXPECT_EQ(m_E.Written("RenderComplete, 2 passes, 1 texture-portals"), 1);
	const std::vector<int>& lBuilt = m_E.m_pRC->GetPrecached();
	EXPECT_EQ(std::count(lBuilt.begin(), lBuilt.end(), Merged.m_TextureID), 1);

	// With render-to-texture suppressed, texture portals are refused.
	lResults.clear();
	m_pEngine->SetVar(XR_ENGINE_NORENDERTOTEXTURE, 1);
	m_E.Frame();
	EXPECT_EQ(lResults, (std::vector<int>{-1, -1}));
}

TEST_F(EnginePortals, TexturePortalsComeFirstThenTheNearest)
{
	Make(2);
	m_Normal = [&](CXR_Engine* _pEngine, int _iView) {
		if (_iView != 0)
			return;
		EXPECT_EQ(Portal(_pEngine, FacingSquare(300.0f, 10.0f, -40.0f)), 0);
		EXPECT_EQ(Portal(_pEngine, FacingSquare(100.0f, 10.0f, 40.0f)), 1);
		const std::vector<CVec3Dfp32> lFar = FacingSquare(900.0f, 10.0f, 0.0f);
		EXPECT_EQ(_pEngine->Render_AddPortalTexture(lFar.data(), 4, m_Unit), 2);
	};
	m_E.Exec("xr_showrecurse(1)");
	m_E.Frame();
	EXPECT_EQ(RenderedPortals(), (std::vector<int>{2, 1, 0}));
	EXPECT_EQ(m_E.Written("RenderComplete, 4 passes, 1 texture-portals"), 1);
}

// A portal with a surface renderer has it draw the portal's surface, with the renderer
// value it was added with and the portal's polygon, in place of the flat polygon.
TEST_F(EnginePortals, APortalWithASurfaceRendererDrawsThroughIt)
{
	struct CSurfaceRender : public CXR_PortalSurfaceRender
	{
		std::vector<std::pair<int, std::vector<CVec3Dfp32>>> m_lCalls;
		CXR_Engine* m_pEngine = nullptr;
		void RenderPortalSurface(CXR_Engine* _pEngine, int _RenderValue, const CVec3Dfp32* _pV, int _nV) override
		{
			m_pEngine = _pEngine;
			m_lCalls.push_back({_RenderValue, std::vector<CVec3Dfp32>(_pV, _pV + _nV)});
		}
	} Surface;
	Make(2);
	const std::vector<CVec3Dfp32> lSquare = FacingSquare(50.0f);
	int Result = -2;
	m_Normal = [&](CXR_Engine* _pEngine, int _iView) {
		if (_iView == 0)
			Result = _pEngine->Render_AddPortal(lSquare.data(), 4, m_Unit, CPixel32(0xFF0000FF), &Surface, 77);
	};
	m_E.Frame();
	ASSERT_EQ(Result, 0);
	ASSERT_EQ(Surface.m_lCalls.size(), 1u);
	EXPECT_EQ(Surface.m_pEngine, static_cast<CXR_Engine*>(m_pEngine));
	EXPECT_EQ(Surface.m_lCalls[0].first, 77);
	ASSERT_EQ(Surface.m_lCalls[0].second.size(), 4u);
	// The polygon is the portal's, whatever corner it starts at.
	for (const CVec3Dfp32& v : lSquare)
	{
		bool bFound = false;
		for (const CVec3Dfp32& w : Surface.m_lCalls[0].second)
			bFound |= v.AlmostEqual(w, 1e-3f);
		EXPECT_TRUE(bFound) << v.x << " " << v.y << " " << v.z;
	}
}

// The hull of points in a plane: the corners of their bounding polygon, the inner points
// cut nothing; past the maximum the hull is truncated with a warning.
TEST_F(EnginePortals, ConvexPolygonOfPointsInAPlane)
{
	Make(1);
	CPlane3Dfp32 Plane(CVec3Dfp32(0, 0, 1), -5.0f); // z = 5
	const std::vector<CVec3Dfp32> lPoints = {CVec3Dfp32(-10, -10, 5), CVec3Dfp32(10, -10, 5), CVec3Dfp32(0, 0, 5),
		CVec3Dfp32(10, 10, 5), CVec3Dfp32(2, 3, 5), CVec3Dfp32(-10, 10, 5)};
	CVec3Dfp32 lOut[16];
	const int n = CreateConvexPolygon(Plane, lPoints.data(), int(lPoints.size()), lOut, 16);
	ASSERT_EQ(n, 4);
	for (int i : {0, 1, 3, 5})
	{
		bool bFound = false;
		for (int k = 0; k < n; k++)
			bFound |= lPoints[size_t(i)].AlmostEqual(lOut[k], 1e-2f);
		EXPECT_TRUE(bFound) << "corner " << i;
	}
	EXPECT_EQ(m_E.Written("\xA7" "cf80WARNING: (::CreateConvexPolygon) Polygon truncated."), 0);

	CVec3Dfp32 lSmall[3];
	EXPECT_EQ(CreateConvexPolygon(Plane, lPoints.data(), int(lPoints.size()), lSmall, 3), 3);
	EXPECT_EQ(m_E.Written("\xA7" "cf80WARNING: (::CreateConvexPolygon) Polygon truncated."), 1);
	for (int k = 0; k < 3; k++)
		EXPECT_TRUE(lSmall[k].AlmostEqual(lOut[k], 0.0f)) << k;
}

TEST_F(EnginePortals, AnInvisiblePortalIsSkipped)
{
	Make(2);
	m_Normal = [&](CXR_Engine* _pEngine, int _iView) {
		if (_iView == 0)
			Portal(_pEngine, FacingSquare(50.0f));
	};
	m_World.m_ViewClip.m_bVisible = false;
	m_E.Exec("xr_showrecurse(1)");
	m_E.Frame();
	EXPECT_TRUE(RenderedPortals().empty());
	EXPECT_EQ(m_E.Written("RenderComplete, 1 passes, 0 texture-portals"), 1);
}

// A world with a view clip, models, lights, a fog volume and one portal, drawn on the
// headless display context's render context.
TEST_F(EnginePortals, AHeadlessFrameRecordsItsBlocksBatchesAndWires)
{
	Make(2);
	CNoteModel Second;
	Second.m_Priority = 2.0f;
	TPtr<CReferenceCount> spFog = MRTC_GetObjectManager()->CreateObject("CXR_Model_FogVolume");
	CXR_Model* pFog = dynamic_cast<CXR_Model*>(spFog.Get());
	ASSERT_TRUE(pFog);
	m_Normal = [&](CXR_Engine* _pEngine, int _iView) {
		_pEngine->Render_AddModel(&m_Model, At(CVec3Dfp32(0, 0, 100)), nullptr);
		_pEngine->Render_AddModel(&Second, At(CVec3Dfp32(5, 0, 120)), nullptr);
		_pEngine->Render_AddModel(pFog, At(CVec3Dfp32(0, 0, 200)), nullptr);
		_pEngine->Render_AddLight(CVec3Dfp32(0, 0, 90), CVec3Dfp32(1, 0.5f, 0.5f), 100.0f, 0, 0, 0);
		if (_iView == 0)
			Portal(_pEngine, FacingSquare(50.0f));
	};
	m_E.Exec("xr_showrecurse(1)");
	m_E.Exec("xr_showvbtime(4)");
	m_E.Exec("xr_showbounding(1)");
	m_E.Frame();

	// Each view rendered the world and both models; the bounds of the three models of
	// each view came as wires.
	EXPECT_EQ(m_World.m_lRenderDepths, (std::vector<int>{1, 0}));
	EXPECT_EQ(m_Model.m_lRenderDepths, (std::vector<int>{1, 0}));
	EXPECT_EQ(Second.m_lRenderDepths, (std::vector<int>{1, 0}));
	EXPECT_EQ(MainView()->GetWLS()->GetNumDynamic(), 1);
	EXPECT_GT(m_E.CountOps(CAPTURE_OP_ATTRIB), 0);
	EXPECT_GT(m_E.CountOps(CAPTURE_OP_POLYGON), 0);
	EXPECT_GT(m_E.CountOps(CAPTURE_OP_WIRE), 0);
	// What reached the capture, in order: the main view's clear (its block and two
	// triangles at the back plane); the portal's view, rendered first: its block, the
	// model at 100 (the world's triangle lies on the camera's side of the portal and is
	// cut away), the bound wires of three models (a box of 12 edges and a sphere of 48
	// each) sorted with it at priority 0, then the second model at priority 2; then the
	// main view: its block, the world and the model, the same 180 wires, the second
	// model. The portal's flat surface is a polygon call, which the render context does
	// not draw.
	EXPECT_EQ(RecordedRuns(), "B1 T2 B1 T1 W180 T1 B1 T2 W180 T1");
	EXPECT_EQ(BatchDepths(), (std::vector<fp32>{2048.0f, 2048.0f, 100.0f, 120.0f, 0.0f, 100.0f, 120.0f}));
	EXPECT_EQ(m_E.Written("(CRC_Core::Render_IndexedPolygon) This function is currently a no-op."), 1);
	EXPECT_EQ(m_E.Written("RenderComplete, 2 passes, 0 texture-portals"), 1);
	int nStats = 0;
	for (const std::string& Line : m_E.m_Env.m_lConsole)
		nStats += (Line.rfind("VBs ", 0) == 0) ? 1 : 0;
	EXPECT_GE(nStats, 2);
	EXPECT_EQ(m_pEngine->GetVCDepth(), 0);
}

TEST_F(EnginePortals, AMirrorShowsWhatIsInFrontOfIt)
{
	Make(2);
	int Result = -2;
	CNoteModel Behind; // beyond the mirror: not in the mirror's view
	m_Normal = [&](CXR_Engine* _pEngine, int _iView) {
		_pEngine->Render_AddModel(&m_Model, At(CVec3Dfp32(0, 0, 50)), nullptr);
		_pEngine->Render_AddModel(&Behind, At(CVec3Dfp32(0, 0, 300)), nullptr);
		if (_iView == 0)
		{
			const std::vector<CVec3Dfp32> lV = FacingSquare(100.0f, 40.0f);
			Result = _pEngine->Render_AddMirror(lV.data(), 4, CPixel32(0xFF808080), nullptr, 0);
		}
	};
	m_E.Frame();
	EXPECT_EQ(Result, 0);
	EXPECT_EQ(m_Model.m_lRenderDepths, (std::vector<int>{1, 0}));
	EXPECT_EQ(Behind.m_lRenderDepths, (std::vector<int>{0}));
	CXR_ViewContextImpl* pMirror = m_pEngine->m_lspVC[1];
	EXPECT_TRUE(pMirror->m_bMirrored);
	EXPECT_NEAR(pMirror->m_Camera.k[3][2], 200.0f, 0.001f);
	// Models drawn in the mirrored view cull the other way round.
	CRC_Attributes Attr;
	m_pEngine->Engine_SetCurrentVC(1);
	EXPECT_TRUE(m_pEngine->SetMirrorCull(Attr).m_Flags & CRC_FLAGS_CULLINVERT);
	m_pEngine->Engine_SetCurrentVC(0);
	EXPECT_FALSE(m_pEngine->SetMirrorCull(Attr).m_Flags & CRC_FLAGS_CULLINVERT);
}
