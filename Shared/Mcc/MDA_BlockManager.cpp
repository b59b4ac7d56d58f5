// Offset-range block manager: best fit over exact-size classes, merge on release,
// compaction through the owner's move operation.
#include "MDA_BlockManager.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cstring>

// Carves one range of offsets into blocks that cover it without gaps, chained by offset, so a
// block's size is the distance to the next block or to m_End. Free blocks also sit in a list for
// their exact size; PushFree creates the list's tree record on demand and UnlinkFree destroys it
// with its last block. Alloc splits a free block, Free merges it with free neighbours, and Compact
// moves data down. UnlinkFree works out the size from the offsets, so it must run before the
// block's neighbours or offsets change.
CBlockManager::CBlockSize::CBlockSize(umint _Size) : m_pFirst(&m_Tail), m_Size(_Size)
{
	memset(&m_Tail, 0, sizeof(m_Tail));
}

CBlockManager::CBlockSize::~CBlockSize()
{
	if (!IsEmpty())
		MRTC_AssertBreakReport("MUust");
	AVLTree_RemoveFromAllTrees();
}

int CBlockManager::CSizeTree::Compare(CDA_AVLTreeable* _pObject, void* _pKey)
{
	umint Obj = static_cast<CBlockSize*>(_pObject)->m_Size;
	umint Key = *(umint*)_pKey;
	// Compared, not subtracted, because a difference of unsigned sizes would wrap.
	return (Obj < Key) ? 1 : (Obj > Key) ? -1 : 0;
}

void* CBlockManager::CSizeTree::GetKey(CDA_AVLTreeable* _pObject)
{
	return &static_cast<CBlockSize*>(_pObject)->m_Size;
}

CBlockManager::CBlockManager() : m_Start(0), m_End(0), m_pFirstBlock(nullptr), m_Granularity(1), m_Flags(0)
{
	m_SizePool.Init(sizeof(CBlockSize), 0x10000);
}

CBlockManager::~CBlockManager()
{
	Clear();
}

void CBlockManager::Clear()
{
	CBlock* pBlock = m_pFirstBlock;
	while (pBlock)
	{
		CBlock* pNext = pBlock->m_pNext;
		if (pBlock->m_pNextFree)
			UnlinkFree(pBlock);
		m_BlockPool.Delete(pBlock);
		pBlock = pNext;
	}
	m_pFirstBlock = nullptr;
}

umint CBlockManager::MoveData(umint _Dest, umint _Source, umint _Size)
{
	memmove((void*)_Dest, (const void*)_Source, _Size);
	return _Size;
}

umint CBlockManager::GetSize(const CBlock* _pBlock) const
{
	return (_pBlock->m_pNext ? _pBlock->m_pNext->m_Offset : m_End) - _pBlock->m_Offset;
}

CBlockManager::CBlockSize* CBlockManager::GetSize(umint _Size)
{
	CBlockSize* pSize = static_cast<CBlockSize*>(m_SizeTree.FindExact(&_Size));
	if (pSize)
		return pSize;
	void* pMem = CDA_Poolable::PoolNew(sizeof(CBlockSize), &m_SizePool);
	if (!pMem)
		return nullptr;
	pSize = ::new (pMem) CBlockSize(_Size);
	try
	{
		pSize->AVLTree_Insert(&m_SizeTree);
	}
	catch (CCException&)
	{
		// A record that is not in the tree could not be found again, so it goes back to the pool
		// and the caller gets the same null as without memory.
		pSize->~CBlockSize();
		CDA_Poolable::PoolDelete(pSize, &m_SizePool);
		return nullptr;
	}
	return pSize;
}

void CBlockManager::PushFree(CBlock* _pBlock, umint _Size)
{
	CBlockSize* pSize = GetSize(_Size);
	if (!pSize)
		ThrowError_static("CBlockManager::PushFree", "No memory for a size-class record");
	_pBlock->m_pNextFree = pSize->m_pFirst;
	// The back link is the address of the slot that points here, so UnlinkFree needs no special
	// case for the first block of a list.
	_pBlock->m_ppPrevFree = &pSize->m_pFirst;
	pSize->m_pFirst->m_ppPrevFree = &_pBlock->m_pNextFree;
	pSize->m_pFirst = _pBlock;
}

void CBlockManager::UnlinkFree(CBlock* _pBlock)
{
	umint Size = GetSize(_pBlock);
	*_pBlock->m_ppPrevFree = _pBlock->m_pNextFree;
	_pBlock->m_pNextFree->m_ppPrevFree = _pBlock->m_ppPrevFree;
	_pBlock->m_pNextFree = nullptr;
	_pBlock->m_ppPrevFree = nullptr;
	CBlockSize* pSize = static_cast<CBlockSize*>(m_SizeTree.FindExact(&Size));
	if (pSize && pSize->IsEmpty())
	{
		pSize->~CBlockSize();
		CDA_Poolable::PoolDelete(pSize, &m_SizePool);
	}
}

