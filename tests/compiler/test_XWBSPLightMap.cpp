// Light maps of the compiler's BSP model: the sizes and texel sizes of polygon and
// spline-face maps, the image helpers, which faces get a map and what a dark or a too
// bright one holds, where the samples lie, the frame's messages, the driver's log and
// resets, and the sample map lit as the world compile lights it.
#include "LightMapFixture.h"

#include "LogCapture.h"
#include "Raster/MRC_Capture.h"
#include "MMisc.h"
#include "TestRenderContext.h"
#include "SurfaceContextScope.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "XWWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace NLightMapTest;
using NTestSupport::RaisedOf;

namespace
{
typedef std::pair<std::string, std::string> CRaised;

CMat4Dfp64 Identity()
{
	CMat4Dfp64 I;
	I.Unit();
	return I;
}

CVec3Dfp32 Texel(CImage& _Image, int _x, int _y)
{
	return _Image.GetPixel3f(CClipRect(0, 0, _Image.GetWidth(), _Image.GetHeight()), CPnt(_x, _y));
}

// Calls _f for every texel of the image.
template <class F>
void ForTexels(CImage& _Image, F _f)
{
	for (int y = 0; y < _Image.GetHeight(); y++)
		for (int x = 0; x < _Image.GetWidth(); x++)
			_f(Texel(_Image, x, y));
}

TPtr<CImage> FloatImage(int _w, int _h, const std::vector<CVec3Dfp32>& _lTexels)
{
	TPtr<CImage> spImage = new CImage;
	spImage->Create(_w, _h, IMAGE_FORMAT_RGB_FLOAT, XW_LIGHTMAP_MEMMODEL);
	const CClipRect Clip(0, 0, _w, _h);
	for (int i = 0; i < _w * _h; i++)
		spImage->SetPixel3f(Clip, CPnt(i % _w, i / _w), _lTexels[size_t(i)]);
	return spImage;
}

// A model of hand-placed faces without a tree (FaceModel), its wall surface lit.
TPtr<CXR_BSP_Model> LitFaceModel()
{
	TPtr<CXR_BSP_Model> spModel = FaceModel();
	spModel->m_lspSurfaces[SURFACE_WALL]->m_Flags |= XW_SURFFLAGS_LIGHTING;
	return spModel;
}

// Gives the face the one-unit-per-texel mapping of its plane.
void MapFace(CXR_BSP_Model& _Model, int _iFace)
{
	CBSP_FaceZdk& Face = _Model.m_lFaces[_iFace];
	Face.SetMapping(_Model.AddMapping(NBSPBoxTest::PlaneMapping(_Model.m_lPlanes[Face.m_iPlane])));
}

int AddLitSquare(CXR_BSP_Model& _Model, fp64 _x, fp64 _y, fp64 _Size, fp64 _z = 0.0)
{
	const int iFace = AddSquare(_Model, _x, _y, _Size, _z, true);
	MapFace(_Model, iFace);
	return iFace;
}

// A tracer of the given objects (placed at the identity) and lights, its bounds
// initialised.
TPtr<CZdk_Tracer> Tracer(const std::vector<TPtr<CZdk_TracerObject>>& _lspObjects, const std::vector<CZdk_Tracer_Light>& _lLights)
{
	TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
	for (const TPtr<CZdk_TracerObject>& spObject : _lspObjects)
		spTracer->AddObject(spObject, Translation(0, 0, 0));
	for (const CZdk_Tracer_Light& L : _lLights)
		spTracer->AddLight(L);
	spTracer->SetTransform(Identity());
	spTracer->InitBounds();
	return spTracer;
}

CZdk_Tracer_Light PointLight(const CVec3Dfp32& _Pos, fp32 _Range, const CVec3Dfp32& _Color)
{
	CZdk_Tracer_Light L = Light(CZdk_Tracer_Light::TYPE_POINT, _Pos, _Range);
	L.m_Color = _Color;
	return L;
}

// A closed room built as the world model, its walls _Thickness thick, its surfaces lit.
TPtr<CXR_BSP_Model> RoomModel(const CVec3Dfp64& _Max = V(256, 256, 128), fp64 _Thickness = 16.0)
{
	using namespace NBSPBoxTest;
	CLogCapture Quiet;
	CBoxMap Map;
	Map.Air(V(0, 0, 0), _Max);
	Map.Shell(_Thickness);
	TPtr<CXR_BSP_Model> spModel = BuildModel(Map.m_lBrushes);
	spModel->BuildBSP(0x10);
	spModel->CalcBound();
	LightAllSurfaces(*spModel);
	return spModel;
}

// The room's model as its own shadow caster, with the given lights.
TPtr<CZdk_Tracer> RoomTracer(const TPtr<CXR_BSP_Model>& _spModel, const std::vector<CZdk_Tracer_Light>& _lLights)
{
	CLogCapture Quiet;
	return Tracer({TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(_spModel))}, _lLights);
}

bool IsFloor(const CXR_BSP_Model& _Model, int _iFace, fp64 _z = 0.0)
{
	const CPlane3Dfp64& P = _Model.m_lPlanes[_Model.m_lFaces[_iFace].m_iPlane];
	return P.n.z > 0.999 && std::fabs(P.d + _z) < 1e-9;
}

struct CWire
{
	CVec3Dfp32 m_p0, m_p1;
	uint32 m_Color;
};

std::vector<CWire> Wires(CCaptureBuffer& _Buffer)
{
	std::vector<CWire> l;
	for (int i = 0; i < _Buffer.GetNumOps(); i++)
	{
		if (_Buffer.GetOp(i).m_Opcode != CAPTURE_OP_WIRE)
			continue;
		const uint8* p = _Buffer.GetOpData(i);
		CWire W;
		memcpy(&W.m_p0, p, 12);
		memcpy(&W.m_p1, p + 12, 12);
		memcpy(&W.m_Color, p + 24, 4);
		l.push_back(W);
	}
	return l;
}
} // namespace

// ---------------------------------------------------------------------------------
// Sizes
// ---------------------------------------------------------------------------------
TEST(ZdkLightMap, PolygonMapSizesFollowTheTexelSize)
{
	struct CCase
	{
		fp64 m_T, m_ExtentS, m_ExtentT;
		int m_T2, m_nS, m_nT;
	};
	const CCase lCases[] = {
		{16, 0, 0, 16, 2, 2},        // a face under one texel still gets 2 x 2
		{16, 5, 3, 16, 2, 2},
		{16, 64, 32, 16, 6, 4},      // extent / T + 2.5, truncated
		{16.4, 64, 32, 16, 6, 4},    // the texel size is rounded first
		{15.6, 64, 0, 16, 6, 2},
		{1, 125.5, 0, 1, 128, 2},    // exactly 128: the size stays
		{1, 126.5, 0, 2, 65, 2},     // 129: the size grows to ceil(126.5 / 125.5)
		{1, 150, 10, 2, 77, 7},      // 152 texels: size 2, not 1 with 128 and the rest of the face unmapped
		{8, 8000, 100, 64, 127, 4},
		{1, 10, 300, 3, 5, 102},     // the axis with more texels decides
		{1, 200, 200, 2, 102, 102},
	};
	for (const CCase& C : lCases)
	{
		int nS = -1, nT = -1;
		EXPECT_EQ(Light_GetLightmapSize(C.m_T, C.m_ExtentS, C.m_ExtentT, nS, nT), C.m_T2) << C.m_T << " " << C.m_ExtentS;
		EXPECT_EQ(nS, C.m_nS) << C.m_T << " " << C.m_ExtentS;
		EXPECT_EQ(nT, C.m_nT) << C.m_T << " " << C.m_ExtentT;
	}
	// Whatever the extent, both counts stay within 128 and the texel points reach past
	// the face.
	for (fp64 Extent = 1.0; Extent < 40000.0; Extent = Extent * 1.07 + 0.3)
		for (fp64 T : {1.0, 3.0, 16.0})
		{
			int nS = 0, nT = 0;
			const int T2 = Light_GetLightmapSize(T, Extent, Extent * 0.3, nS, nT);
			ASSERT_LE(nS, 128) << Extent;
			ASSERT_LE(nT, 128) << Extent;
			ASSERT_GE(fp64(nS - 1) * T2, Extent) << Extent << " " << T;
			ASSERT_GE(fp64(nT - 1) * T2, Extent * 0.3) << Extent << " " << T;
		}
}

