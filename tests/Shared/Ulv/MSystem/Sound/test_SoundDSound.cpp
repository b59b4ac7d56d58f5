// The sound back end on the headless device: the volume, pan and frequency laws,
// device start-up and window binding, buffers and their flags, voices on static and
// streamed buffers, the positional laws, Refresh, the console commands, the debug text,
// the refill of streamed rings on scripted cursors, and what reaches the capture.
// Every worker thread waits on a held clock; the tests run the stream rounds and the
// refills themselves and move the device's clock.
#include "SoundContextSupport.h"

#include "ConsoleScope.h"
#include "FrozenClock.h"
#include "Sound/Win32_DSound/MSound_DSound.h"
#include "Sound/Win32_DSound/MSound_HeadlessDevice.h"
#include "Raster/MPerfGraph.h"
#include "Raster/MVideoDecoder_Headless.h"
#include "Misc/MRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <stdexcept>

using NSoundTest::CHeldClock;
using NSoundTest::CSoundEnv;

namespace
{
std::string g_DSTrace;
void DSTraceSink(const char* _pText)
{
	g_DSTrace += _pText;
}

// A 16-bit sine of _nFrames frames at _Hz, amplitude _Amp of full scale.
TPtr<CWaveform> Sine16(int _nFrames, int _nChannels, int _Rate, fp64 _Hz, fp64 _Amp)
{
	return NWaveTest::Wave16(_nFrames, _nChannels, _Rate, [=](int _f, int) {
		return int16(std::lround(_Amp * 32767.0 * std::sin(2.0 * 3.14159265358979 * _Hz * _f / _Rate)));
	});
}

// A headless device whose driver can fault with a non-engine exception when a window
// is bound, and can refuse every secondary buffer with 3-D control.
class CFaultingDevice : public CSoundDevice_Headless
{
public:
	bool m_bFault = false;
	bool m_bRefuse3D = false;
	uint32 SetCooperativeLevel(void* _hWnd, uint32 _Level) override
	{
		if (m_bFault)
			throw std::runtime_error("driver fault");
		return CSoundDevice_Headless::SetCooperativeLevel(_hWnd, _Level);
	}
	uint32 CreateSoundBuffer(const CSoundBufferDesc* _pDesc, TPtr<ISoundBuffer>* _pspOut) override
	{
		if (m_bRefuse3D && _pDesc && (_pDesc->m_Flags & SOUNDBUFFER_CTRL3D) && !(_pDesc->m_Flags & SOUNDBUFFER_PRIMARYBUFFER))
			return SOUNDRESULT_OUTOFMEMORY;
		return CSoundDevice_Headless::CreateSoundBuffer(_pDesc, _pspOut);
	}
};

// Headless devices that refuse the given primary layouts.
class CProvider : public CSoundDeviceProvider_Headless
{
public:
	std::vector<std::pair<int, int>> m_lRefuse;
	TPtr<CSoundDevice_Headless> MakeDevice() override
	{
		TPtr<CSoundDevice_Headless> sp = new CFaultingDevice;
		sp->m_lRefusedFormats = m_lRefuse;
		return sp;
	}
};

class CMessageLog : public CSubSystem
{
public:
	std::vector<int> m_lMsgs;
	int OnMessage(const CSS_Msg& _Msg) override
	{
		m_lMsgs.push_back(_Msg.m_Msg);
		return 0;
	}
};

// The system, wave context, log and console a context needs, a main window, and one
// container of waves written to a file.
class CDSEnv : public CSoundEnv
{
public:
	NTestSupport::CConsoleScope m_Con;
	CHeldClock m_Clock;
	CProvider m_Provider;
	spCWaveContainer_Plain m_spWCP = new CWaveContainer_Plain;

	explicit CDSEnv(int _Use3D = 0)
	{
		m_System.m_pSystem->m_hWnd = reinterpret_cast<void*>(intptr_t(0x100));
		Env()->SetKeyi("Snd_Use3D", _Use3D);
	}
	// Adds the waves (name W0, W1, ...) and writes the container.
	void Waves(const std::vector<TPtr<CWaveform>>& _lWaves)
	{
		for (size_t i = 0; i < _lWaves.size(); i++)
			m_spWCP->AddWaveTable(_lWaves[i], CStr("W%d", int(i)));
		Write(m_spWCP);
	}
	int ID(int _i) { return m_spWCP->GetWaveID(_i); }
};

class CTestDSound : public CSoundContext_DSound
{
public:
	bool m_bFailThread = false;
	explicit CTestDSound(CDSEnv& _Env) : CSoundContext_DSound(&_Env.m_Clock, &_Env.m_Provider) {}
	~CTestDSound() override { KillThreads(); }

	int Thread_Create(void* _pParam, int _StackSize, int _Priority) override
	{
		if (m_bFailThread)
			ThrowError("Thread_Create", "Failed to create thread.");
		return CSoundContext_DSound::Thread_Create(_pParam, _StackSize, _Priority);
	}
	CSoundDevice_Headless& Dev() { return *dynamic_cast<CSoundDevice_Headless*>(m_spDevice.Get()); }
	CSCC_StreamContext& Stream() { return *m_pStreamContext; }
	CDS_Buffer* Buffer(int _hVoice) { return GetVoiceBuffer(_hVoice); }
	CSoundBuffer_Headless* DevBuffer(int _hVoice)
	{
		CDS_Buffer* p = Buffer(_hVoice);
		return p ? Dev().FindBuffer(p->m_spBuffer->GetIdentity()) : nullptr;
	}
	// Device time moves in steps; before each step the stream thread's round and the
	// voice-streaming thread's refill run once.
	void Run(fp64 _Seconds, fp64 _Step = 0.02)
	{
		for (fp64 t = 0.0; t < _Seconds - 1e-9; t += _Step)
		{
			Stream().Round();
			UpdateVoices();
			Dev().Advance(_Step);
		}
	}
};

// An environment and a context over it, with _nVoices voices and one channel of
// _nSlots slots.
class CDSFixture
{
public:
	CDSEnv m_Env;
	TPtr<CTestDSound> m_spSC;
	int m_hChn = -1;

	explicit CDSFixture(const std::vector<TPtr<CWaveform>>& _lWaves, int _Use3D = 0, int _nVoices = 16, int _nSlots = 8)
		: m_Env(_Use3D)
	{
		m_Env.Waves(_lWaves);
		m_spSC = new CTestDSound(m_Env);
		m_spSC->Init(_nVoices);
		m_hChn = m_spSC->Chn_Alloc(_nSlots);
	}
	~CDSFixture() { m_spSC = nullptr; }
	CTestDSound& SC() { return *m_spSC; }
	int Play(int _iWave, bool _bLoop = true, fp32 _Pitch = 1.0f, bool _bPrefill = false, int _Priority = 0)
	{
		return m_spSC->Voice_Create(m_hChn, m_Env.ID(_iWave), _Priority, _Pitch, 1.0f, 0.0f, _bLoop, _bPrefill, false);
	}
	int Play3D(int _iWave, const CVec3Dfp32& _Origin, bool _bLoop = true)
	{
		return m_spSC->Voice_Create3D(m_hChn, m_Env.ID(_iWave), 0, 1.0f, 1.0f, _Origin, CVec3Dfp32(0.0f, 0.0f, 0.0f), _bLoop,
			false, false);
	}
	bool Has(const std::vector<std::string>& _lCalls, const std::string& _Call)
	{
		return std::find(_lCalls.begin(), _lCalls.end(), _Call) != _lCalls.end();
	}
};

// RMS of one channel of the capture over [_First, _First + _n) frames.
fp64 Rms(const std::vector<fp32>& _lCapture, size_t _First, size_t _n)
{
	fp64 Sum = 0.0;
	for (size_t i = _First; i < _First + _n; i++)
		Sum += fp64(_lCapture[i * 2]) * _lCapture[i * 2];
	return std::sqrt(Sum / fp64(_n));
}
} // namespace

// ---------------------------------------------------------------------------------
// Laws and error texts
// ---------------------------------------------------------------------------------
TEST(SoundDSound, VolumeAndPanLaws)
{
	const struct
	{
		fp32 m_In;
		int32 m_mB;
	} lVolume[] = {{1.0f, 0}, {1.5f, 0}, {0.0f, -10000}, {-0.5f, -10000}, {0.00001f, -10000}, {0.5f, -602}, {0.1f, -1999}},
	  lPan[] = {{0.75f, -602}, {0.5f, -602}, {-0.25f, 249}, {0.25f, -249}, {0.0f, 0}, {-1.0f, 602}};
	for (const auto& c : lVolume)
		EXPECT_EQ(CDS_Buffer::VolumeToMilliBel(c.m_In), c.m_mB) << c.m_In;
	for (const auto& c : lPan)
		EXPECT_EQ(CDS_Buffer::PanToMilliBel(c.m_In), c.m_mB) << c.m_In;
}

TEST(SoundDSound, FailuresReadAsTheDeviceTableSays)
{
	const struct
	{
		uint32 m_Result;
		const char* m_pText;
	} lCases[] = {{0x80004001, "Function not supported."}, {0x80004002, "Interface not available."},
		{0x80004005, "Internal error."}, {0x80040110, "Object does not support aggregation."},
		{0x8007000E, "Out of memory."}, {0x80070057, "Invalid parameter(s)."}, {0x8878000A, "Resource already in use."},
		{0x8878001E, "Control not available."}, {0x88780032, "Invalid function call."},
		{0x88780046, "Invalid priority level."}, {0x88780064, "Waveformat not supported."},
		{0x88780078, "No sound driver available."}, {0x88780082, "Already initialized."}, {0x88780096, "Buffer lost."},
		{0x887800A0, "Another application has priority."}, {0x887800AA, "Object not initialized."},
		{0x12345678, "Unknown: 12345678"}};
	EXPECT_STREQ(SoundResult_Text(0).Str(), "No error.");
	EXPECT_NO_THROW(DS_ErrorCheck(0, "Label"));
	for (const auto& c : lCases)
	{
		try
		{
			DS_ErrorCheck(c.m_Result, "Play");
			ADD_FAILURE() << c.m_pText;
		}
		catch (const CCException& _Ex)
		{
			EXPECT_EQ(std::string(_Ex.GetMessage()), std::string("DirectSound: ") + c.m_pText);
			EXPECT_STREQ(_Ex.GetFunction(), "::Play"); // no source object
		}
	}
}

