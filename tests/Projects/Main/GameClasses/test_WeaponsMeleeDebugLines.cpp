// The melee sweeps' debug lines: every traced line green, a contact's line red and the
// hilt's movement around it blue, for the blade's two points and the fist's one.
#include "WeaponsTestSupport.h"

#include "Wrpg/RPGModelTestSupport.h"
#include "Wrpg/WRPGInventory.h"
#include "Wrpg/WRPGMelee.h"

using namespace NGameClassesTest;

// Melee and unarmed weapons that are always in attack 1 and spare nobody.
class CRPG_Object_WireMelee : public CRPG_Object_Melee
{
	MRTC_DECLARE;

public:
	int Wielder_GetActiveAttackID(const CWAGI_Context&, int, int) override { return 1; }
	fp32 Wielder_GetActiveAttackDamageMultiplier(const CWAGI_Context&, int, int) override { return 1.0f; }
	bool Wielder_IsInStateGroupA(int) override { return false; }
};
MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_WireMelee, CRPG_Object_Melee);

class CRPG_Object_WireUnarmed : public CRPG_Object_Unarmed
{
	MRTC_DECLARE;

public:
	int Wielder_GetActiveAttackID(const CWAGI_Context&, int, int) override { return 1; }
	fp32 Wielder_GetActiveAttackDamageMultiplier(const CWAGI_Context&, int, int) override { return 1.0f; }
	bool Wielder_IsInStateGroupA(int) override { return false; }
};
MRTC_IMPLEMENT_DYNAMIC(CRPG_Object_WireUnarmed, CRPG_Object_Unarmed);

namespace
{
// The top byte is alpha, followed by red, green and blue, so 0xFF00FF00 is opaque green.
const uint32 GREEN = 0xFF00FF00, RED = 0xFFFF0000, BLUE = 0xFF0000FF;

// Puts a character's weapon through one sweep whose positions come from the wielder's message
// handler, not from an animation. A test calls Wield, places a Victim, then Step, and last
// ExpectWires, because Step uses the weapon that Wield stored and ExpectWires reads the lines that
// Step left in the world.
class WeaponsMeleeDebugLines : public WeaponsWorld
{
public:
	spCRPG_Object_Char m_spChar;
	TPtr<CRPG_Object_Melee> m_spWeapon;
	CWObject_WeaponsTarget* m_pWielder = nullptr;

