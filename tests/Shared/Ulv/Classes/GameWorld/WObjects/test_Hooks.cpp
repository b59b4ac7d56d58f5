// Hooks and engines: the attach points and their packed offsets (golden), the hook
// matrix on itself and on a turning object, the rotating engine's schedule and
// duration, the wheel, the target hook's help axis, the line and circle hooks at their
// limits, the projectile's flight and its choice of impact, hooks that hang on each
// other, the same matrices on the server and on client copies, and random placements
// that never give a position that is not a number.
#include "HookSupport.h"

#include "Client/WClientClass.h"
#include "Misc/MRegistry.h"

#include <bit>
#include <cmath>
#include <random>

using namespace NHookTest;

namespace
{
class Hooks : public HookWorld
{
public:
	// A deactivated test mover standing at time _Time (message 0x1104).
	int Base(const char* _pClass, const char* _pName, fp32 _Time, const NSysTest::CKeyList& _lKeys = {})
	{
		NSysTest::CKeyList lKeys = _lKeys;
		lKeys.push_back({"TARGETNAME", _pName});
		const int iObj = Spawn(_pClass, lKeys);
		EXPECT_GT(iObj, 0) << _pClass;
		SetTime(iObj, _Time);
		return iObj;
	}
	void SetTime(int _iObj, fp32 _Time) { Send(_iObj, OBJMSG_ATTACH_SETTIME100, int(std::lround(_Time * 100.0f))); }
	CWObject_Hook* Hook(int _iObj) { return As<CWObject_Hook>(_iObj); }
};

CVec3Dfp32 Row(const CMat4Dfp32& _Mat, int _r) { return _Mat.GetRow(_r); }

void ExpectNear(const CVec3Dfp32& _a, const CVec3Dfp32& _b, fp32 _Eps, const char* _pWhat)
{
	EXPECT_NEAR(_a.x, _b.x, _Eps) << _pWhat;
	EXPECT_NEAR(_a.y, _b.y, _Eps) << _pWhat;
	EXPECT_NEAR(_a.z, _b.z, _Eps) << _pWhat;
}

void ExpectNear(const CMat4Dfp32& _a, const CMat4Dfp32& _b, fp32 _Eps, const std::string& _What)
{
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			EXPECT_NEAR(_a.k[r][c], _b.k[r][c], _Eps) << _What << " [" << r << "][" << c << "]";
}

fp32 WordFloat(int32 _w) { return std::bit_cast<fp32>(_w); }
} // namespace

// ---------------------------------------------------------------------------------
// Attach points
// ---------------------------------------------------------------------------------
TEST_F(Hooks, AttachPointsPublishTheirObjectsAndPackedOffsets)
{
	const int iRail = Base("Attach", "rail", 0.0f);
	const int iHook = Spawn("Hook_To_Line", {{"ORIGIN", "5 0 0"}, {"ATTACH", "5,0,10,nobody"},
		{"ATTACH_LINE0", " 69 , -32 , 0 , rail "}, {"ATTACH_LINE1", "105,0,0,RAIL"}});
	const int iWheel = Spawn("Engine_Wheel", {{"ATTACH", "0,0,0,rail"}, {"ATTACH_RADIUS", "10,0,0,nothing"}});
	SpawnWorld();
	CWObject_Hook* pHook = Hook(iHook);
	ASSERT_TRUE(pHook);
	// A name that no attach object has: the point hangs on the hook itself.
	EXPECT_EQ(pHook->m_Data[0] & 0xFFFF, iHook);
	EXPECT_EQ(uint32(pHook->m_Data[0]) >> 16, uint32(iRail));
	EXPECT_EQ(pHook->m_Data[1] & 0xFFFF, iRail);
	EXPECT_EQ(uint32(pHook->m_Data[1]) >> 16, 0u);
	// Offsets from the position, Pack32 with maximum length 1024.
	EXPECT_EQ(uint32(pHook->m_Data[2]), 0x80100205u); // (0, 0, 10)
	EXPECT_EQ(uint32(pHook->m_Data[3]), 0x880F8200u); // (64, -32, 0)
	EXPECT_EQ(uint32(pHook->m_Data[4]), 0x8C900200u); // (100, 0, 0)
	EXPECT_EQ(uint32(pHook->m_Data[5]), 0u);
	CWObject_Hook* pWheel = Hook(iWheel);
	EXPECT_EQ(pWheel->m_Data[0] & 0xFFFF, iRail);
	EXPECT_EQ(uint32(pWheel->m_Data[0]) >> 16, uint32(iWheel));
	EXPECT_EQ(uint32(pWheel->m_Data[3]), 0x81500200u); // (10, 0, 0)
	// Words 2 to 5 unpack to what was packed.
	EXPECT_EQ(CWObject_Hook::Hook_GetOffset(pHook, 1).y, -32.0f);
}

