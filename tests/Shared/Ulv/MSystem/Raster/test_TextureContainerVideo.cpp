// Video textures on the headless player: lazy opening and texture sizes, frames due on
// a fake clock, the last frame, closing after an unused refresh and reopening where the
// video stopped, copy formats, volumes, the global pause, folder scans, and damaged
// files recorded as corrupt data.
#include "Raster/MTextureContainer_Video.h"
#include "Raster/MVideoDecoder_Headless.h"

#include "LogCapture.h"
#include "MFile_DiskUtil.h"
#include "Misc/MRegistry.h"
#include "MRTC_ObjectManager.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "TextureSupport.h"
#include "VideoSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using NTestSupport::CTempFolder;
using NTestSupport::RaisedOf;
using NTextureTest::CRecordingContext;
using NVideoTest::CFakeClock;

namespace
{
// Frame f's pixel (x, y).
uint32 VideoPixel(uint32 _f, uint32 _x, uint32 _y)
{
	return 0xFF000000u | ((_f * 40) << 16) | ((_x * 3 & 255) << 8) | (_y * 5 & 255);
}

// A test system whose options hold "SOUNDVOLUME".
class COptionsSystem : public NTestSupport::CTestSystem
{
public:
	spCRegistry m_spOptions = new CRegistry_Dynamic;
	CRegistry* GetOptions(bool) override { return m_spOptions; }
};

// A recording context, a system, the headless player on a fake clock as the current
// player, and a container with its files in a temporary folder.
class VideoTexture : public ::testing::Test
{
protected:
	CTempFolder m_Folder;
	CFakeClock m_Clock;
	CVideoPlayer_Headless m_Player{&m_Clock};
	IVideoPlayer* m_pOldPlayer = nullptr;
	CRecordingContext* m_pTC = new CRecordingContext;
	TPtr<CReferenceCount> m_spTCRef = m_pTC;
	COptionsSystem* m_pSystem = new COptionsSystem;
	TPtr<CReferenceCount> m_spSystemRef = m_pSystem;
	TPtr<CReferenceCount> m_spSound;
	spCTextureContainer_Video_Bink m_spVideo;

