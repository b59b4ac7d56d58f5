// Damage, death and corpses of the character: the filters of a hit (immunity, god
// mode, blocking and shield wear, damage tolerance, the game mode's and the AI's word),
// what a hit reports, the death with its drop and kill reward, and the corpse.
#include "CharMsgTestSupport.h"

#include "Misc/MConsole.h"
#include "WClass.h"
#include "Wrpg/WRPGItem.h"

#include <gtest/gtest.h>

#include <set>

using NCharMsgTest::CharMsgWorld;

namespace
{
// A blood effect stand-in: each one made is counted by its name.
class CWObject_TestBlood0 : public CWObject
{
	MRTC_DECLARE_WOBJECT;
};
// The runtime class name keeps its CWObject_ prefix, while m_lDamageEffects names the effect
// without it: "TestBlood0" there makes an object that CountObjectsOfClass finds as
// "CWObject_TestBlood0".
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestBlood0, CWObject);
class CWObject_TestBlood5 : public CWObject
{
	MRTC_DECLARE_WOBJECT;
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestBlood5, CWObject);

// The screen texts a hit shows.
class CScreenTextRecorder : public CConsoleClient
{
public:
	// One entry for each clntscrmsg that reached the console, in order of arrival, so a test can
	// check both the text and that it was shown once.
	std::vector<std::string> m_lTexts;
	void Register(CParser& _Parser) override
	{
		// The number argument is declared so that a line with two arguments matches the command;
		// Msg keeps the text alone.
		_Parser.RegCommand("clntscrmsg<str_expr>,<f_expr>", &CScreenTextRecorder::Msg, eCallType_Args, 0);
	}
	void Msg(const CScriptArgs& _Args, NumStrValue&) { m_lTexts.push_back(_Args.GetStr(0).Str()); }
};

// Fixture of the damage tests. The tests build a record with Hit, pass it to Physics_Damage and
// then read the outcome from three places: the returned health loss, the record's m_Reserved and
// m_Answer, and the character's health and flags.
class CharDamage : public CharMsgWorld
{
public:
	// A hit of _Damage with a position (and so a hit frame), types _Types.
	CWO_DamageMsg Hit(int _Damage, int _Types = 0)
	{
		const CVec3Dfp32 Pos(1.0f, 2.0f, 3.0f);
		const CVec3Dfp32 Force(1.0f, 0.0f, 0.0f);
		return CWO_DamageMsg(_Damage, _Types, &Pos, &Force);
	}
	int CountObjectsOfClass(const char* _pClass)
	{
		int n = 0;
		// The list can hold empty slots, hence the pointer test first. The comparison binds
		// tighter than the and, so each object adds 1 or 0.
		for (auto& spObj : Server()->m_lspObjects)
			n += spObj && std::string(spObj->MRTC_GetRuntimeClass()->m_ClassName) == _pClass;
		return n;
	}
};
} // namespace

