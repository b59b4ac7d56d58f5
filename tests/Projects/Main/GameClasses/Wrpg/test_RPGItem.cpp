// The RPG item: counts and stacking, the key table, the flag and type names, damage
// and destruction, blocking, using, picking up, equipping, the attach-model update,
// and the attach-model record it carries.
#include "RPGModelTestSupport.h"

#include <algorithm>

#include "MMisc.h"
#include "TestEngine.h"
#include "WMapData.h"
#include "XRModel.h"

using namespace NRPGModelTest;

namespace
{
class RPGItem : public RPGModel
{
public:
	TPtr<CRPG_Object_Item> m_spItem;
	void SetUp() override
	{
		RPGModel::SetUp();
		m_spItem = NewItem("gem");
		ASSERT_TRUE(m_spItem);
	}
	bool Eval(const char* _pName, const char* _pValue) { return m_spItem->OnEvalKey(Key(_pName, _pValue)); }
	int ModelIndex(const char* _pName) { return m_spMapData->GetResourceIndex_Model(_pName); }
	int SoundIndex(const char* _pName) { return m_spMapData->GetResourceIndex_Sound(_pName); }
};
} // namespace

TEST_F(RPGItem, CountsAndTheirLimit)
{
	struct SCase
	{
		const char* m_pOp;
		int m_Count, m_Max, m_n;
		int m_ExpectCount, m_ExpectAnswer;
	};
	const SCase lCases[] = {
		{"set", 1, 10, 12, 10, 2},
		{"set", 1, 0, 12, 12, 0},
		{"set", 1, 10, 10, 10, 0},
		{"remove", 2, 0, 3, 0, 0},   // false
		{"remove", 5, 0, 3, 2, 1},   // true
		{"remove", 3, 0, 3, 0, 1},
		{"add", 8, 10, 5, 10, 3},
		{"add", 8, 0, 5, 13, 0},
		{"from", 25, 30, 10, 30, 5}, // the other item holds 10
	};
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(testing::Message() << c.m_pOp << " " << c.m_Count << " max " << c.m_Max << " n " << c.m_n);
		m_spItem->m_NumItems = c.m_Count;
		m_spItem->m_MaxNumItems = c.m_Max;
		int Answer = 0;
		const std::string Op = c.m_pOp;
		if (Op == "set")
			Answer = m_spItem->SetNumItems(c.m_n);
		else if (Op == "remove")
			Answer = m_spItem->RemoveNumItems(c.m_n) ? 1 : 0;
		else if (Op == "add")
			Answer = m_spItem->AddNumItems(c.m_n);
		else
		{
			TPtr<CRPG_Object_Item> spOther = NewItem("gem");
			spOther->m_NumItems = c.m_n;
			Answer = m_spItem->AddFrom(spOther);
		}
		EXPECT_EQ(m_spItem->GetNumItems(), c.m_ExpectCount);
		EXPECT_EQ(Answer, c.m_ExpectAnswer);
	}
}

TEST_F(RPGItem, CreationDefaults)
{
	TPtr<CRPG_Object_Item> spPlain = dynamic_cast<CRPG_Object_Item*>(CRPG_Object::CreateFromClass("Item", S()).Get());
	ASSERT_TRUE(spPlain);
	CRPG_Object_Item& I = *spPlain;
	EXPECT_EQ(I.GetIdentifier(), 0);
	EXPECT_EQ(I.GetItemType(), 0);
	EXPECT_EQ(I.GetNumItems(), 1);
	EXPECT_EQ(I.m_MaxNumItems, 0);
	EXPECT_STREQ(I.GetGUIRotate().Str(), "0.0,0.0,0.0");
	EXPECT_STREQ(I.GetPickupMessage().Str(), "def");
	EXPECT_EQ(I.GetAnimWord0(), -1);
	EXPECT_EQ(I.GetAnimWord1(), -1);
	EXPECT_EQ(I.GetAttachJoint(), 8);
	EXPECT_EQ(I.GetOwnerObject(), -1);
	EXPECT_EQ(I.m_iBlockSound, -1);
	EXPECT_EQ(I.m_Health, 1);
	EXPECT_EQ(I.m_nDestroyEffects, 1);
	EXPECT_EQ(I.m_iDestroySound, -1);
	EXPECT_EQ(I.GetHitMaterial(), -1);
	EXPECT_EQ(I.m_lAttribs.Len(), 1);
	EXPECT_EQ(I.GetCategory(), 5);
	EXPECT_EQ(I.GetItemClass(), 0);
	EXPECT_EQ(I.GetDamageDesc(), nullptr);
	EXPECT_TRUE(I.Activate(nullptr, nullptr, 0));
	EXPECT_FALSE(I.OnProcess(nullptr, nullptr, 0));
}

