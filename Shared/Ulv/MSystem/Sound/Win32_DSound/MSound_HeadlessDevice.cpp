// The headless sound device: rings of bytes with play and write cursors on a virtual
// clock, a recorded call list and a mixed stereo capture.
#include "Sound/Win32_DSound/MSound_HeadlessDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
// Hundredths of a decibel as a linear gain; -10000 and below is silence.
fp32 MilliBelGain(int32 _mB)
{
	// The formula would still give 0.00001 at -10000, so the bottom of the range is cut to true
	// silence here.
	if (_mB <= -10000)
		return 0.0f;
	// Dividing by 100 gives decibels and by 20 more gives the exponent of an amplitude ratio:
	// -2000 is -20 dB, a gain of 0.1.
	return fp32(std::pow(10.0, fp64(_mB) / 2000.0));
}

// The 3-D interface of a buffer: a view that forwards to it.
class CSoundBuffer3D_Headless : public ISoundBuffer3D
{
public:
	// The view holds a reference, so the buffer outlives it and its count stays above the 1 at
	// which Advance skips a buffer.
	TPtr<CSoundBuffer_Headless> m_spBuffer;
	explicit CSoundBuffer3D_Headless(CSoundBuffer_Headless* _pBuffer) : m_spBuffer(_pBuffer) {}

	// Shared body of the setters: records the call, then copies _n floats into the buffer's own
	// fields unless a failure was scheduled for _pName. _Apply shows up only in the recorded text.
	// The listener uses some of the same names, so a failure scheduled for "SetPosition" hits
	// whichever of the two calls comes first.
	uint32 Set(const char* _pName, const CStr& _Args, fp32* _pDst, const fp32* _pSrc, int _n, uint32 _Apply)
	{
		CSoundDevice_Headless* pDev = m_spBuffer->m_pDevice;
		MRTC_ScopedLock Lock(pDev->m_Lock);
		const uint32 Res = pDev->CallText(_pName, CStr("%s #%u %s%s", _pName, m_spBuffer->m_Identity, _Args.Str(),
												  _Apply == SOUND3D_DEFERRED ? " deferred" : ""));
		if (Res)
			return Res;
		for (int i = 0; i < _n; i++)
			_pDst[i] = _pSrc[i];
		return SOUNDRESULT_OK;
	}
	uint32 SetMode(uint32 _Mode, uint32 _Apply) override
	{
		// The mode is not kept. Set needs a source and a destination, so two locals serve, and
		// what remains is the recorded call and its result.
		fp32 Dummy = 0, Mode = fp32(_Mode);
		return Set("SetMode", CStr("%u", _Mode), &Dummy, &Mode, 1, _Apply);
	}
	uint32 SetPosition(fp32 _x, fp32 _y, fp32 _z, uint32 _Apply) override
	{
		const fp32 v[3] = {_x, _y, _z};
		return Set("SetPosition", CStr("%.2f %.2f %.2f", _x, _y, _z), m_spBuffer->m_Position, v, 3, _Apply);
	}
	uint32 SetVelocity(fp32 _x, fp32 _y, fp32 _z, uint32 _Apply) override
	{
		const fp32 v[3] = {_x, _y, _z};
		return Set("SetVelocity", CStr("%.2f %.2f %.2f", _x, _y, _z), m_spBuffer->m_Velocity, v, 3, _Apply);
	}
	uint32 SetMinDistance(fp32 _Dist, uint32 _Apply) override
	{
		// A single value goes through Set as an array of one.
		return Set("SetMinDistance", CStr("%.2f", _Dist), &m_spBuffer->m_MinDistance, &_Dist, 1, _Apply);
	}
	uint32 SetMaxDistance(fp32 _Dist, uint32 _Apply) override
	{
		return Set("SetMaxDistance", CStr("%.2f", _Dist), &m_spBuffer->m_MaxDistance, &_Dist, 1, _Apply);
	}
};

// The listener of a primary buffer. Its values live in the device, so separate listener objects
// from GetListener all work on the same state, and the reference held here keeps that device
// alive.
class CSoundListener_Headless : public ISoundListener
{
public:
	TPtr<CSoundDevice_Headless> m_spDevice;
	explicit CSoundListener_Headless(CSoundDevice_Headless* _pDevice) : m_spDevice(_pDevice) {}

