// The floating object: the table sine against the engine's table, bobbing along an
// axis with the period given, rocking about a world axis through the start, unknown
// types and periods that could not be used.
#include "SystemObjectsSupport.h"

#include "WObj_Misc/WObj_Misc.h"

#include "MMisc.h"

#include <cmath>

using namespace NSysTest;

namespace
{
class FuncFloat : public CSystemWorld
{
public:
	CWObject_Func_Float* Float(const CKeyList& _lKeys)
	{
		return As<CWObject_Func_Float>(Spawn("Func_Float", _lKeys));
	}
	int ConsoleCount(const std::string& _Prefix) const
	{
		int n = 0;
		for (const auto& Line : m_Con.m_lLines)
			n += std::string(Line).rfind(_Prefix, 0) == 0;
		return n;
	}
};
} // namespace

TEST_F(FuncFloat, TableSine)
{
	fp32* pTable = nullptr;
	MFloat_GetSineTable(pTable);
	// k = round(x x 10430.378) & 0xFFFF, i = k / 256, f = k mod 256, worked out by hand.
	EXPECT_FLOAT_EQ(CWObject_Func_Float::TableSin(0.0f), 0.0f);
	EXPECT_FLOAT_EQ(CWObject_Func_Float::TableSin(1.5707963f), pTable[64]); // k 16384
	EXPECT_FLOAT_EQ(CWObject_Func_Float::TableSin(-1.5707963f), pTable[192]); // k 49152
	EXPECT_FLOAT_EQ(CWObject_Func_Float::TableSin(0.001f), pTable[1] * 10.0f / 256.0f); // k 10
	EXPECT_FLOAT_EQ(CWObject_Func_Float::TableSin(0.1f), pTable[4] + (pTable[5] - pTable[4]) * 19.0f / 256.0f); // k 1043
	EXPECT_FLOAT_EQ(CWObject_Func_Float::TableSin(7.0f), CWObject_Func_Float::TableSin(7.0f - 6.2831853f));
	EXPECT_NEAR(pTable[64], 1.0f, 1e-6f);
}

TEST_F(FuncFloat, NoWaveformsStaysAtItsBase)
{
	CWObject_Func_Float* pFloat = Float({{"ORIGIN", "10 20 30"}});
	ASSERT_TRUE(pFloat);
	for (int i = 0; i < 5; i++)
		pFloat->OnRefresh();
	EXPECT_EQ(pFloat->m_Pos.GetRow(3), CVec3Dfp32(10.0f, 20.0f, 30.0f));
	EXPECT_TRUE(pFloat->m_Pos.AlmostEqual(pFloat->m_BaseMat, 1e-6f));
}

TEST_F(FuncFloat, BobsEightUnitsWithAPeriodOfFortyTicks)
{
	CWObject_Func_Float* pFloat = Float({{"ORIGIN", "0 0 100"}, {"WAVEFORM0", "Z-Pos 8 2"}});
	ASSERT_TRUE(pFloat);
	ASSERT_EQ(pFloat->m_lWaveforms.Len(), 1);
	EXPECT_EQ(pFloat->m_lWaveforms[0].m_Type, 2);
	EXPECT_NEAR(pFloat->FloatMatrix(0.0f).k[3][2], 100.0f, 1e-4f);
	EXPECT_NEAR(pFloat->FloatMatrix(10.0f).k[3][2], 108.0f, 1e-2f);
	EXPECT_NEAR(pFloat->FloatMatrix(30.0f).k[3][2], 92.0f, 1e-2f);
	EXPECT_NEAR(pFloat->FloatMatrix(40.0f).k[3][2], 100.0f, 1e-2f);
	fp32 Low = 1e9f, High = -1e9f;
	for (int t = 0; t < 40; t++)
	{
		const fp32 z = pFloat->FloatMatrix(fp32(t)).k[3][2];
		Low = std::min(Low, z);
		High = std::max(High, z);
		EXPECT_NEAR(z, pFloat->FloatMatrix(fp32(t + 40)).k[3][2], 2e-2f) << t;
	}
	EXPECT_NEAR(High, 108.0f, 1e-2f);
	EXPECT_NEAR(Low, 92.0f, 1e-2f);
	// The refresh moves it there and advances the time base by one tick.
	const fp32 t0 = pFloat->m_CreationGameTick;
	pFloat->OnRefresh();
	EXPECT_FLOAT_EQ(pFloat->m_CreationGameTick, t0 + 1.0f);
	EXPECT_NEAR(pFloat->m_Pos.k[3][2], pFloat->FloatMatrix(t0).k[3][2], 1e-4f);
}

TEST_F(FuncFloat, RocksAboutTheWorldYAxisThroughItsStart)
{
	CWObject_Func_Float* pFloat = Float({{"ORIGIN", "50 0 0"}, {"WAVEFORM1", "Y-Axis 10 4"}});
	ASSERT_TRUE(pFloat);
	EXPECT_EQ(pFloat->m_lWaveforms[0].m_Type, 4);
	// A quarter of 4 seconds is 20 ticks: 10 degrees; the start point does not move.
	const CMat4Dfp32 M = pFloat->FloatMatrix(20.0f);
	EXPECT_NEAR(std::fabs(M.k[0][2]), std::sin(10.0 * M_PI / 180.0), 1e-3);
	EXPECT_NEAR(M.k[0][1], 0.0f, 1e-5f);
	EXPECT_NEAR(M.k[1][1], 1.0f, 1e-5f);
	EXPECT_NEAR(M.k[3][0], 50.0f, 1e-3f);
	EXPECT_NEAR(M.k[3][2], 0.0f, 1e-3f);
	fp32 Most = 0.0f;
	for (int t = 0; t < 80; t++)
		Most = std::max(Most, std::fabs(pFloat->FloatMatrix(fp32(t)).k[0][2]));
	EXPECT_NEAR(Most, std::sin(10.0 * M_PI / 180.0), 1e-3);
}

TEST_F(FuncFloat, UnknownTypesAndUnusablePeriods)
{
	CWObject_Func_Float* pFloat = Float({{"ORIGIN", "1 2 3"}, {"WAVEFORM0", "Wobble 5 2"}, {"WAVEFORM1", "Z-Pos 8 0"},
		{"WAVEFORM2", "X-Pos 8"}});
	ASSERT_TRUE(pFloat);
	ASSERT_EQ(pFloat->m_lWaveforms.Len(), 1);
	EXPECT_EQ(pFloat->m_lWaveforms[0].m_Type, -1);
	EXPECT_GE(ConsoleCount("\xA7" "cf80WARNING: (CWObject_Func_Float)"), 2);
	for (int i = 0; i < 3; i++)
		pFloat->OnRefresh();
	EXPECT_EQ(pFloat->m_Pos.GetRow(3), CVec3Dfp32(1.0f, 2.0f, 3.0f));
	// Names in any case, and a number taken as it is.
	EXPECT_EQ(Float({{"WAVEFORM9", "z-axis 1 1"}})->m_lWaveforms[0].m_Type, 5);
	EXPECT_EQ(Float({{"WAVEFORMX", "1 1 1"}})->m_lWaveforms[0].m_Type, 1);
}
