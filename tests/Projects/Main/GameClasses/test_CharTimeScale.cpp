// The character's clock and the client data's refreshes: the 60-byte time-scale
// record (golden bytes worked out by hand), ramps, and the small rules of the refresh
// (mood, physics type, pickup countdown, stick strength, direction bits, the server
// camera copied into a client's).
#include "CharTestSupport.h"
#include "WireLines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
typedef CWO_Character_ClientData CD_t;

std::vector<uint8> Packed(const CWO_Character_TimeScale& _T)
{
	std::vector<uint8> l(CWO_Character_TimeScale::NETSIZE);
	_T.Pack(l.data());
	return l;
}

CFixedTime Sec(fp32 _s)
{
	return CFixedTime(_s);
}

class CharTimeScale : public NCharTest::CharWorld
{
};
} // namespace

TEST(CharTimeScaleRecord, ResetAndTimesAreGolden)
{
	CWO_Character_TimeScale T;
	const std::vector<uint8> Reset = {
		0x00, 0x00, 0x80, 0x3F,                         // target 1.0
		0, 0, 0, 0, 0, 0, 0, 0,                         // ramp start
		0, 0, 0, 0, 0, 0, 0, 0,                         // ramp length and its inverse
		0x00, 0x00, 0x80, 0x3F,                         // start scale
		0, 0, 0, 0, 0, 0, 0, 0,                         // start scaled time
		0xCD, 0xCC, 0x4C, 0x3D,                         // start tick length 0.05
		0, 0, 0, 0, 0, 0, 0, 0,                         // base time
		0x00, 0x00, 0x80, 0x3F,                         // scale
		0, 0, 0, 0, 0, 0, 0, 0,                         // base scaled time
		0xCD, 0xCC, 0x4C, 0x3D,                         // tick length
	};
	EXPECT_EQ(Packed(T), Reset);

	// 2.5 s is seconds 2 and fraction 0x80000000: the low word first.
	T.m_RampStart = CFixedTime(2, 0x80000000u);
	T.m_BaseScaledTime = CFixedTime(-1, 0x40000000u);
	const std::vector<uint8> l = Packed(T);
	EXPECT_EQ(std::vector<uint8>(l.begin() + 4, l.begin() + 12), (std::vector<uint8>{0, 0, 0, 0x80, 2, 0, 0, 0}));
	EXPECT_EQ(std::vector<uint8>(l.begin() + 48, l.begin() + 56),
		(std::vector<uint8>{0, 0, 0, 0x40, 0xFF, 0xFF, 0xFF, 0xFF}));
	CWO_Character_TimeScale Back;
	Back.Unpack(l.data());
	EXPECT_TRUE(Back == T);
}

TEST(CharTimeScaleRecord, UnpackRefusesWhatIsNotANumber)
{
	CWO_Character_TimeScale Good;
	Good.m_TargetScale = 0.5f;
	const std::vector<uint8> Base = Packed(Good);
	struct
	{
		int m_Offset;
		uint32 m_Bits;
	} lCases[] = {{0, 0x7FC00000u}, {12, 0x7F800000u}, {12, 0xBF800000u}, {56, 0xFF800000u}};
	for (const auto& c : lCases)
	{
		std::vector<uint8> l = Base;
		memcpy(l.data() + c.m_Offset, &c.m_Bits, 4);
		CWO_Character_TimeScale T;
		T.m_Scale = 0.25f;
		const std::vector<uint8> Before = Packed(T);
		EXPECT_THROW(T.Unpack(l.data()), CCException) << c.m_Offset;
		EXPECT_EQ(Packed(T), Before);
	}
}

