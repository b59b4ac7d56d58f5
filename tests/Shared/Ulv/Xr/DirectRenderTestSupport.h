// The fixture of the direct-renderer tests (brush solids, spline brushes, the
// curved-solid model): a recording render context with its stack depths in view and a
// 640 x 480 view (back plane 2048), a begun VB manager and an empty render list.
#ifndef DIRECTRENDERTESTSUPPORT_H
#define DIRECTRENDERTESTSUPPORT_H

#include "Solids/XRVBSurfaceList.h"
#include "TestRenderContext.h"

#include <gtest/gtest.h>

namespace NTestSupport
{
class CStackRecordingRC : public CWireRecordingRC
{
public:
	int AttribDepth() const { return m_iAttribStack; }
	int MatrixDepth() const { return m_iMatrixStack; }
};

class CDirectRenderTest : public ::testing::Test
{
protected:
	CRenderEnv m_Env;
	CStackRecordingRC m_RC;
	CRC_Viewport m_VP;
	TPtr<CXR_VBManager> m_spVBM;
	CXR_VBSurfaceList m_List;
	CMat4Dfp32 m_Unit;

	void SetUp() override
	{
		m_RC.Create(nullptr, nullptr);
		m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		m_spVBM = NewBegunVBM(m_RC, m_VP, 1 << 20, 256);
		ASSERT_TRUE(m_spVBM);
		m_Unit.Unit();
	}
	// The translation to _Pos (a model placed there in front of the identity camera).
	static CMat4Dfp32 At(const CVec3Dfp32& _Pos)
	{
		CMat4Dfp32 M;
		M.Unit();
		M.SetRow(3, _Pos);
		return M;
	}
	static CMat4Dfp32 At(fp32 _z) { return At(CVec3Dfp32(0, 0, _z)); }
};
} // namespace NTestSupport

#endif
