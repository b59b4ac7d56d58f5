// Keyframed position history: key coding, loading path blocks, evaluation and the
// matrix cache.
#include "WObj_PosHistory.h"

#include "MRTC_ByteOrder.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#ifdef __SSE__
#include <immintrin.h>
#endif

namespace
{
// The time as 20 ticks a second, rounded to nearest with ties to even (the default
// floating-point rounding of rint).
fp32 TicksOf(fp32 _Time) { return std::rint(_Time * 20.0f); }

// (component + 1) x scale rounded to nearest (ties to even), clamped to the field's
// range [0, _Max]; a component that is not a number stores the field of 0.
uint32 RotationField(fp32 _Component, fp32 _Scale, uint32 _Max)
{
	fp32 v = std::rint((_Component + 1.0f) * _Scale);
	if (std::isnan(v))
		return uint32(_Scale);
	if (v <= 0.0f)
		return 0;
	if (v >= fp32(_Max))
		return _Max;
	return uint32(v);
}

fp32 LoadFloat(const uint8* _p) { return std::bit_cast<fp32>(MRTC_LoadLE32(_p)); }

// Four little-endian floats at _p as one vector.
inline MMath_Vec4 LoadVec4(const uint8* _p)
{
	MMath_Vec4 v;
	if constexpr (std::endian::native == std::endian::little)
		memcpy(&v, _p, 16);
	else
		v = MMath_Vec4{LoadFloat(_p), LoadFloat(_p + 4), LoadFloat(_p + 8), LoadFloat(_p + 12)};
	return v;
}

// a . b in the order of CQuatfp32::DotProd (x, y, z, then w), so the same bits.
inline fp32 Dot4(MMath_Vec4 _a, MMath_Vec4 _b)
{
	const MMath_Vec4 p = _a * _b;
	return p[0] + p[1] + p[2] + p[3];
}

// CQuatfp32::Normalize on a vector: divided by its length unless that is 0.
inline MMath_Vec4 Normalized(MMath_Vec4 _q)
{
	const fp32 Len = M_Sqrt(Dot4(_q, _q));
	if (Len == 0.0f)
		return _q;
	const fp32 Inv = 1.0f / Len;
	return _q * Inv;
}

typedef uint32 CRotationWords __attribute__((vector_size(16)));
typedef int32 CRotationFields __attribute__((vector_size(16)));

// UnpackRotation of four packed keys at once, from their rotation words: element k of
// each result is component x, y, z or w of key k. The same single-precision operations
// as the decoder's tables and square root (a field's value i / 1024 - 1 or i / 512 - 1,
// scaling by a power of two being exact either way), so the same bits.
inline void UnpackRotations(CRotationWords _Words, MMath_Vec4& _x, MMath_Vec4& _y, MMath_Vec4& _z, MMath_Vec4& _w)
{
	const MMath_Vec4 fx = __builtin_convertvector(CRotationFields(_Words & 0x7ff), MMath_Vec4);
	const MMath_Vec4 fy = __builtin_convertvector(CRotationFields((_Words >> 11) & 0x7ff), MMath_Vec4);
	const MMath_Vec4 fz = __builtin_convertvector(CRotationFields(_Words >> 22), MMath_Vec4);
	_x = fx * (1.0f / 1024.0f) - 1.0f;
	_y = fy * (1.0f / 1024.0f) - 1.0f;
	_z = fz * (1.0f / 512.0f) - 1.0f;
	MMath_Vec4 s = _x * _x + _y * _y + _z * _z;
	s = s < 1.0f ? s : 1.0f;
	const MMath_Vec4 r = 1.0f - s;
#ifdef __SSE__
	_w = MMath_Vec4(_mm_sqrt_ps(__m128(r)));
#else
	for (int k = 0; k < 4; k++)
		_w[k] = std::sqrt(r[k]);
#endif
}

#ifndef __SSE2__
// UnpackPosition as a vector (x, y, z, 0): each field read from the 32 bits that hold
// it (x from byte 0 of the stream, y from its bit 27 = byte 3 bit 3, z from its bit 54 =
// byte 6 bit 6), the float's low bits zero, so the same bits.
inline MMath_Vec4 UnpackPositionVec(const uint8* _pKey)
{
	const CRotationWords v = {MRTC_LoadLE32(_pKey + 2) << 5, (MRTC_LoadLE32(_pKey + 5) << 2) & 0xffffffe0u,
		MRTC_LoadLE32(_pKey + 8) & 0xffffffc0u, 0};
	return MMath_Vec4(v);
}
#endif

// Rows x, y, z, w (element k of key k) turned into one quaternion vector per key.
template <int N>
inline void TransposeRotations(MMath_Vec4 _x, MMath_Vec4 _y, MMath_Vec4 _z, MMath_Vec4 _w, MMath_Vec4* _pOut)
{
#ifdef __SSE__
	const __m128 xy01 = _mm_unpacklo_ps(__m128(_x), __m128(_y)), zw01 = _mm_unpacklo_ps(__m128(_z), __m128(_w));
	_pOut[0] = MMath_Vec4(_mm_movelh_ps(xy01, zw01));
	if constexpr (N >= 2)
		_pOut[1] = MMath_Vec4(_mm_movehl_ps(zw01, xy01));
	if constexpr (N >= 3)
	{
		const __m128 xy23 = _mm_unpackhi_ps(__m128(_x), __m128(_y)), zw23 = _mm_unpackhi_ps(__m128(_z), __m128(_w));
		_pOut[2] = MMath_Vec4(_mm_movelh_ps(xy23, zw23));
		if constexpr (N >= 4)
			_pOut[3] = MMath_Vec4(_mm_movehl_ps(zw23, xy23));
	}
#else
	for (int i = 0; i < N; i++)
		_pOut[i] = MMath_Vec4{_x[i], _y[i], _z[i], _w[i]};
#endif
}

// A key's placement: the rotation of its quaternion, its position as translation.
void MakeKeyMatrix(const CQuatfp32& _Rot, const CVec3Dfp32& _Pos, CMat4Dfp32& _Mat)
{
	_Rot.CreateMatrix3x3(_Mat);
	_Mat.k[0][3] = 0.0f;
	_Mat.k[1][3] = 0.0f;
	_Mat.k[2][3] = 0.0f;
	_Mat.k[3][0] = _Pos.x;
	_Mat.k[3][1] = _Pos.y;
	_Mat.k[3][2] = _Pos.z;
	_Mat.k[3][3] = 1.0f;
}

// The first index in [_Begin, _End) at which _Beyond holds, or _End, for a _Beyond
// that once true stays true: by halving, each step choosing its half without a branch.
template <class F>
inline int FirstOf(int _Begin, int _End, F _Beyond)
{
	int Lo = _Begin, Len = _End - _Begin;
	while (Len > 0)
	{
		const int Half = Len >> 1;
		const bool bBefore = !_Beyond(Lo + Half);
		Lo = bBefore ? Lo + Half + 1 : Lo;
		Len = bBefore ? Len - Half - 1 : Half;
	}
	return Lo;
}

// Bytes a sequence of _nKeys keys takes after its count word.
int64 SequenceKeyBytes(int _Format, bool _bKeyBytes, int64 _nKeys)
{
	int64 n = 0;
	if (_Format == ENGINEPATH_VERSION_UNPACKED)
		n = _nKeys * ENGINEPATH_FULLKEY_SIZE;
	else
	{
		if (_nKeys >= 1)
			n += ENGINEPATH_FULLKEY_SIZE;
		if (_nKeys >= 2)
			n += ENGINEPATH_FULLKEY_SIZE;
		if (_nKeys >= 3)
			n += (_nKeys - 2) * ENGINEPATH_PACKEDKEY_SIZE;
	}
	if (_bKeyBytes)
		n += ((_nKeys + 3) / 4) * 4;
	return n;
}
} // namespace

