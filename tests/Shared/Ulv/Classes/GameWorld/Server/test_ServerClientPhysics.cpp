// The client's physics over its own copies, checked against the server's answers on
// the same objects: the copies come to a local client through the game frames.
#include "ServerNetSupport.h"

#include "XRCollisionInfo.h"
#include "XRPotColSet.h"

#include <functional>

using namespace NServerTest;

namespace
{
// Used both as what a body is and as what it collides with, so any two bodies here can hit each
// other.
constexpr int SOLID = 1;

// Tests change objects on the server with Body, carry them over with Sync, then put the same
// question to N() and C() and compare the answers.
class ClientPhysics : public ServerNet
{
public:
	TPtr<CPrecacheClient> m_spClient;
	void SetUp() override
	{
		ServerNet::SetUp();
		m_spClient = NewLocalClient();
		// The client has to land in slot 0, because Sync asks for updates for that slot by number.
		ASSERT_EQ(N()->Client_ConnectLocal(m_spClient), 0);
		ASSERT_TRUE(PumpInGame({m_spClient}));
	}
	void TearDown() override
	{
		m_spClient = nullptr;
		ServerNet::TearDown();
	}
	CWorld_ClientCore* C() { return m_spClient; }
	// A server object with one primitive of half size _Size at _Pos.
	int Body(int _Type, fp32 _Size, const CVec3Dfp32& _Pos, int _ClientFlags = 0)
	{
		const int iObj = NetProbe();
		CWObject* pObj = N()->Object_Get(iObj);
		pObj->m_PhysState = CWO_PhysicsState(_Type, 0, CWO_PhysicsState::DEFAULT_MEDIUMFLAGS, CVec3Dfp32(_Size, _Size, _Size),
			SOLID, SOLID, 0);
		pObj->m_ClientFlags |= uint32(_ClientFlags);
		pObj->m_Pos = At(_Pos.k[0], _Pos.k[1], _Pos.k[2]);
		// State and position were written straight into the object, so it must be entered in the
		// physics again and marked dirty by hand; otherwise Sync might carry nothing of it.
		N()->Phys_InsertPosition(iObj, pObj);
		N()->Object_SetDirty(iObj, 0xFFFF);
		return iObj;
	}
	// Sends the client a frame of what changed.
	void Sync()
	{
		// Bit 0x08 requests a game frame for client 0.
		N()->Client_SetUpdateFlags(0, 0x08);
		Pump({m_spClient}, 2);
	}
	CWObject_CoreData* CO(int _iObj) { return C()->Object_GetCD(_iObj); }
	// Compares bytes, so it is stricter than a numeric test: 0 and -0 count as different.
	static bool Same(const CMat4Dfp32& _a, const CMat4Dfp32& _b) { return memcmp(&_a, &_b, sizeof(_a)) == 0; }
	static void ExpectSame(const CCollisionInfo& _S, const CCollisionInfo& _C)
	{
		EXPECT_EQ(_S.m_bIsValid, _C.m_bIsValid);
		EXPECT_EQ(_S.m_iObject, _C.m_iObject);
		// Floats are compared without tolerance, since both sides should compute the same result
		// from the same data. The plane's distance is not compared here.
		EXPECT_EQ(_S.m_Time, _C.m_Time);
		EXPECT_EQ(_S.m_Pos, _C.m_Pos);
		EXPECT_EQ(_S.m_Plane.n, _C.m_Plane.n);
	}
};
} // namespace

