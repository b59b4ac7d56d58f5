// The streaming layer and streamed voices: the wave cache on its own heap, the usage
// order that picks what goes, compaction, deferred deletion, the stream thread's
// rounds (driven by the test on a held clock) and what a voice reads.
#include "SoundContextSupport.h"

#include "MFile_DiskUtil.h"
#include "Sound/MSFXDesc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

using NSoundTest::CHeldClock;
using NSoundTest::CRecordingStreamingContext;
using NSoundTest::CSoundEnv;

namespace
{
typedef CSCC_StreamContext::CUsageKey CKey;

std::string g_StreamTrace;
void StreamTraceSink(const char* _pText)
{
	g_StreamTrace += _pText;
}

TPtr<CWaveform> Ramp8(int _nFrames)
{
	TPtr<CWaveform> sp = new CWaveform;
	sp->WT_Create(_nFrames, 1, IMAGE_FORMAT_GRAY8);
	sp->WT_SetSampleRate(22050);
	uint8* p = (uint8*)sp->Lock();
	for (int f = 0; f < _nFrames; f++)
		p[int64(f) * sp->GetModulo()] = uint8(f);
	sp->Unlock();
	return sp;
}

// The 16-bit mono sample a ramp wave holds at frame _f.
int16 RampSample(int _f)
{
	return int16(uint16(_f));
}

// A sound environment with one container of the given 16-bit mono waves (frames
// each), written to a file so every wave opens as a stream, and a context on a held
// clock.
class CStreamEnv : public CSoundEnv
{
public:
	spCWaveContainer_Plain m_spWCP = new CWaveContainer_Plain;
	CHeldClock m_Clock;
	CSCC_SampleHandler m_Handler;

	explicit CStreamEnv(std::vector<int> _lnFrames, bool _b8Bit = false)
	{
		for (size_t i = 0; i < _lnFrames.size(); i++)
		{
			if (_b8Bit)
				m_spWCP->AddWaveTable(Ramp8(_lnFrames[i]), CStr("W%d", int(i)));
			else
				m_spWCP->AddWaveTable(NWaveTest::Ramp16(_lnFrames[i], 1, 22050), CStr("W%d", int(i)));
		}
		Write(m_spWCP);
	}
	int ID(int _i) { return m_spWCP->GetWaveID(_i); }
};

class CContext : public CRecordingStreamingContext
{
public:
	CStreamEnv& m_Env;
	explicit CContext(CStreamEnv& _Env) : CRecordingStreamingContext(&_Env.m_Clock), m_Env(_Env) { Init(8); }
	CSCC_StreamedVoiceInfo* Open(int _i, bool _bLoop = false, bool _bPrefill = false)
	{
		return StreamedVoice_Open(m_Env.ID(_i), _bLoop, 1.0f, _bPrefill, &m_Env.m_Handler);
	}
	// Fills the voice's cache entry to its end at once.
	void FillAll(CSCC_StreamedVoiceInfo* _pVoice)
	{
		CSCC_Stream_CacheEntry* pEntry = Stream().ReadLockCacheEntry(_pVoice);
		ASSERT_TRUE(pEntry);
		EXPECT_TRUE(pEntry->Fill(0, true));
		pEntry->m_Lock.ReadUnlock();
	}
	std::vector<int16> Read(CSCC_StreamedVoiceInfo* _pVoice, int _nSamples, int* _pDelivered = nullptr)
	{
		std::vector<int16> l(size_t(_nSamples), int16(0x5555));
		int Delivered = 0;
		_pVoice->GetBytes(l.data(), _nSamples * 2, &Delivered, nullptr);
		if (_pDelivered)
			*_pDelivered = Delivered;
		l.resize(size_t(Delivered / 2));
		return l;
	}
};

bool IsRamp(const std::vector<int16>& _l, int _First)
{
	for (size_t i = 0; i < _l.size(); i++)
		if (_l[i] != RampSample(_First + int(i)))
			return false;
	return true;
}
} // namespace

TEST(SoundStreaming, ACompleteCacheEntryServesNewVoicesWithoutAStream)
{
	CStreamEnv Env({2000});
	CContext SC(Env);
	CSCC_StreamedVoiceInfo* pFirst = SC.Open(0);
	ASSERT_TRUE(pFirst);
	ASSERT_TRUE(pFirst->m_pCacheEntry);
	EXPECT_FALSE(pFirst->m_spStream); // the entry holds the stream while it fills
	EXPECT_TRUE(SC.Stream().IsActive(pFirst));
	// One round reaches 0.2 s ahead: the whole 4000-byte wave.
	SC.Stream().Round();
	EXPECT_TRUE(pFirst->m_pCacheEntry->IsComplete());
	EXPECT_FALSE(pFirst->m_pCacheEntry->m_spStream); // released once complete
	EXPECT_FALSE(SC.Stream().IsActive(pFirst));
	EXPECT_FALSE(pFirst->m_bPrefill);

	CSCC_StreamedVoiceInfo* pSecond = SC.Open(0, false, true);
	ASSERT_TRUE(pSecond);
	EXPECT_EQ(pSecond->m_pCacheEntry, pFirst->m_pCacheEntry);
	EXPECT_FALSE(pSecond->m_spStream);
	EXPECT_FALSE(pFirst->m_pCacheEntry->m_spStream);
	EXPECT_FALSE(SC.Stream().IsActive(pSecond));
	EXPECT_FALSE(pSecond->m_bPrefill);
	EXPECT_EQ(pSecond->m_pUsage->m_nUsers, 2);
	EXPECT_TRUE(IsRamp(SC.Read(pSecond, 100), 0));
}

TEST(SoundStreaming, AWaveOfAQuarterOfTheHeapIsNeverCached)
{
	CStreamEnv Env({300000}); // 600,000 bytes; a quarter of the heap is 524,288
	CContext SC(Env);
	CSCC_StreamedVoiceInfo* pVoice = SC.Open(0);
	ASSERT_TRUE(pVoice);
	EXPECT_FALSE(pVoice->m_pCacheEntry);
	EXPECT_TRUE(pVoice->m_spStream);
	EXPECT_EQ(SC.Stream().m_Heap.GetUsedMem(), 0);
	// Its own ring is filled one refresh period ahead by the thread, and then read.
	EXPECT_TRUE(SC.Read(pVoice, 10).empty());
	SC.Stream().Round();
	EXPECT_EQ(pVoice->GetRingHeld(), 8820); // 22050 Hz x 2 bytes x 0.2 s
	int Delivered = 0;
	EXPECT_TRUE(IsRamp(SC.Read(pVoice, 1000, &Delivered), 0));
	EXPECT_EQ(Delivered, 2000);
	EXPECT_TRUE(SC.Stream().IsActive(pVoice));

	// With prefill the thread opens the stream itself.
	CSCC_StreamedVoiceInfo* pPrefilled = SC.Open(0, false, true);
	EXPECT_FALSE(pPrefilled->m_spStream);
	EXPECT_TRUE(SC.Read(pPrefilled, 10).empty()); // not read while prefilling
	SC.Stream().Round();
	EXPECT_TRUE(pPrefilled->m_spStream);
	EXPECT_TRUE(IsRamp(SC.Read(pPrefilled, 10), 0));
}

TEST(SoundStreaming, UsageOrderRanksUsersThenPrecacheThenScoreThenLastUse)
{
	struct CCase
	{
		CKey m_A, m_B;
		bool m_bABefore;
	};
	const CCase lCases[] = {
		{{0, true, 9.0, 9.0}, {1, false, 0.0, 0.0}, true},  // fewer users first, whatever else
		{{2, false, 0.0, 0.0}, {1, true, 9.0, 9.0}, false},
		{{1, false, 9.0, 9.0}, {1, true, 0.0, 0.0}, true},  // unmarked before marked
		{{1, true, 1.0, 9.0}, {1, true, 2.0, 0.0}, true},   // lower score first
		{{1, true, 2.0, 0.0}, {1, true, 1.0, 9.0}, false},
		{{1, true, 2.0, 3.0}, {1, true, 2.0, 4.0}, true},   // then the earlier last use
		{{1, true, 2.0, 3.0}, {1, true, 2.0, 3.0}, false},  // equal: neither first
	};
	for (size_t i = 0; i < std::size(lCases); i++)
		EXPECT_EQ(CSCC_StreamContext::UsageBefore(lCases[i].m_A, lCases[i].m_B), lCases[i].m_bABefore) << "case " << i;
}

