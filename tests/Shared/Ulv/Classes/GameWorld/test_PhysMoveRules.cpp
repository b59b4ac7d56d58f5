// The contact rules of the physical mover on a world whose answers the test scripts:
// each single move of the object is taken or refused with a contact record the test
// gives, so the rules for contact planes, retries and climbs are driven one by one,
// whatever geometry would be needed to meet them.
#include "WObjTestSupport.h"

#include "XRCollisionInfo.h"

#include <cmath>
#include <deque>

using namespace NWorldTest;

namespace
{
// One scripted answer to a single move: taken, or refused with a contact on the plane
// of normal n at fraction m_Time (a record only when m_bRecord).
struct CAnswer
{
	bool m_bTake = true;
	CVec3Dfp32 m_N = CVec3Dfp32(0, 0, 0);
	fp32 m_Time = 0.01f;
	bool m_bRecord = true;
	int m_iObject = 0;
};
CAnswer Take() { return CAnswer(); }
CAnswer Refuse(const CVec3Dfp32& _n, fp32 _Time = 0.01f)
{
	CAnswer A;
	A.m_bTake = false;
	A.m_N = _n;
	A.m_Time = _Time;
	return A;
}
CAnswer RefuseWithoutRecord()
{
	CAnswer A = Refuse(CVec3Dfp32(0, 0, 0));
	A.m_bRecord = false;
	return A;
}

// A world that answers the object's single moves from the script while it lasts and
// takes every move after it; it notes each move's displacement.
class CScriptedWorld : public CTestWorldServer
{
public:
	std::deque<CAnswer> m_lScript;
	std::vector<CVec3Dfp32> m_lMoves;

	bool Phys_MovePosition_NoPCS(int, int _iObj, const CMat4Dfp32& _Origin, const CMat4Dfp32& _Dest,
		CCollisionInfo* _pInfo) override
	{
		CWObject_CoreData* pObj = Object_GetCD(_iObj);
		if (!pObj)
			return false;
		m_lMoves.push_back(_Dest.GetRow(3) - _Origin.GetRow(3));
		const CAnswer A = m_lScript.empty() ? Take() : m_lScript.front();
		if (!m_lScript.empty())
			m_lScript.pop_front();
		if (_pInfo)
			_pInfo->Clear();
		if (!A.m_bTake)
		{
			if (_pInfo && A.m_bRecord)
			{
				_pInfo->m_bIsValid = true;
				_pInfo->m_Plane.n = A.m_N;
				_pInfo->m_Time = A.m_Time;
				_pInfo->m_Distance = 0.0f;
				_pInfo->m_iObject = A.m_iObject;
			}
			return false;
		}
		pObj->m_Pos = _Dest;
		Phys_InsertPosition(_iObj, pObj);
		return true;
	}
};

class PhysMoveRules : public ::testing::Test
{
public:
	NTestSupport::CConsoleScope m_Con;
	TPtr<CScriptedWorld> m_spW = new CScriptedWorld;
	TPtr<CWObject> m_spObj;

	int New(const CVec3Dfp32& _Pos, int _PhysFlags = 0)
	{
		m_spObj = new CWObject;
		const int iObj = m_spW->Add(m_spObj);
		m_spObj->m_PhysState = CWO_PhysicsState(OBJECT_PRIMTYPE_BOX, _PhysFlags, 0, CVec3Dfp32(4, 4, 4),
			OBJECT_FLAGS_PHYSOBJECT, OBJECT_FLAGS_PHYSOBJECT, 0);
		m_spObj->m_PhysState.UpdateMoveSubdivisionSize();
		EXPECT_TRUE(m_spW->Object_SetPosition_2(iObj, At(_Pos.k[0], _Pos.k[1], _Pos.k[2]), false));
		m_spW->m_lMoves.clear();
		return iObj;
	}
	CVec3Dfp32 Pos() const { return m_spObj->m_LinkedPos.GetRow(3); }
};

CVec3Dfp32 Unit(fp32 _x, fp32 _y, fp32 _z)
{
	CVec3Dfp32 v(_x, _y, _z);
	v.Normalize();
	return v;
}

void ExpectNear(const CVec3Dfp32& _a, const CVec3Dfp32& _b, fp32 _Tol, const std::string& _What)
{
	for (int k = 0; k < 3; k++)
		EXPECT_NEAR(_a.k[k], _b.k[k], _Tol) << _What << ", axis " << k;
}

void ExpectMoves(const std::vector<CVec3Dfp32>& _lGot, const std::vector<CVec3Dfp32>& _lWant, const std::string& _What)
{
	ASSERT_EQ(_lGot.size(), _lWant.size()) << _What;
	for (size_t i = 0; i < _lWant.size(); i++)
		ExpectNear(_lGot[i], _lWant[i], 1e-3f, _What + ", move " + std::to_string(i));
}
} // namespace

