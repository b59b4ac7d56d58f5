// Vertex lighting speed: CXR_WorldLightState::LightDiffuse and LightSpecular with 1, 4
// and 8 point lights, with and without normals, against the same formulas written the
// way a user would with glm (one vertex at a time, glm::length / glm::inversesqrt,
// colours clamped and packed). Both sides light the same 4096 vertices and must agree
// on every colour (within 2 per channel: the engine's reciprocal square root and
// colour conversion round differently) before they are timed.
#include "XRLight.h"

#include "BenchMain.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifdef ZDK_HAVE_GLM
#include <glm/glm.hpp>
#endif

namespace
{
constexpr int NUMVERTICES = 4096;

struct CScene
{
	std::vector<CVec3Dfp32> m_lV, m_lN;
	std::vector<CXR_Light> m_lLights; // 8, the first n linked for a run

	CScene()
	{
		uint32 s = 4711;
		auto Rand = [&s](fp32 _Lo, fp32 _Hi) {
			s = s * 1664525u + 1013904223u;
			return _Lo + (_Hi - _Lo) * fp32(s >> 8) / fp32(1 << 24);
		};
		for (int i = 0; i < NUMVERTICES; i++)
		{
			m_lV.push_back(CVec3Dfp32(Rand(-200, 200), Rand(-200, 200), Rand(-50, 50)));
			CVec3Dfp32 n(Rand(-1, 1), Rand(-1, 1), Rand(0.2f, 1));
			m_lN.push_back(n.Normalize());
		}
		for (int i = 0; i < 8; i++)
			m_lLights.push_back(CXR_Light(CVec3Dfp32(Rand(-150, 150), Rand(-150, 150), Rand(20, 80)),
				CVec3Dfp32(Rand(0.2f, 1), Rand(0.2f, 1), Rand(0.2f, 1)), Rand(100, 300), 0, CXR_LIGHTTYPE_POINT));
	}
	// The first _n lights linked as a list.
	const CXR_Light* Link(int _n)
	{
		for (int i = 0; i < _n; i++)
			m_lLights[i].m_pNext = (i + 1 < _n) ? &m_lLights[i + 1] : nullptr;
		return &m_lLights[0];
	}
};

CScene& Scene()
{
	static CScene s_Scene;
	return s_Scene;
}

const CVec3Dfp32 g_Eye(0.0f, -300.0f, 200.0f);
constexpr fp32 SCALE = 0.9f;

void ZDK_Diffuse(CScene& _S, int _nLights, bool _bNormals, uint32* _pOut)
{
	CXR_WorldLightState::LightDiffuse(_S.Link(_nLights), NUMVERTICES, _S.m_lV.data(), _bNormals ? _S.m_lN.data() : nullptr,
		0, reinterpret_cast<CPixel32*>(_pOut), 255, SCALE);
}

void ZDK_Specular(CScene& _S, int _nLights, bool, uint32* _pOut)
{
	CXR_WorldLightState::LightSpecular(_S.Link(_nLights), NUMVERTICES, _S.m_lV.data(), _S.m_lN.data(), 3,
		reinterpret_cast<CPixel32*>(_pOut), g_Eye, 255, SCALE);
}

#ifdef ZDK_HAVE_GLM
glm::vec3 G(const CVec3Dfp32& _v)
{
	return glm::vec3(_v.k[0], _v.k[1], _v.k[2]);
}

uint32 Pack(const glm::vec3& _c, uint32 _Alpha)
{
	const glm::vec3 c = glm::clamp(_c, glm::vec3(0.0f), glm::vec3(255.0f));
	return (_Alpha << 24) | (uint32(c.x) << 16) | (uint32(c.y) << 8) | uint32(c.z);
}

// The diffuse point-light formulas: without normals C (R - d) / R x 256 s inside the
// range, with normals C (1 - d / R) (N . L / d) x 256 s where N . L is not negative.
void GLM_Diffuse(CScene& _S, int _nLights, bool _bNormals, uint32* _pOut)
{
	for (int i = 0; i < NUMVERTICES; i++)
	{
		const glm::vec3 V = G(_S.m_lV[i]), N = G(_S.m_lN[i]);
		glm::vec3 Acc(0.0f);
		for (int l = 0; l < _nLights; l++)
		{
			const CXR_Light& L = _S.m_lLights[l];
			const glm::vec3 D = G(L.m_TransformedPos) - V;
			const fp32 d = glm::length(D);
			if (d > L.m_Range)
				continue;
			if (!_bNormals)
				Acc += G(L.m_Color) * ((L.m_Range - d) * L.m_RangeInv * 256.0f * SCALE);
			else
			{
				const fp32 e = glm::dot(N, D);
				if (e >= 0.0f && d > 0.0f)
					Acc += G(L.m_Color) * ((1.0f - d * L.m_RangeInv) * (e / d) * 256.0f * SCALE);
			}
		}
		_pOut[i] = Pack(Acc, 255);
	}
}

// Specular point light: K = (Rv . L) / (d |Rv|) with Rv the reflected eye ray, K^4
// (power flags 3), times (R / d - 1) x 256 s.
void GLM_Specular(CScene& _S, int _nLights, bool, uint32* _pOut)
{
	const glm::vec3 E = G(g_Eye);
	for (int i = 0; i < NUMVERTICES; i++)
	{
		const glm::vec3 V = G(_S.m_lV[i]), N = G(_S.m_lN[i]);
		const glm::vec3 Rv = glm::reflect(V - E, N);
		const fp32 RvInv = glm::inversesqrt(glm::dot(Rv, Rv));
		glm::vec3 Acc(0.0f);
		for (int l = 0; l < _nLights; l++)
		{
			const CXR_Light& L = _S.m_lLights[l];
			const glm::vec3 D = G(L.m_TransformedPos) - V;
			const fp32 dInv = glm::inversesqrt(glm::dot(D, D));
			if (dInv * L.m_Range < 1.0f)
				continue;
			fp32 K = glm::dot(Rv, D) * dInv * RvInv;
			if (K < 0.0f)
				continue;
			K *= K;
			K *= K;
			K *= K;
			Acc += G(L.m_Color) * (K * (L.m_Range * dInv - 1.0f) * 256.0f * SCALE);
		}
		_pOut[i] = Pack(Acc, 255);
	}
}
#endif

typedef void (*FLight)(CScene&, int, bool, uint32*);

#ifdef ZDK_HAVE_GLM
// Both sides must give the same colours (within 2 per channel) before either is timed.
void CheckAgree(FLight _fZDK, FLight _fPeer, int _nLights, bool _bNormals)
{
	static std::vector<uint32> s_lA(NUMVERTICES), s_lB(NUMVERTICES);
	_fZDK(Scene(), _nLights, _bNormals, s_lA.data());
	_fPeer(Scene(), _nLights, _bNormals, s_lB.data());
	for (int i = 0; i < NUMVERTICES; i++)
		for (int Shift = 0; Shift < 32; Shift += 8)
		{
			const int a = int((s_lA[i] >> Shift) & 255), b = int((s_lB[i] >> Shift) & 255);
			if (std::abs(a - b) > 2)
			{
				std::fprintf(stderr, "bench_Lighting: the two sides disagree at vertex %d (%08x, %08x)\n", i, s_lA[i],
					s_lB[i]);
				std::abort();
			}
		}
}
#endif

void Run(benchmark::State& _State, FLight _fLight)
{
	const int nLights = int(_State.range(0));
	const bool bNormals = _State.range(1) != 0;
	std::vector<uint32> lOut(NUMVERTICES);
	Scene().Link(nLights);
	for (auto _ : _State)
	{
		_fLight(Scene(), nLights, bNormals, lOut.data());
		benchmark::DoNotOptimize(lOut.data());
		benchmark::ClobberMemory();
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * NUMVERTICES);
}

void BM_LightDiffuse_ZDK(benchmark::State& _State)
{
	Run(_State, ZDK_Diffuse);
}
void BM_LightSpecular_ZDK(benchmark::State& _State)
{
	Run(_State, ZDK_Specular);
}
BENCHMARK(BM_LightDiffuse_ZDK)->ArgsProduct({{1, 4, 8}, {0, 1}});
BENCHMARK(BM_LightSpecular_ZDK)->ArgsProduct({{1, 4, 8}, {1}});

#ifdef ZDK_HAVE_GLM
void BM_LightDiffuse_glm(benchmark::State& _State)
{
	CheckAgree(ZDK_Diffuse, GLM_Diffuse, int(_State.range(0)), _State.range(1) != 0);
	Run(_State, GLM_Diffuse);
}
void BM_LightSpecular_glm(benchmark::State& _State)
{
	CheckAgree(ZDK_Specular, GLM_Specular, int(_State.range(0)), true);
	Run(_State, GLM_Specular);
}
BENCHMARK(BM_LightDiffuse_glm)->ArgsProduct({{1, 4, 8}, {0, 1}});
BENCHMARK(BM_LightSpecular_glm)->ArgsProduct({{1, 4, 8}, {1}});
#endif
} // namespace

ZDK_BENCH_MAIN();
