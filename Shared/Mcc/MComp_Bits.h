// Building blocks shared by the block coders: little-endian words, bit streams packed least
// significant bit first, owned work arrays and the coders' output buffers.
// Private to the MComp sources (and their tests).
#ifndef MCOMP_BITS_H
#define MCOMP_BITS_H

#include "MComp.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Exception.h"

#include <cstring>
#include <new>

namespace NComp
{
// A size for blocks whose length nobody knows (CCompress::Decompress): large enough
// never to bound anything, small enough that sums and multiples stay in 64 bits.
constexpr umint UNKNOWN_BLOCK_SIZE = umint(1) << 56;

// Raises a CCException with a formatted message (the arguments are numbers, never
// outside text).
[[noreturn]] void ThrowFormatted(const CObj* _pSource, const char* _pFunction, const char* _pLocation,
	const char* _pFormat, ...) __attribute__((format(printf, 4, 5)));

#define MCOMP_THROW(Func, ...) NComp::ThrowFormatted(this, Func, MRTC_LOCATION, __VA_ARGS__)

// ---------------------------------------------------------------------------------
// Bit writer over a buffer of known capacity. Values are appended least significant
// bit first; whole 32-bit words are stored as they fill, so the writer touches no
// byte past the last one it uses. Writing past the capacity raises a CCException
// (the coders size their buffers so that it never happens), or, for a writer made
// with _bMayFill, drops the bits and marks the writer full (IsFull): for a coder
// whose output may not fit a caller's buffer and that reports so itself.
// ---------------------------------------------------------------------------------
class COutputBits
{
	uint8* m_pStart;
	uint8* m_pCur;
	umint m_nLeft;  // bytes left at m_pCur
	uint64 m_Acc;   // pending bits, the oldest in bit 0
	uint32 m_nAcc;  // pending bit count, below 32 between calls
	bool m_bMayFill;
	bool m_bFull;

	[[noreturn]] void Overflow() const;
	// Raises, or marks the writer full; false when the bytes must be dropped.
	bool Room(umint _nBytes)
	{
		if (m_nLeft >= _nBytes)
			return true;
		if (!m_bMayFill)
			Overflow();
		m_bFull = true;
		return false;
	}

public:
	COutputBits(void* _pDst, umint _Capacity, bool _bMayFill = false)
		: m_pStart((uint8*)_pDst), m_pCur((uint8*)_pDst), m_nLeft(_Capacity), m_Acc(0), m_nAcc(0), m_bMayFill(_bMayFill),
		  m_bFull(false)
	{
	}

	// Appends the low _nBits (0 to 32) bits of _Value.
	void Write(uint32 _Value, uint32 _nBits)
	{
		m_Acc |= (uint64(_Value) & ((uint64(1) << _nBits) - 1)) << m_nAcc;
		m_nAcc += _nBits;
		if (m_nAcc >= 32)
		{
			if (m_nLeft < 4 && !Room(4))
			{
				m_Acc >>= 32;
				m_nAcc -= 32;
				return;
			}
			MRTC_StoreLE32(m_pCur, uint32(m_Acc));
			m_pCur += 4;
			m_nLeft -= 4;
			m_Acc >>= 32;
			m_nAcc -= 32;
		}
	}

	// Appends up to 64 bits.
	void Write64(uint64 _Value, uint32 _nBits)
	{
		if (_nBits > 32)
		{
			Write(uint32(_Value), 32);
			Write(uint32(_Value >> 32), _nBits - 32);
		}
		else
			Write(uint32(_Value), _nBits);
	}

	// Stores the pending bits, the last byte padded with zero bits.
	void Flush()
	{
		while (m_nAcc > 0)
		{
			if (m_nLeft < 1 && !Room(1))
				break;
			*m_pCur++ = uint8(m_Acc);
			m_nLeft--;
			m_Acc >>= 8;
			m_nAcc = m_nAcc > 8 ? m_nAcc - 8 : 0;
		}
	}

