// CXR_BSP_Model leaf mediums and bounds: every leaf is closed by the planes of its own
// faces, then takes the medium of the brushes that fill it; solid leaves are cut off
// the tree; portal leaves get the boxes of their regions (XWBSPModel.h).
#include "XWBSPModel.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cmath>
#include <vector>

namespace
{
// The boxes overlap (0.01 of slack) and no face plane of either solid has the other
// wholly on or in front of it.
bool SolidsOverlap(const CSolid& _A, const CSolid& _B)
{
	const fp32 Slack = 0.01f;
	for (int k = 0; k < 3; k++)
		if (_A.m_BoundBox.m_Min.k[k] > _B.m_BoundBox.m_Max.k[k] + Slack || _B.m_BoundBox.m_Min.k[k] > _A.m_BoundBox.m_Max.k[k] + Slack)
			return false;
	return !_A.IsSeparatedByFace(_B);
}
} // namespace

// Bounding has to come first: GetLeafMediums measures brushes against the region CreateLeafSolid
// builds from the planes above a leaf, and that region ends at the leaf's faces only once
// BoundLeaf has added its splits. Node 1 must exist.
void CXR_BSP_Model::CalcLeafMediums(int _BrushType)
{
	LogToSystemLog(CStr("(CalcLeafMediums) Bounding leaves... (%d nodes)", m_lNodes.Len()));
	if (m_lNodes[1].IsNode())
	{
		const int iFront = m_lNodes[1].m_iFront, iBack = m_lNodes[1].m_iBack;
		BoundLeaves_r(iFront);
		BoundLeaves_r(iBack);
	}
	else
		BoundLeaf(1);

	if (_BrushType < 0 || _BrushType > 2)
		ThrowError("CalcLeafMediums", "Invalid brush-type.");
	TList_Vector<int32> liSolids;
	const int nSolids = m_lspLeafSolids.Len();
	for (int i = 0; i < nSolids; i++)
	{
		if (!m_lspLeafSolids[i])
			continue;
		const int32 BrushFlags = m_lspLeafSolids[i]->m_BrushFlags;
		bool bTake = false;
		switch (_BrushType)
		{
		// The types overlap: flags 0x81 are taken by types 1 and 2, 0x100 by types 0 and 2, and
		// 0x2 by type 0 alone.
		case 0: bTake = !(BrushFlags & (0x1 | 0x80)); break;
		case 1: bTake = (BrushFlags & 0x1) != 0; break;
		default: bTake = (uint32(BrushFlags) & ~uint32(0x7F)) != 0; break; // type 2
		}
		if (bTake)
			liSolids.Add(i);
	}

	int nLeaves = 0;
	const int nNodes = m_lNodes.Len();
	for (int i = 0; i < nNodes; i++)
		if (m_lNodes[i].IsLeaf())
			nLeaves++;
	// The count takes in every leaf record, node 0 included, while the walk below steps progress
	// once per leaf it reaches, so progress may end short of the total.
	MRTC_InitProgressCount(nLeaves);
	LogToSystemLog(CStr("(CalcLeafMediums) %d solids, brushtype %d", liSolids.Len(), _BrushType));
	GetLeafMediums(1, liSolids);
}

void CXR_BSP_Model::BoundLeaves_r(int _iNode)
{
	if (_iNode == 0)
		return;
	if (m_lNodes[_iNode].IsLeaf())
	{
		BoundLeaf(_iNode);
		return;
	}
	// Both indices are read as plain numbers before descending: BoundLeaf appends to m_lNodes, so
	// a reference held across the call could be left pointing at old storage.
	const int iFront = m_lNodes[_iNode].m_iFront, iBack = m_lNodes[_iNode].m_iBack;
	BoundLeaves_r(iFront);
	BoundLeaves_r(iBack);
}

