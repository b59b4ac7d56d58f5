// The spell and weapon-hit effect objects: the sparks and tracer at creation and the
// sparks' wall mark, the fire wall's attribute, the magic flame kept alive by its item,
// and the explosion that throws objects (count, delays, the reset of thrown characters
// and the failure text), and the dynamic lights of the fire bolt, the magic flame and
// the throwing explosion.
#include "ProjectileTestSupport.h"

#include "GameClassesTestSupport.h"
#include "TestEngine.h"
#include "WObj_Char.h"
#include "WObj_Weapons/WObj_SpellEffects.h"
#include "Wrpg/WRPGMagicFlame.h"

#include "MMisc.h"

#include <cstring>
#include <limits>

using namespace NGameClassesTest;

// A character that records the messages it gets and answers 0.
class CWObject_TestThrownChar : public CWObject_Character
{
	MRTC_DECLARE_WOBJECT;

public:
	// Messages in arrival order. The reset tests read it for the order of the ids, or for the fact
	// that nothing arrived.
	std::vector<CWObject_Message> m_lGot;
	void OnCreate() override
	{
		// The base runs first, so the character flag is added on top of whatever flags it leaves
		// in m_PhysState.
		CWObject_Character::OnCreate();
		m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_CHARACTER;
	}
	// The message is not passed on to CWObject_Character, so a reset, ghost or kill message is
	// only noted and the object stays as it was for the test to inspect.
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		m_lGot.push_back(_Msg);
		return 0;
	}
	// Left empty so that the ticks a test runs do not start the base character's own refresh work
	// on this object.
	void OnRefresh() override {}
};
// Makes the class creatable by name, which the tests rely on when they write TestThrownChar in a
// SPAWN key or pass it to CreateObject.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestThrownChar, CWObject_Character);

namespace
{
// The arguments of one call to the wall mark hook. The surface name is copied into a string, so it
// stays valid after the caller's pointer is gone.
struct CMark
{
	std::string m_Surface;
	fp32 m_Size, m_Tolerance;
};
// A global because the hook is a plain function pointer with no room for a context. SetUp empties
// it, so each test counts its own marks from zero.
std::vector<CMark> g_lMarks;
// The client and the matrix are dropped, so tests using this hook can check which mark was asked
// for and how large it is, but not where it was put.
void RecordMark(CWorld_Client*, const CMat4Dfp32&, fp32 _Size, fp32 _Tolerance, const char* _pSurface)
{
	g_lMarks.push_back({_pSurface, _Size, _Tolerance});
}

class CEffectsClient : public CWeaponsClient
{
public:
	// What GetState answers. It starts at 0, which keeps the client refresh effects of the sparks
	// and the flame off until a test sets it to 1.
	int m_State = 0;
	int GetState() override { return m_State; }
};

class SpellEffects : public ProjectileWorld
{
public:
	// The hook found at SetUp. TearDown puts it back, and one test calls it directly to exercise
	// the built-in behaviour.
	FHitWallmark m_pfnOld = nullptr;
	void SetUp() override
	{
		ProjectileWorld::SetUp();
		m_pfnOld = g_pfnHitWallmark;
		g_pfnHitWallmark = &RecordMark;
		g_lMarks.clear();
	}
	void TearDown() override
	{
		// The hook is global state: left in place, it would go on recording marks for whatever
		// test runs next in the process.
		g_pfnHitWallmark = m_pfnOld;
		ProjectileWorld::TearDown();
	}
	CWObject_Explosion_Spawn* Thrower(std::initializer_list<std::pair<const char*, const char*>> _lKeys)
	{
		return Now(MakeAs<CWObject_Explosion_Spawn>("Explosion_Spawn", _lKeys));
	}
	// The dynamic lights a client render of _pCopy adds, at frame fraction _Fraction.
	static std::vector<CXR_Light> Lights(CWObject_Client* _pCopy, CEffectsClient& _Client, fp32 _Fraction)
	{
		// A fresh engine for each call, so lights from an earlier render cannot be counted again.
		NTestSupport::CTestEngine Engine;
		Engine.SetFrameVar(XR_ENGINE_DYNLIGHT, 1.0f);
		// A tick lasts 0.05 s, so a fraction of 0.25 becomes a render time of 0.0125 s.
		_Client.m_RenderTime = _Fraction * 0.05f;
		_pCopy->m_pRTC->m_pfnOnClientRender(_pCopy, &_Client, &Engine);
		std::vector<CXR_Light> l;
		for (int i = 0; i < Engine.m_spWLS->GetNumDynamic(); i++)
			l.push_back(Engine.m_spWLS->m_lDynamic[i]);
		return l;
	}
	// The bit pattern of a float as an integer, the form in which m_Data carries floats. This is
	// no numeric conversion: 1.0 becomes 0x3F800000, not 1. memcpy avoids reading the float
	// through a pointer of another type.
	static int32 Word(fp32 _f)
	{
		int32 w;
		memcpy(&w, &_f, 4);
		return w;
	}
	// The reverse of Word for the fire wall: reads m_Data[5] as the float it holds.
	static fp32 Attr1(const CWObject* _p)
	{
		fp32 f;
		memcpy(&f, &_p->m_Data[5], 4);
		return f;
	}
};
} // namespace

