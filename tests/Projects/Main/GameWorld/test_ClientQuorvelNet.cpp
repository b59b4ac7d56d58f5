// The game client's net messages 31 to 40 and its screen-effect settings: the golden
// messages, every truncation of each refused with nothing changed, a bad message on
// the client's in queue ending the connection, and the screen-effect commands.
#include "ClientQuorvelSupport.h"

#include "FuzzSeeds.h"
#include "Misc/MRegistry.h"

#include <sstream>

using namespace NQuorvelTest;

namespace
{
CNetMsg Msg(int _Type) { return CNetMsg(_Type); }
CNetMsg TextMsg(int _Type, const char* _pText)
{
	CNetMsg m(_Type);
	m.AddStr(_pText);
	return m;
}
// Builds message 40 in its wire order: stream index, name, silent flag, fade time and a closing
// byte sent as 0. The tests use 0 and 1 for the streams of the pair and 2 for the death stream.
CNetMsg MusicStreamMsg(int _Index, const char* _pName, int _Silent, fp32 _Fade)
{
	CNetMsg m(40);
	m.AddInt8(_Index);
	m.AddStr(_pName);
	m.AddInt8(_Silent);
	m.Addfp32(_Fade);
	m.AddInt8(0);
	return m;
}

class QuorvelNet : public QuorvelClientTest
{
public:
	// Everything the messages may change, as text.
	std::string State()
	{
		// A test compares this text before and after a message, so a field left out here could
		// change unnoticed. Numbers print with the stream's default six digits, and smaller
		// differences do not show.
		CWClient_Quorvel& c = *m_spClient;
		std::ostringstream s;
		s << c.m_bScreenFXEnabled << " " << c.m_iScreenFXSlot << " " << c.m_DefaultOverlayMode << " "
		  << c.m_DefaultOverlayColor << " | ";
		for (const CWClient_Quorvel::CScreenFX& f : c.m_ScreenFX)
			s << f.m_GlowMode << " " << f.m_GlowLevel << " " << f.m_GlowTargetLevel << " " << f.m_GlowSourceLevel << " "
			  << f.m_GlowFadeTime << " " << f.m_GlowFadeEnd << " " << f.m_OverlayMode << " " << f.m_OverlayColor << " "
			  << f.m_OverlayTargetColor << " " << f.m_OverlaySourceColor << " " << f.m_OverlayFadeTime << " "
			  << f.m_OverlayFadeEnd << " | ";
		s << (c.m_PendingMusic.Str() ? c.m_PendingMusic.Str() : "") << " " << c.m_bBriefingVisible << " "
		  << c.m_BriefingTime << " " << c.m_MusicFadeTime << " " << c.m_Buttons << " |";
		for (int i = 0; i < CWClient_Quorvel::NUM_MUSICSTREAMS; i++)
			s << " " << (c.m_MusicStream[i].Str() ? c.m_MusicStream[i].Str() : "") << int(c.m_bMusicStreamSilent[i]);
		CRegistry* pOpt = c.GetUserRegistry();
		// The default "none" tells a key that does not exist from one that holds 0.
		for (const char* pKey : {"GLOW_MODE", "GLOW_LEVEL", "OVERLAY_MODE", "OVERLAY_RED", "OVERLAY_GREEN", "OVERLAY_BLUE"})
			s << " " << pKey << "=" << pOpt->GetValue(pKey, CStr("none")).Str();
		return s.str();
	}
	bool Process(const CNetMsg& _Msg) { return m_spClient->Net_ProcessMessage(_Msg); }
	CRegistry* Opt() { return m_spClient->GetUserRegistry(); }
};

// The golden messages of the handler, also the fuzz target's seeds.
std::vector<CNetMsg> GoldenMessages()
{
	// Each type with a payload is here once. Types 33 and 34 are sent empty by the tests, so they
	// have no shorter form to cut.
	CNetMsg Value(35);
	Value.AddInt32(7);
	CNetMsg Slot(39);
	Slot.AddInt8(1);
	Slot.AddInt8(20);
	return {TextMsg(31, "amb;bat"), TextMsg(32, "brief"), Value, TextMsg(36, "2,50,0"), TextMsg(37, "1,40,2,10,20,30,0"),
		TextMsg(38, "1,300,0,0,0"), Slot, MusicStreamMsg(1, "$battle2", 0, 3.0f)};
}
} // namespace

