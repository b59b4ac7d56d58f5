// The flyer's AI core: its turn rate, the table cosine of its turn cone, flying
// straight at a destination inside the cone, turning and then circling towards one
// outside it, and what its steering asks of the devices.
#include "AITestSupport.h"

#include "WObj_AI/AI_Core_Flyer.h"

#include <cmath>

using namespace NAITest;

namespace
{
// A flyer that records the points its steering hands over.
class CRecordingFlyer : public CAI_Core_Flyer
{
public:
	std::vector<CVec3Dfp32> m_lHandedOver;
	explicit CRecordingFlyer(const CAI_Core* _pSource) : CAI_Core_Flyer(_pSource) {}
	void OnStub27(const CVec3Dfp32* _pPos) override { m_lHandedOver.push_back(*_pPos); }
};

class AIFlyerWorld : public AIWorld
{
public:
	TPtr<CRecordingFlyer> m_spFlyer;
	void SetUp() override
	{
		AIWorld::SetUp();
		m_spFlyer = new CRecordingFlyer(m_spAI);
		m_spFlyer->Init(m_pChar, S());
		MakeValid(m_spFlyer);
		// Standing still at the origin, facing +x.
		m_pChar->m_LastPos = m_pChar->m_LinkedPos;
	}
	void TearDown() override
	{
		m_spFlyer = nullptr;
		AIWorld::TearDown();
	}
	// One tick of flying to _Dest.
	bool Fly(const CVec3Dfp32& _Dest, fp32 _Speed)
	{
		RefreshDevices(m_spFlyer);
		m_spFlyer->m_fOwnHeading = -1.0f;
		return m_spFlyer->OnMove(_Dest, _Speed, true);
	}
	// The direction of the last steering point from the character (the character
	// stands still, so the point handed over is the aim point plus 100 times it).
	CVec3Dfp32 LastSteer()
	{
		const CVec3Dfp32 Ahead = m_spFlyer->m_lHandedOver.back();
		return (Ahead - m_spFlyer->GetAimPosition()) * 0.01f;
	}
};

bool Near(const CVec3Dfp32& _a, const CVec3Dfp32& _b, fp32 _Tol = 0.01f)
{
	return std::fabs(_a.x - _b.x) < _Tol && std::fabs(_a.y - _b.y) < _Tol && std::fabs(_a.z - _b.z) < _Tol;
}
} // namespace

TEST_F(AIFlyerWorld, TheKindAndItsTurnRate)
{
	spCAI_Core spCore = CAI_Core::GetAIFromString("FLYER", m_spAI, S(), m_pChar);
	ASSERT_TRUE(spCore);
	EXPECT_EQ(spCore->GetType(), 4);
	CAI_Core_Flyer* pFlyer = CAI_Core_Flyer::AsFlyer(spCore);
	ASSERT_EQ(pFlyer, spCore.Get());
	EXPECT_EQ(CAI_Core_Flyer::AsFlyer(m_spAI), nullptr);
	EXPECT_EQ(CAI_Core_Flyer::AsFlyer(nullptr), nullptr);
	// Pi / 16 unless the template says otherwise; 45 degrees a second are 45 / 20
	// degrees a tick.
	EXPECT_FLOAT_EQ(pFlyer->m_fMaxTurn, 0.19634954f);
	EXPECT_TRUE(pFlyer->OnEvalKey(Key("AI_MAXTURN", "45")));
	EXPECT_NEAR(pFlyer->m_fMaxTurn, 0.0392699f, 1e-6f);
	pFlyer->Init(m_pChar, S());
	EXPECT_NEAR(pFlyer->m_fMaxTurn, 0.0392699f, 1e-6f);
	// Other keys are the base's.
	EXPECT_TRUE(pFlyer->OnEvalKey(Key("AI_RANK", "9")));
	EXPECT_EQ(pFlyer->m_iRank, 9);
}

