// Reads arbitrary bytes as an XRG model file the way the model compile does (loader,
// bounds, cluster order, the skeleton-only bone step) with a small conversion table.
// Seeds cover the registry-text form and the word stream; any fault must be a
// CCException.
#include "driver/FuzzRamFile.h"
#include "TestSystem.h"
#include "MRTC_Exception.h"
#include "Misc/MRegistry.h"
#include "XMDConv.h"
#include "XMDConv_Skeleton.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::ProcessTestSystem();
	if (_Size > (1 << 18))
		return 0;
	const char* pName = "RAM:fuzz_xrg.xrg";
	WriteRamFile(pName, _pData, _Size);
	try
	{
		spCRegistry spTable = new CRegistry_Dynamic;
		spTable->AddKey("Pelvis", "0,1");
		spTable->AddKey("Arm", "3");
		spTable->AddKey("Far", "300");
		spCXW_Skeleton spSkel = new CXW_Skeleton;
		TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
		spMesh->ReadXRGSource(pName, spSkel, spTable);
		spMesh->LogClusters();
	}
	catch (CCException&)
	{
	}
	RemoveRamFile(pName);
	return 0;
}
