// The hash step of compile scripts: ScanUniqueHashes collects the names of the five
// sources (XTC2 textures, surface containers, wave containers' effect descriptions then
// waves, a world's first model's surfaces, an engine model's surfaces), logs each
// container's count, reports two different names with one StringToHash as one error
// each, counts a name met again (in any letter case) once, and gives the output of the
// pairwise scan of every name against every other, through its hash map.
#include "ZDK_Compiler.h"

#include "CompileStepSupport.h"
#include "LogCapture.h"
#include "MDataFile.h"
#include "MMisc.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"
#include "Sound/MSFXDesc.h"
#include "SurfaceContextScope.h"
#include "Sound/MWaveContainer.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "XRSurf.h"
#include "../Shared/Ulv/MSystem/Sound/WaveSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <strings.h>
#include <vector>

namespace
{
using NTestSupport::CLogCapture;
using NTestSupport::CTempFolder;
using NTestSupport::RunStep;
namespace fs = std::filesystem;

class ScanUniqueHashes : public ::testing::Test
{
protected:
	NTestSupport::CSystemScope m_System;
	NTextureTest::CContextScope m_TC;
	NWaveTest::CWaveContextScope m_WC;
	NTestSupport::CSurfaceContextScope m_SC;
	CTempFolder m_Temp;

	void SetUp() override
	{
		fs::create_directories(m_Temp / "src");
		fs::create_directories(m_Temp / "dst");
	}
	std::string Src(const char* _pFile) const { return m_Temp.File((std::string("src/") + _pFile).c_str()); }

	// An XTC2 texture container of one-level textures.
	void WriteTextures(const char* _pFile, const std::vector<std::string>& _lNames, bool _bXTC2 = true)
	{
		spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
		for (const std::string& Name : _lNames)
			spTC->AddTexture(NTextureTest::MakeImage(4, 4, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(1, 2, 3, 4); }),
				CTC_TextureProperties(), 1, Name.c_str());
		if (_bXTC2)
			spTC->WriteXTC2(Src(_pFile).c_str(), nullptr);
		else
			spTC->WriteXTC(Src(_pFile).c_str());
	}
	// A wave container of raw waves, with one effect description per name of _lDescs.
	void WriteWaves(const char* _pFile, const std::vector<std::string>& _lWaves, const std::vector<std::string>& _lDescs)
	{
		spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
		for (size_t i = 0; i < _lWaves.size(); i++)
			spWCP->AddWaveTable(NWaveTest::Ramp16(64, 1, 22050, int(i) * 100), _lWaves[i].c_str());
		for (const std::string& Name : _lDescs)
		{
			CSC_SFXDesc Desc;
			Desc.m_Name = Name.c_str();
			Desc.SetMode(SFXDESC_MODE_NORMAL);
			Desc.AddWave(0);
			spWCP->AddSFXDesc(Desc);
		}
		spWCP->WriteZdk(CStr(Src(_pFile).c_str()));
	}
	static void WriteSurfaces(CDataFile& _DFile, const std::vector<std::string>& _lNames)
	{
		TList_Vector<spCXW_Surface> lspSurfaces;
		for (const std::string& Name : _lNames)
		{
			spCXW_Surface spSurf = new CXW_Surface;
			spSurf->m_Name = Name.c_str();
			spSurf->SetNumSequences(1);
			spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
			spSurf->m_lspSequences[0]->m_lspKeys[0]->m_lTextures.SetLen(1);
			lspSurfaces.Add(spSurf);
		}
		_DFile.BeginEntry("SURFACES");
		CXW_Surface::Write(_DFile.GetFile(), lspSurfaces);
		_DFile.EndEntry(lspSurfaces.Len(), 0);
	}
	// A surface container ("SURFACES" at the root).
	void WriteSurfaceContainer(const char* _pFile, const std::vector<std::string>& _lNames)
	{
		CDataFile DFile;
		DFile.Create(Src(_pFile).c_str());
		WriteSurfaces(DFile, _lNames);
		DFile.Close();
	}
	// A world's layout: "BSPMODELS" holding "BSPMODEL"s with their "SURFACES"; only
	// the first model counts.
	void WriteWorld(const char* _pFile, const std::vector<std::vector<std::string>>& _llModels)
	{
		CDataFile DFile;
		DFile.Create(Src(_pFile).c_str());
		DFile.BeginEntry("BSPMODELS");
		DFile.EndEntry(int(_llModels.size()), 0);
		DFile.BeginSubDir();
		for (const auto& lNames : _llModels)
		{
			DFile.BeginEntry("BSPMODEL");
			DFile.EndEntry(0, 0);
			DFile.BeginSubDir();
			WriteSurfaces(DFile, lNames);
			DFile.EndSubDir();
		}
		DFile.EndSubDir();
		DFile.Close();
	}
	// An engine model's layout: "EXTENDEDMODEL" holding "SURFACES".
	void WriteModel(const char* _pFile, const std::vector<std::string>& _lNames)
	{
		CDataFile DFile;
		DFile.Create(Src(_pFile).c_str());
		DFile.BeginEntry("EXTENDEDMODEL");
		DFile.EndEntry(0, 0);
		DFile.BeginSubDir();
		WriteSurfaces(DFile, _lNames);
		DFile.EndSubDir();
		DFile.Close();
	}
	// The step's own lines: container counts, collisions and the total.
	static std::vector<std::string> StepLines(const CLogCapture& _Log)
	{
		std::vector<std::string> l;
		for (const std::string& s : _Log.Lines(""))
			if (s.rfind("- Container '", 0) == 0 || s.rfind("ERROR: ID collision", 0) == 0 || s.rfind("Total number of strings: ", 0) == 0)
				l.push_back(s);
		return l;
	}
};

