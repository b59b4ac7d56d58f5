// CXR_Util::Render_Surface: the passes a surface key frame becomes in the vertex-buffer
// manager (priorities, texture units, blend, depth and alpha state, colours, fog
// inside the pass or in passes of its own, lighting passes, debug overlays), the
// copies of stored geometry an operator needs, and the refusals.
#include "XRUtil.h"

#include "MRTC_ObjectManager.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRC_Capture.h"
#include "Raster/MRC_Light.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Raster/MXR_VBContext.h"
#include "Raster/MXR_VBManager.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"
#include "SurfaceContextScope.h"
#include "TestEngine.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "XRFogState.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"
#include "XRVBOperator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NTestSupport;

// An operator of the tests: it cannot work on stored geometry, and notes the source
// records it was handed (their VB ID and first position) and the units it was given.
class CXR_VBOperator_RSTest : public CXR_VBOperator
{
	MRTC_DECLARE;

public:
	static std::vector<std::pair<int, CVec3Dfp32>> ms_lSeen;
	static int ms_iTexChannelNext; // what the operator raises the highest unit to; -1 leaves it
	static bool ms_bFail;
	static bool ms_bFailFinish;
	CStr GetDesc() override { return CStr("Render test."); }
	int GetNumParams() override { return 0; }
	const CXR_VBOperatorParamDesc* GetParamDesc() override { return nullptr; }
	bool OnOperate(CXR_VBOperatorContext& _Ctx, const CXW_LayerOperation&, CXR_VertexBuffer* _pSrc, CXR_VertexBuffer*) override
	{
		ms_lSeen.push_back({_pSrc->m_VBID, _pSrc->m_pV ? _pSrc->m_pV[0] : CVec3Dfp32(-1, -1, -1)});
		if (ms_iTexChannelNext >= 0)
			_Ctx.m_iTexChannelNext = ms_iTexChannelNext;
		return !ms_bFail;
	}
	bool OnOperateFinish(CXR_VBOperatorContext&, const CXW_LayerOperation&, CXR_VertexBuffer*, CXR_VertexBuffer*) override
	{
		return !ms_bFailFinish;
	}
	bool OnTestHWAccelerated(CXR_VBOperatorContext&, CXR_VertexBuffer*, const CXW_LayerOperation&) override { return false; }
};
MRTC_IMPLEMENT_DYNAMIC(CXR_VBOperator_RSTest, CXR_VBOperator);
std::vector<std::pair<int, CVec3Dfp32>> CXR_VBOperator_RSTest::ms_lSeen;
int CXR_VBOperator_RSTest::ms_iTexChannelNext = -1;
bool CXR_VBOperator_RSTest::ms_bFail = false;
bool CXR_VBOperator_RSTest::ms_bFailFinish = false;

namespace
{
const int G = XW_LAYERFLAGS_GROUP;
const int LIT = XW_LAYERFLAGS_LIGHTING;
const fp32 kBase = 10.0f;
const fp32 kOfs = 0.0001f;

// One layer: texture ID, flags, raster mode, colour and operators.
struct CLayer
{
	int m_TextureID;
	uint32 m_Flags;
	int m_RasterMode;
	uint32 m_Color;
	std::vector<const char*> m_lOperators;
};

spCXW_Surface MakeSurface(const std::vector<CLayer>& _lLayers, uint32 _SurfFlags = 0)
{
	spCXW_Surface spSurf = new CXW_Surface;
	spSurf->m_Name = "RSURF";
	spSurf->SetNumSequences(1);
	spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
	for (const CLayer& L : _lLayers)
	{
		CXW_SurfaceLayer Layer;
		Layer.SetTextureName("T");
		Layer.m_Flags = L.m_Flags;
		Layer.m_RasterMode = uint8(L.m_RasterMode);
		Layer.m_Color = CPixel32(L.m_Color);
		Layer.m_lOper.SetLen(int(L.m_lOperators.size()));
		for (size_t i = 0; i < L.m_lOperators.size(); i++)
			Layer.m_lOper[int(i)].SetOperatorName(L.m_lOperators[i]);
		Layer.m_nOper = int(L.m_lOperators.size());
		spSurf->GetBaseFrame()->m_lTextures.Add(Layer);
	}
	spSurf->Init(); // group lengths and operator IDs
	spSurf->m_Flags |= _SurfFlags;
	for (int i = 0; i < int(_lLayers.size()); i++)
		spSurf->GetBaseFrame()->m_lTextures[i].m_TextureID = _lLayers[size_t(i)].m_TextureID;
	return spSurf;
}

// A render context whose texture-unit count a test sets.
class CUnitsRC : public CRecordingRC
{
public:
	void SetUnits(int _n) { m_GlobalVar10 = _n; }
};

// A container of one stored buffer: four vertices at x = 100 .. 103.
class CStoredVB : public CXR_VBContainer
{
public:
	int m_ID;
	CVec3Dfp32 m_lV[4] = {CVec3Dfp32(100, 0, 0), CVec3Dfp32(101, 0, 0), CVec3Dfp32(102, 0, 0), CVec3Dfp32(103, 0, 0)};
	CStoredVB() { m_ID = m_pVBContext->AllocID(m_iVBClass, 0); }
	int GetNumLocal() override { return 1; }
	int GetID(int) override { return m_ID; }
	bool Get(int, CRC_VertexBuffer* _pVB, int, CBox3Dfp32*) override
	{
		_pVB->m_nV = 4;
		_pVB->m_pV = m_lV;
		return true;
	}
};

class RenderSurface : public ::testing::Test
{
protected:
	CRenderEnv m_Env;
	CSurfaceContextScope m_SC;
	spCTextureContainer_Plain m_spTextures;
	CUnitsRC m_RC;
	CRC_Viewport m_VP;
	TPtr<CXR_VBManager> m_spVBM;
	CTestEngine m_Engine;
	TPtr<CXR_FogState> m_spFog;
	CVec3Dfp32 m_lV[4] = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), CVec3Dfp32(1, 1, 0), CVec3Dfp32(0, 1, 0)};
	CVec3Dfp32 m_lN[4] = {CVec3Dfp32(0, 0, 1), CVec3Dfp32(0, 0, 1), CVec3Dfp32(0, 0, 1), CVec3Dfp32(0, 0, 1)};
	CPixel32 m_lCol[4] = {0xFF808080, 0xFF808080, 0xFF808080, 0xFF808080};
	uint16 m_liTri[6] = {0, 1, 2, 0, 2, 3};
	CXR_VertexBuffer m_VB;
	CRC_Attributes m_SrcAttrib;

	void SetUp() override
	{
		auto Flat = [](uint32 _c) {
			return NTextureTest::MakeImage(4, 4, IMAGE_FORMAT_RGBA32, [_c](int, int) { return CPixel32(_c); });
		};
		m_spTextures = new CTextureContainer_Plain;
		m_spTextures->AddTexture(Flat(0xFF000000), CTC_TextureProperties(), 1, "SPECIAL_000000");
		m_spTextures->AddTexture(Flat(0xFF00FF00), CTC_TextureProperties(), 1, "SPECIAL_00ff00");
		m_spTextures->AddTexture(Flat(0xFFFFFFFF), CTC_TextureProperties(), 1, "SPECIAL_FOGTABLE");
		m_spTextures->AddTexture(Flat(0xFFFFFFFF), CTC_TextureProperties(), 1, "SPECIAL_DEPTHFOGTABLE");
		m_spTextures->AddTexture(Flat(0xFFFFFFFF), CTC_TextureProperties(), 1, "SPECIAL_FOGTABLELINEAR");
		m_RC.Create(nullptr, nullptr);
		m_spVBM = NewBegunVBM(m_RC, m_VP, 1 << 16, 256);
		ASSERT_TRUE(m_spVBM);
		m_RC.SetUnits(2);
		m_Engine.m_pVBM = m_spVBM.Get();
		m_Engine.Engine_SetRenderTarget(&m_RC);
		m_Engine.m_pSC = m_SC.m_spSC.Get();
		m_Engine.m_pTC = m_Env.m_spTC.Get();
		m_SrcAttrib.SetDefault();
		m_VB.m_pAttrib = &m_SrcAttrib;
		m_VB.m_nV = 4;
		m_VB.m_pV = m_lV;
		m_VB.m_pN = m_lN;
		m_VB.m_pCol = m_lCol;
		m_VB.Render_IndexedTriangles(m_liTri, 2);
		CXR_VBOperator_RSTest::ms_lSeen.clear();
		CXR_VBOperator_RSTest::ms_iTexChannelNext = -1;
		CXR_VBOperator_RSTest::ms_bFail = false;
		CXR_VBOperator_RSTest::ms_bFailFinish = false;
	}
	void TearDown() override { m_Engine.m_pFogState = nullptr; }

	int TextureID(const char* _pName) { return m_Env.m_spTC->GetTextureID(_pName); }
	// Depth fog from 500 to 2000 in _Color.
	void DepthFog(uint32 _Color)
	{
		m_spFog = new CXR_FogState;
		m_spFog->Create(&m_Engine);
		ASSERT_EQ(m_spFog->DepthFog_Init(500.0f, 2000.0f, CPixel32(_Color), 1.0f), 1);
		m_Engine.m_pFogState = m_spFog.Get();
	}
	bool Render(CXW_Surface* _pSurf, int _Flags = 0, const CXR_RenderSurfExtParam* _pParams = nullptr,
		CXR_VertexBuffer* _pVB = nullptr, CXR_Engine* _pEngine = nullptr)
	{
		CMat4Dfp32 M2W, W2V;
		M2W.Unit();
		W2V.Unit();
		return CXR_Util::Render_Surface(_Flags, _pSurf, _pSurf->GetBaseFrame(), _pEngine ? _pEngine : &m_Engine,
			m_spVBM, &M2W, &W2V, nullptr, _pVB ? _pVB : &m_VB, kBase, kOfs, _pParams);
	}
	std::vector<CXR_VertexBuffer*> Passes()
	{
		std::vector<CXR_VertexBuffer*> l;
		for (int i = 0; i < m_spVBM->GetVBCount(); i++)
			l.push_back(m_spVBM->GetVB(i));
		return l;
	}
};

