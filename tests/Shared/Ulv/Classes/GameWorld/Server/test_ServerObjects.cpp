// Server objects: creation by class, template and entity keys with its order of
// steps and its failures, the full heap, destruction at once and at the end of a
// tick, GUIDs, names and targets, and the name tree against a reference multiset.
#include "ServerTestSupport.h"

#include <map>
#include <random>
#include <set>

using namespace NServerTest;
using NTestSupport::MessageOf;

namespace
{
// The helpers read three pieces of state the tests share: the event log the probes write, the
// selection stack and the name tree. Targets pushes a selection and pops it again, so a test can
// still demand an empty stack at its end. Entity builds the registry that Object_Create_2 takes.
class ServerObjects : public ServerWorld
{
public:
	// Entity keys: CLASSNAME first, then the pairs given.
	static spCRegistry Entity(const char* _pClass, std::initializer_list<std::pair<const char*, const char*>> _lKeys = {})
	{
		// The pairs are added in the order given, and the creation test relies on that: SPEED
		// before COLOR here comes out as "key SPEED=3" before "key COLOR=red" in the log.
		spCRegistry spReg = new CRegistry_Dynamic;
		spReg->AddKey("CLASSNAME", _pClass);
		for (const auto& Key : _lKeys)
			spReg->AddKey(Key.first, Key.second);
		return spReg;
	}
	std::vector<std::string> EventsOf(int _iObj)
	{
		std::vector<std::string> l;
		// The trailing space is part of the prefix so that object 1 does not also collect the
		// lines of object 12: "12 create" differs from "1 " at its second character.
		const std::string Prefix = std::to_string(_iObj) + " ";
		for (const std::string& e : Events())
			if (e.compare(0, Prefix.size(), Prefix) == 0)
				l.push_back(e.substr(Prefix.size()));
		return l;
	}
	// The indices a target selects, sorted.
	std::vector<int> Targets(const char* _pName)
	{
		const int iSel = S()->Selection_PushEmpty();
		S()->Selection_AddTarget(iSel, _pName);
		const uint16* piObj = nullptr;
		std::vector<int> l;
		// The indices are copied into the vector before the pop, so nothing reads through piObj
		// once its selection is gone.
		for (int i = 0, n = S()->Selection_Get(iSel, &piObj); i < n; i++)
			l.push_back(piObj[i]);
		S()->Selection_Pop();
		// The order in which the tree yields equal names is not part of what is tested. Sorted
		// indices can be compared directly with lists built in ascending object order.
		std::sort(l.begin(), l.end());
		return l;
	}
	// The names in the name tree with their indices, as a multiset.
	std::multiset<std::pair<std::string, int>> TreeNames()
	{
		// A multiset keeps objects that share a name apart, and pairing the name with the index
		// also catches a node that holds the right name for the wrong object.
		std::multiset<std::pair<std::string, int>> s;
		CWS_TargetSearchTree::WalkPreOrder(S()->m_NameTree.GetRoot(), [&](CWS_TargetSearchTree::CNode* _pNode) {
			s.insert({_pNode->m_Element.m_Name, _pNode->m_Element.GetIndex()});
		});
		return s;
	}
};
} // namespace

TEST_F(ServerObjects, CreationRunsTheObjectsStepsInOrder)
{
	spCRegistry spKeys = Entity("SrvProbe", {{"SPEED", "3"}, {"COLOR", "red"}});
	// The 7 ends up as the owner, and 11 and 12 arrive in the init step as its two integers.
	// CLASSNAME picks the class and does not show up among the logged keys.
	const int iObj = S()->Object_Create_2(spKeys, nullptr, 7, 11, 12);
	ASSERT_GT(iObj, 0);
	EXPECT_EQ(EventsOf(iObj), (std::vector<std::string>{"create", "key SPEED=3", "key COLOR=red", "init 11 12", "finish"}));
	CWObject* pObj = S()->Object_Get(iObj);
	EXPECT_EQ(pObj->m_iOwner, 7);
	EXPECT_EQ(pObj->m_GUID, 1);
	// The first object took GUID 1, so the counter stands at 2. That is why the lookup of GUID 2
	// below must still fail.
	EXPECT_EQ(S()->m_NextGUID, 2);
	EXPECT_EQ(pObj->m_pWServer, static_cast<CWorld_Server*>(S()));
	EXPECT_EQ(pObj->m_iObject, iObj);
	EXPECT_EQ(pObj->m_DirtyMask & 0xFFFF, 0xFFFFu);
	EXPECT_EQ(S()->Object_GetWithGUID(1), pObj);
	EXPECT_EQ(S()->Object_GetGUID(iObj), 1);
	EXPECT_EQ(S()->Object_GetIndexFromGUID(1), iObj);
	// Index 0 is the answer for an unknown GUID. It can't be mistaken for a created object, whose
	// index is above 0.
	EXPECT_EQ(S()->Object_GetIndexFromGUID(2), 0);

	// By class name at a point: no keys, the position given.
	const int iAt = S()->Object_Create_4("SrvProbe", 1, 2, 3, 0, 5, 6);
	EXPECT_EQ(EventsOf(iAt), (std::vector<std::string>{"create", "init 5 6", "finish"}));
	EXPECT_EQ(S()->Object_GetPosition(iAt), CVec3Dfp32(1, 2, 3));
	EXPECT_EQ(S()->Object_GetGUID(iAt), 2);
}

