// Physical movement over the test world: sub-steps, teleports, plain integration,
// bouncing, pushing, step climbing, nesting, events and messages.
#include "WObjTestSupport.h"

#include "XRCollisionInfo.h"

#include <cmath>
#include <functional>

using namespace NWorldTest;

namespace
{
// An object that records its physics events and messages; an event can be answered
// or can destroy the object.
class CMover : public CWObject
{
public:
	static MRTC_RuntimeClass_WObject ms_Class;
	std::vector<std::string> m_lEvents;
	std::vector<fp32> m_lEventData;
	std::vector<int> m_lMsgParam;
	std::vector<CCollisionInfo> m_lMsgInfo;
	int m_DestroyOnEvent = -1;
	int m_DestroyOtherOnEvent = -1; // the event at which the other object of the event is destroyed
	bool m_bDestroyOnMessage = false; // the collision message destroys this object
	int m_AnswerEvent = -1; // the event answered with m_Answer (others with 0)
	int m_Answer = 0;
	mint m_MsgAnswer = 0;   // the answer to the collision message
	bool m_bForceOnHit = false; // each hit event sets the velocity back to m_Force
	CVec3Dfp32 m_Force = CVec3Dfp32(0, 0, 0);
	CTestWorldServer* m_pWorld = nullptr;

	mint OnMessage(const CWObject_Message& _Msg) override
	{
		if (_Msg.m_Msg == OBJSYSMSG_COLLISION && _Msg.m_pData)
		{
			m_lMsgParam.push_back(_Msg.m_Param0);
			m_lMsgInfo.push_back(*static_cast<const CCollisionInfo*>(_Msg.m_pData));
			if (m_bDestroyOnMessage)
				m_pWorld->m_lspObjects[size_t(m_iObject)] = nullptr; // the test keeps a reference
		}
		return m_MsgAnswer;
	}
	static int OnPhysicsEvent(CWObject_CoreData* _pObj, CWObject_CoreData* _pOther, CWorld_PhysState*, int _Event, fp32,
		fp32, void* _pData, CCollisionInfo*)
	{
		CMover* p = static_cast<CMover*>(_pObj);
		p->m_lEvents.push_back(std::to_string(_Event) + (_pOther ? " " + std::to_string(_pOther->m_iObject) : ""));
		if (_Event == 0 && _pData)
			static_cast<CMat4Dfp32*>(_pData)->Unit();
		if (_Event == 4 && _pData)
			p->m_lEventData.push_back(*static_cast<fp32*>(_pData));
		if (_Event == 2 && p->m_bForceOnHit)
			p->m_PhysVelocity = p->m_Force;
		if (_Event == p->m_DestroyOnEvent)
			p->m_pWorld->m_lspObjects[size_t(p->m_iObject)] = nullptr; // the test keeps a reference
		if (_Event == p->m_DestroyOtherOnEvent && _pOther)
			p->m_pWorld->m_lspObjects[size_t(_pOther->m_iObject)] = nullptr;
		return (_Event == p->m_AnswerEvent) ? p->m_Answer : 0;
	}
};
MRTC_RuntimeClass_WObject CMover::ms_Class = CWObject::m_RuntimeClass;

class PhysMove : public ::testing::Test
{
public:
	NTestSupport::CConsoleScope m_Con;
	TPtr<CTestWorldServer> m_spW = new CTestWorldServer;
	std::vector<TPtr<CMover>> m_lKeep;

	void SetUp() override { CMover::ms_Class.m_pfnOnPhysicsEvent = &CMover::OnPhysicsEvent; }

	CMover* New(const CVec3Dfp32& _Pos, int _Type, const CVec3Dfp32& _Dim, int _PhysFlags = 0, int _IntFlags = OBJECT_FLAGS_PHYSOBJECT)
	{
		TPtr<CMover> sp = new CMover;
		m_lKeep.push_back(sp);
		sp->m_pWorld = m_spW;
		const int iObj = m_spW->Add(sp);
		sp->m_pRTC = &CMover::ms_Class;
		sp->m_PhysState = CWO_PhysicsState(_Type, _PhysFlags, 0, _Dim, OBJECT_FLAGS_PHYSOBJECT, _IntFlags, 0);
		sp->m_PhysState.UpdateMoveSubdivisionSize();
		EXPECT_TRUE(m_spW->Object_SetPosition_2(iObj, At(_Pos.k[0], _Pos.k[1], _Pos.k[2]), false));
		return sp;
	}
	CMover* Wall(const CVec3Dfp32& _Pos, const CVec3Dfp32& _Dim) { return New(_Pos, OBJECT_PRIMTYPE_BOX, _Dim, 0, 0); }
	CVec3Dfp32 Pos(CWObject* _p) { return _p->m_LinkedPos.GetRow(3); }
	// Whether the object, where it stands, overlaps anything solid.
	bool Inside(CWObject* _p)
	{
		return m_spW->Phys_IntersectWorld_NoPCS(-1, _p->m_PhysState, _p->m_LinkedPos, _p->m_LinkedPos, _p->m_iObject, nullptr);
	}
};

bool Finite(const CVec3Dfp32& _v) { return std::isfinite(_v.k[0]) && std::isfinite(_v.k[1]) && std::isfinite(_v.k[2]); }

void ExpectNear(const CVec3Dfp32& _a, const CVec3Dfp32& _b, fp32 _Tol, const char* _pWhat)
{
	for (int k = 0; k < 3; k++)
		EXPECT_NEAR(_a.k[k], _b.k[k], _Tol) << _pWhat << " axis " << k;
}
} // namespace