TEST(ZdkLightMap, PolygonFaceMapsAndTheirInfoRecords)
{
	struct CCase
	{
		fp64 m_Size;        // side of the square face
		fp32 m_TexelSize;   // global texel size
		const char* m_pRes; // the surface's LIGHTMAPRES, or none
		int m_MultiSample;
		int m_Byte, m_w, m_h;
	};
	const CCase lCases[] = {
		{4, 16, nullptr, 0, 16, 2, 2},    // under one texel
		{64, 16, nullptr, 0, 16, 6, 6},
		{64, 8, "2", 0, 16, 6, 6},        // LIGHTMAPRES multiplies the texel size
		{64, 16, "0.5", 0, 8, 10, 10},
		{64, 16, nullptr, 2, 16, 6, 6},   // 4 x 4 samples a texel, halved twice
		{3000, 16, nullptr, 0, 24, 127, 127}, // larger texels, at most 128, no message
	};
	for (const CCase& C : lCases)
	{
		TPtr<CXR_BSP_Model> spModel = LitFaceModel();
		if (C.m_pRes)
		{
			spModel->m_lspSurfaces[SURFACE_WALL]->m_spKeys = new CKeyContainer;
			spModel->m_lspSurfaces[SURFACE_WALL]->m_spKeys->AddKey("LIGHTMAPRES", C.m_pRes);
		}
		const int iFace = AddLitSquare(*spModel, 0, 0, C.m_Size);
		TPtr<CZdk_Tracer> spTracer = Tracer({}, {DirectionalLight(F(0, 0, -1))});
		CLogCapture Log;
		spModel->Light_BuildFace(spTracer, 0, iFace, C.m_TexelSize, C.m_MultiSample);
		const CBSP_FaceZdk& Face = spModel->m_lFaces[iFace];
		ASSERT_EQ(Face.m_nLightInfo, 1) << C.m_Size;
		EXPECT_TRUE(Face.m_Flags & XW_BSPFACE_LIGHTMAP);
		ASSERT_EQ(spModel->m_lspLightMaps.Len(), 1);
		ASSERT_EQ(spModel->m_lLightMapInfo.Len(), 1);
		CImage& Map = *spModel->m_lspLightMaps[0];
		EXPECT_EQ(Map.GetFormat(), IMAGE_FORMAT_RGB_FLOAT);
		EXPECT_EQ(Map.GetMemModel() & 0xff, XW_LIGHTMAP_MEMMODEL);
		EXPECT_EQ(Map.GetWidth(), C.m_w) << C.m_Size;
		EXPECT_EQ(Map.GetHeight(), C.m_h) << C.m_Size;
		const CBSP_LightMapInfo& Info = spModel->m_lLightMapInfo[0];
		EXPECT_EQ(int(Info.m_CoordBias), C.m_Byte) << C.m_Size;
		EXPECT_EQ(Info.m_PosX | Info.m_PosY | Info.m_iCluster | Info.m_lCarried[0] | Info.m_lCarried[1], 0);
		EXPECT_FALSE(Log.HasPart("Max lightmap size"));
		// Lit straight from above and unshadowed: every texel is the light's colour.
		ForTexels(Map, [](const CVec3Dfp32& c) { EXPECT_EQ(c, F(256, 256, 256) * (255.0f / 256.0f)); });
	}
}

TEST(ZdkLightMap, SplineFaceMapsSizesAndTexturePlacement)
{
	struct CCase
	{
		fp32 m_ScaleS, m_ScaleT;
		const char* m_pRes;
		int m_Byte, m_w, m_h;
		const char* m_pMessage;
		int m_Type = SPLINEBRUSH_MAPPING_PARAMETER;
	};
	const CCase lCases[] = {
		{100, 40, nullptr, 16, 7, 4, nullptr},     // round((e + T / 2) / T + 0.5)
		{10, 10, nullptr, 16, 2, 2, nullptr},      // at least 2
		{100, 40, "2", 32, 4, 2, nullptr},         // LIGHTMAPRES multiplies the texel size
		{5000, 10, nullptr, 16, 128, 2, "Max lightmap size exceeded: 314x2"}, // kept size, capped
		// Other mapping types: the 64-unit sides over m = max(0.25, mean scale).
		{1, 3, nullptr, 16, 3, 3, nullptr, SPLINEBRUSH_MAPPING_SIZESCALED},      // 64 / 2
		{0.1f, 0.1f, nullptr, 16, 17, 17, nullptr, SPLINEBRUSH_MAPPING_PLANAR},  // 64 / 0.25
	};
	for (const CCase& C : lCases)
	{
		TPtr<CXR_BSP_Model> spModel = LitFaceModel();
		if (C.m_pRes)
		{
			spModel->m_lspSurfaces[SURFACE_WALL]->m_spKeys = new CKeyContainer;
			spModel->m_lspSurfaces[SURFACE_WALL]->m_spKeys->AddKey("LIGHTMAPRES", C.m_pRes);
		}
		spModel->m_lspSplineBrushes.Add(SplinePatch(0, 0, 64, 64, 0, 0, SURFACE_WALL, C.m_ScaleS, C.m_ScaleT, C.m_Type));
		TPtr<CZdk_Tracer> spTracer = Tracer({}, {DirectionalLight(F(0, 0, -1))});
		CLogCapture Log;
		spModel->Light_BuildSplineFace(0, 0, spTracer, 0, 16.0f, 0);
		const CSplineBrush_Face& Face = spModel->m_lspSplineBrushes[0]->m_lFaces[0];
		EXPECT_TRUE(Face.m_Flags & SPLINEBRUSH_FACE_LIGHTMAPPED);
		ASSERT_EQ(Face.m_LightMapCount, 1);
		EXPECT_EQ(Face.m_iLightMapInfo, 0);
		ASSERT_EQ(spModel->m_lspLightMaps.Len(), 1);
		EXPECT_EQ(spModel->m_lspLightMaps[0]->GetWidth(), C.m_w) << C.m_ScaleS;
		EXPECT_EQ(spModel->m_lspLightMaps[0]->GetHeight(), C.m_h) << C.m_ScaleS;
		EXPECT_EQ(int(spModel->m_lLightMapInfo[0].m_CoordBias), C.m_Byte);
		// (n - 1) / p and 0.5 / p, p the power of two that holds n.
		auto Pow2 = [](int _n) {
			int p = 1;
			while (p < _n)
				p *= 2;
			return p;
		};
		EXPECT_EQ(Face.m_LMMapping[0], fp32(C.m_w - 1) / fp32(Pow2(C.m_w)));
		EXPECT_EQ(Face.m_LMMapping[1], fp32(C.m_h - 1) / fp32(Pow2(C.m_h)));
		EXPECT_EQ(Face.m_LMMapping[2], 0.5f / fp32(Pow2(C.m_w)));
		EXPECT_EQ(Face.m_LMMapping[3], 0.5f / fp32(Pow2(C.m_h)));
		if (C.m_pMessage)
			EXPECT_EQ(Log.Count(C.m_pMessage), 1);
		else
			EXPECT_FALSE(Log.HasPart("Max lightmap size"));
	}
}