// The cosine from the 256-entry sine table: index round(a x 10430.378) + 16384, entry
// index >> 8, the low 8 bits interpolated towards the next entry.
TEST_F(AIFlyerWorld, TheTurnConeCosineComesFromTheSineTable)
{
	// Worked by hand from sin(i pi / 128).
	const std::pair<fp32, fp32> lExact[] = {
		{0.0f, 1.0f},                // entry 64
		{0.19634954f, 0.98078528f},  // index 18432: entry 72 = cos(pi / 16)
		{0.0392699f, 0.99915539f},   // index 16794: entry 65 + 154/256 towards 66
		{1.5707963f, 0.0f},          // index 32768: entry 128
	};
	for (const auto& c : lExact)
		EXPECT_NEAR(CAI_Core_Flyer::TableCos(c.first), c.second, 2e-6f) << c.first;
	// Within the table's steps of cos everywhere, and never outside the table.
	for (fp32 a = -7.0f; a <= 7.0f; a += 0.37f)
		EXPECT_NEAR(CAI_Core_Flyer::TableCos(a), std::cos(a), 3e-4f) << a;
	EXPECT_LE(std::fabs(CAI_Core_Flyer::TableCos(1.0e9f)), 1.0f);
}

TEST_F(AIFlyerWorld, TheTurnCone)
{
	// Facing +x, standing still: the forward axis is the flight direction.
	const std::pair<CVec3Dfp32, bool> lCases[] = {
		{CVec3Dfp32(100.0f, 10.0f, 0.0f), true},   // 0.0997 rad off
		{CVec3Dfp32(100.0f, 0.0f, 19.0f), true},   // 0.188 rad up
		{CVec3Dfp32(100.0f, 30.0f, 0.0f), false},  // 0.291 rad off
		{CVec3Dfp32(-100.0f, 0.0f, 0.0f), false},
		{CVec3Dfp32(0.0f, 0.0f, 0.0f), true},      // its own position
	};
	for (const auto& c : lCases)
		EXPECT_EQ(m_spFlyer->CanTurnTo(c.first), c.second) << c.first.x << " " << c.first.y << " " << c.first.z;
	// Moving along +y, the movement is the flight direction.
	m_pChar->m_LastPos.SetRow(3, CVec3Dfp32(0.0f, -5.0f, 0.0f));
	EXPECT_TRUE(m_spFlyer->CanTurnTo(CVec3Dfp32(0.0f, 100.0f, 0.0f)));
	EXPECT_FALSE(m_spFlyer->CanTurnTo(CVec3Dfp32(100.0f, 10.0f, 0.0f)));
}

TEST_F(AIFlyerWorld, ADestinationInTheConeIsFlownAtDirectly)
{
	const CVec3Dfp32 Dest(100.0f, 10.0f, 0.0f);
	for (int i = 0; i < 3; i++)
		ASSERT_TRUE(Fly(Dest, -1.0f));
	EXPECT_EQ(m_spFlyer->m_iTurnCount, 0);
	EXPECT_TRUE(Near(LastSteer(), Dest));
	// The devices: a forward move at full speed, the look turned towards the point.
	EXPECT_FALSE(m_spFlyer->m_DeviceMove.IsAvailable());
	EXPECT_TRUE(Near(m_spFlyer->m_DeviceMove.m_Move, CVec3Dfp32(1.0f, 0.0f, 0.0f)));
	EXPECT_NEAR(m_spFlyer->m_DeviceLook.m_Change.z, -std::atan2(10.0f, 100.0f) / 6.2831853f, 1e-4f);
	// Flying at half the forward speed is half the move; never more than the whole.
	const std::pair<fp32, fp32> lSpeeds[] = {{100.0f, 0.5f}, {-1.0f, 1.0f}, {900.0f, 1.0f}};
	for (const auto& c : lSpeeds)
	{
		RefreshDevices(m_spFlyer);
		m_spFlyer->FlyTowards(Dest, c.first);
		EXPECT_NEAR(m_spFlyer->m_DeviceMove.m_Move.x, c.second, 1e-5f) << c.first;
	}
}