	// Bytes used so far, a partly filled last byte included.
	umint GetBytesUsed() const { return umint(m_pCur - m_pStart) + (m_nAcc + 7) / 8; }
	// True when bits were dropped because the capacity was used up.
	bool IsFull() const { return m_bFull; }
	uint8* GetStart() const { return m_pStart; }
};

// ---------------------------------------------------------------------------------
// Bit reader over a span of known size. Reads never touch a byte outside the span:
// past its end the reader supplies zero bits and counts them, and IsOverrun tells
// whether any bit consumed so far lay beyond the end. A span of UNKNOWN_BLOCK_SIZE
// loads whole 32-bit words only when bits are needed, so it reads at most 3 bytes
// beyond the last byte it uses.
// ---------------------------------------------------------------------------------
class CInputBits
{
	const uint8* m_pCur;
	umint m_nLeft;      // bytes left at m_pCur
	uint64 m_Buf;       // loaded bits, the next one in bit 0
	uint32 m_nBuf;      // loaded bit count
	uint64 m_nPastEnd;  // zero bits supplied beyond the end

	void RefillTail()
	{
		while (m_nBuf <= 56)
		{
			if (m_nLeft)
			{
				m_Buf |= uint64(*m_pCur++) << m_nBuf;
				m_nLeft--;
			}
			else
				m_nPastEnd += 8;
			m_nBuf += 8;
		}
	}

public:
	CInputBits(const void* _pSrc, umint _Size) : m_pCur((const uint8*)_pSrc), m_nLeft(_Size), m_Buf(0), m_nBuf(0), m_nPastEnd(0) {}

	// Makes at least 32 bits available.
	void Refill()
	{
		if (m_nBuf >= 32)
			return;
		if (m_nLeft >= 4)
		{
			m_Buf |= uint64(MRTC_LoadLE32(m_pCur)) << m_nBuf;
			m_pCur += 4;
			m_nLeft -= 4;
			m_nBuf += 32;
		}
		else
			RefillTail();
	}

	// The next _nBits (0 to 32) bits without consuming them.
	uint32 Peek(uint32 _nBits)
	{
		if (m_nBuf < _nBits)
			Refill();
		return uint32(m_Buf & ((uint64(1) << _nBits) - 1));
	}
	// The wide refill of the decoders' inner loops: when at least 8 bytes of a span of
	// known size are left, one 64-bit load makes at least 56 bits available (a span of
	// unknown size never takes it: it could read up to 7 bytes ahead). The load may
	// place bits of bytes not yet taken above the loaded count; they are the stream's
	// own bits at their places, so a later refill that adds those bytes again leaves
	// them as they are.
	bool CanRefillWide() const { return m_nLeft >= 8 && m_nLeft < UNKNOWN_BLOCK_SIZE / 2; }
	void RefillWide()
	{
		if (m_nBuf >= 56)
			return;
		m_Buf |= MRTC_LoadLE64(m_pCur) << m_nBuf;
		umint nBytes = (63 - m_nBuf) >> 3;
		m_pCur += nBytes;
		m_nLeft -= nBytes;
		m_nBuf += uint32(nBytes) * 8;
	}
	// The next _nBits bits, which a refill has made available.
	uint32 PeekLoaded(uint32 _nBits) const { return uint32(m_Buf & ((uint64(1) << _nBits) - 1)); }
	// Consumes _nBits bits that a Peek of at least that many made available.
	void Skip(uint32 _nBits)
	{
		m_Buf >>= _nBits;
		m_nBuf -= _nBits;
	}
	// Reads _nBits (0 to 32) bits.
	uint32 Read(uint32 _nBits)
	{
		uint32 Value = Peek(_nBits);
		Skip(_nBits);
		return Value;
	}
	// Reads up to 64 bits.
	uint64 Read64(uint32 _nBits)
	{
		if (_nBits > 32)
		{
			uint64 Low = Read(32);
			return Low | (uint64(Read(_nBits - 32)) << 32);
		}
		return Read(_nBits);
	}

