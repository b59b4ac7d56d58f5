// The lighting tracer: its bound stack, lights, shadow tests and transforms.
#include "TracerFixture.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "WEntityKeys.h"

#include "Misc/MRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace NTracerTest;
using NTestSupport::CLogCapture;
using NTestSupport::MessageOf;

namespace
{
const CMat4Dfp64& Identity()
{
	static CMat4Dfp64 s_M = Translation(0, 0, 0);
	return s_M;
}

// A tracer of box casters at the identity, transform set and root bound pushed.
TPtr<CZdk_Tracer> BoxTracer(const std::vector<CBox3Dfp32>& _lBoxes, const std::vector<CZdk_Tracer_Light>& _lLights = {})
{
	TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
	for (size_t i = 0; i < _lBoxes.size(); i++)
		spTracer->AddObject(TPtr<CZdk_TracerObject>(new CBoxCaster(_lBoxes[i], 1u << i)), Identity());
	for (const CZdk_Tracer_Light& L : _lLights)
		spTracer->AddLight(L);
	spTracer->SetTransform(Identity());
	spTracer->InitBounds();
	return spTracer;
}

std::vector<int> BoundObjects(CZdk_Tracer& _Tracer)
{
	const int* pi = _Tracer.GetBoundObjects();
	return std::vector<int>(pi, pi + _Tracer.GetNumBoundObjects());
}

spCRegistry Entity(const std::vector<std::pair<const char*, const char*>>& _lKeys)
{
	spCRegistry spReg((CRegistry*)new CRegistry_Dynamic);
	for (const auto& Key : _lKeys)
		spReg->AddKey(Key.first, Key.second);
	return spReg;
}

void ExpectRow(const CMat4Dfp32& _M, int _Row, const CVec3Dfp32& _v)
{
	for (int i = 0; i < 3; i++)
		EXPECT_NEAR(_M.k[_Row][i], _v.k[i], 1e-6f) << "row " << _Row << " column " << i;
}

const CBox3Dfp32 g_Query = Box(F(0, 0, 0), F(10, 10, 10));
} // namespace

// ---------------------------------------------------------------------------------
// The bound stack
// ---------------------------------------------------------------------------------
TEST(ZdkTracerBound, ObjectTouchingTheMinimumFaceIsDroppedTheMaximumFaceKept)
{
	// Below x: world.max.x = box.min.x; beyond x: world.min.x = box.max.x; the same on z.
	TPtr<CZdk_Tracer> spTracer = BoxTracer({Box(F(-10, 0, 0), F(0, 10, 10)), Box(F(10, 0, 0), F(20, 10, 10)),
		Box(F(0, 0, -5), F(10, 10, 0)), Box(F(0, 0, 10), F(10, 10, 15))});
	EXPECT_TRUE(spTracer->PushBound(g_Query));
	EXPECT_EQ(BoundObjects(*spTracer), (std::vector<int>{1, 3}));
}

TEST(ZdkTracerBound, LightsKeptByRangeAndType)
{
	// A point light at distance 20 from the box: range 20 is dropped, 20.5 kept; sky and
	// directional lights of range 0 far away are kept.
	TPtr<CZdk_Tracer> spTracer = BoxTracer({Box(F(0, 0, 0), F(10, 10, 10))},
		{Light(0, F(30, 5, 5), 20.0f), Light(0, F(30, 5, 5), 20.5f), Light(CZdk_Tracer_Light::TYPE_SKY, F(1e6f, 0, 0), 0.0f),
			DirectionalLight(F(0, 0, -1))});
	spTracer->PushBound(g_Query);
	ASSERT_EQ(spTracer->GetNumBoundLights(), 3);
	const CZdk_Tracer_Light* pLights = spTracer->GetBoundLights();
	EXPECT_EQ(pLights[0].m_Range, 20.5f);
	EXPECT_EQ(pLights[1].m_Type, CZdk_Tracer_Light::TYPE_SKY);
	EXPECT_EQ(pLights[2].m_Type, CZdk_Tracer_Light::TYPE_DIRECTIONAL);
	// CanShadow of a point light accepts distance = range.
	EXPECT_TRUE(Light(0, F(30, 5, 5), 20.0f).CanShadow(g_Query, Box(F(500, 500, 500), F(501, 501, 501))));
	EXPECT_FALSE(Light(0, F(30, 5, 5), 19.99f).CanShadow(g_Query, g_Query));
}

TEST(ZdkTracerBound, EveryLightIsKeptWhenItsDistanceFromTheBoxIsBelowItsRange)
{
	// Eleven lights (blocks of four and a partial one) around the box 0..10: their
	// distances from it are 5, 5, 0, 2.83 (sqrt 8), 20 and 13 (sqrt (3^2 + 4^2 + 12^2)),
	// the ranges just at or just past them. The bound keeps those below the range, in
	// their order; a bound pushed on it asks the same of the lights it kept.
	struct CCase
	{
		CVec3Dfp32 m_Pos;
		fp32 m_Range;
		bool m_bKept, m_bKeptInner;
	};
	const std::vector<CCase> lCases = {
		{F(13, 14, 5), 5.0f, false, false},
		{F(13, 14, 5), 5.001f, true, false},
		{F(-3, -4, 5), 5.001f, true, true},
		{F(5, 5, 5), 0.0f, false, false},
		{F(5, 5, 5), 1.5f, true, true},
		{F(12, 5, -2), 2.9f, true, false},
		{F(12, 5, -2), 2.8f, false, false},
		{F(22, 26, 5), 20.0f, false, false},
		{F(22, 26, 5), 20.01f, true, false},
		{F(-3, 14, 22), 13.0f, false, false},
		{F(-3, 14, 22), 13.01f, true, false},
	};
	std::vector<CZdk_Tracer_Light> lLights;
	for (const CCase& Case : lCases)
		lLights.push_back(Light(0, Case.m_Pos, Case.m_Range));
	TPtr<CZdk_Tracer> spTracer = BoxTracer({Box(F(0, 0, 0), F(10, 10, 10))}, lLights);
	auto KeptRanges = [&]() {
		std::vector<fp32> l;
		for (int i = 0; i < spTracer->GetNumBoundLights(); i++)
			l.push_back(spTracer->GetBoundLights()[i].m_Range);
		return l;
	};
	std::vector<fp32> lKept, lKeptInner;
	for (const CCase& Case : lCases)
	{
		if (Case.m_bKept)
			lKept.push_back(Case.m_Range);
		if (Case.m_bKeptInner)
			lKeptInner.push_back(Case.m_Range);
	}
	ASSERT_TRUE(spTracer->PushBound(g_Query));
	EXPECT_EQ(KeptRanges(), lKept);
	// The inner box 0..4 x 0..4 x 4..6: 5 from the light at (-3, -4, 5), 1.41 (sqrt 2)
	// from (5, 5, 5), the others further than their ranges.
	ASSERT_TRUE(spTracer->PushBound(Box(F(0, 0, 4), F(4, 4, 6))));
	EXPECT_EQ(KeptRanges(), lKeptInner);
	spTracer->PopBound();
	EXPECT_EQ(KeptRanges(), lKept);
}

