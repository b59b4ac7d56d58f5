// CXR_Model_BSP's sphere and box queries: the sphere walk through the tree with the
// sphere/polygon contact, the swept box over the faces EnumFaces_Box finds, and the
// forms of both that test the spline brushes filed in the link context.
#include "WBSPModel.h"

#include "CSplineBrush.h"
#include "MRTC_CallGraph.h"
#include "Raster/MRenderContext.h"
#include "WBSPPhys.h"
#include "XRCollisionInfo.h"
#include "XRMediumDesc.h"
#include "XRPhysOBB.h"
#include "XRSurf.h"

namespace
{
// One triangle of the box query: whether the box moving _Start -> _End meets it at
// its end; with a record, the nearer contact (by time) is kept, with _pSurface.
bool BoxTriangle(const CVec3Dfp32& _a, const CVec3Dfp32& _b, const CVec3Dfp32& _c, const CPhysOBB& _Start,
	const CPhysOBB& _End, CXW_Surface* _pSurface, CCollisionInfo* _pInfo)
{
	CCollisionInfo Work;
	// A null record asks only for yes or no, so Work is handed on just when the caller wants
	// contact data. BSPPhys_TakeNearer then merges it into _pInfo, which lets a caller run several
	// triangles against one record.
	if (!Phys_IntersectOBB_Triangle(_a, _b, _c, _Start, _End, false, _pInfo ? &Work : nullptr))
		return false;
	if (_pInfo)
	{
		Work.m_pSurface = _pSurface;
		BSPPhys_TakeNearer(*_pInfo, Work, true);
	}
	return true;
}

// The sphere forms' overlap: the closed box c - r ... c + r against a box.
bool SphereBoxMeets(const CVec3Dfp32& _c, fp32 _r, const CBox3Dfp32& _Box)
{
	// Touching counts as meeting: centre 0, radius 2 and a box from 2 to 5 pass on that axis,
	// since 0 + 2 >= 2. It is the cube round the sphere that is compared, so a box near a cube
	// corner can pass without reaching the sphere; the triangle test settles that later.
	for (int i = 0; i < 3; i++)
		if (!(_c.k[i] + _r >= _Box.m_Min.k[i] && _c.k[i] - _r <= _Box.m_Max.k[i]))
			return false;
	return true;
}
} // namespace

// ---------------------------------------------------------------------------------
// Sphere
// ---------------------------------------------------------------------------------
bool CXR_Model_BSP::Phys_IntersectSphere(
	const CMat4Dfp32& /*_Pos*/, const CVec3Dfp32& _Centre, fp32 _Radius, int _MediumFlags, CCollisionInfo* _pInfo)
{
	MRTC_ProfileScope Scope("CXR_Model_BSP::Phys_IntersectSphere");
	CBSP_PhysState& S = PhysState();
	CVec3Dfp32 c;
	// The tree, planes and vertices are in model space, so the centre is brought there. The radius
	// goes on unchanged, which presumes a placement without scale.
	_Centre.MultiplyMatrix(S.m_InvPos, c);
	Phys_RefreshPointers();
	if (_pInfo)
		_pInfo->m_bIsValid = 0;

	bool bHit = false;
	// A centre already in a selected medium answers the query before any face is looked at. The
	// result is true while m_bIsValid stays 0, so callers have to check that flag before they read
	// the contact.
	if (Phys_LeafMediumFlags(m_Tree.GetLeaf(c)) & _MediumFlags)
		bHit = true;
	else
	{
		// The walk starts at node 1 because index 0 stands for "no child".
		bHit = __Phys_IntersectSphere_r(1, c, _Radius, _MediumFlags, _pInfo);
		// Without a record a hit in the tree is answer enough. With one the brushes must still be
		// tested, as one of them may hold the nearer contact.
		if (_pInfo || !bHit)
		{
			// The |= evaluates its right side even when bHit is already true; a short-circuiting
			// || would leave the brushes out.
			bHit |= __Phys_IntersectSphere_SB(c, _Radius, _MediumFlags, _pInfo);
			// A hit that came from a leaf's medium alone has no contact to convert, hence the test
			// of m_bIsValid and not of bHit.
			if (_pInfo && _pInfo->m_bIsValid)
				Phys_ContactToWorld(*_pInfo);
		}
	}
	// The debug context is dropped on the way out, so it serves a single query.
	S.m_pDebugRC = nullptr;
	return bHit;
}

