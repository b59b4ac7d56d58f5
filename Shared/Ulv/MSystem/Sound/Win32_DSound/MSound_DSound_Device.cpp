// The device layer of CSoundContext_DSound: device, window binding, primary buffer,
// listener, capabilities log, and the buffers with their laws and play state.
#include "Sound/Win32_DSound/MSound_DSound.h"

#include "Sound/MWaveContext.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Raster/MVideoDecoder.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Binds the sound context to a DirectSound device and wraps its buffers. The constructor registers
// with the console and system and then runs DS_Start, which creates the device, binds the window,
// builds the primary buffer and, with 3D on, the listener. A wave is decoded once into
// CStaticVoice templates, which CDS_Buffer::Create duplicates for playback, while other buffers
// are created from a descriptor. CDS_Buffer packs its format and its play flags into the single
// atomic word m_State, which Play, Pause, Resume and IsPlaying consult beside the device status.
// Failures checked through DS_ErrorCheck surface as exceptions, and teardown goes from buffers to
// static voices, listener, primary and finally the device.
MRTC_IMPLEMENT_DYNAMIC(CSoundContext_DSound, CReferenceCount);

// Throws for every result other than SOUNDRESULT_OK, including codes that might only be
// informational, with the code and its text in the exception.
void DS_ErrorCheck(uint32 _Result, const char* _pLabel)
{
	if (_Result == SOUNDRESULT_OK)
		return;
	const CStr Msg = CStr("DirectSound: ") + SoundResult_Text(_Result);
	throw CCException(nullptr, _pLabel, MRTC_LOCATION, Msg.Str(), int32(_Result));
}

// ---------------------------------------------------------------------------------
// Listener
// ---------------------------------------------------------------------------------
void CDS_Listener::Create(ISoundBuffer* _pPrimary)
{
	// The old listener is dropped before the query, so a failed Create leaves null, and the
	// setters below then do nothing.
	m_spListener = nullptr;
	TPtr<ISoundListener> spListener;
	DS_ErrorCheck(_pPrimary->GetListener(&spListener), "Create (QueryInterface)");
	m_spListener = spListener;
	DS_ErrorCheck(m_spListener->SetDopplerFactor(1.0f, SOUND3D_IMMEDIATE), "Make3D (SetDopplerFactor)");
	DS_ErrorCheck(m_spListener->SetRolloffFactor(1.0f, SOUND3D_IMMEDIATE), "Make3D (SetRolloffFactor)");
}

// Row 3 of the matrix is the position, row 2 the front vector and row 1 the top vector. The values
// are deferred, so they have no audible effect until CommitDeferredSettings.
void CDS_Listener::SetMatrix(const CMat4Dfp32& _Matrix)
{
	if (!m_spListener)
		return;
	m_spListener->SetPosition(_Matrix.k[3][0], _Matrix.k[3][1], _Matrix.k[3][2], SOUND3D_DEFERRED);
	m_spListener->SetOrientation(_Matrix.k[2][0], _Matrix.k[2][1], _Matrix.k[2][2], _Matrix.k[1][0], _Matrix.k[1][1],
		_Matrix.k[1][2], SOUND3D_DEFERRED);
}

void CDS_Listener::SetDistanceFactor(fp32 _Factor)
{
	if (m_spListener)
		m_spListener->SetDistanceFactor(_Factor, SOUND3D_DEFERRED);
}

void CDS_Listener::SetVelocity(const CVec3Dfp32& _Velocity)
{
	if (m_spListener)
		m_spListener->SetVelocity(_Velocity.k[0], _Velocity.k[1], _Velocity.k[2], SOUND3D_DEFERRED);
}

// Applies the pending deferred 3D settings in one step, those of 3D buffers as well as the
// listener's, so that positions and velocities change together.
void CDS_Listener::CommitDeferredSettings()
{
	if (m_spListener)
		m_spListener->CommitDeferredSettings();
}

// ---------------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------------
CDS_Buffer::~CDS_Buffer()
{
	// The stream lock is closed before Release, because closing waits for a refill that still uses
	// the buffer and the analyzer that Release frees.
	m_StreamLock.Close();
	Release();
}

// Changes the given bits atomically and leaves the others alone, so flags and format fields set by
// other threads are not lost.
void CDS_Buffer::SetStateBits(uint32 _Bits, bool _bOn)
{
	if (_bOn)
		m_State.fetch_or(_Bits);
	else
		m_State.fetch_and(~_Bits);
}

void CDS_Buffer::SetFormatState(const CSoundWaveFormat& _Format)
{
	// The rate, 3 bits of channel count and 4 bits of frame size share one word. 16-bit stereo
	// stores 2 channels and 4 frame bytes. The masks cap the fields at 7 channels and 15 bytes; 8
	// channels would be stored as 0.
	const uint32 Format = (uint32(_Format.m_SamplesPerSec) & STATE_FREQUENCY) |
						  ((uint32(_Format.m_nChannels) & 7) << STATE_CHANNELS_SHIFT) |
						  ((uint32(_Format.m_BlockAlign) & 15) << STATE_FRAMEBYTES_SHIFT);
	uint32 Old = m_State.load();
	// Swaps in the format bits and keeps the flags. When another thread changed the word in
	// between, the failed exchange reloads Old and the merge is done again.
	while (!m_State.compare_exchange_weak(Old, (Old & ~uint32(STATE_FORMAT)) | Format))
	{
	}
}

