// Streamed voices for one second of sound: 32 voices of 32 waves too long for the wave
// cache (16-bit mono, 22050 Hz, each read through its own raw codec stream), played
// looping through 0.2 s rings of the headless sound device. One second is 25 steps of
// 40 ms, the period of the sound context's worker threads: the stream thread's round
// (decoding ahead into the voices' rings), the voice-streaming thread's refill of every
// ring (UpdateVoices), and the device's mix of the 32 rings into its 44100 Hz stereo
// capture.
//
// The peer is OpenAL Soft on its loopback device: 32 sources, each with four queued
// 50 ms buffers, refilled from the same codec streams as buffers are processed, and
// the 44100 Hz stereo float output rendered 40 ms at a time. Both sides run on the
// benchmark's thread, whose CPU time is measured. The figure that matters is the ratio
// (goal: at most twice the peer's CPU time).
#include "BenchMain.h"

#include "Shared/Ulv/MSystem/Sound/SoundContextSupport.h"
#include "ConsoleScope.h"
#include "Sound/Win32_DSound/MSound_DSound.h"
#include "Sound/Win32_DSound/MSound_HeadlessDevice.h"

#ifdef ZDK_HAVE_OPENAL
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#endif

#include <vector>

namespace
{
const int NVOICES = 32;
const int NFRAMES = 300000; // 600 KB per wave: above a quarter of the wave heap
const int RATE = 22050;
const int STEPS_PER_SECOND = 25; // the streaming period: 0.2 s x 0.2

// The named objects and the 32 waves in one container file.
class CWorld
{
public:
	NTestSupport::CSystemScope m_System;
	NWaveTest::CWaveContextScope m_WC;
	NTestSupport::CConsoleScope m_Con;
	spCWaveContainer_Plain m_spWCP;
	NTestSupport::CTempFolder m_Folder;