TEST_F(SpellEffects, SparksAndTracerAtCreation)
{
	struct
	{
		const char* m_pClass;
		int m_Duration;
		const char* m_pModel0;
		const char* m_pModel1;
		int m_Anim0, m_Anim1;
	} lCases[] = {{"BoltThrower_Hit", 59, "Weapons\\Bolt", "Sprite:S_Spark01", 48, 16},
		{"ShotGun_Hit", 8, "Sprite:S_Spark01", nullptr, 48, 16}, {"TraceLight2", 29, "Tracelight2", nullptr, 0, 0}};
	for (const auto& c : lCases)
	{
		CWObject_Ext_Model* p = dynamic_cast<CWObject_Ext_Model*>(NewObject(c.m_pClass));
		ASSERT_TRUE(p) << c.m_pClass;
		EXPECT_EQ(p->m_Duration, c.m_Duration);
		// The duration is expected in m_iAnim2 as well as in the server-side field. The light test
		// sets that same field on a client copy to choose the explosion's duration.
		EXPECT_EQ(p->m_iAnim2, c.m_Duration);
		EXPECT_EQ(p->m_iModel[0], Model(c.m_pModel0));
		EXPECT_EQ(p->m_iModel[1], c.m_pModel1 ? Model(c.m_pModel1) : 0);
		EXPECT_EQ(p->m_iAnim0, c.m_Anim0);
		EXPECT_EQ(p->m_iAnim1, c.m_Anim1);
	}
	// The shotgun sparks draw one random number.
	MRTC_SRand(5);
	// The first two draws of seed 5. After reseeding and creating the sparks, the next draw must
	// be the second one, which shows that creation used up exactly one.
	const int First = MRTC_Rand(), Second = MRTC_Rand();
	MRTC_SRand(5);
	NewObject("ShotGun_Hit");
	// Were the two draws equal, the next check could not tell one draw from none.
	EXPECT_NE(First, Second);
	EXPECT_EQ(MRTC_Rand(), Second);
}

TEST_F(SpellEffects, HitSparksMarkTheWallOnlyWithTheClientStateBit)
{
	// Both conditions must hold: the state bit set and a creation tick value of 1. The first two
	// refreshes each break one of them and leave no mark; the third meets both and leaves exactly
	// one.
	for (const char* pClass : {"ShotGun_Hit", "BoltThrower_Hit"})
	{
		g_lMarks.clear();
		CWObject* p = NewObject(pClass);
		CEffectsClient Client;
		CWObject_Client* pCopy = Copy(Client, p->m_iObject);
		pCopy->m_CreationGameTick = 1.0f;
		pCopy->m_pRTC->m_pfnOnClientRefresh(pCopy, &Client);
		EXPECT_TRUE(g_lMarks.empty()) << pClass;
		Client.m_State = 1;
		pCopy->m_CreationGameTick = 2.0f;
		pCopy->m_pRTC->m_pfnOnClientRefresh(pCopy, &Client);
		EXPECT_TRUE(g_lMarks.empty()) << pClass;
		pCopy->m_CreationGameTick = 1.0f;
		pCopy->m_pRTC->m_pfnOnClientRefresh(pCopy, &Client);
		ASSERT_EQ(g_lMarks.size(), 1u) << pClass;
		EXPECT_EQ(g_lMarks[0].m_Surface, "S_BULLETMARK01");
		EXPECT_EQ(g_lMarks[0].m_Size, 6.0f);
		EXPECT_EQ(g_lMarks[0].m_Tolerance, 4.0f);
	}
}