TEST_F(QuorvelNet, GlowWithoutFadeSetsSlotZeroAndTheRegistry)
{
	// The text reads mode, level in percent and fade time, so this is mode 2 at 0.5 with no fade.
	// Source, level and target then all take the same value.
	EXPECT_TRUE(Process(TextMsg(36, "2,50,0")));
	const CWClient_Quorvel::CScreenFX& FX = m_spClient->m_ScreenFX[0];
	EXPECT_EQ(FX.m_GlowMode, 2);
	EXPECT_FLOAT_EQ(FX.m_GlowLevel, 0.5f);
	EXPECT_FLOAT_EQ(FX.m_GlowTargetLevel, 0.5f);
	EXPECT_FLOAT_EQ(FX.m_GlowSourceLevel, 0.5f);
	EXPECT_EQ(Opt()->GetValuei("GLOW_MODE", -1), 2);
	EXPECT_FLOAT_EQ(Opt()->GetValuef("GLOW_LEVEL", -1.0f), 0.5f);
	EXPECT_TRUE(m_spClient->m_bScreenFXEnabled);
	EXPECT_EQ(m_spClient->m_iScreenFXSlot, 0);
}

TEST_F(QuorvelNet, AGlowFadeInSlotOneStartsFromSlotZerosLevelAndLeavesTheDefaults)
{
	Process(TextMsg(36, "2,50,0"));
	m_spClient->Overlay_SetColor(1, 2, 3); // slot 0 only; the defaults keep 0x808080
	m_spClient->m_GameTick = 100;          // game time 5.0
	Process(TextMsg(36, "1,80,2,1"));
	const CWClient_Quorvel::CScreenFX& FX = m_spClient->m_ScreenFX[1];
	EXPECT_EQ(FX.m_GlowMode, 1);
	// The fourth number of the text picks the slot. The fade of 2 s starts at game time 5.0, since
	// 100 ticks at 20 a second have passed, and so ends at 7.0. It runs from slot 0's 0.5 to 0.8.
	EXPECT_FLOAT_EQ(FX.m_GlowFadeTime, 2.0f);
	EXPECT_FLOAT_EQ(FX.m_GlowFadeEnd, 7.0f);
	EXPECT_FLOAT_EQ(FX.m_GlowSourceLevel, 0.5f);
	EXPECT_FLOAT_EQ(FX.m_GlowTargetLevel, 0.8f);
	EXPECT_EQ(m_spClient->m_iScreenFXSlot, 1);
	EXPECT_EQ(m_spClient->m_DefaultOverlayColor, 0x808080u);
	EXPECT_FLOAT_EQ(Opt()->GetValuef("GLOW_LEVEL", -1.0f), 0.5f); // a fade writes no level
	// On slot 0 the defaults follow slot 0's overlay.
	Process(TextMsg(36, "1,10,0"));
	EXPECT_EQ(m_spClient->m_DefaultOverlayColor, 0x010203u);
}

TEST_F(QuorvelNet, OverlayColoursAreLimitedButTheRegistryKeepsTheValues)
{
	Process(TextMsg(38, "1,300,0,0,0"));
	EXPECT_EQ(m_spClient->m_ScreenFX[0].m_OverlayColor, 0xFF0000u);
	EXPECT_EQ(m_spClient->m_ScreenFX[0].m_OverlayMode, 1);
	EXPECT_EQ(Opt()->GetValuei("OVERLAY_RED", -1), 300);
	EXPECT_EQ(Opt()->GetValuei("OVERLAY_MODE", -1), 1);
	Process(TextMsg(38, " 5 , 0x10 , 020 , 7 , 0 "));
	// Blanks around the numbers are accepted. 0x10 and 020 are both 16, which gives 0x1010 for red
	// and green, and the mode 5 ends as 2.
	EXPECT_EQ(m_spClient->m_ScreenFX[0].m_OverlayColor, 0x101007u); // hexadecimal and octal parts
	EXPECT_EQ(m_spClient->m_ScreenFX[0].m_OverlayMode, 2);           // limited to 0..2
}

