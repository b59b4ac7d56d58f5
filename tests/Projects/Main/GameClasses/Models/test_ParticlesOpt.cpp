// The key-driven particle model on the effect bench: created by name from creation
// text, rendered on the bench's owner, its queued buffer read back.
#include "FxFrame.h"
#include "ModelHistory.h"
#include "WModel_ParticlesOpt.h"
#include "fuzz_EffectModel.h"

#include "MDA_MemoryManager.h"
#include "MMisc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace NFxFrame;

namespace
{
// The frame bench lives as long as one test. Camera, owner, holder and console therefore carry
// over from one Render to the next inside a test, and tests that need a clean start reset them by
// hand.
class CParticlesTest : public ::testing::Test
{
public:
	CFxFrame m_Frame;

	// The cast gives null when the created model is of another class, which the first test checks
	// before it uses the pointer.
	TPtr<CXR_Model_ParticlesOpt> Create(const char* _pKeys)
	{
		TPtr<CXR_Model> sp = CFxFrame::CreateModel("CXR_Model_ParticlesOpt", _pKeys);
		return TPtr<CXR_Model_ParticlesOpt>(dynamic_cast<CXR_Model_ParticlesOpt*>(sp.Get()));
	}
	// One frame at _Time (seed _Seed); the buffers queued.
	std::vector<CFxQueued> Render(CXR_Model* _pModel, fp32 _Time, int16 _Seed = 0, bool _bHolder = true)
	{
		CFxAnimState S;
		S.m_Time = _Time;
		S.m_Seed = _Seed;
		S.m_bHolder = _bHolder;
		return m_Frame.Render(_pModel, S);
	}
	// The centre of particle _i of a one-triangle-per-particle buffer.
	static CVec3Dfp32 Centre(const CFxQueued& _Q, int _i)
	{
		const CVec3Dfp32* v = _Q.m_pVB->m_pV + 3 * _i;
		// The right-angled corner counts twice. With corners at -5, 15 and -5 around the centre,
		// (2 x -5 + 15 - 5) / 4 = 0, while a plain average would be off by 5 / 3.
		return (v[0] * 2.0f + v[1] + v[2]) * 0.25f;
	}
	void MoveCamera(fp32 _x, fp32 _y, fp32 _z)
	{
		m_Frame.m_Camera.Unit();
		m_Frame.m_Camera.SetRow(3, CVec3Dfp32(_x, _y, _z));
	}
};

// The candidates of the default keys at time 1.0 with seed 0 that the Part's rules
// let live: cell c born at c x 0.01 + r(c) x 0.01, living 3 s. Newest cell first.
std::vector<int> DefaultLiveCells(fp32 _Time, uint32 _DropMask = 0)
{
	// 3 s of life over cells of 0.01 s is 300 cells; two more cover the random shift of the birth
	// inside its cell. The order has to be the model's drawing order, because the golden frame
	// compares entry by entry.
	std::vector<int> l;
	const int Current = int(std::floor(_Time / 0.01f));
	for (int c = Current; c > Current - 302; c--)
	{
		// A cell is dropped when it shares a bit with the mask: mask 1 leaves the even cells, mask
		// 15 the multiples of 16.
		if (uint32(c) & _DropMask)
			continue;
		const fp32 r = MFloat_GetRand(c);
		// Cell 50 with r = 0.5 is born at 0.505 s, so at time 1.0 its age is 0.495 s.
		const fp32 Age = _Time - fp32(c) * 0.01f - r * 0.01f;
		// Three cases are out: born before time 0, not yet born because the shift put the birth
		// after _Time, and older than 3 s.
		if (_Time - Age < 0.0f || Age < 0.0f || Age > 3.0f)
			continue;
		l.push_back(c);
	}
	return l;
}
} // namespace

TEST_F(CParticlesTest, IsCreatedByNameAndAnswersTheTimeQuery)
{
	TPtr<CXR_Model_ParticlesOpt> sp = Create("");
	ASSERT_TRUE(sp);
	EXPECT_STREQ(sp->MRTC_ClassName(), "CXR_Model_ParticlesOpt");
	EXPECT_EQ(sp->GetParam(10), 1);
	EXPECT_EQ(sp->GetParam(11), 0);
	EXPECT_EQ(Create("FLAGS=ctime")->GetParam(10), 0);
	EXPECT_EQ(Create("FL=ct")->GetParam(10), 0);
}

