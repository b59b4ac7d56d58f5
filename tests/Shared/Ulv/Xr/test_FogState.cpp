// The fog state of a view: set-up from the special textures and its warnings, depth
// fog and its attribute forms, the fog table and fog-table coordinates, the work
// buffer, fog interfaces and traced fog with box interpolation, vertex height fog and
// its fog passes, and the fog-volume model.
#include "XRFogState.h"

#include "MRTC_ObjectManager.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRC_ClipVolume.h"
#include "Raster/MTexture.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Raster/MXR_VBManager.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"
#include "TestEngine.h"
#include "TestRenderContext.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "XRAnimState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace NTestSupport;

namespace
{
// The string literal is split after the escape because a hex escape takes in every hex digit that
// follows it; written as one literal, the c, f, 8 and 0 would become part of the \xA7.
const char* const kWarnFogTable = "\xA7" "cf80WARNING: Could not find fog-table texture. (SPECIAL_FOGTABLE)";
const char* const kWarnDepth = "\xA7" "cf80WARNING: Could not find depth fog-table texture. (SPECIAL_DEPTHFOGTABLE)";
const char* const kWarnLinear = "\xA7" "cf80WARNING: Could not find linear fog-table texture. (SPECIAL_FOGTABLELINEAR)";
// Has the same wording as the linear table's warning; the name in the parentheses is all that
// tells the two apart in an exact comparison.
const char* const kWarnBlack = "\xA7" "cf80WARNING: Could not find linear fog-table texture. (SPECIAL_000000)";
const char* const kWarnNoTable = "\xA7" "cf80WARNING: Could not acquire fog-table. Fog-table not built.";
const char* const kWarnSphere = "\xA7" "cf80WARNING (CXR_FogState::AddSphere): Ignoring fog-sphere.";

// The fog table of the tests: 256 entries, alpha 0 everywhere but entry 254 (100) and
// entry 255 (255), so a lookup shows which entries it read.
int TableAlpha(int _i)
{
	return (_i == 254) ? 100 : (_i == 255) ? 255 : 0;
}

// A fog interface that answers every point with a fog chosen by a function of the
// point, and notes what it was asked.
class CTestFogInterface : public CXR_FogInterface
{
public:
	// Answers 0 by default, which is alpha 0 and so counts as no fog; a test replaces the function
	// to place fog where it needs it.
	std::function<uint32(const CVec3Dfp32&)> m_Fog = [](const CVec3Dfp32&) { return 0u; };
	// Grows over all calls until a test clears it, so back() is the last point asked and the size
	// counts every point since then.
	std::vector<CVec3Dfp32> m_lPoints;
	// Takes the context once per traced point and the negated context once per release, so it can
	// hold more entries than m_lPoints.
	std::vector<int> m_lContexts;
	CVec3Dfp32 m_LastEye;
	int m_nBound = 0, m_nRelease = 0;

	int Fog_TraceBound(const CBox3Dfp32&) override
	{
		m_nBound++;
		// An arbitrary number handed out as the trace context; seeing 77 again in Fog_Trace and in
		// the release proves that the fog state kept it and passed it on.
		return 77;
	}
	void Fog_Trace(int _Ctx, const CVec3Dfp32& _Eye, const CVec3Dfp32* _pV, int _nV, CPixel32* _pFog) override
	{
		m_LastEye = _Eye;
		for (int i = 0; i < _nV; i++)
		{
			m_lPoints.push_back(_pV[i]);
			m_lContexts.push_back(_Ctx);
			_pFog[i] = m_Fog(_pV[i]);
		}
	}
	void Fog_TraceBoundRelease(int _Ctx) override
	{
		m_nRelease++;
		// The sign marks the entry as a release: context 77 is noted as -77.
		m_lContexts.push_back(-_Ctx);
	}
};

// A view clip that answers every sphere test with m_bVisible.
class CTestViewClip : public CXR_ViewClipInterface
{
public:
	bool m_bVisible = true;
	void View_Init_2(int, CXR_Engine*, CRenderContext*, const CVec3Dfp32*, int, const CMat4Dfp32&, const CMat4Dfp32&) override {}
	void View_Init(int, CXR_Engine*, CRenderContext*, CXR_ViewClipInterface*, const CMat4Dfp32&, const CMat4Dfp32&) override {}
	void View_SetCurrent(int, CXR_SceneGraphInstance*) override {}
	bool View_GetClip_Sphere(const CVec3Dfp32&, fp32, int, int, CRC_ClipVolume*, CXR_RenderInfo*) override { return m_bVisible; }
	bool View_GetClip_Box(const CVec3Dfp32&, const CVec3Dfp32&, int, int, CRC_ClipVolume*, CXR_RenderInfo*) override { return m_bVisible; }
	bool View_GetClip_Sphere_SceneGraph(const CVec3Dfp32&, fp32, int, int, CRC_ClipVolume*, CXR_RenderInfo*, int) override
	{
		return m_bVisible;
	}
	bool View_GetClip_Box_SceneGraph(const CVec3Dfp32&, const CVec3Dfp32&, int, int, CRC_ClipVolume*, CXR_RenderInfo*, int) override
	{
		return m_bVisible;
	}
};

// Row 3 of the matrix holds the translation, since points are multiplied as row vectors. The upper
// rows stay those of the identity, and tests overwrite them when they need a rotation as well.
CMat4Dfp32 Translation(fp32 _x, fp32 _y, fp32 _z)
{
	CMat4Dfp32 m;
	m.Unit();
	m.k[3][0] = _x;
	m.k[3][1] = _y;
	m.k[3][2] = _z;
	return m;
}

// A texture context with the special fog textures (those of _lSkip left out), a
// manager begun on a recording render context, a test engine handing both out, and a
// fog state created on it.
class FogState : public ::testing::Test
{
protected:
	// Members are destroyed in reverse order of declaration: the fog state is let go first, then
	// the engine, the manager and the render context it worked with, and the environment last.
	CRenderEnv m_Env;
	// Holds a reference to the container returned by AddTextures for the length of the test.
	spCTextureContainer_Plain m_spTextures;
	CRecordingRC m_RC;
	CRC_Viewport m_VP;
	TPtr<CXR_VBManager> m_spVBM;
	CTestEngine m_Engine;
	TPtr<CXR_FogState> m_spFog;

