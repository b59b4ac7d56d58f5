// Key/value lines and binary node records of the registry.
#include "Misc/MRegistry.h"
#include "Misc/MRegistry_Compiled.h"

#include "MDataFile.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "RegistryChain.h"
#include "TestSupport.h"
#include "WrittenBytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

using NTestSupport::BytesOf;
using NTestSupport::ListOf;

using NTestSupport::MessageOf;
using NTestSupport::RegistryChain;

namespace
{

// Reads key/value text through a memory file into a new node.
spCRegistry ReadSimpleText(const std::string& _Text)
{
	// The bytes are declared ahead of the file, so they are destroyed after it and outlive the
	// file opened over them.
	TList_Vector<uint8> lBytes = ListOf(std::vector<uint8>(_Text.begin(), _Text.end()));
	CCFile File;
	File.Open(lBytes, FILEMODE_READ | FILEMODE_BINARY);
	spCRegistry spReg = new CRegistry_Dynamic;
	spReg->ReadSimple(&File);
	return spReg;
}

// Returns the exact bytes that Write produces for a node and its children. The list is copied out
// only after Close, so nothing the file still holds back can be missing from the result.
std::vector<uint8> WriteBinary(const CRegistry* _pReg)
{
	TList_Vector<uint8> lBytes;
	CCFile File;
	File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	_pReg->Write(&File);
	File.Close();
	return BytesOf(lBytes);
}

// Reads a record into a node the caller owns. Errors from Read pass straight through, which lets
// the tests wrap this call in MessageOf and compare the text.
void ReadBinary(CRegistry* _pReg, const std::vector<uint8>& _lBytes)
{
	TList_Vector<uint8> lBytes = ListOf(_lBytes);
	CCFile File;
	File.Open(lBytes, FILEMODE_READ | FILEMODE_BINARY);
	_pReg->Read(&File);
}

// Root "R" = "v" (flag word 0x0180) with an integer child A = 5 and a float child
// B = 0.5 (flag words 0x0080 and 0x0280).
spCRegistry MakeThreeNodes()
{
	CRegistry_Dynamic* pRoot = new CRegistry_Dynamic;
	spCRegistry spRoot = pRoot;
	pRoot->SetThisKey("R", "v");
	pRoot->AddKeyi("A", 5);
	pRoot->AddKeyf("B", 0.5f);
	// The flag words are set once both children exist, and to fixed values, because they are part
	// of the bytes compared with c_ThreeNodes. Child 0 is A and child 1 is B, in the order they
	// were added.
	pRoot->SetFlagWord(0x0180);
	dynamic_cast<CRegistry_Dynamic*>(pRoot->GetChild(0))->SetFlagWord(0x0080);
	dynamic_cast<CRegistry_Dynamic*>(pRoot->GetChild(1))->SetFlagWord(0x0280);
	return spRoot;
}

// Numbers are stored low byte first, so flag word 0x0180 appears as 80 01. A string is a 32-bit
// length followed by its characters, filled with spaces to a multiple of four: "R" has length 1
// and takes three spaces. Integers and floats take four bytes with no length. Each record ends in
// a 16-bit child count, and the children follow directly, giving 22 + 18 + 18 = 58 bytes.
const std::vector<uint8> c_ThreeNodes = {
	0x80, 0x01, 0x01, 0x00,                         // flags, type 1
	0x01, 0x00, 0x00, 0x00, 'R', 0x20, 0x20, 0x20, // name
	0x01, 0x00, 0x00, 0x00, 'v', 0x20, 0x20, 0x20, // value
	0x02, 0x00,                                     // two children
	0x80, 0x00, 0x03, 0x00,                         // A: flags, type 3
	0x01, 0x00, 0x00, 0x00, 'A', 0x20, 0x20, 0x20, //
	0x05, 0x00, 0x00, 0x00,                         // 5
	0x00, 0x00,                                     //
	0x80, 0x02, 0x04, 0x00,                         // B: flags, type 4
	0x01, 0x00, 0x00, 0x00, 'B', 0x20, 0x20, 0x20, //
	0x00, 0x00, 0x00, 0x3F,                         // 0.5f
	0x00, 0x00,                                     //
};
} // namespace

