// The headless sound device: the default device of the sound context and the one CI
// runs. No output device is opened; time is virtual and moves only when Advance is
// called (tests and benchmarks call it; nothing else does).
//
// - Cursors: a playing buffer's play position moves at its frequency (frames per
//   second) and wraps at the ring's end when looping; a buffer that does not loop
//   stops at its end. The write cursor stands WRITE_LEAD_SECONDS (whole frames) ahead
//   of the play cursor while the buffer plays, on it otherwise.
// - Capture: every playing secondary buffer is mixed, at its volume and pan, into a
//   stereo capture at the primary buffer's rate (44100 Hz until a format is set);
//   samples are floats, full scale 1.0. A frequency other than the mixer rate is
//   resampled by taking the nearest earlier frame.
// - Recording: every call is written to a list ("CreateSoundBuffer #3 flags 0x400E0
//   bytes 8000 fmt 1/22050/16", "SetVolume #3 -602", "Lock #3 0 400", "Commit", ...),
//   and every buffer made is kept with its flags, format and size.
// - Scripting: a buffer's next GetCurrentPosition readings can be given; primary
//   formats can be refused; any named call can be made to fail once.
//
// One lock guards the whole device; calls may come from any thread.
#ifndef MSOUND_HEADLESSDEVICE_H
#define MSOUND_HEADLESSDEVICE_H

#include "Sound/Win32_DSound/MSound_Device.h"
#include "MRTC_Thread.h"

#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

class CSoundDevice_Headless;

// One buffer of the headless device. Duplicates share the bytes of their source.
class CSoundBuffer_Headless : public ISoundBuffer
{
public:
	CSoundDevice_Headless* m_pDevice; // the device keeps every buffer it made
	uint32 m_Identity;
	uint32 m_Flags;
	CSoundWaveFormat m_Format;
	TPtr<CReferenceCount> m_spBytesOwner;  // the buffer whose bytes these are
	std::vector<uint8>* m_plBytes;         // empty for the primary buffer
	bool m_bDuplicate = false;
	bool m_bPlaying = false;
	bool m_bLooping = false;
	bool m_bLocked = false;
	fp64 m_PlayFrame = 0.0; // play position in frames
	int32 m_Volume = 0;
	int32 m_Pan = 0;
	uint32 m_Frequency;
	// 3-D state as last applied (deferred values wait in the pending copies).
	fp32 m_Position[3] = {0, 0, 0};
	fp32 m_Velocity[3] = {0, 0, 0};
	fp32 m_MinDistance = 1.0f;
	fp32 m_MaxDistance = 1e9f;
	std::deque<std::pair<uint32, uint32>> m_lScripted; // next cursor readings
	std::vector<uint8> m_lOwnBytes;

	CSoundBuffer_Headless(CSoundDevice_Headless* _pDevice, uint32 _Identity, uint32 _Flags, const CSoundWaveFormat& _Format,
		uint32 _Bytes);

	uint32 GetSize() const { return m_plBytes ? uint32(m_plBytes->size()) : 0; }
	uint32 GetBlock() const { return m_Format.m_BlockAlign ? m_Format.m_BlockAlign : 1; }
	// Cursors as the device reports them now (scripted readings aside).
	void GetCursors(uint32& _Play, uint32& _Write) const;

	uint32 GetIdentity() override { return m_Identity; }
	uint32 GetStatus(uint32* _pStatus) override;
	uint32 Play(uint32 _Reserved, uint32 _Priority, uint32 _Flags) override;
	uint32 Stop() override;
	uint32 SetVolume(int32 _MilliBel) override;
	uint32 SetPan(int32 _MilliBel) override;
	uint32 SetFrequency(uint32 _Hz) override;
	uint32 GetCurrentPosition(uint32* _pPlay, uint32* _pWrite) override;
	uint32 Lock(uint32 _Offset, uint32 _Bytes, void** _ppPiece1, uint32* _pBytes1, void** _ppPiece2, uint32* _pBytes2,
		uint32 _Flags) override;
	uint32 Unlock(void* _pPiece1, uint32 _Bytes1, void* _pPiece2, uint32 _Bytes2) override;
	uint32 GetFormat(CSoundWaveFormat* _pFormat) override;
	uint32 SetFormat(const CSoundWaveFormat* _pFormat) override;
	uint32 Get3D(TPtr<ISoundBuffer3D>* _pspOut) override;
	uint32 GetListener(TPtr<ISoundListener>* _pspOut) override;
};

