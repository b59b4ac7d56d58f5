// The spatial hash of world objects against Box2D's dynamic AABB tree (b2DynamicTree,
// libbox2d-dev), both filing 2,000 boxes by their horizontal extent.
// - Move: every object moves by a small step and is filed again (CWO_SpaceEnum::Insert;
//   b2DynamicTree::MoveProxy, which keeps an enlarged box and re-files only when the
//   object leaves it).
// - Box: 2,000 box queries of 256 units; both sides count the objects whose exact box
//   overlaps (the hash tests the boxes itself, the tree's callback does).
// - Line: 2,000 segments of the given length; both sides count the objects whose exact
//   box the segment crosses (the hash through TBox::IntersectLine, the tree's callback
//   through a 2D slab test of the exact box).
// Layouts: uniform over 16,384 units or clustered in 2,048, objects small (8 to 64
// units) or large (100 to 400).
#include "WSpaceEnum.h"
#include "WClass.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>
#ifdef ZDK_HAVE_BOX2D
#include <box2d/b2_dynamic_tree.h>
#endif

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Counts the objects and also the queries, so one iteration of any benchmark here handles kObjects
// items. Object numbers run from 1 to kObjects, which is why arrays indexed by them have kObjects
// + 1 entries.
constexpr int kObjects = 2000;

// Test data that both sides read. The fixed seed gives the same boxes and queries in every run of
// a build, so the found counts can be compared.
struct CLayout
{
	std::vector<std::unique_ptr<CWObject>> m_lObj; // 1 .. kObjects
	std::vector<CVec3Dfp32> m_lQuery;
	std::vector<CVec3Dfp32> m_lDir;
	CLayout(bool _bClustered, bool _bLarge)
	{
		std::mt19937 Rand(42);
		const fp32 World = _bClustered ? 2048.0f : 16384.0f;
		// Every draw advances the one generator, so adding or reordering draws changes all later
		// boxes and queries.
		auto U = [&](fp32 _a, fp32 _b) { return std::uniform_real_distribution<fp32>(_a, _b)(Rand); };
		// Slot 0 stays null so that the index equals m_iObject.
		m_lObj.resize(kObjects + 1);
		for (int i = 1; i <= kObjects; i++)
		{
			auto p = std::make_unique<CWObject>();
			p->m_iObject = i;
			// The same bit that the box and line queries ask for in their m_ObjectFlags.
			p->m_PhysState.m_ObjectFlags = 1;
			const fp32 s = _bLarge ? U(100, 400) : U(8, 64);
			const CVec3Dfp32 Min(U(0, World), U(0, World), 0);
			// The depth is 0.5 to 1 times the width and the height is fixed: s = 200 with factor
			// 0.5 gives 200 x 100 x 64. Only Min is bounded by World, so a box can reach past that
			// edge.
			p->m_PhysAbsBoundBox = CBox3Dfp32(Min, Min + CVec3Dfp32(s, s * U(0.5f, 1.0f), 64));
			m_lObj[size_t(i)] = std::move(p);
		}
		for (int i = 0; i < kObjects; i++)
		{
			// Height 32 is the middle of the boxes' 0 to 64, so only the horizontal position
			// decides what a query finds.
			m_lQuery.push_back(CVec3Dfp32(U(0, World), U(0, World), 32));
			// An angle over the full circle gives a horizontal unit vector, so scaling it by a
			// length yields a segment of exactly that length.
			const fp32 a = U(0, 6.2831853f);
			m_lDir.push_back(CVec3Dfp32(std::cos(a), std::sin(a), 0));
		}
	}
};

const CLayout& Layout(int _i)
{
	// All four layouts are built on the first call, before the caller's timed loop. Index 0 is
	// uniform small and 3 is clustered large; SetLabel's names must keep this order.
	static CLayout s_l[4] = {CLayout(false, false), CLayout(true, false), CLayout(false, true), CLayout(true, true)};
	return s_l[_i];
}

#ifdef ZDK_HAVE_BOX2D
// Drops the height, as the tree is two-dimensional; callbacks that need it go back to the full
// box.
b2AABB ToB2(const CBox3Dfp32& _Box)
{
	b2AABB b;
	b.lowerBound.Set(_Box.m_Min.k[0], _Box.m_Min.k[1]);
	b.upperBound.Set(_Box.m_Max.k[0], _Box.m_Max.k[1]);
	return b;
}
#endif

void SetLabel(benchmark::State& _State, int _iLayout)
{
	static const char* s_lNames[] = {"uniform small", "clustered small", "uniform large", "clustered large"};
	_State.SetLabel(s_lNames[_iLayout]);
}

// The world's space with every object filed; the moved copy of the boxes.
struct CSpace
{
	TPtr<CWO_SpaceEnum> m_spSpace = new CWO_SpaceEnum;
	// Borrowed pointers: the layout owns the objects and must outlive this struct. A box changed
	// through them is the layout's own.
	std::vector<CWObject*> m_lObj;
	explicit CSpace(const CLayout& _L)
	{
		m_spSpace->Create(kObjects + 1, false);
		for (int i = 1; i <= kObjects; i++)
		{
			m_lObj.push_back(_L.m_lObj[size_t(i)].get());
			m_spSpace->Insert(_L.m_lObj[size_t(i)].get());
		}
	}
};

