// Butterflies on the client: the noise table against its formula, descending to a
// floor while a wall or ceiling never lands it, turning back when boxed in, taking off
// away from a character, and nothing at all on a mirror client.
#include "SystemObjectsSupport.h"

#include "WObj_Misc/WObj_Model_Butterfly.h"

#include <cmath>

using namespace NSysTest;

namespace
{
// A solid slab 40000 units wide and 16 thick about its placement.
class CSlabModel : public CBoxModel
{
public:
	CSlabModel() { SetDimensions(CVec3Dfp32(20000.0f, 20000.0f, 8.0f)); }
};

class Butterfly : public CSystemWorld
{
public:
	// A butterfly and solid test boxes (half-size 8) at _lBoxes, all spawned before the
	// client is made (which closes the map to new names), then copied to it.
	CButterfly* NewButterfly(std::initializer_list<CVec3Dfp32> _lBoxes = {}, int* _piExtra = nullptr,
		const std::vector<CVec3Dfp32>& _lMore = {})
	{
		const int iObj = Spawn("Model_Butterfly", {{"MODEL", "Fly"}, {"ORIGIN", "0 0 500"}});
		std::vector<int> liBoxes;
		std::vector<CVec3Dfp32> lAll(_lBoxes);
		lAll.insert(lAll.end(), _lMore.begin(), _lMore.end());
		for (const CVec3Dfp32& Pos : lAll)
			liBoxes.push_back(Spawn("Model", {{"MODEL", "Solid"}, {"ORIGIN", Pos.GetString().Str()}}));
		if (_piExtra)
			*_piExtra = Spawn("Model", {{"MODEL", "Plain"}, {"ORIGIN", "60 0 500"}});
		for (int iBox : liBoxes)
			if (iBox <= 0 || !Copy(iBox))
				return nullptr;
		if (_piExtra && !Copy(*_piExtra))
			return nullptr;
		CWObject_Client* pCopy = Copy(iObj);
		return pCopy ? CWObject_Model_Butterfly::GetButterfly(pCopy, C()) : nullptr;
	}
	// Ready to advance by _Velocity on its next step, its flying time run out or not.
	static void Aim(CButterfly* _pFly, const CVec3Dfp32& _Pos, const CVec3Dfp32& _Velocity, bool _bOver)
	{
		_pFly->m_State = CButterfly::STATE_FLYING;
		_pFly->m_Pos = _Pos;
		_pFly->m_Velocity = _Velocity;
		_pFly->m_SubStep = 0;
		_pFly->m_GroundCheck = 0;
		_pFly->m_bPushed = false;
		_pFly->m_StateDuration = 10.0f;
		_pFly->m_StateTime = _bOver ? 11.0f : 0.0f;
	}
	static fp64 Entry(int _i)
	{
		// The table's formula, worked in double precision.
		const fp64 t = fp64(_i) / 2047.0;
		auto Clamp = [](fp64 _v) { return std::max(-1.0, std::min(1.0, _v)); };
		const fp64 a = Clamp(std::sin(t * 18.849556)), b = Clamp(std::sin((t + 0.3) * 43.9823));
		const fp64 c = Clamp(std::sin((t + 0.7) * 81.68141)), d = Clamp(std::sin((t + 0.13) * 157.07964));
		return ((0.5 * a + 0.25 * b + 0.125 * c + 0.0625 * d) * 1.0666667 + 1.0) * 0.5;
	}
};
} // namespace

