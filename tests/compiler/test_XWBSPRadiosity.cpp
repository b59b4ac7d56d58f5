// Radiosity: the hemicube sample read back from a scripted display context of constant
// frames, the camera and the perpendicular of a sample, and the face walk: which faces
// and texels are refined, where the texels lie, the blend weight of each pass, the
// degenerate-frame report and the progress.
#include "LightMapFixture.h"
#include "NullDisplayContext.h"

#include "LogCapture.h"
#include "MSystem_Core.h"
#include "ProgressCapture.h"
#include "Raster/MRC_Capture.h"
#include "Raster/MTextureContext.h"
#include "SurfaceContextScope.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "XWBSP_Radiosity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

using namespace NLightMapTest;
using NTestSupport::RaisedOf;

namespace
{
// A display context whose every cleared frame holds one scripted colour (0x00RRGGBB;
// the last one repeats) and whose render context records but draws nothing: what the
// sampler reads back is exactly the scripted frame.
class CConstantFrameDC : public NTestSupport::CNullDisplayContext
{
public:
	TPtr<CImage> m_spFrame;
	TPtr<CRenderContextCapture> m_spRC;
	std::deque<uint32> m_lColors;
	uint32 m_Color = 0;
	int m_nFlips = 0;
	int m_nClears = 0;

	CConstantFrameDC(int _w, int _h, int _Format, bool _bRC)
	{
		m_spFrame = new CImage;
		m_spFrame->Create(_w, _h, _Format, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
		if (_bRC)
		{
			m_spRC = new CRenderContextCapture;
			m_spRC->Create(nullptr, "");
		}
	}
	CImage* GetFrameBuffer(CClipRect& _Clip) override
	{
		_Clip = m_spFrame->GetClipRect();
		return m_spFrame;
	}
	CRenderContext* GetRenderContext(int) override { return m_spRC.Get(); }
	void ClearFrameBuffer(int, CPixel32) override
	{
		m_nClears++;
		if (!m_lColors.empty())
		{
			m_Color = m_lColors.front();
			m_lColors.pop_front();
		}
		m_spFrame->Fill(m_spFrame->GetClipRect(), int32(m_Color));
	}
	void PageFlip() override { m_nFlips++; }
};

// The world of a sample is drawn by the test: nothing, and the cameras are kept.
class CScriptedRadContext : public CXW_RadContext
{
public:
	std::vector<CMat4Dfp32> m_lCameras;

protected:
	void RenderWorld(CRenderContext*, const CMat4Dfp32& _Camera) override { m_lCameras.push_back(_Camera); }
};

// An image that takes no blit and cannot be locked.
class CUnlockableImage : public CImage
{
public:
	void Blt(const CClipRect&, CImage&, int, const CPnt&, int32) override {}
	void* __Lock(int, const CRct*) override { return nullptr; }
};

// The render environment a sample needs: console, texture, VB and surface contexts.
struct CSampleEnv
{
	NTestSupport::CRenderEnv m_Env;
	NTestSupport::CSurfaceContextScope m_SC;
};

// A face walk without rendering: each sample is the next scripted colour (the last
// repeats), and every sample point and direction is kept.
class CRecordingRadContext : public CXW_RadContext
{
public:
	std::vector<CVec3Dfp64> m_lPos, m_lDir;
	std::deque<CVec3Dfp32> m_lSamples;
	CVec3Dfp32 m_Sample = CVec3Dfp32(0, 0, 0);

