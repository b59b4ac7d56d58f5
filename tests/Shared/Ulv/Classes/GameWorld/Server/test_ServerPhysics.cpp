// The server's physics queries on box, sphere and point primitives: the object test
// and its order, results and early end, notify selections and intersection notices,
// placing and moving (dirty masks, parent space), the potential-collision set and the
// refusals.
#include "ServerTestSupport.h"

#include "XRCollisionInfo.h"
#include "XRPotColSet.h"

using namespace NServerTest;
using NTestSupport::MessageOf;

namespace
{
// The same bits play three parts in Body: what the object is, what it collides with and what it
// wants notices about.
enum
{
	SOLID = OBJECT_FLAGS_PHYSOBJECT,
	PLAYER = OBJECT_FLAGS_PLAYER,
	TRIGGER = OBJECT_FLAGS_TRIGGER,
};

// A server that counts the state tests it runs; a state given a contact time meets
// every other at that time.
class CCountingServer : public CTestServer
{
public:
	// Tests set this back to 0 between queries to count the state tests of one query.
	int m_nStateTests = 0;
	// The key is the address of a state, so a time applies to the object's own m_PhysState and not
	// to a copy of it.
	std::map<const CWO_PhysicsState*, fp32> m_lTimes;
	bool Phys_IntersectStates(const CWO_PhysicsState& _A, const CWO_PhysicsState& _B, const CMat4Dfp32& _Pos0A,
		const CMat4Dfp32& _Pos1A, const CMat4Dfp32& _Pos0B, const CMat4Dfp32& _Pos1B, CCollisionInfo* _pInfo) override
	{
		// Counted before the lookup, so a test answered from the table and one passed on to the
		// real code both count.
		m_nStateTests++;
		for (const CWO_PhysicsState* pState : {&_A, &_B})
			if (auto It = m_lTimes.find(pState); It != m_lTimes.end())
			{
				// The record is null when the caller wants just a yes or no. Only validity and
				// time are filled in here, and the object index that the tests read afterwards is
				// set by the calling query.
				if (_pInfo)
				{
					_pInfo->m_bIsValid = 1;
					_pInfo->m_Time = It->second;
				}
				return true;
			}
		return CTestServer::Phys_IntersectStates(_A, _B, _Pos0A, _Pos1A, _Pos0B, _Pos1B, _pInfo);
	}
};

// A box model that puts its box into a set, as a world model puts its faces.
class CCollectingModel : public NWorldTest::CTestPhysModel
{
public:
	// Stays -1 until the model is asked to collect, so a test can tell a call that was not made
	// from one with the wrong flags.
	int m_MediumFlags = -1;
	void CollectPCS(uint8 _Tag, CPotColSet* _pPCS, int _iObject, int _MediumFlags) override
	{
		m_MediumFlags = _MediumFlags;
		// The box has half size 8 about the model's current centre: a centre of (10, 0, 0) gives x
		// from 2 to 18.
		const CVec3Dfp32 c = m_Box.m_C;
		_pPCS->AddBox(_Tag, _iObject, CBox3Dfp32(c - CVec3Dfp32(8, 8, 8), c + CVec3Dfp32(8, 8, 8)));
	}
};

class ServerPhysics : public ServerWorld
{
public:
	// A probe with one primitive of half size _Size, filed at _Pos.
	int Body(int _Type, fp32 _Size, int _ObjectFlags, int _IntersectFlags, const CVec3Dfp32& _Pos, int _NotifyFlags = 0)
	{
		// The probe is created first, and then its state and position are overwritten.
		// Phys_InsertPosition must come last, since it files the object with the values it finds
		// at that moment.
		const int iObj = Probe();
		CWObject* pObj = S()->Object_Get(iObj);
		pObj->m_PhysState = CWO_PhysicsState(_Type, 0, CWO_PhysicsState::DEFAULT_MEDIUMFLAGS,
			CVec3Dfp32(_Size, _Size, _Size), _ObjectFlags, _IntersectFlags, 0);
		pObj->m_IntersectNotifyFlags = uint16(_NotifyFlags);
		pObj->m_Pos = At(_Pos.x, _Pos.y, _Pos.z);
		S()->Phys_InsertPosition(iObj, pObj);
		return iObj;
	}
	CWObject* O(int _iObj) { return S()->Object_Get(_iObj); }
	// Turns a filed body a quarter about z (its x goes to the world's y) where it stands
	// at _Pos, and files it again.
	void TurnQuarter(int _iObj, const CVec3Dfp32& _Pos)
	{
		CMat4Dfp32 Turned = At(_Pos.x, _Pos.y, _Pos.z);
		// The rows are the images of the axes: row 0 sends x to (0, 1, 0) and row 1 sends y to
		// (-1, 0, 0). A point (10, 0, 0) in the body's space thus ends up 10 units up the world's
		// y.
		Turned.k[0][0] = 0; Turned.k[0][1] = 1;
		Turned.k[1][0] = -1; Turned.k[1][1] = 0;
		O(_iObj)->m_Pos = Turned;
		// Writing m_Pos does not refile the object, so without this call its m_LinkedPos would
		// still hold the unturned placement.
		S()->Phys_InsertPosition(_iObj, O(_iObj));
	}
	TPtr<CCountingServer> UseCountingServer()
	{
		// This replaces the fixture's world, so it has to be called before any body is made. The
		// returned pointer gives access to the counter and the times, while the fixture's own
		// refers to the same server.
		TPtr<CCountingServer> spServer = new CCountingServer;
		spServer->Create(CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, m_spReg, m_spWData);
		spServer->World_InitObjects(64);
		m_spServer = spServer.Get();
		return spServer;
	}
	// The messages waiting in the queue as "receiver:id:param0".
	std::vector<std::string> Posted()
	{
		std::vector<std::string> l;
		TQueue<CMsgQueueElement>* pQueue = S()->m_spMessageQueue;
		// Walking the queue leaves it as it is. Notices stay in it until a test flushes or clears
		// them, and would otherwise turn up in the next comparison.
		for (CMsgQueueElement* p = pQueue->GetOldest(); p; p = pQueue->GetNext(p))
			l.push_back(std::to_string(p->m_iObject) + ":" + std::to_string(p->m_Msg.m_Msg) + ":" +
				std::to_string(p->m_Msg.m_Param0));
		return l;
	}
	// A selection holding the indices in order.
	int Sel(std::initializer_list<int> _liObj)
	{
		// The selection stays on the stack and the caller must pop it, after any that were pushed
		// later.
		const int iSel = S()->Selection_PushEmpty();
		for (int i : _liObj)
			S()->Selection_AddObject(iSel, i);
		return iSel;
	}
};
} // namespace

