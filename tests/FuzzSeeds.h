// Seeds for the fuzz targets from the tests that build their reproducers: with the
// environment variable ZDK_WRITE_FUZZ_SEEDS naming a folder, KeepFuzzSeed writes the
// bytes as <folder>/<target>/<name> (the layout of fuzz/corpus/); otherwise it does
// nothing. Running a test program so refreshes the committed seeds after a format
// change.
#ifndef FUZZSEEDS_H
#define FUZZSEEDS_H

#include "Mrtc.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace NTestSupport
{
inline void KeepFuzzSeed(const char* _pTarget, const std::string& _Name, const uint8* _pBytes, size_t _Size)
{
	const char* pFolder = getenv("ZDK_WRITE_FUZZ_SEEDS");
	if (!pFolder || !pFolder[0])
		return;
	const std::filesystem::path Folder = std::filesystem::path(pFolder) / _pTarget;
	std::filesystem::create_directories(Folder);
	std::ofstream Out(Folder / _Name, std::ios::binary | std::ios::trunc);
	Out.write(reinterpret_cast<const char*>(_pBytes), std::streamsize(_Size));
	if (!Out)
		throw std::runtime_error("fuzz seed not written: " + (Folder / _Name).string());
}
inline void KeepFuzzSeed(const char* _pTarget, const std::string& _Name, const std::vector<uint8>& _Bytes)
{
	KeepFuzzSeed(_pTarget, _Name, _Bytes.data(), _Bytes.size());
}
} // namespace NTestSupport

#endif
