// The frame driver: construction, the settings read at Create and written back as
// "XR_" keys, the console commands, the numbered variables, the vertex-buffer heap,
// the render-target sizes of a frame, and the errors of the driver's operations.
#include "EngineTestSupport.h"
#include "TestSupport.h"
#include "LogCapture.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <tuple>

using namespace NEngineTest;

namespace
{
class EngineDriver : public ::testing::Test
{
protected:
	CEngineEnv m_E;
	// Looks the pointer up at each call, so it follows a swap of the system's environment and is
	// null while that is taken away.
	CRegistry* Env() { return m_E.m_System.m_pSystem->m_spEnv; }
};
} // namespace

// The object is made by class name and never created with views, so these values come from the
// constructor alone.
TEST_F(EngineDriver, ConstructionGivesTheDefaults)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_EngineImpl");
	CXR_EngineImpl* pEngine = dynamic_cast<CXR_EngineImpl*>(spObj.Get());
	ASSERT_TRUE(pEngine);
	// The word has bits 0x1, 0x2, 0x4, 0x8, 0x100, 0x10000, 0x20000, 0x40000, 0x200000 and
	// 0x2000000 set: flares, dynamic light, wallmarks, shadow decals, sky, the three fogs,
	// optimized surfaces and viewport clearing, as the command table further down shows.
	EXPECT_EQ(pEngine->GetEngineFlags(), 0x0227010Fu);
	// Model renderers read the flag word through the engine interface.
	CXR_Engine* pBase = pEngine;
	// Asked again through the base class, where a getter that hides the base's instead of
	// overriding it would answer something else.
	EXPECT_EQ(pBase->GetEngineFlags(), 0x0227010Fu);
	EXPECT_EQ(pEngine->GetPortalTextureSize(), 256);
	EXPECT_EQ(pEngine->GetShadowDecalTextureSize(), 128);
	EXPECT_EQ(pEngine->GetVar(XR_ENGINE_UNIFIED_AMBIENCE), int(0xFF202020));
	EXPECT_EQ(pEngine->GetVarf(XR_ENGINE_LIGHTSCALE), 1.0f);
	EXPECT_EQ(pEngine->GetLightScaleRecp(), 1.0f);
	EXPECT_EQ(pEngine->GetRenderContext(), nullptr);
}

TEST_F(EngineDriver, CreateNeedsTheSystemAndItsContexts)
{
	CXR_EngineImpl* pEngine = m_E.NewEngine(2);
	ASSERT_TRUE(pEngine);
	EXPECT_EQ(pEngine->GetNumVC(), 2);
	// The first view context gets the larger budget, 384 objects and 8 portals; the second gets
	// 128 and 4.
	EXPECT_EQ(pEngine->m_lspVC[0]->m_MaxObjects, 384);
	EXPECT_EQ(pEngine->m_lspVC[0]->m_lPortals.Len(), 8);
	EXPECT_EQ(pEngine->m_lspVC[1]->m_MaxObjects, 128);
	EXPECT_EQ(pEngine->m_lspVC[1]->m_lPortals.Len(), 4);
	EXPECT_EQ(pEngine->GetPortalTextures()->GetNumLocal(), 8);
	EXPECT_EQ(pEngine->GetShadowDecals()->GetNumLocal(), 8);
	EXPECT_EQ(pEngine->GetScreenTextures()->GetNumLocal(), 2);
	EXPECT_EQ(pEngine->GetSC(), m_E.m_SC.m_spSC.Get());
	EXPECT_EQ(pEngine->GetTC(), m_E.m_Env.m_spTC.Get());
	// The engine goes before any context is put aside, so that the loop works with fresh engines
	// only.
	m_E.m_spEngine = nullptr;

	// {context put aside, message}; the views' fog states, made first, already need
	// the texture context.
	const std::pair<const char*, const char*> lMissing[] = {
		{"SYSTEM.TEXTURECONTEXT", "No texture-context."},
		{"SYSTEM.SURFACECONTEXT", "No surface-context in system."},
		{"SYSTEM.VBCONTEXT", "No VB-context in system."},
	};
	for (const auto& [pName, pMessage] : lMissing)
	{
		CPutAside Missing(pName);
		// Built directly rather than through NewEngine, so that the error leaves Create inside
		// MessageOf and its text can be compared.
		TPtr<CXR_EngineImpl> spEngine = new CXR_EngineImpl;
		EXPECT_EQ(MessageOf([&] { spEngine->Create(1, nullptr); }), pMessage) << pName;
	}
}

