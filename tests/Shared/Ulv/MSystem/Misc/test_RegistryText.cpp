// Registry text: the grammar, quoted strings, errors with their lines, includes with
// their platform keys, the writer and the log dump.
#include "Misc/MRegistry.h"

#include "MFile.h"
#include "Misc/MLocalizer.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

using NTestSupport::CLogCapture;
using NTestSupport::CTempFolder;
using NTestSupport::MessageOf;

namespace
{
using NTestSupport::WriteFile;
// Exceptions from XRG_Parse pass straight through, so a text that fails gives the caller no tree.
// A test that looks at what is left after an error has to own the registry itself, as
// KeysBeforeAnErrorStay does.
spCRegistry Parse(const std::string& _Text, const char* _pFileName = "")
{
	spCRegistry spReg(new CRegistry_Dynamic);
	// Both pointers are the start of the text, and the size leaves out the terminating zero.
	spReg->XRG_Parse(_Text.c_str(), _Text.c_str(), int(_Text.size()), CStr(_pFileName));
	return spReg;
}

std::string ParseError(const std::string& _Text)
{
	// The tree is dropped; the result is the message of the exception that Parse lets through.
	return MessageOf([&] { Parse(_Text); });
}

// The tree as "NAME=value{...}" for compact comparisons.
std::string Dump(const CRegistry* _pReg)
{
	// Starts at the children, so the name and value of the node passed in do not show. Nothing is
	// escaped: a single key A with the value "1,B=2" dumps the same as the two keys A=1 and B=2.
	std::string s;
	int n = _pReg->GetNumChildren();
	for (int i = 0; i < n; i++)
	{
		const CRegistry* pChild = _pReg->GetChild(i);
		if (i)
			s += ",";
		s += pChild->GetThisName().Str();
		s += "=";
		// Ansi() brings wide values into the 8-bit result, so a dump does not show the value's
		// type. Tests that care check GetType() as well.
		s += pChild->GetThisValue().Ansi().Str();
		// Braces appear only around children, so a key with an empty scope looks the same as a key
		// without one.
		if (pChild->GetNumChildren())
			s += "{" + Dump(pChild) + "}";
	}
	return s;
}

// The object "SYSTEM" with a registry that holds "ZDK\PLATFORM".
class CTestSystem : public CReferenceCount, public ILocalizeRegistryOwner
{
public:
	spCRegistry m_spRegistry;
	CTestSystem(int _Platform)
	{
		m_spRegistry = new CRegistry_Dynamic;
		// The backslash separates levels: this makes a node ZDK with a child PLATFORM.
		m_spRegistry->AddKeyi("ZDK\\PLATFORM", _Platform);
	}
	// The pointer is borrowed. m_spRegistry keeps the tree alive as long as this object lives.
	CRegistry* Localize_GetRegistryRoot() override { return m_spRegistry; }
};

// Registers a "SYSTEM" object for the length of a C++ block. The destructor takes it out again
// even when a failed ASSERT or an exception leaves the block early, so the platform does not leak
// into later tests.
class CSystemScope
{
	// Holds a reference from registration to unregistration, because the destructor must hand over
	// the same object.
	TPtr<CReferenceCount> m_spSystem;

public:
	CSystemScope(int _Platform) : m_spSystem(new CTestSystem(_Platform))
	{
		MRTC_GetObjectManager()->RegisterObject(m_spSystem, "SYSTEM");
	}
	~CSystemScope() { MRTC_GetObjectManager()->UnregisterObject(m_spSystem, "SYSTEM"); }
};
} // namespace

