// The file handle over memory streams and a recording stream: byte-order marks, lines,
// alignment filler, byte order of typed values, chunked array transfers, stream
// ownership and the refusal of sizes the handle cannot describe.
#include "MFile.h"
#include "MFile_Streams.h"
#include "MFile_StreamMgr.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "WrittenBytes.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using NTestSupport::BytesOf;
using NTestSupport::ListOf;

namespace
{
// A stream over a byte vector that records the size of every raw write and whether
// it still exists.
class CRecordingStream : public CStream
{
public:
	// Write appends to this vector and Read copies out of it. Tests may also fill it directly to
	// give the stream its content.
	std::vector<uint8> m_Data;
	std::vector<uint32> m_lWrites;
	// One position serves both directions. Write adds at the end of m_Data wherever m_Pos stands
	// and then advances it by the size, so a test that reads back must set m_Pos itself.
	int32 m_Pos = 0;
	// Optional flag owned by the test. It must outlive the stream, because the destructor writes
	// false through it; null means nobody is watching.
	bool* m_pAlive = nullptr;

	~CRecordingStream()
	{
		if (m_pAlive)
			*m_pAlive = false;
	}
	void Write(const void* _pSrc, uint32 _Size) override
	{
		m_lWrites.push_back(_Size);
		const uint8* p = (const uint8*)_pSrc;
		m_Data.insert(m_Data.end(), p, p + _Size);
		m_Pos += int32(_Size);
	}
	uint32 Read(void* _pDest, uint32 _Size) override
	{
		// Gives what is left instead of failing: with 3 bytes stored, m_Pos at 0 and 4 asked, k is
		// 3. The subtraction is unsigned, so m_Pos must not lie past the end.
		uint32 k = std::min(_Size, uint32(m_Data.size() - size_t(m_Pos)));
		// The data pointer of an empty vector may be null, so memcpy is skipped when nothing is
		// left.
		if (k)
			memcpy(_pDest, m_Data.data() + m_Pos, k);
		m_Pos += int32(k);
		return k;
	}
	using CStream::Read;
	using CStream::Write;
	int32 Pos() override { return m_Pos; }
	int32 Length() override { return int32(m_Data.size()); }
	bool EndOfFile() override { return m_Pos >= int32(m_Data.size()); }
};

// The sink only appends, so a test has to clear this before the step whose output it wants to
// examine.
std::string g_Trace;
void CaptureTrace(const char* _pText)
{
	g_Trace += _pText;
}
} // namespace

TEST(File, TextOpenDetectsByteOrderMark)
{
	struct
	{
		std::vector<uint8> m_Content;
		bool m_bWide;
		// Where the first read starts: 2 when the mark FF FE was consumed, 0 when the leading
		// bytes are content. The reversed pair FE FF counts as content and leaves the file 8-bit.
		int32 m_Pos;
	} lCases[] = {
		{{0xFF, 0xFE, 'a', 0}, true, 2},
		{{'a', 'b', 'c'}, false, 0},
		{{0xFE, 0xFF}, false, 0},
		{{}, false, 0},     // empty: no mark to probe
		{{'x'}, false, 0},  // one byte: no mark to probe
	};
	// The probe runs at a named open; the RAM volume serves the names here.
	for (auto& Case : lCases)
	{
		{
			CCFile W;
			W.Open("RAM:bomprobe", FILEMODE_WRITE | FILEMODE_BINARY);
			if (!Case.m_Content.empty())
				W.Write(Case.m_Content.data(), mint(Case.m_Content.size()));
			W.Close();
		}
		if (Case.m_Content.empty())
		{
			// An empty RAM file is deleted at close: recreate and keep it open.
			CCFile Keep;
			Keep.Open("RAM:bomprobe", FILEMODE_WRITE | FILEMODE_BINARY);
			// R has to open while Keep still holds the empty file; after Keep closes there would
			// be no such name to open.
			CCFile R;
			R.Open("RAM:bomprobe", FILEMODE_READ);
			EXPECT_FALSE(R.GetStream()->m_Mode & FILEMODE_WIDETEXT);
			EXPECT_EQ(R.Pos(), 0);
			EXPECT_EQ(R.Readln().Len(), 0);
			R.Close();
			Keep.Close();
			continue;
		}
		CCFile R;
		R.Open("RAM:bomprobe", FILEMODE_READ);
		// The cast reduces the masked bit to true or false, so that it can be compared with
		// m_bWide.
		EXPECT_EQ(bool(R.GetStream()->m_Mode & FILEMODE_WIDETEXT), Case.m_bWide);
		EXPECT_EQ(R.Pos(), Case.m_Pos);
		R.Close();
		CCFile Clean;
		Clean.Open("RAM:bomprobe", FILEMODE_WRITE);
		Clean.Close(); // empty again: deleted
	}
}

