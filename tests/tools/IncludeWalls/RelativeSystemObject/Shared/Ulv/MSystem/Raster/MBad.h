// Reaches up to the system object from Raster/ by a relative path.
#include "../MSystem.h"