TEST_F(Hooks, AHookOnItselfHangsOnItsOwnOffset)
{
	const int iHook = Spawn("Hook", {{"ORIGIN", "5 0 0"}, {"ATTACH", "5,0,10,nobody"}});
	SpawnWorld();
	for (const fp32 t : {0.0f, 3.0f})
	{
		const CMat4Dfp32 Mat = ServerMatrix(iHook, t);
		ExpectNear(Row(Mat, 3), CVec3Dfp32(5.0f, 0.0f, 10.0f), 1e-5f, "translation");
		ExpectNear(Row(Mat, 0), CVec3Dfp32(1.0f, 0.0f, 0.0f), 1e-6f, "row 0");
	}
	// Without ATTACH it hangs on nothing: its linked position.
	const int iFree = Spawn("Hook", {{"ORIGIN", "7 8 9"}});
	SpawnWorld();
	EXPECT_EQ(Hook(iFree)->m_Data[0], 0);
	ExpectNear(Row(ServerMatrix(iFree, 1.0f), 3), CVec3Dfp32(7.0f, 8.0f, 9.0f), 0.0f, "free");
}

TEST_F(Hooks, TheHookMatrixFollowsWhatItHangsOn)
{
	// A quarter turn about z at the base's own time of 1 s.
	const int iBase = Base("Engine_Rotate", "base", 1.0f, {{"ORIGIN", "0 0 0"}});
	const int iHook = Spawn("Hook", {{"ORIGIN", "100 0 0"}, {"ATTACH", "100,0,0,base"}});
	SpawnWorld();
	const CMat4Dfp32 M = ServerMatrix(iBase, 1.0f);
	const CMat4Dfp32 P = CWObject_Attach::GetAttachClientData(Obj(iBase))->m_Pos.Get();
	const CMat4Dfp32 L = CWObject_Hook::Hook_GetOwnAttachMatrix(Obj(iHook), 0);
	CMat4Dfp32 PInv, LP, Expected;
	P.InverseOrthogonal(PInv);
	L.Multiply(PInv, LP);
	LP.Multiply(M, Expected);
	// The hook's own time does not matter: the base is asked at its own.
	for (const fp32 t : {0.0f, 7.0f})
		ExpectNear(ServerMatrix(iHook, t), Expected, 1e-4f, "L P^-1 M");
	const CVec3Dfp32 Pos = Row(ServerMatrix(iHook, 0.0f), 3);
	EXPECT_NEAR(Pos.x, 0.0f, 1e-3f);
	EXPECT_NEAR(std::fabs(Pos.y), 100.0f, 1e-3f);
	EXPECT_NEAR(Pos.z, 0.0f, 1e-4f);
}

// ---------------------------------------------------------------------------------
// Engines
// ---------------------------------------------------------------------------------
TEST_F(Hooks, TheRotatingEngineTurnsOnItsSchedule)
{
	const int iEngine = Spawn("Engine_Rotate", {{"INTERVAL", "2,1"}, {"SPEED", "0.5"}});
	CWObject_Hook* pEngine = Hook(iEngine);
	ASSERT_TRUE(pEngine);
	EXPECT_FALSE(pEngine->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_LOOP);
	EXPECT_EQ(WordFloat(pEngine->m_Data[6]), 2.0f);
	EXPECT_EQ(WordFloat(pEngine->m_Data[5]), 1.0f);
	// Two seconds moving, one holding.
	const struct
	{
		fp32 m_Time;
		fp32 m_Turns;
	} lCases[] = {{0.0f, 0.0f}, {1.0f, 0.5f}, {2.0f, 1.0f}, {2.5f, 1.0f}, {3.0f, 1.0f}, {3.5f, 1.25f}, {5.0f, 2.0f},
		{5.5f, 2.0f}};
	for (const auto& Case : lCases)
		EXPECT_NEAR(CWObject_Engine_Rotate::Engine_GetAngle(pEngine, Case.m_Time), Case.m_Turns, 1e-5f) << Case.m_Time;
	// At 2.5 s a whole turn: as placed. At 1 s half a turn about z.
	ExpectNear(Row(ServerMatrix(iEngine, 2.5f), 0), CVec3Dfp32(1.0f, 0.0f, 0.0f), 1e-5f, "whole turn");
	ExpectNear(Row(ServerMatrix(iEngine, 1.0f), 0), CVec3Dfp32(-1.0f, 0.0f, 0.0f), 1e-5f, "half turn");
	// An acceleration adds t^2 x acceleration.
	const int iAccel = Spawn("Engine_Rotate", {{"SPEED", "0"}, {"ACCELERATION", "1"}, {"INTERVAL", "10,0"}});
	EXPECT_NEAR(CWObject_Engine_Rotate::Engine_GetAngle(Obj(iAccel), 2.0f), 4.0f, 1e-5f);
}

