// Keyframed position history: hand-built path blocks of both key formats, the
// interpolations, the base transform, the matrix cache and refused blocks.
#include "WObj_PosHistory.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

using NTestSupport::MessageOf;

namespace
{
typedef std::vector<uint8> CBytes;

struct CKey
{
	fp32 m_Time;
	CVec3Dfp32 m_Pos;
	CQuatfp32 m_Rot;
};

const CQuatfp32 c_Identity(0, 0, 0, 1);

CKey Key(fp32 _t, fp32 _x, fp32 _y, fp32 _z, CQuatfp32 _q = c_Identity) { return {_t, CVec3Dfp32(_x, _y, _z), _q}; }

// The rotation about z by _Degrees, w not negative.
CQuatfp32 RotZ(fp32 _Degrees)
{
	fp32 h = _Degrees * fp32(MMATH_PI) / 360.0f;
	return CQuatfp32(0, 0, std::sin(h), std::cos(h));
}

// Little-endian builders for hand-made blocks.
void U32(CBytes& _b, uint32 _v)
{
	for (int i = 0; i < 4; i++)
		_b.push_back(uint8(_v >> (8 * i)));
}
void F32(CBytes& _b, fp32 _v) { U32(_b, std::bit_cast<uint32>(_v)); }
void PlainKey(CBytes& _b, const CKey& _k)
{
	for (fp32 v : {_k.m_Time, _k.m_Pos.x, _k.m_Pos.y, _k.m_Pos.z, _k.m_Rot.x, _k.m_Rot.y, _k.m_Rot.z, _k.m_Rot.w})
		F32(_b, v);
}

// A path block of the given sequences: format 1000 or 1001, optional tag, optional
// per-key bytes (key index + 1, then zero padding).
CBytes Block(const std::vector<std::vector<CKey>>& _lSeqs, int _Format = 1000, bool _bTag = false, bool _bKeyBytes = false)
{
	CBytes b;
	if (_bTag)
		U32(b, 0x50415448);
	U32(b, uint32(_Format) | (_bKeyBytes ? 0x10000 : 0));
	U32(b, uint32(_lSeqs.size()));
	for (const std::vector<CKey>& Keys : _lSeqs)
	{
		int n = int(Keys.size());
		U32(b, uint32(n));
		if (_Format == 1000)
			for (const CKey& k : Keys)
				PlainKey(b, k);
		else
		{
			if (n >= 1)
				PlainKey(b, Keys[0]);
			if (n >= 2)
				PlainKey(b, Keys[n - 1]);
			for (int i = 1; i < n - 1; i++)
			{
				uint8 Packed[16];
				PackKey(Keys[i].m_Time, Keys[i].m_Pos, Keys[i].m_Rot, Packed);
				b.insert(b.end(), Packed, Packed + 16);
			}
		}
		if (_bKeyBytes)
			for (int i = 0; i < (n + 3) / 4 * 4; i++)
				b.push_back(uint8(i < n ? i + 1 : 0));
	}
	return b;
}

CMat4Dfp32 Identity()
{
	CMat4Dfp32 M;
	M.Unit();
	return M;
}

// The history reads the block in place: the block must outlive it.
void Load(CWO_PosHistory& _h, const CBytes& _b, const CMat4Dfp32& _Base = Identity())
{
	_h.LoadPath(_b.data(), int(_b.size()), _Base);
}
void Load(CWO_PosHistory& _h, CBytes&& _b, const CMat4Dfp32& _Base = Identity()) = delete;

// The expected placement: rotation rows of the quaternion, translation in row 3.
CMat4Dfp32 Placement(const CQuatfp32& _q, const CVec3Dfp32& _p)
{
	fp32 x = _q.x, y = _q.y, z = _q.z, w = _q.w;
	CMat4Dfp32 M;
	fp32 r[4][4] = {{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y), 0},
		{2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x), 0},
		{2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y), 0}, {_p.x, _p.y, _p.z, 1}};
	for (int i = 0; i < 4; i++)
		for (int j = 0; j < 4; j++)
			M.k[i][j] = r[i][j];
	return M;
}

void ExpectMatrixNear(const CMat4Dfp32& _a, const CMat4Dfp32& _b, fp32 _Tol, const char* _pWhat)
{
	for (int i = 0; i < 4; i++)
		for (int j = 0; j < 4; j++)
			EXPECT_NEAR(_a.k[i][j], _b.k[i][j], _Tol) << _pWhat << " element " << i << "," << j;
}

// The cubic Hermite value from V1 to V2 with the spans' tangents:
// T1 = 0.5 (V2 - V1) + 0.5 (dj / da) (V1 - V0), T2 = 0.5 (V2 - V1) + 0.5 (dj / db) (V3 - V2).
fp32 Hermite(fp32 _v0, fp32 _v1, fp32 _v2, fp32 _v3, fp32 _f, fp32 _da, fp32 _dj, fp32 _db)
{
	fp32 T1 = 0.5f * (_v2 - _v1) + 0.5f * (_dj / _da) * (_v1 - _v0);
	fp32 T2 = 0.5f * (_v2 - _v1) + 0.5f * (_dj / _db) * (_v3 - _v2);
	return _v1 + T1 * _f + (3 * (_v2 - _v1) - 2 * T1 - T2) * _f * _f + (2 * (_v1 - _v2) + T1 + T2) * _f * _f * _f;
}