// ---------------------------------------------------------------------------------
// Image helpers
// ---------------------------------------------------------------------------------
TEST(ZdkLightMap, FloorAndSaturateKeepTheHue)
{
	struct CCase
	{
		CVec3Dfp32 m_Color, m_Floor, m_Expected;
	};
	const CCase lCases[] = {
		{F(10, 20, 30), F(15, 15, 15), F(15, 20, 30)},
		{F(510, 255, 0), F(0, 0, 0), F(255, 127.5f, 0)},
		{F(300, 100, 50), F(0, 0, 200), F(255, 85, 170)}, // floored first, then scaled
		{F(255, 255, 255), F(0, 0, 0), F(255, 255, 255)},
		{F(0, 0, 0), F(400, 200, 100), F(255, 127.5f, 63.75f)},
	};
	std::vector<CVec3Dfp32> lTexels;
	for (const CCase& C : lCases)
	{
		const CVec3Dfp32 r = Light_FloorAndSaturate(C.m_Color, C.m_Floor);
		for (int k = 0; k < 3; k++)
			EXPECT_FLOAT_EQ(r.k[k], C.m_Expected.k[k]) << k;
	}
	for (const CCase& C : lCases)
		lTexels.push_back(C.m_Color);
	Light_FloorAndSaturateArray(lTexels.data(), 2, F(15, 15, 15));
	EXPECT_EQ(lTexels[0], F(15, 20, 30));
	EXPECT_EQ(lTexels[1], F(255, 127.5f, 7.5f)); // floored, then scaled
	EXPECT_EQ(lTexels[2], F(300, 100, 50)); // past the count: untouched
}

TEST(ZdkLightMap, IntensityScaleDownAndTheirFormats)
{
	TPtr<CImage> spImage = FloatImage(4, 2, {F(0, 0, 0), F(3, 6, 9), F(1, 1, 1), F(0, 0, 0), F(12, 0, 0), F(0, 0, 0), F(2, 2, 2), F(8, 8, 8)});
	EXPECT_FLOAT_EQ(Light_GetMaximumIntensity(spImage), 8.0f);
	// One halving: the means of the 2 x 2 blocks, floored.
	TPtr<CImage> spHalf = Light_ScaleDown(spImage, 1, F(1, 1, 1));
	ASSERT_EQ(spHalf->GetWidth(), 2);
	ASSERT_EQ(spHalf->GetHeight(), 1);
	EXPECT_EQ(spHalf->GetFormat(), IMAGE_FORMAT_RGB_FLOAT);
	EXPECT_EQ(Texel(*spHalf, 0, 0), F(3.75f, 1.5f, 2.25f));
	EXPECT_EQ(Texel(*spHalf, 1, 0), F(2.75f, 2.75f, 2.75f));
	// No halving: only the floor and saturation.
	TPtr<CImage> spSame = Light_ScaleDown(FloatImage(1, 1, {F(600, 300, 0)}), 0, F(0, 0, 30));
	EXPECT_EQ(Texel(*spSame, 0, 0), F(255, 127.5f, 12.75f));

	TPtr<CImage> spPacked = new CImage;
	spPacked->Create(2, 2, IMAGE_FORMAT_RGB32, XW_LIGHTMAP_MEMMODEL);
	EXPECT_EQ(RaisedOf([&] { Light_GetMaximumIntensity(spPacked); }),
		CRaised("This function supports only RGB_FLOAT format images.", "::Light_GetMaximumIntensity"));
	EXPECT_EQ(RaisedOf([&] { Light_ScaleDown(spPacked, 1, F(0, 0, 0)); }), CRaised("Expected RGB_FLOAT format.", "::Light_ScaleDown"));
}

TEST(ZdkLightMap, FillNoiseDrawsFromASequenceOfItsOwn)
{
	// The 15-bit sequence from seed 1 begins 41, 18467, 6334, 26500, 19169, 15724.
	MRTC_SRand(77);
	const int First = MRTC_Rand();
	MRTC_SRand(77);
	TPtr<CImage> spImage = FloatImage(2, 1, {F(9, 9, 9), F(9, 9, 9)});
	Light_FillNoise(spImage, 255.0f);
	EXPECT_EQ(MRTC_Rand(), First) << "the thread's sequence did not move";
	EXPECT_EQ(Texel(*spImage, 0, 0), F(255.0f * 41 / 32767, 255.0f * 18467 / 32767, 255.0f * 6334 / 32767));
	EXPECT_EQ(Texel(*spImage, 1, 0), F(255.0f * 26500 / 32767, 255.0f * 19169 / 32767, 255.0f * 15724 / 32767));
	// Every image starts the sequence again.
	TPtr<CImage> spAgain = FloatImage(2, 1, {F(0, 0, 0), F(0, 0, 0)});
	Light_FillNoise(spAgain, 255.0f);
	EXPECT_EQ(MapBits(*spAgain), MapBits(*spImage));
	// Amplitude 0 is black.
	Light_FillNoise(spImage, 0.0f);
	ForTexels(*spImage, [](const CVec3Dfp32& c) { EXPECT_EQ(c, F(0, 0, 0)); });
	// A packed image gets 0x00RRGGBB, each channel truncated and capped at 255.
	TPtr<CImage> spPacked = new CImage;
	spPacked->Create(1, 1, IMAGE_FORMAT_RGB32, XW_LIGHTMAP_MEMMODEL);
	Light_FillNoise(spPacked, 1000.0f);
	EXPECT_EQ(spPacked->GetPixel(CClipRect(0, 0, 1, 1), CPnt(0, 0)).m_Pixel & 0xFFFFFF, 0x01FFC1u); // 1.25, 563.6, 193.3
}

// ---------------------------------------------------------------------------------
// Face geometry
// ---------------------------------------------------------------------------------
TEST(ZdkLightMap, ClampToPolygonPullsPointsOntoTheEdges)
{
	// The square (0, 0) - (10, 10), wound clockwise seen from +z.
	const CVec3Dfp64 lSquare[4] = {V(0, 0, 0), V(0, 10, 0), V(10, 10, 0), V(10, 0, 0)};
	struct CCase
	{
		CVec3Dfp64 m_p, m_Expected;
	};
	const CCase lCases[] = {
		{V(5, 5, 0), V(5, 5, 0)},       // inside: unchanged
		{V(15, 5, 0), V(10, 5, 0)},     // onto the edge
		{V(-3, 12, 0), V(0, 10, 0)},    // past an edge's end: its corner
		{V(15, 5, 0.5), V(10, 5, 0.5)}, // the height over the plane is kept
		{V(12, -4, 0), V(10, 0, 0)},    // outside two edges, one after the other
	};
	for (const CCase& C : lCases)
	{
		const CVec3Dfp64 r = CXR_BSP_Model::Light_ClampToPolygon(lSquare, 4, C.m_p, V(0, 0, 1));
		for (int k = 0; k < 3; k++)
			EXPECT_NEAR(r.k[k], C.m_Expected.k[k], 1e-12) << C.m_p.GetString().Str();
	}
}

