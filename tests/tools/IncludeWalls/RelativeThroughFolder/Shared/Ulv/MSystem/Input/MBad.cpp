// Reaches into Sound/ from Input/ through its own folder and back out.
#include "Input/../Sound/MWaveform.h"
