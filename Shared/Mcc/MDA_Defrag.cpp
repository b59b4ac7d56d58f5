// Movable objects and the compaction of own heaps.
#include "MDA_Defrag.h"

#include "MDA_Hash.h"
#include "MDA_LinkedList.h"
#include "MDA_Reference.h"
#include "MRTC_Misc.h"

#include <cstring>

// The allocation in progress on this thread: operator new leaves its manager and
// storage here and each constructor whose object lies in that storage takes the
// manager, because stores into the storage before the constructor runs are not part
// of the object. An array's elements all lie in it; an object made elsewhere (a
// local, a member, a placement on plain memory) gets no manager and ends the wait.
struct SDA_PendingAlloc
{
	CDA_MemoryManager* m_pManager;
	const uint8* m_pBegin;
	const uint8* m_pEnd;
};
static thread_local SDA_PendingAlloc g_PendingAlloc = {nullptr, nullptr, nullptr};

static void* MDA_SetPending(CDA_MemoryManager* _pManager, void* _pMem, size_t _Size)
{
	if (_pMem)
		g_PendingAlloc = {_pManager, (const uint8*)_pMem, (const uint8*)_pMem + _Size};
	return _pMem;
}

CDA_Defraggable::CDA_Defraggable() : m_pMemoryManager(nullptr)
{
	const uint8* pThis = (const uint8*)this;
	if (g_PendingAlloc.m_pManager && pThis >= g_PendingAlloc.m_pBegin && pThis < g_PendingAlloc.m_pEnd)
		m_pMemoryManager = g_PendingAlloc.m_pManager;
	else
		g_PendingAlloc = {nullptr, nullptr, nullptr};
}

// An array block starts with a header that holds its manager, because the array
// delete gets only the block's address and the compiler's element count sits where
// an object's manager field would be. Defrag tells such a block by its first word,
// which is the manager's address where an object has its virtual table.
enum
{
	MDA_ARRAY_HEADER = 16, // keeps the elements 16-byte aligned
};

static void* MDA_ArrayNew(CDA_MemoryManager* _pManager, size_t _Size)
{
	if (!_pManager)
		return nullptr;
	uint8* pBlock = (uint8*)_pManager->Alloc(umint(_Size + MDA_ARRAY_HEADER));
	if (!pBlock)
		return nullptr;
	memcpy(pBlock, &_pManager, sizeof(_pManager));
	return MDA_SetPending(_pManager, pBlock + MDA_ARRAY_HEADER, _Size);
}

static void MDA_ArrayFree(void* _pArray)
{
	if (!_pArray)
		return;
	uint8* pBlock = (uint8*)_pArray - MDA_ARRAY_HEADER;
	CDA_MemoryManager* pManager;
	memcpy(&pManager, pBlock, sizeof(pManager));
	if (pManager)
		pManager->Free(pBlock);
}

void CDA_Defraggable::MoveObject(void* _pNewLocation)
{
	MoveDA_Objects(_pNewLocation);
}

void CDA_Defraggable::PreMoveObject(uint32& _State)
{
	(void)_State;
}

void CDA_Defraggable::PostMoveObject(uint32 _State)
{
	(void)_State;
}

EDA_Defraggable_MoveMethods CDA_Defraggable::GetMoveObjectMethodsAllowed()
{
	return EDA_Defraggable_Stay;
}

void* CDA_Defraggable::operator new(size_t _Size, CDA_MemoryManager* _pManager) noexcept
{
	return operator new(_Size, _pManager, 0u);
}

void* CDA_Defraggable::operator new(size_t _Size, CDA_MemoryManager* _pManager, unsigned _Extra) noexcept
{
	if (!_pManager)
		return nullptr;
	return MDA_SetPending(_pManager, _pManager->Alloc(_Size + _Extra), _Size);
}

void* CDA_Defraggable::operator new[](size_t _Size, CDA_MemoryManager* _pManager) noexcept
{
	return MDA_ArrayNew(_pManager, _Size);
}

