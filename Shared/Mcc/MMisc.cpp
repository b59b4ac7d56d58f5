// Random generator, CMathAccel, the MFloat tables, CRC-32, StringToHash, memory fills
// and the radix sort.
#include "MMisc.h"
#include "MDA_MemoryManager.h"
#include "MRTC_CallGraph.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MMISC_CRC32_CLMUL 1
#endif

// ---------------------------------------------------------------------------------
// Random generator
// ---------------------------------------------------------------------------------

namespace
{
// One state per thread, constant-initialised: usable from static initializers.
thread_local uint32 t_RandState = 1;

inline int MRTC_RandStep(uint32& _State)
{
	_State = _State * 214013u + 2531011u;
	return int((_State >> 16) & 0x7FFF);
}
} // namespace

int MRTC_Rand()
{
	return MRTC_RandStep(t_RandState);
}

void MRTC_SRand(uint32 _Seed)
{
	t_RandState = _Seed;
}

uint32 MRTC_GetRandState()
{
	return t_RandState;
}

// ---------------------------------------------------------------------------------
// CMathAccel
// ---------------------------------------------------------------------------------

CMathAccel::CMathAccel() : m_pInverseTable_Fixed16(nullptr), m_pInverseTable_fp4(nullptr), m_lSqrtTable()
{
	InitInverseTable_fp4();
	InitInverseTable_Fixed16();
	InitSqrtTable();
}

CMathAccel::~CMathAccel()
{
	CDA_MemoryManager* pMem = MRTC_GetMemoryManager();
	if (m_pInverseTable_fp4)
		pMem->Free(m_pInverseTable_fp4);
	if (m_pInverseTable_Fixed16)
		pMem->Free(m_pInverseTable_Fixed16);
	m_pInverseTable_fp4 = nullptr;
	m_pInverseTable_Fixed16 = nullptr;
}

void CMathAccel::InitInverseTable_fp4()
{
	if (!m_pInverseTable_fp4)
	{
		m_pInverseTable_fp4 = static_cast<fp32*>(MRTC_GetMemoryManager()->Alloc(sizeof(fp32) * INVERSE_TABLE_SIZE));
		if (!m_pInverseTable_fp4)
			ThrowMemError("GetInverse_fp4");
	}
	m_pInverseTable_fp4[0] = std::bit_cast<fp32>(uint32(0x7EFFFFFF));
	for (int i = 1; i < INVERSE_TABLE_SIZE; i++)
		m_pInverseTable_fp4[i] = 1.0f / fp32(i);
}

void CMathAccel::InitInverseTable_Fixed16()
{
	if (!m_pInverseTable_Fixed16)
	{
		m_pInverseTable_Fixed16 =
			static_cast<int32*>(MRTC_GetMemoryManager()->Alloc(sizeof(int32) * INVERSE_TABLE_SIZE));
		if (!m_pInverseTable_Fixed16)
			ThrowMemError("GetInverse_Fixed16");
	}
	m_pInverseTable_Fixed16[0] = 0x3FFFFFFF;
	for (int i = 1; i < INVERSE_TABLE_SIZE; i++)
		m_pInverseTable_Fixed16[i] = 65536 / i;
}

void CMathAccel::InitSqrtTable()
{
	// Each root in extended precision, rounded to single precision; the table keeps
	// mantissa bits 16-22.
	for (int i = 0; i < 128; i++)
	{
		const long double m = 1.0L + (long double)i / 128.0L;
		const fp32 Root1 = fp32(std::sqrt(m));
		const fp32 Root2 = fp32(std::sqrt(2.0L * m));
		m_lSqrtTable[i] = uint16((std::bit_cast<uint32>(Root1) >> 16) & 0x7F);
		m_lSqrtTable[128 + i] = uint16((std::bit_cast<uint32>(Root2) >> 16) & 0x7F);
	}
}

CMathAccel* GetMathAccel()
{
	// Built on first use (thread-safe), so callers in other static initializers find it
	// ready whatever the order of units; destroyed at exit after every object whose
	// construction used it.
	static CMathAccel s_MathAccel;
	return &s_MathAccel;
}

namespace
{
// Builds the accelerator during start-up even when nothing asks for it early.
struct CMathAccelStartup
{
	CMathAccelStartup() { GetMathAccel(); }
} g_MathAccelStartup;
} // namespace

// ---------------------------------------------------------------------------------
// MFloat tables
// ---------------------------------------------------------------------------------

