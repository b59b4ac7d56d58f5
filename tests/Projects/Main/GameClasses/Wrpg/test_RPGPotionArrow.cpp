// Potions, divine items, shields and arrows: the potion's amount by difficulty, using
// potions and divine items on a character, the arrow's auto-aim, its launch with the
// spawn record handed to the projectile, and the return of its model.
#include "RPGModelTestSupport.h"

#include "WMapData.h"

using namespace NRPGModelTest;

// A projectile that keeps the spawn record its creation was given.
class CWObject_ArrowProbe : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	struct CSeen
	{
		int m_nArgs = 0;
		bool m_bRecord = false;
		int m_iCreator = 0, m_iTarget = 0;
		CRPG_Object* m_pRPGCreator = nullptr;
		CRPG_Object* m_pRPGCreatorItem = nullptr;
		bool m_bDamage = false;
		int m_Damage = -1;
	};
	static std::vector<CSeen> ms_lSeen;
	void OnCreate() override
	{
		CWObject::OnCreate();
		CSeen Seen;
		const mint* pArgs = m_pWServer ? m_pWServer->Object_GetCreateArgs(Seen.m_nArgs) : nullptr;
		if (pArgs && Seen.m_nArgs > 0)
		{
			const CSpawnParams& P = *reinterpret_cast<const CSpawnParams*>(pArgs[0]);
			Seen.m_bRecord = true;
			Seen.m_iCreator = P.m_iCreator;
			Seen.m_iTarget = P.m_iTarget;
			Seen.m_pRPGCreator = P.m_pRPGCreator;
			Seen.m_pRPGCreatorItem = P.m_pRPGCreatorItem;
			Seen.m_bDamage = P.m_pDamage != nullptr;
			Seen.m_Damage = P.m_pDamage ? P.m_pDamage->m_Damage : -1;
		}
		ms_lSeen.push_back(Seen);
	}
};
std::vector<CWObject_ArrowProbe::CSeen> CWObject_ArrowProbe::ms_lSeen;
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_ArrowProbe, CWObject);

namespace
{
class RPGPotionArrow : public RPGModel
{
public:
	CWObject_RPGTestChar* Character(const CVec3Dfp32& _Pos)
	{
		CWObject_RPGTestChar* pObj = NewCharacter();
		S()->Object_SetPosition(pObj->m_iObject, _Pos);
		pObj->m_DirtyMask = 0;
		return pObj;
	}
};
} // namespace

TEST_F(RPGPotionArrow, PotionAmountByDifficulty)
{
	const std::pair<int, int> lCases[] = {{0, 40}, {1, 25}, {2, 17}, {3, 10}, {4, 12}, {9, 25}, {-1, 25}};
	for (const auto& c : lCases)
	{
		SCOPED_TRACE(c.first);
		SetDifficulty(c.first); // -1: no "MAIN_GAME"
		TPtr<CRPG_Object_Item> spPotion = NewItem("potion25");
		CRPG_Object_Potion* pPotion = dynamic_cast<CRPG_Object_Potion*>(spPotion.Get());
		ASSERT_TRUE(pPotion);
		EXPECT_EQ(pPotion->m_HealthAmount, c.second);
	}
	TPtr<CRPG_Object_Item> spPotion = NewItem("potion25");
	EXPECT_EQ(spPotion->GetCategory(), 6);
	EXPECT_EQ(spPotion->GetItemType(), RPG_ITEMTYPE_POTION);
	EXPECT_EQ(NewItem("gem")->GetCategory(), 5);
	spCRPG_Object spShield = CRPG_Object::CreateFromClass("Shield", S());
	EXPECT_TRUE(dynamic_cast<CRPG_Object_Shield*>(spShield.Get()));
}

TEST_F(RPGPotionArrow, UsingPotionsAndDivineItems)
{
	spCRPG_Object_Char spChar = NewChar();
	spChar->Health() = CRPG_Attrib(10.0f, 100.0f);
	TPtr<CRPG_Object_Item> spPotion = NewItem("potion25");

	// No character: the console error, success, nothing consumed.
	std::vector<std::string> Lines = ConsoleOf([&] { EXPECT_TRUE(spPotion->WorldUse(3, 0, 0, NewItem("gem"))); });
	EXPECT_EQ(Lines, (std::vector<std::string> {"ERROR: (CRPG_Object_Potion::WorldUse) Couldn't get CRPG_Object_Char*"}));
	EXPECT_TRUE(spPotion->WorldUse(3, 0, 0, nullptr));
	EXPECT_EQ(spPotion->GetNumItems(), 1);

	// Consumable: the last one is used up.
	EXPECT_FALSE(spPotion->WorldUse(3, 0, 0, spChar));
	EXPECT_EQ(spChar->Health().m_Value, 35.0f);
	EXPECT_EQ(spPotion->GetNumItems(), 0);

	// Not consumable: any number of uses, each heals.
	spPotion = NewItem("potion25");
	spPotion->SetFlags(0);
	for (int i = 0; i < 3; i++)
		EXPECT_TRUE(spPotion->WorldUse(3, 0, 0, spChar)) << i;
	EXPECT_EQ(spChar->Health().m_Value, 100.0f);
	EXPECT_EQ(spPotion->GetNumItems(), 1);

	// A divine item raises the second attribute.
	TPtr<CRPG_Object_Item> spHoly = NewItem("holy_water");
	CRPG_Object_Divine* pHoly = dynamic_cast<CRPG_Object_Divine*>(spHoly.Get());
	ASSERT_TRUE(pHoly);
	EXPECT_EQ(pHoly->m_DivineAmount, 30);
	spChar->Health().m_Value = 50.0f;
	EXPECT_TRUE(spHoly->WorldUse(3, 0, 0, spChar));
	EXPECT_EQ(spChar->Mana().m_Value, 30.0f);
	EXPECT_EQ(spChar->Health().m_Value, 50.0f);
}

