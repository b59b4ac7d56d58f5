// Control commands, frames and the command queue: payloads byte for byte, the frame's
// 244-byte rule, slices of the server's consumption, prediction and acknowledgement.
#include "WControlFrame.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Copies just the m_Size bytes in use, so a payload of the wrong length fails the comparison too,
// and whatever lies behind it in m_Data stays out.
std::vector<uint8> Payload(const CCmd& _Cmd) { return std::vector<uint8>(_Cmd.m_Data, _Cmd.m_Data + _Cmd.m_Size); }

// Fills the frame with raw zero bytes, not with commands. All the room rule needs is an exact
// m_MsgSize, so these frames are for adding to and not for parsing.
CControlFrame FrameOf(int _nBytes)
{
	CControlFrame Frame;
	for (int i = 0; i < _nBytes; i++)
		Frame.AddInt8(0);
	return Frame;
}

// A command of kind 0 with the single payload byte 9. In a frame it takes 5 bytes, 4 of header and
// 1 of payload, and the frame sizes expected further down build on that.
CCmd Cmd0(int _Time)
{
	CCmd Cmd;
	Cmd.Create_Cmd0(9, _Time);
	return Cmd;
}

TEST(ControlCmd, PayloadsOfEveryKind)
{
	struct SCase
	{
		std::function<void(CCmd&)> m_Fill;
		int m_Kind;
		std::vector<uint8> m_Payload;
	};
	// Fractions are cut towards zero and each component is stored as a little-endian int16: 1.9
	// gives 1, and -300.5 gives -300, which is 0xFED4 and so the bytes D4 FE.
	const CVec3Dfp32 v(1.9f, -300.5f, 2.0f);
	const std::vector<uint8> Vec = {1, 0, 0xD4, 0xFE, 2, 0};
	const SCase lCases[] = {
		{[](CCmd& _c) { _c.Create_StateBits(0x11223344, 10); }, 1, {0x44, 0x33, 0x22, 0x11}},
		{[](CCmd& _c) { _c.Create_Cmd0(5, 10); }, 0, {5}},
		{[](CCmd& _c) { _c.Create_Cmd1(5, 6, 10); }, 0, {5, 6}},
		{[](CCmd& _c) { _c.Create_Cmd2(5, 6, 7, 10); }, 0, {5, 6, 7}},
		{[](CCmd& _c) { _c.Create_Cmd3(5, 6, 7, 8, 10); }, 0, {5, 6, 7, 8}},
		{[&](CCmd& _c) { _c.Create_Look(v, 10); }, 2, Vec},
		{[&](CCmd& _c) { _c.Create_VectorCmd3(v, 10); }, 3, Vec},
		{[&](CCmd& _c) { _c.Create_Move(v, 10); }, 4, Vec},
		{[&](CCmd& _c) { _c.Create_VectorCmd5(v, 10); }, 5, Vec},
	};
	for (const SCase& Case : lCases)
	{
		CCmd Cmd;
		// The leftover id proves that every Create method resets m_ID to 0.
		Cmd.m_ID = 77;
		Case.m_Fill(Cmd);
		EXPECT_EQ(Cmd.m_Cmd, Case.m_Kind);
		EXPECT_EQ(Payload(Cmd), Case.m_Payload) << Case.m_Kind;
		EXPECT_EQ(Cmd.m_dTime, 10);
		EXPECT_EQ(Cmd.m_ID, 0);
	}
	// CCmd keeps the low byte of the time, 300 - 256 = 44. The frame's own writer clamps instead:
	// AddStateBits in the next test stores 300 as 255.
	EXPECT_EQ(Cmd0(300).m_dTime, 44);
	EXPECT_EQ(sizeof(CCmd), 36u);
}

