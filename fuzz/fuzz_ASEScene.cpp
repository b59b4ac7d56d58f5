// Reads arbitrary bytes as an exported scene and converts it the way a model job does:
// the first byte picks the platform (value & 3 == 2: the console stripifier, else the
// two-pass stripper), the rest is the scene text, read through the file reader. The
// scene pass, sorting, bounds, primitive streams, the cluster table and the
// vertex-cache reordering all run on what converts, and the skeleton pass over the same
// scene gives the bones that are applied to it (influences, run-time skeleton,
// solids). Any fault must be a CCException.
#include "driver/FuzzRamFile.h"
#include "TestSystem.h"
#include "MRTC_Exception.h"
#include "MASE.h"
#include "XMDConv.h"
#include "XMDConv_Skeleton.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::CTestSystem* pSystem = NTestSupport::ProcessTestSystem();
	// Scenes of this size already take every path; the console stripifier is
	// quadratic in the triangle count.
	if (_Size < 1 || _Size > (1 << 16))
		return 0;
	pSystem->m_spEnv->SetKeyi("ZDK\\PLATFORM", (_pData[0] & 3) == 2 ? 2 : 0);
	const char* pName = "RAM:fuzz_asescene";
	WriteRamFile(pName, _pData + 1, _Size - 1);
	try
	{
		// The skeleton pass may fail where the scene converts: the mesh then goes on
		// without bones.
		spCXW_Skeleton spSkel = new CXW_Skeleton;
		try
		{
			spCParamNode spRoot = new CParamNode;
			spRoot->ReadASE(pName);
			spSkel->ASE_ParseScene(spRoot);
		}
		catch (CCException&)
		{
			spSkel = nullptr;
		}
		TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
		spMesh->ReadASESource(pName, spSkel);
		spMesh->CreateOptimizedPrimitives();
		spMesh->LogClusters();
		spMesh->OptimizeVertexArrays();
	}
	catch (CCException&)
	{
	}
	RemoveRamFile(pName);
	return 0;
}
