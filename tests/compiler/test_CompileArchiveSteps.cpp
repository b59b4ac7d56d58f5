// The archive and registry steps run through the compile driver: XCR merging registry
// texts into a compiled registry, XDF turning recorded reads into an archive that
// serves them.
#include "ZDK_Compiler.h"

#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MFile_Streams.h"
#include "MFile_XDF.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MRegistry.h"
#include "Misc/MRegistry_Compiled.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "CompileStepSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using NTestSupport::RunStep;
using NTestSupport::CLogCapture;
using NTestSupport::CTempFolder;
using NTestSupport::WriteBytes;
using NTestSupport::WriteFile;

std::vector<uint8> Pattern(int _Len, int _Seed)
{
	std::vector<uint8> l(static_cast<size_t>(_Len));
	for (int i = 0; i < _Len; i++)
		l[size_t(i)] = uint8((i * 13 + _Seed * 41 + (i >> 7)) & 0xFF);
	return l;
}

// "NAME=value" for leaves, "NAME={...}" for keys with children, comma-separated.
std::string Dump(const CRegistry* _pReg)
{
	std::string s;
	for (int i = 0; i < _pReg->GetNumChildren(); i++)
	{
		const CRegistry* pChild = _pReg->GetChild(i);
		if (i)
			s += ",";
		s += pChild->GetThisName().Str();
		if (pChild->GetNumChildren())
			s += "={" + Dump(pChild) + "}";
		else
			s += std::string("=") + pChild->GetThisValue().Str();
	}
	return s;
}

std::string DumpCompiled(const std::string& _Path)
{
	TPtr<CRegistryCompiled> spCompiled = new CRegistryCompiled;
	spCompiled->Read_XCR(_Path.c_str());
	return Dump(spCompiled->GetRoot());
}
} // namespace

// ---------------------------------------------------------------------------------
// XCR
// ---------------------------------------------------------------------------------
TEST(CompileXCR, MergesThreeTextsLaterTopLevelLeavesWin)
{
	CTempFolder Temp;
	WriteFile(Temp / "src/reg/1_base.xrg", "*A 1\n*B 2\n*GROUP { *X 1 }\n");
	// Keys with children of later files are dropped whole; leaves replace or append.
	WriteFile(Temp / "src/reg/2_more.xrg", "*B 20\n*GROUP { *X 2 *Y 3 }\n*NEW 5\n*FRESH { *Z 1 }\n");
	WriteFile(Temp / "src/reg/3_last.xrg", "*A 100\n*NEW 6\n");
	CLogCapture Log;
	EXPECT_EQ(RunStep(Temp, "XCR", {{"source", "reg/*.xrg"}, {"dest", "out/all.xcr"}}), 0);
	EXPECT_EQ(DumpCompiled(Temp / "dst/out/all.xcr"), "A=100,B=20,GROUP={X=1},NEW=6");

	EXPECT_TRUE(Log.Has("Reading " + (Temp / "src/reg/1_base.xrg")));
	EXPECT_TRUE(Log.Has("Overloading with " + (Temp / "src/reg/2_more.xrg")));
	EXPECT_TRUE(Log.Has("Overloading with " + (Temp / "src/reg/3_last.xrg")));
	EXPECT_EQ(Log.Count("Memory used: "), 1);
	EXPECT_TRUE(Log.Has("Writing " + (Temp / "dst/out/all.xcr")));
	EXPECT_FALSE(Log.Has("ERROR: templates not found!"));
}

