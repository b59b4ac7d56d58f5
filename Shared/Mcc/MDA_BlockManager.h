// Offset-range block manager.
//
// CBlockManager hands out and takes back sub-ranges of a range of offsets that lives
// where the manager cannot touch it (device memory, a sound buffer, a file region).
// Free ranges are kept in exact-size classes in an AVL tree for best fit; a release
// merges free neighbours at once. Compaction asks the owner to move data through the
// virtual MoveData; the owner then identifies its data by offset, not by block
// record (after a compaction a record may stand for free space).
//
// Records come from pools, never from the managed range. Not thread-safe: the owner
// serialises.
#ifndef MDA_BLOCKMANAGER_H
#define MDA_BLOCKMANAGER_H

#include "MDA_AVLTree.h"
#include "MDA_Pool.h"

class CBlockManager
{
public:
	// One sub-range. Free exactly while m_pNextFree is not null.
	struct CBlock
	{
		CBlock* m_pNextFree;    // next in its size class's list (the sentinel ends it); null while allocated
		CBlock** m_ppPrevFree;  // the slot that points to this block in that list
		CBlock* m_pPrev;        // neighbours by offset
		CBlock* m_pNext;
		umint m_Offset;
	};

	class CBlockSize : public CDA_AVLTreeable, public CDA_Poolable
	{
	public:
		CBlock* m_pFirst;  // head of the free list; &m_Tail when empty
		CBlock m_Tail;     // sentinel, m_pNextFree null
		umint m_Size;      // the tree key

		explicit CBlockSize(umint _Size);
		~CBlockSize();
		bool IsEmpty() const { return m_pFirst == &m_Tail; }
	};

	class CSizeTree : public CDA_AVLTree
	{
	public:
		int Compare(CDA_AVLTreeable* _pObject, void* _pKey) override;
		void* GetKey(CDA_AVLTreeable* _pObject) override;
	};

protected:
	TCDA_Pool<CBlock> m_BlockPool;
	CDA_Pool m_SizePool;
	CSizeTree m_SizeTree;
	umint m_Start;
	umint m_End;
	CBlock* m_pFirstBlock;
	umint m_Granularity;
	uint32 m_Flags;

	CBlockSize* GetSize(umint _Size); // found or created; null when no record
	void PushFree(CBlock* _pBlock, umint _Size);
	void UnlinkFree(CBlock* _pBlock);
	void Clear();

public:
	enum
	{
		FLAGS_COMPACTONRELEASE = 1,
	};

	CBlockManager();
	virtual ~CBlockManager();

	// Moves _Size bytes of the owner's data from offset _Source down to _Dest (the
	// ranges may overlap). The default treats offsets as addresses of ordinary
	// memory. Returns the bytes moved.
	virtual umint MoveData(umint _Dest, umint _Source, umint _Size);

	// Manages [_Start, _Start + _Size) in multiples of _Granularity (a power of two;
	// CCException otherwise, or for an empty or overflowing range). Any previous
	// range is dropped.
	void Init(umint _Start, umint _Size, umint _Granularity, bool _bCompactOnRelease = false);
	// Best fit of _Size bytes (rounded up to the granularity): the block, or null
	// when nothing fits (or _Size is 0). The block's offset is GetOffset.
	CBlock* Alloc(umint _Size);
	// Gives a block back and sets the caller's slot to null. A null slot, a null
	// block or a block that is already free is reported and ignored.
	void Free(CBlock*& _pBlock);
	// Slides every allocated range down over the free space; the free space ends as
	// one block at the range end.
	void Compact();

	umint GetOffset(const CBlock* _pBlock) const { return _pBlock->m_Offset; }
	umint GetSize(const CBlock* _pBlock) const;
	bool IsFree(const CBlock* _pBlock) const { return _pBlock->m_pNextFree != nullptr; }
	const CBlock* GetFirstBlock() const { return m_pFirstBlock; }
	// The largest free range, 0 when none.
	umint GetLargestFree();
};

#endif
