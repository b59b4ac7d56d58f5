// Platforms, the acceleration pad and the test raft: the platform's stroke and turns,
// the bottom taken at the HEIGHT key, the pad's cooldown, the spinning platform's axis
// and speed, the raft's points, and the three saved tails read back.
#include "SystemObjectsSupport.h"

#include "WObj_Misc/WObj_Misc.h"

#include <cmath>
#include <cstring>

using namespace NSysTest;

namespace
{
class Platforms : public CSystemWorld
{
public:
	static fp32 Z(CWObject* _pObj) { return _pObj->m_Pos.GetRow(3).z; }
	// The bytes a saved object appends after its parent's record: the last _n.
	template <class T>
	std::vector<uint8> Tail(T* _pObj, size_t _n)
	{
		// Runs the object's real OnSave and cuts the end off its output. _n must not exceed the
		// length of the record, or the start iterator would lie before the first byte.
		const std::vector<uint8> l = NTestSupport::WrittenBytes([&](CCFile* _pF) { _pObj->OnSave(_pF, S()->GetMapData()); });
		return std::vector<uint8>(l.end() - std::ptrdiff_t(_n), l.end());
	}
	// The whole record, parent's part included, which OnLoad needs because it reads from the
	// start.
	template <class T>
	std::vector<uint8> Saved(T* _pObj)
	{
		return NTestSupport::WrittenBytes([&](CCFile* _pF) { _pObj->OnSave(_pF, S()->GetMapData()); });
	}
};
} // namespace

TEST_F(Platforms, PlatformMovesTwoUnitsATickAndTurnsAfterFiftyTicks)
{
	// Both key sets must give the same platform: SPEED 512 is 512 / 256 = 2 units a tick, and 2 is
	// also the default.
	for (const CKeyList& lKeys : {CKeyList{{"HEIGHT", "100"}, {"SPEED", "512"}}, CKeyList{{"HEIGHT", "100"}}})
	{
		CWObject_Func_Plat* pPlat = As<CWObject_Func_Plat>(Spawn("Func_Plat", lKeys));
		ASSERT_TRUE(pPlat);
		EXPECT_FLOAT_EQ(pPlat->m_Speed, 2.0f);
		EXPECT_FLOAT_EQ(pPlat->m_BottomPos.z, -100.0f);
		// It starts at the top: the first step turns it down.
		pPlat->OnRefresh();
		EXPECT_FLOAT_EQ(Z(pPlat), 0.0f);
		EXPECT_EQ(pPlat->m_Direction, 1);
		// 100 units at 2 a tick take 50 steps. The direction still reads down on the step that
		// reaches the bottom, because turning takes a refresh of its own in which the platform
		// does not move.
		for (int i = 1; i <= 50; i++)
		{
			pPlat->OnRefresh();
			ASSERT_FLOAT_EQ(Z(pPlat), -2.0f * fp32(i)) << i;
			ASSERT_EQ(pPlat->m_Direction, 1) << i;
		}
		pPlat->OnRefresh();
		EXPECT_FLOAT_EQ(Z(pPlat), -100.0f);
		EXPECT_EQ(pPlat->m_Direction, 0);
		pPlat->OnRefresh();
		EXPECT_FLOAT_EQ(Z(pPlat), -98.0f);
	}
}

TEST_F(Platforms, HeightBeforeOriginTakesTheBottomFromThePositionThen)
{
	// Keys are applied in the order given, and HEIGHT takes the bottom from the position at that
	// moment: 0 - 100 = -100 before ORIGIN, 500 - 100 = 400 after it.
	CWObject_Func_Plat* pEarly = As<CWObject_Func_Plat>(Spawn("Func_Plat", {{"HEIGHT", "100"}, {"ORIGIN", "0 0 500"}}));
	CWObject_Func_Plat* pLate = As<CWObject_Func_Plat>(Spawn("Func_Plat", {{"ORIGIN", "0 0 500"}, {"HEIGHT", "100"}}));
	EXPECT_FLOAT_EQ(pEarly->m_BottomPos.z, -100.0f);
	EXPECT_FLOAT_EQ(pLate->m_BottomPos.z, 400.0f);
	// No keys: the defaults.
	CWObject_Func_Plat* pPlain = As<CWObject_Func_Plat>(Spawn("Func_Plat"));
	EXPECT_FLOAT_EQ(pPlain->m_Height, 256.0f);
	EXPECT_FLOAT_EQ(pPlain->m_BottomPos.z, -256.0f);
}

