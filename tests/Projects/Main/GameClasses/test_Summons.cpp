// The summoning weapons and the bows: the summon delay against the process steps, the
// query and creation, the multi-spread count and spread with their draw order, the bot
// bow's keys and draw, and a failed shot that keeps its arrow.
#include "Wrpg/RPGModelTestSupport.h"

#include "WRPGArrow.h"
#include "WRPGChar.h"
#include "WRPGInventory.h"
#include "WRPGSummon.h"

#include "MMisc.h"

#include <algorithm>
#include <cmath>

using namespace NRPGModelTest;

// A summon weapon whose wielder's attack is what the test says; it counts its queries.
class CRPG_Object_TestSummon : public CRPG_Object_MultiSpreadSummon
{
	MRTC_DECLARE;

public:
	// Stands in for the attack input: GetWielderAttack reports it to the weapon, so a test can
	// hold or release the attack without a real wielder.
	bool m_bAttack = false;
	// Chooses which base class places the objects. It is off by default, so a test that wants
	// several projectiles has to switch it on before summoning.
	bool m_bSpread = false;
	int m_nQueries = 0;
	int GetWielderAttack(int) override { return m_bAttack ? 1 : 0; }
	// Counts the query and then passes it on unchanged, because the base class still has to fill
	// in the spawn record that the message carries.
	int OnMessage(CRPG_Object* _pParent, const CWObject_Message& _Msg, int _iObject) override
	{
		if (_Msg.m_Msg == RPG_MSG_SUMMONQUERY)
			m_nQueries++;
		return CRPG_Object_MultiSpreadSummon::OnMessage(_pParent, _Msg, _iObject);
	}
	int SpawnObject(const char* _pName, const CMat4Dfp32& _Mat, CSpawnParams& _Params, int _f0, int _f1) override
	{
		// The qualified call to CRPG_Object_Summon steps over the multi-spread override, so the
		// tests of delay and offset get one object per summon with no random count or direction.
		return m_bSpread ? CRPG_Object_MultiSpreadSummon::SpawnObject(_pName, _Mat, _Params, _f0, _f1)
						 : CRPG_Object_Summon::SpawnObject(_pName, _Mat, _Params, _f0, _f1);
	}
};
// Registers the class with its base in the runtime class system, which lets New create it by name
// through CRPG_Object::CreateFromClass like the game's own items.
MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_TestSummon, CRPG_Object_MultiSpreadSummon);

namespace
{
// Fixture with an RPG character, the world object that wields its items, and a launch matrix. The
// tests call the items directly with these three instead of running the world.
class Summons : public RPGModel
{
public:
	spCRPG_Object_Char m_spChar;
	CWObject_RPGTestChar* m_pWielder = nullptr;
	int m_iWielder = 0;
	// Launch pose passed to the weapons: row 0 is the direction of flight and row 3 the position.
	// With unit axes the flight goes along +x from (10, 20, 30).
	CMat4Dfp32 m_Launch;
	void SetUp() override
	{
		RPGModel::SetUp();
		m_spChar = NewChar();
		m_pWielder = NewCharacter();
		m_iWielder = m_pWielder->m_iObject;
		m_Launch.Unit();
		m_Launch.SetRow(3, CVec3Dfp32(10.0f, 20.0f, 30.0f));
	}
	// Creates an item by class name and feeds it the keys in list order through OnEvalKey. The
	// result is null if nothing was created or the object is not a T, so the keys are skipped in
	// that case.
	template <class T>
	TPtr<T> New(const char* _pClass, std::initializer_list<std::pair<const char*, const char*>> _lKeys = {})
	{
		spCRPG_Object spObj = CRPG_Object::CreateFromClass(_pClass, S());
		TPtr<T> sp = dynamic_cast<T*>(spObj.Get());
		if (sp)
			for (const auto& k : _lKeys)
				sp->OnEvalKey(Key(k.first, k.second));
		return sp;
	}
	// Counts the spawned test objects by runtime class name. Slot 0 is passed over and empty slots
	// are tolerated. Objects from earlier steps stay in the count, so tests with several cases
	// compare against a count taken beforehand.
	int Things()
	{
		int n = 0;
		for (size_t i = 1; i < S()->m_lspObjects.size(); i++)
			if (S()->m_lspObjects[i] && CStr(S()->m_lspObjects[i]->MRTC_ClassName()) == "CWObject_TestThing")
				n++;
		return n;
	}
	// Gives the same objects that Things counts, in slot order. The spread test relies on that
	// order to match each object with its pair of random draws.
	std::vector<CWObject*> ThingObjects()
	{
		std::vector<CWObject*> l;
		for (size_t i = 1; i < S()->m_lspObjects.size(); i++)
			if (S()->m_lspObjects[i] && CStr(S()->m_lspObjects[i]->MRTC_ClassName()) == "CWObject_TestThing")
				l.push_back(S()->m_lspObjects[i]);
		return l;
	}
	// Running total of the 0x106B messages recorded by the wielder since SetUp, so callers
	// subtract an earlier value.
	int UseMessages() { return int(m_pWielder->Params(0x106B).size()); }
};
} // namespace