TEST_F(SpellEffects, AFireWallAtAttributeOneGetsARandomValue)
{
	MRTC_SRand(3);
	// The value the fire wall should draw after the same seed. The attribute takes the raw integer
	// draw as a float, with no scaling, while 1.5 is left alone because only 1.0 asks for a random
	// value.
	const int r = MRTC_Rand();
	MRTC_SRand(3);
	CWObject* pRandom = Make("FireWall", {{"ANIMATTR1", "1.0"}}, nullptr, false);
	EXPECT_EQ(Attr1(pRandom), fp32(r));
	CWObject* pKept = Make("FireWall", {{"ANIMATTR1", "1.5"}}, nullptr, false);
	EXPECT_EQ(Attr1(pKept), 1.5f);
}

TEST_F(SpellEffects, AMagicFlameSustainedEveryStepNeverTimesOut)
{
	CWObject_WeaponsTarget* pOwner = Target(0, CVec3Dfp32(0.0f, 0.0f, 100.0f));
	spCRPG_Object spObj = CRPG_Object::CreateFromClass("MagicFlame", m_spServer);
	CRPG_Object_MagicFlame* pItem = dynamic_cast<CRPG_Object_MagicFlame*>(spObj.Get());
	ASSERT_TRUE(pItem);
	EXPECT_EQ(pItem->m_Duration, 399);
	EXPECT_EQ(pItem->m_Range, 256.0f);
	CMat4Dfp32 Mat;
	Mat.Unit();
	// Sustain answers false on the call that lights a flame and true on calls that find its flame
	// still burning. m_iFlame then holds the index of the flame it made.
	EXPECT_FALSE(pItem->Sustain(Mat, 0, 0, pOwner->m_iObject));
	CWObject_Weapon_MagicFlame* pFlame = dynamic_cast<CWObject_Weapon_MagicFlame*>(m_spServer->Object_Get(pItem->m_iFlame));
	ASSERT_TRUE(pFlame);
	EXPECT_EQ(pFlame->m_iObjectParent, pOwner->m_iObject);
	EXPECT_EQ(pFlame->m_iAnim0, 160);
	EXPECT_EQ(pFlame->m_Data[0], pOwner->m_iObject);
	// Created where the world places it first: it rises 48 above its owner.
	TPtr<CWObject> spPlaced = m_spMapData->CreateObject("Weapon_MagicFlame");
	spPlaced->m_iOwner = int16(pOwner->m_iObject);
	m_spServer->Add(spPlaced);
	// The owner stands at height 100, so 100 + 48 gives 148.
	EXPECT_NEAR(spPlaced->m_LinkedPos.GetRow(3).k[2], 148.0f, 1e-4f);
	EXPECT_EQ(spPlaced->m_iObjectParent, pOwner->m_iObject);
	// No item sustains this second flame, so it is taken out of refreshing for the long run of
	// ticks below.
	spPlaced->m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH;
	// 500 steps are more than the flame's duration of 399, so it can only survive if each Sustain
	// restarts its time.
	for (int t = 0; t < 500; t++)
	{
		Tick();
		EXPECT_TRUE(pItem->Sustain(Mat, 0, 0, pOwner->m_iObject));
	}
	EXPECT_FALSE(Destroyed(pFlame->m_iObject));
	// Counted from the last Sustain, the flame must outlive 399 further ticks and be gone two
	// ticks later, which pins the timeout to the item's duration.
	Tick(399);
	EXPECT_FALSE(Destroyed(pFlame->m_iObject));
	Tick(2);
	EXPECT_TRUE(Destroyed(pFlame->m_iObject));
	// The next Sustain lights a new one.
	EXPECT_FALSE(pItem->Sustain(Mat, 0, 0, pOwner->m_iObject));
	EXPECT_NE(pItem->m_iFlame, pFlame->m_iObject);
}

