// Keyframed position history: keyframe sequences of positions and rotations read in
// place from a path block, evaluated to placement matrices by linear, spline or step
// interpolation, with an optional base transform and an optional per-sequence cache of
// evenly spaced matrices. Movers that follow recorded paths use it.
//
// Path block (32-bit little-endian words): an optional tag ENGINEPATH_TAG, the type
// word (bits 0-15 the key format, 1000 plain or 1001 packed; bit 16 a per-key byte
// array follows the keys of each sequence), the number of sequences, then per sequence
// the signed key count n, the keys and, with bit 16, n bytes padded to whole words.
// Format 1000 stores n plain keys; format 1001 stores the first key and then the last
// key as plain keys and the n - 2 middle keys in order as packed keys.
//
// Plain key (32 bytes): time (seconds), position x y z, quaternion x y z w (floats).
// Packed key (16 bytes): time in steps of 0.05 s as a big-endian uint16; an 80-bit
// stream of x and y (top 27 bits of their float patterns) and z (top 26 bits); a
// 32-bit stream of (qx + 1) x 1024, (qy + 1) x 1024 in 11 bits and (qz + 1) x 512 in
// 10 bits, w rebuilt as sqrt(1 - min(1, qx² + qy² + qz²)). Streams fill from bit 0 of
// their first byte, each value's low bit first.
//
// The content compiler's path optimiser writes the same format with the coders below.
#ifndef WOBJ_POSHISTORY_H
#define WOBJ_POSHISTORY_H

#include "MDA_Vector.h"
#include "MMath.h"
#include "MRTC_ByteOrder.h"
#include "Mrtc.h"

#include <bit>
#include <cmath>

enum
{
	ENGINEPATH_TAG = 0x50415448,        // the bytes "HTAP"
	ENGINEPATH_VERSION_UNPACKED = 1000,
	ENGINEPATH_VERSION_PACKED = 1001,
	ENGINEPATH_FORMAT_KEYFLAGS = 0x10000, // type-word bit: per-key bytes follow each sequence
	ENGINEPATH_FULLKEY_SIZE = 32,
	ENGINEPATH_PACKEDKEY_SIZE = 16,
	ENGINEPATH_MAX_TICKS = 65535,       // largest packed time, 3276.75 s
};

// ---------------------------------------------------------------------------------
// Key coding
// ---------------------------------------------------------------------------------

// Writes the low _nBits (1 to 32) of _Value into _pBuffer from bit position _BitPos
// (bit 0 = least significant bit of byte 0), low bit first, and advances _BitPos.
// The buffer must hold the bits; bits outside the written range are kept.
void WriteBits(uint8* _pBuffer, uint32 _Value, int _nBits, int& _BitPos);
// Reads _nBits (1 to 32) from bit position _BitPos as WriteBits stores them and
// advances _BitPos. The buffer must hold the bits.
uint32 ReadBits(const uint8* _pBuffer, int _nBits, int& _BitPos);

// True when a time packs into the 16-bit tick count (0 to 65535 ticks after rounding).
bool EnginePath_TimeFitsPacked(fp32 _Time);

// Packs one key into the 16 bytes at _pDest. The time should fit (see
// EnginePath_TimeFitsPacked; a time outside is clamped to the tick range). The
// quaternion is negated first when its w is negative; each rotation field is clamped
// to its bit range, so a component of exactly 1 stores the largest field rather than
// wrapping to -1.
void PackKey(fp32 _Time, const CVec3Dfp32& _Pos, const CQuatfp32& _Rot, uint8* _pDest);
// Decoders of a packed key (16 bytes at _pKey).
inline fp32 UnpackTime(const uint8* _pKey)
{
	uint32 Ticks = (uint32(_pKey[0]) << 8) | _pKey[1];
	return fp32(Ticks) * 0.05f;
}

