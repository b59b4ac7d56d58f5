// Block coders against the libraries a user would otherwise pick: compress and
// decompress speed (bytes per second of uncompressed data) and ratio (block bytes /
// input bytes) of types 2, 3, 6 and 7 at each level, zlib levels 1, 6 and 9, LZ4 and
// zstd levels 1 and 3, and the Unix compress program (ncompress, the LZW peer), over
// the same generated inputs (text, binary records and a mixed input of several MiB
// that holds some random bytes), in one run. Every codec's round trip is checked
// before it is timed. What the sides do:
//   - the library codecs code one whole buffer in memory per call;
//   - compress runs as a process per call ("compress -c -f", "compress -d -c"), fed
//     from an in-memory file and read through a pipe, timed in wall time (the work is
//     in the child process): its figures include starting
//     the process (about a millisecond), which weighs little on inputs of 1 MiB and
//     more, so read them as an upper bound of its time;
//   - an incompressible input (256 KiB of random bytes) is not timed, since no coder
//     is used on such data; its ratios are printed before the tables instead.
#include "MComp.h"
#include "MRTC_Exception.h"
#include "../tests/Shared/Mcc/CompCorpusGen.h"

#include "BenchMain.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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
using namespace NCompCorpus;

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

// The input left out of the speed tables: only its ratios are reported.
const CInput& IncompressibleInput()
{
	static const CInput s_Input = {"random256K", MakeRandom(256 << 10, 1)};
	return s_Input;
}

// Runs the compress program with _pArgs on _n bytes (fed from an in-memory file) and
// reads its output into _pDst; the output length, 0 when it failed or did not fit.
size_t RunCompressProgram(char* const* _pArgs, const uint8* _pSrc, size_t _n, uint8* _pDst, size_t _Cap)
{
	int fdIn = memfd_create("zdk_bench_compress", 0);
	if (fdIn < 0)
		return 0;
	for (size_t Done = 0; Done < _n;)
	{
		ssize_t w = write(fdIn, _pSrc + Done, _n - Done);
		if (w <= 0)
		{
			close(fdIn);
			return 0;
		}
		Done += size_t(w);
	}
	lseek(fdIn, 0, SEEK_SET);
	int lPipe[2];
	if (pipe(lPipe) != 0)
	{
		close(fdIn);
		return 0;
	}
	posix_spawn_file_actions_t Actions;
	posix_spawn_file_actions_init(&Actions);
	posix_spawn_file_actions_adddup2(&Actions, fdIn, 0);
	posix_spawn_file_actions_adddup2(&Actions, lPipe[1], 1);
	posix_spawn_file_actions_addclose(&Actions, lPipe[0]);
	pid_t Pid = -1;
	int Err = posix_spawnp(&Pid, _pArgs[0], &Actions, nullptr, _pArgs, environ);
	posix_spawn_file_actions_destroy(&Actions);
	close(fdIn);
	close(lPipe[1]);
	size_t Len = 0;
	bool bFits = true;
	if (Err == 0)
		for (;;)
		{
			uint8 lSpill[4096];
			uint8* pTo = (Len < _Cap) ? _pDst + Len : lSpill;
			size_t Room = (Len < _Cap) ? _Cap - Len : sizeof(lSpill);
			ssize_t r = read(lPipe[0], pTo, Room);
			if (r <= 0)
				break;
			if (pTo == lSpill)
				bFits = false;
			else
				Len += size_t(r);
		}
	close(lPipe[0]);
	int Status = 0;
	if (Err != 0 || waitpid(Pid, &Status, 0) != Pid || !WIFEXITED(Status) || WEXITSTATUS(Status) > 2 || !bFits)
		return 0;
	return Len;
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
	{
		// The Unix compress program: LZW with up to 16-bit codes.
		CCodec Codec;
		Codec.m_Name = "compress";
		Codec.m_Bound = [](size_t _n) { return _n + _n / 2 + 64; };
		Codec.m_Compress = [](const uint8* _pSrc, size_t _n, uint8* _pDst, size_t _Cap) -> size_t {
			char a0[] = "compress", a1[] = "-c", a2[] = "-f";
			char* lArgs[] = {a0, a1, a2, nullptr};
			return RunCompressProgram(lArgs, _pSrc, _n, _pDst, _Cap);
		};
		Codec.m_Decompress = [](const uint8* _pBlock, size_t _BlockLen, uint8* _pDst, size_t _n) -> size_t {
			char a0[] = "compress", a1[] = "-d", a2[] = "-c";
			char* lArgs[] = {a0, a1, a2, nullptr};
			return RunCompressProgram(lArgs, _pBlock, _BlockLen, _pDst, _n);
		};
		l.push_back(Codec);
	}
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
	ZDK_BENCH_SAY_PEER_MISSING(_argv[0]);
	// Ratios on the incompressible input (block bytes / input bytes), untimed.
	for (const CCodec& Codec : Codecs())
	{
		TBytes Block;
		std::string Error;
		const CInput& Input = IncompressibleInput();
		if (Prepare(Codec, Input.m_Data, Block, Error))
			fprintf(stderr, "ratio %-12s %s: %.4f\n", Codec.m_Name.c_str(), Input.m_pName,
				double(Block.size()) / double(Input.m_Data.size()));
		else
			fprintf(stderr, "ratio %-12s %s: %s\n", Codec.m_Name.c_str(), Input.m_pName, Error.c_str());
	}
	for (const CInput& Input : Inputs())
		for (const CCodec& Codec : Codecs())
		{
			auto* pCompress =
				benchmark::RegisterBenchmark(("Compress/" + Codec.m_Name + "/" + Input.m_pName).c_str(), BM_Compress, Codec, &Input)
					->Unit(benchmark::kMillisecond)
					->MinTime(0.2);
			auto* pDecompress = benchmark::RegisterBenchmark(("Decompress/" + Codec.m_Name + "/" + Input.m_pName).c_str(),
				BM_Decompress, Codec, &Input)
									->Unit(benchmark::kMillisecond)
									->MinTime(0.2);
			// The program's work is done in another process: its time is wall time.
			if (Codec.m_Name == "compress")
			{
				pCompress->UseRealTime();
				pDecompress->UseRealTime();
			}
		}
	benchmark::Initialize(&_argc, _argv);
	if (benchmark::ReportUnrecognizedArguments(_argc, _argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
