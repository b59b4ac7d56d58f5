// The physics state of a world: bounds, primitive and state intersection, line and
// medium queries, filing and placement, linkage and the hierarchy, debug drawing.
#include "WObjTestSupport.h"

#include "Raster/MWireContainer.h"
#include "XRCollisionInfo.h"
#include "XRPotColSet.h"
#include "XRSkeleton.h"

#include <algorithm>
#include <cmath>
#include <set>

using namespace NWorldTest;

namespace
{
// A quarter turn about z at a position.
CMat4Dfp32 TurnedAt(fp32 _x, fp32 _y, fp32 _z)
{
	// Rows 0 and 1 are where the local x and y axes end up: a local offset of (5, 0, 0) becomes
	// (0, 5, 0) in the world.
	CMat4Dfp32 Mat = At(_x, _y, _z);
	Mat.SetRow(0, CVec3Dfp32(0, 1, 0));
	Mat.SetRow(1, CVec3Dfp32(-1, 0, 0));
	return Mat;
}

// Builds a state with one primitive whose object and intersection flags are both PHYSOBJECT, so
// any two of these states meet by their flags and only the shapes decide. For a box _Dim holds the
// half sizes, for a sphere its x is the radius; a physics model takes its extent from _iModel.
CWO_PhysicsState State(int _Type, const CVec3Dfp32& _Dim, int _PhysFlags = 0, int _iModel = 0)
{
	return CWO_PhysicsState(_Type, _PhysFlags, 0, _Dim, OBJECT_FLAGS_PHYSOBJECT, OBJECT_FLAGS_PHYSOBJECT, _iModel);
}

void ExpectBox(const CBox3Dfp32& _Box, const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, const char* _pWhat)
{
	for (int k = 0; k < 3; k++)
	{
		EXPECT_NEAR(_Box.m_Min.k[k], _Min.k[k], 1e-4f) << _pWhat << " axis " << k;
		EXPECT_NEAR(_Box.m_Max.k[k], _Max.k[k], 1e-4f) << _pWhat << " axis " << k;
	}
}

// Gives the message of the CCException thrown by the call, or an empty string when none is thrown,
// which never equals an expected message.
std::string MessageOf(const std::function<void()>& _f)
{
	try
	{
		_f();
	}
	catch (CCException& e)
	{
		return e.GetExceptionInfo()->m_Message.Str();
	}
	return "";
}

// The trace sink is a plain function without an object to write to, so the lines are collected in
// a global. It outlives each test, which therefore has to clear it before it starts to record.
std::vector<std::string> g_lTrace;
void TraceSink(const char* _pText) { g_lTrace.push_back(_pText); }

// A world server with plain objects placed by the physics state.
class PhysWorld : public ::testing::Test
{
public:
	// Declared before the world, so it is built first and destroyed last, and is in place while
	// the world is made and torn down.
	NTestSupport::CConsoleScope m_Con;
	TPtr<CTestWorldServer> m_spW = new CTestWorldServer;

	// Adds an object, gives it its state and only then files it at the position. The placement
	// does not check the world, so tests can put objects inside each other; without a state the
	// object has no primitive and is filed with the cube of 8 about its position.
	int New(const CMat4Dfp32& _Pos, const CWO_PhysicsState& _State = CWO_PhysicsState())
	{
		const int iObj = m_spW->Add(new CWObject);
		m_spW->Object_GetCD(iObj)->m_PhysState = _State;
		EXPECT_TRUE(m_spW->Object_SetPosition_2(iObj, _Pos, false));
		return iObj;
	}
	CWObject_CoreData* CD(int _iObj) { return m_spW->Object_GetCD(_iObj); }
	// Asks the space for the objects filed around a point, and not the objects for their
	// positions, so it shows whether an object was really filed again. The query box reaches _r to
	// each side and meets whatever filed box it touches; the set drops the order. At most 256
	// objects are returned.
	std::set<int> Around(const CVec3Dfp32& _p, fp32 _r, int _Flags = 0xffff)
	{
		CWO_HashQueryBox Q;
		Q.m_Min = _p - CVec3Dfp32(_r, _r, _r);
		Q.m_Max = _p + CVec3Dfp32(_r, _r, _r);
		Q.m_ObjectFlags = uint16(_Flags);
		uint16 li[256];
		const int n = m_spW->m_spSpaceEnum->EnumerateBox(Q, li, 256);
		return std::set<int>(li, li + n);
	}
};
} // namespace

// ---------------------------------------------------------------------------------
// Bounds
// ---------------------------------------------------------------------------------
TEST_F(PhysWorld, PrimitiveBoundsByKind)
{
	CBox3Dfp32 Box;
	const CVec3Dfp32 c(10, 20, 30);
	// These kinds have no extent of their own: the size of 1 given here is ignored and the box is
	// a fixed 16 to each side.
	for (int Type : {OBJECT_PRIMTYPE_NONE, OBJECT_PRIMTYPE_POINT})
	{
		const CWO_PhysicsState S = State(Type, CVec3Dfp32(1, 1, 1));
		m_spW->Phys_GetMinMaxBox(S, S.m_Prim[0], At(10, 20, 30), Box);
		ExpectBox(Box, c - CVec3Dfp32(16, 16, 16), c + CVec3Dfp32(16, 16, 16), "none/point");
	}
	// The radius of 4 is widened by the same 16 and by a further 0.0001, which makes 20.0001.
	CWO_PhysicsState S = State(OBJECT_PRIMTYPE_SPHERE, CVec3Dfp32(4, 0, 0));
	m_spW->Phys_GetMinMaxBox(S, S.m_Prim[0], At(10, 20, 30), Box);
	ExpectBox(Box, c - CVec3Dfp32(20.0001f, 20.0001f, 20.0001f), c + CVec3Dfp32(20.0001f, 20.0001f, 20.0001f), "sphere");

	// A box is turned with the object only under ROTATION; OFFSET moves it.
	S = State(OBJECT_PRIMTYPE_BOX, CVec3Dfp32(2, 3, 4));
	// Turned by a quarter, the half sizes 2 and 3 would change places; without ROTATION they must
	// stay as they are.
	m_spW->Phys_GetMinMaxBox(S, S.m_Prim[0], TurnedAt(10, 20, 30), Box);
	ExpectBox(Box, c - CVec3Dfp32(2, 3, 4), c + CVec3Dfp32(2, 3, 4), "unrotated box");
	S = State(OBJECT_PRIMTYPE_BOX, CVec3Dfp32(2, 3, 4), OBJECT_PHYSFLAGS_ROTATION | OBJECT_PHYSFLAGS_OFFSET);
	// The offset is along the local x axis, which the quarter turn lays on world y: the centre
	// goes to (10, 25, 30), and the half sizes become 3, 2, 4.
	S.m_Prim[0].m_Offset[0] = 5;
	m_spW->Phys_GetMinMaxBox(S, S.m_Prim[0], TurnedAt(10, 20, 30), Box);
	const CVec3Dfp32 c2 = c + CVec3Dfp32(0, 5, 0);
	ExpectBox(Box, c2 - CVec3Dfp32(3, 2, 4), c2 + CVec3Dfp32(3, 2, 4), "rotated box with offset");

	// The state's box is the cube of 8 grown by its primitives.
	m_spW->Phys_GetPhysBox(CWO_PhysicsState(), At(10, 20, 30), Box);
	ExpectBox(Box, c - CVec3Dfp32(8, 8, 8), c + CVec3Dfp32(8, 8, 8), "no primitive");
	// Only x outgrows the cube, so the result is 20 on x and still 8 on y and z.
	S = State(OBJECT_PRIMTYPE_BOX, CVec3Dfp32(20, 2, 2));
	m_spW->Phys_GetPhysBox(S, At(10, 20, 30), Box);
	ExpectBox(Box, c - CVec3Dfp32(20, 8, 8), c + CVec3Dfp32(20, 8, 8), "long box");

	// A kind the bounds do not know must throw and not return whatever was left in the box.
	S.m_Prim[0].m_PrimType = 3;
	EXPECT_EQ(MessageOf([&] { m_spW->Phys_GetMinMaxBox(S, S.m_Prim[0], At(0, 0, 0), Box); }), "Can't be here.");
}