	// Records the call and returns its scheduled result; it takes no lock itself, so the caller
	// must already hold m_Lock.
	uint32 Set(const char* _pName, const CStr& _Args, uint32 _Apply)
	{
		return m_spDevice->CallText(_pName,
			CStr("Listener %s %s%s", _pName, _Args.Str(), _Apply == SOUND3D_DEFERRED ? " deferred" : ""));
	}
	// Holds the lock over both the record and the store, so other threads that take m_Lock never
	// see a half-written vector.
	uint32 SetVector(const char* _pName, fp32* _pDst, fp32 _x, fp32 _y, fp32 _z, uint32 _Apply)
	{
		MRTC_ScopedLock Lock(m_spDevice->m_Lock);
		const uint32 Res = Set(_pName, CStr("%.2f %.2f %.2f", _x, _y, _z), _Apply);
		if (!Res)
		{
			_pDst[0] = _x;
			_pDst[1] = _y;
			_pDst[2] = _z;
		}
		return Res;
	}
	uint32 SetPosition(fp32 _x, fp32 _y, fp32 _z, uint32 _Apply) override
	{
		return SetVector("SetPosition", m_spDevice->m_ListenerPosition, _x, _y, _z, _Apply);
	}
	uint32 SetOrientation(fp32 _fx, fp32 _fy, fp32 _fz, fp32 _tx, fp32 _ty, fp32 _tz, uint32 _Apply) override
	{
		// The two vectors are recorded but not stored; the Doppler and rolloff factors below are
		// handled the same way.
		MRTC_ScopedLock Lock(m_spDevice->m_Lock);
		return Set("SetOrientation", CStr("%.2f %.2f %.2f %.2f %.2f %.2f", _fx, _fy, _fz, _tx, _ty, _tz), _Apply);
	}
	uint32 SetVelocity(fp32 _x, fp32 _y, fp32 _z, uint32 _Apply) override
	{
		return SetVector("SetVelocity", m_spDevice->m_ListenerVelocity, _x, _y, _z, _Apply);
	}
	uint32 SetDistanceFactor(fp32 _Factor, uint32 _Apply) override
	{
		MRTC_ScopedLock Lock(m_spDevice->m_Lock);
		const uint32 Res = Set("SetDistanceFactor", CStr("%.3f", _Factor), _Apply);
		// A scheduled failure leaves the old factor in place.
		if (!Res)
			m_spDevice->m_DistanceFactor = _Factor;
		return Res;
	}
	uint32 SetDopplerFactor(fp32 _Factor, uint32 _Apply) override
	{
		MRTC_ScopedLock Lock(m_spDevice->m_Lock);
		return Set("SetDopplerFactor", CStr("%.3f", _Factor), _Apply);
	}
	uint32 SetRolloffFactor(fp32 _Factor, uint32 _Apply) override
	{
		MRTC_ScopedLock Lock(m_spDevice->m_Lock);
		return Set("SetRolloffFactor", CStr("%.3f", _Factor), _Apply);
	}
	uint32 CommitDeferredSettings() override
	{
		MRTC_ScopedLock Lock(m_spDevice->m_Lock);
		// The setters have already stored their values by now, so a commit is recorded and, when
		// it succeeds, counted.
		const uint32 Res = m_spDevice->Call("CommitDeferredSettings", "Commit");
		if (!Res)
			m_spDevice->m_nCommits++;
		return Res;
	}
};

// Adds _n output frames of a buffer to the stereo output from frame position _Pos on
// (taking the nearest earlier frame); every frame read lies inside the ring.
template <bool b16, bool bStereo>
void MixRun(const uint8* _pBytes, fp64& _Pos, fp64 _Step, int64 _n, fp32* _pOut, fp32 _GainL, fp32 _GainR)
{
	// Sample width and channel count are template parameters, so the format branches are settled
	// at compile time and not once per frame.
	const int FrameBytes = (b16 ? 2 : 1) * (bStereo ? 2 : 1);
	fp64 Pos = _Pos;
	for (int64 i = 0; i < _n; i++)
	{
		// The cast drops the fraction: with a step of 0.5 from position 0 the frames read are 0,
		// 0, 1, 1. There is no bounds check here; the caller must choose _n so that the last read
		// stays inside the ring.
		const uint8* p = _pBytes + int64(Pos) * FrameBytes;
		fp32 l, r;
		if constexpr (b16)
		{
			// Copied bytewise because p need not be aligned for int16. Mono copies 2 bytes only,
			// since 4 would run past the ring at its last frame.
			int16 v[2] = {0, 0};
			memcpy(v, p, bStereo ? 4 : 2);
			// Scales to -1.0 up to just under 1.0: -32768 gives -1.0 and 16384 gives 0.5. A mono
			// sample feeds both sides.
			l = fp32(v[0]) * (1.0f / 32768.0f);
			r = bStereo ? fp32(v[1]) * (1.0f / 32768.0f) : l;
		}
		else
		{
			// 8-bit PCM is unsigned with its middle at 128, so 0 gives -1.0, 128 gives 0 and 192
			// gives 0.5.
			l = (fp32(p[0]) - 128.0f) * (1.0f / 128.0f);
			r = bStereo ? (fp32(p[1]) - 128.0f) * (1.0f / 128.0f) : l;
		}
		// Adds to what earlier buffers left there, so the output must start at zero. The sum is
		// not clipped and can go beyond 1.0.
		_pOut[i * 2] += l * _GainL;
		_pOut[i * 2 + 1] += r * _GainR;
		Pos += _Step;
	}
	// Handing the position back lets the caller's next run continue with the fraction intact.
	_Pos = Pos;
}

