// The core's side of weapons and fighting: the weapon and item upkeep of the refresh,
// the handlers told to look again after a weapon or item command, turning towards a
// point, the facing factor and the aim matrix.
#include "AIWeaponSupport.h"

#include <cmath>

using namespace NAITest;

namespace
{
class AIFightCore : public AIArmedWorld
{
public:
	fp32 HeadingOf(const CMat4Dfp32& _Mat)
	{
		const CVec3Dfp32 f = _Mat.GetRow(0);
		return fp32(std::atan2(-f.y, f.x) / MMATH_2PI);
	}
};
} // namespace

TEST_F(AIFightCore, TheRefreshKeepsWeaponsAndItemsInStep)
{
	CRPG_Object_Item* pSword = m_pMe->AddWeapon(0, "MELEE", 1);
	CRPG_Object_Item* pBow = m_pMe->AddWeapon(3, "RANGED_BOW", 2);
	m_pMe->AddItem("SHIELD", 3);
	ASSERT_TRUE(m_spAI->m_bFirstRefresh);
	m_spAI->OnRefresh(false);
	// The first refresh wraps them all and takes the wielded weapon and the first item.
	EXPECT_EQ(W().GetNumWeapons(), 2);
	EXPECT_EQ(W().GetWeapon()->GetItem(), pSword);
	ASSERT_EQ(I().GetNumItems(), 1);
	EXPECT_TRUE(CAI_ItemHandler::AsShield(I().GetItem()));
	// Wanting the ranged weapon, the next refresh takes the bow in hand.
	W().WantRanged();
	EXPECT_TRUE(W().m_bNeedsUpdate);
	m_pMe->m_lpHeld[1] = pBow;
	m_spAI->OnRefresh(false);
	EXPECT_EQ(W().GetWeapon()->GetItem(), pBow);
	EXPECT_FALSE(W().m_bNeedsUpdate);
	// A new weapon is wrapped at a later refresh (the counts differ).
	m_pMe->AddWeapon(0, "MELEE_TORCH", 4);
	m_spAI->OnRefresh(false);
	EXPECT_EQ(W().GetNumWeapons(), 3);
	// A passive refresh leaves the weapons alone.
	m_pMe->AddWeapon(0, "MELEE", 5);
	m_spAI->OnRefresh(true);
	EXPECT_EQ(W().GetNumWeapons(), 3);
	EXPECT_TRUE(W().HasMeleeWeapon());
	EXPECT_FALSE(W().HasRangedWeapon());
	m_pMe->m_bHasBow = true;
	EXPECT_TRUE(W().HasRangedWeapon());
}

TEST_F(AIFightCore, WeaponAndItemCommandsMakeTheHandlersLookAgain)
{
	const struct
	{
		int m_Device;
		int m_Mode;
		int m_ControlMode;
		bool m_bWeapons, m_bItems;
	} lCases[] = {{CAI_Core::DEVICE_WEAPON, 4, 0, true, false}, {CAI_Core::DEVICE_WEAPON, 2, 0, true, false},
		{CAI_Core::DEVICE_WEAPON, 1, 0, false, false}, {CAI_Core::DEVICE_ITEM, 2, 0, false, true},
		{CAI_Core::DEVICE_ITEM, 3, 0, false, true}, {CAI_Core::DEVICE_ITEM, 1, 0, false, false},
		{CAI_Core::DEVICE_CONTROLMODE, 2, 0, true, false}, {CAI_Core::DEVICE_CONTROLMODE, 2, 2, false, false},
		{CAI_Core::DEVICE_CONTROLMODE, 1, 0, true, false}, {CAI_Core::DEVICE_CONTROLMODE, 1, 1, false, false}};
	for (const auto& c : lCases)
	{
		RefreshDevices(m_spAI);
		W().m_bNeedsUpdate = 0;
		I().m_bNeedsUpdate = 0;
		m_pMe->m_ControlMode = c.m_ControlMode;
		if (c.m_Device == CAI_Core::DEVICE_WEAPON)
			m_spAI->m_DeviceWeapon.Use(c.m_Mode, 7);
		else if (c.m_Device == CAI_Core::DEVICE_ITEM)
			m_spAI->m_DeviceItem.Use(c.m_Mode, -1);
		else
			m_spAI->m_DeviceControlMode.Use(c.m_Mode, 3);
		ASSERT_TRUE(m_spAI->GetControlFrame());
		EXPECT_EQ(W().m_bNeedsUpdate != 0, c.m_bWeapons) << c.m_Device << " " << c.m_Mode << " " << c.m_ControlMode;
		EXPECT_EQ(I().m_bNeedsUpdate != 0, c.m_bItems) << c.m_Device << " " << c.m_Mode;
	}
}

