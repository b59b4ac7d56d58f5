// The character's status bars drawn on a recording painter: bar widths, the target
// bar's fade, the panel's modes and fades, the arrow count's place, the campaign bars
// with god mode, and the two-player bars that fill leftwards.
#include "CharClientTestSupport.h"

#include "WObj_CharStatusBar.h"
#include "MRC_Util2D.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"
#include "SurfaceContextScope.h"
#include "TestFont.h"
#include "XRSurf.h"
#include "TestRenderContext.h"
#include "WClient_MessageWindow.h"
#include "Wrpg/WRPGChar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
typedef CWO_CharStatusBar SB;

// Textures of known sizes; every rectangle is recorded with the texture it was drawn
// with, and every text with its place and colour.
class CRecordingPainter : public CWO_HUDPainter
{
public:
	struct CSize
	{
		int m_W, m_H;
	};
	std::map<std::string, CSize> m_lTextures;
	std::string m_Selected;
	struct CRect
	{
		std::string m_Tex;
		int m_x0, m_y0, m_x1, m_y1;
		uint32 m_Color;
	};
	std::vector<CRect> m_lRects;
	struct CText
	{
		int m_x, m_y;
		std::string m_Text;
		uint32 m_Color;
	};
	std::vector<CText> m_lTexts;
	bool m_bFont = true;

	bool SelectTexture(const char* _pName) override
	{
		if (!m_lTextures.count(_pName))
		{
			m_Selected.clear();
			return false;
		}
		m_Selected = _pName;
		return true;
	}
	bool SelectSurface(int _iSurface) override { return SelectTexture(("surface " + std::to_string(_iSurface)).c_str()); }
	int GetTextureWidth() override { return m_Selected.empty() ? 0 : m_lTextures[m_Selected].m_W; }
	int GetTextureHeight() override { return m_Selected.empty() ? 0 : m_lTextures[m_Selected].m_H; }
	void SetTextureScale(fp32, fp32) override {}
	void SetTextureOrigin(int, int) override {}
	void Rect(int _x0, int _y0, int _x1, int _y1, uint32 _Color) override
	{
		m_lRects.push_back({m_Selected, _x0, _y0, _x1, _y1, _Color});
	}
	bool HasFont() override { return m_bFont; }
	void Text(int _x, int _y, const char* _pText, uint32 _Color, fp32) override
	{
		m_lTexts.push_back({_x, _y, _pText, _Color});
	}
	void TextBox(int _x, int _y, int, int, const char* _pText, uint32 _Color, uint32) override
	{
		m_lTexts.push_back({_x, _y, _pText, _Color});
	}
	int GetTextWidth(const char* _pText, fp32) override { return 8 * int(strlen(_pText)); }
	fp32 GetTime() override { return 0.0f; }

	std::vector<CRect> RectsOf(const std::string& _Tex) const
	{
		std::vector<CRect> l;
		for (const CRect& r : m_lRects)
			if (r.m_Tex == _Tex)
				l.push_back(r);
		return l;
	}
};

TEST(CharStatusBarWidth, RoundedShareOfTheFullWidth)
{
	const struct
	{
		fp32 m_Value, m_Max;
		int m_Full, m_W;
	} lCases[] = {
		{50.0f, 100.0f, 185, 93}, // 92.5 rounds up
		{100.0f, 100.0f, 185, 185},
		{0.0f, 100.0f, 170, 0},
		{1.0f, 3.0f, 166, 55},     // 55.33
		{2.0f, 3.0f, 166, 111},    // 110.67
		{150.0f, 100.0f, 170, 170}, // above the maximum: full
		{-5.0f, 100.0f, 170, 0},
		{10.0f, 0.0f, 185, 0}, // no maximum
		{128.0f, 255.0f, 186, 93}, // a target at health byte 128: 93.36
	};
	for (const auto& c : lCases)
		EXPECT_EQ(SB::BarWidth(c.m_Value, c.m_Max, c.m_Full), c.m_W) << c.m_Value << "/" << c.m_Max;
}

TEST(CharStatusBarArrows, CountPlaceScalesWithTheBowTexture)
{
	int x = -1, y = -1;
	ASSERT_TRUE(SB::ArrowCountPos(128, 128, x, y));
	EXPECT_EQ(x, 542 + 73);
	EXPECT_EQ(y, 367 + 135);
	ASSERT_TRUE(SB::ArrowCountPos(256, 64, x, y));
	EXPECT_EQ(x, 542 + 36);  // 73 / 2 truncated
	EXPECT_EQ(y, 367 + 270); // 135 / 0.5
	x = y = -1;
	EXPECT_FALSE(SB::ArrowCountPos(0, 0, x, y));
	EXPECT_FALSE(SB::ArrowCountPos(128, 0, x, y));
	EXPECT_EQ(x, -1);
}

