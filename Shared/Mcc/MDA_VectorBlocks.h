// Lists carved from shared blocks. A reader that makes very many small lists (the
// values of every line of a scene text, the per-corner lists of a mesh) gives each
// list's record and elements one piece of a shared block instead of two allocations
// of their own, and freeing them touches no allocator until a whole block is free.
//
// A carved list is an ordinary TList_Vector to its users: it grows, shrinks, shares
// and copies as any other (growth moves the elements into a buffer of their own);
// only its record lives in the block, and the block stays alive while any record (or
// other piece) carved from it does.
#ifndef MDA_VECTORBLOCKS_H
#define MDA_VECTORBLOCKS_H

#include "MDA_Vector.h"

#include <atomic>
#include <new>
#include <type_traits>

// ---------------------------------------------------------------------------------
// A shared block: a count of the pieces carved from it that are alive. While its
// arena carves a block the count carries a bias, so releases during that time never
// bring it to zero; the arena takes the bias off, less what it carved, when it moves
// on to the next block.
// ---------------------------------------------------------------------------------
struct alignas(16) CListBlock
{
	std::atomic<int32> m_nRefs;
	bool m_bShared; // of the arena's block size (else a block of one piece)
};

// Drops one piece's count; the last one frees the block.
void ReleaseListBlock(CListBlock* _pBlock);

class CListBlockArena
{
public:
	enum : size_t
	{
		HEADER = 16,                  // block header; pieces keep the allocation's alignment
		// Room for pieces in a shared block: well under the C library's 64 KiB, above
		// which every free consolidates the heap and may hand memory back to the
		// system (a release of many blocks would then fault it all in again).
		BLOCKBYTES = 32 * 1024 - 256,
		OWNPIECE = BLOCKBYTES / 4,    // larger pieces get a block of their own
	};

	CListBlockArena() = default;
	CListBlockArena(const CListBlockArena&) = delete;
	CListBlockArena& operator=(const CListBlockArena&) = delete;
	~CListBlockArena() { Retire(); }

	static constexpr size_t RoundUp(size_t _n) { return (_n + 15) & ~size_t(15); }

	// _Size bytes (a multiple of 16) for one piece that holds a count on its block,
	// which is returned in _pBlock (release it with ReleaseListBlock); null when no
	// memory can be had.
	uint8* Carve(size_t _Size, CListBlock*& _pBlock)
	{
		if (_Size <= size_t(m_pEnd - m_pNext))
		{
			uint8* pPiece = m_pNext;
			m_pNext += _Size;
			m_nCarved++;
			_pBlock = m_pBlock;
			return pPiece;
		}
		return CarveNew(_Size, _pBlock);
	}

	// Leaves the current block to its pieces (the next piece starts a new block).
	void Retire();

private:
	uint8* CarveNew(size_t _Size, CListBlock*& _pBlock);

	CListBlock* m_pBlock = nullptr;
	uint8* m_pNext = nullptr;
	uint8* m_pEnd = nullptr;
	int32 m_nCarved = 0;
};

// Which carved elements may end without their destructor when their carved buffer
// goes: those that refer to nothing but the bytes carved behind them ([_pExtra,
// _pExtraEnd)), which go with the piece. The default destroys every element.
struct CCarvedDestroyAll
{
	template <class T>
	static bool EndsWithPiece(const T&, const uint8*, const uint8*)
	{
		return false;
	}
};

// ---------------------------------------------------------------------------------
// The record of a carved list, with the elements carved behind it. Its element
// operations are those of the plain record of the type; a buffer other than the
// carved one (after growth) is the plain record's.
// ---------------------------------------------------------------------------------
template <class T, class TEnds = CCarvedDestroyAll>
class TCarvedListData final : public CListVectorData
{
	typedef typename TList_Vector<T>::CListData CPlain;

	// Made once and never destroyed: a list may be released while the program's
	// statics are destroyed.
	static CPlain& Plain()
	{
		alignas(CPlain) static unsigned char s_Mem[sizeof(CPlain)];
		static CPlain* s_pPlain = ::new (s_Mem) CPlain;
		return *s_pPlain;
	}

public:
	CListBlock* m_pBlock;
	void* m_pCarved;         // the elements carved with the record
	const uint8* m_pExtra;   // the bytes carved behind them
	const uint8* m_pExtraEnd;

