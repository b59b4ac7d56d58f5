// What the effect-model tests share: a frame environment (console, texture and surface
// contexts, a recording render context, a vertex-buffer manager the tests read and a
// test engine), surfaces registered under the names the models ask for, creation
// through the model resource ("CTM:<suffix>:<text>") and one rendered frame.
#ifndef EFFECTMODELTESTSUPPORT_H
#define EFFECTMODELTESTSUPPORT_H

#include "fuzz_EffectModels.h"
#include "Raster/MXR_VBManager.h"
#include "SurfaceContextScope.h"
#include "TestEngine.h"
#include "TestRenderContext.h"
#include "WDataRes_Models.h"
#include "XRAnimState.h"
#include "XRCustomModel.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace NEffectModelTest
{
// The surfaces the models look up by name, each one plain layer.
inline const char* const g_lSurfaceNames[] = {"FireSwordTrail", "DotParticle", "afire01", "BloodSpurt01", "Butterfly05",
	"Electric1", "DebrisSparks01", "S_DEBRISTRAIL", "S_DEBRISPARTICLE", "OtherSurface"};

class CEffectFrame : public ::testing::Test
{
protected:
	NTestSupport::CRenderEnv m_Env;
	NTestSupport::CSurfaceContextScope m_SC;
	NTestSupport::CRecordingRC m_RC;
	CRC_Viewport m_VP;
	TPtr<CXR_VBManager> m_spVBM;
	NTestSupport::CTestEngine m_Engine;
	std::vector<TPtr<CWRes_Model_Custom>> m_lspResources;
	CMat4Dfp32 m_Unit;

	void SetUp() override
	{
		m_RC.Create(nullptr, nullptr);
		m_spVBM = NTestSupport::NewBegunVBM(m_RC, m_VP, 4 << 20, 256);
		ASSERT_TRUE(m_spVBM);
		m_Engine.m_pVBM = m_spVBM.Get();
		m_Engine.m_pTC = m_Env.m_spTC.Get();
		m_Engine.m_pSC = m_SC.m_spSC.Get();
		m_Engine.m_pRC = &m_RC;
		NFuzzEffectModels::AddPlainSurfaces(m_SC.m_spSC, g_lSurfaceNames, int(sizeof(g_lSurfaceNames) / sizeof(g_lSurfaceNames[0])));
		m_Unit.Unit();
	}

	// The model of the resource name, created as the world's resource manager creates it.
	template <class T = CXR_Model>
	T* Create(const char* _pResource)
	{
		TPtr<CWRes_Model_Custom> spRes = new CWRes_Model_Custom;
		if (!spRes->Create(nullptr, _pResource, nullptr, 0))
			return nullptr;
		m_lspResources.push_back(spRes);
		return dynamic_cast<T*>(spRes->GetModel());
	}

	// One frame: a fresh manager, the model's pre-render and render.
	void Render(CXR_Model* _pModel, CXR_AnimStateRec& _State, const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat)
	{
		m_spVBM->Begin(&m_RC);
		_pModel->PreRender(&m_Engine, nullptr, &_State, _WMat, _VMat, 0);
		_pModel->OnRender(&m_Engine, &m_RC, m_spVBM, nullptr, nullptr, &_State, _WMat, _VMat, 0);
	}
	void Render(CXR_Model* _pModel, CXR_AnimStateRec& _State) { Render(_pModel, _State, m_Unit, m_Unit); }

	// Console lines written so far that begin with _Prefix.
	int ConsoleCount(const std::string& _Prefix) const
	{
		int n = 0;
		for (const std::string& Line : m_Env.m_lConsole)
			n += (Line.compare(0, _Prefix.size(), _Prefix) == 0) ? 1 : 0;
		return n;
	}
	void ConsoleClear() { m_Env.m_lConsole.clear(); }

	int NumVB() const { return m_spVBM->GetVBCount(); }
	CXR_VertexBuffer* VB(int _i) { return m_spVBM->GetVB(_i); }

	// The bytes of every buffer the frame submitted: positions, colours and texture
	// coordinates of unit 0, and the primitives.
	std::vector<uint8> FrameBytes()
	{
		std::vector<uint8> l;
		auto Add = [&](const void* _p, size_t _n) {
			if (_p)
				l.insert(l.end(), static_cast<const uint8*>(_p), static_cast<const uint8*>(_p) + _n);
		};
		for (int i = 0; i < NumVB(); i++)
		{
			const CXR_VertexBuffer* pVB = VB(i);
			Add(&pVB->m_nV, sizeof(pVB->m_nV));
			Add(pVB->m_pV, sizeof(CVec3Dfp32) * pVB->m_nV);
			Add(pVB->m_pCol, sizeof(CPixel32) * pVB->m_nV);
			Add(pVB->m_pTV[0], sizeof(fp32) * pVB->m_nTVComp[0] * pVB->m_nV);
			Add(pVB->m_piPrim, 2 * pVB->m_nPrim * ((pVB->m_PrimType == CRC_PRIMTYPE_TRIANGLELIST) ? 3 : 1));
		}
		return l;
	}

	// Whether every vertex the frame submitted is finite.
	bool AllFinite()
	{
		for (int i = 0; i < NumVB(); i++)
		{
			const CXR_VertexBuffer* pVB = VB(i);
			for (int v = 0; pVB->m_pV && v < pVB->m_nV; v++)
				for (int k = 0; k < 3; k++)
					if (!std::isfinite(pVB->m_pV[v].k[k]))
						return false;
		}
		return true;
	}
};

inline CMat4Dfp32 Translation(fp32 _x, fp32 _y, fp32 _z)
{
	CMat4Dfp32 M;
	M.Unit();
	M.k[3][0] = _x;
	M.k[3][1] = _y;
	M.k[3][2] = _z;
	return M;
}
} // namespace NEffectModelTest

#endif
