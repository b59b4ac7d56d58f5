// The shared player record: golden bytes of its full and delta forms, the name limit
// on both sides, clearing, and refusals of what a peer may send.
#include "WClient_Player.h"

#include "NetRecordTest.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using NNetRecordTest::Bytes;
using NNetRecordTest::MsgOf;
using NTestSupport::FunctionOf;
using NTestSupport::MessageOf;

namespace
{
// Letters that run through the alphabet and start again after 26, so a name cut at the wrong place
// differs from the expected prefix.
std::vector<uint8> NameBytes(int _Len, uint8 _First = 'a')
{
	std::vector<uint8> lBytes;
	for (int i = 0; i < _Len; i++)
		lBytes.push_back(uint8(_First + i % 26));
	return lBytes;
}

// Takes the flags as int so that cases can be written as plain numbers; the cast keeps their low
// 16 bits. The name passes through SetName and its 63-character limit.
void Set(CWC_Player& _Player, int _Flags, const char* _pName)
{
	_Player.m_Flags = int16(_Flags);
	_Player.SetName(_pName);
}

TEST(PlayerRecord, ANewRecordIsClearedWithAQueueOf240Commands)
{
	CWC_Player Player;
	EXPECT_EQ(Player.m_Flags, 0);
	EXPECT_EQ(Player.m_LastCmdID, 0x7FFF);
	EXPECT_EQ(Player.m_TimeCarry, 0);
	ASSERT_NE(Player.m_spCmdQueue.Get(), nullptr);
	EXPECT_EQ(Player.m_spCmdQueue->GetLen(), 240);

	Player.m_Flags = 3;
	Player.m_LastCmdID = 12;
	Player.m_TimeCarry = 40;
	Player.SetName("Kim");
	CCmdQueue* pOld = Player.m_spCmdQueue;
	// Holds the old queue alive past Clear. Were it freed, the new queue could be allocated at the
	// same address and the pointer comparison below would fail for no reason.
	TPtr<CCmdQueue> spKeep = pOld;
	Player.Clear();
	EXPECT_EQ(Player.m_Flags, 0);
	EXPECT_EQ(Player.m_LastCmdID, 0x7FFF);
	EXPECT_EQ(Player.m_TimeCarry, 0);
	EXPECT_NE(Player.m_spCmdQueue.Get(), pOld);
	// Clear leaves the name. With flags of 0 it has no effect on Equal and is not sent in a delta.
	EXPECT_EQ(std::string(Player.m_Name.Str()), "Kim");
}

TEST(PlayerRecord, FullFormGoldenBytesAndRoundTrip)
{
	CWC_Player Player;
	Set(Player, 0x0103, "Abc");
	CNetMsg Msg(2);
	ASSERT_TRUE(Player.AddToPacket(Msg));
	// The flags go low byte first, then one length byte and the characters without a terminator.
	EXPECT_EQ(Bytes(Msg), (std::vector<uint8>{0x03, 0x01, 3, 'A', 'b', 'c'}));

	CWC_Player Back;
	// Pos is both input and output: reading starts there and moves it past the record, here 2 + 1
	// + 3 bytes.
	int Pos = 0;
	Back.GetFromPacket(Msg, Pos);
	EXPECT_EQ(Pos, 6);
	EXPECT_EQ(Back.m_Flags, 0x0103);
	EXPECT_EQ(std::string(Back.m_Name.Str()), "Abc");
	EXPECT_TRUE(Back.Equal(Player));

	// A negative flag word travels as its 16 bits.
	Set(Player, -2, "");
	// A fresh message is needed because the writer appends to what is already there.
	Msg = CNetMsg(2);
	ASSERT_TRUE(Player.AddToPacket(Msg));
	// -2 is 0xFFFE in 16 bits, sent as 0xFE, 0xFF.
	EXPECT_EQ(Bytes(Msg), (std::vector<uint8>{0xFE, 0xFF, 0}));
	Pos = 0;
	Back.GetFromPacket(Msg, Pos);
	EXPECT_EQ(Back.m_Flags, -2);
	// Back still held "Abc", so a length of 0 must overwrite the name and not merely add nothing.
	EXPECT_EQ(Back.m_Name.Len(), 0);
}

TEST(PlayerRecord, NamesKeepAtMost63Characters)
{
	const std::vector<uint8> Long80 = NameBytes(80);
	CWC_Player Player;
	Player.m_Flags = 1;
	Player.SetName(std::string(Long80.begin(), Long80.end()).c_str());
	EXPECT_EQ(std::string(Player.m_Name.Str()), std::string(Long80.begin(), Long80.begin() + 63));
	// One character past the limit and exactly at it must both end at 63.
	Player.SetName(std::string(64, 'x').c_str());
	EXPECT_EQ(Player.m_Name.Len(), 63);
	Player.SetName(std::string(63, 'y').c_str());
	EXPECT_EQ(Player.m_Name.Len(), 63);

	// A name set past the limit directly still goes out as its first 63 characters.
	Player.m_Name = CStr(std::string(70, 'z').c_str());
	CNetMsg Msg(2);
	ASSERT_TRUE(Player.AddToPacket(Msg));
	EXPECT_EQ(Msg.m_MsgSize, 2 + 1 + 63);
	// The length byte follows the two flag bytes. It must give the shortened length, since readers
	// refuse anything above 63.
	EXPECT_EQ(Msg.m_Data[2], 63);
}

TEST(PlayerRecord, ReadersRefuseNameLengthsPast63AndKeepTheRecord)
{
	struct SCase
	{
		bool m_bDelta;
		int m_Len;
		const char* m_pFunction; // "" when the length is accepted
	};
	const SCase lCases[] = {
		{false, 63, ""},
		{false, 64, "class CWC_Player::GetFromPacket"},
		{false, 255, "class CWC_Player::GetFromPacket"},
		{true, 63, ""},
		{true, 64, "class CWC_Player::DeltaGetFromPacket"},
	};
	for (const SCase& Case : lCases)
	{
		// The delta starts with a byte of bits: 9 is 1 for the flags plus 8 for the name. Both
		// forms then carry flags 5, low byte first.
		std::vector<uint8> lBytes = Case.m_bDelta ? std::vector<uint8>{9, 5, 0} : std::vector<uint8>{5, 0};
		lBytes.push_back(uint8(Case.m_Len));
		const std::vector<uint8> Name = NameBytes(Case.m_Len);
		lBytes.insert(lBytes.end(), Name.begin(), Name.end());
		// A name of 255 would make a message of 258 bytes, more than it can hold. The payload is
		// cut, but the length byte still claims 255.
		lBytes.resize(std::min<size_t>(lBytes.size(), CNetMsg::MAX_DATA));
		const CNetMsg Msg = MsgOf(2, lBytes);

		CWC_Player Player;
		Set(Player, 1, "Old");
		int Pos = 0;
		std::string Message;
		// An empty function name means that nothing was refused.
		const std::string Function = FunctionOf(
			[&] { Case.m_bDelta ? Player.DeltaGetFromPacket(Msg, Pos) : Player.GetFromPacket(Msg, Pos); }, &Message);
		EXPECT_EQ(Function, Case.m_pFunction) << Case.m_Len;
		if (*Case.m_pFunction)
		{
			EXPECT_EQ(Message, "Invalid packet.");
			EXPECT_EQ(Pos, 0);
			// The flags stand before the bad length in the message, so the reader must check the
			// name before it stores anything.
			EXPECT_EQ(Player.m_Flags, 1);
			EXPECT_EQ(std::string(Player.m_Name.Str()), "Old");
		}
		else
		{
			EXPECT_EQ(Pos, int(lBytes.size()));
			EXPECT_EQ(Player.m_Flags, 5);
			EXPECT_EQ(Player.m_Name.Len(), 63);
		}
	}
}

TEST(PlayerRecord, DeltaFormGoldenBytes)
{
	// A record, the reference the receiver is taken to hold, and the expected difference between
	// them.
	struct SCase
	{
		int m_Flags;
		const char* m_pName;
		int m_RefFlags;
		const char* m_pRefName;
		std::vector<uint8> m_Bytes;
	};
	// The first byte tells what follows: 1 the flags, 8 the name, 9 both, 0 nothing. Flags 3 and
	// "Bo" against an empty reference give 9, then 3, 0, then 2, 'B', 'o'.
	const SCase lCases[] = {
		{3, "Bo", 3, "Bo", {0}},
		{3, "Bo", 1, "Bo", {1, 3, 0}},
		{3, "Bo", 3, "Al", {8, 2, 'B', 'o'}},
		{3, "Bo", 0, "", {9, 3, 0, 2, 'B', 'o'}},
		{3, "Bo", 3, "bo", {8, 2, 'B', 'o'}}, // letter case counts
		// An empty record sends no name, only its flags.
		{0, "Bo", 3, "Al", {1, 0, 0}},
		{0, "Bo", 0, "Al", {0}},
	};
	for (const SCase& Case : lCases)
	{
		CWC_Player Player, Ref;
		Set(Player, Case.m_Flags, Case.m_pName);
		Set(Ref, Case.m_RefFlags, Case.m_pRefName);
		CNetMsg Msg(2);
		ASSERT_TRUE(Player.DeltaAddToPacket(Msg, Ref));
		EXPECT_EQ(Bytes(Msg), Case.m_Bytes) << Case.m_Flags << " " << Case.m_pRefName;

		// Applied to the reference, the difference rebuilds the record.
		int Pos = 0;
		// Ref now plays the receiver and is changed in place.
		Ref.DeltaGetFromPacket(Msg, Pos);
		EXPECT_EQ(Pos, int(Msg.m_MsgSize));
		// Holds for the cases with flags 0 too, although the names still differ there: Equal
		// ignores the names of two empty records.
		EXPECT_TRUE(Ref.Equal(Player)) << Case.m_Flags << " " << Case.m_pRefName;
	}
}

TEST(PlayerRecord, ADeltaToFlagsZeroClearsTheRecordWithAFreshQueue)
{
	CWC_Player Player;
	Set(Player, 3, "Kim");
	Player.m_LastCmdID = 17;
	Player.m_TimeCarry = 25;
	CCmd Cmd;
	Cmd.Create_Cmd0(1, 10);
	// Something must be queued first, or the IsEmpty check below would prove nothing.
	ASSERT_TRUE(Player.m_spCmdQueue->AddCmd(Cmd));
	CCmdQueue* pOld = Player.m_spCmdQueue;
	TPtr<CCmdQueue> spKeep = pOld;

	int Pos = 0;
	// Bits 1 announce flags alone, and their value is 0. That one change has the same effect on
	// queue and counters as Clear.
	Player.DeltaGetFromPacket(MsgOf(2, {1, 0, 0}), Pos);
	EXPECT_EQ(Pos, 3);
	EXPECT_EQ(Player.m_Flags, 0);
	EXPECT_NE(Player.m_spCmdQueue.Get(), pOld);
	EXPECT_TRUE(Player.m_spCmdQueue->IsEmpty());
	EXPECT_EQ(Player.m_LastCmdID, 0x7FFF);
	EXPECT_EQ(Player.m_TimeCarry, 0);

	// Flags that stay set keep the queue and the counters.
	Set(Player, 3, "Kim");
	Player.m_LastCmdID = 17;
	CCmdQueue* pKept = Player.m_spCmdQueue;
	Pos = 0;
	// Flags go from 3 to 5, both nonzero, so the player remains and commands already queued for it
	// must survive.
	Player.DeltaGetFromPacket(MsgOf(2, {1, 5, 0}), Pos);
	EXPECT_EQ(Player.m_spCmdQueue.Get(), pKept);
	EXPECT_EQ(Player.m_LastCmdID, 17);
	EXPECT_EQ(Player.m_Flags, 5);
}

TEST(PlayerRecord, EveryTruncationOfBothFormsIsRefusedCleanly)
{
	CWC_Player Player;
	Set(Player, 0x0201, "Player One");
	CWC_Player Empty;
	CNetMsg Full(2), Delta(2);
	ASSERT_TRUE(Player.AddToPacket(Full));
	// Against an empty record the delta carries both flags and name, so the cuts reach every
	// field. The name has 10 characters: 13 bytes in full form, 14 as a delta.
	ASSERT_TRUE(Player.DeltaAddToPacket(Delta, Empty));
	for (int Form = 0; Form < 2; Form++)
	{
		const CNetMsg& Msg = Form ? Delta : Full;
		for (int Len = 0; Len < int(Msg.m_MsgSize); Len++)
		{
			CNetMsg Cut(Msg);
			// Only the size shrinks; the bytes behind it stay in the message. A reader that did
			// not check m_MsgSize would still find a whole record and fail this test.
			Cut.m_MsgSize = uint8(Len);
			CWC_Player Back;
			Set(Back, 7, "Keep");
			int Pos = 0;
			// Any refusal text will do; what counts is that there is one and that the position and
			// the record are untouched.
			EXPECT_NE(MessageOf([&] { Form ? Back.DeltaGetFromPacket(Cut, Pos) : Back.GetFromPacket(Cut, Pos); }), "")
				<< Form << " " << Len;
			EXPECT_EQ(Pos, 0);
			EXPECT_EQ(Back.m_Flags, 7);
			EXPECT_EQ(std::string(Back.m_Name.Str()), "Keep");
		}
	}
}

TEST(PlayerRecord, WritersLeaveAFullMessageUnchanged)
{
	CWC_Player Player, Empty;
	Set(Player, 1, std::string(63, 'n').c_str());
	// Room for 67, 66, 65 and 0 bytes: both forms fit, then the full form alone, then neither,
	// then a message with no room at all.
	for (int Used : {int(CNetMsg::MAX_DATA) - 67, int(CNetMsg::MAX_DATA) - 66, int(CNetMsg::MAX_DATA) - 65, int(CNetMsg::MAX_DATA)})
	{
		for (int Form = 0; Form < 2; Form++)
		{
			CNetMsg Msg(2);
			for (int i = 0; i < Used; i++)
				Msg.AddInt8(0xEE);
			const bool bFits = Form ? Player.DeltaAddToPacket(Msg, Empty) : Player.AddToPacket(Msg);
			// The full form takes 2 + 1 + 63 bytes, the delta from an empty record one
			// byte of bits more.
			const int Need = Form ? 67 : 66;
			EXPECT_EQ(bFits, Used + Need <= CNetMsg::MAX_DATA) << Used << " " << Form;
			// A refused write must not leave the flags behind without their name, so the size is
			// back at what it was.
			EXPECT_EQ(Msg.m_MsgSize, bFits ? Used + Need : Used);
		}
	}
}

TEST(PlayerRecord, EqualCopyAndDescription)
{
	struct SCase
	{
		int m_FlagsA;
		const char* m_pNameA;
		int m_FlagsB;
		const char* m_pNameB;
		bool m_bEqual;
	};
	// Two records with flags 0 are equal whatever their names. Otherwise both flags and name
	// count, and letter case matters.
	const SCase lCases[] = {
		{1, "A", 1, "A", true},   {1, "A", 1, "B", false}, {1, "A", 2, "A", false},
		{0, "A", 0, "B", true},   {1, "a", 1, "A", false},
	};
	for (const SCase& Case : lCases)
	{
		CWC_Player A, B;
		Set(A, Case.m_FlagsA, Case.m_pNameA);
		Set(B, Case.m_FlagsB, Case.m_pNameB);
		EXPECT_EQ(A.Equal(B), Case.m_bEqual) << Case.m_pNameA << Case.m_pNameB;
	}

	CWC_Player Source, Target;
	Set(Source, 3, "Source");
	Source.m_LastCmdID = 4;
	Target.m_LastCmdID = 9;
	Target.m_TimeCarry = 5;
	CCmdQueue* pOld = Target.m_spCmdQueue;
	TPtr<CCmdQueue> spKeep = pOld;
	Target.Copy(Source);
	EXPECT_TRUE(Target.Equal(Source));
	EXPECT_NE(Target.m_spCmdQueue.Get(), pOld);
	// Each player needs a queue of its own; a shared one would mix the commands of two players.
	EXPECT_NE(Target.m_spCmdQueue.Get(), Source.m_spCmdQueue.Get());
	// Copy takes over the flags and the name but leaves the target's command counter and time
	// carry.
	EXPECT_EQ(Target.m_LastCmdID, 9);
	EXPECT_EQ(Target.m_TimeCarry, 5);

	Set(Source, 3, "A name of more than twenty-four characters");
	// The name is cut to 24 characters. The flags are decimal, padded to four digits and not cut
	// when longer, as 12345 shows.
	EXPECT_EQ(std::string(Source.GetDesc().Str()), "(A name of more than twen), Flags 0003");
	Set(Source, 12345, "");
	EXPECT_EQ(std::string(Source.GetDesc().Str()), "(), Flags 12345");
}
} // namespace
