// Heap compaction with movable objects.
#include "MDA_Defrag.h"
#include "MDA_Hash.h"
#include "MDA_LinkedList.h"
#include "MDA_Reference.h"
#include "MRTC_Misc.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
	// Shared by the tests below. The sink appends and does not reset, so a test clears the string
	// before the step whose output it inspects.
	std::string g_DefragTrace;
	void DefragTraceSink(const char* _pText) { g_DefragTrace += _pText; }

	class CDefragHeap : public CDA_MemoryManager
	{
	public:
		// The subclass adds only lifetime: the heap is built at a fixed size, and Destroy runs
		// when the test's scope ends. Objects still on it at that point are not deleted by the
		// tests.
		explicit CDefragHeap(umint _Size) : CDA_MemoryManager(_Size, false) {}
		~CDefragHeap() { Destroy(); }
	};

	// A movable object that records where it was told it went, and sits in a list.
	class CUnit : public CDA_Defraggable, public CDA_Linkable
	{
	public:
		int m_Id;
		int m_Method;
		// Not owned. MoveObject dereferences it, so null is acceptable only for a unit that will
		// not be moved, as in the shrink test.
		std::vector<void*>* m_plMoves;
		uint32 m_PostState = 0;
		char m_Payload[40];

		CUnit(int _Id, std::vector<void*>* _plMoves, int _Method = EDA_Defraggable_Move)
			: m_Id(_Id), m_Method(_Method), m_plMoves(_plMoves)
		{
			memset(m_Payload, _Id, sizeof(m_Payload));
		}
		EDA_Defraggable_MoveMethods GetMoveObjectMethodsAllowed() override { return EDA_Defraggable_MoveMethods(m_Method); }
		// The address is recorded before the base call, because the base relocates the object.
		// Afterwards this still points at the old place, where the members can no longer be relied
		// on.
		void MoveObject(void* _pNew) override
		{
			m_plMoves->push_back(_pNew);
			CDA_Defraggable::MoveObject(_pNew);
		}
		// The state is derived from the id, so a mix-up between objects would show: unit 4 hands
		// out 0x1004 and must get 0x1004 back in PostMoveObject, which runs on the relocated copy.
		void PreMoveObject(uint32& _State) override { _State = 0x1000 + m_Id; }
		void PostMoveObject(uint32 _State) override { m_PostState = _State; }
	};

	// Takes a snapshot of the heap's block chain, free blocks included. The pointers go stale once
	// the heap merges, splits or moves blocks, so tests call it again after each Defrag.
	std::vector<SDA_Defraggable*> Blocks(CDA_MemoryManager& _Heap)
	{
		std::vector<SDA_Defraggable*> l;
		for (SDA_Defraggable* p = _Heap.GetFirstBlock(0); p; p = p->m_pNext)
			l.push_back(p);
		return l;
	}
}