TEST(SoundStreaming, ScoresDecayBeforeTheUsageListIsSorted)
{
	CStreamEnv Env({100, 100, 100});
	CContext SC(Env);
	CSCC_StreamContext& Ctx = SC.Stream();
	// Wave 0 was used three times long ago, wave 1 once just now, wave 2 twice.
	// Each use is a voice that opened and closed again: no users are left.
	auto Use = [](CSCC_Stream_UsageInfoEntry* _p, int _n, fp64 _Now) {
		for (int i = 0; i < _n; i++)
		{
			_p->MarkUsed(_Now);
			_p->Release();
		}
	};
	CSCC_Stream_UsageInfoEntry* pOld = Ctx.GetUsage(Env.ID(0), CWaveData(), 200);
	Use(pOld, 3, 100.0);
	Env.m_Clock.m_Time = 110.0;
	CSCC_Stream_UsageInfoEntry* pNew = Ctx.GetUsage(Env.ID(1), CWaveData(), 200);
	Use(pNew, 1, 110.0);
	CSCC_Stream_UsageInfoEntry* pTwice = Ctx.GetUsage(Env.ID(2), CWaveData(), 200);
	Use(pTwice, 2, 110.0);
	// Ten seconds take 2 off wave 0's score: it falls to the level of wave 1 and,
	// used earlier, goes first. Compared undecayed it would have gone last.
	Ctx.SortUsage();
	EXPECT_EQ(Ctx.m_lpUsage, std::vector<CSCC_Stream_UsageInfoEntry*>({pOld, pNew, pTwice}));
	EXPECT_DOUBLE_EQ(pOld->m_Score, 1.0);
	EXPECT_DOUBLE_EQ(pNew->m_Score, 1.0);
	EXPECT_DOUBLE_EQ(pTwice->m_Score, 2.0);
	// Twenty seconds more: every score decays once per sort, floored at 0.
	Env.m_Clock.m_Time = 130.0;
	Ctx.SortUsage();
	EXPECT_DOUBLE_EQ(pOld->m_Score, 0.0);
	EXPECT_DOUBLE_EQ(pTwice->m_Score, 0.0);
	// Marked for precache, wave 0 goes last among the unused.
	Env.m_WC->AddWaveIDFlag(Env.ID(0), CWC_WAVEIDFLAGS_PRECACHE);
	Ctx.SortUsage();
	EXPECT_EQ(Ctx.m_lpUsage.back(), pOld);
}

TEST(SoundStreaming, AFullHeapEvictsOnlyWavesRankedBelowTheNewOne)
{
	// Four playing waves of 500,000 bytes fill the 2 MB heap; a fifth of 200,000 bytes
	// does not fit.
	struct CCase
	{
		bool m_bMarkPlaying; // the playing waves are marked for precache
		bool m_bCached;      // the new wave gets a cache entry
	};
	for (const CCase Case : {CCase{true, false}, CCase{false, true}})
	{
		CStreamEnv Env({250000, 250000, 250000, 250000, 100000});
		CContext SC(Env);
		std::vector<CSCC_StreamedVoiceInfo*> lpPlaying;
		for (int i = 0; i < 4; i++)
		{
			if (Case.m_bMarkPlaying)
				Env.m_WC->AddWaveIDFlag(Env.ID(i), CWC_WAVEIDFLAGS_PRECACHE);
			Env.m_Clock.m_Time = 100.0 + i;
			lpPlaying.push_back(SC.Open(i));
			ASSERT_TRUE(lpPlaying.back()->m_pCacheEntry) << i;
		}
		Env.m_Clock.m_Time = 104.0;
		CSCC_StreamedVoiceInfo* pNew = SC.Open(4);
		ASSERT_TRUE(pNew);
		EXPECT_EQ(pNew->m_pCacheEntry != nullptr, Case.m_bCached);
		EXPECT_EQ(pNew->m_spStream != nullptr, !Case.m_bCached);
		// Ranked below the marked waves, it streams and evicts none of them; ranked
		// above them, it takes the place of the least recently used.
		EXPECT_EQ(lpPlaying[0]->m_pCacheEntry == nullptr, Case.m_bCached);
		for (int i = 1; i < 4; i++)
			EXPECT_TRUE(lpPlaying[size_t(i)]->m_pCacheEntry) << i;
		if (Case.m_bCached)
		{
			EXPECT_TRUE(SC.Stream().IsActive(lpPlaying[0])); // it gets a stream of its own
		}
	}
}

TEST(SoundStreaming, CompactionMovesCachedWavesWithoutChangingThem)
{
	CStreamEnv Env({200000, 200000, 200000, 200000, 250000});
	CContext SC(Env);
	std::vector<CSCC_StreamedVoiceInfo*> lpVoices;
	for (int i = 0; i < 4; i++)
	{
		lpVoices.push_back(SC.Open(i, true));
		SC.FillAll(lpVoices.back());
	}
	CSCC_Stream_CacheEntry* pLast = lpVoices[3]->m_pCacheEntry;
	CSCC_Stream_WaveData* pBefore = pLast->m_pData;
	// The second wave stops: its 400,000 bytes are the first to go, which leaves the
	// free memory split in two.
	SC.StreamedVoice_Close(lpVoices[1]);
	SC.Refresh();
	const PFN_MRTC_TraceSink pPrevious = MRTC_SetTraceSink(StreamTraceSink);
	g_StreamTrace.clear();
	CSCC_StreamedVoiceInfo* pNew = SC.Open(4);
	MRTC_SetTraceSink(pPrevious);
	ASSERT_TRUE(pNew);
	ASSERT_TRUE(pNew->m_pCacheEntry);
	EXPECT_NE(g_StreamTrace.find("Waveheap defrag time"), std::string::npos) << g_StreamTrace;
	EXPECT_NE(pLast->m_pData, pBefore);
	EXPECT_EQ(pLast->m_pData->m_pEntry, pLast);
	EXPECT_TRUE(SC.Stream().m_Heap.IsHeapOk());
	for (int i : {0, 2, 3})
	{
		ASSERT_TRUE(lpVoices[size_t(i)]->m_pCacheEntry) << i;
		const std::vector<int16> l = SC.Read(lpVoices[size_t(i)], 200000);
		EXPECT_EQ(l.size(), 200000u);
		EXPECT_TRUE(IsRamp(l, 0)) << i;
	}
}

TEST(SoundStreaming, AVoiceClosedWhileServedGoesAtALaterRefresh)
{
	CStreamEnv Env({1000});
	CContext SC(Env);
	CSCC_StreamedVoiceInfo* pVoice = SC.Open(0);
	CSCC_Stream_UsageInfoEntry* pUsage = pVoice->m_pUsage;
	// The stream thread holds a voice by its read lock while it serves it.
	ASSERT_TRUE(pVoice->m_VoiceLock.ReadLock());
	SC.StreamedVoice_Close(pVoice);
	EXPECT_FALSE(pVoice->m_VoiceLock.ReadLock()); // closed: no new reader
	SC.Refresh();
	EXPECT_EQ(SC.Stream().m_lpOpen.size(), 1u);
	EXPECT_EQ(pUsage->m_nUsers, 1);
	pVoice->m_VoiceLock.ReadUnlock();
	SC.Refresh();
	EXPECT_TRUE(SC.Stream().m_lpOpen.empty());
	EXPECT_TRUE(SC.Stream().m_lpActive.empty());
	EXPECT_EQ(pUsage->m_nUsers, 0);
}

