// Filing moving things into rooms: CBSP_LinkContext's Insert, Remove and EnumBox of
// 10,000 boxes in a world of 64 box rooms (4 x 4 x 4, 256 units each, split by a tree
// of axis planes), against Boost.Geometry's R-tree (quadratic, 16 a node) holding the
// same boxes: insert, remove and an intersection query with the same query boxes.
#include "WBSPLinkContext.h"

#include "BenchMain.h"

#ifdef ZDK_HAVE_BOOST
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#endif

#include <random>
#include <utility>
#include <vector>

#ifdef ZDK_HAVE_BOOST
namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
#endif

namespace
{
constexpr int NUMBOXES = 10000;
constexpr int NUMQUERIES = 1000;
// Edge of one cubic room; the 4 x 4 x 4 block therefore spans 0 to 1024 on each axis.
constexpr fp32 ROOM = 256.0f;

#ifdef ZDK_HAVE_BOOST
typedef bg::model::point<float, 3, bg::cs::cartesian> CPoint;
typedef bg::model::box<CPoint> CRBox;
// The id travels with the box, so two equal boxes would still be distinct values when one is
// removed.
typedef std::pair<CRBox, int> CValue;
typedef bgi::rtree<CValue, bgi::quadratic<16>> CRTree;
#endif

// Builds the room tree once and owns the node and plane arrays that Tree() points into. 64 leaves
// need 63 splits, so with the filler entry at index 0 there are 128 nodes and 64 planes.
class CRooms
{
public:
	std::vector<CPlane3Dfp32> m_lPlanes;
	std::vector<CBSP_Node> m_lNodes;
	int m_nLeaves = 0;