TEST_F(ServerPhysics, OverlappingObjectsGiveOneContactWhicheverMoves)
{
	const struct
	{
		int m_TypeA, m_TypeB;
	} lCases[] = {{OBJECT_PRIMTYPE_BOX, OBJECT_PRIMTYPE_BOX}, {OBJECT_PRIMTYPE_BOX, OBJECT_PRIMTYPE_SPHERE},
		{OBJECT_PRIMTYPE_SPHERE, OBJECT_PRIMTYPE_BOX}, {OBJECT_PRIMTYPE_SPHERE, OBJECT_PRIMTYPE_SPHERE}};
	for (const auto& Case : lCases)
	{
		// A fresh server for each case keeps the bodies of the previous one out of the way. The
		// two here have half size 8 and stand 10 apart, so they overlap by 6.
		m_spServer = NewServer();
		const int a = Body(Case.m_TypeA, 8, SOLID, SOLID, CVec3Dfp32(0, 0, 0));
		const int b = Body(Case.m_TypeB, 8, SOLID, SOLID, CVec3Dfp32(10, 0, 0));
		CCollisionInfo InfoA, InfoB;
		const CMat4Dfp32 PosA = O(a)->m_LinkedPos, PosB = O(b)->m_LinkedPos;
		// Equal start and end positions make this a test at rest. With -1 for the selection the
		// server looks for the candidates itself, and the mover's index keeps it from meeting
		// itself.
		ASSERT_TRUE(S()->Phys_IntersectWorld_NoPCS(-1, O(a)->m_PhysState, PosA, PosA, a, &InfoA)) << Case.m_TypeA;
		ASSERT_TRUE(S()->Phys_IntersectWorld_NoPCS(-1, O(b)->m_PhysState, PosB, PosB, b, &InfoB)) << Case.m_TypeB;
		EXPECT_EQ(InfoA.m_iObject, b);
		EXPECT_EQ(InfoB.m_iObject, a);
		EXPECT_EQ(InfoA.m_Pos, InfoB.m_Pos);
		EXPECT_EQ(InfoA.m_Time, InfoB.m_Time);
		// One plane, seen from each side: the normal and the distance turn round together.
		EXPECT_EQ(InfoA.m_Plane.n, -InfoB.m_Plane.n);
		EXPECT_EQ(InfoA.m_Plane.d, -InfoB.m_Plane.d);
		// Both bodies stand still, so the contact has no velocity to report.
		EXPECT_EQ(InfoA.m_Velocity, CVec3Dfp32(0, 0, 0));
	}
}

TEST_F(ServerPhysics, AStateWithoutPrimitivesNeverCollidesNorFillsASet)
{
	const int a = Body(OBJECT_PRIMTYPE_BOX, 8, SOLID, SOLID, CVec3Dfp32(0, 0, 0));
	Body(OBJECT_PRIMTYPE_BOX, 8, SOLID, SOLID, CVec3Dfp32(4, 0, 0));
	// A copy of the state is emptied while the filed body keeps its primitive. The second body
	// overlaps this place, so a hit would be found if the primitive count were ignored.
	CWO_PhysicsState Empty = O(a)->m_PhysState;
	Empty.m_nPrim = 0;
	CCollisionInfo Info;
	EXPECT_FALSE(S()->Phys_IntersectWorld_NoPCS(-1, Empty, At(0, 0, 0), At(0, 0, 0), a, &Info));
	EXPECT_FALSE(S()->Phys_IntersectWorld_NoPCS(-1, Empty, At(0, 0, 0), At(0, 0, 0), a, nullptr));
	CPotColSet PCS;
	S()->Selection_GetArray(&PCS, -1, Empty, a, At(0, 0, 0), At(0, 0, 0));
	EXPECT_EQ(PCS.m_nBoxes + PCS.m_nFaces + PCS.m_nPoints + PCS.m_nSpheres, 0);
	// Nor is a moving object without primitives hit by one that has them.
	O(a)->m_PhysState.m_nPrim = 0;
	const int c = Body(OBJECT_PRIMTYPE_BOX, 8, SOLID, SOLID, CVec3Dfp32(-4, 0, 0));
	// Body c also overlaps the solid body at x = 4, so a free search would find a hit. The
	// selection narrows the query to the object without primitives.
	const int iSel = Sel({a});
	EXPECT_FALSE(S()->Phys_IntersectWorld_NoPCS(iSel, O(c)->m_PhysState, O(c)->m_LinkedPos, O(c)->m_LinkedPos, c, nullptr));
	S()->Selection_Pop();
}