// ---------------------------------------------------------------------------------
// Start-up and window binding
// ---------------------------------------------------------------------------------
TEST(SoundDSound, StartUpLogsCapabilitiesAndPrimaryAndBroadcasts)
{
	CDSEnv Env;
	Env.Waves({});
	CMessageLog Messages;
	Env.m_System.m_pSystem->System_Add(&Messages);
	{
		TPtr<CTestDSound> spSC = new CTestDSound(Env);
		EXPECT_EQ(Messages.m_lMsgs, std::vector<int>({CSS_MSG_SOUNDSTARTED}));
		EXPECT_TRUE(Env.m_Log.Has("(CSoundContext_DSound) Primary Buffer: 00000001, Freq 44100, nChn 2, SmpSize 4, Size 0"));
		EXPECT_EQ(spSC->Dev().m_hWnd, reinterpret_cast<void*>(intptr_t(0x100)));
		EXPECT_EQ(spSC->Dev().GetMixerRate(), 44100);

		const std::string Dashes(67, '-');
		const std::vector<std::string> lGolden = {Dashes, "DirectSound device capabilites:", Dashes,
			"Certified                  -", "Continuous Rate            Y", "Emulated Driver            Y",
			"Primary 16bit              Y", "Primary 8bit               Y", "Primary Mono               Y",
			"Primary Stereo             Y", "Secondary 16bit            Y", "Secondary 8bit             Y",
			"Secondary Mono             Y", "Secondary Stereo           Y", "Min secondary rate         100",
			"Max secondary rate         200000", "", "Max HW-mixing buffers      0", "Max HW-static buffers      0",
			"Max HW-streaming buffers   0", "Free HW-mixing buffers     0", "Free HW-static buffers     0",
			"Free HW-streaming buffers  0", "", "3D-Buffers:", "Max HW-mixing buffers      0",
			"Max HW-static buffers      0", "Max HW-streaming buffers   0", "Free HW-mixing buffers     0",
			"Free HW-static buffers     0", "Free HW-streaming buffers  0", "", "Total HW memory            0",
			"Free HW memory             0", "Max free contig. HW memory 0", "HW-buffer transfer rate    0kb/s",
			"SW-Mixing CPU overhead     0%", Dashes};
		const std::vector<std::string>& lLines = Env.m_Log.Lines();
		const int iFirst = Env.m_Log.m_spLog->Find(Dashes);
		ASSERT_GE(iFirst, 0);
		ASSERT_GE(lLines.size(), size_t(iFirst) + lGolden.size());
		EXPECT_EQ(std::vector<std::string>(lLines.begin() + iFirst, lLines.begin() + iFirst + int(lGolden.size())), lGolden);
	}
	Env.m_System.m_pSystem->System_Remove(&Messages);
}

TEST(SoundDSound, TheDeviceIsHandedToTheVideoPlayer)
{
	CVideoPlayer_Headless Player;
	IVideoPlayer* pOld = IVideoPlayer::SetCurrent(&Player);
	CDSEnv Env;
	Env.Waves({});
	{
		TPtr<CTestDSound> spSC = new CTestDSound(Env);
		EXPECT_EQ(Player.GetSoundSystem().Get(), static_cast<CReferenceCount*>(&spSC->Dev()));
	}
	// The context takes its device back when it goes.
	EXPECT_EQ(Player.GetSoundSystem().Get(), nullptr);
	IVideoPlayer::SetCurrent(pOld);
}

TEST(SoundDSound, RefusedPrimaryFormatsFallBack)
{
	const struct
	{
		std::vector<std::pair<int, int>> m_lRefuse;
		const char* m_pDesc; // nullptr: the start fails
	} lCases[] = {{{}, "Freq 22050, nChn 2, SmpSize 4"}, {{{2, 16}}, "Freq 22050, nChn 2, SmpSize 2"},
		{{{2, 16}, {2, 8}}, "Freq 22050, nChn 1, SmpSize 1"}, {{{2, 16}, {2, 8}, {1, 8}}, nullptr}};
	for (const auto& c : lCases)
	{
		CDSEnv Env;
		Env.Waves({});
		Env.Env()->SetKeyi("SND_Mixer_Frequency", 22050);
		Env.m_Provider.m_lRefuse = c.m_lRefuse;
		if (!c.m_pDesc)
		{
			try
			{
				TPtr<CTestDSound> spSC = new CTestDSound(Env);
				ADD_FAILURE() << "started";
			}
			catch (const CCException& _Ex)
			{
				EXPECT_STREQ(_Ex.GetFunction(), "::DS_SethWnd");
				EXPECT_STREQ(_Ex.GetMessage(), "DirectSound: Waveformat not supported.");
			}
			continue;
		}
		TPtr<CTestDSound> spSC = new CTestDSound(Env);
		EXPECT_TRUE(Env.m_Log.Has(std::string("(CSoundContext_DSound) Primary Buffer: 00000001, ") + c.m_pDesc + ", Size 0"))
			<< c.m_pDesc;
		EXPECT_EQ(spSC->Dev().GetMixerRate(), 22050);
	}
}

TEST(SoundDSound, NewMainWindowMessageRebindsAndRefreshFollowsTheSystemWindow)
{
	CDSFixture F({Sine16(4410, 1, 22050, 441.0, 0.5)});
	F.SC().Wave_Precache(F.m_Env.ID(0));
	const int h1 = F.Play(0);
	const int h2 = F.Play(0);
	F.SC().Voice_Pause(h2);
	F.SC().Dev().TakeCalls();

	F.SC().OnMessage(CSS_Msg(CSS_MSG_WIN32_NEWMAINWINDOW, 0x200));
	EXPECT_TRUE(F.m_Env.m_Con.Has("(CSoundContext_DSound::OnMessage) CSS_MSG_WIN32_NEWMAINWINDOW"));
	EXPECT_EQ(F.SC().Dev().m_hWnd, reinterpret_cast<void*>(intptr_t(0x200)));
	EXPECT_EQ(F.SC().m_hWnd, reinterpret_cast<void*>(intptr_t(0x200)));
	EXPECT_EQ(F.m_Env.m_Log.Count("(CSoundContext_DSound) Primary Buffer: "), 2);

	// The system's window differs again: Refresh re-binds, pausing and resuming what
	// plays; the voice the game paused stays paused; both keep their handles.
	F.m_Env.m_System.m_pSystem->m_hWnd = reinterpret_cast<void*>(intptr_t(0x300));
	const uint32 id1 = F.SC().Buffer(h1)->m_spBuffer->GetIdentity();
	F.SC().Dev().TakeCalls();
	F.SC().Refresh();
	const std::vector<std::string> lCalls = F.SC().Dev().TakeCalls();
	EXPECT_TRUE(F.Has(lCalls, CStr("Stop #%u", id1).Str()));
	EXPECT_TRUE(F.Has(lCalls, CStr("Play #%u looping", id1).Str()));
	EXPECT_TRUE(F.m_Env.m_Log.Has("(CSoundContext_DSound::Refresh) Reinitializing for hWnd switch..."));
	EXPECT_TRUE(F.m_Env.m_Log.Has("(CSoundContext_DSound::Refresh) Reinitializing complete."));
	EXPECT_EQ(F.SC().Dev().m_hWnd, reinterpret_cast<void*>(intptr_t(0x300)));
	EXPECT_TRUE(F.SC().Voice_IsPlaying(h1));
	EXPECT_TRUE(F.SC().Voice_IsPlaying(h2));
	EXPECT_TRUE(F.SC().DevBuffer(h1)->m_bPlaying);
	EXPECT_FALSE(F.SC().DevBuffer(h2)->m_bPlaying);
	EXPECT_TRUE(F.SC().Buffer(h2)->GetState() & CDS_Buffer::STATE_PAUSED);
}

// ---------------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------------
TEST(SoundDSound, StaticAndStreamedBuffersHaveTheirFlagsAndSizes)
{
	CDSFixture F({Sine16(1000, 1, 22050, 441.0, 0.5), Sine16(1000, 2, 22050, 441.0, 0.5), Sine16(30000, 1, 22050, 441.0, 0.5),
					 Sine16(30000, 2, 11025, 441.0, 0.5)},
		1);
	CSoundDevice_Headless& Dev = F.SC().Dev();
	// Precached: a 2-D template, and a 3-D one for the mono wave while 3-D is on.
	size_t n = Dev.m_lspBuffers.size();
	F.SC().Wave_Precache(F.m_Env.ID(0));
	F.SC().Wave_Precache(F.m_Env.ID(1));
	ASSERT_EQ(Dev.m_lspBuffers.size(), n + 3);
	EXPECT_EQ(Dev.m_lspBuffers[n]->m_Flags, 0x400E0u);
	EXPECT_EQ(Dev.m_lspBuffers[n]->GetSize(), 2000u);
	EXPECT_EQ(Dev.m_lspBuffers[n + 1]->m_Flags, 0x600B0u);
	EXPECT_EQ(Dev.m_lspBuffers[n + 2]->m_Flags, 0x400E0u);
	EXPECT_EQ(Dev.m_lspBuffers[n + 2]->GetSize(), 4000u);
	EXPECT_EQ(Dev.m_lspBuffers[n + 2]->m_Format.m_nChannels, 2);

	// Streamed: 0.2 s at the playback frequency in whole frames.
	const struct
	{
		int m_iWave;
		bool m_b3D;
		fp32 m_Pitch;
		uint32 m_Flags;
		uint32 m_Bytes;
	} lCases[] = {{2, false, 1.0f, 0x500E0, 8820}, {2, false, 1.5f, 0x500E0, 13230}, {2, true, 1.0f, 0x700B0, 8820},
		{3, false, 1.0f, 0x500E0, 8820}, {3, false, 0.7f, 0x500E0, 6172}, {3, true, 1.0f, 0x500E0, 8820}};
	for (const auto& c : lCases)
	{
		const int h = c.m_b3D ? F.SC().Voice_Create3D(F.m_hChn, F.m_Env.ID(c.m_iWave), 0, c.m_Pitch, 1.0f,
									CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f), true, false, false)
							  : F.Play(c.m_iWave, true, c.m_Pitch);
		ASSERT_GT(h, 0);
		CSoundBuffer_Headless* pB = F.SC().DevBuffer(h);
		EXPECT_EQ(pB->m_Flags, c.m_Flags) << c.m_iWave << " " << c.m_Pitch;
		EXPECT_EQ(pB->GetSize(), c.m_Bytes) << c.m_iWave << " " << c.m_Pitch;
		EXPECT_EQ(F.SC().Buffer(h)->m_Size, int(c.m_Bytes));
		F.SC().Voice_Destroy(h);
	}
	// The stereo wave asked for 3-D fell back to 2-D with the console's warning.
	EXPECT_TRUE(F.m_Env.m_Con.Has("Warning 3D sound is stereo, reverting to 2d positional"));
}