TEST_F(ServerObjects, CreationArgumentsReachTheObjectMadeWithThem)
{
	// The base hands the first argument and the count on to OnInitInstance.
	const mint lArgs[2] = {mint(77), mint(88)};
	// The init event shows the first argument and the count, hence "init 77 2". The second
	// argument, 88, leaves no trace in the log.
	const int iObj = S()->Object_Create_Args("SrvProbe", At(1, 2, 3), 4, lArgs, 2);
	ASSERT_GT(iObj, 0);
	EXPECT_EQ(EventsOf(iObj), (std::vector<std::string>{"create", "init 77 2", "finish"}));
	EXPECT_EQ(S()->Object_Get(iObj)->m_iOwner, 4);
	EXPECT_EQ(S()->Object_GetPosition(iObj), CVec3Dfp32(1, 2, 3));
	// Starting from 9 proves that the call writes the count itself. After the creation the
	// arguments are no longer on offer: a null array and a count of 0.
	int nArgs = 9;
	EXPECT_EQ(S()->Object_GetCreateArgs(nArgs), nullptr);
	EXPECT_EQ(nArgs, 0);

	// No arguments: as the integer creation with (0, 0).
	const int iNone = S()->Object_Create_Args("SrvProbe", At(0, 0, 0), 0, nullptr, 0);
	EXPECT_EQ(EventsOf(iNone), (std::vector<std::string>{"create", "init 0 0", "finish"}));
	// A count without an array is refused.
	EXPECT_ANY_THROW(S()->Object_Create_Args("SrvProbe", At(0, 0, 0), 0, nullptr, 1));
	EXPECT_ANY_THROW(S()->Object_Create_Args("SrvProbe", At(0, 0, 0), 0, lArgs, -1));
	// A refused creation must not leave its arguments behind for the next object to pick up.
	EXPECT_EQ(S()->Object_GetCreateArgs(nArgs), nullptr);
}

TEST_F(ServerObjects, ExceptionsInOnCreateAndOnEvalKeyEndTheCreationAndFreeTheSlot)
{
	// Creating and destroying one probe shows which slot the heap hands out next. The failed
	// creations below can then be checked against that very slot.
	const int iFirst = Probe();
	S()->Object_Destroy(iFirst);
	CWObject_SrvProbe::ms_bThrowOnCreate = true;
	EXPECT_EQ(Probe(), -1);
	EXPECT_TRUE(ConsoleHas("(CWorld_ServerCore::Object_Init) Exception in OnCreate(), class CWObject_SrvProbe"));
	// The switch is a static of the probe class, so it stays on for every later probe, in other
	// tests too, until it is cleared.
	CWObject_SrvProbe::ms_bThrowOnCreate = false;

	Events().clear();
	// The throw at the first key ends the reading: LATER is not logged, and neither init nor
	// finish follows. There is no destroy event on this path either, only create and the key that
	// threw.
	EXPECT_EQ(S()->Object_Create_2(Entity("SrvProbe", {{"THROW", "yes"}, {"LATER", "1"}})), -1);
	EXPECT_TRUE(ConsoleHas("(CWorld_ServerCore::Object_EvalRegistry) Exception in OnEvalKey(\"THROW\", \"yes\"), class "
						   "CWObject_SrvProbe."));
	EXPECT_EQ(Events(), (std::vector<std::string>{std::to_string(iFirst) + " create", std::to_string(iFirst) + " key THROW=yes"}));
	// Every failed creation gave its slot back.
	EXPECT_EQ(S()->Object_Get(iFirst), nullptr);
	EXPECT_EQ(Probe(), iFirst);
	// The count includes the reserved slot 0, so one living probe gives 2. A slot leaked by either
	// failure would make it larger.
	EXPECT_EQ(S()->m_ObjectHeap.GetNumAllocated(), 2);
}