// Each row is one hit on a fresh character with 100 of 100 health, unless its setup changes that.
// The result bits read here are 0x02 for blocked, 0x04 for killed, 0x08 for knocked on the ground
// and 0x10 for knocked on the knee.
TEST_F(CharDamage, EdgeCases)
{
	struct CCase
	{
		const char* m_pName;
		// Runs after the world is rebuilt and the health is set, so it may override the health.
		// The lambdas reach the members through the fixture, and so see the new character and not
		// the one that was there when the table was built.
		std::function<void()> m_Setup;
		int m_Damage, m_Types, m_Silent;
		int m_Applied;    // the answer
		fp32 m_HealthAfter;
		// Bits that must be set and bits that must be clear in m_Reserved after the hit. A zero in
		// either one checks nothing.
		uint32 m_ResultSet, m_ResultClear;
	};
	const std::vector<CCase> lCases = {
		{"plain", [] {}, 30, 0, 0, 30, 70.0f, 0, 0x06},
		{"a single point", [] {}, 1, 0, 0, 1, 99.0f, 0, 0x06},
		{"above the thresholds",
			[&] {
				// The hit leaves 70 of 100, above both 50 and 60, so neither knock-down bit may
				// appear.
				m_pChar->m_KnockedOnGroundPercent = 50.0f;
				m_pChar->m_KnockedOnKneePercent = 60.0f;
			},
			30, 0, 0, 30, 70.0f, 0, 0x18},
		{"immune", [&] { m_pChar->m_bImmune = 1; }, 30, 0, 0, 0, 100.0f, 0x02, 0x04},
		{"god mode", [&] { m_pCD->m_CharFlags = m_pCD->m_CharFlags.Get() | 0x200u; }, 200, 0, 0, 0, 100.0f, 0, 0x04},
		{"tolerance halves fire",
			[&] {
				// One matching type is enough: the hit is fire and slash, the mask holds fire
				// only, and the whole 30 is halved to 15.
				m_pChar->m_DamageToleranceMask = DAMAGETYPE_FIRE;
				m_pChar->m_DamageToleranceFactor = 0.5f;
			},
			30, DAMAGETYPE_FIRE | DAMAGETYPE_SLASH, 0, 15, 85.0f, 0, 0},
		{"tolerance leaves cold",
			[&] {
				// Cold is not in the mask, so the factor is not applied and all 30 points land.
				m_pChar->m_DamageToleranceMask = DAMAGETYPE_FIRE;
				m_pChar->m_DamageToleranceFactor = 0.5f;
			},
			30, DAMAGETYPE_COLD, 0, 30, 70.0f, 0, 0},
		{"tolerance truncates a point to nothing",
			[&] {
				// 1 x 0.5 is 0.5, which truncates to 0. The answer is then 0 and the health stays
				// at 100, with no kill reported.
				m_pChar->m_DamageToleranceMask = DAMAGETYPE_FIRE;
				m_pChar->m_DamageToleranceFactor = 0.5f;
			},
			1, DAMAGETYPE_FIRE, 0, 0, 100.0f, 0, 0x04},
		{"tolerance of a hit past 32767",
			[&] {
				// The health is raised so that the hit does not kill: 40000 x 0.5 = 20000, and
				// 50000 - 20000 leaves 30000. Reading the damage as a signed 16-bit number would
				// give a negative hit instead.
				m_pRPG->Health() = CRPG_Attrib(50000.0f, 50000.0f);
				m_pChar->m_DamageToleranceMask = DAMAGETYPE_FIRE;
				m_pChar->m_DamageToleranceFactor = 0.5f;
			},
			40000, DAMAGETYPE_FIRE, 0, 20000, 30000.0f, 0, 0x04},
		{"the game mode's word", [&] { NCharTest::GameAnswers().m_AdjustDamage = 7; }, 30, 0, 0, 7, 93.0f, 0, 0x04},
		{"bot immortal at 15 takes 5",
			[&] {
				// The bot's floor is 10, so from 15 health only 5 of the 30 points are taken and
				// the answer reports those 5.
				m_pChar->m_spAI = new CAI_Core;
				m_pChar->m_spAI->m_bImmortal = 10;
				m_pRPG->Health().m_Value = 15.0f;
			},
			30, 0, 0, 5, 10.0f, 0, 0x04},
		{"bot immortal at 8 takes none",
			[&] {
				// Health already under the floor of 10 is neither lowered nor lifted to it: the
				// hit takes 0 and 8 stays 8.
				m_pChar->m_spAI = new CAI_Core;
				m_pChar->m_spAI->m_bImmortal = 10;
				m_pRPG->Health().m_Value = 8.0f;
			},
			30, 0, 0, 0, 8.0f, 0, 0x04},
		{"kill", [] {}, 150, 0, 0, 150, 0.0f, 0x04, 0},
		{"knocked on ground", [&] { m_pChar->m_KnockedOnGroundPercent = 50.0f; }, 60, 0, 0, 60, 40.0f, 0x08, 0x14},
		{"knocked on knee", [&] { m_pChar->m_KnockedOnKneePercent = 50.0f; }, 60, 0, 0, 60, 40.0f, 0x10, 0x0C},
		{"silent hit no injury bits",
			[&] {
				// The same hit as in "knocked on ground", 60 points against a threshold of 50, but
				// silent: the health drops to 40 and bit 0x08 stays clear.
				m_pChar->m_KnockedOnGroundPercent = 50.0f;
			},
			60, 0, 1, 60, 40.0f, 0, 0x08},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		// The framework has already called SetUp once and will call TearDown once more after the
		// body. Tearing down first and setting up again keeps the calls paired and gives each row
		// its own world, so no flag, AI or tolerance leaks into the next one.
		TearDown();
		SetUp();
		// Current and maximum health. This must come before m_Setup, or the rows with 50000, 15 or
		// 8 health would lose their values.
		m_pRPG->Health() = CRPG_Attrib(100.0f, 100.0f);
		c.m_Setup();
		CWO_DamageMsg R = Hit(c.m_Damage, c.m_Types);
		// For example 40000 is stored as -25536 and comes back as 40000 when its bits are read as
		// unsigned.
		R.m_Damage = int16(uint16(c.m_Damage)); // the record's 16 bits, unsigned
		// Bit 0x20 marks the hit as silent. It goes into the same word in which the hit later
		// reports its results.
		if (c.m_Silent)
			R.m_Reserved |= 0x20;
		// The attacker index -1 stands for no attacker. The record is changed by the call, which
		// is why m_Reserved is read from R afterwards.
		EXPECT_EQ(m_pChar->Physics_Damage(R, -1), c.m_Applied);
		EXPECT_EQ(m_pRPG->Health().m_Value, c.m_HealthAfter);
		EXPECT_EQ(uint32(R.m_Reserved) & c.m_ResultSet, c.m_ResultSet);
		EXPECT_EQ(uint32(R.m_Reserved) & c.m_ResultClear, 0u);
	}
}