// ---------------------------------------------------------------------------------
// Grammar
// ---------------------------------------------------------------------------------
TEST(RegistryText, Grammar)
{
	struct CCase
	{
		const char* m_pText;
		const char* m_pDump;
	};
	const CCase lCases[] = {
		{"*A 1\n*B 2", "A=1,B=2"},
		{"*A 1\nB 2", "A=1 B 2"},
		{"*K \"x\" \"y\"", "K=xy"},
		{"*K x y", "K=x y"},
		{"*K \"x\" y", "K=x y"},
		// Special characters end an unquoted word without a blank before them.
		{"*K x\"y\"", "K=xy"},
		{"*A 1*B 2", "A=1,B=2"},
		{"*A{*B 1}*C 2", "A={B=1},C=2"},
		{"*A 1;c\n*B 2", "A=1,B=2"},
		{"*A 1//c\n*B 2", "A=1,B=2"},
		{"*A\x08x\ty\rz", "A=x y z"},
		{"*Name MixedCase", "NAME=MixedCase"},
		{"*\"quoted name\" v", "QUOTED NAME=v"},
		{"*A { *B 1 } *C 2", "A={B=1},C=2"},
		{"A\n{\n*B\n}\n", "A={B=}"},
		{"*A v { *B 1 }", "A=v{B=1}"},
		{"*A 1 ; comment * not a key\n*B 2", "A=1,B=2"},
		{"*A 1 // comment\n*B 2", "A=1,B=2"},
		{"*A 1 /* * { */ 2", "A=1 2"},
		{"*A 1/**/2", "A=1 2"},
		{"*A 1 } *B 2", "A=1"},
		{"*A { *B 1", "A={B=1}"},
		{"*A \"\" x", "A=x"},
		{"*K \"a\\\"b\\\\c\\nd\\re\"", "K=a\"b\\c\nd\re"},
		{"*A 1 *A 2", "A=1,A=2"},
		{"", ""},
		{"   \n\t", ""},
	};
	for (const CCase& Case : lCases)
	{
		// All cases share one EXPECT line, so a failure needs the text to tell which case it was.
		SCOPED_TRACE(Case.m_pText);
		spCRegistry spReg = Parse(Case.m_pText);
		EXPECT_EQ(Dump(spReg), Case.m_pDump);
	}
}

TEST(RegistryText, ValuesConvertToNumbers)
{
	spCRegistry spReg = Parse("*I 42 *F 2.5");
	EXPECT_EQ(spReg->GetValuei("I"), 42);
	EXPECT_FLOAT_EQ(spReg->GetValuef("F"), 2.5f);
	// The parser stores plain strings. The conversion happens in GetValuei and GetValuef and
	// leaves the stored type alone.
	EXPECT_EQ(spReg->FindChild("I")->GetType(), REGISTRY_TYPE_STR);
}

TEST(RegistryText, ParseReturnsConsumedCharacters)
{
	const char* pText = "*B 1 } *C";
	spCRegistry spReg(new CRegistry_Dynamic);
	// The text has 9 characters and the closing brace is at offset 5. The result 6 counts the
	// brace as consumed and leaves " *C" unread.
	EXPECT_EQ(spReg->XRG_Parse(pText, pText, 9, CStr()), 6);
}

TEST(RegistryText, Errors)
{
	struct CCase
	{
		const char* m_pText;
		const char* m_pMessage;
	};
	const CCase lCases[] = {
		{"*A 1\n*B 2\n*C / 3", "Syntax error at line 3. Illegal slash outside string."},
		{"{ *A 1 }", "Syntax error at line 1. Cannot begin scope without key."},
		{"*A 1 *\n{", "Syntax error at line 2. Cannot begin scope without key."},
		{"*A { *B 1 }\nword", "Syntax error at line 2. String after {} scope."},
		{"*A { } {", "Syntax error at line 1. Cannot begin scope without key."},
		{"*A 1 /* never closed", "Unexpected end-of-file in /*  */ comment."},
		{"*A 1 /* almost *", "Unexpected end-of-file in /*  */ comment."},
		{"*A \"abc", "Unexpected end-of-file in escape-sequence (2)."},
		{"*A \"abc\\", "Unexpected end-of-file in escape-sequence (1)."},
		{"*A \"abc\\n", "Unexpected end-of-file in escape-sequence (2)."},
		{"*A \"ab\\qrest\"", "Invalid escape-code. (7: qrest\")"},
		{"*A \"ab\\q\xE9\xFF\"", "Invalid escape-code. (7: q\xE9\xFF\")"},
		// Errors in a nested scope come back with the line of the scope's brace.
		{"*A\n{\n*B /\n}", "Exception at line 2. (See previous errors)"},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pText);
		EXPECT_EQ(ParseError(Case.m_pText), Case.m_pMessage);
	}
}

TEST(RegistryText, SixteenBitErrorsShowWideCharactersAsQuestionMarks)
{
	const std::u16string Text = u"*A \"\\q\u263A\u00E9\"";
	const wchar* pText = Text.c_str();
	spCRegistry spReg(new CRegistry_Dynamic);
	// The q is at offset 5. U+263A does not fit in 8 bits and becomes a question mark, while
	// U+00E9 does fit and stays as the byte E9.
	EXPECT_EQ(MessageOf([&] { spReg->XRG_Parse(pText, pText, int(Text.size()), CStr()); }), "Invalid escape-code. (5: q?\xE9\")");
}

