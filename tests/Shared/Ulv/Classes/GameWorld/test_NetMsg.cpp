// Net messages and packs: capacities at their edges, golden bytes of the encoders,
// the stored form, and refusals of what a peer may send.
#include "WNetMsg.h"

#include "TestSupport.h"

#include "MFile.h"
#include "MFile_DiskUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using NTestSupport::MessageOf;

namespace
{
std::vector<uint8> Bytes(const CNetMsg& _Msg) { return std::vector<uint8>(_Msg.m_Data, _Msg.m_Data + _Msg.m_MsgSize); }

// Byte i holds the value i, so a test can tell whether a later write touched what was there
// before. The type is 7, which the pack test relies on.
CNetMsg Filled(int _nBytes)
{
	CNetMsg Msg(7);
	for (int i = 0; i < _nBytes; i++)
		EXPECT_TRUE(Msg.AddInt8(i));
	return Msg;
}

TEST(NetMsg, CapacityAtTheEdges)
{
	CNetMsg Msg = Filled(247);
	EXPECT_TRUE(Msg.AddInt8(1));
	EXPECT_FALSE(Msg.AddInt8(1));
	EXPECT_EQ(Msg.m_MsgSize, 248);
	// The stored size counts the type and size bytes too: 248 + 2.
	EXPECT_EQ(Msg.GetSize(), 250);

	CNetMsg Msg16 = Filled(246);
	EXPECT_TRUE(Msg16.AddInt16(0x1234));
	EXPECT_FALSE(Msg16.AddInt16(1));
	// 3 bytes are free. The 4-byte and 8-byte values are refused without using any of them, which
	// the 3 bytes of AddData then prove by fitting exactly.
	CNetMsg Msg32 = Filled(245);
	EXPECT_FALSE(Msg32.AddInt32(1));
	EXPECT_FALSE(Msg32.Addfp32(1.0f));
	EXPECT_FALSE(Msg32.AddVecLenDir16(CVec3Dfp32(1, 0, 0)));
	EXPECT_TRUE(Msg32.AddData("abc", 3));
	EXPECT_FALSE(Msg32.AddData("x", 1));
	EXPECT_EQ(Msg32.m_MsgSize, 248);
}

TEST(NetMsg, StringsFitWholeOrLeaveAnEmptyOne)
{
	CNetMsg Full;
	// One length byte and 247 characters make 248, the longest text a message can hold.
	EXPECT_TRUE(Full.AddStr(std::string(247, 'a').c_str()));
	EXPECT_EQ(Full.m_MsgSize, 248);
	int Pos = 0;
	EXPECT_EQ(std::string(Full.GetStr(Pos).Str()), std::string(247, 'a'));
	EXPECT_EQ(Pos, 248);

	CNetMsg Over;
	// The text is refused, but a length byte of 0 is written in its place, so a reader finds an
	// empty string there and stays in step with the fields.
	EXPECT_FALSE(Over.AddStr(std::string(248, 'a').c_str()));
	EXPECT_EQ(Over.m_MsgSize, 1);
	Pos = 0;
	EXPECT_EQ(Over.GetStr(Pos).Len(), 0);
	// The length is a single byte, so 255 characters and the terminator are the most GetStr can
	// need.
	char Buffer[256];
	Pos = 0;
	Over.GetStr(Pos, Buffer);
	EXPECT_STREQ(Buffer, "");

	// A full message takes not even the empty length byte.
	CNetMsg None = Filled(248);
	EXPECT_FALSE(None.AddStr("x"));
	EXPECT_EQ(None.m_MsgSize, 248);

	// No text at all is stored as the empty one.
	CNetMsg NoText;
	EXPECT_TRUE(NoText.AddStr(static_cast<const char*>(nullptr)));
	EXPECT_EQ(Bytes(NoText), (std::vector<uint8>{0}));

	CNetMsg Wide;
	// The wide text throws before anything is written; otherwise the bytes of "ok" below would not
	// stand alone.
	EXPECT_EQ(MessageOf([&] { Wide.AddStr(CStr(u"wide")); }), "String not ANSI.");
	EXPECT_TRUE(Wide.AddStr(CStr("ok")));
	EXPECT_EQ(Bytes(Wide), (std::vector<uint8>{2, 'o', 'k'}));
}

// Pins the exact bytes, since both peers must agree on them. A length-and-direction vector stores
// its length and then the unit direction scaled to 127 or 32767 and cut towards zero: (3, 4, 0)
// has length 5, and 0.6 x 127 = 76.2 gives 0x4C, 0.8 x 127 = 101.6 gives 0x65.
TEST(NetMsg, GoldenBytesOfTheEncoders)
{
	struct SCase
	{
		const char* m_pWhat;
		std::function<void(CNetMsg&)> m_Add;
		std::vector<uint8> m_Bytes;
	};
	const SCase lCases[] = {
		{"int16", [](CNetMsg& _m) { _m.AddInt16(-2); }, {0xFE, 0xFF}},
		{"int32", [](CNetMsg& _m) { _m.AddInt32(0x01020304); }, {4, 3, 2, 1}},
		{"fp32", [](CNetMsg& _m) { _m.Addfp32(1.0f); }, {0, 0, 0x80, 0x3F}},
		{"vec int8", [](CNetMsg& _m) { _m.AddVecInt8(CVec3Dfp32(1.9f, -1.9f, 127.0f)); }, {1, 0xFF, 127}},
		{"vec int16", [](CNetMsg& _m) { _m.AddVecInt16(CVec3Dfp32(1.9f, -1.9f, 0.5f)); }, {1, 0, 0xFF, 0xFF, 0, 0}},
		{"len dir 8 zero", [](CNetMsg& _m) { _m.AddVecLenDir8(CVec3Dfp32(0, 0, 0)); }, {1, 0, 0, 0}},
		{"len dir 8", [](CNetMsg& _m) { _m.AddVecLenDir8(CVec3Dfp32(3, 4, 0)); }, {5, 0x4C, 0x65, 0}},
		{"len dir 16", [](CNetMsg& _m) { _m.AddVecLenDir16(CVec3Dfp32(0, 0, -2)); }, {2, 0, 0, 0, 0, 0, 0x01, 0x80}},
	};
	for (const SCase& Case : lCases)
	{
		CNetMsg Msg;
		Case.m_Add(Msg);
		EXPECT_EQ(Bytes(Msg), Case.m_Bytes) << Case.m_pWhat;
	}

	CNetMsg Msg;
	Msg.AddVecLenDir8(CVec3Dfp32(3, 4, 0));
	Msg.AddVecLenDir16(CVec3Dfp32(300, -400, 0));
	Msg.AddVecInt16(CVec3Dfp32(-1000.7f, 2, 3));
	Msg.AddInt8(200);
	Msg.AddInt16(-30000);
	int Pos = 0;
	const CVec3Dfp32 v8 = Msg.GetVecLenDir8(Pos);
	// Cutting the direction loses a little: 5 x 76 / 127 = 2.992 and 5 x 101 / 127 = 3.976.
	EXPECT_NEAR(v8[0], 2.99f, 0.01f);
	EXPECT_NEAR(v8[1], 3.98f, 0.01f);
	EXPECT_EQ(v8[2], 0.0f);
	const CVec3Dfp32 v16 = Msg.GetVecLenDir16(Pos);
	// One step of the 16-bit direction is 500 / 32767 = 0.015 at this length, which the tolerance
	// of 0.02 allows for.
	EXPECT_NEAR(v16[0], 300.0f, 0.02f);
	EXPECT_NEAR(v16[1], -400.0f, 0.02f);
	const CVec3Dfp32 vi = Msg.GetVecInt16(Pos);
	EXPECT_EQ(vi[0], -1000.0f);
	// GetInt8 reads the byte unsigned, so 200 comes back as 200, while GetInt16 keeps the sign.
	EXPECT_EQ(Msg.GetInt8(Pos), 200);
	EXPECT_EQ(Msg.GetInt16(Pos), -30000);
	EXPECT_EQ(Pos, int(Msg.m_MsgSize));
}

// Every encoder at the edge of the 248 data bytes: with exactly its width free it
// appends its bytes behind what was there; one byte less refuses and changes nothing
// (a text that does not fit leaves its empty length byte).
TEST(NetMsg, EveryEncoderTakesExactlyItsWidth)
{
	struct SCase
	{
		const char* m_pWhat;
		std::function<bool(CNetMsg&)> m_Add;
		std::vector<uint8> m_Bytes;
		// Bytes the message still grows by when the value is refused: 1 for the text with its
		// empty length byte, 0 for the others.
		int m_RefusedGrowth;
	};
	const SCase lCases[] = {
		{"int8", [](CNetMsg& _m) { return _m.AddInt8(0x9C); }, {0x9C}, 0},
		{"int16", [](CNetMsg& _m) { return _m.AddInt16(0x1234); }, {0x34, 0x12}, 0},
		{"int32", [](CNetMsg& _m) { return _m.AddInt32(-2); }, {0xFE, 0xFF, 0xFF, 0xFF}, 0},
		{"fp32", [](CNetMsg& _m) { return _m.Addfp32(-2.0f); }, {0, 0, 0, 0xC0}, 0},
		{"str", [](CNetMsg& _m) { return _m.AddStr("ab"); }, {2, 'a', 'b'}, 1},
		{"data", [](CNetMsg& _m) { return _m.AddData("xyz", 3); }, {'x', 'y', 'z'}, 0},
		{"vec int8", [](CNetMsg& _m) { return _m.AddVecInt8(CVec3Dfp32(-3.7f, 2.2f, 0)); }, {0xFD, 2, 0}, 0},
		{"vec int16", [](CNetMsg& _m) { return _m.AddVecInt16(CVec3Dfp32(-300.5f, 2, 7.9f)); },
			{0xD4, 0xFE, 2, 0, 7, 0}, 0},
		// Length 7 from all three components: -2, 3, 6 x 127 / 7 = -36.3, 54.4, 108.9.
		{"len dir 8", [](CNetMsg& _m) { return _m.AddVecLenDir8(CVec3Dfp32(-2, 3, 6)); }, {7, 0xDC, 54, 108}, 0},
		// A zero vector keeps length 1.
		{"len dir 16 zero", [](CNetMsg& _m) { return _m.AddVecLenDir16(CVec3Dfp32(0, 0, 0)); }, {1, 0, 0, 0, 0, 0, 0, 0}, 0},
	};
	for (const SCase& Case : lCases)
	{
		const int Width = int(Case.m_Bytes.size());
		// Leaves exactly Width bytes free, so the value must end on the last data byte.
		CNetMsg Fits = Filled(CNetMsg::MAX_DATA - Width);
		EXPECT_TRUE(Case.m_Add(Fits)) << Case.m_pWhat;
		ASSERT_EQ(Fits.m_MsgSize, CNetMsg::MAX_DATA) << Case.m_pWhat;
		const std::vector<uint8> All = Bytes(Fits);
		EXPECT_EQ(std::vector<uint8>(All.end() - Width, All.end()), Case.m_Bytes) << Case.m_pWhat;
		// The earlier bytes must still hold their own index, which shows that the encoder appended
		// and overwrote nothing.
		for (int i = 0; i < CNetMsg::MAX_DATA - Width; i++)
			ASSERT_EQ(All[i], uint8(i)) << Case.m_pWhat << " byte " << i;

		// One byte too few is free. For "ab" that means 246 used and 2 free; the text needs 3, and
		// the empty length byte brings the size to 247.
		CNetMsg Short = Filled(CNetMsg::MAX_DATA - Width + 1);
		EXPECT_FALSE(Case.m_Add(Short)) << Case.m_pWhat;
		EXPECT_EQ(Short.m_MsgSize, CNetMsg::MAX_DATA - Width + 1 + Case.m_RefusedGrowth) << Case.m_pWhat;
	}

	// No bytes always fit; a negative count never does.
	CNetMsg Full = Filled(CNetMsg::MAX_DATA);
	EXPECT_TRUE(Full.AddData("", 0));
	// Tried on an empty message, so the refusal comes from the negative count and not from a lack
	// of room.
	EXPECT_FALSE(CNetMsg().AddData("abc", -1));
	EXPECT_EQ(Full.m_MsgSize, CNetMsg::MAX_DATA);
}

// What one peer writes behind other fields the other reads back at the same place,
// every byte of it.
TEST(NetMsg, ValuesReadBackBehindOtherFields)
{
	CNetMsg Msg;
	Msg.AddInt8(0x55);
	Msg.AddInt32(int32(0x89ABCDEF));
	Msg.Addfp32(-1.2345678f);
	Msg.AddStr("name");
	Msg.AddInt32(-100000);
	Msg.AddVecInt8(CVec3Dfp32(-128, 127, -5));
	// Reading starts behind the leading byte, which puts the int32 at 1 and the fp32 at 5. Neither
	// is aligned, so the getters must cope with any offset.
	int Pos = 1;
	EXPECT_EQ(Msg.GetInt32(Pos), int32(0x89ABCDEF));
	EXPECT_EQ(Pos, 5);
	// Compared exactly, as the float travels as its raw four bytes and nothing is rounded.
	EXPECT_EQ(Msg.Getfp32(Pos), -1.2345678f);
	EXPECT_EQ(Pos, 9);
	char Buffer[256];
	Msg.GetStr(Pos, Buffer);
	EXPECT_STREQ(Buffer, "name");
	// The length byte and four characters take the position from 9 to 14.
	EXPECT_EQ(Pos, 14);
	EXPECT_EQ(Msg.GetInt32(Pos), -100000);
	const CVec3Dfp32 v = Msg.GetVecInt8(Pos);
	EXPECT_EQ(v[0], -128.0f);
	EXPECT_EQ(v[1], 127.0f);
	EXPECT_EQ(v[2], -5.0f);
	EXPECT_EQ(Pos, int(Msg.m_MsgSize));
}

// The message holds 5 bytes: 5, 0, 3, 'a', 'b'. Each case starts where its read would pass that
// end or begin before byte 0; an int32 at 2, for example, would need bytes 2 to 5.
TEST(NetMsg, GettersStopAtTheUsedBytes)
{
	CNetMsg Msg;
	Msg.AddInt16(5);
	Msg.AddInt8(3);
	Msg.AddData("ab", 2);
	struct SCase
	{
		int m_Pos;
		std::function<void(const CNetMsg&, int&)> m_Get;
	};
	const SCase lCases[] = {
		{5, [](const CNetMsg& _m, int& _p) { _m.GetInt8(_p); }},
		{4, [](const CNetMsg& _m, int& _p) { _m.GetInt16(_p); }},
		{2, [](const CNetMsg& _m, int& _p) { _m.GetInt32(_p); }},
		{2, [](const CNetMsg& _m, int& _p) { _m.Getfp32(_p); }},
		{2, [](const CNetMsg& _m, int& _p) { _m.GetStr(_p); }}, // length 3, two bytes follow
		{3, [](const CNetMsg& _m, int& _p) { _m.GetVecInt8(_p); }},
		{0, [](const CNetMsg& _m, int& _p) { _m.GetVecInt16(_p); }},
		{2, [](const CNetMsg& _m, int& _p) { _m.GetVecLenDir8(_p); }},
		{0, [](const CNetMsg& _m, int& _p) { _m.GetVecLenDir16(_p); }},
		{-1, [](const CNetMsg& _m, int& _p) { _m.GetInt8(_p); }},
		{-1, [](const CNetMsg& _m, int& _p) {
			 char Buffer[256];
			 _m.GetStr(_p, Buffer);
		 }},
	};
	for (const SCase& Case : lCases)
	{
		int Pos = Case.m_Pos;
		EXPECT_EQ(MessageOf([&] { Case.m_Get(Msg, Pos); }), "Read past the end of a net message.") << Case.m_Pos;
		// A refused read leaves the position where it was, so the caller is not moved on by a
		// value it never got.
		EXPECT_EQ(Pos, Case.m_Pos);
	}
	int Pos = 3;
	uint8 Out[4];
	// GetData reports a short message by returning false where the other getters throw. 3 + 3
	// passes the 5 used bytes, 3 + 2 just reaches them.
	EXPECT_FALSE(Msg.GetData(Pos, Out, 3));
	EXPECT_EQ(Pos, 3);
	EXPECT_TRUE(Msg.GetData(Pos, Out, 2));
	EXPECT_EQ(Pos, 5);
}

TEST(NetMsg, StoredFormAndCopies)
{
	CNetMsg Msg(42);
	Msg.AddStr("hello");
	Msg.AddInt32(-7);
	TList_Vector<uint8> lBytes;
	{
		// The block closes the file before lBytes is measured and read back.
		spCCFile spFile = CDiskUtil::CreateCCFile(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
		Msg.Write(spFile.Get());
		CNetMsg(3).Write(spFile.Get());
		CNetMsg TypeZero(0);
		TypeZero.AddInt16(0x0201);
		TypeZero.Write(spFile.Get());
		spFile->Close();
	}
	// The first message has 6 bytes of text and 4 of integer behind its type and size, the second
	// nothing, the third an int16.
	ASSERT_EQ(lBytes.Len(), 2 + 10 + 2 + 4);
	EXPECT_EQ(lBytes[0], 42);
	EXPECT_EQ(lBytes[1], 10);
	spCCFile spFile = CDiskUtil::CreateCCFile(lBytes, FILEMODE_READ | FILEMODE_BINARY);
	CNetMsg Back;
	Back.Read(spFile.Get());
	EXPECT_EQ(Back.m_MsgType, 42);
	EXPECT_EQ(Bytes(Back), Bytes(Msg));
	CNetMsg Empty;
	Empty.Read(spFile.Get());
	EXPECT_EQ(Empty.m_MsgType, 3);
	EXPECT_EQ(Empty.m_MsgSize, 0);
	// Starts with type 9 so that reading the stored type 0 is seen to replace it.
	CNetMsg Zero(9);
	Zero.Read(spFile.Get());
	EXPECT_EQ(Zero.m_MsgType, 0);
	EXPECT_EQ(Bytes(Zero), (std::vector<uint8>{1, 2}));

	TList_Vector<uint8> lBad;
	// Just a type and a size of 249 with no data behind them. The size is checked before the type
	// is taken over, so Back keeps 42.
	for (uint8 b : {uint8(5), uint8(249)})
		lBad.Add(b);
	spCCFile spBad = CDiskUtil::CreateCCFile(lBad, FILEMODE_READ | FILEMODE_BINARY);
	EXPECT_EQ(MessageOf([&] { Back.Read(spBad.Get()); }), "Invalid message size: 249");
	EXPECT_EQ(Back.m_MsgType, 42); // unchanged

	CNetMsg Copy = Msg;
	EXPECT_EQ(Bytes(Copy), Bytes(Msg));
	EXPECT_EQ(Copy.m_MsgType, 42);
}

TEST(NetMsgPack, HoldsWhatFitsAndRefusesWhatPeersForged)
{
	CNetMsgPack Pack;
	CNetMsg Big = Filled(198); // 200 stored bytes
	EXPECT_TRUE(Pack.AddMsg(Big));
	// 49 data bytes store as 51, and 200 + 51 is over the 250 a pack holds. The refusal leaves
	// m_Len alone, and 48 data bytes then fill the pack exactly.
	EXPECT_FALSE(Pack.AddMsg(Filled(49)));
	EXPECT_EQ(Pack.m_Len, 200);
	CNetMsg Small = Filled(48);
	Small.m_MsgType = 30;
	EXPECT_TRUE(Pack.AddMsg(Small));
	EXPECT_EQ(Pack.m_Len, 250);
	// Stored back to back as type, size and data.
	EXPECT_EQ(std::vector<uint8>(Pack.m_Data + 198, Pack.m_Data + 204), (std::vector<uint8>{196, 197, 30, 48, 0, 1}));
	const CNetMsg* p = Pack.GetMsg();
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_MsgType, 7);
	EXPECT_EQ(Bytes(*p), Bytes(Big));
	p = Pack.GetMsg();
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_MsgType, 30);
	EXPECT_EQ(Bytes(*p), Bytes(Small));
	// Each GetMsg moves on to the next message, and the end of the used length gives null.
	EXPECT_EQ(Pack.GetMsg(), nullptr);

