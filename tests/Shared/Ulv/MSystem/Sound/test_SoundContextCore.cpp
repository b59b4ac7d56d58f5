// The sound context core: voice handles, channels, allocation and stealing by
// priority, the one-context rule and the precache statistics.
#include "SoundContextSupport.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using NSoundTest::CRecordingSoundContext;
using NSoundTest::CSoundEnv;
using NTestSupport::MessageOf;
using NTestSupport::RaisedOf;

namespace
{
typedef std::vector<std::string> CLines;
} // namespace

TEST(SoundCore, HandlesCountFromOneAndAreNeverReused)
{
	CSoundEnv Env;
	CRecordingSoundContext SC;
	SC.Init(4);
	const int hChn = SC.Chn_Alloc(4);
	EXPECT_EQ(SC.Voice_Create(hChn, 1, 0, 1.0f, 1.0f, 0.0f, false, false, false), 1);
	EXPECT_EQ(SC.Voice_Create(hChn, 1, 0, 1.0f, 1.0f, 0.0f, false, false, false), 2);
	SC.Voice_Destroy(1);
	EXPECT_FALSE(SC.Voice_IsPlaying(1));
	// The freed record is taken again, under a new handle.
	EXPECT_EQ(SC.Voice_Create(hChn, 1, 0, 1.0f, 1.0f, 0.0f, false, false, false), 3);
	EXPECT_EQ(SC.IndexOf(3), 0);
	EXPECT_TRUE(SC.Voice_IsPlaying(3));
	EXPECT_EQ(SC.IndexOf(1), -1);
	EXPECT_EQ(SC.IndexOf(-1), -1);
}

TEST(SoundCore, FreeSlotsWithoutAFreeVoiceGiveNoneAndStealNothing)
{
	CSoundEnv Env;
	CRecordingSoundContext SC;
	SC.Init(2);
	const int hFull = SC.Chn_Alloc(2);
	const int hEmpty = SC.Chn_Alloc(2);
	const int hNone = SC.Chn_Alloc(0);
	SC.Voice_Create(hFull, 1, 0, 1.0f, 1.0f, 0.0f, false, false, false);
	SC.Voice_Create(hFull, 1, 0, 1.0f, 1.0f, 0.0f, false, false, false);
	SC.Take();
	EXPECT_EQ(SC.Voice_Create(hEmpty, 1, 99, 1.0f, 1.0f, 0.0f, false, false, false), -1);
	EXPECT_EQ(SC.GetFreeVoice(hNone), -1);
	EXPECT_EQ(SC.Take(), CLines());
	EXPECT_TRUE(SC.m_liPlayingAsked.empty());
}

TEST(SoundCore, FullChannelLosesLowestPriorityWithTheStartTimeTieBreak)
{
	struct CCase
	{
		int m_Priority[3];
		fp64 m_Start[3];
		int m_iStolen; // slot whose voice makes room
	};
	const CCase lCases[] = {
		{{2, 1, 4}, {1, 9, 0}, 1},  // lowest priority, whatever the start times
		{{3, 3, 3}, {10, 5, 7}, 1}, // equal priorities: the earliest start
		{{3, 3, 3}, {5, 5, 5}, 0},  // equal in both: the first slot
		{{1, 5, 1}, {8, 1, 2}, 2},  // an earlier equal-priority voice later in the channel
		// The earliest time is not reset when a lower priority turns up: slot 2 started
		// before slot 1 at the same priority, but not before slot 0.
		{{5, 3, 3}, {1, 10, 5}, 1},
	};
	for (const CCase& Case : lCases)
	{
		CSoundEnv Env;
		CRecordingSoundContext SC;
		SC.Init(3);
		const int hChn = SC.Chn_Alloc(3);
		int lhVoices[3];
		for (int i = 0; i < 3; i++)
		{
			lhVoices[i] = SC.Voice_Create(hChn, 1, Case.m_Priority[i], 1.0f, 1.0f, 0.0f, false, false, false);
			SC.m_lVoices[SC.IndexOf(lhVoices[i])].m_StartTime = Case.m_Start[i];
		}
		SC.Take();
		const int iStolenVoice = SC.IndexOf(lhVoices[Case.m_iStolen]);
		const int hNew = SC.Voice_Create(hChn, 1, 9, 1.0f, 1.0f, 0.0f, false, false, false);
		EXPECT_EQ(hNew, 4);
		EXPECT_EQ(SC.Take(), CLines({CStr("Destroy %d", lhVoices[Case.m_iStolen]).Str(), "Create 4 wave 1"}))
			<< "case stealing slot " << Case.m_iStolen;
		EXPECT_EQ(SC.IndexOf(hNew), iStolenVoice);
		EXPECT_EQ(SC.m_lspChannels[hChn]->m_liVoices[Case.m_iStolen], iStolenVoice);
	}
}