// ---------------------------------------------------------------------------------
// Key/value lines
// ---------------------------------------------------------------------------------
TEST(RegistrySimple, ReadsKeysAndCutsValuesAtASecondEquals)
{
	// Seven lines give four children: the blank line and the one with an empty key add none. Keys
	// are turned to upper case while values keep theirs, and spaces around the equals sign stay,
	// hence "NAME " and " x". Both CR LF and a bare LF end a line.
	spCRegistry spReg = ReadSimpleText("path=c:\\a=b\r\nName = x\r\n\r\n=skipped\r\nnoequals\nLower=KeepCase\r\n");
	ASSERT_EQ(spReg->GetNumChildren(), 4);
	EXPECT_STREQ(spReg->GetValue("PATH").Str(), "c:\\a");
	EXPECT_STREQ(spReg->GetName(1).Str(), "NAME ");
	EXPECT_STREQ(spReg->GetValue(1).Str(), " x");
	EXPECT_STREQ(spReg->GetName(2).Str(), "NOEQUALS");
	EXPECT_STREQ(spReg->GetValue(2).Str(), "");
	EXPECT_STREQ(spReg->GetValue("LOWER").Str(), "KeepCase");
}

TEST(RegistrySimple, LaterValueWinsAndBackslashKeysArePaths)
{
	spCRegistry spReg = ReadSimpleText("A=1\r\nA=2\r\nX\\Y=3\r\n");
	// The second A overwrites the first instead of adding a sibling, and X\Y becomes a child Y
	// below X, so the root holds just A and X.
	ASSERT_EQ(spReg->GetNumChildren(), 2);
	EXPECT_EQ(spReg->GetValuei("A"), 2);
	EXPECT_EQ(spReg->GetValuei("X\\Y"), 3);
}

TEST(RegistrySimple, WritesOneCrLfLinePerDirectChild)
{
	spCRegistry spReg = new CRegistry_Dynamic;
	spReg->AddKeyi("A", 5);
	spReg->AddKeyf("B", 0.5f);
	// This creates C without a value of its own, so its line is "C=" and the text of the
	// grandchild is lost.
	spReg->AddKey("C\\GRANDCHILD", "not written");
	TList_Vector<uint8> lBytes;
	CCFile File;
	File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	spReg->WriteSimple(&File);
	File.Close();
	std::vector<uint8> l = BytesOf(lBytes);
	EXPECT_EQ(std::string(l.begin(), l.end()), "A=5\r\nB=0.500000\r\nC=\r\n");
}

TEST(RegistrySimple, FileWriteReplacesTheOldFileAndLeavesNoTemporary)
{
	NTestSupport::CTempFolder Folder;
	std::string Path = Folder.File("Environment.cfg");
	// The old content is longer than the new, so a write that failed to shorten the file would
	// leave a visible tail.
	NTestSupport::WriteFile(Path, "OLD=1\r\nLONGER=old content that is longer\r\n");
	spCRegistry spReg = new CRegistry_Dynamic;
	spReg->AddKey("ENV\\NEW", "2");
	// The children of ENV are written, not ENV itself, so the line reads NEW=2 without a path.
	spReg->WriteRegistryDir("ENV", Path.c_str());
	EXPECT_EQ(NTestSupport::ReadFile(Path), "NEW=2\r\n");
	EXPECT_FALSE(std::ifstream(Path + ".tmp").good());

	// A write that cannot happen keeps the old file.
	EXPECT_NE(MessageOf([&] { spReg->WriteSimple(CStr(Folder.File("missing/dir/x.cfg").c_str())); }), "");

	spCRegistry spBack = new CRegistry_Dynamic;
	spBack->ReadRegistryDir("OPT", Path.c_str());
	EXPECT_STREQ(spBack->GetValue("OPT\\NEW").Str(), "2");
	// The same from an open file, into a path that is created on the way.
	{
		CCFile File;
		File.Open(CStr(Path.c_str()), FILEMODE_READ);
		spBack->ReadRegistryDir("GAME\\OPT", &File);
		File.Close();
	}
	EXPECT_STREQ(spBack->GetValue("GAME\\OPT\\NEW").Str(), "2");
	// A missing directory writes nothing.
	spReg->WriteRegistryDir("NOPE", Folder.File("nope.cfg").c_str());
	EXPECT_FALSE(std::ifstream(Folder.File("nope.cfg")).good());

	// A target that cannot be replaced (a folder) fails and leaves no temporary behind.
	std::string Blocked = Folder.File("blocked.cfg");
	NTestSupport::WriteFile(Blocked + "/inner", "x");
	EXPECT_NE(MessageOf([&] { spReg->WriteSimple(CStr(Blocked.c_str())); }), "");
	EXPECT_FALSE(std::ifstream(Blocked + ".tmp").good());
}

