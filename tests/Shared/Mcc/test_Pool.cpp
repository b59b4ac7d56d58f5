// Fixed-size pools and pool-allocated objects.
#include "MDA_Pool.h"
#include "MRTC_Misc.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <vector>

namespace
{

// Collects trace text (assertion reports) while alive.
std::string g_PoolTrace;

void PoolTraceSink(const char* _pText)
{
	g_PoolTrace += _pText;
}

class CPoolTraceCapture
{
	PFN_MRTC_TraceSink m_pfnOld;

public:
	CPoolTraceCapture()
	{
		g_PoolTrace.clear();
		m_pfnOld = MRTC_SetTraceSink(PoolTraceSink);
	}
	~CPoolTraceCapture() { MRTC_SetTraceSink(m_pfnOld); }
	bool Has(const char* _pText) const { return g_PoolTrace.find(_pText) != std::string::npos; }
	const std::string& Text() const { return g_PoolTrace; }
};

uint8* PageOf(const CDA_Pool_Static& _Pool)
{
	return static_cast<uint8*>(_Pool.m_pFirstPage);
}

// True when no page of the process is mapped at the address any more.
bool IsUnmapped(void* _pAddr)
{
	unsigned char Vec = 0;
	return mincore(_pAddr, 4096, &Vec) != 0 && errno == ENOMEM;
}

// A pool in constant-initialised static storage, usable without any constructor.
constinit CDA_Pool_Static g_StaticTestPool(16, 0x10000);

} // namespace

// ---------------------------------------------------------------------------------
// Pages and elements
// ---------------------------------------------------------------------------------

TEST(Pool, PageArithmetic)
{
	struct CCase
	{
		uint32 m_ElementSize;
		uint32 m_PageSize;
		uint32 m_ExpectPageSize;
		uint32 m_ExpectPerPage;
	};
	const CCase lCases[] = {
		{24, 0x10000, 0x10000, 2730}, // (65536 - 8) / 24
		{8, 4096, 4096, 511},
		{24, 5000, 8192, 341},      // page rounded up to a multiple of 4096
		{100000, 4096, 102400, 1},  // page grown to hold one element
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(testing::Message() << "element " << Case.m_ElementSize << ", page " << Case.m_PageSize);
		CDA_Pool Pool;
		Pool.Init(Case.m_ElementSize, Case.m_PageSize);

		uint8* pFirst = static_cast<uint8*>(Pool.New());
		ASSERT_NE(pFirst, nullptr);
		EXPECT_EQ(Pool.GetPageSize(), Case.m_ExpectPageSize);
		EXPECT_EQ(Pool.GetElementsPerPage(), Case.m_ExpectPerPage);
		EXPECT_EQ(Pool.GetNumPages(), 1u);
		// The highest slot is handed out first.
		uint8* pPage = PageOf(Pool);
		EXPECT_EQ(pFirst, pPage + 8 + umint(Case.m_ExpectPerPage - 1) * Case.m_ElementSize);

		std::vector<void*> lLive{pFirst};
		for (uint32 i = 1; i < Case.m_ExpectPerPage; i++)
		{
			uint8* p = static_cast<uint8*>(Pool.New());
			ASSERT_EQ(p, pFirst - umint(i) * Case.m_ElementSize);
			lLive.push_back(p);
		}
		EXPECT_EQ(Pool.GetNumPages(), 1u);
		EXPECT_EQ(lLive.back(), pPage + 8);

		// The next element needs a second page.
		void* pNext = Pool.New();
		ASSERT_NE(pNext, nullptr);
		lLive.push_back(pNext);
		EXPECT_EQ(Pool.GetNumPages(), 2u);
		EXPECT_EQ(Pool.GetNumLive(), int32(lLive.size()));
		for (void* p : lLive)
			Pool.Delete(p);
		EXPECT_EQ(Pool.GetNumLive(), 0);
	}
}

TEST(Pool, DeleteThenNewReturnsSameElement)
{
	CDA_Pool Pool;
	Pool.Init(32, 0x10000);
	void* pA = Pool.New();
	void* pB = Pool.New();
	Pool.Delete(pA);
	EXPECT_EQ(Pool.New(), pA);
	Pool.Delete(pB);
	Pool.Delete(pA);
	// Last in, first out.
	EXPECT_EQ(Pool.New(), pA);
	EXPECT_EQ(Pool.New(), pB);
	Pool.Delete(pA);
	Pool.Delete(pB);
	Pool.Delete(nullptr); // ignored
	EXPECT_EQ(Pool.GetNumLive(), 0);
}

