// Window painting on the recording render context: order, clipping, the status bits
// that skip drawing, views, the focus frame and the fade factor; the colour helpers;
// and the text window's keys, drawn text and text messages.
#include "WndTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace NWndTest;

namespace
{
class WndPaint : public WndFixture
{
protected:
	std::vector<std::string> Paints()
	{
		std::vector<std::string> l;
		for (const std::string& e : Events())
			if (e.compare(0, 6, "paint:") == 0 || e.compare(0, 5, "view:") == 0)
				l.push_back(e.substr(0, e.find('@')));
		return l;
	}
	int DrawsAt(const std::string& _Paint)
	{
		for (const std::string& e : Events())
			if (e.compare(0, _Paint.size() + 1, _Paint + "@") == 0)
				return std::stoi(e.substr(_Paint.size() + 1));
		return -1;
	}
	void Attach(CMWnd* _pWnd)
	{
		if (CMWnd_TestWnd* p = dynamic_cast<CMWnd_TestWnd*>(_pWnd))
			p->m_pRC = &m_RC;
		for (int i = 0; i < _pWnd->GetNumChildren(); i++)
			Attach(_pWnd->GetChild(i));
	}
};

class CRecordingView : public CMWnd_View
{
public:
	void OnPaint(CRC_Util2D*, const CClipRect& _Clip, const CRct&) override
	{
		Events().push_back("view:" + std::to_string(_Clip.m_Ofs.x));
	}
};

std::string Win(const std::string& _ID, const std::string& _Keys, const std::string& _Children = "", const std::string& _Class = "TestWnd")
{
	return "*WINDOW " + _ID + "\n{\n*CLASSNAME " + _Class + "\n" + _Keys + "\n" + _Children + "}\n";
}
} // namespace

TEST_F(WndPaint, BackToFrontWithClipsStatusBitsViewsAndTheFocusFrame)
{
	TPtr<CMWnd> spMain = Make(Win("Main", "*RGN \"0,0,640,480\"\n*FOCUS A",
		Win("A", "*RGN \"10,10,100,100\"") + Win("B", "*RGN \"50,50,100,100\"") +
			Win("Out", "*RGN \"700,0,10,10\"", Win("OutC", "*RGN \"0,0,5,5\"")) +
			Win("NC", "*RGN \"700,0,10,10\"\n*STYLE NOCLIPPING", Win("NCC", "*RGN \"0,0,5,5\"")) +
			Win("S1", "*RGN \"0,0,10,10\"", Win("S1C", "*RGN \"0,0,5,5\"")) +
			Win("S2", "*RGN \"0,0,10,10\"", Win("S2C", "*RGN \"0,0,5,5\"")) +
			Win("Dis", "*RGN \"0,0,10,10\"\n*STATUS DISABLED", Win("DisC", "*RGN \"0,0,5,5\""))));
	ASSERT_TRUE(spMain);
	Attach(spMain);
	spMain->FindItem("S1")->SetStatus(WSTATUS_NOOWNPAINT, true);
	spMain->FindItem("S2")->SetStatus(WSTATUS_NOPAINT, true);
	Paint(spMain);
	// Out and its child lie outside the clip; the no-clipping window and its child are
	// drawn in its enlarged area.
	EXPECT_EQ(Paints(), (std::vector<std::string>{"paint:Main", "paint:S1C", "paint:NC", "paint:NCC", "paint:B", "paint:A"}));

	// The focus frame of Main (focused, the top of the chain) comes after its content
	// and before its first child: four edges in (alpha << 24) + highlight.
	EXPECT_EQ(DrawsAt("paint:Main"), 0);
	EXPECT_EQ(DrawsAt("paint:S1C"), 4);
	const std::vector<uint32> lColors = DrawColors();
	ASSERT_EQ(lColors.size(), 8u); // Main's and A's frames
	for (uint32 c : lColors)
		EXPECT_EQ(c, 0xFFFFFFFFu);

	// A hidden-focus window draws no frame; a view paints instead of the window.
	Events().clear();
	spMain->FindItem("A")->m_Style |= WSTYLE_HIDDENFOCUS;
	spMain->FindItem("B")->SetView(new CRecordingView);
	spMain->FindItem("B")->m_FadeFactor = 0.5f;
	spMain->m_ColorAlpha = 0x80;
	m_spUtil->Begin(&m_RC, &m_VP, nullptr);
	m_RC.ClearCalls();
	spMain->DoPaint(m_spUtil, CClipRect(0, 0, 640, 480));
	EXPECT_EQ(Paints(), (std::vector<std::string>{"paint:Main", "paint:S1C", "paint:NC", "paint:NCC", "view:50", "paint:A"}));
	EXPECT_EQ(DrawColors(), std::vector<uint32>(4, 0x80FFFFFFu));
	// The fade factor of B stays in force for what is drawn after it.
	EXPECT_EQ(m_spUtil->GetAlphaFade(), 0.5f);
	m_spUtil->End();

	// Outside the clip nothing of a window is drawn.
	Events().clear();
	Paint(spMain, CClipRect(600, 400, 640, 480));
	EXPECT_EQ(Paints(), (std::vector<std::string>{"paint:Main", "paint:NC", "paint:NCC"}));
}

