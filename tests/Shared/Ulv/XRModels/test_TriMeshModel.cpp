// The run-time triangle-mesh model: creation parameters and secondary surfaces,
// loading and saving with levels of detail, the material keys and MINLOD, the
// parameter table, precaching and the vertex-buffer container's keep bits.
#include "TriMeshModelSupport.h"

#include "MDataFile.h"
#include "XRAnim.h"
#include "XRAnimState.h"
#include "TestEngine.h"
#include "XRCollisionInfo.h"
#include "XRSurfaceContext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace NMeshTest;
using namespace NTestSupport;
using namespace NTriMeshTest;
using ::testing::ElementsAre;

namespace
{
class TriMeshModel : public ::testing::Test
{
protected:
	CModelEnv m_Env;

	void AddSurfaces(const std::vector<const char*>& _lNames)
	{
		TList_Vector<spCXW_Surface> l;
		for (const char* pName : _lNames)
			l.Add(MakeSurface(pName));
		m_Env.SC()->AddSurfaceList(l);
	}
	// A model of three levels (half-sizes 1, 0.5 and 0.25, the last without surfaces of
	// its own), an animation set on level 0, switch distances 10 and 20, keys.
	TPtr<CXR_Model_TriangleMesh> MakeLODModel()
	{
		TPtr<CXR_Model_TriangleMesh> spM = MakeBoxModel(1.0f, {"Stone", "Wood"});
		spM->m_lspClusters.Add(MakeBoxModel(1.0f)->m_lspClusters[0]);
		spM->m_lspClusters[1]->m_pMesh = spM;
		spM->m_lspClusters[1]->m_iSurface = 1;
		spM->m_lLODBias.Add(10.0f);
		spM->m_lLODBias.Add(20.0f);
		spM->m_lSolids.SetLen(1);
		spM->m_spAnim = new CXR_Anim_Base;
		spM->m_Keys.AddKey("RENDERFLAGS", "0x10");
		spM->m_Keys.AddKey("RENDERPASS", "6");
		spM->m_Keys.AddKey("OCCLUSIONMASK", "3");
		spM->m_Keys.AddKey("PARALIGHTTRESH", "0.25");
		TPtr<CXR_Model_TriangleMesh> spL1 = MakeBoxModel(0.5f, {"Wood"});
		spL1->m_lSolids.SetLen(2);
		spM->m_lspLOD.Add(spL1);
		spM->m_lspLOD.Add(MakeBoxModel(0.25f, {"Stone"}));
		return spM;
	}
	std::vector<std::string> TopEntries(const std::string& _Path)
	{
		std::vector<std::string> l;
		CDataFile DF;
		DF.Open(_Path.c_str());
		for (const char* pName = DF.GetNext(); *pName; pName = DF.GetNext())
			l.push_back(pName);
		DF.Close();
		return l;
	}
};
} // namespace

