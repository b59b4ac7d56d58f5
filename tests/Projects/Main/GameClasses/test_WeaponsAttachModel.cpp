// The attach model (keys, attaching, periodic damage of the parent, its client
// placement and skinning) and the client-only model objects.
#include "WeaponsTestSupport.h"

#include "WObj_Weapons/WObj_AttachModel.h"
#include "WObj_Weapons/WObj_ClientModel.h"
#include "WRPGCore.h"

#include "XRAnimState.h"
#include "XRCollisionInfo.h"

using namespace NGameClassesTest;

namespace
{
class WeaponsAttachModel : public WeaponsWorld
{
public:
	// A valid collision with object _iObj at skeleton node _iNode.
	static CCollisionInfo Hit(int _iObj, int _iNode = 0)
	{
		CCollisionInfo Info;
		Info.m_bIsValid = 1;
		Info.m_iObject = _iObj;
		Info.m_iLocalNode = _iNode;
		Info.m_LocalNodeMat.Unit();
		Info.m_Plane.n = CVec3Dfp32(0.0f, 0.0f, 1.0f);
		return Info;
	}
	CWObject_AttachModel* Attach(std::initializer_list<std::pair<const char*, const char*>> _lKeys,
		const CSpawnParams* _pParams)
	{
		return MakeAs<CWObject_AttachModel>("AttachModel", _lKeys, _pParams);
	}
};
} // namespace

TEST_F(WeaponsAttachModel, AttachTypeNames)
{
	struct
	{
		const char* m_pValue;
		int m_Type;
	} lCases[] = {{"harmless", 0}, {"painfull", 1}, {"leathal", 2}, {"PAINFULL", 1}, {"7", 7}, {"deadly", -1}};
	for (const auto& c : lCases)
		EXPECT_EQ(Attach({{"ATTACHTYPE", c.m_pValue}}, nullptr)->m_AttachType, c.m_Type) << c.m_pValue;
}

TEST_F(WeaponsAttachModel, WithoutAValidCollisionAnAttachedOnlyModelGoesOnItsFirstTick)
{
	CSpawnParams Params;
	CWObject_AttachModel* pGoes = Attach({{"ALLOWATTACHEDONLY", "1"}}, &Params);
	CWObject_AttachModel* pStays = Attach({{"ALLOWATTACHEDONLY", "1"}}, nullptr);
	CWObject_AttachModel* pFree = Attach({}, &Params);
	Tick(2); // the creation tick, then its first refresh
	EXPECT_TRUE(Destroyed(pGoes->m_iObject));
	EXPECT_FALSE(Destroyed(pStays->m_iObject));
	EXPECT_FALSE(Destroyed(pFree->m_iObject));
	Tick(50);
	EXPECT_FALSE(Destroyed(pStays->m_iObject));
}

TEST_F(WeaponsAttachModel, AnAttachedModelHurtsItsParentAtOnceAndThenEveryDurationPlusOneTicks)
{
	CWObject_WeaponsTarget* pChar = Target(OBJECT_FLAGS_CHARACTER);
	CCollisionInfo Info = Hit(pChar->m_iObject);
	CSpawnParams Params;
	Params.m_iCreator = 0;
	Params.m_pCollisionInfo = &Info;
	CWObject_AttachModel* pObj = Attach({{"DAMAGE", "2"}, {"DAMAGE_EFFECT", "Burn"}}, &Params);
	pObj->m_Damage.m_Duration = 10;
	ASSERT_EQ(int(pObj->m_iObjectParent), pChar->m_iObject);
	EXPECT_TRUE(pObj->m_ClientFlags & ATTACHMODEL_CLIENTFLAGS_ATTACHED);
	const int Start = m_spServer->GetGameTick() + 1; // its first refresh
	Tick(40);
	std::vector<int> lTicks;
	for (int t : pChar->m_lDamageTicks)
		lTicks.push_back(t - Start);
	EXPECT_EQ(lTicks, (std::vector<int>{0, 11, 22, 33}));
	ASSERT_FALSE(pChar->m_lDamage.empty());
	EXPECT_EQ(pChar->m_lDamage[0].m_Damage, 2);
	EXPECT_EQ(pChar->m_lDamageEffects[0], "Burn");
}

