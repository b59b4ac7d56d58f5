// CRC-32 throughput: CMDA_CRC32Checker against zlib's crc32 on the same buffers
// (1 KiB, 64 KiB, 4 MiB). Both compute the same standard CRC-32; the benchmark checks
// that they agree before timing.
#include "MMisc.h"

#include "BenchMain.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef ZDK_HAVE_ZLIB
#include <zlib.h>
#endif

namespace
{
// Returns at least _Size bytes, perhaps more, because the buffer only grows; callers pass on their
// own Size. Growing can reallocate, so a pointer taken before a larger request must not be used
// after it.
const std::vector<uint8>& Buffer(size_t _Size)
{
	static std::vector<uint8> s_lData;
	if (s_lData.size() < _Size)
	{
		s_lData.resize(_Size);
		// Growth refills the whole buffer from this fixed seed, so the first 1 KiB holds the same
		// bytes whatever the final length.
		uint32 s = 12345;
		for (uint8& b : s_lData)
		{
			s = s * 1664525u + 1013904223u;
			b = uint8(s >> 24);
		}
	}
	return s_lData;
}

void BM_Crc32_MDA(benchmark::State& _State)
{
	const size_t Size = size_t(_State.range(0));
	const uint8* p = Buffer(Size).data();
	for (auto _ : _State)
	{
		// A new checker per iteration keeps one CRC from carrying over into the next.
		CMDA_CRC32Checker Crc;
		Crc.AddBlock(p, mint(Size));
		benchmark::DoNotOptimize(Crc.m_CRC);
	}
	_State.SetBytesProcessed(int64_t(_State.iterations()) * int64_t(Size));
}
BENCHMARK(BM_Crc32_MDA)->Arg(1 << 10)->Arg(64 << 10)->Arg(4 << 20);

#ifdef ZDK_HAVE_ZLIB
void BM_Crc32_Zlib(benchmark::State& _State)
{
	const size_t Size = size_t(_State.range(0));
	const uint8* p = Buffer(Size).data();

	CMDA_CRC32Checker Check;
	Check.AddBlock(p, mint(Size));
	if (Check.m_CRC != uint32(crc32(0L, p, uInt(Size))))
	{
		_State.SkipWithError("CRC-32 values differ from zlib");
		// Leaves before the timed loop, so a mismatch gives an error and no speed.
		return;
	}

	for (auto _ : _State)
	{
		uLong c = crc32(0L, p, uInt(Size));
		benchmark::DoNotOptimize(c);
	}
	_State.SetBytesProcessed(int64_t(_State.iterations()) * int64_t(Size));
}
BENCHMARK(BM_Crc32_Zlib)->Arg(1 << 10)->Arg(64 << 10)->Arg(4 << 20);
#endif
} // namespace

ZDK_BENCH_MAIN();
