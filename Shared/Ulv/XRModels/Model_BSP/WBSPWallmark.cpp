// The wall-mark store: vertex ring, mark queue and leaf links (see WBSPWallmark.h).
#include "WBSPWallmark.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"
#include "WBSPModel.h"
#include "XRSurfaceContext.h"

#include <algorithm>
#include <new>

void CBSP_WallmarkContext::Create(CXR_Model_BSP* _pModel, int _nV)
{
	MRTC_ProfileScope Scope("CBSP_WallmarkContext::Create");
	if (_nV < WALLMARKCONTEXT_MINVERTICES || _nV > WALLMARKCONTEXT_MAXVERTICES)
		ThrowError("Create", CStr("Invalid vertex capacity %d (8 to 65536).", _nV).Str());

	m_spqWM = nullptr;
	m_spLink = nullptr;
	m_pSC = nullptr;
	m_MaxV = 0;
	m_iVTail = m_iVHead = 0;

	TPtr<TQueue<CBSP_Wallmark>> spQueue;
	TPtr<CBSP_LinkContext> spLink;
	try
	{
		m_lV.SetLen(_nV);
		m_lN.SetLen(_nV);
		m_lTV.SetLen(_nV);
		m_lTV2.SetLen(_nV);
		m_lCol.SetLen(_nV);
		spQueue = new TQueue<CBSP_Wallmark>(_nV / 4);
		spLink = new CBSP_LinkContext;
	}
	catch (const std::bad_alloc&)
	{
		ThrowMemError("Create");
	}
	catch (const CCExceptionMemory&)
	{
		ThrowMemError("Create");
	}
	spLink->Create(_pModel, _nV / 4, _nV / 3);

	TPtr<CXR_SurfaceContext> spSC = MRTC_GetRegisteredObject<CXR_SurfaceContext>("SYSTEM.SURFACECONTEXT");
	if (!spSC)
		ThrowError("Wallmark_Render", "No surface-context available.");

	m_pSC = spSC.Get();
	m_MaxV = _nV;
	m_spqWM = spQueue;
	m_spLink = spLink;
}

int CBSP_WallmarkContext::GetFreeVertices() const
{
	if (m_iVHead == m_iVTail)
		return m_MaxV - 1;
	return std::max(0, ((2 * m_MaxV + m_iVTail - m_iVHead) % m_MaxV) - 1);
}

void CBSP_WallmarkContext::FreeOldest()
{
	if (!m_spqWM || m_spqWM->IsEmpty())
		return;
	const int ID = m_spqWM->GetGetIndex();
	m_spqWM->Get();
	m_spLink->Remove(ID);
	if (const CBSP_Wallmark* pNext = m_spqWM->GetOldest())
		m_iVTail = pNext->m_iV;
	else
		m_iVTail = m_iVHead = 0;
}

void CBSP_WallmarkContext::FreeAll()
{
	m_iVTail = m_iVHead = 0;
	if (!m_spqWM)
		return;
	while (!m_spqWM->IsEmpty())
	{
		const int ID = m_spqWM->GetGetIndex();
		m_spqWM->Get();
		m_spLink->Remove(ID);
	}
}

int CBSP_WallmarkContext::AddVertices(int _nV)
{
	auto Fail = [&](int _iV, int _H) {
		ThrowError("AddVertices",
			CStr("Internal error _nV %d, iV %d, nV %d, H %d, T %d", _nV, _iV, m_MaxV, _H, m_iVTail).Str());
	};
	// A run needs one free vertex beside it; a run that big never fits, however many
	// marks are dropped.
	if (_nV < 0 || _nV + 1 > m_MaxV)
		Fail(m_iVHead, 0);

	if (m_iVHead + _nV > m_MaxV)
	{
		// The run does not fit before the end: drop the marks that lie ahead of the
		// head, then start again at vertex 0 (dropping the mark that begins there).
		while (m_iVHead < m_iVTail && !m_spqWM->IsEmpty())
			FreeOldest();
		if (m_iVTail == 0 && !m_spqWM->IsEmpty())
			FreeOldest();
		m_iVHead = 0;
		if (m_spqWM->IsEmpty())
			m_iVTail = 0;
	}
	while (GetFreeVertices() < _nV + 1 && !m_spqWM->IsEmpty())
		FreeOldest();

	const int iV = m_iVHead;
	int Head = m_iVHead + _nV;
	if (Head == m_MaxV)
		Head = 0;
	else if (Head > m_MaxV || GetFreeVertices() < _nV + 1)
		Fail(iV, 0);
	m_iVHead = Head;
	return iV;
}