// The streams are read whole (they are decoded on every key access, so the decoders
// are inline), with the field layout of ReadBits.
inline CVec3Dfp32 UnpackPosition(const uint8* _pKey)
{
	const uint64 Lo = MRTC_LoadLE64(_pKey + 2);
	const uint64 Hi = MRTC_LoadLE16(_pKey + 10);
	uint32 x = uint32(Lo & 0x7ffffff) << 5;
	uint32 y = uint32((Lo >> 27) & 0x7ffffff) << 5;
	uint32 z = uint32(((Lo >> 54) | (Hi << 10)) & 0x3ffffff) << 6;
	return CVec3Dfp32(std::bit_cast<fp32>(x), std::bit_cast<fp32>(y), std::bit_cast<fp32>(z));
}

// The value and the square of every rotation field: (field / 1024 - 1) for the 11-bit
// fields, (field / 512 - 1) for the 10-bit one, each worked out in single precision as
// the decoder would, so a lookup gives the same bits.
struct CEnginePathRotationTable
{
	fp32 m_lValue11[2048], m_lSquare11[2048], m_lValue10[1024], m_lSquare10[1024];
	constexpr CEnginePathRotationTable() : m_lValue11(), m_lSquare11(), m_lValue10(), m_lSquare10()
	{
		for (int i = 0; i < 2048; i++)
		{
			m_lValue11[i] = fp32(i) / 1024.0f - 1.0f;
			m_lSquare11[i] = m_lValue11[i] * m_lValue11[i];
		}
		for (int i = 0; i < 1024; i++)
		{
			m_lValue10[i] = fp32(i) / 512.0f - 1.0f;
			m_lSquare10[i] = m_lValue10[i] * m_lValue10[i];
		}
	}
};
inline constexpr CEnginePathRotationTable g_EnginePathRotation;

// qx, qy, qz from their fields; qw = sqrt(1 - s) with s = qx² + qy² + qz² taken as 1
// when it is not below 1.
inline CQuatfp32 UnpackRotation(const uint8* _pKey)
{
	const uint32 v = MRTC_LoadLE32(_pKey + 12);
	const uint32 ix = v & 0x7ff, iy = (v >> 11) & 0x7ff, iz = v >> 22;
	const CEnginePathRotationTable& T = g_EnginePathRotation;
	fp32 s = T.m_lSquare11[ix] + T.m_lSquare11[iy] + T.m_lSquare10[iz];
	s = s < 1.0f ? s : 1.0f;
	return CQuatfp32(T.m_lValue11[ix], T.m_lValue11[iy], T.m_lValue10[iz], std::sqrt(1.0f - s));
}

// ---------------------------------------------------------------------------------
// CWO_PosHistory
// ---------------------------------------------------------------------------------
class CWO_PosHistory : public CReferenceCount
{
public:
	// Interpolations of Eval and GetMatrix.
	enum
	{
		INTERPOLATE_LINEAR = 0,
		INTERPOLATE_SPLINE = 1,
		INTERPOLATE_STEP = 2,
	};

	// One keyframe sequence inside a path block (not owned): m_pData points at its key
	// count word, m_Type is the block's type word. The key accessors take a key index
	// 0 to n - 1 unchecked; a sequence made by LoadPath holds all the bytes they read.
	class CSequence
	{
	public:
		const uint8* m_pData;
		uint32 m_Type;
		// Set by LoadPath when the key times never fall: FindKey then halves its range
		// instead of walking the keys (the same answer either way).
		bool m_bSorted;

		CSequence() : m_pData(nullptr), m_Type(0), m_bSorted(false) {}
		CSequence(const uint8* _pData, uint32 _Type) : m_pData(_pData), m_Type(_Type), m_bSorted(false) {}

		int GetType() const { return int(m_Type & 0xffff); }
		int GetNumKeyframes() const;
		fp32 GetKeyTime(int _iKey) const;
		CVec3Dfp32 GetKeyPosition(int _iKey) const;
		CQuatfp32 GetKeyRotation(int _iKey) const;
		// The rotation matrix of the key's quaternion with its position as translation.
		void GetKeyMatrix(int _iKey, CMat4Dfp32& _Mat) const;
		// The time of the last key (0 without keys).
		fp32 GetDuration() const;

