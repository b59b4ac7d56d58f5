// The sword trail: its keys and derived flags, the history it records into, and the
// ribbon it draws through the samples.
#include "EffectModelTestSupport.h"
#include "WModel_SwordTrail.h"
#include "fuzz_EffectModel.h"

using namespace NEffectModelTest;

namespace
{
// Checks the sword trail by parsing key strings into parameters, then rendering timed frames and
// reading back the recorded history and the built ribbon. Make turns keys into a model, and Frame
// renders it once at a given time, colour and matrix. The history lives in m_spSlot and carries
// over from frame to frame, so a test that starts another trail empties the slot first. The ribbon
// is read from one shared scratch builder that holds what the latest frame built, so it has to be
// examined before the next render.
class SwordTrail : public CEffectFrame
{
protected:
	TPtr<CReferenceCount> m_spSlot; // the owner's data slot

	// Null and "" both give the bare "CTM:SwordTrail", without a trailing colon, and so test the
	// defaults. A failed creation is reported here but still returned as null, so callers assert
	// before they use the pointer.
	CXR_Model_SwordTrail* Make(const char* _pKeys)
	{
		std::string Res = std::string("CTM:SwordTrail") + ((_pKeys && *_pKeys) ? ":" : "") + (_pKeys ? _pKeys : "");
		CXR_Model_SwordTrail* p = Create<CXR_Model_SwordTrail>(Res.c_str());
		EXPECT_NE(p, nullptr) << Res;
		return p;
	}
	// One frame at _Time with the owner colour _Color at the world matrix _W.
	void Frame(CXR_Model_SwordTrail* _p, fp32 _Time, uint32 _Color = 0xffffffffu, const CMat4Dfp32* _pW = nullptr)
	{
		// The state gets the slot's address, not its content: the first frame can then store a new
		// history there and later frames find it again.
		CXR_AnimStateRec State(_Time, 0, 0, &m_spSlot);
		// The cast keeps the bits: 0xffffffff is stored as -1 and still means opaque white.
		State.m_Data[0] = int32(_Color);
		Render(_p, State, _pW ? *_pW : m_Unit, m_Unit);
	}
	// Null for an empty slot and also for a slot that holds another class.
	CModelHistory3* History() { return dynamic_cast<CModelHistory3*>(m_spSlot.Get()); }
	static const CModelVBBuilder& Builder() { return CSwordTrailScratch::Get().m_VBBuilder; }
	// Frames every 1/64 s from _From to _To (the history step of a 1 s trail is 1/32).
	void Sweep(CXR_Model_SwordTrail* _p, fp32 _From, fp32 _To, uint32 (*_pColor)(fp32) = nullptr)
	{
		for (fp32 t = _From; t <= _To + 1e-4f; t += 1.0f / 64.0f)
			Frame(_p, t, _pColor ? _pColor(t) : 0xffffffffu);
	}
};

bool Same(const CVec4Dfp32& _a, const CVec4Dfp32& _b)
{
	// Byte colours become fractions such as 128 / 255, so the components are compared within 1e-5
	// instead of exactly.
	return std::fabs(_a.x - _b.x) < 1e-5f && std::fabs(_a.y - _b.y) < 1e-5f && std::fabs(_a.z - _b.z) < 1e-5f &&
		std::fabs(_a.w - _b.w) < 1e-5f;
}
} // namespace

