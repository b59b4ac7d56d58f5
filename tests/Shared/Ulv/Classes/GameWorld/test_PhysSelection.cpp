// The selection stack: pushes and pops, adding and removing, filling from the space
// and by class, random picks and the dump.
#include "WObjTestSupport.h"

#include "MMisc.h"

#include <algorithm>
#include <functional>

using namespace NWorldTest;

namespace
{
// Runs the call and gives back the message of the CCException it throws. When nothing is thrown
// the result is an empty string, so comparing with an expected text also fails for a call that did
// not throw.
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

// Copies the ids out, so later changes to the selection do not alter the result. The order is
// kept, which lets the tests check where an id was added; an empty selection gives an empty
// vector.
std::vector<int> Sel(CWorld_PhysState* _pW, int _iSel)
{
	const uint16* pi = nullptr;
	const int n = _pW->Selection_Get(_iSel, &pi);
	return std::vector<int>(pi, pi + n);
}

} // namespace

TEST(PhysSelection, StackPushPopAndLimits)
{
	TPtr<CTestWorldServer> spW = new CTestWorldServer;
	for (int i = 0; i < 4; i++)
		spW->Add(new CWObject);
	// The first object added has index 1, so the four objects are 1 to 4 and object 4 is left over
	// for the step below.
	const uint16 li[] = {1, 2, 3};
	spW->Selection_AddObjects(0, li, 3);
	EXPECT_EQ(spW->Selection_Push(), 1);
	EXPECT_EQ(Sel(spW, 1), (std::vector<int> {1, 2, 3}));
	// The pushed selection starts as a copy: object 4 added to it at depth 1 must not show up in
	// selection 0 after the pop.
	spW->Selection_AddObject(1, 4);
	spW->Selection_Pop();
	EXPECT_EQ(Sel(spW, 0), (std::vector<int> {1, 2, 3}));
	// With the stack back at depth 0, index 1 is past the top. Both calls refuse it, but only
	// Selection_Get names the index in its message.
	EXPECT_EQ(MessageOf([&] { spW->Selection_Get(1); }), "Invalid selection index: 1");
	EXPECT_EQ(MessageOf([&] { spW->Selection_AddObjects(1, li, 1); }), "Invalid selection index.");

	// Sixteen nested pushes from depth 0: the sixteenth overflows.
	for (int i = 1; i <= 15; i++)
		EXPECT_EQ(i % 2 ? spW->Selection_Push() : spW->Selection_PushEmpty(), i);
	// Selections 0 to 15 are in use, so neither kind of push finds room. A refused push must leave
	// the depth at 15, since the sixteen pops that follow all have to succeed.
	EXPECT_EQ(MessageOf([&] { spW->Selection_Push(); }), "Selection stack overflow.");
	EXPECT_EQ(MessageOf([&] { spW->Selection_PushEmpty(); }), "Selection stack overflow.");
	// Sixteen pops remove selection 0 as well, which leaves the stack empty; one more is an
	// underflow.
	for (int i = 15; i >= 0; i--)
		spW->Selection_Pop();
	EXPECT_EQ(MessageOf([&] { spW->Selection_Pop(); }), "Selection stack underflow.");
	// A push on the empty stack gives an empty selection 0.
	EXPECT_EQ(spW->Selection_Push(), 0);
	EXPECT_TRUE(Sel(spW, 0).empty());
}

TEST(PhysSelection, AddingAndRemoving)
{
	TPtr<CTestWorldServer> spW = new CTestWorldServer;
	for (int i = 0; i < 4; i++)
		spW->Add(new CWObject);
	// The first argument is the room for ids: 2, 3, 3, 1 fill the four places and the next id is
	// refused.
	spW->World_InitSelectionStack(4, 16);
	// Adding a single object skips an id that is already selected and one that has no object, so
	// the three calls leave one entry.
	spW->Selection_AddObject(0, 2);
	spW->Selection_AddObject(0, 2);
	spW->Selection_AddObject(0, 40); // no such object
	EXPECT_EQ(Sel(spW, 0), (std::vector<int> {2}));
	// Adding a list does not look for duplicates: both 3s go in.
	const uint16 li[] = {3, 3, 1};
	spW->Selection_AddObjects(0, li, 3);
	EXPECT_EQ(Sel(spW, 0), (std::vector<int> {2, 3, 3, 1}));
	// Object 4 exists and is not selected yet, so only the lack of room can stop it. The count
	// checked below stays at 4 after both refusals.
	EXPECT_EQ(MessageOf([&] { spW->Selection_AddObject(0, 4); }), "Selection space overflow.");
	EXPECT_EQ(MessageOf([&] { spW->Selection_AddObjects(0, li, 1); }), "Selection space overflow.");
	EXPECT_EQ(spW->Selection_Get(0), 4);
	EXPECT_TRUE(spW->Selection_ContainsObject(0, 3));
	// The 3 is an object index and not a place in the list: both entries of object 3 go, while
	// removing place 3 would have left 2, 3, 3.
	spW->Selection_RemoveOnIndex(0, 3);
	EXPECT_EQ(Sel(spW, 0), (std::vector<int> {2, 1}));
	EXPECT_FALSE(spW->Selection_ContainsObject(0, 3));
	// The former content 2, 1 is replaced and not added to: the result is in index order, and its
	// four ids just fit.
	spW->Selection_AddAll(0);
	EXPECT_EQ(Sel(spW, 0), (std::vector<int> {1, 2, 3, 4}));

	// The name only labels a failure; what is checked is that each call throws.
	struct
	{
		const char* pName;
		std::function<void()> f;
	} lNot[] = {
		{"Selection_AddObjectChildren", [&] { spW->Selection_AddObjectChildren(0, 1); }},
		{"Selection_RemoveOnFlagsSet", [&] { spW->Selection_RemoveOnFlagsSet(0, 1); }},
		{"Selection_RemoveOnNotFlagsSet", [&] { spW->Selection_RemoveOnNotFlagsSet(0, 1); }},
		{"Selection_RemoveOnNotClass", [&] { spW->Selection_RemoveOnNotClass(0, 1); }},
	};
	for (auto& c : lNot)
		EXPECT_EQ(MessageOf(c.f), "Not implemented.") << c.pName;
}