	void SetUp() override
	{
		m_pTC->Create(256, 0);
		MRTC_GetObjectManager()->RegisterObject(m_spTCRef, "SYSTEM.TEXTURECONTEXT");
		MRTC_GetObjectManager()->RegisterObject(m_spSystemRef, "SYSTEM");
		m_pOldPlayer = IVideoPlayer::SetCurrent(&m_Player);
		m_Player.m_bRecord = true;
		CDiskUtil::RemoveCorrupt(3);
		m_spVideo = new CTextureContainer_Video_Bink;
		m_spVideo->Create(nullptr);
	}
	void TearDown() override
	{
		m_spVideo = nullptr;
		SoundContext(false);
		IVideoPlayer::SetCurrent(m_pOldPlayer);
		MRTC_GetObjectManager()->UnregisterObject(m_spSystemRef, "SYSTEM");
		MRTC_GetObjectManager()->UnregisterObject(m_spTCRef, "SYSTEM.TEXTURECONTEXT");
		CDiskUtil::RemoveCorrupt(3);
	}
	// Registers a stand-in "SYSTEM.SOUND", or takes it away.
	void SoundContext(bool _bOn)
	{
		if (_bOn && !m_spSound)
		{
			m_spSound = new CReferenceCount;
			MRTC_GetObjectManager()->RegisterObject(m_spSound, "SYSTEM.SOUND");
		}
		else if (!_bOn && m_spSound)
		{
			MRTC_GetObjectManager()->UnregisterObject(m_spSound, "SYSTEM.SOUND");
			m_spSound = nullptr;
		}
	}
	std::string WriteVideo(const char* _pName, uint32 _w, uint32 _h, uint32 _nFrames, uint32 _Rate = 10)
	{
		const std::string Path = m_Folder / _pName;
		NTestSupport::WriteBytes(Path, CVideoPlayer_Headless::MakeFile(_w, _h, _nFrames, _Rate, 1, VideoPixel));
		return Path;
	}
	int Add(const char* _pName, uint32 _w, uint32 _h, uint32 _nFrames, uint32 _Rate = 10)
	{
		return m_spVideo->AddVideo(WriteVideo(_pName, _w, _h, _nFrames, _Rate).c_str());
	}
	void Build(int _iLocal, CImage* _pTarget, int _CopyAll = 0)
	{
		CImage* lpTargets[1] = {_pTarget};
		m_spVideo->BuildInto(_iLocal, lpTargets, 1, _CopyAll, 0);
	}
	// The log lines of decoder _Number, without their number.
	std::vector<std::string> Calls(int _Number)
	{
		std::vector<std::string> lCalls;
		const std::string Prefix = "#" + std::to_string(_Number) + " ";
		for (const std::string& Line : m_Player.m_lLog)
			if (Line.compare(0, Prefix.size(), Prefix) == 0)
				lCalls.push_back(Line.substr(Prefix.size()));
		return lCalls;
	}
	bool HasCall(int _Number, const std::string& _Call)
	{
		std::vector<std::string> lCalls = Calls(_Number);
		return std::find(lCalls.begin(), lCalls.end(), _Call) != lCalls.end();
	}
	int CountCalls(const std::string& _Prefix)
	{
		return int(std::count_if(m_Player.m_lLog.begin(), m_Player.m_lLog.end(),
			[&](const std::string& _Line) { return _Line.find(_Prefix) != std::string::npos; }));
	}
};

spCImage Target(int _w, int _h, int _Format = IMAGE_FORMAT_RGBA32)
{
	spCImage spImage = new CImage;
	spImage->Create(_w, _h, _Format, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	uint8* p = static_cast<uint8*>(spImage->Lock());
	memset(p, 0xAB, size_t(spImage->GetModulo()) * _h);
	spImage->Unlock();
	return spImage;
}

uint32 Word(CImage* _pImage, int _x, int _y)
{
	const uint8* p = static_cast<const uint8*>(_pImage->Lock()) + size_t(_y) * _pImage->GetModulo() + size_t(_x) * 4;
	const uint32 w = uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24);
	_pImage->Unlock();
	return w;
}
} // namespace

TEST_F(VideoTexture, OpensLazilyWithPowerOfTwoTextures)
{
	const int iLocal = Add("Intro.bik", 320, 240, 3);
	EXPECT_EQ(iLocal, 0);
	EXPECT_EQ(std::string(m_spVideo->GetName(0).Str()), "*VIDEO_Intro");
	EXPECT_EQ(m_pTC->GetTextureID("*video_intro"), m_spVideo->GetTextureID(0));
	// Never opened: frame 1 of 0 frames, and no call on the player.
	EXPECT_EQ(m_spVideo->GetFrame(0), 1);
	EXPECT_EQ(m_spVideo->GetNumFrames(0), 0);
	EXPECT_EQ(m_spVideo->GetTime(0), 0.0f);
	EXPECT_TRUE(m_Player.m_lLog.empty());

	EXPECT_EQ(m_spVideo->GetWidth(0), 320);
	EXPECT_EQ(m_spVideo->GetHeight(0), 240);
	EXPECT_EQ(Calls(1), std::vector<std::string>({"Open Intro.bik"}));
	EXPECT_EQ(m_spVideo->GetNumFrames(0), 3);
	CImage Desc;
	int nMipmaps = 0;
	EXPECT_EQ(m_spVideo->GetTextureDesc(0, &Desc, nMipmaps), 0);
	EXPECT_EQ(Desc.GetWidth(), 512);
	EXPECT_EQ(Desc.GetHeight(), 256);
	EXPECT_EQ(Desc.GetFormat(), IMAGE_FORMAT_RGBA32);
	EXPECT_EQ(Desc.GetMemModel() & 0x1f, 0x11);
	EXPECT_EQ(nMipmaps, 1);
	CTC_TextureProperties Properties;
	m_spVideo->GetTextureProperties(0, Properties);
	EXPECT_EQ(Properties.m_Flags, 0x23Fu);
	EXPECT_EQ(Properties.m_PicMip, 0);
	EXPECT_FLOAT_EQ(m_spVideo->GetTime(0), 0.1f);
	EXPECT_EQ(m_spVideo->GetLocal("*VIDEO_Intro"), -1);
	// Opened once: the size is known.
	EXPECT_EQ(CountCalls("Open"), 1);
}

