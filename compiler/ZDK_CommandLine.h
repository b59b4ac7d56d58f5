// The zdk command line: "zdk [-env FILE] [--platform NAME] [--threads N] PATH..." runs one batch of
// the compiler window headless. Each path is dropped on the window as one job; the
// batch's log lines go to standard output, progress, messages and a closing summary
// to standard error, and the exit status tells whether every job succeeded.
#ifndef ZDK_COMMANDLINE_H
#define ZDK_COMMANDLINE_H

#include "Mrtc.h"
#include "MRTC_Str.h"

#include <cstdio>
#include <string>
#include <vector>

// Exit statuses of the command line.
enum
{
	ZDK_EXIT_OK = 0,
	ZDK_EXIT_FATAL = 1,         // an error stopped the program; it was reported
	ZDK_EXIT_OTHERINSTANCE = 2, // another copy holds the instance lock
	ZDK_EXIT_JOBFAILED = 3,     // a job failed (a missing path counts as one)
	ZDK_EXIT_USAGE = 4,         // bad command line
};

// How progress is shown on standard error.
enum EZdkProgressStyle
{
	ZDK_PROGRESS_LINES,   // plain lines, no control codes
	ZDK_PROGRESS_INPLACE, // one status line rewritten in place, colour in the summary
};

// In place only on a terminal that understands control codes (TERM set and not
// "dumb") and while NO_COLOR is unset or empty; plain lines otherwise. _pTerm and
// _pNoColor are the variables' values (null when unset).
EZdkProgressStyle Zdk_ChooseProgressStyle(bool _bTerminal, const char* _pTerm, const char* _pNoColor);

// A command-line run, registered as "ZDK.BATCH" while the system runs. When it is
// present, CZdkApp::DoModal runs its paths as one batch on the window instead of
// waiting for the user.
class CZdkBatch : public CReferenceCount
{
public:
	std::vector<CStr> m_lPaths;       // full paths, queued in this order
	std::vector<CStr> m_lNames;       // each path as the command line gave it
	int32 m_Platform;                 // -1: the window's own setting
	bool m_bEcho;                     // print anything at all
	FILE* m_pOut;                     // log lines, help and version (not owned)
	FILE* m_pErr;                     // progress, messages, summary (not owned)
	int32 m_ProgressStyle;            // an EZdkProgressStyle, or -1: chosen for m_pErr
	int32 m_Threads;                  // "--threads": 0 when not given
	// "--set": the window's controls (ZDK_IDC_*) and the values to give them, in order.
	std::vector<std::pair<int32, CStr>> m_lSettings;
	// Filled by the run:
	bool m_bRan;
	int32 m_nJobs;
	int32 m_nFailed;
	int32 m_nWorkers;                 // the worker count the run's steps use
	std::vector<std::string> m_lLog;  // the batch's log lines, as printed

	CZdkBatch()
		: m_Platform(-1), m_bEcho(true), m_pOut(stdout), m_pErr(stderr), m_ProgressStyle(-1), m_Threads(0), m_bRan(false),
		  m_nJobs(0), m_nFailed(0), m_nWorkers(0)
	{
	}
};

// The batch of the command line that is running, or null.
TPtr<CZdkBatch> Zdk_GetRunningBatch();

// Parses the command line (_argv[0] is the program) and runs the system with the
// application "CZdkApp" and one batch of the paths. Relative paths are taken against
// the current folder. "--help" and "--version" print and return 0. Returns
// ZDK_EXIT_OK when every job succeeded, ZDK_EXIT_JOBFAILED when one failed,
// ZDK_EXIT_USAGE for a bad command line (a message on standard error), or the
// entry's own status (ZDK_EXIT_FATAL, ZDK_EXIT_OTHERINSTANCE). _pBatch (may be
// null; a counted object on the heap, which the caller holds) gives the streams and
// receives the run's results; its paths and platform are replaced by those of the
// command line.
int Zdk_RunCommandLine(int _argc, char** _argv, CZdkBatch* _pBatch = nullptr);

#endif