// One pass as the manager lists it.
struct CPass
{
	fp32 m_Priority;
	int m_RasterMode;
	int m_lTextures[4]; // unit texture IDs; -1: the fog state's black texture
	uint32 m_Color;     // of the first record
	int m_ZCompare;
	uint32 m_FlagsSet;   // attribute flags that must be set
	uint32 m_FlagsClear; // and clear
};

struct CCase
{
	const char* m_pName;
	std::vector<CLayer> m_lLayers;
	int m_Flags;
	int m_Units;
	int m_Fog; // 0 none, 1 depth fog of colour 0, 2 depth fog of 0xFF204060
	int m_LightMap;
	std::vector<CPass> m_lPasses;
	uint32 m_SurfFlags = 0; // the key frame's polygon offset is scale 2, units 3
	bool m_bLights = false; // the parameters carry two lights
};
} // namespace

TEST_F(RenderSurface, PassTable)
{
	const int LE = CRC_COMPARE_LESSEQUAL, EQ = CRC_COMPARE_EQUAL;
	const uint32 FOG = CRC_FLAGS_FOG, ZW = CRC_FLAGS_ZWRITE, CULL = CRC_FLAGS_CULL, POLY = CRC_FLAGS_POLYGONOFFSET;
	const uint32 LIGHTS = 0x80000, WHITE = 0xFFFFFFFF;
	const std::vector<CCase> lCases = {
		{"one replace layer", {{5, 0, CRC_RASTERMODE_NONE, 0xFF112233, {}}}, 0, 2, 0, 0,
			{{kBase, 0, {5, 0, 0, 0}, 0xFF112233, LE, ZW | CULL, FOG}}},
		{"one replace layer, fog in the pass", {{5, 0, CRC_RASTERMODE_NONE, 0xFF112233, {}}}, 0, 2, 2, 0,
			{{kBase, 0, {5, 0, 0, 0}, 0xFF112233, LE, FOG, 0}}},
		{"two grouped and one ungrouped",
			{{11, G, CRC_RASTERMODE_MULTIPLY, 0xFFFFFFFF, {}}, {12, G, CRC_RASTERMODE_ADD, 0xFFFFFFFF, {}},
				{13, XW_LAYERFLAGS_NOZWRITE, CRC_RASTERMODE_ALPHABLEND, 0x80FFFFFF, {}}},
			0, 4, 0, 0, {{kBase, CRC_RASTERMODE_ALPHABLEND, {13, 12, 11, 0}, 0x80FFFFFF, LE, CULL, ZW}}},
		// A lone layer takes the fog in its pass whatever its blend; a "mul" layer over
		// another cannot.
		{"mul under coloured depth fog",
			{{5, 0, CRC_RASTERMODE_NONE, 0xFFFFFFFF, {}}, {6, 0, CRC_RASTERMODE_MULTIPLY, 0xFFFFFFFF, {}}}, 0, 2, 2, 0,
			{{kBase, CRC_RASTERMODE_NONE, {5, 0, 0, 0}, 0xFFFFFFFF, LE, ZW, FOG},
				{kBase + kOfs, CRC_RASTERMODE_MULTIPLY, {6, 0, 0, 0}, 0xFFFFFFFF, LE, ZW, FOG},
				{kBase + 7.0f * kOfs, CRC_RASTERMODE_MULTIPLY, {0, 0, 0, 0}, 0xFFFFFFFF, EQ, FOG, ZW},
				{kBase + 7.5f * kOfs, CRC_RASTERMODE_ADD, {-1, 0, 0, 0}, 0xFFFFFFFF, EQ, FOG, ZW}}},
		{"mul under depth fog of colour 0",
			{{5, 0, CRC_RASTERMODE_NONE, 0xFFFFFFFF, {}}, {6, 0, CRC_RASTERMODE_MULTIPLY, 0xFFFFFFFF, {}}}, 0, 2, 1, 0,
			{{kBase, CRC_RASTERMODE_NONE, {5, 0, 0, 0}, 0xFFFFFFFF, LE, ZW, FOG},
				{kBase + kOfs, CRC_RASTERMODE_MULTIPLY, {6, 0, 0, 0}, 0xFFFFFFFF, LE, ZW, FOG},
				{kBase + 7.0f * kOfs, CRC_RASTERMODE_MULTIPLY, {0, 0, 0, 0}, 0xFFFFFFFF, EQ, FOG, ZW}}},
		{"lone mul layer, fog in the pass", {{5, 0, CRC_RASTERMODE_MULTIPLY, 0xFFFFFFFF, {}}}, 0, 2, 2, 0,
			{{kBase, CRC_RASTERMODE_MULTIPLY, {5, 0, 0, 0}, 0xFFFFFFFF, LE, ZW | FOG, 0}}},
		{"alpha-tested first pass under fog",
			{{5, XW_LAYERFLAGS_NOZWRITE | XW_LAYERFLAGS_ALPHACOMPARE, CRC_RASTERMODE_NONE, 0xFFFFFFFF, {}},
				{6, 0, CRC_RASTERMODE_MULTIPLY, 0xFFFFFFFF, {}}},
			0, 2, 2, 0,
			{{kBase, CRC_RASTERMODE_NONE, {5, 0, 0, 0}, 0xFFFFFFFF, LE, 0, FOG | ZW},
				{kBase + kOfs, CRC_RASTERMODE_MULTIPLY, {6, 0, 0, 0}, 0xFFFFFFFF, LE, ZW, FOG},
				{kBase + 7.0f * kOfs, CRC_RASTERMODE_MULTIPLY, {5, 0, 0, 0}, 0xFFFFFFFF, LE, FOG, ZW},
				{kBase + 7.5f * kOfs, CRC_RASTERMODE_ADD, {5, 0, 0, 0}, 0xFF000000, LE, FOG, ZW}}},
		{"separate lighting", {{5, LIT, CRC_RASTERMODE_NONE, 0xFFFFFFFF, {}}}, RENDERSURFACE_SEPARATELIGHTING, 2, 0, 0,
			{{kBase + kOfs, CRC_RASTERMODE_MULTIPLY, {5, 0, 0, 0}, 0xFFFFFFFF, LE, ZW, 0},
				{kBase - 3.0f, CRC_RASTERMODE_NONE, {0, 0, 0, 0}, 0xFFFFFFFF, LE, 0, 0}}},
		{"lit layer, light map in the next unit", {{5, LIT, CRC_RASTERMODE_NONE, 0xFFFFFFFF, {}}}, 0, 2, 0, 77,
			{{kBase, CRC_RASTERMODE_NONE, {5, 77, 0, 0}, 0xFFFFFFFF, LE, 0, 0}}},
		{"lit group, light map in a pass of its own",
			{{6, G, CRC_RASTERMODE_NONE, 0xFFFFFFFF, {}}, {5, LIT, CRC_RASTERMODE_NONE, 0xFFFFFFFF, {}}}, 0, 2, 0, 77,
			{{kBase, CRC_RASTERMODE_NONE, {5, 6, 0, 0}, 0xFFFFFFFF, LE, 0, 0},
				{kBase + kOfs, CRC_RASTERMODE_MULTIPLY, {77, 0, 0, 0}, 0xFFFFFFFF, EQ, 0, 0}}},
		{"lighting multiply", {{5, LIT, CRC_RASTERMODE_NONE, 0xFF0000FF, {}}}, RENDERSURFACE_LIGHTINGMULTIPLY, 2, 0, 0,
			{{kBase, CRC_RASTERMODE_MULTIPLY, {5, 0, 0, 0}, 0xFFFFFFFF, LE, 0, 0}}},
		{"no lighting", {{5, LIT, CRC_RASTERMODE_NONE, 0xFF0000FF, {}}}, RENDERSURFACE_NOLIGHTING, 2, 0, 0,
			{{kBase, CRC_RASTERMODE_NONE, {5, 0, 0, 0}, 0xFF0000FF, LE, 0, 0}}},
		{"detail skipped, invisible group skipped",
			{{8, XW_LAYERFLAGS_INVISIBLE | G, 0, 0xFFFFFFFF, {}}, {9, 0, 0, 0xFFFFFFFF, {}},
				{7, XW_LAYERFLAGS_DETAIL, 0, 0xFFFFFFFF, {}}, {5, 0, CRC_RASTERMODE_ADD, 0xFFFFFFFF, {}}},
			RENDERSURFACE_NODETAIL, 2, 0, 0, {{kBase, CRC_RASTERMODE_ADD, {5, 0, 0, 0}, 0xFFFFFFFF, LE, 0, 0}}},
		// The surface's polygon offset and "nocull" reach the lighting pass, which then
		// tests depth "lessequal"; the fog passes cull as the first pass. The light map
		// makes the lit group three units, too many for fog in the pass.
		{"polygon offset and no culling, lit group with light map under fog",
			{{6, G, CRC_RASTERMODE_NONE, WHITE, {}}, {5, LIT, CRC_RASTERMODE_NONE, WHITE, {}}}, 0, 2, 2, 77,
			{{kBase, CRC_RASTERMODE_NONE, {5, 6, 0, 0}, WHITE, LE, POLY | ZW, CULL | FOG},
				{kBase + kOfs, CRC_RASTERMODE_MULTIPLY, {77, 0, 0, 0}, WHITE, LE, POLY, CULL | FOG},
				{kBase + 7.0f * kOfs, CRC_RASTERMODE_MULTIPLY, {0, 0, 0, 0}, WHITE, EQ, FOG, ZW | CULL},
				{kBase + 7.5f * kOfs, CRC_RASTERMODE_ADD, {-1, 0, 0, 0}, WHITE, EQ, FOG, ZW | CULL}},
			XW_SURFFLAGS_POLYGONOFFSET | XW_SURFFLAGS_NOCULL},
		{"lit group without light map, the parameters' lights in a pass of their own",
			{{6, G, CRC_RASTERMODE_NONE, WHITE, {}}, {5, LIT, CRC_RASTERMODE_NONE, WHITE, {}}}, 0, 2, 0, 0,
			{{kBase, CRC_RASTERMODE_NONE, {5, 6, 0, 0}, WHITE, LE, CULL, LIGHTS},
				{kBase + kOfs, CRC_RASTERMODE_MULTIPLY, {0, 0, 0, 0}, WHITE, EQ, LIGHTS | CULL, POLY}},
			0, true},
		// Without a light map a lit group of two units cannot take fog in its pass.
		{"lit group without light map or lights under fog, the source colours in a pass of their own",
			{{6, G, CRC_RASTERMODE_NONE, WHITE, {}}, {5, LIT, CRC_RASTERMODE_NONE, WHITE, {}}}, 0, 2, 2, 0,
			{{kBase, CRC_RASTERMODE_NONE, {5, 6, 0, 0}, WHITE, LE, ZW, FOG},
				{kBase + kOfs, CRC_RASTERMODE_MULTIPLY, {0, 0, 0, 0}, WHITE, EQ, 0, FOG | LIGHTS},
				{kBase + 7.0f * kOfs, CRC_RASTERMODE_MULTIPLY, {0, 0, 0, 0}, WHITE, EQ, FOG, ZW},
				{kBase + 7.5f * kOfs, CRC_RASTERMODE_ADD, {-1, 0, 0, 0}, WHITE, EQ, FOG, ZW}}},
		{"separate lighting from the light map", {{5, LIT, CRC_RASTERMODE_NONE, WHITE, {}}},
			RENDERSURFACE_SEPARATELIGHTING, 2, 0, 77,
			{{kBase + kOfs, CRC_RASTERMODE_MULTIPLY, {5, 0, 0, 0}, WHITE, LE, ZW, 0},
				{kBase - 3.0f, CRC_RASTERMODE_NONE, {77, 0, 0, 0}, WHITE, LE, 0, 0}}},
		// Two groups that each fit the units with the light map: fog in both passes.
		{"lit layer over another, fog in the passes and the light map in the next unit",
			{{5, 0, CRC_RASTERMODE_NONE, WHITE, {}}, {6, LIT, CRC_RASTERMODE_ALPHABLEND, WHITE, {}}}, 0, 2, 2, 77,
			{{kBase, CRC_RASTERMODE_NONE, {5, 0, 0, 0}, WHITE, LE, ZW | FOG, 0},
				{kBase + kOfs, CRC_RASTERMODE_ALPHABLEND, {6, 77, 0, 0}, WHITE, LE, ZW | FOG, 0}}},
		// With one unit the light map needs a pass of its own, and the fog too.
		{"lit layer over another on one unit",
			{{5, 0, CRC_RASTERMODE_NONE, WHITE, {}}, {6, LIT, CRC_RASTERMODE_ALPHABLEND, WHITE, {}}}, 0, 1, 2, 77,
			{{kBase, CRC_RASTERMODE_NONE, {5, 0, 0, 0}, WHITE, LE, ZW, FOG},
				{kBase + kOfs, CRC_RASTERMODE_ALPHABLEND, {6, 0, 0, 0}, WHITE, LE, ZW, FOG},
				{kBase + 2.0f * kOfs, CRC_RASTERMODE_MULTIPLY, {77, 0, 0, 0}, WHITE, EQ, 0, FOG},
				{kBase + 7.0f * kOfs, CRC_RASTERMODE_MULTIPLY, {0, 0, 0, 0}, WHITE, EQ, FOG, ZW},
				{kBase + 7.5f * kOfs, CRC_RASTERMODE_ADD, {-1, 0, 0, 0}, WHITE, EQ, FOG, ZW}}},
	};
	CRC_Light lLights[2];
	lLights[0].m_Color = 0xFFFFFFFF;
	lLights[1].m_Color = 0xFF808080;
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		m_spVBM->Begin(&m_RC);
		m_Engine.m_pFogState = nullptr;
		if (Case.m_Fog)
			DepthFog(Case.m_Fog == 1 ? 0 : 0xFF204060);
		m_RC.SetUnits(Case.m_Units);
		spCXW_Surface spSurf = MakeSurface(Case.m_lLayers, Case.m_SurfFlags);
		spSurf->GetBaseFrame()->m_PolygonOffsetScale = 2.0f;
		spSurf->GetBaseFrame()->m_PolygonOffsetUnits = 3.0f;
		CXR_RenderSurfExtParam Params;
		Params.m_TextureIDLightMap = Case.m_LightMap;
		if (Case.m_bLights)
		{
			Params.m_pLights = lLights;
			Params.m_nLights = 2;
		}
		ASSERT_TRUE(Render(spSurf, Case.m_Flags, &Params));
		EXPECT_EQ(m_spVBM->m_nSurfaceRenders, 1);
		const std::vector<CXR_VertexBuffer*> lPasses = Passes();
		ASSERT_EQ(lPasses.size(), Case.m_lPasses.size());
		for (size_t i = 0; i < lPasses.size(); i++)
		{
			SCOPED_TRACE(i);
			const CPass& E = Case.m_lPasses[i];
			const CXR_VertexBuffer* pVB = lPasses[i];
			const CRC_Attributes* pA = pVB->m_pAttrib;
			EXPECT_FLOAT_EQ(pVB->m_Priority, E.m_Priority);
			EXPECT_EQ(pA->m_RasterMode, E.m_RasterMode);
			for (int u = 0; u < 4; u++)
				EXPECT_EQ(pA->m_TextureID[u], E.m_lTextures[u] == -1 ? TextureID("SPECIAL_000000") : E.m_lTextures[u]) << u;
			EXPECT_EQ(uint32(pVB->m_Color), E.m_Color);
			EXPECT_EQ(pA->m_ZCompare, E.m_ZCompare);
			EXPECT_EQ(pA->m_Flags & E.m_FlagsSet, E.m_FlagsSet);
			EXPECT_EQ(pA->m_Flags & E.m_FlagsClear, 0u);
			EXPECT_EQ(pVB->m_nV, 4);
			EXPECT_EQ(pVB->m_pV, m_lV);
			ASSERT_TRUE(pVB->m_pTransform[0]);
			if (pA->m_Flags & POLY)
			{
				EXPECT_EQ(pA->m_PolygonOffsetScale, 2.0f);
				EXPECT_EQ(pA->m_PolygonOffsetUnits, 3.0f);
			}
			if (pA->m_Flags & LIGHTS)
			{
				// White lights are handed on as they are.
				EXPECT_EQ(pA->m_pLights, lLights);
				EXPECT_EQ(pA->m_nLights, 2);
			}
			// A light map is read through coordinate set 1.
			for (int u = 0; u < 4; u++)
			{
				if (pA->m_TextureID[u] == 77)
				{
					EXPECT_EQ(pA->m_iTexCoordSet[u], 1) << u;
				}
			}
		}
		if (lPasses.size() == 4 && lPasses[0]->m_pAttrib->m_AlphaCompare != CRC_COMPARE_ALWAYS)
		{
			// The fog passes test alpha as the first pass does, over its coordinates.
			for (size_t i = 2; i < 4; i++)
			{
				EXPECT_EQ(lPasses[i]->m_pAttrib->m_AlphaCompare, lPasses[0]->m_pAttrib->m_AlphaCompare);
				EXPECT_EQ(lPasses[i]->m_pAttrib->m_AlphaRef, lPasses[0]->m_pAttrib->m_AlphaRef);
			}
			EXPECT_EQ(lPasses[2]->m_pTV[0], lPasses[0]->m_pTV[0]);
		}
		if (Case.m_Fog == 2 && lPasses.size() == 1)
		{
			// Fog inside the pass: the depth fog of the layer pass.
			EXPECT_EQ(uint32(lPasses[0]->m_pAttrib->m_FogColor), 0xFF204060u);
			EXPECT_FLOAT_EQ(lPasses[0]->m_pAttrib->m_FogStart, 500.0f);
			EXPECT_FLOAT_EQ(lPasses[0]->m_pAttrib->m_FogEnd, 2000.0f);
		}
	}
}

