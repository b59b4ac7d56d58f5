// The quantised space, the ring buffer and the list of the particle-effect engine.
#include "VavContainers.h"

#include "MRTC_Misc.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace vav;

namespace
{
// Shared by TraceSink, which appends, and Traced, which searches. It keeps its contents between
// tests, so a test clears it before capturing.
std::vector<std::string> g_lTrace;
void TraceSink(const char* _pText)
{
	// A null text is stored as an empty string, because building a std::string from a null pointer
	// is undefined.
	g_lTrace.push_back(_pText ? _pText : "");
}
bool Traced(const std::string& _Text)
{
	for (const std::string& s : g_lTrace)
		if (s.find(_Text) != std::string::npos)
			return true;
	return false;
}

// List item carrying its own links. Its destructor logs the value to m_pDeleted, so that vector
// must outlive the item.
struct CItem
{
	int m_Value;
	CItem* m_pNext;
	CItem* m_pPrev;
	std::vector<int>* m_pDeleted;
	CItem(int _v, std::vector<int>* _pDeleted) : m_Value(_v), m_pNext(nullptr), m_pPrev(nullptr), m_pDeleted(_pDeleted) {}
	~CItem() { m_pDeleted->push_back(m_Value); }
};
} // namespace

TEST(VavFixedSpace, PackUnpackAndDegenerateAxes)
{
	CFixedSpace S;
	const fp32 lMin[3] = {-10, 0, 0}, lMax[3] = {10, 0, 0};
	// Only x has an extent, 20 units over 65535 steps; y and z have equal bounds, which would
	// divide by zero if scaled like x.
	S.set(lMin, lMax, 16);
	EXPECT_EQ(S.m_Scale, 65536.0f);
	EXPECT_EQ(S.m_Origin[0], -10.0f);
	// x = 0: 10 x 65535 / 20 + 0.5 = 32768; the degenerate y and z axes pack their
	// bound to 0 and unpack everything to the origin.
	const fp32 lZero[3] = {0, 0, 0};
	uint16 lPacked[3];
	S.pack(lZero, lPacked);
	EXPECT_EQ(lPacked[0], 32768);
	EXPECT_EQ(lPacked[1], 0);
	EXPECT_EQ(lPacked[2], 0);
	fp32 lOut[3];
	S.unpack(lPacked, lOut);
	// 32768 x 20 / 65535 - 10: one step is 20 / 65535.
	EXPECT_NEAR(lOut[0], 0.00015259f, 2e-6f);
	EXPECT_EQ(lOut[1], 0.0f);
	const uint16 lEnds[3] = {0, 65535, 1234};
	S.unpack(lEnds, lOut);
	EXPECT_FLOAT_EQ(lOut[0], -10.0f);
	const uint16 lTop[3] = {65535, 0, 0};
	S.unpack(lTop, lOut);
	EXPECT_NEAR(lOut[0], 10.0f, 1e-5f);
	const fp32 lMaxPoint[3] = {10, 0, 0};
	S.pack(lMaxPoint, lPacked);
	EXPECT_EQ(lPacked[0], 65535);

	// On an axis of zero width even -0.01 counts as outside, while x = 3 lies within [-10, 10].
	const fp32 lIn[3] = {3, 0, 0}, lOutX[3] = {10.5f, 0, 0}, lOutY[3] = {0, -0.01f, 0};
	EXPECT_FALSE(S.isOutside(lIn));
	EXPECT_TRUE(S.isOutside(lOutX));
	EXPECT_TRUE(S.isOutside(lOutY));

	// init stores the bounds with the bits held so far, then holds 16 for later.
	CFixedSpace S8;
	// Starting from 8 bits makes the two steps distinguishable: init still gives 2^8 = 256, and
	// resetOrigin then applies the held 16 bits, 2^16 = 65536.
	S8.set(lZero, lZero, 8);
	S8.init(lMin, lMax);
	EXPECT_EQ(S8.m_Scale, 256.0f);
	EXPECT_EQ(S8.m_Bits, 16);
	S8.resetOrigin();
	EXPECT_EQ(S8.m_Scale, 65536.0f);
}

