// Generated inputs and helpers shared by the coder tests: a seeded generator (no
// files), exact-size heap buffers (so AddressSanitizer sees every stray byte) and a
// small bit reader and writer for golden blocks.
#ifndef TEST_COMPCORPUS_H
#define TEST_COMPCORPUS_H

#include "MComp.h"
#include "MRTC_Exception.h"
#include "CompCorpusGen.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace NCompTest
{
using NTestSupport::MessageOf;
using namespace NCompCorpus;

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

// _a followed by _b. Grown and copied by hand: g++ 12 at -O2 takes vector::insert of a
// range into a moved-from argument for an access past its end (-Warray-bounds).
inline TBytes Concat(const TBytes& _a, const TBytes& _b)
{
	TBytes Out(_a.size() + _b.size());
	if (!_a.empty())
		memcpy(Out.data(), _a.data(), _a.size());
	if (!_b.empty())
		memcpy(Out.data() + _a.size(), _b.data(), _b.size());
	return Out;
}
} // namespace NCompTest

#endif