TEST_F(Hooks, TheRotatingEnginesDuration)
{
	const struct
	{
		const char* m_pSpeed;
		const char* m_pAccel;
		fp32 m_Duration;
	} lCases[] = {{"0.25", "0", 4.0f}, {"0.25", "-1", -1.0f}, {"0", "0", -1.0f}, {"2", "0", 0.5f}};
	for (const auto& Case : lCases)
	{
		CWObject_Attach* pEngine = As<CWObject_Attach>(Spawn("Engine_Rotate", {{"SPEED", Case.m_pSpeed},
			{"ACCELERATION", Case.m_pAccel}}));
		EXPECT_EQ(pEngine->Attach_GetDuration(), Case.m_Duration) << Case.m_pSpeed << " " << Case.m_pAccel;
		EXPECT_TRUE(pEngine->Attach_NoWrap());
	}
	// The defaults: speed 0.25, no acceleration, a loop flag from creation.
	CWObject_Engine_Rotate Fresh;
	Fresh.OnCreate();
	EXPECT_EQ(WordFloat(Fresh.m_Data[7]), 0.25f);
	EXPECT_EQ(WordFloat(Fresh.m_Data[6]), 1.0f);
	EXPECT_TRUE(Fresh.m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_LOOP);
	EXPECT_EQ(Fresh.Attach_GetDuration(), 4.0f);
}

TEST_F(Hooks, AnEngineWithoutAnAxisTurnsAboutZ)
{
	const int iZero = Spawn("Engine_Rotate", {{"AXIS", "0 0 0"}});
	const int iNone = Spawn("Engine_Rotate", {});
	const int iZ = Spawn("Engine_Rotate", {{"AXIS", "0 0 5"}});
	const int iX = Spawn("Engine_Rotate", {{"AXIS", "1 0 0"}});
	// An eighth of a turn at 0.5 s.
	const CMat4Dfp32 Z = ServerMatrix(iZ, 0.5f);
	ExpectNear(ServerMatrix(iZero, 0.5f), Z, 1e-6f, "zero axis");
	ExpectNear(ServerMatrix(iNone, 0.5f), Z, 1e-6f, "no axis");
	ExpectNear(Row(Z, 2), CVec3Dfp32(0.0f, 0.0f, 1.0f), 1e-6f, "z stays");
	EXPECT_NEAR(std::fabs(Row(Z, 0).y), std::sqrt(0.5f), 1e-5f);
	ExpectNear(Row(ServerMatrix(iX, 0.5f), 0), CVec3Dfp32(1.0f, 0.0f, 0.0f), 1e-6f, "x stays");
}

TEST_F(Hooks, TheWheelRollsByTheDistanceOverItsCircumference)
{
	const struct
	{
		const char* m_pRadiusPoint;
		fp32 m_Radians; // after being pulled 32 units
	} lCases[] = {{"0,0,0,puller", 0.5f}, {"16,0,0,puller", 2.0f}};
	for (const auto& Case : lCases)
	{
		const int iPuller = Base("TestMover", "puller", 1.0f);
		const int iWheel = Spawn("Engine_Wheel", {{"ATTACH", "0,0,0,puller"}, {"ATTACH_RADIUS", Case.m_pRadiusPoint}});
		SpawnWorld();
		SetTime(iPuller, 1.0f);
		const CMat4Dfp32 Mat = ServerMatrix(iWheel, 0.0f);
		// Two points that coincide give a radius of 64.
		EXPECT_NEAR(std::acos(std::clamp(Row(Mat, 0).x, -1.0f, 1.0f)), Case.m_Radians, 1e-4f) << Case.m_pRadiusPoint;
		ExpectNear(Row(Mat, 3), CVec3Dfp32(32.0f, 0.0f, 0.0f), 1e-4f, Case.m_pRadiusPoint);
		S()->Object_Destroy(iWheel);
		S()->Object_Destroy(iPuller);
	}
}

TEST_F(Hooks, TheNoRotateHookTakesOnlyTheTranslation)
{
	const int iBase = Base("Engine_Rotate", "base", 1.0f);
	const int iHook = Spawn("Hook_NoRotate", {{"ORIGIN", "100 0 0"}, {"ATTACH", "100,0,0,base"}});
	SpawnWorld();
	const CMat4Dfp32 Mat = ServerMatrix(iHook, 0.0f);
	ExpectNear(Row(Mat, 0), CVec3Dfp32(1.0f, 0.0f, 0.0f), 1e-6f, "unrotated");
	EXPECT_NEAR(Row(Mat, 3).Length(), 100.0f, 1e-3f);
	EXPECT_NEAR(Row(Mat, 3).x, 0.0f, 1e-3f);
	(void)iBase;
}