TEST(RegistryText, ShortEmptyAndMissingTexts)
{
	const std::u16string One = u"A";
	spCRegistry spReg(new CRegistry_Dynamic);
	// A single character without a star is already a complete key with an empty value.
	EXPECT_EQ(spReg->XRG_Parse(One.c_str(), One.c_str(), 1, CStr()), 1);
	EXPECT_EQ(Dump(spReg), "A=");
	// No text: nothing to read, the pointers are not used.
	EXPECT_EQ(spReg->XRG_Parse((const wchar*)nullptr, (const wchar*)nullptr, 0, CStr()), 0);
	EXPECT_EQ(spReg->GetNumChildren(), 1);

	// Text without its pointers is refused.
	const char* pText = "*B 1";
	EXPECT_EQ(MessageOf([&] { spReg->XRG_Parse(nullptr, pText, 4, CStr()); }), "Invalid text.");
	EXPECT_EQ(MessageOf([&] { spReg->XRG_Parse(pText, nullptr, 4, CStr()); }), "Invalid text.");
	EXPECT_EQ(MessageOf([&] { spReg->XRG_Parse((const wchar*)nullptr, One.c_str(), 1, CStr()); }), "Invalid text.");
	// The refused calls must fail before they add anything, so A is still the only child.
	EXPECT_EQ(spReg->GetNumChildren(), 1);
}

TEST(RegistryText, KeysBeforeAnErrorStay)
{
	spCRegistry spReg(new CRegistry_Dynamic);
	// The slash is met while C is still being read, so C does not reach the tree, but the two
	// finished keys do.
	std::string Text = "*A 1 *B 2 *C /";
	EXPECT_NE(MessageOf([&] { spReg->XRG_Parse(Text.c_str(), Text.c_str(), int(Text.size()), CStr()); }), "");
	EXPECT_EQ(Dump(spReg), "A=1,B=2");
}

TEST(RegistryText, QuotedStringLengthLimit)
{
	std::string Ok = "*K \"" + std::string(8190, 'x') + "\"";
	spCRegistry spReg = Parse(Ok);
	EXPECT_EQ(spReg->GetValue("K").Len(), 8190);
	// One character over the limit. Together with the 8190 case above it pins the exact boundary.
	std::string TooLong = "*K \"" + std::string(8191, 'x') + "\"";
	EXPECT_EQ(ParseError(TooLong), "Too long string.");
	// Escapes count once: 8190 escaped quotes fit.
	std::string Escaped = "*K \"";
	for (int i = 0; i < 8190; i++)
		Escaped += "\\\"";
	// The limit applies to the decoded text: these 8190 characters take 16380 in the source.
	EXPECT_EQ(Parse(Escaped + "\"")->GetValue("K").Len(), 8190);
	// An unquoted word has no limit.
	EXPECT_EQ(Parse("*K " + std::string(20000, 'w'))->GetValue("K").Len(), 20000);
}

TEST(RegistryText, DeepNestingIsRefused)
{
	std::string Text;
	for (int i = 0; i < 100000; i++)
		Text += "*A{";
	// A level of nesting must end in an exception before the recursion uses up the stack. The test
	// leaves the exact limit open; it lies somewhere between 50 and 100000 levels.
	EXPECT_NE(ParseError(Text), "");
	std::string Fine;
	for (int i = 0; i < 50; i++)
		Fine += "*A{";
	// 50 nodes named A plus the root make 51. The braces are left open, which the grammar accepts.
	EXPECT_EQ(Parse(Fine)->GetNumNodes_r(), 51);
}

TEST(RegistryText, LineNumbersAndEscapeHelper)
{
	const char* pText = "a\nb\n\nc";
	EXPECT_EQ(GetLineNumber(pText, 0, 6), 1);
	EXPECT_EQ(GetLineNumber(pText, 2, 6), 2);
	EXPECT_EQ(GetLineNumber(pText, 6, 6), 4);
	EXPECT_EQ(MessageOf([&] { GetLineNumber(pText, 7, 6); }), "Position is outside scope.");

	const char* pQuoted = "\"a\\nb\" tail";
	CStr Result;
	// Parsing starts at 1, after the opening quote. The closing quote is at offset 5, and the
	// result 6 is the position behind it.
	EXPECT_EQ(ParseEscSeq(pQuoted, 1, 11, Result), 6);
	EXPECT_EQ(std::string(Result.Str()), "a\nb");
}