TEST_F(ServerPhysics, TheEarliestContactIsKeptAndATieKeepsTheFirst)
{
	TPtr<CCountingServer> spServer = UseCountingServer();
	const int iMover = Body(OBJECT_PRIMTYPE_BOX, 4, SOLID, SOLID, CVec3Dfp32(0, 0, 0));
	const int iLate = Body(OBJECT_PRIMTYPE_BOX, 4, SOLID, SOLID, CVec3Dfp32(60, 0, 0));
	const int iEarly = Body(OBJECT_PRIMTYPE_BOX, 4, SOLID, SOLID, CVec3Dfp32(30, 0, 0));
	const int iTwin = Body(OBJECT_PRIMTYPE_BOX, 4, SOLID, SOLID, CVec3Dfp32(30, 0, 20));
	// The times are given by hand because real geometry could hardly produce an exact tie. The map
	// is keyed by the states inside the objects, not by copies.
	spServer->m_lTimes = {{&O(iLate)->m_PhysState, 0.6f}, {&O(iEarly)->m_PhysState, 0.3f}, {&O(iTwin)->m_PhysState, 0.3f}};
	const CWO_PhysicsState& State = O(iMover)->m_PhysState;
	const struct
	{
		std::vector<int> m_liOrder;
		int m_iKept;
	} lCases[] = {{{iLate, iEarly}, iEarly}, {{iEarly, iLate}, iEarly}, {{iEarly, iTwin}, iEarly}, {{iTwin, iEarly}, iTwin},
		{{iLate, iTwin, iEarly}, iTwin}};
	// A later candidate replaces the record only if its time is smaller. In the last case 0.6
	// gives way to the twin's 0.3, and the equal 0.3 that follows changes nothing, so the twin is
	// kept.
	for (const auto& Case : lCases)
	{
		const int iSel = S()->Selection_PushEmpty();
		for (int i : Case.m_liOrder)
			S()->Selection_AddObject(iSel, i);
		CCollisionInfo Info;
		EXPECT_TRUE(S()->Phys_IntersectWorld_NoPCS(iSel, State, At(0, 0, 0), At(100, 0, 0), iMover, &Info));
		EXPECT_EQ(Info.m_iObject, Case.m_iKept);
		EXPECT_FLOAT_EQ(Info.m_Time, Case.m_iKept == iLate ? 0.6f : 0.3f);
		S()->Selection_Pop();
	}
}

TEST_F(ServerPhysics, WithoutResultOrNotifySelectionsTheFirstCollisionEndsTheTest)
{
	TPtr<CCountingServer> spServer = UseCountingServer();
	const int iMover = Body(OBJECT_PRIMTYPE_BOX, 8, SOLID, SOLID, CVec3Dfp32(0, 0, 0), TRIGGER);
	const int a = Body(OBJECT_PRIMTYPE_BOX, 8, SOLID, SOLID, CVec3Dfp32(4, 0, 0));
	// The three candidates differ in one respect each: the first collides but is no trigger, this
	// one is both, and the last is a trigger that does not collide.
	const int b = Body(OBJECT_PRIMTYPE_BOX, 8, SOLID | TRIGGER, SOLID, CVec3Dfp32(-4, 0, 0));
	const int c = Body(OBJECT_PRIMTYPE_BOX, 8, TRIGGER, 0, CVec3Dfp32(0, 4, 0)); // does not collide
	const int iSel = Sel({a, b, c});
	const CWO_PhysicsState& State = O(iMover)->m_PhysState;
	const CMat4Dfp32 Pos = O(iMover)->m_LinkedPos;
	EXPECT_TRUE(S()->Phys_IntersectWorld_NoPCS(iSel, State, Pos, Pos, iMover, nullptr));
	// The first candidate already collides, and with neither a record nor a notify selection to
	// fill, the other two can't change the answer.
	EXPECT_EQ(spServer->m_nStateTests, 1);
	spServer->m_nStateTests = 0;
	// Pushed above iSel, so two pops are needed at the end. Once it is passed in, the query may no
	// longer stop at the first hit, since later candidates could still belong in it.
	const int iNotify = S()->Selection_PushEmpty();
	EXPECT_TRUE(S()->Phys_IntersectWorld_NoPCS(iSel, State, Pos, Pos, iMover, nullptr, TRIGGER, iNotify, -1));
	EXPECT_EQ(spServer->m_nStateTests, 3);
	// Every overlapping object whose notify test holds is listed, colliding or not.
	const uint16* piObj = nullptr;
	// The mover asks about triggers, so the first body is left out although it collides, and the
	// two triggers appear in the order they were tested.
	ASSERT_EQ(S()->Selection_Get(iNotify, &piObj), 2);
	EXPECT_EQ(piObj[0], b);
	EXPECT_EQ(piObj[1], c);
	S()->Selection_Pop();
	S()->Selection_Pop();
}

TEST_F(ServerPhysics, NoticesGoBothWaysWithTheOtherObjectsIndex)
{
	// The player asks to hear of triggers, the trigger of players; neither collides.
	const int iTrigger = Body(OBJECT_PRIMTYPE_BOX, 16, TRIGGER, 0, CVec3Dfp32(0, 0, 0), PLAYER);
	const int iPlayer = Body(OBJECT_PRIMTYPE_BOX, 8, PLAYER, 0, CVec3Dfp32(100, 0, 0), TRIGGER);
	// With half sizes 16 and 8 the two overlap at a distance of 4. Their intersect flags are 0, so
	// the placement succeeds and the overlap leads to notices alone.
	EXPECT_TRUE(S()->Phys_SetPosition(-1, iPlayer, At(4, 0, 0), nullptr));
	// The moved object's notice is posted first, then the other's. When the trigger moves below,
	// the same two notices come in the opposite order.
	EXPECT_EQ(Posted(), (std::vector<std::string>{std::to_string(iPlayer) + ":3:" + std::to_string(iTrigger),
							std::to_string(iTrigger) + ":3:" + std::to_string(iPlayer)}));
	Events().clear();
	S()->Message_FlushPosted();
	EXPECT_EQ(Events(), (std::vector<std::string>{std::to_string(iPlayer) + " msg 3 " + std::to_string(iTrigger) + " -1",
							std::to_string(iTrigger) + " msg 3 " + std::to_string(iPlayer) + " -1"}));
	// Placing an object uses selections of its own to gather those to notify, and these have to be
	// popped again by the time it returns.
	EXPECT_EQ(S()->m_iSelectionStack, 0);

	// Moving the trigger over the player: the same, from the trigger's side.
	EXPECT_TRUE(S()->Phys_MovePosition_NoPCS(-1, iTrigger, At(0, 0, 0), At(2, 0, 0), nullptr));
	EXPECT_EQ(Posted(), (std::vector<std::string>{std::to_string(iTrigger) + ":3:" + std::to_string(iPlayer),
							std::to_string(iPlayer) + ":3:" + std::to_string(iTrigger)}));
}

