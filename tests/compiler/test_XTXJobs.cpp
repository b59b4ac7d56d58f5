// The XTX jobs of zdk: exporter files compiled into texture containers, surfaces and
// models under the game folder, their error boxes and failed writes; the compile steps
// CompileModels and RewriteXMD through compile scripts; the exported-scene commands of
// build scripts.
#include "CompileStepSupport.h"
#include "LogCapture.h"
#include "MDataFile.h"
#include "SurfaceContextScope.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "XMDConv.h"
#include "XTXFixture.h"
#include "ZdkRunSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace NTestSupport;
using namespace NZdkTest;
using namespace NXTXFixture;
namespace fs = std::filesystem;

namespace
{
// Every run in this file passes this same environment text.
const char* const g_pEnv = "ZDK_BEEP=0\n";

// The index of the first log line equal to _Line, -1 when none is.
int LineIndex(const CZdkBatch& _Batch, const std::string& _Line)
{
	// The search takes the first match, so comparing two indexes compares where the lines first
	// appear, even if one of them is logged again later.
	auto it = std::find(_Batch.m_lLog.begin(), _Batch.m_lLog.end(), _Line);
	return it == _Batch.m_lLog.end() ? -1 : int(it - _Batch.m_lLog.begin());
}

// Matches a substring of a log line, for messages that the log surrounds with other text.
// LineIndex needs the whole line.
bool HasPart(const CZdkBatch& _Batch, const std::string& _Part)
{
	for (const std::string& Line : _Batch.m_lLog)
		if (Line.find(_Part) != std::string::npos)
			return true;
	return false;
}

// The text starts with a tab so that it can sit inside a *MULTIXTX block. Tests that use the node
// as a whole file drop that one tab with substr(1).
const char* const g_pModelNode = R"(	*XMD
	{
		*MODEL "crate.xmd"
		*SOURCE_MODEL "quad.ase"
	}
)";
// NAME is what the material of quad.ase is matched against, and DRAWORDER is a value the compiled
// model can be checked for, which shows that the surface came from this node.
const char* const g_pSurfacesNode =
	R"(	*SURFACES
	{
		*SURFACE
		{
			*NAME "Wood"
			*DRAWORDER "3"
			*TLAYER
			{
				*TEXTURE "Wood"
			}
		}
	}
)";

// Builds a *TEXTURES node, indented like the other nodes. The literals are raw, so both
// backslashes of the destination reach the file and the script reader sees an escaped one.
// _BasePath is pasted in unescaped.
std::string TexturesNode(const std::string& _BasePath, bool _bTexture)
{
	std::string s = R"(	*TEXTURES
	{
		*DESTINATION "Textures\\Wood.xtc"
		*BASEPATH ")" + _BasePath +
		"\"\n" R"(		*THUMBNAILS 1
		*COMPRESSION 0
)";
	// Without this block the node still has a destination but nothing to put into it.
	if (_bTexture)
		s += R"(		*TEXTURE
		{
			*PATH "wood.tga"
		}
)";
	return s + "\t}\n";
}

// The game folder of a run in _Temp (the executable's folder + "nqx1\") with its
// joint-conversion table, and the sources of the art folder.
void WriteGame(const CTempFolder& _Temp)
{
	// Model compiles read this table and fail without it. Tests that need it missing or damaged
	// leave out this helper or overwrite the file afterwards.
	WriteFile(_Temp / "nqx1/Dev/jointconversion.xrg", R"(*jointconversion
{
	*Bip01 "0,-1"
}
)");
	WriteQuad(_Temp / "art/quad.ase");
}
} // namespace