namespace
{
fp32 g_lMFloatSineTable[260];
alignas(16) uint8 g_lMFloatSinTable2[256];
fp32 g_lMFloatRandTable[516];
std::atomic<bool> g_bMFloatFilled{false};
std::mutex g_MFloatLock;

constexpr long double MFLOAT_PI = 3.141592653589793238462643383279502884L;
constexpr fp64 MFLOAT_2PI = 6.28318530717958647692;

template <class TRand>
void MFloat_Fill(TRand&& _Rand)
{
	for (int i = 0; i < 256; i++)
		g_lMFloatSineTable[i] = fp32(std::sin((long double)i * MFLOAT_PI / 128.0L));
	for (int i = 0; i < 4; i++)
		g_lMFloatSineTable[256 + i] = g_lMFloatSineTable[i];

	for (int i = 0; i < 256; i++)
		g_lMFloatSinTable2[i] = uint8((std::sin(fp64(i) * MFLOAT_2PI / 256.0) + 1.0) * 0.5 * 255.0);

	const fp64 Scale = 1.0 / 32767.0;
	for (int i = 0; i < 512; i++)
		g_lMFloatRandTable[i] = fp32(fp64(_Rand()) * Scale);
	for (int i = 0; i < 4; i++)
		g_lMFloatRandTable[512 + i] = g_lMFloatRandTable[i];
}

// Fills the tables once for readers that come before MFloat_Init, from the
// generator's start state and without drawing from any thread's sequence.
void MFloat_EnsureFilled()
{
	if (g_bMFloatFilled.load(std::memory_order_acquire))
		return;
	std::lock_guard<std::mutex> Lock(g_MFloatLock);
	if (g_bMFloatFilled.load(std::memory_order_relaxed))
		return;
	uint32 State = 1;
	MFloat_Fill([&State]() { return MRTC_RandStep(State); });
	g_bMFloatFilled.store(true, std::memory_order_release);
}
} // namespace

void MFloat_Init()
{
	MRTC_ProfileScope Scope("MFloat_Init");
	std::lock_guard<std::mutex> Lock(g_MFloatLock);
	MFloat_Fill([]() { return MRTC_Rand(); });
	g_bMFloatFilled.store(true, std::memory_order_release);
}

void MFloat_GetSineTable(fp32*& _pTable)
{
	MFloat_EnsureFilled();
	_pTable = g_lMFloatSineTable;
}

uint8* MFloat_GetSinTable2()
{
	MFloat_EnsureFilled();
	return g_lMFloatSinTable2;
}

fp32* MFloat_GetRandTable()
{
	MFloat_EnsureFilled();
	return g_lMFloatRandTable;
}

fp32 MFloat_GetRand(int _i)
{
	MFloat_EnsureFilled();
	return g_lMFloatRandTable[_i & 511];
}

// ---------------------------------------------------------------------------------
// CRC-32
// ---------------------------------------------------------------------------------

namespace
{
constinit const CMDA_CRC32CheckerTable g_CRC32CheckerTable;

// Slicing tables: entry [k][i] is the CRC of byte i followed by k zero bytes, so eight
// bytes fold into the running value with eight lookups. The result is the same as the
// byte-at-a-time table loop.
struct CCRC32SliceTables
{
	uint32 m_lTables[8][256];