	// Adds the special textures but those of _lSkip to the registered texture context.
	static spCTextureContainer_Plain AddTextures(const std::vector<std::string>& _lSkip = {})
	{
		// The container is returned rather than stored, so a test can fill a texture context of
		// its own with it and keep it in a local variable.
		spCTextureContainer_Plain spTextures = new CTextureContainer_Plain;
		auto Skipped = [&](const char* _pName) {
			for (const std::string& s : _lSkip)
				if (s == _pName)
					return true;
			return false;
		};
		auto Flat = [](int _w, int _h) {
			return NTextureTest::MakeImage(_w, _h, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xff000000); });
		};
		// The image has two rows that differ on purpose: row 0 carries TableAlpha in its alpha
		// byte, row 1 has alpha 255 throughout. A table built from the wrong row would therefore
		// hold 255 in every entry.
		if (!Skipped("SPECIAL_FOGTABLE"))
			spTextures->AddTexture(NTextureTest::MakeImage(256, 2, IMAGE_FORMAT_RGBA32,
										 [](int x, int y) { return CPixel32(y ? 0xff000000 : uint32(TableAlpha(x)) << 24); }),
				CTC_TextureProperties(), 1, "SPECIAL_FOGTABLE");
		// The contents of these three do not matter to the tests, which look at their texture IDs,
		// so a flat 4 x 1 image is enough.
		for (const char* pName : {"SPECIAL_DEPTHFOGTABLE", "SPECIAL_FOGTABLELINEAR", "SPECIAL_000000"})
			if (!Skipped(pName))
				spTextures->AddTexture(Flat(4, 1), CTC_TextureProperties(), 1, pName);
		return spTextures;
	}
	int ID(const char* _pName) { return m_Env.m_spTC->GetTextureID(_pName); }

	void SetUp() override
	{
		m_RC.Create(nullptr, nullptr);
		m_spVBM = NewBegunVBM(m_RC, m_VP, 1 << 16, 256);
		// A fatal failure in SetUp keeps the test body from running, so no test goes on with a
		// null manager.
		ASSERT_TRUE(m_spVBM);
		m_Engine.m_pVBM = m_spVBM.Get();
		// PrepareFrame reads these switches, so they have to be set before CreateFog calls it; a
		// test that changes one later must call PrepareFrame again.
		for (int Var : {XR_ENGINE_FOGDEPTH, XR_ENGINE_FOGVERTEX, XR_ENGINE_FOGNH})
			m_Engine.SetVar(Var, 1);
		m_spFog = new CXR_FogState;
		m_Engine.m_pFogState = m_spFog.Get();
	}
	// Textures, Create, PrepareFrame without a view context.
	void CreateFog(const std::vector<std::string>& _lSkip = {})
	{
		// The textures must be in the context before Create, which looks them up by name and
		// copies the fog table out of one of them.
		m_spTextures = AddTextures(_lSkip);
		m_spFog->Create(&m_Engine);
		m_spFog->PrepareFrame(nullptr, CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0));
	}
};
} // namespace

TEST_F(FogState, CreateFindsTheTexturesAndBuildsTheTableFromTheFirstRow)
{
	CreateFog();
	EXPECT_TRUE(m_Env.m_lConsole.empty());
	EXPECT_EQ(m_spFog->m_TextureID_FogTable, ID("SPECIAL_FOGTABLE"));
	EXPECT_EQ(m_spFog->m_TextureID_DepthFogTable, ID("SPECIAL_DEPTHFOGTABLE"));
	EXPECT_EQ(m_spFog->m_TextureID_LinearFogTable, ID("SPECIAL_FOGTABLELINEAR"));
	EXPECT_EQ(m_spFog->m_TextureID_Black, ID("SPECIAL_000000"));
	ASSERT_EQ(m_spFog->m_FogTableLen, 256);
	// One over the table length, the factor that turns a position counted in entries into a
	// texture coordinate.
	EXPECT_FLOAT_EQ(m_spFog->m_FogTableLenInv, 1.0f / 256.0f);
	ASSERT_EQ(m_spFog->m_lFogTable.Len(), 256);
	for (int i = 0; i < 256; i++)
		ASSERT_EQ(m_spFog->m_lFogTable[i], TableAlpha(i)) << i;
}

TEST_F(FogState, EachMissingTextureWarnsAndAMissingTableDisablesLookups)
{
	struct CCase
	{
		const char* m_pSkip;
		const char* m_pWarning;
	};
	const CCase lCases[] = {
		{"SPECIAL_FOGTABLE", kWarnFogTable},
		{"SPECIAL_DEPTHFOGTABLE", kWarnDepth},
		{"SPECIAL_FOGTABLELINEAR", kWarnLinear},
		{"SPECIAL_000000", kWarnBlack},
	};
	for (const CCase& Case : lCases)
	{
		// A fresh environment per case, so the console compared below holds the messages of this
		// case and none from the cases before it.
		CRenderEnv Env;
		spCTextureContainer_Plain spTextures = AddTextures({Case.m_pSkip});
		TPtr<CXR_FogState> spFog = new CXR_FogState;
		spFog->Create(&m_Engine);
		const bool bTable = std::string(Case.m_pSkip) != "SPECIAL_FOGTABLE";
		// A missing texture gives one warning. The fog table gives a second one after it, because
		// the lookup table cannot be built without that texture; the order of the two is compared
		// as well.
		std::vector<std::string> lExpected = {Case.m_pWarning};
		if (!bTable)
			lExpected.push_back(kWarnNoTable);
		EXPECT_EQ(Env.m_lConsole, lExpected) << Case.m_pSkip;
		// Length 0 is the mark for "no table" that the lookups below have to respect.
		EXPECT_EQ(spFog->m_FogTableLen, bTable ? 256 : 0) << Case.m_pSkip;
		if (!bTable)
		{
			// No table: colours pass through, coordinates come out 0.
			CPixel32 Out;
			// With the test table, alpha 0x80 would read entries that are 0 and lose its alpha, so
			// getting the same colour back shows that no lookup took place.
			EXPECT_EQ(uint32(spFog->ApplyFogTable(Out, 0x80123456)), 0x80123456u);
			CPixel32 Fog = 0x80000000;
			// Starts at 9 so that the 0 expected below must have been written by the call.
			CVec2Dfp32 TV(9.0f, 9.0f);
			spFog->AlphaToFogCoord(1, &Fog, &TV);
			EXPECT_EQ(TV.x, 0.0f);
		}
	}
}

TEST_F(FogState, WithoutATextureContextCreateAndPrecacheRefuse)
{
	// While this object lives, no texture context can be found under that name, which is the
	// condition both calls have to refuse.
	CPutAside NoTC("SYSTEM.TEXTURECONTEXT");
	// RaisedAt gives the message together with the name of the raising function; RaisedOf is used
	// below for the message alone.
	EXPECT_EQ(RaisedAt([&] { m_spFog->Create(&m_Engine); }), std::make_pair(std::string("No texture-context."), std::string("Create")));
	EXPECT_EQ(RaisedOf([&] { m_spFog->PrecacheTextures(); }).first, "No texture-context.");
}