TEST_F(ServerObjects, AnObjectThatDestroysItselfWhileItsKeysAreReadIsNotMade)
{
	const int iObj = S()->Object_Create_2(Entity("SrvProbe", {{"SUICIDE", "1"}, {"LATER", "2"}}));
	EXPECT_EQ(iObj, -1);
	// The call returns -1, so the index has to be known in advance: the first object of a fresh
	// world takes slot 1. Nothing follows destroy, which shows that LATER, init and finish were
	// all skipped.
	EXPECT_EQ(EventsOf(1), (std::vector<std::string>{"create", "key SUICIDE=1", "destroy"}));
	EXPECT_EQ(S()->Object_Get(1), nullptr);
}

TEST_F(ServerObjects, AFullHeapRefusesTheObjectAndKeepsTheNextGUID)
{
	// With 32 slots and slot 0 reserved there is room for 31 objects, at indices 1 to 31. They use
	// up GUIDs 1 to 31, so the next GUID is 32 and must stay 32 when the next creation is refused.
	m_spServer = NewServer(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, 32);
	for (int i = 1; i < 32; i++)
		ASSERT_EQ(Probe(), i);
	EXPECT_EQ(S()->m_NextGUID, 32);
	Events().clear();
	EXPECT_EQ(Probe(), -1);
	// The literal is split after \xA7 because a hex escape swallows every hex digit that follows
	// it, and c, f, 8 and 0 would all be taken as part of the same character.
	EXPECT_TRUE(ConsoleHas("\xA7" "cf80WARNING: Too many entities."));
	EXPECT_TRUE(m_Log.Has("\xA7" "cf80WARNING: Too many entities."));
	EXPECT_EQ(S()->m_NextGUID, 32);
	// The log was cleared just before the refused creation, so its being empty shows that the heap
	// is checked before OnCreate runs.
	EXPECT_TRUE(Events().empty());
	// A loaded object is refused the same way.
	CWObject* pLoaded = S()->GetMapData()->CreateObject("SrvProbe");
	EXPECT_EQ(S()->Object_Insert(pLoaded), -1);
}

TEST_F(ServerObjects, ANameThatIsNeitherClassNorTemplateWarns)
{
	EXPECT_EQ(S()->Object_Create_3("NoSuchThing", At(0, 0, 0)), -1);
	EXPECT_TRUE(ConsoleHas("\xA7" "cf80WARNING: (CWorld_ServerCore::Object_Create) Could not find a class or template named "
						   "NoSuchThing."));
	EXPECT_EQ(S()->Object_Create_2(Entity("NoSuchThing")), -1);
	EXPECT_EQ(S()->Object_Create_2(NWorldTest::Keys({{"NAME", "x"}})), -1); // no CLASSNAME
}

TEST_F(ServerObjects, TemplatesMakeTheirPartsAndNameTheRememberedObject)
{
	// GROUP has no class of its own: its expansion holds the group itself, which is
	// skipped, and two parts.
	CRegistry* pTemplates = m_spReg->CreateDir("SERVER\\TEMPLATES");
	// A template is a key with an empty value whose children are its parts. Each part in turn
	// carries its own CLASSNAME and ORIGIN as children.
	pTemplates->AddKey("GROUP", "");
	CRegistry* pGroup = pTemplates->FindChild("GROUP");
	pGroup->AddKey("PART1", "");
	pGroup->FindChild("PART1")->AddKey("CLASSNAME", "SrvProbe");
	pGroup->FindChild("PART1")->AddKey("ORIGIN", "8 0 0");
	pGroup->AddKey("PART2", "");
	pGroup->FindChild("PART2")->AddKey("CLASSNAME", "SrvProbe");
	pGroup->FindChild("PART2")->AddKey("ORIGIN", "0 8 0");
	// The templates are written straight into the registry, so the refresh has to come after the
	// last of them and before the first creation by template name.
	S()->Registry_Refresh();

	// From entity keys: the expansion walked from its last entry to its first.
	const int iFromKeys = S()->Object_Create_2(Entity("GROUP", {{"ORIGIN", "100 0 0"}}));
	// PART2 is made first and PART1 last, and the returned index is that of PART1. The entity's
	// origin is added to the part's own: 100 + 8 gives x = 108, while PART2 lands at (100, 8, 0).
	ASSERT_GT(iFromKeys, 0);
	// Slot 0 and the two parts make 3. The group itself takes no slot. The creation by name below
	// adds two more and gives 5.
	EXPECT_EQ(S()->m_ObjectHeap.GetNumAllocated(), 3);
	CWObject* pRemembered = S()->Object_Get(iFromKeys);
	EXPECT_EQ(pRemembered->m_TemplateName, CStr("GROUP"));
	EXPECT_EQ(S()->Object_GetPosition(iFromKeys), CVec3Dfp32(108, 0, 0));
	// Two objects exist, in slots 1 and 2, so the one that was not returned is whichever of the
	// two indices is left.
	EXPECT_EQ(S()->Object_GetPosition(iFromKeys == 1 ? 2 : 1), CVec3Dfp32(100, 8, 0));

	// By name at a matrix: the template resource's entries at their placements.
	const int iByName = S()->Object_Create_3("GROUP", At(0, 0, 50));
	ASSERT_GT(iByName, 0);
	EXPECT_EQ(S()->m_ObjectHeap.GetNumAllocated(), 5);
	EXPECT_EQ(S()->Object_Get(iByName)->m_TemplateName, CStr("GROUP"));
	// A set of plain number vectors compares the two positions without fixing which part got slot
	// 3 and which slot 4. The matrix lifts both parts to z = 50.
	std::set<std::vector<fp32>> Positions;
	for (int i : {3, 4})
	{
		const CVec3Dfp32 p = S()->Object_GetPosition(i);
		Positions.insert({p.x, p.y, p.z});
	}
	EXPECT_EQ(Positions, (std::set<std::vector<fp32>>{{8, 0, 50}, {0, 8, 50}}));
}

