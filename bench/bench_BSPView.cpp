// One frame of a world's view: CXR_Model_BSP::View_Init (the portal traversal from the
// eye) and 1,000 View_GetClip_Box queries of object boxes, in a fixture world of 64 box
// rooms (4 x 4 on each of 4 floors, 224 units wide with 32-unit walls between them,
// joined on each floor by 64 x 128 doorways; no PVS), against a plain frustum test of
// every leaf box and every object box written here. Both report how many leaves and
// objects they find visible: the portals cull what the frustum alone cannot. A third row
// answers the same queries through the objects' scene-graph links.
#include "BSPFixtureModel.h"
#include "TestRenderContext.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr int NUMOBJECTS = 1000;
constexpr fp32 PITCH = 256.0f;

class CWorld
{
public:
	NTestSupport::CRenderEnv m_Env;
	NTestSupport::CRecordingRC m_RC;
	CRC_Viewport m_VP;
	NWorldFixture::CBuiltModel m_Built;
	TPtr<CXR_Model_BSP> m_spModel;
	TPtr<CXR_SceneGraphInstance> m_spSceneGraph; // every object linked by its box
	std::vector<CBox3Dfp32> m_lObjects;
	std::vector<CBox3Dfp32> m_lLeafBoxes;
	CMat4Dfp32 m_Camera;
	CMat4Dfp32 m_Unit;
	CPlane3Dfp32 m_lFrustum[6]; // world space, outward

	CWorld()
	{
		m_RC.Create(nullptr, nullptr);
		m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		m_VP.SetBackPlane(2048.0f);
		m_RC.BeginScene(&m_VP);
		m_Unit.Unit();

		NWorldFixture::CWorldFixture W(NBSPViewTest::RoomGridDesc(&m_lLeafBoxes));
		m_Built = W.m_lModels[0];
		m_spModel = new CXR_Model_BSP;
		NBSPViewTest::FillModel(*m_spModel, m_Built);

		// From a corner room, along the floor's diagonal and a little upwards.
		const CVec3Dfp32 Eye(40, 60, 100);
		m_Camera = NBSPViewTest::CameraLooking(Eye, CVec3Dfp32(1, 0.6f, 0));

		std::mt19937 Rand(7);
		std::uniform_real_distribution<fp32> Pos(8.0f, 4 * PITCH - 72.0f), Size(4.0f, 32.0f);
		for (int i = 0; i < NUMOBJECTS; i++)
		{
			const CVec3Dfp32 Min(Pos(Rand), Pos(Rand), Pos(Rand));
			m_lObjects.push_back(CBox3Dfp32(Min, Min + CVec3Dfp32(Size(Rand), Size(Rand), Size(Rand))));
		}

		m_spSceneGraph = m_spModel->SceneGraph_CreateInstance();
		m_spSceneGraph->SceneGraph_Create(NUMOBJECTS);
		for (int i = 0; i < NUMOBJECTS; i++)
			m_spSceneGraph->SceneGraph_LinkElement(uint16(i), m_lObjects[i], 0);

		// The frustum in world space: the viewport's four side planes through the eye,
		// and the front and back planes.
		CRC_ClipVolume ViewSpace;
		m_VP.GetClipVolume(ViewSpace, nullptr);
		CMat4Dfp32 ViewToWorld;
		m_Camera.InverseOrthogonal(ViewToWorld);
		for (int i = 0; i < 4; i++)
		{
			m_lFrustum[i] = ViewSpace.m_Planes[i];
			m_lFrustum[i].Transform(ViewToWorld);
		}
		m_lFrustum[4] = CPlane3Dfp32(CVec3Dfp32(0, 0, -1), m_VP.GetFrontPlane());
		m_lFrustum[4].Transform(ViewToWorld);
		m_lFrustum[5] = CPlane3Dfp32(CVec3Dfp32(0, 0, 1), -m_VP.GetBackPlane());
		m_lFrustum[5].Transform(ViewToWorld);
	}

	bool InFrustum(const CBox3Dfp32& _Box) const
	{
		for (const CPlane3Dfp32& P : m_lFrustum)
			if (P.GetBoxMinDistance(_Box) > 0.0f)
				return false;
		return true;
	}
};

CWorld& World()
{
	static CWorld s_World;
	return s_World;
}

void BM_View_BSP(benchmark::State& _State)
{
	CWorld& W = World();
	CXR_Model_BSP& M = *W.m_spModel;
	int nLeaves = 0, nObjects = 0;
	for (auto _ : _State)
	{
		M.View_Init(0, nullptr, &W.m_RC, nullptr, W.m_Unit, W.m_Camera);
		nObjects = 0;
		for (const CBox3Dfp32& Box : W.m_lObjects)
			nObjects += M.View_GetClip_Box(Box.m_Min, Box.m_Max, 0, 0, nullptr, nullptr);
		nLeaves = M.m_lspViewInstances[0]->m_nVisiblePL;
		benchmark::DoNotOptimize(nObjects);
	}
	_State.counters["visible_leaves"] = nLeaves;
	_State.counters["visible_objects"] = nObjects;
}

// The same frame with the objects' scene-graph links instead of a tree descent a box.
void BM_View_BSPSceneGraph(benchmark::State& _State)
{
	CWorld& W = World();
	CXR_Model_BSP& M = *W.m_spModel;
	int nLeaves = 0, nObjects = 0;
	for (auto _ : _State)
	{
		M.View_Init(0, nullptr, &W.m_RC, nullptr, W.m_Unit, W.m_Camera);
		M.View_SetCurrent(0, W.m_spSceneGraph);
		nObjects = 0;
		for (int i = 0; i < NUMOBJECTS; i++)
		{
			const CBox3Dfp32& Box = W.m_lObjects[i];
			nObjects += M.View_GetClip_Box_SceneGraph(Box.m_Min, Box.m_Max, 0, 0, nullptr, nullptr, i);
		}
		nLeaves = M.m_lspViewInstances[0]->m_nVisiblePL;
		benchmark::DoNotOptimize(nObjects);
	}
	_State.counters["visible_leaves"] = nLeaves;
	_State.counters["visible_objects"] = nObjects;
}

// The view setup alone (the portal walk and what it prepares for the queries).
void BM_View_Init(benchmark::State& _State)
{
	CWorld& W = World();
	CXR_Model_BSP& M = *W.m_spModel;
	for (auto _ : _State)
	{
		M.View_Init(0, nullptr, &W.m_RC, nullptr, W.m_Unit, W.m_Camera);
		benchmark::DoNotOptimize(M.m_lspViewInstances[0]->m_nVisiblePL);
	}
	_State.counters["visible_leaves"] = M.m_lspViewInstances[0]->m_nVisiblePL;
}

void BM_View_Frustum(benchmark::State& _State)
{
	CWorld& W = World();
	int nLeaves = 0, nObjects = 0;
	for (auto _ : _State)
	{
		nLeaves = 0;
		for (const CBox3Dfp32& Box : W.m_lLeafBoxes)
			nLeaves += W.InFrustum(Box);
		nObjects = 0;
		for (const CBox3Dfp32& Box : W.m_lObjects)
			nObjects += W.InFrustum(Box);
		benchmark::DoNotOptimize(nObjects);
	}
	_State.counters["visible_leaves"] = nLeaves;
	_State.counters["visible_objects"] = nObjects;
}
} // namespace

BENCHMARK(BM_View_BSP);
BENCHMARK(BM_View_BSPSceneGraph);
BENCHMARK(BM_View_Init);
BENCHMARK(BM_View_Frustum);

BENCHMARK_MAIN();