TEST_F(PhysMove, FreeMovesStepAndArrive)
{
	CMover* p = New(CVec3Dfp32(0, 0, 0), OBJECT_PRIMTYPE_SPHERE, CVec3Dfp32(4, 0, 0));
	ASSERT_EQ(p->m_PhysState.m_MoveSubdivisionSize, 4.0f);
	p->m_PhysVelocity = CVec3Dfp32(18, 0, 0);
	m_spW->m_liInserted.clear();
	std::vector<fp32> lX;
	const int nBefore = m_spW->m_nMoveSubSteps;
	ASSERT_TRUE(m_spW->Object_MovePhysical(p->m_iObject, 1.0f));
	ExpectNear(Pos(p), CVec3Dfp32(18, 0, 0), 1e-4f, "arrived");
	EXPECT_EQ(m_spW->m_nMoveSubSteps - nBefore, 5); // 4, 4, 4, 4 and 2 units
	EXPECT_EQ(p->m_lEvents, (std::vector<std::string> {"0"}));
	EXPECT_GE(m_spW->m_nDelivered, 1);

	// Past five step sizes to a free spot: teleported, with the line.
	p->m_PhysVelocity = CVec3Dfp32(100, 0, 0);
	ASSERT_TRUE(m_spW->Object_MovePhysical(p->m_iObject, 1.0f));
	ExpectNear(Pos(p), CVec3Dfp32(118, 0, 0), 1e-4f, "teleported");
	EXPECT_TRUE(m_Con.Has(CStr("(iObj %d) Movement 100.000 too big for subdivision. Object was teleported.", p->m_iObject).Str()));

	// Without intersection flags: plain integration with the given acceleration.
	CMover* q = New(CVec3Dfp32(0, 500, 0), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4), 0, 0);
	q->m_PhysVelocity = CVec3Dfp32(1, 0, 0);
	CWO_PhysMoveResult Res;
	Res.m_Flags = CWO_PhysMoveResult::FLAGS_ACCELMATRIX;
	Res.m_Accel.SetRow(3, CVec3Dfp32(0, 0, -2));
	ASSERT_TRUE(m_spW->Object_MovePhysical(q->m_iObject, 2.0f, &Res));
	ExpectNear(Pos(q), CVec3Dfp32(2, 500, -4), 1e-4f, "integrated");
	ExpectNear(q->m_PhysVelocity, CVec3Dfp32(1, 0, -4), 1e-4f, "velocity");
	EXPECT_TRUE(q->m_lEvents.empty()); // the acceleration came with the record

	// A missing object finishes; a fourth nested move is refused.
	EXPECT_TRUE(m_spW->Object_MovePhysical(999, 1.0f));
	m_spW->m_MoveRecursion = 3;
	EXPECT_FALSE(m_spW->Object_MovePhysical(p->m_iObject, 1.0f));
	m_spW->m_MoveRecursion = 0;
}

TEST_F(PhysMove, BlockedMovesSlideAndStopAfterFiveSubSteps)
{
	Wall(CVec3Dfp32(30, 0, 0), CVec3Dfp32(10, 100, 100)); // its face at x 20
	CMover* p = New(CVec3Dfp32(0, 0, 0), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4), OBJECT_PHYSFLAGS_SLIDEABLE);
	p->m_PhysVelocity = CVec3Dfp32(18, 10, 0);
	ASSERT_TRUE(m_spW->Object_MovePhysical(p->m_iObject, 1.0f));
	EXPECT_LE(Pos(p).k[0], 16.0f);
	EXPECT_GT(Pos(p).k[0], 15.8f);
	EXPECT_GT(Pos(p).k[1], 4.0f);
	EXPECT_LT(Pos(p).k[1], 10.0f); // the rest of the time is not moved
	EXPECT_NEAR(p->m_PhysVelocity.k[0], 0.0f, 1e-4f);
	ASSERT_FALSE(p->m_lMsgParam.empty());

	// The collision message names the wall and carries the record.
	EXPECT_EQ(p->m_lMsgParam[0], 1);
	EXPECT_TRUE(p->m_lMsgInfo[0].m_bIsValid);
	EXPECT_EQ(p->m_lMsgInfo[0].m_Plane.n, CVec3Dfp32(-1, 0, 0));
	EXPECT_EQ(p->m_lEvents[1], "2");

	// A teleport to a blocked spot (inside the wall) falls back to sub-stepping.
	p->m_PhysVelocity = CVec3Dfp32(22, 0, 0);
	m_Con.m_lLines.clear();
	ASSERT_TRUE(m_spW->Object_MovePhysical(p->m_iObject, 1.0f));
	EXPECT_LE(Pos(p).k[0], 16.0f);
	EXPECT_TRUE(m_Con.m_lLines.empty());
}

TEST_F(PhysMove, ABallBouncesWithItsElasticity)
{
	Wall(CVec3Dfp32(0, 0, -4), CVec3Dfp32(100, 100, 4)); // floor top at 0
	CMover* p = New(CVec3Dfp32(0, 0, 6), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(2, 2, 2));
	p->m_MoveParam[1] = 0.5f;
	p->m_PhysVelocity = CVec3Dfp32(0, 0, -10);
	ASSERT_TRUE(m_spW->Object_MovePhysical(p->m_iObject, 1.0f));
	ExpectNear(p->m_PhysVelocity, CVec3Dfp32(0, 0, 5), 1e-4f, "bounced");
	ASSERT_EQ(p->m_lEventData.size(), 1u);
	EXPECT_NEAR(p->m_lEventData[0], 10.0f, 1e-4f);
	EXPECT_GE(Pos(p).k[2], 2.0f);
}

TEST_F(PhysMove, PushersPushAndNestAtMostThreeDeep)
{
	// Four boxes in a row, each a pusher and pushable: the mover pushes the second, which
	// pushes the third; the fourth move would nest too deep and is refused.
	std::vector<CMover*> l;
	for (int i = 0; i < 4; i++)
		l.push_back(New(CVec3Dfp32(fp32(i) * 9, 0, 0), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4),
			OBJECT_PHYSFLAGS_PUSHER | OBJECT_PHYSFLAGS_PUSHABLE));
	l[0]->m_PhysVelocity = CVec3Dfp32(3, 0, 0);
	ASSERT_TRUE(m_spW->Object_MovePhysical(l[0]->m_iObject, 1.0f));
	EXPECT_EQ(l[0]->m_lEvents[1], "2");
	EXPECT_EQ(l[0]->m_lEvents[2], "6 " + std::to_string(l[1]->m_iObject));
	EXPECT_GT(Pos(l[1]).k[0], 9.0f);  // pushed
	EXPECT_GT(Pos(l[2]).k[0], 18.0f); // pushed by the pushed
	EXPECT_EQ(Pos(l[3]).k[0], 27.0f); // the fourth nested move was refused
	// The pushed keep their own velocities.
	EXPECT_EQ(l[1]->m_PhysVelocity, CVec3Dfp32(0, 0, 0));
	EXPECT_GT(Pos(l[0]).k[0], 0.5f);
}

