// The records the world file carries for portal rendering, made from the portal graph
// of the structure tree: one portal-leaf record per structure leaf, one XW portal
// record per portal with each leaf's run of portal indices, and fog portals (portals
// between a fog leaf and a clear leaf, diced into grid cells).
//
// The records hold 16-bit indices (portal-leaf runs, planes, nodes, fog portals); a
// value that does not fit raises a CCException naming the limit instead of wrapping.
#include "XWBSPModel.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cmath>

namespace
{
constexpr int g_Max16 = 0xFFFF;
constexpr int g_MaxDiceCuts = 256; // grid planes per axis of one portal

// _Value checked against the 16-bit field it goes into.
uint16 Check16(const CObj* _pSource, const char* _pFunction, const char* _pWhat, int _Value)
{
	if (_Value < 0 || _Value > g_Max16)
		throw CCException(_pSource, _pFunction, MRTC_LOCATION,
			CStr("Too many %s: %d does not fit the 16-bit limit of %d.", _pWhat, _Value, g_Max16).Str(), 0);
	return uint16(_Value);
}
} // namespace

// ---------------------------------------------------------------------------------
// Portal leaves
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::Portal_BuildLeaves(int _LeafMask, uint32 _MediumMask, int _PortalType)
{
	const char* pFunc = "Portal_BuildLeaves";
	LogToSystemLog("Portal_DeleteVoidPortals...");
	Portal_DeleteVoidPortals(1, _MediumMask);

	LogToSystemLog("Portal_BuildLeaves...");
	m_lPortals.SetGrow(1000);
	m_lPortalLeaves.SetGrow(500);
	if (m_lPortalLeaves.Len() == 0)
		m_lPortalLeaves.Add(CBSP_PortalLeaf());

	const int nNodes = m_lNodes.Len();
	const int nMediums = m_lMediums.Len();
	for (int i = 0; i < nNodes; i++)
	{
		MRTC_SetProgress(fp32(i) / fp32(nNodes));
		CBSP_NodeZdk& Node = m_lNodes[i];
		if ((Node.m_Flags & _LeafMask) != _LeafMask)
			continue;
		if (_PortalType != 0)
			ThrowError(pFunc, "Invalid portal-type.");
		if (Node.m_iMedium < 0 || Node.m_iMedium >= nMediums)
			ThrowError(pFunc, CStr("Invalid medium index %d, Num mediums %d", Node.m_iMedium, nMediums).Str());
		Node.m_iPortalLeaf = Check16(this, pFunc, "portal leaves", m_lPortalLeaves.Len());
		CBSP_PortalLeaf Leaf;
		Leaf.m_LeafWord = 1;
		Leaf.m_ContainsMedium = uint32(m_lMediums[Node.m_iMedium].m_MediumFlags);
		Leaf.m_iMedium = Node.m_iMedium;
		m_lPortalLeaves.Add(Leaf);
	}
	LogToSystemLog("Portal_Done...");
}

