// Trace output, assertion reports, system-log routing and the progress chain.
#include "MRTC_Misc.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_Str.h"
#include "MRTC_Thread.h"

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>

// ---------------------------------------------------------------------------------
// Trace
// ---------------------------------------------------------------------------------
static void MRTC_DefaultTraceSink(const char* _pText)
{
	// Read once: tracing is a start-up choice.
	static const bool s_bEnabled = [] {
		// An empty value counts as off, and only the exact text "0" does besides it: "00" or "no"
		// turns tracing on.
		const char* pValue = getenv("ZDK_TRACE");
		return pValue && *pValue && strcmp(pValue, "0") != 0;
	}();
	if (s_bEnabled)
	{
		ssize_t r = write(2, _pText, strlen(_pText));
		(void)r;
	}
}

// Atomic because one thread may swap the sink while others trace; null stands for the default
// sink.
static std::atomic<PFN_MRTC_TraceSink> g_pfnTraceSink {nullptr};

PFN_MRTC_TraceSink MRTC_SetTraceSink(PFN_MRTC_TraceSink _pfn)
{
	return g_pfnTraceSink.exchange(_pfn);
}

void MRTC_Trace(const char* _pFormat, ...)
{
	// The text is built on the stack because MRTC_GetObjectManager traces before the memory
	// manager exists.
	char Buffer[4096];
	Buffer[0] = 0;
	if (_pFormat)
	{
		va_list Args;
		va_start(Args, _pFormat);
		MRTC_vsnprintf(Buffer, 4095, _pFormat, Args);
		va_end(Args);
	}
	// Loaded once, so the pointer tested is the pointer called even if another thread changes the
	// sink in between.
	PFN_MRTC_TraceSink pfn = g_pfnTraceSink.load();
	if (pfn)
		pfn(Buffer);
	else
		MRTC_DefaultTraceSink(Buffer);
}

void MRTC_AssertReport(const char* _pText)
{
	MRTC_Trace("MRTC Assert: %s\n", _pText ? _pText : "");
}

// True when a debugger is attached to the process.
static bool MRTC_DebuggerAttached()
{
	FILE* pFile = fopen("/proc/self/status", "r");
	if (!pFile)
		return false;
	char Line[256];
	bool bAttached = false;
	while (fgets(Line, sizeof(Line), pFile))
	{
		// Ten is the length of "TracerPid:", and atoi skips the white space after it. "TracerPid:
		// 0" means no tracer, any other number is the tracer's process id.
		if (strncmp(Line, "TracerPid:", 10) == 0)
		{
			bAttached = atoi(Line + 10) != 0;
			break;
		}
	}
	fclose(pFile);
	return bAttached;
}

void MRTC_AssertBreakReport(const char* _pText)
{
	// Without a debugger to catch it, SIGTRAP would by default end the process, so it is raised
	// only when one is attached.
	if (MRTC_DebuggerAttached())
		raise(SIGTRAP);
	MRTC_AssertReport(_pText);
}

// ---------------------------------------------------------------------------------
// System log
// ---------------------------------------------------------------------------------

// Set while this thread writes to the system log, so that a log which reports its
// own failure (through an exception, whose constructor logs) does not recurse.
static thread_local bool t_bInSystemLog = false;

// The sink of this thread's lines (MRTC_SetThreadLogSink), null for the system log.
static thread_local PFN_MRTC_LogSink t_pfnLogSink = nullptr;
static thread_local void* t_pLogSinkContext = nullptr;

void MRTC_SetThreadLogSink(PFN_MRTC_LogSink _pfnSink, void* _pContext)
{
	// Both values are thread-local, so no lock is needed and other threads keep their own routing.
	// The context must stay valid for as long as the sink is set.
	t_pfnLogSink = _pfnSink;
	t_pLogSinkContext = _pfnSink ? _pContext : nullptr;
}

// One body serves both overloads: TLine stays const char* or CStr, which picks the matching
// ILogFile::Log, and a C string is turned into a CStr only for a thread sink.
template <class TLine>
static void MRTC_LogToSystemLog(const TLine& _Line)
{
	if (t_bInSystemLog)
		return;
	if (t_pfnLogSink)
	{
		// The sink runs under the same flag as the log, so a line logged from inside it is
		// dropped. Swallowing exceptions ensures that the flag is cleared again.
		t_bInSystemLog = true;
		try
		{
			t_pfnLogSink(t_pLogSinkContext, CStr(_Line));
		}
		catch (...)
		{
		}
		t_bInSystemLog = false;
		return;
	}
	t_bInSystemLog = true;

	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	// The call graph times the main thread's scopes: only the main thread's log lines
	// are kept out of it (another thread touching its counter would race the main one).
	MRTC_CallGraph* pCallGraph = pObjMgr->InMainThread() ? pObjMgr->GetCallGraph() : nullptr;
	if (pCallGraph)
		pCallGraph->Suspend();
	{
		// Held over both lookup and write. The object reference lives in the inner block, so it is
		// released before the lock is, and the lock before the call graph resumes.
		MRTC_ScopedLock Lock(pObjMgr->GetGlobalLock());
		try
		{
			// The reference is held for the call, so the log cannot go away under it.
			TPtr<CReferenceCount> spObj = pObjMgr->GetRegisteredObject("SYSTEM.LOG");
			// A missing object and one that is not an ILogFile both give null here, and the line
			// is dropped.
			ILogFile* pLog = dynamic_cast<ILogFile*>(spObj.Get());
			if (pLog)
				pLog->Log(_Line);
		}
		catch (...)
		{
		}
	}
	if (pCallGraph)
		pCallGraph->Resume();

	t_bInSystemLog = false;
}

