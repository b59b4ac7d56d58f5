// The spatial hash: filing by cells, the over-size list, wrapped ranges, the output
// limit and tags, the line walk, and a property test against a plain scan.
#include "WSpaceEnum.h"
#include "WClass.h"

#include "ConsoleScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace
{
using NTestSupport::CConsoleScope;

constexpr int kFlag = 0x10;

// A table of objects by index (0 unused), each a box with object flags kFlag.
struct CObjects
{
	std::vector<std::unique_ptr<CWObject>> m_lObj;
	explicit CObjects(int _n)
	{
		m_lObj.resize(size_t(_n));
		for (int i = 1; i < _n; i++)
		{
			m_lObj[size_t(i)] = std::make_unique<CWObject>();
			m_lObj[size_t(i)]->m_iObject = i;
			m_lObj[size_t(i)]->m_PhysState.m_ObjectFlags = kFlag;
		}
	}
	CWObject* Set(int _i, const CVec3Dfp32& _Min, const CVec3Dfp32& _Max)
	{
		CWObject* p = m_lObj[size_t(_i)].get();
		p->m_PhysAbsBoundBox = CBox3Dfp32(_Min, _Max);
		return p;
	}
};

CWO_HashQueryBox QueryBox(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, uint16 _Flags = kFlag)
{
	CWO_HashQueryBox Q;
	Q.m_Min = _Min;
	Q.m_Max = _Max;
	Q.m_ObjectFlags = _Flags;
	return Q;
}

CWO_HashQueryLine QueryLine(const CVec3Dfp32& _P0, const CVec3Dfp32& _P1)
{
	CWO_HashQueryLine Q;
	Q.m_P0 = _P0;
	Q.m_P1 = _P1;
	Q.m_ObjectFlags = kFlag;
	return Q;
}

std::set<int> Found(const uint16* _pi, int _n) { return std::set<int>(_pi, _pi + _n); }

// What a box and a line query must find: every object of the flags whose box the
// query box overlaps or the segment crosses, by testing each object in turn.
void PlainScan(const CObjects& _Objs, int _nObj, uint16 _Flags, const CWO_HashQueryBox& _QB,
	const CWO_HashQueryLine& _QL, std::set<int>& _lBox, std::set<int>& _lLine)
{
	for (int i = 1; i < _nObj; i++)
	{
		const CWObject& o = *_Objs.m_lObj[size_t(i)];
		if (!(o.m_PhysState.m_ObjectFlags & _Flags))
			continue;
		const CBox3Dfp32& b = o.m_PhysAbsBoundBox;
		if (b.m_Min.k[0] <= _QB.m_Max.k[0] && b.m_Min.k[1] <= _QB.m_Max.k[1] && b.m_Min.k[2] <= _QB.m_Max.k[2] &&
			b.m_Max.k[0] >= _QB.m_Min.k[0] && b.m_Max.k[1] >= _QB.m_Min.k[1] && b.m_Max.k[2] >= _QB.m_Min.k[2])
			_lBox.insert(i);
		if (b.IntersectLine(_QL.m_P0, _QL.m_P1))
			_lLine.insert(i);
	}
}

// The columns of the small hash an object is filed in.
std::set<int> Columns(const CWO_Hash& _Hash, int _iObj)
{
	std::set<int> l;
	for (int c = 0; c < 4; c++)
		if (int iCell = _Hash.GetObjectCell(_iObj, c))
			l.insert((iCell - 1) % _Hash.m_Width);
	return l;
}
} // namespace

TEST(SpaceEnum, FilesBySizeAndCells)
{
	struct Case
	{
		fp32 x0, x1;
		bool bLarge;
		std::set<int> lCols; // small hash columns
	} lCases[] = {
		{120.0f, 220.0f, false, {0, 1}},
		{0.0f, 128.0f, false, {0}},      // ends on the border: column 0 only
		{10.0f, 138.4f, false, {0, 1}},  // 128.4 rounds to 128
		{10.0f, 138.6f, true, {}},       // 128.6 rounds to 129
		{-100.0f, -20.0f, false, {63}},  // left of the origin wraps to the far side
	};
	for (const Case& c : lCases)
	{
		CObjects Objs(4);
		CWO_SpaceEnum Space;
		Space.Create(4, false);
		// Height never matters.
		Space.Insert(Objs.Set(1, CVec3Dfp32(c.x0, 5.0f, -1000.0f), CVec3Dfp32(c.x1, 20.0f, 1000.0f)));
		EXPECT_EQ(Columns(Space.m_Small, 1), c.lCols) << c.x0 << " " << c.x1;
		EXPECT_EQ(Space.m_Large.GetObjectCell(1, 0) != 0, c.bLarge) << c.x0 << " " << c.x1;
	}
}