TEST(Pool, ElementsNeedNotBePointerAligned)
{
	// Element size 12: every other element's link word is misaligned.
	CDA_Pool Pool;
	Pool.Init(12, 4096);
	std::vector<void*> lLive;
	for (int i = 0; i < 400; i++)
		lLive.push_back(Pool.New());
	std::set<void*> lDistinct(lLive.begin(), lLive.end());
	EXPECT_EQ(lDistinct.size(), lLive.size());
	for (void* p : lLive)
		Pool.Delete(p);
	EXPECT_EQ(Pool.GetNumLive(), 0);
}

TEST(Pool, TinyElementAssertsAndIsRaisedToPointerSize)
{
	CPoolTraceCapture Trace;
	CDA_Pool Pool;
	Pool.Init(4, 4096);
	EXPECT_TRUE(Trace.Has("MRTC Assert: The element must be at least 8 bytes in size"));
	EXPECT_EQ(Pool.GetElementSize(), 8u);
	uint8* pA = static_cast<uint8*>(Pool.New());
	uint8* pB = static_cast<uint8*>(Pool.New());
	EXPECT_EQ(pA - pB, 8);
	Pool.Delete(pA);
	Pool.Delete(pB);
}

TEST(Pool, NewBeforeInitGivesNull)
{
	CPoolTraceCapture Trace;
	CDA_Pool Pool;
	EXPECT_EQ(Pool.New(), nullptr);
	EXPECT_TRUE(Trace.Has("Init"));
	EXPECT_EQ(Pool.GetNumLive(), 0);
}

TEST(Pool, ElementLargerThanAnyPageGivesNull)
{
	// Init limits the element size, a constant-initialised pool takes it as given: an
	// element that no page of at most 0xFFFFF000 bytes holds is refused, with no page
	// taken.
	CPoolTraceCapture Trace;
	CDA_Pool_Static Pool(0xFFFFFFF8u, 0x10000);
	EXPECT_EQ(Pool.New(), nullptr);
	EXPECT_TRUE(Trace.Has("MRTC Assert: The element is too large for a pool page"));
	EXPECT_EQ(Pool.GetNumPages(), 0u);
	EXPECT_EQ(Pool.GetNumLive(), 0);
}

TEST(Pool, InitOnPoolWithPagesIsRefused)
{
	CPoolTraceCapture Trace;
	CDA_Pool Pool;
	Pool.Init(16, 4096);
	void* p = Pool.New();
	Pool.Init(64, 8192);
	EXPECT_TRUE(Trace.Has("Init must come before the first New"));
	EXPECT_EQ(Pool.GetElementSize(), 16u);
	EXPECT_EQ(Pool.GetPageSize(), 4096u);
	Pool.Delete(p);
}

TEST(Pool, RefusedPageGivesNull)
{
	CDA_Pool Pool;
	Pool.Init(32, 4096);
	CDA_Pool_Static::FailNextPageRequests(1);
	EXPECT_EQ(Pool.New(), nullptr);
	EXPECT_EQ(Pool.GetNumLive(), 0);
	EXPECT_EQ(Pool.GetNumPages(), 0u);

	// The next request is served again.
	void* p = Pool.New();
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(Pool.GetNumLive(), 1);
	Pool.Delete(p);

	// PoolNew and the typed pool see the refusal too.
	CDA_Pool Other;
	Other.Init(32, 4096);
	CDA_Pool_Static::FailNextPageRequests(1);
	EXPECT_EQ(CDA_Poolable::PoolNew(32, Other), nullptr);

	struct CRecord
	{
		int m_Value;
		explicit CRecord(int _Value) : m_Value(_Value) {}
	};
	TCDA_Pool<CRecord> Typed(4096);
	CDA_Pool_Static::FailNextPageRequests(1);
	EXPECT_EQ(Typed.New(1), nullptr);
	CDA_Pool_Static::FailNextPageRequests(0);
}

