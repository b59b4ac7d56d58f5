// The name generator: the definition-file reader and the seeded name drawing.
#include "NameGen.h"
#include "MMisc.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
// A definition file in a temporary folder.
class CDefFile
{
public:
	NTestSupport::CTempFolder m_Temp;
	std::string m_Path;
	explicit CDefFile(const std::string& _Text) : m_Path(m_Temp.File("names.nam"))
	{
		std::ofstream(m_Path, std::ios::binary) << _Text;
	}
};

// The groups as text: "min,range:text/limit text/limit;" per group.
std::string Groups(const CNameGen& _Gen)
{
	std::string s;
	for (int j = 0; j < _Gen.m_lGroups.Len(); j++)
	{
		const CSyllableGroup& Group = *_Gen.m_lGroups[j];
		s += std::to_string(Group.m_MinCount) + "," + std::to_string(Group.m_CountRange) + ":";
		for (int i = 0; i < Group.m_lSyllables.Len(); i++)
			s += std::string(i ? " " : "") + "'" + Group.m_lSyllables[i].m_Text.Str() + "'/" +
				std::to_string(Group.m_lSyllables[i].m_Limit);
		s += ";";
	}
	return s;
}

std::vector<std::string> Names(CNameGen& _Gen, int _n, uint32 _Seed)
{
	MRTC_SRand(_Seed);
	TList_Vector<CStr> lNames = _Gen.GenerateNames(_n);
	std::vector<std::string> Result;
	for (int i = 0; i < lNames.Len(); i++)
		Result.push_back(lNames[i].Str());
	return Result;
}

const char* const g_pExample = "GROUP,1,1\nka\nGROUP,1,2\nri,0\nto\n";
} // namespace

TEST(NameGenReadDef, LinesGiveGroupsAndSyllables)
{
	struct
	{
		const char* m_pText;
		const char* m_pGroups;
	} Cases[] = {
		{"GROUP,1,1\nka\nGROUP,1,2\nri,0\nto\n", "1,1:'ka'/999;1,2:'ri'/0 'to'/999;"},
		{"GROUP,2,0\r\n  ka ,3  \r\n\r\n \t \r\nmo,\n", "2,0:'ka '/3 'mo'/999;"},  // trim, blank before comma kept
		{"GROUP,0x10,010\nx, 7 ,9\ny,abc\nz,,5", "16,8:'x'/7 'y'/0 'z'/0;"},    // C notation; bad or empty gives 0
		{"GROUP\nGROUP,5\nGROUP,,3,9", "0,0:;5,0:;0,3:;"},                      // missing fields give 0
		{"GROUP,1,1\n[GROUP],1,1\nGROUP ,1\ngroup,1", "1,1:'[GROUP]'/1 'GROUP '/1 'group'/1;"}, // not group lines
		{"GROUP,-3,1000\nGROUP,-1000,-1000", "-3,1000:;-1000,-1000:;"},
		{"", ""},
	};
	for (const auto& Case : Cases)
	{
		CDefFile File(Case.m_pText);
		CNameGen Gen;
		Gen.ReadDef(File.m_Path.c_str());
		EXPECT_EQ(Groups(Gen), Case.m_pGroups) << "file: " << Case.m_pText;
	}

	// A second file appends its groups.
	CDefFile First("GROUP,1,0\na"), Second("GROUP,2,0\nb");
	CNameGen Gen;
	Gen.ReadDef(First.m_Path.c_str());
	Gen.ReadDef(Second.m_Path.c_str());
	EXPECT_EQ(Groups(Gen), "1,0:'a'/999;2,0:'b'/999;");
}

TEST(NameGenReadDef, Errors)
{
	struct
	{
		const char* m_pText;
		const char* m_pMessage;
	} Cases[] = {
		{"ka\nGROUP,1,1", "No [GROUP] entry."},
		{"[GROUP],1,1\nGROUP,1,1", "No [GROUP] entry."},
		{"GROUP,1001,0", "Syllable count out of range (GROUP,1001,0)"},
		{"GROUP,0,-1001", "Syllable count out of range (GROUP,0,-1001)"},
		{"GROUP,4294967295,0", ""}, // wraps to -1, which is harmless
	};
	for (const auto& Case : Cases)
	{
		CDefFile File(Case.m_pText);
		CNameGen Gen;
		std::string Message = NTestSupport::MessageOf([&] { Gen.ReadDef(File.m_Path.c_str()); });
		EXPECT_EQ(Message.substr(0, strlen(Case.m_pMessage)), Case.m_pMessage) << "file: " << Case.m_pText;
		EXPECT_EQ(Message.empty(), !*Case.m_pMessage) << "file: " << Case.m_pText;
	}
	CDefFile File("ka");
	CNameGen Gen;
	EXPECT_NE(NTestSupport::FunctionOf([&] { Gen.ReadDef(File.m_Path.c_str()); }).find("ReadDef"), std::string::npos);

	NTestSupport::CTempFolder Temp;
	EXPECT_NE(NTestSupport::MessageOf([&] { Gen.ReadDef(Temp.File("missing.nam").c_str()); }), "");
}