TEST_F(FogState, DepthFogIsOffUntilInitAndDensityIsClamped)
{
	CreateFog();
	EXPECT_FALSE(m_spFog->DepthFogEnable());
	EXPECT_EQ(m_spFog->m_DepthFogStart, 500.0f);
	EXPECT_EQ(m_spFog->m_DepthFogEnd, 2000.0f);
	EXPECT_EQ(uint32(m_spFog->m_DepthFogColor), 0xFF000000u);
	// The scale is 256 / (end - start), here 256 / (2000 - 500) = 0.170667, so it already fits the
	// default range before any DepthFog_Init.
	EXPECT_FLOAT_EQ(m_spFog->m_DepthFogScale, 0.17066667f);

	// The range is in order and the density is full, yet a start as far out as 100000 is refused:
	// the result is 0 and the fog stays off.
	EXPECT_EQ(m_spFog->DepthFog_Init(100000.0f, 200000.0f, 0xff808080, 1.0f), 0);
	EXPECT_FALSE(m_spFog->DepthFogEnable());

	struct CCase
	{
		fp32 m_Density, m_Stored;
	};
	// Density is held to 0..1: 1.7 is stored as 1 and -0.3 as 0. A density of 0 still counts as
	// enabled; the range decides that, not the density.
	for (const CCase& Case : {CCase{1.7f, 1.0f}, CCase{-0.3f, 0.0f}, CCase{0.25f, 0.25f}})
	{
		EXPECT_EQ(m_spFog->DepthFog_Init(500.0f, 2000.0f, 0xff808080, Case.m_Density), 1);
		EXPECT_EQ(m_spFog->m_DepthFogDensity, Case.m_Stored) << Case.m_Density;
		EXPECT_TRUE(m_spFog->DepthFogEnable());
	}
	EXPECT_FLOAT_EQ(m_spFog->m_DepthFogScale, 256.0f / 1500.0f);

	// An empty or reversed range stays off instead of dividing by zero.
	EXPECT_EQ(m_spFog->DepthFog_Init(800.0f, 800.0f, 0xff808080, 1.0f), 0);
	EXPECT_FALSE(m_spFog->DepthFogEnable());
	// 256 / (800 - 800) would be infinite, so the scale must not be taken from an empty range.
	EXPECT_TRUE(std::isfinite(m_spFog->m_DepthFogScale));
	EXPECT_EQ(m_spFog->DepthFog_Init(900.0f, 800.0f, 0xff808080, 1.0f), 0);

	// The next frame starts without depth fog, at the defaults.
	m_spFog->DepthFog_Init(10.0f, 20.0f, 0xff112233, 0.5f);
	// Depth fog lasts for one frame: PrepareFrame puts back the defaults, so DepthFog_Init has to
	// be called again after it.
	m_spFog->PrepareFrame(nullptr, CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0));
	EXPECT_FALSE(m_spFog->DepthFogEnable());
	EXPECT_EQ(m_spFog->m_DepthFogStart, 500.0f);
	EXPECT_EQ(m_spFog->m_DepthFogDensity, 1.0f);
}

TEST_F(FogState, TheEngineSwitchesAreReadAtPrepareFrame)
{
	CreateFog();
	// CreateFog has already run PrepareFrame with the switches at 1, so these changes have no
	// effect until the PrepareFrame two lines down.
	m_Engine.SetVar(XR_ENGINE_FOGDEPTH, 0);
	m_Engine.SetVar(XR_ENGINE_FOGNH, 0);
	m_spFog->PrepareFrame(nullptr, CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0));
	// Start, end and density are ones that turn depth fog on elsewhere, so the false below comes
	// from the switch and not from the range.
	m_spFog->DepthFog_Init(500.0f, 2000.0f, 0xff808080, 1.0f);
	CMat4Dfp32 Cam;
	Cam.Unit();
	m_spFog->VertexFog_Init(Cam, 100.0f, 50.0f, 0xff808080, 0.0f);
	EXPECT_FALSE(m_spFog->DepthFogEnable());
	// The vertex fog switch was left at 1, so turning off the other two must not touch it.
	EXPECT_TRUE(m_spFog->VertexFogEnable());
	EXPECT_FALSE(m_spFog->GetFogFlag3());
	EXPECT_TRUE(m_spFog->ReservedQueryA(0, 0));
	EXPECT_FALSE(m_spFog->ReservedQueryB(0, 0));

	// A view context gives the camera.
	CTestViewContext VC;
	VC.m_Camera = Translation(1, 2, 3);
	m_spFog->PrepareFrame(&VC, CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0));
	EXPECT_EQ(m_spFog->m_Camera.k[3][2], 3.0f);
	// The vertex fog set up above is gone as well: PrepareFrame ends it just as it ends depth fog.
	EXPECT_FALSE(m_spFog->VertexFogEnable());
}

TEST_F(FogState, DepthFogAttributeForms)
{
	CreateFog();
	CRC_Attributes A;
	A.SetDefault();
	// Before DepthFog_Init the call must leave the attributes alone, so that callers need not ask
	// DepthFogEnable first.
	m_spFog->DepthFog_SetAttrib(&A, 0, 1.0f);
	EXPECT_FALSE(A.m_Flags & CRC_FLAGS_FOG) << "no fog before DepthFog_Init";

	m_spFog->DepthFog_Init(100.0f, 300.0f, 0xff406080, 0.5f);
	struct CCase
	{
		int m_RasterMode;
		int m_Test;
		uint32 m_Color;
	};
	// An additive surface is summed onto what is already on the screen; fading it to the fog
	// colour would add that colour a second time, so it fades to black instead. The ALPHAADD row
	// with test value -1 shows that a negative value keeps the fog colour even there.
	const CCase lCases[] = {
		{CRC_RASTERMODE_ALPHAADD, 0, 0},
		{CRC_RASTERMODE_ADD, 3, 0},
		{CRC_RASTERMODE_MULADD, 1, 0},
		{CRC_RASTERMODE_ALPHAADD, -1, 0xff406080},
		{CRC_RASTERMODE_NONE, 0, 0xff406080},
		{CRC_RASTERMODE_MULTIPLY, 0, 0xff406080},
	};
	for (const CCase& Case : lCases)
	{
		// Starts again from the defaults, so the fog flag and colour of the previous case cannot
		// satisfy the checks of this one.
		A.SetDefault();
		A.Attrib_RasterMode(Case.m_RasterMode);
		m_spFog->DepthFog_SetAttrib(&A, Case.m_Test, 2.0f);
		EXPECT_EQ(uint32(A.m_FogColor), Case.m_Color) << Case.m_RasterMode << " " << Case.m_Test;
		// The last argument scales the distances: 100 x 2 = 200 and 300 x 2 = 600. The density of
		// 0.5 is passed on unscaled.
		EXPECT_EQ(A.m_FogStart, 200.0f);
		EXPECT_EQ(A.m_FogEnd, 600.0f);
		EXPECT_EQ(A.m_FogDensity, 0.5f);
		EXPECT_TRUE(A.m_Flags & CRC_FLAGS_FOG);
	}

	A.SetDefault();
	m_spFog->DepthFog_SetAttribBlack(&A, 1.0f);
	EXPECT_EQ(uint32(A.m_FogColor), 0u);
	EXPECT_EQ(A.m_FogEnd, 300.0f);

	A.SetDefault();
	// This form does not clear the fog flag. It moves the range to 100000 beyond the fog end, 300
	// + 100000 = 100300, makes it 1 long and sets a density near 0, so the fog stage stays on
	// without a visible result.
	m_spFog->DepthFog_SetAttribNone(&A);
	EXPECT_EQ(A.m_FogStart, 100300.0f);
	EXPECT_EQ(A.m_FogEnd, 100301.0f);
	EXPECT_FLOAT_EQ(A.m_FogDensity, 0.0001f);
	EXPECT_EQ(uint32(A.m_FogColor), 0u);
	EXPECT_TRUE(A.m_Flags & CRC_FLAGS_FOG);
}