	void SetUp() override
	{
		// Must come first, since the templates, objects and targets below need the server that it
		// sets up.
		WeaponsWorld::SetUp();
		SetTemplates(R"(
*Inventory
{
	*RPGCLASS "Inventory"
}
*Peasant
{
	*RPGCLASS "Char"
}
*wiresword
{
	*RPGCLASS "WireMelee"
	*MODEL "Sword01"
	*DAMAGE "10,Slash"
	*CHARATTACHJOINT "5"
	*COLLISIONATTACHPOINTS "0,1"
}
*wirefist
{
	*RPGCLASS "WireUnarmed"
	*DAMAGE "4,Blunt"
	*CHARATTACHJOINTS "3"
	*COLLISIONATTACHPOINTS "7"
}
)");
		// Tip 30 units above the hilt.
		TimedModel("Sword01")->m_spSkeleton =
			NRPGModelTest::SkeletonWithPoints({CVec3Dfp32(0.0f, 0.0f, 30.0f), CVec3Dfp32(0.0f, 0.0f, 0.0f)});
		// This is the RPG character that owns the inventory. The world object that answers for its
		// joints is m_pWielder, and the two meet only as arguments of TraceCollision.
		m_spChar = dynamic_cast<CRPG_Object_Char*>(CRPG_Object::CreateObject("Peasant", m_spServer).Get());
		ASSERT_TRUE(m_spChar);
		m_pWielder = Target(OBJECT_FLAGS_CHARACTER, CVec3Dfp32(0.0f, -100.0f, 0.0f));
		// The joint moves along y at 400 units per second of the time asked.
		m_pWielder->m_fnHandler = [](const CWObject_Message& _Msg) -> mint {
			// The size is checked before the cast, so the handler writes a matrix only into a
			// buffer of exactly that size. Other messages get 0.
			if (_Msg.m_Msg != OBJMSG_CHAR_GETTRANSFORMEDJOINTMATRIX || _Msg.m_DataSize != int32(sizeof(CMat4Dfp32)))
				return 0;
			CMat4Dfp32& Mat = *static_cast<CMat4Dfp32*>(_Msg.m_pData);
			Mat.Unit();
			// The first vector parameter carries the time asked: 0.025 s gives y 10 and 0.05 s
			// gives y 20.
			Mat.SetRow(3, CVec3Dfp32(0.0f, 400.0f * _Msg.m_VecParam0.k[0], 0.0f));
			return 1;
		};
	}
	void TearDown() override
	{
		// Both references are dropped before the base class takes down the world they were made
		// in.
		m_spWeapon = nullptr;
		m_spChar = nullptr;
		WeaponsWorld::TearDown();
	}
	bool Wield(const char* _pTemplate)
	{
		// The cast gives null when the template makes some other class, and the next check turns
		// that into a plain false.
		m_spWeapon = dynamic_cast<CRPG_Object_Melee*>(CRPG_Object::CreateObject(_pTemplate, m_spServer).Get());
		if (!m_spWeapon || !m_spChar->AddItemToInventory(0, 0, m_spWeapon))
			return false;
		// Selects the item just added, taking it to be the last in the inventory: with one item
		// the index is 0.
		m_spChar->GetInventory(0)->m_iSelected = m_spChar->GetInventory(0)->GetNumItems() - 1;
		return true;
	}
	// One item step from 0 to 0.05 s: samples at 0.025 s (seeding) and 0.05 s.
	void Step()
	{
		CWAGI_Context Context(m_pWielder, m_spServer, CFixedTime(0.0f), 0.05f);
		m_spWeapon->TraceCollision(Context, m_spChar, m_pWielder->m_iObject);
	}
	CWObject_WeaponsTarget* Victim(const CVec3Dfp32& _Pos)
	{
		CWObject_WeaponsTarget* pObj = Target(OBJECT_FLAGS_CHARACTER, _Pos);
		// The sizes are half extents, so a victim at y 20, z 15 fills y 16 to 24 and z 11 to 19. A
		// blade line at y 10 misses it and one at y 20 goes through it.
		CWO_PhysicsState Box(OBJECT_PRIMTYPE_BOX, 0, 11, CVec3Dfp32(4.0f, 4.0f, 4.0f), OBJECT_FLAGS_CHARACTER, 0, 0);
		Box.m_ObjectIntersectFlags = OBJECT_FLAGS_PROJECTILE;
		m_spServer->Object_SetPhysics_3(pObj->m_iObject, Box);
		return pObj;
	}
	struct CLine
	{
		CVec3Dfp32 m_p0, m_p1;
		uint32 m_Color;
	};
	// Compares line by line in drawing order, so the same lines in another order fail.
	void ExpectWires(const std::vector<CLine>& _lExpected)
	{
		const auto& lWires = W()->m_lWires;
		// The loop indexes both lists by the same i, so a different length has to end this helper
		// here. The calling test itself goes on.
		ASSERT_EQ(lWires.size(), _lExpected.size());
		for (size_t i = 0; i < lWires.size(); i++)
		{
			EXPECT_EQ(lWires[i].m_Color, _lExpected[i].m_Color) << i;
			EXPECT_TRUE(lWires[i].m_p0.AlmostEqual(_lExpected[i].m_p0, 1e-3f)) << i << " " << lWires[i].m_p0.GetString().Str();
			EXPECT_TRUE(lWires[i].m_p1.AlmostEqual(_lExpected[i].m_p1, 1e-3f)) << i << " " << lWires[i].m_p1.GetString().Str();
		}
	}
};
} // namespace