// Two different two-character names of [a-z0-9] with one hash, found by a search.
std::pair<std::string, std::string> CollidingPair()
{
	const std::string Chars = "abcdefghijklmnopqrstuvwxyz0123456789";
	std::vector<std::string> lNames;
	for (char a : Chars)
		for (char b : Chars)
			lNames.push_back(std::string() + a + b);
	for (size_t i = 0; i < lNames.size(); i++)
		for (size_t j = i + 1; j < lNames.size(); j++)
			if (StringToHash(lNames[i].c_str()) == StringToHash(lNames[j].c_str()))
				return {lNames[i], lNames[j]};
	return {};
}

std::string CollisionLine(const std::string& _Name, const std::string& _Stored)
{
	return std::string(CStr("ERROR: ID collision detected! '%s' and '%s' both gives the ID %u.", _Name.c_str(), _Stored.c_str(),
		StringToHash(_Name.c_str()))
						   .Str());
}
} // namespace

TEST(StringToHash, EmptyAndAbc)
{
	EXPECT_EQ(StringToHash(""), 5381u);
	EXPECT_EQ(StringToHash(nullptr), 5381u);
	EXPECT_EQ(StringToHash("abc"), 193485963u);
	// Letters hash as their lower case.
	EXPECT_EQ(StringToHash("ABC"), 193485963u);
}

// Each source gives its names, effect descriptions before waves; a plain (not XTC2)
// texture container gives none; only the world's first model counts.
TEST_F(ScanUniqueHashes, EverySourceGivesItsNames)
{
	WriteTextures("a_tex.xtc", {"Stone", "Brick"});
	WriteTextures("b_plain.xtc", {"Plainonly"}, false);
	WriteSurfaceContainer("c_surf.xsu", {"Wall", "Floor", "Sky"});
	WriteWaves("d_waves.xwc", {"blip", "hum"}, {"Blipfx"});
	WriteWorld("e_world.xw", {{"WorldWall", "WorldFloor"}, {"SecondModel"}});
	WriteModel("f_model.xmd", {"ModelSkin"});

	CLogCapture Log;
	EXPECT_EQ(RunStep(m_Temp, "ScanUniqueHashes", {{"source", "*.xtc;*.xsu;*.xwc;*.xw;*.xmd"}}), 0);
	EXPECT_EQ(StepLines(Log), (std::vector<std::string> {
								  "- Container '" + Src("a_tex.xtc") + "', 2 names found",
								  "- Container '" + Src("b_plain.xtc") + "', 0 names found",
								  "- Container '" + Src("c_surf.xsu") + "', 3 names found",
								  "- Container '" + Src("d_waves.xwc") + "', 3 names found",
								  "- Container '" + Src("e_world.xw") + "', 2 names found",
								  "- Container '" + Src("f_model.xmd") + "', 1 names found",
								  "Total number of strings: 11",
							  }));
	// The empty line before the total.
	const std::vector<std::string> lAll = Log.Lines("");
	const auto It = std::find(lAll.begin(), lAll.end(), "Total number of strings: 11");
	ASSERT_NE(It, lAll.begin());
	EXPECT_EQ(*(It - 1), "");
	EXPECT_FALSE(Log.HasPart("ID collision"));
}

// A name met in two containers, and two names differing only in letter case, count
// once and are no collision.
TEST_F(ScanUniqueHashes, RepeatedNamesCountOnce)
{
	WriteTextures("a.xtc", {"Stone", "sky"});
	WriteTextures("b.xtc", {"Stone", "SKY", "STONE"});
	WriteWaves("c.xwc", {"stone"}, {"Sky"});
	CLogCapture Log;
	EXPECT_EQ(RunStep(m_Temp, "ScanUniqueHashes", {{"source", "*.xtc;*.xwc"}}), 0);
	EXPECT_TRUE(Log.Has("Total number of strings: 2"));
	EXPECT_TRUE(Log.Has("- Container '" + Src("b.xtc") + "', 3 names found"));
	EXPECT_FALSE(Log.HasPart("ID collision"));
}

