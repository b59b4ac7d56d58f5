// Applying the converter skeleton to a model: the vertex influences of every cluster,
// the run-time skeleton's nodes in node order with the bone log, and the model's
// collision solids made from the bones' physics solids or influence volumes.
#include "XMDConv_Skeleton.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "XMDConv.h"
#include "XRSkeleton.h"
#include "XWSolid.h"

#include <vector>

// ---------------------------------------------------------------------------------
// Solids from closed meshes
// ---------------------------------------------------------------------------------
TPtr<CSolid> CMAX_Mesh::CreateSolid() const
{
	TPtr<CSolid> spSolid = new CSolid;
	if (!spSolid)
		ThrowMemError("CreateSolid");
	for (int f = 0; f < m_lFaces.Len(); f++)
	{
		const CMAX_Face& Face = m_lFaces[f];
		CVec3Dfp64 C[3];
		for (int k = 0; k < 3; k++)
		{
			const CVec3Dfp32& p = m_lVertices[Face.m_iV[k]][0];
			C[k] = CVec3Dfp64(p.x, p.y, p.z);
		}
		CVec3Dfp64 N;
		(C[1] - C[0]).CrossProduct(C[2] - C[0], N);
		N.Normalize();
		CPlane3Dfp64 Plane;
		Plane.Create(N, C[0]);
		TPtr<CSolid_Plane> spPlane = new CSolid_Plane(Plane);
		if (!spPlane)
			ThrowMemError("CreateSolid");
		// The corners as the plane's points, in the order first, third, second.
		spPlane->m_Points[0] = C[0];
		spPlane->m_Points[1] = C[2];
		spPlane->m_Points[2] = C[1];
		spSolid->AddPlane(spPlane);
	}
	const int nPlanes = spSolid->GetNumPlanes();
	spSolid->UpdateMesh();
	LogToSystemLog(CStr("Faces %d, Planes %d, Final faces %d", m_lFaces.Len(), nPlanes, spSolid->m_lspFaces.Len()));
	return spSolid;
}

// ---------------------------------------------------------------------------------
// The run-time skeleton
// ---------------------------------------------------------------------------------
namespace
{
// Fills the core's run-time skeleton from the arranged bone list and writes the bone
// log. With _bLimitSlots a rotation slot above 40 raises once its node is filled.
void FillSkeletonNodes(CTriangleMeshCore* _pCore, CXW_Skeleton* _pSkel, TList_Vector<spCXW_SkeletonBone>& _lBones,
	bool _bLimitSlots)
{
	CXR_Skeleton* pRT = _pCore->m_spSkeleton;
	const int n = _lBones.Len();
	pRT->m_lNodes.SetLen(n);
	pRT->m_liNodes.SetLen(0);
	for (int i = 0; i < n; i++)
		_lBones[i]->m_iBone = i;
	for (int i = 0; i < n; i++)
	{
		CXW_SkeletonBone* pBone = _lBones[i];
		CXR_SkeletonNode& Node = pRT->m_lNodes[i];
		Node.m_LocalCenter = pBone->m_Transform.GetRow(3);
		Node.m_iiNodeChildren = int16(pRT->m_liNodes.Len());
		Node.m_nChildren = int16(pBone->m_lspChildren.Len());
		Node.m_iNodeParent = int16(pBone->m_pParent ? pBone->m_pParent->m_iBone : 0);
		Node.m_iRotTrack = int16(pBone->m_iRotSlot);
		Node.m_iMoveTrack = int16(pBone->m_iMoveSlot);
		for (int c = 0; c < pBone->m_lspChildren.Len(); c++)
			pRT->m_liNodes.Add(int16(pBone->m_lspChildren[c]->m_iBone));
		if (_bLimitSlots && int16(pBone->m_iRotSlot) > XW_SKELETON_APPLYMAXROTSLOT)
			ThrowError_static("CTriangleMesh::Bones_Apply", CStr("Invalid rotation slot %d", int(int16(pBone->m_iRotSlot))).Str());
	}
	_pSkel->m_spRoot->LogTree_r(0);
}

void EnsureRuntimeSkeleton(CTriangleMeshCore* _pCore)
{
	if (_pCore->m_spSkeleton)
		return;
	_pCore->m_spSkeleton = new CXR_Skeleton;
	if (!_pCore->m_spSkeleton)
		ThrowError_static("Bones_Apply", "Out of memory.");
}
} // namespace

void CTriangleMesh::Bones_Apply(CXW_Skeleton* _pSkel)
{
	// A skeleton without root bone has nothing to apply.
	if (_pSkel && !_pSkel->m_spRoot)
		_pSkel = nullptr;

	if (_pSkel)
		for (int c = 0; c < m_lspClusters.Len(); c++)
			Bones_CalcInfluence(m_lspClusters[c], _pSkel);

	EnsureRuntimeSkeleton(this);
	if (!_pSkel)
		return;

	TList_Vector<spCXW_SkeletonBone> lBones = _pSkel->GetBoneList();
	FillSkeletonNodes(this, _pSkel, lBones, true);

	// The solids: one per volume (deformation) and one per physics solid, each on its
	// bone's node; the physics solids replace the volumes when there are any.
	std::vector<TPtr<CSolid>> lDeform, lPhys;
	std::vector<int32> lPhysType;
	for (int i = 0; i < lBones.Len(); i++)
	{
		CXW_SkeletonBone* pBone = lBones[i];
		for (int v = 0; v < pBone->m_lspVolumes.Len(); v++)
			if (CMAX_Mesh* pMesh = pBone->m_lspVolumes[v]->m_spMesh)
			{
				TPtr<CSolid> spSolid = pMesh->CreateSolid();
				spSolid->m_iNode = pBone->m_iBone;
				lDeform.push_back(spSolid);
			}
		for (int s = 0; s < pBone->m_lspPhysSolids.Len(); s++)
			if (CMAX_Mesh* pMesh = pBone->m_lspPhysSolids[s]->m_spMesh)
			{
				TPtr<CSolid> spSolid = pMesh->CreateSolid();
				spSolid->m_iNode = pBone->m_iBone;
				lPhys.push_back(spSolid);
				lPhysType.push_back(pBone->m_lspPhysSolids[s]->m_PhysType);
			}
	}
	LogToSystemLog(CStr("%d deformation solids.", int(lDeform.size())));
	LogToSystemLog(CStr("%d physics solids.", int(lPhys.size())));

	const bool bPhys = !lPhys.empty();
	const std::vector<TPtr<CSolid>>& lUse = bPhys ? lPhys : lDeform;
	m_lSolids.SetLen(int(lUse.size()));
	for (size_t j = 0; j < lUse.size(); j++)
	{
		m_lSolids[int(j)].Create(lUse[j]);
		m_lSolids[int(j)].m_Field2 = bPhys ? uint16(lPhysType[j]) : 0;
	}
}

void CTriangleMesh::Bones_Apply(CTriangleMeshCore* _pCore, CXW_Skeleton* _pSkel, CStr)
{
	EnsureRuntimeSkeleton(_pCore);
	if (!_pSkel || !_pSkel->m_spRoot)
		return;
	TList_Vector<spCXW_SkeletonBone> lBones = _pSkel->GetBoneList();
	FillSkeletonNodes(_pCore, _pSkel, lBones, false);
}