// Makes a new device on each request and keeps no reference to it, so the caller owns the result.
class CDefaultProvider : public ISoundDeviceProvider
{
public:
	uint32 CreateDevice(TPtr<ISoundDevice>* _pspOut) override
	{
		*_pspOut = TPtr<ISoundDevice>(new CSoundDevice_Headless);
		return SOUNDRESULT_OK;
	}
};
} // namespace

ISoundDeviceProvider* ISoundDeviceProvider::GetDefault()
{
	// Built on the first call and kept until the program ends; callers share this one object and
	// must not delete it.
	static CDefaultProvider s_Provider;
	return &s_Provider;
}

// ---------------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------------
CSoundBuffer_Headless::CSoundBuffer_Headless(CSoundDevice_Headless* _pDevice, uint32 _Identity, uint32 _Flags,
	const CSoundWaveFormat& _Format, uint32 _Bytes)
	: m_pDevice(_pDevice), m_Identity(_Identity), m_Flags(_Flags), m_Format(_Format), m_plBytes(&m_lOwnBytes),
	  m_Frequency(_Format.m_SamplesPerSec)
{
	// Fills the ring with silence, which is 128 for unsigned 8-bit samples and 0 for 16-bit. A
	// primary buffer or a duplicate passes 0 bytes and gets an empty vector.
	m_lOwnBytes.assign(_Bytes, uint8(_Format.m_BitsPerSample == 8 ? 128 : 0));
}

// Computes both cursors from the play position in frames. It takes no lock, so callers must hold
// the device's.
void CSoundBuffer_Headless::GetCursors(uint32& _Play, uint32& _Write) const
{
	const uint32 Size = GetSize();
	// A primary buffer has no bytes, and the remainders below would divide by zero.
	if (!Size)
	{
		_Play = _Write = 0;
		return;
	}
	const uint32 Block = GetBlock();
	// The fraction of a frame is dropped, so position 10.7 with 2-byte frames reads as byte 20. A
	// position at or past the end reads as 0.
	_Play = uint32(std::min<uint64>(uint64(m_PlayFrame) * Block, Size)) % Size;
	_Write = _Play;
	if (m_bPlaying)
	{
		// The lead is rounded up to whole frames and held to one frame less than the ring, so the
		// write cursor can't come round onto the play cursor. In an 8-byte ring of 2-byte frames
		// it is at most 6: play at 4 puts write at 2.
		const uint32 Lead = std::min<uint32>(uint32(std::ceil(m_Frequency * CSoundDevice_Headless::WRITE_LEAD_SECONDS)) * Block,
			Size - Block);
		_Write = (_Play + Lead) % Size;
	}
}

uint32 CSoundBuffer_Headless::GetStatus(uint32* _pStatus)
{
	MRTC_ScopedLock Lock(m_pDevice->m_Lock);
	// The null format keeps this call out of the recorded list, yet a failure scheduled for it
	// still applies. GetCurrentPosition and GetFormat do the same.
	if (uint32 Res = m_pDevice->Call("GetStatus", nullptr))
		return Res;
	*_pStatus = (m_bPlaying ? uint32(SOUNDSTATUS_PLAYING) : 0u) | (m_bPlaying && m_bLooping ? uint32(SOUNDSTATUS_LOOPING) : 0u);
	return SOUNDRESULT_OK;
}

uint32 CSoundBuffer_Headless::Play(uint32, uint32, uint32 _Flags)
{
	MRTC_ScopedLock Lock(m_pDevice->m_Lock);
	if (uint32 Res = m_pDevice->Call("Play", "Play #%u%s", m_Identity, (_Flags & SOUNDPLAY_LOOPING) ? " looping" : ""))
		return Res;
	// The position is left alone, so a stopped buffer resumes where it was. On a buffer that is
	// already playing only the looping state can change.
	m_bPlaying = true;
	m_bLooping = (_Flags & SOUNDPLAY_LOOPING) != 0;
	return SOUNDRESULT_OK;
}

uint32 CSoundBuffer_Headless::Stop()
{
	MRTC_ScopedLock Lock(m_pDevice->m_Lock);
	if (uint32 Res = m_pDevice->Call("Stop", "Stop #%u", m_Identity))
		return Res;
	// m_bLooping keeps its old value, which is why GetStatus reports looping only together with
	// playing.
	m_bPlaying = false;
	return SOUNDRESULT_OK;
}

uint32 CSoundBuffer_Headless::SetVolume(int32 _MilliBel)
{
	MRTC_ScopedLock Lock(m_pDevice->m_Lock);
	if (uint32 Res = m_pDevice->Call("SetVolume", "SetVolume #%u %d", m_Identity, _MilliBel))
		return Res;
	// The range is tested before the control flag here and in SetPan, while SetFrequency tests the
	// flag first. The order decides which code a call that breaks both rules gets.
	if (_MilliBel > 0 || _MilliBel < -10000)
		return SOUNDRESULT_INVALIDARG;
	// A primary buffer accepts a volume without the volume flag; pan has no such exception.
	if (!(m_Flags & (SOUNDBUFFER_CTRLVOLUME | SOUNDBUFFER_PRIMARYBUFFER)))
		return SOUNDRESULT_CONTROLUNAVAIL;
	m_Volume = _MilliBel;
	return SOUNDRESULT_OK;
}