TEST(ZdkLightMap, FaceBoundAndTheNullFace)
{
	TPtr<CXR_BSP_Model> spModel = LitFaceModel();
	const int iTri = NBSPBoxTest::AddWoundFace(*spModel, {V(0, 0, 0), V(0, 6, 0), V(6, 0, 0)});
	CVec3Dfp64 Centre;
	fp64 Radius = 0;
	spModel->Light_GetFaceBound(iTri, Centre, Radius);
	EXPECT_NEAR(Centre.x, 2.0, 1e-12);
	EXPECT_NEAR(Centre.y, 2.0, 1e-12);
	EXPECT_NEAR(Radius, std::sqrt(20.0), 1e-12);
	CBSP_FaceZdk Null;
	Null.m_Flags = XW_BSPFACE_VISIBLE;
	Null.SetSurface(SURFACE_WALL);
	Null.SetPlane(spModel->m_lFaces[iTri].m_iPlane);
	const int iNull = spModel->m_lFaces.Add(Null);
	MapFace(*spModel, iNull);
	EXPECT_EQ(RaisedOf([&] { spModel->Light_GetFaceBound(iNull, Centre, Radius); }), CRaised("Can't find bound to null-face.", "class CXR_BSP_Model::Light_GetFaceBound"));
	// Lighting such a face ends the run with the same error.
	TPtr<CZdk_Tracer> spTracer = Tracer({}, {});
	CLogCapture Log;
	EXPECT_EQ(RaisedOf([&] { spModel->Light_BuildFace(spTracer, 0, iNull, 16.0f, 0); }), CRaised("Can't find bound to null-face.", "class CXR_BSP_Model::Light_GetFaceBound"));
	EXPECT_EQ(spTracer->GetCurrentBound(), 0) << "the face's bound is popped";
}

// ---------------------------------------------------------------------------------
// Which lights a face gets
// ---------------------------------------------------------------------------------
TEST(ZdkLightMap, PointLightsThatCannotReachTheFaceAreSkipped)
{
	const CPlane3Dfp64 Floor(V(0, 0, 1), 0.0);
	struct CCase
	{
		CVec3Dfp64 m_Light;
		fp64 m_Range;
		bool m_bBothSides;
		bool m_bReaches;
	};
	const CCase lCases[] = {
		{V(0, 0, 100), 100, false, false},   // exactly at the range from the plane
		{V(0, 0, 99.99), 100, false, true},
		{V(0, 0, -50), 100, false, true},    // behind a one-sided face: the plane test passes
		{V(0, 0, -140), 100, false, true},   // ... however far, while the sphere test passes
		{V(0, 0, -150), 100, false, false},  // range + radius = the distance from the centre
		{V(0, 0, -140), 100, true, false},   // a face lit from both sides folds the distance
		{V(0, 0, -50), 100, true, true},
		{V(500, 0, 10), 100, false, false},  // near the plane, far from the face
		{V(140, 0, 10), 100, false, true},   // within range + radius of the centre
	};
	for (const CCase& C : lCases)
		EXPECT_EQ(Light_PointLightCanReach(C.m_Light, C.m_Range, Floor, C.m_bBothSides, V(0, 0, 0), 50.0), C.m_bReaches)
			<< C.m_Light.GetString().Str() << " " << C.m_bBothSides;

	// On a face: a light straight above a sample, exactly at its range, would still reach
	// that sample (at the range a point light lights); skipped, it traces no ray.
	for (fp32 Height : {100.0f, 99.99f})
	{
		TPtr<CXR_BSP_Model> spModel = LitFaceModel();
		const int iFace = AddLitSquare(*spModel, 0, 0, 64);
		TPtr<CBoxCaster> spCaster = new CBoxCaster(Box(F(0, 0, -6), F(64, 64, -4))); // in the face's bound, never hit
		TPtr<CZdk_Tracer> spTracer = Tracer({TPtr<CZdk_TracerObject>(spCaster.Get())}, {PointLight(F(32, 32, Height), 100.0f, F(255, 255, 255))});
		CLogCapture Log;
		spModel->Light_BuildFace(spTracer, 0, iFace, 16.0f, 0);
		EXPECT_EQ(spCaster->m_nTests > 0, Height < 100.0f) << Height;
		EXPECT_EQ(spModel->m_lFaces[iFace].m_nLightInfo, 1);
	}
}

TEST(ZdkLightMap, IntensityFourKeepsTheMapAndBelowDropsIt)
{
	struct CCase
	{
		CVec3Dfp32 m_Color; // a directional light straight down: every texel gets it
		bool m_bKept;
	};
	const CCase lCases[] = {
		{F(6, 4, 2), true},     // mean exactly 4
		{F(6, 4, 1.99f), false},
		{F(12, 0, 0), true},
	};
	for (const CCase& C : lCases)
	{
		TPtr<CXR_BSP_Model> spModel = LitFaceModel();
		spModel->m_LightAmbient = F(1, 2, 3);
		const int iFace = AddLitSquare(*spModel, 0, 0, 32);
		CZdk_Tracer_Light Sun = DirectionalLight(F(0, 0, -1));
		Sun.m_Color = C.m_Color;
		TPtr<CZdk_Tracer> spTracer = Tracer({}, {Sun});
		CLogCapture Log;
		spModel->Light_BuildFace(spTracer, 0, iFace, 16.0f, 0);
		ASSERT_EQ(spModel->m_lFaces[iFace].m_nLightInfo, 1);
		const CVec3Dfp32 Expected = C.m_bKept ? Light_FloorAndSaturate(C.m_Color, F(1, 2, 3)) : F(1, 2, 3);
		ForTexels(*spModel->m_lspLightMaps[0], [&](const CVec3Dfp32& c) { EXPECT_EQ(c, Expected); });
	}
}

