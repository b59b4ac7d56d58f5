// The sound context core: voice table, channels, voice allocation and stealing, and
// the precache statistics.
#include "Sound/MSoundContext_Core.h"

#include "Sound/MSFXDesc.h"
#include "Sound/MWaveContainer.h"
#include "Sound/MWaveContext.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Misc/MSubSystem.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"

// Keeps the table of voice records and the channels that refer to them by index, chooses which
// voice to reuse, and counts precached sound data; playback itself goes through virtual calls such
// as Voice_Play. Init sizes the voice table. Callers hold handles, which GetVoiceIndex looks up,
// while channel slots hold record indices, so FreeVoiceRecord has to clear both sides. Wave data
// and descriptions come from the registered wave context, which must exist before the constructor
// runs.
MRTC_IMPLEMENT_UNREGISTERED(CSoundContextCore, CSoundContext);

bool CSoundContextCore::ms_bSoundSysCreated = false;

// A slot of -1 is empty; otherwise it holds an index into the voice table, not a handle. A zero or
// negative count gives a channel without slots.
CSC_Channel::CSC_Channel(int _nSlots)
{
	m_liVoices.SetLen(_nSlots > 0 ? _nSlots : 0);
	for (int i = 0; i < m_liVoices.Len(); i++)
		m_liVoices[i] = -1;
}

// ---------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------
CSoundContextCore::CSoundContextCore()
	: m_NextVoiceHandle(1), m_PrecachedBytes(0), m_PrecachedSamples(0), m_RefreshDepth(0), m_bResourcesLog(false)
{
	m_ListenerMatrix.Unit();
	m_InvListenerMatrix.Unit();
	m_ListenerVelocity = CVec3Dfp32(0.0f, 0.0f, 0.0f);

	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.WAVECONTEXT");
	CWaveContext* pWC = dynamic_cast<CWaveContext*>(spObj.Get());
	if (!pWC)
		ThrowError("CSoundContextCore", "No wave-context object.");
	m_spWCIDInfo = new CSC_WCIDInfo(pWC->GetIDCapacity());
	if (!m_spWCIDInfo || m_spWCIDInfo->m_lEntries.Len() != pWC->GetIDCapacity())
		throw CCExceptionMemory(this, "CSoundContextCore", MRTC_LOCATION);
	// Throwing here leaves the flag of the living context alone, because the destructor, which
	// clears it, does not run for an object whose constructor threw.
	if (ms_bSoundSysCreated)
		ThrowError("CSoundContextCore", "Sound-system already created.");
	// The system is looked up before the flag is set: a constructor that fails after
	// setting it would leave every later context refused.
	ISystemServices* pSys = MSystem_GetServices();
	if (!pSys)
		ThrowError("CSoundContextCore", "No System object.");
	ms_bSoundSysCreated = true;
	m_spWaveContext = pWC;
	CRegistry* pEnv = pSys->GetEnvironment();
	// The key is looked up once, so adding it later has no effect on this context.
	m_bResourcesLog = pEnv && pEnv->FindChild("RESOURCES_LOG") != nullptr;
}

CSoundContextCore::~CSoundContextCore()
{
	ms_bSoundSysCreated = false;
	m_spWaveContext = nullptr;
	m_lVoices.Clear();
	m_lspChannels.Clear();
	m_spWCIDInfo = nullptr;
}

void CSoundContextCore::Create(CStr)
{
}

void CSoundContextCore::Init(int _nVoices)
{
	MSCOPE(CSoundContextCore::Init, SOUNDCONTEXT);
	// m_NextVoiceHandle is not reset along with the table, so handles given out before a second
	// Init match no voice created after it.
	m_lVoices.SetLen(_nVoices > 0 ? _nVoices : 0);
	for (int i = 0; i < m_lVoices.Len(); i++)
		m_lVoices[i] = CSC_Voice();
}

void CSoundContextCore::KillThreads()
{
}

CSC_WCIDInfo* CSoundContextCore::GetWCIDInfo()
{
	return m_spWCIDInfo.Get();
}

CRegistry* CSoundContextCore::GetEnvironment()
{
	// The result is null without a system object; the precache methods take that as logging
	// switched off.
	ISystemServices* pSys = MSystem_GetServices();
	return pSys ? pSys->GetEnvironment() : nullptr;
}

// ---------------------------------------------------------------------------------
// Channels
// ---------------------------------------------------------------------------------
CSC_Channel* CSoundContextCore::CheckChannel(int _hChn, const char* _pFunction)
{
	// An index can be in range and still hold a null channel, so both are tested; _pFunction puts
	// the calling method's name in the error.
	if (_hChn < 0 || _hChn >= m_lspChannels.Len() || !m_lspChannels[_hChn])
		ThrowError(_pFunction, "Invalid channel");
	return m_lspChannels[_hChn].Get();
}

