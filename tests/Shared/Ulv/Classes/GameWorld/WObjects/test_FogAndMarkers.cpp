// Fog volumes and flare points (packed size and colour, the renders), and the two
// debugging markers: the line's placement, length, colour and fade, and the lifetime
// of both markers on the server, in a saved game and as a client-side object.
#include "SystemObjectsSupport.h"

#include "FrozenClock.h"

#include <cmath>

using namespace NSysTest;

namespace
{
// Adds nothing to CSystemWorld; a fixture type of its own gives the fog and flare tests their own
// suite name.
class SysFog : public CSystemWorld
{
};
class SysMarker : public CSystemWorld
{
public:
	// A line placed from _A to _B in _Color; its index.
	int Line(const CVec3Dfp32& _A, const CVec3Dfp32& _B, uint32 _Color, mint* _pAnswer = nullptr)
	{
		const int iObj = S()->Object_Create_3("Line", NServerTest::At(0, 0, 0));
		// The colour travels as a signed 32-bit parameter and the two end points as the message's
		// vectors. The object itself is created at the origin, so its final placement comes from
		// this message.
		const mint Answer = S()->Message_SendToObject(CWObject_Message(OBJMSG_LINE_PLACE, int32(_Color), 0, -1, 0, _A, _B), iObj);
		if (_pAnswer)
			*_pAnswer = Answer;
		return iObj;
	}
};
} // namespace

// ---------------------------------------------------------------------------------
// Fog volumes and flares
// ---------------------------------------------------------------------------------
TEST_F(SysFog, SizeAndColourArePacked)
{
	// m_Anim0 holds radius / 16 in the low byte and thickness * 16 in the high byte: 300 / 16 =
	// 18.75 is cut to 18, and a thickness of 2 gives 32. m_Anim1 keeps the top four bits of each
	// colour channel, so 0xFFFF0000 becomes 0xFF00.
	const struct
	{
		CKeyList m_lKeys;
		uint16 m_Anim0;
		uint16 m_Anim1;
	} lCases[] = {
		{{}, 16 + 8 * 256, 0x7888},
		{{{"RADIUS", "300"}}, 18 + 8 * 256, 0x7888},
		{{{"RADIUS", "300"}, {"THICKNESS", "2"}}, 18 + 32 * 256, 0x7888},
		{{{"THICKNESS", "0.5"}}, 16, 0x7888},
		{{{"COLOR", "0xFFFF0000"}}, 16 + 8 * 256, 0xFF00},
	};
	for (const auto& Case : lCases)
	{
		CWObject* pObj = Obj(Spawn("FogVolume", Case.m_lKeys));
		ASSERT_TRUE(pObj);
		EXPECT_EQ(uint16(pObj->m_iAnim0), Case.m_Anim0);
		EXPECT_EQ(uint16(pObj->m_iAnim1), Case.m_Anim1);
		EXPECT_EQ(pObj->m_iModel[0], ModelIndex("FOGVOLUME"));
	}
}