TEST_F(VideoTexture, AOneFrameVideoTurnsAutoRestartOff)
{
	Add("still.bik", 8, 8, 1);
	Add("moving.bik", 8, 8, 2);
	EXPECT_TRUE(m_spVideo->GetVideo(0)->m_Flags & CTC_BINK_AUTORESTART);
	m_spVideo->GetWidth(0);
	m_spVideo->GetWidth(1);
	EXPECT_FALSE(m_spVideo->GetVideo(0)->m_Flags & CTC_BINK_AUTORESTART);
	EXPECT_TRUE(m_spVideo->GetVideo(1)->m_Flags & CTC_BINK_AUTORESTART);
}

TEST_F(VideoTexture, FramesComeWhenDueAndTheLastOnePausesWithoutAutoRestart)
{
	Add("a.bik", 4, 4, 3, 10);
	spCImage spTarget = Target(4, 4);
	m_spVideo->AutoRestart(0, false);
	Build(0, spTarget);
	EXPECT_EQ(m_spVideo->GetFrame(0), 2);
	EXPECT_EQ(Word(spTarget, 1, 2), VideoPixel(1, 1, 2));
	// Not due yet (100 ms a frame): nothing decoded, nothing copied.
	m_Clock.Advance(99);
	Build(0, spTarget);
	EXPECT_EQ(m_spVideo->GetFrame(0), 2);
	EXPECT_EQ(CountCalls("DoFrame"), 1);
	m_Clock.Advance(1);
	Build(0, spTarget);
	EXPECT_EQ(Word(spTarget, 1, 2), VideoPixel(2, 1, 2));
	EXPECT_FALSE(m_spVideo->IsOnLastFrame(0));
	m_Clock.Advance(100);
	Build(0, spTarget);
	EXPECT_TRUE(m_spVideo->IsOnLastFrame(0));
	EXPECT_TRUE(HasCall(1, "Pause 1"));
	EXPECT_EQ(m_spVideo->GetFrame(0), 3);
	// Paused on the last frame: it stays there.
	m_Clock.Advance(500);
	Build(0, spTarget);
	EXPECT_EQ(m_spVideo->GetFrame(0), 3);
	EXPECT_EQ(CountCalls("DoFrame"), 3);

	// With auto-restart the last frame is shown and play goes on from frame 1.
	Add("b.bik", 4, 4, 2, 10);
	Build(1, spTarget);
	m_Clock.Advance(100);
	Build(1, spTarget);
	EXPECT_TRUE(m_spVideo->IsOnLastFrame(1));
	EXPECT_FALSE(HasCall(2, "Pause 1"));
	EXPECT_EQ(m_spVideo->GetFrame(1), 1);
}

TEST_F(VideoTexture, AnUnusedVideoClosesAtTheSecondRefreshAndResumesWhereItStopped)
{
	Add("a.bik", 4, 4, 5, 10);
	Add("closed.bik", 4, 4, 5, 10);
	spCImage spTarget = Target(4, 4);
	Build(0, spTarget);
	m_Clock.Advance(100);
	Build(0, spTarget);
	EXPECT_EQ(m_spVideo->GetFrame(0), 3);
	m_spVideo->Pause(0, true);
	const int ID = m_spVideo->GetTextureID(0);

	m_pTC->m_lDirty.clear();
	m_pTC->Refresh();
	EXPECT_TRUE(m_spVideo->GetVideo(0)->IsOpen());
	// Only the open video is made dirty.
	EXPECT_EQ(m_pTC->m_lDirty, std::vector<int>({ID}));
	m_pTC->Refresh();
	EXPECT_FALSE(m_spVideo->GetVideo(0)->IsOpen());
	EXPECT_EQ(m_pTC->m_lDirty, std::vector<int>({ID, ID}));
	EXPECT_TRUE(HasCall(1, "SoundOff"));
	EXPECT_TRUE(HasCall(1, "Close"));
	EXPECT_EQ(m_spVideo->GetFrame(0), 3);
	EXPECT_TRUE(m_spVideo->GetVideo(0)->m_Flags & CTC_BINK_PAUSED);
	m_pTC->Refresh();
	EXPECT_EQ(m_pTC->m_lDirty.size(), 2u);

	// Built again: reopened at frame 3, paused, and the frame is shown at once.
	Build(0, spTarget);
	EXPECT_EQ(Calls(2), std::vector<std::string>({"Open a.bik", "Goto 3", "Pause 1", "DoFrame 3", "Copy 5 all"}));
	EXPECT_EQ(Word(spTarget, 0, 0), VideoPixel(3, 0, 0));
	EXPECT_EQ(m_spVideo->GetFrame(0), 3);

	// A video built between two refreshes stays open.
	m_pTC->Refresh();
	Build(0, spTarget);
	m_pTC->Refresh();
	EXPECT_TRUE(m_spVideo->GetVideo(0)->IsOpen());
}

