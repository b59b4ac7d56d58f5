// The data-file builder's script commands: a build script run on a parser with the
// language's built-in commands writes data files that CDataFile reads back; handles
// are list indices never reused; the path rule; registration with the console.
#include "MBuildrs.h"

#include "Misc/MConsole.h"
#include "MDataFile.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MScript_Builtin.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using NTestSupport::CLogCapture;
using NTestSupport::CTempFolder;
using NTestSupport::FunctionOf;
using NTestSupport::MessageOf;

// A parser with the language's statements and maths, and a builder over a temporary
// folder registered with it.
class DataFileBuilder : public ::testing::Test
{
protected:
	CTempFolder m_Temp;
	TPtr<CParser> m_spParser;
	TPtr<CBasicCommands> m_spBasic;
	TPtr<CMathCommands> m_spMath;
	TPtr<CDataFileBuilder> m_spBuilder;

	void SetUp() override
	{
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject("CParser");
		m_spParser = dynamic_cast<CParser*>(spObj.Get());
		ASSERT_TRUE(m_spParser);
		m_spBasic = new CBasicCommands;
		m_spMath = new CMathCommands;
		m_spParser->RegClass(m_spBasic);
		m_spParser->RegClass(m_spMath);
		m_spBuilder = new CDataFileBuilder(CStr((m_Temp.m_Path + "/").c_str()), false);
		m_spParser->RegClass(m_spBuilder);
	}
	void TearDown() override
	{
		if (!m_spParser)
			return;
		m_spParser->UnRegClass(m_spBuilder);
		m_spParser->UnRegClass(m_spMath);
		m_spParser->UnRegClass(m_spBasic);
	}

	// Compiles _Body as the body of main and runs it to the end.
	void Run(const std::string& _Body)
	{
		std::string Text = "void main()\n{\n" + _Body + "\n}\n";
		TPtr<CScript> spScript = m_spParser->BuildScript(Text.data(), int(Text.size()));
		int32 ID = spScript->NewInstance();
		EXPECT_TRUE(spScript->Execute(ID));
	}
};

// One node of a data file as read back: name, the two user words, sub-directory.
struct CNode
{
	std::string m_Name;
	int32 m_UserData;
	int32 m_UserData2;
	std::vector<CNode> m_lChildren;
	bool operator==(const CNode& _o) const
	{
		return m_Name == _o.m_Name && m_UserData == _o.m_UserData && m_UserData2 == _o.m_UserData2 &&
			   m_lChildren == _o.m_lChildren;
	}
};

std::vector<CNode> ReadLevel(CDataFile& _File)
{
	std::vector<CNode> l;
	for (const char* pName = _File.GetNext(); pName && *pName; pName = _File.GetNext())
	{
		CNode Node{pName, _File.GetUserData(), _File.GetUserData2(), {}};
		if (_File.HasSubDir())
		{
			EXPECT_TRUE(_File.GetSubDir());
			Node.m_lChildren = ReadLevel(_File);
			EXPECT_TRUE(_File.GetParent());
		}
		l.push_back(Node);
	}
	return l;
}

bool EndsWith(const std::string& _s, const std::string& _End)
{
	return _s.size() >= _End.size() && _s.compare(_s.size() - _End.size(), _End.size(), _End) == 0;
}

std::vector<CNode> ReadDataFile(const std::string& _Path)
{
	CDataFile File;
	File.Open(_Path.c_str());
	EXPECT_STREQ(File.GetNext(), "ULV DATAFILE2.0"); // the header node comes first
	std::vector<CNode> l = ReadLevel(File);
	File.Close();
	return l;
}
} // namespace

TEST_F(DataFileBuilder, ScriptWritesEntriesSubDirsAndUserWords)
{
	std::filesystem::create_directories(m_Temp / "sub");
	CLogCapture Log;
	Run(R"(int a = DFile_Create("first.xdf");
int b = DFile_Create("sub/second.xdf");
DFile_BeginEntry(a, "HEADER"); DFile_EndEntry(a, 7);
DFile_BeginEntry(a, "GROUP"); DFile_EndEntry(a, 1);
DFile_BeginSubDir(a);
  DFile_BeginEntry(a, "CHILD"); DFile_EndEntry(a, 2);
  DFile_BeginEntry(a, "CHILD2"); DFile_EndEntry(a, 3);
DFile_EndSubDir(a);
DFile_BeginEntry(a, "LAST"); DFile_EndEntry(a, -3);
DFile_BeginEntry(b, "ONLY"); DFile_EndEntry(b, 42);
DFile_Close(a);
int c = DFile_Create("third.xdf");
Log("handles " + a + " " + b + " " + c);
DFile_Close(c); DFile_Close(b);)");

	// Handles are list indices: 0, 1, then 2 after 0 was closed.
	EXPECT_EQ(Log.m_spLog->m_lLines, (std::vector<std::string>{"handles 0 1 2"}));
	const std::vector<CNode> lFirst = {
		{"HEADER", 7, 0, {}},
		{"GROUP", 1, 0, {{"CHILD", 2, 0, {}}, {"CHILD2", 3, 0, {}}}},
		{"LAST", -3, 0, {}},
	};
	EXPECT_EQ(ReadDataFile(m_Temp / "first.xdf"), lFirst);
	EXPECT_EQ(ReadDataFile(m_Temp / "sub/second.xdf"), (std::vector<CNode>{{"ONLY", 42, 0, {}}}));
	EXPECT_EQ(ReadDataFile(m_Temp / "third.xdf"), std::vector<CNode>());
	EXPECT_EQ(m_spBuilder->m_lspDataFiles.Len(), 3);
}

