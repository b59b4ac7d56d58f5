// The vertex-fog pass of the BSP model: fog that the hardware does not draw by itself
// (the scene fog state's non-homogeneous fog) laid over fogged faces as a second,
// blended pass whose vertex colours and fog-table coordinates come from the model's
// fog code.
#include "WBSPModel.h"

#include "MRTC_CallGraph.h"

void CXR_Model_BSP::UntagFogVertices()
{
	MSCOPE(CXR_Model_BSP::UntagFogVertices, XR_BSPMODEL);
	Fog_ClearVertexTags();
}
