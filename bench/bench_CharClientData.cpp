// The character client data's update: packing the variables of a dirty mask into an
// update and unpacking them on a client copy (which reads the update once to check it
// and once to apply it), for the full mask (first update and saves, 0xFBC7) and for a
// typical tick's mask (health 0x1, look 0x40, use and camera values 0x80). Counters:
// "bytes" per update and "allocs" per update (the memory manager's allocations
// inside the timed part). Goals: no allocation, and a typical update (pack or unpack)
// under 1 us.
//
// Peer row: memcpy of the same number of bytes, the floor any writer of this update
// has to pay.
#include "WObj_CharClientData.h"

#include "MDA_MemoryManager.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
const int32 TYPICAL = 0x1 | 0x40 | 0x80;

void Fill(CWO_Character_ClientData& _CD, int _i)
{
	_CD.m_Health = uint8(_i);
	_CD.m_Stamina = fp32(_i & 255);
	_CD.m_iPOIObject = _i;
	_CD.m_POIPosition = CVec3Dfp32(fp32(_i), 1.0f, 2.0f);
	_CD.m_CharFlags = uint32(_i);
	_CD.m_Tension = uint8(_i * 3);
	_CD.m_UseInfoText.Edit().Set("Press use to open the door");
	_CD.m_Name.Edit().Set("Guard");
	_CD.m_Item0_Model.Edit().SetMainModel(12, 3, 4, CVec3Dfp32(0.25f, 0.0f, 0.5f));
	_CD.m_Item0_Model.Edit().SetAnimEntry(7, 1.0f, 3);
}

int PackOnce(CWO_Character_ClientData& _CD, int32 _Mask, uint8* _pBuf, size_t _Size)
{
	CAutoVarCursor Cursor(_pBuf, _pBuf + _Size);
	_CD.AutoVar_Pack(_Mask, Cursor, nullptr);
	return int(Cursor.m_pPos - _pBuf);
}

void BM_Pack(benchmark::State& _State)
{
	const int32 Mask = int32(_State.range(0));
	TPtr<CWO_Character_ClientData> spCD = new CWO_Character_ClientData;
	Fill(*spCD, 1);
	std::vector<uint8> lBuf(8192);
	int64 nBytes = 0, nAllocs = 0;
	int i = 0;
	for (auto _ : _State)
	{
		spCD->m_Health = uint8(++i);
		const int64 nBefore = CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs;
		const int n = PackOnce(*spCD, Mask, lBuf.data(), lBuf.size());
		nAllocs += CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs - nBefore;
		nBytes += n;
		benchmark::DoNotOptimize(lBuf.data());
	}
	const fp64 nIter = fp64(std::max<int64>(_State.iterations(), 1));
	_State.counters["bytes"] = fp64(nBytes) / nIter;
	_State.counters["allocs"] = fp64(nAllocs) / nIter;
}

void BM_Unpack(benchmark::State& _State)
{
	const int32 Mask = int32(_State.range(0));
	TPtr<CWO_Character_ClientData> spSrc = new CWO_Character_ClientData, spDst = new CWO_Character_ClientData;
	Fill(*spSrc, 1);
	std::vector<uint8> lBuf(8192);
	const int n = PackOnce(*spSrc, Mask, lBuf.data(), lBuf.size());
	{
		CAutoVarCursor Warm(lBuf.data(), lBuf.data() + n);
		spDst->AutoVar_Unpack(Warm, nullptr);
	}
	int64 nAllocs = 0;
	for (auto _ : _State)
	{
		const int64 nBefore = CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs;
		CAutoVarCursor Cursor(lBuf.data(), lBuf.data() + n);
		spDst->AutoVar_Unpack(Cursor, nullptr);
		nAllocs += CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs - nBefore;
		benchmark::DoNotOptimize(spDst.Get());
	}
	const fp64 nIter = fp64(std::max<int64>(_State.iterations(), 1));
	_State.counters["bytes"] = fp64(n);
	_State.counters["allocs"] = fp64(nAllocs) / nIter;
}

void BM_Memcpy(benchmark::State& _State)
{
	const int32 Mask = int32(_State.range(0));
	TPtr<CWO_Character_ClientData> spCD = new CWO_Character_ClientData;
	Fill(*spCD, 1);
	std::vector<uint8> lSrc(8192), lDst(8192);
	const int n = PackOnce(*spCD, Mask, lSrc.data(), lSrc.size());
	for (auto _ : _State)
	{
		memcpy(lDst.data(), lSrc.data(), size_t(n));
		benchmark::DoNotOptimize(lDst.data());
		benchmark::ClobberMemory();
	}
	_State.counters["bytes"] = fp64(n);
}

void Rows(benchmark::internal::Benchmark* _pB)
{
	_pB->ArgName("mask")->Arg(TYPICAL)->Arg(CWO_Character_ClientData::FULLMASK);
}
} // namespace

BENCHMARK(BM_Pack)->Apply(Rows);
BENCHMARK(BM_Unpack)->Apply(Rows);
BENCHMARK(BM_Memcpy)->Apply(Rows);

ZDK_BENCH_MAIN();