// ---------------------------------------------------------------------------------
// Target, line and circle hooks
// ---------------------------------------------------------------------------------
TEST_F(Hooks, TheTargetHookTurnsItsPlacedDirectionOntoTheTarget)
{
	// The target slides 100 along x: the placed direction (0, 100, 0) becomes (100, 100, 0).
	Base("TestSlider", "target", 1.0f, {{"TESTSPEED", "100"}});
	const int iPlane = Spawn("Hook_To_Target", {{"ATTACH", "0,0,0,nobody"}, {"ATTACH_TARGET", "0,100,0,target"}});
	const int iGiven = Spawn("Hook_To_Target", {{"ATTACH", "0,0,0,nobody"}, {"ATTACH_TARGET", "0,100,0,target"},
		{"HELPAXIS", "1 0 1"}});
	SpawnWorld();
	const CVec3Dfp32 Diagonal(std::sqrt(0.5f), std::sqrt(0.5f), 0.0f);

	// Without HELPAXIS the axis is the normal of the plane of hook, placed and current
	// target: a turn about z.
	EXPECT_FALSE(Obj(iPlane)->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_HOOKVALID);
	const CMat4Dfp32 Plane = ServerMatrix(iPlane, 0.0f);
	ExpectNear(Row(Plane, 1), Diagonal, 1e-5f, "y onto the target");
	ExpectNear(Row(Plane, 2), CVec3Dfp32(0.0f, 0.0f, 1.0f), 1e-5f, "about z");
	ExpectNear(Row(Plane, 3), CVec3Dfp32(0.0f, 0.0f, 0.0f), 1e-6f, "on its hook");

	// With it (client flag 0x40000) the given axis: the frame tilts with it.
	EXPECT_TRUE(Obj(iGiven)->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_HOOKVALID);
	const CMat4Dfp32 Given = ServerMatrix(iGiven, 0.0f);
	ExpectNear(Row(Given, 1), Diagonal, 1e-5f, "y onto the target");
	EXPECT_LT(Row(Given, 2).z, 0.99f);
	// The same hook vector without the flag is not consulted.
	Obj(iGiven)->m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_ATTACH_HOOKVALID);
	ExpectNear(ServerMatrix(iGiven, 0.0f), Plane, 1e-5f, "flag cleared");
}

TEST_F(Hooks, TheLineHookPutsItsPointOnTheLine)
{
	const struct
	{
		fp32 m_RailTime;   // the rail slides 32 units a second along x
		const char* m_pPoint1;
		CVec3Dfp32 m_Contact;
	} lCases[] = {
		// The point's offset as long as the distance to the line: the foot itself.
		{0.0f, "10,0,0,rail", CVec3Dfp32(10.0f, 0.0f, 0.0f)},
		// Shorter: the foot moved by 0.0001 towards point 2.
		{1.0f, "10,0,0,rail", CVec3Dfp32(42.0f, 0.0001f, 0.0f)},
		// Longer: the point of the line at the offset's length nearer point 2.
		{0.0f, "10,-20,0,rail", CVec3Dfp32(10.0f, 20.0f, 0.0f)},
	};
	for (const auto& Case : lCases)
	{
		const int iRail = Base("TestMover", "rail", 0.0f);
		const int iHook = Spawn("Hook_To_Line", {{"ATTACH", "0,0,0,nobody"}, {"ATTACH_LINE0", Case.m_pPoint1},
			{"ATTACH_LINE1", "10,100,0,rail"}, {"HELPAXIS", "0 0 1"}});
		SpawnWorld();
		SetTime(iRail, Case.m_RailTime);
		DebugMatrices().clear();
		const CMat4Dfp32 Mat = ServerMatrix(iHook, 0.0f);
		const auto& lShown = DebugMatrices();
		ASSERT_EQ(lShown.size(), 2u) << Case.m_pPoint1;
		// The contact point, unrotated, then the result, each 0.05 s in the axis colours.
		EXPECT_NEAR(lShown[0].m_Mat.k[3][0], Case.m_Contact.x, 1e-4f) << Case.m_RailTime << Case.m_pPoint1;
		EXPECT_NEAR(lShown[0].m_Mat.k[3][1], Case.m_Contact.y, 1e-6f) << Case.m_RailTime << Case.m_pPoint1;
		ExpectNear(Row(lShown[0].m_Mat, 0), CVec3Dfp32(1.0f, 0.0f, 0.0f), 0.0f, "unrotated");
		ExpectNear(lShown[1].m_Mat, Mat, 0.0f, "the result");
		for (const auto& Shown : lShown)
		{
			EXPECT_EQ(Shown.m_Duration, 0.05f);
			EXPECT_FALSE(Shown.m_bFlag);
			EXPECT_EQ(Shown.m_lColors[0], 0xff7f0000u);
			EXPECT_EQ(Shown.m_lColors[1], 0xff007f00u);
			EXPECT_EQ(Shown.m_lColors[2], 0xff00007fu);
		}
		// The rod turns onto the contact point, its origin on the hook.
		CWObject_CoreData* pHook = Obj(iHook);
		CVec3Dfp32 Rod = CWObject_Hook::Hook_GetOwnAttachPos(pHook, 1);
		Rod.MultiplyMatrix3x3(Mat);
		const CVec3Dfp32 Towards = Case.m_Contact * (1.0f / Case.m_Contact.Length());
		ExpectNear(Rod * (1.0f / Rod.Length()), Towards, 1e-4f, Case.m_pPoint1);
		ExpectNear(Row(Mat, 3), CVec3Dfp32(0.0f, 0.0f, 0.0f), 0.0f, "origin");
		S()->Object_Destroy(iHook);
		S()->Object_Destroy(iRail);
	}
}

