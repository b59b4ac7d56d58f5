// The AI controller's stateless helpers: headings, elevations, facing, distances and
// angle arithmetic; the facing queries with the own-heading cache; the points of an
// object; melee reach, skill, hit and health rolls.
#include "AITestSupport.h"

#include "Wrpg/WRPGInventory.h"

#include <cmath>

using namespace NAITest;

namespace
{
// Headings and elevations are fractions of a full turn, so this tolerance is 0.00001 of a turn, or
// 0.0036 degrees.
constexpr fp32 EPS = 1.0e-5f;

// Compares axis by axis, so a failure names the wrong component as well as the case in _pWhat. The
// tolerance is in world units and therefore wider than EPS.
void ExpectPos(const CVec3Dfp32& _Got, fp32 _x, fp32 _y, fp32 _z, const char* _pWhat)
{
	EXPECT_NEAR(_Got.x, _x, 1.0e-4f) << _pWhat;
	EXPECT_NEAR(_Got.y, _y, 1.0e-4f) << _pWhat;
	EXPECT_NEAR(_Got.z, _z, 1.0e-4f) << _pWhat;
}

// Adds nothing to AIWorld, which supplies the world, m_pChar and m_spAI; it only gives these tests
// a suite name of their own.
class AIHelperWorld : public AIWorld
{
};
} // namespace

TEST(AIGeometry, HeadingToPositionWrapsWithALimit)
{
	const CVec3Dfp32 o(5.0f, 5.0f, 0.0f);
	struct SCase
	{
		// m_Ref is subtracted from the heading before the wrap, and the wrap brings the result
		// into [m_Limit - 1, m_Limit]. With direction (0, 1), limit 0.5 and reference 0.4: -0.25 -
		// 0.4 = -0.65, plus one turn is 0.35. The reference 3.25 shows that several turns are
		// taken off too: 0.25 - 3.25 = -3 becomes 0.
		fp32 m_dx, m_dy, m_Limit, m_Ref, m_Expected;
	};
	// A heading h points along (cos 2 pi h, -sin 2 pi h).
	const SCase lCases[] = {
		{1, 0, 0.5f, 0, 0.0f},
		{0, -1, 0.5f, 0, 0.25f},
		{0, 1, 0.5f, 0, -0.25f},
		{-1, 0, 0.5f, 0, 0.5f},
		{1, -1, 0.5f, 0, 0.125f},
		{-1, 1, 0.5f, 0, -0.375f},
		{1, 0, 0.5f, 0.25f, -0.25f},
		{0, 1, 0.5f, 0.4f, 0.35f},
		{0, -1, 0.5f, -0.75f, 0.0f},
		{0, -1, 0.5f, 3.25f, 0.0f},
		// Limit 1: a plain fraction in [0, 1].
		{0, 1, 1.0f, 0, 0.75f},
		{1, -1, 1.0f, 0.25f, 0.875f},
		// Limit 0: into [-1, 0].
		{0, -1, 0.0f, 0, -0.75f},
	};
	for (const SCase& c : lCases)
	{
		// The factor 7 and the height of 3 must not matter, since a heading depends only on the
		// direction in the xy plane. The origin away from zero shows that the offset is used and
		// not the target's own coordinates.
		const fp32 h = CAI_Core::HeadingToPosition(o, o + CVec3Dfp32(c.m_dx * 7.0f, c.m_dy * 7.0f, 3.0f), c.m_Limit, c.m_Ref);
		EXPECT_NEAR(h, c.m_Expected, EPS) << c.m_dx << "," << c.m_dy << " limit " << c.m_Limit << " ref " << c.m_Ref;
		// Both ends are allowed: direction (-1, 0) with limit 0.5 gives exactly the upper end.
		EXPECT_GE(h, c.m_Limit - 1.0f - EPS);
		EXPECT_LE(h, c.m_Limit + EPS);
	}
}

