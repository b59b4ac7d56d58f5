// The bouncing projectiles: bounce counts, absorbing objects, the mirror of a bounce,
// the shard's fade, the bomb's fuse and the physics-moved bounce projectile with its
// save record.
#include "ProjectileTestSupport.h"

#include "TestEngine.h"
#include "WrittenBytes.h"

#include <cmath>

using namespace NGameClassesTest;

// An extended model whose moving-spawn duration is half a second.
class CWObject_TestSpawnling : public CWObject_Ext_Model
{
	MRTC_DECLARE_WOBJECT;

public:
	void OnCreate() override
	{
		// The base runs first, so its own set-up cannot undo the duration assigned below.
		CWObject_Ext_Model::OnCreate();
		m_MovingSpawnDuration = 0.5f;
	}
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestSpawnling, CWObject_Ext_Model);

namespace
{
class ProjectileBouncer : public ProjectileWorld
{
public:
	// Every trace hits _iHit with the normal against the flight.
	void HitAlways(const int* _piHit)
	{
		// The pointer is captured, not the number behind it, so a test can change the target
		// between ticks. The integer must live as long as traces are made.
		g_fnTestTrace = [_piHit](const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CCollisionInfo& _Info) {
			// For a flight along +x this gives (-1, 0, 0), so every hit is head-on and an elastic
			// bounce sends the projectile straight back.
			CVec3Dfp32 n = _p0 - _p1;
			n.Normalize();
			// The time 0.5 and the point halfway along the segment describe the same contact.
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
	// Each tick makes one trace and so one hit. The count goes from 2 to 1 to 0, and only a hit
	// that finds it at 0 sets off the explosion.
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
	// -1 means no limit, and it is not counted down. The 20 ticks below bring a hit each, and the
	// one TestThing counted afterwards is still that of the first projectile.
	EXPECT_EQ(pFree->m_BouncesLeft, -1);
	Tick(20);
	EXPECT_FALSE(Destroyed(pFree->m_iObject));
	EXPECT_EQ(CountOf("CWObject_TestThing"), 1);
}

TEST_F(ProjectileBouncer, AbsorbingCharactersExplodesOnACharacterAndBouncesOffWalls)
{
	int iWall = Target(OBJECT_FLAGS_WORLD)->m_iObject;
	const int iChar = Target(OBJECT_FLAGS_CHARACTER)->m_iObject;
	// The trace reads this variable through its address, so the assignment further down turns wall
	// hits into character hits in mid-flight.
	int iHit = iWall;
	HitAlways(&iHit);
	CWObject_Projectile_Bouncer* pObj =
		Bouncer({{"VELOCITY", "10"}, {"ABSORBINGOBJECTS", "CHARACTERS"}, {"EXPLOSION", "TestThing"}});
	EXPECT_EQ(pObj->m_AbsorbingObjects, 0x20);
	// Three hits on the wall only bounce, because the world is not in the absorbing mask.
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
		// The order of the table decides, not the order in the string. NOTCHARACTERS clears the
		// 0x20 that CHARACTERS set, which leaves 0. ALL comes after it and fills the mask again,
		// so ALL+NOTCHARACTERS is 0xFFFF and not 0xFFDF.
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
	// Set directly, replacing the velocity from the key. (6, 0, -8) has length 10, so the
	// direction is (0.6, 0, -0.8).
	m_spServer->Object_SetVelocity(pObj->m_iObject, CVec3Dfp32(6.0f, 0.0f, -8.0f));
	CCollisionInfo Info = TestHit(pFloor->m_iObject, 0.5f, CVec3Dfp32(0.0f, 0.0f, 1.0f));
	// False means that the flight goes on, here after a bounce. True would report an impact.
	EXPECT_FALSE(pObj->OnImpactCheck(&Info));
	EXPECT_NEAR(pObj->m_PhysVelocity.k[0], 6.0f, 1e-4f);
	EXPECT_NEAR(pObj->m_PhysVelocity.k[2], 8.0f, 1e-4f);
	// Both vectors have length 1, so a dot product of 1 means that the object's x axis has been
	// turned into the new direction of flight.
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
	// The floor is made the owner, so the same contact that bounced the other projectiles must now
	// be passed over.
	pOwned->m_iOwner = int16(pFloor->m_iObject);
	EXPECT_FALSE(pOwned->OnImpactCheck(&Info));
	EXPECT_EQ(pOwned->m_BouncesLeft, -1);
	// No object has the index 999, so the lookup finds nothing and the contact is dropped.
	CCollisionInfo Nothing = TestHit(999, 0.5f, CVec3Dfp32(0.0f, 0.0f, 1.0f));
	EXPECT_FALSE(pObj->OnImpactCheck(&Nothing));
}

TEST_F(ProjectileBouncer, TheShardFadesOverItsDuration)
{
	struct
	{
		int m_Age;
		// The fade is 255 - age x 255 / 20 in integers. Age 10: 2550 / 20 = 127, leaving 128. Age
		// 19: 4845 / 20 = 242, leaving 13. From age 20 on it stays at 0 and does not go negative.
		int m_Fade;
	} lCases[] = {{0, 255}, {10, 128}, {19, 13}, {20, 0}, {30, 0}};
	for (const auto& c : lCases)
		EXPECT_EQ(CWObject_Projectile_Shard::Fade(c.m_Age, 20), c.m_Fade) << c.m_Age;
	// A duration of 0 gives 0 at once instead of a division by zero.
	EXPECT_EQ(CWObject_Projectile_Shard::Fade(5, 0), 0);

	CWObject_Projectile_Shard* pShard = Now(MakeAs<CWObject_Projectile_Shard>("Projectile_Shard", {{"DURATION", "1"}}));
	ASSERT_TRUE(pShard);
	EXPECT_EQ(pShard->m_iAnim2, 255);
	for (const fp32 a : pShard->m_lSpin)
	{
		EXPECT_LE(a, 0.1f);
		// The step is 0.2 / 255, so 254 steps below 0.1 is about -0.0992. The spin can go either
		// way, within nearly the same limits.
		EXPECT_GE(a, 0.1f - 254.0f * 0.0007843137f - 1e-6f);
	}
	Tick(10);
	// The fade runs one tick behind: after 10 ticks it is worked out for age 9, 255 - 2295 / 20 =
	// 255 - 114 = 141. One second is 20 ticks.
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
	// At age 0 nothing is drawn at all, neither the sparks nor the bomb's own model.
	pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, &Engine);
	EXPECT_TRUE(Engine.m_lModels.empty());
	// One tick later (0.05 s) the bomb and its sparks.
	Client.m_GameTick = 1;
	// Creation at tick 0 and game tick 1 make the age 0.05 s, just past the limit of 0.04 s.
	pCopy->m_CreationGameTick = 0.0f;
	pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, &Engine);
	// The bomb is drawn first and the sparks second. The checks below rely on this order.
	ASSERT_EQ(Engine.m_lModels.size(), 2u);
	EXPECT_EQ(Engine.m_lModels[1].m_pModel, m_spMapData->GetResource_Model(iSparks));
	// The difference of the two positions is where the fuse sits relative to the bomb: 1 unit back
	// along x and 5 units up.
	const CVec3Dfp32 d = Engine.m_lModels[1].m_Pos.GetRow(3) - Engine.m_lModels[0].m_Pos.GetRow(3);
	EXPECT_NEAR(d.k[0], -1.0f, 1e-4f);
	EXPECT_NEAR(d.k[2], 5.0f, 1e-4f);
}

TEST_F(ProjectileBouncer, TheBounceProjectileSticksHeadOnAndGoesOnANonPhysicsObject)
{
	CWObject_WeaponsTarget* pModel = Target(OBJECT_FLAGS_PHYSMODEL);
	CWObject_WeaponsTarget* pThing = Target(OBJECT_FLAGS_PHYSOBJECT);
	// Delivers a contact as the collision message and returns the projectile's answer. In this
	// test 1 means that it took the hit by sticking or bouncing, 0 that it ignored it, and 2 that
	// it is gone.
	auto Hit = [&](CWObject_Projectile_Bounce* _p, int _iHit, const CVec3Dfp32& _N) {
		CCollisionInfo Info = TestHit(_iHit, 0.5f, _N);
		return int(Send(_p->m_iObject, OBJSYSMSG_COLLISION, _iHit, 0, -1, &Info, int(sizeof(Info))));
	};
	CWObject_Projectile_Bounce* pHead = Now(MakeAs<CWObject_Projectile_Bounce>("Projectile_Bounce", {{"VELOCITY", "10"}}));
	ASSERT_TRUE(pHead);
	// The flight is along +x and the normal is (-1, 0, 0), so |d . N| is 1, the most head-on hit
	// there can be.
	EXPECT_EQ(Hit(pHead, pModel->m_iObject, CVec3Dfp32(-1.0f, 0.0f, 0.0f)), 1);
	EXPECT_EQ(pHead->m_bStuck, 1);
	EXPECT_TRUE(pHead->m_ClientFlags & PROJECTILE_CLIENTFLAGS_STOPPED);
	EXPECT_EQ(pHead->m_MoveParam[1], 0.0f);
	Tick();
	EXPECT_EQ(pHead->m_PhysVelocity.Length(), 0.0f);
	// Once stuck it takes no further hits, so the same contact now gets 0.
	EXPECT_EQ(Hit(pHead, pModel->m_iObject, CVec3Dfp32(-1.0f, 0.0f, 0.0f)), 0);

	// A glancing hit (|d . N| = 0.6 below 0.7) reflects and counts.
	CWObject_Projectile_Bounce* pGlance =
		MakeAs<CWObject_Projectile_Bounce>("Projectile_Bounce", {{"VELOCITY", "10"}, {"NUMBOUNCE", "3"}, {"BOUNCE_ANGLE", "0.7"}});
	// The speed is 10 and the part along the normal is 6, which makes the 0.6 that stays below
	// BOUNCE_ANGLE.
	m_spServer->Object_SetVelocity(pGlance->m_iObject, CVec3Dfp32(8.0f, 0.0f, -6.0f));
	EXPECT_EQ(Hit(pGlance, pModel->m_iObject, CVec3Dfp32(0.0f, 0.0f, 1.0f)), 1);
	EXPECT_NEAR(pGlance->m_PhysVelocity.k[2], 6.0f, 1e-4f);
	EXPECT_EQ(pGlance->m_BouncesLeft, 2);
	EXPECT_EQ(pGlance->m_bStuck, 0);

	CWObject_Projectile_Bounce* pGone = MakeAs<CWObject_Projectile_Bounce>("Projectile_Bounce", {{"VELOCITY", "10"}});
	// The target has the physics object flag but not the physics model flag, and that is enough
	// for the projectile to be destroyed instead of sticking, although the hit is head-on.
	EXPECT_EQ(Hit(pGone, pThing->m_iObject, CVec3Dfp32(-1.0f, 0.0f, 0.0f)), 2);
	EXPECT_TRUE(Destroyed(pGone->m_iObject));
}

TEST_F(ProjectileBouncer, TheBounceSaveAppendsTheBouncesLeftAndReadsBack)
{
	CWObject_Projectile_Bounce* pObj =
		MakeAs<CWObject_Projectile_Bounce>("Projectile_Bounce", {{"NUMBOUNCE", "-2"}, {"DURATION", "2"}});
	const std::vector<uint8> Bytes =
		NTestSupport::WrittenBytes([&](CCFile* _pFile) { pObj->OnSave(_pFile, m_spMapData); });
	// The qualified call skips the override and writes only the base part, so the difference in
	// length is exactly what the bounce projectile adds.
	const std::vector<uint8> Base =
		NTestSupport::WrittenBytes([&](CCFile* _pFile) { pObj->CWObject_Model::OnSave(_pFile, m_spMapData); });
	ASSERT_EQ(Bytes.size(), Base.size() + 2);
	// -2 as a 16-bit integer is 0xFFFE, stored with the low byte first.
	EXPECT_EQ(std::vector<uint8>(Bytes.end() - 2, Bytes.end()), (std::vector<uint8>{0xFE, 0xFF}));

	CWObject_Projectile_Bounce* pBack = MakeAs<CWObject_Projectile_Bounce>("Projectile_Bounce");
	CReadFile In(Bytes);
	pBack->OnLoad(In.Get(), m_spMapData);
	EXPECT_EQ(pBack->m_BouncesLeft, -2);
	// One byte less cuts the count in half. The base part is still complete, so the exception
	// comes from reading the count itself.
	std::vector<uint8> Short(Bytes.begin(), Bytes.end() - 1);
	CReadFile Cut(Short);
	CWObject_Projectile_Bounce* pCut = MakeAs<CWObject_Projectile_Bounce>("Projectile_Bounce");
	EXPECT_THROW(pCut->OnLoad(Cut.Get(), m_spMapData), CCException);
	// Still the default: the member is not touched when the read of the count fails.
	EXPECT_EQ(pCut->m_BouncesLeft, -1);
	// Every shorter record is refused with an exception, never read past its end.
	for (size_t n = 0; n < Bytes.size(); n++)
	{
		CReadFile Part(std::vector<uint8>(Bytes.begin(), Bytes.begin() + std::ptrdiff_t(n)));
		CWObject_Projectile_Bounce* pPart = MakeAs<CWObject_Projectile_Bounce>("Projectile_Bounce");
		EXPECT_THROW(pPart->OnLoad(Part.Get(), m_spMapData), CCException) << n;
		// The object stays in the world half loaded, so it is flagged to be left out of the
		// refresh.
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
	// Filled with values that are not zero, to show that the handler replaces this row. Adding to
	// it would give (7, 7, 4).
	Acc.SetRow(3, CVec3Dfp32(7.0f, 7.0f, 7.0f));
	EXPECT_EQ(CWObject_Projectile_Bouncer::OnPhysicsEvent(pObj, nullptr, m_spServer, 0, 0.0f, 1.0f, &Acc, nullptr), 0);
	EXPECT_EQ(Acc.GetRow(3), CVec3Dfp32(0.0f, 0.0f, -3.0f));
	// An invalid contact ends the move without anything else.
	CCollisionInfo None;
	None.Clear();
	// The answer is 2, the same as for an explosion, but the bounce count stays at 1 and the
	// projectile is not destroyed.
	EXPECT_EQ(CWObject_Projectile_Bouncer::OnPhysicsEvent(pObj, nullptr, m_spServer, 2, 0.0f, 1.0f, nullptr, &None), 2);
	EXPECT_EQ(pObj->m_BouncesLeft, 1);
	// A wall: it bounces (0, the move goes on), then the next hit explodes it (2).
	CCollisionInfo Info = TestHit(pWall->m_iObject, 0.5f, CVec3Dfp32(-1.0f, 0.0f, 0.0f));
	// This contact uses up the single bounce. The identical contact sent again finds the count at
	// 0 and becomes the impact.
	EXPECT_EQ(CWObject_Projectile_Bouncer::OnPhysicsEvent(pObj, nullptr, m_spServer, 2, 0.0f, 1.0f, nullptr, &Info), 0);
	EXPECT_EQ(pObj->m_BouncesLeft, 0);
	EXPECT_EQ(CWObject_Projectile_Bouncer::OnPhysicsEvent(pObj, nullptr, m_spServer, 2, 0.0f, 1.0f, nullptr, &Info), 2);
	EXPECT_TRUE(Destroyed(pObj->m_iObject));
	EXPECT_EQ(CountOf("CWObject_TestThing"), 1);
}

TEST_F(ProjectileBouncer, TheShardDrawsItsModelsWhiteWithItsFadeAsAlpha)
{
	// MODEL1 is left out on purpose: the gap must be skipped without ending the list, so two
	// models are drawn.
	CWObject* pShard = Make("Projectile_Shard", {{"MODEL0", "Shard0"}, {"MODEL2", "Shard2"}});
	CWeaponsClient Client;
	CWObject_Client* pCopy = Copy(Client, pShard->m_iObject);
	ASSERT_TRUE(pCopy);
	// 100 is 0x64, which appears below in the top byte, with white (0xFFFFFF) under it.
	pCopy->m_iAnim2 = 100;
	NTestSupport::CTestEngine Engine;
	pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, &Engine);
	ASSERT_EQ(Engine.m_lModels.size(), 2u);
	for (const auto& Call : Engine.m_lModels)
		EXPECT_EQ(uint32(Call.m_AnimState.m_Data[0]), 0x64FFFFFFu);
	// Nothing while it waits to spawn.
	pCopy->m_ClientFlags |= EXTMODEL_CLIENTFLAGS_WAITSPAWN;
	pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, &Engine);
	// The engine's list is never emptied between the two calls, so an unchanged 2 means that the
	// second call drew nothing.
	EXPECT_EQ(Engine.m_lModels.size(), 2u);
}

