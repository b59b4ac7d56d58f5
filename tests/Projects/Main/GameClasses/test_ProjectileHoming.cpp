// The homing projectiles: the start delay, the turning hysteresis, lost targets and
// auto selection among the world's AIs, the pitch limit, and the client pose of the
// skeleton-animated one with its error texts.
#include "ProjectileTestSupport.h"

#include "TestEngine.h"
#include "WObj_AI/AI_WorldContext.h"
#include "XRAnimState.h"
#include "XRSkeleton.h"

#include <cmath>

using namespace NGameClassesTest;

namespace
{
class ProjectileHoming : public ProjectileWorld
{
public:
	CWObject_Projectile_Homing* Homing(std::initializer_list<std::pair<const char*, const char*>> _lKeys)
	{
		return Now(MakeAs<CWObject_Projectile_Homing>("TestHoming", _lKeys));
	}
	CWObject_Projectile_Homing* Standard(const char* _pStartTurn = "0", const char* _pEndTurn = "0",
		const char* _pDelay = "0")
	{
		return Homing({{"VELOCITY", "10"}, {"HOMING_MINVELOCITY", "10"}, {"HOMING_MAXVELOCITY", "10"},
			{"HOMING_ACCELERATION", "5"}, {"HOMING_STARTTURNDISTANCE", _pStartTurn},
			{"HOMING_ENDTURNDISTANCE", _pEndTurn}, {"HOMING_STARTDELAY", _pDelay}});
	}
	// A target whose centre lies at _Pos.
	CWObject_WeaponsTarget* Aim(const CVec3Dfp32& _Pos)
	{
		CWObject_WeaponsTarget* p = Target(OBJECT_FLAGS_CHARACTER, _Pos);
		CVec3Dfp32 c;
		CWObject_Character::GetCharacterCenter(c, p, m_spServer, false, 0.0f, 9);
		Place(p, _Pos + (_Pos - c));
		return p;
	}
	static CVec3Dfp32 Dir(const CWObject* _p)
	{
		CVec3Dfp32 d = _p->m_PhysVelocity;
		return d.Normalize();
	}
	static fp32 Dist(const CWObject* _a, const CWObject* _b)
	{
		CVec3Dfp32 c;
		CWObject_Character::GetCharacterCenter(c, const_cast<CWObject*>(_b), nullptr, false, 0.0f, 9);
		return (c - _a->m_LinkedPos.GetRow(3)).Length();
	}
};
} // namespace

TEST_F(ProjectileHoming, AOneSecondStartDelayFliesStraightForTwentyTicks)
{
	CWObject_WeaponsTarget* pT = Aim(CVec3Dfp32(0.0f, 500.0f, 0.0f));
	CWObject_Projectile_Homing* pObj = Standard("0", "0", "1");
	EXPECT_EQ(pObj->m_StartDelay, 20);
	Send(pObj->m_iObject, OBJMSG_PROJECTILE_SETTARGET, pT->m_iObject);
	for (int t = 0; t < 20; t++)
	{
		Tick();
		EXPECT_NEAR(Dir(pObj).k[0], 1.0f, 1e-6f) << t;
	}
	Tick();
	EXPECT_GT(Dir(pObj).k[1], 0.1f);
}

TEST_F(ProjectileHoming, TurningStartsBeyondTheStartDistanceAndEndsWithinTheEndDistance)
{
	// 300 away: never turns.
	CWObject_WeaponsTarget* pNear = Aim(CVec3Dfp32(0.0f, 300.0f, 0.0f));
	CWObject_Projectile_Homing* pObj = Standard("500", "100");
	Send(pObj->m_iObject, OBJMSG_PROJECTILE_SETTARGET, pNear->m_iObject);
	for (int t = 0; t < 10; t++)
	{
		Tick();
		EXPECT_EQ(pObj->m_bTurning, 0);
		EXPECT_NEAR(Dir(pObj).k[0], 1.0f, 1e-6f);
	}
	pObj->Destroy();

	// 800 away: turns until within 100, then flies straight.
	CWObject_WeaponsTarget* pFar = Aim(CVec3Dfp32(0.0f, 800.0f, 0.0f));
	CWObject_Projectile_Homing* pFarObj = Standard("500", "100");
	Send(pFarObj->m_iObject, OBJMSG_PROJECTILE_SETTARGET, pFar->m_iObject);
	Tick();
	EXPECT_EQ(pFarObj->m_bTurning, 1);
	bool bEnded = false;
	for (int t = 0; t < 300 && !bEnded; t++)
	{
		const fp32 Before = Dist(pFarObj, pFar);
		Tick();
		if (!pFarObj->m_bTurning)
		{
			EXPECT_LT(Before, 100.0f);
			bEnded = true;
		}
	}
	EXPECT_TRUE(bEnded);
}

