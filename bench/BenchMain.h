// The main function of the benchmark programs. A benchmark whose peer library was not
// found when it was built (its CMake defines ZDK_BENCH_PEER_MISSING as the package to
// install) says so in one line on standard error and runs its own rows.
#ifndef BENCHMAIN_H
#define BENCHMAIN_H

#include <benchmark/benchmark.h>

#include <cstdio>

#define ZDK_BENCH_MAIN()                                                                    \
	int main(int _argc, char** _argv)                                                       \
	{                                                                                       \
		ZDK_BENCH_SAY_PEER_MISSING(_argv[0]);                                               \
		benchmark::Initialize(&_argc, _argv);                                               \
		if (benchmark::ReportUnrecognizedArguments(_argc, _argv))                           \
			return 1;                                                                       \
		benchmark::RunSpecifiedBenchmarks();                                                \
		benchmark::Shutdown();                                                              \
		return 0;                                                                           \
	}

#ifdef ZDK_BENCH_PEER_MISSING
#define ZDK_BENCH_SAY_PEER_MISSING(_pProgram)                                               \
	fprintf(stderr, "%s: the peer is not installed (%s); only the project's rows run\n", \
		_pProgram, ZDK_BENCH_PEER_MISSING)
#else
#define ZDK_BENCH_SAY_PEER_MISSING(_pProgram) ((void)(_pProgram))
#endif

#endif