TEST_F(QuorvelNet, ANonFadingGlowAndOverlayOnTheActiveSlotKeepsItsNewValues)
{
	// The order is glow mode, level in percent, overlay mode, red, green, blue, fade time: 40
	// gives 0.4, and 10, 20, 30 give 0x0A141E.
	Process(TextMsg(37, "1,40,2,10,20,30,0"));
	const CWClient_Quorvel::CScreenFX& FX = m_spClient->m_ScreenFX[0];
	EXPECT_FLOAT_EQ(FX.m_GlowLevel, 0.4f);
	EXPECT_EQ(FX.m_OverlayColor, 0x0A141Eu);
	EXPECT_EQ(FX.m_OverlayMode, 2);
	EXPECT_EQ(m_spClient->m_DefaultOverlayColor, 0x0A141Eu);
	EXPECT_EQ(Opt()->GetValuei("OVERLAY_GREEN", -1), 20);
	// A fade into slot 1 records its source from slot 0; slot 0 then takes its targets.
	Process(TextMsg(37, "2,90,1,1,2,3,4,1"));
	EXPECT_FLOAT_EQ(m_spClient->m_ScreenFX[1].m_GlowSourceLevel, 0.4f);
	EXPECT_EQ(m_spClient->m_ScreenFX[1].m_OverlaySourceColor, 0x0A141Eu);
	EXPECT_EQ(m_spClient->m_ScreenFX[1].m_OverlayTargetColor, 0x010203u);
	EXPECT_FLOAT_EQ(m_spClient->m_ScreenFX[0].m_GlowLevel, 0.4f);
	EXPECT_EQ(m_spClient->m_iScreenFXSlot, 1);
}

TEST_F(QuorvelNet, SlotSwitchesAndSlotsOutOfRangeAreIgnored)
{
	const std::string Before = State();
	CNetMsg Bad(39);
	Bad.AddInt8(3);
	Bad.AddInt8(10);
	// A slot outside 0 and 1 still returns true: the message counts as handled and is dropped with
	// no change.
	EXPECT_TRUE(Process(Bad));
	EXPECT_EQ(State(), Before);
	EXPECT_TRUE(Process(TextMsg(36, "2,50,0,2")));
	EXPECT_TRUE(Process(TextMsg(38, "1,1,1,1,0,-1")));
	EXPECT_EQ(State(), Before);

	m_spClient->m_GameTick = 20; // 1.0 s
	CNetMsg Switch(39);
	Switch.AddInt8(1);
	// The duration of message 39 is in ticks, unlike the seconds of message 36: 20 ticks are 1.0
	// s, and from game time 1.0 the fade ends at 2.0.
	Switch.AddInt8(20);
	Process(Switch);
	EXPECT_FLOAT_EQ(m_spClient->m_ScreenFX[1].m_GlowFadeTime, 1.0f);
	EXPECT_FLOAT_EQ(m_spClient->m_ScreenFX[1].m_GlowFadeEnd, 2.0f);
	EXPECT_EQ(m_spClient->m_ScreenFX[1].m_OverlaySourceColor, 0x808080u);
	EXPECT_EQ(m_spClient->m_iScreenFXSlot, 1);
	CNetMsg Now(39);
	Now.AddInt8(0);
	// A negative duration becomes a fade time of 0, and the slot is switched all the same.
	Now.AddInt8(-3);
	Process(Now);
	EXPECT_EQ(m_spClient->m_ScreenFX[0].m_GlowFadeTime, 0.0f);
	EXPECT_EQ(m_spClient->m_iScreenFXSlot, 0);
}