TEST(SoundStreaming, PrecacheFlushKeepsTheWavesThatPlay)
{
	CStreamEnv Env({1000, 1000, 1000});
	CContext SC(Env);
	CSCC_StreamedVoiceInfo* pPlaying = SC.Open(0);
	SC.Wave_Precache(Env.ID(1));
	CSCC_StreamedVoiceInfo* pStopped = SC.Open(2);
	SC.StreamedVoice_Close(pStopped);
	SC.Refresh();
	ASSERT_EQ(SC.Stream().m_lpUsage.size(), 3u);
	const int UsedBefore = SC.Stream().m_Heap.GetUsedMem();

	SC.Wave_PrecacheFlush();
	ASSERT_EQ(SC.Stream().m_lpUsage.size(), 1u);
	EXPECT_EQ(SC.Stream().m_lpUsage[0], pPlaying->m_pUsage);
	EXPECT_TRUE(pPlaying->m_pCacheEntry);
	EXPECT_EQ(SC.Stream().FindUsage(Env.ID(1)), nullptr);
	EXPECT_EQ(SC.Stream().FindUsage(Env.ID(2)), nullptr);
	EXPECT_LT(SC.Stream().m_Heap.GetUsedMem(), UsedBefore);
}

TEST(SoundStreaming, ADamagedWaveSilencesOnlyItsOwnVoice)
{
	CStreamEnv Env({1000, 1000});
	// The first wave's stored header is overwritten: opening it raises.
	int64 Pos = 0, Size = 0;
	Env.m_WC->GetWaveFileData(Env.ID(0), Pos, Size);
	const std::string Path = Env.m_Folder / "w0.wc";
	std::vector<uint8> lFile = NTestSupport::ReadBytes(Path);
	ASSERT_GT(int64(lFile.size()), Pos + 16);
	memset(lFile.data() + Pos, 0xFF, 16);
	NTestSupport::WriteBytes(Path, lFile);
	CDiskUtil::RemoveCorrupt(3);

	CContext SC(Env);
	CSCC_StreamedVoiceInfo* pDamaged = SC.Open(0, false, true);
	CSCC_StreamedVoiceInfo* pHealthy = SC.Open(1, false, true);
	ASSERT_TRUE(pDamaged && pHealthy);
	SC.Stream().Round();
	EXPECT_NE(CDiskUtil::GetCorrupt(), 0);
	EXPECT_TRUE(pDamaged->m_bFailed);
	EXPECT_FALSE(SC.Stream().IsActive(pDamaged));
	int Delivered = 0;
	const std::vector<int16> lSilence = SC.Read(pDamaged, 50, &Delivered);
	EXPECT_EQ(Delivered, 100);
	EXPECT_EQ(lSilence, std::vector<int16>(50, 0));
	// The round went on to the next voice.
	EXPECT_TRUE(pHealthy->m_pCacheEntry->IsComplete());
	EXPECT_TRUE(IsRamp(SC.Read(pHealthy, 50), 0));
	CDiskUtil::RemoveCorrupt(3);
}

TEST(SoundStreaming, ThreadsStartAndStopCleanly)
{
	CStreamEnv Env({100});
	CContext SC(Env);
	EXPECT_TRUE(SC.Stream().Thread_IsCreated());
	EXPECT_TRUE(SC.IsDualStreamThreadRunning());
	// The back end starts the streaming thread.
	SC.Thread_Create(nullptr, 0x10000, 0x8000);
	EXPECT_FALSE(SC.Thread_IsDone());
	SC.KillThreads();
	EXPECT_FALSE(SC.Stream().Thread_IsCreated());
	EXPECT_FALSE(SC.IsDualStreamThreadRunning());
	EXPECT_FALSE(SC.Thread_IsCreated());
	EXPECT_EQ(SC.m_nUpdates.load(), 0); // held by the clock, no round ran
	EXPECT_EQ(Env.m_Clock.m_nWaiting.load(), 0);
}

// ---------------------------------------------------------------------------------
// Streamed voices
// ---------------------------------------------------------------------------------
TEST(SoundStreamedVoice, ALoopingVoiceGetsAShortReadAtTheEndAndStartsAgain)
{
	CStreamEnv Env({1000});
	CContext SC(Env);
	CSCC_StreamedVoiceInfo* pVoice = SC.Open(0, true);
	SC.Stream().Round();
	int Delivered = 0;
	EXPECT_TRUE(IsRamp(SC.Read(pVoice, 768, &Delivered), 0));
	EXPECT_EQ(Delivered, 1536);
	EXPECT_TRUE(IsRamp(SC.Read(pVoice, 768, &Delivered), 768));
	EXPECT_EQ(Delivered, 464); // ends exactly at the wave's end
	EXPECT_TRUE(IsRamp(SC.Read(pVoice, 100, &Delivered), 0));
	EXPECT_EQ(Delivered, 200);
	EXPECT_EQ(pVoice->m_BytesPlayed.load(), 2200u);
}

TEST(SoundStreamedVoice, ANonLoopingVoicePastTheEndGetsSilenceAndCountsIt)
{
	CStreamEnv Env({1000});
	CContext SC(Env);
	CSCC_StreamedVoiceInfo* pVoice = SC.Open(0, false);
	SC.Stream().Round();
	int Delivered = 0;
	std::vector<int16> l = SC.Read(pVoice, 1200, &Delivered);
	EXPECT_EQ(Delivered, 2400);
	EXPECT_TRUE(IsRamp(std::vector<int16>(l.begin(), l.begin() + 1000), 0));
	EXPECT_EQ(std::vector<int16>(l.begin() + 1000, l.end()), std::vector<int16>(200, 0));
	l = SC.Read(pVoice, 64, &Delivered);
	EXPECT_EQ(l, std::vector<int16>(64, 0));
	EXPECT_EQ(pVoice->m_BytesPlayed.load(), 2528u);
}

TEST(SoundStreamedVoice, EightBitSilenceIs127)
{
	CStreamEnv Env({100}, true);
	CContext SC(Env);
	CSCC_StreamedVoiceInfo* pVoice = SC.Open(0, false);
	SC.Stream().Round();
	uint8 lBytes[160];
	memset(lBytes, 0, sizeof(lBytes));
	int Delivered = 0;
	pVoice->GetBytes(lBytes, 160, &Delivered, nullptr);
	EXPECT_EQ(Delivered, 160);
	EXPECT_EQ(lBytes[99], 99);
	for (int i = 100; i < 160; i++)
		EXPECT_EQ(lBytes[i], 127) << i;

	// The handler alone: the same silence, and the analyser sees it.
	CWaveData Format;
	Format.SetSampleSize(1);
	Format.SetChannels(1);
	CSCC_Stream_AmplitudeAnalyze Amp;
	Amp.Init(100.0f, 0.1f, 0.01f); // one-sample windows, ten of them
	uint8 lSilence[20];
	void* p = lSilence;
	int Bytes = 20;
	Env.m_Handler.FillSilence(Format, &Amp, &p, &Bytes);
	EXPECT_EQ(Bytes, 0);
	EXPECT_EQ(p, lSilence + 20);
	EXPECT_EQ(std::vector<uint8>(lSilence, lSilence + 20), std::vector<uint8>(20, 127));
	EXPECT_NEAR(Amp.GetAmplitude(), 127.0f / 255.0f, 1e-4f);
}

