// The controls: image slides, the text scroller, buttons with their events and text
// tokens, the edit field, and the video texture control on the headless video player.
#include "WndTestSupport.h"

#include "MRTC_ObjectManager.h"
#include "MVideoTextureControl.h"
#include "Raster/MTextureContainer_Video.h"
#include "Raster/MVideoDecoder_Headless.h"
#include "TestSupport.h"
#include "VideoSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace NWndTest;

namespace
{
// Adds to the shared window fixture the means to check painting: it reads the recorded render
// calls back as pixel boxes and colours. The pixel helpers use the transform of m_spUtil, so a
// test reads the vertices between Begin and End, while the transform they were drawn with is still
// set.
class WndControls : public WndFixture
{
protected:
	// The pixel x of a recorded vertex.
	int PixelX(const CVec3Dfp32& _v)
	{
		// Undoes the transform: the offset in row 3 is taken off and the rest divided by the
		// scale. The result is rounded rather than truncated, because a pixel such as 36 may come
		// back as 35.9999.
		const CMat4Dfp32& T = *m_spUtil->GetTransform();
		return int(std::lround((_v.k[0] - T.k[3][0]) / T.k[0][0]));
	}
	int PixelY(const CVec3Dfp32& _v)
	{
		// The division uses the signed scale, so a flipped y axis cancels out and the result still
		// counts in window pixels.
		const CMat4Dfp32& T = *m_spUtil->GetTransform();
		return int(std::lround((_v.k[1] - T.k[3][1]) / T.k[1][1]));
	}
	// The pixel box and the colour of each rectangle drawn since the calls were cleared.
	struct CDraw
	{
		// The corners as x0, y0, x1, y1, not a width and a height.
		CRct m_Box;
		uint32 m_Color;
	};
	// Gives one entry per recorded call, in drawing order. A call holding several rectangles would
	// come back as the one box around them all.
	std::vector<CDraw> Draws()
	{
		std::vector<CDraw> l;
		for (const NTestSupport::CRCCall& c : m_RC.Calls("Render_IndexedTriangles"))
		{
			// Starts inside out so that the first vertex sets all four edges, whatever corner it
			// is.
			int x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
			for (const CVec3Dfp32& v : c.m_lV)
			{
				x0 = std::min(x0, PixelX(v));
				y0 = std::min(y0, PixelY(v));
				x1 = std::max(x1, PixelX(v));
				y1 = std::max(y1, PixelY(v));
			}
			// Per-vertex colours win over the colour of the call, and the first vertex stands for
			// the rest; a gradient would go unnoticed here.
			l.push_back({CRct(x0, y0, x1, y1), c.m_lCol.empty() ? c.m_Color : c.m_lCol[0]});
		}
		return l;
	}
	// Paints a bitmap into a 100 x 50 window rectangle.
	std::vector<CDraw> PaintBitmap(CMBitmap& _Bitmap, int _Offset = 0, bool _bHighlighted = false, fp32 _AlphaFade = -1.0f)
	{
		m_spUtil->Begin(&m_RC, &m_VP, nullptr);
		m_spUtil->SetAlphaFade(_AlphaFade);
		// Cleared after Begin and SetAlphaFade, so that what Draws returns comes from the bitmap
		// alone.
		m_RC.ClearCalls();
		if (_bHighlighted)
			_Bitmap.PaintHighlighted(m_spUtil, CClipRect(0, 0, 640, 480), CRct(0, 0, 100, 50), nullptr, _Offset, 0);
		else
			_Bitmap.Paint(m_spUtil, CClipRect(0, 0, 640, 480), CRct(0, 0, 100, 50), nullptr, _Offset, 0);
		// Must run before End, since the pixel helpers still need the transform.
		std::vector<CDraw> l = Draws();
		m_spUtil->End();
		return l;
	}
};

// The pulsing colour: alpha = min(255, trunc(((sin(t rate 5 + seed 15) 127 + 128) amplitude) 0.2 + 50)).
uint32 Pulsing(fp64 _t, fp32 _Amplitude, fp32 _Rate, int _Seed, uint32 _Rgb)
{
	// With amplitude 0.5, s swings between 0.5 and 127.5, which keeps the alpha between 50 and 75.
	// Even amplitude 1 reaches just 101, so the cap at 255 matters only for amplitudes above 4.
	const fp64 s = (std::sin(_t * _Rate * 5.0 + _Seed * 15.0) * 127.0 + 128.0) * _Amplitude;
	const uint32 a = std::min(255u, uint32(int(s * 0.2 + 50.0)));
	// The mask drops any top byte of the given colour, which would otherwise mix into the alpha.
	return (a << 24) | (_Rgb & 0xFFFFFF);
}

// Builds the source text of one window. The children go inside the braces after the keys, and each
// result ends in a newline, so siblings can be joined with + and nested freely. Nothing is quoted
// here: the caller writes its own quotes around values with commas or spaces.
std::string Win(const std::string& _ID, const std::string& _Keys, const std::string& _Children = "", const std::string& _Class = "TestWnd")
{
	return "*WINDOW " + _ID + "\n{\n*CLASSNAME " + _Class + "\n" + _Keys + "\n" + _Children + "}\n";
}

// Lists the times at which the slides end, counted from the start of the show, not how long each
// one lasts.
std::vector<fp32> EndTimes(const CMBitmap& _Bitmap)
{
	std::vector<fp32> l;
	for (int i = 0; i < _Bitmap.m_lSlides.Len(); i++)
		l.push_back(_Bitmap.m_lSlides[i].m_EndTime);
	return l;
}

// Feeds each entry, "name" or "name,seconds", through the same key parser a window file uses, so
// the end times are built up by the code under test.
CMBitmap Slides(std::initializer_list<const char*> _lImages, int _SlideTime = 5)
{
	CMBitmap Bitmap;
	for (const char* p : _lImages)
		Bitmap.EvaluateKey(nullptr, "IMAGE", p);
	Bitmap.EvaluateKey(nullptr, "IMAGE_SLIDETIME", CStr("%d", _SlideTime));
	return Bitmap;
}
} // namespace