TEST(ZdkLightMap, WhichFacesGetMapsAndWhatTheyHold)
{
	TPtr<CXR_BSP_Model> spModel = RoomModel();
	const CVec3Dfp32 Ambient(20, 30, 40);
	spModel->m_LightAmbient = Ambient;
	// A surface without lighting for one face, no XW_BSPFACE_VISIBLE on another; both,
	// and a lit face, start with stale light-map fields.
	TPtr<CXW_Surface> spDark = Surface("DARK", 0);
	const int iDark = spModel->AddSurface(spDark);
	int iUnlitSurface = -1, iInvisible = -1, iLit = -1;
	for (int f = 0; f < spModel->m_lFaces.Len(); f++)
	{
		CBSP_FaceZdk& Face = spModel->m_lFaces[f];
		if (!(Face.m_Flags & XW_BSPFACE_VISIBLE))
			continue;
		if (iUnlitSurface < 0)
		{
			iUnlitSurface = f;
			Face.SetSurface(iDark);
		}
		else if (iInvisible < 0)
		{
			iInvisible = f;
			Face.m_Flags &= uint16(~XW_BSPFACE_VISIBLE);
		}
		else if (iLit < 0)
			iLit = f;
		else
			continue;
		Face.m_Flags |= XW_BSPFACE_LIGHTMAP | XW_BSPFACE_LIGHTFLAG8 | XW_BSPFACE_LIGHTFLAG400;
		Face.SetLightInfo(5, 3);
	}
	ASSERT_GE(iLit, 0);
	// A bright light in one corner, too short to reach the far corner.
	TPtr<CZdk_Tracer> spTracer = RoomTracer(spModel, {PointLight(F(40, 40, 40), 150.0f, F(4000, 2000, 1000))});
	{
		CLogCapture Log;
		spModel->Light_Build(spTracer, 0, 16.0f, 0, 64, 2);
	}
	for (int f : {iUnlitSurface, iInvisible})
	{
		const CBSP_FaceZdk& Face = spModel->m_lFaces[f];
		EXPECT_EQ(Face.m_nLightInfo, 0) << f;
		EXPECT_EQ(Face.m_iLightInfo, 0) << f;
		EXPECT_FALSE(Face.m_Flags & (XW_BSPFACE_LIGHTMAP | XW_BSPFACE_LIGHTFLAG8 | XW_BSPFACE_LIGHTFLAG400)) << f;
	}
	EXPECT_FALSE(spModel->m_lFaces[iLit].m_Flags & (XW_BSPFACE_LIGHTFLAG8 | XW_BSPFACE_LIGHTFLAG400));
	int nDark = 0, nBright = 0;
	for (int f = 0; f < spModel->m_lFaces.Len(); f++)
	{
		const CBSP_FaceZdk& Face = spModel->m_lFaces[f];
		const bool bLit = (Face.m_Flags & XW_BSPFACE_VISIBLE) && Face.m_iSurface != iDark;
		if (!bLit)
			continue;
		// Every lit face: exactly one map of its own.
		ASSERT_EQ(Face.m_nLightInfo, 1) << f;
		EXPECT_TRUE(Face.m_Flags & XW_BSPFACE_LIGHTMAP) << f;
		CImage& Map = *spModel->m_lspLightMaps[Face.m_iLightInfo];
		bool bAllAmbient = true;
		ForTexels(Map, [&](const CVec3Dfp32& c) {
			const fp32 m = std::max(c.x, std::max(c.y, c.z));
			EXPECT_LE(m, 255.0f);
			if (m == 255.0f)
			{
				// Saturated: the light's hue, 4 : 2 : 1, is kept.
				EXPECT_NEAR(c.y / c.x, 0.5f, 1e-4f);
				EXPECT_NEAR(c.z / c.x, 0.25f, 1e-4f);
				nBright++;
			}
			else
				for (int k = 0; k < 3; k++)
					EXPECT_GE(c.k[k], Ambient.k[k]);
			bAllAmbient &= c == Ambient;
		});
		nDark += bAllAmbient;
	}
	EXPECT_GT(nDark, 0) << "the faces the light does not reach hold the ambient colour";
	EXPECT_GT(nBright, 0);
	EXPECT_EQ(spModel->m_lspLightMaps.Len(), spModel->m_lLightMapInfo.Len());
}

// ---------------------------------------------------------------------------------
// Where the samples lie
// ---------------------------------------------------------------------------------
TEST(ZdkLightMap, SupersamplesAreCentredOnTheirTexelPoint)
{
	NTestSupport::CRenderEnv Env;
	NTestSupport::CCaptureScene Capture;
	ASSERT_TRUE(Capture.m_spRC);
	TPtr<CCaptureBuffer> spBuffer = Capture.m_spRC->GetCaptureBuffer();
	for (int a : {0, 2})
	{
		spBuffer->Clear();
		TPtr<CXR_BSP_Model> spModel = LitFaceModel();
		spModel->m_spCapture = Capture.m_spRC;
		const int iFace = AddLitSquare(*spModel, 0, 0, 64);
		TPtr<CZdk_Tracer> spTracer = Tracer({}, {});
		CLogCapture Log;
		spModel->Light_BuildFace(spTracer, 0, iFace, 16.0f, a);
		const std::vector<CWire> lWires = Wires(*spBuffer);
		const int k = 1 << a, W = 6 * k;
		ASSERT_EQ(int(lWires.size()), W * W) << a;
		for (int y = 0; y < W; y++)
			for (int x = 0; x < W; x++)
			{
				const CWire& Wire = lWires[size_t(y * W + x)];
				// Texel (x / k, y / k) at 16 per texel; its k x k samples spread evenly
				// round it.
				const fp32 ex = 16.0f * fp32(x / k) + (a ? 16.0f * ((fp32(x % k) + 0.5f) / fp32(k) - 0.5f) : 0.0f);
				const fp32 ey = 16.0f * fp32(y / k) + (a ? 16.0f * ((fp32(y % k) + 0.5f) / fp32(k) - 0.5f) : 0.0f);
				EXPECT_NEAR(Wire.m_p0.x, ex, 1e-4f) << a << " " << x << " " << y;
				EXPECT_NEAR(Wire.m_p0.y, ey, 1e-4f) << a << " " << x << " " << y;
				EXPECT_EQ(Wire.m_p0.z, 0.0f);
				EXPECT_EQ(Wire.m_p1 - Wire.m_p0, F(0, 0, 1)); // along the normal
				EXPECT_EQ(Wire.m_Color, 0xff00ffffu);
			}
		EXPECT_EQ(spModel->m_lspLightMaps[0]->GetWidth(), 6);
	}
}

TEST(ZdkLightMap, SamplesInsideAWallArePulledOntoTheFace)
{
	NTestSupport::CRenderEnv Env;
	NTestSupport::CCaptureScene Capture;
	ASSERT_TRUE(Capture.m_spRC);
	// Walls thicker than the 1.5 texels a face's grid reaches past the face.
	TPtr<CXR_BSP_Model> spModel = RoomModel(V(256, 256, 128), 64.0);
	// Spline faces outside the face's parameter square, in solid, are reflected back.
	spModel->m_lspSplineBrushes.Add(SplinePatch(0, 0, 256, 256, 1, 0, 0, 256, 256));
	spModel->m_spCapture = Capture.m_spRC;
	TPtr<CZdk_Tracer> spTracer = RoomTracer(spModel, {});
	{
		CLogCapture Log;
		spModel->Light_Build(spTracer, 0, 32.0f, 1, 64, 2);
	}
	int nFloorSamples = 0, nOnWall = 0, nMoved = 0, nSpline = 0;
	for (const CWire& W : Wires(*Capture.m_spRC->GetCaptureBuffer()))
	{
		const bool bPolygonSample = W.m_Color == 0xff00ffffu && W.m_p0.z == 0.0f && W.m_p1.z == 1.0f;
		if (bPolygonSample)
		{
			// The grid of a floor face reaches 1.5 texels past it; what lies under the
			// walls is pulled onto the floor's edge.
			nFloorSamples++;
			EXPECT_GE(W.m_p0.x, 0.0f);
			EXPECT_LE(W.m_p0.x, 256.0f);
			EXPECT_GE(W.m_p0.y, 0.0f);
			EXPECT_LE(W.m_p0.y, 256.0f);
			nOnWall += W.m_p0.x == 256.0f || W.m_p0.y == 256.0f;
		}
		if (W.m_Color == 0xff4040ffu || W.m_Color == 0xffffffffu)
		{
			// A spline sample, lifted off the patch: inside the room once reflected.
			nSpline++;
			nMoved += W.m_Color == 0xffffffffu;
			EXPECT_GE(W.m_p0.x, 0.0f);
			EXPECT_LE(W.m_p0.x, 256.0f);
			EXPECT_GE(W.m_p0.y, 0.0f);
			EXPECT_LE(W.m_p0.y, 256.0f);
		}
	}
	EXPECT_GT(nFloorSamples, 0);
	EXPECT_GT(nOnWall, 0);
	EXPECT_GT(nSpline, 0);
	EXPECT_GT(nMoved, 0) << "the outer half-texel samples of a supersampled patch lie past its edges";
}