#ifdef ZDK_HAVE_BOX2D
// Keeps its own copy of the exact boxes, because the tree stores only enlarged ones.
struct CTree
{
	b2DynamicTree m_Tree;
	std::vector<int32> m_lProxy;
	std::vector<CBox3Dfp32> m_lBox;
	explicit CTree(const CLayout& _L)
	{
		for (int i = 1; i <= kObjects; i++)
		{
			m_lBox.push_back(_L.m_lObj[size_t(i)]->m_PhysAbsBoundBox);
			// The user data is the zero-based index into m_lBox, not the object number: object 1
			// is stored as 0.
			m_lProxy.push_back(m_Tree.CreateProxy(ToB2(m_lBox.back()), reinterpret_cast<void*>(intptr_t(i - 1))));
		}
	}
};
#endif

void BM_Move_Space(benchmark::State& _State)
{
	const int iL = int(_State.range(0));
	CSpace S(Layout(iL));
	fp32 Step = 2.0f;
	for (auto _ : _State)
	{
		for (CWObject* p : S.m_lObj)
		{
			// Insert receives only the object, so the new box must be in place before the call.
			// Moving both edges keeps the width.
			p->m_PhysAbsBoundBox.m_Min.k[0] += Step;
			p->m_PhysAbsBoundBox.m_Max.k[0] += Step;
			S.m_spSpace->Insert(p);
		}
		// Alternating +2 and -2 makes the objects swing between two positions instead of drifting
		// away over many iterations.
		Step = -Step;
	}
	SetLabel(_State, iL);
	_State.SetItemsProcessed(_State.iterations() * kObjects);
}

#ifdef ZDK_HAVE_BOX2D
void BM_Move_Box2D(benchmark::State& _State)
{
	const int iL = int(_State.range(0));
	CTree T(Layout(iL));
	fp32 Step = 2.0f;
	for (auto _ : _State)
	{
		for (int i = 0; i < kObjects; i++)
		{
			T.m_lBox[size_t(i)].m_Min.k[0] += Step;
			T.m_lBox[size_t(i)].m_Max.k[0] += Step;
			// The displacement lets the tree stretch its enlarged box in the direction of motion.
			T.m_Tree.MoveProxy(T.m_lProxy[size_t(i)], ToB2(T.m_lBox[size_t(i)]), b2Vec2(Step, 0.0f));
		}
		Step = -Step;
	}
	SetLabel(_State, iL);
	_State.SetItemsProcessed(_State.iterations() * kObjects);
}
#endif

void BM_Box_Space(benchmark::State& _State)
{
	const int iL = int(_State.range(0));
	const CLayout& L = Layout(iL);
	CSpace S(L);
	// Has room for every object, so a query that finds them all still fits.
	std::vector<uint16> li(kObjects + 1);
	int64 nFound = 0;
	for (auto _ : _State)
		for (const CVec3Dfp32& c : L.m_lQuery)
		{
			CWO_HashQueryBox Q;
			// Half sizes of 128 give the 256-unit square; 32 up and down from height 32 covers 0
			// to 64, the full height of the boxes.
			Q.m_Min = c - CVec3Dfp32(128, 128, 32);
			Q.m_Max = c + CVec3Dfp32(128, 128, 32);
			Q.m_ObjectFlags = 1;
			nFound += S.m_spSpace->EnumerateBox(Q, li.data(), int(li.size()));
		}
	benchmark::DoNotOptimize(nFound);
	SetLabel(_State, iL);
	// The total grows over all iterations, so dividing gives the hits of one pass over the
	// queries, comparable with the tree's figure.
	_State.counters["found"] = fp64(nFound) / fp64(_State.iterations());
	_State.SetItemsProcessed(_State.iterations() * kObjects);
}

#ifdef ZDK_HAVE_BOX2D
void BM_Box_Box2D(benchmark::State& _State)
{
	const int iL = int(_State.range(0));
	const CLayout& L = Layout(iL);
	CTree T(L);
	struct CCallback
	{
		const CTree* m_pT;
		CBox3Dfp32 m_Q;
		int64 m_n = 0;
		bool QueryCallback(int32 _Proxy)
		{
			const CBox3Dfp32& b = m_pT->m_lBox[size_t(intptr_t(m_pT->m_Tree.GetUserData(_Proxy)))];
			// The tree reports proxies by enlarged box, so the exact box is tested here on all
			// three axes. Boxes that merely touch count as overlapping.
			m_n += b.m_Min.k[0] <= m_Q.m_Max.k[0] && b.m_Max.k[0] >= m_Q.m_Min.k[0] && b.m_Min.k[1] <= m_Q.m_Max.k[1] &&
				   b.m_Max.k[1] >= m_Q.m_Min.k[1] && b.m_Min.k[2] <= m_Q.m_Max.k[2] && b.m_Max.k[2] >= m_Q.m_Min.k[2];
			// Returning false would end the query at the first candidate.
			return true;
		}
	} Cb {&T, CBox3Dfp32()};
	for (auto _ : _State)
		for (const CVec3Dfp32& c : L.m_lQuery)
		{
			Cb.m_Q = CBox3Dfp32(c - CVec3Dfp32(128, 128, 32), c + CVec3Dfp32(128, 128, 32));
			T.m_Tree.Query(&Cb, ToB2(Cb.m_Q));
		}
	benchmark::DoNotOptimize(Cb.m_n);
	SetLabel(_State, iL);
	_State.counters["found"] = fp64(Cb.m_n) / fp64(_State.iterations());
	_State.SetItemsProcessed(_State.iterations() * kObjects);
}
#endif

