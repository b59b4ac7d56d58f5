#include "RPGModelTestSupport.h"

#include "MRTC_ObjectManager.h"
#include "WMapData.h"
#include "XRAnimState.h"

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_RPGTestChar, CWObject);

// Logged before the switch, so messages answered with 0 are recorded too.
mint CWObject_RPGTestChar::OnMessage(const CWObject_Message& _Msg)
{
	m_lReceived.push_back({_Msg.m_Msg, _Msg.m_Param0, _Msg.m_Param1, _Msg.m_iSender});
	switch (_Msg.m_Msg)
	{
	case 0x1001: return m_Tick;
	case OBJSYSMSG_GETANIMSTATE:
		// The size is compared before the cast, since the data is an untyped pointer. Without an
		// instance the answer is 0 and the record stays untouched.
		if (!m_spSkelInst || !_Msg.m_pData || _Msg.m_DataSize != int32(sizeof(CXR_AnimStateRec)))
			return 0;
		static_cast<CXR_AnimStateRec*>(_Msg.m_pData)->m_pSkeletonInst = m_spSkelInst;
		return 1;
	case 0x105C:
	{
		// The relation is looked up by the first parameter; an unlisted one answers 0, the same as
		// a listed 0.
		auto It = m_Relations.find(_Msg.m_Param0);
		return (It != m_Relations.end()) ? It->second : 0;
	}
	default: return 0;
	}
}

// Keeps the order of arrival, so a test can compare the whole sequence for one message id.
std::vector<std::pair<int, int>> CWObject_RPGTestChar::Params(int _Msg) const
{
	std::vector<std::pair<int, int>> l;
	for (const CReceived& r : m_lReceived)
		if (r.m_Msg == _Msg)
			l.emplace_back(r.m_Param0, r.m_Param1);
	return l;
}

namespace NRPGModelTest
{
namespace
{
// Template names differ from every RPG class name (a class name is found first).
// Inventories by the identifier's bits 12 and up: 0 weapons, 1 off-hand items, 2
// ammunition, 3 bows, 5 potions; "use_generic" lives in inventory 7.
const char* const g_pTemplates = R"(
*Inventory
{
	*RPGCLASS "Inventory"
}
*use_generic
{
	*RPGCLASS "Item"
	*ITEMID 0x7001
	*FLAGS "unselectable"
}
*sword
{
	*RPGCLASS "Weapon"
	*ITEMID 1
	*ITEMTYPE "sword"
}
*axe
{
	*RPGCLASS "Weapon"
	*ITEMID 2
	*ITEMTYPE "axe"
}
*buckler
{
	*RPGCLASS "Shield"
	*ITEMID 0x1001
	*FLAGS "shield"
}
*gem
{
	*RPGCLASS "Item"
	*ITEMID 0x1002
}
*gem_blue
{
	*RPGCLASS "Item"
	*ITEMID 0x1002
}
*arrows
{
	*RPGCLASS "Arrow"
	*ITEMID 0x2001
	*ITEMTYPE "ammo"
	*FLAGS "addable"
	*NUMITEMS 10
	*MAXNUMITEMS 30
}
*arrows_fire
{
	*RPGCLASS "Arrow"
	*ITEMID 0x2002
	*ITEMTYPE "ammo"
}
*bow
{
	*RPGCLASS "Weapon"
	*ITEMID 0x3001
	*ITEMTYPE "bow"
}
*potion25
{
	*RPGCLASS "Potion"
	*ITEMID 0x5001
	*POTION_HEALTH 25
	*FLAGS "consume"
}
*potion50
{
	*RPGCLASS "Potion"
	*ITEMID 0x5002
	*POTION_HEALTH 50
	*FLAGS "consume"
}
*potion70
{
	*RPGCLASS "Potion"
	*ITEMID 0x5003
	*POTION_HEALTH 70
	*FLAGS "consume"
}
*potion75
{
	*RPGCLASS "Potion"
	*ITEMID 0x5004
	*POTION_HEALTH 75
	*FLAGS "consume"
}
*holy_water
{
	*RPGCLASS "Divine"
	*ITEMID 0x1003
	*DIVINE_AMOUNT 30
}
*ITEM_dagger
{
	*RPGCLASS "Weapon"
	*ITEMID 3
}
*Peasant
{
	*RPGCLASS "Char"
}
*Hero
{
	*RPGCLASS "Char"
	*ITEM_dagger ""
	*ITEM1 "buckler"
	*SKILL_MELEE 2
}
)";

// Attack costs for levels 0 and 1, a level-1 special attack, a three-level plain skill
// with costs that grow, health maxima, the divine parameters and a special-attack set.
const char* const g_pSkills = R"(
*SKILL_ATTACK_MEDIUM
{
	*DAMAGE 1.5
	*LEVEL 0
	{
		*MANA 1
	}
	*LEVEL 1
	{
		*MANA 5
		*STAMINA 2
	}
}
*SKILL_SPECIALATTACK2
{
	*LEVEL 1
	{
		*STAMINA 20
	}
}
*SKILL_DIVINEPOWER_HEALING
{
	*LEVEL 1
	{
		*MANA 30
		*HEAL 40
	}
}
*SKILL_BOWPOWER
{
	*LEVEL 1
	{
		*MANA 10
	}
	*LEVEL 2
	{
		*MANA 20
		*STAMINA 5
	}
	*LEVEL 3
	{
		*MANA 60
		*STAMINA 5
	}
}
*SKILL_HEALTH
{
	*LEVEL 1
	{
		*SETMAX 120
	}
	*LEVEL 2
	{
	}
}
*DIVINE
{
	*AURA_RANGE 200
}
*SPECIALATTACKS "knight"
{
	*LUNGE ""
	*COMBO ""
	*SWEEP ""
}
*SPECIALATTACKS "rogue"
{
	*STAB ""
}
)";
} // namespace