TEST_F(SysFog, FogVolumeRendersInTicksAndRoundTrips)
{
	const int iObj = Spawn("FogVolume", {{"RADIUS", "64"}, {"COLOR", "0x10203040"}});
	CWObject_Client* pCopy = Copy(iObj);
	SetTick(30);
	pCopy->m_CreationGameTick = 0.0f;
	// The exact 30.0 expected below is the tick minus the creation tick, 30 - 0; this render time
	// must leave no trace in it.
	C()->m_RenderTime = 0.02f;
	ASSERT_EQ(Render(pCopy).size(), 1u);
	EXPECT_EQ(m_Engine.m_lModels[0].m_AnimState.m_AnimTime0, 30.0f);
	EXPECT_EQ(m_Engine.m_lModels[0].m_AnimState.m_Anim0, 4 + 8 * 256);
	// One high nibble per channel: 0x10, 0x20, 0x30, 0x40 pack to 0x1234.
	EXPECT_EQ(uint16(m_Engine.m_lModels[0].m_AnimState.m_Anim1), 0x1234);

	CWObject_FogVolume* pFog = As<CWObject_FogVolume>(iObj);
	const std::vector<uint8> lBytes = NTestSupport::WrittenBytes([&](CCFile* _pF) { pFog->OnSave(_pF, S()->GetMapData()); });
	TPtr<CWObject_FogVolume> spLoaded = new CWObject_FogVolume;
	ReadBytes(lBytes, [&](CCFile* _pF) { spLoaded->OnLoad(_pF, S()->GetMapData()); });
	EXPECT_EQ(spLoaded->m_Radius, 64.0f);
	// No THICKNESS key was given, so this is the default, and 0.5 * 16 is the 8 seen in the high
	// byte above.
	EXPECT_EQ(spLoaded->m_Thickness, 0.5f);
	EXPECT_EQ(spLoaded->m_Color, 0x10203040u);
	// Each proper prefix of the save, from empty to one byte short, must throw. A new object per
	// cut keeps values from an earlier partial load out of the next one.
	for (size_t n = 0; n < lBytes.size(); n++)
	{
		std::vector<uint8> lCut(lBytes.begin(), lBytes.begin() + std::ptrdiff_t(n));
		TPtr<CWObject_FogVolume> spCut = new CWObject_FogVolume;
		EXPECT_THROW(ReadBytes(lCut, [&](CCFile* _pF) { spCut->OnLoad(_pF, S()->GetMapData()); }), CCException) << n;
	}
}

TEST_F(SysFog, FlarePointPacksItsColourAndDrawsNothing)
{
	CWObject* pDefault = Obj(Spawn("Flare"));
	ASSERT_TRUE(pDefault);
	// The default colour packs to four bits per channel, as for fog; the flare type sits unpacked
	// in m_iAnim1.
	EXPECT_EQ(uint16(pDefault->m_iAnim0), 0xF888);
	EXPECT_EQ(pDefault->m_iAnim1, 0);
	EXPECT_NE(pDefault->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH, 0u);
	const int iObj = Spawn("Flare", {{"COLOR", "0xFFFF0000"}, {"FLARETYPE", "3"}});
	EXPECT_EQ(uint16(Obj(iObj)->m_iAnim0), 0xFF00);
	EXPECT_EQ(Obj(iObj)->m_iAnim1, 3);
	EXPECT_EQ(Obj(iObj)->m_iModel[0], ModelIndex("FLARE"));
	// The copy has a valid model index, yet rendering it must submit no model.
	EXPECT_TRUE(Render(Copy(iObj)).empty());
}

// ---------------------------------------------------------------------------------
// Debug markers
// ---------------------------------------------------------------------------------
TEST_F(SysMarker, LineCarriesLengthAndColourUnchanged)
{
	// Starts nonzero so that the 0 checked below can only come from the message's answer.
	mint Answer = 1;
	const int iObj = Line(CVec3Dfp32(0, 0, 0), CVec3Dfp32(10, 0, 0), 0xFF00FF00u, &Answer);
	EXPECT_EQ(Answer, 0);
	CWObject* pObj = Obj(iObj);
	// Length is stored in sixteenths of a unit: 10 * 16 = 160. The render divides it back to 10.0.
	EXPECT_EQ(pObj->m_iAnim0, 160);
	// The full 32-bit colour is split over two 16-bit fields. Four-bit packing would have given
	// 0xF0F0 instead.
	EXPECT_EQ(uint16(pObj->m_iAnim1), 0xFF00);
	EXPECT_EQ(uint16(pObj->m_iAnim2), 0xFF00);
	EXPECT_EQ(pObj->m_iModel[0], ModelIndex("Line"));
	ASSERT_EQ(Render(Copy(iObj)).size(), 1u);
	EXPECT_EQ(uint32(m_Engine.m_lModels[0].m_AnimState.m_Data[0]), 0xFF00FF00u);
	EXPECT_EQ(m_Engine.m_lModels[0].m_AnimState.m_AnimTime0, 10.0f);
}

