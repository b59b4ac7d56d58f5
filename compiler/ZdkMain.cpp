// The zdk executable: the compiler's command line. Each path is queued as a drop on
// the compiler window, one batch runs exactly as the window would run it, every log
// line goes to standard output and progress to standard error, and the exit status
// is non-zero when a job failed.
#include "ZDK_CommandLine.h"

int main(int argc, char** argv)
{
	return Zdk_RunCommandLine(argc, argv);
}