TEST_F(CParticlesTest, AnEmptyCreationTextDrawsTheGoldenFrame)
{
	TPtr<CXR_Model_ParticlesOpt> sp = Create("");
	const std::vector<CFxQueued> lQ = Render(sp, 1.0f);
	ASSERT_EQ(lQ.size(), 1u);
	const CFxQueued& Q = lQ[0];
	EXPECT_EQ(Q.m_Surface, "DotParticle");
	EXPECT_FLOAT_EQ(Q.m_Priority, 3.0f + 0.5f - 0.01f);
	const std::vector<int> lCells = DefaultLiveCells(1.0f);
	// About 100 cells have begun after 1 s. The lower bound keeps the loop below from passing on a
	// nearly empty list.
	ASSERT_GT(lCells.size(), 95u);
	ASSERT_EQ(Q.m_nTriangles, int(lCells.size()));
	ASSERT_EQ(Q.m_nVertices, 3 * int(lCells.size()));
	for (size_t i = 0; i < lCells.size(); i++)
	{
		const fp32 Age = 1.0f - fp32(lCells[i]) * 0.01f - MFloat_GetRand(lCells[i]) * 0.01f;
		// Alpha falls in a straight line from 255 at birth to 0 at 3 s and is truncated: age 0.495
		// gives 255 x 0.835 = 212.9, stored as 212.
		const uint32 Alpha = uint32(255.0f * (1.0f - Age / 3.0f));
		const CVec3Dfp32* v = Q.m_pVB->m_pV + 3 * i;
		// The default particles sit at the origin with size 10. The triangle's long side runs
		// along x + y = 10, so it just covers the square from -5 to 5.
		EXPECT_EQ(v[0], CVec3Dfp32(-5, -5, 0)) << i;
		EXPECT_EQ(v[1], CVec3Dfp32(15, -5, 0)) << i;
		EXPECT_EQ(v[2], CVec3Dfp32(-5, 15, 0)) << i;
		for (int k = 0; k < 3; k++)
			EXPECT_EQ(uint32(Q.m_pVB->m_pCol[3 * i + k]), (Alpha << 24) | 0xFFFFFFu) << i;
		EXPECT_EQ(Q.m_pVB->m_piPrim[3 * i], 3 * i);
	}
	EXPECT_EQ(sp->m_nParticles, int(lCells.size()));
	EXPECT_EQ(sp->m_bOverflow, 0);
}