// The key counts kilobytes and is held between 16 and 65536: 4 becomes 16 * 1024 bytes, 100000
// becomes 65536 * 1024, and 64 passes unchanged. Without the key the heap is 1536 * 1024 bytes.
TEST_F(EngineDriver, TheVertexBufferHeapFollowsTheSetting)
{
	// {"XR_VBHEAP", heap bytes}
	const std::tuple<const char*, int> lCases[] = {{nullptr, 1536 * 1024}, {"100000", 65536 * 1024}, {"4", 16 * 1024},
		{"64", 64 * 1024}};
	for (const auto& [pValue, Bytes] : lCases)
	{
		// A key stays in the registry once set, so the case without one has to be the first in the
		// table.
		if (pValue)
			Env()->SetKey("XR_VBHEAP", pValue);
		CXR_EngineImpl* pEngine = m_E.NewEngine(1);
		EXPECT_EQ(pEngine->GetVBHeapSize(), Bytes) << (pValue ? pValue : "default");
		m_E.m_spEngine = nullptr;
	}
}

// A value goes from the registry to the engine at Create, may be changed by a command, and returns
// to the registry when the engine is released. What comes back is the engine's own form of it:
// flares 3 returns as 1 and texture size 1000 as 512.
TEST_F(EngineDriver, SettingsAreReadAndWrittenBackUnderUpperCaseKeys)
{
	Env()->SetKey("xr_flares", "3");
	Env()->SetKey("xr_dlight", "0");
	Env()->SetKey("xr_lodoffset", "1.5");
	Env()->SetKey("xr_portaltexturesize", "1000");
	Env()->SetKey("xr_drawmode", "2");
	Env()->SetKey("XR_OBJECTSONLY", "1");
	CXR_EngineImpl* pEngine = m_E.NewEngine(1);
	EXPECT_EQ(pEngine->GetVar(XR_ENGINE_FLARES), 1);
	EXPECT_EQ(pEngine->GetVar(XR_ENGINE_DYNLIGHT), 0);
	EXPECT_EQ(pEngine->GetVarf(XR_ENGINE_LODOFFSET), 1.5f);
	EXPECT_EQ(pEngine->GetPortalTextureSize(), 512);
	// The draw mode is a two-bit field at bit 22, so 2 is stored as 2 << 22 beside the
	// objects-only bit.
	EXPECT_EQ(pEngine->GetEngineFlags() & (XR_ENGINEFLAGS_DRAWMODEMASK | XR_ENGINEFLAGS_OBJECTSONLY),
		uint32((2 << 22) | XR_ENGINEFLAGS_OBJECTSONLY));
	// Changed after Create, so the values found below must come from the engine's state at release
	// and not from the keys it read.
	m_E.Exec("xr_shadowdecaltexturesize(64)");
	m_E.Exec("xr_surfoptions(7)");
	// Releasing the engine is what writes the keys; the checks below would find the old values or
	// none before it.
	m_E.m_spEngine = nullptr;
	EXPECT_EQ(Env()->GetValuei("XR_FLARES", -1), 1);
	EXPECT_EQ(Env()->GetValuei("XR_DLIGHT", -1), 0);
	EXPECT_EQ(Env()->GetValuef("XR_LODOFFSET", -1.0f), 1.5f);
	EXPECT_EQ(Env()->GetValuei("XR_PORTALTEXTURESIZE", -1), 512);
	EXPECT_EQ(Env()->GetValuei("XR_SHADOWDECALTEXTURESIZE", -1), 64);
	EXPECT_EQ(Env()->GetValuei("XR_SURFOPTIONS", -1), 7);
	// No key or command touched wallmarks, so this 1 is the default, written back like the others.
	EXPECT_EQ(Env()->GetValuei("XR_WALLMARKS", -1), 1);
}

TEST_F(EngineDriver, WithoutAnEnvironmentTheDefaultsStand)
{
	// This reference keeps the registry alive while the system's own pointer is null.
	spCRegistry spEnv = m_E.m_System.m_pSystem->m_spEnv;
	m_E.m_System.m_pSystem->m_spEnv = nullptr;
	CXR_EngineImpl* pEngine = m_E.NewEngine(1);
	ASSERT_TRUE(pEngine);
	EXPECT_EQ(pEngine->GetEngineFlags(), 0x0227010Fu);
	EXPECT_EQ(pEngine->GetVBHeapSize(), 1536 * 1024);
	EXPECT_EQ(pEngine->GetPortalTextureSize(), 256);
	m_E.m_spEngine = nullptr; // nothing to write back to
	// Env() reads the system's pointer, so it has to be restored before the last check.
	m_E.m_System.m_pSystem->m_spEnv = spEnv;
	// The fallback -1 coming back shows that the release wrote no key.
	EXPECT_EQ(Env()->GetValuei("XR_FLARES", -1), -1);
}