TEST(SoundStreamedVoice, AmplitudeOfSilenceIsZeroAndOfAFullScaleSineAboutOne)
{
	CWaveData Format;
	Format.SetSampleSize(2);
	Format.SetChannels(1);
	CSCC_SampleHandler Handler;
	std::vector<int16> lSilence(4410, 0);
	std::vector<int16> lSine(4410);
	for (size_t i = 0; i < lSine.size(); i++)
		lSine[i] = int16(std::lround(32767.0 * std::sin(2.0 * 3.14159265358979 * 441.0 * fp64(i) / 22050.0)));

	CSCC_Stream_AmplitudeAnalyze Quiet;
	Quiet.Init(22050.0f, 0.1f, 0.01f);
	EXPECT_EQ(Quiet.m_WindowLen, 220);
	EXPECT_EQ(Quiet.m_lHistory.size(), 10u);
	Handler.Analyze(Format, &Quiet, lSilence.data(), int(lSilence.size() * 2));
	EXPECT_EQ(Quiet.GetAmplitude(), 0.0f);

	CSCC_Stream_AmplitudeAnalyze Loud;
	Loud.Init(22050.0f, 0.1f, 0.01f);
	Handler.Analyze(Format, &Loud, lSine.data(), int(lSine.size() * 2));
	EXPECT_NEAR(Loud.GetAmplitude(), 1.0f, 0.01f);
	// Back to silence, the history empties window by window.
	Handler.Analyze(Format, &Loud, lSilence.data(), int(lSilence.size() * 2));
	EXPECT_NEAR(Loud.GetAmplitude(), 0.0f, 1e-6f);
}

TEST(SoundStreamedVoice, PlanarReadsSplitTheChannels)
{
	CSoundEnv Env;
	CHeldClock Clock;
	spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
	spWCP->AddWaveTable(NWaveTest::Ramp16(100, 2, 22050), "Stereo");
	Env.Write(spWCP);
	CRecordingStreamingContext SC(&Clock);
	SC.Init(4);
	CSCC_SampleHandler Handler;
	CSCC_StreamedVoiceInfo* pVoice = SC.StreamedVoice_Open(spWCP->GetWaveID(0), false, 1.0f, false, &Handler);
	SC.Stream().Round();
	int16 lLeft[120], lRight[120];
	void* lpChannels[2] = {lLeft, lRight};
	int Delivered = 0;
	pVoice->GetBytesPlanar(lpChannels, 480, 120, &Delivered, nullptr);
	EXPECT_EQ(Delivered, 480);
	EXPECT_EQ(lLeft[0], 0);
	EXPECT_EQ(lRight[0], 1);
	EXPECT_EQ(lLeft[99], 198);
	EXPECT_EQ(lRight[99], 199);
	EXPECT_EQ(lLeft[119], 0); // past the end: silence
	EXPECT_EQ(lpChannels[0], (void*)(lLeft + 120));
	int8 lOdd[4];
	void* lpOdd[1] = {lOdd};
	pVoice->m_pUsage->m_Format.SetSampleSize(4);
	EXPECT_EQ(NTestSupport::MessageOf([&] { pVoice->PrepareBytes(lpOdd, lOdd, 4); }), "Not implemented");
	pVoice->m_pUsage->m_Format.SetSampleSize(2);
}

namespace
{
// A clock that lets the stream thread run as many rounds as the test grants, and lets
// the test wait until the thread has finished them (no timing is involved). The other
// worker threads stay held.
class CSteppedClock : public CSC_ThreadClock
{
public:
	std::mutex m_Mutex;
	std::condition_variable m_Cond;
	int m_nPermits = 0;
	int m_nTaken = 0; // rounds the stream thread began
	int m_nEnded = 0; // rounds it ended (it came back to wait)

	fp64 GetTime() override { return 100.0; }
	void Wait(MRTC_Thread_Core* _pThread, MRTC_Event*, fp32) override
	{
		const bool bStepped = dynamic_cast<CSCC_StreamContext*>(_pThread) != nullptr;
		std::unique_lock<std::mutex> Lock(m_Mutex);
		if (bStepped)
		{
			m_nEnded = m_nTaken;
			m_Cond.notify_all();
		}
		while (!_pThread->Thread_IsStopping())
		{
			if (bStepped && m_nPermits > 0)
			{
				m_nPermits--;
				m_nTaken++;
				return;
			}
			m_Cond.wait_for(Lock, std::chrono::milliseconds(1));
		}
	}
	void Grant(int _n)
	{
		std::lock_guard<std::mutex> Lock(m_Mutex);
		m_nPermits += _n;
		m_Cond.notify_all();
	}
	// Waits until the stream thread has ended _n rounds in all.
	void Finish(int _n)
	{
		std::unique_lock<std::mutex> Lock(m_Mutex);
		m_Cond.wait(Lock, [&] { return m_nEnded >= _n; });
	}
};
} // namespace

TEST(SoundStreaming, TheStreamThreadFillsARingWhileTheVoiceIsRead)
{
	CStreamEnv Env({300000});
	CSteppedClock Clock;
	CRecordingStreamingContext SC(&Clock);
	SC.Init(4);
	CSCC_StreamedVoiceInfo* pVoice = SC.StreamedVoice_Open(Env.ID(0), false, 1.0f, false, &Env.m_Handler);
	ASSERT_TRUE(pVoice && pVoice->m_spStream);
	// Each round runs on the stream thread while this thread reads; after it, the ring
	// is read empty. Every sample comes in order, none twice, none lost.
	const int nRounds = 10;
	int Next = 0;
	std::vector<int16> lPiece(441);
	auto ReadPiece = [&]() {
		int Delivered = 0;
		pVoice->GetBytes(lPiece.data(), int(lPiece.size() * 2), &Delivered, nullptr);
		for (int i = 0; i < Delivered / 2; i++)
			EXPECT_EQ(lPiece[size_t(i)], RampSample(Next + i)) << "sample " << Next + i;
		Next += Delivered / 2;
		return Delivered;
	};
	for (int k = 1; k <= nRounds; k++)
	{
		Clock.Grant(1);
		for (int i = 0; i < 4; i++)
			ReadPiece();
		Clock.Finish(k);
		while (ReadPiece() > 0)
		{
		}
	}
	EXPECT_EQ(Next, nRounds * 4410); // 0.2 s of 22050 Hz a round
	SC.KillThreads();
}

// ---------------------------------------------------------------------------------
// Cut and scripted decoders
// ---------------------------------------------------------------------------------
namespace
{
// A decoder that gives the answers it was handed, in order: so many bytes of 0x22
// (never more than asked for) and the result; once they are used up it answers true
// without data. Native reads answer false without data. Seeks are recorded.
class CScriptedDecoder : public CSCC_Codec
{
public:
	struct CAnswer
	{
		int m_nBytes;
		bool m_bOk;
	};
	std::deque<CAnswer> m_lAnswers;
	int m_nCalls = 0;
	int m_SeekFrame = -1;

	bool CreateEncoder(fp32) override { return false; }
	bool AddData(void**, int*) override { return false; }
	bool CreateDecoder(int) override { return true; }
	bool SeekData(int _Frame) override
	{
		m_SeekFrame = _Frame;
		return true;
	}
	int Reserved2() override { return 7; }
	bool GetData(void** _ppBuffer, int* _pBytes, bool, bool* _pProduced) override
	{
		m_nCalls++;
		*_pProduced = false;
		if (m_lAnswers.empty())
			return true;
		const CAnswer Answer = m_lAnswers.front();
		m_lAnswers.pop_front();
		const int n = std::min(Answer.m_nBytes, *_pBytes);
		memset(*_ppBuffer, 0x22, size_t(n));
		*_ppBuffer = static_cast<uint8*>(*_ppBuffer) + n;
		*_pBytes -= n;
		*_pProduced = n > 0;
		return Answer.m_bOk;
	}
	bool GetNativeData(void**, int*, bool, bool* _pProduced) override
	{
		m_nCalls++;
		*_pProduced = false;
		return false;
	}
};

spCSCC_CodecStream ScriptedStream(TPtr<CScriptedDecoder> _spDecoder, const CWaveData& _Format)
{
	_spDecoder->m_Format = _Format;
	spCSCC_CodecStream spStream = new CSCC_CodecStream;
	spStream->m_spCodec = _spDecoder.Get();
	return spStream;
}
} // namespace