TEST(NameGenGenerate, GoldenSeededNames)
{
	CDefFile File(g_pExample);
	CNameGen Gen;
	Gen.ReadDef(File.m_Path.c_str());

	std::vector<std::string> lLogged;
	{
		NTestSupport::CLogCapture Log;
		MRTC_SRand(2);
		Gen.Generate(50);
		lLogged = Log.Lines(); // before unregistering logs a line too
	}

	// The first name has ka; the second draws ri, whose limit 0 takes ka from it and
	// from every later name.
	std::vector<std::string> Expected = {std::string(67, '-'),
		"katoto", "tori", "tori", "tori", "tori", "rito", "toto", "tori", "tori", "toto",
		"riri", "tori", "rito", "riri", "rito", "rito", "toto", "rito", "toto", "riri",
		"riri", "toto", "tori", "tori", "toto", "tori", "riri", "rito", "riri", "toto",
		"riri", "toto", "tori", "tori", "rito", "tori", "rito", "rito", "toto", "tori",
		"tori", "tori", "toto", "riri", "riri", "rito", "toto", "toto", "toto", "tori",
	};
	EXPECT_EQ(lLogged, Expected);
}

TEST(NameGenGenerate, LimitsCapTheGroupBefore)
{
	CDefFile File(g_pExample);
	CNameGen Gen;
	Gen.ReadDef(File.m_Path.c_str());
	for (uint32 Seed : {1u, 2u, 3u, 77u, 12345u})
	{
		std::vector<std::string> lNames = Names(Gen, 50, Seed);
		ASSERT_EQ(lNames.size(), 50u);
		bool bCapped = false;
		for (const std::string& Name : lNames)
		{
			// ka, then one or two of ri and to; after the first ri, ka never again.
			bool bKa = Name.rfind("ka", 0) == 0;
			std::string Tail = bKa ? Name.substr(2) : Name;
			EXPECT_TRUE(Tail.size() == 2 || Tail.size() == 4) << Name;
			for (size_t i = 0; i < Tail.size(); i += 2)
				EXPECT_TRUE(Tail.compare(i, 2, "ri") == 0 || Tail.compare(i, 2, "to") == 0) << Name;
			bool bRi = Tail.find("ri") != std::string::npos;
			EXPECT_FALSE(bKa && (bCapped || bRi)) << "seed " << Seed << ": " << Name;
			bCapped = bCapped || bRi;
		}
	}
}

TEST(NameGenGenerate, CountsAndEdges)
{
	// Range 0: exactly the minimum in every name.
	CDefFile Two("GROUP,2,0\na\nb\nc");
	CNameGen Gen;
	Gen.ReadDef(Two.m_Path.c_str());
	for (const std::string& Name : Names(Gen, 20, 5))
		EXPECT_EQ(Name.size(), 2u) << Name;

	// Every syllable is reachable and none lies past the end, even when rand() gives
	// its largest value (100000 draws meet it a few times).
	CDefFile Many("GROUP,1000,0\na\nb\nc");
	CNameGen ManyGen;
	ManyGen.ReadDef(Many.m_Path.c_str());
	std::vector<std::string> lLong;
	EXPECT_EQ(NTestSupport::MessageOf([&] { lLong = Names(ManyGen, 100, 9); }), "");
	ASSERT_EQ(lLong.size(), 100u);
	EXPECT_EQ(lLong[0].size(), 1000u);
	EXPECT_NE(lLong[0].find('a'), std::string::npos);
	EXPECT_NE(lLong[0].find('c'), std::string::npos);

	// No names, no groups, a negative count: nothing but the dash line is logged.
	EXPECT_TRUE(Names(Gen, 0, 1).empty());
	EXPECT_TRUE(Names(Gen, -3, 1).empty());
	CNameGen Empty;
	EXPECT_EQ(Names(Empty, 3, 1), (std::vector<std::string>{"", "", ""}));

	// A group without syllables fails on its first draw; with a count of 0 it is fine.
	CDefFile NoSyllables("GROUP,1,0\nGROUP,0,0");
	CNameGen Bad;
	Bad.ReadDef(NoSyllables.m_Path.c_str());
	EXPECT_NE(NTestSupport::MessageOf([&] { Names(Bad, 1, 1); }), "");
	CDefFile ZeroCount("GROUP,0,0\nGROUP,1,0\nx");
	CNameGen Fine;
	Fine.ReadDef(ZeroCount.m_Path.c_str());
	EXPECT_EQ(Names(Fine, 2, 1), (std::vector<std::string>{"x", "x"}));
}

TEST(NameGenGenerate, OversizedNamesAreRefused)
{
	// 101 groups of 1000 syllables each would take 101000 syllables a name.
	std::string Text;
	for (int i = 0; i < 101; i++)
		Text += "GROUP,1000,0\n,\n";
	CDefFile Many(Text);
	CNameGen Gen;
	Gen.ReadDef(Many.m_Path.c_str());
	EXPECT_NE(NTestSupport::MessageOf([&] { Names(Gen, 1, 1); }).find("at most 100000"), std::string::npos);

	// 1000 syllables of 100 characters make a name of 100000 characters.
	CDefFile Long("GROUP,1000,0\n" + std::string(100, 'x'));
	CNameGen LongGen;
	LongGen.ReadDef(Long.m_Path.c_str());
	EXPECT_NE(NTestSupport::MessageOf([&] { Names(LongGen, 1, 1); }).find("grew past 65536"), std::string::npos);
}