// _n keys on the packed time grid, 0.05 to 2 s apart (with _bRepeats now and then two
// at one time), with positions within 500 (z within 50) and unit quaternions.
std::vector<CKey> RandomKeys(std::mt19937& _Rng, int _n, bool _bRepeats)
{
	std::uniform_real_distribution<fp32> Unit(-1.0f, 1.0f);
	std::vector<CKey> Keys;
	uint32 Ticks = _Rng() % 20;
	for (int i = 0; i < _n; i++)
	{
		CQuatfp32 q(Unit(_Rng), Unit(_Rng), Unit(_Rng), Unit(_Rng));
		q.Normalize();
		Keys.push_back(Key(fp32(Ticks) * 0.05f, 500.0f * Unit(_Rng), 500.0f * Unit(_Rng), 50.0f * Unit(_Rng), q));
		Ticks += (_bRepeats && _Rng() % 6 == 0) ? 0 : 1 + _Rng() % 40;
	}
	return Keys;
}
} // namespace

// Keys at 0, 1 and 2 s in both formats, with and without tag and per-key bytes, and a
// second sequence of one key behind them (found only when the first is stepped over
// right). The packed middle key holds exact positions and a rotation of 90 degrees.
TEST(PosHistory, KeyframePathsInEveryLayout)
{
	const CQuatfp32 q90 = RotZ(90);
	const std::vector<std::vector<CKey>> lSeqs = {
		{Key(0, 0, 0, 0), Key(1, 2, 4, 6, q90), Key(2, 4, 8, 12)},
		{Key(0.5f, -1, 3, 7, RotZ(30))},
	};
	struct CCase
	{
		int m_Format;
		bool m_bTag, m_bKeyBytes;
	};
	const CCase lCases[] = {{1000, false, false}, {1000, true, false}, {1000, false, true}, {1000, true, true},
		{1001, false, false}, {1001, true, false}, {1001, false, true}, {1001, true, true}};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(testing::Message() << "format " << c.m_Format << " tag " << c.m_bTag << " key bytes " << c.m_bKeyBytes);
		const CBytes b = Block(lSeqs, c.m_Format, c.m_bTag, c.m_bKeyBytes);
		CWO_PosHistory h;
		EXPECT_FALSE(h.IsValid());
		Load(h, b);
		ASSERT_EQ(h.GetNumSequences(), 2);
		EXPECT_TRUE(h.IsValid());
		EXPECT_EQ(h.GetSequence(0).GetType(), c.m_Format);
		EXPECT_EQ(h.GetNumKeyframes(0), 3);
		EXPECT_EQ(h.GetNumKeyframes(1), 1);
		EXPECT_FLOAT_EQ(h.GetDuration(0), 2.0f);
		EXPECT_FALSE(h.m_bBaseTransform);
		// The packed rotation keeps 10 or 11 bits per component.
		const fp32 Tol = c.m_Format == 1001 ? 2e-3f : 1e-5f;

		struct CEval
		{
			fp32 m_Time;
			bool m_bLoop;
			int m_FindKey;
			CKey m_Expected;
		};
		const fp32 bz = q90.z * 1.0005f, bw = q90.w * 1.0005f - 0.0005f, bl = std::sqrt(bz * bz + bw * bw);
		const CQuatfp32 Before90(0, 0, bz / bl, bw / bl);
		const CEval lEvals[] = {
			{0.5f, false, 0, Key(0, 1, 2, 3, CQuatfp32(0, 0, 0.38268f, 0.92388f))}, // midpoint, half the turn
			{2.0005f, false, 2, lSeqs[0][2]},                                      // the last key
			{5.0f, false, 3, lSeqs[0][2]},                                         // past the end
			{5.0f, true, 3, lSeqs[0][1]},                                          // loops to time 1
			// 0.001 before key 1 already belongs to its segment: factor -0.0005, a hair
			// before key 1 in position and rotation (q90 + (1 - q90) x -0.0005, normalised).
			{0.9995f, false, 1, Key(0, 2 - 0.001f, 4 - 0.002f, 6 - 0.003f, Before90)},
		};
		for (const CEval& e : lEvals)
		{
			SCOPED_TRACE(testing::Message() << "time " << e.m_Time << " loop " << e.m_bLoop);
			EXPECT_EQ(h.FindKey(0, e.m_Time), e.m_FindKey);
			CMat4Dfp32 M;
			ASSERT_TRUE(h.GetMatrix(0, e.m_Time, e.m_bLoop, CWO_PosHistory::INTERPOLATE_LINEAR, M));
			ExpectMatrixNear(M, Placement(e.m_Expected.m_Rot, e.m_Expected.m_Pos), Tol, "linear");
		}

		// One key answers its own matrix at every time, loop or not, by every interpolation.
		const CMat4Dfp32 Single = Placement(lSeqs[1][0].m_Rot, lSeqs[1][0].m_Pos);
		for (fp32 t : {-3.0f, 0.0f, 0.5f, 7.25f})
			for (int Interp = 0; Interp < 3; Interp++)
				for (bool bLoop : {false, true})
				{
					CMat4Dfp32 M;
					ASSERT_TRUE(h.GetMatrix(1, t, bLoop, Interp, M));
					ExpectMatrixNear(M, Single, 1e-5f, "single key");
				}
	}
}

// Two keys whose quaternions are q and -q are the same rotation: blending turns nothing.
TEST(PosHistory, OppositeQuaternionsBlendWithoutTurning)
{
	const CQuatfp32 q = RotZ(60);
	const CQuatfp32 Neg(-q.x, -q.y, -q.z, -q.w);
	CWO_PosHistory h;
	const CBytes Block1 = Block({{Key(0, 0, 0, 0, q), Key(1, 1, 0, 0, Neg)}});
	Load(h, Block1);
	for (fp32 t : {0.25f, 0.5f, 0.75f})
	{
		CMat4Dfp32 M;
		ASSERT_TRUE(h.GetMatrix(0, t, false, CWO_PosHistory::INTERPOLATE_LINEAR, M));
		ExpectMatrixNear(M, Placement(q, CVec3Dfp32(t, 0, 0)), 1e-5f, "q to -q");
	}
}