// The leaf's own index becomes the split node, so the parent's link stays right, and the leaf
// moves to a new index. For example, leaf 5 has faces on planes 7 and 9, and plane 7 is already on
// its path: plane 9 turns node 5 into a split with the new leaf in front and solid behind. A
// further plane would split that new leaf in turn.
void CXR_BSP_Model::BoundLeaf(int _iLeaf)
{
	if (!m_lNodes[_iLeaf].IsLeaf())
		ThrowError("BoundLeaf", "Not a leaf!");

	// The planes on the path to the root, then those added here; a growing list, so a
	// leaf of any depth is bounded.
	std::vector<int> liPlanes;
	const int nNodes = m_lNodes.Len();
	for (int iParent = m_lNodes[_iLeaf].m_iParent, nSteps = 0; iParent != 0; iParent = m_lNodes[iParent].m_iParent)
	{
		if (iParent < 0 || iParent >= nNodes || ++nSteps > nNodes)
			ThrowError("BoundLeaf", CStr("Internal error. (Corrupt tree?) Leaf %d, parent %d.", _iLeaf, iParent).Str());
		liPlanes.push_back(m_lNodes[iParent].m_iPlane);
	}

	int iLeaf = _iLeaf;
	const int nFaces = m_lNodes[_iLeaf].m_nFaces;
	const int iiFaces = m_lNodes[_iLeaf].m_iiFaces;
	for (int k = 0; k < nFaces; k++)
	{
		const int iPlane = m_lFaces[int(m_liFaces[iiFaces + k])].m_iPlane;
		bool bKnown = false;
		// Planes added by this loop are in the list as well, so several faces on one plane cause
		// one split.
		for (size_t p = 0; p < liPlanes.size() && !bKnown; p++)
			bKnown = PlanesEqual(iPlane, liPlanes[p]);
		if (bKnown)
			continue;

		// The record is copied before anything is written, because m_nFaces and m_iMedium share
		// storage with the child links set below, and because Add may move the list. For the same
		// reason Split is fetched only after Add.
		const CBSP_NodeZdk Old = m_lNodes[iLeaf];
		CBSP_NodeZdk Copy;
		Copy.m_nFaces = Old.m_nFaces;
		Copy.m_iiFaces = Old.m_iiFaces;
		Copy.m_iMedium = Old.m_iMedium;
		Copy.m_Flags = Old.m_Flags & ~uint16(XW_BSPNODE_MARK10 | XW_BSPNODE_MARK800);
		Copy.m_iParent = iLeaf;
		const int iNew = m_lNodes.Add(Copy);

		CBSP_NodeZdk& Split = m_lNodes[iLeaf];
		Split.SetPlane(iPlane);
		Split.m_iFront = iNew;
		Split.m_iBack = 0;
		liPlanes.push_back(iPlane);
		iLeaf = iNew;
	}
}

