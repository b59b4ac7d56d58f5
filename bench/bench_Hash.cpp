// Hash tables against std::unordered_map: insertion, lookups that hit and lookups that
// miss, for integer keys (the intrusive CDA_IDHash and CDA_HashSmall) and for string
// keys (the name hash CStringHash). Each pair runs on the same keys in one program, so
// the ratio of the two timings is the figure to read.
#include "MDA_Hash.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

// ---------------------------------------------------------------------------------
// Integer keys
// ---------------------------------------------------------------------------------

class CBenchObj : public CDA_Hashable
{
public:
	// Hashed and compared through its address, so it is set before the object is inserted and left
	// alone while the object is linked.
	int32 m_Key = 0;
	// Link for CDA_HashSmall; the CDA_IDHash runs use the CDA_Hashable base instead, so one object
	// type serves both tables.
	CDA_HashLink m_Link;
};

// The offset runs from the CDA_Hashable subobject, not from the start of CBenchObj, and is
// measured on a live sample so that it follows the real class layout.
int KeyOffset()
{
	CBenchObj Sample;
	return int((uint8*)&Sample.m_Key - (uint8*)static_cast<CDA_Hashable*>(&Sample));
}

// The small hash's objects are the CBenchObj addresses themselves.
int SmallKeyOffset()
{
	CBenchObj Sample;
	return int((uint8*)&Sample.m_Key - (uint8*)&Sample);
}

// Supplies the compare and hash steps for four-byte keys; equal keys give equal hashes because
// both look at the same four bytes.
class CBenchSmallHash : public CDA_HashSmall
{
public:
	CBenchSmallHash() : CDA_HashSmall(4, SmallKeyOffset(), 1) {}
	bool IsSame(const void* _pObjKey, const void* _pKey) override { return memcmp(_pObjKey, _pKey, 4) == 0; }
	// The key's own bits are the hash, with no mixing: key -1 gives 0xFFFFFFFF. The keys used here
	// are random, so they are already well spread; sequential keys would measure a different case.
	uint32 GetHash(const void* _pKey) override
	{
		uint32 v;
		memcpy(&v, _pKey, 4);
		return v;
	}
};

// Distinct random keys: the first n are stored, the next n are misses.
const std::vector<int32>& IntKeys(int _n)
{
	// One key set per size, built on first use and shared by the benchmarks. References to
	// unordered_map values survive a rehash, so a returned reference stays valid when another size
	// is added.
	static std::unordered_map<int, std::vector<int32>> s_Cache;
	std::vector<int32>& Keys = s_Cache[_n];
	if (Keys.empty())
	{
		// The fixed seed gives the same keys in every run.
		std::mt19937 Rng(1234);
		std::unordered_map<int32, bool> Seen;
		while (int(Keys.size()) < 2 * _n)
		{
			int32 k = int32(Rng());
			// A repeated draw is dropped, so a key in the second half can never equal a stored one
			// and turn a miss into a hit.
			if (Seen.emplace(k, true).second)
				Keys.push_back(k);
		}
	}
	return Keys;
}

// Each object has its own heap block, so its address holds while the vector grows or is moved; the
// intrusive tables depend on that. _Keys must hold at least _n entries.
std::vector<std::unique_ptr<CBenchObj>> MakeObjs(const std::vector<int32>& _Keys, int _n)
{
	std::vector<std::unique_ptr<CBenchObj>> Objs;
	for (int i = 0; i < _n; i++)
	{
		Objs.push_back(std::make_unique<CBenchObj>());
		Objs.back()->m_Key = _Keys[i];
	}
	return Objs;
}