void CBlockManager::Init(umint _Start, umint _Size, umint _Granularity, bool _bCompactOnRelease)
{
	if (!_Granularity || (_Granularity & (_Granularity - 1)))
		ThrowError_static("CBlockManager::Init", "The granularity must be a power of two");
	if (!_Size || _Start + _Size < _Start)
		ThrowError_static("CBlockManager::Init", "The range must be non-empty and must not wrap around");
	// The old blocks must go while m_End still holds the old end, because the last block's size is
	// computed from it.
	Clear();
	m_Flags = _bCompactOnRelease ? FLAGS_COMPACTONRELEASE : 0;
	m_Granularity = _Granularity;
	m_Start = _Start;
	m_End = _Start + _Size;
	CBlock* pBlock = m_BlockPool.New();
	if (!pBlock)
		ThrowError_static("CBlockManager::Init", "No memory for a block record");
	memset(pBlock, 0, sizeof(*pBlock));
	pBlock->m_Offset = _Start;
	m_pFirstBlock = pBlock;
	PushFree(pBlock, _Size);
}

CBlockManager::CBlock* CBlockManager::Alloc(umint _Size)
{
	if (!_Size)
		return nullptr;
	CBlockSize* pSize = static_cast<CBlockSize*>(m_SizeTree.FindSmallestLarger(&_Size));
	if (!pSize)
		return nullptr;
	// Copied now, since UnlinkFree below destroys the record when this was its only block.
	umint ClassSize = pSize->m_Size;
	// With a granularity of 16, a request of 20 becomes 32. A request of 37 becomes 48, and a free
	// block of 40 bytes is then handed out whole.
	umint Rounded = (_Size + m_Granularity - 1) & ~(m_Granularity - 1);
	if (Rounded < _Size || Rounded > ClassSize)
		Rounded = ClassSize; // the class holds the whole rest of the range
	CBlock* pRest = nullptr;
	if (ClassSize > Rounded)
	{
		// Fetched before anything is unlinked, so a failure leaves the manager as it was.
		pRest = m_BlockPool.New();
		if (!pRest)
			return nullptr;
	}
	CBlock* pBlock = pSize->m_pFirst;
	UnlinkFree(pBlock);
	if (pRest)
	{
		memset(pRest, 0, sizeof(*pRest));
		pRest->m_Offset = pBlock->m_Offset + Rounded;
		pRest->m_pPrev = pBlock;
		pRest->m_pNext = pBlock->m_pNext;
		if (pBlock->m_pNext)
			pBlock->m_pNext->m_pPrev = pRest;
		pBlock->m_pNext = pRest;
		PushFree(pRest, ClassSize - Rounded);
	}
	return pBlock;
}

void CBlockManager::Free(CBlock*& _pBlock)
{
	CBlock* pBlock = _pBlock;
	if (!pBlock || pBlock->m_pNextFree)
	{
		MRTC_AssertBreakReport("CBlockManager::Free: the block is null or already free");
		return;
	}
	umint Size = GetSize(pBlock);
	// The record with the lowest offset survives a merge: free 0-31, released 32-47 and free 48-63
	// end as one block of 64 bytes at 0.
	CBlock* pSurvivor = pBlock;
	CBlock* pPrev = pBlock->m_pPrev;
	CBlock* pNext = pBlock->m_pNext;
	if (pPrev && pPrev->m_pNextFree)
	{
		Size += GetSize(pPrev);
		UnlinkFree(pPrev);
		pSurvivor = pPrev;
	}
	if (pNext && pNext->m_pNextFree)
	{
		Size += GetSize(pNext);
		UnlinkFree(pNext);
		pBlock->m_pNext = pNext->m_pNext;
		if (pNext->m_pNext)
			pNext->m_pNext->m_pPrev = pBlock;
		m_BlockPool.Delete(pNext);
	}
	if (pSurvivor != pBlock)
	{
		pSurvivor->m_pNext = pBlock->m_pNext;
		if (pBlock->m_pNext)
			pBlock->m_pNext->m_pPrev = pSurvivor;
		m_BlockPool.Delete(pBlock);
	}
	PushFree(pSurvivor, Size);
	_pBlock = nullptr;
	if (m_Flags & FLAGS_COMPACTONRELEASE)
		Compact();
}

void CBlockManager::Compact()
{
	CBlock* pF = m_pFirstBlock;
	while (pF)
	{
		CBlock* pA = pF->m_pNext;
		if (!pF->m_pNextFree || !pA)
		{
			pF = pA;
			continue;
		}
		if (pA->m_pNextFree)
		{
			MRTC_AssertBreakReport("Internal error: Two sequential free blocks.");
			pF = pA;
			continue;
		}
		umint FreeSize = GetSize(pF);
		umint DataSize = GetSize(pA);
		MoveData(pF->m_Offset, pA->m_Offset, DataSize);
		UnlinkFree(pF);
		CBlock* pN = pA->m_pNext;
		umint NewFree = FreeSize;
		if (pN && pN->m_pNextFree)
		{
			NewFree += GetSize(pN);
			UnlinkFree(pN);
			pA->m_pNext = pN->m_pNext;
			if (pN->m_pNext)
				pN->m_pNext->m_pPrev = pA;
			m_BlockPool.Delete(pN);
		}
		// The records swap roles: pF keeps its offset and now stands for the data, while pA
		// becomes the free block behind it. With 32 bytes free at 0 and 16 bytes of data at 32,
		// the data lands at 0 and pA is free from 16 to 47.
		pA->m_Offset = pF->m_Offset + DataSize;
		PushFree(pA, NewFree);
		pF = pA;
	}
}

umint CBlockManager::GetLargestFree()
{
	CBlockSize* pSize = static_cast<CBlockSize*>(m_SizeTree.FindLargest());
	return pSize ? pSize->m_Size : 0;
}