// The size is held between 1 and 1024 and then lowered to a power of two: 5000 gives 1024, 1000
// gives 512, 3 gives 2, and both 0 and -7 give 1.
TEST_F(EngineDriver, TextureSizeCommandsClampAndRoundDown)
{
	CXR_EngineImpl* pEngine = m_E.NewEngine(1);
	// {argument, stored size}
	const std::tuple<int, int> lCases[] = {{1000, 512}, {5000, 1024}, {0, 1}, {-7, 1}, {256, 256}, {3, 2}};
	for (const auto& [Arg, Size] : lCases)
	{
		m_E.Exec(CStr("xr_portaltexturesize(%d)", Arg).Str());
		EXPECT_EQ(pEngine->GetPortalTextureSize(), Size) << Arg;
		m_E.Exec(CStr("xr_shadowdecaltexturesize(%d)", Arg).Str());
		EXPECT_EQ(pEngine->GetShadowDecalTextureSize(), Size) << Arg;
	}
}

// Commands read their argument in one of two ways. Some take its lowest bit, so xr_dlight(2) and
// xr_showportalfence(2) clear their flag; others take any nonzero value as on, so
// xr_showfoginfo(2) and xr_nhfog(4) set theirs. Fields wider than a bit keep only what fits:
// xr_showtiming(21) stores 21 & 15 = 5 at bit 9.
TEST_F(EngineDriver, CommandsSetTheirFlagBits)
{
	CXR_EngineImpl* pEngine = m_E.NewEngine(1);
	// {command, mask, expected bits}
	const std::tuple<const char*, uint32, uint32> lCases[] = {
		{"xr_flares(3)", 0x1, 0x1},
		{"xr_wallmarks(2)", 0x4, 0x0},
		{"xr_showbounding(1)", 0x10, 0x10},
		{"xr_portalsonly(1)", 0x80, 0x80},
		{"xr_sky(0)", 0x100, 0x0},
		{"xr_showtiming(21)", 0x1E00, 5 << 9},
		{"xr_showfoginfo(2)", 0x2000, 0x2000},
		{"xr_showrecurse(1)", 0x4000, 0x4000},
		{"xr_vfog(0)", 0x20000, 0x0},
		{"xr_zfog(5)", 0x10000, 0x10000},
		{"xr_stencilshadows(1)", 0x80000, 0x80000},
		{"xr_optimizedsurfaces(0)", 0x200000, 0x0},
		{"xr_drawmode(7)", 0xC00000, 0xC00000},
		{"xr_freeze(1)", 0x1000000, 0x1000000},
		{"xr_clearviewport(0)", 0x2000000, 0x0},
		{"xr_dlight(2)", 0x2, 0x0},
		{"xr_dlight(1)", 0x2, 0x2},
		{"xr_shadowdecals(0)", 0x8, 0x0},
		{"xr_shadowdecals(3)", 0x8, 0x8},
		{"xr_showportalfence(3)", 0x8000, 0x8000},
		{"xr_showportalfence(2)", 0x8000, 0x0},
		{"xr_nhfog(0)", 0x40000, 0x0},
		{"xr_nhfog(4)", 0x40000, 0x40000},
	};
	// All rows run on one engine, so the order counts: a flag that is on by default is first
	// cleared and then set, which shows that the command works both ways.
	for (const auto& [pCmd, Mask, Bits] : lCases)
	{
		m_E.Exec(pCmd);
		EXPECT_EQ(pEngine->GetEngineFlags() & Mask, Bits) << pCmd;
	}
	m_E.Exec("xr_fogculloffset(40)");
	EXPECT_EQ(pEngine->GetVarf(XR_ENGINE_FOGCULLOFFSET), 40.0f);
	m_E.Exec("xr_showvbtypes(3)");
	EXPECT_EQ(pEngine->GetVar(XR_ENGINE_SHOWVBTYPES), 3);

	// The commands that set a field.
	m_E.Exec("xr_debugflags(5)");
	EXPECT_EQ(pEngine->GetDebugFlags(), 5);
	m_E.Exec("xr_fastlight(3)");
	EXPECT_EQ(pEngine->GetVar(XR_ENGINE_FASTLIGHT), 3);
	m_E.Exec("xr_lodoffset(2.5)");
	EXPECT_EQ(pEngine->GetVarf(XR_ENGINE_LODOFFSET), 2.5f);
	// The integer form drops the fraction, 2.5 to 2, while the float form above keeps it.
	EXPECT_EQ(pEngine->GetVar(XR_ENGINE_LODOFFSET), 2);
	m_E.Exec("xr_lodscalebias(0.25)");
	EXPECT_EQ(pEngine->m_LODScaleBias, 0.25f);
	m_E.Exec("xr_unifiedclear(77)");
	EXPECT_EQ(pEngine->m_UnifiedClear, 77);
	// The transform-and-light enable is the frame's from the next frame on.
	m_E.Exec("xr_temptlenable(6)");
	// Still the old value: the command only leaves a request that the next frame takes up.
	EXPECT_EQ(pEngine->GetVar(XR_ENGINE_TLENABLE), 0);
	m_E.Frame();
	// Any nonzero request reads as 1; 6 is even, so its lowest bit is not what counts.
	EXPECT_EQ(pEngine->GetVar(XR_ENGINE_TLENABLE), 1);
	m_E.Exec("xr_temptlenable(0)");
	m_E.Frame();
	EXPECT_EQ(pEngine->GetVar(XR_ENGINE_TLENABLE), 0);
}

