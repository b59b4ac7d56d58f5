// Every effect model created from arbitrary creation text and rendered a few frames at
// arbitrary times and animation words, into a recording manager. Shared by the fuzz
// target and the truncation test; free of the test framework.
//
// Input: byte 0 picks the model; then three frames of 16 bytes each (time, second
// time, the two 16-bit animation numbers, colour word; missing bytes are 0); the rest,
// up to a zero byte, is the creation text.
#ifndef FUZZ_EFFECTMODELS_H
#define FUZZ_EFFECTMODELS_H

#include "Raster/MXR_VBManager.h"
#include "SurfaceContextScope.h"
#include "TestEngine.h"
#include "TestRenderContext.h"
#include "WDataRes_Models.h"
#include "WModel_Debris.h"
#include "XRAnimState.h"
#include "XRSurf.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace NFuzzEffectModels
{
inline const char* const g_lSuffixes[] = {"Cone", "ExpandRing", "Debris", "DebrisTest", "RocketDebris", "SurfaceDebris",
	"Disc2", "DustCloud", "DynLight", "Electric", "BloodSpurt", "Butterfly", "MalvoTest", "ClothTest"};
enum
{
	NUMMODELS = sizeof(g_lSuffixes) / sizeof(g_lSuffixes[0]),
	FRAMEBYTES = 16,
	NUMFRAMES = 3,
};

// One plain-layer surface under each of the _n names.
inline void AddPlainSurfaces(CXR_SurfaceContext* _pSC, const char* const* _ppNames, int _n)
{
	TList_Vector<spCXW_Surface> lspSurfaces;
	for (int i = 0; i < _n; i++)
	{
		spCXW_Surface spSurf = new CXW_Surface;
		spSurf->m_Name = _ppNames[i];
		spSurf->SetNumSequences(1);
		spSurf->m_lspSequences[0]->SetNumKeyFrames(1);
		CXW_SurfaceLayer Layer;
		Layer.SetTextureName("FXTEXTURE");
		spSurf->GetBaseFrame()->m_lTextures.Add(Layer);
		lspSurfaces.Add(spSurf);
	}
	_pSC->AddSurfaceList(lspSurfaces);
}

// The number of vertices the frames submitted, or -1 when one was not finite.
inline int RunOne(const uint8_t* _pData, size_t _Size)
{
	NTestSupport::CRenderEnv Env;
	NTestSupport::CSurfaceContextScope SC;
	static const char* const s_lNames[] = {"FireSwordTrail", "DotParticle", "afire01", "Electric1", "S_DEBRISTRAIL",
		"DebrisSparks01"};
	AddPlainSurfaces(SC.m_spSC, s_lNames, 6);
	NTestSupport::CRecordingRC RC;
	RC.Create(nullptr, nullptr);
	CRC_Viewport VP;
	TPtr<CXR_VBManager> spVBM = NTestSupport::NewBegunVBM(RC, VP, 1 << 21, 256);
	NTestSupport::CTestEngine Engine;
	Engine.m_pVBM = spVBM.Get();
	Engine.m_pTC = Env.m_spTC.Get();
	Engine.m_pSC = SC.m_spSC.Get();
	Engine.m_pRC = &RC;
	Engine.SetVar(XR_ENGINE_DYNLIGHT, 1);

	const int iModel = (_Size > 0) ? _pData[0] % NUMMODELS : 0;
	const size_t TextStart = 1 + FRAMEBYTES * NUMFRAMES;
	std::string Text;
	for (size_t i = TextStart; i < _Size && _pData[i]; i++)
		Text.push_back(char(_pData[i]));
	const std::string Name = std::string("CTM:") + g_lSuffixes[iModel] + ":" + Text;
	TPtr<CWRes_Model_Custom> spRes = new CWRes_Model_Custom;
	if (!spRes->Create(nullptr, Name.c_str(), nullptr, 0) || !spRes->GetModel())
		return 0;
	CXR_Model* pModel = spRes->GetModel();

	TPtr<CReferenceCount> spSlot;
	if (CXR_Model_Debris* pDebris = dynamic_cast<CXR_Model_Debris*>(pModel))
	{
		CMat4Dfp32 P;
		P.Unit();
		spSlot = TPtr<CReferenceCount>(pDebris->CreateTrails((_Size > 1) ? _pData[1] : 0, P, nullptr).Get());
	}
	int nVertices = 0;
	for (int f = 0; f < NUMFRAMES; f++)
	{
		uint8_t lFrame[FRAMEBYTES] = {};
		for (int i = 0; i < FRAMEBYTES; i++)
		{
			const size_t k = 1 + size_t(f) * FRAMEBYTES + size_t(i);
			lFrame[i] = (k < _Size && k < TextStart) ? _pData[k] : 0;
		}
		fp32 Time, Time1;
		int16 Anim0, Anim1;
		int32 Color;
		std::memcpy(&Time, lFrame, 4);
		std::memcpy(&Time1, lFrame + 4, 4);
		std::memcpy(&Anim0, lFrame + 8, 2);
		std::memcpy(&Anim1, lFrame + 10, 2);
		std::memcpy(&Color, lFrame + 12, 4);
		CXR_AnimStateRec State(Time, Anim0, Anim1, &spSlot);
		State.m_AnimTime1 = Time1;
		State.m_Data[0] = Color;
		CMat4Dfp32 W, V;
		W.Unit();
		V.Unit();
		V.k[3][2] = 100.0f;
		spVBM->Begin(&RC);
		pModel->PreRender(&Engine, nullptr, &State, W, V, 0);
		pModel->OnRender(&Engine, &RC, spVBM, nullptr, nullptr, &State, W, V, 0);
		for (int i = 0; i < spVBM->GetVBCount(); i++)
		{
			const CXR_VertexBuffer* pVB = spVBM->GetVB(i);
			for (int v = 0; pVB->m_pV && v < pVB->m_nV; v++)
				for (int c = 0; c < 3; c++)
					if (!std::isfinite(pVB->m_pV[v].k[c]))
						return -1;
			nVertices += pVB->m_nV;
		}
	}
	return nVertices;
}
} // namespace NFuzzEffectModels

#endif
