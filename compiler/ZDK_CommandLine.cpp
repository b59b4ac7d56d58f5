// The zdk command line: parsing, help and version, and the reporter that shows one
// batch of the window on the terminal (log lines on standard output; progress,
// messages and the summary on standard error).
#include "ZDK_CommandLine.h"
#include "ZDK_Win32.h"
#include "ZDK_Workers.h"

#include "Misc/MPlatform.h"
#include "MFile_DiskUtil.h"
#include "MFile_Misc.h"
#include "MMain_Win32.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "MSystem.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ZDK_VERSION
// Must be a string literal, because the --version branch joins it to its neighbours at compile
// time.
#define ZDK_VERSION "unknown"
#endif

namespace
{
// Zdk_RunCommandLine registers the batch under this name for the length of the run.
// Zdk_GetRunningBatch finds it there, and a failed registration is how a second batch in the same
// process is noticed.
const char* const g_pZdkBatchName = "ZDK.BATCH";

const char* const g_pUsage = "Usage: zdk [-env FILE] [--platform NAME] [--threads N] [--set NAME=VALUE]... PATH...\n"
							 "       zdk --help\n"
							 "       zdk --version\n";

// The help text after the usage lines. The job kinds are those of the window's
// dispatch; "(not built)" marks a kind whose compiler is not part of this build (the
// job fails and says so).
const char* const g_pHelp =
	"\n"
	"Runs one batch of the content compiler: each PATH is one job, in the order given,\n"
	"exactly as if the paths had been dropped on the compiler window. The batch's log\n"
	"goes to standard output; progress, messages and a summary go to standard error.\n"
	"\n"
	"Options:\n"
	"  -env FILE          the environment file to read at start and write back at the\n"
	"                     end; it must exist (default: Environment.cfg in the state\n"
	"                     folder)\n"
	"  --platform NAME    target platform: pc, xbox, ps2 or gamecube (also\n"
	"                     --platform=NAME; default: ZDK_PLATFORM of the environment\n"
	"                     file, else pc)\n"
	"  --threads N        worker threads of the compile steps that spread their work\n"
	"                     (also --threads=N; 1 to 1024; 1 runs everything on one\n"
	"                     thread); sets ZDK_THREADS for the run without writing it to\n"
	"                     the environment file (default: ZDK_THREADS of the\n"
	"                     environment file, else the processor count)\n"
	"  --set NAME=VALUE   a setting of the compiler window for this run (also\n"
	"                     --set=NAME=VALUE; repeatable): the check boxes objects-only,\n"
	"                     structure-only, no-user-portals, unified-lighting, pvs,\n"
	"                     render-lighting, nav-grid, update-surfaces, re-render,\n"
	"                     iterate-radiosity, update-nav-grid (0 or 1) and the lists\n"
	"                     lightmap-resolution (4 to 512), lightgrid-resolution (64 to\n"
	"                     512) and multisample (1x1, 2x2, 4x4)\n"
	"  --                 every later argument is a PATH\n"
	"  -h, --help         show this help\n"
	"  --version          show the version\n"
	"\n"
	"Job kinds, by the extension of PATH:\n"
	"  folder             write a texture script and a surface script for the Targa\n"
	"                     images under the folder (a path holding \"projects\": count\n"
	"                     source lines; a path holding \"models\": rewrite the models\n"
	"                     and animation sets below it in place)\n"
	"  .mpp               run a build script (data files, read-order archives, texture\n"
	"                     and wave containers, models from exported scenes)\n"
	"  .xrg               run a compile script (archives, compiled registries, the\n"
	"                     level-load recording), or compile an animation graph\n"
	"  .nam               generate 50 names from a name definition\n"
	"  .xls               print a profile report\n"
	"  .inf               report that HDV scripts are no longer supported\n"
	"  .txt               key script: build a texture container (a WAD of surfaces;\n"
	"                     a MESHCONVERT script converts exported scenes into models)\n"
	"  .xtx               compile an exporter's file into the game folder\n"
	"  .map .xmp          compile a map into a world under the game folder's Worlds\n"
	"                     (.map is refused: only XMP maps compile)\n"
	"  .xw                reprocess a compiled world in place (surfaces, navigation,\n"
	"                     lighting, radiosity passes)\n"
	"  .xtc               convert a texture container in place\n"
	"  .xsa               compress an animation set\n"
	"  anything else      logged as unrecognised; the job fails\n"
	"\n"
	"Exit status:\n"
	"  0  every job succeeded\n"
	"  1  an error stopped the program (reported in NQX_ERR.TXT in the state folder)\n"
	"  2  another copy of zdk is running\n"
	"  3  a job failed (a PATH that does not exist counts as a failed job)\n"
	"  4  bad command line (unknown option, missing value, missing -env FILE, no PATH)\n"
	"\n"
	"Environment variables:\n"
	"  ZDK_LOGDIR         the state folder: the logs (NQX_LOG_ZDK.TXT, USERDATA.TXT,\n"
	"                     NQXFileUsage.txt, NQX_ERR.TXT), Environment.cfg, Options.cfg\n"
	"                     and the instance lock; created on first use\n"
	"  XDG_STATE_HOME     without ZDK_LOGDIR the state folder is $XDG_STATE_HOME/zdk,\n"
	"                     else $HOME/.local/state/zdk\n"
	"  HOME               the home folder, for the state folder's default\n"
	"  ZDK_LOCKFILE       the instance lock file (default: ZEVROnlyOneInstance.lock in\n"
	"                     the state folder)\n"
	"  ZDK_TRACE          set and not 0: the engine's trace text goes to standard error\n"
	"  ZDK_WIN32REGISTRY  the file that keeps the window layer's settings store\n"
	"                     (default: none, nothing is kept)\n"
	"  ZDK_FONTFOLDER     the folder of the faces system-font definitions name (also\n"
	"                     read from the environment file; default\n"
	"                     /usr/share/fonts/truetype/dejavu)\n"
	"  NO_COLOR           set and not empty: progress as plain lines, no control codes\n"
	"  TERM               unset, empty or \"dumb\": progress as plain lines\n";

// The name a job is shown by: the last part of its path.
std::string JobName(const CStr& _Path)
{
	// Trailing separators of either kind go first, so "textures/wood/" gives "wood" and
	// "maps/dm1.xmp" gives "dm1.xmp". At least one character is kept, so "/" stays "/" and does
	// not become an empty name.
	std::string Path = _Path.Str() ? _Path.Str() : "";
	while (Path.size() > 1 && (Path.back() == '/' || Path.back() == '\\'))
		Path.pop_back();
	size_t iSep = Path.find_last_of("/\\");
	if (iSep == std::string::npos || iSep + 1 >= Path.size())
		return Path;
	return Path.substr(iSep + 1);
}

// Shows one batch: takes "SYSTEM.LOG" over (the earlier log still gets every line),
// prints the lines logged while the batch runs, and reports progress per job.
class CZdkReporter : public ILogFile, public IProgress, public IZdkBatchObserver, public CReferenceCount
{
	CZdkBatch* m_pBatch; // not owned; outlives the reporter's installation
	TPtr<CReferenceCount> m_spPrevLog;
	// The same object as m_spPrevLog seen through its log interface, kept alive by that pointer.
	// Null when there was no earlier log or it is not an ILogFile.
	ILogFile* m_pChainedLog;
	bool m_bInPlace;
	bool m_bOutOnSameTerminal; // log lines must clear the status line first
	bool m_bOutIsTerminal;     // log lines show control characters escaped
	bool m_bInBatch;
	bool m_bInJob;
	int32 m_iJob;
	int32 m_nJobs;
	std::string m_JobName;
	int32 m_Percent;       // shown for the current job, -1 before the first
	int32 m_PrintedTenth;  // plain lines: the highest tenth printed for the job
	std::string m_Status;  // the status line shown in place, empty when none