// A hand-written packed middle key: time bytes 01 2C are 300 steps of 0.05 s, and a
// rotation field of zero bits is (-1, -1, -1) with w 0 (the square sum clamped to 1).
TEST(PosHistory, PackedKeyFields)
{
	CBytes b;
	U32(b, 1001);
	U32(b, 1);
	U32(b, 3);
	PlainKey(b, Key(0, 0, 0, 0));
	PlainKey(b, Key(30, 0, 0, 0));
	const uint8 Middle[16] = {0x01, 0x2C, 0x00, 0x00, 0xFC, 0x01, 0x00, 0x00, 0x10, 0x00, 0x40, 0xC0, 0, 0, 0, 0};
	b.insert(b.end(), Middle, Middle + 16);
	CWO_PosHistory h;
	Load(h, b);
	EXPECT_FLOAT_EQ(h.GetKeyTime(0, 1), 15.0f);
	// The position stream holds (1, 2, -3) (the compiler's golden middle key).
	CVec3Dfp32 p = h.GetKeyPosition(0, 1);
	EXPECT_EQ(p.x, 1.0f);
	EXPECT_EQ(p.y, 2.0f);
	EXPECT_EQ(p.z, -3.0f);
	CQuatfp32 r = h.GetKeyRotation(0, 1);
	EXPECT_EQ(r.x, -1.0f);
	EXPECT_EQ(r.y, -1.0f);
	EXPECT_EQ(r.z, -1.0f);
	EXPECT_EQ(r.w, 0.0f);
	EXPECT_EQ(h.FindKey(0, 15.0f), 1);

	// The packer's time field: whole 0.05 s steps, high byte first; time 0 is step 0.
	const struct
	{
		fp32 m_Time;
		uint8 m_Hi, m_Lo;
	} lTimes[] = {{0.0f, 0, 0}, {0.05f, 0, 1}, {15.0f, 0x01, 0x2C}};
	for (const auto& Case : lTimes)
	{
		uint8 Packed[16];
		PackKey(Case.m_Time, CVec3Dfp32(1, 2, -3), c_Identity, Packed);
		EXPECT_EQ(Packed[0], Case.m_Hi) << Case.m_Time;
		EXPECT_EQ(Packed[1], Case.m_Lo) << Case.m_Time;
	}
}

// The base matrix applies after the sequence's transform, and only when it is more
// than 0.001 away from the identity in some element.
TEST(PosHistory, BaseTransform)
{
	const CBytes b = Block({{Key(0, 1, 0, 0)}});
	struct CCase
	{
		int m_Row, m_Col;
		fp32 m_Delta;
		bool m_bSet;
	};
	for (const CCase& c : {CCase{0, 0, 0.0f, false}, CCase{3, 1, 0.0005f, false}, CCase{1, 2, -0.0005f, false},
			 CCase{3, 1, 0.002f, true}})
	{
		CMat4Dfp32 Base = Identity();
		Base.k[c.m_Row][c.m_Col] += c.m_Delta;
		CWO_PosHistory h;
		Load(h, b, Base);
		EXPECT_EQ(bool(h.m_bBaseTransform), c.m_bSet) << c.m_Row << "," << c.m_Col << " by " << c.m_Delta;
	}

	// Base: 90 degrees about z (row 0 of its rotation is (0, -1, 0)), then up 5. The
	// key at (1, 0, 0) lands on (0, -1, 5); the base first would give (1, 0, 5).
	CMat4Dfp32 Base = Placement(RotZ(90), CVec3Dfp32(0, 0, 5));
	CWO_PosHistory h;
	Load(h, b, Base);
	ASSERT_TRUE(h.m_bBaseTransform);
	CMat4Dfp32 M;
	ASSERT_TRUE(h.GetMatrix(0, 0.0f, false, CWO_PosHistory::INTERPOLATE_LINEAR, M));
	ExpectMatrixNear(M, Placement(RotZ(90), CVec3Dfp32(0, -1, 5)), 1e-5f, "base after key");
	// A later identity base keeps the flag.
	Load(h, b);
	EXPECT_TRUE(h.m_bBaseTransform);
	EXPECT_EQ(h.GetNumSequences(), 2);
}

