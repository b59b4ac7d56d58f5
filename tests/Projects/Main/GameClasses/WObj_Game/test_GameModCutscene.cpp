// A player's character runs a cutscene with the game's own mode object as
// "__GAMECONTROL__": the begin and end messages, the skip's fade to black, the fades
// back in, the mode's game state gating the end and the skip, and the skip's time
// leap carried out by the engine's game context.
#include "WObj_Game/WObj_GameSurvival.h"

#include "GameModeTestSupport.h"
#include "WorldDoubles.h"

#include "WObj_Char.h"
#include "WObj_CharClientData.h"

#include "WGameContext.h"

#include "Misc/MConsole.h"

#include <gtest/gtest.h>

#include <vector>

using NGameModeTest::ModeWorld;
typedef CWObject_Quorvel::CClientData CGameCD;
typedef CWObject_Character C;

namespace
{
class GameModCutscene : public ModeWorld
{
public:
	CWObject_Character* m_pChar = nullptr;
	CGameCD* m_pGameCD = nullptr;
	int m_iCamera = 0;
	void SetUp() override
	{
		ModeWorld::SetUp();
		ASSERT_TRUE(Create<CWObject_QuorvelSurvival>("QuorvelSurvival"));
		m_pGameCD = CWObject_Quorvel::GetClientData(m_pGame);
		ASSERT_TRUE(m_pGameCD);
		m_pGame->SetGameState(QGAME_STATE_GAMEON);
		m_pChar = C::IsCharacter(Spawn(Connect(), "Character"));
		ASSERT_TRUE(m_pChar);
		// Any object serves as the cutscene's camera.
		m_iCamera = S()->Object_Create_3("Probe", NServerTest::At(0, 0, 100));
		ASSERT_GT(m_iCamera, 0);
	}
	mint ToChar(int _Msg, int _p0, int _iSender)
	{
		return m_pChar->OnMessage(CWObject_Message(_Msg, _p0, 0, int16(_iSender)));
	}
	bool InCutscene() const { return (m_pChar->m_ClientFlags & C::CLIENTFLAGS_CUTSCENE) != 0; }
	// The mode's fade: its end colour and its length in ticks.
	std::pair<uint32, int> Fade() const
	{
		return {uint32(m_pGameCD->m_FadeEndColor.Get()), int(m_pGameCD->m_FadeDuration.Get())};
	}
};
} // namespace

TEST_F(GameModCutscene, BeginSkipAndEndThroughTheGamesMode)
{
	// A begin that is not immediate fades in over 500 ms (10 ticks).
	ASSERT_EQ(ToChar(0x1008, 0, m_iCamera), 1);
	EXPECT_TRUE(InCutscene());
	EXPECT_EQ(C::GetClientData(m_pChar)->m_iCutsceneCamera.Get(), m_iCamera);
	EXPECT_EQ(Fade(), (std::pair<uint32, int>{0x00000000u, 10}));

	// The skip fades to black over 300 ms (6 ticks); a second one is refused.
	ASSERT_TRUE(m_pChar->Char_SkipCutscene());
	EXPECT_EQ(Fade(), (std::pair<uint32, int>{0xFF000000u, 6}));
	EXPECT_FALSE(m_pChar->Char_SkipCutscene());

	// The end fades back in and leaves the cutscene.
	ASSERT_EQ(ToChar(0x1009, 0, -1), 1);
	EXPECT_FALSE(InCutscene());
	EXPECT_EQ(Fade(), (std::pair<uint32, int>{0x00000000u, 10}));
	EXPECT_EQ(m_pChar->m_PendingCutsceneSkip, -1);
}

TEST_F(GameModCutscene, AModeNotInPlayRefusesTheEndAndTheSkip)
{
	ASSERT_EQ(ToChar(0x1008, 1, m_iCamera), 1);
	m_pGame->SetGameState(QGAME_STATE_LEVELENDED);
	const std::pair<uint32, int> Before = Fade();
	EXPECT_EQ(ToChar(0x1009, 0, -1), 0);
	EXPECT_FALSE(m_pChar->Char_SkipCutscene());
	EXPECT_TRUE(InCutscene());
	EXPECT_EQ(Fade(), Before);
	// Back in play the end goes through.
	m_pGame->SetGameState(QGAME_STATE_GAMEON);
	EXPECT_EQ(ToChar(0x1009, 0, -1), 1);
	EXPECT_FALSE(InCutscene());
}

// ---------------------------------------------------------------------------------
// The skip's time leap carried out by the engine's game context: "timeleap 1" marks
// the leap and queues it, the context then runs the server flat out (silent) until
// the cutscene's end runs "timeleap 0".
// ---------------------------------------------------------------------------------

