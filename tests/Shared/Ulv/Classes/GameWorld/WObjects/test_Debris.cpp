// Debris and destructibles: the debris keys and defaults, its launches with their
// random draws in order, its flight (gravity, fade, removal, the line test against
// the owner) and its bounce; the destructible's collision volume, its on-destroy
// messages, the debris it holds and launches, repeated breaks and the removal.
#include "HookSupport.h"

#include "MMisc.h"
#include "XRCollisionInfo.h"

#include <string>

using namespace NHookTest;
using NAttachTest::R;

namespace
{
// Scales one random number to the range 0 to 1. Each call uses up one number of the shared
// sequence, so a test that predicts a launch must call it as often, and in the same order, as the
// launch itself draws.
fp32 Draw() { return fp32(MRTC_Rand()) * (1.0f / 32767.0f); }

class Debris : public HookWorld
{
public:
	CWObject_SemiPhysics* Semi(const NSysTest::CKeyList& _lKeys)
	{
		CWObject_SemiPhysics* pObj = As<CWObject_SemiPhysics>(Spawn("SemiPhysics", _lKeys));
		EXPECT_TRUE(pObj);
		return pObj;
	}
	CWObject_Destructable* Crate(const NSysTest::CKeyList& _lKeys)
	{
		CWObject_Destructable* pObj = As<CWObject_Destructable>(Spawn("Destructable", _lKeys));
		EXPECT_TRUE(pObj);
		return pObj;
	}
	// The flight's hit of object _iHit on a surface of normal _N.
	static CCollisionInfo Hit(int _iHit, const CVec3Dfp32& _N)
	{
		// The plane runs through the origin whatever the position of the object. The bounce cases
		// expect a shift of one unit from where the debris stands, so the normal matters here and
		// the distance does not.
		CCollisionInfo Info;
		Info.Clear();
		Info.m_bIsValid = 1;
		Info.m_iObject = _iHit;
		Info.m_Plane = CPlane3Dfp32(_N, 0.0f);
		return Info;
	}
	int CountObjects(const char* _pClass)
	{
		int n = 0;
		// Starts at 1 and skips empty slots. The class name is compared whole, so an object of a
		// derived class is not counted under its base.
		for (int i = 1; i < S()->Object_GetNumObjects(); i++)
			if (CWObject* pObj = Obj(i))
				n += (std::string(pObj->MRTC_GetRuntimeClass()->m_ClassName) == _pClass) ? 1 : 0;
		return n;
	}
};

// Compares each component on its own. An _Eps of 0 demands equal values, which the cases use where
// both sides come from the same arithmetic or nothing may have changed.
void ExpectNear(const CVec3Dfp32& _a, const CVec3Dfp32& _b, fp32 _Eps, const std::string& _What)
{
	EXPECT_NEAR(_a.x, _b.x, _Eps) << _What;
	EXPECT_NEAR(_a.y, _b.y, _Eps) << _What;
	EXPECT_NEAR(_a.z, _b.z, _Eps) << _What;
}
} // namespace