class CharStatusBar : public NCharClientTest::CharClient
{
public:
	CRecordingPainter m_P;
	void SetUp() override
	{
		CharClient::SetUp();
		SetTemplates("*Inventory { *RPGCLASS \"Inventory\" }\n"
					 "*sword { *RPGCLASS \"Weapon\" *ITEMID 1 *ITEMTYPE \"sword\" }\n"
					 "*axe { *RPGCLASS \"Weapon\" *ITEMID 2 *ITEMTYPE \"axe\" }\n"
					 "*key1 { *RPGCLASS \"Item\" *ITEMID 0x1001 }\n"
					 "*key2 { *RPGCLASS \"Item\" *ITEMID 0x1002 }\n"
					 "*key3 { *RPGCLASS \"Item\" *ITEMID 0x1003 }\n"
					 "*key4 { *RPGCLASS \"Item\" *ITEMID 0x1004 }\n"
					 "*bow { *RPGCLASS \"Weapon\" *ITEMID 0x3001 *ITEMTYPE \"bow\" }\n"
					 "*arrows { *RPGCLASS \"Arrow\" *ITEMID 0x2001 *ITEMTYPE \"ammo\" }\n"
					 "*Peasant { *RPGCLASS \"Char\" }\n"
					 "*Knight { *RPGCLASS \"Char\" *SKILL_DIVINEPOWER_HEALING 2 }\n"
					 "*Duelist { *RPGCLASS \"Char\" *SKILL_SPECIALATTACK1 1 *SKILL_SPECIALATTACK4 1 }\n"
					 "*Brawler { *RPGCLASS \"Char\" *SKILL_SPECIALATTACK2 1 *SKILL_SPECIALATTACK3 1 }\n");
		CRegistry* pServerReg = m_spReg->CreateDir("SERVER");
		pServerReg->DeleteKey("SKILLS");
		spCRegistry spSkills = NGameClassesTest::ParseRegistry(
			"*SKILL_DIVINEPOWER_HEALING { *LEVEL 1 { *MANA 30 } *LEVEL 2 { *MANA 40 } }\n"
			"*SKILL_SPECIALATTACK1 { *LEVEL 1 { *STAMINA 10 } }\n"
			"*SKILL_SPECIALATTACK2 { *LEVEL 1 { *STAMINA 10 } }\n"
			"*SKILL_SPECIALATTACK3 { *LEVEL 1 { *STAMINA 10 } }\n"
			"*SKILL_SPECIALATTACK4 { *LEVEL 1 { *STAMINA 10 } }\n");
		spSkills->RenameThisKey("SKILLS");
		pServerReg->AddReg(spSkills);
		m_pCD->m_HudPanelMode = SB::PANEL_NONE;
		m_pCD->m_HudPanelTime = 0.0;
		for (const char* pTex : {"GUI_BAR_PLAYER_BKG", "GUI_BAR_PLAYER", "GUI_BAR_TARGET_BKG", "GUI_BAR_TARGET",
				 "GUI_BAR_PLAYER1_BKG", "GUI_BAR_PLAYER1", "GUI_BAR_PLAYER2_BKG", "GUI_BAR_PLAYER2", "GUI_WEAPON_HUD",
				 "GUI_WEAPON_HUD_SWORD", "GUI_WEAPON_HUD_AXE", "GUI_WEAPON_HUD_MACE", "GUI_WEAPON_HUD_BOW",
				 "GUI_DIVINE_HUD", "GUI_DIVINE_HUD_BUTTONS", "GUI_DIVINE1_2", "GUI_DIVINE1_3", "GUI_DIVINE2_1",
				 "GUI_SPECIAL_HUD", "GUI_SPECIAL_HUD_BUTTONS"})
			m_P.m_lTextures[pTex] = {256, 64};
	}
	void TearDown() override
	{
		m_lspKeep.clear();
		CharClient::TearDown();
	}
	CRPG_Object_Char* GiveRPG(CWO_Character_ClientData* _pCD, fp32 _Health, fp32 _Stamina, fp32 _Mana,
		const char* _pTemplate = "Peasant")
	{
		spCRPG_Object spObj = CRPG_Object::CreateObject(_pTemplate, Server());
		CRPG_Object_Char* pRPG = dynamic_cast<CRPG_Object_Char*>(spObj.Get());
		EXPECT_TRUE(pRPG);
		if (!pRPG)
			return nullptr;
		pRPG->Health() = CRPG_Attrib(_Health, 100.0f);
		pRPG->Stamina() = CRPG_Attrib(_Stamina, 100.0f);
		pRPG->Mana() = CRPG_Attrib(_Mana, 100.0f);
		_pCD->m_pRPGObjectRef = CAutoVar_LocalRef(pRPG);
		m_lspKeep.push_back(pRPG);
		return pRPG;
	}
	std::vector<TPtr<CRPG_Object_Char>> m_lspKeep;
	void ExpectRect(const CRecordingPainter::CRect& _r, int _x0, int _y0, int _x1, int _y1, uint32 _Color)
	{
		EXPECT_EQ(_r.m_x0, _x0) << _r.m_Tex;
		EXPECT_EQ(_r.m_y0, _y0) << _r.m_Tex;
		EXPECT_EQ(_r.m_x1, _x1) << _r.m_Tex;
		EXPECT_EQ(_r.m_y1, _y1) << _r.m_Tex;
		EXPECT_EQ(_r.m_Color, _Color) << _r.m_Tex;
	}
};

TEST_F(CharStatusBar, TargetBarFadesInAndKeepsADeadTargetForHalfASecond)
{
	// Seconds from the first frame with a target: (target shown, alpha, state after).
	const struct
	{
		fp64 m_t;
		bool m_bTarget;
		fp32 m_Alpha;
		int m_State;
	} lSteps[] = {
		{10.0, false, 0.0f, 0}, {10.0, true, 0.0f, 1}, {10.25, true, 0.5f, 1}, {10.5, true, 1.0f, 2},
		{11.0, true, 1.0f, 2}, {12.0, false, 1.0f, 3}, // the target died
		{12.25, false, 0.5f, 3}, {12.5, false, 0.0f, 0}, {13.0, false, 0.0f, 0},
	};
	for (const auto& s : lSteps)
	{
		EXPECT_NEAR(SB::TargetBarFade(m_pCD, s.m_bTarget, s.m_t), s.m_Alpha, 1e-6f) << s.m_t;
		EXPECT_EQ(int(m_pCD->m_TargetBarState), s.m_State) << s.m_t;
	}
}

TEST_F(CharStatusBar, WeaponPanelFallsBackAfterThreeSecondsWithAHalfSecondFade)
{
	CStr Announced;
	m_pCD->m_GuiEvents.Add(CGuiEvent(0x20000 + 1537, 100.0));
	EXPECT_EQ(SB::UpdatePanel(m_pCD, 100.0, Announced), 1.0f);
	EXPECT_EQ(m_pCD->m_HudPanelMode, 1537);
	EXPECT_EQ(m_pCD->m_HudPanelTime, 100.0);
	EXPECT_EQ(m_pCD->m_GuiEvents.Len(), 0); // the request is taken
	EXPECT_EQ(SB::UpdatePanel(m_pCD, 102.9, Announced), 1.0f);
	// Older than 3 s: the fade starts; the mode stays until it ends.
	EXPECT_NEAR(SB::UpdatePanel(m_pCD, 103.1, Announced), 1.0f, 1e-6f);
	EXPECT_NEAR(SB::UpdatePanel(m_pCD, 103.35, Announced), 0.5f, 1e-6f);
	EXPECT_EQ(m_pCD->m_HudPanelMode, 1537);
	EXPECT_EQ(SB::UpdatePanel(m_pCD, 103.6, Announced), 0.0f);
	EXPECT_EQ(m_pCD->m_HudPanelMode, SB::PANEL_NONE);
	EXPECT_EQ(m_pCD->m_HudPanelTime, 0.0);
	EXPECT_TRUE(Announced.Len() == 0);
}

TEST_F(CharStatusBar, ExpiryEndsADivinePanelAndAnAnnouncementNamesTheIcon)
{
	CStr Announced;
	m_pCD->m_GuiEvents.Add(CGuiEvent(0x20000 + 1024, 50.0));
	m_pCD->m_GuiEvents.Add(CGuiEvent(0x20100, 60.0));
	m_pCD->m_GuiEvents.Add(CGuiEvent(0x2000 + 16 * 2 + 3, 50.0));
	EXPECT_EQ(SB::UpdatePanel(m_pCD, 50.0, Announced), 1.0f);
	EXPECT_EQ(m_pCD->m_HudPanelMode, 1024);
	EXPECT_STREQ(Announced.Str(), "GUI_DIVINE2_3");
	ASSERT_EQ(m_pCD->m_GuiEvents.Len(), 1); // only the expiry stays
	EXPECT_EQ(m_pCD->m_GuiEvents[0].m_Event, 0x20100);
	EXPECT_EQ(SB::UpdatePanel(m_pCD, 59.0, Announced), 1.0f);
	EXPECT_NEAR(SB::UpdatePanel(m_pCD, 60.0, Announced), 1.0f, 1e-6f);
	EXPECT_EQ(m_pCD->m_GuiEvents.Len(), 1); // kept through the fade
	EXPECT_EQ(SB::UpdatePanel(m_pCD, 60.5, Announced), 0.0f);
	EXPECT_EQ(m_pCD->m_HudPanelMode, SB::PANEL_NONE);
	EXPECT_EQ(m_pCD->m_GuiEvents.Len(), 0);
}

