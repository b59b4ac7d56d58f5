// The ocean patch model: owns one choppy spectral water (Vav/RuravevaWater.h),
// advances it once per distinct frame time, publishes its high-frequency normal map
// as the dynamic bump texture "DynWaterBump" and draws a grid of the patch whose
// density follows each edge's distance from the eye. Created by class name from a
// custom-model resource with the creation keys below (defaults in brackets):
//   SU surface name; RES log2 of the grid size [7], limited to 2..10; T1 lowest edge
//   level [4]; T2 one more than the highest [32], with 1 <= T1 <= T2 - 1 <= 126;
//   HGT height scale and box height [15]; LP low cut [0.75]; HP high cut [0];
//   CH choppiness [0.4]; MD waves in all directions when not 0 [0]; WS wind speed,
//   wind (3 WS, 0, WS) [32]; SC world size of the patch [64]; SI spectrum patch
//   length [100].
#ifndef WMODEL_RURAVEVA_H
#define WMODEL_RURAVEVA_H

#include "XRCustomModel.h"
#include "XRLight.h"
#include "XRSurf.h"

#include <memory>

namespace vav
{
class CChoppy;
}

class CXR_Model_Ruraveva : public CXR_Model_Custom
{
	MRTC_DECLARE;

public:
	TPtr<CXR_WorldLightState> m_spWLS;
	TPtr<CXW_SurfaceKeyFrame> m_spKeyFrame;
	fp32 m_LastUpdateTime;
	int32 m_DynBumpTextureID;
	int32 m_PlaceholderTextureID;
	int32 m_iSurface;
	int32 m_Res;
	uint32 m_T1;
	uint32 m_T2;
	fp32 m_Height;
	fp32 m_LowCut;
	fp32 m_HighCut;
	fp32 m_Choppiness;
	int32 m_AllDirections;
	fp32 m_WindSpeed;
	fp32 m_Scale;
	fp32 m_SpectrumSize;
	std::unique_ptr<vav::CChoppy> m_pWater;
	int m_nInitialSpectra = 0; // spectra computed by the last OnCreate

	// Edge levels and grid size of the last render that got that far.
	fp32 m_lLevels[4] = {0, 0, 0, 0}; // x-, x+, y-, y+
	int m_LastCX = 0, m_LastCY = 0;

	CXR_Model_Ruraveva();
	~CXR_Model_Ruraveva() override;

	void OnEvalKey(const CRegistry* _pReg) override;
	void OnCreate(const char* _pParam) override;
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;
	void OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_ViewClipInterface* _pViewClip,
		TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat, int _Flags) override;

	// Binds the normal map to "DynWaterBump" and looks up the placeholder "RuravevaBump".
	void RegisterTextures();
	// Vertices along one side for an edge level: ceil(level - 0.001) + 1.
	static int GridSide(fp32 _Level);
	// The level of an edge whose midpoint is _Dist from the eye, patch bound radius _R.
	fp32 EdgeLevel(fp32 _Dist, fp32 _R) const;
};

#endif
