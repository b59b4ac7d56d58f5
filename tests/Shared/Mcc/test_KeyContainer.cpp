// Key containers: entry operations, the binary form (golden bytes, hostile input), the
// brace-script parser (every error text), the script writer and the data-file form.
#include "MDA_KeyContainer.h"
#include "MDataFile.h"
#include "MRTC_Exception.h"
#include "WrittenBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using NTestSupport::BytesOf;
using NTestSupport::ListOf;

namespace
{
// A reader exception passes straight through to the caller, so tests that expect an error can wrap
// this call. The node being filled is lost then.
TPtr<CKeyContainerNode> Parse(const std::string& _Script)
{
	TPtr<CKeyContainerNode> spNode = new CKeyContainerNode;
	spNode->ReadFromMemory_r(_Script.data(), int(_Script.size()), true);
	return spNode;
}

// Writes the node into a memory-backed file and returns the bytes as text. The file is closed
// before the list is read, and the string is built from the list's length rather than up to a zero
// byte.
std::string ScriptOf(const CKeyContainerNode& _Node, bool _bIndent = true)
{
	TList_Vector<uint8> lData;
	CCFile File;
	File.Open(lData, FILEMODE_WRITE | FILEMODE_BINARY);
	_Node.WriteToScript(&File, 0, _bIndent);
	File.Close();
	return std::string((const char*)lData.GetBasePtr(), size_t(lData.Len()));
}

// Returns the value, or "<missing>" when the lookup gives -1, so an absent key and an empty value
// stay distinguishable. A null Str() becomes "", because building a std::string from a null
// pointer is undefined.
std::string Key(const CKeyContainerNode& _Node, const char* _pName)
{
	int i = _Node.GetKeys()->GetKeyIndex(_pName);
	return i < 0 ? std::string("<missing>") : std::string(_Node.GetKeys()->GetKeyValue(i).Str() ? _Node.GetKeys()->GetKeyValue(i).Str() : "");
}
} // namespace

TEST(KeyContainer, AddKeyKeepsNamesUniqueAndCaseSensitive)
{
	CKeyContainer Keys;
	EXPECT_EQ(Keys.AddKey("a", "1"), 0);
	EXPECT_EQ(Keys.AddKey("b", "2"), 1);
	// Adding an existing name replaces its value and returns the old index, so "a" stays at 0 and
	// holds "3" afterwards.
	EXPECT_EQ(Keys.AddKey("a", "3"), 0);
	EXPECT_EQ(Keys.AddKey("A", "4"), 2);
	ASSERT_EQ(Keys.GetnKeys(), 3);
	EXPECT_STREQ(Keys.GetKeyValue(0).Str(), "3");
	EXPECT_EQ(Keys.GetKeyIndex("missing"), -1);
	// Deleting by an unknown name does nothing, unlike deleting by a bad index, which throws.
	Keys.DeleteKey(CStr("missing"));
	EXPECT_EQ(Keys.GetnKeys(), 3);
	Keys.DeleteKey(CStr("b"));
	// Entries behind a deleted one move down: "A" goes from index 2 to 1.
	EXPECT_EQ(Keys.GetKeyIndex("A"), 1);
}

TEST(KeyContainer, IndexErrorsNameIndexAndCount)
{
	CKeyContainer Keys;
	Keys.AddKey("a", "1");
	Keys.AddKey("b", "2");
	// With two keys the valid indexes are 0 and 1. The values cover far past the end, the count
	// itself (first invalid one) and below zero.
	for (int Bad : {5, 2, -1})
	{
		try
		{
			Keys.DeleteKey(Bad);
			FAIL() << Bad;
		}
		catch (CCException& e)
		{
			// The message holds the index and then the count, for example "Invalid key-index 5/2".
			EXPECT_STREQ(e.GetMessage(), CStr("Invalid key-index %d/%d", Bad, 2).Str());
			EXPECT_NE(std::string(e.GetFunction()).find("DeleteKeys"), std::string::npos);
		}
		try
		{
			Keys.SetKeyValue(Bad, "x");
			FAIL() << Bad;
		}
		catch (CCException& e)
		{
			EXPECT_STREQ(e.GetMessage(), CStr("Invalid key-index %d/%d", Bad, 2).Str());
			EXPECT_NE(std::string(e.GetFunction()).find("SetKeyValue"), std::string::npos);
		}
	}
	// None of the six refused calls may have changed the container.
	EXPECT_EQ(Keys.GetnKeys(), 2);
	EXPECT_STREQ(Keys.GetKeyValue(1).Str(), "2");
}