TEST_F(SpellEffects, ThrowCountAndSpawnDelay)
{
	CWObject_Explosion_Spawn* p = Thrower({{"SPAWN", "TestThing"}, {"MINSPAWN", "2"}, {"MAXSPAWN", "2"}});
	Tick();
	EXPECT_EQ(CountOf("CWObject_TestThing"), 2);
	// A countdown of -1 means the throw is done. The three ticks that follow must therefore add
	// nothing.
	EXPECT_EQ(p->m_SpawnCountdown, -1);
	Tick(3);
	EXPECT_EQ(CountOf("CWObject_TestThing"), 2);

	// A seed whose first draw is the maximum: one more.
	int Seed = 0;
	// Looks for a seed whose first draw is 32767, the value that scales to exactly 1.0. If none is
	// found Seed stays 0 and the assertion after the loop stops the test.
	for (int s = 1; s < 2000000 && !Seed; s++)
	{
		MRTC_SRand(uint32(s));
		if (MRTC_Rand() == 32767)
			Seed = s;
	}
	ASSERT_NE(Seed, 0);
	CWObject_Explosion_Spawn* pMax = Thrower({{"SPAWN", "TestThing"}, {"MINSPAWN", "2"}, {"MAXSPAWN", "2"}});
	// Seeded after the thrower exists and just before Throw, so that draws made during creation
	// cannot use up the maximum meant for the count.
	MRTC_SRand(uint32(Seed));
	pMax->Throw();
	// Throw was called by hand, so the countdown is closed here; otherwise the ticks below would
	// make this object throw again and upset the totals.
	pMax->m_SpawnCountdown = -1;
	// Two from the first thrower and three from this one: 2 to 2 with the maximum draw gives one
	// extra.
	EXPECT_EQ(CountOf("CWObject_TestThing"), 5);

	// 0.25 s: the sixth refresh throws.
	CWObject_Explosion_Spawn* pLate =
		Thrower({{"SPAWN", "TestThing"}, {"MINSPAWN", "1"}, {"MAXSPAWN", "1"}, {"SPAWNDELAY", "0.25"}});
	// 0.25 s at 0.05 s a tick is 5. Five ticks bring the countdown to 0 and the next refresh
	// throws.
	EXPECT_EQ(pLate->m_SpawnCountdown, 5);
	Tick(5);
	EXPECT_EQ(CountOf("CWObject_TestThing"), 5);
	Tick();
	EXPECT_EQ(CountOf("CWObject_TestThing"), 6);
	// A negative delay is held at 0 and not taken as -1, which would mean that the throw is
	// already done.
	EXPECT_EQ(Thrower({{"SPAWNDELAY", "-1"}})->m_SpawnCountdown, 0);
}

TEST_F(SpellEffects, ThrownObjectsGoUpwardsAtTheirSpeed)
{
	Thrower({{"SPAWN", "TestThing"}, {"MINSPAWN", "6"}, {"MAXSPAWN", "6"}, {"MINSPEED", "10"}, {"MAXSPEED", "20"}});
	Tick();
	int n = 0;
	for (size_t i = 1; i < m_spServer->m_lspObjects.size(); i++)
	{
		CWObject* p = m_spServer->m_lspObjects[i];
		if (!p || CStr(p->MRTC_ClassName()) != "CWObject_TestThing")
			continue;
		n++;
		// The speed is the length of the velocity. The small tolerance on both limits covers
		// rounding when a direction is scaled to a speed.
		const fp32 s = p->m_PhysVelocity.Length();
		EXPECT_GE(s, 10.0f - 1e-3f);
		EXPECT_LE(s, 20.0f + 1e-3f);
		EXPECT_GE(p->m_PhysVelocity.k[2], 0.0f);
		// Placed one velocity out from the centre.
		EXPECT_NEAR((p->m_LinkedPos.GetRow(3) - p->m_PhysVelocity).Length(), 0.0f, 1e-3f);
	}
	// Without this count the loop would pass even if no thrown object had been found.
	EXPECT_EQ(n, 6);
}

TEST_F(SpellEffects, ThrownCharactersAreResetOnTheThrowingRefresh)
{
	CWObject_Explosion_Spawn* p =
		Thrower({{"SPAWN", "TestThrownChar"}, {"MINSPAWN", "1"}, {"MAXSPAWN", "1"}, {"RESETCHARDELAY", "0"}});
	Tick();
	// The thrower remembers what it threw by GUID, not by object index. The next test shows why
	// that matters.
	ASSERT_EQ(p->m_lSpawnedGUIDs.size(), 1u);
	CWObject_TestThrownChar* pChar =
		dynamic_cast<CWObject_TestThrownChar*>(m_spServer->Object_GetWithGUID(p->m_lSpawnedGUIDs[0]));
	ASSERT_TRUE(pChar);
	std::vector<int> lIds;
	// Only the three reset messages are compared, since the character may receive others. Their
	// order is part of the check: reset, ghost, then kill, with the thrower's index as the reason
	// for the kill.
	for (const CWObject_Message& Msg : pChar->m_lGot)
		if (Msg.m_Msg == OBJMSG_CHAR_RESETSTATE || Msg.m_Msg == OBJMSG_CHAR_GHOST || Msg.m_Msg == OBJMSG_CHAR_KILL)
		{
			lIds.push_back(Msg.m_Msg);
			if (Msg.m_Msg == OBJMSG_CHAR_KILL)
			{
				EXPECT_EQ(Msg.m_Reason, p->m_iObject);
			}
		}
	EXPECT_EQ(lIds, (std::vector<int>{OBJMSG_CHAR_RESETSTATE, OBJMSG_CHAR_GHOST, OBJMSG_CHAR_KILL}));
	EXPECT_EQ(p->m_ResetCharCountdown, -1);
}