TEST_F(RenderSurface, TheLastLayerOfAGroupStandsAlone)
{
	// Under fog: the warning, false and nothing submitted.
	spCXW_Surface spSurf = MakeSurface({{5, 0, CRC_RASTERMODE_NONE, 0xFFFFFFFF, {}}, {6, G, CRC_RASTERMODE_NONE, 0xFFFFFFFF, {}}});
	DepthFog(0xFF204060);
	EXPECT_FALSE(Render(spSurf));
	EXPECT_EQ(m_spVBM->GetVBCount(), 0);
	EXPECT_EQ(m_Env.Written("\xA7" "cf80WARNING: (CXR_Util::Render_Surface) Last layer in surface 'RSURF' was grouped with nothing."), 1);

	// Without fog: the first layer's pass; the open last one is dropped.
	m_Engine.m_pFogState = nullptr;
	EXPECT_TRUE(Render(spSurf));
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	EXPECT_EQ(m_spVBM->GetVB(0)->m_pAttrib->m_TextureID[0], 5);
	EXPECT_EQ(m_Env.Written("\xA7" "cf80WARNING: (CXR_Util::Render_Surface) Last layer in surface 'RSURF' was grouped with nothing."), 1);
}

TEST_F(RenderSurface, AGroupNeedingMoreUnitsThanThereAreIsRefused)
{
	struct
	{
		int m_RCUnits;
		int m_nGrouped; // layers in the group before the last
		bool m_bDrawn;
		int m_Available;
	} lCases[] = {{2, 1, true, 2}, {2, 2, false, 2}, {8, 3, true, 4}, {8, 4, false, 4}};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_nGrouped);
		m_spVBM->Begin(&m_RC);
		m_Env.m_lConsole.clear();
		m_RC.SetUnits(Case.m_RCUnits);
		std::vector<CLayer> lLayers(size_t(Case.m_nGrouped), CLayer{20, G, 0, 0xFFFFFFFF, {}});
		lLayers.push_back({21, 0, 0, 0xFFFFFFFF, {}});
		lLayers.push_back({22, 0, CRC_RASTERMODE_ADD, 0xFFFFFFFF, {}}); // a group of its own, always drawn
		spCXW_Surface spSurf = MakeSurface(lLayers);
		EXPECT_TRUE(Render(spSurf));
		ASSERT_EQ(m_spVBM->GetVBCount(), Case.m_bDrawn ? 2 : 1);
		EXPECT_EQ(m_spVBM->GetVB(m_spVBM->GetVBCount() - 1)->m_pAttrib->m_TextureID[0], 22);
		const std::string Warning = "\xA7" "cf80WARNING: (CXR_Util::Render_Surface) Layer group in surface 'RSURF' needs " +
			std::to_string(Case.m_nGrouped + 1) + " texture units, " + std::to_string(Case.m_Available) + " available.";
		EXPECT_EQ(m_Env.Written(Warning), Case.m_bDrawn ? 0 : 1);
	}
}