TEST_F(QuorvelNet, BriefingReleaseAndWindowValue)
{
	EXPECT_TRUE(Process(TextMsg(32, "ignored")));
	EXPECT_TRUE(m_spClient->m_bBriefingVisible);
	EXPECT_EQ(m_spClient->m_BriefingTime, m_spClient->m_Now);
	m_spClient->TakeCmds();
	m_spClient->m_Now += 0.5;
	m_spClient->Refresh();
	m_spClient->m_Now += 0.6;
	m_spClient->Refresh();
	int n69 = 0;
	for (const CQueuedCmd& c : m_spClient->TakeCmds())
		n69 += (c.m_Kind == 0 && c.m_Data == std::vector<uint8> {69}) ? 1 : 0;
	EXPECT_EQ(n69, 1);
	EXPECT_TRUE(Process(Msg(33)));
	EXPECT_FALSE(m_spClient->m_bBriefingVisible);

	m_spClient->Cmd_Press(3);
	// The command of the press is thrown away first, so the one left after message 34 is the
	// release.
	m_spClient->TakeCmds();
	EXPECT_TRUE(Process(Msg(34)));
	EXPECT_EQ(m_spClient->m_Buttons, 0u);
	EXPECT_EQ(m_spClient->TakeCmds().size(), 1u);

	SetGameKey("WINDOW", "Inventory");
	m_spClient->Refresh();
	m_spClient->OpenMessageWindow("text", 0, 0.0f);
	// Opening the windows has already logged messages; clearing lets the exact comparison hold.
	// The value -12 shows that the sign survives on the way to both windows as message 36.
	CMWnd_TestClientWnd::Log().clear();
	CNetMsg Value(35);
	Value.AddInt32(-12);
	EXPECT_TRUE(Process(Value));
	EXPECT_EQ(CMWnd_TestClientWnd::Log(), std::vector<std::string> {"msg 36 -12"});
	const std::vector<std::string>& lMenu = CMWnd_TestExamineUse::Log();
	EXPECT_NE(std::find(lMenu.begin(), lMenu.end(), "msg 36 - -12"), lMenu.end());
}

TEST_F(QuorvelNet, MusicMessages)
{
	EXPECT_TRUE(Process(TextMsg(31, "amb;bat")));
	EXPECT_EQ(std::string(m_spClient->m_PendingMusic.Str()), "amb;bat");

	// A change of one stream requests the whole pair, so stream 0 needs a name for the result to
	// be "amb;battle2". The leading $ of the new name is dropped.
	m_spClient->m_MusicStream[0] = "amb";
	EXPECT_TRUE(Process(MusicStreamMsg(1, "$battle2", 0, 3.0f)));
	EXPECT_EQ(std::string(m_spClient->m_MusicStream[1].Str()), "battle2");
	EXPECT_EQ(std::string(m_spClient->m_PendingMusic.Str()), "amb;battle2");
	EXPECT_FLOAT_EQ(m_spClient->m_MusicFadeTime, 3.0f);
	// A silent stream plays as an empty name.
	Process(MusicStreamMsg(0, "x", 1, 2.0f));
	EXPECT_EQ(std::string(m_spClient->m_PendingMusic.Str()), ";battle2");
	// In death, or for the death stream, nothing is requested.
	m_spClient->m_PendingMusic.Clear();
	// Mood 2 is death. The mood goes back to 1 below so that there the refusal can only come from
	// the stream index 2.
	m_spClient->m_MusicMood = 2;
	Process(MusicStreamMsg(1, "b3", 0, 2.0f));
	EXPECT_EQ(m_spClient->m_PendingMusic.Len(), 0);
	m_spClient->m_MusicMood = 1;
	Process(MusicStreamMsg(2, "d", 0, 2.0f));
	EXPECT_EQ(m_spClient->m_PendingMusic.Len(), 0);
	// An index out of range sets only the fade time.
	const std::string Before = State();
	Process(MusicStreamMsg(5, "zz", 0, 4.0f));
	EXPECT_FLOAT_EQ(m_spClient->m_MusicFadeTime, 4.0f);
	// State contains the fade time, so it is set back to the 2.0 of the last messages before the
	// comparison; another changed field would still show.
	m_spClient->m_MusicFadeTime = 2.0f;
	EXPECT_EQ(State(), Before);
}