TEST_F(ProjectileBouncer, KeysOfTheBounceEffects)
{
	CWObject_Projectile_Bouncer* pObj = Bouncer({{"BOUNCE_ALIGNMENTLIMIT", "0.25"}, {"BOUNCE_EFFECT", "Sparkle"},
		{"SPAWN_ON_BOUNCE", "Shardlet"}, {"BOUNCE_EFFECTOFFSET", "3"}, {"BOUNCE_DAMAGE", "7"},
		{"BOUNCE_IMPACTFORCE", "4"}, {"BOUNCE_SOUND", "Clink"}, {"BOUNCE_ELASTICITY_VF", "0.5"}});
	EXPECT_EQ(pObj->m_AlignmentLimit, 0.25f);
	EXPECT_STREQ(pObj->m_BounceEffect.Str(), "Sparkle");
	EXPECT_STREQ(pObj->m_SpawnOnBounce.Str(), "Shardlet");
	EXPECT_EQ(pObj->m_BounceEffectOffset, 3.0f);
	EXPECT_EQ(pObj->m_BounceDamage.m_Damage, 7);
	EXPECT_EQ(pObj->m_BounceImpactForce, 4.0f);
	EXPECT_EQ(pObj->m_iBounceSound, m_spMapData->GetResourceIndex_Sound("Clink"));
	// Guards the comparison above, which would also hold if both sides were 0.
	EXPECT_GT(pObj->m_iBounceSound, 0);
	EXPECT_EQ(pObj->m_ElasticityVF, 0.5f);

	// The template's spawn and effect classes and the bounce sound are included.
	const int nBefore = m_spMapData->GetNumResources();
	spCRegistry spTemplate = NWorldTest::Keys({{"SPAWN_ON_BOUNCE", "TestThing"}, {"BOUNCE_EFFECT", "WeaponsGame"},
		{"BOUNCE_SOUND", "Ting"}});
	CWObject_Projectile_Bouncer::OnIncludeTemplate(spTemplate, m_spMapData, m_spServer);
	const int nAfter = m_spMapData->GetNumResources();
	EXPECT_GE(nAfter, nBefore + 1);
	// Asking for a resource that is not there yet would add it and raise the count. An unchanged
	// count after these three lookups shows that the template had already brought them in.
	m_spMapData->GetResourceIndex_Sound("Ting");
	m_spMapData->GetResourceIndex_Class("TestThing");
	m_spMapData->GetResourceIndex_Class("WeaponsGame");
	EXPECT_EQ(m_spMapData->GetNumResources(), nAfter);
	// A missing template has to be accepted without a crash.
	CWObject_Projectile_Bouncer::OnIncludeTemplate(nullptr, m_spMapData, m_spServer);
}