uint32 CSoundBuffer_Headless::SetPan(int32 _MilliBel)
{
	MRTC_ScopedLock Lock(m_pDevice->m_Lock);
	if (uint32 Res = m_pDevice->Call("SetPan", "SetPan #%u %d", m_Identity, _MilliBel))
		return Res;
	if (_MilliBel > 10000 || _MilliBel < -10000)
		return SOUNDRESULT_INVALIDARG;
	if (!(m_Flags & SOUNDBUFFER_CTRLPAN))
		return SOUNDRESULT_CONTROLUNAVAIL;
	m_Pan = _MilliBel;
	return SOUNDRESULT_OK;
}

uint32 CSoundBuffer_Headless::SetFrequency(uint32 _Hz)
{
	MRTC_ScopedLock Lock(m_pDevice->m_Lock);
	if (uint32 Res = m_pDevice->Call("SetFrequency", "SetFrequency #%u %u", m_Identity, _Hz))
		return Res;
	if (!(m_Flags & SOUNDBUFFER_CTRLFREQUENCY))
		return SOUNDRESULT_CONTROLUNAVAIL;
	// The same limits as in m_Caps and CreateSoundBuffer. The lower one also keeps the step in
	// Advance above zero, where it is a divisor.
	if (_Hz < 100 || _Hz > 200000)
		return SOUNDRESULT_INVALIDARG;
	m_Frequency = _Hz;
	return SOUNDRESULT_OK;
}

uint32 CSoundBuffer_Headless::GetCurrentPosition(uint32* _pPlay, uint32* _pWrite)
{
	MRTC_ScopedLock Lock(m_pDevice->m_Lock);
	if (uint32 Res = m_pDevice->Call("GetCurrentPosition", nullptr))
		return Res;
	uint32 Play, Write;
	// Scripted readings replace the computed cursors, one per successful call and in order; once
	// they run out the virtual clock is used again. A call that fails above uses none up.
	if (!m_lScripted.empty())
	{
		Play = m_lScripted.front().first;
		Write = m_lScripted.front().second;
		m_lScripted.pop_front();
	}
	else
		GetCursors(Play, Write);
	if (_pPlay)
		*_pPlay = Play;
	if (_pWrite)
		*_pWrite = Write;
	return SOUNDRESULT_OK;
}

uint32 CSoundBuffer_Headless::Lock(uint32 _Offset, uint32 _Bytes, void** _ppPiece1, uint32* _pBytes1, void** _ppPiece2,
	uint32* _pBytes2, uint32 _Flags)
{
	MRTC_ScopedLock Lock(m_pDevice->m_Lock);
	if (uint32 Res = m_pDevice->Call("Lock", "Lock #%u %u %u", m_Identity, _Offset, _Bytes))
		return Res;
	const uint32 Size = GetSize();
	// The entire-ring flag is handled first, so when both flags are set the whole ring is locked
	// starting from the write cursor.
	if (_Flags & SOUNDLOCK_ENTIREBUFFER)
	{
		_Offset = 0;
		_Bytes = Size;
	}
	if (_Flags & SOUNDLOCK_FROMWRITECURSOR)
	{
		// Uses the clock's cursors and not the scripted ones, so locking consumes no reading.
		uint32 Play;
		GetCursors(Play, _Offset);
	}
	// A buffer holds one lock at a time, and a primary buffer, having no bytes, can't be locked. A
	// length of 0 is accepted and still needs its Unlock.
	if (!Size || _Offset >= Size || _Bytes > Size || !_ppPiece1 || !_pBytes1 || m_bLocked)
		return SOUNDRESULT_INVALIDARG;
	// The first piece runs to the ring's end at most and the rest starts again at 0: in a ring of
	// 100, offset 80 with 30 bytes gives pieces of 20 and 10. Both point straight into the ring,
	// so writes take effect without waiting for Unlock.
	const uint32 First = std::min(_Bytes, Size - _Offset);
	*_ppPiece1 = m_plBytes->data() + _Offset;
	*_pBytes1 = First;
	if (_ppPiece2)
		*_ppPiece2 = (First < _Bytes) ? m_plBytes->data() : nullptr;
	// A wrapped region is refused if the caller gave no place for the second length. That happens
	// before m_bLocked is set, so no Unlock is owed.
	if (_pBytes2)
		*_pBytes2 = _Bytes - First;
	else if (First < _Bytes)
		return SOUNDRESULT_INVALIDARG;
	m_bLocked = true;
	m_pDevice->m_nLocks++;
	return SOUNDRESULT_OK;
}

