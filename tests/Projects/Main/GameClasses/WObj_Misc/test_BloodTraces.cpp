// The blood drop of the client creatures: thrown straight up it rises and falls back,
// a long step keeps its direction, a character it meets is flown through and anything
// else stops it.
#include "SystemObjectsSupport.h"

#include "WObj_Misc/WObj_Creatures.h"

#include "MMisc.h"

using namespace NSysTest;

namespace
{
class BloodTraces : public CSystemWorld
{
public:
	// Copies of a carrier for the drop and of boxes at _lBoxes (half-size 8), the boxes
	// given the object flags _lFlags.
	CWObject_Client* Carrier(const std::vector<std::pair<CVec3Dfp32, int>>& _lBoxes)
	{
		const int iCarrier = Spawn("Model", {{"MODEL", "Plain"}});
		std::vector<int> liBoxes;
		for (const auto& Box : _lBoxes)
			liBoxes.push_back(Spawn("Model", {{"MODEL", "Plain"}, {"ORIGIN", Box.first.GetString().Str()}}));
		for (size_t i = 0; i < liBoxes.size(); i++)
		{
			if (!Copy(liBoxes[i]))
				return nullptr;
			CWO_PhysicsState State(OBJECT_PRIMTYPE_BOX, 0, CWO_PhysicsState::DEFAULT_MEDIUMFLAGS,
				CVec3Dfp32(8.0f, 8.0f, 8.0f), _lBoxes[i].second, 0, 0);
			if (!C()->Object_SetPhysics_3(liBoxes[i], State))
				return nullptr;
		}
		return Copy(iCarrier);
	}
	static void Face(CWObject_Client* _pObj, const CVec3Dfp32& _Forward)
	{
		_pObj->m_Pos.Unit();
		_pObj->m_Pos.SetRow(0, _Forward);
	}
};
} // namespace

TEST_F(BloodTraces, ThrownStraightUpItRisesAndFallsBack)
{
	CWObject_Client* pCopy = Carrier({});
	ASSERT_TRUE(pCopy);
	Face(pCopy, CVec3Dfp32(0.0f, 0.0f, 1.0f));
	TPtr<CBloodTraces> spDrop = new CBloodTraces;
	spDrop->Attach(pCopy, C());
	EXPECT_TRUE(spDrop->m_bFlying);
	EXPECT_FLOAT_EQ(spDrop->m_Velocity.z, 1.0f + (MFloat_GetRand(2) - 0.5f) * 0.1f);
	EXPECT_FLOAT_EQ(spDrop->m_Velocity.x, (MFloat_GetRand(0) - 0.5f) * 0.1f);

	int nRising = 0;
	bool bFell = false;
	for (int i = 0; i < 20; i++)
	{
		const fp32 vz = spDrop->m_Velocity.z, z = spDrop->m_Pos.z;
		spDrop->Refresh(pCopy, C());
		EXPECT_NEAR(spDrop->m_Velocity.z, vz - 0.2f, 1e-5f);
		if (vz > 0.0f)
		{
			EXPECT_GT(spDrop->m_Pos.z, z) << i;
			nRising++;
		}
		else
		{
			EXPECT_LE(spDrop->m_Pos.z, z) << i;
			bFell = true;
		}
	}
	EXPECT_EQ(nRising, 5 + (spDrop->m_Velocity.z + 20 * 0.2f > 1.0f ? 1 : 0));
	EXPECT_TRUE(bFell);
	EXPECT_LT(spDrop->m_Pos.z, 0.0f);
	EXPECT_TRUE(spDrop->m_bFlying);
}

TEST_F(BloodTraces, LongStepsKeepTheirDirection)
{
	const struct
	{
		CVec3Dfp32 m_Velocity;
		CVec3Dfp32 m_Target;
	} lCases[] = {
		{CVec3Dfp32(1.0f, 0.0f, 0.0f), CVec3Dfp32(15.0f, 0.0f, 0.0f)},
		{CVec3Dfp32(20.0f, 0.0f, 0.0f), CVec3Dfp32(110.0f, 0.0f, 0.0f)},
		{CVec3Dfp32(30.0f, 0.0f, 0.0f), CVec3Dfp32(110.0f, 0.0f, 0.0f)},
		{CVec3Dfp32(0.0f, 40.0f, -30.0f), CVec3Dfp32(10.0f, 80.0f, -60.0f)},
	};
	for (const auto& Case : lCases)
		EXPECT_TRUE(CBloodTraces::StepTarget(CVec3Dfp32(10.0f, 0.0f, 0.0f), Case.m_Velocity, 5.0f).AlmostEqual(Case.m_Target, 1e-4f))
			<< Case.m_Velocity.GetString().Str();
}

TEST_F(BloodTraces, FliesThroughACharacterAndStopsAtAnythingElse)
{
	CWObject_Client* pCopy = Carrier({{CVec3Dfp32(20.0f, 0.0f, 0.0f), OBJECT_FLAGS_CHARACTER},
		{CVec3Dfp32(60.0f, 0.0f, 0.0f), OBJECT_FLAGS_PHYSOBJECT}});
	ASSERT_TRUE(pCopy);
	Face(pCopy, CVec3Dfp32(2.0f, 0.0f, 0.0f));
	TPtr<CBloodTraces> spDrop = new CBloodTraces;
	spDrop->Attach(pCopy, C());
	spDrop->m_Velocity = CVec3Dfp32(2.0f, 0.0f, 0.0f);
	spDrop->m_Gravity = 0.0f;
	// 0 -> 10, 10 -> 20 into the character, 20 -> 30 out of it: still flying.
	for (int i = 0; i < 3; i++)
		spDrop->Refresh(pCopy, C());
	EXPECT_TRUE(spDrop->m_bFlying);
	EXPECT_NEAR(spDrop->m_Pos.x, 30.0f, 1e-4f);
	// On into the other box, where it rests at the end of that step.
	for (int i = 0; i < 4 && spDrop->m_bFlying; i++)
		spDrop->Refresh(pCopy, C());
	EXPECT_FALSE(spDrop->m_bFlying);
	EXPECT_NEAR(spDrop->m_Pos.x, 60.0f, 1e-4f);
	const CVec3Dfp32 Rest = spDrop->m_Pos;
	spDrop->Refresh(pCopy, C());
	EXPECT_EQ(spDrop->m_Pos, Rest);
}

TEST_F(BloodTraces, TheCopysBehaviourIsFoundInItsSlotAndNotOnALightClient)
{
	CWObject_Client* pCopy = Carrier({});
	ASSERT_TRUE(pCopy);
	// A class that makes no behaviour: none found, none stored.
	EXPECT_EQ(CCreature::Get(pCopy, C()), nullptr);
	EXPECT_FALSE(pCopy->m_lspClientObj[CCreature::CLIENTOBJ]);

	TPtr<CBloodTraces> spDrop = new CBloodTraces;
	pCopy->m_lspClientObj[CCreature::CLIENTOBJ] = spDrop;
	EXPECT_EQ(CCreature::Get(pCopy, C()), spDrop.Get());
	const int Mode = C()->m_Mode;
	C()->m_Mode = CWorld_Client::MODE_LIGHT;
	EXPECT_EQ(CCreature::Get(pCopy, C()), nullptr);
	// Only a mode of exactly 2 has none.
	C()->m_Mode = CWorld_Client::MODE_PRIMARY | CWorld_Client::MODE_LIGHT;
	EXPECT_EQ(CCreature::Get(pCopy, C()), spDrop.Get());
	C()->m_Mode = Mode;
	EXPECT_EQ(CCreature::Get(nullptr, C()), nullptr);
}
