// The self-traced projectiles: the tracer's flight and impact, the arrow's launch,
// fall and node rendering, and the assisted projectile's steering.
#include "ProjectileTestSupport.h"

#include "TestEngine.h"
#include "XRAnimState.h"
#include "XRSkeleton.h"
#include "XRSurf.h"

#include <cmath>

using namespace NGameClassesTest;

namespace
{
// Flies tracers, arrows and assisted projectiles tick by tick against a scripted line trace and
// checks their velocity, matrix, flags and the damage they send. One fixture serves tracers and
// arrows, a second one the steering. A hit is scripted by setting g_fnTestTrace before the tick
// that should meet it, and g_lTestTraces shows which segments were traced; both are globals shared
// by all projectiles alive in a test. The client tests copy the server object to a client and call
// its render and refresh functions through the runtime class.
class ProjectileTracer : public ProjectileWorld
{
public:
	CWObject_Projectile_Tracer* Tracer(std::initializer_list<std::pair<const char*, const char*>> _lKeys)
	{
		// Projectiles that a test goes on to tick are passed through Now; those spawned without it
		// further down are only launched, rendered, refreshed, sent messages or read.
		return Now(MakeAs<CWObject_Projectile_Tracer>("TestTracer", _lKeys));
	}
};
} // namespace

TEST_F(ProjectileTracer, WithoutGravityItAdvancesItsSpeedEachTickAlongItsAxis)
{
	CWObject_Projectile_Tracer* pObj = Tracer({{"VELOCITY", "10"}});
	ASSERT_TRUE(pObj);
	for (int t = 1; t <= 4; t++)
	{
		Tick();
		EXPECT_NEAR(pObj->m_LinkedPos.GetRow(3).k[0], 10.0f * fp32(t), 1e-4f) << t;
		EXPECT_NEAR(pObj->m_LinkedPos.GetRow(3).k[1], 0.0f, 1e-5f);
		EXPECT_NEAR(pObj->m_LinkedPos.GetRow(3).k[2], 0.0f, 1e-5f);
	}
	// Each tick traced the segment it then flew.
	ASSERT_EQ(g_lTestTraces.size(), 4u);
	// Index 2 is the third tick, which starts where the second ended, at 20, and reaches 30.
	EXPECT_NEAR(g_lTestTraces[2].first.k[0], 20.0f, 1e-4f);
	EXPECT_NEAR(g_lTestTraces[2].second.k[0], 30.0f, 1e-4f);
}

TEST_F(ProjectileTracer, GravityBendsTheFlightAndTheAxisFollows)
{
	// "GRAVITY" 20 adds -1 per tick to z; the speed stays 10 along the bent direction.
	CWObject_Projectile_Tracer* pObj = Tracer({{"VELOCITY", "10"}, {"GRAVITY", "20"}});
	Tick();
	const CVec3Dfp32 v = pObj->m_PhysVelocity;
	// The bent velocity (10, 0, -1) would be about 10.05 long and is scaled back to 10, so gravity
	// turns a tracer without speeding it up.
	EXPECT_NEAR(v.Length(), 10.0f, 1e-3f);
	EXPECT_LT(v.k[2], 0.0f);
	CVec3Dfp32 d = CVec3Dfp32(10.0f, 0.0f, -1.0f);
	d.Normalize();
	EXPECT_NEAR(pObj->m_LinkedPos.GetRow(0).Dot(d), 1.0f, 1e-4f);
	// The axis alone does not fix the roll. The up axis has to stay close to world up, here about
	// 0.995, or the tracer would be drawn tilted or upside down.
	EXPECT_GT(pObj->m_LinkedPos.GetRow(2).k[2], 0.9f);
}

