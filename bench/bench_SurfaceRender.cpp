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
//   - GetSurfaceKey: the key frame of a surface of 1 to 4 layers from the surface
//     context.
//   - RenderSurface: CXR_Util::Render_Surface of a surface of 1 to 4 layers (replace,
//     add, alphablend, add; fog in the pass), without and with depth fog and without
//     and with an "Offset" operation on every layer, 256 surfaces a manager frame,
//     against RenderSurface_AddVB: the records of the same passes queued straight with
//     AddVB. Goal: at most 4 times the baseline's time.
#include "XRFogState.h"

#include "MRTC_ObjectManager.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MTextureContext.h"
#include "Raster/MXR_VBManager.h"
#include "TestEngine.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"
#include "XRUtil.h"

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

// ---------------------------------------------------------------------------------
// Surface rendering
// ---------------------------------------------------------------------------------
// The contexts a surface render needs, registered once for the program: a texture
// context (the fog state's textures come from it), the surface context with four
// surfaces of 1 to 4 layers (replace, add, alphablend, add), each also with an
// "Offset" operation on every layer, and a test engine handing out the manager and,
// for the fog cases, a fog state with depth fog.
class CSurfaceBench
{
public:
	TPtr<CTextureContext> m_spTC;
	TPtr<CXR_SurfaceContext> m_spSC;
	TPtr<CXR_VBManager> m_spVBM;
	TPtr<CXR_FogState> m_spFog;
	NTestSupport::CTestEngine m_Engine;
	int m_lSurfaceID[2][4]; // [with operators][layers - 1]
	CVec3Dfp32 m_lV[4] = {CVec3Dfp32(0, 0, 0), CVec3Dfp32(64, 0, 0), CVec3Dfp32(64, 64, 0), CVec3Dfp32(0, 64, 0)};
	fp32 m_lTV[8] = {0, 0, 1, 0, 1, 1, 0, 1};
	uint16 m_liTri[6] = {0, 1, 2, 0, 2, 3};
	CRC_Attributes m_Attrib;
	CXR_VertexBuffer m_VB;

	CSurfaceBench()
	{
		MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
		m_spTC = new CTextureContext;
		m_spTC->Create(256, 0);
		pObjMgr->RegisterObject(TPtr<CReferenceCount>(m_spTC.Get()), "SYSTEM.TEXTURECONTEXT");
		m_spSC = new CXR_SurfaceContext;
		pObjMgr->RegisterObject(TPtr<CReferenceCount>(m_spSC.Get()), "SYSTEM.SURFACECONTEXT");
		static const int s_lModes[4] = {CRC_RASTERMODE_NONE, CRC_RASTERMODE_ADD, CRC_RASTERMODE_ALPHABLEND, CRC_RASTERMODE_ADD};
		TList_Vector<spCXW_Surface> lspSurfaces;
		for (int bOper = 0; bOper < 2; bOper++)
			for (int n = 1; n <= 4; n++)
			{
				spCXW_Surface spSurf = new CXW_Surface;
				spSurf->m_Name = CStr("BENCH%d%d", bOper, n);
				spSurf->SetNumSequences(1);
				spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
				for (int i = 0; i < n; i++)
				{
					CXW_SurfaceLayer Layer;
					Layer.SetTextureName("$TEXTUREMAP0");
					Layer.m_RasterMode = uint8(s_lModes[i]);
					if (bOper)
					{
						Layer.m_lOper.SetLen(1);
						Layer.m_lOper[0].ParseKey(CStr("Offset u+v,0.5,0.25"));
						Layer.m_nOper = 1;
					}
					spSurf->GetBaseFrame()->m_lTextures.Add(Layer);
				}
				lspSurfaces.Add(spSurf);
			}
		m_spSC->AddSurfaceList(lspSurfaces);
		for (int bOper = 0; bOper < 2; bOper++)
			for (int n = 1; n <= 4; n++)
				m_lSurfaceID[bOper][n - 1] = m_spSC->GetSurfaceID(CStr("BENCH%d%d", bOper, n).Str());

		m_spVBM = new CXR_VBManager;
		m_spVBM->Create(8 << 20, 1024);
		m_spVBM->Begin(nullptr);
		m_Engine.m_pVBM = m_spVBM.Get();
		m_Engine.m_pSC = m_spSC.Get();
		m_Engine.m_pTC = m_spTC.Get();
		m_spFog = new CXR_FogState;
		m_spFog->Create(&m_Engine);
		m_spFog->DepthFog_Init(500.0f, 2000.0f, CPixel32(0xFF204060), 1.0f);

		m_Attrib.SetDefault();
		m_VB.m_pAttrib = &m_Attrib;
		m_VB.m_nV = 4;
		m_VB.m_pV = m_lV;
		m_VB.m_pTV[0] = m_lTV;
		m_VB.m_nTVComp[0] = 2;
		m_VB.Render_IndexedTriangles(m_liTri, 2);
	}
};