TEST(RegistrySimple, FilesOnTheRAMVolumeAreWrittenAndReadBack)
{
	spCRegistry spReg = new CRegistry_Dynamic;
	spReg->AddKey("A", "1");
	spReg->AddKey("B", "two");
	spReg->WriteSimple(CStr("RAM:regsimple_ram.cfg"));

	spCRegistry spBack = new CRegistry_Dynamic;
	spBack->ReadSimple(CStr("RAM:regsimple_ram.cfg"));
	ASSERT_EQ(spBack->GetNumChildren(), 2);
	EXPECT_STREQ(spBack->GetValue("A").Str(), "1");
	EXPECT_STREQ(spBack->GetValue("B").Str(), "two");
	// The RAM file is not in a temporary folder that cleans up after itself, so it is deleted by
	// hand.
	CDiskUtil::DelFile("RAM:regsimple_ram.cfg");
}

// ---------------------------------------------------------------------------------
// Binary node records
// ---------------------------------------------------------------------------------
TEST(RegistryBinary, ThreeNodeRecordGoldenBytes)
{
	spCRegistry spRoot = MakeThreeNodes();
	EXPECT_EQ(WriteBinary(spRoot), c_ThreeNodes);

	CRegistry_Dynamic Back;
	// Reading starts from the fixed bytes rather than from the writer's output, so matching
	// mistakes in writer and reader cannot cancel out.
	ReadBinary(&Back, c_ThreeNodes);
	EXPECT_EQ(Back.GetFlagWord(), 0x0180);
	EXPECT_STREQ(Back.GetThisName().Str(), "R");
	EXPECT_STREQ(Back.GetThisValue().Str(), "v");
	ASSERT_EQ(Back.GetNumChildren(), 2);
	EXPECT_EQ(Back.GetChild(0)->GetType(), REGISTRY_TYPE_INT32);
	EXPECT_EQ(Back.GetValuei("A"), 5);
	EXPECT_EQ(Back.GetChild(1)->GetType(), REGISTRY_TYPE_FP32);
	// The text-valid bit is dropped on reading.
	EXPECT_EQ(dynamic_cast<const CRegistry_Dynamic*>(Back.GetChild(1))->GetFlagWord(), 0x0280);
	// The record holds only the four bytes of the float, so this text has to be made from the
	// number.
	EXPECT_STREQ(Back.GetValue("B").Str(), "0.500000");
}

TEST(RegistryBinary, FloatReadCachesTruncatedInteger)
{
	// Both signs are needed to tell truncation from other conversions: -2.7 must give -2, where
	// rounding down would give -3.
	for (fp32 f : {2.7f, -2.7f})
	{
		spCRegistry spReg = new CRegistry_Dynamic;
		spReg->AddKeyf("F", f);
		CRegistry_Dynamic Back;
		ReadBinary(&Back, WriteBinary(spReg));
		EXPECT_EQ(Back.GetValuei("F"), int(f));
	}
}

TEST(RegistryBinary, EveryTruncationRaises)
{
	// Covers lengths 0 to 57. A cut between records must fail too: at 22 bytes the root is
	// complete, but its count still asks for two children.
	for (size_t n = 0; n < c_ThreeNodes.size(); n++)
	{
		CRegistry_Dynamic Back;
		std::vector<uint8> l(c_ThreeNodes.begin(), c_ThreeNodes.begin() + n);
		EXPECT_NE(MessageOf([&] { ReadBinary(&Back, l); }), "") << n;
	}
}