TEST(SoundDSound, UnchangedVolumeAndPanSendNothing)
{
	CDSFixture F({Sine16(1000, 1, 22050, 441.0, 0.5)});
	F.SC().Wave_Precache(F.m_Env.ID(0));
	const int h = F.Play(0);
	const uint32 id = F.SC().Buffer(h)->m_spBuffer->GetIdentity();
	F.SC().Dev().TakeCalls();
	F.SC().Voice_SetVolume(h, 0.5f);
	F.SC().Voice_SetVolume(h, 0.5f);
	F.SC().Voice_SetPan(h, 0.75f);
	F.SC().Voice_SetPan(h, 0.75f);
	F.SC().Voice_SetPitch(h, 0.5f);
	const std::vector<std::string> lCalls = F.SC().Dev().TakeCalls();
	EXPECT_EQ(lCalls, std::vector<std::string>({CStr("SetVolume #%u -602", id).Str(), CStr("SetPan #%u -602", id).Str(),
						  CStr("SetFrequency #%u 11025", id).Str()}));
	EXPECT_EQ(F.SC().Buffer(h)->GetFrequency(), 11025);
}

TEST(SoundDSound, PausingAWaitingBufferOnlySetsItsBit)
{
	CDSFixture F({Sine16(30000, 1, 22050, 441.0, 0.5)});
	const int h = F.Play(0, true, 1.0f, true);
	ASSERT_GT(h, 0);
	CDS_Buffer* pBuffer = F.SC().Buffer(h);
	EXPECT_TRUE(pBuffer->GetState() & CDS_Buffer::STATE_WAITING);
	F.SC().Dev().TakeCalls();
	F.SC().Voice_Pause(h);
	EXPECT_TRUE(pBuffer->GetState() & CDS_Buffer::STATE_PAUSED);
	F.SC().Voice_Play(h);
	EXPECT_FALSE(pBuffer->GetState() & CDS_Buffer::STATE_PAUSED);
	EXPECT_TRUE(pBuffer->GetState() & CDS_Buffer::STATE_WAITING);
	for (const std::string& Call : F.SC().Dev().TakeCalls())
		EXPECT_TRUE(Call.rfind("Stop", 0) != 0 && Call.rfind("Play", 0) != 0) << Call;
	EXPECT_FALSE(F.SC().DevBuffer(h)->m_bPlaying);
	EXPECT_TRUE(F.SC().Voice_IsPlaying(h)); // waiting counts as playing
}

// ---------------------------------------------------------------------------------
// Voices
// ---------------------------------------------------------------------------------
TEST(SoundDSound, StealingGivesANewHandleAndAFullTableIsOutOfVoices)
{
	{
		CDSFixture F({Sine16(1000, 1, 22050, 441.0, 0.5)}, 0, 16, 2);
		F.SC().Wave_Precache(F.m_Env.ID(0));
		const int h1 = F.Play(0, true, 1.0f, false, 5);
		const int h2 = F.Play(0, true, 1.0f, false, 1);
		const int h3 = F.Play(0, true, 1.0f, false, 3);
		EXPECT_EQ(h3, h2 + 1);
		EXPECT_TRUE(F.SC().Voice_IsPlaying(h1));
		EXPECT_FALSE(F.SC().Voice_IsPlaying(h2));
		EXPECT_TRUE(F.SC().Voice_IsPlaying(h3));
	}

	// Two records in all, one taken by nothing else: the second channel finds none.
	CDSFixture G({Sine16(1000, 1, 22050, 441.0, 0.5)}, 0, 2, 4);
	G.SC().Wave_Precache(G.m_Env.ID(0));
	EXPECT_GT(G.Play(0), 0);
	EXPECT_GT(G.Play(0), 0);
	EXPECT_EQ(G.Play(0), -1);
	EXPECT_TRUE(G.m_Env.m_Log.Has("Out of voices."));
}

TEST(SoundDSound, AnUnprecachedWaveStreamsWithTheTrace)
{
	CDSFixture F({Sine16(30000, 1, 22050, 441.0, 0.5)});
	g_DSTrace.clear();
	PFN_MRTC_TraceSink pOld = MRTC_SetTraceSink(DSTraceSink);
	const int h = F.Play(0, false);
	MRTC_SetTraceSink(pOld);
	ASSERT_GT(h, 0);
	EXPECT_NE(g_DSTrace.find(CStr("WARNING: voice %d (W0) is being streamed (it should have been precached!)\n", F.m_Env.ID(0)).Str()),
		std::string::npos);
	EXPECT_TRUE(F.SC().Buffer(h)->m_bStreamed);
	// Multi-read initial fill: the cache has nothing yet, and the fill ends.
	EXPECT_EQ(F.SC().Buffer(h)->m_Delivered, 0);
	EXPECT_EQ(F.SC().Voice_GetTimeLeft(h), fp32(60000.0 / (2.0 * 22050.0)));
	EXPECT_EQ(F.SC().Voice_GetLength(h), fp32(60000.0 / (2.0 * 22050.0)));
}

TEST(SoundDSound, AFailedStreamingThreadRefusesStreamedVoices)
{
	CDSEnv Env;
	Env.Waves({Sine16(1000, 1, 22050, 441.0, 0.5), Sine16(30000, 1, 22050, 441.0, 0.5)});
	TPtr<CTestDSound> spSC = new CTestDSound(Env);
	spSC->m_bFailThread = true;
	spSC->Init(8);
	EXPECT_TRUE(Env.m_Log.HasPart("(CSoundContext_DSound::Init) The voice-streaming thread did not start"));
	const int hChn = spSC->Chn_Alloc(4);
	spSC->Wave_Precache(Env.ID(0));
	EXPECT_GT(spSC->Voice_Create(hChn, Env.ID(0), 0, 1.0f, 1.0f, 0.0f, true, false, false), 0);
	EXPECT_EQ(spSC->Voice_Create(hChn, Env.ID(1), 0, 1.0f, 1.0f, 0.0f, true, false, false), -1);
}

TEST(SoundDSound, PositionalLawsIn2DAnd3D)
{
	// 2-D: no 3-D, defaults min 64, max 512, pan scale 1. Moved by SetOrigin, applied by
	// Refresh.
	{
		CDSFixture F({Sine16(1000, 1, 22050, 441.0, 0.5)});
		F.SC().Wave_Precache(F.m_Env.ID(0));
		const int h = F.Play3D(0, CVec3Dfp32(32.0f, 0.0f, 0.0f));
		CSoundBuffer_Headless* pB = F.SC().DevBuffer(h);
		EXPECT_FALSE(F.SC().Buffer(h)->m_sp3D);
		EXPECT_EQ(pB->m_Volume, 0);
		EXPECT_EQ(pB->m_Pan, 602);
		const struct
		{
			CVec3Dfp32 m_Origin;
			int32 m_Volume;
			int32 m_Pan;
		} lCases[] = {{CVec3Dfp32(0.0f, 0.0f, 100.0f), -145, 0}, {CVec3Dfp32(-200.0f, 0.0f, 0.0f), -628, -602},
			{CVec3Dfp32(600.0f, 0.0f, 0.0f), -10000, 602}, {CVec3Dfp32(32.0f, 0.0f, 0.0f), 0, 602}};
		for (const auto& c : lCases)
		{
			F.SC().Voice_SetOrigin(h, c.m_Origin);
			F.SC().Refresh();
			EXPECT_EQ(pB->m_Volume, c.m_Volume) << c.m_Origin.k[0] << " " << c.m_Origin.k[2];
			EXPECT_EQ(pB->m_Pan, c.m_Pan) << c.m_Origin.k[0] << " " << c.m_Origin.k[2];
		}
		// The listener moves: positions are taken relative to it.
		CMat4Dfp32 M;
		M.Unit();
		M.k[3][0] = 100.0f;
		F.SC().Listen_SetMatrix(M);
		F.SC().Voice_SetOrigin(h, CVec3Dfp32(68.0f, 0.0f, 0.0f));
		F.SC().Refresh();
		EXPECT_EQ(pB->m_Pan, -602);
	}
	// 3-D: position and distances to the device, the fade near the maximum distance,
	// one commit per refresh.
	{
		CDSFixture F({Sine16(1000, 1, 22050, 441.0, 0.5), Sine16(1000, 2, 22050, 441.0, 0.5)}, 1);
		F.SC().Wave_Precache(F.m_Env.ID(0));
		F.SC().Wave_Precache(F.m_Env.ID(1));
		const int h = F.Play3D(0, CVec3Dfp32(100.0f, 0.0f, 0.0f));
		CSoundBuffer_Headless* pB = F.SC().DevBuffer(h);
		ASSERT_TRUE(F.SC().Buffer(h)->m_sp3D);
		EXPECT_EQ(pB->m_Flags, 0x600B0u);
		EXPECT_EQ(pB->m_Position[0], 100.0f);
		EXPECT_EQ(pB->m_MinDistance, 64.0f);
		EXPECT_EQ(pB->m_MaxDistance, 512.0f);
		const struct
		{
			fp32 m_x;
			int32 m_Volume;
		} lCases[] = {{409.6f, -352}, {563.2f, -10000}, {100.0f, 0}};
		for (const auto& c : lCases)
		{
			const int nCommits = F.SC().Dev().m_nCommits;
			F.SC().Voice_SetOrigin(h, CVec3Dfp32(c.m_x, 0.0f, 0.0f));
			F.SC().Refresh();
			EXPECT_EQ(pB->m_Volume, c.m_Volume) << c.m_x;
			EXPECT_EQ(pB->m_Position[0], c.m_x);
			EXPECT_EQ(F.SC().Dev().m_nCommits, nCommits + 1);
		}
		// A stereo wave while 3-D is on plays through a 2-D buffer by the 2-D law.
		const int hStereo = F.Play3D(1, CVec3Dfp32(-200.0f, 0.0f, 0.0f));
		EXPECT_TRUE(F.m_Env.m_Con.Has("Warning 3D sound is stereo, reverting to 2d positional"));
		EXPECT_FALSE(F.SC().Buffer(hStereo)->m_sp3D);
		EXPECT_EQ(F.SC().DevBuffer(hStereo)->m_Flags, 0x400E0u);
		EXPECT_EQ(F.SC().DevBuffer(hStereo)->m_Volume, -628);
		EXPECT_EQ(F.SC().DevBuffer(hStereo)->m_Pan, -602);
	}
}