// ---------------------------------------------------------------------------------
// Bit streams and key coding
// ---------------------------------------------------------------------------------
void WriteBits(uint8* _pBuffer, uint32 _Value, int _nBits, int& _BitPos)
{
	for (int i = 0; i < _nBits; i++, _BitPos++)
	{
		uint8 Mask = uint8(1 << (_BitPos & 7));
		if ((_Value >> i) & 1)
			_pBuffer[_BitPos >> 3] |= Mask;
		else
			_pBuffer[_BitPos >> 3] &= uint8(~Mask);
	}
}

uint32 ReadBits(const uint8* _pBuffer, int _nBits, int& _BitPos)
{
	uint32 Value = 0;
	for (int i = 0; i < _nBits; i++, _BitPos++)
		if ((_pBuffer[_BitPos >> 3] >> (_BitPos & 7)) & 1)
			Value |= uint32(1) << i;
	return Value;
}

bool EnginePath_TimeFitsPacked(fp32 _Time)
{
	fp32 Ticks = TicksOf(_Time);
	return Ticks >= 0.0f && Ticks <= fp32(ENGINEPATH_MAX_TICKS); // false for NaN
}

void PackKey(fp32 _Time, const CVec3Dfp32& _Pos, const CQuatfp32& _Rot, uint8* _pDest)
{
	memset(_pDest, 0, ENGINEPATH_PACKEDKEY_SIZE);

	fp32 Ticks = TicksOf(_Time);
	uint32 iTicks = 0;
	if (Ticks >= fp32(ENGINEPATH_MAX_TICKS))
		iTicks = ENGINEPATH_MAX_TICKS;
	else if (Ticks > 0.0f)
		iTicks = uint32(Ticks);
	_pDest[0] = uint8(iTicks >> 8);
	_pDest[1] = uint8(iTicks);

	int Bit = 0;
	WriteBits(_pDest + 2, std::bit_cast<uint32>(_Pos.x) >> 5, 27, Bit);
	WriteBits(_pDest + 2, std::bit_cast<uint32>(_Pos.y) >> 5, 27, Bit);
	WriteBits(_pDest + 2, std::bit_cast<uint32>(_Pos.z) >> 6, 26, Bit);

	CQuatfp32 Q = _Rot;
	if (Q.w < 0.0f)
		Q = CQuatfp32(-Q.x, -Q.y, -Q.z, -Q.w);
	Bit = 0;
	WriteBits(_pDest + 12, RotationField(Q.x, 1024.0f, 2047), 11, Bit);
	WriteBits(_pDest + 12, RotationField(Q.y, 1024.0f, 2047), 11, Bit);
	WriteBits(_pDest + 12, RotationField(Q.z, 512.0f, 1023), 10, Bit);
}