TEST_F(WndControls, SlidesEndTimesCrossFadesAndRestarts)
{
	// The seconds add up: 2, then 2 + 3 = 5. A slide without seconds adds nothing and repeats the
	// 5.
	EXPECT_EQ(EndTimes(Slides({"a,2", "b,3", "c"})), (std::vector<fp32>{2.0f, 5.0f, 5.0f}));

	// a (2) and b (4) with slide time 1: a alone, the fade, b, then a restart at a.
	CMBitmap AB = Slides({"a,2", "b,2"}, 1);
	AB.UpdateSlides(1.0);
	EXPECT_EQ(AB.m_iCurrentSlide, 0);
	EXPECT_EQ(AB.m_Fade, 1.0f);
	// The fade runs from the end of a at 2 to 2 + 1 = 3, so 2.5 is halfway.
	AB.UpdateSlides(2.5);
	EXPECT_FLOAT_EQ(AB.m_Fade, 0.5f);
	EXPECT_STREQ(AB.GetNextImage().Str(), "b");
	AB.UpdateSlides(3.0);
	EXPECT_EQ(AB.m_iCurrentSlide, 1);
	// The restart takes its new start time from the clock and not from the argument, so the clock
	// is moved to a value that can be told apart first.
	m_Clock.Set(2000.0);
	AB.UpdateSlides(3.1);
	EXPECT_EQ(AB.m_iCurrentSlide, 0);
	EXPECT_EQ(AB.m_StartTime, 2000.0);

	// a,2 and b: the fade lasts the default slide time, then b holds.
	CMBitmap Hold = Slides({"a,2", "b"});
	Hold.m_SlideTime = 5.0f;
	// The fade spans 2 to 2 + 5 = 7, and 4.5 is its middle; 7.01 below lies just past its end.
	Hold.UpdateSlides(4.5);
	EXPECT_FLOAT_EQ(Hold.m_Fade, 0.5f);
	Hold.UpdateSlides(7.01);
	EXPECT_EQ(Hold.m_iCurrentSlide, 1);
	Hold.UpdateSlides(100.0);
	EXPECT_EQ(Hold.m_iCurrentSlide, 1);
	EXPECT_EQ(Hold.m_Fade, 1.0f);

	// A first slide without seconds is never left.
	CMBitmap First = Slides({"a", "b,3"});
	First.UpdateSlides(50.0);
	EXPECT_EQ(First.m_iCurrentSlide, 0);

	// Message 21 replacing the slides restarts at the first one.
	Hold.m_iCurrentSlide = 1;
	// The text travels as a pointer inside an integer parameter. The last parameter chooses
	// between replacing the slides, with 0, and appending to them, with 1.
	CMWnd_Message Replace(WMSG_IMAGESLIDES, "", mint("z,4"), 0);
	EXPECT_EQ(Hold.OnMessage(&Replace), 1);
	EXPECT_EQ(Hold.m_iCurrentSlide, 0);
	EXPECT_EQ(EndTimes(Hold), std::vector<fp32>{4.0f});
	CMWnd_Message Append(WMSG_IMAGESLIDES, "", mint("y"), 1);
	Hold.OnMessage(&Append);
	// The appended slide has no seconds, so it takes over the end time 4 of the one before it.
	EXPECT_EQ(EndTimes(Hold), (std::vector<fp32>{4.0f, 4.0f}));

	CMBitmap Keys;
	Keys.EvaluateKey(nullptr, "IMAGE_STYLE", "IMG_CENTERX, IMG_SIDEWAYS");
	// An unknown style name costs a log line but does not discard the known names beside it. The
	// log text is matched with its exact prefix, so a change to the message has to be made here
	// too.
	EXPECT_EQ(Keys.m_ImageStyle, WIMG_CENTERX);
	EXPECT_TRUE(m_Log.Has("(CMWnd_Edit::EvaluateKey) Unknown text-style: IMG_SIDEWAYS"));
	Keys.EvaluateKey(nullptr, "IMAGE_RASTERMODE", "ALPHAADD");
	EXPECT_EQ(Keys.m_RasterMode, 5);
	Keys.EvaluateKey(nullptr, "IMAGE_RASTERMODE", "SOMETHING");
	// An unknown mode replaces the earlier 5 with -1 instead of leaving it in place.
	EXPECT_EQ(Keys.m_RasterMode, -1);
	Keys.EvaluateKey(nullptr, "IMAGE_POS", "10,20");
	// A position alone is stored as a region of 1 by 1. That size is not the drawn size: the
	// "position only" case further down still fills 100 by 50 pixels.
	EXPECT_EQ(Keys.m_Region, CRct(10, 20, 11, 21));
}

TEST_F(WndControls, ACenteredImageWiderThanItsWindowStartsLeftOfIt)
{
	TPtr<CMWnd> spMain = Make(Win("Main", "*RGN \"0,0,640,480\"",
		Win("Img", "*RGN \"200,0,100,50\"\n*STYLE NOCLIPPING\n*IMAGE pic\n*IMAGE_STYLE IMG_CENTERX\n*IMAGE_STRETCHSIZE \"300,10\"", "",
			"Button")));
	ASSERT_TRUE(spMain);
	m_spUtil->Begin(&m_RC, &m_VP, nullptr);
	m_RC.ClearCalls();
	spMain->FindItem("Img")->DoPaint(m_spUtil, CClipRect(0, 0, 640, 480));
	const std::vector<NTestSupport::CRCCall> lDraws = m_RC.Calls("Render_IndexedTriangles");
	ASSERT_FALSE(lDraws.empty());
	// The first vertex is the left edge, at pixel 100 on the screen. A start limited to the window
	// would give 200.
	EXPECT_EQ(PixelX(lDraws[0].m_lV[0]), 200 - 100); // x = (100 - 300) / 2 = -100 in the window
	m_spUtil->End();
}