	// A message of all 248 data bytes fills a pack on its own.
	CNetMsgPack Whole;
	EXPECT_TRUE(Whole.AddMsg(Filled(CNetMsg::MAX_DATA)));
	p = Whole.GetMsg();
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(Bytes(*p), Bytes(Filled(CNetMsg::MAX_DATA)));

	// A stored size above 248, or one running past the used length.
	CNetMsgPack Forged;
	Forged.m_Data[0] = 1;
	Forged.m_Data[1] = 249;
	Forged.m_Len = 250;
	EXPECT_EQ(Forged.GetMsg(), nullptr);
	// Type, size and 10 data bytes need 12: a used length of 11 is refused and 12 is accepted. The
	// last call succeeds because the refusals before it did not move the read position.
	Forged.m_Data[1] = 10;
	Forged.m_Len = 11;
	EXPECT_EQ(Forged.GetMsg(), nullptr);
	Forged.m_Len = 12;
	EXPECT_NE(Forged.GetMsg(), nullptr);
	Pack.Clear();
	EXPECT_EQ(Pack.m_Len, 0);
	// Clear has to reset the read position with the length, or messages added afterwards would be
	// read from the old place.
	EXPECT_EQ(Pack.m_iRead, 0);
}
// The stored message has 14 bytes: type, size, 4 of text and 8 of vector. Every shorter length
// must throw, from no bytes at all to one missing at the end.
TEST(NetMsg, EveryTruncationOfAStoredMessageIsRefusedCleanly)
{
	CNetMsg Msg(9);
	Msg.AddStr("abc");
	Msg.AddVecLenDir16(CVec3Dfp32(1, 2, 3));
	TList_Vector<uint8> lBytes;
	{
		spCCFile spFile = CDiskUtil::CreateCCFile(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
		Msg.Write(spFile.Get());
		spFile->Close();
	}
	for (int Len = 0; Len < lBytes.Len(); Len++)
	{
		TList_Vector<uint8> lCut;
		lCut.SetLen(Len);
		for (int i = 0; i < Len; i++)
			lCut[i] = lBytes[i];
		spCCFile spFile = CDiskUtil::CreateCCFile(lCut, FILEMODE_READ | FILEMODE_BINARY);
		CNetMsg Back(55);
		EXPECT_NE(MessageOf([&] { Back.Read(spFile.Get()); }), "") << Len;
		// Type and size stay as they were even where both could be read, as at length 2, so Read
		// must not take them over before the data is complete.
		EXPECT_EQ(Back.m_MsgType, 55) << Len;
		EXPECT_EQ(Back.m_MsgSize, 0) << Len;
	}
}
} // namespace