// m_Answer tells the attacker what was hit: the character's own material when the hit lands, 9
// when it is blocked or the character is immune, 10 in god mode.
TEST_F(CharDamage, ResponseIds)
{
	m_pChar->m_HitMaterial = 4;
	CWO_DamageMsg R = Hit(5);
	m_pChar->Physics_Damage(R, -1);
	EXPECT_EQ(R.m_Answer, 4);
	// An untouchable hit is answered as immune: blocked, and it takes no health.
	R = Hit(5);
	// Location 19 is the untouchable one. No immunity is set on the character yet, so the location
	// alone must cause the answer 9 and bit 0x02.
	R.m_HitLocation = 19;
	const fp32 Untouched = m_pRPG->Health().m_Value;
	EXPECT_EQ(m_pChar->Physics_Damage(R, -1), 0);
	EXPECT_EQ(R.m_Answer, 9);
	EXPECT_EQ(R.m_Reserved & 0x02, 0x02);
	EXPECT_EQ(m_pRPG->Health().m_Value, Untouched);
	m_pChar->m_bImmune = 1;
	R = Hit(5);
	m_pChar->Physics_Damage(R, -1);
	EXPECT_EQ(R.m_Answer, 9);
	// Immunity has to be off again so that the answer below can come from god mode alone.
	m_pChar->m_bImmune = 0;
	PlayState("*FLAGS 0x200");
	R = Hit(5);
	// Taken here and not at the start, because the first hit of the test did take health.
	const fp32 Health = m_pRPG->Health().m_Value;
	EXPECT_EQ(m_pChar->Physics_Damage(R, -1), 0);
	EXPECT_EQ(R.m_Answer, 10);
	EXPECT_EQ(m_pRPG->Health().m_Value, Health);
}

// Three hits on one blocking character: 100 is stopped, 12000 goes through, and a sniper hit of 50
// is checked only for its effect on the shield.
TEST_F(CharDamage, AHeavyHitOnABlockerIsNotBlockedButWearsTheShield)
{
	CRPG_Object_Item* pShield = EquipShield();
	ASSERT_NE(pShield, nullptr);
	// Enough health to outlive the 12000 points, so that the later sniper hit still meets a living
	// character.
	m_pRPG->Health() = CRPG_Attrib(100000.0f, 100000.0f);
	// Bit 0x20 of the character flags is the blocking state. It is unrelated to bit 0x20 of the
	// damage record, which means silent.
	PlayState("*FLAGS 0x20");
	CWO_DamageMsg R = Hit(100);
	EXPECT_EQ(m_pChar->Physics_Damage(R, -1), 0);
	EXPECT_EQ(R.m_Reserved & 0x02, 0x02);
	EXPECT_EQ(R.m_Answer, 9);
	// Read after the blocked hit, so it already includes that wear; the heavy hit must lower it
	// further.
	const int32 ShieldBefore = pShield->m_Health;
	EXPECT_LT(ShieldBefore, 100000);

	// The full 12000 lands and the blocked bit is clear, yet the shield loses health. Wear
	// therefore depends on the attempt to block and not on its success.
	R = Hit(12000);
	EXPECT_EQ(m_pChar->Physics_Damage(R, -1), 12000);
	EXPECT_EQ(R.m_Reserved & 0x02, 0);
	EXPECT_LT(pShield->m_Health, ShieldBefore);

	// An arrow does not wear the shield.
	const int32 ShieldNow = pShield->m_Health;
	R = Hit(50, DAMAGETYPE_SNIPER);
	m_pChar->Physics_Damage(R, -1);
	EXPECT_EQ(pShield->m_Health, ShieldNow);
}

