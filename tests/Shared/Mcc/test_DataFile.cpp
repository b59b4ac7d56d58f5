// The tagged data file: golden bytes of both write arrangements, reading back trees of
// version 2 and a hand-made version-1 file, the name and stack limits, the mode
// errors, and corrupt files (cycles, stray offsets, unterminated names, truncations,
// deep nesting) that must raise "Not a valid datafile." without hanging or crashing.
#include "MDataFile.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MFile_Streams.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
typedef std::vector<uint8> CBytes;

void PutLE(CBytes& _b, size_t _Off, int32 _v)
{
	if (_b.size() < _Off + 4)
		_b.resize(_Off + 4);
	for (int i = 0; i < 4; i++)
		_b[_Off + i] = uint8(uint32(_v) >> (8 * i));
}

int32 GetLE(const CBytes& _b, size_t _Off)
{
	uint32 v = 0;
	for (int i = 0; i < 4; i++)
		v |= uint32(_b.at(_Off + i)) << (8 * i);
	return int32(v);
}

// Appends a 48-byte version-2 record.
void PutRecord2(CBytes& _b, const char* _pName, int32 _Next, int32 _Child, int32 _Data, int32 _Size, int32 _User,
	int32 _User2)
{
	size_t Off = _b.size();
	_b.resize(Off + 48, 0);
	memcpy(&_b[Off], _pName, strlen(_pName));
	PutLE(_b, Off + 24, _Next);
	PutLE(_b, Off + 28, _Child);
	PutLE(_b, Off + 32, _Data);
	PutLE(_b, Off + 36, _Size);
	PutLE(_b, Off + 40, _User);
	PutLE(_b, Off + 44, _User2);
}

// Appends a 32-byte version-1 record followed by _Size data bytes (counting up from _First).
void PutRecord1(CBytes& _b, const char* _pName, int32 _Next, int32 _Child, int32 _Size, int32 _User, uint8 _First = 0)
{
	size_t Off = _b.size();
	_b.resize(Off + 32, 0);
	memcpy(&_b[Off], _pName, strlen(_pName));
	PutLE(_b, Off + 16, _Next);
	PutLE(_b, Off + 20, _Child);
	PutLE(_b, Off + 24, _Size);
	PutLE(_b, Off + 28, _User);
	for (int i = 0; i < _Size; i++)
		_b.push_back(uint8(_First + i));
}

