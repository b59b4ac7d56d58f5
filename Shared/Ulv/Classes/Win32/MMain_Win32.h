// The body of the process: single-instance lock, the three process-wide logs, the
// system object created by class name and driven through start-up, the modal run and
// shutdown, and the report of every exception that escapes.
#ifndef MMAIN_WIN32_H
#define MMAIN_WIN32_H

// Exit codes of MMain_Run.
enum
{
	MMAIN_EXIT_OK = 0,
	MMAIN_EXIT_FATAL = 1,       // an exception stopped the run; it was reported
	MMAIN_EXIT_OTHERINSTANCE = 2, // another copy holds the instance lock
};

// Runs the program. _argv holds _argc arguments (the first is the program's own name
// and is skipped; the rest are joined with blanks into the system's command line,
// arguments with blanks in double quotes). _pAppClass names the application class
// (null: none); _pSystemClass the system class (null: "CSystemWin32").
//
// The single-instance lock is an advisory lock on the file named by the environment
// variable ZDK_LOCKFILE, by default "ZEVROnlyOneInstance.lock" in the state folder
// (MRTC_StateFolder.h). A second copy returns MMAIN_EXIT_OTHERINSTANCE at once and
// touches no log. The lock is released on return. The logs "NQX_ERR.TXT",
// "NQX_LOG_ZDK.TXT" and "USERDATA.TXT" go to the state folder. Returns MMAIN_EXIT_OK, or MMAIN_EXIT_FATAL after a fatal exception has been
// reported (message box or exception report) and everything was shut down.
int MMain_Run(int _argc, char** _argv, const char* _pAppClass, const char* _pSystemClass = nullptr);

#endif
