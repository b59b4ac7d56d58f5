// The sine-sum and midpoint-displacement noise tables.
#include "SinRandTable.h"

#include "BatchOps.h"
#include "MMisc.h"
#include "MRTC_CallGraph.h"

#include <cmath>
#include <cstring>

fp32 SinRandTable_TimeToIndex(fp32 _Time)
{
	// The product of two floats is exact in double; below 2^30 its float is the
	// single-precision product the tables sample with.
	fp64 x = fp64(_Time) * 260865.0;
	if (std::fabs(x) < 1073741824.0)
		return fp32(x);
	if (!std::isfinite(x))
		return 0.0f;
	// 262144 = 1024 entries x 256 units: the wrap keeps the entry and the fraction.
	x = std::fmod(x, 262144.0);
	return fp32(x);
}

// ---------------------------------------------------------------------------------
// CSinRandTable
// ---------------------------------------------------------------------------------
namespace
{
fp32 ClampedSin(fp32 _x)
{
	const fp32 s = std::sin(_x);
	return (s < -1.0f) ? -1.0f : (s > 1.0f) ? 1.0f : s;
}
} // namespace

CSinRandTable::CSinRandTable()
	: m_IndexMask(1023), m_IndexMax(1023.0f), m_FractionMask(255), m_FractionMax(255.0f), m_FractionScale(1.0f / 255.0f),
	  m_TimeScale(260865.0f)
{
	for (int i = 0; i < 1024; i++)
	{
		const fp32 t = fp32(i) / 1024.0f;
		// 6 pi, 14 pi and 26 pi: three, seven and thirteen periods over the table.
		const fp32 s1 = ClampedSin(t * 18.849556f);
		const fp32 s2 = ClampedSin((t + 0.3f) * 43.9823f);
		const fp32 s3 = ClampedSin((t + 0.7f) * 81.68141f);
		// 8/7 brings the weighted sum (at most 0.875) to [-1, 1].
		m_lTable[i] = ((0.5f * s1 + 0.25f * s2 + 0.125f * s3) * 1.1428572f + 1.0f) * 0.5f;
	}
}

fp32 CSinRandTable::GetRand(fp32 _Time) const
{
	const int32 i = Effect_RoundToInt(SinRandTable_TimeToIndex(_Time));
	const int32 k = (i >> 8) & m_IndexMask;
	const int32 f = i & m_FractionMask;
	const fp32 t0 = m_lTable[k];
	const fp32 t1 = m_lTable[(k + 1) & m_IndexMask];
	return t0 + fp32(f) * m_FractionScale * (t1 - t0);
}

const CSinRandTable& CSinRandTable::GetShared()
{
	static const CSinRandTable s_Table;
	return s_Table;
}

// ---------------------------------------------------------------------------------
// CSinRandTable2
// ---------------------------------------------------------------------------------
CSinRandTable2::CSinRandTable2()
{
	Create(0);
}

CSinRandTable2::CSinRandTable2(const CSinRandTable2& _Other)
{
	AlignTable();
	std::memcpy(m_pTable, _Other.m_pTable, 1024);
}

CSinRandTable2& CSinRandTable2::operator=(const CSinRandTable2& _Other)
{
	if (this != &_Other)
		std::memmove(m_pTable, _Other.m_pTable, 1024);
	return *this;
}

void CSinRandTable2::AlignTable()
{
	const mint Addr = reinterpret_cast<mint>(m_lBuffer);
	m_pTable = m_lBuffer + ((16 - (Addr & 15)) & 15);
}

void CSinRandTable2::Create(int _Seed)
{
	AlignTable();
	std::memset(m_pTable, 128, 1024);
	int Seed = _Seed;
	Subdivide(0, 1023, Seed);
}

namespace
{
// A byte as a value in 0..1.
inline fp32 ByteValue(uint8 _v)
{
	return fp32(_v) * (1.0f / 255.0f);
}
// A value clamped to 0..1 and scaled to a byte: (abs(x) - abs(x - 1) + 1) x 127.5,
// truncated.
inline uint8 ValueByte(fp32 _x)
{
	const fp32 v = (std::fabs(_x) - std::fabs(_x - 1.0f) + 1.0f) * 127.5f;
	// v lies in [0, 255] for every finite x; NaN gives 0.
	return (v > 0.0f) ? uint8(int32(v < 255.0f ? v : 255.0f)) : 0;
}
} // namespace