TEST_F(ServerObjects, TemplatesThatExpandIntoEachOtherFailWithoutMakingAnything)
{
	// PING has a part of class PONG and PONG a part of class PING, so expanding either one leads
	// back to itself. The expansion has to detect this instead of recursing without end.
	CRegistry* pTemplates = m_spReg->CreateDir("SERVER\\TEMPLATES");
	pTemplates->AddKey("PING", "");
	pTemplates->FindChild("PING")->AddKey("PART", "");
	pTemplates->FindChild("PING")->FindChild("PART")->AddKey("CLASSNAME", "PONG");
	pTemplates->AddKey("PONG", "");
	pTemplates->FindChild("PONG")->AddKey("PART", "");
	pTemplates->FindChild("PONG")->FindChild("PART")->AddKey("CLASSNAME", "PING");
	S()->Registry_Refresh();
	// rfind with position 0 can match at the very start alone, so this tests how the message
	// begins and leaves the rest of its text open.
	EXPECT_EQ(MessageOf([&] { S()->Object_Create_2(Entity("PING")); }).rfind("Infinite inheritance: ", 0), 0u);
	// A count of 1 is slot 0 alone: the cycle was found before any part was created.
	EXPECT_EQ(S()->m_ObjectHeap.GetNumAllocated(), 1);
}

TEST_F(ServerObjects, InsideATickDestructionWaitsForTheCommit)
{
	const int iObj = Probe("DOOR");
	const int GUID = S()->Object_GetGUID(iObj);
	// Between BeginTick and EndTick a destruction only marks the object. Its destroy event runs at
	// once, but the slot stays filled, so indices held by code still running in the tick keep
	// pointing at an object.
	S()->Simulate_BeginTick();
	S()->Object_Destroy(iObj);
	CWObject* pObj = S()->Object_Get(iObj);
	ASSERT_NE(pObj, nullptr);
	EXPECT_NE(pObj->m_ClientFlags & CWO_CLIENTFLAGS_DESTROYED, 0u);
	// A second call on a marked object must do nothing. Otherwise the destroy event would be
	// logged twice and the object would be listed twice for the commit.
	S()->Object_Destroy(iObj);
	EXPECT_EQ(EventsOf(iObj).back(), "destroy");
	EXPECT_EQ(std::count(Events().begin(), Events().end(), std::to_string(iObj) + " destroy"), 1);
	// Marked objects are out of the name tree and the GUID hash already.
	EXPECT_EQ(S()->Object_FindTarget("DOOR"), -1);
	EXPECT_EQ(S()->Object_GetWithGUID(GUID), nullptr);
	EXPECT_EQ(S()->m_liDeferredDestroy.Len(), 1);
	S()->Simulate_EndTick();
	// The commit comes after the tick has ended. It empties the slot and the list and leaves the
	// commit flag cleared, and the next probe gets the same slot again.
	S()->Object_CommitDeferredDestruction();
	EXPECT_EQ(S()->Object_Get(iObj), nullptr);
	EXPECT_EQ(S()->m_liDeferredDestroy.Len(), 0);
	EXPECT_EQ(S()->m_ServerFlags & CWorld_ServerCore::SERVER_FLAGS_COMMITDESTROY, 0u);
	EXPECT_EQ(Probe(), iObj);

	// A committed slot that is empty again is refused.
	std::string Message;
	// Slot 20 was not filled in this test. OperationOf returns the name of the operation that
	// threw and puts the exception's text into Message.
	EXPECT_EQ(OperationOf([&] { S()->Object_DestroyDeferred_r(20); }, &Message), "Object_DestroyDeferred_r");
	EXPECT_EQ(Message, "NULL object.");
}