// A decoder that ends before the size its wave claims completes the cache entry with
// silence, with the warning trace; one that has nothing yet is asked again only by a
// blocking fill.
TEST(SoundStreaming, ACacheEntryFillsAroundCutAndSlowDecoders)
{
	typedef CScriptedDecoder::CAnswer A;
	const struct
	{
		const char* m_pName;
		std::vector<A> m_lAnswers;
		bool m_bBlocking;
		bool m_bComplete;
		int m_Filled;     // bytes filled in the end
		int m_nData;      // of them, bytes of decoded data (the rest is silence)
		bool m_bWarning;  // the trace warns of the decoder's end
	} lCases[] = {
		{"a decoder that ends after 100 bytes", {{100, true}, {0, false}}, true, true, 2000, 100, true},
		{"a decoder that ends inside a delivery", {{300, false}}, false, true, 2000, 300, true},
		{"a decoder with nothing yet, not blocking", {{200, true}}, false, false, 200, 200, false},
		{"a decoder with nothing yet, blocking", {{0, true}, {0, true}, {2000, true}}, true, true, 2000, 2000, false},
	};
	for (const auto& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		CStreamEnv Env({1000});
		CContext SC(Env);
		CWaveData Format;
		Env.m_WC->GetWaveLoadedData(Env.ID(0), Format);
		CSCC_Stream_UsageInfoEntry* pUsage = SC.Stream().GetUsage(Env.ID(0), Format, 2000);
		TPtr<CScriptedDecoder> spDecoder = new CScriptedDecoder;
		spDecoder->m_lAnswers.assign(c.m_lAnswers.begin(), c.m_lAnswers.end());
		std::unique_ptr<CSCC_Stream_CacheEntry> spEntry(
			new CSCC_Stream_CacheEntry(&SC.Stream(), pUsage, 2000, ScriptedStream(spDecoder, Format)));
		ASSERT_TRUE(spEntry->IsValid());
		memset(spEntry->m_pData->GetData(), 0x55, 2000);
		spEntry->m_Requested = 1000;

		g_StreamTrace.clear();
		PFN_MRTC_TraceSink pOld = MRTC_SetTraceSink(StreamTraceSink);
		const bool bComplete = spEntry->Fill(1000, c.m_bBlocking);
		MRTC_SetTraceSink(pOld);
		EXPECT_EQ(bComplete, c.m_bComplete);
		EXPECT_EQ(spEntry->m_Filled.load(), c.m_Filled);
		const uint8* p = spEntry->m_pData->GetData();
		EXPECT_EQ(std::count(p, p + c.m_nData, 0x22), c.m_nData);
		EXPECT_EQ(std::count(p + c.m_nData, p + c.m_Filled, 0x00), c.m_Filled - c.m_nData);
		EXPECT_EQ(g_StreamTrace.find("Warning, m_spCodecStream->m_spCodec->GetData() returning false\n") != std::string::npos,
			c.m_bWarning)
			<< g_StreamTrace;

		// A complete entry is not filled again; one without a stream cannot be.
		const int nCalls = spDecoder->m_nCalls;
		if (bComplete)
		{
			EXPECT_TRUE(spEntry->Fill(0, true));
		}
		EXPECT_EQ(spDecoder->m_nCalls, nCalls);
		if (!bComplete)
		{
			spEntry->m_spStream = nullptr;
			EXPECT_FALSE(spEntry->Fill(1000, false));
		}
	}
}

// A damaged wave that cannot be opened gives no voice and records the damage; a voice
// whose cache entry went on from a stream of its own at the sample it had reached.
TEST(SoundStreaming, DamagedAndEvictedSourcesOfAVoice)
{
	{
		CStreamEnv Env({300000});
		int64 Pos = 0, Size = 0;
		Env.m_WC->GetWaveFileData(Env.ID(0), Pos, Size);
		const std::string Path = Env.m_Folder / "w0.wc";
		std::vector<uint8> lFile = NTestSupport::ReadBytes(Path);
		memset(lFile.data() + Pos, 0xFF, 16);
		NTestSupport::WriteBytes(Path, lFile);
		CDiskUtil::RemoveCorrupt(3);
		CContext SC(Env);
		EXPECT_EQ(SC.Open(0), nullptr);
		EXPECT_NE(CDiskUtil::GetCorrupt(), 0);
		EXPECT_TRUE(SC.Stream().m_lpOpen.empty());
		CDiskUtil::RemoveCorrupt(3);
	}
	CStreamEnv Env({2000});
	CContext SC(Env);
	CSCC_StreamedVoiceInfo* pVoice = SC.Open(0, true);
	ASSERT_TRUE(pVoice->m_pCacheEntry);
	SC.Stream().Round();
	EXPECT_TRUE(IsRamp(SC.Read(pVoice, 500), 0));
	SC.Stream().DestroyCacheEntry(pVoice->m_pCacheEntry);
	EXPECT_FALSE(pVoice->m_pCacheEntry);
	EXPECT_TRUE(SC.Stream().IsActive(pVoice)); // back in the ring, for a stream of its own
	SC.Stream().Round();
	ASSERT_TRUE(pVoice->m_spStream);
	EXPECT_TRUE(IsRamp(SC.Read(pVoice, 300), 500));
}

// The two voice operations no context calls: rewinding to a byte position seeks the
// voice's own decoder to the frame of that byte, and clearing the prefill flag answers
// the decoder's reserved value.
TEST(SoundStreamedVoice, RewindSeeksTheOwnDecoderAndClearingPrefillAsksIt)
{
	CStreamEnv Env({300000});
	CContext SC(Env);
	CSCC_StreamedVoiceInfo* pVoice = SC.Open(0);
	ASSERT_TRUE(pVoice && pVoice->m_spStream);
	SC.Stream().Round();
	EXPECT_TRUE(IsRamp(SC.Read(pVoice, 100), 0));
	pVoice->SetPosition(1000);
	EXPECT_EQ(pVoice->GetRingHeld(), 0);
	EXPECT_EQ(pVoice->m_BytesPlayed.load(), 1000u);
	SC.Stream().Round();
	EXPECT_TRUE(IsRamp(SC.Read(pVoice, 100), 500));

	CWaveData Format = pVoice->GetFormat();
	TPtr<CScriptedDecoder> spDecoder = new CScriptedDecoder;
	pVoice->m_spStream = ScriptedStream(spDecoder, Format);
	pVoice->m_bPrefill = true;
	EXPECT_EQ(pVoice->ClearPrefill(), 7);
	EXPECT_FALSE(pVoice->m_bPrefill);
	pVoice->SetPosition(4000);
	EXPECT_EQ(spDecoder->m_SeekFrame, 2000);
	// Without a stream of its own there is nothing to ask.
	pVoice->m_spStream = nullptr;
	EXPECT_EQ(pVoice->ClearPrefill(), 0);
	pVoice->SetPosition(0);
	EXPECT_EQ(pVoice->m_BytesPlayed.load(), 0u);
}