// Two gaps must collapse into the free tail: A slides into the first gap, then B slides up behind
// A, which turns five blocks into three. B also uses the pre/post hooks, so both kinds of move run
// in one pass.
TEST(Defrag, FreeAFreeBFreeBecomesABFree)
{
	CDefragHeap Heap(4096);
	std::vector<void*> lMoves;
	CDA_LinkedList List;
	CUnit* pGap1 = new (&Heap) CUnit(1, &lMoves);
	CUnit* pA = new (&Heap) CUnit(2, &lMoves);
	CUnit* pGap2 = new (&Heap) CUnit(3, &lMoves);
	CUnit* pB = new (&Heap) CUnit(4, &lMoves, EDA_Defraggable_PrePostMove);
	ASSERT_TRUE(pGap1 && pA && pGap2 && pB);
	EXPECT_EQ(pA->m_pMemoryManager, &Heap);
	pA->List_Insert(List);
	pB->List_Insert(List);
	delete pGap1;
	delete pGap2;
	ASSERT_EQ(Blocks(Heap).size(), 5u); // free, A, free, B, free
	// Measured after the gaps are freed, so it covers only A and B. Compaction must leave it
	// unchanged.
	int Used = Heap.GetUsedMem();

	EXPECT_EQ(Heap.Defrag(), EDA_MemoryManager_DefragErrors_Done);

	std::vector<SDA_Defraggable*> l = Blocks(Heap);
	ASSERT_EQ(l.size(), 3u);
	EXPECT_EQ(l[0]->GetKind(), MM_KIND_PLAIN);
	EXPECT_EQ(l[1]->GetKind(), MM_KIND_PLAIN);
	EXPECT_EQ(l[2]->GetKind(), MM_KIND_FREE);
	// In a plain block the object starts MM_HEADER bytes past the block's start, so the new
	// address can be computed without asking the object.
	CUnit* pNewA = (CUnit*)((uint8*)l[0] + MM_HEADER);
	CUnit* pNewB = (CUnit*)((uint8*)l[1] + MM_HEADER);
	ASSERT_EQ(lMoves.size(), 2u);
	// Objects are moved from the front of the heap to the back: A is recorded before B.
	EXPECT_EQ(lMoves[0], (void*)pNewA);
	EXPECT_EQ(lMoves[1], (void*)pNewB);
	EXPECT_EQ(pNewA->m_Id, 2);
	EXPECT_EQ(pNewB->m_Id, 4);
	// Index 39 is the last byte of the 40-byte payload, filled with the id 4, so the tail of the
	// object was copied too.
	EXPECT_EQ(pNewB->m_Payload[39], 4);
	EXPECT_EQ(pNewB->m_PostState, 0x1004u);
	// The list was re-aimed at the new addresses.
	EXPECT_EQ(List.GetFirst(), static_cast<CDA_Linkable*>(pNewA));
	EXPECT_EQ(List.GetLast(), static_cast<CDA_Linkable*>(pNewB));
	EXPECT_EQ(Heap.GetUsedMem(), Used);
	EXPECT_EQ(Heap.GetNumSizeClasses(), 1);
	// The largest free block equals the whole free amount only when the free space is in one
	// piece.
	EXPECT_EQ(Heap.GetLargestFreeMem(), Heap.GetFreeMem());
	EXPECT_TRUE(Heap.IsHeapOk());
	// Freed through the addresses the objects were told (equal to the blocks' above),
	// not through the block arithmetic.
	delete static_cast<CUnit*>(lMoves[0]);
	delete static_cast<CUnit*>(lMoves[1]);
	EXPECT_EQ(Heap.GetUsedMem(), 0);
}

// The staying unit pins the first gap in front of it. The unit behind it still slides into the
// second gap, so the result is free, stay, moved, free, with exactly one recorded move.
TEST(Defrag, StayingObjectKeepsItsPlaceAndCompactionGoesOnBehindIt)
{
	CDefragHeap Heap(4096);
	std::vector<void*> lMoves;
	CUnit* pGap1 = new (&Heap) CUnit(1, &lMoves);
	CUnit* pStay = new (&Heap) CUnit(2, &lMoves, EDA_Defraggable_Stay);
	CUnit* pGap2 = new (&Heap) CUnit(3, &lMoves);
	CUnit* pMove = new (&Heap) CUnit(4, &lMoves);
	delete pGap1;
	delete pGap2;
	EXPECT_EQ(Heap.Defrag(), EDA_MemoryManager_DefragErrors_Done);
	std::vector<SDA_Defraggable*> l = Blocks(Heap);
	ASSERT_EQ(l.size(), 4u); // free, stay, moved, free
	EXPECT_EQ(l[0]->GetKind(), MM_KIND_FREE);
	EXPECT_EQ((void*)((uint8*)l[1] + MM_HEADER), (void*)pStay);
	ASSERT_EQ(lMoves.size(), 1u);
	EXPECT_EQ(lMoves[0], (void*)((uint8*)l[2] + MM_HEADER));
	EXPECT_EQ(l[3]->GetKind(), MM_KIND_FREE);
	EXPECT_TRUE(Heap.IsHeapOk());
	(void)pMove;
}

