// Helpers of the run-time triangle-mesh model tests: the registered objects the model
// needs (system with environment, console, texture, vertex-buffer and surface
// contexts, the system log), surfaces and closed meshes built from plain values, and
// skeleton instances with given final matrices.
#ifndef TRIMESHMODELSUPPORT_H
#define TRIMESHMODELSUPPORT_H

#include "MRTC_Str.h"
#include "LogCapture.h"
#include "MeshTestSupport.h"
#include "SurfaceContextScope.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "WTriMesh.h"
#include "XRSkeleton.h"

#include <vector>

namespace NTriMeshTest
{
// Everything a triangle-mesh model looks up while it lives, registered for a scope.
class CModelEnv
{
public:
	NTestSupport::CSystemScope m_System;
	NTestSupport::CRenderEnv m_Render;
	NTestSupport::CSurfaceContextScope m_SC;
	NTestSupport::CLogCapture m_Log;
	NTestSupport::CTempFolder m_Dir;

	CXR_SurfaceContext* SC() { return m_SC.m_spSC; }
	CXR_VBContext* VBC() { return m_Render.m_spVBC; }
	void SetEnv(const char* _pKey, int _Value) { m_System.m_pSystem->m_spEnv->SetKeyi(_pKey, _Value); }
};

// A surface with one sequence of one key frame with one layer.
inline TPtr<CXW_Surface> MakeSurface(const char* _pName, uint32 _Flags = 0)
{
	TPtr<CXW_Surface> spS = new CXW_Surface;
	spS->m_Name = _pName;
	spS->SetNumSequences(1);
	spS->m_lspSequences[0]->SetNumKeyFrames(1);
	CXW_SurfaceLayer Layer;
	strcpy(Layer.m_TextureName, "stone");
	spS->m_lspSequences[0]->m_lspKeys[0]->m_lTextures.Add(Layer);
	spS->m_Flags = _Flags;
	return spS;
}

// The eight corners of the box (-_h, _h) in the order of TBox::GetVertices.
inline std::vector<CVec3Dfp32> BoxCorners(fp32 _h)
{
	std::vector<CVec3Dfp32> l;
	for (int i = 0; i < 8; i++)
		l.push_back(CVec3Dfp32((i & 1) ? _h : -_h, (i & 2) ? _h : -_h, (i & 4) ? _h : -_h));
	return l;
}

// The twelve outward-facing triangles of a box over BoxCorners (counter-clockwise seen
// from outside).
inline std::vector<CTM_Triangle> BoxTriangles()
{
	using NMeshTest::Tri;
	return {Tri(0, 2, 3), Tri(0, 3, 1), Tri(4, 5, 7), Tri(4, 7, 6), Tri(0, 1, 5), Tri(0, 5, 4),
		Tri(2, 6, 7), Tri(2, 7, 3), Tri(0, 4, 6), Tri(0, 6, 2), Tri(1, 3, 7), Tri(1, 7, 5)};
}

// A model of one closed box cluster of half-size _h with edges, the surface list
// _lSurfaces (cluster surface 0), bound box and radius set.
inline TPtr<CXR_Model_TriangleMesh> MakeBoxModel(fp32 _h, const std::vector<const char*>& _lSurfaces = {"Stone"})
{
	TPtr<CXR_Model_TriangleMesh> spM = new CXR_Model_TriangleMesh;
	TPtr<CTM_Cluster> spC = NMeshTest::MakeCluster(spM.Get(), BoxCorners(_h), BoxTriangles());
	spC->CreateEdges();
	spC->m_iSurface = 0;
	spM->m_lspClusters.Add(spC);
	for (const char* pName : _lSurfaces)
		spM->m_lspSurfaces.Add(MakeSurface(pName));
	spM->m_BoundBox = CBox3Dfp32(CVec3Dfp32(-_h, -_h, -_h), CVec3Dfp32(_h, _h, _h));
	spM->m_BoundRadius = _h * 1.7320508f;
	return spM;
}

// A matrix translating by _t.
inline CMat4Dfp32 Translate(const CVec3Dfp32& _t)
{
	CMat4Dfp32 M;
	M.Unit();
	M.k[3][0] = _t.x;
	M.k[3][1] = _t.y;
	M.k[3][2] = _t.z;
	return M;
}

// A matrix of rotation by a quarter turn about z, then translating by _t.
inline CMat4Dfp32 QuarterTurnZ(const CVec3Dfp32& _t)
{
	CMat4Dfp32 M = Translate(_t);
	M.k[0][0] = 0;
	M.k[0][1] = 1;
	M.k[1][0] = -1;
	M.k[1][1] = 0;
	return M;
}

// A skeleton instance whose final matrices are _lMat.
inline TPtr<CXR_SkeletonInstance> MakeSkelInstance(const std::vector<CMat4Dfp32>& _lMat)
{
	TPtr<CXR_SkeletonInstance> spI = new CXR_SkeletonInstance;
	spI->Create(int(_lMat.size()));
	for (size_t i = 0; i < _lMat.size(); i++)
		spI->m_pBoneTransform[i] = _lMat[i];
	return spI;
}
} // namespace NTriMeshTest

#endif
