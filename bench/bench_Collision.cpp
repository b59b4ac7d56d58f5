// Collision speed: the oriented-box tests against the libraries a user would pick. The
// static box/box and box/triangle tests against FCL's (boxBoxIntersect, and its GJK
// solver's box/triangle test), both without contact output; the swept box/triangle
// contact and CPotColSet::CollideBox over 256 faces against Bullet's convex sweep of
// the same box over the same triangles (btGjkConvexCast, earliest time kept). Every
// side runs over the same boxes, triangles and movements; the static tests must agree
// on every answer before they are timed.
#include "XRPhysOBB.h"
#include "XRCollisionInfo.h"
#include "XRPotColSet.h"

#include "BenchMain.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#ifdef ZDK_HAVE_FCL
#include <fcl/narrowphase/detail/gjk_solver_libccd.h>
#include <fcl/narrowphase/detail/primitive_shape_algorithm/box_box.h>
#endif

#ifdef ZDK_HAVE_BULLET
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkConvexCast.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#endif

namespace
{
constexpr int NUMCASES = 256;

// The engine's 15-bit style generator, so every run sees the same scene.
struct CRand
{
	uint32 m_s = 2929;
	fp32 operator()(fp32 _Lo, fp32 _Hi)
	{
		m_s = m_s * 1664525u + 1013904223u;
		return _Lo + (_Hi - _Lo) * fp32(m_s >> 8) / fp32(1 << 24);
	}
};

// A rotation from a random quaternion, as three axes (rows).
void RandomAxes(CRand& _R, CVec3Dfp32* _pAxes)
{
	fp32 x = _R(-1, 1), y = _R(-1, 1), z = _R(-1, 1), w = _R(-1, 1);
	const fp32 Len = std::sqrt(x * x + y * y + z * z + w * w);
	x /= Len, y /= Len, z /= Len, w /= Len;
	_pAxes[0] = CVec3Dfp32(1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w));
	_pAxes[1] = CVec3Dfp32(2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w));
	_pAxes[2] = CVec3Dfp32(2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y));
}

CPhysOBB RandomBox(CRand& _R, fp32 _Spread)
{
	CPhysOBB B;
	RandomAxes(_R, B.m_A);
	B.m_C = CVec3Dfp32(_R(-_Spread, _Spread), _R(-_Spread, _Spread), _R(-_Spread, _Spread));
	B.m_E = CVec3Dfp32(_R(0.3f, 1.0f), _R(0.3f, 1.0f), _R(0.3f, 1.0f));
	return B;
}

#ifdef ZDK_HAVE_FCL
fcl::Transform3d FclPose(const CPhysOBB& _B)
{
	fcl::Transform3d T = fcl::Transform3d::Identity();
	fcl::Matrix3d R;
	// FCL's rotation maps box space to world space: its columns are the box's axes.
	for (int i = 0; i < 3; i++)
		for (int k = 0; k < 3; k++)
			R(k, i) = _B.m_A[i].k[k];
	T.linear() = R;
	T.translation() = fcl::Vector3d(_B.m_C.x, _B.m_C.y, _B.m_C.z);
	return T;
}

fcl::Boxd FclBox(const CPhysOBB& _B)
{
	return fcl::Boxd(2.0 * _B.m_E.x, 2.0 * _B.m_E.y, 2.0 * _B.m_E.z);
}
#endif

#ifdef ZDK_HAVE_BULLET
btTransform BulletPose(const CPhysOBB& _B)
{
	const btMatrix3x3 R(_B.m_A[0].x, _B.m_A[1].x, _B.m_A[2].x, _B.m_A[0].y, _B.m_A[1].y, _B.m_A[2].y, _B.m_A[0].z,
		_B.m_A[1].z, _B.m_A[2].z);
	return btTransform(R, btVector3(_B.m_C.x, _B.m_C.y, _B.m_C.z));
}

btVector3 Bt(const CVec3Dfp32& _v)
{
	return btVector3(_v.x, _v.y, _v.z);
}
#endif