TEST_F(RenderSurface, SpecialTexturesResolveFromTheParameters)
{
	CXR_RenderSurfExtParam Params;
	EXPECT_EQ(Params.m_TextureIDLightMap, 0);
	EXPECT_FLOAT_EQ(Params.m_DepthFogScale, 1.0f);
	EXPECT_EQ(uint32(Params.m_Color), 0xFFFFFFFFu);
	EXPECT_EQ(Params.m_pLights, nullptr);
	EXPECT_EQ(Params.m_nLights, 0);
	Params.m_TextureIDReflectionMap = 31;
	Params.m_TextureIDRefractionMap = 32;
	Params.m_TextureIDLightMap = 33;
	for (int i = 0; i < 4; i++)
		Params.m_TextureID[i] = 40 + i;
	struct
	{
		int m_ID;
		int m_WithParams;
	} lCases[] = {{XW_SURFTEX_REFLECTIONMAP, 31}, {XW_SURFTEX_REFRACTIONMAP, 32}, {XW_SURFTEX_LIGHTMAP, 33},
		{XW_SURFTEX_TEXTUREMAP0, 40}, {XW_SURFTEX_TEXTUREMAP0 + 3, 43}, {0x1000003, 0}, {0x1000014, 0}, {17, 17}};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_ID);
		spCXW_Surface spSurf = MakeSurface({{Case.m_ID, 0, 0, 0xFFFFFFFF, {}}});
		for (int bParams = 0; bParams < 2; bParams++)
		{
			m_spVBM->Begin(&m_RC);
			ASSERT_TRUE(Render(spSurf, 0, bParams ? &Params : nullptr));
			ASSERT_EQ(m_spVBM->GetVBCount(), 1);
			const int Expected = bParams ? Case.m_WithParams : (Case.m_ID < XW_SURFTEX_SPECIALBASE ? Case.m_ID : 0);
			EXPECT_EQ(m_spVBM->GetVB(0)->m_pAttrib->m_TextureID[0], Expected);
		}
	}
}

TEST_F(RenderSurface, ModulatedColoursAndLights)
{
	CRC_Light lLights[2];
	lLights[0].m_Color = 0xFFFFFFFF;
	lLights[1].m_Color = 0xFF808080;
	CXR_RenderSurfExtParam Params;
	Params.m_Color = 0x80FF8000;

	// "replace" becomes "alphablend" in the layer colour times the parameters' colour.
	spCXW_Surface spSurf = MakeSurface({{5, 0, CRC_RASTERMODE_NONE, 0xFFFFFFFF, {}}});
	ASSERT_TRUE(Render(spSurf, RENDERSURFACE_MODULATECOLOR, &Params));
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	EXPECT_EQ(m_spVBM->GetVB(0)->m_pAttrib->m_RasterMode, CRC_RASTERMODE_ALPHABLEND);
	EXPECT_EQ(uint32(m_spVBM->GetVB(0)->m_Color), uint32(CPixel32(0xFFFFFFFF) * CPixel32(0x80FF8000)));

	// "mul" takes the alpha as a blend of its own: factors 9 and 6.
	m_spVBM->Begin(&m_RC);
	spSurf = MakeSurface({{5, 0, CRC_RASTERMODE_MULTIPLY, 0xFF404040, {}}});
	ASSERT_TRUE(Render(spSurf, RENDERSURFACE_MODULATECOLOR, &Params));
	const CRC_Attributes* pA = m_spVBM->GetVB(0)->m_pAttrib;
	EXPECT_EQ(pA->m_RasterMode, CRC_RASTERMODE_NONE);
	EXPECT_TRUE(pA->m_Flags & CRC_FLAGS_BLEND);
	EXPECT_EQ(pA->m_SourceBlend, 9);
	EXPECT_EQ(pA->m_DestBlend, 6);
	EXPECT_EQ(uint32(m_spVBM->GetVB(0)->m_Color), 0x7F202020u);

	// A lit layer draws itself by the parameters' lights; a colour other than white
	// lights it through copies of the lights in that colour.
	m_spVBM->Begin(&m_RC);
	Params.m_pLights = lLights;
	Params.m_nLights = 2;
	spSurf = MakeSurface({{5, LIT, CRC_RASTERMODE_NONE, 0xFF808080, {}}});
	ASSERT_TRUE(Render(spSurf, 0, &Params));
	pA = m_spVBM->GetVB(0)->m_pAttrib;
	ASSERT_EQ(pA->m_nLights, 2);
	EXPECT_TRUE(pA->m_Flags & 0x80000);
	EXPECT_NE(pA->m_pLights, lLights);
	EXPECT_EQ(uint32(pA->m_pLights[0].m_Color), uint32(CPixel32(0xFFFFFFFF) * CPixel32(0xFF808080)));
	EXPECT_EQ(uint32(pA->m_pLights[1].m_Color), uint32(CPixel32(0xFF808080) * CPixel32(0xFF808080)));
	EXPECT_EQ(uint32(lLights[1].m_Color), 0xFF808080u);

	// Without lights a lit layer takes the source colours multiplied by its colour.
	m_spVBM->Begin(&m_RC);
	Params.m_pLights = nullptr;
	Params.m_nLights = 0;
	ASSERT_TRUE(Render(spSurf, 0, &Params));
	const CXR_VertexBuffer* pVB = m_spVBM->GetVB(0);
	ASSERT_TRUE(pVB->m_pCol);
	EXPECT_NE(pVB->m_pCol, m_lCol);
	CPixel32 Expected;
	PPA_Mul_RGBA32(int32(0xFF808080), &m_lCol[0], &Expected, 1);
	EXPECT_EQ(uint32(pVB->m_pCol[0]), uint32(Expected));
	EXPECT_EQ(uint32(m_lCol[0]), 0xFF808080u);
}