TEST(PhysSelection, FillingFromTheSpace)
{
	TPtr<CTestWorldServer> spW = new CTestWorldServer;
	// Sets the state before placing the object, so that it is filed with its real box and flags.
	// The box has half sizes of 4, and the placement does not check the world.
	auto New = [&](const CVec3Dfp32& _p, int _ObjFlags, int _IntFlags) {
		const int iObj = spW->Add(new CWObject);
		CWObject_CoreData* pObj = spW->Object_GetCD(iObj);
		pObj->m_PhysState = CWO_PhysicsState(OBJECT_PRIMTYPE_BOX, 0, 0, CVec3Dfp32(4, 4, 4), _ObjFlags, _IntFlags, 0);
		spW->Object_SetPosition_2(iObj, At(_p.k[0], _p.k[1], _p.k[2]), false);
		return iObj;
	};
	const int iA = New(CVec3Dfp32(0, 0, 0), OBJECT_FLAGS_PHYSOBJECT, 0);
	const int iB = New(CVec3Dfp32(30, 0, 0), 0, OBJECT_FLAGS_PHYSOBJECT); // meets the mask by its intersection flags
	New(CVec3Dfp32(500, 0, 0), OBJECT_FLAGS_PHYSOBJECT, 0);

	// The box uses the mask for all three masks, the sphere as object flags only.
	spW->Selection_AddBoundBox(0, OBJECT_FLAGS_PHYSOBJECT, CVec3Dfp32(-50, -50, -50), CVec3Dfp32(50, 50, 50));
	// Sorted, so that the check does not depend on the order in which the space lists its objects.
	std::vector<int> lBox = Sel(spW, 0);
	std::sort(lBox.begin(), lBox.end());
	EXPECT_EQ(lBox, (std::vector<int> {iA, iB}));
	spW->Selection_PushEmpty();
	spW->Selection_AddBoundSphere(1, OBJECT_FLAGS_PHYSOBJECT, CVec3Dfp32(0, 0, 0), 50);
	// B is only 30 away from the centre, but its object flags are 0, so the mask does not meet it.
	EXPECT_EQ(Sel(spW, 1), (std::vector<int> {iA}));
	// Adding to a filled selection skips what is there.
	spW->Selection_AddBoundBox(1, OBJECT_FLAGS_PHYSOBJECT, CVec3Dfp32(-50, -50, -50), CVec3Dfp32(50, 50, 50));
	// No sorting is needed here: A was in the selection before, so B can only come after it.
	EXPECT_EQ(Sel(spW, 1), (std::vector<int> {iA, iB}));
	spW->Selection_Pop();

	// Intersection: A's box meets a box at (6, 0, 0); B's flags do not meet the state.
	spW->Selection_PushEmpty();
	// The probe looks for PHYSOBJECT, which A has as an object flag. B has it only as an
	// intersection flag, and the probe's own object flag is PLAYER, so that pair does not meet.
	CWO_PhysicsState Probe(OBJECT_PRIMTYPE_BOX, 0, 0, CVec3Dfp32(4, 4, 4), OBJECT_FLAGS_PLAYER, OBJECT_FLAGS_PHYSOBJECT, 0);
	spW->Selection_AddIntersection(1, CVec3Dfp32(6, 0, 0), Probe);
	EXPECT_EQ(Sel(spW, 1), (std::vector<int> {iA}));
	spW->Selection_Pop();
	spW->Selection_PushEmpty();
	// At 20 the probe covers 16 to 24, clear of A, which ends at 4, and of B, which starts at 26.
	spW->Selection_AddIntersection(1, CVec3Dfp32(20, 0, 0), Probe);
	EXPECT_TRUE(Sel(spW, 1).empty());
	spW->Selection_Pop();

	// Lines over a selection.
	CCollisionInfo Info;
	EXPECT_TRUE(spW->Selection_IntersectLine(0, CVec3Dfp32(-100, 0, 0), CVec3Dfp32(100, 0, 0), OBJECT_FLAGS_PHYSOBJECT, 0, &Info, 0));
	EXPECT_EQ(Info.m_iObject, iA);
	// With A excluded only B is left in selection 0, and B has no object flags for the mask to
	// meet.
	EXPECT_FALSE(spW->Selection_IntersectLine(0, CVec3Dfp32(-100, 0, 0), CVec3Dfp32(100, 0, 0), OBJECT_FLAGS_PHYSOBJECT, 0, nullptr, iA));
	EXPECT_TRUE(spW->Phys_IntersectLine(0, CVec3Dfp32(-100, 0, 0), CVec3Dfp32(100, 0, 0), 0, OBJECT_FLAGS_PHYSOBJECT, 0, nullptr));
}

