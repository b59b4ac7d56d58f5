// Reaches into Raster/ from Misc/ through an angle-bracketed include.
#include <Raster/MImage.h>