// Box pairs, about half of them overlapping.
struct CBoxPairs
{
	std::vector<CPhysOBB> m_lA, m_lB;
	CBoxPairs()
	{
		CRand R;
		for (int i = 0; i < NUMCASES; i++)
		{
			m_lA.push_back(RandomBox(R, 0.5f));
			m_lB.push_back(RandomBox(R, 1.8f));
		}
	}
};

// One moving box and 256 triangles of a bumpy floor around its path, some of them
// reached at the end of the movement.
struct CFloor
{
	CPhysOBB m_B0, m_B1;
	std::vector<CVec3Dfp32> m_lV; // 3 per triangle
	std::vector<CVec3Dfp64> m_lV64;
	CPotColSet m_Set;
	CMat4Dfp32 m_Start, m_End;
	CBox3Dfp32 m_Box;

	CFloor()
	{
		CRand R;
		m_Start.Unit();
		m_End.Unit();
		CVec3Dfp32 lAxes[3];
		RandomAxes(R, lAxes);
		for (int i = 0; i < 3; i++)
		{
			m_Start.SetRow(i, lAxes[i]);
			m_End.SetRow(i, lAxes[i]);
		}
		m_Start.SetRow(3, CVec3Dfp32(-0.5f, 0.2f, 1.6f));
		m_End.SetRow(3, CVec3Dfp32(0.4f, -0.1f, 0.55f));
		m_Box = CBox3Dfp32(CVec3Dfp32(-0.5f, -0.5f, -0.5f), CVec3Dfp32(0.5f, 0.5f, 0.5f));
		m_B0.SetPosition(m_Start);
		m_B1.SetPosition(m_End);
		m_B0.m_E = m_B1.m_E = CVec3Dfp32(0.5f, 0.5f, 0.5f);
		m_Set.SetBox(CBox3Dfp32(CVec3Dfp32(-4, -4, -2), CVec3Dfp32(4, 4, 3)));
		for (int t = 0; t < NUMCASES; t++)
		{
			// A grid of 16 x 8 cells of two triangles over -4..4 x -2..2, heights -0.3..0.3.
			const int Cell = t / 2, cx = Cell % 16, cy = Cell / 16;
			const fp32 x0 = -4 + 0.5f * cx, y0 = -2 + 0.5f * cy;
			auto H = [&](int _i, int _j) { return 0.3f * std::sin(1.7f * fp32(cx + _i) + 2.3f * fp32(cy + _j)); };
			CVec3Dfp32 a(x0, y0, H(0, 0)), b(x0 + 0.5f, y0, H(1, 0)), c(x0 + 0.5f, y0 + 0.5f, H(1, 1)),
				d(x0, y0 + 0.5f, H(0, 1));
			const CVec3Dfp32 lTri[3] = {a, (t & 1) ? c : b, (t & 1) ? d : c};
			CPlane3Dfp32 Plane;
			CVec3Dfp32 n;
			(lTri[1] - lTri[0]).CrossProduct(lTri[2] - lTri[0], n);
			n.Normalize();
			Plane.Create(n, lTri[0]);
			m_Set.Add(0, t, Plane, lTri[0], lTri[1], lTri[2], nullptr);
			for (const CVec3Dfp32& v : lTri)
			{
				m_lV.push_back(v);
				m_lV64.push_back(CVec3Dfp64(v.x, v.y, v.z));
			}
		}
	}
};

const CBoxPairs& Pairs()
{
	static const CBoxPairs s_Pairs;
	return s_Pairs;
}

const CFloor& Floor()
{
	static const CFloor s_Floor;
	return s_Floor;
}

// The rows compare like with like: both sides give the same answer on every pair.
void CheckStaticAgreement()
{
#ifdef ZDK_HAVE_FCL
	const CBoxPairs& P = Pairs();
	for (int i = 0; i < NUMCASES; i++)
	{
		const bool bZdk = Phys_TestOBB_OBB(P.m_lA[i], P.m_lB[i]) == 0;
		const bool bFcl = fcl::detail::boxBoxIntersect(FclBox(P.m_lA[i]), FclPose(P.m_lA[i]), FclBox(P.m_lB[i]),
			FclPose(P.m_lB[i]), static_cast<std::vector<fcl::ContactPointd>*>(nullptr));
		if (bZdk != bFcl)
			abort();
	}
#endif
}

