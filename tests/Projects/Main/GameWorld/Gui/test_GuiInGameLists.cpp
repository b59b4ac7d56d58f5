// The in-game item list's rows drawn on the recording render context.
#include "GuiTestSupport.h"

#include "MWinCtrlMod_InGameLists.h"

#include "MRC_Util2D.h"
#include "Misc/MRegistry.h"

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
} // namespace