TEST_F(VideoTexture, CopyAllDecidesWhetherANotDueFrameIsCopied)
{
	Add("a.bik", 4, 4, 3, 10);
	spCImage spTarget = Target(8, 4);
	Build(0, spTarget);
	EXPECT_TRUE(HasCall(1, "Copy 5 all"));
	// Rows are copied at the target's pitch; the columns past the video stay.
	EXPECT_EQ(Word(spTarget, 3, 3), VideoPixel(1, 3, 3));
	EXPECT_EQ(Word(spTarget, 4, 0), 0xABABABABu);

	spCImage spOther = Target(8, 4);
	Build(0, spOther, 0);
	EXPECT_EQ(CountCalls("Copy"), 1);
	EXPECT_EQ(Word(spOther, 0, 0), 0xABABABABu);
	Build(0, spOther, 1);
	EXPECT_EQ(Calls(1).back(), "Copy 5 all");
	EXPECT_EQ(Word(spOther, 2, 1), VideoPixel(1, 2, 1));
	// A due frame is copied as changes unless copy-all is given.
	m_Clock.Advance(100);
	Build(0, spOther, 0);
	EXPECT_EQ(Calls(1).back(), "Copy 5 changed");
	EXPECT_EQ(Word(spOther, 2, 1), VideoPixel(2, 2, 1));
}

TEST_F(VideoTexture, CopyFormatsFollowTheTargetsPixelSizeAndFormat)
{
	Add("a.bik", 2, 2, 1, 10);
	struct CCase
	{
		int m_Format;
		const char* m_pCall;
		uint8 m_lFirst[4]; // the bytes of pixel (0, 0)
	};
	// Pixel (0, 0) of frame 1: a = 0xFF, r = 40, g = 0, b = 0.
	const CCase lCases[] = {
		{IMAGE_FORMAT_RGB565, "Copy 10 all", {0x00, 0x28, 0, 0}},
		{IMAGE_FORMAT_RGB24, "Copy 1 all", {0, 0, 40, 0}},
		{IMAGE_FORMAT_BGR24, "Copy 2 all", {40, 0, 0, 0}},
		{IMAGE_FORMAT_RGBA32, "Copy 5 all", {0, 0, 40, 0xFF}},
		{IMAGE_FORMAT_RGB32, "Copy 5 all", {0, 0, 40, 0xFF}},
		{IMAGE_FORMAT_ABGR32, "Copy 6 all", {40, 0, 0, 0xFF}},
	};
	for (const CCase& Case : lCases)
	{
		spCImage spTarget = Target(2, 2, Case.m_Format);
		Build(0, spTarget, 1);
		EXPECT_EQ(Calls(1).back(), Case.m_pCall) << Case.m_pCall;
		const uint8* p = static_cast<const uint8*>(spTarget->Lock());
		for (int i = 0; i < spTarget->GetPixelSize(); i++)
			EXPECT_EQ(p[i], Case.m_lFirst[i]) << Case.m_pCall << " byte " << i;
		spTarget->Unlock();
		EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 0);
	}
	// One byte a pixel is not a copy format: counted, not passed on.
	spCImage spGray = Target(2, 2, IMAGE_FORMAT_GRAY8);
	const size_t nCalls = Calls(1).size();
	EXPECT_EQ(RaisedOf([&] { Build(0, spGray, 1); }).first, "");
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 1);
	EXPECT_EQ(Calls(1).size(), nCalls);
	// So is a mip count other than 1.
	CDiskUtil::RemoveCorrupt(3);
	CImage* lpTargets[2] = {spGray, spGray};
	m_spVideo->BuildInto(0, lpTargets, 2, 1, 0);
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 1);
}