TEST_F(ProjectileTracer, AVanishingSurfaceRemovesItWithoutExplosionOrDamage)
{
	CWObject_WeaponsTarget* pWall = Target(OBJECT_FLAGS_WORLD, CVec3Dfp32(5.0f, 0.0f, 0.0f));
	CXW_Surface Surface;
	// Explosion and damage are both set on the projectile below, so that their absence can only
	// come from this surface flag.
	Surface.m_Flags = TRACER_SURFFLAGS_VANISH;
	g_fnTestTrace = [&](const CVec3Dfp32&, const CVec3Dfp32&, CCollisionInfo& _Info) {
		_Info = TestHit(pWall->m_iObject, 0.5f, CVec3Dfp32(-1.0f, 0.0f, 0.0f));
		_Info.m_pSurface = &Surface;
		return true;
	};
	CWObject_Projectile_Tracer* pObj = Tracer({{"VELOCITY", "10"}, {"EXPLOSION", "TestThing"}, {"DAMAGE", "20"}});
	Tick();
	EXPECT_TRUE(Destroyed(pObj->m_iObject));
	EXPECT_EQ(CountOf("CWObject_TestThing"), 0);
	EXPECT_TRUE(pWall->m_lDamage.empty());

	// The same hit on an ordinary surface explodes and stops it.
	g_fnTestTrace = [&](const CVec3Dfp32&, const CVec3Dfp32&, CCollisionInfo& _Info) {
		_Info = TestHit(pWall->m_iObject, 0.5f, CVec3Dfp32(-1.0f, 0.0f, 0.0f));
		return true;
	};
	CWObject_Projectile_Tracer* pOther = Tracer({{"VELOCITY", "10"}, {"EXPLOSION", "TestThing"}, {"DAMAGE", "20"}});
	Tick();
	EXPECT_TRUE(Destroyed(pOther->m_iObject));
	EXPECT_EQ(CountOf("CWObject_TestThing"), 1);
	EXPECT_EQ(pWall->m_lDamage.size(), 1u);
}

TEST_F(ProjectileTracer, APenetratingTracerExplodesOnEachHitAndFliesOn)
{
	CWObject_WeaponsTarget* pHit = Target(OBJECT_FLAGS_PHYSOBJECT);
	g_fnTestTrace = [&](const CVec3Dfp32&, const CVec3Dfp32&, CCollisionInfo& _Info) {
		_Info = TestHit(pHit->m_iObject, 0.5f, CVec3Dfp32(-1.0f, 0.0f, 0.0f));
		return true;
	};
	// The destroy delay is given on purpose: an ordinary tracer with the same delay has its
	// destruction pending after the first hit, as the second half shows, while this one must not.
	CWObject_Projectile_Tracer* pObj = Tracer({{"VELOCITY", "10"}, {"EXPLOSION", "TestThing"},
		{"FLAGS", "PENETRATING+NOATTACH"}, {"DESTROYDELAY", "1"}});
	for (int t = 1; t <= 3; t++)
	{
		Tick();
		EXPECT_FALSE(Destroyed(pObj->m_iObject)) << t;
		EXPECT_EQ(CountOf("CWObject_TestThing"), t);
		// Each hit puts it at half the segment; it keeps going.
		EXPECT_NEAR(pObj->m_LinkedPos.GetRow(3).k[0], 5.0f * fp32(t), 1e-4f);
		EXPECT_EQ(pObj->m_bDestroyPending, 0);
		EXPECT_FALSE(pObj->m_ClientFlags & PROJECTILE_CLIENTFLAGS_STOPPED);
	}
	// Without "PENETRATING" the first hit stops and sticks it.
	CWObject_Projectile_Tracer* pPlain = Tracer({{"VELOCITY", "10"}, {"DESTROYDELAY", "1"}});
	// The penetrating tracer is still flying and also hits during this tick, so the explosion
	// count is not looked at again.
	Tick();
	EXPECT_TRUE(pPlain->m_ClientFlags & PROJECTILE_CLIENTFLAGS_STOPPED);
	EXPECT_TRUE(pPlain->m_ClientFlags & PROJECTILE_CLIENTFLAGS_STUCK);
	EXPECT_EQ(pPlain->m_bDestroyPending, 1);
}

