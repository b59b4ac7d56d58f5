// The surface step CreateXSU: surface scripts merged into one surface container by zdk
// on a compile script, the container loaded back as the scripts load, the versions the
// options and capabilities choose, the capability names, an empty list, a missing
// surface context and a failed write.
#include "ZDK_Compiler.h"

#include "CompileStepSupport.h"
#include "LogCapture.h"
#include "MDataFile.h"
#include "Misc/MRegistry.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"
#include "SurfaceContextScope.h"
#include "TestSupport.h"
#include "XRSurfaceContext.h"
#include "ZdkRunSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace NTestSupport;
using namespace NZdkTest;

namespace
{
std::string Surface(const char* _pName, const char* _pKeys = "")
{
	return std::string("{ \"CLASSNAME\" \"SURFACE\" \"NAME\" \"") + _pName + "\" " + _pKeys +
		" { \"CLASSNAME\" \"TLAYER\" \"TEXTURE\" \"stone\" } }";
}

std::string Script(const std::string& _Children)
{
	return "{ \"CLASSNAME\" \"NODE\" " + _Children + " }\n";
}

// The surfaces a fresh registry loads from a folder tree, described version by
// version: name, options, then the durations of every key frame of every sequence.
std::vector<std::string> LoadedFrom(const std::string& _Folder)
{
	CSurfaceContextScope SC;
	SC->LoadSurfaceFolder((_Folder + "/").c_str());
	std::vector<std::string> lDesc;
	for (int i = 0; i < SC->GetNumSurfaces(); i++)
	{
		std::string Desc = std::to_string(i);
		for (CXW_Surface* p = SC->GetSurface(i); p; p = p->m_spNextSurf)
		{
			Desc.append(" ").append(p->m_Name.Str()).append("/").append(std::to_string(p->m_Options)).append(":");
			for (int s = 0; s < p->GetNumSequences(); s++)
			{
				for (int k = 0; k < p->m_lspSequences[s]->GetNumKeyFrames(); k++)
					Desc.append(" ").append(std::to_string(p->m_lspSequences[s]->m_lspKeys[k]->m_Duration));
				Desc += " #";
			}
		}
		lDesc.push_back(Desc);
	}
	return lDesc;
}

// The surface count stored with the "SURFACES" entry of a container, -1 without one.
int StoredCount(const std::string& _File)
{
	CDataFile DFile;
	DFile.Open(_File.c_str());
	const int Count = DFile.GetNext("SURFACES") ? DFile.GetUserData() : -1;
	DFile.Close();
	return Count;
}
} // namespace

TEST(CompileCreateXSU, ZdkMergesScriptsIntoAContainerThatLoadsAsTheScripts)
{
	NTextureTest::CContextScope TC;
	CTempFolder Temp;
	WriteFile(Temp / "Surfaces/walls.xtx",
		Script(Surface("wall", "\"DURATION\" \"0.5;0.25\"") + Surface("floor") + Surface("FLOOR", "\"OPTIONS\" \"hq0\"")));
	WriteFile(Temp / "Surfaces/lava.xtx", Script(Surface("lava", "\"DURATION\" \"1#2;3\"")));
	WriteFile(Temp / "Surfaces/textures.xtx", "{ \"CLASSNAME\" \"XTC\" }\n");
	WriteFile(Temp / "surfaces.xrg", R"(*compile CreateXSU
{
	*source "Surfaces/*.xtx"
	*dest "out/walls.xsu"
}
)");
	CZdkBatch Batch;
	ASSERT_EQ(RunZdk(Temp, {Temp / "surfaces.xrg"}, Batch, "ZDK_BEEP=0\n", nullptr), 0);
	EXPECT_EQ(Count(Batch, "    3 surfaces"), 1);
	EXPECT_EQ(Count(Batch, "    Writing " + (Temp / "out/walls.xsu")), 1);
	EXPECT_EQ(StoredCount(Temp / "out/walls.xsu"), 3);
	EXPECT_FALSE(std::filesystem::exists(Temp / "out/walls.xsu.tmp"));

	const std::vector<std::string> lFromScripts = LoadedFrom(Temp / "Surfaces");
	ASSERT_EQ(lFromScripts.size(), 4u);
	EXPECT_EQ(lFromScripts, LoadedFrom(Temp / "out"));
}

