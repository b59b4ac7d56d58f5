// Potentially-visible sets and scene-graph instances of the BSP model. A PVS row is
// (structure leaves >> 3) + 2 bytes: bit (j mod 8) of byte j / 8 is set when portal
// leaf j can be seen from the row's leaf. Rows are read in place.
#include "WBSPModel.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Str.h"
#include "WBSPSceneGraph.h"

#include <cstring>

void CXR_Model_BSP::SceneGraph_PVSInitCache(int)
{
	MSCOPE(SceneGraph_PVSInitCache, XR_BSPMODEL);
}

int CXR_Model_BSP::SceneGraph_PVSGetLen()
{
	return (int(m_nStructureLeaves) >> 3) + 2;
}

bool CXR_Model_BSP::SceneGraph_PVSGet(int _PVSType, const CVec3Dfp32& _Pos, uint8* _pDst)
{
	const uint8* pPVS = SceneGraph_PVSLock(_PVSType, _Pos);
	if (!pPVS)
		return false;
	memcpy(_pDst, pPVS, size_t(SceneGraph_PVSGetLen()));
	SceneGraph_PVSRelease(pPVS);
	return true;
}

const uint8* CXR_Model_BSP::SceneGraph_PVSLock(int _PVSType, const CVec3Dfp32& _Pos)
{
	if (!m_lPVS.Len())
		return nullptr;
	const int iNode = m_Tree.GetPortalLeaf(_Pos);
	if (iNode <= 0)
		return nullptr;
	return SceneGraph_PVSLock(_PVSType, int(m_lNodes[iNode].m_iPortalLeaf));
}

const uint8* CXR_Model_BSP::SceneGraph_PVSLock(int, int _iPortalLeaf)
{
	const CBSP_PortalLeaf& PL = m_lPortalLeaves[_iPortalLeaf];
	if (!m_lPVS.Len())
		return nullptr;
	// The whole row must lie in the block.
	const int iRow = PL.m_iPVS;
	(void)m_lPVS[iRow + SceneGraph_PVSGetLen() - 1];
	return &m_lPVS[iRow];
}

void CXR_Model_BSP::SceneGraph_PVSRelease(const uint8*)
{
	MSCOPE(SceneGraph_PVSRelease, XR_BSPMODEL);
}

int CXR_Model_BSP::SceneGraph_Reserved(int)
{
	return 0;
}

TPtr<CXR_SceneGraphInstance> CXR_Model_BSP::SceneGraph_CreateInstance()
{
	if (!m_lPortalLeaves.Len())
		ThrowError("SceneGraph_CreateInstance", "Not a structure BSP model.");
	CBSP_SceneGraph* pSG = new CBSP_SceneGraph(this);
	if (!pSG)
		ThrowMemError("SceneGraph_CreateInstance");
	return TPtr<CXR_SceneGraphInstance>(pSG);
}
