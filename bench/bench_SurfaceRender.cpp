// Surface rendering and its fog. No library does this work, so each case is measured
// against the same formulas written as a plain loop.
//   - VertexFogCoord: CXR_FogState::VertexFog_EvalCoord on a record of N vertices
//     (the manager's fog array, batched square roots over the aligned work arrays)
//     against a loop that transforms each vertex, takes std::sqrt of the distance
//     term and writes clamp((l - 0.25) x 1.5, 0, 1) x 1000. Goal: at most 1.5 times
//     the loop's time.
//   - InterpolateFogBox: the trilinear, per-byte interpolation of 8 traced box corners
//     at N points against the same weights and byte steps in a plain loop. Goal: at
//     most 1.5 times the loop's time.
// N is 256, 4096 and 65535 (the most a record holds).
#include "XRFogState.h"

#include "Raster/MXR_VBManager.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
std::vector<CVec3Dfp32> Points(int _n)
{
	std::vector<CVec3Dfp32> lV(_n);
	uint32 Seed = 12345;
	auto Next = [&] {
		Seed = Seed * 1664525u + 1013904223u;
		return fp32(Seed >> 8) / fp32(1 << 24);
	};
	for (CVec3Dfp32& v : lV)
		v = CVec3Dfp32(Next() * 400.0f - 200.0f, Next() * 400.0f - 200.0f, Next() * 100.0f - 50.0f);
	return lV;
}

CMat4Dfp32 Placement()
{
	CMat4Dfp32 m;
	m.Unit();
	m.k[0][0] = 0.8f; m.k[0][1] = 0.6f;
	m.k[1][0] = -0.6f; m.k[1][1] = 0.8f;
	m.k[3][0] = 10.0f; m.k[3][1] = -5.0f; m.k[3][2] = 2.0f;
	return m;
}

CMat4Dfp32 Camera()
{
	CMat4Dfp32 m;
	m.Unit();
	m.k[0][0] = 0; m.k[0][1] = 1; m.k[0][2] = 0;
	m.k[1][0] = 0; m.k[1][1] = 0; m.k[1][2] = 1;
	m.k[2][0] = 1; m.k[2][1] = 0; m.k[2][2] = 0;
	m.k[3][2] = 20.0f;
	return m;
}

CXR_VBManager& Manager()
{
	static TPtr<CXR_VBManager> s_spVBM;
	if (!s_spVBM)
	{
		s_spVBM = new CXR_VBManager;
		s_spVBM->Create(4 << 20, 64);
	}
	return *s_spVBM;
}