// Writes a data file in _Version through a memory file and returns its bytes.
CBytes WriteDataFile(int _Version, const std::function<void(CDataFile&)>& _Build)
{
	TList_Vector<uint8> lBytes;
	lBytes.Init();
	TPtr<CCFile> spFile(new CCFile);
	spFile->Open(lBytes, FILEMODE_READ | FILEMODE_WRITE | FILEMODE_BINARY);
	{
		CDataFile DF;
		DF.Create(spFile, _Version);
		_Build(DF);
		DF.Close();
	}
	return CBytes(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}

void WriteBytes(CDataFile& _DF, const char* _pName, int _Size, uint8 _First, int32 _User, int32 _User2)
{
	_DF.BeginEntry(_pName);
	for (int i = 0; i < _Size; i++)
		_DF.GetFile()->Write(uint8(_First + i));
	_DF.EndEntry(_User, _User2);
}

void PutRAM(const char* _pName, const CBytes& _b)
{
	CCFile File;
	File.Open(_pName, FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
	if (!_b.empty())
		File.Write(_b.data(), mint(_b.size()));
	File.Close();
}

CBytes EntryBytes(CDataFile& _DF)
{
	TList_Vector<uint8> l = _DF.ReadEntry();
	return CBytes(l.GetBasePtr(), l.GetBasePtr() + l.Len());
}

CBytes Count(int _Size, uint8 _First)
{
	CBytes b;
	for (int i = 0; i < _Size; i++)
		b.push_back(uint8(_First + i));
	return b;
}

// A tree with data at every level, the last node in every order holding data.
void BuildSample(CDataFile& _DF)
{
	WriteBytes(_DF, "First", 5, 10, 1, 2);
	WriteBytes(_DF, "Parent", 3, 20, 3, 4);
	_DF.BeginSubDir();
	WriteBytes(_DF, "ChildA", 4, 30, 5, 6);
	WriteBytes(_DF, "ChildB", 0, 0, 7, 8);
	_DF.BeginSubDir();
	WriteBytes(_DF, "GrandChild", 6, 40, 9, 10);
	_DF.EndSubDir();
	_DF.EndSubDir();
	WriteBytes(_DF, "Last", 2, 50, 11, 12);
}

// Version-1 fixture: header, "A" (3 bytes) with a sub-directory holding "B" (2 bytes),
// then "C" (1 byte).
CBytes MakeV1()
{
	CBytes b;
	PutRecord1(b, "ULV DATAFILE1.0", 32, 0, 0, 0);   // 0
	PutRecord1(b, "A", 134, 67, 3, 77, 1);           // 32, data 64..66
	PutRecord1(b, "DIRECTORYHEADER", 99, 0, 0, 0);   // 67
	PutRecord1(b, "B", 0, 0, 3, 88, 5);              // 99, data 131..133
	PutRecord1(b, "C", 0, 0, 1, 99, 9);              // 134
	return b;
}

std::string OpenError(const CBytes& _b, const char* _pName = "RAM:df_bad")
{
	PutRAM(_pName, _b);
	try
	{
		CDataFile DF;
		DF.Open(_pName);
		// A reader that opened must still be walkable to the end of every list.
		for (int i = 0; i < 100000 && *DF.GetNext(); i++)
			;
		return "opened";
	}
	catch (CCException& e)
	{
		return e.GetMessage();
	}
}
} // namespace

TEST(DataFile, GoldenInMemoryMode)
{
	CBytes b = WriteDataFile(3, [](CDataFile& DF) { WriteBytes(DF, "A", 10, 100, 7, 8); });
	CBytes Expect;
	PutRecord2(Expect, "ULV DATAFILE2.0", 48, 0, 96, 0, 0, 0);
	PutRecord2(Expect, "A", 0, 0, 96, 10, 7, 8);
	CBytes Data = Count(10, 100);
	Expect.insert(Expect.end(), Data.begin(), Data.end());
	ASSERT_EQ(b.size(), 106u);
	EXPECT_EQ(b, Expect);
}

TEST(DataFile, GoldenStreamedMode)
{
	CBytes b = WriteDataFile(2, [](CDataFile& DF) { WriteBytes(DF, "A", 10, 100, 7, 8); });
	CBytes Expect;
	PutRecord2(Expect, "ULV DATAFILE2.0", 58, 0, 0, 0, 0, 0);
	CBytes Data = Count(10, 100);
	Expect.insert(Expect.end(), Data.begin(), Data.end());
	PutRecord2(Expect, "A", 0, 0, 48, 10, 7, 8);
	ASSERT_EQ(b.size(), 106u);
	EXPECT_EQ(b, Expect);
}

TEST(DataFile, SubDirectoryRecordOrder)
{
	auto Build = [](CDataFile& DF) {
		WriteBytes(DF, "A", 2, 1, 0, 0);
		DF.BeginSubDir();
		WriteBytes(DF, "B", 3, 5, 0, 0);
		DF.EndSubDir();
	};
	// In memory: header, A, DIRECTORYHEADER, B, then the data with running offsets.
	CBytes b = WriteDataFile(3, Build);
	CBytes Expect;
	PutRecord2(Expect, "ULV DATAFILE2.0", 48, 0, 192, 0, 0, 0);
	PutRecord2(Expect, "A", 0, 96, 192, 2, 0, 0);
	PutRecord2(Expect, "DIRECTORYHEADER", 144, 0, 194, 0, 0, 0);
	PutRecord2(Expect, "B", 0, 0, 194, 3, 0, 0);
	for (uint8 v : {1, 2, 5, 6, 7})
		Expect.push_back(v);
	EXPECT_EQ(b, Expect);

	// Streamed: data of A and B, then the records in the same order.
	b = WriteDataFile(2, Build);
	Expect.clear();
	PutRecord2(Expect, "ULV DATAFILE2.0", 53, 0, 0, 0, 0, 0);
	for (uint8 v : {1, 2, 5, 6, 7})
		Expect.push_back(v);
	PutRecord2(Expect, "A", 0, 101, 48, 2, 0, 0);
	PutRecord2(Expect, "DIRECTORYHEADER", 149, 0, 0, 0, 0, 0);
	PutRecord2(Expect, "B", 0, 0, 50, 3, 0, 0);
	EXPECT_EQ(b, Expect);
}

TEST(DataFile, EmptyEntriesAndEmptyFiles)
{
	// An empty entry in memory mode gets the running offset with size 0.
	CBytes b = WriteDataFile(3, [](CDataFile& DF) {
		WriteBytes(DF, "E", 0, 0, 1, 1);
		WriteBytes(DF, "F", 4, 0, 2, 2);
	});
	ASSERT_EQ(b.size(), 148u);
	EXPECT_EQ(GetLE(b, 48 + 32), 144);
	EXPECT_EQ(GetLE(b, 48 + 36), 0);
	EXPECT_EQ(GetLE(b, 96 + 32), 144);
	EXPECT_EQ(GetLE(b, 96 + 36), 4);

	// No entry at all: the streamed file is only the header, next 0.
	b = WriteDataFile(2, [](CDataFile&) {});
	ASSERT_EQ(b.size(), 48u);
	EXPECT_EQ(GetLE(b, 24), 0);
	b = WriteDataFile(3, [](CDataFile&) {});
	ASSERT_EQ(b.size(), 48u);
	EXPECT_EQ(GetLE(b, 32), 48);
}

TEST(DataFile, CreateByNameWritesWhatAHandleWrites)
{
	// Both written versions, over a longer file of the same name: the file is emptied
	// first and then holds exactly the bytes a writer over a handle produces.
	for (int Version : {2, 3})
	{
		SCOPED_TRACE(Version);
		PutRAM("RAM:df_named", CBytes(4000, 0xEE));
		{
			CDataFile DF;
			DF.Create(CStr("RAM:df_named"), Version, COMPRESSTYPE_NONE, COMPRESSLEVEL_NORMAL);
			BuildSample(DF);
			DF.Close();
		}
		CCFile File;
		File.Open("RAM:df_named", FILEMODE_READ | FILEMODE_BINARY);
		CBytes b(size_t(File.Length()));
		if (!b.empty())
			File.Read(b.data(), mint(b.size()));
		File.Close();
		EXPECT_EQ(b, WriteDataFile(Version, BuildSample));
	}
}

TEST(DataFile, WriteReplacingKeepsTheOldFileWhenTheWriteFails)
{
	NTestSupport::CTempFolder Tmp;
	const std::string Name = Tmp / "replace.xw";
	NTestSupport::WriteFile(Name, "old");
	EXPECT_THROW(CDataFile::WriteReplacing(Name.c_str(), "Test",
					 [](CDataFile& DF) {
						 WriteBytes(DF, "A", 4, 0, 0, 0);
						 DF.EndSubDir(); // "No parent."
					 }),
		CCException);
	EXPECT_EQ(NTestSupport::ReadFile(Name), "old");
	EXPECT_FALSE(CDiskUtil::FileExists((Name + ".tmp").c_str()));

	CDataFile::WriteReplacing(Name.c_str(), "Test", BuildSample);
	EXPECT_FALSE(CDiskUtil::FileExists((Name + ".tmp").c_str()));
	std::string Data = NTestSupport::ReadFile(Name);
	EXPECT_EQ(CBytes(Data.begin(), Data.end()), WriteDataFile(3, BuildSample));
}

TEST(DataFile, ReadsBackBothArrangements)
{
	for (int Version : {2, 3})
	{
		SCOPED_TRACE(Version);
		PutRAM("RAM:df_sample", WriteDataFile(Version, BuildSample));
		CDataFile DF;
		DF.Open("RAM:df_sample");
		EXPECT_EQ(DF.GetVersion(), 3);
		EXPECT_EQ(DF.GetFile()->Pos(), 0); // opening reads the tree, then returns to the start
		EXPECT_STREQ(DF.GetNext(), "ULV DATAFILE2.0");
		EXPECT_STREQ(DF.GetNext(), "First");
		// Its record follows the header in memory mode, and all 20 data bytes when streamed.
		EXPECT_EQ(DF.GetEntryDataFileOffset(), Version == 3 ? 48u : 68u);
		EXPECT_EQ(DF.GetEntryPos(), 0);
		EXPECT_EQ(DF.GetEntrySize(), 5);
		EXPECT_EQ(DF.GetUserData(), 1);
		EXPECT_EQ(DF.GetUserData2(), 2);
		EXPECT_EQ(EntryBytes(DF), Count(5, 10));
		EXPECT_EQ(DF.GetEntryPos(), 5);
		EXPECT_FALSE(DF.HasSubDir());
		EXPECT_FALSE(DF.GetSubDir());
		EXPECT_EQ(DF.GetEntryPos(), 5); // nothing moved

		EXPECT_TRUE(DF.GetNext("parent")); // any letter case
		EXPECT_TRUE(DF.HasSubDir());
		uint32 ParentRecord = DF.GetEntryDataFileOffset();
		ASSERT_TRUE(DF.GetSubDir());
		EXPECT_STREQ(DF.GetNext(), "ChildA");
		EXPECT_EQ(EntryBytes(DF), Count(4, 30));
		EXPECT_STREQ(DF.GetNext(), "ChildB");
		EXPECT_EQ(DF.GetEntrySize(), 0);
		EXPECT_EQ(DF.GetUserData2(), 8);
		ASSERT_TRUE(DF.GetSubDir());
		EXPECT_STREQ(DF.GetNext(), "GrandChild");
		EXPECT_EQ(EntryBytes(DF), Count(6, 40));
		EXPECT_STREQ(DF.GetNext(), "");
		EXPECT_STREQ(DF.GetNext(), ""); // stays at the end
		ASSERT_TRUE(DF.GetParent());
		ASSERT_TRUE(DF.GetParent());
		EXPECT_EQ(DF.GetEntryDataFileOffset(), ParentRecord);
		// Back at "Parent": the file is at its data and its size is current.
		EXPECT_EQ(DF.GetEntrySize(), 3);
		EXPECT_EQ(EntryBytes(DF), Count(3, 20));
		EXPECT_FALSE(DF.GetParent());

		// A name that does not occur leaves the last node current.
		EXPECT_FALSE(DF.GetNext("Missing"));
		EXPECT_EQ(DF.GetUserData(), 11);
		EXPECT_EQ(EntryBytes(DF), Count(2, 50));
		EXPECT_TRUE(DF.GetNext(""));
		DF.Close();
		EXPECT_THROW(DF.GetNext(), CCException);
	}
}

TEST(DataFile, ReadsTreeAtPositionOfHandle)
{
	// A tree written at position 7 of a file keeps absolute offsets and reads back there.
	TList_Vector<uint8> lBytes;
	lBytes.Init();
	TPtr<CCFile> spFile(new CCFile);
	spFile->Open(lBytes, FILEMODE_READ | FILEMODE_WRITE | FILEMODE_BINARY);
	spFile->Write("prefix!", mint(7));
	{
		CDataFile DF;
		DF.Create(spFile, 3);
		BuildSample(DF);
		DF.Close();
	}
	TPtr<CCFile> spRead(new CCFile);
	spRead->Open(lBytes, FILEMODE_READ | FILEMODE_BINARY);
	CDataFile DF;
	DF.Open(spRead, 7);
	EXPECT_STREQ(DF.GetNext(), "ULV DATAFILE2.0");
	EXPECT_TRUE(DF.GetNext("Last"));
	EXPECT_EQ(EntryBytes(DF), Count(2, 50));
}

TEST(DataFile, ReadsVersion1)
{
	PutRAM("RAM:df_v1", MakeV1());
	CDataFile DF;
	DF.Open("RAM:df_v1");
	EXPECT_EQ(DF.GetVersion(), 1);
	EXPECT_STREQ(DF.GetNext(), "ULV DATAFILE1.0");
	EXPECT_STREQ(DF.GetNext(), "A");
	EXPECT_EQ(DF.GetEntrySize(), 3);
	EXPECT_EQ(DF.GetUserData(), 77);
	EXPECT_EQ(DF.GetUserData2(), 0);
	EXPECT_EQ(DF.GetEntryPos(), 0);
	EXPECT_EQ(EntryBytes(DF), Count(3, 1));
	// Asking reads the record and puts the file back where it was, past the data.
	EXPECT_TRUE(DF.HasSubDir());
	EXPECT_EQ(DF.GetFile()->Pos(), 67);
	ASSERT_TRUE(DF.GetSubDir());
	EXPECT_STREQ(DF.GetNext(), "DIRECTORYHEADER"); // version 1 returns it
	EXPECT_STREQ(DF.GetNext(), "B");
	EXPECT_EQ(DF.GetUserData(), 88);
	EXPECT_EQ(EntryBytes(DF), Count(3, 5));
	EXPECT_STREQ(DF.GetNext(), "");
	EXPECT_FALSE(DF.GetSubDir());
	ASSERT_TRUE(DF.GetParent());
	EXPECT_EQ(DF.GetEntrySize(), 3);
	EXPECT_EQ(EntryBytes(DF), Count(3, 1));
	EXPECT_FALSE(DF.GetParent());
	EXPECT_TRUE(DF.GetNext("c"));
	EXPECT_EQ(EntryBytes(DF), Count(1, 9));
	// No sub-directory: the file stays past the data just read.
	EXPECT_FALSE(DF.GetSubDir());
	EXPECT_EQ(DF.GetFile()->Pos(), 167);
	EXPECT_FALSE(DF.GetNext("A"));
}

TEST(DataFile, EntryNameLengths)
{
	struct SCase
	{
		std::string m_Name;
		const char* m_pError; // null: accepted
	} lCases[] = {
		{"A", nullptr},
		{std::string(23, 'n'), nullptr},
		{std::string(24, 'n'), "Invalid entry name: nnnnnnnnnnnnnnnnnnnnnnnn"},
		{"", "Empty node name not allowed."},
		{"100%s%n", nullptr}, // names are text, never a format
	};
	for (const SCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_Name);
		for (int Version : {2, 3})
		{
			CBytes b;
			std::string Error;
			try
			{
				b = WriteDataFile(Version, [&](CDataFile& DF) { WriteBytes(DF, Case.m_Name.c_str(), 1, 0, 0, 0); });
			}
			catch (CCException& e)
			{
				Error = e.GetMessage();
			}
			if (Case.m_pError)
				EXPECT_EQ(Error, Case.m_pError);
			else
			{
				ASSERT_EQ(Error, "");
				PutRAM("RAM:df_names", b);
				CDataFile DF;
				DF.Open("RAM:df_names");
				DF.GetNext();
				EXPECT_EQ(std::string(DF.GetNext()), Case.m_Name);
			}
		}
	}
}

