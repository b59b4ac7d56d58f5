// The bouncing projectiles: bounce counts, absorbing objects, the mirror of a bounce,
// the shard's fade, the bomb's fuse and the physics-moved bounce projectile with its
// save record.
#include "ProjectileTestSupport.h"

#include "TestEngine.h"
#include "WrittenBytes.h"

#include <cmath>

using namespace NGameClassesTest;

namespace
{
class ProjectileBouncer : public ProjectileWorld
{
public:
	// Every trace hits _iHit with the normal against the flight.
	void HitAlways(const int* _piHit)
	{
		g_fnTestTrace = [_piHit](const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CCollisionInfo& _Info) {
			CVec3Dfp32 n = _p0 - _p1;
			n.Normalize();
			_Info = TestHit(*_piHit, 0.5f, n, (_p0 + _p1) * 0.5f);
			return true;
		};
	}
	CWObject_Projectile_Bouncer* Bouncer(std::initializer_list<std::pair<const char*, const char*>> _lKeys)
	{
		return Now(MakeAs<CWObject_Projectile_Bouncer>("TestBouncer", _lKeys));
	}
};
} // namespace

TEST_F(ProjectileBouncer, TwoBouncesThenTheThirdHitExplodes)
{
	int iWall = Target(OBJECT_FLAGS_WORLD)->m_iObject;
	HitAlways(&iWall);
	CWObject_Projectile_Bouncer* pObj = Bouncer({{"VELOCITY", "10"}, {"NUMBOUNCES", "2"}, {"EXPLOSION", "TestThing"}});
	Tick();
	EXPECT_EQ(pObj->m_BouncesLeft, 1);
	Tick();
	EXPECT_EQ(pObj->m_BouncesLeft, 0);
	EXPECT_FALSE(Destroyed(pObj->m_iObject));
	EXPECT_EQ(CountOf("CWObject_TestThing"), 0);
	Tick();
	EXPECT_TRUE(Destroyed(pObj->m_iObject));
	EXPECT_EQ(CountOf("CWObject_TestThing"), 1);

	// Unlimited by default: it never explodes by bouncing.
	CWObject_Projectile_Bouncer* pFree = Bouncer({{"VELOCITY", "10"}, {"EXPLOSION", "TestThing"}});
	EXPECT_EQ(pFree->m_BouncesLeft, -1);
	Tick(20);
	EXPECT_FALSE(Destroyed(pFree->m_iObject));
	EXPECT_EQ(CountOf("CWObject_TestThing"), 1);
}

TEST_F(ProjectileBouncer, AbsorbingCharactersExplodesOnACharacterAndBouncesOffWalls)
{
	int iWall = Target(OBJECT_FLAGS_WORLD)->m_iObject;
	const int iChar = Target(OBJECT_FLAGS_CHARACTER)->m_iObject;
	int iHit = iWall;
	HitAlways(&iHit);
	CWObject_Projectile_Bouncer* pObj =
		Bouncer({{"VELOCITY", "10"}, {"ABSORBINGOBJECTS", "CHARACTERS"}, {"EXPLOSION", "TestThing"}});
	EXPECT_EQ(pObj->m_AbsorbingObjects, 0x20);
	Tick(3);
	EXPECT_FALSE(Destroyed(pObj->m_iObject));
	iHit = iChar;
	Tick();
	EXPECT_TRUE(Destroyed(pObj->m_iObject));
	EXPECT_EQ(CountOf("CWObject_TestThing"), 1);
	(void)iWall;

	// The name table, applied in its order.
	struct
	{
		const char* m_pValue;
		int m_Mask;
	} lCases[] = {{"TRIGGERS", 0x400}, {"WORLD", 0x7}, {"ALL", 0xFFFF}, {"CHARACTERS+NOTCHARACTERS", 0},
		{"ALL+NOTCHARACTERS", 0xFFFF}, {"WORLD+CHARACTERS", 0x27}};
	for (const auto& c : lCases)
		EXPECT_EQ(CWObject_Projectile_Bouncer::TranslateAbsorbing(c.m_pValue), c.m_Mask) << c.m_pValue;
}

