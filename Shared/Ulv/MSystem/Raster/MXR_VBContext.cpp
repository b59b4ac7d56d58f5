/*
 * Keeps the table that turns a vertex-buffer ID into a container and a local index, and forwards
 * requests for geometry along that path. A container takes a slot in its constructor, gets IDs
 * through AllocID, and then answers VB_Get and VB_Release for them. Slots of containers and render
 * contexts are emptied rather than removed, because their positions serve as handles. Create has
 * to run before the first container registers, since it nulls every container slot.
 */
#include "Raster/MXR_VBContext.h"

#include "Raster/MRenderContext.h"
#include "Misc/MConsole_Write.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"

// ---------------------------------------------------------------------------------
// CXR_VBContainer
// ---------------------------------------------------------------------------------
CXR_VBContainer::CXR_VBContainer() : m_iVBClass(-1), m_pVBContext(nullptr)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.VBCONTEXT");
	CXR_VBContext* pVBC = dynamic_cast<CXR_VBContext*>(spObj.Get());
	// The cast gives null both for a missing object and for one of another type, so one test
	// covers both.
	if (!pVBC)
		ThrowError_static("CXR_VBContainer::-", "No VB-context available.");
	m_pVBContext = pVBC;
	// In a constructor this call reaches the version here, not an override. The context holds the
	// pointer from now on, although the derived part is not built yet.
	VBC_Add();
}

CXR_VBContainer::~CXR_VBContainer()
{
	if (m_iVBClass != -1 && m_pVBContext)
	{
		// An exception that leaves a destructor ends the program, so a failed removal is
		// swallowed.
		try
		{
			VBC_Remove();
		}
		catch (CCException&)
		{
		}
	}
	m_pVBContext = nullptr;
	m_iVBClass = -1;
}

int CXR_VBContainer::VBC_Add()
{
	// A second registration would overwrite the index of the first slot, which could then no
	// longer be emptied.
	if (m_iVBClass != -1)
		ThrowError_static("CXR_VBContainer::VBC_Add", "Already added.");
	m_iVBClass = m_pVBContext->AddVBContainer(this);
	return m_iVBClass;
}

void CXR_VBContainer::VBC_Remove()
{
	if (m_iVBClass == -1)
		ThrowError_static("CXR_VBContainer::VBC_Remove", "Already removed.");
	m_pVBContext->RemoveVBContainer(m_iVBClass);
	m_iVBClass = -1;
}

void CXR_VBContainer::VBC_Notify()
{
}

CStr CXR_VBContainer::GetName(int _iLocal)
{
	return CStr("VBClass %d, Local %d", m_iVBClass, _iLocal);
}

int CXR_VBContainer::FindLocal(const char*)
{
	return -1;
}

void CXR_VBContainer::Release(int)
{
}

// ---------------------------------------------------------------------------------
// CXR_VBContext
// ---------------------------------------------------------------------------------
MRTC_IMPLEMENT_DYNAMIC(CXR_VBContext, CReferenceCount);

CXR_VBContext::CXR_VBContext() : m_IDCapacity(0)
{
}

CXR_VBContext::~CXR_VBContext()
{
	m_lpRC.Clear();
	m_lVBIDInfo.Clear();
	m_lpVBC.Clear();
	m_spIDHeap = nullptr;
}

void CXR_VBContext::Create(int _Capacity)
{
	TPtr<CIDHeap> spHeap = new CIDHeap;
	if (!spHeap)
		ThrowMemError("Create");
	spHeap->Create(_Capacity, false);
	// ID 0 is taken at once: it means "no vertex buffer" everywhere.
	if (spHeap->AllocID() != 0)
		ThrowError("Create", "Internal error.");
	// Assigned only once ID 0 is taken, so a throw above leaves the earlier heap and tables as
	// they were.
	m_spIDHeap = spHeap;

	m_IDCapacity = _Capacity;
	m_lVBIDInfo.Clear();
	m_lVBIDInfo.SetLen(_Capacity);
	m_lpVBC.SetLen(CXR_VBCONTEXT_CONTAINERSLOTS);
	for (int i = 0; i < m_lpVBC.Len(); i++)
		m_lpVBC[i] = nullptr;
}

