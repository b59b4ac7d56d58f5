// Reads arbitrary bytes as a compiled model file, once whole and once with deferred
// loading (every deferred block is then loaded), derives what the run-time model
// derives, and writes every model it got into a memory data file. Any fault must be a
// CCException.
#include "driver/FuzzRamFile.h"
#include "TestSystem.h"
#include "MDataFile.h"
#include "MRTC_Exception.h"
#include "XMDConv.h"

namespace
{
void Exercise(CTriangleMesh* _pMesh)
{
	for (int c = 0; c < _pMesh->m_lspClusters.Len(); c++)
	{
		CTM_Cluster* pC = _pMesh->m_lspClusters[c];
		try
		{
			pC->LoadAll();
			pC->CreateMatrixIW();
			pC->GetTangentU(0);
			int i0, i1;
			fp32 Frac;
			pC->GetFrameInterpolation(1.5f, i0, i1, Frac);
			pC->GetFrameInterpolation(-7.25f, i0, i1, Frac);
		}
		catch (CCException&)
		{
		}
	}
	TList_Vector<uint8> lOut;
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(lOut, FILEMODE_READ | FILEMODE_WRITE | FILEMODE_BINARY);
	CDataFile DF;
	DF.Create(spFile, 3);
	_pMesh->WriteExtendedModel(&DF);
	for (int l = 0; l < _pMesh->m_lspLOD.Len(); l++)
		_pMesh->m_lspLOD[l]->WriteExtendedModel(&DF);
	DF.Close();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::CTestSystem* pSystem = NTestSupport::ProcessTestSystem();
	if (_Size > (1 << 20))
		return 0;
	const char* pName = "RAM:fuzz_xmd";
	WriteRamFile(pName, _pData, _Size);
	for (int Defer = 0; Defer < 2; Defer++)
	{
		pSystem->m_spEnv->SetKeyi("XDF_CREATE", Defer);
		try
		{
			TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
			spMesh->ReadXMD(pName);
			Exercise(spMesh);
		}
		catch (CCException&)
		{
		}
	}
	RemoveRamFile(CStr(pName));
	return 0;
}
