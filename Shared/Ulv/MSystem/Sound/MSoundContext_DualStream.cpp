// Dual-stream music: two looping voices with a relation between them, cross-faded
// into the next pair by a 20 Hz thread.
#include "Sound/MSoundContext_DualStream.h"

#include "Sound/MSFXDesc.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Misc/MScript.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Misc.h"

#include <algorithm>

// Turns one fade value and a relation per pair into the volumes of up to four music voices, an old
// pair and a new one. DualStream_Play and DualStream_Stop shift voice handles between the pairs
// and set the fade; the thread's next RefreshDualStream writes the volumes and then moves the
// springs. Refresh destroys the old pair once the fade is almost 1. The music fields are shared
// under m_MusicLock, which DualStream_Resume takes twice on one thread, so it must be
// re-enterable. Init has to run first, because it allocates the music channel and starts the
// thread.
MRTC_IMPLEMENT_UNREGISTERED(CSoundContextCoreDualStream, CSoundContextCore);

// ---------------------------------------------------------------------------------
// The worker threads' clock
// ---------------------------------------------------------------------------------
fp64 CSC_ThreadClock::GetTime()
{
	return MRTC_GetTimeSeconds();
}

void CSC_ThreadClock::Wait(MRTC_Thread_Core* _pThread, MRTC_Event* _pEvent, fp32 _Seconds)
{
	if (_pThread && _pThread->Thread_IsStopping())
		return;
	// The event wins over the thread's sleep when both are given. With neither, the call returns
	// at once, so a loop that passes no thread and no event would spin.
	if (_pEvent)
		_pEvent->Wait(MRTC_Thread_Core::Thread_SleepTime(_Seconds));
	else if (_pThread)
		_pThread->Thread_Sleep(_Seconds);
}

CSC_ThreadClock* CSC_ThreadClock::GetDefault()
{
	// Built on the first call and kept until the program ends; contexts that were given no clock
	// share this one.
	static CSC_ThreadClock s_Clock;
	return &s_Clock;
}

void CSC_DualStreamValue::Move()
{
	// Both terms use the state before the tick, and the value then moves by the new velocity. From
	// rest at 0 with target 1, the first tick gives velocity 0.0225 and value 0.0225, the second
	// about 0.0377 and 0.0602.
	m_Velocity = m_Velocity - 0.3f * m_Velocity - 0.0225f * (m_Value - m_Target);
	m_Value = m_Value + m_Velocity;
}

// ---------------------------------------------------------------------------------
// The thread
// ---------------------------------------------------------------------------------
int CSoundContextCoreDualStream::CDualStreamThread::Thread_Main()
{
	while (!Thread_IsStopping())
	{
		// The wait comes first, so a thread that is held by its clock never ticks.
		m_pOwner->m_pThreadClock->Wait(this, nullptr, 0.05f);
		// Wait can return early because a stop was asked for, so the flag is tested again before
		// the tick touches the owner.
		if (Thread_IsStopping())
			break;
		// A CCException costs one tick: it is recorded and the loop goes on, so a failing voice
		// call does not end the thread.
		try
		{
			m_pOwner->RefreshDualStream();
		}
		catch (const CCException& _Ex)
		{
			RecordThreadException(_Ex);
		}
	}
	return 0;
}

void CSoundContextCoreDualStream::RecordThreadException(const CCException& _Ex)
{
	// The address is cast, not the object, so an exception of another kind yields null instead of
	// a throw.
	CDiskUtil::AddCorrupt(dynamic_cast<const CCExceptionFile*>(&_Ex) ? 2 : 1);
}

// ---------------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------------
CSoundContextCoreDualStream::CSoundContextCoreDualStream(CSC_ThreadClock* _pClock)
	: m_DualStreamThread(this), m_pThreadClock(_pClock ? _pClock : CSC_ThreadClock::GetDefault()), m_hMusicChannel(-1), m_MasterVolume(1.0f)
{
	// The core has refused a context without a system object already.
	CRegistry* pEnv = GetEnvironment();
	if (pEnv)
		m_MasterVolume = pEnv->GetValuef("SND_DUALSTREAMVOLUME", 1.0f);
}

