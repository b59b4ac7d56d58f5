// Dual-stream music: the cross-fade and relation springs, the pairs of voices, the
// log lines, pause and resume, the console commands and the thread's life, all on a
// held clock: every tick is driven by the test.
#include "SoundContextSupport.h"

#include "Sound/MSFXDesc.h"
#include "Misc/MConsole.h"
#include "Misc/MConsole_Write.h"

#include <gtest/gtest.h>

using NSoundTest::CHeldClock;
using NSoundTest::CRecordingDualStreamContext;
using NSoundTest::CSoundEnv;

namespace
{
typedef std::vector<std::string> CLines;

// A sound environment with two music descriptions, "Calm" (wave 0) and "Tense"
// (wave 1), at normal speed, and a context made on a held clock.
class CMusicEnv : public CSoundEnv
{
public:
	spCWaveContainer_Plain m_spWCP = new CWaveContainer_Plain;
	CHeldClock m_Clock;

	CMusicEnv()
	{
		m_spWCP->AddWaveTable(NWaveTest::Ramp16(64, 1, 22050), "CalmWave");
		m_spWCP->AddWaveTable(NWaveTest::Ramp16(64, 1, 22050), "TenseWave");
		AddDesc("Calm", 0);
		AddDesc("Tense", 1);
	}
	void AddDesc(const char* _pName, int _iWave)
	{
		CSC_SFXDesc Desc;
		Desc.m_Name = _pName;
		Desc.SetMode(SFXDESC_MODE_NORMAL);
		Desc.AddWave(_iWave);
		Desc.SetPitch(1.0f);
		m_spWCP->AddSFXDesc(Desc);
	}
	int WaveID(int _iLocal) { return m_spWCP->GetWaveID(_iLocal); }
};

// A music environment and a context on its held clock, initialised with 8 voices.
class SoundDualStreamPlay : public ::testing::Test
{
protected:
	CMusicEnv Env;
	CRecordingDualStreamContext SC{&Env.m_Clock};
	SoundDualStreamPlay() { SC.Init(8); }
};

// The volume calls of one tick, as "Volume <handle> <volume>".
CLines Tick(CRecordingDualStreamContext& _SC)
{
	_SC.Take();
	_SC.RefreshDualStream();
	return _SC.Take();
}
} // namespace

TEST(SoundDualStream, SpringReachesItsTargetFromRestWithoutOvershoot)
{
	CSC_DualStreamValue Fade;
	Fade.m_Target = 1.0f;
	fp32 Last = 0.0f;
	int nTicks = 0;
	while (Fade.m_Value <= 0.9999f && nTicks < 1000)
	{
		Fade.Move();
		nTicks++;
		EXPECT_GE(Fade.m_Value, Last) << "tick " << nTicks;
		EXPECT_LE(Fade.m_Value, 1.0f) << "tick " << nTicks;
		Last = Fade.m_Value;
	}
	EXPECT_EQ(nTicks, 91); // about 4.6 s at 20 Hz
	for (int i = 0; i < 200; i++)
	{
		Fade.Move();
		EXPECT_LE(Fade.m_Value, 1.0f);
	}
}

TEST_F(SoundDualStreamPlay, CrossfadeMovesThePairsApartAndRefreshDropsTheOldPair)
{
	SC.DualStream_Play("Calm", "Tense", false);
	EXPECT_EQ(SC.Take(), CLines({CStr("Create 1 wave %d", Env.WaveID(0)).Str(), CStr("Create 2 wave %d", Env.WaveID(1)).Str(),
		"Play 1", "Play 2"}));
	EXPECT_EQ(SC.GetFade().m_Value, 1.0f);
	// Relation 0: only file 1 heard, at once and at full volume.
	EXPECT_EQ(Tick(SC), CLines({"Volume 1 1.0000", "Volume 2 0.0000"}));

	// A cross-fade to a new pair: the old pair is still heard and fades out.
	SC.DualStream_Play("Tense", "Calm", true);
	EXPECT_EQ(SC.Take(), CLines({CStr("Create 3 wave %d", Env.WaveID(1)).Str(), CStr("Create 4 wave %d", Env.WaveID(0)).Str(),
		"Play 3", "Play 4"}));
	EXPECT_EQ(SC.GetOldPair().m_hVoice1, 1);
	EXPECT_EQ(SC.GetNewPair().m_hVoice1, 3);
	EXPECT_EQ(Tick(SC), CLines({"Volume 1 1.0000", "Volume 2 0.0000", "Volume 3 0.0000", "Volume 4 0.0000"}));
	SC.Refresh();
	EXPECT_EQ(SC.Take(), CLines()); // still fading: the old pair stays
	for (int i = 1; i < 90; i++)
		SC.RefreshDualStream();
	EXPECT_LE(SC.GetFade().m_Value, 0.9999f); // 90 ticks
	SC.Take();
	SC.Refresh();
	EXPECT_EQ(SC.Take(), CLines());
	SC.RefreshDualStream();
	EXPECT_GT(SC.GetFade().m_Value, 0.9999f); // 91 ticks
	SC.Take();
	SC.Refresh();
	EXPECT_EQ(SC.Take(), CLines({"Destroy 1", "Destroy 2"}));
	EXPECT_FALSE(SC.GetOldPair().HasVoice());
}

