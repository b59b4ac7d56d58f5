// The model resources: engine model files through the world paths with their
// fallback and the preload switch, procedural models by class name, procedural models
// with a file, and what loading, unloading, refreshing and precaching do to each.
#include "WDataResTestSupport.h"

#include "WDataRes_Models.h"
#include "WModel_Flare.h"
#include "WTriMesh.h"

using namespace NWDataResTest;
using NTestSupport::MessageOf;

namespace
{
std::vector<std::string> g_lCalls;
CXR_Engine* g_pPrecacheEngine = nullptr;

// Stands in for the mesh class: notes what it is asked to do.
class CTestMesh : public CXR_Model_TriangleMesh
{
	MRTC_DECLARE;

public:
	using CXR_Model_TriangleMesh::Create;
	using CXR_Model_TriangleMesh::Read;
	void Create(const char* _pParam) override { g_lCalls.push_back(std::string("Create ") + (_pParam ? _pParam : "<null>")); }
	void Read(CStr _FileName) override { g_lCalls.push_back(std::string("Read ") + _FileName.Str()); }
	void OnResourceRefresh(int _Flags) override { g_lCalls.push_back("Refresh " + std::to_string(_Flags)); }
	void OnNotify(int _Word) override { g_lCalls.push_back("Notify " + std::to_string(_Word)); }
};

// Stands in for procedural model classes.
class CTestCustomModel : public CXR_Model
{
	MRTC_DECLARE;

public:
	using CXR_Model::Create;
	void Create(const char* _pParam) override { g_lCalls.push_back(std::string("Create ") + (_pParam ? _pParam : "<null>")); }
	void OnRender(CXR_Engine*, CRenderContext*, CXR_VBManager*, CXR_ViewClipInterface*, TPtr<CXR_WorldLightState>,
		CXR_AnimStateRec*, const CMat4Dfp32&, const CMat4Dfp32&, int) override
	{
	}
	void OnPrecache(CXR_Engine* _pEngine) override { g_pPrecacheEngine = _pEngine; }
};

CReferenceCount* CTestMesh::MRTC_CreateObject() { return new CTestMesh; }
CReferenceCount* CTestCustomModel::MRTC_CreateObject() { return new CTestCustomModel; }
constinit MRTC_RuntimeClass CTestMesh::m_RuntimeClass("CXR_Model_TriangleMesh", int32(sizeof(CTestMesh)), 0,
	&CTestMesh::MRTC_CreateObject, &CXR_Model_TriangleMesh::m_RuntimeClass);
constinit MRTC_RuntimeClass CTestCustomModel::m_RuntimeClass("CXR_Model_Test", int32(sizeof(CTestCustomModel)), 0,
	&CTestCustomModel::MRTC_CreateObject, &CReferenceCount::m_RuntimeClass);
// The sky's name with the stand-in's factory.
constinit MRTC_RuntimeClass g_TestSky("CXR_Model_Sky", int32(sizeof(CTestCustomModel)), 0,
	&CTestCustomModel::MRTC_CreateObject, &CReferenceCount::m_RuntimeClass);

// The mesh's name without a factory.
constinit MRTC_RuntimeClass g_AbstractMesh("CXR_Model_TriangleMesh", 4, 0, nullptr, &CReferenceCount::m_RuntimeClass);

class ModelRes : public ResWorld
{
public:
	CClassScope m_Classes{&CTestMesh::m_RuntimeClass, &CTestCustomModel::m_RuntimeClass, &g_TestSky};
	void SetUp() override
	{
		ResWorld::SetUp();
		g_lCalls.clear();
		g_pPrecacheEngine = nullptr;
	}
	// Loads the resource of the name and answers its model.
	CXR_Model* Load(const char* _pName)
	{
		const int iRc = Index(_pName);
		if (!iRc)
			return nullptr;
		m_spWData->Resource_loadWait(iRc);
		CWRes_Model* pModel = dynamic_cast<CWRes_Model*>(m_spWData->GetResource(iRc));
		return pModel ? pModel->GetModel() : nullptr;
	}
	std::string Missing(const std::string& _Rel) { return g_Warning + m_Data + _Rel + " doesn't exist."; }
};
} // namespace

