// CSoundContext_DSound: the sound context the game creates by name and registers as
// "SYSTEM.SOUND". It plays voices on the buffers of a sound device
// (Sound/Win32_DSound/MSound_Device.h; the headless device unless a provider is given):
//
// - the device layer: device, primary buffer and 3-D listener bound to the main window,
//   the capabilities log, error texts ("DirectSound: " + the device's text), and
//   CDS_Buffer, one device buffer with its volume, pan and frequency laws, 3-D settings
//   and play state;
// - voices: a precached wave (CStaticVoice) is duplicated into a buffer of its own; any
//   other wave plays through a 0.2 s ring that the voice-streaming thread refills from a
//   streamed voice of the streaming layer (SetData, UpdateVoices);
// - positional voices: 3-D buffers get position, velocity and distances and a distance
//   fade; others get volume and pan from the listener-relative position;
// - Refresh once a frame: reclaims finished voices, commits the deferred 3-D settings
//   and re-binds the device when the main window changes;
// - the "snd_" console commands and the debug text.
//
// Threads and locks: the main thread creates, changes and destroys voices and runs
// Refresh; the voice-streaming thread runs UpdateVoices. Lock order: the streaming
// layer's reference lock, a streamed voice's read lock, a buffer's buffer lock. The
// voice lock is never held while a buffer is refilled. Buffers of destroyed voices are
// deleted by Refresh once no refill holds them.
#ifndef MSOUND_DSOUND_H
#define MSOUND_DSOUND_H

#include "Sound/MSoundContext_Streaming.h"
#include "Sound/Win32_DSound/MSound_Device.h"
#include "Misc/MSubSystem.h"
#include "Raster/MPerfGraph.h"

#include <atomic>
#include <unordered_map>
#include <vector>

class CSoundContext_DSound;
class CStaticVoice;

// Throws CCException "DirectSound: " + the result's text from _pLabel for a failure.
void DS_ErrorCheck(uint32 _Result, const char* _pLabel);

// ---------------------------------------------------------------------------------
// CDS_Listener: the device's 3-D listener.
// ---------------------------------------------------------------------------------
class CDS_Listener : public CReferenceCount
{
public:
	TPtr<ISoundListener> m_spListener;

	// Takes the primary buffer's listener; Doppler and roll-off factors 1, immediate.
	void Create(ISoundBuffer* _pPrimary);
	// Position from the fourth row, front from the third and top from the second
	// (deferred).
	void SetMatrix(const CMat4Dfp32& _Matrix);
	void SetDistanceFactor(fp32 _Factor);
	void SetVelocity(const CVec3Dfp32& _Velocity);
	void CommitDeferredSettings();
};

// ---------------------------------------------------------------------------------
// CDS_Buffer: one device buffer.
// ---------------------------------------------------------------------------------
class CDS_Buffer
{
public:
	// The state word.
	enum : uint32
	{
		STATE_FREQUENCY = 0xFFFFF,     // bits 0-19: current frequency in Hz
		STATE_CHANNELS_SHIFT = 20,     // bits 20-22: channels
		STATE_FRAMEBYTES_SHIFT = 23,   // bits 23-26: bytes per sample frame
		STATE_FORMAT = 0x7FFFFFF,      // bits 0-26
		STATE_LOOP = 1u << 27,
		STATE_ENDED = 1u << 28,        // a streamed buffer's stream has been played out
		STATE_3D = 1u << 29,
		STATE_PAUSED = 1u << 30,
		STATE_WAITING = 1u << 31,      // streamed, its first data has not arrived
	};

	// Refill totals (bytes since the start) and the cursors seen last.
	int64 m_Delivered = 0;
	int64 m_WriteTotal = 0;
	int64 m_PlayTotal = 0;
	int64 m_LastPlayCursor = 0;
	int64 m_LastWriteCursor = 0;
	// Read-locked while the voice-streaming thread refills the buffer; closed (the
	// delete mark) when the voice is destroyed.
	MRTC_ReadWriteLock m_StreamLock;
	// Guards the refill fields and the analyser.
	MRTC_CriticalSection m_BufferLock;
	// The streamed voice that feeds the buffer (null for static buffers); read and
	// cleared under the streaming layer's reference lock.
	CSCC_StreamedVoiceInfo* m_pStream = nullptr;
	bool m_bStreamed = false;
	CSCC_Stream_AmplitudeAnalyze* m_pAnalyzer = nullptr; // owned; made by the first amplitude query
	TPtr<ISoundBuffer> m_spBuffer;
	TPtr<ISoundBuffer3D> m_sp3D;
	CStaticVoice* m_pStaticSource = nullptr; // the precached wave this buffer duplicates
	CSoundContext_DSound* m_pOwner;
	int32 m_SmallestWriteStep = 0x0FFFFFFF;
	int32 m_StreamEnd = 0;
	fp32 m_Volume = 1.0f;
	fp32 m_Pan = 0.0f;
	CVec3Dfp32 m_3DOrigin = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	CVec3Dfp32 m_3DVelocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	fp32 m_MinDistance = -1.0f;
	fp32 m_MaxDistance = -1.0f;
	int32 m_Size = 0;
	int32 m_iVoice = -1;
	int32 m_LargestUnderrun = 0;
	std::atomic<uint32> m_State{0};