TEST_F(CParticlesTest, KeyTable)
{
	// The part of the priority that does not come from the surface key. That key adds 0.5 by
	// default, and "#20" raises this to 0.7.
	static constexpr fp32 Base = 3.0f - 0.01f;
	const struct
	{
		const char* m_pKeys;
		// The checks are functions, so a failing ASSERT leaves just its own case and the loop goes
		// on with the next one.
		std::function<void(CParticlesTest&, CXR_Model_ParticlesOpt&)> m_Check;
	} lCases[] = {
		{"SURFACE=FireBall01#20", [](CParticlesTest& T, CXR_Model_ParticlesOpt& M) {
			 const auto l = T.Render(&M, 1.0f);
			 ASSERT_EQ(l.size(), 1u);
			 EXPECT_EQ(l[0].m_Surface, "FireBall01");
			 EXPECT_NEAR(l[0].m_Priority, Base + 0.7f, 1e-5f);
		 }},
		{"SU=FireBall01 20", [](CParticlesTest&, CXR_Model_ParticlesOpt& M) { EXPECT_NEAR(M.m_PriorityOffset, 0.7f, 1e-6f); }},
		{"SURFACE=Glimmer2", [](CParticlesTest& T, CXR_Model_ParticlesOpt& M) {
			 const auto l = T.Render(&M, 1.0f);
			 ASSERT_EQ(l.size(), 1u);
			 EXPECT_EQ(l[0].m_Surface, "Glimmer2");
			 EXPECT_NEAR(l[0].m_Priority, Base + 0.5f, 1e-5f);
		 }},
		{"SIZE=20", [](CParticlesTest& T, CXR_Model_ParticlesOpt& M) {
			 // Vertex and triangle counts are compared with the particle count of the same frame,
			 // at two times with different numbers of live particles.
			 for (fp32 t : {0.5f, 1.0f})
			 {
				 const auto l = T.Render(&M, t);
				 ASSERT_EQ(l.size(), 1u);
				 EXPECT_EQ(l[0].m_nVertices, 4 * M.m_nParticles);
				 EXPECT_EQ(l[0].m_nTriangles, 2 * M.m_nParticles);
			 }
			 // The text names no flag: size 20 alone switches the model from triangles to quads.
			 EXPECT_TRUE(M.m_Flags & PARTICLESOPT_QUADS);
		 }},
		{"", [](CParticlesTest& T, CXR_Model_ParticlesOpt& M) {
			 // 4001 units after the engine's LOD offset and scale: nothing.
			 T.m_Frame.m_Engine.SetLODOffset(1.0f);
			 T.m_Frame.m_Engine.m_LODScale = 2.0f;
			 T.MoveCamera(0, 0, -2000.0f);
			 EXPECT_TRUE(T.Render(&M, 1.0f).empty());
			 T.MoveCamera(0, 0, -1998.0f);
			 // 1998 x 2 + 1 = 3997 is still inside the drawing distance.
			 EXPECT_EQ(T.Render(&M, 1.0f).size(), 1u);
			 EXPECT_EQ(M.m_LODDropMask, 15u); // only ids of class 4 are drawn
		 }},
		{"FLAGS=nolod", [](CParticlesTest& T, CXR_Model_ParticlesOpt& M) {
			 // With the offset and scale reset, 9000 is far beyond the distance at which the case
			 // above draws nothing.
			 T.MoveCamera(0, 0, -9000.0f);
			 EXPECT_EQ(T.Render(&M, 1.0f).size(), 1u);
		 }},
		{"EMISSIONSTOP=2", [](CParticlesTest& T, CXR_Model_ParticlesOpt& M) {
			 // The last particles are born at 2 s and live 3 s, so some remain at 4.9 and none
			 // after 5.
			 EXPECT_EQ(T.Render(&M, 4.9f).size(), 1u);
			 EXPECT_TRUE(T.Render(&M, 5.01f).empty());
		 }},
		{"MAXPARTICLES=0", [](CParticlesTest& T, CXR_Model_ParticlesOpt& M) {
			 EXPECT_TRUE(T.Render(&M, 1.0f).empty());
			 // The overflow is reported even though no particle fits and no buffer is queued.
			 EXPECT_EQ(M.m_bOverflow, 1);
			 EXPECT_EQ(M.m_nParticles, 0);
		 }},
		{"MP=10,FLAGS=showoverflow", [](CParticlesTest& T, CXR_Model_ParticlesOpt& M) {
			 const auto l = T.Render(&M, 1.0f);
			 ASSERT_EQ(l.size(), 1u);
			 // After an overflow, surface 0 stands in for the model's own, and the ten particles
			 // that fit are still drawn.
			 EXPECT_EQ(l[0].m_SurfaceID, 0);
			 EXPECT_EQ(l[0].m_nTriangles, 10);
			 EXPECT_EQ(M.m_bOverflow, 1);
			 // No overflow early on: the model's own surface.
			 const auto l2 = T.Render(&M, 0.05f);
			 // At 0.05 s at most six cells have begun, fewer than the limit of ten, so the flag
			 // alone does not change the surface.
			 ASSERT_EQ(l2.size(), 1u);
			 EXPECT_EQ(l2[0].m_Surface, "DotParticle");
		 }},
		{"", [](CParticlesTest&, CXR_Model_ParticlesOpt& M) {
			 CBox3Dfp32 Box;
			 // Without an animation state there is no stored box to answer with; the result is the
			 // default size 10 to every side.
			 M.GetBound_Box(Box);
			 EXPECT_EQ(Box.m_Min, CVec3Dfp32(-10, -10, -10));
			 EXPECT_EQ(Box.m_Max, CVec3Dfp32(10, 10, 10));
		 }},
		{"FLAGS=fadestill sd 4 +quads, FL2=1", [](CParticlesTest&, CXR_Model_ParticlesOpt& M) {
			 // Words may be parted by spaces or "+", and a number is taken as bits: 4 is 1 << 2,
			 // "nohistory".
			 EXPECT_EQ(M.m_Flags, uint32(PARTICLESOPT_FADESTILL | PARTICLESOPT_SLOWDOWN | PARTICLESOPT_NOHISTORY |
										 PARTICLESOPT_QUADS));
		 }},
		{"", [](CParticlesTest&, CXR_Model_ParticlesOpt&) {
			 // Every flag by its long name, its short name and its bit's number.
			 const char* const lLong[] = {"fadestill", "slowdown", "nohistory", "quads", "primcenter", "worldrot",
				 "hflags", "spline", "align", "ctime", "early", "ihflags", "nolod", "localaxx", "stopmotion",
				 "noclampcolors", "showoverflow", "channeledcolornoise", "ets", "asq"};
			 const char* const lShort[] = {"fs", "sd", "nh", "qd", "pc", "wr", "hf", "sp", "al", "ct", "erl", "ihf",
				 "nl", "la", "sm", "ncc", "sof", "ccn", "ets", "asq"};
			 // The position in both lists is the bit number, so their order must follow the flag
			 // values. The upper-case short names show that case is ignored, and the numbers are
			 // bit values: 8 is "quads", not flag number 8.
			 for (int i = 0; i < 20; i++)
			 {
				 EXPECT_EQ(CXR_Model_ParticlesOpt::ParseFlags(lLong[i]), 1u << i) << lLong[i];
				 EXPECT_EQ(CXR_Model_ParticlesOpt::ParseFlags(CStr(lShort[i]).UpperCase()), 1u << i) << lShort[i];
				 EXPECT_EQ(CXR_Model_ParticlesOpt::ParseFlags(CStr("%d", 1 << i)), 1u << i) << i;
			 }
			 EXPECT_EQ(CXR_Model_ParticlesOpt::ParseFlags("bogus"), 0u);
		 }},
		{"FL=asq+ets+erl 0x10000", [](CParticlesTest&, CXR_Model_ParticlesOpt& M) {
			 // "asq" brings "align" with it, although the text does not name it. 0x10000 is 1 <<
			 // 16, "showoverflow".
			 EXPECT_EQ(M.m_Flags, uint32(PARTICLESOPT_ASQ | PARTICLESOPT_ALIGN | PARTICLESOPT_ETS | PARTICLESOPT_EARLY |
										 PARTICLESOPT_SHOWOVERFLOW));
		 }},
	};
	for (const auto& c : lCases)
	{
		SCOPED_TRACE(c.m_pKeys);
		// The distance cases change the offset, scale and camera, and a rendered model leaves its
		// history in the holder. Without this reset a case would depend on the ones before it.
		m_Frame.m_Engine.SetLODOffset(0.0f);
		m_Frame.m_Engine.m_LODScale = 1.0f;
		MoveCamera(0, 0, 0);
		m_Frame.Holder() = nullptr;
		TPtr<CXR_Model_ParticlesOpt> sp = Create(c.m_pKeys);
		c.m_Check(*this, *sp);
	}

	const struct
	{
		const char* m_pText;
		int m_Index;
	} lShapes[] = {{"point", 0}, {"CUBE", 1}, {"Sphere", 2}, {"tube", 3}, {"cylinder", 4}, {"pyramid", 5},
		{"tetraid", 6}, {"4", 4}, {"blob", -1}};
	for (const auto& s : lShapes)
	{
		// A shape is found by name in either case or by its number; an unknown name gives -1.
		EXPECT_EQ(CXR_Model_ParticlesOpt::ParseDistribution(s.m_pText), s.m_Index) << s.m_pText;
		EXPECT_EQ(Create((std::string("DI=") + s.m_pText).c_str())->m_Distribution, s.m_Index) << s.m_pText;
	}
}