// ---------------------------------------------------------------------------------
// Debris
// ---------------------------------------------------------------------------------
TEST_F(Debris, KeysAndDefaults)
{
	// An object that is made but not spawned still has no collision flags; the 7 expected further
	// down is there once it has been spawned.
	TPtr<CWObject_SemiPhysics> spFresh = new CWObject_SemiPhysics;
	EXPECT_EQ(spFresh->m_CollisionFlags, 0u);
	CWObject_SemiPhysics* pObj = Semi({});
	EXPECT_EQ(pObj->m_Gravity, 20.0f);
	EXPECT_EQ(pObj->m_LifeLeft, 40);
	EXPECT_EQ(pObj->m_LifeTotal, 40);
	EXPECT_EQ(pObj->m_Friction, 0.2f);
	EXPECT_EQ(pObj->m_Bounce, 0.4f);
	EXPECT_EQ(pObj->m_MinSpeed, 8.0f);
	// A maximum of -1 marks a single speed with no range. "12" below gives 12 and -1, whereas
	// "8-16" gives 8 and 16.
	EXPECT_EQ(pObj->m_MaxSpeed, -1.0f);
	EXPECT_EQ(pObj->m_CollisionFlags, 7u);
	EXPECT_EQ(pObj->m_Spread, 0.5f);
	EXPECT_EQ(pObj->m_iAnim2, 255);
	EXPECT_TRUE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH);
	const struct
	{
		const char* m_pValue;
		fp32 m_Min, m_Max;
	} lCases[] = {{"8-16", 8.0f, 16.0f}, {"12", 12.0f, -1.0f}, {"2.5-3", 2.5f, 3.0f}};
	for (const auto& Case : lCases)
	{
		CWObject_SemiPhysics* p = Semi({{"VELOCITY", Case.m_pValue}});
		EXPECT_EQ(p->m_MinSpeed, Case.m_Min) << Case.m_pValue;
		EXPECT_EQ(p->m_MaxSpeed, Case.m_Max) << Case.m_pValue;
	}
	EXPECT_EQ(Semi({{"GRAVITY", "5.5"}})->m_Gravity, 5.5f);
}

TEST_F(Debris, AnImpulseThrowsItUpwardsWithTheDrawsInOrder)
{
	CWObject_SemiPhysics* pObj = Semi({{"VELOCITY", "8-16"}});
	// The expected values are drawn first and the same seed is then set again, so the impulse
	// meets the same numbers. Any further draw between the second seed and the impulse would shift
	// them all.
	MRTC_SRand(4711);
	// Z is drawn before Y and X. Declarators are initialised from left to right, which fixes the
	// order; as arguments of one call the draws could happen in any order.
	const fp32 SpinZ = 0.02f - 0.04f * Draw(), SpinY = 0.02f - 0.04f * Draw(), SpinX = 0.02f - 0.04f * Draw();
	const fp32 s = 8.0f + Draw() * 8.0f;
	const fp32 r1 = Draw(), r2 = Draw(), r3 = Draw();
	MRTC_SRand(4711);
	EXPECT_EQ(Impulse(pObj->m_iObject, 1), 1);
	EXPECT_FALSE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH);
	EXPECT_EQ(pObj->m_Spin[0], SpinX);
	EXPECT_EQ(pObj->m_Spin[1], SpinY);
	EXPECT_EQ(pObj->m_Spin[2], SpinZ);
	// The first of the three draws belongs to z and the last to x. Only z gets +0.5 in place of
	// -0.5, so its factor is 0.5 to 1.5 and the throw goes upwards.
	ExpectNear(pObj->m_PhysVelocity, CVec3Dfp32((r3 - 0.5f) * s, (r2 - 0.5f) * s, (r1 + 0.5f) * s), 0.0f, "velocity");
	// With the defaults: upwards 4 to 12, sideways -4 to 4.
	CWObject_SemiPhysics* pPlain = Semi({});
	// The default speed is a fixed 8, so z lies between 8 * 0.5 = 4 and 8 * 1.5 = 12, and x and y
	// within 8 * 0.5 = 4 of zero. The draws differ on each pass, hence the many rounds.
	for (int i = 0; i < 300; i++)
	{
		Impulse(pPlain->m_iObject, 1);
		const CVec3Dfp32 V = pPlain->m_PhysVelocity;
		ASSERT_TRUE(V.z >= 4.0f && V.z <= 12.0f) << V.z;
		ASSERT_TRUE(V.x >= -4.0f && V.x <= 4.0f) << V.x;
		ASSERT_TRUE(V.y >= -4.0f && V.y <= 4.0f) << V.y;
		ASSERT_LE(std::fabs(pPlain->m_Spin[0]), 0.02f);
	}
}