void BM_Line_Space(benchmark::State& _State)
{
	const int iL = int(_State.range(0));
	const fp32 Len = fp32(_State.range(1));
	const CLayout& L = Layout(iL);
	CSpace S(L);
	std::vector<uint16> li(kObjects + 1);
	int64 nFound = 0;
	for (auto _ : _State)
		for (size_t i = 0; i < L.m_lQuery.size(); i++)
		{
			CWO_HashQueryLine Q;
			Q.m_P0 = L.m_lQuery[i];
			Q.m_P1 = L.m_lQuery[i] + L.m_lDir[i] * Len;
			Q.m_ObjectFlags = 1;
			nFound += S.m_spSpace->EnumerateLine(Q, li.data(), int(li.size()));
		}
	benchmark::DoNotOptimize(nFound);
	SetLabel(_State, iL);
	_State.counters["found"] = fp64(nFound) / fp64(_State.iterations());
	_State.SetItemsProcessed(_State.iterations() * kObjects);
}

#ifdef ZDK_HAVE_BOX2D
void BM_Line_Box2D(benchmark::State& _State)
{
	const int iL = int(_State.range(0));
	const fp32 Len = fp32(_State.range(1));
	const CLayout& L = Layout(iL);
	CTree T(L);
	struct CCallback
	{
		const CTree* m_pT;
		CVec3Dfp32 m_P0, m_P1;
		int64 m_n = 0;
		float RayCastCallback(const b2RayCastInput& _In, int32 _Proxy)
		{
			const CBox3Dfp32& b = m_pT->m_lBox[size_t(intptr_t(m_pT->m_Tree.GetUserData(_Proxy)))];
			m_n += b.IntersectLine(m_P0, m_P1);
			// Returning the unchanged fraction keeps the segment at full length so that all
			// candidates are visited; a smaller value would shorten it and 0 would stop the cast.
			return _In.maxFraction;
		}
	} Cb {&T, CVec3Dfp32(), CVec3Dfp32()};
	for (auto _ : _State)
		for (size_t i = 0; i < L.m_lQuery.size(); i++)
		{
			Cb.m_P0 = L.m_lQuery[i];
			Cb.m_P1 = L.m_lQuery[i] + L.m_lDir[i] * Len;
			b2RayCastInput In;
			In.p1.Set(Cb.m_P0.k[0], Cb.m_P0.k[1]);
			In.p2.Set(Cb.m_P1.k[0], Cb.m_P1.k[1]);
			// A fraction of 1 ends the cast at p2, making it a segment and not a longer ray.
			In.maxFraction = 1.0f;
			T.m_Tree.RayCast(&Cb, In);
		}
	benchmark::DoNotOptimize(Cb.m_n);
	SetLabel(_State, iL);
	_State.counters["found"] = fp64(Cb.m_n) / fp64(_State.iterations());
	_State.SetItemsProcessed(_State.iterations() * kObjects);
}
#endif

void Layouts(benchmark::internal::Benchmark* _b)
{
	for (int i = 0; i < 4; i++)
		_b->Args({i});
}

// Gives 4 x 3 = 12 runs, with the layout in range(0) and the segment length in range(1).
void LineLayouts(benchmark::internal::Benchmark* _b)
{
	for (int i = 0; i < 4; i++)
		for (int Len : {64, 512, 4096})
			_b->Args({i, Len});
}
} // namespace

BENCHMARK(BM_Move_Space)->Apply(Layouts);
#ifdef ZDK_HAVE_BOX2D
BENCHMARK(BM_Move_Box2D)->Apply(Layouts);
#endif
BENCHMARK(BM_Box_Space)->Apply(Layouts);
#ifdef ZDK_HAVE_BOX2D
BENCHMARK(BM_Box_Box2D)->Apply(Layouts);
#endif
// The line benchmarks read range(1), so they need LineLayouts; Layouts supplies one argument only.
BENCHMARK(BM_Line_Space)->Apply(LineLayouts);
#ifdef ZDK_HAVE_BOX2D
BENCHMARK(BM_Line_Box2D)->Apply(LineLayouts);
#endif
ZDK_BENCH_MAIN();
