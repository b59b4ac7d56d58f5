// The compiled registry: layout, the three data-file entries and the read-only nodes.
#include "Misc/MRegistry_Compiled.h"

#include "MDataFile.h"
#include "MFile.h"
#include "MRTC_Misc.h"
#include "RegistryChain.h"
#include "TestSupport.h"
#include "TraceBuffer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using NTestSupport::MessageOf;
using NTestSupport::RegistryChain;

namespace
{
typedef std::vector<uint8> CBytes;

// ROOT with children A (1) and B (1); A has the child C with an empty value.
spCRegistry MakeTree()
{
	// Each key is a path, so "A\\C" goes under the A added before it. The tree has four nodes and
	// uses eight texts, of which six are distinct; the tests expect exactly those counts, and the
	// golden bytes spell out this tree, so a change here has to be carried over to them.
	spCRegistry spRoot = new CRegistry_Dynamic;
	spRoot->SetThisKey("ROOT", "");
	spRoot->AddKey("A", "1");
	spRoot->AddKey("B", "1");
	spRoot->AddKey("A\\C", "");
	return spRoot;
}

// One entry of a data file: its name, its bytes and the two user values passed to EndEntry. The
// same struct serves to build a file and to say what a written one must contain.
struct SEntry
{
	const char* m_pName;
	CBytes m_Data;
	// For the offsets and the nodes this is the number of records, 6 and 4 in the golden entries.
	// For the string data it is not the byte count: the golden entry has 28 bytes and the value
	// 40.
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
	// The list is declared outside the inner scope because the file writes into it. The data file
	// is closed and both objects are gone before the bytes are copied out, so the copy holds the
	// finished file.
	TList_Vector<uint8> lBytes;
	{
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
		CDataFile DFile;
		// WrittenCompiled passes the same second argument; the two results are compared byte for
		// byte, so both helpers have to create their files alike.
		DFile.Create(spFile, 3);
		for (const SEntry& Entry : _lEntries)
		{
			DFile.BeginEntry(Entry.m_pName);
			// An entry without data is still begun and ended, so it exists in the file with length
			// zero. Write is skipped because data() of an empty vector may be null.
			if (!Entry.m_Data.empty())
				DFile.GetFile()->Write(Entry.m_Data.data(), mint(Entry.m_Data.size()));
			DFile.EndEntry(Entry.m_User1, Entry.m_User2);
		}
		DFile.Close();
	}
	return CBytes(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}

// The data file a compiled registry writes.
CBytes WrittenCompiled(CRegistryCompiled& _Compiled)
{
	TList_Vector<uint8> lBytes;
	{
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
		CDataFile DFile;
		DFile.Create(spFile, 3);
		// The data file is passed in open, so the compiled registry adds its entries to a file
		// that the caller creates and closes.
		_Compiled.Write(&DFile);
		DFile.Close();
	}
	return CBytes(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}

// Reads a compiled registry from bytes in memory. An error raised by Read passes through to the
// caller, which is what lets the tests wrap this call in MessageOf.
void ReadCompiled(CRegistryCompiled& _Compiled, const CBytes& _lBytes)
{
	TPtr<CCFile> spFile = new CCFile;
	// The cast only drops const to fit the parameter type; the file is used for reading. It works
	// on the caller's bytes, which therefore have to live until this function returns.
	spFile->Open((void*)_lBytes.data(), int(_lBytes.size()), int(_lBytes.size()));
	CDataFile DFile;
	DFile.OpenFileAtStart(spFile);
	_Compiled.Read(&DFile);
}

// Returns a copy, so that a test can change single bytes or counts while c_Golden stays as it is
// for the others.
std::vector<SEntry> GoldenEntries()
{
	return std::vector<SEntry>(c_Golden, c_Golden + 3);
}
} // namespace

// A node's children lie side by side, and the blocks follow in depth-first order. ROOT is node 0,
// its block A and B is nodes 1 and 2, and only then comes A's block with C as node 3. Storing the
// first child's index and a count is enough because of this.
TEST(RegistryCompiled, CompileLaysOutChildBlocksDepthFirst)
{
	spCRegistry spTree = MakeTree();
	CRegistryCompiled Compiled;
	Compiled.Compile(spTree);
	// This has to stop the test on failure, because GetNode raises for an index outside the array
	// and node 3 is read next.
	ASSERT_EQ(Compiled.GetNumNodes(), 4);
	EXPECT_STREQ(Compiled.GetNode(3).GetThisName().Str(), "C");
	EXPECT_EQ(Compiled.GetNode(1).GetChild(0), &Compiled.GetNode(3));
	// "1" is shared by A and B, the empty text by ROOT and C.
	EXPECT_EQ(Compiled.GetNumStrings(), 6);
	// String 0 is the root's name.
	EXPECT_STREQ(Compiled.GetStr2(0), "ROOT");
	EXPECT_STREQ(Compiled.GetStr(0).Str(), "ROOT");
}

// Checks the format from both sides: the whole written file against one built by hand, then each
// entry by name, bytes and user values, and last the tree read back. Since the bytes are fixed
// here, a change to the layout fails even if writer and reader still agree with each other.
TEST(RegistryCompiled, GoldenEntriesAndReadBack)
{
	spCRegistry spTree = MakeTree();
	CRegistryCompiled Compiled;
	Compiled.Compile(spTree);
	const CBytes lFile = WrittenCompiled(Compiled);
	EXPECT_EQ(lFile, MakeDataFile(GoldenEntries()));

	{
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open((void*)lFile.data(), int(lFile.size()), int(lFile.size()));
		CDataFile DFile;
		DFile.OpenFileAtStart(spFile);
		for (const SEntry& Entry : c_Golden)
		{
			// The entries are asked for in the order of c_Golden, which is also the order Read
			// needs. An entry that is missing would make the checks on its data meaningless, so
			// the test stops here.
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
	// The lookup by path and the access by index must end at the same node object, not just at
	// equal content.
	EXPECT_EQ(spRoot->GetChild(0)->GetChild(0), pC);
	EXPECT_NE(dynamic_cast<const CRegistry_Const*>(pC), nullptr);
}

// The float goes through text: 0.5f is stored as "0.500000" and converted back when it is read as
// a float. The calls that try to change the node leave it as it was, and only its duplicate takes
// a new value.
TEST(RegistryCompiled, NumbersBecomeTextAndNodesAreReadOnly)
{
	spCRegistry spTree = new CRegistry_Dynamic;
	spTree->AddKeyf("F", 0.5f);
	CRegistryCompiled Compiled;
	Compiled.Compile(spTree);
	// The handle from GetRoot is a temporary, but the child pointer outlives it because the nodes
	// belong to the array inside Compiled. It is good for as long as Compiled lives and is not
	// compiled or read again.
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

// Three limits, each passed by a tree that keeps within the ones tested before it: children of one
// node, nodes in all, and distinct strings. The same object is used throughout, so each Compile
// also starts from what a failed one left behind.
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
		// Seventeen children with 4000 nodes each make 17 * 4000 + 17 + 1 = 68018 nodes, more than
		// a 16-bit index can number, while no single node has too many children.
		spChild->SetNumChildren(4000);
		spMany->AddReg(spChild);
	}
	EXPECT_NE(MessageOf([&] { Compiled.Compile(spMany); }).find("Too many nodes"), std::string::npos);

	// Fewer nodes than the limit, but more distinct strings than a 16-bit index holds.
	spCRegistry spTexts = new CRegistry_Dynamic;
	for (int i = 0; i < 16; i++)
	{
		spCRegistry spChild = new CRegistry_Dynamic;
		spChild->SetNumChildren(2100);
		// That makes 16 * 2100 = 33600 leaves and, with a name and a value each, 67200 distinct
		// strings. The underscore keeps the numbers apart: without it, 1 and 11 would give the
		// same text as 11 and 1.
		for (int k = 0; k < 2100; k++)
			spChild->GetChild(k)->SetThisKey(CStr("N%d_%d", i, k).Str(), CStr("V%d_%d", i, k).Str());
		spTexts->AddReg(spChild);
	}
	EXPECT_EQ(MessageOf([&] { Compiled.Compile(spTexts); }), "Too many distinct strings for a compiled registry (at most 65535).");
	EXPECT_EQ(Compiled.GetNumNodes(), 0);
	// The limit is hit only after many strings have been collected, so this shows that they are
	// dropped again and do not stay behind without nodes.
	EXPECT_EQ(Compiled.GetNumStrings(), 0);
}

// The deepest allowed chain must survive writing and reading, one level more must be refused by
// Compile, and a file holding that extra level must be refused by Read. If the two limits
// differed, a registry could be written that cannot be read back.
TEST(RegistryCompiled, NestingLimitIsTheSameForCompileAndRead)
{
	NTestSupport::CTempFolder Folder;
	std::string Path = Folder.File("deep.xcr");
	{
		spCRegistry spDeep = RegistryChain(REGISTRY_MAXDEPTH);
		CRegistryCompiled Compiled;
		Compiled.Compile(spDeep);
		Compiled.Write_XCR(Path.c_str());
		CRegistryCompiled Back;
		Back.Read_XCR(Path.c_str());
		// The root is level zero, so a chain of 1024 levels has 1025 nodes. With one child per
		// node, the deepest one is also the last in the array.
		EXPECT_EQ(Back.GetNumNodes(), REGISTRY_MAXDEPTH + 1);
		EXPECT_STREQ(Back.GetNode(REGISTRY_MAXDEPTH).GetThisValue().Str(), "deepest");
	}
	{
		spCRegistry spTooDeep = RegistryChain(REGISTRY_MAXDEPTH + 1);
		CRegistryCompiled Compiled;
		EXPECT_EQ(MessageOf([&] { Compiled.Compile(spTooDeep); }), "Registry is nested deeper than 1024 levels.");
		EXPECT_EQ(Compiled.GetNumNodes(), 0);
	}
	// A file holding one level more than the writer makes.
	const int nNodes = REGISTRY_MAXDEPTH + 2;
	SEntry Nodes = {"XCR_REGISTRYNODES", {}, nNodes, 256};
	for (int i = 0; i < nNodes; i++)
	{
		bool bLast = i == nNodes - 1;
		int iNext = bLast ? 0 : i + 1;
		// Every node has one child, the next node, except the last, which has none. 0x10 is a
		// count of one, and name and value both use string 0. The child index is stored low byte
		// first: node 299 points to 300, which is the bytes 0x2C and 0x01.
		CBytes Record = {uint8(bLast ? 0 : 0x10), 0, 0, 0, 0, 0, uint8(iNext), uint8(iNext >> 8)};
		Nodes.m_Data.insert(Nodes.m_Data.end(), Record.begin(), Record.end());
	}
	std::vector<SEntry> lEntries = {
		{"XCR_STRDATA", {0x64, 0x00, 'N', 0x00}, 6, 256}, {"XCR_STROFFSETS", {0, 0, 0, 0}, 1, 256}, Nodes};
	CRegistryCompiled Forged;
	EXPECT_EQ(MessageOf([&] { ReadCompiled(Forged, MakeDataFile(lEntries)); }), "XCR_REGISTRYNODES: nested deeper than 1024 levels.");
	EXPECT_EQ(Forged.GetNumNodes(), 0);
}

// Separates the two kinds of failure. Write only reads the registry, so its error leaves the four
// nodes in place, while Compile and Read replace the content and leave nothing when they fail.
TEST(RegistryCompiled, MissingTreeOrDataFileIsAnError)
{
	spCRegistry spTree = MakeTree();
	CRegistryCompiled Compiled;
	Compiled.Compile(spTree);
	EXPECT_EQ(MessageOf([&] { Compiled.Write(nullptr); }), "No data file.");
	EXPECT_EQ(Compiled.GetNumNodes(), 4);
	// A failed Compile or Read leaves the compiled registry empty.
	EXPECT_EQ(MessageOf([&] { Compiled.Compile(nullptr); }), "No registry to compile.");
	EXPECT_EQ(Compiled.GetNumNodes(), 0);
	// Compiled anew before each failing call, so that the empty state seen afterwards comes from
	// that call and not from the one before.
	Compiled.Compile(spTree);
	EXPECT_EQ(MessageOf([&] { Compiled.Read(nullptr); }), "No data file.");
	EXPECT_EQ(Compiled.GetNumNodes(), 0);
	Compiled.Compile(spTree);
	EXPECT_NE(MessageOf([&] { Compiled.Read_XCR("/nonexistent-folder-zdk/none.xcr"); }), "");
	EXPECT_EQ(Compiled.GetNumNodes(), 0);
	EXPECT_EQ(Compiled.GetNumStrings(), 0);
	// Without nodes there is no root, and the handle is null, so a caller has to test it before
	// use.
	EXPECT_FALSE(Compiled.GetRoot());
}

// Entries are searched forwards only: string data, then offsets, then nodes. With the first two
// swapped, the search for the string data passes over the offsets, so it is the offsets that are
// reported as not found although the file holds them.
TEST(RegistryCompiled, EntriesOutOfOrderOrMissing)
{
	std::vector<SEntry> l = GoldenEntries();
	CRegistryCompiled Compiled;
	EXPECT_EQ(MessageOf([&] { ReadCompiled(Compiled, MakeDataFile({l[1], l[0], l[2]})); }), "XCR_STROFFSETS not found.");
	EXPECT_EQ(MessageOf([&] { ReadCompiled(Compiled, MakeDataFile({l[1], l[2]})); }), "XCR_STRDATA not found.");
	EXPECT_EQ(MessageOf([&] { ReadCompiled(Compiled, MakeDataFile({l[0], l[1]})); }), "XCR_REGISTRYNODES not found.");
}

// Each case changes one byte of the valid golden file and expects the message of the check that
// catches it, with no nodes left afterwards. The counts are tested after that, where any error
// will do.
TEST(RegistryCompiled, ForgedIndicesAreRefused)
{
	struct SCase
	{
		const char* m_pName;
		// Index into the golden entries: 0 is the string data, 1 the offsets, 2 the node records.
		int m_iEntry;
		int m_iByte;
		uint8 m_Value;
		const char* m_pExpect;
	};
	// A node record is eight bytes: child count times 16, name, value and first child, two bytes
	// each. Byte 6 is thus ROOT's first child and byte 14 is A's. Setting byte 14 to 2 makes A
	// claim B, which ROOT has already; setting byte 0 to 0x10 leaves ROOT only A, so B has no
	// parent. Offsets take four bytes each, so byte 11 is the sign byte of offset 2, which also
	// bounds string 1.
	const SCase lCases[] = {
		{"name index", 2, 2, 9, "names string 9 of 6"},
		{"child range", 2, 6, 3, "lie outside the nodes after it"},
		{"child before parent", 2, 14, 0, "lie outside the nodes after it"},
		{"too many children", 2, 0, 0x50, "lie outside the nodes after it"},
		{"two parents", 2, 14, 2, "has two parents"},
		{"orphan", 2, 0, 0x10, "node 2 has no parent"},
		{"offset past data", 1, 4, 200, "lies outside its data"},
		{"negative next offset", 1, 11, 0x80, "lies outside its data"},
		{"unterminated", 0, 27, 'x', "is not terminated"},
		// A string ends at the next one's offset, not at the next zero byte after it.
		{"unterminated before the last", 0, 23, 'x', "string 4 is not terminated"},
	};
	for (const SCase& Case : lCases)
	{
		// A new copy for each case, so that only one byte differs from the valid file and the
		// message can come from nothing else.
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
	// The golden data holds 6 offsets and 4 nodes. The counts tried are one more than fits,
	// negative, zero nodes, and 70000, which is beyond a 16-bit index.
	for (SCount Count : {SCount{1, 7}, SCount{1, -1}, SCount{2, 5}, SCount{2, 0}, SCount{2, 70000}, SCount{2, -1}})
	{
		std::vector<SEntry> l = GoldenEntries();
		l[Count.m_iEntry].m_User1 = Count.m_Count;
		CRegistryCompiled Compiled;
		EXPECT_NE(MessageOf([&] { ReadCompiled(Compiled, MakeDataFile(l)); }), "") << Count.m_iEntry << " " << Count.m_Count;
	}
}

// The four golden records take 32 bytes. With four zero bytes added there are 36, enough for four
// records and half of a fifth, so a check that rounded up would let the reader run past the end.
TEST(RegistryCompiled, NodeCountMustFitEightBytesPerRecord)
{
	// Five records need 40 bytes: 36 are not enough.
	std::vector<SEntry> l = GoldenEntries();
	l[2].m_Data.insert(l[2].m_Data.end(), {0, 0, 0, 0});
	l[2].m_User1 = 5;
	CRegistryCompiled Compiled;
	EXPECT_EQ(MessageOf([&] { ReadCompiled(Compiled, MakeDataFile(l)); }), "XCR_REGISTRYNODES: node count 5 does not fit its data (36 bytes).");
}

// Tries every proper prefix of a valid file, from no bytes at all to one byte short, and expects
// an error each time. No cut may pass for a smaller registry that happens to be complete.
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

// Templates are found by the CLASSNAME value without regard to case: "t1" finds T1. The node's own
// keys win over the template's, so B stays 3 while A comes from the template. The result takes the
// template's CLASSNAME but keeps the node's own name.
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

	// A node of no known class has its sub-nodes evaluated.
	spCRegistry spOuter = new CRegistry_Dynamic;
	spOuter->SetThisKey("OUTER", "");
	spOuter->AddKey("CLASSNAME", "CUnknown");
	spOuter->AddKey("PART\\CLASSNAME", "T1");
	// Only a CLASSNAME key calls for a template. LEAF has a template's name as its plain value and
	// must come through unchanged, while PART next to it is expanded.
	spOuter->AddKey("LEAF", "T1");
	spCRegistry spOuterEval = pTemplates->EvalTemplate_r(spOuter);
	EXPECT_STREQ(spOuterEval->GetValue("CLASSNAME").Str(), "CUnknown");
	EXPECT_STREQ(spOuterEval->GetValue("PART\\A").Str(), "1");
	EXPECT_STREQ(spOuterEval->GetValue("PART\\CLASSNAME").Str(), "CFoo");
	EXPECT_STREQ(spOuterEval->GetValue("LEAF").Str(), "T1");

	// LOOP names itself as its class, so following the class names would never end. The evaluation
	// has to notice the repeated name and raise.
	const CRegistry* pLoop = pTemplates->FindChild("LOOP");
	EXPECT_EQ(MessageOf([&] { pTemplates->EvalTemplate_r(pLoop); }), "Infinite inheritance: LOOP");
}

// ---------------------------------------------------------------------------------
// Lookups through the read-only nodes, their accessors and their refusals
// ---------------------------------------------------------------------------------
namespace
{
// Assertion reports (they go to the trace output) of one scope.
class CTraceCapture : public NTestSupport::CTraceBuffer
{
public:
	// How often "MRTC Assert: <_pText>" was reported.
	int Count(const char* _pText) const
	{
		// The line end is part of the text searched for, so a longer report that merely starts
		// with the same words is not counted.
		return CTraceBuffer::Count((std::string("MRTC Assert: ") + _pText + "\n").c_str());
	}
};

// 0x263A does not fit into eight bits, so this value has to be stored as 16-bit text.
const wchar c_WideValue[] = {'w', 0x263A, 0};

// ROOT = r
//   A = 1        { C = "" }
//   b = two
//   A = dup
//   "" = nameless { E = under }
//   \xC4X = umlaut   (8-bit A-umlaut, folds with \xE4)
//   W = 16-bit text
spCRegistry MakeLookupTree()
{
	spCRegistry spRoot = new CRegistry_Dynamic;
	spRoot->SetThisKey("ROOT", "r");
	spRoot->AddKey("A", "1");
	spRoot->AddKey("A\\C", "");
	spRoot->AddKey("b", "two");
	// Built apart and appended with AddReg, which gives the root a second child named A at index
	// 2. The lookups need two equal names to show that the first one wins unless a value is given
	// too.
	spCRegistry spDup = new CRegistry_Dynamic;
	spDup->SetThisKey("A", "dup");
	spRoot->AddReg(spDup);
	spCRegistry spNameless = new CRegistry_Dynamic;
	spNameless->SetThisKey("", "nameless");
	spNameless->AddKey("E", "under");
	spRoot->AddReg(spNameless);
	// The hex escape ends at X because X is not a hex digit; a letter from A to F in its place
	// would be read as part of the number.
	spRoot->AddKey("\xC4X", "umlaut");
	spRoot->AddKey("W", c_WideValue);
	return spRoot;
}

// The value text of a found node, or "(null)".
std::string ValueOf(const CRegistry* _pReg)
{
	// "(null)" keeps a missing node apart from a node with an empty value, which gives "". The
	// text is copied into a std::string because the CStr made by Ansi is gone at the end of the
	// statement.
	return _pReg ? std::string(_pReg->GetThisValue().Ansi().Str()) : std::string("(null)");
}
} // namespace

// Runs one set of lookups over four forms of the same tree: the editable one, the compiled root
// node, the one read back from a file, and the root that GetRoot gives. Expecting the same results
// from all of them keeps the separate lookup code of the node classes in step.
TEST(RegistryCompiled, LookupsOnCompiledAndReadBackNodesFollowTheRegistryRules)
{
	spCRegistry spTree = MakeLookupTree();
	CRegistryCompiled Compiled;
	Compiled.Compile(spTree);
	NTestSupport::CTempFolder Folder;
	std::string Path = Folder.File("lookup.xcr");
	Compiled.Write_XCR(Path.c_str());
	CRegistryCompiled Back;
	Back.Read_XCR(Path.c_str());
	ASSERT_TRUE(*Back.GetRoot() == *spTree);

	struct SPath
	{
		const char* m_pPath;
		const char* m_pValue; // "(null)": nothing found
	};
	const SPath lPaths[] = {
		{"A", "1"},              // the first of two children named A
		{"a", "1"},              // names ignore case
		{"B", "two"},
		{"A\\C", ""},
		{"a\\c", ""},
		{"A\\X", "(null)"},
		{"X\\C", "(null)"},
		{"A\\", "(null)"},       // the empty last part is a child with an empty name
		{"A\\C\\", "(null)"},
		{"", "nameless"},        // Find of an empty text: the child with an empty name
		{"\\E", "under"},
		{"\\e", "under"},
		{"\\", "(null)"},        // two empty parts: the nameless node has no nameless child
		{"\xE4x", "umlaut"},     // 8-bit letters fold too
		{"\xE4X\\", "(null)"},
		{"MISSING", "(null)"},
	};
	struct SIndex
	{
		const char* m_pName;
		const char* m_pValue;
		bool m_bCase;
		int m_Expect;
	};
	const SIndex lIndices[] = {
		{"A", "dup", true, 2},
		{"a", "dup", true, 2},
		{"A", "DUP", true, -1},
		{"A", "DUP", false, 2},
		{"A", "1", true, 0},
		{"A", nullptr, true, -1}, // a null value is the empty text; no A is empty
		{"", "nameless", true, 3},
		{"B", "TWO", false, 1},
		{"B", "three", false, -1},
		{nullptr, "nameless", true, 3}, // a null name is the empty name
	};

	struct SForm
	{
		const char* m_pWhat;
		CRegistry* m_pRoot;
	};
	const SForm lForms[] = {
		{"editable tree", spTree.Get()},
		{"compiled root node", &Compiled.GetNode(0)},
		{"read-back root node", &Back.GetNode(0)},
		{"read-back root wrapper", Back.GetRoot().Get()},
	};
	for (const SForm& Form : lForms)
	{
		SCOPED_TRACE(Form.m_pWhat);
		CRegistry* pRoot = Form.m_pRoot;
		const CRegistry* pConstRoot = pRoot;
		for (const SPath& Case : lPaths)
		{
			SCOPED_TRACE(Case.m_pPath);
			EXPECT_EQ(ValueOf(pConstRoot->Find(Case.m_pPath)), Case.m_pValue);
			EXPECT_EQ(ValueOf(pRoot->Find(Case.m_pPath)), Case.m_pValue);
			// The empty path is the one place where the two differ: Find("") looks for a child
			// with an empty name, while GetDir("") gives the node itself.
			if (*Case.m_pPath)
			{
				// GetDir walks a path exactly as Find does (one without a separator too).
				EXPECT_EQ(ValueOf(pConstRoot->GetDir(Case.m_pPath)), Case.m_pValue);
				EXPECT_EQ(ValueOf(pRoot->GetDir(Case.m_pPath)), Case.m_pValue);
			}
		}
		EXPECT_EQ(pConstRoot->GetDir(""), pConstRoot);
		EXPECT_EQ(pRoot->GetDir(""), pRoot);
		// Null is not treated alike everywhere: Find and GetDir find nothing, while FindIndex
		// takes a null name as the empty name and gives the nameless child at index 3.
		EXPECT_EQ(pConstRoot->Find(nullptr), nullptr);
		EXPECT_EQ(pRoot->GetDir(nullptr), nullptr);

		EXPECT_EQ(pConstRoot->FindIndex("A"), 0);
		EXPECT_EQ(pConstRoot->FindIndex("w"), 5);
		EXPECT_EQ(pConstRoot->FindIndex("\xE4x"), 4);
		EXPECT_EQ(pConstRoot->FindIndex("MISSING"), -1);
		EXPECT_EQ(pConstRoot->FindIndex(nullptr), 3);
		EXPECT_EQ(pConstRoot->FindChild("MISSING"), nullptr);
		EXPECT_EQ(pRoot->FindChild("b"), pRoot->GetChild(1));
		for (const SIndex& Case : lIndices)
		{
			SCOPED_TRACE(std::string(Case.m_pName ? Case.m_pName : "(null)") + "=" + (Case.m_pValue ? Case.m_pValue : "(null)"));
			EXPECT_EQ(pConstRoot->FindIndex(Case.m_pName, Case.m_pValue, Case.m_bCase), Case.m_Expect);
			// Compares node pointers and not only values, since the tree has two children named A
			// and an equal name would not show which one was found.
			const CRegistry* pExpect = Case.m_Expect < 0 ? nullptr : pConstRoot->GetChild(Case.m_Expect);
			EXPECT_EQ(pConstRoot->FindChild(Case.m_pName, Case.m_pValue, Case.m_bCase), pExpect);
			EXPECT_EQ(pRoot->FindChild(Case.m_pName, Case.m_pValue, Case.m_bCase), pExpect);
		}
		// Typed reads over the found nodes.
		EXPECT_EQ(pConstRoot->GetValuei("A"), 1);
		EXPECT_EQ(pConstRoot->GetValuei(0), 1);
		EXPECT_EQ(pConstRoot->GetValuef(0), 1.0f);
		EXPECT_STREQ(pConstRoot->GetName2(1), "b");
		// The nodes hold text, and text is not converted to bytes, so reading A as data gives an
		// empty list.
		EXPECT_EQ(pConstRoot->GetValued("A").Len(), 0);
	}
}

TEST(RegistryCompiled, NodeAccessorsAndTheirErrors)
{
	spCRegistry spTree = MakeLookupTree();
	CRegistryCompiled Compiled;
	Compiled.Compile(spTree);
	const CRegistryCompiled& ConstCompiled = Compiled;
	const int nNodes = Compiled.GetNumNodes();
	// ROOT, its six children, C below the first A and E below the nameless child.
	ASSERT_EQ(nNodes, 9);

	// Node indices.
	EXPECT_EQ(MessageOf([&] { Compiled.GetNode(-1); }), "Index out of range. -1/9");
	EXPECT_EQ(MessageOf([&] { Compiled.GetNode(nNodes); }), "Index out of range. 9/9");
	EXPECT_EQ(MessageOf([&] { ConstCompiled.GetNode(nNodes); }), "Index out of range. 9/9");
	EXPECT_EQ(&ConstCompiled.GetNode(0), &Compiled.GetNode(0));

	const CRegistry_Const& Root = Compiled.GetNode(0);
	const CRegistry* pA = Root.GetChild(0);
	const CRegistry* pNameless = Root.GetChild(3);
	const CRegistry* pW = Root.GetChild(5);
	EXPECT_EQ(Root.GetOwner(), &Compiled);
	EXPECT_EQ(pA->GetNumNodes_r(), 2);
	EXPECT_EQ(Root.GetNumNodes_r(), nNodes);

	{
		CTraceCapture Trace;
		// Children: GetChild raises; GetChild2 reports first, then fails the node array's check.
		EXPECT_EQ(Root.GetChild2(5), pW);
		EXPECT_STREQ(Trace.Text(), "");
		EXPECT_EQ(MessageOf([&] { Root.GetChild(6); }), "Index out of range. (6/6)");
		EXPECT_EQ(MessageOf([&] { Root.GetChild(-1); }), "Index out of range. (-1/6)");
		// C is node 7 and E, a child of another node, is node 8. Simply adding the index to A's
		// first child would therefore reach a valid node that is not A's. The 9/9 shows that a bad
		// child index ends up past the whole array instead.
		EXPECT_EQ(MessageOf([&] { pA->GetChild2(1); }), "Index out of range. 9/9");
		EXPECT_EQ(MessageOf([&] { pW->GetChild2(0); }), "Index out of range. 9/9");
		EXPECT_EQ(Trace.Count("Index out of range!! You *must* pass a valid index!"), 2);
		EXPECT_FALSE(Root.ValidChild(6));
		EXPECT_TRUE(Root.ValidChild(5));
	}
	{
		// Names and strings: GetThisName2 and GetStr2 only give 8-bit text.
		CTraceCapture Trace;
		EXPECT_STREQ(pA->GetThisName2(), "A");
		EXPECT_STREQ(Trace.Text(), "");
		EXPECT_EQ(pNameless->GetThisName2(), nullptr);
		int iWide = -1, iEmpty = -1, iA = -1;
		for (int i = 0; i < Compiled.GetNumStrings(); i++)
		{
			CStr s = Compiled.GetStr(i);
			// Emptiness is tested first because the empty text is stored in 16-bit form and must
			// not be taken for the wide value. The indices are searched for, as they depend on the
			// order in which Compile meets the strings.
			if (s.Len() == 0)
				iEmpty = i;
			else if (!s.IsAnsi())
				iWide = i;
			else if (s == "A")
				iA = i;
		}
		ASSERT_GE(iWide, 0);
		ASSERT_GE(iEmpty, 0);
		ASSERT_GE(iA, 0);
		EXPECT_STREQ(Compiled.GetStr2(iA), "A");
		EXPECT_EQ(Compiled.GetStr2(iWide), nullptr);
		EXPECT_EQ(Compiled.GetStr2(iEmpty), nullptr);
		EXPECT_EQ(Compiled.GetStr2(Compiled.GetNumStrings()), nullptr);
		// The four reports come from the nameless node's name, the wide text, the empty text and
		// the index one past the last string, which gives the same report as a 16-bit text.
		EXPECT_EQ(Trace.Count("CRegistryCompiled::GetStr2 doesn't work on unicode strings!"), 4);
		EXPECT_EQ(Compiled.GetStr(-1).Len(), 0);
		EXPECT_EQ(Trace.Count("CRegistryCompiled::GetStr: string index out of range."), 1);
	}

	// Every node is text (a 16-bit value too), with no data, flags or dirt.
	EXPECT_EQ(pW->GetType(), REGISTRY_TYPE_STR);
	EXPECT_FALSE(pW->GetThisValue().IsAnsi());
	EXPECT_EQ(static_cast<CRegistry*>(&Compiled.GetNode(1))->GetThisValued().Len(), 0);
	EXPECT_EQ(pA->GetThisValued().Len(), 0);
	EXPECT_EQ(Root.GetUserFlags(0), 0);
	EXPECT_EQ(Root.GetThisUserFlags(), 0);
	EXPECT_FALSE(Root.IsDirty());

	// Reference counting does nothing: the nodes belong to the array.
	CRegistry_Const& Node = Compiled.GetNode(1);
	// The count is a constant, so taking or dropping references cannot bring it to zero, and
	// MRTC_Delete leaves the node alone as well.
	EXPECT_EQ(Node.MRTC_AddRef(), 100);
	EXPECT_EQ(Node.MRTC_DelRef(), 100);
	EXPECT_EQ(Node.MRTC_ReferenceCount(), 100);
	Node.MRTC_Delete();
	{
		// A handle drops its reference at the end of the scope. If that deleted the node, it would
		// free memory in the middle of the array, and the name could not be read below.
		spCRegistry spHandle = &Node;
	}
	EXPECT_STREQ(Node.GetThisName().Str(), "A");

	// A copy of a record reads as the record; an assignment takes another record.
	CRegistry_Const Copy(Compiled.GetNode(1));
	EXPECT_EQ(Copy.GetOwner(), &Compiled);
	EXPECT_STREQ(Copy.GetThisName().Str(), "A");
	EXPECT_EQ(Copy.GetChild(0), pA->GetChild(0));
	Copy = Compiled.GetNode(2);
	EXPECT_STREQ(Copy.GetThisValue().Str(), "two");
	EXPECT_EQ(Copy.GetNumChildren(), 0);
}

// Reads and writes a single record on its own. As two 32-bit words the bytes are 0x00020010 and
// 0x00030003: the first has the child count 1 above four low bits and the name 2 in its upper
// half, the second has the value 3 and the first child 3.
TEST(RegistryCompiled, NodeRecordReadsFromTwoLittleEndianWords)
{
	spCRegistry spTree = MakeTree();
	CRegistryCompiled Compiled;
	Compiled.Compile(spTree);
	// The record of A in the golden file: 1 child from node 3, name "A" (2), value "1" (3).
	const uint8 Record[8] = {0x10, 0, 2, 0, 3, 0, 3, 0};
	TList_Vector<uint8> lBytes;
	lBytes.SetLen(8);
	memcpy(lBytes.GetBasePtr(), Record, 8);
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(lBytes, FILEMODE_READ | FILEMODE_BINARY);
	// Starting from a copy gives the node its owner, without which the indices read next could not
	// be resolved. B is chosen because its name and child count differ from the record, so the
	// checks show that both were replaced.
	CRegistry_Const Node(Compiled.GetNode(2)); // B: no children
	Node.Read_XCRData(spFile);
	EXPECT_STREQ(Node.GetThisName().Str(), "A");
	EXPECT_STREQ(Node.GetThisValue().Str(), "1");
	ASSERT_EQ(Node.GetNumChildren(), 1);
	EXPECT_EQ(Node.GetChild(0), &Compiled.GetNode(3));

	TList_Vector<uint8> lOut;
	{
		TPtr<CCFile> spOut = new CCFile;
		spOut->Open(lOut, FILEMODE_WRITE | FILEMODE_BINARY);
		Node.Write_XCRData(spOut);
		spOut->Close();
	}
	EXPECT_EQ(CBytes(lOut.GetBasePtr(), lOut.GetBasePtr() + lOut.Len()), CBytes(Record, Record + 8));
}

// Once built, AddStr only looks strings up: an equal one gives its index, anything else raises.
// Texts and nodes handed out earlier must stay valid through all the refused calls.
TEST(RegistryCompiled, AddStrGivesTheIndexOfAnEqualStringAndRefusesNewOnesOnceBuilt)
{
	spCRegistry spTree = MakeTree();
	CRegistryCompiled Compiled;
	Compiled.Compile(spTree);
	spCRegistry spRoot = Compiled.GetRoot();
	// Taken before the calls below and checked after them, so a move of the string heap would show
	// up here.
	CStr Held = Compiled.GetNode(1).GetThisName();
	const int nStrings = Compiled.GetNumStrings();
	// Strings: 0 "ROOT", 1 "" (16-bit), 2 "A", 3 "1", 4 "C", 5 "B".
	EXPECT_EQ(Compiled.AddStr(CStr("A")), 2);
	EXPECT_EQ(Compiled.AddStr(CStr("B")), 5);
	EXPECT_EQ(Compiled.AddStr(CStr()), 1);
	// Case matters.
	std::string Message = MessageOf([&] { Compiled.AddStr(CStr("a")); });
	EXPECT_NE(Message.find("no string can be added"), std::string::npos) << Message;
	// A new string would move the heap under the strings already handed out.
	for (int i = 0; i < 64; i++)
		EXPECT_NE(MessageOf([&] { Compiled.AddStr(CStr("a new string that needs a block of its own %d", i)); }), "");
	EXPECT_EQ(Compiled.GetNumStrings(), nStrings);
	EXPECT_STREQ(Held.Str(), "A");
	EXPECT_STREQ(spRoot->GetThisName().Str(), "ROOT");
	EXPECT_TRUE(*spRoot == *spTree);
}

// Calls every changing method on two nodes of a compiled tree. Each must return normally, report
// exactly once and leave tree, counts, flags and dirty state as they were. A method newly added to
// the node classes that changes them belongs in this table too.
TEST(RegistryCompiled, EveryMutatorOfAReadOnlyNodeReportsAndChangesNothing)
{
	spCRegistry spTree = MakeLookupTree();
	CRegistryCompiled Compiled;
	Compiled.Compile(spTree);
	NTestSupport::CTempFolder Folder;

	// Files in every form the readers know, so that a reader that did run would change the node.
	spCRegistry spOther = new CRegistry_Dynamic;
	spOther->SetThisKey("OTHER", "o");
	spOther->AddKey("NEWKEY", "n");
	const std::string TextFile = Folder.File("other.xrg");
	const std::string SimpleFile = Folder.File("other.txt");
	const std::string BinaryFile = Folder.File("other.bin");
	spOther->XRG_Write(CStr(TextFile.c_str()));
	spOther->WriteSimple(CStr(SimpleFile.c_str()));
	spOther->Write(BinaryFile.c_str());
	const std::string Unwritten = Folder.File("unwritten");
	const std::string Text = "*NEWKEY n";
	const wchar WText[] = {'*', 'N', ' ', 'n', 0};
	TList_Vector<uint8> lBytes;
	lBytes.Add(1);

	typedef std::function<bool(CRegistry*)> FOp; // true when the result is the refusal's
	struct SOp
	{
		const char* m_pWhat;
		FOp m_Op;
	};
	// Wraps an operation without a result so that it counts as refused when it returns. The
	// parameter is captured by value because the wrapper outlives this call.
	auto Void = [](std::function<void(CRegistry*)> _f) { return FOp([_f](CRegistry* _p) { _f(_p); return true; }); };
	const SOp lOps[] = {
		{"operator=", Void([&](CRegistry* p) { *p = *spOther; })},
		{"Clear", Void([](CRegistry* p) { p->Clear(); })},
		{"CreateIndexed", Void([](CRegistry* p) { p->CreateIndexed(3); })},
		{"SetNumChildren", Void([](CRegistry* p) { p->SetNumChildren(0); })},
		{"EnableHashing", Void([](CRegistry* p) { p->EnableHashing(true); })},
		{"EnableAutoHashing", Void([](CRegistry* p) { p->EnableAutoHashing(true); })},
		{"ClearDirty", Void([](CRegistry* p) { p->ClearDirty(); })},
		{"SetDirty", Void([](CRegistry* p) { p->SetDirty(); })},
		{"SetThisUserFlags", Void([](CRegistry* p) { p->SetThisUserFlags(5); })},
		{"SetUserFlags", Void([](CRegistry* p) { p->SetUserFlags(0, 5); })},
		{"Sort", Void([](CRegistry* p) { p->Sort(); })},
		{"CreateDir", [](CRegistry* p) { return p->CreateDir("NEWKEY\\DEEPER") == nullptr; }},
		{"DeleteDir", [](CRegistry* p) { return !p->DeleteDir("C"); }},
		{"CopyDir", Void([&](CRegistry* p) { p->CopyDir(spOther, true); })},
		{"SetThisKey name CStr", Void([](CRegistry* p) { p->SetThisKey("N", CStr("v")); })},
		{"SetThisKey name wide", Void([&](CRegistry* p) { p->SetThisKey("N", WText); })},
		{"SetThisKey name text", Void([](CRegistry* p) { p->SetThisKey("N", "v"); })},
		{"SetThisKey CStr", Void([](CRegistry* p) { p->SetThisKey(CStr("v")); })},
		{"SetThisKey wide", Void([&](CRegistry* p) { p->SetThisKey(WText); })},
		{"SetThisKey text", Void([](CRegistry* p) { p->SetThisKey("v"); })},
		{"SetThisKeyi name", Void([](CRegistry* p) { p->SetThisKeyi("N", 7); })},
		{"SetThisKeyi", Void([](CRegistry* p) { p->SetThisKeyi(7); })},
		{"SetThisKeyf name", Void([](CRegistry* p) { p->SetThisKeyf("N", 7.5f); })},
		{"SetThisKeyf", Void([](CRegistry* p) { p->SetThisKeyf(7.5f); })},
		{"SetThisKeyd name vector", Void([&](CRegistry* p) { p->SetThisKeyd("N", lBytes, false); })},
		{"SetThisKeyd name bytes", Void([](CRegistry* p) { p->SetThisKeyd("N", (const uint8*)"ab", 2); })},
		{"SetThisKeyd vector", Void([&](CRegistry* p) { p->SetThisKeyd(lBytes, true); })},
		{"SetThisKeyd bytes", Void([](CRegistry* p) { p->SetThisKeyd((const uint8*)"ab", 2); })},
		{"RenameThisKey", Void([](CRegistry* p) { p->RenameThisKey("N"); })},
		{"AddReg", Void([&](CRegistry* p) { p->AddReg(spOther); })},
		{"AddKey registry", Void([&](CRegistry* p) { p->AddKey(spOther.Get()); })},
		{"AddKey CStr", Void([](CRegistry* p) { p->AddKey("NEWKEY", CStr("v")); })},
		{"AddKey wide", Void([&](CRegistry* p) { p->AddKey("NEWKEY", WText); })},
		{"AddKey text", Void([](CRegistry* p) { p->AddKey("NEWKEY", "v"); })},
		{"AddKeyi", Void([](CRegistry* p) { p->AddKeyi("NEWKEY", 1); })},
		{"AddKeyf", Void([](CRegistry* p) { p->AddKeyf("NEWKEY", 1.0f); })},
		{"AddKeyd vector", Void([&](CRegistry* p) { p->AddKeyd("NEWKEY", lBytes, false); })},
		{"AddKeyd bytes", Void([](CRegistry* p) { p->AddKeyd("NEWKEY", (const uint8*)"ab", 2); })},
		{"SetKey index registry", Void([&](CRegistry* p) { p->SetKey(0, spOther.Get()); })},
		{"SetKey index CStr", Void([](CRegistry* p) { p->SetKey(0, CStr("v")); })},
		{"SetKey index wide", Void([&](CRegistry* p) { p->SetKey(0, WText); })},
		{"SetKey index text", Void([](CRegistry* p) { p->SetKey(0, "v"); })},
		{"SetKey registry", Void([&](CRegistry* p) { p->SetKey(spOther.Get()); })},
		{"SetKey path CStr", Void([](CRegistry* p) { p->SetKey("C", CStr("v")); })},
		{"SetKey path wide", Void([&](CRegistry* p) { p->SetKey("C", WText); })},
		{"SetKey path text", Void([](CRegistry* p) { p->SetKey("NEWKEY", "v"); })},
		{"SetKeyi index", Void([](CRegistry* p) { p->SetKeyi(0, 1); })},
		{"SetKeyi path", Void([](CRegistry* p) { p->SetKeyi("C", 1); })},
		{"SetKeyf index", Void([](CRegistry* p) { p->SetKeyf(0, 1.0f); })},
		{"SetKeyf path", Void([](CRegistry* p) { p->SetKeyf("C", 1.0f); })},
		{"SetKeyd index vector", Void([&](CRegistry* p) { p->SetKeyd(0, lBytes, false); })},
		{"SetKeyd index bytes", Void([](CRegistry* p) { p->SetKeyd(0, (const uint8*)"ab", 2); })},
		{"SetKeyd path vector", Void([&](CRegistry* p) { p->SetKeyd("C", lBytes, false); })},
		{"SetKeyd path bytes", Void([](CRegistry* p) { p->SetKeyd("C", (const uint8*)"ab", 2); })},
		{"RenameKey index", Void([](CRegistry* p) { p->RenameKey(0, "N"); })},
		{"RenameKey name", Void([](CRegistry* p) { p->RenameKey("C", "N"); })},
		{"DeleteKey index", Void([](CRegistry* p) { p->DeleteKey(0); })},
		{"DeleteKey name", Void([](CRegistry* p) { p->DeleteKey("C"); })},
		{"XRG_AddParseKey", [](CRegistry* p) { return !p->XRG_AddParseKey(CStr("N"), CStr("v"), CStr()); }},
		{"XRG_Parse wide", [&](CRegistry* p) { return p->XRG_Parse(WText, WText, 4, CStr()) == 0; }},
		{"XRG_Parse text", [&](CRegistry* p) { return p->XRG_Parse(Text.c_str(), Text.c_str(), int(Text.size()), CStr()) == 0; }},
		{"XRG_Read", Void([&](CRegistry* p) { p->XRG_Read(CStr(TextFile.c_str())); })},
		{"ReadSimple name", Void([&](CRegistry* p) { p->ReadSimple(CStr(SimpleFile.c_str())); })},
		{"ReadRegistryDir name", Void([&](CRegistry* p) { p->ReadRegistryDir(CStr("C"), CStr(SimpleFile.c_str())); })},
		{"Read name", Void([&](CRegistry* p) { p->Read(BinaryFile.c_str()); })},
		{"Read CCFile", Void([&](CRegistry* p) {
			 CCFile File;
			 File.Open(CStr(BinaryFile.c_str()), FILEMODE_READ | FILEMODE_BINARY);
			 p->Read(&File);
			 // The position is still at the start, so the refusal came before anything was read
			 // from the caller's file.
			 EXPECT_EQ(File.Pos(), 0);
		 })},
		{"ReadSimple CCFile", Void([&](CRegistry* p) {
			 CCFile File;
			 File.Open(CStr(SimpleFile.c_str()), FILEMODE_READ | FILEMODE_BINARY);
			 p->ReadSimple(&File);
			 EXPECT_EQ(File.Pos(), 0);
		 })},
		{"ReadRegistryDir CCFile", Void([&](CRegistry* p) {
			 CCFile File;
			 File.Open(CStr(SimpleFile.c_str()), FILEMODE_READ | FILEMODE_BINARY);
			 p->ReadRegistryDir(CStr("C"), &File);
			 EXPECT_EQ(File.Pos(), 0);
		 })},
		{"Read data file", [&](CRegistry* p) {
			 CDataFile DFile;
			 DFile.Open(BinaryFile.c_str());
			 return !p->Read(&DFile, "REGISTRY");
		 }},
		{"Write name", Void([&](CRegistry* p) {
			 p->Write(Unwritten.c_str());
			 EXPECT_FALSE(std::filesystem::exists(Unwritten));
		 })},
		{"Write CCFile", Void([&](CRegistry* p) {
			 TList_Vector<uint8> lOut;
			 CCFile File;
			 File.Open(lOut, FILEMODE_WRITE | FILEMODE_BINARY);
			 p->Write(&File);
			 File.Close();
			 EXPECT_EQ(lOut.Len(), 0);
		 })},
		{"Write data file", Void([&](CRegistry* p) {
			 TList_Vector<uint8> lOut;
			 {
				 TPtr<CCFile> spFile = new CCFile;
				 spFile->Open(lOut, FILEMODE_WRITE | FILEMODE_BINARY);
				 CDataFile DFile;
				 DFile.Create(spFile, 3);
				 p->Write(&DFile, "REGISTRY");
				 DFile.Close();
			 }
			 CBytes lFile(lOut.GetBasePtr(), lOut.GetBasePtr() + lOut.Len());
			 TPtr<CCFile> spIn = new CCFile;
			 spIn->Open((void*)lFile.data(), int(lFile.size()), int(lFile.size()));
			 CDataFile DIn;
			 DIn.OpenFileAtStart(spIn);
			 // Creating and closing a data file writes bytes of its own, so an empty buffer cannot
			 // be expected here. What must be missing is the entry itself.
			 EXPECT_FALSE(DIn.GetNext("REGISTRY"));
		 })},
	};

	const int nNodes = Compiled.GetNumNodes();
	const int nStrings = Compiled.GetNumStrings();
	// The root node (six children) and A (one child C) of the compiled tree.
	for (int iNode : {0, 1})
	{
		for (const SOp& Op : lOps)
		{
			SCOPED_TRACE(std::string(Op.m_pWhat) + " on node " + std::to_string(iNode));
			CRegistry* pNode = &Compiled.GetNode(iNode);
			// A new capture for each operation makes the count exact. Two reports would mean that
			// one refused method had gone through another.
			CTraceCapture Trace;
			// Stays false if the operation raises, so an error is not taken for a refusal.
			bool bRefused = false;
			EXPECT_EQ(MessageOf([&] { bRefused = Op.m_Op(pNode); }), "");
			EXPECT_TRUE(bRefused);
			EXPECT_EQ(Trace.Count("Invalid operation"), 1) << Trace.Text();
			EXPECT_TRUE(*static_cast<CRegistry*>(&Compiled.GetNode(0)) == *spTree);
			EXPECT_EQ(Compiled.GetNumNodes(), nNodes);
			EXPECT_EQ(Compiled.GetNumStrings(), nStrings);
			EXPECT_FALSE(pNode->IsDirty());
			EXPECT_EQ(pNode->GetThisUserFlags(), 0);
		}
	}
	EXPECT_TRUE(*Compiled.GetRoot() == *spTree);
}

// The target already has a name, a number as value, children and a hash, and the assignment must
// replace all of it. The result is a deep copy that can be edited without touching the compiled
// nodes.
TEST(RegistryCompiled, EditableNodeAssignedFromAReadOnlyNodeTakesItsTree)
{
	spCRegistry spTree = MakeLookupTree();
	CRegistryCompiled Compiled;
	Compiled.Compile(spTree);

	spCRegistry spCopy = new CRegistry_Dynamic;
	spCopy->SetThisKeyi("OLD", 4);
	spCopy->AddKey("X", "x");
	spCopy->AddKey("Y", "y");
	spCopy->AddKey("A", "a");
	spCopy->EnableHashing();
	// The old A is at index 2, and so is the second A of the tree assigned next. A hash left from
	// before would thus still lead to a node named A, and only the expected index 0 reveals it.
	EXPECT_EQ(spCopy->FindIndex("A"), 2);
	*spCopy = static_cast<const CRegistry&>(Compiled.GetNode(0));
	EXPECT_EQ(spCopy->FindIndex("A"), 0); // no hash from before: the first A, by a scan
	EXPECT_STREQ(spCopy->GetThisName().Str(), "ROOT");
	EXPECT_EQ(ValueOf(spCopy), "r");
	EXPECT_EQ(spCopy->GetType(), REGISTRY_TYPE_STR);
	EXPECT_FALSE(spCopy->IsDirty());
	EXPECT_TRUE(*spCopy == *spTree);
	// The copy is editable all the way down and the compiled nodes stay as they were.
	spCopy->SetKey("A\\C", "new");
	EXPECT_EQ(ValueOf(spCopy->Find("A\\C")), "new");
	EXPECT_EQ(ValueOf(Compiled.GetNode(0).Find("A\\C")), "");

	// A text node's integer and float are converted from its text.
	spCRegistry spA = new CRegistry_Dynamic;
	// The node starts as the float 2.5, so a type or number kept from before the assignment would
	// show in the checks below.
	spA->SetThisKeyf("F", 2.5f);
	*spA = static_cast<const CRegistry&>(*Compiled.GetNode(0).GetChild(0));
	EXPECT_STREQ(spA->GetThisName().Str(), "A");
	EXPECT_EQ(spA->GetType(), REGISTRY_TYPE_STR);
	EXPECT_EQ(spA->GetThisValuei(), 1);
	EXPECT_EQ(spA->GetThisValuef(), 1.0f);
	EXPECT_EQ(spA->GetNumChildren(), 1);
}

// Writing a read-only node as text changes nothing in it and so must work without a single
// refusal. Reading the files back into editable nodes shows that the content was complete.
TEST(RegistryCompiled, TextWritersWorkOnReadOnlyNodes)
{
	spCRegistry spTree = MakeLookupTree();
	CRegistryCompiled Compiled;
	Compiled.Compile(spTree);
	NTestSupport::CTempFolder Folder;
	const std::string TextFile = Folder.File("compiled.xrg");
	const CRegistry& Root = Compiled.GetNode(0);
	CTraceCapture Trace;
	Root.XRG_Write(CStr(TextFile.c_str()));
	spCRegistry spRead = new CRegistry_Dynamic;
	spRead->XRG_Read(CStr(TextFile.c_str()));
	// The reader puts the node that was written below the node that reads, so ROOT comes back as
	// the only child and the comparison starts one level down.
	ASSERT_EQ(spRead->GetNumChildren(), 1);
	// The text reader upper-cases names; the rest comes back as written.
	const CRegistry* pRead = spRead->GetChild(0);
	EXPECT_STREQ(pRead->GetThisName().Str(), "ROOT");
	EXPECT_EQ(pRead->GetNumNodes_r(), Root.GetNumNodes_r());
	EXPECT_EQ(ValueOf(pRead->Find("B")), "two");
	EXPECT_EQ(ValueOf(pRead->Find("A\\C")), "");
	EXPECT_EQ(ValueOf(pRead->Find("\\E")), "under");
	EXPECT_TRUE(pRead->FindChild("W")->GetThisValue() == spTree->FindChild("W")->GetThisValue());

	const std::string SimpleFile = Folder.File("compiled.txt");
	// Unlike XRG_Write, this form holds the children without the node itself: reading it back puts
	// C directly below the reading node, with no A between them.
	Compiled.GetNode(1).WriteSimple(CStr(SimpleFile.c_str()));
	spCRegistry spSimple = new CRegistry_Dynamic;
	spSimple->ReadSimple(CStr(SimpleFile.c_str()));
	EXPECT_EQ(spSimple->GetNumChildren(), 1);
	EXPECT_EQ(ValueOf(spSimple->Find("C")), "");
	EXPECT_EQ(Trace.Count("Invalid operation"), 0);
}

// GetRoot gives an editable root whose children are the read-only nodes. Changes among the root's
// own children work, while a path that leads into one of those nodes is refused there.
TEST(RegistryCompiled, EditableRootOverReadOnlyNodesRefusesChangesBelowIt)
{
	spCRegistry spTree = MakeLookupTree();
	CRegistryCompiled Compiled;
	Compiled.Compile(spTree);
	spCRegistry spRoot = Compiled.GetRoot();
	CTraceCapture Trace;

	// Paths that reach below a read-only node: it refuses, and nothing dangles.
	spRoot->AddKey("A\\NEW", "1");
	spRoot->AddKey("A\\NEW", CStr("1"));
	spRoot->AddKeyi("A\\NEW", 1);
	spRoot->AddKeyf("A\\NEW", 1.0f);
	spRoot->AddKeyd("A\\NEW", (const uint8*)"ab", 2);
	spRoot->SetKey("A\\NEW\\DEEPER", "1");
	EXPECT_EQ(spRoot->CreateDir("A\\NEW"), nullptr);
	// With true as the last argument the missing key is also to be created, which the read-only
	// node refuses. The caller still gets the default, and the attempt counts as one refusal.
	EXPECT_STREQ(spRoot->GetValue("A\\NEW", CStr("default"), true).Str(), "default");
	EXPECT_EQ(spRoot->GetValuei("\\NEW", 3, true), 3);
	// Deleting below a read-only node fails, and says so.
	EXPECT_FALSE(spRoot->DeleteDir("A\\C"));
	// One report for each call above: five AddKey forms, SetKey, CreateDir, two reads that create,
	// and DeleteDir.
	EXPECT_EQ(Trace.Count("Invalid operation"), 10) << Trace.Text();
	EXPECT_TRUE(*spRoot == *spTree);
	EXPECT_EQ(spRoot->Find("A\\NEW"), nullptr);

	// The root itself is editable.
	spRoot->AddKey("TOP\\UNDER", "t");
	EXPECT_EQ(ValueOf(spRoot->Find("top\\under")), "t");
	// Deleting a read-only child as a whole only changes the root's list, so it is allowed. It
	// takes the first A, after which the name finds the second one.
	EXPECT_TRUE(spRoot->DeleteDir("A"));
	EXPECT_EQ(ValueOf(spRoot->Find("A")), "dup");
	EXPECT_EQ(Trace.Count("Invalid operation"), 10);
}

TEST(RegistryCompiled, SixteenBitNameReadFromAFile)
{
	// The golden file with the name "B" stored in 16-bit characters.
	std::vector<SEntry> l = GoldenEntries();
	// Cuts off "B", which starts at byte 24 and is the last string. The 16-bit form goes to the
	// same place, so the offsets need no change.
	l[0].m_Data.resize(24);
	l[0].m_Data.insert(l[0].m_Data.end(), {0x64, 0x80, 'B', 0x00, 0x00, 0x00});
	// The data grows from 28 to 30 bytes, and this value grows by the same two, from 40 to 42.
	l[0].m_User1 = 42;
	CRegistryCompiled Compiled;
	ReadCompiled(Compiled, MakeDataFile(l));
	const CRegistry_Const& Root = Compiled.GetNode(0);
	EXPECT_FALSE(Compiled.GetStr(5).IsAnsi());
	// Names of either width compare without regard to case.
	EXPECT_EQ(Root.FindIndex("b"), 1);
	EXPECT_EQ(Root.Find("B"), &Compiled.GetNode(2));
	// A name that merely begins with the stored one is no match, so the comparison has to take in
	// the end of both texts.
	EXPECT_EQ(Root.FindIndex("BB"), -1);

	CTraceCapture Trace;
	EXPECT_EQ(Root.GetChild(1)->GetThisName2(), nullptr);
	EXPECT_EQ(Trace.Count("CRegistryCompiled::GetStr2 doesn't work on unicode strings!"), 1);
	// An editable copy keeps the 16-bit name, and gives no 8-bit pointer to it either.
	spCRegistry spCopy = Root.GetChild(1)->Duplicate();
	EXPECT_TRUE(spCopy->GetThisName() == CStr("B"));
	EXPECT_EQ(spCopy->GetThisName2(), nullptr);
	EXPECT_EQ(Trace.Count("CRegistry_Dynamic::GetThisName2 doesn't work on unicode strings!"), 1);
}

// A 16-bit text takes two bytes for each character: the five of Smile need ten. If the heap
// reserved room by characters, the string stored next would overwrite the tail, which is why each
// wide value has another string after it.
TEST(RegistryCompiled, SixteenBitTextsKeepEveryCharacter)
{
	// 16-bit texts of several lengths, each followed by more strings in the heap.
	const wchar Smile[] = {0x263A, 0x263B, 'x', 'y', 'z', 0};
	const wchar Long[] = {0x4E00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x4E01, 0};
	spCRegistry spTree = new CRegistry_Dynamic;
	spTree->SetThisKey("ROOT", "");
	spTree->AddKey("SMILE", Smile);
	spTree->AddKey("AFTER", "after");
	spTree->AddKey("LONG", Long);
	spTree->AddKey("LAST", "last");
	CRegistryCompiled Compiled;
	Compiled.Compile(spTree);
	EXPECT_TRUE(*Compiled.GetRoot() == *spTree);
	EXPECT_TRUE(Compiled.GetRoot()->GetValue("SMILE") == CStr(Smile));
	EXPECT_TRUE(Compiled.GetRoot()->GetValue("LONG") == CStr(Long));

	CRegistryCompiled Back;
	// The bytes are a temporary that is gone after this line, so Back must have its own copy of
	// the strings for the checks below to hold.
	ReadCompiled(Back, WrittenCompiled(Compiled));
	EXPECT_TRUE(*Back.GetRoot() == *spTree);
	EXPECT_TRUE(Back.GetRoot()->GetValue("LONG") == CStr(Long));
	// The last string comes after both wide texts, so it reads correctly only if the offsets
	// before it have counted their full size.
	EXPECT_STREQ(Back.GetRoot()->GetValue("LAST").Str(), "last");
}