// The pieces were the ring's own memory, so nothing is copied back; the pointers are ignored and
// the byte counts are just recorded.
uint32 CSoundBuffer_Headless::Unlock(void*, uint32 _Bytes1, void*, uint32 _Bytes2)
{
	MRTC_ScopedLock Lock(m_pDevice->m_Lock);
	if (uint32 Res = m_pDevice->Call("Unlock", "Unlock #%u %u %u", m_Identity, _Bytes1, _Bytes2))
		return Res;
	if (!m_bLocked)
		return SOUNDRESULT_INVALIDCALL;
	m_bLocked = false;
	return SOUNDRESULT_OK;
}

uint32 CSoundBuffer_Headless::GetFormat(CSoundWaveFormat* _pFormat)
{
	MRTC_ScopedLock Lock(m_pDevice->m_Lock);
	if (uint32 Res = m_pDevice->Call("GetFormat", nullptr))
		return Res;
	*_pFormat = m_Format;
	return SOUNDRESULT_OK;
}

uint32 CSoundBuffer_Headless::SetFormat(const CSoundWaveFormat* _pFormat)
{
	MRTC_ScopedLock Lock(m_pDevice->m_Lock);
	// The format is read for the record before any check, so _pFormat must not be null.
	if (uint32 Res = m_pDevice->CallText("SetFormat", CStr("SetFormat #%u %d/%u/%d", m_Identity, _pFormat->m_nChannels,
														  _pFormat->m_SamplesPerSec, _pFormat->m_BitsPerSample)))
		return Res;
	if (!(m_Flags & SOUNDBUFFER_PRIMARYBUFFER))
		return SOUNDRESULT_INVALIDCALL;
	// Refused formats match on channels and bits alone; the rate plays no part.
	for (const std::pair<int, int>& Refused : m_pDevice->m_lRefusedFormats)
		if (Refused.first == _pFormat->m_nChannels && Refused.second == _pFormat->m_BitsPerSample)
			return SOUNDRESULT_BADFORMAT;
	// On the device's current primary buffer this also sets the rate GetMixerRate returns, and so
	// how many frames later Advance calls produce.
	m_Format = *_pFormat;
	return SOUNDRESULT_OK;
}

uint32 CSoundBuffer_Headless::Get3D(TPtr<ISoundBuffer3D>* _pspOut)
{
	MRTC_ScopedLock Lock(m_pDevice->m_Lock);
	if (uint32 Res = m_pDevice->Call("Get3D", "Get3D #%u", m_Identity))
		return Res;
	// A primary buffer made with the 3-D flag offers a listener through GetListener and not these
	// controls.
	if (!(m_Flags & SOUNDBUFFER_CTRL3D) || (m_Flags & SOUNDBUFFER_PRIMARYBUFFER))
		return SOUNDRESULT_NOINTERFACE;
	*_pspOut = TPtr<ISoundBuffer3D>(new CSoundBuffer3D_Headless(this));
	return SOUNDRESULT_OK;
}

uint32 CSoundBuffer_Headless::GetListener(TPtr<ISoundListener>* _pspOut)
{
	MRTC_ScopedLock Lock(m_pDevice->m_Lock);
	if (uint32 Res = m_pDevice->Call("GetListener", "GetListener #%u", m_Identity))
		return Res;
	if (!(m_Flags & SOUNDBUFFER_CTRL3D) || !(m_Flags & SOUNDBUFFER_PRIMARYBUFFER))
		return SOUNDRESULT_NOINTERFACE;
	*_pspOut = TPtr<ISoundListener>(new CSoundListener_Headless(m_pDevice));
	return SOUNDRESULT_OK;
}

// ---------------------------------------------------------------------------------
// Device
// ---------------------------------------------------------------------------------
CSoundDevice_Headless::CSoundDevice_Headless()
{
	// A software mixer that takes every PCM layout and has no hardware buffers.
	m_Caps.m_Size = 96;
	m_Caps.m_Flags = SOUNDCAPS_PRIMARYMONO | SOUNDCAPS_PRIMARYSTEREO | SOUNDCAPS_PRIMARY8BIT | SOUNDCAPS_PRIMARY16BIT |
					 SOUNDCAPS_CONTINUOUSRATE | SOUNDCAPS_EMULDRIVER | SOUNDCAPS_SECONDARYMONO |
					 SOUNDCAPS_SECONDARYSTEREO | SOUNDCAPS_SECONDARY8BIT | SOUNDCAPS_SECONDARY16BIT;
	// These limits must agree with the checks in CreateSoundBuffer and SetFrequency, which use the
	// same numbers.
	m_Caps.m_MinSecondarySampleRate = 100;
	m_Caps.m_MaxSecondarySampleRate = 200000;
	m_Caps.m_PrimaryBuffers = 1;
}

// Every device and buffer call comes through here, directly or by way of Call, with m_Lock held.
// The text is recorded before the failure lookup, so a call made to fail still appears in the
// list.
uint32 CSoundDevice_Headless::CallText(const char* _pName, const CStr& _Text)
{
	if (m_bRecordCalls && _Text.Len())
		m_lCalls.push_back(_Text.Str());
	if (m_lFailNext.empty())
		return SOUNDRESULT_OK;
	auto It = m_lFailNext.find(_pName);
	if (It == m_lFailNext.end())
		return SOUNDRESULT_OK;
	const uint32 Res = It->second;
	// A scheduled result is used once; the next call of that name succeeds unless another is set.
	m_lFailNext.erase(It);
	return Res;
}

