// The headless "OpenGL" display context: its fixed modes and the best match, windows
// with frame buffers of the mode's size, the frame-buffer clear, the pixel aspect, and
// its render context: capture recording, texture precaches, scripted occlusion
// queries and depth reads, and capabilities from the environment.
#include "MDisplayContextGL.h"
#include "Raster/MTexture.h"
#include "Raster/MTextureContainer_Plain.h"
#include "MRTC_ObjectManager.h"
#include "TestRenderContext.h"
#include "TestSystem.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace NTestSupport;

namespace
{
// Fixture that gives every test its own render environment and a newly created display context.
// The context is released before the environment, because members are destroyed in reverse order
// of declaration; keep m_Env first.
class CDisplayContextGLTest : public ::testing::Test
{
protected:
	CRenderEnv m_Env;
	TPtr<CDisplayContextGL> m_spDC;

	void SetUp() override
	{
		// Creating by class name also checks that the name is registered. A null object or one of
		// another type makes the cast null, so the assertion below catches both, and a fatal
		// failure in SetUp keeps the test body from running. m_spDC holds its own reference, so
		// the object outlives spObj.
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CDisplayContextGL");
		m_spDC = dynamic_cast<CDisplayContextGL*>(spObj.Get());
		ASSERT_TRUE(m_spDC);
		m_spDC->Create();
	}
	CDisplayContextGL& DC() { return *m_spDC; }
};
} // namespace

TEST_F(CDisplayContextGLTest, ModesAndTheBestMatch)
{
	ASSERT_EQ(DC().GetNumModes(), 5);
	EXPECT_EQ(DC().GetMode(), -1);
	// {width, height, format, rate} -> mode
	const std::tuple<int, int, int, int, int> lCases[] = {
		{800, 600, 0x40, 60, 1}, {800, 600, -1, -1, 1}, {1000, 700, -1, -1, 2}, {-1, -1, -1, -1, 0},
		{1280, -1, 0x40, -1, 3}, {4000, 3000, -1, -1, -1}, {640, 480, 0x10, -1, -1}, {640, 480, -1, 50, -1}};
	// A value of -1 leaves that criterion open. Width and height are minimums: 1000x700 passes
	// over mode 1 (800x600) and gives mode 2. When nothing is large enough, or the format or rate
	// has no match, the result is -1, not the nearest mode.
	for (const auto& [w, h, f, r, Mode] : lCases)
		EXPECT_EQ(DC().FindBestMode(w, h, f, r), Mode) << w << "x" << h << " " << f << " " << r;
	DC().SetMode(3);
	EXPECT_EQ(DC().GetMode(), 3);
	// The screen is taken as 4:3 whatever the mode, so 1280x1024 gives 1.3333 / 1.25, about 1.067.
	EXPECT_FLOAT_EQ(DC().GetPixelAspect(), (4.0f / 3.0f) / (1280.0f / 1024.0f));
	EXPECT_EQ(DC().GetRefreshRate(), 60);
	// Five modes make 0 to 4 valid, so 5 is the first index past the end.
	EXPECT_EQ(RaisedOf([&] { DC().SetMode(5); }).first, "Invalid mode 5.");
}

