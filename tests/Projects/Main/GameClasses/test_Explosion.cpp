// The explosion: its camera shake (players in the sphere, physics objects in the small
// cube, nothing for an incomplete shake), its light words and its duration when a
// projectile hits a character.
#include "ProjectileTestSupport.h"

#include "WObj_Weapons/WObj_Explosion.h"

using namespace NGameClassesTest;

// An explosion with a moving-spawn duration of 0.5 s (10 ticks).
class CWObject_TestMovingExplosion : public CWObject_Explosion
{
	MRTC_DECLARE_WOBJECT;

public:
	void OnCreate() override
	{
		// The base runs first, so nothing it sets up can replace the half second written after it.
		CWObject_Explosion::OnCreate();
		m_MovingSpawnDuration = 0.5f;
	}
};
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestMovingExplosion, CWObject_Explosion);

namespace
{
class Explosion : public ProjectileWorld
{
public:
	CWObject_WeaponsTarget* Player(const CVec3Dfp32& _Pos, int _Flags = OBJECT_FLAGS_PLAYER)
	{
		CWObject_WeaponsTarget* p = Target(_Flags, _Pos);
		W()->m_liPlayers.push_back(p->m_iObject);
		return p;
	}
	// Takes a new explosion through its set-up by hand: each key in the order given, then the key
	// finishing, then the instance start. No position is passed. The shake goes out during these
	// calls, so the tests read the messages at once without a tick. The result is null if the
	// object is of another class.
	CWObject_Explosion* Boom(std::initializer_list<std::pair<const char*, const char*>> _lKeys)
	{
		CWObject* pObj = NewObject("Explosion");
		spCRegistry spKeys = NWorldTest::Keys(_lKeys);
		for (int i = 0; i < spKeys->GetNumChildren(); i++)
			pObj->OnEvalKey(spKeys->GetChild(i));
		pObj->OnFinishEvalKeys();
		pObj->OnInitInstance_Args(nullptr, 0);
		return dynamic_cast<CWObject_Explosion*>(pObj);
	}
	// Counts what the target has received since it was made, so a second explosion adds to the
	// same number.
	static int Shakes(const CWObject_WeaponsTarget* _p) { return _p->Count(OBJMSG_CHAR_SHAKECAMERA); }
};
} // namespace

TEST_F(Explosion, AWideShakeReachesPlayersWithinItsRangeOnly)
{
	// The two players stand 1 unit inside and 1 unit outside the range of 300. The physics object
	// is far closer, at 10 units, yet gets nothing because a shake this wide is for players only.
	CWObject_WeaponsTarget* pNear = Player(CVec3Dfp32(0.0f, 299.0f, 0.0f));
	CWObject_WeaponsTarget* pFar = Player(CVec3Dfp32(301.0f, 0.0f, 0.0f));
	CWObject_WeaponsTarget* pPhys = Target(OBJECT_FLAGS_PHYSOBJECT, CVec3Dfp32(10.0f, 0.0f, 0.0f));
	Boom({{"CAMERASHAKE", "300,2,1,10"}});
	// Asserted, not just expected: back() below needs at least one message in the list.
	ASSERT_EQ(Shakes(pNear), 1);
	EXPECT_EQ(Shakes(pFar), 0);
	EXPECT_EQ(Shakes(pPhys), 0);
	const CWObject_Message& Msg = pNear->m_lMessages.back();
	EXPECT_EQ(Msg.m_Param0, 1);
	EXPECT_EQ(Msg.m_Param1, 0);
	// Four floats of 4 bytes each make the 16 bytes.
	EXPECT_EQ(Msg.m_DataSize, 16);
}

TEST_F(Explosion, ASmallShakeReachesPhysicsObjectsInTheCube)
{
	// (90, 90, 90) is in the cube of 100 though 156 units away; (0, 0, 150) is not.
	CWObject_WeaponsTarget* pCorner = Target(OBJECT_FLAGS_PHYSOBJECT, CVec3Dfp32(90.0f, 90.0f, 90.0f));
	CWObject_WeaponsTarget* pAbove = Target(OBJECT_FLAGS_PHYSOBJECT, CVec3Dfp32(0.0f, 0.0f, 150.0f));
	CWObject_WeaponsTarget* pStatic = Target(OBJECT_FLAGS_STATIC, CVec3Dfp32(10.0f, 0.0f, 0.0f));
	// Carries both flags and is within both the sphere and the cube, so it shows that a target
	// that qualifies twice is still shaken once.
	CWObject_WeaponsTarget* pPlayer = Player(CVec3Dfp32(0.0f, 50.0f, 0.0f), OBJECT_FLAGS_PLAYER | OBJECT_FLAGS_PHYSOBJECT);
	Boom({{"CAMERASHAKE_RANGE", "100"}, {"CAMERASHAKE_MAGNITUDE", "1"}, {"CAMERASHAKE_DURATION", "1"},
		{"CAMERASHAKE_SPEED", "1"}});
	EXPECT_EQ(Shakes(pCorner), 1);
	EXPECT_EQ(Shakes(pAbove), 0);
	EXPECT_EQ(Shakes(pStatic), 0);
	EXPECT_EQ(Shakes(pPlayer), 1);
}