TEST(VavFixedSpace, ExpandAlongTheValuesDirection)
{
	CFixedSpace S;
	const fp32 lValue[3] = {3, -4, 0};
	// The length of (3, -4, 0) is 5, and the value is pushed 8 further along its direction: 3 +
	// 0.6 x 8 = 7.8 and -4 - 0.8 x 8 = -10.4.
	S.expand(lValue, 8);
	// n = (0.6, -0.8, 0): q = (7.8, -10.4, 0).
	EXPECT_FLOAT_EQ(S.m_Min[0], 0.0f);
	EXPECT_FLOAT_EQ(S.m_Min[1], -10.4f);
	EXPECT_FLOAT_EQ(S.m_Min[2], 0.0f);
	EXPECT_FLOAT_EQ(S.m_Max[0], 7.8f);
	EXPECT_FLOAT_EQ(S.m_Max[1], 0.0f);
	EXPECT_FLOAT_EQ(S.m_Max[2], 0.0f);
	// A point inside changes nothing; the zero vector only adds nothing.
	const fp32 lInside[3] = {1, -1, 0}, lZero[3] = {0, 0, 0};
	S.expand(lInside, 0);
	S.expand(lZero, 8);
	EXPECT_FLOAT_EQ(S.m_Max[0], 7.8f);
	EXPECT_FLOAT_EQ(S.m_Min[1], -10.4f);
}

TEST(VavRingBuffer, KeepsTheNewestAndWalksOldestFirst)
{
	CRingBuffer<int> R(3);
	// Five adds into three slots overwrite 1 and 2, leaving 3 as the oldest.
	for (int i = 1; i <= 5; i++)
		*R.Add() = i;
	ASSERT_NE(R.GetTail(), nullptr);
	EXPECT_EQ(*R.GetTail(), 3);
	std::vector<int> lWalk;
	// GetPred steps from an older element to the next newer one and returns null after the newest,
	// which ends the walk.
	for (int* p = R.GetTail(); p; p = R.GetPred(p))
		lWalk.push_back(*p);
	EXPECT_EQ(lWalk, (std::vector<int>{3, 4, 5}));
	EXPECT_EQ(R.Count(), 3);

	CRingBuffer<int> Empty(0);
	// With capacity 0, Add still returns a writable slot, but the element is never counted or
	// reachable from the tail.
	int* pSlot = Empty.Add();
	ASSERT_NE(pSlot, nullptr);
	*pSlot = 7;
	EXPECT_EQ(Empty.GetTail(), nullptr);
	EXPECT_EQ(Empty.Count(), 0);

	CRingBuffer<int> One(1);
	*One.Add() = 1;
	*One.Add() = 2;
	ASSERT_NE(One.GetTail(), nullptr);
	EXPECT_EQ(*One.GetTail(), 2);
	// With one slot the walk must stop here rather than wrap round to the same element.
	EXPECT_EQ(One.GetPred(One.GetTail()), nullptr);
}

TEST(VavRingBuffer, WithoutStorageReportsAndReturnsNone)
{
	g_lTrace.clear();
	PFN_MRTC_TraceSink pOld = MRTC_SetTraceSink(TraceSink);
	CRingBuffer<int> R;
	int Dummy = 0;
	EXPECT_EQ(R.Add(), nullptr);
	EXPECT_EQ(R.GetTail(), nullptr);
	EXPECT_EQ(R.GetPred(&Dummy), nullptr);
	// The previous sink goes back before the checks, so later traces no longer land in g_lTrace.
	MRTC_SetTraceSink(pOld);
	EXPECT_TRUE(Traced("Unable to add element to ringbuffer."));
	EXPECT_TRUE(Traced("Unable to get predecessive(?) element in ringbuffer."));
}

TEST(VavList, InsertKeepsOrderAndClearDeletesFirstToLast)
{
	// Declared outside the inner scope because the list's destructor still deletes item 9, which
	// writes here.
	std::vector<int> lDeleted;
	{
		CList<CItem> L;
		EXPECT_EQ(L.first(), nullptr);
		for (int i = 1; i <= 3; i++)
			L.insert(new CItem(i, &lDeleted));
		std::vector<int> lOrder;
		const CItem* pLast = nullptr;
		for (const CItem* p = L.first(); p; p = p->m_pNext)
		{
			EXPECT_EQ(p->m_pPrev, pLast);
			lOrder.push_back(p->m_Value);
			pLast = p;
		}
		EXPECT_EQ(lOrder, (std::vector<int>{1, 2, 3}));
		L.clear();
		EXPECT_EQ(L.first(), nullptr);
		EXPECT_EQ(lDeleted, (std::vector<int>{1, 2, 3}));
		L.insert(new CItem(9, &lDeleted));
	}
	// The list owns what is left in it.
	EXPECT_EQ(lDeleted, (std::vector<int>{1, 2, 3, 9}));
}
