// Tracing from worker threads: every worker traces through its own view of one tracer,
// and the answers, hit records and last trace flags equal those of one thread. A
// program of its own, so the ThreadSanitizer build (-DZDK_SANITIZE_THREAD=ON) can run
// it without the rest of the compiler's tests.
#include "TracerFixture.h"
#include "LogCapture.h"
#include "MRTC_WorkerPool.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace NTracerTest;
using NTestSupport::CLogCapture;

namespace
{
struct CSegment
{
	CVec3Dfp64 m_p0, m_p1;
};

struct CAnswer
{
	int m_Bounded = -1;
	int m_Shadow = -1;
	uint32 m_BoundedFlags = 0;
	uint32 m_ShadowFlags = 0;
	bool m_bValid = false;
	fp32 m_Time = 0.0f;
	fp32 m_Distance = 0.0f;
	CVec3Dfp32 m_Pos = CVec3Dfp32(0, 0, 0);
	CVec3Dfp32 m_Normal = CVec3Dfp32(0, 0, 0);
	CXW_Surface* m_pSurface = nullptr;

	bool operator==(const CAnswer& _o) const
	{
		return m_Bounded == _o.m_Bounded && m_Shadow == _o.m_Shadow && m_BoundedFlags == _o.m_BoundedFlags &&
			   m_ShadowFlags == _o.m_ShadowFlags && m_bValid == _o.m_bValid &&
			   memcmp(&m_Time, &_o.m_Time, sizeof(fp32)) == 0 && memcmp(&m_Distance, &_o.m_Distance, sizeof(fp32)) == 0 &&
			   memcmp(&m_Pos, &_o.m_Pos, sizeof(m_Pos)) == 0 && memcmp(&m_Normal, &_o.m_Normal, sizeof(m_Normal)) == 0 &&
			   m_pSurface == _o.m_pSurface;
	}
};

// One segment through the current bound of a tracer or view: both line tests.
CAnswer Trace(CZdk_Tracer& _Tracer, const CSegment& _Seg)
{
	CAnswer A;
	CCollisionInfo Info;
	A.m_Bounded = _Tracer.TraceLine_Bounded(_Seg.m_p0, _Seg.m_p1, XW_MEDIUM_SOLID, &Info);
	A.m_BoundedFlags = _Tracer.GetLastTraceFlags();
	A.m_bValid = Info.m_bIsValid;
	if (Info.m_bIsValid)
	{
		A.m_Time = Info.m_Time;
		A.m_Distance = Info.m_Distance;
		A.m_Pos = Info.m_Pos;
		A.m_Normal = Info.m_Plane.n;
		A.m_pSurface = Info.m_pSurface;
	}
	CVec3Dfp32 Filter(1, 1, 1);
	A.m_Shadow = _Tracer.TraceLine(_Seg.m_p0, _Seg.m_p1, &Filter);
	A.m_ShadowFlags = _Tracer.GetLastTraceFlags();
	return A;
}

// The segments of one item share the bound of their first point's 64-unit cell.
CBox3Dfp32 ItemBound(const CSegment& _Seg)
{
	CVec3Dfp32 Min;
	for (int i = 0; i < 3; i++)
		Min.k[i] = fp32(std::floor(_Seg.m_p0.k[i] / 64.0) * 64.0);
	return Box(Min, Min + F(64, 64, 64));
}
} // namespace