TEST_F(ProjectileTracer, TheArrowLaunchesByChargeAndFallsFourEachTick)
{
	// The launch speed runs linearly from the minimum to the maximum with the charge: 10 + 0.25 x
	// (30 - 10) = 15.
	struct
	{
		fp32 m_Charge;
		fp32 m_Speed;
	} lCases[] = {{0.0f, 10.0f}, {0.25f, 15.0f}, {1.0f, 30.0f}};
	for (const auto& c : lCases)
	{
		CWObject_Arrow* pArrow = MakeAs<CWObject_Arrow>("Arrow", {{"MINVELOCITY", "10"}, {"MAXVELOCITY", "30"}});
		ASSERT_TRUE(pArrow);
		EXPECT_EQ(pArrow->m_TraceObjectFlags, 39u);
		EXPECT_TRUE(pArrow->m_ClientFlags & ARROW_CLIENTFLAGS_HIGHPRECISION);
		const CArrowLaunch Rec = {c.m_Charge};
		EXPECT_EQ(pArrow->Launch(&Rec), 1);
		EXPECT_NEAR(pArrow->m_PhysVelocity.k[0], c.m_Speed, 1e-4f) << c.m_Charge;
	}
	// With equal limits the charge drops out, 20 + 0.5 x 0 = 20, so the flight below depends on
	// the fall alone.
	CWObject_Arrow* pArrow = Now(MakeAs<CWObject_Arrow>("Arrow", {{"MINVELOCITY", "20"}, {"MAXVELOCITY", "20"}}));
	const CArrowLaunch Rec = {0.5f};
	pArrow->Launch(&Rec);
	for (int t = 1; t <= 3; t++)
	{
		Tick();
		EXPECT_NEAR(pArrow->m_PhysVelocity.k[2], -4.0f * fp32(t), 1e-4f) << t;
		// Unlike the tracer, the arrow is not scaled back to its launch speed: the forward part
		// stays 20 while the fall adds up, so it gets faster.
		EXPECT_NEAR(pArrow->m_PhysVelocity.k[0], 20.0f, 1e-4f);
	}
	// Its axis follows the flight it had when the tick began.
	CVec3Dfp32 d = pArrow->m_PhysVelocity + CVec3Dfp32(0.0f, 0.0f, 4.0f);
	// After three ticks the velocity is (20, 0, -12), but the matrix was set from (20, 0, -8),
	// before that tick's fall was added. Comparing with the final velocity would be one tick
	// ahead.
	d.Normalize();
	EXPECT_NEAR(pArrow->m_LinkedPos.GetRow(0).Dot(d), 1.0f, 1e-4f);
}

TEST_F(ProjectileTracer, TheArrowRendersOnItsParentsNodeOrSaysWhatIsMissing)
{
	CWeaponsClient Client;
	CWObject_WeaponsTarget* pParent = Target();
	CWObject_Arrow* pArrow = MakeAs<CWObject_Arrow>("Arrow");
	Copy(Client, pParent->m_iObject);
	CWObject_Client* pCopy = Copy(Client, pArrow->m_iObject);
	ASSERT_TRUE(pCopy);
	pCopy->m_iObjectParent = int16(pParent->m_iObject);
	// The node of the parent that the arrow sits on. It is bone 2 in the instance built below, and
	// an instance with fewer bones cannot place the arrow.
	pCopy->m_Data[7] = 2;
	// This answer and the skeleton instance are static members, so they hold for all objects of
	// the class until they are set again, not just for this parent.
	CWObject_WeaponsTarget::ms_ClientAnimAnswer = 1;

	// The parent answers but the arrow has no model.
	pCopy->m_iModel[0] = 0;
	// The model is checked before the skeleton, so each step below supplies just the piece the
	// previous one lacked. These renders get no engine and must return before drawing.
	EXPECT_EQ(ConsoleOf([&] { pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, nullptr); }),
		std::vector<std::string>{"(CWObject_Arrow::OnClientRender) No model."});
	// A model, but no skeleton instance, then an instance without that node.
	pCopy->m_iModel[0] = int16(Model("ArrowModel"));
	EXPECT_EQ(ConsoleOf([&] { pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, nullptr); }),
		std::vector<std::string>{"(CWObject_Arrow::OnClientRender) No skeleton."});
	// An instance without bones is a different case from a null one, yet it has to end in the same
	// message, because node 2 does not exist in it.
	TPtr<CXR_SkeletonInstance> spInst = new CXR_SkeletonInstance;
	CWObject_WeaponsTarget::ms_spClientSkelInst = spInst;
	EXPECT_EQ(ConsoleOf([&] { pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, nullptr); }),
		std::vector<std::string>{"(CWObject_Arrow::OnClientRender) No skeleton."});
	// An instance with the node: the model at the arrow's local matrix on the node.
	TPtr<CXR_SkeletonInstance> spBones = new CXR_SkeletonInstance;
	spBones->Create(4);
	for (int i = 0; i < 4; i++)
	{
		spBones->m_pBoneTransform[i].Unit();
		// Spreading the bones 10 apart makes a wrong node visible: node 2 is at x = 20, and the
		// arrow's local (1, 2, 0) on it gives (21, 2, 0).
		spBones->m_pBoneTransform[i].SetRow(3, CVec3Dfp32(fp32(10 * i), 0.0f, 0.0f));
	}
	CWObject_WeaponsTarget::ms_spClientSkelInst = spBones;
	pCopy->m_Pos.Unit();
	pCopy->m_Pos.SetRow(3, CVec3Dfp32(1.0f, 2.0f, 0.0f));
	NTestSupport::CTestEngine Engine;
	EXPECT_TRUE(ConsoleOf([&] { pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, &Engine); }).empty());
	ASSERT_EQ(Engine.m_lModels.size(), 1u);
	EXPECT_TRUE(Engine.m_lModels[0].m_Pos.GetRow(3).AlmostEqual(CVec3Dfp32(21.0f, 2.0f, 0.0f), 1e-4f));
	// A parent that does not answer: the projectile render, silently.
	CWObject_WeaponsTarget::ms_ClientAnimAnswer = 0;
	EXPECT_TRUE(ConsoleOf([&] { pCopy->m_pRTC->m_pfnOnClientRender(pCopy, &Client, nullptr); }).empty());
}