TEST_F(RPGItem, Keys)
{
	const int iModel = ModelIndex("Sword01");
	const int iEffect = ModelIndex("Model");
	const int iSound = SoundIndex("Clang");
	struct SCase
	{
		const char* m_pName;
		const char* m_pValue;
		std::function<bool(CRPG_Object_Item&)> m_fnHolds;
	};
	const SCase lCases[] = {
		{"MODEL", "Sword01", [&](CRPG_Object_Item& I) { return I.GetModel() == iModel; }},
		{"attachmodel", "Sword01", [&](CRPG_Object_Item& I) { return I.m_AttachModel.m_iModel[2] == iModel; }},
		{"ATTACHMODEL", "Missing", [&](CRPG_Object_Item& I) { return I.m_AttachModel.m_iModel[2] == 0; }},
		{"EFFECTMODEL0", "3,Model",
			[&](CRPG_Object_Item& I) { return I.m_AttachModel.m_iModel[2] == iEffect && I.m_AttachModel.m_iAttachPoint[2] == 3; }},
		{"EFFECTMODEL3", " 2 , Model ",
			[&](CRPG_Object_Item& I) { return I.m_AttachModel.m_iModel[5] == iEffect && I.m_AttachModel.m_iAttachPoint[5] == 2; }},
		{"EFFECTMODEL1", "Model",
			[&](CRPG_Object_Item& I) { return I.m_AttachModel.m_iModel[3] == iEffect && I.m_AttachModel.m_iAttachPoint[3] == 0; }},
		{"EFFECTMODEL1", "4,Missing", [&](CRPG_Object_Item& I) { return I.m_AttachModel.m_iModel[3] == 0; }},
		{"EFFECTMODEL4", "3,Model",
			[&](CRPG_Object_Item& I) {
				for (int i = 0; i < CAutoVar_AttachModel::NUMSLOTS; i++)
					if (I.m_AttachModel.m_iModel[i] || I.m_AttachModel.m_iAttachPoint[i])
						return false;
				return true;
			}},
		{"EFFECTMODEL-1", "3,Model",
			[&](CRPG_Object_Item& I) { return I.m_AttachModel.m_iModel[1] == 0 && I.m_AttachModel.m_iAttachPoint[1] == 0; }},
		{"DESTROY_EFFECT", "Sparks", [](CRPG_Object_Item& I) { return I.m_DestroyEffect == "Sparks"; }},
		{"NUM_DESTROY_EFFECTS", "3", [](CRPG_Object_Item& I) { return I.m_nDestroyEffects == 3; }},
		{"NUM_DESTROY_EFFECTS", "1000000", [](CRPG_Object_Item& I) { return I.m_nDestroyEffects == 32; }},
		{"DESTROY_SOUND", "Clang", [&](CRPG_Object_Item& I) { return I.m_iDestroySound == iSound; }},
		{"ATTACHROTTRACK", "21", [](CRPG_Object_Item& I) { return I.m_AttachModel.m_iAttachRotTrack == 21; }},
		{"ATTACHROTTRACK_BACK", "22", [](CRPG_Object_Item& I) { return I.m_AttachModel.m_iAttachRotTrack_Back == 22; }},
		{"ATTACHPOINT", "3", [](CRPG_Object_Item& I) { return I.m_AttachModel.m_iAttachPoint[0] == 3; }},
		{"ATTACHPOINT_BACK", "4", [](CRPG_Object_Item& I) { return I.m_AttachModel.m_iAttachPoint[1] == 4; }},
		{"ATTACHANGLES", "0.25,0.5,-0.125",
			[](CRPG_Object_Item& I) { return I.m_AttachModel.m_AttachAngles == CVec3Dfp32(0.25f, 0.5f, -0.125f); }},
		{"ATTACHANGLES_BACK", "1,2,3",
			[](CRPG_Object_Item& I) { return I.m_AttachModel.m_AttachAngles_Back == CVec3Dfp32(1.0f, 2.0f, 3.0f); }},
		{"NUMITEMS", "7", [](CRPG_Object_Item& I) { return I.GetNumItems() == 7; }},
		{"MAXNUMITEMS", "9", [](CRPG_Object_Item& I) { return I.m_MaxNumItems == 9; }},
		{"FLAGS", "consume+destroyable", [](CRPG_Object_Item& I) { return I.GetFlags() == ((1u << 13) | (1u << 15)); }},
		{"ITEMTYPE", "BOW", [](CRPG_Object_Item& I) { return I.GetItemType() == 4; }},
		{"ITEMID", "0x2005", [](CRPG_Object_Item& I) { return I.GetIdentifier() == 0x2005 && I.GetInventoryNumber() == 2; }},
		{"HEALTH", "40", [](CRPG_Object_Item& I) { return I.m_Health == 40; }},
		{"PICKUPMSG", "Dlg_Items:3", [](CRPG_Object_Item& I) { return I.GetPickupMessage() == "Dlg_Items:3"; }},
		{"AI_TYPE", "sword", [](CRPG_Object_Item& I) { return I.m_AIType == "sword"; }},
		{"GUI_ROTATE", "10,20,30", [](CRPG_Object_Item& I) { return I.GetGUIRotate() == "10,20,30"; }},
		{"GUI_ROTATE_AXIS", "x|Z", [](CRPG_Object_Item& I) { return I.GetGUIRotateAxes() == 5; }},
		{"GUI_ROTATE_AXIS", "x|x|x|Z", [](CRPG_Object_Item& I) { return I.GetGUIRotateAxes() == 1; }},
		{"GUI_ROTATE_AXIS", "yaw", [](CRPG_Object_Item& I) { return I.GetGUIRotateAxes() == 2; }},
		{"SOUND_HOLD", "Clang", [&](CRPG_Object_Item& I) { return I.m_iSoundHold == iSound; }},
		{"SOUND_USE", "Clang", [&](CRPG_Object_Item& I) { return I.m_iSoundUse == iSound; }},
		{"SOUND_EQUIP", "Clang", [&](CRPG_Object_Item& I) { return I.m_iSoundEquip == iSound; }},
		{"SOUND_UNEQUIP", "Clang", [&](CRPG_Object_Item& I) { return I.m_iSoundUnequip == iSound; }},
		{"SOUND_PICKUP", "Clang", [&](CRPG_Object_Item& I) { return I.m_iSoundPickup == iSound; }},
		{"RELOADTIME", "anim", [](CRPG_Object_Item& I) { return I.m_ReloadTime == -1; }},
		{"RELOADTIME", "ANIM", [](CRPG_Object_Item& I) { return I.m_ReloadTime == -1; }},
		{"RELOADTIME", "1.5", [](CRPG_Object_Item& I) { return I.m_ReloadTime == 30; }},
		{"RELOADTIME", "1e30", [](CRPG_Object_Item& I) { return I.m_ReloadTime == 2147483647; }},
		{"HITSOUND_BLOCK", "Clang", [&](CRPG_Object_Item& I) { return I.m_iBlockSound == iSound; }},
		{"HITEFFECT_BLOCK", "Sparks", [](CRPG_Object_Item& I) { return I.m_BlockEffect == "Sparks"; }},
		{"HIT_MATERIAL", "plate", [](CRPG_Object_Item& I) { return I.GetHitMaterial() == 6; }},
		{"HIT_MATERIAL", "TIN", [](CRPG_Object_Item& I) { return I.GetHitMaterial() == -1; }},
	};
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(testing::Message() << c.m_pName << " " << c.m_pValue);
		m_spItem = dynamic_cast<CRPG_Object_Item*>(CRPG_Object::CreateFromClass("Item", S()).Get());
		EXPECT_TRUE(Eval(c.m_pName, c.m_pValue));
		EXPECT_TRUE(c.m_fnHolds(*m_spItem));
	}
	// A key the item does not know goes on to the RPG object, which does not know it
	// either.
	EXPECT_FALSE(Eval("SPEED", "3"));
	EXPECT_FALSE(Eval("model", "Sword01")); // item keys match their case
}