TEST_F(TriMeshModel, CreateFillsTheSecondarySurfaces)
{
	AddSurfaces({"A", "B", "C"});
	const int IDA = m_Env.SC()->GetSurfaceID("A"), IDB = m_Env.SC()->GetSurfaceID("B");
	const int IDC = m_Env.SC()->GetSurfaceID("C");
	struct CCase
	{
		const char* m_pParam;
		int m_Slot0, m_Slot1;
		const char* m_pLogged;
	};
	const CCase lCases[] = {
		{"surf=A;B;C", IDA, IDB, "CXR_Model_TriangleMesh::Create, Too many secondary surfaces"},
		{"SURF=X;C", IDC, -1, "CXR_Model_TriangleMesh::Create, Missing surface X"},
		{"lod=2,surf=B", IDB, -1, nullptr},
		{"surfB", -1, -1, nullptr},
		{nullptr, -1, -1, nullptr},
	};
	for (const CCase& Case : lCases)
	{
		m_Env.m_Log.Clear();
		TPtr<CXR_Model_TriangleMesh> spM = MakeLODModel();
		spM->Create(Case.m_pParam);
		EXPECT_EQ(spM->m_pSurfaceContext, m_Env.SC());
		EXPECT_EQ(spM->m_liSecondarySurfaces[0], Case.m_Slot0) << (Case.m_pParam ? Case.m_pParam : "null");
		EXPECT_EQ(spM->m_liSecondarySurfaces[1], Case.m_Slot1) << (Case.m_pParam ? Case.m_pParam : "null");
		// Every level that exists gets the same slots.
		EXPECT_EQ(spM->m_lspLOD[1]->m_liSecondarySurfaces[0], Case.m_Slot0);
		EXPECT_EQ(spM->m_lspLOD[1]->m_pSurfaceContext, m_Env.SC());
		if (Case.m_pLogged)
			EXPECT_TRUE(m_Env.m_Log.Has(Case.m_pLogged)) << Case.m_pParam;
		else
			EXPECT_EQ(m_Env.m_Log.Count("CXR_Model_TriangleMesh::Create"), 0);
	}
	// Without a surface context the parameter is not read.
	CPutAside NoContext("SYSTEM.SURFACECONTEXT");
	TPtr<CXR_Model_TriangleMesh> spM = new CXR_Model_TriangleMesh;
	spM->Create("surf=A");
	EXPECT_EQ(spM->m_pSurfaceContext, nullptr);
	EXPECT_EQ(spM->m_liSecondarySurfaces[0], -1);
}

TEST_F(TriMeshModel, WriteAndReadWithLevelsOfDetail)
{
	const std::string Path = m_Env.m_Dir / "lod.xmd";
	{
		TPtr<CXR_Model_TriangleMesh> spM = MakeLODModel();
		spM->Write(CStr(Path.c_str()));
		// Level 0 holds the merged surfaces; every level shares them and the lower
		// levels' clusters index them; lower levels lost their solids.
		ASSERT_EQ(spM->m_lspSurfaces.Len(), 2);
		EXPECT_EQ(spM->m_lspLOD[0]->m_lspSurfaces.Len(), 2);
		EXPECT_EQ(spM->m_lspLOD[0]->m_lspClusters[0]->m_iSurface, 1);
		EXPECT_EQ(spM->m_lspLOD[1]->m_lspClusters[0]->m_iSurface, 0);
		EXPECT_EQ(spM->m_lspLOD[0]->m_lSolids.Len(), 0);
		EXPECT_EQ(spM->m_lSolids.Len(), 1);
	}
	// Per level its entry; the animation set after level 0 and once more at the end.
	EXPECT_THAT(TopEntries(Path),
		ElementsAre("ULV DATAFILE2.0", "EXTENDEDMODEL", "ANIMATIONSET", "EXTENDEDMODEL", "EXTENDEDMODEL", "ANIMATIONSET"));

	m_Env.SetEnv("MINLOD", 0);
	TPtr<CXR_Model_TriangleMesh> spR = new CXR_Model_TriangleMesh;
	spR->Read(CStr(Path.c_str()));
	EXPECT_EQ(spR->GetParam(3), 3);
	ASSERT_EQ(spR->m_lspLOD.Len(), 2);
	EXPECT_TRUE(spR->m_spAnim);
	EXPECT_EQ(spR->m_lspLOD[0]->m_lSolids.Len(), 0);
	EXPECT_EQ(spR->m_lSolids.Len(), 1);
	// Lower levels were stored without surfaces: they share level 0's.
	EXPECT_TRUE(spR->m_lspLOD[1]->HasSameSurfaces(*spR));
	EXPECT_EQ(spR->m_lspLOD[1]->m_lspSurfaces[0].Get(), spR->m_lspSurfaces[0].Get());
	// The keys: flags and masks OR-ed, the threshold replaced.
	EXPECT_EQ(spR->m_RenderFlags, 0x10);
	EXPECT_EQ(spR->GetModelValue(nullptr), 6);
	EXPECT_EQ(spR->GetParam(256), 3);
	EXPECT_FLOAT_EQ(spR->m_ParaLightThreshold, 0.25f);

	// Counts per level: 12 triangles and 8 vertices per box cluster.
	fp32 lCounts[4] = {-1, -1, -1, -1};
	EXPECT_EQ(spR->GetParamfv(4, lCounts), 3);
	EXPECT_THAT(std::vector<fp32>(lCounts, lCounts + 4), ElementsAre(24.0f, 12.0f, 12.0f, -1.0f));
	EXPECT_EQ(spR->GetParamfv(5, lCounts), 3);
	EXPECT_THAT(std::vector<fp32>(lCounts, lCounts + 3), ElementsAre(16.0f, 8.0f, 8.0f));
	EXPECT_EQ(spR->GetParam(4), 24);
	EXPECT_EQ(spR->GetParam(5), 16);

	// MINLOD in the environment forces the lowest level on every mesh read after.
	m_Env.SetEnv("MINLOD", 1);
	TPtr<CXR_Model_TriangleMesh> spMin = new CXR_Model_TriangleMesh;
	spMin->Read(CStr(Path.c_str()));
	EXPECT_EQ(spMin->m_RenderFlags, 0x10 | CTM_RFLAGS_MINLOD);
}