// Holds the attack and checks, step by step, when the message goes out and when the object
// appears. The tick counts fit 20 ticks a second: 0.06 s is 1.2 ticks and is stored as 1.
TEST_F(Summons, TheSummonDelayAgainstTheProcessSteps)
{
	struct
	{
		const char* m_pDelay;
		int m_Ticks;
		std::vector<int> m_lThings;   // objects after each step, attack held
		// The message marks the start of a countdown and the object its end. With 3 ticks the
		// message comes in step 0, the object in step 2, and the next round starts in step 3. With
		// 1 tick both fall in the same step, and with 0 no message is sent.
		std::vector<int> m_lMessages; // 0x106B messages after each step
	} lCases[] = {
		{"0", 0, {1, 2, 3, 4}, {0, 0, 0, 0}},
		{"0.06", 1, {1, 2, 3, 4}, {1, 2, 3, 4}},
		{"0.1", 2, {0, 1, 1, 2}, {1, 1, 2, 2}},
		{"0.15", 3, {0, 0, 1, 1, 1, 2}, {1, 1, 1, 2, 2, 2}},
	};
	for (const auto& c : lCases)
	{
		// Objects and messages of the earlier cases are still there, so each case measures its own
		// growth.
		const int nBefore = Things();
		const int mBefore = UseMessages();
		TPtr<CRPG_Object_TestSummon> sp = New<CRPG_Object_TestSummon>("TestSummon", {{"SUMMONDELAY", c.m_pDelay},
			{"SPAWN", "TestThing"}});
		ASSERT_TRUE(sp);
		EXPECT_EQ(sp->m_SummonDelay, c.m_Ticks) << c.m_pDelay;
		sp->m_bAttack = true;
		for (size_t s = 0; s < c.m_lThings.size(); s++)
		{
			sp->OnProcess(m_spChar, &m_Launch, m_iWielder);
			EXPECT_EQ(Things() - nBefore, c.m_lThings[s]) << c.m_pDelay << " step " << s;
			EXPECT_EQ(UseMessages() - mBefore, c.m_lMessages[s]) << c.m_pDelay << " step " << s;
		}
		// No attack: nothing more once the countdown ran out.
		sp->m_bAttack = false;
		// Four steps outlast the longest delay in the table, 3 ticks, so a countdown that was
		// running at release has time to finish.
		for (int s = 0; s < 4; s++)
			sp->OnProcess(m_spChar, &m_Launch, m_iWielder);
		// For delays 0 and 1 the bound is exact: four steps have already made four objects, so a
		// single extra one would fail here.
		EXPECT_LE(Things() - nBefore, int(c.m_lThings.size()));
	}
}

TEST_F(Summons, TheQueryFillsTheSpawnRecordAndTheObjectIsMadeAtTheOffset)
{
	TPtr<CRPG_Object_TestSummon> sp = New<CRPG_Object_TestSummon>("TestSummon", {{"SPAWN", "TestThing"},
		{"STARTOFFSET", "5"}, {"DAMAGE", "7"}});
	CSpawnParams Params;
	// A value other than the expected -1, so that the check below proves the query resets the
	// target rather than leaving it alone.
	Params.m_iTarget = 9;
	CWObject_Message Msg(RPG_MSG_SUMMONQUERY);
	Msg.m_pData = &Params;
	EXPECT_EQ(sp->OnMessage(m_spChar, Msg, m_iWielder), 1);
	EXPECT_EQ(Params.m_iCreator, m_iWielder);
	EXPECT_EQ(Params.m_pRPGCreator, m_spChar.Get());
	EXPECT_EQ(Params.m_pRPGCreatorItem, sp.Get());
	ASSERT_TRUE(Params.m_pDamage);
	EXPECT_EQ(Params.m_pDamage->m_Damage, 7);
	EXPECT_EQ(Params.m_pDamageEffect, nullptr);
	EXPECT_EQ(Params.m_iTarget, -1);
	// A query without a spawn record has nothing to fill in and is reported as unhandled with 0,
	// where the filled one returned 1.
	Msg.m_pData = nullptr;
	EXPECT_EQ(sp->OnMessage(m_spChar, Msg, m_iWielder), 0);

	// Calling Summon directly bypasses the delay and the attack check in OnProcess. With m_bSpread
	// off it returns the index of the new object.
	const int iObj = sp->Summon(&m_Launch, m_spChar, m_iWielder, 0, 0, 0);
	ASSERT_GT(iObj, 0);
	// STARTOFFSET moves the start along the launch direction: x is 10 + 5 = 15, while y and z stay
	// as launched.
	EXPECT_EQ(S()->Object_Get(iObj)->m_LinkedPos.GetRow(3), CVec3Dfp32(15.0f, 20.0f, 30.0f));
	EXPECT_EQ(S()->Object_Get(iObj)->m_iOwner, m_iWielder);

	// An empty spawn name still asks and tries the creation, which makes nothing.
	TPtr<CRPG_Object_TestSummon> spEmpty = New<CRPG_Object_TestSummon>("TestSummon");
	EXPECT_EQ(spEmpty->Summon(&m_Launch, m_spChar, m_iWielder, 0, 0, 0), 0);
	// The query is sent before the creation fails, so it is counted even though no object results.
	EXPECT_EQ(spEmpty->m_nQueries, 1);
}

