// The compiled registry: layout, the three data-file entries and the read-only nodes.
#include "Misc/MRegistry_Compiled.h"

#include "MDataFile.h"
#include "MFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using NTestSupport::MessageOf;

namespace
{
typedef std::vector<uint8> CBytes;

// ROOT with children A (1) and B (1); A has the child C with an empty value.
spCRegistry MakeTree()
{
	spCRegistry spRoot = new CRegistry_Dynamic;
	spRoot->SetThisKey("ROOT", "");
	spRoot->AddKey("A", "1");
	spRoot->AddKey("B", "1");
	spRoot->AddKey("A\\C", "");
	return spRoot;
}

struct SEntry
{
	const char* m_pName;
	CBytes m_Data;
	int32 m_User1;
	int32 m_User2;
};

// Strings: 0 "ROOT", 1 "" (16-bit), 2 "A", 3 "1", 4 "C", 5 "B".
const SEntry c_Golden[3] = {
	{"XCR_STRDATA",
		{0x64, 0x00, 'R', 'O', 'O', 'T', 0x00, 0x00, 0x64, 0x80, 0x00, 0x00, 0x64, 0x00, 'A', 0x00, 0x64, 0x00, '1',
			0x00, 0x64, 0x00, 'C', 0x00, 0x64, 0x00, 'B', 0x00},
		40, 256},
	{"XCR_STROFFSETS", {0, 0, 0, 0, 8, 0, 0, 0, 12, 0, 0, 0, 16, 0, 0, 0, 20, 0, 0, 0, 24, 0, 0, 0}, 6, 256},
	{"XCR_REGISTRYNODES",
		{0x20, 0, 0, 0, 1, 0, 1, 0,  // ROOT: 2 children from node 1
			0x10, 0, 2, 0, 3, 0, 3, 0, // A: 1 child at node 3
			0x00, 0, 5, 0, 3, 0, 4, 0, // B
			0x00, 0, 4, 0, 1, 0, 4, 0}, // C
		4, 256},
};

// A data file in memory holding the given entries in order.
CBytes MakeDataFile(const std::vector<SEntry>& _lEntries)
{
	TList_Vector<uint8> lBytes;
	{
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
		CDataFile DFile;
		DFile.Create(spFile, 3);
		for (const SEntry& Entry : _lEntries)
		{
			DFile.BeginEntry(Entry.m_pName);
			if (!Entry.m_Data.empty())
				DFile.GetFile()->Write(Entry.m_Data.data(), mint(Entry.m_Data.size()));
			DFile.EndEntry(Entry.m_User1, Entry.m_User2);
		}
		DFile.Close();
	}
	return CBytes(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}

void ReadCompiled(CRegistryCompiled& _Compiled, const CBytes& _lBytes)
{
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open((void*)_lBytes.data(), int(_lBytes.size()), int(_lBytes.size()));
	CDataFile DFile;
	DFile.OpenFileAtStart(spFile);
	_Compiled.Read(&DFile);
}

std::vector<SEntry> GoldenEntries()
{
	return std::vector<SEntry>(c_Golden, c_Golden + 3);
}
} // namespace

TEST(RegistryCompiled, CompileLaysOutChildBlocksDepthFirst)
{
	spCRegistry spTree = MakeTree();
	CRegistryCompiled Compiled;
	Compiled.Compile(spTree);
	ASSERT_EQ(Compiled.GetNumNodes(), 4);
	EXPECT_STREQ(Compiled.GetNode(3).GetThisName().Str(), "C");
	EXPECT_EQ(Compiled.GetNode(1).GetChild(0), &Compiled.GetNode(3));
	// "1" is shared by A and B, the empty text by ROOT and C.
	EXPECT_EQ(Compiled.GetNumStrings(), 6);
}

TEST(RegistryCompiled, GoldenEntriesAndReadBack)
{
	spCRegistry spTree = MakeTree();
	CRegistryCompiled Compiled;
	Compiled.Compile(spTree);
	TList_Vector<uint8> lBytes;
	{
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
		CDataFile DFile;
		DFile.Create(spFile, 3);
		Compiled.Write(&DFile);
		DFile.Close();
	}
	CBytes lFile(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
	EXPECT_EQ(lFile, MakeDataFile(GoldenEntries()));

	{
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open((void*)lFile.data(), int(lFile.size()), int(lFile.size()));
		CDataFile DFile;
		DFile.OpenFileAtStart(spFile);
		for (const SEntry& Entry : c_Golden)
		{
			ASSERT_TRUE(DFile.GetNext(Entry.m_pName));
			EXPECT_EQ(DFile.GetUserData(), Entry.m_User1);
			EXPECT_EQ(DFile.GetUserData2(), Entry.m_User2);
			TList_Vector<uint8> lData = DFile.ReadEntry();
			EXPECT_EQ(CBytes(lData.GetBasePtr(), lData.GetBasePtr() + lData.Len()), Entry.m_Data) << Entry.m_pName;
		}
	}

	CRegistryCompiled Back;
	ReadCompiled(Back, lFile);
	spCRegistry spRoot = Back.GetRoot();
	EXPECT_TRUE(*spRoot == *spTree);
	const CRegistry* pC = spRoot->Find("A\\C");
	ASSERT_NE(pC, nullptr);
	EXPECT_EQ(pC->GetType(), REGISTRY_TYPE_STR);
	EXPECT_EQ(spRoot->GetValuei("B"), 1);
	EXPECT_EQ(spRoot->GetChild(0)->GetChild(0), pC);
	EXPECT_NE(dynamic_cast<const CRegistry_Const*>(pC), nullptr);
}

TEST(RegistryCompiled, NumbersBecomeTextAndNodesAreReadOnly)
{
	spCRegistry spTree = new CRegistry_Dynamic;
	spTree->AddKeyf("F", 0.5f);
	CRegistryCompiled Compiled;
	Compiled.Compile(spTree);
	CRegistry* pF = Compiled.GetRoot()->GetChild(0);
	EXPECT_STREQ(pF->GetThisValue().Str(), "0.500000");
	EXPECT_EQ(pF->GetThisValuef(), 0.5f);
	pF->SetThisKey("changed");
	pF->AddKey("X", "1");
	EXPECT_STREQ(pF->GetThisValue().Str(), "0.500000");
	EXPECT_EQ(pF->GetNumChildren(), 0);
	EXPECT_EQ(pF->CreateDir("X"), nullptr);
	EXPECT_EQ(MessageOf([&] { pF->GetChild(0); }), "Index out of range. (0/0)");
	// A copy is editable.
	spCRegistry spCopy = pF->Duplicate();
	spCopy->SetThisKey("changed");
	EXPECT_STREQ(spCopy->GetThisValue().Str(), "changed");
}

TEST(RegistryCompiled, CompileRefusesTreesTheRecordCannotHold)
{
	spCRegistry spWide = new CRegistry_Dynamic;
	spWide->SetNumChildren(XCR_MAXCHILDREN + 1);
	CRegistryCompiled Compiled;
	EXPECT_NE(MessageOf([&] { Compiled.Compile(spWide); }).find("Too many children"), std::string::npos);
	EXPECT_EQ(Compiled.GetNumNodes(), 0);

	spCRegistry spMany = new CRegistry_Dynamic;
	for (int i = 0; i < 17; i++)
	{
		spCRegistry spChild = new CRegistry_Dynamic;
		spChild->SetNumChildren(4000);
		spMany->AddReg(spChild);
	}
	EXPECT_NE(MessageOf([&] { Compiled.Compile(spMany); }).find("Too many nodes"), std::string::npos);
}

TEST(RegistryCompiled, EntriesOutOfOrderOrMissing)
{
	std::vector<SEntry> l = GoldenEntries();
	CRegistryCompiled Compiled;
	EXPECT_EQ(MessageOf([&] { ReadCompiled(Compiled, MakeDataFile({l[1], l[0], l[2]})); }), "XCR_STROFFSETS not found.");
	EXPECT_EQ(MessageOf([&] { ReadCompiled(Compiled, MakeDataFile({l[1], l[2]})); }), "XCR_STRDATA not found.");
	EXPECT_EQ(MessageOf([&] { ReadCompiled(Compiled, MakeDataFile({l[0], l[1]})); }), "XCR_REGISTRYNODES not found.");
}

TEST(RegistryCompiled, ForgedIndicesAreRefused)
{
	struct SCase
	{
		const char* m_pName;
		int m_iEntry;
		int m_iByte;
		uint8 m_Value;
		const char* m_pExpect;
	};
	const SCase lCases[] = {
		{"name index", 2, 2, 9, "names string 9 of 6"},
		{"child range", 2, 6, 3, "lie outside the nodes after it"},
		{"child before parent", 2, 14, 0, "lie outside the nodes after it"},
		{"too many children", 2, 0, 0x50, "lie outside the nodes after it"},
		{"two parents", 2, 14, 2, "has two parents"},
		{"offset past data", 1, 4, 200, "lies outside its data"},
		{"negative next offset", 1, 11, 0x80, "lies outside its data"},
		{"unterminated", 0, 27, 'x', "is not terminated"},
	};
	for (const SCase& Case : lCases)
	{
		std::vector<SEntry> l = GoldenEntries();
		l[Case.m_iEntry].m_Data[Case.m_iByte] = Case.m_Value;
		CRegistryCompiled Compiled;
		std::string Message = MessageOf([&] { ReadCompiled(Compiled, MakeDataFile(l)); });
		EXPECT_NE(Message.find(Case.m_pExpect), std::string::npos) << Case.m_pName << ": " << Message;
		EXPECT_EQ(Compiled.GetNumNodes(), 0);
	}

	struct SCount
	{
		int m_iEntry;
		int32 m_Count;
	};
	for (SCount Count : {SCount{1, 7}, SCount{1, -1}, SCount{2, 5}, SCount{2, 0}, SCount{2, 70000}})
	{
		std::vector<SEntry> l = GoldenEntries();
		l[Count.m_iEntry].m_User1 = Count.m_Count;
		CRegistryCompiled Compiled;
		EXPECT_NE(MessageOf([&] { ReadCompiled(Compiled, MakeDataFile(l)); }), "") << Count.m_iEntry << " " << Count.m_Count;
	}
}

TEST(RegistryCompiled, EveryTruncationRaises)
{
	CBytes lFile = MakeDataFile(GoldenEntries());
	for (size_t n = 0; n < lFile.size(); n++)
	{
		CBytes l(lFile.begin(), lFile.begin() + n);
		CRegistryCompiled Compiled;
		EXPECT_NE(MessageOf([&] { ReadCompiled(Compiled, l); }), "") << n;
	}
}

TEST(RegistryCompiled, NamedFileRoundTripAndTemplates)
{
	NTestSupport::CTempFolder Folder;
	std::string Path = Folder.File("t.xcr");
	spCRegistry spTemplates = new CRegistry_Dynamic;
	spTemplates->AddKey("T1\\CLASSNAME", "CFoo");
	spTemplates->AddKey("T1\\A", "1");
	spTemplates->AddKey("T1\\B", "2");
	spTemplates->AddKey("LOOP\\CLASSNAME", "LOOP");
	CRegistryCompiled Compiled;
	Compiled.Compile(spTemplates);
	Compiled.Write_XCR(Path.c_str());

	CRegistryCompiled Back;
	Back.Read_XCR(Path.c_str());
	// The templates are evaluated through the read-only root node.
	const CRegistry* pTemplates = &Back.GetNode(0);

	spCRegistry spNode = new CRegistry_Dynamic;
	spNode->SetThisKey("OBJ", "");
	spNode->AddKey("CLASSNAME", "t1");
	spNode->AddKey("B", "3");
	spCRegistry spEval = pTemplates->EvalTemplate_r(spNode);
	EXPECT_STREQ(spEval->GetValue("A").Str(), "1");
	EXPECT_STREQ(spEval->GetValue("B").Str(), "3");
	EXPECT_STREQ(spEval->GetValue("CLASSNAME").Str(), "CFoo");
	EXPECT_STREQ(spEval->GetThisName().Str(), "OBJ");

	const CRegistry* pLoop = pTemplates->FindChild("LOOP");
	EXPECT_EQ(MessageOf([&] { pTemplates->EvalTemplate_r(pLoop); }), "Infinite inheritance: LOOP");
}
