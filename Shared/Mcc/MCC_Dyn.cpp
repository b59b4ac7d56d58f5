// Class registrations of the core library that live outside their topic files.
#include "MFile_Misc.h"

// The log file, created by class name for the system and user logs.
MRTC_IMPLEMENT_DYNAMIC(CLogFile, CReferenceCount);