// A native planar read whose decoder has no data gives silence in every channel, and
// the analyser hears it; unsigned 16-bit samples count on their own scale.
TEST(SoundStreamedVoice, NativePlanarReadsFallBackToSilenceAndUnsigned16BitAnalysis)
{
	CStreamEnv Env({300000});
	CContext SC(Env);
	CSCC_StreamedVoiceInfo* pVoice = SC.Open(0);
	ASSERT_TRUE(pVoice);
	pVoice->m_pUsage->m_Format.SetChannels(2);
	pVoice->m_pUsage->m_Format.SetNative(true);
	TPtr<CScriptedDecoder> spDecoder = new CScriptedDecoder;
	pVoice->m_spStream = ScriptedStream(spDecoder, pVoice->GetFormat());
	int16 lLeft[40], lRight[40];
	std::fill(lLeft, lLeft + 40, int16(0x5555));
	std::fill(lRight, lRight + 40, int16(0x5555));
	void* lpChannels[2] = {lLeft, lRight};
	CSCC_Stream_AmplitudeAnalyze Amp;
	Amp.Init(100.0f, 0.1f, 0.01f);
	int Delivered = 0;
	pVoice->GetBytesPlanar(lpChannels, 160, 40, &Delivered, &Amp);
	EXPECT_EQ(spDecoder->m_nCalls, 1);
	EXPECT_EQ(Delivered, 160);
	EXPECT_EQ(std::vector<int16>(lLeft, lLeft + 40), std::vector<int16>(40, 0));
	EXPECT_EQ(std::vector<int16>(lRight, lRight + 40), std::vector<int16>(40, 0));
	EXPECT_EQ(Amp.GetAmplitude(), 0.0f);
	pVoice->m_pUsage->m_Format.SetNative(false);
	pVoice->m_pUsage->m_Format.SetChannels(1);

	// Unsigned 16-bit: full scale is 65535, the middle about a half.
	const struct
	{
		uint16 m_Sample;
		fp32 m_Amplitude;
	} lCases[] = {{65535, 1.0f}, {32768, 32768.0f / 65535.0f}, {0, 0.0f}};
	for (const auto& c : lCases)
	{
		CSCC_Stream_AmplitudeAnalyze U16;
		U16.Init(100.0f, 0.1f, 0.01f); // one-sample windows, ten of them
		const std::vector<uint16> lSamples(11, c.m_Sample);
		U16.AnalyzeU16(lSamples.data(), int(lSamples.size()));
		EXPECT_NEAR(U16.GetAmplitude(), c.m_Amplitude, 1e-5f) << c.m_Sample;
	}
}

TEST(SoundStreaming, PrecacheBracketsAndSystemCallsReachTheLayersBelow)
{
	CStreamEnv Env({1000});
	Env.Env()->SetKeyi("SND_PRECACHELOG", 1);
	CContext SC(Env);
	SC.Wave_PrecacheBegin(0);
	SC.Wave_Precache(Env.ID(0));
	EXPECT_TRUE(SC.Stream().FindUsage(Env.ID(0)));
	SC.Wave_PrecacheEnd();
	// 1000 16-bit samples: GameCube half a byte each, PS2 16 bytes per 28 samples.
	EXPECT_TRUE(Env.m_Log.Has("-- Precached Sounds PC 2000, GC 500, PS2 576"));

	// The system's per-frame calls delete the voices closed since.
	CSCC_StreamedVoiceInfo* pVoice = SC.Open(0);
	SC.StreamedVoice_Close(pVoice);
	SC.StreamedVoice_Close(nullptr);
	SC.OnRefresh(0);
	EXPECT_TRUE(SC.Stream().m_lpOpen.empty());
	EXPECT_TRUE(SC.Stream().m_lpClosed.empty());
	pVoice = SC.Open(0);
	SC.StreamedVoice_Close(pVoice);
	SC.OnBusy(0);
	EXPECT_TRUE(SC.Stream().m_lpOpen.empty());

	// The wave heap never commits virtual memory.
	g_StreamTrace.clear();
	PFN_MRTC_TraceSink pOld = MRTC_SetTraceSink(StreamTraceSink);
	EXPECT_FALSE(SC.Stream().m_Heap.HeapCommit(nullptr, 4096, true));
	MRTC_SetTraceSink(pOld);
	EXPECT_EQ(g_StreamTrace, "MRTC Assert: Must not use this heap with virtual memory\n");
}

// A voice fed by its own decoder: past the end of a one-shot wave the ring fills with
// silence and the voice reads on; a looping one starts the wave again.
TEST(SoundStreamedVoice, AVoiceOnItsOwnDecoderEndsInSilenceOrLoops)
{
	const int nFrames = 300000; // over a quarter of the wave heap: never cached
	for (bool bLoop : {false, true})
	{
		SCOPED_TRACE(bLoop ? "looping" : "one-shot");
		CStreamEnv Env({nFrames});
		CContext SC(Env);
		CSCC_StreamedVoiceInfo* pVoice = SC.Open(0, bLoop);
		ASSERT_TRUE(pVoice && pVoice->m_spStream);
		int Next = 0;
		bool bInOrder = true;
		std::vector<int16> lAfter;
		for (int Round = 0; Round < 80 && lAfter.size() < 4410; Round++)
		{
			SC.Stream().Round();
			for (int16 v : SC.Read(pVoice, 4410))
			{
				if (Next < nFrames)
				{
					// Every sample of the wave in order, its last ones too.
					if (bInOrder && v != RampSample(Next))
						ADD_FAILURE() << "sample " << Next << " is " << v;
					bInOrder = bInOrder && v == RampSample(Next);
				}
				else
					lAfter.push_back(v);
				Next++;
			}
		}
		ASSERT_GE(lAfter.size(), 4410u);
		lAfter.resize(4410);
		if (bLoop)
			EXPECT_TRUE(IsRamp(lAfter, 0));
		else
			EXPECT_EQ(lAfter, std::vector<int16>(4410, 0));
	}
}

namespace
{
// A clock that lets the context's own streaming thread (the back end's refills) run as
// many rounds as the test grants; every other worker thread stays held.
class CVoiceThreadClock : public CSC_ThreadClock
{
public:
	std::mutex m_Mutex;
	std::condition_variable m_Cond;
	int m_nPermits = 0;
	int m_nWaits = 0; // times the streaming thread came back to wait

	fp64 GetTime() override { return 100.0; }
	void Wait(MRTC_Thread_Core* _pThread, MRTC_Event*, fp32) override
	{
		const bool bStepped = dynamic_cast<CSoundContextCoreStreaming*>(_pThread) != nullptr;
		std::unique_lock<std::mutex> Lock(m_Mutex);
		if (bStepped)
		{
			m_nWaits++;
			m_Cond.notify_all();
		}
		while (!_pThread->Thread_IsStopping())
		{
			if (bStepped && m_nPermits > 0)
			{
				m_nPermits--;
				return;
			}
			m_Cond.wait_for(Lock, std::chrono::milliseconds(1));
		}
	}
};

// Back-end refills that raise a file error, then another error, then run.
class CRaisingContext : public CRecordingStreamingContext
{
public:
	std::atomic<int> m_nCalls{0};
	explicit CRaisingContext(CSC_ThreadClock* _pClock) : CRecordingStreamingContext(_pClock) {}
	void UpdateVoices() override
	{
		const int n = m_nCalls++;
		if (n == 0)
			throw CCExceptionFile(nullptr, "UpdateVoices", MRTC_LOCATION, "w0.wc, Read past end of file.", 0);
		if (n == 1)
			ThrowError("UpdateVoices", "Refill failed.");
	}
};
} // namespace

TEST(SoundStreaming, TheStreamingThreadRecordsWhatItsRefillsRaiseAndGoesOn)
{
	CStreamEnv Env({100});
	CVoiceThreadClock Clock;
	CDiskUtil::RemoveCorrupt(3);
	{
		CRaisingContext SC(&Clock);
		SC.Init(4);
		SC.Thread_Create(nullptr, 0x10000, 0x8000);
		{
			std::unique_lock<std::mutex> Lock(Clock.m_Mutex);
			Clock.m_Cond.wait(Lock, [&] { return Clock.m_nWaits >= 1; });
			Clock.m_nPermits = 3;
			Clock.m_Cond.notify_all();
			Clock.m_Cond.wait(Lock, [&] { return Clock.m_nWaits >= 4; });
		}
		EXPECT_EQ(SC.m_nCalls.load(), 3);
		EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 3); // 2 for the file, 1 for the other
		SC.KillThreads();
	}
	CDiskUtil::RemoveCorrupt(3);
}

