// File services: open modes, sizes, times, requests over both back ends, and the
// case-insensitive path resolver.
#include <gtest/gtest.h>

#include "MRTC_System.h"
#include "MRTC_Str.h"
#include "MRTC_Exception.h"
#include "FileBackendTest.h"
#include "TestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using NTestSupport::WriteFile;

class SystemFile : public NTestSupport::CFileBackendTest
{
protected:
	static int64 ReadAt(void* _hFile, void* _pBuf, int64 _Size, int64 _Offset)
	{
		void* pReq = MRTC_SystemInfo::OS_FileAsyncRead(_hFile, _pBuf, _Size, _Offset);
		while (!MRTC_SystemInfo::OS_FileAsyncIsFinished(pReq))
			MRTC_SystemInfo::OS_Sleep(1);
		int64 n = MRTC_SystemInfo::OS_FileAsyncBytesProcessed(pReq);
		MRTC_SystemInfo::OS_FileAsyncClose(pReq);
		return n;
	}
};

TEST_P(SystemFile, OpenDispositions)
{
	struct SCase
	{
		bool m_bExists, m_bCreate, m_bTruncate;
		bool m_bOpens;
		int64 m_SizeAfter;
	} lCases[] = {
		{false, false, false, false, -1},
		{false, true, false, true, 0},
		{false, true, true, true, 0},
		{false, false, true, false, -1},
		{true, false, false, true, 5},
		{true, true, false, true, 5},
		{true, true, true, true, 0},
		{true, false, true, true, 0},
	};
	int i = 0;
	for (const SCase& c : lCases)
	{
		std::string Name = P(CStr("f%d", i++).Str());
		if (c.m_bExists)
			WriteFile(Name, "hello");
		void* h = MRTC_SystemInfo::OS_FileOpen(Name.c_str(), true, true, c.m_bCreate, c.m_bTruncate);
		EXPECT_EQ(h != nullptr, c.m_bOpens) << i;
		if (h)
		{
			EXPECT_EQ(MRTC_SystemInfo::OS_FileSize(h), c.m_SizeAfter) << i;
			MRTC_SystemInfo::OS_FileClose(h);
		}
	}
}

TEST_P(SystemFile, WriteOnReadOnlyFileClearsAttribute)
{
	std::string Name = P("ro.bin");
	WriteFile(Name, "abc");
	chmod(Name.c_str(), 0444);
	void* h = MRTC_SystemInfo::OS_FileOpen(Name.c_str(), true, true, false, false);
	ASSERT_NE(h, nullptr);
	MRTC_SystemInfo::OS_FileClose(h);
	struct stat St;
	ASSERT_EQ(stat(Name.c_str(), &St), 0);
	EXPECT_TRUE(St.st_mode & S_IWUSR);
}

TEST_P(SystemFile, DirectoryIsNotAFile)
{
	EXPECT_EQ(MRTC_SystemInfo::OS_FileOpen(m_Dir.c_str(), true, false, false, false), nullptr);
	EXPECT_FALSE(MRTC_SystemInfo::OS_FileExists(m_Dir.c_str()));
	EXPECT_FALSE(MRTC_SystemInfo::OS_FileExists(P("missing").c_str()));
}

TEST_P(SystemFile, ReadsAndWritesReportBytes)
{
	std::string Name = P("rw.bin");
	void* h = MRTC_SystemInfo::OS_FileOpen(Name.c_str(), true, true, true, true);
	ASSERT_NE(h, nullptr);
	char Data[100];
	for (int i = 0; i < 100; i++)
		Data[i] = char(i);
	void* pReq = MRTC_SystemInfo::OS_FileAsyncWrite(h, Data, 100, 0);
	while (!MRTC_SystemInfo::OS_FileAsyncIsFinished(pReq))
		MRTC_SystemInfo::OS_Sleep(1);
	EXPECT_EQ(MRTC_SystemInfo::OS_FileAsyncBytesProcessed(pReq), 100);
	MRTC_SystemInfo::OS_FileAsyncClose(pReq);

	// A read at the end reports the bytes it actually got.
	char Buf[64] = {};
	EXPECT_EQ(ReadAt(h, Buf, 64, 80), 20);
	EXPECT_EQ(Buf[0], char(80));
	EXPECT_EQ(ReadAt(h, Buf, 64, 100), 0);
	MRTC_SystemInfo::OS_FileClose(h);
}