TEST_F(EngineDriver, SwitchObjWorldOnlyStepsThroughTheFourStates)
{
	CXR_EngineImpl* pEngine = m_E.NewEngine(1);
	// The counter lives for the process: find where it stands, then step a full round.
	std::vector<uint32> lSeen;
	// Eight steps are two rounds of four, so a full round can be read from whichever of the first
	// four steps starts it.
	for (int i = 0; i < 8; i++)
	{
		m_E.Exec("xr_switchobjworldonly");
		lSeen.push_back(pEngine->GetEngineFlags() & (XR_ENGINEFLAGS_OBJECTSONLY | XR_ENGINEFLAGS_WORLDONLY));
	}
	const std::vector<uint32> lRound = {XR_ENGINEFLAGS_OBJECTSONLY, XR_ENGINEFLAGS_WORLDONLY,
		XR_ENGINEFLAGS_OBJECTSONLY | XR_ENGINEFLAGS_WORLDONLY, 0};
	size_t iStart = 0;
	// Compares the whole value, so the state with both bits set is not mistaken for the start.
	while (iStart < 4 && lSeen[iStart] != XR_ENGINEFLAGS_OBJECTSONLY)
		iStart++;
	// Keeps the index below in range: with a start of at most 3, the last entry read is 3 + 3 = 6
	// of 8.
	ASSERT_LT(iStart, 4u);
	for (size_t i = 0; i < 4; i++)
		EXPECT_EQ(lSeen[iStart + i], lRound[i]) << i;
}

// Each channel is held between 0 and 255 on its own and the alpha is 0xFF: 16,32,48 gives
// 0xFF102030, and -1,-300,5 gives 0xFF000005.
TEST_F(EngineDriver, UnifiedAmbienceClampsEachChannel)
{
	CXR_EngineImpl* pEngine = m_E.NewEngine(1);
	// {command, colour}
	const std::tuple<const char*, uint32> lCases[] = {{"xr_unifiedambience 16,32,48", 0xFF102030},
		{"xr_unifiedambience 300,255,1000", 0xFFFFFFFF}, {"xr_unifiedambience -1,-300,5", 0xFF000005}};
	for (const auto& [pCmd, Color] : lCases)
	{
		m_E.Exec(pCmd);
		// GetVar returns a signed int, and with alpha 0xFF the colour is negative, so it is
		// compared unsigned.
		EXPECT_EQ(uint32(pEngine->GetVar(XR_ENGINE_UNIFIED_AMBIENCE)), Color) << pCmd;
	}
}

