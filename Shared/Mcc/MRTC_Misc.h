// Talking to the outside: the debugger trace, assertion reports, system-log routing
// and the chain of progress handlers. None of these owns its target; each call finds
// it by name ("SYSTEM.LOG", "SYSTEM.PROGRESS") when it is made, and a missing target
// makes the call do nothing.
#ifndef MRTC_MISC_H
#define MRTC_MISC_H

#include "Mrtc.h"

#include <string>

class CStr;

// Formats with the runtime's formatter into 4095 characters at most and sends the
// text to the trace output. A null format gives an empty text.
void MRTC_Trace(const char* _pFormat, ...);

// Where trace text goes. The default sink writes to standard error when the
// environment variable "ZDK_TRACE" is set to a value other than "0", else drops it.
// Returns the previous sink; a null sink restores the default.
typedef void (*PFN_MRTC_TraceSink)(const char* _pText);
PFN_MRTC_TraceSink MRTC_SetTraceSink(PFN_MRTC_TraceSink _pfn);

// "MRTC Assert: %s\n" through MRTC_Trace. Reports only; execution goes on.
void MRTC_AssertReport(const char* _pText);
// The memory and container code's assertion: break into an attached debugger first,
// then report.
void MRTC_AssertBreakReport(const char* _pText);

// _pText as it may be shown on a terminal (null gives ""): every control character
// (bytes 0-31 and 127, and the controls 128-159 as raw bytes or UTF-8 encoded) is
// written as "\xHH" for each of its bytes, so outside text such as a file name
// cannot move the cursor, set the window title or change colours. All other bytes
// are kept. Log files keep the raw bytes; this is for terminals only.
std::string MRTC_TerminalText(const char* _pText);

// Writes one line to the object registered as "SYSTEM.LOG" (when it is an ILogFile),
// under the global lock. Exceptions from the log are dropped, and a line written
// while this thread is already inside the routing (a failing log reporting its own
// failure) is dropped instead of recursing.
void LogToSystemLog(const char* _pLine);
void LogToSystemLog(const CStr& _Line);

// Lines this thread sends to the system log go to the sink instead while one is set
// (null: the system log again). A worker thread of MRTC_WorkerPool keeps the lines of
// the item it runs this way, so that the calling thread writes them in item order.
typedef void (*PFN_MRTC_LogSink)(void* _pContext, const CStr& _Line);
void MRTC_SetThreadLogSink(PFN_MRTC_LogSink _pfnSink, void* _pContext);

// ---------------------------------------------------------------------------------
// Log sink interface behind "SYSTEM.LOG" and "SYSTEM.USERLOG".
// ---------------------------------------------------------------------------------
class ILogFile
{
public:
	virtual ~ILogFile() {}
	virtual void Create(CStr _Name, bool _bAppend) = 0;
	virtual void Log(const char* _pText) = 0;
	virtual void Log(const CStr& _Text) = 0;
	virtual void SetFileName(const CStr& _Name, bool _bAppend) = 0;
};

// ---------------------------------------------------------------------------------
// Progress handlers: a handler is a CReferenceCount that also implements IProgress.
// Each does its own work and then forwards the call to its chained handler, so the
// chain is told from the newest handler to the oldest.
// ---------------------------------------------------------------------------------
class IProgress
{
public:
	IProgress* m_pChainedProgress;
	// Holds the chained handler alive while it is behind this one (it may have had no
	// other reference than its registration).
	TPtr<CReferenceCount> m_spChainedObject;

	IProgress() : m_pChainedProgress(nullptr) {}
	virtual ~IProgress() {}

	virtual void PushProgress(int32 _Arg);
	virtual void PopProgress();
	virtual void SetProgress(fp32 _Fraction, int32 _Arg);
	virtual void InitProgressCount(int32 _Count, int32 _Arg);
	virtual void IncProgress();
};

// Installs a handler as "SYSTEM.PROGRESS", chaining the previous one behind it.
void AddProgressHandler(TPtr<CReferenceCount> _spHandler);
// Removes a handler anywhere in the chain; throws "Progress handler not installed."
// when it is not in it.
void RemoveProgressHandler(TPtr<CReferenceCount> _spHandler);

void MRTC_PushProgress(int32 _Arg);
void MRTC_PopProgress();
void MRTC_SetProgress(fp32 _Fraction, int32 _Arg = 0);
void MRTC_InitProgressCount(int32 _Count, int32 _Arg = 0);
void MRTC_IncProgress();

// Writes "%s%s\n" (prefix, text) only the first time a text is seen, while at most
// 9999 texts are remembered; beyond that every text is written.
class MRTC_TraceOnce
{
	const char* m_pPrefix;
	int m_Count;
	void* m_pSeen;

public:
	MRTC_TraceOnce(const char* _pPrefix = "");
	~MRTC_TraceOnce();
	void Trace(const char* _pText);
};

#endif