TEST(ZdkTracerBound, ObjectOutsideIsKeptOnlyWhenAKeptLightCanShadowTheBox)
{
	const std::vector<CBox3Dfp32> lBoxes = {Box(F(0, 0, 20), F(10, 10, 30)), Box(F(0, 0, -30), F(10, 10, -20))};
	struct CCase
	{
		const char* m_pName;
		std::vector<CZdk_Tracer_Light> m_lLights;
		std::vector<int> m_liKept;
	};
	const CCase lCases[] = {
		{"no light", {}, {}},
		{"a point light keeps every object", {Light(0, F(5, 5, 5), 100.0f)}, {0, 1}},
		{"a point light out of range keeps none", {Light(0, F(500, 5, 5), 100.0f)}, {}},
		{"the sky keeps the occluder above, not the one below", {Light(CZdk_Tracer_Light::TYPE_SKY, F(0, 0, 0), 0.0f)}, {0}},
		{"the sky beyond the trace length keeps none", {Light(CZdk_Tracer_Light::TYPE_SKY, F(0, 0, 0), 0.0f, 5.0f)}, {}},
		{"a light from above keeps the occluder above", {DirectionalLight(F(0, 0, -1))}, {0}},
	};
	for (const CCase& Case : lCases)
	{
		TPtr<CZdk_Tracer> spTracer = BoxTracer(lBoxes, Case.m_lLights);
		EXPECT_EQ(spTracer->PushBound(g_Query), !Case.m_liKept.empty()) << Case.m_pName;
		EXPECT_EQ(BoundObjects(*spTracer), Case.m_liKept) << Case.m_pName;
	}
}

TEST(ZdkTracerBound, PushPopPushReusesOneEntryRefilledFromTheNewParent)
{
	TPtr<CZdk_Tracer> spTracer = BoxTracer({Box(F(0, 0, 0), F(10, 10, 10)), Box(F(100, 0, 0), F(110, 10, 10))});
	ASSERT_TRUE(spTracer->PushBound(Box(F(0, 0, 0), F(5, 5, 5))));
	EXPECT_EQ(BoundObjects(*spTracer), (std::vector<int>{0}));
	// A child of that bound cannot see object 1.
	EXPECT_FALSE(spTracer->PushBound(Box(F(100, 0, 0), F(105, 5, 5))));
	spTracer->PopBound();
	spTracer->PopBound();
	EXPECT_EQ(spTracer->GetNumBoundEntries(), 3);
	// The same level again, now from the root: refilled, no new entry.
	ASSERT_TRUE(spTracer->PushBound(Box(F(100, 0, 0), F(105, 5, 5))));
	EXPECT_EQ(spTracer->GetCurrentBound(), 1);
	EXPECT_EQ(spTracer->GetNumBoundEntries(), 3);
	EXPECT_EQ(BoundObjects(*spTracer), (std::vector<int>{1}));
	EXPECT_EQ(spTracer->GetBoundBox().m_Min.x, 100.0f);
	// InitBounds empties the stack.
	spTracer->InitBounds();
	EXPECT_EQ(spTracer->GetNumBoundEntries(), 1);
	EXPECT_EQ(spTracer->GetNumBoundObjects(), 2);
}

TEST(ZdkTracerBound, EmptyTracerPushesNothingAndLetsEverySegmentThrough)
{
	CZdk_Tracer Tracer;
	Tracer.SetTransform(Identity());
	Tracer.InitBounds();
	EXPECT_EQ(Tracer.GetBoundLights(), nullptr);
	EXPECT_FALSE(Tracer.PushBound(g_Query));
	EXPECT_FALSE(Tracer.QueryIndex(0));
	EXPECT_EQ(Tracer.TraceLine(V(0, 0, 0), V(10, 10, 10), nullptr), 1);
	EXPECT_EQ(Tracer.TraceLine_Bounded(V(0, 0, 0), V(10, 10, 10), 0xF, nullptr), 1);
}

