// Shadow rays of the lighting compiler: from sample points to the lights that reach
// them, through the tracer and its BSP-model objects, against Embree's rtcOccluded1
// (libembree-dev) on the same triangles, one thread each.
//
// The world: 20 box rooms of 512 x 512 x 256 in a row with pillars, built as the world
// model (about 10,000 faces), 24 box entities turned and placed about the rooms (each a
// BSP model of its own), 40 point lights of range 420. 512 groups of 16 sample points
// in the rooms' air stand for the faces a light-map pass lights.
// What each side computes:
// - BM_ShadowRays_Tracer: per group, PushBound for the group's box (the lights that
//   reach it and the objects that can shadow it), then for every sample and every
//   light of the bound TraceLine (sample -> light): whether a solid face of a bound
//   object lies on the segment; then PopBound. The bound stack's cost is in the time.
// - BM_ShadowRays_Embree: the same rays (every sample to every light of its group's
//   bound), each one rtcOccluded1 from the sample with tfar 1 along (light - sample)
//   against every triangle of the world and the entities (in world space).
// Items are rays. "agree" is the share of rays on which the two give the same answer
// (the tracer's faces are one-sided, Embree's triangles two-sided); "lights_culled" and
// "objects_culled" the shares of the lights and objects the bound stack left out, over
// the groups.
#include "TracerFixture.h"

#include "BenchMain.h"
#include "LogCapture.h"

#include <benchmark/benchmark.h>

