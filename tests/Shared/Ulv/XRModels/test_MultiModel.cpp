// The multi model: an empty one, loading the BSP models of a world file placed by its
// object attributes, the structure model kept from the engine, the missing entries and
// damaged files.
#include "WModel_Multi.h"

#include "MDataFile.h"
#include "MFile.h"
#include "Misc/MRegistry.h"
#include "SmallModelSupport.h"
#include "WBSPModel.h"
#include "WorldFixture.h"

#include <fstream>
#include <iterator>

using namespace NTestSupport;
using NSmallModelTest::CSmallModelTest;

namespace
{
// An object-attribute record of the given keys.
spCRegistry Attribs(std::initializer_list<std::pair<const char*, const char*>> _lKeys)
{
	spCRegistry spReg = new CRegistry_Dynamic;
	for (const auto& k : _lKeys)
		spReg->AddKey(k.first, k.second);
	return spReg;
}

class CMultiModelTest : public CSmallModelTest
{
protected:
	CTempFolder m_Dir;

	// A world file of the fixture's models in the order _liModels (model 0 the world)
	// and, unless _bNoAttribs, an "OBJECTATTRIBS" entry of the records.
	std::string WriteWorld(const NWorldFixture::CWorldFixture& _World, const std::vector<int>& _liModels,
		const std::vector<spCRegistry>& _lspAttribs, bool _bNoAttribs = false, bool _bModelDirs = true)
	{
		const std::string Path = m_Dir / "world.xw";
		CDataFile DFile;
		DFile.Create(Path.c_str());
		DFile.BeginEntry("BSPMODELS");
		DFile.EndEntry(int32(_liModels.size()), 0);
		DFile.BeginSubDir();
		for (int iModel : _liModels)
		{
			DFile.BeginEntry("BSPMODEL");
			DFile.EndEntry(0, 0);
			if (!_bModelDirs)
				continue;
			DFile.BeginSubDir();
			_World.WriteModel(DFile, iModel);
			DFile.EndSubDir();
		}
		DFile.EndSubDir();
		if (!_bNoAttribs)
		{
			DFile.BeginEntry("OBJECTATTRIBS");
			for (const spCRegistry& spReg : _lspAttribs)
				spReg->Write(DFile.GetFile());
			DFile.EndEntry(int32(_lspAttribs.size()), 0);
		}
		DFile.Close();
		return Path;
	}
	static NWorldFixture::CWorldDesc Desc()
	{
		NWorldFixture::CWorldDesc Desc = NWorldFixture::CWorldDesc::TwoRooms();
		Desc.m_bSubModel = true;
		return Desc;
	}
};
} // namespace