TEST(KeyContainer, CreateCopiesAndRefusesMismatchedLists)
{
	TList_Vector<CStr> lNames, lValues;
	lNames.Add("x");
	lNames.Add("x"); // Create takes the lists as given, duplicates included
	lValues.Add("1");
	lValues.Add("2");
	CKeyContainer Keys;
	Keys.AddKey("old", "v");
	Keys.Create(lNames, lValues);
	EXPECT_EQ(Keys.GetnKeys(), 2);
	lNames[0] = "changed";
	EXPECT_STREQ(Keys.GetKeyName(0).Str(), "x"); // copies, not shared lists

	// Assigning a container's own lists to itself keeps them.
	Keys.Create(Keys.m_lKeyNames, Keys.m_lKeyValues);
	EXPECT_EQ(Keys.GetnKeys(), 2);

	// Now three values face two names.
	lValues.Add("3");
	try
	{
		Keys.Create(lNames, lValues);
		FAIL();
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Number of keys/values mismatch.");
	}
	// The size check comes before any replacement, so the previous two entries survive the refused
	// call.
	EXPECT_EQ(Keys.GetnKeys(), 2);

	TPtr<CKeyContainer> spCopy = Keys.Duplicate();
	// Changing the original after the copy was taken proves that the two don't share their values.
	Keys.SetKeyValue(0, "other");
	EXPECT_STREQ(spCopy->GetKeyValue(0).Str(), "1");
}

TEST(KeyContainer, AddScriptKeyNeedsFourQuotes)
{
	CKeyContainer Keys;
	// The text between the first two quotes is the name and between the next two the value.
	// Separators and braces inside the quotes are kept, while text after the fourth quote is
	// ignored.
	Keys.AddScriptKey("  \"Name\"  \"va;lue {x}\" trailing");
	// Three quotes or a null pointer add nothing and raise no error, so the count below stays at
	// 1.
	Keys.AddScriptKey("\"only\" \"three");
	Keys.AddScriptKey(nullptr);
	ASSERT_EQ(Keys.GetnKeys(), 1);
	EXPECT_STREQ(Keys.GetKeyName(0).Str(), "Name");
	EXPECT_STREQ(Keys.GetKeyValue(0).Str(), "va;lue {x}");
}

TEST(KeyContainer, BinaryFormGoldenBytesAndRoundTrip)
{
	CKeyContainer Keys;
	Keys.AddKey("ab", "");
	Keys.AddKey("", "xyz");
	TList_Vector<uint8> lData;
	{
		CCFile File;
		File.Open(lData, FILEMODE_WRITE | FILEMODE_BINARY);
		Keys.Write(&File);
		File.Close();
	}
	// A 4-byte little-endian count comes first. Each text is a 4-byte length, its characters and a
	// closing zero that the length leaves out; an empty text is only its four zero length bytes.
	// That gives 4 + 7 + 4 + 4 + 8 = 27 bytes for "ab", "", "" and "xyz".
	const std::vector<uint8> Want = {2, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 'x', 'y', 'z', 0};
	EXPECT_EQ(BytesOf(lData), Want);

	CKeyContainer Back;
	// Read must replace what the container held, not append to it; otherwise the count below would
	// be 3.
	Back.AddKey("stale", "1");
	CCFile File;
	File.Open(lData, FILEMODE_READ | FILEMODE_BINARY);
	Back.Read(&File);
	ASSERT_EQ(Back.GetnKeys(), 2);
	EXPECT_STREQ(Back.GetKeyName(0).Str(), "ab");
	EXPECT_EQ(Back.GetKeyValue(0).Len(), 0);
	EXPECT_EQ(Back.GetKeyName(1).Len(), 0);
	EXPECT_STREQ(Back.GetKeyValue(1).Str(), "xyz");
}