// A script that does not read or parse fails the job: it is named in the log with its
// fault, the closing lines count it, and the earlier container stays as it was (a
// container without that script's surfaces would load with them missing). Two
// surfaces of one name are written, and counted as a warning.
TEST(CompileCreateXSU, ABadScriptFailsTheJobAndKeepsTheContainer)
{
	NTextureTest::CContextScope TC;
	struct CCase
	{
		const char* m_pWhat;
		std::string m_Bad;     // the third script
		int m_Exit;
		int m_Stored;          // surfaces in the container afterwards
		const char* m_pErrors; // closing lines
		const char* m_pWarnings;
	};
	const std::vector<CCase> lCases = {
		{"does not read", "\"CLASSNAME\" \"NODE\" { }\n", ZDK_EXIT_JOBFAILED, 1, "1 errors.", "0 warnings."},
		{"does not parse", Script(Surface("bad", "\"TEXTURE\" \"x\"")), ZDK_EXIT_JOBFAILED, 1, "1 errors.", "0 warnings."},
		{"repeats a name", Script(Surface("WALL")), ZDK_EXIT_OK, 3, "0 errors.", "1 warnings."},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pWhat);
		CTempFolder Temp;
		WriteFile(Temp / "surfaces.xrg", R"(*compile CreateXSU
{
	*source "Surfaces/*.xtx"
	*dest "out/walls.xsu"
}
)");
		WriteFile(Temp / "Surfaces/a.xtx", Script(Surface("wall")));
		CZdkBatch First;
		ASSERT_EQ(RunZdk(Temp, {Temp / "surfaces.xrg"}, First, "ZDK_BEEP=0\n", nullptr), ZDK_EXIT_OK);
		ASSERT_EQ(StoredCount(Temp / "out/walls.xsu"), 1);

		WriteFile(Temp / "Surfaces/b.xtx", Script(Surface("floor")));
		WriteFile(Temp / "Surfaces/c.xtx", Case.m_Bad);
		CZdkBatch Batch;
		EXPECT_EQ(RunZdk(Temp, {Temp / "surfaces.xrg"}, Batch, "ZDK_BEEP=0\n", nullptr), Case.m_Exit);
		EXPECT_EQ(StoredCount(Temp / "out/walls.xsu"), Case.m_Stored);
		EXPECT_EQ(Count(Batch, Case.m_pErrors), 1);
		EXPECT_EQ(Count(Batch, Case.m_pWarnings), 1);
		const bool bFails = Case.m_Exit != ZDK_EXIT_OK;
		EXPECT_EQ(HasPrefix(Batch, "    ERROR: Surface script not read: " + (Temp / "Surfaces/c.xtx") + ", "), bFails);
		EXPECT_EQ(Count(Batch, "    1 of 3 surface scripts not read, " + (Temp / "out/walls.xsu") + " not written."), bFails ? 1 : 0);
		EXPECT_EQ(Count(Batch, "    WARNING: Duplicate surface: WALL"), bFails ? 0 : 1);
	}
}

TEST(CompileCreateXSU, OptionsAndCapabilitiesChooseTheVersionWritten)
{
	NTextureTest::CContextScope TC;
	CSurfaceContextScope SC;
	CTempFolder Temp;
	WriteFile(Temp / "src/a.xtx", Script(Surface("floor") + Surface("floor", "\"OPTIONS\" \"hq0\"") +
										   Surface("kept", "\"FLAGS\" \"keepallversions\"") +
										   Surface("kept", "\"OPTIONS\" \"hq0\"") +
										   Surface("needs", "\"REQUIREMENTS\" \"dualtex\"") + Surface("needs", "\"OPTIONS\" \"hq1\"")));
	ASSERT_EQ(RunStep(Temp, "CreateXSU", {{"source", "a.xtx"}, {"dest", "a.xsu"}, {"surfoptions", "16"}, {"surfcaps", "tex3"}}), 0);

	CSurfaceContextScope Loaded;
	Loaded->LoadSurfaceFolder((Temp / "dst/").c_str());
	ASSERT_EQ(Loaded->GetNumSurfaces(), 4);
	// FLOOR: the hq0 version alone.
	CXW_Surface* pFloor = Loaded->GetSurfaceByName("floor");
	EXPECT_EQ(pFloor->m_Options, XW_SURFOPTION_HQ0);
	EXPECT_FALSE(pFloor->m_spNextSurf);
	// KEPT keeps its whole chain.
	CXW_Surface* pKept = Loaded->GetSurfaceByName("kept");
	EXPECT_EQ(pKept->m_Options, 0);
	ASSERT_TRUE(pKept->m_spNextSurf);
	// NEEDS: without "tex2" the dual-texture version is skipped.
	EXPECT_EQ(Loaded->GetSurfaceByName("needs")->m_Options, XW_SURFOPTION_HQ1);
}

TEST(CompileCreateXSU, SurfaceCapabilityNames)
{
	const struct
	{
		const char* m_pValue; // null: no key
		int m_Caps;
	} lCases[] = {{nullptr, -1}, {"-1", -1}, {"tex2+cubemap", 0x11}, {"ps2, 3", 0x803}, {"nv20 nv10 generated", 0xe0},
		{"gc_bump+envmode2", 0x300}, {"unknown", 0}};
	for (const auto& Case : lCases)
	{
		spCRegistry spNode((CRegistry*)new CRegistry_Dynamic);
		if (Case.m_pValue)
			spNode->AddKey("surfcaps", CStr(Case.m_pValue));
		EXPECT_EQ(ZdkCompile_GetSurfaceCaps(spNode), Case.m_Caps) << (Case.m_pValue ? Case.m_pValue : "(none)");
	}
}

TEST(CompileCreateXSU, EmptyListMissingContextAndFailedWrite)
{
	NTextureTest::CContextScope TC;
	CTempFolder Temp;
	std::filesystem::create_directories(Temp / "src");
	{
		CSurfaceContextScope SC;
		CLogCapture Log;
		EXPECT_EQ(RunStep(Temp, "CreateXSU", {{"source", "*.xtx"}, {"dest", "empty.xsu"}}), 0);
		EXPECT_TRUE(Log.Has("    0 surfaces"));
		EXPECT_EQ(StoredCount(Temp / "dst/empty.xsu"), 0);

		// The write cannot create its temporary file: the step counts an error and the
		// earlier container stays.
		WriteFile(Temp / "src/a.xtx", Script(Surface("wall")));
		std::filesystem::create_directories(Temp / "dst/empty.xsu.tmp");
		EXPECT_EQ(RunStep(Temp, "CreateXSU", {{"source", "*.xtx"}, {"dest", "empty.xsu"}}), 1);
		EXPECT_EQ(StoredCount(Temp / "dst/empty.xsu"), 0);
	}
	CPutAside Aside("SYSTEM.SURFACECONTEXT");
	CLogCapture Log;
	EXPECT_EQ(RunStep(Temp, "CreateXSU", {{"source", "*.xtx"}, {"dest", "none.xsu"}}), 1);
	EXPECT_TRUE(Log.HasPart("No surface context."));
	EXPECT_FALSE(std::filesystem::exists(Temp / "dst/none.xsu"));
}