TEST_F(EngineDriver, VariablesConvertAsTheTableSays)
{
	CXR_EngineImpl* pEngine = m_E.NewEngine(1);
	pEngine->SetVar(XR_ENGINE_VBSKIP, -5);
	EXPECT_EQ(pEngine->GetVar(XR_ENGINE_VBSKIP), 0);
	pEngine->SetVar(XR_ENGINE_VBSKIP, 3);
	EXPECT_EQ(pEngine->GetVar(XR_ENGINE_VBSKIP), 3);

	pEngine->SetVarf(XR_ENGINE_LIGHTSCALE, 0.5f);
	EXPECT_EQ(pEngine->GetVarf(XR_ENGINE_LIGHTSCALE), 0.5f);
	// The reciprocal is kept in step with the scale by both setters: 0.5 gives 2 here and the
	// integer 4 gives 0.25 below.
	EXPECT_EQ(pEngine->GetLightScaleRecp(), 2.0f);
	pEngine->SetVar(XR_ENGINE_LIGHTSCALE, 4);
	EXPECT_EQ(pEngine->GetLightScaleRecp(), 0.25f);

	// Only 11, 12 and 19 are stored as floats; 5 goes through the integer form.
	pEngine->SetVarf(XR_ENGINE_LODOFFSET, 0.5f);
	EXPECT_EQ(pEngine->GetVarf(XR_ENGINE_LODOFFSET), 0.0f);
	pEngine->SetVarf(XR_ENGINE_RENDERTIME, 12.25f);
	EXPECT_EQ(pEngine->GetVarf(XR_ENGINE_RENDERTIME), 12.25f);
	EXPECT_EQ(pEngine->GetVar(XR_ENGINE_RENDERTIME), 12);

	pEngine->SetVarf(XR_ENGINE_FOGCULLOFFSET, 2.5f);
	EXPECT_EQ(pEngine->GetVarf(XR_ENGINE_FOGCULLOFFSET), 2.5f);
	// The console's offset is kept apart from the variable's and wins while it is not 0.
	m_E.Exec("xr_fogculloffset(9)");
	EXPECT_EQ(pEngine->GetVarf(XR_ENGINE_FOGCULLOFFSET), 9.0f);

	// Flag variables.
	pEngine->SetVar(XR_ENGINE_NORENDERTOTEXTURE, 7);
	EXPECT_EQ(pEngine->GetVar(XR_ENGINE_NORENDERTOTEXTURE), 1);
	// While render-to-texture is suppressed, the shadow decals are not handed out; clearing the
	// variable brings the same container back.
	EXPECT_EQ(pEngine->GetInterface(XR_ENGINE_INTERFACE_SHADOWDECALS), nullptr);
	pEngine->SetVar(XR_ENGINE_NORENDERTOTEXTURE, 0);
	EXPECT_EQ(pEngine->GetInterface(XR_ENGINE_INTERFACE_SHADOWDECALS), (void*)pEngine->GetShadowDecals());
	EXPECT_EQ(pEngine->GetInterface(XR_ENGINE_INTERFACE_SCREEN), (void*)pEngine->GetScreenTextures());
	EXPECT_EQ(pEngine->GetInterface(5), nullptr);
	pEngine->SetVar(XR_ENGINE_STENCILSHADOWS, 2);
	// Stencil shadows take the lowest bit, so 2 turns them off, while fog depth below takes any
	// nonzero value as on.
	EXPECT_EQ(pEngine->GetVar(XR_ENGINE_STENCILSHADOWS), 0);
	pEngine->SetVar(XR_ENGINE_FOGDEPTH, 2);
	EXPECT_EQ(pEngine->GetVar(XR_ENGINE_FOGDEPTH), 1);

	// {variable, value set, value read}
	const std::tuple<int, int, int> lVars[] = {
		{XR_ENGINE_MODE, 1, 1},
		{XR_ENGINE_FLARES, 3, 1},
		{XR_ENGINE_FLARES, 2, 0},
		{XR_ENGINE_FASTLIGHT, 5, 5},
		{XR_ENGINE_FOGVERTEX, 2, 1},
		{XR_ENGINE_FOGVERTEX, 0, 0},
		{XR_ENGINE_FOGNH, 0, 0},
		{XR_ENGINE_FOGNH, 7, 1},
		{XR_ENGINE_LIGHTSCALE, 4, 4},
		{XR_ENGINE_RENDERTIME, 7, 7},
		{XR_ENGINE_SURFOPTIONS, 9, 9},
		{XR_ENGINE_SURFCAPS, 0x30, 0x30},
		{XR_ENGINE_SHADOWDECALS, 2, 0},
		{XR_ENGINE_SHADOWDECALS, 3, 1},
		{XR_ENGINE_FOGCULLOFFSET, 6, 9}, // the console's 9 still comes first
	};
	// Rows build on each other and on the commands above: the same variable is set twice to show
	// both results, and the last row relies on the console's offset of 9.
	for (const auto& [Var, Value, Read] : lVars)
	{
		pEngine->SetVar(Var, Value);
		EXPECT_EQ(pEngine->GetVar(Var), Read) << Var << " " << Value;
	}
	// With the console's offset at 0 the 6 set in the table shows through, so it had been stored
	// all along.
	m_E.Exec("xr_fogculloffset(0)");
	EXPECT_EQ(pEngine->GetVar(XR_ENGINE_FOGCULLOFFSET), 6);
	EXPECT_EQ(pEngine->GetVarf(XR_ENGINE_FOGCULLOFFSET), 6.0f);

	// The current view's field-of-view factor: the field of view over 90 degrees.
	m_E.m_VP.SetFOV(45.0f);
	// The factor belongs to the current view, so a frame has to take the new field of view, 45 /
	// 90 = 0.5, before it can be read.
	m_E.Frame();
	EXPECT_FLOAT_EQ(pEngine->GetVarf(XR_ENGINE_FOVFACTOR), 0.5f);
	EXPECT_EQ(pEngine->GetVar(XR_ENGINE_FOVFACTOR), 0);

	// Unknown numbers are ignored and read as 0; 21 only warns.
	pEngine->SetVar(4711, 3);
	EXPECT_EQ(pEngine->GetVar(4711), 0);
	EXPECT_EQ(pEngine->GetVarf(4711), 0.0f);
	pEngine->SetVar(XR_ENGINE_UNIFIED_ADDLIGHTOCCLUSION, 1);
	// The literal is split after \xA7 because a hex escape takes every hex digit that follows, and
	// the c, f, 8 and 0 would be read as part of it.
	EXPECT_EQ(m_E.Written("\xA7" "cf80WARNING: (CXR_EngineImpl::SetVar XR_ENGINE_UNIFIED_ADDLIGHTOCCLUSION) NOP"), 1);
}

