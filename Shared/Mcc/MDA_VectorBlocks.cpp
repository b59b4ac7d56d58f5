// The shared blocks of carved lists: making, retiring and freeing them.
#include "MDA_VectorBlocks.h"

#include "MDA_MemoryManager.h"

namespace
{
constexpr int32 BLOCK_BIAS = 1 << 30; // more than a block's pieces

void FreeListBlock(CListBlock* _pBlock)
{
	_pBlock->~CListBlock();
	MRTC_GetMemoryManager()->Free(_pBlock);
}

CListBlock* NewListBlock(size_t _Bytes, int32 _nRefs)
{
	void* pMem = MRTC_GetMemoryManager()->Alloc(CListBlockArena::HEADER + _Bytes);
	if (!pMem)
		return nullptr;
	CListBlock* pBlock = ::new (pMem) CListBlock;
	pBlock->m_nRefs.store(_nRefs, std::memory_order_relaxed);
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