void LogToSystemLog(const char* _pLine)
{
	MRTC_LogToSystemLog(_pLine ? _pLine : "");
}

void LogToSystemLog(const CStr& _Line)
{
	MRTC_ProfileScope Scope("::LogToSystemLog", "MRTC");
	MRTC_LogToSystemLog(_Line);
}

// ---------------------------------------------------------------------------------
// Progress
// ---------------------------------------------------------------------------------
void IProgress::PushProgress(int32 _Arg)
{
	// The base methods only forward. An override has to call its base version, or the older
	// handlers behind it hear nothing.
	if (m_pChainedProgress)
		m_pChainedProgress->PushProgress(_Arg);
}

void IProgress::PopProgress()
{
	if (m_pChainedProgress)
		m_pChainedProgress->PopProgress();
}

void IProgress::SetProgress(fp32 _Fraction, int32 _Arg)
{
	if (m_pChainedProgress)
		m_pChainedProgress->SetProgress(_Fraction, _Arg);
}

void IProgress::InitProgressCount(int32 _Count, int32 _Arg)
{
	if (m_pChainedProgress)
		m_pChainedProgress->InitProgressCount(_Count, _Arg);
}

void IProgress::IncProgress()
{
	if (m_pChainedProgress)
		m_pChainedProgress->IncProgress();
}

static const char* g_pProgressName = "SYSTEM.PROGRESS";

void AddProgressHandler(TPtr<CReferenceCount> _spHandler)
{
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	TPtr<CReferenceCount> spPrev = pObjMgr->GetRegisteredObject(g_pProgressName);
	IProgress* pNew = dynamic_cast<IProgress*>(_spHandler.Get());
	if (spPrev)
	{
		// Registering does not replace: an equal name is inserted below the existing entry, and
		// FindEntry would keep returning the old one. spPrev keeps the previous handler alive
		// until it is chained.
		pObjMgr->UnregisterObject(nullptr, g_pProgressName);
		if (pNew)
		{
			pNew->m_pChainedProgress = dynamic_cast<IProgress*>(spPrev.Get());
			pNew->m_spChainedObject = spPrev;
		}
	}
	pObjMgr->RegisterObject(_spHandler, g_pProgressName);
}

void RemoveProgressHandler(TPtr<CReferenceCount> _spHandler)
{
	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	// With C registered and chained to B and then A, removing B links C to A, while removing C
	// registers B in its place.
	TPtr<CReferenceCount> spRegistered = pObjMgr->GetRegisteredObject(g_pProgressName);

	IProgress* pPrev = nullptr;
	CReferenceCount* pCurrent = spRegistered;
	while (pCurrent)
	{
		IProgress* pProgress = dynamic_cast<IProgress*>(pCurrent);
		if (pCurrent == _spHandler.Get())
		{
			IProgress* pChained = pProgress ? pProgress->m_pChainedProgress : nullptr;
			TPtr<CReferenceCount> spChainedObj = pProgress ? pProgress->m_spChainedObject : TPtr<CReferenceCount>();
			// A handler may have been linked through the raw pointer alone; its object is then
			// recovered by a cast, so that it can be held or registered.
			if (!spChainedObj && pChained)
				spChainedObj = dynamic_cast<CReferenceCount*>(pChained);
			if (pPrev)
			{
				pPrev->m_pChainedProgress = pChained;
				pPrev->m_spChainedObject = spChainedObj;
			}
			else
			{
				pObjMgr->UnregisterObject(nullptr, g_pProgressName);
				if (spChainedObj)
					pObjMgr->RegisterObject(spChainedObj, g_pProgressName);
			}
			if (pProgress)
			{
				// Cleared last, after the neighbours are joined, so the removed handler neither
				// forwards to the chain nor holds it. _spHandler keeps it alive up to here.
				pProgress->m_pChainedProgress = nullptr;
				pProgress->m_spChainedObject = nullptr;
			}
			return;
		}
		// An object without IProgress has no link to follow, so the search ends as not found.
		if (!pProgress)
			break;
		pPrev = pProgress;
		pCurrent = pProgress->m_pChainedProgress ? dynamic_cast<CReferenceCount*>(pProgress->m_pChainedProgress) : nullptr;
	}
	ThrowError_static("::RemoveProgressHandler", "Progress handler not installed.");
}