TEST_F(WeaponsAttachModel, ACharacterThatRefusesANodeMakesItGoNextTick)
{
	for (mint Answer : {mint(0), mint(1)})
	{
		CWObject_WeaponsTarget* pChar = Target(OBJECT_FLAGS_CHARACTER);
		pChar->m_lAnswers[OBJMSG_CHAR_ATTACHMODEL] = Answer;
		CWObject_AttachModel* pObj = Attach({{"ATTACHTYPE", "leathal"}}, nullptr);
		CMat4Dfp32 Local;
		Local.Unit();
		Local.SetRow(3, CVec3Dfp32(1.0f, 2.0f, 3.0f));
		pObj->AttachTo(pChar->m_iObject, 4, &Local, true);
		ASSERT_EQ(pChar->Count(OBJMSG_CHAR_ATTACHMODEL), 1);
		const CWObject_Message& Msg = pChar->m_lMessages.back();
		EXPECT_EQ(Msg.m_Param0, 4);
		EXPECT_EQ(Msg.m_Param1, 2);
		EXPECT_EQ(pObj->m_Data[7], 4);
		EXPECT_EQ(pObj->m_Pos.GetRow(3), CVec3Dfp32(1.0f, 2.0f, 3.0f));
		Tick(2);
		EXPECT_EQ(Destroyed(pObj->m_iObject), Answer == 0);
	}
}

TEST_F(WeaponsAttachModel, SpawnAttachedMakesTheClassAndHangsItOnTheParent)
{
	CWObject_WeaponsTarget* pChar = Target(OBJECT_FLAGS_CHARACTER);
	CWObject_WeaponsTarget* pWorld = Target(OBJECT_FLAGS_WORLD);
	CCollisionInfo OnChar = Hit(pChar->m_iObject);
	CCollisionInfo OnWorld = Hit(pWorld->m_iObject);
	OnWorld.m_Plane.n = CVec3Dfp32(1.0f, 0.0f, 0.0f);
	CMat4Dfp32 Mat;
	Mat.Unit();
	const int iOnChar = CWObject_AttachModel::SpawnAttachedAligned(m_spServer, "AttachModel", 0, &Mat, &OnChar, false, 0);
	ASSERT_GT(iOnChar, 0);
	EXPECT_EQ(int(m_spServer->Object_Get(iOnChar)->m_iObjectParent), pChar->m_iObject);
	const int iOnWorld = CWObject_AttachModel::SpawnAttachedAligned(m_spServer, "AttachModel", 0, &Mat, &OnWorld, true, 2);
	ASSERT_GT(iOnWorld, 0);
	CWObject* pOnWorld = m_spServer->Object_Get(iOnWorld);
	EXPECT_EQ(int(pOnWorld->m_iObjectParent), 0);
	EXPECT_TRUE(pOnWorld->m_ClientFlags & ATTACHMODEL_CLIENTFLAGS_ATTACHED);
	// Axis 2 follows the normal.
	EXPECT_NEAR(pOnWorld->m_LinkedPos.k[2][0], 1.0f, 1e-5f);
	EXPECT_EQ(CWObject_AttachModel::SpawnAttached(m_spServer, "NoSuchClassAnywhere", 0, &Mat, 0, 0, nullptr, false), 0);
}

TEST_F(WeaponsAttachModel, OnNodeZeroTheClientSkinsWithTheParentsSkeleton)
{
	CWObject_WeaponsTarget* pChar = Target(OBJECT_FLAGS_CHARACTER);
	CWObject_AttachModel* pObj = Attach({{"MODEL", "Arrow"}}, nullptr);
	pObj->AttachTo(pChar->m_iObject, 0, nullptr, false);
	CWeaponsClient Client;
	CWObject_Client* pParentCopy = Copy(Client, pChar->m_iObject);
	CWObject_Client* pCopy = Copy(Client, pObj->m_iObject);
	ASSERT_TRUE(pParentCopy && pCopy);
	pCopy->m_iObjectParent = int16(pChar->m_iObject);

	TPtr<CXR_SkeletonInstance> spInst = new CXR_SkeletonInstance;
	spInst->Create(3);
	CWObject_WeaponsTarget::ms_spClientSkelInst = spInst;
	CWObject_WeaponsTarget::ms_ClientAnimAnswer = 1;
	CXR_AnimStateRec State;
	ASSERT_TRUE(CWObject_Ext_Model::GetAnimState(pCopy, &Client, State, 0, 0.5f));
	EXPECT_EQ(State.m_pSkeletonInst, spInst.Get());
	EXPECT_EQ(State.m_AnimTime0, 0.5f);

	// A parent without one: the warning and no state.
	CWObject_WeaponsTarget::ms_spClientSkelInst = nullptr;
	EXPECT_FALSE(CWObject_Ext_Model::GetAnimState(pCopy, &Client, State, 0, 0.5f));
	EXPECT_TRUE(ConsoleHas("AttachModel - WARNING! Parent SkeletonInstance is NULL!"));

	// The render matrix keeps only the parent's translation.
	CWObject_WeaponsTarget::ms_ClientMatrix = CMat4Dfp32();
	CWObject_WeaponsTarget::ms_ClientMatrix.Unit();
	CWObject_WeaponsTarget::ms_ClientMatrix.k[0][0] = 0.0f;
	CWObject_WeaponsTarget::ms_ClientMatrix.k[0][1] = 1.0f;
	CWObject_WeaponsTarget::ms_ClientMatrix.k[1][0] = -1.0f;
	CWObject_WeaponsTarget::ms_ClientMatrix.k[1][1] = 0.0f;
	CWObject_WeaponsTarget::ms_ClientMatrix.SetRow(3, CVec3Dfp32(10.0f, 0.0f, 0.0f));
	pCopy->m_Pos.Unit();
	pCopy->m_Pos.SetRow(3, CVec3Dfp32(0.0f, 2.0f, 0.0f));
	CMat4Dfp32 Mat;
	ASSERT_TRUE(CWObject_Ext_Model::GetRenderMatrix(pCopy, &Client, Mat, 1.0f));
	EXPECT_EQ(Mat.GetRow(3), CVec3Dfp32(10.0f, 2.0f, 0.0f));
	EXPECT_EQ(Mat.k[0][0], 1.0f);
}