int CXR_VBContext::GetMaxIDs()
{
	return m_IDCapacity;
}

int CXR_VBContext::AllocID(int _iVBC, int _iLocal)
{
	const int ID = m_spIDHeap ? m_spIDHeap->AllocID() : -1;
	if (ID < 0)
		ThrowError("AllocID", "Out of VBIDs.");
	CXR_VBInfo& Info = m_lVBIDInfo[ID];
	// This writes the whole word, so the flags must follow it: container 5 gives 0x0005, then flag
	// value 2 makes it 0x2005.
	Info.m_ClassWord = uint16(_iVBC & 0x0fff);
	Info.SetFlags(CXR_VBIDFLAGS_ALLOCATED);
	Info.m_iLocal = uint16(_iLocal);
	return ID;
}

void CXR_VBContext::FreeID(int _VBID)
{
	if (_VBID < 1 || _VBID >= m_IDCapacity)
		return;
	// Done before the ID returns to the heap, so its next owner does not inherit an up-to-date
	// mark from the old buffer.
	VB_MakeDirty(_VBID);
	m_lVBIDInfo[_VBID] = CXR_VBInfo();
	m_spIDHeap->FreeID(_VBID);
}

bool CXR_VBContext::IsValidID(int _VBID)
{
	const CXR_VBInfo& Info = m_lVBIDInfo[_VBID];
	CXR_VBContainer* pVBC = GetContainerAt(Info.GetContainer());
	return pVBC && int(Info.m_iLocal) < pVBC->GetNumLocal();
}

int CXR_VBContext::AddVBContainer(CXR_VBContainer* _pVBC)
{
	MRTC_ProfileScope Scope("CXR_VBContext::AddVBContainer", "VBCONTEXT");
	for (int i = 0; i < m_lpVBC.Len(); i++)
		if (!m_lpVBC[i])
		{
			m_lpVBC[i] = _pVBC;
			return i;
		}
	// An ID entry keeps the container index in 12 bits: a container beyond them would
	// later be found as another one.
	if (m_lpVBC.Len() >= CXR_VBCONTEXT_MAXCONTAINERS)
		ThrowError("AddVBContainer",
			CStr("Out of VBContainers: %d are registered, the most a VB ID can name.", m_lpVBC.Len()).Str());
	// Reached only when every slot is taken: with 2048 in use, the next container gets index 2048.
	ConsoleWriteL("(CXR_VBContext::AddVBContainer) Out of VBContainers, resize needed.");
	return m_lpVBC.Add(_pVBC);
}

void CXR_VBContext::RemoveVBContainer(int _iVBC)
{
	// The ID entries are not touched, so an owner must free its IDs first; leftover ones would
	// resolve to the next container in this slot.
	m_lpVBC[_iVBC] = nullptr;
}

void CXR_VBContext::VB_SetFlags(int _VBID, int _Flags)
{
	// Replaces all four bits: setting 1 on a fresh ID turns 2 into 1, so combine with VB_GetFlags
	// to keep the others.
	m_lVBIDInfo[_VBID].SetFlags(_Flags);
}

int CXR_VBContext::VB_GetFlags(int _VBID)
{
	if (_VBID >= m_lVBIDInfo.Len())
	{
		LogToSystemLog(CStr("FNISS!!  %d, %d", _VBID, m_lVBIDInfo.Len()));
		return 0;
	}
	return m_lVBIDInfo[_VBID].GetFlags();
}