TEST_F(FogState, DepthFogOnTheRenderContext)
{
	CreateFog();
	m_spFog->DepthFog_Set(&m_RC, 0, CRC_RASTERMODE_NONE, 1.0f);
	EXPECT_FALSE(m_RC.GetAttrib().m_Flags & CRC_FLAGS_FOG) << "no fog before DepthFog_Init";

	m_spFog->DepthFog_Init(100.0f, 300.0f, 0xff406080, 0.5f);
	struct CCase
	{
		int m_RasterMode;
		uint32 m_Color;
	};
	for (const CCase& Case : {CCase{CRC_RASTERMODE_ADD, 0}, CCase{CRC_RASTERMODE_MULADD, 0}, CCase{CRC_RASTERMODE_NONE, 0xff406080}})
	{
		// A scale of 0.5 turns the range 100..300 into 50..150.
		m_spFog->DepthFog_Set(&m_RC, 0, Case.m_RasterMode, 0.5f);
		const CRC_Attributes& A = m_RC.GetAttrib();
		EXPECT_EQ(uint32(A.m_FogColor), Case.m_Color) << Case.m_RasterMode;
		EXPECT_EQ(A.m_FogStart, 50.0f);
		EXPECT_EQ(A.m_FogEnd, 150.0f);
		// The density on the context is 1 here although Init was given 0.5; DepthFog_SetBlack
		// below does carry the 0.5.
		EXPECT_EQ(A.m_FogDensity, 1.0f);
		EXPECT_TRUE(A.m_Flags & CRC_FLAGS_FOG);
	}
	m_spFog->DepthFog_SetBlack(&m_RC, 1.0f);
	EXPECT_EQ(uint32(m_RC.GetAttrib().m_FogColor), 0u);
	EXPECT_EQ(m_RC.GetAttrib().m_FogDensity, 0.5f);
	EXPECT_EQ(m_RC.GetAttrib().m_FogEnd, 300.0f);
}

TEST_F(FogState, ApplyFogTableInterpolatesBetweenTheLastTwoEntriesAtFullAlpha)
{
	// In numbers, 155 * 255 >> 8 is 154, so full alpha comes out as 100 + 154 = 254 and not 255,
	// because the weight of the upper entry is 255 parts of 256. For alpha 254 the result is 100 *
	// 255 >> 8 = 99. The three colour bytes pass through unchanged.
	CreateFog();
	CPixel32 Out;
	// t = 255 x 255 = 65025, + 254 = 65279: entry 254 (100) towards 255 (255) by 255/256.
	EXPECT_EQ(uint32(m_spFog->ApplyFogTable(Out, 0xFF123456)), (uint32(100 + (155 * 255 >> 8)) << 24) | 0x123456u);
	EXPECT_EQ(uint32(m_spFog->ApplyFogTable(Out, 0x00ABCDEF)), 0x00ABCDEFu);
	// Alpha 254: t = 64770 + 253 = 65023, i = 253 (0), f = 255 towards entry 254 (100).
	EXPECT_EQ(uint32(m_spFog->ApplyFogTable(Out, 0xFE000000)) >> 24, uint32(100 * 255 >> 8));
}

TEST_F(FogState, AlphaToFogCoordMapsAlphaIntoTheTableCentres)
{
	CreateFog();
	CPixel32 lFog[3] = {0x00102030, 0xFF102030, 0x40000000};
	CVec2Dfp32 lTV[3];
	EXPECT_EQ(m_spFog->AlphaToFogCoord(3, lFog, lTV), 0xFF);
	// Alpha a goes to (a + 0.5) / 256, the centre of texel a, so 0 and 255 land half a texel
	// inside the edges and filtering gives exactly the first and last entry there.
	EXPECT_FLOAT_EQ(lTV[0].x, 0.5f / 256.0f);
	EXPECT_FLOAT_EQ(lTV[1].x, 255.5f / 256.0f);
	EXPECT_EQ(lTV[0].y, 0.0f);
	// The fog amount now lives in the coordinate, so the colour is made opaque while its other
	// bytes stay: 0x00102030 becomes 0xFF102030.
	for (const CPixel32& c : lFog)
		EXPECT_EQ(c.GetA(), 255);
	EXPECT_EQ(uint32(lFog[0]), 0xFF102030u);
}

TEST_F(FogState, InitFogBufferGrowsOnlyWhenNeeded)
{
	// The expected capacities follow one pattern: the count rounded up to a multiple of 16,
	// doubled, plus 16. A count of 1 gives 2 * 16 + 16 = 48 and a count of 49 gives 2 * 64 + 16 =
	// 144.
	m_spFog->InitFogBuffer(1);
	EXPECT_EQ(m_spFog->m_FogBufferCap, 48);
	fp32* p0 = m_spFog->m_pFogBuffer0;
	// Both work buffers start on a 16-byte boundary; 48 floats are 192 bytes, a multiple of 16, so
	// the second is aligned whenever the first is.
	EXPECT_EQ(uintptr_t(p0) & 15, 0u);
	EXPECT_EQ(m_spFog->m_pFogBuffer1, p0 + 48);
	// Two buffers of 48 four-byte floats take 384 bytes, and 16 more leave room to move the start
	// up to the boundary.
	EXPECT_GE(m_spFog->m_lFogBuffer.Len(), 8 * 48 + 16);
	m_spFog->InitFogBuffer(48);
	// 48 still fits the capacity, so the block must not move; pointers taken earlier stay good
	// until a larger count is asked for.
	EXPECT_EQ(m_spFog->m_pFogBuffer0, p0);
	EXPECT_EQ(m_spFog->m_FogBufferCap, 48);
	m_spFog->InitFogBuffer(49);
	EXPECT_EQ(m_spFog->m_FogBufferCap, 2 * 64 + 16);
	EXPECT_EQ(uintptr_t(m_spFog->m_pFogBuffer0) & 15, 0u);
	// Doubling this count does not fit in an int, so it has to raise an error before a wrapped
	// size reaches the allocation.
	EXPECT_EQ(RaisedAt([&] { m_spFog->InitFogBuffer(0x7ffffff0); }),
		std::make_pair(std::string("Internal error."), std::string("InitFogBuffer")));
}