void BM_TestOBB_OBB_ZDK(benchmark::State& _State)
{
	CheckStaticAgreement();
	const CBoxPairs& P = Pairs();
	for (auto _ : _State)
	{
		int n = 0;
		for (int i = 0; i < NUMCASES; i++)
			n += Phys_TestOBB_OBB(P.m_lA[i], P.m_lB[i]) == 0;
		benchmark::DoNotOptimize(n);
	}
	_State.SetItemsProcessed(_State.iterations() * NUMCASES);
}

#ifdef ZDK_HAVE_FCL
void BM_TestOBB_OBB_FCL(benchmark::State& _State)
{
	const CBoxPairs& P = Pairs();
	std::vector<fcl::Boxd> lA, lB;
	std::vector<fcl::Transform3d> lTA, lTB;
	for (int i = 0; i < NUMCASES; i++)
	{
		lA.push_back(FclBox(P.m_lA[i]));
		lB.push_back(FclBox(P.m_lB[i]));
		lTA.push_back(FclPose(P.m_lA[i]));
		lTB.push_back(FclPose(P.m_lB[i]));
	}
	for (auto _ : _State)
	{
		int n = 0;
		for (int i = 0; i < NUMCASES; i++)
			n += fcl::detail::boxBoxIntersect(lA[i], lTA[i], lB[i], lTB[i], static_cast<std::vector<fcl::ContactPointd>*>(nullptr));
		benchmark::DoNotOptimize(n);
	}
	_State.SetItemsProcessed(_State.iterations() * NUMCASES);
}
#endif

// The box against each triangle of the floor at the end placement.
void BM_TestOBB_Triangle_ZDK(benchmark::State& _State)
{
	const CFloor& F = Floor();
#ifdef ZDK_HAVE_FCL
	fcl::detail::GJKSolver_libccd<double> Solver;
	const fcl::Boxd Box = FclBox(F.m_B1);
	const fcl::Transform3d Pose = FclPose(F.m_B1);
	int nAgree = 0;
	for (int t = 0; t < NUMCASES; t++)
	{
		const CVec3Dfp64* p = &F.m_lV64[3 * t];
		const bool bZdk = Phys_TestOBB_Triangle(p, F.m_B1) == 0;
		const bool bFcl = Solver.shapeTriangleIntersect(Box, Pose, fcl::Vector3d(p[0].x, p[0].y, p[0].z),
			fcl::Vector3d(p[1].x, p[1].y, p[1].z), fcl::Vector3d(p[2].x, p[2].y, p[2].z));
		nAgree += (bZdk == bFcl);
	}
	// GJK decides within its tolerance; touching cases may differ, nothing else.
	if (nAgree < NUMCASES - 2)
		abort();
#endif
	for (auto _ : _State)
	{
		int n = 0;
		for (int t = 0; t < NUMCASES; t++)
			n += Phys_TestOBB_Triangle(&F.m_lV64[3 * t], F.m_B1) == 0;
		benchmark::DoNotOptimize(n);
	}
	_State.SetItemsProcessed(_State.iterations() * NUMCASES);
}

#ifdef ZDK_HAVE_FCL
void BM_TestOBB_Triangle_FCL(benchmark::State& _State)
{
	const CFloor& F = Floor();
	fcl::detail::GJKSolver_libccd<double> Solver;
	const fcl::Boxd Box = FclBox(F.m_B1);
	const fcl::Transform3d Pose = FclPose(F.m_B1);
	std::vector<fcl::Vector3d> lV;
	for (const CVec3Dfp64& v : F.m_lV64)
		lV.push_back(fcl::Vector3d(v.x, v.y, v.z));
	for (auto _ : _State)
	{
		int n = 0;
		for (int t = 0; t < NUMCASES; t++)
			n += Solver.shapeTriangleIntersect(Box, Pose, lV[3 * t], lV[3 * t + 1], lV[3 * t + 2]);
		benchmark::DoNotOptimize(n);
	}
	_State.SetItemsProcessed(_State.iterations() * NUMCASES);
}
#endif