TEST(ZdkTracerBound, LineTestsStopAtTheFirstBlockAndGatherFlags)
{
	TPtr<CZdk_Tracer> spTracer = BoxTracer({Box(F(0, 0, 0), F(10, 10, 10)), Box(F(20, 0, 0), F(30, 10, 10)),
		Box(F(40, 0, 0), F(50, 10, 10))});
	CBoxCaster& Last = *static_cast<CBoxCaster*>(spTracer->GetObject(2));
	// Above all three: free, every object's flag gathered.
	EXPECT_EQ(spTracer->TraceLine(V(-5, 5, 20), V(55, 5, 20), nullptr), 1);
	EXPECT_EQ(spTracer->GetLastTraceFlags(), 7u);
	// Through the middle box: blocked there, the third not tested, only the first flag.
	const int nBefore = Last.m_nTests;
	EXPECT_EQ(spTracer->TraceLine_Bounded(V(25, 5, 20), V(25, 5, -20), 0x4, nullptr), 0);
	EXPECT_EQ(spTracer->GetLastTraceFlags(), 1u);
	EXPECT_EQ(Last.m_nTests, nBefore);
	EXPECT_EQ(static_cast<CBoxCaster*>(spTracer->GetObject(1))->m_LastMask, 0x4);
	// With no trace the solid is passed and the flags stay.
	spTracer->SetNoTrace(true);
	EXPECT_EQ(spTracer->TraceLine(V(5, 5, 20), V(5, 5, -20), nullptr), 1);
	EXPECT_EQ(spTracer->TraceLine_Bounded(V(5, 5, 20), V(5, 5, -20), 0x1, nullptr), 1);
	EXPECT_EQ(spTracer->GetLastTraceFlags(), 1u);
}

TEST(ZdkTracerBound, ObjectsFreeOutsideTheirBoxAreSkippedWhereTheSegmentMissesTheirSkipBox)
{
	// Six casters along x (two more than a block of four), all but the fifth skipped by
	// a segment that misses their world box grown by 0.01 + 1e-5 (|min| + |max|).
	std::vector<CBox3Dfp32> lBoxes;
	for (int i = 0; i < 6; i++)
		lBoxes.push_back(Box(F(fp32(10 * i), 0, 0), F(fp32(10 * i + 5), 10, 10)));
	TPtr<CZdk_Tracer> spTracer = BoxTracer(lBoxes);
	std::vector<CBoxCaster*> lpCasters;
	for (int i = 0; i < 6; i++)
	{
		lpCasters.push_back(static_cast<CBoxCaster*>(spTracer->GetObject(i)));
		lpCasters.back()->m_bFreeOutsideBox = (i != 4);
	}
	spTracer->InitBounds();
	auto Tests = [&]() {
		std::vector<int> l;
		for (CBoxCaster* p : lpCasters)
			l.push_back(p->m_nTests);
		return l;
	};
	// Above them all: only the fifth is asked.
	EXPECT_EQ(spTracer->TraceLine(V(-5, 5, 20), V(60, 5, 20), nullptr), 1);
	EXPECT_EQ(Tests(), (std::vector<int>{0, 0, 0, 0, 1, 0}));
	EXPECT_EQ(spTracer->GetLastTraceFlags(), 16u);
	// Down through the second: the first is skipped, the second blocks, no later one is
	// asked.
	EXPECT_EQ(spTracer->TraceLine(V(12, 5, 20), V(12, 5, -20), nullptr), 0);
	EXPECT_EQ(Tests(), (std::vector<int>{0, 1, 0, 0, 1, 0}));
	// Within the margin over the third (z 10.005): asked, free, its flag set; then a
	// segment far from it skips it and its flags are 0 again.
	EXPECT_EQ(spTracer->TraceLine_Bounded(V(21, 5, 10.005), V(24, 5, 10.005), 1, nullptr), 1);
	EXPECT_EQ(Tests(), (std::vector<int>{0, 1, 1, 0, 2, 0}));
	EXPECT_EQ(spTracer->GetLastTraceFlags(), 4u | 16u);
	EXPECT_EQ(lpCasters[2]->m_ResultFlags, 4u);
	EXPECT_EQ(spTracer->TraceLine(V(-5, 5, 40), V(60, 5, 40), nullptr), 1);
	EXPECT_EQ(lpCasters[2]->m_ResultFlags, 0u);
	EXPECT_EQ(Tests(), (std::vector<int>{0, 1, 1, 0, 3, 0}));
	// The sixth, beyond x 50 and then at the far end of a block: skipped along y = 20,
	// blocking along y = 5.
	EXPECT_EQ(spTracer->TraceLine(V(52, 20, 5), V(52, 30, 5), nullptr), 1);
	EXPECT_EQ(spTracer->TraceLine(V(52, 5, 20), V(52, 5, 5), nullptr), 0);
	EXPECT_EQ(Tests(), (std::vector<int>{0, 1, 1, 0, 5, 1}));
	// A new transform moves the skip boxes of the bound already set: the casters now
	// stand 100 lower along x in tracer space.
	spTracer->SetTransform(Translation(100, 0, 0));
	EXPECT_EQ(spTracer->TraceLine(V(-88, 5, 20), V(-88, 5, -20), nullptr), 0);
	EXPECT_EQ(spTracer->TraceLine(V(12, 5, 20), V(12, 5, -20), nullptr), 1);
	EXPECT_EQ(Tests(), (std::vector<int>{0, 2, 1, 0, 6, 1}));
}

