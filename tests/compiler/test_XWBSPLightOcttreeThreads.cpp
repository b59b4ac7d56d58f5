// Light octree builds on worker threads: the same bytes and log for every worker count,
// progress only from the calling thread, and the scratch arrays per worker. Part of the
// tracer's thread program, which the ThreadSanitizer build (-DZDK_SANITIZE_THREAD=ON)
// runs on its own.
#include "LightOcttreeFixture.h"

#include <gtest/gtest.h>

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