TEST_F(CParticlesTest, ValuesThatWouldHangOrOverflowAFrameAreRefusedWithOneWarning)
{
	const struct
	{
		const char* m_pKeys;
		// Tells whether the refused value left the expected one behind: the default for durations,
		// scale and acceleration, the nearest limit for the particle count.
		std::function<bool(const CXR_Model_ParticlesOpt&)> m_Kept;
	} lCases[] = {
		{"TIMECELLDURATION=0", [](const CXR_Model_ParticlesOpt& M) { return M.m_TimeCellDuration == 0.01f; }},
		{"TC=-1", [](const CXR_Model_ParticlesOpt& M) { return M.m_TimeCellDuration == 0.01f; }},
		{"TC=nan", [](const CXR_Model_ParticlesOpt& M) { return M.m_TimeCellDuration == 0.01f; }},
		{"TIMESCALE=0", [](const CXR_Model_ParticlesOpt& M) { return M.m_TimeScale == 1.0f; }},
		{"MAXPARTICLES=16384", [](const CXR_Model_ParticlesOpt& M) { return M.m_MaxParticles == 16383; }},
		{"MP=-3", [](const CXR_Model_ParticlesOpt& M) { return M.m_MaxParticles == 0; }},
		{"DURATION=inf", [](const CXR_Model_ParticlesOpt& M) { return M.m_Duration == 3.0f; }},
		{"AX=1e39 0 0", [](const CXR_Model_ParticlesOpt& M) { return M.m_Acceleration == CVec3Dfp32(0, 0, 0); }},
	};
	for (const auto& c : lCases)
	{
		// Cleared for each text, so that the count below is of this text's warnings alone.
		m_Frame.m_lConsole.clear();
		TPtr<CXR_Model_ParticlesOpt> sp = Create(c.m_pKeys);
		EXPECT_TRUE(c.m_Kept(*sp)) << c.m_pKeys;
		ASSERT_EQ(m_Frame.m_lConsole.size(), 1u) << c.m_pKeys;
		EXPECT_NE(m_Frame.m_lConsole[0].find("WARNING"), std::string::npos);
		// The model must stay usable after a refusal. Only "MP=-3", limited to 0, draws nothing.
		EXPECT_EQ(Render(sp, 1.0f).empty(), sp->m_MaxParticles == 0) << c.m_pKeys;
	}
	// The limits themselves are taken without a word.
	m_Frame.m_lConsole.clear();
	// 16383 is the largest count whose quads fit 16 bits: 4 x 16383 = 65532 vertices, while 16384
	// would need 65536.
	EXPECT_EQ(Create("MP=16383,TC=0.0001")->m_MaxParticles, 16383);
	EXPECT_TRUE(m_Frame.m_lConsole.empty());

	// The limit in quads fills the 16-bit vertex count without passing it.
	{
		// 3 s over cells of 0.0001 s offers about 30000 particles, well over the limit. "nolod"
		// keeps the distance from thinning them out.
		TPtr<CXR_Model_ParticlesOpt> sp = Create("TC=0.0001,MP=16383,SIZE=20,FL=nh nolod");
		const auto lQ = Render(sp, 3.0f);
		ASSERT_EQ(lQ.size(), 1u);
		EXPECT_EQ(lQ[0].m_nVertices, 4 * 16383);
		EXPECT_EQ(lQ[0].m_nTriangles, 2 * 16383);
		EXPECT_EQ(sp->m_bOverflow, 1);
		uint16 MaxIndex = 0;
		for (int i = 0; i < 3 * lQ[0].m_nTriangles; i++)
			MaxIndex = std::max(MaxIndex, lQ[0].m_pVB->m_piPrim[i]);
		// The highest index is 65531. A wrapped index would show up as a wrong maximum or a
		// missing last vertex.
		EXPECT_EQ(MaxIndex, 4 * 16383 - 1);
	}

	// Tiny cells and many particles per cell: at most 65536 candidates a frame.
	TPtr<CXR_Model_ParticlesOpt> spMany = Create("TC=0.000001,PP=1000,DURATION=100,MP=16383,FL=nh");
	const auto l = Render(spMany, 50.0f);
	// With 1000 particles per cell at most 65 cells are left, where the keys ask for 100 million.
	// The product is taken in 64 bits so that it cannot overflow and pass by accident.
	EXPECT_LE(int64(spMany->m_nCells) * spMany->m_ParticlesPerTimeCell, 65536);
	EXPECT_GT(spMany->m_nCells, 0);
	EXPECT_EQ(l.size(), 1u);
	EXPECT_LE(l[0].m_nVertices, 3 * 16383 + 3);

	// Channels beyond 0..255 are limited before they are packed, with and without
	// "noclampcolors".
	for (const char* pKeys : {"CO=300 -20 128 255,FL=nh", "CO=300 -20 128 255,FL=nh ncc", "CO=0x80FF0010,AL0=3,AL1=3,FL=nh ncc"})
	{
		TPtr<CXR_Model_ParticlesOpt> sp = Create(pKeys);
		const auto lC = Render(sp, 1.0f);
		ASSERT_EQ(lC.size(), 1u) << pKeys;
		const uint32 Col = uint32(lC[0].m_pVB->m_pCol[0]);
		// The fourth character tells the hexadecimal colour from the decimal ones. Of those, 300
		// stops at 255, -20 at 0 and 128 stays, giving FF0080; their alpha is masked out.
		if (pKeys[3] == '0')
			EXPECT_EQ(Col, 0xFFFF0010u) << pKeys; // alpha 128 x 3 stops at 255
		else
			EXPECT_EQ(Col & 0xFFFFFFu, 0xFF0080u) << pKeys;
	}
}