TEST(SoundDSound, RefreshReclaimsFinishedVoicesAndAFlushDropsUnmarkedStaticVoices)
{
	CDSFixture F({Sine16(2205, 1, 22050, 441.0, 0.5), Sine16(2205, 1, 22050, 441.0, 0.5)});
	F.SC().Wave_Precache(F.m_Env.ID(0));
	F.SC().Wave_Precache(F.m_Env.ID(1));
	const int hOnce = F.Play(0, false);
	const int hLoop = F.Play(1, true);
	EXPECT_EQ(F.SC().Voice_GetTimeLeft(hOnce), 0.0f);
	F.SC().Dev().Advance(0.15);
	EXPECT_FALSE(F.SC().DevBuffer(hOnce)->m_bPlaying);
	F.SC().Refresh();
	EXPECT_LT(F.SC().GetVoiceIndex(hOnce), 0);
	EXPECT_GE(F.SC().GetVoiceIndex(hLoop), 0);

	// Only wave 0 keeps its precache mark: the flush ends every static voice's voice
	// and drops wave 1's static voice.
	F.m_Env.m_WC->AddWaveIDFlag(F.m_Env.ID(0), CWC_WAVEIDFLAGS_PRECACHE);
	F.SC().Wave_PrecacheFlush();
	EXPECT_LT(F.SC().GetVoiceIndex(hLoop), 0);
	EXPECT_TRUE(F.SC().FindStaticVoice(F.m_Env.ID(0)));
	EXPECT_FALSE(F.SC().FindStaticVoice(F.m_Env.ID(1)));
	EXPECT_TRUE(F.SC().m_lpReleasedBuffers.empty());
}