TEST_F(Debris, ADirectedLaunchStraysByItsSpread)
{
	CWObject_SemiPhysics* pObj = Semi({});
	MRTC_SRand(99);
	// Skips the three draws of the spin. With the default single speed no draw is spent on the
	// speed, so the next number already belongs to the direction.
	for (int i = 0; i < 3; i++)
		Draw();
	const fp32 r1 = Draw(), r2 = Draw(), r3 = Draw();
	const CVec3Dfp32 Rnd(1.0f - 2.0f * r3, 1.0f - 2.0f * r2, 1.0f - 2.0f * r1);
	const CVec3Dfp32 d0(0.0f, 0.0f, 1.0f);
	// Goes from the wanted direction towards the random point by a fourth draw times the default
	// spread of 0.5, so at most half way. The result is not of unit length and has to be
	// normalised before it is scaled by the speed.
	CVec3Dfp32 d = d0 + (Rnd - d0) * (Draw() * 0.5f);
	d.Normalize();
	MRTC_SRand(99);
	CWObject_Message Msg(OBJMSG_LAUNCH_DIRECTED);
	// The length of 5 must have no effect: the launch takes the direction from the vector and the
	// speed of 8 from the object.
	Msg.m_VecParam0 = CVec3Dfp32(0.0f, 0.0f, 5.0f);
	EXPECT_EQ(S()->Message_SendToObject(Msg, pObj->m_iObject), 1);
	ExpectNear(pObj->m_PhysVelocity, d * 8.0f, 1e-5f, "directed");
	// It was not released.
	EXPECT_TRUE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH);
	// Without spread it goes straight.
	pObj->m_Spread = 0.0f;
	S()->Message_SendToObject(Msg, pObj->m_iObject);
	ExpectNear(pObj->m_PhysVelocity, CVec3Dfp32(0.0f, 0.0f, 8.0f), 1e-5f, "no spread");
}

TEST_F(Debris, TheFlightFallsFadesAndEnds)
{
	CWObject_SemiPhysics* pObj = Semi({{"VELOCITY", "12"}, {"ORIGIN", "0 0 1000"}});
	const int iObj = pObj->m_iObject;
	Impulse(iObj, 1);
	const CVec3Dfp32 V0 = pObj->m_PhysVelocity;
	// A loose bound. At speed 12 the longest throw is 12 * (0.5, 0.5, 1.5), a length of about
	// 19.9.
	EXPECT_NEAR(V0.Length(), 0.0f, 100.0f);
	Tick();
	// The fade is the life left as a share of 255, rounded down: 39 of 40 gives 248.6, so 248.
	// With 1 of 40 left it is 6.4, so the 6 expected further down.
	EXPECT_EQ(pObj->m_iAnim2, 248);
	EXPECT_EQ(pObj->m_LifeLeft, 39);
	// The default gravity of 20 takes 1 off z in a tick. It is applied before the move, so the new
	// position is the old one plus V1, not V0.
	const CVec3Dfp32 V1 = V0 + CVec3Dfp32(0.0f, 0.0f, -1.0f);
	ExpectNear(pObj->m_PhysVelocity, V1, 1e-4f, "gravity");
	ExpectNear(pObj->m_LinkedPos.GetRow(3), CVec3Dfp32(0.0f, 0.0f, 1000.0f) + V1, 1e-3f, "moved by its velocity");
	// The spin turns the matrix and leaves it a rotation.
	const CVec3Dfp32 Row0 = pObj->m_LinkedPos.GetRow(0);
	EXPECT_NEAR(Row0.Length(), 1.0f, 1e-4f);
	// Together with the first tick this makes 39, the last at which the object still exists. The
	// 40th removes it, so from there it is looked up by its number and pObj is not used again.
	Tick(38);
	ASSERT_EQ(Obj(iObj), pObj);
	EXPECT_EQ(pObj->m_iAnim2, 6);
	Tick();
	EXPECT_EQ(Obj(iObj), nullptr);
}