TEST_F(SwordTrail, EveryKeyReachesItsField)
{
	// Flag names are joined by "+" and may be in either case. "ZZ" belongs to none of the fields
	// checked below and must not stop the creation.
	CXR_Model_SwordTrail* p = Make("FL=ioc+WLC,DU=2,FI=50,FO=25,A0=3,A1=4,LO=1 2 3,LS=2,LSN=0.5,LST=3,LE=50,"
								   "AX=0 1 0,AV=7,AVN=1,AVT=2,OV=1 2 3,OVN=4,OVT=5 6,OVDT=7 8 9,DV=1,DVN=2 3,"
								   "DVT=4,C0=255 0 0,C1=0x80FF0000,TS=2 3,TO=0.5,TR=9,ZZ=1");
	ASSERT_NE(p, nullptr);
	const CSwordTrailParams& P = p->m_Trail;
	EXPECT_EQ(P.m_UserFlags, uint32(SWORDTRAIL_USER_IGNORECOLOR | SWORDTRAIL_USER_WORLDLIGHT));
	EXPECT_EQ(P.m_Duration, 2.0f);
	// "FI" fills m_FadeOff and "FO" fills m_FadeOn. Both are percentages kept as fractions of the
	// duration: 50 becomes 0.5, whatever "DU" says.
	EXPECT_FLOAT_EQ(P.m_FadeOff, 0.5f);
	EXPECT_FLOAT_EQ(P.m_FadeOn, 0.25f);
	EXPECT_EQ(P.m_iAttach0, 3);
	EXPECT_EQ(P.m_iAttach1, 4);
	EXPECT_EQ(P.m_Offset, CVec3Dfp32(1, 2, 3));
	EXPECT_EQ(P.m_WidthScale, 2.0f);
	EXPECT_EQ(P.m_WidthNoise, 0.5f);
	EXPECT_EQ(P.m_WidthNoiseRate, 3.0f);
	EXPECT_EQ(P.m_Length, 50.0f);
	EXPECT_EQ(P.m_Axis, CVec3Dfp32(0, 1, 0));
	EXPECT_EQ(P.m_AxisDrift, 7.0f);
	EXPECT_EQ(P.m_AxisDriftNoise, 1.0f);
	EXPECT_EQ(P.m_AxisDriftRate, 2.0f);
	EXPECT_EQ(P.m_Scatter, CVec3Dfp32(1, 2, 3));
	// A vector key with too few numbers repeats its last one: "4" gives (4, 4, 4) and "5 6" gives
	// (5, 6, 6).
	EXPECT_EQ(P.m_ScatterNoise, CVec3Dfp32(4, 4, 4));
	EXPECT_EQ(P.m_ScatterRate, CVec3Dfp32(5, 6, 6));
	EXPECT_EQ(P.m_ScatterDirRate, CVec3Dfp32(7, 8, 9));
	EXPECT_EQ(P.m_WorldDrift, CVec3Dfp32(1, 1, 1));
	EXPECT_EQ(P.m_WorldNoise, CVec3Dfp32(2, 3, 3));
	EXPECT_EQ(P.m_WorldRate, CVec3Dfp32(4, 4, 4));
	EXPECT_TRUE(Same(P.m_Color0, CVec4Dfp32(1, 0, 0, 1)));
	// The hex form carries alpha in its top byte, here 0x80 = 128; the decimal form with three
	// numbers above gets alpha 1.
	EXPECT_TRUE(Same(P.m_Color1, CVec4Dfp32(1, 0, 0, 128.0f / 255.0f)));
	EXPECT_EQ(P.m_TexScale.x, 2.0f);
	EXPECT_EQ(P.m_TexScale.y, 3.0f);
	EXPECT_EQ(P.m_TexOffset.x, 0.5f);
	EXPECT_EQ(P.m_TexOffset.y, 0.5f);
	EXPECT_EQ(P.m_TR, 9.0f);
	// The bits add up to 0x1FE7. Bit 0x20 is set and 0x10 clear because the two colours differ.
	EXPECT_EQ(P.m_Flags, uint32(0x1 | 0x2 | 0x4 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400 | 0x800 | 0x1000));

	// Defaults, and a key given twice keeps the last value.
	CXR_Model_SwordTrail* d = Make("DU=3,DU=0.5");
	ASSERT_NE(d, nullptr);
	EXPECT_EQ(d->m_Trail.m_Duration, 0.5f);
	EXPECT_EQ(d->m_Trail.m_Length, 100.0f);
	EXPECT_EQ(d->m_Trail.m_iAttach0, 255);
	EXPECT_EQ(d->m_Trail.m_Flags, uint32(0x8 | 0x10 | 0x80 | 0x1000)); // white equals white: one colour
	TPtr<CXR_ModelInstance> spInst = d->CreateModelInstance();
	CModelHistory3* pH = dynamic_cast<CModelHistory3*>(spInst.Get());
	ASSERT_NE(pH, nullptr);
	// The history is a ring of 32 entries, so a step of duration / 32 makes a full ring span the
	// whole trail: 0.5 / 32 = 0.015625 s.
	EXPECT_FLOAT_EQ(pH->m_HistoryStep, 0.5f / 32.0f);
	EXPECT_EQ(pH->m_SecondValue, 1.0f);
	EXPECT_EQ(pH->m_bGrowOnly, 0);
}