void CSoundContextCore::Chn_SetVolume(int _hChn, fp32 _Volume)
{
	CSC_Channel* pChn = CheckChannel(_hChn, "Chn_SetVolume");
	pChn->m_Volume = _Volume;
	// Each voice's own volume is applied again under the new channel volume.
	for (int i = 0; i < pChn->m_liVoices.Len(); i++)
	{
		const int iVoice = pChn->m_liVoices[i];
		if (iVoice >= 0 && iVoice < m_lVoices.Len())
			Voice_SetVolume(m_lVoices[iVoice].m_hVoice, m_lVoices[iVoice].m_Volume);
	}
}

void CSoundContextCore::Chn_SetPitch(int _hChn, fp32 _Pitch)
{
	// Unlike the methods that use CheckChannel, this one indexes the list directly, so _hChn must
	// already be in range. A null channel or an unchanged pitch ends the call without touching the
	// voices.
	CSC_Channel* pChn = m_lspChannels[_hChn].Get();
	if (!pChn || pChn->m_Pitch == _Pitch)
		return;
	pChn->m_Pitch = _Pitch;
	for (int i = 0; i < pChn->m_liVoices.Len(); i++)
	{
		const int iVoice = pChn->m_liVoices[i];
		if (iVoice >= 0 && iVoice < m_lVoices.Len())
			Voice_SetPitch(m_lVoices[iVoice].m_hVoice, _Pitch);
	}
}

void CSoundContextCore::Chn_Play(int _hChn)
{
	CSC_Channel* pChn = CheckChannel(_hChn, "Chn_Play");
	for (int i = 0; i < pChn->m_liVoices.Len(); i++)
	{
		const int iVoice = pChn->m_liVoices[i];
		if (iVoice >= 0 && iVoice < m_lVoices.Len())
			Voice_Play(m_lVoices[iVoice].m_hVoice);
	}
}

void CSoundContextCore::Chn_Pause(int _hChn)
{
	CSC_Channel* pChn = CheckChannel(_hChn, "Chn_Pause");
	for (int i = 0; i < pChn->m_liVoices.Len(); i++)
	{
		const int iVoice = pChn->m_liVoices[i];
		if (iVoice >= 0 && iVoice < m_lVoices.Len())
			Voice_Pause(m_lVoices[iVoice].m_hVoice);
	}
}

void CSoundContextCore::Chn_DestroyVoices(int _hChn)
{
	CSC_Channel* pChn = CheckChannel(_hChn, "Chn_DestroyVoices");
	// Destroying a voice empties its slot: the slot is read before each call.
	for (int i = 0; i < pChn->m_liVoices.Len(); i++)
	{
		const int iVoice = pChn->m_liVoices[i];
		if (iVoice >= 0 && iVoice < m_lVoices.Len())
			Voice_Destroy(m_lVoices[iVoice].m_hVoice);
	}
}

void CSoundContextCore::SetGlobalPitch(fp32)
{
}

fp32 CSoundContextCore::GetChannelVolume(int _iVoice)
{
	if (_iVoice < 0 || _iVoice >= m_lVoices.Len())
		return 0.0f;
	const int iChn = m_lVoices[_iVoice].m_iChannel;
	if (iChn < 0 || iChn >= m_lspChannels.Len() || !m_lspChannels[iChn])
		return 0.0f;
	return m_lspChannels[iChn]->m_Volume;
}

// ---------------------------------------------------------------------------------
// Voices
// ---------------------------------------------------------------------------------
bool CSoundContextCore::Voice_IsPlaying(int _hVoice)
{
	const int iVoice = GetVoiceIndex(_hVoice);
	if (iVoice < 0)
		return false;
	return Voice_IsPlayingByIndex(iVoice);
}

fp32 CSoundContextCore::Voice_GetAmplitude(int)
{
	return 0.0f;
}

fp32 CSoundContextCore::Voice_GetTimeLeft(int)
{
	return 0.0f;
}

fp32 CSoundContextCore::Voice_GetLength(int)
{
	return 0.0f;
}

