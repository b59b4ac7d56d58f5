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

// On a node without a local matrix the model keeps its place in the world: its new
// matrix is its own times the inverse of the node's bone. A parent that cannot show
// the node leaves it at the identity.
TEST_F(WeaponsAttachModel, OnANodeWithoutALocalMatrixTheBoneIsTakenOut)
{
	TPtr<CXR_SkeletonInstance> spInst = new CXR_SkeletonInstance;
	spInst->Create(4);
	spInst->m_pBoneTransform[3].SetRow(3, CVec3Dfp32(0.0f, 0.0f, 50.0f));
	const struct
	{
		int m_iNode;
		bool m_bSkeleton;
		CVec3Dfp32 m_Expected;
	} lCases[] = {
		{3, true, CVec3Dfp32(10.0f, 0.0f, 10.0f)},
		{4, true, CVec3Dfp32(0.0f, 0.0f, 0.0f)}, // past the instance's bones
		{3, false, CVec3Dfp32(0.0f, 0.0f, 0.0f)}, // no animation state
	};
	for (const auto& Case : lCases)
	{
		CWObject_WeaponsTarget* pParent = Target();
		if (Case.m_bSkeleton)
			pParent->m_spSkelInst = spInst;
		CWObject_AttachModel* pObj = Attach({}, nullptr);
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.SetRow(3, CVec3Dfp32(10.0f, 0.0f, 60.0f));
		m_spServer->Object_SetPosition_2(pObj->m_iObject, Mat, false);
		pObj->AttachTo(pParent->m_iObject, Case.m_iNode, nullptr, true);
		EXPECT_EQ(int(pObj->m_iObjectParent), pParent->m_iObject);
		EXPECT_EQ(pObj->m_Data[7], Case.m_iNode);
		EXPECT_EQ(pObj->m_Pos.GetRow(3), Case.m_Expected) << Case.m_iNode << " " << Case.m_bSkeleton;
		EXPECT_EQ(pParent->Count(OBJSYSMSG_GETANIMSTATE), 1);
	}
}

// Axis 0 turns x to the normal with world up as the secondary axis (world x for an
// upright normal); axis 2 turns z to it with world x secondary (world y for a normal
// along x); any other axis leaves the matrix.
TEST_F(WeaponsAttachModel, AlignmentToASurfaceNormal)
{
	const struct
	{
		int m_Axis;
		CVec3Dfp32 m_Normal, m_Secondary;
	} lCases[] = {
		{0, CVec3Dfp32(0.0f, 1.0f, 0.0f), CVec3Dfp32(0.0f, 0.0f, 1.0f)},
		{0, CVec3Dfp32(0.0f, 0.0f, 1.0f), CVec3Dfp32(1.0f, 0.0f, 0.0f)},
		{0, CVec3Dfp32(0.6f, 0.0f, 0.8f), CVec3Dfp32(-0.8f, 0.0f, 0.6f)}, // up made square to the normal
		{2, CVec3Dfp32(0.0f, 0.0f, 1.0f), CVec3Dfp32(1.0f, 0.0f, 0.0f)},
		{2, CVec3Dfp32(1.0f, 0.0f, 0.0f), CVec3Dfp32(0.0f, 1.0f, 0.0f)},
	};
	for (const auto& Case : lCases)
	{
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.SetRow(3, CVec3Dfp32(1.0f, 2.0f, 3.0f));
		CWObject_AttachModel::AlignToNormal(Mat, Case.m_Normal, Case.m_Axis);
		const int iMain = Case.m_Axis, iSecond = 2 - Case.m_Axis;
		EXPECT_TRUE(Mat.GetRow(iMain).AlmostEqual(Case.m_Normal, 1e-5f)) << Case.m_Axis << " " << Case.m_Normal.GetString().Str();
		EXPECT_TRUE(Mat.GetRow(iSecond).AlmostEqual(Case.m_Secondary, 1e-5f)) << Mat.GetRow(iSecond).GetString().Str();
		// The third axis completes an orthonormal frame; the place stays.
		EXPECT_NEAR(Mat.GetRow(1).Length(), 1.0f, 1e-5f);
		EXPECT_NEAR(Mat.GetRow(1).Dot(Mat.GetRow(0)), 0.0f, 1e-5f);
		EXPECT_NEAR(Mat.GetRow(1).Dot(Mat.GetRow(2)), 0.0f, 1e-5f);
		EXPECT_EQ(Mat.GetRow(3), CVec3Dfp32(1.0f, 2.0f, 3.0f));
	}
	CMat4Dfp32 Mat, Unit;
	Mat.Unit();
	Unit.Unit();
	CWObject_AttachModel::AlignToNormal(Mat, CVec3Dfp32(0.0f, 1.0f, 0.0f), 1);
	EXPECT_TRUE(Mat.AlmostEqual(Unit, 1e-7f));
}

