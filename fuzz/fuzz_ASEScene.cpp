// Reads arbitrary bytes as an exported scene and converts it the way a model job does:
// the first byte picks the platform (value & 3 == 2: the console stripifier, else the
// two-pass stripper), the rest is the scene text, read through the file reader. The
// scene pass, sorting, bounds, primitive streams, the cluster table and the
// vertex-cache reordering all run on what converts. Any fault must be a CCException.
#include "driver/FuzzRamFile.h"
#include "TestSystem.h"
#include "MRTC_Exception.h"
#include "XMDConv.h"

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
		TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
		spMesh->ASE_ConvertFile(pName);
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