void* CDA_Defraggable::operator new[](size_t _Size, CDA_MemoryManager* _pManager, unsigned _Extra) noexcept
{
	return MDA_ArrayNew(_pManager, _Size + _Extra);
}

void* CDA_Defraggable::operator new(size_t _Size) noexcept
{
	(void)_Size;
	MRTC_AssertBreakReport("You have to supply the memory manager in the new operator. new (MemoryManager) CClass");
	return nullptr;
}

void CDA_Defraggable::operator delete(void* _pObj) noexcept
{
	if (!_pObj)
		return;
	// The object is already destroyed: its manager field (the word after the virtual
	// table pointer) is read as plain bytes.
	CDA_MemoryManager* pManager;
	memcpy(&pManager, (const uint8*)_pObj + sizeof(void*), sizeof(pManager));
	if (pManager)
		pManager->Free(_pObj);
}

void CDA_Defraggable::operator delete[](void* _pObj) noexcept
{
	MDA_ArrayFree(_pObj);
}

void CDA_Defraggable::operator delete(void* _pObj, CDA_MemoryManager* _pManager) noexcept
{
	MRTC_AssertBreakReport("Should not be called");
	if (_pObj && _pManager)
		_pManager->Free(_pObj);
}

void CDA_Defraggable::operator delete(void* _pObj, CDA_MemoryManager* _pManager, unsigned _Extra) noexcept
{
	(void)_Extra;
	operator delete(_pObj, _pManager);
}

void CDA_Defraggable::operator delete[](void* _pObj, CDA_MemoryManager* _pManager) noexcept
{
	MRTC_AssertBreakReport("Should not be called");
	if (_pManager)
		MDA_ArrayFree(_pObj);
}

void CDA_Defraggable::operator delete[](void* _pObj, CDA_MemoryManager* _pManager, unsigned _Extra) noexcept
{
	(void)_Extra;
	operator delete[](_pObj, _pManager);
}

void CDA_Defraggable::Shrink(int _Size)
{
	if (_Size > 0 && m_pMemoryManager)
		m_pMemoryManager->Realloc(this, umint(_Size));
}

void CDA_Defraggable::Realloc(int _Size)
{
	(void)_Size;
}

void CDA_Defraggable::MoveDA_Objects(void* _pNewLocation)
{
	CDA_Defraggable* pNew = (CDA_Defraggable*)_pNewLocation;
	if (CDA_Linkable* pLink = dynamic_cast<CDA_Linkable*>(this))
		pLink->MoveToLoc(dynamic_cast<CDA_Linkable*>(pNew));
	if (CDA_Referable* pRef = dynamic_cast<CDA_Referable*>(this))
		pRef->MoveToLoc(dynamic_cast<CDA_Referable*>(pNew));
	if (CDA_Hashable* pHash = dynamic_cast<CDA_Hashable*>(this))
	{
		CDA_Hashable* pNewHash = dynamic_cast<CDA_Hashable*>(pNew);
		pHash->MoveToLoc(pNewHash);
		// The hashes find their objects through the member records: each record of
		// the moved object is aimed at its new address, or a lookup would answer the
		// place the bytes left.
		if (pNewHash)
			for (CDA_HashableMember* pM = pNewHash->m_pFirstMember; pM; pM = pM->m_pNextOfObj)
				pM->m_pObj = pNewHash;
	}
}