// Returns the object to its empty state so that Create can reuse it. The stream is only forgotten
// here, not closed; whoever owns the buffer must close it beforehand.
void CDS_Buffer::Release()
{
	m_sp3D = nullptr;
	m_spBuffer = nullptr;
	delete m_pAnalyzer;
	m_pAnalyzer = nullptr;
	m_Delivered = m_WriteTotal = m_PlayTotal = m_LastPlayCursor = m_LastWriteCursor = 0;
	m_pStream = nullptr;
	m_bStreamed = false;
	m_pStaticSource = nullptr;
	m_SmallestWriteStep = 0x0FFFFFFF;
	m_StreamEnd = 0;
	// Full volume and centre pan are what a new DirectSound buffer starts with, so SetVolume and
	// SetPan can skip a first call that asks for these values.
	m_Volume = 1.0f;
	m_Pan = 0.0f;
	m_3DOrigin = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_3DVelocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	// No real distance is negative, so -1 makes the first SetDistances differ from the stored
	// values and reach the device.
	m_MinDistance = m_MaxDistance = -1.0f;
	m_Size = 0;
	m_iVoice = -1;
	m_LargestUnderrun = 0;
	m_State = 0;
}

// Builds the device buffer either by duplicating a loaded static voice or from the descriptor,
// then records its format in m_State. It throws on failure.
void CDS_Buffer::Create(const CSoundWaveFormat* _pFormat, CSoundBufferDesc* _pDesc, bool _b3D, CStaticVoice* _pSource)
{
	// A streamed buffer's stream is set by its creator before or after this call.
	CSCC_StreamedVoiceInfo* pStream = m_pStream;
	const bool bStreamed = m_bStreamed;
	// Release also clears the stream pointer and the streamed flag, hence the saved copies. It
	// resets m_iVoice to -1 as well, so a voice index has to be assigned after Create.
	Release();
	m_pStream = pStream;
	m_bStreamed = bStreamed;
	SetStateBits(STATE_3D, _b3D);
	ISoundDevice* pDevice = m_pOwner->m_spDevice;
	if (!pDevice)
		ThrowError_static("Create (CreateSoundBuffer)", "No sound device.");
	if (_pSource)
	{
		m_pStaticSource = _pSource;
		// The 3D template exists only for mono waves loaded with 3D on. A stereo wave requested as
		// 3D therefore falls back to the 2D template.
		ISoundBuffer* pTemplate = (_b3D && _pSource->m_sp3DTemplate) ? _pSource->m_sp3DTemplate.Get() : _pSource->m_sp2DTemplate.Get();
		TPtr<ISoundBuffer> spBuffer;
		// A DirectSound duplicate shares the sample memory of its template but has its own play
		// position and settings, so no audio is copied here.
		DS_ErrorCheck(pDevice->DuplicateSoundBuffer(pTemplate, &spBuffer), "Create (CreateSoundBuffer)");
		m_spBuffer = spBuffer;
		CSoundWaveFormat Format;
		DS_ErrorCheck(m_spBuffer->GetFormat(&Format), "Create (GetFormat)");
		SetFormatState(Format);
		m_Size = 0;
		return;
	}
	// The caller's descriptor keeps this pointer after the call, so it must not be used once the
	// format it points to is gone.
	_pDesc->m_pFormat = _pFormat;
	TPtr<ISoundBuffer> spBuffer;
	DS_ErrorCheck(pDevice->CreateSoundBuffer(_pDesc, &spBuffer), "Create (CreateSoundBuffer)");
	m_spBuffer = spBuffer;
	CSoundWaveFormat Format;
	if (_pFormat)
		Format = *_pFormat;
	else
		DS_ErrorCheck(m_spBuffer->GetFormat(&Format), "Create (GetFormat)");
	SetFormatState(Format);
	m_Size = int32(_pDesc->m_BufferBytes);
	const int FrameBytes = GetFrameBytes();
	// The test for a positive frame size also prevents a division by zero. With 4-byte frames,
	// 44100 bytes pass as 11025 frames, while 44102 leave a remainder of 2 and throw.
	if (FrameBytes > 0 && m_Size % FrameBytes)
		ThrowError_static("Create (CreateSoundBuffer)", "The buffer size is not a whole number of sample frames.");
}

void CDS_Buffer::Make3D()
{
	// A second call does nothing, so callers may request 3D repeatedly. Until this has succeeded,
	// the distance, origin and velocity setters return without storing anything.
	if (m_sp3D || !m_spBuffer)
		return;
	TPtr<ISoundBuffer3D> sp3D;
	DS_ErrorCheck(m_spBuffer->Get3D(&sp3D), "Make3D (QueryInterface)");
	m_sp3D = sp3D;
	DS_ErrorCheck(m_sp3D->SetMode(SOUND3DMODE_NORMAL, SOUND3D_DEFERRED), "Make3D (SetMode)");
}

int32 CDS_Buffer::VolumeToMilliBel(fp32 _Volume)
{
	if (_Volume >= 1.0f)
		return 0;
	if (_Volume <= 0.0f)
		return -10000;
	fp64 mB = 2000.0 * std::log10(fp64(_Volume));
	if (mB < -10000.0)
		mB = -10000.0;
	return int32(mB);
}