TEST_F(VideoTexture, VolumesAreClampedAndScaledBySoundVolumeAndTheThreeDFactor)
{
	Add("a.bik", 4, 4, 3);
	m_spVideo->SetVolume(0, 5.0f);
	EXPECT_EQ(m_spVideo->GetVideo(0)->m_Volume, 1.0f);
	m_spVideo->SetVolume(0, -1.0f);
	EXPECT_EQ(m_spVideo->GetVideo(0)->m_Volume, 0.0f);
	m_spVideo->SetVolume(0, 0.25f);
	EXPECT_EQ(m_spVideo->GetVideo(0)->m_Volume, 0.25f);
	EXPECT_TRUE(m_Player.m_lLog.empty());

	// No sound context: the open sets no volume.
	m_spVideo->SetVolume(0, 1.0f);
	m_spVideo->GetWidth(0);
	EXPECT_EQ(CountCalls("SetVolume"), 0);
	m_spVideo->CloseVideo(0);

	// At open: own volume x "SOUNDVOLUME" x 17500.
	SoundContext(true);
	m_pSystem->m_spOptions->SetKeyf("SOUNDVOLUME", 0.5f);
	m_spVideo->GetVideo(0)->m_TextureWidth = 1;
	m_spVideo->GetWidth(0);
	EXPECT_EQ(Calls(2), std::vector<std::string>({"Open a.bik", "SetVolume 0 8750"}));

	// Updates: 32767 without 3-D sound, 19600 with it, never below 33.
	struct CCase
	{
		int m_Use3D;
		fp32 m_Volume;
		const char* m_pCall;
	};
	const CCase lCases[] = {
		{0, 1.0f, "SetVolume 0 16383"},
		{0, 0.5f, "SetVolume 0 8191"},
		{1, 1.0f, "SetVolume 0 9800"},
		{1, 0.0f, "SetVolume 0 33"},
		{0, 0.001f, "SetVolume 0 33"},
	};
	for (const CCase& Case : lCases)
	{
		m_pSystem->m_spEnv->SetKeyi("Snd_Use3D", Case.m_Use3D);
		m_spVideo->SetVolume(0, Case.m_Volume);
		EXPECT_EQ(Calls(2).back(), Case.m_pCall);
	}
	// Rewind updates the volume too.
	m_spVideo->Rewind(0);
	EXPECT_EQ(Calls(2).back(), "SetVolume 0 33");

	// Without a system the factor is 19600 and the sound volume the one read at open.
	MRTC_GetObjectManager()->UnregisterObject(m_spSystemRef, "SYSTEM");
	m_spVideo->SetVolume(0, 1.0f);
	EXPECT_EQ(Calls(2).back(), "SetVolume 0 9800");
	MRTC_GetObjectManager()->RegisterObject(m_spSystemRef, "SYSTEM");
}

TEST_F(VideoTexture, GlobalPauseLeavesVideosTheGamePausedAlone)
{
	Add("a.bik", 4, 4, 3);
	Add("b.bik", 4, 4, 3);
	Add("closed.bik", 4, 4, 3);
	m_spVideo->GetWidth(0);
	m_spVideo->GetWidth(1);
	m_spVideo->Pause(1, true);

	// Without a sound context nothing happens.
	m_spVideo->GlobalPause();
	EXPECT_FALSE(HasCall(1, "Pause 1"));

	SoundContext(true);
	m_spVideo->GlobalPause();
	m_spVideo->GlobalPause();
	EXPECT_EQ(Calls(1), std::vector<std::string>({"Open a.bik", "SetVolume 0 0", "Pause 1"}));
	EXPECT_EQ(Calls(2), std::vector<std::string>({"Open b.bik", "Pause 1"}));
	EXPECT_FALSE(m_spVideo->GetVideo(2)->IsOpen());

	m_spVideo->SetVolume(0, 0.5f);
	m_spVideo->GlobalResume();
	EXPECT_EQ(Calls(1).back(), "Pause 0");
	EXPECT_TRUE(HasCall(1, "SetVolume 0 8750"));
	EXPECT_EQ(Calls(2), std::vector<std::string>({"Open b.bik", "Pause 1"}));
	EXPECT_FALSE(m_spVideo->GetVideo(0)->m_Flags & CTC_BINK_GLOBALPAUSED);
}

