// The marching-cubes edge and triangle tables of the metaball mesh (MetaTables.cpp
// gives the corner and edge numbering).
#ifndef VAV_METATABLES_H
#define VAV_METATABLES_H

#include "MRTC_Types.h"

namespace vav
{
extern const uint16 g_lMetaEdgeTable[256];
extern const int8 g_lMetaTriTable[256][16];
} // namespace vav

#endif
