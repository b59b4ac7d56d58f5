// The voices of CSoundContext_DSound: creation on static or streamed buffers, the
// positional law, the voice setters, precaching, Refresh, the debug text and the
// console commands.
#include "Sound/Win32_DSound/MSound_DSound.h"

#include "Sound/MWaveContainer.h"
#include "Sound/MWaveContext.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Misc/MScript.h"
#include "MFile_DiskUtil.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{
// The name of a wave in its container ("" when the container has no names).
CStr WaveName(CWaveContext* _pWC, int _WaveID)
{
	// The container lookup fills iLocal with the wave's index inside that container. A null
	// context, a container of another class or an index left at -1 ends in an empty name, so
	// callers can print the result without a check.
	int iLocal = -1;
	CWaveContainer* pContainer = _pWC ? _pWC->GetWaveContainer(_WaveID, iLocal) : nullptr;
	CWaveContainer_Plain* pPlain = dynamic_cast<CWaveContainer_Plain*>(pContainer);
	if (!pPlain || iLocal < 0)
		return CStr("");
	return pPlain->GetName(iLocal);
}

// CPU seconds a thread has used (user and system time), -1 when it cannot be read.
fp64 ThreadCpuSeconds(void* _hThread)
{
	// The times come from the Linux proc file system, so the value advances in whole clock ticks.
	// CLoadMeter::Sample takes the -1 of the failure paths as "no reading" and not as a time.
	const uint64 Tid = MRTC_SystemInfo::OS_ThreadGetID(_hThread);
	if (!Tid)
		return -1.0;
	char Path[64];
	snprintf(Path, sizeof(Path), "/proc/self/task/%llu/stat", (unsigned long long)Tid);
	FILE* pFile = fopen(Path, "r");
	if (!pFile)
		return -1.0;
	// One byte is kept back so that the terminator written at Line[n] still fits when the read
	// fills the buffer.
	char Line[1024];
	const size_t n = fread(Line, 1, sizeof(Line) - 1, pFile);
	fclose(pFile);
	Line[n] = 0;
	// The fields after the command name (which may hold spaces) end with ')'.
	const char* p = strrchr(Line, ')');
	if (!p)
		return -1.0;
	// p + 2 steps over the bracket and the space to the state letter. The pattern then skips that
	// letter and ten numbers, which leaves the user and system times as the next two fields.
	unsigned long long UTime = 0, STime = 0;
	if (sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &UTime, &STime) != 2)
		return -1.0;
	// Both times are in clock ticks: 150 user and 50 system ticks at 100 ticks per second give 2.0
	// seconds.
	return fp64(UTime + STime) / fp64(sysconf(_SC_CLK_TCK));
}
} // namespace

