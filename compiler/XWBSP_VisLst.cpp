// CXR_BSP_Model::Vis_BuildLeafPolyeder: a leaf's convex polyhedron from the planes on
// its path to the root, each plane's square clipped by all the others.
#include "XWBSP_VisLst.h"
#include "XWBSPModel.h"
#include "XWXMP.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

namespace
{
constexpr int g_MaxLeafPlanes = 256;
constexpr fp64 g_LeafFaceSize = 100000.0; // half-diagonal of a plane's start square
} // namespace

TPtr<CVis_Leaf> CXR_BSP_Model::Vis_BuildLeafPolyeder(int _iLeaf)
{
	const char* pFunc = "Vis_BuildLeafPolyeder";
	const int nNodes = m_lNodes.Len();
	if (m_lNodes[_iLeaf].IsNode())
		ThrowError(pFunc, "Not a leaf!");

	// Every plane collected has the leaf on its front side.
	CPlane3Dfp64 lPlanes[g_MaxLeafPlanes];
	int nPlanes = 0;
	int iChild = _iLeaf;
	int iParent = m_lNodes[_iLeaf].m_iParent;
	while (iParent != 0)
	{
		if (nPlanes >= g_MaxLeafPlanes)
			ThrowError(pFunc, "Too many planes.");
		const bool bValid = iParent > 0 && iParent < nNodes;
		const CBSP_NodeZdk* pParent = bValid ? &m_lNodes[iParent] : nullptr;
		if (pParent && pParent->IsNode() && pParent->m_iFront == iChild)
			lPlanes[nPlanes++] = m_lPlanes[pParent->m_iPlane];
		else if (pParent && pParent->IsNode() && pParent->m_iBack == iChild)
		{
			const CPlane3Dfp64& P = m_lPlanes[pParent->m_iPlane];
			lPlanes[nPlanes++] = CPlane3Dfp64(-P.n, -P.d);
		}
		else
		{
			LogToSystemLog(CStr("iThis %d, iParent %d, iFront %d, iBack %d", iChild, iParent, pParent ? pParent->m_iFront : 0,
				pParent ? pParent->m_iBack : 0));
			ThrowError(pFunc, "Internal error. (Corrupt tree?)");
		}
		iChild = iParent;
		iParent = pParent->m_iParent;
	}

	TPtr<CVis_Leaf> spLeaf = new CVis_Leaf;
	if (!spLeaf)
		ThrowMemError(pFunc);
	for (int i = 0; i < nPlanes; i++)
	{
		const CVec3Dfp64& n = lPlanes[i].n;
		// The first axis the normal is not (nearly) parallel to spans the square.
		CVec3Dfp64 C;
		for (int a = 0; a < 3; a++)
		{
			CVec3Dfp64 Axis(0, 0, 0);
			Axis.k[a] = 1.0;
			n.CrossProduct(Axis, C);
			if (C.Length() > 0.001)
				break;
		}
		CVec3Dfp64 U, V;
		n.CrossProduct(C, U);
		U.Normalize();
		U *= g_LeafFaceSize;
		n.CrossProduct(U, V);
		V.Normalize();
		V *= g_LeafFaceSize;
		const CVec3Dfp64 O = n * -lPlanes[i].d;

		TPtr<CVis_LeafFace> spFace = new CVis_LeafFace;
		if (!spFace)
			ThrowMemError(pFunc);
		spFace->m_lVertices.SetLen(4);
		spFace->m_lVertices[0] = O + V;
		spFace->m_lVertices[1] = O + U;
		spFace->m_lVertices[2] = O - V;
		spFace->m_lVertices[3] = O - U;
		for (int j = 0; j < nPlanes && spFace->m_lVertices.Len() >= 3; j++)
			if (j != i)
				CutFace(spFace->m_lVertices, lPlanes[j]);
		spLeaf->m_lspFaces.Add(spFace);
	}
	return spLeaf;
}