TEST_F(AIFlyerWorld, ADestinationBehindIsTurnedToThenCircled)
{
	m_spFlyer->m_iAITick = 1;
	const CVec3Dfp32 Dest(-500.0f, 50.0f, 40.0f);
	const fp32 Speed = 10.0f; // circle radius 2 x 10^2 = 200
	for (int i = 1; i <= 101; i++)
	{
		ASSERT_TRUE(Fly(Dest, Speed));
		ASSERT_EQ(m_spFlyer->m_iTurnCount, i);
		ASSERT_TRUE(IsNoPos(m_spFlyer->m_CircleSide)) << i;
	}
	// Turning towards the destination's side (+y), climbing at most 200 units per
	// 1000: the steering point is 1000 (1, 0.4) ahead and 200 x clamp(20) up.
	EXPECT_TRUE(Near(LastSteer(), CVec3Dfp32(1000.0f, 400.0f, 200.0f)));

	// Then it circles: the side is remembered and the circle point lies 200 units
	// to that side.
	CAI_WorldContext::Get(S())->m_bDebugRender = 1;
	S()->m_lWires.clear();
	ASSERT_TRUE(Fly(Dest, Speed));
	EXPECT_TRUE(Near(m_spFlyer->m_CircleSide, CVec3Dfp32(0.0f, 1.0f, 0.0f)));
	EXPECT_TRUE(Near(LastSteer(), CVec3Dfp32(1000.0f, 400.0f, 200.0f)));
	bool bCircleDrawn = false;
	for (const auto& w : S()->m_lWires)
		bCircleDrawn |= w.m_Color == 0xff00ff00 && Near(w.m_To, CVec3Dfp32(0.0f, 200.0f, 0.0f));
	EXPECT_TRUE(bCircleDrawn);
	// It keeps to that side between the choices.
	ASSERT_TRUE(Fly(Dest, Speed));
	EXPECT_TRUE(Near(m_spFlyer->m_CircleSide, CVec3Dfp32(0.0f, 1.0f, 0.0f)));
}

TEST_F(AIFlyerWorld, ADestinationInsideTheCircleTurnsItTheOtherWay)
{
	m_spFlyer->m_iAITick = 1;
	const CVec3Dfp32 Dest(-10.0f, 50.0f, 0.0f); // 150 from the circle point (0, 200)
	for (int i = 0; i <= 101; i++)
		ASSERT_TRUE(Fly(Dest, 10.0f));
	EXPECT_TRUE(Near(m_spFlyer->m_CircleSide, CVec3Dfp32(0.0f, -1.0f, 0.0f)));
	EXPECT_TRUE(Near(LastSteer(), CVec3Dfp32(1000.0f, -400.0f, 0.0f)));
}

TEST_F(AIFlyerWorld, ANewDestinationSpeedOrATakenMoveDeviceStartsAfresh)
{
	const CVec3Dfp32 Behind(-500.0f, 50.0f, 0.0f);
	for (int i = 0; i < 5; i++)
		Fly(Behind, 10.0f);
	ASSERT_EQ(m_spFlyer->m_iTurnCount, 5);
	Fly(Behind, 12.0f);
	EXPECT_EQ(m_spFlyer->m_iTurnCount, 1);
	Fly(CVec3Dfp32(-400.0f, 50.0f, 0.0f), 12.0f);
	EXPECT_EQ(m_spFlyer->m_iTurnCount, 1);
	// Someone else moves the character this tick: the flyer idles.
	RefreshDevices(m_spFlyer);
	m_spFlyer->m_DeviceMove.Use(0.0f, 1.0f, 0.0f, 0);
	EXPECT_FALSE(m_spFlyer->OnMove(Behind, 12.0f, true));
	EXPECT_EQ(m_spFlyer->m_iTurnCount, 0);
	// A dead flyer does not fly, and none flies without a destination.
	m_pChar->m_bAlive = false;
	EXPECT_FALSE(Fly(Behind, 12.0f));
	m_pChar->m_bAlive = true;
	m_spFlyer->m_Destination = NOPOS;
	EXPECT_FALSE(Fly(NOPOS, 12.0f));
}

TEST_F(AIFlyerWorld, TakingActionSkipsTheBaseSteps)
{
	CTestBehaviour* pBehaviour = static_cast<CTestBehaviour*>(m_spFlyer->m_spBehaviour.Get());
	// Inactive: it idles.
	m_spFlyer->SetActivationState(1);
	RefreshDevices(m_spFlyer);
	m_spFlyer->OnTakeAction();
	EXPECT_EQ(pBehaviour->m_nTicks, 0);
	EXPECT_FALSE(m_spFlyer->m_DeviceMove.IsAvailable());
	// Active: the behaviour acts, whatever the action level.
	m_spFlyer->SetActivationState(3);
	m_spFlyer->m_iActionLevel = 0;
	RefreshDevices(m_spFlyer);
	m_spFlyer->OnTakeAction();
	EXPECT_EQ(pBehaviour->m_nTicks, 1);
	EXPECT_EQ(m_spFlyer->m_bScriptControl, 0);
}
