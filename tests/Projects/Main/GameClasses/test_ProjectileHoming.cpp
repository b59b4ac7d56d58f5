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
// The client's pose query: an animation state and matrix at time 0, asked with _Param0.
struct CPoseAsk
{
	CXR_AnimStateRec m_State;
	CMat4Dfp32 m_Mat;
	CSkelAnimStateQuery m_Query;
	CWObject_Message m_Msg;
	explicit CPoseAsk(int _Param0) : m_Msg(OBJMSG_EXTMODEL_GETANIMSTATE, _Param0)
	{
		m_Mat.Unit();
		m_Query.m_pAnimState = &m_State;
		m_Query.m_Time = 0.0f;
		m_Query.m_pMatrix = &m_Mat;
		m_Msg.m_pData = &m_Query;
		m_Msg.m_DataSize = int(sizeof(m_Query));
	}
	CPoseAsk(const CPoseAsk&) = delete;
	CPoseAsk& operator=(const CPoseAsk&) = delete;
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

TEST_F(ProjectileHoming, KeysOfNoiseTargetsAndFade)
{
	CWObject_Projectile_Homing* pObj = Homing({{"HOMING_VELONOISEH", "3"}, {"HOMING_STARTFADE", "0.5"}});
	EXPECT_EQ(pObj->m_NoiseH, 3.0f);
	EXPECT_EQ(pObj->m_NoiseV, 3.0f);
	EXPECT_EQ(pObj->m_StartFade, 10);
	// The names apply in their table's order, whatever order they are written in.
	const struct
	{
		const char* m_pNames;
		uint32 m_Mask;
	} lMasks[] = {{"CHARACTERS", 0x20u}, {"WORLD", 0x7u}, {"ALL", 0xFFFFFFFFu}, {"NOTCHARACTERS ALL", 0xFFFFFFDFu},
		{"NOTCHARACTERS+WORLD+CHARACTERS", 0x7u}, {"Bogus", 0u}};
	for (const auto& m : lMasks)
		EXPECT_EQ(Homing({{"HOMING_TARGETOBJECTS", m.m_pNames}})->m_TargetObjects, m.m_Mask) << m.m_pNames;
	// A named target is taken at once; a name nothing has leaves it without one.
	CWObject_WeaponsTarget* pT = Aim(CVec3Dfp32(0.0f, 500.0f, 0.0f));
	m_spServer->Object_SetName(pT->m_iObject, "PREY");
	CWObject_Projectile_Homing* pNamed = Homing({{"HOMING_TARGETOBJECT", "prey"}});
	EXPECT_EQ(pNamed->m_TargetMode, 2);
	EXPECT_EQ(pNamed->m_TargetGUID, m_spServer->Object_GetGUID(pT->m_iObject));
	EXPECT_EQ(Homing({{"HOMING_TARGETOBJECT", "nobody"}})->m_TargetMode, 0);
}

TEST_F(ProjectileHoming, TheLaunchTargetsTheGivenObjectOrWhatLiesAhead)
{
	CWObject_WeaponsTarget* pGiven = Aim(CVec3Dfp32(0.0f, 500.0f, 0.0f));
	CWObject_WeaponsTarget* pAhead = Target(OBJECT_FLAGS_CHARACTER, CVec3Dfp32(800.0f, 0.0f, 0.0f));
	CWObject_WeaponsTarget* pCrate = Target(OBJECT_FLAGS_PHYSOBJECT, CVec3Dfp32(800.0f, 0.0f, 0.0f));
	auto Launch = [&](int _iTarget, const char* _pMask) {
		CSpawnParams Params;
		Params.m_iTarget = _iTarget;
		return MakeAs<CWObject_Projectile_Homing>("TestHoming", {{"HOMING_TARGETOBJECTS", _pMask}}, &Params);
	};
	CWObject_Projectile_Homing* pObj = Launch(pGiven->m_iObject, "CHARACTERS");
	EXPECT_EQ(pObj->m_TargetGUID, m_spServer->Object_GetGUID(pGiven->m_iObject));
	EXPECT_TRUE(g_lTestTraces.empty()); // nothing to look for
	// None given: the first object along the line of 2000 ahead, when its flags fit.
	int iHit = pAhead->m_iObject;
	g_fnTestTrace = [&](const CVec3Dfp32&, const CVec3Dfp32&, CCollisionInfo& _Info) {
		_Info = TestHit(iHit, 0.4f, CVec3Dfp32(-1.0f, 0.0f, 0.0f));
		return true;
	};
	pObj = Launch(0, "CHARACTERS");
	ASSERT_EQ(g_lTestTraces.size(), 1u);
	EXPECT_NEAR((g_lTestTraces[0].second - g_lTestTraces[0].first).Length(), 2000.0f, 1e-2f);
	EXPECT_EQ(pObj->m_TargetGUID, m_spServer->Object_GetGUID(pAhead->m_iObject));
	iHit = pCrate->m_iObject;
	EXPECT_EQ(Launch(0, "CHARACTERS")->m_TargetMode, 0);
	EXPECT_EQ(Launch(0, "WORLD+CHARACTERS")->m_TargetMode, 2);
	// Once targeted, another target is refused.
	EXPECT_EQ(Send(pObj->m_iObject, OBJMSG_PROJECTILE_SETTARGET, pCrate->m_iObject), 0);
	EXPECT_EQ(pObj->m_TargetGUID, m_spServer->Object_GetGUID(pAhead->m_iObject));
	// The destroy message ends it.
	EXPECT_EQ(Send(pObj->m_iObject, OBJMSG_DAMAGE_DESTROY), 1);
	EXPECT_TRUE(Destroyed(pObj->m_iObject));
}

TEST_F(ProjectileHoming, ABlockedAIIsMarkedDownNearAndSkippedFar)
{
	CWObject_Projectile_Homing* pObj = Homing({{"VELOCITY", "10"}, {"HOMING_AUTOSELECTTARGET", "1"}});
	// The line to a point with x > 0 is blocked.
	g_fnTestTrace = [&](const CVec3Dfp32&, const CVec3Dfp32& _p1, CCollisionInfo& _Info) {
		if (_p1.k[0] <= 0.0f)
			return false;
		_Info = TestHit(0, 0.5f, CVec3Dfp32(-1.0f, 0.0f, 0.0f));
		return true;
	};
	// Blocked beyond 500: never chosen, even alone and straight ahead.
	CWObject_WeaponsTarget* pFar = Aim(CVec3Dfp32(600.0f, 0.0f, 0.0f));
	CAI_WorldContext::Get(m_spServer)->RegisterAI(m_spServer, pFar->m_iObject);
	EXPECT_EQ(pObj->AutoSelectTarget(), 0);
	// Blocked within 500 ahead scores below a free one behind: at 300 ahead
	// -0.3 + 2 - (1 + 0.36) x 5 = -5.1, at 300 behind -0.3.
	CWObject_WeaponsTarget* pNear = Aim(CVec3Dfp32(300.0f, 0.0f, 0.0f));
	CAI_WorldContext::Get(m_spServer)->RegisterAI(m_spServer, pNear->m_iObject);
	EXPECT_EQ(pObj->AutoSelectTarget(), pNear->m_iObject);
	CWObject_WeaponsTarget* pBehind = Aim(CVec3Dfp32(-300.0f, 0.0f, 0.0f));
	CAI_WorldContext::Get(m_spServer)->RegisterAI(m_spServer, pBehind->m_iObject);
	EXPECT_EQ(pObj->AutoSelectTarget(), pBehind->m_iObject);
}

TEST_F(ProjectileHoming, AStartFadeEasesTheTurnIn)
{
	// The same launch with and without a fade of 1 s: the faded one turns less at first.
	fp32 lTurn[2] = {0.0f, 0.0f};
	for (int i = 0; i < 2; i++)
	{
		CWObject_WeaponsTarget* pT = Aim(CVec3Dfp32(0.0f, 500.0f, 0.0f));
		CWObject_Projectile_Homing* pObj = Homing({{"VELOCITY", "10"}, {"HOMING_MINVELOCITY", "10"},
			{"HOMING_MAXVELOCITY", "10"}, {"HOMING_ACCELERATION", "5"}, {"HOMING_STARTFADE", i ? "1" : "0"}});
		Send(pObj->m_iObject, OBJMSG_PROJECTILE_SETTARGET, pT->m_iObject);
		Tick(2);
		lTurn[i] = Dir(pObj).k[1];
		pObj->Destroy();
		pT->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_DEAD;
	}
	EXPECT_GT(lTurn[0], 0.1f);
	EXPECT_LT(lTurn[1], lTurn[0] * 0.5f);
}

TEST_F(ProjectileHoming, ATargetStraightBehindIsTurnedToWithTheContraHelp)
{
	for (const char* pHelp : {"0", "5"})
	{
		CWObject_WeaponsTarget* pT = Aim(CVec3Dfp32(-500.0f, 0.0f, 0.0f));
		CWObject_Projectile_Homing* pObj = Homing({{"VELOCITY", "10"}, {"HOMING_MINVELOCITY", "10"},
			{"HOMING_MAXVELOCITY", "10"}, {"HOMING_ACCELERATION", "5"}, {"HOMING_CONTRATURNHELP", pHelp}});
		Send(pObj->m_iObject, OBJMSG_PROJECTILE_SETTARGET, pT->m_iObject);
		Tick();
		// Without help the pull straight back only slows it on its line; with it the
		// projectile swings to the side (to the left, the cross of up and its heading).
		if (pHelp[0] == '0')
			EXPECT_NEAR(Dir(pObj).k[1], 0.0f, 1e-5f);
		else
			EXPECT_GT(Dir(pObj).k[1], 0.3f);
		pObj->Destroy();
		pT->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_DEAD;
	}
}

TEST_F(ProjectileHoming, ThePitchReductionAndAStraightUpFlight)
{
	// Within the pitch limit the climb is reduced.
	CWObject_WeaponsTarget* pT = Aim(CVec3Dfp32(800.0f, 0.0f, 600.0f));
	CWObject_Projectile_Homing* pObj = Homing({{"VELOCITY", "10"}, {"HOMING_MINVELOCITY", "10"},
		{"HOMING_MAXVELOCITY", "10"}, {"HOMING_MAXPITCH", "0.9"}, {"HOMING_PITCHREDUCTION", "0.5"}});
	Place(pObj, CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(0.8f, 0.0f, 0.6f));
	m_spServer->Object_SetVelocity(pObj->m_iObject, CVec3Dfp32(8.0f, 0.0f, 6.0f));
	Send(pObj->m_iObject, OBJMSG_PROJECTILE_SETTARGET, pT->m_iObject);
	Tick();
	EXPECT_NEAR(Dir(pObj).k[2], 0.3f, 1e-3f);
	EXPECT_NEAR(pObj->m_PhysVelocity.Length(), 10.0f, 1e-3f);
	pObj->Destroy();

	// Straight up with a limit of 0.5 and nothing to rescale sideways: the flight stays
	// a sound one, an orthonormal frame and a finite velocity.
	CWObject_WeaponsTarget* pUp = Aim(CVec3Dfp32(0.0f, 0.0f, 1500.0f));
	CWObject_Projectile_Homing* pClimb = Homing({{"VELOCITY", "10"}, {"HOMING_MINVELOCITY", "10"},
		{"HOMING_MAXVELOCITY", "10"}, {"HOMING_MAXPITCH", "0.5"}});
	Place(pClimb, CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(0.0f, 0.0f, 1.0f));
	m_spServer->Object_SetVelocity(pClimb->m_iObject, CVec3Dfp32(0.0f, 0.0f, 10.0f));
	Send(pClimb->m_iObject, OBJMSG_PROJECTILE_SETTARGET, pUp->m_iObject);
	Tick();
	const CMat4Dfp32& M = pClimb->m_LinkedPos;
	for (int r = 0; r < 3; r++)
	{
		EXPECT_NEAR(M.GetRow(r).Length(), 1.0f, 1e-3f) << r;
		for (int k = 0; k < 3; k++)
			EXPECT_TRUE(std::isfinite(M.k[r][k])) << r << " " << k;
	}
	EXPECT_NEAR(M.GetRow(0).Dot(M.GetRow(2)), 0.0f, 1e-3f);
	for (int k = 0; k < 3; k++)
		EXPECT_TRUE(std::isfinite(pClimb->m_PhysVelocity.k[k])) << k;
}

TEST_F(ProjectileHoming, BankingRollsIntoTheTurnWithinItsMaximum)
{
	// The steering step alone (the tracer's step after it sets the frame upright again).
	struct CAccess : CWObject_Projectile_Homing
	{
		using CWObject_Projectile_Homing::Home;
	};
	bool (CWObject_Projectile_Homing::*pfnHome)(const CVec3Dfp32&) = &CAccess::Home;
	CWObject_WeaponsTarget* pT = Aim(CVec3Dfp32(0.0f, 300.0f, 0.0f));
	for (const char* pMax : {"0.4", "0.9"})
	{
		CWObject_Projectile_Homing* pObj = Homing({{"VELOCITY", "10"}, {"HOMING_MINVELOCITY", "10"},
			{"HOMING_MAXVELOCITY", "10"}, {"HOMING_ACCELERATION", "8"}, {"HOMING_BANKING", "1"},
			{"HOMING_MAXBANKING", pMax}});
		EXPECT_EQ(pObj->m_bBankingOn, 1);
		m_spServer->Object_SetVelocity(pObj->m_iObject, CVec3Dfp32(10.0f, 0.0f, 0.0f));
		Send(pObj->m_iObject, OBJMSG_PROJECTILE_SETTARGET, pT->m_iObject);
		EXPECT_TRUE((pObj->*pfnHome)(CVec3Dfp32(10.0f, 0.0f, 0.0f)));
		// A turn to the left rolls the up axis into it, as far as the maximum lets it;
		// the frame stays orthonormal.
		const CMat4Dfp32& M = pObj->m_LinkedPos;
		const CVec3Dfp32 z = M.GetRow(2);
		EXPECT_GT(z.Dot(CVec3Dfp32(0.0f, 1.0f, 0.0f) - M.GetRow(0) * M.GetRow(0).k[1]), 0.05f) << pMax;
		EXPECT_NEAR(z.Length(), 1.0f, 1e-3f);
		EXPECT_NEAR(z.Dot(M.GetRow(0)), 0.0f, 1e-3f);
		const fp32 Max = fp32(atof(pMax));
		// The up axis stays about as upright as the maximum allows, sqrt(1 - Max^2), the
		// frame's re-orthonormalising aside.
		EXPECT_GE(z.k[2], std::sqrt(1.0f - Max * Max) - 0.05f) << pMax;
		pObj->Destroy();
	}
}

TEST_F(ProjectileHoming, NoSpeedAndStuckLeaveItWhereItIs)
{
	CWObject_WeaponsTarget* pT = Aim(CVec3Dfp32(0.0f, 300.0f, 0.0f));
	// No speed to steer: it stays still, its frame as it was.
	CWObject_Projectile_Homing* pStill = Homing({{"VELOCITY", "0"}, {"HOMING_VELOCITYDAMPING", "1"}});
	m_spServer->Object_SetVelocity(pStill->m_iObject, CVec3Dfp32(0.0f, 0.0f, 0.0f));
	Send(pStill->m_iObject, OBJMSG_PROJECTILE_SETTARGET, pT->m_iObject);
	const CMat4Dfp32 Before = pStill->m_LinkedPos;
	Tick();
	EXPECT_EQ(pStill->m_PhysVelocity.Length(), 0.0f);
	EXPECT_EQ(pStill->m_LinkedPos.GetRow(0).k[0], Before.GetRow(0).k[0]);
	// Stuck: no steering at all.
	CWObject_Projectile_Homing* pStuck = Standard();
	Send(pStuck->m_iObject, OBJMSG_PROJECTILE_SETTARGET, pT->m_iObject);
	pStuck->m_ClientFlags |= PROJECTILE_CLIENTFLAGS_STUCK;
	const CVec3Dfp32 Vel = pStuck->m_PhysVelocity;
	Tick(3);
	EXPECT_EQ(pStuck->m_bTurning, 0);
	EXPECT_NEAR(pStuck->m_LinkedPos.GetRow(0).k[0], 1.0f, 1e-6f);
	EXPECT_EQ(pStuck->m_PhysVelocity.k[1], Vel.k[1]);
}

TEST_F(ProjectileHoming, TheSkeletonAnimatedOneIncludesItsAnimationAndPosesOnTheClient)
{
	// The animation set before the ":" is precached with the template.
	spCRegistry spTemplate = NWorldTest::Keys({{"ANIMATION", "Flap:2"}});
	const int nBefore = m_spMapData->GetNumResources();
	CWObject_Projectile_HomingSkelAnim::OnIncludeTemplate(spTemplate, m_spMapData, m_spServer);
	EXPECT_EQ(m_spMapData->GetNumResources(), nBefore + 1);
	const int nAfter = m_spMapData->GetNumResources();
	m_spMapData->GetResourceIndex_Anim("Flap");
	EXPECT_EQ(m_spMapData->GetNumResources(), nAfter);

	// The pose query is the skeleton's; any other message the homing projectile's.
	CWObject* pObj = Make("Projectile_HomingSkelAnim", {{"MODEL", "HomingModel"}});
	ASSERT_TRUE(pObj);
	CWeaponsClient Client;
	CWObject_Client* pCopy = Copy(Client, pObj->m_iObject);
	ASSERT_TRUE(pCopy);
	ASSERT_TRUE(TimedModel("HomingModel"));
	CPoseAsk Ask(0);
	CWObject_Message& Pose = Ask.m_Msg;
	EXPECT_EQ(CWObject_Projectile_HomingSkelAnim::OnClientMessage(pCopy, &Client, Pose), 1);
	bool bTaken = true;
	const CWObject_Message Other(0x2345, 1, 2);
	EXPECT_EQ(CSkeletonAnimated::OnClientMessage(pCopy, &Client, Other, bTaken), 0);
	EXPECT_FALSE(bTaken);
	EXPECT_EQ(CWObject_Projectile_HomingSkelAnim::OnClientMessage(pCopy, &Client, Other),
		CWObject_Projectile_Homing::OnClientMessage(pCopy, &Client, Other));
}

TEST_F(ProjectileHoming, TheClientPoseAsksTheGameForItsAnimation)
{
	// A client whose game object answers the animation query; the question is noted.
	class CGameClient : public CWeaponsClient
	{
	public:
		std::vector<std::pair<int, int>> m_lAsked; // (message, param0) to the game object
		int Object_FindGameControl() override { return 9; }
		mint ClientMessage_SendToObject(const CWObject_Message& _Msg, int _iObj) override
		{
			if (_iObj == 9)
				m_lAsked.emplace_back(_Msg.m_Msg, _Msg.m_Param0);
			return 0;
		}
	};
	CWObject* pObj = Make("Projectile_HomingSkelAnim", {{"MODEL", "HomingModel"}});
	ASSERT_TRUE(pObj);
	CGameClient Client;
	CWObject_Client* pCopy = Copy(Client, pObj->m_iObject);
	ASSERT_TRUE(pCopy);
	CTimedModel* pModel = TimedModel("HomingModel");
	ASSERT_TRUE(pModel);
	pModel->m_spSkeleton = new CXR_Skeleton;
	pModel->m_spSkeleton->m_lNodes.SetLen(2);
	pCopy->m_iModel[1] = pCopy->m_iModel[0];
	pCopy->m_Data[7] = 263;
	CPoseAsk Ask(1);
	CWObject_Message& Pose = Ask.m_Msg;
	bool bTaken = false;
	EXPECT_EQ(CSkeletonAnimated::OnClientMessage(pCopy, &Client, Pose, bTaken), 1);
	EXPECT_TRUE(bTaken);
	EXPECT_EQ(Client.m_lAsked, (std::vector<std::pair<int, int>>{{OBJMSG_HOMING_GETANIM, 263}}));
}
