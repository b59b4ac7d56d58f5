// CXR_Model_BSP's part of a potential-collision set: the collision faces of the leaves a
// moving box's query box reaches, as world-space triangles, and whether the query box's
// centre lies in a selected medium.
#include "WBSPModel.h"

#include "CSplineBrush.h"
#include "MRTC_CallGraph.h"
#include "WBSPPhys.h"
#include "XRMediumDesc.h"
#include "XRPotColSet.h"
#include "XRSurf.h"


void CXR_Model_BSP::CollectPCS(uint8 _Tag, CPotColSet* _pPCS, int _iObject, int _MediumFlags)
{
	MRTC_ProfileScope Scope("CXR_Model_BSP::CollectPCS");
	// The recursion passes nothing but a node index, so everything else it needs has to be put in
	// the physics state first.
	CollectPCS_Begin(_Tag, _pPCS, _iObject, _MediumFlags);
	CollectPCS_r(1);
	// The tags set during the walk must be cleared before the next enumeration, or it would take
	// these faces for ones already seen.
	EnumFaces_Untag();

	// Inside when the query box's centre lies in a selected medium.
	CBSP_PhysState& S = PhysState();
	CVec3Dfp32 Centre;
	S.m_PCSBox.GetCenter(Centre);
	// The flag is raised but not lowered here, so an earlier result already in the set survives.
	if (Phys_GetMedium(Centre) & _MediumFlags)
		_pPCS->m_bIsInside = true;
	// With the pointer cleared, CollectPCS_IsStructureLeaf returns at once outside a collection.
	S.m_pPCS = nullptr;
}

void CXR_Model_BSP::CollectPCS_Begin(uint8 _Tag, CPotColSet* _pPCS, int _iObject, int _MediumFlags)
{
	CBSP_PhysState& S = PhysState();
	Phys_RefreshPointers();
	_pPCS->GetBox(S.m_PCSBox);
	S.m_pPCS = _pPCS;
	S.m_PCSTag = _Tag;
	S.m_PCSID = _iObject;
	S.m_PCSMediumMask = _MediumFlags;
	S.m_PCSFaceFlags = XW_FACE_PHYSICAL;
	// Bit 4 of this value is what makes CollectPCS_IsLeaf test the medium of each face.
	S.m_PCSFilter = 7;
	_pPCS->m_BoundCenter.MultiplyMatrix(S.m_InvPos, S.m_PCSCentre);
	S.m_PCSRadius = _pPCS->m_BoundRadius;
	// The result is again an axis-aligned box, so for a rotated model it can be larger than the
	// query box. It serves to reject early; FaceIntersectsBox decides in world space.
	S.m_PCSBox.Transform(S.m_InvPos, S.m_PCSLocalBox);
	for (int i = 0; i < 3; i++)
	{
		// The limits are stored in pairs per axis: minimum and maximum of x at 0 and 1, of y at 2
		// and 3, of z at 4 and 5.
		S.m_PCSBounds[2 * i] = S.m_PCSLocalBox.m_Min.k[i];
		S.m_PCSBounds[2 * i + 1] = S.m_PCSLocalBox.m_Max.k[i];
	}
	ms_EnumFaces.m_Box = S.m_PCSLocalBox;
}

void CXR_Model_BSP::CollectPCS_r(int _iNode)
{
	if (_iNode == 0)
		return;
	const CBSP_Node& Node = m_pNodes[_iNode];
	if (Node.IsLeaf())
	{
		CollectPCS_IsLeaf(_iNode);
		return;
	}
	const CBSP_PhysState& S = PhysState();
	const CPlane3Dfp32& Plane = m_pPlanes[Node.m_iPlane];
	// The bounding sphere gives a cheap first answer: with radius 50, a distance of 60 visits the
	// front alone. Only when the sphere straddles the plane is the box measured.
	const fp32 d = Plane.Distance(S.m_PCSCentre);
	if (d > S.m_PCSRadius)
		CollectPCS_r(Node.m_iNodeFront);
	else if (d < -S.m_PCSRadius)
		CollectPCS_r(Node.m_iNodeBack);
	else
	{
		// The two tolerances overlap, so a box that merely touches the plane goes down both sides.
		// One whose nearest point is 0.0005 in front still visits the back.
		if (Plane.GetBoxMinDistance(S.m_PCSLocalBox) < 0.001f)
			CollectPCS_r(Node.m_iNodeBack);
		if (Plane.GetBoxMaxDistance(S.m_PCSLocalBox) > -0.001f)
			CollectPCS_r(Node.m_iNodeFront);
	}
}

