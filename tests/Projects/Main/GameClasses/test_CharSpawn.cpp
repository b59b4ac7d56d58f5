// The spawn of a character: the placement search, the spawn flags, the spawn effects,
// the marker of a character that fits nowhere, the player's fallback, the enemy count
// and the player's spawn count.
#include "CharTestSupport.h"

#include "AI_WorldContext.h"

#include "MSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Fixture for spawning characters on the recording test server. The enemy count lives in the
// system options, so each test gets its own registry. At() stops short of Char_Spawn, which lets a
// test arm the server's refusals and recording first and then read the recorded fits, calls and
// messages.
class CharSpawn : public NCharTest::CharWorld
{
public:
	void SetUp() override
	{
		NCharTest::CharWorld::SetUp();
		m_System.m_pSystem->m_spOptions = new CRegistry_Dynamic;
	}
	void TearDown() override
	{
		m_System.m_pSystem->m_spOptions = nullptr;
		// One test sets this key. Deleting it here keeps it from the next test even when a failed
		// ASSERT leaves the body early, as TearDown still runs.
		m_System.m_pSystem->m_spEnv->DeleteKey("NOENEMIES");
		NCharTest::CharWorld::TearDown();
	}
	// A character at _Pos with the keys given, not yet finished.
	CWObject_Character* At(const CVec3Dfp32& _Pos, std::initializer_list<std::pair<const char*, const char*>> _lKeys)
	{
		CWObject_Character* pChar = NewChar();
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.SetRow(3, _Pos);
		// Row 3 of the matrix is the position. It is set before the keys are evaluated.
		m_spServer->Object_SetPosition_2(pChar->m_iObject, Mat, false);
		spCRegistry spKeys = NWorldTest::Keys(_lKeys);
		for (int i = 0; i < spKeys->GetNumChildren(); i++)
			pChar->OnEvalKey(spKeys->GetChild(i));
		return pChar;
	}
	// A missing count reads as 0, the same as no enemies.
	int NumEnemies() { return m_System.m_pSystem->m_spOptions->GetValuei("NUMENEMIES", 0); }
	// Looks for the logged call, not at the object, whose fields the tests still read after its
	// destruction. The whole string must match, so object 1 is not mistaken for object 12.
	bool Destroyed(int _iObj)
	{
		for (const std::string& c : Server()->m_lCalls)
			if (c == "Destroy " + std::to_string(_iObj))
				return true;
		return false;
	}
};

// The 26 offsets of one radius in search order (i, j, k over 0, 1, -2; z halved), as
// worked out from a(n) = 1 - (n XOR 1).
const fp32 g_lSpawnOffsets[26][3] = {{0, 0, 0.5f}, {0, 0, -1}, {0, 1, 0}, {0, 1, 0.5f}, {0, 1, -1}, {0, -2, 0},
	{0, -2, 0.5f}, {0, -2, -1}, {1, 0, 0}, {1, 0, 0.5f}, {1, 0, -1}, {1, 1, 0}, {1, 1, 0.5f}, {1, 1, -1}, {1, -2, 0},
	{1, -2, 0.5f}, {1, -2, -1}, {-2, 0, 0}, {-2, 0, 0.5f}, {-2, 0, -1}, {-2, 1, 0}, {-2, 1, 0.5f}, {-2, 1, -1},
	{-2, -2, 0}, {-2, -2, 0.5f}, {-2, -2, -1}};

// Expected position of candidate _i, from 0 to 77: the quotient by 26 picks the radius (4, 16, 64)
// and the remainder the offset. Candidate 30 is offset 4, {0, 1, -1}, at radius 16: the origin
// plus (0, 16, -16). The origin itself is not a candidate, which is why there are 26 offsets and
// not 27.
CVec3Dfp32 Candidate(const CVec3Dfp32& _Origin, int _i)
{
	const fp32 d = (_i < 26) ? 4.0f : (_i < 52 ? 16.0f : 64.0f);
	const fp32* o = g_lSpawnOffsets[_i % 26];
	return _Origin + CVec3Dfp32(o[0], o[1], o[2]) * d;
}
} // namespace