int32 CDS_Buffer::PanToMilliBel(fp32 _Pan)
{
	// The pan is cut at 0.5 on either side, so the quieter channel loses at most 602, about 6 dB,
	// and never falls silent. A pan of 0.25 gives -249 and -0.25 gives 249.
	const fp64 c = std::min(0.5, std::fabs(fp64(_Pan)));
	const int32 Value = int32(2000.0 * std::log10(1.0 - c));
	// The right channel is attenuated for a positive pan.
	return _Pan >= 0.0f ? Value : -Value;
}

void CDS_Buffer::SetFrequency(int _Hz)
{
	// A rate of -1 means keep the current one.
	if (!m_spBuffer || _Hz == -1)
		return;
	// The rate in m_State changes only after the device accepts it, so GetFrequency does not
	// report a refused value.
	if (m_spBuffer->SetFrequency(uint32(_Hz)) == SOUNDRESULT_OK)
	{
		uint32 Old = m_State.load();
		while (!m_State.compare_exchange_weak(Old, (Old & ~uint32(STATE_FREQUENCY)) | (uint32(_Hz) & STATE_FREQUENCY)))
		{
		}
	}
}

void CDS_Buffer::SetVolume(fp32 _Volume)
{
	// An unchanged volume costs no device call. m_Volume is stored only on success, so a refused
	// value is sent again the next time.
	if (!m_spBuffer || _Volume == m_Volume)
		return;
	if (m_spBuffer->SetVolume(VolumeToMilliBel(_Volume)) == SOUNDRESULT_OK)
		m_Volume = std::min(_Volume, 1.0f);
}

void CDS_Buffer::SetPan(fp32 _Pan)
{
	if (!m_spBuffer || _Pan == m_Pan)
		return;
	if (m_spBuffer->SetPan(PanToMilliBel(_Pan)) == SOUNDRESULT_OK)
		m_Pan = _Pan;
}

void CDS_Buffer::SetDistances(fp32 _Min, fp32 _Max, bool _bImmediate)
{
	if (!m_sp3D)
		return;
	// Each distance is sent only when it changed. Deferred values wait for the listener's
	// CommitDeferredSettings.
	const uint32 Apply = _bImmediate ? SOUND3D_IMMEDIATE : SOUND3D_DEFERRED;
	if (_Min != m_MinDistance)
	{
		m_MinDistance = _Min;
		m_sp3D->SetMinDistance(_Min, Apply);
	}
	if (_Max != m_MaxDistance)
	{
		m_MaxDistance = _Max;
		m_sp3D->SetMaxDistance(_Max, Apply);
	}
}

void CDS_Buffer::Set3DOrigin(const CVec3Dfp32& _Origin, bool _bImmediate)
{
	if (!m_sp3D)
		return;
	m_3DOrigin = _Origin;
	DS_ErrorCheck(m_sp3D->SetPosition(_Origin.k[0], _Origin.k[1], _Origin.k[2], _bImmediate ? SOUND3D_IMMEDIATE : SOUND3D_DEFERRED),
		"Set3DOrigin");
}

void CDS_Buffer::Set3DVelocity(const CVec3Dfp32& _Velocity, bool _bImmediate)
{
	if (!m_sp3D)
		return;
	// Unlike the origin, which is sent on every call, an unchanged velocity is skipped. Release
	// resets the stored velocity to zero.
	if (_Velocity.k[0] == m_3DVelocity.k[0] && _Velocity.k[1] == m_3DVelocity.k[1] && _Velocity.k[2] == m_3DVelocity.k[2])
		return;
	m_3DVelocity = _Velocity;
	DS_ErrorCheck(
		m_sp3D->SetVelocity(_Velocity.k[0], _Velocity.k[1], _Velocity.k[2], _bImmediate ? SOUND3D_IMMEDIATE : SOUND3D_DEFERRED),
		"Set3DVelocity");
}

// Applies the settings, then starts the buffer unless it is to be paused or is still waiting. A
// waiting buffer only has its flags recorded here.
void CDS_Buffer::Play(int _Frequency, fp32 _Volume, fp32 _Pan, bool _bLoop, bool _bPaused)
{
	if (!m_spBuffer)
		return;
	SetFrequency(_Frequency);
	// Volume and pan are set here only for buffers tied to a voice without the 3D flag. The
	// primary buffer has voice index -1 and skips them.
	if (m_iVoice >= 0 && m_iVoice < m_pOwner->m_lVoices.Len() && !(m_pOwner->m_lVoices[m_iVoice].m_Flags & CSC_VOICE_FLAGS_3D))
	{
		SetVolume(_Volume);
		SetPan(_Pan);
	}
	// The loop bit has to be set before Start, which reads it to choose the play flags.
	SetStateBits(STATE_LOOP, _bLoop);
	if (!_bPaused && !(GetState() & STATE_WAITING))
	{
		// The paused bit is cleared first, so that the start below sees the new state.
		SetStateBits(STATE_PAUSED, false);
		Start();
	}
	SetStateBits(STATE_PAUSED, _bPaused);
}

// Starts the device buffer unless it is paused or already playing, so a repeated call does not
// disturb a running sound.
void CDS_Buffer::Start()
{
	if (!m_spBuffer || (GetState() & STATE_PAUSED))
		return;
	uint32 Status = 0;
	DS_ErrorCheck(m_spBuffer->GetStatus(&Status), "Play");
	if (Status & SOUNDSTATUS_PLAYING)
		return;
	// The voice's positional state is updated before Play, so the sound does not begin with stale
	// values. The primary buffer has no voice and skips this.
	if (m_iVoice >= 0)
		m_pOwner->UpdatePositional(m_iVoice, true);
	// A streamed buffer is a ring that is refilled while it plays, so the device must loop it even
	// when the sound itself does not. Its end is tracked by STATE_ENDED instead.
	const uint32 Flags = (m_bStreamed || (GetState() & STATE_LOOP)) ? uint32(SOUNDPLAY_LOOPING) : 0u;
	DS_ErrorCheck(m_spBuffer->Play(0, 0, Flags), "Play");
}