TEST(SpaceEnum, OverSizeListAndSharedCells)
{
	CObjects Objs(8);
	CWO_SpaceEnum Space;
	Space.Create(8, false);
	Space.Insert(Objs.Set(1, CVec3Dfp32(0, 0, 0), CVec3Dfp32(600, 50, 50)));
	EXPECT_EQ(Space.m_Large.GetObjectCell(1, 0), Space.m_Large.GetCellCount() + 1);
	// Reported by every query that meets the flags, wherever the query lies, as
	// long as the box itself is touched.
	Objs.m_lObj[1]->m_PhysAbsBoundBox = CBox3Dfp32(CVec3Dfp32(-1e6f, -1e6f, -1e6f), CVec3Dfp32(1e6f, 1e6f, 1e6f));
	uint16 li[8];
	EXPECT_EQ(Space.EnumerateBox(QueryBox(CVec3Dfp32(40000, 40000, 0), CVec3Dfp32(40010, 40010, 1)), li, 8), 1);
	EXPECT_EQ(Space.EnumerateBox(QueryBox(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1), 0x1), li, 8), 0);

	// 8192 apart: the same cells, told apart by the box test.
	Space.Insert(Objs.Set(2, CVec3Dfp32(10, 10, 0), CVec3Dfp32(20, 20, 10)));
	Space.Insert(Objs.Set(3, CVec3Dfp32(8202, 10, 0), CVec3Dfp32(8212, 20, 10)));
	EXPECT_EQ(Space.m_Small.GetObjectCell(2, 0), Space.m_Small.GetObjectCell(3, 0));
	Objs.m_lObj[1]->m_PhysState.m_ObjectFlags = 0;
	int n = Space.EnumerateBox(QueryBox(CVec3Dfp32(8200, 0, 0), CVec3Dfp32(8215, 30, 10)), li, 8);
	EXPECT_EQ(Found(li, n), (std::set<int> {3}));
}

TEST(SpaceEnum, QueryRangesVisitTheRightCells)
{
	// Objects filed by one box and then moved elsewhere without refiling show which
	// cells a query visits: each is found only through the cell it was filed in.
	CObjects Objs(8);
	CWO_Hash Hash;
	Hash.Create(64, 7, 8, false, false);
	const fp32 lx[] = {0, 62 * 128 + 10, 63 * 128 + 10, 10, 138, 266, 20 * 128 + 10};
	for (int i = 1; i <= 6; i++)
		Hash.Insert(Objs.Set(i, CVec3Dfp32(lx[i], 10, 0), CVec3Dfp32(lx[i] + 20, 20, 10)));
	for (int i = 1; i <= 6; i++)
		Objs.m_lObj[size_t(i)]->m_PhysAbsBoundBox = CBox3Dfp32(CVec3Dfp32(-1e5f, -1e5f, -1e5f), CVec3Dfp32(1e5f, 1e5f, 1e5f));
	uint16 li[8];
	struct Case
	{
		fp32 x0, x1;
		std::set<int> lFound;
	} lCases[] = {
		{62 * 128 + 20, 8192 + 128 + 20, {1, 2, 3, 4}}, // columns 62, 63, 0, 1
		{1, 7935, {3, 4, 5, 6}},                        // columns 0 to 61: not 62 or 63
		{1, 7938, {1, 2, 3, 4, 5, 6}},                  // wider than 7936: every column
	};
	for (const Case& c : lCases)
	{
		int n = Hash.EnumerateBox(QueryBox(CVec3Dfp32(c.x0, 0, 0), CVec3Dfp32(c.x1, 30, 10)), li, 8);
		EXPECT_EQ(Found(li, n), c.lFound) << c.x0 << " " << c.x1;
	}

	// The large hash scans every column past 15360.
	CWO_Hash Large;
	Large.Create(32, 9, 8, true, false);
	Large.Insert(Objs.Set(1, CVec3Dfp32(31 * 512 + 10, 10, 0), CVec3Dfp32(31 * 512 + 20, 20, 10)));
	Objs.m_lObj[1]->m_PhysAbsBoundBox = CBox3Dfp32(CVec3Dfp32(100, 10, 0), CVec3Dfp32(110, 20, 10));
	EXPECT_EQ(Large.EnumerateBox(QueryBox(CVec3Dfp32(1, 0, 0), CVec3Dfp32(15360, 30, 10)), li, 8), 0);
	EXPECT_EQ(Large.EnumerateBox(QueryBox(CVec3Dfp32(1, 0, 0), CVec3Dfp32(15362, 30, 10)), li, 8), 1);

	// A vertical trace visits the one cell under its start.
	int n = Hash.EnumerateLine(QueryLine(CVec3Dfp32(15, 15, -100), CVec3Dfp32(15, 15, 100)), li, 8);
	EXPECT_EQ(Found(li, n), (std::set<int> {3}));
}

