// The sound-context tests' stand-ins: a recording context that implements the voice
// operations over the core's voice table (as a device back end would, without a
// device) and writes every voice call it gets into a list, and the scope of named
// objects a context needs.
#ifndef SOUNDCONTEXTSUPPORT_H
#define SOUNDCONTEXTSUPPORT_H

#include "Sound/MSoundContext_Core.h"
#include "Sound/MSoundContext_DualStream.h"
#include "Sound/MSoundContext_Streaming.h"
#include "Sound/MWaveContainer.h"

#include "LogCapture.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "WaveSupport.h"

#include <atomic>
#include <string>
#include <vector>

namespace NSoundTest
{
template <class TBase>
class TRecordingVoices : public TBase
{
public:
	using TBase::TBase;
	using TBase::m_lVoices;
	using TBase::m_lspChannels;
	using TBase::GetFreeVoice;
	using TBase::GetFreeChannelVoiceSlot;
	using TBase::GetNewVoiceHandle;
	using TBase::GetVoiceIndex;

	std::vector<std::string> m_lCalls;  // "Volume 3 0.50", "Destroy 2", ...
	std::vector<int> m_liPlayingAsked;   // voice indices Voice_IsPlayingByIndex was asked about
	std::vector<bool> m_lbFinished;      // per voice index: the voice stopped by itself

	void Init(int _nVoices) override
	{
		TBase::Init(_nVoices);
		m_lbFinished.assign(size_t(m_lVoices.Len()), false);
	}

	// Channels as a back end makes them: the first emptied channel is reused.
	int Chn_Alloc(int _nSlots) override
	{
		for (int i = 0; i < m_lspChannels.Len(); i++)
			if (m_lspChannels[i]->m_liVoices.Len() == 0)
			{
				m_lspChannels[i] = new CSC_Channel(_nSlots);
				return i;
			}
		m_lspChannels.Add(spCSC_Channel(new CSC_Channel(_nSlots)));
		return m_lspChannels.Len() - 1;
	}
	void Chn_Free(int _hChn) override
	{
		if (_hChn < 0 || _hChn >= m_lspChannels.Len())
			return;
		CSC_Channel* pChn = m_lspChannels[_hChn].Get();
		for (int i = 0; i < pChn->m_liVoices.Len(); i++)
			if (pChn->m_liVoices[i] >= 0)
				Voice_Destroy(m_lVoices[pChn->m_liVoices[i]].m_hVoice);
		pChn->m_liVoices.SetLen(0);
	}
	void Chn_Reserved(int, int) override {}

	int Voice_Create(int _hChn, int _WaveID, int _Priority, fp32 _Pitch, fp32 _Volume, fp32 _Pan, bool, bool, bool) override
	{
		if (_hChn < 0 || _hChn >= m_lspChannels.Len())
			return -1;
		const int iVoice = GetFreeVoice(_hChn);
		if (iVoice < 0)
			return -1;
		const int iSlot = GetFreeChannelVoiceSlot(_hChn);
		if (iSlot < 0)
			return -1;
		m_lspChannels[_hChn]->m_liVoices[iSlot] = iVoice;
		CSC_Voice& Voice = m_lVoices[iVoice];
		Voice = CSC_Voice();
		Voice.m_hVoice = GetNewVoiceHandle();
		Voice.m_iChannel = _hChn;
		Voice.m_Priority = _Priority;
		Voice.m_Frequency = 22050.0f * _Pitch;
		Voice.m_Volume = _Volume;
		Voice.m_Pan = _Pan;
		Voice.m_StartTime = TBase::GetTime();
		m_lbFinished[size_t(iVoice)] = false;
		m_lCalls.push_back(CStr("Create %d wave %d", Voice.m_hVoice, _WaveID).Str());
		return Voice.m_hVoice;
	}
	int Voice_Create3D(int _hChn, int _WaveID, int _Priority, fp32 _Pitch, fp32 _Volume, const CVec3Dfp32&, const CVec3Dfp32&,
		bool _bLoop, bool _bPrefill, bool _bPaused) override
	{
		return Voice_Create(_hChn, _WaveID, _Priority, _Pitch, _Volume, 0.0f, _bLoop, _bPrefill, _bPaused);
	}
	void Voice_Destroy(int _hVoice) override
	{
		const int iVoice = GetVoiceIndex(_hVoice);
		if (iVoice < 0)
			return;
		m_lCalls.push_back(CStr("Destroy %d", _hVoice).Str());
		this->FreeVoiceRecord(iVoice);
	}
	bool Voice_IsPlayingByIndex(int _iVoice) override
	{
		m_liPlayingAsked.push_back(_iVoice);
		return m_lVoices[_iVoice].m_hVoice >= 0 && !m_lbFinished[size_t(_iVoice)];
	}
	void Voice_SetPitch(int _hVoice, fp32 _Pitch) override { m_lCalls.push_back(CStr("Pitch %d %.2f", _hVoice, _Pitch).Str()); }
	void Voice_SetVolume(int _hVoice, fp32 _Volume) override
	{
		const int iVoice = GetVoiceIndex(_hVoice);
		if (iVoice >= 0)
			m_lVoices[iVoice].m_Volume = _Volume;
		m_lCalls.push_back(CStr("Volume %d %.4f", _hVoice, _Volume).Str());
	}
	void Voice_SetPan(int, fp32) override {}
	void Voice_Reserved(int, int) override {}
	void Voice_Play(int _hVoice) override { m_lCalls.push_back(CStr("Play %d", _hVoice).Str()); }
	void Voice_Pause(int _hVoice) override { m_lCalls.push_back(CStr("Pause %d", _hVoice).Str()); }
	void Voice_SetOrigin(int, const CVec3Dfp32&) override {}
	void Voice_SetVelocity(int, const CVec3Dfp32&) override {}
	void Voice_SetAttenuation(int, fp32, fp32) override {}
	void Voice_Set3DParams(int, const CVec3Dfp32&, const CVec3Dfp32&, fp32, fp32, fp32) override {}
	void Listen_SetDistanceFactor(fp32) override {}
	void Listen_SetMatrix(const CMat4Dfp32&) override {}
	void Listen_SetVelocity(const CVec3Dfp32&) override {}
	void SetReverbParams(CSC_ReverbParams*) override {}

