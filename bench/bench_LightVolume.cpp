// Light lookups for moving objects: Light_EvalVertex of a light-volume grid and of a
// light octree, against OpenVDB's trilinear sampler (tools::BoxSampler through cached
// value accessors) over the same samples, the way a user would store them there: a
// Vec3f grid of colours, a Vec3f grid of directions and a float grid of the fourth
// value, 64 units a voxel. Every side answers colour, direction and fourth value for
// the same 4096 positions inside a 32 x 32 x 32 grid of samples. The grid's answers
// must agree with OpenVDB's (within the integer lerp's rounding) before anything is
// timed; the octree holds the same samples in its 32768 cells of 64 units.
#include "WBSPDef.h"

#include "BenchMain.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef ZDK_HAVE_OPENVDB
#include <openvdb/openvdb.h>
#include <openvdb/tools/Interpolation.h>
#endif

namespace
{
constexpr int N = 32;          // samples per axis
constexpr int NUMPOSITIONS = 4096;

CXR_LightGridPoint SampleAt(int _i, int _j, int _k)
{
	const int8 lDir[3] = {int8((_i * 7) % 255 - 127), int8((_j * 13) % 255 - 127), int8((_k * 5 + _i) % 255 - 127)};
	const uint32 Color = uint32((_i * 8) & 255) << 16 | uint32((_j * 8) & 255) << 8 | uint32((_k * 8 + _j) & 255);
	return CXR_LightGridPoint(CPixel32(Color), lDir, uint8((_i + _j + _k) * 3));
}

struct CScene
{
	std::vector<CXR_LightGridPoint> m_lPoints; // x fastest
	CBSP_LightVolumeInfo m_Grid;
	TPtr<CBSP_LightOcttree> m_spTree;
	std::vector<CVec3Dfp32> m_lPositions;
#ifdef ZDK_HAVE_OPENVDB
	openvdb::Vec3fGrid::Ptr m_spColor, m_spDir;
	openvdb::FloatGrid::Ptr m_spExtra;
#endif

	// Slot _iSlot divides the cube of _Cells cells at (_x, _y, _z) down to single cells.
	void BuildTree(int _iSlot, int _x, int _y, int _z, int _Cells)
	{
		const int Half = _Cells / 2;
		const int iFirst = m_spTree->m_lNodes.Len();
		m_spTree->m_lNodes.SetLen(iFirst + 8);
		m_spTree->m_lNodes[_iSlot] = CBSP_LightOcttreeNode(Half > 1 ? 0xff : 0, uint16(iFirst));
		for (int c = 0; c < 8; c++)
		{
			const int x = _x + ((c & 1) ? Half : 0), y = _y + ((c & 2) ? Half : 0), z = _z + ((c & 4) ? Half : 0);
			if (Half > 1)
				BuildTree(iFirst + c, x, y, z, Half);
			else
				m_spTree->m_lNodes[iFirst + c] = CBSP_LightOcttreeNode(0, uint16(x + N * y + N * N * z));
		}
	}

	CScene()
	{
		for (int k = 0; k < N; k++)
			for (int j = 0; j < N; j++)
				for (int i = 0; i < N; i++)
					m_lPoints.push_back(SampleAt(i, j, k));

		m_Grid.m_BoundBox = CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(64.0f * (N - 1), 64.0f * (N - 1), 64.0f * (N - 1)));
		m_Grid.m_InvCellSize = CVec3Dfp32(1.0f / 64, 1.0f / 64, 1.0f / 64);
		m_Grid.m_nCellsX = m_Grid.m_nCellsY = m_Grid.m_nCellsZ = N;
		m_Grid.SetPoints(m_lPoints.data(), int(m_lPoints.size()));

		m_spTree = new CBSP_LightOcttree;
		m_spTree->m_RootSize = 64 * N;
		m_spTree->m_lNodes.SetLen(1);
		BuildTree(0, 0, 0, 0, N);
		m_spTree->m_lPoints.SetLen(int(m_lPoints.size()));
		for (size_t i = 0; i < m_lPoints.size(); i++)
			m_spTree->m_lPoints[int(i)] = m_lPoints[i];

#ifdef ZDK_HAVE_OPENVDB
		openvdb::initialize();
		m_spColor = openvdb::Vec3fGrid::create();
		m_spDir = openvdb::Vec3fGrid::create();
		m_spExtra = openvdb::FloatGrid::create();
		for (openvdb::GridBase::Ptr spGrid : {openvdb::GridBase::Ptr(m_spColor), openvdb::GridBase::Ptr(m_spDir), openvdb::GridBase::Ptr(m_spExtra)})
			spGrid->setTransform(openvdb::math::Transform::createLinearTransform(64.0));
		auto Color = m_spColor->getAccessor();
		auto Dir = m_spDir->getAccessor();
		auto Extra = m_spExtra->getAccessor();
		for (int k = 0; k < N; k++)
			for (int j = 0; j < N; j++)
				for (int i = 0; i < N; i++)
				{
					const CXR_LightGridPoint& P = m_lPoints[size_t(i + N * j + N * N * k)];
					const openvdb::Coord xyz(i, j, k);
					Color.setValue(xyz, openvdb::Vec3f(P.m_Color.GetR() / 128.0f, P.m_Color.GetG() / 128.0f, P.m_Color.GetB() / 128.0f));
					Dir.setValue(xyz, openvdb::Vec3f(P.m_Dir[0] / 127.0f, P.m_Dir[1] / 127.0f, P.m_Dir[2] / 127.0f));
					Extra.setValue(xyz, P.m_Extra / 256.0f);
				}
#endif

