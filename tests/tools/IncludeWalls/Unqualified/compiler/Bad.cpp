// The compiler including a console header without naming its folder.
#include "MConsole.h"