TEST_F(CMultiModelTest, EmptyModelAnswersNothing)
{
	CXR_Model_Multi Multi;
	EXPECT_EQ(Multi.GetBound_Sphere(nullptr), 0.0f);
	CBox3Dfp32 Box;
	Box.m_Min = Box.m_Max = CVec3Dfp32(1, 2, 3);
	Multi.GetBound_Box(Box, nullptr);
	EXPECT_EQ(Box.m_Min, CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(Box.m_Max, CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(Multi.View_GetInterface(), nullptr);
	EXPECT_EQ(Multi.GetParam(1), 0);
	Multi.OnRender(&m_Engine, &m_RC, VBM(), nullptr, TPtr<CXR_WorldLightState>(), nullptr, m_Unit, m_Unit, 0);
	EXPECT_EQ(Queued(), 0);
	EXPECT_FALSE(Multi.CreateFromXW((m_Dir / "missing.xw").c_str()));
	CMat4Dfp32 Pos;
	EXPECT_EQ(Multi.GetStructureModel(Pos), nullptr);
}

TEST_F(CMultiModelTest, ModelsArePlacedByTheObjectAttributes)
{
	NWorldFixture::CWorldFixture World(Desc());
	const std::string Path = WriteWorld(World, {0, 1, 1},
		{Attribs({{"BSPMODELINDEX", "2"}, {"ANGLES", "0,90,0"}, {"ORIGIN", "10,0,0"}}),
			Attribs({{"BSPMODELINDEX", "3"}, {"ORIGIN", "99,99,99"}}), Attribs({{"ORIGIN", "5,5,5"}})});
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CXR_Model_Multi");
	TPtr<CXR_Model_Multi> spMulti(dynamic_cast<CXR_Model_Multi*>(spObj.Get()));
	ASSERT_TRUE(spMulti);
	ASSERT_TRUE(spMulti->CreateFromXW(Path.c_str()));
	ASSERT_EQ(spMulti->m_lspModels.Len(), 3);
	ASSERT_EQ(spMulti->m_lPositions.Len(), 3);
	// Model 2: a quarter turn about y (y stays, x and z trade places) and 10 along x.
	const CMat4Dfp32& P = spMulti->m_lPositions[2];
	EXPECT_NEAR(P.k[1][1], 1.0f, 1e-5f);
	EXPECT_NEAR(std::abs(P.k[0][2]), 1.0f, 1e-5f);
	EXPECT_NEAR(std::abs(P.k[2][0]), 1.0f, 1e-5f);
	EXPECT_NEAR(P.k[0][0], 0.0f, 1e-5f);
	EXPECT_EQ(P.GetRow(3), CVec3Dfp32(10, 0, 0));
	// An index equal to the count and a record without an index change nothing.
	CMat4Dfp32 Unit;
	Unit.Unit();
	EXPECT_TRUE(spMulti->m_lPositions[0].AlmostEqual(Unit, 1e-6f));
	EXPECT_TRUE(spMulti->m_lPositions[1].AlmostEqual(Unit, 1e-6f));

	// Bounds are the first model's; the view interface is the world's.
	EXPECT_EQ(spMulti->GetBound_Sphere(nullptr), spMulti->m_lspModels[0]->GetBound_Sphere(nullptr));
	EXPECT_EQ(spMulti->View_GetInterface(), spMulti->m_lspModels[0]->View_GetInterface());
	EXPECT_NE(spMulti->View_GetInterface(), nullptr);

	// The structure model is not handed to the engine.
	CMat4Dfp32 Pos;
	EXPECT_EQ(spMulti->GetStructureModel(Pos), spMulti->m_lspModels[0].Get());
	EXPECT_EQ(spMulti->AddToEngine(&m_Engine, At(CVec3Dfp32(0, 0, 5)), nullptr, 0), 3);
	ASSERT_EQ(m_Engine.m_lModels.size(), 2u);
	EXPECT_EQ(m_Engine.m_lModels[0].m_pModel, spMulti->m_lspModels[1].Get());
	EXPECT_EQ(m_Engine.m_lModels[1].m_pModel, spMulti->m_lspModels[2].Get());
	EXPECT_EQ(m_Engine.m_lModels[1].m_Pos.GetRow(3), CVec3Dfp32(10, 0, 5));
}

TEST_F(CMultiModelTest, MissingEntriesAndDamagedFiles)
{
	NWorldFixture::CWorldFixture World(Desc());
	CXR_Model_Multi Multi;
	const std::string NoAttribs = WriteWorld(World, {0}, {}, true);
	EXPECT_EQ(RaisedAt([&] { CXR_Model_Multi().CreateFromXW(NoAttribs.c_str()); }),
		std::make_pair(std::string("No OBJECTATTRIBS entry."), std::string("CreateFromXW")));
	const std::string NoDirs = WriteWorld(World, {0}, {}, false, false);
	EXPECT_EQ(MessageOf([&] { CXR_Model_Multi().CreateFromXW(NoDirs.c_str()); }), "BSPMODEL was not a subdir.");
	{
		const std::string Path = m_Dir / "other.xw";
		CDataFile DFile;
		DFile.Create(Path.c_str());
		DFile.BeginEntry("BSPMODELS");
		DFile.EndEntry(0, 0);
		DFile.Close();
		EXPECT_EQ(MessageOf([&] { CXR_Model_Multi().CreateFromXW(Path.c_str()); }), "BSPMODELS was not a subdir.");
	}

	// Every truncation of a world file ends in an exception that names the file, or
	// loads.
	const std::string Path = WriteWorld(World, {0, 1}, {Attribs({{"BSPMODELINDEX", "1"}, {"ORIGIN", "1,2,3"}})});
	const std::string Bytes = NTestSupport::ReadFile(Path);
	ASSERT_GT(Bytes.size(), 64u);
	const std::string Cut = m_Dir / "cut.xw";
	for (size_t n = 0; n < Bytes.size(); n += 1 + n / 64)
	{
		SCOPED_TRACE(n);
		WriteFile(Cut, Bytes.substr(0, n));
		const std::string Message = MessageOf([&] { CXR_Model_Multi().CreateFromXW(Cut.c_str()); });
		if (!Message.empty() && Message.find("subdir") == std::string::npos && Message.find("OBJECTATTRIBS") == std::string::npos)
		{
			EXPECT_NE(Message.find(Cut), std::string::npos) << Message;
		}
	}
}

namespace
{
// A sub-model that records what it is asked.
class CRecordingModel : public CXR_Model
{
public:
	std::vector<std::pair<int, int>> m_lSetParams;
	std::vector<fp32> m_lSetParamfv;
	int m_nPrecache = 0;
	std::vector<CMat4Dfp32> m_lPreRender, m_lRender;
	int m_Answer = 0;
	void SetParam(int _Param, int _Value) override { m_lSetParams.emplace_back(_Param, _Value); }
	int GetParamfv(int _Param, fp32* _pValues) override
	{
		_pValues[0] = fp32(_Param) + 0.5f;
		return m_Answer;
	}
	void SetParamfv(int, const fp32* _pValues) override { m_lSetParamfv.push_back(_pValues[0]); }
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec*) override
	{
		_Box.m_Min = CVec3Dfp32(-1, -2, -3);
		_Box.m_Max = CVec3Dfp32(4, 5, 6);
	}
	void PreRender(CXR_Engine*, CXR_ViewClipInterface*, CXR_AnimStateRec*, const CMat4Dfp32& _WMat, const CMat4Dfp32&, int) override
	{
		m_lPreRender.push_back(_WMat);
	}
	void OnRender(CXR_Engine*, CRenderContext*, CXR_VBManager*, CXR_ViewClipInterface*, TPtr<CXR_WorldLightState>,
		CXR_AnimStateRec*, const CMat4Dfp32& _WMat, const CMat4Dfp32&, int) override
	{
		m_lRender.push_back(_WMat);
	}
	void OnPrecache(CXR_Engine*) override { m_nPrecache++; }
};
} // namespace

// Parameters go to every sub-model and are asked of the first; rendering and precache
// reach every sub-model in order, each at its own position times the given matrix.
TEST_F(CMultiModelTest, EveryOperationReachesTheSubModelsAtTheirPositions)
{
	CXR_Model_Multi Multi;
	TPtr<CRecordingModel> lspSub[2] = {new CRecordingModel, new CRecordingModel};
	lspSub[0]->m_Answer = 7;
	lspSub[1]->m_Answer = 9;
	for (int i = 0; i < 2; i++)
	{
		Multi.m_lspModels.Add(TPtr<CXR_Model>(lspSub[i].Get()));
		CMat4Dfp32 Pos;
		Pos.Unit();
		Pos.SetRow(3, CVec3Dfp32(fp32(10 * (i + 1)), 0, 0));
		Multi.m_lPositions.Add(Pos);
	}
	Multi.SetParam(3, 4);
	const fp32 v = 2.5f;
	Multi.SetParamfv(1, &v);
	fp32 Out = 0.0f;
	EXPECT_EQ(Multi.GetParamfv(6, &Out), 7);
	EXPECT_EQ(Out, 6.5f);
	CBox3Dfp32 Box;
	Multi.GetBound_Box(Box, nullptr);
	EXPECT_EQ(Box.m_Min, CVec3Dfp32(-1, -2, -3));
	EXPECT_EQ(Box.m_Max, CVec3Dfp32(4, 5, 6));
	// The caller's matrix: a quarter turn about z, then 100 along y.
	CMat4Dfp32 W;
	W.Unit();
	W.k[0][0] = 0, W.k[0][1] = 1;
	W.k[1][0] = -1, W.k[1][1] = 0;
	W.SetRow(3, CVec3Dfp32(0, 100, 0));
	Multi.PreRender(&m_Engine, nullptr, nullptr, W, m_Unit, 0);
	Multi.OnRender(&m_Engine, &m_RC, VBM(), nullptr, TPtr<CXR_WorldLightState>(), nullptr, W, m_Unit, 0);
	Multi.OnPrecache(&m_Engine);
	for (int i = 0; i < 2; i++)
	{
		SCOPED_TRACE(i);
		const CRecordingModel& Sub = *lspSub[i];
		EXPECT_EQ(Sub.m_lSetParams, (std::vector<std::pair<int, int>>{{3, 4}}));
		EXPECT_EQ(Sub.m_lSetParamfv, (std::vector<fp32>{2.5f}));
		EXPECT_EQ(Sub.m_nPrecache, 1);
		ASSERT_EQ(Sub.m_lPreRender.size(), 1u);
		ASSERT_EQ(Sub.m_lRender.size(), 1u);
		// Position i (10 (i + 1) along x) through the turn: along y, then 100 more.
		const CVec3Dfp32 Expected(0, 100.0f + 10.0f * fp32(i + 1), 0);
		EXPECT_TRUE(Sub.m_lPreRender[0].GetRow(3).AlmostEqual(Expected, 1e-4f)) << Sub.m_lPreRender[0].GetRow(3).GetString().Str();
		EXPECT_TRUE(Sub.m_lRender[0].GetRow(3).AlmostEqual(Expected, 1e-4f));
		EXPECT_NEAR(Sub.m_lRender[0].k[0][1], 1.0f, 1e-6f);
	}
}