TEST_F(ServerPhysics, APlacementThatCollidesChangesNothingAndPostsNothing)
{
	// This body is a trigger and the mover asks about triggers, so a notice would be due if the
	// placement went through. The empty queue therefore shows that the failure held it back.
	Body(OBJECT_PRIMTYPE_BOX, 8, SOLID | TRIGGER, SOLID, CVec3Dfp32(0, 0, 0));
	const int iMover = Body(OBJECT_PRIMTYPE_BOX, 8, SOLID, SOLID, CVec3Dfp32(50, 0, 0), TRIGGER);
	CCollisionInfo Info;
	EXPECT_FALSE(S()->Phys_SetPosition(-1, iMover, At(4, 0, 0), &Info));
	EXPECT_EQ(Info.m_iObject, 1);
	// Both the position the server reports and the object's m_Pos are checked, as a refused
	// placement must not leave one of them changed.
	EXPECT_EQ(S()->Object_GetPosition(iMover), CVec3Dfp32(50, 0, 0));
	EXPECT_EQ(O(iMover)->m_Pos.GetRow(3), CVec3Dfp32(50, 0, 0));
	EXPECT_TRUE(Posted().empty());
	EXPECT_FALSE(S()->Phys_MovePosition_NoPCS(-1, iMover, At(50, 0, 0), At(0, 0, 0), &Info));
	EXPECT_TRUE(Posted().empty());
	EXPECT_EQ(Info.m_iObject, 1);
}

TEST_F(ServerPhysics, APCSMoveThatCollidesStillPostsTheNoticesItsSetTagged)
{
	const int iWall = Body(OBJECT_PRIMTYPE_BOX, 8, SOLID | TRIGGER, SOLID, CVec3Dfp32(30, 0, 0));
	const int iMover = Body(OBJECT_PRIMTYPE_BOX, 4, SOLID, SOLID, CVec3Dfp32(0, 0, 0), TRIGGER);
	CPotColSet PCS;
	const CWO_PhysicsState& State = O(iMover)->m_PhysState;
	CBox3Dfp32 Box(CVec3Dfp32(-100, -100, -100), CVec3Dfp32(100, 100, 100));
	PCS.SetBox(Box);
	S()->Selection_GetArray(&PCS, -1, State, iMover, At(0, 0, 0), At(30, 0, 0));
	ASSERT_EQ(PCS.m_nBoxes, 1);
	EXPECT_EQ(PCS.m_lBoxIDs[0], iWall);
	// Bit 1 marks a body that the mover collides with and bit 2 one that the mover wants notices
	// about. The wall is both solid and a trigger, so it gets both.
	EXPECT_EQ(PCS.m_lBoxTags[0], 1 | 2);
	EXPECT_EQ(PCS.m_lBoxes[0].m_Min, CVec3Dfp32(22, -8, -8));
	EXPECT_EQ(PCS.m_lBoxes[0].m_Max, CVec3Dfp32(38, 8, 8));
	CCollisionInfo Info;
	// The move fails and yet a notice is posted, unlike a failed move that takes no set. Callers
	// of this path can't treat a posted notice as proof that the object moved.
	EXPECT_FALSE(S()->Phys_MovePosition_PCS(&PCS, iMover, At(0, 0, 0), At(30, 0, 0), &Info));
	EXPECT_EQ(Info.m_iObject, iWall);
	EXPECT_EQ(Posted(), std::vector<std::string>{std::to_string(iMover) + ":3:" + std::to_string(iWall)});
	EXPECT_EQ(S()->Object_GetPosition(iMover), CVec3Dfp32(0, 0, 0));
	// A free move through the set is made.
	S()->m_spMessageQueue->Clear();
	EXPECT_TRUE(S()->Phys_MovePosition_PCS(&PCS, iMover, At(0, 0, 0), At(0, 40, 0), &Info));
	EXPECT_EQ(S()->Object_GetPosition(iMover), CVec3Dfp32(0, 40, 0));
}