// The points keep the order of the list, so the first position given becomes attach point 0. All
// hang on node 0 and move with that bone.
TPtr<CXR_Skeleton> SkeletonWithPoints(std::initializer_list<CVec3Dfp32> _lPoints)
{
	TPtr<CXR_Skeleton> spSkel = new CXR_Skeleton;
	for (const CVec3Dfp32& p : _lPoints)
	{
		CXR_SkeletonAttachPoint Point;
		Point.m_iNode = 0;
		Point.m_LocalPos = p;
		spSkel->m_lAttachPoints.Add(Point);
	}
	return spSkel;
}

// Bone i is unrotated and sits at x = i, so three bones are at 0, 1 and 2 and a result's x tells
// which bone was used.
TPtr<CXR_SkeletonInstance> InstanceOfBones(int _nBones)
{
	TPtr<CXR_SkeletonInstance> spInst = new CXR_SkeletonInstance;
	spInst->Create(_nBones);
	for (int i = 0; i < _nBones; i++)
	{
		spInst->m_pBoneTransform[i].Unit();
		spInst->m_pBoneTransform[i].SetRow(3, CVec3Dfp32(fp32(i), 0.0f, 0.0f));
	}
	return spInst;
}

namespace
{
// Surfaces of any name but one holding "Missing", for the icon surface.
constinit MRTC_RuntimeClass g_SurfaceRecord("CWRes_Surface", int32(sizeof(NWorldTest::CTestRc_Any)), 0,
	&NWorldTest::CTestRc_Any::MRTC_CreateObject, &CWResource::m_RuntimeClass);
} // namespace

RPGModel::RPGModel()
{
	// The record is static but the container belongs to the fixture, so links left by an earlier
	// test are cleared before it is inserted again.
	g_SurfaceRecord.m_pLeft = nullptr;
	g_SurfaceRecord.m_pRight = nullptr;
	m_SurfaceClasses.Insert(&g_SurfaceRecord);
	MRTC_GetObjectManager()->GetClassRegistry()->AddClassContainer(&m_SurfaceClasses);
}

// The container is a member, so it has to leave the class registry here, before it is destroyed
// and the registry is left pointing at it.
RPGModel::~RPGModel() { MRTC_GetObjectManager()->GetClassRegistry()->RemoveClassContainer(&m_SurfaceClasses); }

