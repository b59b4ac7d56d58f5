// The in-game item list's rows drawn on the recording render context.
#include "GuiTestSupport.h"

#include "MWinCtrlMod_InGameLists.h"

#include "MRC_Util2D.h"
#include "Misc/MRegistry.h"

#include <cmath>

using namespace NGuiTest;

namespace
{
class GuiInGameLists : public GuiTest
{
public:
	TPtr<CMWnd> m_spWnd;
	CMWnd_K7ItemList* List()
	{
		m_spWnd = Make("*WINDOW Main\n{\n\t*CLASSNAME K7ItemList\n\t*RGN \"0,0,200,64\"\n\t*COLOR_BG 0x102030\n"
					   "\t*COLOR_ALPHA 128\n\t*COLOR_CUSTOM0 \"0xFF0000,0x00FF00\"\n\t*COLOR_CUSTOM1 \"0,0x000077\"\n}\n");
		return dynamic_cast<CMWnd_K7ItemList*>(m_spWnd.Get());
	}
	void PaintRow(CMWnd_SimpleList* _pList, int _i, const CRct& _Row)
	{
		m_spUtil->Begin(&m_RC, &m_VP, nullptr);
		m_RC.ClearCalls();
		_pList->PaintItem(m_spUtil, CClipRect(0, 0, 640, 480), _Row, _i);
		m_spUtil->End();
	}
	int Draws(uint32 _Color)
	{
		int n = 0;
		for (const auto& c : m_RC.m_lCalls)
			if (c.m_Name.compare(0, 7, "Render_") == 0 && !c.m_lV.empty())
				n += ((c.m_lCol.empty() ? c.m_Color : c.m_lCol[0]) == _Color) ? 1 : 0;
		return n;
	}
	// The bounds of everything drawn in the colour.
	CRct Drawn(uint32 _Color)
	{
		fp32 x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
		for (const auto& c : m_RC.m_lCalls)
		{
			if (c.m_Name.compare(0, 7, "Render_") != 0 || c.m_lV.empty())
				continue;
			const uint32 Col = c.m_lCol.empty() ? c.m_Color : c.m_lCol[0];
			if (Col != _Color)
				continue;
			// The 2D utility draws in view space; a 640 x 480 view of field of view 90
			// puts (x, y, z) at (320 + 320 x / z, 240 + 320 y / z).
			for (const CVec3Dfp32& v : c.m_lV)
			{
				const fp32 sx = 320.0f + 320.0f * v[0] / v[2], sy = 240.0f + 320.0f * v[1] / v[2];
				x0 = std::min(x0, sx);
				y0 = std::min(y0, sy);
				x1 = std::max(x1, sx);
				y1 = std::max(y1, sy);
			}
		}
		return CRct(int(x0 + 0.5f), int(y0 + 0.5f), int(x1 + 0.5f), int(y1 + 0.5f));
	}
};

TEST_F(GuiInGameLists, RowsAlternateTheirBackgroundAndSplitTheNameIntoTwoColumns)
{
	CMWnd_K7ItemList* pList = List();
	ASSERT_TRUE(pList);
	spCRegistry spReg = new CRegistry_Dynamic;
	spReg->AddKey("a,b", CStr(""));
	pList->SetListRegistry(spReg);
	pList->SetNumItems(2);
	pList->SetCursor(1);

	PaintRow(pList, 0, CRct(0, 0, 200, 32));
	const CRct Bg0 = Drawn(0x80102030);
	EXPECT_EQ(Bg0.x0, 0);
	EXPECT_EQ(Bg0.x1, 200);
	// The text colour carries the alpha too: "a" from x 2, "b" from 200 - 50.
	const CRct Text = Drawn(0x80FF0000);
	ASSERT_LT(Text.x0, Text.x1);
	EXPECT_GE(Text.x0, 2);
	EXPECT_LT(Text.x0, 12);
	EXPECT_GT(Text.x1, 150);
	EXPECT_LE(Text.x1, 170);
	EXPECT_EQ(Draws(0xFF808080), 0); // not the cursor row

	// Row 1 is lighter by 0x010101, has no child ("Item 1" from x 2) and is the cursor
	// row with its grey frame.
	PaintRow(pList, 1, CRct(0, 32, 200, 64));
	EXPECT_EQ(Drawn(0x80112131).y0, 32);
	const CRct Item = Drawn(0x80FF0000);
	ASSERT_LT(Item.x0, Item.x1);
	EXPECT_GE(Item.x0, 2);
	EXPECT_EQ(Item.x1, 2 + 6 * 20); // six characters of the test font at size 20
	const CRct Frame = Drawn(0xFF808080);
	EXPECT_EQ(Frame.x0, 0);
	EXPECT_EQ(Frame.y0, 32);
	EXPECT_GE(Frame.x1, 198);

	// A selected row takes the selection colours.
	pList->SelectItem(0);
	PaintRow(pList, 0, CRct(0, 0, 200, 32));
	EXPECT_GT(Draws(0x80000077), 0);
	EXPECT_GT(Draws(0x8000FF00), 0);
	EXPECT_EQ(Draws(0x80102030), 0);
}
TEST_F(GuiInGameLists, TheCharacterBarPulsesBetween15And27AndTheCurrentRowGlows)
{
	m_spWnd = Make("*WINDOW Main\n{\n\t*CLASSNAME K7CharacterList\n\t*RGN \"0,0,200,64\"\n}\n");
	CMWnd_K7CharacterList* pList = dynamic_cast<CMWnd_K7CharacterList*>(m_spWnd.Get());
	ASSERT_TRUE(pList);
	EXPECT_EQ(pList->m_nItems, 0); // no REGISTRY file
	for (const char* pName : {"Knight", "Rogue"})
	{
		CListItem_Char Item;
		Item.m_Key = CStr("PLAYER_") + pName;
		Item.m_CharName = pName;
		pList->AddItem(Item);
	}
	pList->SetCursor(1);

	// sin(4t) = -1 at t = 3 pi / 8 and 1 at t = pi / 8: (0 or 2) x 128 x 0.05 + 15.
	const fp64 Pi = 3.14159265358979323846;
	EXPECT_EQ(CMWnd_K7CharacterList::BarAlpha(3.0 * Pi / 8.0), 15);
	EXPECT_EQ(CMWnd_K7CharacterList::BarAlpha(Pi / 8.0), 27);
	for (int k = 0; k < 50; k++)
	{
		EXPECT_GE(CMWnd_K7CharacterList::BarAlpha(k * 0.37), 15);
		EXPECT_LE(CMWnd_K7CharacterList::BarAlpha(k * 0.37), 27);
	}
	m_Clock.Set(Pi / 8.0);
	m_spUtil->Begin(&m_RC, &m_VP, nullptr);
	m_RC.ClearCalls();
	pList->PaintItems(m_spUtil, CClipRect(0, 0, 640, 480), CRct(0, 0, 200, 64));
	m_spUtil->End();
	ASSERT_GT(Draws(0x1BFFFFFF), 0);
	const CRct Bar = Drawn(0x1BFFFFFF);
	EXPECT_EQ(Bar.x0, 0);
	EXPECT_EQ(Bar.x1, 200);
	EXPECT_EQ(Bar.y0, 16); // row 1 of 16 pixels
	EXPECT_EQ(Bar.y1, 32);

	// The glow: four copies at +-1 and +-2 in the faint colour, two at +-3 in the other.
	PaintRow(pList, 1, CRct(0, 16, 200, 32));
	const int nFaint = Draws(0x08C0C0FF), nStrong = Draws(0x18C0C0FF);
	ASSERT_GT(nStrong, 0);
	EXPECT_EQ(nFaint, 2 * nStrong);
	EXPECT_EQ(Drawn(0x08C0C0FF).x0, Drawn(0x18C0C0FF).x0 + 1);
	EXPECT_EQ(Drawn(0x08C0C0FF).x1, Drawn(0x18C0C0FF).x1 - 1);
	// Row 0 is not current: no glow.
	PaintRow(pList, 0, CRct(0, 0, 200, 16));
	EXPECT_EQ(Draws(0x08C0C0FF) + Draws(0x18C0C0FF), 0);
}

// The pulsing text colour: alpha = min(255, trunc(((sin(t rate 5 + seed 15) 127 + 128) amplitude) 0.2 + 50)).
uint32 Pulsing(fp64 _t, fp32 _Amplitude, fp32 _Rate, int _Seed, uint32 _Rgb)
{
	const fp64 s = (std::sin(_t * _Rate * 5.0 + _Seed * 15.0) * 127.0 + 128.0) * _Amplitude;
	return (std::min(255u, uint32(int(s * 0.2 + 50.0))) << 24) | (_Rgb & 0xFFFFFF);
}

TEST_F(GuiInGameLists, TheCharacterListsPressModeFocusesItsTargetOnSelection)
{
	m_spWnd = Make(R"(*WINDOW Main
{
	*CLASSNAME GuiProbe
	*RGN "0,0,640,480"
	*WINDOW Focusing
	{
		*CLASSNAME K7CharacterList
		*RGN "0,0,200,64"
		*ONPRESS "FOCUS,Next"
		*LISTSPACING 24
	}
	*WINDOW Scripted
	{
		*CLASSNAME K7CharacterList
		*RGN "0,100,200,64"
		*ONPRESS "SCRIPT,Next"
	}
	*WINDOW Numbered
	{
		*CLASSNAME K7CharacterList
		*ONPRESS "7,x"
	}
	*WINDOW Next
	{
		*CLASSNAME Text
		*RGN "0,200,100,20"
	}
}
)");
	ASSERT_TRUE(m_spWnd);
	CMWnd_K7CharacterList* pFocusing = dynamic_cast<CMWnd_K7CharacterList*>(m_spWnd->FindItem("Focusing"));
	CMWnd_K7CharacterList* pScripted = dynamic_cast<CMWnd_K7CharacterList*>(m_spWnd->FindItem("Scripted"));
	ASSERT_TRUE(pFocusing && pScripted);
	EXPECT_EQ(pFocusing->m_PressMode, CMWnd_K7CharacterList::PRESS_FOCUS);
	EXPECT_STREQ(pFocusing->m_PressTarget.Str(), "Next");
	EXPECT_EQ(pFocusing->m_ItemSize, 24);
	EXPECT_EQ(pScripted->m_PressMode, CMWnd_K7CharacterList::PRESS_SCRIPT);
	EXPECT_EQ(pScripted->m_ItemSize, 16);
	EXPECT_EQ(dynamic_cast<CMWnd_K7CharacterList*>(m_spWnd->FindItem("Numbered"))->m_PressMode, 7);

	CListItem_Char Item;
	Item.m_Key = "PLAYER_A";
	Item.m_CharName = "A";
	pFocusing->AddItem(Item);
	pScripted->AddItem(Item);
	CMWnd* pNext = m_spWnd->FindItem("Next");
	// The parent answers no client: the selection changes the list only.
	pScripted->SetFocus();
	pScripted->SelectItem(0);
	EXPECT_TRUE(pScripted->IsSelected(0));
	EXPECT_NE(m_spWnd->GetFocus(), pNext);
	pFocusing->SelectItem(0);
	EXPECT_EQ(m_spWnd->GetFocus(), pNext);

	// Without a parent a selection changes the list only.
	TPtr<CMWnd_K7CharacterList> spLone = new CMWnd_K7CharacterList;
	spLone->m_PressTarget = "Next";
	spLone->AddItem(Item);
	spLone->SelectItem(0);
	EXPECT_TRUE(spLone->IsSelected(0));

	// Rows outside the list draw nothing.
	for (int i : {-1, 1})
	{
		PaintRow(pFocusing, i, CRct(0, 0, 200, 16));
		EXPECT_EQ(m_RC.Count("Render_IndexedTriangles"), 0) << i;
	}
	// A missing file, or no file at all, gives an empty list.
	pFocusing->m_RegistryFile = "NoSuchTemplates.xrg";
	pFocusing->Rebuild();
	EXPECT_EQ(pFocusing->m_nItems, 0);
	pFocusing->AddItem(Item);
	pFocusing->RebuildFrom(nullptr);
	EXPECT_EQ(pFocusing->m_nItems, 0);
	EXPECT_EQ(pFocusing->m_lItems.Len(), 0);
}

TEST_F(GuiInGameLists, InventoryRowsDrawTheirSizedNameInTheRowsPulsingColour)
{
	m_spWnd = Make("*WINDOW Main\n{\n\t*CLASSNAME K7Inventory\n\t*RGN \"0,0,200,64\"\n}\n");
	CMWnd_K7Inventory* pList = dynamic_cast<CMWnd_K7Inventory*>(m_spWnd.Get());
	ASSERT_TRUE(pList);
	EXPECT_EQ(pList->m_nItems, 0); // no parent to ask for a client
	pList->m_TextStyle = 0;
	for (const char* pName : {"Sword", "Lamp"})
	{
		CMWnd_K7Inventory::CInventoryObject Item;
		Item.m_Name = pName;
		Item.m_ItemType = 1;
		pList->AddItem(Item);
	}
	// The row index is the phase of the pulse; the name carries the 14-pixel size code.
	const uint32 White = 0xDCDCDC;
	PaintRow(pList, 0, CRct(0, 0, 200, 16));
	const CRct Row0 = Drawn(Pulsing(1000.0, 1.0f, 0.0f, 0, White));
	EXPECT_EQ(Row0.x1 - Row0.x0, 5 * 14);
	PaintRow(pList, 1, CRct(0, 16, 200, 32));
	ASSERT_NE(Pulsing(1000.0, 1.0f, 0.0f, 1, White), Pulsing(1000.0, 1.0f, 0.0f, 0, White));
	const CRct Row1 = Drawn(Pulsing(1000.0, 1.0f, 0.0f, 1, White));
	EXPECT_EQ(Row1.x1 - Row1.x0, 4 * 14);
	EXPECT_GE(Row1.y0, 16);
	for (int i : {-1, 2})
	{
		PaintRow(pList, i, CRct(0, 0, 200, 16));
		EXPECT_EQ(m_RC.Count("Render_IndexedTriangles"), 0) << i;
	}
	// Without a font nothing is drawn.
	TPtr<CMWnd_K7Inventory> spBare = new CMWnd_K7Inventory;
	spBare->AddItem(pList->m_lItems[0]);
	PaintRow(spBare, 0, CRct(0, 0, 200, 16));
	EXPECT_EQ(m_RC.Count("Render_IndexedTriangles"), 0);

	// An entry without a name is reported and left out; without the system object a
	// refresh leaves the list empty.
	spCRegistry spGame = new CRegistry_Dynamic;
	CRegistry* pInv = spGame->CreateDir("INVENTORY");
	pInv->AddKey("nameless", CStr(""));
	pInv->GetChild(0)->SetThisKey("", CStr(""));
	ASSERT_EQ(pInv->GetChild(0)->GetThisName().Len(), 0);
	pInv->AddKey("ok", CStr(""));
	pInv->FindChild("ok")->AddKey("ITEMTYPE", CStr("2"));
	pList->RefreshFrom(spGame);
	EXPECT_EQ(pList->m_nItems, 1);
	EXPECT_TRUE(ConsoleHas("WARNING: Item has no NAME"));
	m_System.Remove();
	pList->Refresh();
	EXPECT_EQ(pList->m_nItems, 0);
}

TEST_F(GuiInGameLists, TheItemListTakesItsDirectoryNameFromItsKey)
{
	m_spWnd = Make("*WINDOW Main\n{\n\t*CLASSNAME K7ItemList\n\t*LISTREGISTRY LIST\n}\n");
	CMWnd_K7ItemList* pList = dynamic_cast<CMWnd_K7ItemList*>(m_spWnd.Get());
	ASSERT_TRUE(pList);
	EXPECT_STREQ(pList->m_ListRegistry.Str(), "LIST");
	spCRegistry spReg = new CRegistry_Dynamic;
	spReg->CreateDir("LIST")->AddKey("a,b", CStr(""));
	pList->SetListRegistry(spReg);
	EXPECT_EQ(pList->m_nItems, 1);
}
} // namespace