TEST(RegistryBinary, ForgedRecordsAreRefused)
{
	// An integer record with an empty name and the value 7, ending just before the child count
	// that each tail supplies. The empty name is why the expected messages end after "Key ".
	std::vector<uint8> Base = {0, 0, 3, 0, 0, 0, 0, 0, 7, 0, 0, 0};
	struct SCase
	{
		const char* m_pName;
		std::vector<uint8> m_Tail;
		const char* m_pMessage;
	};
	const SCase lCases[] = {
		{"negative count", {0xff, 0xff}, "Negative child count. -1, Key "},
		{"count beyond data", {0xff, 0x7f}, "Child count larger than the data left. 32767, Key "},
		// Two records of the smallest size (14 bytes: empty name and value) need 28.
		{"one byte short of two records", {0x02, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
			"Child count larger than the data left. 2, Key "},
	};
	for (const SCase& Case : lCases)
	{
		std::vector<uint8> l = Base;
		l.insert(l.end(), Case.m_Tail.begin(), Case.m_Tail.end());
		CRegistry_Dynamic Back;
		EXPECT_EQ(MessageOf([&] { ReadBinary(&Back, l); }), Case.m_pMessage) << Case.m_pName;
	}

	// The record stops after its name. The name is read before the type is refused, so the message
	// can include K.
	std::vector<uint8> BadType = {0, 0, 5, 0, 1, 0, 0, 0, 'K', ' ', ' ', ' '};
	CRegistry_Dynamic Back;
	EXPECT_EQ(MessageOf([&] { ReadBinary(&Back, BadType); }), "Unknown data-type. 5, Key K");

	// A chain of records one below the other, deeper than the limit.
	std::vector<uint8> Deep;
	// The last record lies at depth REGISTRY_MAXDEPTH + 1, counting the root as 0. It has to be
	// present, otherwise its parent would fail for lack of data before the depth limit is reached.
	for (int i = 0; i < REGISTRY_MAXDEPTH + 2; i++)
		Deep.insert(Deep.end(), {0, 0, 3, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0});
	EXPECT_NE(MessageOf([&] { ReadBinary(&Back, Deep); }).find("nested deeper"), std::string::npos);
}

TEST(RegistryBinary, NestingLimitIsTheSameForWriteAndRead)
{
	CRegistry_Dynamic Back;
	// The argument counts levels below the root, so this chain has REGISTRY_MAXDEPTH + 1 nodes and
	// is the deepest one accepted.
	ReadBinary(&Back, WriteBinary(RegistryChain(REGISTRY_MAXDEPTH)));
	EXPECT_EQ(Back.GetNumNodes_r(), REGISTRY_MAXDEPTH + 1);
	EXPECT_NE(MessageOf([&] { WriteBinary(RegistryChain(REGISTRY_MAXDEPTH + 1)); }).find("nested deeper than 1024 levels"), std::string::npos);
}

TEST(RegistryBinary, WriterRefusesWhatCannotBeStored)
{
	spCRegistry spData = new CRegistry_Dynamic;
	const uint8 Bytes[2] = {1, 2};
	spData->AddKeyd("D", Bytes, 2);
	EXPECT_EQ(MessageOf([&] { WriteBinary(spData); }), "Unknown data-type. 5");

	spCRegistry spWide = new CRegistry_Dynamic;
	// One more than 32767, the largest signed 16-bit count. Stored in two bytes it would read back
	// as -32768.
	spWide->SetNumChildren(32768);
	EXPECT_NE(MessageOf([&] { WriteBinary(spWide); }).find("Too many children"), std::string::npos);
}

TEST(RegistryBinary, DataFileEntryRoundTrip)
{
	NTestSupport::CTempFolder Folder;
	std::string Path = Folder.File("reg.xrb");
	spCRegistry spRoot = MakeThreeNodes();
	spRoot->Write(Path.c_str());

	CRegistry_Dynamic Back;
	Back.Read(Path.c_str());
	EXPECT_TRUE(Back == *spRoot);

	// The entry's user words are both 0; reading an entry, found or not, leaves the data
	// file where it was, so the entry can be read again.
	{
		CDataFile DFile;
		DFile.Open(Path.c_str());
		ASSERT_TRUE(DFile.GetNext("REGISTRY"));
		EXPECT_EQ(DFile.GetUserData(), 0);
		EXPECT_EQ(DFile.GetUserData2(), 0);
		DFile.Close();

		DFile.Open(Path.c_str());
		CRegistry_Dynamic Again;
		// The failed search comes first on purpose: if it moved the file position, the reads after
		// it would show that.
		EXPECT_FALSE(Again.Read(&DFile, "MISSING"));
		EXPECT_TRUE(Again.Read(&DFile, "REGISTRY"));
		EXPECT_TRUE(Again.Read(&DFile, "REGISTRY"));
		EXPECT_TRUE(Again == *spRoot);
		DFile.Close();
	}

	// A data file without the entry leaves the node unchanged.
	std::string Other = Folder.File("other.xdf");
	{
		CDataFile DFile;
		DFile.Create(Other.c_str());
		DFile.BeginEntry("SOMETHING");
		DFile.EndEntry(0, 0);
		DFile.Close();
	}
	CRegistry_Dynamic Untouched;
	// The node gets a name beforehand so that a read which cleared or replaced it would be
	// noticed.
	Untouched.SetThisKey("KEEP", "me");
	Untouched.Read(Other.c_str());
	EXPECT_STREQ(Untouched.GetThisName().Str(), "KEEP");
	EXPECT_EQ(Untouched.GetNumChildren(), 0);
}