TEST_F(ServerObjects, OutsideATickDestructionIsInstantAndChildrenGoFirst)
{
	const int iParent = Probe(), iChild1 = Probe(), iChild2 = Probe(), iGrandChild = Probe();
	// With slots 1 to 4 for parent, first child, second child and grandchild, the destroy events
	// come as 3, 4, 2, 1.
	ASSERT_TRUE(S()->Object_AddChild(iParent, iChild1));
	ASSERT_TRUE(S()->Object_AddChild(iParent, iChild2));
	ASSERT_TRUE(S()->Object_AddChild(iChild1, iGrandChild));
	Events().clear();
	S()->Object_Destroy(iParent);
	for (int i : {iParent, iChild1, iChild2, iGrandChild})
		EXPECT_EQ(S()->Object_Get(i), nullptr) << i;
	// The newest child is the first child; each child's own children before it.
	EXPECT_EQ(Events(), (std::vector<std::string>{std::to_string(iChild2) + " destroy", std::to_string(iGrandChild) + " destroy",
							 std::to_string(iChild1) + " destroy", std::to_string(iParent) + " destroy"}));

	// Deferred, the children are listed before their parent.
	const int a = Probe(), b = Probe();
	S()->Object_AddChild(a, b);
	S()->Simulate_BeginTick();
	S()->Object_Destroy(a);
	// Destroying the parent lists both objects. The child stands first, so walking the list from
	// the front keeps the order of the instant case.
	ASSERT_EQ(S()->m_liDeferredDestroy.Len(), 2);
	EXPECT_EQ(S()->m_liDeferredDestroy[0], b);
	EXPECT_EQ(S()->m_liDeferredDestroy[1], a);
	S()->Simulate_EndTick();
	S()->Object_CommitDeferredDestruction();
	EXPECT_EQ(S()->Object_Get(a), nullptr);
	EXPECT_EQ(S()->Object_Get(b), nullptr);
}

TEST_F(ServerObjects, TheTickRefreshesObjectsAndCommitsWhatTheyDestroyed)
{
	const int iObj = Probe();
	EXPECT_EQ(S()->GetGameTick(), 0);
	S()->Simulate();
	EXPECT_EQ(S()->GetGameTick(), 1);
	// One tick lasts 0.05 seconds of game time, so the first Simulate leaves the tick at 1 and the
	// time at 0.05.
	EXPECT_FLOAT_EQ(S()->GetGameTime(), 0.05f);
	EXPECT_EQ(S()->m_ServerFlags & CWorld_ServerCore::SERVER_FLAGS_INSIMULATE, 0u);
	EXPECT_NE(S()->Object_Get(iObj), nullptr);
}

TEST_F(ServerObjects, NamesAndTargetsHaveAFifteenCharacterLimit)
{
	const int iObj = Probe();
	// O is the fifteenth letter and the last one that fits. The name with P added has sixteen and
	// is refused by an exception before anything is stored.
	EXPECT_NO_THROW(S()->Object_SetName(iObj, "ABCDEFGHIJKLMNO"));
	EXPECT_EQ(Targets("abcdefghijklmno"), std::vector<int>{iObj});
	std::string Message;
	EXPECT_EQ(OperationOf([&] { S()->Object_SetName(iObj, "ABCDEFGHIJKLMNOP"); }, &Message), "Object_SetName");
	EXPECT_EQ(Message, "Too long object name.");
	// A refused name changes nothing.
	EXPECT_STREQ(S()->Object_GetName(iObj), "ABCDEFGHIJKLMNO");
	EXPECT_EQ(Targets("ABCDEFGHIJKLMNO"), std::vector<int>{iObj});
	EXPECT_EQ(Targets("ABCDEFGHIJKLMNOP"), std::vector<int>{});

	EXPECT_NO_THROW(S()->Object_SetTarget(iObj, "ABCDEFGHIJKLMNO"));
	EXPECT_STREQ(S()->Object_GetTargetName(iObj), "ABCDEFGHIJKLMNO");
	EXPECT_EQ(OperationOf([&] { S()->Object_SetTarget(iObj, "ABCDEFGHIJKLMNOP"); }, &Message), "Object_SetTarget");
	EXPECT_EQ(Message, "Too long target name.");

	S()->Object_SetName(iObj, "");
	// An empty name takes the object out of the tree instead of filing it under "", so no node is
	// left.
	EXPECT_EQ(S()->m_NameTree.Count(), 0);
	EXPECT_EQ(Targets("ABCDEFGHIJKLMNO"), std::vector<int>{});
	// Slots without an object answer nothing.
	EXPECT_NO_THROW(S()->Object_SetName(40, "X"));
	EXPECT_EQ(S()->Object_GetName(40), nullptr);
	EXPECT_EQ(S()->Object_GetTargetName(40), nullptr);
}