TEST(CompileXCR, TemplatesEvaluatedOrReportedMissing)
{
	CTempFolder Temp;
	WriteFile(Temp / "src/t.xrg",
		"*TEMPLATES { *T1 { *CLASSNAME CFoo *A 1 *B 2 } }\n"
		"*OBJECT { *CLASSNAME T1 *B 3 }\n");
	WriteFile(Temp / "src/plain.xrg", "*K v\n");
	{
		CLogCapture Log;
		EXPECT_EQ(RunStep(Temp, "XCR", {{"source", "t.xrg"}, {"dest", "t.xcr"}, {"evaltemplates", "1"}}), 0);
		EXPECT_TRUE(Log.Has("Evaluating all templates..."));
		EXPECT_EQ(Log.Count("Memory used: "), 2);
		EXPECT_EQ(DumpCompiled(Temp / "dst/t.xcr"),
			"TEMPLATES={T1={CLASSNAME=CFoo,A=1,B=2}},OBJECT={CLASSNAME=CFoo,A=1,B=3}");
	}
	{
		// Without "evaltemplates" the tree is written as read.
		EXPECT_EQ(RunStep(Temp, "XCR", {{"source", "t.xrg"}, {"dest", "raw.xcr"}}), 0);
		EXPECT_EQ(DumpCompiled(Temp / "dst/raw.xcr"), "TEMPLATES={T1={CLASSNAME=CFoo,A=1,B=2}},OBJECT={CLASSNAME=T1,B=3}");
	}
	{
		// Asked for but absent: the error line, no error counted, the output still written.
		CLogCapture Log;
		EXPECT_EQ(RunStep(Temp, "XCR", {{"source", "plain.xrg"}, {"dest", "plain.xcr"}, {"evaltemplates", "1"}}), 0);
		EXPECT_TRUE(Log.Has("ERROR: templates not found!"));
		EXPECT_FALSE(Log.Has("Evaluating all templates..."));
		EXPECT_EQ(DumpCompiled(Temp / "dst/plain.xcr"), "K=v");
	}
}

TEST(CompileXCR, EmptyListWritesAnEmptyRegistry)
{
	CTempFolder Temp;
	EXPECT_EQ(RunStep(Temp, "XCR", {{"source", "nothing/*.xrg"}, {"dest", "empty.xcr"}}), 0);
	ASSERT_TRUE(std::filesystem::exists(Temp / "dst/empty.xcr"));
	EXPECT_EQ(DumpCompiled(Temp / "dst/empty.xcr"), "");
}

TEST(CompileXCR, ReadAndWriteFailuresCountOneErrorEach)
{
	CTempFolder Temp;
	WriteFile(Temp / "src/good.xrg", "*A 1\n");
	WriteFile(Temp / "src/zbad.xrg", "*A 1\n*C / 3\n"); // slash outside a string
	EXPECT_EQ(RunStep(Temp, "XCR", {{"source", "good.xrg;zbad.xrg"}, {"dest", "bad.xcr"}}), 1);
	EXPECT_FALSE(std::filesystem::exists(Temp / "dst/bad.xcr"));
	// Without "dest" the output would be the destination folder itself.
	EXPECT_EQ(RunStep(Temp, "XCR", {{"source", "good.xrg"}}), 1);
}

// ---------------------------------------------------------------------------------
// XDF
// ---------------------------------------------------------------------------------
namespace
{
// Ends any recording or archive use when the test ends.
class CXDFSession
{
public:
	CXDFSession() { CByteStream::XDF_Stop(); }
	~CXDFSession() { CByteStream::XDF_Stop(); }
};

std::vector<uint8> ReadAt(CCFile& _File, int _Pos, int _Len)
{
	std::vector<uint8> l(static_cast<size_t>(_Len));
	_File.Seek(_Pos);
	_File.Read(l.data(), mint(_Len));
	return l;
}

// The level load: pieces of two files through CCFile.
std::vector<std::vector<uint8>> Load(const CTempFolder& _Temp, bool _bExpectArchive)
{
	std::vector<std::vector<uint8>> lReads;
	CCFile A;
	A.Open((_Temp / "src/data/a.bin").c_str(), FILEMODE_READ | FILEMODE_BINARY);
	if (_bExpectArchive)
	{
		EXPECT_EQ(A.GetConnectionKind(), CCFile::CONNECTION_ARCHIVE);
	}
	lReads.push_back(ReadAt(A, 0, 700));
	lReads.push_back(ReadAt(A, 1500, 400));
	A.Close();
	CCFile B;
	B.Open((_Temp / "src/data/b.bin").c_str(), FILEMODE_READ | FILEMODE_BINARY);
	lReads.push_back(ReadAt(B, 100, 900));
	B.Close();
	return lReads;
}
} // namespace