TEST(ZdkTracerBound, ALargeObjectFreeOutsideItsBoxIsAskedForEverySegmentTouchingIt)
{
	// Boxes reaching 2000 from the origin along x (and -2000 along y, below z = 0):
	// segments 0.005 inside a far face, and on it, touch the box and are blocked; one
	// 0.005 beyond it is free.
	TPtr<CZdk_Tracer> spTracer = BoxTracer({Box(F(0, -2000, -30), F(10, 0, -20)), Box(F(0, 0, 0), F(2000, 10, 10))});
	for (int i = 0; i < 2; i++)
		spTracer->GetObject(i)->m_bFreeOutsideBox = true;
	spTracer->InitBounds();
	struct CCase
	{
		CVec3Dfp64 m_p0, m_p1;
		int m_Free;
	};
	const CCase lCases[] = {
		{V(1999.995, -5, 5), V(1999.995, 15, 5), 0},
		{V(2000, -5, 5), V(2000, 15, 5), 0},
		{V(2000.005, -5, 5), V(2000.005, 15, 5), 1},
		{V(-5, -1999.995, -25), V(15, -1999.995, -25), 0},
		{V(-5, -2000.005, -25), V(15, -2000.005, -25), 1},
		{V(5, -1000, -40), V(5, -1000, 0), 0},
	};
	for (const CCase& Case : lCases)
		EXPECT_EQ(spTracer->TraceLine(Case.m_p0, Case.m_p1, nullptr), Case.m_Free) << Case.m_p0.x << " " << Case.m_p0.y;
	// Result flags an object held before the bounds were made are cleared as well when a
	// segment passes it by.
	spTracer->GetObject(0)->m_ResultFlags = 1;
	spTracer->GetObject(1)->m_ResultFlags = 1;
	spTracer->InitBounds();
	EXPECT_EQ(spTracer->TraceLine(V(500, -5, 50), V(500, 15, 50), nullptr), 1);
	EXPECT_EQ(spTracer->GetObject(0)->m_ResultFlags, 0u);
	EXPECT_EQ(spTracer->GetObject(1)->m_ResultFlags, 0u);
	EXPECT_EQ(spTracer->GetLastTraceFlags(), 0u);
	// So are the flags a free test just set.
	EXPECT_EQ(spTracer->TraceLine(V(2000.005, -5, 5), V(2000.005, 15, 5), nullptr), 1);
	EXPECT_EQ(spTracer->GetObject(1)->m_ResultFlags, 2u);
	EXPECT_EQ(spTracer->TraceLine(V(500, -5, 50), V(500, 15, 50), nullptr), 1);
	EXPECT_EQ(spTracer->GetObject(1)->m_ResultFlags, 0u);
}

TEST(ZdkTracerBound, SegmentsGivenTogetherAnswerAsOneByOne)
{
	// A caster that takes many segments at once, its flags left 0: each batch and the
	// segments it was asked are counted.
	class CBatchCaster : public CBoxCaster
	{
	public:
		int m_nBatches = 0, m_nAsked = 0;
		using CBoxCaster::CBoxCaster;
		bool TraceLines_BoundedInBox(int _n, const CVec3Dfp64* _pp0, const CVec3Dfp64* _pp1, const uint8* _pbAsk, int _Mask,
			CCollisionInfo* _pInfos, const CBox3Dfp64&, uint8* _pResults) override
		{
			m_nBatches++;
			for (int i = 0; i < _n; i++)
				if (_pbAsk[i])
				{
					m_nAsked++;
					_pResults[i] = uint8(TraceLine_Bounded(_pp0[i], _pp1[i], _Mask, &_pInfos[i]));
				}
			return true;
		}
	};
	// Segments of a 6 x 5 x 5 grid of start points in the region -10..50 x -10..40 x
	// -10..40 going 30 along x, then along -z: some through the caster's box 0..20 x
	// 0..20 x 0..20, some beside it; one more than two batches of 64 segments.
	const CBox3Dfp64 Region(V(-10, -10, -10), V(50, 40, 40));
	std::vector<CVec3Dfp64> lp0, lp1;
	for (int Dir = 0; Dir < 2; Dir++)
		for (int x = 0; x < 6; x++)
			for (int y = 0; y < 5; y++)
				for (int z = 0; z < 5; z++)
				{
					const CVec3Dfp64 p = V(-5 + 10 * x, -5 + 10 * y, -5 + 10 * z);
					lp0.push_back(p);
					lp1.push_back(Dir ? V(p.x, p.y, -10) : V(std::min(p.x + 30, 50.0), p.y, p.z));
				}
	lp0.resize(129);
	lp1.resize(129);
	const int n = int(lp0.size());
	for (bool bFreeOutside : {false, true})
		for (int Setup = 0; Setup < 3; Setup++)
		{
			// 0: the caster alone at the identity; 1: placed 5 along x; 2: beside a second
			// caster.
			TPtr<CBatchCaster> spCaster = new CBatchCaster(Box(F(0, 0, 0), F(20, 20, 20)));
			spCaster->m_bFreeOutsideBox = bFreeOutside;
			TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
			spTracer->AddObject(TPtr<CZdk_TracerObject>(spCaster), Setup == 1 ? Translation(5, 0, 0) : Identity());
			if (Setup == 2)
				spTracer->AddObject(TPtr<CZdk_TracerObject>(new CBoxCaster(Box(F(100, 100, 100), F(110, 110, 110)))), Identity());
			spTracer->SetTransform(Identity());
			spTracer->InitBounds();
			// A segment is blocked when it touches the caster's box, in the tracer's space
			// 0..20 on each axis (5..25 along x when placed 5 along x); a caster free
			// outside its box is asked only those.
			const fp64 x0 = (Setup == 1) ? 5 : 0;
			std::vector<int> lExpected;
			int nAsked = 0;
			for (int i = 0; i < n; i++)
			{
				const CVec3Dfp64 &a = lp0[i], &b = lp1[i];
				const bool bBlocked = std::max(a.x, b.x) >= x0 && std::min(a.x, b.x) <= x0 + 20 && std::max(a.y, b.y) >= 0 &&
									  std::min(a.y, b.y) <= 20 && std::max(a.z, b.z) >= 0 && std::min(a.z, b.z) <= 20;
				lExpected.push_back(bBlocked ? 0 : 1);
				nAsked += (bBlocked || !bFreeOutside) ? (i == 0 ? 2 : 1) : 0;
			}
			std::vector<CCollisionInfo> lInfos(n);
			for (int nGiven : {0, 1, n})
			{
				std::vector<uint8> lResults(n, 7);
				spTracer->TraceLines_BoundedInBox(nGiven, lp0.data(), lp1.data(), XW_MEDIUM_SOLID, lInfos.data(), Region, lResults.data());
				for (int i = 0; i < n; i++)
					EXPECT_EQ(int(lResults[i]), i < nGiven ? lExpected[i] : 7) << "setup " << Setup << " segment " << i << " of " << nGiven;
			}
			EXPECT_EQ(spTracer->GetLastTraceFlags(), 0u);
			// Segment 0 was given twice, the others once. Only the caster alone at the
			// identity is given them together: one batch of 1, then batches of 64, 64 and 1.
			EXPECT_EQ(spCaster->m_nTests, nAsked) << Setup << " " << bFreeOutside;
			EXPECT_EQ(spCaster->m_nBatches, Setup == 0 ? 4 : 0) << Setup;
			EXPECT_EQ(spCaster->m_nAsked, Setup == 0 ? nAsked : 0) << Setup;
		}
}