		// The key whose segment holds _Time (a time not above 0 counts as 0), with a
		// tolerance of 0.001: -1 before the first key, n - 1 at the last key, n past it.
		int FindKey(fp32 _Time) const;
		// The span of the segment that starts at key _iKey: 0.1 below 0; the last key
		// reports the span of the last segment; 0 with fewer than two keys.
		fp32 GetKeyDelta(int _iKey) const;
		// Evaluates the sequence at _Time into _Mat (see INTERPOLATE_*; an interpolation
		// of another value gives the step answer), looping over the duration when _bLoop.
		// False, _Mat untouched, without keys.
		bool Eval(fp32 _Time, bool _bLoop, int _Interpolation, CMat4Dfp32& _Mat) const;

	private:
		// The bytes of key _iKey and whether they are a packed key.
		const uint8* KeyBytes(int _iKey, bool& _bPacked) const;
		// FindKey on a sequence of _nKeys keys.
		int FindKeyIn(fp32 _Time, int _nKeys) const;
		// Keys _piKey[0 ... N - 1] of _nKeys decoded whole, as vectors, for the
		// interpolations.
		struct CKeyVec;
		template <int N>
		void GetKeyVecs(const int* _piKey, int _nKeys, CKeyVec* _pKeys) const;
		// The time of key _iKey of _nKeys.
		fp32 KeyTimeIn(int _iKey, int _nKeys) const;
	};

	CMat4Dfp32 m_BaseMatrix;
	uint8 m_bBaseTransform;
	TList_Vector<CSequence> m_lSequences;
	TList_Vector<TList_Vector<CMat4Dfp32>> m_lCache;

	CWO_PosHistory();

	// Appends the sequences of the path block _pData of _Size bytes, which must outlive
	// the history. A block of another key format is ignored. The base matrix is kept,
	// and sets the base transform when it differs from the identity by more than 0.001
	// in an element. The whole block is checked first: a count or key run past _Size
	// throws "Corrupt engine-path data" and loads nothing.
	void LoadPath(const void* _pData, int _Size, const CMat4Dfp32& _BaseMatrix);

	bool IsValid() const { return m_lSequences.Len() > 0; }
	int GetNumSequences() const { return m_lSequences.Len(); }
	// Sequence accessors: an index outside the list throws the list's range error.
	const CSequence& GetSequence(int _iSeq) const { return m_lSequences[_iSeq]; }
	int GetNumKeyframes(int _iSeq) const { return m_lSequences[_iSeq].GetNumKeyframes(); }
	fp32 GetDuration(int _iSeq) const { return m_lSequences[_iSeq].GetDuration(); }
	// Key accessors clamp the key index to 0 ... n - 1; a sequence without keys gives
	// time 0, the zero vector and the identity rotation.
	fp32 GetKeyTime(int _iSeq, int _iKey) const;
	CVec3Dfp32 GetKeyPosition(int _iSeq, int _iKey) const;
	CQuatfp32 GetKeyRotation(int _iSeq, int _iKey) const;
	int FindKey(int _iSeq, fp32 _Time) const { return m_lSequences[_iSeq].FindKey(_Time); }
	fp32 GetKeyDelta(int _iSeq, int _iKey) const { return m_lSequences[_iSeq].GetKeyDelta(_iKey); }
	// True when keys _iKey and _iKey + 1 lie within _Tolerance of each other in every
	// position component; false for a key index below 0 or above n - 2.
	bool IsStill(int _iSeq, int _iKey, fp32 _Tolerance) const;
	bool IsStillAt(int _iSeq, fp32 _Time, fp32 _Tolerance) const { return IsStill(_iSeq, FindKey(_iSeq, _Time), _Tolerance); }

	// Evaluates sequence _iSeq (range-checked) and, on success, applies the base
	// transform after it when it is set.
	bool GetMatrix(int _iSeq, fp32 _Time, bool _bLoop, int _Interpolation, CMat4Dfp32& _Mat) const;

	// Builds, once, per sequence with keys trunc(_nFrames) matrices sampled by spline
	// evaluation at i / _nFrames of its duration (no loop, no base transform).
	void GenerateCache(fp32 _nFrames);
	// Blends the two cached samples around _Time of sequence _iSeq. False, _Mat
	// untouched, for a sequence without a cache or a time outside 0 ... duration.
	bool GetCachedMatrix(int _iSeq, fp32 _Time, CMat4Dfp32& _Mat) const;
};

#endif