// The pass reports the fixed block through the trace and moves nothing, so the gap is still the
// first block. The sink is installed only around Defrag, and the previous one is put back.
TEST(Defrag, UnmovableObjectIsReported)
{
	CDefragHeap Heap(4096);
	std::vector<void*> lMoves;
	CUnit* pGap = new (&Heap) CUnit(1, &lMoves);
	CUnit* pFixed = new (&Heap) CUnit(2, &lMoves, EDA_Defraggable_NotMovable);
	delete pGap;
	g_DefragTrace.clear();
	PFN_MRTC_TraceSink pfnOld = MRTC_SetTraceSink(DefragTraceSink);
	Heap.Defrag();
	MRTC_SetTraceSink(pfnOld);
	EXPECT_NE(g_DefragTrace.find("We currently cant defrag heaps when one or more blocks is unmoveable."), std::string::npos);
	EXPECT_TRUE(lMoves.empty());
	EXPECT_EQ(Blocks(Heap)[0]->GetKind(), MM_KIND_FREE);
	(void)pFixed;
}

TEST(Defrag, HeapWithoutGapsIsUnchangedAndVirtualHeapsAreRefused)
{
	CDefragHeap Heap(4096);
	std::vector<void*> lMoves;
	CUnit* pA = new (&Heap) CUnit(1, &lMoves);
	CUnit* pB = new (&Heap) CUnit(2, &lMoves);
	EXPECT_EQ(Heap.Defrag(), EDA_MemoryManager_DefragErrors_Done);
	EXPECT_TRUE(lMoves.empty());
	// The two units and the free tail.
	EXPECT_EQ(Blocks(Heap).size(), 3u);

	// Opens a gap in front of the other unit. With something to compact, the empty move list below
	// can only come from the refusal.
	delete pA;
	Heap.m_bVirtualMemory = 1;
	PFN_MRTC_TraceSink pfnOld = MRTC_SetTraceSink(DefragTraceSink);
	EXPECT_EQ(Heap.Defrag(), EDA_MemoryManager_DefragErrors_VirtualMemory);
	MRTC_SetTraceSink(pfnOld);
	// Put back so that the heap's destructor sees the flag as it was before the test changed it.
	Heap.m_bVirtualMemory = 0;
	EXPECT_TRUE(lMoves.empty());
	(void)pB;
}

TEST(Defrag, DefragWhenFullMakesRoomForARequest)
{
	CDefragHeap Heap(512);
	Heap.m_bDefragWhenFull = 1;
	std::vector<void*> lMoves;
	std::vector<CUnit*> lUnits;
	// A full heap makes operator new return null. The constructor is then skipped and the loop
	// ends.
	while (CUnit* p = new (&Heap) CUnit(int(lUnits.size()), &lMoves))
		lUnits.push_back(p);
	ASSERT_GE(lUnits.size(), 4u);
	// Frees units 0, 2, 4 and so on. The odd ones stay between them, so the gaps cannot merge with
	// each other.
	for (size_t i = 0; i < lUnits.size(); i += 2)
		delete lUnits[i];
	int Largest = Heap.GetLargestFreeMem();
	void* p = Heap.Alloc(umint(Largest)); // larger than any gap
	EXPECT_NE(p, nullptr);
	// The test does not call Defrag itself, so a recorded move shows that Alloc ran the
	// compaction.
	EXPECT_FALSE(lMoves.empty());
	EXPECT_TRUE(Heap.IsHeapOk());
}

TEST(Defrag, NewWithoutManagerIsRefused)
{
	PFN_MRTC_TraceSink pfnOld = MRTC_SetTraceSink(DefragTraceSink);
	g_DefragTrace.clear();
	// Calls the operator directly, so no constructor runs on the null result.
	void* p = CDA_Defraggable::operator new(sizeof(CUnit));
	MRTC_SetTraceSink(pfnOld);
	EXPECT_EQ(p, nullptr);
	EXPECT_NE(g_DefragTrace.find("You have to supply the memory manager"), std::string::npos);
}