TEST_F(ServerPhysics, SpheresAndPointsGoIntoTheSetAsTheyAre)
{
	const int iMover = Body(OBJECT_PRIMTYPE_BOX, 4, SOLID, SOLID, CVec3Dfp32(0, 0, 0));
	const int iBall = Body(OBJECT_PRIMTYPE_SPHERE, 6, SOLID, 0, CVec3Dfp32(20, 0, 0), PLAYER | SOLID);
	const int iDot = Body(OBJECT_PRIMTYPE_POINT, 1, SOLID, 0, CVec3Dfp32(0, 20, 0));
	CPotColSet PCS;
	const int iSel = Sel({iBall, iDot});
	S()->Selection_GetArray(&PCS, iSel, O(iMover)->m_PhysState, iMover, At(0, 0, 0), At(0, 0, 0));
	S()->Selection_Pop();
	ASSERT_EQ(PCS.m_nSpheres, 1);
	EXPECT_EQ(PCS.m_lSphereIDs[0], iBall);
	// Bit 4 marks a candidate that wants notices about the mover. The ball asks about players and
	// solids and the mover is solid, so the tag is 1 | 4.
	EXPECT_EQ(PCS.m_lSphereTags[0], 1 | 4);
	// The radius in the set is 0.0001 larger than the primitive's. The tolerance of this check is
	// much finer than that, so a plain 6 would fail it.
	EXPECT_FLOAT_EQ(PCS.m_lSpheres[0].m_Radius, 6.0001f);
	EXPECT_EQ(PCS.m_lSpheres[0].m_Center, CVec3Dfp32(20, 0, 0));
	ASSERT_EQ(PCS.m_nPoints, 1);
	EXPECT_EQ(PCS.m_lPointIDs[0], iDot);
	EXPECT_EQ(PCS.m_lPoints[0], CVec3Dfp32(0, 20, 0));
	// The set's sphere and point requests report nothing.
	CWO_PhysicsState Ball = O(iBall)->m_PhysState;
	// The path from x = 0 to 40 leads straight through the sphere at 20 in the set, so the answer
	// is due to the kind of request and not to a lack of things to hit.
	EXPECT_FALSE(S()->Phys_IntersectWorld_PCS(&PCS, Ball, At(0, 0, 0), At(40, 0, 0), iMover, nullptr, 0, -1, -1));
}

TEST_F(ServerPhysics, PhysicsModelsCollectTheirShapeAndMissingOnesAreReported)
{
	const int iMover = Body(OBJECT_PRIMTYPE_BOX, 4, SOLID, SOLID, CVec3Dfp32(0, 0, 0));
	const int iCrate = Body(OBJECT_PRIMTYPE_PHYSMODEL, 0, SOLID, SOLID, CVec3Dfp32(10, 0, 0));
	CCollectingModel* pModel = new CCollectingModel;
	const int iModel = AddModel(pModel);
	// The crate was filed before it had its model, so it is handed to the query through a
	// selection and not left to the search.
	O(iCrate)->m_PhysState.m_Prim[0].m_iPhysModel = int16(iModel);
	CPotColSet PCS;
	PCS.SetBox(CBox3Dfp32(CVec3Dfp32(-50, -50, -50), CVec3Dfp32(50, 50, 50)));
	PCS.m_bIsInside = true; // the set's own contact goes to the first model that fills it
	const int iSel = Sel({iCrate});
	S()->Selection_GetArray(&PCS, iSel, O(iMover)->m_PhysState, iMover, At(0, 0, 0), At(8, 0, 0));
	ASSERT_EQ(PCS.m_nBoxes, 1);
	EXPECT_EQ(PCS.m_lBoxIDs[0], iCrate);
	EXPECT_EQ(PCS.m_lBoxTags[0], 1);
	EXPECT_EQ(PCS.m_lBoxes[0].m_Min, CVec3Dfp32(2, -8, -8));
	// The medium flags that reach the model are those of the mover, because they decide what it
	// can run into.
	EXPECT_EQ(pModel->m_MediumFlags, int(O(iMover)->m_PhysState.m_MediumFlags));
	EXPECT_EQ(PCS.m_iOwner, iCrate);
	EXPECT_EQ(PCS.m_OwnerTag, 1);

	// A model index that names no model, or a model without physics, is reported and
	// the set stays as it was.
	for (const char* pName : {"Missing", "Plain"})
	{
		O(iCrate)->m_PhysState.m_Prim[0].m_iPhysModel = int16(S()->GetMapData()->GetResourceIndex_Model(pName));
		// A new set for each name, so that the box collected above can't hide or fake a result.
		CPotColSet Empty;
		EXPECT_NO_THROW(S()->Selection_GetArray(&Empty, iSel, O(iMover)->m_PhysState, iMover, At(0, 0, 0), At(8, 0, 0)));
		EXPECT_EQ(Empty.m_nFaces + Empty.m_nBoxes + Empty.m_nPoints + Empty.m_nSpheres, 0) << pName;
	}
	S()->Selection_Pop();
}

TEST_F(ServerPhysics, PlacingKeepsTheDirtyMaskAndMovingAddsTheMoveMask)
{
	const int iObj = Body(OBJECT_PRIMTYPE_BOX, 4, SOLID, SOLID, CVec3Dfp32(0, 0, 0));
	// An unrelated bit is planted so that both effects can be seen: placing leaves 0x1000 as it
	// is, and moving adds 4 to give 0x1004.
	O(iObj)->m_DirtyMask = 0x1000;
	EXPECT_TRUE(S()->Phys_SetPosition(-1, iObj, At(10, 0, 0), nullptr));
	EXPECT_EQ(O(iObj)->m_DirtyMask, 0x1000u);
	EXPECT_TRUE(S()->Phys_MovePosition_NoPCS(-1, iObj, At(10, 0, 0), At(20, 0, 0), nullptr));
	EXPECT_EQ(O(iObj)->m_DirtyMask, 0x1004u);
	O(iObj)->m_DirtyMask = 0;
	// Nothing has been collected into this set, so there is nothing to hit. The move succeeds, and
	// the mask shows that this path adds the same bit.
	CPotColSet PCS;
	EXPECT_TRUE(S()->Phys_MovePosition_PCS(&PCS, iObj, At(20, 0, 0), At(30, 0, 0), nullptr));
	EXPECT_EQ(O(iObj)->m_DirtyMask, 4u);
	EXPECT_EQ(S()->Object_GetPosition(iObj), CVec3Dfp32(30, 0, 0));
}

