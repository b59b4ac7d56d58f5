// Standalone driver of the fuzz targets: `fuzz_smoke TARGET CORPUS` feeds every file of
// the corpus folder to the target's LLVMFuzzerTestOneInput, then every truncation of each file (evenly spaced lengths
// when a file is longer than MAX_CUTS bytes) and a fixed set of byte-flipped variants
// from a seeded generator, so the run is the same every time. The counts are small so
// the smoke run of a target takes seconds; long runs are libFuzzer's job. A crash or
// sanitizer report fails the run.
#include "FuzzTargets.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <vector>

enum
{
	MAX_CUTS = 256,         // truncations of one seed
	MUTANTS_PER_SEED = 50,  // flipped variants of one seed
	RANDOM_INPUTS = 200,    // random inputs of up to 255 bytes
};

static std::vector<uint8_t> ReadFile(const std::string& _Path)
{
	std::vector<uint8_t> Data;
	FILE* pFile = fopen(_Path.c_str(), "rb");
	if (!pFile)
		return Data;
	uint8_t Buffer[65536];
	size_t n;
	while ((n = fread(Buffer, 1, sizeof(Buffer), pFile)) > 0)
		Data.insert(Data.end(), Buffer, Buffer + n);
	fclose(pFile);
	return Data;
}

int main(int _argc, char** _argv)
{
	const SFuzzTarget* pTarget = nullptr;
	for (size_t i = 0; _argc > 1 && i < g_nFuzzTargets; i++)
		if (strcmp(g_lFuzzTargets[i].m_pName, _argv[1]) == 0)
			pTarget = &g_lFuzzTargets[i];
	if (!pTarget)
	{
		fprintf(stderr, "usage: fuzz_smoke TARGET [CORPUS]\ntargets:");
		for (size_t i = 0; i < g_nFuzzTargets; i++)
			fprintf(stderr, " %s", g_lFuzzTargets[i].m_pName);
		fprintf(stderr, "\n");
		return 2;
	}
	const auto LLVMFuzzerTestOneInput = pTarget->m_pfnTestOneInput;

	std::vector<std::vector<uint8_t>> lSeeds;
	if (_argc > 2)
	{
		DIR* pDir = opendir(_argv[2]);
		if (!pDir)
		{
			fprintf(stderr, "fuzz_smoke: %s: cannot open the corpus folder\n", _argv[2]);
			return 2;
		}
		while (dirent* pEntry = readdir(pDir))
		{
			if (pEntry->d_name[0] == '.')
				continue;
			lSeeds.push_back(ReadFile(std::string(_argv[2]) + "/" + pEntry->d_name));
		}
		closedir(pDir);
	}
	lSeeds.push_back({});

	uint64_t State = 0x9E3779B97F4A7C15ull;
	auto Next = [&State]() {
		State ^= State << 13;
		State ^= State >> 7;
		State ^= State << 17;
		return State;
	};

	size_t nRuns = 0;
	for (const std::vector<uint8_t>& Seed : lSeeds)
	{
		LLVMFuzzerTestOneInput(Seed.data(), Seed.size());
		// Every truncation, up to MAX_CUTS of them.
		size_t Step = Seed.size() > MAX_CUTS ? (Seed.size() + MAX_CUTS - 1) / MAX_CUTS : 1;
		for (size_t Len = 0; Len < Seed.size(); Len += Step)
		{
			std::vector<uint8_t> Cut(Seed.begin(), Seed.begin() + Len);
			LLVMFuzzerTestOneInput(Cut.data(), Cut.size());
			nRuns++;
		}
		// Flipped bytes and bits.
		for (int i = 0; i < MUTANTS_PER_SEED && !Seed.empty(); i++)
		{
			std::vector<uint8_t> Mutant = Seed;
			int nFlips = 1 + int(Next() % 4);
			for (int f = 0; f < nFlips; f++)
			{
				size_t Pos = size_t(Next() % Mutant.size());
				if (Next() & 1)
					Mutant[Pos] ^= uint8_t(1u << (Next() % 8));
				else
					Mutant[Pos] = uint8_t(Next());
			}
			LLVMFuzzerTestOneInput(Mutant.data(), Mutant.size());
			nRuns++;
		}
	}
	// Random inputs of small sizes.
	for (int i = 0; i < RANDOM_INPUTS; i++)
	{
		std::vector<uint8_t> Random(size_t(Next() % 256));
		for (uint8_t& b : Random)
			b = uint8_t(Next());
		LLVMFuzzerTestOneInput(Random.data(), Random.size());
		nRuns++;
	}
	printf("%zu inputs run from %zu seeds\n", nRuns, lSeeds.size());
	return 0;
}