// A refused press (a weapon event) shows the weapon panel for half a second; then the
// panel fades out over half a second and is gone, the event with it. Events of no kind
// the panel knows stay for whoever reads them.
TEST_F(CharStatusBar, AWeaponEventShowsThePanelHalfASecondThenItFades)
{
	CStr Announced;
	m_pCD->m_GuiEvents.Add(CGuiEvent(0x10000, 10.0));
	m_pCD->m_GuiEvents.Add(CGuiEvent(0x40, 10.0));
	const struct
	{
		fp64 m_t;
		fp32 m_Alpha;
		int m_Mode;
		int m_nEvents;
	} lFrames[] = {
		{10.0, 1.0f, 1540, 2},
		{10.4, 1.0f, 1540, 2},
		{10.6, 1.0f, 1540, 2}, // older than 0.5 s: the fade starts
		{10.85, 0.5f, 1540, 2}, // and goes on
		{11.0, 0.2f, 1540, 2},
		{11.1, 0.0f, SB::PANEL_NONE, 1}, // over: the weapon event goes, the other stays
		{11.5, 0.0f, SB::PANEL_NONE, 1},
	};
	for (const auto& f : lFrames)
	{
		EXPECT_NEAR(SB::UpdatePanel(m_pCD, f.m_t, Announced), f.m_Alpha, 1e-5f) << f.m_t;
		EXPECT_EQ(m_pCD->m_HudPanelMode, f.m_Mode) << f.m_t;
		EXPECT_EQ(m_pCD->m_GuiEvents.Len(), f.m_nEvents) << f.m_t;
	}
	EXPECT_EQ(m_pCD->m_GuiEvents[0].m_Event, 0x40);

	// An event already old when first seen, with no panel up: nothing shows, it goes.
	m_pCD->m_GuiEvents.Add(CGuiEvent(0x10000, 20.0));
	EXPECT_EQ(SB::UpdatePanel(m_pCD, 21.0, Announced), 0.0f);
	EXPECT_EQ(m_pCD->m_HudPanelMode, SB::PANEL_NONE);
	EXPECT_EQ(m_pCD->m_GuiEvents.Len(), 1);

	// A new refusal during the fade brings the panel back in full.
	m_pCD->m_GuiEvents.Add(CGuiEvent(0x10000, 30.0));
	EXPECT_EQ(SB::UpdatePanel(m_pCD, 30.0, Announced), 1.0f);
	EXPECT_NEAR(SB::UpdatePanel(m_pCD, 30.75, Announced), 1.0f, 1e-5f);
	EXPECT_NEAR(SB::UpdatePanel(m_pCD, 31.0, Announced), 0.5f, 1e-5f);
	m_pCD->m_GuiEvents.Add(CGuiEvent(0x10000, 31.0));
	EXPECT_EQ(SB::UpdatePanel(m_pCD, 31.05, Announced), 1.0f);
	EXPECT_EQ(m_pCD->m_HudPanelMode, 1540);
	EXPECT_TRUE(Announced.Len() == 0);
}

// The special-attack panel lights one button per special attack learned: 1 -> bit 4,
// 2 -> bit 2, 3 -> bit 8, 4 -> bit 1, each bit its own strip of the panel. An announced
// divine icon is drawn over it last, doubled.
TEST_F(CharStatusBar, SpecialPanelLightsTheButtonsOfTheLearnedAttacks)
{
	struct SRect
	{
		int m_x0, m_y0, m_x1, m_y1;
	};
	const struct
	{
		const char* m_pTemplate;
		std::vector<SRect> m_lButtons; // in the order of the bits 1, 2, 4, 8
	} lCases[] = {
		{"Duelist", {{0, 380, 100, 403}, {0, 450, 100, 480}}}, // attacks 1 and 4: bits 4 and 1
		{"Brawler", {{70, 380, 100, 480}, {0, 380, 23, 480}}}, // attacks 2 and 3: bits 2 and 8
		{"Peasant", {}},
	};
	m_P.m_lTextures["GUI_DIVINE3_2"] = {256, 256};
	for (const auto& c : lCases)
	{
		SCOPED_TRACE(c.m_pTemplate);
		ASSERT_TRUE(GiveRPG(m_pCD, 100.0f, 100.0f, 100.0f, c.m_pTemplate));
		m_pCD->m_HudPanelMode = SB::PANEL_NONE;
		m_pCD->m_GuiEvents.Clear();
		m_pCD->m_GuiEvents.Add(CGuiEvent(0x20000 + 1280, 1.0));
		m_pCD->m_GuiEvents.Add(CGuiEvent(0x2000 + 16 * 3 + 2, 1.0));
		m_P.m_lRects.clear();
		SB::DrawCampaign(m_spCopy, m_spClient, m_P, 1.0);
		EXPECT_EQ(m_pCD->m_HudPanelMode, 1280);
		const auto lPanel = m_P.RectsOf("GUI_SPECIAL_HUD");
		ASSERT_EQ(lPanel.size(), 1u);
		ExpectRect(lPanel[0], 0, 380, 100, 480, 0xff7f7f7f);
		const auto lButtons = m_P.RectsOf("GUI_SPECIAL_HUD_BUTTONS");
		ASSERT_EQ(lButtons.size(), c.m_lButtons.size());
		for (size_t i = 0; i < lButtons.size(); i++)
			ExpectRect(lButtons[i], c.m_lButtons[i].m_x0, c.m_lButtons[i].m_y0, c.m_lButtons[i].m_x1,
				c.m_lButtons[i].m_y1, 0xff7f7f7f);
		ASSERT_FALSE(m_P.m_lRects.empty());
		EXPECT_EQ(m_P.m_lRects.back().m_Tex, "GUI_DIVINE3_2");
		ExpectRect(m_P.m_lRects.back(), 0, 380, 100, 480, 0xfffefefe);
		EXPECT_TRUE(m_P.RectsOf("GUI_DIVINE_HUD").empty());
	}
}

TEST_F(CharStatusBar, CampaignBarsAtHalfHealthWithGodMode)
{
	ASSERT_TRUE(GiveRPG(m_pCD, 50.0f, 100.0f, 25.0f));
	m_pCD->m_CharFlags = 0x200;
	SB::DrawCampaign(m_spCopy, m_spClient, m_P, 0.0);
	ASSERT_EQ(m_P.m_lTexts.size(), 1u);
	EXPECT_EQ(m_P.m_lTexts[0].m_x, 15);
	EXPECT_EQ(m_P.m_lTexts[0].m_y, 457);
	EXPECT_EQ(m_P.m_lTexts[0].m_Text, "\xA7Z16God Mode");
	EXPECT_EQ(m_P.m_lTexts[0].m_Color, 0xff9999ffu);
	const auto lBkg = m_P.RectsOf("GUI_BAR_PLAYER_BKG");
	ASSERT_EQ(lBkg.size(), 1u);
	ExpectRect(lBkg[0], 0, 0, 256, 64, 0xff7f7f7f);
	const auto lBars = m_P.RectsOf("GUI_BAR_PLAYER");
	ASSERT_EQ(lBars.size(), 3u);
	ExpectRect(lBars[0], 49, 28, 49 + 93, 38, 0xff7f7f7f); // health 92.5 -> 93
	ExpectRect(lBars[1], 50, 39, 50 + 170, 49, 0xff7f7f7f);
	ExpectRect(lBars[2], 50, 50, 50 + 42, 60, 0xff7f7f7f); // mana 41.5 -> 42
	EXPECT_TRUE(m_P.RectsOf("GUI_BAR_TARGET").empty()); // no target
	EXPECT_TRUE(m_P.RectsOf("GUI_WEAPON_HUD").empty()); // no panel
}