TEST_F(TriMeshModel, ReadFaults)
{
	const std::string One = m_Env.m_Dir / "one.xmd";
	MakeBoxModel(1.0f)->Write(CStr(One.c_str()));
	TPtr<CXR_Model_TriangleMesh> spM = new CXR_Model_TriangleMesh;
	spM->Read(CStr(One.c_str()));
	EXPECT_EQ(spM->m_lspLOD.Len(), 0);
	EXPECT_EQ(spM->GetParam(3), 1);

	// A second entry without its mesh directory fails as level 0.
	const std::string Bad = m_Env.m_Dir / "bad.xmd";
	{
		TPtr<CXR_Model_TriangleMesh> spW = MakeBoxModel(1.0f);
		CDataFile DF;
		DF.Create(Bad.c_str(), 3);
		spW->Write(&DF);
		DF.BeginEntry("EXTENDEDMODEL");
		DF.EndEntry(0, 0);
		DF.Close();
	}
	TPtr<CXR_Model_TriangleMesh> spB = new CXR_Model_TriangleMesh;
	EXPECT_EQ(RaisedAt([&] { spB->Read(CStr(Bad.c_str())); }), std::make_pair(std::string("Failed reading LOD 0"),
		std::string("Read")));
	EXPECT_EQ(spB->m_lspClusters.Len(), 1);

	const std::string None = m_Env.m_Dir / "none.xmd";
	{
		CDataFile DF;
		DF.Create(None.c_str(), 3);
		DF.BeginEntry("OTHER");
		DF.EndEntry(0, 0);
		DF.Close();
	}
	EXPECT_EQ(MessageOf([&] { TPtr<CXR_Model_TriangleMesh>(new CXR_Model_TriangleMesh)->Read(CStr(None.c_str())); }),
		"Can't find EXTENDEDMODEL");
	{
		CDataFile DF;
		DF.Create(None.c_str(), 3);
		DF.BeginEntry("EXTENDEDMODEL");
		DF.EndEntry(0, 0);
		DF.Close();
	}
	EXPECT_EQ(MessageOf([&] { TPtr<CXR_Model_TriangleMesh>(new CXR_Model_TriangleMesh)->Read(CStr(None.c_str())); }),
		"Corrupt model. (1)");
}