TEST(ControlFrame, TheRoomRuleAndTheDirectWriters)
{
	CControlFrame Frame = FrameOf(240);
	CCmd Five;
	Five.Create_Cmd0(1, 0);
	// The rule adds the payload to the bytes in use and leaves the header out: 240 + 5 = 245 is
	// over 244 and is refused.
	Five.m_Size = 5;
	EXPECT_FALSE(Frame.AddCmd(Five));
	EXPECT_TRUE(Frame.AddCmd(Cmd0(3))); // 1 byte: 240 + 1 <= 244
	CControlFrame Four = FrameOf(240);
	CCmd Bits;
	Bits.Create_StateBits(1, 0);
	// 240 + 4 just meets the limit. The 4 header bytes come on top of it, so the frame ends at
	// 248.
	EXPECT_TRUE(Four.AddCmd(Bits));
	EXPECT_EQ(Four.m_MsgSize, 248);

	CControlFrame Late = FrameOf(241);
	// 241 + 4 = 245 is refused before the header is written, so the size stays.
	EXPECT_FALSE(Late.AddStateBits(1, 0));
	EXPECT_EQ(Late.m_MsgSize, 241);
	CControlFrame Direct;
	EXPECT_TRUE(Direct.AddStateBits(0xAABBCCDD, 300));
	EXPECT_TRUE(Direct.AddLook(CVec3Dfp32(1, 2, 3), -5));
	EXPECT_TRUE(Direct.AddMove(CVec3Dfp32(-1, 0, 0), 20));
	// The header is kind 1, payload size 4, the time clamped from 300 to 255 and a fourth byte of
	// 0. The state bits follow, low byte first.
	EXPECT_EQ(std::vector<uint8>(Direct.m_Data, Direct.m_Data + 8), (std::vector<uint8>{1, 4, 255, 0, 0xDD, 0xCC, 0xBB, 0xAA}));
	EXPECT_EQ(Direct.m_MsgType, 1);
	int Pos = Direct.GetCmdStartPos();
	int Kind, Size, Time;
	ASSERT_TRUE(Direct.GetCmdHeader(Pos, Kind, Size, Time));
	EXPECT_EQ(Pos, 4);
	// GetCmdHeader moves Pos past the 4 header bytes alone, so the payload is skipped by hand.
	// GetCmd moves past both.
	Pos += Size;
	CCmd Look;
	ASSERT_TRUE(Direct.GetCmd(Pos, Look));
	EXPECT_EQ(Look.m_Cmd, 2);
	// The time of -5 was clamped to 0.
	EXPECT_EQ(Look.m_dTime, 0);
	EXPECT_EQ(Payload(Look), (std::vector<uint8>{1, 0, 2, 0, 3, 0}));
	CCmd Move;
	ASSERT_TRUE(Direct.GetCmd(Pos, Move));
	// 8 bytes for the state bits and 10 for each vector command make 28. At that end GetCmd
	// returns false.
	EXPECT_EQ(Pos, int(Direct.m_MsgSize));
	EXPECT_FALSE(Direct.GetCmd(Pos, Move));
	CControlFrame Copy;
	Copy = Direct;
	EXPECT_EQ(std::vector<uint8>(Copy.m_Data, Copy.m_Data + Copy.m_MsgSize),
		std::vector<uint8>(Direct.m_Data, Direct.m_Data + Direct.m_MsgSize));
}

TEST(CmdQueue, CapacityIdsAndSending)
{
	CCmdQueue Queue(240);
	for (int i = 0; i < 239; i++)
		ASSERT_TRUE(Queue.AddCmd(Cmd0(10)));
	// A queue of 240 slots takes 239 commands; one slot stays free.
	EXPECT_FALSE(Queue.AddCmd(Cmd0(10)));
	EXPECT_EQ(Queue.GetSlot(0).m_ID, 0);
	EXPECT_EQ(Queue.GetSlot(238).m_ID, 238);
	// Command times are milliseconds and the totals seconds: 239 x 10 ms.
	EXPECT_NEAR(Queue.GetTotalCmdTime(), 2.39f, 1e-4f);

	// 5-byte commands: 49 fit one frame (the 49th at 240 + 1 <= 244), the rest wait.
	CControlFrame Frame;
	EXPECT_TRUE(Queue.GetSendFrame(Frame));
	EXPECT_EQ(Frame.m_MsgSize, 245);
	// Ids 0 to 48 went out, so m_iSend stands on the first command still unsent.
	EXPECT_EQ(Queue.m_iSend, 49);
	EXPECT_EQ(Queue.GetNumElements(), 239); // nothing is consumed by sending
}