TEST(KeyContainer, BinaryFormKeepsLongTextsAndTheEntriesAfterThem)
{
	// Texts longer than any fixed buffer come back whole, and the next entry with them.
	CKeyContainer Keys;
	std::string Long(5000, 'q');
	// A distinct last character makes a value that loses its end or is shifted show up in the
	// comparison.
	Long[4999] = 'E';
	Keys.AddKey("long", Long.c_str());
	Keys.AddKey("next", "after");
	TList_Vector<uint8> lData;
	CCFile W;
	W.Open(lData, FILEMODE_WRITE | FILEMODE_BINARY);
	Keys.Write(&W);
	W.Close();
	CKeyContainer Back;
	CCFile R;
	R.Open(lData, FILEMODE_READ | FILEMODE_BINARY);
	Back.Read(&R);
	ASSERT_EQ(Back.GetnKeys(), 2);
	EXPECT_EQ(std::string(Back.GetKeyValue(0).Str()), Long);
	EXPECT_STREQ(Back.GetKeyValue(1).Str(), "after");
}

TEST(KeyContainer, BinaryFormRefusesHostileCountsAndEveryTruncation)
{
	// The huge count is 2147483647 with nothing behind it, the negative length is -2, and the last
	// case claims 16 characters where 8 bytes remain.
	struct
	{
		const char* m_pWhat;
		std::vector<uint8> m_Bytes;
	} lCases[] = {
		{"negative count", {0xff, 0xff, 0xff, 0xff}},
		{"huge count", {0xff, 0xff, 0xff, 0x7f}},
		{"negative length", {1, 0, 0, 0, 0xfe, 0xff, 0xff, 0xff}},
		{"length past the end", {1, 0, 0, 0, 0x10, 0, 0, 0, 'a', 0, 0, 0, 0, 0, 0, 0}},
	};
	for (auto& Case : lCases)
	{
		TList_Vector<uint8> lData;
		lData.SetLen(int(Case.m_Bytes.size()));
		memcpy(lData.GetBasePtr(), Case.m_Bytes.data(), Case.m_Bytes.size());
		CCFile File;
		File.Open(lData, FILEMODE_READ | FILEMODE_BINARY);
		CKeyContainer Keys;
		EXPECT_THROW(Keys.Read(&File), CCException) << Case.m_pWhat;
	}

	CKeyContainer Keys;
	Keys.AddKey("name", "value");
	Keys.AddKey("n2", "");
	TList_Vector<uint8> lData;
	CCFile W;
	W.Open(lData, FILEMODE_WRITE | FILEMODE_BINARY);
	Keys.Write(&W);
	W.Close();
	std::vector<uint8> Full = BytesOf(lData);
	// Cuts the 34 valid bytes at each shorter length, 0 to 33. Even the last cut must throw, since
	// it removes one byte from the length of the final empty value.
	for (size_t n = 0; n < Full.size(); n++)
	{
		TList_Vector<uint8> lCut;
		lCut.SetLen(int(n));
		// An empty list may have no memory, and memcpy must not get a null pointer even for zero
		// bytes.
		if (n)
			memcpy(lCut.GetBasePtr(), Full.data(), n);
		CCFile File;
		File.Open(lCut, FILEMODE_READ | FILEMODE_BINARY);
		CKeyContainer Back;
		EXPECT_THROW(Back.Read(&File), CCException) << n;
	}
}

TEST(KeyContainerScript, ParsesKeysChildrenDataAndComments)
{
	TPtr<CKeyContainerNode> spRoot = Parse(
		"; header comment\n"
		"// another\n"
		"/* block { \" */\n"
		"{\n"
		"\t\"Name\" \"Value Kept\"\n"
		"\t\"q\" \"{{{say \"hi\" {x}\nline2}}}\"\n"
		"\t(data line one\r\n"
		"\t(data two\n"
		"\t{ \"child\" \"1\" }\n"
		"\t{ \"child\" \"2\" /*/ \"lonely\" }\n"
		"}\n"
		"trailing text is never looked at");
	// The parser stores key names in upper case and leaves values as written, so only "NAME" finds
	// the entry.
	EXPECT_EQ(Key(*spRoot, "NAME"), "Value Kept");
	EXPECT_EQ(Key(*spRoot, "Name"), "<missing>");
	// Between "{{{ and }}}" a value may contain quotes, braces and line feeds, which would
	// otherwise end it or be taken as structure.
	EXPECT_EQ(Key(*spRoot, "Q"), "say \"hi\" {x}\nline2");
	TPtr<CKeyContainer> spData = spRoot->GetData();
	ASSERT_EQ(spData->GetnKeys(), 2);
	// Data lines have no names of their own, so they are keyed by position, "0", "1" and so on.
	// The value keeps its opening parenthesis.
	EXPECT_STREQ(spData->GetKeyName(0).Str(), "0");
	// One trailing CR goes with the line end, so a written script reads back the same.
	EXPECT_STREQ(spData->GetKeyValue(0).Str(), "(data line one");
	EXPECT_STREQ(spData->GetKeyName(1).Str(), "1");
	EXPECT_STREQ(spData->GetKeyValue(1).Str(), "(data two");
	ASSERT_EQ(spRoot->GetNumChildren(), 2);
	EXPECT_EQ(Key(*spRoot->GetChild(0), "CHILD"), "1");
	// "/*/" is a complete comment; the unpaired string is dropped.
	EXPECT_EQ(Key(*spRoot->GetChild(1), "CHILD"), "2");
	EXPECT_EQ(spRoot->GetChild(1)->GetKeys()->GetnKeys(), 1);
}