void CDS_Buffer::Resume()
{
	if (!(GetState() & STATE_PAUSED))
		return;
	// A waiting buffer loses only its paused bit here and stays silent; a later start will then no
	// longer be blocked by the pause.
	SetStateBits(STATE_PAUSED, false);
	if (GetState() & STATE_WAITING)
		return;
	Start();
}

void CDS_Buffer::Pause()
{
	// A paused or waiting buffer is not running, so there is nothing to stop. DirectSound keeps
	// the play position on Stop, so Resume continues from where the sound was.
	if (!(GetState() & (STATE_PAUSED | STATE_WAITING)) && m_spBuffer)
		DS_ErrorCheck(m_spBuffer->Stop(), "Pause");
	SetStateBits(STATE_PAUSED, true);
}

void CDS_Buffer::Stop()
{
	if (!m_spBuffer)
		return;
	DS_ErrorCheck(m_spBuffer->SetVolume(-10000), "Atop");
	DS_ErrorCheck(m_spBuffer->Stop(), "Stop");
}

// Tells whether the voice is still alive rather than whether it can be heard: a paused buffer
// counts as playing.
bool CDS_Buffer::IsPlaying()
{
	if (!m_spBuffer)
		return false;
	uint32 Status = 0;
	DS_ErrorCheck(m_spBuffer->GetStatus(&Status), "IsPlaying");
	const bool bPlaying = (Status & SOUNDSTATUS_PLAYING) != 0;
	const uint32 State = GetState();
	const bool bPaused = (State & STATE_PAUSED) != 0;
	if (!m_bStreamed)
		return bPaused || bPlaying;
	// A streamed buffer that should be running but is stopped on the device is finished, whatever
	// its other flags say.
	if (!bPaused && !(State & STATE_WAITING) && !bPlaying)
		return false;
	if (State & STATE_LOOP)
		return true;
	// The device loops a streamed buffer and keeps reporting it as playing, so the end of a
	// one-shot stream shows only in STATE_ENDED. A waiting stream without that bit counts as
	// playing although the device is idle.
	return !(State & STATE_ENDED);
}

CStr CDS_Buffer::GetDesc()
{
	return CStr("%.8x, Freq %d, nChn %d, SmpSize %d, Size %d", m_spBuffer ? m_spBuffer->GetIdentity() : 0u, GetFrequency(),
		GetChannels(), GetFrameBytes(), m_Size);
}