TEST(XTXJobs, MultiXTXCompilesTexturesThenSurfacesThenTheModel)
{
	CTempFolder Temp;
	WriteGame(Temp);
	WriteImage(Temp / "art/Images/wood.tga", 64, 64);
	// The nodes stand in the file as model, surfaces, textures, the reverse of the expected
	// compile order. The order seen in the log therefore cannot simply follow the file.
	WriteFile(Temp / "art/crate.xtx", std::string("*MULTIXTX\n{\n") + g_pModelNode + g_pSurfacesNode + TexturesNode("Images", true) + "}\n");

	CZdkBatch Batch;
	std::vector<std::string> lBoxes;
	ASSERT_EQ(RunZdk(Temp, {Temp / "art/crate.xtx"}, Batch, g_pEnv, nullptr, &lBoxes), ZDK_EXIT_OK);
	EXPECT_EQ(lBoxes, std::vector<std::string>());
	const int iTextures = LineIndex(Batch, "XTXCompile: Compiling textures...");
	const int iSurfaces = LineIndex(Batch, "XTXCompile: Compiling Surfaces...");
	const int iModel = LineIndex(Batch, "XTXCompile: Compiling XMD...");
	EXPECT_GE(LineIndex(Batch, "Reading " + (Temp / "art/crate.xtx")), 0);
	// LineIndex gives -1 for a missing line. With the first index known to be at least 0, the two
	// strict comparisons below also prove that the other two lines were logged.
	ASSERT_GE(iTextures, 0);
	EXPECT_LT(iTextures, iSurfaces);
	EXPECT_LT(iSurfaces, iModel);

	// BASEPATH Images is the folder Images\ beside the file; thumbnails go beside the
	// container with "T_" before its name.
	EXPECT_TRUE(fs::exists(Temp / "nqx1/Textures/Wood.xtc"));
	EXPECT_TRUE(fs::exists(Temp / "nqx1/Textures/T_Wood.xtc"));

	// The model found its material among the file's surfaces.
	TPtr<CTriangleMesh> spModel = NAseFixture::ReadModelFile(Temp / "nqx1/Models/crate.xmd");
	// An ASSERT, because the lines below index the first surface.
	ASSERT_EQ(spModel->m_lspSurfaces.Len(), 1);
	EXPECT_EQ(spModel->m_lspSurfaces[0]->m_Name.CompareNoCase("Wood"), 0);
	EXPECT_FLOAT_EQ(spModel->m_lspSurfaces[0]->m_DrawOrder, 3.0f);
	EXPECT_EQ(Triangles(spModel), 2);
	// The compile adds this key itself; it is not in the node. It holds the full path of the
	// script the model came from.
	const int iPath = spModel->m_Keys.GetKeyIndex("XTXPATH");
	ASSERT_GE(iPath, 0);
	EXPECT_STREQ(spModel->m_Keys.GetKeyValue(iPath).Str(), (Temp / "art/crate.xtx").c_str());
}

TEST(XTXJobs, EachModelOfAFileHasOnlyItsOwnKeys)
{
	CTempFolder Temp;
	WriteGame(Temp);
	// Only the second node has PARALIGHTTRESH, so a key that leaks between the models shows up in
	// one direction or the other.
	WriteFile(Temp / "art/two.xtx", std::string("*MULTIXTX\n{\n") + g_pModelNode +
		"\t*XMD\n" R"(	{
		*MODEL "second.xmd"
		*SOURCE_MODEL "quad.ase"
		*PARALIGHTTRESH "0.5"
	}
}
)");
	CZdkBatch Batch;
	ASSERT_EQ(RunZdk(Temp, {Temp / "art/two.xtx"}, Batch, g_pEnv, nullptr), ZDK_EXIT_OK);
	TPtr<CTriangleMesh> spFirst = NAseFixture::ReadModelFile(Temp / "nqx1/Models/crate.xmd");
	TPtr<CTriangleMesh> spSecond = NAseFixture::ReadModelFile(Temp / "nqx1/Models/second.xmd");
	EXPECT_EQ(spFirst->m_Keys.GetKeyIndex("PARALIGHTTRESH"), -1);
	// SOURCE_MODEL is not kept in the model. If keys were carried over from the first node, the
	// count would rise above three or MODEL would still read crate.xmd.
	ASSERT_EQ(spSecond->m_Keys.GetnKeys(), 3); // MODEL, PARALIGHTTRESH, XTXPATH
	EXPECT_STREQ(spSecond->m_Keys.GetKeyValue(spSecond->m_Keys.GetKeyIndex("MODEL")).Str(), "second.xmd");
}

