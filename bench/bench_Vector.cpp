// TList_Vector against std::vector: appending, inserting in the middle, deleting,
// random access and copying, for int and for a shared-string element type.
#include "MDA_Vector.h"
#include "MRTC_Str.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{

// Appending N ints one at a time (fixed grow step of 16 against doubling).
void BM_PushBack_TList(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	for (auto _ : _State)
	{
		TList_Vector<int> v;
		for (int i = 0; i < n; i++)
			v.Add(i);
		benchmark::DoNotOptimize(v.GetBasePtr());
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

// The same with the grow step raised the way callers that expect many elements do.
void BM_PushBack_TList_Grow4096(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	for (auto _ : _State)
	{
		TList_Vector<int> v;
		v.SetGrow(4096);
		for (int i = 0; i < n; i++)
			v.Add(i);
		benchmark::DoNotOptimize(v.GetBasePtr());
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

void BM_PushBack_Std(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	for (auto _ : _State)
	{
		std::vector<int> v;
		for (int i = 0; i < n; i++)
			v.push_back(i);
		benchmark::DoNotOptimize(v.data());
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

// Building a list of N ints by inserting each in the middle.
void BM_InsertMiddle_TList(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	for (auto _ : _State)
	{
		TList_Vector<int> v;
		for (int i = 0; i < n; i++)
			v.Insert(v.Len() / 2, i);
		benchmark::DoNotOptimize(v.GetBasePtr());
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

void BM_InsertMiddle_Std(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	for (auto _ : _State)
	{
		std::vector<int> v;
		for (int i = 0; i < n; i++)
			v.insert(v.begin() + v.size() / 2, i);
		benchmark::DoNotOptimize(v.data());
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

// Emptying a list of N ints by deleting from the middle.
void BM_DeleteMiddle_TList(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	for (auto _ : _State)
	{
		_State.PauseTiming();
		TList_Vector<int> v;
		v.SetLen(n);
		_State.ResumeTiming();
		while (v.Len())
			v.Del(v.Len() / 2);
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

void BM_DeleteMiddle_Std(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	for (auto _ : _State)
	{
		_State.PauseTiming();
		std::vector<int> v(size_t(n), 0);
		_State.ResumeTiming();
		while (!v.empty())
			v.erase(v.begin() + v.size() / 2);
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

// Summing N ints in a scattered order through the checked operator[].
void BM_RandomAccess_TList(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	TList_Vector<int> v;
	v.SetLen(n);
	for (int i = 0; i < n; i++)
		v[i] = i;
	for (auto _ : _State)
	{
		int64 Sum = 0;
		uint32 x = 1;
		for (int i = 0; i < n; i++)
		{
			x = x * 1664525 + 1013904223;
			Sum += v[int(x % uint32(n))];
		}
		benchmark::DoNotOptimize(Sum);
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

void BM_RandomAccess_Std(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	std::vector<int> v(size_t(n), 0);
	for (int i = 0; i < n; i++)
		v[size_t(i)] = i;
	for (auto _ : _State)
	{
		int64 Sum = 0;
		uint32 x = 1;
		for (int i = 0; i < n; i++)
		{
			x = x * 1664525 + 1013904223;
			Sum += v[x % uint32(n)];
		}
		benchmark::DoNotOptimize(Sum);
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

// Copying: a TList_Vector copy shares the record; Add(other) is the element-wise copy.
void BM_CopyShared_TList(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	TList_Vector<int> v;
	v.SetLen(n);
	for (auto _ : _State)
	{
		TList_Vector<int> c(v);
		benchmark::DoNotOptimize(c.GetBasePtr());
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

void BM_CopyElements_TList(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	TList_Vector<int> v;
	v.SetLen(n);
	for (int i = 0; i < n; i++)
		v[i] = i;
	for (auto _ : _State)
	{
		TList_Vector<int> c;
		c.Add(v);
		benchmark::DoNotOptimize(c.GetBasePtr());
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

void BM_Copy_Std(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	std::vector<int> v(size_t(n), 1);
	for (auto _ : _State)
	{
		std::vector<int> c(v);
		benchmark::DoNotOptimize(c.data());
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

// Appending shared strings (element with a destructor and counted copies).
void BM_PushBackStr_TList(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	CStr Text("element");
	for (auto _ : _State)
	{
		TList_Vector<CStr> v;
		for (int i = 0; i < n; i++)
			v.Add(Text);
		benchmark::DoNotOptimize(v.GetBasePtr());
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

void BM_PushBackStr_Std(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	CStr Text("element");
	for (auto _ : _State)
	{
		std::vector<CStr> v;
		for (int i = 0; i < n; i++)
			v.push_back(Text);
		benchmark::DoNotOptimize(v.data());
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

} // namespace

BENCHMARK(BM_PushBack_TList)->Arg(64)->Arg(1000)->Arg(10000);
BENCHMARK(BM_PushBack_TList_Grow4096)->Arg(64)->Arg(1000)->Arg(10000);
BENCHMARK(BM_PushBack_Std)->Arg(64)->Arg(1000)->Arg(10000);
BENCHMARK(BM_InsertMiddle_TList)->Arg(1000)->Arg(5000);
BENCHMARK(BM_InsertMiddle_Std)->Arg(1000)->Arg(5000);
BENCHMARK(BM_DeleteMiddle_TList)->Arg(1000)->Arg(5000);
BENCHMARK(BM_DeleteMiddle_Std)->Arg(1000)->Arg(5000);
BENCHMARK(BM_RandomAccess_TList)->Arg(10000);
BENCHMARK(BM_RandomAccess_Std)->Arg(10000);
BENCHMARK(BM_CopyShared_TList)->Arg(10000);
BENCHMARK(BM_CopyElements_TList)->Arg(10000);
BENCHMARK(BM_Copy_Std)->Arg(10000);
BENCHMARK(BM_PushBackStr_TList)->Arg(1000);
BENCHMARK(BM_PushBackStr_Std)->Arg(1000);

BENCHMARK_MAIN();