TEST_F(WndControls, ScrollerTimesVSyncAndExitScript)
{
	spCRegistry spEnv = new CRegistry_Dynamic;
	spEnv->SetKeyi("VID_VSYNC", 0);
	// Has to be registered before the first scroller is made, because the scroller sends its vsync
	// command on creation. The value 0 is what "gl_vsync 0" later puts back.
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(dynamic_cast<CReferenceCount*>(spEnv.Get())), "REGISTRY.ENV");
	TPtr<CMWnd> spLines = Make(Win("Main", "*RGN \"0,0,400,200\"\n*TEXT_LINE \"One;TEXT_CENTER\"\n*TEXT_LINE Two\n*SCROLL_EXITSCRIPT \"note done\"",
		"", "TextScroller"));
	ASSERT_TRUE(spLines);
	CMWnd_TextScroller* pS = dynamic_cast<CMWnd_TextScroller*>(spLines.Get());
	// The view of 200 pixels passes in 25 seconds, which is 8 pixels a second. Two lines of 40
	// pixels add 80 pixels, or 10 seconds, for 35 in total.
	EXPECT_DOUBLE_EQ(pS->m_Duration, 25.0 + 2 * 40 * 25.0 / 200.0);
	EXPECT_EQ(pS->m_lLines[0].m_Style, WTEXT_CENTER);
	EXPECT_EQ(Notes(), std::vector<std::string>{"gl_vsync 1"});
	pS->UpdateScroll(0.5);
	// Half a second is still inside the pre-delay of one second, so the offset stays at the full
	// window height.
	EXPECT_EQ(pS->m_ScrollOffset, 200.0f);
	pS->UpdateScroll(1.0 + 12.5);
	// After the pre-delay, 12.5 seconds at 8 pixels a second take 100 off the starting offset of
	// 200.
	EXPECT_FLOAT_EQ(pS->m_ScrollOffset, 100.0f);
	EXPECT_TRUE(pS->IsLineVisible(0));

	// Without lines: the exit script after pre-delay, scroll time and post-delay.
	TPtr<CMWnd> spEmpty = Make(Win("Main", "*RGN \"0,0,400,200\"\n*SCROLL_EXITSCRIPT \"note done\"", "", "TextScroller"));
	CMWnd_TextScroller* pE = dynamic_cast<CMWnd_TextScroller*>(spEmpty.Get());
	EXPECT_DOUBLE_EQ(pE->m_Duration, 25.0);
	// Creating the scroller has already noted "gl_vsync 1", which would spoil the check for an
	// empty list.
	m_spNotes->m_lNotes.clear();
	// Pre-delay 1, scroll time 25 and a post-delay of 1 make 27 seconds. The two steps stop just
	// before that, at 26.9, and just after it, at 27.1.
	m_Clock.Advance(26.9);
	Paint(pE);
	EXPECT_TRUE(Notes().empty());
	m_Clock.Advance(0.2);
	Paint(pE);
	// The vsync setting is put back before the exit script runs, so the script already sees the
	// old mode.
	EXPECT_EQ(Notes(), (std::vector<std::string>{"gl_vsync 0", "done"}));

	// GUI_OK in the pre-delay runs it at once.
	TPtr<CMWnd> spSkip = Make(Win("Main", "*RGN \"0,0,400,200\"\n*SCROLL_EXITSCRIPT \"note skipped\"", "", "TextScroller"));
	m_spNotes->m_lNotes.clear();
	// The clock has not moved since the window was made, so the key arrives at time zero of the
	// pre-delay.
	CMWnd_Message Ok(WMSG_KEY, "", 228, 0, 0, 0);
	spSkip->OnMessage(&Ok);
	EXPECT_EQ(Notes(), (std::vector<std::string>{"gl_vsync 0", "skipped"}));
	// The object manager outlives the test; a registry left in it would reach the tests that
	// follow.
	MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(dynamic_cast<CReferenceCount*>(spEnv.Get())), "REGISTRY.ENV");
}

TEST_F(WndControls, ButtonEventsRunInOrderAndDoTheirWork)
{
	// The events are written out of order on purpose. Numbered ones run by number and the one
	// without a number comes last, so Btn gives one, two, none, and Other sends its UPDATE after
	// the focus has already moved.
	TPtr<CMWnd> spMain = Make(Win("Main", "*RGN \"0,0,640,480\"\n*FOCUS Btn",
		Win("Btn", "*RGN \"0,0,100,30\"\n*ONPRESS_2 \"SCRIPT,note two\"\n*ONPRESS \"SCRIPT,note none\"\n*ONPRESS_1 \"SCRIPT,note one\"\n"
				   "*ONFOCUS \"SOUND,click\"",
			"", "Button") +
			Win("Other", "*RGN \"0,40,100,30\"\n*ONFOCUS \"SOUND,beep\"\n*ONPRESS \"MSG,UPDATE\"\n*ONPRESS_1 \"MSG,SETTEXT,T,hello there\"\n"
						 "*ONPRESS_2 \"EDIT,E,ERASE\"\n*ONPRESS_3 \"EDIT,E,ab\"\n*ONPRESS_4 \"EDIT,E,ERASE\"\n*ONPRESS_5 \"FOCUS,Btn\"",
				"", "Button") +
			Win("T", "*TEXT x", "", "Text") + Win("E", "*RGN \"0,80,100,30\"", "", "Edit")));
	ASSERT_TRUE(spMain);
	// The default focus of a new tree plays no sound.
	EXPECT_EQ(spMain->GetFocus(), spMain->FindItem("Btn"));
	EXPECT_TRUE(Notes().empty());
	CMWnd_Message Msg(WMSG_KEY, "", 228, 0, 0, 0);
	spMain->FindItem("Btn")->OnPress(&Msg);
	EXPECT_EQ(Notes(), (std::vector<std::string>{"one", "two", "none"}));

	m_spNotes->m_lNotes.clear();
	Events().clear();
	spMain->FindItem("Other")->SetFocus();
	EXPECT_EQ(Notes(), std::vector<std::string>{"beep"}); // cg_playsound "beep"
	spMain->FindItem("Other")->OnPress(&Msg);
	// The UPDATE event arrives at the main window as message 19.
	EXPECT_TRUE(std::find(Events().begin(), Events().end(), "msg:Main:19:0") != Events().end());
	EXPECT_STREQ(dynamic_cast<CMWnd_Text*>(spMain->FindItem("T"))->GetText().Str(), "hello there");
	// The first ERASE finds an empty field and does nothing, "ab" is typed, and the second ERASE
	// takes off the b.
	EXPECT_STREQ(dynamic_cast<CMWnd_Text*>(spMain->FindItem("E"))->GetText().Str(), "a");
	EXPECT_EQ(spMain->GetFocus(), spMain->FindItem("Btn"));
	// Unlike the default focus of a new tree, a focus moved by an event plays the sound of the
	// window that receives it.
	EXPECT_EQ(Notes().back(), "click");
	// The window text gives no style, so the edit field sets the tab stop itself.
	EXPECT_TRUE(spMain->FindItem("E")->m_Style & WSTYLE_TABSTOP);

	CMWnd_Button* pBtn = dynamic_cast<CMWnd_Button*>(spMain->FindItem("Btn"));
	pBtn->ExecuteEvent(WBUTTONEVENT_EDIT, "E,CLEAR", 1);
	EXPECT_STREQ(dynamic_cast<CMWnd_Text*>(spMain->FindItem("E"))->GetText().Str(), "");
	// An inactive button runs nothing.
	m_spNotes->m_lNotes.clear();
	pBtn->SetStatus(WSTATUS_INACTIVE, true);
	pBtn->OnPress(&Msg);
	EXPECT_TRUE(Notes().empty());
}

