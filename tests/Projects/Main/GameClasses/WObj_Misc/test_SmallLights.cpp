// Wall marks, grass, torches and small lights: the wall mark's size and place-now
// bits, waiting and once-only marks on the copies, the torches' models and warning,
// the sparkles' lifetime, the dynamic light and the sine flare as the renderer gets
// them, and the two saved tails read back.
#include "SystemObjectsSupport.h"

#include "WObj_Misc/WObj_Misc.h"

#include "Misc/MRegistry.h"
#include "Raster/MImage.h"

#include <cmath>

using namespace NSysTest;

namespace
{
// Fixture for the tests below: the server objects are spawned from entity keys, and what a client
// would draw is checked on copies rendered through the test engine.
class SmallLights : public CSystemWorld
{
public:
	// One key evaluated on an object that exists (a registry holds each name once).
	static void EvalKey(CWObject* _pObj, const char* _pName, const char* _pValue)
	{
		// The registry is new on each call, so evaluating WMSIZE twice gives the object two
		// separate keys instead of one overwritten entry.
		spCRegistry spKeys = new CRegistry_Dynamic;
		spKeys->AddKey(_pName, _pValue);
		_pObj->OnEvalKey(spKeys->GetChild(0));
	}
	template <class T>
	std::vector<uint8> Saved(T* _pObj)
	{
		// Writes the whole object with its OnSave. Base class data comes first in the bytes, so
		// tests look for a class's own fields at the end.
		return NTestSupport::WrittenBytes([&](CCFile* _pF) { _pObj->OnSave(_pF, S()->GetMapData()); });
	}
	// Returns a reference to the engine's own list, cleared before the copy is rendered. A later
	// call changes what an earlier result shows, so use one result before asking for the next.
	std::vector<CXR_Light>& Lights(CWObject_Client* _pCopy)
	{
		m_Engine.m_lLights.clear();
		Render(_pCopy);
		return m_Engine.m_lLights;
	}
};
} // namespace

TEST_F(SmallLights, WallmarkSizeAndPlaceNowBits)
{
	CWObject* pMark = Obj(Spawn("Wallmark"));
	ASSERT_TRUE(pMark);
	EXPECT_EQ(uint16(pMark->m_iAnim1), 0x1000);
	EvalKey(pMark, "WMSIZE", "16");
	// Sizes are added as bits and do not replace each other: 0x10 from the first key and 0x20 from
	// this one give 0x30. The 0x1000 in the value is the place-now bit, which was already set.
	EvalKey(pMark, "WMSIZE", "0x1020");
	EXPECT_EQ(uint16(pMark->m_iAnim1), 0x1000 | 0x30);

	// WAITSPAWN 0 clears the place-now bit and does not wait: no impulse places it.
	CWObject_Wallmark* pNever = As<CWObject_Wallmark>(Spawn("Wallmark", {{"WAITSPAWN", "0"}}));
	EXPECT_EQ(uint16(pNever->m_iAnim1) & 0x1000, 0);
	// The impulse is still answered with 1, so the answer alone does not tell whether the mark was
	// placed. The bit checked on the next line does.
	EXPECT_EQ(pNever->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 1)), 1);
	EXPECT_EQ(uint16(pNever->m_iAnim1) & 0x1000, 0);

	// A waiting mark holds only its size, 8, until the impulse arrives and adds 0x1000, which
	// gives 0x1008.
	CWObject_Wallmark* pWaiting = As<CWObject_Wallmark>(Spawn("Wallmark", {{"WAITSPAWN", "1"}, {"WMSIZE", "8"}}));
	EXPECT_TRUE(pWaiting->m_bWaiting);
	EXPECT_EQ(uint16(pWaiting->m_iAnim1), 8);
	pWaiting->OnMessage(CWObject_Message(OBJMSG_IMPULSE, 1));
	EXPECT_EQ(uint16(pWaiting->m_iAnim1), 0x1000 | 8);
}