TEST_F(Debris, AHitBouncesItOffTheSurface)
{
	const int iFloor = Rec("floor");
	CWObject_SemiPhysics* pObj = Semi({{"ORIGIN", "0 0 100"}});
	const CVec3Dfp32 N(0.0f, 0.0f, 1.0f);
	S()->Object_SetVelocity(pObj->m_iObject, CVec3Dfp32(10.0f, 0.0f, -10.0f));
	pObj->HandleCollision(Hit(iFloor, N));
	// The part along the surface loses the friction of 0.2, so 10 becomes 8. The part into it is
	// turned round and scaled by the bounce of 0.4, so -10 becomes 4.
	ExpectNear(pObj->m_PhysVelocity, CVec3Dfp32(8.0f, 0.0f, 4.0f), 1e-5f, "no primitive");
	ExpectNear(pObj->m_LinkedPos.GetRow(3), CVec3Dfp32(0.0f, 0.0f, 101.0f), 1e-5f, "one unit off");
	// With a primitive the part into the surface stays.
	NSysTest::GiveBox(S(), pObj->m_iObject, 0, 0);
	ASSERT_EQ(pObj->m_PhysState.m_nPrim, 1);
	S()->Object_SetVelocity(pObj->m_iObject, CVec3Dfp32(10.0f, 0.0f, -10.0f));
	pObj->HandleCollision(Hit(iFloor, N));
	// Friction still takes x from 10 to 8, but z stays at -10. The velocity was set again before
	// this hit because the first one had changed it.
	ExpectNear(pObj->m_PhysVelocity, CVec3Dfp32(8.0f, 0.0f, -10.0f), 1e-5f, "primitive");
	// The owner, or no object: nothing.
	const CVec3Dfp32 Pos = pObj->m_LinkedPos.GetRow(3);
	pObj->m_iOwner = int16(iFloor);
	pObj->HandleCollision(Hit(iFloor, N));
	// The owner is cleared so that the next hit is turned away for its object number and not by
	// the owner test once more.
	pObj->m_iOwner = 0;
	pObj->HandleCollision(Hit(S()->Object_GetNumObjects() - 1, N));
	ExpectNear(pObj->m_PhysVelocity, CVec3Dfp32(8.0f, 0.0f, -10.0f), 0.0f, "unchanged");
	ExpectNear(pObj->m_LinkedPos.GetRow(3), Pos, 0.0f, "in place");
}

TEST_F(Debris, ALineThatHitsTheOwnerLeavesItInPlace)
{
	// A box of half-size 8 round the origin, and debris falling onto it.
	const int iFloor = Rec("floor", CVec3Dfp32(0.0f, 0.0f, 0.0f));
	NSysTest::GiveBox(S(), iFloor, OBJECT_FLAGS_PHYSOBJECT, OBJECT_FLAGS_PROJECTILE);
	for (const bool bOwned : {false, true})
	{
		CWObject_SemiPhysics* pObj = Semi({{"ORIGIN", "0 0 10"}});
		// The impulse releases the debris for refreshing, but it also draws a spin and a velocity.
		// Both are therefore overwritten after it, not before.
		Impulse(pObj->m_iObject, 1);
		pObj->m_Spin[0] = pObj->m_Spin[1] = pObj->m_Spin[2] = 0.0f;
		S()->Object_SetVelocity(pObj->m_iObject, CVec3Dfp32(0.0f, 0.0f, -5.0f));
		if (bOwned)
			pObj->m_iOwner = int16(iFloor);
		// Gravity turns -5 into -6, so the line runs from z 10 to z 4 and crosses the top of the
		// box at 8. Unowned, the debris bounces with 6 * 0.4 = 2.4 and is set one unit up, at 11;
		// owned, it stays at 10 and keeps its -6.
		Tick();
		if (bOwned)
		{
			ExpectNear(pObj->m_LinkedPos.GetRow(3), CVec3Dfp32(0.0f, 0.0f, 10.0f), 1e-4f, "owner: in place");
			ExpectNear(pObj->m_PhysVelocity, CVec3Dfp32(0.0f, 0.0f, -6.0f), 1e-4f, "owner: velocity kept");
		}
		else
		{
			ExpectNear(pObj->m_LinkedPos.GetRow(3), CVec3Dfp32(0.0f, 0.0f, 11.0f), 1e-4f, "hit: one unit up");
			ExpectNear(pObj->m_PhysVelocity, CVec3Dfp32(0.0f, 0.0f, 2.4f), 1e-4f, "hit: bounced");
		}
		// Removed before the next round, so that the first piece cannot get in the way of the
		// second, which starts at the same place.
		S()->Object_DestroyInstant(pObj->m_iObject);
	}
}

