// Culling speed: CRC_Viewport::SphereInView and CRC_ClipVolume::BoxInVolume against
// the frustum test a user would write with glm, on the same spheres and boxes and the
// same planes (the viewport's four side planes plus the front and back plane for
// spheres, the clip volume's four side planes for boxes). Both sides must agree on
// every answer before they are timed.
#include "Raster/MRC_ClipVolume.h"
#include "Raster/MRC_Viewport.h"

#include "BenchMain.h"

#include <vector>

#ifdef ZDK_HAVE_GLM
#include <glm/glm.hpp>
#endif

namespace
{
constexpr int NUMOBJECTS = 4096;

struct CScene
{
	CRC_Viewport m_View;
	CRC_ClipVolume m_Volume;
	std::vector<CVec3Dfp32> m_lCentres;
	std::vector<fp32> m_lRadii;
	std::vector<CBox3Dfp32> m_lBoxes;

	CScene()
	{
		m_View.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		m_View.Update();
		m_View.GetClipVolume(m_Volume, nullptr);
		// Objects spread over a box around the view, about half of them visible.
		uint32 s = 12345;
		auto Rand = [&s](fp32 _Lo, fp32 _Hi) {
			s = s * 1664525u + 1013904223u;
			return _Lo + (_Hi - _Lo) * fp32(s >> 8) / fp32(1 << 24);
		};
		for (int i = 0; i < NUMOBJECTS; i++)
		{
			const CVec3Dfp32 c(Rand(-1500, 1500), Rand(-1100, 1100), Rand(-200, 2300));
			const fp32 r = Rand(1, 60);
			m_lCentres.push_back(c);
			m_lRadii.push_back(r);
			const CVec3Dfp32 e(Rand(1, 60), Rand(1, 60), Rand(1, 60));
			m_lBoxes.push_back(CBox3Dfp32(c - e, c + e));
		}
	}
};

const CScene& Scene()
{
	static CScene s_Scene;
	return s_Scene;
}

void BM_SphereInView_ZDK(benchmark::State& _State)
{
	CScene S = Scene();
	for (auto _ : _State)
	{
		int nVisible = 0;
		for (int i = 0; i < NUMOBJECTS; i++)
			nVisible += S.m_View.SphereInView(S.m_lCentres[i], S.m_lRadii[i]) ? 1 : 0;
		benchmark::DoNotOptimize(nVisible);
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * NUMOBJECTS);
}
BENCHMARK(BM_SphereInView_ZDK);

void BM_BoxInVolume_ZDK(benchmark::State& _State)
{
	// The volume is the caller's own, as the glm side builds its own frustum.
	const CScene& S = Scene();
	CRC_ClipVolume Volume;
	Volume.Copy(S.m_Volume);
	for (auto _ : _State)
	{
		int nVisible = 0;
		for (int i = 0; i < NUMOBJECTS; i++)
			nVisible += Volume.BoxInVolume(S.m_lBoxes[i]);
		benchmark::DoNotOptimize(nVisible);
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * NUMOBJECTS);
}
BENCHMARK(BM_BoxInVolume_ZDK);

#ifdef ZDK_HAVE_GLM
// The usual glm frustum: planes as vec4 (normal, distance), outside where
// dot(n, p) + w > 0.
struct CGlmFrustum
{
	glm::vec4 m_lPlanes[6];
	int m_nPlanes;
};

CGlmFrustum SphereFrustum(CRC_Viewport& _View)
{
	CGlmFrustum F;
	const CPlane3Dfp32* pP = _View.GetViewPlanes();
	for (int i = 0; i < 4; i++)
		F.m_lPlanes[i] = glm::vec4(pP[i].n.x, pP[i].n.y, pP[i].n.z, pP[i].d);
	F.m_lPlanes[4] = glm::vec4(0, 0, -1, _View.GetFrontPlane()); // outside before the front plane
	F.m_lPlanes[5] = glm::vec4(0, 0, 1, -_View.GetBackPlane());  // outside beyond the back plane
	F.m_nPlanes = 6;
	return F;
}

CGlmFrustum BoxFrustum(const CRC_ClipVolume& _Vol)
{
	CGlmFrustum F;
	for (int i = 0; i < _Vol.m_nPlanes; i++)
		F.m_lPlanes[i] = glm::vec4(_Vol.m_Planes[i].n.x, _Vol.m_Planes[i].n.y, _Vol.m_Planes[i].n.z, _Vol.m_Planes[i].d);
	F.m_nPlanes = _Vol.m_nPlanes;
	return F;
}

inline bool GlmSphereVisible(const CGlmFrustum& _F, const glm::vec3& _c, float _r)
{
	for (int i = 0; i < _F.m_nPlanes; i++)
		if (glm::dot(glm::vec3(_F.m_lPlanes[i]), _c) + _F.m_lPlanes[i].w > _r)
			return false;
	return true;
}

// The nearest corner of the box on each plane (the "p-vertex" test).
inline bool GlmBoxVisible(const CGlmFrustum& _F, const glm::vec3& _Min, const glm::vec3& _Max)
{
	for (int i = 0; i < _F.m_nPlanes; i++)
	{
		const glm::vec3 n(_F.m_lPlanes[i]);
		const glm::vec3 p = glm::mix(_Max, _Min, glm::greaterThan(n, glm::vec3(0.0f)));
		if (glm::dot(n, p) + _F.m_lPlanes[i].w > 0.001f)
			return false;
	}
	return true;
}

inline glm::vec3 Glm(const CVec3Dfp32& _v)
{
	return glm::vec3(_v.x, _v.y, _v.z);
}

void BM_SphereInView_glm(benchmark::State& _State)
{
	CScene S = Scene();
	const CGlmFrustum F = SphereFrustum(S.m_View);
	std::vector<glm::vec3> lCentres;
	for (int i = 0; i < NUMOBJECTS; i++)
	{
		lCentres.push_back(Glm(S.m_lCentres[i]));
		if (GlmSphereVisible(F, lCentres[i], S.m_lRadii[i]) != (S.m_View.SphereInView(S.m_lCentres[i], S.m_lRadii[i]) != 0))
		{
			_State.SkipWithError("glm and SphereInView disagree");
			return;
		}
	}
	for (auto _ : _State)
	{
		int nVisible = 0;
		for (int i = 0; i < NUMOBJECTS; i++)
			nVisible += GlmSphereVisible(F, lCentres[i], S.m_lRadii[i]) ? 1 : 0;
		benchmark::DoNotOptimize(nVisible);
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * NUMOBJECTS);
}
BENCHMARK(BM_SphereInView_glm);

void BM_BoxInVolume_glm(benchmark::State& _State)
{
	const CScene& S = Scene();
	const CGlmFrustum F = BoxFrustum(S.m_Volume);
	std::vector<glm::vec3> lMin, lMax;
	for (int i = 0; i < NUMOBJECTS; i++)
	{
		lMin.push_back(Glm(S.m_lBoxes[i].m_Min));
		lMax.push_back(Glm(S.m_lBoxes[i].m_Max));
		if (GlmBoxVisible(F, lMin[i], lMax[i]) != (S.m_Volume.BoxInVolume(S.m_lBoxes[i]) != 0))
		{
			_State.SkipWithError("glm and BoxInVolume disagree");
			return;
		}
	}
	for (auto _ : _State)
	{
		int nVisible = 0;
		for (int i = 0; i < NUMOBJECTS; i++)
			nVisible += GlmBoxVisible(F, lMin[i], lMax[i]) ? 1 : 0;
		benchmark::DoNotOptimize(nVisible);
	}
	_State.SetItemsProcessed(int64_t(_State.iterations()) * NUMOBJECTS);
}
BENCHMARK(BM_BoxInVolume_glm);
#endif
} // namespace

ZDK_BENCH_MAIN();