TEST_F(WndPaint, PulsingColorsAndNamedColors)
{
	for (int i = 0; i < 200; i++)
	{
		m_Clock.Set(1000.0 + i * 0.037);
		const CPixel32 c = GetPulsingColor(1.0f, 1.0f, 3, false, 0xFF8040);
		EXPECT_GE(c.GetA(), 50);
		EXPECT_LE(c.GetA(), 101);
		EXPECT_EQ(uint32(c) & 0xFFFFFF, 0xFF8040u);
		const CPixel32 d = GetPulsingColor(1.0f, 1.0f, 3, true, 0xFF8040);
		EXPECT_EQ(uint32(d), (uint32(c) & 0xFF000000u) | 0x7F4020u);
	}
	const std::pair<const char*, uint32> lNames[] = {{"BLUE", 0xB4C8FA}, {"YELLOW", 0xF5D7BE}, {"RED", 0xBE0000},
		{"WHITE", 0xDCDCDC}, {"BLACK", 0x000000}, {"white", 0xAAAAAA}, {"", 0xAAAAAA}};
	for (auto& n : lNames)
		EXPECT_EQ(ColorFromName(n.first), n.second) << n.first;
}

TEST_F(WndPaint, TextKeysAndTheDrawnText)
{
	TPtr<CMWnd> spMain = Make(Win("Main", "*RGN \"0,0,640,480\"",
		Win("Z", "*RGN \"0,0,200,40\"\n*TEXT \"\xA7Z24Hello\"", "", "Text") +
			Win("A", "*RGN \"0,0,200,40\"\n*TEXT \"\xA7" "A1Hi\"", "", "Text") +
			Win("S", "*RGN \"0,0,200,40\"\n*TEXT \"\xA7Z30Big\"\n*TEXT_SIZE 12", "", "Text") +
			Win("C0", "*TEXT_COLOR 0\n*TEXT_SHADOW BLACK\n*TEXT_HIGHLIGHT 0x123456", "", "Text") +
			Win("P", "*RGN \"0,0,200,40\"\n*TEXT Plain\n*TEXT_SIZE 0\n*TEXT_STYLE \" TEXT_SHADOW , TEXT_WRAP,NOPE\"", "", "Text")));
	ASSERT_TRUE(spMain);
	auto T = [&](const char* _pID) { return dynamic_cast<CMWnd_Text*>(spMain->FindItem(_pID)); };
	EXPECT_EQ(T("Z")->m_TextSize, 24);
	EXPECT_STREQ(T("Z")->GetText().Str(), "Hello");
	EXPECT_EQ(T("A")->m_TextSize, 20);
	EXPECT_STREQ(T("A")->GetText().Str(), "\xA7" "A1Hi");
	EXPECT_EQ(T("S")->m_TextSize, 12); // the size code was taken out of the text
	EXPECT_EQ(T("C0")->m_TextColor, 0xAAAAAAu);
	EXPECT_EQ(T("C0")->m_TextShadowColor, 0u);
	EXPECT_EQ(T("C0")->m_TextHighlightColor, 0x123456u);
	EXPECT_EQ(T("P")->m_TextStyle, WTEXT_SHADOW | WTEXT_WORDWRAP);
	EXPECT_STREQ(T("A")->GetDrawText().Str(), "\xA7Z20\xA7" "A1Hi");
	EXPECT_STREQ(T("P")->GetDrawText().Str(), "Plain");

	// "TEXT_SIZE" after a "TEXT" that still holds a size code gives 0.
	TPtr<CMWnd> spCode = Make(Win("Main", "*TEXT \"x\xA7z12y\"\n*TEXT_SIZE 12", "", "Text"));
	EXPECT_EQ(dynamic_cast<CMWnd_Text*>(spCode.Get())->m_TextSize, 0);

	// The text is drawn through the font: one glyph quad per character at the size.
	Paint(T("P"));
	EXPECT_GT(m_RC.Count("Render_IndexedTriangles"), 0);
}