TEST_F(WObjWorld, SelectionsByClassOriginAndDump)
{
	CWObject* p1 = NewObject("TestThing");
	CWObject* p2 = NewObject("TestRender");
	CWObject* p3 = NewObject("TestThing");
	m_spServer->World_InitSelectionStack(16, 16);
	// A class that is found gives a positive result. An unknown one gives less than 1 and leaves
	// the selection as it was, for adding and for removing alike.
	const int iThing = m_spServer->Selection_AddClass(0, "TestThing");
	EXPECT_GT(iThing, 0);
	EXPECT_EQ(Sel(m_spServer, 0), (std::vector<int> {p1->m_iObject, p3->m_iObject}));
	EXPECT_LT(m_spServer->Selection_AddClass(0, "NoSuchClassAnywhere"), 1);
	EXPECT_LT(m_spServer->Selection_RemoveOnClass(0, "NoSuchClassAnywhere"), 1);
	EXPECT_EQ(m_spServer->Selection_Get(0), 2);
	m_spServer->Selection_AddObject(0, p2->m_iObject);
	m_spServer->Selection_RemoveOnClass(0, "TestThing");
	EXPECT_EQ(Sel(m_spServer, 0), (std::vector<int> {p2->m_iObject}));

	// A random pick with a seeded generator.
	MRTC_SRand(7);
	// Draws the number the world will draw and seeds again with the same value, so the pick can be
	// foretold.
	const int r = MRTC_Rand();
	// Scales the number to a place among two objects: 16383 gives just under 1 and so place 0,
	// 16384 gives just over 1 and so place 1. The minimum keeps a larger number within the list.
	const int iPos = std::min(1, int(fp64(r) * 32769.0 / 1073741824.0 * 2.0));
	MRTC_SRand(7);
	EXPECT_EQ(m_spServer->Object_FindRandomOfClass("TestThing"), iPos ? p3->m_iObject : p1->m_iObject);
	EXPECT_EQ(m_spServer->Object_FindRandomOfClass("NoSuchClassAnywhere"), -1);
	// The searches, with and without a match, must leave the stack at the depth they found it.
	EXPECT_EQ(m_spServer->m_iSelectionStack, 0);

	// Origins inside solid: a model object over p1 but not p3.
	for (CWObject* p : {p1, p3})
		p->m_PhysState.m_ObjectFlags = OBJECT_FLAGS_PHYSMODEL;
	// Placed again after the change of flags, so that the space holds the objects under their new
	// flags.
	m_spServer->Object_SetPosition_2(p1->m_iObject, At(2, 0, 0), false);
	m_spServer->Object_SetPosition_2(p3->m_iObject, At(40, 0, 0), false);
	CWO_PhysicsState Solid(OBJECT_PRIMTYPE_PHYSMODEL, 0, 0, CVec3Dfp32(0, 0, 0), 0, 0,
		m_spMapData->GetResourceIndex_Model("Liquid1"));
	// The whole console output is compared below, so lines from the setup have to go first.
	m_Con.m_lLines.clear();
	m_spServer->Selection_PushEmpty();
	m_spServer->Selection_AddOriginInside(1, At(0, 0, 0), Solid);
	EXPECT_EQ(Sel(m_spServer, 1), (std::vector<int> {p1->m_iObject}));
	const std::string P = "(CWorld_PhysState::Selection_AddOriginInside) ";
	std::vector<std::string> lExpected = {P + "1", P + "nEnum 1", P + "2", P + "3", P + "4", P + "5", P + "6",
		"    " + P + "Adding object " + std::to_string(p1->m_iObject), P + "7"};
	EXPECT_EQ(m_Con.m_lLines, lExpected);

	m_spServer->Selection_Dump(1, "Inside");
	EXPECT_EQ(m_Log.Count("SELECTION DUMP (Inside)"), 1);
	EXPECT_EQ(m_Log.Count("-------------------------------------------------------------------"), 3);
	EXPECT_EQ(m_Log.Count(p1->GetDump(m_spMapData).Str()), 1);
	m_spServer->Selection_Pop();
}
