// Block coders against the libraries a user would otherwise pick: compress and
// decompress speed (bytes per second of uncompressed data) and ratio (block bytes /
// input bytes) of types 2, 3, 6 and 7 at each level, zlib levels 1, 6 and 9, LZ4 and
// zstd levels 1 and 3, over the same generated inputs (text, binary records, random
// bytes and a mixed input of several MiB), in one run. Every codec's round trip is
// checked before it is timed.
#include "MComp.h"
#include "MRTC_Exception.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#ifdef ZDK_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef ZDK_HAVE_LZ4
#include <lz4.h>
#endif
#ifdef ZDK_HAVE_ZSTD
#include <zstd.h>
#endif

namespace
{
typedef std::vector<uint8> TBytes;

// ---------------------------------------------------------------------------------
// Inputs, from a seeded generator
// ---------------------------------------------------------------------------------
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

TBytes MakeRandom(size_t _Len, uint64 _Seed)
{
	CRandom Rnd(_Seed);
	TBytes Data(_Len);
	for (uint8& b : Data)
		b = uint8(Rnd.Next() >> 24);
	return Data;
}

// Prose-like text over a seeded vocabulary, common words far more frequent.
TBytes MakeText(size_t _Len, uint64 _Seed)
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

// Game-data-like binary records: counters, floats, names and runs.
TBytes MakeRecords(size_t _Len, uint64 _Seed)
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

struct CInput
{
	const char* m_pName;
	TBytes m_Data;
};

const std::vector<CInput>& Inputs()
{
	static std::vector<CInput> s_lInputs = [] {
		std::vector<CInput> l;
		l.push_back({"text1M", MakeText(1 << 20, 2)});
		l.push_back({"records1M", MakeRecords(1 << 20, 3)});
		l.push_back({"random256K", MakeRandom(256 << 10, 1)});
		TBytes Mixed = MakeText(2 << 20, 4);
		TBytes More = MakeRecords(2 << 20, 5);
		Mixed.insert(Mixed.end(), More.begin(), More.end());
		More = MakeRandom(512 << 10, 6);
		Mixed.insert(Mixed.end(), More.begin(), More.end());
		l.push_back({"mixed4.5M", Mixed});
		return l;
	}();
	return s_lInputs;
}

// ---------------------------------------------------------------------------------
// Codecs
// ---------------------------------------------------------------------------------
struct CCodec
{
	std::string m_Name;
	// Output capacity for an input of n bytes.
	std::function<size_t(size_t)> m_Bound;
	// Returns the block length, 0 on failure.
	std::function<size_t(const uint8*, size_t, uint8*, size_t)> m_Compress;
	// Decodes a block into exactly the original length; returns the bytes made.
	std::function<size_t(const uint8*, size_t, uint8*, size_t)> m_Decompress;
};

CCodec OurCodec(const char* _pName, ECompressTypes _Type, ESettings _Level)
{
	std::shared_ptr<CCompress> pCoder(CCompressorInterface::GetCompressor(_Type, _Level));
	CCodec Codec;
	Codec.m_Name = _pName;
	Codec.m_Bound = [pCoder](size_t _n) { return _n + pCoder->GetCompDestExtra(); };
	Codec.m_Compress = [pCoder](const uint8* _pSrc, size_t _n, uint8* _pDst, size_t) -> size_t {
		pCoder->Compress(_pSrc, _pDst, uint32(_n));
		return pCoder->GetCompressedLength();
	};
	Codec.m_Decompress = [pCoder](const uint8* _pBlock, size_t _BlockLen, uint8* _pDst, size_t _n) -> size_t {
		pCoder->DecompressChecked(_pBlock, _BlockLen, _pDst, uint32(_n));
		return CCompress::GetUncompressedLength(_pBlock);
	};
	return Codec;
}

std::vector<CCodec> Codecs()
{
	std::vector<CCodec> l;
	l.push_back(OurCodec("Huffman", COMPRESSTYPE_HUFFMAN, COMPRESSLEVEL_NORMAL));
	l.push_back(OurCodec("LZW/0", COMPRESSTYPE_LZW, COMPRESSLEVEL_LOW));
	l.push_back(OurCodec("LZW/1", COMPRESSTYPE_LZW, COMPRESSLEVEL_NORMAL));
	l.push_back(OurCodec("LZW/2", COMPRESSTYPE_LZW, COMPRESSLEVEL_HIGH));
	l.push_back(OurCodec("LZSS/0", COMPRESSTYPE_LZSS, COMPRESSLEVEL_LOW));
	l.push_back(OurCodec("LZSS/1", COMPRESSTYPE_LZSS, COMPRESSLEVEL_NORMAL));
	l.push_back(OurCodec("LZSS/2", COMPRESSTYPE_LZSS, COMPRESSLEVEL_HIGH));
	l.push_back(OurCodec("LZSSHuff/0", COMPRESSTYPE_LZSS_HUFFMAN, COMPRESSLEVEL_LOW));
	l.push_back(OurCodec("LZSSHuff/1", COMPRESSTYPE_LZSS_HUFFMAN, COMPRESSLEVEL_NORMAL));
	l.push_back(OurCodec("LZSSHuff/2", COMPRESSTYPE_LZSS_HUFFMAN, COMPRESSLEVEL_HIGH));
#ifdef ZDK_HAVE_ZLIB
	for (int Level : {1, 6, 9})
	{
		CCodec Codec;
		Codec.m_Name = "zlib/" + std::to_string(Level);
		Codec.m_Bound = [](size_t _n) { return size_t(compressBound(uLong(_n))); };
		Codec.m_Compress = [Level](const uint8* _pSrc, size_t _n, uint8* _pDst, size_t _Cap) -> size_t {
			uLongf Len = uLongf(_Cap);
			return compress2(_pDst, &Len, _pSrc, uLong(_n), Level) == Z_OK ? size_t(Len) : 0;
		};
		Codec.m_Decompress = [](const uint8* _pBlock, size_t _BlockLen, uint8* _pDst, size_t _n) -> size_t {
			uLongf Len = uLongf(_n);
			return uncompress(_pDst, &Len, _pBlock, uLong(_BlockLen)) == Z_OK ? size_t(Len) : 0;
		};
		l.push_back(Codec);
	}
#endif
#ifdef ZDK_HAVE_LZ4
	{
		CCodec Codec;
		Codec.m_Name = "lz4";
		Codec.m_Bound = [](size_t _n) { return size_t(LZ4_compressBound(int(_n))); };
		Codec.m_Compress = [](const uint8* _pSrc, size_t _n, uint8* _pDst, size_t _Cap) -> size_t {
			return size_t(LZ4_compress_default((const char*)_pSrc, (char*)_pDst, int(_n), int(_Cap)));
		};
		Codec.m_Decompress = [](const uint8* _pBlock, size_t _BlockLen, uint8* _pDst, size_t _n) -> size_t {
			int Len = LZ4_decompress_safe((const char*)_pBlock, (char*)_pDst, int(_BlockLen), int(_n));
			return Len < 0 ? 0 : size_t(Len);
		};
		l.push_back(Codec);
	}
#endif
#ifdef ZDK_HAVE_ZSTD
	for (int Level : {1, 3})
	{
		std::shared_ptr<ZSTD_CCtx> pCCtx(ZSTD_createCCtx(), ZSTD_freeCCtx);
		std::shared_ptr<ZSTD_DCtx> pDCtx(ZSTD_createDCtx(), ZSTD_freeDCtx);
		CCodec Codec;
		Codec.m_Name = "zstd/" + std::to_string(Level);
		Codec.m_Bound = [](size_t _n) { return ZSTD_compressBound(_n); };
		Codec.m_Compress = [Level, pCCtx](const uint8* _pSrc, size_t _n, uint8* _pDst, size_t _Cap) -> size_t {
			size_t Len = ZSTD_compressCCtx(pCCtx.get(), _pDst, _Cap, _pSrc, _n, Level);
			return ZSTD_isError(Len) ? 0 : Len;
		};
		Codec.m_Decompress = [pDCtx](const uint8* _pBlock, size_t _BlockLen, uint8* _pDst, size_t _n) -> size_t {
			size_t Len = ZSTD_decompressDCtx(pDCtx.get(), _pDst, _n, _pBlock, _BlockLen);
			return ZSTD_isError(Len) ? 0 : Len;
		};
		l.push_back(Codec);
	}
#endif
	return l;
}

// Compresses and checks the round trip once; the block for the decompression runs.
bool Prepare(const CCodec& _Codec, const TBytes& _Data, TBytes& _Block, std::string& _Error)
{
	try
	{
		TBytes Out(_Codec.m_Bound(_Data.size()));
		size_t Len = _Codec.m_Compress(_Data.data(), _Data.size(), Out.data(), Out.size());
		if (!Len)
		{
			_Error = "compression failed";
			return false;
		}
		_Block.assign(Out.begin(), Out.begin() + Len);
		TBytes Back(_Data.size());
		if (_Codec.m_Decompress(_Block.data(), _Block.size(), Back.data(), Back.size()) != _Data.size() || Back != _Data)
		{
			_Error = "round trip differs";
			return false;
		}
	}
	catch (CCException& e)
	{
		_Error = e.GetMessage();
		return false;
	}
	return true;
}

void BM_Compress(benchmark::State& _State, CCodec _Codec, const CInput* _pInput)
{
	TBytes Block;
	std::string Error;
	if (!Prepare(_Codec, _pInput->m_Data, Block, Error))
	{
		_State.SkipWithError(Error.c_str());
		return;
	}
	TBytes Out(_Codec.m_Bound(_pInput->m_Data.size()));
	for (auto _ : _State)
	{
		size_t Len = _Codec.m_Compress(_pInput->m_Data.data(), _pInput->m_Data.size(), Out.data(), Out.size());
		benchmark::DoNotOptimize(Len);
	}
	_State.SetBytesProcessed(int64_t(_State.iterations()) * int64_t(_pInput->m_Data.size()));
	_State.counters["ratio"] = double(Block.size()) / double(_pInput->m_Data.size());
}

void BM_Decompress(benchmark::State& _State, CCodec _Codec, const CInput* _pInput)
{
	TBytes Block;
	std::string Error;
	if (!Prepare(_Codec, _pInput->m_Data, Block, Error))
	{
		_State.SkipWithError(Error.c_str());
		return;
	}
	TBytes Out(_pInput->m_Data.size());
	for (auto _ : _State)
	{
		size_t Len = _Codec.m_Decompress(Block.data(), Block.size(), Out.data(), Out.size());
		benchmark::DoNotOptimize(Len);
	}
	_State.SetBytesProcessed(int64_t(_State.iterations()) * int64_t(_pInput->m_Data.size()));
	_State.counters["ratio"] = double(Block.size()) / double(_pInput->m_Data.size());
}
} // namespace

int main(int _argc, char** _argv)
{
	for (const CInput& Input : Inputs())
		for (const CCodec& Codec : Codecs())
		{
			benchmark::RegisterBenchmark(("Compress/" + Codec.m_Name + "/" + Input.m_pName).c_str(), BM_Compress, Codec, &Input)
				->Unit(benchmark::kMillisecond)
				->MinTime(0.2);
			benchmark::RegisterBenchmark(("Decompress/" + Codec.m_Name + "/" + Input.m_pName).c_str(), BM_Decompress, Codec,
				&Input)
				->Unit(benchmark::kMillisecond)
				->MinTime(0.2);
		}
	benchmark::Initialize(&_argc, _argv);
	if (benchmark::ReportUnrecognizedArguments(_argc, _argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