// The cutscene's script stand-in: once armed it counts the server's ticks, notes
// whether the server was silent in each, asks the character to speak at tick
// ms_SpeakAt and sends it ms_EndMsg at tick ms_EndAt. A leap still running after 400
// ticks is ended from here so that a fault cannot hang the test (ms_bRunaway notes it).
class CWObject_LeapScript : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	static bool ms_bArmed;
	static int ms_iChar, ms_SpeakAt, ms_EndAt, ms_EndMsg;
	static bool ms_bRunaway;
	static std::vector<int> ms_lSilent;
	void OnRefresh() override
	{
		if (!ms_bArmed)
			return;
		ms_lSilent.push_back(m_pWServer->IsSilent() ? 1 : 0);
		const int Tick = int(ms_lSilent.size());
		CWObject_Character* pChar = CWObject_Character::IsCharacter(m_pWServer->Object_Get(ms_iChar));
		if (Tick == ms_SpeakAt && pChar)
			pChar->RPG_PlaySpeech(4);
		if (Tick == ms_EndAt)
			m_pWServer->Message_SendToObject(CWObject_Message(ms_EndMsg), ms_iChar);
		if (Tick > 400)
		{
			ms_bRunaway = true;
			ms_bArmed = false;
			TPtr<CConsole> spCon = MRTC_GetRegisteredObject<CConsole>("SYSTEM.CONSOLE");
			spCon->ExecuteString("timeleap 0");
		}
	}
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_LeapScript, CWObject);
bool CWObject_LeapScript::ms_bArmed = false;
int CWObject_LeapScript::ms_iChar = 0;
int CWObject_LeapScript::ms_SpeakAt = 0;
int CWObject_LeapScript::ms_EndAt = 0;
int CWObject_LeapScript::ms_EndMsg = 0;
bool CWObject_LeapScript::ms_bRunaway = false;
std::vector<int> CWObject_LeapScript::ms_lSilent;

namespace
{
typedef CWObject_LeapScript L;

class GameModTimeLeap : public GameModCutscene
{
public:
	TPtr<CGameContext> m_spGC;
	void SetUp() override
	{
		GameModCutscene::SetUp();
		m_spGC = new CGameContext;
		m_spGC->m_spServer = m_spGame.Get();
		m_Con.m_spCon->AddSubSystem(m_spGC);
		ASSERT_GT(S()->Object_Create_3("LeapScript", NServerTest::At(0, 0, 0)), 0);
		L::ms_bArmed = false;
		L::ms_bRunaway = false;
		L::ms_lSilent.clear();
		L::ms_iChar = m_pChar->m_iObject;
		L::ms_SpeakAt = 0;
	}
	void TearDown() override
	{
		L::ms_bArmed = false;
		if (m_spGC)
		{
			m_Con.m_spCon->RemoveSubSystem(m_spGC);
			m_spGC->m_spServer = nullptr;
			m_spGC = nullptr;
		}
		GameModCutscene::TearDown();
	}
	// The server's ticks until the character's skip has run its "timeleap 1" (at most
	// _nMax); the number run.
	int TicksUntilTheLeapIsMarked(int _nMax)
	{
		for (int i = 1; i <= _nMax; i++)
		{
			S()->Simulate();
			if (m_spGC->m_TimeLeap & 1)
				return i;
		}
		return -1;
	}
	// Speech messages (0x23) the character has sent so far.
	int Speeches() const
	{
		int n = 0;
		for (const auto& Msg : m_spGame->m_lNetMsgs)
			n += (Msg.first == C::NETMSG_CHAR_SPEECH && Msg.second == m_pChar->m_iObject) ? 1 : 0;
		return n;
	}
};
} // namespace

TEST_F(GameModTimeLeap, ASkipLeapsSilentlyUntilTheCutsceneEnds)
{
	const struct
	{
		int m_EndMsg;
		const char* m_pName;
	} lCases[] = {{0x1009, "end"}, {0x13F, "leap end"}};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		ASSERT_EQ(ToChar(0x1008, 1, m_iCamera), 1);
		ASSERT_TRUE(m_pChar->Char_SkipCutscene());
		// Eight ticks later the character's refresh asks for the leap: the context
		// marks it and queues it once; nothing has run yet.
		EXPECT_EQ(TicksUntilTheLeapIsMarked(20), 8);
		EXPECT_TRUE(m_pChar->m_StateFlags & C::STATEFLAGS_TIMELEAP);
		ASSERT_EQ(m_spGC->m_lPendingCommands.size(), 1u);
		EXPECT_EQ(m_spGC->m_lPendingCommands.front().m_Command, int(CGameContext::CGC_COMMAND_TIMELEAP));
		EXPECT_EQ(S()->m_bTimeLeap, 0);

		// The context runs the leap: 30 silent ticks, a speech in the middle that no
		// client hears, and the end's "timeleap 0" stops it.
		L::ms_lSilent.clear();
		L::ms_SpeakAt = 12;
		L::ms_EndAt = 30;
		L::ms_EndMsg = Case.m_EndMsg;
		L::ms_bArmed = true;
		const int Tick = S()->GetGameTick();
		const int nSpeech = Speeches();
		m_spGC->ExecutePendingCommands();
		L::ms_bArmed = false;
		EXPECT_FALSE(L::ms_bRunaway);
		EXPECT_EQ(S()->GetGameTick() - Tick, 30);
		EXPECT_EQ(L::ms_lSilent, std::vector<int>(30, 1));
		EXPECT_EQ(Speeches(), nSpeech);
		EXPECT_EQ(m_spGC->m_TimeLeap & 1, 0u);
		EXPECT_EQ(S()->m_bTimeLeap, 0);
		EXPECT_TRUE(m_spGC->m_lPendingCommands.empty());
		EXPECT_FALSE(m_pChar->m_StateFlags & C::STATEFLAGS_TIMELEAP);
		EXPECT_EQ(m_pChar->m_PendingCutsceneSkip, -1);
		// After the leap the server speaks again.
		m_pChar->RPG_PlaySpeech(4);
		EXPECT_EQ(Speeches(), nSpeech + 1);
		// The end message left the cutscene; the leap's own end leaves it running.
		EXPECT_EQ(InCutscene(), Case.m_EndMsg == 0x13F);
		if (InCutscene())
		{
			ASSERT_EQ(ToChar(0x1009, 0, -1), 1);
		}
	}
}
