// Weak references.
#include "MDA_Reference.h"

// ---------------------------------------------------------------------------------
// CDA_Referable
// ---------------------------------------------------------------------------------

CDA_Referable::~CDA_Referable()
{
	RemoveFromAllRefs();
}

void CDA_Referable::RemoveFromAllRefs()
{
	// A reference whose object is null never reads its neighbour words again, so the
	// chain can simply be forgotten after each reference was cleared.
	CDA_Reference* pRef = m_pFirstRef;
	m_pFirstRef = nullptr;
	while (pRef)
	{
		CDA_Reference* pNext = pRef->m_pNext;
		pRef->m_pObject = nullptr;
		pRef = pNext;
	}
}

void CDA_Referable::MoveToLoc(CDA_Referable* _pOther)
{
	if (_pOther == this)
	{
		// The bytes were moved here: the chain head came along, the references still
		// point at the old address.
		for (CDA_Reference* pRef = m_pFirstRef; pRef; pRef = pRef->m_pNext)
			pRef->m_pObject = this;
		return;
	}

	CDA_Reference* pChain = m_pFirstRef;
	m_pFirstRef = nullptr;
	if (!_pOther)
	{
		for (CDA_Reference* pRef = pChain; pRef; pRef = pRef->m_pNext)
			pRef->m_pObject = nullptr;
		return;
	}

	// The other object's own references would be lost from its chain: clear them.
	_pOther->RemoveFromAllRefs();
	_pOther->m_pFirstRef = pChain;
	for (CDA_Reference* pRef = pChain; pRef; pRef = pRef->m_pNext)
		pRef->m_pObject = _pOther;
}

int32 CDA_Referable::GetNumRefs() const
{
	int32 n = 0;
	for (const CDA_Reference* pRef = m_pFirstRef; pRef; pRef = pRef->m_pNext)
		n++;
	return n;
}

// ---------------------------------------------------------------------------------
// CDA_Reference
// ---------------------------------------------------------------------------------

CDA_Reference::~CDA_Reference()
{
	if (m_pObject)
		Refer(nullptr);
}

void CDA_Reference::Refer(CDA_Referable* _pObject)
{
	if (m_pObject)
	{
		// Leave the current chain, joining the neighbours.
		if (m_pPrev)
			m_pPrev->m_pNext = m_pNext;
		else if (m_pObject->m_pFirstRef == this)
			m_pObject->m_pFirstRef = m_pNext;
		if (m_pNext)
			m_pNext->m_pPrev = m_pPrev;
	}

	m_pObject = _pObject;
	m_pPrev = nullptr;
	m_pNext = nullptr;
	if (_pObject)
	{
		m_pNext = _pObject->m_pFirstRef;
		if (m_pNext)
			m_pNext->m_pPrev = this;
		_pObject->m_pFirstRef = this;
	}
}

// ---------------------------------------------------------------------------------
// CDA_AutoDeleteReference
// ---------------------------------------------------------------------------------

CDA_AutoDeleteReference::~CDA_AutoDeleteReference()
{
	// The object's destructor clears this reference (and every other one).
	if (m_pObject)
		delete m_pObject;
}
