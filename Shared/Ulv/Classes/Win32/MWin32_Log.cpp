// The list-box log and the progress-bar handler.
#include "MWin32_Log.h"

#include "MRTC_ObjectManager.h"

// Two window-side sinks, each working in front of an earlier one. The list-box log takes the
// object registered as the system log out of the registry, passes log calls on to it and shows
// each text as a list line, then puts it back when destroyed. The progress handler turns fractions
// into a bar position and hands every call on to its IProgress base.
MRTC_IMPLEMENT(CWin32_ListBoxLog, CReferenceCount);
MRTC_IMPLEMENT(CWin32_ProgressBar, CReferenceCount);

static const char* g_pWin32SystemLog = "SYSTEM.LOG";

// ---------------------------------------------------------------------------------
// CWin32_ListBoxLog
// ---------------------------------------------------------------------------------
CWin32_ListBoxLog::CWin32_ListBoxLog(HWin32 _hList) : m_pChainedLog(nullptr), m_hList(_hList)
{
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	m_spPrevLog = pObjMgr->GetRegisteredObject(g_pWin32SystemLog);
	if (m_spPrevLog)
	{
		pObjMgr->UnregisterObject(m_spPrevLog, g_pWin32SystemLog);
		// Stays null when the registered object is no ILogFile; forwarding is then skipped, but
		// the destructor still registers the object again. The raw pointer is valid only while
		// m_spPrevLog holds its reference.
		m_pChainedLog = dynamic_cast<ILogFile*>(m_spPrevLog.Get());
	}
}

CWin32_ListBoxLog::~CWin32_ListBoxLog()
{
	if (m_spPrevLog)
	{
		// Refused when someone else holds the name by now; the kept log then goes.
		MRTC_GetObjectManager()->RegisterObject(m_spPrevLog, g_pWin32SystemLog);
		m_spPrevLog = nullptr;
	}
	m_pChainedLog = nullptr;
}

void CWin32_ListBoxLog::Create(CStr _Name, bool _bAppend)
{
	if (m_pChainedLog)
		m_pChainedLog->Create(_Name, _bAppend);
}

void CWin32_ListBoxLog::SetFileName(const CStr& _Name, bool _bAppend)
{
	if (m_pChainedLog)
		m_pChainedLog->SetFileName(_Name, _bAppend);
}

void CWin32_ListBoxLog::Log(const CStr& _Text)
{
	// The chained log comes first, so it gets the text even when the list box refuses the line.
	if (m_pChainedLog)
		m_pChainedLog->Log(_Text);
	IWin32Backend* pBackend = Win32_GetBackend();
	int32 Index = pBackend->ListBox_AddString(m_hList, _Text.Str());
	// Scrolls the new line to the top; a failure code is no index to scroll to.
	if (Index != WIN32_LB_ERR && Index != WIN32_LB_ERRSPACE)
		pBackend->ListBox_SetTopIndex(m_hList, Index);
	PumpMessages();
}

void CWin32_ListBoxLog::Log(const char* _pText)
{
	Log(CStr(_pText ? _pText : ""));
}

// ---------------------------------------------------------------------------------
// CWin32_ProgressBar
// ---------------------------------------------------------------------------------
CWin32_ProgressBar::CWin32_ProgressBar(HWin32 _hProgress, bool _bPump)
	: m_hProgress(_hProgress), m_bPump(_bPump), m_StepCount(1), m_CurrentStep(0)
{
	m_spKeepChained = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.PROGRESS");
}

void CWin32_ProgressBar::PushProgress(int32 _Arg)
{
	IProgress::PushProgress(_Arg);
}

void CWin32_ProgressBar::PopProgress()
{
	IProgress::PopProgress();
}

void CWin32_ProgressBar::SetProgress(fp32 _Fraction, int32 _Arg)
{
	if (m_hProgress)
	{
		// Out-of-range fractions (and not-a-number) would make the conversion
		// undefined; the control shows 0 to 100 anyway.
		fp32 Fraction = (_Fraction >= 0.0f) ? (_Fraction <= 1.0f ? _Fraction : 1.0f) : 0.0f;
		// The conversion truncates: 0.756 gives position 75.
		Win32_GetBackend()->Progress_SetPos(m_hProgress, int32(Fraction * 100.0f));
	}
	if (m_bPump)
		PumpMessages();
	// The base receives the fraction as passed in, not the clamped one.
	IProgress::SetProgress(_Fraction, _Arg);
}

void CWin32_ProgressBar::InitProgressCount(int32 _Count, int32 _Arg)
{
	m_StepCount = _Count;
	m_CurrentStep = 0;
	SetProgress(0.0f, 0);
	if (m_bPump)
		PumpMessages();
	IProgress::InitProgressCount(_Count, _Arg);
}

void CWin32_ProgressBar::IncProgress()
{
	// Stops at the count: with 4 steps the first call shows 25, the fourth 100, and a fifth stays
	// at 100.
	if (m_CurrentStep < m_StepCount)
		m_CurrentStep++;
	// A count of zero would divide by zero, so the bar is left alone.
	if (m_StepCount != 0)
		SetProgress(fp32(m_CurrentStep) / fp32(m_StepCount), 0);
	IProgress::IncProgress();
}