TEST_F(WndControls, TextTokensResolveSafely)
{
	TPtr<CMWnd> spMain = Make(Win("Main", "*RGN \"0,0,640,480\"", Win("B", "", "", "Button") + Win("F", "", "", "Text")));
	ASSERT_TRUE(spMain);
	CMWnd_Button* pB = dynamic_cast<CMWnd_Button*>(spMain->FindItem("B"));
	CMWnd_Text* pF = dynamic_cast<CMWnd_Text*>(spMain->FindItem("F"));
	// One command with its token, the text in window F, and the command expected afterwards. In
	// scripts and sounds a quote is escaped; in scripts a backslash becomes a slash, a tab is
	// dropped, and a semicolon outside quotes refuses the command. Edit events take the text as it
	// is, semicolon included.
	struct CCase
	{
		const char* m_pCommand;
		const char* m_pText;
		int m_Type;
		// Matters only when a token resolves to empty text: the event is then refused. A command
		// without a token runs either way.
		bool m_bSensitive;
		const char* m_pResult; // null: the event does not run
	} lCases[] = {
		{"note pre$TEXT@F$post", "abc", WBUTTONEVENT_SCRIPT, false, "note preabcpost"},
		{"note(\"$TEXT@F$\")", "x\\y", WBUTTONEVENT_SCRIPT, false, "note(\"x/y\")"},
		{"note(\"$TEXT@F$\")", "say \"hi\"", WBUTTONEVENT_SCRIPT, false, "note(\"say \\\"hi\\\"\")"},
		{"note(\"$TEXT@F$\")", "a\tb", WBUTTONEVENT_SCRIPT, false, "note(\"ab\")"},
		{"note $TEXT@F$", "a;quit", WBUTTONEVENT_SCRIPT, false, nullptr},
		{"$TEXT@F$", "a\"b", WBUTTONEVENT_SOUND, false, "a\\\"b"},
		{"E,$TEXT@F$", "a;b", WBUTTONEVENT_EDIT, false, "E,a;b"},
		{"note $TEXT@Nope$", "abc", WBUTTONEVENT_SCRIPT, false, nullptr},
		{"note x$TEXT@F$y", "", WBUTTONEVENT_SCRIPT, false, "note xy"},
		{"note x$TEXT@F$y", "", WBUTTONEVENT_SCRIPT, true, nullptr},
		{"note $TEXT@F$", "\xA7Z12Big", WBUTTONEVENT_SCRIPT, false, "note Big"},
		{"note plain", "abc", WBUTTONEVENT_SCRIPT, true, "note plain"},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pCommand + std::string(" / ") + c.m_pText);
		pF->SetText(c.m_pText);
		// The button is shared by all cases, so the flag is set anew each time and cannot leak
		// from the case before.
		pB->m_bInputSensitive = c.m_bSensitive;
		// ResolveTextTokens rewrites its argument in place, so each case works on a copy.
		CStr Command = c.m_pCommand;
		const bool bRun = pB->ResolveTextTokens(Command, c.m_Type);
		EXPECT_EQ(bRun, c.m_pResult != nullptr);
		if (c.m_pResult)
		{
			EXPECT_STREQ(Command.Str(), c.m_pResult);
		}
	}
	// Three of the cases are refused but only one of them logs, so refusing an event is not in
	// itself an error message.
	EXPECT_EQ(m_Log.Count("(CMWnd_Button::ResolveTextTokens)"), 1);

	// A resolved quoted text reaches the console whole.
	pF->SetText("say \"hi\" \\ there");
	m_spNotes->m_lNotes.clear();
	CStr Command = "note(\"$TEXT@F$\")";
	ASSERT_TRUE(pB->ResolveTextTokens(Command, WBUTTONEVENT_SCRIPT));
	pB->ExecuteEvent(WBUTTONEVENT_SCRIPT, Command, 1);
	// The quotes were escaped for the console's parser, which takes the escapes off again. The
	// backslash stays a slash, since that replacement is not undone.
	EXPECT_EQ(Notes(), std::vector<std::string>{"say \"hi\" / there"});
}