// ---------------------------------------------------------------------------------
// CWO_PosHistory::CSequence
// ---------------------------------------------------------------------------------
int CWO_PosHistory::CSequence::GetNumKeyframes() const { return int32(MRTC_LoadLE32(m_pData)); }

const uint8* CWO_PosHistory::CSequence::KeyBytes(int _iKey, bool& _bPacked) const
{
	const uint8* pKeys = m_pData + 4;
	_bPacked = false;
	if (GetType() == ENGINEPATH_VERSION_UNPACKED || _iKey == 0)
		return pKeys + size_t(_iKey) * ENGINEPATH_FULLKEY_SIZE;
	if (_iKey == GetNumKeyframes() - 1)
		return pKeys + ENGINEPATH_FULLKEY_SIZE;
	_bPacked = true;
	return pKeys + 2 * ENGINEPATH_FULLKEY_SIZE + size_t(_iKey - 1) * ENGINEPATH_PACKEDKEY_SIZE;
}

fp32 CWO_PosHistory::CSequence::GetKeyTime(int _iKey) const
{
	bool bPacked;
	const uint8* p = KeyBytes(_iKey, bPacked);
	return bPacked ? UnpackTime(p) : LoadFloat(p);
}

CVec3Dfp32 CWO_PosHistory::CSequence::GetKeyPosition(int _iKey) const
{
	bool bPacked;
	const uint8* p = KeyBytes(_iKey, bPacked);
	if (bPacked)
		return UnpackPosition(p);
	return CVec3Dfp32(LoadFloat(p + 4), LoadFloat(p + 8), LoadFloat(p + 12));
}

CQuatfp32 CWO_PosHistory::CSequence::GetKeyRotation(int _iKey) const
{
	bool bPacked;
	const uint8* p = KeyBytes(_iKey, bPacked);
	if (bPacked)
		return UnpackRotation(p);
	return CQuatfp32(LoadFloat(p + 16), LoadFloat(p + 20), LoadFloat(p + 24), LoadFloat(p + 28));
}

void CWO_PosHistory::CSequence::GetKeyMatrix(int _iKey, CMat4Dfp32& _Mat) const
{
	MakeKeyMatrix(GetKeyRotation(_iKey), GetKeyPosition(_iKey), _Mat);
}

// A key as vectors: the position (x, y, z, 0) and the quaternion (x, y, z, w), as the
// key accessors decode them, kept as vectors from decoding to the interpolation.
struct CWO_PosHistory::CSequence::CKeyVec
{
	fp32 m_Time;
	MMath_Vec4 m_Pos, m_Rot;
};

