// The instant projectile: the beam of a miss, the owner's run shortening it, the
// 16-bit beam field and a hit that leaves only its explosion.
#include "ProjectileTestSupport.h"

#include "TestEngine.h"
#include "WObj_Weapons/WObj_ProjectileInstant.h"

#include <cstring>

using namespace NGameClassesTest;

// Fires instant projectiles at a scripted world and checks the beam they leave behind. The
// subclass replaces the line trace with the test support's, so a test decides through
// g_fnTestTrace what the shot hits; with no hook set the shot misses. The whole shot happens while
// the object is spawned, so owner, velocity and hook have to be in place before Shot is called,
// and the results are read without a tick. The beam length is read from m_iAnim1 in tenths of a
// unit.
class CWObject_TestInstant : public CWObject_Projectile_Instant
{
	MRTC_DECLARE_WOBJECT;

public:
	// The int and the two bools are dropped, so whatever the shot asks for with them cannot change
	// the hit or miss a test has scripted.
	bool TraceLine(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CCollisionInfo* _pInfo, int, bool, bool) override
	{
		return TestTrace(_p0, _p1, _pInfo);
	}
};
// Makes the class known to the runtime under its name, which is how Shot can create it from a
// string.
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestInstant, CWObject_Projectile_Instant);

namespace
{
class ProjectileInstant : public ProjectileWorld
{
public:
	CWObject_Projectile_Instant* Shot(std::initializer_list<std::pair<const char*, const char*>> _lKeys,
		const CSpawnParams* _pParams = nullptr)
	{
		return MakeAs<CWObject_Projectile_Instant>("TestInstant", _lKeys, _pParams);
	}
	// Makes a fresh owner and a fresh shot on each call, so several calls in one test do not add
	// up. The result is the beam length in tenths.
	int BeamWithOwnerVelocity(const CVec3Dfp32& _Vel)
	{
		CWObject_WeaponsTarget* pOwner = Target();
		// This has to come before the spawn: the beam is already measured when Shot returns, so a
		// velocity set later would not shorten it.
		m_spServer->Object_SetVelocity(pOwner->m_iObject, _Vel);
		CSpawnParams Params;
		Params.m_iCreator = pOwner->m_iObject;
		return Shot({{"VELOCITYOFFSETFACTOR", "2"}}, &Params)->m_iAnim1;
	}
};
} // namespace

TEST_F(ProjectileInstant, AMissEndsAtTheRangeAndHidesItsSurfaceModels)
{
	CWObject_Projectile_Instant* pObj = Shot({{"MODEL0", "Beam0"}, {"MODEL1", "Beam1"}, {"MODEL2", "Beam2"},
		{"ALIGNED_EXPLOSION", "MODEL0"}, {"REFLECT_EXPLOSION", "MODEL1"}, {"STARTOFFSET", "20"}});
	ASSERT_TRUE(pObj);
	ASSERT_EQ(g_lTestTraces.size(), 1u);
	EXPECT_NEAR(g_lTestTraces[0].second.k[0], 500.0f, 1e-3f);
	EXPECT_NEAR(pObj->m_LinkedPos.GetRow(3).k[0], 500.0f, 1e-3f);
	// A miss has no surface to align to or reflect from, so the two models named by the explosion
	// keys are cleared, while the third, which only lies along the beam, stays.
	EXPECT_EQ(pObj->m_iModel[0], 0);
	EXPECT_EQ(pObj->m_iModel[1], 0);
	EXPECT_EQ(pObj->m_iModel[2], Model("Beam2"));
	// The range of 500 units is 5000 tenths, and the start offset of 20 units takes 200 off the
	// near end. The end point itself does not move.
	EXPECT_EQ(pObj->m_iAnim1, 5000 - 200);
	const CVec3Dfp32 d = CWObject_Projectile_Instant::GetBeamDir(pObj);
	EXPECT_NEAR(d.k[0], 1.0f, 1e-6f);
	EXPECT_EQ(pObj->m_Data[3], 1);
	EXPECT_EQ(pObj->m_Data[4], 2);
	EXPECT_FALSE(Destroyed(pObj->m_iObject));
}

TEST_F(ProjectileInstant, TheOwnersRunAlongTheShotShortensTheBeam)
{
	// Forward 10 per tick, factor 2: 20 units (200 tenths) shorter.
	EXPECT_EQ(BeamWithOwnerVelocity(CVec3Dfp32(10.0f, 0.0f, 0.0f)), 4800);
	// A sideways part of half a tenth halves it; a tenth removes it.
	EXPECT_EQ(BeamWithOwnerVelocity(CVec3Dfp32(10.0f, 0.5f, 0.0f)), 4900);
	// The tenth is relative to the forward speed: 0.5 / 10 = 0.05 above kept 100 of the 200
	// tenths, and 1 / 10 = 0.1 keeps none, which leaves the full 5000.
	EXPECT_EQ(BeamWithOwnerVelocity(CVec3Dfp32(10.0f, 1.0f, 0.0f)), 5000);
	// Running away from the shot does not lengthen it.
	EXPECT_EQ(BeamWithOwnerVelocity(CVec3Dfp32(-10.0f, 0.0f, 0.0f)), 5000);
}