// The product of r and (max - min) is rounded first and min is added afterwards. For 1 to 3 at
// 0.25 that is 0.5, which rounds to 0 and gives 1; at 0.75 it is 1.5, which rounds to 2 and gives
// 3. Rounding the sum instead would give 2 in both cases. For 5 down to 2 at 0.5, -1.5 rounds to
// -2 and gives 3.
TEST_F(Summons, TheSpreadCountRoundsTiesToEvenAndRunsDownWhenMinIsAboveMax)
{
	struct
	{
		int m_Min, m_Max;
		fp32 m_r;
		int m_n;
	} lCases[] = {{1, 3, 0.0f, 1}, {1, 3, 0.25f, 1}, {1, 3, 0.75f, 3}, {1, 3, 1.0f, 3}, {0, 10, 0.26f, 3},
		{5, 2, 0.0f, 5}, {5, 2, 0.5f, 3}, {5, 2, 1.0f, 2}, {5, 2, 0.3f, 4},
		// The full 32-bit range neither wraps nor overflows.
		{-2147483647 - 1, 2147483647, 1.0f, 2147483647}, {2147483647, -2147483647 - 1, 1.0f, -2147483647 - 1}};
	// In the last two cases the difference between the limits is 4294967295 in size, which does
	// not fit in an int, so the arithmetic has to be done in a wider type.
	for (const auto& c : lCases)
		EXPECT_EQ(CRPG_Object_MultiSpreadSummon::Count(c.m_Min, c.m_Max, c.m_r), c.m_n) << c.m_Min << " " << c.m_Max << " " << c.m_r;
}