TEST_F(CharStatusBar, InventoryIconsStackDownTheRightWithTheirCounts)
{
	CRPG_Object_Char* pRPG = GiveRPG(m_pCD, 100.0f, 100.0f, 100.0f);
	ASSERT_TRUE(pRPG);
	const struct
	{
		const char* m_pName;
		int m_iSurface, m_nItems;
	} lItems[] = {{"key1", 7, 1}, {"key2", 0, 1}, {"key3", 8, 3}, {"key4", 9, 12}}; // key2 has no icon
	for (const auto& It : lItems)
	{
		CRPG_Object_Item* pItem = pRPG->AddItem(It.m_pName);
		ASSERT_TRUE(pItem) << It.m_pName;
		pItem->m_iIconSurface = int16(It.m_iSurface);
		pItem->m_NumItems = It.m_nItems;
	}
	for (int iSurface : {7, 8, 9})
		m_P.m_lTextures["surface " + std::to_string(iSurface)] = {64, 64};
	SB::DrawCampaign(m_spCopy, m_spClient, m_P, 0.0);
	const int lY[3] = {75, 107, 139};
	for (int i = 0; i < 3; i++)
	{
		const auto lIcon = m_P.RectsOf("surface " + std::to_string(7 + i));
		ASSERT_EQ(lIcon.size(), 1u) << i;
		ExpectRect(lIcon[0], 583, lY[i], 615, lY[i] + 32, 0xff808080);
	}
	// Counts above 1, right-aligned to 583 (8 units a character here), shadow first.
	ASSERT_EQ(m_P.m_lTexts.size(), 4u);
	EXPECT_EQ(m_P.m_lTexts[0].m_Text, "3");
	EXPECT_EQ(m_P.m_lTexts[0].m_x, 576);
	EXPECT_EQ(m_P.m_lTexts[0].m_y, 108);
	EXPECT_EQ(m_P.m_lTexts[0].m_Color, 0xff402000u);
	EXPECT_EQ(m_P.m_lTexts[1].m_x, 575);
	EXPECT_EQ(m_P.m_lTexts[1].m_y, 107);
	EXPECT_EQ(m_P.m_lTexts[1].m_Color, 0xff808080u);
	EXPECT_EQ(m_P.m_lTexts[3].m_Text, "12");
	EXPECT_EQ(m_P.m_lTexts[3].m_x, 567);
	EXPECT_EQ(m_P.m_lTexts[3].m_y, 139);
}

TEST_F(CharStatusBar, SurvivalHasNoManaBarAndShowsTheGameScore)
{
	ASSERT_TRUE(GiveRPG(m_pCD, 50.0f, 100.0f, 25.0f));
	m_P.m_lTextures["GUI_HUD_PLAYER_SCORE"] = {100, 40};
	m_spClient->m_iGameObj = 4;
	m_spClient->m_lAnswers[0x14A] = 1234;
	SB::DrawSurvival(m_spCopy, m_spClient, m_P, 0.0);
	EXPECT_EQ(m_P.RectsOf("GUI_BAR_PLAYER").size(), 2u); // health and stamina
	const auto lScore = m_P.RectsOf("GUI_HUD_PLAYER_SCORE");
	ASSERT_EQ(lScore.size(), 1u);
	ExpectRect(lScore[0], 508, 408, 608, 448, 0xff7f7f7f);
	ASSERT_EQ(m_spClient->m_lMessages.size(), 1u);
	EXPECT_EQ(m_spClient->m_lMessages[0], std::make_pair(0x14A, 4));
	ASSERT_EQ(m_P.m_lTexts.size(), 1u);
	EXPECT_EQ(m_P.m_lTexts[0].m_Text, "\xA7Z16\xA7LSURVIVAL_SCORE\xA7p01234\xA7pq");
}

// Both bars write the God Mode line (with a font); without an RPG object they end there
// silently, with no bar, panel or score.
TEST_F(CharStatusBar, GodModeInBothBarsAndNothingMoreWithoutAnRPGObject)
{
	m_P.m_lTextures["GUI_HUD_PLAYER_SCORE"] = {100, 40};
	m_pCD->m_CharFlags = 0x200;
	m_pCD->m_GuiEvents.Add(CGuiEvent(0x20000 + 1536, 0.0));
	for (bool bSurvival : {false, true})
		for (bool bFont : {true, false})
		{
			SCOPED_TRACE(testing::Message() << bSurvival << " " << bFont);
			m_P.m_lRects.clear();
			m_P.m_lTexts.clear();
			m_P.m_bFont = bFont;
			if (bSurvival)
				SB::DrawSurvival(m_spCopy, m_spClient, m_P, 0.0);
			else
				SB::DrawCampaign(m_spCopy, m_spClient, m_P, 0.0);
			EXPECT_TRUE(m_P.m_lRects.empty());
			if (!bFont)
			{
				EXPECT_TRUE(m_P.m_lTexts.empty());
				continue;
			}
			ASSERT_EQ(m_P.m_lTexts.size(), 1u);
			EXPECT_EQ(m_P.m_lTexts[0].m_Text, "\xA7Z16God Mode");
			EXPECT_EQ(m_P.m_lTexts[0].m_x, 15);
			EXPECT_EQ(m_P.m_lTexts[0].m_y, 457);
			EXPECT_EQ(m_P.m_lTexts[0].m_Color, 0xff9999ffu);
		}
	// The panel's request waits for a frame with an RPG object.
	EXPECT_EQ(m_pCD->m_GuiEvents.Len(), 1);
	EXPECT_TRUE(m_spClient->m_lMessages.empty());

	// With one, survival writes the line first, then its score.
	ASSERT_TRUE(GiveRPG(m_pCD, 50.0f, 100.0f, 25.0f));
	m_P.m_bFont = true;
	m_P.m_lTexts.clear();
	SB::DrawSurvival(m_spCopy, m_spClient, m_P, 0.0);
	ASSERT_EQ(m_P.m_lTexts.size(), 2u);
	EXPECT_EQ(m_P.m_lTexts[0].m_Text, "\xA7Z16God Mode");
	EXPECT_EQ(m_P.m_lTexts[1].m_Text.compare(0, 4, "\xA7Z16"), 0);
}

TEST_F(CharStatusBar, ACutsceneKeepsThePanelTimeOnTheClock)
{
	// A weapon panel shown at 100 s, then a cutscene from 101 s to 110 s: each frame of
	// it sets the panel's time to the frame's, so the panel is still up at 112 s.
	ASSERT_TRUE(GiveRPG(m_pCD, 50.0f, 100.0f, 25.0f));
	CStr Announced;
	m_pCD->m_GuiEvents.Add(CGuiEvent(0x20000 + 1537, 100.0));
	EXPECT_EQ(SB::UpdatePanel(m_pCD, 100.0, Announced), 1.0f);
	m_spCopy->m_ClientFlags = CWObject_Character::CLIENTFLAGS_CUTSCENE;
	for (fp64 t = 101.0; t <= 110.0; t += 1.0)
	{
		SB::DrawCampaign(m_spCopy, m_spClient, m_P, t);
		EXPECT_EQ(m_pCD->m_HudPanelTime, t);
	}
	SB::DrawSurvival(m_spCopy, m_spClient, m_P, 110.5);
	EXPECT_EQ(m_pCD->m_HudPanelTime, 110.5);
	EXPECT_TRUE(m_P.m_lRects.empty());
	m_spCopy->m_ClientFlags = 0;
	EXPECT_EQ(SB::UpdatePanel(m_pCD, 112.0, Announced), 1.0f);
	EXPECT_EQ(m_pCD->m_HudPanelMode, 1537);

	// A time of -1 stays.
	m_pCD->m_HudPanelTime = -1.0;
	m_spCopy->m_ClientFlags = CWObject_Character::CLIENTFLAGS_CUTSCENE;
	SB::DrawCampaign(m_spCopy, m_spClient, m_P, 120.0);
	EXPECT_EQ(m_pCD->m_HudPanelTime, -1.0);
}