TEST_F(DataFileBuilder, ClosedAndUnknownHandles)
{
	Run(R"(int a = DFile_Create("a.xdf"); int b = DFile_Create("b.xdf"); DFile_Close(a);)");
	struct CCase
	{
		const char* m_pBody;
		const char* m_pFunction;
		const char* m_pMessage;
	};
	// A closed handle is "File not created." from the command; a handle never issued
	// is the list's range error.
	const CCase lCases[] = {
		{R"(DFile_BeginEntry(0, "X");)", "::DFile_BeginEntry", "File not created."},
		{"DFile_EndEntry(0, 1);", "::DFile_EndEntry", "File not created."},
		{"DFile_BeginSubDir(0);", "::DFile_BeginSubDir", "File not created."},
		{"DFile_EndSubDir(0);", "::DFile_EndSubDir", "File not created."},
		{"DFile_Close(0);", "::DFile_Close", "File not created."},
		{"DFile_Close(5);", "::operator[]", "Index out of range. (5, 2)"},
		{R"(DFile_BeginEntry(-1, "X");)", "::operator[]", "Index out of range. (-1, 2)"},
	};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pBody);
		EXPECT_EQ(MessageOf([&] { Run(c.m_pBody); }), c.m_pMessage);
		EXPECT_TRUE(EndsWith(FunctionOf([&] { Run(c.m_pBody); }), c.m_pFunction));
	}
	EXPECT_EQ(MessageOf([&] { m_spBuilder->GetDataFile(0); }), "File not created.");
	EXPECT_TRUE(EndsWith(FunctionOf([&] { m_spBuilder->GetDataFile(0); }), "GetDataFile"));
	EXPECT_NE(m_spBuilder->GetDataFile(1), nullptr);
	Run("DFile_Close(1);");
}

TEST_F(DataFileBuilder, FailedCreateKeepsItsHandle)
{
	std::ofstream(m_Temp / "plain") << "x";
	// A folder that is a file cannot hold the data file.
	EXPECT_NE(MessageOf([&] { Run(R"(DFile_Create("plain/x.xdf");)"); }), "");
	ASSERT_EQ(m_spBuilder->m_lspDataFiles.Len(), 1);
	CLogCapture Log;
	Run(R"(int h = DFile_Create("ok.xdf"); Log("" + h); DFile_Close(h);)");
	EXPECT_EQ(Log.m_spLog->m_lLines, (std::vector<std::string>{"1"}));
	// The unopened data file in slot 0 refuses entries.
	EXPECT_NE(MessageOf([&] { Run(R"(DFile_BeginEntry(0, "X");)"); }), "");
}

TEST_F(DataFileBuilder, PathRule)
{
	CDataFileBuilder Builder(CStr("C:\\Data\\"), false);
	const std::pair<const char*, const char*> lCases[] = {
		{"out.xdf", "C:\\Data\\out.xdf"},
		{"D:\\x.xdf", "D:\\x.xdf"},
		{"\\x.xdf", "C:\\Data\\\\x.xdf"},
		{"\\\\server\\share\\x.xdf", "\\\\server\\share\\x.xdf"},
		{"sub/y.xdf", "C:\\Data\\sub/y.xdf"},
		{"/abs/z.xdf", "/abs/z.xdf"},
	};
	for (const auto& c : lCases)
		EXPECT_STREQ(Builder.ResolvePath(CStr(c.first)).Str(), c.second) << c.first;
	EXPECT_STREQ(Builder.GetBasePath().Str(), "C:\\Data\\");
}

TEST_F(DataFileBuilder, UnclosedFileIsReportedAtDestruction)
{
	CLogCapture Log;
	const std::string Name = m_Temp / "left.xdf";
	// What was at the name before stays; nothing incomplete is left beside it.
	NTestSupport::WriteFile(Name, "earlier");
	{
		CDataFileBuilder Builder(CStr((m_Temp.m_Path + "/").c_str()), false);
		CScriptArgs Args;
		Args.Add(SCRIPT_TYPE_STRING, NumStrValue("left.xdf"));
		NumStrValue Result;
		Builder.DFile_Create(Args, Result);
		EXPECT_EQ(Result.m_Int, 0);
	}
	EXPECT_EQ(Log.m_spLog->m_lLines,
		(std::vector<std::string>{"WARNING: (CDataFileBuilder) Data file 0 (" + Name + ") was never closed; it is not written."}));
	EXPECT_EQ(NTestSupport::ReadFile(Name), "earlier");
	EXPECT_FALSE(std::filesystem::exists(Name + ".tmp"));
}