TEST_F(Hooks, TheCircleHookPutsItsPointOnTheCircle)
{
	const struct
	{
		fp32 m_CrankTime;  // the centre slides 32 units a second along x
		const char* m_pCentre;
		bool m_bPlain;     // the hook point on the centre: the plain hook matrix
		CVec3Dfp32 m_Contact;
	} lCases[] = {
		// As placed: point 2 where it was.
		{0.0f, "100,0,0,crank", false, CVec3Dfp32(100.0f, 10.0f, 0.0f)},
		// Too far to reach the circle: y = 0, on the line through centre and hook.
		{1.0f, "100,0,0,crank", false, CVec3Dfp32(132.0f - 7424.0f / 264.0f, 0.0f, 0.0f)},
		{0.0f, "0,0,0,crank", true, CVec3Dfp32(0.0f, 0.0f, 0.0f)},
	};
	for (const auto& Case : lCases)
	{
		const int iCrank = Base("TestMover", "crank", 0.0f);
		const int iHook = Spawn("Hook_To_Circle", {{"ATTACH", "0,0,0,nobody"}, {"ATTACH_CIRCLE_ORIGIN", Case.m_pCentre},
			{"ATTACH_CIRCLE0", "100,10,0,crank"}});
		SpawnWorld();
		SetTime(iCrank, Case.m_CrankTime);
		const CMat4Dfp32 Mat = ServerMatrix(iHook, 0.0f);
		ASSERT_TRUE(Finite(Mat));
		if (Case.m_bPlain)
			ExpectNear(Mat, CWObject_Hook::Hook_GetOwnAttachMatrix(Obj(iHook), 0), 0.0f, "plain");
		else
		{
			CVec3Dfp32 Rod = CWObject_Hook::Hook_GetOwnAttachPos(Obj(iHook), 2);
			const fp32 RodLength = Rod.Length();
			Rod.MultiplyMatrix3x3(Mat);
			ExpectNear(Rod * (1.0f / RodLength), Case.m_Contact * (1.0f / Case.m_Contact.Length()), 1e-4f, "onto C");
		}
		ExpectNear(Row(Mat, 3), CVec3Dfp32(0.0f, 0.0f, 0.0f), 0.0f, "origin");
		S()->Object_Destroy(iHook);
		S()->Object_Destroy(iCrank);
	}
}

// ---------------------------------------------------------------------------------
// Projectiles
// ---------------------------------------------------------------------------------
TEST_F(Hooks, AProjectileFallsByItsGravityAfterItsRelease)
{
	const int iFlat = Spawn("Hook_Projectile", {{"SPEED", "500"}, {"RELEASETIME", "1"}});
	const int iFalling = Spawn("Hook_Projectile", {{"SPEED", "500"}, {"RELEASETIME", "1"}, {"GRAVITY", "10"}});
	SpawnWorld();
	EXPECT_EQ(Obj(iFalling)->m_iAnim0, 500);
	EXPECT_EQ(WordFloat(Obj(iFalling)->m_Data[7]), 1.0f);
	EXPECT_EQ(uint32(Obj(iFalling)->m_Data[4]), 0xFEB00200u); // (1, 0, 0) packed with 1.01
	// Before the release it stays on its hook (here its linked position).
	ExpectNear(Row(ServerMatrix(iFalling, 0.5f), 3), CVec3Dfp32(0.0f, 0.0f, 0.0f), 0.0f, "before");
	const CVec3Dfp32 Straight = Row(ServerMatrix(iFlat, 2.0f), 3);
	const CVec3Dfp32 Fallen = Row(ServerMatrix(iFalling, 2.0f), 3);
	EXPECT_NEAR(Straight.x, 500.0f, 0.5f);
	EXPECT_NEAR(Fallen.x, Straight.x, 1e-3f);
	EXPECT_NEAR(Straight.z - Fallen.z, 10.0f, 1e-4f);
}

TEST_F(Hooks, ImpactKeysGrowTheList)
{
	CWObject_Hook_Projectile* pShot = As<CWObject_Hook_Projectile>(Spawn("Hook_Projectile", {{"IMPACTPOS3", "1 2 3"}}));
	ASSERT_TRUE(pShot);
	ASSERT_EQ(pShot->m_lImpactPositions.Len(), 4);
	for (int i = 0; i < 3; i++)
		ExpectNear(pShot->m_lImpactPositions[i], CVec3Dfp32(0.0f, 0.0f, 0.0f), 0.0f, "empty");
	ExpectNear(pShot->m_lImpactPositions[3], CVec3Dfp32(1.0f, 2.0f, 3.0f), 0.0f, "entry 3");
	EXPECT_TRUE(pShot->m_ClientFlags & CWO_CLIENTFLAGS_ATTACH_HOOKVALID);
	EXPECT_EQ(pShot->m_iImpact, -1);
	// An index no map needs is refused with a warning, not grown to.
	CWObject_Hook_Projectile* pHuge = As<CWObject_Hook_Projectile>(Spawn("Hook_Projectile", {{"IMPACTPOS99999999", "1 2 3"}}));
	EXPECT_EQ(pHuge->m_lImpactPositions.Len(), 0);
	EXPECT_TRUE(ConsoleHas("\xA7"
						   "cf80WARNING: (CWObject_Hook_Projectile) IMPACTPOS99999999: impact index outside 0 to 255."));
}