// Stuck into the world with alignment the model turns to the surface and hangs on
// nothing; spawned without a matrix it starts at its owner's, or at the identity
// without an owner.
TEST_F(WeaponsAttachModel, AlignedOnTheWorldAndSpawnedAtTheOwner)
{
	CWObject_WeaponsTarget* pWorld = Target(OBJECT_FLAGS_WORLD);
	CWObject_AttachModel* pObj = Attach({}, nullptr);
	CCollisionInfo OnWorld = Hit(pWorld->m_iObject);
	OnWorld.m_Plane.n = CVec3Dfp32(0.0f, -1.0f, 0.0f);
	pObj->AttachToCollision(&OnWorld, true, 0);
	EXPECT_EQ(int(pObj->m_iObjectParent), 0);
	EXPECT_TRUE(pObj->m_ClientFlags & ATTACHMODEL_CLIENTFLAGS_ATTACHED);
	EXPECT_TRUE(pObj->m_Pos.GetRow(0).AlmostEqual(CVec3Dfp32(0.0f, -1.0f, 0.0f), 1e-5f));
	// Without alignment the matrix stays.
	CWObject_AttachModel* pPlain = Attach({}, nullptr);
	pPlain->AttachToCollision(&OnWorld, false, 0);
	EXPECT_TRUE(pPlain->m_Pos.GetRow(0).AlmostEqual(CVec3Dfp32(1.0f, 0.0f, 0.0f), 1e-5f));

	CWObject_WeaponsTarget* pOwner = Target(0, CVec3Dfp32(5.0f, 6.0f, 7.0f));
	const int iAtOwner = CWObject_AttachModel::SpawnAttached(m_spServer, "AttachModel", pOwner->m_iObject, nullptr, 0, 0,
		nullptr, false);
	ASSERT_GT(iAtOwner, 0);
	EXPECT_EQ(m_spServer->Object_Get(iAtOwner)->m_Pos.GetRow(3), CVec3Dfp32(5.0f, 6.0f, 7.0f));
	const int iAligned = CWObject_AttachModel::SpawnAttachedAligned(m_spServer, "AttachModel", pOwner->m_iObject, nullptr,
		&OnWorld, false, 0);
	ASSERT_GT(iAligned, 0);
	EXPECT_EQ(m_spServer->Object_Get(iAligned)->m_Pos.GetRow(3), CVec3Dfp32(5.0f, 6.0f, 7.0f));
	const int iNoOwner = CWObject_AttachModel::SpawnAttachedAligned(m_spServer, "AttachModel", 0, nullptr, nullptr, false, 0);
	ASSERT_GT(iNoOwner, 0);
	EXPECT_EQ(m_spServer->Object_Get(iNoOwner)->m_Pos.GetRow(3), CVec3Dfp32(0.0f, 0.0f, 0.0f));
	EXPECT_EQ(CWObject_AttachModel::SpawnAttached(m_spServer, "", 0, nullptr, 0, 0, nullptr, false), 0);
	EXPECT_EQ(CWObject_AttachModel::SpawnAttachedAligned(nullptr, "AttachModel", 0, nullptr, nullptr, false, 0), 0);
}