TEST_F(RPGItem, RecipesAndPickupMessagesFromChildren)
{
	spCRegistry spCombine = Key("COMBINE", "", {{"rope", "grapple"}, {"hook", "grapple"}});
	EXPECT_TRUE(m_spItem->OnEvalKey(spCombine));
	ASSERT_EQ(m_spItem->GetCombineIngredients().Len(), 2);
	EXPECT_TRUE(m_spItem->GetCombineIngredients()[1] == "hook");
	EXPECT_TRUE(m_spItem->GetCombineResults()[0] == "grapple");
	// At most two split results, by the children's names.
	EXPECT_TRUE(m_spItem->OnEvalKey(Key("SPLIT", "", {{"half_a", "x"}, {"half_b", ""}, {"half_c", ""}})));
	ASSERT_EQ(m_spItem->GetSplitResults().Len(), 2);
	EXPECT_TRUE(m_spItem->GetSplitResults()[1] == "half_b");
	// Names longer than a recipe holds are cut, not overrun.
	const std::string Long(80, 'r');
	EXPECT_TRUE(m_spItem->OnEvalKey(Key("COMBINE", "", {{Long.c_str(), Long.c_str()}})));
	EXPECT_EQ(m_spItem->GetCombineIngredients()[2].Len(), 31);

	EXPECT_TRUE(Eval("MSG_ONPICKUP", "0x2345;$activator;7"));
	EXPECT_TRUE(Eval("MSG_ONPICKUP2", "0x2346;$activator;8"));
	ASSERT_EQ(m_spItem->m_lPickupMessages.Len(), 2);

	// Picking up: the pickup sound at the owner, then each message with the owner as
	// activator.
	CWObject_RPGTestChar* pOwner = NewCharacter();
	S()->Object_SetPosition(pOwner->m_iObject, CVec3Dfp32(1.0f, 2.0f, 3.0f));
	EXPECT_TRUE(Eval("SOUND_PICKUP", "Clang"));
	S()->m_lCalls.clear();
	m_spItem->OnPickup(pOwner->m_iObject, nullptr);
	ASSERT_EQ(S()->m_lCalls.size(), 1u);
	EXPECT_EQ(S()->m_lCalls[0], "Sound " + std::to_string(SoundIndex("Clang")) + " (1.000,2.000,3.000)");
	EXPECT_EQ(pOwner->Params(0x2345), (std::vector<std::pair<int, int>> {{7, pOwner->m_iObject}}));
	EXPECT_EQ(pOwner->Params(0x2346).size(), 1u);
	// Without an owner no sound plays.
	S()->m_lCalls.clear();
	m_spItem->OnPickup(0, nullptr);
	EXPECT_TRUE(S()->m_lCalls.empty());
}

TEST_F(RPGItem, PrecacheOfTheResourcesTheKeysName)
{
	UseCachedServer();
	SetTemplates(R"(
*relic
{
	*RPGCLASS "Item"
	*MODEL "Relic01"
	*ATTACHMODEL "RelicGlow"
	*EFFECTMODEL0 "3,RelicSpark"
	*EFFECTMODEL3 "RelicSmoke"
	*ANIM_STANCE "Stances:2"
	*ANIM_BLOCK "animlist:4"
	*HITSOUND_BLOCK "RelicClang"
	*DESTROY_SOUND "RelicCrash"
	*PICKUPMSG "Dlg_Relic:7"
	*COMBINE
	{
		*gem "relic_gem"
		*dust ""
	}
	*SPLIT
	{
		*relic_left "relic_dust"
		*relic_right ""
	}
}
*relic_gem
{
	*RPGCLASS "Item"
}
*relic_dust
{
	*RPGCLASS "Item"
}
*relic_left
{
	*RPGCLASS "Item"
}
*relic_right
{
	*RPGCLASS "Item"
}
)");
	CRPG_Object::IncludeRPGTemplate("relic", m_spMapData, S(), false);
	// A resource was precached when looking it up again adds none.
	auto Has = [&](auto _fnLookup) {
		const int n = m_spMapData->GetNumResources();
		_fnLookup();
		return m_spMapData->GetNumResources() == n;
	};
	EXPECT_TRUE(Has([&] { ModelIndex("Relic01"); }));
	EXPECT_TRUE(Has([&] { ModelIndex("RelicGlow"); }));
	EXPECT_TRUE(Has([&] { ModelIndex("RelicSpark"); })); // the name the key takes, after the attach point
	EXPECT_TRUE(Has([&] { ModelIndex("RelicSmoke"); }));
	EXPECT_TRUE(Has([&] { m_spMapData->GetResourceIndex_Anim("Stances"); }));
	EXPECT_TRUE(Has([&] { SoundIndex("RelicClang"); }));
	EXPECT_TRUE(Has([&] { SoundIndex("RelicCrash"); }));
	EXPECT_TRUE(Has([&] { m_spMapData->GetResourceIndex_Dialogue("Dlg_Relic"); }));
	EXPECT_FALSE(Has([&] { ModelIndex("Unnamed"); })); // the test itself

	// The recipes' templates: combine results and the split's pieces.
	std::vector<std::string> lCached;
	for (const spCRegistry& spTemplate : Cached()->m_lspTemplates)
		lCached.push_back(spTemplate->GetThisName().UpperCase().Str()); // key names are kept in capitals
	for (const char* pName : {"relic", "relic_gem", "relic_dust", "relic_left", "relic_right"})
		EXPECT_NE(std::find(lCached.begin(), lCached.end(), CStr(pName).UpperCase().Str()), lCached.end()) << pName;
}

TEST_F(RPGItem, IconSurfaceOnlyWhileIncludesAreForced)
{
	UseCachedServer();
	m_spItem = NewItem("gem");
	ASSERT_TRUE(m_spItem);
	EXPECT_TRUE(Eval("ICONSURFACE", "Icon_Gem"));
	EXPECT_EQ(m_spItem->GetIconSurface(), 0);
	Cached()->m_bRPGForcedInclude = true;
	EXPECT_TRUE(Eval("ICONSURFACE_SMALL", "Icon_Gem"));
	EXPECT_GT(m_spItem->GetIconSurface(), 0);
	EXPECT_EQ(m_spItem->GetIconSurface(), m_spMapData->GetResourceIndex_Surface("Icon_Gem"));
}

