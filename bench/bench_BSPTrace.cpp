// Line traces and box queries through a compiled world of about 10,000 faces (a
// fixture world of 36 x 36 x 2 box rooms of random heights, touching along their
// walls, with a balanced tree), against the libraries a user would otherwise pick for
// the same triangles: Embree's rtcIntersect1 (libembree-dev) for the traces, and
// Bullet (libbullet-dev) over a btBvhTriangleMeshShape for the traces and the boxes.
// Every query starts in open space. What each side computes:
// - BM_Trace_Precise_BSP: the first contact along the segment, with its plane and
//   fraction; BM_Trace_YesNo_BSP: only whether the segment meets solid. Embree's
//   rtcIntersect1 and Bullet's closest-hit ray test both find the first triangle hit
//   along the segment: the same question as the precise trace.
// - BM_BoxSweep_BSP: the BSP model's box query, which by its definition tests the box
//   where it ends: it reports a contact when the end box overlaps a face (a box that
//   passed through a wall on its way reports nothing). Its equal in Bullet is the
//   contact test of the box at its end position (BM_BoxEnd_Bullet, contactPairTest
//   against the triangle mesh, counting points at distance <= 0); that is the row its
//   goal is measured against. Bullet's convex sweep (BM_BoxSweep_Bullet) finds the
//   first contact along the whole move, more work and another answer; it is shown
//   beside them for scale only.
// The "hits" counter is the fraction of queries that report a contact; "agree" on a
// peer's row is the fraction of the 4,096 queries on which it gives the same yes/no
// as the BSP query it is compared with, and the program prints the disagreements of
// each pair once on standard error.
#include "BSPPhysTestSupport.h"
#include "XRPhysOBB.h"

#include "BenchMain.h"

#include <benchmark/benchmark.h>

#ifdef ZDK_HAVE_BULLET
#include <btBulletCollisionCommon.h>
#endif
#ifdef ZDK_HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int NUMQUERIES = 4096;
constexpr fp32 ROOM = 256.0f;

NWorldFixture::CWorldDesc GridWorld()
{
	NWorldFixture::CWorldDesc Desc;
	std::mt19937 Rng(10000);
	for (int x = 0; x < 36; x++)
		for (int y = 0; y < 36; y++)
			for (int z = 0; z < 2; z++)
			{
				const fp32 h = 64.0f + 16.0f * fp32(Rng() % 8);
				Desc.AddRoom(CVec3Dfp32(x * ROOM, y * ROOM, z * 2 * ROOM),
					CVec3Dfp32(x * ROOM + ROOM, y * ROOM + ROOM, z * 2 * ROOM + h));
			}
	Desc.m_bPVS = false;
	Desc.m_bBalanced = true;
	return Desc;
}

class CTraceWorld
{
public:
	NTestSupport::CRenderEnv m_Env;
	NBSPPhysTest::CPhysWorld m_World;
	std::vector<CVec3Dfp32> m_lP0, m_lP1;     // segments
	std::vector<CPhysOBB> m_lBox0, m_lBox1;   // box sweeps
	std::vector<fp32> m_lTriV;                // triangle corners, x y z
	std::vector<uint32> m_lTriI;

#ifdef ZDK_HAVE_EMBREE
	RTCDevice m_Device = nullptr;
	RTCScene m_Scene = nullptr;
#endif

#ifdef ZDK_HAVE_BULLET
	btTriangleMesh m_Mesh;
	std::unique_ptr<btBvhTriangleMeshShape> m_spShape;
	btCollisionObject m_Object;
	// The collision world whose contactPairTest runs the end-position box test.
	btDefaultCollisionConfiguration m_Config;
	btCollisionDispatcher m_Dispatcher{&m_Config};
	btDbvtBroadphase m_Broadphase;
	btCollisionWorld m_CollisionWorld{&m_Dispatcher, &m_Broadphase, &m_Config};
#endif

	CTraceWorld() : m_World(GridWorld())
	{
		CXR_Model_BSP& M = *m_World;
		// Every physical face as the fan of its polygon.
		for (int f = 0; f < M.m_lFaces.Len(); f++)
		{
			const CBSP_Face& Face = M.m_lFaces[f];
			if (!(Face.m_Flags & XW_FACE_PHYSICAL))
				continue;
			const uint32 iBase = uint32(m_lTriV.size() / 3);
			for (int v = 0; v < Face.m_nVertices; v++)
			{
				const CVec3Dfp32& p = M.m_lVertices[M.m_liVertices[int(Face.m_iiVertices) + v]];
				m_lTriV.insert(m_lTriV.end(), {p.x, p.y, p.z});
			}
			for (int v = 2; v < Face.m_nVertices; v++)
				m_lTriI.insert(m_lTriI.end(), {iBase, iBase + uint32(v) - 1, iBase + uint32(v)});
		}
		BuildQueries();
#ifdef ZDK_HAVE_EMBREE
		BuildEmbree();
#endif
#ifdef ZDK_HAVE_BULLET
		BuildBullet();
#endif
	}
	~CTraceWorld()
	{
#ifdef ZDK_HAVE_EMBREE
		rtcReleaseScene(m_Scene);
		rtcReleaseDevice(m_Device);
#endif
	}