TEST_P(SystemFile, OversizedAndNegativeTransfersAreRefused)
{
	std::string Name = P("big.bin");
	void* h = MRTC_SystemInfo::OS_FileOpen(Name.c_str(), true, true, true, true);
	ASSERT_NE(h, nullptr);
	char Buf[4];
	EXPECT_THROW(MRTC_SystemInfo::OS_FileAsyncRead(h, Buf, int64(0x100000000ll), 0), CCExceptionFile);
	EXPECT_THROW(MRTC_SystemInfo::OS_FileAsyncRead(h, Buf, -1, 0), CCExceptionFile);
	EXPECT_THROW(MRTC_SystemInfo::OS_FileAsyncWrite(h, Buf, 4, -4), CCExceptionFile);
	try
	{
		MRTC_SystemInfo::OS_FileAsyncWrite(h, Buf, int64(0x100000004ll), 0);
		FAIL();
	}
	catch (CCExceptionFile& e)
	{
		EXPECT_NE(strstr(e.GetMessage(), "File Write Failed"), nullptr);
	}
	MRTC_SystemInfo::OS_FileClose(h);
}

TEST_P(SystemFile, SetFileSizeAndTimes)
{
	std::string Name = P("size.bin");
	WriteFile(Name, "0123456789");
	EXPECT_TRUE(MRTC_SystemInfo::OS_FileSetFileSize(Name.c_str(), 4));
	EXPECT_THROW(MRTC_SystemInfo::OS_FileSetFileSize(P("nope").c_str(), 4), CCExceptionFile);
	void* h = MRTC_SystemInfo::OS_FileOpen(Name.c_str(), true, true, false, false);
	ASSERT_NE(h, nullptr);
	EXPECT_EQ(MRTC_SystemInfo::OS_FileSize(h), 4);
	int64 Access = 1000000000ll * 1000000, Write = 1000000000ll * 2000000;
	EXPECT_TRUE(MRTC_SystemInfo::OS_FileSetTime(h, nullptr, &Access, &Write));
	int64 c = 0, a = 0, w = 0;
	EXPECT_TRUE(MRTC_SystemInfo::OS_FileGetTime(h, &c, &a, &w));
	EXPECT_EQ(a, Access);
	EXPECT_EQ(w, Write);
	MRTC_SystemInfo::OS_FileClose(h);
}

TEST_P(SystemFile, ClosingDropsQueuedWorkSafely)
{
	std::string Name = P("q.bin");
	WriteFile(Name, std::string(4096, 'x'));
	void* h = MRTC_SystemInfo::OS_FileOpen(Name.c_str(), true, false, false, false);
	ASSERT_NE(h, nullptr);
	static char Buf[8][512];
	void* lReq[8];
	for (int i = 0; i < 8; i++)
		lReq[i] = MRTC_SystemInfo::OS_FileAsyncRead(h, Buf[i], 512, i * 512);
	MRTC_SystemInfo::OS_FileClose(h);
	// Every request ends: done, or dropped and reported as failed.
	for (void* pReq : lReq)
	{
		EXPECT_TRUE(MRTC_SystemInfo::OS_FileAsyncIsFinished(pReq));
		try
		{
			EXPECT_EQ(MRTC_SystemInfo::OS_FileAsyncBytesProcessed(pReq), 512);
		}
		catch (CCExceptionFile&)
		{
		}
		MRTC_SystemInfo::OS_FileAsyncClose(pReq);
	}
}