// C++ leaves the conversion of a float beyond the integer range undefined, so the engine must
// settle the result itself: INT32_MIN for values too large, too small or not a number. Values
// within range are truncated toward zero, -3.5 to -3, and 2147483520 is the largest float below
// 2^31.
TEST_F(EngineDriver, FloatVariablesBeyondTheIntegerRangeReadAsTheIntegerMinimum)
{
	// A setting far beyond any integer, as a settings file may hold.
	Env()->SetKey("xr_lodoffset", "1e20");
	CXR_EngineImpl* pEngine = m_E.NewEngine(1);
	EXPECT_EQ(pEngine->GetVarf(XR_ENGINE_LODOFFSET), 1e20f);
	// The float stays whole in the variable; only the integer reading falls to the minimum.
	EXPECT_EQ(pEngine->GetVar(XR_ENGINE_LODOFFSET), INT32_MIN);
	// {variable, float set, integer read}
	const std::tuple<int, fp32, int> lCases[] = {
		{XR_ENGINE_LIGHTSCALE, 1e20f, INT32_MIN},
		{XR_ENGINE_LIGHTSCALE, -3.5f, -3},
		{XR_ENGINE_RENDERTIME, std::numeric_limits<fp32>::quiet_NaN(), INT32_MIN},
		{XR_ENGINE_RENDERTIME, 2147483520.0f, 2147483520},
		{XR_ENGINE_FOGCULLOFFSET, -1e10f, INT32_MIN},
		// Through the integer form: truncated as the variable reads it.
		{XR_ENGINE_LODOFFSET, 3e9f, INT32_MIN},
		{XR_ENGINE_SURFOPTIONS, 1e10f, INT32_MIN},
		{XR_ENGINE_SURFOPTIONS, 7.9f, 7},
		{XR_ENGINE_VBSKIP, 1e10f, 0}, // never negative
	};
	// The last row passes two steps: 1e10 becomes INT32_MIN in the integer form, and the lower
	// bound of VBSKIP then raises it to 0.
	for (const auto& [Var, Value, Read] : lCases)
	{
		pEngine->SetVarf(Var, Value);
		EXPECT_EQ(pEngine->GetVar(Var), Read) << Var << " " << Value;
	}
}