TEST_F(ClientPhysics, OverlapsGiveTheServersContactWhicheverMoves)
{
	// The box reaches x = 8 and the sphere starts at x = 2, so they overlap by 6 along x.
	const int a = Body(OBJECT_PRIMTYPE_BOX, 8, CVec3Dfp32(0, 0, 0));
	const int b = Body(OBJECT_PRIMTYPE_SPHERE, 8, CVec3Dfp32(10, 0, 0));
	Sync();
	ASSERT_NE(CO(a), nullptr);
	ASSERT_NE(CO(b), nullptr);
	for (int iMover : {a, b})
	{
		CCollisionInfo InfoS, InfoC;
		const CMat4Dfp32 Pos = N()->Object_Get(iMover)->m_LinkedPos;
		// Start and end are the same matrix, which makes this a pure overlap test without
		// movement.
		ASSERT_TRUE(N()->Phys_IntersectWorld_NoPCS(-1, N()->Object_Get(iMover)->m_PhysState, Pos, Pos, iMover, &InfoS));
		ASSERT_TRUE(C()->Phys_IntersectWorld_NoPCS(-1, CO(iMover)->m_PhysState, CO(iMover)->m_LinkedPos,
			CO(iMover)->m_LinkedPos, iMover, &InfoC));
		ExpectSame(InfoS, InfoC);
		// Without an info to fill, the call still has to answer yes.
		EXPECT_TRUE(C()->Phys_IntersectWorld_NoPCS(-1, CO(iMover)->m_PhysState, Pos, Pos, iMover, nullptr));
	}
	// The same contact from either side: the higher index is always passed first.
	CCollisionInfo FromA, FromB;
	C()->Phys_IntersectWorld_NoPCS(-1, CO(a)->m_PhysState, CO(a)->m_LinkedPos, CO(a)->m_LinkedPos, a, &FromA);
	C()->Phys_IntersectWorld_NoPCS(-1, CO(b)->m_PhysState, CO(b)->m_LinkedPos, CO(b)->m_LinkedPos, b, &FromB);
	EXPECT_EQ(FromA.m_Pos, FromB.m_Pos);
	// Swapping the mover turns the contact plane round: normal and distance change sign while the
	// contact point stays.
	EXPECT_EQ(FromA.m_Plane.n, -FromB.m_Plane.n);
	EXPECT_EQ(FromA.m_Plane.d, -FromB.m_Plane.d);
}

TEST_F(ClientPhysics, NoPrimitivesNeverHitAndAddNothing)
{
	const int a = Body(OBJECT_PRIMTYPE_BOX, 8, CVec3Dfp32(0, 0, 0));
	Sync();
	CWO_PhysicsState Empty;
	// The flags match those of a, so a miss can only come from the state having no primitives.
	Empty.m_ObjectFlags = Empty.m_ObjectIntersectFlags = SOLID;
	const CMat4Dfp32 Pos = At(0, 0, 0);
	EXPECT_FALSE(C()->Phys_IntersectWorld_NoPCS(-1, Empty, Pos, Pos, 0, nullptr));
	EXPECT_FALSE(N()->Phys_IntersectWorld_NoPCS(-1, Empty, Pos, Pos, 0, nullptr));
	CPotColSet PCS;
	PCS.SetBox(CBox3Dfp32(CVec3Dfp32(-50, -50, -50), CVec3Dfp32(50, 50, 50)));
	C()->Selection_GetArray(&PCS, -1, Empty, 0, Pos, Pos);
	EXPECT_EQ(PCS.m_nBoxes + PCS.m_nSpheres + PCS.m_nPoints + PCS.m_nFaces, 0);
	// A state with a box finds a's box, tagged 1 with its index.
	CWO_PhysicsState Probe(OBJECT_PRIMTYPE_BOX, 0, 0, CVec3Dfp32(4, 4, 4), SOLID, SOLID, 0);
	// The set is reused. It was still empty after the first call, so the one box counted must come
	// from this one.
	C()->Selection_GetArray(&PCS, -1, Probe, 0, Pos, Pos);
	EXPECT_EQ(PCS.m_nBoxes, 1);
	(void)a;
}

TEST_F(ClientPhysics, AnEarlierTimeReplacesAndAnEqualOneDoesNot)
{
	const int a = Body(OBJECT_PRIMTYPE_BOX, 8, CVec3Dfp32(0, 0, 0));
	Sync();
	CWO_PhysicsState Mover(OBJECT_PRIMTYPE_BOX, 0, 0, CVec3Dfp32(4, 4, 4), SOLID, SOLID, 0);
	// The mover's half size is 4 and a's face is at x = -8, so they meet when the mover's centre
	// is near -12, about 28 of the 40 units along. The hit therefore lies well inside the path.
	const CMat4Dfp32 From = At(-40, 0, 0), To = At(0, 0, 0);
	CCollisionInfo First, Server;
	ASSERT_TRUE(C()->Phys_IntersectWorld_NoPCS(-1, Mover, From, To, 0, &First));
	ASSERT_TRUE(N()->Phys_IntersectWorld_NoPCS(-1, Mover, From, To, 0, &Server));
	ExpectSame(Server, First);
	ASSERT_TRUE(First.m_bIsValid);
	// A kept hit at time 0 is earlier and stays, one at the same time also stays, and one 0.1
	// later gives way to the new hit.
	const struct
	{
		fp32 m_KeptTime;
		bool m_bReplaced;
	} lCases[] = {{0.0f, false}, {First.m_Time, false}, {First.m_Time + 0.1f, true}};
	for (const auto& Case : lCases)
	{
		CCollisionInfo Info;
		Info.m_bIsValid = 1;
		// 77 marks the hit already held; finding a's index here afterwards shows that it was
		// replaced.
		Info.m_iObject = 77;
		Info.m_Time = Case.m_KeptTime;
		// The answer is true even when the kept hit stays, so the return value does not tell
		// whether Info changed.
		EXPECT_TRUE(C()->Phys_IntersectWorld_NoPCS(-1, Mover, From, To, 0, &Info));
		EXPECT_EQ(Info.m_iObject == a, Case.m_bReplaced) << Case.m_KeptTime;
	}
}

