// CXR_Model_BSP::Create_PostRead: what the world file does not store, derived once at
// the end of loading, in order: the spline tessellation level, the bounds, the axis
// hints of the split nodes, the light-volume links, the physics polygons, the tag
// lists, the links between tree leaves and portal leaves, the portal-leaf bounds and
// the spline-brush link context. Each step may rely on the earlier ones.
#include "WBSPModel.h"

#include "CSplineBrush.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MRegistry.h"
#include "Misc/MSubSystem.h"
#include "XRSurf.h"

#include <cfloat>
#include <cmath>

namespace
{
CBox3Dfp32 EmptyBox()
{
	return CBox3Dfp32(CVec3Dfp32(FLT_MAX, FLT_MAX, FLT_MAX), CVec3Dfp32(-FLT_MAX, -FLT_MAX, -FLT_MAX));
}

void GrowBox(CBox3Dfp32& _Box, const CVec3Dfp32& _p)
{
	for (int k = 0; k < 3; k++)
	{
		if (_p.k[k] < _Box.m_Min.k[k])
			_Box.m_Min.k[k] = _p.k[k];
		if (_p.k[k] > _Box.m_Max.k[k])
			_Box.m_Max.k[k] = _p.k[k];
	}
}

// The shared list of the master when there is one (grown to _Len, new entries zero),
// else a list of this model's own of that length.
template <class T>
void ShareOrCreate(TList_Vector<T>& _l, const TList_Vector<T>* _pMaster, int _Len, bool _bZero)
{
	if (_pMaster)
	{
		_l = *_pMaster;
		if (_l.Len() >= _Len)
			return;
	}
	const int Old = _pMaster ? _l.Len() : 0;
	_l.SetLen(_Len);
	if (_bZero)
		for (int i = Old; i < _Len; i++)
			_l[i] = T(0);
}
} // namespace

CXR_Model_BSP* CXR_Model_BSP::GetMaster() const
{
	return dynamic_cast<CXR_Model_BSP*>(m_spMaster.Get());
}

void CXR_Model_BSP::Create_PostRead()
{
	MSCOPE(Create_PostRead, XR_BSPMODEL);
	PostRead_TessLevel();
	PostRead_ViewInstances();
	PostRead_Bounds();
	PostRead_AxisHints();
	PostRead_LightVolumes();
	CreatePhysVertIndices();
	PostRead_TagLists();
	PostRead_StructureLeaves();
	PostRead_PortalLeafBounds();
	PostRead_PLFaceLists();
	CreateVBs();
	CreateVBFP();
	PostRead_Fog(PostRead_VertexRanges());
	PostRead_SplineBrushLinks();
	PostRead_FaceQueues();
}

// Step 1: the level from the environment, clamped to [0, 1]; 0.5 without a system.
void CXR_Model_BSP::PostRead_TessLevel()
{
	TPtr<CReferenceCount> spSystem = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM");
	ISystemServices* pSystem = dynamic_cast<ISystemServices*>(spSystem.Get());
	CRegistry* pEnv = pSystem ? pSystem->GetEnvironment() : nullptr;
	if (!pEnv)
		return;
	const fp32 x = pEnv->GetValuef("XR_SPLINETESSLEVEL", 0.5f);
	m_SplineTessLevel = (std::fabs(x) - std::fabs(x - 1.0f) + 1.0f) * 0.5f;
}

// Step 3: radius about the origin and box of every vertex and spline brush.
void CXR_Model_BSP::PostRead_Bounds()
{
	fp32 MaxSqr = 0;
	CBox3Dfp32 Box = EmptyBox();
	for (int v = 0; v < m_lVertices.Len(); v++)
	{
		const CVec3Dfp32& p = m_lVertices[v];
		const fp32 Sqr = p.k[0] * p.k[0] + p.k[1] * p.k[1] + p.k[2] * p.k[2];
		if (Sqr > MaxSqr)
			MaxSqr = Sqr;
		GrowBox(Box, p);
	}
	for (int b = 0; b < m_lspSplineBrushes.Len(); b++)
	{
		if (!m_lspSplineBrushes[b])
			continue;
		GrowBox(Box, m_lspSplineBrushes[b]->m_BoundBox.m_Min);
		GrowBox(Box, m_lspSplineBrushes[b]->m_BoundBox.m_Max);
	}
	if (Box.m_Min.k[0] > Box.m_Max.k[0])
		Box = CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0));
	for (int k = 0; k < 3; k++)
	{
		Box.m_Min.k[k] -= 0.0001f;
		Box.m_Max.k[k] += 0.0001f;
	}
	m_BoundRadius = std::sqrt(MaxSqr) + 0.0001f;
	m_BoundBox = Box;
}