TEST_F(WeaponsMeleeDebugLines, TheBladeDrawsItsTracedLinesAndTheContact)
{
	ASSERT_TRUE(Wield("wiresword"));
	// Hilt from y 10 to y 20, blade 1.1 x 30 = 33 long, two lines: up at y 10 (clear),
	// down at y 20 into the victim.
	CWObject_WeaponsTarget* pVictim = Victim(CVec3Dfp32(0.0f, 20.0f, 15.0f));
	Step();
	ASSERT_EQ(pVictim->m_lDamage.size(), 1u);
	// The second green line runs from tip to hilt, as it was traced, while the red one for the
	// same moment runs from hilt to tip.
	ExpectWires({
		{CVec3Dfp32(0.0f, 10.0f, 0.0f), CVec3Dfp32(0.0f, 10.0f, 33.0f), GREEN},
		{CVec3Dfp32(0.0f, 20.0f, 33.0f), CVec3Dfp32(0.0f, 20.0f, 0.0f), GREEN},
		{CVec3Dfp32(0.0f, 20.0f, 0.0f), CVec3Dfp32(0.0f, 20.0f, 33.0f), RED},
		{CVec3Dfp32(0.0f, 10.0f, 0.0f), CVec3Dfp32(0.0f, 20.0f, 0.0f), BLUE},
	});
}

TEST_F(WeaponsMeleeDebugLines, ABladeWithNothingAroundTracesAndDrawsNothing)
{
	ASSERT_TRUE(Wield("wiresword"));
	Victim(CVec3Dfp32(0.0f, 500.0f, 15.0f));
	Step();
	// Not even green lines are expected, unlike the fist below, which draws its line with the
	// victim just as far away.
	EXPECT_TRUE(W()->m_lWires.empty());
}

TEST_F(WeaponsMeleeDebugLines, TheFistDrawsItsLineAndAContactInRed)
{
	const struct
	{
		fp32 m_VictimY;
		bool m_bContact;
	} lCases[] = {{500.0f, false}, {10.0f, true}};
	for (const auto& Case : lCases)
	{
		// A fresh wielder's character and fist for each case.
		W()->m_lWires.clear();
		m_spChar = dynamic_cast<CRPG_Object_Char*>(CRPG_Object::CreateObject("Peasant", m_spServer).Get());
		ASSERT_TRUE(m_spChar && Wield("wirefist"));
		CWObject_WeaponsTarget* pVictim = Victim(CVec3Dfp32(0.0f, Case.m_VictimY, 15.0f));
		// The fist's point is at y 0, then y 10 (height 15).
		m_pWielder->m_fnHandler = [n = 0](const CWObject_Message& _Msg) mutable -> mint {
			// This handler replaces the one from SetUp, because the fist asks for an attach point
			// where the blade asks for a joint.
			if (_Msg.m_Msg != OBJMSG_CHAR_GETATTACHPOINTPOSITION || _Msg.m_DataSize != int32(sizeof(CMat4Dfp32)))
				return 0;
			CMat4Dfp32& Mat = *static_cast<CMat4Dfp32*>(_Msg.m_pData);
			Mat.Unit();
			// The position follows the number of requests answered, not the time: the first gives
			// y 0 and the second y 10. One extra request would shift the line. Each case builds a
			// new handler, so the count starts again at 0.
			Mat.SetRow(3, CVec3Dfp32(0.0f, fp32(10 * n++), 15.0f));
			return 1;
		};
		Step();
		EXPECT_EQ(pVictim->m_lDamage.size(), Case.m_bContact ? 1u : 0u) << Case.m_VictimY;
		std::vector<CLine> lExpected = {{CVec3Dfp32(0.0f, 0.0f, 15.0f), CVec3Dfp32(0.0f, 10.0f, 15.0f), GREEN}};
		// A contact adds a red line over the same two points and no blue one.
		if (Case.m_bContact)
			lExpected.push_back({CVec3Dfp32(0.0f, 0.0f, 15.0f), CVec3Dfp32(0.0f, 10.0f, 15.0f), RED});
		ExpectWires(lExpected);
	}
}