// A short move whose partial move is refused as well steps out along the contact normal
// by one unit, counts the attempt and tries the whole displacement again.
TEST_F(PhysMoveRules, AShortMoveThatCannotMakeItsPartStepsOutAndTriesAgain)
{
	const CVec3Dfp32 d(10, 0, 0), n(-1, 0, 0);
	const struct
	{
		int m_nExtra;
		fp32 m_Fraction;
		std::vector<CVec3Dfp32> m_lMoves;
		CVec3Dfp32 m_End;
	} lCases[] = {
		// The second try goes the whole way.
		{1, 1.0f, {d, d * 0.49f, n, d}, CVec3Dfp32(-1 + 10, 0, 0)},
		// No attempt left after stepping out: nothing of the displacement was made.
		{0, 0.0f, {d, d * 0.49f, n}, CVec3Dfp32(-1, 0, 0)},
	};
	for (const bool bPCS : {false, true})
		for (const auto& Case : lCases)
		{
			const std::string What = std::string(bPCS ? "set" : "direct") + ", extra " + std::to_string(Case.m_nExtra);
			const int iObj = New(CVec3Dfp32(0, 0, 0));
			m_spW->m_lScript = {Refuse(n, 0.5f), RefuseWithoutRecord()};
			const fp32 f = bPCS ? m_spW->Object_ShortDeltaMove_PCS(-1, iObj, d, Case.m_nExtra)
								: m_spW->Object_ShortDeltaMove_NoPCS(-1, iObj, d, Case.m_nExtra);
			EXPECT_FLOAT_EQ(f, Case.m_Fraction) << What;
			ExpectMoves(m_spW->m_lMoves, Case.m_lMoves, What);
			ExpectNear(Pos(), Case.m_End, 1e-4f, What);
		}
}

// The contact planes of one short move: a second plane parallel to the first takes its
// place (and the displacement slides along it), so the next one is a second plane again;
// two planes that meet leave the displacement along their edge, and a third stops.
TEST_F(PhysMoveRules, ShortMovesKeepAtMostTwoContactPlanes)
{
	const CVec3Dfp32 d(10, 10, 5);
	const fp32 F1 = 0.49f, F2 = F1 + 0.49f * (1 - F1), F3 = F2 + 0.49f * (1 - F2);
	const struct
	{
		const char* m_pWhat;
		std::vector<CAnswer> m_lScript;
		fp32 m_Fraction;
		std::vector<CVec3Dfp32> m_lMoves; // each try and its partial move
	} lCases[] = {
		{"a parallel second plane replaces the first",
			{Refuse(CVec3Dfp32(-1, 0, 0), 0.5f), Take(), Refuse(CVec3Dfp32(1, 0, 0), 0.5f), Take(),
				Refuse(CVec3Dfp32(0, 0, 1), 0.5f), Take()},
			1.0f,
			{d, d * F1, CVec3Dfp32(0, 10, 5), CVec3Dfp32(0, 10, 5) * 0.49f, CVec3Dfp32(0, 10, 5),
				CVec3Dfp32(0, 10, 5) * 0.49f, CVec3Dfp32(0, 10, 0)}},
		{"a third plane stops",
			{Refuse(CVec3Dfp32(-1, 0, 0), 0.5f), Take(), Refuse(CVec3Dfp32(0, -1, 0), 0.5f), Take(),
				Refuse(CVec3Dfp32(0, 0, -1), 0.5f), Take()},
			F3,
			{d, d * F1, CVec3Dfp32(0, 10, 5), CVec3Dfp32(0, 10, 5) * 0.49f, CVec3Dfp32(0, 0, 5),
				CVec3Dfp32(0, 0, 5) * 0.49f}},
	};
	for (const auto& Case : lCases)
	{
		const int iObj = New(CVec3Dfp32(0, 0, 0));
		m_spW->m_lScript.assign(Case.m_lScript.begin(), Case.m_lScript.end());
		EXPECT_NEAR(m_spW->Object_ShortDeltaMove_NoPCS(-1, iObj, d, 5), Case.m_Fraction, 1e-5f) << Case.m_pWhat;
		ExpectMoves(m_spW->m_lMoves, Case.m_lMoves, Case.m_pWhat);
	}
}