// Spline positions against the Hermite form worked by hand, with uneven spans, clamped
// and looping neighbours; spline rotations against the same form per quaternion
// component, normalised.
TEST(PosHistory, SplineAgainstHandWorkedHermite)
{
	// Keys at 0, 1, 3, 4 with x = 0, 1, 5, 9. At t = 2: segment 1 (key 1 to key 2),
	// spans da 1, dj 2, db 1, f 0.5; T1 = 2 + 1 x 1 = 3, T2 = 2 + 1 x 4 = 6;
	// x = 1 + 1.5 + (12 - 6 - 6) 0.25 + (-8 + 9) 0.125 = 2.625.
	// At t = 1.5 (f 0.25): 1 + 0.75 + 0 + 1 x 0.015625 = 1.765625.
	{
		CWO_PosHistory h;
		const CBytes Block2 = Block({{Key(0, 0, 0, 0), Key(1, 1, 0, 0), Key(3, 5, 0, 0), Key(4, 9, 0, 0)}});
		Load(h, Block2);
		struct CCase
		{
			fp32 m_Time, m_X;
		};
		for (const CCase& c : {CCase{2.0f, 2.625f}, CCase{1.5f, 1.765625f}, CCase{1.0f, 1.0f}})
		{
			CMat4Dfp32 M;
			ASSERT_TRUE(h.GetMatrix(0, c.m_Time, false, CWO_PosHistory::INTERPOLATE_SPLINE, M));
			EXPECT_NEAR(M.k[3][0], c.m_X, 1e-5f) << "time " << c.m_Time;
			EXPECT_EQ(M.k[3][1], 0.0f);
		}
	}
	// Keys at 0, 1, 2, 3 with x = 0, 1, 4, 0. At t = 0.5 without loop the first key is
	// its own neighbour: T1 = 0.5, T2 = 0.5 + 0.5 x 3 = 2, x = 0.25 + 0 + 0.5 x 0.125
	// = 0.3125. With loop the neighbour before key 0 is key 2 (the last key repeats the
	// first): T1 = 0.5 + 0.5 (0 - 4) = -1.5, x = -0.75 + 4 x 0.25 - 1.5 x 0.125 = 0.0625.
	{
		CWO_PosHistory h;
		const CBytes Block3 = Block({{Key(0, 0, 0, 0), Key(1, 1, 0, 0), Key(2, 4, 0, 0), Key(3, 0, 0, 0)}});
		Load(h, Block3);
		CMat4Dfp32 M;
		ASSERT_TRUE(h.GetMatrix(0, 0.5f, false, CWO_PosHistory::INTERPOLATE_SPLINE, M));
		EXPECT_NEAR(M.k[3][0], 0.3125f, 1e-5f);
		ASSERT_TRUE(h.GetMatrix(0, 0.5f, true, CWO_PosHistory::INTERPOLATE_SPLINE, M));
		EXPECT_NEAR(M.k[3][0], 0.0625f, 1e-5f);
		// Step answers the key of the segment.
		ASSERT_TRUE(h.GetMatrix(0, 1.7f, false, CWO_PosHistory::INTERPOLATE_STEP, M));
		EXPECT_EQ(M.k[3][0], 1.0f);
	}
	// Rotations about z by 0, 40, 60 and 150 degrees at times 0, 1, 3, 4 (every pair on
	// one hemisphere), evaluated at 2.2 in segment 1.
	{
		const fp32 lAngles[4] = {0, 40, 60, 150};
		const fp32 lTimes[4] = {0, 1, 3, 4};
		std::vector<CKey> Keys;
		for (int i = 0; i < 4; i++)
			Keys.push_back(Key(lTimes[i], 0, 0, 0, RotZ(lAngles[i])));
		CWO_PosHistory h;
		const CBytes Block4 = Block({Keys});
		Load(h, Block4);
		const fp32 f = (2.2f - 1.0f) / 2.0f;
		fp32 z = Hermite(Keys[0].m_Rot.z, Keys[1].m_Rot.z, Keys[2].m_Rot.z, Keys[3].m_Rot.z, f, 1, 2, 1);
		fp32 w = Hermite(Keys[0].m_Rot.w, Keys[1].m_Rot.w, Keys[2].m_Rot.w, Keys[3].m_Rot.w, f, 1, 2, 1);
		fp32 Len = std::sqrt(z * z + w * w);
		CMat4Dfp32 M;
		ASSERT_TRUE(h.GetMatrix(0, 2.2f, false, CWO_PosHistory::INTERPOLATE_SPLINE, M));
		ExpectMatrixNear(M, Placement(CQuatfp32(0, 0, z / Len, w / Len), CVec3Dfp32(0, 0, 0)), 1e-5f, "spline rotation");
	}
}