TEST(File, WideTextWriteOpenWritesMarkOnlyForNewText)
{
	struct
	{
		int m_Mode;
		// The mark is expected only when wide text is asked for without binary and without append;
		// each of those two flags alone suppresses it.
		bool m_bMark;
	} lCases[] = {
		{FILEMODE_WRITE | FILEMODE_WIDETEXT, true},
		{FILEMODE_WRITE | FILEMODE_WIDETEXT | FILEMODE_BINARY, false},
		{FILEMODE_WRITE | FILEMODE_WIDETEXT | FILEMODE_APPEND, false},
		{FILEMODE_WRITE, false},
	};
	for (auto& Case : lCases)
	{
		// Appending needs something to append to, and an empty RAM file would vanish at close, so
		// one byte is stored first.
		if (Case.m_Mode & FILEMODE_APPEND)
		{
			CCFile Make;
			Make.Open("RAM:mark", FILEMODE_WRITE | FILEMODE_BINARY);
			Make.Write(uint8('z'));
			Make.Close();
		}
		CCFile File;
		File.Open("RAM:mark", Case.m_Mode);
		File.Writeln("x");
		File.Close();
		CCFile R;
		// Read in binary so that a mark stays part of the content and shows up in Got.
		R.Open("RAM:mark", FILEMODE_READ | FILEMODE_BINARY);
		std::vector<uint8> Got(size_t(R.Length()));
		R.Read(Got.data(), mint(Got.size()));
		R.Close();
		if (Case.m_bMark)
		{
			// The mark, then "x", CR and LF as 16-bit units with the low byte first: 8 bytes in
			// all.
			std::vector<uint8> Want = {0xFF, 0xFE, 'x', 0, 13, 0, 10, 0};
			EXPECT_EQ(Got, Want);
		}
		else
			EXPECT_TRUE(Got.size() < 2 || Got[0] != 0xFF) << Case.m_Mode;
		// A write open empties the file and closing it empty deletes it, so the next mode does not
		// meet this case's bytes.
		CCFile Clean;
		Clean.Open("RAM:mark", FILEMODE_WRITE);
		Clean.Close();
	}
}