TEST_F(CharSpawn, PlacementSearchTriesTheCandidatesInOrder)
{
	// The counts pick the first candidate, the second, one in the second radius and the last of
	// the 78.
	for (int nBlocked : {0, 1, 30, 77})
	{
		SCOPED_TRACE(nBlocked);
		// Each character spawns in a place of its own.
		const CVec3Dfp32 Origin(100.0f + 1000.0f * fp32(nBlocked), 200.0f, 300.0f);
		CWObject_Character* pChar = At(Origin, {});
		// Drops the fits of the previous round. Recording starts only after At(), so just the
		// tests made by Char_Spawn are compared.
		Server()->m_lFits.clear();
		Server()->m_bRecordFits = true;
		Server()->m_nRefuse = nBlocked;
		pChar->Char_Spawn(CWObject_Character::CHAR_PHYS_NORMAL);
		Server()->m_bRecordFits = false;
		// The refused candidates and the accepted one: the search must stop at the first that
		// fits.
		ASSERT_EQ(Server()->m_lFits.size(), size_t(nBlocked + 1));
		for (int i = 0; i <= nBlocked; i++)
			EXPECT_TRUE(Server()->m_lFits[size_t(i)].AlmostEqual(Candidate(Origin, i), 0.001f)) << i;
		EXPECT_TRUE(pChar->m_Pos.GetRow(3).AlmostEqual(Candidate(Origin, nBlocked), 0.001f));
		EXPECT_EQ(pChar->GetPhysType(), CWObject_Character::CHAR_PHYS_NORMAL);
		EXPECT_FALSE(Destroyed(pChar->m_iObject));
	}
}

TEST_F(CharSpawn, AnAICharacterThatFitsNowhereLeavesAMarker)
{
	const CVec3Dfp32 Origin(8.0f, 0.0f, 0.0f);
	CWObject_Character* pChar = At(Origin, {});
	Server()->m_bRecordFits = true;
	// More than the 78 candidates, so each one is refused.
	Server()->m_nRefuse = 1000;
	const int nBefore = m_spServer->Object_GetNumObjects();
	const std::vector<std::string> lLines = ConsoleOf([&] { pChar->Char_Spawn(CWObject_Character::CHAR_PHYS_NORMAL); });
	Server()->m_bRecordFits = false;
	EXPECT_EQ(Server()->m_lFits.size(), 78u);
	bool bLine = false;
	// True only for a line that starts with this text; what follows the bracket is left open.
	for (const std::string& l : lLines)
		bLine |= l.rfind("Computer controlled character could not be placed (", 0) == 0;
	EXPECT_TRUE(bLine);
	EXPECT_TRUE(Destroyed(pChar->m_iObject));
	ASSERT_EQ(m_spServer->Object_GetNumObjects(), nBefore + 1);
	// The marker is looked up at the old object count, which relies on the new object taking the
	// next index.
	CWObject* pMarker = m_spServer->Object_Get(nBefore);
	ASSERT_NE(pMarker, nullptr);
	EXPECT_TRUE(pMarker->m_Pos.GetRow(3).AlmostEqual(Origin, 0.001f));
	EXPECT_EQ(NumEnemies(), 0);
}

TEST_F(CharSpawn, APlayerThatDoesNotFitGetsNoclip)
{
	Server()->AddPlayer(0, 1);
	CWObject_Character* pChar = At(CVec3Dfp32(1.0f, 2.0f, 3.0f), {{"PLAYERNR", "0"}});
	Server()->m_bRecordFits = true;
	// A single refusal tells the player's path from the search: had a second candidate been tried,
	// it would have been accepted and the physics type would not be noclip.
	Server()->m_nRefuse = 1;
	const std::vector<std::string> lLines = ConsoleOf([&] { pChar->Char_Spawn(CWObject_Character::CHAR_PHYS_NORMAL); });
	Server()->m_bRecordFits = false;
	// The literal is split after \xA7 because a hex escape takes in every hex digit that follows,
	// and "cf80" would become part of it.
	const std::string Expected = std::string("\xA7" "cf80WARNING: Player could not be placed, using 'noclip'. (") +
		CVec3Dfp32(1.0f, 2.0f, 3.0f).GetString().Str() + ")";
	bool bLine = false;
	for (const std::string& l : lLines)
		bLine |= l == Expected;
	EXPECT_TRUE(bLine);
	EXPECT_EQ(pChar->GetPhysType(), CWObject_Character::CHAR_PHYS_NOCLIP);
	EXPECT_NE(pChar->m_ClientFlags & CWObject_Character::CLIENTFLAGS_NOCLIP, 0u);
	// The client's net registry holds eight children.
	ASSERT_FALSE(Server()->m_lNetRegs.empty());
	EXPECT_EQ(Server()->m_lNetRegs[0], std::make_pair(1, 7));
}