TEST_F(CParticlesTest, Generation)
{
	// An effect starts empty and fills over its first lifetime.
	{
		TPtr<CXR_Model_ParticlesOpt> sp = Create("FL=nh");
		// At time 0 the only cell that could count is the first, whose birth is shifted to later,
		// and cells before time 0 are not born.
		EXPECT_TRUE(Render(sp, 0.0f).empty());
		const auto l = Render(sp, 0.2f);
		ASSERT_EQ(l.size(), 1u);
		EXPECT_EQ(sp->m_nParticles, int(DefaultLiveCells(0.2f).size()));
		EXPECT_LE(sp->m_nParticles, 21);
	}
	// No particles per cell: nothing.
	EXPECT_TRUE(Render(Create("PP=0"), 1.0f).empty());
	// Equal keys, time and id draw the same; another id shifts the particles.
	{
		const char* pKeys = "VE=50,VEN=20,SPA=1,SPB=0.5,FL=nh,CON=0 0 0 100";
		// Noise on speed, spin and alpha makes the vertices depend on the random draws, and two
		// separate models show that the result does not hang on one object's state.
		TPtr<CXR_Model_ParticlesOpt> a = Create(pKeys), b = Create(pKeys);
		const auto la = Render(a, 1.5f, 7), lb = Render(b, 1.5f, 7);
		std::vector<CVec3Dfp32> va(la[0].m_pVB->m_pV, la[0].m_pVB->m_pV + la[0].m_nVertices);
		std::vector<CVec3Dfp32> vb(lb[0].m_pVB->m_pV, lb[0].m_pVB->m_pV + lb[0].m_nVertices);
		EXPECT_EQ(va, vb);
		const auto lc = Render(b, 1.5f, 8);
		std::vector<CVec3Dfp32> vc(lc[0].m_pVB->m_pV, lc[0].m_pVB->m_pV + lc[0].m_nVertices);
		EXPECT_NE(va, vc);
	}
	// "fadestill" without a history: every particle has alpha 0.
	EXPECT_TRUE(Render(Create("FL=fadestill nohistory"), 1.0f).empty());
	// At distance 350 only the particles of even ids remain.
	{
		TPtr<CXR_Model_ParticlesOpt> sp = Create("FL=nh");
		MoveCamera(0, 0, -350.0f);
		const auto l = Render(sp, 1.0f);
		ASSERT_EQ(l.size(), 1u);
		// Mask 1 drops the odd ids. The count is checked against the same rule in
		// DefaultLiveCells.
		EXPECT_EQ(sp->m_LODDropMask, 1u);
		EXPECT_EQ(sp->m_nParticles, int(DefaultLiveCells(1.0f, 1).size()));
		// The blocks below share this camera and expect the full set of particles.
		MoveCamera(0, 0, 0);
	}
	// "align" at rest: no length, the width along (0, 1, 0).
	{
		const auto l = Render(Create("FL=align nh"), 1.0f);
		ASSERT_EQ(l.size(), 1u);
		// With no movement there is no direction to stretch along, so the x of all three corners
		// is 0 and the triangle collapses to a line. It is still queued.
		const CVec3Dfp32* v = l[0].m_pVB->m_pV;
		EXPECT_EQ(v[0], CVec3Dfp32(0, -5, 0));
		EXPECT_EQ(v[1], CVec3Dfp32(0, 15, 0));
		EXPECT_EQ(v[2], CVec3Dfp32(0, -5, 0));
	}
	// "localaxx" turns the acceleration with the emitter (turned a quarter about z).
	{
		CMat4Dfp32 Turned;
		Turned.Unit();
		// The angle is given in turns: 0.25 is 90 degrees.
		Turned.M_x_RotZ(0.25f);
		m_Frame.SetOwnerPos(Turned);
		const auto lL = Render(Create("AX=10 0 0,FL=nh localaxx"), 1.0f);
		const CVec3Dfp32 Local = Centre(lL[0], lL[0].m_nTriangles - 1); // the oldest
		const auto lW = Render(Create("AX=10 0 0,FL=nh"), 1.0f);
		const CVec3Dfp32 World = Centre(lW[0], lW[0].m_nTriangles - 1);
		// The oldest particle has been accelerated the longest, so its shift is the clearest.
		// Without the flag it moves along the world's x even though the owner is turned.
		EXPECT_GT(World.x, 0.01f);
		EXPECT_NEAR(World.y, 0.0f, 1e-4f);
		// The same distance now lies along y. The absolute value leaves the direction of the turn
		// open.
		EXPECT_NEAR(std::fabs(Local.y), World.x, 1e-4f);
		EXPECT_NEAR(Local.x, 0.0f, 1e-4f);
		CMat4Dfp32 Unit;
		Unit.Unit();
		m_Frame.SetOwnerPos(Unit);
	}
}