// The try block is the whole body of the test, so a CCException from any step is reported as a
// failure with its message and location.
TEST_F(WObjWorld, ModelBoundsAndModelPairs)
try
{
	const int iBox = m_spMapData->GetResourceIndex_Model("Box");
	const int iPlain = m_spMapData->GetResourceIndex_Model("Plain");
	CBox3Dfp32 Box;
	// The dimensions of the state are zero, so the bounds of 8 to each side can only come from the
	// model.
	CWO_PhysicsState S = State(OBJECT_PRIMTYPE_PHYSMODEL, CVec3Dfp32(0, 0, 0), 0, iBox);
	m_spServer->Phys_GetMinMaxBox(S, S.m_Prim[0], At(100, 0, 0), Box);
	ExpectBox(Box, CVec3Dfp32(92, -8, -8), CVec3Dfp32(108, 8, 8), "physics model");
	CWO_PhysicsState P = State(OBJECT_PRIMTYPE_PHYSMODEL, CVec3Dfp32(0, 0, 0), 0, iPlain);
	// Without collision there is nothing to enclose: the box shrinks to the position itself, with
	// no margin added.
	m_spServer->Phys_GetMinMaxBox(P, P.m_Prim[0], At(100, 0, 0), Box);
	ExpectBox(Box, CVec3Dfp32(100, 0, 0), CVec3Dfp32(100, 0, 0), "model without collision");

	// Model against model never meets; a model against a box asks the model.
	const CMat4Dfp32 O = At(0, 0, 0);
	// The two states are alike and in the same place, so it is the pair of kinds that rules out a
	// hit, and not the distance.
	EXPECT_FALSE(m_spServer->Phys_IntersectStates(S, S, O, O, O, O, nullptr));
	const CWO_PhysicsState B = State(OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4), OBJECT_PHYSFLAGS_ROTATION);
	// The model reaches to 8. The box of half size 4 starts at 6 when placed at 10, which meets
	// it, and at 26 when placed at 30, which does not.
	EXPECT_TRUE(m_spServer->Phys_IntersectStates(B, S, At(10, 0, 0), At(10, 0, 0), O, O, nullptr));
	EXPECT_FALSE(m_spServer->Phys_IntersectStates(B, S, At(30, 0, 0), At(30, 0, 0), O, O, nullptr));
	const CWO_PhysicsState N = State(OBJECT_PRIMTYPE_NONE, CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(MessageOf([&] { m_spServer->Phys_IntersectPrimitives(S, S.m_Prim[0], N, N.m_Prim[0], O, O, O, O, nullptr); }),
		"Invalid primitive type 2. (PhysModel <-> 0)");
}
catch (CCException& e)
{
	FAIL() << e.GetExceptionInfo()->m_Message.Str() << " " << e.GetExceptionInfo()->m_Location.Str();
}

// ---------------------------------------------------------------------------------
// Primitive and state intersection
// ---------------------------------------------------------------------------------
TEST_F(PhysWorld, AxisAlignedBoxes)
{
	const CWO_PhysicsState A = State(OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4));
	const CMat4Dfp32 O = At(0, 0, 0);
	// A stays at the origin and B goes from b0 to b1. Axis and Sign give the expected normal,
	// which points from A towards B.
	struct Case
	{
		CVec3Dfp32 b0, b1; // B's start and end
		int Axis;
		fp32 Sign, Time;
	} lCases[] = {
		{CVec3Dfp32(8, 0, 0), CVec3Dfp32(8, 0, 0), 0, 1.0f, 1.0f},     // resting face to face
		{CVec3Dfp32(0, -8, 0), CVec3Dfp32(0, -8, 0), 1, -1.0f, 1.0f},  // below A: the normal points to B
		// B moving 12 towards A: time = 1 - (-0.01) / (-12).
		{CVec3Dfp32(0, 0, 20), CVec3Dfp32(0, 0, 8), 2, 1.0f, 1.0f - 0.01f / 12.0f},
	};
	for (const Case& c : lCases)
	{
		// A fresh record for each case, so that no value from the case before can pass for a
		// result.
		CCollisionInfo Info;
		CMat4Dfp32 B0 = At(c.b0.k[0], c.b0.k[1], c.b0.k[2]), B1 = At(c.b1.k[0], c.b1.k[1], c.b1.k[2]);
		ASSERT_TRUE(m_spW->Phys_IntersectPrimitives(A, A.m_Prim[0], A, A.m_Prim[0], O, O, B0, B1, &Info));
		EXPECT_TRUE(Info.m_bIsValid);
		CVec3Dfp32 n(0, 0, 0);
		n.k[c.Axis] = c.Sign;
		EXPECT_EQ(Info.m_Plane.n, n) << c.Axis;
		// The distance is -0.01 even for boxes that just touch. The same amount enters the time of
		// the moving case: B travels 12 along the axis, and 1 - 0.01 / 12 is about 0.99917.
		EXPECT_NEAR(Info.m_Distance, -0.01f, 1e-6f);
		EXPECT_NEAR(Info.m_Time, c.Time, 1e-6f);
		// The plane has to lie on the face of A, which is 4 from the origin along the normal, on
		// whichever side B is.
		EXPECT_NEAR(Info.m_Plane.Distance(CVec3Dfp32(0, 0, 0) + n * 4.0f), 0.0f, 1e-5f);
	}
	// Apart: no hit. Deep inside on every axis: a hit without a valid record.
	EXPECT_FALSE(m_spW->Phys_IntersectPrimitives(A, A.m_Prim[0], A, A.m_Prim[0], O, O, At(8.5f, 0, 0), At(8.5f, 0, 0), nullptr));
	// B is 2 away on each axis, so the boxes overlap by 6 everywhere and no axis stands out as the
	// one of contact. Callers must look at m_bIsValid before they use the record of a hit.
	CCollisionInfo Info;
	EXPECT_TRUE(m_spW->Phys_IntersectPrimitives(A, A.m_Prim[0], A, A.m_Prim[0], O, O, At(2, 2, 2), At(2, 2, 2), &Info));
	EXPECT_FALSE(Info.m_bIsValid);
	EXPECT_TRUE(m_spW->Phys_IntersectPrimitives(A, A.m_Prim[0], A, A.m_Prim[0], O, O, At(2, 2, 2), At(2, 2, 2), nullptr));
}

TEST_F(PhysWorld, StatePairsAreOrderedByKindAndErrorsNameThePair)
{
	const CWO_PhysicsState Box = State(OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4), OBJECT_PHYSFLAGS_ROTATION);
	const CWO_PhysicsState Pt = State(OBJECT_PRIMTYPE_POINT, CVec3Dfp32(0, 0, 0));
	const CMat4Dfp32 O = At(0, 0, 0), P0 = At(-20, 0, 0), P1 = At(0, 0, 0);
	// Box first: the point's line is asked of the box model. Turned round, the normal
	// is negated.
	CCollisionInfo Direct, Swapped;
	// The point travels from -20 to the centre of the box, so its line enters through the face at
	// x = -4.
	ASSERT_TRUE(m_spW->Phys_IntersectPrimitives(Box, Box.m_Prim[0], Pt, Pt.m_Prim[0], O, O, P0, P1, &Direct));
	// The point is given first here, so the states are exchanged before the test and the normal is
	// turned back for the caller.
	ASSERT_TRUE(m_spW->Phys_IntersectStates(Pt, Box, P0, P1, O, O, &Swapped));
	ASSERT_TRUE(Direct.m_bIsValid);
	ASSERT_TRUE(Swapped.m_bIsValid);
	EXPECT_EQ(Swapped.m_Plane.n, -Direct.m_Plane.n);

	// A sphere and a box: the sphere goes first either way.
	const CWO_PhysicsState Sph = State(OBJECT_PRIMTYPE_SPHERE, CVec3Dfp32(4, 0, 0));
	// The sphere's centre at 6 is 2 from the face of the box, within its radius of 4; at 9 it is 5
	// away and misses.
	EXPECT_TRUE(m_spW->Phys_IntersectStates(Box, Sph, O, O, At(6, 0, 0), At(6, 0, 0), nullptr));
	EXPECT_TRUE(m_spW->Phys_IntersectStates(Sph, Box, At(6, 0, 0), At(6, 0, 0), O, O, nullptr));
	EXPECT_FALSE(m_spW->Phys_IntersectStates(Box, Sph, O, O, At(9, 0, 0), At(9, 0, 0), nullptr));

	const CWO_PhysicsState N = State(OBJECT_PRIMTYPE_NONE, CVec3Dfp32(0, 0, 0));
	CWO_PhysicsState Bad = State(OBJECT_PRIMTYPE_SPHERE, CVec3Dfp32(4, 0, 0));
	Bad.m_Prim[0].m_PrimType = 3;
	// The number after "type" in the message tells which of the two primitives was refused. The
	// first is looked at before the second: an unknown kind in front is reported as type 1
	// although the other one is valid.
	struct Case
	{
		const CWO_PhysicsState* pA;
		const CWO_PhysicsState* pB;
		const char* pMessage;
	} lCases[] = {
		{&Sph, &N, "Invalid primitive type 2. (Sphere <-> 0)"},
		{&Box, &N, "Invalid primitive type 2. (Box <-> 0)"},
		{&Sph, &Bad, "Invalid primitive type 2. (Sphere <-> 3)"},
		{&Bad, &Sph, "Invalid primitive type 1. (3, 2)"},
	};
	for (const Case& c : lCases)
		EXPECT_EQ(MessageOf([&] {
			m_spW->Phys_IntersectPrimitives(*c.pA, c.pA->m_Prim[0], *c.pB, c.pB->m_Prim[0], O, O, O, O, nullptr);
		}),
			c.pMessage);
	// NONE in front is no error, it just meets nothing, whereas NONE behind a sphere or a box
	// throws as in the table above.
	EXPECT_FALSE(m_spW->Phys_IntersectPrimitives(N, N.m_Prim[0], Sph, Sph.m_Prim[0], O, O, O, O, nullptr));
}