// ---------------------------------------------------------------------------------
// Files and includes
// ---------------------------------------------------------------------------------
TEST(RegistryText, ReadsSixteenBitFiles)
{
	CTempFolder Folder;
	// The bytes FF FE are the UTF-16 byte-order mark for low byte first, which is the order Add
	// writes: U+263A becomes 3A 26.
	std::string Bytes = "\xFF\xFE";
	auto Add = [&](const std::u16string& _s) {
		for (char16_t c : _s)
		{
			Bytes += char(c & 0xff);
			Bytes += char(c >> 8);
		}
	};
	Add(u"*Fits \"caf\u00E9\"\r\n*Wide \"\u263A\"\r\n");
	WriteFile(Folder.File("w.xrg"), Bytes);
	spCRegistry spReg(new CRegistry_Dynamic);
	spReg->XRG_Read(CStr(Folder.File("w.xrg").c_str()));
	ASSERT_EQ(spReg->GetNumChildren(), 2);
	// The type depends on the characters and not on the file: text that fits in 8 bits is stored
	// narrow even when it comes from a 16-bit file.
	EXPECT_EQ(spReg->GetChild(0)->GetType(), REGISTRY_TYPE_STR);
	EXPECT_EQ(std::string(spReg->GetChild(0)->GetThisValue().Str()), "caf\xE9");
	EXPECT_EQ(std::string(spReg->GetChild(0)->GetThisName().Str()), "FITS");
	EXPECT_EQ(spReg->GetChild(1)->GetType(), REGISTRY_TYPE_STRW);
	EXPECT_EQ(spReg->GetChild(1)->GetThisValue().StrW()[0], 0x263A);

	// One byte is 8-bit text; a missing file is an error naming the file.
	WriteFile(Folder.File("one.xrg"), "\xFF");
	spCRegistry spOne(new CRegistry_Dynamic);
	spOne->XRG_Read(CStr(Folder.File("one.xrg").c_str()));
	EXPECT_EQ(spOne->GetNumChildren(), 1);
	std::string Missing = Folder.File("missing.xrg");
	EXPECT_EQ(MessageOf([&] { spOne->XRG_Read(CStr(Missing.c_str())); }), "Exception reading file " + Missing);
}

TEST(RegistryText, IncludeReadsIntoTheCurrentNode)
{
	CTempFolder Folder;
	WriteFile(Folder.File("inc.xrg"), "*X 1\n*Y 2");
	WriteFile(Folder.File("main.xrg"), "*A 0\n*INCLUDE inc.xrg\n*B { *INCLUDE inc.xrg }\n*Z 3");
	spCRegistry spReg(new CRegistry_Dynamic);
	spReg->XRG_Read(CStr(Folder.File("main.xrg").c_str()));
	// The included keys take the place of the *INCLUDE key, in order and at its level, so X and Y
	// appear once between A and B and once inside B. The name inc.xrg is found relative to the
	// folder of the including file.
	EXPECT_EQ(Dump(spReg), "A=0,X=1,Y=2,B={X=1,Y=2},Z=3");

	// Without a file name an include is an ordinary key.
	EXPECT_EQ(Dump(Parse("*INCLUDE inc.xrg")), "INCLUDE=inc.xrg");
}

TEST(RegistryText, PlatformIncludesOnlyForTheirPlatform)
{
	CTempFolder Folder;
	WriteFile(Folder.File("ps2.xrg"), "*FROM_PS2 1");
	WriteFile(Folder.File("pc.xrg"), "*FROM_PC 1");
	WriteFile(Folder.File("main.xrg"), "*INCLUDE_PS2 ps2.xrg\n*INCLUDE_PC pc.xrg");
	std::string Main = Folder.File("main.xrg");
	{
		// Has to exist before XRG_Read, which picks the platform includes. The block ends its
		// registration before the next case runs without a system object.
		CSystemScope System(2);
		spCRegistry spReg(new CRegistry_Dynamic);
		spReg->XRG_Read(CStr(Main.c_str()));
		// An include for another platform is not dropped; it stays in the tree as an ordinary key.
		EXPECT_EQ(Dump(spReg), "FROM_PS2=1,INCLUDE_PC=pc.xrg");
	}
	{
		// Without a system object the platform is the PC.
		spCRegistry spReg(new CRegistry_Dynamic);
		spReg->XRG_Read(CStr(Main.c_str()));
		EXPECT_EQ(Dump(spReg), "INCLUDE_PS2=ps2.xrg,FROM_PC=1");
	}
	{
		// A platform number that matches neither case gives the same result as no system object:
		// the PC include is read.
		CSystemScope System(7);
		spCRegistry spReg(new CRegistry_Dynamic);
		spReg->XRG_Read(CStr(Main.c_str()));
		EXPECT_EQ(Dump(spReg), "INCLUDE_PS2=ps2.xrg,FROM_PC=1");
	}
}