TEST_F(VideoTexture, SeeksWorkOpenAndClosed)
{
	Add("a.bik", 4, 4, 6);
	// Closed: the saved state changes.
	m_spVideo->MoveToLastFrame(0);
	EXPECT_EQ(m_spVideo->GetFrame(0), 0); // the frame count is not known before the first open
	m_spVideo->GetWidth(0);
	EXPECT_EQ(m_spVideo->MoveToLastFrame(0), false);
	EXPECT_EQ(m_spVideo->GetFrame(0), 6);
	EXPECT_TRUE(m_spVideo->IsOnLastFrame(0));
	m_spVideo->Rewind(0);
	EXPECT_EQ(m_spVideo->GetFrame(0), 1);
	EXPECT_FALSE(m_spVideo->IsOnLastFrame(0));
	m_spVideo->CloseVideo(0);
	m_spVideo->MoveToLastFrame(0);
	EXPECT_EQ(m_spVideo->GetFrame(0), 6);
	EXPECT_FALSE(m_spVideo->IsOnLastFrame(0));
	m_spVideo->Rewind(0);
	EXPECT_EQ(m_spVideo->GetFrame(0), 1);

	// SetFrame opens a closed video and goes there.
	m_spVideo->SetFrame(0, 4);
	EXPECT_TRUE(m_spVideo->GetVideo(0)->IsOpen());
	EXPECT_EQ(m_spVideo->GetFrame(0), 4);
	EXPECT_FLOAT_EQ(m_spVideo->GetTime(0), 0.4f);

	// Unpausing makes the texture dirty; pausing a closed video is kept for its reopening.
	m_pTC->m_lDirty.clear();
	m_spVideo->Pause(0, false);
	EXPECT_EQ(m_pTC->m_lDirty.size(), 1u);
	m_spVideo->CloseVideo(0);
	m_spVideo->Pause(0, true);
	EXPECT_TRUE(m_spVideo->GetVideo(0)->m_Flags & CTC_BINK_PAUSED);
}

TEST_F(VideoTexture, LocalIDsAndMissingFilesAreRefused)
{
	Add("a.bik", 4, 4, 1);
	for (int iLocal : {-1, 1})
	{
		const std::string Expected = "Invalid local ID " + std::to_string(iLocal);
		EXPECT_EQ(RaisedOf([&] { m_spVideo->GetWidth(iLocal); }).first, Expected);
		EXPECT_EQ(RaisedOf([&] { m_spVideo->Pause(iLocal, true); }).first, Expected);
		EXPECT_EQ(RaisedOf([&] { m_spVideo->SetVolume(iLocal, 1.0f); }).first, Expected);
		EXPECT_EQ(RaisedOf([&] { Build(iLocal, nullptr); }).first, Expected);
		EXPECT_EQ(RaisedOf([&] { m_spVideo->GetTime(iLocal); }).second, "class CTextureContainer_Video_Bink::ValidateLocalID");
	}
	const std::string Missing = m_Folder / "missing.bik";
	const auto Raised = RaisedOf([&] { m_spVideo->AddVideo(Missing.c_str()); });
	EXPECT_EQ(Raised.first, "Not a valid file: " + Missing);
	EXPECT_EQ(Raised.second, "class CTextureContainer_Video_Bink::Create");
	EXPECT_EQ(m_spVideo->GetNumLocal(), 1);
}