CSurfaceBench& SurfaceBench()
{
	static CSurfaceBench s_Bench;
	return s_Bench;
}

// Surfaces drawn per manager frame.
const int kSurfacesPerFrame = 256;

void BM_GetSurfaceKey(benchmark::State& _State)
{
	CSurfaceBench& B = SurfaceBench();
	const int iSurf = B.m_lSurfaceID[0][_State.range(0) - 1];
	fp32 Time = 0.0f;
	for (auto _ : _State)
	{
		benchmark::DoNotOptimize(B.m_spSC->GetSurfaceKey(iSurf, 0, 0, Time, 0));
		Time += 0.001f;
	}
	_State.SetItemsProcessed(_State.iterations());
}

// Arguments: layers 1-4, depth fog 0/1, operators 0/1.
void BM_RenderSurface(benchmark::State& _State)
{
	CSurfaceBench& B = SurfaceBench();
	const int nLayers = int(_State.range(0));
	B.m_Engine.m_pFogState = _State.range(1) ? B.m_spFog.Get() : nullptr;
	CXW_Surface* pSurf = B.m_spSC->GetSurface(B.m_lSurfaceID[_State.range(2)][nLayers - 1]);
	CXW_SurfaceKeyFrame* pKey = pSurf->GetBaseFrame();
	CMat4Dfp32 M2W, W2V;
	M2W.Unit();
	W2V.Unit();
	CXR_RenderSurfExtParam Params;
	Params.m_TextureID[0] = 1;
	bool bOk = true;
	for (auto _ : _State)
	{
		B.m_spVBM->Begin(nullptr);
		for (int i = 0; i < kSurfacesPerFrame; i++)
			bOk &= CXR_Util::Render_Surface(0, pSurf, pKey, &B.m_Engine, B.m_spVBM, &M2W, &W2V, nullptr, &B.m_VB,
				fp32(i), 0.0001f, &Params);
		benchmark::ClobberMemory();
	}
	B.m_Engine.m_pFogState = nullptr;
	if (!bOk)
		_State.SkipWithError("Render_Surface failed");
	_State.SetItemsProcessed(_State.iterations() * kSurfacesPerFrame);
}

// The baseline: the records of the same passes (one per layer: a record with its
// block, the geometry, the texture, the matrix product) queued straight with AddVB.
void BM_RenderSurface_AddVB(benchmark::State& _State)
{
	CSurfaceBench& B = SurfaceBench();
	const int nLayers = int(_State.range(0));
	CMat4Dfp32 M2W, W2V;
	M2W.Unit();
	W2V.Unit();
	for (auto _ : _State)
	{
		B.m_spVBM->Begin(nullptr);
		for (int i = 0; i < kSurfacesPerFrame; i++)
		{
			CMat4Dfp32* pM2V = B.m_spVBM->Alloc_M4();
			M2W.Multiply(W2V, *pM2V);
			for (int l = 0; l < nLayers; l++)
			{
				CXR_VertexBuffer* pVB = B.m_spVBM->Alloc_VBChain(CXR_VB_ATTRIB, 1);
				pVB->m_nV = B.m_VB.m_nV;
				pVB->m_pV = B.m_VB.m_pV;
				pVB->m_pTV[0] = B.m_VB.m_pTV[0];
				pVB->m_nTVComp[0] = B.m_VB.m_nTVComp[0];
				pVB->Render_IndexedTriangles(B.m_VB.m_piPrim, 2);
				pVB->m_pTransform[0] = pM2V;
				pVB->m_pAttrib->Attrib_TextureID(0, 1);
				pVB->m_pAttrib->Attrib_RasterMode(l ? CRC_RASTERMODE_ADD : CRC_RASTERMODE_NONE);
				pVB->m_Priority = fp32(i) + 0.0001f * fp32(l);
				B.m_spVBM->AddVB(pVB);
			}
		}
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(_State.iterations() * kSurfacesPerFrame);
}
} // namespace

BENCHMARK(BM_VertexFogCoord_FogState)->Arg(256)->Arg(4096)->Arg(65535);
BENCHMARK(BM_VertexFogCoord_Loop)->Arg(256)->Arg(4096)->Arg(65535);
BENCHMARK(BM_InterpolateFogBox_FogState)->Arg(256)->Arg(4096)->Arg(65535);
BENCHMARK(BM_InterpolateFogBox_Loop)->Arg(256)->Arg(4096)->Arg(65535);

BENCHMARK(BM_GetSurfaceKey)->DenseRange(1, 4);
BENCHMARK(BM_RenderSurface)->ArgsProduct({{1, 2, 3, 4}, {0, 1}, {0, 1}});
BENCHMARK(BM_RenderSurface_AddVB)->DenseRange(1, 4);

BENCHMARK_MAIN();