	// _Text is the program's own: outside text in it has gone through
	// MRTC_TerminalText already.
	void WriteErr(const std::string& _Text)
	{
		// With echo off nothing is printed, yet the reporter keeps its state and goes on
		// collecting log lines in the batch.
		if (!m_pBatch->m_bEcho)
			return;
		fputs(_Text.c_str(), m_pBatch->m_pErr);
		fflush(m_pBatch->m_pErr);
	}
	void ClearStatus()
	{
		// Wipes the line on the terminal but keeps m_Status, so that DrawStatus can paint the same
		// text again after other output.
		if (m_bInPlace && !m_Status.empty())
			WriteErr("\r\x1b[K");
	}
	void DrawStatus()
	{
		if (m_bInPlace && !m_Status.empty())
			WriteErr("\r" + m_Status + "\x1b[K");
	}
	// A line of its own on standard error, under the status line.
	void WriteMessage(const std::string& _Line)
	{
		ClearStatus();
		WriteErr(_Line + "\n");
		DrawStatus();
	}
	// The job name comes from outside, so it is escaped before it joins the text that WriteErr
	// prints unchanged.
	void ShowPercent(int32 _Percent)
	{
		m_Percent = _Percent;
		std::string Text = CStr("[%d/%d] ", int(m_iJob), int(m_nJobs)).Str();
		Text += MRTC_TerminalText(m_JobName.c_str());
		Text += CStr(": %d%%", int(_Percent)).Str();
		if (m_bInPlace)
		{
			m_Status = Text;
			DrawStatus();
			return;
		}
		// Plain lines: the start, each new tenth, and the end.
		int32 Tenth = _Percent / 10;
		// After the start at 0%, 3% falls in tenth 0, which is already printed, and is skipped;
		// 10% prints, 17% doesn't and 20% does. A second 100% is skipped too, so a job that
		// reported its own completion is not shown as finished twice. Zero passes the test
		// whatever was printed before.
		if (Tenth <= m_PrintedTenth && _Percent != 0)
			return;
		m_PrintedTenth = Tenth;
		WriteErr(Text + "\n");
	}
	// The batch holds absolute paths, but a message should show what the user typed. The two lists
	// run in parallel; the first equal path wins, and a path that isn't listed is shown as it is.
	std::string NameOnCommandLine(const CStr& _Path) const
	{
		for (size_t i = 0; i < m_pBatch->m_lPaths.size() && i < m_pBatch->m_lNames.size(); i++)
			if (m_pBatch->m_lPaths[i] == _Path)
				return m_pBatch->m_lNames[i].Str();
		return _Path.Str() ? _Path.Str() : "";
	}

public:
	CZdkReporter(CZdkBatch* _pBatch, EZdkProgressStyle _Style)
		: m_pBatch(_pBatch), m_pChainedLog(nullptr), m_bInPlace(_Style == ZDK_PROGRESS_INPLACE), m_bOutOnSameTerminal(false),
		  m_bOutIsTerminal(false), m_bInBatch(false), m_bInJob(false), m_iJob(0), m_nJobs(0), m_Percent(-1), m_PrintedTenth(-1)
	{
		m_bOutIsTerminal = isatty(fileno(_pBatch->m_pOut)) != 0;
		// When the status line is drawn in place and standard output is a terminal as well, both
		// are taken to share one screen.
		m_bOutOnSameTerminal = m_bInPlace && m_bOutIsTerminal;
	}