TEST_F(CharStatusBar, DeadNoclipOrCutsceneDrawNothing)
{
	ASSERT_TRUE(GiveRPG(m_pCD, 50.0f, 100.0f, 25.0f));
	m_pCD->m_CharFlags = 0x200;
	for (uint32 Flags : {0x40000u, 0x80000u, 0x4000000u})
	{
		m_spCopy->m_ClientFlags = Flags;
		SB::DrawCampaign(m_spCopy, m_spClient, m_P, 0.0);
		SB::DrawSurvival(m_spCopy, m_spClient, m_P, 0.0);
		EXPECT_TRUE(m_P.m_lRects.empty()) << Flags;
		EXPECT_TRUE(m_P.m_lTexts.empty()) << Flags;
	}
}

// A world client with a message window that notes what it is asked to show.
class CMessageWindowClient : public NCharClientTest::CTestClient, public IWClient_MessageWindow
{
public:
	std::vector<std::string> m_lShown; // "text|flags|seconds"
	void OpenMessageWindow(const CStr& _Text, int _Flags, fp32 _Seconds) override
	{
		m_lShown.push_back(std::string(_Text.Str()) + "|" + std::to_string(_Flags) + "|" + std::to_string(int(_Seconds)));
	}
};

TEST_F(CharStatusBar, UseInformationGoesToTheMessageWindowEveryFrameAndIsClosedOnce)
{
	ASSERT_TRUE(GiveRPG(m_pCD, 50.0f, 100.0f, 25.0f));
	TPtr<CMessageWindowClient> spWindow = new CMessageWindowClient;
	CAutoVar_Text252 Text;
	Text.Set("\xA7LUSE_DOOR");
	m_pCD->m_UseInfoText = Text;
	m_pCD->m_UseInfoFlags = int16(0x104);
	// Both bars hand it over, in a cutscene too (before anything else is decided).
	SB::DrawCampaign(m_spCopy, spWindow, m_P, 0.0);
	SB::DrawSurvival(m_spCopy, spWindow, m_P, 0.0);
	m_spCopy->m_ClientFlags = CWObject_Character::CLIENTFLAGS_CUTSCENE;
	SB::DrawCampaign(m_spCopy, spWindow, m_P, 0.0);
	const std::string Shown = "\xA7LUSE_DOOR|260|0";
	EXPECT_EQ(spWindow->m_lShown, std::vector<std::string>({Shown, Shown, Shown}));
	EXPECT_EQ(m_pCD->m_bUseInfoShown, 1);
	// The text is gone: one close with an empty text and flags -1, then nothing.
	m_pCD->m_UseInfoText = CAutoVar_Text252();
	spWindow->m_lShown.clear();
	SB::DrawCampaign(m_spCopy, spWindow, m_P, 0.0);
	SB::DrawCampaign(m_spCopy, spWindow, m_P, 0.0);
	EXPECT_EQ(spWindow->m_lShown, std::vector<std::string>({"|-1|0"}));
	EXPECT_EQ(m_pCD->m_bUseInfoShown, 0);
	// A world client without a message window shows nothing; the shown byte still follows.
	m_pCD->m_UseInfoText = Text;
	SB::DrawCampaign(m_spCopy, m_spClient, m_P, 0.0);
	EXPECT_EQ(m_pCD->m_bUseInfoShown, 1);
	EXPECT_TRUE(spWindow->m_lShown.size() == 1);
}

TEST_F(CharStatusBar, TargetBarOfAHalfHealthTargetAtTheTopRight)
{
	ASSERT_TRUE(GiveRPG(m_pCD, 100.0f, 100.0f, 100.0f));
	m_pCD->m_iTarget = 5;
	m_pCD->m_TargetHealth = uint8(128);
	SB::DrawCampaign(m_spCopy, m_spClient, m_P, 20.0); // fade begins: alpha 0
	m_P.m_lRects.clear();
	SB::DrawCampaign(m_spCopy, m_spClient, m_P, 20.25); // alpha 0.5: byte 127
	const auto lBars = m_P.RectsOf("GUI_BAR_TARGET");
	ASSERT_EQ(lBars.size(), 1u);
	const int x0 = 640 - 256;
	ExpectRect(lBars[0], x0 + 221 - 93, 0, x0 + 221, 38, 0x7f7f7f7f);
}

TEST_F(CharStatusBar, WeaponPanelDoublesTheSelectedMarkerOfTheWeaponsHeld)
{
	CRPG_Object_Char* pRPG = GiveRPG(m_pCD, 100.0f, 100.0f, 100.0f);
	ASSERT_TRUE(pRPG);
	ASSERT_TRUE(pRPG->AddItem("sword"));
	ASSERT_TRUE(pRPG->AddItem("axe"));
	m_pCD->m_GuiEvents.Add(CGuiEvent(0x20000 + 1538, 1.0)); // the axe
	SB::DrawCampaign(m_spCopy, m_spClient, m_P, 1.0);
	const auto lPanel = m_P.RectsOf("GUI_WEAPON_HUD");
	ASSERT_EQ(lPanel.size(), 1u);
	ExpectRect(lPanel[0], 0, 380, 100, 480, 0xff7f7f7f);
	// Channels 0x7f halved to 0x3f, doubled to 0xfe; alpha kept.
	EXPECT_EQ(m_P.RectsOf("GUI_WEAPON_HUD_SWORD").at(0).m_Color, 0xff3f3f3fu);
	EXPECT_EQ(m_P.RectsOf("GUI_WEAPON_HUD_AXE").at(0).m_Color, 0xfffefefeu);
	EXPECT_TRUE(m_P.RectsOf("GUI_WEAPON_HUD_MACE").empty()); // not held
	EXPECT_TRUE(m_P.RectsOf("GUI_WEAPON_HUD_BOW").empty());
}

TEST_F(CharStatusBar, DivinePanelShowsTheLearnedPowerFaintlyWithItsButton)
{
	CRPG_Object_Char* pRPG = GiveRPG(m_pCD, 100.0f, 100.0f, 100.0f, "Knight");
	ASSERT_TRUE(pRPG);
	ASSERT_EQ(pRPG->GetSkillLevel(13), 2);
	m_pCD->m_GuiEvents.Add(CGuiEvent(0x20000 + 1024, 1.0));
	SB::DrawCampaign(m_spCopy, m_spClient, m_P, 1.0);
	ASSERT_EQ(m_P.RectsOf("GUI_DIVINE_HUD").size(), 1u);
	const auto lButtons = m_P.RectsOf("GUI_DIVINE_HUD_BUTTONS");
	ASSERT_EQ(lButtons.size(), 1u); // power 1: bit 2
	ExpectRect(lButtons[0], 70, 380, 100, 480, 0xff7f7f7f);
	const auto lIcon = m_P.RectsOf("GUI_DIVINE1_2");
	ASSERT_EQ(lIcon.size(), 1u);
	ExpectRect(lIcon[0], 0, 380, 100, 480, 0x667f7f7f); // alpha 0.4 x 255 = 102
}