TEST(Pool, DestructorWithLiveElementsAssertsAndFreesPages)
{
	CPoolTraceCapture Trace;
	CDA_Pool* pPool = new CDA_Pool;
	pPool->Init(64, 4096);
	void* pFirstPageElement = pPool->New();
	for (uint32 i = 1; i < pPool->GetElementsPerPage(); i++)
		pPool->New();
	pPool->New(); // second page
	ASSERT_EQ(pPool->GetNumPages(), 2u);
	uint8* pSecondPage = PageOf(*pPool);
	uint8* pFirstPage = static_cast<uint8*>(pFirstPageElement) - 8 - (pPool->GetElementsPerPage() - 1) * 64;

	delete pPool;
	EXPECT_TRUE(Trace.Has("MRTC Assert: You must delete all elements before deleting the pool"));
	EXPECT_TRUE(IsUnmapped(pFirstPage));
	EXPECT_TRUE(IsUnmapped(pSecondPage));
}

TEST(Pool, EmptyPoolDestroysQuietly)
{
	CPoolTraceCapture Trace;
	{
		CDA_Pool Pool;
		Pool.Init(16, 4096);
		Pool.Delete(Pool.New());
	}
	{
		CDA_Pool Untouched;
	}
	EXPECT_FALSE(Trace.Has("MRTC Assert"));
}

TEST(Pool, StaticPoolWorksWithoutConstruction)
{
	EXPECT_EQ(g_StaticTestPool.GetElementSize(), 16u);
	void* p = g_StaticTestPool.New();
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(g_StaticTestPool.GetPageSize(), 0x10000u);
	g_StaticTestPool.Delete(p);
	EXPECT_EQ(g_StaticTestPool.GetNumLive(), 0);
}

TEST(Pool, TwoThreadsShareOnePool)
{
	CDA_Pool Pool;
	Pool.Init(16, 4096);
	const int nRounds = 2000;
	const int nBatch = 50;
	std::atomic<int> nCorrupt{0};

	auto Hammer = [&](uint64 _Tag) {
		std::vector<uint64*> lLive;
		for (int Round = 0; Round < nRounds; Round++)
		{
			for (int i = 0; i < nBatch; i++)
			{
				uint64* p = static_cast<uint64*>(Pool.New());
				if (!p)
				{
					nCorrupt++;
					continue;
				}
				p[0] = _Tag;
				p[1] = uint64(i);
				lLive.push_back(p);
			}
			// An element handed to both threads at once would carry the other's tag.
			for (size_t i = 0; i < lLive.size(); i++)
			{
				if (lLive[i][0] != _Tag || lLive[i][1] != uint64(i))
					nCorrupt++;
				Pool.Delete(lLive[i]);
			}
			lLive.clear();
		}
	};
	std::thread ThreadA(Hammer, 0xAAAAAAAAull);
	std::thread ThreadB(Hammer, 0xBBBBBBBBull);
	ThreadA.join();
	ThreadB.join();

	EXPECT_EQ(nCorrupt.load(), 0);
	EXPECT_EQ(Pool.GetNumLive(), 0);
	// No element was lost: every slot of every page comes out once, with no new page.
	uint32 nPages = Pool.GetNumPages();
	uint32 nSlots = nPages * Pool.GetElementsPerPage();
	EXPECT_GE(nSlots, uint32(2 * nBatch));
	std::set<void*> lAll;
	for (uint32 i = 0; i < nSlots; i++)
		lAll.insert(Pool.New());
	EXPECT_EQ(lAll.size(), nSlots);
	EXPECT_EQ(Pool.GetNumPages(), nPages);
	for (void* p : lAll)
		Pool.Delete(p);
}

TEST(Pool, TypedPoolConstructsAndDestroys)
{
	static int s_nDestroyed;
	s_nDestroyed = 0;
	struct CRecord
	{
		int m_A;
		int m_B;
		CRecord(int _A, int _B) : m_A(_A), m_B(_B) {}
		~CRecord() { s_nDestroyed++; }
	};
	struct CThrowing
	{
		int m_Value;
		CThrowing() : m_Value(0) { throw 7; }
	};

	TCDA_Pool<CRecord> Pool;
	EXPECT_EQ(Pool.GetElementSize(), sizeof(CRecord));
	EXPECT_EQ(Pool.GetPageSize(), 0x10000u);
	CRecord* p = Pool.New(3, 4);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_A, 3);
	EXPECT_EQ(p->m_B, 4);
	Pool.Delete(p);
	EXPECT_EQ(s_nDestroyed, 1);
	EXPECT_EQ(Pool.GetNumLive(), 0);
	Pool.Delete(nullptr);

	TCDA_Pool<CThrowing> Throwing(4096);
	EXPECT_THROW(Throwing.New(), int);
	EXPECT_EQ(Throwing.GetNumLive(), 0);
}