TEST_F(RPGPotionArrow, AutoAim)
{
	CWObject_RPGTestChar* pShooter = Character(CVec3Dfp32(0.0f, 0.0f, 0.0f));
	TPtr<CRPG_Object_Item> spArrows = NewItem("arrows");
	CRPG_Object_Arrow* pArrow = dynamic_cast<CRPG_Object_Arrow*>(spArrows.Get());
	ASSERT_TRUE(pArrow);

	struct SCase
	{
		CVec3Dfp32 m_Pos;
		int m_Relation;
		bool m_bDead;
		int m_Warning; // param1 of 0x106E, -1 for none
		bool m_bDirty;
	};
	const SCase lCases[] = {
		{CVec3Dfp32(100, 0, 1), 2, false, -1, false},   // above the aim line: d3 is 0
		{CVec3Dfp32(100, 0, 0), 2, false, -1, false},   // on it: d3 is 0 as well
		{CVec3Dfp32(100, 20, -1), 3, false, 980, false}, // warned, not close enough
		{CVec3Dfp32(100, 3, -1), 1, false, -1, false},  // friendly
		{CVec3Dfp32(100, 2, -1), 2, false, 999, true},  // the target
		{CVec3Dfp32(100, 1, -1), 2, true, 999, true},   // straighter, but dead
		{CVec3Dfp32(100, -2, -1), 2, false, 999, false}, // a tie: the first stays, this one untouched
		{CVec3Dfp32(-100, 0, -1), 2, false, -1, false}, // behind
	};
	std::vector<CWObject_RPGTestChar*> lpCandidates;
	for (const SCase& c : lCases)
	{
		CWObject_RPGTestChar* pC = Character(c.m_Pos);
		pShooter->m_Relations[pC->m_iObject] = c.m_Relation;
		if (c.m_bDead)
			pC->m_ClientFlags |= 0x40000;
		lpCandidates.push_back(pC);
	}
	pShooter->Forget();
	const int iTarget = pArrow->AutoAim(pShooter->m_iObject, CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(1.0f, 0.0f, 0.0f));
	EXPECT_EQ(iTarget, lpCandidates[4]->m_iObject);
	for (size_t i = 0; i < lpCandidates.size(); i++)
	{
		SCOPED_TRACE(i);
		const std::vector<std::pair<int, int>> Warnings = lpCandidates[i]->Params(0x106E);
		if (lCases[i].m_Warning < 0)
			EXPECT_TRUE(Warnings.empty());
		else
			EXPECT_EQ(Warnings, (std::vector<std::pair<int, int>> {{pShooter->m_iObject, lCases[i].m_Warning}}));
		EXPECT_EQ((lpCandidates[i]->m_DirtyMask & 0x1) != 0, lCases[i].m_bDirty);
	}
	// The shooter was asked about every candidate, not about itself.
	const std::vector<std::pair<int, int>> Asked = pShooter->Params(0x105C);
	EXPECT_EQ(Asked.size(), lpCandidates.size());
	for (const auto& a : Asked)
		EXPECT_NE(a.first, pShooter->m_iObject);

	// No candidate in reach: -1.
	EXPECT_EQ(pArrow->AutoAim(pShooter->m_iObject, CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(0.0f, 1.0f, 0.0f)), -1);
}