TEST(SpaceEnum, ReportsOnceAndHonoursTheCapacity)
{
	CObjects Objs(8);
	CWO_SpaceEnum Space;
	Space.Create(8, false);
	Space.Insert(Objs.Set(1, CVec3Dfp32(100, 100, 0), CVec3Dfp32(150, 150, 10))); // four cells
	EXPECT_EQ(Columns(Space.m_Small, 1).size(), 2u);
	EXPECT_NE(Space.m_Small.GetObjectCell(1, 3), 0);
	uint16 li[8];
	EXPECT_EQ(Space.EnumerateBox(QueryBox(CVec3Dfp32(0, 0, 0), CVec3Dfp32(300, 300, 10)), li, 8), 1);

	for (int i = 2; i <= 5; i++)
		Space.Insert(Objs.Set(i, CVec3Dfp32(fp32(i) * 40, 10, 0), CVec3Dfp32(fp32(i) * 40 + 10, 20, 10)));
	EXPECT_EQ(Space.EnumerateBox(QueryBox(CVec3Dfp32(0, 0, 0), CVec3Dfp32(300, 300, 10)), li, 3), 3);
	for (int i = 1; i <= 5; i++)
		EXPECT_EQ(Space.m_Small.m_lObjects[i].m_iCell[0] & CWO_Hash::TAG, 0) << i;
	EXPECT_EQ(Space.EnumerateBox(QueryBox(CVec3Dfp32(0, 0, 0), CVec3Dfp32(300, 300, 10)), li, 8), 5);

	// Small-hash results come first.
	Space.Insert(Objs.Set(6, CVec3Dfp32(0, 0, 0), CVec3Dfp32(290, 30, 10)));
	int n = Space.EnumerateBox(QueryBox(CVec3Dfp32(0, 0, 0), CVec3Dfp32(300, 300, 10)), li, 8);
	ASSERT_EQ(n, 6);
	EXPECT_EQ(li[5], 6);

	// Removal takes an object out of every list; removing twice is harmless.
	Space.Remove(1);
	Space.Remove(1);
	EXPECT_EQ(Space.EnumerateBox(QueryBox(CVec3Dfp32(0, 0, 0), CVec3Dfp32(300, 300, 10)), li, 8), 5);
}

TEST(SpaceEnum, NotifyOption)
{
	CObjects Objs(4);
	Objs.Set(1, CVec3Dfp32(0, 0, 0), CVec3Dfp32(10, 10, 10));
	Objs.m_lObj[1]->m_PhysState.m_ObjectFlags = 0;
	Objs.m_lObj[1]->m_IntersectNotifyFlags = 0x4;
	CWO_HashQueryBox Q = QueryBox(CVec3Dfp32(0, 0, 0), CVec3Dfp32(5, 5, 5), 0);
	Q.m_ObjectNotifyFlags = 0x4;
	uint16 li[4];
	for (bool bNotify : {false, true})
	{
		CWO_SpaceEnum Space;
		Space.Create(4, bNotify);
		Space.Insert(Objs.m_lObj[1].get());
		EXPECT_EQ(Space.EnumerateBox(Q, li, 4), bNotify ? 1 : 0);
	}
}