TEST_F(SwordTrail, ColourRuleAndFlagNames)
{
	// Bit 0x10 stands for one colour and 0x20 for a blend; two all-zero colours set neither. The
	// rule is not symmetric: an all-zero C0 changes places with C1 and leaves one colour, while an
	// all-zero C1 stays as the end of a blend.
	const struct
	{
		const char* m_pKeys;
		uint32 m_ColorBits;
		CVec4Dfp32 m_C0, m_C1;
	} lCases[] = {
		{"C0=255 0 0", 0x20, CVec4Dfp32(1, 0, 0, 1), CVec4Dfp32(1, 1, 1, 1)},
		{"C0=0 0 0 0,C1=0 255 0", 0x10, CVec4Dfp32(0, 1, 0, 1), CVec4Dfp32(0, 0, 0, 0)},
		{"C0=0 0 0 0,C1=0 0 0 0", 0x0, CVec4Dfp32(0, 0, 0, 0), CVec4Dfp32(0, 0, 0, 0)},
		{"C0=0 255 0,C1=0 255 0", 0x10, CVec4Dfp32(0, 1, 0, 1), CVec4Dfp32(0, 1, 0, 1)},
		{"C0=0 255 0,C1=0", 0x20, CVec4Dfp32(0, 1, 0, 1), CVec4Dfp32(0, 0, 0, 0)},
		{"", 0x10, CVec4Dfp32(1, 1, 1, 1), CVec4Dfp32(1, 1, 1, 1)},
	};
	for (const auto& C : lCases)
	{
		CXR_Model_SwordTrail* p = Make(C.m_pKeys);
		ASSERT_NE(p, nullptr);
		EXPECT_EQ(p->m_Trail.m_Flags & 0x30, C.m_ColorBits) << C.m_pKeys;
		EXPECT_TRUE(Same(p->m_Trail.m_Color0, C.m_C0)) << C.m_pKeys;
		EXPECT_TRUE(Same(p->m_Trail.m_Color1, C.m_C1)) << C.m_pKeys;
	}

	// "aa" and "ia" split by the comma: the second is a key of its own.
	CXR_Model_SwordTrail* p = Make("FL=aa,ia");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_Trail.m_UserFlags, uint32(SWORDTRAIL_USER_ALWAYSVISIBLE));
	// A duration that would divide by zero is refused.
	for (const char* pKeys : {"DU=0", "DU=-1"})
	{
		// Cleared for each case, so that the count of 1 belongs to this key string alone.
		ConsoleClear();
		CXR_Model_SwordTrail* q = Make(pKeys);
		ASSERT_NE(q, nullptr);
		EXPECT_EQ(q->m_Trail.m_Duration, 1.0f) << pKeys;
		EXPECT_EQ(ConsoleCount("CXR_Model_SwordTrail: duration"), 1) << pKeys;
	}
}

TEST_F(SwordTrail, FirstRenderSeedsTheHistoryWithOneZeroAreaQuad)
{
	CXR_Model_SwordTrail* p = Make("");
	ASSERT_NE(p, nullptr);
	// No slot: nothing.
	CXR_AnimStateRec NoSlot(2.0f);
	Render(p, NoSlot);
	EXPECT_EQ(NumVB(), 0);
	// A slot holding another class: nothing, and it is kept.
	m_spSlot = TPtr<CReferenceCount>(new CModelHistory2);
	Frame(p, 2.0f);
	EXPECT_EQ(NumVB(), 0);
	EXPECT_NE(dynamic_cast<CModelHistory2*>(m_spSlot.Get()), nullptr);

	m_spSlot = nullptr;
	Frame(p, 2.0f);
	CModelHistory3* pH = History();
	ASSERT_NE(pH, nullptr);
	// One sample makes no quad, so the first frame stores two: one at time 0 and one at the
	// frame's own time.
	ASSERT_EQ(pH->m_nEntries, 2);
	EXPECT_EQ(pH->m_lEntries[pH->m_iOldest].m_Time, 0.0f);
	EXPECT_EQ(pH->m_lEntries[pH->m_iNewest].m_Time, 2.0f);
	const CModelVBBuilder& B = Builder();
	ASSERT_EQ(B.m_nVertices, 4);
	ASSERT_EQ(B.m_nTriangles, 2);
	EXPECT_EQ(NumVB(), 1);
	// Vertices 0 and 1 are one rung, 2 and 3 the other. Equal pairs mean both samples hold the
	// same matrix, hence no area.
	EXPECT_EQ(B.m_pV[0], B.m_pV[2]);
	EXPECT_EQ(B.m_pV[1], B.m_pV[3]);
}