TEST_F(ProjectileBouncer, AnElasticFrictionlessBounceMirrorsAndKeepsTheSpeed)
{
	CWObject_WeaponsTarget* pFloor = Target(OBJECT_FLAGS_WORLD);
	CWObject_Projectile_Bouncer* pObj = Bouncer({{"VELOCITY", "10"}});
	m_spServer->Object_SetVelocity(pObj->m_iObject, CVec3Dfp32(6.0f, 0.0f, -8.0f));
	CCollisionInfo Info = TestHit(pFloor->m_iObject, 0.5f, CVec3Dfp32(0.0f, 0.0f, 1.0f));
	EXPECT_FALSE(pObj->OnImpactCheck(&Info));
	EXPECT_NEAR(pObj->m_PhysVelocity.k[0], 6.0f, 1e-4f);
	EXPECT_NEAR(pObj->m_PhysVelocity.k[2], 8.0f, 1e-4f);
	EXPECT_NEAR(pObj->m_LinkedPos.GetRow(0).Dot(CVec3Dfp32(0.6f, 0.0f, 0.8f)), 1.0f, 1e-4f);
	// Moved 1 unit out of the surface.
	EXPECT_NEAR(pObj->m_LinkedPos.GetRow(3).k[2], 1.0f, 1e-4f);

	// Friction 0.5 and elasticity 0.5 halve both parts.
	CWObject_Projectile_Bouncer* pSoft = Bouncer({{"BOUNCE_FRICTION", "0.5"}, {"BOUNCE_ELASTICITY", "0.5"}});
	m_spServer->Object_SetVelocity(pSoft->m_iObject, CVec3Dfp32(6.0f, 0.0f, -8.0f));
	pSoft->OnImpactCheck(&Info);
	EXPECT_NEAR(pSoft->m_PhysVelocity.k[0], 3.0f, 1e-4f);
	EXPECT_NEAR(pSoft->m_PhysVelocity.k[2], 4.0f, 1e-4f);
	EXPECT_EQ(pSoft->m_MoveParam[1], 0.5f);

	// The owner is ignored with "EXCLUDEOWNER"; a missing object too.
	CWObject_Projectile_Bouncer* pOwned = Bouncer({{"EXCLUDEOWNER", "1"}});
	pOwned->m_iOwner = int16(pFloor->m_iObject);
	EXPECT_FALSE(pOwned->OnImpactCheck(&Info));
	EXPECT_EQ(pOwned->m_BouncesLeft, -1);
	CCollisionInfo Nothing = TestHit(999, 0.5f, CVec3Dfp32(0.0f, 0.0f, 1.0f));
	EXPECT_FALSE(pObj->OnImpactCheck(&Nothing));
}

TEST_F(ProjectileBouncer, TheShardFadesOverItsDuration)
{
	struct
	{
		int m_Age;
		int m_Fade;
	} lCases[] = {{0, 255}, {10, 128}, {19, 13}, {20, 0}, {30, 0}};
	for (const auto& c : lCases)
		EXPECT_EQ(CWObject_Projectile_Shard::Fade(c.m_Age, 20), c.m_Fade) << c.m_Age;
	EXPECT_EQ(CWObject_Projectile_Shard::Fade(5, 0), 0);

	CWObject_Projectile_Shard* pShard = Now(MakeAs<CWObject_Projectile_Shard>("Projectile_Shard", {{"DURATION", "1"}}));
	ASSERT_TRUE(pShard);
	EXPECT_EQ(pShard->m_iAnim2, 255);
	for (const fp32 a : pShard->m_lSpin)
	{
		EXPECT_LE(a, 0.1f);
		EXPECT_GE(a, 0.1f - 254.0f * 0.0007843137f - 1e-6f);
	}
	Tick(10);
	EXPECT_EQ(pShard->m_iAnim2, 255 - (9 * 255) / 20);
	Tick(10);
	EXPECT_EQ(pShard->m_iAnim2, 255 - (19 * 255) / 20);
}

TEST_F(ProjectileBouncer, TheBombDrawsItsFuseOnlyAfterFourHundredthsOfASecond)
{
	EXPECT_FALSE(CWObject_Bomb::FuseVisible(0.0f));
	EXPECT_FALSE(CWObject_Bomb::FuseVisible(0.039f));
	EXPECT_TRUE(CWObject_Bomb::FuseVisible(0.04f));

	CWObject* pBomb = Make("Bomb", {{"MODEL", "BombModel"}});
	const int iSparks = Model("FuseSparks");
	CWeaponsClient Client;
	CWObject_Client* pCopy = Copy(Client, pBomb->m_iObject);
	NTestSupport::CTestEngine Engine;
	pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, &Engine);
	EXPECT_TRUE(Engine.m_lModels.empty());
	// One tick later (0.05 s) the bomb and its sparks.
	Client.m_GameTick = 1;
	pCopy->m_CreationGameTick = 0.0f;
	pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, &Engine);
	ASSERT_EQ(Engine.m_lModels.size(), 2u);
	EXPECT_EQ(Engine.m_lModels[1].m_pModel, m_spMapData->GetResource_Model(iSparks));
	const CVec3Dfp32 d = Engine.m_lModels[1].m_Pos.GetRow(3) - Engine.m_lModels[0].m_Pos.GetRow(3);
	EXPECT_NEAR(d.k[0], -1.0f, 1e-4f);
	EXPECT_NEAR(d.k[2], 5.0f, 1e-4f);
}