void CXR_Model_BSP::CollectPCS_IsLeaf(int _iNode)
{
	const CBSP_PhysState& S = PhysState();
	const CBSP_Node& Node = m_pNodes[_iNode];
	const uint16* piFaces = m_piFaces + Node.m_iiFaces;
	const CBox3Dfp32& Box = S.m_PCSLocalBox;
	for (int i = 0; i < Node.m_nFaces; i++)
	{
		const int iFace = piFaces[i];
		// A face shared by several leaves is offered once.
		if (!EnumFaces_Tag(iFace))
			continue;
		const CBSP_Face& Face = m_pFaces[iFace];
		if (!(Face.m_Flags & S.m_PCSFaceFlags))
			continue;
		if ((S.m_PCSFilter & 4) && !(Phys_MediumFlags(Face.m_iMedium) & S.m_PCSMediumMask))
			continue;
		const CPlane3Dfp32& Plane = m_pPlanes[Face.m_iPlane];
		if (Plane.GetBoxMinDistance(Box) > 0.001f)
			continue; // the whole box lies in front of the face
		// The stored vertex run's bounds against the model-space box (which Begin gave
		// the enumeration state).
		if (!EnumFaces_BoxTouchesVertices(Face))
			continue;
		// This is the face's stored vertex run, not the reduced polygon that CreatePhysVertIndices
		// derives.
		const int nV = Face.m_nVertices;
		const uint16* piV = m_piVertices + Face.m_iiVertices;
		if (nV < 3)
			continue;

		// The plane is copied because Transform works in place and the model's own plane has to
		// stay in model space.
		CPlane3Dfp32 WPlane = Plane;
		WPlane.Transform(S.m_Pos);
		CXW_Surface* pSurface = Phys_Surface(Face.m_iSurface);
		CVec3Dfp32 V0, VPrev, V;
		m_pVertices[piV[0]].MultiplyMatrix(S.m_Pos, V0);
		m_pVertices[piV[1]].MultiplyMatrix(S.m_Pos, VPrev);
		// The fan keeps V0 and the previous vertex, so each vertex is transformed once: five
		// vertices take five transforms and offer three triangles.
		for (int l = 2; l < nV; l++)
		{
			m_pVertices[piV[l]].MultiplyMatrix(S.m_Pos, V);
			if (S.m_pPCS->FaceIntersectsBox(WPlane, V0, VPrev, V))
				S.m_pPCS->Add(S.m_PCSTag, S.m_PCSID, WPlane, V0, VPrev, V, pSurface);
			VPrev = V;
		}
	}
}

void CXR_Model_BSP::CollectPCS_IsStructureLeaf(int _iPortalLeaf)
{
	CBSP_PhysState& S = PhysState();
	if (!m_spSBLink || !S.m_pPCS)
		return;
	uint16* piIDs = S.m_liPCSIDs.GetBasePtr();
	const int nIDs = m_spSBLink->EnumIDs(_iPortalLeaf, piIDs, S.m_liPCSIDs.Len(), nullptr, 0);
	// The brushes are in model space, so they meet the query box taken there.
	const CBox3Dfp32& Box = S.m_PCSLocalBox;
	uint32 lCells[SPLINEBRUSH_MAXCELLS];
	for (int i = 0; i < nIDs; i++)
	{
		MRTC_ProfileScope Scope("CollectPCS_SplineBrush");
		const CSplineBrush& Brush = *m_lspSplineBrushes[piIDs[i]];
		if (!Brush.m_BoundBox.IsOverlapping(Box))
			continue;
		for (int f = 0; f < Brush.m_lFaces.Len(); f++)
		{
			const CSplineBrush_Face& Face = Brush.m_lFaces[f];
			CXW_Surface* pSurface = Phys_Surface(Face.m_iSurface);
			if (!pSurface || !(pSurface->GetBaseFrame()->m_Medium.m_MediumFlags & S.m_PCSMediumMask))
				continue;
			if (!Face.m_Bound.IsOverlapping(Box))
				continue;
			const int nCells = Brush.EnumBoundNodes(f, Box, lCells);
			for (int k = 0; k < nCells; k++)
			{
				CVec3Dfp32 Q[4];
				BSPPhys_CellCorners(Brush, f, lCells[k], Q);
				// The corners go to world space before the planes are built from them, so those
				// planes need no transform of their own.
				for (CVec3Dfp32& q : Q)
					q *= S.m_Pos;
				const int lTri[2][3] = {{2, 1, 0}, {3, 2, 0}};
				for (auto& Tri : lTri)
				{
					CPlane3Dfp32 Plane;
					// The four corners of a curved cell need not lie in one plane, so each
					// triangle gets its own.
					Plane.Create(Q[Tri[0]], Q[Tri[1]], Q[Tri[2]]);
					// The plane test comes first and spares the triangle test when the plane
					// misses the box.
					if (S.m_pPCS->PlaneIntersectsBox(Plane) &&
						S.m_pPCS->FaceIntersectsBox(Plane, Q[Tri[0]], Q[Tri[1]], Q[Tri[2]]))
						S.m_pPCS->Add(S.m_PCSTag, S.m_PCSID, Plane, Q[Tri[0]], Q[Tri[1]], Q[Tri[2]], pSurface);
				}
			}
		}
	}
}