// ---------------------------------------------------------------------------------
// XW portals
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::Portal_BuildXWPortals(CPortalHeads& _lHeads, int _PortalType)
{
	const char* pFunc = "Portal_BuildXWPortals";
	LogToSystemLog("Portal_BuildXWPortals...");

	const int nNodes = std::min(m_lNodes.Len(), _lHeads.Len());
	const int nMediums = m_lMediums.Len();
	for (int i = 0; i < nNodes; i++)
	{
		const CBSP_NodeZdk& Node = m_lNodes[i];
		if (!(Node.m_Flags & XW_BSPNODE_PORTALLEAF) || !_lHeads[i])
			continue;
		if (_PortalType == 1)
		{
			if (Node.m_Flags & XW_BSPNODE_NAVIGATION)
				ThrowError(pFunc, "Invalid portal-type.");
			LogToSystemLog(CStr("Node %d, No navigation flag. (%d)", i, int(Node.m_Flags)));
			continue;
		}
		if (_PortalType != 0)
			ThrowError(pFunc, "Invalid portal-type.");

		// Record 0 is the reserved empty one; a portal leaf without its own record was
		// not given one by Portal_BuildLeaves.
		const int iPortalLeaf = Node.m_iPortalLeaf;
		if (iPortalLeaf == 0)
			ThrowError(pFunc, CStr("Node %d is a portal leaf without a portal-leaf record.", i).Str());
		{
			CBSP_PortalLeaf& Leaf = m_lPortalLeaves[iPortalLeaf];
			if (Leaf.m_iMedium < 0 || Leaf.m_iMedium >= nMediums)
				ThrowError(pFunc, CStr("Invalid medium index %d, Num mediums %d", Leaf.m_iMedium, nMediums).Str());
			Leaf.m_iiPortals = Check16(this, pFunc, "portal indices", m_liPortals.Len());
			Leaf.m_nPortals = 0;
		}

		int nLeafPortals = 0;
		for (CPortal* g = _lHeads[i]; g; g = g->GetNext(i))
		{
			if (g->m_iXWPortal == -1)
			{
				CBSP_Portal R;
				const int nV = g->m_lVertices.Len();
				if (nV > 255)
					ThrowError(pFunc, CStr("Too many vertices in a portal: %d does not fit the 8-bit limit of 255.", nV).Str());
				R.m_iiVertices = m_liVertices.Len();
				R.m_nVertices = uint8(nV);
				R.m_Carried8 = uint8(g->m_Flags & 0xFF);
				R.m_iPortalState = Check16(this, pFunc, "user portals", int(std::min<uint32>(g->m_UserPortalID, 0x7FFFFFFF)));
				R.m_iPlane = Check16(this, pFunc, "planes", g->m_iPlane);
				R.m_iNodeFront = Check16(this, pFunc, "nodes", g->m_iNodeFront);
				R.m_iNodeBack = Check16(this, pFunc, "nodes", g->m_iNodeBack);
				for (int v = 0; v < nV; v++)
				{
					const CVec3Dfp64 p = g->m_lVertices[v];
					int iV = FindVertex_r(p, 1);
					if (iV < 0 || iV >= m_lVertices.Len())
						iV = m_lVertices.Add(p);
					m_liVertices.Add(uint32(iV));
				}

				// A portal between a fog leaf and a clear leaf gets the fog side's dicing.
				const int iLeafF = m_lNodes[g->m_iNodeFront].m_iPortalLeaf;
				const int iLeafB = m_lNodes[g->m_iNodeBack].m_iPortalLeaf;
				const bool bFogF = (m_lPortalLeaves[iLeafF].m_ContainsMedium & XW_MEDIUM_FOG) != 0;
				const bool bFogB = (m_lPortalLeaves[iLeafB].m_ContainsMedium & XW_MEDIUM_FOG) != 0;
				if (bFogF != bFogB)
				{
					const int iMedium = m_lPortalLeaves[bFogF ? iLeafF : iLeafB].m_iMedium;
					if (iMedium < 0 || iMedium >= nMediums)
						ThrowError(pFunc, CStr("Invalid medium index %d, Num mediums %d", iMedium, nMediums).Str());
					const int Resolution = m_lMediums[iMedium].m_FogResolution;
					if (Resolution < 1)
						LogToSystemLog(CStr("WARNING: (Portal_BuildXWPortals) Medium %d has the fog resolution %d; its fog portal is not diced.",
							iMedium, Resolution));
					// Checked before anything is added: the fog portal gets the next index
					// from 1 (0 is the reserved record).
					Check16(this, pFunc, "fog portals", std::max(1, m_lFogPortals.Len()));
					R.m_iFogPortal = uint16(Portal_BuildFogPortal(*g, fp64(Resolution)));
				}
				g->m_iXWPortal = Check16(this, pFunc, "portals", m_lPortals.Len());
				m_lPortals.Add(R);
			}
			nLeafPortals++;
			m_lPortalLeaves[iPortalLeaf].m_nPortals = Check16(this, pFunc, "portals in a portal leaf", nLeafPortals);
			m_liPortals.Add(uint16(g->m_iXWPortal));
		}
	}
}