	CRooms()
	{
		// Index 0 of both arrays is filled before building, so the root lands at node 1, the first
		// splitting plane at plane 1, and no child index is ever 0.
		m_lPlanes.push_back(CPlane3Dfp32(CVec3Dfp32(0, 0, 1), 0));
		m_lNodes.resize(1);
		Build(0, 0, 0, 4, 4, 4);
	}
	// Splits the block of rooms at (x, y, z) of size (sx, sy, sz) along its longest axis.
	int Build(int _x, int _y, int _z, int _sx, int _sy, int _sz)
	{
		// Kept as an index, not a reference: the recursive calls append to m_lNodes and may move
		// its storage.
		const int i = int(m_lNodes.size());
		m_lNodes.push_back(CBSP_Node());
		if (_sx == 1 && _sy == 1 && _sz == 1)
		{
			m_lNodes[i].m_Flags = XW_NODE_LEAF | XW_NODE_STRUCTURE;
			// Leaves are numbered in visiting order, low side first, from 0 at the origin room to
			// 63 at the far corner.
			m_lNodes[i].m_iPortalLeaf = uint16(m_nLeaves++);
			return i;
		}
		// Ties go to x, then y, so 4 x 4 x 4 is cut to 2 x 4 x 4, then 2 x 2 x 4, then 2 x 2 x 2.
		int Axis = (_sx >= _sy && _sx >= _sz) ? 0 : (_sy >= _sz ? 1 : 2);
		int Half = (Axis == 0 ? _sx : Axis == 1 ? _sy : _sz) / 2;
		CVec3Dfp32 n(Axis == 0, Axis == 1, Axis == 2);
		// World coordinate of the cut. For the root, x = 0 and Half = 2 give 256 * 2 = 512, stored
		// as normal (1, 0, 0) with -512; the upper half becomes the front child.
		fp32 At = ROOM * fp32((Axis == 0 ? _x : Axis == 1 ? _y : _z) + Half);
		m_lPlanes.push_back(CPlane3Dfp32(n, -At));
		// Taken before recursing, since the children append planes of their own.
		const int iPlane = int(m_lPlanes.size()) - 1;
		int iBack, iFront;
		if (Axis == 0)
			iBack = Build(_x, _y, _z, Half, _sy, _sz), iFront = Build(_x + Half, _y, _z, _sx - Half, _sy, _sz);
		else if (Axis == 1)
			iBack = Build(_x, _y, _z, _sx, Half, _sz), iFront = Build(_x, _y + Half, _z, _sx, _sy - Half, _sz);
		else
			iBack = Build(_x, _y, _z, _sx, _sy, Half), iFront = Build(_x, _y, _z + Half, _sx, _sy, _sz - Half);
		m_lNodes[i].m_iPlane = uint16(iPlane);
		m_lNodes[i].m_iNodeFront = uint16(iFront);
		m_lNodes[i].m_iNodeBack = uint16(iBack);
		return i;
	}
	// The result borrows pointers into this object's vectors, so it is valid only while the object
	// lives and its arrays do not grow.
	CBSP_LinkTree Tree() const
	{
		CBSP_LinkTree T;
		T.m_pNodes = m_lNodes.data();
		T.m_nNodes = int(m_lNodes.size());
		T.m_pPlanes = m_lPlanes.data();
		T.m_nPlanes = int(m_lPlanes.size());
		T.m_nStructureLeaves = m_nLeaves;
		return T;
	}
};

// Minimum corners fall within the rooms' 0 to 1024 span, but a box may stick out past the upper
// edge by up to _MaxSize.
std::vector<CBox3Dfp32> RandomBoxes(int _n, fp32 _MaxSize, unsigned _Seed)
{
	std::mt19937 Rng(_Seed);
	std::uniform_real_distribution<fp32> Pos(0, 4 * ROOM), Size(4, _MaxSize);
	std::vector<CBox3Dfp32> l(_n);
	for (CBox3Dfp32& B : l)
	{
		CVec3Dfp32 Min(Pos(Rng), Pos(Rng), Pos(Rng));
		B = CBox3Dfp32(Min, CVec3Dfp32(Min.x + Size(Rng), Min.y + Size(Rng), Min.z + Size(Rng)));
	}
	return l;
}

#ifdef ZDK_HAVE_BOOST
CRBox ToR(const CBox3Dfp32& _B)
{
	return CRBox(CPoint(_B.m_Min.x, _B.m_Min.y, _B.m_Min.z), CPoint(_B.m_Max.x, _B.m_Max.y, _B.m_Max.z));
}
#endif

const CRooms& Rooms()
{
	static CRooms s_Rooms;
	return s_Rooms;
}
const std::vector<CBox3Dfp32>& Boxes()
{
	// At most 64 units a side, a box crosses no more than one room wall per axis and so touches at
	// most 8 rooms.
	static std::vector<CBox3Dfp32> s_l = RandomBoxes(NUMBOXES, 64, 1);
	return s_l;
}
const std::vector<CBox3Dfp32>& Queries()
{
	static std::vector<CBox3Dfp32> s_l = RandomBoxes(NUMQUERIES, 256, 2);
	return s_l;
}

TPtr<CBSP_LinkContext> FilledContext()
{
	TPtr<CBSP_LinkContext> spCtx = new CBSP_LinkContext;
	spCtx->Create(Rooms().Tree(), NUMBOXES, NUMBOXES * 4);
	for (int i = 0; i < NUMBOXES; i++)
		spCtx->Insert(i, Boxes()[i], 0);
	return spCtx;
}

void BM_Insert_LinkContext(benchmark::State& _State)
{
	TPtr<CBSP_LinkContext> spCtx = new CBSP_LinkContext;
	spCtx->Create(Rooms().Tree(), NUMBOXES, NUMBOXES * 4);
	for (auto _ : _State)
	{
		for (int i = 0; i < NUMBOXES; i++)
			spCtx->Insert(i, Boxes()[i], 0);
		// Emptying the context is not timed, but it must happen so that the next pass inserts the
		// same ids afresh.
		_State.PauseTiming();
		for (int i = 0; i < NUMBOXES; i++)
			spCtx->Remove(i);
		_State.ResumeTiming();
	}
}
#ifdef ZDK_HAVE_BOOST
void BM_Insert_RTree(benchmark::State& _State)
{
	for (auto _ : _State)
	{
		CRTree Tree;
		for (int i = 0; i < NUMBOXES; i++)
			Tree.insert(CValue(ToR(Boxes()[i]), i));
		benchmark::DoNotOptimize(Tree.size());
		_State.PauseTiming();
		{
			// Moving the contents into a scoped object destroys them while the clock is stopped;
			// the emptied Tree then costs next to nothing at the end of the pass.
			CRTree Gone(std::move(Tree));
		}
		_State.ResumeTiming();
	}
}
#endif

void BM_Remove_LinkContext(benchmark::State& _State)
{
	TPtr<CBSP_LinkContext> spCtx = FilledContext();
	for (auto _ : _State)
	{
		for (int i = 0; i < NUMBOXES; i++)
			spCtx->Remove(i);
		// Refilled off the clock, so every timed pass starts with all boxes filed.
		_State.PauseTiming();
		for (int i = 0; i < NUMBOXES; i++)
			spCtx->Insert(i, Boxes()[i], 0);
		_State.ResumeTiming();
	}
}
#ifdef ZDK_HAVE_BOOST
void BM_Remove_RTree(benchmark::State& _State)
{
	for (auto _ : _State)
	{
		_State.PauseTiming();
		CRTree Tree;
		for (int i = 0; i < NUMBOXES; i++)
			Tree.insert(CValue(ToR(Boxes()[i]), i));
		_State.ResumeTiming();
		// Removal looks a value up by box and id, so both must match what was inserted.
		for (int i = 0; i < NUMBOXES; i++)
			Tree.remove(CValue(ToR(Boxes()[i]), i));
		benchmark::DoNotOptimize(Tree.size());
	}
}
#endif

// EnumBox lists the ids filed in the rooms a query reaches (room-level answer); the
// R-tree answers the boxes that overlap it.
void BM_EnumBox_LinkContext(benchmark::State& _State)
{
	TPtr<CBSP_LinkContext> spCtx = FilledContext();
	// Ids run to 9,999 and fit in uint16; the buffer's length is also the limit handed to EnumBox.
	std::vector<uint16> lIDs(NUMBOXES);
	for (auto _ : _State)
	{
		int64 Total = 0;
		for (const CBox3Dfp32& Q : Queries())
			Total += spCtx->EnumBox(Q, lIDs.data(), NUMBOXES, nullptr, 0);
		benchmark::DoNotOptimize(Total);
	}
}
#ifdef ZDK_HAVE_BOOST
void BM_EnumBox_RTree(benchmark::State& _State)
{
	CRTree Tree;
	for (int i = 0; i < NUMBOXES; i++)
		Tree.insert(CValue(ToR(Boxes()[i]), i));
	std::vector<CValue> lOut;
	// Reserved up front, and clear() keeps the capacity, so no query pays for growing the vector:
	// one can return at most all 10,000 boxes.
	lOut.reserve(NUMBOXES);
	for (auto _ : _State)
	{
		int64 Total = 0;
		for (const CBox3Dfp32& Q : Queries())
		{
			lOut.clear();
			Tree.query(bgi::intersects(ToR(Q)), std::back_inserter(lOut));
			Total += int64(lOut.size());
		}
		benchmark::DoNotOptimize(Total);
	}
}
#endif
} // namespace

// Reported times cover a whole pass: 10,000 boxes for insert and remove, 1,000 queries for
// EnumBox.
BENCHMARK(BM_Insert_LinkContext)->Unit(benchmark::kMicrosecond);
#ifdef ZDK_HAVE_BOOST
BENCHMARK(BM_Insert_RTree)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(BM_Remove_LinkContext)->Unit(benchmark::kMicrosecond);
#ifdef ZDK_HAVE_BOOST
BENCHMARK(BM_Remove_RTree)->Unit(benchmark::kMicrosecond);
#endif
BENCHMARK(BM_EnumBox_LinkContext)->Unit(benchmark::kMicrosecond);
#ifdef ZDK_HAVE_BOOST
BENCHMARK(BM_EnumBox_RTree)->Unit(benchmark::kMicrosecond);
#endif

ZDK_BENCH_MAIN();