// ---------------------------------------------------------------------------------
// Destructibles
// ---------------------------------------------------------------------------------
TEST_F(Debris, ACrateGetsABoxStandingOnItsOrigin)
{
	CWObject_Destructable* pCrate = Crate({{"MODEL", "Box"}});
	const CWO_PhysicsState& State = pCrate->m_PhysState;
	ASSERT_EQ(State.m_nPrim, 1);
	EXPECT_EQ(State.m_Prim[0].m_PrimType, OBJECT_PRIMTYPE_BOX);
	EXPECT_EQ(State.m_Prim[0].m_iPhysModel, -1);
	ExpectNear(State.m_Prim[0].GetDim(), CVec3Dfp32(8.0f, 8.0f, 8.0f), 0.0f, "half extents");
	// The box is raised by its half height of 8, so it reaches from z 0 to z 16. The visibility
	// box checked below is not raised and reaches from -8 to 8.
	ExpectNear(State.m_Prim[0].GetOffset(), CVec3Dfp32(0.0f, 0.0f, 8.0f), 0.0f, "standing on the origin");
	EXPECT_EQ(State.m_PhysFlags, 0x101);
	EXPECT_EQ(State.m_ObjectFlags, 0x406);
	EXPECT_EQ(State.m_ObjectIntersectFlags, 0x40);
	// The visibility box is the model's bounds.
	const int iRef = Rec(nullptr);
	S()->Object_SetVisBox(iRef, CVec3Dfp32(-8.0f, -8.0f, -8.0f), CVec3Dfp32(8.0f, 8.0f, 8.0f));
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(pCrate->m_VisBoundBox[i], Obj(iRef)->m_VisBoundBox[i]) << i;
	// A refused volume is reported and leaves none.
	m_spSys->m_bRefusePhysics = true;
	CWObject_Destructable* pRefused = Crate({{"MODEL", "Box"}});
	m_spSys->m_bRefusePhysics = false;
	EXPECT_EQ(pRefused->m_PhysState.m_nPrim, 0);
	// The literal is split after \xA7 because a hex escape takes in every hex digit that follows,
	// and "cf80" would otherwise become part of it.
	EXPECT_TRUE(ConsoleHas("\xA7"
						   "cf80WARNING: Unable to set trigger physics state."));
}

TEST_F(Debris, WithoutAModelTheKeysPhysicsStays)
{
	CWObject_Destructable* pBare = Crate({});
	EXPECT_EQ(pBare->m_PhysState.m_nPrim, 0);
	// A model the map data does not give: no volume either.
	NSysTest::GiveBox(S(), pBare->m_iObject, OBJECT_FLAGS_PHYSOBJECT, 0);
	// The slot now has a model number with no model behind it. Running OnFinishEvalKeys again must
	// leave the box given by hand as it is: still one primitive, the same object flags, and no
	// warning, since no new volume is tried.
	pBare->m_iModel[0] = int16(AddModel(nullptr));
	pBare->OnFinishEvalKeys();
	ASSERT_EQ(pBare->m_PhysState.m_nPrim, 1);
	EXPECT_EQ(pBare->m_PhysState.m_ObjectFlags, OBJECT_FLAGS_PHYSOBJECT);
	EXPECT_FALSE(ConsoleHas("\xA7"
							"cf80WARNING: Unable to set trigger physics state."));
}

