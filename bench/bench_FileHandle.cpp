// Disk file throughput through CCFile (disk stream on the cached byte-stream layer)
// against plain pread/pwrite, with the same buffer sizes on one 8 MiB file in a
// temporary folder (the page cache holds it, so both sides measure the software path,
// not the disk). Both sides do the same work per timed iteration:
//   - sequential reads of the whole file (512 B to 1 MiB a call), file opened and
//     closed inside the loop on both sides;
//   - random reads of 1,024 buffer-aligned blocks (512 B to 64 KiB), the same offsets
//     on both sides, file opened once outside the loop;
//   - sequential writes of 2 MiB into a new file (512 B to 1 MiB a call), opened,
//     truncated and closed inside the loop;
//   - random writes of 256 blocks into the existing file.
// The two sides of each size are registered one after the other, so they run next
// to each other in time. Compare the *_CCFile and *_Posix lines of each size.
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

// Each pair of one size runs back to back, so a change of machine load between the
// two sides is as small as it can be.
void RegisterPair(const char* _pName, void (*_pfnCCFile)(benchmark::State&), void (*_pfnPosix)(benchmark::State&), int32 _Size)
{
	std::string Base = std::string("BM_") + _pName;
	benchmark::RegisterBenchmark((Base + "_CCFile").c_str(), _pfnCCFile)->Arg(_Size)->Unit(benchmark::kMillisecond);
	benchmark::RegisterBenchmark((Base + "_Posix").c_str(), _pfnPosix)->Arg(_Size)->Unit(benchmark::kMillisecond);
}
} // namespace

int main(int _argc, char** _argv)
{
	for (int32 Size : {512, 4096, 65536, 1 << 20})
		RegisterPair("SeqRead", BM_SeqRead_CCFile, BM_SeqRead_Posix, Size);
	for (int32 Size : {512, 4096, 65536})
		RegisterPair("RandRead", BM_RandRead_CCFile, BM_RandRead_Posix, Size);
	for (int32 Size : {512, 4096, 65536, 1 << 20})
		RegisterPair("SeqWrite", BM_SeqWrite_CCFile, BM_SeqWrite_Posix, Size);
	for (int32 Size : {512, 4096, 65536})
		RegisterPair("RandWrite", BM_RandWrite_CCFile, BM_RandWrite_Posix, Size);
	benchmark::Initialize(&_argc, _argv);
	if (benchmark::ReportUnrecognizedArguments(_argc, _argv))
		return 1;
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
