// The AI's control frame: the devices' requests as the character's packed control
// commands, the control-state bits, the highest move mode given to the character, a
// full frame, the fight-target messages of the control-mode channel, and no frame for
// an invalid AI.
#include "AITestSupport.h"

#include <algorithm>

using namespace NAITest;

namespace
{
// One command of a frame, read back with the frame's own reader.
struct SCmd
{
	int m_Kind;
	int m_Time;
	std::vector<int> m_lBytes;
	// The payload as three little-endian int16 (look and move commands).
	std::vector<int> Vec() const
	{
		std::vector<int> l;
		for (size_t i = 0; i + 1 < m_lBytes.size(); i += 2)
			l.push_back(int16(m_lBytes[i] | (m_lBytes[i + 1] << 8)));
		return l;
	}
};

std::vector<SCmd> ReadFrame(const CControlFrame& _Frame)
{
	std::vector<SCmd> l;
	int Pos = _Frame.GetCmdStartPos();
	CCmd Cmd;
	while (_Frame.GetCmd(Pos, Cmd))
	{
		SCmd c{Cmd.m_Cmd, Cmd.m_dTime, {}};
		for (int i = 0; i < Cmd.m_Size; i++)
			c.m_lBytes.push_back(Cmd.m_Data[i]);
		l.push_back(c);
	}
	EXPECT_EQ(Pos, int(_Frame.m_MsgSize)) << "the frame holds whole commands";
	return l;
}

// The commands of one kind.
std::vector<SCmd> OfKind(const std::vector<SCmd>& _lCmds, int _Kind)
{
	std::vector<SCmd> l;
	for (const SCmd& c : _lCmds)
		if (c.m_Kind == _Kind)
			l.push_back(c);
	return l;
}

enum
{
	KIND_CODE = 0,
	KIND_STATEBITS = 1,
	KIND_LOOK = 2,
	KIND_MOVE = 4,
};

class AIControlWorld : public AIWorld
{
public:
	void SetUp() override
	{
		AIWorld::SetUp();
		RefreshDevices(m_spAI);
	}
	std::vector<SCmd> Build()
	{
		CControlFrame* pFrame = m_spAI->GetControlFrame();
		EXPECT_NE(pFrame, nullptr);
		return pFrame ? ReadFrame(*pFrame) : std::vector<SCmd>();
	}
};
} // namespace

TEST_F(AIControlWorld, LookAndMoveRequests)
{
	m_spAI->m_DeviceLook.Use(0.25f, 0.0f, -0.125f);
	m_spAI->m_DeviceMove.Use(1.0f, -0.5f, 0.0f, 3);
	const std::vector<SCmd> lCmds = Build();
	ASSERT_EQ(lCmds.size(), 3u);
	EXPECT_EQ(lCmds[0].m_Kind, KIND_LOOK);
	EXPECT_EQ(lCmds[0].Vec(), (std::vector<int>{16384, 0, -8192}));
	EXPECT_EQ(lCmds[1].m_Kind, KIND_MOVE);
	EXPECT_EQ(lCmds[1].Vec(), (std::vector<int>{256, -128, 0}));
	EXPECT_EQ(lCmds[2].m_Kind, KIND_STATEBITS);
	EXPECT_EQ(lCmds[2].m_lBytes, (std::vector<int>{0, 0, 0, 0}));
	for (const SCmd& c : lCmds)
		EXPECT_EQ(c.m_Time, 1);
	EXPECT_EQ(m_pChar->m_lControlHints, std::vector<int>{3});
}

TEST_F(AIControlWorld, WithoutRequestsTheCharacterStands)
{
	const std::vector<SCmd> lCmds = Build();
	ASSERT_EQ(lCmds.size(), 2u);
	EXPECT_EQ(lCmds[0].m_Kind, KIND_MOVE);
	EXPECT_EQ(lCmds[0].Vec(), (std::vector<int>{0, 0, 0}));
	EXPECT_EQ(lCmds[1].m_Kind, KIND_STATEBITS);
	EXPECT_EQ(m_pChar->m_lControlHints, std::vector<int>{0});
}

TEST_F(AIControlWorld, LongMoveVectorsKeepTheirDirection)
{
	// 200 x 256 does not fit 16 bits: the field is held at its limit instead of
	// wrapping round to a move backwards.
	m_spAI->m_DeviceMove.Use(200.0f, -200.0f, 0.5f, 0);
	EXPECT_EQ(OfKind(Build(), KIND_MOVE)[0].Vec(), (std::vector<int>{32767, -32768, 128}));
}