// ---------------------------------------------------------------------------------
// Static voices
// ---------------------------------------------------------------------------------
void CStaticVoice::LoadVoice(CSCC_CodecStream* _pStream)
{
	// Decodes the whole wave on the calling thread into a 2D template and, where needed, copies it
	// into a 3D one. Both templates are stored only at the end, so a throw on the way leaves the
	// previous ones in place.
	CSCC_Codec* pCodec = _pStream ? _pStream->m_spCodec.Get() : nullptr;
	ISoundDevice* pDevice = m_pOwner->m_spDevice;
	if (!pCodec || !pDevice)
		ThrowError_static("CStaticVoice::LoadVoice", "Failed");
	const CWaveData Format = pCodec->m_Format;
	m_nFrames = Format.m_A;
	m_FormatWord = Format.m_B;
	const int nChannels = Format.GetChannels();
	const int SampleSize = Format.GetSampleSize();
	// The product is taken in 64 bits so that a huge wave cannot wrap before the range check. One
	// second of 16-bit stereo at 44100 Hz is 2 * 44100 * 2 = 176400 bytes. The upper limit also
	// keeps m_Size within int32.
	const uint64 Bytes64 = uint64(SampleSize) * uint64(Format.GetNumSamples()) * uint64(nChannels);
	if (Bytes64 == 0 || Bytes64 > 0x0FFFFFFF)
		ThrowError_static("CStaticVoice::LoadVoice", "Failed");
	m_Size = int32(Bytes64);

	const CSoundWaveFormat WF = CSoundWaveFormat::PCM(nChannels, Format.GetRate(), 8 * SampleSize);
	CSoundBufferDesc Desc;
	Desc.m_Flags = SOUNDBUFFER_CTRLFREQUENCY | SOUNDBUFFER_CTRLPAN | SOUNDBUFFER_CTRLVOLUME | SOUNDBUFFER_LOCDEFER;
	Desc.m_BufferBytes = uint32(m_Size);
	Desc.m_pFormat = &WF;
	TPtr<ISoundBuffer> sp2D, sp3D;
	if (pDevice->CreateSoundBuffer(&Desc, &sp2D) != SOUNDRESULT_OK)
		ThrowError_static("CStaticVoice::LoadVoice", "Failed");
	// DirectSound positions mono sources, so stereo waves get no 3D template. Its 3D control
	// cannot be combined with pan control, which is why the flags differ and two buffers are
	// needed.
	if (nChannels == 1 && m_pOwner->m_bUse3D)
	{
		CSoundBufferDesc Desc3D = Desc;
		Desc3D.m_Flags = SOUNDBUFFER_CTRL3D | SOUNDBUFFER_CTRLFREQUENCY | SOUNDBUFFER_CTRLVOLUME |
						 SOUNDBUFFER_MUTE3DATMAXDISTANCE | SOUNDBUFFER_LOCDEFER;
		if (pDevice->CreateSoundBuffer(&Desc3D, &sp3D) != SOUNDRESULT_OK)
			ThrowError_static("CStaticVoice::LoadVoice", "Failed");
	}

	void* p1 = nullptr;
	void* p2 = nullptr;
	uint32 n1 = 0, n2 = 0;
	if (sp2D->Lock(0, 0, &p1, &n1, &p2, &n2, SOUNDLOCK_ENTIREBUFFER) != SOUNDRESULT_OK)
		ThrowError_static("CStaticVoice::LoadVoice", "Failed");
	// The decoder delivers until the wave is complete or it fails. A decoder that keeps
	// answering without data (a file read in flight) is waited for, yielding between
	// calls, up to the precache timeout since it last delivered; after that the rest is
	// silence and the log says which wave was cut short and why.
	uint8* pWrite = static_cast<uint8*>(p1);
	// Never writes past the locked block, even if it is smaller than the wave.
	const int Total = int(std::min<uint32>(n1, uint32(m_Size)));
	int Left = Total;
	const fp64 Timeout = m_pOwner->GetPrecacheTimeout();
	fp64 LastData = MRTC_GetTime();
	CStr Why;
	while (Left > 0)
	{
		void* pDst = pWrite;
		int nBytes = Left;
		bool bProduced = false;
		const bool bOk = pCodec->GetData(&pDst, &nBytes, false, &bProduced);
		// GetData leaves in nBytes what it did not fill. If 1000 bytes were wanted and 600 remain,
		// 400 were written. This is counted before bOk is tested, so data delivered by a failing
		// last call is kept.
		const int Got = Left - nBytes;
		pWrite += Got;
		Left = nBytes;
		if (!bOk)
		{
			Why = "the decoder ended";
			break;
		}
		if (Got > 0)
			LastData = MRTC_GetTime();
		else if (MRTC_GetTime() - LastData >= Timeout)
		{
			Why = CStr("the decoder gave no data for %.2f s (SND_PRECACHETIMEOUT)", Timeout);
			break;
		}
		else
			MRTC_SystemInfo::OS_Sleep(0);
	}
	if (Left > 0)
	{
		// 8-bit PCM is unsigned with its midpoint at 128, while wider samples are signed and
		// silent at 0.
		memset(pWrite, SampleSize == 1 ? 128 : 0, size_t(Left));
		LogToSystemLog(CStr("(CStaticVoice::LoadVoice) Wave '%s' (ID %d) cut short after %d of %d bytes: %s; the rest is "
							"silence.",
			m_pOwner->GetWaveName(m_WaveID).Str(), m_WaveID, Total - Left, Total, Why.Str()));
	}
	if (sp3D)
	{
		void* q1 = nullptr;
		void* q2 = nullptr;
		uint32 m1 = 0, m2 = 0;
		if (sp3D->Lock(0, 0, &q1, &m1, &q2, &m2, SOUNDLOCK_ENTIREBUFFER) != SOUNDRESULT_OK)
		{
			// The 2D buffer is still locked at this point and must be unlocked before the throw.
			sp2D->Unlock(p1, n1, p2, 0);
			ThrowError_static("CStaticVoice::LoadVoice", "Failed");
		}
		// The copy reads from the locked 2D memory, so sp2D may be unlocked only after it.
		memcpy(q1, p1, std::min(m1, n1));
		sp3D->Unlock(q1, m1, q2, 0);
	}
	sp2D->Unlock(p1, n1, p2, 0);
	m_sp2DTemplate = sp2D;
	m_sp3DTemplate = sp3D;
}