TEST_F(TriMeshModel, ParametersAndInterfaces)
{
	TPtr<CXR_Model_TriangleMesh> spM = MakeLODModel();
	// Pointer parameters go through the typed forms only.
	EXPECT_EQ(spM->GetParam(1), 0);
	EXPECT_EQ(spM->GetParam(2), 0);
	EXPECT_EQ(spM->GetParam(6), 0);
	EXPECT_EQ(spM->GetAnimSet(), spM->m_spAnim.Get());
	EXPECT_EQ(spM->GetModelKeys(), &spM->m_Keys);
	TPtr<CXR_Skeleton> spSkel = new CXR_Skeleton;
	spM->SetSkeleton(spSkel);
	EXPECT_EQ(spM->GetSkeleton(), spSkel.Get());
	spM->SetParam(1, 12345);
	EXPECT_EQ(spM->GetSkeleton(), spSkel.Get());
	EXPECT_EQ(spM->GetParam(10), 1);
	EXPECT_EQ(spM->GetParam(11), 1);
	EXPECT_EQ(spM->GetParam(99), 0);
	fp32 v = -1;
	EXPECT_EQ(spM->GetParamfv(1, &v), 0);
	EXPECT_EQ(v, -1);
	spM->SetParam(257, 0x84);
	EXPECT_EQ(spM->GetParam(257), 0x84);
	EXPECT_EQ(spM->m_lspLOD[1]->m_RenderFlags, 0x84);
	spM->SetParam(256, 9);
	EXPECT_EQ(spM->GetParam(256), 9);

	// Kind 3 only with solids, kind 6 only with render-flag bit 0x100.
	EXPECT_EQ(spM->GetInterfaceByKind(XR_INTERFACE_PHYSICS), static_cast<CXR_PhysicsModel*>(spM.Get()));
	EXPECT_EQ(spM->m_lspLOD[1]->Phys_GetInterface(), nullptr);
	EXPECT_EQ(spM->Wallmark_GetInterface(), nullptr);
	spM->SetParam(257, CTM_RFLAGS_WALLMARKS);
	CXR_WallmarkInterface* pWM = spM->Wallmark_GetInterface();
	ASSERT_EQ(pWM, static_cast<CXR_WallmarkInterface*>(spM.Get()));
	EXPECT_EQ(pWM->Wallmark_CreateContext(100), 0);

	EXPECT_FLOAT_EQ(spM->GetBound_Sphere(), 1.7320508f);
	EXPECT_EQ(spM->Phys_GetMedium(CVec3Dfp32(1e6f, 0, 0)), 0x100);
	CVec3Dfp32 Centre;
	fp32 Radius;
	spM->Phys_GetBound_Sphere(Translate(CVec3Dfp32(1, 2, 3)), Centre, Radius);
	EXPECT_EQ(Centre, CVec3Dfp32(1, 2, 3));
	EXPECT_FLOAT_EQ(Radius, 1.7320508f);
	CBox3Dfp32 Box;
	spM->Phys_GetBound_Box(Translate(CVec3Dfp32(1, 2, 3)), Box);
	EXPECT_EQ(Box.m_Min, CVec3Dfp32(-31, -30, -29));
	EXPECT_EQ(m_Env.m_Render.Written("\xA7" "cf80WARNING: (CXR_Model_TriangleMesh::Phys_GetBound_Box) Possible use of "
									 "model as physics primitiv."),
		1);

	// The bound box follows node 1 relative to node 0.
	TPtr<CXR_SkeletonInstance> spInst = MakeSkelInstance({Translate(CVec3Dfp32(0, 0, 5)), Translate(CVec3Dfp32(2, 0, 5))});
	CXR_AnimStateRec State;
	State.m_pSkeletonInst = spInst;
	spM->GetBound_Box(Box, &State);
	EXPECT_EQ(Box.m_Min, CVec3Dfp32(1, -1, -1));
	EXPECT_EQ(Box.m_Max, CVec3Dfp32(3, 1, 1));
}