uint32 CSoundDevice_Headless::Call(const char* _pName, const char* _pFormat, ...)
{
	// The text is formatted only when calls are recorded.
	if (m_bRecordCalls && _pFormat)
	{
		// A text longer than 255 characters is cut, and vsnprintf still terminates it.
		char Text[256];
		va_list Args;
		va_start(Args, _pFormat);
		vsnprintf(Text, sizeof(Text), _pFormat, Args);
		va_end(Args);
		m_lCalls.push_back(Text);
	}
	// The text is already in the list, so an empty one is passed on to avoid recording it twice.
	return CallText(_pName, CStr());
}

uint32 CSoundDevice_Headless::SetCooperativeLevel(void* _hWnd, uint32 _Level)
{
	MRTC_ScopedLock Lock(m_Lock);
	// The record shows just the low 32 bits of the handle. The level is recorded but not stored.
	if (uint32 Res = Call("SetCooperativeLevel", "SetCooperativeLevel %.8x %u", uint32(uintptr_t(_hWnd)), _Level))
		return Res;
	m_hWnd = _hWnd;
	return SOUNDRESULT_OK;
}

uint32 CSoundDevice_Headless::CreateSoundBuffer(const CSoundBufferDesc* _pDesc, TPtr<ISoundBuffer>* _pspOut)
{
	MRTC_ScopedLock Lock(m_Lock);
	const bool bPrimary = _pDesc && (_pDesc->m_Flags & SOUNDBUFFER_PRIMARYBUFFER);
	const CSoundWaveFormat* pF = _pDesc ? _pDesc->m_pFormat : nullptr;
	// The number is asked for here and again when the buffer is made, so nothing may be added to
	// m_lspBuffers in between.
	CStr Text = _pDesc ? CStr("CreateSoundBuffer #%u flags 0x%X bytes %u", NewIdentity(), _pDesc->m_Flags, _pDesc->m_BufferBytes)
					   : CStr("CreateSoundBuffer");
	if (pF)
		Text += CStr(" fmt %d/%u/%d", pF->m_nChannels, pF->m_SamplesPerSec, pF->m_BitsPerSample);
	if (uint32 Res = CallText("CreateSoundBuffer", Text))
		return Res;
	if (!_pDesc || !_pspOut || _pDesc->m_Size != 36)
		return SOUNDRESULT_INVALIDARG;
	CSoundWaveFormat Format;
	if (bPrimary)
	{
		// A primary buffer takes its format from the device, so a description that brings bytes or
		// a format is refused.
		if (_pDesc->m_BufferBytes || pF)
			return SOUNDRESULT_INVALIDARG;
		// The mixer's format belongs to the device: a new primary buffer keeps it.
		Format = m_spPrimary ? m_spPrimary->m_Format : CSoundWaveFormat::PCM(2, 22050, 8);
	}
	else
	{
		// The block size must match the layout, 4 for 16-bit stereo, because the mixer steps
		// through the ring by it.
		if (!pF || pF->m_FormatTag != CSoundWaveFormat::FORMAT_PCM || pF->m_nChannels < 1 || pF->m_nChannels > 2 ||
			(pF->m_BitsPerSample != 8 && pF->m_BitsPerSample != 16) ||
			pF->m_BlockAlign != pF->m_nChannels * pF->m_BitsPerSample / 8 || pF->m_SamplesPerSec < 100 ||
			pF->m_SamplesPerSec > 200000)
			return SOUNDRESULT_BADFORMAT;
		// The ring must hold whole frames: 102 bytes of 16-bit stereo leave a remainder of 2 and
		// are refused.
		if (_pDesc->m_BufferBytes < 4 || _pDesc->m_BufferBytes > 0x0FFFFFFF || _pDesc->m_BufferBytes % pF->m_BlockAlign)
			return SOUNDRESULT_INVALIDARG;
		if ((_pDesc->m_Flags & SOUNDBUFFER_CTRL3D) && pF->m_nChannels != 1)
			return SOUNDRESULT_INVALIDARG;
		Format = *pF;
	}
	TPtr<CSoundBuffer_Headless> spBuffer =
		new CSoundBuffer_Headless(this, NewIdentity(), _pDesc->m_Flags, Format, bPrimary ? 0 : _pDesc->m_BufferBytes);
	// FindBuffer takes buffer n from index n - 1, so this list may only grow; removing an entry
	// would shift the later numbers.
	m_lspBuffers.push_back(spBuffer);
	if (bPrimary)
		m_spPrimary = spBuffer;
	*_pspOut = TPtr<ISoundBuffer>(spBuffer.Get());
	return SOUNDRESULT_OK;
}

