// The compiler including a codec header without naming its folders.
#include "MSound_Codec.h"