TEST_F(ProjectileBouncer, ABounceSpawnsItsObjectShowsItsEffectAndHurts)
{
	CWObject_WeaponsTarget* pFloor = Target(OBJECT_FLAGS_WORLD);
	CWObject_WeaponsTarget* pOwner = Target();
	CWObject_Projectile_Bouncer* pObj = Bouncer({{"SPAWN_ON_BOUNCE", "TestSpawnling"}, {"BOUNCE_EFFECT", "TestThing"},
		{"BOUNCE_EFFECTOFFSET", "2"}, {"BOUNCE_DAMAGE", "7"}, {"BOUNCE_IMPACTFORCE", "10"}});
	pObj->m_iOwner = int16(pOwner->m_iObject);
	m_spServer->Object_SetVelocity(pObj->m_iObject, CVec3Dfp32(6.0f, 0.0f, -8.0f));
	const CVec3Dfp32 P(30.0f, 40.0f, 0.0f);
	CCollisionInfo Info = TestHit(pFloor->m_iObject, 0.5f, CVec3Dfp32(0.0f, 0.0f, 1.0f), P);
	// Cleared so that the check further down can see the bounce set it.
	Info.m_bIsValid = 0;
	// Marks where new objects begin, so the search below looks only at what this bounce creates.
	const size_t nObjects = m_spServer->m_lspObjects.size();
	EXPECT_FALSE(pObj->OnImpactCheck(&Info));
	// The spawn at the point, the owner's, with its moving-spawn duration of 0.5 s.
	CWObject_Ext_Model* pSpawn = nullptr;
	CWObject* pEffect = nullptr;
	for (size_t i = nObjects; i < m_spServer->m_lspObjects.size(); i++)
	{
		CWObject* p = m_spServer->m_lspObjects[i];
		if (!p)
			continue;
		// Compares the exact class name, which makes the static cast below valid.
		if (CStr(p->MRTC_ClassName()) == "CWObject_TestSpawnling")
			pSpawn = static_cast<CWObject_Ext_Model*>(p);
		else if (CStr(p->MRTC_ClassName()) == "CWObject_TestThing")
			pEffect = p;
	}
	ASSERT_TRUE(pSpawn);
	EXPECT_EQ(pSpawn->m_LinkedPos.GetRow(3), P);
	EXPECT_EQ(pSpawn->m_iOwner, pOwner->m_iObject);
	EXPECT_EQ(pSpawn->m_Duration, 10);
	EXPECT_EQ(pSpawn->m_iAnim2, 10);
	// The effect off the surface by the offset, its axis x along the normal; the record
	// is marked valid for it.
	ASSERT_TRUE(pEffect);
	// Unlike the spawned object, the effect gets no owner.
	EXPECT_EQ(pEffect->m_iOwner, 0);
	// The point (30, 40, 0) moved by the offset of 2 along the normal (0, 0, 1) gives (30, 40, 2).
	EXPECT_NEAR((pEffect->m_LinkedPos.GetRow(3) - CVec3Dfp32(30.0f, 40.0f, 2.0f)).Length(), 0.0f, 1e-4f);
	EXPECT_NEAR(pEffect->m_LinkedPos.GetRow(0).k[2], 1.0f, 1e-5f);
	EXPECT_NEAR(pEffect->m_LinkedPos.GetRow(1).k[1], 1.0f, 1e-5f);
	EXPECT_EQ(Info.m_bIsValid, 1);
	// The damage from the owner, with a force of d x (d . N) x 10 = (0.6, 0, -0.8) x -8.
	ASSERT_EQ(pFloor->m_lDamage.size(), 1u);
	EXPECT_EQ(pFloor->m_lDamage[0].m_Damage, 7);
	// The direction (0.6, 0, -0.8) times -8 is (-4.8, 0, 6.4): the force points away from the
	// flight, back out of the floor.
	EXPECT_NEAR(pFloor->m_lDamage[0].m_Force.k[0], -4.8f, 1e-4f);
	EXPECT_NEAR(pFloor->m_lDamage[0].m_Force.k[2], 6.4f, 1e-4f);

	// A wall's normal along world y: the effect's axis y is taken from world x; a touch
	// too soft (0.1 or less against the surface) shows no effect.
	const int nThings = CountOf("CWObject_TestThing");
	// The velocity is set again before each contact, because the bounce before has changed it.
	// Here the flight goes straight into the wall, which is well above the limit.
	m_spServer->Object_SetVelocity(pObj->m_iObject, CVec3Dfp32(0.0f, -5.0f, 0.0f));
	CCollisionInfo Wall = TestHit(pFloor->m_iObject, 0.5f, CVec3Dfp32(0.0f, 1.0f, 0.0f), P);
	pObj->OnImpactCheck(&Wall);
	ASSERT_EQ(CountOf("CWObject_TestThing"), nThings + 1);
	// A grazing flight: only 0.05 of the velocity goes into the surface, so the count of effects
	// stays the same.
	m_spServer->Object_SetVelocity(pObj->m_iObject, CVec3Dfp32(10.0f, -0.05f, 0.0f));
	pObj->OnImpactCheck(&Wall);
	EXPECT_EQ(CountOf("CWObject_TestThing"), nThings + 1);
}