TEST_F(SpellEffects, AResetSkipsAnObjectThatTookAThrownCharactersIndex)
{
	CWObject_Explosion_Spawn* p =
		Thrower({{"SPAWN", "TestThrownChar"}, {"MINSPAWN", "1"}, {"MAXSPAWN", "1"}, {"RESETCHARDELAY", "0.1"}});
	// This tick throws. The reset delay of 0.1 s is two ticks, so the character can still be
	// swapped before the reset comes due.
	Tick();
	ASSERT_EQ(p->m_lSpawnedGUIDs.size(), 1u);
	CWObject* pOld = m_spServer->Object_GetWithGUID(p->m_lSpawnedGUIDs[0]);
	ASSERT_TRUE(pOld);
	const int iSlot = pOld->m_iObject;
	// Holds a reference to the old character, which would otherwise lose its place in the object
	// list when its slot is overwritten below.
	spCWObject spKeepOld = pOld;
	// The thrown character goes and an unrelated one takes its index.
	TPtr<CWObject_TestThrownChar> spNew =
		dynamic_cast<CWObject_TestThrownChar*>(m_spMapData->CreateObject("TestThrownChar"));
	ASSERT_TRUE(spNew);
	// The newcomer is put into the slot by hand because it must have exactly this index. With the
	// character flag set too, a lookup by index alone would take it for the thrown one.
	spNew->m_iObject = iSlot;
	spNew->m_pWServer = m_spServer;
	spNew->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_CHARACTER;
	m_spServer->m_lspObjects[size_t(iSlot)] = spNew.Get();
	Tick(3);
	EXPECT_EQ(p->m_ResetCharCountdown, -1);
	// The countdown has run out, yet the newcomer got no message: the reset finds its targets by
	// GUID, and the old GUID no longer matches this slot.
	EXPECT_TRUE(spNew->m_lGot.empty());
}

TEST_F(SpellEffects, AFailedThrowIsReportedAndTheRestContinues)
{
	Thrower({{"SPAWN", "NoSuchClass"}, {"MINSPAWN", "2"}, {"MAXSPAWN", "2"}});
	Tick();
	// One line for each failed object. Two lines show that the first failure did not end the loop.
	EXPECT_EQ(ConsoleCount("CWObject_Explosion_Spawn::OnRefresh, Failed to spawn NoSuchClass at ("), 2);
}

TEST_F(SpellEffects, TheThrowingExplosionPlacesItsDropShadowOnce)
{
	CWObject* p = Thrower({{"MODEL", "Boom"}});
	CEffectsClient Client;
	CWObject_Client* pCopy = Copy(Client, p->m_iObject);
	ASSERT_TRUE(pCopy);
	// Rendered without an engine, so the mark does not depend on one. Three renders leave one mark
	// because the copy places it only the first time.
	for (int i = 0; i < 3; i++)
		pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, nullptr);
	ASSERT_EQ(g_lMarks.size(), 1u);
	EXPECT_EQ(g_lMarks[0].m_Surface, "S_DROPSHADOW");
	EXPECT_EQ(g_lMarks[0].m_Size, 200.0f);
}

TEST_F(SpellEffects, AThrowAboveTheLimitIsCutAndSaidSo)
{
	struct
	{
		int m_Min, m_Max;
		fp32 m_r;
		int m_n;
	} lCases[] = {{2, 2, 0.0f, 2}, {2, 2, 0.999f, 2}, {2, 2, 1.0f, 3}, {0, 9, 0.5f, 5}, {5, 1, 0.0f, 5}, {5, 1, 1.0f, 2},
		{-2147483647 - 1, 2147483647, 1.0f, 2147483647}};
	// The count is the minimum plus the whole part of r * (max - min + 1). For 0 to 9 at 0.5 that
	// is 5, and for 2 to 2 at 1.0 it is 3. A reversed range works the same way: 5 to 1 at 1.0
	// gives 5 - 3 = 2. The full integer range would overflow, so the result stops at the largest
	// int.
	for (const auto& c : lCases)
		EXPECT_EQ(CWObject_Explosion_Spawn::ThrowCount(c.m_Min, c.m_Max, c.m_r), c.m_n) << c.m_Min << " " << c.m_r;
	for (const char* pCount : {"1024", "1025"})
	{
		// Objects from the first pass are still in the world during the second, so only the
		// difference is compared.
		const int nBefore = CountOf("CWObject_TestThing");
		CWObject_Explosion_Spawn* p = Thrower({{"SPAWN", "TestThing"}, {"MINSPAWN", pCount}, {"MAXSPAWN", pCount}});
		// Fixes the count draw for both passes. A maximum draw would add one and push even 1024
		// over the limit.
		MRTC_SRand(1);
		const std::vector<std::string> l = ConsoleOf([&] { p->Throw(); });
		p->m_SpawnCountdown = -1;
		EXPECT_EQ(CountOf("CWObject_TestThing") - nBefore, 1024) << pCount;
		EXPECT_EQ(l.size(), (std::string(pCount) == "1025") ? 1u : 0u) << pCount;
	}
}