TEST(DataFile, PositionStackLimitsAndRestore)
{
	PutRAM("RAM:df_stack", WriteDataFile(3, BuildSample));
	CDataFile DF;
	DF.Open("RAM:df_stack");
	try
	{
		DF.PopPosition();
		ADD_FAILURE();
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Stack empty.");
	}
	DF.GetNext("Parent");
	DF.PushPosition();
	DF.GetSubDir();
	DF.GetNext("ChildA");
	DF.PopPosition();
	// Back at "Parent" with the file at its data.
	EXPECT_EQ(DF.GetEntrySize(), 3);
	EXPECT_EQ(EntryBytes(DF), Count(3, 20));
	EXPECT_STREQ(DF.GetNext(), "Last");

	for (int i = 0; i < 15; i++)
		DF.PushPosition();
	try
	{
		DF.PushPosition();
		ADD_FAILURE();
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Stack full.");
	}
}

TEST(DataFile, ModeErrors)
{
	CDataFile DF;
	struct SCase
	{
		const char* m_pWhat;
		std::function<void()> m_Call;
		const char* m_pMessage;
	} lCases[] = {
		{"GetNext", [&] { DF.GetNext(); }, "Not in read-mode."},
		{"GetNext name", [&] { DF.GetNext("x"); }, "Not in read-mode."},
		{"GetSubDir", [&] { DF.GetSubDir(); }, "Not in read-mode."},
		{"GetParent", [&] { DF.GetParent(); }, "Not in read-mode."},
		{"HasSubDir", [&] { DF.HasSubDir(); }, "Not in read-mode."},
		{"ReadEntry", [&] { DF.ReadEntry(); }, "Not in read-mode."},
		{"GetDirectory", [&] { DF.GetDirectory("x"); }, "Not in read-mode."},
		{"BeginEntry", [&] { DF.BeginEntry("x"); }, "Not in write-mode."},
		{"EndEntry", [&] { DF.EndEntry(0, 0); }, "Not in write-mode."},
		{"BeginSubDir", [&] { DF.BeginSubDir(); }, "Not in write-mode."},
		{"EndSubDir", [&] { DF.EndSubDir(); }, "Not in write-mode."},
		{"GetFile", [&] { DF.GetFile(); }, "No file."},
		{"GetEntryPos", [&] { DF.GetEntryPos(); }, "No file."},
		{"Create v4", [&] { DF.Create(TPtr<CCFile>(new CCFile), 4); }, "Invalid version."},
		{"Create v1", [&] { DF.Create(CStr("RAM:df_never"), 1); }, "Invalid version."},
	};
	for (const SCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pWhat);
		try
		{
			Case.m_Call();
			ADD_FAILURE() << "no exception";
		}
		catch (CCException& e)
		{
			EXPECT_STREQ(e.GetMessage(), Case.m_pMessage);
		}
	}
	DF.Close(); // closing a closed data file is harmless

	// While writing: EndSubDir at the top and GetDirectory.
	TList_Vector<uint8> lBytes;
	TPtr<CCFile> spFile(new CCFile);
	spFile->Open(lBytes, FILEMODE_READ | FILEMODE_WRITE | FILEMODE_BINARY);
	CDataFile W;
	W.Create(spFile, 3);
	try
	{
		W.EndSubDir();
		ADD_FAILURE();
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "No parent.");
		EXPECT_STREQ(e.GetFunction(), "class CDataFile::EndSubDir");
	}
	EXPECT_THROW(W.GetNext(), CCException);

	// Reading: GetDirectory is not provided.
	PutRAM("RAM:df_modes", WriteDataFile(3, BuildSample));
	CDataFile R;
	R.Open("RAM:df_modes");
	try
	{
		R.GetDirectory("x");
		ADD_FAILURE();
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Not implemented.");
	}
	EXPECT_THROW(R.BeginEntry("x"), CCException);
}

