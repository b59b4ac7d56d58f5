#include "WServer.h"

MRTC_IMPLEMENT(CWorld_Server, CReferenceCount);