bool CXR_Model_BSP::__Phys_IntersectSphere_r(
	int _iNode, const CVec3Dfp32& _c, fp32 _r, int _MediumFlags, CCollisionInfo* _pInfo)
{
	if (_iNode == 0)
		return false;
	const CBSP_Node& Node = m_pNodes[_iNode];
	if (!Node.IsLeaf())
	{
		// The signed distance picks the sides to visit. With radius 16, d = 20 goes to the front
		// only, d = -20 to the back only, and d = 5 to both.
		const fp32 d = m_pPlanes[Node.m_iPlane].Distance(_c);
		bool bHit = false;
		if (d > -_r && __Phys_IntersectSphere_r(Node.m_iNodeFront, _c, _r, _MediumFlags, _pInfo))
		{
			// The first hit ends a yes/no query; with a record the back side is still walked,
			// because the nearest contact may lie there.
			if (!_pInfo)
				return true;
			bHit = true;
		}
		if (d < _r && __Phys_IntersectSphere_r(Node.m_iNodeBack, _c, _r, _MediumFlags, _pInfo))
			bHit = true;
		return bHit;
	}

	// A leaf of a selected medium is a hit by itself. When a record is wanted its faces are still
	// tested, since only they can supply contact data.
	const bool bMedium = (Phys_MediumFlags(Node.m_iMedium) & _MediumFlags) != 0;
	if (bMedium && !_pInfo)
		return true;
	bool bFaceHit = false;
	CCollisionInfo Work;
	const uint16* piFaces = m_piFaces + Node.m_iiFaces;
	for (int i = 0; i < Node.m_nFaces; i++)
	{
		const int iFace = piFaces[i];
		const CBSP_Face& Face = m_pFaces[iFace];
		// One comparison checks two things: the physical bit must be set and the no-sphere bit
		// must be clear.
		if ((Face.m_Flags & (XW_FACE_PHYSICAL | XW_FACE_NOSPHERECOLLISION)) != XW_FACE_PHYSICAL)
			continue;
		if (!(Phys_MediumFlags(Face.m_iMedium) & _MediumFlags))
			continue;
		if (!__Phys_IntersectSphere_Face(iFace, _c, _r, &Work))
			continue;
		if (!_pInfo)
			return true;
		// Faces are not tagged in this walk, so one listed in several leaves is tested again in
		// each. That costs time but does not change which contact is nearest.
		BSPPhys_TakeNearer(*_pInfo, Work, false);
		bFaceHit = true;
	}
	return bMedium || bFaceHit;
}

bool CXR_Model_BSP::__Phys_IntersectSphere_Face(int _iFace, const CVec3Dfp32& _c, fp32 _r, CCollisionInfo* _pInfo)
{
	const CBSP_Face& Face = m_pFaces[_iFace];
	const uint16* piV;
	int nV;
	Phys_GetPolygon(_iFace, piV, nV);
	if (!BSPPhys_IntersectSphere_Polygon(m_pVertices, piV, nV, m_pPlanes[Face.m_iPlane], _c, _r, _pInfo))
		return false;
	// The polygon test knows nothing of surfaces, so the surface is filled in here, after a hit.
	if (_pInfo)
		_pInfo->m_pSurface = Phys_Surface(Face.m_iSurface);
	return true;
}

