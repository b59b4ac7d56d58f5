// Reads arbitrary bytes as a compiled model file, once whole and once with deferred
// loading (every deferred block is then loaded), derives what the run-time model
// derives, and writes every model it got into a memory data file. The same bytes are
// then loaded by the run-time model, which renders them (plain, skinned and as a
// silhouette) into a vertex-buffer manager and answers line queries. Any fault must be
// a CCException.
#include "FuzzTextureContext.h"
#include "driver/FuzzRamFile.h"
#include "TestEngine.h"
#include "TestSystem.h"
#include "MDataFile.h"
#include "MRTC_Exception.h"
#include "Raster/MXR_VBContext.h"
#include "WTriMesh.h"
#include "XMDConv.h"
#include "XRAnimState.h"
#include "XRCollisionInfo.h"
#include "XRLight.h"
#include "XRSkeleton.h"
#include "XRSurfaceContext.h"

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
// The run-time model's reader, renderer and line queries over the file.
void ExerciseModel(const char* _pName)
{
	TPtr<CXR_Model_TriangleMesh> spModel = new CXR_Model_TriangleMesh;
	try
	{
		spModel->Create("surf=a;b");
		spModel->Read(CStr(_pName));
	}
	catch (CCException&)
	{
		return;
	}
	TPtr<CXR_VBManager> spVBM = new CXR_VBManager;
	spVBM->Create(1 << 20, 256);
	spVBM->Begin(nullptr);
	NTestSupport::CTestEngine Engine;
	Engine.m_pVBM = spVBM;
	TPtr<CXR_SkeletonInstance> spInst = new CXR_SkeletonInstance;
	spInst->Create(4);
	CMat4Dfp32 World, View;
	World.Unit();
	View.Unit();
	View.k[3][2] = 50.0f;
	for (int Pass = 0; Pass < 4; Pass++)
	{
		CXR_AnimStateRec State(1.25f * fp32(Pass));
		if (Pass & 1)
			State.m_pSkeletonInst = spInst;
		spModel->SetParam(257, (Pass == 2) ? (CTM_RFLAGS_EDGES | CTM_RFLAGS_SOLIDS) : 0);
		Engine.SetVar(XR_ENGINE_MODE, (Pass == 3) ? 1 : 0);
		try
		{
			spModel->OnRender(&Engine, nullptr, spVBM, nullptr, Engine.m_spWLS, &State, World, View, 0);
			if (Pass == 3)
				spModel->OnPrecache(&Engine);
		}
		catch (CCException&)
		{
		}
	}
	try
	{
		for (int Pass = 0; Pass < 2; Pass++)
		{
			CXR_AnimStateRec State;
			if (Pass)
				State.m_pSkeletonInst = spInst;
			spModel->Phys_Init(World, &State, nullptr);
			CCollisionInfo Info;
			spModel->Phys_IntersectLine(CVec3Dfp32(-1000, 1, 2), CVec3Dfp32(1000, -1, -2), 0, &Info);
			spModel->Phys_IntersectLine_Solids(CVec3Dfp32(0, -1000, 0), CVec3Dfp32(0, 1000, 0), 0, &Info);
			spModel->Phys_IntersectLine_Triangles(CVec3Dfp32(0, 0, -1000), CVec3Dfp32(0, 0, 1000), 0, &Info);
		}
	}
	catch (CCException&)
	{
	}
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
	Fuzz_EnsureModelContexts();
	for (int Defer = 0; Defer < 2; Defer++)
	{
		pSystem->m_spEnv->SetKeyi("XDF_CREATE", Defer);
		ExerciseModel(pName);
	}
	RemoveRamFile(CStr(pName));
	return 0;
}