TEST_F(Hooks, TheImpactMostInLineWithTheMotionIsChosen)
{
	const struct
	{
		std::vector<CVec3Dfp32> m_lImpacts;
		int m_iChosen;
	} lCases[] = {
		{{CVec3Dfp32(-100, 0, 0)}, -1},                          // straight against the motion
		{{CVec3Dfp32(0, 100, 0), CVec3Dfp32(100, 0, 0)}, 1},     // the largest dot product
		{{CVec3Dfp32(100, 100, 0), CVec3Dfp32(100, -100, 0)}, 0}, // the first of equals
		{{CVec3Dfp32(-100, 0, 0), CVec3Dfp32(0, 100, 0)}, 1},
		{{CVec3Dfp32(-100, 0, 0), CVec3Dfp32(0, 0, 0)}, 1},      // at the release point: dot 0
	};
	for (const auto& Case : lCases)
	{
		// Hung on a slider of 500 units a second along x, released at 0.
		const int iSlider = Base("TestSlider", "slider", 0.0f);
		NSysTest::CKeyList lKeys = {{"ATTACH", "0,0,0,slider"}};
		for (size_t i = 0; i < Case.m_lImpacts.size(); i++)
			lKeys.push_back({"IMPACTPOS" + std::to_string(i), std::string(Case.m_lImpacts[i].GetString().Str())});
		CWObject_Hook_Projectile* pShot = As<CWObject_Hook_Projectile>(Spawn("Hook_Projectile", lKeys));
		SpawnWorld();
		EXPECT_EQ(Send(pShot->m_iObject, OBJMSG_ATTACH_RELEASE), 1);
		EXPECT_EQ(pShot->m_iImpact, Case.m_iChosen) << Case.m_lImpacts.size();
		if (Case.m_iChosen < 0)
		{
			EXPECT_EQ(pShot->m_iAnim0, 500);
		}
		S()->Object_Destroy(pShot->m_iObject);
		S()->Object_Destroy(iSlider);
	}
}

TEST_F(Hooks, TheChosenImpactSetsDirectionImpactAndSpeed)
{
	const int iSlider = Base("TestSlider", "slider", 0.0f);
	CWObject_Hook_Projectile* pShot = As<CWObject_Hook_Projectile>(Spawn("Hook_Projectile", {{"ATTACH", "0,0,0,slider"},
		{"IMPACTPOS0", "0 100 0"}, {"IMPACTPOS1", "0 0 100"}}));
	SpawnWorld();
	// The first refresh chooses.
	Tick();
	ASSERT_EQ(pShot->m_iImpact, 0);
	EXPECT_EQ(uint32(pShot->m_Data[4]), 0x801FD600u); // (0, 1, 0) packed with 1.01
	EXPECT_EQ(uint32(pShot->m_Data[5]), 0x80106600u); // (0, 100, 0) packed with 4096
	// 0.5 units in 0.001 s: 0.5 x 999.99994 = 499.99997, truncated.
	EXPECT_EQ(pShot->m_iAnim0, 499);
	EXPECT_TRUE(pShot->m_DirtyMask & CWO_DIRTYMASK_DATA);
	EXPECT_TRUE(pShot->m_DirtyMask & CWO_DIRTYMASK_ANIM);
	// It leaves along its direction and is at the impact when it has flown as far.
	ExpectNear(Row(ServerMatrix(pShot->m_iObject, 100.0f / 499.0f), 3), CVec3Dfp32(0.0f, 100.0f, 0.0f), 1e-3f, "impact");
	// Half way: (1 - 0.5) x 50 along the packed direction plus 0.25 of the impact.
	CVec3Dfp32 Dir;
	Dir.Unpack32(0x801FD600u, 1.01f);
	ExpectNear(Row(ServerMatrix(pShot->m_iObject, 50.0f / 499.0f), 3), Dir * 25.0f + CVec3Dfp32(0.0f, 25.0f, 0.0f), 1e-3f, "half way");
	EXPECT_NEAR(Dir[1], 1.0f, 0.002f);
	(void)iSlider;
}