// ---------------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------------
TEST_F(PhysWorld, LinesFindTheNearestObject)
{
	// The line reaches the near box at 46 and the far one at 96. The third box covers 36 to 44 on
	// y, so it would only be found by a test that ignores the distance from the line.
	const CWO_PhysicsState Box = State(OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4));
	const int iNear = New(At(50, 0, 0), Box);
	const int iFar = New(At(100, 0, 0), Box);
	New(At(50, 40, 0), Box); // beside the line
	const CVec3Dfp32 p0(0, 0, 0), p1(200, 0, 0);

	// Without a record the call only answers whether anything is in the way.
	EXPECT_TRUE(m_spW->Phys_IntersectLine_2(p0, p1, 0, OBJECT_FLAGS_PHYSOBJECT, 0, nullptr, 0));
	CCollisionInfo Info;
	ASSERT_TRUE(m_spW->Phys_IntersectLine_2(p0, p1, 0, OBJECT_FLAGS_PHYSOBJECT, 0, &Info, 0));
	EXPECT_EQ(Info.m_iObject, iNear);
	// Leaving out the nearest object must give the next one along the line, and not a miss.
	CCollisionInfo Excl;
	ASSERT_TRUE(m_spW->Phys_IntersectLine_2(p0, p1, 0, OBJECT_FLAGS_PHYSOBJECT, 0, &Excl, iNear));
	EXPECT_EQ(Excl.m_iObject, iFar);
	// The same over a list, in either order.
	const uint16 li[] = {uint16(iFar), uint16(iNear)};
	CCollisionInfo List;
	ASSERT_TRUE(m_spW->Phys_IntersectLine_List(li, 2, p0, p1, 0, OBJECT_FLAGS_PHYSOBJECT, 0, &List));
	EXPECT_EQ(List.m_iObject, iNear);
	// Neither mask met.
	EXPECT_FALSE(m_spW->Phys_IntersectLine_2(p0, p1, 0, OBJECT_FLAGS_PLAYER, 0, nullptr, 0));

	// The index is stamped in the upper bits of the record.
	CCollisionInfo One;
	ASSERT_TRUE(m_spW->Object_IntersectLine(iFar, p0, p1, 0, OBJECT_FLAGS_PHYSOBJECT, 0, &One));
	EXPECT_EQ(One.m_iObject, iFar);
}

TEST_F(PhysWorld, InvalidTracesAreRefused)
{
	// The box stands across the second trace, so a false answer there means that the trace was
	// refused and not that it missed.
	New(At(50, 0, 0), State(OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4)));
	g_lTrace.clear();
	PFN_MRTC_TraceSink pOld = MRTC_SetTraceSink(TraceSink);
	// One trace beyond the limit by its sum of 1100000, one with an infinite end and one that is
	// not a number. The last needs care in the check: a comparison with NaN is false, so asking
	// only whether the sum is above the limit would let it through.
	const CVec3Dfp32 lBad[][2] = {
		{CVec3Dfp32(500000, 0, 0), CVec3Dfp32(600000, 0, 0)},
		{CVec3Dfp32(0, 0, 0), CVec3Dfp32(INFINITY, 0, 0)},
		{CVec3Dfp32(NAN, 0, 0), CVec3Dfp32(100, 0, 0)},
	};
	for (const auto& l : lBad)
		EXPECT_FALSE(m_spW->Phys_IntersectLine_2(l[0], l[1], 0, 0xffff, 0, nullptr, 0));
	// The former sink is put back before the assertion below, which leaves the test at once when
	// it fails.
	MRTC_SetTraceSink(pOld);
	ASSERT_EQ(g_lTrace.size(), 3u);
	EXPECT_EQ(g_lTrace[0], "(CWorld_PhysState::Phys_IntersectLine) Invalid trace (500000.000,0.000,0.000) - "
						   "(600000.000,0.000,0.000)\n");
	// Just inside the bound.
	EXPECT_TRUE(m_spW->Phys_IntersectLine_2(CVec3Dfp32(0, 0, 0), CVec3Dfp32(999999, 0, 0), 0, 0xffff, 0, nullptr, 0));
}