TEST_F(ProjectileBouncer, WithPhysicsPrimitivesTheWorldReflectsAndGravityIsLeftToIt)
{
	CWObject_WeaponsTarget* pWall = Target(OBJECT_FLAGS_WORLD);
	CWObject_Projectile_Bouncer* pObj =
		Bouncer({{"BOUNCE_FRICTION", "0.5"}, {"BOUNCE_ELASTICITY_VF", "0.5"}, {"GRAVITY", "2"}});
	// Set by hand to choose the branch for bodies with physics primitives. There the bouncer only
	// damps the velocity and does not mirror it.
	pObj->m_PhysState.m_nPrim = 1;
	// A wall (normal along x): the scale is 0 + 1 x 0.5; the tangent loses half.
	m_spServer->Object_SetVelocity(pObj->m_iObject, CVec3Dfp32(8.0f, 0.0f, -6.0f));
	CCollisionInfo Info = TestHit(pWall->m_iObject, 0.5f, CVec3Dfp32(-1.0f, 0.0f, 0.0f));
	EXPECT_FALSE(pObj->OnImpactCheck(&Info));
	// The part along the normal is 8 and is only scaled: 8 x 0.5 = 4, with its sign kept. The
	// tangent part is -6, halved by friction to -3 and scaled to -1.5.
	EXPECT_NEAR(pObj->m_PhysVelocity.k[0], 4.0f, 1e-4f);
	EXPECT_NEAR(pObj->m_PhysVelocity.k[2], -1.5f, 1e-4f);
	// A floor: scale 1.
	m_spServer->Object_SetVelocity(pObj->m_iObject, CVec3Dfp32(8.0f, 0.0f, -6.0f));
	CCollisionInfo Floor = TestHit(pWall->m_iObject, 0.5f, CVec3Dfp32(0.0f, 0.0f, 1.0f));
	pObj->OnImpactCheck(&Floor);
	// On the floor the tangent part is x: friction halves 8 to 4. The -6 along the normal stays as
	// it is, since the scale is 1.
	EXPECT_NEAR(pObj->m_PhysVelocity.k[0], 4.0f, 1e-4f);
	EXPECT_NEAR(pObj->m_PhysVelocity.k[2], -6.0f, 1e-4f);
	// The velocity step leaves it alone.
	pObj->UpdateVelocity();
	EXPECT_NEAR(pObj->m_PhysVelocity.k[2], -6.0f, 1e-4f);

	// Without primitives the gravity bends the flight down at the same speed.
	CWObject_Projectile_Bouncer* pFree = Bouncer({{"VELOCITY", "10"}, {"GRAVITY", "2"}});
	m_spServer->Object_SetVelocity(pFree->m_iObject, CVec3Dfp32(10.0f, 0.0f, 0.0f));
	pFree->UpdateVelocity();
	// Gravity turns the direction but the speed is brought back to 10, so the projectile does not
	// accelerate as it falls.
	EXPECT_NEAR(pFree->m_PhysVelocity.Length(), 10.0f, 1e-4f);
	EXPECT_LT(pFree->m_PhysVelocity.k[2], -1.0f);
}