TEST(Defrag, BlockWithoutAnObjectIsReportedAndLeftInPlace)
{
	CDefragHeap Heap(4096);
	void* pGap = Heap.Alloc(64);
	void* pAligned = Heap.AllocAlign(64, 256);
	ASSERT_NE(pAligned, nullptr);
	Heap.Free(pGap);
	std::vector<SDA_Defraggable*> lBefore = Blocks(Heap);
	ASSERT_GE(lBefore.size(), 2u);
	ASSERT_EQ(lBefore[0]->GetKind(), MM_KIND_FREE);
	SDA_Defraggable* pBlock = lBefore[1];
	ASSERT_EQ(pBlock->GetKind(), MM_KIND_ALIGNED);
	// Overwrite the aligned block's address word: no object can be found behind it.
	umint* pWord = (umint*)((uint8*)pBlock + MM_HEADER);
	// Kept so the word can be restored before the block is freed.
	umint Saved = *pWord;
	*pWord = 0;
	g_DefragTrace.clear();
	PFN_MRTC_TraceSink pfnOld = MRTC_SetTraceSink(DefragTraceSink);
	Heap.Defrag();
	MRTC_SetTraceSink(pfnOld);
	EXPECT_NE(g_DefragTrace.find("Internal error: Not a CDA_Degraggable object."), std::string::npos) << g_DefragTrace;
	// The same block addresses in the same order: the pass neither moved the block nor merged it
	// with the gap.
	EXPECT_EQ(Blocks(Heap), lBefore);
	*pWord = Saved;
	Heap.Free(pAligned);
}

TEST(Defrag, CompactsOverTheCallersCachedBlocksOfASharedHeap)
{
	CDefragHeap Heap(4096);
	// A second thread's use turns the heap's thread caches on: the gaps freed below
	// wait in this thread's cache until the compaction takes them back.
	Heap.Free(Heap.Alloc(16));
	// Joined at once, so the other thread has finished with the heap before the units are made.
	std::thread([&Heap] { Heap.Free(Heap.Alloc(16)); }).join();
	std::vector<void*> lMoves;
	CUnit* pGap1 = new (&Heap) CUnit(1, &lMoves);
	CUnit* pA = new (&Heap) CUnit(2, &lMoves);
	CUnit* pGap2 = new (&Heap) CUnit(3, &lMoves);
	CUnit* pB = new (&Heap) CUnit(4, &lMoves);
	ASSERT_TRUE(pGap1 && pA && pGap2 && pB);
	delete pGap1;
	delete pGap2;
	// Blocks waiting in the cache must already count as unused here, since the figure has to be
	// the same once compaction has reclaimed them.
	int Used = Heap.GetUsedMem();
	EXPECT_EQ(Heap.Defrag(), EDA_MemoryManager_DefragErrors_Done);
	EXPECT_EQ(Blocks(Heap).size(), 3u); // A, B, free
	ASSERT_EQ(lMoves.size(), 2u);
	EXPECT_EQ(lMoves[0], (void*)((uint8*)Blocks(Heap)[0] + MM_HEADER));
	EXPECT_EQ(lMoves[1], (void*)((uint8*)Blocks(Heap)[1] + MM_HEADER));
	EXPECT_EQ(Heap.GetUsedMem(), Used);
	EXPECT_EQ(Heap.GetLargestFreeMem(), Heap.GetFreeMem());
	// Freed through the addresses the objects were told, not through the block arithmetic.
	delete static_cast<CUnit*>(lMoves[0]);
	delete static_cast<CUnit*>(lMoves[1]);
	EXPECT_EQ(Heap.GetUsedMem(), 0);
	EXPECT_TRUE(Heap.IsHeapOk());
}