// ---------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------
CSoundContext_DSound::CSoundContext_DSound(CSC_ThreadClock* _pClock, ISoundDeviceProvider* _pProvider)
	: CSoundContextCoreStreaming(_pClock), m_pProvider(_pProvider ? _pProvider : ISoundDeviceProvider::GetDefault()),
	  m_hWnd(reinterpret_cast<void*>(intptr_t(-1)))
{
	m_StaticVoiceHash.reserve(40);
	ISystemServices* pSys = MSystem_GetServices();
	if (MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.CONSOLE"))
	{
		AddToConsole();
		m_bInConsole = true;
	}
	if (!pSys)
	{
		// The destructor does not run when the constructor throws, so the console registration is
		// undone by hand.
		if (m_bInConsole)
			RemoveFromConsole();
		m_bInConsole = false;
		ThrowError("CSoundContext_DSound", "No system.");
	}
	pSys->System_Add(this);
	m_bInSystem = true;
	try
	{
		DS_Start();
	}
	catch (...)
	{
		// The destructor does not run for a constructor that fails: undo what it did.
		try
		{
			// A second failure during the cleanup is swallowed so that the rethrow below reports
			// the original one.
			DS_Stop();
		}
		catch (const CCException&)
		{
		}
		pSys->System_Remove(this);
		m_bInSystem = false;
		if (m_bInConsole)
			RemoveFromConsole();
		m_bInConsole = false;
		KillThreads();
		throw;
	}
	// The video player plays the sound of video textures through this device.
	if (m_spDevice)
	{
		// The raw pointer is kept so that the destructor can tell whether the player still holds
		// this device or has been given another.
		m_pVideoSoundSystem = m_spDevice.Get();
		IVideoPlayer::GetCurrent()->SetSoundSystem(TPtr<CReferenceCount>(m_pVideoSoundSystem));
	}
}

CSoundContext_DSound::~CSoundContext_DSound()
{
	// The threads end first, since they could otherwise touch buffers that are deleted below.
	KillThreads();
	// The video player gives back the device it was handed, while it still holds it.
	IVideoPlayer* pPlayer = IVideoPlayer::GetCurrent();
	if (m_pVideoSoundSystem && pPlayer->GetSoundSystem().Get() == m_pVideoSoundSystem)
		pPlayer->SetSoundSystem(TPtr<CReferenceCount>());
	if (m_bInConsole)
	{
		try
		{
			RemoveFromConsole();
		}
		catch (const CCException&)
		{
		}
	}
	if (m_bInSystem)
		if (ISystemServices* pSys = MSystem_GetServices())
			pSys->System_Remove(this);
	if (m_spPerfGraph)
		MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(m_spPerfGraph.Get()), "SYSTEM.SOUND.PERFGRAPH");
	m_spPerfGraph = nullptr;
	for (CDS_Buffer* pBuffer : m_lpVoiceBuffers)
	{
		// Deleting a buffer only forgets its stream, so the stream is closed first.
		if (pBuffer && pBuffer->m_pStream)
			StreamedVoice_Close(pBuffer->m_pStream);
		delete pBuffer;
	}
	m_lpVoiceBuffers.clear();
	// Released buffers go before the static voices because a buffer keeps a plain pointer to its
	// source in m_pStaticSource.
	DeleteReleasedBuffers(true);
	DeleteStaticVoices();
	m_spListener = nullptr;
	DeletePrimary();
	m_spDevice = nullptr;
}

void* CSoundContext_DSound::GetMainWindow()
{
	ISystemServices* pSys = MSystem_GetServices();
	return pSys ? pSys->Win32_GethWnd(0) : nullptr;
}

fp64 CSoundContext_DSound::GetClock()
{
	return GetThreadClock()->GetTime();
}

// ---------------------------------------------------------------------------------
// Device
// ---------------------------------------------------------------------------------
void CSoundContext_DSound::DS_CreateDevice()
{
	// If creation fails, m_spDevice stays null, which DS_SethWnd, DS_Stop and CDS_Buffer::Create
	// all test.
	m_spDevice = nullptr;
	TPtr<ISoundDevice> spDevice;
	DS_ErrorCheck(m_pProvider->CreateDevice(&spDevice), "DS_CreateDevice");
	m_spDevice = spDevice;
	DS_SethWnd(GetMainWindow());
	DS_GetCapabilities();
	m_ListenerTime = GetClock();
	m_ListenerLastPos = CVec3Dfp32(0.0f, 0.0f, 0.0f);
}

void CSoundContext_DSound::DS_SethWnd(void* _hWnd)
{
	if (!m_spDevice)
		return;
	// DirectSound lets an application set the primary buffer's format only at priority level, so
	// this precedes the SetFormat calls below.
	m_spDevice->SetCooperativeLevel(_hWnd, SOUNDCOOP_PRIORITY);
	m_hWnd = _hWnd;
	// Without a window only the level and the handle are set, and an existing primary buffer is
	// left as it is.
	if (_hWnd)
	{
		CreatePrimary();
		CRegistry* pEnv = GetEnvironment();
		const int Rate = pEnv ? pEnv->GetValuei("SND_Mixer_Frequency", 44100, false) : 44100;
		// 16-bit stereo, else 8-bit stereo, else 8-bit mono.
		static const int s_lLayouts[3][2] = {{2, 16}, {2, 8}, {1, 8}};
		uint32 Res = SOUNDRESULT_FAIL;
		for (const auto& Layout : s_lLayouts)
		{
			const CSoundWaveFormat Format = CSoundWaveFormat::PCM(Layout[0], Rate, Layout[1]);
			Res = m_pPrimary->m_spBuffer->SetFormat(&Format);
			if (Res == SOUNDRESULT_OK)
			{
				m_pPrimary->SetFormatState(Format);
				m_pPrimary->m_Size = 0;
				break;
			}
		}
		// Res holds the result of the last attempt, so this throws only when all three layouts
		// were refused.
		DS_ErrorCheck(Res, "DS_SethWnd");
	}
	if (m_pPrimary)
		LogToSystemLog(CStr("(CSoundContext_DSound) Primary Buffer: ") + m_pPrimary->GetDesc());
}

void CSoundContext_DSound::DS_GetCapabilities()
{
	m_Caps = CSoundDeviceCaps();
	// DirectSound requires the structure's size to be filled in before the capabilities are
	// queried.
	m_Caps.m_Size = 96;
	DS_ErrorCheck(m_spDevice->GetCaps(&m_Caps), "DS_GetCapabilities");
}