TEST_F(PhysMove, CharactersClimbSteps)
{
	Wall(CVec3Dfp32(30, 0, 6), CVec3Dfp32(10, 50, 6)); // a step from z 0 to 12, its face at x 20
	CMover* p = New(CVec3Dfp32(0, 0, 4), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4), OBJECT_PHYSFLAGS_SLIDEABLE);
	p->m_MoveParam[2] = 16.0f;
	p->m_PhysVelocity = CVec3Dfp32(20, 0, 0);
	CWO_PhysMoveResult Res;
	ASSERT_TRUE(m_spW->Object_MovePhysical(p->m_iObject, 1.0f, &Res));
	// 12 higher, less the contact margins of the moves up and down.
	EXPECT_NEAR(Pos(p).k[2], 16.0f, 0.2f);
	EXPECT_NEAR(Res.m_StepGained, 12.0f, 0.2f);
	EXPECT_GT(Pos(p).k[0], 16.0f);
}

TEST_F(PhysMove, AnObjectDestroyedByItsEventEndsTheMove)
{
	Wall(CVec3Dfp32(30, 0, 0), CVec3Dfp32(10, 100, 100));
	CMover* p = New(CVec3Dfp32(0, 0, 0), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4));
	p->m_PhysVelocity = CVec3Dfp32(19, 0, 0);
	p->m_DestroyOnEvent = 2;
	EXPECT_FALSE(m_spW->Object_MovePhysical(p->m_iObject, 1.0f));
	EXPECT_EQ(m_spW->Object_GetCD(p->m_iObject), nullptr);
}

TEST_F(PhysMove, MoveToAndShortMoves)
{
	Wall(CVec3Dfp32(30, 0, 0), CVec3Dfp32(10, 100, 100));
	CMover* p = New(CVec3Dfp32(0, 0, 0), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4));
	ASSERT_TRUE(m_spW->Object_MoveTo(p->m_iObject, At(3, 2, 0)));
	ExpectNear(Pos(p), CVec3Dfp32(3, 2, 0), 1e-4f, "moved to");
	EXPECT_TRUE(m_spW->Object_MoveTo(999, At(0, 0, 0)));
	EXPECT_THROW(m_spW->Object_MoveTo_World(999, At(0, 0, 0)), CCException);
	// A short move into the wall slides along it and answers the part made.
	const fp32 f = m_spW->Object_ShortDeltaMove_NoPCS(-1, p->m_iObject, CVec3Dfp32(20, 0, 0), 0);
	// From x 3 the face is 13 away: 0.65 of the way, less the margin.
	EXPECT_NEAR(f, 0.64f, 0.01f);
	EXPECT_LE(Pos(p).k[0], 16.0f);
	EXPECT_EQ(m_spW->Object_ShortDeltaMove_NoPCS(-1, p->m_iObject, CVec3Dfp32(-5, 0, 0), 0), 1.0f);
}

TEST_F(PhysMove, ShortMovesThroughACollisionSetMatchTheDirectOnes)
{
	// The same moves with and without a potential-collision set: the same fractions
	// and ends, each try of the set form filling a set for the mover first.
	Wall(CVec3Dfp32(30, 0, 0), CVec3Dfp32(10, 100, 100));
	struct
	{
		CVec3Dfp32 m_Delta;
		int m_nExtra;
		fp32 m_Fraction;
	} lCases[] = {
		{CVec3Dfp32(-5, 0, 0), 0, 1.0f},    // free: the first try
		{CVec3Dfp32(20, 0, 0), 0, 0.89f},   // into the wall from x -2: 18 of 20, less the margin
		{CVec3Dfp32(20, 10, 0), 2, 0.0f},   // against it and along it: the two forms agree
	};
	CMover* pA = New(CVec3Dfp32(3, 0, 0), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4));
	CMover* pB = New(CVec3Dfp32(3, 0, 0), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4));
	pA->m_PhysState.m_iExclude = uint16(pB->m_iObject);
	pB->m_PhysState.m_iExclude = uint16(pA->m_iObject);
	for (auto& Case : lCases)
	{
		const int nFills = m_spW->m_nPCSFills, nMoves = m_spW->m_nPCSMoves;
		const fp32 fDirect = m_spW->Object_ShortDeltaMove_NoPCS(-1, pA->m_iObject, Case.m_Delta, Case.m_nExtra);
		EXPECT_EQ(m_spW->m_nPCSFills, nFills) << "the direct form fills no set";
		const fp32 fSet = m_spW->Object_ShortDeltaMove_PCS(-1, pB->m_iObject, Case.m_Delta, Case.m_nExtra);
		EXPECT_EQ(fSet, fDirect) << Case.m_Delta.k[0];
		if (Case.m_Fraction > 0.0f)
		{
			EXPECT_NEAR(fSet, Case.m_Fraction, 0.01f) << Case.m_Delta.k[0];
		}
		ExpectNear(Pos(pB), Pos(pA), 1e-4f, "same end");
		EXPECT_GT(m_spW->m_nPCSMoves, nMoves);
		EXPECT_EQ(m_spW->m_nPCSFills - nFills, m_spW->m_nPCSMoves - nMoves) << "one set per try";
		EXPECT_EQ(m_spW->m_nPCSForeignSets, 0) << "every set is filled for the object it moves";
	}
	EXPECT_EQ(m_spW->Object_ShortDeltaMove_PCS(-1, 999, CVec3Dfp32(1, 0, 0), 0), 0.0f);
	EXPECT_EQ(m_spW->Object_TraceDelta_PCS(-1, pB->m_iObject, CVec3Dfp32(1, 0, 0)), 0.0f);
}