namespace
{
	// A movable object that keeps the base's move handlers, with a weak reference role
	// and a hash role, so the move has every kind of back pointer to repair. Method
	// -1 answers through the base body.
	class CPlain : public CDA_Defraggable, public CDA_Referable, public CDA_Hashable
	{
	public:
		int32 m_Key;
		int m_Method;
		char m_Payload[24];

		explicit CPlain(int32 _Key = 0, int _Method = EDA_Defraggable_Move) : m_Key(_Key), m_Method(_Method)
		{
			memset(m_Payload, 0x5a, sizeof(m_Payload));
		}
		EDA_Defraggable_MoveMethods GetMoveObjectMethodsAllowed() override
		{
			return (m_Method < 0) ? CDA_Defraggable::GetMoveObjectMethodsAllowed() : EDA_Defraggable_MoveMethods(m_Method);
		}
	};

	// The offset runs from the CDA_Hashable part, not from the start of the object, because the
	// hash stores CDA_Hashable pointers. With several bases the two differ, so it is measured on a
	// real object.
	int KeyOffset()
	{
		CPlain Sample;
		return int((uint8*)&Sample.m_Key - (uint8*)static_cast<CDA_Hashable*>(&Sample));
	}

	// Throws after its storage was obtained, which makes the language call the operator delete
	// matching the placement new that was used.
	class CThrowing : public CDA_Defraggable
	{
	public:
		CThrowing() { throw 1; }
		EDA_Defraggable_MoveMethods GetMoveObjectMethodsAllowed() override { return EDA_Defraggable_Move; }
	};
}

TEST(Defrag, MoveMethodsDecideWhetherAnObjectMovesAndItsReferencesAndHashesFollow)
{
	struct CCase
	{
		int m_Method;
		bool m_bMoves;
	};
	// Only the four move values lead to a move. The base's own answer, Stay, and the values 6 and
	// 100 all leave the object where it is.
	const CCase lCases[] = {{-1, false}, {EDA_Defraggable_Stay, false}, {EDA_Defraggable_Move, true},
		{EDA_Defraggable_PreMove, true}, {EDA_Defraggable_PostMove, true}, {EDA_Defraggable_PrePostMove, true}, {6, false},
		{100, false}};
	for (const CCase& c : lCases)
	{
		SCOPED_TRACE(testing::Message() << "method " << c.m_Method);
		CDefragHeap Heap(4096);
		CDA_IDHash Hash(4, KeyOffset(), 4);
		CPlain* pGap = new (&Heap) CPlain;
		CPlain* pObj = new (&Heap) CPlain(77, c.m_Method);
		ASSERT_TRUE(pGap && pObj);
		pObj->Hash_Insert(Hash);
		CDA_Reference Ref(pObj);
		delete pGap;

		EXPECT_EQ(Heap.Defrag(), EDA_MemoryManager_DefragErrors_Done);
		// After a move the object has taken the gap's place and is block 0. Otherwise the gap is
		// still block 0 and the object is block 1.
		CPlain* pNow = (CPlain*)((uint8*)Blocks(Heap)[c.m_bMoves ? 0 : 1] + MM_HEADER);
		EXPECT_EQ(pNow == pObj, !c.m_bMoves);
		EXPECT_EQ(pNow->m_Key, 77);
		EXPECT_EQ(pNow->m_Payload[23], 0x5a);
		EXPECT_EQ(pNow->m_pMemoryManager, &Heap);
		EXPECT_EQ(Ref.Get(), static_cast<CDA_Referable*>(pNow));
		const int32 Key = 77;
		EXPECT_EQ(Hash.Get(&Key), static_cast<CDA_Hashable*>(pNow));
		EXPECT_TRUE(Heap.IsHeapOk());
		delete pNow;
		// Deleting through the new address must also clear the reference and the hash entry, which
		// works only if the move repaired the links in both directions.
		EXPECT_EQ(Ref.Get(), nullptr);
		EXPECT_EQ(Hash.Get(&Key), nullptr);
		EXPECT_EQ(Heap.GetUsedMem(), 0);
	}
}