TEST_F(CharStatusBar, DivinePanelShowsAPendingLevelInFullOverTheLevel)
{
	CRPG_Object_Char* pRPG = GiveRPG(m_pCD, 100.0f, 100.0f, 100.0f, "Knight");
	ASSERT_TRUE(pRPG);
	ASSERT_EQ(pRPG->GetSkillLevel(13), 2);
	ASSERT_EQ(pRPG->GetSkillLevel(15), 0);
	// Only the divine powers keep a pending level, held within 0..3.
	const struct
	{
		int m_Skill, m_Set, m_Read;
	} lCases[] = {{13, 3, 3}, {15, 1, 1}, {14, 7, 3}, {16, -2, 0}, {12, 2, 0}, {17, 2, 0}};
	for (const auto& Case : lCases)
	{
		pRPG->SetPendingSkillLevel(Case.m_Skill, Case.m_Set);
		EXPECT_EQ(pRPG->GetPendingSkillLevel(Case.m_Skill), Case.m_Read) << Case.m_Skill;
	}
	m_pCD->m_GuiEvents.Add(CGuiEvent(0x20000 + 1024, 1.0));
	SB::DrawCampaign(m_spCopy, m_spClient, m_P, 1.0);
	// Power 1 (skill 13): its level faintly, then its pending level in the panel colour;
	// power 2 (skill 15) has no level, so its pending level shows nothing.
	const auto lLevel = m_P.RectsOf("GUI_DIVINE1_2");
	ASSERT_EQ(lLevel.size(), 1u);
	const auto lPending = m_P.RectsOf("GUI_DIVINE1_3");
	ASSERT_EQ(lPending.size(), 1u);
	ExpectRect(lPending[0], 0, 380, 100, 480, 0xff7f7f7f);
	auto At = [&](const char* _pTex) {
		for (size_t i = 0; i < m_P.m_lRects.size(); i++)
			if (m_P.m_lRects[i].m_Tex == _pTex)
				return int(i);
		return -1;
	};
	EXPECT_GT(At("GUI_DIVINE1_3"), At("GUI_DIVINE1_2"));
	EXPECT_TRUE(m_P.RectsOf("GUI_DIVINE2_1").empty());
	// Outside the divine mode no pending level is drawn.
	m_P.m_lRects.clear();
	m_pCD->m_GuiEvents.Add(CGuiEvent(0x20000 + 1538, 2.0));
	SB::DrawCampaign(m_spCopy, m_spClient, m_P, 2.0);
	EXPECT_TRUE(m_P.RectsOf("GUI_DIVINE1_3").empty());
}

TEST_F(CharStatusBar, TwoPlayerTargetBarsFillLeftwards)
{
	ASSERT_TRUE(GiveRPG(m_pCD, 100.0f, 50.0f, 0.0f));
	TPtr<CWObject_Client> spOther = NewCopy(5, "Character");
	CWO_Character_ClientData* pOther = CWObject_Character::GetClientData(spOther.Get());
	ASSERT_TRUE(GiveRPG(pOther, 50.0f, 25.0f, 0.0f));
	m_pCD->m_iTarget = 5;
	SB::DrawTwoPlayer(m_spCopy, m_spClient, m_P);
	const auto lMine = m_P.RectsOf("GUI_BAR_PLAYER1");
	ASSERT_EQ(lMine.size(), 2u);
	ExpectRect(lMine[0], 49, 28, 49 + 185, 38, 0xff7f7f7f);
	ExpectRect(lMine[1], 50, 39, 50 + 85, 49, 0xff7f7f7f);
	const auto lBkg = m_P.RectsOf("GUI_BAR_PLAYER2_BKG");
	ASSERT_EQ(lBkg.size(), 1u);
	ExpectRect(lBkg[0], 384, 0, 640, 64, 0xff7f7f7f);
	const auto lTheirs = m_P.RectsOf("GUI_BAR_PLAYER2");
	ASSERT_EQ(lTheirs.size(), 2u);
	ExpectRect(lTheirs[0], 384 + 234 - 93, 28, 384 + 283, 38, 0xff7f7f7f); // 92.5 -> 93
	ExpectRect(lTheirs[1], 384 + 220 - 43, 39, 384 + 270, 49, 0xff7f7f7f); // 42.5 -> 43
}

TEST_F(CharStatusBar, TheBowPanelShowsTheArrowTextureAndCount)
{
	// Campaign or survival, arrows held, a weapon event active: the bow texture and the
	// count text (placed for a 128 x 128 texture at (542 + 73, 367 + 135)).
	const struct
	{
		bool m_bSurvival;
		int m_nArrows;
		bool m_bWeaponEvent;
		const char* m_pTexture;
	} lCases[] = {
		{false, 7, true, "GUI_BOW_HUD_ARROWS"},
		{false, 0, false, "GUI_BOW_HUD_ARROWS"},
		{false, 0, true, "GUI_BOW_HUD_NOARROWS"},
		{true, 0, true, "GUI_BOW_HUD_ARROWS"}, // survival always shows the arrows
		{true, 12, false, "GUI_BOW_HUD_ARROWS"},
	};
	m_P.m_lTextures["GUI_BOW_HUD_ARROWS"] = {128, 128};
	m_P.m_lTextures["GUI_BOW_HUD_NOARROWS"] = {128, 128};
	for (const auto& c : lCases)
	{
		SCOPED_TRACE(testing::Message() << c.m_bSurvival << " " << c.m_nArrows << " " << c.m_bWeaponEvent);
		CRPG_Object_Char* pRPG = GiveRPG(m_pCD, 100.0f, 100.0f, 100.0f);
		ASSERT_TRUE(pRPG);
		ASSERT_TRUE(pRPG->AddItem("bow"));
		if (c.m_nArrows)
		{
			CRPG_Object_Item* pArrows = pRPG->AddItem("arrows", 1, true);
			ASSERT_TRUE(pArrows);
			pArrows->m_NumItems = c.m_nArrows;
		}
		ASSERT_EQ(pRPG->GetNumArrows(), c.m_nArrows);
		m_pCD->m_HudPanelMode = SB::PANEL_NONE;
		m_pCD->m_HudPanelTime = 0.0;
		m_pCD->m_GuiEvents.Clear();
		m_pCD->m_GuiEvents.Add(CGuiEvent(0x20000 + 1536, 5.0));
		if (c.m_bWeaponEvent)
			m_pCD->m_GuiEvents.Add(CGuiEvent(0x10000, 5.0));
		m_P.m_lRects.clear();
		m_P.m_lTexts.clear();
		if (c.m_bSurvival)
			SB::DrawSurvival(m_spCopy, m_spClient, m_P, 5.0);
		else
			SB::DrawCampaign(m_spCopy, m_spClient, m_P, 5.0);
		const auto lBow = m_P.RectsOf(c.m_pTexture);
		ASSERT_EQ(lBow.size(), 1u);
		ExpectRect(lBow[0], 542, 367, 670, 495, 0xff7f7f7f);
		EXPECT_EQ(m_P.RectsOf("GUI_WEAPON_HUD_BOW").at(0).m_Color, 0xfffefefeu); // the bow is selected
		ASSERT_EQ(m_P.m_lTexts.size(), 1u);
		EXPECT_EQ(m_P.m_lTexts[0].m_Text, "\xA7Z16" + std::to_string(c.m_nArrows));
		EXPECT_EQ(m_P.m_lTexts[0].m_x, 542 + 73);
		EXPECT_EQ(m_P.m_lTexts[0].m_y, 367 + 135);
		EXPECT_EQ(m_P.m_lTexts[0].m_Color, 0xff9999ffu);
	}
}

