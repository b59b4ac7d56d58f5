// Global output helpers, usable from any thread once the system has started: lines to
// the console ("SYSTEM.CONSOLE"), the system log and the user-data log.
#ifndef MCONSOLE_WRITE_H
#define MCONSOLE_WRITE_H

#include "MRTC_Str.h"

// Copies pending exception-log entries to "SYSTEM.CONSOLE", then writes the line
// there; without a console the line is dropped.
void ConsoleWrite(CStr _Line);
// Writes the line to "SYSTEM.LOG" (if any), then as ConsoleWrite.
void ConsoleWriteL(CStr _Line);
// Writes the line to "SYSTEM.USERLOG" (an ILogFile) when the environment key
// "CON_LOGUSERDATA" of "SYSTEM" is non-zero; nothing without a system or a log.
void WriteUserData(CStr _Line);
// Sets the console's busy flag, if there is a console.
void ConsoleBusyMode(bool _bBusy);

#endif