TEST_F(Butterfly, NoiseTable)
{
	for (int i : {0, 1023, 2047})
		EXPECT_NEAR(CButterfly::NoiseEntry(i), Entry(i), 2e-5) << i;
	// Entry 0 by hand: a = 0, b = sin(13.19469), c = sin(57.17699), d = sin(20.41995).
	EXPECT_NEAR(CButterfly::NoiseEntry(0), ((0.25 * std::sin(13.19469) + 0.125 * std::sin(57.176987) +
		0.0625 * std::sin(20.4203532)) * 1.0666667 + 1.0) * 0.5, 2e-5);
	for (int i = 0; i < CButterfly::NOISE_SIZE; i++)
	{
		ASSERT_GE(CButterfly::NoiseEntry(i), 0.0f) << i;
		ASSERT_LE(CButterfly::NoiseEntry(i), 1.0f) << i;
	}
	// noise(s, k) interpolates the entries at s x k x 521985 / 256.
	EXPECT_NEAR(CButterfly::Noise(0.0f, 0.3f), CButterfly::NoiseEntry(0), 1e-6f);
	const fp32 s = 256.0f * 5.0f / (0.3f * 521985.0f);
	EXPECT_NEAR(CButterfly::Noise(s, 0.3f), CButterfly::NoiseEntry(5), 1e-3f);
}

TEST_F(Butterfly, DescendsToAFloorWithin25Units)
{
	// A floor as wide as the flight, its top at z = 8.
	TPtr<CSlabModel> spSlab = new CSlabModel;
	const int iSlab = AddModel(spSlab);
	int iFloor = 0;
	CButterfly* pFly = NewButterfly({}, &iFloor);
	ASSERT_TRUE(pFly);
	As<CWObject_Model>(iFloor)->Model_Set(0, iSlab, true);
	S()->Object_SetPosition_2(iFloor, NServerTest::At(0.0f, 0.0f, 0.0f), false);
	ASSERT_TRUE(Copy(iFloor));
	ASSERT_EQ(C()->ClientObject_Get(iFloor)->m_PhysState.m_nPrim, 1);
	Aim(pFly, CVec3Dfp32(0.0f, 0.0f, 30.0f), CVec3Dfp32(0.0f, 0.0f, -2.0f), true);
	int nSteps = 0;
	while (pFly->m_State == CButterfly::STATE_FLYING && nSteps < 6000)
	{
		pFly->Step(0.05f);
		nSteps++;
	}
	ASSERT_EQ(pFly->m_State, CButterfly::STATE_LANDING) << nSteps;
	EXPECT_NEAR(pFly->m_LandNormal.z, 1.0f, 1e-4f);
	EXPECT_NEAR(pFly->m_LandPos.z, 9.0f, 1e-3f);

	// Landing, then resting, on the surface.
	for (int i = 0; i < 30 && pFly->m_State == CButterfly::STATE_LANDING; i++)
		pFly->Step(0.05f);
	EXPECT_EQ(pFly->m_State, CButterfly::STATE_RESTING);
	pFly->Step(0.05f);
	CWObject_Client* pCopy = pFly->m_pObj;
	EXPECT_TRUE(pCopy->m_Pos.GetRow(3).AlmostEqual(pFly->m_LandPos, 1e-3f));
	EXPECT_NEAR(pCopy->m_Pos.k[2][2], -1.0f, 1e-3f);

	// In open air, with no floor, its time run out never lands it.
	Aim(pFly, CVec3Dfp32(5000.0f, 5000.0f, 1000.0f), CVec3Dfp32(10.0f, 0.0f, 0.0f), true);
	for (int i = 0; i < 600; i++)
		pFly->Step(0.05f);
	EXPECT_EQ(pFly->m_State, CButterfly::STATE_FLYING);
}

TEST_F(Butterfly, WallsAndCeilingsNeverLandIt)
{
	CButterfly* pFly = NewButterfly({CVec3Dfp32(0.0f, 0.0f, 0.0f)});
	ASSERT_TRUE(pFly);
	// Up into the box's underside, and sideways into its flank.
	for (const auto& Case : {std::make_pair(CVec3Dfp32(0.0f, 0.0f, -38.0f), CVec3Dfp32(0.0f, 0.0f, 20.0f)),
			 std::make_pair(CVec3Dfp32(-38.0f, 0.0f, 0.0f), CVec3Dfp32(20.0f, 0.0f, 0.0f))})
	{
		Aim(pFly, Case.first, Case.second, true);
		for (int i = 0; i < 12; i++)
			pFly->Step(0.05f);
		EXPECT_EQ(pFly->m_State, CButterfly::STATE_FLYING) << Case.first.GetString().Str();
	}
}