TEST_F(ProjectileBouncer, TheBounceProjectileSticksHeadOnAndGoesOnANonPhysicsObject)
{
	CWObject_WeaponsTarget* pModel = Target(OBJECT_FLAGS_PHYSMODEL);
	CWObject_WeaponsTarget* pThing = Target(OBJECT_FLAGS_PHYSOBJECT);
	auto Hit = [&](CWObject_Projectile_Bounce* _p, int _iHit, const CVec3Dfp32& _N) {
		CCollisionInfo Info = TestHit(_iHit, 0.5f, _N);
		return int(Send(_p->m_iObject, OBJSYSMSG_COLLISION, _iHit, 0, -1, &Info, int(sizeof(Info))));
	};
	CWObject_Projectile_Bounce* pHead = Now(MakeAs<CWObject_Projectile_Bounce>("Projectile_Bounce", {{"VELOCITY", "10"}}));
	ASSERT_TRUE(pHead);
	EXPECT_EQ(Hit(pHead, pModel->m_iObject, CVec3Dfp32(-1.0f, 0.0f, 0.0f)), 1);
	EXPECT_EQ(pHead->m_bStuck, 1);
	EXPECT_TRUE(pHead->m_ClientFlags & PROJECTILE_CLIENTFLAGS_STOPPED);
	EXPECT_EQ(pHead->m_MoveParam[1], 0.0f);
	Tick();
	EXPECT_EQ(pHead->m_PhysVelocity.Length(), 0.0f);
	EXPECT_EQ(Hit(pHead, pModel->m_iObject, CVec3Dfp32(-1.0f, 0.0f, 0.0f)), 0);

	// A glancing hit (|d . N| = 0.6 below 0.7) reflects and counts.
	CWObject_Projectile_Bounce* pGlance =
		MakeAs<CWObject_Projectile_Bounce>("Projectile_Bounce", {{"VELOCITY", "10"}, {"NUMBOUNCE", "3"}, {"BOUNCE_ANGLE", "0.7"}});
	m_spServer->Object_SetVelocity(pGlance->m_iObject, CVec3Dfp32(8.0f, 0.0f, -6.0f));
	EXPECT_EQ(Hit(pGlance, pModel->m_iObject, CVec3Dfp32(0.0f, 0.0f, 1.0f)), 1);
	EXPECT_NEAR(pGlance->m_PhysVelocity.k[2], 6.0f, 1e-4f);
	EXPECT_EQ(pGlance->m_BouncesLeft, 2);
	EXPECT_EQ(pGlance->m_bStuck, 0);

	CWObject_Projectile_Bounce* pGone = MakeAs<CWObject_Projectile_Bounce>("Projectile_Bounce", {{"VELOCITY", "10"}});
	EXPECT_EQ(Hit(pGone, pThing->m_iObject, CVec3Dfp32(-1.0f, 0.0f, 0.0f)), 2);
	EXPECT_TRUE(Destroyed(pGone->m_iObject));
}