uint32 CSoundDevice_Headless::DuplicateSoundBuffer(ISoundBuffer* _pSource, TPtr<ISoundBuffer>* _pspOut)
{
	MRTC_ScopedLock Lock(m_Lock);
	// Null and buffers of another implementation both come out as null here. They are recorded as
	// #0 and refused below.
	CSoundBuffer_Headless* pSource = dynamic_cast<CSoundBuffer_Headless*>(_pSource);
	if (uint32 Res = CallText("DuplicateSoundBuffer",
			CStr("DuplicateSoundBuffer #%u of #%u", NewIdentity(), pSource ? pSource->m_Identity : 0u)))
		return Res;
	if (!pSource || pSource->m_pDevice != this || (pSource->m_Flags & SOUNDBUFFER_PRIMARYBUFFER) || !_pspOut)
		return SOUNDRESULT_INVALIDARG;
	TPtr<CSoundBuffer_Headless> spBuffer = new CSoundBuffer_Headless(this, NewIdentity(), pSource->m_Flags, pSource->m_Format, 0);
	// Refers to the first owner of the bytes, not to the duplicate in between: if #2 copies #1 and
	// #3 copies #2, both hold #1. m_plBytes points into that owner, which must therefore stay
	// alive.
	spBuffer->m_spBytesOwner = TPtr<CReferenceCount>(pSource->m_spBytesOwner ? pSource->m_spBytesOwner.Get() : pSource);
	spBuffer->m_plBytes = pSource->m_plBytes;
	spBuffer->m_bDuplicate = true;
	// The constructor set the frequency from the format, so a changed one has to be carried over
	// like volume and pan. Play position and play state are not copied.
	spBuffer->m_Volume = pSource->m_Volume;
	spBuffer->m_Pan = pSource->m_Pan;
	spBuffer->m_Frequency = pSource->m_Frequency;
	m_lspBuffers.push_back(spBuffer);
	*_pspOut = TPtr<ISoundBuffer>(spBuffer.Get());
	return SOUNDRESULT_OK;
}

uint32 CSoundDevice_Headless::GetCaps(CSoundDeviceCaps* _pCaps)
{
	MRTC_ScopedLock Lock(m_Lock);
	if (uint32 Res = Call("GetCaps", "GetCaps"))
		return Res;
	// The caller must fill in m_Size beforehand; other fields are overwritten.
	if (!_pCaps || _pCaps->m_Size != 96)
		return SOUNDRESULT_INVALIDARG;
	*_pCaps = m_Caps;
	return SOUNDRESULT_OK;
}

int CSoundDevice_Headless::GetMixerRate()
{
	MRTC_ScopedLock Lock(m_Lock);
	// Without a primary buffer, or with a rate of 0 in its format, the fixed rate is used, so
	// callers can divide by the result.
	if (m_spPrimary && m_spPrimary->m_Format.m_SamplesPerSec)
		return int(m_spPrimary->m_Format.m_SamplesPerSec);
	return MIXER_RATE;
}