TEST_F(FogState, OneFogInterfacePerFrameAndTracesGoThroughIt)
{
	CreateFog();
	CTestFogInterface Fog1, Fog2;
	// The first interface of a frame wins. The second call also answers 1 but is ignored, so the
	// return value does not tell a caller whether its interface is in use.
	EXPECT_EQ(m_spFog->AddFogInterface(&Fog1, 0), 1);
	EXPECT_EQ(m_spFog->AddFogInterface(&Fog2, 0), 1);
	EXPECT_EQ(m_spFog->m_pFogInterface, &Fog1);

	m_spFog->SetCamera(Translation(0, 0, 5));
	m_spFog->SetTransform(nullptr);
	Fog1.m_Fog = [](const CVec3Dfp32& p) { return p.x > 0 ? 0x80FFFFFFu : 0u; };
	CPixel32 Out;
	// Stores the context 77 that the interface answers, and the Trace after it passes that context
	// on.
	m_spFog->TraceBound(CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1)));
	EXPECT_EQ(uint32(m_spFog->Trace(Out, CVec3Dfp32(1, 0, 0))), 0x80FFFFFFu);
	EXPECT_EQ(Fog1.m_lContexts.back(), 77);
	EXPECT_EQ(Fog1.m_LastEye.z, 5.0f);
	m_spFog->TraceBoundRelease();
	EXPECT_EQ(Fog1.m_lContexts.back(), -77);
	// After the release the context goes back to 1, so a later trace cannot use the one just given
	// up.
	EXPECT_EQ(m_spFog->m_TraceContext, 1);

	// A pure translation moves traced points into world space.
	const CMat4Dfp32 Move = Translation(10, 0, 0);
	m_spFog->SetTransform(&Move);
	// Translation and rotation have separate flags, so a matrix that just moves points can be
	// applied by an addition.
	EXPECT_FALSE(m_spFog->m_bTransformRotation);
	EXPECT_TRUE(m_spFog->m_bTransformTranslation);
	// The point -5 becomes -5 + 10 = 5. Fog1 fogs x > 0 alone, so the colour below would be 0 if
	// the point had reached it untransformed.
	m_spFog->Trace(Out, CVec3Dfp32(-5, 0, 0));
	EXPECT_EQ(Fog1.m_lPoints.back().x, 5.0f);
	EXPECT_EQ(uint32(Out), 0x80FFFFFFu);

	// A rotation takes the full transform.
	CMat4Dfp32 Rot = Translation(0, 0, 1);
	Rot.k[0][0] = 0; Rot.k[0][1] = 1; Rot.k[1][0] = -1; Rot.k[1][1] = 0;
	m_spFog->SetTransform(&Rot);
	EXPECT_TRUE(m_spFog->m_bTransformRotation);
	// The matrix does have a translation, but this flag stands for a pure one. The full transform
	// covers both parts, as z = 1 below shows: (2, 0, 0) turns into (0, 2, 0) and then moves to
	// (0, 2, 1).
	EXPECT_FALSE(m_spFog->m_bTransformTranslation);
	m_spFog->Trace(Out, CVec3Dfp32(2, 0, 0));
	EXPECT_NEAR(Fog1.m_lPoints.back().y, 2.0f, 1e-6f);
	EXPECT_EQ(Fog1.m_lPoints.back().z, 1.0f);

	// The next frame has no interface: traces answer no fog.
	m_spFog->PrepareFrame(nullptr, CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0));
	// Taken before the traces so that the check after them proves the old interface, which is
	// still alive, was not asked again.
	const size_t nAsked = Fog1.m_lPoints.size();
	EXPECT_EQ(uint32(m_spFog->Trace(Out, CVec3Dfp32(1, 0, 0))), 0u);
	CPixel32 lBox[8];
	EXPECT_FALSE(m_spFog->TraceBox(CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1)), lBox));
	EXPECT_EQ(Fog1.m_lPoints.size(), nAsked);
	EXPECT_EQ(m_spFog->AddFogInterface(&Fog2, 0), 1);
	EXPECT_EQ(m_spFog->m_pFogInterface, &Fog2);
}

TEST_F(FogState, TraceBoxWithoutFogIsFalseAndUseBoxInterpolatesTheCorners)
{
	CreateFog();
	CTestFogInterface Fog;
	m_spFog->AddFogInterface(&Fog, 0);
	CPixel32 lBox[8];
	// The three sides differ in length, so a wrong corner order would show in the checks below.
	const CBox3Dfp32 Box(CVec3Dfp32(0, 0, 0), CVec3Dfp32(2, 4, 8));
	// The answer is false because all eight corners came back with alpha 0; the interface was
	// still asked for each of them.
	EXPECT_FALSE(m_spFog->TraceBox(Box, lBox));
	ASSERT_EQ(Fog.m_lPoints.size(), 8u);
	// Corner order: x fastest, then y, then z.
	EXPECT_EQ(Fog.m_lPoints[1].x, 2.0f);
	EXPECT_EQ(Fog.m_lPoints[2].y, 4.0f);
	EXPECT_EQ(Fog.m_lPoints[4].z, 8.0f);

	// Fog linear in x: alpha 0 at x = 0, 200 at x = 2; the interpolation at the corners
	// and half-way is exact.
	Fog.m_Fog = [](const CVec3Dfp32& p) { return uint32(p.x * 100.0f) << 24; };
	// The first two points together span the box (0, 0, 0) to (2, 4, 8), which Trace_2 has to find
	// from the points since it is not given one. Their x values 0, 2, 1 and 0.5 make the alphas 0,
	// 200, 100 and 50.
	const CVec3Dfp32 lV[4] = {CVec3Dfp32(0, 4, 8), CVec3Dfp32(2, 0, 0), CVec3Dfp32(1, 2, 4), CVec3Dfp32(0.5f, 1, 1)};
	CPixel32 lFog[4];
	CVec2Dfp32 lTV[4];
	ASSERT_TRUE(m_spFog->Trace_2(4, lV, lFog, lTV, true));
	EXPECT_FLOAT_EQ(lTV[0].x, 0.5f / 256.0f);
	// 0.003921569 is 1/255, so alpha 200 comes back as 200 and the coordinate is 200.5 / 256, the
	// same mapping as in AlphaToFogCoord.
	EXPECT_FLOAT_EQ(lTV[1].x, (255.0f * 200.0f * 0.003921569f + 0.5f) / 256.0f);
	EXPECT_FLOAT_EQ(lTV[2].x, (255.0f * 100.0f * 0.003921569f + 0.5f) / 256.0f);
	EXPECT_FLOAT_EQ(lTV[3].x, (255.0f * 50.0f * 0.003921569f + 0.5f) / 256.0f);

	// Without the box every point is traced itself.
	Fog.m_lPoints.clear();
	ASSERT_TRUE(m_spFog->Trace_2(4, lV, lFog, lTV, false));
	EXPECT_EQ(Fog.m_lPoints.size(), 4u);
	// White with alpha 0 is still no fog: the result depends on the alpha and not on the colour
	// bytes.
	Fog.m_Fog = [](const CVec3Dfp32&) { return 0x00FFFFFFu; };
	EXPECT_FALSE(m_spFog->Trace_2(4, lV, lFog, lTV, false));
}