namespace
{
// N packed keys (16 bytes each at _lpKey[i]) decoded as the accessors decode them: the
// keys loaded whole, each position cut from its key, the times and the rotations of
// all the keys side by side (the same single-precision operations, so the same bits).
// With SSE2 the keys come already loaded, 16 bytes each in lK[0 ... N - 1] (the
// others zero).
#ifdef __SSE2__
template <int N, class CKeyVec>
inline void UnpackKeyVecs(const __m128i* lK, CKeyVec* _pKeys)
{
	static_assert(std::endian::native == std::endian::little);
	// Position fields: x in bytes 2-5 from bit 0, y in bytes 5-8 from bit 3, z in bytes
	// 8-11 from bit 6, each the top bits of its float.
	const __m128i PosMask = _mm_set_epi32(0, int(0xffffffc0u), int(0xffffffe0u), -1);
	for (int i = 0; i < N; i++)
	{
		const __m128i x = _mm_slli_epi32(_mm_srli_si128(lK[i], 2), 5);
		const __m128i y = _mm_slli_epi32(_mm_srli_si128(lK[i], 5), 2);
		const __m128i z = _mm_unpackhi_epi32(lK[i], _mm_setzero_si128());
		_pKeys[i].m_Pos = MMath_Vec4(_mm_castsi128_ps(_mm_and_si128(_mm_unpacklo_epi64(_mm_unpacklo_epi32(x, y), z), PosMask)));
	}
	// Bytes 0-3 and 12-15 of every key side by side: the big-endian tick counts and the
	// rotation words.
	const __m128i First = _mm_unpacklo_epi64(_mm_unpacklo_epi32(lK[0], lK[1]), _mm_unpacklo_epi32(lK[2], lK[3]));
	const __m128i Words = _mm_unpackhi_epi64(_mm_unpackhi_epi32(lK[0], lK[1]), _mm_unpackhi_epi32(lK[2], lK[3]));
	const __m128i Byte = _mm_set1_epi32(0xff);
	const __m128i Ticks =
		_mm_or_si128(_mm_slli_epi32(_mm_and_si128(First, Byte), 8), _mm_and_si128(_mm_srli_epi32(First, 8), Byte));
	const MMath_Vec4 Times = MMath_Vec4(_mm_cvtepi32_ps(Ticks)) * 0.05f;
	for (int i = 0; i < N; i++)
		_pKeys[i].m_Time = Times[i];
	MMath_Vec4 x, y, z, w, lRot[N];
	UnpackRotations(CRotationWords(Words), x, y, z, w);
	TransposeRotations<N>(x, y, z, w, lRot);
	for (int i = 0; i < N; i++)
		_pKeys[i].m_Rot = lRot[i];
}
#else
template <int N, class CKeyVec>
inline void UnpackKeyVecs(const uint8* const* _lpKey, CKeyVec* _pKeys)
{
	CRotationWords Words = {0, 0, 0, 0};
	for (int i = 0; i < N; i++)
	{
		_pKeys[i].m_Time = UnpackTime(_lpKey[i]);
		_pKeys[i].m_Pos = UnpackPositionVec(_lpKey[i]);
		Words[i] = MRTC_LoadLE32(_lpKey[i] + 12);
	}
	MMath_Vec4 x, y, z, w, lRot[N];
	UnpackRotations(Words, x, y, z, w);
	TransposeRotations<N>(x, y, z, w, lRot);
	for (int i = 0; i < N; i++)
		_pKeys[i].m_Rot = lRot[i];
}
#endif

#ifdef __SSE2__
// The packed keys a thread decoded lately, by their bytes. Decoding is a function of
// the 16 bytes alone, so a key whose bytes equal those of its entry takes the entry's
// values (the same bits) without decoding again; a path evaluated frame after frame asks
// for the same few keys over and over. The entry is chosen by the key's address, so the
// keys of a run (16 bytes apart) fill different entries; the address only picks the
// entry, the bytes decide. An entry not yet filled holds the key of 16 zero bytes with
// its decoded values, as the decoder gives them: time 0, position (0, 0, 0), fields 0
// giving -1 each and the sum of squares 3, taken as 1, so w = 0.
struct alignas(64) CDecodedKey
{
	__m128i m_Bytes = {0, 0};
	fp32 m_Time = 0.0f;
	MMath_Vec4 m_Pos = {0.0f, 0.0f, 0.0f, 0.0f};
	MMath_Vec4 m_Rot = {-1.0f, -1.0f, -1.0f, 0.0f};
};
enum
{
	NUMDECODEDKEYS = 32,
};
thread_local CDecodedKey t_lDecodedKeys[NUMDECODEDKEYS];

// The entry of the key at _pKey: the same as that of _pKey + 16 k shifted by k.
inline uintptr_t DecodedKeySlot(const uint8* _pKey) { return reinterpret_cast<uintptr_t>(_pKey) / ENGINEPATH_PACKEDKEY_SIZE; }
inline CDecodedKey& DecodedKeyEntry(uintptr_t _Slot) { return t_lDecodedKeys[_Slot % NUMDECODEDKEYS]; }

// The packed keys among _piKey[0 ... N - 1] (those other than the first and last of
// _nKeys; key k at _pPacked + 16 k) decoded side by side into _pKeys and entered.
template <int N, class CKeyVec>
__attribute__((noinline)) void DecodePackedKeys(const uint8* _pPacked, const int* _piKey, int _nKeys, CKeyVec* _pKeys)
{
	__m128i lK[4];
	bool lbPacked[N];
	for (int i = 0; i < 4; i++)
	{
		lK[i] = _mm_setzero_si128();
		if (i < N)
		{
			lbPacked[i] = _piKey[i] != 0 && _piKey[i] != _nKeys - 1;
			if (lbPacked[i])
				lK[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(_pPacked + size_t(_piKey[i]) * ENGINEPATH_PACKEDKEY_SIZE));
		}
	}
	CKeyVec lDecoded[N];
	UnpackKeyVecs<N>(lK, lDecoded);
	for (int i = 0; i < N; i++)
		if (lbPacked[i])
		{
			_pKeys[i] = lDecoded[i];
			CDecodedKey& Entry = DecodedKeyEntry(DecodedKeySlot(_pPacked) + uintptr_t(_piKey[i]));
			Entry.m_Bytes = lK[i];
			Entry.m_Time = lDecoded[i].m_Time;
			Entry.m_Pos = lDecoded[i].m_Pos;
			Entry.m_Rot = lDecoded[i].m_Rot;
		}
}
#endif
} // namespace