TEST_F(TriMeshModel, PrecacheGetAndReleaseKeepBits)
{
	TPtr<CXR_Model_TriangleMesh> spM = MakeLODModel();
	CTM_Cluster* pC = spM->m_lspClusters[0];
	const uint16 lPrim[] = {0x0503, 3, 0, 1, 2, 0x0100};
	pC->m_liPrimitives.Insertx(0, lPrim, 6);
	spM->m_lspClusters[1]->m_Flags |= CTM_CLUSTER_NOTVERTICES | CTM_CLUSTER_NOPRIMITIVES;

	CTestEngine Engine;
	spM->OnPrecache(&Engine);
	EXPECT_TRUE(spM->m_ModeFlags & CTM_MODE_PRIMITIVES);
	ASSERT_NE(pC->m_VBID, 0);
	EXPECT_EQ(spM->GetID(0), pC->m_VBID);
	EXPECT_EQ(m_Env.VBC()->VB_GetFlags(pC->m_VBID) & 1, 1);
	EXPECT_NE(spM->m_lspLOD[0]->m_lspClusters[0]->m_VBID, 0);
	EXPECT_EQ(spM->GetNumLocal(), 2);
	EXPECT_EQ(spM->GetName(1), CStr(":1"));

	struct CCase
	{
		int m_iLocal;
		int m_Flags;
		uint32 m_Keep;
		int m_PrimType;
		bool m_bTV;
	};
	const CCase lCases[] = {
		{0, 0, 0, CRC_PRIMTYPE_PRIMSTREAM, true},
		{0, 2, CTM_KEEP_VERTICES | CTM_KEEP_NORMALS | CTM_KEEP_TVERTICES | CTM_KEEP_MATRIXIW | CTM_KEEP_PRIMITIVES,
			CRC_PRIMTYPE_PRIMSTREAM, true},
		{1, 2, CTM_KEEP_VERTICES | CTM_KEEP_NORMALS | CTM_KEEP_MATRIXIW, CRC_PRIMTYPE_NONE, false},
	};
	for (const CCase& Case : lCases)
	{
		CTM_Cluster* pCC = spM->m_lspClusters[Case.m_iLocal];
		pCC->m_Flags &= ~uint32(0x3ffe);
		CRC_VertexBuffer VB;
		CBox3Dfp32 Box;
		ASSERT_TRUE(spM->Get(Case.m_iLocal, &VB, Case.m_Flags, &Box));
		EXPECT_EQ(pCC->m_Flags & 0x3ffe, Case.m_Keep) << Case.m_iLocal << " " << Case.m_Flags;
		EXPECT_EQ(VB.m_nV, 8);
		EXPECT_EQ(VB.m_pV, pCC->GetVertices(0));
		EXPECT_EQ(VB.m_PrimType, Case.m_PrimType);
		EXPECT_EQ(VB.m_pTV[0] != nullptr, Case.m_bTV);
		EXPECT_EQ(Box.m_Max, CVec3Dfp32(1, 1, 1));
	}
	// Before precaching, triangle lists.
	TPtr<CXR_Model_TriangleMesh> spPlain = MakeBoxModel(1.0f);
	CRC_VertexBuffer VB;
	spPlain->Get(0, &VB, 2, nullptr);
	EXPECT_EQ(VB.m_PrimType, CRC_PRIMTYPE_TRIANGLELIST);
	EXPECT_EQ(VB.m_nPrim, 12);
	EXPECT_TRUE(spPlain->m_lspClusters[0]->m_Flags & CTM_KEEP_TRIANGLES);

	// Release drops only what a deferred cluster does not keep.
	pC->m_Flags = (pC->m_Flags & ~uint32(0x3ffe)) | TM_CLUSTER_DEFERRED | CTM_KEEP_VERTICES;
	spM->Release(0);
	EXPECT_EQ(pC->m_lFrames[0].m_lVertices.Len(), 8);
	EXPECT_EQ(pC->m_lFrames[0].m_lNormals.Len(), 0);
	EXPECT_EQ(pC->m_lTriangles.Len(), 0);
	EXPECT_EQ(pC->m_lEdges.Len(), 0);
	// A cluster held in memory keeps everything.
	spPlain->Release(0);
	EXPECT_EQ(spPlain->m_lspClusters[0]->m_lTriangles.Len(), 12);

	// A cluster without vertex frames is refused and the buffer stays.
	spPlain->m_lspClusters[0]->m_lFrames.SetLen(0);
	VB.m_nV = 77;
	EXPECT_FALSE(spPlain->Get(0, &VB, 0, nullptr));
	EXPECT_EQ(VB.m_nV, 77);

	// Without a texture context precaching stops.
	CPutAside NoTC("SYSTEM.TEXTURECONTEXT");
	EXPECT_EQ(MessageOf([&] { spPlain->OnPrecache(&Engine); }), "No texture-context available.");
}