void BM_Int_Insert_IDHash(benchmark::State& _State)
{
	int n = int(_State.range(0));
	auto Objs = MakeObjs(IntKeys(n), n);
	for (auto _ : _State)
	{
		// Made inside the loop so that each pass fills an empty table; its construction and
		// destruction are timed too.
		CDA_IDHash Hash(4, KeyOffset(), 4, 1);
		for (auto& pObj : Objs)
			pObj->Hash_Insert(Hash);
		benchmark::DoNotOptimize(Hash.GetNumMembers());
		// The objects outlive the table, so they are unlinked before it goes out of scope and can
		// be inserted again in the next pass. This removal is part of the measured time.
		for (auto& pObj : Objs)
			pObj->Hash_Remove(Hash);
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

void BM_Int_Insert_HashSmall(benchmark::State& _State)
{
	int n = int(_State.range(0));
	auto Objs = MakeObjs(IntKeys(n), n);
	for (auto _ : _State)
	{
		CBenchSmallHash Hash;
		// The link is a member rather than a base, so the object's address is passed along with
		// it; SmallKeyOffset() is measured from that same address.
		for (auto& pObj : Objs)
			pObj->m_Link.Hash_Insert(Hash, pObj.get());
		benchmark::DoNotOptimize(Hash.GetNumMembers());
		for (auto& pObj : Objs)
			pObj->m_Link.RemoveFromHash();
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

// The map's destructor runs inside the timed loop and frees its nodes, which stands against the
// removal loops of the intrusive tables. No space is reserved, so growth is timed as well.
void BM_Int_Insert_StdMap(benchmark::State& _State)
{
	int n = int(_State.range(0));
	auto Objs = MakeObjs(IntKeys(n), n);
	for (auto _ : _State)
	{
		std::unordered_map<int32, CBenchObj*> Map;
		for (auto& pObj : Objs)
			Map.emplace(pObj->m_Key, pObj.get());
		benchmark::DoNotOptimize(Map.size());
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

// Lookups: _bHit picks the stored keys or the missing ones.
template <bool bHit>
void BM_Int_Lookup_IDHash(benchmark::State& _State)
{
	int n = int(_State.range(0));
	const std::vector<int32>& Keys = IntKeys(n);
	auto Objs = MakeObjs(Keys, n);
	CDA_IDHash Hash(4, KeyOffset(), 4, 1);
	for (auto& pObj : Objs)
		pObj->Hash_Insert(Hash);
	// With n = 1024, hits query keys 0 to 1023 and misses query keys 1024 to 2047, which were
	// never inserted.
	const int32* pQuery = Keys.data() + (bHit ? 0 : n);
	for (auto _ : _State)
	{
		for (int i = 0; i < n; i++)
			benchmark::DoNotOptimize(Hash.Get(&pQuery[i]));
	}
	_State.SetItemsProcessed(_State.iterations() * n);
	// Unlinking happens after the timed loop here, so only lookups are measured.
	for (auto& pObj : Objs)
		pObj->Hash_Remove(Hash);
}

template <bool bHit>
void BM_Int_Lookup_HashSmall(benchmark::State& _State)
{
	int n = int(_State.range(0));
	const std::vector<int32>& Keys = IntKeys(n);
	auto Objs = MakeObjs(Keys, n);
	// Declared after Objs, so it is destroyed first, while the objects are still alive.
	CBenchSmallHash Hash;
	for (auto& pObj : Objs)
		pObj->m_Link.Hash_Insert(Hash, pObj.get());
	const int32* pQuery = Keys.data() + (bHit ? 0 : n);
	for (auto _ : _State)
	{
		for (int i = 0; i < n; i++)
			benchmark::DoNotOptimize(Hash.Get(&pQuery[i]));
	}
	_State.SetItemsProcessed(_State.iterations() * n);
	for (auto& pObj : Objs)
		pObj->m_Link.RemoveFromHash();
}

template <bool bHit>
void BM_Int_Lookup_StdMap(benchmark::State& _State)
{
	int n = int(_State.range(0));
	const std::vector<int32>& Keys = IntKeys(n);
	auto Objs = MakeObjs(Keys, n);
	std::unordered_map<int32, CBenchObj*> Map;
	for (auto& pObj : Objs)
		Map.emplace(pObj->m_Key, pObj.get());
	const int32* pQuery = Keys.data() + (bHit ? 0 : n);
	for (auto _ : _State)
	{
		for (int i = 0; i < n; i++)
		{
			auto it = Map.find(pQuery[i]);
			// A miss is turned into a null pointer, so the end iterator is never dereferenced.
			benchmark::DoNotOptimize(it == Map.end() ? nullptr : it->second);
		}
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

// ---------------------------------------------------------------------------------
// String keys: identifier-like names, as the engine's name tables hold.
// ---------------------------------------------------------------------------------

const std::vector<std::string>& StrKeys(int _n)
{
	static std::unordered_map<int, std::vector<std::string>> s_Cache;
	std::vector<std::string>& Keys = s_Cache[_n];
	if (Keys.empty())
	{
		static const char* s_Parts[] = {"Model", "Texture", "Sound", "Anim", "Light", "Surface", "Wave", "Node"};
		std::mt19937 Rng(99);
		std::unordered_map<std::string, bool> Seen;
		while (int(Keys.size()) < 2 * _n)
		{
			// Draws giving 1 and 42 make "Texture_42". The number is not padded, so lengths vary,
			// up to 14 characters as in "Surface_123456".
			std::string Name = std::string(s_Parts[Rng() % 8]) + "_" + std::to_string(Rng() % 1000000);
			if (Seen.emplace(Name, true).second)
				Keys.push_back(Name);
		}
	}
	return Keys;
}

void BM_Str_Insert_StringHash(benchmark::State& _State)
{
	int n = int(_State.range(0));
	const std::vector<std::string>& Keys = StrKeys(n);
	// Converted before the timed loop, so building the CStr objects is not counted as insertion.
	std::vector<CStr> Names;
	for (int i = 0; i < n; i++)
		Names.push_back(CStr(Keys[i].c_str()));
	TPtr<CStringHash> spHash = new CStringHash;
	for (auto _ : _State)
	{
		// Called on the same object in each pass, so the table's setup is timed but the allocation
		// of the CStringHash object is not.
		spHash->Create(n, true, 15);
		for (int i = 0; i < n; i++)
			spHash->Insert(i, Names[i]);
		// There is no result to hand to DoNotOptimize, so this makes the compiler treat the
		// table's writes as observed.
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

void BM_Str_Insert_StdMap(benchmark::State& _State)
{
	int n = int(_State.range(0));
	const std::vector<std::string>& Keys = StrKeys(n);
	for (auto _ : _State)
	{
		std::unordered_map<std::string, int> Map;
		// The key is copied into the map's node, so the cost of the string copy is included.
		for (int i = 0; i < n; i++)
			Map.emplace(Keys[i], i);
		benchmark::DoNotOptimize(Map.size());
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

template <bool bHit>
void BM_Str_Lookup_StringHash(benchmark::State& _State)
{
	int n = int(_State.range(0));
	const std::vector<std::string>& Keys = StrKeys(n);
	TPtr<CStringHash> spHash = new CStringHash;
	spHash->Create(n, true, 15);
	for (int i = 0; i < n; i++)
		spHash->Insert(i, Keys[i].c_str());
	// With n = 16384, misses start at name 16384 and end at 32767, the last one generated.
	int iFirst = bHit ? 0 : n;
	for (auto _ : _State)
	{
		for (int i = 0; i < n; i++)
			benchmark::DoNotOptimize(spHash->GetIndex(Keys[iFirst + i].c_str()));
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

template <bool bHit>
void BM_Str_Lookup_StdMap(benchmark::State& _State)
{
	int n = int(_State.range(0));
	const std::vector<std::string>& Keys = StrKeys(n);
	std::unordered_map<std::string, int> Map;
	for (int i = 0; i < n; i++)
		Map.emplace(Keys[i], i);
	int iFirst = bHit ? 0 : n;
	for (auto _ : _State)
	{
		for (int i = 0; i < n; i++)
		{
			auto it = Map.find(Keys[iFirst + i]);
			// The stored values are indices from 0 up, so -1 cannot be mistaken for a hit.
			benchmark::DoNotOptimize(it == Map.end() ? -1 : it->second);
		}
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

} // namespace

BENCHMARK(BM_Int_Insert_IDHash)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_Int_Insert_HashSmall)->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_Int_Insert_StdMap)->Arg(1 << 10)->Arg(1 << 16);
// The explicit name replaces the template argument with Hit or Miss in the report.
BENCHMARK(BM_Int_Lookup_IDHash<true>)->Name("BM_Int_Hit_IDHash")->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_Int_Lookup_HashSmall<true>)->Name("BM_Int_Hit_HashSmall")->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_Int_Lookup_StdMap<true>)->Name("BM_Int_Hit_StdMap")->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_Int_Lookup_IDHash<false>)->Name("BM_Int_Miss_IDHash")->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_Int_Lookup_HashSmall<false>)->Name("BM_Int_Miss_HashSmall")->Arg(1 << 10)->Arg(1 << 16);
BENCHMARK(BM_Int_Lookup_StdMap<false>)->Name("BM_Int_Miss_StdMap")->Arg(1 << 10)->Arg(1 << 16);
// String tables stop at 16384 names, where the integer tables go up to 65536.
BENCHMARK(BM_Str_Insert_StringHash)->Arg(1 << 10)->Arg(1 << 14);
BENCHMARK(BM_Str_Insert_StdMap)->Arg(1 << 10)->Arg(1 << 14);
BENCHMARK(BM_Str_Lookup_StringHash<true>)->Name("BM_Str_Hit_StringHash")->Arg(1 << 10)->Arg(1 << 14);
BENCHMARK(BM_Str_Lookup_StdMap<true>)->Name("BM_Str_Hit_StdMap")->Arg(1 << 10)->Arg(1 << 14);
BENCHMARK(BM_Str_Lookup_StringHash<false>)->Name("BM_Str_Miss_StringHash")->Arg(1 << 10)->Arg(1 << 14);
BENCHMARK(BM_Str_Lookup_StdMap<false>)->Name("BM_Str_Miss_StdMap")->Arg(1 << 10)->Arg(1 << 14);

BENCHMARK_MAIN();