TEST(RegistryText, IncludeErrorsNameBothFiles)
{
	CTempFolder Folder;
	std::string Main = Folder.File("main.xrg");
	std::string Bad = Folder.File("bad.xrg");
	WriteFile(Main, "*A 1\n*INCLUDE bad.xrg");
	WriteFile(Bad, "*X /");
	// The exception that reaches the caller names just the outermost file. The cause and the chain
	// of files go to the log, so the capture must be in place before the read.
	CLogCapture Log;
	spCRegistry spReg(new CRegistry_Dynamic);
	EXPECT_EQ(MessageOf([&] { spReg->XRG_Read(CStr(Main.c_str())); }), "Exception reading file " + Main);
	EXPECT_TRUE(Log.HasPart("Syntax error at line 1. Illegal slash outside string."));
	EXPECT_TRUE(Log.HasPart("Exception reading file " + Bad));
	EXPECT_TRUE(Log.HasPart("Error including file " + Bad + " from file " + Main));
	EXPECT_TRUE(Log.HasPart("Exception at line 2. (See previous errors)"));
}

TEST(RegistryText, IncludeCyclesAreRefused)
{
	CTempFolder Folder;
	std::string Self = Folder.File("self.xrg");
	std::string A = Folder.File("a.xrg");
	std::string B = Folder.File("b.xrg");
	// The path is spelled differently from the one first opened, so comparing the raw strings
	// would miss the cycle. The log message still shows the path as it was written.
	WriteFile(Self, "*K 1\n*INCLUDE \"./self.xrg\"");
	WriteFile(A, "*FROM_A 1\n*INCLUDE b.xrg");
	WriteFile(B, "*FROM_B 1\n*INCLUDE \"sub/../a.xrg\"");
	{
		CLogCapture Log;
		spCRegistry spReg(new CRegistry_Dynamic);
		EXPECT_EQ(MessageOf([&] { spReg->XRG_Read(CStr(Self.c_str())); }), "Exception reading file " + Self);
		EXPECT_TRUE(Log.HasPart("Include cycle: " + Self + " includes " + Folder.m_Path + "/./self.xrg"));
	}
	{
		CLogCapture Log;
		spCRegistry spReg(new CRegistry_Dynamic);
		EXPECT_EQ(MessageOf([&] { spReg->XRG_Read(CStr(A.c_str())); }), "Exception reading file " + A);
		// The cycle closes in b.xrg, which is therefore named as the includer, while the exception
		// names a.xrg, where the read began.
		EXPECT_TRUE(Log.HasPart("Include cycle: " + B + " includes " + Folder.m_Path + "/sub/../a.xrg"));
	}
	// The same file included twice in a row is no cycle.
	WriteFile(A, "*INCLUDE b.xrg\n*INCLUDE b.xrg");
	WriteFile(B, "*K 1");
	spCRegistry spReg(new CRegistry_Dynamic);
	spReg->XRG_Read(CStr(A.c_str()));
	// The first read of b.xrg is finished when the second begins. Keys with the same name are both
	// kept.
	EXPECT_EQ(Dump(spReg), "K=1,K=1");
}

// ---------------------------------------------------------------------------------
// Writer and log dump
// ---------------------------------------------------------------------------------
TEST(RegistryText, WriterGoldenBytes)
{
	spCRegistry spRoot(new CRegistry_Dynamic);
	spRoot->SetThisKey("ROOT", "");
	spRoot->AddKey("A", "1");
	spRoot->AddKey("B C", "x\"y\\z");
	spRoot->AddKey("SUB\\F", "");
	// Changes the value and keeps the name and the child F. The float comes out with six decimals,
	// as 0.500000.
	spRoot->Find("SUB")->SetThisKeyf(0.5f);
	spRoot->Find("SUB\\F")->SetThisKey("line\nnext\r");

	TList_Vector<uint8> lBytes;
	{
		CCFile File;
		File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
		spRoot->XRG_Write_r(&File, 0);
		File.Close();
	}
	// The buffer has no terminating zero of its own to rely on, so the length is passed along.
	std::string Written((const char*)lBytes.GetBasePtr(), size_t(lBytes.Len()));
	// Quotes appear just where the text needs them: A and 1 stay bare, "B C" is quoted for its
	// blank. An empty value still leaves the blank after the name, as in "*ROOT ". Each scope adds
	// one tab, and lines end in CR LF.
	EXPECT_EQ(Written,
		"*ROOT \r\n"
		"{\r\n"
		"\t*A 1\r\n"
		"\t*\"B C\" \"x\\\"y\\\\z\"\r\n"
		"\t*SUB 0.500000\r\n"
		"\t{\r\n"
		"\t\t*F \"line\\nnext\\r\"\r\n"
		"\t}\r\n"
		"}\r\n");
}