TEST_F(FogState, InterpolateFogBoxIsTrilinearPerByte)
{
	CreateFog();
	const CBox3Dfp32 Box(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1));
	CPixel32 lCorners[8];
	// The lowest byte rises by 32 per corner while the next one falls by 32, so corner 3 holds 96
	// and 159. Bytes that run in opposite directions reveal a carry or a mix-up between them.
	for (int i = 0; i < 8; i++)
		lCorners[i] = CPixel32(uint32(i * 32) | (uint32(255 - i * 32) << 8) | 0xFF000000u);
	CVec3Dfp32 lV[8];
	Box.GetVertices(lV);
	CPixel32 lOut[8];
	m_spFog->InterpolateFogBox(nullptr, Box, lCorners, 8, lV, lOut);
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(uint32(lOut[i]), uint32(lCorners[i])) << i;

	// The centre: every byte the mean of its corners (blue 0..224 -> 112).
	const CVec3Dfp32 Centre(0.5f, 0.5f, 0.5f);
	CPixel32 Out;
	m_spFog->InterpolateFogBox(nullptr, Box, lCorners, 1, &Centre, &Out);
	EXPECT_EQ(uint32(Out) & 255, 112u);
	// The mean of 255 - i * 32 over the eight corners is 255 - 112 = 143.
	EXPECT_EQ((uint32(Out) >> 8) & 255, 143u);

	// A flat box (no z extent) weighs z with 0; points outside are clamped; a matrix
	// moves the points first.
	const CBox3Dfp32 Flat(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 0));
	// Clamping takes x = 5 to 1 and y = -3 to 0, and z has weight 0 because the box has no height.
	// What remains is corner 1, the one with x at its maximum.
	const CVec3Dfp32 Far(5.0f, -3.0f, 9.0f);
	m_spFog->InterpolateFogBox(nullptr, Flat, lCorners, 1, &Far, &Out);
	EXPECT_EQ(uint32(Out), uint32(lCorners[1]));
	const CMat4Dfp32 Move = Translation(1, 1, 1);
	const CVec3Dfp32 Origin(0, 0, 0);
	CVec2Dfp32 TV;
	// The matrix takes the origin to (1, 1, 1), the last corner, so corner 7 is the expected
	// colour.
	EXPECT_TRUE(m_spFog->InterpolateBox(Box, lCorners, 1, &Origin, &Out, &TV, &Move));
	EXPECT_EQ(uint32(Out) & 0xffffff, uint32(lCorners[7]) & 0xffffff);
}

TEST_F(FogState, VertexFogInitBuildsTheFogPlane)
{
	CreateFog();
	CMat4Dfp32 Cam;
	Cam.Unit();
	// The rows are set so that row 2, the view direction, points along +x and row 1 along +z; the
	// plane below therefore leans towards +x.
	Cam.k[0][0] = 0; Cam.k[0][1] = 1; Cam.k[0][2] = 0;
	Cam.k[1][0] = 0; Cam.k[1][1] = 0; Cam.k[1][2] = 1;
	Cam.k[2][0] = 1; Cam.k[2][1] = 0; Cam.k[2][2] = 0;
	m_spFog->VertexFog_Init(Cam, 100.0f, 50.0f, 0xff808080, 0.0f);
	EXPECT_TRUE(m_spFog->VertexFogEnable());
	const CPlane3Dfp32& P = m_spFog->m_VertexFogPlane;
	// The plane is x / 100 - z / 50 = 1 with its normal made unit length: (0.01, 0, -0.02) has
	// length 0.02236, which gives 0.4472, -0.8944 and d = -1 / 0.02236 = -44.72. Its positive side
	// is where the fog is full, as the points at x = 200 and x = 0 show.
	EXPECT_NEAR(P.n.x, 0.4472136f, 1e-6f);
	EXPECT_NEAR(P.n.y, 0.0f, 1e-6f);
	EXPECT_NEAR(P.n.z, -0.8944272f, 1e-6f);
	EXPECT_NEAR(P.d, -44.72136f, 1e-4f);
	EXPECT_GT(P.n.Dot(CVec3Dfp32(200, 0, 0)) + P.d, 0.0f);
	EXPECT_LT(P.n.Dot(CVec3Dfp32(0, 0, 0)) + P.d, 0.0f);

	// A point at the eye with height reference 0: l = 0, fog clamp(-0.375) = 0.
	m_spFog->SetCamera(Cam);
	m_spFog->SetTransform(nullptr);
	EXPECT_EQ(m_spFog->m_VertexFogHeightRef, 0.0f);
	const CVec3Dfp32 lV[2] = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(100, 0, 0)};
	CPixel32 lFog[2];
	EXPECT_FALSE(m_spFog->VertexFog_Eval(2, lV, nullptr, lFog));
	// The fog colour fills the colour bytes and the amount goes into the alpha; the 0xff alpha
	// given to VertexFog_Init is not used here.
	EXPECT_EQ(uint32(lFog[0]), 0x00808080u);
	// r = 100: l = 1, fog = clamp(1.125) = 1.
	EXPECT_EQ(uint32(lFog[1]), 0xFF808080u);
	// The amount is (l - 0.25) * 1.5, so l = 0.5 gives 0.25 * 1.5 = 0.375, and fog starts only
	// once l passes 0.25.
	EXPECT_EQ(CXR_FogState::VertexFog_Amount(0.5f), 0.375f);

	// A zero scale leaves vertex fog off.
	m_spFog->VertexFog_Init(Cam, 0.0f, 50.0f, 0xff808080, 0.0f);
	// Both scales are divisors in the fog formula, so a zero in either one must leave the fog off.
	EXPECT_FALSE(m_spFog->VertexFogEnable());
	m_spFog->VertexFog_Init(Cam, 100.0f, 0.0f, 0xff808080, 0.0f);
	EXPECT_FALSE(m_spFog->VertexFogEnable());
}