TEST_F(RPGPotionArrow, ArrowLaunchAndModelReturn)
{
	// The shooter: skeleton attach point 0 at (0, 0, 2), bone 8 at (8, 0, 0); the arrow
	// model's handle at (1, 0, 0): the arrow sits at (7, 0, 2), the launch 8 back.
	CWObject_RPGTestChar* pShooter = Character(CVec3Dfp32(0.0f, 0.0f, 0.0f));
	pShooter->m_iModel[0] = int16(SkeletonModel("Archer", SkeletonWithPoints({CVec3Dfp32(0.0f, 0.0f, 2.0f)})));
	const int iArrowModel = SkeletonModel("ArrowModel", SkeletonWithPoints({CVec3Dfp32(1.0f, 0.0f, 0.0f)}));
	spCRPG_Object_Char spChar = NewChar();
	TPtr<CRPG_Object_Item> spArrows = NewItem("arrows");
	CRPG_Object_Arrow* pArrow = dynamic_cast<CRPG_Object_Arrow*>(spArrows.Get());
	ASSERT_TRUE(pArrow);
	EXPECT_TRUE(pArrow->OnEvalKey(Key("PROJECTILE", "ArrowProbe")));
	EXPECT_EQ(pArrow->m_Projectile, "ArrowProbe");
	pArrow->m_AttachModel.SetMainModel(iArrowModel, 0, 8, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	CWObject_RPGTestChar* pTarget = Character(CVec3Dfp32(99.0f, 1.0f, 1.0f)); // just below the line from (-1, 0, 2)
	pShooter->m_Relations[pTarget->m_iObject] = 2;
	CWObject_ArrowProbe::ms_lSeen.clear();

	// Without the shooter's animation state: nothing.
	const size_t nBefore = S()->m_lspObjects.size();
	EXPECT_FALSE(pArrow->Activate(spChar, nullptr, pShooter->m_iObject));
	EXPECT_EQ(S()->m_lspObjects.size(), nBefore);

	pShooter->m_spSkelInst = InstanceOfBones(10);
	ASSERT_TRUE(pArrow->Activate(spChar, nullptr, pShooter->m_iObject));
	ASSERT_EQ(S()->m_lspObjects.size(), nBefore + 1);
	const CWObject* pProjectile = S()->m_lspObjects.back();
	EXPECT_TRUE(pProjectile->m_Pos.GetRow(3).AlmostEqual(CVec3Dfp32(-1.0f, 0.0f, 2.0f), 0.0001f))
		<< pProjectile->m_Pos.GetRow(3).GetString().Str();
	EXPECT_EQ(pProjectile->m_iOwner, pShooter->m_iObject);
	ASSERT_EQ(CWObject_ArrowProbe::ms_lSeen.size(), 1u);
	const CWObject_ArrowProbe::CSeen& Seen = CWObject_ArrowProbe::ms_lSeen[0];
	EXPECT_EQ(Seen.m_nArgs, 1);
	ASSERT_TRUE(Seen.m_bRecord);
	EXPECT_EQ(Seen.m_iCreator, pShooter->m_iObject);
	EXPECT_EQ(Seen.m_pRPGCreator, spChar.Get());
	EXPECT_EQ(Seen.m_pRPGCreatorItem, pArrow);
	EXPECT_TRUE(Seen.m_bDamage);
	EXPECT_EQ(Seen.m_Damage, 0);
	EXPECT_EQ(Seen.m_iTarget, pTarget->m_iObject);
	// The creation arguments belong to that creation only.
	int nArgs = 5;
	EXPECT_EQ(S()->Object_GetCreateArgs(nArgs), nullptr);
	EXPECT_EQ(nArgs, 0);

	// The model comes back on the third step, not the second.
	EXPECT_EQ(pArrow->m_ModelRestoreCount, 3);
	EXPECT_EQ(pArrow->m_iSavedModel, iArrowModel);
	pArrow->m_AttachModel.m_iModel[0] = 0; // hidden meanwhile
	pArrow->OnProcess(spChar, nullptr, pShooter->m_iObject);
	pArrow->OnProcess(spChar, nullptr, pShooter->m_iObject);
	EXPECT_EQ(pArrow->m_AttachModel.m_iModel[0], 0);
	pArrow->OnProcess(spChar, nullptr, pShooter->m_iObject);
	EXPECT_EQ(pArrow->m_AttachModel.m_iModel[0], iArrowModel);
	EXPECT_EQ(pArrow->m_ModelRestoreCount, 0);
	pArrow->m_AttachModel.m_iModel[0] = 4;
	pArrow->OnProcess(spChar, nullptr, pShooter->m_iObject);
	EXPECT_EQ(pArrow->m_AttachModel.m_iModel[0], 4);

	// A shooter model without a skeleton, or an arrow without a model: nothing.
	const int iPlain = m_spMapData->GetResourceIndex_Model("PlainModel");
	const int16 iArcher = pShooter->m_iModel[0];
	pShooter->m_iModel[0] = int16(iPlain);
	EXPECT_FALSE(pArrow->Activate(spChar, nullptr, pShooter->m_iObject));
	pShooter->m_iModel[0] = iArcher;
	pArrow->m_AttachModel.m_iModel[0] = 0;
	EXPECT_FALSE(pArrow->Activate(spChar, nullptr, pShooter->m_iObject));
	EXPECT_EQ(CWObject_ArrowProbe::ms_lSeen.size(), 1u);
}