TEST_F(CharSpawn, SpawnDeadWhateverTypeWasAsked)
{
	CWObject_Character* pChar = At(CVec3Dfp32(0.0f, 0.0f, 0.0f), {{"FLAGS", "spawndead"}});
	// Set beforehand so that the check below shows the spawn clearing it.
	pChar->m_ClientFlags |= CWO_CLIENTFLAGS_INVISIBLE;
	pChar->Char_Spawn(CWObject_Character::CHAR_PHYS_NORMAL);
	EXPECT_NE(pChar->m_ClientFlags & CWObject_Character::CLIENTFLAGS_DEAD, 0u);
	EXPECT_EQ(pChar->m_ClientFlags & CWO_CLIENTFLAGS_INVISIBLE, 0u);
	EXPECT_EQ(pChar->GetPhysType(), CWObject_Character::CHAR_PHYS_DEAD);
	// The dead pose was asked of the character itself.
	bool bImpulse = false;
	// Each logged message is a pair of message number and receiving object.
	for (const auto& m : Server()->m_lMessages)
		bImpulse |= m.first == CWObject_Character::OBJMSG_CHAR_MOVETOKEN && m.second == pChar->m_iObject;
	EXPECT_TRUE(bImpulse);
}

TEST_F(CharSpawn, OneOfTwoSpawnEffectsPerSpawn)
{
	// Either effect may come up in a round. The test needs exactly one of the two each time, not
	// that both appear.
	for (int i = 0; i < 6; i++)
	{
		CWObject_Character* pChar = At(CVec3Dfp32(0.0f, 0.0f, 0.0f), {{"SPAWN_EFFECT_CENTER", "TestThing, TestRender"}});
		// Taken after At(), so the character is not counted and the effect gets this index.
		const int nBefore = m_spServer->Object_GetNumObjects();
		pChar->Char_Spawn(CWObject_Character::CHAR_PHYS_NORMAL);
		ASSERT_EQ(m_spServer->Object_GetNumObjects(), nBefore + 1);
		CWObject* pEffect = m_spServer->Object_Get(nBefore);
		ASSERT_NE(pEffect, nullptr);
		EXPECT_EQ(pEffect->m_iOwner, pChar->m_iObject);
		const std::string Class = pEffect->MRTC_ClassName();
		EXPECT_TRUE(Class == "CWObject_TestThing" || Class == "CWObject_TestRender") << Class;
	}
}

TEST_F(CharSpawn, EnemiesAreCountedOnceAndNotAtAllWhenThereAreNone)
{
	CWObject_Character* pChar = At(CVec3Dfp32(0.0f, 0.0f, 0.0f), {});
	pChar->Char_Spawn(CWObject_Character::CHAR_PHYS_NORMAL);
	EXPECT_EQ(NumEnemies(), 1);
	// A second spawn of the same character (a respawn) does not count it twice.
	pChar->Char_Spawn(CWObject_Character::CHAR_PHYS_NORMAL);
	EXPECT_EQ(NumEnemies(), 1);
	// Its destruction counts it out, and its AI leaves the world's list of AIs.
	ASSERT_TRUE(pChar->m_spAI);
	CAI_WorldContext* pAIs = CAI_WorldContext::Get(m_spServer.Get());
	pAIs->RegisterAI(m_spServer.Get(), pChar->m_iObject);
	// Makes sure the AI is in the list first; otherwise the -1 after OnDestroy would prove
	// nothing.
	ASSERT_NE(pAIs->m_lAllAIs.Find(pChar->m_iObject), -1);
	pChar->OnDestroy();
	EXPECT_EQ(NumEnemies(), 0);
	EXPECT_EQ(pAIs->m_lAllAIs.Find(pChar->m_iObject), -1);

	// With no enemies allowed an AI character is destroyed and never counted.
	m_System.m_pSystem->m_spEnv->SetKeyi("NOENEMIES", 1);
	CWObject_Character* pNone = At(CVec3Dfp32(0.0f, 0.0f, 0.0f), {});
	pNone->Char_Spawn(CWObject_Character::CHAR_PHYS_NORMAL);
	EXPECT_TRUE(Destroyed(pNone->m_iObject));
	// Destroying a character that was never counted must not take the count to -1.
	pNone->OnDestroy();
	EXPECT_EQ(NumEnemies(), 0);
	// A player is no enemy.
	Server()->AddPlayer(0, -1);
	CWObject_Character* pPlayer = At(CVec3Dfp32(0.0f, 0.0f, 0.0f), {{"PLAYERNR", "0"}});
	pPlayer->Char_Spawn(CWObject_Character::CHAR_PHYS_NORMAL);
	// NOENEMIES is still set here, so this also shows that it does not apply to a player.
	EXPECT_FALSE(Destroyed(pPlayer->m_iObject));
	EXPECT_EQ(NumEnemies(), 0);
}