// On a node and at the parent's own place (an identity local matrix) the model sits
// at the node's pivot carried by the bone; on node 0 a parent that gives no matrix
// gives none, and short or missing output data is refused.
TEST_F(WeaponsAttachModel, TheClientPlacesItOnTheNodesPivot)
{
	int iBody = 0;
	CTimedModel* pBody = TimedModel("SkinnedBody", &iBody);
	pBody->m_spSkeleton = new CXR_Skeleton;
	pBody->m_spSkeleton->m_lNodes.SetLen(3);
	pBody->m_spSkeleton->m_lNodes[2].m_LocalCenter = CVec3Dfp32(0.0f, 5.0f, 0.0f);
	CWObject_WeaponsTarget* pChar = Target(OBJECT_FLAGS_CHARACTER);
	pChar->m_iModel[0] = int16(iBody);
	pChar->m_lAnswers[OBJMSG_CHAR_ATTACHMODEL] = 1;
	CWObject_AttachModel* pObj = Attach({}, nullptr);
	pObj->AttachTo(pChar->m_iObject, 2, nullptr, false);
	CWeaponsClient Client;
	Copy(Client, pChar->m_iObject);
	CWObject_Client* pCopy = Copy(Client, pObj->m_iObject);
	pCopy->m_iObjectParent = int16(pChar->m_iObject);
	pCopy->m_Data[7] = 2;
	pCopy->m_Pos.Unit();
	TPtr<CXR_SkeletonInstance> spInst = new CXR_SkeletonInstance;
	spInst->Create(3);
	spInst->m_pBoneTransform[2].SetRow(3, CVec3Dfp32(0.0f, 0.0f, 50.0f));
	CWObject_WeaponsTarget::ms_spClientSkelInst = spInst;
	CWObject_WeaponsTarget::ms_ClientAnimAnswer = 1;
	CMat4Dfp32 Mat;
	ASSERT_TRUE(CWObject_Ext_Model::GetRenderMatrix(pCopy, &Client, Mat, 1.0f));
	EXPECT_EQ(Mat.GetRow(3), CVec3Dfp32(0.0f, 5.0f, 50.0f));

	// Output data too short for a matrix.
	CMat4Dfp32 Out;
	CWObject_Message Short(OBJMSG_EXTMODEL_GETRENDERMATRIX);
	Short.m_pData = &Out;
	Short.m_DataSize = int32(sizeof(Out)) - 1;
	EXPECT_EQ(CWObject_AttachModel::OnClientMessage(pCopy, &Client, Short), 0);

	// Node 0 with a parent that does not answer for its matrix.
	CWObject_WeaponsTarget* pSilent = Target();
	CWObject_Client* pSilentCopy = Copy(Client, pSilent->m_iObject);
	pSilentCopy->m_pRTC = nullptr;
	pCopy->m_iObjectParent = int16(pSilent->m_iObject);
	pCopy->m_Data[7] = 0;
	EXPECT_FALSE(CWObject_Ext_Model::GetRenderMatrix(pCopy, &Client, Mat, 1.0f));
}

// The client's animation-state query needs a whole query record that points at a
// state; a model hanging on nothing takes its render matrix as any effect model does.
TEST_F(WeaponsAttachModel, TheClientQueriesNeedTheirRecords)
{
	CWObject_AttachModel* pObj = Attach({}, nullptr);
	CWeaponsClient Client;
	CWObject_Client* pCopy = Copy(Client, pObj->m_iObject);
	ASSERT_TRUE(pCopy);
	CXR_AnimStateRec State;
	CExtModelAnimStateQuery Query {&State, 0.5f};
	CWObject_Message Short(OBJMSG_EXTMODEL_GETANIMSTATE);
	Short.m_pData = &Query;
	Short.m_DataSize = int32(sizeof(Query)) - 1;
	EXPECT_EQ(CWObject_AttachModel::OnClientMessage(pCopy, &Client, Short), 0);
	CExtModelAnimStateQuery NoState {nullptr, 0.5f};
	CWObject_Message Empty(OBJMSG_EXTMODEL_GETANIMSTATE);
	Empty.m_pData = &NoState;
	Empty.m_DataSize = int32(sizeof(NoState));
	EXPECT_EQ(CWObject_AttachModel::OnClientMessage(pCopy, &Client, Empty), 0);
	CWObject_Message Whole(OBJMSG_EXTMODEL_GETANIMSTATE);
	Whole.m_pData = &Query;
	Whole.m_DataSize = int32(sizeof(Query));
	EXPECT_EQ(CWObject_AttachModel::OnClientMessage(pCopy, &Client, Whole), 1); // no parent: its own state

	// Without a parent the render matrix and other messages are the effect model's.
	pCopy->m_iObjectParent = 0;
	pCopy->m_Pos.Unit();
	pCopy->m_Pos.SetRow(3, CVec3Dfp32(3.0f, 4.0f, 5.0f));
	CMat4Dfp32 Mine;
	CWObject_Message Render(OBJMSG_EXTMODEL_GETRENDERMATRIX);
	Render.m_pData = &Mine;
	Render.m_DataSize = int32(sizeof(Mine));
	Render.m_VecParam0 = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	EXPECT_EQ(CWObject_AttachModel::OnClientMessage(pCopy, &Client, Render),
		CWObject_Ext_Model::OnClientMessage(pCopy, &Client, Render));
	EXPECT_EQ(CWObject_AttachModel::OnClientMessage(pCopy, &Client, CWObject_Message(0x7E57)),
		CWObject_Ext_Model::OnClientMessage(pCopy, &Client, CWObject_Message(0x7E57)));
}