TEST(XTXJobs, TexturesFromTheFilesFolderAndNothingWrittenWithoutTextures)
{
	struct
	{
		const char* m_pBasePath;
		bool m_bTexture;
		// Whether both the container and its thumbnail file are expected. The run exits with OK in
		// either case: a node without textures is no error.
		bool m_bWritten;
	} lCases[] = {{"", true, true}, {"", false, false}};
	for (const auto& Case : lCases)
	{
		// A new folder for each case, so that a container written by the first cannot be mistaken
		// for output of the second.
		CTempFolder Temp;
		WriteImage(Temp / "art/wood.tga", 32, 32);
		// No joint table is written here, since a file with only textures compiles without one.
		WriteFile(Temp / "art/wood.xtx", TexturesNode(Case.m_pBasePath, Case.m_bTexture).substr(1));
		CZdkBatch Batch;
		ASSERT_EQ(RunZdk(Temp, {Temp / "art/wood.xtx"}, Batch, g_pEnv, nullptr), ZDK_EXIT_OK);
		EXPECT_EQ(fs::exists(Temp / "nqx1/Textures/Wood.xtc"), Case.m_bWritten);
		EXPECT_EQ(fs::exists(Temp / "nqx1/Textures/T_Wood.xtc"), Case.m_bWritten);
	}
}

// Textures that cannot be added are each named with their file, the box names the
// first and how many failed, nothing is written; a name the container cannot store fails
// the compile before any image is read.
TEST(XTXJobs, TexturesThatCannotBeAddedAreNamedWithTheirFiles)
{
	struct
	{
		const char* m_pWhat;
		// Of the widths used, 32 is a power of two, while 48 and 40 are not and are refused. The
		// long name in the second case has 24 characters, one above the limit of 23.
		std::vector<std::pair<std::string, int>> m_lImages; // file name, width (height 32)
		std::vector<std::string> m_lNamed;                  // the failures the log names
		std::string m_Box;                                  // the start of the one box
	} lCases[] = {
		{"sides", {{"good.tga", 32}, {"wide.tga", 48}, {"odd.tga", 40}},
			{"wide (", "odd ("}, "Error: 2 textures could not be added, the first: texture wide ("},
		{"limit 23", {{"a23456789012345678901234.tga", 32}, {"good.tga", 32}},
			{}, "Error: Texture names can't have more than 23 characters. (a23456789012345678901234) Image: "},
	};
	for (const auto& Case : lCases)
	{
		CTempFolder Temp;
		std::string Node = R"(*TEXTURES
{
	*DESTINATION "Textures\\Set.xtc"
)";
		for (const auto& Image : Case.m_lImages)
		{
			// The name is put together at run time, so it goes through Temp.File as a C string.
			WriteImage(Temp.File(("art/" + Image.first).c_str()), Image.second, 32);
			Node += "\t*TEXTURE\n\t{\n\t\t*PATH \"" + Image.first + "\"\n\t}\n";
		}
		WriteFile(Temp / "art/set.xtx", Node + "}\n");
		CZdkBatch Batch;
		std::vector<std::string> lBoxes;
		EXPECT_EQ(RunZdk(Temp, {Temp / "art/set.xtx"}, Batch, g_pEnv, nullptr, &lBoxes), ZDK_EXIT_JOBFAILED) << Case.m_pWhat;
		// Two textures fail in the first case, yet there is one box. The ASSERT also guards the
		// access to lBoxes[0] below.
		ASSERT_EQ(lBoxes.size(), 1u) << Case.m_pWhat;
		// rfind with position 0 can only match at the start, so this is a "starts with" test. The
		// rest of the box is left unchecked because it holds the path of the temporary folder.
		EXPECT_EQ(lBoxes[0].rfind(Case.m_Box, 0), 0u) << lBoxes[0];
		for (const std::string& Named : Case.m_lNamed)
		{
			// Dropping the last two characters, " (", gives back the file's base name. "wide ("
			// becomes "wide", and the line reads "ERROR: Failed to add texture wide
			// (<folder>/art/wide.tga): Not 2^x width."
			const std::string Line = "ERROR: Failed to add texture " + Named + (Temp / "art/") + Named.substr(0, Named.size() - 2) +
				".tga): Not 2^x width.";
			EXPECT_EQ(Count(Batch, Line), 1) << Line;
		}
		// The limit is found before the work: no image was read.
		if (Case.m_lNamed.empty())
		{
			EXPECT_FALSE(HasPart(Batch, "Adding texture")) << Case.m_pWhat;
		}
		// Both cases include good.tga, which is valid, so this also shows that no container is
		// written with just the textures that worked.
		EXPECT_FALSE(fs::exists(Temp / "nqx1/Textures/Set.xtc")) << Case.m_pWhat;
	}
}

