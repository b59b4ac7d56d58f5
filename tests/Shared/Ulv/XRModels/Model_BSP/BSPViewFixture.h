// A fixture world's BSP model with the render context, viewport and engine a view setup
// asks for, and the checks every view setup must pass.
#ifndef BSPVIEWFIXTURE_H
#define BSPVIEWFIXTURE_H

#include "BSPFixtureModel.h"
#include "BSPViewTestSupport.h"
#include "TestEngine.h"
#include "TestRenderContext.h"
#include "WBSPModel.h"
#include "WorldFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace NBSPViewTest
{
class CViewFixture
{
public:
	NTestSupport::CRenderEnv m_Env;
	NTestSupport::CRecordingRC m_RC;
	CRC_Viewport m_VP;
	NTestSupport::CTestEngine m_Engine;
	NWorldFixture::CBuiltModel m_Built;
	TPtr<CXR_Model_BSP> m_spModel;
	CMat4Dfp32 m_Unit;

	explicit CViewFixture(const NWorldFixture::CWorldDesc& _Desc, fp32 _Back = 4000.0f)
	{
		m_RC.Create(nullptr, nullptr);
		m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		m_VP.SetBackPlane(_Back);
		m_RC.BeginScene(&m_VP);
		m_Unit.Unit();
		NWorldFixture::CWorldFixture W(_Desc);
		m_Built = W.m_lModels[0];
		m_spModel = new CXR_Model_BSP;
		FillModel(*m_spModel, m_Built);
	}
	CXR_Model_BSP& Model() { return *m_spModel; }
	CBSPModel_ViewInstance& View(int _i = 0) { return *Model().m_lspViewInstances[_i]; }
	void Init(const CVec3Dfp32& _Eye, int _Axis = 0, int _iView = 0)
	{
		Model().View_Init(_iView, &m_Engine, &m_RC, nullptr, m_Unit, CameraAt(_Eye, _Axis));
	}
	std::set<int> Visible(int _iView = 0)
	{
		const CBSPModel_ViewInstance& V = View(_iView);
		return std::set<int>(V.m_liVisiblePL.GetBasePtr(), V.m_liVisiblePL.GetBasePtr() + V.m_nVisiblePL);
	}
	int Written(const std::string& _Line) const { return m_Env.Written(_Line); }

	// What every setup must leave: each visible leaf reached from the eye's leaf through
	// open portals whose far leaves are visible, every clip volume convex with at most 16
	// planes through its eye, and no node with its enable mark.
	void ExpectSoundView(int _iView = 0)
	{
		CXR_Model_BSP& M = Model();
		const CBSPModel_ViewInstance& V = View(_iView);
		for (int i = 0; i < M.m_lNodes.Len(); i++)
			EXPECT_EQ(M.m_lNodes[i].m_Flags & XW_NODE_ENABLED, 0) << "node " << i;
		const std::set<int> lVisible = Visible(_iView);
		EXPECT_EQ(int(lVisible.size()), V.m_nVisiblePL) << "a leaf listed twice";
		if (lVisible.empty())
			return;
		const int iEye = V.m_liVisiblePL[0];
		std::set<int> lReached = {iEye};
		for (bool bGrew = true; bGrew;)
		{
			bGrew = false;
			for (int iPL : lReached)
			{
				const CBSP_PortalLeaf& PL = M.m_lPortalLeaves[iPL];
				for (int i = 0; i < PL.m_nPortals; i++)
				{
					const CBSP_Portal& P = M.m_lPortals[M.m_liPortals[PL.m_iiPortals + i]];
					if (!V.IsPortalStateOpen(P.m_iPortalState))
						continue;
					const int iOther = M.m_lNodes[P.m_iNodeFront].m_iPortalLeaf == iPL
						? M.m_lNodes[P.m_iNodeBack].m_iPortalLeaf
						: M.m_lNodes[P.m_iNodeFront].m_iPortalLeaf;
					if (lVisible.count(iOther) && !lReached.count(iOther))
					{
						lReached.insert(iOther);
						bGrew = true;
						break;
					}
				}
				if (bGrew)
					break;
			}
		}
		EXPECT_EQ(lReached, lVisible);
		for (int iPL : lVisible)
		{
			const CRC_ClipVolume* pV = V.GetPLClipVolume(iPL);
			ASSERT_TRUE(pV) << "leaf " << iPL;
			EXPECT_GE(pV->m_nPlanes, 3);
			EXPECT_LE(pV->m_nPlanes, 16);
			// Side planes pass through the eye; the back plane added after them does not.
			for (int i = 0; i < pV->m_nPlanes; i++)
			{
				if (!pV->m_Planes[i].AlmostEqual(V.m_BackPlane, 0.01f))
				{
					EXPECT_NEAR(pV->m_Planes[i].Distance(V.m_EyePos), 0.0f, 0.05f) << "leaf " << iPL << " plane " << i;
				}
			}
			// Convex: every outline vertex inside every plane.
			for (int i = 0; i < pV->m_nPlanes; i++)
				for (int j = 0; j < pV->m_nPlanes; j++)
					EXPECT_LE(pV->m_Planes[i].Distance(pV->m_Vertices[j]), 0.5f)
						<< "leaf " << iPL << " plane " << i << " vertex " << j;
		}
	}
};
} // namespace NBSPViewTest

#endif
