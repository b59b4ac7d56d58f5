// CSoundContextCoreDualStream: music played as a pair of looping voices whose mix can
// be shifted between the two (the "relation", say a calm and a tense version of one
// piece), cross-faded into the next pair when new music starts. Music is addressed by
// sound-effect description names; the first wave of each description plays. A thread
// of the context's own moves the relation and the cross-fade as damped springs and
// sets the four voice volumes twenty times a second.
//
// The main thread (commands, Refresh) and the dual-stream thread (RefreshDualStream)
// share every music field under the music lock.
#ifndef MSOUNDCONTEXT_DUALSTREAM_H
#define MSOUNDCONTEXT_DUALSTREAM_H

#include "Sound/MSoundContext_Core.h"
#include "MRTC_Thread.h"

class CScriptArgs;
class NumStrValue;

// How the sound context's worker threads read the time and wait between two rounds.
// The default reads the engine clock and sleeps; tests give a clock of their own, so
// that no round runs on its own and time moves only when they move it.
class CSC_ThreadClock
{
public:
	virtual ~CSC_ThreadClock() {}
	// Seconds of the engine clock.
	virtual fp64 GetTime();
	// Waits at most _Seconds before the next round of _pThread: on _pEvent when it is
	// given (a pulse ends the wait early), else by sleeping. Returns at once once the
	// thread is asked to stop.
	virtual void Wait(MRTC_Thread_Core* _pThread, MRTC_Event* _pEvent, fp32 _Seconds);

	// The clock every context uses unless it is given another.
	static CSC_ThreadClock* GetDefault();
};

// One value moved toward its target by the damped spring of the music mix.
class CSC_DualStreamValue
{
public:
	fp32 m_Value = 0.0f;
	fp32 m_Velocity = 0.0f;
	fp32 m_Target = 0.0f;

	// One tick in single precision: v -= 0.3 v + 0.0225 (x - t); x += v. Starting at
	// rest this reaches the target without passing it.
	void Move();
};

class CSoundContextCoreDualStream : public CSoundContextCore
{
	MRTC_DECLARE;

public:
	// The thread that calls RefreshDualStream every 0.05 s until asked to stop.
	class CDualStreamThread : public MRTC_Thread_Core
	{
	public:
		CSoundContextCoreDualStream* m_pOwner;
		explicit CDualStreamThread(CSoundContextCoreDualStream* _pOwner) : m_pOwner(_pOwner) {}
		~CDualStreamThread() override { Thread_Destroy(); }
		int Thread_Main() override;
	};

	// One pair of voices and its relation (0 = only voice 1 heard, 1 = only voice 2).
	class CPair
	{
	public:
		int32 m_hVoice1 = -1;
		int32 m_hVoice2 = -1;
		CSC_DualStreamValue m_Relation;
		bool HasVoice() const { return m_hVoice1 != -1 || m_hVoice2 != -1; }
	};

protected:
	MRTC_CriticalSection m_MusicLock;
	CDualStreamThread m_DualStreamThread;
	CSC_ThreadClock* m_pThreadClock; // not owned
	int32 m_hMusicChannel;
	CStr m_File1;
	CStr m_File2;
	fp32 m_MasterVolume; // "SND_DUALSTREAMVOLUME", 1.0 by default
	CPair m_Old;         // fading out while the fade rises
	CPair m_New;
	CSC_DualStreamValue m_Fade; // 0 = only the old pair heard, 1 = only the new pair

public:
	// Needs what the core needs. The worker threads wait and read the time on _pClock
	// (not owned; null for the default clock), which must outlive the context.
	explicit CSoundContextCoreDualStream(CSC_ThreadClock* _pClock = nullptr);
	// Stops the dual-stream thread before anything it uses goes.
	~CSoundContextCoreDualStream() override;

	CSC_ThreadClock* GetThreadClock() const { return m_pThreadClock; }

	void Register(CParser& _Parser) override;
	void Create(CStr _Params) override;
	// The core's Init, a music channel of 4 voices, and the dual-stream thread (once).
	void Init(int _nVoices) override;
	void KillThreads() override;

	// Starts the pair of descriptions _pFile1 and _pFile2 (either may be missing: that
	// voice stays silent). The pair playing now fades out when _bCrossfade is set, else
	// it is silenced at once and destroyed at the next Refresh. The same two names as
	// playing (letter case ignored) do nothing.
	void DualStream_Play(const char* _pFile1, const char* _pFile2, bool _bCrossfade) override;
	// Turns the pair playing into a fading (or, without _bFade, silenced) old pair.
	void DualStream_Stop(bool _bFade) override;
	// The mix of the pair playing: its target, and without _bSmooth the mix itself.
	void DualStream_Relation(fp32 _Relation, bool _bSmooth) override;
	// Master volume, applied at the next tick.
	void DualStream_Volume(fp32 _Volume) override;
	// The core's refresh; then an old pair that is no longer heard is destroyed.
	void Refresh() override;

	// One tick of the music mix: volumes of the four voices, then the springs move.
	virtual void RefreshDualStream();
	// Destroys the four voices and keeps the handles and names.
	virtual void DualStream_Pause();
	// Starts the stored names again from the beginning, without a cross-fade.
	virtual void DualStream_Resume();
	// Console commands "stream_play", "stream_stop", "stream_relation", "stream_volume".
	virtual void Con_Stream_Play(const CScriptArgs& _Args, NumStrValue& _Result);
	virtual void Con_Stream_Stop(const CScriptArgs& _Args, NumStrValue& _Result);
	virtual void Con_Stream_Relation(const CScriptArgs& _Args, NumStrValue& _Result);
	virtual void Con_Stream_Volume(const CScriptArgs& _Args, NumStrValue& _Result);

	// Snapshots for diagnostics and tests (under the music lock).
	CPair GetOldPair();
	CPair GetNewPair();
	CSC_DualStreamValue GetFade();
	fp32 GetMasterVolume();
	int GetMusicChannel() const { return m_hMusicChannel; }
	bool IsDualStreamThreadRunning() { return m_DualStreamThread.Thread_IsCreated() && !m_DualStreamThread.Thread_IsDone(); }

protected:
	// Calls Voice_Destroy for the pair's voices that exist and forgets them.
	void DestroyPair(CPair& _Pair);
	// Records a worker thread's exception as corrupt data (file faults as 2, others as 1).
	static void RecordThreadException(const CCException& _Ex);
};

#endif