TEST(ZdkTracerBound, BoundOperationsOutsideTheStackRaiseTheIndexError)
{
	CZdk_Tracer Fresh;
	EXPECT_NE(MessageOf([&] { Fresh.PushBound(g_Query); }).find("Index"), std::string::npos);
	TPtr<CZdk_Tracer> spTracer = BoxTracer({g_Query});
	spTracer->PopBound();
	CLogCapture Log;
	EXPECT_NE(MessageOf([&] { spTracer->GetNumBoundObjects(); }).find("Index out of range. (-1"), std::string::npos);
	EXPECT_NE(MessageOf([&] { spTracer->TraceLine(V(0, 0, 0), V(1, 1, 1), nullptr); }).find("Index out of range"),
		std::string::npos);
}

TEST(ZdkTracerBound, BeginAndEndReachTheBoundsObjectsAndTheMediumQuerySkipsTheTransform)
{
	// The medium query takes only the placement's translation off the corners.
	class CMediumProbe : public CBoxCaster
	{
	public:
		CVec3Dfp64 m_Corner = V(0, 0, 0);
		using CBoxCaster::CBoxCaster;
		int GetMediumInBox(const CVec3Dfp64* _pCorners, CXR_MediumDesc*) override
		{
			m_Corner = _pCorners[0];
			return m_Flag;
		}
	};
	TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
	TPtr<CMediumProbe> spA = new CMediumProbe(g_Query, 0x100), spB = new CMediumProbe(g_Query, 0x200);
	spTracer->AddObject(TPtr<CZdk_TracerObject>(spA), TurnZ(90, 100, 0, 0));
	spTracer->AddObject(TPtr<CZdk_TracerObject>(spB), Translation(0, 0, 0));
	// An object without a medium query of its own answers 0.
	spTracer->AddObject(TPtr<CZdk_TracerObject>(new CBoxCaster(g_Query, 0x400)), Translation(0, 0, 0));
	spTracer->SetTransform(Translation(5, 5, 5));
	spTracer->InitBounds();
	const CVec3Dfp64 lCorners[2] = {V(101, 2, 3), V(110, 10, 10)};
	EXPECT_EQ(spTracer->GetMediumInBox(lCorners, nullptr), 0x300);
	EXPECT_NEAR(spA->m_Corner.x, 1.0, 1e-12);
	EXPECT_NEAR(spA->m_Corner.y, 2.0, 1e-12);
	// The nested query answers as the plain one.
	spA->m_Corner = V(0, 0, 0);
	EXPECT_EQ(spTracer->GetMediumInNestedBox(lCorners, nullptr, 2), 0x300);
	EXPECT_NEAR(spA->m_Corner.x, 1.0, 1e-12);
	EXPECT_NEAR(spA->m_Corner.y, 2.0, 1e-12);
	spTracer->BeginBoundObjects();
	spTracer->EndBoundObjects();
	EXPECT_EQ(spA->m_nBegins, 1);
	EXPECT_EQ(spB->m_nBegins, 1);
	EXPECT_EQ(spA->m_nEnds, 1);
	EXPECT_EQ(spB->m_nEnds, 1);
}

// ---------------------------------------------------------------------------------
// Lights
// ---------------------------------------------------------------------------------
TEST(ZdkTracerLight, DefaultsAndColourKeys)
{
	CZdk_Tracer_Light L;
	EXPECT_EQ(L.m_Type, 0);
	EXPECT_EQ(L.m_Range, 512.0f);
	EXPECT_EQ(L.m_TraceLen, 1024.0f);
	EXPECT_EQ(L.m_ID, 0);
	EXPECT_EQ(L.m_Color.x, 256.0f);
	EXPECT_EQ(L.m_Color.z, 256.0f);

	L.ReadKeys(Entity({{"LIGHT", "255"}}));
	EXPECT_EQ(L.m_Color.x, 255.0f);
	EXPECT_EQ(L.m_Color.y, 255.0f);
	EXPECT_EQ(L.m_Color.z, 255.0f);

	CZdk_Tracer_Light Tinted;
	Tinted.ReadKeys(Entity({{"LIGHT", "255"}, {"LIGHT_COLOR", "0xff8000"}, {"LIGHT_RANGE", "300.5"}, {"LIGHT_ID", "7.9"},
		{"LIGHT_TYPE", "1"}, {"LIGHT_TRACELEN", "2048"}}));
	EXPECT_NEAR(Tinted.m_Color.x, 255.0f, 1e-3f);
	EXPECT_NEAR(Tinted.m_Color.y, 128.0f, 1e-3f);
	EXPECT_EQ(Tinted.m_Color.z, 0.0f);
	EXPECT_EQ(Tinted.m_Range, 300.5f);
	EXPECT_EQ(Tinted.m_ID, 7);
	EXPECT_EQ(Tinted.m_Type, 1);
	EXPECT_EQ(Tinted.m_TraceLen, 2048.0f);

	// A light id that is no integer is refused.
	CZdk_Tracer_Light Bad;
	EXPECT_NE(MessageOf([&] { Bad.ReadKeys(Entity({{"LIGHT_ID", "1e30"}})); }).find("LIGHT_ID"), std::string::npos);
}