	// Takes "SYSTEM.LOG" over and registers as it.
	void Install()
	{
		MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
		// The pointer keeps the earlier log alive while it is not registered, so it can still
		// receive lines and be put back. The caller must already hold a reference to the reporter,
		// because the temporary pointers made from "this" here and in Restore count as owners.
		m_spPrevLog = pObjMgr->GetRegisteredObject("SYSTEM.LOG");
		if (m_spPrevLog)
		{
			pObjMgr->UnregisterObject(m_spPrevLog, "SYSTEM.LOG");
			m_pChainedLog = dynamic_cast<ILogFile*>(m_spPrevLog.Get());
		}
		pObjMgr->RegisterObject(TPtr<CReferenceCount>(this), "SYSTEM.LOG");
	}
	// Gives "SYSTEM.LOG" back to the earlier log.
	void Restore()
	{
		MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
		// Unregisters only while the name still belongs to this reporter, so an object that took
		// it over in the meantime is not removed.
		if (pObjMgr->GetRegisteredObject("SYSTEM.LOG").Get() == static_cast<CReferenceCount*>(this))
			pObjMgr->UnregisterObject(TPtr<CReferenceCount>(this), "SYSTEM.LOG");
		if (m_spPrevLog)
			pObjMgr->RegisterObject(m_spPrevLog, "SYSTEM.LOG");
		// From here on, a line that still reaches this reporter is no longer passed on.
		m_spPrevLog = nullptr;
		m_pChainedLog = nullptr;
	}