// The sample handler ignores sample sizes it has no silence for and whatever is less
// than one sample; 8-bit data reaches the analyser as unsigned bytes; an analyser that
// was never set up measures at the player's default rate.
TEST(SoundStreamedVoice, TheHandlerAndTheAnalyserAtTheirEdges)
{
	CSCC_SampleHandler Handler;
	CWaveData Format;
	Format.SetChannels(1);
	for (int SampleSize : {0, 3, 4})
	{
		Format.SetSampleSize(SampleSize);
		uint8 lBytes[8] = {9, 9, 9, 9, 9, 9, 9, 9};
		void* p = lBytes;
		int Bytes = 8;
		Handler.FillSilence(Format, nullptr, &p, &Bytes);
		EXPECT_EQ(Bytes, 8) << SampleSize;
		EXPECT_EQ(p, (void*)lBytes);
		EXPECT_EQ(lBytes[0], 9);
	}
	// Three bytes of 16-bit silence: one whole sample reaches the analyser.
	Format.SetSampleSize(2);
	CSCC_Stream_AmplitudeAnalyze Amp;
	Amp.Init(100.0f, 0.1f, 0.01f);
	uint8 lOdd[3] = {9, 9, 9};
	void* p = lOdd;
	int Bytes = 3;
	Handler.FillSilence(Format, &Amp, &p, &Bytes);
	EXPECT_EQ(Bytes, 0);
	EXPECT_EQ(std::vector<uint8>(lOdd, lOdd + 3), std::vector<uint8>(3, 0));
	EXPECT_EQ(Amp.m_WindowLeft, 0);

	Format.SetSampleSize(1);
	const std::vector<uint8> lLoud(11, 255);
	CSCC_Stream_AmplitudeAnalyze Eight;
	Eight.Init(100.0f, 0.1f, 0.01f);
	Handler.Analyze(Format, &Eight, lLoud.data(), int(lLoud.size()));
	EXPECT_NEAR(Eight.GetAmplitude(), 1.0f, 1e-6f);

	CSCC_Stream_AmplitudeAnalyze Fresh;
	const std::vector<int16> lSamples(300, 16384);
	Fresh.AnalyzeS16(lSamples.data(), int(lSamples.size()));
	EXPECT_EQ(Fresh.m_WindowLen, 220);
	EXPECT_EQ(Fresh.m_lHistory.size(), 10u);
}

// A voice without a source yet: no format, one byte a frame; a prefilling voice gives
// nothing to planar reads; a reader's top-up of a voice without a stream does nothing.
TEST(SoundStreamedVoice, AVoiceWithoutItsSourceGivesNothing)
{
	CStreamEnv Env({300000});
	CContext SC(Env);
	CSCC_StreamedVoiceInfo Bare(&SC.Stream(), Env.ID(0), false, 1.0f, false, &Env.m_Handler);
	EXPECT_EQ(Bare.GetFormat().m_B, 0u);
	EXPECT_EQ(Bare.GetFrameBytes(), 1);
	bool bReady = false;
	Bare.FillRing(1000, true, &bReady);
	EXPECT_FALSE(bReady);
	EXPECT_EQ(Bare.GetRingHeld(), 0);

	CSCC_StreamedVoiceInfo* pVoice = SC.Open(0, false, true);
	ASSERT_TRUE(pVoice && pVoice->m_bPrefill);
	int16 lLeft[10] = {};
	void* lpChannels[1] = {lLeft};
	int Delivered = -1;
	pVoice->GetBytesPlanar(lpChannels, 20, 10, &Delivered, nullptr);
	EXPECT_EQ(Delivered, 0);
	EXPECT_EQ(lpChannels[0], (void*)lLeft);
}

// A usage entry's score goes up by one a use and down by 0.2 a second since its last
// decay, so two decays at one time take the time off once.
TEST(SoundStreaming, AUsageEntryDecaysFromItsLastDecay)
{
	CSCC_Stream_UsageInfoEntry Entry(1, 100.0);
	for (int i = 0; i < 3; i++)
		Entry.MarkUsed(100.0);
	EXPECT_EQ(Entry.m_nUsers, 3);
	Entry.Decay(105.0);
	EXPECT_DOUBLE_EQ(Entry.m_Score, 2.0);
	Entry.Decay(105.0);
	EXPECT_DOUBLE_EQ(Entry.m_Score, 2.0);
	Entry.Decay(110.0);
	EXPECT_DOUBLE_EQ(Entry.m_Score, 1.0);
}

// A wave's usage entry takes each new format and size it is given, one word or the
// size alone included, until data of the wave is cached; then it keeps the one the
// cached data was decoded in.
TEST(SoundStreaming, AUsageEntryTakesNewFormatsUntilItsWaveIsCached)
{
	CStreamEnv Env({1000, 1000});
	CContext SC(Env);
	CSCC_StreamContext& Ctx = SC.Stream();
	CSCC_Stream_UsageInfoEntry* pUsage = Ctx.GetUsage(Env.ID(0), CWaveData(1, 1), 100);
	const struct
	{
		uint32 m_A, m_B;
		int m_Size;
	} lSteps[] = {{2, 1, 100}, {2, 3, 100}, {2, 3, 300}};
	for (const auto& s : lSteps)
	{
		EXPECT_EQ(Ctx.GetUsage(Env.ID(0), CWaveData(s.m_A, s.m_B), s.m_Size), pUsage);
		EXPECT_EQ(pUsage->m_Format.m_A, s.m_A);
		EXPECT_EQ(pUsage->m_Format.m_B, s.m_B);
		EXPECT_EQ(pUsage->m_Size, s.m_Size);
	}

	CSCC_StreamedVoiceInfo* pVoice = SC.Open(1);
	ASSERT_TRUE(pVoice && pVoice->m_pCacheEntry);
	const CWaveData Kept = pVoice->m_pUsage->m_Format;
	Ctx.GetUsage(Env.ID(1), CWaveData(Kept.m_A + 1, Kept.m_B + 1), 7);
	EXPECT_EQ(pVoice->m_pUsage->m_Format.m_A, Kept.m_A);
	EXPECT_EQ(pVoice->m_pUsage->m_Format.m_B, Kept.m_B);
	EXPECT_EQ(pVoice->m_pUsage->m_Size, 2000);
}

// A new voice of a wave whose cache entry holds more than one refresh period of data
// (22050 Hz x 2 bytes x 0.2 s = 8820 bytes) plays at once; one with exactly that much
// still waits for the thread.
TEST(SoundStreaming, ANewVoiceSkipsPrefillOnlyOnMoreThanAPeriodCached)
{
	CStreamEnv Env({10000});
	CContext SC(Env);
	CSCC_StreamedVoiceInfo* pFirst = SC.Open(0);
	ASSERT_TRUE(pFirst && pFirst->m_pCacheEntry);
	for (const auto& c : {std::pair(8820, true), std::pair(8822, false)})
	{
		pFirst->m_pCacheEntry->m_Filled = c.first;
		CSCC_StreamedVoiceInfo* pVoice = SC.Open(0, false, true);
		ASSERT_TRUE(pVoice);
		EXPECT_EQ(pVoice->m_bPrefill, c.second) << c.first << " bytes cached";
	}
}