// ---------------------------------------------------------------------------------
// Messages and errors
// ---------------------------------------------------------------------------------
TEST(ZdkLightMap, AMappingAtRightAnglesToTheFaceIsReportedAndLit)
{
	TPtr<CXR_BSP_Model> spModel = LitFaceModel();
	const int iFace = AddSquare(*spModel, 0, 0, 32, 0, true);
	CXR_PlaneMapping Skew; // U x V lies in the floor
	Skew.m_U = F(1, 0, 0);
	Skew.m_V = F(0, 0, 1);
	spModel->m_lFaces[iFace].SetMapping(spModel->AddMapping(Skew));
	const int iGood = AddLitSquare(*spModel, 100, 0, 32);
	TPtr<CZdk_Tracer> spTracer = Tracer({}, {});
	CLogCapture Log;
	spModel->Light_BuildFace(spTracer, 0, iGood, 16.0f, 0);
	EXPECT_FALSE(Log.HasPart("Mysko"));
	EXPECT_FALSE(Log.HasPart("LMOrigo"));
	spModel->Light_BuildFace(spTracer, 0, iFace, 16.0f, 0);
	const CVec3Dfp64 N(0, 0, 1), Nt(0, -1, 0);
	EXPECT_EQ(Log.Count(std::string("Mysko mappning. (N: ") + N.GetString().Str() + "  Nt: " + Nt.GetString().Str() + ")"), 1);
	for (int v = 0; v < 4; v++)
		EXPECT_EQ(Log.Count(CStr("     Vert %d = ", v).Str()), 1) << v;
	// b = 1: U' = U, V' = V - Nt, which leaves the plane.
	EXPECT_EQ(Log.Count(CStr("(Up\xB7n) = %f,   (Vp\xB7n) = %f,  n = %s", 0.0, std::sqrt(0.5), N.GetString().Str()).Str()), 1);
	EXPECT_EQ(Log.Count(CStr("(Ut\xB7nt) = %f,   (Vt\xB7nt) = %f,  nt = %s", 0.0, 0.0, Nt.GetString().Str()).Str()), 1);
	EXPECT_EQ(Log.Count(CStr("U = %s, V = %s", V(1, 0, 0).GetString().Str(), V(0, 1, 1).GetString().Str()).Str()), 1);
	EXPECT_EQ(Log.Count("LMOrigo dist "), 1);
	EXPECT_EQ(spModel->m_lFaces[iFace].m_nLightInfo, 1) << "lighting goes on";
}

TEST(ZdkLightMap, RaisedErrorsNameTheirFunctions)
{
	TPtr<CXR_BSP_Model> spModel = LitFaceModel();
	const int iFace = AddLitSquare(*spModel, 0, 0, 64);
	TPtr<CZdk_Tracer> spTracer = Tracer({}, {});
	CLogCapture Log;
	// The info list and the image list out of step.
	spModel->m_lLightMapInfo.Add(CBSP_LightMapInfo());
	EXPECT_EQ(RaisedOf([&] { spModel->Light_BuildFace(spTracer, 0, iFace, 16.0f, 0); }), CRaised("Internal error.", "class CXR_BSP_Model::Light_BuildFace"));
	spModel->m_lLightMapInfo.Clear();
	spModel->m_lspLightMaps.Clear();
	// A texel size the info record's byte cannot hold, given or grown to.
	for (fp32 T : {256.0f, 300.0f})
	{
		const CRaised R = RaisedOf([&] { spModel->Light_BuildFace(spTracer, 0, iFace, T, 0); });
		EXPECT_EQ(R.second, "class CXR_BSP_Model::Light_BuildFace");
		EXPECT_NE(R.first.find("Face 0: light-map texel size "), std::string::npos) << R.first;
		EXPECT_NE(R.first.find("at most 255"), std::string::npos) << R.first;
	}
	const int iHuge = AddLitSquare(*spModel, 0, 0, 40000);
	EXPECT_NE(RaisedOf([&] { spModel->Light_BuildFace(spTracer, 0, iHuge, 16.0f, 0); }).first.find(CStr("Face %d: light-map texel size 319", iHuge).Str()),
		std::string::npos);
	EXPECT_EQ(spTracer->GetCurrentBound(), 0);
	EXPECT_EQ(spModel->m_lspLightMaps.Len(), 0);
	EXPECT_EQ(RaisedOf([&] { spModel->Light_Build(spTracer, 0, 16.0f, 5, 64, 1); }).first, "Invalid supersampling exponent 5: 0 to 4 are allowed.");
	EXPECT_EQ(RaisedOf([&] { spModel->Light_Build(nullptr, 0, 16.0f, 0, 64, 1); }), CRaised("No tracer given.", "class CXR_BSP_Model::Light_Build"));
}

TEST(ZdkLightMap, TexelSizesBelowOneUseOneWithAWarning)
{
	for (const char* pRes : {"0.5", "0", "none"})
	{
		TPtr<CXR_BSP_Model> spModel = LitFaceModel();
		spModel->m_lspSurfaces[SURFACE_WALL]->m_spKeys = new CKeyContainer;
		spModel->m_lspSurfaces[SURFACE_WALL]->m_spKeys->AddKey("LIGHTMAPRES", pRes);
		const int iFace = AddLitSquare(*spModel, 0, 0, 4);
		spModel->m_lspSplineBrushes.Add(SplinePatch(0, 0, 4, 4, 0, 0, SURFACE_WALL, 4, 4));
		TPtr<CZdk_Tracer> spTracer = Tracer({}, {});
		CLogCapture Log;
		spModel->Light_Build(spTracer, 0, 1.0f, 0, 64, 1);
		EXPECT_EQ(Log.Count("WARNING: Light-map texel size 1.000 x LIGHTMAPRES "), 1) << pRes;
		EXPECT_TRUE(Log.HasPart("of surface WALL is below 1: 1 is used.")) << pRes;
		ASSERT_EQ(spModel->m_lLightMapInfo.Len(), 2);
		EXPECT_EQ(spModel->m_lLightMapInfo[0].m_CoordBias, 1);
		EXPECT_EQ(spModel->m_lLightMapInfo[1].m_CoordBias, 1);
		EXPECT_EQ(spModel->m_lspLightMaps[0]->GetWidth(), 6); // 4 / 1 + 2.5
		EXPECT_EQ(spModel->m_lFaces[iFace].m_nLightInfo, 1);
	}
}

TEST(ZdkLightMap, FacesOfManyVerticesAreLitWhole)
{
	TPtr<CXR_BSP_Model> spModel = LitFaceModel();
	const int iDisc = NBSPBoxTest::AddDisc(*spModel, 100, 0, 0, 100);
	spModel->m_lFaces[iDisc].SetSurface(SURFACE_WALL);
	MapFace(*spModel, iDisc);
	TPtr<CZdk_Tracer> spTracer = Tracer({}, {DirectionalLight(F(0, 0, -1))});
	CLogCapture Log;
	spModel->Light_BuildFace(spTracer, 0, iDisc, 8.0f, 1);
	ASSERT_EQ(spModel->m_lFaces[iDisc].m_nLightInfo, 1);
	CImage& Map = *spModel->m_lspLightMaps[0];
	EXPECT_EQ(Map.GetWidth(), 27);
	EXPECT_EQ(Map.GetHeight(), 27);
	EXPECT_EQ(Texel(Map, 13, 13), F(255, 255, 255));
}

