// Per-frame work of the helpers allocates nothing outside the vertex-buffer manager:
// the memory manager behind every allocation counts the blocks it hands out.
#include "BatchOps.h"
#include "JointHierarchy.h"
#include "ModelCurve.h"
#include "ModelHistory.h"
#include "ModelVBBuilder.h"
#include "SinRandTable.h"

#include "Raster/MXR_VBManager.h"
#include "SurfaceContextScope.h"
#include "TestRenderContext.h"
#include "XRCustomModel.h"
#include "XRSkeleton.h"

#include <gtest/gtest.h>

#include "MDA_MemoryManager.h"

namespace
{
class CPlainModel : public CXR_Model_Custom
{
};

// One frame of every helper, as an effect model would run it.
void Frame(CXR_Model_Custom* _pModel, CXR_VBManager* _pVBM, CModelHistory& _H, CModelHistory2& _H2,
	CModelHistory3& _H3, CJointHierarchyTransform& _JT, int _iFrame)
{
	// The work arrays sit on the stack, so the frame itself asks for no heap memory and a counted
	// block can only come from the helpers it calls.
	alignas(16) fp32 lT[256], lS[256], lC[256];
	alignas(16) CVec4Dfp32 lP[64];
	alignas(16) int32 lSeeds[64];
	for (int i = 0; i < 256; i++)
		lT[i] = fp32(i + _iFrame) * 0.01f;
	for (int i = 0; i < 64; i++)
	{
		lP[i] = CVec4Dfp32(fp32(i), 0, 0, 1);
		lSeeds[i] = i;
	}
	CMat4Dfp32 M;
	M.Unit();
	M.k[3][0] = fp32(_iFrame);
	BatchOp_SinCosUnit_svS_dvS_dvS(lT, lS, lC, 256);
	// Source and destination are the same array, so the points are transformed in place.
	BatchOp_Transform_svV4_sM4_dvV4(64, lP, M, lP);
	BatchOp_GetRandCentered_svI32_sS_sS_dvS(64, 0.0f, 1.0f, lSeeds, lS);
	CSinRandTable2::GetShared().BatchOp_GetRandS2(lT, lS, 256);
	CSinRandTable::GetShared().GetRand(lT[3]);

	CModelVBBuilder B;
	// In the unshared layout the vertex capacity follows from the triangles: 0 vertices are asked
	// for, and 16 triangles give room for 3 x 16 = 48. If Create fails, the frame goes on without
	// geometry.
	if (B.Create(_pModel, _pVBM, 0, 16, MODELVB_UNSHARED | MODELVB_NORMALS | MODELVB_COLORS | MODELVB_BACKFACES))
	{
		for (int i = 0; i < 16; i++)
		{
			B.AddVertex(fp32(i), 1, 0, CPixel32(0xFFFFFFFFu));
			B.AddTriangle(0, 1, 2, 0);
		}
		B.UnshareVertices();
		B.Finalize(M);
	}

	const fp32 Time = 0.05f * fp32(_iFrame);
	_H.AddEntry(M, Time, 0, true);
	_H2.AddEntry(M, Time, 0, true);
	_H3.AddEntry(M, Time, 0, 1, true);
	CMat4Dfp32 Out;
	fp32 Dist;
	int32 User;
	CVec3Dfp32 Vel;
	_H.GetMatrix(Time * 0.5f, Out, Dist, User, 1);
	_H2.GetMatrixVelocitySpline(Time * 0.5f, Out, Vel);

	const CModelCurveKey lKeys[3] = {{0, 0, 0, 0, 0}, {1, 5, 0, 0, 0}, {2, 1, 0, 0, 0}};
	CModelCurve(lKeys, 3, 4).GetValue(Time);
	_JT.Build();
}
} // namespace

TEST(NoFrameAllocation, HelpersRunAFrameWithoutTheHeap)
{
	NTestSupport::CRenderEnv Env;
	NTestSupport::CSurfaceContextScope SC;
	NTestSupport::CRecordingRC RC;
	RC.Create(nullptr, nullptr);
	CRC_Viewport VP;
	TPtr<CXR_VBManager> spVBM = NTestSupport::NewBegunVBM(RC, VP, 1 << 18, 256);
	TPtr<CPlainModel> spModel = new CPlainModel;
	spModel->Create(nullptr);
	spModel->m_pVBM = spVBM.Get();

	CModelHistory H;
	CModelHistory2 H2;
	CModelHistory3 H3(0.01f);
	TPtr<CXR_Skeleton> spSkel = new CXR_Skeleton;
	// The nodes form a chain 0 - 1 - 2. A node's children start at m_iiNodeChildren in m_liNodes:
	// node 0 finds 1 at index 0, node 1 finds 2 at index 1. Node 2 has index 2, past the end of
	// that list, which its child count of 0 leaves unused.
	for (int i = 0; i < 3; i++)
	{
		CXR_SkeletonNode Node;
		Node.m_LocalCenter = CVec3Dfp32(0, 0, fp32(i));
		Node.m_iiNodeChildren = int16(i);
		Node.m_nChildren = (i < 2) ? 1 : 0;
		if (i < 2)
			spSkel->m_liNodes.Add(int16(i + 1));
		spSkel->m_lNodes.Add(Node);
	}
	CJoint lJoints[3];
	CJointHierarchy JH;
	ASSERT_TRUE(JH.Build(spSkel, lJoints));
	TPtr<CXR_SkeletonInstance> spInst = new CXR_SkeletonInstance;
	spInst->Create(3);
	CJointTransform lT[3];
	CJointHierarchyTransform JT;
	JT.m_pSkeletonInst = spInst;
	JT.m_pHierarchy = &JH;
	JT.m_pTransforms = lT;

	// A first frame builds the shared tables and scopes' records.
	Frame(spModel, spVBM, H, H2, H3, JT, 1);
	const int64 nBefore = CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs;
	for (int i = 2; i < 40; i++)
	{
		// Begin opens the manager for each new frame; the first frame used the one NewBegunVBM had
		// already begun.
		spVBM->Begin(&RC);
		Frame(spModel, spVBM, H, H2, H3, JT, i);
	}
	EXPECT_EQ(CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs - nBefore, 0);
	// The count does see an allocation.
	const int64 nProbe = CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs;
	// This is the control for the zero above: if operator new bypassed the manager, that zero
	// would prove nothing. The delete does not lower m_nAllocs, so the difference stays 1.
	delete new int(5);
	EXPECT_EQ(CDA_MemoryManager::GetThreadSystemBlocks().m_nAllocs - nProbe, 1);
	EXPECT_EQ(H.m_nEntries, 20);
	// The frames run from 0.05 s to 1.95 s, about 190 steps of 0.01 s, so a count of 32 means the
	// ring has wrapped and the measured frames include overwriting old samples.
	EXPECT_EQ(H3.m_nEntries, 32);
}
