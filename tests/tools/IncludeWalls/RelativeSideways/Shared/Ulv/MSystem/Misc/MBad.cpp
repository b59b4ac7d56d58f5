// Reaches into Raster/ from Misc/ by a path relative to its own folder.
#include "../Raster/MImage.h"