#ifdef ZDK_HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace
{
using namespace NTracerTest;

constexpr int NUMGROUPS = 512;
constexpr int SAMPLESPERGROUP = 16;

class CLightWorld
{
public:
	TPtr<CXR_BSP_Model> m_spWorld;
	std::vector<TPtr<CXR_BSP_Model>> m_lspEntities;
	std::vector<CMat4Dfp64> m_lPlacements;
	TPtr<CZdk_Tracer> m_spTracer;
	std::vector<CVec3Dfp64> m_lSamples;     // NUMGROUPS x SAMPLESPERGROUP
	std::vector<CBox3Dfp32> m_lGroupBoxes;
	std::vector<CVec3Dfp64> m_lRayFrom, m_lRayTo; // the rays both sides trace, in group order
	std::vector<int> m_lTracerAnswers;
	int m_nFaces = 0;
	fp64 m_LightsCulled = 0.0, m_ObjectsCulled = 0.0;
	std::vector<fp32> m_lTriV;
	std::vector<uint32> m_lTriI;
#ifdef ZDK_HAVE_EMBREE
	RTCDevice m_Device = nullptr;
	RTCScene m_Scene = nullptr;
#endif

	CLightWorld()
	{
		NTestSupport::CLogCapture Log;
		m_spWorld = GeneratedWorld(20, 75, 2026);
		for (int f = 0; f < m_spWorld->m_lFaces.Len(); f++)
			m_nFaces += (m_spWorld->m_lFaces[f].m_nVertices >= 3) ? 1 : 0;
		std::mt19937 Rng(77);
		auto Uniform = [&Rng](fp64 _Lo, fp64 _Hi) { return std::uniform_real_distribution<fp64>(_Lo, _Hi)(Rng); };
		const fp64 Span = 20 * 576.0 - 64.0;

		m_spTracer = new CZdk_Tracer;
		m_spTracer->AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(m_spWorld)), Translation(0, 0, 0));
		m_lPlacements.push_back(Translation(0, 0, 0));
		for (int e = 0; e < 24; e++)
		{
			const fp64 x = 576.0 * (e % 20) + Uniform(64, 448), y = Uniform(64, 448);
			m_lspEntities.push_back(BoxEntityModel(V(-24, -8, 0), V(24, 8, 40)));
			m_lPlacements.push_back(TurnZ(Uniform(0, 360), x, y, Uniform(60, 180)));
			m_spTracer->AddObject(TPtr<CZdk_TracerObject>(new CZdk_TracerObject_BSPModel(m_lspEntities.back())),
				m_lPlacements.back());
		}
		for (int l = 0; l < 40; l++)
			m_spTracer->AddLight(Light(0, F(fp32(Uniform(32, Span - 32)), fp32(Uniform(32, 480)), 220.0f), 420.0f));
		m_spTracer->SetTransform(Translation(0, 0, 0));
		m_spTracer->InitBounds();

		// Groups of samples in the air of the rooms.
		while (int(m_lGroupBoxes.size()) < NUMGROUPS)
		{
			const CVec3Dfp64 c = V(Uniform(24, Span - 24), Uniform(24, 488), Uniform(8, 240));
			std::vector<CVec3Dfp64> lGroup;
			for (int tries = 0; tries < 200 && int(lGroup.size()) < SAMPLESPERGROUP; tries++)
			{
				const CVec3Dfp64 p = c + V(Uniform(-24, 24), Uniform(-24, 24), Uniform(-8, 8));
				if (m_spWorld->GetMedium(p) & XW_MEDIUM_VIS)
					lGroup.push_back(p);
			}
			if (int(lGroup.size()) < SAMPLESPERGROUP)
				continue;
			CBox3Dfp32 Box(F(3.0e38f, 3.0e38f, 3.0e38f), F(-3.0e38f, -3.0e38f, -3.0e38f));
			for (const CVec3Dfp64& p : lGroup)
			{
				CVec3Dfp32 q;
				q.Assign(p);
				Box.Expand(q);
				m_lSamples.push_back(p);
			}
			m_lGroupBoxes.push_back(Box);
		}

		// The rays: every sample to every light of its group's bound, and the tracer's
		// answers.
		const int nObjects = m_spTracer->GetNumObjects(), nLights = m_spTracer->GetNumLights();
		for (int g = 0; g < NUMGROUPS; g++)
		{
			m_spTracer->PushBound(m_lGroupBoxes[size_t(g)]);
			m_LightsCulled += 1.0 - fp64(m_spTracer->GetNumBoundLights()) / nLights;
			m_ObjectsCulled += 1.0 - fp64(m_spTracer->GetNumBoundObjects()) / nObjects;
			const CZdk_Tracer_Light* pLights = m_spTracer->GetBoundLights();
			for (int s = 0; s < SAMPLESPERGROUP; s++)
				for (int l = 0; l < m_spTracer->GetNumBoundLights(); l++)
				{
					const CVec3Dfp64& p0 = m_lSamples[size_t(g * SAMPLESPERGROUP + s)];
					const CVec3Dfp64 p1 = V(pLights[l].m_CurrentPlacementD.k[3][0], pLights[l].m_CurrentPlacementD.k[3][1],
						pLights[l].m_CurrentPlacementD.k[3][2]);
					m_lRayFrom.push_back(p0);
					m_lRayTo.push_back(p1);
					m_lTracerAnswers.push_back(m_spTracer->TraceLine(p0, p1, nullptr));
				}
			m_spTracer->PopBound();
		}
		m_LightsCulled /= NUMGROUPS;
		m_ObjectsCulled /= NUMGROUPS;

		// The triangles: every face a leaf names with solid behind it, fanned, in world
		// space.
		AddTriangles(*m_spWorld, Translation(0, 0, 0));
		for (size_t e = 0; e < m_lspEntities.size(); e++)
			AddTriangles(*m_lspEntities[e], m_lPlacements[e + 1]);
#ifdef ZDK_HAVE_EMBREE
		BuildEmbree();
#endif
	}
	~CLightWorld()
	{
#ifdef ZDK_HAVE_EMBREE
		rtcReleaseScene(m_Scene);
		rtcReleaseDevice(m_Device);
#endif
	}

	void AddTriangles(CXR_BSP_Model& _Model, const CMat4Dfp64& _Placement)
	{
		std::vector<bool> lUsed(size_t(_Model.m_lFaces.Len()), false);
		for (int n = 1; n < _Model.m_lNodes.Len(); n++)
		{
			const CBSP_NodeZdk& Node = _Model.m_lNodes[n];
			if (!Node.IsLeaf())
				continue;
			for (int k = 0; k < Node.m_nFaces; k++)
				lUsed[_Model.m_liFaces[Node.m_iiFaces + k]] = true;
		}
		for (int f = 0; f < _Model.m_lFaces.Len(); f++)
		{
			const CBSP_FaceZdk& Face = _Model.m_lFaces[f];
			if (!lUsed[size_t(f)] || Face.m_nVertices < 3 || !(_Model.m_lMediums[Face.m_iMedium].m_MediumFlags & XW_MEDIUM_SOLID))
				continue;
			const uint32 Base = uint32(m_lTriV.size() / 3);
			for (int v = 0; v < int(Face.m_nVertices); v++)
			{
				CVec3Dfp64 p;
				_Model.m_lVertices[int(_Model.m_liVertices[int(Face.m_iiVertices) + v])].MultiplyMatrix(_Placement, p);
				m_lTriV.push_back(fp32(p.x));
				m_lTriV.push_back(fp32(p.y));
				m_lTriV.push_back(fp32(p.z));
			}
			for (int v = 2; v < int(Face.m_nVertices); v++)
			{
				m_lTriI.push_back(Base);
				m_lTriI.push_back(Base + uint32(v) - 1);
				m_lTriI.push_back(Base + uint32(v));
			}
		}
	}

