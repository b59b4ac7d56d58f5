// Small numeric services of the core library: the random generator that stands in for
// the C runtime's rand, the fast table maths of CMathAccel, the shared sine and random
// tables (MFloat), CRC-32, the name hash StringToHash, memory fills and a radix sort
// of fixed-size records.
#ifndef MMISC_H
#define MMISC_H

#include "Mrtc.h"

#include <bit>

// ---------------------------------------------------------------------------------
// Random numbers: the engine's own 15-bit generator, the same sequence as the
// original runtime's rand: state = state x 214013 + 2531011, result (state >> 16) &
// 0x7FFF. Every thread has its own state, starting at seed 1, as in the original
// multithreaded runtime; so a sequence depends only on the calls of its own thread.
// ---------------------------------------------------------------------------------
#define MRTC_RAND_MAX 32767

// Next value, 0..MRTC_RAND_MAX.
int MRTC_Rand();
// Restarts this thread's sequence at the seed.
void MRTC_SRand(uint32 _Seed);
// This thread's generator state: MRTC_SRand of it goes on with the sequence from here.
uint32 MRTC_GetRandState();

// ---------------------------------------------------------------------------------
// CMathAccel: a table square root and table reciprocals for dividing by small
// integers. The process-wide instance (GetMathAccel) is built at start-up.
// ---------------------------------------------------------------------------------
class CMathAccel : public CReferenceCount
{
public:
	enum
	{
		INVERSE_TABLE_SIZE = 1024,
		SQRT_TABLE_SIZE = 256,
	};

	// 16.16 fixed-point reciprocals: entry 0 = 0x3FFFFFFF, entry i = 65536 / i.
	int32* m_pInverseTable_Fixed16;
	// Float reciprocals: entry 0 holds the bits 0x7EFFFFFF (about 1.7e38), entry i = 1 / i.
	fp32* m_pInverseTable_fp4;
	// Top 7 mantissa bits of square roots: entry k for sqrt(1 + k / 128), entry
	// 128 + k for sqrt(2 (1 + k / 128)).
	uint16 m_lSqrtTable[SQRT_TABLE_SIZE];

	// Allocates and fills all tables; CCExceptionMemory "Out of memory." when a table
	// cannot be allocated.
	CMathAccel();
	~CMathAccel();
	// The tables are owned: an accelerator is not copied.
	CMathAccel(const CMathAccel&) = delete;
	CMathAccel& operator=(const CMathAccel&) = delete;

	// Fill the tables; the reciprocal tables are allocated on the first call and kept
	// afterwards. "Out of memory." under "GetInverse_fp4" / "GetInverse_Fixed16".
	void InitInverseTable_fp4();
	void InitInverseTable_Fixed16();
	void InitSqrtTable();

	// Square root with about 7 bits of precision from integer operations and one table
	// read: 0 for +0 and -0, exact for even powers of two. Only non-negative input is
	// meaningful (a negative input gives a value, never a fault).
	fp32 fsqrt(fp32 _x) const
	{
		const uint32 Bits = std::bit_cast<uint32>(_x);
		if ((Bits & 0x7FFFFFFF) == 0)
			return 0.0f;
		const int32 e = int32(Bits >> 23) - 127;
		const uint32 iTable = ((Bits >> 16) & 0x7F) + ((e & 1) ? 128 : 0);
		const uint32 Exponent = uint32((e >> 1) + 127);
		const uint32 Result = ((Exponent << 23) | (uint32(m_lSqrtTable[iTable]) << 16)) & 0x7FFFFFFF;
		return std::bit_cast<fp32>(Result);
	}
	// 1 / fsqrt(x): the reciprocal of the table square root, with the same 7 bits of
	// precision; +infinity for 0.
	fp32 finvsqrt(fp32 _x) const { return 1.0f / fsqrt(_x); }

	// a / b. For b in 0..1023 by the fixed reciprocal: a <= 32767 (negative values
	// included) gives the 32-bit product a x r shifted right by 16 (arithmetic), larger
	// a the 64-bit product shifted; b = 0 uses the large entry 0 instead of failing.
	// Other b divide truncating (INT32_MIN / -1 gives INT32_MIN).
	int FastDivInt(int _a, int _b) const
	{
		if (uint32(_b) >= INVERSE_TABLE_SIZE)
			return int32(int64(_a) / int64(_b));
		const int32 r = m_pInverseTable_Fixed16[_b];
		if (_a <= 32767)
			return int32(uint32(_a) * uint32(r)) >> 16;
		return int32((int64(_a) * int64(r)) >> 16);
	}

	// a x b / c. For c in 0..1023 the larger of a and b is multiplied by the fixed
	// reciprocal of c and shifted right by 16, and the low 32 bits are multiplied by
	// the smaller one (modulo 2^32). Other c: the 64-bit product divided by c, low 32
	// bits of the quotient.
	int FastMulDiv64(int _a, int _b, int _c) const
	{
		if (uint32(_c) >= INVERSE_TABLE_SIZE)
			return int32((int64(_a) * int64(_b)) / int64(_c));
		const int64 r = m_pInverseTable_Fixed16[_c];
		const int32 Larger = (_a > _b) ? _a : _b;
		const int32 Smaller = (_a > _b) ? _b : _a;
		const int32 Quot = int32((int64(Larger) * r) >> 16);
		return int32(uint32(Quot) * uint32(Smaller));
	}