TEST_F(CDisplayContextGLTest, WindowsDrawIntoFrameBuffersOfTheModesSize)
{
	CClipRect Clip;
	EXPECT_EQ(DC().GetFrameBuffer(Clip), nullptr);
	// The first window takes the context from no mode (-1) to mode 0 and becomes current, so
	// GetFrameBuffer works without a SelectWindow call.
	const int iWnd = DC().SpawnWindow(0);
	ASSERT_EQ(iWnd, 0);
	EXPECT_EQ(DC().GetMode(), 0);
	CImage* pFrame = DC().GetFrameBuffer(Clip);
	ASSERT_TRUE(pFrame);
	EXPECT_EQ(std::make_tuple(pFrame->GetWidth(), pFrame->GetHeight()), std::make_tuple(640, 480));
	EXPECT_EQ(DC().GetWindowHandle(iWnd), nullptr);

	DC().ClearFrameBuffer(1, 0xff336699);
	// The last pixel of 640x480 shows that the clear reaches the far corner. The mask leaves the
	// top byte out of the comparison.
	EXPECT_EQ(uint32(pFrame->GetPixel(Clip, CPnt(639, 479))) & 0xffffff, 0x336699u);
	EXPECT_EQ(DC().GetDepthBuffer(iWnd)[0], 1.0f);

	// A mode change resizes every window.
	DC().SetMode(1);
	// Fetch the frame again after a mode change; the test does not count on the old pointer
	// surviving the resize.
	pFrame = DC().GetFrameBuffer(Clip);
	EXPECT_EQ(std::make_tuple(pFrame->GetWidth(), pFrame->GetHeight()), std::make_tuple(800, 600));
	const int iSecond = DC().SpawnWindow(0);
	EXPECT_EQ(iSecond, 1);
	EXPECT_NE(DC().GetRenderContext(iWnd), DC().GetRenderContext(iSecond));
	// The second window became current when it was spawned. Deleting it does not fall back to the
	// first, which must be selected explicitly. Asking for a closed window's render context gives
	// null, but selecting it raises an error.
	DC().DeleteWindow(iSecond);
	EXPECT_EQ(DC().GetRenderContext(iSecond), nullptr);
	EXPECT_EQ(DC().GetFrameBuffer(Clip), nullptr); // the current window was closed
	DC().SelectWindow(iWnd);
	EXPECT_TRUE(DC().GetFrameBuffer(Clip));
	EXPECT_NE(RaisedOf([&] { DC().SelectWindow(iSecond); }).first, "");
}

TEST_F(CDisplayContextGLTest, TheRenderContextRecordsWhatTheCaptureRecords)
{
	const int iWnd = DC().SpawnWindow(0);
	CRenderContextGL* pRC = dynamic_cast<CRenderContextGL*>(DC().GetRenderContext(iWnd));
	ASSERT_TRUE(pRC);
	EXPECT_EQ(pRC->GetName(), TFStr<252>("OpenGL"));
	CRC_Viewport VP;
	pRC->BeginScene(&VP);
	const CVec3Dfp32 lV[3] = {CVec3Dfp32(0, 0, 5), CVec3Dfp32(1, 0, 5), CVec3Dfp32(0, 1, 5)};
	pRC->Geometry_VertexArray(lV, 3, 1);
	uint16 lIndices[3] = {0, 1, 2};
	pRC->Render_IndexedTriangles(lIndices, 1);
	pRC->Render_Wire(lV[0], lV[1], 0xffffffff);
	TPtr<CCaptureBuffer> spBuffer = pRC->GetCaptureBuffer();
	std::vector<int> lOpcodes;
	// Only drawing shows up here: BeginScene and Geometry_VertexArray add no operation of their
	// own, and the wire reuses the attributes already recorded for the triangle.
	for (int i = 0; i < spBuffer->GetNumOps(); i++)
		lOpcodes.push_back(spBuffer->GetOp(i).m_Opcode);
	// The block in force before the first draw, the triangle, the wire.
	EXPECT_EQ(lOpcodes, (std::vector<int>{CAPTURE_OP_ATTRIB, CAPTURE_OP_POLYGON, CAPTURE_OP_WIRE}));
}