TEST(DataFile, InMemoryEntryHandle)
{
	TList_Vector<uint8> lBytes;
	TPtr<CCFile> spFile(new CCFile);
	spFile->Open(lBytes, FILEMODE_READ | FILEMODE_WRITE | FILEMODE_BINARY);
	CDataFile DF;
	DF.Create(spFile, 3);
	EXPECT_EQ(DF.GetEntryPos(), 0);
	DF.BeginEntry("X");
	DF.GetFile()->Write("abcde", mint(5));
	EXPECT_EQ(DF.GetEntryPos(), 5);
	try
	{
		DF.GetFile()->Pos();
		ADD_FAILURE();
	}
	catch (CCException& e)
	{
		EXPECT_STREQ(e.GetMessage(), "Invalid operation.");
	}
	DF.EndEntry(0, 0);
	DF.BeginEntry("Y");
	EXPECT_EQ(DF.GetEntryPos(), 0);
	DF.EndEntry(0, 0);
	DF.Close();
	ASSERT_EQ(lBytes.Len(), 48 * 3 + 5);
	EXPECT_EQ(memcmp(lBytes.GetBasePtr() + 144, "abcde", 5), 0);
}

TEST(DataFile, DestroyWithoutCloseLeavesNoTree)
{
	TList_Vector<uint8> lBytes;
	TPtr<CCFile> spFile(new CCFile);
	spFile->Open(lBytes, FILEMODE_READ | FILEMODE_WRITE | FILEMODE_BINARY);
	{
		CDataFile DF;
		DF.Create(spFile, 2);
		WriteBytes(DF, "A", 4, 0, 0, 0);
	}
	// Only the placeholder header (next 0) and the data.
	ASSERT_EQ(spFile->Length(), 52);
	spFile->Seek(24);
	int32 Next = -1;
	spFile->ReadLE(Next);
	EXPECT_EQ(Next, 0);
}

