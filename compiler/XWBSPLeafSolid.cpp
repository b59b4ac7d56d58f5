// CXR_BSP_Model leaf solids: the convex CSolid of a node's region, from the planes on
// its path to the root and the model's box.
#include "XWBSPModel.h"

#include "MRTC_Exception.h"

void CXR_BSP_Model::GetBoxPlanes(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, CPlane3Dfp64* _pPlanes)
{
	for (int Side = 0; Side < 2; Side++)
		for (int k = 0; k < 3; k++)
		{
			CVec3Dfp64 n(0, 0, 0), p(0, 0, 0);
			n.k[k] = Side ? 1.0 : -1.0;
			p.k[k] = Side ? fp64(_Max.k[k]) : fp64(_Min.k[k]);
			_pPlanes[k + 3 * Side] = CPlane3Dfp64(n, -n.Dot(p));
		}
}

TPtr<CSolid> CXR_BSP_Model::CreateLeafSolid(int _iNode)
{
	if (_iNode == 0)
		return nullptr;
	const int nNodes = m_lNodes.Len();
	if (_iNode < 0 || _iNode >= nNodes)
		ThrowError("CreateLeafSolid", CStr("Internal error. (Corrupt tree?) Node %d of %d.", _iNode, nNodes).Str());

	TPtr<CSolid> spSolid = new CSolid; // null when memory is exhausted
	if (!spSolid)
		ThrowMemError("CreateLeafSolid");
	// Planes are appended as they are: two equal planes on the path stay two planes
	// until the mesh drops the one without a face.
	auto Append = [&](const CPlane3Dfp64& _Plane) {
		TPtr<CSolid_Plane> spPlane = new CSolid_Plane(_Plane);
		if (!spPlane)
			ThrowMemError("CreateLeafSolid");
		spSolid->m_lspPlanes.Add(spPlane);
	};

	// The region lies in front of a plane where the path comes from the front child, so
	// the outward plane is the negated one there. A path longer than the node list runs
	// in a circle.
	int iChild = _iNode;
	int iParent = m_lNodes[_iNode].m_iParent;
	int nSteps = 0;
	while (iParent != 0)
	{
		if (iParent < 0 || iParent >= nNodes || ++nSteps > nNodes)
			ThrowError("CreateLeafSolid", CStr("Internal error. (Corrupt tree?) Node %d, parent %d.", iChild, iParent).Str());
		const CBSP_NodeZdk& Parent = m_lNodes[iParent];
		const CPlane3Dfp64& Plane = m_lPlanes[Parent.m_iPlane];
		Append((Parent.m_iFront == iChild) ? CPlane3Dfp64(-Plane.n, -Plane.d) : Plane);
		iChild = iParent;
		iParent = Parent.m_iParent;
	}

	CPlane3Dfp64 lBox[6];
	const CVec3Dfp32 Min(fp32(m_BoundBox.m_Min.x), fp32(m_BoundBox.m_Min.y), fp32(m_BoundBox.m_Min.z));
	const CVec3Dfp32 Max(fp32(m_BoundBox.m_Max.x), fp32(m_BoundBox.m_Max.y), fp32(m_BoundBox.m_Max.z));
	GetBoxPlanes(Min, Max, lBox);
	for (int i = 0; i < 6; i++)
		Append(lBox[i]);

	spSolid->UpdateMesh();
	return spSolid;
}