// The thread clears a prefilling voice's flag once its source holds the period it asked
// for less one frame (8820 - 2 bytes), both from a cache entry and from the voice's own
// ring.
TEST(SoundStreaming, TheThreadEndsPrefillAtAPeriodLessOneFrame)
{
	typedef CScriptedDecoder::CAnswer A;
	for (const bool bCached : {true, false})
	{
		for (const auto& c : {std::pair(8816, true), std::pair(8818, false)})
		{
			SCOPED_TRACE(testing::Message() << (bCached ? "cache entry, " : "own ring, ") << c.first << " bytes");
			CStreamEnv Env({bCached ? 10000 : 300000});
			CContext SC(Env);
			CSCC_StreamedVoiceInfo* pVoice = SC.Open(0);
			ASSERT_TRUE(pVoice);
			ASSERT_EQ(pVoice->m_pCacheEntry != nullptr, bCached);
			TPtr<CScriptedDecoder> spDecoder = new CScriptedDecoder;
			spDecoder->m_lAnswers = {A{c.first, true}};
			spCSCC_CodecStream spStream = ScriptedStream(spDecoder, pVoice->GetFormat());
			if (bCached)
				pVoice->m_pCacheEntry->m_spStream = spStream;
			else
				pVoice->m_spStream = spStream;
			pVoice->m_bPrefill = true;
			SC.Stream().Round();
			EXPECT_EQ(bCached ? pVoice->m_pCacheEntry->m_Filled.load() : pVoice->GetRingHeld(), c.first);
			EXPECT_EQ(pVoice->m_bPrefill, c.second);
		}
	}
}

// 8-bit data: a fill short of the end stops on any byte (a frame is one byte), and a
// decoder that ends early leaves the rest as 8-bit silence, 127.
TEST(SoundStreaming, AnEightBitCacheEntryFillsByTheByteAndEndsInSilence127)
{
	typedef CScriptedDecoder::CAnswer A;
	CStreamEnv Env({1000}, true);
	CContext SC(Env);
	CWaveData Format;
	Env.m_WC->GetWaveLoadedData(Env.ID(0), Format);
	CSCC_Stream_UsageInfoEntry* pUsage = SC.Stream().GetUsage(Env.ID(0), Format, 2000);
	TPtr<CScriptedDecoder> spDecoder = new CScriptedDecoder;
	spDecoder->m_lAnswers = {A{5000, true}, A{101, false}};
	std::unique_ptr<CSCC_Stream_CacheEntry> spEntry(
		new CSCC_Stream_CacheEntry(&SC.Stream(), pUsage, 2000, ScriptedStream(spDecoder, Format)));
	ASSERT_TRUE(spEntry->IsValid());
	spEntry->m_Requested = 998;
	EXPECT_FALSE(spEntry->Fill(1, false));
	EXPECT_EQ(spEntry->m_Filled.load(), 999);
	spEntry->m_Requested = 1999;
	EXPECT_TRUE(spEntry->Fill(1000, false));
	const uint8* p = spEntry->m_pData->GetData();
	EXPECT_EQ(std::count(p + 999, p + 1100, 0x22), 101);
	EXPECT_EQ(std::count(p + 1100, p + 2000, 127), 900);
}

// A voice's decoder that fails while the thread serves it silences that voice and is
// recorded as damage: a file error as 2, any other error as 1.
TEST(SoundStreaming, AFailingDecoderRecordsFileErrorsApart)
{
	class CFailingDecoder : public CScriptedDecoder
	{
	public:
		bool m_bFileError = false;
		bool GetData(void**, int*, bool, bool*) override
		{
			if (m_bFileError)
				throw CCExceptionFile(nullptr, "GetData", MRTC_LOCATION, "w0.wc, Read past end of file.", 0);
			ThrowError("GetData", "Bad block.");
		}
	};
	for (const bool bFileError : {true, false})
	{
		SCOPED_TRACE(bFileError ? "file error" : "other error");
		CDiskUtil::RemoveCorrupt(3);
		CStreamEnv Env({300000});
		CContext SC(Env);
		CSCC_StreamedVoiceInfo* pVoice = SC.Open(0);
		ASSERT_TRUE(pVoice && pVoice->m_spStream);
		TPtr<CFailingDecoder> spDecoder = new CFailingDecoder;
		spDecoder->m_bFileError = bFileError;
		pVoice->m_spStream = ScriptedStream(spDecoder.Get(), pVoice->GetFormat());
		SC.Stream().Round();
		EXPECT_TRUE(pVoice->m_bFailed);
		EXPECT_EQ(CDiskUtil::GetCorrupt(), bFileError ? 2 : 1);
		CDiskUtil::RemoveCorrupt(3);
	}
}

// Between equal users, marks and scores the earlier use goes first, wherever the two
// stand in the list.
TEST(SoundStreaming, SortingBreaksScoreTiesByTheEarlierUse)
{
	CStreamEnv Env({100, 100});
	CContext SC(Env);
	CSCC_StreamContext& Ctx = SC.Stream();
	CSCC_Stream_UsageInfoEntry* pLate = Ctx.GetUsage(Env.ID(0), CWaveData(), 200);
	CSCC_Stream_UsageInfoEntry* pEarly = Ctx.GetUsage(Env.ID(1), CWaveData(), 200);
	pLate->MarkUsed(100.0);
	pLate->m_LastUse = 100.5;
	pEarly->MarkUsed(100.0);
	pEarly->m_LastUse = 100.25;
	pLate->Release();
	pEarly->Release();
	Ctx.SortUsage(); // at the time both were made: nothing decays
	EXPECT_EQ(Ctx.m_lpUsage, std::vector<CSCC_Stream_UsageInfoEntry*>({pEarly, pLate}));
}

namespace
{
// A held clock that also keeps the wait each thread asked for (the music thread waits
// on it too, at its own rate).
class CTimeoutClock : public CHeldClock
{
public:
	std::mutex m_Mutex;
	std::vector<std::pair<MRTC_Thread_Core*, fp32>> m_lWaits;
	void Wait(MRTC_Thread_Core* _pThread, MRTC_Event* _pEvent, fp32 _Timeout) override
	{
		{
			std::lock_guard<std::mutex> Lock(m_Mutex);
			m_lWaits.push_back({_pThread, _Timeout});
		}
		CHeldClock::Wait(_pThread, _pEvent, _Timeout);
	}
	fp32 WaitOf(MRTC_Thread_Core* _pThread)
	{
		for (int i = 0; i < 5000; i++)
		{
			{
				std::lock_guard<std::mutex> Lock(m_Mutex);
				for (const auto& w : m_lWaits)
					if (w.first == _pThread)
						return w.second;
			}
			MRTC_SystemInfo::OS_Sleep(1);
		}
		return -1.0f;
	}
};
} // namespace

// The stream thread waits a fifth of the refresh period, 40 ms of the default 0.2 s,
// unless a voice wakes it.
TEST(SoundStreaming, TheStreamThreadWaitsAFifthOfThePeriod)
{
	CStreamEnv Env({100});
	CTimeoutClock Clock;
	CRecordingStreamingContext SC(&Clock);
	SC.Init(4);
	EXPECT_FLOAT_EQ(Clock.WaitOf(&SC.Stream()), 0.04f);
	SC.KillThreads();
}

// The streaming layer's per-frame refresh runs the music's too: once a cross-fade is
// through, the pair faded out is destroyed.
TEST(SoundStreaming, RefreshDropsTheMusicPairAFadeLeftBehind)
{
	CSoundEnv Env;
	CHeldClock Clock;
	spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
	for (int i = 0; i < 2; i++)
	{
		spWCP->AddWaveTable(NWaveTest::Ramp16(64, 1, 22050), CStr("Music%d", i));
		CSC_SFXDesc Desc;
		Desc.m_Name = CStr("Song%d", i);
		Desc.SetMode(SFXDESC_MODE_NORMAL);
		Desc.AddWave(i);
		Desc.SetPitch(1.0f);
		spWCP->AddSFXDesc(Desc);
	}
	CRecordingStreamingContext SC(&Clock);
	SC.Init(8);
	SC.DualStream_Play("Song0", "Song1", false);
	SC.DualStream_Play("Song1", "Song0", true);
	ASSERT_TRUE(SC.GetOldPair().HasVoice());
	while (SC.GetFade().m_Value <= 0.9999f)
		SC.RefreshDualStream();
	SC.Take();
	SC.Refresh();
	EXPECT_EQ(SC.Take(), std::vector<std::string>({"Destroy 1", "Destroy 2"}));
	EXPECT_FALSE(SC.GetOldPair().HasVoice());
}