TEST_F(RPGItem, FlagAndTypeNames)
{
	// Written from the item's tables: bit = position.
	const char* const lFlags[] = {"noviewmodel", "evolveclienttrail", "__equipped__", "rpgmodelflags", "aiming",
		"canblock", "forcewalk", "unselectable", "autoactivate", "__activated__", "__removed__", "alwaysuse",
		"forceselected", "consume", "autouse", "destroyable", "addable", "shield"};
	ASSERT_EQ(std::size(lFlags), 18u);
	for (size_t i = 0; i < std::size(lFlags); i++)
	{
		SCOPED_TRACE(lFlags[i]);
		EXPECT_STREQ(g_lpRPGItemFlagNames[i], lFlags[i]);
		EXPECT_TRUE(Eval("FLAGS", CStr(lFlags[i]).UpperCase().Str()));
		EXPECT_EQ(m_spItem->GetFlags(), 1u << i);
	}
	EXPECT_EQ(g_lpRPGItemFlagNames[18], nullptr);
	// FLAGS replaces the flags.
	EXPECT_TRUE(Eval("FLAGS", "aiming, canblock"));
	EXPECT_EQ(m_spItem->GetFlags(), (1u << 4) | (1u << 5));

	const char* const lTypes[] = {"none", "sword", "axe", "mace", "bow", "melee", "ammo", "divine", "potion"};
	ASSERT_EQ(std::size(lTypes), 9u);
	for (size_t i = 0; i < std::size(lTypes); i++)
	{
		SCOPED_TRACE(lTypes[i]);
		EXPECT_STREQ(g_lpRPGItemTypeNames[i], lTypes[i]);
		EXPECT_TRUE(Eval("ITEMTYPE", lTypes[i]));
		EXPECT_EQ(m_spItem->GetItemType(), int(i));
	}
	EXPECT_EQ(g_lpRPGItemTypeNames[9], nullptr);
}

TEST_F(RPGItem, UsingSendsTheUseMessageAndConsumesOnlyConsumables)
{
	CWObject_RPGTestChar* pTarget = NewCharacter();
	m_spItem->m_NumItems = 2;
	for (int i = 0; i < 3; i++)
		EXPECT_TRUE(m_spItem->WorldUse(5, pTarget->m_iObject, 0, nullptr));
	EXPECT_EQ(m_spItem->GetNumItems(), 2);
	ASSERT_EQ(pTarget->m_lReceived.size(), 3u);
	EXPECT_EQ(pTarget->m_lReceived[0].m_Msg, 0x110);
	EXPECT_EQ(pTarget->m_lReceived[0].m_Param0, 1);
	EXPECT_EQ(pTarget->m_lReceived[0].m_iSender, 5);

	m_spItem->SetFlags(RPG_ITEM_FLAGS_CONSUME);
	EXPECT_TRUE(m_spItem->WorldUse(5, pTarget->m_iObject, 0, nullptr));
	EXPECT_FALSE(m_spItem->WorldUse(5, pTarget->m_iObject, 0, nullptr));
	EXPECT_EQ(m_spItem->GetNumItems(), 0);
}

TEST_F(RPGItem, DamageAndDestruction)
{
	struct SCase
	{
		bool m_bDestroyable;
		int m_Health, m_Damage;
		bool m_bBit13;
		bool m_bDestroyed;
		int m_HealthMin, m_HealthMax;
	};
	const SCase lCases[] = {
		{false, 1, 100, false, false, 1, 1},
		{false, 1, 100, true, false, 1, 1},
		{false, 0, 5, false, false, 0, 0}, // never destroyed, whatever its health
		{true, 1, 1, false, true, -1, 0},
		{true, 1, 0, false, false, 1, 1},
		{true, 100, 0, true, true, 0, 0},  // attack bit 13
		{true, -1, 50, false, false, -1, -1},
		{true, 0, 5, false, true, -7, -4}, // 0 is not below 0: the hit still counts
		{true, 0, 0, false, true, 0, 0},
		{true, 1000, 10, false, false, 986, 992}, // 10 x (0.8 .. 1.4)
		{true, 10, -1, false, true, 10 - 91749, 10 - 52428}, // the damage read as 16 bits unsigned: 65535
	};
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(testing::Message() << c.m_bDestroyable << " " << c.m_Health << " " << c.m_Damage << " " << c.m_bBit13);
		m_spItem->SetFlags(c.m_bDestroyable ? RPG_ITEM_FLAGS_DESTROYABLE : 0);
		m_spItem->m_Health = c.m_Health;
		CWO_DamageMsg Damage(c.m_Damage, 0);
		Damage.m_Attack = c.m_bBit13 ? (1 << 13) : 0;
		EXPECT_EQ(m_spItem->OnDamage(Damage, 0), c.m_bDestroyed);
		EXPECT_GE(m_spItem->m_Health, c.m_HealthMin);
		EXPECT_LE(m_spItem->m_Health, c.m_HealthMax);
	}

	// Each hit takes 0.8 to 1.4 times its damage, spread over that range.
	m_spItem->SetFlags(RPG_ITEM_FLAGS_DESTROYABLE);
	int Least = 1 << 30, Most = 0;
	for (int i = 0; i < 200; i++)
	{
		m_spItem->m_Health = 1000000;
		CWO_DamageMsg Damage(1000, 0);
		EXPECT_FALSE(m_spItem->OnDamage(Damage, 0));
		const int Taken = 1000000 - m_spItem->m_Health;
		Least = std::min(Least, Taken);
		Most = std::max(Most, Taken);
	}
	EXPECT_GE(Least, 800);
	EXPECT_LT(Least, 900);
	EXPECT_GT(Most, 1300);
	EXPECT_LE(Most, 1400);
}

