// Light maps lit on worker threads: the same maps, records, face fields and log for
// every worker count and for a second build in the same process, and progress only from
// the calling thread, in face order. Part of the tracer's thread program, which the
// ThreadSanitizer build (-DZDK_SANITIZE_THREAD=ON) runs on its own.
#include "LightMapFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <pthread.h>

using namespace NLightMapTest;
using NLightOcttreeTest::CLitWorld;

TEST(ZdkLightMapThreads, SameResultOnEveryWorkerCountAndRun)
{
	std::unique_ptr<CLitWorld> pWorld(NewLitRoomWorld());
	const CLightSnapshot One = BuildAndSnapshot(*pWorld, 1);
	ASSERT_GT(One.m_llMaps.size(), 20u);
	ASSERT_EQ(One.m_lSplineFaces.size(), 2u);
	for (const std::array<uint32, 7>& Face : One.m_lSplineFaces)
		EXPECT_TRUE(Face[0] & SPLINEBRUSH_FACE_LIGHTMAPPED);
	for (int nWorkers : {2, 8, 1})
	{
		const CLightSnapshot Other = BuildAndSnapshot(*pWorld, nWorkers);
		EXPECT_EQ(Other.m_llMaps, One.m_llMaps) << nWorkers << " workers";
		EXPECT_EQ(Other.m_lInfo, One.m_lInfo) << nWorkers << " workers";
		EXPECT_EQ(Other.m_lFaces, One.m_lFaces) << nWorkers << " workers";
		EXPECT_EQ(Other.m_lSplineFaces, One.m_lSplineFaces) << nWorkers << " workers";
		EXPECT_EQ(Other.m_lLog, One.m_lLog) << nWorkers << " workers";
	}
	// Supersampled and lit: some texel of the maps is brighter than the (black) ambient.
	bool bLit = false;
	for (const std::vector<uint32>& Map : One.m_llMaps)
		for (size_t i = 3; i < Map.size() && !bLit; i++)
			bLit = Map[i] != 0;
	EXPECT_TRUE(bLit);
}

namespace
{
// Records the progress calls, in order, and the threads they come from.
class CFaceProgress : public CReferenceCount, public IProgress
{
public:
	std::vector<std::string> m_lCalls;
	std::vector<fp32> m_lFractions;
	std::vector<pthread_t> m_lThreads;

	void InitProgressCount(int32 _Count, int32 _Arg) override
	{
		m_lCalls.push_back("count " + std::to_string(_Count));
		m_lThreads.push_back(pthread_self());
		IProgress::InitProgressCount(_Count, _Arg);
	}
	void IncProgress() override
	{
		m_lCalls.push_back("inc");
		m_lThreads.push_back(pthread_self());
		IProgress::IncProgress();
	}
	void SetProgress(fp32 _Fraction, int32 _Arg) override
	{
		m_lCalls.push_back("set");
		m_lFractions.push_back(_Fraction);
		m_lThreads.push_back(pthread_self());
		IProgress::SetProgress(_Fraction, _Arg);
	}
};
} // namespace

TEST(ZdkLightMapThreads, FaceProgressFromTheCallingThreadInOrder)
{
	// A model without XW portals: no light octree, so every progress call is the faces'.
	TPtr<CXR_BSP_Model> spModel = BoxEntityModel(V(0, 0, 0), V(64, 64, 32));
	LightAllSurfaces(*spModel);
	spModel->m_lspSplineBrushes.Add(SplinePatch(0, 0, 64, 64, 40, 0, 0, 64, 64));
	spModel->m_lspSplineBrushes.Add(SplinePatch(0, 0, 32, 64, 48, 4, 0, 32, 64));
	CLitWorld World(spModel);
	NTestSupport::CPutAside Aside("SYSTEM.PROGRESS");
	TPtr<CFaceProgress> spProgress = new CFaceProgress;
	AddProgressHandler(TPtr<CReferenceCount>(spProgress.Get()));
	{
		CLogCapture Log;
		spModel->Light_Build(World.m_spTracer, 0, 8.0f, 0, 64, 8);
	}
	RemoveProgressHandler(TPtr<CReferenceCount>(spProgress.Get()));
	const int nFaces = spModel->m_lFaces.Len();
	ASSERT_GT(nFaces, 0);
	std::vector<std::string> lExpected(size_t(nFaces), "set");
	lExpected.push_back("count 2");
	lExpected.push_back("inc");
	lExpected.push_back("inc");
	EXPECT_EQ(spProgress->m_lCalls, lExpected);
	for (int f = 0; f < nFaces && f < int(spProgress->m_lFractions.size()); f++)
		EXPECT_EQ(spProgress->m_lFractions[size_t(f)], fp32(f) / fp32(nFaces)) << f;
	for (pthread_t Thread : spProgress->m_lThreads)
		EXPECT_TRUE(pthread_equal(Thread, pthread_self()));
}