TEST_F(Summons, ZeroSpreadsFlyAlongTheLaunchDirectionAndTheDrawsComeInOrder)
{
	TPtr<CRPG_Object_TestSummon> sp = New<CRPG_Object_TestSummon>("TestSummon", {{"SPAWN", "TestThing"},
		{"HEADINGSPREAD", "0"}, {"PITCHSPREAD", "0"}, {"MINPROJECTILES", "3"}, {"MAXPROJECTILES", "3"}});
	sp->m_bSpread = true;
	// With the spread on, the return value is 0 even though three objects are made, so the test
	// has to look them up in the world.
	EXPECT_EQ(sp->Summon(&m_Launch, m_spChar, m_iWielder, 0, 0, 0), 0);
	std::vector<CWObject*> l = ThingObjects();
	ASSERT_EQ(l.size(), 3u);
	for (CWObject* p : l)
	{
		// Row 0 is a unit vector, so an x component near 1 means that the other two are near 0 and
		// the object flies straight along the launch direction.
		EXPECT_NEAR(p->m_LinkedPos.GetRow(0).k[0], 1.0f, 1e-5f);
		EXPECT_EQ(p->m_LinkedPos.GetRow(3), CVec3Dfp32(10.0f, 20.0f, 30.0f));
	}

	// Heading 90 and pitch 90 degrees: one draw for the count, then heading and pitch
	// per object.
	TPtr<CRPG_Object_TestSummon> spWide = New<CRPG_Object_TestSummon>("TestSummon", {{"SPAWN", "TestThing"},
		{"HEADINGSPREAD", "90"}, {"PITCHSPREAD", "90"}, {"MINPROJECTILES", "1"}, {"MAXPROJECTILES", "4"}});
	spWide->m_bSpread = true;
	// The draws are read ahead from a fixed seed, then the seed is set again so that Summon sees
	// the same sequence. Nine are enough: one for the count and two for each of at most four
	// objects.
	MRTC_SRand(77);
	std::vector<fp32> r;
	for (int i = 0; i < 9; i++)
		r.push_back(fp32(MRTC_Rand()) / 32767.0f);
	// Repeats the rounding of Count for 1 to 4: a first draw of 0.5 gives 1.5, rounded to 2, and
	// so 3 objects.
	const int n = 1 + int(std::nearbyint(r[0] * 3.0f));
	MRTC_SRand(77);
	spWide->Summon(&m_Launch, m_spChar, m_iWielder, 0, 0, 0);
	l = ThingObjects();
	// The three objects of the first weapon are still in the world, so the new ones begin at index
	// 3.
	ASSERT_EQ(int(l.size()), 3 + n);
	for (int i = 0; i < n; i++)
	{
		// 90 degrees is a quarter turn, centred on the launch direction: a draw of 0 gives -45
		// degrees, 0.5 gives 0 and 1 gives +45. Object i uses draw 1 + 2i.
		const fp32 h = (r[size_t(1 + 2 * i)] * 0.25f - 0.125f) * 2.0f * fp32(MMATH_PI);
		// The pitch is not centred: it runs from 0 up to half the key's angle, so 90 degrees gives
		// 0 to 45, and upwards only. It uses the draw right after the heading's.
		const fp32 p = r[size_t(2 + 2 * i)] * 0.125f * 2.0f * fp32(MMATH_PI);
		const CVec3Dfp32 Want(std::cos(h) * std::cos(p), std::sin(h) * std::cos(p), std::sin(p));
		// Both vectors have length 1, so their dot product is the cosine of the angle between them
		// and is near 1 only when they agree.
		EXPECT_NEAR(l[size_t(3 + i)]->m_LinkedPos.GetRow(0).Dot(Want), 1.0f, 1e-4f) << i;
	}
}

// The release speed is clamped to 0 to 255: 300 becomes 255 and -5 becomes 0. The other fields
// show the defaults of a bow without those keys.
TEST_F(Summons, BotBowKeysAndARestartedDraw)
{
	TPtr<CRPG_Object_BotBow> spHigh = New<CRPG_Object_BotBow>("BotBow", {{"RELEASETIMERSPEED", "300"}});
	ASSERT_TRUE(spHigh);
	EXPECT_EQ(spHigh->m_ReleaseTimerSpeed, 255);
	EXPECT_EQ(New<CRPG_Object_BotBow>("BotBow", {{"RELEASETIMERSPEED", "-5"}})->m_ReleaseTimerSpeed, 0);
	EXPECT_EQ(spHigh->m_ItemType, RPG_ITEMTYPE_BOW);
	EXPECT_EQ(spHigh->m_DrawnLimit, 100);
	EXPECT_EQ(spHigh->m_DrawLimit, 20);
	EXPECT_EQ(spHigh->m_TimeToDraw, 0.75f);
	EXPECT_EQ(spHigh->m_Range, 500.0f);

	CRPG_Object_Item* pArrows = m_spChar->AddItem("arrows", 10, true, m_iWielder);
	ASSERT_TRUE(pArrows);
	// The arrows are put in equip slot 2 before the bot bow is activated, and the check below
	// makes sure that they were accepted.
	m_spChar->Equip(2, pArrows, m_iWielder);
	ASSERT_EQ(m_spChar->GetEquippedItem(2), pArrows);
	TPtr<CRPG_Object_BotBow> sp = New<CRPG_Object_BotBow>("BotBow");
	S()->m_GameTick = 10;
	EXPECT_TRUE(sp->Activate(m_spChar, &m_Launch, m_iWielder));
	EXPECT_EQ(sp->m_DrawTick, 10);
	S()->m_GameTick = 13; // within 3 ticks: the draw restarts
	EXPECT_TRUE(sp->Activate(m_spChar, &m_Launch, m_iWielder));
	EXPECT_EQ(sp->m_DrawTick, 13);
	EXPECT_EQ(sp->m_bReleasePending, 0);
	// 17 is 4 ticks after the restart at 13 and so past the window. This call returns false,
	// clears the draw tick and leaves the shot pending for OnProcess.
	S()->m_GameTick = 17;
	EXPECT_FALSE(sp->Activate(m_spChar, &m_Launch, m_iWielder));
	EXPECT_EQ(sp->m_bReleasePending, 1);
	EXPECT_EQ(sp->m_DrawTick, 0);
}