TEST(ZdkTracerLight, DirectionRebuildsTheAxesAndKeepsThePosition)
{
	struct CCase
	{
		const char* m_pDirection;
		CVec3Dfp32 m_lRows[3];
	};
	// Rows d, (-w) x d, -w with w = normalise(u x d), u = x when d.x is 0, else y.
	const CCase lCases[] = {
		{"0 0 -1", {F(0, 0, -1), F(1, 0, 0), F(0, -1, 0)}},
		{"1 0 0", {F(1, 0, 0), F(0, 1, 0), F(0, 0, 1)}},
		{"0 2 0", {F(0, 1, 0), F(1, 0, 0), F(0, 0, -1)}},
	};
	for (const CCase& Case : lCases)
	{
		CZdk_Tracer_Light L;
		L.ReadKeys(Entity({{"ORIGIN", "10 20 30"}, {"ANGLE", "45"}, {"LIGHT_DIRECTION", Case.m_pDirection}}));
		for (int r = 0; r < 3; r++)
			ExpectRow(L.m_Placement, r, Case.m_lRows[r]);
		ExpectRow(L.m_Placement, 3, F(10, 20, 30));
		EXPECT_EQ(L.m_Placement.k[3][3], 1.0f);
		ExpectRow(L.m_CurrentPlacement, 0, Case.m_lRows[0]);
	}
	// Without a direction (or with a zero one) the entity's angles stay.
	spCRegistry spEntity = Entity({{"ORIGIN", "10 20 30"}, {"ANGLE", "45"}});
	const CMat4Dfp32 Position = Entity_GetPosition(spEntity);
	for (const char* pDirection : {(const char*)nullptr, "0 0 0"})
	{
		if (pDirection)
			spEntity->AddKey("LIGHT_DIRECTION", pDirection);
		CLogCapture Log;
		CZdk_Tracer_Light L;
		L.ReadKeys(spEntity);
		for (int r = 0; r < 4; r++)
			ExpectRow(L.m_Placement, r, Position.GetRow(r));
		EXPECT_EQ(Log.Count("WARNING: LIGHT_DIRECTION"), pDirection ? 1 : 0);
	}
}

TEST(ZdkTracerLight, EachSetTransformStartsFromTheLightsOwnPlacement)
{
	TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
	spTracer->AddLight(Light(0, F(100, 0, 0), 512.0f));
	spTracer->SetTransform(Translation(50, 0, 0));
	EXPECT_NEAR(spTracer->GetLight(0).m_CurrentPlacementD.k[3][0], 50.0, 1e-9);
	spTracer->SetTransform(Translation(10, 0, 0));
	EXPECT_NEAR(spTracer->GetLight(0).m_CurrentPlacementD.k[3][0], 90.0, 1e-9);
	// The single-precision current placement keeps the untransformed placement.
	EXPECT_EQ(spTracer->GetLight(0).m_CurrentPlacement.k[3][0], 100.0f);
	// The root bound copies the lights as they are when it is pushed.
	spTracer->InitBounds();
	EXPECT_NEAR(spTracer->GetBoundLights()[0].GetPosition().x, 90.0f, 1e-4f);
}

// ---------------------------------------------------------------------------------
// Shadow tests
// ---------------------------------------------------------------------------------
TEST(ZdkTracerShadow, SkyLight)
{
	const CZdk_Tracer_Light Sky = Light(CZdk_Tracer_Light::TYPE_SKY, F(0, 0, 0), 0.0f, 100.0f);
	struct CCase
	{
		CBox3Dfp32 m_Occluder;
		fp32 m_Distance;
		bool m_bShadows;
	};
	const CCase lCases[] = {
		{Box(F(0, 0, -3), F(10, 10, -0.5f)), 0.5f, false}, // wholly below, right under it
		{Box(F(0, 0, -3), F(10, 10, 0)), 0.0f, true},      // touching the bottom
		{Box(F(0, 0, 50), F(10, 10, 60)), 40.0f, true},
		{Box(F(30, 40, 0), F(40, 50, 20)), 36.0555128f, true}, // beside it: gaps 20 and 30
		{Box(F(0, 0, 110), F(10, 10, 120)), 100.0f, false}, // at the trace length
	};
	for (const CCase& Case : lCases)
	{
		EXPECT_NEAR(Zdk_BoxBoxDistance(g_Query, Case.m_Occluder), Case.m_Distance, 1e-5f);
		EXPECT_EQ(Sky.CanShadow(g_Query, Case.m_Occluder), Case.m_bShadows) << Case.m_Occluder.GetString().Str();
	}
}

TEST(ZdkTracerShadow, SilhouettePlanesOfAUnitBoxAlongMinusZ)
{
	const CBox3Dfp32 Unit = Box(F(0, 0, 0), F(1, 1, 1));
	CPlane3Dfp32 lPlanes[12];
	const int n = Zdk_GetBoxSilhouettePlanes(Unit, F(0, 0, -1), lPlanes);
	ASSERT_EQ(n, 8);
	// Outward side planes x = 0, x = 1, y = 0, y = 1, each twice; none top or bottom.
	int lCount[4] = {0, 0, 0, 0};
	for (int p = 0; p < n; p++)
	{
		const CPlane3Dfp32& P = lPlanes[p];
		EXPECT_NEAR(P.n.z, 0.0f, 1e-6f);
		if (P.n.x < -0.999f && std::fabs(P.d) < 1e-6f)
			lCount[0]++;
		else if (P.n.x > 0.999f && std::fabs(P.d + 1.0f) < 1e-6f)
			lCount[1]++;
		else if (P.n.y < -0.999f && std::fabs(P.d) < 1e-6f)
			lCount[2]++;
		else if (P.n.y > 0.999f && std::fabs(P.d + 1.0f) < 1e-6f)
			lCount[3]++;
	}
	for (int s = 0; s < 4; s++)
		EXPECT_EQ(lCount[s], 2) << "side " << s;
}