TEST(File, WritelnInBothWidths)
{
	struct
	{
		bool m_bWide;
		int m_Form; // 0 char*, 1 wchar*, 2 CStr 8-bit, 3 CStr 16-bit
		std::vector<uint8> m_Want;
	} lCases[] = {
		{false, 0, {'x', 13, 10}},
		{false, 1, {'x', 13, 10}},
		{false, 2, {'x', 13, 10}},
		{true, 0, {'x', 0, 13, 0, 10, 0}},
		{true, 1, {'x', 0, 13, 0, 10, 0}},
		{true, 2, {'x', 0, 13, 0, 10, 0}},
		{true, 3, {'x', 0, 13, 0, 10, 0}},
	};
	for (auto& Case : lCases)
	{
		TList_Vector<uint8> lData;
		CCFile File;
		// Unlike the open by name above, an open on an array writes no mark in wide text mode, so
		// the wanted bytes begin with the character itself.
		File.Open(lData, FILEMODE_WRITE | (Case.m_bWide ? FILEMODE_WIDETEXT : 0));
		switch (Case.m_Form)
		{
		case 0: File.Writeln("x"); break;
		case 1: File.Writeln(u"x"); break;
		case 2: File.Writeln(CStr("x")); break;
		case 3: File.Writeln(CStr(u"x")); break;
		}
		File.Close();
		// Compared only after Close, because the array can be longer than the content until Close
		// trims it.
		EXPECT_EQ(BytesOf(lData), Case.m_Want) << Case.m_bWide << " " << Case.m_Form;
	}

	// Narrowing turns characters above 255 into "?".
	TList_Vector<uint8> lData;
	CCFile File;
	File.Open(lData, FILEMODE_WRITE);
	// 0x263A does not fit in 8 bits and becomes "?", while 0xE9 is 233 and passes unchanged. The
	// final 0 ends the text and is not written.
	const wchar Text[] = {0x41, 0x263A, 0xE9, 0};
	File.Writeln(Text);
	File.Close();
	EXPECT_EQ(BytesOf(lData), (std::vector<uint8>{0x41, '?', 0xE9, 13, 10}));
}

TEST(File, ReadlnSplitsLinesAndDropsOneCR)
{
	// The second line ends in CR CR LF: one CR goes with the LF and the other stays in the text.
	// The third line has no line end and is closed by the end of the file.
	std::string Text = "ab\r\nab\r\r\nlast";
	TList_Vector<uint8> lData = ListOf(std::vector<uint8>(Text.begin(), Text.end()));
	CCFile File;
	File.Open(lData, FILEMODE_READ);
	EXPECT_STREQ(File.Readln().Str(), "ab");
	EXPECT_STREQ(File.Readln().Str(), "ab\r");
	EXPECT_STREQ(File.Readln().Str(), "last");
	EXPECT_TRUE(File.EndOfFile());
	// Reading on at the end gives an empty line and no exception, so a loop has to test EndOfFile
	// to tell this from a blank line.
	EXPECT_EQ(File.Readln().Len(), 0);
}

TEST(File, ReadlnCutsAtZeroAndAtLineLimit)
{
	// The first line is consumed up to its LF but returned only up to the zero byte, so "b" is
	// lost and the next Readln starts at the long run.
	std::vector<uint8> Content = {'a', 0, 'b', '\r', '\n'};
	// 4095 characters are the most one Readln returns. The call stops before it reaches the LF,
	// which then reads as an empty line of its own.
	std::string Long(4095, 'q');
	Content.insert(Content.end(), Long.begin(), Long.end());
	Content.push_back('\n');
	Content.push_back('z');
	TList_Vector<uint8> lData = ListOf(Content);
	CCFile File;
	File.Open(lData, FILEMODE_READ);
	EXPECT_STREQ(File.Readln().Str(), "a");
	CStr Line = File.Readln();
	EXPECT_EQ(Line.Len(), 4095);
	EXPECT_EQ(File.Readln().Len(), 0); // the LF after the full line
	EXPECT_STREQ(File.Readln().Str(), "z");
}

TEST(File, ReadlnSixteenBit)
{
	// Low byte first: 3A 26 is the single character 0x263A, and it ends the file without a line
	// end.
	std::vector<uint8> Content = {'h', 0, 'i', 0, 13, 0, 10, 0, 0x3A, 0x26};
	TList_Vector<uint8> lData = ListOf(Content);
	CCFile File;
	File.Open(lData, FILEMODE_READ);
	// The content carries no mark, so the width is set by hand. Readln follows the mode bit of the
	// stream, not the bytes it finds.
	File.GetStream()->m_Mode |= FILEMODE_WIDETEXT;
	CStr Line = File.Readln();
	ASSERT_EQ(Line.Len(), 2);
	EXPECT_STREQ(Line.Ansi().Str(), "hi");
	CStr Last = File.Readln();
	// Fatal on failure, because the index into the 16-bit text below needs one character to be
	// there.
	ASSERT_EQ(Last.Len(), 1);
	EXPECT_TRUE(Last.IsUnicode());
	EXPECT_EQ(Last.StrW()[0], 0x263A);
}