TEST_F(ProjectileBouncer, ADeadStopAndABounceAlongTheSideAxis)
{
	CWObject_WeaponsTarget* pFloor = Target(OBJECT_FLAGS_WORLD);
	// No elasticity and full friction: nothing is left of the velocity, the frame is kept.
	CWObject_Projectile_Bouncer* pDead = Bouncer({{"BOUNCE_FRICTION", "1"}, {"BOUNCE_ELASTICITY", "0"}});
	m_spServer->Object_SetVelocity(pDead->m_iObject, CVec3Dfp32(6.0f, 0.0f, -8.0f));
	// Kept as a copy, since the matrix itself may be changed by the bounce. With no velocity left
	// there is no direction to turn the x axis to, so the old axis must remain.
	const CVec3Dfp32 x = pDead->m_LinkedPos.GetRow(0);
	CCollisionInfo Floor = TestHit(pFloor->m_iObject, 0.5f, CVec3Dfp32(0.0f, 0.0f, 1.0f));
	pDead->OnImpactCheck(&Floor);
	EXPECT_EQ(pDead->m_PhysVelocity.Length(), 0.0f);
	EXPECT_EQ(pDead->m_LinkedPos.GetRow(0), x);
	// Thrown back along its own axis y: a sound frame with axis x along the flight.
	CWObject_Projectile_Bouncer* pSide = Bouncer({});
	// After the bounce the flight is along +y, which is the object's old y axis. A cross product
	// of the two would be zero, so the frame needs another axis to build from.
	m_spServer->Object_SetVelocity(pSide->m_iObject, CVec3Dfp32(0.0f, -10.0f, 0.0f));
	CCollisionInfo Wall = TestHit(pFloor->m_iObject, 0.5f, CVec3Dfp32(0.0f, 1.0f, 0.0f));
	pSide->OnImpactCheck(&Wall);
	const CMat4Dfp32& M = pSide->m_LinkedPos;
	EXPECT_NEAR(M.GetRow(0).k[1], 1.0f, 1e-5f);
	// Unit length and right angles rule out a collapsed axis, which comparing x alone would not
	// show.
	EXPECT_NEAR(M.GetRow(1).Length(), 1.0f, 1e-4f);
	EXPECT_NEAR(M.GetRow(0).Dot(M.GetRow(1)), 0.0f, 1e-4f);
	EXPECT_NEAR(M.GetRow(1).Dot(M.GetRow(2)), 0.0f, 1e-4f);
}