// Step 4: an axis-aligned split plane gets its axis code (1-3 positive x, y, z; 5-7
// negative) in bits 4-6 of the node flags.
void CXR_Model_BSP::PostRead_AxisHints()
{
	const fp32 Eps = 1e-8f;
	for (int n = 0; n < m_lNodes.Len(); n++)
	{
		CBSP_Node& Node = m_lNodes[n];
		if (!Node.m_iPlane)
			continue;
		const CVec3Dfp32& N = m_lPlanes[Node.m_iPlane].n;
		int Code = 0;
		for (int k = 0; k < 3; k++)
		{
			if (std::fabs(N.k[k] - 1.0f) < Eps)
				Code = k + 1;
			else if (std::fabs(N.k[k] + 1.0f) < Eps)
				Code = k + 5;
		}
		Node.m_Flags = uint16(Node.m_Flags | (Code << 4));
	}
}

// Step 5: every light volume points at its grid points; a group's volumes are chained.
void CXR_Model_BSP::PostRead_LightVolumes()
{
	const int nInfo = m_lLightVolumeInfo.Len();
	for (int i = 0; i < nInfo; i++)
	{
		CBSP_LightVolumeInfo& Info = m_lLightVolumeInfo[i];
		Info.SetPoints(m_lLightVolume.GetBasePtr(), m_lLightVolume.Len());
		Info.m_pNext = nullptr;
	}
	for (int i = 0; i < nInfo;)
	{
		const int nGroup = m_lLightVolumeInfo[i].m_nGroupVolumes;
		if (nGroup > 1)
		{
			const int iEnd = (i + nGroup < nInfo) ? i + nGroup : nInfo;
			for (int j = i; j + 1 < iEnd; j++)
				m_lLightVolumeInfo[j].m_pNext = &m_lLightVolumeInfo[j + 1];
			i = iEnd;
		}
		else
			i++;
	}
}

// Step 6: every face's polygon without the vertices that only continue a straight
// edge; a face that loses none keeps its own run.
void CXR_Model_BSP::CreatePhysVertIndices()
{
	MSCOPE(CreatePhysVertIndices, XR_BSPMODEL);
	const int nBase = m_liVertices.Len();
	const int nV = m_lVertices.Len();
	TList_Vector<uint16> liExtra;
	for (int f = 0; f < m_lFaces.Len(); f++)
	{
		CBSP_Face& Face = m_lFaces[f];
		const int iiV = Face.m_iiVertices;
		const int n = Face.m_nVertices;
		if (iiV + n > nBase)
			ThrowError("CreatePhysVertIndices", CStr("Face %d vertex run out of range. %d+%d/%d", f, iiV, n, nBase).Str());
		uint16 liKept[256];
		int nKept = 0;
		for (int v = 0; v < n; v++)
		{
			const int iPrev = m_liVertices[iiV + (v + n - 1) % n];
			const int iCur = m_liVertices[iiV + v];
			const int iNext = m_liVertices[iiV + (v + 1) % n];
			if (iPrev >= nV || iCur >= nV || iNext >= nV)
				ThrowError("CreatePhysVertIndices", CStr("Face %d vertex index out of range. (%d vertices)", f, nV).Str());
			CVec3Dfp32 d1 = m_lVertices[iCur] - m_lVertices[iPrev];
			CVec3Dfp32 d2 = m_lVertices[iNext] - m_lVertices[iCur];
			const fp32 l1 = d1.Length(), l2 = d2.Length();
			bool bStraight = false;
			if (l1 > 0 && l2 > 0)
			{
				d1 *= 1.0f / l1;
				d2 *= 1.0f / l2;
				CVec3Dfp32 c;
				d1.CrossProduct(d2, c);
				bStraight = std::fabs(1.0f - d1.Dot(d2)) < 0.001f && c.Length() < 0.001f;
			}
			if (!bStraight)
				liKept[nKept++] = uint16(iCur);
		}
		if (nKept == n)
			Face.SetPhysPoly(uint32(iiV), uint32(n));
		else
		{
			Face.SetPhysPoly(uint32(nBase + liExtra.Len()), uint32(nKept));
			liExtra.Insertx(liExtra.Len(), liKept, nKept);
		}
	}
	if (nBase + liExtra.Len() > (1 << 24))
		ThrowError("CreatePhysVertIndices", "Too many vertex indices.");
	if (liExtra.Len())
		m_liVertices.Add(liExtra);
	m_liVertices.OptimizeMemory();
	InitializeListPtrs();
}