TEST_F(ModelRes, AnEngineModelIsReadThroughTheWorldPathsWithItsParametersFirst)
{
	Write("MODELS/Props/Barrel.XMD");
	const std::string Path = m_Data + "MODELS\\Props\\Barrel.XMD";
	EXPECT_NE(dynamic_cast<CTestMesh*>(Load("XMD:Props\\Barrel")), nullptr);
	EXPECT_EQ(g_lCalls, (std::vector<std::string>{"Create ", "Read " + Path}));
	g_lCalls.clear();
	EXPECT_NE(Load("XMD:Props\\Barrel:surf=Wood"), nullptr);
	EXPECT_EQ(g_lCalls, (std::vector<std::string>{"Create surf=Wood", "Read " + Path}));

	// The mapping hands out the same model by its map index.
	const int iMap = m_spMapData->GetResourceIndex_Model("Props\\Barrel");
	EXPECT_EQ(m_spMapData->GetResourceName(iMap), CStr("XMD:Props\\Barrel"));
	EXPECT_NE(dynamic_cast<CTestMesh*>(m_spMapData->GetResource_Model(iMap)), nullptr);

	// Refresh and hibernation reach the model; unloading drops it and a load reads
	// the file again.
	CWRes_Model_XMD* pRc = As<CWRes_Model_XMD>("XMD:Props\\Barrel");
	g_lCalls.clear();
	pRc->OnRefresh();
	pRc->OnHibernate();
	EXPECT_EQ(g_lCalls, (std::vector<std::string>{"Refresh 0", "Notify 0"}));
	m_spWData->Resource_Unload(pRc->m_iRc);
	EXPECT_EQ(pRc->GetModel(), nullptr);
	g_lCalls.clear();
	m_spWData->Resource_loadWait(pRc->m_iRc);
	EXPECT_EQ(g_lCalls, (std::vector<std::string>{"Create ", "Read " + Path}));
}

TEST_F(ModelRes, WithPreloadingOffNeitherLoadingNorPrecachingReadsTheFile)
{
	Write("MODELS/Box.XMD");
	SetEnv("rs_preload_xmd", "0");
	EXPECT_EQ(Load("XMD:Box"), nullptr);
	m_spWData->Resource_Precache(Index("XMD:Box"), nullptr);
	EXPECT_EQ(As<CWRes_Model_XMD>("XMD:Box")->GetModel(), nullptr);
	EXPECT_TRUE(g_lCalls.empty());

	// Switched on, a precache of a resource that is not loaded yet loads it.
	SetEnv("rs_preload_xmd", "1");
	m_spWData->Resource_Unload(Index("XMD:Box"));
	m_spWData->Resource_Precache(Index("XMD:Box"), nullptr);
	EXPECT_NE(As<CWRes_Model_XMD>("XMD:Box")->GetModel(), nullptr);
}

TEST_F(ModelRes, AMissingModelShowsTheCoordinateSystemOrKeepsWhatItHeld)
{
	Write("MODELS/COORDSYS.XMD");
	EXPECT_NE(Load("XMD:Gone"), nullptr);
	EXPECT_EQ(ConsoleCount(Missing("MODELS\\Gone.XMD")), 1);
	EXPECT_EQ(g_lCalls, (std::vector<std::string>{"Create ", "Read " + m_Data + "MODELS\\COORDSYS.XMD"}));

	// Both missing: two warnings, and the model held before stays.
	Write("MODELS/Chair.XMD");
	CXR_Model* pHeld = Load("XMD:Chair");
	ASSERT_NE(pHeld, nullptr);
	Remove("MODELS/Chair.XMD");
	Remove("MODELS/COORDSYS.XMD");
	CWRes_Model_XMD* pRc = As<CWRes_Model_XMD>("XMD:Chair");
	pRc->ReadModel();
	EXPECT_EQ(ConsoleCount(Missing("MODELS\\Chair.XMD")), 1);
	EXPECT_EQ(ConsoleCount(Missing("MODELS\\COORDSYS.XMD")), 1);
	EXPECT_EQ(pRc->GetModel(), pHeld);
}