TEST(File, AlignWritesFiller)
{
	struct
	{
		int m_Start;
		int m_n;
		// The filler runs from the start position to the next multiple of m_n and repeats the 16
		// characters "1234567890123456". From 20 to 32 that is 12 characters; from 5 to 64 it is
		// 59, three full rounds and 11 more. A position that is already a multiple gets none.
		std::string m_Want;
	} lCases[] = {
		{20, 32, "123456789012"},
		{5, 64, "123456789012345612345678901234561234567890123456" "12345678901"},
		{32, 16, ""},
		{7, 1, ""},
		{0, 8, ""},
	};
	for (auto& Case : lCases)
	{
		TList_Vector<uint8> lData;
		CCFile File;
		File.Open(lData, FILEMODE_WRITE | FILEMODE_BINARY);
		std::vector<uint8> Zero(size_t(Case.m_Start), 0);
		// For a start of 0 this is a write of no bytes, which the handle has to accept.
		File.Write(Zero.data(), mint(Zero.size()));
		File.Align(Case.m_n);
		File.Close();
		std::vector<uint8> Got = BytesOf(lData);
		// Skips the leading zeros, so that only what Align added is compared.
		std::string Tail(Got.begin() + Case.m_Start, Got.end());
		EXPECT_EQ(Tail, Case.m_Want) << Case.m_Start << "/" << Case.m_n;
	}
	TList_Vector<uint8> lData;
	CCFile File;
	File.Open(lData, FILEMODE_WRITE);
	// Zero and negative alignments are refused, as there is no next multiple to fill up to.
	EXPECT_THROW(File.Align(0), CCException);
	EXPECT_THROW(File.Align(-4), CCException);
}

TEST(File, BigAndLittleEndianValues)
{
	TList_Vector<uint8> lData;
	CCFile File;
	File.Open(lData, FILEMODE_READ | FILEMODE_WRITE | FILEMODE_BINARY);
	File.WriteBE(uint32(0x11223344));
	File.WriteBE(uint16(0xA1B2));
	File.WriteBE(uint64(0x0102030405060708ull));
	File.WriteBE(uint8(0x77));
	File.WriteLE(int32(-2));
	File.WriteBE(1.0);
	File.WriteLE(1.5f);
	// The same 31 bytes by hand: -2 is FE FF FF FF with the low byte first, 1.0 is 3F F0 and six
	// zeros with the high byte first, and 1.5f is 00 00 C0 3F with the low byte first.
	std::vector<uint8> Want = {0x11, 0x22, 0x33, 0x44, 0xA1, 0xB2, 1, 2, 3, 4, 5, 6, 7, 8, 0x77, 0xFE, 0xFF, 0xFF,
		0xFF, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x3F};
	File.Close();
	EXPECT_EQ(BytesOf(lData), Want);

	File.Seek(0);
	uint32 a;
	uint16 b;
	uint64 c;
	uint8 d;
	int32 e;
	double f;
	float g;
	// The bytes carry no types or sizes, so the reads must repeat the types, the byte orders and
	// the sequence of the writes exactly.
	File.ReadBE(a);
	File.ReadBE(b);
	File.ReadBE(c);
	File.ReadBE(d);
	File.ReadLE(e);
	File.ReadBE(f);
	File.ReadLE(g);
	EXPECT_EQ(a, 0x11223344u);
	EXPECT_EQ(b, 0xA1B2);
	EXPECT_EQ(c, 0x0102030405060708ull);
	EXPECT_EQ(d, 0x77);
	EXPECT_EQ(e, -2);
	EXPECT_EQ(f, 1.0);
	EXPECT_EQ(g, 1.5f);
}