// ---------------------------------------------------------------------------------
// Pool-allocated objects
// ---------------------------------------------------------------------------------

namespace
{
struct CPoolableRecord : public CDA_Poolable
{
	int64 m_A = 1;
	int64 m_B = 2;
};

struct CPoolableThrowing : public CDA_Poolable
{
	int64 m_A;
	CPoolableThrowing() : m_A(0) { throw 1; }
};

struct CCompatRecord : public CDA_PoolableCompatibleDelete
{
	int32 m_Value = 0;
	int32 m_Spare = 0;
};

// Made with an argument that is itself a pool-compatible object.
struct CCompatOuter : public CDA_PoolableCompatibleDelete
{
	CCompatRecord* m_pInner;
	explicit CCompatOuter(CCompatRecord* _pInner) : m_pInner(_pInner) {}
};

struct CCompatThrowing : public CDA_PoolableCompatibleDelete
{
	int64 m_Value;
	CCompatThrowing() : m_Value(0) { throw 2; }
};

int g_nVirtualDestroyed = 0;

struct CVirtualRecord : public CDA_PoolableCompatibleDeleteVirtual
{
	int64 m_Value = 5;
	~CVirtualRecord() override { g_nVirtualDestroyed++; }
	virtual int64 GetValue() const { return m_Value; }
};

// A polymorphic class that lists the non-polymorphic base: its virtual-table pointer
// takes the first word, so the base does not start the object.
struct CWrongOrder : public CDA_PoolableCompatibleDelete
{
	int64 m_Value = 0;
	virtual ~CWrongOrder() {}
};

int g_nRefDestroyed = 0;

class CPoolRefObj : public CDA_PoolableCompatibleDeleteCompatibleCRef
{
	MRTC_DECLARE;

public:
	int64 m_Value = 9;
	~CPoolRefObj() { g_nRefDestroyed++; }
};

} // namespace

MRTC_IMPLEMENT(CPoolRefObj, CReferenceCount);

TEST(PoolObjects, PoolNewSizeMismatch)
{
	CDA_Pool Pool;
	Pool.Init(32, 4096);
	{
		CPoolTraceCapture Trace;
		void* p = CDA_Poolable::PoolNew(32, &Pool);
		EXPECT_NE(p, nullptr);
		EXPECT_FALSE(Trace.Has("Size missmatch."));
		CDA_Poolable::PoolDelete(p, &Pool);
	}
	{
		// A smaller object still gets an element of the pool's size.
		CPoolTraceCapture Trace;
		void* p = CDA_Poolable::PoolNew(16, Pool);
		EXPECT_NE(p, nullptr);
		EXPECT_TRUE(Trace.Has("MRTC Assert: Size missmatch."));
		CDA_Poolable::PoolDelete(p, Pool);
	}
	{
		// A larger one would overrun the element: refused.
		CPoolTraceCapture Trace;
		EXPECT_EQ(CDA_Poolable::PoolNew(64, Pool), nullptr);
		EXPECT_TRUE(Trace.Has("MRTC Assert: Size missmatch."));
	}
	EXPECT_EQ(CDA_Poolable::PoolNew(32, nullptr), nullptr);
	EXPECT_EQ(Pool.GetNumLive(), 0);
}

TEST(PoolObjects, PoolableGoesBackOnlyThroughPoolDelete)
{
	CDA_Pool Pool;
	Pool.Init(sizeof(CPoolableRecord), 4096);
	CPoolableRecord* p = new (Pool) CPoolableRecord;
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(p->m_B, 2);
	EXPECT_EQ(Pool.GetNumLive(), 1);
	delete p; // runs the destructor only
	EXPECT_EQ(Pool.GetNumLive(), 1);
	CDA_Poolable::PoolDelete(p, Pool);
	EXPECT_EQ(Pool.GetNumLive(), 0);

	// A throwing constructor gives its element back.
	CDA_Pool ThrowPool;
	ThrowPool.Init(sizeof(CPoolableThrowing), 4096);
	EXPECT_THROW(new (&ThrowPool) CPoolableThrowing, int);
	EXPECT_EQ(ThrowPool.GetNumLive(), 0);

	// An empty pool yields null and no constructor runs.
	CDA_Pool_Static::FailNextPageRequests(1);
	CDA_Pool Empty;
	Empty.Init(sizeof(CPoolableThrowing), 4096);
	EXPECT_EQ(new (Empty) CPoolableThrowing, nullptr);
	CDA_Pool_Static::FailNextPageRequests(0);
}