TEST_F(PhysMove, StatisticsCountEachKindOfQueryAndItsTime)
{
	CMover* p = New(CVec3Dfp32(0, 0, 0), OBJECT_PRIMTYPE_SPHERE, CVec3Dfp32(4, 0, 0));
	p->m_PhysVelocity = CVec3Dfp32(18, 0, 0);
	CXR_MediumDesc M;
	const CVec3Dfp32 lV[2] = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 0, 0)};
	CXR_MediumDesc lM[2];
	const int iSel = m_spW->Selection_PushEmpty();
	struct
	{
		const char* m_pWhat;
		std::function<void()> m_Call;
		int32 CWorld_PhysState::*m_pCount;
		fp64 CWorld_PhysState::*m_pTime;
	} lCases[] = {
		{"move", [&] { m_spW->Object_MovePhysical(p->m_iObject, 1.0f); }, &CWorld_PhysState::m_nMovePhysical,
			&CWorld_PhysState::m_TimeMovePhysical},
		{"line", [&] { m_spW->Phys_IntersectLine_2(lV[0], lV[1], 0, 0xffff, 0, nullptr, -1); },
			&CWorld_PhysState::m_nIntersectLine, &CWorld_PhysState::m_TimeIntersectLine},
		{"line over a selection", [&] { m_spW->Phys_IntersectLine(iSel, lV[0], lV[1], 0, 0xffff, 0, nullptr); },
			&CWorld_PhysState::m_nIntersectLine, &CWorld_PhysState::m_TimeIntersectLine},
		{"medium", [&] { m_spW->Phys_GetMedium(lV[0], &M); }, &CWorld_PhysState::m_nGetMedium,
			&CWorld_PhysState::m_TimeGetMedium},
		{"mediums", [&] { m_spW->Phys_GetMediums_2(lV, 2, lM); }, &CWorld_PhysState::m_nGetMedium,
			&CWorld_PhysState::m_TimeGetMedium},
		{"selection box", [&] { m_spW->Selection_AddBoundBox(iSel, 0xffff, lV[0] - CVec3Dfp32(9, 9, 9), lV[0]); },
			&CWorld_PhysState::m_nSelectionFill, &CWorld_PhysState::m_TimeSelection},
		{"selection sphere", [&] { m_spW->Selection_AddBoundSphere(iSel, 0xffff, lV[0], 9.0f); },
			&CWorld_PhysState::m_nSelectionFill, &CWorld_PhysState::m_TimeSelection},
	};
	CWorld_PhysState& W = *m_spW;
	for (auto& Case : lCases)
	{
		const int32 n = W.*Case.m_pCount;
		const fp64 t = W.*Case.m_pTime;
		Case.m_Call();
		EXPECT_EQ(W.*Case.m_pCount, n + 1) << Case.m_pWhat;
		EXPECT_GE(W.*Case.m_pTime, t) << Case.m_pWhat;
	}
	// A refused move (three already nested) is not counted; a batch of more points
	// than a physics model takes is one call when no model is near.
	W.m_MoveRecursion = 3;
	const int32 nMoves = W.m_nMovePhysical;
	EXPECT_FALSE(m_spW->Object_MovePhysical(p->m_iObject, 1.0f));
	EXPECT_EQ(W.m_nMovePhysical, nMoves);
	W.m_MoveRecursion = 0;
	std::vector<CVec3Dfp32> lMany(33, CVec3Dfp32(0, 0, 0));
	std::vector<CXR_MediumDesc> lOut(33);
	const int32 nMediums = W.m_nGetMedium;
	m_spW->Phys_GetMediums_2(lMany.data(), 33, lOut.data());
	EXPECT_EQ(W.m_nGetMedium, nMediums + 1);
}

TEST_F(PhysMove, ShortMovesIntoCornersSlideAlongBothWalls)
{
	// Two walls meeting in a corner: faces at x 20 and y 20; a box of half size 4 stays
	// at or below 16 on both axes.
	Wall(CVec3Dfp32(30, 0, 0), CVec3Dfp32(10, 100, 100));
	Wall(CVec3Dfp32(0, 30, 0), CVec3Dfp32(100, 10, 100));
	const struct
	{
		const char* m_pWhat;
		CVec3Dfp32 m_Delta;
		int m_nExtra;
		fp32 m_MinX, m_MinY, m_MinZ; // the box reaches at least these
		fp32 m_MinF, m_MaxF;
	} lCases[] = {
		// The y wall first, then along it into the x wall; nothing is left to slide along.
		{"into the corner", CVec3Dfp32(20, 30, 0), 2, 15.5f, 15.5f, -0.01f, 0.5f, 0.99f},
		// The same with a rise: after both walls the move goes up the corner's edge.
		{"up the corner", CVec3Dfp32(20, 30, 8), 2, 15.5f, 15.5f, 7.0f, 1.0f, 1.0f},
		// One attempt only: the part up to the first wall.
		{"one attempt", CVec3Dfp32(20, 30, 0), 0, 10.0f, 15.5f, -0.01f, 0.5f, 0.53f},
	};
	for (const auto& Case : lCases)
	{
		CMover* p = New(CVec3Dfp32(0, 0, 0), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4));
		const fp32 f = m_spW->Object_ShortDeltaMove_NoPCS(-1, p->m_iObject, Case.m_Delta, Case.m_nExtra);
		EXPECT_GE(f, Case.m_MinF) << Case.m_pWhat;
		EXPECT_LE(f, Case.m_MaxF) << Case.m_pWhat;
		const CVec3Dfp32 At = Pos(p);
		EXPECT_TRUE(Finite(At)) << Case.m_pWhat;
		EXPECT_LE(At.k[0], 16.0f) << Case.m_pWhat;
		EXPECT_LE(At.k[1], 16.0f) << Case.m_pWhat;
		EXPECT_GE(At.k[0], Case.m_MinX) << Case.m_pWhat;
		EXPECT_GE(At.k[1], Case.m_MinY) << Case.m_pWhat;
		EXPECT_GE(At.k[2], Case.m_MinZ) << Case.m_pWhat;
		EXPECT_FALSE(Inside(p)) << Case.m_pWhat;
		m_spW->m_lspObjects[size_t(p->m_iObject)] = nullptr;
	}
}