// ---------------------------------------------------------------------------------
// Mediums
// ---------------------------------------------------------------------------------
TEST_F(WObjWorld, MediumsTakeTheSmallerFlagsAndTheObjectsVelocity)
{
	// Makes an object whose only primitive is the named liquid model and files it as a physics
	// model at _x. The digits in the model's name are its medium flags in hexadecimal.
	auto Liquid = [&](const char* _pName, fp32 _x) {
		CWObject* pObj = NewObject();
		CWO_PhysicsState S = State(OBJECT_PRIMTYPE_PHYSMODEL, CVec3Dfp32(0, 0, 0), 0, m_spMapData->GetResourceIndex_Model(_pName));
		S.m_ObjectFlags = OBJECT_FLAGS_PHYSMODEL;
		pObj->m_PhysState = S;
		EXPECT_TRUE(m_spServer->Object_SetPosition_2(pObj->m_iObject, At(_x, 0, 0), false));
		return pObj;
	};
	CWObject* pA = Liquid("Liquid24", 0);
	CWObject* pB = Liquid("Liquid22", 4);
	// Only B moves, so the velocity in a medium shows which object it was taken from.
	pB->m_PhysVelocity = CVec3Dfp32(1, 2, 3);

	CXR_MediumDesc Air;
	Air.SetAir();
	CXR_MediumDesc Medium;
	// The point at 2 is in both liquids and gets 0x22, the smaller value, together with B's index
	// in m_User2. The point at -6 is in A alone and gets 0x24.
	EXPECT_EQ(m_spServer->Phys_GetMedium(CVec3Dfp32(2, 0, 0), &Medium), 0x22);
	EXPECT_EQ(Medium.m_User2, pB->m_iObject);
	EXPECT_EQ(m_spServer->Phys_GetMedium(CVec3Dfp32(-6, 0, 0), &Medium), 0x24);
	// Outside every liquid the answer is air, and the record must be overwritten with it, since it
	// still holds the medium of the query before.
	EXPECT_EQ(m_spServer->Phys_GetMedium(CVec3Dfp32(100, 0, 0), &Medium), 256);
	EXPECT_EQ(Medium.m_MediumFlags, Air.m_MediumFlags);

	// The same three points asked for in one call must give the same media, each in the place of
	// its point.
	const CVec3Dfp32 lV[] = {CVec3Dfp32(2, 0, 0), CVec3Dfp32(-6, 0, 0), CVec3Dfp32(100, 0, 0)};
	CXR_MediumDesc lM[3];
	m_spServer->Phys_GetMediums_2(lV, 3, lM);
	EXPECT_EQ(lM[0].m_MediumFlags, 0x22);
	EXPECT_EQ(lM[0].m_Velocity, CVec3Dfp32(1, 2, 3));
	EXPECT_EQ(lM[1].m_MediumFlags, 0x24);
	EXPECT_EQ(lM[1].m_Velocity, CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(lM[2].m_MediumFlags, Air.m_MediumFlags);

	// 33 points: refused near a physics model, air far from any.
	std::vector<CVec3Dfp32> lMany(33, CVec3Dfp32(2, 0, 0));
	std::vector<CXR_MediumDesc> lOut(33);
	EXPECT_EQ(MessageOf([&] { m_spServer->Phys_GetMediums_2(lMany.data(), 33, lOut.data()); }),
		"Maximum number of vertices is 32.");
	// The same number of points passes when no model is near: each of them is then just air.
	std::fill(lMany.begin(), lMany.end(), CVec3Dfp32(1000, 0, 0));
	m_spServer->Phys_GetMediums_2(lMany.data(), 33, lOut.data());
	for (const CXR_MediumDesc& m : lOut)
		EXPECT_EQ(m.m_MediumFlags, Air.m_MediumFlags);
	(void)pA;
}

// ---------------------------------------------------------------------------------
// Filing, placement and the hierarchy
// ---------------------------------------------------------------------------------
TEST_F(PhysWorld, FilingFollowsTheHierarchy)
{
	// The three objects become a chain, A over B over C, made while all of them are placed in
	// world space.
	const int iA = New(At(0, 0, 0));
	const int iB = New(At(10, 0, 0));
	const int iC = New(At(20, 0, 0));
	ASSERT_TRUE(m_spW->Object_AddChild(iA, iB));
	ASSERT_TRUE(m_spW->Object_AddChild(iB, iC));
	EXPECT_EQ(CD(iC)->m_Pos.GetRow(3), CVec3Dfp32(10, 0, 0)); // relative to B
	// With true the count goes down the whole chain and finds B and C; with false it stops at the
	// direct child B.
	EXPECT_EQ(m_spW->Object_GetNumChildren(iA, true), 2);
	EXPECT_EQ(m_spW->Object_GetNumChildren(iA, false), 1);

	// Moving the parent (turned a quarter) re-files every descendant.
	ASSERT_TRUE(m_spW->Object_SetPosition_2(iA, TurnedAt(1000, 0, 0), true));
	// B is 10 along A's turned x axis and comes to (1000, 10, 0). C is another 10 along the same
	// direction, which gives (1000, 20, 0).
	EXPECT_EQ(CD(iC)->m_LinkedPos.GetRow(3), CVec3Dfp32(1000, 20, 0));
	// The space has to follow as well: C is found at its new place and no longer at the old one.
	EXPECT_EQ(Around(CVec3Dfp32(1000, 20, 0), 1), (std::set<int> {iC}));
	EXPECT_TRUE(Around(CVec3Dfp32(20, 0, 0), 1).empty());
	// The descendants are marked as changed too, although only A was moved by the caller.
	EXPECT_EQ(CD(iC)->m_DirtyMask & 4, 4u);

	// A cycle is refused; so are self-parenting and missing objects.
	EXPECT_TRUE(m_spW->Object_IsDescendant(iC, iA));
	// The order of the arguments matters: the object comes first and the supposed ancestor second.
	EXPECT_FALSE(m_spW->Object_IsDescendant(iA, iC));
	EXPECT_FALSE(m_spW->Object_AddChild(iC, iA));
	EXPECT_FALSE(m_spW->Object_AddChild(iA, iA));
	EXPECT_FALSE(m_spW->Object_AddChild(99, iA));
	// A refused call must not leave half a link behind: A still has no parent.
	EXPECT_EQ(CD(iA)->m_iObjectParent, 0);

	// Detaching keeps the local matrix, which now means world space.
	EXPECT_FALSE(m_spW->Object_RemoveChild(iA, iC));
	// A is an ancestor of C but not its parent, so only the call that names B can detach it.
	EXPECT_TRUE(m_spW->Object_RemoveChild(iB, iC));
	EXPECT_EQ(CD(iC)->m_Pos.GetRow(3), CVec3Dfp32(10, 0, 0));
	EXPECT_EQ(CD(iB)->m_iObjectChild, 0);
	EXPECT_FALSE(m_spW->Object_IsChild(iB, iC));

	// Following the position only: the parent's turn does not reach the child.
	const int iD = New(At(1005, 0, 0));
	// The flag has to be set before the link is made, because it decides how the local position is
	// worked out.
	CD(iD)->m_ClientFlags |= CWorld_PhysState::CLIENTFLAGS_FOLLOWPOSITION;
	ASSERT_TRUE(m_spW->Object_AddChild(iA, iD));
	// The plain difference of the positions, 1005 - 1000. With A's quarter turn taken into account
	// it would have been (0, -5, 0).
	EXPECT_EQ(CD(iD)->m_Pos.GetRow(3), CVec3Dfp32(5, 0, 0));
	ASSERT_TRUE(m_spW->Object_SetPosition(iA, CVec3Dfp32(2000, 0, 0)));
	EXPECT_EQ(CD(iD)->m_LinkedPos.GetRow(3), CVec3Dfp32(2005, 0, 0));
	// A new child goes to the front of the list, so D comes before B, which was linked earlier.
	EXPECT_EQ(m_spW->Object_GetFirstChild(iA), iD);
	EXPECT_EQ(m_spW->Object_GetNextSibling(iD), iB);
	EXPECT_EQ(m_spW->Object_GetPrevSibling(iB), iD);
}

TEST_F(PhysWorld, AParentUpdatesSeventeenChildren)
{
	// Twenty children directly under one parent, more than a single update handles.
	const int iP = New(At(0, 0, 0));
	std::vector<int> li;
	for (int i = 0; i < 20; i++)
	{
		li.push_back(New(At(fp32(i), 0, 0)));
		ASSERT_TRUE(m_spW->Object_AddChild(iP, li.back()));
	}
	// Cleared after the setup, so that the message found below comes from the one update that
	// follows.
	m_Con.m_lLines.clear();
	// Writes the matrix directly and files the object by hand, so exactly one walk over the
	// children takes place.
	CD(iP)->m_Pos = At(0, 500, 0);
	m_spW->Phys_InsertPosition(iP, CD(iP));
	int nMoved = 0;
	// The world matrix shows which children the walk reached. The local one stays the same for all
	// of them.
	for (int i : li)
		nMoved += CD(i)->m_LinkedPos.k[3][1] == 500.0f;
	// From the newest child, li[19], seventeen steps go down to li[3]. The walk stops at li[2],
	// whose index is in the message, and the first three children added keep their old world
	// positions.
	EXPECT_EQ(nMoved, 17);
	// The walk starts at the newest child; the one after the 17th is the 3rd added.
	EXPECT_TRUE(m_Con.Has(CStr("(CWorld_PhysState::Phys_UpdateTree_r) More than 16 recursions! (%d)", li[2]).Str()))
		<< (m_Con.m_lLines.empty() ? "" : m_Con.m_lLines.back());
}

TEST_F(PhysWorld, PlacementChecksTheWorld)
{
	// The wall covers 96 to 104 on x, and the object has the same half size of 4.
	const CWO_PhysicsState Box = State(OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4));
	const int iWall = New(At(100, 0, 0), Box);
	const int iObj = New(At(0, 0, 0), Box);
	EXPECT_FALSE(m_spW->Object_SetPosition(iObj, CVec3Dfp32(96, 0, 0)));
	// At 96 the object would reach to 100, into the wall. The refused placement must leave it
	// where it was.
	EXPECT_EQ(CD(iObj)->m_LinkedPos.GetRow(3), CVec3Dfp32(0, 0, 0));
	EXPECT_TRUE(m_spW->Object_SetPosition(iObj, CVec3Dfp32(50, 0, 0)));
	EXPECT_FALSE(m_spW->Object_SetPosition_World(iObj, At(101, 0, 0)));
	// With false as the last argument the world is not checked, so the object can be put inside
	// the wall; the next step needs it there.
	EXPECT_TRUE(m_spW->Object_SetPosition_2(iObj, At(101, 0, 0), false));
	// Giving a state also tests it at the present position, which is in the wall, and so it fails.
	// The form with a position moves the object out in the same step and succeeds.
	EXPECT_FALSE(m_spW->Object_SetPhysics_3(iObj, Box));
	EXPECT_TRUE(m_spW->Object_SetPhysics_2(iObj, Box, CVec3Dfp32(0, 50, 0)));
	EXPECT_EQ(CD(iObj)->m_LinkedPos.GetRow(3), CVec3Dfp32(0, 50, 0));
	// The target overlaps the wall and is refused for this form with angles as well.
	EXPECT_FALSE(m_spW->Object_SetPosition_3(iObj, CVec3Dfp32(100, 4, 0), CVec3Dfp32(0, 0, 0.25f), 0));
	EXPECT_FALSE(m_spW->Object_SetPosition(77, CVec3Dfp32(0, 0, 0)));
	(void)iWall;

	// Turning an object without ROTATION succeeds even inside solid world; with it,
	// it must fit.
	m_spW->m_bWorldSolid = true;
	// Only the turn is taken from the matrix: its position is the origin, yet the object stays at
	// (0, 50, 0).
	EXPECT_TRUE(m_spW->Object_SetRotation(iObj, TurnedAt(0, 0, 0)));
	EXPECT_EQ(CD(iObj)->m_LinkedPos.GetRow(3), CVec3Dfp32(0, 50, 0));
	EXPECT_EQ(CD(iObj)->m_LinkedPos.GetRow(0), CVec3Dfp32(0, 1, 0));
	// From here on the object's box turns with it, so a new rotation has to be tested against the
	// world, which is still solid.
	CD(iObj)->m_PhysState.m_PhysFlags |= OBJECT_PHYSFLAGS_ROTATION;
	EXPECT_FALSE(m_spW->Object_SetRotation(iObj, At(0, 0, 0)));

	// NOREFRESH: filing copies the world matrix into the previous one.
	m_spW->m_bWorldSolid = false;
	CD(iObj)->m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH;
	ASSERT_TRUE(m_spW->Object_SetPosition(iObj, CVec3Dfp32(0, 60, 0)));
	EXPECT_EQ(CD(iObj)->m_LastPos.GetRow(3), CVec3Dfp32(0, 60, 0));
}