TEST_F(ClientPhysics, AParentWithFlag2000LendsOnlyItsPosition)
{
	const int iParent = Body(OBJECT_PRIMTYPE_BOX, 8, CVec3Dfp32(100, 0, 0));
	CMat4Dfp32 Turned = At(100, 0, 0);
	// A quarter turn about z: the x axis becomes (0, 1, 0) and the y axis (-1, 0, 0).
	Turned.k[0][0] = 0; Turned.k[0][1] = 1; Turned.k[1][0] = -1; Turned.k[1][1] = 0;
	N()->Object_Get(iParent)->m_Pos = Turned;
	// Body linked the parent unturned, so it is linked again with the new matrix before Sync.
	N()->Phys_InsertPosition(iParent, N()->Object_Get(iParent));
	const int iChild = Body(OBJECT_PRIMTYPE_BOX, 2, CVec3Dfp32(0, 0, 0), CWorld_PhysState::CLIENTFLAGS_FOLLOWPOSITION);
	ASSERT_TRUE(N()->Object_AddChild(iParent, iChild));
	Sync();
	ASSERT_EQ(CO(iChild)->m_iObjectParent, iParent);
	// Entries 0 to 2 and 3 to 5 are opposite corners of the bounds, so the mean of entries 0 and 3
	// is the centre's x. The local offset (20, 5) gives 100 + 20 = 120 and 5; had the parent's
	// turn been applied, it would give (95, 20).
	fp32 lS[6], lC[6];
	const CMat4Dfp32 Local = At(20, 5, 0);
	N()->GetMovementBounds(lS, iChild, Local, Local);
	C()->GetMovementBounds(lC, iChild, Local, Local);
	for (int i = 0; i < 6; i++)
		EXPECT_EQ(lS[i], lC[i]) << i;
	// Parent position + local position, the parent's turn ignored.
	EXPECT_FLOAT_EQ((lC[0] + lC[3]) * 0.5f, 120.0f);
	EXPECT_FLOAT_EQ((lC[1] + lC[4]) * 0.5f, 5.0f);
}

TEST_F(ClientPhysics, MovesAndPlacementsAsTheServerMakesThem)
{
	const int a = Body(OBJECT_PRIMTYPE_BOX, 8, CVec3Dfp32(0, 0, 0));
	const int b = Body(OBJECT_PRIMTYPE_BOX, 4, CVec3Dfp32(40, 0, 0));
	Sync();
	const CMat4Dfp32 Kept = CO(b)->m_Pos;
	// Into a: refused on both sides, the local matrix kept.
	CCollisionInfo InfoS, InfoC;
	// At x = 5, b would span 1 to 9 and cut into a, which ends at 8.
	EXPECT_FALSE(N()->Phys_MovePosition_NoPCS(-1, b, At(40, 0, 0), At(5, 0, 0), &InfoS));
	EXPECT_FALSE(C()->Phys_MovePosition_NoPCS(-1, b, At(40, 0, 0), At(5, 0, 0), &InfoC));
	ExpectSame(InfoS, InfoC);
	EXPECT_TRUE(Same(CO(b)->m_Pos, Kept));
	// Placing has no path to check, yet the end position inside a is refused just the same.
	EXPECT_FALSE(C()->Phys_SetPosition(-1, b, At(2, 0, 0), nullptr));
	EXPECT_TRUE(Same(CO(b)->m_Pos, Kept));
	// Clear of a: made.
	EXPECT_TRUE(C()->Phys_MovePosition_NoPCS(-1, b, At(40, 0, 0), At(60, 0, 0), nullptr));
	EXPECT_EQ(CO(b)->m_Pos.GetRow(3), CVec3Dfp32(60, 0, 0));
	// The accepted moves are made on the client's copy alone; no Sync follows, so the server's b
	// is not involved. The linked matrix has to follow the placement too.
	EXPECT_TRUE(C()->Phys_SetPosition(-1, b, At(80, 0, 0), nullptr));
	EXPECT_EQ(CO(b)->m_LinkedPos.GetRow(3), CVec3Dfp32(80, 0, 0));
	// Through a set of a's box.
	CPotColSet PCS;
	PCS.SetBox(CBox3Dfp32(CVec3Dfp32(-100, -100, -100), CVec3Dfp32(100, 100, 100)));
	// Gathered for the same path as the move below, from 80 to 5, and from a region of 100 each
	// way that holds both ends, so a's box is in the set.
	C()->Selection_GetArray(&PCS, -1, CO(b)->m_PhysState, b, At(80, 0, 0), At(5, 0, 0));
	const CMat4Dfp32 Before = CO(b)->m_Pos;
	EXPECT_FALSE(C()->Phys_MovePosition_PCS(&PCS, b, At(80, 0, 0), At(5, 0, 0), nullptr));
	EXPECT_TRUE(Same(CO(b)->m_Pos, Before));
	(void)a;
}