TEST_F(TriMeshModel, DestructionFreesTheVBIDs)
{
	int VBID = 0;
	{
		TPtr<CXR_Model_TriangleMesh> spM = MakeBoxModel(1.0f);
		spM->AllocVBIDs();
		VBID = spM->m_lspClusters[0]->m_VBID;
		ASSERT_NE(VBID, 0);
		EXPECT_TRUE(m_Env.VBC()->IsValidID(VBID));
	}
	EXPECT_EQ(m_Env.VBC()->GetVBIDInfo(VBID).m_ClassWord, 0);
	// A fresh model gets the freed ID again.
	TPtr<CXR_Model_TriangleMesh> spM = MakeBoxModel(1.0f);
	spM->AllocVBIDs();
	EXPECT_EQ(spM->m_lspClusters[0]->m_VBID, VBID);

	// An ID the context does not hold (freed already) ends the model quietly.
	{
		TPtr<CXR_Model_TriangleMesh> spStale = MakeBoxModel(1.0f);
		spStale->AllocVBIDs();
		const int Stale = spStale->m_lspClusters[0]->m_VBID;
		m_Env.VBC()->FreeID(Stale);
		EXPECT_FALSE(NTestSupport::MessageOf([&] { spStale = nullptr; }).size());
	}
}

namespace
{
// A surface that records the texture parameters given to it, in call order, into a
// log shared by every surface of a model.
class CRecordingSurface : public CXW_Surface
{
public:
	std::vector<std::string>* m_pLog = nullptr;
	void SetTextureFlags(int _Param, int _Value) override
	{
		m_pLog->push_back(std::string(m_Name.Str()) + " " + std::to_string(_Param) + "=" + std::to_string(_Value));
	}
	void SetTextureFlags(int _Param, const fp32* _pValues) override
	{
		m_pLog->push_back(std::string(m_Name.Str()) + " " + std::to_string(_Param) + "=v" + std::to_string(int(_pValues[0])));
	}
};

void RecordSurfaces(CXR_Model_TriangleMesh& _M, const std::vector<const char*>& _lNames, std::vector<std::string>& _Log)
{
	_M.m_lspSurfaces.Clear();
	for (const char* pName : _lNames)
	{
		TPtr<CRecordingSurface> spS = new CRecordingSurface;
		spS->m_Name = pName;
		spS->m_pLog = &_Log;
		_M.m_lspSurfaces.Add(TPtr<CXW_Surface>(spS.Get()));
	}
}
} // namespace