TEST_F(CharSpawn, FirstSpawnOfAPlayerTellsTheGameMode)
{
	Server()->AddPlayer(0, 2);
	CWObject_Character* pChar = At(CVec3Dfp32(0.0f, 0.0f, 0.0f), {{"PLAYERNR", "0"}});
	pChar->OnSpawnWorld();
	// Counts the state queries among the game messages, which are cleared before each spawn.
	auto Count87 = [] {
		int n = 0;
		for (const CWObject_Message& m : NCharTest::GameMessages())
			n += m.m_Msg == CWObject_Character::OBJMSG_GAME_GETSTATE;
		return n;
	};
	NCharTest::GameMessages().clear();
	pChar->Char_Spawn(CWObject_Character::CHAR_PHYS_NORMAL);
	// Two on the first spawn against one on the next: the extra one belongs to a spawn count that
	// was still 0.
	EXPECT_EQ(Count87(), 2);
	// Index 2 is the second argument given to AddPlayer above.
	EXPECT_EQ(Server()->m_lspClientVars[2]->GetValuei("character_spawncount"), 1);
	NCharTest::GameMessages().clear();
	pChar->Char_Spawn(CWObject_Character::CHAR_PHYS_NORMAL);
	EXPECT_EQ(Count87(), 1);
	EXPECT_EQ(Server()->m_lspClientVars[2]->GetValuei("character_spawncount"), 2);
	// A new level (the world spawn) starts the count again.
	pChar->OnSpawnWorld();
	EXPECT_EQ(Server()->m_lspClientVars[2]->GetValuei("character_spawncount"), 0);
}

TEST_F(CharSpawn, SpawnFlagsAndTimers)
{
	Server()->m_TimeScale = 0.5f;
	CWObject_Character* pChar = At(CVec3Dfp32(0.0f, 0.0f, 0.0f),
		{{"FLAGS", "nocrouch+noblink+alwaysvisible+mountable"}, {"SPAWN_DURATION", "1"}, {"FADEIN_TIME", "2"}});
	pChar->Char_Spawn(CWObject_Character::CHAR_PHYS_NORMAL);
	CWO_Character_ClientData* pCD = CWObject_Character::GetClientData(pChar);
	EXPECT_NE(pCD->m_CharFlags.Get() & 0x20000u, 0u);
	EXPECT_NE(pCD->m_CharFlags.Get() & 0x40000u, 0u);
	EXPECT_NE(pChar->m_ClientFlags & CWObject_Character::CLIENTFLAGS_NOCROUCH, 0u);
	EXPECT_NE(pChar->m_ClientFlags & CWO_CLIENTFLAGS_LINKINFINITE, 0u);
	// Compared with the whole mask, since a test against 0 would pass with just one of its bits
	// set.
	EXPECT_EQ(pChar->m_ClientFlags & 0x4300u, 0x4300u);
	EXPECT_GT(pChar->m_iMountTrigger, 0);
	// FADEIN_TIME of 2 s at 20 ticks a second is 40 ticks; the time scale of 0.5 does not change
	// it.
	EXPECT_EQ(pCD->m_FadeLength, 40);
	EXPECT_EQ(pCD->m_Fade.Get(), 0);
	bool bEffect = false;
	for (const auto& m : Server()->m_lMessages)
		bEffect |= m.first == CWObject_Character::OBJMSG_CHAR_SPAWNEFFECT && m.second == pChar->m_iObject;
	EXPECT_TRUE(bEffect);
	EXPECT_EQ(pChar->m_StateFlags & CWObject_Character::STATEFLAGS_WAITSPAWN, 0u);
}

TEST_F(CharSpawn, SystemOptionQueries)
{
	// The registry exists but is empty here, so these are the defaults for missing keys. The end
	// of the test repeats them with no registry.
	EXPECT_FALSE(CWObject_Character::Char_GetOptionFlag());
	EXPECT_EQ(CWObject_Character::Char_GetOptionFloat(), 1.0f);
	m_System.m_pSystem->m_spOptions->SetKeyi("GAME_BLOOD", 1);
	m_System.m_pSystem->m_spOptions->SetKeyf("VIBRATION", 0.25f);
	EXPECT_TRUE(CWObject_Character::Char_GetOptionFlag());
	EXPECT_EQ(CWObject_Character::Char_GetOptionFloat(), 0.25f);
	// Without options at all: the defaults.
	m_System.m_pSystem->m_spOptions = nullptr;
	EXPECT_FALSE(CWObject_Character::Char_GetOptionFlag());
	EXPECT_EQ(CWObject_Character::Char_GetOptionFloat(), 1.0f);
	// The caller's own default comes back; -3 cannot be confused with a count of 0.
	EXPECT_EQ(CWObject_Character::Char_GetOptionValue("NUMENEMIES", -3), -3);
}