TEST_F(QuorvelNet, OtherTypesGoToTheEngineClient)
{
	EXPECT_FALSE(Process(Msg(41)));
	EXPECT_FALSE(Process(Msg(60)));
}

TEST_F(QuorvelNet, EveryTruncationOfEachGoldenMessageIsRefusedWithNothingChanged)
{
	m_spClient->m_MusicStream[0] = "amb";
	int iSeed = 0;
	for (const CNetMsg& Golden : GoldenMessages())
	{
		// A seed is the type less 31, the payload size and the payload; the slot message of type
		// 39 becomes the bytes 8, 2, 1, 20.
		std::vector<uint8> Seed = {uint8(Golden.m_MsgType - 31), Golden.m_MsgSize};
		Seed.insert(Seed.end(), Golden.m_Data, Golden.m_Data + Golden.m_MsgSize);
		KeepFuzzSeed("fuzz_GameNetMsg", "golden" + std::to_string(iSeed++) + ".bin", Seed);
		for (int n = 0; n < Golden.m_MsgSize; n++)
		{
			CNetMsg Cut(Golden.m_MsgType);
			Cut.AddData(Golden.m_Data, n);
			const std::string Before = State();
			EXPECT_NE(MessageOf([&] { Process(Cut); }), "") << "type " << int(Golden.m_MsgType) << " cut to " << n;
			EXPECT_EQ(State(), Before) << "type " << int(Golden.m_MsgType) << " cut to " << n;
		}
		// The whole message must pass after its cuts. Its changes stay, and the next message is
		// compared against a state taken after them.
		EXPECT_EQ(MessageOf([&] { Process(Golden); }), "") << "type " << int(Golden.m_MsgType);
	}
}

TEST_F(QuorvelNet, ABadMessageOnTheInQueueEndsTheConnection)
{
	m_spClient->Local_InitQueues();
	CNetMsgPack Pack;
	CNetMsg Cut(36);
	Cut.AddInt8(9); // a text of nine characters with none there
	ASSERT_TRUE(Pack.AddMsg(Cut));
	ASSERT_TRUE(m_spClient->Local_PutInMsg(Pack));
	m_spClient->m_MusicMood = 0; // the refresh's music asks for nothing
	const std::string Before = State();
	m_spClient->Refresh();
	// Refresh takes the message from the queue and must turn the refusal into a lost connection,
	// rather than let it out to the caller.
	EXPECT_TRUE(m_spClient->m_bConnectionLost);
	EXPECT_EQ(State(), Before);
}