TEST(File, ArraysMoveInChunksOf256)
{
	CRecordingStream* pStream = new CRecordingStream;
	CCFile File;
	// With true the handle takes over the stream, so the test does not delete it. pStream may be
	// used only while File holds it.
	File.Open(pStream, 0, true);
	std::vector<uint16> Values(300);
	// Multiplying by 257 puts i in both bytes up to 255, so 1 gives 0x0101. From 256 on the uint16
	// wraps: 256 * 257 is 65792, stored as 256.
	for (int i = 0; i < 300; i++)
		Values[size_t(i)] = uint16(i * 257);
	File.WriteLE(Values.data(), 300);
	// 300 values of 2 bytes go out as 256 values (512 bytes) and the remaining 44 (88 bytes).
	EXPECT_EQ(pStream->m_lWrites, (std::vector<uint32>{512, 88}));

	pStream->m_lWrites.clear();
	std::vector<uint8> Small(1000, 1);
	// Single bytes have no order to arrange and leave in one write of 1000, not in chunks. The
	// empty array after it may have a null pointer and causes no raw write at all.
	File.WriteLE(Small.data(), 1000);
	File.WriteLE((const uint32*)nullptr, 0);
	EXPECT_EQ(pStream->m_lWrites, (std::vector<uint32>{1000}));

	EXPECT_EQ(pStream->m_Data[2], 0x01);
	EXPECT_EQ(pStream->m_Data[3], 0x01);
	// Set directly, because this stream has no Seek of its own. The 600 bytes of Values lie at the
	// front, before the 1000 small ones.
	pStream->m_Pos = 0;
	std::vector<uint16> Back(300);
	File.ReadLE(Back.data(), 300);
	EXPECT_EQ(Back, Values);
	EXPECT_THROW(File.WriteLE(Values.data(), -1), CCException);
}

TEST(File, CallerStreamOwnership)
{
	bool bAlive = true;
	CRecordingStream* pStream = new CRecordingStream;
	pStream->m_pAlive = &bAlive;
	// The test's own reference keeps the stream alive past the second handle, which is opened as
	// its owner.
	pStream->MRTC_AddRef();
	{
		CCFile File;
		File.Open(pStream, 0, false);
		File.Write(uint8(1));
	}
	EXPECT_TRUE(bAlive);
	{
		CCFile File;
		File.Open(pStream, 0, true);
	}
	EXPECT_TRUE(bAlive); // the caller's reference still holds it
	// MRTC_DelRef only returns the references left; whoever brings the count to 0 must call
	// MRTC_Delete, which runs the destructor and clears bAlive.
	if (pStream->MRTC_DelRef() == 0)
		pStream->MRTC_Delete();
	EXPECT_FALSE(bAlive);
}

TEST(File, CallerStreamThatReadsShortRaises)
{
	// A stream of the caller's own that delivers fewer bytes than asked: the handle
	// raises the read error rather than leave the rest of the value unread.
	CRecordingStream* pStream = new CRecordingStream;
	// Three bytes for a value of four: the stream returns 3 without complaint, and the message
	// must name both counts.
	pStream->m_Data = {1, 2, 3};
	CCFile File;
	File.Open(pStream, 0, true);
	uint32 Value = 0xAAAAAAAA;
	std::string Message;
	try
	{
		File.ReadLE(Value);
	}
	catch (CCException& e)
	{
		Message = e.GetMessage();
	}
	EXPECT_NE(Message.find("Read past end of file (3 of 4 bytes)"), std::string::npos) << Message;
}

TEST(File, UnopenedHandleAssertsAndRaises)
{
	g_Trace.clear();
	PFN_MRTC_TraceSink pOld = MRTC_SetTraceSink(CaptureTrace);
	CCFile File;
	uint8 b = 0;
	EXPECT_THROW(File.Read(&b, mint(1)), CCException);
	EXPECT_THROW(File.Pos(), CCException);
	EXPECT_THROW(File.Writeln("x"), CCException);
	// EXPECT_THROW does not leave the test when it fails, so the old sink is put back in either
	// case.
	MRTC_SetTraceSink(pOld);
	EXPECT_NE(g_Trace.find("Stream not open"), std::string::npos);
}

