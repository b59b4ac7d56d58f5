// The texture steps run through the compile driver: FindTexture lists the matching
// names of containers of both layouts.
#include "ZDK_Compiler.h"

#include "LogCapture.h"
#include "CompileStepSupport.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Shared/Ulv/MSystem/Raster/TextureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
using NTestSupport::CLogCapture;
using NTestSupport::CTempFolder;
using NTestSupport::RunStep;

// A container of one-level textures with the given names.
void WriteContainer(const std::string& _Path, const std::vector<const char*>& _lNames, bool _bXTC2)
{
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	for (const char* pName : _lNames)
		spTC->AddTexture(NTextureTest::MakeImage(4, 4, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(1, 2, 3, 4); }),
			CTC_TextureProperties(), 1, pName);
	std::filesystem::create_directories(std::filesystem::path(_Path).parent_path());
	if (_bXTC2)
		spTC->WriteXTC2(_Path.c_str(), nullptr);
	else
		spTC->WriteXTC(_Path.c_str());
}
} // namespace

TEST(CompileFindTexture, ListsMatchingNamesOfBothLayoutsWithoutRegardToCase)
{
	NTextureTest::CContextScope Scope;
	CTempFolder Temp;
	const std::string Plain = Temp / "src/a_plain.xtc", XTC2 = Temp / "src/b_xtc2.xtc", None = Temp / "src/c_none.xtc";
	WriteContainer(Plain, {"Stone", "WallBrick", "floor", "brickwall"}, false);
	WriteContainer(XTC2, {"BRICK01", "sky"}, true);
	WriteContainer(None, {"sky"}, false);

	CLogCapture Log;
	EXPECT_EQ(RunStep(Temp, "FindTexture", {{"source", "*.xtc"}, {"TextureName", "brick"}}), 0);
	std::vector<std::string> lHits;
	for (const std::string& Line : Log.Lines())
		if (Line.rfind("Container: ", 0) == 0 || Line.rfind("- found: ", 0) == 0)
			lHits.push_back(Line);
	EXPECT_EQ(lHits, (std::vector<std::string>{"Container: " + Plain, "- found: 'WallBrick', index: 1",
						 "- found: 'brickwall', index: 3", "Container: " + XTC2, "- found: 'BRICK01', index: 0"}));

	// A file that is not a texture container is one error; the other files go on.
	NTestSupport::WriteFile(Temp / "src/d_bad.xtc", "not a data file");
	Log.Clear();
	EXPECT_EQ(RunStep(Temp, "FindTexture", {{"source", "*.xtc"}, {"TextureName", "SKY"}}), 1);
	EXPECT_TRUE(Log.Has("- found: 'sky', index: 1"));
	EXPECT_TRUE(Log.Has("Container: " + None));
}
