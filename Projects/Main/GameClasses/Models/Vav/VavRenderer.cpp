#include "VavRenderer.h"

namespace vav
{

// Out of line so every renderer shares one key function (and one type record).
CVavRenderer::~CVavRenderer() {}

} // namespace vav