// Screen textures take each side of the view rounded up to a power of two, portal textures the
// setting lowered to a power of two that fits the view. At 200 by 150 the screen copy is 256 by
// 256 and the portal texture falls from 256 to 128.
TEST_F(EngineDriver, RenderTargetsAreSizedFromTheViewArea)
{
	CXR_EngineImpl* pEngine = m_E.NewEngine(1);
	auto Size = [&](CTextureContainer_Render* _pTC) { return std::make_pair(_pTC->GetWidth(0), _pTC->GetHeight(0)); };
	m_E.Frame();
	EXPECT_EQ(Size(pEngine->GetPortalTextures()), std::make_pair(256, 256));
	EXPECT_EQ(Size(pEngine->GetShadowDecals()), std::make_pair(128, 128));
	EXPECT_EQ(Size(pEngine->GetScreenTextures()), std::make_pair(1024, 512));

	m_E.SetView(200, 150);
	m_E.Frame();
	EXPECT_EQ(Size(pEngine->GetPortalTextures()), std::make_pair(128, 128));
	EXPECT_EQ(Size(pEngine->GetScreenTextures()), std::make_pair(256, 256));

	// A render context that takes any size keeps the setting.
	Env()->SetKeyi("GL_CAPS", CRC_CAPS_FLAGS_PORTALTEXTURESIZE);
	// The capability key is set before the new window, so that the render context made with it can
	// report the flag.
	m_E.NewWindow();
	m_E.Frame();
	EXPECT_EQ(Size(pEngine->GetPortalTextures()), std::make_pair(256, 256));
}

TEST_F(EngineDriver, TheSurfaceCapabilityMaskFollowsTheRenderContext)
{
	// A device of level 3 with capabilities 0x20, 0x40000 and 0x200000.
	class CLevelRC : public CRecordingRC
	{
	public:
		// Sets the inherited members directly, so the level and capabilities are in place before
		// the engine first looks at them.
		CLevelRC()
		{
			m_GlobalVar10 = 3;
			m_Caps_Flags = 0x20 | 0x40000 | 0x200000;
		}
		void SetLevel(int _Level) { m_GlobalVar10 = _Level; }
	};
	CXR_EngineImpl* pEngine = m_E.NewEngine(1);
	CLevelRC RC;
	RC.Create(nullptr, nullptr);
	pEngine->Engine_SetRenderTarget(&RC);
	EXPECT_EQ(pEngine->GetVar(XR_ENGINE_SURFCAPS), 0x1 | 0x2 | 0x10 | 0x20 | 0x80 | 0x200);
	m_E.Exec("xr_optimizedsurfaces(0)");
	// Bound again because the mask is worked out when a render target is set; with optimized
	// surfaces off, only 0x80 drops out.
	pEngine->Engine_SetRenderTarget(&RC);
	EXPECT_EQ(pEngine->GetVar(XR_ENGINE_SURFCAPS), 0x1 | 0x2 | 0x10 | 0x20 | 0x200);

	// Level 4 with capabilities 0x20000 and 0x80000; the mask is made afresh.
	RC.SetLevel(4);
	RC.SetCaps(0x20000 | 0x80000);
	pEngine->Engine_SetRenderTarget(&RC);
	// Bits 0x10, 0x20 and 0x200 from the earlier binding are gone, which a mask that only gathered
	// bits would still have.
	EXPECT_EQ(pEngine->GetVar(XR_ENGINE_SURFCAPS), 0x1 | 0x2 | 0x4 | 0x40 | 0x100);
}

// VBM_Begin and VBM_End must pair up, and VBM_Render needs a bound target and no open pair. The
// messages show the state found and the one wanted: -1 stands for nothing open and 0 for the one
// opened here.
TEST_F(EngineDriver, OperationsOutOfOrderAreRefused)
{
	CXR_EngineImpl* pEngine = m_E.NewEngine(1);
	EXPECT_EQ(MessageOf([&] { pEngine->Engine_SetRenderTarget(nullptr); }), "Invalid render target.");
	// Before any render context was bound the records have nowhere to go.
	pEngine->VBM_Begin();
	pEngine->VBM_End();
	EXPECT_EQ(MessageOf([&] { pEngine->VBM_Render(0); }), "Invalid render target.");
	m_E.m_pRC->BeginScene(&m_E.m_VP);
	pEngine->Engine_SetRenderTarget(m_E.m_pRC);
	pEngine->VBM_Begin();
	EXPECT_EQ(MessageOf([&] { pEngine->VBM_Begin(); }), "Invalid operation. 0 != -1");
	EXPECT_EQ(MessageOf([&] { pEngine->VBM_Render(0); }), "Invalid operation. 0 != -1");
	// Closing the pair puts the state back to -1, so the second VBM_End has nothing to close.
	pEngine->VBM_End();
	EXPECT_EQ(MessageOf([&] { pEngine->VBM_End(); }), "Invalid operation. -1 != 0");
	EXPECT_EQ(MessageOf([&] { pEngine->View_GetClip_Box(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1), 0, 0, nullptr, nullptr); }),
		"Invalid call.");
}