void CSoundDevice_Headless::Advance(fp64 _Seconds)
{
	MRTC_ScopedLock Lock(m_Lock);
	// GetMixerRate takes m_Lock again, so the lock has to allow re-entry by the same thread.
	const int Rate = GetMixerRate();
	// Output frames are counted on the absolute clock, so that many small steps mix
	// exactly as many frames as one long one.
	const int64 FirstOut = int64(std::floor(m_Time * Rate + 1e-9));
	// A negative step counts as 0; the clock never runs backwards.
	m_Time += std::max(0.0, _Seconds);
	// At 22050 Hz two steps of 0.01 s give 220 and then 221 frames, 441 together, since the half
	// frame stays on the clock. The small tolerance keeps a product that rounding left just under
	// a whole number from losing a frame.
	const int64 nOut = int64(std::floor(m_Time * Rate + 1e-9)) - FirstOut;
	if (nOut <= 0)
		return;
	const size_t CaptureBase = m_lCapture.size();
	if (m_bCapture)
		m_lCapture.resize(CaptureBase + size_t(nOut) * 2, 0.0f);

	for (TPtr<CSoundBuffer_Headless>& spBuffer : m_lspBuffers)
	{
		CSoundBuffer_Headless& B = *spBuffer;
		// The list itself holds one reference, so a count of 1 means that nobody else has the
		// buffer any more and it falls silent.
		if (!B.m_bPlaying || (B.m_Flags & SOUNDBUFFER_PRIMARYBUFFER) || B.MRTC_ReferenceCount() <= 1)
			continue;
		const uint32 Size = B.GetSize();
		const uint32 Block = B.GetBlock();
		const int64 nFrames = Size / Block;
		if (nFrames <= 0)
			continue;
		// Ring frames per output frame: a 44100 Hz buffer on a 22050 Hz mixer moves by 2.
		const fp64 Step = fp64(B.m_Frequency) / Rate;
		const fp32 Gain = MilliBelGain(B.m_Volume);
		// Pan only ever weakens one side: +2000 brings the left down to 0.1 and leaves the right
		// as it is.
		const fp32 GainL = Gain * (B.m_Pan > 0 ? MilliBelGain(-B.m_Pan) : 1.0f);
		const fp32 GainR = Gain * (B.m_Pan < 0 ? MilliBelGain(B.m_Pan) : 1.0f);
		const int Kind = (B.m_Format.m_BitsPerSample == 16 ? 2 : 0) + (B.m_Format.m_nChannels > 1 ? 1 : 0);
		const uint8* pBytes = B.m_plBytes->data();
		// Taken after the resize above, which may have moved the capture's memory.
		fp32* pOut = m_bCapture ? m_lCapture.data() + CaptureBase : nullptr;
		int64 i = 0;
		// Each pass handles one run. With 10 frames and a step of 3 from 0, the first run reads 0,
		// 3 and 6, a run of one reads 9, and the position 12 then wraps to 2.
		while (i < nOut)
		{
			if (B.m_PlayFrame >= fp64(nFrames))
			{
				if (!B.m_bLooping)
				{
					// The cursor goes back to the start, so the next Play begins at 0, and the
					// rest of this buffer's output stays silent.
					B.m_bPlaying = false;
					B.m_PlayFrame = 0.0;
					break;
				}
				// Takes off whole ring lengths and keeps the fraction: 250.5 in a ring of 100
				// frames becomes 50.5. The floor covers a step longer than the ring.
				B.m_PlayFrame -= fp64(nFrames) * std::floor(B.m_PlayFrame / fp64(nFrames));
			}
			// A run of output frames that all read inside the ring.
			const int64 Run = std::min(nOut - i, std::max<int64>(1, int64((fp64(nFrames) - B.m_PlayFrame) / Step)));
			// With capture off the position moves by the same distance, so cursors and stops still
			// follow the clock.
			if (!pOut)
				B.m_PlayFrame += fp64(Run) * Step;
			else
			{
				fp32* pRun = pOut + i * 2;
				switch (Kind)
				{
				case 0: MixRun<false, false>(pBytes, B.m_PlayFrame, Step, Run, pRun, GainL, GainR); break;
				case 1: MixRun<false, true>(pBytes, B.m_PlayFrame, Step, Run, pRun, GainL, GainR); break;
				case 2: MixRun<true, false>(pBytes, B.m_PlayFrame, Step, Run, pRun, GainL, GainR); break;
				default: MixRun<true, true>(pBytes, B.m_PlayFrame, Step, Run, pRun, GainL, GainR); break;
				}
			}
			i += Run;
		}
		// The last run can end past the ring with no pass left to notice it. Settling it now makes
		// GetStatus right at once, not after the next Advance.
		if (B.m_bPlaying && B.m_PlayFrame >= fp64(nFrames))
		{
			if (B.m_bLooping)
				B.m_PlayFrame -= fp64(nFrames) * std::floor(B.m_PlayFrame / fp64(nFrames));
			else
			{
				B.m_bPlaying = false;
				B.m_PlayFrame = 0.0;
			}
		}
	}
}

void CSoundDevice_Headless::ScriptCursors(uint32 _Identity, const std::vector<std::pair<uint32, uint32>>& _lReadings)
{
	MRTC_ScopedLock Lock(m_Lock);
	// New readings go behind those still waiting; an unknown number is ignored.
	if (CSoundBuffer_Headless* pBuffer = FindBuffer(_Identity))
		pBuffer->m_lScripted.insert(pBuffer->m_lScripted.end(), _lReadings.begin(), _lReadings.end());
}

// Numbers start at 1, and others give null. The pointer carries no reference of its own and stays
// good while the device's list exists.
CSoundBuffer_Headless* CSoundDevice_Headless::FindBuffer(uint32 _Identity)
{
	MRTC_ScopedLock Lock(m_Lock);
	if (_Identity < 1 || _Identity > m_lspBuffers.size())
		return nullptr;
	return m_lspBuffers[_Identity - 1].Get();
}

std::vector<std::string> CSoundDevice_Headless::TakeCalls()
{
	MRTC_ScopedLock Lock(m_Lock);
	std::vector<std::string> l;
	// The swap empties the list, so a recorded call is handed out once.
	l.swap(m_lCalls);
	return l;
}

// ---------------------------------------------------------------------------------
// Provider
// ---------------------------------------------------------------------------------
TPtr<CSoundDevice_Headless> CSoundDeviceProvider_Headless::MakeDevice()
{
	return TPtr<CSoundDevice_Headless>(new CSoundDevice_Headless);
}

uint32 CSoundDeviceProvider_Headless::CreateDevice(TPtr<ISoundDevice>* _pspOut)
{
	// Unlike the device's one-time failures, this one holds for each request until m_FailResult is
	// set back to 0.
	if (m_FailResult)
		return m_FailResult;
	// This reference keeps the newest device alive after its user lets go, until the next one
	// replaces it.
	m_spLast = MakeDevice();
	m_nCreated++;
	*_pspOut = TPtr<ISoundDevice>(m_spLast.Get());
	return SOUNDRESULT_OK;
}