	// ILogFile
	void Create(CStr _Name, bool _bAppend) override
	{
		if (m_pChainedLog)
			m_pChainedLog->Create(_Name, _bAppend);
	}
	void SetFileName(const CStr& _Name, bool _bAppend) override
	{
		if (m_pChainedLog)
			m_pChainedLog->SetFileName(_Name, _bAppend);
	}
	void Log(const CStr& _Text) override
	{
		// Forwarded first and unaltered, ahead of every filter below, so the earlier log is
		// complete even for lines outside the batch.
		if (m_pChainedLog)
			m_pChainedLog->Log(_Text);
		// Standard output carries the batch only; the object manager's trace stays in
		// the log file.
		if (!m_bInBatch)
			return;
		CStr Line = CLogFile::StripMarkup(_Text.Ansi());
		const char* pLine = Line.Str() ? Line.Str() : "";
		// 21 is the length of the prefix, so whatever follows it on the line doesn't matter.
		if (strncmp(pLine, "(MRTC_ObjectManager::", 21) == 0)
			return;
		// The collected line has its markup stripped but is not escaped, and it is stored even
		// when echo is off.
		m_pBatch->m_lLog.push_back(pLine);
		if (!m_pBatch->m_bEcho)
			return;
		if (m_bOutOnSameTerminal)
			ClearStatus();
		// Escaping protects only a terminal; output sent to a file or a pipe gets the line
		// unescaped.
		fputs(m_bOutIsTerminal ? MRTC_TerminalText(pLine).c_str() : pLine, m_pBatch->m_pOut);
		fputc('\n', m_pBatch->m_pOut);
		fflush(m_pBatch->m_pOut);
		if (m_bOutOnSameTerminal)
			DrawStatus();
	}
	void Log(const char* _pText) override { Log(CStr(_pText ? _pText : "")); }

	// IProgress
	void SetProgress(fp32 _Fraction, int32 _Arg) override
	{
		if (m_bInJob)
		{
			// Limits the value to 0 to 1 before the conversion. A NaN fails the first comparison
			// and becomes 0. The percentage is cut, not rounded: 0.379 shows as 37.
			fp32 Fraction = (_Fraction >= 0.0f) ? (_Fraction <= 1.0f ? _Fraction : 1.0f) : 0.0f;
			int32 Percent = int32(Fraction * 100.0f);
			// Steps report far more often than the whole percentage changes, so equal values draw
			// nothing.
			if (Percent != m_Percent)
				ShowPercent(Percent);
		}
		// The base class gets the fraction as it came, inside or outside a job.
		IProgress::SetProgress(_Fraction, _Arg);
	}

