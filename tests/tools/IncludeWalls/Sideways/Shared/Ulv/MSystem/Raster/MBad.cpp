// The raster folder reaching sideways into the network folder.
#include "Network/MNetwork.h"