TEST_F(WeaponsAttachModel, OnANodeTheClientPlacesItOnTheParentsBone)
{
	CWObject_WeaponsTarget* pChar = Target(OBJECT_FLAGS_CHARACTER);
	pChar->m_iModel[0] = int16(Model("Body"));
	CWObject_AttachModel* pObj = Attach({}, nullptr);
	pChar->m_lAnswers[OBJMSG_CHAR_ATTACHMODEL] = 1;
	CMat4Dfp32 Local;
	Local.Unit();
	pObj->AttachTo(pChar->m_iObject, 2, &Local, true);
	CWeaponsClient Client;
	Copy(Client, pChar->m_iObject);
	CWObject_Client* pCopy = Copy(Client, pObj->m_iObject);
	pCopy->m_iObjectParent = int16(pChar->m_iObject);
	pCopy->m_Pos.Unit();
	pCopy->m_Pos.SetRow(3, CVec3Dfp32(1.0f, 0.0f, 0.0f));
	CMat4Dfp32 Mat;
	// The parent does not answer: handled, matrix untouched.
	Mat.Unit();
	EXPECT_TRUE(CWObject_Ext_Model::GetRenderMatrix(pCopy, &Client, Mat, 1.0f));
	// It answers without the node: not handled.
	TPtr<CXR_SkeletonInstance> spInst = new CXR_SkeletonInstance;
	spInst->Create(2);
	CWObject_WeaponsTarget::ms_spClientSkelInst = spInst;
	CWObject_WeaponsTarget::ms_ClientAnimAnswer = 1;
	EXPECT_FALSE(CWObject_Ext_Model::GetRenderMatrix(pCopy, &Client, Mat, 1.0f));
	// With the node: local x bone.
	spInst->Create(3);
	spInst->m_pBoneTransform[2].SetRow(3, CVec3Dfp32(0.0f, 0.0f, 50.0f));
	ASSERT_TRUE(CWObject_Ext_Model::GetRenderMatrix(pCopy, &Client, Mat, 1.0f));
	EXPECT_EQ(Mat.GetRow(3), CVec3Dfp32(1.0f, 0.0f, 50.0f));
}

TEST_F(WeaponsAttachModel, AClientModelGoesWhenItsLifetimeIsOver)
{
	CWeaponsClient Client;
	Client.m_spMapData = m_spMapData;
	for (int Lifetime : {20, 0})
	{
		const int iObj = Client.ClientObject_Create("ClientModel", CMat4Dfp32());
		ASSERT_GT(iObj, 0);
		CWObject_Client* pObj = Client.ClientObject_Get(iObj);
		pObj->m_iAnim2 = int16(Lifetime);
		int nTicks = 0;
		while (Client.ClientObject_Get(iObj) && nTicks < 100)
		{
			Client.m_GameTick++;
			nTicks++;
			pObj->m_pRTC->m_pfnOnClientExecute(pObj, &Client);
		}
		if (Lifetime)
			EXPECT_EQ(nTicks, 20);
		else
			EXPECT_TRUE(Client.ClientObject_Get(iObj));
	}
	EXPECT_EQ(Client.m_lCreated, (std::vector<std::string>{"ClientModel", "ClientModel"}));
}