TEST_F(PhysWorld, LinkageVelocitiesSceneGraphAndNavigation)
{
	const int iObj = New(At(0, 0, 0));
	// This changes how the object is filed from now on, but does not take out the entry it already
	// has. Only the next placement makes it vanish from the space.
	m_spW->Object_DisableLinkage(iObj);
	EXPECT_EQ(Around(CVec3Dfp32(0, 0, 0), 1), (std::set<int> {iObj})); // until the next filing
	ASSERT_TRUE(m_spW->Object_SetPosition(iObj, CVec3Dfp32(300, 0, 0)));
	EXPECT_TRUE(Around(CVec3Dfp32(300, 0, 0), 1).empty());
	// An object that is placed while it is not linked gets the velocity flag. Linking it again
	// clears the flag.
	EXPECT_TRUE(CD(iObj)->m_ClientFlags & CWO_CLIENTFLAGS_VELOCITY);
	// Enabling files the object at once where it stands, so no further placement is needed to find
	// it at 300.
	m_spW->Object_EnableLinkage(iObj);
	EXPECT_EQ(Around(CVec3Dfp32(300, 0, 0), 1), (std::set<int> {iObj}));
	EXPECT_FALSE(CD(iObj)->m_ClientFlags & CWO_CLIENTFLAGS_VELOCITY);

	// Velocities.
	m_spW->Object_SetVelocity(iObj, CVec3Dfp32(0, 0, 0));
	// The second vector limits the change on each axis by itself: x gains 2 of the 10 wanted, and
	// y gains nothing because its limit is 0.
	m_spW->Object_AccelerateTo(iObj, CVec3Dfp32(10, 10, 0), CVec3Dfp32(2, 0, 0));
	EXPECT_EQ(CD(iObj)->m_PhysVelocity, CVec3Dfp32(2, 0, 0));
	// Only 1 is missing to the target, less than the limit of 2, so the velocity stops at 3 and
	// does not overshoot to 4.
	m_spW->Object_AccelerateTo(iObj, CVec3Dfp32(3, 0, 0), CVec3Dfp32(2, 0, 0));
	EXPECT_EQ(CD(iObj)->m_PhysVelocity, CVec3Dfp32(3, 0, 0));
	m_spW->Object_AddVelocity(iObj, CVec3Dfp32(1, 1, 1));
	EXPECT_EQ(m_spW->Object_GetVelocity(iObj), CVec3Dfp32(4, 1, 1));
	// Both turns are about the same axis, so their angles simply add up to 0.15.
	m_spW->Object_SetRotVelocityAxis(iObj, CAxisRotfp32(CVec3Dfp32(0, 0, 1), 0.1f));
	m_spW->Object_AddRotVelocity(iObj, CAxisRotfp32(CVec3Dfp32(0, 0, 1), 0.05f));
	EXPECT_NEAR(CD(iObj)->m_PhysRotVelocity.m_Angle, 0.15f, 1e-5f);
	// A missing object is no error here: its position is the origin and its matrix is the world's
	// own unit matrix, the same object by address.
	EXPECT_EQ(m_spW->Object_GetPosition(99), CVec3Dfp32(0, 0, 0));
	EXPECT_EQ(m_spW->Object_GetPosition(New(At(3, 4, 5))), CVec3Dfp32(3, 4, 5));
	EXPECT_EQ(&m_spW->Object_GetPositionMatrix(99), &m_spW->m_Unit);

	// A recording scene graph and navigation listener.
	struct CSceneGraph : public CXR_SceneGraphInstance
	{
		std::vector<std::string> m_l;
		void SceneGraph_Create(int) override {}
		// Notes the element and the lower corner of its box, which is enough to tell the position
		// it was linked with. The functions below that only enumerate play no part and return
		// nothing.
		void SceneGraph_LinkElement(uint16 _e, const CBox3Dfp32& _Box, int) override
		{
			m_l.push_back("link " + std::to_string(_e) + " " + _Box.m_Min.GetString().Str());
		}
		void SceneGraph_LinkInfiniteElement(uint16 _e, int) override { m_l.push_back("infinite " + std::to_string(_e)); }
		int SceneGraph_UnlinkElement(uint16 _e) override
		{
			m_l.push_back("unlink " + std::to_string(_e));
			return 0;
		}
		int SceneGraph_EnumerateElementNodes(int, uint16*, int) override { return 0; }
		int SceneGraph_EnumerateNodes(const CBox3Dfp32&, uint16*, int) override { return 0; }
		int SceneGraph_EnumeratePVS(const uint8*, uint16*, int, const uint16*, int) override { return 0; }
		int SceneGraph_EnumerateView(int, uint16*, int, const uint16*, int) override { return 0; }
	};
	// Notes the upper corners of the box before and after each move, so the test can see that both
	// are passed and in which order.
	struct CNav : public IWorld_NavigationListener
	{
		std::vector<std::string> m_l;
		void Navigation_OnObjectMoved(int _iObj, const CBox3Dfp32& _OldBox, const CBox3Dfp32& _Box) override
		{
			m_l.push_back(std::to_string(_iObj) + " " + _OldBox.m_Max.GetString().Str() + " " + _Box.m_Max.GetString().Str());
		}
	} Nav;
	TPtr<CSceneGraph> spSG = new CSceneGraph;
	m_spW->m_spSceneGraph = spSG.Get();
	m_spW->m_pNavListener = &Nav;
	// With this flag the object concerns navigation, so its filings are reported to the listener.
	CD(iObj)->m_PhysState.m_ObjectFlags = OBJECT_FLAGS_NAVIGATION;
	// The same placement is made three times with one more client flag each time: linked with its
	// box, then as an infinite element, then unlinked. The flags add up, so the last step shows
	// that INVISIBLE outweighs LINKINFINITE.
	ASSERT_TRUE(m_spW->Object_SetPosition(iObj, CVec3Dfp32(0, 0, 0)));
	CD(iObj)->m_ClientFlags |= CWO_CLIENTFLAGS_LINKINFINITE;
	ASSERT_TRUE(m_spW->Object_SetPosition(iObj, CVec3Dfp32(0, 0, 0)));
	CD(iObj)->m_ClientFlags |= CWO_CLIENTFLAGS_INVISIBLE;
	ASSERT_TRUE(m_spW->Object_SetPosition(iObj, CVec3Dfp32(0, 0, 0)));
	const std::string s = std::to_string(iObj);
	// The object has no primitive, so its box is the cube of 8 about its position. That gives the
	// lower corner of -8 here and 308 as the old upper corner in the listener's first entry, from
	// its former place at 300.
	EXPECT_EQ(spSG->m_l, (std::vector<std::string> {"link " + s + " (-8.000,-8.000,-8.000)", "infinite " + s, "unlink " + s}));
	// The listener hears of every filing, with the box left behind and the new one,
	// whether the object is linked into the scene graph or not.
	EXPECT_EQ(Nav.m_l, (std::vector<std::string> {s + " (308.000,8.000,8.000) (8.000,8.000,8.000)",
						   s + " (8.000,8.000,8.000) (8.000,8.000,8.000)", s + " (8.000,8.000,8.000) (8.000,8.000,8.000)"}));
	// The listener lives in this function and the world in the fixture, which lasts longer, so the
	// world must let go of it before the test returns.
	m_spW->m_spSceneGraph = nullptr;
	m_spW->m_pNavListener = nullptr;
}