TEST(PoolObjects, CompatibleObjectsReturnToTheirOwnPool)
{
	CDA_Pool PoolA;
	CDA_Pool PoolB;
	PoolA.Init(sizeof(CCompatRecord), 4096);
	PoolB.Init(sizeof(CCompatRecord), 4096);

	CCompatRecord* pA = new (PoolA) CCompatRecord;
	CCompatRecord* pB = new (&PoolB) CCompatRecord();  // value-initialised: zeroes the object first
	ASSERT_NE(pA, nullptr);
	ASSERT_NE(pB, nullptr);
	EXPECT_EQ(pA->m_pPool, &PoolA);
	EXPECT_EQ(pB->m_pPool, &PoolB);
	EXPECT_EQ(static_cast<void*>(&pA->m_pPool), static_cast<void*>(pA)); // the object's first word

	// The addresses are kept as numbers: the pointers are dead after the deletes.
	const uintptr_t AddrA = reinterpret_cast<uintptr_t>(pA);
	const uintptr_t AddrB = reinterpret_cast<uintptr_t>(pB);
	delete pA;
	EXPECT_EQ(PoolA.GetNumLive(), 0);
	EXPECT_EQ(PoolB.GetNumLive(), 1);
	delete pB;
	EXPECT_EQ(PoolB.GetNumLive(), 0);

	// Each element went back to its own free list.
	void* pNextA = PoolA.New();
	void* pNextB = PoolB.New();
	EXPECT_EQ(reinterpret_cast<uintptr_t>(pNextA), AddrA);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(pNextB), AddrB);
	PoolA.Delete(pNextA);
	PoolB.Delete(pNextB);

	// Assignment and copies keep each object's own pool.
	CCompatRecord* pC = new (PoolA) CCompatRecord;
	CCompatRecord* pD = new (PoolB) CCompatRecord;
	*pC = *pD;
	CCompatRecord* pE = new (PoolB) CCompatRecord(*pC);
	EXPECT_EQ(pC->m_pPool, &PoolA);
	EXPECT_EQ(pE->m_pPool, &PoolB);
	delete pC;
	delete pD;
	delete pE;
	EXPECT_EQ(PoolA.GetNumLive(), 0);
	EXPECT_EQ(PoolB.GetNumLive(), 0);
}

TEST(PoolObjects, CompatibleObjectMadeInsideAnotherOnesArguments)
{
	CDA_Pool PoolOuter;
	CDA_Pool PoolInner;
	PoolOuter.Init(sizeof(CCompatOuter), 4096);
	PoolInner.Init(sizeof(CCompatRecord), 4096);
	CCompatOuter* pOuter = new (PoolOuter) CCompatOuter(new (PoolInner) CCompatRecord);
	EXPECT_EQ(pOuter->m_pPool, &PoolOuter);
	EXPECT_EQ(pOuter->m_pInner->m_pPool, &PoolInner);
	delete pOuter->m_pInner;
	delete pOuter;
	EXPECT_EQ(PoolOuter.GetNumLive(), 0);
	EXPECT_EQ(PoolInner.GetNumLive(), 0);
}

TEST(PoolObjects, CompatibleObjectOutsideAPoolIsNotFreed)
{
	CPoolTraceCapture Trace;
	CCompatRecord Local;
	EXPECT_EQ(Local.m_pPool, nullptr);
	// Made in other memory: deleting it is reported and the memory is left alone.
	void* pMem = malloc(sizeof(CCompatRecord));
	CCompatRecord* p = ::new (pMem) CCompatRecord;
	EXPECT_EQ(p->m_pPool, nullptr);
	p->~CCompatRecord();
	// Called through a pointer: the compiler would rightly warn about the direct call.
	void (*volatile pfnDelete)(void*) noexcept = &CDA_PoolableCompatibleDelete::operator delete;
	pfnDelete(p);
	EXPECT_TRUE(Trace.Has("not allocated from a pool"));
	free(pMem);
}