void CSoundContext_DSound::DS_LogCapabilities()
{
	// Logs the copy taken by DS_GetCapabilities, so the free counts and free memory are those of
	// that moment, not current ones.
	const CSoundDeviceCaps& C = m_Caps;
	const char* pDashes = "-------------------------------------------------------------------";
	auto Flag = [&](uint32 _Flag) { return (C.m_Flags & _Flag) ? "Y" : "-"; };
	LogToSystemLog(pDashes);
	LogToSystemLog("DirectSound device capabilites:");
	LogToSystemLog(pDashes);
	LogToSystemLog(CStr("Certified                  %s", Flag(SOUNDCAPS_CERTIFIED)));
	LogToSystemLog(CStr("Continuous Rate            %s", Flag(SOUNDCAPS_CONTINUOUSRATE)));
	LogToSystemLog(CStr("Emulated Driver            %s", Flag(SOUNDCAPS_EMULDRIVER)));
	LogToSystemLog(CStr("Primary 16bit              %s", Flag(SOUNDCAPS_PRIMARY16BIT)));
	LogToSystemLog(CStr("Primary 8bit               %s", Flag(SOUNDCAPS_PRIMARY8BIT)));
	LogToSystemLog(CStr("Primary Mono               %s", Flag(SOUNDCAPS_PRIMARYMONO)));
	LogToSystemLog(CStr("Primary Stereo             %s", Flag(SOUNDCAPS_PRIMARYSTEREO)));
	LogToSystemLog(CStr("Secondary 16bit            %s", Flag(SOUNDCAPS_SECONDARY16BIT)));
	LogToSystemLog(CStr("Secondary 8bit             %s", Flag(SOUNDCAPS_SECONDARY8BIT)));
	LogToSystemLog(CStr("Secondary Mono             %s", Flag(SOUNDCAPS_SECONDARYMONO)));
	LogToSystemLog(CStr("Secondary Stereo           %s", Flag(SOUNDCAPS_SECONDARYSTEREO)));
	LogToSystemLog(CStr("Min secondary rate         %d", int(C.m_MinSecondarySampleRate)));
	LogToSystemLog(CStr("Max secondary rate         %d", int(C.m_MaxSecondarySampleRate)));
	LogToSystemLog("");
	auto Counts = [&](uint32 _MaxAll, uint32 _MaxStatic, uint32 _MaxStreaming, uint32 _FreeAll, uint32 _FreeStatic,
					  uint32 _FreeStreaming) {
		LogToSystemLog(CStr("Max HW-mixing buffers      %d", int(_MaxAll)));
		LogToSystemLog(CStr("Max HW-static buffers      %d", int(_MaxStatic)));
		LogToSystemLog(CStr("Max HW-streaming buffers   %d", int(_MaxStreaming)));
		LogToSystemLog(CStr("Free HW-mixing buffers     %d", int(_FreeAll)));
		LogToSystemLog(CStr("Free HW-static buffers     %d", int(_FreeStatic)));
		LogToSystemLog(CStr("Free HW-streaming buffers  %d", int(_FreeStreaming)));
	};
	Counts(C.m_MaxHwMixingAllBuffers, C.m_MaxHwMixingStaticBuffers, C.m_MaxHwMixingStreamingBuffers,
		C.m_FreeHwMixingAllBuffers, C.m_FreeHwMixingStaticBuffers, C.m_FreeHwMixingStreamingBuffers);
	LogToSystemLog("");
	LogToSystemLog("3D-Buffers:");
	Counts(C.m_MaxHw3DAllBuffers, C.m_MaxHw3DStaticBuffers, C.m_MaxHw3DStreamingBuffers, C.m_FreeHw3DAllBuffers,
		C.m_FreeHw3DStaticBuffers, C.m_FreeHw3DStreamingBuffers);
	LogToSystemLog("");
	LogToSystemLog(CStr("Total HW memory            %d", int(C.m_TotalHwMemBytes)));
	LogToSystemLog(CStr("Free HW memory             %d", int(C.m_FreeHwMemBytes)));
	LogToSystemLog(CStr("Max free contig. HW memory %d", int(C.m_MaxContigFreeHwMemBytes)));
	LogToSystemLog(CStr("HW-buffer transfer rate    %dkb/s", int(C.m_UnlockTransferRateHwBuffers)));
	LogToSystemLog(CStr("SW-Mixing CPU overhead     %d%%", int(C.m_PlayCpuOverheadSwBuffers)));
	LogToSystemLog(pDashes);
}

CDS_Buffer* CSoundContext_DSound::DS_CreateBuffer(const CSoundWaveFormat* _pFormat, CSoundBufferDesc* _pDesc)
{
	// The caller owns the returned buffer. If Create throws, the half-built object is deleted and
	// the exception passed on.
	CDS_Buffer* pBuffer = new CDS_Buffer(this);
	if (!pBuffer)
		throw CCExceptionMemory(this, "DS_CreateBuffer", MRTC_LOCATION);
	try
	{
		pBuffer->Create(_pFormat, _pDesc, false, nullptr);
	}
	catch (...)
	{
		delete pBuffer;
		throw;
	}
	return pBuffer;
}

void CSoundContext_DSound::DeletePrimary()
{
	// Clearing the pointer allows repeated calls, as when DS_Stop runs and CreatePrimary later
	// starts afresh.
	delete m_pPrimary;
	m_pPrimary = nullptr;
}

void CSoundContext_DSound::CreatePrimary()
{
	DeletePrimary();
	CSoundBufferDesc Desc;
	Desc.m_Flags = SOUNDBUFFER_PRIMARYBUFFER | SOUNDBUFFER_CTRL3D;
	// DirectSound takes no format when a primary buffer is created; it is set afterwards through
	// SetFormat.
	m_pPrimary = DS_CreateBuffer(nullptr, &Desc);
	if (!m_pPrimary)
		ThrowError("CreatePrimary", "Failed to create primary buffer.");
	// The primary buffer must be played looping. Keeping it running also keeps the mixer going
	// between sounds. The rate of -1 leaves the frequency alone.
	m_pPrimary->Play(-1, 1.0f, 0.0f, true, false);
	if (m_bUse3D)
	{
		// The listener belongs to the primary buffer, so a new primary needs a new listener.
		m_spListener = new CDS_Listener;
		if (!m_spListener)
			throw CCExceptionMemory(this, "CreatePrimary", MRTC_LOCATION);
		m_spListener->Create(m_pPrimary->m_spBuffer);
	}
}