	TCarvedListData(CListBlock* _pBlock, void* _pCarved, const uint8* _pExtra, const uint8* _pExtraEnd)
		: m_pBlock(_pBlock), m_pCarved(_pCarved), m_pExtra(_pExtra), m_pExtraEnd(_pExtraEnd)
	{
	}

	void Delete() override
	{
		CListBlock* pBlock = m_pBlock;
		this->~TCarvedListData();
		ReleaseListBlock(pBlock);
	}
	void* AllocObjects(int _n) override { return Plain().AllocObjects(_n); }
	void FreeScalar(void* _pBuffer, int _n) override
	{
		if (_pBuffer != m_pCarved)
		{
			Plain().FreeScalar(_pBuffer, _n);
			return;
		}
		if constexpr (!std::is_trivially_destructible_v<T>)
		{
			T* pElements = static_cast<T*>(_pBuffer);
			for (int i = _n - 1; i >= 0; i--)
				if (!TEnds::EndsWithPiece(pElements[i], m_pExtra, m_pExtraEnd))
					pElements[i].T::~T();
		}
	}
	void CopyElement(const void* _pSource, void* _pDest) override { Plain().CopyElement(_pSource, _pDest); }
	const char* ElementTypeName() const override { return Plain().ElementTypeName(); }
	void CopyElementRange(const void* _pSource, void* _pDest, int _n, bool _bLastFirst) override
	{
		Plain().CopyElementRange(_pSource, _pDest, _n, _bLastFirst);
	}
	void MoveElementRange(void* _pSource, void* _pDest, int _n, bool _bLastFirst) override
	{
		Plain().MoveElementRange(_pSource, _pDest, _n, _bLastFirst);
	}
};

// Gives _List a carved record of exactly _n elements (grow step 16, as a new list
// has), replacing the record it had as Destroy does, and returns the elements.
// _Construct(pElements, pExtra) constructs all _n elements in place (it must not
// throw); pExtra is _Extra bytes carved behind them (16-aligned) for what the
// elements refer to, which lives as long as the record. Null when no memory can be
// had (the list is then unchanged). TEnds tells which elements need no destructor
// when the carved buffer goes (see CCarvedDestroyAll).
template <class TEnds = CCarvedDestroyAll, class T, class TConstruct>
T* CarveList(CListBlockArena& _Arena, TList_Vector<T>& _List, int _n, size_t _Extra, TConstruct&& _Construct)
{
	typedef TCarvedListData<T, TEnds> CData;
	const size_t RecordBytes = CListBlockArena::RoundUp(sizeof(CData));
	const size_t ElementBytes = CListBlockArena::RoundUp(size_t(_n) * sizeof(T));
	CListBlock* pBlock;
	uint8* pPiece = _Arena.Carve(RecordBytes + ElementBytes + CListBlockArena::RoundUp(_Extra), pBlock);
	if (!pPiece)
		return nullptr;
	T* pElements = reinterpret_cast<T*>(pPiece + RecordBytes);
	uint8* pExtra = pPiece + RecordBytes + ElementBytes;
	_Construct(pElements, pExtra);
	CData* pData = ::new (pPiece) CData(pBlock, pElements, pExtra, pExtra + _Extra);
	pData->m_Len = pData->m_AllocLen = _n;
	pData->m_pList = pElements;
	_List.AdoptRecord(pData, int(sizeof(T)));
	return pElements;
}

// The same with _n default-constructed elements (a constructor that cannot throw)
// and nothing behind them.
template <class T>
T* CarveList(CListBlockArena& _Arena, TList_Vector<T>& _List, int _n)
{
	return CarveList(_Arena, _List, _n, 0, [_n](T* _pElements, uint8*) {
		if constexpr (!std::is_trivially_default_constructible_v<T>)
			for (int i = 0; i < _n; i++)
				::new (&_pElements[i]) T;
	});
}

#endif