// ---------------------------------------------------------------------------------
// Debug drawing
// ---------------------------------------------------------------------------------
namespace
{
// Notes the name of each drawing operation that arrives. Only wires also keep their end points, as
// the skeleton test needs them. The overloads have names of their own, so a call that lands in the
// wrong one is seen.
class CRecordingWires : public CWireContainer
{
public:
	std::vector<std::string> m_l;
	// The category is a bit that the world must have enabled before anything is drawn into this
	// container.
	int32 GetCategory() override { return 0x10; }
	void RenderWire(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CPixel32, fp32, bool) override
	{
		m_l.push_back(std::string("wire ") + _p0.GetString().Str() + _p1.GetString().Str());
	}
	void RenderVertex(const CVec3Dfp32&, CPixel32, fp32, bool) override { m_l.push_back("vertex"); }
	void RenderVector(const CVec3Dfp32&, const CVec3Dfp32&, CPixel32, fp32, bool) override { m_l.push_back("vector"); }
	void RenderMatrix(const CMat4Dfp32&, fp32, bool, CPixel32, CPixel32, CPixel32) override { m_l.push_back("matrix3"); }
	void RenderMatrix(const CMat4Dfp32&, CPixel32, fp32, bool) override { m_l.push_back("matrix"); }
	void RenderQuaternion(const CVec3Dfp32&, const CQuatfp32&, CPixel32, fp32, bool) override { m_l.push_back("quat"); }
	void RenderAxisRot(const CVec3Dfp32&, const CAxisRotfp32&, CPixel32, fp32, bool) override { m_l.push_back("axisrot"); }
	void RenderAABB(const CBox3Dfp32&, CPixel32, fp32, bool) override { m_l.push_back("box"); }
	void RenderAABB(const CVec3Dfp32&, const CVec3Dfp32&, CPixel32, fp32, bool) override { m_l.push_back("aabb"); }
	void RenderOBB(const CMat4Dfp32&, const CVec3Dfp32&, CPixel32, fp32, bool) override { m_l.push_back("obb"); }
};

// Lets a test choose the container and the enabled categories. It starts with no container and
// nothing enabled; one common bit is enough for a category to count as enabled.
class CDebugWorld : public CTestWorldServer
{
public:
	CWireContainer* m_pWC = nullptr;
	int32 m_Enabled = 0;
	CWireContainer* World_GetWireContainer() override { return m_pWC; }
	bool Debug_IsEnabled(int32 _Flags) override { return (_Flags & m_Enabled) != 0; }
};
} // namespace

TEST(PhysStateDebug, DrawingReachesTheContainerOnlyWhenEnabled)
{
	TPtr<CRecordingWires> spWC = new CRecordingWires;
	TPtr<CDebugWorld> spW = new CDebugWorld;
	const CVec3Dfp32 p(1, 2, 3);
	CMat4Dfp32 M;
	M.Unit();
	// Calls each of the ten drawing operations once, in the order of the names expected below.
	auto DrawAll = [&] {
		spW->Debug_RenderWire(p, p, 0xffffffff, 1, false);
		spW->Debug_RenderVertex(p, 0xffffffff, 1, false);
		spW->Debug_RenderPlane(p, p, 0xffffffff, 1, false);
		spW->Debug_RenderMatrix(M, 1, false, 1, 2, 3);
		spW->Debug_RenderMatrix_2(M, 0xffffffff, 1, false);
		spW->Debug_RenderQuaternion(p, CQuatfp32(), 0xffffffff, 1, false);
		spW->Debug_RenderAxisRot(p, CAxisRotfp32(), 0xffffffff, 1, false);
		spW->Debug_RenderBox(CBox3Dfp32(p, p), 0xffffffff, 1, false);
		spW->Debug_RenderAABB(p, p, 0xffffffff, 1, false);
		spW->Debug_RenderOBB(M, p, 0xffffffff, 1, false);
	};
	// Without a container the calls must return without touching it.
	DrawAll(); // no container
	spW->m_pWC = spWC.Get();
	// 0x20 shares no bit with the container's 0x10, so the container is there but must stay empty.
	spW->m_Enabled = 0x20;
	DrawAll(); // another category
	EXPECT_TRUE(spWC->m_l.empty());
	spW->m_Enabled = 0x10;
	DrawAll();
	// Each operation reaches the container's operation of the same slot: the plane is
	// the container's arrow, the box record its box overload.
	ASSERT_EQ(spWC->m_l.size(), 10u);
	// The first entry is the wire, whose text carries its end points, so the comparison by name
	// starts at the second.
	EXPECT_EQ(std::vector<std::string>(spWC->m_l.begin() + 1, spWC->m_l.end()),
		(std::vector<std::string> {"vertex", "vector", "matrix3", "matrix", "quat", "axisrot", "box", "aabb", "obb"}));

	// A skeleton of a root and two bones: one wire per bone with a parent.
	CXR_Skeleton Skel;
	// The nodes have their centres at 0, 1 and 2 on x. Node 1 hangs on node 0 and node 2 on node
	// 1. The root has 0 as its parent, its own index, and gets no wire.
	for (int i = 0; i < 3; i++)
	{
		CXR_SkeletonNode Node;
		Node.m_LocalCenter = CVec3Dfp32(fp32(i), 0, 0);
		Node.m_iNodeParent = int16(i == 0 ? 0 : i - 1);
		Skel.m_lNodes.Add(Node);
	}
	CMat4Dfp32 lBones[3];
	// Each bone lifts its node by 10, so heights of 10 in the wires show that the centres went
	// through the matrices.
	for (CMat4Dfp32& b : lBones)
		b = At(0, 0, 10);
	spWC->m_l.clear();
	spW->Debug_RenderSkeleton(&Skel, lBones, 3, 0xffffffff, 1, false);
	EXPECT_EQ(spWC->m_l, (std::vector<std::string> {"wire (0.000,0.000,10.000)(1.000,0.000,10.000)",
							 "wire (1.000,0.000,10.000)(2.000,0.000,10.000)"}));
	// A further bone without a parent draws nothing.
	CXR_SkeletonNode Loose;
	Loose.m_iNodeParent = -1;
	Skel.m_lNodes.Add(Loose);
	// The added node needs a matrix of its own, as the count passed below covers four bones.
	CMat4Dfp32 lFour[4] = {lBones[0], lBones[1], lBones[2], lBones[2]};
	spWC->m_l.clear();
	spW->Debug_RenderSkeleton(&Skel, lFour, 4, 0xffffffff, 1, false);
	EXPECT_EQ(spWC->m_l.size(), 2u);
	spW->m_pWC = nullptr;
}

// ---------------------------------------------------------------------------------
// What the worlds must supply, and what this world does not keep
// ---------------------------------------------------------------------------------
TEST_F(PhysWorld, CollisionCheckedOperationsThrowUntilAWorldSuppliesThem)
{
	const int iObj = New(At(0, 0, 0));
	CPotColSet* pPCS = nullptr;
	fp32 Box6[6] = {};
	CWorld_PhysState& B = *m_spW; // the base's own bodies, whatever the test world overrides
	// Each entry calls the base version by its qualified name, which avoids the override.
	// m_pMessage must match exactly, whereas m_pFunction only has to occur in the name the
	// exception gives.
	struct
	{
		const char* m_pFunction;
		const char* m_pMessage;
		std::function<void()> m_Call;
	} lCases[] = {
		{"Phys_SetPosition", "Internal error.", [&] { B.CWorld_PhysState::Phys_SetPosition(-1, iObj, At(1, 0, 0), nullptr); }},
		{"Phys_MovePosition", "Internal error.",
			[&] { B.CWorld_PhysState::Phys_MovePosition_PCS(pPCS, iObj, At(0, 0, 0), At(1, 0, 0), nullptr); }},
		{"Phys_SetPosition", "Internal error.",
			[&] { B.CWorld_PhysState::GetMovementBounds(Box6, iObj, At(0, 0, 0), At(1, 0, 0)); }},
		{"Selection_GetArray", "internal error while building PCS",
			[&] { B.CWorld_PhysState::Selection_GetArray(pPCS, -1, CD(iObj)->m_PhysState, iObj, At(0, 0, 0), At(1, 0, 0)); }},
	};
	for (auto& Case : lCases)
	{
		try
		{
			Case.m_Call();
			// Reached only when the call returned normally, as an exception leaves the block
			// before it.
			ADD_FAILURE() << Case.m_pFunction << " did not throw";
		}
		catch (CCException& e)
		{
			EXPECT_STREQ(e.GetMessage(), Case.m_pMessage) << Case.m_pFunction;
			EXPECT_NE(std::string(e.GetFunction()).find(Case.m_pFunction), std::string::npos)
				<< Case.m_pFunction << " got " << e.GetFunction();
		}
	}
	// Nothing moved and the box was left alone.
	EXPECT_EQ(m_spW->Object_GetPosition(iObj).k[0], 0.0f);
	// The bounds were zero before the call, so zeros show that it threw before it wrote a result.
	for (fp32 v : Box6)
		EXPECT_EQ(v, 0.0f);
}

TEST_F(PhysWorld, TheVelocityMatrixIsNotKept)
{
	// The message goes to the console and to the system log, so both are recorded and counted
	// apart.
	NTestSupport::CLogCapture Log;
	const int iObj = New(At(5, 0, 0));
	// The object moves, so a matrix made from its velocity would differ from the unit matrix.
	m_spW->Object_SetVelocity(iObj, CVec3Dfp32(3, 0, 0));
	struct
	{
		int m_iObj;
		int m_nLines; // on the console and the system log each
	} lCases[] = {{iObj, 1}, {999, 0}, {0, 0}};
	// Only the object that exists causes a message. The missing one and index 0 are silent, but
	// all three get the same matrix.
	for (auto& Case : lCases)
	{
		m_Con.m_lLines.clear();
		Log.Clear();
		const CMat4Dfp32& M = m_spW->Object_GetVelocityMatrix(Case.m_iObj);
		// Compares addresses: what is returned is the world's shared unit matrix. The loop below
		// checks that its values are still those of a unit matrix.
		EXPECT_EQ(&M, &m_spW->m_Unit) << Case.m_iObj;
		for (int r = 0; r < 4; r++)
			for (int c = 0; c < 4; c++)
				EXPECT_EQ(M.k[r][c], r == c ? 1.0f : 0.0f) << Case.m_iObj;
		EXPECT_EQ(int(std::count(m_Con.m_lLines.begin(), m_Con.m_lLines.end(), "Object_GetVelocityMatrix")), Case.m_nLines)
			<< Case.m_iObj;
		EXPECT_EQ(Log.Count("Object_GetVelocityMatrix"), Case.m_nLines) << Case.m_iObj;
	}
}