TEST_F(ModelRes, WithoutTheMeshClassReadingFailsClearly)
{
	Write("MODELS/Box.XMD");
	CClassScope NoMesh{&g_AbstractMesh};
	TPtr<CWRes_Model_XMD> spRc;
	ASSERT_EQ(CreateError(spRc, "XMD:Box", WRESOURCE_CLASS_XMD), "");
	EXPECT_EQ(MessageOf([&] { spRc->ReadModel(); }), "Unable to instance CXR_Model_TriangleMesh object.");
}

TEST_F(ModelRes, ACustomModelIsMadeByClassNameWithItsParameters)
{
	EXPECT_NE(dynamic_cast<CXR_Model_Flare*>(Load("CTM:Flare")), nullptr);
	EXPECT_NE(Load("CTM:Test"), nullptr);
	EXPECT_NE(Load("CTM:Test:a=1,b=2"), nullptr);
	EXPECT_EQ(g_lCalls, (std::vector<std::string>{"Create ", "Create a=1,b=2"}));

	// A suffix that names no model class, or an abstract one, is no resource and no message.
	const size_t nLines = Console().size();
	EXPECT_EQ(Index("CTM:NoSuchModel"), 0);
	EXPECT_EQ(Index("CTM:"), 0);
	EXPECT_EQ(Console().size(), nLines);
	for (const std::string& Line : m_Log.Lines())
		EXPECT_EQ(Line.find("CTM:NoSuchModel"), std::string::npos) << Line;

	// Unloading keeps the model; precaching hands it the engine.
	const int iRc = Index("CTM:Test");
	CXR_Model* pModel = As<CWRes_Model_Custom>("CTM:Test")->GetModel();
	m_spWData->Resource_Unload(iRc);
	m_spWData->Resource_loadWait(iRc);
	EXPECT_EQ(As<CWRes_Model_Custom>("CTM:Test")->GetModel(), pModel);
	int Engine = 0;
	CXR_Engine* pEngine = reinterpret_cast<CXR_Engine*>(&Engine);
	m_spWData->Resource_Precache(iRc, pEngine);
	EXPECT_EQ(g_pPrecacheEngine, pEngine);
}

TEST_F(ModelRes, ACustomModelWithAFileGetsTheResolvedPathAndAComma)
{
	Write("Skies/Sky_Default.xrg");
	const std::string Path = m_Data + "Skies\\Sky_Default.xrg";
	const int iRc = Index("CMF:Sky:Skies\\Sky_Default.xrg");
	ASSERT_NE(iRc, 0);
	EXPECT_NE(Index("CMF:Sky:Skies\\Sky_Default.xrg,a=1"), 0);
	EXPECT_EQ(g_lCalls, (std::vector<std::string>{"Create " + Path + ",", "Create " + Path + ",a=1"}));
	EXPECT_EQ(ConsoleCount("(CWRes_Model_Custom_File::Create) ClassName: Sky"), 2);
	EXPECT_EQ(ConsoleCount("(CWRes_Model_Custom_File::Create) Params: a=1"), 1);

	// Unloaded and loaded again, it makes a new model.
	CWRes_Model_Custom_File* pRc = As<CWRes_Model_Custom_File>("CMF:Sky:Skies\\Sky_Default.xrg");
	TPtr<CXR_Model> spFirst = pRc->GetModel();
	m_spWData->Resource_Unload(iRc);
	EXPECT_EQ(pRc->GetModel(), nullptr);
	m_spWData->Resource_loadWait(iRc);
	ASSERT_NE(pRc->GetModel(), nullptr);
	EXPECT_NE(pRc->GetModel(), spFirst.Get());

	// A suffix that names no model class leaves the resource without a model.
	CWRes_Model_Custom_File* pNone = As<CWRes_Model_Custom_File>("CMF:NoSuchModel:Skies\\Sky_Default.xrg");
	ASSERT_NE(pNone, nullptr);
	EXPECT_EQ(pNone->GetModel(), nullptr);
}