	// x / b truncated toward zero: by the float reciprocal for b in 0..1023 (b = 0
	// multiplies by about 1.7e38), else by division. A result outside the int range
	// (or NaN) gives INT32_MIN, as the processor's conversion does.
	int FastDivFp4Int(fp32 _x, int _b) const
	{
		const fp32 q = (uint32(_b) < INVERSE_TABLE_SIZE) ? _x * m_pInverseTable_fp4[_b] : _x / fp32(_b);
		if (!(q > -2147483904.0f && q < 2147483648.0f))
			return int32(0x80000000u);
		return int32(q);
	}
};

// The process-wide accelerator. Built by a static initializer and on first use, so it
// may be called from other static initializers; never null.
CMathAccel* GetMathAccel();

// ---------------------------------------------------------------------------------
// MFloat tables, shared by effect, animation and particle code:
// - sine table: 260 floats, entry i = sin(i pi / 128) for 0..255, 256-259 repeat 0-3;
// - byte sine table: 256 bytes on a 16-byte boundary, entry i = (sin(i 2 pi / 256) + 1)
//   x 0.5 x 255 truncated;
// - random table: 516 floats, entries 0-511 = MRTC_Rand() x (1 / 32767) (0..1), 512-515
//   repeat 0-3.
// The tables are read-only after filling. A reader that comes before MFloat_Init
// finds them filled already, the random table then from the generator's start state
// (seed 1) without drawing from this thread's sequence; MFloat_Init fills them again
// from the current sequence.
// ---------------------------------------------------------------------------------

// Fills the three tables, drawing 512 values from MRTC_Rand. The system calls it once
// at start-up, before any other thread reads the tables.
void MFloat_Init();
// Stores the sine table's address (260 entries).
void MFloat_GetSineTable(fp32*& _pTable);
// The byte sine table (256 entries).
uint8* MFloat_GetSinTable2();
// The random table (516 entries).
fp32* MFloat_GetRandTable();
// Random table entry (i AND 511).
fp32 MFloat_GetRand(int _i);

// ---------------------------------------------------------------------------------
// CRC-32: the standard reflected CRC-32 (polynomial 0xEDB88320, as zip and PNG use).
// ---------------------------------------------------------------------------------
class CMDA_CRC32CheckerTable
{
public:
	uint32 m_lTable[256];

	constexpr CMDA_CRC32CheckerTable() : m_lTable()
	{
		for (uint32 i = 0; i < 256; i++)
		{
			uint32 c = i;
			for (int b = 0; b < 8; b++)
				c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
			m_lTable[i] = c;
		}
	}

	// The process-wide table, constant-initialised (usable from any static initializer).
	static const CMDA_CRC32CheckerTable& Get();
};

class CMDA_CRC32Checker
{
public:
	uint32 m_CRC;

	CMDA_CRC32Checker() : m_CRC(0) {}

	void ResetCRC() { m_CRC = 0; }
	uint32 GetCRC() const { return m_CRC; }

	// Continues the checksum over _Len bytes (null allowed when _Len <= 0). From 0 the
	// value is the standard CRC-32 of all bytes added so far.
	void AddBlock(const void* _pData, mint _Len);
	// The same over a zero-terminated text, without the terminator (null adds nothing).
	void AddStr(const char* _pText);
	// Adds the file's bytes from its current position, in pieces of at most 4096, up to
	// its length or until it reports its end. TFile needs Pos(), Length(), EndOfFile()
	// and Read(void*, mint); a read that fails raises the file's own exception.
	template <class TFile>
	void AddFile(TFile& _File)
	{
		uint8 Buffer[4096];
		int64 Pos = _File.Pos();
		const int64 Len = _File.Length();
		while (Pos < Len && !_File.EndOfFile())
		{
			const int64 Chunk = (Len - Pos < int64(sizeof(Buffer))) ? Len - Pos : int64(sizeof(Buffer));
			_File.Read(Buffer, mint(Chunk));
			AddBlock(Buffer, mint(Chunk));
			Pos += Chunk;
		}
	}
};

// ---------------------------------------------------------------------------------
// Name hash: h = 5381, then h = h x 33 + c for each byte, A-Z and 0xC0-0xDE first raised
// by 0x20 (lower case) and c taken as a signed 8-bit value; modulo 2^32. Null and empty
// texts give 5381.
// ---------------------------------------------------------------------------------
uint32 StringToHash(const char* _pText);

// ---------------------------------------------------------------------------------
// Memory fills. Nothing happens for a count <= 0; the destination needs no alignment
// and must hold count units.
// ---------------------------------------------------------------------------------
// count bytes of the low byte of the value.
void MemSet(void* _pDest, int _Value, int _Count);
// count 16-bit values; 32-bit words where it can (one value first when the address is
// 2 modulo 4).
void MemSetW(void* _pDest, uint16 _Value, int _Count);
// count 32-bit values.
void MemSetD(void* _pDest, uint32 _Value, int _Count);

// ---------------------------------------------------------------------------------
// Stable radix sort of _nRecords records of _RecordSize bytes by the unsigned
// little-endian key of _KeyBytes bytes at _KeyOffset in each record: one counting
// pass per key byte, least significant first, each pass copying from one buffer into
// the other. _pScratch must hold as many bytes as _pRecords and not overlap it.
// Returns the buffer that holds the sorted records: _pRecords after an even number of
// passes, _pScratch after an odd one. Safe for concurrent calls on distinct buffers.
// A key outside the record or a negative size raises CCException.
// ---------------------------------------------------------------------------------
void* RadixSort(void* _pRecords, void* _pScratch, int _nRecords, int _RecordSize, int _KeyOffset, int _KeyBytes);

#endif