TEST_F(AIControlWorld, WeaponAndItemCodes)
{
	const struct
	{
		bool m_bWeapon;
		int m_Mode;
		int m_Param;
		std::vector<int> m_lExpected; // the code command's bytes, empty for none
	} lCases[] = {
		{true, 2, -1, {50}},
		{true, 3, -1, {51}},
		{true, 4, 300, {73, 44, 1}},
		{true, 4, 5, {73, 5, 0}},
		{true, 1, -1, {}},
		{false, 2, -1, {53}},
		{false, 3, -1, {54}},
		{false, 1, -1, {}},
	};
	for (const auto& c : lCases)
	{
		RefreshDevices(m_spAI);
		(c.m_bWeapon ? m_spAI->m_DeviceWeapon : m_spAI->m_DeviceItem).Use(c.m_Mode, c.m_Param);
		const std::vector<SCmd> lCodes = OfKind(Build(), KIND_CODE);
		if (c.m_lExpected.empty())
			EXPECT_TRUE(lCodes.empty()) << c.m_bWeapon << " " << c.m_Mode;
		else
		{
			ASSERT_EQ(lCodes.size(), 1u) << c.m_bWeapon << " " << c.m_Mode;
			EXPECT_EQ(lCodes[0].m_lBytes, c.m_lExpected) << c.m_bWeapon << " " << c.m_Mode;
		}
	}
}

TEST_F(AIControlWorld, MeleeMovesInTheDirectionOfItsFlags)
{
	const struct
	{
		int m_Flags;
		int m_Param;
		std::vector<int> m_lMove;
		int m_Hint;
	} lCases[] = {
		{0x8, 0, {256, 0, 0}, 0},
		{0x10, 0, {-256, 0, 0}, 0},
		{0x20, 0, {0, 256, 0}, 0},
		{0x40, 0, {0, -256, 0}, 0},
		{0x18, 0, {256, 0, 0}, 0},
		{0x1, 0, {0, 0, 0}, 0},
		{0x10008, 7, {256, 0, 0}, 7},
	};
	for (const auto& c : lCases)
	{
		RefreshDevices(m_spAI);
		m_pChar->m_lControlHints.clear();
		m_spAI->m_DeviceMelee.Use(c.m_Flags, c.m_Param);
		const std::vector<SCmd> lMoves = OfKind(Build(), KIND_MOVE);
		// The move device is locked by the melee request: it stands, then the melee move.
		ASSERT_EQ(lMoves.size(), 2u) << c.m_Flags;
		EXPECT_EQ(lMoves[0].Vec(), (std::vector<int>{0, 0, 0})) << c.m_Flags;
		EXPECT_EQ(lMoves[1].Vec(), c.m_lMove) << c.m_Flags;
		EXPECT_EQ(m_pChar->m_lControlHints, std::vector<int>{c.m_Hint}) << c.m_Flags;
	}
}

TEST_F(AIControlWorld, StateBitsOfTheChannels)
{
	CAI_ControlHandler& H = m_spAI->m_Controls;
	const struct
	{
		int m_Channel;
		int m_Flags;
		int m_Value;
		bool m_bBusy;
		int m_Expected;
	} lCases[] = {
		{9, 0, 0x300, false, 0},
		{9, 0x100, 0, false, 2},
		{9, 0x400, 0, false, 2},
		{9, 0x4, 0, false, 4},
		{9, 0x104, 0, false, 6},
		{9, 0x800, 0, false, 65},
		{9, 0x200, 0, false, 1},
		{9, 0x80, 0, false, 1},
		{9, 0x880, 0, false, 65},
		{9, 0x1000, 0, false, 0x42},
		{9, 0x2000, 0, false, 0x44},
		{9, 0x4000, 0, false, 0x48},
		{9, 0x8000, 0x300, false, 0x300},
		{9, 0x8004, 0x10, false, 0x14},
		{10, 0x4, 0, false, 0x80},
		{10, 0x3, 0, false, 0},
		{11, 2, 0, false, 0x800},
		{11, 1, 0, false, 0},
		{11, 2, 0, true, 0},
		{11, 0, 0, true, 0x800},
		{0, 0x4, 0, false, 0},
		{2, 0x800, 0, false, 0},
	};
	for (const auto& c : lCases)
	{
		m_pChar->m_bStateBusy = c.m_bBusy;
		EXPECT_EQ(H.GetStateBits(c.m_Channel, c.m_Flags, c.m_Value), c.m_Expected)
			<< c.m_Channel << " " << c.m_Flags << " " << c.m_bBusy;
	}

	// The bits of a tick's requests are sent together.
	m_pChar->m_bStateBusy = false;
	m_spAI->m_DeviceRanged.Use(0x4);
	m_spAI->m_DeviceControlMode.Use(2, 0);
	const std::vector<SCmd> lBits = OfKind(Build(), KIND_STATEBITS);
	ASSERT_EQ(lBits.size(), 1u);
	EXPECT_EQ(lBits[0].m_lBytes, (std::vector<int>{0x80, 0x08, 0, 0}));
}

