// Disk file throughput through CCFile (disk stream on the cached byte-stream layer)
// against plain pread/pwrite, with the same buffer sizes (512 B, 4 KiB, 64 KiB) on
// one 8 MiB file in a temporary folder: sequential reads, random reads, sequential
// writes. Compare the *_CCFile and *_Posix lines of each size.
#include "MFile.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
const int64 FILE_SIZE = 8 << 20;

// The test folder and a filled file, made once and removed at exit.
class CBenchFiles
{
public:
	std::string m_Dir;
	std::string m_ReadFile;
	std::string m_WriteFile;

	CBenchFiles()
	{
		char Template[] = "/tmp/zdk_bench_file_XXXXXX";
		m_Dir = mkdtemp(Template) ? Template : "/tmp";
		m_ReadFile = m_Dir + "/read.bin";
		m_WriteFile = m_Dir + "/write.bin";
		std::vector<uint8> Data((size_t)FILE_SIZE);
		uint32 s = 1;
		for (uint8& b : Data)
		{
			s = s * 1664525u + 1013904223u;
			b = uint8(s >> 24);
		}
		int fd = open(m_ReadFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (fd >= 0)
		{
			if (write(fd, Data.data(), Data.size()) != ssize_t(Data.size()))
				abort();
			close(fd);
		}
	}
	~CBenchFiles()
	{
		unlink(m_ReadFile.c_str());
		unlink(m_WriteFile.c_str());
		rmdir(m_Dir.c_str());
	}
};

CBenchFiles& Files()
{
	static CBenchFiles s_Files;
	return s_Files;
}

// Offsets of the random reads: buffer-aligned, the same sequence for both sides.
std::vector<int32> RandomOffsets(int32 _Size, int _Count)
{
	std::vector<int32> l((size_t)_Count);
	uint32 s = 7;
	int32 nSlots = int32(FILE_SIZE / _Size);
	for (int32& o : l)
	{
		s = s * 1664525u + 1013904223u;
		o = int32((s >> 8) % uint32(nSlots)) * _Size;
	}
	return l;
}

void BM_SeqRead_CCFile(benchmark::State& _State)
{
	int32 Size = int32(_State.range(0));
	Files(); // made before timing starts
	std::vector<uint8> Buf((size_t)Size);
	for (auto _ : _State)
	{
		CCFile File;
		File.Open(Files().m_ReadFile.c_str(), FILEMODE_READ | FILEMODE_BINARY);
		for (int64 Pos = 0; Pos < FILE_SIZE; Pos += Size)
			File.Read(Buf.data(), mint(Size));
		benchmark::DoNotOptimize(Buf.data());
	}
	_State.SetBytesProcessed(_State.iterations() * FILE_SIZE);
}

void BM_SeqRead_Posix(benchmark::State& _State)
{
	int32 Size = int32(_State.range(0));
	Files(); // made before timing starts
	std::vector<uint8> Buf((size_t)Size);
	for (auto _ : _State)
	{
		int fd = open(Files().m_ReadFile.c_str(), O_RDONLY);
		for (int64 Pos = 0; Pos < FILE_SIZE; Pos += Size)
			if (pread(fd, Buf.data(), size_t(Size), Pos) != Size)
				abort();
		close(fd);
		benchmark::DoNotOptimize(Buf.data());
	}
	_State.SetBytesProcessed(_State.iterations() * FILE_SIZE);
}

void BM_RandRead_CCFile(benchmark::State& _State)
{
	int32 Size = int32(_State.range(0));
	Files(); // made before timing starts
	std::vector<uint8> Buf((size_t)Size);
	std::vector<int32> lOffsets = RandomOffsets(Size, 1024);
	CCFile File;
	File.Open(Files().m_ReadFile.c_str(), FILEMODE_READ | FILEMODE_BINARY);
	for (auto _ : _State)
	{
		for (int32 Offset : lOffsets)
		{
			File.Seek(Offset);
			File.Read(Buf.data(), mint(Size));
		}
		benchmark::DoNotOptimize(Buf.data());
	}
	_State.SetBytesProcessed(_State.iterations() * int64(lOffsets.size()) * Size);
}

void BM_RandRead_Posix(benchmark::State& _State)
{
	int32 Size = int32(_State.range(0));
	Files(); // made before timing starts
	std::vector<uint8> Buf((size_t)Size);
	std::vector<int32> lOffsets = RandomOffsets(Size, 1024);
	int fd = open(Files().m_ReadFile.c_str(), O_RDONLY);
	for (auto _ : _State)
	{
		for (int32 Offset : lOffsets)
			if (pread(fd, Buf.data(), size_t(Size), Offset) != Size)
				abort();
		benchmark::DoNotOptimize(Buf.data());
	}
	close(fd);
	_State.SetBytesProcessed(_State.iterations() * int64(lOffsets.size()) * Size);
}

const int64 WRITE_SIZE = 2 << 20;

void BM_SeqWrite_CCFile(benchmark::State& _State)
{
	int32 Size = int32(_State.range(0));
	Files(); // made before timing starts
	std::vector<uint8> Buf(size_t(Size), 0x5A);
	for (auto _ : _State)
	{
		CCFile File;
		File.Open(Files().m_WriteFile.c_str(), FILEMODE_WRITE | FILEMODE_BINARY);
		for (int64 Pos = 0; Pos < WRITE_SIZE; Pos += Size)
			File.Write(Buf.data(), mint(Size));
		File.Close();
	}
	_State.SetBytesProcessed(_State.iterations() * WRITE_SIZE);
}

void BM_SeqWrite_Posix(benchmark::State& _State)
{
	int32 Size = int32(_State.range(0));
	Files(); // made before timing starts
	std::vector<uint8> Buf(size_t(Size), 0x5A);
	for (auto _ : _State)
	{
		int fd = open(Files().m_WriteFile.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
		for (int64 Pos = 0; Pos < WRITE_SIZE; Pos += Size)
			if (pwrite(fd, Buf.data(), size_t(Size), Pos) != Size)
				abort();
		close(fd);
	}
	_State.SetBytesProcessed(_State.iterations() * WRITE_SIZE);
}

void BM_RandWrite_CCFile(benchmark::State& _State)
{
	int32 Size = int32(_State.range(0));
	Files(); // made before timing starts
	std::vector<uint8> Buf(size_t(Size), 0x33);
	std::vector<int32> lOffsets = RandomOffsets(Size, 256);
	for (auto _ : _State)
	{
		CCFile File;
		File.Open(Files().m_ReadFile.c_str(), FILEMODE_READ | FILEMODE_WRITE | FILEMODE_BINARY);
		for (int32 Offset : lOffsets)
		{
			File.Seek(Offset);
			File.Write(Buf.data(), mint(Size));
		}
		File.Close();
	}
	_State.SetBytesProcessed(_State.iterations() * int64(lOffsets.size()) * Size);
}

void BM_RandWrite_Posix(benchmark::State& _State)
{
	int32 Size = int32(_State.range(0));
	Files(); // made before timing starts
	std::vector<uint8> Buf(size_t(Size), 0x33);
	std::vector<int32> lOffsets = RandomOffsets(Size, 256);
	for (auto _ : _State)
	{
		int fd = open(Files().m_ReadFile.c_str(), O_RDWR);
		for (int32 Offset : lOffsets)
			if (pwrite(fd, Buf.data(), size_t(Size), Offset) != Size)
				abort();
		close(fd);
	}
	_State.SetBytesProcessed(_State.iterations() * int64(lOffsets.size()) * Size);
}
} // namespace

BENCHMARK(BM_SeqRead_CCFile)->Arg(512)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeqRead_Posix)->Arg(512)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandRead_CCFile)->Arg(512)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandRead_Posix)->Arg(512)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeqWrite_CCFile)->Arg(512)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeqWrite_Posix)->Arg(512)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandWrite_CCFile)->Arg(512)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RandWrite_Posix)->Arg(512)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