TEST(KeyContainerScript, EveryErrorText)
{
	// Each row gives a script, the exact message and the function that must be named as the
	// source. In the stray-words row the message stops before the line end. In the "{{{" row a
	// space separates the braces from the quote, so the value never closes. Key data needs a line
	// feed to end, even on the last line.
	struct
	{
		const char* m_pScript;
		const char* m_pMessage;
		const char* m_pFunction;
	} lCases[] = {
		{"\"a\" \"b\" {}", "Unexpected quote outside scope.", "ReadFromMemory_r"},
		{"} {", "Unexpected '}'", "ReadFromMemory_r"},
		{"(data\n{}", "Unexpected key-data outside scope.", "ReadFromMemory_r"},
		{"{ \"a\" \"b\" stray words here\r\n}", "Syntax error: stray words here", "ReadFromMemory_r"},
		{"x", "Syntax error: x", "ReadFromMemory_r"},
		{"{ \"open", "Unexpected end-of-file in quote.", "ParseQuote"},
		{"{ \"{{{never closed}}} \"", "Unexpected end-of-file in quote.", "ParseQuote"},
		{"{ /* never closed", "Unexpected end-of-file in /*  */ comment.", "ParseQuote"},
		{"{ (no line feed", "Unexpected end-of-file in key-data.", "ParseQuote"},
	};
	for (auto& Case : lCases)
	{
		try
		{
			Parse(Case.m_pScript);
			// Records the failure without leaving the test, so the remaining rows still run.
			ADD_FAILURE() << Case.m_pScript;
		}
		catch (CCException& e)
		{
			EXPECT_STREQ(e.GetMessage(), Case.m_pMessage) << Case.m_pScript;
			EXPECT_NE(std::string(e.GetFunction()).find(Case.m_pFunction), std::string::npos)
				<< Case.m_pScript << " " << e.GetFunction();
		}
	}
}

TEST(KeyContainerScript, KeepsWhatWasParsedBeforeAnError)
{
	// The node is created here instead of through Parse, because it has to outlive the exception
	// to be inspected.
	TPtr<CKeyContainerNode> spRoot = new CKeyContainerNode;
	std::string Script = "{ \"a\" \"1\" { \"b\" \"2\" } oops\n}";
	EXPECT_THROW(spRoot->ReadFromMemory_r(Script.data(), int(Script.size()), true), CCException);
	EXPECT_EQ(Key(*spRoot, "A"), "1");
	ASSERT_EQ(spRoot->GetNumChildren(), 1);
	EXPECT_EQ(Key(*spRoot->GetChild(0), "B"), "2");
}

TEST(KeyContainerScript, DeepNestingIsRefusedNotOverflowed)
{
	// Each open brace is one nesting level, so this input would need 100000 levels; the reader
	// must answer with an exception instead of exhausting the stack.
	std::string Deep(100000, '{');
	EXPECT_THROW(Parse(Deep), CCException);
	// Moderate nesting still works.
	std::string Ok = std::string(100, '{') + std::string(100, '}');
	TPtr<CKeyContainerNode> spRoot = Parse(Ok);
	// The outermost pair is the root itself, so it has a single child and the other levels lie
	// below that.
	EXPECT_EQ(spRoot->GetNumChildren(), 1);
}