	explicit CDS_Buffer(CSoundContext_DSound* _pOwner) : m_pOwner(_pOwner) {}
	// Waits until no refill holds the buffer, then releases it.
	~CDS_Buffer();
	CDS_Buffer(const CDS_Buffer&) = delete;
	CDS_Buffer& operator=(const CDS_Buffer&) = delete;

	// Makes the device buffer: a duplicate of the static source's 3-D or 2-D template,
	// or a new buffer of _pDesc with the format (null: read back from the buffer).
	void Create(const CSoundWaveFormat* _pFormat, CSoundBufferDesc* _pDesc, bool _b3D, CStaticVoice* _pSource);
	// Releases the device buffer and resets every member.
	void Release();
	void Make3D();

	uint32 GetState() const { return m_State.load(); }
	void SetStateBits(uint32 _Bits, bool _bOn);
	int GetFrequency() const { return int(GetState() & STATE_FREQUENCY); }
	int GetChannels() const { return int((GetState() >> STATE_CHANNELS_SHIFT) & 7); }
	int GetFrameBytes() const { return int((GetState() >> STATE_FRAMEBYTES_SHIFT) & 15); }
	void SetFormatState(const CSoundWaveFormat& _Format);

	// The laws: each sends only a change, and keeps the value only when the device
	// took it. Frequency -1 leaves it.
	void SetFrequency(int _Hz);
	void SetVolume(fp32 _Volume);
	void SetPan(fp32 _Pan);
	void SetDistances(fp32 _Min, fp32 _Max, bool _bImmediate);
	void Set3DOrigin(const CVec3Dfp32& _Origin, bool _bImmediate);
	void Set3DVelocity(const CVec3Dfp32& _Velocity, bool _bImmediate);
	// The device values of the laws.
	static int32 VolumeToMilliBel(fp32 _Volume);
	static int32 PanToMilliBel(fp32 _Pan);

	void Play(int _Frequency, fp32 _Volume, fp32 _Pan, bool _bLoop, bool _bPaused);
	// Starts a buffer that is neither paused nor playing.
	void Start();
	void Resume();
	void Pause();
	void Stop();
	bool IsPlaying();
	// "%.8x, Freq %d, nChn %d, SmpSize %d, Size %d".
	CStr GetDesc();

	// One refill from the streamed voice (see MSound_DSound_Stream.cpp).
	void SetData(CSoundContext_DSound* _pContext, bool _bSingleRead);
};

// ---------------------------------------------------------------------------------
// CStaticVoice: a precached wave, decoded into template buffers that voices duplicate.
// ---------------------------------------------------------------------------------
class CStaticVoice
{
public:
	CSoundContext_DSound* m_pOwner;
	int32 m_WaveID;
	uint32 m_nFrames = 0;    // bit 31 is not part of the count
	uint32 m_FormatWord = 0; // word B of the wave's format record
	int32 m_Size = 0;
	TPtr<ISoundBuffer> m_sp2DTemplate;
	TPtr<ISoundBuffer> m_sp3DTemplate; // mono waves while 3-D is on

	CStaticVoice(CSoundContext_DSound* _pOwner, int _WaveID) : m_pOwner(_pOwner), m_WaveID(_WaveID) {}
	CWaveData GetFormat() const { return CWaveData(m_nFrames, m_FormatWord); }
	// Decodes the whole wave into the templates; "Failed" when a buffer cannot be made
	// or locked. A decoder that delivers nothing for the owner's precache timeout
	// (GetPrecacheTimeout) is given up on: the rest of the wave is silence, and the
	// system log names the wave and says so.
	void LoadVoice(CSCC_CodecStream* _pStream);
};