class CSoundDevice_Headless : public ISoundDevice
{
public:
	enum
	{
		MIXER_RATE = 44100, // capture rate until the primary format is set
	};
	static constexpr fp64 WRITE_LEAD_SECONDS = 0.01;

	MRTC_CriticalSection m_Lock;
	std::vector<std::string> m_lCalls;
	std::vector<TPtr<CSoundBuffer_Headless>> m_lspBuffers; // every buffer made, in order
	TPtr<CSoundBuffer_Headless> m_spPrimary;
	CSoundDeviceCaps m_Caps;      // what GetCaps answers
	void* m_hWnd = nullptr;       // from SetCooperativeLevel
	fp64 m_Time = 0.0;            // virtual seconds
	std::vector<fp32> m_lCapture; // stereo, interleaved
	bool m_bCapture = true;
	bool m_bRecordCalls = true;
	int m_nLocks = 0;
	int m_nCommits = 0;
	std::vector<std::pair<int, int>> m_lRefusedFormats;  // (channels, bits) the primary refuses
	std::map<std::string, uint32> m_lFailNext;           // call name -> result of its next call
	// Listener state as last applied.
	fp32 m_ListenerPosition[3] = {0, 0, 0};
	fp32 m_ListenerVelocity[3] = {0, 0, 0};
	fp32 m_DistanceFactor = 1.0f;

	CSoundDevice_Headless();

	uint32 SetCooperativeLevel(void* _hWnd, uint32 _Level) override;
	uint32 CreateSoundBuffer(const CSoundBufferDesc* _pDesc, TPtr<ISoundBuffer>* _pspOut) override;
	uint32 DuplicateSoundBuffer(ISoundBuffer* _pSource, TPtr<ISoundBuffer>* _pspOut) override;
	uint32 GetCaps(CSoundDeviceCaps* _pCaps) override;

	// --- For tests and benchmarks ---
	// Moves the virtual clock: playing buffers advance and are mixed into the capture.
	void Advance(fp64 _Seconds);
	// The mixer's rate (the primary's format, else MIXER_RATE).
	int GetMixerRate();
	// Queues GetCurrentPosition readings of the buffer with that identity.
	void ScriptCursors(uint32 _Identity, const std::vector<std::pair<uint32, uint32>>& _lReadings);
	// The buffer with that identity (null for none).
	CSoundBuffer_Headless* FindBuffer(uint32 _Identity);
	// The calls recorded since the last Take, and an empty list.
	std::vector<std::string> TakeCalls();

	// Under the lock: records a call (a printf format and its values; null records
	// nothing), and answers the scripted failure of _pName when one is queued (0
	// otherwise).
	uint32 Call(const char* _pName, const char* _pFormat, ...);
	// The same with the text made already.
	uint32 CallText(const char* _pName, const CStr& _Text);
	uint32 NewIdentity() { return uint32(m_lspBuffers.size()) + 1; }
};

// The provider that makes headless devices; it keeps the last one made.
class CSoundDeviceProvider_Headless : public ISoundDeviceProvider
{
public:
	TPtr<CSoundDevice_Headless> m_spLast;
	int m_nCreated = 0;
	uint32 m_FailResult = SOUNDRESULT_OK; // a non-zero value makes CreateDevice fail with it

	uint32 CreateDevice(TPtr<ISoundDevice>* _pspOut) override;
	// A fresh device; tests override it to set one up before the context uses it.
	virtual TPtr<CSoundDevice_Headless> MakeDevice();
};

#endif