// The bars drawn through the render core's 2D utility onto a recording render context:
// every rectangle that reaches the context, in screen pixels, with its texture and
// colour.
class CharStatusBarOnScreen : public CharStatusBar
{
public:
	std::unique_ptr<NTestSupport::CRenderEnv> m_pEnv;
	std::unique_ptr<NTestSupport::CSurfaceContextScope> m_pSC;
	spCTextureContainer_Plain m_spTextures;
	std::unique_ptr<NTestSupport::CRecordingRC> m_pRC;
	CRC_Viewport m_VP;
	spCRC_Util2D m_spU;

	void SetUp() override
	{
		CharStatusBar::SetUp();
		// The target's bars reach 283 units into its background: one wider than that
		// (textures are powers of two).
		m_P.m_lTextures["GUI_BAR_PLAYER2_BKG"] = {512, 64};
		m_P.m_lTextures["GUI_BAR_PLAYER2"] = {512, 64};
		m_P.m_lTextures["GUI_HUD_PLAYER_SCORE"] = {128, 32};
		m_pEnv = std::make_unique<NTestSupport::CRenderEnv>();
		m_pSC = std::make_unique<NTestSupport::CSurfaceContextScope>();
		m_spTextures = new CTextureContainer_Plain;
		for (const auto& Tex : m_P.m_lTextures)
			m_spTextures->AddTexture(NTextureTest::MakeImage(Tex.second.m_W, Tex.second.m_H, IMAGE_FORMAT_RGBA32,
										 [](int, int) { return CPixel32(0xFFFFFFFF); }),
				CTC_TextureProperties(), 1, Tex.first.c_str());
		m_pRC = std::make_unique<NTestSupport::CRecordingRC>();
		m_pRC->Create(nullptr, nullptr);
		m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		m_spU = new CRC_Util2D;
		m_spU->Begin(m_pRC.get(), &m_VP, nullptr);
		m_pRC->ClearCalls();
	}
	void TearDown() override
	{
		m_spU = nullptr;
		m_pRC.reset();
		m_spTextures = nullptr;
		m_pSC.reset();
		m_pEnv.reset();
		CharStatusBar::TearDown();
	}
	struct CDrawn
	{
		std::string m_Tex;
		int m_x0, m_y0, m_x1, m_y1;
		uint32 m_Color;
		bool operator==(const CDrawn& _o) const
		{
			return m_Tex == _o.m_Tex && m_x0 == _o.m_x0 && m_y0 == _o.m_y0 && m_x1 == _o.m_x1 && m_y1 == _o.m_y1 &&
				   m_Color == _o.m_Color;
		}
	};
	std::vector<CDrawn> Drawn()
	{
		std::map<int, std::string> lNames;
		for (const auto& Tex : m_P.m_lTextures)
			lNames[m_pEnv->m_spTC->GetTextureID(Tex.first.c_str())] = Tex.first;
		const CMat4Dfp32& T = *m_spU->GetTransform();
		auto Pixel = [&](fp32 _v, int _Axis) { return int(std::lround((_v - T.k[3][_Axis]) / T.k[_Axis][_Axis])); };
		std::vector<CDrawn> l;
		for (const NTestSupport::CRCCall& c : m_pRC->Calls("Render_IndexedTriangles"))
		{
			if (c.m_lV.size() != 4 || !c.m_lCol.empty()) // text comes with a colour per corner
				continue;
			const int iTex = c.m_Attrib.m_TextureID[0];
			l.push_back({lNames.count(iTex) ? lNames[iTex] : std::to_string(iTex), Pixel(c.m_lV[0].k[0], 0),
				Pixel(c.m_lV[0].k[1], 1), Pixel(c.m_lV[2].k[0], 0), Pixel(c.m_lV[2].k[1], 1), c.m_Color});
		}
		return l;
	}
	// The first corner of every text draw, in screen pixels, with its colour.
	std::vector<std::vector<int>> TextDraws()
	{
		const CMat4Dfp32& T = *m_spU->GetTransform();
		std::vector<std::vector<int>> l;
		for (const NTestSupport::CRCCall& c : m_pRC->Calls("Render_IndexedTriangles"))
			if (!c.m_lCol.empty() && !c.m_lV.empty())
				l.push_back({int(std::lround((c.m_lV[0].k[0] - T.k[3][0]) / T.k[0][0])),
					int(std::lround((c.m_lV[0].k[1] - T.k[3][1]) / T.k[1][1])), int(c.m_lCol[0])});
		return l;
	}
};

// A map data whose only font is "Quendal", the test font, and whose surfaces are the
// ones a test puts in by resource index.
class CFontMapData : public CMapData
{
public:
	spCRC_Font m_spFont = NTestSupport::MakeTestFont(10);
	std::map<int, TPtr<CXW_Surface>> m_lspSurfaces;
	int GetResourceIndex_XFC(const char* _pName) override { return CStr(_pName).CompareNoCase("Quendal") == 0 ? 1 : 0; }
	CRC_Font* GetResource_XFC(int _iRc) override { return (_iRc == 1) ? m_spFont.Get() : nullptr; }
	CXW_Surface* GetResource_Surface(int _iRc) override
	{
		auto It = m_lspSurfaces.find(_iRc);
		return (It != m_lspSurfaces.end()) ? It->second.Get() : nullptr;
	}
};

std::ostream& operator<<(std::ostream& _s, const CharStatusBarOnScreen::CDrawn& _d)
{
	return _s << _d.m_Tex << " (" << _d.m_x0 << ", " << _d.m_y0 << ")-(" << _d.m_x1 << ", " << _d.m_y1 << ") "
			  << std::hex << _d.m_Color << std::dec;
}

TEST_F(CharStatusBarOnScreen, TwoPlayerBarsReachTheScreen)
{
	ASSERT_TRUE(GiveRPG(m_pCD, 100.0f, 50.0f, 0.0f));
	TPtr<CWObject_Client> spOther = NewCopy(5, "Character");
	ASSERT_TRUE(GiveRPG(CWObject_Character::GetClientData(spOther.Get()), 50.0f, 25.0f, 0.0f));
	m_pCD->m_iTarget = 5;
	CWObject_Character::OnClientRenderStatusBarTwoPlayer(m_spCopy, m_spClient, m_spU);
	const uint32 C = 0xff7f7f7f;
	const int x0 = 640 - 512;
	const std::vector<CDrawn> lWant = {
		{"GUI_BAR_PLAYER1_BKG", 0, 0, 256, 64, C},
		{"GUI_BAR_PLAYER1", 49, 28, 49 + 185, 38, C},
		{"GUI_BAR_PLAYER1", 50, 39, 50 + 85, 49, C},
		{"GUI_BAR_PLAYER2_BKG", x0, 0, 640, 64, C},
		{"GUI_BAR_PLAYER2", x0 + 234 - 93, 28, x0 + 283, 38, C},
		{"GUI_BAR_PLAYER2", x0 + 220 - 43, 39, x0 + 270, 49, C},
	};
	EXPECT_EQ(Drawn(), lWant);

	// Without a 2D utility, or without an object, nothing is drawn.
	m_pRC->ClearCalls();
	CWObject_Character::OnClientRenderStatusBarTwoPlayer(m_spCopy, m_spClient, nullptr);
	CWObject_Character::OnClientRenderStatusBarTwoPlayer(nullptr, m_spClient, m_spU);
	EXPECT_TRUE(Drawn().empty());
}

