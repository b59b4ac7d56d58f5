// Thin-array blocks, object links and ID heaps.
#include "MDA_ThinArray.h"

#include "MDA_MemoryManager.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

// ---------------------------------------------------------------------------------
// CThinArrayData
// ---------------------------------------------------------------------------------
void* CThinArrayData::AllocMem(mint _Size)
{
	if (_Size <= 0)
		return nullptr;
	return MRTC_GetMemoryManager()->Alloc(umint(_Size));
}

void CThinArrayData::FreeMem(void* _p)
{
	if (_p)
		MRTC_GetMemoryManager()->Free(_p);
}

void CThinArrayData::ThrowOutOfMemory(const char* _pFunction)
{
	ThrowError_static(_pFunction, "Out of memory.");
}

void CThinArrayData::ThrowIndex(const char* _pFunction, int _Index, int _Len)
{
	ThrowError_static(_pFunction, TFStr<128>("Index out of range. %d/%d", _Index, _Len).Str());
}

void CThinArrayData::ThrowLength(const char* _pFunction, int _Len)
{
	ThrowError_static(_pFunction, TFStr<128>("Invalid length %d", _Len).Str());
}

// ---------------------------------------------------------------------------------
// CObjectLink
// ---------------------------------------------------------------------------------
void CObjectLink::AddChild(TPtr<CObjectLink> _spChild)
{
	if (!m_bValid)
		ThrowError("AddChild", "Object is destroyed.");
	if (!_spChild)
		ThrowError("AddChild", "Can't add NULL object.");
	// A link among its own children would make OneOwner and Invalidate recurse forever.
	if (_spChild.Get() == this)
		ThrowError("AddChild", "Can't add an object as its own child.");

	// Drop the children that no one but this list holds any more.
	for (int i = m_lspChildren.Len() - 1; i >= 0; i--)
		if (m_lspChildren[i]->OneOwner())
			m_lspChildren.Del(i);

	m_lspChildren.Add(_spChild);
	_spChild->m_Depth = m_Depth + 1;
	_spChild = nullptr;
}

bool CObjectLink::OneOwner() const
{
	if (MRTC_ReferenceCount() > 1)
		return false;
	try
	{
		for (int i = 0; i < m_lspChildren.Len(); i++)
			if (!m_lspChildren[i]->OneOwner())
				return false;
	}
	catch (CCException&)
	{
		throw;
	}
	catch (...)
	{
		ThrowError("OneOwner", TFStr<128>("Hardware exception in 'OneOwner'-recursion.  (this = %.8lX)",
			uint64(umint(this))).Str());
	}
	return true;
}

void CObjectLink::Invalidate()
{
	if (!m_bValid)
		return;
	try
	{
		// The count is read again after each child: a child's OnInvalidate may change it.
		for (int i = 0; i < m_lspChildren.Len(); i++)
		{
			TPtr<CObjectLink> spChild = m_lspChildren[i];
			spChild->Invalidate();
		}
	}
	catch (CCException&)
	{
		throw;
	}
	catch (...)
	{
		ThrowError("Invalidate", TFStr<128>("Hardware exception in 'Invalidate'-recursion.  (this = %.8lX)",
			uint64(umint(this))).Str());
	}
	m_lspChildren.Clear();
	m_bValid = false;
	OnInvalidate();
}

void CObjectLink::Invalidate(CObjectLink* _pLink)
{
	if (!_pLink)
		ThrowError_static("Invalidate", "this == NULL");
	_pLink->Invalidate();
}

// ---------------------------------------------------------------------------------
// CIDHeap
// ---------------------------------------------------------------------------------
CIDHeap::CIDHeap()
	: m_pBits(nullptr), m_iLastWord(0), m_bGrowable(0), m_iSearchStart(0), m_RequestedCapacity(0), m_Capacity(0),
	  m_nAllocated(0)
{
}

CIDHeap::CIDHeap(int _Capacity, bool _bGrowable) : CIDHeap()
{
	Create(_Capacity, _bGrowable);
}

void CIDHeap::RefreshCache()
{
	m_pBits = m_lBits.GetBasePtr();
	m_iLastWord = m_lBits.Len() - 1;
}

void CIDHeap::Create(int _Capacity, bool _bGrowable)
{
	if (_Capacity % 32)
		ThrowError("-", "Capacity must be 32X.");
	if (_Capacity < 0)
		ThrowError("-", "Capacity must not be negative.");
	m_nAllocated = 0;
	m_bGrowable = _bGrowable ? 1 : 0;
	m_RequestedCapacity = _Capacity;
	m_Capacity = (_bGrowable && _Capacity > 256) ? 256 : _Capacity;

	m_lBits.SetLen(m_Capacity / 32 + 1);
	RefreshCache();
	for (int i = 0; i <= m_iLastWord; i++)
		m_pBits[i] = 0;
	m_iSearchStart = 0;
}

