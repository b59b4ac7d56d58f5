// The engine's log and progress reports shown in dialog controls: a list-box log
// that stands in front of the previous "SYSTEM.LOG" and a progress-bar handler for
// the "SYSTEM.PROGRESS" chain. Both can pump the window messages while long jobs
// report, so the window stays responsive.
#ifndef MWIN32_LOG_H
#define MWIN32_LOG_H

#include "MWin32_Window.h"
#include "MRTC_Misc.h"

// ---------------------------------------------------------------------------------
// List-box log. Construction takes "SYSTEM.LOG" over: the object registered there
// is kept and unregistered; its owner then registers the list-box log. Every line
// still reaches the kept log, and destruction registers the kept log again.
// ---------------------------------------------------------------------------------
class CWin32_ListBoxLog : public ILogFile, public CReferenceCount
{
	MRTC_DECLARE;

protected:
	TPtr<CReferenceCount> m_spPrevLog; // the log that was "SYSTEM.LOG", or null
	ILogFile* m_pChainedLog;           // its log side, or null
	HWin32 m_hList;                    // the list box; may be null or gone

public:
	// _hList: the list box the lines go to (not owned).
	CWin32_ListBoxLog(HWin32 _hList);
	~CWin32_ListBoxLog();

	// Passed on to the kept log only.
	void Create(CStr _Name, bool _bAppend) override;
	void SetFileName(const CStr& _Name, bool _bAppend) override;
	// Passes the line on, appends it to the list box, scrolls it to the top of the
	// view (unless the list box refused it) and pumps the window messages.
	void Log(const CStr& _Text) override;
	void Log(const char* _pText) override; // null logs an empty line

	ILogFile* GetChainedLog() { return m_pChainedLog; }
};

// ---------------------------------------------------------------------------------
// Progress-bar handler. Each operation drives the control and is then passed on to
// the handler chained behind it by AddProgressHandler.
// ---------------------------------------------------------------------------------
class CWin32_ProgressBar : public IProgress, public CReferenceCount
{
	MRTC_DECLARE;

protected:
	HWin32 m_hProgress;               // the progress-bar control; may be null
	bool m_bPump;                     // pump messages on every report
	int32 m_StepCount;
	int32 m_CurrentStep;
	// The handler installed when this one was made, held so that the chain behind
	// this handler stays valid while it is installed.
	TPtr<CReferenceCount> m_spKeepChained;

public:
	// _hProgress: the control (not owned, may be null); _bPump: pump messages.
	CWin32_ProgressBar(HWin32 _hProgress, bool _bPump);

	void PushProgress(int32 _Arg) override;
	void PopProgress() override;
	// Position = fraction * 100 truncated toward zero, the fraction taken as 0 to 1
	// (not-a-number as 0).
	void SetProgress(fp32 _Fraction, int32 _Arg) override;
	void InitProgressCount(int32 _Count, int32 _Arg) override;
	void IncProgress() override;

	int32 GetStepCount() const { return m_StepCount; }
	int32 GetCurrentStep() const { return m_CurrentStep; }
};

#endif