TEST_F(Butterfly, BoxedInItTurnsBack)
{
	CButterfly* pFly = NewButterfly({CVec3Dfp32(0.0f, 0.0f, 0.0f)});
	ASSERT_TRUE(pFly);
	Aim(pFly, CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(1.0f, 0.5f, 0.0f), false);
	pFly->Step(0.05f);
	EXPECT_TRUE(pFly->m_Velocity.AlmostEqual(CVec3Dfp32(-1.0f, -0.5f, 0.0f), 1e-5f)) << pFly->m_Velocity.GetString().Str();
}

TEST_F(Butterfly, CharacterNearARestingOneMakesItTakeOffAway)
{
	int iChar = 0;
	CButterfly* pFly = NewButterfly({}, &iChar);
	ASSERT_TRUE(pFly);
	pFly->m_LandPos = CVec3Dfp32(0.0f, 0.0f, 500.0f);
	pFly->m_LandNormal = CVec3Dfp32(0.0f, 0.0f, 1.0f);
	pFly->m_LandHeading = CVec3Dfp32(1.0f, 0.0f, 0.0f);
	pFly->SetState(CButterfly::STATE_RESTING);
	pFly->Step(0.05f);
	EXPECT_EQ(pFly->m_State, CButterfly::STATE_RESTING);

	// A character 60 units away, inside the 96-unit box.
	CWO_PhysicsState State(OBJECT_PRIMTYPE_BOX, 0, CWO_PhysicsState::DEFAULT_MEDIUMFLAGS, CVec3Dfp32(8.0f, 8.0f, 8.0f),
		OBJECT_FLAGS_CHARACTER, 0, 0);
	ASSERT_TRUE(C()->Object_SetPhysics_3(iChar, State));
	pFly->Step(0.05f);
	EXPECT_EQ(pFly->m_State, CButterfly::STATE_TAKINGOFF);
	EXPECT_TRUE(pFly->m_Velocity.AlmostEqual(CVec3Dfp32(-0.5f, 0.0f, 0.0f), 1e-4f)) << pFly->m_Velocity.GetString().Str();
}

TEST_F(Butterfly, MirrorClientMakesAndDrawsNone)
{
	CWObject_Client* pCopy = nullptr;
	const int iObj = Spawn("Model_Butterfly", {{"MODEL", "Fly"}});
	pCopy = Copy(iObj);
	ASSERT_TRUE(pCopy);
	const int Mode = C()->m_Mode;
	C()->m_Mode = CWorld_Client::MODE_LIGHT;
	EXPECT_FALSE(CWObject_Model_Butterfly::GetButterfly(pCopy, C()));
	CWObject_Model_Butterfly::OnClientRefresh(pCopy, C());
	EXPECT_TRUE(Render(pCopy).empty());
	EXPECT_FALSE(pCopy->m_lspClientObj[0]);
	C()->m_Mode = Mode;
	// A full client makes one on its first refresh and draws it.
	CWObject_Model_Butterfly::OnClientRefresh(pCopy, C());
	EXPECT_TRUE(dynamic_cast<CButterfly*>(pCopy->m_lspClientObj[0].Get()));
	EXPECT_EQ(Render(pCopy).size(), 1u);
	// The first duration is drawn at the object's index of the random table.
	CButterfly* pFly = dynamic_cast<CButterfly*>(pCopy->m_lspClientObj[0].Get());
	EXPECT_NEAR(pFly->m_StateDuration, MFloat_GetRand(iObj) * 25.0f + 5.0f, 1e-5f);
}


