// The shared blocks of carved lists: making, retiring and freeing them.
#include "MDA_VectorBlocks.h"

#include "MDA_MemoryManager.h"

#include <mutex>

namespace
{
constexpr int32 BLOCK_BIAS = 1 << 30; // more than a block's pieces

// Freed shared blocks kept for the next ones, up to a bound: a reader that carves
// tens of megabytes and then frees them would otherwise have the C library hand the
// memory back to the system at each release and fault it in again at the next read.
class CFreeBlocks
{
public:
	enum
	{
		MAXKEPT = 1024, // 32 MiB
	};

	void* Take()
	{
		std::lock_guard<std::mutex> Lock(m_Lock);
		CFree* pFree = m_pFirst;
		if (pFree)
		{
			m_pFirst = pFree->m_pNext;
			m_nKept--;
		}
		return pFree;
	}
	// False when the bound is reached (the caller frees the block).
	bool Keep(void* _pBlock)
	{
		std::lock_guard<std::mutex> Lock(m_Lock);
		if (m_nKept >= MAXKEPT)
			return false;
		CFree* pFree = static_cast<CFree*>(_pBlock);
		pFree->m_pNext = m_pFirst;
		m_pFirst = pFree;
		m_nKept++;
		return true;
	}

private:
	struct CFree
	{
		CFree* m_pNext;
	};
	std::mutex m_Lock;
	CFree* m_pFirst = nullptr;
	int m_nKept = 0;
};

// Made once and never destroyed: lists may be released while the program's statics
// are destroyed.
CFreeBlocks& FreeBlocks()
{
	alignas(CFreeBlocks) static unsigned char s_Mem[sizeof(CFreeBlocks)];
	static CFreeBlocks* s_pFree = ::new (s_Mem) CFreeBlocks;
	return *s_pFree;
}

void FreeListBlock(CListBlock* _pBlock)
{
	const bool bShared = _pBlock->m_bShared;
	_pBlock->~CListBlock();
	if (!bShared || !FreeBlocks().Keep(_pBlock))
		MRTC_GetMemoryManager()->Free(_pBlock);
}

CListBlock* NewListBlock(size_t _Bytes, int32 _nRefs)
{
	const bool bShared = (_Bytes == CListBlockArena::BLOCKBYTES);
	void* pMem = bShared ? FreeBlocks().Take() : nullptr;
	if (!pMem)
		pMem = MRTC_GetMemoryManager()->Alloc(CListBlockArena::HEADER + _Bytes);
	if (!pMem)
		return nullptr;
	CListBlock* pBlock = ::new (pMem) CListBlock;
	pBlock->m_nRefs.store(_nRefs, std::memory_order_relaxed);
	pBlock->m_bShared = bShared;
	return pBlock;
}
} // namespace

static_assert(sizeof(CListBlock) <= CListBlockArena::HEADER, "the block header fits its slot");

void ReleaseListBlock(CListBlock* _pBlock)
{
	if (_pBlock->m_nRefs.fetch_sub(1, std::memory_order_acq_rel) == 1)
		FreeListBlock(_pBlock);
}

void CListBlockArena::Retire()
{
	if (!m_pBlock)
		return;
	const int32 Unbias = BLOCK_BIAS - m_nCarved;
	if (m_pBlock->m_nRefs.fetch_sub(Unbias, std::memory_order_acq_rel) == Unbias)
		FreeListBlock(m_pBlock);
	m_pBlock = nullptr;
	m_pNext = m_pEnd = nullptr;
	m_nCarved = 0;
}

uint8* CListBlockArena::CarveNew(size_t _Size, CListBlock*& _pBlock)
{
	if (_Size > OWNPIECE)
	{
		// A block of its own, counting this piece alone.
		CListBlock* pBlock = NewListBlock(_Size, 1);
		if (!pBlock)
			return nullptr;
		_pBlock = pBlock;
		return reinterpret_cast<uint8*>(pBlock) + HEADER;
	}
	Retire();
	m_pBlock = NewListBlock(BLOCKBYTES, BLOCK_BIAS);
	if (!m_pBlock)
		return nullptr;
	m_pNext = reinterpret_cast<uint8*>(m_pBlock) + HEADER;
	m_pEnd = m_pNext + BLOCKBYTES;
	uint8* pPiece = m_pNext;
	m_pNext += _Size;
	m_nCarved++;
	_pBlock = m_pBlock;
	return pPiece;
}