TEST_F(CParticlesTest, EveryShapeStaysInsideItsUnitShape)
{
	// Shapes 1 to 6 are the named ones after "point"; 7 stands for the unknown shape -1, which is
	// also set directly below so that the case does not rest on how the text is read.
	for (int Shape = 1; Shape <= 7; Shape++)
		for (int Hollow = 0; Hollow < 2; Hollow++)
		{
			TPtr<CXR_Model_ParticlesOpt> sp = Create(CStr("DI=%d,HO=%d", Shape == 7 ? -1 : Shape, Hollow).Str());
			if (Shape == 7)
				sp->m_Distribution = -1;
			// 600 seeds are more than the 512 entries of the random table, so every starting entry
			// is used, including those whose later draws wrap around.
			for (int Seed = 0; Seed < 600; Seed++)
			{
				sp->m_iRand = Seed;
				// The point starts outside every unit shape, so one that GetDistributedPoint
				// leaves untouched fails.
				CVec3Dfp32 p(9, 9, 9);
				sp->GetDistributedPoint(p);
				const fp32 e = 1e-5f;
				const fp32 r = std::sqrt(p.x * p.x + p.y * p.y);
				SCOPED_TRACE(testing::Message() << "shape " << Shape << " hollow " << Hollow << " seed " << Seed);
				switch (Shape)
				{
				case 1:
					for (int k = 0; k < 3; k++)
						ASSERT_LE(std::fabs(p.k[k]), 0.5f + e);
					if (Hollow)
					{
						// A hollow cube's point lies exactly on a face, hence the comparison
						// without a tolerance.
						ASSERT_TRUE(std::fabs(p.x) == 0.5f || std::fabs(p.y) == 0.5f || std::fabs(p.z) == 0.5f);
					}
					break;
				case 2:
					ASSERT_LE(p.Length(), 0.5f + e);
					if (Hollow)
					{
						ASSERT_NEAR(p.Length(), 0.5f, e);
					}
					break;
				case 3:
					// A tube is a wall without caps, so its radius is 0.5 whether hollow is set or
					// not.
					ASSERT_NEAR(r, 0.5f, e);
					ASSERT_LE(std::fabs(p.z), 0.5f + e);
					break;
				case 4:
					ASSERT_LE(r, 0.5f + e);
					ASSERT_LE(std::fabs(p.z), 0.5f + e);
					if (Hollow)
					{
						// A hollow cylinder's point is on a cap or on the wall; either is enough.
						ASSERT_TRUE(std::fabs(std::fabs(p.z) - 0.5f) < e || std::fabs(r - 0.5f) < e);
					}
					break;
				// Pyramid, tetraid and the unknown shape give the origin.
				default: ASSERT_EQ(p, CVec3Dfp32(0, 0, 0)); break;
				}
			}
		}
}

