// The streaming layer's wave cache: streamed voices of 64 waves (8 KB to 256 KB of
// 16-bit PCM, 5.3 MB together) opened and closed in a fixed order with up to 8 open at
// a time, each decoded whole into its cache entry on the 2 MB wave heap, so that
// entries are allocated, evicted in usage order and the heap compacted when its free
// memory is split. The peer runs the same sequence with each decoded wave in a glibc
// malloc block of its own, freed when its voice closes (no cache: nothing to evict or
// compact). Both decode through the same raw codec streams; the figure that matters is
// the ratio (goal: at most twice the peer's time).
#include <benchmark/benchmark.h>

#include "Shared/Ulv/MSystem/Sound/SoundContextSupport.h"

#include <cstdlib>
#include <vector>

namespace
{
const int NWAVES = 64;
const int NOPEN = 8;
const int NSTEPS = 256;

// The tests' streaming context over recorded voices (no voice is created here) and
// their held clock: the worker threads never run a round, so every fill runs on the
// benchmark's thread.
using NSoundTest::CHeldClock;
typedef NSoundTest::CRecordingStreamingContext CSilentContext;

// The named objects, the 64 waves in one container file, and the order of the waves
// that are opened (the same for both sides).
class CWorld
{
public:
	NTestSupport::CSystemScope m_System;
	NWaveTest::CWaveContextScope m_WC;
	spCWaveContainer_Plain m_spWCP;
	NTestSupport::CTempFolder m_Folder;
	std::vector<int> m_liSequence;

	CWorld()
	{
		m_spWCP = new CWaveContainer_Plain;
		uint32 Seed = 12345;
		auto Next = [&Seed]() {
			Seed = Seed * 1103515245u + 12345u;
			return (Seed >> 16) & 0x7FFF;
		};
		for (int i = 0; i < NWAVES; i++)
		{
			const int nFrames = 4096 + int(Next() % 32) * 4096; // 8 KB to 256 KB
			TPtr<CWaveform> spWave = NWaveTest::Ramp16(nFrames, 1, 22050);
			m_spWCP->AddWaveTable(spWave, CStr("W%d", i));
		}
		m_spWCP->WriteZdk((m_Folder / "waves.wc").c_str());
		// Popular waves come back often; the rest now and then.
		for (int i = 0; i < NSTEPS; i++)
			m_liSequence.push_back((Next() % 4) ? int(Next() % 16) : int(Next() % NWAVES));
	}
	~CWorld() { m_spWCP = nullptr; }
	int ID(int _i) { return m_spWCP->GetWaveID(_i); }
};

CWorld& World()
{
	static CWorld s_World;
	return s_World;
}

void BM_WaveCache_Voices(benchmark::State& _State)
{
	CWorld& W = World();
	CHeldClock Clock;
	CSilentContext SC(&Clock);
	SC.Init(8);
	CSCC_SampleHandler Handler;
	std::vector<CSCC_StreamedVoiceInfo*> lpOpen;
	for (auto _ : _State)
	{
		for (int iWave : W.m_liSequence)
		{
			Clock.m_Time += 0.1;
			if (int(lpOpen.size()) == NOPEN)
			{
				SC.StreamedVoice_Close(lpOpen.front());
				lpOpen.erase(lpOpen.begin());
				SC.Refresh();
			}
			CSCC_StreamedVoiceInfo* pVoice = SC.StreamedVoice_Open(W.ID(iWave), false, 1.0f, false, &Handler);
			CSCC_Stream_CacheEntry* pEntry = SC.m_pStreamContext->ReadLockCacheEntry(pVoice);
			if (pEntry)
			{
				// Decoded whole and its stream released, as the stream thread does.
				pEntry->Fill(0, true);
				{
					MRTC_ScopedLock Lock(pEntry->m_StreamLock);
					pEntry->m_spStream = nullptr;
				}
				benchmark::DoNotOptimize(pEntry->m_pData->GetData()[0]);
				pEntry->m_Lock.ReadUnlock();
			}
			lpOpen.push_back(pVoice);
		}
	}
	for (CSCC_StreamedVoiceInfo* pVoice : lpOpen)
		SC.StreamedVoice_Close(pVoice);
	SC.Refresh();
	_State.SetItemsProcessed(int64(_State.iterations()) * NSTEPS);
}
BENCHMARK(BM_WaveCache_Voices)->Unit(benchmark::kMillisecond);

void BM_WaveCache_Malloc(benchmark::State& _State)
{
	CWorld& W = World();
	struct SOpen
	{
		spCSCC_CodecStream m_spStream;
		uint8* m_pData;
	};
	std::vector<SOpen> lOpen;
	for (auto _ : _State)
	{
		for (int iWave : W.m_liSequence)
		{
			if (int(lOpen.size()) == NOPEN)
			{
				free(lOpen.front().m_pData);
				lOpen.erase(lOpen.begin());
			}
			SOpen Open;
			Open.m_spStream = W.m_WC->OpenStream(W.ID(iWave));
			const int Size = int(Open.m_spStream->m_spCodec->GetDecodedSize());
			Open.m_pData = (uint8*)malloc(size_t(Size));
			void* p = Open.m_pData;
			int Bytes = Size;
			bool bProduced = false;
			while (Bytes > 0 && Open.m_spStream->m_spCodec->GetData(&p, &Bytes, false, &bProduced) && bProduced)
			{
			}
			Open.m_spStream = nullptr;
			benchmark::DoNotOptimize(Open.m_pData[0]);
			lOpen.push_back(Open);
		}
	}
	for (SOpen& Open : lOpen)
		free(Open.m_pData);
	_State.SetItemsProcessed(int64(_State.iterations()) * NSTEPS);
}
BENCHMARK(BM_WaveCache_Malloc)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