TEST_F(ServerPhysics, AParentThatLendsOnlyItsTranslationIgnoresItsRotation)
{
	const int iParent = Body(OBJECT_PRIMTYPE_BOX, 2, 0, 0, CVec3Dfp32(100, 0, 0));
	TurnQuarter(iParent, CVec3Dfp32(100, 0, 0));
	const int iChild = Body(OBJECT_PRIMTYPE_BOX, 2, 0, 0, CVec3Dfp32(0, 0, 0));
	ASSERT_TRUE(S()->Object_AddChild(iParent, iChild));
	const struct
	{
		bool m_bFollowPosition;
		CVec3Dfp32 m_Centre;
	} lCases[] = {{true, CVec3Dfp32(110, 0, 0)}, {false, CVec3Dfp32(100, 10, 0)}};
	for (const auto& Case : lCases)
	{
		if (Case.m_bFollowPosition)
			O(iChild)->m_ClientFlags |= CWorld_PhysState::CLIENTFLAGS_FOLLOWPOSITION;
		else
			O(iChild)->m_ClientFlags &= ~uint32(CWorld_PhysState::CLIENTFLAGS_FOLLOWPOSITION);
		fp32 Box[6];
		S()->GetMovementBounds(Box, iChild, At(10, 0, 0), At(10, 0, 0));
		// The bounds hold the three minima and then the three maxima, so the mean of entries 0 and
		// 3 is the centre on x.
		EXPECT_FLOAT_EQ((Box[0] + Box[3]) * 0.5f, Case.m_Centre.x) << Case.m_bFollowPosition;
		EXPECT_FLOAT_EQ((Box[1] + Box[4]) * 0.5f, Case.m_Centre.y) << Case.m_bFollowPosition;
	}
	// A move of the child in its parent's space lands at the parent's translation.
	O(iChild)->m_ClientFlags |= CWorld_PhysState::CLIENTFLAGS_FOLLOWPOSITION;
	EXPECT_TRUE(S()->Phys_MovePosition_NoPCS(-1, iChild, At(0, 0, 0), At(0, 5, 0), nullptr));
	// m_Pos stays in the parent's space, so it reads (0, 5, 0) and not (100, 5, 0).
	EXPECT_EQ(O(iChild)->m_Pos.GetRow(3), CVec3Dfp32(0, 5, 0));
}

TEST_F(ServerPhysics, InvalidPrimitiveTypesAndMissingObjectsAreRefused)
{
	const int iObj = Body(OBJECT_PRIMTYPE_BOX, 4, SOLID, SOLID, CVec3Dfp32(0, 0, 0));
	const int iOther = Body(OBJECT_PRIMTYPE_BOX, 4, SOLID, SOLID, CVec3Dfp32(5, 0, 0));
	for (int Type : {3, 4, 5, 8})
	{
		CWO_PhysicsState State = O(iObj)->m_PhysState;
		// The mover's type is changed in a copy, since the state is passed in as an argument. The
		// candidate's type further down must be changed in the object itself, which is where the
		// query reads it.
		State.m_Prim[0].m_PrimType = uint8(Type);
		CPotColSet PCS;
		std::string Message;
		EXPECT_EQ(OperationOf([&] { S()->Phys_IntersectWorld_PCS(&PCS, State, At(0, 0, 0), At(1, 0, 0), iObj, nullptr, 0, -1, -1); },
					  &Message),
			"Phys_");
		EXPECT_EQ(Message, CStr("Invalid primitive type. (%d)", Type).Str());
		O(iOther)->m_PhysState.m_Prim[0].m_PrimType = uint8(Type);
		EXPECT_EQ(MessageOf([&] { S()->Selection_GetArray(&PCS, -1, O(iObj)->m_PhysState, iObj, At(0, 0, 0), At(1, 0, 0)); }),
			CStr("Invalid primitive type. (%d)", Type).Str());
		// Put back before the next round, so that each type is tried with a valid body as its
		// starting point.
		O(iOther)->m_PhysState.m_Prim[0].m_PrimType = OBJECT_PRIMTYPE_BOX;
	}
	CPotColSet PCS;
	fp32 Box[6];
	// Slot 40 is empty in each call. Both ways of moving report the same operation name, so the
	// name alone does not tell which of them failed.
	const struct
	{
		std::function<void()> m_Call;
		const char* m_pOperation;
	} lCases[] = {
		{[&] { S()->Phys_SetPosition(-1, 40, At(0, 0, 0), nullptr); }, "Phys_SetPosition"},
		{[&] { S()->Phys_MovePosition_NoPCS(-1, 40, At(0, 0, 0), At(1, 0, 0), nullptr); }, "Phys_MovePosition"},
		{[&] { S()->Phys_MovePosition_PCS(&PCS, 40, At(0, 0, 0), At(1, 0, 0), nullptr); }, "Phys_MovePosition"},
		{[&] { S()->GetMovementBounds(Box, 40, At(0, 0, 0), At(1, 0, 0)); }, "GetMovementBounds"},
		{[&] { S()->Selection_GetArray(&PCS, -1, O(iObj)->m_PhysState, 40, At(0, 0, 0), At(1, 0, 0)); }, "Selection_GetArray"},
	};
	for (const auto& Case : lCases)
	{
		std::string Message;
		EXPECT_EQ(OperationOf(Case.m_Call, &Message), Case.m_pOperation);
		EXPECT_EQ(Message, "NULL Object.");
	}
	// The exceptions must not leave selections behind either, so the stack is checked after all
	// the refused calls.
	EXPECT_EQ(S()->m_iSelectionStack, 0);
	// The bounds of a missing object are also reported as an assertion.
	CTraceCapture Trace;
	EXPECT_THROW(S()->GetMovementBounds(Box, 40, At(0, 0, 0), At(1, 0, 0)), CCException);
	EXPECT_TRUE(Trace.Has("MRTC Assert: GetMovementBounds - NULL Object.\n"));
}