TEST_F(RPGItem, DestroyEffectsAtTheItemOnItsOwner)
{
	// The owner: a model whose skeleton has attach point 0 at (0, 0, 2), animated with
	// bone 8 at (8, 0, 0); the item: a model whose handle is at (1, 0, 0), following
	// joint 8.
	CWObject_RPGTestChar* pOwner = NewCharacter();
	pOwner->m_iModel[0] = int16(SkeletonModel("Owner", SkeletonWithPoints({CVec3Dfp32(0.0f, 0.0f, 2.0f)})));
	pOwner->m_spSkelInst = InstanceOfBones(10);
	const int iItemModel = SkeletonModel("Vase", SkeletonWithPoints({CVec3Dfp32(1.0f, 0.0f, 0.0f)}));
	m_spItem->m_AttachModel.SetMainModel(iItemModel, 0, 8, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_TRUE(Eval("DESTROY_EFFECT", "TestThing"));
	EXPECT_TRUE(Eval("NUM_DESTROY_EFFECTS", "3"));
	EXPECT_TRUE(Eval("DESTROY_SOUND", "Crash"));
	m_spItem->SetFlags(RPG_ITEM_FLAGS_DESTROYABLE);

	CMat4Dfp32 At;
	ASSERT_TRUE(m_spItem->GetAttachMatrix_Owner(pOwner->m_iObject, At));
	EXPECT_TRUE(At.GetRow(3).AlmostEqual(CVec3Dfp32(7.0f, 0.0f, 2.0f), 0.0001f)) << At.GetRow(3).GetString().Str();

	MRTC_SRand(11);
	int lRand[3];
	for (int& r : lRand)
		r = MRTC_Rand() % 255;
	MRTC_SRand(11);
	const int nBefore = int(S()->m_lspObjects.size());
	S()->m_lCalls.clear();
	CWO_DamageMsg Damage(1, 0);
	Damage.m_Attack = 1 << 13;
	ASSERT_TRUE(m_spItem->OnDamage(Damage, pOwner->m_iObject));
	ASSERT_EQ(int(S()->m_lspObjects.size()), nBefore + 3);
	for (int i = 0; i < 3; i++)
	{
		SCOPED_TRACE(i);
		CMat4Dfp32 Expect = At;
		if (i == 1)
			Expect.RotZ_x_M(0.5f); // half a revolution about z, before the y turn
		Expect.RotY_x_M(-0.25f * fp32(lRand[i]) / 255.0f);
		EXPECT_TRUE(S()->m_lspObjects[size_t(nBefore + i)]->m_Pos.AlmostEqual(Expect, 0.0001f));
	}
	ASSERT_EQ(S()->m_lCalls.size(), 1u);
	EXPECT_EQ(S()->m_lCalls[0], "Sound " + std::to_string(SoundIndex("Crash")) + " (7.000,0.000,2.000)");

	// One effect: the matrix itself. An owner without an animation state: destroyed,
	// but nothing spawns.
	TPtr<CRPG_Object_Item> spOne = NewItem("gem");
	spOne->m_AttachModel.SetMainModel(iItemModel, 0, 8, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	spOne->OnEvalKey(Key("DESTROY_EFFECT", "TestThing"));
	spOne->SetFlags(RPG_ITEM_FLAGS_DESTROYABLE);
	ASSERT_TRUE(spOne->OnDamage(Damage, pOwner->m_iObject));
	ASSERT_EQ(int(S()->m_lspObjects.size()), nBefore + 4);
	EXPECT_TRUE(S()->m_lspObjects.back()->m_Pos.AlmostEqual(At, 0.0001f));
	pOwner->m_spSkelInst = nullptr;
	spOne->m_Health = 1;
	EXPECT_TRUE(spOne->OnDamage(Damage, pOwner->m_iObject));
	EXPECT_EQ(int(S()->m_lspObjects.size()), nBefore + 4);
}

TEST_F(RPGItem, BlockEquipAndClientFlags)
{
	CWObject_RPGTestChar* pOwner = NewCharacter();
	S()->Object_SetPosition(pOwner->m_iObject, CVec3Dfp32(4.0f, 0.0f, 0.0f));
	EXPECT_TRUE(Eval("HITSOUND_BLOCK", "Clang"));
	EXPECT_TRUE(Eval("HITEFFECT_BLOCK", "TestThing"));
	EXPECT_TRUE(Eval("SOUND_EQUIP", "Draw"));
	EXPECT_TRUE(Eval("SOUND_UNEQUIP", "Sheathe"));
	CMat4Dfp32 Hit;
	Hit.Unit();
	Hit.SetRow(3, CVec3Dfp32(1.0f, 2.0f, 3.0f));
	const int nBefore = int(S()->m_lspObjects.size());
	S()->m_lCalls.clear();
	EXPECT_TRUE(m_spItem->OnBlock(nullptr, &Hit, 0));
	ASSERT_EQ(S()->m_lCalls.size(), 1u);
	EXPECT_EQ(S()->m_lCalls[0], "Sound " + std::to_string(SoundIndex("Clang")) + " (1.000,2.000,3.000)");
	ASSERT_EQ(int(S()->m_lspObjects.size()), nBefore + 1);
	EXPECT_TRUE(S()->m_lspObjects.back()->m_Pos.GetRow(3).AlmostEqual(CVec3Dfp32(1.0f, 2.0f, 3.0f), 0.0001f));

	S()->m_lCalls.clear();
	EXPECT_TRUE(m_spItem->OnEquip(pOwner->m_iObject, nullptr));
	EXPECT_TRUE(m_spItem->GetFlags() & RPG_ITEM_FLAGS_EQUIPPED);
	EXPECT_TRUE(m_spItem->OnUnequip(pOwner->m_iObject, nullptr));
	EXPECT_FALSE(m_spItem->GetFlags() & RPG_ITEM_FLAGS_EQUIPPED);
	EXPECT_EQ(S()->m_lCalls, (std::vector<std::string> {"Sound " + std::to_string(SoundIndex("Draw")) + " (4.000,0.000,0.000)",
								 "Sound " + std::to_string(SoundIndex("Sheathe")) + " (4.000,0.000,0.000)"}));

	// Bits 0, 2 and 4 from the argument, the rest of the low byte from the flags.
	m_spItem->SetFlags(0x1FF);
	EXPECT_EQ(m_spItem->MergeClientFlags(0), 0xEA);
	EXPECT_EQ(m_spItem->MergeClientFlags(0xFF), 0xFF);
	m_spItem->SetFlags(0);
	EXPECT_EQ(m_spItem->MergeClientFlags(0xFF), 0x15);
	EXPECT_EQ(m_spItem->GetFlags(), 0u);
}

TEST_F(RPGItem, AttachModelUpdateTellsTheOwner)
{
	CWObject_RPGTestChar* pOwner = NewCharacter();
	struct SCase
	{
		int m_Identifier;
		int m_Param0;
	};
	const SCase lCases[] = {{0, 0}, {4095, 0}, {4096, 1}, {0x1FFF, 1}, {0x2000, 0}, {0x2FFF, 0}, {0x3000, 1}, {0x7001, 1}, {-5, 0}};
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(c.m_Identifier);
		m_spItem->m_Identifier = c.m_Identifier;
		pOwner->Forget();
		pOwner->m_Tick = 77;
		m_spItem->UpdateAttachModel(7, 1.5f, pOwner->m_iObject, 3);
		// 0x1001 for the owner's tick, then 0x1043.
		EXPECT_EQ(pOwner->Params(0x1043), (std::vector<std::pair<int, int>> {{c.m_Param0, 77}}));
	}
	// An owner whose tick answer is 0: the server's tick.
	S()->m_GameTick = 123;
	m_spItem->m_Identifier = 0x3000;
	pOwner->m_Tick = 0;
	pOwner->Forget();
	m_spItem->UpdateAttachModel(7, 1.5f, pOwner->m_iObject, 3);
	EXPECT_EQ(pOwner->Params(0x1043), (std::vector<std::pair<int, int>> {{1, 123}}));

	// The animation went to entry 0 (flags bit 1) with its fade (bit 0).
	const CAutoVar_AttachModel& M = m_spItem->GetAttachModels();
	EXPECT_EQ(M.m_iCurrentEntry, 0);
	EXPECT_EQ(M.m_liEntryHandle[0], 7);
	EXPECT_EQ(M.m_lEntryStartTime[0], 1.5f);
	EXPECT_EQ(M.m_EntryFlags, 0x1 | 0x4 | 0x10 | 0x40);
	m_spItem->UpdateAttachModel(9, 2.0f, pOwner->m_iObject, 0);
	EXPECT_EQ(M.m_iCurrentEntry, 1);
	EXPECT_EQ(M.m_liEntryHandle[1], 9);
	EXPECT_EQ(M.m_EntryFlags, 0x1 | 0x4 | 0x10 | 0x40 | 0x2 | 0x8);
}

TEST_F(RPGItem, SendsDamageAndAnimationIds)
{
	CWObject_RPGTestChar* pTarget = NewCharacter();
	EXPECT_EQ(m_spItem->SendDamage(pTarget->m_iObject, CVec3Dfp32(0.0f, 0.0f, 0.0f), 3, 0, 0), 0);
	EXPECT_EQ(m_spItem->SendDamage(pTarget->m_iObject, CVec3Dfp32(0.0f, 0.0f, 0.0f), 3, -4, 0), 0);
	EXPECT_TRUE(pTarget->m_lReceived.empty());
	m_spItem->SendDamage(pTarget->m_iObject, CVec3Dfp32(0.0f, 0.0f, 0.0f), 3, 12, DAMAGETYPE_SLASH);
	ASSERT_EQ(pTarget->m_lReceived.size(), 1u);
	EXPECT_EQ(pTarget->m_lReceived[0].m_Msg, OBJMSG_PHYSICS_DAMAGE);
	EXPECT_EQ(pTarget->m_lReceived[0].m_iSender, 3);

	pTarget->Forget();
	m_spItem->SendIdMessage(pTarget->m_iObject, -1, 1);
	m_spItem->SendIdMessage(pTarget->m_iObject, 44, 1);
	EXPECT_EQ(pTarget->Params(0x106B), (std::vector<std::pair<int, int>> {{44, 1}}));
	EXPECT_EQ(CRPG_Object_Item::IsCharacter(m_spItem), nullptr);
	EXPECT_EQ(CRPG_Object_Item::IsCharacter(nullptr), nullptr);
}

// ---------------------------------------------------------------------------------
// The attach-model record
// ---------------------------------------------------------------------------------
namespace
{
class CShareInstance : public CXR_ModelInstance
{
public:
	bool m_bShare = false;
	int m_State = 0;
	bool IsShareable() override { return m_bShare; }
	TPtr<CXR_ModelInstance> Duplicate() const override
	{
		TPtr<CShareInstance> sp = new CShareInstance;
		sp->m_State = m_State;
		return sp.Get();
	}
	void CopyFrom(const CXR_ModelInstance& _Other) override
	{
		if (const CShareInstance* p = dynamic_cast<const CShareInstance*>(&_Other))
			m_State = p->m_State;
	}
};
class COtherInstance : public CShareInstance
{
public:
	TPtr<CXR_ModelInstance> Duplicate() const override { return new COtherInstance; }
};
} // namespace

TEST(AttachModel, ClearAndSetters)
{
	CAutoVar_AttachModel M;
	M.SetModel(0, 5, 3);
	M.SetModel(6, 9, 9);
	M.SetModel(-1, 9, 9);
	M.SetMainModel(7, 2, 11, CVec3Dfp32(0.5f, 0.0f, 0.25f));
	EXPECT_EQ(M.m_iModel[0], 7);
	EXPECT_EQ(M.GetAttachPoint(), 2);
	EXPECT_EQ(M.GetRotTrack(), 11);
	EXPECT_EQ(M.GetAttachAngles(), CVec3Dfp32(0.5f, 0.0f, 0.25f));
	EXPECT_TRUE(M.IsReady());
	M.m_State = 4;
	M.m_bEventsShow = 0;
	M.m_EventCursor = 3.0f;
	M.m_iCurrentEntry = 1;
	TPtr<CShareInstance> spInstance = new CShareInstance;
	M.m_lspModelInstance[2] = spInstance.Get();
	M.Clear();
	for (int i = 0; i < CAutoVar_AttachModel::NUMSLOTS; i++)
	{
		EXPECT_EQ(M.m_iModel[i], 0);
		EXPECT_EQ(M.m_iAttachPoint[i], 0);
		EXPECT_EQ(M.m_ShowValue[i], 0);
	}
	EXPECT_FALSE(M.IsReady());
	EXPECT_EQ(M.m_iAttachRotTrack, 0);
	EXPECT_EQ(M.m_AttachAngles, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(M.m_State, 0);
	EXPECT_EQ(M.m_bEventsShow, 1);
	EXPECT_EQ(M.m_EventCursor, -1.0f);
	EXPECT_EQ(M.m_LastSeqToken, -1);
	EXPECT_EQ(M.m_liEntryHandle[0], -1);
	EXPECT_EQ(M.m_liEntryHandle[1], -1);
	EXPECT_EQ(M.m_iCurrentEntry, 255);
	EXPECT_EQ(M.m_lspModelInstance[2].Get(), spInstance.Get()); // instances stay
}

TEST(AttachModel, CopyRulesForModelInstances)
{
	CAutoVar_AttachModel Src, Dst;
	Src.SetMainModel(5, 3, 8, CVec3Dfp32(0.1f, 0.2f, 0.3f));
	Src.m_LastEventTime = 9.0f;
	Src.m_ScrubTarget = 40.0f;
	TPtr<CShareInstance> spShared = new CShareInstance;
	spShared->m_bShare = true;
	TPtr<CShareInstance> spSource = new CShareInstance;
	spSource->m_State = 42;
	TPtr<CShareInstance> spSame = new CShareInstance;
	TPtr<COtherInstance> spOther = new COtherInstance;
	TPtr<CShareInstance> spOwnShared = new CShareInstance;
	spOwnShared->m_bShare = true;
	TPtr<CShareInstance> spDropped = new CShareInstance;

	Src.m_lspModelInstance[0] = spShared.Get();  // shared by both
	Src.m_lspModelInstance[1] = spSource.Get();  // same class: state copied
	Dst.m_lspModelInstance[1] = spSame.Get();
	Src.m_lspModelInstance[2] = spSource.Get();  // other class: duplicated
	Dst.m_lspModelInstance[2] = spOther.Get();
	Src.m_lspModelInstance[3] = spSource.Get();  // own shareable: kept
	Dst.m_lspModelInstance[3] = spOwnShared.Get();
	Dst.m_lspModelInstance[4] = spDropped.Get(); // no source: dropped
	Src.m_lspModelInstance[5] = spSource.Get();  // none of its own: duplicated

	Dst.Copy(Src);
	EXPECT_EQ(Dst.m_iModel[0], 5);
	EXPECT_EQ(Dst.m_iAttachPoint[0], 3);
	EXPECT_EQ(Dst.m_iAttachRotTrack, 8);
	EXPECT_EQ(Dst.m_ScrubTarget, 40.0f);
	EXPECT_EQ(Dst.m_LastEventTime, 0.0f); // not copied
	EXPECT_EQ(Dst.m_lspModelInstance[0].Get(), spShared.Get());
	EXPECT_EQ(Dst.m_lspModelInstance[1].Get(), spSame.Get());
	EXPECT_EQ(spSame->m_State, 42);
	ASSERT_TRUE(Dst.m_lspModelInstance[2]);
	EXPECT_NE(Dst.m_lspModelInstance[2].Get(), spSource.Get());
	EXPECT_NE(Dst.m_lspModelInstance[2].Get(), spOther.Get());
	EXPECT_EQ(static_cast<CShareInstance*>(Dst.m_lspModelInstance[2].Get())->m_State, 42);
	EXPECT_EQ(Dst.m_lspModelInstance[3].Get(), spOwnShared.Get());
	EXPECT_EQ(Dst.m_lspModelInstance[4].Get(), nullptr);
	ASSERT_TRUE(Dst.m_lspModelInstance[5]);
	EXPECT_NE(Dst.m_lspModelInstance[5].Get(), spSource.Get());
}

TEST(AttachModel, AttachMatrix)
{
	CAutoVar_AttachModel M;
	TPtr<CXR_SkeletonInstance> spInst = InstanceOfBones(10);
	TPtr<CXR_Skeleton> spHolder = SkeletonWithPoints({CVec3Dfp32(5.0f, 5.0f, 5.0f), CVec3Dfp32(0.0f, 0.0f, 2.0f)});
	TPtr<CSkeletonModel> spItem = new CSkeletonModel;
	spItem->m_spSkeleton = SkeletonWithPoints({CVec3Dfp32(1.0f, 0.0f, 0.0f)});
	const CVec3Dfp32 QuarterZ(0.0f, 0.0f, 0.25f);
	CMat4Dfp32 Out;

	EXPECT_FALSE(M.GetAttachMatrix(nullptr, spHolder, spItem, 3, 1, QuarterZ, Out));
	EXPECT_FALSE(M.GetAttachMatrix(spInst, spHolder, spItem, 10, 1, QuarterZ, Out));
	EXPECT_FALSE(M.GetAttachMatrix(spInst, spHolder, spItem, -1, 1, QuarterZ, Out));

	// A quarter turn about z: rows (0, -1, 0), (1, 0, 0); the handle (1, 0, 0) turned
	// to (0, -1, 0) and negated; joint 3 at (3, 0, 0) moved to the holder's point (0,
	// 0, 2).
	ASSERT_TRUE(M.GetAttachMatrix(spInst, spHolder, spItem, 3, 1, QuarterZ, Out));
	CMat4Dfp32 Expect;
	Expect.Unit();
	Expect.SetRow(0, CVec3Dfp32(0.0f, -1.0f, 0.0f));
	Expect.SetRow(1, CVec3Dfp32(1.0f, 0.0f, 0.0f));
	Expect.SetRow(3, CVec3Dfp32(3.0f, 1.0f, 2.0f));
	EXPECT_TRUE(Out.AlmostEqual(Expect, 0.0001f)) << Out.GetRow(3).GetString().Str();

	// No attach point on either side: no offsets.
	ASSERT_TRUE(M.GetAttachMatrix(spInst, spHolder, nullptr, 3, 7, CVec3Dfp32(0.0f, 0.0f, 0.0f), Out));
	Expect.Unit();
	Expect.SetRow(3, CVec3Dfp32(3.0f, 0.0f, 0.0f));
	EXPECT_TRUE(Out.AlmostEqual(Expect, 0.0001f));
}

// ---------------------------------------------------------------------------------
// The plain item's answers to the character, its drawing and the game-control lookup
// ---------------------------------------------------------------------------------
namespace
{
// The game-control object: answers 0x88 with the animation index of the name in its
// data (-1 for a name it does not know) and notes the names it was asked.
class CGameControlDouble : public CWObject_RPGTestChar
{
public:
	std::map<std::string, int> m_lAnims;
	std::vector<std::string> m_lAsked; // the text, then "|" and the data size
	mint OnMessage(const CWObject_Message& _Msg) override
	{
		if (_Msg.m_Msg != 0x88)
			return CWObject_RPGTestChar::OnMessage(_Msg);
		const std::string Name = _Msg.m_pData ? static_cast<const char*>(_Msg.m_pData) : "(null)";
		m_lAsked.push_back(Name + "|" + std::to_string(_Msg.m_DataSize));
		auto It = m_lAnims.find(Name);
		return (It != m_lAnims.end()) ? mint(It->second) : mint(-1);
	}
};
} // namespace

TEST_F(RPGItem, ThePlainItemsAnswersToTheCharacter)
{
	CRPG_Object_Item& I = *m_spItem;
	CMat4Dfp32 Mat;
	Mat.Unit();
	const uint32 Flags = I.GetFlags();
	const int nItems = I.GetNumItems();
	struct SCase
	{
		const char* m_pWhat;
		int m_Answer, m_Expect;
	};
	const SCase lCases[] = {
		{"last-use tick", I.GetLastUseTick(), 0},
		{"further word", I.GetExtraWord(), 0},
		{"character word", I.GetCharacterWord(), 0},
		{"one-argument query", I.GetCharacterQuery(3), 0},
		{"16-bit query", I.GetCharacterQuery16(), -1},
		{"selectable", I.IsSelectable(0), 1},
		{"selectable for another", I.IsSelectable(7), 1},
		{"usable", I.IsUsable(0), 1},
		{"usable for another", I.IsUsable(-1), 1},
		{"can use", I.CanUse(nullptr, &Mat, 2), 1},
		{"can use without a matrix", I.CanUse(nullptr, nullptr, 0), 1},
		{"deactivate", I.Deactivate(nullptr, &Mat, 2), 1},
	};
	for (const SCase& c : lCases)
		EXPECT_EQ(c.m_Answer, c.m_Expect) << c.m_pWhat;
	EXPECT_EQ(I.GetExtraFloat(), 0.0f);
	EXPECT_EQ(I.GetCharacterFloat(), 0.0f);
	// The character's hook changes nothing of the item.
	I.OnCharacterHook(nullptr, &Mat, 2);
	I.OnCharacterHook(I.IsCharacter(nullptr), nullptr, 0);
	EXPECT_EQ(I.GetFlags(), Flags);
	EXPECT_EQ(I.GetNumItems(), nItems);
	// The last-use tick is what a weapon stored.
	I.m_LastUseTick = 345;
	EXPECT_EQ(I.GetLastUseTick(), 345);
}

TEST_F(RPGItem, DrawnAttachedAtItsPlaceOnTheHoldersSkeleton)
{
	NTestSupport::CTestEngine Engine;
	const int iHolder = SkeletonModel("Holder", SkeletonWithPoints({CVec3Dfp32(0.0f, 0.0f, 2.0f)}));
	CXR_Skeleton* pHolderSkel = m_spMapData->GetResource_Model(iHolder)->GetSkeleton();
	TPtr<CXR_SkeletonInstance> spInst = InstanceOfBones(10);
	CXR_AnimStateRec AnimState;
	CMat4Dfp32 Mat;
	Mat.Unit();

	// No model: nothing is drawn and the matrix is left.
	EXPECT_FALSE(m_spItem->RenderAttached(&Engine, m_spMapData, spInst, pHolderSkel, &AnimState, Mat));
	EXPECT_TRUE(Engine.m_lModels.empty());

	const int iModel = SkeletonModel("Relic", SkeletonWithPoints({CVec3Dfp32(1.0f, 0.0f, 0.0f)}));
	m_spItem->m_AttachModel.SetMainModel(iModel, 0, 8, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	// No engine or no map data: nothing.
	EXPECT_FALSE(m_spItem->RenderAttached(nullptr, m_spMapData, spInst, pHolderSkel, &AnimState, Mat));
	EXPECT_FALSE(m_spItem->RenderAttached(&Engine, nullptr, spInst, pHolderSkel, &AnimState, Mat));
	EXPECT_TRUE(Engine.m_lModels.empty());

	// Bone 8 at (8, 0, 0), the attach point (0, 0, 2) on it, the item's handle at
	// (1, 0, 0): the item model is drawn at (7, 0, 2) with the animation state given.
	AnimState.m_AnimTime0 = 2.5f;
	ASSERT_TRUE(m_spItem->RenderAttached(&Engine, m_spMapData, spInst, pHolderSkel, &AnimState, Mat));
	ASSERT_EQ(Engine.m_lModels.size(), 1u);
	EXPECT_EQ(Engine.m_lModels[0].m_pModel, m_spMapData->GetResource_Model(iModel));
	EXPECT_TRUE(Engine.m_lModels[0].m_Pos.GetRow(3).AlmostEqual(CVec3Dfp32(7.0f, 0.0f, 2.0f), 1e-4f))
		<< Engine.m_lModels[0].m_Pos.GetRow(3).GetString().Str();
	EXPECT_TRUE(Mat.GetRow(3).AlmostEqual(CVec3Dfp32(7.0f, 0.0f, 2.0f), 1e-4f)); // handed back too
	EXPECT_EQ(Engine.m_lModels[0].m_AnimState.m_AnimTime0, 2.5f);
}

TEST_F(RPGItem, TheGameControlNamesAnimations)
{
	// No game-control object: no answer.
	EXPECT_EQ(m_spItem->AskGameControl("Bow_Draw"), 0);
	TPtr<CGameControlDouble> spGame = new CGameControlDouble;
	S()->Add(spGame);
	spGame->m_TargetName = "__GAMECONTROL__";
	spGame->m_lAnims["Bow_Draw"] = 17;
	struct SCase
	{
		const char* m_pValue;
		mint m_Answer;
		const char* m_pAsked;
	};
	const SCase lCases[] = {
		{"Bow_Draw", 17, "Bow_Draw|9"}, // the text with its terminator
		{"Unknown", -1, "Unknown|8"},
		{"", -1, "|1"},
		{nullptr, -1, "(null)|0"},
	};
	for (const SCase& c : lCases)
	{
		SCOPED_TRACE(c.m_pAsked);
		spGame->m_lAsked.clear();
		EXPECT_EQ(m_spItem->AskGameControl(c.m_pValue), c.m_Answer);
		EXPECT_EQ(spGame->m_lAsked, std::vector<std::string> {c.m_pAsked});
	}
	// Without a world server nothing is asked.
	spGame->m_lAsked.clear();
	m_spItem->m_pWServer = nullptr;
	EXPECT_EQ(m_spItem->AskGameControl("Bow_Draw"), 0);
	EXPECT_TRUE(spGame->m_lAsked.empty());
}