// ---------------------------------------------------------------------------------
// The driver
// ---------------------------------------------------------------------------------
TEST(ZdkLightMap, TheDriverLogsResetsAndListsTheLitFaces)
{
	TPtr<CXR_BSP_Model> spModel = RoomModel();
	spModel->m_lspSplineBrushes.Add(SplinePatch(40, 40, 120, 120, 2, 4, 0, 80, 80));
	spModel->m_lspSplineBrushes.Add(SplinePatch(140, 40, 220, 120, 2, 0, 0, 80, 80));
	TPtr<CXW_Surface> spDark = Surface("DARK", 0);
	spModel->m_lspSplineBrushes[1]->m_lFaces[0].m_iSurface = uint32(spModel->AddSurface(spDark));
	// Bad faces: two vertices, a vertex run past the index list, a vertex index past the
	// vertices.
	const int nIndices = spModel->m_liVertices.Len(), nVertices = spModel->m_lVertices.Len();
	CBSP_FaceZdk Bad = spModel->m_lFaces[0];
	Bad.SetVertices(0, 2);
	spModel->m_lFaces.Add(Bad);
	Bad.SetVertices(nIndices - 2, 4);
	spModel->m_lFaces.Add(Bad);
	spModel->m_liVertices.Add(uint32(nVertices + 5));
	Bad.SetVertices(nIndices, 1);
	spModel->m_lFaces.Add(Bad);
	// What an earlier run left.
	for (int i = 0; i < spModel->m_lPortalLeaves.Len(); i++)
		spModel->m_lPortalLeaves[i].m_iLightVolume = 7, spModel->m_lPortalLeaves[i].m_LastHalf = 9;
	spModel->m_lLightVertices.Add(5);
	spModel->m_lLightWorkF.Add(F(1, 2, 3));
	spModel->m_lLightVolumes.SetLen(3);
	ASSERT_GT(spModel->m_lPortals.Len(), 0);

	TPtr<CZdk_Tracer> spTracer = RoomTracer(spModel, {PointLight(F(128, 128, 64), 300.0f, F(255, 255, 255)), DirectionalLight(F(0, 0, -1))});
	CLogCapture Log;
	spModel->Light_Build(spTracer, 0, 32.0f, 0, 64, 2);
	const std::vector<std::string> lLines = Log.Lines();
	EXPECT_EQ(Log.Count("WARNING: Bad face. 2 vertices"), 1);
	EXPECT_EQ(Log.Count(CStr("WARNING: Bad face. Index-index out of range. iiv %d, nv 4, niV %d", nIndices - 2, nIndices + 1).Str()), 1);
	EXPECT_EQ(Log.Count(CStr("WARNING: Bad face. Vertex-Index out of range. iv %d, niV %d", nVertices + 5, nVertices).Str()), 1);
	// The steps, in order.
	const std::vector<std::string> lSteps = {"Box ", "        Shadow objects: 1", "        nLights: 2", "        Rendering light octtree...",
		"        Compiling light octtree...", CStr("        Rendering polygons (%d)", spModel->m_lFaces.Len()).Str(),
		"        Rendering spline-surfaces (2)", "Creating lightmap clusters... ", "Total:  "};
	size_t iLine = 0;
	for (const std::string& Step : lSteps)
	{
		while (iLine < lLines.size() && lLines[iLine].rfind(Step, 0) != 0)
			iLine++;
		EXPECT_LT(iLine, lLines.size()) << Step;
	}
	EXPECT_TRUE(lLines.back().rfind("Total:  ", 0) == 0 && lLines.back().find(" ms") != std::string::npos) << lLines.back();
	EXPECT_TRUE(spModel->m_spLightOcttree);
	for (int i = 0; i < spModel->m_lPortalLeaves.Len(); i++)
	{
		EXPECT_EQ(spModel->m_lPortalLeaves[i].m_iLightVolume, 0);
		EXPECT_EQ(spModel->m_lPortalLeaves[i].m_LastHalf, 0);
	}
	EXPECT_EQ(spModel->m_lLightVertices.Len(), 0);
	EXPECT_EQ(spModel->m_lLightWorkF.Len(), 0);
	EXPECT_EQ(spModel->m_lLightVolumes.Len(), 0);
	EXPECT_EQ(spModel->m_liSplineWork.Len(), 2) << "every spline brush assigned to its leaf";
	EXPECT_GT(spModel->m_liSplineWork[0], 0);

	// The listing for the layout: polygon faces with maps in order, then spline faces.
	CLMIList lLMI;
	spModel->Light_ListLightmappedFaces(lLMI);
	std::vector<int> lExpected;
	int nListed = 0;
	for (int f = 0; f < spModel->m_lFaces.Len(); f++)
	{
		const CBSP_FaceZdk& Face = spModel->m_lFaces[f];
		if (!(Face.m_Flags & XW_BSPFACE_LIGHTMAP))
			continue;
		ASSERT_LT(nListed, lLMI.Len());
		EXPECT_EQ(lLMI[nListed].m_iLMI, int(Face.m_iLightInfo));
		EXPECT_EQ(lLMI[nListed].m_nLMI, 1);
		EXPECT_EQ(lLMI[nListed].m_iSurface, int(Face.m_iSurface));
		EXPECT_EQ(lLMI[nListed].m_pModel, spModel.Get());
		nListed++;
	}
	ASSERT_EQ(lLMI.Len(), nListed + 1) << "the lit spline face, not the dark-surface one";
	const CSplineBrush_Face& Spline = spModel->m_lspSplineBrushes[0]->m_lFaces[0];
	EXPECT_EQ(lLMI[nListed].m_iLMI, int(Spline.m_iLightMapInfo));
	EXPECT_EQ(lLMI[nListed].m_iLMI, spModel->m_lLightMapInfo.Len() - 1);
	EXPECT_FALSE(spModel->m_lspSplineBrushes[1]->m_lFaces[0].m_Flags & SPLINEBRUSH_FACE_LIGHTMAPPED);

	// Lit again: the same maps.
	const CLightSnapshot First = Snapshot(*spModel, {});
	{
		CLogCapture Again;
		spModel->Light_Build(spTracer, 0, 32.0f, 0, 64, 2);
	}
	EXPECT_TRUE(Snapshot(*spModel, {}) == First);
}