TEST_F(ServerObjects, EntityKeysNameObjectsThroughTheServersTranslation)
{
	const int iObj = S()->Object_Create_2(Entity("SrvProbe", {{"TARGETNAME", "gate"}, {"TARGET", "lever"}}));
	// Names given through keys are stored in upper case, unlike those passed to Object_SetName,
	// which keep their case. The key's own name may be in either case, as "targetname" below
	// shows.
	EXPECT_STREQ(S()->Object_GetName(iObj), "GATE");
	EXPECT_STREQ(S()->Object_GetTargetName(iObj), "LEVER");
	S()->Object_EvalKey(iObj, "targetname", "Second");
	EXPECT_STREQ(S()->Object_GetName(iObj), "SECOND");
	// Reading a key into an empty slot throws, whereas naming an empty slot is quietly ignored.
	EXPECT_EQ(MessageOf([&] { S()->Object_EvalKey(41, "TARGETNAME", "x"); }), "NULL Object.");
}

TEST_F(ServerObjects, ModelSoundAndHierarchyChangesMarkWhatClientsMustHear)
{
	const int iObj = Probe();
	CWObject* pObj = S()->Object_Get(iObj);
	S()->Object_SetModel(iObj, 5, 2);
	// Models have slots 0 to 2 and sounds 0 to 1. The first index past the end must be dropped,
	// and the checks of entry 0 show that it does not wrap round.
	S()->Object_SetModel(iObj, 6, 3); // no such slot
	S()->Object_SetSound(iObj, 7, 1);
	S()->Object_SetSound(iObj, 8, 2);
	EXPECT_EQ(pObj->m_iModel[2], 5);
	EXPECT_EQ(pObj->m_iModel[0], 0);
	EXPECT_EQ(pObj->m_iSound[1], 7);
	EXPECT_EQ(pObj->m_iSound[0], 0);
	EXPECT_NO_THROW(S()->Object_SetModel(40, 1, 0));

	// A new child marks the parent and everything below it.
	const int iParent = Probe(), iChild = Probe(), iGrandChild = Probe(), iOther = Probe();
	S()->Object_AddChild(iChild, iGrandChild);
	// The grandchild is linked before the masks are cleared, so a 0x100 bit found later can only
	// come from linking iChild to iParent.
	for (int i : {iParent, iChild, iGrandChild, iOther})
		S()->Object_Get(i)->m_DirtyMask = 0;
	ASSERT_TRUE(S()->Object_AddChild(iParent, iChild));
	for (int i : {iParent, iChild, iGrandChild})
		EXPECT_EQ(S()->Object_Get(i)->m_DirtyMask & 0x100, 0x100u) << i;
	EXPECT_EQ(S()->Object_Get(iOther)->m_DirtyMask & 0x100, 0u);
	// The grandchild is already below the parent, so this link would close a circle in the
	// hierarchy. Destroying or marking downwards would then have no end.
	EXPECT_FALSE(S()->Object_AddChild(iGrandChild, iParent));
}

TEST_F(ServerObjects, TheGUIDHashNeverAnswersSlotZero)
{
	spCWObject spObj = S()->GetMapData()->CreateObject("SrvProbe");
	spObj->m_GUID = 500;
	// Creation does not hand out slot 0, so the object is planted there by hand. The index lookup
	// then returns 0, the same answer as for an unknown GUID, and the object lookup has to treat
	// it as not found.
	S()->m_lspObjects[0] = spObj;
	S()->m_GUIDHash.Insert(0, 500);
	EXPECT_EQ(S()->Object_GetIndexFromGUID(500), 0);
	EXPECT_EQ(S()->Object_GetWithGUID(500), nullptr);
	S()->m_lspObjects[0] = nullptr;

	// GUIDs that share a bucket are told apart.
	const int a = Probe(), b = Probe();
	// The three GUIDs are 257, 513 and 769, which share the low byte 1. The last is not in the
	// hash, so its lookup has to pass both entries of the bucket and still return 0.
	S()->Object_Get(a)->m_GUID = 0x101;
	S()->Object_Get(b)->m_GUID = 0x201;
	S()->m_GUIDHash.Insert(a, 0x101);
	S()->m_GUIDHash.Insert(b, 0x201);
	EXPECT_EQ(S()->Object_GetIndexFromGUID(0x101), a);
	EXPECT_EQ(S()->Object_GetIndexFromGUID(0x201), b);
	EXPECT_EQ(S()->Object_GetIndexFromGUID(0x301), 0);
}

