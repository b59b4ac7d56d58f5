// The fuzz targets of the smoke program, each under its file's name ("fuzz_ASE").
#pragma once

#include <cstddef>
#include <cstdint>

struct SFuzzTarget
{
	const char* m_pName;
	int (*m_pfnTestOneInput)(const uint8_t* _pData, size_t _Size);
};

extern const SFuzzTarget g_lFuzzTargets[];
extern const size_t g_nFuzzTargets;