TEST_F(CParticlesTest, ParticlesKeepTheEmittersPlaceAtTheirBirth)
{
	// The owner moves 10 units a tick along x; particles stand still where they were
	// born, so they spread along its path. Without a history all follow the owner.
	TPtr<CXR_Model_ParticlesOpt> sp = Create("DURATION=1");
	m_Frame.m_OwnerVelocity = CVec3Dfp32(10, 0, 0);
	// Rendering after every tick lets the history follow the owner's path. 40 ticks of 0.05 s end
	// at 2.0 s, the time of the frame checked below.
	while (m_Frame.m_Tick < 40)
	{
		m_Frame.Tick();
		Render(sp, fp32(m_Frame.m_Tick) * 0.05f);
	}
	const auto l = Render(sp, 2.0f);
	ASSERT_EQ(l.size(), 1u);
	CModelHistory* pH = dynamic_cast<CModelHistory*>(m_Frame.Holder().Get());
	ASSERT_NE(pH, nullptr);
	// Row 3 of the matrix is the position: 40 ticks x 10 units = 400.
	const fp32 Now = m_Frame.OwnerPos().k[3][0];
	EXPECT_FLOAT_EQ(Now, 400.0f);
	const CVec3Dfp32 Newest = Centre(l[0], 0);
	const CVec3Dfp32 Oldest = Centre(l[0], sp->m_nParticles - 1);
	EXPECT_NEAR(Newest.x, Now, 5.0f); // born up to two cells ago, at 200 units a second
	EXPECT_LT(Oldest.x, Now - 150.0f);
	// A particle of nearly 1 s was born about 200 units back. The 5 extra units allow for the
	// cell's shift and the steps of the history.
	EXPECT_GT(Oldest.x, Now - 205.0f);

	// The stored box: the particles' box widened by the size, in the owner's space.
	ASSERT_TRUE(pH->m_bModelBoxValid);
	EXPECT_NEAR(pH->m_ModelBoxMax.x, Newest.x - Now + 10.0f, 1e-3f);
	EXPECT_NEAR(pH->m_ModelBoxMin.x, Oldest.x - Now - 10.0f, 1e-3f);
	EXPECT_FLOAT_EQ(pH->m_ModelBoxMax.y, 10.0f);
	CXR_AnimStateRec State = m_Frame.AnimState(CFxAnimState());
	// With the history in the state, GetBound_Box answers the box stored by the last frame instead
	// of the default one.
	State.m_spModelInstance = TPtr<CXR_ModelInstance>(pH);
	CBox3Dfp32 Box;
	sp->GetBound_Box(Box, &State);
	EXPECT_EQ(Box.m_Min, pH->m_ModelBoxMin);
	EXPECT_EQ(Box.m_Max, pH->m_ModelBoxMax);

	TPtr<CXR_Model_ParticlesOpt> spNH = Create("DURATION=1,FL=nh");
	const auto lNH = Render(spNH, 2.0f);
	// The first model's history is still in the holder, yet every particle is at the owner's
	// present place: "nohistory" ignores it.
	for (int i = 0; i < spNH->m_nParticles; i++)
		ASSERT_FLOAT_EQ(Centre(lNH[0], i).x, Now) << i;
}

TEST_F(CParticlesTest, NoHolderOrAForeignInstanceTurnsTheModelHistorylessForGood)
{
	TPtr<CXR_Model_ParticlesOpt> sp = Create("");
	EXPECT_FALSE(Render(sp, 1.0f, 0, false).empty());
	EXPECT_TRUE(sp->m_Flags & PARTICLESOPT_NOHISTORY);
	// This frame has a holder again, but the flag set by the first one stays, so no history is put
	// into it.
	Render(sp, 1.1f);
	EXPECT_FALSE(m_Frame.Holder());
	EXPECT_FALSE(sp->CreateModelInstance());

	TPtr<CXR_Model_ParticlesOpt> sp2 = Create("");
	// An instance of another class cannot serve as a history. The model still draws and drops its
	// own history for good.
	m_Frame.Holder() = TPtr<CReferenceCount>(new CModelData);
	EXPECT_FALSE(Render(sp2, 1.0f).empty());
	EXPECT_TRUE(sp2->m_Flags & PARTICLESOPT_NOHISTORY);

	// An empty holder gets a history made as CreateModelInstance makes it.
	TPtr<CXR_Model_ParticlesOpt> sp3 = Create("DURATION=1.5,TS=2");
	m_Frame.Holder() = nullptr;
	Render(sp3, 1.0f);
	CModelHistory* pH = dynamic_cast<CModelHistory*>(m_Frame.Holder().Get());
	ASSERT_NE(pH, nullptr);
	EXPECT_FLOAT_EQ(pH->m_HistoryStep, 0.1f);
	EXPECT_EQ(pH->m_SecondValue, 2.0f);
	EXPECT_EQ(pH->m_pModel, sp3.Get());
	EXPECT_EQ(pH->m_nEntries, 2); // seeded at 0, then the frame's time x 2
	EXPECT_FLOAT_EQ(pH->m_lEntries[pH->m_iNewest].m_Time, 2.0f);
}