TEST_F(RenderSurface, MatricesOfThePasses)
{
	CMat4Dfp32 M2W, W2V, M2V;
	M2W.Unit();
	M2W.k[3][0] = 5.0f;
	W2V.Unit();
	W2V.k[3][1] = 7.0f;
	M2V.Unit();
	M2V.k[3][2] = 9.0f;
	spCXW_Surface spSurf = MakeSurface({{5, 0, 0, 0xFFFFFFFF, {}}});
	auto MatrixOf = [&](int _Flags, const CMat4Dfp32* _pM2W, const CMat4Dfp32* _pW2V, const CMat4Dfp32* _pM2V) {
		m_spVBM->Begin(&m_RC);
		EXPECT_TRUE(CXR_Util::Render_Surface(_Flags, spSurf, spSurf->GetBaseFrame(), &m_Engine, m_spVBM, _pM2W, _pW2V,
			_pM2V, &m_VB, kBase, kOfs, nullptr));
		return m_spVBM->GetVB(0)->m_pTransform[0];
	};
	const CMat4Dfp32* p = MatrixOf(0, &M2W, &W2V, nullptr);
	ASSERT_TRUE(p);
	EXPECT_FLOAT_EQ(p->k[3][0], 5.0f);
	EXPECT_FLOAT_EQ(p->k[3][1], 7.0f);
	p = MatrixOf(0, nullptr, nullptr, &M2V);
	ASSERT_TRUE(p);
	EXPECT_NE(p, &M2V);
	EXPECT_FLOAT_EQ(p->k[3][2], 9.0f);
	EXPECT_EQ(MatrixOf(RENDERSURFACE_M2VALLOCATED, nullptr, nullptr, &M2V), &M2V);
	EXPECT_EQ(MatrixOf(RENDERSURFACE_M2VALLOCATED, &M2W, &W2V, nullptr), nullptr);
	EXPECT_EQ(MatrixOf(RENDERSURFACE_M2WISM2V, &M2W, nullptr, nullptr), &M2W);
	EXPECT_EQ(MatrixOf(RENDERSURFACE_W2VISM2V, nullptr, &W2V, nullptr), &W2V);
	// One half without its flag: a copy of it in the manager's memory.
	p = MatrixOf(0, &M2W, nullptr, nullptr);
	ASSERT_TRUE(p);
	EXPECT_NE(p, &M2W);
	EXPECT_FLOAT_EQ(p->k[3][0], 5.0f);
	p = MatrixOf(0, nullptr, &W2V, nullptr);
	ASSERT_TRUE(p);
	EXPECT_NE(p, &W2V);
	EXPECT_FLOAT_EQ(p->k[3][1], 7.0f);
	EXPECT_EQ(MatrixOf(0, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(RenderSurface, StoredGeometryIsCopiedOutForAnOperator)
{
	CStoredVB Stored;
	CXR_VertexBuffer VB;
	VB.m_pAttrib = &m_SrcAttrib;
	VB.m_VBID = uint16(Stored.m_ID);
	VB.Render_IndexedTriangles(m_liTri, 2);
	spCXW_Surface spSurf = MakeSurface({{5, 0, 0, 0xFFFFFFFF, {"RSTest"}}});
	ASSERT_TRUE(Render(spSurf, 0, nullptr, &VB));
	ASSERT_EQ(CXR_VBOperator_RSTest::ms_lSeen.size(), 1u);
	EXPECT_EQ(CXR_VBOperator_RSTest::ms_lSeen[0].first, 0);
	EXPECT_FLOAT_EQ(CXR_VBOperator_RSTest::ms_lSeen[0].second.k[0], 100.0f);
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	const CXR_VertexBuffer* pPass = m_spVBM->GetVB(0);
	EXPECT_EQ(pPass->m_VBID, 0);
	EXPECT_EQ(pPass->m_pV, Stored.m_lV);
	EXPECT_EQ(pPass->m_piPrim, m_liTri);
	EXPECT_EQ(pPass->m_nPrim, 2);
	EXPECT_EQ(VB.m_VBID, Stored.m_ID); // the caller's record is left as it was

	// A chain of the stored record and a dynamic one: both copied, in order.
	m_spVBM->Begin(&m_RC);
	CXR_VBOperator_RSTest::ms_lSeen.clear();
	VB.m_pNextVB = &m_VB;
	ASSERT_TRUE(Render(spSurf, 0, nullptr, &VB));
	ASSERT_EQ(CXR_VBOperator_RSTest::ms_lSeen.size(), 2u);
	EXPECT_FLOAT_EQ(CXR_VBOperator_RSTest::ms_lSeen[0].second.k[0], 100.0f);
	EXPECT_EQ(CXR_VBOperator_RSTest::ms_lSeen[1].first, 0);
	EXPECT_EQ(CXR_VBOperator_RSTest::ms_lSeen[1].second, m_lV[0]);
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	ASSERT_TRUE(m_spVBM->GetVB(0)->m_pNextVB);
	EXPECT_EQ(m_spVBM->GetVB(0)->m_pNextVB->m_pV, m_lV);
	EXPECT_EQ(VB.m_pNextVB, &m_VB);
	VB.m_pNextVB = nullptr;

	// Without operators the stored buffer is drawn as it is.
	m_spVBM->Begin(&m_RC);
	spSurf = MakeSurface({{5, 0, 0, 0xFFFFFFFF, {}}});
	ASSERT_TRUE(Render(spSurf, 0, nullptr, &VB));
	EXPECT_EQ(m_spVBM->GetVB(0)->m_VBID, Stored.m_ID);

	// A failing operator makes the call false.
	m_spVBM->Begin(&m_RC);
	CXR_VBOperator_RSTest::ms_bFail = true;
	spSurf = MakeSurface({{5, 0, 0, 0xFFFFFFFF, {"RSTest"}}});
	EXPECT_FALSE(Render(spSurf, 0, nullptr, &VB));
	EXPECT_EQ(m_spVBM->GetVBCount(), 0);
	// So does one whose finish fails.
	m_spVBM->Begin(&m_RC);
	CXR_VBOperator_RSTest::ms_bFail = false;
	CXR_VBOperator_RSTest::ms_bFailFinish = true;
	EXPECT_FALSE(Render(spSurf, 0, nullptr, &VB));
	EXPECT_EQ(m_spVBM->GetVBCount(), 0);
	CXR_VBOperator_RSTest::ms_bFailFinish = false;

	// An operation whose state is not 0 is not run: nothing is copied out or operated.
	m_spVBM->Begin(&m_RC);
	CXR_VBOperator_RSTest::ms_lSeen.clear();
	spSurf->GetBaseFrame()->m_lTextures[0].m_lOper[0].m_State = 1;
	ASSERT_TRUE(Render(spSurf, 0, nullptr, &VB));
	EXPECT_TRUE(CXR_VBOperator_RSTest::ms_lSeen.empty());
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	EXPECT_EQ(m_spVBM->GetVB(0)->m_VBID, Stored.m_ID);
}

TEST_F(RenderSurface, OperatorsRaiseTheUnitsUsed)
{
	// The operator takes unit 1 too: the light map goes to unit 2 when there are 4 units.
	CXR_VBOperator_RSTest::ms_iTexChannelNext = 1;
	m_RC.SetUnits(4);
	spCXW_Surface spSurf = MakeSurface({{5, LIT, 0, 0xFFFFFFFF, {"RSTest"}}});
	CXR_RenderSurfExtParam Params;
	Params.m_TextureIDLightMap = 77;
	ASSERT_TRUE(Render(spSurf, 0, &Params));
	ASSERT_EQ(m_spVBM->GetVBCount(), 1);
	EXPECT_EQ(m_spVBM->GetVB(0)->m_pAttrib->m_TextureID[2], 77);
	EXPECT_EQ(m_spVBM->GetVB(0)->m_pAttrib->m_iTexCoordSet[2], 1);
}

TEST_F(RenderSurface, DebugOverlays)
{
	spCXW_Surface spSurf = MakeSurface({{5, 0, 0, 0xFFFFFFFF, {}}});
	m_Engine.SetFrameVar(XR_ENGINE_SHOWVBTYPES, 2);
	ASSERT_TRUE(Render(spSurf));
	ASSERT_EQ(m_spVBM->GetVBCount(), 2);
	const CXR_VertexBuffer* pOverlay = m_spVBM->GetVB(1);
	EXPECT_FLOAT_EQ(pOverlay->m_Priority, 9998.0f);
	EXPECT_EQ(pOverlay->m_pAttrib->m_RasterMode, CRC_RASTERMODE_ADD);
	EXPECT_EQ(pOverlay->m_pAttrib->m_TextureID[0], TextureID("SPECIAL_00ff00"));
	EXPECT_NE(TextureID("SPECIAL_00ff00"), 0);
	// A texture context without the texture gives texture 0.
	m_spVBM->Begin(&m_RC);
	TPtr<CTextureContext> spBareTC = new CTextureContext;
	spBareTC->Create(256, 0);
	m_Engine.m_pTC = spBareTC.Get();
	ASSERT_TRUE(Render(spSurf));
	EXPECT_EQ(m_spVBM->GetVB(1)->m_pAttrib->m_TextureID[0], 0);
	m_Engine.m_pTC = m_Env.m_spTC.Get();

	// 1: only when an operator needed the vertex data.
	m_spVBM->Begin(&m_RC);
	m_Engine.SetFrameVar(XR_ENGINE_SHOWVBTYPES, 1);
	ASSERT_TRUE(Render(spSurf));
	EXPECT_EQ(m_spVBM->GetVBCount(), 1);
	spCXW_Surface spOpSurf = MakeSurface({{5, 0, 0, 0xFFFFFFFF, {"RSTest"}}});
	ASSERT_TRUE(Render(spOpSurf));
	EXPECT_EQ(m_spVBM->GetVBCount(), 3);

	// 4: the normals as blue wires 8 units long.
	m_spVBM->Begin(&m_RC);
	m_RC.ClearCalls();
	m_Engine.SetFrameVar(XR_ENGINE_SHOWVBTYPES, 4);
	ASSERT_TRUE(Render(spSurf));
	const std::vector<CRCCall> lWires = m_RC.Calls("Render_Wire");
	ASSERT_EQ(lWires.size(), 4u);
	EXPECT_EQ(lWires[0].m_Color, 0xFF0000FFu);
	ASSERT_EQ(lWires[1].m_lV.size(), 2u);
	EXPECT_FLOAT_EQ(lWires[1].m_lV[1].k[2], 8.0f);

	// 8 with tangent sets (three floats each in sets 2 and 3) and no matrix at all: per
	// vertex the normal, then set 2 in red and set 3 in green.
	CVec3Dfp32 lTU[4], lTV[4];
	for (int i = 0; i < 4; i++)
	{
		lTU[i] = CVec3Dfp32(1, 0, 0);
		lTV[i] = CVec3Dfp32(0, 0.5f, 0);
	}
	CXR_VertexBuffer VB = m_VB;
	VB.m_pTV[2] = &lTU[0].k[0];
	VB.m_nTVComp[2] = 3;
	VB.m_pTV[3] = &lTV[0].k[0];
	VB.m_nTVComp[3] = 3;
	m_spVBM->Begin(&m_RC);
	m_RC.ClearCalls();
	m_Engine.SetFrameVar(XR_ENGINE_SHOWVBTYPES, 8);
	ASSERT_TRUE(CXR_Util::Render_Surface(0, spSurf, spSurf->GetBaseFrame(), &m_Engine, m_spVBM, nullptr, nullptr, nullptr,
		&VB, kBase, kOfs, nullptr));
	const std::vector<CRCCall> lTangentWires = m_RC.Calls("Render_Wire");
	ASSERT_EQ(lTangentWires.size(), 12u);
	const uint32 lColours[3] = {0xFF0000FF, 0xFFFF0000, 0xFF00FF00};
	const CVec3Dfp32 lEnds[3] = {CVec3Dfp32(1, 0, 8), CVec3Dfp32(9, 0, 0), CVec3Dfp32(1, 4, 0)}; // of vertex 1
	for (int k = 0; k < 3; k++)
	{
		EXPECT_EQ(lTangentWires[size_t(3 + k)].m_Color, lColours[k]) << k;
		ASSERT_EQ(lTangentWires[size_t(3 + k)].m_lV.size(), 2u);
		EXPECT_EQ(lTangentWires[size_t(3 + k)].m_lV[0], m_lV[1]) << k;
		EXPECT_EQ(lTangentWires[size_t(3 + k)].m_lV[1], lEnds[k]) << k;
	}
	m_Engine.SetFrameVar(XR_ENGINE_SHOWVBTYPES, 0);
}

TEST_F(RenderSurface, NeverSinglePassFogIsReportedWithTheWholeAddress)
{
	spCXW_Surface spSurf = MakeSurface({{5, 0, 0, 0xFFFFFFFF, {}}});
	spSurf->m_Requirements |= XW_SURFREQ_NV20;
	DepthFog(0xFF204060);
	m_Engine.SetFrameVar(XR_ENGINE_SHOWVBTYPES, 3);
	ASSERT_TRUE(Render(spSurf));
	char Address[32];
	snprintf(Address, sizeof(Address), "%.16lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&m_VB)));
	char Rest[64];
	snprintf(Rest, sizeof(Rest), ", Surface RSURF, Req %.4x, Flags %.8x", unsigned(uint16(spSurf->m_Requirements)),
		unsigned(spSurf->m_Flags));
	const std::string Line = std::string("bNeverSinglePassFog on buffer ") + Address + Rest;
	EXPECT_EQ(m_Env.Written(Line), 1);
	// Fog in passes of their own.
	EXPECT_EQ(m_spVBM->GetVBCount(), 3);
}

TEST_F(RenderSurface, AFullManagerKeepsThePassesSoFar)
{
	spCXW_Surface spSurf = MakeSurface({{5, 0, 0, 0xFFFFFFFF, {}}, {6, 0, CRC_RASTERMODE_ADD, 0xFFFFFFFF, {}}});
	// Find a heap that holds the first pass and not the second.
	bool bFound = false;
	for (int Heap = 256; Heap < 8192 && !bFound; Heap += 8)
	{
		m_spVBM->Create(Heap, 256);
		m_spVBM->Begin(&m_RC);
		const bool bOk = Render(spSurf);
		if (!bOk && m_spVBM->GetVBCount() == 1)
		{
			EXPECT_EQ(m_spVBM->GetVB(0)->m_pAttrib->m_TextureID[0], 5);
			bFound = true;
		}
		else if (!bOk)
		{
			EXPECT_EQ(m_spVBM->GetVBCount(), 0);
		}
	}
	EXPECT_TRUE(bFound);

	// Every heap size short of what a surface of every kind of pass needs (a lit group
	// with its light-map pass, a vertex-fog pass, depth-fog passes, the debug overlay)
	// answers false with the passes made so far, never more; enough heap answers true.
	spCXW_Surface spAll = MakeSurface({{6, G, CRC_RASTERMODE_NONE, 0xFFFFFFFF, {}},
		{5, LIT, CRC_RASTERMODE_NONE, 0xFF808080, {}}, {7, 0, CRC_RASTERMODE_MULTIPLY, 0xFFFFFFFF, {}}});
	DepthFog(0xFF204060);
	CMat4Dfp32 Camera;
	Camera.Unit();
	m_spFog->SetCamera(Camera);
	m_spFog->VertexFog_Init(Camera, 100.0f, 50.0f, CPixel32(0xFF102030), 0.0f);
	m_Engine.SetFrameVar(XR_ENGINE_SHOWVBTYPES, 2);
	CXR_RenderSurfExtParam Params;
	Params.m_TextureIDLightMap = 77;
	auto Count = [&](int _Heap) {
		m_spVBM->Create(_Heap, 256);
		m_spVBM->Begin(&m_RC);
		const bool bOk = Render(spAll, RENDERSURFACE_VERTEXFOG, &Params);
		return std::make_pair(bOk, m_spVBM->GetVBCount());
	};
	const std::pair<bool, int> Full = Count(1 << 16);
	ASSERT_TRUE(Full.first);
	EXPECT_EQ(Full.second, 7); // vertex fog, two layer passes, light map, two depth fogs, overlay
	bool bWhole = false;
	for (int Heap = 0; Heap < 16384 && !bWhole; Heap += 16)
	{
		const std::pair<bool, int> r = Count(Heap);
		EXPECT_LE(r.second, Full.second) << Heap;
		if (r.first)
		{
			EXPECT_EQ(r.second, Full.second) << Heap;
			bWhole = true;
		}
	}
	EXPECT_TRUE(bWhole);
	m_Engine.SetFrameVar(XR_ENGINE_SHOWVBTYPES, 0);
}

TEST_F(RenderSurface, ContextsThatAreMissing)
{
	spCXW_Surface spSurf = MakeSurface({{5, 0, 0, 0xFFFFFFFF, {}}});
	CTestEngine NoSC;
	NoSC.m_pVBM = m_spVBM.Get();
	{
		CPutAside Aside("SYSTEM.SURFACECONTEXT");
		EXPECT_EQ(MessageOf([&] { Render(spSurf, 0, nullptr, nullptr, &NoSC); }), "No surface-context available.");
	}
	// No chain: nothing to draw, which is no failure.
	EXPECT_TRUE(CXR_Util::Render_Surface(0, spSurf, spSurf->GetBaseFrame(), &m_Engine, m_spVBM, nullptr, nullptr, nullptr,
		nullptr, kBase, kOfs, nullptr));
	EXPECT_EQ(m_spVBM->GetVBCount(), 0);
	// Without an engine: the registered surface context, two units and no fog.
	m_spVBM->Begin(&m_RC);
	EXPECT_TRUE(CXR_Util::Render_Surface(0, spSurf, spSurf->GetBaseFrame(), nullptr, m_spVBM, nullptr, nullptr, nullptr,
		&m_VB, kBase, kOfs, nullptr));
	EXPECT_EQ(m_spVBM->GetVBCount(), 1);

	// Stored geometry for an operator without a VB context.
	CStoredVB Stored;
	CXR_VertexBuffer VB = m_VB;
	VB.m_VBID = uint16(Stored.m_ID);
	spCXW_Surface spOpSurf = MakeSurface({{5, 0, 0, 0xFFFFFFFF, {"RSTest"}}});
	CPutAside NoVBC("SYSTEM.VBCONTEXT");
	EXPECT_EQ(MessageOf([&] {
		CXR_Util::Render_Surface(0, spOpSurf, spOpSurf->GetBaseFrame(), nullptr, m_spVBM, nullptr, nullptr, nullptr, &VB,
			kBase, kOfs, nullptr);
	}),
		"No VB-context found.");
}

TEST_F(RenderSurface, VertexFog)
{
	m_spFog = new CXR_FogState;
	m_spFog->Create(&m_Engine);
	CMat4Dfp32 Camera;
	Camera.Unit();
	m_spFog->SetCamera(Camera);
	m_spFog->VertexFog_Init(Camera, 100.0f, 50.0f, CPixel32(0xFF102030), 0.0f);
	m_Engine.m_pFogState = m_spFog.Get();

	// A "mul" layer of two groups cannot take the fog in its pass: a fog pass of the
	// geometry at base + 7 x offset, with the fog colour and fog-table coordinates.
	spCXW_Surface spSurf = MakeSurface({{5, 0, CRC_RASTERMODE_MULTIPLY, 0xFFFFFFFF, {}}, {6, 0, CRC_RASTERMODE_ADD, 0xFFFFFFFF, {}}});
	ASSERT_TRUE(Render(spSurf, RENDERSURFACE_VERTEXFOG));
	ASSERT_EQ(m_spVBM->GetVBCount(), 3);
	const CXR_VertexBuffer* pFogPass = m_spVBM->GetVB(0);
	EXPECT_FLOAT_EQ(pFogPass->m_Priority, kBase + 7.0f * kOfs);
	ASSERT_TRUE(pFogPass->m_pAttrib);
	ASSERT_TRUE(pFogPass->m_pCol);
	EXPECT_EQ(uint32(pFogPass->m_pCol[0]), 0xFF102030u);
	EXPECT_TRUE(pFogPass->m_pTV[0]);
	EXPECT_EQ(m_spVBM->GetVB(1)->m_pAttrib->m_TextureID[0], 5);
	EXPECT_EQ(m_VB.m_pCol, m_lCol); // the caller's record is left as it was

	// Without RENDERSURFACE_VERTEXFOG the surface is drawn unfogged.
	m_spVBM->Begin(&m_RC);
	ASSERT_TRUE(Render(spSurf));
	EXPECT_EQ(m_spVBM->GetVBCount(), 2);

	// A surface that could take fog in its pass still gets a fog pass: fog values in the
	// pass would need fog coordinates, which the fog state does not support.
	m_spVBM->Begin(&m_RC);
	spCXW_Surface spOne = MakeSurface({{5, 0, CRC_RASTERMODE_NONE, 0xFFFFFFFF, {}}});
	ASSERT_TRUE(Render(spOne, RENDERSURFACE_VERTEXFOG));
	ASSERT_EQ(m_spVBM->GetVBCount(), 2);
	EXPECT_FLOAT_EQ(m_spVBM->GetVB(0)->m_Priority, kBase + 7.0f * kOfs);
	EXPECT_EQ(uint32(m_spVBM->GetVB(0)->m_pCol[0]), 0xFF102030u);
	EXPECT_EQ(m_spVBM->GetVB(1)->m_pAttrib->m_TextureID[0], 5);
	EXPECT_EQ(m_spVBM->GetVB(1)->m_pFog, nullptr);
}

TEST_F(RenderSurface, PassesDrawThroughTheManagerIntoTheCaptureContext)
{
	spCXW_Surface spSurf = MakeSurface({{5, 0, CRC_RASTERMODE_NONE, 0xFFFF0000, {}}, {6, 0, CRC_RASTERMODE_ADD, 0xFF00FF00, {}}});
	CMat4Dfp32 M2W, W2V;
	M2W.Unit();
	W2V.Unit();
	W2V.k[3][2] = 10.0f; // in front of the eye
	ASSERT_TRUE(CXR_Util::Render_Surface(0, spSurf, spSurf->GetBaseFrame(), &m_Engine, m_spVBM, &M2W, &W2V, nullptr,
		&m_VB, kBase, kOfs, nullptr));
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CRenderContextCapture");
	CRenderContextCapture* pCapture = dynamic_cast<CRenderContextCapture*>(spObj.Get());
	ASSERT_TRUE(pCapture);
	pCapture->Create(nullptr, nullptr);
	CRC_Viewport VP;
	pCapture->BeginScene(&VP);
	m_spVBM->Sort();
	m_spVBM->Render(pCapture, 0);
	TPtr<CCaptureBuffer> spBuffer = pCapture->GetCaptureBuffer();
	// One block per pass, in priority order, each followed by its two triangles.
	std::vector<std::pair<int, int>> lBlocks; // raster mode, unit-0 texture
	int nPolygons = 0;
	for (int i = 0; i < spBuffer->GetNumOps(); i++)
	{
		if (spBuffer->GetOp(i).m_Opcode == CAPTURE_OP_ATTRIB)
		{
			CRC_Attributes A;
			CCaptureBuffer::ReadAttribBlock(spBuffer->GetOpData(i), A);
			lBlocks.push_back({A.m_RasterMode, A.m_TextureID[0]});
		}
		else if (spBuffer->GetOp(i).m_Opcode == CAPTURE_OP_POLYGON)
			nPolygons++;
	}
	const std::vector<std::pair<int, int>> lExpected = {{CRC_RASTERMODE_NONE, 5}, {CRC_RASTERMODE_ADD, 6}};
	EXPECT_EQ(lBlocks, lExpected);
	EXPECT_EQ(nPolygons, 4);
}

TEST_F(RenderSurface, FogColourOfALayerInsideItsPass)
{
	// A lone layer takes depth fog in its pass: the fog colour, black for an additive
	// layer, black or the colour when the layer forces it, none for "nofog".
	DepthFog(0xFF204060);
	struct
	{
		const char* m_pName;
		uint32 m_LayerFlags;
		int m_RasterMode;
		bool m_bFog;
		uint32 m_FogColor;
	} lCases[] = {
		{"replace", 0, CRC_RASTERMODE_NONE, true, 0xFF204060},
		{"add", 0, CRC_RASTERMODE_ADD, true, 0},
		{"forced black", XW_LAYERFLAGS_FORCEFOGBLACK, CRC_RASTERMODE_NONE, true, 0},
		{"forced colour over add", XW_LAYERFLAGS_FORCEFOGCOLOR, CRC_RASTERMODE_ADD, true, 0xFF204060},
		{"no fog", XW_LAYERFLAGS_NOFOG, CRC_RASTERMODE_NONE, false, 0},
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		m_spVBM->Begin(&m_RC);
		spCXW_Surface spSurf = MakeSurface({{5, Case.m_LayerFlags, Case.m_RasterMode, 0xFFFFFFFF, {}}});
		CXR_RenderSurfExtParam Params;
		Params.m_DepthFogScale = 0.5f;
		ASSERT_TRUE(Render(spSurf, 0, &Params));
		ASSERT_EQ(m_spVBM->GetVBCount(), 1);
		const CRC_Attributes* pA = m_spVBM->GetVB(0)->m_pAttrib;
		EXPECT_EQ((pA->m_Flags & CRC_FLAGS_FOG) != 0, Case.m_bFog);
		if (Case.m_bFog)
		{
			EXPECT_EQ(uint32(pA->m_FogColor), Case.m_FogColor);
			// The parameters' fog scale scales the distances.
			EXPECT_FLOAT_EQ(pA->m_FogStart, 250.0f);
			EXPECT_FLOAT_EQ(pA->m_FogEnd, 1000.0f);
		}
	}
}

TEST_F(RenderSurface, ModulatedColourByRasterMode)
{
	// Layer colour 0xFF404040 under the parameters' colour 0x80FF8000: channel by
	// channel x * y / 256 gives 0x7F3F2000; the alpha 128 alone scales to 0x7F202020.
	CXR_RenderSurfExtParam Params;
	Params.m_Color = 0x80FF8000;
	struct
	{
		int m_RasterMode;
		int m_Result; // raster mode after
		uint32 m_Color;
	} lCases[] = {
		{CRC_RASTERMODE_NONE, CRC_RASTERMODE_ALPHABLEND, 0x7F3F2000},
		{CRC_RASTERMODE_ALPHABLEND, CRC_RASTERMODE_ALPHABLEND, 0x7F3F2000},
		{CRC_RASTERMODE_ALPHAADD, CRC_RASTERMODE_ALPHAADD, 0x7F3F2000},
		{CRC_RASTERMODE_MULTIPLY2, CRC_RASTERMODE_NONE, 0x7F202020},
		{CRC_RASTERMODE_ONE_INVALPHA, CRC_RASTERMODE_ONE_INVALPHA, 0x7F202020},
		{CRC_RASTERMODE_ADD, CRC_RASTERMODE_ADD, 0xFF404040},
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_RasterMode);
		m_spVBM->Begin(&m_RC);
		spCXW_Surface spSurf = MakeSurface({{5, XW_LAYERFLAGS_ALPHACOMPARE, Case.m_RasterMode, 0xFF404040, {}}});
		spSurf->GetBaseFrame()->m_lTextures[0].m_AlphaRef = 200;
		ASSERT_TRUE(Render(spSurf, RENDERSURFACE_MODULATECOLOR, &Params));
		ASSERT_EQ(m_spVBM->GetVBCount(), 1);
		const CXR_VertexBuffer* pVB = m_spVBM->GetVB(0);
		EXPECT_EQ(pVB->m_pAttrib->m_RasterMode, Case.m_Result);
		EXPECT_EQ(uint32(pVB->m_Color), Case.m_Color);
		// The alpha reference of the alpha test is scaled by the alpha: 200 x 128 / 256.
		EXPECT_EQ(pVB->m_pAttrib->m_AlphaRef, 100);
	}

	// A lit layer under the modulation: the parameters' lights as they are, the first
	// record in the modulated colour.
	CRC_Light lLights[1];
	lLights[0].m_Color = 0xFF808080;
	Params.m_pLights = lLights;
	Params.m_nLights = 1;
	spCXW_Surface spLit = MakeSurface({{5, LIT, CRC_RASTERMODE_NONE, 0xFF404040, {}}});
	m_spVBM->Begin(&m_RC);
	ASSERT_TRUE(Render(spLit, RENDERSURFACE_MODULATECOLOR, &Params));
	const CXR_VertexBuffer* pVB = m_spVBM->GetVB(0);
	EXPECT_EQ(pVB->m_pAttrib->m_pLights, lLights);
	EXPECT_EQ(pVB->m_pAttrib->m_nLights, 1);
	EXPECT_TRUE(pVB->m_pAttrib->m_Flags & 0x80000);
	EXPECT_EQ(uint32(pVB->m_Color), 0x7F3F2000u);
	EXPECT_EQ(pVB->m_pCol, nullptr);

	// Without lights: the source colours times the modulated colour, and the record
	// colour (white) times it: 0x7E3E1F00.
	Params.m_pLights = nullptr;
	Params.m_nLights = 0;
	m_spVBM->Begin(&m_RC);
	ASSERT_TRUE(Render(spLit, RENDERSURFACE_MODULATECOLOR, &Params));
	pVB = m_spVBM->GetVB(0);
	EXPECT_EQ(uint32(pVB->m_Color), 0x7E3E1F00u);
	ASSERT_TRUE(pVB->m_pCol);
	EXPECT_NE(pVB->m_pCol, m_lCol);
	CPixel32 Expected;
	PPA_Mul_RGBA32(int32(0x7F3F2000), &m_lCol[0], &Expected, 1);
	EXPECT_EQ(uint32(pVB->m_pCol[0]), uint32(Expected));

	// Stored geometry has no colours to take: the pass keeps none.
	CStoredVB Stored;
	CXR_VertexBuffer VB;
	VB.m_pAttrib = &m_SrcAttrib;
	VB.m_VBID = uint16(Stored.m_ID);
	VB.Render_IndexedTriangles(m_liTri, 2);
	m_spVBM->Begin(&m_RC);
	ASSERT_TRUE(Render(spLit, RENDERSURFACE_MODULATECOLOR, &Params, &VB));
	pVB = m_spVBM->GetVB(0);
	EXPECT_EQ(pVB->m_VBID, Stored.m_ID);
	EXPECT_EQ(pVB->m_pCol, nullptr);
}

TEST_F(RenderSurface, VertexFogOverAChainLeavesOutWhatItCannotReach)
{
	m_spFog = new CXR_FogState;
	m_spFog->Create(&m_Engine);
	CMat4Dfp32 Camera;
	Camera.Unit();
	m_spFog->SetCamera(Camera);
	m_spFog->VertexFog_Init(Camera, 100.0f, 50.0f, CPixel32(0xFF102030), 0.0f);
	m_Engine.m_pFogState = m_spFog.Get();

	// A chain of a dynamic record, a stored one (no positions to fog) and another
	// dynamic one: the stored record is left out of the fog pass and the layer pass.
	CStoredVB Stored;
	CVec3Dfp32 lV2[4] = {CVec3Dfp32(0, 0, 2), CVec3Dfp32(1, 0, 2), CVec3Dfp32(1, 1, 2), CVec3Dfp32(0, 1, 2)};
	CXR_VertexBuffer StoredVB, Second = m_VB;
	StoredVB.m_VBID = uint16(Stored.m_ID);
	StoredVB.Render_IndexedTriangles(m_liTri, 2);
	Second.m_pV = lV2;
	m_VB.m_pNextVB = &StoredVB;
	StoredVB.m_pNextVB = &Second;
	spCXW_Surface spSurf = MakeSurface({{5, 0, CRC_RASTERMODE_NONE, 0xFFFFFFFF, {}}});
	ASSERT_TRUE(Render(spSurf, RENDERSURFACE_VERTEXFOG));
	ASSERT_EQ(m_spVBM->GetVBCount(), 2);
	auto Positions = [](const CXR_VertexBuffer* _pVB) {
		std::vector<const CVec3Dfp32*> l;
		for (; _pVB; _pVB = _pVB->m_pNextVB)
			l.push_back(_pVB->m_pV);
		return l;
	};
	const std::vector<const CVec3Dfp32*> lExpected = {m_lV, lV2};
	EXPECT_EQ(Positions(m_spVBM->GetVB(0)), lExpected); // the fog pass
	EXPECT_EQ(Positions(m_spVBM->GetVB(1)), lExpected); // the layer pass
	EXPECT_EQ(uint32(m_spVBM->GetVB(0)->m_pNextVB->m_pCol[0]), 0xFF102030u);
	// The caller's chain is left linked as it was.
	EXPECT_EQ(m_VB.m_pNextVB, &StoredVB);
	EXPECT_EQ(StoredVB.m_pNextVB, &Second);

	// A chain the fog reaches nowhere draws nothing, and that is no failure.
	StoredVB.m_pNextVB = nullptr;
	m_spVBM->Begin(&m_RC);
	EXPECT_TRUE(Render(spSurf, RENDERSURFACE_VERTEXFOG, nullptr, &StoredVB));
	EXPECT_EQ(m_spVBM->GetVBCount(), 0);
	m_VB.m_pNextVB = nullptr;
}

TEST_F(RenderSurface, RecordsWithFogValuesOfTheirOwnAreRefused)
{
	// Fog values in a pass would need the fog state to set fog coordinates, which it
	// does not support: the call ends with its error, not in a pass that cannot draw.
	m_spFog = new CXR_FogState;
	m_spFog->Create(&m_Engine);
	m_Engine.m_pFogState = m_spFog.Get();
	fp32 lFog[4] = {0, 0.5f, 1, 1};
	m_VB.m_pFog = lFog;
	spCXW_Surface spSurf = MakeSurface({{5, 0, CRC_RASTERMODE_NONE, 0xFFFFFFFF, {}}});
	EXPECT_EQ(MessageOf([&] { Render(spSurf); }), "Unsupported.");
	// Without a fog state the values are carried into the pass.
	m_Engine.m_pFogState = nullptr;
	m_spVBM->Begin(&m_RC);
	ASSERT_TRUE(Render(spSurf));
	EXPECT_EQ(m_spVBM->GetVB(0)->m_pFog, lFog);
}