// A colliding pair is logged with this name, the stored name and the hash, and counts
// one error; the scan goes on; the total counts distinct IDs.
TEST_F(ScanUniqueHashes, ACollisionIsOneErrorAndTheScanGoesOn)
{
	const auto Pair = CollidingPair();
	ASSERT_FALSE(Pair.first.empty());
	ASSERT_NE(strcasecmp(Pair.first.c_str(), Pair.second.c_str()), 0);
	WriteTextures("a.xtc", {Pair.first, "other"});
	WriteSurfaceContainer("b.xsu", {Pair.second, "after"});
	CLogCapture Log;
	EXPECT_EQ(RunStep(m_Temp, "ScanUniqueHashes", {{"source", "*.xtc;*.xsu"}}), 1);
	EXPECT_EQ(Log.Lines("ERROR: ID collision"), (std::vector<std::string> {CollisionLine(Pair.second, Pair.first)}));
	EXPECT_TRUE(Log.Has("Total number of strings: 3"));
}

// A file that is not a data file ends the step: one error in the driver, no total.
TEST_F(ScanUniqueHashes, ADamagedContainerIsOneError)
{
	WriteTextures("a.xtc", {"Stone"});
	NTestSupport::WriteFile(m_Temp / "src/b.xtc", "not a data file");
	CLogCapture Log;
	EXPECT_EQ(RunStep(m_Temp, "ScanUniqueHashes", {{"source", "*.xtc"}}), 1);
	EXPECT_TRUE(Log.Has("- Container '" + Src("a.xtc") + "', 1 names found"));
	EXPECT_FALSE(Log.HasPart("Total number of strings"));
}

// The hash map gives what a pairwise scan of every name against every other gives,
// on names with many collisions, repeats and letter-case variants over three
// containers.
TEST_F(ScanUniqueHashes, SameOutputAsTheLinearScan)
{
	// Two-character names whose first letters are two apart and whose second ones 66
	// apart collide ("ar" and "c0"); upper-case copies repeat.
	std::vector<std::string> lNames;
	for (char a = 'a'; a <= 'h'; a++)
	{
		for (char b = '0'; b <= '9'; b++)
			lNames.push_back(std::string() + a + b);
		for (char b = 'q'; b <= 'z'; b++)
			lNames.push_back(std::string() + a + b);
	}
	for (int i = 0; i < 20; i++)
	{
		std::string Upper = lNames[i * 7 % lNames.size()];
		for (char& c : Upper)
			c = char(toupper((unsigned char)c));
		lNames.push_back(Upper);
	}
	std::mt19937 Rng(121);
	std::shuffle(lNames.begin(), lNames.end(), Rng);
	const size_t nThird = lNames.size() / 3;
	const std::vector<std::vector<std::string>> llFiles = {std::vector<std::string>(lNames.begin(), lNames.begin() + nThird),
		std::vector<std::string>(lNames.begin() + nThird, lNames.begin() + 2 * nThird),
		std::vector<std::string>(lNames.begin() + 2 * nThird, lNames.end())};
	WriteTextures("a.xtc", llFiles[0]);
	WriteTextures("b.xtc", llFiles[1]);
	WriteTextures("c.xtc", llFiles[2]);

	// The linear scan.
	std::vector<std::string> lExpected;
	std::vector<std::pair<uint32, std::string>> lPairs;
	int nErrors = 0;
	const char* lpFiles[] = {"a.xtc", "b.xtc", "c.xtc"};
	for (int f = 0; f < 3; f++)
	{
		lExpected.push_back("- Container '" + Src(lpFiles[f]) + "', " + std::to_string(llFiles[f].size()) + " names found");
		for (const std::string& Name : llFiles[f])
		{
			const uint32 Hash = StringToHash(Name.c_str());
			auto It = std::find_if(lPairs.begin(), lPairs.end(), [&](const auto& p) { return p.first == Hash; });
			if (It == lPairs.end())
				lPairs.push_back({Hash, Name});
			else if (strcasecmp(It->second.c_str(), Name.c_str()) != 0)
			{
				lExpected.push_back(CollisionLine(Name, It->second));
				nErrors++;
			}
		}
	}
	lExpected.push_back("Total number of strings: " + std::to_string(lPairs.size()));
	ASSERT_GT(nErrors, 5);

	CLogCapture Log;
	EXPECT_EQ(RunStep(m_Temp, "ScanUniqueHashes", {{"source", "*.xtc"}}), nErrors);
	EXPECT_EQ(StepLines(Log), lExpected);
}