TEST_F(SmallLights, WallmarkCopiesPlaceOnceOrAgain)
{
	const int iOnce = Spawn("Wallmark", {{"SPAWNONCE", "1"}, {"WMSIZE", "32"}});
	const int iAgain = Spawn("Wallmark", {{"WMSIZE", "32"}});
	CWObject_Client* pOnce = Copy(iOnce);
	CWObject_Client* pAgain = Copy(iAgain);
	ASSERT_TRUE(pOnce && pAgain);
	// SPAWNONCE adds 0x2000 to the place-now bit 0x1000, so with the size 32 the word is 0x3020.
	EXPECT_EQ(uint16(pOnce->m_iAnim1), 0x3000 | 32);
	// The refresh removes a once-only copy from the client world. pOnce must not be used after
	// this line, which is why the check goes through the index.
	CWObject_Wallmark::OnClientRefresh(pOnce, C());
	EXPECT_FALSE(C()->ClientObject_Get(iOnce));
	CWObject_Wallmark::OnClientRefresh(pAgain, C());
	EXPECT_EQ(C()->ClientObject_Get(iAgain), pAgain);
	// The lasting copy loses just the place-now bit, so a second refresh does not see a fresh
	// request, and the size stays for the next placing.
	EXPECT_EQ(uint16(pAgain->m_iAnim1), 32);
	EXPECT_TRUE(Render(pAgain).empty());
}

TEST_F(SmallLights, TorchesAndFlamesKeepTheirModels)
{
	CWObject* pTorch = Obj(Spawn("Light_WallTorch"));
	ASSERT_TRUE(pTorch);
	EXPECT_EQ(pTorch->m_iModel[0], ModelIndex("TORCH"));
	EXPECT_EQ(pTorch->m_iModel[1], ModelIndex("PARTICLES_TORCHFIRE"));
	EXPECT_EQ(pTorch->m_ClientFlags & CWO_CLIENTFLAGS_NOUPDATE, 0u);
	EXPECT_EQ(Obj(Spawn("Light_WallTorch5"))->m_iModel[0], ModelIndex("TORCH5"));
	EXPECT_EQ(Obj(Spawn("Light_WallTorch3"))->m_iModel[0], ModelIndex("TORCH3"));
	EXPECT_EQ(Obj(Spawn("Torch5"))->m_iModel[1], ModelIndex("PARTICLES_TORCHFIRE"));
	EXPECT_EQ(Obj(Spawn("Light_Flame"))->m_iModel[0], ModelIndex("PARTICLES_TORCHFIRE"));
	EXPECT_EQ(Obj(Spawn("Grass"))->m_iModel[0], ModelIndex("FLORA\\GRASS\\GRASSTILE1"));
	// The literal is split after \xA7 because a hex escape takes every hex digit that follows, and
	// c, f, 8 and 0 would all be read as part of it. This check has to come before the lone torch
	// is created, since that torch writes the same line.
	EXPECT_FALSE(ConsoleHas("\xA7" "cf80WARNING: (Light_WallTorch) PARTICLES_TORCHFIRE not found."));

	// Without a world to find the fire in, the torch warns.
	TPtr<CWObject_Light_WallTorch> spLone = new CWObject_Light_WallTorch;
	spLone->OnCreate();
	EXPECT_TRUE(ConsoleHas("\xA7" "cf80WARNING: (Light_WallTorch) PARTICLES_TORCHFIRE not found."));
}