TEST(ZdkTracerShadow, SilhouettePlanesAlongMinusXFollowTheEdgeOrder)
{
	// Along -x the edges along x are skipped; each other edge gives the plane of the
	// box face it lies in along x, turned so that the box is behind it: edges (0,2) and
	// (1,3) the floor, (4,6) and (5,7) the top, (0,4) and (1,5) the side y = 0, (2,6) and
	// (3,7) the side y = 1.
	CPlane3Dfp32 lPlanes[12];
	const int n = Zdk_GetBoxSilhouettePlanes(Box(F(0, 0, 0), F(1, 1, 1)), F(-1, 0, 0), lPlanes);
	const CPlane3Dfp32 lExpected[] = {CPlane3Dfp32(F(0, 0, -1), 0), CPlane3Dfp32(F(0, 0, -1), 0), CPlane3Dfp32(F(0, 0, 1), -1),
		CPlane3Dfp32(F(0, 0, 1), -1), CPlane3Dfp32(F(0, -1, 0), 0), CPlane3Dfp32(F(0, -1, 0), 0), CPlane3Dfp32(F(0, 1, 0), -1),
		CPlane3Dfp32(F(0, 1, 0), -1)};
	ASSERT_EQ(n, 8);
	for (int p = 0; p < n; p++)
	{
		for (int i = 0; i < 3; i++)
			EXPECT_NEAR(lPlanes[p].n.k[i], lExpected[p].n.k[i], 1e-6f) << "plane " << p << " axis " << i;
		EXPECT_NEAR(lPlanes[p].d, lExpected[p].d, 1e-6f) << "plane " << p;
	}
}

TEST(ZdkTracerShadow, DirectionalLight)
{
	// Light from above along -z onto the unit box; trace length 100.
	const CZdk_Tracer_Light Sun = DirectionalLight(F(0, 0, -1), 100.0f);
	const CBox3Dfp32 Receiver = Box(F(0, 0, 0), F(1, 1, 1));
	struct CCase
	{
		const char* m_pName;
		CBox3Dfp32 m_Occluder;
		bool m_bShadows;
	};
	const CCase lCases[] = {
		{"above, within the trace length", Box(F(0.2f, 0.2f, 50), F(0.8f, 0.8f, 51)), true},
		{"above, reaching over a side", Box(F(-5, 0.2f, 5), F(0.5f, 0.8f, 6)), true},
		{"beyond a silhouette plane", Box(F(2, 0, 5), F(3, 1, 6)), false},
		{"wholly below the receiver", Box(F(0, 0, -5), F(1, 1, -4)), false},
		{"beyond the trace length", Box(F(0, 0, 150), F(1, 1, 151)), false},
	};
	for (const CCase& Case : lCases)
		EXPECT_EQ(Sun.CanShadow(Receiver, Case.m_Occluder), Case.m_bShadows) << Case.m_pName;
	// The bound's test is the same: BoxCastsShadow with the bound's box as receiver.
	TPtr<CZdk_Tracer> spTracer = BoxTracer({Receiver}, {Sun});
	spTracer->PushBound(Receiver);
	EXPECT_TRUE(spTracer->BoxCastsShadow(lCases[0].m_Occluder));
	EXPECT_FALSE(spTracer->BoxCastsShadow(lCases[2].m_Occluder));
}

// ---------------------------------------------------------------------------------
// Transforms
// ---------------------------------------------------------------------------------
TEST(ZdkTracerTransform, TurnedCasterBlocksWhereItStandsInWorldSpace)
{
	// A wall 20 long along its own x, 4 thick, turned 90 degrees about z and placed at
	// (100, 0, 0): in the world it stands at x 98 to 102, y 0 to 20.
	const CBox3Dfp32 Wall = Box(F(0, -2, -40), F(20, 2, 40));
	for (const CVec3Dfp64& Origin : {V(0, 0, 50), V(0, 30, 50), V(-40, 15, 0)})
	{
		TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
		spTracer->AddObject(TPtr<CZdk_TracerObject>(new CBoxCaster(Wall)), TurnZ(90, 100, 0, 0));
		// The model being lit stands at its origin: its points are world points minus it.
		spTracer->SetTransform(Translation(Origin.x, Origin.y, Origin.z));
		spTracer->InitBounds();
		for (fp64 y : {-5.0, 1.0, 10.0, 19.0, 25.0})
		{
			const CVec3Dfp64 p0 = V(90, y, 0) - Origin, p1 = V(110, y, 0) - Origin;
			const int Expected = (y >= 0.0 && y <= 20.0) ? 0 : 1;
			EXPECT_EQ(spTracer->TraceLine(p0, p1, nullptr), Expected) << "origin y " << Origin.y << ", world y " << y;
		}
		// The world box is the caster's box in the lit model's space.
		const CBox3Dfp32& W = spTracer->GetObject(0)->m_WorldBox;
		EXPECT_NEAR(W.m_Min.x, 98.0f - fp32(Origin.x), 1e-3f);
		EXPECT_NEAR(W.m_Max.y, 20.0f - fp32(Origin.y), 1e-3f);
	}
}

namespace
{
// Keeps the ends of its last line test.
class CSegmentRecorder : public CZdk_TracerObject
{
public:
	CVec3Dfp64 m_p0, m_p1;
	void OnBoundBegin(CZdk_Tracer*, const CBox3Dfp32&) override {}
	void OnBoundEnd() override {}
	int TraceLine_Bounded(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, int, CCollisionInfo*) override { return TraceLine(_p0, _p1, nullptr); }
	int TraceLine(const CVec3Dfp64& _p0, const CVec3Dfp64& _p1, CVec3Dfp32*) override
	{
		m_p0 = _p0;
		m_p1 = _p1;
		return 1;
	}
	TPtr<CZdk_TracerObject> CreateView() override { return TPtr<CZdk_TracerObject>(new CSegmentRecorder); }
};

// The bits of a coordinate, so that -0 and +0 differ; every NaN the same.
uint64 Bits(fp64 _x)
{
	if (std::isnan(_x))
		return 1;
	uint64 u;
	std::memcpy(&u, &_x, sizeof(u));
	return u;
}
} // namespace