TEST_F(AIControlWorld, AFullFrameDropsTheRestOfTheTick)
{
	// A frame filled to _Bytes with commands of a code and zero bytes.
	const auto Filled = [](int _Bytes) {
		CControlFrame Frame;
		while (int(Frame.m_MsgSize) < _Bytes)
		{
			CCmd Cmd;
			Cmd.Create_Cmd0(9, 1);
			Cmd.m_Size = uint8(std::min(32, _Bytes - int(Frame.m_MsgSize) - 4));
			EXPECT_TRUE(Frame.AddCmd(Cmd));
		}
		return Frame;
	};
	CControlFrame Frame = Filled(240);
	ASSERT_EQ(Frame.m_MsgSize, 240);
	CAI_ControlHandler H;
	H.SetOwner(m_spAI);
	int MoveMode = 0;
	// 240 + 6 passes 244: refused; a one-byte command would fit but the tick is over.
	EXPECT_FALSE(H.AddCommand(CAI_Core::DEVICE_LOOK, 0, CVec3Dfp32(0.1f, 0.0f, 0.0f), Frame, MoveMode));
	EXPECT_FALSE(H.AddCommand(CAI_Core::DEVICE_WEAPON, 2, CVec3Dfp32(0.0f, 0.0f, 0.0f), Frame, MoveMode));
	EXPECT_EQ(Frame.m_MsgSize, 240);

	// At the limit a command still goes in.
	CControlFrame Edge = Filled(234);
	ASSERT_EQ(Edge.m_MsgSize, 234);
	CAI_ControlHandler H2;
	H2.SetOwner(m_spAI);
	EXPECT_TRUE(H2.AddCommand(CAI_Core::DEVICE_MOVE, 0, CVec3Dfp32(1.0f, 0.0f, 0.0f), Edge, MoveMode));
	EXPECT_EQ(Edge.m_MsgSize, 244);

	// The next build starts with an empty frame.
	EXPECT_NE(m_spAI->GetControlFrame(), nullptr);
	EXPECT_EQ(m_spAI->m_Controls.m_bFull, 0);
}

TEST_F(AIControlWorld, ControlModeChannelSetsTheFightTarget)
{
	m_pChar->m_ControlMode = 1;
	Build();
	EXPECT_EQ(m_pChar->MessagesOf(0x105E), std::vector<int>{0});

	m_pChar->m_lMessages.clear();
	RefreshDevices(m_spAI);
	m_spAI->m_DeviceControlMode.Use(1, 5);
	Build();
	EXPECT_EQ(m_pChar->MessagesOf(0x105E), std::vector<int>{5});

	// While the animation drives the character, nothing is sent.
	m_pChar->m_lMessages.clear();
	m_pChar->m_ControlMode = 3;
	RefreshDevices(m_spAI);
	m_spAI->m_DeviceControlMode.Use(1, 5);
	Build();
	EXPECT_TRUE(m_pChar->MessagesOf(0x105E).empty());
	EXPECT_EQ(m_spAI->m_Controls.m_ControlMode, 3);
}

TEST_F(AIControlWorld, NoFrameForAnInvalidAI)
{
	m_pChar->m_bAlive = false;
	EXPECT_EQ(m_spAI->GetControlFrame(), nullptr);
	EXPECT_TRUE(m_pChar->m_lControlHints.empty());
	m_pChar->m_bAlive = true;
	m_spAI->m_spPersonality = nullptr;
	EXPECT_EQ(m_spAI->GetControlFrame(), nullptr);
	CAI_Core Unbound;
	EXPECT_EQ(Unbound.GetControlFrame(), nullptr);
}

TEST_F(AIControlWorld, ACopiedCoreBuildsItsOwnFrame)
{
	spCAI_Core spCopy = new CAI_Core(m_spAI.Get());
	EXPECT_EQ(spCopy->m_Controls.m_pAI, spCopy.Get());
	spCopy->m_DeviceMove.Use(0.5f, 0.0f, 0.0f, 2);
	CControlFrame* pFrame = spCopy->GetControlFrame();
	ASSERT_NE(pFrame, nullptr);
	EXPECT_EQ(OfKind(ReadFrame(*pFrame), KIND_MOVE)[0].Vec(), (std::vector<int>{128, 0, 0}));
}