TEST_F(PhysMove, ShortMovesThatAreZeroOrFindNoRecord)
{
	CMover* p = New(CVec3Dfp32(1, 2, 3), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4));
	// Nothing to move: done at once, where it was.
	EXPECT_EQ(m_spW->Object_ShortDeltaMove_NoPCS(-1, p->m_iObject, CVec3Dfp32(0, 0, 0), 3), 1.0f);
	ExpectNear(Pos(p), CVec3Dfp32(1, 2, 3), 0.0f, "zero");
	// A world that refuses every move without saying what it met: nothing made, the line.
	m_spW->m_bWorldSolid = true;
	for (const bool bPCS : {false, true})
	{
		m_Con.m_lLines.clear();
		const fp32 f = bPCS ? m_spW->Object_ShortDeltaMove_PCS(-1, p->m_iObject, CVec3Dfp32(5, 0, 0), 3)
							: m_spW->Object_ShortDeltaMove_NoPCS(-1, p->m_iObject, CVec3Dfp32(5, 0, 0), 3);
		EXPECT_EQ(f, 0.0f) << bPCS;
		EXPECT_TRUE(m_Con.Has("Short: CInfo false")) << bPCS;
		ExpectNear(Pos(p), CVec3Dfp32(1, 2, 3), 0.0f, "refused");
	}
}

TEST_F(PhysMove, MovesTheWorldRefusesWithoutARecordStop)
{
	// Sub-stepped (18 units, step size 4) and single (2 units) moves in a world that
	// refuses all: the line with both positions, no velocity, no move.
	m_spW->m_bWorldSolid = true;
	for (const fp32 Speed : {18.0f, 2.0f})
	{
		CMover* p = New(CVec3Dfp32(0, 0, 0), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4), OBJECT_PHYSFLAGS_SLIDEABLE);
		p->m_PhysVelocity = CVec3Dfp32(Speed, 0, 0);
		m_Con.m_lLines.clear();
		EXPECT_TRUE(m_spW->Object_MovePhysical(p->m_iObject, 1.0f)) << Speed;
		ExpectNear(Pos(p), CVec3Dfp32(0, 0, 0), 0.0f, "stays");
		EXPECT_EQ(p->m_PhysVelocity, CVec3Dfp32(0, 0, 0)) << Speed;
		ASSERT_EQ(m_Con.m_lLines.size(), 1u) << Speed;
		EXPECT_EQ(m_Con.m_lLines[0].rfind("Slow: CInfo false, ", 0), 0u) << m_Con.m_lLines[0];
		EXPECT_NE(m_Con.m_lLines[0].find(" -> "), std::string::npos) << m_Con.m_lLines[0];
	}
}

TEST_F(PhysMove, ZeroMovesStayPutWithoutNaN)
{
	CMover* p = New(CVec3Dfp32(5, 6, 7), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4), OBJECT_PHYSFLAGS_SLIDEABLE);
	const struct
	{
		const char* m_pWhat;
		std::function<bool()> m_Move;
	} lCases[] = {
		{"no velocity", [&] { return m_spW->Object_MovePhysical(p->m_iObject, 1.0f); }},
		{"no time", [&] { p->m_PhysVelocity = CVec3Dfp32(3, 0, 0); return m_spW->Object_MovePhysical(p->m_iObject, 0.0f); }},
		{"to where it is", [&] { return m_spW->Object_MoveTo(p->m_iObject, At(5, 6, 7)); }},
	};
	for (const auto& Case : lCases)
	{
		EXPECT_TRUE(Case.m_Move()) << Case.m_pWhat;
		ExpectNear(Pos(p), CVec3Dfp32(5, 6, 7), 1e-6f, Case.m_pWhat);
		for (int r = 0; r < 4; r++)
			EXPECT_TRUE(Finite(p->m_Pos.GetRow(r))) << Case.m_pWhat << " row " << r;
		EXPECT_TRUE(std::isfinite(p->m_PhysRotVelocity.m_Angle)) << Case.m_pWhat;
	}
}

TEST_F(PhysMove, SlidingInACornerFollowsItsEdge)
{
	Wall(CVec3Dfp32(30, 0, 0), CVec3Dfp32(10, 100, 100));   // face at x 20
	Wall(CVec3Dfp32(0, 30, 0), CVec3Dfp32(100, 10, 100));   // face at y 20
	Wall(CVec3Dfp32(0, 0, -14), CVec3Dfp32(100, 100, 10)); // floor, top at z -4
	const struct
	{
		const char* m_pWhat;
		CVec3Dfp32 m_Start, m_Velocity;
		bool m_bRise; // the velocity left goes up the corner's edge
	} lCases[] = {
		{"into the corner", CVec3Dfp32(10, 10, 4), CVec3Dfp32(18, 27, 0), false},
		{"into the corner, rising", CVec3Dfp32(10, 10, 4), CVec3Dfp32(18, 27, 3), true},
		// Resting on the floor against both walls: three planes at once, then a fourth.
		{"down into the floor's corner", CVec3Dfp32(15.995f, 15.995f, 0.005f), CVec3Dfp32(18, 27, -9), false},
	};
	for (const auto& Case : lCases)
	{
		CMover* p = New(Case.m_Start, OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4), OBJECT_PHYSFLAGS_SLIDEABLE);
		p->m_PhysVelocity = Case.m_Velocity;
		EXPECT_TRUE(m_spW->Object_MovePhysical(p->m_iObject, 1.0f)) << Case.m_pWhat;
		EXPECT_TRUE(Finite(Pos(p))) << Case.m_pWhat;
		EXPECT_TRUE(Finite(p->m_PhysVelocity)) << Case.m_pWhat;
		EXPECT_FALSE(Inside(p)) << Case.m_pWhat;
		EXPECT_LE(Pos(p).k[0], 16.0f) << Case.m_pWhat;
		EXPECT_LE(Pos(p).k[1], 16.0f) << Case.m_pWhat;
		EXPECT_GE(Pos(p).k[2], -0.01f) << Case.m_pWhat;
		EXPECT_NEAR(p->m_PhysVelocity.k[0], 0.0f, 1e-3f) << Case.m_pWhat;
		EXPECT_NEAR(p->m_PhysVelocity.k[1], 0.0f, 1e-3f) << Case.m_pWhat;
		if (Case.m_bRise)
		{
			EXPECT_GT(p->m_PhysVelocity.k[2], 0.0f) << Case.m_pWhat;
			EXPECT_GT(Pos(p).k[2], 4.0f) << Case.m_pWhat;
		}
		m_spW->m_lspObjects[size_t(p->m_iObject)] = nullptr;
	}
}