TEST(KeyContainerScript, ManyChildrenAndConsumedLength)
{
	std::string Script = "{";
	for (int i = 0; i < 70; i++)
		Script += "{\"i\" \"" + std::to_string(i) + "\"}";
	Script += "} tail";
	TPtr<CKeyContainerNode> spRoot = new CKeyContainerNode;
	int Used = spRoot->ReadFromMemory_r(Script.data(), int(Script.size()), true);
	// The return value counts the characters up to and including the root's closing brace. The 5
	// characters of " tail" are left over.
	EXPECT_EQ(Used, int(Script.size()) - 5);
	ASSERT_EQ(spRoot->GetNumChildren(), 70);
	EXPECT_EQ(Key(*spRoot->GetChild(69), "I"), "69");
}

TEST(KeyContainerScript, WriterFormsAndRoundTrip)
{
	TPtr<CKeyContainerNode> spRoot = new CKeyContainerNode;
	spRoot->GetKeys()->AddKey("PLAIN", "v");
	// A quote in a value wraps only the value in triple braces. A quote in a name, as in the next
	// key, wraps both name and value, even though "w" needs no wrapping.
	spRoot->GetKeys()->AddKey("VQ", "say \"x\"");
	spRoot->GetKeys()->AddKey("N\"Q", "w");
	spRoot->GetData()->AddKey("0", "(raw line");
	TPtr<CKeyContainerNode> spChild = new CKeyContainerNode;
	spChild->GetKeys()->AddKey("C", "1");
	spRoot->AddChild(spChild);

	// The order is keys, data lines, then children, each child one tab deeper. Lines end in CR LF.
	EXPECT_EQ(ScriptOf(*spRoot),
		"{\r\n"
		"\t\"PLAIN\" \"v\"\r\n"
		"\t\"VQ\" \"{{{say \"x\"}}}\"\r\n"
		"\t\"{{{N\"Q}}}\" \"{{{w}}}\"\r\n"
		"\t(raw line\r\n"
		"\t{\r\n"
		"\t\t\"C\" \"1\"\r\n"
		"\t}\r\n"
		"}\r\n");
	// Without indentation, key lines still get one tab, but the depth no longer adds any, so a
	// child's brace starts at the first column. The 13 characters run up to the quote that opens
	// the value.
	EXPECT_EQ(ScriptOf(*spRoot, false).substr(0, 13), "{\r\n\t\"PLAIN\" \"");
	EXPECT_NE(ScriptOf(*spRoot, false).find("\r\n{\r\n\t\"C\""), std::string::npos);

	// The key names are already upper case, so the reader's case change can't make the two texts
	// differ.
	TPtr<CKeyContainerNode> spBack = Parse(ScriptOf(*spRoot));
	EXPECT_EQ(ScriptOf(*spBack), ScriptOf(*spRoot));
}

TEST(KeyContainerScript, LongValuesAreNeverCut)
{
	std::string Long(5000, 'v');
	Long += "END";
	TPtr<CKeyContainerNode> spRoot = new CKeyContainerNode;
	spRoot->GetKeys()->AddKey("LONG", Long.c_str());
	std::string Data = "(" + std::string(6000, 'd');
	spRoot->GetData()->AddKey("0", Data.c_str());
	std::string Script = ScriptOf(*spRoot);
	TPtr<CKeyContainerNode> spBack = Parse(Script);
	EXPECT_EQ(Key(*spBack, "LONG"), Long);
	ASSERT_EQ(spBack->GetData()->GetnKeys(), 1);
	EXPECT_EQ(std::string(spBack->GetData()->GetKeyValue(0).Str()), Data);
}

