// A codec reaching sideways into the network folder.
#include "Network/MNetwork.h"
