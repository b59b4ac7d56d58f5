// Transfer buffers and game frames: the pieces byte for byte, reassembly into fixed
// and growing buffers, the frame header, the 4096-byte frame limit, and refusals of
// every piece a peer may forge or cut.
#include "WClient_Transfer.h"

#include "NetRecordTest.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using NNetRecordTest::Bytes;
using NNetRecordTest::MsgOf;
using NTestSupport::MessageOf;

namespace
{
// The factor 7 is odd, so the values repeat only after 256 bytes. Data shifted by a piece length
// such as 245 or 247 therefore shows up as different.
uint8 Pattern(int _i) { return uint8(_i * 7 + 1); }

// The pattern from _From up to but not including _To, so neighbouring pieces can share a bound.
std::vector<uint8> PatternBytes(int _From, int _To)
{
	std::vector<uint8> lBytes;
	for (int i = _From; i < _To; i++)
		lBytes.push_back(Pattern(i));
	return lBytes;
}

// m_Size is the number of bytes to send and is kept apart from the length of m_lData, which is the
// capacity. Both are set here.
void Fill(CNetTransferBufferBase& _Buffer, int _Size)
{
	_Buffer.m_lData.SetLen(_Size);
	for (int i = 0; i < _Size; i++)
		_Buffer.m_lData[i] = Pattern(i);
	_Buffer.m_Size = _Size;
}

// Every piece of a buffer, in order.
std::vector<CNetMsg> Pieces(const CNetTransferBufferBase& _Buffer)
{
	std::vector<CNetMsg> lPieces;
	CNetTransferPos Pos;
	CNetMsg Msg;
	// GetPacket returns false when nothing is left, which is how an empty buffer yields no pieces.
	// NextPacket returns true after the last piece.
	while (_Buffer.GetPacket(Pos, Msg, 3))
	{
		lPieces.push_back(Msg);
		if (_Buffer.NextPacket(Pos))
			break;
	}
	return lPieces;
}

std::vector<uint8> Concat(std::initializer_list<std::vector<uint8>> _lParts)
{
	std::vector<uint8> lAll;
	for (const std::vector<uint8>& Part : _lParts)
		lAll.insert(lAll.end(), Part.begin(), Part.end());
	return lAll;
}

TEST(TransferBuffer, PiecesGoldenBytes)
{
	// A buffer size and the exact bytes of the pieces it must produce.
	struct SCase
	{
		int m_Size;
		std::vector<std::vector<uint8>> m_Pieces;
	};
	// A first piece is a check byte of 0, the total in two bytes, low byte first, and up to 245
	// bytes of data. Later ones are the low byte of the position and up to 247. A total of 100
	// sends 98 and then 2; 300 sends 245 and then 55.
	const SCase lCases[] = {
		{100, {Concat({{0, 100, 0}, PatternBytes(0, 98)}), Concat({{98}, PatternBytes(98, 100)})}},
		{300, {Concat({{0, 0x2C, 0x01}, PatternBytes(0, 245)}), Concat({{245}, PatternBytes(245, 300)})}},
		// The size field takes its two bytes from the first piece's share: 245 bytes
		// still need a second piece, 247 send 245 and 2.
		{245, {Concat({{0, 245, 0}, PatternBytes(0, 243)}), Concat({{243}, PatternBytes(243, 245)})}},
		{247, {Concat({{0, 247, 0}, PatternBytes(0, 245)}), Concat({{245}, PatternBytes(245, 247)})}},
		// A second piece at position 492 checks with 492 mod 256.
		{600, {Concat({{0, 0x58, 0x02}, PatternBytes(0, 245)}), Concat({{245}, PatternBytes(245, 492)}),
				  Concat({{492 & 0xFF}, PatternBytes(492, 600)})}},
		// Buffers of one and two bytes, whose share of the first piece would vanish
		// behind the size field, go whole.
		{1, {{0, 1, 0, Pattern(0)}}},
		{2, {{0, 2, 0, Pattern(0), Pattern(1)}}},
		{3, {{0, 3, 0, Pattern(0)}, {1, Pattern(1), Pattern(2)}}},
		{0, {}},
	};
	for (const SCase& Case : lCases)
	{
		CNetTransferBufferBase Buffer;
		Fill(Buffer, Case.m_Size);
		const std::vector<CNetMsg> lPieces = Pieces(Buffer);
		ASSERT_EQ(lPieces.size(), Case.m_Pieces.size()) << Case.m_Size;
		for (size_t i = 0; i < lPieces.size(); i++)
		{
			EXPECT_EQ(lPieces[i].m_MsgType, 3);
			EXPECT_EQ(Bytes(lPieces[i]), Case.m_Pieces[i]) << Case.m_Size << " piece " << i;
		}

		// Reassembled in a buffer that grows from nothing and in a fixed one.
		for (int Fixed = 0; Fixed < 2; Fixed++)
		{
			CNetTransferBufferBase Back;
			Back.SetGrow(!Fixed);
			// A fixed buffer needs its room beforehand, because the total in the first piece is
			// checked against the capacity.
			if (Fixed)
				Back.m_lData.SetLen(std::max(Case.m_Size, 1));
			CNetTransferPos Pos;
			for (size_t i = 0; i < lPieces.size(); i++)
				EXPECT_EQ(Back.AddPacket(Pos, lPieces[i]), i + 1 == lPieces.size()) << Case.m_Size << " piece " << i;
			// A buffer of size 0 sends nothing, so there is no received total to compare.
			if (lPieces.empty())
				continue;
			EXPECT_EQ(Back.m_Size, Case.m_Size);
			EXPECT_EQ(Pos.m_Pos, Case.m_Size);
			EXPECT_EQ(std::vector<uint8>(Back.m_lData.GetBasePtr(), Back.m_lData.GetBasePtr() + Case.m_Size),
				PatternBytes(0, Case.m_Size));
		}
	}
}

TEST(TransferBuffer, NextPacketAdvancesOncePerPiece)
{
	CNetTransferBufferBase Buffer;
	Fill(Buffer, 300);
	CNetTransferPos Pos;
	CNetMsg Msg;
	ASSERT_TRUE(Buffer.GetPacket(Pos, Msg, 3));
	// GetPacket notes how many data bytes it sent, and NextPacket adds that number to the
	// position. The two are called in turn, once each per piece.
	EXPECT_EQ(Pos.m_LastSize, 245);
	EXPECT_FALSE(Buffer.NextPacket(Pos));
	EXPECT_EQ(Pos.m_Pos, 245);
	// Without a new piece a second call leaves the position.
	EXPECT_FALSE(Buffer.NextPacket(Pos));
	EXPECT_EQ(Pos.m_Pos, 245);
	ASSERT_TRUE(Buffer.GetPacket(Pos, Msg, 3));
	EXPECT_TRUE(Buffer.NextPacket(Pos));
	// Type 9 marks the message: when no data is left, GetPacket must return false without touching
	// it.
	Msg = CNetMsg(9);
	EXPECT_FALSE(Buffer.GetPacket(Pos, Msg, 3));
	EXPECT_EQ(Msg.m_MsgType, 9);
}

TEST(TransferBuffer, ABufferTooLargeForTheSizeFieldIsNotSent)
{
	CNetTransferBufferBase Buffer;
	// The total travels in two bytes, so a size above 65535 would arrive as a smaller one.
	Fill(Buffer, 70000);
	CNetTransferPos Pos;
	CNetMsg Msg;
	EXPECT_EQ(MessageOf([&] { Buffer.GetPacket(Pos, Msg, 3); }), "Buffer too large to send. (Size 70000, Max 65535, Capacity 70000)");
	// A total beyond the data would send bytes that are not there.
	Buffer.m_lData.SetLen(100);
	// One byte more than the data holds; the size field alone could carry this total.
	Buffer.m_Size = 101;
	EXPECT_NE(MessageOf([&] { Buffer.GetPacket(Pos, Msg, 3); }), "");
}

TEST(TransferBuffer, RefusedPiecesChangeNothing)
{
	// Leaves a receiver at position 98 of 100, waiting for two more bytes under check byte 98.
	const CNetMsg First = MsgOf(3, Concat({{0, 100, 0}, PatternBytes(0, 98)}));
	// One piece, the state of the buffer it meets, and the refusal expected.
	struct SCase
	{
		const char* m_pWhat;
		bool m_bAfterFirst; // the first piece of a 100-byte buffer is in
		bool m_bGrow;
		int m_Capacity;
		// The smallest total the receiver accepts; 0 sets no lower limit.
		int m_MinTotal;
		std::vector<uint8> m_Piece;
		std::string m_Message;
	};
	const std::string Invalid = "Invalid CNetTransferBufferBase packet ";
	// Check is -1 when the message has no first byte to read. MsgSize is the whole message in an
	// invalid packet but the data bytes alone in an overflow. Data that passes a fixed end is
	// reported as overflow even if the total is too large as well: 98 bytes into 50. A total of
	// 101 whose one byte fits in 100 is an invalid packet.
	const SCase lCases[] = {
		{"wrong check byte", true, false, 100, 0, {97, 1, 2}, Invalid + "(Pos 98, Max 100, MsgSize 3, Check 97)"},
		{"check of a first piece", false, false, 100, 0, {1, 100, 0, 5}, Invalid + "(Pos 0, Max 100, MsgSize 4, Check 1)"},
		{"empty message", false, false, 100, 0, {}, Invalid + "(Pos 0, Max 100, MsgSize 0, Check -1)"},
		{"first piece of 1 byte", false, false, 100, 0, {0}, Invalid + "(Pos 0, Max 100, MsgSize 1, Check 0)"},
		{"first piece of 2 bytes", false, false, 100, 0, {0, 5}, Invalid + "(Pos 0, Max 100, MsgSize 2, Check 0)"},
		{"empty later piece", true, false, 100, 0, {98}, Invalid + "(Pos 98, Max 100, MsgSize 1, Check 98)"},
		{"empty later message", true, false, 100, 0, {}, Invalid + "(Pos 98, Max 100, MsgSize 0, Check -1)"},
		{"total beyond a fixed buffer", false, false, 100, 0, {0, 101, 0, 1}, Invalid + "(Pos 0, Max 100, MsgSize 4, Check 0)"},
		{"total below the minimum", false, false, 100, 11, {0, 10, 0, 1}, Invalid + "(Pos 0, Max 100, MsgSize 4, Check 0)"},
		{"first piece past its total", false, true, 0, 0, {0, 2, 0, 1, 2, 3}, Invalid + "(Pos 0, Max 0, MsgSize 6, Check 0)"},
		{"later piece past the total", true, true, 100, 0, {98, 1, 2, 3}, Invalid + "(Pos 98, Max 100, MsgSize 4, Check 98)"},
		{"fixed buffer past its end", true, false, 99, 0, {98, 1, 2}, "CNetTransferBufferBase overflow. (Pos 98, Max 99, MsgSize 2)"},
		{"first piece past a fixed end", false, false, 50, 0, Bytes(First), "CNetTransferBufferBase overflow. (Pos 0, Max 50, MsgSize 98)"},
	};
	for (const SCase& Case : lCases)
	{
		CNetTransferBufferBase Buffer;
		Buffer.SetGrow(Case.m_bGrow);
		Buffer.m_lData.SetLen(Case.m_Capacity);
		// A known filler, so that a stray write anywhere in the buffer shows in the comparison at
		// the end.
		for (int i = 0; i < Case.m_Capacity; i++)
			Buffer.m_lData[i] = 0xEE;
		CNetTransferPos Pos;
		if (Case.m_bAfterFirst)
		{
			// A buffer that grew into its capacity then refuses what passes it.
			CNetTransferBufferBase Big;
			// A fixed buffer below 100 bytes would refuse the first piece for its total. A larger
			// one takes it instead, and its state is then copied into the small buffer.
			Big.m_lData.SetLen(100);
			for (int i = 0; i < 100; i++)
				Big.m_lData[i] = 0xEE;
			CNetTransferPos BigPos;
			Big.AddPacket(BigPos, First);
			if (Case.m_Capacity < 100)
			{
				Buffer.m_lData.SetLen(Case.m_Capacity);
				memcpy(Buffer.m_lData.GetBasePtr(), Big.m_lData.GetBasePtr(), size_t(Case.m_Capacity));
				Buffer.m_Size = Big.m_Size;
				// The position must go with the data and the total, or the next piece would be
				// checked as a first one.
				Pos = BigPos;
			}
			else
				ASSERT_FALSE(Buffer.AddPacket(Pos, First)) << Case.m_pWhat;
		}
		// Copies the whole capacity and not just m_Size bytes, so writes beyond the received data
		// are noticed too.
		const std::vector<uint8> Before(Buffer.m_lData.GetBasePtr(), Buffer.m_lData.GetBasePtr() + Buffer.m_lData.Len());
		const int32 SizeBefore = Buffer.m_Size;
		const int32 PosBefore = Pos.m_Pos;
		const CNetMsg Piece = MsgOf(3, Case.m_Piece);
		EXPECT_EQ(MessageOf([&] { Buffer.AddPacket(Pos, Piece, Case.m_MinTotal); }), Case.m_Message) << Case.m_pWhat;
		EXPECT_EQ(Pos.m_Pos, PosBefore) << Case.m_pWhat;
		// A refused first piece must not leave its total behind.
		EXPECT_EQ(Buffer.m_Size, SizeBefore) << Case.m_pWhat;
		const std::vector<uint8> After(Buffer.m_lData.GetBasePtr(), Buffer.m_lData.GetBasePtr() + Buffer.m_lData.Len());
		EXPECT_EQ(After, Before) << Case.m_pWhat;
	}
}

TEST(TransferBuffer, AGrowingBufferTakesTheLargerOfTwiceItsSizeAndTheNeed)
{
	CNetTransferBufferBase Source;
	Fill(Source, 1000);
	const std::vector<CNetMsg> lPieces = Pieces(Source);
	ASSERT_EQ(lPieces.size(), 5u);

	CNetTransferBufferBase Back;
	Back.SetGrow(true);
	// Starts small but not empty, so that doubling the old capacity enters the first comparison.
	Back.m_lData.SetLen(16);
	CNetTransferPos Pos;
	// Pieces of 245, 247, 247, 247 and 14 bytes. 16 < 0 + 245: the capacity becomes
	// max(32, 0 + 2 x 245); 490 < 245 + 247: max(980, 245 + 494); 980 holds 492 + 247;
	// 980 < 739 + 247: max(1960, 739 + 494); 1960 holds the rest.
	const int lCapacities[] = {490, 980, 980, 1960, 1960};
	for (size_t i = 0; i < lPieces.size(); i++)
	{
		EXPECT_EQ(Back.AddPacket(Pos, lPieces[i]), i + 1 == lPieces.size());
		// The total of 1000 is known from the first piece, yet the capacity follows the data that
		// has arrived: 490 after the first piece, not 1000.
		EXPECT_EQ(Back.GetCapacity(), lCapacities[i]) << i;
	}
	EXPECT_EQ(std::vector<uint8>(Back.m_lData.GetBasePtr(), Back.m_lData.GetBasePtr() + 1000), PatternBytes(0, 1000));
}

TEST(TransferBuffer, EveryCutPieceEndsInARefusalOrAnIncompleteBuffer)
{
	// 100 and 300 bytes make two pieces each, 4096 bytes make 17: 245, fifteen times 247, and 146.
	for (int Size : {100, 300, 4096})
	{
		CNetTransferBufferBase Source;
		Fill(Source, Size);
		const std::vector<CNetMsg> lPieces = Pieces(Source);
		for (size_t iCut = 0; iCut < lPieces.size(); iCut++)
		{
			for (int Len = 0; Len < int(lPieces[iCut].m_MsgSize); Len++)
			{
				CNetTransferBufferBase Back;
				Back.m_lData.SetLen(4096);
				CNetTransferPos Pos;
				bool bComplete = false;
				// A refusal leaves the whole loop, so bComplete keeps the result of the piece
				// before it.
				const std::string Message = MessageOf([&] {
					for (size_t i = 0; i < lPieces.size(); i++)
					{
						CNetMsg Piece(lPieces[i]);
						if (i == iCut)
							Piece.m_MsgSize = uint8(Len);
						bComplete = Back.AddPacket(Pos, Piece);
					}
				});
				EXPECT_FALSE(bComplete) << Size << " " << iCut << " " << Len;
				// After a shortened piece the next check byte no longer matches. Of 300 bytes, a
				// first piece with 197 data bytes leaves the position at 197, while the second
				// piece carries 245. A shortened last piece has no successor to expose it, so
				// there an incomplete buffer is enough.
				if (iCut + 1 < lPieces.size())
				{
					EXPECT_NE(Message, "") << Size << " " << iCut << " " << Len;
				}
				EXPECT_LE(Pos.m_Pos, Back.m_Size);
			}
		}
	}
}

// ---------------------------------------------------------------------------------
// Game frames
// ---------------------------------------------------------------------------------
// Sends every piece of _Frame into _Back (keeping the pieces when asked); true when
// _Back reports the frame complete.
bool SendFrame(CWObjectUpdateBuffer& _Frame, CWObjectUpdateBuffer& _Back, std::vector<CNetMsg>* _plPieces = nullptr)
{
	// The frames keep their transfer position in themselves, so these calls take none, unlike
	// those of the base buffer.
	CNetMsg Msg;
	bool bComplete = false;
	while (_Frame.GetPacket(Msg, 3))
	{
		if (_plPieces)
			_plPieces->push_back(Msg);
		bComplete = _Back.AddPacket(Msg);
		if (_Frame.NextPacket())
			break;
	}
	return bComplete;
}

// Values that expose mistakes in the header: a negative number for the sign, and a tick of four
// different bytes for the byte order.
void SetHeader(CWObjectUpdateBuffer& _Frame)
{
	_Frame.m_nClientSimTicks = 3;
	_Frame.m_LastCmdID = 0x7FFF;
	_Frame.m_MilliSeconds = -5;
	_Frame.m_GameTick = 0x01020304;
}

TEST(GameFrame, TheHeaderAndTheRecordsRoundTrip)
{
	CWObjectUpdateBuffer Frame;
	// A new frame already counts its header: 2 bytes for the number of updates, 1 for the ticks, 2
	// for the command, 2 for the milliseconds and 4 for the game tick.
	EXPECT_EQ(Frame.m_Size, 11);
	EXPECT_EQ(Frame.GetCapacity(), 4096);
	EXPECT_FALSE(Frame.CanGrow());
	SetHeader(Frame);
	const std::vector<uint8> Record1 = {1, 0, 0xAA, 0xBB};
	const std::vector<uint8> Record2 = PatternBytes(0, 300);
	ASSERT_TRUE(Frame.AddData(Record1.data(), int(Record1.size())));
	ASSERT_TRUE(Frame.AddData(Record2.data(), int(Record2.size())));
	// Each accepted AddData call counts as one update, whatever its length.
	EXPECT_EQ(Frame.m_nObjectUpdates, 2);
	EXPECT_EQ(Frame.m_Size, 11 + 4 + 300);

	CWObjectUpdateBuffer Back;
	std::vector<CNetMsg> lPieces;
	EXPECT_TRUE(SendFrame(Frame, Back, &lPieces));
	ASSERT_EQ(lPieces.size(), 2u);
	// After the check byte comes the total 0x013B, which is 315 = 11 + 4 + 300. Then the header: 2
	// updates, 3 ticks, 0x7FFF, -5 as 0xFFFB, and the game tick, each low byte first.
	EXPECT_EQ(std::vector<uint8>(lPieces[0].m_Data, lPieces[0].m_Data + 14),
		(std::vector<uint8>{0, 0x3B, 0x01, 2, 0, 3, 0xFF, 0x7F, 0xFB, 0xFF, 4, 3, 2, 1}));
	EXPECT_EQ(Back.m_nObjectUpdates, 2);
	EXPECT_EQ(Back.m_nClientSimTicks, 3);
	EXPECT_EQ(Back.m_LastCmdID, 0x7FFF);
	EXPECT_EQ(Back.m_MilliSeconds, -5);
	EXPECT_EQ(Back.m_GameTick, 0x01020304u);
	EXPECT_EQ(Back.m_Size, Frame.m_Size);
	// The comparison starts behind the 11 header bytes, where the records lie one after the other
	// without separators.
	EXPECT_EQ(std::vector<uint8>(Back.m_lData.GetBasePtr() + 11, Back.m_lData.GetBasePtr() + Back.m_Size),
		Concat({Record1, Record2}));

	Back.Clear();
	EXPECT_EQ(Back.m_Size, 11);
	EXPECT_EQ(Back.m_TransferPos.m_Pos, 0);
	EXPECT_EQ(Back.m_nObjectUpdates, 0);
	EXPECT_EQ(Back.m_GameTick, 0u);
}

TEST(GameFrame, AFrameOfTheHeaderAloneKeepsEveryField)
{
	// 11 bytes go as 9 and 2: the header is read once all of it is in.
	for (int Size : {11, 12, 13})
	{
		// The first piece holds two bytes less than these totals: 9, 10 and 11. The header is thus
		// split at sizes 11 and 12 and arrives whole in the first piece at 13.
		CWObjectUpdateBuffer Frame;
		SetHeader(Frame);
		// AddData is skipped for the bare header because even an empty record would raise the
		// number of updates.
		if (Size > 11)
		{
			ASSERT_TRUE(Frame.AddData(PatternBytes(0, Size - 11).data(), Size - 11));
		}
		CWObjectUpdateBuffer Back;
		// A wrong tick beforehand shows that the received header really replaces the old value.
		Back.m_GameTick = 0xEEEEEEEE;
		EXPECT_TRUE(SendFrame(Frame, Back)) << Size;
		EXPECT_EQ(Back.m_GameTick, 0x01020304u) << Size;
		EXPECT_EQ(Back.m_MilliSeconds, -5) << Size;
		EXPECT_EQ(Back.m_nObjectUpdates, Size > 11 ? 1 : 0) << Size;
	}
}

TEST(GameFrame, AddDataTakesExactly4096BytesInAll)
{
	CWObjectUpdateBuffer Frame;
	const std::vector<uint8> lRecord = PatternBytes(0, 4096);
	ASSERT_TRUE(Frame.AddData(lRecord.data(), 4000));
	// 11 + 4000 + 86 is 4097, one too many, while 85 fills the frame exactly. The refusal must
	// change neither size nor count, or the next call would not fit.
	EXPECT_FALSE(Frame.AddData(lRecord.data(), 86));
	EXPECT_EQ(Frame.m_Size, 4011);
	EXPECT_EQ(Frame.m_nObjectUpdates, 1);
	EXPECT_TRUE(Frame.AddData(lRecord.data(), 85));
	EXPECT_EQ(Frame.m_Size, 4096);
	EXPECT_EQ(Frame.m_nObjectUpdates, 2);
	EXPECT_FALSE(Frame.AddData(lRecord.data(), 1));
	// A full frame still takes an empty record, and it counts as an update.
	EXPECT_TRUE(Frame.AddData(nullptr, 0));
	EXPECT_EQ(Frame.m_nObjectUpdates, 3);
	// A negative length would pass a plain check against the remaining room, so it has to be
	// refused on its own.
	EXPECT_FALSE(Frame.AddData(lRecord.data(), -1));

	Frame.Clear();
	// After Clear the room is 4096 less the 11 header bytes, which is 4085.
	EXPECT_FALSE(Frame.AddData(lRecord.data(), 4086));
	EXPECT_TRUE(Frame.AddData(lRecord.data(), 4085));

	// A full frame travels whole.
	CWObjectUpdateBuffer Back;
	EXPECT_TRUE(SendFrame(Frame, Back));
	EXPECT_EQ(std::vector<uint8>(Back.m_lData.GetBasePtr() + 11, Back.m_lData.GetBasePtr() + 4096),
		std::vector<uint8>(lRecord.begin(), lRecord.begin() + 4085));
}

TEST(GameFrame, WritersInPlaceAndRefusedTotals)
{
	CWObjectUpdateBuffer Frame;
	EXPECT_EQ(Frame.GetFreeSize(), 4085);
	// Writes through the whole free room first; the frame does not change size until CommitData
	// takes over part of it.
	memset(Frame.GetWritePtr(), 0xDD, size_t(Frame.GetFreeSize()));
	EXPECT_TRUE(Frame.CommitData(20));
	EXPECT_EQ(Frame.m_Size, 31);
	// CommitData moves the size but, unlike AddData, counts no update.
	EXPECT_EQ(Frame.m_nObjectUpdates, 0);
	// 31 + 4066 is 4097, one byte past the limit.
	EXPECT_FALSE(Frame.CommitData(4066));
	EXPECT_EQ(Frame.m_Size, 31);

	const std::string Invalid = "Invalid CNetTransferBufferBase packet ";
	CWObjectUpdateBuffer Back;
	// The 8 data bytes fit the claimed total of 10, so what is refused is a total too small to
	// hold the 11-byte header.
	EXPECT_EQ(MessageOf([&] { Back.AddPacket(MsgOf(3, {0, 10, 0, 1, 2, 3, 4, 5, 6, 7, 8})); }),
		Invalid + "(Pos 0, Max 4096, MsgSize 11, Check 0)");
	// The total 0x1001 is 4097, one more than a frame can hold.
	EXPECT_EQ(MessageOf([&] { Back.AddPacket(MsgOf(3, {0, 0x01, 0x10, 1})); }), Invalid + "(Pos 0, Max 4096, MsgSize 4, Check 0)");
	// After both refusals the frame is as new: the bare header, waiting for a first piece.
	EXPECT_EQ(Back.m_Size, 11);
	EXPECT_EQ(Back.m_TransferPos.m_Pos, 0);
}
} // namespace