TEST_F(EngineDriver, AnEngineWithoutViewsAnswersNullAndRefusesToRender)
{
	// Made without Create, so it has no view contexts, and the getters must answer null instead of
	// indexing an empty list.
	TPtr<CXR_EngineImpl> spEngine = new CXR_EngineImpl;
	EXPECT_EQ(spEngine->GetVC(), nullptr);
	EXPECT_EQ(spEngine->GetWLS(), nullptr);
	EXPECT_EQ(spEngine->GetFogState(), nullptr);
	EXPECT_EQ(spEngine->GetPortal(0), nullptr);
	spEngine->OnPrecache(); // no texture context yet: nothing to mark
	spEngine->Engine_ResetViewContexts();
	CMat4Dfp32 Camera;
	Camera.Unit();
	// The scene is opened first so that the missing Create is the only thing left for
	// Engine_Render to refuse.
	m_E.m_pRC->BeginScene(&m_E.m_VP);
	EXPECT_EQ(MessageOf([&] { spEngine->Engine_Render(m_E.m_pRC, Camera, nullptr); }), "Not created.");
	m_E.m_pRC->EndScene();
}

TEST_F(EngineDriver, ResettingTheViewsDropsTheirLightStates)
{
	CXR_EngineImpl* pEngine = m_E.NewEngine(2);
	// Adds one light in the normal pass only; adding it in other passes too could upset the count
	// of 1 checked below.
	m_E.m_Client.m_Enumerate = [](CXR_Engine* _pEngine, int, int _Pass) {
		if (_Pass == XR_ENGINE_PASS_NORMAL)
			_pEngine->Render_AddLight(CVec3Dfp32(0, 0, 100), CVec3Dfp32(1, 1, 1), 50.0f, 0, 0, 1);
	};
	m_E.Frame();
	// Holding a reference keeps the old state alive through the reset, so its address cannot be
	// reused and the comparison of pointers below means something.
	TPtr<CXR_WorldLightState> spBefore = pEngine->m_lspVC[0]->GetWLS();
	ASSERT_EQ(spBefore->GetNumDynamic(), 1);
	pEngine->Engine_ResetViewContexts();
	CXR_WorldLightState* pAfter = pEngine->m_lspVC[0]->GetWLS();
	EXPECT_NE(pAfter, spBefore.Get());
	EXPECT_EQ(pAfter->GetNumDynamic(), 0);
	// The next frame fills the new state.
	m_E.Frame();
	// A count of 1 and not 2 shows that nothing from the first frame was carried over.
	EXPECT_EQ(pEngine->GetWLS()->GetNumDynamic(), 1);
}

TEST_F(EngineDriver, PrecachingMarksTheWireTextureAndTheScreenCopy)
{
	// Held for the whole test, so the wire texture stays available while the engine looks it up.
	spCTextureContainer_Plain spTextures = new CTextureContainer_Plain;
	spTextures->AddTexture(NTextureTest::MakeImage(8, 8, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xFF00FF00); }),
		CTC_TextureProperties(), 1, "SPECIAL_WIREGREEN");
	CXR_EngineImpl* pEngine = m_E.NewEngine(1);
	CTextureContext* pTC = pEngine->GetTC();
	const int WireID = pTC->GetTextureID("SPECIAL_WIREGREEN");
	// ID 0 means that no texture has the name, and the flag checks below would then prove nothing.
	ASSERT_NE(WireID, 0);
	const int ScreenID = pEngine->GetScreenTextures()->GetTextureID(0);
	// Checked before the call, so that the bit found afterwards is known to come from OnPrecache.
	EXPECT_EQ(pTC->GetTextureParam(WireID, CTC_TEXTUREPARAM_FLAGS) & 1, 0);
	pEngine->OnPrecache();
	EXPECT_EQ(pTC->GetTextureParam(WireID, CTC_TEXTUREPARAM_FLAGS) & 1, 1);
	EXPECT_EQ(pTC->GetTextureParam(ScreenID, CTC_TEXTUREPARAM_FLAGS) & 1, 1);
}