// Step 7: the face tag lists, shared with the master and grown to this model's faces.
void CXR_Model_BSP::PostRead_TagLists()
{
	MSCOPE(TagLists, XR_BSPMODEL);
	CXR_Model_BSP* pMaster = GetMaster();
	const int nF = m_lFaces.Len();
	ShareOrCreate(m_liTagFaces, pMaster ? &pMaster->m_liTagFaces : nullptr, nF, true);
	ShareOrCreate(m_lTagBatch, pMaster ? &pMaster->m_lTagBatch : nullptr, nF < 2048 ? nF : 2048, false);
	ShareOrCreate(m_lFaceTagBits, pMaster ? &pMaster->m_lFaceTagBits : nullptr, (nF + 31) / 8, true);
	ShareOrCreate(m_liFaceTagged, pMaster ? &pMaster->m_liFaceTagged : nullptr, nF, false);
	m_nLightTagged = 0;
}

// Step 8: every structure leaf tells its portal leaf its node.
void CXR_Model_BSP::PostRead_StructureLeaves()
{
	m_nStructureLeaves = 0;
	const int nPL = m_lPortalLeaves.Len();
	for (int n = 0; n < m_lNodes.Len(); n++)
	{
		const CBSP_Node& Node = m_lNodes[n];
		if ((Node.m_Flags & (XW_NODE_LEAF | XW_NODE_STRUCTURE)) != (XW_NODE_LEAF | XW_NODE_STRUCTURE))
			continue;
		const int iPL = Node.m_iPortalLeaf;
		if (iPL >= nPL)
			ThrowError("Create_PostRead", CStr("Node %d: portal leaf out of range. %d/%d", n, iPL, nPL).Str());
		m_lPortalLeaves[iPL].m_iNode = uint16(n);
		if (iPL + 1 > m_nStructureLeaves)
			m_nStructureLeaves = int16(iPL + 1);
	}
}

// The vertices of every face below _iNode grow _Box. Bounded by the node count, so a
// tree that loops cannot recurse forever.
void CXR_Model_BSP::GrowBoxByFaces_r(int _iNode, CBox3Dfp32& _Box, int _DepthLeft)
{
	if (_iNode <= 0 || _iNode >= m_lNodes.Len() || _DepthLeft <= 0)
		return;
	const CBSP_Node& Node = m_lNodes[_iNode];
	if (Node.IsNode())
	{
		GrowBoxByFaces_r(Node.m_iNodeFront, _Box, _DepthLeft - 1);
		GrowBoxByFaces_r(Node.m_iNodeBack, _Box, _DepthLeft - 1);
		return;
	}
	for (int i = 0; i < Node.m_nFaces; i++)
	{
		const CBSP_Face& Face = m_lFaces[m_liFaces[Node.m_iiFaces + i]];
		for (int v = 0; v < Face.m_nVertices; v++)
			GrowBox(_Box, m_lVertices[m_liVertices[Face.m_iiVertices + v]]);
	}
}

// Step 9: the box of the faces under each portal leaf's node; zero without a node.
void CXR_Model_BSP::PostRead_PortalLeafBounds()
{
	for (int i = 0; i < m_lPortalLeaves.Len(); i++)
	{
		CBSP_PortalLeaf& PL = m_lPortalLeaves[i];
		PL.m_FaceBoundBox = EmptyBox();
		if (PL.m_iNode)
			GrowBoxByFaces_r(PL.m_iNode, PL.m_FaceBoundBox, m_lNodes.Len());
		else
			PL.m_FaceBoundBox = CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0));
	}
}