TEST(File, RefusesTransferSizesItCannotDescribe)
{
	TList_Vector<uint8> lData;
	CCFile File;
	File.Open(lData, FILEMODE_READ | FILEMODE_WRITE);
	uint8 b = 0;
	EXPECT_THROW(File.Read(&b, mint(-1)), CCException);
	// 0x80000000 is 2147483648, one more than a signed 32-bit size can hold.
	EXPECT_THROW(File.Write(&b, mint(0x80000000ll)), CCException);
	EXPECT_THROW(File.Read(nullptr, mint(4)), CCException);
	// The refusals come before any transfer, so the array has not grown. The one-byte write after
	// them shows that the handle still works.
	EXPECT_EQ(lData.Len(), 0);
	File.Write(&b, mint(1));
	File.Seek(0);
	EXPECT_EQ(File.RemainingBytes(), 1);
}

TEST(File, MissingNameIsAFileError)
{
	CCFile File;
	try
	{
		File.Open("/nonexistent-folder-zdk/none.bin", FILEMODE_READ | FILEMODE_BINARY);
		// FAIL records the failure and returns from the test; it throws nothing, so the handler
		// below cannot swallow it.
		FAIL() << "opened a missing file";
	}
	catch (CCExceptionFile& e)
	{
		EXPECT_NE(std::string(e.GetMessage()).find("none.bin"), std::string::npos);
	}
}

namespace
{
// A stream that implements nothing of its own.
class CBareStream : public CStream
{
};

// A stream that records its Open calls and fails its asynchronous transfers with a
// file error.
class CFailingAsyncStream : public CStream
{
public:
	std::string m_Opened;
	// -1 tells "Open was never called" from an open with mode 0.
	int m_OpenMode = -1;
	// Opens nothing and only notes its arguments, so that a test can see what OpenExt passes on.
	void Open(CStr _Name, int _Mode) override
	{
		m_Opened = _Name.Str();
		m_OpenMode = _Mode;
	}
	// Needs no return value, since ThrowFileError leaves by an exception.
	bool Read(CAsyncRequest*) override { ThrowFileError("Read", "async read failed", 0); }
	bool Write(CAsyncRequest*) override { ThrowFileError("Write", "async write failed", 0); }
	using CStream::Read;
	using CStream::Write;
};

// Counts the places where _Part occurs. The search resumes one character after each hit, so
// overlapping hits count too.
int CountOf(const std::string& _Text, const std::string& _Part)
{
	int n = 0;
	for (size_t Pos = _Text.find(_Part); Pos != std::string::npos; Pos = _Text.find(_Part, Pos + 1))
		n++;
	return n;
}
} // namespace