TEST_F(WndControls, ButtonPaintsHalvedWhileInactiveAndGlowsSixTimes)
{
	// The focus is given to Plain so that Img is painted without any focus effect on top.
	TPtr<CMWnd> spMain = Make(Win("Main", "*RGN \"0,0,640,480\"\n*FOCUS Plain",
		Win("Img", "*RGN \"0,0,100,30\"\n*IMAGE pic\n*NO_BACKGROUND\n*TEXT \"\"", "", "Button") +
			Win("Plain", "*RGN \"0,40,100,30\"\n*TEXT A\n*TEXT_STYLE \"\"\n*TEXT_SIZE 0\n*NO_BACKGROUND", "", "Button")));
	ASSERT_TRUE(spMain);
	CMWnd_Button* pImg = dynamic_cast<CMWnd_Button*>(spMain->FindItem("Img"));
	Paint(pImg);
	ASSERT_FALSE(DrawColors().empty());
	EXPECT_EQ(DrawColors()[0], 0xFF888888u);
	pImg->SetStatus(WSTATUS_INACTIVE, true);
	Paint(pImg);
	// Each colour byte is halved, 0x88 to 0x44, while the alpha stays full.
	EXPECT_EQ(DrawColors()[0], 0xFF444444u);
	// The halving lasts for one paint: the fields hold their full values again, or every further
	// paint would darken the button more.
	EXPECT_EQ(pImg->m_ImageColor, 0x888888u);
	EXPECT_EQ(pImg->m_TextColor, 0xDCDCDCu);

	CMWnd_Button* pPlain = dynamic_cast<CMWnd_Button*>(spMain->FindItem("Plain"));
	m_spUtil->Begin(&m_RC, &m_VP, nullptr);
	m_RC.ClearCalls();
	pPlain->PaintFocus(m_spUtil, CClipRect(CRct(0, 0, 640, 480), 10, 0), CRct(0, 0, 100, 30));
	std::vector<int> lX;
	// The glow copies are picked out by their faint colour; the text itself is drawn in another
	// colour and is skipped.
	for (const NTestSupport::CRCCall& c : m_RC.Calls("Render_IndexedTriangles"))
		if (!c.m_lCol.empty() && c.m_lCol[0] == 0x08C0C0FFu)
			lX.push_back(PixelX(c.m_lV[0]));
	m_spUtil->End();
	ASSERT_EQ(lX.size(), 6u);
	// The text's own x depends on its layout, so it is worked out from the first copy, which lies
	// one pixel to its right. The check then covers the pattern and not the absolute place.
	const int x = lX[0] - 1;
	EXPECT_EQ(lX, (std::vector<int>{x + 1, x - 1, x + 2, x - 2, x + 3, x - 3}));
}

TEST_F(WndControls, VideoControlLooksItsVideoUpByName)
{
	NTestSupport::CTempFolder Folder;
	NVideoTest::CFakeClock Clock;
	CVideoPlayer_Headless Player(&Clock);
	// Installed before any video is added, so that the container opens its file through the
	// headless player. The previous one is kept for the end of the test.
	IVideoPlayer* pOld = IVideoPlayer::SetCurrent(&Player);
	spCTextureContainer_Video_Bink spVideo = new CTextureContainer_Video_Bink;
	spVideo->Create(nullptr);
	const std::string Path = Folder / "Intro.bik";
	NTestSupport::WriteBytes(Path, CVideoPlayer_Headless::MakeFile(32, 16, 4, 10, 0,
		[](uint32, uint32, uint32) { return 0xFF00FF00u; }));
	ASSERT_EQ(spVideo->AddVideo(Path.c_str()), 0);

	CVideoTextureControl Control;
	Control.SetVolume("*VIDEO_Intro", 0.25f);
	Control.PlayVideo("*VIDEO_Intro", 1, false, 0);
	// The 0.25 set before PlayVideo does not last: once the video is started its volume reads 1.
	EXPECT_EQ(spVideo->GetVideo(0)->m_Volume, 1.0f);
	EXPECT_TRUE(spVideo->GetVideo(0)->m_Flags & CTC_BINK_AUTORESTART);
	int w = 0, h = 0;
	Control.GetVideoSize("*VIDEO_Intro", w, h);
	EXPECT_EQ(w, 32);
	EXPECT_EQ(h, 16);

	int Frame = -7, nFrames = -7;
	// An unknown name counts as finished, so a caller waiting for the end does not wait forever.
	// The -7 values show that the outputs are left alone.
	EXPECT_TRUE(Control.IsVideoFinished("*VIDEO_Nothing", Frame, nFrames));
	EXPECT_EQ(Frame, -7);
	EXPECT_EQ(nFrames, -7);
	Control.GetVideoSize("*VIDEO_Nothing", w, h);
	// The size keeps its values from the earlier call, because an unknown video writes nothing.
	EXPECT_EQ(w, 32);
	EXPECT_FALSE(Control.IsVideoFinished("*VIDEO_Intro", Frame, nFrames));
	EXPECT_EQ(nFrames, 4);

	// Without the texture context: state 0 and not finished.
	Control.m_State = 3;
	// Holding this reference keeps the texture context alive while it is unregistered, so the same
	// object can be put back below.
	TPtr<CReferenceCount> spTC = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.TEXTURECONTEXT");
	MRTC_GetObjectManager()->UnregisterObject(spTC, "SYSTEM.TEXTURECONTEXT");
	Frame = -7;
	EXPECT_FALSE(Control.IsVideoFinished("*VIDEO_Intro", Frame, nFrames));
	EXPECT_EQ(Control.m_State, 0);
	EXPECT_EQ(Frame, -7);
	// Put back before CloseVideo, which has to find the video by name again.
	MRTC_GetObjectManager()->RegisterObject(spTC, "SYSTEM.TEXTURECONTEXT");
	Control.CloseVideo("*VIDEO_Intro");
	spVideo = nullptr;
	// Player is a local object, so it must not remain the current one after the test returns.
	IVideoPlayer::SetCurrent(pOld);
}