TEST_F(WndPaint, TextMessagesGetSetAndCommand)
{
	TPtr<CMWnd> spMain = Make(Win("Main", "*RGN \"0,0,640,480\"", Win("T", "*TEXT Hi", "", "Text") + Win("E", "*TEXT \"\"", "", "Text")));
	ASSERT_TRUE(spMain);
	CMWnd* pT = spMain->FindItem("T");
	wchar lWide[8] = {1, 1, 1, 1, 1, 1, 1, 1};
	CMWnd_Message Get16(WMSG_GETTEXT, "", 1, sizeof(lWide), 0, 0);
	pT->OnMessage(&Get16, lWide);
	EXPECT_EQ(lWide[0], u'H');
	EXPECT_EQ(lWide[1], u'i');
	EXPECT_EQ(lWide[2], 0);
	EXPECT_EQ(lWide[3], 1);
	spMain->FindItem("E")->OnMessage(&Get16, lWide);
	EXPECT_EQ(lWide[0], 0);
	EXPECT_EQ(lWide[1], u'i');
	// The buffer's size cuts the text, terminator included.
	char lNarrow[2] = {'x', 'x'};
	CMWnd_Message Get8(WMSG_GETTEXT, "", 0, sizeof(lNarrow), 0, 0);
	pT->OnMessage(&Get8, lNarrow);
	EXPECT_EQ(lNarrow[0], 'H');
	EXPECT_EQ(lNarrow[1], 0);

	CMWnd_Message Set8(WMSG_SETTEXT, "", mint("eight"), 0, 0, 0);
	EXPECT_EQ(pT->OnMessage(&Set8), 1);
	EXPECT_STREQ(dynamic_cast<CMWnd_Text*>(pT)->GetText().Str(), "eight");
	const wchar lSixteen[] = u"sixteen";
	CMWnd_Message Set16(WMSG_SETTEXT, "", mint(lSixteen), 1, 0, 0);
	pT->OnMessage(&Set16);
	EXPECT_STREQ(dynamic_cast<CMWnd_Text*>(pT)->GetText().Ansi().Str(), "sixteen");

	CMWnd_Message Cmd(WMSG_COMMAND, "T:from a command");
	EXPECT_EQ(spMain->OnMessage(&Cmd), 1);
	EXPECT_STREQ(dynamic_cast<CMWnd_Text*>(pT)->GetText().Str(), "from a command");
	EXPECT_TRUE(std::find(Events().begin(), Events().end(), "msg:Main:11:0") != Events().end());
}