// GAME_BLOOD picks the slot of m_lDamageEffects: 0 and the out-of-range -2 use slot 5, while 3
// uses slot 0.
TEST_F(CharDamage, BloodFollowsTheGoreOption)
{
	m_pChar->m_lDamageEffects[0] = "TestBlood0";
	m_pChar->m_lDamageEffects[5] = "TestBlood5";
	m_pRPG->Health() = CRPG_Attrib(1000.0f, 1000.0f);
	struct CCase
	{
		int m_Gore;
		const char* m_pClass;
	};
	for (const CCase& c : {CCase{0, "CWObject_TestBlood5"}, CCase{3, "CWObject_TestBlood0"}, CCase{-2, "CWObject_TestBlood5"}})
	{
		CWObject_Character::Char_SetOptionValue("GAME_BLOOD", c.m_Gore);
		// Counted again for each row, since the effects of earlier rows may still be in the world.
		// Exactly one more is expected.
		const int n0 = CountObjectsOfClass(c.m_pClass);
		CWO_DamageMsg R = Hit(5);
		m_pChar->Physics_Damage(R, -1);
		EXPECT_EQ(CountObjectsOfClass(c.m_pClass), n0 + 1) << c.m_Gore;
	}
	// A silent hit makes none, nor does a hit without a position (no frame to put it
	// in), nor one that takes no health.
	const int n0 = CountObjectsOfClass("CWObject_TestBlood0") + CountObjectsOfClass("CWObject_TestBlood5");
	CWO_DamageMsg R = Hit(5);
	R.m_Reserved |= 0x20;
	m_pChar->Physics_Damage(R, -1);
	// This record has no position, so there is no frame for an effect. The 5 points are still
	// taken, which shows that the missing blood is not due to a refused hit.
	CWO_DamageMsg Nowhere(5, 0);
	EXPECT_EQ(m_pChar->Physics_Damage(Nowhere, -1), 5);
	m_pCD->m_CharFlags = m_pCD->m_CharFlags.Get() | 0x200u;
	R = Hit(5);
	EXPECT_EQ(m_pChar->Physics_Damage(R, -1), 0);
	EXPECT_EQ(CountObjectsOfClass("CWObject_TestBlood0") + CountObjectsOfClass("CWObject_TestBlood5"), n0);
}

// With god mode on, a hit on a character in the downed state fills its health from 20 to the
// maximum of 100. The contrast is the next test, where a one-point hit on a downed character
// without god mode kills.
TEST_F(CharDamage, GodModeHealsADownedCharacterInsteadOfKilling)
{
	PlayState("*FLAGS 0x141000");
	// God mode is added after PlayState, on top of the flags the played state has set. Doing it
	// first would leave it to PlayState whether the bit survives.
	m_pCD->m_CharFlags = m_pCD->m_CharFlags.Get() | 0x200u;
	m_pRPG->Health() = CRPG_Attrib(20.0f, 100.0f);
	CWO_DamageMsg R = Hit(1);
	m_pChar->Physics_Damage(R, -1);
	EXPECT_EQ(m_pRPG->Health().m_Value, 100.0f);
	EXPECT_EQ(R.m_Reserved & 0x04, 0);
	// Bit 0x8000000 of the character flags marks a character that is dying.
	EXPECT_EQ(m_pCD->m_CharFlags.Get() & 0x8000000u, 0u);
}

// One point kills although 50 health is left, so the downed state decides and not the amount.
TEST_F(CharDamage, ADownedCharacterHitForOneDiesAndItsKillerGetsMoreMana)
{
	CWObject_Character* pKiller = Char();
	PlayState("*FLAGS 0x182000");
	// 20 x 1.25 = 25. The raised value is written back to m_ManaGift, where the test reads it.
	m_pChar->m_ManaGift = 20;
	m_pRPG->Health() = CRPG_Attrib(50.0f, 100.0f);
	CWO_DamageMsg R = Hit(1);
	m_pChar->Physics_Damage(R, pKiller->m_iObject);
	EXPECT_EQ(R.m_Reserved & 0x04, 0x04);
	EXPECT_NE(m_pCD->m_CharFlags.Get() & 0x8000000u, 0u);
	// The reward goes to the killer, 1.25 times the key's 20.
	EXPECT_EQ(CountMsg(0x1016, pKiller->m_iObject), 1);
	EXPECT_EQ(m_pChar->m_ManaGift, 25);
}