TEST_F(Debris, OnDestroyMessagesKeepWhatCanBeSent)
{
	// Seven keys leave four entries, in the order of the keys. An empty target means the crate
	// itself and is kept, while <NULL> and $this are dropped. ONDESTROYC and DESTROYSOUND2 show
	// that these two keys are matched by their beginning.
	CWObject_Destructable* pCrate = Crate({{"ONDESTROY", "0x110;;1"}, {"ONDESTROY_A", "0x110;<NULL>;1"},
		{"ONDESTROY_B", "0x110;$this;1"}, {"ONDESTROYC", "0x111;;5"}, {"DESTROYSOUND", " \tboom \r\n"},
		{"DESTROYSOUND2", "crash"}, {"DESTROYEFFECTS", "nothing"}});
	ASSERT_EQ(pCrate->m_lOnDestroy.Len(), 4);
	EXPECT_EQ(pCrate->m_lOnDestroy[0].m_Msg, OBJMSG_IMPULSE);
	EXPECT_EQ(pCrate->m_lOnDestroy[0].m_TargetType, CWO_SimpleMessage::TARGET_THIS);
	EXPECT_EQ(pCrate->m_lOnDestroy[1].m_Msg, 0x111);
	EXPECT_EQ(pCrate->m_lOnDestroy[1].m_Param0, 5);
	const CWO_SimpleMessage& Sound = pCrate->m_lOnDestroy[2];
	EXPECT_EQ(Sound.m_Msg, OBJSYSMSG_PLAYSOUND);
	EXPECT_EQ(Sound.m_TargetType, CWO_SimpleMessage::TARGET_THIS);
	EXPECT_EQ(Sound.m_Target.Len(), 0);
	EXPECT_EQ(Sound.m_Param0, 0);
	EXPECT_EQ(std::string(Sound.m_StrParam.Str()), "boom");
	EXPECT_EQ(std::string(pCrate->m_lOnDestroy[3].m_StrParam.Str()), "crash");
	// DESTROYEFFECT is compared whole.
	EXPECT_EQ(pCrate->m_DestroyEffect.Len(), 0);
	// Its own impulse at the break does not break it again and again.
	SpawnWorld();
	// The first entry sends the crate the same kind of impulse that breaks it. The break has to
	// end in spite of this, with the countdown at its full 100.
	EXPECT_EQ(Impulse(pCrate->m_iObject, 1), 1);
	EXPECT_TRUE(pCrate->m_bDestroyed);
	EXPECT_EQ(pCrate->m_RemovalCountdown, 100);
}