TEST(CharTimeScaleRecord, RampsAndTheirScaledTime)
{
	// A ramp of 0 s takes the target at once.
	CD_t CD;
	CD.SetTimeScale(0.5f, 0.0f, Sec(1.0f));
	EXPECT_EQ(CD.GetRampScale(Sec(1.0f)), 0.5f);
	EXPECT_EQ(CD.GetRampScale(Sec(7.0f)), 0.5f);
	CD.UpdateTimeScale(Sec(1.0f), 0.05f);
	EXPECT_EQ(CD.m_TimeScale.m_Scale, 0.5f);

	// 1.0 to 0.5 over 2 s: half way the scale is 0.75 and the clock has run
	// 1 x (1 + 0.75) / 2 = 0.875 s; at the end 2 x 1.5 / 2 = 1.5 s.
	CD_t R;
	R.SetTimeScale(0.5f, 2.0f, Sec(0.0f));
	EXPECT_EQ(R.m_TimeScale.m_RampInvDuration, 0.5f);
	EXPECT_FLOAT_EQ(R.GetRampScale(Sec(1.0f)), 0.75f);
	R.UpdateTimeScale(Sec(1.0f), 0.05f);
	EXPECT_EQ(R.m_TimeScale.m_BaseScaledTime, Sec(0.875f));
	R.UpdateTimeScale(Sec(2.0f), 0.05f);
	EXPECT_EQ(R.m_TimeScale.m_BaseScaledTime, Sec(1.5f));
	EXPECT_EQ(R.GetScaledTime(Sec(2.0f)), Sec(1.5f));
	EXPECT_FLOAT_EQ(R.GetScaledTickLength(), 0.025f);
	EXPECT_EQ(R.GetRampScale(Sec(2.0f)), 0.5f);
	// After the ramp the clock runs at the target.
	EXPECT_NEAR(R.GetScaledTime(Sec(4.0f)).GetTime(), 2.5f, 1e-6f);
}

TEST_F(CharTimeScale, ARampThatWouldRunBackwardsIsReportedAndStarts)
{
	CD_t CD;
	CD.UpdateTimeScale(Sec(10.0f), 0.05f);
	CD.SetTimeScale(0.25f, 1.0f, Sec(5.0f));
	EXPECT_EQ(ConsoleCount("ERROR"), 1);
	EXPECT_EQ(CD.m_TimeScale.m_TargetScale, 0.25f);
	EXPECT_EQ(CD.m_TimeScale.m_RampStart, Sec(5.0f));
	// Late enough for the new ramp's clock to be past the base: nothing reported.
	CD.SetTimeScale(1.0f, 1.0f, Sec(100.0f));
	EXPECT_EQ(ConsoleCount("ERROR"), 1);
}

TEST(CharClientRefreshRules, Mood)
{
	struct
	{
		int m_Tension, m_Health, m_Mood;
	} lCases[] = {{0, 255, 0}, {1, 255, 1}, {0, 52, 0}, {0, 51, 2}, {1, 51, 3}, {0, 0, 4}, {1, 0, 4}};
	for (const auto& c : lCases)
	{
		CD_t CD;
		CD.m_Tension = uint8(c.m_Tension);
		CD.m_Health = uint8(c.m_Health);
		CD.m_Mood = uint8(9);
		CD.m_AutoVar_DirtyMask = 0;
		CD.RefreshMood();
		EXPECT_EQ(int(CD.m_Mood.Get()), c.m_Mood) << c.m_Tension << " " << c.m_Health;
		EXPECT_EQ(CD.m_AutoVar_DirtyMask, 0x2);
	}
}

TEST(CharClientRefreshRules, PhysicsTypeStickAndDirectionBits)
{
	typedef CWObject_Character C;
	EXPECT_EQ(CD_t::ChoosePhysType(0, 0x182000), C::CHAR_PHYS_ANIM_SMALL);
	EXPECT_EQ(CD_t::ChoosePhysType(0, 0x181000), C::CHAR_PHYS_ANIM_FULL);
	EXPECT_EQ(CD_t::ChoosePhysType(0, 0x180000), C::CHAR_PHYS_NORMAL);
	EXPECT_EQ(CD_t::ChoosePhysType(C::CLIENTFLAGS_DEAD, 0x182000), C::CHAR_PHYS_DEAD);
	EXPECT_EQ(CD_t::ChoosePhysType(C::CLIENTFLAGS_NOCLIP, 0x182000), -1);

	EXPECT_EQ(CD_t::StickStrength(0.9f), 1);
	EXPECT_EQ(CD_t::StickStrength(0.90001f), 2);
	EXPECT_EQ(CD_t::StickStrength(0.2f), 0);
	EXPECT_EQ(CD_t::StickStrength(0.20001f), 1);

	// 40 degrees is ahead; 50 keeps ahead (within 20 degrees of the edge at 45); 66
	// is the quarter turn.
	EXPECT_EQ(CD_t::DirBits(40.0f, 0), 1);
	EXPECT_EQ(CD_t::DirBits(50.0f, 1), 1);
	EXPECT_EQ(CD_t::DirBits(66.0f, 1), 8);
	EXPECT_EQ(CD_t::DirBits(50.0f, 0), 8);
	EXPECT_EQ(CD_t::DirBits(350.0f, 4), 1);
	EXPECT_EQ(CD_t::DirBits(320.0f, 4), 4);
	EXPECT_EQ(CD_t::DirBits(180.0f, 0), 2);
	EXPECT_EQ(CD_t::DirBits(270.0f, 2), 4);

	EXPECT_EQ(CD_t::AngleOf(0.0f, -1.0f), 0.75f);
	EXPECT_EQ(CD_t::AngleOf(0.0f, 1.0f), 0.25f);
	EXPECT_EQ(CD_t::AngleOf(-1.0f, 0.0f), 0.5f);
	EXPECT_FLOAT_EQ(CD_t::AngleOf(1.0f, -1.0f), 0.875f);
}