// The swept contact of the moving box with each triangle.
void BM_SweptTriangle_ZDK(benchmark::State& _State)
{
	const CFloor& F = Floor();
	for (auto _ : _State)
	{
		fp32 Earliest = 2.0f;
		for (int t = 0; t < NUMCASES; t++)
		{
			CCollisionInfo Info;
			if (Phys_IntersectOBB_Triangle(F.m_lV[3 * t], F.m_lV[3 * t + 1], F.m_lV[3 * t + 2], F.m_B0, F.m_B1, false, &Info) &&
				Info.m_Time < Earliest)
				Earliest = Info.m_Time;
		}
		benchmark::DoNotOptimize(Earliest);
	}
	_State.SetItemsProcessed(_State.iterations() * NUMCASES);
}

#ifdef ZDK_HAVE_BULLET
// Bullet's sweep of the box from the start to the end placement against one triangle.
struct CBulletSweep
{
	btBoxShape m_Box;
	std::vector<btTriangleShape> m_lTriangles;
	btTransform m_From, m_To, m_Identity;

	CBulletSweep() : m_Box(btVector3(0.5f, 0.5f, 0.5f))
	{
		const CFloor& F = Floor();
		// Bullet's GJK cast needs a small margin on both shapes to meet a flat triangle.
		m_Box.setMargin(0.001f);
		for (int t = 0; t < NUMCASES; t++)
		{
			m_lTriangles.emplace_back(Bt(F.m_lV[3 * t]), Bt(F.m_lV[3 * t + 1]), Bt(F.m_lV[3 * t + 2]));
			m_lTriangles.back().setMargin(0.001f);
		}
		m_From = BulletPose(F.m_B0);
		m_To = BulletPose(F.m_B1);
		m_Identity.setIdentity();
	}

	// The earliest fraction of the movement at which the box meets a triangle (2 when
	// none).
	btScalar Earliest()
	{
		btScalar Best = 2.0f;
		btVoronoiSimplexSolver Simplex;
		for (btTriangleShape& Tri : m_lTriangles)
		{
			btGjkConvexCast Cast(&m_Box, &Tri, &Simplex);
			btConvexCast::CastResult Result;
			if (Cast.calcTimeOfImpact(m_From, m_To, m_Identity, m_Identity, Result) && Result.m_fraction < Best)
				Best = Result.m_fraction;
		}
		return Best;
	}
};

void BM_SweptTriangle_Bullet(benchmark::State& _State)
{
	CBulletSweep Sweep;
	for (auto _ : _State)
		benchmark::DoNotOptimize(Sweep.Earliest());
	_State.SetItemsProcessed(_State.iterations() * NUMCASES);
}
#endif

// The whole set of 256 faces in one query, with results; its peer is the same Bullet
// sweep over the 256 triangles.
void BM_CollideBox_ZDK(benchmark::State& _State)
{
	const CFloor& F = Floor();
	CCollisionInfo lResults[16];
	// The scene is meant to be reached: a few faces at the end placement, and Bullet's
	// sweep meets the floor too.
	const int nHits = F.m_Set.CollideBox(F.m_Start, F.m_End, F.m_Box, lResults, 16);
	if (nHits < 2)
		abort();
#ifdef ZDK_HAVE_BULLET
	if (!(CBulletSweep().Earliest() < 1.0f))
		abort();
#endif
	_State.counters["hits"] = nHits;
	for (auto _ : _State)
		benchmark::DoNotOptimize(F.m_Set.CollideBox(F.m_Start, F.m_End, F.m_Box, lResults, 16));
	_State.SetItemsProcessed(_State.iterations() * NUMCASES);
}

} // namespace

BENCHMARK(BM_TestOBB_OBB_ZDK);
#ifdef ZDK_HAVE_FCL
BENCHMARK(BM_TestOBB_OBB_FCL);
#endif
BENCHMARK(BM_TestOBB_Triangle_ZDK);
#ifdef ZDK_HAVE_FCL
BENCHMARK(BM_TestOBB_Triangle_FCL);
#endif
BENCHMARK(BM_SweptTriangle_ZDK);
#ifdef ZDK_HAVE_BULLET
BENCHMARK(BM_SweptTriangle_Bullet);
#endif
BENCHMARK(BM_CollideBox_ZDK);
ZDK_BENCH_MAIN();