TEST_F(Debris, TheBreakReleasesAndLaunchesTheDebris)
{
	CWObject_Destructable* pCrate = Crate({{"TARGETNAME", "crate"}, {"MODEL", "Box"}, {"ONDESTROY", "5;rec;7"}});
	const int iRec = Rec("rec");
	// Three kinds of child: an unnamed piece of debris, which the crate hides and holds; a named
	// one, which stays visible; and an object of another class, which is not hidden but is still
	// launched.
	const int iPiece = Spawn("SemiPhysics", {{"PARENT", "crate"}});
	const int iNamed = Spawn("SemiPhysics", {{"PARENT", "crate"}, {"TARGETNAME", "lid"}});
	const int iOther = Spawn("MsgRecorder", {{"PARENT", "crate"}});
	SpawnWorld();
	EXPECT_TRUE(pCrate->m_bChildrenHeld);
	EXPECT_TRUE(Obj(iPiece)->m_ClientFlags & CWO_CLIENTFLAGS_INVISIBLE);
	EXPECT_TRUE(Obj(iPiece)->m_ClientFlags & CWO_CLIENTFLAGS_NOREFRESH);
	EXPECT_FALSE(Obj(iNamed)->m_ClientFlags & CWO_CLIENTFLAGS_INVISIBLE);
	EXPECT_FALSE(Obj(iOther)->m_ClientFlags & CWO_CLIENTFLAGS_INVISIBLE);
	// Cleared after the world has spawned, so that the counts below cover what the break sends and
	// nothing from the start-up.
	R::ms_lReceived.clear();
	// A shockwave without a damage record.
	EXPECT_EQ(Send(pCrate->m_iObject, OBJMSG_BREAK_SHOCKWAVE, 50), 1);
	EXPECT_EQ(pCrate->m_PhysState.m_nPrim, 0);
	EXPECT_TRUE(pCrate->m_bDestroyed);
	EXPECT_EQ(pCrate->m_iModel[0], 0);
	EXPECT_FALSE(pCrate->m_bChildrenHeld);
	EXPECT_FALSE(Obj(iPiece)->m_ClientFlags & (CWO_CLIENTFLAGS_INVISIBLE | CWO_CLIENTFLAGS_NOREFRESH));
	// The default speed of 8 times the smallest upward factor of 0.5 gives at least 4, which shows
	// that the impulse reached both pieces.
	EXPECT_GE(Obj(iPiece)->m_PhysVelocity.z, 4.0f);
	EXPECT_GE(Obj(iNamed)->m_PhysVelocity.z, 4.0f);
	// The message, then the launch of every child whatever its class.
	const std::vector<R::CReceived> lTold = R::Of(5);
	ASSERT_EQ(lTold.size(), 1u);
	EXPECT_EQ(lTold[0].m_iObj, iRec);
	EXPECT_EQ(lTold[0].m_Param0, 7);
	EXPECT_EQ(lTold[0].m_iSender, pCrate->m_iObject);
	const std::vector<R::CReceived> lLaunched = R::Of(OBJMSG_IMPULSE);
	// The two pieces of debris got the impulse as well but do not record it, so the one entry is
	// the recorder child's. Its sender is -1, unlike the on-destroy message above, which names the
	// crate.
	ASSERT_EQ(lLaunched.size(), 1u);
	EXPECT_EQ(lLaunched[0].m_iObj, iOther);
	EXPECT_EQ(lLaunched[0].m_Param0, 1);
	EXPECT_EQ(lLaunched[0].m_Param1, 0);
	EXPECT_EQ(lLaunched[0].m_iSender, -1);
	// A named piece is never hidden.
	EXPECT_FALSE(Obj(iNamed)->m_ClientFlags & CWO_CLIENTFLAGS_INVISIBLE);
}

TEST_F(Debris, EveryBreakRunsAgainAndTheLastOneCountsTheRemoval)
{
	// The effect is a recorder, so each break adds one object that can be counted by its class.
	// The child recorder is already part of nBefore.
	CWObject_Destructable* pCrate = Crate({{"TARGETNAME", "crate"}, {"MODEL", "Box"}, {"DESTROYEFFECT", "MsgRecorder"}});
	const int iCrate = pCrate->m_iObject;
	const int iOther = Spawn("MsgRecorder", {{"PARENT", "crate"}});
	SpawnWorld();
	const int nBefore = CountObjects("CWObject_MsgRecorder");
	R::ms_lReceived.clear();
	Impulse(iCrate, 1);
	EXPECT_EQ(CountObjects("CWObject_MsgRecorder"), nBefore + 1);
	Tick(50);
	// This second break comes 50 ticks into the countdown and starts it again at 100. The crate
	// therefore lasts 99 more ticks and goes at the next, 150 after the first break, and its child
	// goes with it.
	Send(iCrate, OBJMSG_LAUNCH_DIRECTED);
	EXPECT_EQ(CountObjects("CWObject_MsgRecorder"), nBefore + 2);
	EXPECT_EQ(R::Of(OBJMSG_IMPULSE).size(), 2u);
	Tick(99);
	ASSERT_EQ(Obj(iCrate), pCrate);
	Tick();
	EXPECT_EQ(Obj(iCrate), nullptr);
	EXPECT_EQ(Obj(iOther), nullptr);
}