TEST(KeyContainerNode, FindDuplicateAndDeleteKeys)
{
	TPtr<CKeyContainerNode> spRoot = Parse("{ \"id\" \"root\" \"tmp_a\" \"1\" { \"id\" \"c\" \"tmp_b\" \"2\" \"xpartx\" \"3\" } { \"id\" \"c\" } }");
	EXPECT_EQ(spRoot->FindContainer("ID", "root"), spRoot.Get());
	// Both children hold "c"; the first in order is returned.
	EXPECT_EQ(spRoot->FindContainer("ID", "c"), spRoot->GetChild(0).Get());
	// Values are compared with case, and no match gives a null pointer.
	EXPECT_EQ(spRoot->FindContainer("ID", "C"), nullptr);

	TPtr<CKeyContainerNode> spCopy = spRoot->Duplicate();
	// The first text matches the start of TMP_A, the second argument matches inside a name such as
	// XPARTX. An empty text matches nothing rather than everything, and the deletion reaches the
	// children too.
	spRoot->DeleteKeys("TMP_", "");
	EXPECT_EQ(Key(*spRoot, "TMP_A"), "<missing>");
	EXPECT_EQ(Key(*spRoot->GetChild(0), "TMP_B"), "<missing>");
	EXPECT_EQ(Key(*spRoot->GetChild(0), "XPARTX"), "3");
	spRoot->DeleteKeys("", "PART");
	EXPECT_EQ(Key(*spRoot->GetChild(0), "XPARTX"), "<missing>");
	EXPECT_EQ(Key(*spRoot->GetChild(0), "ID"), "c");

	// The copy is deep.
	EXPECT_EQ(Key(*spCopy->GetChild(0), "TMP_B"), "2");
	ASSERT_EQ(spCopy->GetNumChildren(), 2);
	EXPECT_NE(spCopy->GetChild(0).Get(), spRoot->GetChild(0).Get());

	// Without arguments, the keys go in the whole tree while the nodes stay, so the children can
	// still be counted and deleted below.
	spRoot->DeleteKeys();
	EXPECT_EQ(spRoot->GetChild(1)->GetKeys()->GetnKeys(), 0);
	spRoot->DeleteChild(0);
	EXPECT_EQ(spRoot->GetNumChildren(), 1);
	EXPECT_THROW(spRoot->GetChild(3), CCException);
}

TEST(KeyContainerNode, ScriptFileRoundTrip)
{
	TPtr<CKeyContainerNode> spRoot = Parse("{ \"a\" \"1\" { \"b\" \"2\" } }");
	spRoot->WriteToScript(CStr("RAM:keys_roundtrip.txt"));
	TPtr<CKeyContainerNode> spBack = new CKeyContainerNode;
	spBack->ReadFromScript(CStr("RAM:keys_roundtrip.txt"));
	EXPECT_EQ(ScriptOf(*spBack), ScriptOf(*spRoot));
	TPtr<CKeyContainerNode> spMissing = new CKeyContainerNode;
	EXPECT_THROW(spMissing->ReadFromScript(CStr("RAM:keys_no_such_file.txt")), CCException);
}

namespace
{
// Rebuilds a tree from the data-file form (the reader the rest of the system uses).
void ReadNode(CDataFile& _DF, CKeyContainerNode* _pNode)
{
	// NODEDATA carries the child count as its user data and both containers in its file. The
	// function returns void because the ASSERT macros need that, so the result goes into the
	// passed node.
	ASSERT_TRUE(_DF.GetNext("NODEDATA"));
	int nChildren = _DF.GetUserData();
	TPtr<CCFile> spFile = _DF.GetFile();
	// Both reads share one file position, so keys must be read before data.
	_pNode->GetKeys()->Read(spFile.Get());
	_pNode->GetData()->Read(spFile.Get());
	for (int i = 0; i < nChildren; i++)
	{
		ASSERT_TRUE(_DF.GetNext("NODE"));
		// Steps into the child's directory for the recursive call. GetParent afterwards returns to
		// this level, so that the next GetNext finds the following sibling.
		ASSERT_TRUE(_DF.GetSubDir());
		TPtr<CKeyContainerNode> spChild = new CKeyContainerNode;
		_pNode->AddChild(spChild);
		ReadNode(_DF, spChild);
		ASSERT_TRUE(_DF.GetParent());
	}
}
} // namespace

TEST(KeyContainerNode, ScriptToDataFileToScript)
{
	// Covers a data line, a grandchild, two siblings and a value with a quote, so a lost level or
	// a wrong return to the parent changes the written script.
	std::string Script = "{ \"a\" \"1\" (line\n { \"b\" \"2\" { \"deep\" \"x\" } } { \"c\" \"{{{q\"}}}\" } }";
	TPtr<CKeyContainerNode> spRoot = Parse(Script);
	// The same tree must survive both data-file versions; each gets its own file name, such as
	// "RAM:keys_tree_3.df".
	for (int Version : {3, 2})
	{
		CStr Name("RAM:keys_tree_%d.df", Version);
		{
			// The writing object is closed and gone before the file is opened for reading.
			CDataFile DF;
			DF.Create(Name, Version);
			spRoot->WriteToDataFile(&DF);
			DF.Close();
		}
		CDataFile DF;
		DF.Open(Name.Str());
		TPtr<CKeyContainerNode> spBack = new CKeyContainerNode;
		ReadNode(DF, spBack);
		DF.Close();
		EXPECT_EQ(ScriptOf(*spBack), ScriptOf(*spRoot)) << Version;
	}
}