// Spline answers on random keys, bit for bit, against the Hermite form written out in
// single precision in its own order of operations: the neighbours' indices (clamped,
// or wrapped with the period n - 1 when looping), the spans (at least 0.0001), each
// neighbour quaternion on the hemisphere of the one it follows (q3 of q2 as corrected),
// T1 = 0.5 (v2 - v1) + (0.5 (dj / da)) (v1 - v0), T2 = 0.5 (v2 - v1) + (0.5 (dj / db))
// (v3 - v2), v1 + T1 f + (3 (v2 - v1) - 2 T1 - T2) f^2 + (2 (v1 - v2) + T1 + T2) f^3
// with f^3 = f^2 f, the quaternion divided by its length through its reciprocal. Keys
// lie on both hemispheres, spans are uneven, times fall before, inside and past the
// keys, with and without loop, on both key formats.
TEST(PosHistory, SplineAnswersOnRandomKeysAreTheHermiteFormToTheBit)
{
	std::mt19937 Rng(1234);
	std::uniform_real_distribution<fp32> Unit(-1.0f, 1.0f);
	int nCompared = 0;
	for (int Format : {1000, 1001})
		for (int iSeq = 0; iSeq < 40; iSeq++)
		{
			const int n = 2 + int(Rng() % 8);
			const std::vector<CKey> Keys = RandomKeys(Rng, n, false);
			const CBytes b = Block({Keys}, Format);
			CWO_PosHistory h;
			Load(h, b);
			// The keys as the history decodes them (packed keys lose bits).
			std::vector<fp32> T(n);
			std::vector<CVec3Dfp32> P(n);
			std::vector<CQuatfp32> Q(n);
			for (int i = 0; i < n; i++)
			{
				T[i] = h.GetKeyTime(0, i);
				P[i] = h.GetKeyPosition(0, i);
				Q[i] = h.GetKeyRotation(0, i);
			}
			for (int iTime = 0; iTime < 24; iTime++)
				for (bool bLoop : {false, true})
				{
					const fp32 Time = (T[n - 1] + 1.0f) * (Unit(Rng) + 1.0f) * 0.5f - 0.5f;
					fp32 t = Time;
					if (bLoop && T[n - 1] != 0.0f)
						t = t - T[n - 1] * std::trunc(t / T[n - 1]);
					const int j = h.FindKey(0, t);
					CMat4Dfp32 Expected;
					if (j < 0 || j >= n)
						Expected = Placement(Q[j < 0 ? 0 : n - 1], P[j < 0 ? 0 : n - 1]);
					else
					{
						int a = j - 1, bb = j + 1, e = j + 2;
						if (!bLoop)
						{
							a = std::max(a, 0);
							bb = std::min(bb, n - 1);
							e = std::min(e, n - 1);
						}
						else
						{
							a += a < 0 ? n - 1 : 0;
							bb -= bb > n - 1 ? n - 1 : 0;
							for (int k = 0; k < 2; k++)
								e -= e > n - 1 ? n - 1 : 0;
						}
						auto Span = [&](int _k) { return T[std::min(_k, n - 2) + 1] - T[std::min(_k, n - 2)]; };
						const fp32 da = std::max(Span(a), 0.0001f), dj = std::max(Span(j), 0.0001f), db = std::max(Span(bb), 0.0001f);
						const fp32 f = (t - T[j]) / dj, f2 = f * f, f3 = f2 * f;
						const fp32 R1 = 0.5f * (dj / da), R2 = 0.5f * (dj / db);
						auto Curve = [&](fp32 _v0, fp32 _v1, fp32 _v2, fp32 _v3) {
							const fp32 T1 = 0.5f * (_v2 - _v1) + R1 * (_v1 - _v0);
							const fp32 T2 = 0.5f * (_v2 - _v1) + R2 * (_v3 - _v2);
							return _v1 + T1 * f + (3.0f * (_v2 - _v1) - 2.0f * T1 - T2) * f2 + (2.0f * (_v1 - _v2) + T1 + T2) * f3;
						};
						auto Dot = [](const CQuatfp32& _a, const CQuatfp32& _b) { return _a.x * _b.x + _a.y * _b.y + _a.z * _b.z + _a.w * _b.w; };
						auto Hemi = [&](CQuatfp32 _q, const CQuatfp32& _Ref) {
							return Dot(_q, _Ref) < 0.0f ? CQuatfp32(-_q.x, -_q.y, -_q.z, -_q.w) : _q;
						};
						const CQuatfp32 q1 = Q[j], q0 = Hemi(Q[a], q1), q2 = Hemi(Q[bb], q1), q3 = Hemi(Q[e], q2);
						fp32 r[4];
						for (int c = 0; c < 4; c++)
							r[c] = Curve(q0.k[c], q1.k[c], q2.k[c], q3.k[c]);
						const fp32 Len = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
						if (Len != 0.0f)
							for (fp32& v : r)
								v *= 1.0f / Len;
						Expected = Placement(CQuatfp32(r[0], r[1], r[2], r[3]),
							CVec3Dfp32(Curve(P[a].x, P[j].x, P[bb].x, P[e].x), Curve(P[a].y, P[j].y, P[bb].y, P[e].y),
								Curve(P[a].z, P[j].z, P[bb].z, P[e].z)));
						nCompared++;
					}
					CMat4Dfp32 M;
					ASSERT_TRUE(h.GetMatrix(0, Time, bLoop, CWO_PosHistory::INTERPOLATE_SPLINE, M));
					for (int r = 0; r < 4; r++)
						for (int c = 0; c < 4; c++)
							ASSERT_EQ(std::bit_cast<uint32>(M.k[r][c]), std::bit_cast<uint32>(Expected.k[r][c]))
								<< "format " << Format << " sequence " << iSeq << " time " << Time << (bLoop ? " looped" : "")
								<< " element " << r << "," << c;
				}
		}
	EXPECT_GT(nCompared, 1500);
}

// The cache samples a duration of 2 at 0, 0.5, 1 and 1.5 by spline; keys x = 0, 2, 4
// at 0, 1, 2 give x = 0, 0.875, 2 and 3.125 (clamped neighbours: T1 = 1, T2 = 2 in
// segment 0 and T1 = 2, T2 = 1 in segment 1).
TEST(PosHistory, MatrixCache)
{
	const CBytes b = Block({{Key(0, 0, 0, 0), Key(1, 2, 0, 0), Key(2, 4, 0, 0)}, {}});
	const CBytes Later = Block({{Key(0, 1, 1, 1), Key(1, 2, 2, 2)}});
	CWO_PosHistory h;
	Load(h, b);
	CMat4Dfp32 M = Identity();
	M.k[0][1] = 7.0f; // marks an untouched output
	EXPECT_FALSE(h.GetCachedMatrix(0, 1.0f, M));
	h.GenerateCache(4.0f);
	ASSERT_EQ(h.m_lCache.Len(), 2);
	ASSERT_EQ(h.m_lCache[0].Len(), 4);
	EXPECT_EQ(h.m_lCache[1].Len(), 0);
	const fp32 lSamples[4] = {0.0f, 0.875f, 2.0f, 3.125f};
	for (int i = 0; i < 4; i++)
		EXPECT_NEAR(h.m_lCache[0][i].k[3][0], lSamples[i], 1e-5f) << "sample " << i;

	struct CCase
	{
		int m_iSeq;
		fp32 m_Time;
		bool m_bOk;
		fp32 m_X;
	};
	const CCase lCases[] = {
		{0, 2.0f, true, 3.125f},   // the end answers the last sample
		{0, 0.25f, true, 0.4375f}, // halfway between samples 0 and 1
		{0, 1.0f, true, 2.0f},
		{0, -0.01f, false, 0},
		{0, 2.01f, false, 0},
		{1, 0.0f, false, 0}, // no keys, no cache
		{2, 0.0f, false, 0}, // loaded after the cache
		{-1, 0.0f, false, 0},
	};
	Load(h, Later);
	h.GenerateCache(8.0f); // built once: no change
	EXPECT_EQ(h.m_lCache.Len(), 2);
	EXPECT_EQ(h.m_lCache[0].Len(), 4);
	for (const CCase& c : lCases)
	{
		CMat4Dfp32 Out = M;
		EXPECT_EQ(h.GetCachedMatrix(c.m_iSeq, c.m_Time, Out), c.m_bOk) << c.m_iSeq << " at " << c.m_Time;
		if (c.m_bOk)
			ExpectMatrixNear(Out, Placement(c_Identity, CVec3Dfp32(c.m_X, 0, 0)), 1e-5f, "cached");
		else
			EXPECT_EQ(Out.k[0][1], 7.0f);
	}

	// One frame caches the start alone, which then answers every time; a sequence of
	// one key (duration 0) answers its key at time 0.
	const CBytes OneKey = Block({{Key(0, 0, 0, 0), Key(1, 2, 0, 0), Key(2, 4, 0, 0)}, {Key(0, 5, 6, 7)}});
	CWO_PosHistory One;
	Load(One, OneKey);
	One.GenerateCache(1.0f);
	ASSERT_EQ(One.m_lCache[0].Len(), 1);
	CMat4Dfp32 Out;
	EXPECT_TRUE(One.GetCachedMatrix(0, 1.5f, Out));
	ExpectMatrixNear(Out, Placement(c_Identity, CVec3Dfp32(0, 0, 0)), 1e-5f, "one frame");
	EXPECT_TRUE(One.GetCachedMatrix(1, 0.0f, Out));
	ExpectMatrixNear(Out, Placement(c_Identity, CVec3Dfp32(5, 6, 7)), 1e-5f, "one key");
	// No frames: the lists stay empty and nothing is answered from them.
	CWO_PosHistory None;
	Load(None, OneKey);
	None.GenerateCache(0.0f);
	EXPECT_EQ(None.m_lCache[0].Len(), 0);
	EXPECT_FALSE(None.GetCachedMatrix(0, 1.0f, Out));
}

