// The frame the flare, sprite, sky and particle-container tests render into: a
// recording render context on a 640 x 480 view with flare support, a begun
// vertex-buffer manager, the test engine pointing at both, and the registered
// contexts (console, texture, vertex-buffer and surface contexts, system log).
#ifndef SMALLMODELSUPPORT_H
#define SMALLMODELSUPPORT_H

#include "MRTC_Str.h"
#include "LogCapture.h"
#include "Raster/MRC_Viewport.h"
#include "Raster/MXR_VBManager.h"
#include "SurfaceContextScope.h"
#include "TestEngine.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "XRAnimState.h"
#include "XRSurf.h"
#include "XRSurfaceContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NSmallModelTest
{
class CSmallModelTest : public ::testing::Test
{
protected:
	NTestSupport::CRenderEnv m_Env;
	NTestSupport::CSurfaceContextScope m_SC;
	NTestSupport::CLogCapture m_Log;
	NTestSupport::CRecordingRC m_RC;
	CRC_Viewport m_VP;
	TPtr<CXR_VBManager> m_spVBM;
	NTestSupport::CTestEngine m_Engine;
	CMat4Dfp32 m_Unit;

	void SetUp() override
	{
		m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		m_RC.Create(nullptr, nullptr);
		m_RC.SetCaps(0x100);
		m_spVBM = NTestSupport::NewBegunVBM(m_RC, m_VP, 1 << 18, 256);
		ASSERT_TRUE(m_spVBM);
		m_Engine.m_pVBM = m_spVBM.Get();
		m_Engine.m_pTC = m_Env.m_spTC.Get();
		m_Engine.m_pSC = m_SC.m_spSC.Get();
		m_Engine.m_pRC = &m_RC;
		m_Unit.Unit();
	}
	CXR_VBManager* VBM() { return m_spVBM.Get(); }
	int Queued() { return m_spVBM->GetVBCount(); }
	CXR_VertexBuffer* VB(int _i) { return m_spVBM->GetVB(_i); }
	// A new frame: the manager emptied.
	void NewFrame() { m_spVBM->Begin(&m_RC); }

	// A surface of one sequence of _nFrames key frames, each one layer on _pTexture.
	static TPtr<CXW_Surface> MakeSurface(const char* _pName, const char* _pTexture = "SKYTEX", int _nFrames = 1)
	{
		TPtr<CXW_Surface> spSurf = new CXW_Surface;
		spSurf->m_Name = _pName;
		spSurf->SetNumSequences(1);
		spSurf->m_lspSequences[0]->SetNumKeyFrames(_nFrames);
		for (int k = 0; k < _nFrames; k++)
		{
			CXW_SurfaceLayer Layer;
			Layer.SetTextureName(_pTexture);
			spSurf->m_lspSequences[0]->m_lspKeys[k]->m_lTextures.Add(Layer);
		}
		return spSurf;
	}
	// Registers surfaces with the surface context; returns the ID of the first.
	int AddSurfaces(const std::vector<const char*>& _lNames)
	{
		TList_Vector<TPtr<CXW_Surface>> lspSurfaces;
		for (const char* pName : _lNames)
			lspSurfaces.Add(MakeSurface(pName));
		m_SC->AddSurfaceList(lspSurfaces);
		return m_SC->GetSurfaceID(_lNames[0]);
	}
	// A translation matrix.
	static CMat4Dfp32 At(const CVec3Dfp32& _t)
	{
		CMat4Dfp32 M;
		M.Unit();
		M.SetRow(3, _t);
		return M;
	}
};
} // namespace NSmallModelTest

#endif