TEST(XTXJobs, WithoutTheJointTableOneErrorBoxAndNoModel)
{
	CTempFolder Temp;
	// Only the source model is written, not the whole of WriteGame, so the joint table is the one
	// thing missing.
	WriteQuad(Temp / "art/quad.ase");
	WriteFile(Temp / "art/crate.xtx", std::string(g_pModelNode).substr(1));
	CZdkBatch Batch;
	std::vector<std::string> lBoxes;
	EXPECT_EQ(RunZdk(Temp, {Temp / "art/crate.xtx"}, Batch, g_pEnv, nullptr, &lBoxes), ZDK_EXIT_JOBFAILED);
	ASSERT_EQ(lBoxes.size(), 1u);
	EXPECT_EQ(lBoxes[0].rfind("Error: Can't read joint conversion table.   (::Maya import, ", 0), 0u) << lBoxes[0];
	EXPECT_FALSE(fs::exists(Temp / "nqx1/Models/crate.xmd"));
	EXPECT_EQ(Count(Batch, "Failed to convert: " + (Temp / "art/crate.xtx")), 1);
}

TEST(XTXJobs, BadInputFailsTheJobAndKeepsWhatWasWritten)
{
	// A damaged file, a model node whose source does not read, a damaged joint table.
	struct
	{
		const char* m_pWhat;
		std::string m_XTX;
		const char* m_pTable;
		// A script that cannot be parsed fails the job without a box; the other two cases show one
		// each.
		size_t m_nBoxes;
	} lCases[] = {
		{"file", R"(*XMD
{
	*MODEL "crate.xmd
)", nullptr, 0},
		{"node", R"(*XMD
{
	*MODEL "crate.xmd"
	*SOURCE_MODEL "broken.xrg"
}
)", nullptr, 1},
		{"table", std::string(g_pModelNode).substr(1), R"(*jointconversion
{
	*Bip01 "\q"
}
)", 1},
	};
	for (const auto& Case : lCases)
	{
		CTempFolder Temp;
		WriteGame(Temp);
		WriteFile(Temp / "art/broken.xrg", "*VERSION 3\n\x01\x02");
		// Replaces the good table from WriteGame. Cases with a null table keep the good one, so
		// their failure can only come from the script or its source.
		if (Case.m_pTable)
			WriteFile(Temp / "nqx1/Dev/jointconversion.xrg", Case.m_pTable);
		WriteFile(Temp / "nqx1/Models/crate.xmd", "earlier");
		WriteFile(Temp / "art/crate.xtx", Case.m_XTX);
		CZdkBatch Batch;
		std::vector<std::string> lBoxes;
		EXPECT_EQ(RunZdk(Temp, {Temp / "art/crate.xtx"}, Batch, g_pEnv, nullptr, &lBoxes), ZDK_EXIT_JOBFAILED) << Case.m_pWhat;
		EXPECT_EQ(Count(Batch, "Failed to convert: " + (Temp / "art/crate.xtx")), 1) << Case.m_pWhat;
		EXPECT_EQ(lBoxes.size(), Case.m_nBoxes) << Case.m_pWhat;
		EXPECT_EQ(ReadFile(Temp / "nqx1/Models/crate.xmd"), "earlier") << Case.m_pWhat;
	}
}

TEST(XTXJobs, AFailedWriteAskedOnceAndAnsweredNoFailsTheJob)
{
	CTempFolder Temp;
	WriteGame(Temp);
	// A folder in the model's place: the file cannot be put there.
	fs::create_directories(Temp / "nqx1/Models/crate.xmd/inside");
	WriteFile(Temp / "art/crate.xtx", std::string(g_pModelNode).substr(1));
	CZdkBatch Batch;
	std::vector<std::string> lBoxes;
	EXPECT_EQ(RunZdk(Temp, {Temp / "art/crate.xtx"}, Batch, g_pEnv, nullptr, &lBoxes), ZDK_EXIT_JOBFAILED);
	// A single box means that the question was not repeated after the answer.
	ASSERT_EQ(lBoxes.size(), 1u);
	EXPECT_EQ(lBoxes[0].rfind("Warning: ", 0), 0u) << lBoxes[0];
	EXPECT_NE(lBoxes[0].find("Could not write "), std::string::npos) << lBoxes[0];
	// "\nRetry?" is seven characters long, the line break included, so this checks how the box
	// ends.
	EXPECT_EQ(lBoxes[0].substr(lBoxes[0].size() - 7), "\nRetry?");
	EXPECT_TRUE(fs::is_directory(Temp / "nqx1/Models/crate.xmd"));
}

// ---------------------------------------------------------------------------------
// Steps
// ---------------------------------------------------------------------------------
TEST(ModelSteps, CompileModelsCompilesEachScriptIntoTheGameFolder)
{
	CTempFolder Temp;
	WriteQuad(Temp / "art/quad.ase");
	// A table without entries is enough here; the file only has to exist and be readable.
	WriteFile(Temp / "nqx1/Dev/jointconversion.xrg", "*jointconversion\n{\n}\n");
	WriteFile(Temp / "art/crate.xtx", std::string(g_pModelNode).substr(1));
	// Two top-level keys in one script, against the single key of crate.xtx. The second node names
	// a model, so a wrongly compiled script would leave a file to find.
	WriteFile(Temp / "art/two.xtx", R"(*XMD
{
}
*XMD
{
	*MODEL "two.xmd"
}
)");
	WriteFile(Temp / "models.xrg", R"(*compile CompileModels
{
	*source "art/*.xtx"
}
)");
	CZdkBatch Batch;
	ASSERT_EQ(RunZdk(Temp, {Temp / "models.xrg"}, Batch, g_pEnv, nullptr), ZDK_EXIT_OK);
	EXPECT_EQ(Count(Batch, "Reading " + (Temp / "art/crate.xtx")), 1);
	EXPECT_EQ(Triangles(NAseFixture::ReadModelFile(Temp / "nqx1/Models/crate.xmd")), 2);
	// A script of two top-level keys is skipped.
	EXPECT_FALSE(fs::exists(Temp / "nqx1/Models/two.xmd"));

	// The compile's errors count on the step.
	fs::remove(Temp / "nqx1/Dev/jointconversion.xrg");
	// The same script runs again with the table gone. Only crate.xtx is compiled and fails, so the
	// total is one error; the skipped two.xtx adds none.
	EXPECT_EQ(RunZdk(Temp, {Temp / "models.xrg"}, Batch, g_pEnv, nullptr), ZDK_EXIT_JOBFAILED);
	EXPECT_EQ(Count(Batch, "1 errors."), 1);
}

TEST(ModelSteps, CompileModelsWithoutASystemFails)
{
	CTempFolder Temp;
	// Gives the source pattern a file to match, so that the failure is not due to an empty list.
	WriteFile(Temp / "src/a.xtx", "*XMD\n{\n}\n");
	// Has to exist before the step runs in order to catch its message.
	CLogCapture Log;
	EXPECT_EQ(RunStep(Temp, "CompileModels", {{"source", "*.xtx"}}), 1);
	EXPECT_TRUE(Log.HasPart("No system"));
}

TEST(ModelSteps, RewriteXMDSelectsLevelsOfDetail)
{
	// The source model's levels 0, 1 and 2 have 2, 24 and 12 triangles and biases 0, 5 and 7. The
	// first index selected becomes the base and the rest become its levels of detail: "2,0,1"
	// gives a base of 12, then 2 with bias 0 and 24 with bias 5. In that case LODSELECT_3 wins
	// over LODSELECT_2, which does apply when it stands alone. Repeated indexes are allowed; 3 and
	// -1 lie outside the range and fail the step.
	struct
	{
		const char* m_pKeys;
		int m_BaseTriangles;          // -1: the step fails
		std::vector<int> m_lLODTriangles;
		// One bias for each entry of m_lLODTriangles. A bias moves together with its level,
		// whatever place the level gets.
		std::vector<fp32> m_lBias;
	} lCases[] = {
		{"\t*LODSELECT_3 \"0,2\"\n", 2, {12}, {7.0f}},
		{"\t*LODSELECT_2 \"1\"\n", 24, {}, {}},
		{"\t*LODSELECT_3 \"2,0,1\"\n\t*LODSELECT_2 \"1\"\n", 12, {2, 24}, {0.0f, 5.0f}},
		{"\t*LODSELECT_3 \"0,0\"\n", 2, {2}, {0.0f}},
		{"", 2, {24, 12}, {5.0f, 7.0f}},
		{"\t*LODSELECT_3 \"0,3\"\n", -1, {}, {}},
		{"\t*LODSELECT_3 \"-1\"\n", -1, {}, {}},
	};
	for (const auto& Case : lCases)
	{
		CTempFolder Temp;
		{
			// The system exists only while the source model is written and is gone again before
			// zdk runs.
			CSystemScope System;
			WriteThreeLevelModel(Temp / "src", Temp / "in/model.xmd");
		}
		// SetDestPath comes before the step that writes. The source's own folder is kept below the
		// destination, so in/model.xmd ends up as out/in/model.xmd and the input is not
		// overwritten.
		WriteFile(Temp / "rewrite.xrg", std::string(R"(*compile SetDestPath
{
	*path "out/"
}
*compile RewriteXMD
{
	*source "in/*.xmd"
)") +
			Case.m_pKeys + "}\n");
		CZdkBatch Batch;
		const int Exit = RunZdk(Temp, {Temp / "rewrite.xrg"}, Batch, g_pEnv, nullptr);
		// Checked before the cases split, because the line is logged even when the selection turns
		// out to be invalid.
		EXPECT_EQ(Count(Batch, "    Processing " + (Temp / "in/model.xmd")), 1) << Case.m_pKeys;
		if (Case.m_BaseTriangles < 0)
		{
			EXPECT_EQ(Exit, ZDK_EXIT_JOBFAILED) << Case.m_pKeys;
			EXPECT_TRUE(HasPart(Batch, "Invalid LOD index specified in ")) << Case.m_pKeys;
			EXPECT_FALSE(fs::exists(Temp / "out/in/model.xmd"));
			// A failed step leaves no model to read.
			continue;
		}
		ASSERT_EQ(Exit, ZDK_EXIT_OK) << Case.m_pKeys;
		TPtr<CTriangleMesh> spModel = NAseFixture::ReadModelFile(Temp / "out/in/model.xmd");
		EXPECT_EQ(Triangles(spModel), Case.m_BaseTriangles) << Case.m_pKeys;
		// The loop below indexes the levels, so a wrong count has to stop the test here.
		ASSERT_EQ(spModel->m_lspLOD.Len(), int(Case.m_lLODTriangles.size())) << Case.m_pKeys;
		for (size_t l = 0; l < Case.m_lLODTriangles.size(); l++)
		{
			EXPECT_EQ(Triangles(spModel->m_lspLOD[int(l)]), Case.m_lLODTriangles[l]) << Case.m_pKeys << l;
			ASSERT_GT(spModel->m_lLODBias.Len(), int(l));
			EXPECT_FLOAT_EQ(spModel->m_lLODBias[int(l)], Case.m_lBias[l]) << Case.m_pKeys << l;
		}
		// The surfaces are kept once, in the base model.
		EXPECT_GE(spModel->m_lspSurfaces.Len(), 1);
	}
}

TEST(ModelSteps, RewriteXMDReportsSurfacesThePlatformCannotDraw)
{
	CTempFolder Temp;
	{
		CSystemScope System;
		// The last argument is the requirement that the mismatch message prints first. It shares
		// no bit with 0x11, the value the message shows for "tex2+cubemap".
		WriteThreeLevelModel(Temp / "src", Temp / "in/model.xmd", 0x20);
	}
	WriteFile(Temp / "rewrite.xrg",
		R"(*compile SetDestPath
{
	*path "out/"
}
*compile RewriteXMD
{
	*source "in/*.xmd"
	*surfcaps "tex2+cubemap"
}
)");
	CZdkBatch Batch;
	ASSERT_EQ(RunZdk(Temp, {Temp / "rewrite.xrg"}, Batch, g_pEnv, nullptr), ZDK_EXIT_OK);
	// Reported once, although the model has three levels of detail.
	EXPECT_EQ(Count(Batch, "Surfcaps requirement mismatch on surface 'Wood' 0x00000020 != 0x00000011"), 1);
	// The mismatch is a warning of the step, counted in the closing lines.
	EXPECT_EQ(Count(Batch, "1 warnings."), 1);
	// The mismatch does not hold back the output, and the run above still exits with OK.
	EXPECT_TRUE(fs::exists(Temp / "out/in/model.xmd"));
}

// ---------------------------------------------------------------------------------
// Build-script commands of exported scenes
// ---------------------------------------------------------------------------------
TEST(ASEBuilder, ScenesAndMeshesByHandleIntoAModelFile)
{
	CTempFolder Temp;
	WriteQuad(Temp / "quad.ase");
	WriteImage(Temp / "wood.tga", 16, 16);
	// Handles are kept as user words of a data file's entries.
	WriteFile(Temp / "good.mpp", R"(void main()
{
	int f = DFile_Create("handles.xdf");
	int a = ASE_Read("quad.ase");
	DFile_BeginEntry(f, "FIRST");
	DFile_EndEntry(f, a);
	ASE_Close(a);
	ASE_Close(a);
	int b = ASE_Read("quad.ase");
	DFile_BeginEntry(f, "SECOND");
	DFile_EndEntry(f, b);
	ASE_LogDump(b, 7);
	int m = ASE_TriMesh_Create();
	int t = ASE_TriMesh_AddTexture(m, "wood.tga", "Wood", 0);
	int u = ASE_TriMesh_AddTexture(m, "wood.tga", "Oak", 0);
	DFile_BeginEntry(f, "TEXTURE");
	DFile_EndEntry(f, u);
	ASE_TriMesh_Parse(m, b, 0);
	ASE_Close(b);
	ASE_TriMesh_Write(m, "quad.xmd");
	ASE_TriMesh_Close(m);
	DFile_Close(f);
}
)");
	// Closing a scene twice passes, but using it after the close is an error.
	WriteFile(Temp / "closed.mpp", R"(void main()
{
	int a = ASE_Read("quad.ase");
	ASE_Close(a);
	ASE_LogDump(a, 0);
}
)");
	// The command fails whatever its arguments are, so zeros will do.
	WriteFile(Temp / "mapall.mpp", "void main()\n{\n\tASE_TriMesh_MapAll(0, 0, 0);\n}\n");
	// No mesh has been created in this script, so handle 0 refers to nothing.
	WriteFile(Temp / "mesh.mpp", R"(void main()
{
	ASE_TriMesh_Write(0, "x.xmd");
}
)");
	CZdkBatch Batch;
	// All four scripts go into one run. The exit code reports that some job failed, and the lines
	// below tell which ones; the failures do not stop the scripts after them.
	EXPECT_EQ(RunZdk(Temp, {Temp / "good.mpp", Temp / "closed.mpp", Temp / "mapall.mpp", Temp / "mesh.mpp"}, Batch, g_pEnv, nullptr),
		ZDK_EXIT_JOBFAILED);
	EXPECT_EQ(Count(Batch, "Failed to convert: " + (Temp / "good.mpp")), 0);
	for (const char* pBad : {"closed.mpp", "mapall.mpp", "mesh.mpp"})
		EXPECT_EQ(Count(Batch, "Failed to convert: " + (Temp / pBad)), 1) << pBad;
	EXPECT_TRUE(HasPart(Batch, "Invalid ASE handle."));
	EXPECT_TRUE(HasPart(Batch, "Not implemented."));
	EXPECT_TRUE(HasPart(Batch, "Invalid TriMesh handle."));
	// Only the dump in good.mpp is logged. The one in closed.mpp fails on its handle first.
	EXPECT_EQ(Count(Batch, "ASE_LOGDUMP"), 1);

	CDataFile DFile;
	DFile.Open((Temp / "handles.xdf").c_str());
	// The entries are listed in the order they were written, as GetNext moves forward through the
	// file. The first pair spells out its type because the list's element type is deduced from it;
	// bare braces give nothing to deduce from.
	for (std::pair<const char*, int> Entry : {std::pair<const char*, int>{"FIRST", 0}, {"SECOND", 1}, {"TEXTURE", 1}})
	{
		ASSERT_TRUE(DFile.GetNext(Entry.first)) << Entry.first;
		EXPECT_EQ(DFile.GetUserData(), Entry.second) << Entry.first;
	}
	DFile.Close();
	TPtr<CTriangleMesh> spModel = NAseFixture::ReadModelFile(Temp / "quad.xmd");
	EXPECT_EQ(Triangles(spModel), 2);
}