TEST_F(ClientPhysics, MissingObjectsAndPrimitiveTypes)
{
	const CMat4Dfp32 Pos = At(0, 0, 0);
	// Index 40 has no object on the client. Each call must raise the same message, and both kinds
	// of move name the same function.
	const struct
	{
		std::function<void()> m_Call;
		const char* m_pFunction;
	} lCases[] = {
		{[&] { C()->Phys_SetPosition(-1, 40, Pos, nullptr); }, "Phys_SetPosition"},
		{[&] { C()->Phys_MovePosition_NoPCS(-1, 40, Pos, Pos, nullptr); }, "Phys_MovePosition"},
		{[&] {
			 CPotColSet PCS;
			 C()->Phys_MovePosition_PCS(&PCS, 40, Pos, Pos, nullptr);
		 },
			"Phys_MovePosition"},
		{[&] {
			 fp32 lBox[6];
			 C()->GetMovementBounds(lBox, 40, Pos, Pos);
		 },
			"GetMovementBounds"},
	};
	for (const auto& Case : lCases)
	{
		std::string Message;
		EXPECT_EQ(OperationOf(Case.m_Call, &Message), Case.m_pFunction);
		EXPECT_EQ(Message, "NULL Object.");
	}
	// The bounds and the collision-set move of a missing object are also reported as
	// assertions.
	{
		CTraceCapture Trace;
		// These are positions in lCases: 2 is the move through a set, 3 the bounds. A case
		// inserted before them would shift both.
		for (int i : {2, 3})
			EXPECT_THROW(lCases[i].m_Call(), CCException);
		EXPECT_TRUE(Trace.Has("MRTC Assert: Phys_MovePosition, NULL Object\n"));
		EXPECT_TRUE(Trace.Has("MRTC Assert: GetMovementBounds - NULL Object.\n"));
	}
	const int a = Body(OBJECT_PRIMTYPE_BOX, 8, CVec3Dfp32(0, 0, 0));
	Sync();
	// Changed on the client's copy after Sync, so no frame comes in between to overwrite it with
	// the server's box.
	CO(a)->m_PhysState.m_Prim[0].m_PrimType = 3;
	CPotColSet PCS;
	CWO_PhysicsState Probe(OBJECT_PRIMTYPE_BOX, 0, 0, CVec3Dfp32(4, 4, 4), SOLID, SOLID, 0);
	ASSERT_EQ(CO(a)->m_PhysState.m_Prim[0].m_PrimType, 3);
	// A selection holding only a limits the query to the object with the invalid type. OperationOf
	// catches the exception, so the pop below still runs and balances this push.
	const int iSel = C()->Selection_PushEmpty();
	C()->Selection_AddObject(iSel, a);
	std::string Message;
	EXPECT_EQ(OperationOf([&] { C()->Selection_GetArray(&PCS, iSel, Probe, 0, Pos, Pos); }, &Message), "Phys_");
	EXPECT_EQ(Message, "Invalid primitive type. (3)");
	C()->Selection_Pop();
}