TEST_F(ServerPhysics, AHitObjectsVelocityAtTheContactIsReported)
{
	const int iMover = Body(OBJECT_PRIMTYPE_BOX, 4, SOLID, SOLID, CVec3Dfp32(0, 0, 0));
	const int iCart = Body(OBJECT_PRIMTYPE_BOX, 4, SOLID, SOLID, CVec3Dfp32(30, 0, 0));
	O(iCart)->m_PhysVelocity = CVec3Dfp32(0, 2, 0);
	CCollisionInfo Info;
	const int iSel = Sel({iCart});
	// The half sizes add up to 8, so the bodies touch once the mover has gone 22 of its 26 units.
	// The cart does not turn, so its velocity at the contact point is simply its own.
	ASSERT_TRUE(S()->Phys_IntersectWorld_NoPCS(iSel, O(iMover)->m_PhysState, At(0, 0, 0), At(26, 0, 0), iMover, &Info));
	S()->Selection_Pop();
	EXPECT_EQ(Info.m_iObject, iCart);
	EXPECT_NEAR(Info.m_Velocity.x, 0.0f, 1e-4f);
	EXPECT_NEAR(Info.m_Velocity.y, 2.0f, 1e-4f);
	EXPECT_NEAR(Info.m_Velocity.z, 0.0f, 1e-4f);
}

TEST_F(ServerPhysics, AChildsContactComesBackInItsParentsSpace)
{
	// A parent at (100, 0, 0) turned a quarter about z (its x is the world's y), and a
	// wall up the world's y. The child moves 20 units along its parent's x with its
	// parent's rotation, or along its own y with the parent's translation only: in the
	// world both go from (100, 0, 0) up y into the wall, as a free body does there.
	const int iParent = Body(OBJECT_PRIMTYPE_BOX, 2, 0, 0, CVec3Dfp32(100, 0, 0));
	TurnQuarter(iParent, CVec3Dfp32(100, 0, 0));
	Body(OBJECT_PRIMTYPE_BOX, 4, SOLID, SOLID, CVec3Dfp32(100, 20, 0));
	const int iFree = Body(OBJECT_PRIMTYPE_BOX, 2, SOLID, SOLID, CVec3Dfp32(100, 0, 0));
	CCollisionInfo World;
	// The wall's near side is at y = 16 and the body reaches 2 ahead of its centre, so contact
	// comes after about 14 of the 20 units. This record is the reference for both cases below.
	ASSERT_FALSE(S()->Phys_MovePosition_NoPCS(-1, iFree, At(100, 0, 0), At(100, 20, 0), &World));
	ASSERT_TRUE(World.m_bIsValid);
	// The free body is taken far away, or the child, which starts at the same place in the world,
	// would run into it.
	ASSERT_TRUE(S()->Phys_SetPosition(-1, iFree, At(1000, 1000, 0), nullptr));
	const CVec3Dfp32 T(100, 0, 0);
	// The plane holds the points p for which n · p + d is 0, so n times -d lies on it. Carrying
	// this point into the parent's space avoids having to work out a converted distance by hand.
	const CVec3Dfp32 WorldPlanePoint = World.m_Plane.n * -World.m_Plane.d;

	const int iChild = Body(OBJECT_PRIMTYPE_BOX, 2, SOLID, SOLID, CVec3Dfp32(0, 0, 0));
	ASSERT_TRUE(S()->Object_AddChild(iParent, iChild));
	const CMat4Dfp32 Before = O(iChild)->m_Pos;
	const struct
	{
		bool m_bFollowPosition;
		CVec3Dfp32 m_Dest; // in the parent's space
	} lCases[] = {{false, CVec3Dfp32(20, 0, 0)}, {true, CVec3Dfp32(0, 20, 0)}};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_bFollowPosition ? "translation only" : "turned with the parent");
		if (Case.m_bFollowPosition)
			O(iChild)->m_ClientFlags |= CWorld_PhysState::CLIENTFLAGS_FOLLOWPOSITION;
		else
			O(iChild)->m_ClientFlags &= ~uint32(CWorld_PhysState::CLIENTFLAGS_FOLLOWPOSITION);
		// World to parent space: less the parent's translation, then turned back.
		auto ToParent = [&](const CVec3Dfp32& _v, bool _bPoint) {
			const CVec3Dfp32 v = _bPoint ? _v - T : _v;
			return Case.m_bFollowPosition ? v : CVec3Dfp32(v.k[1], -v.k[0], v.k[2]);
		};
		CCollisionInfo Info;
		ASSERT_FALSE(S()->Phys_MovePosition_NoPCS(-1, iChild, At(0, 0, 0), At(Case.m_Dest.x, Case.m_Dest.y, Case.m_Dest.z), &Info));
		ASSERT_TRUE(Info.m_bIsValid);
		// The time is a fraction of the move and has the same value in both spaces, so it needs no
		// conversion.
		EXPECT_FLOAT_EQ(Info.m_Time, World.m_Time);
		const CVec3Dfp32 n = ToParent(World.m_Plane.n, false), p = ToParent(World.m_Pos, true);
		const CVec3Dfp32 PlanePoint = ToParent(WorldPlanePoint, true);
		for (int k = 0; k < 3; k++)
		{
			EXPECT_NEAR(Info.m_Plane.n.k[k], n.k[k], 1e-5f) << "normal, axis " << k;
			EXPECT_NEAR(Info.m_Pos.k[k], p.k[k], 1e-4f) << "contact point, axis " << k;
		}
		EXPECT_NEAR(Info.m_Plane.Distance(PlanePoint), 0.0f, 1e-4f) << "the same plane";
		EXPECT_EQ(O(iChild)->m_Pos.GetRow(3), Before.GetRow(3)) << "not moved";
		// A placement clear of the wall has no record to convert.
		CCollisionInfo None;
		// Before is the child's starting place, which in the world is (100, 0, 0). The parent
		// standing there has no object flags and does not block it.
		EXPECT_TRUE(S()->Phys_SetPosition(-1, iChild, Before, &None));
		EXPECT_FALSE(None.m_bIsValid);
	}
}