// The static voices by wave ID.
typedef std::unordered_map<int32, CStaticVoice*> CStaticVoiceHash;

// ---------------------------------------------------------------------------------
// CSoundContext_DSound
// ---------------------------------------------------------------------------------
class CSoundContext_DSound : public CSoundContextCoreStreaming, public CSubSystem
{
	MRTC_DECLARE;

public:
	enum
	{
		DEBUG_LINES = 64,
		DEBUG_LINE_SIZE = 256,
		DEBUG_MAX_VOICE_LINES = 58,
	};

	// Seconds a precache load waits for a decoder that answers without data before the
	// rest of the wave is given up as silence: "SND_PRECACHETIMEOUT" of the environment
	// (float), 5 by default; negative values count as 0.
	fp64 GetPrecacheTimeout();
	// The name of a wave in its container ("" when the container has no names).
	CStr GetWaveName(int _WaveID);

	// --- Device state ---
	ISoundDeviceProvider* m_pProvider; // not owned
	TPtr<ISoundDevice> m_spDevice;     // null while sound is disabled
	CReferenceCount* m_pVideoSoundSystem = nullptr; // the device handed to the video player (compared only)
	void* m_hWnd;                      // the window the device is bound to; -1 after construction
	CSoundDeviceCaps m_Caps;
	CDS_Buffer* m_pPrimary = nullptr;
	TPtr<CDS_Listener> m_spListener; // present while 3-D is on
	int32 m_bUse3D = 1;
	fp64 m_ListenerTime = 0.0;
	CVec3Dfp32 m_ListenerLastPos = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	fp32 m_DistanceFactor = 0.0f;

	// --- Voices ---
	std::vector<CDS_Buffer*> m_lpVoiceBuffers;   // one per voice record, null without a buffer
	std::vector<CDS_Buffer*> m_lpReleasedBuffers; // of destroyed voices, deleted by Refresh
	MRTC_CriticalSection m_VoiceLock;
	CStaticVoiceHash m_StaticVoiceHash;
	std::vector<CStaticVoice*> m_lpStaticVoices;
	CSCC_SampleHandler m_SampleHandler; // shared by every streamed voice
	TPtr<CPerfGraph> m_spPerfGraph; // "SYSTEM.SOUND.PERFGRAPH": refresh times, when the class exists
	bool m_bStreamingOff = false; // the voice-streaming thread could not start

	// --- Timing of the voice-streaming thread (seconds) ---
	fp64 m_UpdateTimeMax = 0.0;
	fp64 m_ThreadDelay = 1.0; // minus the end of the last run; 1.0 until it ran
	fp64 m_ThreadDelayMax = 0.0;

	// --- Debug text ---
	std::vector<char> m_lDebugText;
	const char* m_lpDebugLines[DEBUG_LINES] = {};
	class CLoadMeter
	{
	public:
		fp64 m_lThread[64] = {};
		fp64 m_lWall[64] = {};
		int m_iNext = 0;
		fp64 m_LastThread = -1.0;
		fp64 m_LastWall = 0.0;
		// Adds a sample of the thread's CPU seconds at the wall time; the load in per cent.
		fp64 Sample(fp64 _ThreadSeconds, fp64 _WallSeconds);
	};
	CLoadMeter m_StreamLoad;
	CLoadMeter m_VoiceLoad;

	bool m_bInConsole = false;
	bool m_bInSystem = false;

	// Needs "SYSTEM" ("No system."), and what the core needs. The worker threads use
	// _pClock (null: the engine clock), the device comes from _pProvider (null: the
	// headless device); both must outlive the context.
	explicit CSoundContext_DSound(CSC_ThreadClock* _pClock = nullptr, ISoundDeviceProvider* _pProvider = nullptr);
	~CSoundContext_DSound() override;

	// --- Device layer ---
	void DS_CreateDevice();
	void DS_SethWnd(void* _hWnd);
	void DS_GetCapabilities();
	void DS_LogCapabilities();
	void CreatePrimary();
	void DeletePrimary();
	CDS_Buffer* DS_CreateBuffer(const CSoundWaveFormat* _pFormat, CSoundBufferDesc* _pDesc);
	// Device start and stop ("snd_enable", "snd_disable", "snd_restart").
	void DS_Start();
	void DS_Stop();
	void* GetMainWindow();
	// Deletes the released buffers no refill holds (_bAll: waits for every one).
	void DeleteReleasedBuffers(bool _bAll);
	void DeleteStaticVoices();
	CStaticVoice* FindStaticVoice(int _WaveID);
	void DeleteStaticVoice(CStaticVoice* _pVoice);