TEST(DataFile, LongListsAndDeepTreesRelease)
{
	// A long sibling list written and read back, then released: no nested destructors.
	CBytes b = WriteDataFile(3, [](CDataFile& DF) {
		for (int i = 0; i < 20000; i++)
		{
			DF.BeginEntry("e");
			DF.EndEntry(i, 0);
		}
	});
	PutRAM("RAM:df_long", b);
	{
		CDataFile DF;
		DF.Open("RAM:df_long");
		int n = 0;
		while (*DF.GetNext())
			n++;
		EXPECT_EQ(n, 20001);
	}
	// A hand-made file 20000 sub-directories deep reads and releases without recursion.
	const int Depth = 20000;
	CBytes Deep;
	for (int i = 0; i < Depth; i++)
		PutRecord2(Deep, i ? "DIRECTORYHEADER" : "ULV DATAFILE2.0", 0, i + 1 < Depth ? 48 * (i + 1) : 0, 0, 0, 0, 0);
	PutRAM("RAM:df_deep", Deep);
	CDataFile DF;
	DF.Open("RAM:df_deep");
	DF.GetNext();
	int Levels = 0;
	while (DF.GetSubDir())
		Levels++;
	EXPECT_EQ(Levels, Depth - 1);
	DF.Close();
}

TEST(DataFile, CorruptFilesAreRefused)
{
	const char* pInvalid = "Not a valid datafile. (RAM:df_bad)";
	CBytes Good = WriteDataFile(3, BuildSample);
	ASSERT_EQ(OpenError(Good), "opened");
	ASSERT_EQ(OpenError(MakeV1()), "opened");

	struct SCase
	{
		const char* m_pWhat;
		std::function<void(CBytes&)> m_Damage;
	} lCases[] = {
		{"wrong magic", [](CBytes& b) { b[3] = 'x'; }},
		{"next points at itself", [](CBytes& b) { PutLE(b, 48 + 24, 48); }},
		{"next points back at an earlier sibling", [](CBytes& b) { PutLE(b, 96 + 24, 48); }},
		{"child points at its own record", [](CBytes& b) { PutLE(b, 96 + 28, 96); }},
		{"grandchild points at an ancestor", [](CBytes& b) { PutLE(b, 336 + 28, 96); }},
		{"next outside the file", [](CBytes& b) { PutLE(b, 48 + 24, int32(b.size())); }},
		{"next negative", [](CBytes& b) { PutLE(b, 48 + 24, -48); }},
		{"record running past the end", [](CBytes& b) { PutLE(b, 48 + 24, int32(b.size()) - 47); }},
		{"data outside the file", [](CBytes& b) { PutLE(b, 48 + 32, int32(b.size())); }},
		{"data size too large", [](CBytes& b) { PutLE(b, 48 + 36, 0x7fffffff); }},
		{"negative data size", [](CBytes& b) { PutLE(b, 48 + 36, -1); }},
		{"name without terminator", [](CBytes& b) { memset(&b[48], 'N', 24); }},
		{"one byte", [](CBytes& b) { b.resize(1); }},
		{"header only partly there", [](CBytes& b) { b.resize(40); }},
	};
	for (const SCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pWhat);
		CBytes b = Good;
		Case.m_Damage(b);
		EXPECT_EQ(OpenError(b), pInvalid);
	}

	struct SCase1
	{
		const char* m_pWhat;
		std::function<void(CBytes&)> m_Damage;
	} lCases1[] = {
		{"v1 sibling cycle", [](CBytes& b) { PutLE(b, 134 + 16, 32); }},
		{"v1 child is its own parent", [](CBytes& b) { PutLE(b, 99 + 20, 32); }},
		{"v1 next outside", [](CBytes& b) { PutLE(b, 134 + 16, 4000); }},
		{"v1 data past the end", [](CBytes& b) { PutLE(b, 134 + 24, 2); }},
		{"v1 unterminated name", [](CBytes& b) { memset(&b[99], 'B', 16); }},
	};
	for (const SCase1& Case : lCases1)
	{
		SCOPED_TRACE(Case.m_pWhat);
		CBytes b = MakeV1();
		Case.m_Damage(b);
		EXPECT_EQ(OpenError(b), pInvalid);
	}
}