TEST(AIGeometry, HeadingToPositionRawPointsTheWay)
{
	const CVec3Dfp32 o(0.0f, 0.0f, 0.0f);
	const fp64 Pi2 = 6.283185307179586;
	for (int i = 0; i < 16; i++)
	{
		// The added 0.1 radians keep all sixteen directions off the axes and diagonals, which the
		// table of the test above already covers.
		const fp64 a = Pi2 * i / 16.0 + 0.1;
		const CVec3Dfp32 To(fp32(std::cos(a) * 50.0), fp32(std::sin(a) * 50.0), 0.0f);
		const fp32 h = CAI_Core::HeadingToPosition(o, To);
		// Without a limit the result may differ from the expected angle by whole turns, so the
		// test compares cosine and sine, which are blind to that. The sine is negated because
		// positive headings turn toward -y.
		EXPECT_NEAR(std::cos(Pi2 * h), std::cos(a), 1.0e-4) << i;
		EXPECT_NEAR(-std::sin(Pi2 * h), std::sin(a), 1.0e-4) << i;
		// Minus a reference: the same direction turned back by it.
		const fp32 r = CAI_Core::HeadingToPosition(o, To, FLT_MAX, 0.3f);
		// FLT_MAX as limit switches the wrap off, so the result is the bare difference, wherever
		// it falls.
		EXPECT_NEAR(r, h - 0.3f, EPS) << i;
	}
}

TEST(AIGeometry, ElevationToPosition)
{
	const CVec3Dfp32 o(1.0f, 2.0f, 3.0f);
	struct SCase
	{
		CVec3Dfp32 m_d;
		fp32 m_Limit, m_Expected;
	};
	// Elevation is a fraction of a turn, up positive. A target at negative x reads past the
	// quarter turn: (-4, 0, 4) gives 0.375, where (4, 0, 4) gives 0.125. The limit wraps as it
	// does for headings, so 0.625 with limit 0.5 becomes -0.375. A zero offset has no direction
	// and must give 0 with either limit.
	const SCase lCases[] = {
		{CVec3Dfp32(4, 0, 4), FLT_MAX, 0.125f},
		{CVec3Dfp32(4, 0, -4), FLT_MAX, -0.125f},
		{CVec3Dfp32(-4, 0, 4), FLT_MAX, 0.375f},
		{CVec3Dfp32(0, 5, 0), FLT_MAX, 0.0f},
		{CVec3Dfp32(0, 0, 9), FLT_MAX, 0.25f},
		{CVec3Dfp32(-4, 0, -4), FLT_MAX, 0.625f},
		{CVec3Dfp32(-4, 0, -4), 0.5f, -0.375f},
		{CVec3Dfp32(0, 0, 0), 0.5f, 0.0f},
		{CVec3Dfp32(0, 0, 0), FLT_MAX, 0.0f},
	};
	for (const SCase& c : lCases)
		EXPECT_NEAR(CAI_Core::ElevationToPosition(o, o + c.m_d, c.m_Limit), c.m_Expected, EPS)
			<< c.m_d.x << "," << c.m_d.y << "," << c.m_d.z;
	// The reference is taken off here as well: 0.125 - 0.25 = -0.125, already within the limit.
	EXPECT_NEAR(CAI_Core::ElevationToPosition(o, o + CVec3Dfp32(4, 0, 4), 0.5f, 0.25f), -0.125f, EPS);
}