int CIDHeap::AllocID()
{
	// Made without capacity and never created: nothing to hand out.
	if (!m_pBits)
		return -1;

	// Whole words of allocated IDs are skipped; the zero sentinel ends the scan.
	int iWord = m_iSearchStart;
	while (m_pBits[iWord] == 0xffffffff)
		iWord++;
	if (iWord >= m_iLastWord)
	{
		iWord = 0;
		while (m_pBits[iWord] == 0xffffffff)
			iWord++;
	}
	if (iWord >= m_iLastWord)
	{
		if (!m_bGrowable)
			return -1;
		const int OldCapacity = m_Capacity;
		int64 NewCapacity = int64(OldCapacity) * 2;
		if (NewCapacity > m_RequestedCapacity)
			NewCapacity = m_RequestedCapacity;
		if (NewCapacity <= OldCapacity)
			ThrowError("AllocID", "Not allowed to expand ID heap!");

		m_lBits.SetLen(int(NewCapacity / 32) + 1);
		RefreshCache();
		for (int i = OldCapacity / 32; i <= m_iLastWord; i++)
			m_pBits[i] = 0;
		m_Capacity = int(NewCapacity);
		iWord = OldCapacity / 32;
	}

	m_iSearchStart = iWord;
	const uint32 Free = ~m_pBits[iWord];
	if (!Free)
	{
		MRTC_AssertBreakReport("CIDHeap::AllocID: the word found has no clear bit");
		return -1;
	}
	const int iBit = __builtin_ctz(Free);
	m_pBits[iWord] |= uint32(1) << iBit;
	m_nAllocated++;
	return iWord * 32 + iBit;
}

void CIDHeap::FreeID(int _ID)
{
	if (_ID < 0 || _ID >= m_Capacity)
		ThrowError("FreeID", "ID out of range.");
	const int iWord = _ID >> 5;
	const uint32 Mask = uint32(1) << (_ID & 31);
	if (!(m_pBits[iWord] & Mask))
		ThrowError("FreeID",
			TFStr<128>("ID %d is not allocated! (Capacity %d, Allocated %d)", _ID, m_Capacity, m_nAllocated).Str());
	m_pBits[iWord] &= ~Mask;
	m_nAllocated--;
	if (iWord < m_iSearchStart)
		m_iSearchStart = iWord;
}

uint32 CIDHeap::IsAllocated(int _ID) const
{
	if (_ID < 0 || _ID >= m_Capacity)
		ThrowError("IsAllocated", "ID out of range.");
	return m_pBits[_ID >> 5] & (uint32(1) << (_ID & 31));
}

void CIDHeap::ReadRefuse(const char* _pMessage) const
{
	ThrowError("Read", _pMessage);
}

void CIDHeap::ReadCommit(TList_Vector<uint32>& _lWords, const uint32* _pFields)
{
	const int nWords = _lWords.Len();
	const uint32* pWords = _lWords.GetBasePtr();
	const uint32 Growable = _pFields[0];
	const uint32 SearchStart = _pFields[1];
	const uint32 Requested = _pFields[2];
	const uint32 Capacity = _pFields[3];
	const uint32 Allocated = _pFields[4];

	if (Growable > 1)
		ReadRefuse("Corrupt ID heap: the growable flag is not 0 or 1.");
	if (Capacity != uint32(nWords - 1) * 32)
		ReadRefuse("Corrupt ID heap: the capacity does not match the word count.");
	if (Requested > uint32(INT32_MAX) || (Requested % 32) != 0 ||
		(Growable ? Requested < Capacity : Requested != Capacity))
		ReadRefuse("Corrupt ID heap: the requested capacity does not fit the capacity.");
	if (pWords[nWords - 1] != 0)
		ReadRefuse("Corrupt ID heap: the sentinel word is not 0.");
	if (SearchStart >= uint32(nWords))
		ReadRefuse("Corrupt ID heap: the search start is outside the word list.");
	uint64 nSet = 0;
	for (int i = 0; i < nWords - 1; i++)
		nSet += uint64(__builtin_popcount(pWords[i]));
	if (uint64(Allocated) != nSet)
		ReadRefuse("Corrupt ID heap: the allocated count does not match the allocation bits.");

	// Take over the words: the temporary's record becomes the heap's own once the
	// temporary is gone.
	m_lBits = _lWords;
	_lWords.Destroy();
	RefreshCache();
	m_bGrowable = int32(Growable);
	m_iSearchStart = int32(SearchStart);
	m_RequestedCapacity = int32(Requested);
	m_Capacity = int32(Capacity);
	m_nAllocated = int32(Allocated);
}