		uint32 s = 4711;
		auto Rand = [&s](fp32 _Lo, fp32 _Hi) {
			s = s * 1664525u + 1013904223u;
			return _Lo + (_Hi - _Lo) * fp32(s >> 8) / fp32(1 << 24);
		};
		for (int i = 0; i < NUMPOSITIONS; i++)
			m_lPositions.push_back(CVec3Dfp32(Rand(0, 64.0f * (N - 1)), Rand(0, 64.0f * (N - 1)), Rand(0, 64.0f * (N - 1))));
#ifdef ZDK_HAVE_OPENVDB
		Agree();
#endif
	}

#ifdef ZDK_HAVE_OPENVDB
	// The grid and OpenVDB give the same light within the integer lerp's rounding.
	void Agree()
	{
		auto Color = m_spColor->getConstAccessor();
		auto Dir = m_spDir->getConstAccessor();
		auto Extra = m_spExtra->getConstAccessor();
		openvdb::tools::GridSampler<openvdb::Vec3fGrid::ConstAccessor, openvdb::tools::BoxSampler> ColorS(Color, m_spColor->transform());
		openvdb::tools::GridSampler<openvdb::Vec3fGrid::ConstAccessor, openvdb::tools::BoxSampler> DirS(Dir, m_spDir->transform());
		openvdb::tools::GridSampler<openvdb::FloatGrid::ConstAccessor, openvdb::tools::BoxSampler> ExtraS(Extra, m_spExtra->transform());
		for (const CVec3Dfp32& p : m_lPositions)
		{
			CVec3Dfp32 D, C;
			const fp32 E = m_Grid.Light_EvalVertex(nullptr, p, D, C);
			const openvdb::Vec3R w(p.x, p.y, p.z);
			const openvdb::Vec3f VC = ColorS.wsSample(w), VD = DirS.wsSample(w);
			const float VE = ExtraS.wsSample(w);
			bool bOk = std::fabs(E - VE) < 4.0f / 256;
			for (int a = 0; a < 3; a++)
				bOk = bOk && std::fabs(C.k[a] - VC[a]) < 4.0f / 128 && std::fabs(D.k[a] - VD[a]) < 4.0f / 127;
			if (!bOk)
			{
				fprintf(stderr, "bench_LightVolume: the grid and OpenVDB disagree at (%g, %g, %g)\n", p.x, p.y, p.z);
				abort();
			}
		}
	}
#endif
};

CScene& Scene()
{
	static CScene s_Scene;
	return s_Scene;
}

template <class TVolume>
void EvalAll(benchmark::State& _State, TVolume& _Volume)
{
	CScene& S = Scene();
	for (auto _ : _State)
	{
		fp32 Sum = 0;
		for (const CVec3Dfp32& p : S.m_lPositions)
		{
			CVec3Dfp32 D, C;
			Sum += _Volume.Light_EvalVertex(nullptr, p, D, C) + C.k[0] + D.k[2];
		}
		benchmark::DoNotOptimize(Sum);
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * NUMPOSITIONS);
}
} // namespace

static void BM_LightVolume_Grid_ZDK(benchmark::State& _State)
{
	EvalAll(_State, Scene().m_Grid);
}
BENCHMARK(BM_LightVolume_Grid_ZDK);

static void BM_LightVolume_Octree_ZDK(benchmark::State& _State)
{
	EvalAll(_State, *Scene().m_spTree);
}
BENCHMARK(BM_LightVolume_Octree_ZDK);

#ifdef ZDK_HAVE_OPENVDB
static void BM_LightVolume_OpenVDB(benchmark::State& _State)
{
	CScene& S = Scene();
	auto Color = S.m_spColor->getConstAccessor();
	auto Dir = S.m_spDir->getConstAccessor();
	auto Extra = S.m_spExtra->getConstAccessor();
	openvdb::tools::GridSampler<openvdb::Vec3fGrid::ConstAccessor, openvdb::tools::BoxSampler> ColorS(Color, S.m_spColor->transform());
	openvdb::tools::GridSampler<openvdb::Vec3fGrid::ConstAccessor, openvdb::tools::BoxSampler> DirS(Dir, S.m_spDir->transform());
	openvdb::tools::GridSampler<openvdb::FloatGrid::ConstAccessor, openvdb::tools::BoxSampler> ExtraS(Extra, S.m_spExtra->transform());
	for (auto _ : _State)
	{
		float Sum = 0;
		for (const CVec3Dfp32& p : S.m_lPositions)
		{
			const openvdb::Vec3R w(p.x, p.y, p.z);
			Sum += ExtraS.wsSample(w) + ColorS.wsSample(w)[0] + DirS.wsSample(w)[2];
		}
		benchmark::DoNotOptimize(Sum);
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * NUMPOSITIONS);
}
BENCHMARK(BM_LightVolume_OpenVDB);
#endif
ZDK_BENCH_MAIN();
