// WAV files of 8- and 16-bit samples, mono and stereo, ten seconds at 44100 Hz each,
// read from disk into waveforms (CWaveform::WT_ReadWAV: the whole file, the chunk walk
// and the samples into the image) against libsndfile reading the same files (sf_open,
// then sf_read_raw of every frame into a buffer of the samples' size, allocated per
// read as the waveform's is). Both sides keep the samples as stored. The figure that
// matters is the ratio (goal: 0.8 of libsndfile's speed or better).
#include "BenchMain.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "Sound/MWaveform.h"

#ifdef ZDK_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace
{
const int RATE = 44100;
const int SECONDS = 10;

void Put(std::vector<uint8_t>& _l, uint32_t _v, int _n)
{
	for (int i = 0; i < _n; i++)
		_l.push_back(uint8_t(_v >> (8 * i)));
}

// The path of a WAV file of the shape, written once into a folder under /tmp.
std::string WavFile(int _Bits, int _nChannels)
{
	static std::string s_Folder;
	if (s_Folder.empty())
	{
		char Template[] = "/tmp/zdk_bench_wave_XXXXXX";
		s_Folder = mkdtemp(Template) ? Template : "/tmp";
	}
	const std::string Path = s_Folder + "/w" + std::to_string(_Bits) + "_" + std::to_string(_nChannels) + ".wav";
	if (access(Path.c_str(), R_OK) == 0)
		return Path;

	const int Align = _nChannels * _Bits / 8;
	const uint32_t DataSize = uint32_t(RATE * SECONDS * Align);
	std::vector<uint8_t> l = {'R', 'I', 'F', 'F'};
	Put(l, 4 + 8 + 16 + 8 + DataSize, 4);
	l.insert(l.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
	Put(l, 16, 4);
	Put(l, 1, 2);
	Put(l, uint32_t(_nChannels), 2);
	Put(l, RATE, 4);
	Put(l, uint32_t(RATE * Align), 4);
	Put(l, uint32_t(Align), 2);
	Put(l, uint32_t(_Bits), 2);
	l.insert(l.end(), {'d', 'a', 't', 'a'});
	Put(l, DataSize, 4);
	uint32_t s = 1;
	for (uint32_t i = 0; i < DataSize; i++)
	{
		s = s * 1103515245u + 12345u;
		l.push_back(uint8_t(s >> 24));
	}
	FILE* pFile = fopen(Path.c_str(), "wb");
	if (pFile)
	{
		fwrite(l.data(), 1, l.size(), pFile);
		fclose(pFile);
	}
	return Path;
}

void BM_Wave_ZDK(benchmark::State& _State)
{
	const std::string Path = WavFile(int(_State.range(0)), int(_State.range(1)));
	int64_t nBytes = 0;
	for (auto _ : _State)
	{
		spCWaveform spWave = new CWaveform;
		spWave->WT_ReadWAV(Path.c_str());
		nBytes += spWave->WT_GetBufferSize();
		benchmark::DoNotOptimize(spWave->Lock());
		spWave->Unlock();
	}
	_State.SetBytesProcessed(nBytes);
}

#ifdef ZDK_HAVE_SNDFILE
void BM_Wave_Sndfile(benchmark::State& _State)
{
	const std::string Path = WavFile(int(_State.range(0)), int(_State.range(1)));
	int64_t nBytes = 0;
	for (auto _ : _State)
	{
		SF_INFO Info = {};
		SNDFILE* pFile = sf_open(Path.c_str(), SFM_READ, &Info);
		if (!pFile)
		{
			_State.SkipWithError("sf_open failed");
			break;
		}
		const int Align = int(_State.range(0)) / 8 * Info.channels;
		std::vector<uint8_t> lSamples(size_t(Info.frames) * size_t(Align));
		nBytes += sf_read_raw(pFile, lSamples.data(), sf_count_t(lSamples.size()));
		benchmark::DoNotOptimize(lSamples.data());
		sf_close(pFile);
	}
	_State.SetBytesProcessed(nBytes);
}
#endif
} // namespace

// Arguments: bits per sample, channels.
BENCHMARK(BM_Wave_ZDK)->Args({8, 1})->Args({8, 2})->Args({16, 1})->Args({16, 2});
#ifdef ZDK_HAVE_SNDFILE
BENCHMARK(BM_Wave_Sndfile)->Args({8, 1})->Args({8, 2})->Args({16, 1})->Args({16, 2});
#endif

ZDK_BENCH_MAIN();