// The caller must keep the returned reference while using _pProgress, since the handler may be
// unregistered during the call. _pProgress is null when nothing suitable is registered.
static TPtr<CReferenceCount> MRTC_GetProgress(IProgress*& _pProgress)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject(g_pProgressName);
	_pProgress = dynamic_cast<IProgress*>(spObj.Get());
	return spObj;
}

void MRTC_PushProgress(int32 _Arg)
{
	IProgress* pProgress;
	TPtr<CReferenceCount> spKeep = MRTC_GetProgress(pProgress);
	if (pProgress)
		pProgress->PushProgress(_Arg);
}

void MRTC_PopProgress()
{
	IProgress* pProgress;
	TPtr<CReferenceCount> spKeep = MRTC_GetProgress(pProgress);
	if (pProgress)
		pProgress->PopProgress();
}

void MRTC_SetProgress(fp32 _Fraction, int32 _Arg)
{
	IProgress* pProgress;
	TPtr<CReferenceCount> spKeep = MRTC_GetProgress(pProgress);
	if (pProgress)
		pProgress->SetProgress(_Fraction, _Arg);
}

void MRTC_InitProgressCount(int32 _Count, int32 _Arg)
{
	IProgress* pProgress;
	TPtr<CReferenceCount> spKeep = MRTC_GetProgress(pProgress);
	if (pProgress)
		pProgress->InitProgressCount(_Count, _Arg);
}

void MRTC_IncProgress()
{
	IProgress* pProgress;
	TPtr<CReferenceCount> spKeep = MRTC_GetProgress(pProgress);
	if (pProgress)
		pProgress->IncProgress();
}

// ---------------------------------------------------------------------------------
// Trace once
// ---------------------------------------------------------------------------------
MRTC_TraceOnce::MRTC_TraceOnce(const char* _pPrefix) : m_pPrefix(_pPrefix ? _pPrefix : ""), m_Count(0), m_pSeen(nullptr)
{
}

MRTC_TraceOnce::~MRTC_TraceOnce()
{
	// The cast back is required: deleting through void* would not run the set's destructor.
	delete (std::set<std::string>*)m_pSeen;
}

void MRTC_TraceOnce::Trace(const char* _pText)
{
	if (!_pText)
		_pText = "";
	if (!m_pSeen)
		m_pSeen = new std::set<std::string>;
	std::set<std::string>& Seen = *(std::set<std::string>*)m_pSeen;
	// Once the set is full the lookup is skipped as well, so even a text already remembered is
	// written again.
	if (Seen.size() < 9999)
	{
		if (!Seen.insert(_pText).second)
			return;
		m_Count++;
	}
	MRTC_Trace("%s%s\n", m_pPrefix, _pText);
}

std::string MRTC_TerminalText(const char* _pText)
{
	std::string Out;
	if (!_pText)
		return Out;
	// Read as unsigned bytes; with a signed char the comparisons against 0x80 and above would
	// fail.
	const uint8* p = reinterpret_cast<const uint8*>(_pText);
	auto Escape = [&Out](uint8 _b) {
		static const char c_Hex[] = "0123456789abcdef";
		Out += "\\x";
		Out += c_Hex[_b >> 4];
		Out += c_Hex[_b & 15];
	};
	while (*p)
	{
		uint8 b = *p;
		// A whole UTF-8 sequence is kept (or, for U+0080 to U+009F, escaped) as one.
		int nSeq = (b >= 0xc2 && b <= 0xdf) ? 2 : (b >= 0xe0 && b <= 0xef) ? 3 : (b >= 0xf0 && b <= 0xf4) ? 4 : 1;
		// The terminating zero is no continuation byte, so a sequence cut short never reads past
		// the end.
		for (int i = 1; i < nSeq; i++)
			if (p[i] < 0x80 || p[i] > 0xbf)
			{
				nSeq = 1; // stops at the text's end too
				break;
			}
		if (nSeq > 1)
		{
			bool bControl = b == 0xc2 && p[1] < 0xa0;
			for (int i = 0; i < nSeq; i++)
			{
				if (bControl)
					Escape(p[i]);
				else
					Out += char(p[i]);
			}
			p += nSeq;
		}
		else
		{
			// Tab and newline are escaped too. A stray byte from 0xa0 up is kept as it is.
			if (b < 0x20 || b == 0x7f || (b >= 0x80 && b < 0xa0))
				Escape(b);
			else
				Out += char(b);
			p++;
		}
	}
	return Out;
}