TEST(CmdQueue, TimedSlicesCarryTheirRemainder)
{
	CCmdQueue Queue(16);
	for (int i = 0; i < 3; i++)
		Queue.AddCmd(Cmd0(20));
	CControlFrame Frame;
	// The 50 ms cover two commands of 20 ms; the third would end at 60 ms and stays queued. The 10
	// ms left over are kept for the next slice as a negative m_GetTimeLeft.
	EXPECT_TRUE(Queue.GetTimedFrame(Frame, 0.05f));
	ASSERT_EQ(Frame.m_MsgSize, 10);
	// Bytes 2 and 7 are the time bytes of the two 5-byte commands. The slice writes its own values
	// there, not the 20 ms the commands were added with.
	EXPECT_EQ(Frame.m_Data[2], 51);
	EXPECT_EQ(Frame.m_Data[7], 102);
	EXPECT_EQ(Queue.GetNumElements(), 1);
	EXPECT_NEAR(Queue.m_GetTimeLeft, -0.01f, 1e-6f);
	// Consumed slots.
	EXPECT_EQ(Queue.GetSlot(0).m_Cmd, 255);
	EXPECT_EQ(Queue.GetSlot(0).m_Size, 0);
	EXPECT_EQ(Queue.GetSlot(0).m_dTime, 255);

	CCmdQueue Long(16);
	Long.AddCmd(Cmd0(50));
	// A command ending exactly with the slice is not taken yet: the call succeeds with an empty
	// frame and carries all 50 ms over. The second call then takes it, and the third finds nothing
	// queued and returns false.
	EXPECT_TRUE(Long.GetTimedFrame(Frame, 0.05f));
	EXPECT_EQ(Frame.m_MsgSize, 0);
	EXPECT_NEAR(Long.m_GetTimeLeft, -0.05f, 1e-6f);
	EXPECT_TRUE(Long.GetTimedFrame(Frame, 0.05f));
	EXPECT_EQ(Frame.m_MsgSize, 5);
	EXPECT_FALSE(Long.GetTimedFrame(Frame, 0.05f));

	// The stop id ends the slice after its command.
	CCmdQueue Stop(16);
	for (int i = 0; i < 3; i++)
		Stop.AddCmd(Cmd0(1));
	// Ids 0 and 1 go out, 2 x 5 bytes, although the time would cover all three.
	Stop.GetTimedFrame(Frame, 0.05f, 1);
	EXPECT_EQ(Frame.m_MsgSize, 10);
}

TEST(CmdQueue, PredictionReplaysWithoutConsuming)
{
	CCmdQueue Queue(16);
	for (int i = 0; i < 3; i++)
		Queue.AddCmd(Cmd0(20));
	CControlFrame Frame;
	EXPECT_TRUE(Queue.HasUnpredicted());
	// Commands are picked by time as in GetTimedFrame, but the slots stay queued and intact, so
	// the same commands can still be consumed later.
	Queue.GetPredictFrame(Frame, 0.05f);
	EXPECT_EQ(Frame.m_MsgSize, 10);
	EXPECT_EQ(Queue.GetNumElements(), 3);
	EXPECT_EQ(Queue.GetSlot(0).m_Cmd, 0);
	EXPECT_NEAR(Queue.GetPredictCmdTime(), 0.02f, 1e-6f);
	// The one command left to predict lasts 20 ms; less the 10 ms carried over, 10 ms remain.
	EXPECT_NEAR(Queue.GetPredictTotalTime(), 0.01f, 1e-6f);
	Queue.ResetPrediction();
	EXPECT_EQ(Queue.m_iPredict, Queue.GetGetIndex());
	EXPECT_NEAR(Queue.GetTotalTime(), 0.06f, 1e-6f);
}

