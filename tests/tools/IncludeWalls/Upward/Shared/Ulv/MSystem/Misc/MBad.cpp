// The console reaching up into the input folder.
#include "Input/MInput.h"