	// IZdkBatchObserver
	void OnBatchBegin() override { m_bInBatch = true; }
	void OnJobBegin(int32 _iJob, int32 _nJobs, const CStr& _Path) override
	{
		m_bInJob = true;
		m_iJob = _iJob;
		m_nJobs = _nJobs;
		m_JobName = JobName(_Path);
		// Reset before ShowPercent(0), so that each job prints its own start and its own tenths.
		m_PrintedTenth = -1;
		ShowPercent(0);
	}
	void OnJobMissing(const CStr& _Path) override
	{
		// Printed through WriteMessage, so a status line in place is wiped first and painted again
		// below the message.
		WriteMessage("zdk: " + MRTC_TerminalText(NameOnCommandLine(_Path).c_str()) + ": No such file or directory");
	}
	void OnJobEnd(bool) override
	{
		// An end without a matching begin shows nothing. The result of the job is ignored here, so
		// a failed job also closes at 100%; failures are counted in the summary.
		if (!m_bInJob)
			return;
		ShowPercent(100);
		m_bInJob = false;
	}
	void OnBatchEnd(int32 _nJobs, int32 _nFailed, fp64 _Seconds) override
	{
		m_bInBatch = false;
		m_bInJob = false;
		ClearStatus();
		// Emptied so that a line logged after the batch does not bring the last job's status back.
		m_Status.clear();
		std::string Failed = std::to_string(_nFailed) + " failed";
		// Colour is used only with the in-place style, so plain-line output stays free of control
		// codes. One failure among three jobs reads "zdk: 3 jobs run, 1 failed, 2.50 s".
		if (m_bInPlace && _nFailed > 0)
			Failed = "\x1b[1;31m" + Failed + "\x1b[0m";
		WriteErr(std::string(CStr("zdk: %d %s run, ", _nJobs, _nJobs == 1 ? "job" : "jobs").Str()) + Failed +
			CStr(", %.2f s\n", _Seconds).Str());
	}
};

// Messages may quote arguments, so the text is escaped before printing. The status is returned
// even when echo is off, which lets callers write "return UsageError(...)".
int UsageError(CZdkBatch* _pBatch, const std::string& _Message)
{
	if (_pBatch->m_bEcho)
		fprintf(_pBatch->m_pErr, "zdk: %s\nTry 'zdk --help' for more information.\n", MRTC_TerminalText(_Message.c_str()).c_str());
	return ZDK_EXIT_USAGE;
}

// The value of "--name=VALUE" or of "--name VALUE" (then _i moves past it); null when
// _pArg is not the option or the value is missing (_bMissing tells which).
const char* OptionValue(const char* _pArg, const char* _pName, int _argc, char** _argv, int& _i, bool& _bMissing)
{
	_bMissing = false;
	size_t Len = strlen(_pName);
	if (strncmp(_pArg, _pName, Len) != 0)
		return nullptr;
	// "--threads=4" gives "4" and leaves _i alone. "--threads" followed by "4" gives the same
	// value but moves _i onto it, so the caller's loop doesn't read it as a path.
	if (_pArg[Len] == '=')
		return _pArg + Len + 1;
	// The name is only a prefix of a longer option, such as "--threadsx": no match, and nothing is
	// missing.
	if (_pArg[Len] != 0)
		return nullptr;
	if (_i + 1 >= _argc || !_argv[_i + 1])
	{
		_bMissing = true;
		return nullptr;
	}
	// The next argument is taken whatever it looks like, even if it begins with a dash.
	return _argv[++_i];
}
} // namespace

// In-place drawing needs a terminal that understands control codes. An empty NO_COLOR counts as
// unset, while an empty or unset TERM rules the in-place style out. The environment comes in as
// parameters, so the choice depends on nothing else.
EZdkProgressStyle Zdk_ChooseProgressStyle(bool _bTerminal, const char* _pTerm, const char* _pNoColor)
{
	if (!_bTerminal || (_pNoColor && *_pNoColor))
		return ZDK_PROGRESS_LINES;
	if (!_pTerm || !*_pTerm || strcmp(_pTerm, "dumb") == 0)
		return ZDK_PROGRESS_LINES;
	return ZDK_PROGRESS_INPLACE;
}

TPtr<CZdkBatch> Zdk_GetRunningBatch()
{
	return MRTC_GetRegisteredObject<CZdkBatch>(g_pZdkBatchName);
}