void CXR_VBContext::VB_MakeDirty(int _VBID)
{
	// Each render context sized its table with GetMaxIDs: an ID beyond it has no entry.
	if (_VBID < 0 || _VBID >= m_IDCapacity)
		return;
	for (int i = 0; i < m_lpRC.Len(); i++)
	{
		CRenderContext* pRC = m_lpRC[i];
		if (!pRC)
			continue;
		// A render context may have no table; where there is one, only the up-to-date bit changes.
		CRC_VBIDInfo* pInfo = pRC->VB_GetVBIDInfo();
		if (pInfo)
			pInfo[_VBID].m_Fresh &= uint16(~CRC_VBIDINFO_UPTODATE);
	}
}

CStr CXR_VBContext::VB_GetName(int _VBID)
{
	const CXR_VBInfo& Info = m_lVBIDInfo[_VBID];
	CXR_VBContainer* pVBC = GetContainerAt(Info.GetContainer());
	if (!pVBC)
		ThrowError("VB_GetName", CStr("Invalid ID %d", _VBID).Str());
	return pVBC->GetName(Info.m_iLocal);
}

int CXR_VBContext::VB_Find(const char* _pKey)
{
	for (int i = 0; i < m_lpVBC.Len(); i++)
	{
		CXR_VBContainer* pVBC = m_lpVBC[i];
		if (!pVBC)
			continue;
		// Local index 0 is a real match, whereas a final result of 0 is the reserved ID.
		const int iLocal = pVBC->FindLocal(_pKey);
		if (iLocal >= 0)
			return pVBC->GetID(iLocal);
	}
	return 0;
}

CXR_VBContainer* CXR_VBContext::GetContainerChecked(int _VBID, const char* _pFunction) const
{
	if (_VBID < 0)
		MRTC_AssertReport("Index out of range!");
	const CXR_VBInfo& Info = m_lVBIDInfo[_VBID];
	CXR_VBContainer* pVBC = GetContainerAt(Info.GetContainer());
	if (!pVBC)
		ThrowError(_pFunction,
			CStr("Invalid VBID (ID %d, iVBC %d, iL %d)", _VBID, Info.GetContainer(), int(Info.m_iLocal)).Str());
	return pVBC;
}

bool CXR_VBContext::VB_Get(int _VBID, CRC_VertexBuffer* _pVB, int _Flags, CBox3Dfp32* _pBound)
{
	CXR_VBContainer* pVBC = GetContainerChecked(_VBID, "VB_Get");
	return pVBC->Get(m_lVBIDInfo[_VBID].m_iLocal, _pVB, _Flags, _pBound);
}

void CXR_VBContext::VB_Release(int _VBID)
{
	// Uses the same lookup as VB_Get, so the container must still be registered when its geometry
	// is released.
	CXR_VBContainer* pVBC = GetContainerChecked(_VBID, "VB_Release");
	pVBC->Release(m_lVBIDInfo[_VBID].m_iLocal);
}

int CXR_VBContext::VB_GetLocal(int _VBID)
{
	return m_lVBIDInfo[_VBID].m_iLocal;
}

void CXR_VBContext::NotifyContainers()
{
	// The list is read afresh at each step, so VBC_Notify may add or remove containers; one placed
	// in an earlier slot is not called in this pass.
	for (int i = 0; i < m_lpVBC.Len(); i++)
		if (m_lpVBC[i])
			m_lpVBC[i]->VBC_Notify();
}

int CXR_VBContext::AddRenderContext(CRenderContext* _pRC)
{
	for (int i = 0; i < m_lpRC.Len(); i++)
		if (!m_lpRC[i])
		{
			m_lpRC[i] = _pRC;
			return i;
		}
	return m_lpRC.Add(_pRC);
}

void CXR_VBContext::RemoveRenderContext(int _iRC)
{
	m_lpRC[_iRC] = nullptr;
}

CXR_VBContainer* CXR_VBContext::VB_GetContainer(int _VBID) const
{
	return GetContainerAt(m_lVBIDInfo[_VBID].GetContainer());
}