TEST_F(QuorvelNet, ScreenEffectCommands)
{
	struct CCase
	{
		const char* m_pLine;
		int m_GlowMode;     // slot 0 afterwards
		fp32 m_GlowLevel;
		int m_OverlayMode;
		uint32 m_OverlayColor;
	};
	// Starting on slot 1 lets the first row show that a command brings the client back to slot 0.
	m_spClient->m_iScreenFXSlot = 1;
	// The rows run in order on one client, each from the state the row before left. Increase and
	// decrease move the level by 0.01 inside 0 to 1, so 0.995 goes up to 1.0, stays there, and
	// comes down to 0.99.
	const CCase lCases[] = {
		{"glow_setmode 2", 2, 0.0f, 0, 0x808080},
		{"glow_togglemode", 0, 0.0f, 0, 0x808080}, // from 2
		{"glow_togglemode", 1, 0.0f, 0, 0x808080},
		{"glow_setlevel 0.995", 1, 0.995f, 0, 0x808080},
		{"glow_increase", 1, 1.0f, 0, 0x808080},
		{"glow_increase", 1, 1.0f, 0, 0x808080},
		{"glow_decrease", 1, 0.99f, 0, 0x808080},
		{"changeglow 0, -200", 1, 1.0f, 0, 0x808080},   // increases
		{"changeglow 200, 150", 1, 1.0f, 0, 0x808080},  // does nothing
		{"changeglow 100, 120", 1, 1.0f, 0, 0x808080},  // inside the dead zone
		{"changeglow 130, 200", 1, 0.99f, 0, 0x808080}, // decreases
		{"glow_setlevel 7", 1, 1.0f, 0, 0x808080},
		{"glow_setlevel -1", 1, 0.0f, 0, 0x808080},
		{"overlay_setmode 5", 1, 0.0f, 2, 0x808080},
		{"overlay_setmode -2", 1, 0.0f, 0, 0x808080},
		{"overlay_setcolor 300, 1, 2", 1, 0.0f, 0, 0xFF0102},
		{"overlay_setcolorgreen 16", 1, 0.0f, 0, 0xFF1002},
		{"overlay_setcolorblue 999", 1, 0.0f, 0, 0xFF10FF},
		{"overlay_setcolorred 0", 1, 0.0f, 0, 0x0010FF},
		{"glow_showsettings", 1, 0.0f, 0, 0x0010FF},
	};
	for (const CCase& c : lCases)
	{
		Exec(c.m_pLine);
		const CWClient_Quorvel::CScreenFX& FX = m_spClient->m_ScreenFX[0];
		EXPECT_EQ(FX.m_GlowMode, c.m_GlowMode) << c.m_pLine;
		EXPECT_NEAR(FX.m_GlowLevel, c.m_GlowLevel, 1e-6f) << c.m_pLine;
		EXPECT_NEAR(FX.m_GlowTargetLevel, c.m_GlowLevel, 1e-6f) << c.m_pLine;
		EXPECT_EQ(FX.m_OverlayMode, c.m_OverlayMode) << c.m_pLine;
		EXPECT_EQ(FX.m_OverlayColor, c.m_OverlayColor) << c.m_pLine;
		EXPECT_EQ(m_spClient->m_iScreenFXSlot, 0) << c.m_pLine;
	}
	EXPECT_EQ(Opt()->GetValuei("OVERLAY_RED", -1), 0);
	EXPECT_EQ(Opt()->GetValuei("OVERLAY_BLUE", -1), 999);

	// Enabling, the defaults and the registry read-back.
	Exec("screenfx_enable -1");
	const bool bOn = m_spClient->m_bScreenFXEnabled;
	Exec("screenfx_enable -1");
	// An argument of -1 flips the flag, so two calls in a row give opposite values whatever it was
	// at the start.
	EXPECT_NE(m_spClient->m_bScreenFXEnabled, bOn);
	Exec("screenfx_enable 0");
	EXPECT_FALSE(m_spClient->m_bScreenFXEnabled);
	Exec("screenfx_setdefault");
	EXPECT_EQ(m_spClient->m_ScreenFX[0].m_OverlayColor, 0x808080u);
	EXPECT_EQ(m_spClient->m_ScreenFX[0].m_GlowMode, 0);
	// The default colour has red and blue at 0x80, so the 0x0040FF below shows that
	// screenfx_setdefault left those two registry keys alone.
	Opt()->SetKeyi("GLOW_MODE", 2);
	Opt()->SetKeyi("OVERLAY_GREEN", 0x40);
	Exec("screenfx_regchanged");
	EXPECT_EQ(m_spClient->m_ScreenFX[0].m_GlowMode, 2);
	EXPECT_EQ(m_spClient->m_ScreenFX[0].m_OverlayColor, 0x0040FFu); // red 0 and blue 999 from the registry
}