TEST_F(PhysMove, AnswersToHitsEndOrHandleTheMove)
{
	// A box at 0 running at 19 into a wall whose face is at x 20: four sub-steps of 4
	// units reach the wall, so a handled hit meets it again in the fifth.
	const struct
	{
		const char* m_pWhat;
		int m_AnswerEvent, m_Answer;
		mint m_MsgAnswer;
		int m_WallAnswer; // the wall's answer to event 3
		int m_DestroyOn;
		fp32 m_Elasticity;
		bool m_bResult;
		bool m_bKeepsSpeed; // the velocity is not taken away (no slide, no stop)
		size_t m_nMessages;
	} lCases[] = {
		{"hit answered 2", 2, 2, 0, 0, -1, 0.0f, true, true, 0},
		{"hit answered 1", 2, 1, 0, 0, -1, 0.0f, true, true, 2},
		{"message answered 2", -1, 0, 2, 0, -1, 0.0f, true, true, 1},
		{"message answered 1", -1, 0, 1, 0, -1, 0.0f, true, true, 2},
		{"the wall answers 2", -1, 0, 0, 2, -1, 0.0f, true, true, 0},
		{"bounce answered 2", 4, 2, 0, 0, -1, 0.5f, true, false, 1},
		{"gone at the acceleration", -1, 0, 0, 0, 0, 0.0f, false, false, 0},
		{"gone at the bounce", -1, 0, 0, 0, 4, 0.5f, false, false, 1},
	};
	for (const auto& Case : lCases)
	{
		CMover* pWall = Wall(CVec3Dfp32(30, 0, 0), CVec3Dfp32(10, 100, 100));
		pWall->m_AnswerEvent = 3;
		pWall->m_Answer = Case.m_WallAnswer;
		CMover* p = New(CVec3Dfp32(0, 0, 0), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4));
		p->m_AnswerEvent = Case.m_AnswerEvent;
		p->m_Answer = Case.m_Answer;
		p->m_MsgAnswer = Case.m_MsgAnswer;
		p->m_DestroyOnEvent = Case.m_DestroyOn;
		p->m_MoveParam[1] = Case.m_Elasticity;
		p->m_PhysVelocity = CVec3Dfp32(19, 0, 0);
		EXPECT_EQ(m_spW->Object_MovePhysical(p->m_iObject, 1.0f), Case.m_bResult) << Case.m_pWhat;
		EXPECT_LE(Pos(p).k[0], 16.0f) << Case.m_pWhat;
		if (Case.m_bKeepsSpeed)
		{
			EXPECT_EQ(p->m_PhysVelocity, CVec3Dfp32(19, 0, 0)) << Case.m_pWhat;
			EXPECT_GT(Pos(p).k[0], 15.5f) << Case.m_pWhat;
		}
		EXPECT_EQ(p->m_lMsgParam.size(), Case.m_nMessages) << Case.m_pWhat;
		if (Case.m_AnswerEvent == 4)
		{
			EXPECT_NEAR(p->m_PhysVelocity.k[0], -9.5f, 1e-3f) << Case.m_pWhat;
		}
		if (Case.m_DestroyOn != 0)
		{
			ASSERT_FALSE(pWall->m_lEvents.empty()) << Case.m_pWhat;
			EXPECT_EQ(pWall->m_lEvents[0], "3 " + std::to_string(p->m_iObject)) << Case.m_pWhat;
		}
		m_spW->m_lspObjects[size_t(p->m_iObject)] = nullptr;
		m_spW->m_lspObjects[size_t(pWall->m_iObject)] = nullptr;
	}
}

TEST_F(PhysMove, PushingAFreeOrAStuckCrate)
{
	const struct
	{
		const char* m_pWhat;
		bool m_bStuck; // a wall right behind the crate
		int m_PushAnswer;
		bool m_bCrateMoves;
		bool m_bPushFailed; // event 5
	} lCases[] = {
		{"free", false, 0, true, false},
		{"stuck", true, 0, false, true},
		{"push answered 2", false, 2, false, false},
	};
	for (const auto& Case : lCases)
	{
		CMover* pWall = Case.m_bStuck ? Wall(CVec3Dfp32(23.005f, 0, 0), CVec3Dfp32(10, 100, 100)) : nullptr;
		CMover* p = New(CVec3Dfp32(0, 0, 0), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4), OBJECT_PHYSFLAGS_PUSHER);
		CMover* pCrate = New(CVec3Dfp32(9, 0, 0), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4), OBJECT_PHYSFLAGS_PUSHABLE);
		p->m_AnswerEvent = 6;
		p->m_Answer = Case.m_PushAnswer;
		p->m_PhysVelocity = CVec3Dfp32(3, 0, 0);
		pCrate->m_PhysVelocity = CVec3Dfp32(0, 1, 0);
		EXPECT_TRUE(m_spW->Object_MovePhysical(p->m_iObject, 1.0f)) << Case.m_pWhat;
		const bool bFailed = std::find(p->m_lEvents.begin(), p->m_lEvents.end(), "5") != p->m_lEvents.end();
		EXPECT_EQ(bFailed, Case.m_bPushFailed) << Case.m_pWhat;
		EXPECT_EQ(Pos(pCrate).k[0] > 9.5f, Case.m_bCrateMoves) << Case.m_pWhat << " " << Pos(pCrate).k[0];
		// The crate keeps its own velocity; nobody ends inside anything.
		EXPECT_EQ(pCrate->m_PhysVelocity, CVec3Dfp32(0, 1, 0)) << Case.m_pWhat;
		EXPECT_FALSE(Inside(p)) << Case.m_pWhat;
		EXPECT_FALSE(Inside(pCrate)) << Case.m_pWhat;
		if (Case.m_bCrateMoves)
		{
			// The retry takes the pusher on behind the crate, almost the whole way.
			EXPECT_GT(Pos(p).k[0], 2.5f) << Case.m_pWhat;
			EXPECT_LT(Pos(p).k[0], Pos(pCrate).k[0] - 7.99f) << Case.m_pWhat;
		}
		for (CMover* q : {pWall, p, pCrate})
			if (q)
				m_spW->m_lspObjects[size_t(q->m_iObject)] = nullptr;
	}
}