// Array elements answer Move like single objects do, yet Defrag must leave the arrays in place. A
// null manager yields a null array with no element constructed.
TEST(Defrag, ArraysLiveOnTheirManagerStayInPlaceAndAreFreedByTheArrayDelete)
{
	CDefragHeap Heap(4096);
	EXPECT_EQ(new (static_cast<CDA_MemoryManager*>(nullptr)) CPlain[2], nullptr);
	EXPECT_EQ(new (static_cast<CDA_MemoryManager*>(nullptr), 16u) CPlain[2], nullptr);

	CPlain* pGap = new (&Heap) CPlain;
	CPlain* pArray = new (&Heap) CPlain[3];
	CPlain* pWide = new (&Heap, 64u) CPlain[2];
	CPlain* pAfter = new (&Heap) CPlain(5);
	ASSERT_TRUE(pGap && pArray && pWide && pAfter);
	// Each element knows the manager, although the whole array came from a single allocation.
	for (int i = 0; i < 3; i++)
		EXPECT_EQ(pArray[i].m_pMemoryManager, &Heap) << i;
	EXPECT_EQ(pWide[1].m_pMemoryManager, &Heap);
	// An object made outside the heap has no manager.
	CPlain Local;
	EXPECT_EQ(Local.m_pMemoryManager, nullptr);
	delete pGap;

	// The arrays keep their places; the gap stays in front of them.
	EXPECT_EQ(Heap.Defrag(), EDA_MemoryManager_DefragErrors_Done);
	EXPECT_EQ(Blocks(Heap)[0]->GetKind(), MM_KIND_FREE);
	EXPECT_EQ(pArray[2].m_Key, 0);
	EXPECT_EQ(pWide[0].m_pMemoryManager, &Heap);
	EXPECT_TRUE(Heap.IsHeapOk());

	delete[] pArray;
	delete[] pWide;
	delete pAfter;
	EXPECT_EQ(Heap.GetUsedMem(), 0);
}

TEST(Defrag, AThrowingConstructorGivesItsStorageBack)
{
	CDefragHeap Heap(4096);
	// Runs the single and the array form, since each has its own matching operator delete.
	for (bool bArray : {false, true})
	{
		g_DefragTrace.clear();
		PFN_MRTC_TraceSink pfnOld = MRTC_SetTraceSink(DefragTraceSink);
		bool bThrown = false;
		try
		{
			if (bArray)
				(void)new (&Heap, 8u) CThrowing[2];
			else
				(void)new (&Heap, 8u) CThrowing;
		}
		catch (int)
		{
			bThrown = true;
		}
		MRTC_SetTraceSink(pfnOld);
		EXPECT_TRUE(bThrown);
		EXPECT_NE(g_DefragTrace.find("Should not be called"), std::string::npos) << bArray;
		EXPECT_EQ(Heap.GetUsedMem(), 0) << bArray;
	}
}

TEST(Defrag, ShrinkGivesTheTailBackInPlaceAndReallocDoesNothing)
{
	CDefragHeap Heap(4096);
	// The extra 512 gives the block a tail beyond the object, which Shrink can return later. The
	// move list may be null because nothing here moves the unit.
	CUnit* pUnit = new (&Heap, 512u) CUnit(1, nullptr);
	ASSERT_NE(pUnit, nullptr);
	const int Used = Heap.GetUsedMem();
	pUnit->Realloc(16);
	EXPECT_EQ(Heap.GetUsedMem(), Used);
	pUnit->Shrink(0); // nothing to shrink to
	EXPECT_EQ(Heap.GetUsedMem(), Used);
	pUnit->Shrink(int(sizeof(CUnit)));
	// The bound is looser than 512 to leave room for block rounding and for the header of the
	// freed part.
	EXPECT_LT(Heap.GetUsedMem(), Used - 400);
	EXPECT_EQ(pUnit->m_Id, 1);
	// The block still starts right in front of the object, so only its end was cut.
	EXPECT_EQ(Blocks(Heap)[0], (SDA_Defraggable*)((uint8*)pUnit - MM_HEADER));
	EXPECT_TRUE(Heap.IsHeapOk());
	delete pUnit;
	EXPECT_EQ(Heap.GetUsedMem(), 0);
}

