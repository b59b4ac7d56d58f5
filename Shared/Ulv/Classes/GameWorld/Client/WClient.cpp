/*
 * Keeps sets of object indices as doubly linked lists threaded through one array, so adding,
 * removing or testing an index takes constant time and listing costs only the member count. Create
 * must run before an index is inserted, removed or listed. Insert builds on Remove, and both reach
 * their entry through the checks in Entry. The pair of timing graphs for an object is also built
 * here.
 */
#include "WClientClass.h"

#include "MRTC_ObjectManager.h"

MRTC_IMPLEMENT(CWorld_Client, CReferenceCount);

CWorld_Client::~CWorld_Client() {}

// ---------------------------------------------------------------------------------
// CWO_IndexPool
// ---------------------------------------------------------------------------------
void CWO_IndexPool::Create(int _n)
{
	// The cap of 0x10000 keeps the highest index at 65535, which EnumAll can store in a uint16.
	if (_n < 0 || _n > 0x10000)
		ThrowError("CWO_IndexPool::Create", (CStr("ID out of range. (%d/%d)", _n, 0x10000)).Str());
	m_lEntries.assign(size_t(_n), CEntry());
	m_iHead = -1;
	m_nMembers = 0;
	m_bCreated = true;
}

CWO_IndexPool::CEntry& CWO_IndexPool::Entry(int _Index, const char* _pFunc)
{
	if (!m_bCreated)
		ThrowError(_pFunc, "Not initialized.");
	if (_Index < 0 || _Index >= int(m_lEntries.size()))
		ThrowError(_pFunc, (CStr("ID out of range. (%d/%d)", _Index, int(m_lEntries.size()))).Str());
	return m_lEntries[size_t(_Index)];
}

void CWO_IndexPool::Insert(int _Index)
{
	// Unlinking first keeps a duplicate from being linked or counted twice: inserting 3, 5, 3
	// lists 3, 5 with two members.
	Remove(_Index);
	CEntry& E = Entry(_Index, "CWO_IndexPool::Insert");
	E.m_State = STATE_MEMBER;
	E.m_iPrev = -1;
	E.m_iNext = m_iHead;
	if (m_iHead >= 0)
		m_lEntries[size_t(m_iHead)].m_iPrev = _Index;
	m_iHead = _Index;
	m_nMembers++;
}

void CWO_IndexPool::Remove(int _Index)
{
	CEntry& E = Entry(_Index, "CWO_IndexPool::Remove");
	if (E.m_State != STATE_MEMBER)
		return;
	if (E.m_iPrev >= 0)
		m_lEntries[size_t(E.m_iPrev)].m_iNext = E.m_iNext;
	else
		m_iHead = E.m_iNext;
	if (E.m_iNext >= 0)
		m_lEntries[size_t(E.m_iNext)].m_iPrev = E.m_iPrev;
	E = CEntry();
	m_nMembers--;
}

bool CWO_IndexPool::IsMember(int _Index) const
{
	// Before Create the array is empty, so this answers false where Insert would throw.
	return _Index >= 0 && _Index < int(m_lEntries.size()) && m_lEntries[size_t(_Index)].m_State == STATE_MEMBER;
}

int CWO_IndexPool::EnumAll(uint16* _piRet, int _MaxRet) const
{
	if (!m_bCreated)
		ThrowError("CWO_IndexPool::EnumAll", "Not initialized.");
	int n = 0;
	for (int i = m_iHead; i >= 0; i = m_lEntries[size_t(i)].m_iNext)
	{
		// Exactly _MaxRet members still fit; one more throws before the write past the buffer.
		if (n >= _MaxRet)
			ThrowError("CWO_IndexPool::EnumAll", (CStr("Out of enumeration-space. (1) (%d/%d)", n, _MaxRet)).Str());
		_piRet[n++] = uint16(i);
	}
	return n;
}

// ---------------------------------------------------------------------------------
// CWC_ObjectPerfGraph
// ---------------------------------------------------------------------------------
void CWC_ObjectPerfGraph::Create()
{
	for (int i = 0; i < 2; i++)
	{
		TPtr<CReferenceCount> spObj(MRTC_GetObjectManager()->CreateObject("CPerfGraph"));
		m_spGraph[i] = TDynamicCast<CPerfGraph>(spObj);
		// If the second graph fails, the first stays assigned.
		if (!m_spGraph[i])
			ThrowError_static("CWC_ObjectPerfGraph::Create", "Could not create perf-graphs.");
		m_spGraph[i]->Create(32, 0.0, 0.001, 16.0f, 16.0f, 2);
	}
	m_LastFrame = 0;
	m_LastTime = 0.0;
	m_Reserved[0] = m_Reserved[1] = 0;
}