TEST(SpaceEnum, LongTracesAndBadInput)
{
	CConsoleScope Con;
	CObjects Objs(4);
	CWO_SpaceEnum Space;
	Space.Create(4, false);
	Space.Insert(Objs.Set(1, CVec3Dfp32(0, 0, 0), CVec3Dfp32(10, 10, 10)));
	uint16 li[4];
	// 1025 rows of the small hash are walked; one more is refused with what was found.
	EXPECT_EQ(Space.EnumerateLine(QueryLine(CVec3Dfp32(5, 5, 5), CVec3Dfp32(6, 1024 * 128 + 5, 5)), li, 4), 1);
	EXPECT_TRUE(Con.m_lLines.empty());
	const CVec3Dfp32 p0(5, 5, 5), p1(6, 1025 * 128 + 5, 5);
	EXPECT_EQ(Space.EnumerateLine(QueryLine(p0, p1), li, 4), 1);
	EXPECT_TRUE(Con.Has(CStr("(CWO_Hash::EnumerateLine) Invalid trace %s - %s", p0.GetString().Str(), p1.GetString().Str()).Str()));

	// More object indices than the 16-bit links hold are refused; bad indices leave
	// the lists alone.
	CWO_Hash Hash;
	EXPECT_THROW(Hash.Create(64, 7, 16384, false, false), CCException);
	Hash.Create(64, 7, 16383, false, false);
	Hash.Remove(0);
	Hash.Remove(16383);
	CWObject Bad;
	Bad.m_iObject = 20000;
	Hash.Insert(&Bad);
	EXPECT_EQ(Hash.EnumerateBox(QueryBox(CVec3Dfp32(-1e5f, -1e5f, -1e5f), CVec3Dfp32(1e5f, 1e5f, 1e5f)), li, 4), 0);
}

// Random layouts, moved now and then: box and line queries find exactly the objects a
// plain scan finds.
TEST(SpaceEnum, MatchesAPlainScan)
{
	std::mt19937 Rand(1234);
	auto U = [&Rand](fp32 _a, fp32 _b) { return std::uniform_real_distribution<fp32>(_a, _b)(Rand); };
	const int nObj = 400;
	CObjects Objs(nObj);
	CWO_SpaceEnum Space;
	Space.Create(nObj, false);
	auto Place = [&](int _i) {
		const fp32 s = (Rand() % 8 == 0) ? U(100, 900) : U(1, 120);
		const CVec3Dfp32 Min(U(-12000, 12000), U(-12000, 12000), U(-200, 200));
		Space.Insert(Objs.Set(_i, Min, Min + CVec3Dfp32(s * U(0.2f, 1.0f), s, U(1, 100))));
		Objs.m_lObj[size_t(_i)]->m_PhysState.m_ObjectFlags = uint16(1 << (Rand() % 3));
	};
	for (int i = 1; i < nObj; i++)
		Place(i);
	std::vector<uint16> li(nObj);
	for (int q = 0; q < 600; q++)
	{
		for (int m = 0; m < 20; m++)
			Place(1 + int(Rand() % (nObj - 1)));
		const uint16 Flags = uint16(1 + Rand() % 7);
		const CVec3Dfp32 c(U(-13000, 13000), U(-13000, 13000), U(-200, 200));
		const CVec3Dfp32 e = (q % 10 == 0) ? CVec3Dfp32(U(0, 9000), U(0, 9000), 300) : CVec3Dfp32(U(0, 600), U(0, 600), U(0, 300));
		CWO_HashQueryBox QB = QueryBox(c - e, c + e, Flags);
		// Long lines, and short ones that stay within a row or two.
		const fp32 Reach = (q % 2) ? 4000.0f : 100.0f;
		CWO_HashQueryLine QL = QueryLine(c, c + CVec3Dfp32(U(-Reach, Reach), U(-Reach, Reach), U(-300, 300)));
		QL.m_ObjectFlags = Flags;
		std::set<int> lBox, lLine;
		PlainScan(Objs, nObj, Flags, QB, QL, lBox, lLine);
		int n = Space.EnumerateBox(QB, li.data(), nObj);
		ASSERT_EQ(Found(li.data(), n), lBox) << "box query " << q;
		ASSERT_EQ(size_t(n), lBox.size()) << "reported twice, query " << q;
		n = Space.EnumerateLine(QL, li.data(), nObj);
		ASSERT_EQ(Found(li.data(), n), lLine) << "line query " << q;
		ASSERT_EQ(size_t(n), lLine.size()) << "reported twice, query " << q;
	}
}