	// True when a bit beyond the end of the span has been consumed.
	bool IsOverrun() const { return m_nPastEnd > m_nBuf; }
};

// ---------------------------------------------------------------------------------
// Copies a string of _Len bytes that ends at or before _pTo from earlier output, in
// 16-byte steps without a call. Up to 15 bytes past _pTo + _Len are written over, so
// the caller must own them and write them later; every byte a step reads below _Len
// lies before _pTo, so overlapping steps never read what they wrote.
// ---------------------------------------------------------------------------------
inline void CopyEarlierOutput(uint8* _pTo, const uint8* _pFrom, uint32 _Len)
{
	for (uint32 k = 0; k < _Len; k += 16)
	{
		uint8 Step[16];
		memcpy(Step, _pFrom + k, 16);
		memcpy(_pTo + k, Step, 16);
	}
}

// ---------------------------------------------------------------------------------
// Where a coder allocates: the object, function and source line that its
// out-of-memory error names. The location text is formatted only when an allocation
// fails: coders allocate on every call, and formatting it each time cost more than
// coding a short input.
// ---------------------------------------------------------------------------------
struct CCompSite
{
	const CObj* m_pSource;
	const char* m_pFunction;
	int m_Line;
	const char* m_pFile;

	// Raises CCExceptionMemory naming the object, the function and "Line %d, %s".
	[[noreturn]] void ThrowMemory() const;
};
#define MCOMP_SITE(_pFunction) CCompSite{this, _pFunction, __LINE__, MRTC_SOURCE_FILE}

// ---------------------------------------------------------------------------------
// Work array of plain elements, freed with its owner. Allocation failure raises
// CCExceptionMemory naming the function.
// ---------------------------------------------------------------------------------
template <class T>
class TCompArray
{
	T* m_pData;
	umint m_Len;

public:
	TCompArray() : m_pData(nullptr), m_Len(0) {}
	~TCompArray() { delete[] m_pData; }
	TCompArray(const TCompArray&) = delete;
	TCompArray& operator=(const TCompArray&) = delete;

	// Frees the earlier elements and allocates _Len uninitialised ones.
	void Alloc(umint _Len, const CCompSite& _Site)
	{
		Free();
		m_pData = new (std::nothrow) T[_Len ? _Len : 1];
		if (!m_pData)
			_Site.ThrowMemory();
		m_Len = _Len;
	}
	void Free()
	{
		delete[] m_pData;
		m_pData = nullptr;
		m_Len = 0;
	}
	T* Get() const { return m_pData; }
	T& operator[](umint _i) const { return m_pData[_i]; }
	umint Len() const { return m_Len; }
	bool IsEmpty() const { return m_pData == nullptr; }
};

// ---------------------------------------------------------------------------------
// A coder's output: the caller's buffer, or one the coder allocates (new uint8[]),
// which is freed again if the call fails before Release hands it over.
// ---------------------------------------------------------------------------------
class CCompOutput
{
	uint8* m_pData;
	bool m_bOwned;

public:
	CCompOutput(void* _pDst, umint _AllocSize, const CCompSite& _Site)
	{
		m_bOwned = _pDst == nullptr;
		m_pData = (uint8*)_pDst;
		if (m_bOwned)
		{
			m_pData = new (std::nothrow) uint8[_AllocSize ? _AllocSize : 1];
			if (!m_pData)
				_Site.ThrowMemory();
		}
	}
	~CCompOutput()
	{
		if (m_bOwned)
			delete[] m_pData;
	}
	CCompOutput(const CCompOutput&) = delete;
	CCompOutput& operator=(const CCompOutput&) = delete;

	uint8* Get() const { return m_pData; }
	void* Release()
	{
		m_bOwned = false;
		return m_pData;
	}
};

} // namespace NComp

#endif
