// The sound-device layer under CSoundContext_DSound: a narrow interface of this
// project's own that keeps the model of the Windows DirectSound 8 device the context
// was written for, so the context's laws, cursors and error texts stay as they are.
//
// - A device (ISoundDevice) makes buffers: one primary buffer (the mixer's output
//   format, and the 3-D listener) and secondary buffers that are rings of PCM bytes.
// - A secondary buffer plays at its own frequency; while it plays, its play cursor
//   moves at frequency x frame size bytes per second and its write cursor stands a
//   fixed lead ahead: bytes between the two are being played and must not be written.
// - Writing is Lock (offset, bytes) / Unlock: a region that wraps at the ring's end
//   comes back as two pieces.
// - Volume and pan are hundredths of a decibel (-10000 to 0; pan -10000 to +10000,
//   positive attenuates the left channel), frequency in Hz.
// - 3-D settings (positions, velocities, distances, listener) are immediate or
//   deferred; deferred ones take effect at the listener's CommitDeferredSettings.
// - Every call answers a result code (SOUNDRESULT_*): 0 on success, the codes of the
//   device's error table otherwise (SoundResult_Text gives their texts).
//
// Every object is reference counted (TPtr). Calls on one device and its buffers may
// come from several threads; an implementation serialises them itself.
#ifndef MSOUND_DEVICE_H
#define MSOUND_DEVICE_H

#include "Mrtc.h"
#include "MRTC_Str.h"

// ---------------------------------------------------------------------------------
// Result codes (the values the context's error table names).
// ---------------------------------------------------------------------------------
enum : uint32
{
	SOUNDRESULT_OK = 0x0,
	SOUNDRESULT_NOTIMPL = 0x80004001,
	SOUNDRESULT_NOINTERFACE = 0x80004002,
	SOUNDRESULT_FAIL = 0x80004005,
	SOUNDRESULT_NOAGGREGATION = 0x80040110,
	SOUNDRESULT_OUTOFMEMORY = 0x8007000E,
	SOUNDRESULT_INVALIDARG = 0x80070057,
	SOUNDRESULT_ALLOCATED = 0x8878000A,
	SOUNDRESULT_CONTROLUNAVAIL = 0x8878001E,
	SOUNDRESULT_INVALIDCALL = 0x88780032,
	SOUNDRESULT_PRIOLEVELNEEDED = 0x88780046,
	SOUNDRESULT_BADFORMAT = 0x88780064,
	SOUNDRESULT_NODRIVER = 0x88780078,
	SOUNDRESULT_ALREADYINITIALIZED = 0x88780082,
	SOUNDRESULT_BUFFERLOST = 0x88780096,
	SOUNDRESULT_OTHERAPPHASPRIO = 0x887800A0,
	SOUNDRESULT_UNINITIALIZED = 0x887800AA,
};

// The text of a result: "No error." for 0, the table's text for its codes, and
// "Unknown: %.8X" for any other value.
CStr SoundResult_Text(uint32 _Result);

// ---------------------------------------------------------------------------------
// Buffer creation flags, status bits, play and lock flags, 3-D application modes.
// ---------------------------------------------------------------------------------
enum : uint32
{
	SOUNDBUFFER_PRIMARYBUFFER = 0x1,
	SOUNDBUFFER_STATIC = 0x2,
	SOUNDBUFFER_CTRL3D = 0x10,
	SOUNDBUFFER_CTRLFREQUENCY = 0x20,
	SOUNDBUFFER_CTRLPAN = 0x40,
	SOUNDBUFFER_CTRLVOLUME = 0x80,
	SOUNDBUFFER_GETCURRENTPOSITION2 = 0x10000,
	SOUNDBUFFER_MUTE3DATMAXDISTANCE = 0x20000,
	SOUNDBUFFER_LOCDEFER = 0x40000,

	SOUNDSTATUS_PLAYING = 0x1,
	SOUNDSTATUS_BUFFERLOST = 0x2,
	SOUNDSTATUS_LOOPING = 0x4,

	SOUNDPLAY_LOOPING = 0x1,

	SOUNDLOCK_FROMWRITECURSOR = 0x1,
	SOUNDLOCK_ENTIREBUFFER = 0x2,

	SOUND3D_IMMEDIATE = 0x0,
	SOUND3D_DEFERRED = 0x1,
	SOUND3DMODE_NORMAL = 0x0,

	SOUNDCOOP_PRIORITY = 0x2,
};

