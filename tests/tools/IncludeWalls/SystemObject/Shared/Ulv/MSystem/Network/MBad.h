// The network folder reaching up to the system object.
#include "MSystem.h"
