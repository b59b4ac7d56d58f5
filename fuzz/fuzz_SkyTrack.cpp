// A sky track from arbitrary bytes: read as registry text, its surfaces bound to a
// small list, every layer evaluated at sampled times (negative, huge and not finite
// ones included). Any fault must be a CCException.
#include "driver/FuzzRamFile.h"
#include "FuzzTextureContext.h"
#include "MRTC_Exception.h"
#include "WSky.h"
#include "XRSurf.h"

#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 18))
		return 0;
	Fuzz_EnsureTextureContext();
	const char* pName = "RAM:fuzz_skytrack.xrg";
	WriteRamFile(pName, _pData, _Size);
	try
	{
		TList_Vector<TPtr<CXW_Surface>> lspSurfaces;
		for (const char* pSurface : {"Clouds", "Stars"})
		{
			TPtr<CXW_Surface> spSurf = new CXW_Surface;
			spSurf->m_Name = pSurface;
			lspSurfaces.Add(spSurf);
		}
		TPtr<CSkySurface> spTrack = new CSkySurface;
		spTrack->ReadFromScript(pName);
		spTrack->InitSurfaces(lspSurfaces);
		const fp32 lTimes[] = {-1e30f, -7.25f, -0.5f, 0.0f, 0.5f, 1.0f, 2.999f, 1000.0f, 1e30f,
			std::numeric_limits<fp32>::infinity(), std::numeric_limits<fp32>::quiet_NaN()};
		for (int l = 0; l < spTrack->m_lspLayers.Len(); l++)
			for (fp32 Time : lTimes)
			{
				CSkyLayerKey Key;
				spTrack->m_lspLayers[l]->Eval(Time, Key);
			}
	}
	catch (CCException&)
	{
	}
	RemoveRamFile(pName);
	return 0;
}
