// Speech on a character copy: the sound's wave played at the mouth with the
// description's volume, pitch and distances, replacing the speech before it.
#include "CharClientTestSupport.h"

#include "Client/ClientFrameSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class CharSpeech : public NCharClientTest::CharClient
{
public:
	// Made after the world: a world made with a wave context also wants a texture one.
	std::unique_ptr<NWaveTest::CWaveContextScope> m_pWC;
	TPtr<NClientTest::CRecordingSC> m_spSC;
	spCWaveContainer_Plain m_spWaves;
	CSC_SFXDesc m_Line;
	int m_WaveID = -1;
	void SetUp() override
	{
		CharClient::SetUp();
		m_pWC = std::make_unique<NWaveTest::CWaveContextScope>(64);
		m_spWaves = new CWaveContainer_Plain;
		m_spWaves->AddWaveTable(NWaveTest::Ramp16(4, 1, 22050), "Hello");
		m_WaveID = m_spWaves->GetWaveID(0);
		m_Line.SetMode(SFXDESC_MODE_NORMAL);
		m_Line.AddWave(0);
		m_Line.SetWaveContatiner(m_spWaves);
		m_Line.SetPriority(3);
		m_Line.SetPitch(1.5f);
		m_Line.SetVolume(0.5f);
		m_Line.SetAttnMinDist(32.0f);
		m_Line.SetAttnMaxDist(512.0f);
		m_spClient->m_lpDescs[7] = &m_Line;
		m_spSC = new NClientTest::CRecordingSC;
		m_spClient->Sound_SetSoundContext(m_spSC);
		m_spSC->m_lCalls.clear();
		m_spCopy->m_Pos.Unit();
		m_spCopy->m_Pos.k[3][0] = 10.0f;
		m_spCopy->m_Pos.k[3][1] = 20.0f;
		m_spCopy->m_Pos.k[3][2] = 30.0f;
		m_pCD->m_PhysHeight = uint8(20);
	}
	void TearDown() override
	{
		m_spClient->Sound_SetSoundContext(nullptr);
		m_spSC = nullptr;
		m_spClient->m_lpDescs.clear();
		m_spWaves = nullptr;
		CharClient::TearDown();
		m_pWC.reset();
	}
	void Say(int _iSound)
	{
		CNetMsg Msg(0x23);
		Msg.AddInt16(_iSound);
		CWObject_Character::OnClientNetMsg(m_spCopy, m_spClient, Msg);
	}
};

TEST_F(CharSpeech, PlaysAtTheMouthAndReplacesTheLineBefore)
{
	ASSERT_GE(m_WaveID, 0);
	Say(7);
	// The mouth: 2 x 20 x 0.85 = 34 above the position.
	const std::string Play = "Voice_Create3D 100 wave " + std::to_string(m_WaveID) +
		" pitch 1.50 vol 0.50 at 10.00 20.00 64.00 000";
	ASSERT_EQ(m_spSC->m_lCalls.size(), 2u);
	EXPECT_EQ(m_spSC->m_lCalls[0], Play);
	EXPECT_EQ(m_spSC->m_lCalls[1], "Voice_SetAttenuation 1 32.00 512.00");
	EXPECT_EQ(m_pCD->m_hSpeechVoice, 1);
	m_spSC->m_lCalls.clear();
	Say(7);
	ASSERT_EQ(m_spSC->m_lCalls.size(), 3u);
	EXPECT_EQ(m_spSC->m_lCalls[0], "Voice_Destroy 1");
	EXPECT_EQ(m_spSC->m_lCalls[1], Play);
	EXPECT_EQ(m_pCD->m_hSpeechVoice, 2);
}

// A sound context whose voices play until told they have ended.
class CEndingSC : public NClientTest::CRecordingSC
{
public:
	bool m_bPlaying = true;
	bool Voice_IsPlaying(int) override { return m_bPlaying; }
};

// A line that has ended is forgotten by the copy's per-frame effects, but not while
// the frame is only predicted ahead.
TEST_F(CharSpeech, AnEndedLineIsForgotten)
{
	TPtr<CEndingSC> spSC = new CEndingSC;
	m_spClient->Sound_SetSoundContext(spSC);
	Say(7);
	ASSERT_EQ(m_pCD->m_hSpeechVoice, 1);
	CWObject_Character::Char_EvolveClientEffects(m_spCopy, m_spClient);
	EXPECT_EQ(m_pCD->m_hSpeechVoice, 1);
	spSC->m_bPlaying = false;
	m_pCD->m_PlayerFlags = m_pCD->m_PlayerFlags | 0x1;
	CWObject_Character::Char_EvolveClientEffects(m_spCopy, m_spClient);
	EXPECT_EQ(m_pCD->m_hSpeechVoice, 1);
	m_pCD->m_PlayerFlags = m_pCD->m_PlayerFlags & ~0x1;
	CWObject_Character::Char_EvolveClientEffects(m_spCopy, m_spClient);
	EXPECT_EQ(m_pCD->m_hSpeechVoice, 0);
}
} // namespace