// Clamped key accessors, an empty sequence, the key spans, still keys and the range
// error of a sequence index.
TEST(PosHistory, AccessorsAndEmptySequences)
{
	CWO_PosHistory h;
	const CBytes Block5 = Block({{Key(1, 0, 0, 0), Key(2, 0, 0.05f, 0), Key(4, 3, 0, 0)}, {}}, 1001);
	Load(h, Block5);
	EXPECT_FLOAT_EQ(h.GetKeyTime(0, -5), 1.0f);
	EXPECT_FLOAT_EQ(h.GetKeyTime(0, 99), 4.0f);
	EXPECT_EQ(h.GetKeyPosition(0, 99).x, 3.0f);
	EXPECT_FLOAT_EQ(h.GetKeyDelta(0, -1), 0.1f);
	EXPECT_FLOAT_EQ(h.GetKeyDelta(0, 0), 1.0f);
	EXPECT_FLOAT_EQ(h.GetKeyDelta(0, 2), 2.0f); // the last key: the last segment's span
	EXPECT_EQ(h.FindKey(0, 0.5f), -1);
	EXPECT_EQ(h.FindKey(0, -2.0f), -1);
	CMat4Dfp32 M;
	ASSERT_TRUE(h.GetMatrix(0, 0.5f, false, CWO_PosHistory::INTERPOLATE_LINEAR, M));
	EXPECT_EQ(M.k[3][0], 0.0f); // before the first key: the first key

	struct CStill
	{
		int m_iKey;
		fp32 m_Tol;
		bool m_bStill;
	};
	for (const CStill& c : {CStill{0, 0.1f, true}, CStill{0, 0.01f, false}, CStill{1, 0.1f, false}, CStill{2, 10.0f, false},
			 CStill{-1, 10.0f, false}})
		EXPECT_EQ(h.IsStill(0, c.m_iKey, c.m_Tol), c.m_bStill) << c.m_iKey << " within " << c.m_Tol;
	EXPECT_TRUE(h.IsStillAt(0, 1.5f, 0.1f));

	EXPECT_EQ(h.GetNumKeyframes(1), 0);
	EXPECT_EQ(h.GetKeyTime(1, 0), 0.0f);
	CVec3Dfp32 p = h.GetKeyPosition(1, 3);
	EXPECT_EQ(p.x + p.y + p.z, 0.0f);
	CQuatfp32 q = h.GetKeyRotation(1, 0);
	EXPECT_EQ(q.w, 1.0f);
	EXPECT_EQ(q.x * q.x + q.y * q.y + q.z * q.z, 0.0f);
	EXPECT_FLOAT_EQ(h.GetKeyDelta(1, 0), 0.0f);
	M.k[0][1] = 7.0f;
	EXPECT_FALSE(h.GetMatrix(1, 0.0f, false, CWO_PosHistory::INTERPOLATE_SPLINE, M));
	EXPECT_EQ(M.k[0][1], 7.0f);

	EXPECT_THROW(h.GetNumKeyframes(2), CCException);
	EXPECT_THROW(h.GetMatrix(-1, 0.0f, false, 0, M), CCException);
}

// Key times are found by a walk in key order: halving the range of times that never
// fall must give the walk's answers, and times that do fall still get the walk's.
TEST(PosHistory, FindKeyFollowsTheKeyOrder)
{
	struct CCase
	{
		std::vector<fp32> m_lTimes;
		fp32 m_Time;
		int m_Key;
	};
	const CCase lCases[] = {
		{{0, 1, 1, 2, 3}, 1.0f, 2},    // equal times: the last of them
		{{0, 1, 1, 2, 3}, 0.9985f, 0}, // just beyond the tolerance before 1
		{{0, 1, 1, 2, 3}, 3.0f, 4},
		{{0, 1, 1, 2, 3}, 3.0015f, 5},
		{{0, 2, 1, 3}, 1.5f, 0},       // falling times: the first key beyond wins
		{{0, 2, 1, 3}, 2.5f, 2},
		{{0, 2, 1, 3}, 9.0f, 4},
	};
	for (const CCase& c : lCases)
		for (int Format : {1000, 1001})
		{
			std::vector<CKey> Keys;
			for (fp32 t : c.m_lTimes)
				Keys.push_back(Key(t, 0, 0, 0));
			const CBytes b = Block({Keys}, Format);
			CWO_PosHistory h;
			Load(h, b);
			EXPECT_EQ(h.FindKey(0, c.m_Time), c.m_Key) << "format " << Format << " time " << c.m_Time;
		}
}

