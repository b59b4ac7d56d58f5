// Light octree builds on worker threads: the same bytes and log for every worker count,
// progress only from the calling thread, the scratch arrays per worker, and the border
// fill on a pool's workers. Part of the tracer's thread program, which the
// ThreadSanitizer build (-DZDK_SANITIZE_THREAD=ON) runs on its own.
#include "LightOcttreeFixture.h"

#include "MRTC_WorkerPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <pthread.h>

using namespace NTracerTest;
using namespace NLightOcttreeTest;
using NTestSupport::CLogCapture;

TEST(ZdkLightOcttreeThreads, SameBytesOnEveryWorkerCount)
{
	CLitWorld World(GeneratedWorld(1, 12, 5));
	NTestSupport::CTempFolder Folder;
	const CBuilt One = BuildAndWrite(World, 128, 1, Folder);
	ASSERT_FALSE(One.m_lBytes.empty());
	for (int nWorkers : {2, 8, 1})
	{
		const CBuilt Other = BuildAndWrite(World, 128, nWorkers, Folder);
		EXPECT_EQ(Other.m_lBytes, One.m_lBytes) << nWorkers;
		EXPECT_EQ(Other.m_lLog, One.m_lLog) << nWorkers;
	}
	// The log lines of a build, in order.
	const char* lPrefixes[] = {"               ", "           Averaging defined volume borders..."};
	auto Has = [&](const std::string& _Start) {
		for (const std::string& L : One.m_lLog)
			if (L.rfind(_Start, 0) == 0)
				return true;
		return false;
	};
	for (const char* p : {"root cube size", "cells to render", "leaves", "cells rendered", "light samples", "lights per sample", "light points"})
	{
		bool bFound = false;
		for (const std::string& L : One.m_lLog)
			bFound |= L.rfind(lPrefixes[0], 0) == 0 && L.find(p) != std::string::npos;
		EXPECT_TRUE(bFound) << p;
	}
	EXPECT_TRUE(Has(lPrefixes[1]));
}

namespace
{
uint64 Fnv1a(const void* _pData, size_t _Size, uint64 _h = 0xcbf29ce484222325ull)
{
	const uint8* p = static_cast<const uint8*>(_pData);
	for (size_t i = 0; i < _Size; i++)
		_h = (_h ^ p[i]) * 0x100000001b3ull;
	return _h;
}
uint64 LogDigest(const std::vector<std::string>& _lLines)
{
	uint64 h = 0xcbf29ce484222325ull;
	for (const std::string& L : _lLines)
		h = Fnv1a(L.data(), L.size() + 1, h);
	return h;
}
} // namespace

// The stored bytes and the log of two worlds, pinned so that faster builds keep them.
TEST(ZdkLightOcttreeThreads, PinnedBytesAndLog)
{
	struct CCase
	{
		int m_nRooms, m_nPillars;
		uint32 m_Seed;
		int m_CellSize;
		uint64 m_Bytes, m_Log;
	};
	const CCase lCases[] = {
		{1, 12, 5, 64, 0x56156ee9bd224210ull, 0xad9d43bdfde8b396ull},
		{2, 20, 9, 128, 0x91395640d838d24dull, 0x4e6819cd55edce5bull},
	};
	NTestSupport::CTempFolder Folder;
	for (const CCase& C : lCases)
	{
		CLitWorld World(GeneratedWorld(C.m_nRooms, C.m_nPillars, C.m_Seed));
		for (int nWorkers : {1, 8})
		{
			const CBuilt B = BuildAndWrite(World, C.m_CellSize, nWorkers, Folder);
			ASSERT_FALSE(B.m_lBytes.empty());
			const uint64 hBytes = Fnv1a(B.m_lBytes.data(), B.m_lBytes.size()), hLog = LogDigest(B.m_lLog);
			EXPECT_EQ(hBytes, C.m_Bytes) << C.m_nRooms << " " << C.m_CellSize << " " << nWorkers << std::hex << " 0x" << hBytes;
			EXPECT_EQ(hLog, C.m_Log) << C.m_nRooms << " " << C.m_CellSize << " " << nWorkers << std::hex << " 0x" << hLog;
		}
	}
}

namespace
{
// Records the progress calls and the threads they come from.
class CLightProgress : public CReferenceCount, public IProgress
{
public:
	std::vector<int> m_lCounts;
	std::vector<fp32> m_lFractions;
	std::vector<pthread_t> m_lThreads;

	void InitProgressCount(int32 _Count, int32 _Arg) override
	{
		m_lCounts.push_back(_Count);
		m_lThreads.push_back(pthread_self());
		IProgress::InitProgressCount(_Count, _Arg);
	}
	void SetProgress(fp32 _Fraction, int32 _Arg) override
	{
		m_lFractions.push_back(_Fraction);
		m_lThreads.push_back(pthread_self());
		IProgress::SetProgress(_Fraction, _Arg);
	}
};
} // namespace