TEST_F(PhysWorld, TheUserPointerIsKeptAsGiven)
{
	EXPECT_EQ(m_spW->World_GetUserData(), nullptr);
	// The two variables only lend their addresses. The world has to give back the pointer it was
	// given, and null at the end must replace an earlier one.
	int a = 0, b = 0;
	for (void* p : {static_cast<void*>(&a), static_cast<void*>(&b), static_cast<void*>(nullptr)})
	{
		m_spW->World_SetUserData(p);
		EXPECT_EQ(m_spW->World_GetUserData(), p);
	}
	// Another world keeps its own.
	TPtr<CTestWorldClient> spC = new CTestWorldClient;
	m_spW->World_SetUserData(&a);
	EXPECT_EQ(spC->World_GetUserData(), nullptr);
}

TEST_F(PhysWorld, PostingAndTheGameControlDependOnTheWorld)
{
	TPtr<CTestWorldClient> spC = new CTestWorldClient;
	const CWObject_Message Msg(7);
	// Both worlds are called through the base class, so each answer comes from the world's own
	// override and not from the type of the pointer.
	CWorld_PhysState* pServer = m_spW;
	CWorld_PhysState* pClient = spC;
	EXPECT_TRUE(pServer->Phys_Message_PostToObject(Msg, 3));
	EXPECT_FALSE(pClient->Phys_Message_PostToObject(Msg, 3));
	// The server's message was noted with its number 7 and its receiver 3. The client refused the
	// same message, and the server's list holds just the one.
	ASSERT_EQ(m_spW->m_lPosted.size(), 1u);
	EXPECT_EQ(m_spW->m_lPosted[0], std::make_pair(7, 3));

	// Without an object of that name both worlds answer -1, which cannot be mistaken for an index.
	EXPECT_EQ(pServer->Object_FindGameControl(), -1);
	EXPECT_EQ(pClient->Object_FindGameControl(), -1);
	New(At(0, 0, 0));
	// An object without a name is added first, so the search cannot succeed just by returning the
	// first object there is.
	const int iControl = New(At(0, 0, 0));
	m_spW->Object_SetTarget(iControl, "__GAMECONTROL__");
	EXPECT_EQ(pServer->Object_FindGameControl(), iControl);
}

TEST_F(WObjWorld, PhysicsModelsAreInitialisedWithTheWorldsModelContext)
{
	const int iModel = m_spMapData->GetResourceIndex_Model("Liquid22");
	// The test model counts its initialisations and keeps the context of the last one, which is
	// what this test reads.
	auto* pModel = dynamic_cast<CTestPhysModel*>(m_spMapData->GetResource_Model(iModel));
	ASSERT_NE(pModel, nullptr);
	CWObject* pObj = NewObject();
	CWO_PhysicsState S = State(OBJECT_PRIMTYPE_PHYSMODEL, CVec3Dfp32(0, 0, 0), 0, iModel);
	S.m_ObjectFlags = OBJECT_FLAGS_PHYSMODEL;
	pObj->m_PhysState = S;
	ASSERT_TRUE(m_spServer->Object_SetPosition_2(pObj->m_iObject, At(0, 0, 0), false));
	const CWO_PhysicsState B = State(OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4));
	CXR_MediumDesc Medium;
	struct
	{
		const char* m_pWhat;
		std::function<void()> m_Query;
	} lCases[] = {
		{"state against a model", [&] { m_spServer->Phys_IntersectStates(S, B, At(0, 0, 0), At(0, 0, 0), At(4, 0, 0), At(4, 0, 0), nullptr); }},
		{"medium", [&] { m_spServer->Phys_GetMedium(CVec3Dfp32(1, 0, 0), &Medium); }},
		{"origin inside", [&] { m_spServer->Selection_AddOriginInside(m_spServer->Selection_PushEmpty(), At(0, 0, 0), S); }},
	};
	// The marker is only compared, never used as a render context.
	alignas(16) static char s_Marker[16];
	// Null is a value to pass on as well: a world without a context must hand over null and not
	// keep what the model had before.
	CRenderContext* lpContexts[] = {nullptr, reinterpret_cast<CRenderContext*>(s_Marker)};
	for (CRenderContext* pContext : lpContexts)
		for (auto& Case : lCases)
		{
			m_spServer->m_pModelContext = pContext;
			// Set to a third value before each query, so that the match afterwards, null included,
			// can only come from this query.
			pModel->m_pInitContext = reinterpret_cast<CRenderContext*>(&Medium); // neither of the two
			const int nInit = pModel->m_nInit;
			Case.m_Query();
			// A query may initialise the model more than once, so the count only has to grow.
			EXPECT_GT(pModel->m_nInit, nInit) << Case.m_pWhat;
			EXPECT_EQ(pModel->m_pInitContext, pContext) << Case.m_pWhat;
		}
}

// The contact axis, point and time of two unrotated boxes: the first axis whose start
// gap exceeds -0.001, else the first whose gap exceeds -1; the midpoint of the end
// positions clamped into both end boxes and put on A's face; and a time only for a
// move towards A that is not almost parallel to the face (w^2 > 0.000001 |r|^2).
TEST_F(PhysWorld, AxisAlignedContactAxisPointAndTime)
{
	const CWO_PhysicsState A = State(OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4));
	const CWO_PhysicsState Small = State(OBJECT_PRIMTYPE_BOX, CVec3Dfp32(1, 1, 1));
	const CMat4Dfp32 O = At(0, 0, 0);
	// In the second case the gaps are -0.5 on x and -0.0015 on y. Neither is above -0.001, so the
	// wider limit of -1 decides and x comes first, although y is nearer to touching. With a gap of
	// exactly -1 on each axis no axis passes, and the record stays invalid.
	const struct
	{
		const char* m_pName;
		const CWO_PhysicsState* m_pB;
		CVec3Dfp32 m_b0, m_b1;
		int m_Axis;  // -1: a hit without a valid record
		// For the small box on x the midpoint of the ends is (2.5, 2.25, 0). B covers 4 to 6 on x
		// and 3.5 to 5.5 on y, so clamping moves the point to (4, 3.5, 0), which is also on A's
		// face.
		CVec3Dfp32 m_Pos;
		// The cases that do not move have 1 here. The almost sideways one comes to about 0.18, so
		// a limit that took it for parallel would be noticed.
		fp32 m_Time;
	} lCases[] = {
		{"touching on x and y: the first", &A, CVec3Dfp32(8, 8, 0), CVec3Dfp32(8, 8, 0), 0, CVec3Dfp32(4, 4, 0), 1.0f},
		{"x half a unit in, y just apart", &A, CVec3Dfp32(7.5f, 7.9985f, 0), CVec3Dfp32(7.5f, 7.9985f, 0), 0,
			CVec3Dfp32(4, 3.99925f, 0), 1.0f},
		{"one unit in on every axis", &A, CVec3Dfp32(7, 7, 7), CVec3Dfp32(7, 7, 7), -1, CVec3Dfp32(0, 0, 0), 0.0f},
		{"a small box on x", &Small, CVec3Dfp32(5, 4.5f, 0), CVec3Dfp32(5, 4.5f, 0), 0, CVec3Dfp32(4, 3.5f, 0), 1.0f},
		{"a small box on y", &Small, CVec3Dfp32(4.5f, 5, 0), CVec3Dfp32(4.5f, 5, 0), 1, CVec3Dfp32(3.5f, 4, 0), 1.0f},
		// Moving 10 sideways and 0.0122 towards A: w^2 / |r|^2 is about 1.5e-6, so the
		// time is 1 - (-0.01) / (-0.0122).
		{"an almost sideways move", &A, CVec3Dfp32(8.0122f, -10, 0), CVec3Dfp32(8, 0, 0), 0, CVec3Dfp32(4, 0, 0),
			1.0f - 0.01f / 0.0122f},
	};
	for (const auto& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		CCollisionInfo Info;
		ASSERT_TRUE(m_spW->Phys_IntersectPrimitives(A, A.m_Prim[0], *c.m_pB, c.m_pB->m_Prim[0], O, O,
			At(c.m_b0.k[0], c.m_b0.k[1], c.m_b0.k[2]), At(c.m_b1.k[0], c.m_b1.k[1], c.m_b1.k[2]), &Info));
		if (c.m_Axis < 0)
		{
			// Only the flag is checked for an invalid record; its position and time have no
			// meaning.
			EXPECT_FALSE(Info.m_bIsValid);
			continue;
		}
		ASSERT_TRUE(Info.m_bIsValid);
		CVec3Dfp32 n(0, 0, 0);
		n.k[c.m_Axis] = 1.0f;
		EXPECT_EQ(Info.m_Plane.n, n);
		for (int k = 0; k < 3; k++)
			EXPECT_NEAR(Info.m_Pos.k[k], c.m_Pos.k[k], 1e-4f) << k;
		EXPECT_NEAR(Info.m_Time, c.m_Time, 1e-3f);
	}
}