void CSoundContext_DSound::DS_Start()
{
	// 3D is on when there is no registry, but off when there is one without the Snd_Use3D key.
	// This has to be settled before DS_CreateDevice, whose CreatePrimary reads it.
	m_bUse3D = 1;
	if (CRegistry* pEnv = GetEnvironment())
		m_bUse3D = pEnv->GetValuei("Snd_Use3D", 0, false);
	DS_CreateDevice();
	DS_LogCapabilities();
	CreatePrimary();
	DualStream_Resume();
	if (ISystemServices* pSys = MSystem_GetServices())
		pSys->System_BroadcastMessage(CSS_Msg(CSS_MSG_SOUNDSTARTED));
	m_DistanceFactor = 0.0f;
	m_ListenerLastPos = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	m_ListenerMatrix.Unit();
	m_InvListenerMatrix.Unit();
	m_ListenerVelocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);
}

void CSoundContext_DSound::DS_Stop()
{
	// Without a device there is nothing to undo, so this may run after a failed start or a second
	// time.
	if (!m_spDevice)
		return;
	DualStream_Pause();
	{
		MRTC_ScopedLock Lock(m_VoiceLock);
		for (int i = 0; i < int(m_lpVoiceBuffers.size()); i++)
			if (m_lpVoiceBuffers[size_t(i)] && i < m_lVoices.Len())
				Voice_Destroy(m_lVoices[i].m_hVoice);
	}
	// Called after the lock scope has ended, because DeleteReleasedBuffers takes m_VoiceLock
	// itself and its deletes may wait for a refill.
	DeleteReleasedBuffers(true);
	DeleteStaticVoices();
	m_spListener = nullptr;
	DeletePrimary();
	m_spDevice = nullptr;
}

void CSoundContext_DSound::DeleteReleasedBuffers(bool _bAll)
{
	// The list is split under the lock and the deletes happen outside it. Without _bAll, busy
	// buffers stay for a later call: of three buffers with one still in a refill, two are deleted
	// and one is kept.
	std::vector<CDS_Buffer*> lpDelete;
	{
		MRTC_ScopedLock Lock(m_VoiceLock);
		std::vector<CDS_Buffer*> lpKept;
		for (CDS_Buffer* pBuffer : m_lpReleasedBuffers)
			if (_bAll || pBuffer->m_StreamLock.IsClosedIdle())
				lpDelete.push_back(pBuffer);
			else
				lpKept.push_back(pBuffer);
		m_lpReleasedBuffers.swap(lpKept);
	}
	// The destructor waits for a refill that still holds the buffer.
	for (CDS_Buffer* pBuffer : lpDelete)
		delete pBuffer;
}

CStaticVoice* CSoundContext_DSound::FindStaticVoice(int _WaveID)
{
	auto It = m_StaticVoiceHash.find(_WaveID);
	return It == m_StaticVoiceHash.end() ? nullptr : It->second;
}

void CSoundContext_DSound::DeleteStaticVoice(CStaticVoice* _pVoice)
{
	if (!_pVoice)
		return;
	// The hash entry is erased while m_WaveID can still be read. No buffer may still be using this
	// voice as its source.
	m_StaticVoiceHash.erase(_pVoice->m_WaveID);
	m_lpStaticVoices.erase(std::remove(m_lpStaticVoices.begin(), m_lpStaticVoices.end(), _pVoice), m_lpStaticVoices.end());
	delete _pVoice;
}

void CSoundContext_DSound::DeleteStaticVoices()
{
	for (CStaticVoice* pVoice : m_lpStaticVoices)
		delete pVoice;
	m_lpStaticVoices.clear();
	m_StaticVoiceHash.clear();
}

// ---------------------------------------------------------------------------------
// System messages
// ---------------------------------------------------------------------------------
int CSoundContext_DSound::OnMessage(const CSS_Msg& _Msg)
{
	if (_Msg.m_Msg == CSS_MSG_WIN32_NEWMAINWINDOW)
	{
		ConsoleWrite("(CSoundContext_DSound::OnMessage) CSS_MSG_WIN32_NEWMAINWINDOW");
		void* hWnd = reinterpret_cast<void*>(intptr_t(_Msg.m_Params[0]));
		// m_hWnd starts as -1, so even a null handle counts as a change at first. A repeated
		// message for the same window does not rebuild the primary buffer.
		if (hWnd != m_hWnd)
		{
			try
			{
				DS_SethWnd(hWnd);
			}
			catch (const CCException& _Ex)
			{
				// A failed rebind is logged and not passed on, so it does not interrupt the
				// system's message delivery.
				LogToSystemLog(CStr("(CSoundContext_DSound::OnMessage) ") + _Ex.GetMessage());
			}
		}
	}
	return 0;
}

void CSoundContext_DSound::OnRefresh(int)
{
	// Idle refreshes and busy periods both lead to the same Refresh, and the argument is ignored.
	Refresh();
}

void CSoundContext_DSound::OnBusy(int)
{
	Refresh();
}