TEST_F(WndControls, BitmapPlacesSizesAndColoursItsImage)
{
	using CKeys = std::vector<std::pair<const char*, const char*>>;
	// Each case is painted into a window rectangle of 100 by 50 and names the box and colour of
	// its single draw. Regions are given as position and size: "10,5,40,20" ends at 50, 25. A
	// negative size falls back to that of the window.
	const struct CCase
	{
		const char* m_pName;
		CKeys m_lKeys;
		// Moves the image on both axes. With a stretch size of 30 by 10, the centre gives (100 -
		// 30) / 2 = 35 and (50 - 10) / 2 = 20, and offset 1 makes it 36 and 21.
		int m_Offset;
		CRct m_Box;
		// Alpha 0.5 is truncated, 127.5 to 0x7F, and the decimal 1056816 is 0x102030. A pulse has
		// no effect until an alpha is given as well.
		uint32 m_Color;
	} lCases[] = {
		{"region", {{"IMAGE_RGN", "10,5,40,20"}}, 0, CRct(10, 5, 50, 25), 0xFF888888u},
		{"negative region size", {{"IMAGE_RGN", "10,10,-5,-5"}}, 0, CRct(10, 10, 110, 60), 0xFF888888u},
		{"position only", {{"IMAGE_POS", "7,8"}}, 0, CRct(7, 8, 107, 58), 0xFF888888u},
		{"stretch x without stretch", {{"IMAGE_STYLE", "IMG_STRETCHX"}}, 0, CRct(0, 0, 100, 50), 0xFF888888u},
		{"centred stretch, offset", {{"IMAGE_STRETCHSIZE", "30,10"}, {"IMAGE_STYLE", "IMG_CENTERX,IMG_CENTERY"}}, 1,
			CRct(36, 21, 66, 31), 0xFF888888u},
		{"colour and alpha", {{"IMAGE_COLOR", "1056816"}, {"IMAGE_ALPHA", "0.5"}}, 0, CRct(0, 0, 100, 50), 0x7F102030u},
		{"pulse without alpha", {{"IMAGE_PULSE", "2"}}, 0, CRct(0, 0, 100, 50), 0xFF888888u},
		{"pulse with alpha", {{"IMAGE_PULSE", "2"}, {"IMAGE_PULSESEED", "3"}, {"IMAGE_ALPHA", "0.5"}}, 0, CRct(0, 0, 100, 50),
			Pulsing(1000.0, 0.5f, 2.0f, 3, 0x888888)},
		{"source clip", {{"IMAGE_CLIP", "1,2,3,4"}}, 0, CRct(0, 0, 100, 50), 0xFF888888u},
		{"surface", {{"IMAGE_ISSURFACE", "TRUE"}}, 0, CRct(0, 0, 100, 50), 0xFF888888u},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		// A fresh bitmap per case, since keys add up on one object.
		CMBitmap Bitmap;
		Bitmap.EvaluateKey(nullptr, "IMAGE", "pic");
		for (const auto& k : c.m_lKeys)
			Bitmap.EvaluateKey(nullptr, k.first, k.second);
		const std::vector<CDraw> l = PaintBitmap(Bitmap, c.m_Offset);
		ASSERT_EQ(l.size(), 1u);
		EXPECT_EQ(l[0].m_Box, c.m_Box);
		EXPECT_EQ(l[0].m_Color, c.m_Color);
	}

	// The size keys and Init set the clip and stretch bits.
	CMBitmap Keys;
	Keys.EvaluateKey(nullptr, "IMAGE_SIZE", "16,8");
	EXPECT_EQ(Keys.m_SourceClip, CRct(0, 0, 16, 8));
	EXPECT_TRUE(Keys.m_ImageStyle & WIMG_CLIP);
	Keys.EvaluateKey(nullptr, "IMAGE_CLIP", "1,2,3,4");
	// Position and size turn into corners: 1 + 3 = 4 and 2 + 4 = 6.
	EXPECT_EQ(Keys.m_SourceClip, CRct(1, 2, 4, 6));
	// Only the word FALSE, in either case, turns the flag off; other text such as "yes" turns it
	// on.
	for (const auto& k : std::vector<std::pair<const char*, bool>>{{"TRUE", true}, {"false", false}, {"yes", true}, {"FALSE", false}})
	{
		Keys.EvaluateKey(nullptr, "IMAGE_ISSURFACE", k.first);
		EXPECT_EQ(Keys.m_bIsSurface, k.second) << k.first;
	}
	// For the clip the origin decides, not the size: an empty rectangle at 2, 3 sets the bit,
	// while one of 10 by 10 at 0, 0 does not.
	const struct
	{
		int m_StretchW;
		CRct m_Clip;
		int32 m_Bits;
	} lInits[] = {{20, CRct(0, 0, 0, 0), WIMG_STRETCH}, {0, CRct(2, 3, 10, 10), WIMG_CLIP}, {0, CRct(0, 0, 10, 10), 0},
		{0, CRct(2, 3, 2, 3), WIMG_CLIP}};
	for (const auto& i : lInits)
	{
		CMBitmap Init;
		Init.Init(nullptr, 0, 0, 0, i.m_StretchW, 0, i.m_Clip, false);
		EXPECT_EQ(Init.m_ImageStyle, i.m_Bits);
	}
	// Fitting takes the margins off both sides.
	CMBitmap Fit;
	Fit.Init("pic", WIMG_STRETCHFITX | WIMG_STRETCHFITY, 5, 3, 0, 0, CRct(0, 0, 0, 0), false);
	const std::vector<CDraw> lFit = PaintBitmap(Fit);
	ASSERT_EQ(lFit.size(), 1u);
	// 100 - 2 * 5 = 90 and 50 - 2 * 3 = 44. The margins shrink the image but do not shift its
	// corner from 0, 0.
	EXPECT_EQ(lFit[0].m_Box, CRct(0, 0, 90, 44));
}