// ---------------------------------------------------------------------------------
// Fog portals
// ---------------------------------------------------------------------------------
int CXR_BSP_Model::Portal_BuildFogPortal(const CPortal& _Portal, fp64 _GridSize)
{
	TList_Vector<spCPortal> lspPieces = Portal_Dice(_Portal, _GridSize);
	if (m_lFogPortals.Len() == 0)
		m_lFogPortals.Add(CBSP_FogPortal());

	CBSP_FogPortal Fog;
	Fog.m_iVertices = m_lVertices.Len();
	Fog.m_iFaces = m_lFogPortalFaces.Len();
	Fog.m_nFaces = lspPieces.Len();
	for (int i = 0; i < lspPieces.Len(); i++)
	{
		const CPortal& Piece = *lspPieces[i];
		CBSP_FogPortalFace Face;
		Face.m_iiVertices = uint32(m_liVertices.Len());
		Face.m_nVertices = uint32(Piece.m_lVertices.Len());
		for (int v = 0; v < Piece.m_lVertices.Len(); v++)
			m_liVertices.Add(uint32(AddVertex(Piece.m_lVertices[v], 0.001, Fog.m_iVertices)));
		m_lFogPortalFaces.Add(Face);
		if (m_spCapture)
		{
			// Each piece as a closed wire polygon, for inspecting the dicing.
			TList_Vector<CVec3Dfp32> lV;
			lV.SetLen(Piece.m_lVertices.Len());
			for (int v = 0; v < lV.Len(); v++)
				lV[v] = CVec3Dfp32(fp32(Piece.m_lVertices[v].x), fp32(Piece.m_lVertices[v].y), fp32(Piece.m_lVertices[v].z));
			m_spCapture->Render_WireLoop(lV.GetBasePtr(), nullptr, lV.Len(), CPixel32(0x7F7F7F7F));
		}
	}
	Fog.m_nVertices = m_lVertices.Len() - Fog.m_iVertices;
	return m_lFogPortals.Add(Fog);
}

TList_Vector<spCPortal> CXR_BSP_Model::Portal_Dice(const CPortal& _Portal, fp64 _GridSize)
{
	const char* pFunc = "Portal_Dice";
	TList_Vector<spCPortal> lspPieces;
	lspPieces.SetGrow(128);
	lspPieces.Add(_Portal.Duplicate(false));

	const int nV = _Portal.m_lVertices.Len();
	const fp64 s = _GridSize;
	if (!(s >= 1.0) || !std::isfinite(s))
	{
		LogToSystemLog(CStr("WARNING: (Portal_Dice) Grid size %f is below 1; the portal is not diced.", s));
		return lspPieces;
	}
	if (nV == 0)
		return lspPieces;

	CVec3Dfp64 Min = _Portal.m_lVertices[0], Max = Min;
	for (int v = 1; v < nV; v++)
		for (int k = 0; k < 3; k++)
		{
			Min.k[k] = std::min(Min.k[k], _Portal.m_lVertices[v].k[k]);
			Max.k[k] = std::max(Max.k[k], _Portal.m_lVertices[v].k[k]);
		}
	// The grid line at or below the minimum: the cell index is rounded in single
	// precision, to the nearest integer with ties to even.
	for (int k = 0; k < 3; k++)
	{
		const fp32 Cell = fp32(Min.k[k] / s - 0.5);
		if (!(std::fabs(Cell) < 1.0e9f))
		{
			LogToSystemLog(CStr("WARNING: (Portal_Dice) The portal lies outside the grid (%f); it is not diced.", Min.k[k]));
			return lspPieces;
		}
		Min.k[k] = s * fp64(std::nearbyint(Cell));
	}

	const CVec3Dfp64 n = (_Portal.m_iPlane > 0 && _Portal.m_iPlane < m_lPlanes.Len()) ? m_lPlanes[_Portal.m_iPlane].n
																					  : _Portal.GetWindingPlane().n;
	const fp64 nLen = n.Length();
	for (int k = 0; k < 3; k++)
	{
		// A portal nearly perpendicular to the axis is not cut along it.
		if (nLen > 0.0 && std::fabs(n.k[k]) / nLen > 0.99)
			continue;
		int nCuts = 0;
		for (fp64 Pos = Min.k[k]; Pos < Max.k[k]; Pos += s)
		{
			if (nCuts++ == g_MaxDiceCuts)
			{
				LogToSystemLog(CStr("WARNING: (Portal_Dice) More than %d cuts along axis %d; the rest of the portal is left in one piece.",
					g_MaxDiceCuts, k));
				break;
			}
			CVec3Dfp64 Axis(0, 0, 0);
			Axis.k[k] = 1.0;
			const CPlane3Dfp64 Plane(Axis, -Pos);
			for (int i = lspPieces.Len() - 1; i >= 0; i--)
			{
				spCPortal spFront, spBack;
				lspPieces[i]->Cut(Plane, spFront, spBack);
				if (spFront)
				{
					lspPieces[i] = spFront;
					if (spBack)
						lspPieces.Add(spBack);
				}
				else if (spBack)
					lspPieces[i] = spBack;
				else
					ThrowError(pFunc, "Cut portal into nothing. (!!?!)");
			}
		}
	}
	return lspPieces;
}