TEST_F(CDisplayContextGLTest, PrecachesBuildTheTextureAndScriptsAnswerQueriesAndDepthReads)
{
	const int iWnd = DC().SpawnWindow(0);
	CRenderContextGL* pRC = dynamic_cast<CRenderContextGL*>(DC().GetRenderContext(iWnd));
	ASSERT_TRUE(pRC);

	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	spCImage spImage = new CImage;
	spImage->Create(16, 8, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	CTC_TextureProperties Props;
	const int ID = spTC->GetTextureID(spTC->AddTexture(spImage, Props, 1, "GLTEST"));
	pRC->Texture_Precache(ID);
	pRC->Texture_Precache(0); // no texture: nothing
	EXPECT_EQ(pRC->GetPrecached(), std::vector<int>{ID});
	ASSERT_EQ(pRC->GetPrecacheSizes().size(), 1u);
	EXPECT_EQ(pRC->GetPrecacheSizes()[0].x, 16);
	EXPECT_TRUE(pRC->Texture_GetTCIDInfo()->m_lEntries[ID] & CRC_TCIDINFO_HELD);

	// Scripted counts are handed out in query order: 3 gets 10 and 4 gets 0. Query 5 finds the
	// script used up and reports the largest int, while 6 was never begun and reports 0.
	pRC->ScriptOcclusion({10, 0});
	for (int Query : {3, 4, 5})
	{
		pRC->OcclusionQuery_Begin(Query);
		pRC->OcclusionQuery_End();
	}
	EXPECT_EQ(pRC->OcclusionQuery_GetVisiblePixelCount(3), 10);
	EXPECT_EQ(pRC->OcclusionQuery_GetVisiblePixelCount(4), 0);
	EXPECT_EQ(pRC->OcclusionQuery_GetVisiblePixelCount(5), 0x7fffffff);
	EXPECT_EQ(pRC->OcclusionQuery_GetVisiblePixelCount(6), 0);

	// A 2x2 read needs four values: the script supplies two and the fallback 0.75 fills the rest.
	pRC->ScriptDepth({0.25f, 0.5f}, 0.75f);
	fp32 lDepth[4];
	EXPECT_TRUE(pRC->ReadDepthPixels(0, 0, 2, 2, lDepth));
	EXPECT_EQ(std::vector<fp32>(lDepth, lDepth + 4), (std::vector<fp32>{0.25f, 0.5f, 0.75f, 0.75f}));
	EXPECT_FALSE(pRC->ReadDepthPixels(0, 0, 1, 1, nullptr));
	EXPECT_EQ(pRC->Caps_Flags(), CRC_CAPS_FLAGS_OCCLUSIONQUERY | CRC_CAPS_FLAGS_READDEPTH);
	EXPECT_EQ(pRC->GetTextureUnits(), 4);
}

TEST(DisplayContextGL, CapabilitiesAndTextureUnitsComeFromTheEnvironment)
{
	CSystemScope System;
	CRegistry* pEnv = System.m_pSystem->GetEnvironment();
	// The keys are written before the context and its window are created, so that both can pick
	// them up.
	pEnv->SetKeyi("GL_CAPS", CRC_CAPS_FLAGS_OCCLUSIONQUERY);
	pEnv->SetKeyi("GL_TEXTUREUNITS", 9);
	pEnv->SetKeyi("GL_STENCILDEPTH", 1);
	CRenderEnv Env;
	TPtr<CDisplayContextGL> spDC = new CDisplayContextGL;
	spDC->Create();
	CRenderContextGL* pRC = dynamic_cast<CRenderContextGL*>(spDC->GetRenderContext(spDC->SpawnWindow(0)));
	ASSERT_TRUE(pRC);
	// GL_CAPS replaces the default flags instead of adding to them.
	EXPECT_EQ(pRC->Caps_Flags(), CRC_CAPS_FLAGS_OCCLUSIONQUERY);
	EXPECT_EQ(pRC->Caps_StencilDepth(), 1);
	EXPECT_EQ(pRC->GetTextureUnits(), 4); // the render state has four units
	fp32 Depth;
	// The target pointer is valid here, unlike in the null case above, but GL_CAPS lacks the
	// depth-read bit and no depth script is set.
	EXPECT_FALSE(pRC->ReadDepthPixels(0, 0, 1, 1, &Depth));
}
