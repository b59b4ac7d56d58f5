// Generated inputs and helpers shared by the coder tests: a seeded generator (no
// files), exact-size heap buffers (so AddressSanitizer sees every stray byte) and a
// small bit reader and writer for golden blocks.
#ifndef TEST_COMPCORPUS_H
#define TEST_COMPCORPUS_H

#include "MComp.h"
#include "MRTC_Exception.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace NCompTest
{
typedef std::vector<uint8> TBytes;

class CRandom
{
	uint64 m_State;

public:
	explicit CRandom(uint64 _Seed) : m_State(_Seed * 0x9E3779B97F4A7C15ull + 1) {}
	uint64 Next()
	{
		m_State ^= m_State << 13;
		m_State ^= m_State >> 7;
		m_State ^= m_State << 17;
		return m_State;
	}
	uint32 Below(uint32 _n) { return uint32(Next() % _n); }
};

inline TBytes MakeRandom(size_t _Len, uint64 _Seed)
{
	CRandom Rnd(_Seed);
	TBytes Data(_Len);
	for (uint8& b : Data)
		b = uint8(Rnd.Next() >> 24);
	return Data;
}

// Prose-like text: words of a seeded vocabulary, the common ones far more frequent,
// with punctuation and line ends.
inline TBytes MakeText(size_t _Len, uint64 _Seed)
{
	CRandom Rnd(_Seed);
	std::vector<std::string> lWords;
	for (int i = 0; i < 400; i++)
	{
		std::string Word;
		int nLetters = 2 + int(Rnd.Below(8));
		for (int j = 0; j < nLetters; j++)
			Word += char('a' + Rnd.Below(26));
		lWords.push_back(Word);
	}
	TBytes Data;
	Data.reserve(_Len + 16);
	while (Data.size() < _Len)
	{
		// Squaring a uniform pick favours the first words.
		uint32 r = Rnd.Below(1000);
		const std::string& Word = lWords[(r * r / 1000) * lWords.size() / 1000];
		Data.insert(Data.end(), Word.begin(), Word.end());
		uint32 Sep = Rnd.Below(20);
		Data.push_back(Sep == 0 ? '.' : Sep == 1 ? ',' : ' ');
		if (Rnd.Below(12) == 0)
		{
			Data.push_back('\r');
			Data.push_back('\n');
		}
	}
	Data.resize(_Len);
	return Data;
}

// Game-data-like binary: records of small counters, floats and names, with runs.
inline TBytes MakeRecords(size_t _Len, uint64 _Seed)
{
	CRandom Rnd(_Seed);
	TBytes Data;
	Data.reserve(_Len + 64);
	uint32 Counter = 0;
	while (Data.size() < _Len)
	{
		Counter += 1 + Rnd.Below(3);
		for (int i = 0; i < 4; i++)
			Data.push_back(uint8(Counter >> (8 * i)));
		float f = float(Rnd.Below(1000)) * 0.25f;
		uint8 lFloat[4];
		memcpy(lFloat, &f, 4);
		Data.insert(Data.end(), lFloat, lFloat + 4);
		static const char* s_lNames[] = {"Door", "Lamp", "Crate", "Guard", "Trigger"};
		const char* pName = s_lNames[Rnd.Below(5)];
		Data.insert(Data.end(), pName, pName + strlen(pName));
		Data.insert(Data.end(), 12 - strlen(pName), 0);
		if (Rnd.Below(16) == 0)
			Data.insert(Data.end(), 8 + Rnd.Below(100), uint8(Rnd.Below(4)));
	}
	Data.resize(_Len);
	return Data;
}

struct CSample
{
	std::string m_Name;
	TBytes m_Data;
};

// The round-trip corpus: empty, one byte, random, repeated, text-like, binary
// records and one of several MiB.
inline const std::vector<CSample>& Corpus()
{
	static std::vector<CSample> s_lSamples = [] {
		std::vector<CSample> l;
		l.push_back({"empty", {}});
		l.push_back({"one byte", {0x41}});
		l.push_back({"two bytes", {0x41, 0x41}});
		l.push_back({"random 64K", MakeRandom(65536, 1)});
		l.push_back({"run 100K", TBytes(100000, 0x5a)});
		TBytes Pattern;
		for (int i = 0; i < 50000; i++)
			Pattern.push_back(uint8("abcabd"[i % 6]));
		l.push_back({"pattern 50K", Pattern});
		l.push_back({"text 200K", MakeText(200000, 2)});
		l.push_back({"records 200K", MakeRecords(200000, 3)});
		TBytes Large = MakeText(1 << 20, 4);
		TBytes More = MakeRecords(1 << 20, 5);
		Large.insert(Large.end(), More.begin(), More.end());
		More = MakeRandom(256 << 10, 6);
		Large.insert(Large.end(), More.begin(), More.end());
		l.push_back({"mixed 2.25M", Large});
		return l;
	}();
	return s_lSamples;
}

// A heap buffer of exactly _Size bytes (at least one), so that any access past it
// is caught.
struct CExactBuffer
{
	std::unique_ptr<uint8[]> m_pData;
	size_t m_Size;
	explicit CExactBuffer(size_t _Size) : m_pData(new uint8[_Size ? _Size : 1]), m_Size(_Size) {}
	CExactBuffer(const uint8* _pData, size_t _Size) : CExactBuffer(_Size)
	{
		if (_Size)
			memcpy(m_pData.get(), _pData, _Size);
	}
	uint8* Get() const { return m_pData.get(); }
};

// Compresses into an exact-size caller buffer (length + destination extra; the
// source extra is provided too) and returns the block.
inline TBytes CompressExact(CCompress& _Coder, const TBytes& _Data, uint32 _DestExtra)
{
	CExactBuffer Src(_Data.size() + _Coder.GetCompSrcExtra());
	if (!_Data.empty())
		memcpy(Src.Get(), _Data.data(), _Data.size());
	memset(Src.Get() + _Data.size(), 0, _Coder.GetCompSrcExtra());
	CExactBuffer Dst(_Data.size() + _DestExtra);
	void* pOut = _Coder.Compress(Src.Get(), Dst.Get(), uint32(_Data.size()));
	EXPECT_EQ(pOut, (void*)Dst.Get());
	return TBytes(Dst.Get(), Dst.Get() + _Coder.GetCompressedLength());
}

inline TBytes Compress(CCompress& _Coder, const TBytes& _Data)
{
	return CompressExact(_Coder, _Data, _Coder.GetCompDestExtra());
}

// Decodes with the checked form from an exact-size copy of the block into an
// exact-size output (claimed length + destination extra).
inline TBytes Decompress(CCompress& _Coder, const TBytes& _Block, uint32 _MaxLength = 0xffffffff)
{
	CExactBuffer Block(_Block.data(), _Block.size());
	uint32 Len = _Block.size() >= 4 ? CCompress::GetUncompressedLength(Block.Get()) : 0;
	CExactBuffer Dst(size_t(Len < _MaxLength ? Len : _MaxLength) + _Coder.GetDecompDestExtra());
	_Coder.DecompressChecked(Block.Get(), Block.m_Size, Dst.Get(), _MaxLength);
	return TBytes(Dst.Get(), Dst.Get() + Len);
}

// Decodes with the coder allocating the output.
inline TBytes DecompressOwned(CCompress& _Coder, const TBytes& _Block)
{
	CExactBuffer Block(_Block.data(), _Block.size());
	uint8* pOut = (uint8*)_Coder.DecompressChecked(Block.Get(), Block.m_Size, nullptr, 0xffffffff);
	TBytes Out(pOut, pOut + CCompress::GetUncompressedLength(Block.Get()));
	CCompress::FreeOutput(pOut);
	return Out;
}

// The message of the CCException a call raises ("" when it raises none).
template <class TFunc>
std::string ThrownMessage(TFunc _Func)
{
	try
	{
		_Func();
	}
	catch (CCException& e)
	{
		return e.GetMessage();
	}
	return "";
}

// Bits least significant first, as the coders pack them.
class CBitWriter
{
public:
	TBytes m_Data;
	uint32 m_nBits = 0;
	void Write(uint64 _Value, uint32 _nBits)
	{
		for (uint32 i = 0; i < _nBits; i++, m_nBits++)
		{
			if (m_nBits % 8 == 0)
				m_Data.push_back(0);
			if ((_Value >> i) & 1)
				m_Data.back() |= uint8(1 << (m_nBits % 8));
		}
	}
};

class CBitReader
{
public:
	const uint8* m_pData;
	size_t m_nBits;
	size_t m_Pos = 0;
	CBitReader(const uint8* _pData, size_t _Size) : m_pData(_pData), m_nBits(_Size * 8) {}
	uint64 Read(uint32 _nBits)
	{
		uint64 Value = 0;
		for (uint32 i = 0; i < _nBits; i++, m_Pos++)
		{
			if (m_Pos >= m_nBits)
			{
				ADD_FAILURE() << "golden bit stream read past its end";
				return Value;
			}
			Value |= uint64((m_pData[m_Pos / 8] >> (m_Pos % 8)) & 1) << i;
		}
		return Value;
	}
};

inline TBytes Bytes(const char* _pText)
{
	return TBytes(_pText, _pText + strlen(_pText));
}

inline TBytes Concat(TBytes _a, const TBytes& _b)
{
	_a.insert(_a.end(), _b.begin(), _b.end());
	return _a;
}
} // namespace NCompTest

#endif