TEST_F(FogState, VertexFogCoordinatesAndFogPasses)
{
	CreateFog();
	CMat4Dfp32 Cam;
	Cam.Unit();
	m_spFog->SetCamera(Cam);
	m_spFog->VertexFog_Init(Cam, 100.0f, 50.0f, 0xff336699, 0.0f);
	m_spFog->SetTransform(nullptr);

	CVec3Dfp32 lV[3] = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(50, 0, 0), CVec3Dfp32(300, 0, 0)};
	uint16 lPrim[3] = {0, 1, 2};
	CXR_VertexBuffer VB;
	VB.m_nV = 3;
	VB.m_pV = lV;
	VB.Render_IndexedTriangles(lPrim, 1);

	fp32* pFog = m_spFog->VertexFog_EvalCoord(m_spVBM, &VB);
	ASSERT_NE(pFog, nullptr);
	EXPECT_EQ(pFog[0], 0.0f);
	// The coordinates run from 0 to 1000: x = 50 at a distance scale of 100 is l = 0.5, which is
	// the amount 0.375 times 1000.
	EXPECT_FLOAT_EQ(pFog[1], 1000.0f * 0.375f);
	EXPECT_FLOAT_EQ(pFog[2], 1000.0f);
	EXPECT_EQ(m_spFog->m_VertexFogCount, 3);

	// Every vertex beyond reach (l >= 1): nothing to draw.
	CVec3Dfp32 lFar[3] = {CVec3Dfp32(200, 0, 0), CVec3Dfp32(300, 0, 0), CVec3Dfp32(400, 0, 0)};
	CXR_VertexBuffer FarVB = VB;
	FarVB.m_pV = lFar;
	EXPECT_EQ(m_spFog->VertexFog_EvalCoord(m_spVBM, &FarVB), nullptr);
	// The vertices are counted even when the result is null, so the counter measures work done and
	// not fog drawn.
	EXPECT_EQ(m_spFog->m_VertexFogCount, 6);

	// A fog pass: colours of the fog, coordinates l into the table, the cached block.
	CXR_VertexBuffer Pass = VB;
	// Works on a copy of the record, because the call fills in its colours, coordinates and
	// attributes.
	ASSERT_TRUE(m_spFog->VertexFog_EvalTex(m_spVBM, &Pass, false));
	ASSERT_NE(Pass.m_pAttrib, nullptr);
	EXPECT_EQ(Pass.m_pAttrib, m_spFog->GetFogPassAttrib(m_spVBM, false));
	// Two components per vertex, so entries 0, 2 and 4 of the coordinate array below are the first
	// coordinates of vertices 0, 1 and 2.
	EXPECT_EQ(Pass.m_nTVComp[0], 2);
	EXPECT_EQ(uint32(Pass.m_pCol[2]), 0xff336699u);
	EXPECT_FLOAT_EQ(Pass.m_pTV[0][0], 0.5f / 256.0f);
	EXPECT_FLOAT_EQ(Pass.m_pTV[0][2], (0.5f * 255.0f + 0.5f) / 256.0f);
	// The coordinate carries l itself without a clamp: l = 3 gives 765.5 / 256, well past the
	// right edge of the table.
	EXPECT_FLOAT_EQ(Pass.m_pTV[0][4], (3.0f * 255.0f + 0.5f) / 256.0f);
	CXR_VertexBuffer FarPass = FarVB;
	// The same rule as in VertexFog_EvalCoord: with every l at 1 or more there is no fog pass to
	// draw.
	EXPECT_FALSE(m_spFog->VertexFog_EvalTex(m_spVBM, &FarPass, true));

	// A record with its own attributes keeps them and gets the linear table.
	CRC_Attributes Own;
	Own.SetDefault();
	CXR_VertexBuffer OwnPass = VB;
	OwnPass.m_pAttrib = &Own;
	EXPECT_TRUE(m_spFog->VertexFog_EvalTex(m_spVBM, &OwnPass, false));
	EXPECT_EQ(OwnPass.m_pAttrib, &Own);
	// The caller's own block is written to, so it must not be shared with a surface that needs
	// another first texture.
	EXPECT_EQ(Own.m_TextureID[0], ID("SPECIAL_FOGTABLELINEAR"));

	EXPECT_EQ(RaisedAt([&] { m_spFog->VertexFog_SetFogCoord(&Own); }),
		std::make_pair(std::string("Unsupported."), std::string("VertexFog_SetFogCoord")));
}

TEST_F(FogState, VertexFogValuesFollowTheFormulaThroughTheModelTransform)
{
	CreateFog();
	CMat4Dfp32 Cam = Translation(5, -3, 12);
	m_spFog->SetCamera(Cam);
	m_spFog->VertexFog_Init(Cam, 80.0f, 40.0f, 0xff808080, 3.0f);
	CMat4Dfp32 Model = Translation(20, 10, -4);
	// A rotation with the exact sides 0.6 and 0.8, so lengths are kept and the expected distances
	// can be taken in world space.
	Model.k[0][0] = 0.6f; Model.k[0][1] = 0.8f; Model.k[1][0] = -0.8f; Model.k[1][1] = 0.6f;
	m_spFog->SetTransform(&Model);

	// 11 vertices: two groups of four and a tail; the primitives use 9 of them.
	CVec3Dfp32 lV[11];
	for (int i = 0; i < 11; i++)
		lV[i] = CVec3Dfp32(fp32(i * 13 % 40) - 20.0f, fp32(i * 7 % 30) - 15.0f, fp32(i % 5) * 4.0f - 8.0f);
	// Leaves out vertices 7 and 8, which lets the partial run below show that unused vertices are
	// skipped.
	uint16 lPrim[9] = {10, 0, 1, 2, 3, 4, 5, 6, 9};
	auto Expected = [&](const CVec3Dfp32& _p) {
		CVec3Dfp32 w;
		_p.MultiplyMatrix(Model, w);
		const fp32 dx = w.x - 5.0f, dy = w.y + 3.0f, dz = w.z - 12.0f;
		// Height counts half in the squared distance, and the height term is measured against half
		// the eye height. A point 50 away at eye level has l = 50 / 80 + (3 - 6) / 40 = 0.55, so
		// the amount is 0.3 * 1.5 = 0.45 and the coordinate 450.
		const fp32 l = std::sqrt(dx * dx + dy * dy + 0.5f * dz * dz) / 80.0f + (3.0f - 0.5f * 12.0f - dz) / 40.0f;
		return std::clamp((l - 0.25f) * 1.5f, 0.0f, 1.0f) * 1000.0f;
	};
	for (bool bPartial : {false, true})
	{
		CXR_VertexBuffer VB;
		VB.m_nV = 11;
		VB.m_pV = lV;
		VB.Render_IndexedTriangles(lPrim, 3);
		if (bPartial)
			VB.m_Flags |= CXR_VBFLAGS_PARTIALVERTEXUSE;
		fp32* pFog = m_spFog->VertexFog_EvalCoord(m_spVBM, &VB);
		ASSERT_NE(pFog, nullptr);
		for (int i = 0; i < 11; i++)
		{
			// In the partial run the two unreferenced vertices are expected to be 0 and not left
			// with whatever the buffer held.
			const bool bUsed = !bPartial || (i != 7 && i != 8);
			EXPECT_NEAR(pFog[i], bUsed ? Expected(lV[i]) : 0.0f, 0.05f) << i << (bPartial ? " partial" : "");
		}
	}
	// The first run evaluates all 11 vertices and the partial one just the 9 that the triangles
	// use.
	EXPECT_EQ(m_spFog->m_VertexFogCount, 11 + 9);
}

