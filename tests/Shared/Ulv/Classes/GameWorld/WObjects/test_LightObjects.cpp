// Light objects: the packed colour, range and light number, the flare settings, the
// static light that lives only as a flare carrier, the flare as each camera sees it,
// the drifting and the dynamic light's renderer lights, and the saved form.
#include "SystemObjectsSupport.h"

#include <cmath>

using namespace NSysTest;

namespace
{
// Spawns each light from a key list in the test world, then checks it at three stages: the words
// packed into the server object, the client's copy of it, and what the recording engine gets when
// that copy is drawn. RenderFrom drives the last stage by placing the camera and emptying the
// recorded lights before the draw, and the tests then read m_lModels and m_lLights of the shared
// m_Engine. Each draw replaces the previous results, so a test has to check one view before it
// asks for the next.
class SysLight : public CSystemWorld
{
public:
	// The copy drawn from the camera at _Camera; the models submitted.
	std::vector<NTestSupport::CTestEngine::CModelCall>& RenderFrom(CWObject_Client* _pCopy, const CVec3Dfp32& _Camera)
	{
		// The camera has to be in place before Render, since a flare's size, intensity and
		// visibility depend on where it stands. Unit clears the rotation and row 3 holds the
		// position.
		m_Engine.m_VC.m_Camera.Unit();
		m_Engine.m_VC.m_Camera.SetRow(3, _Camera);
		m_Engine.m_lLights.clear();
		return Render(_pCopy);
	}
};
} // namespace

// Each colour byte is the LIGHT value times LIGHT_COLOR, divided by 4, cut to a whole number and
// held within 0 to 255. So 1000 gives 250 (0xFA), 2000 stops at 0xFF, -500 at 0, and 255 at half
// strength gives 31.875, stored as 0x1F. The second word holds the range in its upper 16 bits, the
// type in bits 8 to 15 and the light number in the low byte.
TEST_F(SysLight, ColourRangeAndNumberArePacked)
{
	const struct
	{
		CKeyList m_lKeys;
		uint32 m_Data0;
		uint32 m_Data1;
	} lCases[] = {
		{{}, 0xFF404040u, 512u * 65536u},
		{{{"LIGHT", "1000 1000 1000"}}, 0xFFFAFAFAu, 512u * 65536u},
		{{{"LIGHT", "2000 0 0"}}, 0xFFFF0000u, 512u * 65536u},
		{{{"LIGHT", "255 128 0"}, {"LIGHT_COLOR", "0.5"}}, 0xFF1F1000u, 512u * 65536u},
		{{{"LIGHT", "0x0000FF"}}, 0xFF00003Fu, 512u * 65536u},
		{{{"LIGHT", "-500"}}, 0xFF000000u, 512u * 65536u},
		{{{"LIGHT_ID", "300"}, {"LIGHT_RANGE", "100.7"}, {"LIGHT_TYPE", "2"}}, 0xFF404040u, 100u * 65536u + 2u * 256u + 44u},
		{{{"LIGHT_TYPE", "258"}}, 0xFF404040u, 512u * 65536u + 2u * 256u},
	};
	for (const auto& Case : lCases)
	{
		CWObject_Light* pLight = As<CWObject_Light>(Spawn("Light2", Case.m_lKeys));
		ASSERT_TRUE(pLight);
		EXPECT_EQ(uint32(pLight->m_Data[0]), Case.m_Data0) << std::hex << Case.m_Data0;
		EXPECT_EQ(uint32(pLight->m_Data[1]), Case.m_Data1) << std::hex << Case.m_Data1;
	}
	// The packed word keeps just the low byte of the number, 300 - 256 = 44, so the full 300 has
	// to be read from m_iAnim0. The range 100.7 loses its fraction in both places.
	CWObject_Light* pNumbered = As<CWObject_Light>(Spawn("Light2", {{"LIGHT_ID", "300"}, {"LIGHT_RANGE", "100.7"}, {"LIGHT_TYPE", "2"}}));
	EXPECT_EQ(pNumbered->m_iAnim0, 300);
	EXPECT_EQ(pNumbered->m_iAnim1, 100);
	EXPECT_NE(pNumbered->m_ClientFlags & CWO_CLIENTFLAGS_LINKINFINITE, 0u);
	EXPECT_EQ(pNumbered->m_ClientFlags & CWO_CLIENTFLAGS_NOUPDATE, 0u);
}

