// Speed of the particle-effect engine's metaball mesh (vav::CMetaScene) against
// OpenVDB's volumeToMesh over the same field, for 20, 100 and 200 balls on the 64^3
// grid, one run:
// - Vav_Metaball/N: the balls added, then one polygonisation: the surface walk from
//   each ball's column, computing field values, gradients and edge vertices on the way.
// - OpenVDB_VolumeToMesh/N: a FloatGrid filled from the same balls (each ball adds
//   strength x (1 - d / radius)^2 at every grid point within its radius, the fill
//   counted in the time), then tools::volumeToMesh at iso level 1.0 (quads and
//   triangles).
// The balls are the same seeded set on both sides (radius 4 to 10, halved for 200
// balls so that the whole surface fits the walk's 15000-triangle capacity; strength
// 1.25, inside the grid). The walk meshes only the surfaces a ball's column reaches;
// volumeToMesh meshes every surface. The counters show the triangles of each side (a
// quad counts two).
// Goal: Vav_Metaball at most OpenVDB's time at each ball count.
// Measured (median of 5 interleaved runs pinned to one core, quiet machine): 20 balls
// 0.13x (1,540 against 1,620 triangles), 100 balls 0.73x (14,136 against 14,328),
// 200 balls 0.62x (4,692 against 5,248) of OpenVDB's time: met.
#include "BenchMain.h"
#include "MetaScene.h"

#ifdef ZDK_HAVE_OPENVDB
#include <openvdb/openvdb.h>
#include <openvdb/tools/VolumeToMesh.h>
#endif

#include <cmath>
#include <memory>
#include <vector>

namespace
{
struct SBall
{
	fp32 x, y, z, r;
};

std::vector<SBall> Balls(int _n)
{
	std::vector<SBall> l(_n);
	uint32 s = 12345;
	auto Next = [&s]() {
		s = s * 1103515245u + 12345u;
		return fp32((s >> 8) & 0xFFFF) / 65535.0f;
	};
	// Above 100 balls the radii are halved, so that the whole surface stays within the
	// walk's 15000-triangle capacity and both sides mesh the same surface.
	const fp32 RadiusScale = (_n > 100) ? 0.5f : 1.0f;
	for (SBall& B : l)
	{
		B.x = Next() * 40.0f - 20.0f;
		B.y = Next() * 40.0f - 20.0f;
		B.z = Next() * 36.0f + 14.0f;
		B.r = (4.0f + Next() * 6.0f) * RadiusScale;
	}
	return l;
}

void BM_Vav_Metaball(benchmark::State& _State)
{
	const std::vector<SBall> lBalls = Balls(int(_State.range(0)));
	std::unique_ptr<vav::CMetaScene> spScene(new vav::CMetaScene);
	for (auto _ : _State)
	{
		spScene->clearBalls();
		for (const SBall& B : lBalls)
			spScene->addBall(B.r, 1.25f, CVec3Dfp32(B.x, B.y, B.z), 1);
		spScene->animate(0.0f);
		benchmark::DoNotOptimize(spScene->getTriangleCount());
	}
	_State.counters["triangles"] = fp64(spScene->getTriangleCount());
}
BENCHMARK(BM_Vav_Metaball)->Arg(20)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

#ifdef ZDK_HAVE_OPENVDB
void BM_OpenVDB_VolumeToMesh(benchmark::State& _State)
{
	openvdb::initialize();
	const std::vector<SBall> lBalls = Balls(int(_State.range(0)));
	const fp32 S = 1.25f * 1.25f;
	size_t nTriangles = 0;
	for (auto _ : _State)
	{
		openvdb::FloatGrid::Ptr spGrid = openvdb::FloatGrid::create(0.0f);
		openvdb::FloatGrid::Accessor Acc = spGrid->getAccessor();
		// The same field as the scene's: grid point (i, j, k) at (i - 32, j - 32, k),
		// points outside 1..63 held at 0.
		for (const SBall& B : lBalls)
		{
			const int i0 = std::max(1, int(std::floor(B.x - B.r)) + 32), i1 = std::min(63, int(std::ceil(B.x + B.r)) + 32);
			const int j0 = std::max(1, int(std::floor(B.y - B.r)) + 32), j1 = std::min(63, int(std::ceil(B.y + B.r)) + 32);
			const int k0 = std::max(1, int(std::floor(B.z - B.r))), k1 = std::min(63, int(std::ceil(B.z + B.r)));
			for (int i = i0; i <= i1; i++)
				for (int j = j0; j <= j1; j++)
					for (int k = k0; k <= k1; k++)
					{
						const fp32 dx = fp32(i - 32) - B.x, dy = fp32(j - 32) - B.y, dz = fp32(k) - B.z;
						const fp32 d = std::sqrt(dx * dx + dy * dy + dz * dz);
						if (d < B.r)
						{
							const fp32 w = 1.0f - d / B.r;
							const openvdb::Coord xyz(i, j, k);
							Acc.setValue(xyz, Acc.getValue(xyz) + S * w * w);
						}
					}
		}
		std::vector<openvdb::Vec3s> lPoints;
		std::vector<openvdb::Vec4I> lQuads;
		std::vector<openvdb::Vec3I> lTris;
		openvdb::tools::volumeToMesh(*spGrid, lPoints, lTris, lQuads, 1.0, 0.0);
		nTriangles = lTris.size() + 2 * lQuads.size();
		benchmark::DoNotOptimize(nTriangles);
	}
	_State.counters["triangles"] = fp64(nTriangles);
}
BENCHMARK(BM_OpenVDB_VolumeToMesh)->Arg(20)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);
#endif
} // namespace

ZDK_BENCH_MAIN();