// A point tested against a moving model has its line's end moved back by the model's
// displacement; against a moving box it does not.
TEST_F(WObjWorld, APointMeetsAMovingModelRelativeToIt)
{
	const CWO_PhysicsState Model =
		State(OBJECT_PRIMTYPE_PHYSMODEL, CVec3Dfp32(0, 0, 0), 0, m_spMapData->GetResourceIndex_Model("Box"));
	// As large as the model, with 8 to each side, so that the different answers below come from
	// the kind alone.
	const CWO_PhysicsState Box = State(OBJECT_PRIMTYPE_BOX, CVec3Dfp32(8, 8, 8), OBJECT_PHYSFLAGS_ROTATION);
	const CWO_PhysicsState Pt = State(OBJECT_PRIMTYPE_POINT, CVec3Dfp32(0, 0, 0));
	const CMat4Dfp32 Start = At(-10, 0, 0), Moved = At(20, 0, 0), Still = At(40, 0, 0);
	// The model ends at 20 (12 to 28) after moving 30; the point's line runs from 40
	// back to 10.
	EXPECT_TRUE(
		m_spServer->Phys_IntersectPrimitives(Model, Model.m_Prim[0], Pt, Pt.m_Prim[0], Start, Moved, Still, Still, nullptr));
	// The point stays at 40 here, and its line has no length. The box ends its move covering 12 to
	// 28 and does not reach it.
	EXPECT_FALSE(m_spServer->Phys_IntersectPrimitives(Box, Box.m_Prim[0], Pt, Pt.m_Prim[0], Start, Moved, Still, Still, nullptr));
}

// A state with no primitive in use meets nothing.
TEST_F(PhysWorld, AStateWithoutPrimitivesMeetsNothing)
{
	const CMat4Dfp32 O = At(0, 0, 0);
	const CWO_PhysicsState Box = State(OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4), OBJECT_PHYSFLAGS_ROTATION);
	// The primitive is filled in and would overlap the other box completely; only the count of 0
	// takes it out of use. Both orders are tried, since pairs may be exchanged before the test.
	CWO_PhysicsState Unused = State(OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4));
	Unused.m_nPrim = 0;
	EXPECT_FALSE(m_spW->Phys_IntersectStates(Unused, Box, O, O, O, O, nullptr));
	EXPECT_FALSE(m_spW->Phys_IntersectStates(Box, Unused, O, O, O, O, nullptr));
}

// Mediums compare only the low nine bits of their flags; an object whose primitive is
// not in use gives none; asking for no points writes nothing.
TEST_F(WObjWorld, MediumsCompareTheLowNineFlagBitsOfPrimitivesInUse)
{
	// Places each liquid at the origin, so all of them overlap and only their flags decide between
	// them.
	auto Liquid = [&](const char* _pName) {
		CWObject* pObj = NewObject();
		CWO_PhysicsState S = State(OBJECT_PRIMTYPE_PHYSMODEL, CVec3Dfp32(0, 0, 0), 0, m_spMapData->GetResourceIndex_Model(_pName));
		S.m_ObjectFlags = OBJECT_FLAGS_PHYSMODEL;
		pObj->m_PhysState = S;
		EXPECT_TRUE(m_spServer->Object_SetPosition_2(pObj->m_iObject, At(0, 0, 0), false));
		return pObj;
	};
	Liquid("Liquid24");
	// 0x223 without its upper bits is 0x23, which is below 0x24, so this liquid wins. Compared as
	// a whole it would lose.
	CWObject* pHigh = Liquid("Liquid223"); // compares as 0x23
	CWObject* pUnused = Liquid("Liquid21");
	// Would win with 0x21 if it counted. It is taken out of use after being placed, so the query
	// still comes across the object and has to pass over it.
	pUnused->m_PhysState.m_nPrim = 0;
	CXR_MediumDesc Medium;
	// The upper bits are left out only for the comparison: the answer and the record carry the
	// full flags.
	EXPECT_EQ(m_spServer->Phys_GetMedium(CVec3Dfp32(1, 0, 0), &Medium), 0x223);
	EXPECT_EQ(Medium.m_User2, pHigh->m_iObject);
	EXPECT_EQ(Medium.m_MediumFlags, 0x223);
	const CVec3Dfp32 lV[] = {CVec3Dfp32(1, 0, 0)};
	CXR_MediumDesc lM[1];
	m_spServer->Phys_GetMediums_2(lV, 1, lM);
	EXPECT_EQ(lM[0].m_MediumFlags, 0x223);
	// The objects are looked for over the box of all the points, whichever comes first.
	for (const fp32 x : {100.0f, -100.0f})
	{
		// The first point is far from the liquids on one side or the other. A search box made from
		// the first point alone would not find them for the second.
		const CVec3Dfp32 lTwo[] = {CVec3Dfp32(x, 0, 0), CVec3Dfp32(1, 0, 0)};
		CXR_MediumDesc lTwoM[2];
		m_spServer->Phys_GetMediums_2(lTwo, 2, lTwoM);
		EXPECT_EQ(lTwoM[1].m_MediumFlags, 0x223) << x;
	}
	// Both arrays are null, so with a count of 0 neither may be read or written.
	m_spServer->Phys_GetMediums_2(nullptr, 0, nullptr);
}

// A trace is refused only past 1000000 in the sum of its ends' absolute coordinates.
TEST_F(PhysWorld, ATraceOfExactlyTheLimitIsTraced)
{
	g_lTrace.clear();
	PFN_MRTC_TraceSink pOld = MRTC_SetTraceSink(TraceSink);
	// The ends add up to exactly 1000000. What the trace hits does not matter here; the test only
	// looks for the message of a refusal.
	m_spW->Phys_IntersectLine_2(CVec3Dfp32(500000, 0, 0), CVec3Dfp32(500000, 0, 0), 0, 0xffff, 0, nullptr, 0);
	MRTC_SetTraceSink(pOld);
	EXPECT_TRUE(g_lTrace.empty());
}

// A line far from the origin finds the object it crosses; a box primitive is tested at
// its own size, whatever box was tested before.
TEST_F(PhysWorld, LinesAndBoxesAreTestedWhereAndAsTheyAre)
{
	const int iObj = New(At(100, 0, 0), State(OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4)));
	CCollisionInfo Info;
	// The line runs across the x axis at 100, from -10 to 10 on y, and never comes near the
	// origin. An index of -1 leaves out no object.
	ASSERT_TRUE(m_spW->Phys_IntersectLine_2(CVec3Dfp32(100, -10, 0), CVec3Dfp32(100, 10, 0), 0, OBJECT_FLAGS_PHYSOBJECT, 0, &Info, -1));
	EXPECT_EQ(Info.m_iObject, iObj);

	const CWO_PhysicsState Pt = State(OBJECT_PRIMTYPE_POINT, CVec3Dfp32(0, 0, 0));
	// The point travels at a height of 2 on y, which is inside the big box with its half size of 4
	// and outside the small one with 1.
	const CMat4Dfp32 O = At(0, 0, 0), P0 = At(-20, 2, 0), P1 = At(0, 2, 0);
	const CWO_PhysicsState Big = State(OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4), OBJECT_PHYSFLAGS_ROTATION);
	const CWO_PhysicsState Small = State(OBJECT_PRIMTYPE_BOX, CVec3Dfp32(1, 1, 1), OBJECT_PHYSFLAGS_ROTATION);
	// The big box is tested first on purpose: if its size were still in use for the next test, the
	// small box would be hit as well.
	EXPECT_TRUE(m_spW->Phys_IntersectPrimitives(Big, Big.m_Prim[0], Pt, Pt.m_Prim[0], O, O, P0, P1, nullptr));
	EXPECT_FALSE(m_spW->Phys_IntersectPrimitives(Small, Small.m_Prim[0], Pt, Pt.m_Prim[0], O, O, P0, P1, nullptr));
}