// Device capability flags (CSoundDeviceCaps::m_Flags).
enum : uint32
{
	SOUNDCAPS_PRIMARYMONO = 0x1,
	SOUNDCAPS_PRIMARYSTEREO = 0x2,
	SOUNDCAPS_PRIMARY8BIT = 0x4,
	SOUNDCAPS_PRIMARY16BIT = 0x8,
	SOUNDCAPS_CONTINUOUSRATE = 0x10,
	SOUNDCAPS_EMULDRIVER = 0x20,
	SOUNDCAPS_CERTIFIED = 0x40,
	SOUNDCAPS_SECONDARYMONO = 0x100,
	SOUNDCAPS_SECONDARYSTEREO = 0x200,
	SOUNDCAPS_SECONDARY8BIT = 0x400,
	SOUNDCAPS_SECONDARY16BIT = 0x800,
};

// A PCM format (18 bytes in the device's own record).
class CSoundWaveFormat
{
public:
	enum
	{
		FORMAT_PCM = 1,
	};
	uint16 m_FormatTag = FORMAT_PCM;
	uint16 m_nChannels = 0;
	uint32 m_SamplesPerSec = 0;
	uint32 m_AvgBytesPerSec = 0;
	uint16 m_BlockAlign = 0;	// bytes per sample frame
	uint16 m_BitsPerSample = 0;
	uint16 m_ExtraSize = 0;

	// PCM with the given layout; block and byte rate follow from it.
	static CSoundWaveFormat PCM(int _nChannels, int _Rate, int _Bits)
	{
		CSoundWaveFormat F;
		F.m_nChannels = uint16(_nChannels);
		F.m_SamplesPerSec = uint32(_Rate);
		F.m_BitsPerSample = uint16(_Bits);
		F.m_BlockAlign = uint16(_nChannels * (_Bits / 8));
		F.m_AvgBytesPerSec = F.m_SamplesPerSec * F.m_BlockAlign;
		return F;
	}
};

// What a buffer is made of. The size field is 36, as the device's record has it.
class CSoundBufferDesc
{
public:
	uint32 m_Size = 36;
	uint32 m_Flags = 0;
	uint32 m_BufferBytes = 0;          // 0 for the primary buffer
	const CSoundWaveFormat* m_pFormat = nullptr; // null for the primary buffer
};

// The device's capabilities (a 96-byte record: the size, the flags and 22 counts).
class CSoundDeviceCaps
{
public:
	uint32 m_Size = 0;
	uint32 m_Flags = 0;
	uint32 m_MinSecondarySampleRate = 0;
	uint32 m_MaxSecondarySampleRate = 0;
	uint32 m_PrimaryBuffers = 0;
	uint32 m_MaxHwMixingAllBuffers = 0;
	uint32 m_MaxHwMixingStaticBuffers = 0;
	uint32 m_MaxHwMixingStreamingBuffers = 0;
	uint32 m_FreeHwMixingAllBuffers = 0;
	uint32 m_FreeHwMixingStaticBuffers = 0;
	uint32 m_FreeHwMixingStreamingBuffers = 0;
	uint32 m_MaxHw3DAllBuffers = 0;
	uint32 m_MaxHw3DStaticBuffers = 0;
	uint32 m_MaxHw3DStreamingBuffers = 0;
	uint32 m_FreeHw3DAllBuffers = 0;
	uint32 m_FreeHw3DStaticBuffers = 0;
	uint32 m_FreeHw3DStreamingBuffers = 0;
	uint32 m_TotalHwMemBytes = 0;
	uint32 m_FreeHwMemBytes = 0;
	uint32 m_MaxContigFreeHwMemBytes = 0;
	uint32 m_UnlockTransferRateHwBuffers = 0; // kB/s
	uint32 m_PlayCpuOverheadSwBuffers = 0;    // per cent
	uint32 m_Reserved1 = 0;
	uint32 m_Reserved2 = 0;
};

// ---------------------------------------------------------------------------------
// The 3-D controls of a buffer made with SOUNDBUFFER_CTRL3D.
// ---------------------------------------------------------------------------------
class ISoundBuffer3D : public CReferenceCount
{
public:
	virtual uint32 SetMode(uint32 _Mode, uint32 _Apply) = 0;
	virtual uint32 SetPosition(fp32 _x, fp32 _y, fp32 _z, uint32 _Apply) = 0;
	virtual uint32 SetVelocity(fp32 _x, fp32 _y, fp32 _z, uint32 _Apply) = 0;
	virtual uint32 SetMinDistance(fp32 _Dist, uint32 _Apply) = 0;
	virtual uint32 SetMaxDistance(fp32 _Dist, uint32 _Apply) = 0;
};