#ifdef ZDK_HAVE_EMBREE
	void BuildEmbree()
	{
		m_Device = rtcNewDevice("threads=1");
		m_Scene = rtcNewScene(m_Device);
		RTCGeometry Geom = rtcNewGeometry(m_Device, RTC_GEOMETRY_TYPE_TRIANGLE);
		fp32* pV = static_cast<fp32*>(rtcSetNewGeometryBuffer(
			Geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(fp32), m_lTriV.size() / 3));
		std::copy(m_lTriV.begin(), m_lTriV.end(), pV);
		uint32* pI = static_cast<uint32*>(rtcSetNewGeometryBuffer(
			Geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(uint32), m_lTriI.size() / 3));
		std::copy(m_lTriI.begin(), m_lTriI.end(), pI);
		rtcCommitGeometry(Geom);
		rtcAttachGeometry(m_Scene, Geom);
		rtcReleaseGeometry(Geom);
		rtcCommitScene(m_Scene);
	}

	// 1 when the segment is free.
	int Occluded(size_t _r, RTCIntersectContext& _Context) const
	{
		const CVec3Dfp64& a = m_lRayFrom[_r];
		const CVec3Dfp64 d = m_lRayTo[_r] - a;
		RTCRay Ray;
		Ray.org_x = fp32(a.x), Ray.org_y = fp32(a.y), Ray.org_z = fp32(a.z);
		Ray.dir_x = fp32(d.x), Ray.dir_y = fp32(d.y), Ray.dir_z = fp32(d.z);
		Ray.tnear = 0.0f;
		Ray.tfar = 1.0f;
		Ray.time = 0.0f;
		Ray.mask = 0xffffffff;
		Ray.id = 0;
		Ray.flags = 0;
		rtcOccluded1(m_Scene, &_Context, &Ray);
		return (Ray.tfar < 0.0f) ? 0 : 1;
	}
#endif
};

CLightWorld& World()
{
	static CLightWorld s_World;
	return s_World;
}

void Counters(benchmark::State& _State)
{
	CLightWorld& W = World();
	_State.counters["faces"] = W.m_nFaces;
	_State.counters["nodes"] = W.m_spWorld->m_lNodes.Len();
	_State.counters["depth"] = W.m_spWorld->GetTreeDepth_r(1);
	_State.counters["triangles"] = fp64(W.m_lTriI.size() / 3);
	_State.counters["rays"] = fp64(W.m_lRayFrom.size());
	_State.counters["lights_culled"] = W.m_LightsCulled;
	_State.counters["objects_culled"] = W.m_ObjectsCulled;
	int nBlocked = 0;
	for (int a : W.m_lTracerAnswers)
		nBlocked += a ? 0 : 1;
	_State.counters["blocked"] = fp64(nBlocked) / fp64(W.m_lTracerAnswers.size());
}

void BM_ShadowRays_Tracer(benchmark::State& _State)
{
	CLightWorld& W = World();
	CZdk_Tracer& Tracer = *W.m_spTracer;
	int64_t nRays = 0;
	for (auto _ : _State)
	{
		int nFree = 0;
		for (int g = 0; g < NUMGROUPS; g++)
		{
			Tracer.PushBound(W.m_lGroupBoxes[size_t(g)]);
			const CZdk_Tracer_Light* pLights = Tracer.GetBoundLights();
			const int nLights = Tracer.GetNumBoundLights();
			for (int s = 0; s < SAMPLESPERGROUP; s++)
			{
				const CVec3Dfp64& p0 = W.m_lSamples[size_t(g * SAMPLESPERGROUP + s)];
				for (int l = 0; l < nLights; l++)
				{
					const CMat4Dfp64& M = pLights[l].m_CurrentPlacementD;
					nFree += Tracer.TraceLine(p0, V(M.k[3][0], M.k[3][1], M.k[3][2]), nullptr);
				}
				nRays += nLights;
			}
			Tracer.PopBound();
		}
		benchmark::DoNotOptimize(nFree);
	}
	_State.SetItemsProcessed(nRays);
	Counters(_State);
}
BENCHMARK(BM_ShadowRays_Tracer)->Unit(benchmark::kMillisecond);

#ifdef ZDK_HAVE_EMBREE
void BM_ShadowRays_Embree(benchmark::State& _State)
{
	CLightWorld& W = World();
	RTCIntersectContext Context;
	rtcInitIntersectContext(&Context);
	int64_t nRays = 0;
	for (auto _ : _State)
	{
		int nFree = 0;
		for (size_t r = 0; r < W.m_lRayFrom.size(); r++)
			nFree += W.Occluded(r, Context);
		nRays += int64_t(W.m_lRayFrom.size());
		benchmark::DoNotOptimize(nFree);
	}
	_State.SetItemsProcessed(nRays);
	int nAgree = 0;
	for (size_t r = 0; r < W.m_lRayFrom.size(); r++)
		nAgree += (W.Occluded(r, Context) == W.m_lTracerAnswers[r]) ? 1 : 0;
	_State.counters["agree"] = fp64(nAgree) / fp64(W.m_lRayFrom.size());
	Counters(_State);
}
BENCHMARK(BM_ShadowRays_Embree)->Unit(benchmark::kMillisecond);
#endif
} // namespace

ZDK_BENCH_MAIN()