TEST_F(CharTimeScale, StickLengthFromTheControlMove)
{
	CWObject_Character* pChar = NewChar();
	CD_t* pCD = CWObject_Character::GetClientData(pChar);
	const CWAGI_Context Context(pChar, m_spServer, CFixedTime(), 0.05f);
	pCD->m_ControlMove = CVec3Dfp32(0.9f, 0.0f, 0.0f);
	pCD->RefreshMoveAngles(&Context);
	EXPECT_EQ(pCD->m_MoveInputStrength, 1);
	EXPECT_EQ(pCD->m_MoveDirBits, 1); // straight ahead of a character facing +x
	pCD->m_ControlMove = CVec3Dfp32(0.2f, 0.0f, 0.0f);
	pCD->RefreshMoveAngles(&Context);
	EXPECT_EQ(pCD->m_MoveInputStrength, 0);
	EXPECT_EQ(pCD->m_MoveDirBits, 0);
	// Frozen input reads no stick.
	pCD->m_ControlMove = CVec3Dfp32(1.0f, 0.0f, 0.0f);
	pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_INPUTFROZEN;
	pCD->RefreshMoveAngles(&Context);
	EXPECT_EQ(pCD->m_MoveInputLength, 0.0f);
}

TEST_F(CharTimeScale, MoveAnglesDrawTheirDebugLinesWhenTheWorldOffersThem)
{
	using NWireTest::CLine;
	using NWireTest::Lines;
	auto Near = [](const CVec3Dfp32& _a, const CVec3Dfp32& _b) { return (_a - _b).Length() < 1e-3f; };

	CWObject_Character* pChar = NewChar();
	pChar->m_Pos.Unit(); // facing +x
	pChar->m_Pos.k[3][0] = 100.0f;
	pChar->m_Pos.k[3][1] = 200.0f;
	pChar->m_Pos.k[3][2] = 10.0f;
	const CVec3Dfp32 Pos(100.0f, 200.0f, 10.0f);
	CD_t* pCD = CWObject_Character::GetClientData(pChar);
	const CWAGI_Context Context(pChar, m_spServer, CFixedTime(), 0.05f);
	pCD->m_ControlMove = CVec3Dfp32(0.0f, 1.0f, 0.0f);
	pChar->m_PhysState.m_ObjectFlags &= ~OBJECT_FLAGS_PLAYER; // no player camera
	TPtr<CWireContainer> spWires = new CWireContainer;
	spWires->Create(64);

	// The stick straight along +y turns the heading a quarter, so the world
	// direction is forward x cos(0.75 turn) + side x sin(0.75 turn) = -y; both lines
	// are 50 units long from the character and live 0.08 s.
	Server()->m_spWires = spWires;
	pCD->RefreshMoveAngles(&Context);
	std::vector<CLine> l = Lines(*spWires);
	ASSERT_EQ(l.size(), 2u);
	EXPECT_TRUE(Near(pCD->m_MoveWorldDir, CVec3Dfp32(0.0f, -1.0f, 0.0f)));
	for (const CLine& Line : l)
	{
		EXPECT_TRUE(Near(Line.m_p0, Pos));
		EXPECT_FLOAT_EQ(Line.m_Duration, 0.08f);
	}
	EXPECT_TRUE(Near(l[0].m_p1, Pos + CVec3Dfp32(0.0f, 50.0f, 0.0f)));
	EXPECT_TRUE(Near(l[1].m_p1, Pos + CVec3Dfp32(0.0f, -50.0f, 0.0f)));
	EXPECT_NE(l[0].m_Color, l[1].m_Color);

	// Projecting through a camera draws its three axes 10 units long from the camera,
	// each in a colour of its own; without a world nothing is drawn.
	spWires->Create(64);
	CMat4Dfp32 View;
	View.Unit();
	View.k[3][2] = 50.0f;
	CVec3Dfp32 Dir;
	CD_t::ProjectScreenToWorld(CVec3Dfp32(0.5f, 0.0f, 0.0f), Dir, Pos, View, nullptr);
	EXPECT_TRUE(Lines(*spWires).empty());
	CD_t::ProjectScreenToWorld(CVec3Dfp32(0.5f, 0.0f, 0.0f), Dir, Pos, View, m_spServer);
	l = Lines(*spWires);
	ASSERT_EQ(l.size(), 3u);
	const CVec3Dfp32 Cam(0.0f, 0.0f, 50.0f);
	for (int i = 0; i < 3; i++)
	{
		EXPECT_TRUE(Near(l[i].m_p0, Cam)) << i;
		EXPECT_TRUE(Near(l[i].m_p1, Cam + View.GetRow(i) * 10.0f)) << i;
		EXPECT_FLOAT_EQ(l[i].m_Duration, 0.08f);
	}
	EXPECT_NE(l[0].m_Color, l[1].m_Color);
	EXPECT_NE(l[1].m_Color, l[2].m_Color);
	EXPECT_NE(l[0].m_Color, l[2].m_Color);
	Server()->m_spWires = nullptr;
}