TEST(SoundCore, FullChannelReusesAFinishedVoiceAtOnce)
{
	CSoundEnv Env;
	CRecordingSoundContext SC;
	SC.Init(3);
	const int hChn = SC.Chn_Alloc(3);
	SC.Voice_Create(hChn, 1, 1, 1.0f, 1.0f, 0.0f, false, false, false);
	SC.Voice_Create(hChn, 1, 50, 1.0f, 1.0f, 0.0f, false, false, false);
	SC.Voice_Create(hChn, 1, 0, 1.0f, 1.0f, 0.0f, false, false, false);
	SC.m_lbFinished[size_t(SC.IndexOf(2))] = true;
	SC.Take();
	SC.m_liPlayingAsked.clear();
	EXPECT_EQ(SC.Voice_Create(hChn, 1, 7, 1.0f, 1.0f, 0.0f, false, false, false), 4);
	// Slot 2 holds the lowest priority but is never looked at.
	EXPECT_EQ(SC.Take(), CLines({"Destroy 2", "Create 4 wave 1"}));
	EXPECT_EQ(SC.m_liPlayingAsked, std::vector<int>({SC.IndexOf(1), SC.IndexOf(4)}));
}

TEST(SoundCore, ChannelOperationsReachEveryVoiceOfTheChannel)
{
	CSoundEnv Env;
	CRecordingSoundContext SC;
	SC.Init(4);
	const int hA = SC.Chn_Alloc(2);
	const int hB = SC.Chn_Alloc(2);
	SC.Voice_Create(hA, 1, 0, 1.0f, 0.5f, 0.0f, false, false, false);
	SC.Voice_Create(hB, 1, 0, 1.0f, 1.0f, 0.0f, false, false, false);
	SC.Voice_Create(hA, 1, 0, 1.0f, 0.25f, 0.0f, false, false, false);
	SC.Take();

	SC.Chn_SetVolume(hA, 0.5f);
	EXPECT_EQ(SC.Take(), CLines({"Volume 1 0.5000", "Volume 3 0.2500"}));
	EXPECT_EQ(SC.GetChannelVolume(SC.IndexOf(1)), 0.5f);
	EXPECT_EQ(SC.GetChannelVolume(SC.IndexOf(2)), 1.0f);
	EXPECT_EQ(SC.GetChannelVolume(3), 0.0f); // a free record has no channel

	SC.Chn_SetPitch(hA, 1.0f);
	EXPECT_EQ(SC.Take(), CLines());
	SC.Chn_SetPitch(hA, 1.5f);
	EXPECT_EQ(SC.Take(), CLines({"Pitch 1 1.50", "Pitch 3 1.50"}));
	SC.Chn_SetPitch(hA, 1.5f);
	EXPECT_EQ(SC.Take(), CLines());

	SC.Chn_Pause(hA);
	SC.Chn_Play(hA);
	EXPECT_EQ(SC.Take(), CLines({"Pause 1", "Pause 3", "Play 1", "Play 3"}));
	SC.Chn_DestroyVoices(hA);
	EXPECT_EQ(SC.Take(), CLines({"Destroy 1", "Destroy 3"}));
	EXPECT_TRUE(SC.Voice_IsPlaying(2));

	// A freed channel's index is handed out again.
	SC.Chn_Free(hA);
	EXPECT_EQ(SC.Chn_Alloc(3), hA);
}

TEST(SoundCore, InvalidChannelIsRefusedByName)
{
	CSoundEnv Env;
	CRecordingSoundContext SC;
	SC.Init(2);
	SC.Chn_Alloc(1);
	struct CCase
	{
		const char* m_pFunction;
		std::function<void()> m_Call;
	};
	const CCase lCases[] = {
		{"Chn_SetVolume", [&] { SC.Chn_SetVolume(1, 0.5f); }},
		{"Chn_Play", [&] { SC.Chn_Play(-1); }},
		{"Chn_Pause", [&] { SC.Chn_Pause(7); }},
		{"Chn_DestroyVoices", [&] { SC.Chn_DestroyVoices(1); }},
	};
	for (const CCase& Case : lCases)
	{
		std::pair<std::string, std::string> Raised = RaisedOf(Case.m_Call);
		EXPECT_EQ(Raised.first, "Invalid channel");
		EXPECT_NE(Raised.second.find(Case.m_pFunction), std::string::npos) << Raised.second;
	}
	EXPECT_EQ(SC.Take(), CLines());
}

TEST(SoundCore, OnlyOneContextAtATime)
{
	CSoundEnv Env;
	{
		CRecordingSoundContext SC;
		EXPECT_EQ(MessageOf([] { CRecordingSoundContext Second; }), "Sound-system already created.");
	}
	// The first one gone, another may be made.
	EXPECT_EQ(MessageOf([] { CRecordingSoundContext Again; }), "");
}