TEST_F(Explosion, AShakeWithAZeroValueIsNotSent)
{
	CWObject_WeaponsTarget* pNear = Player(CVec3Dfp32(0.0f, 10.0f, 0.0f));
	// The first four strings zero one field each. The last leaves the fourth field out, and on a
	// fresh explosion that counts as incomplete too.
	for (const char* pShake : {"0,2,1,10", "300,0,1,10", "300,2,0,10", "300,2,1,0", "300,2,1"})
		Boom({{"CAMERASHAKE", pShake}});
	EXPECT_EQ(Shakes(pNear), 0);
	// Missing fields keep their values; the record carries the four in order.
	std::vector<fp32> lRecord;
	// Set only after the five silent explosions. The floats are copied while the message is
	// handled, so the test does not depend on the sender's buffer afterwards.
	pNear->m_fnHandler = [&](const CWObject_Message& _Msg) -> mint {
		if (_Msg.m_Msg == OBJMSG_CHAR_SHAKECAMERA && _Msg.m_pData && _Msg.m_DataSize == 16)
		{
			const fp32* p = static_cast<const fp32*>(_Msg.m_pData);
			lRecord.assign(p, p + 4);
		}
		return 0;
	};
	// The order matters: the speed is set to 10 first, and the three-field string then fills only
	// the first three values, which gives 300, 2, 1, 10.
	Boom({{"CAMERASHAKE_SPEED", "10"}, {"CAMERASHAKE", "300,2,1"}});
	ASSERT_EQ(Shakes(pNear), 1);
	EXPECT_EQ(lRecord, (std::vector<fp32>{300.0f, 2.0f, 1.0f, 10.0f}));
}

TEST_F(Explosion, LightRadiusWallMarkAndColourWords)
{
	CWObject_Explosion* p = Boom({{"RADIUS", "1.0"}, {"WALLMARK", "3"}, {"LIGHTCOLOR", "0xFF112233"}});
	// Radius 1.0 gives 255 (0xFF) in the low bits, and wall mark 3 sits from bit 16 up, as
	// 0x30000.
	EXPECT_EQ(uint32(p->m_Data[4]), 0x000300FFu);
	// The colour is stored with all its bits inverted: 0xFF112233 becomes 0x00EEDDCC.
	EXPECT_EQ(uint32(p->m_Data[5]), ~0xFF112233u);
	struct
	{
		fp32 m_Radius;
		int m_Mark;
		// The radius is scaled by 255 and cut to an integer: 0.5 gives 127 (0x7F). It is not
		// limited to a byte: 2.0 gives 510 (0x1FE), which with mark 1 makes 0x101FE.
		uint32 m_Word;
	} lCases[] = {{0.5f, 0, 0x7F}, {2.0f, 1, 0x101FE}, {0.0f, 65535, 0xFFFF0000u}};
	for (const auto& c : lCases)
		EXPECT_EQ(uint32(CWObject_Explosion::PackLight(c.m_Radius, c.m_Mark)), c.m_Word) << c.m_Radius;
}

TEST_F(Explosion, AProjectileHitOnACharacterGivesItsMovingSpawnDuration)
{
	CWObject_WeaponsTarget* pChar = Target(OBJECT_FLAGS_CHARACTER, CVec3Dfp32(5.0f, 0.0f, 0.0f));
	CWObject_WeaponsTarget* pWall = Target(OBJECT_FLAGS_WORLD, CVec3Dfp32(5.0f, 0.0f, 0.0f));
	int iHit = pChar->m_iObject;
	// The trace captures iHit by reference, so assigning iHit later redirects the hits without
	// setting a new trace.
	g_fnTestTrace = [&](const CVec3Dfp32&, const CVec3Dfp32&, CCollisionInfo& _Info) {
		_Info = TestHit(iHit, 0.5f, CVec3Dfp32(-1.0f, 0.0f, 0.0f));
		return true;
	};
	Now(MakeAs<CWObject_Projectile_Tracer>("TestTracer", {{"VELOCITY", "10"}, {"EXPLOSION", "TestMovingExplosion"}}));
	Tick();
	iHit = pWall->m_iObject;
	Now(MakeAs<CWObject_Projectile_Tracer>("TestTracer", {{"VELOCITY", "10"}, {"EXPLOSION", "TestMovingExplosion"}}));
	Tick();
	std::vector<CWObject_Explosion*> lBooms;
	// Objects are walked in index order, so the character's explosion comes before the wall's. An
	// empty slot casts to null and is skipped.
	for (size_t i = 1; i < m_spServer->m_lspObjects.size(); i++)
		if (CWObject_Explosion* p = dynamic_cast<CWObject_Explosion*>(m_spServer->m_lspObjects[i].Get()))
			lBooms.push_back(p);
	ASSERT_EQ(lBooms.size(), 2u);
	EXPECT_EQ(lBooms[0]->m_Duration, 10);
	EXPECT_EQ(lBooms[0]->m_iAnim2, 10);
	// Same explosion class and same place, but the wall is no character, so the half second (10
	// ticks) is not applied.
	EXPECT_NE(lBooms[1]->m_Duration, 10);
}
