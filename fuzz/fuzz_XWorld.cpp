// Reads the input as a compiled world file through the world compiler's reader,
// CXWorld::Read: the BSP models with their light maps, the entities, resources,
// transit zones and the navigation grid. A bad file must end in a CCException and
// leave the world without models; a world that reads must hold consistent light-map
// references.
#include "FuzzTextureContext.h"
#include "MRTC_Exception.h"
#include "XWWorld.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8* _pData, size_t _Size)
{
	Fuzz_EnsureModelContexts();
	const char* const pName = "RAM:fuzz_xworld.XW";
	Fuzz_WriteFile(pName, _pData, _Size);
	TPtr<CXWorld> spWorld = new CXWorld;
	try
	{
		spWorld->Read(CStr(pName));
	}
	catch (CCException&)
	{
		if (spWorld->m_lspModels.Len())
			abort();
		return 0;
	}
	for (int m = 0; m < spWorld->m_lspModels.Len(); m++)
	{
		const CXR_BSP_Model& Model = *spWorld->m_lspModels[m];
		for (int f = 0; f < Model.m_lFaces.Len(); f++)
		{
			const CBSP_FaceZdk& Face = Model.m_lFaces[f];
			if ((Face.m_Flags & XW_BSPFACE_LIGHTMAP) && Face.m_nLightInfo &&
				int(Face.m_iLightInfo) + int(Face.m_nLightInfo) > Model.m_lLightMapInfo.Len())
				abort();
		}
	}
	return 0;
}