int Zdk_RunCommandLine(int _argc, char** _argv, CZdkBatch* _pBatch)
{
	// The smart pointer counts as an owner, so a caller who wants to read the results afterwards
	// must hold a reference of its own.
	TPtr<CZdkBatch> spBatch = _pBatch ? _pBatch : new CZdkBatch;
	spBatch->m_lPaths.clear();
	spBatch->m_lNames.clear();
	spBatch->m_Platform = -1;
	spBatch->m_Threads = 0;
	spBatch->m_lSettings.clear();

	CStr EnvFile;
	bool bOnlyPaths = false;
	for (int i = 1; i < _argc; i++)
	{
		const char* pArg = _argv[i] ? _argv[i] : "";
		bool bMissing = false;
		const char* pValue = nullptr;
		if (bOnlyPaths || pArg[0] != '-')
		{
			// Empty arguments are skipped and do not count as paths. After "--" this branch takes
			// everything, including names that begin with a dash.
			if (!pArg[0])
				continue;
			// The system makes the executable's folder current: keep paths absolute.
			spBatch->m_lPaths.push_back(CDiskUtil::GetFullPath(CStr(pArg)));
			spBatch->m_lNames.push_back(CStr(pArg));
		}
		else if (strcmp(pArg, "--") == 0)
			bOnlyPaths = true;
		else if (strcmp(pArg, "-h") == 0 || strcmp(pArg, "--help") == 0)
		{
			if (spBatch->m_bEcho)
			{
				fputs(g_pUsage, spBatch->m_pOut);
				fputs(g_pHelp, spBatch->m_pOut);
			}
			return ZDK_EXIT_OK;
		}
		else if (strcmp(pArg, "--version") == 0)
		{
			if (spBatch->m_bEcho)
				fputs("zdk " ZDK_VERSION "\n", spBatch->m_pOut);
			return ZDK_EXIT_OK;
		}
		else if ((pValue = OptionValue(pArg, "-env", _argc, _argv, i, bMissing)) ||
				 (!bMissing && (pValue = OptionValue(pArg, "--env", _argc, _argv, i, bMissing))))
		{
			// "-env=" yields an empty value, not a missing one, so it needs a test of its own.
			if (!*pValue)
				return UsageError(spBatch, std::string(pArg) + " needs a file name.");
			CStr Resolved;
			struct stat Info;
			if (!MRTC_SystemInfo::OS_ResolvePath(pValue, Resolved) || stat(Resolved.Str(), &Info) != 0)
				return UsageError(spBatch, std::string("-env ") + pValue + ": No such file or directory");
			if (S_ISDIR(Info.st_mode))
				return UsageError(spBatch, std::string("-env ") + pValue + ": Is a directory");
			// Made absolute for the same reason as the job paths: the current folder changes
			// later.
			EnvFile = CDiskUtil::GetFullPath(Resolved);
		}
		else if (bMissing)
			return UsageError(spBatch, std::string(pArg) + " needs a file name.");
		else if ((pValue = OptionValue(pArg, "--platform", _argc, _argv, i, bMissing)) || bMissing)
		{
			int32 Platform = pValue ? Zdk_FindPlatform(pValue) : -1;
			if (Platform < 0)
				return UsageError(spBatch, "--platform needs one of pc, xbox, ps2, gamecube.");
			spBatch->m_Platform = Platform;
		}
		else if ((pValue = OptionValue(pArg, "--threads", _argc, _argv, i, bMissing)) || bMissing)
		{
			int Count = 0;
			if (!pValue || !Zdk_ParseThreadCount(pValue, Count))
				return UsageError(spBatch, "--threads needs a whole number from 1 to 1024.");
			// A repeated --threads or --platform replaces the earlier one, while --set entries add
			// up in order.
			spBatch->m_Threads = Count;
		}
		else if ((pValue = OptionValue(pArg, "--set", _argc, _argv, i, bMissing)) || bMissing)
		{
			int32 Control = 0;
			CStr Value, Error;
			if (!pValue || !Zdk_ParseSetting(CStr(pValue), Control, Value, Error))
				return UsageError(spBatch, pValue ? Error.Str() : "--set needs NAME=VALUE.");
			spBatch->m_lSettings.push_back(std::make_pair(Control, Value));
		}
		else
			return UsageError(spBatch, std::string("unknown option ") + pArg);
	}
	if (spBatch->m_lPaths.empty())
		return UsageError(spBatch, "no PATH to compile.");

	// The entry's own command line carries only the environment file.
	std::vector<std::string> lArgs = {_argc > 0 && _argv[0] ? _argv[0] : "zdk"};
	if (EnvFile.Len())
	{
		lArgs.push_back("-env");
		lArgs.push_back(EnvFile.Str());
	}
	// The pointers are taken only when lArgs is complete, since adding a string could move the
	// others. The closing null follows the usual argv form and is not counted: with an environment
	// file the count is 3 and the array has 4 entries.
	std::vector<char*> lpArgs;
	for (std::string& Arg : lArgs)
		lpArgs.push_back(Arg.data());
	lpArgs.push_back(nullptr);

	MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
	if (!pObjMgr->RegisterObject(TPtr<CReferenceCount>(spBatch.Get()), g_pZdkBatchName))
	{
		if (spBatch->m_bEcho)
			fprintf(spBatch->m_pErr, "zdk: another batch is running in this process.\n");
		return ZDK_EXIT_USAGE;
	}
	// The paths and settings do not travel in these arguments; they stay in the registered batch,
	// which must therefore be in place before the call and removed after it.
	int Result = MMain_Run(int(lArgs.size()), lpArgs.data(), "CZdkApp");
	pObjMgr->UnregisterObject(TPtr<CReferenceCount>(spBatch.Get()), g_pZdkBatchName);

	// A failure of the program itself takes precedence over the results of the jobs.
	if (Result != MMAIN_EXIT_OK)
		return Result;
	// A batch that never reached its end counts as failed, even with no failed job recorded.
	if (!spBatch->m_bRan || spBatch->m_nFailed > 0)
		return ZDK_EXIT_JOBFAILED;
	return ZDK_EXIT_OK;
}