TEST(CmdQueue, AcknowledgementRetiresOrGivesUp)
{
	CCmdQueue Queue(8);
	for (int i = 0; i < 5; i++)
		Queue.AddCmd(Cmd0(10));
	CControlFrame Frame;
	Queue.GetSendFrame(Frame);
	Queue.AckCmd(99, 7); // not queued, room left: nothing changes
	EXPECT_EQ(Queue.GetNumElements(), 5);
	// One acknowledgement retires every command up to its id, here 0 to 2. Its second argument, 7
	// ms, becomes m_GetTimeLeft.
	Queue.AckCmd(2, 7);
	EXPECT_EQ(Queue.GetNumElements(), 2);
	EXPECT_EQ(Queue.GetGetIndex(), 3);
	EXPECT_NEAR(Queue.m_GetTimeLeft, 0.007f, 1e-6f);
	EXPECT_EQ(Queue.m_iSend, 5);
	EXPECT_EQ(Queue.m_iPredict, 3); // moved up to what is kept

	// Full and the id unknown: what was sent is given up and ids jump.
	CCmdQueue Full(4);
	for (int i = 0; i < 3; i++)
		Full.AddCmd(Cmd0(10));
	Full.GetSendFrame(Frame);
	Full.AckCmd(50, 0);
	EXPECT_EQ(Full.GetNumElements(), 0);
	// Ids 0 to 2 were used and 3 would be next; giving up moves the next id on to 17.
	EXPECT_EQ(Full.m_iCmdID, 3 + 4 + 10);
	EXPECT_EQ(Full.m_iPredict, Full.m_iSend);
	EXPECT_FALSE(Full.HasUnpredicted());
}

TEST(CmdQueue, ReceivedFramesAreCheckedWholeCommandAtATime)
{
	CCmdQueue Client(16);
	for (int i = 0; i < 3; i++)
		Client.AddCmd(Cmd0(10));
	CControlFrame Frame;
	Client.GetSendFrame(Frame);
	CCmdQueue Server(16);
	EXPECT_TRUE(Server.AddFrame(Frame));
	EXPECT_EQ(Server.GetNumElements(), 3);
	EXPECT_EQ(Server.GetSlot(2).m_ID, 2);

	CControlFrame Bad;
	Bad.AddCmdHeader(0, 33, 0); // a payload of 33 bytes is never a command
	for (int i = 0; i < 33; i++)
		Bad.AddInt8(0);
	CCmdQueue Refused(16);
	EXPECT_FALSE(Refused.AddFrame(Bad));
	EXPECT_EQ(Refused.GetNumElements(), 0);
	CControlFrame Short;
	// The header announces 4 payload bytes and one follows, so the command would run past the used
	// length.
	Short.AddCmdHeader(0, 4, 0);
	Short.AddInt8(1);
	EXPECT_FALSE(Refused.AddFrame(Short));
	EXPECT_EQ(Refused.GetNumElements(), 0);
}
// A cut inside a command makes AddFrame return false, yet the whole commands before it stay
// queued: at length 17 the state bits are kept and the look is dropped.
TEST(CmdQueue, EveryTruncationOfAFrameKeepsOnlyWholeCommands)
{
	CControlFrame Frame;
	Frame.AddStateBits(0x01020304, 20);
	Frame.AddLook(CVec3Dfp32(1, 2, 3), 20);
	CCmd Cmd;
	Cmd.Create_Cmd2(1, 2, 3, 30);
	Frame.AddCmd(Cmd);
	// Header plus payload each time: 4 + 4 = 8, then 4 + 6 more = 18, then 4 + 3 more = 25.
	const int Ends[] = {8, 18, 25}; // where each whole command ends
	for (int Len = 0; Len <= int(Frame.m_MsgSize); Len++)
	{
		CControlFrame Cut = Frame;
		// The bytes behind the cut are still in m_Data, so the result is right only if parsing
		// goes by m_MsgSize.
		Cut.m_MsgSize = uint8(Len);
		CCmdQueue Queue(16);
		const bool bWhole = Len == 0 || Len == 8 || Len == 18 || Len == 25;
		EXPECT_EQ(Queue.AddFrame(Cut), bWhole) << Len;
		int nWhole = 0;
		for (int End : Ends)
			nWhole += End <= Len;
		EXPECT_EQ(Queue.GetNumElements(), nWhole) << Len;
	}
}
} // namespace