TEST_F(ServerObjects, InsertedObjectsKeepTheirGUIDPositionAndName)
{
	CWObject* pObj = S()->GetMapData()->CreateObject("SrvProbe");
	pObj->m_GUID = 42;
	pObj->m_Pos = At(5, 6, 7);
	// The name is written straight into the object and does not pass through Object_SetName.
	// Inserting the object must therefore file it in the name tree.
	strcpy(pObj->m_Name, "LOADED");
	const int iObj = S()->Object_Insert(pObj);
	ASSERT_GT(iObj, 0);
	// The object brought its own GUID, so none is drawn from the counter. Nor is any creation step
	// run, as the empty event log shows.
	EXPECT_EQ(S()->m_NextGUID, 1);
	EXPECT_EQ(S()->Object_GetWithGUID(42), pObj);
	EXPECT_EQ(S()->Object_GetPosition(iObj), CVec3Dfp32(5, 6, 7));
	EXPECT_EQ(Targets("loaded"), std::vector<int>{iObj});
	EXPECT_TRUE(Events().empty());
}

TEST_F(ServerObjects, UpperCaseNamesAreFoundByTargetsInAnyCaseAndOthersNever)
{
	const int a = Probe("DOOR"), b = Probe("DOOR"), c = Probe("DOOR");
	// The name is kept as "Door" while targets are turned to upper case before the search, so even
	// the target "Door" looks for DOOR and misses this object. DOORS and DOO check that a longer
	// or shorter name does not match either.
	const int iMixed = Probe("Door");
	Probe("DOORS");
	Probe("DOO");
	Events().clear();
	S()->Message_SendToTarget(CWObject_Message(77, 1), "door");
	std::vector<std::string> Expected = {std::to_string(a) + " msg 77 1 -1", std::to_string(b) + " msg 77 1 -1",
		std::to_string(c) + " msg 77 1 -1"};
	std::vector<std::string> Got = Events();
	// Both lists are sorted because the order in which objects of equal name receive the message
	// is left open.
	std::sort(Got.begin(), Got.end());
	std::sort(Expected.begin(), Expected.end());
	EXPECT_EQ(Got, Expected);
	for (const char* pTarget : {"door", "Door", "DOOR"})
	{
		const std::vector<int> l = Targets(pTarget);
		EXPECT_EQ(std::count(l.begin(), l.end(), iMixed), 0) << pTarget;
		EXPECT_EQ(l.size(), 3u) << pTarget;
	}
	EXPECT_EQ(Targets(""), std::vector<int>{});
	EXPECT_EQ(Targets(nullptr), std::vector<int>{});
	// This target has 17 letters, above the limit of 15. Selecting by it finds nothing and, unlike
	// setting such a name, does not throw.
	EXPECT_EQ(Targets("DOORDOORDOORDOORS"), std::vector<int>{});
}

TEST_F(ServerObjects, FindTargetPicksAmongTheMatchesAtRandom)
{
	const int iOnly = Probe("LONE");
	for (int i = 0; i < 20; i++)
		EXPECT_EQ(S()->Object_FindTarget("lone"), iOnly);
	EXPECT_EQ(S()->Object_FindTarget("NOBODY"), -1);
	EXPECT_EQ(S()->Object_SelectByName("LONE"), iOnly);

	const int a = Probe("MANY"), b = Probe("MANY"), c = Probe("MANY");
	std::map<int, int> Picks;
	// An even choice gives about 100 picks each. The bound of 50 leaves plenty of room for chance
	// but fails a choice that favours one match.
	for (int i = 0; i < 300; i++)
		Picks[S()->Object_FindTarget("MANY")]++;
	// This has to be checked before Picks is indexed below, since operator[] would add an entry
	// for an object that was not picked. A size of 3 also rules out a -1 among the answers.
	EXPECT_EQ(Picks.size(), 3u);
	for (int i : {a, b, c})
		EXPECT_GT(Picks[i], 50) << i;
	// Each search that selects its matches must pop them again. More than 300 calls would
	// otherwise have left the stack raised.
	EXPECT_EQ(S()->m_iSelectionStack, 0);
}