TEST(ZdkLightOcttreeThreads, CountedProgressFromTheCallingThread)
{
	using namespace NBSPBoxTest;
	CBoxMap Map = RoomMap(V(0, 0, 0), V(300, 300, 200));
	TPtr<CXR_BSP_Model> spModel = BuildModel(Map.m_lBrushes);
	{
		CLogCapture Quiet;
		spModel->BuildBSP(0x10);
		spModel->CalcBound();
	}
	CLitWorld World(spModel);
	NTestSupport::CPutAside Aside("SYSTEM.PROGRESS");
	TPtr<CLightProgress> spProgress = new CLightProgress;
	AddProgressHandler(TPtr<CReferenceCount>(spProgress.Get()));
	CLogCapture Log;
	TPtr<CBSP_LightOcttreeNode_Zdk> spRoot;
	CLightOcttreeBuild Build;
	spModel->Light_BuildOcttree(spRoot, World.m_spTracer, World.Min(), World.Max(), 64, 8, &Build);
	RemoveProgressHandler(TPtr<CReferenceCount>(spProgress.Get()));
	ASSERT_TRUE(spRoot);
	const int nSide = spRoot->GetSize() / 64;
	ASSERT_EQ(spProgress->m_lCounts, std::vector<int>{nSide * nSide * nSide});
	EXPECT_EQ(Build.m_nProgressCells, nSide * nSide * nSide);
	ASSERT_FALSE(spProgress->m_lFractions.empty());
	for (pthread_t Thread : spProgress->m_lThreads)
		EXPECT_TRUE(pthread_equal(Thread, pthread_self()));
	EXPECT_EQ(Build.m_lScratch.size(), 8u); // one scratch per worker
	int64 nSamples = 0;
	for (const CLightOcttreeScratch& S : Build.m_lScratch)
		nSamples += S.m_nLightSamples;
	EXPECT_EQ(nSamples, Build.m_nLightSamples);
	EXPECT_GT(nSamples, 0);
}


// The border fill lent a pool's workers leaves what the fill on the calling thread
// leaves: the tree, the node count, the log and the error it raises. The cases: random
// trees, a flood of a large root that is reduced after a slab (the workers then fill the
// later slabs again from the reduced tree), a fill of a few cells, and a lattice cell
// split below the cell size, which a commit refuses while workers are still filling
// later slabs.
TEST(ZdkLightOcttreeThreads, BorderFillOnWorkersMatchesTheCallingThread)
{
	auto Random = [](uint32 _Seed) {
		return [_Seed](CBSP_LightOcttreeNode_Zdk& _Root) {
			_Root.SetSize(512);
			std::mt19937 Rng(_Seed);
			RandomTree_r(_Root, Rng);
		};
	};
	auto Flood = [](CBSP_LightOcttreeNode_Zdk& _Root) {
		_Root.SetSize(4096);
		SplitDown(_Root, 1024);
		for (int k : {0, 9, 63})
		{
			CBSP_LightOcttreeNode_Zdk& Leaf = _Root.Child(k / 8).Child(k % 8);
			Leaf.m_Sample = Sample(0xFF000000 | (0x102030u * uint32(k + 1)), 10 + k, -20, 30, 40 + k);
			Leaf.SetUndefined(false);
		}
	};
	// A lit cell in a root of 4 x 4 x 4 cells: the fill sets the other 7 inner cells,
	// fewer than the workers' share of the subtrees to build.
	auto Few = [](CBSP_LightOcttreeNode_Zdk& _Root) {
		_Root.SetSize(256);
		SplitDown(_Root, 64);
		CBSP_LightOcttreeNode_Zdk* pLit = _Root.FindNode(64, 64, 64);
		pLit->m_Sample = Sample(0xFF405060, 30, -40, 50, 60);
		pLit->SetUndefined(false);
	};
	auto Refused = [](CBSP_LightOcttreeNode_Zdk& _Root) {
		_Root.SetSize(512);
		_Root.CreateChildren();
		SplitDown(_Root.Child(0), 64);
		CBSP_LightOcttreeNode_Zdk* pLit = _Root.FindNode(64, 64, 64);
		pLit->m_Sample = Sample(0xFF405060, 30, -40, 50, 60);
		pLit->SetUndefined(false);
		SplitDown(_Root.Child(1), 32);
	};
	struct CCase
	{
		const char* m_pName;
		std::function<void(CBSP_LightOcttreeNode_Zdk&)> m_Make;
		bool m_bReduced, m_bRaises;
	};
	const CCase lCases[] = {
		{"random 1", Random(1), false, false},
		{"random 4", Random(4), false, false},
		{"flood", Flood, true, false},
		{"few cells", Few, false, false},
		{"refused", Refused, false, true},
	};
	// As the build sets up its pool (the calling thread works too), the fewest workers,
	// and a pool whose calling thread only commits.
	struct CPoolCase
	{
		int m_nWorkers;
		bool m_bCallerWorks;
	};
	for (const CPoolCase& P : {CPoolCase{8, true}, CPoolCase{2, true}, CPoolCase{3, false}})
	{
		MRTC_WorkerPool Pool(P.m_nWorkers);
		Pool.SetCallerWorks(P.m_bCallerWorks);
		for (const CCase& C : lCases)
		{
			SCOPED_TRACE(CStr("%d workers%s", P.m_nWorkers, P.m_bCallerWorks ? ", the caller works" : "").Str());
			struct CFilled
			{
				TPtr<CBSP_LightOcttreeNode_Zdk> m_spRoot = new CBSP_LightOcttreeNode_Zdk;
				int m_nNodes = -1;
				std::pair<std::string, std::string> m_Raised;
				std::vector<std::string> m_lLog, m_lTree;
			} lFilled[2];
			for (int i = 0; i < 2; i++)
			{
				CFilled& F = lFilled[i];
				C.m_Make(*F.m_spRoot);
				CLogCapture Log;
				F.m_Raised = NTestSupport::RaisedOf([&] { F.m_nNodes = Light_FillBorders(F.m_spRoot, 64, -1, i ? &Pool : nullptr); });
				F.m_lLog = Log.Lines();
				Flatten_r(*F.m_spRoot, F.m_lTree);
			}
			EXPECT_EQ(lFilled[1].m_lTree, lFilled[0].m_lTree) << C.m_pName;
			EXPECT_EQ(lFilled[1].m_nNodes, lFilled[0].m_nNodes) << C.m_pName;
			EXPECT_EQ(lFilled[1].m_lLog, lFilled[0].m_lLog) << C.m_pName;
			EXPECT_EQ(lFilled[1].m_Raised, lFilled[0].m_Raised) << C.m_pName;
			EXPECT_EQ(!lFilled[0].m_Raised.first.empty(), C.m_bRaises) << C.m_pName;
			if (!C.m_bRaises)
			{
				EXPECT_EQ(lFilled[0].m_nNodes, lFilled[0].m_spRoot->CountNodes()) << C.m_pName;
			}
			const bool bReduced = std::find(lFilled[0].m_lLog.begin(), lFilled[0].m_lLog.end(), "           Reducing nodes...") != lFilled[0].m_lLog.end();
			EXPECT_EQ(bReduced, C.m_bReduced) << C.m_pName;
			EXPECT_GT(lFilled[0].m_lTree.size(), 9u) << C.m_pName; // the fill split leaves
		}
	}
}