TEST_F(PhysMove, StepsAreClimbedOnlyWhenLowEnough)
{
	const struct
	{
		fp32 m_StepTop;
		fp32 m_EndZ;
		fp32 m_Gained;
	} lCases[] = {
		{12.0f, 16.0f, 12.0f}, // within the step height 16: up and over
		{40.0f, 4.0f, 0.0f},   // too high: the climb is undone and the box stays below
	};
	for (const auto& Case : lCases)
	{
		CMover* pStep = Wall(CVec3Dfp32(30, 0, Case.m_StepTop * 0.5f), CVec3Dfp32(10, 50, Case.m_StepTop * 0.5f));
		CMover* p = New(CVec3Dfp32(0, 0, 4), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4), OBJECT_PHYSFLAGS_SLIDEABLE);
		p->m_MoveParam[2] = 16.0f;
		p->m_PhysVelocity = CVec3Dfp32(20, 0, 0);
		CWO_PhysMoveResult Res;
		ASSERT_TRUE(m_spW->Object_MovePhysical(p->m_iObject, 1.0f, &Res));
		EXPECT_NEAR(Pos(p).k[2], Case.m_EndZ, 0.2f) << Case.m_StepTop;
		EXPECT_NEAR(Res.m_StepGained, Case.m_Gained, 0.2f) << Case.m_StepTop;
		EXPECT_FALSE(Inside(p)) << Case.m_StepTop;
		m_spW->m_lspObjects[size_t(p->m_iObject)] = nullptr;
		m_spW->m_lspObjects[size_t(pStep->m_iObject)] = nullptr;
	}
}

TEST_F(PhysMove, MovesToATurnedTarget)
{
	// A quarter turn about z and a step: the physics turns objects with ROTATION, the
	// free rotation turns those with neither ROTATION nor OBJROTATION, OBJROTATION keeps
	// the orientation.
	CMat4Dfp32 Target;
	Target.Unit();
	Target.SetRow(0, CVec3Dfp32(0, 1, 0));
	Target.SetRow(1, CVec3Dfp32(-1, 0, 0));
	Target.SetRow(3, CVec3Dfp32(3, 2, 0));
	const struct
	{
		int m_Flags;
		bool m_bTurns;
	} lCases[] = {{0, true}, {OBJECT_PHYSFLAGS_ROTATION, true}, {OBJECT_PHYSFLAGS_OBJROTATION, false}};
	for (const auto& Case : lCases)
	{
		CMover* p = New(CVec3Dfp32(0, 0, 0), OBJECT_PRIMTYPE_SPHERE, CVec3Dfp32(4, 0, 0), Case.m_Flags);
		ASSERT_TRUE(m_spW->Object_MoveTo(p->m_iObject, Target)) << Case.m_Flags;
		ExpectNear(p->m_Pos.GetRow(3), CVec3Dfp32(3, 2, 0), 1e-4f, "position");
		for (int r = 0; r < 3; r++)
		{
			const CVec3Dfp32 Want = Case.m_bTurns ? Target.GetRow(r) : CVec3Dfp32(r == 0, r == 1, r == 2);
			ExpectNear(p->m_Pos.GetRow(r), Want, 1e-3f, ("row " + std::to_string(r) + " flags " + std::to_string(Case.m_Flags)).c_str());
		}
		m_spW->m_lspObjects[size_t(p->m_iObject)] = nullptr;
	}
}

TEST_F(PhysMove, MovingAChildToAWorldTarget)
{
	CMover* pParent = New(CVec3Dfp32(100, 0, 0), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4), 0, 0);
	CMover* p = New(CVec3Dfp32(0, 0, 0), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4));
	p->m_iObjectParent = uint16(pParent->m_iObject);
	p->m_PhysState.m_iExclude = uint16(pParent->m_iObject); // it stands inside its parent
	ASSERT_TRUE(m_spW->Object_SetPosition_2(p->m_iObject, At(0, 0, 0), false));
	ASSERT_TRUE(m_spW->Object_MoveTo_World(p->m_iObject, At(103, 2, 0)));
	ExpectNear(p->m_Pos.GetRow(3), CVec3Dfp32(3, 2, 0), 1e-4f, "local");
	ExpectNear(Pos(p), CVec3Dfp32(103, 2, 0), 1e-4f, "world");
	// A parent that is gone: refused, nothing moves.
	p->m_iObjectParent = 999;
	EXPECT_FALSE(m_spW->Object_MoveTo_World(p->m_iObject, At(0, 0, 0)));
	ExpectNear(p->m_Pos.GetRow(3), CVec3Dfp32(3, 2, 0), 0.0f, "kept");
}

TEST_F(PhysMove, APushWhoseRetryMeetsSomethingElseGoesOnToTheNextSubStep)
{
	// A low crate under a beam: the pusher (z -4..4) meets the crate first (1 unit on),
	// pushes it, and its retry meets the beam (2 units on), which the crate passes below.
	CMover* pBeam = Wall(CVec3Dfp32(18, 0, 6), CVec3Dfp32(12, 100, 3)); // x from 6, z from 3
	CMover* p = New(CVec3Dfp32(0, 0, 0), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4), OBJECT_PHYSFLAGS_PUSHER);
	CMover* pCrate = New(CVec3Dfp32(9, 0, -3), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 1), OBJECT_PHYSFLAGS_PUSHABLE);
	p->m_PhysVelocity = CVec3Dfp32(3, 0, 0);
	ASSERT_TRUE(m_spW->Object_MovePhysical(p->m_iObject, 1.0f));
	EXPECT_EQ(p->m_lEvents, (std::vector<std::string> {"0", "2", "6 " + std::to_string(pCrate->m_iObject), "2"}))
		<< "no failed push: the way was blocked by the beam";
	EXPECT_GT(Pos(pCrate).k[0], 10.5f);
	EXPECT_LE(Pos(p).k[0], 2.0f);
	EXPECT_GT(Pos(p).k[0], 1.9f);
	EXPECT_EQ(p->m_PhysVelocity, CVec3Dfp32(0, 0, 0)); // stopped at the beam
	EXPECT_EQ(pBeam->m_lEvents.size(), 1u);
	EXPECT_FALSE(Inside(p));
}