	// The calls recorded since the last Take, and an empty list.
	std::vector<std::string> Take()
	{
		std::vector<std::string> l;
		l.swap(m_lCalls);
		return l;
	}
	// The voice index of a live handle (-1 for none).
	int IndexOf(int _hVoice) { return GetVoiceIndex(_hVoice); }
	uint64 PrecachedBytes() const { return this->m_PrecachedBytes; }
};

class CRecordingSoundContext : public TRecordingVoices<CSoundContextCore>
{
public:
	void DualStream_Play(const char*, const char*, bool) override {}
	void DualStream_Stop(bool) override {}
	void DualStream_Relation(fp32, bool) override {}
	void DualStream_Volume(fp32) override {}
};

// The music layer over recorded voices; its thread waits on the given clock.
class CRecordingDualStreamContext : public TRecordingVoices<CSoundContextCoreDualStream>
{
public:
	explicit CRecordingDualStreamContext(CSC_ThreadClock* _pClock) : TRecordingVoices(_pClock) {}
	~CRecordingDualStreamContext() override { KillThreads(); }
};

// The streaming layer over recorded voices; UpdateVoices only counts its calls.
class CRecordingStreamingContext : public TRecordingVoices<CSoundContextCoreStreaming>
{
public:
	std::atomic<int> m_nUpdates{0};
	explicit CRecordingStreamingContext(CSC_ThreadClock* _pClock) : TRecordingVoices(_pClock) {}
	~CRecordingStreamingContext() override { KillThreads(); }
	void UpdateVoices() override { m_nUpdates++; }
	CSCC_StreamContext& Stream() { return *m_pStreamContext; }
};

// A worker-thread clock that holds every thread it paces: the thread waits until it
// is asked to stop and never runs a round of its own, so a test drives the rounds
// itself. The time is the test's to set.
class CHeldClock : public CSC_ThreadClock
{
public:
	std::atomic<fp64> m_Time{100.0};
	std::atomic<int> m_nWaiting{0};
	MRTC_Event m_Poll;

	fp64 GetTime() override { return m_Time.load(); }
	void Wait(MRTC_Thread_Core* _pThread, MRTC_Event*, fp32) override
	{
		m_nWaiting++;
		while (!_pThread->Thread_IsStopping())
			m_Poll.Wait(1);
		m_nWaiting--;
	}
};

// The named objects a sound context needs: "SYSTEM" (with its environment), a wave
// context and a captured system log.
class CSoundEnv
{
public:
	NTestSupport::CSystemScope m_System;
	NWaveTest::CWaveContextScope m_WC;
	NTestSupport::CLogCapture m_Log;
	NTestSupport::CTempFolder m_Folder;
	int m_nWritten = 0;

	CRegistry* Env() { return m_System.m_pSystem->m_spEnv.Get(); }
	// Writes the container to a file of the folder: its waves then have their format
	// records and open as codec streams from that file.
	void Write(CWaveContainer_Plain* _pWCP)
	{
		_pWCP->WriteZdk((m_Folder / CStr("w%d.wc", m_nWritten++).Str()).c_str());
	}
};
} // namespace NSoundTest

#endif
