// The main function of the benchmark programs. A benchmark whose peer libraries were
// not all found when it was built (bench/CMakeLists.txt defines ZDK_BENCH_PEER_MISSING
// as the list of missing peers with their Debian packages, and ZDK_HAVE_<PEER> for each
// peer it found) says so in one line on standard error and runs its own rows.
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
	fprintf(stderr, "%s: peer not installed, its rows are left out: %s\n", _pProgram,     \
		ZDK_BENCH_PEER_MISSING)
#else
#define ZDK_BENCH_SAY_PEER_MISSING(_pProgram) ((void)(_pProgram))
#endif

#endif