TEST_F(SwordTrail, AStillBladeGivesRungsAlongItsAxisFromNewToOld)
{
	CXR_Model_SwordTrail* p = Make("");
	ASSERT_NE(p, nullptr);
	CMat4Dfp32 W = Translation(10, 20, 30);
	// 1/64 is exact in binary, so the times carry no rounding error. Two seconds are twice the
	// default duration, enough to fill the ring.
	for (fp32 t = 0.5f; t <= 2.5f; t += 1.0f / 64.0f)
		Frame(p, t, 0xffffffffu, &W);
	CModelHistory3* pH = History();
	ASSERT_NE(pH, nullptr);
	ASSERT_EQ(pH->m_nEntries, 32);
	const CModelVBBuilder& B = Builder();
	// 32 rungs of two vertices make 64, and the 31 quads between them make 62 triangles.
	ASSERT_EQ(B.m_nVertices, 64);
	EXPECT_EQ(B.m_nTriangles, 62);
	for (int j = 0; j < 32; j++)
	{
		EXPECT_NEAR((B.m_pV[2 * j] - CVec3Dfp32(10, 20, 30)).Length(), 0.0f, 1e-3f) << j;
		// The far end lies the default length of 100 along x from the blade's origin: 10 + 100 =
		// 110.
		EXPECT_NEAR((B.m_pV[2 * j + 1] - CVec3Dfp32(110, 20, 30)).Length(), 0.0f, 1e-3f) << j;
		EXPECT_EQ(uint32(B.m_pCol[2 * j]), 0xffffffffu) << j;
		EXPECT_EQ(B.m_pTV[2 * j].x, 0.0f);
		EXPECT_EQ(B.m_pTV[2 * j + 1].x, 1.0f);
		if (j > 0)
		{
			EXPECT_GT(B.m_pTV[2 * j].y, B.m_pTV[2 * j - 2].y) << j;
		}
	}
	EXPECT_EQ(B.m_pTV[0].y, 0.0f);
	EXPECT_NEAR(B.m_pTV[62].y, 31.0f / 32.0f, 1e-4f); // age and run age both 31 steps of 32
}

TEST_F(SwordTrail, IgnoringTheOwnersColourAndAlpha)
{
	const struct
	{
		const char* m_pKeys;
		uint32 m_Owner;
		int m_nVertices;
		uint32 m_Color;
	} lCases[] = {
		{"", 0x80ff0000u, 64, 0x80ff0000u},       // the owner's colour recorded
		{"", 0x00ff0000u, 0, 0},                  // invisible: nothing
		{"FL=ioc+aa", 0x00ff0000u, 64, 0xffffffffu}, // white, drawn while invisible
		{"FL=ia", 0x00ff0000u, 64, 0x00ff0000u},  // inverted: the invisible samples are drawn
	};
	for (const auto& C : lCases)
	{
		// Samples keep the colour they were recorded with, so a history left from the previous
		// case would spoil this one.
		m_spSlot = nullptr;
		CXR_Model_SwordTrail* p = Make(C.m_pKeys);
		ASSERT_NE(p, nullptr);
		for (fp32 t = 0.5f; t <= 2.5f; t += 1.0f / 64.0f)
			Frame(p, t, C.m_Owner);
		const CModelVBBuilder& B = Builder();
		EXPECT_EQ(B.m_nVertices, C.m_nVertices) << C.m_pKeys;
		if (B.m_nVertices)
		{
			EXPECT_EQ(uint32(B.m_pCol[10]), C.m_Color) << C.m_pKeys;
		}
	}
}

TEST_F(SwordTrail, ColoursBlendFromTheNewestToTheOldestRung)
{
	CXR_Model_SwordTrail* p = Make("C0=255 0 0");
	ASSERT_NE(p, nullptr);
	for (fp32 t = 0.5f; t <= 2.5f; t += 1.0f / 64.0f)
		Frame(p, t);
	const CModelVBBuilder& B = Builder();
	ASSERT_EQ(B.m_nVertices, 64);
	EXPECT_EQ(uint32(B.m_pCol[0]), 0xffff0000u);
	// The near vertex of the oldest rung. C1 defaults to white, so red stays at 255 while green
	// and blue climb together, to about 0.68 x 255 = 173.
	const CPixel32 Old = B.m_pCol[62];
	EXPECT_EQ(Old.GetR(), 255);
	EXPECT_GT(Old.GetG(), 150); // v about 0.68
	EXPECT_EQ(Old.GetG(), Old.GetB());

	m_spSlot = nullptr;
	CXR_Model_SwordTrail* g = Make("C0=0 0 0 0,C1=0 255 0");
	ASSERT_NE(g, nullptr);
	for (fp32 t = 0.5f; t <= 2.5f; t += 1.0f / 64.0f)
		Frame(g, t);
	for (int v = 0; v < Builder().m_nVertices; v++)
		EXPECT_EQ(uint32(Builder().m_pCol[v]), 0xff00ff00u) << v;
}