TEST_F(SpellEffects, TheFireEffectsLightTheirSurroundings)
{
	CEffectsClient Client;
	auto ExpectLight = [](const CXR_Light& _L, const CVec3Dfp32& _Pos, const CVec3Dfp32& _Color, fp32 _Range) {
		for (int k = 0; k < 3; k++)
		{
			EXPECT_NEAR(_L.m_Pos.k[k], _Pos.k[k], 1e-3f) << k;
			EXPECT_NEAR(_L.m_Color.k[k], _Color.k[k], 1e-5f) << k;
		}
		EXPECT_NEAR(_L.m_Range, _Range, 1e-3f);
	};

	// The fire bolt: one light at the object, whatever the frame.
	CWObject* pBolt = NewObject("Spell_FireBolt");
	Place(pBolt, CVec3Dfp32(10.0f, 20.0f, 30.0f));
	CWObject_Client* pBoltCopy = Copy(Client, pBolt->m_iObject);
	ASSERT_TRUE(pBoltCopy);
	std::vector<CXR_Light> l = Lights(pBoltCopy, Client, 0.5f);
	ASSERT_EQ(l.size(), 1u);
	ExpectLight(l[0], pBoltCopy->m_Pos.GetRow(3), CVec3Dfp32(0.63f, 0.63f, 0.42f), 128.0f);

	// The magic flame: offset and range a quarter of the way from the last draw to this
	// one; no light while the range is not a positive number.
	CWObject* pFlame = NewObject("Weapon_MagicFlame");
	CWObject_Client* pFlameCopy = Copy(Client, pFlame->m_iObject);
	ASSERT_TRUE(pFlameCopy);
	// The flame copy keeps its last two draws in m_Data: offsets in 0 (before) and 1 (now), packed
	// into 32 bits, and ranges in 2 (before) and 3 (now) as float bits.
	pFlameCopy->m_Data[0] = int32(CVec3Dfp32(0.0f, 0.0f, 0.0f).Pack32(32.0f));
	pFlameCopy->m_Data[1] = int32(CVec3Dfp32(8.0f, 4.0f, 6.0f).Pack32(32.0f));
	// The offsets as the packing gives them back.
	CVec3Dfp32 OffsetNow, OffsetBefore;
	// Packing rounds the offsets, so the expected position is worked out from the unpacked values
	// and not from the round numbers above.
	OffsetNow.Unpack32(uint32(pFlameCopy->m_Data[1]), 32.0f);
	OffsetBefore.Unpack32(uint32(pFlameCopy->m_Data[0]), 32.0f);
	pFlameCopy->m_Data[2] = Word(10.0f);
	pFlameCopy->m_Data[3] = Word(30.0f);
	l = Lights(pFlameCopy, Client, 0.25f);
	ASSERT_EQ(l.size(), 1u);
	// Range: 10 + (30 - 10) * 0.25 = 15. The offset moves by the same quarter, to about (2, 1,
	// 1.5) from the object.
	ExpectLight(l[0], pFlameCopy->m_Pos.GetRow(3) + OffsetBefore + (OffsetNow - OffsetBefore) * 0.25f, CVec3Dfp32(0.4f, 0.35f, 0.2f), 15.0f);
	for (fp32 Bad : {0.0f, -5.0f, std::numeric_limits<fp32>::quiet_NaN(), std::numeric_limits<fp32>::infinity()})
	{
		// Both draws get the same value so that blending cannot turn it into a usable one. Two
		// infinities blended by their difference give NaN, as infinity minus infinity has no
		// value.
		pFlameCopy->m_Data[2] = pFlameCopy->m_Data[3] = Word(Bad);
		EXPECT_TRUE(Lights(pFlameCopy, Client, 0.25f).empty()) << Bad;
	}

	// The throwing explosion: (1 - time / duration)^4 of colour (1, 1, 0.7) and range
	// 200; dark once the duration is over and without a duration.
	CWObject* pBoom = Thrower({{"MODEL", "Boom"}});
	CWObject_Client* pBoomCopy = Copy(Client, pBoom->m_iObject);
	ASSERT_TRUE(pBoomCopy);
	struct
	{
		int m_Duration;
		fp32 m_Age, m_Fraction;
		fp32 m_f; // -1: no light
	} lCases[] = {{20, 4.0f, 1.0f, 0.31640625f}, {20, 0.0f, 0.0f, 1.0f}, {40, 10.0f, 0.0f, 0.31640625f},
		{20, 10.0f, 0.0f, 0.0625f}, {20, 20.0f, 0.0f, -1.0f}, {20, 30.0f, 0.0f, -1.0f}, {0, 1.0f, 0.0f, -1.0f}};
	// The fraction counts as part of the age: 4 ticks plus 1.0 of 20 leaves 0.75, and 0.75^4 =
	// 0.31640625. At age 30 of 20 the fourth power of -0.5 would be positive again, so the end of
	// the duration needs its own check, as does a duration of 0, which cannot be divided by.
	for (const auto& c : lCases)
	{
		pBoomCopy->m_iAnim2 = int16(c.m_Duration);
		// The age is set by moving the creation tick back from the client's present tick.
		pBoomCopy->m_CreationGameTick = fp32(Client.GetGameTick()) - c.m_Age;
		l = Lights(pBoomCopy, Client, c.m_Fraction);
		if (c.m_f < 0.0f)
		{
			EXPECT_TRUE(l.empty()) << c.m_Duration << " " << c.m_Age;
			continue;
		}
		ASSERT_EQ(l.size(), 1u) << c.m_Duration << " " << c.m_Age;
		ExpectLight(l[0], pBoomCopy->m_Pos.GetRow(3), CVec3Dfp32(c.m_f, c.m_f, 0.7f * c.m_f), 200.0f * c.m_f);
	}
}