TEST_F(SysMarker, LineChoosesItsReferenceAxis)
{
	// Vertical: U = (0, 1, 0), so row 1 = U x (0, 0, 1) = (1, 0, 0).
	CWObject* pUp = Obj(Line(CVec3Dfp32(1, 2, 3), CVec3Dfp32(1, 2, 8), 0xFFFFFFFFu));
	// Row 0 is the line's direction, row 2 is row 0 x row 1, and row 3 is the start point.
	// Crossing a vertical direction with (0, 0, 1) would give a zero vector, hence the other
	// reference axis.
	EXPECT_NEAR(pUp->m_LinkedPos.k[0][2], 1.0f, 1e-6f);
	EXPECT_NEAR(pUp->m_LinkedPos.k[1][0], 1.0f, 1e-6f);
	EXPECT_NEAR(pUp->m_LinkedPos.k[2][1], 1.0f, 1e-6f);
	EXPECT_EQ(pUp->m_LinkedPos.k[3][2], 3.0f);
	// Nearly flat: U = (0, 0, 1), so row 1 = (0, 1, 0).
	CWObject* pFlat = Obj(Line(CVec3Dfp32(0, 0, 0), CVec3Dfp32(100, 0, 0.5f), 0xFFFFFFFFu));
	EXPECT_NEAR(pFlat->m_LinkedPos.k[1][1], 1.0f, 1e-6f);
	// The slight slope makes this about 0.9999875, so the tolerance is wider than for the other
	// rows.
	EXPECT_NEAR(pFlat->m_LinkedPos.k[0][0], 1.0f, 1e-4f);
}

TEST_F(SysMarker, LineLengthLimit)
{
	// 2047.99 * 16 = 32767.84 is cut to 32767, the largest signed 16-bit value; 2048 * 16 = 32768
	// no longer fits and is refused.
	EXPECT_EQ(Obj(Line(CVec3Dfp32(0, 0, 0), CVec3Dfp32(2047.99f, 0, 0), 0xFFFFFFFFu))->m_iAnim0, 32767);
	const int iLong = Line(CVec3Dfp32(0, 0, 0), CVec3Dfp32(2048, 0, 0), 0xFFFFFFFFu);
	EXPECT_TRUE(ConsoleHas("Line is too long"));
	EXPECT_EQ(Obj(iLong)->m_iAnim0, 0);
	// A refused first placement leaves the length at 0, and a line of length 0 is not drawn.
	EXPECT_TRUE(Render(Copy(iLong)).empty());
	// A line placed again keeps its last good length when the new one is too long.
	S()->Message_SendToObject(CWObject_Message(OBJMSG_LINE_PLACE, -1, 0, -1, 0, CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 1, 0)), iLong);
	S()->Message_SendToObject(CWObject_Message(OBJMSG_LINE_PLACE, -1, 0, -1, 0, CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 5000, 0)), iLong);
	EXPECT_EQ(Obj(iLong)->m_iAnim0, 16);
}

TEST_F(SysMarker, LineFadesOverItsLastTicks)
{
	const int iObj = Line(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), 0xFF123456u);
	CWObject_Client* pCopy = Copy(iObj);
	// m_Tick is the line's age. Alpha is scaled by remaining ticks / 16 once fewer than 16 of the
	// 300 are left: at 285, 255 * 15 / 16 = 239 = 0xEF; at 292, 255 * 8 / 16 = 127 = 0x7F. The
	// other channels stay as they were.
	const struct
	{
		int m_Tick;
		bool m_bDrawn;
		uint32 m_Color;
	} lCases[] = {
		{0, true, 0xFF123456u}, {284, true, 0xFF123456u}, {285, true, 0xEF123456u},
		{292, true, 0x7F123456u}, {299, true, 0x0F123456u}, {300, false, 0}, {310, false, 0},
	};
	SetTick(400);
	for (const auto& Case : lCases)
	{
		// The clock stays at 400 and the creation tick moves instead: age 285 means creation at
		// 115.
		pCopy->m_CreationGameTick = fp32(400 - Case.m_Tick);
		const auto& lCalls = Render(pCopy);
		ASSERT_EQ(lCalls.size(), Case.m_bDrawn ? 1u : 0u) << Case.m_Tick;
		if (Case.m_bDrawn)
		{
			EXPECT_EQ(uint32(lCalls[0].m_AnimState.m_Data[0]), Case.m_Color) << Case.m_Tick;
		}
	}
	// The client's refresh moves the base tick with the clock.
	pCopy->m_CreationGameTick = 100.0f;
	pCopy->m_pRTC->m_pfnOnClientRefresh(pCopy, C());
	EXPECT_EQ(pCopy->m_CreationGameTick, 101.0f);
}