void BM_VertexFogCoord_FogState(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	std::vector<CVec3Dfp32> lV = Points(n);
	std::vector<uint16> lPrim = {0, 1, 2};
	TPtr<CXR_FogState> spFog = new CXR_FogState;
	const CMat4Dfp32 Cam = Camera(), Pos = Placement();
	spFog->SetCamera(Cam);
	spFog->VertexFog_Init(Cam, 300.0f, 80.0f, 0xff808080, 0.0f);
	spFog->SetTransform(&Pos);
	CXR_VBManager& VBM = Manager();
	CXR_VertexBuffer VB;
	VB.m_nV = uint16(n);
	VB.m_pV = lV.data();
	VB.Render_IndexedTriangles(lPrim.data(), 1);
	for (auto _ : _State)
	{
		VBM.Begin(nullptr);
		benchmark::DoNotOptimize(spFog->VertexFog_EvalCoord(&VBM, &VB));
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

void BM_VertexFogCoord_Loop(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	std::vector<CVec3Dfp32> lV = Points(n);
	std::vector<fp32> lFog(n);
	const CMat4Dfp32 Cam = Camera(), Pos = Placement();
	const CVec3Dfp32 Eye = Cam.GetRow(3);
	const fp32 D = 300.0f, H = 80.0f, HeightRef = 0.0f - 0.5f * Eye.z;
	for (auto _ : _State)
	{
		bool bInReach = false;
		for (int i = 0; i < n; i++)
		{
			CVec3Dfp32 w;
			lV[i].MultiplyMatrix(Pos, w);
			const fp32 dx = w.x - Eye.x, dy = w.y - Eye.y, dz = w.z - Eye.z;
			const fp32 l = std::sqrt(dx * dx + dy * dy + 0.5f * dz * dz) / D + (HeightRef - dz) / H;
			bInReach |= l < 1.0f;
			lFog[i] = std::clamp((l - 0.25f) * 1.5f, 0.0f, 1.0f) * 1000.0f;
		}
		benchmark::DoNotOptimize(lFog.data());
		benchmark::DoNotOptimize(bInReach);
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

const CBox3Dfp32 kBox(CVec3Dfp32(-200.0f, -200.0f, -50.0f), CVec3Dfp32(200.0f, 200.0f, 50.0f));
const uint32 kCorners[8] = {0x00000000, 0x40102030, 0x80405060, 0xC0708090,
	0x20A0B0C0, 0x60D0E0F0, 0xA0112233, 0xFF445566};

void BM_InterpolateFogBox_FogState(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	std::vector<CVec3Dfp32> lV = Points(n);
	std::vector<CPixel32> lOut(n);
	CPixel32 lCorners[8];
	for (int i = 0; i < 8; i++)
		lCorners[i] = kCorners[i];
	TPtr<CXR_FogState> spFog = new CXR_FogState;
	for (auto _ : _State)
	{
		spFog->InterpolateFogBox(nullptr, kBox, lCorners, n, lV.data(), lOut.data());
		benchmark::DoNotOptimize(lOut.data());
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}

inline uint32 Lerp(uint32 _p, uint32 _q, int _w)
{
	uint32 r = 0;
	for (int s = 0; s < 32; s += 8)
	{
		const int p = int((_p >> s) & 255), q = int((_q >> s) & 255);
		r |= uint32((p + (((q - p) * _w) >> 8)) & 255) << s;
	}
	return r;
}

void BM_InterpolateFogBox_Loop(benchmark::State& _State)
{
	const int n = int(_State.range(0));
	std::vector<CVec3Dfp32> lV = Points(n);
	std::vector<uint32> lOut(n);
	const CVec3Dfp32 Min = kBox.m_Min;
	const CVec3Dfp32 k(1.0f / (kBox.m_Max.x - Min.x), 1.0f / (kBox.m_Max.y - Min.y), 1.0f / (kBox.m_Max.z - Min.z));
	for (auto _ : _State)
	{
		for (int i = 0; i < n; i++)
		{
			const CVec3Dfp32& p = lV[i];
			const int a = int(std::lrintf(std::clamp(k.x * (p.x - Min.x), 0.0f, 1.0f) * 256.0f));
			const int b = int(std::lrintf(std::clamp(k.y * (p.y - Min.y), 0.0f, 1.0f) * 256.0f));
			const int c = int(std::lrintf(std::clamp(k.z * (p.z - Min.z), 0.0f, 1.0f) * 256.0f));
			const uint32 Bottom = Lerp(Lerp(kCorners[0], kCorners[1], a), Lerp(kCorners[2], kCorners[3], a), b);
			const uint32 Top = Lerp(Lerp(kCorners[4], kCorners[5], a), Lerp(kCorners[6], kCorners[7], a), b);
			lOut[i] = Lerp(Bottom, Top, c);
		}
		benchmark::DoNotOptimize(lOut.data());
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(_State.iterations() * n);
}
} // namespace

BENCHMARK(BM_VertexFogCoord_FogState)->Arg(256)->Arg(4096)->Arg(65535);
BENCHMARK(BM_VertexFogCoord_Loop)->Arg(256)->Arg(4096)->Arg(65535);
BENCHMARK(BM_InterpolateFogBox_FogState)->Arg(256)->Arg(4096)->Arg(65535);
BENCHMARK(BM_InterpolateFogBox_Loop)->Arg(256)->Arg(4096)->Arg(65535);

BENCHMARK_MAIN();