TEST_F(ProjectileBouncer, TheBounceSaveAppendsTheBouncesLeftAndReadsBack)
{
	CWObject_Projectile_Bounce* pObj =
		MakeAs<CWObject_Projectile_Bounce>("Projectile_Bounce", {{"NUMBOUNCE", "-2"}, {"DURATION", "2"}});
	const std::vector<uint8> Bytes =
		NTestSupport::WrittenBytes([&](CCFile* _pFile) { pObj->OnSave(_pFile, m_spMapData); });
	const std::vector<uint8> Base =
		NTestSupport::WrittenBytes([&](CCFile* _pFile) { pObj->CWObject_Model::OnSave(_pFile, m_spMapData); });
	ASSERT_EQ(Bytes.size(), Base.size() + 2);
	EXPECT_EQ(std::vector<uint8>(Bytes.end() - 2, Bytes.end()), (std::vector<uint8>{0xFE, 0xFF}));

	CWObject_Projectile_Bounce* pBack = MakeAs<CWObject_Projectile_Bounce>("Projectile_Bounce");
	CReadFile In(Bytes);
	pBack->OnLoad(In.Get(), m_spMapData);
	EXPECT_EQ(pBack->m_BouncesLeft, -2);
	std::vector<uint8> Short(Bytes.begin(), Bytes.end() - 1);
	CReadFile Cut(Short);
	CWObject_Projectile_Bounce* pCut = MakeAs<CWObject_Projectile_Bounce>("Projectile_Bounce");
	EXPECT_THROW(pCut->OnLoad(Cut.Get(), m_spMapData), CCException);
	EXPECT_EQ(pCut->m_BouncesLeft, -1);
	// Every shorter record is refused with an exception, never read past its end.
	for (size_t n = 0; n < Bytes.size(); n++)
	{
		CReadFile Part(std::vector<uint8>(Bytes.begin(), Bytes.begin() + std::ptrdiff_t(n)));
		CWObject_Projectile_Bounce* pPart = MakeAs<CWObject_Projectile_Bounce>("Projectile_Bounce");
		EXPECT_THROW(pPart->OnLoad(Part.Get(), m_spMapData), CCException) << n;
		pPart->m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH;
	}
}

TEST_F(ProjectileBouncer, ThePhysicsEventsGiveGravityAndBounceOrExplode)
{
	CWObject_WeaponsTarget* pWall = Target(OBJECT_FLAGS_WORLD);
	CWObject_Projectile_Bouncer* pObj = Bouncer({{"VELOCITY", "10"}, {"GRAVITY", "3"}, {"NUMBOUNCES", "1"},
		{"EXPLOSION", "TestThing"}});
	CMat4Dfp32 Acc;
	Acc.Unit();
	Acc.SetRow(3, CVec3Dfp32(7.0f, 7.0f, 7.0f));
	EXPECT_EQ(CWObject_Projectile_Bouncer::OnPhysicsEvent(pObj, nullptr, m_spServer, 0, 0.0f, 1.0f, &Acc, nullptr), 0);
	EXPECT_EQ(Acc.GetRow(3), CVec3Dfp32(0.0f, 0.0f, -3.0f));
	// An invalid contact ends the move without anything else.
	CCollisionInfo None;
	None.Clear();
	EXPECT_EQ(CWObject_Projectile_Bouncer::OnPhysicsEvent(pObj, nullptr, m_spServer, 2, 0.0f, 1.0f, nullptr, &None), 2);
	EXPECT_EQ(pObj->m_BouncesLeft, 1);
	// A wall: it bounces (0, the move goes on), then the next hit explodes it (2).
	CCollisionInfo Info = TestHit(pWall->m_iObject, 0.5f, CVec3Dfp32(-1.0f, 0.0f, 0.0f));
	EXPECT_EQ(CWObject_Projectile_Bouncer::OnPhysicsEvent(pObj, nullptr, m_spServer, 2, 0.0f, 1.0f, nullptr, &Info), 0);
	EXPECT_EQ(pObj->m_BouncesLeft, 0);
	EXPECT_EQ(CWObject_Projectile_Bouncer::OnPhysicsEvent(pObj, nullptr, m_spServer, 2, 0.0f, 1.0f, nullptr, &Info), 2);
	EXPECT_TRUE(Destroyed(pObj->m_iObject));
	EXPECT_EQ(CountOf("CWObject_TestThing"), 1);
}

TEST_F(ProjectileBouncer, TheShardDrawsItsModelsWhiteWithItsFadeAsAlpha)
{
	CWObject* pShard = Make("Projectile_Shard", {{"MODEL0", "Shard0"}, {"MODEL2", "Shard2"}});
	CWeaponsClient Client;
	CWObject_Client* pCopy = Copy(Client, pShard->m_iObject);
	ASSERT_TRUE(pCopy);
	pCopy->m_iAnim2 = 100;
	NTestSupport::CTestEngine Engine;
	pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, &Engine);
	ASSERT_EQ(Engine.m_lModels.size(), 2u);
	for (const auto& Call : Engine.m_lModels)
		EXPECT_EQ(uint32(Call.m_AnimState.m_Data[0]), 0x64FFFFFFu);
	// Nothing while it waits to spawn.
	pCopy->m_ClientFlags |= EXTMODEL_CLIENTFLAGS_WAITSPAWN;
	pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, &Engine);
	EXPECT_EQ(Engine.m_lModels.size(), 2u);
}