TEST_F(ProjectileInstant, TheBeamFieldHoldsAtMost32767Tenths)
{
	// Fractions of a tenth are cut, so 12.34 gives 123. Without the upper limit 4000 units would
	// be 40000 tenths, which wraps to -25536 in 16 bits. The last case gives -1e10 tenths, beyond
	// even a 32-bit int, so the limit has to act before the conversion to an integer.
	struct
	{
		fp32 m_Length;
		int m_Tenths;
	} lCases[] = {{3276.6f, 32766}, {3276.75f, 32767}, {4000.0f, 32767}, {12.34f, 123}, {-5.0f, -50}, {-1e9f, -32768}};
	for (const auto& c : lCases)
		EXPECT_EQ(CWObject_Projectile_Instant::BeamTenths(c.m_Length), c.m_Tenths) << c.m_Length;
}

TEST_F(ProjectileInstant, AHitWithoutDestroyDelayLeavesOnlyTheExplosion)
{
	CWObject_WeaponsTarget* pWall = Target(OBJECT_FLAGS_WORLD, CVec3Dfp32(100.0f, 0.0f, 0.0f));
	g_fnTestTrace = [&](const CVec3Dfp32&, const CVec3Dfp32&, CCollisionInfo& _Info) {
		// The fraction and the point must agree: 0.2 of the 500 range is the 100 units at which
		// the wall stands.
		_Info = TestHit(pWall->m_iObject, 0.2f, CVec3Dfp32(-1.0f, 0.0f, 0.0f), CVec3Dfp32(100.0f, 0.0f, 0.0f));
		return true;
	};
	CWObject_Projectile_Instant* pObj = Shot({{"EXPLOSION", "TestThing"}, {"MOVEOUT", "3"}});
	EXPECT_TRUE(Destroyed(pObj->m_iObject));
	EXPECT_EQ(CountOf("CWObject_TestThing"), 1);
	// The beam ends on the surface, 100 units or 1000 tenths away. The move-out of 3 shifts only
	// the object, to 100 - 3 = 97, and is not taken off the beam.
	EXPECT_EQ(pObj->m_iAnim1, 1000);
	// Placed on the surface, moved out along the normal, axis x along it.
	EXPECT_NEAR(pObj->m_LinkedPos.GetRow(3).k[0], 97.0f, 1e-4f);
	EXPECT_NEAR(pObj->m_LinkedPos.GetRow(0).k[0], -1.0f, 1e-5f);

	// With a delay it stays for it.
	CWObject_Projectile_Instant* pStays = Shot({{"EXPLOSION", "TestThing"}, {"DESTROYDELAY", "0.5"}});
	EXPECT_FALSE(Destroyed(pStays->m_iObject));
	EXPECT_EQ(pStays->m_bDestroyPending, 1);
}

TEST_F(ProjectileInstant, TheRenderAlignsReflectsOrLaysModelsAlongTheBeam)
{
	CWObject_WeaponsTarget* pWall = Target(OBJECT_FLAGS_WORLD, CVec3Dfp32(100.0f, 0.0f, 0.0f));
	// The beam comes in along (0.6, 0.8, 0) onto a wall whose normal is (-1, 0, 0).
	g_fnTestTrace = [&](const CVec3Dfp32&, const CVec3Dfp32&, CCollisionInfo& _Info) {
		// The point lies off the x axis the shot is fired along, and the expected beam direction
		// follows from it: (60, 80, 0) / 100 = (0.6, 0.8, 0).
		_Info = TestHit(pWall->m_iObject, 0.2f, CVec3Dfp32(-1.0f, 0.0f, 0.0f), CVec3Dfp32(60.0f, 80.0f, 0.0f));
		return true;
	};
	// The destroy delay keeps the object after the hit, so that there is still something to copy
	// to the client and render.
	CWObject_Projectile_Instant* pObj = Shot({{"MODEL0", "Spark0"}, {"MODEL1", "Spark1"}, {"MODEL2", "Spark2"},
		{"ALIGNED_EXPLOSION", "MODEL0"}, {"REFLECT_EXPLOSION", "MODEL1"}, {"DESTROYDELAY", "1"}});
	CWeaponsClient Client;
	CWObject_Client* pCopy = Copy(Client, pObj->m_iObject);
	ASSERT_TRUE(pCopy);
	NTestSupport::CTestEngine Engine;
	pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, &Engine);
	ASSERT_EQ(Engine.m_lModels.size(), 3u);
	const CVec3Dfp32 Beam(0.6f, 0.8f, 0.0f);
	EXPECT_NEAR(Engine.m_lModels[0].m_Pos.GetRow(0).k[0], -1.0f, 1e-5f); // along the normal
	// Mirroring the beam d on the normal n is d - 2(d.n)n. Here d.n = -0.6, so (0.6, 0.8, 0) + 1.2
	// x (-1, 0, 0) = (-0.6, 0.8, 0).
	EXPECT_NEAR(Engine.m_lModels[1].m_Pos.GetRow(0).Dot(CVec3Dfp32(-0.6f, 0.8f, 0.0f)), 1.0f, 1e-5f);
	EXPECT_NEAR(Engine.m_lModels[2].m_Pos.GetRow(0).Dot(Beam), 1.0f, 1e-5f);
	for (const auto& Call : Engine.m_lModels)
		EXPECT_TRUE(Call.m_Pos.GetRow(3).AlmostEqual(CVec3Dfp32(60.0f, 80.0f, 0.0f), 1e-4f));
}