TEST(CompileXDF, ArchiveOfARecordedLoadServesTheLoad)
{
	CTempFolder Temp;
	CXDFSession Session;
	WriteBytes(Temp / "src/data/a.bin", Pattern(2000, 1));
	WriteFile(Temp / "src/data/b.bin", std::string(1200, 'b'));
	std::filesystem::create_directories(Temp / "src/levels");
	const std::string Base = Temp / "src/data/";

	CByteStream::XDF_Record((Temp / "src/levels/Level1.XDL").c_str(), Base.c_str());
	std::vector<std::vector<uint8>> lRecorded = Load(Temp, false);
	CByteStream::XDF_Stop();

	{
		CLogCapture Log;
		// "dest" does not decide where the archive goes: it is beside the recording.
		EXPECT_EQ(RunStep(Temp, "XDF", {{"source", "levels/*.XDL"}, {"xdfbasepath", Base}, {"dest", "elsewhere/"}}), 0);
		EXPECT_EQ(Log.Count("Exception processing file "), 0);
	}
	ASSERT_TRUE(std::filesystem::exists(Temp / "src/levels/Level1.XDF"));
	EXPECT_FALSE(std::filesystem::exists(Temp / "dst/elsewhere/Level1.XDF"));

	// Change the disk files: what the replay reads can only come from the archive.
	WriteBytes(Temp / "src/data/a.bin", Pattern(2000, 7));
	WriteFile(Temp / "src/data/b.bin", "short");
	CByteStream::XDF_Use((Temp / "src/levels/Level1.XDF").c_str(), Base.c_str());
	EXPECT_EQ(Load(Temp, true), lRecorded);
	EXPECT_EQ(CByteStream::XDF_GetUse()->m_iWorkBlock, CByteStream::XDF_GetUse()->GetNumBlocks());
}

TEST(CompileXDF, FailuresCountPerFileAndTheWalkGoesOn)
{
	CTempFolder Temp;
	CXDFSession Session;
	WriteFile(Temp / "src/data/a.bin", std::string(100, 'a'));
	const std::string Base = Temp / "src/data/";
	CByteStream::XDF_Record((Temp / "src/rec/b_good.XDL").c_str(), Base.c_str());
	{
		CCFile A;
		A.Open((Temp / "src/data/a.bin").c_str(), FILEMODE_READ | FILEMODE_BINARY);
		ReadAt(A, 0, 100);
	}
	CByteStream::XDF_Stop();
	WriteFile(Temp / "src/rec/a_cut.XDL", std::string("\x10\x00\x00", 3)); // truncated count

	CLogCapture Log;
	EXPECT_EQ(RunStep(Temp, "XDF", {{"source", "rec/*.XDL"}, {"xdfbasepath", Base}}), 1);
	EXPECT_EQ(Log.Count("Exception processing file " + (Temp / "src/rec/a_cut.XDL")), 1);
	EXPECT_TRUE(std::filesystem::exists(Temp / "src/rec/b_good.XDF"));

	// A pattern that matches the archives too: an archive is never compiled onto itself.
	const std::string Archive = NTestSupport::ReadFile(Temp / "src/rec/b_good.XDF");
	EXPECT_EQ(RunStep(Temp, "XDF", {{"source", "rec/b_good.*"}, {"xdfbasepath", Base}}), 1);
	EXPECT_EQ(NTestSupport::ReadFile(Temp / "src/rec/b_good.XDF"), Archive);

	// A recording whose source file has gone is one error.
	std::filesystem::remove(Temp / "src/data/a.bin");
	EXPECT_EQ(RunStep(Temp, "XDF", {{"source", "rec/b_good.XDL"}, {"xdfbasepath", Base}}), 1);
}