// ---------------------------------------------------------------------------------
// Assist
// ---------------------------------------------------------------------------------
namespace
{
class ProjectileAssist : public ProjectileWorld
{
public:
	// A list passed in replaces the defaults as a whole and is not merged with them, so a test
	// that adds a key has to repeat the speed and the help value if it needs them.
	CWObject_Projectile_Assist* Assist(std::initializer_list<std::pair<const char*, const char*>> _lKeys = {
										   {"VELOCITY", "10"}, {"ASSIST_HELP", "1"}})
	{
		return Now(MakeAs<CWObject_Projectile_Assist>("TestAssist", _lKeys));
	}
	static CVec3Dfp32 Dir(const CWObject* _pObj)
	{
		// Normalises a copy, so asking for the heading leaves the projectile's speed untouched.
		CVec3Dfp32 d = _pObj->m_PhysVelocity;
		return d.Normalize();
	}
	void MoveTo(CWObject* _pObj, const CVec3Dfp32& _Pos) { Place(_pObj, _Pos); }
};
} // namespace

TEST_F(ProjectileAssist, ASecondTargetMessageChangesNothing)
{
	CWObject_Projectile_Assist* pObj = Assist();
	CWObject_WeaponsTarget* pA = Target(OBJECT_FLAGS_CHARACTER, CVec3Dfp32(500.0f, 0.0f, 0.0f));
	CWObject_WeaponsTarget* pB = Target(OBJECT_FLAGS_CHARACTER, CVec3Dfp32(0.0f, 500.0f, 0.0f));
	EXPECT_EQ(Send(pObj->m_iObject, OBJMSG_PROJECTILE_SETTARGET, pA->m_iObject), 1);
	EXPECT_EQ(Send(pObj->m_iObject, OBJMSG_PROJECTILE_SETTARGET, pB->m_iObject), 0);
	EXPECT_EQ(pObj->m_TargetMode, 2);
	// The target is held by its GUID and not by its object index, so the comparison goes through
	// the server.
	EXPECT_EQ(pObj->m_TargetGUID, m_spServer->Object_GetGUID(pA->m_iObject));
}