TEST_F(VideoTexture, CreateFromDirectoryTakesBikFilesInAnyCase)
{
	namespace fs = std::filesystem;
	WriteVideo("one.bik", 2, 2, 1);
	WriteVideo("Two.BIK", 2, 2, 1);
	WriteVideo("sub/three.Bik", 2, 2, 1);
	WriteVideo("sub/deeper/four.bIK", 2, 2, 1);
	WriteVideo("other.avi", 2, 2, 1);
	WriteVideo("bik", 2, 2, 1);
	WriteVideo(".hidden/five.bik", 2, 2, 1);
	// A listed name that cannot be added (a dangling link) is logged and skipped.
	fs::create_symlink(m_Folder / "nowhere.bik", m_Folder / "dangling.bik");
	NTestSupport::CLogCapture Log;
	spCTextureContainer_Video_Bink spScan = new CTextureContainer_Video_Bink;
	spScan->CreateFromDirectory((m_Folder.m_Path + "/").c_str());
	std::vector<std::string> lNames;
	for (int i = 0; i < spScan->GetNumLocal(); i++)
		lNames.push_back(spScan->GetName(i).Str());
	std::sort(lNames.begin(), lNames.end());
	EXPECT_EQ(lNames, std::vector<std::string>({"*VIDEO_Two", "*VIDEO_four", "*VIDEO_one", "*VIDEO_three"}));
	EXPECT_TRUE(Log.Has("\xA7" "cf80WARNING: (CTextureContainer_Video_Bink::CreateFromDirectory) Failure adding video " +
		m_Folder.m_Path + "/dangling.bik"));
	EXPECT_EQ(m_pTC->GetRefreshHead(), static_cast<CTextureContainer*>(spScan.Get()));
}

TEST_F(VideoTexture, DestructionClosesEveryVideoAndFreesItsID)
{
	Add("a.bik", 4, 4, 2);
	Add("b.bik", 4, 4, 2);
	m_spVideo->GetWidth(1);
	const int IDa = m_spVideo->GetTextureID(0), IDb = m_spVideo->GetTextureID(1);
	m_spVideo = nullptr;
	EXPECT_TRUE(HasCall(1, "Close"));
	EXPECT_EQ(m_pTC->GetTxtIDInfo(IDa).GetFlags(), 0);
	EXPECT_EQ(m_pTC->GetTxtIDInfo(IDb).GetFlags(), 0);
	EXPECT_EQ(m_pTC->GetTextureID("*VIDEO_a"), 0);
}

TEST_F(VideoTexture, EveryTruncationIsACorruptBuildAndAClearError)
{
	const std::vector<uint8> lFull = CVideoPlayer_Headless::MakeFile(4, 2, 2, 10, 1, VideoPixel);
	const std::string Path = m_Folder / "cut.bik";
	spCImage spTarget = Target(4, 2);
	for (size_t Len = 0; Len < lFull.size(); Len++)
	{
		NTestSupport::WriteBytes(Path, std::vector<uint8>(lFull.begin(), lFull.begin() + Len));
		spCTextureContainer_Video_Bink spCut = new CTextureContainer_Video_Bink;
		spCut->AddVideo(Path.c_str());
		CDiskUtil::RemoveCorrupt(3);
		// The builds of both frames meet the cut.
		CImage* lpTargets[1] = {spTarget};
		for (int i = 0; i < 2; i++)
		{
			spCut->BuildInto(0, lpTargets, 1, 1, 0);
			m_Clock.Advance(100);
		}
		EXPECT_NE(CDiskUtil::GetCorrupt() & 3, 0) << Len;
		// Asked for its size, a video whose header is cut raises a clear error.
		if (Len < VIDEOHEADLESS_HEADERSIZE)
		{
			spCut->CloseVideo(0);
			spCut->GetVideo(0)->m_TextureWidth = 1;
			EXPECT_NE(RaisedOf([&] { spCut->GetWidth(0); }).first, "") << Len;
		}
	}
	// The whole file builds cleanly.
	NTestSupport::WriteBytes(Path, lFull);
	spCTextureContainer_Video_Bink spWhole = new CTextureContainer_Video_Bink;
	spWhole->AddVideo(Path.c_str());
	CDiskUtil::RemoveCorrupt(3);
	CImage* lpTargets[1] = {spTarget};
	for (int i = 0; i < 3; i++)
	{
		spWhole->BuildInto(0, lpTargets, 1, 1, 0);
		m_Clock.Advance(100);
	}
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 0);
}

