// The movie window on "ZVID" clips of the headless video player: play order, random
// single, the skip key and the fade, the link button, aspect fitting, subtitles and
// the playing flags.
#include "GuiTestSupport.h"

#include "MWinCtrlMod.h"
#include "WFrontEndMod.h"

#include "Misc/MRegistry.h"
#include "Raster/MTextureContainer_Video.h"
#include "Raster/MVideoDecoder_Headless.h"
#include "Raster/MImage.h"
#include "TestSupport.h"
#include "Raster/MTextureContainer_Plain.h"
#include "TextureSupport.h"
#include "VideoSupport.h"

#include <algorithm>
#include <set>

using namespace NGuiTest;

namespace
{
class GuiMovie : public GuiTest
{
protected:
	NTestSupport::CTempFolder m_Folder;
	NVideoTest::CFakeClock m_VideoClock;
	CVideoPlayer_Headless m_Player{&m_VideoClock};
	IVideoPlayer* m_pOldPlayer = nullptr;
	spCTextureContainer_Video_Bink m_spVideo;
	TPtr<CMWnd> m_spMain;

	void SetUp() override
	{
		GuiTest::SetUp();
		m_pOldPlayer = IVideoPlayer::SetCurrent(&m_Player);
		m_spVideo = new CTextureContainer_Video_Bink;
		m_spVideo->Create(nullptr);
	}
	void TearDown() override
	{
		m_spMain = nullptr;
		m_spVideo = nullptr;
		IVideoPlayer::SetCurrent(m_pOldPlayer);
		GuiTest::TearDown();
	}
	// A clip "*video_<name>" of the size and frame count.
	void Clip(const char* _pName, uint32 _w, uint32 _h, uint32 _nFrames)
	{
		const std::string Path = m_Folder.m_Path + "/" + _pName + ".bik";
		NTestSupport::WriteBytes(
			Path, CVideoPlayer_Headless::MakeFile(_w, _h, _nFrames, 10, 0, [](uint32, uint32, uint32) { return 0xFF102030u; }));
		m_spVideo->AddVideo(Path.c_str());
	}
	// The movie of the keys under a game menu.
	CMWnd_K7Movie* Movie(const std::string& _Keys, const char* _pRgn = "0,0,640,480")
	{
		const std::string Text = std::string("*WINDOW Main\n{\n\t*CLASSNAME K7Menu\n\t*RGN \"0,0,640,480\"\n\t*WINDOW Film\n\t{\n"
			"\t\t*CLASSNAME K7Movie\n\t\t*RGN \"") + _pRgn + "\"\n" + _Keys + "\t}\n}\n";
		m_spMain = Make(Text);
		return m_spMain ? dynamic_cast<CMWnd_K7Movie*>(m_spMain->FindItem("Film")) : nullptr;
	}
	// What the renderer does with a drawn video texture: the movie's current clip is
	// built into an image of its texture's size, which decodes the frames due.
	void Build(CMWnd_K7Movie* _pMovie)
	{
		if (_pMovie->m_iVideo < 0 || _pMovie->m_iVideo >= _pMovie->m_lVideos.Len())
			return;
		const int ID = m_Env.m_spTC->GetTextureID(_pMovie->m_lVideos[_pMovie->m_iVideo].Str());
		if (ID <= 0 || m_Env.m_spTC->GetTextureContainer(ID) != m_spVideo.Get())
			return;
		const int iLocal = m_Env.m_spTC->GetLocal(ID);
		CImage Desc;
		int nMipmaps = 0;
		m_spVideo->GetTextureDesc(iLocal, &Desc, nMipmaps);
		spCImage spImage = new CImage;
		spImage->Create(Desc.GetWidth(), Desc.GetHeight(), IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
		CImage* lpImages[1] = {spImage};
		m_spVideo->BuildInto(iLocal, lpImages, 1, 0, 0);
	}
	// Frames of paint and build until the movie is done (at most _n); the clips in the
	// order they started.
	std::vector<int> PlayOut(CMWnd_K7Movie* _pMovie, int _n = 40)
	{
		std::vector<int> lStarted;
		for (int i = 0; i < _n && _pMovie->m_Video.m_State != CMWnd_K7Movie::STATE_DONE; i++)
		{
			const bool bStarting = _pMovie->m_Video.m_State == CMWnd_K7Movie::STATE_START;
			Paint(m_spMain);
			if (bStarting)
				lStarted.push_back(_pMovie->m_iVideo);
			Build(_pMovie);
			m_VideoClock.m_Now += 100;
		}
		return lStarted;
	}
	// The rectangle of the draws in the colour (min and max of their positions).
	CRct DrawnRect(uint32 _Color)
	{
		fp32 x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
		for (const NTestSupport::CRCCall& c : m_RC.Calls("Render_IndexedTriangles"))
		{
			const uint32 Col = c.m_lCol.empty() ? c.m_Color : c.m_lCol[0];
			if (Col != _Color)
				continue;
			for (const CVec3Dfp32& v : c.m_lV)
			{
				x0 = std::min(x0, v[0]);
				y0 = std::min(y0, v[1]);
				x1 = std::max(x1, v[0]);
				y1 = std::max(y1, v[1]);
			}
		}
		return CRct(int(x0 + 0.5f), int(y0 + 0.5f), int(x1 + 0.5f), int(y1 + 0.5f));
	}
	int Draws() { return m_RC.Count("Render_IndexedTriangles"); }
};
} // namespace

TEST_F(GuiMovie, ClipsPlayInOrderAndTheLinkRunsOnce)
{
	Clip("a", 4, 4, 1);
	Clip("b", 4, 4, 1);
	Clip("c", 4, 4, 1);
	CMWnd_K7Movie* pMovie = Movie("\t\t*VIDEO \"*video_a\"\n\t\t*VIDEO \"*video_b\"\n\t\t*VIDEO \"*video_c\"\n"
		"\t\t*LINK \"note \\\"link\\\"\"\n");
	ASSERT_TRUE(pMovie);
	// "stream_stop 1" when the window was made.
	EXPECT_EQ(Commands(), std::vector<std::string>{"stream_stop 1"});
	ClearCommands();
	EXPECT_EQ(PlayOut(pMovie), (std::vector<int>{0, 1, 2}));
	EXPECT_EQ(pMovie->m_Video.m_State, CMWnd_K7Movie::STATE_DONE);
	PlayOut(pMovie);
	EXPECT_EQ(Commands(), std::vector<std::string>{"note \"link\""});
}

TEST_F(GuiMovie, RandomSinglePlaysOneClipOfAnyIndexThenTheLink)
{
	Clip("a", 4, 4, 1);
	Clip("b", 4, 4, 1);
	Clip("c", 4, 4, 1);
	std::set<int> Seen;
	for (int Run = 0; Run < 40; Run++)
	{
		CMWnd_K7Movie* pMovie = Movie("\t\t*MODE RANDOM_SINGLE\n\t\t*VIDEO \"*video_a\"\n\t\t*VIDEO \"*video_b\"\n"
			"\t\t*VIDEO \"*video_c\"\n\t\t*LINK \"note \\\"link\\\"\"\n");
		ASSERT_TRUE(pMovie);
		ClearCommands();
		EXPECT_EQ(PlayOut(pMovie).size(), 1u);
		EXPECT_EQ(pMovie->m_Video.m_State, CMWnd_K7Movie::STATE_DONE);
		EXPECT_EQ(Commands(), std::vector<std::string>{"note \"link\""});
		Seen.insert(pMovie->m_iVideo);
	}
	// The last clip can be drawn as well.
	EXPECT_EQ(Seen, (std::set<int>{0, 1, 2}));
}

TEST_F(GuiMovie, SkipJumpsToTheNextClipOrFadesOutTheLastOne)
{
	Clip("a", 4, 4, 50);
	Clip("b", 4, 4, 50);
	CMWnd_K7Movie* pMovie = Movie("\t\t*VIDEO \"*video_a\"\n\t\t*VIDEO \"*video_b\"\n\t\t*SOUND bye\n"
		"\t\t*ONEXIT \"note \\\"exit\\\"\"\n\t\t*LINK \"note \\\"link\\\"\"\n");
	ASSERT_TRUE(pMovie);
	ClearCommands();
	Paint(m_spMain);
	EXPECT_EQ(pMovie->m_Video.m_State, CMWnd_K7Movie::STATE_PLAYING);
	EXPECT_EQ(m_spMain->m_bHideCursor, 1);
	EXPECT_EQ(m_spDC->m_bVideoPlaying, 1);
	Key(pMovie, 28);
	EXPECT_EQ(pMovie->m_Video.m_State, CMWnd_K7Movie::STATE_ENDING);
	Paint(m_spMain);
	EXPECT_EQ(pMovie->m_iVideo, 1);
	EXPECT_FALSE(pMovie->m_bFadeStarted);
	Paint(m_spMain);
	EXPECT_EQ(pMovie->m_Video.m_State, CMWnd_K7Movie::STATE_PLAYING);
	EXPECT_TRUE(Commands().empty());
	// On the last clip: the fade over one second, the sound and the on-exit command.
	Key(pMovie, 232);
	Paint(m_spMain);
	EXPECT_TRUE(pMovie->m_bFadeStarted);
	EXPECT_EQ(Commands(), (std::vector<std::string>{"cg_playsound \"bye\"", "note \"exit\""}));
	m_Clock.Advance(0.5);
	Paint(m_spMain);
	EXPECT_NEAR(pMovie->m_FadeFactor, 0.5f, 1e-4f);
	EXPECT_EQ(pMovie->m_Video.m_State, CMWnd_K7Movie::STATE_ENDING);
	m_Clock.Advance(0.5);
	Paint(m_spMain);
	EXPECT_EQ(pMovie->m_Video.m_State, CMWnd_K7Movie::STATE_DONE);
	EXPECT_EQ(Commands(), (std::vector<std::string>{"cg_playsound \"bye\"", "note \"exit\"", "note \"link\""}));
	EXPECT_EQ(m_spMain->m_bHideCursor, 0);
	EXPECT_EQ(m_spDC->m_bVideoPlaying, 0);
	// Done: keys skip nothing more.
	Key(pMovie, 28);
	EXPECT_EQ(pMovie->m_Video.m_State, CMWnd_K7Movie::STATE_DONE);
}

TEST_F(GuiMovie, TheSkipKeysFollowTheLinkButtonAndNeedAGameMenu)
{
	Clip("a", 4, 4, 50);
	const struct
	{
		const char* m_pKeys;
		uint32 m_Key;
		bool m_bSkips;
	} lCases[] = {
		{"", 231, true},
		{"", 228, false},
		{"\t\t*LINKBUTTON Start\n", 228, true},
		{"\t\t*LINKBUTTON start\n", 231, false},
		{"", 28 | SCANKEY_UP, false},
		{"", 28, true},
	};
	for (const auto& Case : lCases)
	{
		CMWnd_K7Movie* pMovie = Movie(std::string("\t\t*VIDEO \"*video_a\"\n") + Case.m_pKeys);
		ASSERT_TRUE(pMovie);
		Paint(m_spMain);
		Key(pMovie, Case.m_Key);
		EXPECT_EQ(pMovie->m_Video.m_State == CMWnd_K7Movie::STATE_ENDING, Case.m_bSkips) << Case.m_Key << Case.m_pKeys;
	}
	// Outside a game menu the skip key does nothing.
	m_spMain = Make("*WINDOW Main\n{\n\t*CLASSNAME K7Movie\n\t*RGN \"0,0,640,480\"\n\t*VIDEO \"*video_a\"\n}\n");
	CMWnd_K7Movie* pAlone = dynamic_cast<CMWnd_K7Movie*>(m_spMain.Get());
	ASSERT_TRUE(pAlone);
	Paint(m_spMain);
	Key(pAlone, 28);
	EXPECT_EQ(pAlone->m_Video.m_State, CMWnd_K7Movie::STATE_PLAYING);
}

TEST_F(GuiMovie, AspectFixKeepsTheWidthOfAFourThreeWindowForAWideClip)
{
	Clip("wide", 32, 18, 50);
	// The clip filling the 640 x 480 window gives the scale of the drawn coordinates.
	ASSERT_TRUE(Movie("\t\t*VIDEO \"*video_wide\"\n"));
	Paint(m_spMain);
	const CRct Full = DrawnRect(0xFF7F7F7Fu);
	ASSERT_GT(Full.GetWidth(), 0);
	const fp64 Scale = fp64(Full.GetWidth()) / 640.0;
	EXPECT_NEAR(Full.GetHeight(), 480.0 * Scale, 2.0);

	CMWnd_K7Movie* pMovie = Movie("\t\t*VIDEO \"*video_wide\"\n\t\t*ASPECTFIX 1\n");
	ASSERT_TRUE(pMovie);
	EXPECT_TRUE(pMovie->IsAspectFix());
	Paint(m_spMain);
	const CRct Quad = DrawnRect(0xFF7F7F7Fu);
	EXPECT_NEAR(Quad.GetWidth(), Full.GetWidth(), 1.0);
	EXPECT_NEAR(Quad.GetHeight(), 360.0 * Scale, 2.0);
	EXPECT_NEAR(Quad.y0 - Full.y0, 60.0 * Scale, 2.0);

	// The offset moves the quad.
	ASSERT_TRUE(Movie("\t\t*VIDEO \"*video_wide\"\n\t\t*OFFSET \"10,5\"\n"));
	Paint(m_spMain);
	const CRct Moved = DrawnRect(0xFF7F7F7Fu);
	EXPECT_NEAR(Moved.x0 - Full.x0, 10.0 * Scale, 1.5);
	EXPECT_NEAR(Moved.y0 - Full.y0, 5.0 * Scale, 1.5);
	// Its far edges are cut at the screen's clip.
	EXPECT_LE(Moved.x1, Full.x1);
}

TEST_F(GuiMovie, AMissingClipShowsBlackAndMovesOn)
{
	CMWnd_K7Movie* pMovie = Movie("\t\t*VIDEO \"*video_nothing\"\n\t\t*LINK \"note \\\"link\\\"\"\n");
	ASSERT_TRUE(pMovie);
	ClearCommands();
	Paint(m_spMain);
	EXPECT_GT(DrawnRect(0xFF000000u).x1, 0);
	EXPECT_EQ(pMovie->m_Video.m_State, CMWnd_K7Movie::STATE_DONE);
	EXPECT_EQ(Commands(), std::vector<std::string>{"note \"link\""});
}

TEST_F(GuiMovie, SubtitlesScrollAreHiddenByTheOptionAndAreNotAddedTwice)
{
	Clip("talk", 4, 4, 50);
	const std::string Keys = "\t\t*VIDEO \"*video_talk\"\n\t\t*SUBTITLE \"*video_talk,Hello there,0,10,scroll\"\n"
		"\t\t*SUBTITLE \"*video_talk,Second,10,20,type\"\n";
	CMWnd_K7Movie* pMovie = Movie(Keys);
	ASSERT_TRUE(pMovie);
	// Opened again: the lines are held once.
	Movie(Keys);
	int nSets = 0, nLines = 0;
	for (int i = 0; i < CMWnd_K7Movie::Subtitles().Len(); i++)
		if (CMWnd_K7Movie::Subtitles()[i].m_VideoName == "*VIDEO_TALK")
		{
			nSets++;
			nLines = CMWnd_K7Movie::Subtitles()[i].m_lLines.Len();
		}
	EXPECT_EQ(nSets, 1);
	EXPECT_EQ(nLines, 2);
	const CMWnd_K7Movie::CSubtitle* pLine = CMWnd_K7Movie::FindSubtitle("*video_talk", 5.0);
	ASSERT_TRUE(pLine);
	EXPECT_EQ(pLine->m_Kind, CMWnd_K7Movie::SUBTITLE_SCROLL);
	EXPECT_FALSE(CMWnd_K7Movie::FindSubtitle("*video_talk", 25.0));
	// A scroll line rises 14 virtual pixels a second from the bottom of the screen.
	for (fp64 t : {0.0, 1.0, 2.5, 10.0})
		EXPECT_FLOAT_EQ(CMWnd_K7Movie::SubtitleY(CMWnd_K7Movie::SUBTITLE_SCROLL, t), fp32(480.0 - 14.0 * t));
	EXPECT_EQ(CMWnd_K7Movie::SubtitleY(CMWnd_K7Movie::SUBTITLE_PLAIN, 3.0), 320.0f);
	EXPECT_EQ(CMWnd_K7Movie::SubtitleY(CMWnd_K7Movie::SUBTITLE_TYPE, 3.0), 100.0f);

	pMovie = Movie(Keys);
	Paint(m_spMain);
	m_Clock.Advance(2.0);
	Paint(m_spMain);
	const int nWith = Draws();
	Options()->SetKeyi("SUBTITLES", 0);
	Paint(m_spMain);
	const int nWithout = Draws();
	EXPECT_GT(nWith, nWithout);
	// The type line shows a share of its text as the frames advance.
	Options()->SetKeyi("SUBTITLES", 1);
	m_Clock.Advance(10.0);
	for (int i = 0; i < 45; i++)
	{
		Build(pMovie);
		m_VideoClock.m_Now += 100;
	}
	Paint(m_spMain);
	EXPECT_GT(Draws(), nWithout);
}

TEST_F(GuiMovie, SetTextReplacesTheClipsWithVideoNames)
{
	Clip("x", 4, 4, 1);
	CMWnd_K7Movie* pMovie = Movie("\t\t*VIDEO \"*video_a\"\n");
	ASSERT_TRUE(pMovie);
	CMWnd_Message Msg(WMSG_COMMAND, "Film:x,*VIDEO_,y");
	m_spMain->OnMessage(&Msg, nullptr);
	ASSERT_EQ(pMovie->m_lVideos.Len(), 3);
	EXPECT_STREQ(pMovie->m_lVideos[0].Str(), "*video_x");
	EXPECT_STREQ(pMovie->m_lVideos[1].Str(), "*VIDEO_");
	EXPECT_STREQ(pMovie->m_lVideos[2].Str(), "*video_y");
	EXPECT_EQ(pMovie->m_iVideo, 0);
	EXPECT_EQ(pMovie->m_Video.m_State, CMWnd_K7Movie::STATE_START);
}

TEST_F(GuiMovie, ATextureThatIsNoVideoDrawsBlackAndNoSubtitle)
{
	// A texture that exists but has no frame size gives nothing to scale or time.
	spCTextureContainer_Plain spFlat = new CTextureContainer_Plain;
	spFlat->AddTexture(NTextureTest::MakeImage(16, 8, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xff808080); }),
		CTC_TextureProperties(), 1, "FLAT");
	CMWnd_K7Movie* pMovie = Movie("\t\t*VIDEO FLAT\n\t\t*SUBTITLE \"FLAT,Hi,0,100,type\"\n");
	ASSERT_TRUE(pMovie);
	Paint(m_spMain);
	EXPECT_GT(DrawnRect(0xFF000000u).GetWidth(), 0);
	EXPECT_EQ(DrawnRect(0xFF7F7F7Fu).GetWidth() <= 0, true);
	const int nWith = Draws();
	// Not a video: it counts as finished.
	EXPECT_EQ(pMovie->m_Video.m_State, CMWnd_K7Movie::STATE_DONE);
	// Nothing more is drawn than with the subtitles off.
	Options()->SetKeyi("SUBTITLES", 0);
	ASSERT_TRUE(Movie("\t\t*VIDEO FLAT\n"));
	Paint(m_spMain);
	EXPECT_EQ(Draws(), nWith);
}