// Follows one character from a refused kill through a real one to the corpse. The steps build on
// each other: the drop must be set before the kill, and the corpse comes after it.
TEST_F(CharDamage, KillAndCorpse)
{
	CWObject_Character* pKiller = Char();
	// A character named as its own killer is refused: the call returns 0 and the dying flag stays
	// clear.
	EXPECT_EQ(m_pChar->Physics_Kill(0, m_pChar->m_iObject), 0);
	EXPECT_EQ(m_pCD->m_CharFlags.Get() & 0x8000000u, 0u);

	// The drop and its messages go to a pickup.
	m_pChar->m_spDropItem = CRPG_Object::CreateObject("sword", Server());
	ASSERT_TRUE(m_pChar->m_spDropItem);
	// Two entries, so two 0x2003 messages are expected at the pickup.
	m_pChar->m_lPickupMessages.SetLen(2);
	m_pRPG->Health() = CRPG_Attrib(10.0f, 100.0f);
	EXPECT_EQ(m_pChar->Physics_Kill(0, pKiller->m_iObject), 1);
	// The two health values part here: the RPG character is back at its maximum of 100 while the
	// client data shows 0. Code that asks whether the character lives must not rely on the first.
	EXPECT_EQ(m_pRPG->Health().m_Value, 100.0f);
	EXPECT_NE(m_pCD->m_CharFlags.Get() & 0x8000000u, 0u);
	EXPECT_EQ(m_pCD->m_Health.Get(), 0);
	// The pickup of the test classes (the mover's stand-in) takes the item and the two
	// messages, in that order.
	int iPickup = 0;
	std::vector<int> lToPickup;
	// Each logged message is a pair of its number and its receiver. The order of the log is kept,
	// and the last receiver is taken as the pickup.
	for (const auto& m : Server()->m_lMessages)
		if (m.first == 0x2002 || m.first == 0x2003)
		{
			iPickup = m.second;
			lToPickup.push_back(m.first);
		}
	EXPECT_EQ(lToPickup, (std::vector<int>{0x2002, 0x2003, 0x2003}));
	ASSERT_GT(iPickup, 0);
	EXPECT_STREQ(m_spServer->Object_Get(iPickup)->MRTC_GetRuntimeClass()->m_ClassName, "CWObject_pickup_large");
	EXPECT_FLOAT_EQ(m_spServer->Object_Get(iPickup)->m_Pos.k[3][0], m_pChar->m_LinkedPos.k[3][0]);
	EXPECT_FLOAT_EQ(m_spServer->Object_Get(iPickup)->m_Pos.k[3][1], m_pChar->m_LinkedPos.k[3][1]);
	// The pickup stands 16 units above the character's origin, at the same x and y.
	EXPECT_FLOAT_EQ(m_spServer->Object_Get(iPickup)->m_Pos.k[3][2], m_pChar->m_LinkedPos.k[3][2] + 16.0f);
	EXPECT_EQ(CountMsg(0x104B, m_pChar->m_iObject), 2);

	// A bot's corpse ends at the tick + duration x 20.
	m_pCD->m_GameTick = 500;
	// 3.5 x 20 = 70 ticks, added to 500, gives the 570 checked below.
	m_pCD->m_CountdownDuration = 3.5f;
	m_pChar->Char_BecomeCorpse();
	EXPECT_NE(m_pChar->m_ClientFlags & CWObject_Character::CLIENTFLAGS_DEAD, 0u);
	EXPECT_EQ(m_pCD->m_CountdownEnd.Get(), 570);
	// Message 0x146 tells the game mode of a bot's corpse and 0x145 of a player's; each test
	// checks that the other one is not sent.
	EXPECT_EQ(GameCount(0x146), 1);
	EXPECT_EQ(GameCount(0x145), 0);
	// Dead: no more damage.
	CWO_DamageMsg R = Hit(5);
	EXPECT_EQ(m_pChar->Physics_Damage(R, -1), 0);
}

// The counterpart of the bot's corpse: a player's reports 0x145 and starts no countdown, so
// m_CountdownEnd stays 0.
TEST_F(CharDamage, APlayersCorpseTellsTheGameMode)
{
	MakePlayer();
	m_pChar->Char_Die(0, -1);
	m_pChar->Char_BecomeCorpse();
	EXPECT_EQ(GameCount(0x145), 1);
	EXPECT_EQ(GameCount(0x146), 0);
	EXPECT_EQ(m_pCD->m_CountdownEnd.Get(), 0);
}

// The hit takes 50 from 10 health. The test does not call Char_BecomeCorpse, so the dead flag must
// come from Physics_Damage itself.
TEST_F(CharDamage, ASilentKillIsACorpseAtOnce)
{
	m_pRPG->Health() = CRPG_Attrib(10.0f, 100.0f);
	CWO_DamageMsg R = Hit(50);
	R.m_Reserved |= 0x20;
	m_pChar->Physics_Damage(R, -1);
	EXPECT_NE(m_pChar->m_ClientFlags & CWObject_Character::CLIENTFLAGS_DEAD, 0u);
}