// Step 15: every spline brush filed into the portal leaves its box reaches.
void CXR_Model_BSP::PostRead_SplineBrushLinks()
{
	MSCOPE(m_spSBLink, XR_BSPMODEL);
	m_spSBLink = nullptr;
	const int nSB = m_lspSplineBrushes.Len();
	if (!nSB || !m_lPortalLeaves.Len())
		return;
	TPtr<CBSP_LinkContext> spLink = new CBSP_LinkContext;
	if (!spLink)
		throw CCExceptionMemory(this, "ModelChanged", MRTC_LOCATION);
	const int nLinks = 10 * nSB + 500;
	spLink->Create(this, nSB, nLinks < 65532 ? nLinks : 65532);
	m_spSBLink = spLink;
	for (int k = 0; k < nSB; k++)
	{
		try
		{
			m_spSBLink->Insert(k, m_lspSplineBrushes[k]->m_BoundBox, 0);
		}
		catch (CCException&)
		{
			if (!m_Tree.CheckTree_r(1, 0, 0))
				ThrowError("Read", CStr("BSP-Check failed after SB %d ok.", k).Str());
			LogToSystemLog(CStr("(CXR_Model_BSP::Read) BSP-Check after SB %d ok.", k).Str());
			throw;
		}
	}
}

// ---------------------------------------------------------------------------------
// Face lists
// ---------------------------------------------------------------------------------
namespace
{
bool FaceMatches(CXR_Model_BSP* _pModel, const CBSP_Face& _Face, int _iSurface, int _Mask)
{
	if (_iSurface >= 0 && _Face.m_iSurface != _iSurface)
		return false;
	if (_Mask == -1)
		return true;
	CXW_Surface* pSurf = _pModel->m_lspSurfaces[_Face.m_iSurface];
	return pSurf && (pSurf->m_Flags & _Mask) != 0;
}
} // namespace

int CXR_Model_BSP::GetFaceList_r(int _iNode, uint16* _piList, int _nUsed, int _MaxFaces, int _iSurface, int _Mask)
{
	return GetFaceList_Depth(_iNode, _piList, _nUsed, _MaxFaces, _iSurface, _Mask, m_lNodes.Len());
}

int CXR_Model_BSP::GetFaceList_Depth(int _iNode, uint16* _piList, int _nUsed, int _MaxFaces, int _iSurface,
	int _Mask, int _DepthLeft)
{
	if (_iNode <= 0 || _iNode >= m_lNodes.Len() || _DepthLeft <= 0)
		return 0;
	const CBSP_Node& Node = m_lNodes[_iNode];
	if (Node.IsNode())
	{
		int n = 0;
		if (Node.m_iNodeFront)
			n += GetFaceList_Depth(Node.m_iNodeFront, _piList, _nUsed, _MaxFaces, _iSurface, _Mask, _DepthLeft - 1);
		if (Node.m_iNodeBack)
			n += GetFaceList_Depth(Node.m_iNodeBack, _piList, _nUsed + n, _MaxFaces - n, _iSurface, _Mask,
				_DepthLeft - 1);
		return n;
	}
	if (Node.m_nFaces > _MaxFaces)
		ThrowError("GetFaceList_r", "Insufficient space in target array.");
	int nAdded = 0;
	for (int i = 0; i < Node.m_nFaces; i++)
	{
		const int iFace = m_liFaces[Node.m_iiFaces + i];
		if (!FaceMatches(this, m_lFaces[iFace], _iSurface, _Mask))
			continue;
		bool bFound = false;
		for (int j = 0; j < _nUsed + nAdded && !bFound; j++)
			bFound = _piList[j] == iFace;
		if (!bFound)
			_piList[_nUsed + nAdded++] = uint16(iFace);
	}
	return nAdded;
}

int CXR_Model_BSP::GetPLFaceList(int _iPL, uint16* _piList, int _nUsed, int _MaxFaces, int _iSurface, int _Mask)
{
	const CBSP_PortalLeaf& PL = m_lPortalLeaves[_iPL];
	if (PL.m_nAllFaces > _MaxFaces)
		ThrowError("GetFaceList_r", "Insufficient space in target array.");
	int nAdded = 0;
	for (int i = 0; i < PL.m_nAllFaces; i++)
	{
		const int iFace = m_liPLFaces[PL.m_iiAllFaces + i];
		if (FaceMatches(this, m_lFaces[iFace], _iSurface, _Mask))
			_piList[_nUsed + nAdded++] = uint16(iFace);
	}
	return nAdded;
}