	CWorld()
	{
		m_System.m_pSystem->m_hWnd = reinterpret_cast<void*>(intptr_t(0x100));
		m_spWCP = new CWaveContainer_Plain;
		for (int i = 0; i < NVOICES; i++)
			m_spWCP->AddWaveTable(NWaveTest::Ramp16(NFRAMES, 1, RATE, i * 1000), CStr("W%d", i));
		m_spWCP->WriteZdk((m_Folder / "waves.wc").c_str());
	}
	~CWorld() { m_spWCP = nullptr; }
	int ID(int _i) { return m_spWCP->GetWaveID(_i); }
};

CWorld& World()
{
	static CWorld s_World;
	return s_World;
}

class CContext : public CSoundContext_DSound
{
public:
	CContext(CSC_ThreadClock* _pClock, ISoundDeviceProvider* _pProvider) : CSoundContext_DSound(_pClock, _pProvider) {}
	~CContext() override { KillThreads(); }
	CSCC_StreamContext& Stream() { return *m_pStreamContext; }
	CSoundDevice_Headless& Dev() { return *dynamic_cast<CSoundDevice_Headless*>(m_spDevice.Get()); }
};

void BM_SoundStream_DSound(benchmark::State& _State)
{
	CWorld& W = World();
	NSoundTest::CHeldClock Clock;
	CSoundDeviceProvider_Headless Provider;
	TPtr<CContext> spSC = new CContext(&Clock, &Provider);
	spSC->Init(NVOICES + 8);
	const int hChn = spSC->Chn_Alloc(NVOICES);
	CSoundDevice_Headless& Dev = spSC->Dev();
	Dev.m_bRecordCalls = false;
	for (int i = 0; i < NVOICES; i++)
		spSC->Voice_Create(hChn, W.ID(i), 0, 1.0f, 0.5f, 0.0f, true, true, false);
	for (auto _ : _State)
	{
		for (int s = 0; s < STEPS_PER_SECOND; s++)
		{
			spSC->Stream().Round();
			spSC->UpdateVoices();
			Dev.Advance(1.0 / STEPS_PER_SECOND);
		}
		benchmark::DoNotOptimize(Dev.m_lCapture.back());
		Dev.m_lCapture.clear();
	}
	spSC = nullptr;
	_State.SetItemsProcessed(int64(_State.iterations()) * NVOICES);
}
BENCHMARK(BM_SoundStream_DSound)->Unit(benchmark::kMillisecond);

#ifdef ZDK_HAVE_OPENAL
void BM_SoundStream_OpenAL(benchmark::State& _State)
{
	CWorld& W = World();
	auto pOpen = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
	auto pRender = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
	ALCdevice* pDevice = pOpen ? pOpen(nullptr) : nullptr;
	if (!pDevice || !pRender)
	{
		_State.SkipWithError("OpenAL Soft's loopback device is not available");
		return;
	}
	const ALCint lAttr[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT, ALC_FREQUENCY, 44100,
		ALC_MONO_SOURCES, NVOICES, 0};
	ALCcontext* pContext = alcCreateContext(pDevice, lAttr);
	alcMakeContextCurrent(pContext);

	const int BufferFrames = RATE / 20; // 50 ms
	const int nBuffers = 4;
	std::vector<spCSCC_CodecStream> lspStreams(static_cast<size_t>(NVOICES));
	std::vector<ALuint> lSources(NVOICES);
	std::vector<ALuint> lBuffers(size_t(NVOICES * nBuffers));
	std::vector<int16> lPcm(static_cast<size_t>(BufferFrames));
	alGenSources(NVOICES, lSources.data());
	alGenBuffers(NVOICES * nBuffers, lBuffers.data());
	// The next 50 ms of a voice's wave, from its codec stream (rewound at the end).
	auto Fill = [&](int _iVoice, ALuint _Buffer) {
		CSCC_Codec* pCodec = lspStreams[size_t(_iVoice)]->m_spCodec;
		void* p = lPcm.data();
		int Bytes = BufferFrames * 2;
		bool bProduced = false;
		while (Bytes > 0)
		{
			if (!pCodec->GetData(&p, &Bytes, false, &bProduced))
				pCodec->SeekData(0);
		}
		alBufferData(_Buffer, AL_FORMAT_MONO16, lPcm.data(), BufferFrames * 2, RATE);
	};
	for (int i = 0; i < NVOICES; i++)
	{
		lspStreams[size_t(i)] = W.m_WC->OpenStream(W.ID(i));
		for (int b = 0; b < nBuffers; b++)
			Fill(i, lBuffers[size_t(i * nBuffers + b)]);
		alSourceQueueBuffers(lSources[size_t(i)], nBuffers, &lBuffers[size_t(i * nBuffers)]);
		alSourcef(lSources[size_t(i)], AL_GAIN, 0.5f);
		alSourcePlay(lSources[size_t(i)]);
	}
	const int StepFrames = 44100 / STEPS_PER_SECOND;
	std::vector<float> lOut(size_t(StepFrames) * 2);
	for (auto _ : _State)
	{
		for (int s = 0; s < STEPS_PER_SECOND; s++)
		{
			for (int i = 0; i < NVOICES; i++)
			{
				ALint nDone = 0;
				alGetSourcei(lSources[size_t(i)], AL_BUFFERS_PROCESSED, &nDone);
				while (nDone-- > 0)
				{
					ALuint Buffer = 0;
					alSourceUnqueueBuffers(lSources[size_t(i)], 1, &Buffer);
					Fill(i, Buffer);
					alSourceQueueBuffers(lSources[size_t(i)], 1, &Buffer);
				}
			}
			pRender(pDevice, lOut.data(), StepFrames);
		}
		benchmark::DoNotOptimize(lOut.back());
	}
	alDeleteSources(NVOICES, lSources.data());
	alDeleteBuffers(NVOICES * nBuffers, lBuffers.data());
	alcMakeContextCurrent(nullptr);
	alcDestroyContext(pContext);
	alcCloseDevice(pDevice);
	_State.SetItemsProcessed(int64(_State.iterations()) * NVOICES);
}
BENCHMARK(BM_SoundStream_OpenAL)->Unit(benchmark::kMillisecond);
#endif
} // namespace

ZDK_BENCH_MAIN();