// Covers what a hit on a player does besides taking health: the damage text, the question to the
// game mode and the choice of a target.
TEST_F(CharDamage, TheGameModeAndTheDamageText)
{
	MakePlayer();
	m_pChar->m_PhysState.m_ObjectFlags |= OBJECT_FLAGS_PLAYER;
	m_pChar->m_bDisplayDamage = 1;
	CWObject_Character* pFoe = Char();
	// The quote and the semicolon would end the text and start a second command if the name were
	// put into the console line unquoted. The name must come out unchanged.
	m_spServer->Object_SetName(pFoe->m_iObject, "Orc\"; quit");
	// With a maximum of 200, the 25 points make the 12.5 shown at the end of the text.
	m_pRPG->Health() = CRPG_Attrib(200.0f, 200.0f);
	TPtr<CScreenTextRecorder> spRec = new CScreenTextRecorder;
	m_Con.m_spCon->AddSubSystem(spRec);
	CWO_DamageMsg R = Hit(25, DAMAGETYPE_SLASH);
	m_pChar->Physics_Damage(R, pFoe->m_iObject);
	m_Con.m_spCon->RemoveSubSystem(spRec);
	EXPECT_EQ(spRec->m_lTexts, std::vector<std::string>{"You took 25 damage from Orc\"; quit (12.5)"});
	bool bAsked = false;
	// The question packs two values into one parameter: the damage types in the upper 16 bits and
	// the damage in the lower 16. The attacker travels as the sender.
	for (const CWObject_Message& m : NCharTest::GameMessages())
		if (m.m_Msg == 0x133)
			bAsked = m.m_Param0 == 0 && m.m_Param1 == ((DAMAGETYPE_SLASH << 16) | 25) && m.m_iSender == pFoe->m_iObject;
	EXPECT_TRUE(bAsked);
	// A player without a target takes the attacker as one.
	EXPECT_EQ(CountMsg(0x105E, m_pChar->m_iObject), 1);
	EXPECT_EQ(m_pCD->m_iCurTarget, pFoe->m_iObject);
	// One who has a target keeps it when another hits, also the object of index 1.
	CWObject_Character* pOther = Char();
	R = Hit(5);
	m_pChar->Physics_Damage(R, pOther->m_iObject);
	EXPECT_EQ(CountMsg(0x105E, m_pChar->m_iObject), 1);
	EXPECT_EQ(m_pCD->m_iCurTarget, pFoe->m_iObject);
	// The lowest index used here must count as a target like any other, so the hit may not replace
	// it.
	m_pCD->m_iCurTarget = 1;
	R = Hit(5);
	m_pChar->Physics_Damage(R, pOther->m_iObject);
	EXPECT_EQ(CountMsg(0x105E, m_pChar->m_iObject), 1);
	EXPECT_EQ(m_pCD->m_iCurTarget, 1);
}

// The plain hit of 40 comes first to prove that the block works; otherwise the shockwave's damage
// would show nothing.
TEST_F(CharDamage, AShockwaveCannotBeBlocked)
{
	// Its flags word 0xE004 holds the cannot-be-blocked bit: a blocker that stops a
	// plain hit takes the shockwave.
	EquipShield();
	PlayState("*FLAGS 0x20");
	m_pRPG->Health() = CRPG_Attrib(1000.0f, 1000.0f);
	m_pCD->m_PhysWidth = 16;
	m_pCD->m_PhysHeight = 32;
	CWO_DamageMsg Plain = Hit(40);
	EXPECT_EQ(m_pChar->Physics_Damage(Plain, -1), 0);
	const CVec3Dfp32 Centre = m_pChar->m_LinkedPos.GetRow(3) + CVec3Dfp32(0.0f, 0.0f, 10.0f);
	CWO_ShockwaveMsg W(Centre, 100.0f, 5.0f, 40, 0, 1.0f);
	W.m_bTrace = 0;
	EXPECT_GT(m_pChar->Physics_Shockwave(W, -1), 0);
	EXPECT_LT(m_pRPG->Health().m_Value, 1000.0f);
	// The cannot-be-blocked bit passes the shield only: an immune character still takes nothing
	// from the shockwave.
	m_pChar->m_bImmune = 1;
	EXPECT_EQ(m_pChar->Physics_Shockwave(W, -1), 0);
}

TEST_F(CharDamage, StunAndRumble)
{
	EXPECT_EQ(m_pChar->Char_Stun(), 1);
	EXPECT_NE(m_pCD->m_CharFlags.Get() & 0x10000u, 0u);
	MakePlayer();
	// A hit of 5 uses the envelope in slot 2.
	m_pChar->m_lRumbleEnvelopes[2] = "DMG";
	m_pRPG->Health() = CRPG_Attrib(100.0f, 100.0f);
	CWO_DamageMsg R = Hit(5);
	m_pChar->Physics_Damage(R, -1);
	ASSERT_FALSE(Server()->m_lNetMsgs.empty());
	// The envelope's name is looked for anywhere in the last message's bytes, so the test does not
	// depend on the layout around it.
	const std::vector<uint8>& d = Server()->m_lNetMsgs.back().m_Data;
	EXPECT_NE(std::string(d.begin(), d.end()).find("DMG"), std::string::npos);
}