template <int N>
inline void CWO_PosHistory::CSequence::GetKeyVecs(const int* _piKey, int _nKeys, CKeyVec* _pKeys) const
{
	static_assert(N >= 1 && N <= 4);
	const uint8* pKeys = m_pData + 4;
	auto Plain = [](const uint8* _p, CKeyVec& _Key) {
		_Key.m_Time = LoadFloat(_p);
		_Key.m_Pos = LoadVec4(_p + 4);
		_Key.m_Pos[3] = 0.0f;
		_Key.m_Rot = LoadVec4(_p + 16);
	};
	if (GetType() == ENGINEPATH_VERSION_UNPACKED)
	{
		for (int i = 0; i < N; i++)
			Plain(pKeys + size_t(_piKey[i]) * ENGINEPATH_FULLKEY_SIZE, _pKeys[i]);
		return;
	}
	// Keys 1 to n - 2 are the packed run, in order.
#ifdef __SSE2__
	// Each packed key from its entry of decoded keys; when one of them is not there,
	// all are decoded side by side and entered.
	const uint8* const pPacked = pKeys + 2 * ENGINEPATH_FULLKEY_SIZE - ENGINEPATH_PACKEDKEY_SIZE;
	bool bAllPacked = true;
	for (int i = 0; i < N; i++)
		bAllPacked &= _piKey[i] != 0 && _piKey[i] != _nKeys - 1;
	if (!bAllPacked)
	{
		// A segment at an end of the sequence.
		for (int i = 0; i < N; i++)
			if (_piKey[i] == 0 || _piKey[i] == _nKeys - 1)
				Plain(pKeys + (_piKey[i] ? ENGINEPATH_FULLKEY_SIZE : 0), _pKeys[i]);
		DecodePackedKeys<N>(pPacked, _piKey, _nKeys, _pKeys);
		return;
	}
	const uintptr_t Slot = DecodedKeySlot(pPacked);
	__m128i Same = _mm_set1_epi8(-1);
	for (int i = 0; i < N; i++)
	{
		const CDecodedKey& Entry = DecodedKeyEntry(Slot + uintptr_t(_piKey[i]));
		const __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pPacked + size_t(_piKey[i]) * ENGINEPATH_PACKEDKEY_SIZE));
		Same = _mm_and_si128(Same, _mm_cmpeq_epi8(Bytes, Entry.m_Bytes));
		_pKeys[i].m_Time = Entry.m_Time;
		_pKeys[i].m_Pos = Entry.m_Pos;
		_pKeys[i].m_Rot = Entry.m_Rot;
	}
	if (_mm_movemask_epi8(Same) != 0xffff)
		DecodePackedKeys<N>(pPacked, _piKey, _nKeys, _pKeys);
#else
	CRotationWords Words = {0, 0, 0, 0};
	bool lbPacked[N];
	bool bAnyPacked = false;
	for (int i = 0; i < N; i++)
	{
		const int iKey = _piKey[i];
		CKeyVec& Key = _pKeys[i];
		const uint8* p = pKeys;
		lbPacked[i] = false;
		if (iKey == _nKeys - 1)
			p += ENGINEPATH_FULLKEY_SIZE;
		else if (iKey != 0)
		{
			p += 2 * ENGINEPATH_FULLKEY_SIZE + size_t(iKey - 1) * ENGINEPATH_PACKEDKEY_SIZE;
			Key.m_Time = UnpackTime(p);
			const CVec3Dfp32 v = UnpackPosition(p);
			Key.m_Pos = MMath_Vec4{v.x, v.y, v.z, 0.0f};
			Words[i] = MRTC_LoadLE32(p + 12);
			lbPacked[i] = bAnyPacked = true;
			continue;
		}
		Plain(p, Key);
	}
	if (!bAnyPacked)
		return;
	// The packed rotations side by side: one square root for all.
	MMath_Vec4 x, y, z, w;
	UnpackRotations(Words, x, y, z, w);
	for (int i = 0; i < N; i++)
		if (lbPacked[i])
			_pKeys[i].m_Rot = MMath_Vec4{x[i], y[i], z[i], w[i]};
#endif
}

inline fp32 CWO_PosHistory::CSequence::KeyTimeIn(int _iKey, int _nKeys) const
{
	const uint8* p = m_pData + 4;
	if (GetType() == ENGINEPATH_VERSION_UNPACKED || _iKey == 0)
		return LoadFloat(p + size_t(_iKey) * ENGINEPATH_FULLKEY_SIZE);
	if (_iKey == _nKeys - 1)
		return LoadFloat(p + ENGINEPATH_FULLKEY_SIZE);
	return UnpackTime(p + 2 * ENGINEPATH_FULLKEY_SIZE + size_t(_iKey - 1) * ENGINEPATH_PACKEDKEY_SIZE);
}

namespace
{
void MakeKeyMatrix(MMath_Vec4 _Rot, MMath_Vec4 _Pos, CMat4Dfp32& _Mat)
{
	MakeKeyMatrix(CQuatfp32(_Rot[0], _Rot[1], _Rot[2], _Rot[3]), CVec3Dfp32(_Pos[0], _Pos[1], _Pos[2]), _Mat);
}
} // namespace

fp32 CWO_PosHistory::CSequence::GetDuration() const
{
	int n = GetNumKeyframes();
	return n > 0 ? GetKeyTime(n - 1) : 0.0f;
}