TEST_F(FogState, FogPassAttributesAreCachedPerKindUntilCleared)
{
	CreateFog();
	// Must be set before the blocks are built, as it is what makes the inverted culling flag below
	// appear.
	m_Engine.m_bMirrored = true;
	m_spFog->DepthFog_Init(100.0f, 300.0f, 0xff406080, 1.0f);
	CRC_Attributes* pFirst = m_spFog->GetFogPassAttrib(m_spVBM, false);
	CRC_Attributes* pSecond = m_spFog->GetFogPassAttrib(m_spVBM, true);
	ASSERT_TRUE(pFirst && pSecond);
	EXPECT_NE(pFirst, pSecond);
	// The first kind draws where the depth equals what is already there, that is, over the same
	// surface again; the second also accepts nearer depths.
	EXPECT_EQ(pFirst->m_ZCompare, CRC_COMPARE_EQUAL);
	EXPECT_EQ(pSecond->m_ZCompare, CRC_COMPARE_LESSEQUAL);
	EXPECT_EQ(pFirst->m_RasterMode, CRC_RASTERMODE_ALPHABLEND);
	EXPECT_EQ(pFirst->m_TextureID[0], ID("SPECIAL_FOGTABLELINEAR"));
	EXPECT_FALSE(pFirst->m_Flags & CRC_FLAGS_ZWRITE);
	EXPECT_TRUE(pFirst->m_Flags & CRC_FLAGS_CULL);
	EXPECT_TRUE(pFirst->m_Flags & CRC_FLAGS_CULLINVERT);
	// Depth fog is on with an end of 300, yet the pass gets the far range of
	// DepthFog_SetAttribNone, so the fog pass is not fogged itself.
	EXPECT_EQ(pFirst->m_FogStart, 100300.0f);
	EXPECT_EQ(m_spFog->GetFogPassAttrib(m_spVBM, false), pFirst);
	m_spFog->ClearAttribCache();
	// The old block still takes up its place in the heap, so a newly built one must have another
	// address.
	EXPECT_NE(m_spFog->GetFogPassAttrib(m_spVBM, false), pFirst);

	// A full heap gives no block.
	m_spFog->ClearAttribCache();
	// The cache had to be emptied before this: a cached block would be answered from it without an
	// allocation, and it would belong to the heap that is replaced here.
	m_spVBM->Create(64, 4);
	m_spVBM->Begin(&m_RC);
	// Takes blocks until the manager has none left, so the next request is sure to fail.
	while (m_spVBM->Alloc_Attrib())
		;
	EXPECT_EQ(m_spFog->GetFogPassAttrib(m_spVBM, true), nullptr);
	CVec3Dfp32 lV[1] = {CVec3Dfp32(0, 0, 0)};
	CXR_VertexBuffer VB;
	VB.m_nV = 1;
	VB.m_pV = lV;
	// With no attribute block for the pass the record cannot be drawn, so the failure reaches the
	// caller as false.
	EXPECT_FALSE(m_spFog->VertexFog_EvalTex(m_spVBM, &VB, true));
}

TEST_F(FogState, PrecacheSetsTheParameterOnTheFourTexturesInOrder)
{
	// A texture context that notes every texture parameter set.
	class CRecordingTC : public CTextureContext
	{
	public:
		std::vector<std::vector<int>> m_lSet;
		// Notes the call without passing it to the base class, so the list holds the calls in the
		// order in which they were made.
		void SetTextureParam(int _TextureID, int _Param, int _Value) override { m_lSet.push_back({_TextureID, _Param, _Value}); }
	};
	CPutAside Aside("SYSTEM.TEXTURECONTEXT");
	TPtr<CRecordingTC> spTC = new CRecordingTC;
	spTC->Create(64, 0);
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(spTC.Get()), "SYSTEM.TEXTURECONTEXT");
	{
		// Lives in the inner scope, so the container is released before this context is taken out
		// of the object manager.
		spCTextureContainer_Plain spTextures = AddTextures();
		m_spFog->Create(&m_Engine);
		m_spFog->PrecacheTextures();
		const std::vector<std::vector<int>> lExpected = {
			{spTC->GetTextureID("SPECIAL_FOGTABLELINEAR"), 1, 1},
			{spTC->GetTextureID("SPECIAL_DEPTHFOGTABLE"), 1, 1},
			{spTC->GetTextureID("SPECIAL_FOGTABLE"), 1, 1},
			{spTC->GetTextureID("SPECIAL_000000"), 1, 1},
		};
		EXPECT_EQ(spTC->m_lSet, lExpected);
	}
	// Registered by hand above, so it has to be taken out by hand too, or it would still be found
	// under this name after the test.
	MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(spTC.Get()), "SYSTEM.TEXTURECONTEXT");
}

TEST_F(FogState, AFogVolumeInsideTheViewWarnsAndOneOutsideAddsNothing)
{
	CreateFog();
	// Created by class name through the object manager; the cast below proves that the name is
	// registered for the right type.
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_Model_FogVolume");
	EXPECT_TRUE(dynamic_cast<CXR_Model_FogVolume*>(spObj.Get()));
	CXR_Model_FogVolume Volume;
	EXPECT_EQ(Volume.GetBound_Sphere(nullptr), 384.0f);
	// Starts away from zero so that the 0 below must have been written by GetBound_Box.
	CBox3Dfp32 Box(CVec3Dfp32(1, 1, 1), CVec3Dfp32(2, 2, 2));
	Volume.GetBound_Box(Box, nullptr);
	EXPECT_EQ(Box.m_Max.x, 0.0f);

	CTestViewContext VC;
	// One plane in view space: x > 100 is outside.
	VC.m_Clip.m_nPlanes = 1;
	// The side where x - 100 is positive is outside. With radius 32, a sphere at x = 120 is 20
	// beyond the plane and still reaches in, while one at 140 is 40 beyond and does not.
	VC.m_Clip.m_Planes[0] = CPlane3Dfp32(CVec3Dfp32(1, 0, 0), -100.0f);
	m_Engine.m_pVC = &VC;
	CTestViewClip Clip;
	CXR_AnimStateRec Anim;
	Anim.m_Anim0 = int16(0xF002); // radius 32, parameter -1
	Anim.m_Anim1 = int16(0xF00F);
	CMat4Dfp32 View;
	View.Unit();

	struct CCase
	{
		fp32 m_x;
		bool m_bVisible;
		bool m_bClip;
		int m_nWarnings;
	};
	const CCase lCases[] = {
		{0.0f, true, true, 1},     // inside
		{120.0f, true, true, 1},   // beyond the plane by less than the radius
		{140.0f, true, true, 0},   // beyond by more than the radius
		{0.0f, false, true, 0},    // refused by the view clip
		{140.0f, true, false, 1},  // without a view clip
	};
	for (const CCase& Case : lCases)
	{
		m_Env.m_lConsole.clear();
		Clip.m_bVisible = Case.m_bVisible;
		Volume.OnRender(&m_Engine, &m_RC, m_spVBM, Case.m_bClip ? &Clip : nullptr, nullptr, &Anim,
			Translation(Case.m_x, 0, 0), View, 0);
		// The warning stands for a sphere that got as far as AddSphere, so counting it shows which
		// volumes passed the view clip and the plane. The last case passes at 140 because without
		// a view clip the plane is not tested.
		EXPECT_EQ(m_Env.Written(kWarnSphere), Case.m_nWarnings) << Case.m_x;
	}
	// Without a render context nothing happens.
	m_Env.m_lConsole.clear();
	Volume.OnRender(&m_Engine, nullptr, m_spVBM, nullptr, nullptr, &Anim, Translation(0, 0, 0), View, 0);
	EXPECT_TRUE(m_Env.m_lConsole.empty());
	// The view context is local to this test while the engine belongs to the fixture and outlives
	// it, so the pointer is cleared before it dangles.
	m_Engine.m_pVC = nullptr;
}