TEST_F(ProjectileBouncer, ThePhysicsEventOfAPenetratingBouncerAndOthers)
{
	CWObject_WeaponsTarget* pWall = Target(OBJECT_FLAGS_WORLD);
	// With no bounces allowed, the first hit already counts as an impact.
	CWObject_Projectile_Bouncer* pObj = Bouncer({{"NUMBOUNCES", "0"}, {"FLAGS", "PENETRATING"}, {"DESTROYDELAY", "1"}});
	CCollisionInfo Info = TestHit(pWall->m_iObject, 0.5f, CVec3Dfp32(-1.0f, 0.0f, 0.0f));
	pObj->m_bDestroyPending = 0;
	EXPECT_EQ(CWObject_Projectile_Bouncer::OnPhysicsEvent(pObj, nullptr, m_spServer, 2, 0.0f, 1.0f, nullptr, &Info), 2);
	// The delay keeps it alive, and penetrating leaves nothing pending.
	EXPECT_EQ(pObj->m_bDestroyPending, 0);
	EXPECT_FALSE(Destroyed(pObj->m_iObject));
	// A missing record, and another event, go to the world object's handler.
	EXPECT_EQ(CWObject_Projectile_Bouncer::OnPhysicsEvent(pObj, nullptr, m_spServer, 2, 0.0f, 1.0f, nullptr, nullptr), 2);
	// Compared with the base handler's own result for the same arguments, so the test does not fix
	// what that result is.
	EXPECT_EQ(CWObject_Projectile_Bouncer::OnPhysicsEvent(pObj, nullptr, m_spServer, 5, 0.0f, 1.0f, nullptr, nullptr),
		CWObject::OnPhysicsEvent(pObj, nullptr, m_spServer, 5, 0.0f, 1.0f, nullptr, nullptr));
}