TEST(Defrag, DebugHeapMarksTheFreedSpaceAndValidatesEveryStep)
{
	CDefragHeap Heap(4096);
	std::vector<void*> lMoves;
	CUnit* pGap = new (&Heap) CUnit(1, &lMoves);
	CUnit* pA = new (&Heap) CUnit(2, &lMoves);
	CUnit* pB = new (&Heap) CUnit(3, &lMoves);
	delete pGap;
	// Switched on after the gap was freed, so the fill pattern checked below comes from the
	// compaction and not from that delete.
	Heap.m_bDebugMemory = 1;
	Heap.m_bValidate = 1;
	g_DefragTrace.clear();
	PFN_MRTC_TraceSink pfnOld = MRTC_SetTraceSink(DefragTraceSink);
	EXPECT_EQ(Heap.Defrag(), EDA_MemoryManager_DefragErrors_Done);
	MRTC_SetTraceSink(pfnOld);
	// Validation ran during the pass and had nothing to report.
	EXPECT_EQ(g_DefragTrace, "");
	std::vector<SDA_Defraggable*> l = Blocks(Heap);
	ASSERT_EQ(l.size(), 3u);
	ASSERT_EQ(l[2]->GetKind(), MM_KIND_FREE);
	// The space the objects left behind them reads as freed memory, past the free
	// list's node at the start of the free block.
	const uint8* pFreed = (const uint8*)l[2] + MM_HEADER;
	// Both units slid down by the size of one unit's block, so about one unit's worth of space
	// behind B was vacated. The check stops there, as the tail beyond it was free before the pass.
	for (size_t i = sizeof(SDA_FreeNode); i < sizeof(CUnit); i++)
		EXPECT_EQ(pFreed[i], 0xdd) << i;
	Heap.m_bDebugMemory = 0;
	Heap.m_bValidate = 0;
	delete static_cast<CUnit*>(lMoves[0]);
	delete static_cast<CUnit*>(lMoves[1]);
	(void)pA;
	(void)pB;
}

TEST(Defrag, TwoFreeBlocksInARowAreReportedAndNothingMoves)
{
	CDefragHeap Heap(4096);
	std::vector<void*> lMoves;
	CUnit* pGap = new (&Heap) CUnit(1, &lMoves);
	CUnit* pA = new (&Heap) CUnit(2, &lMoves);
	delete pGap;
	std::vector<SDA_Defraggable*> lBefore = Blocks(Heap);
	ASSERT_EQ(lBefore.size(), 3u); // free, A, free
	ASSERT_EQ(lBefore[2]->GetKind(), MM_KIND_FREE);
	// A broken heap: A's header claims the block is free.
	lBefore[1]->SetKind(MM_KIND_FREE);
	g_DefragTrace.clear();
	PFN_MRTC_TraceSink pfnOld = MRTC_SetTraceSink(DefragTraceSink);
	// The broken chain is reported only through the trace. The return value is still Done.
	EXPECT_EQ(Heap.Defrag(), EDA_MemoryManager_DefragErrors_Done);
	MRTC_SetTraceSink(pfnOld);
	// The true kind goes back before the heap is examined again, because IsHeapOk and the delete
	// below need a correct header.
	lBefore[1]->SetKind(MM_KIND_PLAIN);
	EXPECT_NE(g_DefragTrace.find("Internal error: Two sequential free blocks."), std::string::npos) << g_DefragTrace;
	EXPECT_TRUE(lMoves.empty());
	EXPECT_EQ(Blocks(Heap), lBefore);
	EXPECT_EQ(pA->m_Id, 2);
	EXPECT_TRUE(Heap.IsHeapOk());
	delete pA;
	EXPECT_EQ(Heap.GetUsedMem(), 0);
}