TEST_F(SwordTrail, FadeAfterSwitchOffAndTwoRuns)
{
	// Visible until 2.0, invisible afterwards; a 0.4 s trail, fading over 0.2 s.
	auto Off = [](fp32 _t) -> uint32 { return (_t < 2.0f) ? 0xffffffffu : 0x00ffffffu; };
	CXR_Model_SwordTrail* p = Make("DU=0.4,FI=50");
	ASSERT_NE(p, nullptr);
	// The history step is 0.4 / 32 = 0.0125 s; frames 1/128 s apart are finer than that, where
	// 1/64 would be coarser.
	for (fp32 t = 1.0f; t <= 2.3f; t += 1.0f / 128.0f)
		Frame(p, t, Off(t));
	const CModelHistory3* pH = History();
	ASSERT_NE(pH, nullptr);
	const CModelVBBuilder& B = Builder();
	ASSERT_GT(B.m_nTriangles, 0);
	// Drawn rungs after the switch-off lie within 0.2 s of it, with alpha falling.
	int nFaded = 0;
	int PrevAlpha = -1;
	for (int j = pH->m_nEntries - 1, v = 0; j >= 1; j--)
	{
		(void)v;
		// The mask wraps the index round the ring: with the newest entry at 3, j = 5 gives -2 & 31
		// = 30.
		const CModelHistory3Entry& E = pH->m_lEntries[(pH->m_iNewest - j) & 31];
		if (E.m_Flags == 0 && E.m_Time <= 2.2f)
			nFaded++;
	}
	EXPECT_GT(nFaded, 0);
	// Vertices are emitted newest first: alphas rise towards the switch-off (older).
	for (int v = 0; v < B.m_nVertices; v += 2)
	{
		const int Alpha = CPixel32(B.m_pCol[v]).GetA();
		if (PrevAlpha >= 0)
		{
			EXPECT_GE(Alpha, PrevAlpha) << v;
		}
		PrevAlpha = Alpha;
	}
	// The last vertex visited is on the oldest rung, recorded before the switch-off and so still
	// opaque.
	EXPECT_EQ(PrevAlpha, 255);

	// "FO" alone fades nothing: only the visible run is drawn.
	m_spSlot = nullptr;
	CXR_Model_SwordTrail* q = Make("DU=0.4,FO=50");
	ASSERT_NE(q, nullptr);
	EXPECT_EQ(q->m_Trail.m_Flags & 0x1, 0u);
	for (fp32 t = 1.0f; t <= 2.1f; t += 1.0f / 128.0f)
		Frame(q, t, Off(t));
	for (int v = 0; v < Builder().m_nVertices; v++)
		EXPECT_EQ(CPixel32(Builder().m_pCol[v]).GetA(), 255) << v;

	// Two visible runs: two strips, no triangle names vertices of both.
	m_spSlot = nullptr;
	auto Gap = [](fp32 _t) -> uint32 { return (_t > 1.3f && _t < 1.6f) ? 0x00ffffffu : 0xffffffffu; };
	CXR_Model_SwordTrail* r = Make("");
	ASSERT_NE(r, nullptr);
	// At 2.0 the 1 s trail reaches back to about 1.0, so it holds samples from both sides of the
	// gap.
	for (fp32 t = 0.5f; t <= 2.0f; t += 1.0f / 64.0f)
		Frame(r, t, Gap(t));
	const CModelVBBuilder& R = Builder();
	ASSERT_GT(R.m_nTriangles, 0);
	// The first strip's vertices are those of the newest run.
	int nNewRun = 0;
	const CModelHistory3* pR = History();
	for (int j = 0; j < pR->m_nEntries && pR->m_lEntries[(pR->m_iNewest - j) & 31].m_Flags; j++)
		nNewRun++;
	ASSERT_GT(nNewRun, 1);
	ASSERT_LT(2 * nNewRun, R.m_nVertices);
	// A strip of n rungs has 2 (n - 1) triangles. With 13 new and 10 old rungs: 2 x 12 + 2 x 9 =
	// 42, two fewer than one joined strip would have.
	EXPECT_EQ(R.m_nTriangles, 2 * (nNewRun - 1) + 2 * (R.m_nVertices / 2 - nNewRun - 1));
	for (int i = 0; i < R.m_nTriangles; i++)
	{
		const uint16* t = &R.m_piPrim[3 * i];
		const bool bNew = t[0] < 2 * nNewRun;
		for (int k = 1; k < 3; k++)
			EXPECT_EQ(t[k] < 2 * nNewRun, bNew) << i;
	}
}