// ---------------------------------------------------------------------------------
// Client render and templates
// ---------------------------------------------------------------------------------
// A piece of debris draws each of its models white, with its fade (ANIM2, at most 255)
// as alpha and full lighting; a destructible draws model slot 0 alone, with its render
// flags inverted as a model object's are.
TEST_F(Debris, TheClientDrawsDebrisFadedAndACrateWithItsRenderFlags)
{
	// Every object is made before the first client copy.
	CWObject_Destructable* pCrate = Crate({{"MODEL", "Box"}, {"MODEL1", "Box2"}});
	CWObject_Destructable* pBare = Crate({{"MODEL1", "Box2"}});
	// One piece for each fade value, picked below by Fade > 255, so each client copy is taken from
	// an object that was not copied before.
	CWObject_SemiPhysics* lpPieces[2] = {Semi({{"MODEL", "Plain"}, {"MODEL1", "Plain2"}}), Semi({{"MODEL", "Plain"}, {"MODEL1", "Plain2"}})};
	for (const int Fade : {100, 300})
	{
		SCOPED_TRACE(Fade);
		CWObject_SemiPhysics* pPiece = lpPieces[Fade > 255];
		pPiece->m_iAnim2 = int16(Fade);
		// The field was written directly, so its dirty bit is set by hand to mark the change for
		// the copy.
		pPiece->m_DirtyMask |= CWO_DIRTYMASK_ANIM;
		const auto& lDrawn = Render(Copy(pPiece->m_iObject));
		ASSERT_EQ(lDrawn.size(), 2u);
		for (const auto& Call : lDrawn)
		{
			EXPECT_EQ(Call.m_AnimState.m_AnimAttr0, 1.0f);
			// The fade fills the top byte above white: 100 gives 0x64FFFFFF, and 300 is capped at
			// 255 and gives 0xFFFFFFFF.
			EXPECT_EQ(uint32(Call.m_AnimState.m_Data[0]), (uint32(std::min(Fade, 255)) << 24) + 0xFFFFFFu);
		}
	}

	pCrate->m_Data[3] = 0x5;
	pCrate->m_DirtyMask |= CWO_DIRTYMASK_DATA;
	const auto& lCrate = Render(Copy(pCrate->m_iObject));
	// One call although the crate has two models: the one in slot 1 is left out. Its flags of 5
	// arrive as the complement, -6.
	ASSERT_EQ(lCrate.size(), 1u);
	EXPECT_EQ(lCrate[0].m_AnimState.m_AnimAttr0, 1.0f);
	EXPECT_EQ(lCrate[0].m_AnimState.m_Data[3], ~0x5);
	// Without a model in slot 0 nothing is drawn.
	EXPECT_TRUE(Render(Copy(pBare->m_iObject)).empty());
}

// A destructible's template loads its destroy effect's class with the map, besides
// what a model object's template loads.
TEST_F(Debris, ADestructibleTemplateIncludesItsDestroyEffect)
{
	CMapData* pMapData = S()->GetMapData();
	spCRegistry spTemplate = NWorldTest::Keys({{"CLASSNAME", "Destructable"}, {"MODEL1", "Crate"}, {"DESTROYEFFECT", "SemiPhysics"}});
	// Spawned before the count is taken, so that whatever it loads itself is not counted. It
	// serves to reach the template function of its class; the template's keys are not its own.
	CWObject_Destructable* pCrate = Crate({});
	const int nBefore = pMapData->m_lspResources.Len();
	pCrate->m_pRTC->m_pfnOnIncludeTemplate(spTemplate, pMapData, S());
	EXPECT_EQ(pMapData->m_lspResources.Len(), nBefore + 2);
	// Asking for both by name must not lengthen the list. This shows that the two new entries are
	// this model and this class, and not two others.
	pMapData->GetResourceIndex_Model("Crate");
	pMapData->GetResourceIndex_Class("SemiPhysics");
	EXPECT_EQ(pMapData->m_lspResources.Len(), nBefore + 2);
}