TEST(File, StreamBaseReportsEveryOperationItDoesNotImplement)
{
	const char* pReport = "MRTC Assert: Implement this ?\n";
	CBareStream* pStream = new CBareStream;
	pStream->MRTC_AddRef();
	uint8 Buf[4] = {1, 2, 3, 4};
	CAsyncRequest Request;
	Request.SetRequest(Buf, 0, 4);
	struct SOp
	{
		const char* m_pWhat;
		std::function<int64()> m_Op; // the result as a number (1/0 for true/false, 0 for none)
		int64 m_Result;
		// False for the first four operations, which the base class accepts silently without doing
		// anything.
		bool m_bReports;
	};
	// An operation without an implementation still answers: positions, lengths and byte counts are
	// 0, while the asynchronous transfers, AsyncFlush and EndOfFile give true.
	const SOp lOps[] = {
		{"FileExists", [&] { return int64(pStream->FileExists(CStr("x"), FILEMODE_READ)); }, 0, false},
		{"Open", [&] { pStream->Open(CStr("x"), FILEMODE_READ); return int64(0); }, 0, false},
		{"OpenExt", [&] { pStream->OpenExt(CStr("x"), FILEMODE_READ, 1.0f, 2, 512); return int64(0); }, 0, false},
		{"Close", [&] { pStream->Close(); return int64(0); }, 0, false},
		{"Read async", [&] { return int64(pStream->Read(&Request)); }, 1, true},
		{"Read", [&] { return int64(pStream->Read(Buf, 4)); }, 0, true},
		{"Write async", [&] { return int64(pStream->Write(&Request)); }, 1, true},
		{"Write", [&] { pStream->Write(Buf, 4); return int64(0); }, 0, true},
		{"AsyncFlush", [&] { return int64(pStream->AsyncFlush()); }, 1, true},
		{"Rename", [&] { pStream->Rename(CStr("y")); return int64(0); }, 0, true},
		{"Remove", [&] { pStream->Remove(); return int64(0); }, 0, true},
		{"Pos", [&] { return int64(pStream->Pos()); }, 0, true},
		{"Length", [&] { return int64(pStream->Length()); }, 0, true},
		{"Seek", [&] { pStream->Seek(3); return int64(0); }, 0, true},
		{"SeekToEnd", [&] { pStream->SeekToEnd(); return int64(0); }, 0, true},
		{"RelSeek", [&] { pStream->RelSeek(-1); return int64(0); }, 0, true},
		{"EndOfFile", [&] { return int64(pStream->EndOfFile()); }, 1, true},
	};
	PFN_MRTC_TraceSink pOld = MRTC_SetTraceSink(CaptureTrace);
	for (const SOp& Op : lOps)
	{
		SCOPED_TRACE(Op.m_pWhat);
		g_Trace.clear();
		// No operation is expected to give -1, so a call that throws also fails the comparison of
		// results.
		int64 Result = -1;
		EXPECT_NO_THROW(Result = Op.m_Op());
		EXPECT_EQ(Result, Op.m_Result);
		EXPECT_EQ(CountOf(g_Trace, pReport), Op.m_bReports ? 1 : 0) << g_Trace;
	}
	MRTC_SetTraceSink(pOld);
	// Nothing moved: the buffer and the request are as they were.
	EXPECT_EQ(Buf[0], 1);
	// The asynchronous calls answered true although no byte was moved, so true alone does not
	// prove a transfer.
	EXPECT_EQ(Request.m_BytesDone, 0);
	EXPECT_EQ(pStream->m_Mode, 0);

	// The handle passes each operation to a caller's stream, which reports in turn.
	{
		CCFile File;
		File.Open(pStream, 0, false);
		// Cleared after the open, so that only the 11 calls below are counted, with one report
		// each.
		g_Trace.clear();
		pOld = MRTC_SetTraceSink(CaptureTrace);
		EXPECT_EQ(File.Pos(), 0);
		EXPECT_EQ(File.Length(), 0);
		File.Seek(1);
		File.RelSeek(1);
		File.SeekToEnd();
		EXPECT_TRUE(File.EndOfFile());
		EXPECT_TRUE(File.AsyncFlush());
		EXPECT_TRUE(File.Write(&Request));
		EXPECT_TRUE(File.Read(&Request));
		File.Rename(CStr("z"));
		File.Remove();
		MRTC_SetTraceSink(pOld);
		EXPECT_EQ(CountOf(g_Trace, pReport), 11) << g_Trace;
	}
	if (pStream->MRTC_DelRef() == 0)
		pStream->MRTC_Delete();
}