TEST_F(WndControls, BitmapCrossFadesHighlightsAndGuardsItsIndex)
{
	// a (end time 2) into b over the default 5 seconds: at 4.5 the next slide lies over it
	// at half weight.
	CMBitmap Fade = Slides({"a,2", "b"});
	Fade.m_SlideTime = 5.0f;
	// The fixture's clock stands at 1000, so the paint finds the show 4.5 seconds old, halfway
	// through the fade from 2 to 7.
	Fade.m_StartTime = 1000.0 - 4.5;
	const std::vector<CDraw> l = PaintBitmap(Fade);
	ASSERT_EQ(l.size(), 2u);
	// The current slide stays opaque beneath the next one, so the background does not shine
	// through during the fade.
	EXPECT_EQ(l[0].m_Color, 0xFF888888u);
	EXPECT_EQ(l[1].m_Color, 0x7F888888u);
	EXPECT_EQ(l[1].m_Box, l[0].m_Box);

	// Highlighted: the colour field becomes the pulsing grey, scaled by the utility's fade
	// factor, for the one paint; the paint adds its alpha byte to that field.
	const uint32 v = std::min(255u, uint32(int(std::sin(1000.0 * 6.0) * 100.0 + 155.0)));
	for (fp32 AlphaFade : {-1.0f, 0.5f})
	{
		SCOPED_TRACE(AlphaFade);
		CMBitmap Hi;
		Hi.EvaluateKey(nullptr, "IMAGE", "pic");
		const uint32 a = (AlphaFade == -1.0f) ? 255u : uint32(255 * 0.5f);
		const uint32 g = (AlphaFade == -1.0f) ? v : uint32(fp32(v) * 0.5f);
		// The multiplication copies the grey into the red, green and blue bytes.
		const uint32 Field = (a << 24) | (g * 0x010101u);
		const std::vector<CDraw> lHi = PaintBitmap(Hi, 0, true, AlphaFade);
		ASSERT_EQ(lHi.size(), 1u);
		// The utility's rectangle takes its fade factor off the alpha once more.
		uint32 Drawn = 0xFF000000u + Field;
		// The two alpha bytes are added in 32 bits and the carry is lost: FF + FF leaves FE. With
		// fade 0.5, FF + 7F leaves 7E, which is 126, and the factor then makes it 63.
		if (AlphaFade != -1.0f)
			Drawn = (uint32(fp32(Drawn >> 24) * AlphaFade) << 24) | (Drawn & 0xFFFFFF);
		EXPECT_EQ(lHi[0].m_Color, Drawn);
		EXPECT_EQ(Hi.m_ImageColor, 0x888888u);
	}

	// An index outside the slides: no current image, the show restarts at the first
	// slide; without slides nothing moves.
	CMBitmap Two = Slides({"a,2", "b,3"});
	Two.m_iCurrentSlide = 7;
	EXPECT_STREQ(Two.GetCurrentImage().Str(), "");
	Two.UpdateSlides(1.0);
	EXPECT_EQ(Two.m_iCurrentSlide, 0);
	Two.m_iCurrentSlide = 1;
	// On the last slide the next image is that slide itself, not the first one again.
	EXPECT_STREQ(Two.GetNextImage().Str(), "b");
	CMBitmap None;
	None.UpdateSlides(10.0);
	EXPECT_EQ(None.m_iCurrentSlide, 0);
	EXPECT_TRUE(PaintBitmap(None).empty());
}

TEST_F(WndControls, ButtonKeysPassPulseAndAlphaToImageAndText)
{
	TPtr<CMWnd> spMain = Make(Win("Main", "*RGN \"0,0,640,480\"",
		Win("A", "*INPUTSENSITIVE\n*BUTTON_PULSE 2.5\n*BUTTON_PULSESEED 7\n*BUTTON_ALPHA 0.5\n*SELECT_IMAGE sel", "", "Button") +
			Win("B", "*SELECT_MODE DOUBLE\n*SELECT_IMAGE sel", "", "Button") + Win("C", "*SELECT_MODE Sideways", "", "Button") +
			Win("D", "*SELECT_MODE 1", "", "Button")));
	ASSERT_TRUE(spMain);
	CMWnd_Button* pA = dynamic_cast<CMWnd_Button*>(spMain->FindItem("A"));
	ASSERT_TRUE(pA);
	EXPECT_TRUE(pA->m_bInputSensitive);
	EXPECT_EQ(pA->m_ImagePulse, 2.5f);
	EXPECT_EQ(pA->m_TextPulse, 2.5f);
	EXPECT_EQ(pA->m_ImagePulseSeed, 7);
	EXPECT_EQ(pA->m_TextPulseSeed, 7);
	EXPECT_EQ(pA->m_ImageAlpha, 0.5f);
	EXPECT_EQ(pA->m_TextAlpha, 0.5f);
	EXPECT_STREQ(pA->m_SelectImage.Str(), "sel");
	// A gives no mode, so this is the default.
	EXPECT_EQ(pA->m_SelectMode, WSELECT_SINGLE);
	EXPECT_EQ(dynamic_cast<CMWnd_Button*>(spMain->FindItem("B"))->m_SelectMode, WSELECT_DOUBLE);
	// An unknown mode name does not fall back to the default but stores -1; a number, as in D, is
	// taken directly.
	EXPECT_EQ(dynamic_cast<CMWnd_Button*>(spMain->FindItem("C"))->m_SelectMode, -1);
	EXPECT_EQ(dynamic_cast<CMWnd_Button*>(spMain->FindItem("D"))->m_SelectMode, WSELECT_SINGLE);
}