TEST(AIGeometry, DistancesAndAngles)
{
	// The points are 3 and 4 apart in the plane, hence 5, and 120 apart in height, which the 2D
	// distances must ignore.
	const CVec3Dfp32 a(1.0f, 2.0f, -50.0f), b(4.0f, 6.0f, 70.0f);
	EXPECT_FLOAT_EQ(CAI_Core::Distance2D(a, b), 5.0f);
	EXPECT_FLOAT_EQ(CAI_Core::SqrDistance2D(a, b), 25.0f);
	EXPECT_FLOAT_EQ(CAI_Core::Distance2D(a, a), 0.0f);

	// First minus second, signed, by the shorter way round: 0.9 - 0.1 = 0.8 becomes -0.2. Exactly
	// half a turn comes out as +0.5 and not -0.5.
	const std::pair<std::pair<fp32, fp32>, fp32> lDifferences[] = {
		{{0.1f, 0.3f}, -0.2f}, {{0.9f, 0.1f}, -0.2f}, {{0.1f, 0.9f}, 0.2f}, {{2.25f, 0.0f}, 0.25f},
		{{0.75f, 0.0f}, -0.25f}, {{-0.6f, 0.0f}, 0.4f}, {{0.3f, 0.3f}, 0.0f}, {{0.5f, 0.0f}, 0.5f}};
	for (const auto& c : lDifferences)
		EXPECT_NEAR(CAI_Core::AngleDifference(c.first.first, c.first.second), c.second, EPS)
			<< c.first.first << " - " << c.first.second;

	// The unsigned counterpart: the distance to the nearest whole turn of the difference. For -1.8
	// that turn is -2, which leaves 0.2.
	const std::pair<std::pair<fp32, fp32>, fp32> lDistances[] = {{{0.1f, 0.3f}, 0.2f}, {{0.9f, 0.1f}, 0.2f},
		{{0.1f, 0.9f}, 0.2f}, {{3.3f, 0.0f}, 0.3f}, {{0.7f, 0.0f}, 0.3f}, {{-0.25f, 0.25f}, 0.5f},
		{{0.0f, 1.0f}, 0.0f}, {{-1.8f, 0.0f}, 0.2f}};
	for (const auto& c : lDistances)
	{
		const fp32 d = CAI_Core::AngleDistance(c.first.first, c.first.second);
		EXPECT_NEAR(d, c.second, EPS) << c.first.first << " to " << c.first.second;
		// These bounds have no tolerance: rounding must not push a distance below 0 or above half
		// a turn.
		EXPECT_GE(d, 0.0f);
		EXPECT_LE(d, 0.5f);
	}
}

TEST_F(AIHelperWorld, FacingDot)
{
	m_pChar->Place(CVec3Dfp32(10.0f, 10.0f, 0.0f), 0.0f);
	// The result is the cosine between the facing, here +x, and the direction to the point,
	// whatever the distance: (10, 40) lies 30 units to the side and gives 0, (13, 13) lies 45
	// degrees off. The last case is the character's own position, which has no direction and must
	// give 0 instead of a division by zero.
	const std::pair<std::pair<fp32, fp32>, fp32> lCases[] = {{{15, 10}, 1.0f}, {{10, 40}, 0.0f},
		{{-3, 10}, -1.0f}, {{13, 13}, 0.70710678f}, {{10, 10}, 0.0f}};
	for (const auto& c : lCases)
		EXPECT_NEAR(CAI_Core::FacingDot(m_pChar, c.first.first, c.first.second), c.second, 1.0e-5f)
			<< c.first.first << "," << c.first.second;
	// Facing heading 0.25 points along -y.
	m_pChar->Place(CVec3Dfp32(10.0f, 10.0f, 0.0f), 0.25f);
	EXPECT_NEAR(CAI_Core::FacingDot(m_pChar, 10.0f, 0.0f), 1.0f, 1.0e-5f);
	// A null object gives 0 as well, so a caller can't tell it from a point exactly to the side.
	EXPECT_EQ(CAI_Core::FacingDot(nullptr, 1.0f, 1.0f), 0.0f);
}

TEST_F(AIHelperWorld, FacingDotToTakesTheMatrixTranslation)
{
	m_pChar->Place(CVec3Dfp32(10.0f, 10.0f, 0.0f), 0.0f);
	CMat4Dfp32 Mat;
	Mat.Unit();
	// Rotation rows of the record are not read, only its translation.
	Mat.k[0][0] = 0.0f;
	Mat.k[0][1] = 1.0f;
	const std::pair<CVec3Dfp32, fp32> lCases[] = {{CVec3Dfp32(40, 10, 99), 1.0f}, {CVec3Dfp32(10, -5, 0), 0.0f},
		{CVec3Dfp32(0, 10, 0), -1.0f}, {CVec3Dfp32(12, 12, 0), 0.70710678f}};
	for (const auto& c : lCases)
	{
		// Row 3 holds the translation. The height 99 of the first case must not lower the result
		// from 1, as only x and y count.
		Mat.k[3][0] = c.first.x;
		Mat.k[3][1] = c.first.y;
		Mat.k[3][2] = c.first.z;
		EXPECT_NEAR(CAI_Core::FacingDotTo(m_pChar, &Mat), c.second, 1.0e-5f) << c.first.x << "," << c.first.y;
	}
	EXPECT_EQ(CAI_Core::FacingDotTo(nullptr, &Mat), 0.0f);
	EXPECT_EQ(CAI_Core::FacingDotTo(m_pChar, nullptr), 0.0f);
}

