// The game client's secret button sequences: progress through a sequence, the restart
// on a wrong button, releases and unmapped keys, the cheats-off message, and what each
// completed sequence does.
#include "ClientQuorvelSupport.h"

#include "Misc/MInput_Scankey.h"
#include "Misc/MRegistry.h"

using namespace NQuorvelTest;

namespace
{
// Keyboard codes of the sequences' buttons.
enum
{
	KEY_W = 17, KEY_E = 18, KEY_U = 22, KEY_I = 23, KEY_O = 24, KEY_A = 30, KEY_S = 31, KEY_D = 32, KEY_J = 36,
	KEY_K = 37, KEY_M = 50,
};

class QuorvelCheats : public QuorvelClientTest
{
public:
	// Feeds one button event straight into the client's scan-key handler. A release is the same
	// key code with the SCANKEY_UP bit set, so press and release differ in that bit alone.
	void Key(int _Code, bool _bUp = false)
	{
		CScanKey k;
		k.m_ScanKey32 = uint32(_Code) | (_bUp ? SCANKEY_UP : 0);
		m_spClient->Client_OnScanKey(k);
	}
	void Keys(std::initializer_list<int> _lCodes)
	{
		for (int c : _lCodes)
			Key(c);
	}
	// How many buttons of the sequence are matched so far. The index follows the order checked in
	// the first test: greeting, guidance, cheat mode.
	int Pos(int _iCheat) { return m_spClient->m_lCheats[_iCheat].m_Pos; }
};
} // namespace

TEST_F(QuorvelCheats, ThreeSequencesAreKnownAfterCreation)
{
	ASSERT_EQ(m_spClient->m_lCheats.Len(), 3);
	EXPECT_EQ(m_spClient->m_lCheats[0].m_Message, CStr("Greetings from Drisk"));
	EXPECT_EQ(m_spClient->m_lCheats[1].m_Command, CStr("secret_guidance 1"));
	EXPECT_EQ(m_spClient->m_lCheats[2].m_Command, CStr("qadfu_wim"));
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(Pos(i), 0);
}

TEST_F(QuorvelCheats, ButtonCodesOfKeysAndPads)
{
	CScanKey k;
	k.m_ScanKey32 = KEY_M;
	EXPECT_EQ(CWClient_Quorvel::Cheat_GetButtonCode(k), 2);
	k.m_ScanKey32 = KEY_S;
	EXPECT_EQ(CWClient_Quorvel::Cheat_GetButtonCode(k), 11);
	k.m_ScanKey32 = 224; // the pad's button of W
	EXPECT_EQ(CWClient_Quorvel::Cheat_GetButtonCode(k), 10);
	// The press of S gives 11, but its release gives 0, the same code as a key outside the map.
	k.m_ScanKey32 = int(KEY_S) | int(SCANKEY_UP);
	EXPECT_EQ(CWClient_Quorvel::Cheat_GetButtonCode(k), 0);
	k.m_ScanKey32 = KEY_E;
	EXPECT_EQ(CWClient_Quorvel::Cheat_GetButtonCode(k), 0);
}

TEST_F(QuorvelCheats, ProgressAndTheRestartOnAWrongButton)
{
	Keys({KEY_W, KEY_W, KEY_S});
	EXPECT_EQ(Pos(0), 3);
	// Releases and keys outside the map change nothing.
	Key(KEY_S, true);
	Key(KEY_E);
	EXPECT_EQ(Pos(0), 3);
	// A wrong button that starts the sequence restarts it at one; any other at zero.
	Key(KEY_W);
	EXPECT_EQ(Pos(0), 1);
	// From position 1, W moves on to 2. The next W is wrong where S is due, but it starts the
	// sequence, so the position is 1 again. S is then wrong where the second W is due and cannot
	// start the sequence, which leaves 0.
	Keys({KEY_W, KEY_W, KEY_S});
	EXPECT_EQ(Pos(0), 0);
}

TEST_F(QuorvelCheats, TheGreetingOpensItsMessage)
{
	Keys({KEY_W, KEY_W, KEY_S, KEY_S, KEY_A, KEY_D, KEY_A, KEY_D, KEY_K, KEY_M, KEY_W, KEY_S, KEY_A, KEY_D, KEY_J});
	EXPECT_FALSE(m_spClient->m_spMessageWindow);
	Key(KEY_I);
	ASSERT_TRUE(m_spClient->m_spMessageWindow);
	EXPECT_EQ(m_spClient->m_MessageText, CStr("Greetings from Drisk"));
	EXPECT_EQ(m_spClient->m_bMessageUse, 0);
	EXPECT_EQ(Pos(0), 0);
}

TEST_F(QuorvelCheats, WithCheatsOffACompletedSequenceOnlySaysSo)
{
	GameReg()->SetKeyi("CHEATS", 0);
	// Empties the queue, so that the check below sees only what the sequence itself sends.
	m_spClient->TakeCmds();
	Keys({KEY_M, KEY_K, KEY_J, KEY_I, KEY_O, KEY_U, KEY_A, KEY_D, KEY_W, KEY_S});
	ASSERT_TRUE(m_spClient->m_spMessageWindow);
	EXPECT_EQ(m_spClient->m_MessageText, CStr("Cheats deactivated"));
	EXPECT_TRUE(m_spClient->TakeCmds().empty());
	EXPECT_EQ(Pos(2), 0);
}

TEST_F(QuorvelCheats, TheCheatModeSequenceSendsTheCheatModeCommand)
{
	m_spClient->TakeCmds();
	Keys({KEY_M, KEY_K, KEY_J, KEY_I, KEY_O, KEY_U, KEY_A, KEY_D, KEY_W});
	EXPECT_TRUE(m_spClient->TakeCmds().empty());
	Key(KEY_S);
	const std::vector<CQueuedCmd> l = m_spClient->TakeCmds();
	ASSERT_EQ(l.size(), 1u);
	EXPECT_EQ(l[0].m_Kind, int(CWClient_Quorvel::CMD_CHEATMODE));
	EXPECT_EQ(l[0].m_Size, 0);
	EXPECT_FALSE(m_spClient->m_spMessageWindow);
}

TEST_F(QuorvelCheats, TheGuidanceSequenceReachesTheCharacterModel)
{
	// Without a window nothing is told.
	Keys({KEY_O, KEY_U, KEY_O, KEY_U, KEY_M});
	EXPECT_TRUE(CMWnd_TestProbe::Log().empty());
	SetGameKey("WINDOW", "Inventory");
	m_spClient->Refresh();
	// The log is emptied after the refresh, so messages from opening the window cannot disturb the
	// exact comparison below.
	CMWnd_TestProbe::Log().clear();
	Keys({KEY_O, KEY_U, KEY_O, KEY_U, KEY_M});
	EXPECT_EQ(CMWnd_TestProbe::Log(), std::vector<std::string> {"CHARMODEL:7:CHEAT:1"});
	CMWnd_TestProbe::Log().clear();
	Exec("secret_guidance 0");
	EXPECT_EQ(CMWnd_TestProbe::Log(), std::vector<std::string> {"CHARMODEL:7:CHEAT:0"});
}