// ---------------------------------------------------------------------------------
// CZdkApp's command-line road
// ---------------------------------------------------------------------------------
void CZdkApp::RunBatch(CZdkBatch* _pBatch)
{
	// A negative style means "choose": the decision looks at the error stream, since that is where
	// progress goes, and not at standard output.
	int32 Style = _pBatch->m_ProgressStyle;
	if (Style < 0)
		Style = Zdk_ChooseProgressStyle(isatty(fileno(_pBatch->m_pErr)) != 0, getenv("TERM"), getenv("NO_COLOR"));
	TPtr<CZdkReporter> spReporter = new CZdkReporter(_pBatch, EZdkProgressStyle(Style));
	spReporter->Install();
	// One reporter serves as log, progress handler and batch observer. This pointer is kept so
	// that the same object can be removed from the handlers on both ways out.
	TPtr<CReferenceCount> spProgress(spReporter.Get());
	AddProgressHandler(spProgress);
	m_spDlg->SetBatchObserver(spReporter);

	// "--threads" holds for this run only: the environment gets its earlier state back
	// before it is saved.
	CSystem* pSystem = MSystem_GetSystem();
	CZdk_ThreadsSetting Threads(pSystem ? pSystem->GetEnvironment() : nullptr, _pBatch->m_Threads);
	// Asked for after the thread setting is in place, so the recorded number belongs to this run.
	_pBatch->m_nWorkers = Zdk_GetNumWorkers();

	try
	{
		// The window must exist before the platform and the controls can be set. Settings follow
		// in command-line order, so the later of two for the same control is applied last.
		m_spDlg->CreateFromResource(ZDK_RESOURCE_DIALOG);
		if (_pBatch->m_Platform >= 0)
			m_spDlg->SelectPlatform(_pBatch->m_Platform);
		for (const std::pair<int32, CStr>& Setting : _pBatch->m_lSettings)
			m_spDlg->SetControl(Setting.first, Setting.second);

		// The paths arrive as one drop when the back end can deliver one.
		CWin32_HeadlessBackend* pHeadless = dynamic_cast<CWin32_HeadlessBackend*>(Win32_GetBackend());
		std::vector<const char*> lpPaths;
		// These pointers lead into the batch's own strings, which stay unchanged while the drop is
		// delivered.
		for (const CStr& Path : _pBatch->m_lPaths)
			lpPaths.push_back(Path.Str());
		bool bDropped = pHeadless && pHeadless->InjectDrop(m_spDlg->GethWnd(), lpPaths.data(), int32(lpPaths.size()));
		// A delivered drop arrives as a message and has to be pumped; without one, the paths are
		// queued directly in the same order.
		if (bDropped)
			PumpMessages();
		else
			for (const CStr& Path : _pBatch->m_lPaths)
				m_spDlg->QueuePath(Path);
		m_spDlg->IsOpen();
		_pBatch->m_bRan = true;
		// The counts live in the dialog, so they are copied into the batch before Destroy.
		_pBatch->m_nJobs = m_spDlg->GetNumJobsRun();
		_pBatch->m_nFailed = m_spDlg->GetNumJobsFailed();
		m_spDlg->SetBatchObserver(nullptr);
		m_spDlg->Destroy();
	}
	catch (...)
	{
		// Undoes the setup just as the normal way out does, then passes the error on. Without it
		// the reporter would stay registered as "SYSTEM.LOG" and as a progress handler after the
		// batch had ended.
		m_spDlg->SetBatchObserver(nullptr);
		m_spDlg->Destroy();
		RemoveProgressHandler(spProgress);
		spReporter->Restore();
		throw;
	}
	RemoveProgressHandler(spProgress);
	spReporter->Restore();
}