TEST_F(Hooks, AnImpactStraightAboveKeepsTheShotOnItsHook)
{
	const int iSlider = Base("TestSlider", "slider", 0.0f);
	CWObject_Hook_Projectile* pShot = As<CWObject_Hook_Projectile>(Spawn("Hook_Projectile", {{"ATTACH", "0,0,0,slider"},
		{"IMPACTPOS0", "0 0 100"}}));
	SpawnWorld();
	Send(pShot->m_iObject, OBJMSG_ATTACH_RELEASE);
	ASSERT_EQ(pShot->m_iImpact, 0);
	// The direction is the hook's motion, and the flight the plain hook matrix.
	EXPECT_EQ(uint32(pShot->m_Data[4]), 0xFEB00200u);
	for (const fp32 t : {0.0f, 0.25f, 2.0f})
	{
		const CMat4Dfp32 Mat = ServerMatrix(pShot->m_iObject, t);
		ASSERT_TRUE(Finite(Mat)) << t;
		ExpectNear(Mat, CWObject_Hook::Hook_GetPlainMatrix(pShot, S(), t), 0.0f, "plain");
	}
	(void)iSlider;
}

// ---------------------------------------------------------------------------------
// Hooks on each other
// ---------------------------------------------------------------------------------
TEST_F(Hooks, HooksThatHangOnEachOtherAnswerAtDepthEight)
{
	const int iA = Spawn("Hook", {{"TARGETNAME", "a"}, {"ORIGIN", "10 0 0"}, {"ATTACH", "10,0,0,b"}});
	const int iB = Spawn("Engine_Rotate", {{"TARGETNAME", "b"}, {"ORIGIN", "0 10 0"}, {"ATTACH", "0,10,0,a"}});
	SpawnWorld();
	EXPECT_EQ(Obj(iA)->m_Data[0] & 0xFFFF, iB);
	EXPECT_EQ(Obj(iB)->m_Data[0] & 0xFFFF, iA);
	const CMat4Dfp32 Server = ServerMatrix(iA, 1.0f);
	EXPECT_TRUE(Finite(Server));
	CopyAll();
	ExpectNear(ClientMatrix(iA, 1.0f), Server, 1e-3f, "the copy");
	// Ticks with the loop in place end.
	Impulse(iA, 1);
	Impulse(iB, 1);
	Tick(3);
	EXPECT_TRUE(Finite(Obj(iA)->m_LinkedPos));
}

// ---------------------------------------------------------------------------------
// Server and client agree
// ---------------------------------------------------------------------------------
TEST_F(Hooks, EveryClassAnswersTheSameOnItsClientCopy)
{
	Base("TestMover", "base", 1.5f, {{"ORIGIN", "0 -20 0"}});
	Base("TestSlider", "slider", 0.25f, {{"TESTSPEED", "80"}});
	Base("Engine_Rotate", "spinner", 0.75f, {{"ORIGIN", "30 0 0"}, {"AXIS", "0 0.3 1"}});
	const struct
	{
		const char* m_pClass;
		NSysTest::CKeyList m_lKeys;
	} lCases[] = {
		{"Hook", {{"ORIGIN", "5 5 0"}, {"ATTACH", "5,5,0,base"}}},
		{"Engine_Rotate", {{"INTERVAL", "2,1"}, {"SPEED", "0.5"}, {"AXIS", "0 1 1"}, {"ORIGIN", "1 2 3"}}},
		{"Engine_Rotate", {{"ATTACH", "0,0,0,spinner"}, {"ORIGIN", "10 0 0"}, {"ACCELERATION", "0.1"}}},
		{"Engine_Wheel", {{"ATTACH", "0,0,0,base"}, {"ATTACH_RADIUS", "0,0,20,base"}, {"AXIS", "0 1 0"}}},
		{"Hook_NoRotate", {{"ORIGIN", "40 0 0"}, {"ATTACH", "40,0,0,spinner"}}},
		{"Hook_To_Target", {{"ATTACH", "30,0,0,spinner"}, {"ATTACH_TARGET", "0,50,0,slider"}}},
		{"Hook_To_Target", {{"ATTACH", "0,0,0,base"}, {"ATTACH_TARGET", "0,50,0,slider"}, {"HELPAXIS", "1 0 1"}}},
		{"Hook_To_Line", {{"ATTACH", "0,0,0,spinner"}, {"ATTACH_LINE0", "10,-20,0,base"}, {"ATTACH_LINE1", "10,100,0,base"}}},
		{"Hook_To_Circle", {{"ATTACH", "0,0,0,slider"}, {"ATTACH_CIRCLE_ORIGIN", "100,0,0,spinner"},
			{"ATTACH_CIRCLE0", "100,10,0,spinner"}}},
		{"Hook_Projectile", {{"ATTACH", "0,0,0,spinner"}, {"RELEASETIME", "0.5"}, {"GRAVITY", "4"}, {"SPEED", "300"},
			{"DIRECTION", "1 1 1"}}},
		{"Hook_Projectile", {{"ATTACH", "0,0,0,slider"}, {"RELEASETIME", "0.5"}, {"IMPACTPOS0", "50 200 10"}}},
	};
	std::vector<int> liHooks;
	for (const auto& Case : lCases)
		liHooks.push_back(Spawn(Case.m_pClass, Case.m_lKeys));
	SpawnWorld();
	for (const int iHook : liHooks)
		Send(iHook, OBJMSG_ATTACH_RELEASE);
	CopyAll();
	for (size_t i = 0; i < liHooks.size(); i++)
		for (const fp32 t : {0.0f, 0.4f, 0.5f, 1.25f, 3.0f})
		{
			const CMat4Dfp32 Server = ServerMatrix(liHooks[i], t);
			ASSERT_TRUE(Finite(Server));
			ExpectNear(ClientMatrix(liHooks[i], t), Server, 2e-3f, std::string(lCases[i].m_pClass) + " " +
				std::to_string(i) + " at " + std::to_string(t));
		}
}