// The contact planes of a physical move, met at the start of each sub-step (so none is
// forgotten): a plane nearly parallel to the one before replaces it; a third plane
// parallel to the first drops the first; a fourth plane clears the list after a short
// move out along its normal.
TEST_F(PhysMoveRules, PhysicalMovesSlideAlongAtMostThreePlanes)
{
	const CVec3Dfp32 x(-1, 0, 0), y(0, -1, 0), Up(0, 0, 1);
	const CVec3Dfp32 Slant = Unit(-1, 0, -1);
	const struct
	{
		const char* m_pWhat;
		CVec3Dfp32 m_Velocity;
		std::vector<CVec3Dfp32> m_lNormals;
		CVec3Dfp32 m_EndVelocity;
		bool m_bShortMove; // the move out by a hundredth of the fourth normal
	} lCases[] = {
		// Not an edge: the velocity only loses its part along the planes.
		{"nearly parallel planes", CVec3Dfp32(8, 8, 0), {x, Unit(-1, 0.00005f, 0)}, CVec3Dfp32(0, 8, 0), false},
		// After x and y only z is left; the slant turns it along the y-slant edge; the
		// fourth plane starts a new list, of one plane.
		{"a fourth plane", CVec3Dfp32(8, 8, 8), {x, y, Slant, Up}, CVec3Dfp32(-4, 0, 0), true},
		// x again drops the first x: the pair y, x leaves z; the list then holds three,
		// whose newest pair x, up leaves nothing.
		{"a third plane parallel to the first", CVec3Dfp32(8, 8, 8), {x, y, x, Up}, CVec3Dfp32(0, 0, 0), false},
	};
	for (const auto& Case : lCases)
	{
		const int iObj = New(CVec3Dfp32(0, 0, 0), OBJECT_PHYSFLAGS_SLIDEABLE);
		ASSERT_EQ(m_spObj->m_PhysState.m_MoveSubdivisionSize, 4.0f);
		m_spObj->m_PhysVelocity = Case.m_Velocity;
		for (const CVec3Dfp32& n : Case.m_lNormals)
			m_spW->m_lScript.push_back(Refuse(n));
		CWO_PhysMoveResult Res;
		Res.m_Flags = CWO_PhysMoveResult::FLAGS_ACCELMATRIX; // no acceleration
		ASSERT_TRUE(m_spW->Object_MovePhysical(iObj, 1.0f, &Res)) << Case.m_pWhat;
		ExpectNear(m_spObj->m_PhysVelocity, Case.m_EndVelocity, 1e-3f, Case.m_pWhat);
		// One try for each plane (no single move: the way is past the step size), then
		// the short move out, if any.
		const std::vector<CVec3Dfp32>& l = m_spW->m_lMoves;
		const bool bShort = l.size() > 4 && (l[4] - Up * 0.01f).Length() < 1e-5f;
		EXPECT_EQ(bShort, Case.m_bShortMove) << Case.m_pWhat;
	}
}

// A climb whose step forward is blocked stands when a known upright contact plane lets
// the object move sideways along it, in either direction.
TEST_F(PhysMoveRules, AClimbStandsWhenItCanSlideAlongAKnownWall)
{
	const CVec3Dfp32 x(-1, 0, 0), y(0, -1, 0);
	const int iObj = New(CVec3Dfp32(0, 0, 0), OBJECT_PHYSFLAGS_SLIDEABLE);
	m_spObj->m_MoveParam[2] = 16.0f;
	m_spObj->m_PhysVelocity = CVec3Dfp32(8, 8, 0);
	m_spW->m_lScript = {
		Refuse(x), // sub-step 1 (no single move: 11.3 units is past the step size 4): the x wall
		Take(),    // up by the step height
		Refuse(x), // forward: still the x wall, no plane known yet: undone
		Refuse(y), // sub-step 2: the y wall, the x wall known
		Take(),    // up
		Refuse(y), // forward (along y now): the y wall
		Refuse(y), // along the x wall, one way
		Take(),    // and the other: the climb stands
	};
	CWO_PhysMoveResult Res;
	Res.m_Flags = CWO_PhysMoveResult::FLAGS_ACCELMATRIX;
	ASSERT_TRUE(m_spW->Object_MovePhysical(iObj, 1.0f, &Res));
	const std::vector<CVec3Dfp32>& l = m_spW->m_lMoves;
	ASSERT_GE(l.size(), 10u);
	ExpectNear(l[1], CVec3Dfp32(0, 0, 16), 1e-4f, "up");
	ExpectNear(l[2], Unit(1, 1, 0) * 0.1f, 1e-4f, "forward");
	ExpectNear(l[5], CVec3Dfp32(0, 0.1f, 0), 1e-4f, "forward along the x wall");
	ExpectNear(l[6], CVec3Dfp32(0, 0.1f, 0), 1e-4f, "one way along the x wall");
	ExpectNear(l[7], CVec3Dfp32(0, -0.1f, 0), 1e-4f, "the other way");
	ExpectNear(l[8], CVec3Dfp32(0, 4, 0), 1e-4f, "the next sub-step, from where the climb left it");
	// The climb stood: the move ends with the step down.
	ExpectNear(l.back(), CVec3Dfp32(0, 0, -16), 1e-4f, "down at the end");
	EXPECT_EQ(Res.m_StepGained, 0.0f); // the whole way down again
}
