// The core reaching up into the system layer.
#include "Misc/MRegistry.h"