TEST(ZdkTracerThreads, EightWorkersGiveTheAnswersOfOneThread)
{
	CLogCapture Log;
	// The world model, a pillar room model turned and placed beside it, an empty model,
	// two box casters that report flags when they let a segment through, and a spline
	// brush in the world.
	TPtr<CXR_BSP_Model> spWorld = GeneratedWorld(3, 12, 7);
	TPtr<CXW_Surface> spCurve = Surface("CURVE", 0);
	spWorld->m_lspSplineBrushes.Add(FlatSplineBrush(100, 100, 200, 200, 120, spCurve));
	TPtr<CXR_BSP_Model> spEntity = GeneratedWorld(1, 4, 11);
	CZdk_Tracer Tracer;
	Tracer.AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(spWorld)), Translation(0, 0, 0));
	Tracer.AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(spEntity)), TurnZ(30, 1900, 100, 0));
	Tracer.AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(new CXR_BSP_Model)), Translation(0, 0, 0));
	Tracer.AddObject(TPtr<CZdk_TracerObject>(new CBoxCaster(Box(F(700, 200, 40), F(760, 260, 90)), 0x10)),
		Translation(0, 0, 0));
	Tracer.AddObject(TPtr<CZdk_TracerObject>(new CBoxCaster(Box(F(0, 0, 0), F(30, 30, 30)), 0x20)), TurnZ(45, 1200, 300, 20));
	Tracer.AddLight(Light(0, F(256, 256, 128), 600.0f));
	Tracer.AddLight(Light(CZdk_Tracer_Light::TYPE_SKY, F(0, 0, 0), 0.0f, 800.0f));
	Tracer.SetTransform(Translation(0, 0, 10));
	Tracer.InitBounds();

	// 100,000 random segments inside the rooms' span, in items of 500.
	const int nSegments = 100000, nPerItem = 500, nItems = nSegments / nPerItem;
	std::vector<CSegment> lSegments(nSegments);
	uint32 State = 12345;
	auto Rand = [&State](fp64 _Lo, fp64 _Hi) {
		State = State * 1664525u + 1013904223u;
		return _Lo + (_Hi - _Lo) * fp64(State >> 8) / fp64(1 << 24);
	};
	for (CSegment& S : lSegments)
	{
		S.m_p0 = V(Rand(-32, 1760), Rand(-32, 544), Rand(-40, 260));
		S.m_p1 = S.m_p0 + V(Rand(-300, 300), Rand(-300, 300), Rand(-200, 200));
	}

	// One thread through the tracer itself.
	std::vector<CAnswer> lOne(nSegments);
	for (int i = 0; i < nItems; i++)
	{
		Tracer.PushBound(ItemBound(lSegments[i * nPerItem]));
		Tracer.BeginBoundObjects();
		for (int s = i * nPerItem; s < (i + 1) * nPerItem; s++)
			lOne[s] = Trace(Tracer, lSegments[s]);
		Tracer.EndBoundObjects();
		Tracer.PopBound();
	}

	// Eight workers, each through its own view.
	const int nWorkers = 8;
	std::vector<TPtr<CZdk_Tracer>> lspViews;
	for (int w = 0; w < nWorkers; w++)
		lspViews.push_back(Tracer.CreateView());
	std::vector<CAnswer> lMany(nSegments);
	MRTC_WorkerPool Pool(nWorkers);
	Pool.Run(
		nItems,
		[&](MRTC_WorkerPool::CItem& _Item) {
			CZdk_Tracer& View = *lspViews[_Item.m_iWorker];
			const int i = _Item.m_iItem;
			View.PushBound(ItemBound(lSegments[i * nPerItem]));
			View.BeginBoundObjects();
			for (int s = i * nPerItem; s < (i + 1) * nPerItem; s++)
				lMany[s] = Trace(View, lSegments[s]);
			View.EndBoundObjects();
			View.PopBound();
		},
		[](int32) {});

	int nDiffer = 0, nBlocked = 0, nFlags = 0, nRecords = 0;
	for (int s = 0; s < nSegments; s++)
	{
		nDiffer += (lOne[s] == lMany[s]) ? 0 : 1;
		nBlocked += lOne[s].m_Shadow ? 0 : 1;
		nFlags += lOne[s].m_ShadowFlags ? 1 : 0;
		nRecords += lOne[s].m_bValid ? 1 : 0;
	}
	EXPECT_EQ(nDiffer, 0);
	// The world is neither empty nor solid along the segments, and the flags vary.
	EXPECT_GT(nBlocked, nSegments / 10);
	EXPECT_LT(nBlocked, nSegments * 9 / 10);
	EXPECT_GT(nFlags, 0);
	EXPECT_GT(nRecords, nSegments / 10);
}