TEST(AIDebugItemName, AppendsTheNameOfAnItemOnly)
{
	TPtr<CRPG_Object_Inventory> spInv = new CRPG_Object_Inventory;
	TPtr<CRPG_Object_Item> spSword = new CRPG_Object_Item, spBow = new CRPG_Object_Item;
	spSword->m_Name = "sword";
	spBow->m_Name = "bow";
	// Items are indexed in the order they are added: the sword is 0, the bow 1.
	spInv->AddItem(nullptr, spSword);
	spInv->AddItem(nullptr, spBow);
	TList_Vector<CStr> lTexts;
	lTexts.Add(CStr("first"));
	// Asked in reverse order, so the list shows that names are appended call by call behind the
	// existing text.
	CAI_Core::DebugItemName(lTexts, spInv, 1);
	CAI_Core::DebugItemName(lTexts, spInv, 0);
	// Nothing for an index without item, a null inventory, or an object that is no
	// inventory.
	CAI_Core::DebugItemName(lTexts, spInv, 2);
	CAI_Core::DebugItemName(lTexts, spInv, -1);
	CAI_Core::DebugItemName(lTexts, nullptr, 0);
	CAI_Core::DebugItemName(lTexts, spSword, 0);
	// The entry that was there plus two names. An assertion, because the lines below index the
	// list up to 2.
	ASSERT_EQ(lTexts.Len(), 3);
	EXPECT_STREQ(lTexts[0].Str(), "first");
	EXPECT_STREQ(lTexts[1].Str(), "bow:");
	EXPECT_STREQ(lTexts[2].Str(), "sword:");
}

TEST_F(AIHelperWorld, ObjectAnglesAndHeadings)
{
	// The two helpers treat null differently: the angles give the no-position value, while the
	// heading gives 0, which is also a valid heading.
	EXPECT_TRUE(IsNoPos(CAI_Core::GetObjectAngles(nullptr)));
	EXPECT_EQ(CAI_Core::GetHeading(nullptr), 0.0f);

	m_pChar->Place(CVec3Dfp32(0, 0, 0), 0.25f);
	// The angles come back as x = 0, y = pitch and z = heading, the last two in turns.
	const CVec3Dfp32 Angles = CAI_Core::GetObjectAngles(m_pChar);
	EXPECT_EQ(Angles.x, 0.0f);
	EXPECT_NEAR(Angles.y, 0.0f, EPS);
	EXPECT_NEAR(Angles.z, 0.25f, EPS);
	EXPECT_NEAR(CAI_Core::GetHeading(m_pChar), 0.25f, EPS);

	// Pitch from the forward axis: up is positive, down negative.
	CMat4Dfp32 Mat = m_pChar->m_LinkedPos;
	const fp32 s = 0.70710678f;
	// Row 0 is the forward axis. Equal parts forward and up mean 45 degrees, or 0.125 of a turn; s
	// is the square root of one half, which keeps the row at unit length.
	Mat.SetRow(0, CVec3Dfp32(s, 0.0f, s));
	m_pChar->m_LinkedPos = Mat;
	EXPECT_NEAR(CAI_Core::GetObjectAngles(m_pChar).y, 0.125f, EPS);
	Mat.SetRow(0, CVec3Dfp32(0.0f, s, -s));
	m_pChar->m_LinkedPos = Mat;
	const CVec3Dfp32 Down = CAI_Core::GetObjectAngles(m_pChar);
	EXPECT_NEAR(Down.y, -0.125f, EPS);
	// The horizontal part points along +y, heading -0.25, and is reported here as the same
	// direction in positive form, 0.75.
	EXPECT_NEAR(Down.z, 0.75f, EPS);
}