TEST_F(AIFightCore, TurnTowards)
{
	// From heading 0 (facing +x) all the way to +y, which is heading 0.75.
	RefreshDevices(m_spAI);
	m_spAI->TurnTowards(CVec3Dfp32(0.0f, 100.0f, 0.0f), 1.0f);
	EXPECT_FALSE(m_spAI->m_DeviceTurn.IsAvailable());
	EXPECT_NEAR(HeadingOf(m_pMe->m_Pos), -0.25f, 1e-4f);

	m_pMe->Place(CVec3Dfp32(0.0f, 0.0f, 0.0f), 0.0f);
	RefreshDevices(m_spAI);
	m_spAI->TurnTowards(CVec3Dfp32(0.0f, -100.0f, 0.0f), 0.1f);
	// Forward (1, 0) + ((0, -1) - (1, 0)) x 0.1 = (0.9, -0.1): heading atan(0.1/0.9).
	EXPECT_NEAR(HeadingOf(m_pMe->m_Pos), fp32(std::atan2(0.1, 0.9) / MMATH_2PI), 1e-4f);
	EXPECT_FLOAT_EQ(m_pMe->m_Pos.GetRow(2).z, 1.0f);

	// Its own position, or a direction already within 0.01: nothing turns, but the
	// device is taken.
	for (const CVec3Dfp32& Target : {CVec3Dfp32(0.0f, 0.0f, 50.0f), CVec3Dfp32(100.0f, 0.5f, 0.0f)})
	{
		m_pMe->Place(CVec3Dfp32(0.0f, 0.0f, 0.0f), 0.0f);
		RefreshDevices(m_spAI);
		m_spAI->TurnTowards(Target, 1.0f);
		EXPECT_FALSE(m_spAI->m_DeviceTurn.IsAvailable());
		EXPECT_EQ(m_pMe->m_Pos.GetRow(0), CVec3Dfp32(1.0f, 0.0f, 0.0f));
	}
	// A device taken this tick turns nothing.
	m_spAI->TurnTowards(CVec3Dfp32(0.0f, 100.0f, 0.0f), 1.0f);
	EXPECT_EQ(m_pMe->m_Pos.GetRow(0), CVec3Dfp32(1.0f, 0.0f, 0.0f));
}

TEST_F(AIFightCore, FacingFactorTests)
{
	// The AI's forward speed is 200 a tick; the object stands 500 ahead on +x.
	CTestArmedChar* pObj = Enemy(CVec3Dfp32(500.0f, 0.0f, 0.0f));
	const struct
	{
		const char* m_pCase;
		CVec3Dfp32 m_OwnLast, m_ObjLast;
		fp32 m_Visibility;
		int m_Flags;
		fp32 m_Factor;
	} lCases[] = {
		{"own sideways at full speed", {0, -200, 0}, {500, 0, 0}, 1.0f, 2, 0.25f},
		{"own along the line", {-200, 0, 0}, {500, 0, 0}, 1.0f, 2, 1.0f},
		{"own sideways at half speed", {0, -100, 0}, {500, 0, 0}, 1.0f, 2, 1.0f - 0.75f * 0.25f},
		{"own barely moving", {0, -0.5f, 0}, {500, 0, 0}, 1.0f, 2, 1.0f},
		{"target sideways at half speed", {0, 0, 0}, {500, -100, 0}, 1.0f, 1, 0.75f},
		{"target sideways at full speed", {0, 0, 0}, {500, 200, 0}, 1.0f, 1, 0.0f},
		{"target away", {0, 0, 0}, {300, 0, 0}, 1.0f, 1, 1.0f},
		{"visibility", {0, 0, 0}, {500, 0, 0}, 0.5f, 4, 0.5f},
		{"visibility above 1", {0, 0, 0}, {500, 0, 0}, 3.0f, 4, 1.0f},
		{"all three", {0, -200, 0}, {500, -100, 0}, 0.5f, 0, 0.25f * 0.75f * 0.5f},
		{"own tests only", {0, -200, 0}, {500, -100, 0}, 0.5f, 2, 0.25f},
	};
	for (const auto& c : lCases)
	{
		m_pMe->m_LastPos.SetRow(3, c.m_OwnLast);
		pObj->m_LastPos.SetRow(3, c.m_ObjLast);
		pObj->m_Visibility = c.m_Visibility;
		m_spAI->m_fMovedDistance = -1.0f;
		// The AI's own movement also lowers what it sees of the target.
		const fp32 Own = (c.m_Flags == 0 && c.m_OwnLast.y != 0.0f) ? 0.5f : 1.0f;
		EXPECT_NEAR(m_spAI->GetFacingFactor(pObj, c.m_Flags), (c.m_Flags == 0) ? c.m_Factor * Own : c.m_Factor, 1e-4f)
			<< c.m_pCase;
	}
	EXPECT_EQ(m_spAI->GetFacingFactor(nullptr, 0), 0.0f);
}

