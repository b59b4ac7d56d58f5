// The state folder: the one folder that holds every file the program writes for
// itself (its logs, the exception report, the environment and options files, the
// instance lock), never the executable's folder or a source folder.
#ifndef MRTC_STATEFOLDER_H
#define MRTC_STATEFOLDER_H

#include "MRTC_Str.h"

// The state folder with a trailing "/": ZDK_LOGDIR when set (a relative value is
// taken against the working folder the process started in), else
// $XDG_STATE_HOME/zdk when XDG_STATE_HOME is an absolute path, else
// ~/.local/state/zdk. The folder and its missing parents are created on each call
// (mode 0700); a folder that cannot be created is still returned, and the files
// opened in it then fail the way their owners report. Empty (the working folder)
// only when there is no home folder at all.
CStr MRTC_GetStateFolder();

// The state folder followed by _Name (a bare file name).
CStr MRTC_GetStatePath(const char* _pName);

#endif