// ---------------------------------------------------------------------------------
// The sample map
// ---------------------------------------------------------------------------------
TEST(ZdkLightMap, TheSampleMapIsLitAsTheCompileLightsIt)
{
	NTestSupport::CSurfaceContextScope SC;
	NTestSupport::CSystemScope System;
	CLogCapture Log;
	TPtr<CXWorld> spWorld = new CXWorld;
	spWorld->m_lspSurfaces = CXW_Surface::ParseScript(CStr(ZDK_SAMPLES "/maps/tworooms.xtx"));
	spWorld->m_ContentRoot = ZDK_SAMPLES "/maps";
	ASSERT_EQ(RaisedOf([&] { spWorld->AddMap(CStr(ZDK_SAMPLES "/maps/tworooms.xmp"), 0); }), CRaised("", ""));
	ASSERT_GE(spWorld->m_lspModels.Len(), 1);
	CXR_BSP_Model& Model = *spWorld->m_lspModels[0];
	ASSERT_EQ(RaisedOf([&] { Model.BuildBSP(0); }), CRaised("", ""));

	// The tracer as the world's light build fills it: every entity whose class begins
	// with "LIGHT" as a light, the world model as a shadow caster at the identity.
	TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
	int nLights = 0;
	CVec3Dfp64 LightPos(0, 0, 0);
	for (int i = 0; i < spWorld->m_lspObjectAttributes.Len(); i++)
	{
		CRegistry* pKeys = spWorld->m_lspObjectAttributes[i];
		const CRegistry* pClass = pKeys->FindChild("CLASSNAME");
		if (!pClass || CStr(pClass->GetThisValue()).UpperCase().Find("LIGHT") != 0)
			continue;
		CZdk_Tracer_Light Light;
		Light.ReadKeys(pKeys);
		spTracer->AddLight(Light);
		if (Light.m_Range == 256.0f)
			LightPos = CVec3Dfp64(Light.m_Placement.k[3][0], Light.m_Placement.k[3][1], Light.m_Placement.k[3][2]);
		nLights++;
	}
	// The stand in the second room and the lamp of the pillar clone (inside its brush).
	ASSERT_EQ(nLights, 2);
	EXPECT_EQ(LightPos.x, 400.0);
	spTracer->AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(spWorld->m_lspModels[0])), Identity());
	CMat4Dfp64 Placement = Identity();
	for (int k = 0; k < 3; k++)
		Placement.k[3][k] = Model.m_LightRenderPos[0].k[k];
	spTracer->SetTransform(Placement);
	Model.Light_Build(spTracer, 0, 16.0f, 1, 64, 2);
	EXPECT_TRUE(Log.HasPart("        nLights: 2"));

	// The floor texel nearest the light lies above the ambient colour; the one in the far
	// corner of the other room equals it.
	const CVec3Dfp32 Ambient = Model.m_LightAmbient;
	auto FloorTexel = [&](fp64 _x, fp64 _y, CVec3Dfp32& _Color) {
		for (int f = 0; f < Model.m_lFaces.Len(); f++)
		{
			const CBSP_FaceZdk& Face = Model.m_lFaces[f];
			if (!IsFloor(Model, f) || !(Face.m_Flags & XW_BSPFACE_LIGHTMAP))
				continue;
			CBox3Dfp64 B(V(1e9, 1e9, 1e9), V(-1e9, -1e9, -1e9));
			for (int v = 0; v < Face.m_nVertices; v++)
				B.Expand(Model.m_lVertices[int(Model.m_liVertices[Face.m_iiVertices + v])]);
			if (_x < B.m_Min.x || _x > B.m_Max.x || _y < B.m_Min.y || _y > B.m_Max.y)
				continue;
			// The texel whose point is nearest: texel (x, y) lies at s = smin + x T,
			// t = tmin + y T of the face's mapping.
			const CXR_PlaneMapping& M = Model.m_lMappings[Face.m_iMapping];
			auto ST = [&M](const CVec3Dfp64& _p, fp64& _s, fp64& _t) {
				_s = (fp64(M.m_U.x) * _p.x + fp64(M.m_U.y) * _p.y + fp64(M.m_U.z) * _p.z) / fp64(M.m_U.LengthSqr()) + M.m_UOffset;
				_t = (fp64(M.m_V.x) * _p.x + fp64(M.m_V.y) * _p.y + fp64(M.m_V.z) * _p.z) / fp64(M.m_V.LengthSqr()) + M.m_VOffset;
			};
			fp64 sMin = 1e9, tMin = 1e9, s, t;
			for (int v = 0; v < Face.m_nVertices; v++)
			{
				ST(Model.m_lVertices[int(Model.m_liVertices[Face.m_iiVertices + v])], s, t);
				sMin = std::min(sMin, s);
				tMin = std::min(tMin, t);
			}
			ST(V(_x, _y, 0), s, t);
			CImage& Map = *Model.m_lspLightMaps[Face.m_iLightInfo];
			const int T = Model.m_lLightMapInfo[Face.m_iLightInfo].m_CoordBias;
			const int x = std::min(Map.GetWidth() - 1, int(std::lround((s - sMin) / T)));
			const int y = std::min(Map.GetHeight() - 1, int(std::lround((t - tMin) / T)));
			_Color = Texel(Map, x, y);
			return true;
		}
		return false;
	};
	CVec3Dfp32 Near, Far;
	ASSERT_TRUE(FloorTexel(LightPos.x, LightPos.y, Near));
	ASSERT_TRUE(FloorTexel(8, 8, Far));
	EXPECT_GT(Near.x, Ambient.x + 20.0f);
	EXPECT_GT(Near.y, Ambient.y);
	EXPECT_EQ(Far, Ambient);
}

// The tree walk lights the faces of every leaf below a node, each as a single face
// build does; a leaf alone lights its own faces; an index that is no node does nothing.
TEST(ZdkLightMap, TheTreeWalkLightsTheFacesOfEveryLeafBelowANode)
{
	auto Lit = [] {
		TPtr<CXR_BSP_Model> spModel = GeneratedWorld(1, 3, 7);
		LightAllSurfaces(*spModel);
		return spModel;
	};
	auto SunTracer = [] { return Tracer({}, {DirectionalLight(F(0.3f, 0.2f, -1))}); };
	TPtr<CXR_BSP_Model> spWalked = Lit(), spSingly = Lit();
	ASSERT_GT(spWalked->m_lNodes.Len(), 2);
	ASSERT_TRUE(spWalked->m_lNodes[1].IsNode());
	CLogCapture Log;
	spWalked->Light_BuildFaces_r(1, SunTracer(), 0, 16.0f, 0);

	// The faces the leaves hold, each lit once on its own.
	std::vector<bool> lInLeaf(size_t(spSingly->m_lFaces.Len()), false);
	int iLeaf = -1;
	for (int n = 1; n < spSingly->m_lNodes.Len(); n++)
	{
		const auto& Node = spSingly->m_lNodes[n];
		if (!Node.IsLeaf())
			continue;
		if (Node.m_nFaces && iLeaf < 0)
			iLeaf = n;
		for (int f = 0; f < Node.m_nFaces; f++)
			lInLeaf[size_t(spSingly->m_liFaces[Node.m_iiFaces + f])] = true;
	}
	TPtr<CZdk_Tracer> spTracer = SunTracer();
	int nLeafFaces = 0;
	for (int f = 0; f < spSingly->m_lFaces.Len(); f++)
		if (lInLeaf[size_t(f)])
		{
			spSingly->Light_BuildFace(spTracer, 0, f, 16.0f, 0);
			nLeafFaces++;
		}
	ASSERT_GT(nLeafFaces, 0);
	int nLit = 0;
	for (int f = 0; f < spWalked->m_lFaces.Len(); f++)
	{
		EXPECT_EQ(spWalked->m_lFaces[f].m_nLightInfo, spSingly->m_lFaces[f].m_nLightInfo) << f;
		nLit += spWalked->m_lFaces[f].m_nLightInfo > 0;
	}
	EXPECT_GT(nLit, 0);
	// A face standing in several leaves is lit again in each.
	EXPECT_GE(spWalked->m_lspLightMaps.Len(), spSingly->m_lspLightMaps.Len());

	// From one leaf: only that leaf's faces; from index 0: nothing.
	TPtr<CXR_BSP_Model> spLeaf = Lit();
	ASSERT_GT(iLeaf, 0);
	spLeaf->Light_BuildFaces_r(0, SunTracer(), 0, 16.0f, 0);
	EXPECT_EQ(spLeaf->m_lspLightMaps.Len(), 0);
	spLeaf->Light_BuildFaces_r(iLeaf, SunTracer(), 0, 16.0f, 0);
	const auto& Leaf = spLeaf->m_lNodes[iLeaf];
	for (int f = 0; f < spLeaf->m_lFaces.Len(); f++)
	{
		bool bInThisLeaf = false;
		for (int k = 0; k < Leaf.m_nFaces; k++)
			bInThisLeaf |= spLeaf->m_liFaces[Leaf.m_iiFaces + k] == uint32(f);
		if (!bInThisLeaf)
		{
			EXPECT_EQ(spLeaf->m_lFaces[f].m_nLightInfo, 0) << f;
		}
	}
}
