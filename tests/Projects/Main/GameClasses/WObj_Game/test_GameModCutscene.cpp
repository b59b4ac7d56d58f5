// A player's character runs a cutscene with the game's own mode object as
// "__GAMECONTROL__": the begin and end messages, the skip's fade to black, the fades
// back in, and the mode's game state gating the end and the skip.
#include "WObj_Game/WObj_GameSurvival.h"

#include "GameModeTestSupport.h"
#include "WorldDoubles.h"

#include "WObj_Char.h"
#include "WObj_CharClientData.h"

#include <gtest/gtest.h>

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