TEST(File, AsyncTransferFileErrorsMarkTheCorruptMaskAndGiveFalse)
{
	// The mask is static and outlives this test. Bits set earlier are taken out so that the checks
	// can expect exactly 2, and they are put back at the end.
	const int Old = CByteStream::GetCorrupt();
	CByteStream::RemoveCorrupt(Old);
	CFailingAsyncStream* pStream = new CFailingAsyncStream;
	// The base OpenExt opens through the stream's own Open.
	pStream->OpenExt(CStr("named"), FILEMODE_READ | FILEMODE_BINARY, 0.5f, 3, 1024);
	EXPECT_EQ(pStream->m_Opened, "named");
	EXPECT_EQ(pStream->m_OpenMode, FILEMODE_READ | FILEMODE_BINARY);

	CCFile File;
	File.Open(pStream, 0, true);
	uint8 Buf[4] = {};
	CAsyncRequest Request;
	Request.SetRequest(Buf, 0, 4);
	// The handle catches the file error of the stream, sets the bit of value 2 in the mask and
	// returns false; the exception does not reach the caller.
	EXPECT_FALSE(File.Write(&Request));
	EXPECT_EQ(CByteStream::GetCorrupt(), 2);
	// Taken out again so that the failing read has to set the bit itself.
	CByteStream::RemoveCorrupt(2);
	EXPECT_FALSE(File.Read(&Request));
	EXPECT_EQ(CByteStream::GetCorrupt(), 2);
	CByteStream::RemoveCorrupt(2);
	CByteStream::AddCorrupt(Old);
}

TEST(File, MissingStreamsBlocksAndBuffersAreErrors)
{
	uint8 Block[8] = {};
	struct SCase
	{
		const char* m_pWhat;
		std::function<void(CCFile&)> m_Op;
		const char* m_pMessage;
	};
	// Each case gets a handle that is already open on an array. The block cases pass pointer,
	// length and capacity; a missing pointer is refused here because the capacity is 16.
	const SCase lCases[] = {
		{"no stream", [](CCFile& f) { f.Open((CStream*)nullptr, 0, true); }, "No stream given."},
		{"no block", [](CCFile& f) { f.Open(nullptr, 0, 16); }, "No memory block given."},
		{"length past capacity", [&](CCFile& f) { f.Open(Block, 9, 8); }, "Invalid memory block (length 9, capacity 8)."},
		{"negative length", [&](CCFile& f) { f.Open(Block, -1, 8); }, "Invalid memory block (length -1, capacity 8)."},
		{"no source", [](CCFile& f) { f.Write(nullptr, mint(4)); }, "No source buffer given."},
	};
	for (const SCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pWhat);
		// A handle open on a block keeps it when an open is refused.
		TList_Vector<uint8> lData;
		CCFile File;
		File.Open(lData, FILEMODE_WRITE | FILEMODE_BINARY);
		std::string Message;
		try
		{
			Case.m_Op(File);
		}
		catch (CCException& e)
		{
			Message = e.GetMessage();
		}
		EXPECT_EQ(Message, Case.m_pMessage);
		// This byte must land in lData, which proves that the refused call left the earlier
		// connection in place.
		File.Write(uint8(7));
		File.Close();
		EXPECT_EQ(BytesOf(lData), std::vector<uint8>{7});
	}
	// An empty block is a valid (empty) file.
	CCFile Empty;
	// With a capacity of 0 no memory is needed, so the null pointer is accepted.
	Empty.Open(nullptr, 0, 0);
	EXPECT_EQ(Empty.Length(), 0);
}

TEST(File, LongSixteenBitLineIsWrittenWhole)
{
	// Every character lies between 0x100 and 0x22B, so each needs both of its bytes, and a
	// narrowed or shortened line would show.
	std::vector<wchar> Text(300);
	for (size_t i = 0; i < Text.size(); i++)
		Text[i] = wchar(0x100 + i);
	Text.push_back(0);
	TList_Vector<uint8> lData;
	CCFile File;
	File.Open(lData, FILEMODE_WRITE | FILEMODE_WIDETEXT | FILEMODE_BINARY);
	File.Writeln(Text.data());
	File.Close();
	std::vector<uint8> Want;
	for (size_t i = 0; i < 300; i++)
	{
		// The cast keeps the low byte and the shift gives the high one: the last character, 0x22B,
		// becomes 2B 02.
		Want.push_back(uint8(0x100 + i));
		Want.push_back(uint8((0x100 + i) >> 8));
	}
	Want.insert(Want.end(), {13, 0, 10, 0});
	EXPECT_EQ(BytesOf(lData), Want);
}