TEST_F(SpellEffects, HitSparksRenderTheirModelsAtTheObject)
{
	CEffectsClient Client;
	struct
	{
		const char* m_pClass;
		fp32 m_Tick; // the animation-tick base value
		std::vector<const char*> m_lModels;
	} lCases[] = {
		{"BoltThrower_Hit", 5.0f, {"Weapons\\Bolt", "Sprite:S_Spark01"}},
		{"BoltThrower_Hit", 17.5f, {"Weapons\\Bolt", "Sprite:S_Spark01"}},
		{"BoltThrower_Hit", 18.0f, {"Weapons\\Bolt"}},
		{"ShotGun_Hit", 30.0f, {"Sprite:S_Spark01"}}, // empty slots are skipped
	};
	// The bolt's spark is still drawn at 17.5 and gone at 18, while the bolt stays. The shotgun
	// spark is still drawn at 30, so that limit does not apply to it.
	for (const auto& c : lCases)
	{
		SCOPED_TRACE(testing::Message() << c.m_pClass << " " << c.m_Tick);
		CWObject* p = NewObject(c.m_pClass);
		Place(p, CVec3Dfp32(1.0f, 2.0f, 3.0f));
		CWObject_Client* pCopy = Copy(Client, p->m_iObject);
		ASSERT_TRUE(pCopy);
		pCopy->m_CreationGameTick = c.m_Tick;
		NTestSupport::CTestEngine Engine;
		// The render seeds the random numbers with the object's index.
		MRTC_SRand(uint32(pCopy->m_iObject));
		const int Next = MRTC_Rand();
		// A different seed, so the draw after the render can match only if the render itself
		// reseeded with the object's index and left that sequence at its start.
		MRTC_SRand(12345);
		pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, &Engine);
		EXPECT_EQ(MRTC_Rand(), Next);
		ASSERT_EQ(Engine.m_lModels.size(), c.m_lModels.size());
		for (size_t i = 0; i < c.m_lModels.size(); i++)
		{
			EXPECT_EQ(Engine.m_lModels[i].m_pModel, m_spMapData->GetResource_Model(Model(c.m_lModels[i]))) << i;
			EXPECT_TRUE(Engine.m_lModels[i].m_Pos.GetRow(3).AlmostEqual(pCopy->m_Pos.GetRow(3), 1e-5f)) << i;
		}
		// Without an engine there is nothing to draw on.
		pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, nullptr);
	}
	// The built-in wall mark goes to the engine's own client only: this one gets none.
	ASSERT_TRUE(m_pfnOld);
	CMat4Dfp32 Mat;
	Mat.Unit();
	// There is no result to compare: the check is that the built-in hook returns normally when
	// handed a client that is not the engine's own.
	m_pfnOld(&Client, Mat, 6.0f, 4.0f, "S_BULLETMARK01");
}