TEST_F(SmallLights, SparklesLiveThirtySixTicks)
{
	const int iSparkles = Spawn("Sparkles1");
	CWObject* pSparkles = Obj(iSparkles);
	ASSERT_TRUE(pSparkles);
	EXPECT_EQ(pSparkles->m_iModel[0], ModelIndex("PARTICLES_SPARKLES"));
	// The limit is tested on both sides: at age 36 the object must still be there without the
	// destroyed flag, at age 37 it must be on its way out.
	SetTick(int(pSparkles->m_CreationGameTick) + 36);
	pSparkles->OnRefresh();
	EXPECT_EQ(pSparkles->m_ClientFlags & CWO_CLIENTFLAGS_DESTROYED, 0u);
	EXPECT_TRUE(Obj(iSparkles));
	SetTick(int(pSparkles->m_CreationGameTick) + 37);
	pSparkles->OnRefresh();
	// Either outcome counts: the object may have left the server already, or it may still be
	// listed with the destroyed flag. The index is looked up again for this reason.
	EXPECT_TRUE(!Obj(iSparkles) || (Obj(iSparkles)->m_ClientFlags & CWO_CLIENTFLAGS_DESTROYED));
}

TEST_F(SmallLights, DynamicLightIsWhiteWithRadius100)
{
	const int iLight = Spawn("DynamicLight", {{"ORIGIN", "10 20 30"}});
	CWObject_DynamicLight* pLight = As<CWObject_DynamicLight>(iLight);
	ASSERT_TRUE(pLight);
	EXPECT_EQ(pLight->m_Range, 30);
	// Both fields are changed before the copy is made, so the light of range 100 and plain white
	// below shows that neither value reaches the renderer.
	pLight->m_Range = 7;
	pLight->m_Color = 0x11223344;
	const auto& lLights = Lights(Copy(iLight));
	ASSERT_EQ(lLights.size(), 1u);
	EXPECT_EQ(lLights[0].m_Pos, CVec3Dfp32(10.0f, 20.0f, 30.0f));
	EXPECT_EQ(lLights[0].m_Range, 100.0f);
	EXPECT_EQ(lLights[0].m_Color, CVec3Dfp32(1.0f, 1.0f, 1.0f));

	// The saved tail: range and colour, little-endian.
	const std::vector<uint8> lBytes = Saved(pLight);
	const std::vector<uint8> lTail(lBytes.end() - 8, lBytes.end());
	EXPECT_EQ(lTail, (std::vector<uint8>{7, 0, 0, 0, 0x44, 0x33, 0x22, 0x11}));
	TPtr<CWObject_DynamicLight> spLoaded = new CWObject_DynamicLight;
	ReadBytes(lBytes, [&](CCFile* _pF) { spLoaded->OnLoad(_pF, S()->GetMapData()); });
	EXPECT_EQ(spLoaded->m_Range, 7);
	EXPECT_EQ(spLoaded->m_Color, 0x11223344);
	// Cuts the record at each of the eight lengths inside the tail, from none of its bytes up to
	// all but the last. Each cut must throw, so that a short file cannot leave a half-read range
	// or colour unnoticed.
	for (size_t n = lBytes.size() - 8; n < lBytes.size(); n++)
	{
		TPtr<CWObject_DynamicLight> spCut = new CWObject_DynamicLight;
		EXPECT_THROW(ReadBytes(std::vector<uint8>(lBytes.begin(), lBytes.begin() + std::ptrdiff_t(n)),
						 [&](CCFile* _pF) { spCut->OnLoad(_pF, S()->GetMapData()); }),
			CCException) << n;
	}
}