TEST(RegistryText, WriteThenReadGivesAnEqualTree)
{
	CTempFolder Folder;
	spCRegistry spRoot(new CRegistry_Dynamic);
	spRoot->SetThisKey("ROOT", "top value");
	spRoot->AddKey("PLAIN", "Word");
	spRoot->AddKey("SPACES", "two  spaces ");
	spRoot->AddKey("SPECIALS", "a*b/c;d{e}f\"g\\h\ti");
	spRoot->AddKey("LINES", "one\r\ntwo");
	spRoot->AddKey("EMPTY", "");
	spCRegistry spOdd(new CRegistry_Dynamic);
	// SetThisKey takes the name as it is. AddKey would split it at the backslash into two levels.
	spOdd->SetThisKey("\"ODD\\NAME", "v");
	spRoot->AddReg(spOdd);
	spRoot->AddKey("NEST\\DEEP\\DEEPER", "d");
	spRoot->AddReg(spCRegistry(new CRegistry_Dynamic)); // an empty name
	// Mixes narrow characters with one that needs 16 bits, so the writer must keep the wide text
	// intact.
	const wchar Wide[] = {'s', 'm', 0x263A, 0};
	spRoot->AddKey("WIDE", Wide);

	std::string Path = Folder.File("out.xrg");
	spRoot->XRG_Write(CStr(Path.c_str()));
	spCRegistry spRead(new CRegistry_Dynamic);
	spRead->XRG_Read(CStr(Path.c_str()));
	ASSERT_EQ(spRead->GetNumChildren(), 1);
	// The file holds ROOT itself, and the reader puts it below its own root, so the first child is
	// what corresponds to spRoot.
	EXPECT_TRUE(*spRead->GetChild(0) == *spRoot) << Dump(spRead->GetChild(0)) << "\n" << Dump(spRoot);
	EXPECT_EQ(spRead->GetChild(0)->FindChild("WIDE")->GetType(), REGISTRY_TYPE_STRW);
}

TEST(RegistryText, LogDump)
{
	spCRegistry spRoot(new CRegistry_Dynamic);
	spRoot->SetThisKey("ROOT", "r");
	spRoot->AddKey("CHILD", "c");
	CLogCapture Log;
	spRoot->XRG_LogDump(0);
	const std::vector<std::string>& l = Log.m_spLog->m_lLines;
	// An ASSERT, because the lines below index the vector and would read past its end if fewer
	// lines were logged.
	ASSERT_EQ(l.size(), 5u);
	EXPECT_EQ(l[0], std::string(67, '-'));
	EXPECT_EQ(l[1], " X-REG LOGDUMP");
	EXPECT_EQ(l[2], std::string(67, '-'));
	EXPECT_EQ(l[3], "ROOT                    , r");
	// Names are padded to 24 characters after the indent, and each level indents by four blanks,
	// so the comma moves right with the depth.
	EXPECT_EQ(l[4], "    CHILD                   , c");
}

TEST(RegistryText, EveryTruncationIsHandled)
{
	const std::string Text = R"(*A 1 ; c
*B "q\"x" { *C /* k */ 2 *D { *E "" } }
// end
*F v)";
	for (size_t n = 0; n <= Text.size(); n++)
	{
		// A copy of its own, so a read beyond the given size cannot find the rest of Text and pass
		// unnoticed.
		std::string Part = Text.substr(0, n);
		spCRegistry spReg(new CRegistry_Dynamic);
		try
		{
			// Each prefix may parse or throw a CCException. Another type of exception or a crash
			// fails the test.
			spReg->XRG_Parse(Part.c_str(), Part.c_str(), int(Part.size()), CStr());
		}
		catch (CCException&)
		{
		}
	}
	// The uncut text must parse completely, since the loop above would also accept a parser that
	// refuses everything.
	EXPECT_EQ(Dump(Parse(Text)), "A=1,B=q\"x{C=2,D={E=}},F=v");
}