TEST_F(CParticlesTest, AFrameAllocatesNothingBesidesTheVertexBufferHeap)
{
	TPtr<CXR_Model_ParticlesOpt> sp = Create("SIZE=20,VE=30,VEN=10,AX=0 0 -5,DI=sphere,DIS=2 2 2,SZ4=3,MV1=5,FL=align");
	CXR_AnimStateRec State = m_Frame.AnimState(CFxAnimState());
	m_Frame.m_OwnerVelocity = CVec3Dfp32(3, 1, 0);
	State.m_AnimTime0 = 0.5f;
	m_Frame.RenderOnly(sp, State); // the first frame makes the history and the shared tables
	// Counted after the first frame, so what that one sets up once is left out.
	const int64 nBefore = CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs;
	for (int i = 1; i <= 10; i++)
	{
		// RenderOnly is used because Render hands back a vector, which would itself allocate. The
		// tick is inside the count too.
		m_Frame.Tick();
		State.m_AnimTime0 = 0.5f + 0.05f * fp32(i);
		m_Frame.RenderOnly(sp, State);
	}
	EXPECT_EQ(CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs - nBefore, 0);
	// Shows that the frames did queue something, so the zero above does not come from idle frames.
	EXPECT_GT(m_Frame.m_spVBM->GetVBCount(), 0);
}

namespace
{
// Every key of the model once, long and short names mixed.
const char g_FullKeys[] = "SURFACE=FireBall01#20,MP=200,TS=1.5,TO=0.1,DU=1.5,DUN=0.5,OF=2,OFN=1,VE=40,VEN=10,SD=2,"
						  "SMT=1,LO=0 0 5,AX=0 0 -20,AXN=2 2 2,SPA=0.5,SPB=0.25,OFA=0.1,OFB=0.2,DOFA=0.3,DOFB=0.1,"
						  "MOVE=1,MV0=1,MV1=3,MV2=2,MV3=4,MV4=5,SIZE=5,SZ0=4,SZ1=8,SZ2=12,SZ3=20,SZ4=3,ALPHA=1,AL0=0.8,"
						  "AL1=0.1,ROT=1,RT0=0,RT1=3,RT2=1,RT3=6,RT4=2,FI=0.2,FS=0.5,LS=150,CO=255 128 64 200,"
						  "CON=20 20 20 40,EP=0.7,EPC=2,TC=0.02,PP=3,TCS=0.5,ES=10,"
						  "FL=fs slowdown pc sp align sm asq ets hf ihf la ncc sof ccn erl wr,DI=cylinder,DIS=1 2 3,HO=1,"
						  "DR=0.1 0.2 0.3";
} // namespace

TEST_F(CParticlesTest, EveryPrefixOfAFullKeyTextRenders)
{
	// The cuts fall inside names and numbers as well: "TC=0.0" on the way to "TC=0.02" is a zero
	// cell duration, which has to be refused for the frame to end.
	const std::string Full = g_FullKeys;
	m_Frame.m_OwnerVelocity = CVec3Dfp32(5, 0, 1);
	for (size_t n = 0; n <= Full.size(); n++)
	{
		TPtr<CXR_Model_ParticlesOpt> sp = Create(Full.substr(0, n).c_str());
		ASSERT_TRUE(sp) << n;
		// Each prefix makes a new model, which must not pick up the history of the one before.
		m_Frame.Holder() = nullptr;
		for (fp32 t : {0.3f, 2.0f})
		{
			m_Frame.Tick();
			Render(sp, t, int16(n));
		}
		// The limit itself changes with the cut, for example "MP=2" before "MP=200", so it is read
		// from the model.
		ASSERT_LE(sp->m_nParticles, sp->m_MaxParticles) << n;
	}
}

TEST(EffectModelFuzz, EveryTruncationOfASampleRuns)
{
	// Fixed head first, key text after it: short cuts end inside the head, longer ones inside a
	// key or a value.
	const std::string Sample = NFuzzEffectModel::MakeHead(0, 2.5f, 4.0f, 3, 1, 2) + "DU=1.5,VE=40,FL=align sm,DI=sphere,SIZE=30,MP=50,TC=0.05";
	for (size_t n = 0; n <= Sample.size(); n++)
		NFuzzEffectModel::Run(reinterpret_cast<const uint8_t*>(Sample.data()), n);
	// The full sample draws.
	EXPECT_GT(NFuzzEffectModel::Run(reinterpret_cast<const uint8_t*>(Sample.data()), Sample.size()), 0);
	// Time without a number, of any size, and no holder: no fault.
	for (float t : {std::nanf(""), INFINITY, -INFINITY, 3.0e38f, -1.0e30f, 1.0e9f})
	{
		// The extreme times go together with the lowest 16-bit number, and "nolod" keeps the
		// distance check from ending the frame early.
		const std::string In = NFuzzEffectModel::MakeHead(0, t, t, -32768, -1, 1) + "FL=nolod";
		NFuzzEffectModel::Run(reinterpret_cast<const uint8_t*>(In.data()), In.size());
	}
}