// Another key format leaves the history as it was, even with a different base.
TEST(PosHistory, UnknownFormatChangesNothing)
{
	CWO_PosHistory h;
	const CBytes Block6 = Block({{Key(0, 1, 2, 3)}});
	Load(h, Block6);
	CMat4Dfp32 Base = Placement(RotZ(45), CVec3Dfp32(9, 9, 9));
	for (int Format : {999, 1002, 0})
		for (bool bTag : {false, true})
		{
			const CBytes Block7 = Block({{Key(0, 1, 2, 3)}}, Format, bTag);
			Load(h, Block7, Base);
			EXPECT_EQ(h.GetNumSequences(), 1) << Format;
			EXPECT_FALSE(h.m_bBaseTransform);
			ExpectMatrixNear(h.m_BaseMatrix, Identity(), 0.0f, "base");
		}
	// A block that is no more than its type word of another format is passed over too.
	CBytes Bare;
	U32(Bare, 999);
	Load(h, Bare, Base);
	EXPECT_EQ(h.GetNumSequences(), 1);
}

// Counts and key runs that do not fit the block are refused whole: the sequences, the
// base matrix and its flag stay as they were.
TEST(PosHistory, CorruptBlocksLoadNothing)
{
	const CBytes Valid = Block({{Key(0, 0, 0, 0), Key(1, 1, 1, 1), Key(2, 2, 2, 2)}, {Key(0, 5, 5, 5)}}, 1001, true, true);
	std::vector<CBytes> lBad;
	for (size_t n = 0; n < Valid.size(); n++)
		lBad.emplace_back(Valid.begin(), Valid.begin() + n);
	auto Words = [](std::initializer_list<uint32> _l) {
		CBytes b;
		for (uint32 w : _l)
			U32(b, w);
		return b;
	};
	lBad.push_back(Words({1000, 1, 0xFFFFFFFF}));          // a negative key count
	lBad.push_back(Words({1000, 1, 0x7FFFFFFF, 0, 0}));    // a key run far past the end
	lBad.push_back(Words({1001, 0x7FFFFFFF, 0, 0, 0}));    // more sequences than words
	lBad.push_back(Words({0x103E8, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0})); // key bytes missing
	lBad.push_back(Words({0x50415448}));                    // the tag alone

	const CMat4Dfp32 Base = Placement(RotZ(45), CVec3Dfp32(9, 9, 9));
	for (const CBytes& b : lBad)
	{
		CWO_PosHistory h;
		const CBytes Block8 = Block({{Key(0, 1, 2, 3)}});
		Load(h, Block8);
		EXPECT_EQ(MessageOf([&] { h.LoadPath(b.data(), int(b.size()), Base); }), "Corrupt engine-path data") << b.size() << " bytes";
		EXPECT_EQ(h.GetNumSequences(), 1);
		EXPECT_FALSE(h.m_bBaseTransform);
		ExpectMatrixNear(h.m_BaseMatrix, Identity(), 0.0f, "base");
	}
	// A null block of no bytes is refused the same way; the whole block loads.
	CWO_PosHistory h;
	EXPECT_EQ(MessageOf([&] { h.LoadPath(nullptr, 0, Identity()); }), "Corrupt engine-path data");
	Load(h, Valid);
	EXPECT_EQ(h.GetNumSequences(), 2);
	// Zero or fewer sequences load none.
	const CBytes Block9 = Words({1000, 0xFFFFFFFF});
	Load(h, Block9);
	const CBytes Block10 = Words({1000, 0});
	Load(h, Block10);
	EXPECT_EQ(h.GetNumSequences(), 2);
}

// Every answer of Eval (each interpolation, both key formats, with and without loop) and
// of the cache over random paths, folded bit by bit into one FNV-1a digest. The digest
// was taken from the evaluation as it stood before its speed work: a change of any bit
// of any answer shows here, where the tolerant checks above would let it pass.
TEST(PosHistory, AnswersOnRandomPathsKeepTheirBits)
{
	std::mt19937 Rng(4711);
	std::uniform_real_distribution<fp32> Unit(-1.0f, 1.0f);
	uint64 Digest = 0xcbf29ce484222325ull;
	auto Fold = [&](const CMat4Dfp32& _M) {
		for (int r = 0; r < 4; r++)
			for (int c = 0; c < 4; c++)
			{
				uint32 Bits = std::bit_cast<uint32>(_M.k[r][c]);
				for (int i = 0; i < 4; i++, Bits >>= 8)
					Digest = (Digest ^ (Bits & 0xff)) * 0x100000001b3ull;
			}
	};
	int nAnswers = 0;
	for (int Format : {1000, 1001})
		for (int iSeq = 0; iSeq < 30; iSeq++)
		{
			const int n = 1 + int(Rng() % 12);
			const std::vector<CKey> Keys = RandomKeys(Rng, n, true);
			const CBytes b = Block({Keys}, Format);
			CWO_PosHistory h;
			Load(h, b);
			const fp32 D = h.GetDuration(0);
			for (int iTime = 0; iTime < 40; iTime++)
			{
				const fp32 Time = (D + 1.0f) * (Unit(Rng) + 1.0f) * 0.75f - 0.5f;
				for (int Interpolation : {0, 1, 2})
					for (bool bLoop : {false, true})
					{
						CMat4Dfp32 M;
						M.Unit();
						ASSERT_TRUE(h.GetMatrix(0, Time, bLoop, Interpolation, M));
						Fold(M);
						nAnswers++;
					}
			}
			h.GenerateCache(fp32(4 + Rng() % 30));
			for (int iTime = 0; iTime < 20; iTime++)
			{
				CMat4Dfp32 M;
				M.Unit();
				if (h.GetCachedMatrix(0, D * (Unit(Rng) + 1.0f) * 0.5f, M))
					Fold(M);
			}
		}
	EXPECT_EQ(nAnswers, 2 * 30 * 40 * 6);
	EXPECT_EQ(Digest, 7258095393207920253ull) << Digest;
}