// The word in m_Data[4] carries the first flare size in its low half and the second in its high
// half. Without a second size the first fills both, so 100 gives 0x0064 twice; adding 50 puts
// 0x0032 on top. With neither key both are 192 (0xC0).
TEST_F(SysLight, FlareSizes)
{
	const struct
	{
		CKeyList m_lKeys;
		uint32 m_Data4;
	} lCases[] = {
		{{}, 0x00C000C0u},
		{{{"LIGHT_FLARESIZE", "100"}}, 0x00640064u},
		{{{"LIGHT_FLARESIZE", "100"}, {"LIGHT_FLARESIZE2", "50"}}, 0x00320064u},
	};
	for (const auto& Case : lCases)
		EXPECT_EQ(uint32(Obj(Spawn("Light2", Case.m_lKeys))->m_Data[4]), Case.m_Data4);
	CWObject* pObj = Obj(Spawn("Light2", {{"LIGHT_FLARERANGE", "300"}, {"LIGHT_FLAREDEPTHOFFSET", "4"}, {"LIGHT_FLARE", "9"}}));
	EXPECT_EQ(pObj->m_Data[3], 9);
	EXPECT_EQ(pObj->m_Data[5], 300);
	EXPECT_EQ(pObj->m_Data[6], 4);
	// The light flags sit in the upper 16 bits of m_ClientFlags. A LIGHT_FLARE value sets the
	// flare bit by itself, with no LIGHT_FLAGS key.
	EXPECT_EQ(pObj->m_ClientFlags >> 16, uint32(CWO_LIGHT_FLAGS_FLARE));
}

TEST_F(SysLight, StaticLightLivesOnlyWithAFlare)
{
	// A spawn result of -1 means no object was made: an explicit flare of 0 and a missing flare
	// key are both turned away.
	EXPECT_EQ(Spawn("Light", {{"LIGHT_FLARE", "0"}}), -1);
	EXPECT_EQ(Spawn("Light"), -1);
	// A light model of its own stays its model.
	EXPECT_EQ(Obj(Spawn("Light", {{"LIGHT_FLARE", "1"}, {"MODEL", "Box"}}))->m_iModel[0], ModelIndex("Box"));
	// The given 0x100 is joined with the flare bit instead of replacing it, and the copy must
	// receive the same upper bits and the same model index.
	const int iObj = Spawn("Light", {{"LIGHT_FLARE", "200"}, {"LIGHT_FLAGS", "0x100"}});
	ASSERT_GT(iObj, 0);
	CWObject* pObj = Obj(iObj);
	EXPECT_EQ(pObj->m_iModel[0], ModelIndex("FLARE"));
	EXPECT_EQ(pObj->m_ClientFlags >> 16, uint32(CWO_LIGHT_FLAGS_FLARE | 0x100));
	EXPECT_EQ(pObj->m_ClientFlags & CWO_CLIENTFLAGS_NOUPDATE, 0u);
	CWObject_Client* pCopy = Copy(iObj);
	ASSERT_TRUE(pCopy);
	EXPECT_EQ(pCopy->m_iModel[0], pObj->m_iModel[0]);
	EXPECT_EQ(pCopy->m_ClientFlags >> 16, pObj->m_ClientFlags >> 16);
}