TEST_F(ProjectileAssist, SteeringStopsWhenTheTargetRecedesOrTheHeadingTurnsTooFar)
{
	// A target 10 degrees to the left, far ahead: the first tick turns onto it.
	const fp32 a = 10.0f * fp32(MMATH_PI) / 180.0f;
	CWObject_WeaponsTarget* pT = Target(OBJECT_FLAGS_CHARACTER, CVec3Dfp32(1000.0f * std::cos(a), 1000.0f * std::sin(a), 0.0f));
	CWObject_Projectile_Assist* pObj = Assist();
	CVec3Dfp32 Centre;
	CWObject_Character::GetCharacterCenter(Centre, pT, m_spServer, true, 0.25f, 9);
	// The projectile aims at the character's centre, not at its position. Lowering the target by
	// the height of that centre puts the aim point at z = 0, so the expected turn is purely
	// sideways.
	Place(pT, pT->m_LinkedPos.GetRow(3) - CVec3Dfp32(0.0f, 0.0f, Centre.k[2]));
	Send(pObj->m_iObject, OBJMSG_PROJECTILE_SETTARGET, pT->m_iObject);
	Tick();
	EXPECT_NEAR(Dir(pObj).Dot(CVec3Dfp32(std::cos(a), std::sin(a), 0.0f)), 1.0f, 1e-3f);
	// Now cos(10 degrees) < 0.995 from the launch heading: a target moved further left
	// (and closer) is not followed.
	const CVec3Dfp32 Before = Dir(pObj);
	// The new place is about 424 units from the origin, far closer than the 1000 before, so the
	// target is not receding and only the heading limit can be what stops the steering.
	Place(pT, CVec3Dfp32(300.0f, 300.0f, -Centre.k[2]));
	Tick();
	EXPECT_NEAR(Dir(pObj).Dot(Before), 1.0f, 1e-5f);

	// Within 5 degrees it keeps steering until the target recedes.
	const fp32 b = 4.0f * fp32(MMATH_PI) / 180.0f;
	CWObject_WeaponsTarget* pU = Target(OBJECT_FLAGS_CHARACTER, CVec3Dfp32(1000.0f * std::cos(b), 1000.0f * std::sin(b), -Centre.k[2]));
	CWObject_Projectile_Assist* pNear = Assist();
	Send(pNear->m_iObject, OBJMSG_PROJECTILE_SETTARGET, pU->m_iObject);
	Tick();
	EXPECT_NEAR(Dir(pNear).Dot(CVec3Dfp32(std::cos(b), std::sin(b), 0.0f)), 1.0f, 1e-3f);
	// Behind it: the distance grows, the velocity is kept.
	const CVec3Dfp32 Kept = Dir(pNear);
	Place(pU, CVec3Dfp32(-2000.0f, 0.0f, -Centre.k[2]));
	Tick();
	EXPECT_NEAR(Dir(pNear).Dot(Kept), 1.0f, 1e-5f);
}

TEST_F(ProjectileAssist, ATargetPointOnTheProjectileLeavesTheVelocityFinite)
{
	CWObject_WeaponsTarget* pT = Target(OBJECT_FLAGS_CHARACTER);
	CWObject_Projectile_Assist* pObj = Assist();
	CVec3Dfp32 Centre;
	CWObject_Character::GetCharacterCenter(Centre, pT, m_spServer, true, 0.25f, 9);
	// With the projectile exactly on the aim point the direction to the target has zero length.
	// Normalising it unguarded would divide by zero and spread NaN into the velocity.
	Place(pObj, Centre);
	Send(pObj->m_iObject, OBJMSG_PROJECTILE_SETTARGET, pT->m_iObject);
	// Called directly instead of through a tick, which would also move the projectile and could
	// take it off the point under test.
	pObj->Steer();
	for (int i = 0; i < 3; i++)
		EXPECT_TRUE(std::isfinite(pObj->m_PhysVelocity.k[i])) << i;
	EXPECT_NEAR(pObj->m_PhysVelocity.k[0], 10.0f, 1e-4f);
}

TEST_F(ProjectileAssist, ADeadTargetEndsTheAssistance)
{
	// The target stands at a right angle to the flight, so even one tick of steering would show in
	// the heading.
	CWObject_WeaponsTarget* pT = Target(OBJECT_FLAGS_CHARACTER, CVec3Dfp32(0.0f, 1000.0f, 0.0f));
	CWObject_Projectile_Assist* pObj = Assist();
	Send(pObj->m_iObject, OBJMSG_PROJECTILE_SETTARGET, pT->m_iObject);
	pT->m_ClientFlags |= CWObject_Character::CLIENTFLAGS_DEAD;
	Tick();
	EXPECT_EQ(pObj->m_TargetMode, 0);
	EXPECT_EQ(pObj->m_TargetGUID, 0);
	EXPECT_NEAR(Dir(pObj).k[0], 1.0f, 1e-5f);
	// Free again: a new target is taken.
	EXPECT_EQ(Send(pObj->m_iObject, OBJMSG_PROJECTILE_SETTARGET, pT->m_iObject), 1);
}