TEST_F(SpellEffects, TheMagicFlameDrawsANewFlickerEachClientRefresh)
{
	CEffectsClient Client;
	CWObject* pFlame = NewObject("Weapon_MagicFlame");
	CWObject_Client* pCopy = Copy(Client, pFlame->m_iObject);
	ASSERT_TRUE(pCopy);
	// Four different values, so that any shift or overwrite by the refresh would show.
	const int32 lStart[4] = {11, 22, 33, 44};
	for (int i = 0; i < 4; i++)
		pCopy->m_Data[i] = lStart[i];
	// Without the client state bit nothing moves.
	pCopy->m_pRTC->m_pfnOnClientRefresh(pCopy, &Client);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(pCopy->m_Data[i], lStart[i]) << i;

	Client.m_State = 1;
	struct
	{
		fp32 m_Age;
		int m_Anim0;
	} lCases[] = {{2.0f, 160}, {10.0f, 160}, {1.0f, 20}};
	// The ramp is 32 per tick of age, capped by m_iAnim0: age 2 gives 64, age 10 would give 320
	// but stops at 160, and age 1 would give 32 but stops at 20. A random 0 to 32 is added on top.
	for (const auto& c : lCases)
	{
		SCOPED_TRACE(testing::Message() << c.m_Age << " " << c.m_Anim0);
		pCopy->m_iAnim0 = int16(c.m_Anim0);
		pCopy->SetAnimTick(&Client, c.m_Age);
		// Saved before the refresh, which must move the present offset and range into the slots of
		// the previous draw so that the render can blend between them.
		const int32 OldOffset = pCopy->m_Data[1], OldRange = pCopy->m_Data[3];
		MRTC_SRand(77);
		// Three draws for the offset, z first, then one for the intensity.
		const fp32 z = fp32(MRTC_Rand()) / 32767.0f * 8.0f;
		const fp32 y = fp32(MRTC_Rand()) / 32767.0f * 12.0f;
		const fp32 x = fp32(MRTC_Rand()) / 32767.0f * 12.0f;
		const fp32 Intensity = fp32(MRTC_Rand()) / 32767.0f * 32.0f + std::min(fp32(c.m_Anim0), 32.0f * c.m_Age);
		MRTC_SRand(77);
		pCopy->m_pRTC->m_pfnOnClientRefresh(pCopy, &Client);
		EXPECT_EQ(pCopy->m_Data[0], OldOffset);
		EXPECT_EQ(pCopy->m_Data[2], OldRange);
		EXPECT_EQ(uint32(pCopy->m_Data[1]), CVec3Dfp32(x, y, z).Pack32(32.0f));
		EXPECT_EQ(pCopy->m_Data[3], Word(Intensity));
	}
}

TEST_F(SpellEffects, TheThrowingExplosionPrecachesWhatItThrows)
{
	TPtr<CRecordingMapData> spMapData = NewRecordingMapData(m_spWData, m_spServer);
	spCRegistry spTemplate = ParseRegistry("*SPAWN \"TestThing\"\n");
	// Called on the class with just a template, so precaching needs no explosion object. The
	// recording map data notes which class names are asked for.
	CWObject_Explosion_Spawn::OnIncludeTemplate(spTemplate, spMapData, m_spServer);
	const std::vector<std::string> lClasses = spMapData->Asked(WRESOURCE_CLASS_CLASS);
	EXPECT_NE(std::find(lClasses.begin(), lClasses.end(), "TestThing"), lClasses.end());
	// No key, no template or no map data: nothing asked, nothing fails.
	spMapData->m_lAsked.clear();
	// X stands under a key other than SPAWN, so it must not be requested as a class.
	CWObject_Explosion_Spawn::OnIncludeTemplate(ParseRegistry("*OTHER \"X\"\n"), spMapData, m_spServer);
	const std::vector<std::string> lNone = spMapData->Asked(WRESOURCE_CLASS_CLASS);
	EXPECT_EQ(std::find(lNone.begin(), lNone.end(), "X"), lNone.end());
	// These last two calls pass by returning: a null template or null map data must end the
	// function before it is used.
	CWObject_Explosion_Spawn::OnIncludeTemplate(nullptr, spMapData, m_spServer);
	CWObject_Explosion_Spawn::OnIncludeTemplate(spTemplate, nullptr, m_spServer);
}
