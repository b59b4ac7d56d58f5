// The image folder reaching up into the sound folder, which is built over it.
#include "Sound/MWaveform.h"