TEST_F(TriMeshModel, TextureParametersReachEveryLevelAndClearEmptiesTheModel)
{
	TPtr<CXR_Model_TriangleMesh> spM = MakeLODModel();
	std::vector<std::string> Log;
	RecordSurfaces(*spM, {"Stone", "Wood"}, Log);
	RecordSurfaces(*spM->m_lspLOD[0], {"L1"}, Log);
	RecordSurfaces(*spM->m_lspLOD[1], {"L2"}, Log);
	// Type 9: the lower levels first, then this model's surfaces, as parameter 0.
	spM->SetParam(9, 3);
	EXPECT_EQ(Log, (std::vector<std::string>{"L1 0=3", "L2 0=3", "Stone 0=3", "Wood 0=3"}));
	EXPECT_EQ(spM->GetParam(9), 0);
	// Type 7: parameter (int)v[0] = (int)v[1] on this model's surfaces, then the levels.
	Log.clear();
	const fp32 lV[2] = {2.0f, 5.0f};
	spM->SetParamfv(7, lV);
	EXPECT_EQ(Log, (std::vector<std::string>{"Stone 2=5", "Wood 2=5", "L1 2=5", "L2 2=5"}));
	Log.clear();
	spM->SetParamfv(4, lV);
	spM->SetParam(3, 1);
	EXPECT_TRUE(Log.empty());

	// A bone-deformed cluster gives its matrix indices and three weights per vertex.
	CTM_Cluster* pC = spM->m_lspClusters[0];
	std::vector<std::vector<std::pair<int, fp32>>> lInf(8, {{1, 0.25f}, {3, 0.75f}});
	SetInfluences(pC, lInf);
	CRC_VertexBuffer VB;
	ASSERT_TRUE(spM->Get(0, &VB, 0, nullptr));
	ASSERT_NE(VB.m_pMI, nullptr);
	EXPECT_EQ(VB.m_nMWComp, 3);
	EXPECT_EQ(VB.m_pMI[7], 0x0301u);
	EXPECT_EQ(VB.m_pMW[1], 0.75f);
	// A cluster number outside the model gives nothing.
	EXPECT_FALSE(spM->Get(2, &VB, 0, nullptr));
	EXPECT_FALSE(spM->Get(-1, &VB, 0, nullptr));
	EXPECT_EQ(spM->GetID(5), 0);
	spM->Release(9);

	// Clear drops the clusters, the levels and the animation set.
	TPtr<CXR_Anim_Base> spAnim = new CXR_Anim_Base;
	spM->SetAnimSet(spAnim);
	EXPECT_EQ(spM->GetAnimSet(), spAnim.Get());
	spM->Clear();
	EXPECT_EQ(spM->m_lspClusters.Len(), 0);
	EXPECT_EQ(spM->m_lspLOD.Len(), 0);
	EXPECT_EQ(spM->GetAnimSet(), nullptr);
	EXPECT_EQ(spM->GetParam(3), 1);
	EXPECT_EQ(spM->GetNumLocal(), 0);
}

TEST_F(TriMeshModel, SurfaceIndicesPastTheSurfaceListAreRefused)
{
	// A lower level whose cluster names a surface it lacks: refused before anything is
	// written, the levels keep their own lists.
	const std::string Path = m_Env.m_Dir / "bad.xmd";
	TPtr<CXR_Model_TriangleMesh> spM = MakeLODModel();
	spM->m_lspLOD[0]->m_lspClusters[0]->m_iSurface = 3;
	EXPECT_THAT(MessageOf([&] { spM->Write(CStr(Path.c_str())); }), ::testing::HasSubstr("Cluster 0 of level 1 uses surface 3 of 1."));
	EXPECT_FALSE(std::filesystem::exists(Path));
	EXPECT_EQ(spM->m_lspLOD[0]->m_lspSurfaces.Len(), 1);
	EXPECT_EQ(spM->m_lspLOD[0]->m_lspClusters[0]->m_iSurface, 3);

	// A stored cluster naming a surface past the file's list.
	TPtr<CXR_Model_TriangleMesh> spOne = MakeBoxModel(1.0f, {"Stone"});
	spOne->m_lspClusters[0]->m_iSurface = 5;
	spOne->Write(CStr(Path.c_str()));
	TPtr<CXR_Model_TriangleMesh> spBack = new CXR_Model_TriangleMesh;
	const std::string Message = MessageOf([&] { spBack->Read(CStr(Path.c_str())); });
	EXPECT_THAT(Message, ::testing::StartsWith("Corrupt model. (cluster 0 uses surface 5 of 1)"));
	EXPECT_THAT(Message, ::testing::HasSubstr("bad.xmd"));
}