TEST_F(ServerPhysics, PrimitiveOffsetsPlaceTheirShapeInTheSet)
{
	// A candidate box of half size 4 at (20, 0, 0), turned a quarter about z, its
	// primitive offset (0, 10, 0): with OFFSET the box moves by the offset, turned with
	// the object when it also has ROTATION.
	const struct
	{
		int m_PhysFlags;
		CVec3Dfp32 m_Centre;
	} lCases[] = {
		{0, CVec3Dfp32(20, 0, 0)},
		{OBJECT_PHYSFLAGS_OFFSET, CVec3Dfp32(20, 10, 0)},
		{OBJECT_PHYSFLAGS_OFFSET | OBJECT_PHYSFLAGS_ROTATION, CVec3Dfp32(10, 0, 0)},
	};
	const int iMover = Body(OBJECT_PRIMTYPE_BOX, 4, SOLID, SOLID, CVec3Dfp32(0, 0, 0));
	const int iCand = Body(OBJECT_PRIMTYPE_BOX, 4, SOLID, SOLID, CVec3Dfp32(20, 0, 0));
	TurnQuarter(iCand, CVec3Dfp32(20, 0, 0));
	for (const auto& Case : lCases)
	{
		CWO_PhysicsState& State = O(iCand)->m_PhysState;
		// The state is changed in place after the body was filed, so the candidate is given by
		// selection and does not depend on the filed bounds.
		State.m_PhysFlags = uint16(Case.m_PhysFlags);
		State.m_Prim[0].Create(OBJECT_PRIMTYPE_BOX, 0, CVec3Dfp32(4, 4, 4), CVec3Dfp32(0, 10, 0));
		CPotColSet PCS;
		const int iSel = Sel({iCand});
		S()->Selection_GetArray(&PCS, iSel, O(iMover)->m_PhysState, iMover, At(0, 0, 0), At(8, 0, 0));
		S()->Selection_Pop();
		ASSERT_EQ(PCS.m_nBoxes, 1) << Case.m_PhysFlags;
		// A cube turned by a quarter fills the same space, so the half size stays 4 in each case
		// and only the centre tells them apart.
		EXPECT_EQ(PCS.m_lBoxes[0].m_Min, Case.m_Centre - CVec3Dfp32(4, 4, 4)) << Case.m_PhysFlags;
		EXPECT_EQ(PCS.m_lBoxes[0].m_Max, Case.m_Centre + CVec3Dfp32(4, 4, 4)) << Case.m_PhysFlags;
	}
}

TEST_F(ServerPhysics, SetTestsOfPrimitivesWithoutAShapeFindNothing)
{
	// A mover whose primitive is none or a physics model asks the set nothing and meets
	// nothing in it.
	const int iMover = Body(OBJECT_PRIMTYPE_BOX, 4, SOLID, SOLID, CVec3Dfp32(0, 0, 0));
	// The wall begins at x = 8 and the mover's front goes from 4 to 12, so a box does hit it. That
	// control query comes first, or the misses below could be due to an empty set.
	const int iWall = Body(OBJECT_PRIMTYPE_BOX, 4, SOLID, SOLID, CVec3Dfp32(12, 0, 0));
	CPotColSet PCS;
	PCS.SetBox(CBox3Dfp32(CVec3Dfp32(-100, -100, -100), CVec3Dfp32(100, 100, 100)));
	const int iSel = Sel({iWall});
	S()->Selection_GetArray(&PCS, iSel, O(iMover)->m_PhysState, iMover, At(0, 0, 0), At(8, 0, 0));
	S()->Selection_Pop();
	ASSERT_EQ(PCS.m_nBoxes, 1);
	// The box primitive meets the wall in the set.
	EXPECT_TRUE(S()->Phys_IntersectWorld_PCS(&PCS, O(iMover)->m_PhysState, At(0, 0, 0), At(8, 0, 0), iMover, nullptr, 0, -1, -1));
	for (const int Type : {OBJECT_PRIMTYPE_NONE, OBJECT_PRIMTYPE_PHYSMODEL})
	{
		// The set and the path stay the same and only the primitive type of the copied state
		// changes, so the type alone accounts for the different answer.
		CWO_PhysicsState State = O(iMover)->m_PhysState;
		State.m_Prim[0].m_PrimType = uint8(Type);
		CCollisionInfo Info;
		EXPECT_FALSE(S()->Phys_IntersectWorld_PCS(&PCS, State, At(0, 0, 0), At(8, 0, 0), iMover, &Info, 0, -1, -1)) << Type;
		EXPECT_FALSE(Info.m_bIsValid) << Type;
	}
	// A candidate of no shape adds nothing to a set.
	O(iWall)->m_PhysState.m_Prim[0].m_PrimType = OBJECT_PRIMTYPE_NONE;
	CPotColSet Empty;
	const int iSel2 = Sel({iWall});
	S()->Selection_GetArray(&Empty, iSel2, O(iMover)->m_PhysState, iMover, At(0, 0, 0), At(8, 0, 0));
	S()->Selection_Pop();
	EXPECT_EQ(Empty.m_nFaces + Empty.m_nBoxes + Empty.m_nPoints + Empty.m_nSpheres, 0);
}