TEST_F(AIHelperWorld, OwnHeadingIsCachedForARefresh)
{
	CAI_Core& Ai = *m_spAI;
	m_pChar->Place(CVec3Dfp32(0, 0, 0), 0.375f);
	// -1 marks the cache as empty, so the next GetOwnHeading reads the character again and stores
	// the result.
	Ai.m_fOwnHeading = -1.0f;
	EXPECT_NEAR(Ai.GetOwnHeading(), 0.375f, EPS);
	// The character turns: the cache holds until the next refresh clears it.
	m_pChar->Place(CVec3Dfp32(0, 0, 0), 0.125f);
	EXPECT_NEAR(Ai.GetOwnHeading(), 0.375f, EPS);
	Ai.m_fOwnHeading = -1.0f;
	EXPECT_NEAR(Ai.GetOwnHeading(), 0.125f, EPS);

	// Without a character: 0, and 0 is what stays cached.
	CAI_Core Loose;
	// A new core starts with the cache empty.
	EXPECT_EQ(Loose.m_fOwnHeading, -1.0f);
	EXPECT_EQ(Loose.GetOwnHeading(), 0.0f);
	EXPECT_EQ(Loose.m_fOwnHeading, 0.0f);
	Loose.Init(m_pChar, S());
	Loose.m_fOwnHeading = 0.0f; // still within the refresh
	// The character faces 0.125, so this 0 can only come from the cache. Emptiness must therefore
	// be tested against -1: a test for 0 would treat a character with heading 0 as never cached.
	EXPECT_EQ(Loose.GetOwnHeading(), 0.0f);
}

TEST_F(AIHelperWorld, PointsOfAnObject)
{
	CAI_Core& Ai = *m_spAI;
	CTestAIChar* pOther = NewChar();
	// The last two arguments are half the width and the height: the box is 24 by 24 by 64 and
	// stands on z = 0, so its centre is at 32.
	pOther->Place(CVec3Dfp32(10.0f, 20.0f, 0.0f), 0.0f, 12.0f, 64.0f);

	ExpectPos(CAI_Core::GetBoxCenter(pOther), 10, 20, 32, "box centre");
	ExpectPos(CAI_Core::GetBoxSize(pOther), 24, 24, 64, "box size");
	// The chest lies at 0.6 of the height: 0.6 x 64 = 38.4.
	ExpectPos(CAI_Core::GetChestPoint(pOther), 10, 20, 38.4f, "chest");
	// Until a position is reported the fallbacks differ: the vulnerable point is the object's
	// position at the feet, the aim point the box centre.
	ExpectPos(CAI_Core::GetVulnerablePoint(pOther), 10, 20, 0, "vulnerable: world position");
	ExpectPos(CAI_Core::GetAimPoint(pOther), 10, 20, 32, "aim: box centre");
	ExpectPos(Ai.GetFocusPoint(pOther), 10, 20, 32, "focus: box centre");

	// Reported positions.
	pOther->m_AimPos = CVec3Dfp32(10.0f, 20.0f, 56.0f);
	pOther->m_VulnerablePos = CVec3Dfp32(10.0f, 20.0f, 50.0f);
	ExpectPos(CAI_Core::GetAimPoint(pOther), 10, 20, 56, "aim: reported");
	ExpectPos(CAI_Core::GetVulnerablePoint(pOther), 10, 20, 50, "vulnerable: reported");
	// The focus point takes the aim position only from an object that says it has one.
	ExpectPos(Ai.GetFocusPoint(pOther), 10, 20, 32, "focus without 0x1047");
	pOther->m_bHasAimPos = true;
	ExpectPos(Ai.GetFocusPoint(pOther), 10, 20, 56, "focus with 0x1047");

	// Where the AI believes the agent is moves the point along.
	ExpectPos(CAI_Core::GetAgentChestPoint(pOther, CVec3Dfp32(13.0f, 24.0f, 1.0f)), 13, 24, 39.4f, "agent chest");
	// The point is shifted by the believed position minus the real one, (3, 4, 1), so the reported
	// 56 becomes 57.
	ExpectPos(Ai.GetAgentFocusPoint(pOther, CVec3Dfp32(13.0f, 24.0f, 1.0f)), 13, 24, 57, "agent focus");
	// An unknown believed position must stay unknown and not be used as an offset.
	EXPECT_TRUE(IsNoPos(CAI_Core::GetAgentChestPoint(pOther, NOPOS)));
	EXPECT_TRUE(IsNoPos(Ai.GetAgentFocusPoint(pOther, NOPOS)));

	// A box without extent: the object's position.
	CWObject* pFlat = new CWObject;
	S()->Add(pFlat);
	CMat4Dfp32 Mat;
	Mat.Unit();
	Mat.SetRow(3, CVec3Dfp32(7.0f, 8.0f, 9.0f));
	pFlat->m_LinkedPos = Mat;
	// The empty box is placed away from the object's position (7, 8, 9), so the result shows which
	// of the two was used.
	pFlat->m_PhysAbsBoundBox.m_Min = CVec3Dfp32(1.0f, 1.0f, 1.0f);
	pFlat->m_PhysAbsBoundBox.m_Max = CVec3Dfp32(1.0f, 1.0f, 1.0f);
	ExpectPos(CAI_Core::GetAimPoint(pFlat), 7, 8, 9, "aim of a flat box");
	ExpectPos(Ai.GetFocusPoint(pFlat), 7, 8, 9, "focus of a flat box");

	// The own character's aim point.
	m_pChar->Place(CVec3Dfp32(0.0f, 0.0f, 0.0f), 0.0f, 12.0f, 64.0f);
	ExpectPos(Ai.GetAimPosition(), 0, 0, 32, "own aim: box centre");
	m_pChar->m_AimPos = CVec3Dfp32(0.0f, 0.0f, 60.0f);
	ExpectPos(Ai.GetAimPosition(), 0, 0, 60, "own aim: reported");
	CAI_Core Loose;
	EXPECT_TRUE(IsNoPos(Loose.GetAimPosition()));

	// No object: no position.
	EXPECT_TRUE(IsNoPos(CAI_Core::GetBoxCenter(nullptr)));
	// The size is the exception: a null object gives a zero vector, not the no-position value.
	ExpectPos(CAI_Core::GetBoxSize(nullptr), 0, 0, 0, "size of nothing");
	EXPECT_TRUE(IsNoPos(CAI_Core::GetChestPoint(nullptr)));
	EXPECT_TRUE(IsNoPos(CAI_Core::GetAimPoint(nullptr)));
	EXPECT_TRUE(IsNoPos(Ai.GetFocusPoint(nullptr)));
	EXPECT_TRUE(IsNoPos(CAI_Core::GetVulnerablePoint(nullptr)));
	EXPECT_TRUE(IsNoPos(CAI_Core::GetAgentChestPoint(nullptr, CVec3Dfp32(0, 0, 0))));
	EXPECT_TRUE(IsNoPos(Ai.GetAgentFocusPoint(nullptr, CVec3Dfp32(0, 0, 0))));
}