// ---------------------------------------------------------------------------------
// Random placements
// ---------------------------------------------------------------------------------
TEST_F(Hooks, RandomPlacementsNeverGiveAPositionThatIsNotANumber)
{
	const int iBase = Base("TestMover", "base", 0.0f);
	const int iSpinner = Base("Engine_Rotate", "spinner", 0.0f);
	const char* const lpClasses[] = {"Hook", "Engine_Rotate", "Engine_Wheel", "Hook_NoRotate", "Hook_To_Target",
		"Hook_To_Line", "Hook_To_Circle", "Hook_Projectile", "Hook_Projectile"};
	std::vector<int> liHooks;
	for (size_t i = 0; i < std::size(lpClasses); i++)
	{
		NSysTest::CKeyList lKeys = {{"FLAGS", "gamephysics|autostart"}, {"ATTACH", "0,0,0,base"},
			{"ATTACH_RADIUS", "0,0,0,spinner"}, {"ATTACH_TARGET", "0,0,0,spinner"}, {"ATTACH_LINE0", "0,0,0,spinner"},
			{"ATTACH_LINE1", "0,0,0,base"}, {"ATTACH_CIRCLE_ORIGIN", "0,0,0,spinner"}, {"ATTACH_CIRCLE0", "0,0,0,base"}};
		if (i == std::size(lpClasses) - 1)
			lKeys.push_back({"IMPACTPOS0", "0 0 0"});
		liHooks.push_back(Spawn(lpClasses[i], lKeys));
	}
	SpawnWorld();

	// Coordinates from a few values, so that points often coincide.
	std::mt19937 Rand(116);
	const fp32 lValues[] = {-10.0f, 0.0f, 0.0f, 10.0f, 0.001f};
	auto Coord = [&]() { return lValues[Rand() % std::size(lValues)]; };
	auto Vec = [&]() { return CVec3Dfp32(Coord(), Coord(), Coord()); };
	auto Place = [&](int _iObj) {
		CMat4Dfp32 Mat;
		Mat.Unit();
		Mat.SetRow(3, Vec());
		CWObject_Attach::GetAttachClientData(Obj(_iObj))->m_Pos = Mat;
		S()->Object_SetPosition_World(_iObj, Mat);
	};
	for (int Round = 0; Round < 200; Round++)
	{
		Place(iBase);
		Place(iSpinner);
		SetTime(iBase, fp32(Rand() % 100) * 0.05f);
		SetTime(iSpinner, fp32(Rand() % 100) * 0.05f);
		for (const int iHook : liHooks)
		{
			CWObject* pHook = Obj(iHook);
			Place(iHook);
			for (int k = 0; k < 4; k++)
				if (k != 2 || !dynamic_cast<CWObject_Engine_Rotate*>(pHook))
					pHook->m_Data[2 + k] = int32(Vec().Pack32(1024.0f));
			CWObject_Attach::GetAttachClientData(pHook)->m_HookVector = (Rand() % 2) ? Vec() : CVec3Dfp32(0, 0, 0);
			if (CWObject_Hook_Projectile* pShot = dynamic_cast<CWObject_Hook_Projectile*>(pHook))
			{
				pShot->m_Data[7] = std::bit_cast<int32>(fp32(Rand() % 4) * 0.25f);
				if (pShot->m_lImpactPositions.Len())
				{
					pShot->m_lImpactPositions[0] = Vec();
					pShot->m_iImpact = -1;
					pShot->Projectile_ChooseImpact();
				}
			}
		}
		Tick();
		CopyAll();
		for (const int iHook : liHooks)
		{
			CWObject* pHook = Obj(iHook);
			ASSERT_TRUE(Finite(pHook->m_LinkedPos)) << pHook->MRTC_ClassName() << " round " << Round;
			ASSERT_TRUE(Finite(CWObject_Attach::GetAttachClientData(pHook)->m_Pos.Get())) << Round;
			for (const fp32 t : {0.0f, 0.3f, 1.0f})
			{
				ASSERT_TRUE(Finite(ServerMatrix(iHook, t))) << pHook->MRTC_ClassName() << " round " << Round;
				ASSERT_TRUE(Finite(ClientMatrix(iHook, t))) << pHook->MRTC_ClassName() << " round " << Round;
			}
		}
	}
}
