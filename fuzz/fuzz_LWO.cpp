// Reads arbitrary bytes as a LightWave object the way a model source is read: the
// chunks into layers and surfaces, corner data, normals, the triangles into the mesh,
// then sorted clusters, bounds and the (empty) bone step. Any fault must be a
// CCException.
#include "driver/FuzzRamFile.h"
#include "TestSystem.h"
#include "MRTC_Exception.h"
#include "XMDConv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::ProcessTestSystem();
	// Objects of this size take every path; frames times corners grow fast.
	if (_Size > (1 << 16))
		return 0;
	const char* pName = "RAM:fuzz_lwo.lwo";
	WriteRamFile(pName, _pData, _Size);
	try
	{
		TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
		spMesh->LoadLWO(pName, nullptr);
		spMesh->LogClusters();
	}
	catch (CCException&)
	{
	}
	RemoveRamFile(pName);
	return 0;
}