TEST_F(AIHelperWorld, PointInBox)
{
	CTestAIChar* pOther = NewChar();
	pOther->Place(CVec3Dfp32(0.0f, 0.0f, 0.0f), 0.0f, 10.0f, 50.0f);
	// The faces belong to the box, as two opposite corners show, and 0.01 beyond a face is already
	// outside.
	const std::pair<CVec3Dfp32, bool> lCases[] = {{CVec3Dfp32(0, 0, 25), true}, {CVec3Dfp32(10, -10, 0), true},
		{CVec3Dfp32(-10, 10, 50), true}, {CVec3Dfp32(10.01f, 0, 25), false}, {CVec3Dfp32(0, -10.01f, 25), false},
		{CVec3Dfp32(0, 0, 50.01f), false}, {CVec3Dfp32(0, 0, -0.01f), false}};
	for (const auto& c : lCases)
		EXPECT_EQ(CAI_Core::IsPointInBox(pOther, c.first), c.second) << c.first.x << "," << c.first.y << "," << c.first.z;
	EXPECT_FALSE(CAI_Core::IsPointInBox(nullptr, CVec3Dfp32(0, 0, 0)));
}

TEST_F(AIHelperWorld, MeleeRange)
{
	CTestAIChar* pOther = NewChar();
	pOther->Place(CVec3Dfp32(100.0f, 0.0f, 0.0f), 0.0f, 15.0f, 64.0f);
	// Own box 24 wide, the other's 30.
	EXPECT_FLOAT_EQ(m_spAI->GetMeleeRange(pOther), 216.0f);
	EXPECT_FLOAT_EQ(m_spAI->GetMeleeRange(nullptr), 200.0f);
	CAI_Core Loose;
	EXPECT_FLOAT_EQ(Loose.GetMeleeRange(pOther), 200.0f);
}

