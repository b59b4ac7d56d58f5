// The vertex buffers of loaded fixture worlds: every drawable face and spline-brush
// face in a buffer of its key, buffers within 65535 vertices, every stream index
// inside its buffer, face runs that do not overlap, ids taken from and given back to
// the vertex-buffer context, and two loads of one world giving the same buffers.
#include "BSPModelTestSupport.h"
#include "Raster/MRC_VertexBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace NWorldFixture;
using NTestSupport::CBSPModelEnv;

namespace
{
// Gives the light-map cluster a face's queue must carry, or -1 for a face without a light map.
// _iLightInfo is read only when the flag is set, so an unlit face may hold any value there. The
// flag is a parameter because world faces and spline-brush faces test different ones.
int ClusterOf(const CXR_Model_BSP& _M, int _Flags, int _iLightInfo, int _LightMapFlag)
{
	return (_Flags & _LightMapFlag) ? int(_M.m_lLightMapInfo[_iLightInfo].m_iCluster) : -1;
}

// Every index of a stream lies below _nV; returns the number of indices walked.
int CheckStream(const uint16* _piPrim, int _nPrim, int _nV)
{
	int n = 0;
	for (CRCPrimStreamIterator It(_piPrim, _nPrim); It.IsValid(); It.Next())
	{
		const uint16* p = It.GetCurrentPointer();
		const int nI = CRCPrimStreamIterator::GetTriangleIndexCount(It.GetCurrentType(), p[0]);
		// p[0] is the primitive's count word and its indices start at p[1]. A triangle list counts
		// triangles, other types count indices: a list with p[0] = 4 has 12 indices, p[1] to
		// p[12].
		const int nIndices = (It.GetCurrentType() == CRC_RIP_TRIANGLES) ? 3 * p[0] : p[0];
		EXPECT_GE(nI, 0);
		for (int i = 0; i < nIndices; i++)
			EXPECT_LT(int(p[1 + i]), _nV);
		n += nIndices;
	}
	return n;
}

// A failed ASSERT leaves only this function, so the calling test carries on with its later checks.
void CheckBuffers(CBSPModelEnv& _Env, CXR_Model_BSP& _M)
{
	const int nVB = _M.m_lspVBInfo.Len();
	ASSERT_GT(nVB, 0);
	ASSERT_EQ(_M.m_lspVB.Len(), nVB);
	// Per buffer: which vertices the faces' runs cover.
	std::vector<std::vector<int>> lCover(nVB);
	for (int i = 0; i < nVB; i++)
	{
		const CBSP_VBInfo& I = *_M.m_lspVBInfo[i];
		EXPECT_LE(int(I.m_nVertices), BSP_VB_MAXVERTICES);
		// One counter per vertex, starting at 0. Each face run must find 0 and leaves 1, and the
		// last pass wants 1 everywhere, so the runs of both face kinds together must tile the
		// buffer with no overlap and no gap. In a buffer of 8, runs 0-3 and 4-7 pass; 0-3 and 3-6
		// fail at vertices 3 and 7.
		lCover[i].assign(I.m_nVertices, 0);
		EXPECT_EQ(_Env.m_Render.m_spVBC->VB_GetContainer(I.m_VBID), static_cast<CXR_VBContainer*>(&_M));
		EXPECT_EQ(_Env.m_Render.m_spVBC->VB_GetLocal(I.m_VBID), i);
	}
	for (int f = 0; f < _M.m_lFaces.Len(); f++)
	{
		const CBSP_Face& F = _M.m_lFaces[f];
		// Fatal, since the value indexes the buffer lists just below.
		ASSERT_GE(F.m_iVB, 0) << "face " << f;
		const CBSP_VBInfo& I = *_M.m_lspVBInfo[F.m_iVB];
		EXPECT_EQ(int(I.m_iSurface), int(F.m_iSurface));
		EXPECT_EQ(_M.m_lVBQueues[I.GetVBQueue()].m_iCluster, ClusterOf(_M, F.m_Flags, F.m_iLightInfo, XW_FACE_LIGHTMAP));
		for (int v = 0; v < int(F.m_nVertices); v++)
			EXPECT_EQ(lCover[F.m_iVB][F.m_iVBVertex + v]++, 0) << "runs overlap in buffer " << F.m_iVB;
	}
	for (int b = 0; b < _M.m_lspSplineBrushes.Len(); b++)
		for (int f = 0; f < _M.m_lspSplineBrushes[b]->m_lFaces.Len(); f++)
		{
			const CSplineBrush_Face& F = _M.m_lspSplineBrushes[b]->m_lFaces[f];
			const CBSP_VBInfo& I = *_M.m_lspVBInfo[F.m_iVB];
			EXPECT_EQ(I.m_iSurface, F.m_iSurface);
			// Here the queue comes from the face itself, while world faces reach theirs through
			// the buffer's info.
			EXPECT_EQ(_M.m_lVBQueues[F.m_iVBQueue].m_iCluster,
				ClusterOf(_M, F.m_Flags, F.m_iLightMapInfo, SPLINEBRUSH_FACE_LIGHTMAPPED));
			EXPECT_GT(CheckStream(_M.m_liSBPrim.GetBasePtr() + F.m_iSBPrim, F.m_nSBPrim, I.m_nVertices), 0);
			int nV = 0, nI = 0;
			// The run's length is the tessellated vertex count, which the face does not store as
			// m_nVertices; nI is not needed.
			_M.m_lspSplineBrushes[b]->GetTessSize(f, nV, nI);
			for (int v = 0; v < nV; v++)
				EXPECT_EQ(lCover[F.m_iVB][F.m_iVBVertex + v]++, 0) << "runs overlap in buffer " << F.m_iVB;
		}
	for (int i = 0; i < nVB; i++)
		for (int v = 0; v < int(lCover[i].size()); v++)
			EXPECT_EQ(lCover[i][v], 1) << "vertex " << v << " of buffer " << i << " is in no run";
	for (int g = 0; g < _M.m_lVBFP.Len(); g++)
	{
		const CBSP_VBFacePrim& G = _M.m_lVBFP[g];
		CheckStream(_M.m_liVBFPPrim.GetBasePtr() + G.m_iPrim, int(G.m_nPrim), _M.m_lspVBInfo[G.m_iVB]->m_nVertices);
	}
	// The queues' capacities add up to exactly the number of world faces; spline-brush faces are
	// not counted in them.
	int nCapacity = 0;
	for (int q = 0; q < _M.m_lVBFaceQueues.Len(); q++)
		nCapacity += _M.m_lVBFaceQueues[q].m_MaxElem;
	EXPECT_EQ(nCapacity, _M.m_lFaces.Len());
	for (int i = 0; i < nVB; i++)
		EXPECT_EQ(_M.GetVertexBuffer(i)->m_lV.Len(), int(_M.m_lspVBInfo[i]->m_nVertices));
}

TEST(BSPVertexBuffersWorld, FixtureWorldsFillTheirBuffers)
{
	CBSPModelEnv Env;
	for (const CWorldDesc& Desc : {CWorldDesc::Standard(), CWorldDesc::TwoRooms()})
	{
		CWorldFixture World(Desc);
		TPtr<CXR_Model_BSP> spModel = Env.Load(World);
		CheckBuffers(Env, *spModel);
		if (Desc.m_bSubModel)
		{
			TPtr<CXR_Model_BSP> spSub = Env.Load(World, 1, spModel);
			CheckBuffers(Env, *spSub);
			EXPECT_EQ(spSub->m_lFogVertexColors.GetBasePtr(), spModel->m_lFogVertexColors.GetBasePtr());
			// The sub-model goes first, so the ids gathered next are the master's alone.
			spSub = nullptr;
		}
		// Destruction gives every id back.
		std::vector<int> lIDs;
		// The ids are copied out because the list holding them goes with the model.
		for (int i = 0; i < spModel->m_lspVBInfo.Len(); i++)
			lIDs.push_back(spModel->m_lspVBInfo[i]->m_VBID);
		spModel = nullptr;
		for (int ID : lIDs)
			EXPECT_EQ(Env.m_Render.m_spVBC->GetVBIDInfo(ID).GetFlags(), 0);
	}
}

TEST(BSPVertexBuffersWorld, TwoLoadsGiveTheSameBuffers)
{
	CBSPModelEnv Env;
	CWorldFixture World(CWorldDesc::Standard());
	// Both models are alive at once and so hold different ids, which is why m_VBID is not
	// compared.
	TPtr<CXR_Model_BSP> spA = Env.Load(World), spB = Env.Load(World);
	ASSERT_EQ(spA->m_lspVBInfo.Len(), spB->m_lspVBInfo.Len());
	for (int i = 0; i < spA->m_lspVBInfo.Len(); i++)
	{
		const CBSP_VBInfo &A = *spA->m_lspVBInfo[i], &B = *spB->m_lspVBInfo[i];
		// Lengths must agree before memcmp, which reads both arrays to A's length.
		ASSERT_EQ(A.m_liFaces.Len(), B.m_liFaces.Len());
		EXPECT_EQ(0, memcmp(A.m_liFaces.GetBasePtr(), B.m_liFaces.GetBasePtr(), 2 * size_t(A.m_liFaces.Len())));
		EXPECT_EQ(A.m_Flags, B.m_Flags);
		const CBSP_VertexBuffer &VA = *spA->GetVertexBuffer(i), &VB = *spB->GetVertexBuffer(i);
		ASSERT_EQ(VA.m_lV.Len(), VB.m_lV.Len());
		// A bytewise comparison is stricter than ==: 0.0 and -0.0 would count as different.
		EXPECT_EQ(0, memcmp(VA.m_lV.GetBasePtr(), VB.m_lV.GetBasePtr(), sizeof(CVec3Dfp32) * size_t(VA.m_lV.Len())));
		EXPECT_EQ(0, memcmp(VA.m_lTV1.GetBasePtr(), VB.m_lTV1.GetBasePtr(), sizeof(CVec2Dfp32) * size_t(VA.m_lTV1.Len())));
		EXPECT_EQ(0, memcmp(VA.m_lN.GetBasePtr(), VB.m_lN.GetBasePtr(), sizeof(CVec3Dfp32) * size_t(VA.m_lN.Len())));
	}
	ASSERT_EQ(spA->m_liVBFPPrim.Len(), spB->m_liVBFPPrim.Len());
	EXPECT_EQ(0, memcmp(spA->m_liVBFPPrim.GetBasePtr(), spB->m_liVBFPPrim.GetBasePtr(), 2 * size_t(spA->m_liVBFPPrim.Len())));
}
} // namespace
