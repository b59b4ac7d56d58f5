// The animation-driven control mode: root motion on slopes, invalid numbers, a tilted
// rotation axis, and the mode's step with no root motion.
#include "CharTestSupport.h"
#include "XRSurf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
class CharAnimMode : public NCharTest::CharWorld
{
};
} // namespace

TEST_F(CharAnimMode, RootMotionOnSlopes)
{
	// Normal z 0.7: walkable, the speed along the slope is kept.
	const CVec3Dfp32 n7(std::sqrt(1.0f - 0.49f), 0.0f, 0.7f);
	CVec3Dfp32 V(-4.0f, 0.0f, 0.0f); // into the slope
	EXPECT_TRUE(CWObject_Character::Char_AnimGroundVelocity(V, n7));
	EXPECT_NEAR(V.Length(), 4.0f, 1e-4f);
	EXPECT_NEAR(V.Dot(n7), 0.0f, 1e-4f);
	// Normal z 0.69, moving into it: the into-slope part and the vertical speed go.
	const CVec3Dfp32 n69(std::sqrt(1.0f - 0.69f * 0.69f), 0.0f, 0.69f);
	V = CVec3Dfp32(-4.0f, 3.0f, 1.0f);
	EXPECT_TRUE(CWObject_Character::Char_AnimGroundVelocity(V, n69));
	EXPECT_NEAR(V.k[0], 0.0f, 1e-5f);
	EXPECT_NEAR(V.k[1], 3.0f, 1e-5f);
	EXPECT_EQ(V.k[2], 0.0f);
	// Moving away from a steep slope: not supported, unchanged.
	V = CVec3Dfp32(4.0f, 0.0f, 0.0f);
	EXPECT_FALSE(CWObject_Character::Char_AnimGroundVelocity(V, n69));
	EXPECT_EQ(V.k[0], 4.0f);
}

TEST_F(CharAnimMode, InvalidNumbersAreReportedAndZeroed)
{
	const fp32 Inf = std::numeric_limits<fp32>::infinity();
	CVec3Dfp32 V(1.0f, std::nanf(""), Inf);
	CAxisRotfp32 R(CVec3Dfp32(0.0f, 0.0f, 1.0f), std::nanf(""));
	int n = 0;
	const auto Lines = ConsoleOf([&] { n = CWObject_Character::Char_SanitizeMotion(V, R); });
	EXPECT_EQ(n, 3);
	EXPECT_EQ(Lines, (std::vector<std::string> {"MoveVelocity is invalid!!!", "MoveVelocity is invalid!!!",
						 "RotVelocityAR.m_Angle is invalid!!!"}));
	EXPECT_EQ(V.k[0], 1.0f);
	EXPECT_EQ(V.k[1], 0.0f);
	EXPECT_EQ(V.k[2], 0.0f);
	EXPECT_EQ(R.m_Angle, 0.0f);
}

// Without root motion the mode's step leaves the character's own fall and gives no
// user acceleration; it never writes a rotation warning for a zero angle.
TEST_F(CharAnimMode, NoRootMotion)
{
	CWObject_Character* pChar = NewChar();
	pChar->m_PhysVelocity = CVec3Dfp32(2.0f, 0.0f, -3.0f);
	uint16 Bits = 0;
	CVec3Dfp32 a(1.0f, 1.0f, 1.0f);
	const auto Lines = ConsoleOf([&] { a = CWObject_Character::Char_ControlMode_Anim(pChar, m_spServer, Bits); });
	EXPECT_TRUE(Lines.empty());
	EXPECT_EQ(a.Length(), 0.0f);
	EXPECT_EQ(Bits & 2, 2); // nothing under it
	EXPECT_EQ(pChar->m_PhysVelocity.k[0], 0.0f);
	EXPECT_EQ(pChar->m_PhysVelocity.k[2], -3.0f); // gravity goes on
	EXPECT_EQ(CWObject_Character::GetClientData(pChar)->m_AnimRotVelocity.m_Angle, 0.0f);
}

TEST(CharAnimStick, AccelerationSpeedLimitAndRedirect)
{
	struct
	{
		CVec3Dfp32 m_V, m_Dir;
		fp32 m_Accel, m_Max, m_Redirect;
		CVec3Dfp32 m_Expect;
	} lCases[] = {
		// Off unless both the rate and the largest speed are above 0.
		{{3, 0, 0}, {0, 1, 0}, 0.0f, 10.0f, 0.0f, {3, 0, 0}},
		{{3, 0, 0}, {0, 1, 0}, 2.0f, 0.0f, 0.0f, {3, 0, 0}},
		// (3, 0) + 4 (0, 1) = (3, 4): length 5, under the limit.
		{{3, 0, 0}, {0, 1, 0}, 4.0f, 10.0f, 0.0f, {3, 4, 0}},
		// Held to 2.5: (3, 4) x 0.5.
		{{3, 0, 0}, {0, 1, 0}, 4.0f, 2.5f, 0.0f, {1.5f, 2, 0}},
		// Fully redirected (factor above 1 counts as 1): length 5 along the stick.
		{{3, 0, 0}, {0, 1, 0}, 4.0f, 10.0f, 3.0f, {0, 5, 0}},
		// Half way: (3, 4) + 0.5 ((0, 5) - (3, 4)) = (1.5, 4.5), scaled back to length 5.
		{{3, 0, 0}, {0, 1, 0}, 4.0f, 10.0f, 0.5f, {1.5f * 5.0f / 4.7434165f, 4.5f * 5.0f / 4.7434165f, 0}},
	};
	for (const auto& c : lCases)
	{
		CVec3Dfp32 V = c.m_V;
		CWObject_Character::Char_AnimStickVelocity(V, c.m_Dir, c.m_Accel, c.m_Max, c.m_Redirect);
		for (int i = 0; i < 3; i++)
			EXPECT_NEAR(V.k[i], c.m_Expect.k[i], 1e-4f) << c.m_Accel << " " << c.m_Max << " " << c.m_Redirect << " " << i;
	}
}

// The ground under the feet gives its material: a change is stored, a surface without
// a material or without sequences leaves it.
TEST_F(CharAnimMode, TheGroundMaterialFollowsTheSurface)
{
	CWObject_Character* pChar = NewChar();
	CWO_Character_ClientData* pCD = CWObject_Character::GetClientData(pChar);
	auto Surface = [](int _Material) {
		TPtr<CXW_Surface> spSurf = new CXW_Surface;
		if (_Material >= 0)
		{
			spSurf->SetNumSequences(1);
			spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
			spSurf->m_lspSequences[0]->m_lspKeys[0]->m_MaterialType = _Material;
		}
		return spSurf;
	};
	struct
	{
		int m_Material; // -1: no sequences
		int m_Expect;
	} lCases[] = {{7, 7}, {0, 7}, {-1, 7}, {3, 3}};
	Server()->m_bGround = true;
	Server()->m_bGroundHit = true;
	for (const auto& Case : lCases)
	{
		TPtr<CXW_Surface> spSurf = Surface(Case.m_Material);
		CCollisionInfo& Info = Server()->m_GroundInfo;
		Info.Clear();
		Info.m_bIsValid = 1;
		Info.m_Plane.n = CVec3Dfp32(0.0f, 0.0f, 1.0f);
		Info.m_pSurface = spSurf;
		uint16 Bits = 0;
		CWObject_Character::Char_ControlMode_Anim(pChar, m_spServer, Bits);
		EXPECT_EQ(pCD->m_GroundMaterial.Get(), Case.m_Expect) << Case.m_Material;
		EXPECT_EQ(Bits & 1, 1);
		Info.m_pSurface = nullptr;
	}
}
