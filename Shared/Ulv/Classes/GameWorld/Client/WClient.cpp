#include "WClient.h"

MRTC_IMPLEMENT(CWorld_Client, CReferenceCount);