// The brush faces carry no medium test of their own: the mask decides through the
// leaves and the BSP faces only.
bool CXR_Model_BSP::__Phys_IntersectSphere_SB(
	const CVec3Dfp32& _c, fp32 _r, int /*_MediumFlags*/, CCollisionInfo* _pInfo)
{
	// PostRead_SplineBrushLinks leaves the link null for a model without spline brushes or without
	// portal leaves.
	if (!m_spSBLink)
		return false;
	CBSP_PhysState& S = PhysState();
	const CBox3Dfp32 Box(_c - CVec3Dfp32(_r, _r, _r), _c + CVec3Dfp32(_r, _r, _r));
	// The ID list belongs to the shared physics state, so another brush query started inside this
	// loop would overwrite the IDs still to be read.
	uint16* piIDs = S.m_liBoxIDs.GetBasePtr();
	const int nIDs = m_spSBLink->EnumBox(Box, piIDs, S.m_liBoxIDs.Len(), nullptr, 0);
	bool bHit = false;
	uint32 lCells[SPLINEBRUSH_MAXCELLS];
	for (int i = 0; i < nIDs; i++)
	{
		const CSplineBrush& Brush = *m_lspSplineBrushes[piIDs[i]];
		// Brushes are filed by the portal leaves they reach, so a returned ID need not be near the
		// sphere. The bounds of the brush, then of each face, then the cell search narrow it down
		// before any triangle is tested.
		if (!SphereBoxMeets(_c, _r, Brush.m_BoundBox))
			continue;
		for (int f = 0; f < Brush.m_lFaces.Len(); f++)
		{
			const CSplineBrush_Face& Face = Brush.m_lFaces[f];
			if (!SphereBoxMeets(_c, _r, Face.m_Bound))
				continue;
			const int nCells = Brush.EnumBoundNodes(f, Box, lCells);
			for (int k = 0; k < nCells; k++)
			{
				CVec3Dfp32 Q[4];
				BSPPhys_CellCorners(Brush, f, lCells[k], Q);
				// Each four-cornered cell is cut along the diagonal 0-2 into two triangles. The
				// box form uses the same cut with the opposite winding.
				const int lTri[2][3] = {{0, 1, 2}, {0, 2, 3}};
				for (auto& Tri : lTri)
				{
					CCollisionInfo Work;
					if (!__Phys_IntersectSphere_Triangle(Q[Tri[0]], Q[Tri[1]], Q[Tri[2]], _c, _r, &Work))
						continue;
					if (!_pInfo)
						return true;
					bHit = true;
					Work.m_pSurface = Phys_Surface(Face.m_iSurface);
					BSPPhys_TakeNearer(*_pInfo, Work, false);
				}
			}
		}
	}
	// Without a record a hit has already returned true above, so arriving here means that nothing
	// was met.
	return _pInfo ? bHit : false;
}

// ---------------------------------------------------------------------------------
// Box
// ---------------------------------------------------------------------------------
bool CXR_Model_BSP::Phys_IntersectBox(
	const CPhysOBB& _Start, const CPhysOBB& _End, int _MediumFlags, CCollisionInfo* _pInfo)
{
	MRTC_ProfileScope Scope("CXR_Model_BSP::Phys_IntersectBox");
	CBSP_PhysState& S = PhysState();
	CPhysOBB Start, End;
	_Start.Transform(S.m_InvPos, Start);
	_End.Transform(S.m_InvPos, End);
	Phys_RefreshPointers();
	if (_pInfo)
		_pInfo->m_bIsValid = 0;

	// Faces just outside both placements are still candidates.
	CBox3Dfp32 Box, EndBox;
	// Box grows to span both placements, while EndBox stays as it is for the medium test further
	// down. A start of -8 to 8 and an end of 24 to 40 on one axis give -8 to 40, and -9 to 41 with
	// the margin.
	Start.GetBoundBox(Box);
	End.GetBoundBox(EndBox);
	Box.Expand(EndBox.m_Min);
	Box.Expand(EndBox.m_Max);
	Box.m_Min -= CVec3Dfp32(1, 1, 1);
	Box.m_Max += CVec3Dfp32(1, 1, 1);

	bool bHit = __Phys_IntersectOBB(1, Start, End, Box, _MediumFlags, _pInfo);
	if (_pInfo || !bHit)
	{
		bHit |= __Phys_IntersectOBB_SB(Start, End, Box, _MediumFlags, _pInfo);
		if (!bHit)
		{
			// Ending inside a selected medium counts, without contact data.
			CVec3Dfp32 EndCentre;
			// The medium is asked last here, whereas the sphere query asks it first: a contact
			// with a face or brush takes precedence, and this is tried only when neither was
			// found.
			EndBox.GetCenter(EndCentre);
			if (Phys_LeafMediumFlags(m_Tree.GetLeaf(EndCentre)) & _MediumFlags)
				bHit = true;
		}
		if (_pInfo && _pInfo->m_bIsValid)
			Phys_ContactToWorld(*_pInfo);
	}
	S.m_pDebugRC = nullptr;
	return bHit;
}