	CVec3Dfp32* RenderHemicubeSample(CVec3Dfp32* _pOut, CVec3Dfp64 _Pos, CVec3Dfp64 _Dir) override
	{
		m_lPos.push_back(_Pos);
		m_lDir.push_back(_Dir);
		if (!m_lSamples.empty())
		{
			m_Sample = m_lSamples.front();
			m_lSamples.pop_front();
		}
		*_pOut = m_Sample;
		return _pOut;
	}
};

CMat4Dfp64 Unit64()
{
	CMat4Dfp64 I;
	I.Unit();
	return I;
}

CVec3Dfp32 Texel(CImage& _Image, int _x, int _y)
{
	return _Image.GetPixel3f(CClipRect(0, 0, _Image.GetWidth(), _Image.GetHeight()), CPnt(_x, _y));
}

void SetAllTexels(CImage& _Image, const CVec3Dfp32& _c)
{
	const CClipRect Clip(0, 0, _Image.GetWidth(), _Image.GetHeight());
	for (int y = 0; y < _Image.GetHeight(); y++)
		for (int x = 0; x < _Image.GetWidth(); x++)
			_Image.SetPixel3f(Clip, CPnt(x, y), _c);
}

// A model of hand-placed faces without a tree, its wall surface lit, with one square
// face of side 64 on the floor lit (black, texel size 16) by the light-map build.
TPtr<CXR_BSP_Model> LitSquareModel(int& _iFace)
{
	TPtr<CXR_BSP_Model> spModel = FaceModel();
	spModel->m_lspSurfaces[SURFACE_WALL]->m_Flags |= XW_SURFFLAGS_LIGHTING;
	_iFace = AddSquare(*spModel, 0, 0, 64, 0, true);
	CBSP_FaceZdk& Face = spModel->m_lFaces[_iFace];
	Face.SetMapping(spModel->AddMapping(NBSPBoxTest::PlaneMapping(spModel->m_lPlanes[Face.m_iPlane])));
	TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
	spTracer->SetTransform(Unit64());
	spTracer->InitBounds();
	CLogCapture Quiet;
	spModel->Light_BuildFace(spTracer, 0, _iFace, 16.0f, 0);
	return spModel;
}
} // namespace

// ---------------------------------------------------------------------------------
// Samples
// ---------------------------------------------------------------------------------
TEST(ZdkRadiosity, ASampleIsTheScaledMeanOfTheViewBlueGreenRedInByteOrder)
{
	CSampleEnv Env;
	// {frame colour 0x00RRGGBB} -> red, green, blue of the sample
	const std::vector<std::pair<uint32, CVec3Dfp64>> lCases = {
		{0x000000, {0, 0, 0}},
		{0xFFFFFF, {255 * 9.589172382258802, 255 * 9.589172382258802, 255 * 9.589172382258802}},
		{0x030201, {3 * 9.589172382258802, 2 * 9.589172382258802, 1 * 9.589172382258802}}, // bytes 01 02 03: blue first
	};
	for (int Format : {IMAGE_FORMAT_RGB32, IMAGE_FORMAT_RGB24})
		for (const auto& [Color, Expected] : lCases)
		{
			CConstantFrameDC DC(640, 480, Format, true);
			DC.m_lColors = {Color};
			TPtr<CScriptedRadContext> spRad = new CScriptedRadContext;
			spRad->Init(nullptr, &DC);
			EXPECT_EQ(spRad->m_spImage->GetFormat(), IMAGE_FORMAT_RGB24) << "the read-back is 3 bytes a pixel whatever the frame";
			CVec3Dfp32 Out(-1, -1, -1);
			EXPECT_EQ(spRad->RenderHemicubeSample(&Out, CVec3Dfp64(0, 0, 0), CVec3Dfp64(0, 0, 1)), &Out);
			for (int c = 0; c < 3; c++)
				EXPECT_NEAR(Out.k[c], Expected.k[c], 1e-3) << std::hex << Color << " " << Format << " " << c;
			EXPECT_EQ(DC.m_nClears, 1);
			EXPECT_EQ(spRad->m_lCameras.size(), 1u);
		}
	EXPECT_NEAR(255 * 9.589172382258802, 2445.24, 0.01);
}

TEST(ZdkRadiosity, AFrameSmallerThanTheViewIsAveragedOverItsOwnSize)
{
	CSampleEnv Env;
	// A 32 x 16 frame: only its 512 pixels are summed, so a white frame still reads as
	// white and not as 512 / 4096 of it.
	CConstantFrameDC DC(32, 16, IMAGE_FORMAT_RGB32, true);
	DC.m_lColors = {0xFFFFFF};
	TPtr<CScriptedRadContext> spRad = new CScriptedRadContext;
	spRad->Init(nullptr, &DC);
	EXPECT_EQ(spRad->m_spImage->GetWidth(), 32);
	EXPECT_EQ(spRad->m_spImage->GetHeight(), 16);
	CVec3Dfp32 Out;
	spRad->RenderHemicubeSample(&Out, CVec3Dfp64(0, 0, 0), CVec3Dfp64(0, 0, 1));
	EXPECT_NEAR(Out.x, 255 * 9.589172382258802, 1e-3);
}

TEST(ZdkRadiosity, TheFrameIsPresentedOnceEvery101Samples)
{
	CSampleEnv Env;
	CConstantFrameDC DC(64, 64, IMAGE_FORMAT_RGB32, true);
	TPtr<CScriptedRadContext> spRad = new CScriptedRadContext;
	spRad->Init(nullptr, &DC);
	std::vector<int> lFlipsAt;
	for (int i = 1; i <= 303; i++)
	{
		CVec3Dfp32 Out;
		const int nBefore = DC.m_nFlips;
		spRad->RenderHemicubeSample(&Out, CVec3Dfp64(0, 0, 0), CVec3Dfp64(0, 0, 1));
		if (DC.m_nFlips != nBefore)
			lFlipsAt.push_back(i);
	}
	EXPECT_EQ(lFlipsAt, (std::vector<int>{101, 202, 303}));
	// Init starts the count again.
	spRad->Init(nullptr, &DC);
	EXPECT_EQ(spRad->m_nSamples, 0);
}

TEST(ZdkRadiosity, SampleFailuresAreRaisedFromRenderHemicubeSample)
{
	CSampleEnv Env;
	CVec3Dfp32 Out;
	{
		CConstantFrameDC DC(64, 64, IMAGE_FORMAT_RGB32, false);
		TPtr<CScriptedRadContext> spRad = new CScriptedRadContext;
		spRad->Init(nullptr, &DC);
		const auto Raised = RaisedOf([&] { spRad->RenderHemicubeSample(&Out, CVec3Dfp64(0, 0, 0), CVec3Dfp64(0, 0, 1)); });
		EXPECT_EQ(Raised.first, "No RC.");
		EXPECT_TRUE(Raised.second.ends_with("::RenderHemicubeSample")) << Raised.second;
	}
	{
		CConstantFrameDC DC(64, 64, IMAGE_FORMAT_RGB32, true);
		TPtr<CScriptedRadContext> spRad = new CScriptedRadContext;
		spRad->Init(nullptr, &DC);
		TPtr<CUnlockableImage> spImage = new CUnlockableImage;
		spImage->Create(64, 64, IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
		spRad->m_spImage = spImage.Get();
		const auto Raised = RaisedOf([&] { spRad->RenderHemicubeSample(&Out, CVec3Dfp64(0, 0, 0), CVec3Dfp64(0, 0, 1)); });
		EXPECT_EQ(Raised.first, "Failed to lock.");
		EXPECT_TRUE(Raised.second.ends_with("::RenderHemicubeSample")) << Raised.second;
	}
	{
		// The real world drawing needs a client.
		CConstantFrameDC DC(64, 64, IMAGE_FORMAT_RGB32, true);
		TPtr<CXW_RadContext> spRad = new CXW_RadContext;
		spRad->Init(nullptr, &DC);
		EXPECT_EQ(RaisedOf([&] { spRad->RenderHemicubeSample(&Out, CVec3Dfp64(0, 0, 0), CVec3Dfp64(0, 0, 1)); }).first,
			"No client.");
	}
	TPtr<CXW_RadContext> spRad = new CXW_RadContext;
	EXPECT_EQ(RaisedOf([&] { spRad->Init(nullptr, nullptr); }).first, "No display context.");
}

TEST(ZdkRadiosity, TheMaskIsRegisteredOnceAndDrawnAsAMultiplyOverTheView)
{
	CSampleEnv Env;
	CConstantFrameDC DC(64, 64, IMAGE_FORMAT_RGB32, true);
	TPtr<CScriptedRadContext> spRad = new CScriptedRadContext;
	spRad->Init(nullptr, &DC);
	const int ID = Env.m_Env.m_spTC->GetTextureID("LIGHT_PHONG2");
	ASSERT_NE(ID, 0);
	{
		// A second context finds it and adds none.
		TPtr<CScriptedRadContext> spOther = new CScriptedRadContext;
		spOther->Init(nullptr, &DC);
		EXPECT_EQ(Env.m_Env.m_spTC->GetTextureID("LIGHT_PHONG2"), ID);
	}
	// The mask: white in the middle, black in the corners.
	CImage Desc;
	int nMips = 0;
	Env.m_Env.m_spTC->GetTextureDesc(ID, &Desc, nMips);
	EXPECT_EQ(Desc.GetWidth(), 64);

	CVec3Dfp32 Out;
	spRad->RenderHemicubeSample(&Out, CVec3Dfp64(0, 0, 0), CVec3Dfp64(0, 0, 1));
	// The recorded blocks: the last one draws the mask with "MULTIPLY" and no depth test.
	TPtr<CCaptureBuffer> spBuffer = DC.m_spRC->GetCaptureBuffer();
	int nPolygons = 0;
	CRC_Attributes Last;
	for (int i = 0; i < spBuffer->GetNumOps(); i++)
	{
		if (spBuffer->GetOp(i).m_Opcode == CAPTURE_OP_ATTRIB)
			CCaptureBuffer::ReadAttribBlock(spBuffer->GetOpData(i), Last);
		nPolygons += spBuffer->GetOp(i).m_Opcode == CAPTURE_OP_POLYGON;
	}
	EXPECT_EQ(nPolygons, 2) << "the mask rectangle, as two triangles";
	EXPECT_EQ(Last.m_RasterMode, CRC_RASTERMODE_MULTIPLY);
	EXPECT_EQ(Last.m_TextureID[0], ID);
	EXPECT_FALSE(Last.m_Flags & CRC_FLAGS_ZCOMPARE);
}

// ---------------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------------
TEST(ZdkRadiosity, TheCameraLooksAlongTheDirectionFromOneUnitInFront)
{
	const std::vector<CVec3Dfp32> lDirs = {F(0, 0, 1), F(0, 0, -1), F(1, 0, 0), F(0.09f, 0.6f, 0.8f), F(-0.6f, 0, 0.8f), F(0, 1, 0)};
	for (const CVec3Dfp32& Dir0 : lDirs)
	{
		CVec3Dfp32 Dir = Dir0;
		Dir.Normalize();
		const CVec3Dfp32 Pos(10, -20, 30);
		CMat4Dfp32 M;
		CXW_RadContext::GetHemicubeViewMatrix(4, Pos, Dir, &M);
		for (int c = 0; c < 3; c++)
		{
			EXPECT_NEAR(M.k[2][c], Dir.k[c], 1e-6f) << c;
			EXPECT_NEAR(M.k[3][c], Pos.k[c] + Dir.k[c], 1e-5f) << c;
		}
		// Orthonormal rows, right-handed.
		const CVec3Dfp32 r0 = M.GetRow(0), r1 = M.GetRow(1), r2 = M.GetRow(2);
		EXPECT_NEAR(r0.Length(), 1.0f, 1e-5f);
		EXPECT_NEAR(r1.Length(), 1.0f, 1e-5f);
		EXPECT_NEAR(r0.Dot(r1), 0.0f, 1e-5f);
		EXPECT_NEAR(r0.Dot(r2), 0.0f, 1e-5f);
		EXPECT_NEAR(r1.Dot(r2), 0.0f, 1e-5f);
		// Row 0 stays in the plane of the direction and the auxiliary axis.
		const CVec3Dfp32 Aux = (std::fabs(Dir.x) < 0.1f) ? F(1, 0, 0) : F(0, 0, 1);
		CVec3Dfp32 n;
		Dir.CrossProduct(Aux, n);
		EXPECT_NEAR(r0.Dot(n), 0.0f, 1e-5f);
	}
	CMat4Dfp32 M;
	EXPECT_NE(RaisedOf([&] { CXW_RadContext::GetHemicubeViewMatrix(0, F(0, 0, 0), F(0, 0, 1), &M); }).first, "");
}

TEST(ZdkRadiosity, ThePerpendicularSwitchesAxisAtATenth)
{
	// {v} -> the normalised (1,0,0) x v when |v.x| < 0.1, else (0,0,1) x v
	const std::vector<std::pair<CVec3Dfp64, CVec3Dfp64>> lCases = {
		{V(0, 0, 1), V(0, -1, 0)},
		{V(0.0999, 0, 1), V(0, -1, 0)},
		{V(-0.0999, 1, 0), V(0, 0, 1)},
		{V(0.1, 0, 1), V(0, 1, 0)},    // (-0, 0.1, 0) normalised
		{V(1, 0, 0), V(0, 1, 0)},
		{V(-1, 2, 0), V(-2, -1, 0) * (1.0 / std::sqrt(5.0))},
		{V(0, 0, 0), V(0, 0, 0)},      // zero stays zero
		{V(1, 0, 0) * 0.0, V(0, 0, 0)},
	};
	for (const auto& [v, Expected] : lCases)
	{
		CVec3Dfp64 Out(9, 9, 9);
		CXW_RadContext::Radiosity_GetPerpendicular(v, &Out);
		for (int c = 0; c < 3; c++)
			EXPECT_NEAR(Out.k[c], Expected.k[c], 1e-12) << v.GetString().Str() << " " << c;
		EXPECT_NEAR(Out.Dot(v), 0.0, 1e-12);
	}
}

// ---------------------------------------------------------------------------------
// Faces
// ---------------------------------------------------------------------------------
TEST(ZdkRadiosity, EachPassBlendsTheSampleWithItsOwnWeight)
{
	// {pass} -> the new sample's weight 1 / (pass + 3)
	for (int iPass : {0, 1, 2})
	{
		int iFace = 0;
		TPtr<CXR_BSP_Model> spModel = LitSquareModel(iFace);
		CImage& Map = *spModel->m_lspLightMaps[0];
		SetAllTexels(Map, F(30, 60, 90));
		TPtr<CRecordingRadContext> spRad = new CRecordingRadContext;
		spRad->m_iPass = iPass;
		spRad->m_Sample = F(300, 0, 90);
		spModel->Radiosity_LightFace(spRad, iFace);
		const fp64 w = 1.0 / (iPass + 3);
		ASSERT_EQ(int(spRad->m_lPos.size()), Map.GetWidth() * Map.GetHeight());
		const CVec3Dfp32 t = Texel(Map, 1, 1);
		EXPECT_NEAR(t.x, (1 - w) * 30 + w * 300, 1e-3) << iPass;
		EXPECT_NEAR(t.y, (1 - w) * 60, 1e-3) << iPass;
		EXPECT_NEAR(t.z, 90.0, 1e-3) << iPass;
	}
}

TEST(ZdkRadiosity, TexelsLieOnTheLightMapFrameAndChangeInRowOrder)
{
	NTestSupport::CRenderEnv Env;
	NTestSupport::CCaptureScene Capture;
	ASSERT_TRUE(Capture.m_spRC);
	int iFace = 0;
	TPtr<CXR_BSP_Model> spModel = LitSquareModel(iFace);
	// The light-map build's own sample points (one sample a texel), as its wires draw them.
	spModel->m_spCapture = Capture.m_spRC;
	{
		TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
		spTracer->SetTransform(Unit64());
		spTracer->InitBounds();
		CLogCapture Quiet;
		spModel->Light_BuildFace(spTracer, 0, iFace, 16.0f, 0);
	}
	spModel->m_spCapture = nullptr;
	std::vector<CVec3Dfp32> lLightMapPoints;
	TPtr<CCaptureBuffer> spBuffer = Capture.m_spRC->GetCaptureBuffer();
	for (int i = 0; i < spBuffer->GetNumOps(); i++)
		if (spBuffer->GetOp(i).m_Opcode == CAPTURE_OP_WIRE)
		{
			CVec3Dfp32 p;
			memcpy(&p, spBuffer->GetOpData(i), 12);
			lLightMapPoints.push_back(p);
		}

	CImage& Map = *spModel->m_lspLightMaps[spModel->m_lFaces[iFace].m_iLightInfo];
	const int w = Map.GetWidth(), h = Map.GetHeight();
	ASSERT_EQ(int(lLightMapPoints.size()), w * h);
	TPtr<CRecordingRadContext> spRad = new CRecordingRadContext;
	for (int i = 0; i < w * h; i++)
		spRad->m_lSamples.push_back(F(fp32(i), 0, 0));
	spModel->Radiosity_LightFace(spRad, iFace);
	ASSERT_EQ(int(spRad->m_lPos.size()), w * h);
	for (int i = 0; i < w * h; i++)
	{
		for (int c = 0; c < 3; c++)
			EXPECT_NEAR(spRad->m_lPos[size_t(i)].k[c], lLightMapPoints[size_t(i)].k[c], 1e-4) << i;
		EXPECT_NEAR(spRad->m_lDir[size_t(i)].z, 1.0, 1e-12) << "the smoothed normal of a lone floor";
		// Sample i went to texel i in row order: weight 1/3 in pass 0.
		EXPECT_NEAR(Texel(Map, i % w, i / w).x, fp32(i) / 3.0f, 1e-3f) << i;
	}
}

TEST(ZdkRadiosity, FacesWithoutBothFlagsAndAllButTheFirstMapAreKept)
{
	for (uint16 Clear : {uint16(XW_BSPFACE_LIGHTMAP), uint16(XW_BSPFACE_VISIBLE)})
	{
		int iFace = 0;
		TPtr<CXR_BSP_Model> spModel = LitSquareModel(iFace);
		SetAllTexels(*spModel->m_lspLightMaps[0], F(5, 5, 5));
		spModel->m_lFaces[iFace].m_Flags &= uint16(~Clear);
		TPtr<CRecordingRadContext> spRad = new CRecordingRadContext;
		spRad->m_Sample = F(100, 100, 100);
		spModel->Radiosity_LightFace(spRad, iFace);
		EXPECT_TRUE(spRad->m_lPos.empty()) << Clear;
		EXPECT_EQ(Texel(*spModel->m_lspLightMaps[0], 0, 0), F(5, 5, 5)) << Clear;
	}
	// A face with two maps: only the first changes.
	int iFace = 0;
	TPtr<CXR_BSP_Model> spModel = LitSquareModel(iFace);
	TPtr<CImage> spSecond = new CImage;
	spSecond->Create(spModel->m_lspLightMaps[0]->GetWidth(), spModel->m_lspLightMaps[0]->GetHeight(), IMAGE_FORMAT_RGB_FLOAT,
		XW_LIGHTMAP_MEMMODEL);
	SetAllTexels(*spSecond, F(7, 7, 7));
	spModel->m_lspLightMaps.Add(spSecond);
	spModel->m_lLightMapInfo.Add(spModel->m_lLightMapInfo[0]);
	spModel->m_lFaces[iFace].m_nLightInfo = 2;
	TPtr<CRecordingRadContext> spRad = new CRecordingRadContext;
	spRad->m_Sample = F(100, 100, 100);
	spModel->Radiosity_LightFace(spRad, iFace);
	EXPECT_FALSE(spRad->m_lPos.empty());
	EXPECT_EQ(Texel(*spSecond, 0, 0), F(7, 7, 7));
	EXPECT_NEAR(Texel(*spModel->m_lspLightMaps[0], 0, 0).x, 100.0f / 3.0f, 1e-3f);
}

TEST(ZdkRadiosity, AMappingAtRightAnglesIsReportedAndUsesJOne)
{
	int iFace = 0;
	TPtr<CXR_BSP_Model> spModel = LitSquareModel(iFace);
	CXR_PlaneMapping Skew; // U x V lies in the floor
	Skew.m_U = F(0.5f, 0, 0);
	Skew.m_V = F(0, 0, 1);
	spModel->m_lFaces[iFace].SetMapping(spModel->AddMapping(Skew));
	TPtr<CRecordingRadContext> spRad = new CRecordingRadContext;
	CLogCapture Log;
	spModel->Radiosity_LightFace(spRad, iFace);
	const CVec3Dfp64 N(0, 0, 1), Nt(0, -1, 0);
	EXPECT_EQ(Log.Count(std::string("Mysko mappning. (N: ") + N.GetString().Str() + "  Nt: " + Nt.GetString().Str() + ")"), 1);
	for (int v = 0; v < 4; v++)
		EXPECT_EQ(Log.Count(CStr("     Vert %d = ", v).Str()), 1) << v;
	// J = 1: Xu = U = (0.5, 0, 0), Xv = V - Nt = (0, 1, 1), which leaves the plane, so
	// the frame is reported too.
	EXPECT_EQ(Log.Count(CStr("U = %s, V = %s", V(0.5, 0, 0).GetString().Str(), V(0, 1, 1).GetString().Str()).Str()), 1);
	EXPECT_EQ(Log.Count("LMOrigo dist "), 1);
	// The report normalised copies: the grid steps keep the axes' lengths times the
	// texel size 16, (8, 0, 0) along a row and (0, 16, 16) from row to row.
	const int w = spModel->m_lspLightMaps[0]->GetWidth();
	ASSERT_GT(int(spRad->m_lPos.size()), w);
	const CVec3Dfp64 Step = spRad->m_lPos[1] - spRad->m_lPos[0];
	const CVec3Dfp64 Row = spRad->m_lPos[size_t(w)] - spRad->m_lPos[0];
	for (int c = 0; c < 3; c++)
	{
		EXPECT_NEAR(Step.k[c], V(8, 0, 0).k[c], 1e-9) << c;
		EXPECT_NEAR(Row.k[c], V(0, 16, 16).k[c], 1e-9) << c;
	}
}

TEST(ZdkRadiosity, TexelsWhoseProbesLeaveVisibleSpaceKeepTheirValue)
{
	// A room with thick walls: the grid of a floor face reaches past the face, under
	// the walls, where the probes 0.1 above the texel find solid.
	using namespace NBSPBoxTest;
	TPtr<CXR_BSP_Model> spModel;
	{
		CLogCapture Quiet;
		CBoxMap Map;
		Map.Air(V(0, 0, 0), V(256, 256, 128));
		Map.Shell(64.0);
		spModel = BuildModel(Map.m_lBrushes);
		spModel->BuildBSP(0x10);
		spModel->CalcBound();
		LightAllSurfaces(*spModel);
		TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
		spTracer->SetTransform(Unit64());
		spTracer->InitBounds();
		spModel->Light_Build(spTracer, 0, 32.0f, 0, 64, 1);
	}
	int iFloor = -1;
	for (int f = 0; f < spModel->m_lFaces.Len(); f++)
	{
		const CPlane3Dfp64& P = spModel->m_lPlanes[spModel->m_lFaces[f].m_iPlane];
		if (P.n.z > 0.999 && std::fabs(P.d) < 1e-9 && (spModel->m_lFaces[f].m_Flags & XW_BSPFACE_LIGHTMAP))
			iFloor = f;
	}
	ASSERT_GE(iFloor, 0);
	CImage& Map = *spModel->m_lspLightMaps[spModel->m_lFaces[iFloor].m_iLightInfo];
	SetAllTexels(Map, F(1, 2, 3));
	TPtr<CRecordingRadContext> spRad = new CRecordingRadContext;
	spRad->m_Sample = F(301, 302, 303);
	spModel->Radiosity_LightFace(spRad, iFloor);
	int nKept = 0, nChanged = 0;
	for (int y = 0; y < Map.GetHeight(); y++)
		for (int x = 0; x < Map.GetWidth(); x++)
		{
			const CVec3Dfp32 t = Texel(Map, x, y);
			if (t == F(1, 2, 3))
				nKept++;
			else
				nChanged++;
		}
	EXPECT_EQ(nChanged, int(spRad->m_lPos.size()));
	EXPECT_GT(nKept, 0);
	EXPECT_GT(nChanged, 0);
	// Every sampled point has its probes in the room's air.
	for (const CVec3Dfp64& p : spRad->m_lPos)
	{
		EXPECT_GT(p.x, 0.0);
		EXPECT_LT(p.x, 256.0);
		EXPECT_GT(p.y, 0.0);
		EXPECT_LT(p.y, 256.0);
	}
}

TEST(ZdkRadiosity, LightFacesWalksEveryFaceAndReportsProgress)
{
	int iFace = 0;
	TPtr<CXR_BSP_Model> spModel = LitSquareModel(iFace);
	AddSquare(*spModel, 100, 0, 64, 0, true); // no light map: skipped
	AddSquare(*spModel, 200, 0, 64, 0, true);
	TPtr<NTestSupport::CRecordProgress> spProgress = new NTestSupport::CRecordProgress;
	AddProgressHandler(spProgress.Get());
	TPtr<CRecordingRadContext> spRad = new CRecordingRadContext;
	spModel->Radiosity_LightFaces(spRad);
	RemoveProgressHandler(spProgress.Get());
	EXPECT_EQ(spProgress->m_lFractions, (std::vector<fp32>{0.0f, 1.0f / 3.0f, 2.0f / 3.0f}));
	EXPECT_FALSE(spRad->m_lPos.empty());
}

TEST(ZdkRadiosity, FacesNamingWhatTheModelLacksAreRaised)
{
	int iFace = 0;
	TPtr<CXR_BSP_Model> spModel = LitSquareModel(iFace);
	TPtr<CRecordingRadContext> spRad = new CRecordingRadContext;
	spModel->m_lFaces[iFace].m_iLightInfo = 5;
	EXPECT_NE(RaisedOf([&] { spModel->Radiosity_LightFace(spRad, iFace); }).first.find("light map 5"), std::string::npos);
	EXPECT_NE(RaisedOf([&] { spModel->Radiosity_LightFace(spRad, 99); }).first, "");
	EXPECT_NE(RaisedOf([&] { spModel->Radiosity_LightFaces(nullptr); }).first, "");
}

TEST(ZdkRadiosity, FacesOfManyVerticesAreRefinedWhole)
{
	// A 100-gon: more vertices than fixed arrays of 64 would hold.
	TPtr<CXR_BSP_Model> spModel = FaceModel();
	spModel->m_lspSurfaces[SURFACE_WALL]->m_Flags |= XW_SURFFLAGS_LIGHTING;
	std::vector<CVec3Dfp64> l;
	for (int i = 0; i < 100; i++)
	{
		const fp64 a = -2.0 * M_PI * i / 100.0;
		l.push_back(V(64 + 60 * std::cos(a), 64 + 60 * std::sin(a), 0));
	}
	const int iFace = NBSPBoxTest::AddWoundFace(*spModel, l, MEDIUM_SOLID, 0x180);
	spModel->m_lFaces[iFace].SetSurface(SURFACE_WALL);
	CBSP_FaceZdk& Face = spModel->m_lFaces[iFace];
	Face.SetMapping(spModel->AddMapping(NBSPBoxTest::PlaneMapping(spModel->m_lPlanes[Face.m_iPlane])));
	{
		TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
		spTracer->SetTransform(Unit64());
		spTracer->InitBounds();
		CLogCapture Quiet;
		spModel->Light_BuildFace(spTracer, 0, iFace, 16.0f, 0);
	}
	TPtr<CRecordingRadContext> spRad = new CRecordingRadContext;
	spRad->m_Sample = F(30, 30, 30);
	spModel->Radiosity_LightFace(spRad, iFace);
	CImage& Map = *spModel->m_lspLightMaps[0];
	EXPECT_EQ(int(spRad->m_lPos.size()), Map.GetWidth() * Map.GetHeight());
	for (const CVec3Dfp64& d : spRad->m_lDir)
		EXPECT_NEAR(d.z, 1.0, 1e-9);
}

TEST(ZdkRadiosity, APassSamplesTheOriginFirstThenEveryModelInOrder)
{
	CSampleEnv Env;
	int iFace = 0;
	TPtr<CXR_BSP_Model> spWorld = LitSquareModel(iFace);
	TPtr<CXR_BSP_Model> spDoor = LitSquareModel(iFace);
	SetAllTexels(*spWorld->m_lspLightMaps[0], F(0, 0, 0));
	SetAllTexels(*spDoor->m_lspLightMaps[0], F(0, 0, 0));
	TList_Vector<TPtr<CXR_BSP_Model>> lspModels;
	lspModels.Add(spWorld);
	lspModels.Add(TPtr<CXR_BSP_Model>());
	lspModels.Add(spDoor);
	CConstantFrameDC DC(64, 64, IMAGE_FORMAT_RGB32, true);
	DC.m_lColors = {0xFF0000}; // every view red
	TPtr<CScriptedRadContext> spRad = new CScriptedRadContext;
	spRad->LightWorld(nullptr, &DC, 1, lspModels);
	EXPECT_EQ(spRad->m_iPass, 1);
	const int nTexels = spWorld->m_lspLightMaps[0]->GetWidth() * spWorld->m_lspLightMaps[0]->GetHeight();
	ASSERT_EQ(int(spRad->m_lCameras.size()), 1 + 2 * nTexels);
	// The first view: from (0, 0, 1) along +z.
	EXPECT_EQ(spRad->m_lCameras[0].GetRow(3), F(0, 0, 1));
	EXPECT_EQ(spRad->m_lCameras[0].GetRow(2), F(0, 0, 1));
	// Pass 1 keeps 3/4 of the old value and takes 1/4 of the sample.
	const fp32 Red = fp32(255 * 9.589172382258802 / 4);
	EXPECT_NEAR(Texel(*spWorld->m_lspLightMaps[0], 0, 0).x, Red, 1e-2f);
	EXPECT_NEAR(Texel(*spDoor->m_lspLightMaps[0], 2, 2).x, Red, 1e-2f);
	EXPECT_EQ(Texel(*spDoor->m_lspLightMaps[0], 2, 2).y, 0.0f);
}

// ---------------------------------------------------------------------------------
// Through the headless display context's rasteriser
// ---------------------------------------------------------------------------------
namespace
{
// Draws, in place of a client, a red wall standing on the line x = 100 (facing -x; the floor's texels reach x = 80) and a
// grey ceiling at z = 200, both reaching far past the floor, through the render context
// from the sample's camera.
class CRedWallRadContext : public CXW_RadContext
{
public:
	std::vector<std::pair<CVec3Dfp64, CVec3Dfp32>> m_lSamples; // (point, light) of each sample

	CVec3Dfp32* RenderHemicubeSample(CVec3Dfp32* _pOut, CVec3Dfp64 _Pos, CVec3Dfp64 _Dir) override
	{
		CXW_RadContext::RenderHemicubeSample(_pOut, _Pos, _Dir);
		m_lSamples.emplace_back(_Pos, *_pOut);
		return _pOut;
	}

protected:
	void RenderWorld(CRenderContext* _pRC, const CMat4Dfp32& _Camera) override
	{
		CMat4Dfp32 WorldToView;
		_Camera.InverseOrthogonal(WorldToView);
		_pRC->Matrix_SetMode(CRC_MATRIX_MODEL);
		_pRC->Matrix_Set(WorldToView);
		auto Quad = [&](const CVec3Dfp32* _pV, uint32 _Color) {
			uint16 lIndices[6] = {0, 1, 2, 0, 2, 3};
			_pRC->Geometry_VertexArray(_pV, 4, 1);
			_pRC->Geometry_Color(CPixel32(_Color));
			_pRC->Render_IndexedTriangles(lIndices, 2);
			_pRC->Geometry_Clear();
		};
		const CVec3Dfp32 lWall[4] = {F(100, -2000, -10), F(100, 2000, -10), F(100, 2000, 1000), F(100, -2000, 1000)};
		const CVec3Dfp32 lCeiling[4] = {F(-2000, -2000, 200), F(2000, -2000, 200), F(2000, 2000, 200), F(-2000, 2000, 200)};
		Quad(lWall, 0xFFFF0000u);
		Quad(lCeiling, 0xFF404040u);
	}
};
} // namespace

TEST(ZdkRadiosity, AFloorBesideARedWallGainsRedWhereItIsNearest)
{
	CSampleEnv Env;
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CDisplayContextGL");
	TPtr<CDisplayContext> spDC = dynamic_cast<CDisplayContext*>(spObj.Get());
	ASSERT_TRUE(spDC);
	spDC->Create();
	ASSERT_GE(spDC->SpawnWindow(0), 0);

	int iFace = 0;
	TPtr<CXR_BSP_Model> spModel = LitSquareModel(iFace); // the floor [0, 64]^2, facing up
	CImage& Map = *spModel->m_lspLightMaps[0];
	SetAllTexels(Map, F(0, 0, 0));
	TList_Vector<TPtr<CXR_BSP_Model>> lspModels;
	lspModels.Add(spModel);
	TPtr<CRedWallRadContext> spRad = new CRedWallRadContext;
	spRad->LightWorld(nullptr, spDC, 0, lspModels);

	// Every texel sees the grey ceiling; the ones nearest the wall see most of it. The
	// texels change in row order, so sample i (after the dropped first) is texel i.
	const int w = Map.GetWidth(), h = Map.GetHeight();
	ASSERT_EQ(int(spRad->m_lSamples.size()), 1 + w * h);
	int iNear = 1, iFar = 1;
	for (int i = 1; i <= w * h; i++)
	{
		if (spRad->m_lSamples[size_t(i)].first.x > spRad->m_lSamples[size_t(iNear)].first.x)
			iNear = i;
		if (spRad->m_lSamples[size_t(i)].first.x < spRad->m_lSamples[size_t(iFar)].first.x)
			iFar = i;
	}
	const CVec3Dfp32 Near = Texel(Map, (iNear - 1) % w, (iNear - 1) / w), Far = Texel(Map, (iFar - 1) % w, (iFar - 1) / w);
	EXPECT_EQ(Near, spRad->m_lSamples[size_t(iNear)].second * fp32(1.0 / 3.0));
	EXPECT_GT(Far.y, 0.0f);
	EXPECT_NEAR(Far.y, Far.z, 1e-3f) << "grey light is grey";
	EXPECT_GT(Near.x, Near.y) << "the wall adds red";
	EXPECT_NEAR(Near.y, Near.z, 1e-3f);
	EXPECT_GT(Near.x - Near.y, Far.x - Far.y) << "more red nearer the wall";
	// The same bytes again: a second pass from the same maps gives the same texels.
	std::vector<CVec3Dfp32> lFirst;
	for (int i = 0; i < w * Map.GetHeight(); i++)
		lFirst.push_back(Texel(Map, i % w, i / w));
	SetAllTexels(Map, F(0, 0, 0));
	TPtr<CRedWallRadContext> spAgain = new CRedWallRadContext;
	spAgain->LightWorld(nullptr, spDC, 0, lspModels);
	for (int i = 0; i < w * Map.GetHeight(); i++)
		EXPECT_EQ(Texel(Map, i % w, i / w), lFirst[size_t(i)]) << i;
}
