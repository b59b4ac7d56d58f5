// The noise tables: the sine-sum table's entries and lookup, the midpoint-displacement
// table against a plain recursive reference, single and batch lookups, negative and
// very large times.
#include "SinRandTable.h"

#include "BatchOps.h"
#include "KernelTestSupport.h"
#include "MMisc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

using namespace NKernelTest;

namespace
{
// The displacement written plainly from its steps, on a byte vector.
struct CReferenceNoise
{
	std::vector<uint8> m_lT = std::vector<uint8>(1024, 128);

	static uint8 Store(fp32 _x)
	{
		const fp32 c = (std::fabs(_x) - std::fabs(_x - 1.0f) + 1.0f) * 127.5f;
		return uint8(int(c));
	}
	void Split(int _Lo, int _Hi, int& _Seed)
	{
		const fp32 a = fp32(m_lT[_Lo]) * (1.0f / 255.0f);
		const fp32 b = fp32(m_lT[_Hi]) * (1.0f / 255.0f);
		// The ends keep their bytes.
		for (int i = _Lo + 1; i < _Hi; i++)
			m_lT[i] = Store(a + (b - a) * fp32(i - _Lo) / fp32(_Hi - _Lo));
		if (_Hi - _Lo <= 1)
			return;
		const int Mid = (_Lo + _Hi) / 2;
		const fp32 c = 1.0f - fp32(_Hi - _Lo + 1) / 2048.0f;
		const fp32 c2 = c * c;
		m_lT[Mid] = Store((a + b) * 0.5f + (MFloat_GetRandTable()[_Seed & 511] - 0.5f) * (1.0f - c2 * c2));
		_Seed++;
		Split(_Lo, Mid, _Seed);
		Split(Mid, _Hi, _Seed);
	}
};
} // namespace

TEST(SinRandTable, EntriesAreTheWeightedSinesAndLookupsInterpolate)
{
	const CSinRandTable Table;
	for (int i : {0, 1, 300, 1023})
	{
		const fp64 t = fp64(i) / 1024.0;
		const fp64 Sum = 0.5 * std::sin(t * 6.0 * M_PI) + 0.25 * std::sin((t + 0.3) * 14.0 * M_PI) +
						 0.125 * std::sin((t + 0.7) * 26.0 * M_PI);
		EXPECT_NEAR(Table.m_lTable[i], (Sum * 8.0 / 7.0 + 1.0) / 2.0, 2e-5) << i;
		EXPECT_GE(Table.m_lTable[i], 0.0f);
		EXPECT_LE(Table.m_lTable[i], 1.0f);
	}
	EXPECT_EQ(Table.GetRand(0.0f), Table.m_lTable[0]);
	EXPECT_EQ(Table.GetRand(256.0f / 260865.0f), Table.m_lTable[1]);
	// Half way between two entries, and a negative time through the wrapped index.
	EXPECT_FLOAT_EQ(Table.GetRand(128.0f / 260865.0f), Table.m_lTable[0] + 128.0f / 255.0f * (Table.m_lTable[1] - Table.m_lTable[0]));
	EXPECT_EQ(Table.GetRand(-256.0f / 260865.0f), Table.m_lTable[1023]);
}

TEST(SinRandTable, DisplacementTableEqualsThePlainReference)
{
	const CSinRandTable2 Table;
	EXPECT_EQ(reinterpret_cast<mint>(Table.m_pTable) & 15, 0u);
	CReferenceNoise Ref;
	int Seed = 0;
	Ref.Split(0, 1023, Seed);
	EXPECT_EQ(Seed, 1022); // one draw per displaced entry
	EXPECT_EQ(Table.m_pTable[0], 128);
	EXPECT_EQ(Table.m_pTable[1023], 128);
	const fp32 First = 128.0f / 255.0f + (MFloat_GetRandTable()[0] - 0.5f) * 0.9375f;
	EXPECT_EQ(Table.m_pTable[511], CReferenceNoise::Store(First));
	for (int i = 0; i < 1024; i++)
		ASSERT_EQ(Table.m_pTable[i], Ref.m_lT[i]) << i;

	// A copy has a table of its own with the same bytes.
	const CSinRandTable2 Copy(Table);
	EXPECT_NE(Copy.m_pTable, Table.m_pTable);
	EXPECT_EQ(std::memcmp(Copy.m_pTable, Table.m_pTable, 1024), 0);
}