inline int CWO_PosHistory::CSequence::FindKeyIn(fp32 _Time, int _nKeys) const
{
	if (!(_Time > 0.0f))
		_Time = 0.0f;
	const int n = _nKeys;
	if (n <= 0)
		return 0;
	const fp32 After = _Time + 0.001f;
	const uint8* pKeys = m_pData + 4;
	const bool bPacked = GetType() == ENGINEPATH_VERSION_PACKED;
	if (m_bSorted && !bPacked)
	{
		// Times that never fall: the first key beyond After by halving.
		const int Lo = FirstOf(0, n, [&](int _k) { return LoadFloat(pKeys + size_t(_k) * ENGINEPATH_FULLKEY_SIZE) > After; });
		if (Lo < n)
			return Lo - 1;
	}
	// Otherwise the keys in order, read straight from their runs.
	else if (!bPacked)
	{
		for (int k = 0; k < n; k++)
			if (LoadFloat(pKeys + size_t(k) * ENGINEPATH_FULLKEY_SIZE) > After)
				return k - 1;
	}
	else
	{
		// The first key, the packed middle keys in order, then the last key.
		if (LoadFloat(pKeys) > After)
			return -1;
		// The packed times lie beyond After from the least tick count whose time does
		// (the times rise with the count), so the search compares the counts
		// themselves: by halving when the times never fall, else key by key.
		// From the count m just below After x 20 (whose time is not beyond After) the
		// least such count is at most three steps up: m plus the number of m, m + 1,
		// m + 2 whose times are not beyond After (the three compared side by side).
		uint32 MinTicks = ENGINEPATH_MAX_TICKS + 1;
		if (After < fp32(ENGINEPATH_MAX_TICKS) * 0.05f)
		{
			uint32 m = uint32(After * 20.0f);
			m = m ? m - 1 : 0;
			MinTicks = m + uint32(fp32(m) * 0.05f <= After) + uint32(fp32(m + 1) * 0.05f <= After) +
				uint32(fp32(m + 2) * 0.05f <= After);
		}
		const uint8* pPacked = pKeys + 2 * ENGINEPATH_FULLKEY_SIZE;
		auto Ticks = [pPacked](int _k) {
			const uint8* p = pPacked + size_t(_k - 1) * ENGINEPATH_PACKEDKEY_SIZE;
			return (uint32(p[0]) << 8) | p[1];
		};
		if (m_bSorted)
		{
			const int Lo = FirstOf(1, n - 1, [&](int _k) { return Ticks(_k) >= MinTicks; });
			if (Lo < n - 1)
				return Lo - 1;
		}
		else
		{
			for (int k = 1; k < n - 1; k++)
				if (Ticks(k) >= MinTicks)
					return k - 1;
		}
		if (n >= 2 && LoadFloat(pKeys + ENGINEPATH_FULLKEY_SIZE) > After)
			return n - 2;
	}
	return (_Time - 0.001f < GetKeyTime(n - 1)) ? n - 1 : n;
}

int CWO_PosHistory::CSequence::FindKey(fp32 _Time) const { return FindKeyIn(_Time, GetNumKeyframes()); }

fp32 CWO_PosHistory::CSequence::GetKeyDelta(int _iKey) const
{
	if (_iKey < 0)
		return 0.1f;
	const int n = GetNumKeyframes();
	// With fewer than two keys there is no segment to measure.
	if (n < 2)
		return 0.0f;
	int i1 = std::min(_iKey, n - 2) + 1;
	int i0 = std::min(_iKey, n - 2);
	return GetKeyTime(i1) - GetKeyTime(i0);
}

bool CWO_PosHistory::CSequence::Eval(fp32 _Time, bool _bLoop, int _Interpolation, CMat4Dfp32& _Mat) const
{
	const int n = GetNumKeyframes();
	if (n < 1)
		return false;
	if (n == 1)
	{
		GetKeyMatrix(0, _Mat);
		return true;
	}

	fp32 t = _Time;
	if (_bLoop)
	{
		const fp32 D = GetKeyTime(n - 1);
		if (D != 0.0f)
			t = t - D * std::trunc(t / D);
	}

	const int j = FindKeyIn(t, n);
	if (j >= n)
	{
		GetKeyMatrix(n - 1, _Mat);
		return true;
	}
	if (j < 0)
	{
		GetKeyMatrix(0, _Mat);
		return true;
	}

	if (_Interpolation == INTERPOLATE_LINEAR)
	{
		const int i1 = (t < 0.0f) ? 0 : std::min(j + 1, n - 1);
		CKeyVec lK[2];
		const int liKey[2] = {j, i1};
		GetKeyVecs<2>(liKey, n, lK);
		const CKeyVec &k0 = lK[0], &k1 = lK[1];
		// GetKeyDelta(j), from the keys at hand where they are its keys.
		fp32 Delta;
		if (j <= n - 2)
			Delta = (i1 == j + 1 ? k1.m_Time : KeyTimeIn(j + 1, n)) - k0.m_Time;
		else
			Delta = k0.m_Time - KeyTimeIn(j - 1, n);
		const fp32 f = (t - k0.m_Time) / Delta;
		// CQuatfp32::Lerp along the shorter arc, then the positions' blend.
		const MMath_Vec4 q = Normalized(Dot4(k0.m_Rot, k1.m_Rot) >= 0.0f ? k0.m_Rot + (k1.m_Rot - k0.m_Rot) * f
																			: f * (k0.m_Rot + k1.m_Rot) - k0.m_Rot);
		MakeKeyMatrix(q, k0.m_Pos + (k1.m_Pos - k0.m_Pos) * f, _Mat);
		return true;
	}

	if (_Interpolation == INTERPOLATE_SPLINE)
	{
		int a = j - 1, b = j + 1, e = j + 2;
		if (!_bLoop)
		{
			a = std::max(a, 0);
			b = std::min(b, n - 1);
			e = std::min(e, n - 1);
		}
		else
		{
			// The last key repeats the first: indices wrap with period n - 1.
			const int Period = n - 1;
			if (a < 0)
				a += Period;
			if (b > n - 1)
				b -= Period;
			if (e > n - 1)
				e -= Period;
			if (e > n - 1)
				e -= Period;
		}
		CKeyVec lK[4];
		const int liKey[4] = {a, j, b, e};
		GetKeyVecs<4>(liKey, n, lK);
		const CKeyVec &k0 = lK[0], &k1 = lK[1], &k2 = lK[2], &k3 = lK[3];
		// GetKeyDelta of a, j and b: from the keys at hand when the four follow each
		// other (the segments a, j and b are then theirs), else read.
		auto Delta = [&](int _k) {
			const int i = std::min(_k, n - 2);
			return KeyTimeIn(i + 1, n) - KeyTimeIn(i, n);
		};
		const bool bRun = a + 1 == j && j + 1 == b && b + 1 == e;
		const fp32 da = std::max(bRun ? k1.m_Time - k0.m_Time : Delta(a), 0.0001f);
		const fp32 dj = std::max(bRun ? k2.m_Time - k1.m_Time : Delta(j), 0.0001f);
		const fp32 db = std::max(bRun ? k3.m_Time - k2.m_Time : Delta(b), 0.0001f);
		const fp32 f = (t - k1.m_Time) / dj;
		// QuaternionSpline and VectorSpline on these spans, written out on the vectors:
		// the neighbours brought onto the hemisphere of the key they follow (q3 compared
		// with q2 as corrected), the curve through each, the rotation normalised.
		const CMMath_SplineSpans Spans(f, da, dj, dj, db);
		const MMath_Vec4 q1 = k1.m_Rot;
		MMath_Vec4 q0 = k0.m_Rot, q2 = k2.m_Rot, q3 = k3.m_Rot;
		const fp32 d01 = Dot4(q0, q1), d21 = Dot4(q2, q1), d32 = Dot4(q3, q2);
		const bool bFlip2 = d21 < 0.0f;
		if (d01 < 0.0f)
			q0 = -q0;
		if (bFlip2)
			q2 = -q2;
		if ((bFlip2 ? -d32 : d32) < 0.0f)
			q3 = -q3;
		const MMath_Vec4 q = Normalized(Spans.Eval(q0, q1, q2, q3));
		MakeKeyMatrix(q, Spans.Eval(k0.m_Pos, k1.m_Pos, k2.m_Pos, k3.m_Pos), _Mat);
		return true;
	}

	GetKeyMatrix(j, _Mat);
	return true;
}

