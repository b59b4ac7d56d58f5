// The core reaches into the system layer through an angle-bracketed include.
#include <Misc/MRegistry.h>
