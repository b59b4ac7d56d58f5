// Cached byte streams against plain pread/pwrite with the same buffer sizes.
#include <benchmark/benchmark.h>

#include "MFile_StreamMgr.h"
#include "MRTC_System.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

const int64 FILE_SIZE = 16 << 20;

// Creates the 16 MiB input on the first call and returns the same path afterwards.
const std::string& TestFile()
{
	static std::string s_Name;
	if (s_Name.empty())
	{
		char Templ[] = "/tmp/zdk_bench_file_XXXXXX";
		// mkstemp replaces the XXXXXX in Templ in place, so s_Name can be set only after this
		// call.
		int fd = mkstemp(Templ);
		std::vector<char> Data(FILE_SIZE);
		for (int64 i = 0; i < FILE_SIZE; i++)
			Data[i] = char(i * 31);
		if (fd >= 0)
		{
			if (write(fd, Data.data(), Data.size()) != ssize_t(Data.size()))
				abort();
			close(fd);
		}
		s_Name = Templ;
		// Registered after s_Name was constructed, so at exit this runs before the string is
		// destroyed and can still read the path.
		atexit([] { unlink(s_Name.c_str()); });
	}
	return s_Name;
}

// Linear congruential step on the caller's state, wrapping modulo 2^64. The shift drops the weaker
// low bits and leaves a 31-bit value, well above the largest offset in the file.
uint64 Rand(uint64& _s)
{
	_s = _s * 6364136223846793005ull + 1442695040888963407ull;
	return _s >> 33;
}

void BM_SeqRead_ByteStream(benchmark::State& _State)
{
	int Chunk = int(_State.range(0));
	std::vector<char> Buf(Chunk);
	const std::string& Name = TestFile(); // written before the timing starts
	for (auto _ : _State)
	{
		// Opened anew each iteration, so setting up and destroying the stream is timed, as open
		// and close are in the pread version.
		CByteStream Stream;
		Stream.Create(CStr(Name.c_str()), BYTESTREAM_READ);
		// Chunk must divide FILE_SIZE for the byte count below to be exact: 4096 gives 4096 reads,
		// 65536 gives 256.
		for (int64 p = 0; p < FILE_SIZE; p += Chunk)
			Stream.Read(Buf.data(), Chunk);
		benchmark::DoNotOptimize(Buf.data());
	}
	_State.SetBytesProcessed(_State.iterations() * FILE_SIZE);
}

void BM_SeqRead_Pread(benchmark::State& _State)
{
	int Chunk = int(_State.range(0));
	std::vector<char> Buf(Chunk);
	const std::string& Name = TestFile();
	for (auto _ : _State)
	{
		int fd = open(Name.c_str(), O_RDONLY);
		for (int64 p = 0; p < FILE_SIZE; p += Chunk)
			benchmark::DoNotOptimize(pread(fd, Buf.data(), Chunk, p));
		close(fd);
	}
	_State.SetBytesProcessed(_State.iterations() * FILE_SIZE);
}

void BM_RandRead_ByteStream(benchmark::State& _State)
{
	int Chunk = int(_State.range(0));
	std::vector<char> Buf(Chunk);
	// Unlike the sequential case, one stream serves the whole loop, so only seeks and reads are
	// timed.
	CByteStream Stream;
	Stream.Create(CStr(TestFile().c_str()), BYTESTREAM_READ);
	uint64 Seed = 1;
	for (auto _ : _State)
	{
		// The modulo keeps the whole read inside the file: with Chunk 4096 the largest offset is
		// 16773119, and the read ends one byte before the end.
		Stream.SeekBeg(int64(Rand(Seed) % uint64(FILE_SIZE - Chunk)));
		Stream.Read(Buf.data(), Chunk);
		benchmark::DoNotOptimize(Buf.data());
	}
	_State.SetBytesProcessed(_State.iterations() * Chunk);
}

void BM_RandRead_Pread(benchmark::State& _State)
{
	int Chunk = int(_State.range(0));
	std::vector<char> Buf(Chunk);
	int fd = open(TestFile().c_str(), O_RDONLY);
	// Same seed as the stream version, so both follow the same sequence of offsets.
	uint64 Seed = 1;
	for (auto _ : _State)
		benchmark::DoNotOptimize(pread(fd, Buf.data(), Chunk, off_t(Rand(Seed) % uint64(FILE_SIZE - Chunk))));
	close(fd);
	_State.SetBytesProcessed(_State.iterations() * Chunk);
}

void BM_SeqWrite_ByteStream(benchmark::State& _State)
{
	int Chunk = int(_State.range(0));
	std::vector<char> Buf(Chunk, 'w');
	std::string Name = TestFile() + ".out";
	for (auto _ : _State)
	{
		CByteStream Stream;
		Stream.Create(CStr(Name.c_str()), BYTESTREAM_WRITE | BYTESTREAM_CREATE | BYTESTREAM_TRUNCATE);
		for (int64 p = 0; p < (4 << 20); p += Chunk)
			Stream.Write(Buf.data(), Chunk);
		// Closing inside the loop puts the cost of finishing the file into the timing, as close
		// does in the pwrite version.
		Stream.Close();
	}
	unlink(Name.c_str());
	_State.SetBytesProcessed(_State.iterations() * (4 << 20));
}

void BM_SeqWrite_Pwrite(benchmark::State& _State)
{
	int Chunk = int(_State.range(0));
	std::vector<char> Buf(Chunk, 'w');
	std::string Name = TestFile() + ".out";
	for (auto _ : _State)
	{
		int fd = open(Name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
		for (int64 p = 0; p < (4 << 20); p += Chunk)
			benchmark::DoNotOptimize(pwrite(fd, Buf.data(), Chunk, p));
		close(fd);
	}
	unlink(Name.c_str());
	_State.SetBytesProcessed(_State.iterations() * (4 << 20));
}

} // namespace

BENCHMARK(BM_SeqRead_ByteStream)->Arg(4096)->Arg(65536);
BENCHMARK(BM_SeqRead_Pread)->Arg(4096)->Arg(65536);
BENCHMARK(BM_RandRead_ByteStream)->Arg(64)->Arg(4096);
BENCHMARK(BM_RandRead_Pread)->Arg(64)->Arg(4096);
BENCHMARK(BM_SeqWrite_ByteStream)->Arg(4096)->Arg(65536);
BENCHMARK(BM_SeqWrite_Pwrite)->Arg(4096)->Arg(65536);
BENCHMARK_MAIN();