	// --- Interface ---
	void Register(CParser& _Parser) override;
	void Init(int _nVoices) override;
	void KillThreads() override;
	int Chn_Alloc(int _nVoices) override;
	void Chn_Free(int _hChn) override;
	void Chn_Reserved(int _hChn, int _Value) override;
	int Voice_Create(int _hChn, int _WaveID, int _Priority, fp32 _Pitch, fp32 _Volume, fp32 _Pan, bool _bLoop,
		bool _bPrefill, bool _bStartPaused) override;
	int Voice_Create3D(int _hChn, int _WaveID, int _Priority, fp32 _Pitch, fp32 _Volume, const CVec3Dfp32& _Origin,
		const CVec3Dfp32& _Velocity, bool _bLoop, bool _bPrefill, bool _bStartPaused) override;
	void Voice_Destroy(int _hVoice) override;
	fp32 Voice_GetAmplitude(int _hVoice) override;
	fp32 Voice_GetTimeLeft(int _hVoice) override;
	fp32 Voice_GetLength(int _hVoice) override;
	void Voice_SetPitch(int _hVoice, fp32 _Pitch) override;
	void Voice_SetVolume(int _hVoice, fp32 _Volume) override;
	void Voice_SetPan(int _hVoice, fp32 _Pan) override;
	void Voice_Reserved(int _hVoice, int _Value) override;
	void Voice_Play(int _hVoice) override;
	void Voice_Pause(int _hVoice) override;
	void Voice_SetOrigin(int _hVoice, const CVec3Dfp32& _Origin) override;
	void Voice_SetVelocity(int _hVoice, const CVec3Dfp32& _Velocity) override;
	void Voice_SetAttenuation(int _hVoice, fp32 _MinDist, fp32 _MaxDist) override;
	void Voice_Set3DParams(int _hVoice, const CVec3Dfp32& _Origin, const CVec3Dfp32& _Velocity, fp32 _Volume,
		fp32 _MinDist, fp32 _MaxDist) override;
	void Wave_PrecacheFlush() override;
	void Wave_Precache(int _WaveID) override;
	void Listen_SetDistanceFactor(fp32 _Factor) override;
	void Listen_SetMatrix(const CMat4Dfp32& _Matrix) override;
	void Listen_SetVelocity(const CVec3Dfp32& _Velocity) override;
	void SetGlobalPitch(fp32 _Pitch) override;
	void SetReverbParams(CSC_ReverbParams* _pParams) override;
	void Refresh() override;
	const char** GetDebugStrings() override;
	bool Voice_IsPlayingByIndex(int _iVoice) override;
	void UpdateVoices() override;

	// --- Sub-system receiver ---
	int OnMessage(const CSS_Msg& _Msg) override;
	void OnRefresh(int _Context) override;
	void OnBusy(int _Context) override;

	// --- Console ---
	virtual void Con_Use3D(int _Value);
	virtual void Con_Enable();
	virtual void Con_Disable();
	virtual void Con_Restart();
	void Con_Use3D_Cmd(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_Enable_Cmd(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_Disable_Cmd(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_Restart_Cmd(const CScriptArgs& _Args, NumStrValue& _Result);

	// --- Voices ---
	// The buffer of a wave for a new voice (null: none); _Pitch comes back as the
	// frequency in Hz.
	CDS_Buffer* CreateVoiceBuffer(int _WaveID, bool _b3D, bool _bLoop, fp32& _Pitch, bool _bPrefill);
	// Puts a new voice's buffer into the voice table and fills its record (under the
	// voice lock).
	CSC_Voice& AttachVoice(int _iVoice, int _hChn, int _iSlot, CDS_Buffer* _pBuffer, fp32 _Frequency, int _Priority,
		fp32 _Volume);
	// The end of a voice creation that raised: -1.
	int VoiceCreateFailed(const CCException& _Ex, int _hVoice);
	// Bytes per second of a streamed voice's buffer at its frequency (0 without a stream).
	fp64 GetStreamBytesPerSec(CDS_Buffer* _pBuffer);
	// The positional law of one voice (records with a handle, flag 3-D and a buffer).
	void UpdatePositional(int _iVoice, bool _bImmediate);
	// The buffer of a live handle, or null (caller holds the voice lock).
	CDS_Buffer* GetVoiceBuffer(int _hVoice);
	fp64 GetClock();

	using CSoundContextCore::GetVoiceIndex;
};

#endif