bool CXR_Model_BSP::__Phys_IntersectOBB(int _iNode, const CPhysOBB& _Start, const CPhysOBB& _End,
	const CBox3Dfp32& _Box, int _MediumFlags, CCollisionInfo* _pInfo)
{
	uint16 liFaces[BSP_PHYS_MAXBOXFACES];
	// The medium mask and the physical flag are applied by the enumeration, so the loop below does
	// no filtering. The no-sphere flag plays no part for boxes.
	const int nFaces = EnumFaces_Box(
		_iNode, liFaces, BSP_PHYS_MAXBOXFACES, 7, _MediumFlags, XW_FACE_PHYSICAL, _Box, nullptr);
	bool bHit = false;
	for (int i = 0; i < nFaces; i++)
	{
		// Work is declared inside the loop because BoxTriangle merges into it; a record kept
		// across faces would carry an earlier face's contact along.
		CCollisionInfo Work;
		if (!__Phys_IntersectOBB_Face(liFaces[i], _Start, _End, _pInfo ? &Work : nullptr))
			continue;
		if (!_pInfo)
			return true;
		bHit = true;
		BSPPhys_TakeNearer(*_pInfo, Work, true);
	}
	return bHit;
}

bool CXR_Model_BSP::__Phys_IntersectOBB_Face(
	int _iFace, const CPhysOBB& _Start, const CPhysOBB& _End, CCollisionInfo* _pInfo)
{
	const uint16* piV;
	int nV;
	Phys_GetPolygon(_iFace, piV, nV);
	CXW_Surface* pSurface = _pInfo ? Phys_Surface(m_pFaces[_iFace].m_iSurface) : nullptr;
	bool bHit = false;
	// The polygon is tested as a fan round its first vertex, which suits convex faces. Five
	// vertices give the triangles 0-1-2, 0-2-3 and 0-3-4.
	const CVec3Dfp32& V0 = m_pVertices[piV[0]];
	for (int i = 2; i < nV; i++)
	{
		if (!BoxTriangle(V0, m_pVertices[piV[i - 1]], m_pVertices[piV[i]], _Start, _End, pSurface, _pInfo))
			continue;
		if (!_pInfo)
			return true;
		bHit = true;
	}
	return bHit;
}

bool CXR_Model_BSP::__Phys_IntersectOBB_SB(const CPhysOBB& _Start, const CPhysOBB& _End, const CBox3Dfp32& _Box,
	int _MediumFlags, CCollisionInfo* _pInfo)
{
	if (!m_spSBLink)
		return false;
	CBSP_PhysState& S = PhysState();
	CRenderContext* pRC = S.m_pDebugRC;
	uint16* piIDs = S.m_liBoxIDs.GetBasePtr();
	const int nIDs = m_spSBLink->EnumBox(_Box, piIDs, S.m_liBoxIDs.Len(), nullptr, 0);
	bool bHit = false;
	uint32 lCells[SPLINEBRUSH_MAXCELLS];
	for (int i = 0; i < nIDs; i++)
	{
		const CSplineBrush& Brush = *m_lspSplineBrushes[piIDs[i]];
		// The overlap is worked out before the drawing so that rejected brushes are shown too, in
		// a different colour.
		const bool bOverlap = Brush.m_BoundBox.IsOverlapping(_Box);
		if (pRC)
			Phys_DebugRenderBox(Brush.m_BoundBox, bOverlap ? 0xff300030 : 0xff003000);
		if (!bOverlap)
			continue;
		for (int f = 0; f < Brush.m_lFaces.Len(); f++)
		{
			const CSplineBrush_Face& Face = Brush.m_lFaces[f];
			CXW_Surface* pSurface = Phys_Surface(Face.m_iSurface);
			// Unlike the sphere form, this one applies the mask to brush faces, through the medium
			// of the surface's base frame. A face without a surface is skipped.
			if (!pSurface || !(pSurface->GetBaseFrame()->m_Medium.m_MediumFlags & _MediumFlags))
				continue;
			if (!Face.m_Bound.IsOverlapping(_Box))
				continue;
			const int nCells = Brush.EnumBoundNodes(f, _Box, lCells);
			for (int k = 0; k < nCells; k++)
			{
				CVec3Dfp32 Q[4];
				BSPPhys_CellCorners(Brush, f, lCells[k], Q);
				if (pRC)
					Phys_DebugRenderCell(Q);
				const int lTri[2][3] = {{2, 1, 0}, {3, 2, 0}};
				for (auto& Tri : lTri)
				{
					if (!BoxTriangle(Q[Tri[0]], Q[Tri[1]], Q[Tri[2]], _Start, _End, pSurface, _pInfo))
						continue;
					if (!_pInfo)
						return true;
					bHit = true;
				}
			}
		}
	}
	return bHit;
}

