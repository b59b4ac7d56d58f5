// A dialogue line played on a character's client copy: its sound at the character's
// position with the ground material, and the copy's current line and start tick when
// the line has text.
#include "CharClientTestSupport.h"

#include "WDataRes_Sound.h"
#include "WObj_RPG.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
typedef CWObject_Character C;

// A world client that records the positioned sounds it is asked to play.
class CSoundClient : public NCharClientTest::CTestClient
{
public:
	struct CPlay
	{
		CVec3Dfp32 m_Pos;
		int m_iSound, m_Kind, m_Material;
		fp32 m_Volume;
	};
	std::vector<CPlay> m_lPlays;
	int Sound_PlayAt(int, const CVec3Dfp32& _Pos, int _iSound, int _Kind, int _Material, fp32 _Volume,
		const CVec3Dfp32&) override
	{
		m_lPlays.push_back({_Pos, _iSound, _Kind, _Material, _Volume});
		return 0;
	}
};

// Lines that speak the map sound index they are given.
class CLine : public CDialogueItem
{
public:
	int m_iMapSound = 0;
	int GetSoundIndex(CMapData*) override { return m_iMapSound; }
};

class CLines : public CWRes_Dialogue
{
public:
	std::vector<CLine> m_lLines;
	int IsLoaded() override { return 1; }
	int GetNumItems() override { return int(m_lLines.size()); }
	CDialogueItem* GetItem(int _i) override
	{
		return (_i >= 0 && _i < int(m_lLines.size())) ? &m_lLines[size_t(_i)] : nullptr;
	}
};

class CharPlayDialogue : public NCharClientTest::CharClient
{
public:
	CSoundClient* m_pSound = nullptr;
	int m_iDialogue = 0;

	void SetUp() override
	{
		NCharClientTest::CharClient::SetUp();
		// The same client as the fixture's, recording its sounds.
		TPtr<CSoundClient> spClient = new CSoundClient;
		spClient->Create(0x01, m_spReg, nullptr, m_spMapData, nullptr, 0);
		spClient->World_InitClientExecuteObjects();
		spClient->World_Init(16, 0, CStr());
		spClient->m_spUserReg = new CRegistry_Dynamic;
		m_spCopy = nullptr;
		m_spClient = spClient.Get();
		m_pSound = spClient;
		m_spCopy = NewCopy(COPY, "Character");
		m_pCD = CWObject_Character::GetClientData(m_spCopy.Get());

		// Line 1 speaks and shows text, line 2 only speaks, line 3 only shows text.
		TPtr<CLines> spLines = new CLines;
		spLines->m_iClass = WRESOURCE_CLASS_DIALOGUE;
		spLines->m_lLines.resize(4);
		spLines->m_lLines[1].m_Text = "Halt";
		spLines->m_lLines[1].m_iMapSound = 7;
		spLines->m_lLines[2].m_iMapSound = 8;
		spLines->m_lLines[3].m_Text = "Go on";
		m_iDialogue = m_spMapData->m_lspResources.Add(spCWResource(spLines.Get()));
	}
};
} // namespace

TEST_F(CharPlayDialogue, SoundAtTheCharacterAndTheLineWhenItHasText)
{
	m_spCopy->m_Data[CWObject_RPG::DATA_DIALOGUE] = m_iDialogue;
	m_spCopy->m_Pos.Unit();
	m_spCopy->m_Pos.k[3][0] = 10.0f;
	m_spCopy->m_Pos.k[3][1] = 20.0f;
	m_spCopy->m_Pos.k[3][2] = 30.0f;
	m_pCD->m_GroundMaterial = 4;
	const struct
	{
		int m_iLine;
		int m_iSound;  // played, or 0 for none
		bool m_bText;  // the copy's current line becomes this one
	} lCases[] = {
		{1, 7, true},
		{2, 8, false},
		{3, 0, true},
	};
	for (const auto& Case : lCases)
	{
		m_pSound->m_lPlays.clear();
		m_spCopy->m_Data[CWObject_RPG::DATA_DIALOGUE_ID] = 99;
		m_spCopy->m_Data[CWObject_RPG::DATA_DIALOGUE_START] = 0;
		m_spCopy->m_DirtyMask = 0;
		m_spClient->m_GameTick = 500 + Case.m_iLine;
		EXPECT_TRUE(C::Char_PlayDialogue(m_spCopy, m_spClient, Case.m_iLine)) << Case.m_iLine;
		if (Case.m_iSound)
		{
			ASSERT_EQ(m_pSound->m_lPlays.size(), 1u) << Case.m_iLine;
			const CSoundClient::CPlay& Play = m_pSound->m_lPlays[0];
			EXPECT_EQ(Play.m_iSound, Case.m_iSound);
			EXPECT_EQ(Play.m_Pos, CVec3Dfp32(10, 20, 30));
			EXPECT_EQ(Play.m_Material, 4);
			EXPECT_EQ(Play.m_Volume, 1.0f);
			EXPECT_EQ(Play.m_Kind, 0);
		}
		else
		{
			EXPECT_TRUE(m_pSound->m_lPlays.empty()) << Case.m_iLine;
		}
		EXPECT_EQ(m_spCopy->m_Data[CWObject_RPG::DATA_DIALOGUE_ID], Case.m_bText ? Case.m_iLine : 99) << Case.m_iLine;
		EXPECT_EQ(m_spCopy->m_Data[CWObject_RPG::DATA_DIALOGUE_START], Case.m_bText ? 500 + Case.m_iLine : 0);
		EXPECT_EQ((m_spCopy->m_DirtyMask & CWO_DIRTYMASK_DATA) != 0, Case.m_bText) << Case.m_iLine;
	}
}

TEST_F(CharPlayDialogue, NoLineNoDialogueOrNoClientPlaysNothing)
{
	// No such line, and a copy without a dialogue.
	m_spCopy->m_Data[CWObject_RPG::DATA_DIALOGUE] = m_iDialogue;
	EXPECT_FALSE(C::Char_PlayDialogue(m_spCopy, m_spClient, 9));
	m_spCopy->m_Data[CWObject_RPG::DATA_DIALOGUE] = 0;
	EXPECT_FALSE(C::Char_PlayDialogue(m_spCopy, m_spClient, 1));
	m_spCopy->m_Data[CWObject_RPG::DATA_DIALOGUE] = m_iDialogue;
	EXPECT_FALSE(C::Char_PlayDialogue(m_spCopy, nullptr, 1));
	EXPECT_TRUE(m_pSound->m_lPlays.empty());
}