// Many large objects crowded into a few cells of the large hash, each filed in up to
// four of them: every box and line query finds each object once, exactly as a plain
// scan does, and a query cut short by its capacity answers the first objects of the
// full answer, in its order, and leaves every record untagged.
TEST(SpaceEnum, ClusteredLargeObjectsMatchAPlainScan)
{
	std::mt19937 Rand(4321);
	auto U = [&Rand](fp32 _a, fp32 _b) { return std::uniform_real_distribution<fp32>(_a, _b)(Rand); };
	const int nObj = 600;
	CObjects Objs(nObj);
	CWO_SpaceEnum Space;
	Space.Create(nObj, false);
	auto Place = [&](int _i) {
		const fp32 s = U(100, 400);
		// Around the origin, so the cluster straddles the column and row wrap too.
		const CVec3Dfp32 Min(U(-1024, 1024), U(-1024, 1024), U(-50, 50));
		Objs.m_lObj[size_t(_i)]->m_PhysState.m_ObjectFlags = uint16(1 << (Rand() % 3));
		Space.Insert(Objs.Set(_i, Min, Min + CVec3Dfp32(s, s * U(0.5f, 1.0f), U(1, 100))));
	};
	for (int i = 1; i < nObj; i++)
		Place(i);
	std::vector<uint16> li(nObj), lCut(nObj);
	for (int q = 0; q < 400; q++)
	{
		for (int m = 0; m < 10; m++)
			Place(1 + int(Rand() % (nObj - 1)));
		const uint16 Flags = uint16(1 + Rand() % 7);
		const CVec3Dfp32 c(U(-1200, 1200), U(-1200, 1200), U(-100, 100));
		const fp32 h = (q % 4 == 0) ? U(300, 1200) : U(1, 300);
		const CVec3Dfp32 e(h, h * U(0.3f, 1.0f), U(0, 100));
		CWO_HashQueryBox QB = QueryBox(c - e, c + e, Flags);
		CWO_HashQueryLine QL = QueryLine(c, c + CVec3Dfp32(U(-2000, 2000), U(-2000, 2000), U(-100, 100)));
		QL.m_ObjectFlags = Flags;
		std::set<int> lBox, lLine;
		PlainScan(Objs, nObj, Flags, QB, QL, lBox, lLine);
		int n = Space.EnumerateBox(QB, li.data(), nObj);
		ASSERT_EQ(Found(li.data(), n), lBox) << "box query " << q;
		ASSERT_EQ(size_t(n), lBox.size()) << "reported twice, query " << q;
		if (n > 1)
		{
			const int nCut = 1 + int(Rand() % uint32(n - 1));
			ASSERT_EQ(Space.EnumerateBox(QB, lCut.data(), nCut), nCut) << "box query " << q;
			EXPECT_TRUE(std::equal(lCut.begin(), lCut.begin() + nCut, li.begin())) << "box query " << q;
		}
		n = Space.EnumerateLine(QL, li.data(), nObj);
		ASSERT_EQ(Found(li.data(), n), lLine) << "line query " << q;
		ASSERT_EQ(size_t(n), lLine.size()) << "reported twice, query " << q;
		if (n > 1)
		{
			const int nCut = 1 + int(Rand() % uint32(n - 1));
			ASSERT_EQ(Space.EnumerateLine(QL, lCut.data(), nCut), nCut) << "line query " << q;
			EXPECT_TRUE(std::equal(lCut.begin(), lCut.begin() + nCut, li.begin())) << "line query " << q;
		}
		for (int i = 1; i < nObj; i++)
		{
			ASSERT_EQ(Space.m_Small.m_lObjects[i].m_iCell[0] & CWO_Hash::TAG, 0) << i;
			ASSERT_EQ(Space.m_Large.m_lObjects[i].m_iCell[0] & CWO_Hash::TAG, 0) << i;
		}
	}
}