// ---------------------------------------------------------------------------------
// Debug drawing through the render context given to Phys_Init
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::Phys_DebugRenderBox(const CBox3Dfp32& _Box, uint32 _Color)
{
	// The context is used without a check, so callers must test m_pDebugRC first, as
	// __Phys_IntersectOBB_SB does.
	CRenderContext* pRC = PhysState().m_pDebugRC;
	CVec3Dfp32 lV[8];
	_Box.GetVertices(lV);
	// Bottom and top loops, then the four upright edges.
	static const uint32 s_liBottom[4] = {0, 1, 3, 2};
	static const uint32 s_liTop[4] = {4, 5, 7, 6};
	pRC->Matrix_Push();
	// The corners are in model space; m_Pos places them in the world, and the push and pop keep
	// the caller's matrix intact.
	pRC->Matrix_Set(PhysState().m_Pos);
	pRC->Render_WireLoop(lV, s_liBottom, 4, CPixel32(_Color));
	pRC->Render_WireLoop(lV, s_liTop, 4, CPixel32(_Color));
	for (int i = 0; i < 4; i++)
		pRC->Render_Wire(lV[i], lV[i + 4], CPixel32(_Color));
	pRC->Matrix_Pop();
}

void CXR_Model_BSP::Phys_DebugRenderCell(const CVec3Dfp32* _pQ)
{
	CRenderContext* pRC = PhysState().m_pDebugRC;
	// The pairs outline the two triangles of the cell, 0-1-2 and 0-2-3, so the shared diagonal is
	// drawn twice.
	static uint16 s_liWires[12] = {0, 1, 1, 2, 2, 0, 0, 2, 2, 3, 3, 0};
	pRC->Matrix_Push();
	pRC->Matrix_Set(PhysState().m_Pos);
	pRC->Attrib_Disable(2);
	pRC->Geometry_VertexArray(_pQ, 4, 1);
	pRC->Geometry_Color(CPixel32(0xff006060));
	pRC->Render_IndexedWires(s_liWires, 12);
	pRC->Geometry_Clear();
	pRC->Matrix_Pop();
}

bool CXR_Model_BSP::__Phys_IntersectSphere_Polygon(const CVec3Dfp32* _pV, const uint16* _piV, int _nV,
	const CPlane3Dfp32& _Plane, const CVec3Dfp32& _c, fp32 _r, CCollisionInfo* _pInfo)
{
	return BSPPhys_IntersectSphere_Polygon(_pV, _piV, _nV, _Plane, _c, _r, _pInfo);
}

bool CXR_Model_BSP::__Phys_IntersectSphere_Triangle(const CVec3Dfp32& _a, const CVec3Dfp32& _b, const CVec3Dfp32& _c,
	const CVec3Dfp32& _Centre, fp32 _r, CCollisionInfo* _pInfo)
{
	return BSPPhys_IntersectSphere_Triangle(_a, _b, _c, _Centre, _r, _pInfo);
}

// ---------------------------------------------------------------------------------
// Debug drawing through the render context given to Phys_Init
// ---------------------------------------------------------------------------------
void CXR_Model_BSP::Phys_DebugRenderFace(int _iFace, const CMat4Dfp32& _Mat, uint32 _Color)
{
	CRenderContext* pRC = PhysState().m_pDebugRC;
	// This helper checks for the context itself, and it takes its matrix from the caller instead
	// of using m_Pos.
	if (!pRC)
		return;
	const uint16* piV;
	int nV;
	Phys_GetPolygon(_iFace, piV, nV);
	uint32 liV[256];
	// Face indices are 16 bits wide but the wire loop is given 32-bit ones, so they are widened
	// into a local copy.
	for (int i = 0; i < nV; i++)
		liV[i] = piV[i];
	pRC->Matrix_Push();
	pRC->Matrix_Set(_Mat);
	pRC->Attrib_Disable(2);
	pRC->Render_WireLoop(m_pVertices, liV, nV, CPixel32(_Color));
	pRC->Matrix_Pop();
}