	void BuildQueries()
	{
		CXR_Model_BSP& M = *m_World;
		std::mt19937 Rng(69);
		std::uniform_real_distribution<fp32> U(0, 1);
		const std::vector<CBox3Dfp32>& lRooms = m_World.m_Fixture.m_lModels[0].m_lRoomBoxes;
		while (int(m_lP0.size()) < NUMQUERIES)
		{
			const CBox3Dfp32& R = lRooms[Rng() % lRooms.size()];
			CVec3Dfp32 a;
			for (int k = 0; k < 3; k++)
				a.k[k] = R.m_Min.k[k] + 20 + (R.m_Max.k[k] - R.m_Min.k[k] - 40) * U(Rng);
			CVec3Dfp32 Dir(U(Rng) - 0.5f, U(Rng) - 0.5f, 0.5f * (U(Rng) - 0.5f));
			Dir.Normalize();
			const fp32 Len = 50 + 350 * U(Rng);
			if (!(M.Phys_GetMedium(a) & XW_MEDIUM_AIR))
				continue;
			m_lP0.push_back(a);
			m_lP1.push_back(a + Dir * Len);

			// A box of half-size 4 to 12, turned about z, moving 20 to 120 units.
			CPhysOBB B0;
			const fp32 Turn = 6.2831853f * U(Rng);
			B0.m_C = a;
			B0.m_A[0] = CVec3Dfp32(std::cos(Turn), std::sin(Turn), 0);
			B0.m_A[1] = CVec3Dfp32(-std::sin(Turn), std::cos(Turn), 0);
			B0.m_A[2] = CVec3Dfp32(0, 0, 1);
			B0.m_E = CVec3Dfp32(4 + 8 * U(Rng), 4 + 8 * U(Rng), 4 + 8 * U(Rng));
			CPhysOBB B1 = B0;
			B1.m_C = a + Dir * (20 + 100 * U(Rng));
			m_lBox0.push_back(B0);
			m_lBox1.push_back(B1);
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
#endif

#ifdef ZDK_HAVE_BULLET
	void BuildBullet()
	{
		for (size_t t = 0; t < m_lTriI.size(); t += 3)
		{
			btVector3 V[3];
			for (int k = 0; k < 3; k++)
			{
				const fp32* p = &m_lTriV[3 * m_lTriI[t + size_t(k)]];
				V[k] = btVector3(p[0], p[1], p[2]);
			}
			m_Mesh.addTriangle(V[0], V[1], V[2], false);
		}
		m_spShape = std::make_unique<btBvhTriangleMeshShape>(&m_Mesh, true);
		m_Object.setCollisionShape(m_spShape.get());
		m_Object.setWorldTransform(btTransform::getIdentity());
	}
#endif
};

CTraceWorld& World()
{
	static CTraceWorld s_World;
	return s_World;
}

// Runs _Query (query index -> whether it hit) over the query list, cycling, and
// reports the fraction that hit.
template <class TQuery>
void RunQueries(benchmark::State& _State, TQuery _Query)
{
	int64_t nHits = 0, n = 0;
	for (auto _ : _State)
	{
		const bool bHit = _Query(size_t(n++ % NUMQUERIES));
		nHits += bHit;
		benchmark::DoNotOptimize(bHit);
	}
	_State.counters["hits"] = n ? fp64(nHits) / fp64(n) : 0.0;
	_State.counters["faces"] = World().m_World->m_lFaces.Len();
}

// ----- the queries, one per side -----------------------------------------------------
bool TraceBSP(CTraceWorld& _W, size_t _q, CCollisionInfo* _pInfo)
{
	return _W.m_World->Phys_IntersectLine(_W.m_lP0[_q], _W.m_lP1[_q], XW_MEDIUM_SOLID, _pInfo);
}

#ifdef ZDK_HAVE_EMBREE
bool TraceEmbree(CTraceWorld& _W, size_t _q, RTCIntersectContext& _Context)
{
	const CVec3Dfp32& a = _W.m_lP0[_q];
	const CVec3Dfp32 d = _W.m_lP1[_q] - a;
	RTCRayHit RH;
	RH.ray.org_x = a.x, RH.ray.org_y = a.y, RH.ray.org_z = a.z;
	RH.ray.dir_x = d.x, RH.ray.dir_y = d.y, RH.ray.dir_z = d.z;
	RH.ray.tnear = 0.0f;
	RH.ray.tfar = 1.0f;
	RH.ray.time = 0.0f;
	RH.ray.mask = 0xffffffff;
	RH.ray.id = 0;
	RH.ray.flags = 0;
	RH.hit.geomID = RTC_INVALID_GEOMETRY_ID;
	RH.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
	rtcIntersect1(_W.m_Scene, &_Context, &RH);
	return RH.hit.geomID != RTC_INVALID_GEOMETRY_ID;
}
#endif

#ifdef ZDK_HAVE_BULLET
bool TraceBullet(CTraceWorld& _W, size_t _q)
{
	const btVector3 From(_W.m_lP0[_q].x, _W.m_lP0[_q].y, _W.m_lP0[_q].z);
	const btVector3 To(_W.m_lP1[_q].x, _W.m_lP1[_q].y, _W.m_lP1[_q].z);
	btCollisionWorld::ClosestRayResultCallback Result(From, To);
	btCollisionWorld::rayTestSingle(btTransform(btMatrix3x3::getIdentity(), From),
		btTransform(btMatrix3x3::getIdentity(), To), &_W.m_Object, _W.m_spShape.get(), btTransform::getIdentity(), Result);
	return Result.hasHit();
}
#endif

bool BoxBSP(CTraceWorld& _W, size_t _q, CCollisionInfo& _Info)
{
	_W.m_World->Phys_IntersectBox(_W.m_lBox0[_q], _W.m_lBox1[_q], XW_MEDIUM_SOLID, &_Info);
	// A contact: the end box overlaps a face (an end inside solid without a face is
	// not one, as neither Bullet query reports it).
	return bool(_Info.m_bIsValid);
}

#ifdef ZDK_HAVE_BULLET
btTransform BoxTransform(const CPhysOBB& _B)
{
	const btMatrix3x3 Basis(_B.m_A[0].x, _B.m_A[1].x, _B.m_A[2].x, _B.m_A[0].y, _B.m_A[1].y, _B.m_A[2].y,
		_B.m_A[0].z, _B.m_A[1].z, _B.m_A[2].z);
	return btTransform(Basis, btVector3(_B.m_C.x, _B.m_C.y, _B.m_C.z));
}

bool BoxSweepBullet(CTraceWorld& _W, size_t _q)
{
	const CPhysOBB& B0 = _W.m_lBox0[_q];
	btBoxShape Box(btVector3(B0.m_E.x, B0.m_E.y, B0.m_E.z));
	const btTransform From = BoxTransform(B0);
	const btTransform To = BoxTransform(_W.m_lBox1[_q]);
	btCollisionWorld::ClosestConvexResultCallback Result(From.getOrigin(), To.getOrigin());
	btCollisionWorld::objectQuerySingle(
		&Box, From, To, &_W.m_Object, _W.m_spShape.get(), btTransform::getIdentity(), Result, 0.0f);
	return Result.hasHit();
}

// Whether any contact point of the box at its end position has a distance <= 0.
struct CEndContact : btCollisionWorld::ContactResultCallback
{
	bool m_bHit = false;
	btScalar addSingleResult(btManifoldPoint& _Point, const btCollisionObjectWrapper*, int, int,
		const btCollisionObjectWrapper*, int, int) override
	{
		if (_Point.getDistance() <= 0)
			m_bHit = true;
		return 0;
	}
};

bool BoxEndBullet(CTraceWorld& _W, size_t _q)
{
	const CPhysOBB& B1 = _W.m_lBox1[_q];
	btBoxShape Box(btVector3(B1.m_E.x, B1.m_E.y, B1.m_E.z));
	btCollisionObject Object;
	Object.setCollisionShape(&Box);
	Object.setWorldTransform(BoxTransform(B1));
	CEndContact Result;
	_W.m_CollisionWorld.contactPairTest(&Object, &_W.m_Object, Result);
	return Result.m_bHit;
}
#endif

// Each side's answer to every query, taken once before any timing: the agreement of
// each pair (fraction of queries answered alike), printed once.
struct CAgreement
{
	fp64 m_Embree = 0, m_BulletRay = 0, m_BoxEnd = 0, m_BoxSweep = 0;
	CAgreement()
	{
		CTraceWorld& W = World();
#ifdef ZDK_HAVE_EMBREE
		RTCIntersectContext Context;
		rtcInitIntersectContext(&Context);
#endif
		CCollisionInfo Info;
		int nEmbree = 0, nRay = 0, nEnd = 0, nSweep = 0, nEndThrough = 0;
		for (size_t q = 0; q < size_t(NUMQUERIES); q++)
		{
			const bool bLine = TraceBSP(W, q, &Info);
			const bool bBox = BoxBSP(W, q, Info);
#ifdef ZDK_HAVE_EMBREE
			nEmbree += (bLine == TraceEmbree(W, q, Context));
#endif
#ifdef ZDK_HAVE_BULLET
			nRay += (bLine == TraceBullet(W, q));
			const bool bEnd = BoxEndBullet(W, q), bSweep = BoxSweepBullet(W, q);
			nEnd += (bBox == bEnd);
			nSweep += (bBox == bSweep);
			nEndThrough += (bSweep && !bEnd);
#endif
			(void)bLine;
			(void)bBox;
		}
		const fp64 n = NUMQUERIES;
		m_Embree = nEmbree / n;
		m_BulletRay = nRay / n;
		m_BoxEnd = nEnd / n;
		m_BoxSweep = nSweep / n;
#if defined(ZDK_HAVE_EMBREE) && defined(ZDK_HAVE_BULLET)
		fprintf(stderr,
			"bench_BSPTrace: of %d queries the precise trace and Embree disagree on %d, the trace and Bullet's ray "
			"test on %d; the BSP box query and Bullet's end-position contact test on %d, the box query and Bullet's "
			"sweep on %d (%d sweeps meet a wall the end box does not touch)\n",
			NUMQUERIES, NUMQUERIES - nEmbree, NUMQUERIES - nRay, NUMQUERIES - nEnd, NUMQUERIES - nSweep, nEndThrough);
#else
		(void)nEndThrough;
#endif
	}
};

const CAgreement& Agreement()
{
	static CAgreement s_Agreement;
	return s_Agreement;
}

// ----- line traces --------------------------------------------------------------------
void BM_Trace_YesNo_BSP(benchmark::State& _State)
{
	CTraceWorld& W = World();
	RunQueries(_State, [&](size_t q) { return TraceBSP(W, q, nullptr); });
}
BENCHMARK(BM_Trace_YesNo_BSP);

void BM_Trace_Precise_BSP(benchmark::State& _State)
{
	CTraceWorld& W = World();
	CCollisionInfo Info;
	RunQueries(_State, [&](size_t q) { return TraceBSP(W, q, &Info); });
}
BENCHMARK(BM_Trace_Precise_BSP);

#ifdef ZDK_HAVE_EMBREE
void BM_Trace_Embree(benchmark::State& _State)
{
	CTraceWorld& W = World();
	RTCIntersectContext Context;
	rtcInitIntersectContext(&Context);
	RunQueries(_State, [&](size_t q) { return TraceEmbree(W, q, Context); });
	_State.counters["agree"] = Agreement().m_Embree;
}
BENCHMARK(BM_Trace_Embree);
#endif

#ifdef ZDK_HAVE_BULLET
void BM_Trace_Bullet(benchmark::State& _State)
{
	CTraceWorld& W = World();
	RunQueries(_State, [&](size_t q) { return TraceBullet(W, q); });
	_State.counters["agree"] = Agreement().m_BulletRay;
}
BENCHMARK(BM_Trace_Bullet);
#endif

// ----- box queries ---------------------------------------------------------------------
void BM_BoxSweep_BSP(benchmark::State& _State)
{
	CTraceWorld& W = World();
	CCollisionInfo Info;
	RunQueries(_State, [&](size_t q) { return BoxBSP(W, q, Info); });
}
BENCHMARK(BM_BoxSweep_BSP);

// The BSP box query's equal: the box tested where it ends.
#ifdef ZDK_HAVE_BULLET
void BM_BoxEnd_Bullet(benchmark::State& _State)
{
	CTraceWorld& W = World();
	RunQueries(_State, [&](size_t q) { return BoxEndBullet(W, q); });
	_State.counters["agree"] = Agreement().m_BoxEnd;
}
BENCHMARK(BM_BoxEnd_Bullet);
#endif

// For scale: the first contact along the whole move.
#ifdef ZDK_HAVE_BULLET
void BM_BoxSweep_Bullet(benchmark::State& _State)
{
	CTraceWorld& W = World();
	RunQueries(_State, [&](size_t q) { return BoxSweepBullet(W, q); });
	_State.counters["agree"] = Agreement().m_BoxSweep;
}
BENCHMARK(BM_BoxSweep_Bullet);
#endif
} // namespace

int main(int _argc, char** _argv)
{
	ZDK_BENCH_SAY_PEER_MISSING(_argv[0]);
	benchmark::Initialize(&_argc, _argv);
	if (benchmark::ReportUnrecognizedArguments(_argc, _argv))
		return 1;
	Agreement();
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
	return 0;
}