TEST_F(ProjectileTracer, TheArrowAsksForItsTrailOnlyWithClientEffectsAndFallsOnTheClient)
{
	class CStateClient : public CWeaponsClient
	{
	public:
		int m_State = 0;
		int GetState() override { return m_State; }
	};
	CWObject_Arrow* pArrow = MakeAs<CWObject_Arrow>("Arrow");
	CStateClient Client;
	CWObject_Client* pCopy = Copy(Client, pArrow->m_iObject);
	ASSERT_TRUE(pCopy);
	pCopy->m_PhysVelocity = CVec3Dfp32(20.0f, 0.0f, 0.0f);
	pCopy->m_pRTC->m_pfnOnClientRefresh(pCopy, &Client);
	EXPECT_TRUE(Client.m_lCreated.empty());
	// The fall of 4 is applied on each refresh, whatever the client state. Only the trail depends
	// on the effects state, which is why the velocity is checked again after the switch.
	EXPECT_NEAR(pCopy->m_PhysVelocity.k[2], -4.0f, 1e-5f);
	Client.m_State = WCLIENT_STATE_EFFECTS;
	pCopy->m_pRTC->m_pfnOnClientRefresh(pCopy, &Client);
	EXPECT_EQ(Client.m_lCreated, std::vector<std::string>{"ClientArrowTrail"});
	EXPECT_NEAR(pCopy->m_PhysVelocity.k[2], -8.0f, 1e-5f);
}

TEST_F(ProjectileTracer, TraceFlagsAVerticalFlightAndTheLineSound)
{
	EXPECT_EQ(Tracer({{"TRACEOBJFLAGS", "PHYSOBJECT+CHARACTER"}})->m_TraceObjectFlags,
		uint32(OBJECT_FLAGS_PHYSOBJECT | OBJECT_FLAGS_CHARACTER));
	// Straight up there is no vertical plane: the old up axis, made normal to the
	// flight, keeps the frame sound.
	CWObject_Projectile_Tracer* pUp = Tracer({{"VELOCITY", "10"}});
	// The tracer is spawned along x and turned upwards afterwards, so its old up axis is world z,
	// the same line as the new flight.
	m_spServer->Object_SetVelocity(pUp->m_iObject, CVec3Dfp32(0.0f, 0.0f, 10.0f));
	Tick();
	const CMat4Dfp32& M = pUp->m_LinkedPos;
	EXPECT_NEAR(M.GetRow(0).k[2], 1.0f, 1e-5f);
	for (int r = 0; r < 3; r++)
		EXPECT_NEAR(M.GetRow(r).Length(), 1.0f, 1e-4f) << r;
	EXPECT_NEAR(M.GetRow(0).Dot(M.GetRow(2)), 0.0f, 1e-4f);
	EXPECT_NEAR(M.GetRow(3).k[2], 10.0f, 1e-4f);
	// Straight down with an old up axis along the flight: world x, made normal to it.
	CMat4Dfp32 Old, Out;
	Old.Unit();
	// The unit matrix has its up axis on the flight line, so nothing of it is left once it is made
	// normal to the flight. World x steps in, and without it the frame would lose two of its axes.
	CWObject_Projectile_Tracer::MatrixAlongVelocity(CVec3Dfp32(0.0f, 0.0f, -5.0f), Old, Out);
	EXPECT_NEAR(Out.GetRow(0).k[2], -1.0f, 1e-5f);
	EXPECT_NEAR(Out.GetRow(2).k[0], 1.0f, 1e-5f);
	EXPECT_NEAR(Out.GetRow(0).Dot(Out.GetRow(2)), 0.0f, 1e-4f);
	EXPECT_NEAR(Out.GetRow(1).Length(), 1.0f, 1e-4f);

	// The line sound plays at the tracer every tick.
	CWObject_Projectile_Tracer* pLoud = Tracer({{"VELOCITY", "10"}, {"SOUND_LRP", "Hum"}});
	const int iHum = m_spMapData->GetResourceIndex_Sound("Hum");
	// Index 0 would mean the sound was not found, and the search below would then count the wrong
	// calls.
	ASSERT_GT(iHum, 0);
	pUp->Destroy();
	const size_t nCalls = m_spServer->m_lCalls.size();
	Tick(2);
	int nHum = 0;
	// A find from position 0 that returns 0 is a starts-with test. The space after the number
	// keeps sound 1 from matching sound 12.
	for (size_t i = nCalls; i < m_spServer->m_lCalls.size(); i++)
		nHum += m_spServer->m_lCalls[i].rfind("Sound " + std::to_string(iHum) + " ", 0) == 0;
	EXPECT_EQ(nHum, 2);
	(void)pLoud;
}