// ---------------------------------------------------------------------------------
// The listener of a primary buffer made with SOUNDBUFFER_CTRL3D.
// ---------------------------------------------------------------------------------
class ISoundListener : public CReferenceCount
{
public:
	virtual uint32 SetPosition(fp32 _x, fp32 _y, fp32 _z, uint32 _Apply) = 0;
	// Front and top vectors.
	virtual uint32 SetOrientation(fp32 _fx, fp32 _fy, fp32 _fz, fp32 _tx, fp32 _ty, fp32 _tz, uint32 _Apply) = 0;
	virtual uint32 SetVelocity(fp32 _x, fp32 _y, fp32 _z, uint32 _Apply) = 0;
	virtual uint32 SetDistanceFactor(fp32 _Factor, uint32 _Apply) = 0;
	virtual uint32 SetDopplerFactor(fp32 _Factor, uint32 _Apply) = 0;
	virtual uint32 SetRolloffFactor(fp32 _Factor, uint32 _Apply) = 0;
	// Applies every deferred 3-D setting of the device at once.
	virtual uint32 CommitDeferredSettings() = 0;
};

// ---------------------------------------------------------------------------------
// A buffer (primary or secondary).
// ---------------------------------------------------------------------------------
class ISoundBuffer : public CReferenceCount
{
public:
	// A number naming the buffer in traces (unique per device).
	virtual uint32 GetIdentity() = 0;
	// SOUNDSTATUS_* bits.
	virtual uint32 GetStatus(uint32* _pStatus) = 0;
	// Starts at the play cursor; SOUNDPLAY_LOOPING loops at the ring's end, else the
	// buffer stops there.
	virtual uint32 Play(uint32 _Reserved, uint32 _Priority, uint32 _Flags) = 0;
	// Stops; the play cursor stays where it is.
	virtual uint32 Stop() = 0;
	virtual uint32 SetVolume(int32 _MilliBel) = 0;
	virtual uint32 SetPan(int32 _MilliBel) = 0;
	virtual uint32 SetFrequency(uint32 _Hz) = 0;
	// Byte offsets into the ring (either pointer may be null).
	virtual uint32 GetCurrentPosition(uint32* _pPlay, uint32* _pWrite) = 0;
	// The region [_Offset, _Offset + _Bytes) of the ring, as one or two pieces (the
	// second from offset 0 when the region wraps; null and 0 otherwise).
	// SOUNDLOCK_ENTIREBUFFER locks the whole ring and ignores both values.
	virtual uint32 Lock(uint32 _Offset, uint32 _Bytes, void** _ppPiece1, uint32* _pBytes1, void** _ppPiece2,
		uint32* _pBytes2, uint32 _Flags) = 0;
	// Gives the pieces back with the bytes written into each.
	virtual uint32 Unlock(void* _pPiece1, uint32 _Bytes1, void* _pPiece2, uint32 _Bytes2) = 0;
	virtual uint32 GetFormat(CSoundWaveFormat* _pFormat) = 0;
	// The primary buffer only: the mixer's output format.
	virtual uint32 SetFormat(const CSoundWaveFormat* _pFormat) = 0;
	// The 3-D controls (SOUNDRESULT_NOINTERFACE without SOUNDBUFFER_CTRL3D).
	virtual uint32 Get3D(TPtr<ISoundBuffer3D>* _pspOut) = 0;
	// The primary buffer's listener (SOUNDRESULT_NOINTERFACE for others).
	virtual uint32 GetListener(TPtr<ISoundListener>* _pspOut) = 0;
};

// ---------------------------------------------------------------------------------
// A device.
// ---------------------------------------------------------------------------------
class ISoundDevice : public CReferenceCount
{
public:
	virtual uint32 SetCooperativeLevel(void* _hWnd, uint32 _Level) = 0;
	virtual uint32 CreateSoundBuffer(const CSoundBufferDesc* _pDesc, TPtr<ISoundBuffer>* _pspOut) = 0;
	// A secondary buffer that shares the source's bytes, with a play state of its own.
	virtual uint32 DuplicateSoundBuffer(ISoundBuffer* _pSource, TPtr<ISoundBuffer>* _pspOut) = 0;
	// _pCaps->m_Size must be 96.
	virtual uint32 GetCaps(CSoundDeviceCaps* _pCaps) = 0;
};

// Makes the default output device. The context asks its provider once per device
// start; the provider must outlive the context.
class ISoundDeviceProvider
{
public:
	virtual ~ISoundDeviceProvider() {}
	virtual uint32 CreateDevice(TPtr<ISoundDevice>* _pspOut) = 0;

	// The provider of the headless device (MSound_HeadlessDevice.h).
	static ISoundDeviceProvider* GetDefault();
};

#endif