TEST_F(SysLight, DirectionalFlareAsTheCameraSeesIt)
{
	// With no LIGHT_DIRECTION key the flare faces along +x, so the camera at -10 is behind it and
	// gets nothing.
	const int iObj = Spawn("Light", {{"LIGHT_FLARE", "200"}, {"LIGHT_FLAREDIRECTIONAL", "1"}, {"ORIGIN", "0 0 0"}});
	const int iGrey = Spawn("Light", {{"LIGHT_FLARE", "200"}, {"LIGHT_FLAREABSOLUTE", "1"}, {"LIGHT_FLARESIZE", "192"}});
	CWObject_Client* pCopy = Copy(iObj);
	EXPECT_TRUE(RenderFrom(pCopy, CVec3Dfp32(-10, 0, 0)).empty());
	ASSERT_EQ(RenderFrom(pCopy, CVec3Dfp32(10, 0, 0)).size(), 1u);
	// Head refers into the engine's recorded list, so its checks must come before the next
	// RenderFrom, which refills that list.
	const CXR_AnimStateRec& Head = m_Engine.m_lModels[0].m_AnimState;
	// Full intensity 200 on the default colour (64 reads back as 1.0039).
	EXPECT_EQ(uint32(Head.m_Data[0]), 0xFFC8C8C8u);
	EXPECT_EQ(Head.m_Data[1], 8);
	// The drawn size is the flare size divided by the distance, in 64ths: 192 / 10 x 64 = 1228.8,
	// cut to 1228.
	EXPECT_EQ(Head.m_Anim0, int(192.0f / 10.0f * 64.0f));
	EXPECT_EQ(Head.m_Anim1, 1000);
	// At 60 degrees off the axis: (1 - (1 - 0.5)^2) x 200 = 150.
	RenderFrom(pCopy, CVec3Dfp32(5.0f, std::sqrt(75.0f), 0.0f));
	EXPECT_EQ(uint32(m_Engine.m_lModels[0].m_AnimState.m_Data[0]) & 0xFF, 150u);
	// Beyond the flare range nothing is drawn.
	EXPECT_TRUE(RenderFrom(pCopy, CVec3Dfp32(1001, 0, 0)).empty());

	CWObject_Client* pGrey = Copy(iGrey);
	ASSERT_EQ(RenderFrom(pGrey, CVec3Dfp32(0.5f, 0, 0)).size(), 1u);
	// For the absolute flare the size is not divided by the distance: at 0.5 a division would
	// double it to 24576, but 12288 is expected.
	EXPECT_EQ(m_Engine.m_lModels[0].m_AnimState.m_Anim0, 192 * 64);
	EXPECT_EQ(uint32(m_Engine.m_lModels[0].m_AnimState.m_Data[0]), 0xFFC8C8C8u);
	// A camera on the light itself sees it at full size and intensity.
	ASSERT_EQ(RenderFrom(pGrey, CVec3Dfp32(0, 0, 0)).size(), 1u);
	EXPECT_EQ(uint32(m_Engine.m_lModels[0].m_AnimState.m_Data[0]), 0xFFC8C8C8u);
}

TEST_F(SysLight, DriftingLightFollowsItsPhase)
{
	const int iObj = Spawn("Light2", {{"ORIGIN", "100 200 300"}, {"LIGHT_RANGE", "256"}, {"LIGHT_TYPE", "0"}, {"MODEL", "Box"}});
	CWObject_Client* pCopy = Copy(iObj);
	SetTick(30);
	pCopy->m_CreationGameTick = 10.0f;
	C()->m_RenderTime = 0.01f;
	ASSERT_EQ(RenderFrom(pCopy, CVec3Dfp32(0, 0, 0)).size(), 1u);
	const fp64 T = (20.0 + 0.2) * 0.05 + iObj * 13.0;
	CMat4Dfp32 Expected;
	Expected.Unit();
	Expected.M_x_RotX(fp32(0.1 * T));
	Expected.M_x_RotY(fp32(0.05 * T));
	Expected.M_x_RotZ(fp32(0.13 * T));
	const CVec3Dfp32 L(fp32(100 + 16 * std::sin(2 * M_PI * 0.25 * T)), fp32(200 + 16 * std::sin(2 * M_PI * 0.13 * T)),
		fp32(300 + 16 * std::sin(2 * M_PI * 0.15 * T)));
	const CMat4Dfp32& M = m_Engine.m_lModels[0].m_Pos;
	for (int r = 0; r < 3; r++)
		for (int c = 0; c < 3; c++)
			EXPECT_NEAR(M.k[r][c], Expected.k[r][c], 1e-3f) << r << "," << c;
	for (int c = 0; c < 3; c++)
		EXPECT_NEAR(M.k[3][c], L.k[c], 1e-2f) << c;
	ASSERT_EQ(m_Engine.m_lLights.size(), 1u);
	const CXR_Light& Light = m_Engine.m_lLights[0];
	EXPECT_NEAR(Light.m_Pos.x, L.x, 1e-2f);
	EXPECT_NEAR(Light.m_Color.x, 1.0f, 1e-6f);
	EXPECT_EQ(Light.m_Range, 256.0f);
	EXPECT_EQ(Light.m_Reserved[0], uint32(iObj));
	fp32 Time;
	// The slot holds the bit pattern of a float, so it is copied byte for byte; a plain conversion
	// would turn the bits into a meaningless large number.
	memcpy(&Time, &Light.m_Reserved[1], sizeof(Time));
	EXPECT_NEAR(Time, fp32(T), 1e-3f);
}