TEST_F(SmallLights, SineFlareLightsRedAndWandersAboutItsBase)
{
	const int iFlare = Spawn("SineFlare", {{"COLOR", "255 0 0 255"}});
	CWObject_SineFlare* pFlare = As<CWObject_SineFlare>(iFlare);
	ASSERT_TRUE(pFlare);
	// The key lists red, green, blue, alpha, while the packed colour has alpha in the top byte,
	// then red, green and blue.
	EXPECT_EQ(pFlare->m_Color, 0xFFFF0000u);
	// The replicated word has four bits for each channel. Channels of 0 and 255 survive that
	// exactly, which is why pure red can be compared without a tolerance.
	EXPECT_EQ(uint32(CImage::ConvFromRGBA4444(uint16(pFlare->m_iAnim2))), 0xFFFF0000u);
	EXPECT_EQ(pFlare->m_BasePos, CVec3Dfp32(0.0f, 0.0f, 0.0f));

	const auto& lLights = Lights(Copy(iFlare));
	ASSERT_EQ(lLights.size(), 1u);
	EXPECT_EQ(lLights[0].m_Range, 250.0f);
	EXPECT_EQ(lLights[0].m_Color, CVec3Dfp32(1.0f, 0.0f, 0.0f));
	EXPECT_EQ(m_Engine.m_lModels.size(), 3u);

	// At most 128 sideways and 80 up or down from the base, and the bounds are reached.
	fp32 lMost[3] = {0.0f, 0.0f, 0.0f};
	// Twenty thousand ticks are enough for the x and z swings to come within 0.1 of their bounds.
	// For y only the upper limit is checked.
	for (int t = 0; t < 20000; t++)
	{
		const CVec3Dfp32 d = CWObject_SineFlare::SineOffset(fp32(t));
		for (int i = 0; i < 3; i++)
			lMost[i] = std::max(lMost[i], std::fabs(d[i]));
	}
	EXPECT_LE(lMost[0], 128.0f);
	EXPECT_LE(lMost[1], 128.0f);
	EXPECT_LE(lMost[2], 80.0f);
	EXPECT_GT(lMost[0], 127.9f);
	EXPECT_GT(lMost[2], 79.9f);
	// The offset depends on the age and not on the absolute tick: creation tick plus 100 must
	// match SineOffset(100). The base is the origin here, so the position equals the offset
	// itself.
	SetTick(int(pFlare->m_CreationGameTick) + 100);
	pFlare->OnRefresh();
	const CVec3Dfp32 Want = CWObject_SineFlare::SineOffset(100.0f);
	EXPECT_TRUE(pFlare->m_Pos.GetRow(3).AlmostEqual(Want, 1e-3f));
	// Worked out apart from SineOffset: at tick 100 the angle is 3.0 radians, and 128 x sin(3.0)
	// is about 18.06.
	EXPECT_NEAR(Want.x, 128.0f * std::sin(2.5 + 0.5), 1e-3);

	// Other colours: each number limited to 255; the default.
	EXPECT_EQ(As<CWObject_SineFlare>(Spawn("SineFlare", {{"COLOR", "300 16 -5 128"}}))->m_Color, 0x80FF1000u);
	EXPECT_EQ(As<CWObject_SineFlare>(Spawn("SineFlare"))->m_Color, 0xFFC09060u);
}

TEST_F(SmallLights, SineFlareSavedTail)
{
	CWObject_SineFlare* pFlare = As<CWObject_SineFlare>(Spawn("SineFlare", {{"COLOR", "255 0 0 255"}, {"ORIGIN", "16 0 -2"}}));
	const std::vector<uint8> lBytes = Saved(pFlare);
	const std::vector<uint8> lTail(lBytes.end() - 16, lBytes.end());
	// Four bytes of colour, then the base position as three floats, all little-endian: 16.0 is
	// 0x41800000, 0.0 is all zero and -2.0 is 0xC0000000.
	EXPECT_EQ(lTail, (std::vector<uint8>{0, 0, 0xFF, 0xFF, 0, 0, 0x80, 0x41, 0, 0, 0, 0, 0, 0, 0, 0xC0}));
	TPtr<CWObject_SineFlare> spLoaded = new CWObject_SineFlare;
	ReadBytes(lBytes, [&](CCFile* _pF) { spLoaded->OnLoad(_pF, S()->GetMapData()); });
	EXPECT_EQ(spLoaded->m_Color, 0xFFFF0000u);
	EXPECT_EQ(spLoaded->m_BasePos, CVec3Dfp32(16.0f, 0.0f, -2.0f));
}