// A script that fails after creating its files: the files it closed are written, the
// one it left open is not, and no temporary file stays.
TEST_F(DataFileBuilder, FailedScriptLeavesNoIncompleteFile)
{
	{
		// A builder of its own in the fixture's place, so that it can be destroyed here.
		m_spParser->UnRegClass(m_spBuilder);
		TPtr<CDataFileBuilder> spBuilder = new CDataFileBuilder(CStr((m_Temp.m_Path + "/").c_str()), false);
		m_spParser->RegClass(spBuilder);
		const std::string Text = R"(void main() { int a = DFile_Create("done.xdf"); DFile_BeginEntry(a, "E"); DFile_EndEntry(a, 3); )"
								 R"(DFile_Close(a); int b = DFile_Create("open.xdf"); DFile_BeginEntry(b, "E"); DFile_EndEntry(b, 4); )"
								 R"(DFile_BeginEntry(7, "X"); DFile_Close(b); })";
		EXPECT_NE(MessageOf([&] {
			TPtr<CScript> spScript = m_spParser->BuildScript(Text.data(), int(Text.size()));
			spScript->Execute(spScript->NewInstance());
		}),
			"");
		m_spParser->UnRegClass(spBuilder);
		m_spParser->RegClass(m_spBuilder);
	}
	CDataFile DFile;
	DFile.Open((m_Temp / "done.xdf").c_str());
	ASSERT_TRUE(DFile.GetNext("E"));
	EXPECT_EQ(DFile.GetUserData(), 3);
	DFile.Close();
	EXPECT_FALSE(std::filesystem::exists(m_Temp / "open.xdf"));
	std::vector<std::string> lFiles;
	for (auto& Entry : std::filesystem::directory_iterator(m_Temp.m_Path))
		lFiles.push_back(Entry.path().filename().string());
	EXPECT_EQ(lFiles, std::vector<std::string>{"done.xdf"});
}

// The dispatcher's way: the builder adds itself to "SYSTEM.CONSOLE" and its commands
// run from the console's parser until it is destroyed.
TEST(DataFileBuilderConsole, RegistersWithTheConsoleWhileItLives)
{
	CTempFolder Temp;
	EXPECT_EQ(MessageOf([&] { CDataFileBuilder Builder(CStr("x/")); }), "No console available.");

	TPtr<CConsole> spCon = new CConsole;
	spCon->Create(64, CStr("SYSTEM.CONSOLE"));
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(spCon.Get()), "SYSTEM.CONSOLE");
	{
		CDataFileBuilder Builder(CStr((Temp.m_Path + "/").c_str()));
		EXPECT_FALSE(spCon->GetParser()->CheckUniqueness("DFile_Create", nullptr));
		const std::string Text = R"(void main() { int h = DFile_Create("con.xdf"); DFile_BeginEntry(h, "E"); )"
								 "DFile_EndEntry(h, 9); DFile_Close(h); }";
		TPtr<CScript> spScript = spCon->GetParser()->BuildScript(Text.data(), int(Text.size()));
		EXPECT_TRUE(spScript->Execute(spScript->NewInstance()));
	}
	EXPECT_TRUE(spCon->GetParser()->CheckUniqueness("DFile_Create", nullptr));
	MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(spCon.Get()), "SYSTEM.CONSOLE");
	EXPECT_EQ(ReadDataFile(Temp / "con.xdf"), (std::vector<CNode>{{"E", 9, 0, {}}}));
}

// A data file that cannot be created in a read-only folder names the cause, and
// leaves nothing behind that is reported as never closed.
TEST(DataFileBuilderReadOnly, FailedCreateNamesTheCauseAndLeavesNoUnclosedFile)
{
	CTempFolder Temp;
	ASSERT_EQ(chmod(Temp.m_Path.c_str(), 0555), 0);
	std::string Text = NTestSupport::RunUnprivileged([&] {
		CLogCapture Log;
		std::string Message;
		{
			CDataFileBuilder Builder(CStr((Temp.m_Path + "/").c_str()), false);
			CScriptArgs Args;
			Args.Add(SCRIPT_TYPE_STRING, NumStrValue("out.xdf"));
			NumStrValue Result;
			Message = MessageOf([&] { Builder.DFile_Create(Args, Result); });
		}
		std::string Lines;
		for (const std::string& Line : Log.m_spLog->m_lLines)
			Lines += "|" + Line;
		return Message + Lines;
	});
	EXPECT_EQ(Text.substr(0, 17), "Permission denied") << Text;
	EXPECT_EQ(Text.find("never closed"), std::string::npos) << Text;
}