TEST(PoolObjects, CompatibleConstructorThrowGivesElementBack)
{
	CDA_Pool Pool;
	Pool.Init(sizeof(CCompatThrowing), 4096);
	EXPECT_THROW(new (Pool) CCompatThrowing, int);
	EXPECT_EQ(Pool.GetNumLive(), 0);
	// The next object still learns its pool.
	CDA_Pool Other;
	Other.Init(sizeof(CCompatRecord), 4096);
	CCompatRecord* p = new (Other) CCompatRecord;
	EXPECT_EQ(p->m_pPool, &Other);
	delete p;
	EXPECT_EQ(Other.GetNumLive(), 0);
}

TEST(PoolObjects, WrongInheritanceOrderIsReported)
{
	CPoolTraceCapture Trace;
	CDA_Pool Pool;
	Pool.Init(sizeof(CWrongOrder), 4096);
	CWrongOrder* p = new (Pool) CWrongOrder;
	ASSERT_NE(p, nullptr);
	EXPECT_TRUE(Trace.Has("MRTC Assert: you have inherited in the wrong order"));
	// The pool word was overwritten by the virtual-table pointer: give it back by hand.
	p->~CWrongOrder();
	CDA_Poolable::PoolDelete(p, Pool);
	EXPECT_EQ(Pool.GetNumLive(), 0);
}

TEST(PoolObjects, VirtualCompatibleObjectsReturnToTheirPool)
{
	CPoolTraceCapture Trace;
	g_nVirtualDestroyed = 0;
	CDA_Pool PoolA;
	CDA_Pool PoolB;
	PoolA.Init(sizeof(CVirtualRecord), 4096);
	PoolB.Init(sizeof(CVirtualRecord), 4096);
	CDA_PoolableCompatibleDeleteVirtual* pA = new (PoolA) CVirtualRecord;
	CVirtualRecord* pB = new (PoolB) CVirtualRecord;
	EXPECT_EQ(static_cast<CVirtualRecord*>(pA)->GetValue(), 5);
	EXPECT_EQ(pB->m_pPool, &PoolB);
	delete pA; // through the base: the virtual destructor finds the element
	EXPECT_EQ(g_nVirtualDestroyed, 1);
	EXPECT_EQ(PoolA.GetNumLive(), 0);
	EXPECT_EQ(PoolB.GetNumLive(), 1);
	delete pB;
	EXPECT_EQ(PoolB.GetNumLive(), 0);
	EXPECT_FALSE(Trace.Has("MRTC Assert"));
}

TEST(PoolObjects, RefCountedObjectsReturnToTheirPool)
{
	g_nRefDestroyed = 0;
	CDA_Pool Pool;
	Pool.Init(sizeof(CPoolRefObj), 4096);
	{
		TPtr<CPoolRefObj> sp = new (Pool) CPoolRefObj;
		ASSERT_NE(sp.Get(), nullptr);
		EXPECT_EQ(sp->m_pPool, &Pool);
		EXPECT_EQ(reinterpret_cast<uint8*>(&sp->m_pPool) - reinterpret_cast<uint8*>(sp.Get()),
			mint(2 * sizeof(void*)));
		EXPECT_EQ(sp->m_Value, 9);
		TPtr<CPoolRefObj> spCopy = sp;
		EXPECT_EQ(sp->MRTC_ReferenceCount(), 2);
	}
	EXPECT_EQ(g_nRefDestroyed, 1);
	EXPECT_EQ(Pool.GetNumLive(), 0);

	// An object marked as factory-made lowers its class's live-instance count.
	CPoolRefObj* p = new (Pool) CPoolRefObj;
	CPoolRefObj::m_RuntimeClass.AddDynamicInstance();
	p->MRTC_SetDynamic();
	int32 nBefore = CPoolRefObj::m_RuntimeClass.m_nDynamicInstances;
	p->MRTC_Delete();
	EXPECT_EQ(CPoolRefObj::m_RuntimeClass.m_nDynamicInstances, nBefore - 1);
	EXPECT_EQ(g_nRefDestroyed, 2);
	EXPECT_EQ(Pool.GetNumLive(), 0);
}