TEST_F(Platforms, PadThrowsOneTouchPerCooldown)
{
	CWObject_Trigger_AccPad* pPad = As<CWObject_Trigger_AccPad>(Spawn("Trigger_AccPad", {{"VELOCITY", "0 10 50"}}));
	ASSERT_TRUE(pPad);
	EXPECT_EQ(pPad->m_TriggerObjects, 36);
	const int iA = Spawn("Info_Teleport_Destination");
	const int iB = Spawn("Info_Teleport_Destination");
	ASSERT_GT(iA, 0);
	ASSERT_GT(iB, 0);
	EXPECT_EQ(pPad->OnMessage(CWObject_Message(OBJMSG_TRIGGER_INSIDE, iA)), 0);
	EXPECT_EQ(pPad->m_Cooldown, 4);
	// The cooldown belongs to the pad and not to the object touching it, so a different object
	// sending the other trigger message is ignored as well, and the count does not start over.
	EXPECT_EQ(pPad->OnMessage(CWObject_Message(OBJMSG_TRIGGER_FIRE, iB)), 0);
	EXPECT_EQ(pPad->m_Cooldown, 4);
	EXPECT_EQ(Obj(iA)->m_PhysVelocity, CVec3Dfp32(0.0f, 10.0f, 50.0f));
	EXPECT_EQ(Obj(iB)->m_PhysVelocity, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	for (int i = 3; i >= 0; i--)
	{
		// Set by hand before each refresh to show who clears it: the pad keeps itself refreshing
		// while the count is 3, 2 or 1 and leaves the flag alone once it reaches 0.
		pPad->m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH;
		pPad->OnRefresh();
		EXPECT_EQ(pPad->m_Cooldown, i);
		EXPECT_EQ((pPad->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH) == 0, i > 0) << i;
	}
	pPad->OnMessage(CWObject_Message(OBJMSG_TRIGGER_INSIDE, iB));
	EXPECT_EQ(Obj(iB)->m_PhysVelocity, CVec3Dfp32(0.0f, 10.0f, 50.0f));
}

TEST_F(Platforms, RotatingPlatformAxisAndSpeed)
{
	// The axis is brought to unit length, (0, 0, 5) to (0, 0, 1), and the speed is kept in turns a
	// tick: 90 / 360 = 0.25.
	CWObject_Func_RotatePlat* pPlat = As<CWObject_Func_RotatePlat>(Spawn("Func_RotatePlat", {{"AXIS", "0 0 5"}, {"VELOCITY", "90"}}));
	ASSERT_TRUE(pPlat);
	EXPECT_EQ(pPlat->m_Axis, CVec3Dfp32(0.0f, 0.0f, 1.0f));
	EXPECT_FLOAT_EQ(pPlat->m_AngularSpeed, 0.25f);
	EXPECT_FLOAT_EQ(pPlat->m_PhysRotVelocity.m_Angle, 0.25f);
	EXPECT_EQ(pPlat->m_PhysRotVelocity.m_Axis, CVec3Dfp32(0.0f, 0.0f, 1.0f));
	EXPECT_EQ(pPlat->m_ClientFlags & 0x220u, 0x220u);
	// One tick turns it a quarter turn about z.
	pPlat->OnRefresh();
	const CVec3Dfp32 x = pPlat->m_Pos.GetRow(0);
	// A quarter turn carries the x axis onto the y axis; the absolute value leaves the sense of
	// rotation open.
	EXPECT_NEAR(std::fabs(x.y), 1.0f, 1e-4f);
	EXPECT_NEAR(x.x, 0.0f, 1e-4f);
	EXPECT_NEAR(pPlat->m_Pos.k[2][2], 1.0f, 1e-4f);

	// A zero axis is refused: the axis stays.
	CWObject_Func_RotatePlat* pZero = As<CWObject_Func_RotatePlat>(Spawn("Func_RotatePlat", {{"AXIS", "0 0 0"}}));
	EXPECT_EQ(pZero->m_Axis, CVec3Dfp32(0.0f, 0.0f, 1.0f));
	EXPECT_FALSE(pZero->m_bAxisGiven);
	// The default speed, 1/180 of a turn, is 2 degrees a tick.
	EXPECT_FLOAT_EQ(pZero->m_AngularSpeed, 1.0f / 180.0f);
	EXPECT_TRUE(std::isfinite(pZero->m_PhysRotVelocity.m_Axis.x));

	// SPEED: degrees per tick about x, y, z as one turn.
	CWObject_Func_RotatePlat* pSpeed = As<CWObject_Func_RotatePlat>(Spawn("Func_RotatePlat", {{"SPEED", "90 0 0"}}));
	EXPECT_NEAR(pSpeed->m_AngularSpeed, 0.25f, 1e-5f);
	EXPECT_NEAR(std::fabs(pSpeed->m_Axis.x), 1.0f, 1e-5f);
	// An axis given by AXIS wins over the one SPEED would produce. SPEED then supplies just the
	// amount: 36 / 360 = 0.1 of a turn.
	CWObject_Func_RotatePlat* pKept = As<CWObject_Func_RotatePlat>(Spawn("Func_RotatePlat", {{"AXIS", "0 1 0"}, {"SPEED", "0 0 36"}}));
	EXPECT_NEAR(pKept->m_AngularSpeed, 0.1f, 1e-5f);
	EXPECT_EQ(pKept->m_Axis, CVec3Dfp32(0.0f, 1.0f, 0.0f));
}

TEST_F(Platforms, RaftPoints)
{
	CWObject_TestRaft* pRaft = As<CWObject_TestRaft>(Spawn("TestRaft", {{"ORIGIN", "100 0 10"}, {"PHYS_DENSITY", "3"}}));
	ASSERT_TRUE(pRaft);
	// The key asks for 3, yet the raft ends up with its own density of 0.6.
	EXPECT_FLOAT_EQ(pRaft->m_PhysDensity, 0.6f);
	CVec3Dfp32 lPoints[48];
	// The 32 points are a grid of 4 by 4 in two layers, 32 units apart, x running fastest. Index 5
	// is the second point of the second row, at (-16, -16) from the origin; the layers lie 4 below
	// and 4 above the height of 10.
	EXPECT_EQ(pRaft->Phys_GetPoints(lPoints, 48), 32);
	EXPECT_EQ(lPoints[0], CVec3Dfp32(100.0f - 48.0f, -48.0f, 6.0f));
	EXPECT_EQ(lPoints[5], CVec3Dfp32(100.0f - 16.0f, -16.0f, 6.0f));
	EXPECT_EQ(lPoints[31], CVec3Dfp32(100.0f + 48.0f, 48.0f, 14.0f));
	std::string Message;
	// The raft demands room for 48 points although it fills 32, so 47 is refused.
	EXPECT_EQ(NServerTest::OperationOf([&] { pRaft->Phys_GetPoints(lPoints, 47); }, &Message), "TestRaft");
	EXPECT_EQ(Message, "Too few vertices supported.");
}

TEST_F(Platforms, SavedTailsGolden)
{
	CWObject_Func_Plat* pPlat = As<CWObject_Func_Plat>(Spawn("Func_Plat", {{"ORIGIN", "0 0 300"}, {"HEIGHT", "256"}, {"SPEED", "256"}}));
	// The tail is 24 bytes: three floats for the bottom, then height, speed and direction at four
	// bytes each. The bottom is 300 - 256 = 44, and the speed 256 / 256 = 1.
	const std::vector<uint8> lPlat = Tail(pPlat, 24);
	const std::vector<uint8> lPlatGolden = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x30, 0x42, // bottom (0, 0, 44)
		0, 0, 0x80, 0x43,  // height 256
		0, 0, 0x80, 0x3F,  // speed 1
		0, 0, 0, 0};       // rising
	EXPECT_EQ(lPlat, lPlatGolden);

	CWObject_Func_RotatePlat* pRot = As<CWObject_Func_RotatePlat>(Spawn("Func_RotatePlat", {{"AXIS", "0 1 0"}, {"VELOCITY", "90"}}));
	// Axis (0, 1, 0) as three floats, then 0.25 turns a tick, all little-endian.
	const std::vector<uint8> lRotGolden = {0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0x80, 0x3E};
	EXPECT_EQ(Tail(pRot, 16), lRotGolden);

	CWObject_Trigger_AccPad* pPad = As<CWObject_Trigger_AccPad>(Spawn("Trigger_AccPad", {{"VELOCITY", "2 0 -1"}}));
	// Velocity (2, 0, -1) as three floats, then four zero bytes.
	const std::vector<uint8> lPadGolden = {0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0x80, 0xBF, 0, 0, 0, 0};
	EXPECT_EQ(Tail(pPad, 16), lPadGolden);

	// Read back by the objects' own readers.
	TPtr<CWObject_Func_Plat> spPlat = new CWObject_Func_Plat;
	ReadBytes(Saved(pPlat), [&](CCFile* _pF) { spPlat->OnLoad(_pF, S()->GetMapData()); });
	EXPECT_FLOAT_EQ(spPlat->m_BottomPos.z, 44.0f);
	EXPECT_FLOAT_EQ(spPlat->m_Speed, 1.0f);
	TPtr<CWObject_Func_RotatePlat> spRot = new CWObject_Func_RotatePlat;
	ReadBytes(Saved(pRot), [&](CCFile* _pF) { spRot->OnLoad(_pF, S()->GetMapData()); });
	EXPECT_EQ(spRot->m_Axis, CVec3Dfp32(0.0f, 1.0f, 0.0f));
	EXPECT_FLOAT_EQ(spRot->m_AngularSpeed, 0.25f);
	TPtr<CWObject_Trigger_AccPad> spPad = new CWObject_Trigger_AccPad;
	ReadBytes(Saved(pPad), [&](CCFile* _pF) { spPad->OnLoad(_pF, S()->GetMapData()); });
	EXPECT_EQ(spPad->m_Velocity, CVec3Dfp32(2.0f, 0.0f, -1.0f));

	// A record cut inside the platform's tail throws and leaves the object as it was.
	const std::vector<uint8> lFull = Saved(pPlat);
	// Covers 24 cuts, from a tail missing altogether to one short by a single byte. Each uses a
	// fresh object, so nothing carries over from the cut before.
	for (size_t n = lFull.size() - 24; n < lFull.size(); n++)
	{
		TPtr<CWObject_Func_Plat> spCut = new CWObject_Func_Plat;
		EXPECT_THROW(ReadBytes(std::vector<uint8>(lFull.begin(), lFull.begin() + std::ptrdiff_t(n)),
						 [&](CCFile* _pF) { spCut->OnLoad(_pF, S()->GetMapData()); }),
			CCException) << n;
		EXPECT_FLOAT_EQ(spCut->m_Height, 256.0f);
		// The saved speed is 1 and a new platform's is 2, so a tail applied in part would show
		// here; the height is 256 in both.
		EXPECT_FLOAT_EQ(spCut->m_Speed, 2.0f);
	}
}