TEST_F(WndControls, WideAndQuotedTokensAndAnUnclosedToken)
{
	TPtr<CMWnd> spMain = Make(Win("Main", "*RGN \"0,0,640,480\"", Win("B", "", "", "Button") + Win("F", "", "", "Text")));
	ASSERT_TRUE(spMain);
	CMWnd_Button* pB = dynamic_cast<CMWnd_Button*>(spMain->FindItem("B"));
	// Holds one character of each kind that is treated specially: a quote, a backslash and a
	// control character, which is dropped.
	dynamic_cast<CMWnd_Text*>(spMain->FindItem("F"))->SetText("x\"y\\z\x01");

	// A token without its closing "$" names no window.
	CStr Open = "note $TEXT@F";
	EXPECT_FALSE(pB->ResolveTextTokens(Open, WBUTTONEVENT_SCRIPT));
	// A refused command is left as it was, with no half-replaced token.
	EXPECT_STREQ(Open.Str(), "note $TEXT@F");

	// An escaped quote before the token keeps it inside the quoted argument.
	CStr Quoted = "note(\"a\\\"b$TEXT@F$\")";
	ASSERT_TRUE(pB->ResolveTextTokens(Quoted, WBUTTONEVENT_SCRIPT));
	EXPECT_STREQ(Quoted.Str(), "note(\"a\\\"bx\\\"y/z\")");

	// A 16-bit command asks for 16-bit text and escapes it the same way.
	CStr Wide(u"note(\"$TEXT@F$\")");
	ASSERT_TRUE(Wide.IsUnicode());
	ASSERT_TRUE(pB->ResolveTextTokens(Wide, WBUTTONEVENT_SCRIPT));
	EXPECT_TRUE(Wide.IsUnicode());
	EXPECT_STREQ(Wide.Ansi().Str(), "note(\"x\\\"y/z\")");
}

TEST_F(WndControls, TheSelectImageIsDrawnBesideTheTextOnOneOrBothSides)
{
	TPtr<CMWnd> spMain = Make(Win("Main", "*RGN \"0,0,640,480\"",
		Win("S", "*RGN \"0,0,100,30\"\n*TEXT A\n*TEXT_STYLE \"\"\n*TEXT_SIZE 20\n*SELECT_IMAGE sel", "", "Button") +
			Win("D", "*RGN \"0,0,100,30\"\n*TEXT A\n*TEXT_STYLE \"\"\n*TEXT_SIZE 20\n*SELECT_IMAGE sel\n*SELECT_MODE DOUBLE", "",
				"Button")));
	ASSERT_TRUE(spMain);
	// v = trunc((sin(t 6) + 1) 128) at t = 1000; y = (30 - 20) / 2.
	const uint32 v = std::min(255u, uint32(int((std::sin(1000.0 * 6.0) + 1.0) * 128.0)));
	const uint32 Color = 0xFF000000u + v * 0x010101u;
	// Sorts the draws of one focus paint by colour into the select images and the glow copies. The
	// text itself matches neither colour and is left out.
	auto Focus = [&](const char* _pID, std::vector<CRct>& _lBoxes, std::vector<int>& _lGlowX) {
		m_spUtil->Begin(&m_RC, &m_VP, nullptr);
		m_RC.ClearCalls();
		spMain->FindItem(_pID)->PaintFocus(m_spUtil, CClipRect(0, 0, 640, 480), CRct(0, 0, 100, 30));
		for (const CDraw& d : Draws())
			if (d.m_Color == Color)
				_lBoxes.push_back(d.m_Box);
			else if (d.m_Color == 0x08C0C0FFu)
				_lGlowX.push_back(d.m_Box.x0);
		m_spUtil->End();
	};
	std::vector<CRct> lSingle, lDouble;
	std::vector<int> lSingleX, lDoubleX;
	Focus("S", lSingle, lSingleX);
	Focus("D", lDouble, lDoubleX);
	EXPECT_EQ(lSingle, std::vector<CRct>{CRct(0, 5, 20, 25)});
	// The image is as large as the text size, 20, and centred in the height of 30. The second one
	// ends at the right edge: 100 - 20 = 80.
	EXPECT_EQ(lDouble, (std::vector<CRct>{CRct(0, 5, 20, 25), CRct(80, 5, 100, 25)}));
	// The image glows the text six times; a single image moves the text right by its size.
	ASSERT_EQ(lSingleX.size(), 6u);
	ASSERT_EQ(lDoubleX.size(), 6u);
	EXPECT_EQ(lSingleX[0] - lDoubleX[0], 20);
}

// A render context whose draws fail while m_bFail is set.
class CFailingRC : public NTestSupport::CRecordingRC
{
public:
	// Off at first, so that the scene can be set up before the failure is switched on.
	bool m_bFail = false;
	void Render_IndexedTriangles(uint16* _pIndices, int _nTriangles) override
	{
		// Throws before the call is recorded, so a failed draw leaves no trace in the list.
		if (m_bFail)
			throw CCException(nullptr, "Render_IndexedTriangles", "test", "The device is lost.", 0);
		NTestSupport::CRecordingRC::Render_IndexedTriangles(_pIndices, _nTriangles);
	}
};

TEST_F(WndControls, AnInactiveButtonsColoursComeBackWhenItsPaintFails)
{
	TPtr<CMWnd> spMain = Make(Win("Main", "*RGN \"0,0,640,480\"", Win("B", "*RGN \"0,0,100,30\"\n*IMAGE pic\n*TEXT Go", "", "Button")));
	ASSERT_TRUE(spMain);
	CMWnd_Button* pB = dynamic_cast<CMWnd_Button*>(spMain->FindItem("B"));
	pB->SetStatus(WSTATUS_INACTIVE, true);
	CFailingRC RC;
	RC.Create(nullptr, nullptr);
	RC.BeginScene(&m_VP);
	m_spUtil->Begin(&RC, &m_VP, nullptr);
	RC.m_bFail = true;
	// The failure strikes while the colours are halved, so they have to be restored as the
	// exception passes through, not just at the normal end of the paint.
	EXPECT_THROW(pB->OnPaint(m_spUtil, CClipRect(0, 0, 640, 480), CRct(0, 0, 100, 30)), CCException);
	// Switched off before End, so that any drawing left to finish there does not throw again.
	RC.m_bFail = false;
	EXPECT_EQ(pB->m_ImageColor, 0x888888u);
	EXPECT_EQ(pB->m_TextColor, 0xDCDCDCu);
	// The utility was given the address of the local RC, so it is ended before RC goes out of
	// scope.
	m_spUtil->End();
}