TEST_F(SoundDualStreamPlay, PlayWithoutCrossfadeSilencesTheOldPairAtOnce)
{
	SC.DualStream_Play("Calm", "", false);
	SC.DualStream_Play("Tense", "", false);
	SC.Take();
	// The old pair is silent, the new one heard at once; the next Refresh drops the old.
	EXPECT_EQ(Tick(SC), CLines({"Volume 1 0.0000", "Volume 2 1.0000"}));
	SC.Refresh();
	EXPECT_EQ(SC.Take(), CLines({"Destroy 1"}));
}

TEST_F(SoundDualStreamPlay, TheSameNamesDoNothingWhateverTheFlag)
{
	SC.DualStream_Play("Calm", "Tense", true);
	SC.Take();
	const CSC_DualStreamValue Fade = SC.GetFade();
	SC.DualStream_Play("CALM", "tense", false);
	SC.DualStream_Play("Calm", "Tense", true);
	EXPECT_EQ(SC.Take(), CLines());
	EXPECT_EQ(SC.GetFade().m_Value, Fade.m_Value);
	EXPECT_EQ(SC.GetNewPair().m_hVoice1, 1);
}

TEST_F(SoundDualStreamPlay, SmoothRelationGlidesAndPlainRelationJumps)
{
	SC.DualStream_Play("Calm", "Tense", false);
	SC.DualStream_Relation(1.0f, true);
	EXPECT_EQ(SC.GetNewPair().m_Relation.m_Value, 0.0f);
	EXPECT_EQ(Tick(SC), CLines({"Volume 1 1.0000", "Volume 2 0.0000"}));
	// v = 0.0225 after one tick: file 2 comes in a little.
	EXPECT_EQ(Tick(SC), CLines({"Volume 1 0.9775", "Volume 2 0.0225"}));

	SC.DualStream_Relation(0.25f, false);
	EXPECT_EQ(SC.GetNewPair().m_Relation.m_Value, 0.25f);
	EXPECT_EQ(Tick(SC)[1], "Volume 2 0.2500");
}

TEST_F(SoundDualStreamPlay, MissingSecondDescriptionTurnsTheMixToFileOne)
{
	SC.DualStream_Play("Calm", "Tense", false);
	SC.DualStream_Relation(1.0f, false);
	Env.m_Log.Clear();
	SC.DualStream_Play("Tense", "NoSuchMusic", false);
	EXPECT_EQ(SC.GetNewPair().m_hVoice2, -1);
	EXPECT_EQ(SC.GetNewPair().m_Relation.m_Target, 0.0f);
	EXPECT_EQ(Env.m_Log.Lines("(CSoundContextCoreDualStream::DualStream_Play)"),
		CLines({"(CSoundContextCoreDualStream::DualStream_Play) File 1: Tense",
			"(CSoundContextCoreDualStream::DualStream_Play) File 2 is silent or failed NoSuchMusic"}));
	// File 1 glides from the relation of 1 up to the whole pair's volume.
	fp32 Last = -1.0f;
	SC.Take();
	for (int i = 0; i < 200; i++)
	{
		SC.RefreshDualStream();
		const fp32 Volume = SC.m_lVoices[SC.IndexOf(SC.GetNewPair().m_hVoice1)].m_Volume;
		EXPECT_GE(Volume, Last);
		Last = Volume;
	}
	EXPECT_NEAR(Last, 1.0f, 1e-3f);
}