TEST(SoundDSound, RefreshPlotsItsTimeOnTheRegisteredPerformanceGraph)
{
	TPtr<CPerfGraph> spGraph;
	{
		CDSFixture F({Sine16(2205, 1, 22050, 441.0, 0.5)});
		spGraph = dynamic_cast<CPerfGraph*>(MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.SOUND.PERFGRAPH").Get());
		ASSERT_TRUE(spGraph);
		EXPECT_EQ(spGraph->GetNumGraphs(), 1);
		EXPECT_EQ(spGraph->GetNumSamples(), 64);
		F.SC().Refresh();
		F.SC().Refresh();
		CGraphQueue* pSeries = spGraph->GetGraph(0);
		ASSERT_EQ(pSeries->GetNumElements(), 2);
		// The held clock does not move: 0 seconds, in the refresh colour.
		EXPECT_EQ(pSeries->GetOldest()->m_Value, 0.0f);
		EXPECT_EQ(uint32(pSeries->GetOldest()->m_Color), 0xFFFF4000u);
		// The graph spans 0 to 10 ms over 64 x 64 units: a full-scale sample is a whole column.
		spGraph->Plot(1.0f, 0xFFFF4000);
		std::vector<CVec3Dfp32> lV(256);
		std::vector<CPixel32> lCol(256);
		std::vector<uint16> liPrim(384);
		ASSERT_EQ(spGraph->BuildQuads(CVec2Dfp32(0, 0), lV.data(), lCol.data(), liPrim.data(), 64), 3);
		EXPECT_EQ(lV[8].k[0], 2.0f);
		EXPECT_EQ(lV[8].k[1], 0.0f);
		EXPECT_EQ(lV[9].k[1], 64.0f);
	}
	// The context's destruction takes the graph off the object manager.
	EXPECT_FALSE(MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.SOUND.PERFGRAPH"));
}

TEST(SoundDSound, Use3DCommandRestartsTheDeviceOnlyOnAChange)
{
	CDSFixture F({Sine16(1000, 1, 22050, 441.0, 0.5)}, 1);
	F.SC().Wave_Precache(F.m_Env.ID(0));
	const int h = F.Play(0);
	const int nDevices = F.m_Env.m_Provider.m_nCreated;
	F.m_Env.m_Con->ExecuteString(CStr("snd_use3d 1"));
	EXPECT_EQ(F.m_Env.m_Provider.m_nCreated, nDevices);
	EXPECT_TRUE(F.SC().Voice_IsPlaying(h));

	F.m_Env.m_Con->ExecuteString(CStr("snd_use3d 0"));
	EXPECT_EQ(F.m_Env.m_Provider.m_nCreated, nDevices + 1);
	EXPECT_EQ(F.SC().m_bUse3D, 0);
	EXPECT_EQ(F.m_Env.Env()->GetValuei("Snd_Use3D"), 0);
	EXPECT_LT(F.SC().GetVoiceIndex(h), 0);
	EXPECT_FALSE(F.SC().FindStaticVoice(F.m_Env.ID(0)));
	EXPECT_FALSE(F.SC().m_spListener);

	F.m_Env.m_Con->ExecuteString(CStr("snd_disable"));
	EXPECT_FALSE(F.SC().m_spDevice);
	EXPECT_EQ(F.Play(0), -1);
	F.SC().Refresh();
	F.m_Env.m_Con->ExecuteString(CStr("snd_enable"));
	EXPECT_TRUE(F.SC().m_spDevice);
	EXPECT_EQ(F.m_Env.m_Provider.m_nCreated, nDevices + 2);
}

TEST(SoundDSound, DebugTextListsAtMost58Voices)
{
	CDSFixture F({Sine16(1000, 1, 22050, 441.0, 0.5)}, 0, 80, 80);
	F.SC().Wave_Precache(F.m_Env.ID(0));
	for (int i = 0; i < 70; i++)
		ASSERT_GT(F.Play(0), 0);
	const char** lpLines = F.SC().GetDebugStrings();
	EXPECT_EQ(std::string(lpLines[0]).rfind("Stream thread: ", 0), 0u);
	EXPECT_EQ(std::string(lpLines[1]).rfind("Voice thread : ", 0), 0u);
	EXPECT_STREQ(lpLines[2], "ThreadDelay max: 0.00 ms");
	EXPECT_STREQ(lpLines[3], "UpdateVoices max: 0.00 ms");
	EXPECT_STREQ(lpLines[4], "");
	for (int i = 5; i < 63; i++)
		EXPECT_STREQ(lpLines[i], "St W0               Vol 1.0 Pitch 22050f Loop 1 W 0") << i;
	EXPECT_EQ(lpLines[63], nullptr);

	// A quarter of a second between two runs of the voice-streaming walk is the longest
	// delay; the load meters, sampled a second time, read as per cent figures.
	F.SC().UpdateVoices();
	F.m_Env.m_Clock.m_Time = F.m_Env.m_Clock.m_Time.load() + 0.25;
	F.SC().UpdateVoices();
	lpLines = F.SC().GetDebugStrings();
	EXPECT_STREQ(lpLines[2], "ThreadDelay max: 250.00 ms");
	EXPECT_TRUE(std::regex_match(lpLines[0], std::regex("Stream thread: [0-9]+\\.[0-9]{2} %"))) << lpLines[0];
	EXPECT_TRUE(std::regex_match(lpLines[1], std::regex("Voice thread : [0-9]+\\.[0-9]{2} %"))) << lpLines[1];
}

// ---------------------------------------------------------------------------------
// Output and streamed rings
// ---------------------------------------------------------------------------------
TEST(SoundDSound, PrecachedAndStreamedSinesReachTheCapture)
{
	// 0.1 s precached at 22050 Hz, started after 0.05 s of silence: 4410 frames of the
	// 44100 Hz capture from frame 2205.
	{
		CDSFixture F({Sine16(2205, 1, 22050, 441.0, 0.5)});
		F.SC().Wave_Precache(F.m_Env.ID(0));
		F.SC().Dev().Advance(0.05);
		F.Play(0, false);
		F.SC().Dev().Advance(0.2);
		const std::vector<fp32>& l = F.SC().Dev().m_lCapture;
		ASSERT_EQ(l.size(), size_t(2 * 11025));
		EXPECT_EQ(Rms(l, 0, 2205), 0.0);
		EXPECT_NEAR(Rms(l, 2205, 4410), 0.5 / std::sqrt(2.0), 0.01);
		EXPECT_NEAR(Rms(l, 2205, 441), 0.5 / std::sqrt(2.0), 0.01);
		EXPECT_EQ(Rms(l, 6615, 11025 - 6615), 0.0);
	}
	// 0.3 s streamed, prefilled: it starts at the first refill after the stream round.
	{
		CDSFixture F({Sine16(6615, 1, 22050, 441.0, 0.5)});
		F.SC().Dev().Advance(0.04);
		const int h = F.Play(0, false, 1.0f, true);
		ASSERT_GT(h, 0);
		CDS_Buffer* pBuffer = F.SC().Buffer(h);
		EXPECT_EQ(F.SC().Voice_GetAmplitude(h), 0.0f);
		ASSERT_TRUE(pBuffer->m_pAnalyzer);
		F.SC().Run(0.06);
		// The analyser is fed what is delivered (a ring ahead of what plays): the sine's
		// peak.
		EXPECT_NEAR(F.SC().Voice_GetAmplitude(h), 0.5f, 0.01f);
		EXPECT_EQ(F.SC().Voice_GetAmplitude(h), pBuffer->m_pAnalyzer->GetAmplitude());
		F.SC().Run(0.44);
		const std::vector<fp32>& l = F.SC().Dev().m_lCapture;
		ASSERT_EQ(l.size(), size_t(2 * 0.54 * 44100 + 0.5));
		EXPECT_EQ(Rms(l, 0, 1764), 0.0);
		EXPECT_NEAR(Rms(l, 1764, 13230), 0.5 / std::sqrt(2.0), 0.01);
		EXPECT_NEAR(Rms(l, 1764 + 13230 - 441, 441), 0.5 / std::sqrt(2.0), 0.01);
		EXPECT_EQ(Rms(l, 1764 + 13230, 4410), 0.0);
		EXPECT_EQ(pBuffer->m_LargestUnderrun, 0);
		// Played out: the ended bit is set, the voice stops playing and Refresh reclaims it.
		EXPECT_TRUE(pBuffer->GetState() & CDS_Buffer::STATE_ENDED);
		EXPECT_TRUE(F.SC().DevBuffer(h)->m_bPlaying); // the ring itself loops on
		EXPECT_FALSE(F.SC().Voice_IsPlaying(h));
		F.SC().Refresh();
		EXPECT_LT(F.SC().GetVoiceIndex(h), 0);
	}
}

TEST(SoundDSound, StreamedRingFollowsScriptedCursors)
{
	CDSFixture F({Sine16(30000, 1, 22050, 441.0, 0.5)});
	const int h = F.Play(0, true, 1.0f, true);
	CDS_Buffer* pBuffer = F.SC().Buffer(h);
	const uint32 id = pBuffer->m_spBuffer->GetIdentity();
	CSoundDevice_Headless& Dev = F.SC().Dev();
	ASSERT_EQ(pBuffer->m_Size, 8820);
	F.SC().Stream().Round();

	// The first refill fills the whole ring and starts the buffer.
	Dev.ScriptCursors(id, {{0, 0}});
	F.SC().UpdateVoices();
	EXPECT_EQ(pBuffer->m_Delivered, 8820);
	EXPECT_FALSE(pBuffer->GetState() & CDS_Buffer::STATE_WAITING);
	EXPECT_TRUE(F.SC().DevBuffer(h)->m_bPlaying);

	// The device plays on; nothing is due before the play position passes a write step.
	Dev.ScriptCursors(id, {{4000, 4882}});
	F.SC().UpdateVoices();
	EXPECT_EQ(pBuffer->m_PlayTotal, 4000);
	EXPECT_EQ(pBuffer->m_WriteTotal, 4882);
	EXPECT_EQ(pBuffer->m_Delivered, 8820);

	// A play reading just below the last one, with the write cursor standing still, is
	// jitter: P stays.
	Dev.ScriptCursors(id, {{3990, 4882}});
	F.SC().UpdateVoices();
	EXPECT_EQ(pBuffer->m_PlayTotal, 4000);
	EXPECT_EQ(pBuffer->m_LastPlayCursor, 4000);

	// The write cursor overtakes the delivered data (the thread starved): the largest
	// underrun grows and writing restarts at the write cursor.
	Dev.TakeCalls();
	F.SC().Stream().Round();
	Dev.ScriptCursors(id, {{1000, 1882}});
	F.SC().UpdateVoices();
	EXPECT_EQ(pBuffer->m_LargestUnderrun, 1882);
	EXPECT_EQ(pBuffer->m_WriteTotal, 10702);
	EXPECT_EQ(pBuffer->m_PlayTotal, 9820);
	EXPECT_TRUE(F.Has(Dev.TakeCalls(), CStr("Lock #%u 1882 6938", id).Str()));
	EXPECT_EQ(pBuffer->m_Delivered, 10702 + 6938);
}

TEST(SoundDSound, ListenerSettingsReachTheDeviceDeferred)
{
	CDSFixture F({Sine16(1000, 1, 22050, 441.0, 0.5)}, 1);
	CSoundDevice_Headless& Dev = F.SC().Dev();
	Dev.TakeCalls();
	F.SC().Listen_SetDistanceFactor(1.0f);
	F.SC().Listen_SetDistanceFactor(1.0f);
	EXPECT_EQ(Dev.TakeCalls(), std::vector<std::string>({"Listener SetDistanceFactor 1.000 deferred"}));

	// Half a second after the device started, the listener stands 10 units along x:
	// a velocity of 20 units a second. The same matrix at the same instant: 0.
	F.m_Env.m_Clock.m_Time = F.m_Env.m_Clock.m_Time.load() + 0.5;
	CMat4Dfp32 M;
	M.Unit();
	M.k[3][0] = 10.0f;
	F.SC().Listen_SetMatrix(M);
	EXPECT_EQ(Dev.TakeCalls(),
		std::vector<std::string>({"Listener SetPosition 10.00 0.00 0.00 deferred",
			"Listener SetOrientation 0.00 0.00 1.00 0.00 1.00 0.00 deferred", "Listener SetVelocity 20.00 0.00 0.00 deferred"}));
	F.SC().Listen_SetMatrix(M);
	EXPECT_TRUE(F.Has(Dev.TakeCalls(), "Listener SetVelocity 0.00 0.00 0.00 deferred"));
	EXPECT_EQ(Dev.m_ListenerPosition[0], 10.0f);
	F.SC().Refresh();
	EXPECT_EQ(Dev.TakeCalls(), std::vector<std::string>({"Commit"}));
}

TEST(SoundDSound, DeviceFailuresAtStartAndAtAWindowSwitch)
{
	{
		CDSEnv Env;
		Env.Waves({});
		Env.m_Provider.m_FailResult = 0x88780078;
		try
		{
			TPtr<CTestDSound> spSC = new CTestDSound(Env);
			ADD_FAILURE() << "started";
		}
		catch (const CCException& _Ex)
		{
			EXPECT_STREQ(_Ex.GetMessage(), "DirectSound: No sound driver available.");
			EXPECT_STREQ(_Ex.GetFunction(), "::DS_CreateDevice");
		}
		EXPECT_TRUE(Env.m_System.m_pSystem->m_lpSubSystems.empty());
	}
	// The new window refuses every mixer format: the refresh logs the failure, still
	// updates the voices and completes.
	CDSFixture F({Sine16(1000, 1, 22050, 441.0, 0.5)});
	F.SC().Wave_Precache(F.m_Env.ID(0));
	const int h = F.Play(0);
	F.SC().Dev().m_lRefusedFormats = {{2, 16}, {2, 8}, {1, 8}};
	F.m_Env.m_System.m_pSystem->m_hWnd = reinterpret_cast<void*>(intptr_t(0x300));
	F.SC().Refresh();
	EXPECT_TRUE(F.m_Env.m_Log.Has("(CSoundContext_DSound::Refresh) Exception during initialization."));
	EXPECT_TRUE(F.m_Env.m_Log.Has("(CSoundContext_DSound::Refresh) Reinitializing complete."));
	EXPECT_TRUE(F.SC().Voice_IsPlaying(h));
	EXPECT_EQ(F.SC().m_RefreshDepth, 0);
}

TEST(SoundDSound, DebugTextNamesCachedAndOwnStreams)
{
	// Wave 0 fits the wave cache; wave 1 (600 KB) streams through a ring of its own.
	CDSFixture F({Sine16(4410, 1, 22050, 441.0, 0.5), Sine16(300000, 1, 22050, 441.0, 0.5)});
	const int hCached = F.Play(0, true, 1.0f, true);
	const int hOwn = F.Play(1, true, 1.0f, true);
	ASSERT_GT(hCached, 0);
	ASSERT_GT(hOwn, 0);
	F.SC().Run(0.1);
	const char** lpLines = F.SC().GetDebugStrings();
	// Four 20 ms steps played since the start (P 0.08 s); the ring holds 0.2 s less the
	// device's 10 ms write lead (221 frames) ahead of the write cursor; the own stream's
	// ring 0.2 s less what the last refill took.
	EXPECT_STREQ(lpLines[5], "C W0               P 0.080 B 189.977 ms S 0.000 ms Vol 1.0 Pitch 22050f Loop 1 W 0");
	EXPECT_STREQ(lpLines[6],
		"S W1               P 0.080 B 189.977 ms SB 180.000 ms S 0.000 ms Vol 1.0 Pitch 22050f Loop 1 W 0");
	EXPECT_STREQ(lpLines[7], "");
}

// ---------------------------------------------------------------------------------
// Precache loads and slow decoders
// ---------------------------------------------------------------------------------
namespace
{
// A decoder that answers m_nEmpty calls without data, each moving the frozen clock on
// by m_Step seconds (a file read in flight), then delivers the rest at once as 0x11, or
// with m_bEnds reports that its data ended.
class CSlowDecoder : public CSCC_Codec
{
public:
	int m_nEmpty = 0;
	bool m_bEnds = false;
	fp64 m_Step = 0.0;
	NTestSupport::CFrozenClock* m_pClock = nullptr;

	bool CreateEncoder(fp32) override { return false; }
	bool AddData(void**, int*) override { return false; }
	bool CreateDecoder(int) override { return true; }
	bool SeekData(int) override { return false; }
	bool GetData(void** _ppBuffer, int* _pBytes, bool, bool* _pProduced) override
	{
		*_pProduced = false;
		if (m_nEmpty > 0)
		{
			m_nEmpty--;
			m_pClock->Advance(m_Step);
			return true;
		}
		if (m_bEnds)
			return false;
		memset(*_ppBuffer, 0x11, size_t(*_pBytes));
		*_ppBuffer = static_cast<uint8*>(*_ppBuffer) + *_pBytes;
		*_pBytes = 0;
		*_pProduced = true;
		return true;
	}
};
} // namespace

// A precache load waits for a decoder that answers without data for as long as the
// precache timeout ("SND_PRECACHETIMEOUT", 5 s by default) allows, however many calls
// that takes; a wave cut short by it is silence and the log says which and why.
TEST(SoundDSound, APrecacheLoadWaitsForASlowDecoderUpToTheTimeout)
{
	const struct
	{
		const char* m_pName;
		fp32 m_Timeout; // the setting; negative: not set
		int m_nEmpty;
		fp64 m_Step;
		const char* m_pLog; // the log line's part when the wave is cut short, else null
		bool m_bEnds;
	} lCases[] = {
		{"1,500 empty answers in 1.5 s", -1.0f, 1500, 0.001, nullptr, false},
		{"silent for 6 s with the default timeout", -1.0f, 600, 0.01,
			"(CStaticVoice::LoadVoice) Wave 'W0' (ID 1) cut short after 0 of 2000 bytes: the decoder gave no data for "
			"5.00 s (SND_PRECACHETIMEOUT); the rest is silence.",
			false},
		{"silent for 1 s with a timeout of 0.5 s", 0.5f, 100, 0.01,
			"(CStaticVoice::LoadVoice) Wave 'W0' (ID 1) cut short after 0 of 2000 bytes: the decoder gave no data for "
			"0.50 s (SND_PRECACHETIMEOUT); the rest is silence.",
			false},
		{"a decoder whose data ends after three empty answers", -1.0f, 3, 0.01,
			"(CStaticVoice::LoadVoice) Wave 'W0' (ID 1) cut short after 0 of 2000 bytes: the decoder ended; the rest is "
			"silence.",
			true},
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		CDSFixture F({Sine16(1000, 1, 22050, 441.0, 0.5)});
		ASSERT_EQ(F.m_Env.ID(0), 1);
		if (Case.m_Timeout >= 0.0f)
			F.m_Env.Env()->SetKeyf("SND_PRECACHETIMEOUT", Case.m_Timeout);
		CWaveData Format;
		F.SC().GetWaveContext()->GetWaveLoadedData(F.m_Env.ID(0), Format);
		NTestSupport::CFrozenClock Clock;
		TPtr<CSlowDecoder> spDecoder = new CSlowDecoder;
		spDecoder->m_Format = Format;
		spDecoder->m_nEmpty = Case.m_nEmpty;
		spDecoder->m_bEnds = Case.m_bEnds;
		spDecoder->m_Step = Case.m_Step;
		spDecoder->m_pClock = &Clock;
		spCSCC_CodecStream spStream = new CSCC_CodecStream;
		spStream->m_spCodec = spDecoder.Get();

		CStaticVoice Voice(&F.SC(), F.m_Env.ID(0));
		Voice.LoadVoice(spStream);
		ASSERT_TRUE(Voice.m_sp2DTemplate);
		const std::vector<uint8>& lBytes = *F.SC().Dev().FindBuffer(Voice.m_sp2DTemplate->GetIdentity())->m_plBytes;
		ASSERT_EQ(lBytes.size(), 2000u);
		const uint8 Expect = Case.m_pLog ? 0x00 : 0x11;
		EXPECT_EQ(std::count(lBytes.begin(), lBytes.end(), Expect), 2000);
		if (Case.m_pLog)
			EXPECT_TRUE(F.m_Env.m_Log.Has(Case.m_pLog));
		else
			EXPECT_FALSE(F.m_Env.m_Log.HasPart("(CStaticVoice::LoadVoice)"));
	}
}

// ---------------------------------------------------------------------------------
// Failures while voices are made, and what the context keeps afterwards
// ---------------------------------------------------------------------------------
namespace
{
// Every voice record free, no voice buffer, nothing waiting for deletion once Refresh
// ran, and no streamed voice left open.
void ExpectNoVoiceLeft(CTestDSound& _SC)
{
	_SC.Refresh();
	for (int i = 0; i < _SC.m_lVoices.Len(); i++)
		EXPECT_EQ(_SC.m_lVoices[i].m_hVoice, -1) << i;
	for (CDS_Buffer* pBuffer : _SC.m_lpVoiceBuffers)
		EXPECT_EQ(pBuffer, nullptr);
	EXPECT_TRUE(_SC.m_lpReleasedBuffers.empty());
	EXPECT_TRUE(_SC.Stream().m_lpOpen.empty());
}
} // namespace

TEST(SoundDSound, AVoiceWhoseDeviceCallFailsIsNotMadeAndLeavesNothingBehind)
{
	const struct
	{
		const char* m_pName;
		bool m_bPrecached;
		bool m_b3D; // positional voice on a context with 3-D on
		const char* m_pFailing;
	} lCases[] = {
		{"duplicating the static voice", true, false, "DuplicateSoundBuffer"},
		{"reading the duplicate's format", true, false, "GetFormat"},
		{"starting a static voice", true, false, "Play"},
		{"asking a static voice's status before it starts", true, false, "GetStatus"},
		{"making the streamed ring", false, false, "CreateSoundBuffer"},
		{"locking the streamed ring for its first fill", false, false, "Lock"},
		{"starting a streamed voice", false, false, "Play"},
		{"asking a static 3-D buffer for its 3-D interface", true, true, "Get3D"},
		{"setting a static 3-D buffer's mode", true, true, "SetMode"},
		{"asking a streamed 3-D ring for its 3-D interface", false, true, "Get3D"},
	};
	for (const auto& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		CDSFixture F({Sine16(30000, 1, 22050, 441.0, 0.5)}, c.m_b3D ? 1 : 0);
		if (c.m_bPrecached)
			F.SC().Wave_Precache(F.m_Env.ID(0));
		F.SC().Dev().m_lFailNext[c.m_pFailing] = 0x80004005;
		const int h = c.m_b3D ? F.Play3D(0, CVec3Dfp32(10.0f, 0.0f, 0.0f)) : F.Play(0);
		EXPECT_EQ(h, -1);
		EXPECT_TRUE(F.SC().Dev().m_lFailNext.empty()); // the failing call was made
		ExpectNoVoiceLeft(F.SC());
		// The next voice is made as usual.
		const int hNext = c.m_b3D ? F.Play3D(0, CVec3Dfp32(10.0f, 0.0f, 0.0f)) : F.Play(0);
		EXPECT_GT(hNext, 0);
		EXPECT_TRUE(F.SC().Voice_IsPlaying(hNext));
	}
}

TEST(SoundDSound, APositionalVoiceFindsNoFreeRecordWithoutALogLine)
{
	CDSFixture F({Sine16(1000, 1, 22050, 441.0, 0.5)}, 0, 1, 4);
	F.SC().Wave_Precache(F.m_Env.ID(0));
	EXPECT_GT(F.Play3D(0, CVec3Dfp32(10.0f, 0.0f, 0.0f)), 0);
	EXPECT_EQ(F.Play3D(0, CVec3Dfp32(10.0f, 0.0f, 0.0f)), -1);
	EXPECT_FALSE(F.m_Env.m_Log.Has("Out of voices."));
	// Disabled, or on a channel that does not exist: -1 at once.
	EXPECT_EQ(F.SC().Voice_Create3D(7, F.m_Env.ID(0), 0, 1.0f, 1.0f, CVec3Dfp32(0.0f, 0.0f, 0.0f),
				  CVec3Dfp32(0.0f, 0.0f, 0.0f), true, false, false),
		-1);
	F.SC().Con_Disable();
	EXPECT_EQ(F.Play3D(0, CVec3Dfp32(10.0f, 0.0f, 0.0f)), -1);
}

TEST(SoundDSound, ChannelsEndTheirVoicesWhenFreedAndAreReused)
{
	CDSFixture F({Sine16(1000, 1, 22050, 441.0, 0.5)});
	F.SC().Wave_Precache(F.m_Env.ID(0));
	const int hChn2 = F.SC().Chn_Alloc(4);
	ASSERT_EQ(hChn2, F.m_hChn + 1);
	const int hKeep = F.Play(0);
	const int hGone1 = F.SC().Voice_Create(hChn2, F.m_Env.ID(0), 0, 1.0f, 1.0f, 0.0f, true, false, false);
	const int hGone2 = F.SC().Voice_Create(hChn2, F.m_Env.ID(0), 0, 1.0f, 1.0f, 0.0f, true, false, false);
	ASSERT_GT(hGone2, 0);
	CSoundBuffer_Headless* pGone = F.SC().DevBuffer(hGone1);

	F.SC().Chn_Free(hChn2);
	EXPECT_LT(F.SC().GetVoiceIndex(hGone1), 0);
	EXPECT_LT(F.SC().GetVoiceIndex(hGone2), 0);
	EXPECT_FALSE(pGone->m_bPlaying);
	EXPECT_TRUE(F.SC().Voice_IsPlaying(hKeep));
	EXPECT_EQ(F.SC().m_lspChannels[hChn2]->m_liVoices.Len(), 0);
	// Indices outside the channel list do nothing.
	F.SC().Chn_Free(-1);
	F.SC().Chn_Free(99);
	EXPECT_TRUE(F.SC().Voice_IsPlaying(hKeep));

	// The emptied channel is the next one handed out, with its new slot count.
	EXPECT_EQ(F.SC().Chn_Alloc(3), hChn2);
	EXPECT_EQ(F.SC().m_lspChannels[hChn2]->m_liVoices.Len(), 3);
	EXPECT_EQ(F.SC().Chn_Alloc(2), hChn2 + 1);

	// The global pitch reaches every voice of every channel that has slots; the
	// reserved operations send nothing.
	const int hOther = F.SC().Voice_Create(hChn2, F.m_Env.ID(0), 0, 0.5f, 1.0f, 0.0f, true, false, false);
	F.SC().Dev().TakeCalls();
	F.SC().Chn_Reserved(F.m_hChn, 1);
	F.SC().Voice_Reserved(hKeep, 1);
	F.SC().SetReverbParams(nullptr);
	EXPECT_TRUE(F.SC().Dev().TakeCalls().empty());
	F.SC().SetGlobalPitch(2.0f);
	EXPECT_EQ(F.SC().Buffer(hKeep)->GetFrequency(), 44100);
	EXPECT_EQ(F.SC().Buffer(hOther)->GetFrequency(), 22050);
}

TEST(SoundDSound, PositionalSettersReachTheDeviceAtTheNextRefresh)
{
	// 3-D: velocity and distances go to the device deferred, only when they change; the
	// origin goes every time; the fade near the maximum distance follows the new values.
	{
		CDSFixture F({Sine16(1000, 1, 22050, 441.0, 0.5)}, 1);
		F.SC().Wave_Precache(F.m_Env.ID(0));
		const int h = F.Play3D(0, CVec3Dfp32(100.0f, 0.0f, 0.0f));
		CSoundBuffer_Headless* pB = F.SC().DevBuffer(h);
		const uint32 id = pB->m_Identity;
		CSoundDevice_Headless& Dev = F.SC().Dev();
		Dev.TakeCalls();
		F.SC().Voice_SetVelocity(h, CVec3Dfp32(1.0f, 2.0f, 3.0f));
		F.SC().Voice_SetAttenuation(h, 10.0f, 200.0f);
		EXPECT_TRUE(Dev.TakeCalls().empty());
		F.SC().Refresh();
		std::vector<std::string> lCalls = Dev.TakeCalls();
		EXPECT_TRUE(F.Has(lCalls, CStr("SetVelocity #%u 1.00 2.00 3.00 deferred", id).Str()));
		EXPECT_TRUE(F.Has(lCalls, CStr("SetMinDistance #%u 10.00 deferred", id).Str()));
		EXPECT_TRUE(F.Has(lCalls, CStr("SetMaxDistance #%u 200.00 deferred", id).Str()));
		EXPECT_EQ(pB->m_Velocity[2], 3.0f);
		EXPECT_EQ(pB->m_MinDistance, 10.0f);
		EXPECT_EQ(pB->m_MaxDistance, 200.0f);
		F.SC().Refresh();
		lCalls = Dev.TakeCalls();
		EXPECT_EQ(lCalls, std::vector<std::string>({CStr("SetPosition #%u 100.00 0.00 0.00 deferred", id).Str(), "Commit"}));

		// 180 of 200 units: 0.9 of the way, faded to a third.
		F.SC().Voice_SetOrigin(h, CVec3Dfp32(180.0f, 0.0f, 0.0f));
		F.SC().Refresh();
		EXPECT_EQ(pB->m_Volume, -954);
		// All at once: half volume at 150 of 200 units.
		F.SC().Voice_Set3DParams(h, CVec3Dfp32(0.0f, 0.0f, 150.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f), 0.5f, 10.0f, 200.0f);
		F.SC().Refresh();
		EXPECT_EQ(pB->m_Volume, -760);
		EXPECT_EQ(pB->m_Position[2], 150.0f);
		EXPECT_EQ(pB->m_Velocity[2], 0.0f);
	}
	// 2-D: the distances set the falloff; inside the near pan distance the pan is
	// scaled by the distance over the minimum.
	{
		CDSFixture F({Sine16(1000, 1, 22050, 441.0, 0.5)});
		F.SC().Wave_Precache(F.m_Env.ID(0));
		const int h = F.Play3D(0, CVec3Dfp32(0.0f, 0.0f, 100.0f));
		CSoundBuffer_Headless* pB = F.SC().DevBuffer(h);
		F.SC().Voice_SetAttenuation(h, 10.0f, 200.0f);
		F.SC().Refresh();
		EXPECT_EQ(pB->m_Volume, -1115);
		EXPECT_EQ(pB->m_Pan, 0);
		F.SC().Voice_SetAttenuation(h, 64.0f, 512.0f);
		F.SC().Voice_SetOrigin(h, CVec3Dfp32(-0.5f, 0.0f, 0.0f));
		F.SC().Refresh();
		EXPECT_EQ(pB->m_Volume, 0);
		EXPECT_EQ(pB->m_Pan, -6);
	}
}

TEST(SoundDSound, SettersOnAHandleThatNamesNoVoiceDoNothing)
{
	CDSFixture F({Sine16(1000, 1, 22050, 441.0, 0.5)}, 1);
	F.SC().Wave_Precache(F.m_Env.ID(0));
	const int h = F.Play(0);
	F.SC().Voice_Destroy(h);
	F.SC().Refresh();
	F.SC().Dev().TakeCalls();
	for (int hDead : {h, -1, 12345})
	{
		F.SC().Voice_SetPitch(hDead, 2.0f);
		F.SC().Voice_SetVolume(hDead, 0.5f);
		F.SC().Voice_SetPan(hDead, 0.5f);
		F.SC().Voice_Play(hDead);
		F.SC().Voice_Pause(hDead);
		F.SC().Voice_SetOrigin(hDead, CVec3Dfp32(1.0f, 2.0f, 3.0f));
		F.SC().Voice_SetVelocity(hDead, CVec3Dfp32(1.0f, 2.0f, 3.0f));
		F.SC().Voice_SetAttenuation(hDead, 1.0f, 2.0f);
		F.SC().Voice_Set3DParams(hDead, CVec3Dfp32(1.0f, 2.0f, 3.0f), CVec3Dfp32(1.0f, 2.0f, 3.0f), 0.5f, 1.0f, 2.0f);
		F.SC().Voice_Destroy(hDead);
		EXPECT_EQ(F.SC().Voice_GetAmplitude(hDead), 0.0f);
		EXPECT_EQ(F.SC().Voice_GetTimeLeft(hDead), 0.0f);
		EXPECT_EQ(F.SC().Voice_GetLength(hDead), 0.0f);
	}
	EXPECT_TRUE(F.SC().Dev().TakeCalls().empty());
	// Playing a voice that plays already sends nothing either; the unchanged listener
	// velocity neither.
	const int hLive = F.Play(0);
	F.SC().Dev().TakeCalls();
	F.SC().Voice_Play(hLive);
	F.SC().Listen_SetVelocity(CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_TRUE(F.SC().Dev().TakeCalls().empty());
}

TEST(SoundDSound, AWaveThatCannotBePrecachedPlaysStreamed)
{
	const struct
	{
		const char* m_pName;
		const char* m_pFailing; // device call that fails during the load, or null
		bool m_bMarkedStream;   // the wave is marked for streaming
		const char* m_pTrace;   // part of the trace of the voice made afterwards
	} lCases[] = {
		{"the template buffer cannot be made", "CreateSoundBuffer", false, "WARNING: voice 1 (W0) is being streamed"},
		{"the template buffer cannot be locked", "Lock", false, "WARNING: voice 1 (W0) is being streamed"},
		{"the wave is marked for streaming", nullptr, true, "NOTE: streaming 1 (W0)\n"},
	};
	for (const auto& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		CDSFixture F({Sine16(30000, 1, 22050, 441.0, 0.5)});
		ASSERT_EQ(F.m_Env.ID(0), 1);
		if (c.m_bMarkedStream)
			F.m_Env.m_spWCP->m_lWaveDesc[0].SetStream(true);
		if (c.m_pFailing)
			F.SC().Dev().m_lFailNext[c.m_pFailing] = 0x8007000E;
		F.SC().Wave_Precache(F.m_Env.ID(0));
		EXPECT_FALSE(F.SC().FindStaticVoice(F.m_Env.ID(0)));
		EXPECT_TRUE(F.SC().m_lpStaticVoices.empty());
		g_DSTrace.clear();
		PFN_MRTC_TraceSink pOld = MRTC_SetTraceSink(DSTraceSink);
		const int h = F.Play(0);
		MRTC_SetTraceSink(pOld);
		ASSERT_GT(h, 0);
		EXPECT_TRUE(F.SC().Buffer(h)->m_bStreamed);
		EXPECT_NE(g_DSTrace.find(c.m_pTrace), std::string::npos) << g_DSTrace;
	}
	// Nothing is precached for a negative ID or while the device is off.
	CDSFixture F({Sine16(1000, 1, 22050, 441.0, 0.5)});
	const size_t nBuffers = F.SC().Dev().m_lspBuffers.size();
	F.SC().Wave_Precache(-1);
	EXPECT_EQ(F.SC().Dev().m_lspBuffers.size(), nBuffers);
	F.SC().Con_Disable();
	F.SC().Wave_Precache(F.m_Env.ID(0));
	EXPECT_FALSE(F.SC().FindStaticVoice(F.m_Env.ID(0)));
}

TEST(SoundDSound, AReleasedBufferIsDeletedOnlyOnceItsLastReaderHasLeft)
{
	CDSFixture F({Sine16(30000, 1, 22050, 441.0, 0.5)});
	const int h = F.Play(0);
	CDS_Buffer* pBuffer = F.SC().Buffer(h);
	ASSERT_TRUE(pBuffer->m_StreamLock.ReadLock()); // a refill in flight
	F.SC().Voice_Destroy(h);
	EXPECT_FALSE(pBuffer->m_StreamLock.ReadLock()); // no new refill starts
	F.SC().Refresh();
	ASSERT_EQ(F.SC().m_lpReleasedBuffers.size(), 1u);
	EXPECT_EQ(F.SC().m_lpReleasedBuffers[0], pBuffer);
	F.SC().UpdateVoices();
	pBuffer->m_StreamLock.ReadUnlock();
	F.SC().Refresh();
	EXPECT_TRUE(F.SC().m_lpReleasedBuffers.empty());
}

TEST(SoundDSound, RefreshSurvivesDriverFaultsAndPassesOnDeviceErrors)
{
	// A fault that is no engine exception while the window is re-bound: logged, and the
	// refresh completes.
	{
		CDSFixture F({Sine16(1000, 1, 22050, 441.0, 0.5)});
		F.SC().Wave_Precache(F.m_Env.ID(0));
		const int h = F.Play(0);
		dynamic_cast<CFaultingDevice&>(F.SC().Dev()).m_bFault = true;
		F.m_Env.m_System.m_pSystem->m_hWnd = reinterpret_cast<void*>(intptr_t(0x300));
		EXPECT_NO_THROW(F.SC().Refresh());
		EXPECT_TRUE(F.m_Env.m_Log.Has("(CSoundContext_DSound::Refresh) Hardware-exception during initialization."));
		EXPECT_TRUE(F.m_Env.m_Log.Has("(CSoundContext_DSound::Refresh) Reinitializing complete."));
		EXPECT_EQ(F.SC().m_RefreshDepth, 0);
		EXPECT_TRUE(F.SC().Voice_IsPlaying(h));
	}
	// A device error while the voices are walked reaches the caller; the next refresh
	// runs as usual.
	CDSFixture F({Sine16(2205, 1, 22050, 441.0, 0.5)});
	F.SC().Wave_Precache(F.m_Env.ID(0));
	const int h = F.Play(0, false);
	F.SC().Dev().m_lFailNext["GetStatus"] = 0x88780096;
	EXPECT_EQ(NTestSupport::MessageOf([&] { F.SC().Refresh(); }), "DirectSound: Buffer lost.");
	EXPECT_EQ(F.SC().m_RefreshDepth, 0);
	F.SC().Refresh();
	EXPECT_GE(F.SC().GetVoiceIndex(h), 0);
	// The system's per-frame calls refresh too: the voice that played out goes.
	F.SC().Dev().Advance(0.15);
	F.SC().OnRefresh(0);
	EXPECT_LT(F.SC().GetVoiceIndex(h), 0);
	const int h2 = F.Play(0, false);
	F.SC().Dev().Advance(0.15);
	F.SC().OnBusy(0);
	EXPECT_LT(F.SC().GetVoiceIndex(h2), 0);
}

TEST(SoundDSound, RestartCommandAndWindowMessagesWhileOffOrRefused)
{
	CDSFixture F({Sine16(1000, 1, 22050, 441.0, 0.5)});
	F.SC().Wave_Precache(F.m_Env.ID(0));
	const int h = F.Play(0);
	const int nDevices = F.m_Env.m_Provider.m_nCreated;
	const int nPrimaries = F.m_Env.m_Log.Count("(CSoundContext_DSound) Primary Buffer: ");
	F.m_Env.m_Con->ExecuteString(CStr("snd_restart"));
	EXPECT_EQ(F.m_Env.m_Provider.m_nCreated, nDevices + 1);
	EXPECT_TRUE(F.SC().m_spDevice);
	EXPECT_EQ(F.m_Env.m_Log.Count("(CSoundContext_DSound) Primary Buffer: "), nPrimaries + 1);
	EXPECT_LT(F.SC().GetVoiceIndex(h), 0);
	EXPECT_FALSE(F.SC().FindStaticVoice(F.m_Env.ID(0)));
	// snd_enable with a device present makes no new one.
	F.m_Env.m_Con->ExecuteString(CStr("snd_enable"));
	EXPECT_EQ(F.m_Env.m_Provider.m_nCreated, nDevices + 1);

	// A new window that refuses every mixer format: the message handler logs why.
	F.SC().Dev().m_lRefusedFormats = {{2, 16}, {2, 8}, {1, 8}};
	EXPECT_NO_THROW(F.SC().OnMessage(CSS_Msg(CSS_MSG_WIN32_NEWMAINWINDOW, 0x200)));
	EXPECT_TRUE(F.m_Env.m_Log.Has("(CSoundContext_DSound::OnMessage) DirectSound: Waveformat not supported."));

	// While the sound is off the message only writes its console line; the device that
	// starts later binds the system's window.
	F.m_Env.m_Con->ExecuteString(CStr("snd_disable"));
	F.SC().OnMessage(CSS_Msg(CSS_MSG_WIN32_NEWMAINWINDOW, 0x400));
	EXPECT_EQ(std::count(F.m_Env.m_Con.m_lLines.begin(), F.m_Env.m_Con.m_lLines.end(),
				  "(CSoundContext_DSound::OnMessage) CSS_MSG_WIN32_NEWMAINWINDOW"),
		2);
	EXPECT_FALSE(F.SC().m_spDevice);
	F.m_Env.m_Con->ExecuteString(CStr("snd_enable"));
	EXPECT_EQ(F.SC().Dev().m_hWnd, reinterpret_cast<void*>(intptr_t(0x100)));
}

// The sound core below the context is the first to refuse a missing system object.
TEST(SoundDSound, WithoutASystemTheContextRefusesToStart)
{
	{
		NWaveTest::CWaveContextScope WC;
		CHeldClock Clock;
		CProvider Provider;
		EXPECT_EQ(NTestSupport::MessageOf([&] { TPtr<CSoundContext_DSound> sp = new CSoundContext_DSound(&Clock, &Provider); }),
			"No System object.");
		EXPECT_EQ(Provider.m_nCreated, 0);
	}
	// The refusal leaves nothing that keeps the next context from starting.
	CDSFixture F({Sine16(1000, 1, 22050, 441.0, 0.5)});
	EXPECT_TRUE(F.SC().m_spDevice);
}

TEST(SoundDSound, AWaitingVoicePausedBeforeItsDataStartsOnlyWhenResumed)
{
	CDSFixture F({Sine16(30000, 1, 22050, 441.0, 0.5)});
	const int h = F.Play(0, true, 1.0f, true);
	CDS_Buffer* pBuffer = F.SC().Buffer(h);
	ASSERT_TRUE(pBuffer->GetState() & CDS_Buffer::STATE_WAITING);
	F.SC().Voice_Pause(h);
	F.SC().Stream().Round();
	F.SC().UpdateVoices();
	// The data arrived: no longer waiting, filled, but held by the pause.
	EXPECT_FALSE(pBuffer->GetState() & CDS_Buffer::STATE_WAITING);
	EXPECT_EQ(pBuffer->m_Delivered, pBuffer->m_Size);
	EXPECT_FALSE(F.SC().DevBuffer(h)->m_bPlaying);
	EXPECT_TRUE(F.SC().Voice_IsPlaying(h));
	F.SC().Voice_Play(h);
	EXPECT_TRUE(F.SC().DevBuffer(h)->m_bPlaying);
	EXPECT_FALSE(pBuffer->GetState() & CDS_Buffer::STATE_PAUSED);
}

// A load the device cannot hold, or with no decoder, fails with the loader's own text
// and leaves no template buffer.
TEST(SoundDSound, APrecacheLoadRefusesWhatItCannotHold)
{
	CDSFixture F({Sine16(1000, 1, 22050, 441.0, 0.5)});
	CWaveData Format;
	F.SC().GetWaveContext()->GetWaveLoadedData(F.m_Env.ID(0), Format);
	const struct
	{
		const char* m_pName;
		bool m_bDecoder;
		uint32 m_nFrames;
	} lCases[] = {{"no decoder", false, 1000}, {"no frames", true, 0}, {"more bytes than a buffer holds", true, 0x08000000}};
	for (const auto& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		spCSCC_CodecStream spStream = new CSCC_CodecStream;
		if (c.m_bDecoder)
		{
			TPtr<CSlowDecoder> spDecoder = new CSlowDecoder;
			spDecoder->m_Format = Format;
			spDecoder->m_Format.SetNumSamples(c.m_nFrames);
			spStream->m_spCodec = spDecoder.Get();
		}
		const size_t nBuffers = F.SC().Dev().m_lspBuffers.size();
		CStaticVoice Voice(&F.SC(), F.m_Env.ID(0));
		EXPECT_EQ(NTestSupport::FunctionOf([&] { Voice.LoadVoice(spStream); }), "::CStaticVoice::LoadVoice");
		EXPECT_EQ(NTestSupport::MessageOf([&] { Voice.LoadVoice(spStream); }), "Failed");
		EXPECT_FALSE(Voice.m_sp2DTemplate);
		EXPECT_EQ(F.SC().Dev().m_lspBuffers.size(), nBuffers);
	}
}

// A wave of three channels has no device layout, and a pitch of zero or below no
// playback rate: no voice is made, and nothing is left behind.
TEST(SoundDSound, AWaveTheDeviceCannotPlayMakesNoVoice)
{
	CDSFixture F({Sine16(30000, 3, 22050, 441.0, 0.5), Sine16(30000, 1, 22050, 441.0, 0.5)});
	F.SC().Wave_Precache(F.m_Env.ID(0)); // the device refuses its template
	EXPECT_FALSE(F.SC().FindStaticVoice(F.m_Env.ID(0)));
	EXPECT_EQ(F.Play(0), -1);
	EXPECT_EQ(F.Play(1, true, 0.0f), -1);
	EXPECT_EQ(F.Play(1, true, -1.0f), -1);
	ExpectNoVoiceLeft(F.SC());
	EXPECT_GT(F.Play(1), 0);
}

TEST(SoundDSound, VoicesMarkTheirWavesUsedWhileTheResourcesLogIsOn)
{
	CDSEnv Env;
	Env.Env()->SetKeyi("RESOURCES_LOG", 1);
	Env.Waves({Sine16(1000, 1, 22050, 441.0, 0.5), Sine16(30000, 1, 22050, 441.0, 0.5), Sine16(1000, 1, 22050, 441.0, 0.5)});
	TPtr<CTestDSound> spSC = new CTestDSound(Env);
	spSC->Init(8);
	const int hChn = spSC->Chn_Alloc(4);
	spSC->Wave_Precache(Env.ID(0));
	EXPECT_GT(spSC->Voice_Create(hChn, Env.ID(0), 0, 1.0f, 1.0f, 0.0f, true, false, false), 0);
	EXPECT_GT(spSC->Voice_Create3D(hChn, Env.ID(1), 0, 1.0f, 1.0f, CVec3Dfp32(1.0f, 0.0f, 0.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f),
				  true, false, false),
		0);
	EXPECT_TRUE(Env.m_WC->GetWaveIDFlag(Env.ID(0)) & CWC_WAVEIDFLAGS_USED);
	EXPECT_TRUE(Env.m_WC->GetWaveIDFlag(Env.ID(1)) & CWC_WAVEIDFLAGS_USED);
	EXPECT_FALSE(Env.m_WC->GetWaveIDFlag(Env.ID(2)) & CWC_WAVEIDFLAGS_USED);
	spSC = nullptr;
}

// A streamed voice whose ring the device no longer plays, neither paused nor waiting,
// has stopped: the next refresh takes it.
TEST(SoundDSound, AStreamedVoiceWhoseRingStoppedIsReclaimed)
{
	CDSFixture F({Sine16(30000, 1, 22050, 441.0, 0.5)});
	const int h = F.Play(0, true);
	ASSERT_TRUE(F.SC().Voice_IsPlaying(h));
	F.SC().DevBuffer(h)->m_bPlaying = false;
	EXPECT_FALSE(F.SC().Voice_IsPlaying(h));
	F.SC().Refresh();
	EXPECT_LT(F.SC().GetVoiceIndex(h), 0);
}

// The primary buffer cannot be made again at a window switch: the refresh logs it and
// the voices play on; the next new window makes it.
TEST(SoundDSound, APrimaryThatCannotBeMadeAtAWindowSwitchComesBackWithTheNextWindow)
{
	CDSFixture F({Sine16(1000, 1, 22050, 441.0, 0.5)});
	F.SC().Wave_Precache(F.m_Env.ID(0));
	const int h = F.Play(0);
	F.SC().Dev().m_lFailNext["CreateSoundBuffer"] = 0x8007000E;
	F.m_Env.m_System.m_pSystem->m_hWnd = reinterpret_cast<void*>(intptr_t(0x300));
	EXPECT_NO_THROW(F.SC().Refresh());
	EXPECT_TRUE(F.m_Env.m_Log.Has("(CSoundContext_DSound::Refresh) Exception during initialization."));
	EXPECT_EQ(F.SC().m_pPrimary, nullptr);
	EXPECT_TRUE(F.SC().Voice_IsPlaying(h));
	F.SC().Refresh();
	F.SC().OnMessage(CSS_Msg(CSS_MSG_WIN32_NEWMAINWINDOW, 0x400));
	ASSERT_NE(F.SC().m_pPrimary, nullptr);
	EXPECT_EQ(F.SC().Dev().m_hWnd, reinterpret_cast<void*>(intptr_t(0x400)));
}

// With 3-D on, a mono wave whose 3-D template the device refuses is not precached at
// all, and its 2-D template is let go; a positional voice of it gets no streamed 3-D
// ring either until the device makes them again.
TEST(SoundDSound, AMonoWaveWithoutItsThreeDTemplateIsNotPrecached)
{
	CDSFixture F({Sine16(1000, 1, 22050, 441.0, 0.5)}, 1);
	CFaultingDevice& Dev = dynamic_cast<CFaultingDevice&>(F.SC().Dev());
	Dev.m_bRefuse3D = true;
	const size_t nBuffers = Dev.m_lspBuffers.size();
	F.SC().Wave_Precache(F.m_Env.ID(0));
	EXPECT_FALSE(F.SC().FindStaticVoice(F.m_Env.ID(0)));
	EXPECT_EQ(Dev.m_lspBuffers.size(), nBuffers + 1); // the 2-D template, let go again
	EXPECT_EQ(Dev.m_lspBuffers.back()->MRTC_ReferenceCount(), 1);
	EXPECT_EQ(F.Play3D(0, CVec3Dfp32(32.0f, 0.0f, 0.0f)), -1);
	Dev.m_bRefuse3D = false;
	EXPECT_GT(F.Play3D(0, CVec3Dfp32(32.0f, 0.0f, 0.0f)), 0);
}