TEST(ZdkTracerTransform, ObjectsGetTheSegmentTimesTheirCurrentTransform)
{
	// p M with M the unit matrix: x 1 + y 0 + z 0 + 0, so a zero becomes +0 and an
	// infinite coordinate makes the others NaN; under a translation p + t.
	TPtr<CSegmentRecorder> spUnit = new CSegmentRecorder, spMoved = new CSegmentRecorder;
	TPtr<CZdk_Tracer> spTracer = new CZdk_Tracer;
	spTracer->AddObject(TPtr<CZdk_TracerObject>(spUnit), Identity());
	spTracer->AddObject(TPtr<CZdk_TracerObject>(spMoved), Translation(-10, 0, 0));
	spTracer->SetTransform(Identity());
	spTracer->InitBounds();
	const fp64 Inf = HUGE_VAL, NaN = std::nan("");
	struct CCase
	{
		CVec3Dfp64 m_p0, m_p1;
		CVec3Dfp64 m_Unit0, m_Unit1;
		CVec3Dfp64 m_Moved0;
	};
	const std::vector<CCase> lCases = {
		{V(-0.0, 5, -0.0), V(1, -0.0, 2), V(0.0, 5, 0.0), V(1, 0.0, 2), V(10, 5, 0.0)},
		{V(1, -0.0, 3), V(-0.0, 4, -0.0), V(1, 0.0, 3), V(0.0, 4, 0.0), V(11, 0.0, 3)},
		{V(1e300, -1e-300, 3), V(4, 5, 6), V(1e300, -1e-300, 3), V(4, 5, 6), V(1e300, -1e-300, 3)},
		{V(Inf, 1, 2), V(4, 5, 6), V(Inf, NaN, NaN), V(4, 5, 6), V(Inf, NaN, NaN)},
		{V(1, 2, 3), V(4, NaN, 6), V(1, 2, 3), V(NaN, NaN, NaN), V(11, 2, 3)},
	};
	for (size_t c = 0; c < lCases.size(); c++)
	{
		const CCase& Case = lCases[c];
		EXPECT_EQ(spTracer->TraceLine(Case.m_p0, Case.m_p1, nullptr), 1);
		for (int i = 0; i < 3; i++)
		{
			EXPECT_EQ(Bits(spUnit->m_p0.k[i]), Bits(Case.m_Unit0.k[i])) << "case " << c << " start " << i;
			EXPECT_EQ(Bits(spUnit->m_p1.k[i]), Bits(Case.m_Unit1.k[i])) << "case " << c << " end " << i;
			EXPECT_EQ(std::isnan(spMoved->m_p0.k[i]), std::isnan(Case.m_Moved0.k[i])) << "case " << c << " moved " << i;
			if (!std::isnan(Case.m_Moved0.k[i]))
			{
				EXPECT_EQ(spMoved->m_p0.k[i], Case.m_Moved0.k[i]) << "case " << c << " moved " << i;
			}
		}
	}
}

TEST(ZdkTracerTransform, TransformBoxOfATurnedObject)
{
	CMat4Dfp32 M;
	const CMat4Dfp64 D = TurnZ(90, 100, 0, 0);
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			M.k[r][c] = fp32(D.k[r][c]);
	CBox3Dfp32 Out;
	CLogCapture Log;
	Zdk_TransformBox(M, Box(F(0, -2, -1), F(20, 2, 1)), Out);
	EXPECT_NEAR(Out.m_Min.x, 98.0f, 1e-4f);
	EXPECT_NEAR(Out.m_Max.x, 102.0f, 1e-4f);
	EXPECT_NEAR(Out.m_Min.y, 0.0f, 1e-4f);
	EXPECT_NEAR(Out.m_Max.y, 20.0f, 1e-4f);
	EXPECT_NEAR(Out.m_Min.z, -1.0f, 1e-6f);
	EXPECT_NEAR(Out.m_Max.z, 1.0f, 1e-6f);
	EXPECT_EQ(Log.Count("Screwed up the box."), 0);
}

TEST(ZdkTracerTransform, ViewsOnlyTrace)
{
	TPtr<CZdk_Tracer> spTracer = BoxTracer({g_Query});
	spTracer->GetObject(0)->m_bFreeOutsideBox = true;
	TPtr<CZdk_Tracer> spView = spTracer->CreateView();
	EXPECT_TRUE(spView->IsView());
	// The view's object is a copy of the object's base fields.
	EXPECT_TRUE(spView->GetObject(0)->m_bFreeOutsideBox);
	EXPECT_EQ(spView->GetNumObjects(), 1);
	EXPECT_EQ(spView->GetNumBoundObjects(), 1);
	EXPECT_EQ(spView->TraceLine(V(5, 5, 20), V(5, 5, -20), nullptr), 0);
	EXPECT_EQ(spView->TraceLine(V(5, 5, 20), V(25, 5, 20), nullptr), 1);
	// The view's objects are its own: the tracer's object was not tested.
	EXPECT_EQ(static_cast<CBoxCaster*>(spTracer->GetObject(0))->m_nTests, 0);
	EXPECT_NE(MessageOf([&] { spView->SetTransform(Identity()); }).find("view"), std::string::npos);
	EXPECT_NE(MessageOf([&] { spView->AddLight(CZdk_Tracer_Light()); }).find("view"), std::string::npos);
	EXPECT_NE(MessageOf([&] { spView->AddObject(TPtr<CZdk_TracerObject>(new CBoxCaster(g_Query)), Identity()); }).find("view"),
		std::string::npos);
}