TEST_F(ServerObjects, EveryRemovalCaseOfTheNameTreeKeepsItsOrder)
{
	// Names filed in this order give: M at the root, F (left) with C and H, T (right)
	// with P (which has R below it) and X; equal names go right.
	struct
	{
		const char* m_pRemove;
		const char* m_pPreOrder;
	} lCases[] = {
		{"C", "M F H T P R X"},  // a leaf
		{"P", "M F C H T R X"},  // one child (right)
		{"F", "M C H T P R X"},  // two children, the left one without a right child
		{"T", "M F C H X P R"},  // two children, the right one without a left child
		{"M", "P F C H T R X"},  // two children: the leftmost of the right subtree
	};
	for (const auto& Case : lCases)
	{
		// Each case builds its tree anew, since a removal reshapes it. Insert returns the node it
		// made, and that node, not the name, is what RemoveName takes.
		CWS_TargetSearchTree Tree;
		std::map<std::string, CWS_TargetSearchTree::CNode*> lpNodes;
		for (const char* pName : {"M", "F", "T", "C", "H", "P", "X", "R"})
		{
			CTargetNameElement Element;
			strcpy(Element.m_Name, pName);
			lpNodes[pName] = Tree.Insert(Element);
		}
		// For M, the leftmost node of the right subtree is P. It moves to the root and its right
		// child R takes its place under T, which gives "P F C H T R X".
		Tree.RemoveName(lpNodes[Case.m_pRemove]);
		std::string PreOrder;
		CWS_TargetSearchTree::WalkPreOrder(Tree.GetRoot(), [&](CWS_TargetSearchTree::CNode* _pNode) {
			PreOrder += (PreOrder.empty() ? "" : " ") + std::string(_pNode->m_Element.m_Name);
		});
		EXPECT_EQ(PreOrder, Case.m_pPreOrder) << Case.m_pRemove;
		EXPECT_EQ(Tree.Count(), 7);
	}

	// The leftmost node deeper down, with a right subtree that takes its place.
	CWS_TargetSearchTree Tree;
	std::map<std::string, CWS_TargetSearchTree::CNode*> lpNodes;
	for (const char* pName : {"M", "F", "T", "C", "H", "R", "X", "P", "Q"})
	{
		CTargetNameElement Element;
		strcpy(Element.m_Name, pName);
		lpNodes[pName] = Tree.Insert(Element);
	}
	// From T the leftmost path is T, R, P. P replaces M, and its right child Q becomes the left
	// child of R.
	Tree.RemoveName(lpNodes["M"]);
	std::string PreOrder;
	CWS_TargetSearchTree::WalkPreOrder(Tree.GetRoot(), [&](CWS_TargetSearchTree::CNode* _pNode) {
		PreOrder += std::string(_pNode->m_Element.m_Name);
	});
	EXPECT_EQ(PreOrder, "PFCHTRQX");
}

TEST_F(ServerObjects, RandomNamingKeepsTheTreeEqualToAReferenceMultiset)
{
	m_spServer = NewServer(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, 96);
	std::vector<int> liObj;
	for (int i = 0; i < 60; i++)
		liObj.push_back(Probe());
	const char* lpNames[] = {"A", "B", "AB", "BA", "C", "", "Q", "ZZ"};
	std::map<int, std::string> Reference; // object -> name in the tree
	// The seed is fixed, and the standard defines the numbers mt19937 yields, so a failing step
	// number can be reproduced.
	std::mt19937 Rand(1234);
	for (int Step = 0; Step < 3000; Step++)
	{
		const int iObj = liObj[Rand() % liObj.size()];
		const int Op = int(Rand() % 10);
		// Seven in ten steps set a name, which may be the empty one, two clear it with null, and
		// one destroys and recreates the object.
		if (Op < 7)
		{
			const char* pName = lpNames[Rand() % 8];
			S()->Object_SetName(iObj, pName);
			if (*pName)
				Reference[iObj] = pName;
			else
				Reference.erase(iObj);
		}
		else if (Op < 9)
		{
			S()->Object_SetName(iObj, nullptr);
			Reference.erase(iObj);
		}
		else
		{
			// Destroyed and made again in the same slot.
			S()->Object_Destroy(iObj);
			Reference.erase(iObj);
			// The freed slot is the next one handed out, so the indices in liObj stay valid
			// through the whole run. The new probe has no name, which matches the entry just
			// erased.
			ASSERT_EQ(Probe(), iObj);
		}
		std::multiset<std::pair<std::string, int>> Expected;
		for (const auto& Entry : Reference)
			Expected.insert({Entry.second, Entry.first});
		ASSERT_EQ(TreeNames(), Expected) << Step;
		// The tree is compared at every step, but the searches by target run at every fiftieth, 60
		// times in all.
		if (Step % 50 == 0)
			for (const char* pName : lpNames)
			{
				std::vector<int> Want;
				for (const auto& Entry : Reference)
					if (*pName && Entry.second == pName)
						Want.push_back(Entry.first);
				ASSERT_EQ(Targets(pName), Want) << Step << " " << pName;
			}
	}
}