TEST_F(PhysMove, AnswersToAFailedPush)
{
	const struct
	{
		const char* m_pWhat;
		int m_Answer;
		bool m_bDestroy;
		bool m_bResult;
		CVec3Dfp32 m_Velocity;
	} lCases[] = {
		{"answered 0: stops", 0, false, true, CVec3Dfp32(0, 0, 0)},
		{"answered 2: finishes where it is", 2, false, true, CVec3Dfp32(3, 0, 0)},
		{"gone", 0, true, false, CVec3Dfp32(3, 0, 0)},
	};
	for (const auto& Case : lCases)
	{
		CMover* pWall = Wall(CVec3Dfp32(23.005f, 0, 0), CVec3Dfp32(10, 100, 100)); // right behind the crate
		CMover* p = New(CVec3Dfp32(0, 0, 0), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4), OBJECT_PHYSFLAGS_PUSHER);
		CMover* pCrate = New(CVec3Dfp32(9, 0, 0), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4), OBJECT_PHYSFLAGS_PUSHABLE);
		p->m_AnswerEvent = 5;
		p->m_Answer = Case.m_Answer;
		p->m_DestroyOnEvent = Case.m_bDestroy ? 5 : -1;
		p->m_PhysVelocity = CVec3Dfp32(3, 0, 0);
		EXPECT_EQ(m_spW->Object_MovePhysical(p->m_iObject, 1.0f), Case.m_bResult) << Case.m_pWhat;
		ASSERT_FALSE(p->m_lEvents.empty());
		EXPECT_EQ(p->m_lEvents.back(), "5") << Case.m_pWhat << ": nothing after the failed push";
		EXPECT_EQ(p->m_PhysVelocity, Case.m_Velocity) << Case.m_pWhat;
		EXPECT_LT(Pos(p).k[0], 1.0f) << Case.m_pWhat;
		for (CMover* q : {pWall, p, pCrate})
			m_spW->m_lspObjects[size_t(q->m_iObject)] = nullptr;
	}
}

TEST_F(PhysMove, ASubStepWithoutATimeSolutionStops)
{
	// A negative step size leaves the sub-step's equation without a real root (and makes
	// the teleport's length test pass, but the end lies inside the wall).
	Wall(CVec3Dfp32(30, 0, 0), CVec3Dfp32(10, 100, 100));
	CMover* p = New(CVec3Dfp32(0, 0, 0), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4), OBJECT_PHYSFLAGS_SLIDEABLE);
	p->m_PhysState.m_MoveSubdivisionSize = -1.0f;
	CWO_PhysMoveResult Res;
	Res.m_Flags = CWO_PhysMoveResult::FLAGS_ACCELMATRIX;
	Res.m_Accel.SetRow(3, CVec3Dfp32(60, 0, 0)); // 30 units in the time of 1
	EXPECT_TRUE(m_spW->Object_MovePhysical(p->m_iObject, 1.0f, &Res));
	EXPECT_TRUE(m_Con.Has("Slow: No time solution. 30.000000, dTime 1.000000, abort"));
	ExpectNear(Pos(p), CVec3Dfp32(0, 0, 0), 0.0f, "stays");
	EXPECT_EQ(p->m_PhysVelocity, CVec3Dfp32(0, 0, 0));
}

TEST_F(PhysMove, AMoverDestroyedByAReactionEndsTheMove)
{
	// A pusher at 0 running at 19 into a crate whose face is at x 20 (its own face at x
	// 5 after the first sub-steps): each reaction that destroys the mover ends the move
	// with false, and nothing is asked of it after.
	const struct
	{
		const char* m_pWhat;
		bool m_bByCrate;  // the crate's event 3 destroys the mover
		bool m_bByMessage; // the mover's collision message destroys it
		int m_DestroyOn;  // the mover's own event that destroys it
	} lCases[] = {
		{"by the hit object's event", true, false, -1},
		{"by the collision message", false, true, -1},
		{"by the push event", false, false, 6},
	};
	for (const auto& Case : lCases)
	{
		CMover* pCrate = New(CVec3Dfp32(24, 0, 0), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4), OBJECT_PHYSFLAGS_PUSHABLE);
		CMover* p = New(CVec3Dfp32(0, 0, 0), OBJECT_PRIMTYPE_BOX, CVec3Dfp32(4, 4, 4), OBJECT_PHYSFLAGS_PUSHER);
		pCrate->m_DestroyOtherOnEvent = Case.m_bByCrate ? 3 : -1;
		p->m_bDestroyOnMessage = Case.m_bByMessage;
		p->m_DestroyOnEvent = Case.m_DestroyOn;
		p->m_PhysVelocity = CVec3Dfp32(19, 0, 0);
		EXPECT_FALSE(m_spW->Object_MovePhysical(p->m_iObject, 1.0f)) << Case.m_pWhat;
		EXPECT_EQ(m_spW->Object_GetCD(p->m_iObject), nullptr) << Case.m_pWhat;
		const std::string Last = Case.m_DestroyOn == 6 ? "6 " + std::to_string(pCrate->m_iObject) : "2";
		ASSERT_FALSE(p->m_lEvents.empty()) << Case.m_pWhat;
		EXPECT_EQ(p->m_lEvents.back(), Case.m_bByCrate ? "0" : Last) << Case.m_pWhat;
		// The push event comes before the push: the crate is pushed all the same.
		EXPECT_EQ(Pos(pCrate).k[0] > 24.5f, Case.m_DestroyOn == 6) << Case.m_pWhat << " " << Pos(pCrate).k[0];
		m_spW->m_lspObjects[size_t(pCrate->m_iObject)] = nullptr;
	}
}