CSoundContextCoreDualStream::~CSoundContextCoreDualStream()
{
	// The derived parts are already gone here. A derived context whose voice operations the tick
	// calls must therefore stop the thread earlier through KillThreads, as
	// CSoundContextCoreStreaming does in its destructor.
	m_DualStreamThread.Thread_Destroy();
}

void CSoundContextCoreDualStream::Register(CParser& _Parser)
{
	_Parser.RegCommand("stream_play <str_expr>,<str_expr>,<i_expr>", &CSoundContextCoreDualStream::Con_Stream_Play,
		eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("stream_relation <f_expr>,<i_expr>", &CSoundContextCoreDualStream::Con_Stream_Relation,
		eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("stream_stop <i_expr>", &CSoundContextCoreDualStream::Con_Stream_Stop, eCallType_Args,
		SCRIPT_TYPE_VOID);
	_Parser.RegCommand("stream_volume <f_expr>", &CSoundContextCoreDualStream::Con_Stream_Volume, eCallType_Args,
		SCRIPT_TYPE_VOID);
}

void CSoundContextCoreDualStream::Create(CStr)
{
}

void CSoundContextCoreDualStream::Init(int _nVoices)
{
	CSoundContextCore::Init(_nVoices);
	// Four slots hold two pairs at once, which is what a cross-fade needs.
	m_hMusicChannel = Chn_Alloc(4);
	// The test lets Init run again for another voice count without starting a second thread.
	if (!m_DualStreamThread.Thread_IsCreated())
		m_DualStreamThread.Thread_Create(nullptr, 8192, 0xD000);
}

void CSoundContextCoreDualStream::KillThreads()
{
	m_DualStreamThread.Thread_Destroy();
}

// ---------------------------------------------------------------------------------
// Music
// ---------------------------------------------------------------------------------
void CSoundContextCoreDualStream::DestroyPair(CPair& _Pair)
{
	if (_Pair.m_hVoice1 != -1)
		Voice_Destroy(_Pair.m_hVoice1);
	if (_Pair.m_hVoice2 != -1)
		Voice_Destroy(_Pair.m_hVoice2);
	// Forgetting the handles makes a second call on the same pair do nothing.
	_Pair.m_hVoice1 = -1;
	_Pair.m_hVoice2 = -1;
}

void CSoundContextCoreDualStream::DualStream_Play(const char* _pFile1, const char* _pFile2, bool _bCrossfade)
{
	MRTC_ScopedLock Lock(m_MusicLock);
	const char* pFile1 = _pFile1 ? _pFile1 : "";
	const char* pFile2 = _pFile2 ? _pFile2 : "";
	// The comparison is with the names last requested, not with what sounds. A pair whose voices
	// failed, or that DualStream_Pause destroyed, is not started again by the same names.
	if (MRTC_StrCompareNoCase(m_File1.Str(), pFile1) == 0 && MRTC_StrCompareNoCase(m_File2.Str(), pFile2) == 0)
		return;
	m_File1 = pFile1;
	m_File2 = pFile2;

	// The pair playing becomes the old pair; its relation velocity is the old one's.
	DestroyPair(m_Old);
	// There is room for two pairs only: if A is still fading out when C replaces B, A has just
	// been destroyed, B moves into m_Old and C takes m_New.
	m_Old.m_hVoice1 = m_New.m_hVoice1;
	m_Old.m_hVoice2 = m_New.m_hVoice2;
	m_Old.m_Relation.m_Value = m_New.m_Relation.m_Value;
	m_Old.m_Relation.m_Target = m_New.m_Relation.m_Target;

	// New voices start paused and silent; the next tick gives them their volumes.
	int32* lphVoice[2] = {&m_New.m_hVoice1, &m_New.m_hVoice2};
	const char* lpName[2] = {pFile1, pFile2};
	for (int i = 0; i < 2; i++)
	{
		*lphVoice[i] = -1;
		// An empty name skips the lookup and leaves the handle at -1, as an unknown description
		// does.
		CSC_SFXDesc* pDesc = lpName[i][0] ? GetSFXDesc(lpName[i]) : nullptr;
		// The description's pitch counts in steps of 1/32, so 32 plays at 1.0 and 48 at 1.5.
		if (pDesc)
			*lphVoice[i] = Voice_Create(m_hMusicChannel, pDesc->GetWaveId(0), pDesc->GetPriority(),
				fp32(pDesc->m_Pitch) / 32.0f, 0.0f, 0.0f, true, false, true);
	}
	// Both voices are created before either is started, so the time spent creating the second does
	// not set it behind the first.
	for (int i = 0; i < 2; i++)
		if (*lphVoice[i] != -1)
			Voice_Play(*lphVoice[i]);

	// m_New keeps the relation of the previous pair, so new music enters with the same mix.
	// Without a second voice the target becomes 0, and the spring slides the mix to voice 1
	// instead of jumping.
	if (m_New.m_hVoice2 == -1)
		m_New.m_Relation.m_Target = 0.0f;
	m_Fade.m_Value = _bCrossfade ? 0.0f : 1.0f;
	m_Fade.m_Target = 1.0f;

	for (int i = 0; i < 2; i++)
	{
		CStr Line;
		if (*lphVoice[i] != -1)
			Line = CStr("(CSoundContextCoreDualStream::DualStream_Play) File %d: %s", i + 1, lpName[i]);
		else
			Line = CStr("(CSoundContextCoreDualStream::DualStream_Play) File %d is silent or failed %s", i + 1, lpName[i]);
		ConsoleWriteL(Line); // the system log and the console
	}
}

void CSoundContextCoreDualStream::DualStream_Stop(bool _bFade)
{
	MRTC_ScopedLock Lock(m_MusicLock);
	// With the names cleared, the same music can be started again; otherwise DualStream_Play would
	// return at its name comparison.
	m_File1.Clear();
	m_File2.Clear();
	DestroyPair(m_Old);
	m_Old.m_hVoice1 = m_New.m_hVoice1;
	m_Old.m_hVoice2 = m_New.m_hVoice2;
	m_Old.m_Relation.m_Value = m_New.m_Relation.m_Value;
	m_Old.m_Relation.m_Target = m_New.m_Relation.m_Target;
	// The old pair alone holds the voices from here on. If m_New kept the handles too, one tick
	// would set two volumes on the same voice.
	m_New.m_hVoice1 = -1;
	m_New.m_hVoice2 = -1;
	m_Fade.m_Value = _bFade ? 0.0f : 1.0f;
	m_Fade.m_Target = 1.0f;
}

void CSoundContextCoreDualStream::DualStream_Relation(fp32 _Relation, bool _bSmooth)
{
	MRTC_ScopedLock Lock(m_MusicLock);
	m_New.m_Relation.m_Target = _Relation;
	if (!_bSmooth)
		m_New.m_Relation.m_Value = _Relation;
}

void CSoundContextCoreDualStream::DualStream_Volume(fp32 _Volume)
{
	MRTC_ScopedLock Lock(m_MusicLock);
	m_MasterVolume = _Volume;
}

void CSoundContextCoreDualStream::DualStream_Pause()
{
	MRTC_ScopedLock Lock(m_MusicLock);
	// The stored names stay because DualStream_Resume starts the music from them; its call of
	// DualStream_Play also replaces the handles.
	const int32 lhVoices[4] = {m_Old.m_hVoice1, m_Old.m_hVoice2, m_New.m_hVoice1, m_New.m_hVoice2};
	for (int32 hVoice : lhVoices)
		if (hVoice != -1)
			Voice_Destroy(hVoice);
}

void CSoundContextCoreDualStream::DualStream_Resume()
{
	MRTC_ScopedLock Lock(m_MusicLock);
	// The members are cleared so that DualStream_Play does not take the names for music already
	// playing, and the copies carry them across. After DualStream_Stop both are empty and nothing
	// starts.
	const CStr File1 = m_File1;
	const CStr File2 = m_File2;
	m_File1.Clear();
	m_File2.Clear();
	DualStream_Play(File1.Str(), File2.Str(), false);
}

void CSoundContextCoreDualStream::Refresh()
{
	CSoundContextCore::Refresh();
	MRTC_ScopedLock Lock(m_MusicLock);
	// The spring only creeps up on 1, so a threshold ends the fade. From rest at 0 that takes
	// about 90 ticks, some 4.5 seconds; without a cross-fade the value starts at 1 and the next
	// Refresh already destroys the pair.
	if (m_Fade.m_Value > 0.9999f)
		DestroyPair(m_Old);
}

void CSoundContextCoreDualStream::RefreshDualStream()
{
	MRTC_ScopedLock Lock(m_MusicLock);
	// The volumes use the values from before this tick's moves. With a fade of 0.25, relations of
	// 0.5 and master volume 1, each old voice gets 0.375 and each new voice 0.125.
	const fp32 m = m_Fade.m_Value;
	if (m_Old.HasVoice())
	{
		const fp32 Rel = m_Old.m_Relation.m_Value;
		if (m_Old.m_hVoice1 != -1)
			Voice_SetVolume(m_Old.m_hVoice1, (1.0f - m) * (1.0f - Rel) * m_MasterVolume);
		if (m_Old.m_hVoice2 != -1)
			Voice_SetVolume(m_Old.m_hVoice2, (1.0f - m) * Rel * m_MasterVolume);
		m_Old.m_Relation.Move();
	}
	if (m_New.HasVoice())
	{
		const fp32 Rel = m_New.m_Relation.m_Value;
		// The relation comes unchecked from the caller. At 1.2 voice 1 would get a negative share,
		// so the share is floored at 0 before the master volume is applied.
		if (m_New.m_hVoice1 != -1)
			Voice_SetVolume(m_New.m_hVoice1, m_MasterVolume * std::max(0.0f, (1.0f - Rel) * m));
		if (m_New.m_hVoice2 != -1)
			Voice_SetVolume(m_New.m_hVoice2, m_MasterVolume * std::max(0.0f, m * Rel));
		m_New.m_Relation.Move();
	}
	// The fade moves even when neither pair has a voice.
	m_Fade.Move();
}

// ---------------------------------------------------------------------------------
// Console
// ---------------------------------------------------------------------------------
void CSoundContextCoreDualStream::Con_Stream_Play(const CScriptArgs& _Args, NumStrValue&)
{
	DualStream_Play(_Args.GetStr(0).Str(), _Args.GetStr(1).Str(), _Args.GetInt(2) != 0);
}

void CSoundContextCoreDualStream::Con_Stream_Stop(const CScriptArgs& _Args, NumStrValue&)
{
	DualStream_Stop(_Args.GetInt(0) != 0);
}

void CSoundContextCoreDualStream::Con_Stream_Relation(const CScriptArgs& _Args, NumStrValue&)
{
	DualStream_Relation(_Args.GetFloat(0), _Args.GetInt(1) != 0);
}

void CSoundContextCoreDualStream::Con_Stream_Volume(const CScriptArgs& _Args, NumStrValue&)
{
	DualStream_Volume(_Args.GetFloat(0));
}

// ---------------------------------------------------------------------------------
// Snapshots
// ---------------------------------------------------------------------------------
CSoundContextCoreDualStream::CPair CSoundContextCoreDualStream::GetOldPair()
{
	// The copy is made before the lock is released, so both handles and the relation belong to the
	// same moment.
	MRTC_ScopedLock Lock(m_MusicLock);
	return m_Old;
}

CSoundContextCoreDualStream::CPair CSoundContextCoreDualStream::GetNewPair()
{
	MRTC_ScopedLock Lock(m_MusicLock);
	return m_New;
}

CSC_DualStreamValue CSoundContextCoreDualStream::GetFade()
{
	MRTC_ScopedLock Lock(m_MusicLock);
	return m_Fade;
}

fp32 CSoundContextCoreDualStream::GetMasterVolume()
{
	MRTC_ScopedLock Lock(m_MusicLock);
	return m_MasterVolume;
}