TEST_F(AIHelperWorld, SkillCurveAndRolls)
{
	CAI_Core& Ai = *m_spAI;
	// The values lie on 2s - s x s / 100: skill 20 gives 40 - 4 = 36. The curve is steepest at low
	// skill.
	const std::pair<int, fp32> lCurve[] = {{0, 0.0f}, {50, 75.0f}, {100, 100.0f}, {20, 36.0f}};
	for (const auto& c : lCurve)
	{
		Ai.m_iSkill = int8(c.first);
		EXPECT_FLOAT_EQ(Ai.GetSkillCurve(), c.second) << c.first;
	}

	// value x factor minus a random 0..100.
	int Sum = 0;
	for (int i = 0; i < 400; i++)
	{
		// The product is 200, so the roll lies between 100 and 200 and averages 150.
		const int r = CAI_Core::SkillRoll(10.0f, 20.0f);
		EXPECT_GE(r, 100);
		EXPECT_LE(r, 200);
		Sum += r;
	}
	// The mean of 400 such rolls strays by about 1.5, so a margin of 10 practically never fails by
	// chance.
	EXPECT_NEAR(Sum / 400.0, 150.0, 10.0);
	for (int i = 0; i < 50; i++)
	{
		// A product of 0 leaves only the subtraction: the roll goes negative and is not clamped at
		// 0.
		const int r = CAI_Core::SkillRoll(0.0f, 5.0f);
		EXPECT_GE(r, -100);
		EXPECT_LE(r, 0);
	}

	// reasoning^2 / distance x 0.0001 above a random fraction: 0.25 at distance 1
	// with reasoning 50.
	Ai.m_iReasoning = 50;
	int nHits = 0;
	for (int i = 0; i < 1000; i++)
		nHits += Ai.HitRoll(1.0f) ? 1 : 0;
	// About 250 hits are expected, with a standard deviation near 14; the bounds lie five
	// deviations away on each side.
	EXPECT_GT(nHits, 180);
	EXPECT_LT(nHits, 320);
	// 2500 / 0.2 x 0.0001 = 1.25 is above every random fraction, so each roll must hit.
	for (int i = 0; i < 50; i++)
		EXPECT_TRUE(Ai.HitRoll(0.2f));
	// Zero and negative distances count as hits, although the formula would divide by zero or give
	// a negative chance.
	EXPECT_TRUE(Ai.HitRoll(0.0f));
	EXPECT_TRUE(Ai.HitRoll(-5.0f));
	// The chance is now 0, and since it must be above the random fraction, even a fraction of 0 is
	// a miss.
	Ai.m_iReasoning = 0;
	for (int i = 0; i < 50; i++)
		EXPECT_FALSE(Ai.HitRoll(1.0f));
}

TEST_F(AIHelperWorld, HealthBelow)
{
	CAI_Core& Ai = *m_spAI;
	m_pChar->m_Health = 30;
	m_pChar->m_MaxHealth = 100;
	// The comparison is strict: health 30 of 100 is not below 0.3, but is below 0.31.
	const std::pair<fp32, bool> lCases[] = {{0.5f, true}, {0.3f, false}, {0.31f, true}, {2.0f, true}, {0.0f, false}};
	for (const auto& c : lCases)
		EXPECT_EQ(Ai.IsHealthBelow(c.first), c.second) << c.first;
	m_pChar->m_Health = 100;
	EXPECT_FALSE(Ai.IsHealthBelow(2.0f)); // never below the whole
	// Without a maximum there is no fraction to compare, and the answer is false.
	m_pChar->m_MaxHealth = 0;
	m_pChar->m_Health = 0;
	EXPECT_FALSE(Ai.IsHealthBelow(0.5f));

	// An invalid core knows nothing of health; a dead character's core is still asked.
	m_pChar->m_MaxHealth = 100;
	m_pChar->m_bAlive = false;
	EXPECT_TRUE(Ai.IsHealthBelow(0.5f));
	// Without its behaviour the core is no longer valid, so the same health of 0 that just gave
	// true now gives false.
	Ai.m_spBehaviour = nullptr;
	EXPECT_FALSE(Ai.IsHealthBelow(0.5f));
}