// ---------------------------------------------------------------------------------
// Initialisation and channels
// ---------------------------------------------------------------------------------
void CSoundContext_DSound::Register(CParser& _Parser)
{
	CSoundContextCoreStreaming::Register(_Parser);
	_Parser.RegCommand("snd_use3d <i_expr>", &CSoundContext_DSound::Con_Use3D_Cmd, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("snd_disable", &CSoundContext_DSound::Con_Disable_Cmd, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("snd_enable", &CSoundContext_DSound::Con_Enable_Cmd, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("snd_restart", &CSoundContext_DSound::Con_Restart_Cmd, eCallType_Args, SCRIPT_TYPE_VOID);
}

CStr CSoundContext_DSound::GetWaveName(int _WaveID)
{
	return WaveName(m_spWaveContext, _WaveID);
}

fp64 CSoundContext_DSound::GetPrecacheTimeout()
{
	// The default of 5 seconds also holds when there is no environment. Zero, a negative value or
	// NaN fails the comparison below and becomes 0.
	CRegistry* pEnv = GetEnvironment();
	const fp64 Seconds = pEnv ? fp64(pEnv->GetValuef("SND_PRECACHETIMEOUT", 5.0f)) : 5.0;
	return (Seconds > 0.0) ? Seconds : 0.0;
}

void CSoundContext_DSound::Init(int _nVoices)
{
	CSoundContextCoreStreaming::Init(_nVoices);
	{
		// m_lpVoiceBuffers runs parallel to m_lVoices: the same index names a voice's record and
		// its buffer. The base Init has to come first because the list takes its length from
		// m_lVoices.
		MRTC_ScopedLock Lock(m_VoiceLock);
		m_lpVoiceBuffers.assign(size_t(m_lVoices.Len()), nullptr);
	}
	// The graph is created and registered once; a later Init finds the pointer set and skips this.
	// If the object manager cannot supply one, the pointer stays null and Refresh plots nothing.
	if (!m_spPerfGraph)
	{
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CPerfGraph");
		m_spPerfGraph = dynamic_cast<CPerfGraph*>(spObj.Get());
		if (m_spPerfGraph)
		{
			// 64 samples of 0 to 10 ms in a 64 x 64 square, one series.
			m_spPerfGraph->Create(64, 0.0, 0.01, 64.0f, 64.0f, 1);
			MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_spPerfGraph.Get()), "SYSTEM.SOUND.PERFGRAPH");
		}
	}
	if (!m_StreamThreadLock.WriteLock())
		ThrowError("CSoundContext_DSound::Voice_Create", "Failed to lock mutual");
	try
	{
		if (!Thread_IsCreated())
			Thread_Create(nullptr, 0x10000, 0xD000);
	}
	catch (const CCException& _Ex)
	{
		// Without the thread no streamed buffer would ever be refilled: streamed voices
		// are refused instead of left silent.
		LogToSystemLog(CStr("(CSoundContext_DSound::Init) The voice-streaming thread did not start (") + _Ex.GetMessage() +
					   "); streamed voices are switched off.");
		// CreateVoiceBuffer tests this flag after its search for a static voice, so precached
		// waves still play and the others fail to create.
		m_bStreamingOff = true;
	}
	// The handler above swallows the thread's CCException, so this unlock is reached on that
	// failure too.
	m_StreamThreadLock.WriteUnlock();
}

void CSoundContext_DSound::KillThreads()
{
	CSoundContextCoreStreaming::KillThreads();
}

int CSoundContext_DSound::Chn_Alloc(int _nVoices)
{
	// A channel whose voice list has length 0 counts as free, which is the state Chn_Free leaves
	// behind. The handle is the index in the list, so a freed slot is filled again in place and
	// the handles of the other channels stay valid.
	for (int i = 0; i < m_lspChannels.Len(); i++)
		if (m_lspChannels[i]->m_liVoices.Len() == 0)
		{
			m_lspChannels[i] = new CSC_Channel(_nVoices);
			return i;
		}
	m_lspChannels.Add(spCSC_Channel(new CSC_Channel(_nVoices)));
	return m_lspChannels.Len() - 1;
}

void CSoundContext_DSound::Chn_Free(int _hChn)
{
	if (_hChn < 0 || _hChn >= m_lspChannels.Len())
		return;
	CSC_Channel* pChn = m_lspChannels[_hChn];
	for (int i = 0; i < pChn->m_liVoices.Len(); i++)
	{
		// Slots may hold no voice, so the index is checked before it is used to find the voice's
		// handle.
		const int iVoice = pChn->m_liVoices[i];
		if (iVoice >= 0 && iVoice < m_lVoices.Len())
			Voice_Destroy(m_lVoices[iVoice].m_hVoice);
	}
	// The empty list is the mark by which Chn_Alloc finds this slot again and SetGlobalPitch
	// passes over it.
	pChn->m_liVoices.SetLen(0);
}

// The body is empty, so reserving voices on a channel has no effect in this context. The same
// holds for Voice_Reserved and SetReverbParams below.
void CSoundContext_DSound::Chn_Reserved(int, int)
{
}

void CSoundContext_DSound::Voice_Reserved(int, int)
{
}

void CSoundContext_DSound::SetReverbParams(CSC_ReverbParams*)
{
}

// ---------------------------------------------------------------------------------
// Voice creation
// ---------------------------------------------------------------------------------
CDS_Buffer* CSoundContext_DSound::CreateVoiceBuffer(int _WaveID, bool _b3D, bool _bLoop, fp32& _Pitch, bool _bPrefill)
{
	if (m_bResourcesLog)
		m_spWaveContext->AddWaveIDFlag(_WaveID, CWC_WAVEIDFLAGS_USED);

	if (CStaticVoice* pStatic = FindStaticVoice(_WaveID))
	{
		const CWaveData Format = pStatic->GetFormat();
		// _Pitch comes in as a factor and goes back to the caller as a frequency in Hz: a wave of
		// 22050 Hz with factor 1.5 returns 33075. The streamed path makes the same change further
		// down.
		_Pitch = fp32(Format.GetRate()) * _Pitch;
		if (Format.GetChannels() >= 2 && _b3D)
		{
			ConsoleWrite("Warning 3D sound is stereo, reverting to 2d positional");
			_b3D = false;
		}
		// Without a 3D template the static voice plays as a plain buffer, and UpdatePositional
		// then works out its volume and pan itself.
		if (!pStatic->m_sp3DTemplate)
			_b3D = false;
		CDS_Buffer* pBuffer = new CDS_Buffer(this);
		if (!pBuffer)
			throw CCExceptionMemory(this, "DS_CreateBuffer", MRTC_LOCATION);
		try
		{
			pBuffer->Create(nullptr, nullptr, _b3D, pStatic);
		}
		catch (...)
		{
			delete pBuffer;
			throw;
		}
		// A static buffer has no stream, and SetData returns at once without one. The waiting bit
		// would therefore not be cleared there, so it is cleared here.
		pBuffer->SetStateBits(CDS_Buffer::STATE_WAITING, false);
		return pBuffer;
	}

	// Not precached: the wave plays through a ring refilled by the streaming thread.
	if (m_bStreamingOff || !(_Pitch > 0.0f && _Pitch < 8.0f))
		return nullptr;
	CWaveData Loaded;
	m_spWaveContext->GetWaveLoadedData(_WaveID, Loaded);
	const CStr Name = WaveName(m_spWaveContext, _WaveID);
	// Wave_Precache passes over waves that have this stream mark, so streaming them is expected. A
	// wave without it arrives here because no static voice was found for it, hence the warning.
	if (Loaded.GetStream())
		MRTC_Trace("NOTE: streaming %d (%s)\n", _WaveID, Name.Str());
	else
		MRTC_Trace("WARNING: voice %d (%s) is being streamed (it should have been precached!)\n", _WaveID, Name.Str());
	// The stream is opened with _Pitch still a factor; the conversion to Hz must stay below this
	// call. From here on, each path that gives up has to close the stream again.
	CSCC_StreamedVoiceInfo* pStream = StreamedVoice_Open(_WaveID, _bLoop, _Pitch, _bPrefill, &m_SampleHandler);
	if (!pStream)
		return nullptr;
	const CWaveData Format = pStream->GetFormat();
	const int nChannels = Format.GetChannels();
	const int SampleSize = Format.GetSampleSize();
	// Mono or stereo with one or two bytes per sample is accepted. Checking before the buffer
	// exists means that only the stream has to be given back.
	if (nChannels < 1 || nChannels > 2 || (SampleSize != 1 && SampleSize != 2) || Format.GetRate() <= 0)
	{
		StreamedVoice_Close(pStream);
		return nullptr;
	}
	_Pitch = fp32(Format.GetRate()) * _Pitch;
	if (nChannels >= 2 && _b3D)
	{
		ConsoleWrite("Warning 3D sound is stereo, reverting to 2d positional");
		_b3D = false;
	}
	const CSoundWaveFormat WF = CSoundWaveFormat::PCM(nChannels, Format.GetRate(), 8 * SampleSize);
	CSoundBufferDesc Desc;
	// The 3D set has no pan control, as the device places the sound itself. The 2D set has it
	// because UpdatePositional and Voice_SetPan steer the buffer through its pan.
	Desc.m_Flags = _b3D ? (SOUNDBUFFER_CTRL3D | SOUNDBUFFER_CTRLFREQUENCY | SOUNDBUFFER_CTRLVOLUME |
							  SOUNDBUFFER_GETCURRENTPOSITION2 | SOUNDBUFFER_MUTE3DATMAXDISTANCE | SOUNDBUFFER_LOCDEFER)
						: (SOUNDBUFFER_CTRLFREQUENCY | SOUNDBUFFER_CTRLPAN | SOUNDBUFFER_CTRLVOLUME |
							  SOUNDBUFFER_GETCURRENTPOSITION2 | SOUNDBUFFER_LOCDEFER);
	// 0.2 s at the playback frequency, in whole sample frames.
	const int Block = WF.m_BlockAlign;
	// Rounding down to whole frames keeps a frame from being split at the ring's end. With 4-byte
	// frames at 9922.5 Hz, 0.2 s is 7938 bytes or 1984.5 frames, so the ring gets 1984 frames,
	// 7936 bytes.
	Desc.m_BufferBytes = uint32(Block * int(std::floor(std::floor(fp64(Block) * fp64(_Pitch) * 0.2) / fp64(Block))));

	CDS_Buffer* pBuffer = new CDS_Buffer(this);
	if (!pBuffer)
	{
		StreamedVoice_Close(pStream);
		throw CCExceptionMemory(this, "DS_CreateBuffer", MRTC_LOCATION);
	}
	// SetData takes its data from m_pStream and returns without writing when it is null, so the
	// pointer must be set before the initial fill below.
	pBuffer->m_pStream = pStream;
	pBuffer->m_bStreamed = true;
	try
	{
		pBuffer->Create(&WF, &Desc, _b3D, nullptr);
		// While the voice prefills there may be nothing to copy. The buffer is marked as waiting,
		// and a later SetData from the streaming thread clears the mark and starts it. Otherwise
		// the ring is filled here, before Play is called.
		if (pStream->m_bPrefill)
			pBuffer->SetStateBits(CDS_Buffer::STATE_WAITING, true);
		else
		{
			MSCOPE(InitialFill, IGNORE);
			// With _bPrefill set, each piece of the ring gets a single read; without it, reads
			// repeat until the piece is full or a read delivers nothing.
			pBuffer->SetData(this, _bPrefill);
		}
	}
	catch (...)
	{
		// The buffer lets go of the stream before the stream is closed, so it is deleted without a
		// pointer to a closed voice.
		pBuffer->m_pStream = nullptr;
		StreamedVoice_Close(pStream);
		delete pBuffer;
		throw;
	}
	return pBuffer;
}

// Turns an exception during creation into the -1 that callers get for "no voice". _hVoice is still
// -1 if the failure came before AttachVoice; in that case there is no record to destroy.
int CSoundContext_DSound::VoiceCreateFailed(const CCException& _Ex, int _hVoice)
{
	// Damaged wave data is recorded; the voice made so far goes again.
	if (dynamic_cast<const CCExceptionFile*>(&_Ex))
		CDiskUtil::AddCorrupt(2);
	if (_hVoice != -1)
		Voice_Destroy(_hVoice);
	return -1;
}

// Ties buffer, voice record and channel slot together under a new handle. The caller must hold
// m_VoiceLock, because the streaming thread walks the same lists, and should finish with the
// returned record before giving the lock back.
CSC_Voice& CSoundContext_DSound::AttachVoice(int _iVoice, int _hChn, int _iSlot, CDS_Buffer* _pBuffer, fp32 _Frequency,
	int _Priority, fp32 _Volume)
{
	if (m_lpVoiceBuffers[size_t(_iVoice)])
	{
		MRTC_AssertReport("This should not happen, migth have worked before, but now we area threaded and smartptrs are removed");
		m_lpReleasedBuffers.push_back(m_lpVoiceBuffers[size_t(_iVoice)]);
	}
	m_lpVoiceBuffers[size_t(_iVoice)] = _pBuffer;
	_pBuffer->m_iVoice = _iVoice;
	m_lspChannels[_hChn]->m_liVoices[_iSlot] = _iVoice;
	CSC_Voice& Voice = m_lVoices[_iVoice];
	// The record is reset to its defaults first, so flags, distances and position of the voice
	// that used this index before do not carry over.
	Voice = CSC_Voice();
	Voice.m_hVoice = GetNewVoiceHandle();
	Voice.m_Frequency = _Frequency;
	Voice.m_Priority = _Priority;
	Voice.m_iChannel = _hChn;
	Voice.m_Volume = _Volume;
	Voice.m_StartTime = GetTime();
	return Voice;
}

// Both create methods follow the same order: find a free voice index and channel slot, make the
// buffer, attach it under the voice lock, then play it. Nothing is attached until the buffer
// exists, so the early returns of -1 leave no half-made voice.
int CSoundContext_DSound::Voice_Create(int _hChn, int _WaveID, int _Priority, fp32 _Pitch, fp32 _Volume, fp32 _Pan,
	bool _bLoop, bool _bPrefill, bool _bStartPaused)
{
	if (!m_spDevice || _hChn < 0 || _hChn >= m_lspChannels.Len())
		return -1;
	MSCOPE(Voice_Create, IGNORE);
	int hVoice = -1;
	try
	{
		const int iVoice = GetFreeVoice(_hChn);
		if (iVoice < 0)
		{
			LogToSystemLog("Out of voices.");
			return -1;
		}
		const int iSlot = GetFreeChannelVoiceSlot(_hChn);
		if (iSlot < 0)
			ThrowError("Voice_Create", "Internal error.");
		// Holds the pitch factor going in and the playback frequency in Hz once CreateVoiceBuffer
		// has returned.
		fp32 Frequency = _Pitch;
		CDS_Buffer* pBuffer = CreateVoiceBuffer(_WaveID, false, _bLoop, Frequency, _bPrefill);
		if (!pBuffer)
			return -1;
		CSC_Channel* pChn = m_lspChannels[_hChn];
		{
			// The lock covers just the attach. The buffer was created, and perhaps filled, before
			// the streaming thread could find it in the list.
			MRTC_ScopedLock Lock(m_VoiceLock);
			CSC_Voice& Voice = AttachVoice(iVoice, _hChn, iSlot, pBuffer, Frequency, _Priority, _Volume);
			hVoice = Voice.m_hVoice;
			Voice.m_Pan = _Pan;
		}
		MSCOPE(Play, IGNORE);
		// The voice record keeps the frequency without the channel's pitch; the product is formed
		// for the device alone. A 22050 Hz voice on a channel with pitch 2.0 starts at 44100 Hz.
		pBuffer->Play(int(Frequency * pChn->m_Pitch), pChn->m_Volume * _Volume, _Pan, _bLoop, _bStartPaused);
		return hVoice;
	}
	catch (const CCException& _Ex)
	{
		return VoiceCreateFailed(_Ex, hVoice);
	}
}

int CSoundContext_DSound::Voice_Create3D(int _hChn, int _WaveID, int _Priority, fp32 _Pitch, fp32 _Volume,
	const CVec3Dfp32& _Origin, const CVec3Dfp32& _Velocity, bool _bLoop, bool _bPrefill, bool _bStartPaused)
{
	if (!m_spDevice || _hChn < 0 || _hChn >= m_lspChannels.Len())
		return -1;
	MSCOPE(Voice_Create3D, IGNORE);
	int hVoice = -1;
	try
	{
		int iVoice;
		{
			MSCOPE(GetFreeVoice, IGNORE);
			iVoice = GetFreeVoice(_hChn);
		}
		if (iVoice < 0)
			return -1;
		int iSlot;
		{
			MSCOPE(GetFreeChannelVoiceSlot, IGNORE);
			iSlot = GetFreeChannelVoiceSlot(_hChn);
		}
		if (iSlot < 0)
			ThrowError("Voice_Create3D", "Internal error.");
		fp32 Frequency = _Pitch;
		CDS_Buffer* pBuffer;
		{
			MSCOPE(DS_CreateBuffer, IGNORE);
			pBuffer = CreateVoiceBuffer(_WaveID, m_bUse3D != 0, _bLoop, Frequency, _bPrefill);
		}
		if (!pBuffer)
			return -1;
		// STATE_3D is tested on the buffer, not m_bUse3D, because CreateVoiceBuffer may have
		// fallen back to 2D for stereo waves or a missing template.
		if (pBuffer->GetState() & CDS_Buffer::STATE_3D)
		{
			MSCOPE(Make3D, IGNORE);
			try
			{
				pBuffer->Make3D();
			}
			catch (...)
			{
				// The buffer is not attached yet and hVoice is still -1, so VoiceCreateFailed
				// would not find it. Stream and buffer must be given back here.
				CSCC_StreamedVoiceInfo* pStream = pBuffer->m_pStream;
				pBuffer->m_pStream = nullptr;
				if (pStream)
					StreamedVoice_Close(pStream);
				delete pBuffer;
				throw;
			}
		}
		CSC_Channel* pChn = m_lspChannels[_hChn];
		{
			MRTC_ScopedLock Lock(m_VoiceLock);
			MSCOPE(GetNewVoiceHandle, IGNORE);
			CSC_Voice& Voice = AttachVoice(iVoice, _hChn, iSlot, pBuffer, Frequency, _Priority, _Volume);
			hVoice = Voice.m_hVoice;
			// The 3D flag is set even for a buffer without device 3D. It makes UpdatePositional
			// handle the voice and keeps Voice_SetVolume from writing to the buffer directly.
			Voice.m_Flags = CSC_VOICE_FLAGS_3D;
			Voice.m_Pan = 0.0f;
			Voice.m_Origin = _Origin;
			Voice.m_Velocity = _Velocity;
		}
		// A positional voice's volume and pan come from the positional update that Play
		// runs before it starts the buffer.
		MSCOPE(Play, IGNORE);
		pBuffer->Play(int(Frequency * pChn->m_Pitch), 0.0f, 0.0f, _bLoop, _bStartPaused);
		return hVoice;
	}
	catch (const CCException& _Ex)
	{
		return VoiceCreateFailed(_Ex, hVoice);
	}
}

// The order matters: take the buffer out of the lists, stop it, detach and close its stream, and
// then queue it for deletion. A handle that no longer maps to a voice is ignored, so destroying
// twice does no harm.
void CSoundContext_DSound::Voice_Destroy(int _hVoice)
{
	const int iVoice = GetVoiceIndex(_hVoice);
	if (iVoice < 0)
		return;
	CDS_Buffer* pBuffer;
	{
		// Closing the stream lock and clearing the slot happen under the same lock that
		// UpdateVoices holds while it picks a buffer. A refill already running is not interrupted;
		// it goes on with the read lock it took.
		MRTC_ScopedLock Lock(m_VoiceLock);
		pBuffer = (size_t(iVoice) < m_lpVoiceBuffers.size()) ? m_lpVoiceBuffers[size_t(iVoice)] : nullptr;
		// The voice-streaming thread no longer refills the buffer.
		if (pBuffer)
		{
			pBuffer->m_StreamLock.SetClosed();
			pBuffer->m_iVoice = -1;
			m_lpVoiceBuffers[size_t(iVoice)] = nullptr;
		}
		FreeVoiceRecord(iVoice);
	}
	if (!pBuffer)
		return;
	try
	{
		pBuffer->Stop();
	}
	catch (const CCException&)
	{
		// A buffer the device cannot stop is released all the same.
	}
	CSCC_StreamedVoiceInfo* pStream;
	{
		// SetData reads m_pStream and takes the voice's read lock under this same lock. So a
		// refill either already holds the stream or finds null and returns. The close itself runs
		// after the lock is given back.
		MRTC_ScopedLock Lock(GetDeleteVioceInfoLock());
		pStream = pBuffer->m_pStream;
		pBuffer->m_pStream = nullptr;
	}
	if (pStream)
		StreamedVoice_Close(pStream);
	// The buffer is queued and not deleted, because the streaming thread may still be inside
	// SetData with this pointer. Refresh and Wave_PrecacheFlush call DeleteReleasedBuffers for the
	// queue.
	MRTC_ScopedLock Lock(m_VoiceLock);
	m_lpReleasedBuffers.push_back(pBuffer);
}

// An index out of range or a slot without a buffer counts as not playing, and Refresh then
// destroys such a voice.
bool CSoundContext_DSound::Voice_IsPlayingByIndex(int _iVoice)
{
	MRTC_ScopedLock Lock(m_VoiceLock);
	CDS_Buffer* pBuffer = (_iVoice >= 0 && size_t(_iVoice) < m_lpVoiceBuffers.size()) ? m_lpVoiceBuffers[size_t(_iVoice)] : nullptr;
	return pBuffer && pBuffer->IsPlaying();
}

// The pointer stays usable for as long as the caller holds m_VoiceLock, which Voice_Destroy needs
// to take the buffer out. A non-null result also proves the voice index valid, so the setters
// index m_lVoices without testing it again.
CDS_Buffer* CSoundContext_DSound::GetVoiceBuffer(int _hVoice)
{
	const int iVoice = GetVoiceIndex(_hVoice);
	if (iVoice < 0 || size_t(iVoice) >= m_lpVoiceBuffers.size())
		return nullptr;
	return m_lpVoiceBuffers[size_t(iVoice)];
}

// ---------------------------------------------------------------------------------
// Voice setters
// ---------------------------------------------------------------------------------
void CSoundContext_DSound::Voice_SetPitch(int _hVoice, fp32 _Pitch)
{
	// The factor applies to the frequency stored at creation, not to the current one, so calls do
	// not add up: 2.0 followed by 1.0 brings a 22050 Hz voice back to 22050.
	MRTC_ScopedLock Lock(m_VoiceLock);
	if (CDS_Buffer* pBuffer = GetVoiceBuffer(_hVoice))
		pBuffer->SetFrequency(int(m_lVoices[GetVoiceIndex(_hVoice)].m_Frequency * _Pitch));
}

void CSoundContext_DSound::Voice_SetVolume(int _hVoice, fp32 _Volume)
{
	MRTC_ScopedLock Lock(m_VoiceLock);
	const int iVoice = GetVoiceIndex(_hVoice);
	if (iVoice < 0)
		return;
	CSC_Voice& Voice = m_lVoices[iVoice];
	Voice.m_Volume = _Volume;
	CDS_Buffer* pBuffer = GetVoiceBuffer(_hVoice);
	// The buffer of a positional voice is left alone, since a direct write would drop the distance
	// attenuation. UpdatePositional picks up the stored volume on its next run.
	if (pBuffer && !(Voice.m_Flags & CSC_VOICE_FLAGS_3D))
		pBuffer->SetVolume(_Volume * GetChannelVolume(iVoice));
}

void CSoundContext_DSound::Voice_SetPan(int _hVoice, fp32 _Pan)
{
	MRTC_ScopedLock Lock(m_VoiceLock);
	const int iVoice = GetVoiceIndex(_hVoice);
	if (iVoice < 0)
		return;
	m_lVoices[iVoice].m_Pan = _Pan;
	if (CDS_Buffer* pBuffer = GetVoiceBuffer(_hVoice))
		pBuffer->SetPan(_Pan);
}

void CSoundContext_DSound::Voice_Play(int _hVoice)
{
	MRTC_ScopedLock Lock(m_VoiceLock);
	if (CDS_Buffer* pBuffer = GetVoiceBuffer(_hVoice))
		pBuffer->Resume();
}

void CSoundContext_DSound::Voice_Pause(int _hVoice)
{
	MRTC_ScopedLock Lock(m_VoiceLock);
	if (CDS_Buffer* pBuffer = GetVoiceBuffer(_hVoice))
		pBuffer->Pause();
}

// The position is just recorded; the device hears of it when UpdatePositional next runs, as it
// does in Refresh. Velocity and attenuation below work the same way.
void CSoundContext_DSound::Voice_SetOrigin(int _hVoice, const CVec3Dfp32& _Origin)
{
	MRTC_ScopedLock Lock(m_VoiceLock);
	if (GetVoiceBuffer(_hVoice))
		m_lVoices[GetVoiceIndex(_hVoice)].m_Origin = _Origin;
}

void CSoundContext_DSound::Voice_SetVelocity(int _hVoice, const CVec3Dfp32& _Velocity)
{
	MRTC_ScopedLock Lock(m_VoiceLock);
	if (GetVoiceBuffer(_hVoice))
		m_lVoices[GetVoiceIndex(_hVoice)].m_Velocity = _Velocity;
}

void CSoundContext_DSound::Voice_SetAttenuation(int _hVoice, fp32 _MinDist, fp32 _MaxDist)
{
	MRTC_ScopedLock Lock(m_VoiceLock);
	if (GetVoiceBuffer(_hVoice))
	{
		CSC_Voice& Voice = m_lVoices[GetVoiceIndex(_hVoice)];
		Voice.m_MinDist = _MinDist;
		Voice.m_MaxDist = _MaxDist;
	}
}

// All five values change under one lock, so UpdatePositional cannot see a new origin with old
// distances. The pan distances and scales are not among them and keep their values.
void CSoundContext_DSound::Voice_Set3DParams(int _hVoice, const CVec3Dfp32& _Origin, const CVec3Dfp32& _Velocity,
	fp32 _Volume, fp32 _MinDist, fp32 _MaxDist)
{
	MRTC_ScopedLock Lock(m_VoiceLock);
	if (GetVoiceBuffer(_hVoice))
	{
		CSC_Voice& Voice = m_lVoices[GetVoiceIndex(_hVoice)];
		Voice.m_Volume = _Volume;
		Voice.m_Origin = _Origin;
		Voice.m_Velocity = _Velocity;
		Voice.m_MinDist = _MinDist;
		Voice.m_MaxDist = _MaxDist;
	}
}

// ---------------------------------------------------------------------------------
// The positional law
// ---------------------------------------------------------------------------------
void CSoundContext_DSound::UpdatePositional(int _iVoice, bool _bImmediate)
{
	// Two ways lead to the result. With a device 3D interface, position, distances and velocity
	// are handed over and only the volume is worked out here; without one, both volume and pan are
	// computed from the position relative to the listener.
	MRTC_ScopedLock Lock(m_VoiceLock);
	if (_iVoice < 0 || _iVoice >= m_lVoices.Len() || size_t(_iVoice) >= m_lpVoiceBuffers.size())
		return;
	const CSC_Voice& Voice = m_lVoices[_iVoice];
	CDS_Buffer* pBuffer = m_lpVoiceBuffers[size_t(_iVoice)];
	if (Voice.m_hVoice == -1 || !(Voice.m_Flags & CSC_VOICE_FLAGS_3D) || !pBuffer)
		return;
	const CVec3Dfp32 p = Voice.m_Origin;
	CVec3Dfp32 l;
	if (pBuffer->m_sp3D)
	{
		pBuffer->Set3DOrigin(p, _bImmediate);
		pBuffer->SetDistances(Voice.m_MinDist, Voice.m_MaxDist, _bImmediate);
		pBuffer->Set3DVelocity(Voice.m_Velocity, _bImmediate);
		p.MultiplyMatrix(m_InvListenerMatrix, l);
		// d is the distance as a share of the maximum. Up to 0.7 the volume is left to the
		// device's own law; from there it fades linearly to zero at 1.0. At 0.85 the factor is 1 -
		// 0.15 * 3.3333, about 0.5.
		const fp32 d = l.Length() / Voice.m_MaxDist;
		fp32 Volume = GetChannelVolume(_iVoice) * Voice.m_Volume;
		if (d > 1.0f)
			Volume = 0.0f;
		else if (d > 0.7f)
			Volume *= fp32(1.0 - (fp64(d) - 0.7) * 3.3333332008785725);
		pBuffer->SetVolume(Volume);
		return;
	}
	p.MultiplyMatrix(m_InvListenerMatrix, l);
	const fp32 Dist = l.Length();
	fp32 v = Voice.m_Volume;
	if (Dist > Voice.m_MaxDist)
		v = 0.0f;
	else if (Voice.m_MinDist < Dist)
	{
		// The fall-off is the square of a linear ramp: with distances 100 and 500, a voice at 300
		// has f = 0.5 and plays at a quarter of its volume. The lower limit of 1 avoids a division
		// by zero when both distances are equal.
		const fp32 f = 1.0f - (Dist - Voice.m_MinDist) / std::max(1.0f, Voice.m_MaxDist - Voice.m_MinDist);
		v *= f * f;
	}
	// The pan scale moves linearly from the near to the far value between the two pan distances
	// and is constant outside them. With scales 0.2 and 1.0, halfway gives 0.6.
	fp32 s;
	if (Dist > Voice.m_FarPanDist)
		s = Voice.m_FarPanScale;
	else if (Dist > Voice.m_NearPanDist)
		s = Voice.m_NearPanScale + (Dist - Voice.m_NearPanDist) / std::max(1.0f, Voice.m_FarPanDist - Voice.m_NearPanDist) *
									   (Voice.m_FarPanScale - Voice.m_NearPanScale);
	else
		s = Voice.m_NearPanScale;
	fp32 Pan = 0.0f;
	// The pan is the sideways share of the distance: a position of (-3, 0, 4) has distance 5 and
	// pan 0.6. The test above keeps a source at the listener, or straight along the remaining
	// axis, at the centre and rules out a division by zero.
	if (l.k[0] * l.k[0] + l.k[2] * l.k[2] > 0.0f)
		Pan = -l.k[0] / Dist;
	// Inside the minimum distance the pan shrinks towards the centre, so a source passing through
	// the listener does not jump from one side to the other. The divisor is above zero here,
	// because Dist is not negative.
	if (Dist < Voice.m_MinDist)
		Pan *= Dist / Voice.m_MinDist;
	pBuffer->SetVolume(GetChannelVolume(_iVoice) * v);
	pBuffer->SetPan(Pan * s);
}

// ---------------------------------------------------------------------------------
// Precaching
// ---------------------------------------------------------------------------------
void CSoundContext_DSound::Wave_Precache(int _WaveID)
{
	if (!m_spDevice || _WaveID < 0)
		return;
	{
		MSCOPE(CSoundContext_Dolphin::Wave_Precache, SCDolphin);
		MRTC_Trace("CSoundContext_DSound::Wave_Precache, Wave ID = %d\n", _WaveID);
		CStaticVoice* pVoice = nullptr;
		try
		{
			CWaveData Loaded;
			m_spWaveContext->GetWaveLoadedData(_WaveID, Loaded);
			// Waves marked for streaming get no static voice, and a wave that has one already is
			// not loaded a second time.
			if (!Loaded.GetStream() && !FindStaticVoice(_WaveID))
			{
				pVoice = new CStaticVoice(this, _WaveID);
				// The voice is entered in the hash and the list before its data is loaded, so a
				// failed load has to remove it again through DeleteStaticVoice.
				m_StaticVoiceHash[_WaveID] = pVoice;
				m_lpStaticVoices.push_back(pVoice);
				pVoice->m_nFrames = Loaded.m_A;
				pVoice->m_FormatWord = Loaded.m_B;
				// The decoded size is unsigned and 64 bits wide, so it is capped at the largest
				// value the signed 32-bit field can hold.
				pVoice->m_Size = int32(std::min<uint64>(Loaded.GetDecodedSize(), 0x7FFFFFFF));
				spCSCC_CodecStream spStream = m_spWaveContext->OpenStream(_WaveID);
				if (!spStream)
					DeleteStaticVoice(pVoice);
				else
				{
					MRTC_Trace("CSoundContext_DSound::Wave_Precache, loading...\n");
					pVoice->LoadVoice(spStream);
				}
			}
		}
		catch (const CCException&)
		{
			// The lookup confirms that the voice is still the registered one before it is deleted.
			// The exception ends here, so a wave that cannot be loaded does not stop the
			// precaching; the base class call below still runs.
			if (pVoice && FindStaticVoice(_WaveID) == pVoice)
				DeleteStaticVoice(pVoice);
		}
	}
	CSoundContextCoreStreaming::Wave_Precache(_WaveID);
}

void CSoundContext_DSound::Wave_PrecacheFlush()
{
	CSoundContextCoreStreaming::Wave_PrecacheFlush();
	{
		// Voices playing from static data go first, since their buffers refer to the static voices
		// that may be deleted below. Voice_Destroy takes m_VoiceLock again while it is held here,
		// so the lock must allow nesting on one thread.
		MRTC_ScopedLock Lock(m_VoiceLock);
		for (size_t i = 0; i < m_lpVoiceBuffers.size(); i++)
			if (m_lpVoiceBuffers[i] && m_lpVoiceBuffers[i]->m_pStaticSource && int(i) < m_lVoices.Len())
				Voice_Destroy(m_lVoices[int(i)].m_hVoice);
	}
	// The destroyed buffers are released before the static voices they were created from.
	DeleteReleasedBuffers(false);
	std::vector<CStaticVoice*> lpGone;
	for (CStaticVoice* pVoice : m_lpStaticVoices)
		if (!(m_spWaveContext->GetWaveIDFlag(pVoice->m_WaveID) & CWC_WAVEIDFLAGS_PRECACHE))
			lpGone.push_back(pVoice);
	// The voices without the precache flag were gathered in a list of their own, so nothing is
	// deleted while m_lpStaticVoices is being walked.
	for (CStaticVoice* pVoice : lpGone)
		DeleteStaticVoice(pVoice);
}

// ---------------------------------------------------------------------------------
// Listener
// ---------------------------------------------------------------------------------
void CSoundContext_DSound::Listen_SetDistanceFactor(fp32 _Factor)
{
	if (_Factor == m_DistanceFactor)
		return;
	m_DistanceFactor = _Factor;
	if (m_spListener)
		m_spListener->SetDistanceFactor(_Factor);
}

void CSoundContext_DSound::Listen_SetMatrix(const CMat4Dfp32& _Matrix)
{
	{
		// Both matrices change under the voice lock, because UpdatePositional reads the inverse to
		// bring voice positions into listener space. This happens without a device listener too,
		// as the computed volume and pan depend on it.
		MRTC_ScopedLock Lock(m_VoiceLock);
		m_ListenerMatrix = _Matrix;
		_Matrix.InverseOrthogonal(m_InvListenerMatrix);
	}
	if (!m_spListener)
		return;
	m_spListener->SetMatrix(_Matrix);
	const fp64 Now = GetClock();
	const fp64 Seconds = Now - m_ListenerTime;
	const CVec3Dfp32 Pos(_Matrix.k[3][0], _Matrix.k[3][1], _Matrix.k[3][2]);
	// Two matrices at the same instant give no velocity rather than an infinite one.
	CVec3Dfp32 Velocity(0.0f, 0.0f, 0.0f);
	// Velocity is the change of position over the clock time since the last matrix: from x = 100
	// to x = 103 in 0.05 s is 60 units per second. A clock that went backwards gives zero as well.
	if (Seconds > 0.0)
		Velocity = CVec3Dfp32(fp32((Pos.k[0] - m_ListenerLastPos.k[0]) / Seconds), fp32((Pos.k[1] - m_ListenerLastPos.k[1]) / Seconds),
			fp32((Pos.k[2] - m_ListenerLastPos.k[2]) / Seconds));
	m_ListenerLastPos = Pos;
	m_ListenerTime = Now;
	Listen_SetVelocity(Velocity);
}

void CSoundContext_DSound::Listen_SetVelocity(const CVec3Dfp32& _Velocity)
{
	// An unchanged velocity is not sent to the device again; a listener at rest costs nothing
	// here.
	if (_Velocity.k[0] == m_ListenerVelocity.k[0] && _Velocity.k[1] == m_ListenerVelocity.k[1] &&
		_Velocity.k[2] == m_ListenerVelocity.k[2])
		return;
	m_ListenerVelocity = _Velocity;
	if (m_spListener)
		m_spListener->SetVelocity(_Velocity);
}

void CSoundContext_DSound::SetGlobalPitch(fp32 _Pitch)
{
	// Channels with an empty voice list are free slots and are skipped.
	for (int i = 0; i < m_lspChannels.Len(); i++)
		if (m_lspChannels[i]->m_liVoices.Len() > 0)
			Chn_SetPitch(i, _Pitch);
}

// ---------------------------------------------------------------------------------
// Refresh
// ---------------------------------------------------------------------------------
void CSoundContext_DSound::Refresh()
{
	// m_RefreshDepth stops a Refresh that is called from within Refresh.
	if (!m_spDevice || m_RefreshDepth)
		return;
	m_RefreshDepth = 1;
	try
	{
		CSoundContextCoreStreaming::Refresh();
		// Releases the buffers that Voice_Destroy queued since the last call.
		DeleteReleasedBuffers(false);

		// One pass over the voices in use: update the position, then destroy those that have
		// stopped. Position, distances and velocity are passed as deferred, so the single commit
		// at the end makes them take effect together.
		auto UpdateVoicesAndCommit = [this]() {
			MRTC_ScopedLock Lock(m_VoiceLock);
			for (int i = 0; i < m_lVoices.Len(); i++)
			{
				if (m_lVoices[i].m_hVoice == -1)
					continue;
				UpdatePositional(i, false);
				if (!Voice_IsPlayingByIndex(i))
					Voice_Destroy(m_lVoices[i].m_hVoice);
			}
			if (m_spListener)
				m_spListener->CommitDeferredSettings();
		};

		void* hWnd = GetMainWindow();
		if (hWnd != m_hWnd)
		{
			LogToSystemLog("(CSoundContext_DSound::Refresh) Reinitializing for hWnd switch...");
			try
			{
				// Voices the game paused stay paused: only those playing are paused and
				// resumed around the switch.
				std::vector<CDS_Buffer*> lpPaused;
				{
					// The list is gathered under the voice lock, but the lock is given back before
					// the device work below and taken again for the resume.
					MRTC_ScopedLock Lock(m_VoiceLock);
					for (CDS_Buffer* pBuffer : m_lpVoiceBuffers)
						if (pBuffer && !(pBuffer->GetState() & CDS_Buffer::STATE_PAUSED))
						{
							pBuffer->Pause();
							lpPaused.push_back(pBuffer);
						}
				}
				DeletePrimary();
				DS_SethWnd(hWnd);
				MRTC_ScopedLock Lock(m_VoiceLock);
				for (CDS_Buffer* pBuffer : lpPaused)
					pBuffer->Resume();
			}
			catch (const CCException&)
			{
				LogToSystemLog("(CSoundContext_DSound::Refresh) Exception during initialization.");
			}
			catch (const std::exception&)
			{
				LogToSystemLog("(CSoundContext_DSound::Refresh) Hardware-exception during initialization.");
			}
			// The voices are updated after a failed switch too, as both handlers above fall
			// through to here.
			UpdateVoicesAndCommit();
			LogToSystemLog("(CSoundContext_DSound::Refresh) Reinitializing complete.");
			// This branch returns early, so the guard is cleared here as well; otherwise later
			// calls would return at the top.
			m_RefreshDepth = 0;
			return;
		}

		const fp64 Start = GetClock();
		UpdateVoicesAndCommit();
		const fp64 Seconds = GetClock() - Start;
		// The time is plotted in seconds on the graph's range of 0 to 0.01, so a pass of 2 ms
		// reaches a fifth of it.
		if (m_spPerfGraph)
			m_spPerfGraph->Plot(fp32(Seconds), CPixel32(0xFFFF4000));
	}
	catch (const CCException&)
	{
		m_RefreshDepth = 0;
		throw;
	}
	m_RefreshDepth = 0;
}

// ---------------------------------------------------------------------------------
// Debug text
// ---------------------------------------------------------------------------------
fp64 CSoundContext_DSound::CLoadMeter::Sample(fp64 _ThreadSeconds, fp64 _WallSeconds)
{
	// A difference needs two readings. After a failed one (-1), the next good reading just sets a
	// new base and the stored samples stay as they are.
	if (_ThreadSeconds >= 0.0 && m_LastThread >= 0.0)
	{
		// A counter that went back, such as that of a newly started thread, counts as no time
		// instead of a negative share.
		m_lThread[m_iNext] = std::max(0.0, _ThreadSeconds - m_LastThread);
		m_lWall[m_iNext] = std::max(0.0, _WallSeconds - m_LastWall);
		m_iNext = (m_iNext + 1) % 64;
	}
	m_LastThread = _ThreadSeconds;
	m_LastWall = _WallSeconds;
	fp64 Thread = 0.0, Wall = 0.0;
	for (int i = 0; i < 64; i++)
	{
		Thread += m_lThread[i];
		Wall += m_lWall[i];
	}
	// The load is the sum over the last 64 samples, not the latest one, which smooths out the
	// coarse thread clock. With 0.128 s of thread time in 1.024 s of wall time the result is 12.5
	// percent.
	return Wall > 0.0 ? 100.0 * Thread / Wall : 0.0;
}

const char** CSoundContext_DSound::GetDebugStrings()
{
	// The line pointers are set up on the first call and point into m_lDebugText, so that buffer
	// must not be resized afterwards. The last entry is null and ends the list. Callers get the
	// same array back with the text rewritten, so a line they want to keep must be copied.
	if (m_lDebugText.empty())
	{
		m_lDebugText.assign(size_t(DEBUG_LINES - 1) * DEBUG_LINE_SIZE, 0);
		for (int i = 0; i < DEBUG_LINES - 1; i++)
			m_lpDebugLines[i] = m_lDebugText.data() + size_t(i) * DEBUG_LINE_SIZE;
		m_lpDebugLines[DEBUG_LINES - 1] = nullptr;
	}
	auto Line = [this](int _i) { return m_lDebugText.data() + size_t(_i) * DEBUG_LINE_SIZE; };
	auto Put = [&](int _i, const CStr& _Text) {
		// The text goes through "%s", so a percent sign in a load figure or a wave name is printed
		// as it stands. Text that is too long is cut at the line size.
		snprintf(Line(_i), DEBUG_LINE_SIZE, "%s", _Text.Str() ? _Text.Str() : "");
	};

	// The wall clock of the load meters is the engine's own, not the injected one:
	// thread times are real.
	const fp64 Wall = MRTC_GetTimeSeconds();
	const fp64 StreamLoad = m_StreamLoad.Sample(ThreadCpuSeconds(m_pStreamContext->Thread_GetHandle()), Wall);
	const fp64 VoiceLoad = m_VoiceLoad.Sample(ThreadCpuSeconds(Thread_GetHandle()), Wall);
	Put(0, CStr("Stream thread: %03.2lf %%", StreamLoad));
	Put(1, CStr("Voice thread : %03.2lf %%", VoiceLoad));
	Put(2, CStr("ThreadDelay max: %03.2lf ms", m_ThreadDelayMax * 1000.0));
	Put(3, CStr("UpdateVoices max: %03.2lf ms", m_UpdateTimeMax * 1000.0));
	Put(4, CStr(""));

	int iLine = 5;
	{
		MRTC_ScopedLock Lock(m_VoiceLock);
		for (size_t i = 0; i < m_lpVoiceBuffers.size() && iLine < 5 + DEBUG_MAX_VOICE_LINES; i++)
		{
			CDS_Buffer* pBuffer = m_lpVoiceBuffers[i];
			if (!pBuffer)
				continue;
			// SetData changes the running totals under this lock, so the figures of one line
			// belong together. It is taken inside the voice lock, and the usage lock below inside
			// both; keep that order.
			MRTC_ScopedLock BufferLock(pBuffer->m_BufferLock);
			const uint32 State = pBuffer->GetState();
			const int Loop = (State & CDS_Buffer::STATE_LOOP) ? 1 : 0;
			const int Ended = (State & CDS_Buffer::STATE_ENDED) ? 1 : 0;
			const int Freq = pBuffer->GetFrequency();
			if (pBuffer->m_pStaticSource)
			{
				Put(iLine++, CStr("St %-16s Vol %1.1f Pitch %5df Loop %d W %d",
								 WaveName(m_spWaveContext, pBuffer->m_pStaticSource->m_WaveID).Str(), pBuffer->m_Volume, Freq, Loop,
								 Ended));
				continue;
			}
			CSCC_StreamedVoiceInfo* pStream = pBuffer->m_pStream;
			if (!pStream)
				continue;
			// The lower limit of 1 keeps the divisions below valid when the frame size or the
			// frequency is zero.
			const fp64 BytesPerSec = std::max(1.0, fp64(pBuffer->GetFrameBytes()) * fp64(Freq));
			const CStr Name = WaveName(m_spWaveContext, pStream->m_WaveID);
			// Milliseconds of data that lie ahead of the device's write cursor: 17640 bytes at
			// 176400 bytes per second are 100 ms.
			const fp64 Buffered = fp64(pBuffer->m_Delivered - pBuffer->m_WriteTotal) * 1000.0 / BytesPerSec;
			const fp64 Underrun = fp64(pBuffer->m_LargestUnderrun) * 1000.0 / BytesPerSec;
			if (pStream->m_pCacheEntry)
				Put(iLine++, CStr("C %-16s P %2.3f B %2.3f ms S %2.3f ms Vol %1.1f Pitch %5df Loop %d W %d", Name.Str(),
								 fp64(pBuffer->m_PlayTotal) / BytesPerSec, Buffered, Underrun, pBuffer->m_Volume, Freq, Loop, Ended));
			else
			{
				int64 Length = 0;
				if (pStream->m_pUsage)
				{
					MRTC_ScopedLock UsageLock(pStream->m_pUsage->m_Lock);
					Length = pStream->m_pUsage->m_Size;
				}
				// The play total keeps growing when a voice loops, so the position within the
				// stream is the remainder: a total of 250000 bytes in a stream of 100000 shows as
				// 50000. An unknown length shows the total itself.
				const int64 Played = Length > 0 ? pBuffer->m_PlayTotal % Length : pBuffer->m_PlayTotal;
				const fp64 StreamBuffered = fp64(pStream->GetRingHeld()) * 1000.0 / BytesPerSec;
				Put(iLine++, CStr("S %-16s P %2.3f B %2.3f ms SB %2.3f ms S %2.3f ms Vol %1.1f Pitch %5df Loop %d W %d",
								 Name.Str(), fp64(Played) / BytesPerSec, Buffered, StreamBuffered, Underrun, pBuffer->m_Volume, Freq,
								 Loop, Ended));
			}
		}
	}
	// Lines not used this time are emptied, or the text of voices from an earlier call would
	// remain.
	for (; iLine < DEBUG_LINES - 1; iLine++)
		Line(iLine)[0] = 0;
	return m_lpDebugLines;
}

// ---------------------------------------------------------------------------------
// Console
// ---------------------------------------------------------------------------------
void CSoundContext_DSound::Con_Use3D(int _Value)
{
	// Setting the current value again does nothing, which spares a restart of the sound device.
	if (_Value == m_bUse3D)
		return;
	if (CRegistry* pEnv = GetEnvironment())
		pEnv->SetKeyi("Snd_Use3D", _Value);
	// The environment key is written before the restart, so the new value is already in place when
	// the device starts. m_bUse3D is not assigned here.
	DS_Stop();
	DS_Start();
}

void CSoundContext_DSound::Con_Enable()
{
	// With a device present this does nothing, so enabling twice does not start it a second time.
	if (!m_spDevice)
		DS_Start();
}

void CSoundContext_DSound::Con_Disable()
{
	DS_Stop();
}

void CSoundContext_DSound::Con_Restart()
{
	DS_Stop();
	DS_Start();
}

// The _Cmd methods are the entry points registered with the script parser. They are registered as
// returning nothing, so the result argument stays unused.
void CSoundContext_DSound::Con_Use3D_Cmd(const CScriptArgs& _Args, NumStrValue&)
{
	Con_Use3D(_Args.GetInt(0));
}

void CSoundContext_DSound::Con_Enable_Cmd(const CScriptArgs&, NumStrValue&)
{
	Con_Enable();
}

void CSoundContext_DSound::Con_Disable_Cmd(const CScriptArgs&, NumStrValue&)
{
	Con_Disable();
}

void CSoundContext_DSound::Con_Restart_Cmd(const CScriptArgs&, NumStrValue&)
{
	Con_Restart();
}
