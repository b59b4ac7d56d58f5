// The demo message stream: records byte for byte, the "MESSAGESTREAM" entry read back
// from a demo file with the data file's position kept, and the refusal of every cut or
// oversized record.
#include "WClient_DemoStream.h"

#include "NetRecordTest.h"
#include "TestSupport.h"

#include "MDataFile.h"
#include "MFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using NNetRecordTest::Bytes;
using NNetRecordTest::MsgOf;
using NTestSupport::FunctionOf;
using NTestSupport::MessageOf;

namespace
{
// One record of the stream. Written out it takes 6 bytes plus its payload: four for the time, one
// for the type, one for the size.
struct SRecord
{
	fp32 m_Time;
	CNetMsg m_Msg;
};

// Three payload extremes: bytes of 0 and 255 that must not act as terminators, no payload at all,
// and a message filled to MAX_DATA. The time falls from 1.5 back to 0, so the reader may not rely
// on rising times.
std::vector<SRecord> Records()
{
	std::vector<uint8> lFull;
	for (int i = 0; i < CNetMsg::MAX_DATA; i++)
		lFull.push_back(uint8(i));
	return {{0.0f, MsgOf(2, {0, 255, 0xFF, 0xFF, 0})}, {1.5f, MsgOf(4, {})}, {0.0f, MsgOf(3, lFull)}};
}

// The records as a stream, written with the stream's own writer.
std::vector<uint8> StreamBytes(const std::vector<SRecord>& _lRecords)
{
	TList_Vector<uint8> lBytes;
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	for (const SRecord& Record : _lRecords)
		CDemoMsgStream::WriteMsg(spFile.Get(), Record.m_Msg, Record.m_Time);
	// The file is closed before the list it writes into is copied out.
	spFile->Close();
	return std::vector<uint8>(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}

// Fills the stream directly, without a data file. Clear comes first because it also rewinds
// m_iPos, which a new length alone would leave where it was.
void SetData(CDemoMsgStream& _Stream, const std::vector<uint8>& _lBytes)
{
	_Stream.Clear();
	_Stream.m_lData.SetLen(int(_lBytes.size()));
	// An empty vector may return a null data pointer, which memcpy must not get even for a length
	// of 0.
	if (!_lBytes.empty())
		memcpy(_Stream.m_lData.GetBasePtr(), _lBytes.data(), _lBytes.size());
}

// A demo's top entry with its sub-directory: "NAME", then, when asked, the stream.
std::vector<uint8> DemoFile(const std::vector<uint8>& _lStream, bool _bStream)
{
	TList_Vector<uint8> lBytes;
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	CDataFile DFile;
	DFile.Create(spFile, 3);
	DFile.BeginEntry("DEMO");
	DFile.EndEntry(0x0101, 0);
	DFile.BeginSubDir();
	DFile.BeginEntry("NAME");
	CStr("Level01").Write(DFile.GetFile().Get());
	DFile.EndEntry(0, 0);
	if (_bStream)
	{
		// The entry is written even when _lStream is empty, so a demo with an empty stream stays
		// distinct from a demo with no stream entry.
		DFile.BeginEntry("MESSAGESTREAM");
		DFile.GetFile()->Write(_lStream.data(), mint(_lStream.size()));
		DFile.EndEntry(3, 0);
	}
	DFile.EndSubDir();
	DFile.Close();
	return std::vector<uint8>(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}

// Calls _f with the data file inside the sub-directory of "DEMO", before its first entry. A failed
// ASSERT returns from this function alone: _f is then skipped, but the calling test goes on.
template <class F>
void OpenDemo(const std::vector<uint8>& _lBytes, F _f)
{
	TList_Vector<uint8> l;
	l.SetLen(int(_lBytes.size()));
	memcpy(l.GetBasePtr(), _lBytes.data(), _lBytes.size());
	TPtr<CCFile> spFile = new CCFile;
	spFile->Open(l, FILEMODE_READ | FILEMODE_BINARY);
	CDataFile DFile;
	DFile.OpenFileAtStart(spFile);
	ASSERT_TRUE(DFile.GetNext("DEMO"));
	ASSERT_TRUE(DFile.GetSubDir());
	_f(DFile);
}

TEST(DemoStream, RecordsGoldenBytes)
{
	const std::vector<uint8> lBytes = StreamBytes({{1.5f, MsgOf(5, {7, 8, 9})}, {0.0f, MsgOf(4, {})}});
	// 1.5f is 0x3FC00000, low byte first 0, 0, 0xC0, 0x3F; then type 5, size 3 and the payload.
	// The second record is four zero time bytes, type 4 and size 0.
	EXPECT_EQ(lBytes, (std::vector<uint8>{0, 0, 0xC0, 0x3F, 5, 3, 7, 8, 9, 0, 0, 0, 0, 4, 0}));
}

TEST(DemoStream, ReadsTheRecordsOfADemoFileAndKeepsItsPosition)
{
	const std::vector<SRecord> lRecords = Records();
	const std::vector<uint8> lStream = StreamBytes(lRecords);
	OpenDemo(DemoFile(lStream, true), [&](CDataFile& _DFile) {
		CDemoMsgStream Stream;
		// Old bytes and a position of 2 show that reading replaces the data and rewinds.
		SetData(Stream, {1, 2, 3});
		Stream.m_iPos = 2;
		Stream.Demo_ReadMsgStream(&_DFile);
		EXPECT_EQ(Stream.m_iPos, 0);
		EXPECT_EQ(Stream.m_lData.Len(), int(lStream.size()));
		// The data file still stands before its first entry.
		EXPECT_TRUE(_DFile.GetNext("NAME"));

		for (const SRecord& Record : lRecords)
		{
			ASSERT_TRUE(Stream.HasMore());
			EXPECT_EQ(Stream.GetNextTimeStamp(), Record.m_Time);
			// Asked twice because reading the time must not advance; GetNextMsg is what moves to
			// the next record.
			EXPECT_EQ(Stream.GetNextTimeStamp(), Record.m_Time);
			const CNetMsg Msg = Stream.GetNextMsg();
			EXPECT_EQ(Msg.m_MsgType, Record.m_Msg.m_MsgType);
			EXPECT_EQ(Bytes(Msg), Bytes(Record.m_Msg));
		}
		EXPECT_FALSE(Stream.HasMore());
		EXPECT_EQ(Stream.m_iPos, int(lStream.size()));
		EXPECT_EQ(MessageOf([&] { Stream.GetNextTimeStamp(); }), "Out of messages.");
		EXPECT_EQ(MessageOf([&] { Stream.GetNextMsg(); }), "Out of messages.");

		Stream.Clear();
		EXPECT_EQ(Stream.m_lData.Len(), 0);
		EXPECT_EQ(Stream.m_iPos, 0);
		EXPECT_FALSE(Stream.HasMore());
	});
}

TEST(DemoStream, ADemoWithoutItsStreamIsCorrupt)
{
	OpenDemo(DemoFile({}, false), [&](CDataFile& _DFile) {
		CDemoMsgStream Stream;
		// Old data must be gone even though the read fails, so a failed load cannot replay an
		// earlier demo.
		SetData(Stream, {1, 2, 3});
		std::string Message;
		EXPECT_EQ(FunctionOf([&] { Stream.Demo_ReadMsgStream(&_DFile); }, &Message), "class CDemoMsgStream::Demo_ReadMsgStream");
		EXPECT_EQ(Message, "Corrupt demo-file.");
		EXPECT_EQ(Stream.m_lData.Len(), 0);
		EXPECT_TRUE(_DFile.GetNext("NAME"));
	});
	// An empty stream is no error: it holds no messages.
	OpenDemo(DemoFile({}, true), [&](CDataFile& _DFile) {
		CDemoMsgStream Stream;
		Stream.Demo_ReadMsgStream(&_DFile);
		EXPECT_FALSE(Stream.HasMore());
	});
}

TEST(DemoStream, EveryCutRecordIsOutOfMessagesAndKeepsThePosition)
{
	const std::vector<SRecord> lRecords = Records();
	const std::vector<uint8> lStream = StreamBytes(lRecords);
	// Offsets at which the records start, plus the end of the stream. Payloads of 5 and 0 bytes
	// give 0, 11, 17, and the full record ends the list.
	std::vector<int> lStarts = {0};
	for (const SRecord& Record : lRecords)
		lStarts.push_back(lStarts.back() + 4 + 2 + Record.m_Msg.m_MsgSize);
	for (int Len = 0; Len < int(lStream.size()); Len++)
	{
		CDemoMsgStream Stream;
		SetData(Stream, std::vector<uint8>(lStream.begin(), lStream.begin() + Len));
		size_t nRead = 0;
		std::string Message;
		// Stops at the end of the data or at the first refusal, whose text stays in Message.
		// Leftover bytes must still count as HasMore, or Message would stay empty and the check
		// below would fail.
		while (Stream.HasMore() && (Message = MessageOf([&] { Stream.GetNextMsg(); })).empty())
			nRead++;
		// Whole records before the cut are read; the cut one is refused.
		size_t nWhole = 0;
		// Finds the last start at or before the cut: for Len 12 and starts 0, 11, 17 that is one
		// whole record, with one byte of the second left over.
		while (nWhole + 1 < lStarts.size() && lStarts[nWhole + 1] <= Len)
			nWhole++;
		EXPECT_EQ(nRead, nWhole) << Len;
		EXPECT_EQ(Stream.m_iPos, lStarts[nWhole]) << Len;
		if (Len != lStarts[nWhole])
		{
			EXPECT_EQ(Message, "Out of messages.") << Len;
			// With fewer than four bytes left the time itself is cut. With more, the time may
			// still be readable, so nothing is asked of it.
			if (Len - lStarts[nWhole] < 4)
			{
				EXPECT_EQ(MessageOf([&] { Stream.GetNextTimeStamp(); }), "Out of messages.") << Len;
			}
		}
	}
}

TEST(DemoStream, ARecordClaimingMoreThan248BytesIsRefused)
{
	std::vector<uint8> lBytes = {0, 0, 0, 0, 3, 249};
	// All 249 claimed bytes are present, so the refusal comes from the size limit and not from
	// running out of data.
	lBytes.resize(lBytes.size() + 249, 0xAB);
	CDemoMsgStream Stream;
	SetData(Stream, lBytes);
	EXPECT_EQ(MessageOf([&] { Stream.GetNextMsg(); }), "Invalid message size: 249");
	EXPECT_EQ(Stream.m_iPos, 0);
}
} // namespace