TEST_P(SystemFile, MixedCasePathOpensByOtherCaseAndBackslashes)
{
	ASSERT_EQ(mkdir(P("Data").c_str(), 0755), 0);
	ASSERT_EQ(mkdir(P("Data/Worlds").c_str(), 0755), 0);
	WriteFile(P("Data/Worlds/Level01.XW"), "world");
	std::string Other = m_Dir + "\\data\\WORLDS\\level01.xw";
	EXPECT_TRUE(MRTC_SystemInfo::OS_FileExists(Other.c_str()));
	void* h = MRTC_SystemInfo::OS_FileOpen(Other.c_str(), true, false, false, false);
	ASSERT_NE(h, nullptr);
	EXPECT_EQ(MRTC_SystemInfo::OS_FileSize(h), 5);
	MRTC_SystemInfo::OS_FileClose(h);

	CStr Resolved;
	EXPECT_TRUE(MRTC_SystemInfo::OS_ResolvePath(Other.c_str(), Resolved));
	EXPECT_STREQ(Resolved.Str(), P("Data/Worlds/Level01.XW").c_str());
	// A new file goes into the existing folders, keeping its own case.
	std::string NewName = m_Dir + "/DATA/worlds/NewFile.Txt";
	void* hNew = MRTC_SystemInfo::OS_FileOpen(NewName.c_str(), true, true, true, false);
	ASSERT_NE(hNew, nullptr);
	MRTC_SystemInfo::OS_FileClose(hNew);
	EXPECT_EQ(access(P("Data/Worlds/NewFile.Txt").c_str(), F_OK), 0);
}

// The open handle tells the size as opened and the same drive as the name, whether the
// name opens as given or only through the resolver.
TEST_P(SystemFile, OpenTellsSizeAndDrive)
{
	ASSERT_EQ(mkdir(P("Maps").c_str(), 0755), 0);
	WriteFile(P("Maps/Town.xtc"), std::string(1234, 'm'));
	for (const std::string& Name : {P("Maps/Town.xtc"), m_Dir + "\\maps\\TOWN.XTC"})
	{
		int64 Size = -1;
		void* h = MRTC_SystemInfo::OS_FileOpen(Name.c_str(), true, false, false, false, &Size);
		ASSERT_NE(h, nullptr) << Name;
		EXPECT_EQ(Size, 1234) << Name;
		char ByHandle[64], ByName[64];
		MRTC_SystemInfo::OS_FileGetDriveRoot(h, ByHandle, sizeof(ByHandle));
		MRTC_SystemInfo::OS_GetDriveRoot(Name.c_str(), ByName, sizeof(ByName));
		EXPECT_STREQ(ByHandle, ByName) << Name;
		MRTC_SystemInfo::OS_FileClose(h);
	}
	// Creating through a name that differs in case writes the existing file, never a
	// second one beside it.
	int64 Size = -1;
	void* h = MRTC_SystemInfo::OS_FileOpen((m_Dir + "/MAPS/town.xtc").c_str(), true, true, true, true, &Size);
	ASSERT_NE(h, nullptr);
	EXPECT_EQ(Size, 0);
	MRTC_SystemInfo::OS_FileClose(h);
	struct stat St;
	ASSERT_EQ(stat(P("Maps/Town.xtc").c_str(), &St), 0);
	EXPECT_EQ(St.st_size, 0);
	EXPECT_NE(access(P("MAPS").c_str(), F_OK), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, SystemFile, ::testing::Values(false, true),
	[](const ::testing::TestParamInfo<bool>& _Info) { return _Info.param ? std::string("Worker") : std::string("AtIssue"); });

TEST(SystemFileDrive, DriveRootAndSectorSize)
{
	char a[64], b[64];
	MRTC_SystemInfo::OS_GetDriveRoot("/tmp", a, sizeof(a));
	MRTC_SystemInfo::OS_GetDriveRoot("/tmp/does/not/exist/yet.bin", b, sizeof(b));
	EXPECT_STREQ(a, b);
	EXPECT_EQ(strncmp(a, "dev:", 4), 0);
	int Sector = MRTC_SystemInfo::OS_GetSectorSize("/tmp");
	EXPECT_GE(Sector, 512);
	EXPECT_EQ(Sector & (Sector - 1), 0);
}

} // namespace