fp32 CSoundContextCore::SFX_GetLength(CSC_SFXDesc* _pDesc, int _iWave)
{
	if (!_pDesc)
		return 0.0f;
	const int WaveID = _pDesc->GetWaveId(_iWave);
	if (WaveID < 0)
		return 0.0f;
	CWaveData Data;
	m_spWaveContext->GetWaveLoadedData(WaveID, Data);
	// Frames over frames per second at the description's pitch (32 = normal speed).
	const fp64 Rate = fp64(Data.GetRate()) * fp64(_pDesc->m_Pitch) * 0.03125;
	// At 22050 frames per second, 44100 frames last 2 seconds with pitch 32 and 1 second with
	// pitch 64. A rate or pitch of 0 would divide by zero below, so the length is given as 0.
	if (Rate <= 0.0)
		return 0.0f;
	return fp32(fp64(Data.GetNumSamples()) / Rate);
}

fp64 CSoundContextCore::GetTime()
{
	return fp64(MRTC_SystemInfo::OS_Clock());
}

int CSoundContextCore::GetNewVoiceHandle()
{
	// Handles count up and do not follow the record's index, so an old handle does not reach the
	// next voice placed in the same record.
	return m_NextVoiceHandle++;
}

int CSoundContextCore::GetVoiceIndex(int _hVoice)
{
	// Free records carry the handle -1, so without this test a caller passing -1 for no voice
	// would be given a free record.
	if (_hVoice < 0)
		return -1;
	for (int i = 0; i < m_lVoices.Len(); i++)
		if (m_lVoices[i].m_hVoice == _hVoice)
			return i;
	return -1;
}

int CSoundContextCore::GetChannelByVoiceHandle(int _hVoice)
{
	const int iVoice = GetVoiceIndex(_hVoice);
	return iVoice < 0 ? -1 : m_lVoices[iVoice].m_iChannel;
}

int CSoundContextCore::GetChannelByVoiceIndex(int _iVoice)
{
	return m_lVoices[_iVoice].m_iChannel;
}

void CSoundContextCore::FreeVoiceRecord(int _iVoice)
{
	// The channel is read first, since resetting the record below loses it. A slot left with this
	// index would go on pointing at whatever voice takes the record next, and calls on the old
	// channel would then act on that voice.
	const int iChn = m_lVoices[_iVoice].m_iChannel;
	if (iChn >= 0 && iChn < m_lspChannels.Len())
	{
		TList_Vector<int32>& liSlots = m_lspChannels[iChn]->m_liVoices;
		for (int i = 0; i < liSlots.Len(); i++)
			if (liSlots[i] == _iVoice)
				liSlots[i] = -1;
	}
	m_lVoices[_iVoice] = CSC_Voice();
}

// Returns the index of a record ready for a new voice, or -1. The index is not entered in the
// channel here; GetFreeChannelVoiceSlot finds a slot for it. Stealing stays within the channel:
// with a slot open but the whole table in use, the answer is -1, even if other channels hold
// voices of lower priority.
int CSoundContextCore::GetFreeVoice(int _hChn)
{
	CSC_Channel* pChn = m_lspChannels[_hChn].Get();
	if (!pChn)
		return -1;
	TList_Vector<int32>& liSlots = pChn->m_liVoices;

	// 1. A slot whose voice record was freed is reused at once.
	bool bEmptySlot = false;
	for (int i = 0; i < liSlots.Len(); i++)
	{
		const int iVoice = liSlots[i];
		if (iVoice < 0)
		{
			bEmptySlot = true;
			continue;
		}
		if (iVoice < m_lVoices.Len() && m_lVoices[iVoice].m_hVoice == -1)
		{
			// The slot is emptied so that the index is not listed twice once the new voice is
			// entered in a slot.
			liSlots[i] = -1;
			return iVoice;
		}
	}

	// 2. Room in the channel: any free record of the table, whatever its channel.
	if (bEmptySlot)
	{
		for (int i = 0; i < m_lVoices.Len(); i++)
			if (m_lVoices[i].m_hVoice == -1)
				return i;
		return -1;
	}

	// 3. The channel is full: one of its own voices is stolen. A finished one goes
	// first; else the lowest priority, the earliest start among equal priorities.
	int iCandidate = -1;
	int32 MinPriority = 2147483647;
	fp64 EarliestTime = 1.7976931348623158e307;
	for (int i = 0; i < liSlots.Len(); i++)
	{
		const int iVoice = liSlots[i];
		if (iVoice < 0 || iVoice >= m_lVoices.Len())
			continue;
		if (!Voice_IsPlayingByIndex(iVoice))
		{
			// A finished voice ends the search at once, whatever its priority, so no playing voice
			// is cut off while one is there to take.
			Voice_Destroy(m_lVoices[iVoice].m_hVoice);
			return iVoice;
		}
		const CSC_Voice& Voice = m_lVoices[iVoice];
		if (Voice.m_Priority < MinPriority)
		{
			iCandidate = iVoice;
			MinPriority = Voice.m_Priority;
		}
		// The earliest time is kept across a lower priority on purpose.
		if (Voice.m_Priority == MinPriority && Voice.m_StartTime < EarliestTime)
		{
			iCandidate = iVoice;
			EarliestTime = Voice.m_StartTime;
		}
	}

	// 4. The candidate makes room.
	if (iCandidate >= 0)
		Voice_Destroy(m_lVoices[iCandidate].m_hVoice);
	// This is still -1 when the channel has no slots, as there was nothing to steal.
	return iCandidate;
}