TEST(DataFile, Version1NestingIsBounded)
{
	// A chain of sub-directories: header, then N levels of "D" entries each owning the
	// next. 32 levels are read; 33 are refused.
	auto Make = [](int _Levels) {
		CBytes b;
		PutRecord1(b, "ULV DATAFILE1.0", 32, 0, 0, 0);
		for (int i = 0; i < _Levels; i++)
			PutRecord1(b, "D", 0, 32 * (i + 2), 0, 0);
		PutRecord1(b, "DIRECTORYHEADER", 0, 0, 0, 0);
		return b;
	};
	PutRAM("RAM:df_nest", Make(32));
	CDataFile DF;
	DF.Open("RAM:df_nest");
	DF.GetNext();
	int Levels = 0;
	while (*DF.GetNext() && DF.GetSubDir())
		Levels++;
	EXPECT_EQ(Levels, 32);
	EXPECT_EQ(OpenError(Make(33)), "Not a valid datafile. (RAM:df_bad)");
}

TEST(DataFile, EveryTruncationIsRefused)
{
	struct SCase
	{
		const char* m_pWhat;
		CBytes m_Bytes;
	} lCases[] = {
		{"in memory", WriteDataFile(3, BuildSample)},
		{"streamed", WriteDataFile(2, BuildSample)},
		{"version 1", MakeV1()},
	};
	for (const SCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pWhat);
		ASSERT_EQ(OpenError(Case.m_Bytes), "opened");
		// (A RAM file of no bytes does not exist: length 0 is covered by the handle form.)
		for (size_t n = 1; n < Case.m_Bytes.size(); n++)
		{
			CBytes b(Case.m_Bytes.begin(), Case.m_Bytes.begin() + n);
			ASSERT_EQ(OpenError(b), "Not a valid datafile. (RAM:df_bad)") << "length " << n;
		}
	}
	// The handle form over an empty memory file, and a header position past the end.
	for (int Position : {0, 7, -1})
	{
		TList_Vector<uint8> lEmpty;
		TPtr<CCFile> spFile(new CCFile);
		spFile->Open(lEmpty, FILEMODE_READ | FILEMODE_BINARY);
		CDataFile DF;
		try
		{
			DF.Open(spFile, Position);
			ADD_FAILURE();
		}
		catch (CCException& e)
		{
			EXPECT_STREQ(e.GetMessage(), "Not a valid datafile. ()");
		}
		EXPECT_THROW(DF.GetNext(), CCException);
	}
}