TEST_F(CharDamage, DeathAnimationEndAndTimedOutDeathMakeACorpse)
{
	// The dying flag is set by hand, without Char_Die, so that effect 29 alone has to turn the
	// dying character into a corpse.
	m_pCD->m_CharFlags = m_pCD->m_CharFlags.Get() | 0x8000000u;
	Effect(29, {});
	EXPECT_NE(m_pChar->m_ClientFlags & CWObject_Character::CLIENTFLAGS_DEAD, 0u);
}

TEST_F(CharDamage, TheBloodStandsInTheFrameOfTheHit)
{
	// The frame's X axis is the splatter direction when the record has one, else the
	// force, else (1, 0, 0); the world's up axis completes it to an orthonormal frame;
	// its origin is the hit point.
	m_pChar->m_lDamageEffects[0] = "TestBlood0";
	// A value of 1 selects slot 0, the one slot filled here.
	CWObject_Character::Char_SetOptionValue("GAME_BLOOD", 1);
	m_pRPG->Health() = CRPG_Attrib(1000.0f, 1000.0f);
	const CVec3Dfp32 Pos(1.0f, 2.0f, 3.0f);
	struct CCase
	{
		const char* m_pName;
		const CVec3Dfp32* m_pForce;
		const CVec3Dfp32* m_pSplatter;
		CVec3Dfp32 m_BareForce; // a force the record carries without its flag bit
		CVec3Dfp32 m_X;
	};
	const CVec3Dfp32 Sideways(0.0f, -2.0f, 0.0f), Slanted(3.0f, 4.0f, 0.0f), None(0.0f, 0.0f, 0.0f),
		Down(0.0f, 0.0f, -5.0f);
	// (3, 4, 0) has length 5 and gives (0.6, 0.8, 0). The zero splatter cannot be normalised and
	// falls back to (1, 0, 0). Straight down is parallel to the up axis, so their cross product is
	// zero and the frame needs another way to its second axis.
	const CCase lCases[] = {
		{"the splatter before the force", &Sideways, &Slanted, None, CVec3Dfp32(0.6f, 0.8f, 0.0f)},
		{"the force", &Sideways, nullptr, None, CVec3Dfp32(0.0f, -1.0f, 0.0f)},
		{"a force without its bit", nullptr, nullptr, Sideways, CVec3Dfp32(1.0f, 0.0f, 0.0f)},
		{"a splatter of no length", nullptr, &None, None, CVec3Dfp32(1.0f, 0.0f, 0.0f)},
		{"straight down", nullptr, &Down, None, CVec3Dfp32(0.0f, 0.0f, -1.0f)},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		// Effects of earlier rows have the same class, so the new one is told apart by not being
		// in this set.
		std::set<const CWObject*> lBefore;
		for (auto& spObj : Server()->m_lspObjects)
			lBefore.insert(spObj.Get());
		CWO_DamageMsg R(5, 0, &Pos, c.m_pForce, c.m_pSplatter);
		// Written after construction, so the vector is in the record while the bit that declares
		// it is not.
		if (!c.m_pForce)
			R.m_Force = c.m_BareForce;
		m_pChar->Physics_Damage(R, -1);
		const CWObject* pBlood = nullptr;
		for (auto& spObj : Server()->m_lspObjects)
			if (spObj && !lBefore.count(spObj.Get()) &&
				std::string(spObj->MRTC_GetRuntimeClass()->m_ClassName) == "CWObject_TestBlood0")
				pBlood = spObj.Get();
		ASSERT_NE(pBlood, nullptr);
		const CMat4Dfp32& M = pBlood->m_Pos;
		const CVec3Dfp32 x = M.GetRow(0), y = M.GetRow(1), z = M.GetRow(2);
		for (int k = 0; k < 3; k++)
		{
			EXPECT_NEAR(x.k[k], c.m_X.k[k], 1e-5f) << k;
			EXPECT_EQ(M.GetRow(3).k[k], Pos.k[k]) << k;
		}
		EXPECT_NEAR(y.Length(), 1.0f, 1e-5f);
		EXPECT_NEAR(z.Length(), 1.0f, 1e-5f);
		EXPECT_NEAR(x.Dot(y), 0.0f, 1e-5f);
		EXPECT_NEAR(x.Dot(z), 0.0f, 1e-5f);
		EXPECT_NEAR(y.Dot(z), 0.0f, 1e-5f);
		// The second axis is level: a cross product with the up axis.
		EXPECT_NEAR(y.k[2], 0.0f, 1e-5f);
	}
}