TEST_F(SysLight, DynamicLightLightsOnlyAsTypeZero)
{
	const int iPoint = Spawn("DynamicLight2", {{"ORIGIN", "5 6 7"}, {"LIGHT", "512 0 0"}});
	// Type 1 must add no light at all, which can be told from the first draw's light because
	// RenderFrom empties the list.
	const int iOther = Spawn("DynamicLight2", {{"LIGHT_TYPE", "1"}});
	CWObject_Client* pPoint = Copy(iPoint);
	RenderFrom(pPoint, CVec3Dfp32(0, 0, 0));
	ASSERT_EQ(m_Engine.m_lLights.size(), 1u);
	EXPECT_EQ(m_Engine.m_lLights[0].m_Pos.z, 7.0f);
	EXPECT_EQ(m_Engine.m_lLights[0].m_Color.x, 1.0f);
	EXPECT_EQ(m_Engine.m_lLights[0].m_Color.y, 0.0f);
	RenderFrom(Copy(iOther), CVec3Dfp32(0, 0, 0));
	EXPECT_TRUE(m_Engine.m_lLights.empty());
}

TEST_F(SysLight, DirectionTurnsTheLight)
{
	// The length of 2 is normalised away: row 0 becomes (0, 0, -1), while the origin in row 3
	// stays.
	CWObject* pObj = Obj(Spawn("Light2", {{"ORIGIN", "1 2 3"}, {"LIGHT_DIRECTION", "0 0 -2"}}));
	EXPECT_NEAR(pObj->m_LinkedPos.k[0][2], -1.0f, 1e-6f);
	EXPECT_NEAR(pObj->m_LinkedPos.k[3][0], 1.0f, 1e-6f);
	// With x = 0 the helper axis is x: Z = X x (1, 0, 0) = (0, -1, 0).
	EXPECT_NEAR(pObj->m_LinkedPos.k[2][1], -1.0f, 1e-6f);
	// A zero direction leaves the matrix as the keys made it.
	CWObject* pZero = Obj(Spawn("Light2", {{"ANGLE", "90"}, {"LIGHT_DIRECTION", "0 0 0"}}));
	EXPECT_NEAR(pZero->m_LinkedPos.k[0][1], 1.0f, 1e-6f);
	EXPECT_NEAR(pZero->m_LinkedPos.k[2][2], 1.0f, 1e-6f);
}

TEST_F(SysLight, SavedFormRoundTrips)
{
	CWObject_Light* pLight = As<CWObject_Light>(Spawn("Light2", {{"LIGHT_ID", "7"}, {"LIGHT", "100 200 300"},
																   {"LIGHT_RANGE", "77.5"}, {"LIGHT_FLAGS", "0x40"},
																   {"LIGHT_TYPE", "3"}, {"LIGHT_FLARE", "5"}}));
	ASSERT_TRUE(pLight);
	const std::vector<uint8> lBytes =
		NTestSupport::WrittenBytes([&](CCFile* _pF) { pLight->OnSave(_pF, S()->GetMapData()); });
	// The object is fresh and was not spawned from keys, so the values compared below have to come
	// from the saved bytes.
	TPtr<CWObject_Light2> spLoaded = new CWObject_Light2;
	ReadBytes(lBytes, [&](CCFile* _pF) { spLoaded->OnLoad(_pF, S()->GetMapData()); });
	EXPECT_EQ(spLoaded->m_iLight, 7);
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(spLoaded->m_Color[i], pLight->m_Color[i]);
	// The fraction survives because the range is saved as a float; the packed word would give back
	// 77.
	EXPECT_EQ(spLoaded->m_Range, 77.5f);
	EXPECT_EQ(spLoaded->m_LightFlags, uint16(0x40 | CWO_LIGHT_FLAGS_FLARE));
	EXPECT_EQ(spLoaded->m_LightType, 3);
	EXPECT_EQ(spLoaded->m_Data[1], pLight->m_Data[1]);
	// The light's own fields are the last 24 bytes, little-endian.
	ASSERT_GE(lBytes.size(), 24u);
	const uint8* p = lBytes.data() + lBytes.size() - 24;
	EXPECT_EQ(p[0], 7);
	// This is the low byte of the 16-bit flags: 0x40 from the key plus the flare bit 0x02 set by
	// LIGHT_FLARE.
	EXPECT_EQ(p[20], 0x42);
	EXPECT_EQ(p[22], 3);
	// Every cut of the saved form is refused with an exception.
	for (size_t n = 0; n < lBytes.size(); n++)
	{
		// The cuts run from no bytes at all to one byte short, so even the last byte must be
		// missed. Each cut loads into a new object, so nothing from a half-finished load reaches
		// the next.
		std::vector<uint8> lCut(lBytes.begin(), lBytes.begin() + std::ptrdiff_t(n));
		TPtr<CWObject_Light2> spCut = new CWObject_Light2;
		EXPECT_THROW(ReadBytes(lCut, [&](CCFile* _pF) { spCut->OnLoad(_pF, S()->GetMapData()); }), CCException) << n;
	}
}