TEST_F(ProjectileBouncer, TheShardBouncesOffAllButItsOwner)
{
	CWObject_WeaponsTarget* pWall = Target(OBJECT_FLAGS_WORLD);
	CWObject_WeaponsTarget* pOwner = Target();
	CWObject_Projectile_Shard* pShard =
		Now(MakeAs<CWObject_Projectile_Shard>("Projectile_Shard", {{"NUMBOUNCES", "1"}, {"BOUNCE_EFFECT", "TestThing"}}));
	pShard->m_iOwner = int16(pOwner->m_iObject);
	m_spServer->Object_SetVelocity(pShard->m_iObject, CVec3Dfp32(6.0f, 0.0f, -8.0f));
	CCollisionInfo Owner = TestHit(pOwner->m_iObject, 0.5f, CVec3Dfp32(0.0f, 0.0f, 1.0f));
	CCollisionInfo Nothing = TestHit(999, 0.5f, CVec3Dfp32(0.0f, 0.0f, 1.0f));
	CCollisionInfo Floor = TestHit(pWall->m_iObject, 0.5f, CVec3Dfp32(0.0f, 0.0f, 1.0f));
	// The shard passes over its owner even though no EXCLUDEOWNER key is given.
	EXPECT_FALSE(pShard->OnImpactCheck(&Owner));
	EXPECT_FALSE(pShard->OnImpactCheck(&Nothing));
	// No contact record at all counts as an impact. None of these first three calls uses up the
	// single bounce, or the floor below would not reflect.
	EXPECT_TRUE(pShard->OnImpactCheck(nullptr));
	EXPECT_FALSE(pShard->OnImpactCheck(&Floor));
	EXPECT_NEAR(pShard->m_PhysVelocity.k[2], 8.0f, 1e-4f);
	EXPECT_EQ(pShard->m_BouncesLeft, 0);
	// No effect of its own; the next hit is an impact.
	EXPECT_EQ(CountOf("CWObject_TestThing"), 0);
	EXPECT_TRUE(pShard->OnImpactCheck(&Floor));
	// Destroyed: the tumble stops with the flight.
	pShard->m_ClientFlags |= CWO_CLIENTFLAGS_DESTROYED;
	// A full copy, because a reference would follow the shard and the comparison would always
	// hold.
	const CMat4Dfp32 Before = pShard->m_LinkedPos;
	const int16 Fade = pShard->m_iAnim2;
	Tick();
	EXPECT_EQ(pShard->m_LinkedPos.GetRow(0), Before.GetRow(0));
	EXPECT_EQ(pShard->m_iAnim2, Fade);
}