TEST(SinRandTable, SingleAndBatchLookupsAgreeWithinOneStep)
{
	const CSinRandTable2& Table = CSinRandTable2::GetShared();
	std::vector<fp32> lT(300), lOut(300, 99.0f), lS(300, 99.0f), lS2(300, 99.0f);
	for (int i = 0; i < 300; i++)
		lT[i] = fp32(i) * 0.0137f - 1.3f;
	{
		CRecording Recording;
		Table.BatchOp_GetRand(lT.data(), lOut.data(), 300);
		const MRTC_CallGraphEntry* pEntry = Graph()->GetRoot()->FindChild("CSinRandTable2::BatchOp_GetRand");
		ASSERT_NE(pEntry, nullptr);
		EXPECT_NE(pEntry->FindChild("BatchOp_MulAndTrunc_svS_sS_dvI32"), nullptr);
	}
	Table.BatchOp_GetRandS(lT.data(), lS.data(), 300);
	Table.BatchOp_GetRandS2(lT.data(), lS2.data(), 300);
	for (int i = 0; i < 256; i++)
	{
		EXPECT_NEAR(lOut[i], Table.GetRand(lT[i]), 1.0f / 255.0f + 1e-6f) << i;
		EXPECT_EQ(lS[i], lOut[i] - 0.5f);
		EXPECT_EQ(lS2[i], (lOut[i] - 0.5f) * 2.0f);
		EXPECT_GE(lOut[i], 0.0f);
		EXPECT_LE(lOut[i], 1.0f);
	}
	EXPECT_EQ(lOut[256], 99.0f);
	EXPECT_EQ(lS2[299], 99.0f);

	// In place.
	std::vector<fp32> lInPlace(lT.begin(), lT.begin() + 256);
	Table.BatchOp_GetRand(lInPlace.data(), lInPlace.data(), 256);
	EXPECT_EQ(std::memcmp(lInPlace.data(), lOut.data(), 256 * sizeof(fp32)), 0);

	// At entry boundaries the single lookup's half-unit offset shows: 256 units is
	// entry 1 exactly for the batch, and one unit below it for the single lookup.
	const fp32 t1 = 256.0f / 260865.0f;
	fp32 Batch;
	Table.BatchOp_GetRand(&t1, &Batch, 1);
	EXPECT_EQ(Batch, fp32(Table.m_pTable[1]) * (1.0f / 255.0f));
}

TEST(SinRandTable, NegativeAndLongRunningTimesStayOnTheTable)
{
	const CSinRandTable2& Table = CSinRandTable2::GetShared();
	const CSinRandTable& Sine = CSinRandTable::GetShared();
	// The period is 262144 / 260865 s: a time and the same time many periods later give
	// the same noise, even past the 2.3 hours at which the index would overflow.
	const fp64 Period = 262144.0 / 260865.0;
	for (fp64 Base : {0.3, 0.71})
		for (int Periods : {-3, 10000, 9000000})
		{
			const fp32 t0 = fp32(Base);
			const fp32 t = fp32(fp64(t0) + Periods * Period);
			// The float time itself moves by its own rounding: compare at the index the
			// wrapped time names.
			const fp64 Wrapped = std::fmod(fp64(t) * 260865.0, 262144.0);
			const fp32 tWrapped = fp32((Wrapped < 0 ? Wrapped + 262144.0 : Wrapped) / 260865.0);
			EXPECT_NEAR(Table.GetRand(t), Table.GetRand(tWrapped), 1.0f / 255.0f + 1e-6f) << Periods;
			EXPECT_NEAR(Sine.GetRand(t), Sine.GetRand(tWrapped), 0.02f) << Periods;
			fp32 Batch = -1.0f;
			Table.BatchOp_GetRand(&t, &Batch, 1);
			EXPECT_NEAR(Batch, Table.GetRand(t), 1.0f / 255.0f + 1e-6f) << Periods;
		}
	for (fp32 t : {-0.001f, -5.5f, -1e6f, 1e30f, -1e30f, INFINITY, NAN})
	{
		const fp32 v = Table.GetRand(t);
		EXPECT_GE(v, 0.0f) << t;
		EXPECT_LE(v, 1.0f) << t;
		const fp32 s = Sine.GetRand(t);
		EXPECT_GE(s, 0.0f) << t;
		EXPECT_LE(s, 1.0f) << t;
	}
	fp32 lOdd[2] = {NAN, -INFINITY};
	Table.BatchOp_GetRandS(lOdd, lOdd, 2);
	EXPECT_EQ(lOdd[0], fp32(Table.m_pTable[0]) * (1.0f / 255.0f) - 0.5f);
}
