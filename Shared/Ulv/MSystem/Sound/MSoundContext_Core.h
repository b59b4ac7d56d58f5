// CSoundContextCore: the device-independent half of a sound context. It owns the voice
// table, the channels (groups of voice slots), the per-wave-ID record, the precache
// statistics and the listener state. Channel volume, pitch, play, pause and destroy are
// loops over a channel's voices that call the voice operations of the derived context;
// voice allocation and stealing by priority happen here too. Everything that touches a
// device is left to the derived classes.
//
// At most one core exists at a time (the second one's constructor raises "Sound-system
// already created."). The core takes no lock: voice records change only on the thread
// that drives the context, or under the derived context's own voice lock.
#ifndef MSOUNDCONTEXT_CORE_H
#define MSOUNDCONTEXT_CORE_H

#include "Sound/MSoundContext.h"
#include "MDA_Vector.h"

class CWaveContext;
class CRegistry;

enum
{
	CSC_VOICE_FLAGS_3D = 1, // created by Voice_Create3D
};

// One voice slot of the table (a plain record, copied by value). A free slot has
// handle -1; the defaults below are what a reset record holds.
class CSC_Voice
{
public:
	uint32 m_Flags = 0;
	int32 m_hVoice = -1;
	int32 m_iChannel = -1;
	int32 m_Priority = 0;        // larger is more important; stealing takes the smallest
	fp32 m_Frequency = 22050.0f; // the wave's rate x the pitch given at creation
	fp32 m_Volume = 1.0f;        // device volume = this x the channel volume
	fp32 m_Pan = 1.0f;
	fp64 m_StartTime = 0.0;      // GetTime at creation
	CVec3Dfp32 m_Origin = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	CVec3Dfp32 m_Velocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	fp32 m_MinDist = 64.0f;
	fp32 m_MaxDist = 512.0f;
	fp32 m_NearPanScale = 1.0f;
	fp32 m_FarPanScale = 1.0f;
	fp32 m_NearPanDist = 0.0f;
	fp32 m_FarPanDist = 1.0f;
};

// A channel: a fixed number of slots, each a voice index or -1.
class CSC_Channel : public CReferenceCount
{
public:
	TList_Vector<int32> m_liVoices;
	fp32 m_Volume = 1.0f;
	fp32 m_Pitch = 1.0f;

	// _nSlots slots, all -1 (a negative count makes none).
	explicit CSC_Channel(int _nSlots);
};

typedef TPtr<CSC_Channel> spCSC_Channel;

class CSoundContextCore : public CSoundContext
{
	MRTC_DECLARE;

protected:
	int32 m_NextVoiceHandle;
	uint64 m_PrecachedBytes;   // PC sizes of the waves precached since the last flush
	uint64 m_PrecachedSamples; // their frames x channels
	TPtr<CSC_WCIDInfo> m_spWCIDInfo;
	TPtr<CWaveContext> m_spWaveContext;
public:
	int32 m_RefreshDepth; // non-zero while the derived context's refresh runs
	bool m_bResourcesLog; // "RESOURCES_LOG" is in the environment: used waves are flagged

	TList_Vector<CSC_Voice> m_lVoices;
	TList_Vector<spCSC_Channel> m_lspChannels;
	CMat4Dfp32 m_ListenerMatrix;
	CMat4Dfp32 m_InvListenerMatrix;
	CVec3Dfp32 m_ListenerVelocity;

	static bool ms_bSoundSysCreated;

	// Needs "SYSTEM.WAVECONTEXT" ("No wave-context object.") and "SYSTEM" ("No System
	// object."), and no other core alive ("Sound-system already created.").
	CSoundContextCore();
	~CSoundContextCore() override;
	CSoundContextCore(const CSoundContextCore&) = delete;
	CSoundContextCore& operator=(const CSoundContextCore&) = delete;

	void Create(CStr _Params) override;
	// Sets the voice table to _nVoices default records.
	void Init(int _nVoices) override;
	void KillThreads() override;
	CSC_WCIDInfo* GetWCIDInfo() override;
	CWaveContext* GetWaveContext() { return m_spWaveContext.Get(); }

	// "Invalid channel" (with the operation's name) for an index outside the list.
	void Chn_SetVolume(int _hChn, fp32 _Volume) override;
	void Chn_Play(int _hChn) override;
	void Chn_Pause(int _hChn) override;
	void Chn_DestroyVoices(int _hChn) override;

	bool Voice_IsPlaying(int _hVoice) override;
	fp32 Voice_GetAmplitude(int _hVoice) override;
	fp32 Voice_GetTimeLeft(int _hVoice) override;
	fp32 Voice_GetLength(int _hVoice) override;
	fp32 SFX_GetLength(CSC_SFXDesc* _pDesc, int _iWave) override;

	void Wave_PrecacheFlush() override;
	void Wave_PrecacheBegin(int _Value) override;
	// Flags the wave used (resources log) and, with "SND_PRECACHELOG", counts and logs it.
	void Wave_Precache(int _WaveID) override;
	void Wave_PrecacheEnd() override;
	void SetGlobalPitch(fp32 _Pitch) override;
	void Refresh() override;

	virtual bool Voice_IsPlayingByIndex(int _iVoice) = 0;
	// Stores the pitch and passes it to every voice of the channel; the current pitch
	// does nothing. An index outside the list is the list's range error.
	virtual void Chn_SetPitch(int _hChn, fp32 _Pitch);
	virtual void OnRefresh(int _Context);
	virtual void OnBusy(int _Context);

	// Volume of the voice's channel; 0 for a voice without one.
	fp32 GetChannelVolume(int _iVoice);

protected:
	// The processor's time-stamp counter; voice start times are in these units.
	static fp64 GetTime();
	int GetNewVoiceHandle();
	// The first record with the handle, or -1 (always -1 for a negative handle).
	int GetVoiceIndex(int _hVoice);
	int GetChannelByVoiceHandle(int _hVoice);
	int GetChannelByVoiceIndex(int _iVoice);
	// A voice record for a new voice of a valid channel, or -1: a finished slot of the
	// channel is taken at once; a channel with an empty slot takes any free record; a
	// full channel loses its first voice that stopped playing, else its lowest
	// priority (earliest start among equals).
	int GetFreeVoice(int _hChn);
	// The first slot of the channel that holds -1, or -1.
	int GetFreeChannelVoiceSlot(int _hChn);
	// Frees a voice record: its channel's slots that hold it become -1 and the record
	// returns to its empty state.
	void FreeVoiceRecord(int _iVoice);
	CSC_SFXDesc* GetSFXDesc(const char* _pName);
	// The channel at the index, or "Invalid channel" raised from _pFunction.
	CSC_Channel* CheckChannel(int _hChn, const char* _pFunction);
	// The system's environment (null without one).
	CRegistry* GetEnvironment();
};

#endif