void CSinRandTable2::Subdivide(int _Lo, int _Hi, int& _Seed)
{
	int Lo = _Lo;
	for (;;)
	{
		const fp32 a = ByteValue(m_pTable[Lo]);
		const fp32 b = ByteValue(m_pTable[_Hi]);
		// The straight line between the two ends. Neither end is rewritten: a byte read
		// as a float and stored back can come out one lower (8 gives 7.99999 x ...), and
		// the near end is rewritten once per level of the recursion, so its value would
		// decay towards 0 instead of staying where it was displaced to.
		for (int i = Lo + 1; i < _Hi; i++)
			m_pTable[i] = ValueByte(a + (b - a) * fp32(i - Lo) / fp32(_Hi - Lo));
		if (_Hi - Lo <= 1)
			return;
		// The displacement shrinks with the segment: 1 - (1 - n / 2048)^4.
		const int Mid = (Lo + _Hi) >> 1;
		const int n = _Hi - Lo + 1;
		const fp32 c = 1.0f - fp32(n) / 2048.0f;
		const fp32 c2 = c * c;
		const fp32 Amplitude = 1.0f - c2 * c2;
		m_pTable[Mid] = ValueByte((a + b) * 0.5f + (MFloat_GetRand(_Seed) - 0.5f) * Amplitude);
		_Seed++;
		Subdivide(Lo, Mid, _Seed);
		Lo = Mid;
	}
}

fp32 CSinRandTable2::GetRand(fp32 _Time) const
{
	MRTC_ProfileScope Scope("CSinRandTable2::GetRand");
	const int32 i = Effect_FastFloatToInt(SinRandTable_TimeToIndex(_Time));
	const int32 k = (i >> 8) & 1023;
	const int32 f = i & 255;
	const int32 d0 = m_pTable[k];
	const int32 d1 = m_pTable[(k + 1) & 1023];
	return fp32(d0 + (((d1 - d0) * f) >> 8)) * (1.0f / 255.0f);
}

namespace
{
// The process-wide scratch of the batch lookups (main thread only).
alignas(16) int32 s_lSinRandIndex[256];
alignas(16) uint8 s_lSinRandFraction[256];
alignas(16) uint8 s_lSinRandEntry[256];
} // namespace

void CSinRandTable2::BatchOp_GetRandNoScope(const fp32* _pTimes, fp32* _pOut, uint32 _n) const
{
	const uint32 n = (_n < 256) ? _n : 256;
	int32* pI = s_lSinRandIndex;
	uint8* pF = s_lSinRandFraction;
	uint8* pD = s_lSinRandEntry;
	BatchOp_MulAndTrunc_svS_sS_dvI32(_pTimes, 260865.0f, pI, n);
	// Times whose index does not fit an int32 are wrapped by the table period first.
	for (uint32 i = 0; i < n; i++)
		if (!(std::fabs(_pTimes[i]) < 4096.0f))
			pI[i] = Effect_RoundToInt(SinRandTable_TimeToIndex(_pTimes[i]));
	BatchOp_And_svI32_sI32_dvU8(pI, 255, pF, n);
	BatchOp_ShiftDown_svI32_sI32_dvI32(pI, 8, pI, n);
	BatchOp_And_svI32_sI32_dvI32(pI, 1023, pI, n);
	BatchOps_LerpByteTable(m_pTable, 1023, pI, pF, pD, pI, _pOut, n);
}

void CSinRandTable2::BatchOp_GetRand(const fp32* _pTimes, fp32* _pOut, uint32 _n) const
{
	MRTC_ProfileScope Scope("CSinRandTable2::BatchOp_GetRand");
	BatchOp_GetRandNoScope(_pTimes, _pOut, _n);
}

void CSinRandTable2::BatchOp_GetRandS(const fp32* _pTimes, fp32* _pOut, uint32 _n) const
{
	MRTC_ProfileScope Scope("CSinRandTable2::BatchOp_GetRandS");
	const uint32 n = (_n < 256) ? _n : 256;
	BatchOp_GetRandNoScope(_pTimes, _pOut, n);
	BatchOp_Sub_svS_sS_dvS(_pOut, 0.5f, _pOut, n);
}

void CSinRandTable2::BatchOp_GetRandS2(const fp32* _pTimes, fp32* _pOut, uint32 _n) const
{
	MRTC_ProfileScope Scope("CSinRandTable2::BatchOp_GetRandS2");
	const uint32 n = (_n < 256) ? _n : 256;
	BatchOp_GetRandNoScope(_pTimes, _pOut, n);
	BatchOp_Sub_svS_sS_dvS(_pOut, 0.5f, _pOut, n);
	BatchOp_Mul_svS_sS_dvS(_pOut, 2.0f, _pOut, n);
}

CSinRandTable2& CSinRandTable2::GetShared()
{
	static CSinRandTable2 s_Table;
	return s_Table;
}