int CSoundContextCore::GetFreeChannelVoiceSlot(int _hChn)
{
	CSC_Channel* pChn = m_lspChannels[_hChn].Get();
	if (!pChn)
		return -1;
	for (int i = 0; i < pChn->m_liVoices.Len(); i++)
		if (pChn->m_liVoices[i] == -1)
			return i;
	return -1;
}

CSC_SFXDesc* CSoundContextCore::GetSFXDesc(const char* _pName)
{
	return m_spWaveContext->GetSFXDesc(_pName);
}

// ---------------------------------------------------------------------------------
// Precaching
// ---------------------------------------------------------------------------------
void CSoundContextCore::Wave_PrecacheFlush()
{
	// Wave_PrecacheBegin does not clear the totals, so several begin and end pairs add up until
	// the next flush.
	m_PrecachedBytes = 0;
	m_PrecachedSamples = 0;
}

void CSoundContextCore::Wave_PrecacheBegin(int)
{
}

void CSoundContextCore::Wave_Precache(int _WaveID)
{
	CWaveData Data;
	m_spWaveContext->GetWaveLoadedData(_WaveID, Data);
	if (m_bResourcesLog)
		m_spWaveContext->AddWaveIDFlag(_WaveID, CWC_WAVEIDFLAGS_USED);

	CRegistry* pEnv = GetEnvironment();
	const int Level = pEnv ? pEnv->GetValuei("SND_PRECACHELOG", 0) : 0;
	if (Level == 0 || Data.GetStream())
		return;

	// Samples are counted over all channels: 1000 stereo frames make 2000, and at 2 bytes each
	// 4000 bytes. The PS2 figure below takes 16 bytes for every 28 samples, rounded up: (2000 +
	// 27) / 28 is 72, so 1152.
	const uint64 nSamples = uint64(Data.GetNumSamples()) * uint64(Data.GetChannels());
	const uint64 nBytes = uint64(Data.GetSampleSize()) * nSamples;
	m_PrecachedBytes += nBytes;
	m_PrecachedSamples += nSamples;
	if (Level == 2)
	{
		CStr Name("Undefined");
		int iLocal = -1;
		CWaveContainer_Plain* pWC = dynamic_cast<CWaveContainer_Plain*>(m_spWaveContext->GetWaveContainer(_WaveID, iLocal));
		if (pWC && iLocal >= 0)
			Name = pWC->GetName(iLocal);
		LogToSystemLog(CStr("-- Precaching '%s' PC %d, GC %d, PS2 %d", Name.Str(), int(nBytes), int(nSamples / 2),
			int(16 * ((nSamples + 27) / 28))));
	}
}

void CSoundContextCore::Wave_PrecacheEnd()
{
	CRegistry* pEnv = GetEnvironment();
	if (!pEnv || pEnv->GetValuei("SND_PRECACHELOG", 0) == 0)
		return;
	CStr Total("%f MB Precached Sounds", fp64(m_PrecachedBytes) / 1048576.0);
	ConsoleWriteL(Total);
	MRTC_Trace("%s\n", Total.Str());
	// The PS2 total is rounded once over the sum, so it can be below the sum of the logged lines:
	// two waves of 2000 samples log 1152 each, but 4000 samples give 143 blocks, or 2288.
	LogToSystemLog(CStr("-- Precached Sounds PC %d, GC %d, PS2 %d", int(uint32(m_PrecachedBytes)),
		int((m_PrecachedSamples + 1) / 2), int(16 * ((m_PrecachedSamples + 27) / 28))));
}

// ---------------------------------------------------------------------------------
// Refresh
// ---------------------------------------------------------------------------------
void CSoundContextCore::Refresh()
{
}

void CSoundContextCore::OnRefresh(int)
{
	MSCOPE(CSoundContextCore::OnRefresh, SOUNDCONTEXT);
	Refresh();
}

void CSoundContextCore::OnBusy(int)
{
	// Busy and refresh events both end in the same virtual Refresh, so periodic work in a derived
	// class belongs there and must cope with either caller.
	Refresh();
}