// A shot that cannot be placed must change nothing: the arrow count, the drawn state and the
// pending release all survive, so the next process step can try again.
TEST_F(Summons, AFailedShotKeepsItsArrowAndStaysReady)
{
	CRPG_Object_Item* pArrows = m_spChar->AddItem("arrows", 10, true, m_iWielder);
	ASSERT_TRUE(pArrows);
	const int n = pArrows->GetNumItems();
	// The wielder answers no animation state: every try fails.
	TPtr<CRPG_Object_TestBow> spBow = New<CRPG_Object_TestBow>("TestBow", {{"SPAWN", "TestThing"}});
	ASSERT_TRUE(spBow);
	ASSERT_TRUE(spBow->Activate(m_spChar, &m_Launch, m_iWielder));
	for (int s = 0; s < 3; s++)
	{
		EXPECT_FALSE(spBow->OnProcess(m_spChar, &m_Launch, m_iWielder));
		EXPECT_EQ(pArrows->GetNumItems(), n) << s;
		// The drawn state is held twice, in m_bDrawn and in the item flag, and the two have to
		// change together.
		EXPECT_EQ(spBow->m_bDrawn, 1);
		EXPECT_TRUE(spBow->m_Flags & RPG_ITEMFLAGS_DRAWN);
	}
	EXPECT_EQ(Things(), 0);
	// With the wielder's skeleton the shot leaves from the arrow's place on it and takes
	// one arrow: attach point (0, 0, 2), bone 8 at (8, 0, 0), the arrow's handle at (1, 0, 0).
	m_pWielder->m_iModel[0] = int16(SkeletonModel("Archer", SkeletonWithPoints({CVec3Dfp32(0.0f, 0.0f, 2.0f)})));
	const int iArrowModel = SkeletonModel("ArrowModel", SkeletonWithPoints({CVec3Dfp32(1.0f, 0.0f, 0.0f)}));
	// Ties the arrow model to bone 8, which is why the skeleton instance below needs more than
	// eight bones; it gets ten.
	pArrows->m_AttachModel.SetMainModel(iArrowModel, 0, 8, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	m_pWielder->m_spSkelInst = InstanceOfBones(10);
	spBow->OnProcess(m_spChar, &m_Launch, m_iWielder);
	EXPECT_EQ(pArrows->GetNumItems(), n - 1);
	EXPECT_EQ(spBow->m_bDrawn, 0);
	EXPECT_FALSE(spBow->m_Flags & RPG_ITEMFLAGS_DRAWN);
	ASSERT_EQ(Things(), 1);
	// The place is the bone plus the attach point minus the arrow's handle: x is 8 + 0 - 1 = 7 and
	// z is 0 + 2 - 0 = 2.
	EXPECT_TRUE(ThingObjects()[0]->m_Pos.GetRow(3).AlmostEqual(CVec3Dfp32(7.0f, 0.0f, 2.0f), 1e-4f))
		<< ThingObjects()[0]->m_Pos.GetRow(3).GetString().Str();
	m_pWielder->m_spSkelInst = nullptr;
	ASSERT_TRUE(spBow->Activate(m_spChar, &m_Launch, m_iWielder));
	// Let go without a shot.
	EXPECT_TRUE(spBow->Deactivate(m_spChar, &m_Launch, m_iWielder));
	EXPECT_FALSE(spBow->m_Flags & RPG_ITEMFLAGS_DRAWN);

	m_spChar->Equip(2, pArrows, m_iWielder);
	TPtr<CRPG_Object_BotBow> spBot = New<CRPG_Object_BotBow>("BotBow", {{"SPAWN", "TestThing"}});
	// Sets the state that a finished draw leaves behind, so that OnProcess tries to shoot without
	// going through the timing in Activate.
	spBot->m_bReleasePending = 1;
	for (int s = 0; s < 2; s++)
	{
		EXPECT_FALSE(spBot->OnProcess(m_spChar, &m_Launch, m_iWielder));
		EXPECT_EQ(pArrows->GetNumItems(), n - 1);
		EXPECT_EQ(spBot->m_bReleasePending, 1);
	}
	// Without arrows the test bow does not draw.
	TPtr<CRPG_Object_TestBow> spEmpty = New<CRPG_Object_TestBow>("TestBow");
	// A fresh character owns no arrows, so Activate refuses at once.
	EXPECT_FALSE(spEmpty->Activate(NewChar(), &m_Launch, m_iWielder));
}

// A player's test bow lets the arrow fire itself from the arrow's place on the player's
// skeleton, one arrow a shot; the last arrow's shot leaves no stack behind.
TEST_F(Summons, APlayersBowShootsTheArrowItselfUntilTheQuiverIsEmpty)
{
	// Marks the wielder as a player, which makes the bow leave the firing to the arrow item.
	m_pWielder->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_PLAYER;
	CRPG_Object_Item* pArrows = m_spChar->AddItem("arrows", 2, true, m_iWielder);
	ASSERT_TRUE(pArrows);
	// Sets the stack to exactly two whatever AddItem made of the count, so that the second shot
	// below is the last.
	pArrows->m_NumItems = 2;
	CRPG_Object_Arrow* pArrow = dynamic_cast<CRPG_Object_Arrow*>(pArrows);
	ASSERT_TRUE(pArrow);
	pArrow->m_Projectile = "TestThing";
	m_pWielder->m_iModel[0] = int16(SkeletonModel("Archer", SkeletonWithPoints({CVec3Dfp32(0.0f, 0.0f, 2.0f)})));
	const int iArrowModel = SkeletonModel("ArrowModel", SkeletonWithPoints({CVec3Dfp32(1.0f, 0.0f, 0.0f)}));
	pArrows->m_AttachModel.SetMainModel(iArrowModel, 0, 8, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	m_pWielder->m_spSkelInst = InstanceOfBones(10);
	TPtr<CRPG_Object_TestBow> spBow = New<CRPG_Object_TestBow>("TestBow", {{"SPAWN", "TestThing"}});
	ASSERT_TRUE(spBow);
	for (int Shot = 1; Shot <= 2; Shot++)
	{
		SCOPED_TRACE(Shot);
		ASSERT_TRUE(spBow->Activate(m_spChar, &m_Launch, m_iWielder));
		spBow->OnProcess(m_spChar, &m_Launch, m_iWielder);
		EXPECT_EQ(spBow->m_bDrawn, 0);
		EXPECT_FALSE(spBow->m_Flags & RPG_ITEMFLAGS_DRAWN);
		EXPECT_EQ(Things(), Shot);
	}
	// The stack was removed with its last arrow, so the raw pointers pArrows and pArrow must not
	// be used from here on.
	EXPECT_FALSE(m_spChar->FindItemByName("arrows"));
	m_pWielder->m_spSkelInst = nullptr;
	// The quiver is empty: the bow does not draw.
	EXPECT_FALSE(spBow->Activate(m_spChar, &m_Launch, m_iWielder));
}

// The bot bow's aiming keys are stored as they are given.
TEST_F(Summons, TheBotBowStoresItsAimingKeys)
{
	// The limits, the draw time and the range differ from the defaults checked in
	// BotBowKeysAndARestartedDraw (50 against 100, 9 against 20, 1.5 against 0.75, 320 against
	// 500), so a key that is ignored shows up.
	TPtr<CRPG_Object_BotBow> sp = New<CRPG_Object_BotBow>("BotBow", {{"DRAWNTIMER", "7"}, {"DRAWNLIMIT", "50"},
		{"DRAWLIMIT", "9"}, {"TIMETODRAW", "1.5"}, {"RANGE", "320"}, {"DAMAGE", "15"}});
	ASSERT_TRUE(sp);
	EXPECT_EQ(sp->m_DrawnTimer, 7);
	EXPECT_EQ(sp->m_DrawnLimit, 50);
	EXPECT_EQ(sp->m_DrawLimit, 9);
	EXPECT_EQ(sp->m_TimeToDraw, 1.5f);
	EXPECT_EQ(sp->m_Range, 320.0f);
	EXPECT_EQ(sp->m_BowDamage.m_Damage, 15);
}

// Tests both sides of the limit of 1024 projectiles. Equal minimum and maximum fix the count
// whatever the random draw: 1024 passes silently, while 1025 makes 1024 objects and writes one
// console line.
TEST_F(Summons, ASpreadCountAboveTheLimitIsCutAndSaidSo)
{
	for (const char* pCount : {"1024", "1025"})
	{
		const int nBefore = Things();
		TPtr<CRPG_Object_TestSummon> sp = New<CRPG_Object_TestSummon>("TestSummon", {{"SPAWN", "TestThing"},
			{"MINPROJECTILES", pCount}, {"MAXPROJECTILES", pCount}});
		sp->m_bSpread = true;
		const std::vector<std::string> l = ConsoleOf([&] { sp->Summon(&m_Launch, m_spChar, m_iWielder, 0, 0, 0); });
		EXPECT_EQ(Things() - nBefore, 1024) << pCount;
		EXPECT_EQ(l.size(), (std::string(pCount) == "1025") ? 1u : 0u) << pCount;
	}
}

// Without an FPMODEL key the index stays -1 and a pickup sends the wielder no model message. With
// the key, one message carries the model's resource index as its first parameter.
TEST_F(Summons, TheTestBowGivesItsFirstPersonModelOnPickup)
{
	TPtr<CRPG_Object_TestBow> spPlain = New<CRPG_Object_TestBow>("TestBow");
	EXPECT_EQ(spPlain->m_iFPModel, -1);
	EXPECT_EQ(spPlain->m_ItemType, RPG_ITEMTYPE_BOW);
	spPlain->OnPickup(m_iWielder, m_spChar);
	EXPECT_TRUE(m_pWielder->Params(OBJMSG_CHAR_SETFPMODEL).empty());
	TPtr<CRPG_Object_TestBow> sp = New<CRPG_Object_TestBow>("TestBow", {{"FPMODEL", "BowFP"}, {"DAMAGE", "12"}});
	EXPECT_EQ(sp->m_BowDamage.m_Damage, 12);
	sp->OnPickup(m_iWielder, m_spChar);
	const auto l = m_pWielder->Params(OBJMSG_CHAR_SETFPMODEL);
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].first, m_spMapData->GetResourceIndex_Model("BowFP"));
}