TEST_F(ProjectileTracer, StuckOrWithPrimitivesItDoesNotTrace)
{
	CWObject_Projectile_Tracer* pStuck = Tracer({{"VELOCITY", "10"}});
	// The flag is set by hand, without a hit. The tick then has to clear the velocity of 10 and
	// leave the projectile where it is, without tracing.
	pStuck->m_ClientFlags |= PROJECTILE_CLIENTFLAGS_STUCK;
	Tick(2);
	EXPECT_TRUE(g_lTestTraces.empty());
	EXPECT_EQ(pStuck->m_PhysVelocity.Length(), 0.0f);
	EXPECT_EQ(pStuck->m_LinkedPos.GetRow(3), CVec3Dfp32(0.0f, 0.0f, 0.0f));
	pStuck->Destroy();
	// With physics primitives the world moves it: no trace of its own.
	CWObject_Projectile_Tracer* pPhys = Tracer({{"VELOCITY", "10"}});
	pPhys->m_PhysState.m_nPrim = 1;
	Tick();
	EXPECT_TRUE(g_lTestTraces.empty());
}

TEST_F(ProjectileTracer, ANoDestroyHitDamagesAndTheStuckOneDropsItsModels)
{
	CWObject_WeaponsTarget* pWall = Target(OBJECT_FLAGS_PHYSOBJECT);
	CWObject_WeaponsTarget* pOwner = Target();
	g_fnTestTrace = [&](const CVec3Dfp32&, const CVec3Dfp32&, CCollisionInfo& _Info) {
		_Info = TestHit(pWall->m_iObject, 0.5f, CVec3Dfp32(-1.0f, 0.0f, 0.0f));
		return true;
	};
	// The third model is listed for removal and the second is not, so the checks can tell a
	// selective removal from one that clears all of them.
	CWObject_Projectile_Tracer* pObj = Tracer({{"VELOCITY", "10"}, {"FLAGS", "NODESTROY"}, {"DAMAGE", "12"},
		{"IMPACTFORCE", "3"}, {"REMOVEATTACHEDMODEL", "MODEL0+MODEL2"}});
	pObj->m_iOwner = int16(pOwner->m_iObject);
	// Models given after the keys, so the flight stays the tracer's own.
	for (int i = 0; i < 3; i++)
		pObj->m_iModel[i] = int16(Model(i == 1 ? "Glow" : "Bolt"));
	const int iGlow = pObj->m_iModel[1];
	ASSERT_GT(iGlow, 0);
	Tick();

	EXPECT_FALSE(Destroyed(pObj->m_iObject));
	EXPECT_TRUE(pObj->m_ClientFlags & PROJECTILE_CLIENTFLAGS_STUCK);
	EXPECT_EQ(pObj->m_iModel[0], 0);
	EXPECT_EQ(pObj->m_iModel[1], iGlow);
	EXPECT_EQ(pObj->m_iModel[2], 0);
	ASSERT_EQ(pWall->m_lDamage.size(), 1u);
	const CWO_DamageMsg& D = pWall->m_lDamage[0];
	EXPECT_EQ(D.m_Damage, 12);
	// The force points along the flight, +x, with the impact force as its size, while the splatter
	// direction points back out of the wall along the normal.
	EXPECT_NEAR(D.m_Force.k[0], 3.0f, 1e-4f);
	EXPECT_NEAR(D.m_SplatterDir.k[0], -1.0f, 1e-4f);
	// Without damage nothing is sent.
	CWObject_Projectile_Tracer* pSoft = Tracer({{"VELOCITY", "10"}, {"FLAGS", "NODESTROY"}});
	Tick();
	EXPECT_TRUE(pSoft->m_ClientFlags & PROJECTILE_CLIENTFLAGS_STUCK);
	// The first tracer is stuck and no longer traces, so it does not hit again in this tick. The
	// count stays at 1 only if the tracer without damage sent nothing either.
	EXPECT_EQ(pWall->m_lDamage.size(), 1u);
}