// A long winding path of 24 keys on the packed time grid (22 of them packed in format
// 1001), evaluated linear and spline, with and without loop, at 64 times in and around
// it, folded into one FNV-1a digest per format as the evaluation stood before its
// speed work: the runs of packed keys that lie side by side are decoded together, and
// this pins their answers to the bit.
TEST(PosHistory, WindingPathAnswersKeepTheirBits)
{
	std::vector<CKey> Keys;
	for (int i = 0; i < 24; i++)
	{
		CQuatfp32 q;
		q.Create(CVec3Dfp32(0.3f, 0.2f, 1.0f), 0.01f * fp32(i));
		Keys.push_back(Key(0.5f * fp32(i), 100.0f * std::sin(0.3f * i), 40.0f * i, 8.0f * std::cos(0.7f * i), q));
	}
	const uint64 lExpected[2] = {5891621813247496905ull, 316751953998919369ull};
	for (int iFormat = 0; iFormat < 2; iFormat++)
	{
		const CBytes b = Block({Keys}, 1000 + iFormat);
		CWO_PosHistory h;
		Load(h, b);
		uint64 Digest = 0xcbf29ce484222325ull;
		for (int iTime = 0; iTime < 64; iTime++)
		{
			const fp32 Time = 13.0f * (fp32(iTime) + 0.37f) / 64.0f - 1.0f;
			for (int Interpolation : {0, 1})
				for (bool bLoop : {false, true})
				{
					CMat4Dfp32 M;
					M.Unit();
					ASSERT_TRUE(h.GetMatrix(0, Time, bLoop, Interpolation, M));
					for (int r = 0; r < 4; r++)
						for (int c = 0; c < 4; c++)
						{
							uint32 Bits = std::bit_cast<uint32>(M.k[r][c]);
							for (int i = 0; i < 4; i++, Bits >>= 8)
								Digest = (Digest ^ (Bits & 0xff)) * 0x100000001b3ull;
						}
				}
		}
		EXPECT_EQ(Digest, lExpected[iFormat]) << iFormat << ": " << Digest;
	}
}

// Packed keys are decoded once per thread and their values taken again while the
// key's bytes stay the same. On a thread that has decoded nothing yet, with a middle key
// of 16 zero bytes, and again after the block's bytes change in place, linear and spline
// answers are those of plain keys holding the decoded values, to the bit.
TEST(PosHistory, PackedKeyAnswersFollowTheKeysBytes)
{
	const std::vector<CKey> Keys = {Key(0, 1, 2, 3), Key(0.5f, 9, 9, 9), Key(1, 40, 5, -6, RotZ(30)), Key(2, 80, 10, 0, RotZ(60))};
	CBytes Packed = Block({Keys}, 1001);
	// Type, sequence count and key count, the first and last keys, then key 1 and 2.
	const size_t Key1 = 12 + 64, Key2 = Key1 + 16;
	std::fill(Packed.begin() + Key1, Packed.begin() + Key1 + 16, uint8(0));
	auto PlainBlock = [&] {
		std::vector<CKey> Decoded = Keys;
		for (int i = 1; i <= 2; i++)
		{
			const uint8* p = &Packed[Key1 + 16 * size_t(i - 1)];
			Decoded[size_t(i)] = CKey{UnpackTime(p), UnpackPosition(p), UnpackRotation(p)};
		}
		return Block({Decoded}, 1000);
	};
	auto Answers = [](const CBytes& _b) {
		CWO_PosHistory h;
		Load(h, _b);
		std::vector<CMat4Dfp32> l;
		for (fp32 t : {0.0f, 0.25f, 0.5f, 0.75f, 1.25f, 1.75f})
			for (int Interpolation : {0, 1})
			{
				CMat4Dfp32 M;
				M.Unit();
				EXPECT_TRUE(h.GetMatrix(0, t, false, Interpolation, M));
				l.push_back(M);
			}
		return l;
	};
	auto ExpectSame = [](const std::vector<CMat4Dfp32>& _a, const std::vector<CMat4Dfp32>& _b, const char* _pWhat) {
		ASSERT_EQ(_a.size(), _b.size());
		for (size_t i = 0; i < _a.size(); i++)
			EXPECT_EQ(std::memcmp(&_a[i], &_b[i], sizeof(CMat4Dfp32)), 0) << _pWhat << ", answer " << i;
	};
	EXPECT_EQ(UnpackRotation(&Packed[Key1]).w, 0.0f);
	std::vector<CMat4Dfp32> lFresh, lChanged;
	const CBytes Plain = PlainBlock();
	std::thread Worker([&] {
		lFresh = Answers(Packed);
		PackKey(1.0f, CVec3Dfp32(-7, 3, 9), RotZ(-45), &Packed[Key2]);
		lChanged = Answers(Packed);
	});
	Worker.join();
	ExpectSame(lFresh, Answers(Plain), "fresh thread");
	ExpectSame(lChanged, Answers(PlainBlock()), "changed bytes");
	// The changed key really answers differently.
	EXPECT_NE(std::memcmp(&lFresh[6], &lChanged[6], sizeof(CMat4Dfp32)), 0);
}