	constexpr CCRC32SliceTables() : m_lTables()
	{
		const CMDA_CRC32CheckerTable Base;
		for (int i = 0; i < 256; i++)
			m_lTables[0][i] = Base.m_lTable[i];
		for (int k = 1; k < 8; k++)
			for (int i = 0; i < 256; i++)
			{
				uint32 c = m_lTables[k - 1][i];
				m_lTables[k][i] = (c >> 8) ^ m_lTables[0][c & 255];
			}
	}
};
constinit const CCRC32SliceTables g_CRC32Slices;

#ifdef MMISC_CRC32_CLMUL
// Carry-less multiplication folding (the method of Intel's white paper "Fast CRC
// Computation for Generic Polynomials Using PCLMULQDQ Instruction"), for processors
// that have the instruction. Constants of the bit-reflected CRC-32 polynomial: x^n mod
// P(x) for the fold distances of 512 and 128 bits, the 64-to-32-bit step, and P(x) with
// its Barrett quotient. _Crc is the inverted running value; _n >= 64 and a multiple
// of 16. Returns the inverted running value after the block.
__attribute__((target("pclmul,sse2"))) uint32 CRC32_Clmul(const uint8* _p, umint _n, uint32 _Crc)
{
	alignas(16) static const uint64 lK1K2[2] = {0x0154442bd4ull, 0x01c6e41596ull};
	alignas(16) static const uint64 lK3K4[2] = {0x01751997d0ull, 0x00ccaa009eull};
	alignas(16) static const uint64 lK5K0[2] = {0x0163cd6124ull, 0x0000000000ull};
	alignas(16) static const uint64 lPoly[2] = {0x01db710641ull, 0x01f7011641ull};

	__m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(_p + 0x00));
	__m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(_p + 0x10));
	__m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(_p + 0x20));
	__m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(_p + 0x30));
	x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(_Crc)));
	__m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(lK1K2));
	_p += 64;
	_n -= 64;

	// Four lanes of 128 bits, each folded forward by 512 bits per step.
	while (_n >= 64)
	{
		__m128i x5 = _mm_clmulepi64_si128(x1, k, 0x00);
		__m128i x6 = _mm_clmulepi64_si128(x2, k, 0x00);
		__m128i x7 = _mm_clmulepi64_si128(x3, k, 0x00);
		__m128i x8 = _mm_clmulepi64_si128(x4, k, 0x00);
		x1 = _mm_clmulepi64_si128(x1, k, 0x11);
		x2 = _mm_clmulepi64_si128(x2, k, 0x11);
		x3 = _mm_clmulepi64_si128(x3, k, 0x11);
		x4 = _mm_clmulepi64_si128(x4, k, 0x11);
		x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), _mm_loadu_si128(reinterpret_cast<const __m128i*>(_p + 0x00)));
		x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), _mm_loadu_si128(reinterpret_cast<const __m128i*>(_p + 0x10)));
		x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), _mm_loadu_si128(reinterpret_cast<const __m128i*>(_p + 0x20)));
		x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), _mm_loadu_si128(reinterpret_cast<const __m128i*>(_p + 0x30)));
		_p += 64;
		_n -= 64;
	}

	// The four lanes into one, then the remaining 16-byte blocks.
	k = _mm_load_si128(reinterpret_cast<const __m128i*>(lK3K4));
	const __m128i lLanes[3] = {x2, x3, x4};
	for (const __m128i& Next : lLanes)
	{
		__m128i x5 = _mm_clmulepi64_si128(x1, k, 0x00);
		x1 = _mm_clmulepi64_si128(x1, k, 0x11);
		x1 = _mm_xor_si128(_mm_xor_si128(x1, Next), x5);
	}
	while (_n >= 16)
	{
		__m128i x5 = _mm_clmulepi64_si128(x1, k, 0x00);
		x1 = _mm_clmulepi64_si128(x1, k, 0x11);
		x1 = _mm_xor_si128(_mm_xor_si128(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(_p))), x5);
		_p += 16;
		_n -= 16;
	}

	// 128 bits to 64.
	const __m128i Mask32 = _mm_setr_epi32(-1, 0, -1, 0);
	x2 = _mm_clmulepi64_si128(x1, k, 0x10);
	x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
	k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lK5K0));
	x2 = _mm_srli_si128(x1, 4);
	x1 = _mm_and_si128(x1, Mask32);
	x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k, 0x00), x2);

	// Barrett reduction to 32 bits.
	k = _mm_load_si128(reinterpret_cast<const __m128i*>(lPoly));
	x2 = _mm_and_si128(x1, Mask32);
	x2 = _mm_clmulepi64_si128(x2, k, 0x10);
	x2 = _mm_and_si128(x2, Mask32);
	x2 = _mm_clmulepi64_si128(x2, k, 0x00);
	x1 = _mm_xor_si128(x1, x2);
	return uint32(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

bool CRC32_HasClmul()
{
	// -1 until asked; the answer never changes, so a race only repeats the question.
	static std::atomic<int> s_State{-1};
	int State = s_State.load(std::memory_order_relaxed);
	if (State < 0)
	{
		// The processor query may run before the runtime's own initialisation (from a
		// static initializer), so it is prepared here first.
		__builtin_cpu_init();
		State = __builtin_cpu_supports("pclmul") ? 1 : 0;
		s_State.store(State, std::memory_order_relaxed);
	}
	return State != 0;
}
#endif
} // namespace

const CMDA_CRC32CheckerTable& CMDA_CRC32CheckerTable::Get()
{
	return g_CRC32CheckerTable;
}