// ---------------------------------------------------------------------------------
// Template precache of the summon weapon and the bows, the bot bow's animation keys
// and its let-go
// ---------------------------------------------------------------------------------
namespace
{
class SummonTemplates : public Summons
{
public:
	void SetUp() override
	{
		Summons::SetUp();
		// This is a raw string, so the template text holds two backslashes. The precache test
		// expects a single one in the list names, since the template reader resolves the pair.
		SetTemplates(R"(
*Conjure
{
	*RPGCLASS "Summon"
	*SPAWN "TestThing"
	*PROJECTILE "TestRender"
	*SPAWNEFFECT "TestRenderChild"
}
*Longbow
{
	*RPGCLASS "TestBow"
	*FPMODEL "LongbowFP"
	*SPAWN "TestThing"
}
*Crossbow
{
	*RPGCLASS "BotBow"
	*BOWANIM_HOLDEMPTY "animlist:Bows\\Hold"
	*BOWANIM_LOADARROW "Stances:2"
	*BOWANIM_SHOOTARROW "ANIMLIST:Bows\\Shoot"
	*SPAWN "TestRender"
}
)");
	}
	// Owns the recorder that Include hands out as a raw pointer. The next Include replaces it, so
	// an earlier result must not be kept across calls.
	TPtr<NGameClassesTest::CRecordingMapData> m_spRecorder;
	// What including the template asks of a map data.
	NGameClassesTest::CRecordingMapData* Include(const char* _pTemplate)
	{
		m_spRecorder = NGameClassesTest::NewRecordingMapData(m_spWData, S());
		CRPG_Object::IncludeRPGTemplate(_pTemplate, m_spRecorder, S(), false);
		return m_spRecorder;
	}
};

// The game-control object: answers 0x88 with the index of the animation its data names,
// -1 for one it does not know.
class CAnimNamer : public CWObject_RPGTestChar
{
public:
	std::map<std::string, int> m_lAnims;
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		// Other messages, and a 0x88 without a name, go to the base class, so the object otherwise
		// acts as a normal test character.
		if (_Msg.m_Msg != 0x88 || !_Msg.m_pData)
			return CWObject_RPGTestChar::OnMessage(_Msg);
		auto It = m_lAnims.find(static_cast<const char*>(_Msg.m_pData));
		return (It != m_lAnims.end()) ? mint(It->second) : mint(-1);
	}
};
} // namespace