// ---------------------------------------------------------------------------------
// Compaction
// ---------------------------------------------------------------------------------
EDA_MemoryManager_DefragErrors CDA_MemoryManager::Defrag()
{
	MRTC_ScopedLock Lock(m_Lock);
	if (m_bValidate)
		ValidateHeap();
	if (m_bVirtualMemory)
	{
		MRTC_AssertBreakReport("You cannot defrag a virtual memory managed heap (implement if you really need it)");
		return EDA_MemoryManager_DefragErrors_VirtualMemory;
	}
	// The calling thread's cached blocks go back first, so they can be slid over too.
	if (m_bThreadCaches)
		CacheFlushOwn(true);
	for (CDA_Link* pL = m_lChunks.m_Head.m_pNext; pL != &m_lChunks.m_Tail; pL = pL->m_pNext)
	{
		CDA_MemoryManager_HeapChunk* pChunk = (CDA_MemoryManager_HeapChunk*)pL->m_pElement;
		SDA_Defraggable* pBlock = pChunk->m_pFirstBlock;
		while (pBlock)
		{
			SDA_Defraggable* pNext = pBlock->m_pNext;
			if (pBlock->GetKind() != MM_KIND_FREE || !pNext)
			{
				pBlock = pNext;
				continue;
			}
			if (pNext->GetKind() == MM_KIND_FREE)
			{
				MRTC_AssertBreakReport("Internal error: Two sequential free blocks.");
				pBlock = pNext;
				continue;
			}
			// Only an aligned block whose address word was overwritten has no object.
			CDA_Defraggable* pObj = (CDA_Defraggable*)MemFromBlock(pNext);
			if (!pObj)
			{
				MRTC_AssertBreakReport("Internal error: Not a CDA_Degraggable object.");
				pBlock = pNext;
				continue;
			}
			// An array of movable objects starts with its manager's address instead of
			// a virtual table: it has no one object to ask and stays where it is.
			CDA_MemoryManager* pFirstWord;
			memcpy(&pFirstWord, (const void*)pObj, sizeof(pFirstWord));
			if (pFirstWord == this)
			{
				pBlock = pNext;
				continue;
			}
			// An aligned block keeps its place: a slide by a distance that is not a
			// multiple of its alignment would break the address it promised. A block
			// in a thread cache holds no object and stays where its cache has it.
			if (pNext->GetKind() == MM_KIND_ALIGNED || IsCachedBlock(pNext))
			{
				pBlock = pNext;
				continue;
			}
			int Method = int(pObj->GetMoveObjectMethodsAllowed());
			if (Method == EDA_Defraggable_NotMovable)
				MRTC_AssertBreakReport("We currently cant defrag heaps when one or more blocks is unmoveable.");
			if (Method < EDA_Defraggable_Move || Method > EDA_Defraggable_PrePostMove)
			{
				pBlock = pNext;
				continue;
			}
			uint32 State = 0;
			if (Method == EDA_Defraggable_PreMove || Method == EDA_Defraggable_PrePostMove)
				pObj->PreMoveObject(State);

			umint FreeSize = GetBlockSize(pBlock);
			umint MoveSize = GetBlockSize(pNext);
			SizeClass_Unlink(pBlock);
			SDA_Defraggable* pAfter = pNext->m_pNext;
			if (pAfter && pAfter->GetKind() == MM_KIND_FREE)
			{
				FreeSize += GetBlockSize(pAfter);
				SizeClass_Unlink(pAfter);
				pAfter = pAfter->m_pNext;
			}
			SDA_Defraggable* pPrev = pBlock->GetPrev();
			memmove(pBlock, pNext, MoveSize);
			SDA_Defraggable* pMoved = pBlock;
			SDA_Defraggable* pFree = (SDA_Defraggable*)((uint8*)pMoved + MoveSize);
			pMoved->SetPrev(pPrev);
			pMoved->m_pNext = pFree;
			pFree->m_pNext = pAfter;
			pFree->m_PrevAndKind = umint(pMoved) | MM_KIND_FREE;
			if (pAfter)
				pAfter->SetPrev(pFree);
			if (m_bDebugMemory)
				memset((uint8*)pFree + MM_HEADER, 0xdd, FreeSize - MM_HEADER);
			PushFree(pFree, FreeSize);

			CDA_Defraggable* pNewObj = (CDA_Defraggable*)MemFromBlock(pMoved);
			pNewObj->MoveObject(pNewObj);
			if (Method == EDA_Defraggable_PostMove || Method == EDA_Defraggable_PrePostMove)
				pNewObj->PostMoveObject(State);
			if (m_bValidate)
				ValidateHeap();
			pBlock = pFree;
		}
	}
	return EDA_MemoryManager_DefragErrors_Done;
}
