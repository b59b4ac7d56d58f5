// fxdump's command line, report and JSON file, run in process.
#include "FxDump.h"

#include "MFile.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
int RunFxDump(std::vector<const char*> _lArgs, std::string& _Out, std::string& _Err)
{
	_lArgs.insert(_lArgs.begin(), "fxdump");
	return NFxDump::Main(int(_lArgs.size()), _lArgs.data(), _Out, _Err);
}

// The file's text as the engine's file layer reads it.
std::string ReadBack(const std::string& _Path)
{
	CCFile File;
	File.Open(_Path.c_str(), FILEMODE_READ | FILEMODE_BINARY);
	std::string Text(size_t(File.Length()), '\0');
	if (!Text.empty())
		File.Read(&Text[0], mint(Text.size()));
	File.Close();
	return Text;
}

// The numbers that follow each occurrence of _pKey ("\"vertices\": ") in order.
std::vector<int> Numbers(const std::string& _Text, const char* _pKey)
{
	std::vector<int> l;
	for (size_t p = _Text.find(_pKey); p != std::string::npos; p = _Text.find(_pKey, p + 1))
		l.push_back(atoi(_Text.c_str() + p + strlen(_pKey)));
	return l;
}
} // namespace

TEST(FxDump, PrintsThreeFramesOfQuadsAndWritesThemAsJson)
{
	const std::string Json = (std::filesystem::temp_directory_path() / "fxdump_test.json").string();
	std::string Out, Err;
	ASSERT_EQ(RunFxDump({"--class", "CXR_Model_ParticlesOpt", "--keys", "SIZE=20", "--time", "0:1:0.5", "--json", Json.c_str()},
				  Out, Err),
		0)
		<< Err;
	EXPECT_EQ(Err, "");
	// The first frame has no particles yet, so no history box: the keys' bound of 20.
	EXPECT_NE(Out.find("CXR_Model_ParticlesOpt: 3 frames\nframe 0, time 0: 0 buffers, bound (-20 -20 -20) - (20 20 20)\n"
					   "frame 1, time 0.5: 1 buffers, bound (-20 -20 -20) - (20 20 20)\n"),
		std::string::npos)
		<< Out;
	const std::vector<int> lV = Numbers(Out, "buffer 0: "), lT = Numbers(Out, "vertices, ");
	ASSERT_EQ(lV.size(), 2u) << Out;
	for (size_t i = 0; i < lV.size(); i++)
	{
		EXPECT_GT(lV[i], 0);
		EXPECT_EQ(lV[i], 2 * lT[i]); // quads: 4 vertices and 2 triangles each
	}
	EXPECT_NE(Out.find("surface DotParticle"), std::string::npos);

	const std::string Text = ReadBack(Json);
	std::filesystem::remove(Json);
	EXPECT_EQ(Numbers(Text, "\"vertices\": "), lV);
	EXPECT_EQ(Numbers(Text, "\"triangles\": "), lT);
	EXPECT_EQ(Numbers(Text, "\"buffers\": [").size(), 3u);
	EXPECT_NE(Text.find("\"class\": \"CXR_Model_ParticlesOpt\", \"keys\": \"SIZE=20\""), std::string::npos);
}

TEST(FxDump, RefusesUnknownClassesAndBadArguments)
{
	const struct
	{
		std::vector<const char*> m_lArgs;
		const char* m_pError;
	} lCases[] = {
		{{"--class", "CXR_Model_Nope"}, "unknown model class: CXR_Model_Nope\n"},
		{{"--class", "CXR_VBManager"}, "unknown model class: CXR_VBManager\n"}, // registered, but no model
		{{"--class", "A\x1b[2J"}, "unknown model class: A\\x1B[2J\n"},
		{{}, "--class is required"},
		{{"--class"}, "missing value after --class"},
		{{"--class", "X", "--time", "0:1:0"}, "--time takes"},
		{{"--class", "X", "--time", "1:0:0.5"}, "--time takes"},
		{{"--class", "X", "--time", "0:1e6:0.001"}, "--time takes"},
		{{"--class", "X", "--time", "0:nan:1"}, "--time takes"},
		{{"--class", "X", "--seed", "40000"}, "--seed takes"},
		{{"--class", "X", "--frames", "3"}, "unknown option --frames"},
	};
	for (const auto& c : lCases)
	{
		std::string Out, Err;
		EXPECT_EQ(RunFxDump(c.m_lArgs, Out, Err), 2) << c.m_pError;
		EXPECT_NE(Err.find(c.m_pError), std::string::npos) << Err;
		EXPECT_EQ(Out, "");
	}
	// A JSON file that cannot be written: exit 1, the report still printed.
	std::string Out, Err;
	EXPECT_EQ(RunFxDump({"--class", "CXR_Model_ParticlesOpt", "--json", "/nonexistent-folder/x.json"}, Out, Err), 1);
	EXPECT_NE(Err.find("cannot write /nonexistent-folder/x.json"), std::string::npos);
	EXPECT_NE(Out.find("1 frames"), std::string::npos);
	// The model's warnings reach the user without the console's colour markup.
	Out.clear();
	Err.clear();
	EXPECT_EQ(RunFxDump({"--class", "CXR_Model_ParticlesOpt", "--keys", "TC=0"}, Out, Err), 0);
	EXPECT_EQ(Err.find("WARNING: (CXR_Model_ParticlesOpt) TC=0 refused, 0.01 kept."), 0u) << Err;
}