// A border fill whose pool cannot start all its threads raises the thread's error: the
// items already running wait for a split that no commit makes, and must leave once the
// run ends instead of holding it for ever. The fill runs again on the same pool after.
TEST(ZdkLightOcttreeThreads, BorderFillWhosePoolCannotStartItsThreadsRaises)
{
	struct CPoolCase
	{
		int m_nWorkers;
		bool m_bCallerWorks;
		int m_nStarted; // threads started before one fails
	};
	for (const CPoolCase& P : {CPoolCase{8, true, 3}, CPoolCase{8, true, 0}, CPoolCase{3, false, 1}})
	{
		SCOPED_TRACE(CStr("%d workers, %d started%s", P.m_nWorkers, P.m_nStarted, P.m_bCallerWorks ? ", the caller works" : "").Str());
		MRTC_WorkerPool Pool(P.m_nWorkers);
		Pool.SetCallerWorks(P.m_bCallerWorks);
		for (bool bFails : {true, false})
		{
			TPtr<CBSP_LightOcttreeNode_Zdk> spRoot = new CBSP_LightOcttreeNode_Zdk;
			spRoot->SetSize(512);
			std::mt19937 Rng(1);
			RandomTree_r(*spRoot, Rng);
			CLogCapture Quiet;
			if (bFails)
				WorkerPool_SetThreadStartFailure(P.m_nStarted);
			const std::string Message = NTestSupport::MessageOf([&] { Light_FillBorders(spRoot, 64, -1, &Pool); });
			WorkerPool_SetThreadStartFailure(-1);
			EXPECT_EQ(Message, bFails ? "Failed to create thread." : "");
		}
	}
}

// A generated world at cell size 64, where the fill gives unlit cells beside lit ones
// their neighbours' average: the same tree on 1 and 8 workers.
TEST(ZdkLightOcttreeThreads, FilledTreeSameOnOneAndEightWorkers)
{
	CLitWorld World(GeneratedWorld(1, 12, 5));
	std::vector<std::string> llTree[2];
	for (int i = 0; i < 2; i++)
	{
		CLogCapture Quiet;
		TPtr<CBSP_LightOcttreeNode_Zdk> spRoot;
		CLightOcttreeBuild Build;
		World.m_spModel->Light_BuildOcttree(spRoot, World.m_spTracer, World.Min(), World.Max(), 64, i ? 8 : 1, &Build);
		ASSERT_TRUE(spRoot);
		EXPECT_GT(Build.m_nFilledNodes, Build.m_nMergedNodes + 8 * 64); // the fill set many cells
		Flatten_r(*spRoot, llTree[i]);
	}
	EXPECT_EQ(llTree[1], llTree[0]);
}