void RPGModel::SetUp()
{
	// Has to come first: the setters below write into the registry that the base world holds.
	RPGWorld::SetUp();
	SetTemplates(g_pTemplates);
	SetSkills(g_pSkills);
	SetDifficulty(1);
}

void RPGModel::SetDifficulty(int _Difficulty)
{
	// The whole directory goes, so no old value is left beside the new one. A negative difficulty
	// stops here, which gives a test the case of no setting at all.
	m_spReg->DeleteKey("MAIN_GAME");
	if (_Difficulty >= 0)
		m_spReg->CreateDir("MAIN_GAME")->AddKey("GAME_DIFFICULTY", CStr("%d", _Difficulty));
}

void RPGModel::SetSkills(const std::string& _Text)
{
	CRegistry* pServer = m_spReg->CreateDir("SERVER");
	// Old skills are dropped before the text is looked at, so an empty text leaves the server with
	// no skills.
	pServer->DeleteKey("SKILLS");
	if (_Text.empty())
		return;
	spCRegistry spSkills = NGameClassesTest::ParseRegistry(_Text);
	// The parsed root takes the name under which the deleted key stood; AddReg then hangs the
	// whole tree below SERVER.
	spSkills->RenameThisKey("SKILLS");
	pServer->AddReg(spSkills);
}

CWObject_RPGTestChar* RPGModel::NewCharacter()
{
	// The stand-in takes the character's class index, so that what selects characters
	// by class (an arrow's auto-aim) finds it.
	CWObject_RPGTestChar* pObj = dynamic_cast<CWObject_RPGTestChar*>(NewObject("RPGTestChar"));
	if (pObj)
		pObj->m_iClass = int16(S()->GetMapData()->GetResourceIndex_Class("Character"));
	return pObj;
}

// The context is a plain integer carried in a pointer argument, not an address to follow. Every
// character comes from the bare "Peasant" template, so it starts without the items and skill that
// "Hero" lists.
spCRPG_Object_Char RPGModel::NewChar(int _iContext)
{
	spCRPG_Object spObj = CRPG_Object::CreateObject("Peasant", S(), reinterpret_cast<void*>(mint(_iContext)));
	return dynamic_cast<CRPG_Object_Char*>(spObj.Get());
}

// Null when the template gives no object or one that is not an item, as with "Peasant". Unlike
// NewChar it passes no context.
TPtr<CRPG_Object_Item> RPGModel::NewItem(const char* _pTemplate)
{
	spCRPG_Object spObj = CRPG_Object::CreateObject(_pTemplate, S());
	return dynamic_cast<CRPG_Object_Item*>(spObj.Get());
}

// Each call puts a new model into the resource, so a second call with the same name replaces the
// skeleton of the first. 0 is returned when the resource is not a test model.
int RPGModel::SkeletonModel(const char* _pName, TPtr<CXR_Skeleton> _spSkeleton)
{
	const int iModel = m_spMapData->GetResourceIndex_Model(_pName);
	NWorldTest::CTestRc_Model* pRc = dynamic_cast<NWorldTest::CTestRc_Model*>(m_spMapData->m_lspResources[iModel].Get());
	if (!pRc)
		return 0;
	TPtr<CSkeletonModel> spModel = new CSkeletonModel;
	spModel->m_spSkeleton = _spSkeleton;
	pRc->m_spModel = spModel.Get();
	return iModel;
}

// Builds a key that stands alone, outside the game registry, with its children added in the order
// given, ready to be handed to a key evaluation.
spCRegistry RPGModel::Key(const char* _pName, const char* _pValue,
	std::initializer_list<std::pair<const char*, const char*>> _lChildren)
{
	spCRegistry spKey = new CRegistry_Dynamic;
	spKey->SetThisKey(_pName, _pValue);
	for (const auto& Child : _lChildren)
		spKey->AddKey(Child.first, Child.second);
	return spKey;
}
} // namespace NRPGModelTest