TEST_F(SwordTrail, EachQuadsDiagonalFollowsItsShape)
{
	// A blade swinging about z: every quad is a fan wedge; the diagonal test decides.
	CXR_Model_SwordTrail* p = Make("");
	ASSERT_NE(p, nullptr);
	for (fp32 t = 0.5f; t <= 1.5f; t += 1.0f / 64.0f)
	{
		CMat4Dfp32 W = Translation(0, 0, 0);
		W.SetZRotation3x3(t * 0.3f);
		Frame(p, t, 0xffffffffu, &W);
	}
	const CModelVBBuilder& B = Builder();
	ASSERT_GT(B.m_nTriangles, 2);
	for (int i = 0; i + 1 < B.m_nTriangles; i += 2)
	{
		// Each quad has two triangles and adds two vertices, so an even triangle index is also the
		// quad's first vertex: i = 4 is the third quad, vertices 4 to 7.
		const int a = i, b = i + 1, c = i + 2, d = i + 3;
		const CVec3Dfp32 &Pa = B.m_pV[a], &Pb = B.m_pV[b], &Pc = B.m_pV[c], &Pd = B.m_pV[d];
		CVec3Dfp32 Inner, q;
		(Pc - Pa).CrossProduct(Pc - Pd, Inner);
		(Pd - Pa).CrossProduct(Inner, q);
		// q lies in the plane of a, c and d, at right angles to a-d and pointing away from c. The
		// test is true when b and c are on opposite sides of a-d, so that a-d can split the quad;
		// otherwise b-c does.
		const bool bAlt = q.Dot(Pb) > q.Dot(Pa);
		const uint16* T = &B.m_piPrim[3 * i];
		if (bAlt)
		{
			const uint16 l[6] = {uint16(a), uint16(b), uint16(d), uint16(a), uint16(d), uint16(c)};
			// The bytes must match, so the order of the indices, and with it the winding, is
			// checked too.
			EXPECT_EQ(std::memcmp(T, l, sizeof(l)), 0) << i;
		}
		else
		{
			const uint16 l[6] = {uint16(a), uint16(b), uint16(c), uint16(b), uint16(d), uint16(c)};
			EXPECT_EQ(std::memcmp(T, l, sizeof(l)), 0) << i;
		}
	}
}

TEST(SwordTrailFuzz, EveryTruncationOfASampleRuns)
{
	const std::string Sample = NFuzzEffectModel::MakeHead(1, 1.5f, 0.0f, 3, 1, 2) +
		"FL=aa+wlc,DU=0.5,FI=40,FO=20,LS=1.5,LSN=0.5,LST=2,AV=10,OV=1 2 3,OVDT=1,DV=0 0 5,C0=255 0 0,TS=2";
	// Lengths from 0 up also cover a cut inside the head, a key name or a number.
	for (size_t n = 0; n <= Sample.size(); n++)
		NFuzzEffectModel::Run(reinterpret_cast<const uint8_t*>(Sample.data()), n);
	// The loop ignores the results; this requires a positive one from the complete sample.
	EXPECT_GT(NFuzzEffectModel::Run(reinterpret_cast<const uint8_t*>(Sample.data()), Sample.size()), 0);
	for (float t : {std::nanf(""), INFINITY, -INFINITY, 3.0e38f, -1.0e30f, 1.0e9f})
	{
		// The duration is tiny but above zero, unlike the refused ones, and leaves a history step
		// of about 3e-32 s.
		const std::string In = NFuzzEffectModel::MakeHead(1, t, t, -32768, -1, 1) + "DU=1e-30";
		NFuzzEffectModel::Run(reinterpret_cast<const uint8_t*>(In.data()), In.size());
	}
}