TEST(SoundCore, MissingNamedObjectsAreRefusedAndBlockNoLaterContext)
{
	{
		NWaveTest::CWaveContextScope WC;
		EXPECT_EQ(MessageOf([] { CRecordingSoundContext SC; }), "No System object.");
	}
	{
		NTestSupport::CSystemScope System;
		EXPECT_EQ(MessageOf([] { CRecordingSoundContext SC; }), "No wave-context object.");
	}
	CSoundEnv Env;
	EXPECT_EQ(MessageOf([] { CRecordingSoundContext SC; }), "");
}

TEST(SoundCore, PrecacheLogListsEachWaveWithItsPlatformSizes)
{
	CSoundEnv Env;
	Env.Env()->SetKeyi("SND_PRECACHELOG", 2);
	spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
	spWCP->AddWaveTable(NWaveTest::Ramp16(100, 2, 22050), "Stereo");
	spWCP->AddWaveTable(NWaveTest::Ramp16(10, 1, 22050), "Mono");
	Env.Write(spWCP);
	CRecordingSoundContext SC;
	SC.Init(2);
	SC.Wave_PrecacheFlush();
	SC.Wave_PrecacheBegin(0);
	SC.Wave_Precache(spWCP->GetWaveID(0));
	SC.Wave_Precache(spWCP->GetWaveID(1));
	SC.Wave_PrecacheEnd();
	// 200 samples of 2 bytes; GameCube half a byte each; PS2 16 bytes per 28 samples.
	EXPECT_EQ(Env.m_Log.Lines("-- Precach"), CLines({"-- Precaching 'Stereo' PC 400, GC 100, PS2 128",
		"-- Precaching 'Mono' PC 20, GC 5, PS2 16", "-- Precached Sounds PC 420, GC 105, PS2 128"}));
	EXPECT_TRUE(Env.m_Log.Has("0.000401 MB Precached Sounds"));
	EXPECT_EQ(SC.PrecachedBytes(), 420u);

	// A flush starts the count again; level 1 counts without listing the waves.
	Env.m_Log.Clear();
	Env.Env()->SetKeyi("SND_PRECACHELOG", 1);
	SC.Wave_PrecacheFlush();
	SC.Wave_Precache(spWCP->GetWaveID(1));
	SC.Wave_PrecacheEnd();
	EXPECT_EQ(Env.m_Log.Lines("-- Precach"), CLines({"-- Precached Sounds PC 20, GC 5, PS2 16"}));

	// Level 0: nothing is counted or written.
	Env.m_Log.Clear();
	Env.Env()->SetKeyi("SND_PRECACHELOG", 0);
	SC.Wave_PrecacheFlush();
	SC.Wave_Precache(spWCP->GetWaveID(0));
	SC.Wave_PrecacheEnd();
	EXPECT_EQ(SC.PrecachedBytes(), 0u);
	EXPECT_TRUE(Env.m_Log.Lines().empty());
}

TEST(SoundCore, ResourcesLogFlagsPrecachedWavesUsed)
{
	CSoundEnv Env;
	Env.Env()->SetKeyi("RESOURCES_LOG", 0); // present is enough
	spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
	spWCP->AddWaveTable(NWaveTest::Ramp16(4, 1, 22050), "A");
	Env.Write(spWCP);
	CRecordingSoundContext SC;
	SC.Wave_Precache(spWCP->GetWaveID(0));
	EXPECT_EQ(Env.m_WC->GetWaveIDFlag(spWCP->GetWaveID(0)), CWC_WAVEIDFLAGS_USED);
}

TEST(SoundCore, SFXLengthIsFramesOverTheDescriptionsRate)
{
	CSoundEnv Env;
	spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
	spWCP->AddWaveTable(NWaveTest::Ramp16(22050, 2, 22050), "Second");
	CSC_SFXDesc Desc;
	Desc.m_Name = "Music";
	Desc.SetMode(SFXDESC_MODE_NORMAL);
	Desc.AddWave(0);
	Desc.SetPitch(2.0f);
	spWCP->AddSFXDesc(Desc);
	Desc.m_Name = "Still";
	Desc.SetPitch(0.0f);
	spWCP->AddSFXDesc(Desc);
	Env.Write(spWCP);
	CRecordingSoundContext SC;
	CSC_SFXDesc* pDesc = Env.m_WC->GetSFXDesc("Music");
	ASSERT_TRUE(pDesc);
	// One second of 16-bit stereo at twice the speed: half a second.
	EXPECT_FLOAT_EQ(SC.SFX_GetLength(pDesc, 0), 0.5f);
	EXPECT_EQ(SC.SFX_GetLength(pDesc, 5), 0.0f);
	// At pitch 0 the wave never plays through: no length rather than a division by 0.
	CSC_SFXDesc* pStill = Env.m_WC->GetSFXDesc("Still");
	ASSERT_TRUE(pStill);
	EXPECT_EQ(SC.SFX_GetLength(pStill, 0), 0.0f);
}