TEST_F(CharStatusBarOnScreen, TheBowTextureIsCutByTheScreenAndItsCountIsBoxed)
{
	CRPG_Object_Char* pRPG = GiveRPG(m_pCD, 100.0f, 100.0f, 100.0f);
	ASSERT_TRUE(pRPG);
	ASSERT_TRUE(pRPG->AddItem("bow"));
	CRPG_Object_Item* pArrows = pRPG->AddItem("arrows", 1, true);
	ASSERT_TRUE(pArrows);
	pArrows->m_NumItems = 7;
	m_pCD->m_GuiEvents.Add(CGuiEvent(0x20000 + 1536, 5.0));
	// The count is placed for the texture's size: a 256 x 256 image puts it at
	// (542 + 36, 367 + 67), on the screen.
	m_spTextures->AddTexture(NTextureTest::MakeImage(256, 256, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xFFFFFFFF); }),
		CTC_TextureProperties(), 1, "GUI_BOW_HUD_ARROWS");
	m_P.m_lTextures["GUI_BOW_HUD_ARROWS"] = {256, 256};
	TPtr<CFontMapData> spFonts = new CFontMapData;
	spCMapData spKept = m_spClient->m_spMapData;
	m_spClient->m_spMapData = spFonts.Get();
	CWObject_Character::OnClientRenderStatusBarSurvival(m_spCopy, m_spClient, m_spU);
	m_spClient->m_spMapData = spKept;
	const std::vector<CDrawn> lDrawn = Drawn();
	const uint32 C = 0xff7f7f7f;
	const CDrawn Bow = {"GUI_BOW_HUD_ARROWS", 542, 367, 640, 480, C}; // (542, 367)-(670, 495) cut at the edge
	EXPECT_NE(std::find(lDrawn.begin(), lDrawn.end(), Bow), lDrawn.end());
	const std::vector<std::vector<int>> lTexts = TextDraws();
	bool bCount = false;
	for (const std::vector<int>& t : lTexts)
		bCount |= t[0] >= 542 + 36 && t[0] < 542 + 36 + 40 && t[1] >= 367 + 67 && uint32(t[2]) == 0xff9999ffu;
	EXPECT_TRUE(bCount);
}

TEST_F(CharStatusBarOnScreen, InventoryIconsAreTheMapDatasSurfaces)
{
	// Item icons name surface resources of the map data. Resource 9 is a surface whose
	// mapping layer is a 64 x 64 texture; resource 3 is no surface, though texture ID 3
	// exists: that icon is left out and the next one takes its place.
	CRPG_Object_Char* pRPG = GiveRPG(m_pCD, 100.0f, 100.0f, 100.0f);
	ASSERT_TRUE(pRPG);
	bool bTexture3 = false;
	for (const auto& Tex : m_P.m_lTextures)
		bTexture3 |= m_pEnv->m_spTC->GetTextureID(Tex.first.c_str()) == 3;
	ASSERT_TRUE(bTexture3);
	m_spTextures->AddTexture(NTextureTest::MakeImage(64, 64, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xFFFFFFFF); }),
		CTC_TextureProperties(), 1, "ICON_KEY");
	TPtr<CFontMapData> spMapData = new CFontMapData;
	TPtr<CXW_Surface> spSurf = new CXW_Surface;
	spSurf->m_Name = "ICON_KEY";
	spSurf->SetNumSequences(1);
	spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
	CXW_SurfaceLayer Layer;
	Layer.m_Flags = XW_LAYERFLAGS_MAPPINGREFERENCE;
	Layer.m_TextureID = m_pEnv->m_spTC->GetTextureID("ICON_KEY");
	spSurf->GetBaseFrame()->m_lTextures.Add(Layer);
	spMapData->m_lspSurfaces[9] = spSurf;
	const struct
	{
		const char* m_pName;
		int m_iSurface;
	} lItems[] = {{"key1", 3}, {"key2", 9}};
	for (const auto& It : lItems)
	{
		CRPG_Object_Item* pItem = pRPG->AddItem(It.m_pName);
		ASSERT_TRUE(pItem) << It.m_pName;
		pItem->m_iIconSurface = int16(It.m_iSurface);
	}
	spCMapData spKept = m_spClient->m_spMapData;
	m_spClient->m_spMapData = spMapData.Get();
	CWObject_Character::OnClientRenderStatusBar(m_spCopy, m_spClient, m_spU);
	m_spClient->m_spMapData = spKept;
	std::vector<CDrawn> lIcons;
	for (const CDrawn& d : Drawn())
		if (d.m_x0 >= 583)
			lIcons.push_back(d);
	// Drawn without a texture of its own here (a surface draws through the frame's
	// render list), at the first icon place.
	const std::vector<CDrawn> lWant = {{"0", 583, 75, 615, 107, 0xff808080}};
	EXPECT_EQ(lIcons, lWant);
}

TEST_F(CharStatusBarOnScreen, SurvivalBarsAndTheScorePanelReachTheScreen)
{
	ASSERT_TRUE(GiveRPG(m_pCD, 50.0f, 100.0f, 25.0f));
	m_spClient->m_iGameObj = 4;
	m_spClient->m_lAnswers[0x14A] = 1234;
	CWObject_Character::OnClientRenderStatusBarSurvival(m_spCopy, m_spClient, m_spU);
	const uint32 C = 0xff7f7f7f;
	const std::vector<CDrawn> lWant = {
		{"GUI_BAR_PLAYER_BKG", 0, 0, 256, 64, C},
		{"GUI_BAR_PLAYER", 49, 28, 49 + 93, 38, C},
		{"GUI_BAR_PLAYER", 50, 39, 50 + 170, 49, C},
		{"GUI_HUD_PLAYER_SCORE", 608 - 128, 448 - 32, 608, 448, C},
	};
	EXPECT_EQ(Drawn(), lWant);
	// The map data has no "Quendal" font: the score is asked for, no text is drawn.
	EXPECT_EQ(m_spClient->m_lMessages, (std::vector<std::pair<int, int>> {{0x14A, 4}}));
	EXPECT_TRUE(TextDraws().empty());

	// With the font the score's text starts at the panel's top-left corner, in the bar colour.
	TPtr<CFontMapData> spFonts = new CFontMapData;
	spCMapData spKept = m_spClient->m_spMapData;
	m_spClient->m_spMapData = spFonts.Get();
	m_pRC->ClearCalls();
	CWObject_Character::OnClientRenderStatusBarSurvival(m_spCopy, m_spClient, m_spU);
	m_spClient->m_spMapData = spKept;
	EXPECT_EQ(Drawn(), lWant);
	const std::vector<std::vector<int>> lTexts = TextDraws();
	ASSERT_FALSE(lTexts.empty());
	EXPECT_EQ(lTexts[0][0], 608 - 128);
	EXPECT_GE(lTexts[0][1], 448 - 32);
	EXPECT_EQ(uint32(lTexts[0][2]), C);

	// In a cutscene nothing is drawn.
	m_pRC->ClearCalls();
	m_spCopy->m_ClientFlags = CWObject_Character::CLIENTFLAGS_CUTSCENE;
	CWObject_Character::OnClientRenderStatusBarSurvival(m_spCopy, m_spClient, m_spU);
	CWObject_Character::OnClientRenderStatusBarSurvival(m_spCopy, m_spClient, nullptr);
	EXPECT_TRUE(Drawn().empty());
}
} // namespace