TEST(SoundDualStream, StopFadesThePairOutAndMasterVolumeScalesTheMix)
{
	CMusicEnv Env;
	Env.Env()->SetKeyf("SND_DUALSTREAMVOLUME", 0.5f);
	CRecordingDualStreamContext SC(&Env.m_Clock);
	SC.Init(8);
	EXPECT_EQ(SC.GetMasterVolume(), 0.5f);
	SC.DualStream_Play("Calm", "Tense", false);
	EXPECT_EQ(Tick(SC), CLines({"Volume 1 0.5000", "Volume 2 0.0000"}));
	SC.DualStream_Volume(0.8f);
	EXPECT_EQ(Tick(SC), CLines({"Volume 1 0.8000", "Volume 2 0.0000"}));

	SC.DualStream_Stop(true);
	EXPECT_FALSE(SC.GetNewPair().HasVoice());
	EXPECT_EQ(SC.GetOldPair().m_hVoice1, 1);
	EXPECT_EQ(Tick(SC), CLines({"Volume 1 0.8000", "Volume 2 0.0000"}));
	EXPECT_LT(std::stof(Tick(SC)[0].substr(8)), 0.8f);
	// Stopped, the same names start the music again.
	SC.DualStream_Play("Calm", "Tense", false);
	EXPECT_EQ(SC.GetNewPair().m_hVoice1, 3);
}

TEST_F(SoundDualStreamPlay, PauseDestroysTheVoicesAndResumeRestartsWithoutCrossfade)
{
	SC.DualStream_Play("Calm", "Tense", true);
	SC.RefreshDualStream();
	SC.Take();
	SC.DualStream_Pause();
	EXPECT_EQ(SC.Take(), CLines({"Destroy 1", "Destroy 2"}));
	EXPECT_EQ(SC.GetNewPair().m_hVoice1, 1); // the handles are kept

	SC.DualStream_Resume();
	EXPECT_EQ(SC.Take(), CLines({CStr("Create 3 wave %d", Env.WaveID(0)).Str(), CStr("Create 4 wave %d", Env.WaveID(1)).Str(),
		"Play 3", "Play 4"}));
	EXPECT_EQ(SC.GetFade().m_Value, 1.0f);
	EXPECT_EQ(Tick(SC), CLines({"Volume 1 0.0000", "Volume 2 0.0000", "Volume 3 1.0000", "Volume 4 0.0000"}));
}

TEST(SoundDualStream, ConsoleCommandsDriveTheMusic)
{
	CMusicEnv Env;
	TPtr<CConsole> spCon = new CConsole;
	spCon->Create(64, CStr("SYSTEM.CONSOLE"));
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(spCon.Get()), "SYSTEM.CONSOLE");
	{
		CRecordingDualStreamContext SC(&Env.m_Clock);
		SC.Init(8);
		SC.AddToConsole();
		spCon->ExecuteString(CStr("stream_play \"Calm\",\"Tense\",0"));
		EXPECT_EQ(SC.GetNewPair().m_hVoice2, 2);
		EXPECT_EQ(SC.GetFade().m_Value, 1.0f);
		spCon->ExecuteString(CStr("stream_relation 0.75,0"));
		EXPECT_EQ(SC.GetNewPair().m_Relation.m_Value, 0.75f);
		spCon->ExecuteString(CStr("stream_relation 0.25,1"));
		EXPECT_EQ(SC.GetNewPair().m_Relation.m_Value, 0.75f);
		EXPECT_EQ(SC.GetNewPair().m_Relation.m_Target, 0.25f);
		spCon->ExecuteString(CStr("stream_volume 0.5"));
		EXPECT_EQ(SC.GetMasterVolume(), 0.5f);
		spCon->ExecuteString(CStr("stream_stop 1"));
		EXPECT_FALSE(SC.GetNewPair().HasVoice());
		EXPECT_EQ(SC.GetFade().m_Value, 0.0f);
		SC.RemoveFromConsole();
	}
	MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(spCon.Get()), "SYSTEM.CONSOLE");
}

TEST(SoundDualStream, TheThreadStartsOnceAndStopsCleanly)
{
	CMusicEnv Env;
	CRecordingDualStreamContext SC(&Env.m_Clock);
	EXPECT_FALSE(SC.IsDualStreamThreadRunning());
	SC.Init(8);
	EXPECT_TRUE(SC.IsDualStreamThreadRunning());
	EXPECT_EQ(SC.GetMusicChannel(), 0);
	SC.KillThreads();
	EXPECT_FALSE(SC.IsDualStreamThreadRunning());
	EXPECT_EQ(Env.m_Clock.m_nWaiting.load(), 0);
	SC.Take();
	EXPECT_EQ(SC.Take(), CLines()); // held by its clock, the thread never ticked
}