namespace
{
// The recording context with the core's protected helpers in reach and its refreshes
// counted.
class CProbeSoundContext : public CRecordingSoundContext
{
public:
	using CRecordingSoundContext::GetChannelByVoiceHandle;
	using CRecordingSoundContext::GetChannelByVoiceIndex;
	int m_nRefresh = 0;
	void Refresh() override { m_nRefresh++; }
};
} // namespace

TEST(SoundCore, AFreedRecordLeftInASlotIsTakenBeforeAnyEmptySlot)
{
	CSoundEnv Env;
	CRecordingSoundContext SC;
	SC.Init(4);
	const int hChn = SC.Chn_Alloc(3);
	SC.Voice_Create(hChn, 1, 0, 1.0f, 1.0f, 0.0f, false, false, false);
	SC.Voice_Create(hChn, 1, 0, 1.0f, 1.0f, 0.0f, false, false, false);
	const int iSecond = SC.IndexOf(2);
	// A back end that drops a voice record without clearing its slot: slots {v1, v2, -1}
	// with v2's record free.
	SC.m_lVoices[iSecond] = CSC_Voice();
	SC.Take();
	SC.m_liPlayingAsked.clear();
	// That record comes back at once, its slot emptied, nothing asked or destroyed,
	// although the channel has an empty slot and record 2 of the table is free too.
	EXPECT_EQ(SC.GetFreeVoice(hChn), iSecond);
	EXPECT_EQ(SC.m_lspChannels[hChn]->m_liVoices[1], -1);
	EXPECT_EQ(SC.m_lspChannels[hChn]->m_liVoices[2], -1);
	EXPECT_EQ(SC.Take(), CLines());
	EXPECT_TRUE(SC.m_liPlayingAsked.empty());
	// The first empty slot is where the new voice goes.
	EXPECT_EQ(SC.GetFreeChannelVoiceSlot(hChn), 1);
}

TEST(SoundCore, FixedAnswersChannelsOfVoicesAndRefreshes)
{
	CSoundEnv Env;
	CProbeSoundContext SC;
	SC.Init(3);
	SC.Chn_Alloc(1);
	const int hChn = SC.Chn_Alloc(2);
	SC.Chn_SetVolume(hChn, 0.25f);
	const int hVoice = SC.Voice_Create(hChn, 1, 0, 1.0f, 1.0f, 0.0f, false, false, false);
	ASSERT_GE(hVoice, 1);
	SC.Take();

	// The core knows nothing of a voice's signal: amplitude, time left and length are 0.
	EXPECT_EQ(SC.Voice_GetAmplitude(hVoice), 0.0f);
	EXPECT_EQ(SC.Voice_GetTimeLeft(hVoice), 0.0f);
	EXPECT_EQ(SC.Voice_GetLength(hVoice), 0.0f);
	EXPECT_EQ(SC.Voice_GetLength(-1), 0.0f);

	// The channel of a voice, by handle and by index; -1 for a handle that names none.
	EXPECT_EQ(SC.GetChannelByVoiceHandle(hVoice), hChn);
	EXPECT_EQ(SC.GetChannelByVoiceIndex(SC.IndexOf(hVoice)), hChn);
	EXPECT_EQ(SC.GetChannelByVoiceHandle(hVoice + 1), -1);
	EXPECT_EQ(SC.GetChannelByVoiceHandle(-1), -1);
	EXPECT_EQ(SC.GetChannelByVoiceIndex(2), -1);
	EXPECT_FLOAT_EQ(SC.GetChannelVolume(SC.IndexOf(hVoice)), 0.25f);
	EXPECT_EQ(SC.GetChannelVolume(2), 0.0f);
	EXPECT_EQ(SC.GetChannelVolume(-1), 0.0f);
	EXPECT_EQ(SC.GetChannelVolume(3), 0.0f);

	// Create, KillThreads and the global pitch do nothing; a refresh or busy call refreshes.
	SC.Create("Anything");
	SC.KillThreads();
	SC.SetGlobalPitch(0.5f);
	EXPECT_EQ(SC.Take(), CLines());
	EXPECT_TRUE(SC.Voice_IsPlaying(hVoice));
	SC.OnRefresh(0);
	SC.OnBusy(7);
	EXPECT_EQ(SC.m_nRefresh, 2);

	// Without a description there is no length.
	EXPECT_EQ(SC.SFX_GetLength(nullptr, 0), 0.0f);
}