TEST_F(AIFightCore, AimInfoAndWeaponUse)
{
	CMat4Dfp32 Mat;
	m_pMe->m_AimPos = CVec3Dfp32(0.0f, 0.0f, 56.0f);
	m_spAI->GetAimInfo(&Mat);
	EXPECT_EQ(Mat.GetRow(3), CVec3Dfp32(0.0f, 0.0f, 56.0f));
	EXPECT_EQ(Mat.GetRow(0), CVec3Dfp32(1.0f, 0.0f, 0.0f));
	m_spAI->GetAimInfo(nullptr);

	// The melee weapon's use locks the weapon and look devices (the strike itself goes
	// through the melee device).
	CRPG_Object_Item* pSword = m_pMe->AddWeapon(0, "MELEE", 1);
	m_pMe->m_lpHeld[0] = pSword;
	W().SelectWieldedWeapon();
	CTestArmedChar* pAgent = Enemy(CVec3Dfp32(50.0f, 0.0f, 0.0f));
	RefreshDevices(m_spAI);
	m_spAI->OnUseWeapon(Info(pAgent));
	EXPECT_EQ(m_spAI->m_DeviceWeapon.m_Mode, 0);
	EXPECT_FALSE(m_spAI->m_DeviceWeapon.IsAvailable());
	EXPECT_FALSE(m_spAI->m_DeviceLook.IsAvailable());
	// A ranged weapon asks the weapon device to fire.
	CRPG_Object_Item* pGun = m_pMe->AddWeapon(3, "RANGED", 2);
	W().UpdateWeapons();
	RefreshDevices(m_spAI);
	W().m_lspWeapons[1]->OnUse(Info(pAgent), 0);
	EXPECT_EQ(W().m_lspWeapons[1]->GetItem(), pGun);
	EXPECT_EQ(W().m_lspWeapons[1]->GetUseCounter(), 0);
	// Out of ammunition it asks for another weapon instead.
	m_pMe->m_Ammo = 0;
	W().m_lspWeapons[1]->OnUse(Info(pAgent), 0);
	EXPECT_EQ(m_spAI->m_DeviceWeapon.m_Mode, 2);
	m_pMe->m_Ammo = -1;
	EXPECT_EQ(W().GetWeapon()->GetUseCounter(), 0);
	// The use lasts while the character reports an attack (attribute 2).
	m_pMe->m_Attribute2 = 1;
	W().OnRefresh();
	EXPECT_EQ(W().GetWeapon()->GetUseCounter(), 1);
	m_pMe->m_Attribute2 = 0;
	W().OnRefresh();
	EXPECT_EQ(W().GetWeapon()->GetUseCounter(), -1);
	// Aiming needs the look device.
	m_spAI->OnAimWeapon(Info(pAgent));
	EXPECT_TRUE(m_spAI->CanBlock(nullptr) == false);
	m_pMe->m_bCanBlock = true;
	EXPECT_TRUE(m_spAI->CanBlock(nullptr));
}