TEST_F(ProjectileTracer, TheArrowsTrailFollowsItOnTheClient)
{
	// Client effects on; the trail is a plain client object of a small index.
	class CStateClient : public CWeaponsClient
	{
	public:
		int GetState() override { return WCLIENT_STATE_EFFECTS; }
		// The trail has to be a real object that ClientObject_Get can find, because the arrow
		// looks it up again by index on the next refresh and moves it.
		int ClientObject_Create(const char* _pClassName, const CMat4Dfp32& _Pos) override
		{
			m_lCreated.push_back(_pClassName);
			spCWObject_Client spObj = new CWObject_Client;
			spObj->m_iObject = 7;
			spObj->m_Pos = _Pos;
			m_lClientObjects[7] = spObj;
			return 7;
		}
	};
	CWObject_Arrow* pArrow = MakeAs<CWObject_Arrow>("Arrow", {{"VELOCITY", "20"}, {"MINVELOCITY", "5"}});
	EXPECT_EQ(pArrow->m_Speed, 20.0f);
	EXPECT_EQ(pArrow->m_MinVelocity, 5.0f);
	CStateClient Client;
	CWObject_Client* pCopy = Copy(Client, pArrow->m_iObject);
	ASSERT_TRUE(pCopy);
	pCopy->m_PhysVelocity = CVec3Dfp32(20.0f, 0.0f, 0.0f);
	pCopy->m_pRTC->m_pfnOnClientRefresh(pCopy, &Client);
	const int iTrail = CWObject_Arrow::GetTrail(pCopy);
	ASSERT_EQ(iTrail, 7);
	// The first refresh creates the trail and keeps its index in the copy. The second has to find
	// it there and move it; if the index were lost, a second trail would be created and the count
	// below would be 2.
	pCopy->m_pRTC->m_pfnOnClientRefresh(pCopy, &Client);
	CWObject_Client* pTrail = Client.ClientObject_Get(iTrail);
	ASSERT_TRUE(pTrail);
	EXPECT_EQ(Client.m_lCreated.size(), 1u);
	for (int r = 0; r < 4; r++)
		EXPECT_EQ(pTrail->m_Pos.GetRow(r), pCopy->m_Pos.GetRow(r)) << r;
	EXPECT_EQ(pTrail->m_LinkedPos.GetRow(3), pCopy->m_Pos.GetRow(3));
}

TEST_F(ProjectileAssist, TheStartDelayTheLaunchTargetAndTheDestroyMessage)
{
	CWObject_WeaponsTarget* pT = Target(OBJECT_FLAGS_CHARACTER, CVec3Dfp32(0.0f, 1000.0f, 0.0f));
	// Half a second of straight flight first.
	CWObject_Projectile_Assist* pObj = Assist({{"VELOCITY", "10"}, {"ASSIST_HELP", "1"}, {"ASSIST_STARTDELAY", "0.5"}});
	// Half a second is 10 ticks at 20 ticks a second. The delay is counted down in flight, so
	// exactly ten ticks bring it to 0 with the heading still straight, although the target is
	// already set.
	EXPECT_EQ(pObj->m_StartDelay, 10);
	Send(pObj->m_iObject, OBJMSG_PROJECTILE_SETTARGET, pT->m_iObject);
	Tick(10);
	EXPECT_NEAR(Dir(pObj).k[0], 1.0f, 1e-6f);
	EXPECT_EQ(pObj->m_StartDelay, 0);
	// A target given at the launch is taken.
	CSpawnParams Params;
	Params.m_iTarget = pT->m_iObject;
	CWObject_Projectile_Assist* pAimed = MakeAs<CWObject_Projectile_Assist>("TestAssist", {{"VELOCITY", "10"}}, &Params);
	EXPECT_EQ(pAimed->m_TargetMode, 2);
	EXPECT_EQ(pAimed->m_TargetGUID, m_spServer->Object_GetGUID(pT->m_iObject));
	// Without spawn parameters there is no launch target, and the projectile starts free to take
	// one by message.
	EXPECT_EQ(MakeAs<CWObject_Projectile_Assist>("TestAssist", {{"VELOCITY", "10"}})->m_TargetMode, 0);
	// The destroy message ends it; other messages go to the model.
	const CWObject_Message Other(0x2345, 1, 2);
	// A message that the assisted projectile does not handle itself must give the same result as
	// the model base class called directly.
	EXPECT_EQ(pAimed->OnMessage(Other), pAimed->CWObject_Ext_Model::OnMessage(Other));
	EXPECT_EQ(Send(pAimed->m_iObject, OBJMSG_DAMAGE_DESTROY), 1);
	EXPECT_TRUE(Destroyed(pAimed->m_iObject));
}