TEST_F(VideoTexture, DamagedHeadersAreRefusedByName)
{
	struct CCase
	{
		int m_Offset;
		uint32 m_Value;
		const char* m_pPart;
	};
	const CCase lCases[] = {
		{0, 0x44495659, "not a ZVID video file"},
		{4, 2, "unsupported video version 2"},
		{8, 0, "invalid video size 0 x 2"},
		{12, 4096, "invalid video size 4 x 4096"},
		{16, 0, "invalid frame count 0"},
		{20, 0, "invalid frame rate 0"},
		{24, 17, "invalid sound-track count 17"},
		{28, 1000, "the header gives 1000 bytes"},
		{16, 0x10000, "invalid frame count 65536"},
	};
	const std::string Path = m_Folder / "bad.bik";
	for (const CCase& Case : lCases)
	{
		std::vector<uint8> lBytes = CVideoPlayer_Headless::MakeFile(4, 2, 2, 10, 1, VideoPixel);
		for (int i = 0; i < 4; i++)
			lBytes[size_t(Case.m_Offset + i)] = uint8(Case.m_Value >> (8 * i));
		NTestSupport::WriteBytes(Path, lBytes);
		const std::string Message = NTestSupport::MessageOf([&] { m_Player.Open(Path.c_str(), 0); });
		EXPECT_NE(Message.find(Case.m_pPart), std::string::npos) << Message;
		EXPECT_NE(Message.find("bad.bik"), std::string::npos) << Message;
	}
	// A file that cannot be opened gives no decoder, and the texture says so.
	EXPECT_EQ(m_Player.Open((m_Folder / "none.bik").c_str(), 0), nullptr);
	EXPECT_EQ(m_Player.Open(Path.c_str(), VIDEOIO_OPEN_UNSUPPORTED), nullptr);
}

TEST_F(VideoTexture, AReadFailingWhileAVideoClosesDoesNotStopTheRefresh)
{
	// 64 x 16 frames of one ring piece each; the file ends 100 bytes into frame 2, so the
	// read-ahead made while the video closes runs into the cut.
	std::vector<uint8> lBytes = CVideoPlayer_Headless::MakeFile(64, 16, 8, 10, 1, VideoPixel);
	lBytes.resize(VIDEOHEADLESS_HEADERSIZE + 64 * 16 * 4 + 100);
	const std::string Path = m_Folder / "cut.bik";
	NTestSupport::WriteBytes(Path, lBytes);
	m_spVideo->AddVideo(Path.c_str());
	spCImage spTarget = Target(64, 16);
	Build(0, spTarget);
	EXPECT_EQ(Word(spTarget, 5, 5), VideoPixel(1, 5, 5));
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 0);
	m_pTC->Refresh();
	EXPECT_EQ(RaisedOf([&] { m_pTC->Refresh(); }).first, "");
	EXPECT_FALSE(m_spVideo->GetVideo(0)->IsOpen());
	EXPECT_TRUE(HasCall(1, "Close"));
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 2);
}

TEST_F(VideoTexture, TheTextureContextReachesTheVideosByID)
{
	Add("a.bik", 100, 20, 2);
	const int ID = m_spVideo->GetTextureID(0);
	CImage Desc;
	int nMipmaps = 0;
	m_pTC->GetTextureDesc(ID, &Desc, nMipmaps);
	EXPECT_EQ(Desc.GetWidth(), 128);
	EXPECT_EQ(Desc.GetHeight(), 32);
	spCImage spTarget = Target(128, 32);
	CImage* lpTargets[1] = {spTarget};
	// The context's conversion argument is the copy-all switch.
	m_pTC->BuildInto(ID, lpTargets, 1, 1, 0);
	EXPECT_EQ(Calls(1).back(), "Copy 5 all");
	EXPECT_EQ(Word(spTarget, 99, 19), VideoPixel(1, 99, 19));
	EXPECT_EQ(Word(spTarget, 100, 19), 0xABABABABu);
	m_pTC->BuildInto(ID, lpTargets, 1, 0, 0);
	EXPECT_EQ(CountCalls("Copy"), 1);
}