// Equips two blockers with different materials, so that m_Answer tells which one held the hit: 6
// is the weapon's and 8 the shield's.
TEST_F(CharDamage, TheOffHandBlocksBeforeTheWeaponAndAnswersWithItsMaterial)
{
	auto MakeBlocker = [&](int _HitMaterial) {
		spCRPG_Object spObj = CRPG_Object::CreateObject("testshield", Server());
		TPtr<CRPG_Object_Item> spItem = dynamic_cast<CRPG_Object_Item*>(spObj.Get());
		if (spItem)
			spItem->m_HitMaterial = _HitMaterial;
		return spItem;
	};
	const TPtr<CRPG_Object_Item> spWeapon = MakeBlocker(6), spShield = MakeBlocker(8);
	ASSERT_TRUE(spWeapon && spShield);
	m_pRPG->Health() = CRPG_Attrib(1000.0f, 1000.0f);
	// Both blockers are created from the same "testshield", so one fresh value serves for either.
	const int32 Fresh = spShield->m_Health;

	// Out of the blocking state a blocker neither holds the hit nor wears.
	m_pRPG->Equip(0, spWeapon, m_pChar->m_iObject);
	CWO_DamageMsg R = Hit(50);
	EXPECT_EQ(m_pChar->Physics_Damage(R, -1), 50);
	EXPECT_EQ(spWeapon->m_Health, Fresh);

	// A weapon that can block blocks alone, answering with its own material.
	PlayState("*FLAGS 0x20");
	R = Hit(50);
	EXPECT_EQ(m_pChar->Physics_Damage(R, -1), 0);
	EXPECT_EQ(R.m_Answer, 6);
	EXPECT_LT(spWeapon->m_Health, Fresh);
	// Taken before the shield is equipped; an unchanged value shows that only one blocker wears
	// per hit.
	const int32 WeaponHealth = spWeapon->m_Health;

	// The off hand's blocker comes first: it holds the hit and it wears.
	m_pRPG->Equip(1, spShield, m_pChar->m_iObject);
	R = Hit(50);
	EXPECT_EQ(m_pChar->Physics_Damage(R, -1), 0);
	EXPECT_EQ(R.m_Answer, 8);
	EXPECT_LT(spShield->m_Health, Fresh);
	EXPECT_EQ(spWeapon->m_Health, WeaponHealth);

	// An off-hand item that cannot block leaves the block to the weapon.
	spShield->m_Flags &= ~uint32(RPG_ITEM_FLAGS_CANBLOCK);
	const int32 ShieldHealth = spShield->m_Health;
	R = Hit(50);
	EXPECT_EQ(m_pChar->Physics_Damage(R, -1), 0);
	EXPECT_EQ(R.m_Answer, 6);
	EXPECT_EQ(spShield->m_Health, ShieldHealth);
	EXPECT_LT(spWeapon->m_Health, WeaponHealth);

	// Neither can: the hit goes home.
	spWeapon->m_Flags &= ~uint32(RPG_ITEM_FLAGS_CANBLOCK);
	R = Hit(50);
	EXPECT_EQ(m_pChar->Physics_Damage(R, -1), 50);
	EXPECT_EQ(R.m_Reserved & 0x02, 0);
	// Of the five hits only the first and the last landed: 1000 - 2 x 50 = 900.
	EXPECT_EQ(m_pRPG->Health().m_Value, 900.0f);
}

TEST_F(CharDamage, ACharacterWithoutAnRPGCharacterTakesAHitWithoutDying)
{
	// Both ways to the RPG character are cut, the object's own pointer and the reference in the
	// client data.
	m_pChar->m_spRPGObject = nullptr;
	m_pCD->m_pRPGObjectRef = CAutoVar_LocalRef();
	CWO_DamageMsg R = Hit(30);
	EXPECT_EQ(m_pChar->Physics_Damage(R, -1), 30);
	EXPECT_EQ(R.m_Reserved & 0x04, 0);
	EXPECT_EQ(m_pCD->m_CharFlags.Get() & 0x8000000u, 0u);
}

// The corpse is made without a death before it. Char_Die must then do nothing: no reward to the
// killer, no message to the character and no dying flag.
TEST_F(CharDamage, ACorpseDiesNoMore)
{
	CWObject_Character* pKiller = Char();
	m_pChar->Char_BecomeCorpse();
	ASSERT_NE(m_pChar->m_ClientFlags & CWObject_Character::CLIENTFLAGS_DEAD, 0u);
	m_pChar->Char_Die(0, pKiller->m_iObject);
	EXPECT_EQ(CountMsg(0x1016, pKiller->m_iObject), 0);
	EXPECT_EQ(CountMsg(0x104B, m_pChar->m_iObject), 0);
	EXPECT_EQ(m_pCD->m_CharFlags.Get() & 0x8000000u, 0u);
}