void CMDA_CRC32Checker::AddBlock(const void* _pData, mint _Len)
{
	if (_Len <= 0 || !_pData)
		return;
	const uint8* p = static_cast<const uint8*>(_pData);
	const uint32(&T)[8][256] = g_CRC32Slices.m_lTables;
	uint32 c = ~m_CRC;
	umint n = umint(_Len);
#ifdef MMISC_CRC32_CLMUL
	if (n >= 64 && CRC32_HasClmul())
	{
		const umint nBlocks = n & ~umint(15);
		c = CRC32_Clmul(p, nBlocks, c);
		p += nBlocks;
		n -= nBlocks;
	}
#endif
	while (n >= 8)
	{
		const uint32 Lo = MRTC_LoadLE32(p) ^ c;
		const uint32 Hi = MRTC_LoadLE32(p + 4);
		c = T[7][Lo & 255] ^ T[6][(Lo >> 8) & 255] ^ T[5][(Lo >> 16) & 255] ^ T[4][Lo >> 24] ^ T[3][Hi & 255] ^
			T[2][(Hi >> 8) & 255] ^ T[1][(Hi >> 16) & 255] ^ T[0][Hi >> 24];
		p += 8;
		n -= 8;
	}
	while (n--)
		c = T[0][(c ^ *p++) & 255] ^ (c >> 8);
	m_CRC = ~c;
}

void CMDA_CRC32Checker::AddStr(const char* _pText)
{
	if (!_pText)
		return;
	AddBlock(_pText, mint(strlen(_pText)));
}

// ---------------------------------------------------------------------------------
// StringToHash
// ---------------------------------------------------------------------------------

uint32 StringToHash(const char* _pText)
{
	uint32 h = 5381;
	if (!_pText)
		return h;
	for (const uint8* p = reinterpret_cast<const uint8*>(_pText); *p; p++)
	{
		uint32 c = *p;
		if ((c >= 0x41 && c <= 0x5A) || (c >= 0xC0 && c <= 0xDE))
			c += 0x20;
		// The folded byte enters as a signed 8-bit value.
		h = h * 33 + uint32(int32(int8(uint8(c))));
	}
	return h;
}

// ---------------------------------------------------------------------------------
// Memory fills
// ---------------------------------------------------------------------------------

void MemSet(void* _pDest, int _Value, int _Count)
{
	if (_Count <= 0)
		return;
	memset(_pDest, _Value & 255, size_t(_Count));
}

void MemSetW(void* _pDest, uint16 _Value, int _Count)
{
	if (_Count <= 0)
		return;
	uint8* p = static_cast<uint8*>(_pDest);
	if ((umint(p) & 3) == 2)
	{
		memcpy(p, &_Value, 2);
		p += 2;
		_Count--;
	}
	const uint32 Pair = uint32(_Value) * 0x10001u;
	for (; _Count >= 2; _Count -= 2, p += 4)
		memcpy(p, &Pair, 4);
	if (_Count)
		memcpy(p, &_Value, 2);
}

void MemSetD(void* _pDest, uint32 _Value, int _Count)
{
	if (_Count <= 0)
		return;
	uint8* p = static_cast<uint8*>(_pDest);
	for (; _Count >= 2; _Count -= 2, p += 8)
	{
		memcpy(p, &_Value, 4);
		memcpy(p + 4, &_Value, 4);
	}
	if (_Count)
		memcpy(p, &_Value, 4);
}

// ---------------------------------------------------------------------------------
// Radix sort
// ---------------------------------------------------------------------------------

void* RadixSort(void* _pRecords, void* _pScratch, int _nRecords, int _RecordSize, int _KeyOffset, int _KeyBytes)
{
	MRTC_ProfileScope Scope("RadixSort");
	if (_nRecords <= 0)
		return _pRecords;
	if (_RecordSize <= 0 || _KeyOffset < 0 || _KeyBytes < 0 || _KeyBytes > _RecordSize - _KeyOffset)
		ThrowError_static("RadixSort", "Invalid record layout: the key must lie inside the record.");
	if (!_pRecords || !_pScratch)
		ThrowError_static("RadixSort", "NULL record or scratch buffer.");

	const umint Size = umint(_RecordSize);
	const umint n = umint(_nRecords);
	uint8* pSrc = static_cast<uint8*>(_pRecords);
	uint8* pDst = static_cast<uint8*>(_pScratch);
	for (int b = 0; b < _KeyBytes; b++)
	{
		// Slot v + 1 counts value v; the running sum turns slot v into v's start.
		umint lCounts[257] = {};
		const uint8* pKey = pSrc + _KeyOffset + b;
		for (umint i = 0; i < n; i++)
			lCounts[pKey[i * Size] + 1]++;
		for (int v = 1; v < 257; v++)
			lCounts[v] += lCounts[v - 1];
		for (umint i = 0; i < n; i++)
			memcpy(pDst + lCounts[pKey[i * Size]]++ * Size, pSrc + i * Size, Size);
		uint8* pSwap = pSrc;
		pSrc = pDst;
		pDst = pSwap;
	}
	return pSrc;
}
