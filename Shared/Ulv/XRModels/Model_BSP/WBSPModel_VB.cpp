// The BSP model as a vertex-buffer container: the render back end asks for a buffer by
// its local index (Get) and gives it back (Release); a buffer is built on its first
// request and freed on release unless it was handed out resident.
#include "WBSPModel.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "Raster/MRC_VertexBuffer.h"

int CXR_Model_BSP::GetNumLocal()
{
	return m_lspVBInfo.Len();
}

CStr CXR_Model_BSP::GetName(int _iLocal)
{
	return CXR_VBContainer::GetName(_iLocal);
}

int CXR_Model_BSP::GetID(int _iLocal)
{
	return m_lspVBInfo[_iLocal]->m_VBID;
}

bool CXR_Model_BSP::Get(int _iLocal, CRC_VertexBuffer* _pVB, int _Flags, CBox3Dfp32* _pBound)
{
	MSCOPE(CXR_Model_BSP::Get, XR_BSPMODEL);
	if (_pBound)
	{
		CXR_Model_BSP* pMaster = GetMaster();
		*_pBound = pMaster ? pMaster->m_BoundBox : m_BoundBox;
	}
	CBSP_VertexBuffer* pBuffer = GetVertexBuffer(_iLocal);
	if (_Flags & 2)
		m_lspVBInfo[_iLocal]->m_Flags |= BSP_VBINFO_RESIDENT;

	_pVB->Clear();
	CBSP_VertexBuffer& B = *pBuffer;
	for (int v = 0; v < B.m_lCol.Len(); v++)
		B.m_lCol[v] = CPixel32(0xFFFFFFFF);
	_pVB->m_nV = uint16(B.m_lV.Len());
	_pVB->m_pV = B.m_lV.GetBasePtr();
	_pVB->m_pN = B.m_lN.GetBasePtr();
	_pVB->m_pCol = B.m_lCol.GetBasePtr();
	CVec2Dfp32* pTV1 = B.m_lTV1.GetBasePtr();
	CVec2Dfp32* pTV2 = B.m_lTV2.Len() ? B.m_lTV2.GetBasePtr() : pTV1;
	_pVB->m_pTV[0] = pTV1 ? pTV1->k : nullptr;
	_pVB->m_nTVComp[0] = 2;
	_pVB->m_pTV[1] = pTV2 ? pTV2->k : nullptr;
	_pVB->m_nTVComp[1] = 2;
	if (B.m_lTangU.Len())
	{
		_pVB->m_pTV[2] = B.m_lTangU.GetBasePtr()->k;
		_pVB->m_nTVComp[2] = 3;
	}
	if (B.m_lTangV.Len())
	{
		_pVB->m_pTV[3] = B.m_lTangV.GetBasePtr()->k;
		_pVB->m_nTVComp[3] = 3;
	}
	return false;
}

void CXR_Model_BSP::Release(int _iLocal)
{
	if (_iLocal >= m_lspVBInfo.Len() + m_lVBFP.Len())
		ThrowError("Release", CStr("Invalid local ID %d", _iLocal).Str());
	if (!m_lspVBInfo[_iLocal]->IsResident())
		m_lspVB[_iLocal] = nullptr;
}