void CXR_BSP_Model::GetLeafMediums(int _iNode, const TList_Vector<int32>& _liSolids)
{
	if (m_lNodes[_iNode].IsNode())
	{
		const CPlane3Dfp64 Plane = m_lPlanes[m_lNodes[_iNode].m_iPlane];
		const int n = _liSolids.Len();
		// A quarter of the incoming count, held between 1 and 16: 0 solids give 1, 20 give 5 and
		// 100 give 16.
		const int Grow = std::max(1, std::min(16, n / 4));
		TList_Vector<int32> liFront, liBack;
		liFront.SetGrow(Grow);
		liBack.SetGrow(Grow);
		for (int i = 0; i < n; i++)
		{
			// Bit 1 sends the solid to the front, bit 2 to the back and bit 4 to both. Index order
			// is kept in both lists, which decides ties between equal ranks at the leaf.
			const int Side = m_lspLeafSolids[_liSolids[i]]->GetSideMask(Plane);
			if (Side & (1 | 4))
				liFront.Add(_liSolids[i]);
			if (Side & (2 | 4))
				liBack.Add(_liSolids[i]);
		}
		const int iFront = m_lNodes[_iNode].m_iFront, iBack = m_lNodes[_iNode].m_iBack;
		if (iFront)
			GetLeafMediums(iFront, liFront);
		if (iBack)
			GetLeafMediums(iBack, liBack);
		return;
	}

	MRTC_IncProgress();
	TPtr<CSolid> spLeaf = CreateLeafSolid(_iNode);
	CXR_MediumDesc Medium;
	Medium.SetAir();
	if (spLeaf)
	{
		const CVec3Dfp32 Diagonal = spLeaf->m_BoundBox.m_Max - spLeaf->m_BoundBox.m_Min;
		const fp32 LeafVolume = spLeaf->GetVolume();
		// A region with a diagonal of 1000000 or more is not tested against the brushes and stays
		// air.
		if (fp64(Diagonal.Length()) < 1000000.0)
			for (int i = 0; i < _liSolids.Len(); i++)
			{
				const CSolid& Brush = *m_lspLeafSolids[_liSolids[i]];
				if (!SolidsOverlap(*spLeaf, Brush))
					continue;
				TPtr<CSolid> spAnd = spLeaf->CSG_And(Brush);
				if (!spAnd)
					continue;
				// Only a share above a tenth counts, in the volumes' own precision: a brush
				// filling exactly 10 % of the leaf leaves its medium as it is.
				const fp32 Share = spAnd->GetVolume() / LeafVolume;
				// In a leaf of volume 1000, a brush sharing 150 counts (0.15) and one sharing 80
				// does not (0.08). Because of >=, the later of two equally ranked brushes wins.
				if (Share > 0.1f && Brush.m_Medium.Compare(Medium) >= 0)
					Medium = Brush.m_Medium;
			}
	}
	const int iMedium = AddMedium(Medium);
	if (iMedium > XW_BSP_MAXINDEX16)
		ThrowError("GetLeafMediums", CStr("Medium index %d exceeds the face field's limit %d", iMedium, int(XW_BSP_MAXINDEX16)).Str());
	m_lNodes[_iNode].m_iMedium = iMedium;

	CBSP_NodeZdk& Leaf = m_lNodes[_iNode];
	// The flags must equal XW_MEDIUM_SOLID exactly; a medium that carries further flags beside it
	// keeps its leaf.
	if (m_lMediums[iMedium].m_MediumFlags == XW_MEDIUM_SOLID)
	{
		const int iParent = Leaf.m_iParent;
		// A leaf without a parent has no link to clear, so this is only logged; its record is
		// still emptied below.
		if (iParent == 0)
			LogToSystemLog("That strange situation.");
		else
		{
			CBSP_NodeZdk& Parent = m_lNodes[iParent];
			if (Parent.m_iFront == _iNode)
				Parent.m_iFront = 0;
			else if (Parent.m_iBack == _iNode)
				Parent.m_iBack = 0;
			else
				ThrowError("GetLeafMediums", CStr("Internal error. %d, %d", _iNode, iParent).Str());
		}
		CBSP_NodeZdk& Cut = m_lNodes[_iNode];
		// The faces are emptied while the record still names its run; the lines below overwrite
		// the count and the start.
		for (int k = 0; k < Cut.m_nFaces; k++)
			m_lFaces[int(m_liFaces[Cut.m_iiFaces + k])].SetVertices(0, 0);
		// A nonzero plane stops the record from reading as a leaf. The two zeros after it then
		// read as solid front and back children, since the fields share storage.
		Cut.SetPlane(1);
		Cut.m_nFaces = 0;
		Cut.m_iMedium = 0;
		Cut.m_iiFaces = 0;
	}
	else
		for (int k = 0; k < Leaf.m_nFaces; k++)
			m_lFaces[int(m_liFaces[Leaf.m_iiFaces + k])].iLeafMedium = uint16(iMedium);
}

void CXR_BSP_Model::SetPortalLeafBounds_r(int _iNode)
{
	if (_iNode == 0)
		return;
	const CBSP_NodeZdk Node = m_lNodes[_iNode];
	if (Node.IsLeaf() || Node.IsStructurePortalLeaf() || Node.IsNavigationPortalLeaf())
	{
		TPtr<CSolid> spSolid = CreateLeafSolid(_iNode);
		// A leaf appended by BoundLeaf copies the flags but has portal leaf 0, so it is passed
		// over here; the split node above it kept the number and supplies the box.
		if (Node.m_iPortalLeaf && spSolid)
			m_lPortalLeaves[Node.m_iPortalLeaf].m_BoundBox = spSolid->m_BoundBox;
	}
	if (Node.IsLeaf())
		return;
	SetPortalLeafBounds_r(Node.m_iFront);
	SetPortalLeafBounds_r(Node.m_iBack);
}