TEST_F(ProjectileHoming, AKilledTargetLeavesItFlyingOnOrPickingANewOne)
{
	CWObject_WeaponsTarget* pT = Aim(CVec3Dfp32(100.0f, 500.0f, 0.0f));
	CWObject_Projectile_Homing* pObj = Standard();
	Send(pObj->m_iObject, OBJMSG_PROJECTILE_SETTARGET, pT->m_iObject);
	Tick(2);
	pT->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_DEAD;
	const CVec3Dfp32 d = Dir(pObj);
	Tick(3);
	EXPECT_EQ(pObj->m_TargetMode, 0);
	EXPECT_NEAR(Dir(pObj).Dot(d), 1.0f, 1e-5f);

	// With auto select a living AI becomes the new target.
	CWObject_Projectile_Homing* pAuto = Homing({{"VELOCITY", "10"}, {"HOMING_MINVELOCITY", "10"},
		{"HOMING_MAXVELOCITY", "10"}, {"HOMING_AUTOSELECTTARGET", "1"}});
	CWObject_WeaponsTarget* pAI = Aim(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	CAI_WorldContext::Get(m_spServer)->RegisterAI(m_spServer, pT->m_iObject);
	CAI_WorldContext::Get(m_spServer)->RegisterAI(m_spServer, pAI->m_iObject);
	Tick();
	EXPECT_EQ(pAuto->m_TargetMode, 2);
	EXPECT_EQ(pAuto->m_TargetGUID, m_spServer->Object_GetGUID(pAI->m_iObject));
}

TEST_F(ProjectileHoming, AnAIBeyondAThousandUnitsIsNeverSelected)
{
	CWObject_WeaponsTarget* pFar = Aim(CVec3Dfp32(1200.0f, 0.0f, 0.0f));
	CAI_WorldContext::Get(m_spServer)->RegisterAI(m_spServer, pFar->m_iObject);
	CWObject_Projectile_Homing* pObj = Homing({{"VELOCITY", "10"}, {"HOMING_AUTOSELECTTARGET", "1"}});
	EXPECT_EQ(pObj->AutoSelectTarget(), 0);
	// The one in front wins over one behind at the same distance; blocked ones within
	// 500 are only marked down.
	CWObject_WeaponsTarget* pFront = Aim(CVec3Dfp32(400.0f, 0.0f, 0.0f));
	CWObject_WeaponsTarget* pBack = Aim(CVec3Dfp32(-400.0f, 0.0f, 0.0f));
	CAI_WorldContext::Get(m_spServer)->RegisterAI(m_spServer, pBack->m_iObject);
	CAI_WorldContext::Get(m_spServer)->RegisterAI(m_spServer, pFront->m_iObject);
	EXPECT_EQ(pObj->AutoSelectTarget(), pFront->m_iObject);
	// The owner is never chosen.
	pObj->m_iOwner = int16(pFront->m_iObject);
	EXPECT_EQ(pObj->AutoSelectTarget(), pBack->m_iObject);
}

TEST_F(ProjectileHoming, TheMaximumPitchBoundsTheDirection)
{
	CWObject_WeaponsTarget* pT = Aim(CVec3Dfp32(50.0f, 0.0f, 2000.0f));
	CWObject_Projectile_Homing* pObj = Homing({{"VELOCITY", "10"}, {"HOMING_MINVELOCITY", "10"},
		{"HOMING_MAXVELOCITY", "10"}, {"HOMING_ACCELERATION", "8"}, {"HOMING_MAXPITCH", "0.5"}});
	EXPECT_EQ(pObj->m_bPitchLimited, 1);
	Send(pObj->m_iObject, OBJMSG_PROJECTILE_SETTARGET, pT->m_iObject);
	fp32 MaxZ = 0.0f;
	for (int t = 0; t < 30; t++)
	{
		Tick();
		MaxZ = std::max(MaxZ, std::fabs(Dir(pObj).k[2]));
		EXPECT_LE(std::fabs(pObj->m_LinkedPos.GetRow(0).k[2]), 0.5f + 1e-4f) << t;
	}
	EXPECT_NEAR(MaxZ, 0.5f, 1e-3f);
}

TEST_F(ProjectileHoming, ATargetPointOnTheProjectileLeavesTheVelocityFinite)
{
	CWObject_WeaponsTarget* pT = Aim(CVec3Dfp32(0.0f, 0.0f, 0.0f));
	CWObject_Projectile_Homing* pObj = Standard();
	Send(pObj->m_iObject, OBJMSG_PROJECTILE_SETTARGET, pT->m_iObject);
	CVec3Dfp32 c;
	CWObject_Character::GetCharacterCenter(c, pT, m_spServer, false, 0.0f, 9);
	Place(pObj, c);
	Tick();
	for (int i = 0; i < 3; i++)
		EXPECT_TRUE(std::isfinite(pObj->m_PhysVelocity.k[i])) << i;
}

TEST_F(ProjectileHoming, TheSkeletonPoseMessageSaysWhatIsMissing)
{
	CWObject* pObj = Make("Projectile_HomingSkelAnim", {{"MODEL", "HomingModel"}});
	ASSERT_TRUE(pObj);
	CWeaponsClient Client;
	CWObject_Client* pCopy = Copy(Client, pObj->m_iObject);
	ASSERT_TRUE(pCopy);
	CXR_AnimStateRec State;
	CMat4Dfp32 Mat;
	Mat.Unit();
	auto Run = [&](CWObject_Client* _pObj, void* _pData, int _Size, int _iSlot, bool& _bTaken) {
		CWObject_Message Msg(OBJMSG_EXTMODEL_GETANIMSTATE, _iSlot);
		Msg.m_pData = _pData;
		Msg.m_DataSize = _Size;
		mint Answer = 0;
		const std::vector<std::string> l =
			ConsoleOf([&] { Answer = CSkeletonAnimated::OnClientMessage(_pObj, &Client, Msg, _bTaken); });
		return std::make_pair(Answer, l);
	};
	const std::string Head = "CSkeletonAnimated::OnClientMessage() - ";
	bool bTaken = true;
	CSkelAnimStateQuery Query;
	Query.m_pAnimState = &State;
	Query.m_Time = 0.0f;
	Query.m_pMatrix = &Mat;
	const int Size = int(sizeof(Query));

	auto r = Run(pCopy, nullptr, 0, 0, bTaken);
	EXPECT_FALSE(bTaken);
	EXPECT_EQ(r.second, std::vector<std::string>{Head + "Invalid data pointer (_Msg.m_pData == NULL)."});
	r = Run(nullptr, &Query, Size, 0, bTaken);
	EXPECT_FALSE(bTaken);
	EXPECT_EQ(r.second, std::vector<std::string>{Head + "Invalid object pointer (_pObj == NULL)."});
	Query.m_pAnimState = nullptr;
	r = Run(pCopy, &Query, Size, 0, bTaken);
	EXPECT_TRUE(bTaken);
	EXPECT_EQ(r.first, 0);
	EXPECT_EQ(r.second, std::vector<std::string>{Head + "Invalid data pointer (pAnimState == NULL)."});
	Query.m_pAnimState = &State;
	Query.m_pMatrix = nullptr;
	r = Run(pCopy, &Query, Size, 0, bTaken);
	EXPECT_EQ(r.second, std::vector<std::string>{Head + "Invalid data pointer (pMatrix == NULL)."});
	Query.m_pMatrix = &Mat;
	r = Run(pCopy, &Query, Size, 3, bTaken);
	EXPECT_EQ(r.second,
		std::vector<std::string>{Head + "Invalid model index 3 (iObj " + std::to_string(pCopy->m_iObject) + ")."});

	// A model without a skeleton answers 1; with one the slot gets a sized instance.
	CTimedModel* pModel = TimedModel("HomingModel");
	ASSERT_TRUE(pModel);
	r = Run(pCopy, &Query, Size, 0, bTaken);
	EXPECT_EQ(r.first, 1);
	EXPECT_TRUE(r.second.empty());
	EXPECT_FALSE(pCopy->m_lspClientObj[0] && dynamic_cast<CXR_SkeletonInstance*>(pCopy->m_lspClientObj[0].Get()));
	pModel->m_spSkeleton = new CXR_Skeleton;
	pModel->m_spSkeleton->m_lNodes.SetLen(3);
	pCopy->m_lspClientObj[1] = nullptr;
	r = Run(pCopy, &Query, Size, 0, bTaken);
	EXPECT_EQ(r.first, 0); // slot 0 holds the effect model's client data, not an instance
	pCopy->m_iModel[1] = pCopy->m_iModel[0];
	r = Run(pCopy, &Query, Size, 1, bTaken);
	EXPECT_EQ(r.first, 1);
	CXR_SkeletonInstance* pInst = dynamic_cast<CXR_SkeletonInstance*>(pCopy->m_lspClientObj[1].Get());
	ASSERT_TRUE(pInst);
	EXPECT_EQ(pInst->m_nBoneTransform, 3);
	EXPECT_EQ(State.m_pSkeletonInst, pInst);
	// An empty model slot answers 0.
	pCopy->m_iModel[2] = 0;
	r = Run(pCopy, &Query, Size, 2, bTaken);
	EXPECT_EQ(r.first, 0);
}

TEST_F(ProjectileHoming, TheAnimationKeyAsksTheGameObject)
{
	// A game mode of the game's own resolves the name to its animation handle: a slot of
	// the animation list is the handle itself; an animation file takes the next slot of
	// the mode's file table (256 a slot) and keeps it, plus the sequence.
	CWObject* pGame = NewObject("QuorvelSurvival");
	ASSERT_TRUE(pGame);
	m_spServer->Object_SetTarget(pGame->m_iObject, "__GAMECONTROL__");
	EXPECT_EQ(Make("Projectile_HomingSkelAnim", {{"ANIMATION", "ANIMLIST:44"}})->m_Data[7], 44);
	EXPECT_EQ(Make("Projectile_HomingSkelAnim", {{"ANIMATION", "Spin:3"}})->m_Data[7], 256 + 3);
	EXPECT_EQ(Make("Projectile_HomingSkelAnim", {{"ANIMATION", "Spin:5"}})->m_Data[7], 256 + 5);
}