TEST_F(SummonTemplates, TheSummonWeaponPrecachesTheClassesItSpawns)
{
	const std::vector<std::string> l = Include("Conjure")->Asked(WRESOURCE_CLASS_CLASS);
	// Looks for each name separately, so the order and any further classes asked for do not
	// matter.
	for (const char* pClass : {"TestThing", "TestRender", "TestRenderChild"})
		EXPECT_NE(std::find(l.begin(), l.end(), pClass), l.end()) << pClass;
}

TEST_F(SummonTemplates, TheTestBowPrecachesOnlyItsFirstPersonModel)
{
	NGameClassesTest::CRecordingMapData* pMapData = Include("Longbow");
	const std::vector<std::string> lModels = pMapData->Asked(WRESOURCE_CLASS_XMD);
	EXPECT_NE(std::find(lModels.begin(), lModels.end(), "LongbowFP"), lModels.end());
	const std::vector<std::string> lClasses = pMapData->Asked(WRESOURCE_CLASS_CLASS);
	EXPECT_EQ(std::find(lClasses.begin(), lClasses.end(), "TestThing"), lClasses.end()); // its spawn is not
}

TEST_F(SummonTemplates, TheBotBowPrecachesItsAnimationListsAndItsSpawn)
{
	NGameClassesTest::CRecordingMapData* pMapData = Include("Crossbow");
	// Only values whose first part is "animlist" (in any case) name a list: the rest.
	EXPECT_EQ(pMapData->Asked(WRESOURCE_CLASS_ANIMLIST), (std::vector<std::string> {"Bows\\Hold", "Bows\\Shoot"}));
	const std::vector<std::string> lClasses = pMapData->Asked(WRESOURCE_CLASS_CLASS);
	EXPECT_NE(std::find(lClasses.begin(), lClasses.end(), "TestRender"), lClasses.end());
}