TEST_F(SysMarker, MarkersRemoveThemselvesAfter300Ticks)
{
	NTestSupport::CFrozenClock Clock;
	const int iLine = Line(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0), 0xFFFFFFFFu);
	const int iCross = S()->Object_Create_3("CoordinateSystem", NServerTest::At(0, 0, 0));
	ASSERT_GT(iCross, 0);
	EXPECT_EQ(Obj(iCross)->m_iModel[0], ModelIndex("CoordSys"));
	// 299 steps leave one tick of life; the next step removes both markers. The final checks look
	// them up by index, since pointers taken earlier would no longer be valid.
	for (int i = 0; i < 299; i++)
		S()->Simulate();
	EXPECT_TRUE(Obj(iLine));
	EXPECT_TRUE(Obj(iCross));
	EXPECT_EQ(As<CWObject_CoordinateSystem>(iCross)->m_LifeTicks, 1);
	S()->Simulate();
	EXPECT_FALSE(Obj(iLine));
	EXPECT_FALSE(Obj(iCross));
}

TEST_F(SysMarker, CoordinateSystemResumesItsTicksFromASave)
{
	CWObject_CoordinateSystem* pCross = As<CWObject_CoordinateSystem>(S()->Object_Create_3("CoordinateSystem", NServerTest::At(0, 0, 0)));
	ASSERT_TRUE(pCross);
	// Differs from the starting 300, so a load that left the default in place would fail the
	// check.
	pCross->m_LifeTicks = 120;
	const std::vector<uint8> lBytes = NTestSupport::WrittenBytes([&](CCFile* _pF) { pCross->OnSave(_pF, S()->GetMapData()); });
	TPtr<CWObject_CoordinateSystem> spLoaded = new CWObject_CoordinateSystem;
	ReadBytes(lBytes, [&](CCFile* _pF) { spLoaded->OnLoad(_pF, S()->GetMapData()); });
	EXPECT_EQ(spLoaded->m_LifeTicks, 120);
	// As with the fog volume, a save cut at any point must throw rather than load partly.
	for (size_t n = 0; n < lBytes.size(); n++)
	{
		std::vector<uint8> lCut(lBytes.begin(), lBytes.begin() + std::ptrdiff_t(n));
		TPtr<CWObject_CoordinateSystem> spCut = new CWObject_CoordinateSystem;
		EXPECT_THROW(ReadBytes(lCut, [&](CCFile* _pF) { spCut->OnLoad(_pF, S()->GetMapData()); }), CCException) << n;
	}
}

TEST_F(SysMarker, ClientSideCoordinateSystemCountsDown)
{
	S()->Object_Create_3("CoordinateSystem", NServerTest::At(0, 0, 0));
	const int iObj = C()->ClientObject_Create("CoordinateSystem", NServerTest::At(1, 2, 3));
	ASSERT_GT(iObj, 0);
	CWObject_Client* pObj = C()->ClientObject_Get(iObj);
	ASSERT_TRUE(pObj);
	EXPECT_EQ(pObj->m_iModel[0], ModelIndex("CoordSys"));
	// The client-side object keeps its remaining ticks in m_Data[0], and each execute call takes
	// one off.
	EXPECT_EQ(pObj->m_Data[0], 300);
	for (int i = 0; i < 299; i++)
		pObj->m_pRTC->m_pfnOnClientExecute(pObj, C());
	EXPECT_EQ(pObj->m_Data[0], 1);
	EXPECT_TRUE(C()->ClientObject_Get(iObj));
	// The next call removes the object from the client while still running on it; this reference
	// keeps pObj alive until the test ends.
	spCWObject_Client spKeep = pObj;
	pObj->m_pRTC->m_pfnOnClientExecute(pObj, C());
	EXPECT_FALSE(C()->ClientObject_Get(iObj));
}