// ---------------------------------------------------------------------------------
// CWO_PosHistory
// ---------------------------------------------------------------------------------
CWO_PosHistory::CWO_PosHistory() : m_bBaseTransform(0) { m_BaseMatrix.Unit(); }

void CWO_PosHistory::LoadPath(const void* _pData, int _Size, const CMat4Dfp32& _BaseMatrix)
{
	MSCOPE(CWO_PosHistory::LoadPath, WOBJECTS);
	const char* pCorrupt = "Corrupt engine-path data";
	const uint8* pBlock = static_cast<const uint8*>(_pData);
	const int64 Size = (_pData && _Size > 0) ? _Size : 0;
	int64 Pos = 0;
	if (Size >= 4 && MRTC_LoadLE32(pBlock) == ENGINEPATH_TAG)
		Pos += 4;
	if (Size - Pos < 4)
		ThrowError_static("CWO_PosHistory::LoadPath", pCorrupt);
	const uint32 Type = MRTC_LoadLE32(pBlock + Pos);
	Pos += 4;
	const int Format = int(Type & 0xffff);
	if (Format != ENGINEPATH_VERSION_UNPACKED && Format != ENGINEPATH_VERSION_PACKED)
		return;
	const bool bKeyBytes = (Type & ENGINEPATH_FORMAT_KEYFLAGS) != 0;
	if (Size - Pos < 4)
		ThrowError_static("CWO_PosHistory::LoadPath", pCorrupt);
	const int32 nSequences = int32(MRTC_LoadLE32(pBlock + Pos));
	Pos += 4;

	// Every sequence is checked against the bytes before anything is kept.
	TList_Vector<CSequence> lNew;
	for (int32 i = 0; i < nSequences; i++)
	{
		if (Size - Pos < 4)
			ThrowError_static("CWO_PosHistory::LoadPath", pCorrupt);
		const int32 nKeys = int32(MRTC_LoadLE32(pBlock + Pos));
		if (nKeys < 0)
			ThrowError_static("CWO_PosHistory::LoadPath", pCorrupt);
		const int64 KeyBytes = SequenceKeyBytes(Format, bKeyBytes, nKeys);
		if (KeyBytes > Size - Pos - 4)
			ThrowError_static("CWO_PosHistory::LoadPath", pCorrupt);
		CSequence Seq(pBlock + Pos, Type);
		Seq.m_bSorted = true;
		for (int k = 1; k < nKeys && Seq.m_bSorted; k++)
			Seq.m_bSorted = Seq.GetKeyTime(k) >= Seq.GetKeyTime(k - 1); // false for NaN
		lNew.Add(Seq);
		Pos += 4 + KeyBytes;
	}

	m_BaseMatrix = _BaseMatrix;
	CMat4Dfp32 Identity;
	Identity.Unit();
	for (int r = 0; r < 4; r++)
		for (int c = 0; c < 4; c++)
			if (!(M_Fabs(_BaseMatrix.k[r][c] - Identity.k[r][c]) <= 0.001f))
				m_bBaseTransform = 1;
	for (int i = 0; i < lNew.Len(); i++)
		m_lSequences.Add(lNew[i]);
}