TEST_F(SummonTemplates, TheBotBowsAnimationKeysAskTheGameControl)
{
	TPtr<CAnimNamer> spGame = new CAnimNamer;
	S()->Add(spGame);
	// The name under which the bow finds the object that resolves its animation names.
	spGame->m_TargetName = "__GAMECONTROL__";
	spGame->m_lAnims["Bow_Hold"] = 11;
	// Index 0 is a valid animation, so a failed lookup has to be told apart by -1 and not by zero.
	spGame->m_lAnims["Bow_Load"] = 0;
	TPtr<CRPG_Object_BotBow> sp = New<CRPG_Object_BotBow>("BotBow",
		{{"BOWANIM_HOLDEMPTY", "Bow_Hold"}, {"BOWANIM_LOADARROW", "Bow_Load"}, {"BOWANIM_SHOOTARROW", "Bow_Unknown"}});
	ASSERT_TRUE(sp);
	EXPECT_EQ(sp->m_iAnimHoldEmpty, 11);
	EXPECT_EQ(sp->m_iAnimLoadArrow, 0);
	EXPECT_EQ(sp->m_iAnimShootArrow, -1); // an unknown name leaves the field
	// A second key with an unknown name must not wipe out the index that an earlier key resolved.
	sp->OnEvalKey(Key("BOWANIM_HOLDEMPTY", "Bow_Unknown"));
	EXPECT_EQ(sp->m_iAnimHoldEmpty, 11);
}

TEST_F(SummonTemplates, TheBotBowLetsGoWithTheHoldEmptyAnimation)
{
	TPtr<CRPG_Object_BotBow> sp = New<CRPG_Object_BotBow>("BotBow");
	ASSERT_TRUE(sp);
	sp->m_iAnimHoldEmpty = 21;
	// Sets a second, unrelated flag so that the check after Deactivate shows whether the other
	// bits are kept.
	sp->m_Flags |= uint32(RPG_ITEMFLAGS_DRAWN) | uint32(RPG_ITEM_FLAGS_CONSUME);
	sp->m_bReleasePending = 1;
	sp->m_DrawTick = 40;
	S()->m_GameTick = 44;
	m_pWielder->m_Tick = 44;
	EXPECT_TRUE(sp->Deactivate(m_spChar, &m_Launch, m_iWielder));
	EXPECT_EQ(sp->m_Flags, uint32(RPG_ITEM_FLAGS_CONSUME)); // only the drawn flag goes
	EXPECT_EQ(sp->m_bReleasePending, 0);
	EXPECT_EQ(sp->m_DrawTick, 0);
	// The bow model's animation: hold-empty, told to the wielder.
	const CAutoVar_AttachModel& M = sp->GetAttachModels();
	// Guards the array access on the next line: the current entry has to be 0 or 1 to be a usable
	// index.
	ASSERT_LT(M.m_iCurrentEntry, 2);
	EXPECT_EQ(M.m_liEntryHandle[M.m_iCurrentEntry], 21);
	EXPECT_EQ(m_pWielder->Params(0x1043).size(), 1u);
	// Let go again without a draw: the same, and nothing is shot.
	EXPECT_TRUE(sp->Deactivate(m_spChar, &m_Launch, m_iWielder));
	// With the pending release cleared, a process step has nothing to shoot, so letting go cancels
	// the shot instead of delaying it.
	sp->OnProcess(m_spChar, &m_Launch, m_iWielder);
	EXPECT_EQ(Things(), 0);
	// Without a world server it still lets go.
	sp->m_Flags |= RPG_ITEMFLAGS_DRAWN;
	sp->m_bReleasePending = 1;
	// Takes the server away with a draw in progress: the state still has to be reset when no
	// animation can be timed against the world.
	sp->m_pWServer = nullptr;
	EXPECT_TRUE(sp->Deactivate(m_spChar, &m_Launch, m_iWielder));
	EXPECT_EQ(sp->m_bReleasePending, 0);
	EXPECT_FALSE(sp->m_Flags & RPG_ITEMFLAGS_DRAWN);
}