TEST_F(CharTimeScale, ServerRefreshPickupAndPhysicsType)
{
	CWObject_Character* pChar = NewChar();
	CD_t* pCD = CWObject_Character::GetClientData(pChar);
	pCD->m_PickupPending = uint8(1);
	pCD->m_PickupCountdown = 2;
	const int nExpected[] = {1, 1, 0};
	for (int e : nExpected)
	{
		pCD->OnRefresh(pChar, m_spServer, CFixedTime(), 0.05f);
		EXPECT_EQ(int(pCD->m_PickupPending.Get()), e);
	}
	// A dead character gets the dead body.
	pChar->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_DEAD;
	pCD->OnRefresh(pChar, m_spServer, CFixedTime(), 0.05f);
	EXPECT_EQ(pChar->GetPhysType(), CWObject_Character::CHAR_PHYS_DEAD);
}

TEST_F(CharTimeScale, TheServerCameraReachesOnlyALocalClientsCopy)
{
	CWObject_Character* pChar = NewChar();
	CD_t* pServer = CWObject_Character::GetClientData(pChar);
	pServer->m_iPlayer = int16(0);
	pServer->m_Camera.m_ChasePos = CVec3Dfp32(0.5f, 0.25f, 0.0f);

	// A copy bound in this process to the server's camera.
	CD_t Local;
	Local.Copy(*pServer);
	Local.m_pCameraRef = CAutoVar_LocalRef(&pServer->m_Camera);
	Local.m_Camera.m_ChasePos = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	Local.OnClientRefresh(pChar, nullptr, CFixedTime());
	EXPECT_EQ(Local.m_Camera.m_ChasePos, pServer->m_Camera.m_ChasePos);

	// A copy filled from the wire has no reference: its camera is its own.
	std::vector<uint8> lBuf(8192);
	CAutoVarCursor Out(lBuf.data(), lBuf.data() + lBuf.size());
	pServer->AutoVar_Pack(CD_t::FULLMASK, Out, nullptr);
	CD_t Remote;
	CAutoVarCursor In(lBuf.data(), Out.m_pPos);
	Remote.AutoVar_Unpack(In, nullptr);
	EXPECT_EQ(Remote.GetCameraRef(), nullptr);
	Remote.OnClientRefresh(pChar, nullptr, CFixedTime());
	EXPECT_EQ(Remote.m_Camera.m_ChasePos, CVec3Dfp32(0.0f, 0.0f, 0.0f));
}