TEST_F(ProjectileBouncer, TheBounceProjectilesKeysAndWhatIsLeftWithoutBounces)
{
	CWObject_Projectile_Bounce* pObj = Now(MakeAs<CWObject_Projectile_Bounce>("Projectile_Bounce",
		{{"VELOCITY", "10"}, {"NUMBOUNCE", "1"}, {"SOUND_BOUNCE", "Boing"}, {"SOUND_STUCK", "Thud"},
			{"BOUNCE_ELASTICITY", "0.5"}, {"FLAGS", "PENETRATING"}}));
	ASSERT_TRUE(pObj);
	EXPECT_STREQ(pObj->m_BounceSound.Str(), "Boing");
	EXPECT_STREQ(pObj->m_StuckSound.Str(), "Thud");
	EXPECT_EQ(pObj->m_Elasticity, 0.5f);
	CWObject_WeaponsTarget* pModel = Target(OBJECT_FLAGS_PHYSMODEL);
	// Always strikes the same physics model; only the normal differs, and it decides between a
	// head-on and a glancing hit.
	auto Hit = [&](const CVec3Dfp32& _N) {
		CCollisionInfo Info = TestHit(pModel->m_iObject, 0.5f, _N);
		return int(Send(pObj->m_iObject, OBJSYSMSG_COLLISION, pModel->m_iObject, 0, -1, &Info, int(sizeof(Info))));
	};
	// Penetrating: a head-on hit neither sticks nor stops it.
	m_spServer->Object_SetVelocity(pObj->m_iObject, CVec3Dfp32(10.0f, 0.0f, 0.0f));
	// The hit is answered with 1 but uses no bounce: the single one is still there for the
	// glancing hit below.
	EXPECT_EQ(Hit(CVec3Dfp32(-1.0f, 0.0f, 0.0f)), 1);
	EXPECT_EQ(pObj->m_bStuck, 0);
	EXPECT_FALSE(pObj->m_ClientFlags & PROJECTILE_CLIENTFLAGS_STOPPED);
	// The last bounce used up: it flies no more, and hits are not taken.
	m_spServer->Object_SetVelocity(pObj->m_iObject, CVec3Dfp32(8.0f, 0.0f, -6.0f));
	EXPECT_EQ(Hit(CVec3Dfp32(0.0f, 0.0f, 1.0f)), 1);
	EXPECT_EQ(pObj->m_BouncesLeft, 0);
	// Mirrored and halved by the elasticity: -6 becomes 3.
	EXPECT_NEAR(pObj->m_PhysVelocity.k[2], 3.0f, 1e-4f);
	const CVec3Dfp32 Pos = pObj->m_LinkedPos.GetRow(3);
	Tick(2);
	EXPECT_EQ(pObj->m_LinkedPos.GetRow(3), Pos);
	EXPECT_EQ(Hit(CVec3Dfp32(0.0f, 0.0f, 1.0f)), 0);

	// Its template's sounds are included.
	spCRegistry spTemplate = NWorldTest::Keys({{"SOUND_BOUNCE", "Boing2"}, {"SOUND_STUCK", "Thud2"}});
	CWObject_Projectile_Bounce::OnIncludeTemplate(spTemplate, m_spMapData, m_spServer);
	// Counted after the template was included, so a sound it had missed would be added by the
	// lookups and change the number.
	const int n = m_spMapData->GetNumResources();
	m_spMapData->GetResourceIndex_Sound("Boing2");
	m_spMapData->GetResourceIndex_Sound("Thud2");
	EXPECT_EQ(m_spMapData->GetNumResources(), n);
	CWObject_Projectile_Bounce::OnIncludeTemplate(nullptr, m_spMapData, m_spServer);
}