fp32 CWO_PosHistory::GetKeyTime(int _iSeq, int _iKey) const
{
	const CSequence& Seq = m_lSequences[_iSeq];
	const int n = Seq.GetNumKeyframes();
	return n > 0 ? Seq.GetKeyTime(std::clamp(_iKey, 0, n - 1)) : 0.0f;
}

CVec3Dfp32 CWO_PosHistory::GetKeyPosition(int _iSeq, int _iKey) const
{
	const CSequence& Seq = m_lSequences[_iSeq];
	const int n = Seq.GetNumKeyframes();
	return n > 0 ? Seq.GetKeyPosition(std::clamp(_iKey, 0, n - 1)) : CVec3Dfp32(0.0f, 0.0f, 0.0f);
}

CQuatfp32 CWO_PosHistory::GetKeyRotation(int _iSeq, int _iKey) const
{
	const CSequence& Seq = m_lSequences[_iSeq];
	const int n = Seq.GetNumKeyframes();
	if (n > 0)
		return Seq.GetKeyRotation(std::clamp(_iKey, 0, n - 1));
	CQuatfp32 q;
	q.Create(CVec3Dfp32(0.0f, 0.0f, 1.0f), 0.0f);
	return q;
}

bool CWO_PosHistory::IsStill(int _iSeq, int _iKey, fp32 _Tolerance) const
{
	const CSequence& Seq = m_lSequences[_iSeq];
	if (_iKey < 0 || _iKey > Seq.GetNumKeyframes() - 2)
		return false;
	const CVec3Dfp32 p0 = Seq.GetKeyPosition(_iKey);
	const CVec3Dfp32 p1 = Seq.GetKeyPosition(_iKey + 1);
	for (int c = 0; c < 3; c++)
		if (!(M_Fabs(p1.k[c] - p0.k[c]) <= _Tolerance))
			return false;
	return true;
}

bool CWO_PosHistory::GetMatrix(int _iSeq, fp32 _Time, bool _bLoop, int _Interpolation, CMat4Dfp32& _Mat) const
{
	if (!m_lSequences[_iSeq].Eval(_Time, _bLoop, _Interpolation, _Mat))
		return false;
	if (m_bBaseTransform)
		_Mat.Multiply(m_BaseMatrix, _Mat);
	return true;
}

void CWO_PosHistory::GenerateCache(fp32 _nFrames)
{
	if (m_lCache.Len() > 0)
		return;
	// The frame count is whole: a fraction is dropped (no sample is written past the
	// list), and a count below 1 gives empty lists.
	const int nFrames = (_nFrames >= 1.0f) ? int(std::min(_nFrames, 2147483520.0f)) : 0;
	m_lCache.SetLen(m_lSequences.Len());
	for (int s = 0; s < m_lSequences.Len(); s++)
	{
		const CSequence& Seq = m_lSequences[s];
		if (Seq.GetNumKeyframes() < 1)
			continue;
		TList_Vector<CMat4Dfp32>& lCache = m_lCache[s];
		lCache.SetLen(nFrames);
		const fp32 D = Seq.GetDuration();
		for (int i = 0; i < nFrames; i++)
		{
			if (!Seq.Eval((1.0f / _nFrames) * fp32(i) * D, false, INTERPOLATE_SPLINE, lCache[i]))
				lCache[i].Unit();
		}
	}
}

bool CWO_PosHistory::GetCachedMatrix(int _iSeq, fp32 _Time, CMat4Dfp32& _Mat) const
{
	if (_iSeq < 0 || _iSeq >= m_lCache.Len())
		return false;
	const TList_Vector<CMat4Dfp32>& lCache = m_lCache[_iSeq];
	if (lCache.Len() == 0)
		return false;
	const fp32 D = m_lSequences[_iSeq].GetDuration();
	if (!(_Time >= 0.0f) || _Time > D)
		return false;
	const int m = lCache.Len();
	fp32 x = _Time / (D / fp32(m));
	// A zero duration (time 0) answers the first sample; the index is truncated.
	if (!(x >= 0.0f))
		x = 0.0f;
	const int i0 = (x < fp32(m - 1)) ? int(x) : m - 1;
	const int i1 = std::min(i0 + 1, m - 1);
	const fp32 w = x - fp32(i0);

	const CMat4Dfp32& M0 = lCache[i0];
	const CMat4Dfp32& M1 = lCache[i1];
	CQuatfp32 q0, q1, q;
	q0.CreateFromMatrix(M0);
	q1.CreateFromMatrix(M1);
	q0.Lerp(q1, w, q);
	CVec3Dfp32 p0(M0.k[3][0], M0.k[3][1], M0.k[3][2]);
	CVec3Dfp32 p1(M1.k[3][0], M1.k[3][1], M1.k[3][2]);
	MakeKeyMatrix(q, p0 + (p1 - p0) * w, _Mat);
	return true;
}
