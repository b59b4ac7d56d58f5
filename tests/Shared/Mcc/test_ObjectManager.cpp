// Named objects of the object manager, and the allocation entry points.
#include "MDA_MemoryManager.h"
#include "MFile_StreamMgr.h"
#include "MRTC_Misc.h"
#include "TraceBuffer.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
int g_nNamedDestroyed = 0;

class CTestNamed : public CReferenceCount
{
public:
	std::string m_Tag;
	CTestNamed(const char* _pTag = "") : m_Tag(_pTag) {}
	~CTestNamed() { g_nNamedDestroyed++; }
};

MRTC_ObjectManager* ObjMgr()
{
	return MRTC_GetObjectManager();
}

// Registers a name and returns the object.
TPtr<CTestNamed> Register(const char* _pName)
{
	TPtr<CTestNamed> sp = new CTestNamed(_pName);
	ObjMgr()->RegisterObject(sp.Get(), _pName);
	return sp;
}
} // namespace

TEST(ObjectManager, IsOneProcessWideInstance)
{
	EXPECT_EQ(MRTC_GetObjectManager(), MRTC_GetObjectManager());
	EXPECT_EQ(MRTC_GetMemoryManager(), ObjMgr()->GetMemoryManager());
	EXPECT_TRUE(ObjMgr()->InMainThread());
	EXPECT_NE(ObjMgr()->GetGlobalLock(), nullptr);
	EXPECT_EQ(ObjMgr()->GetModuleCount(), 1);
	// Nothing of the manager is published outside the process.
	for (char** ppEnv = environ; *ppEnv; ppEnv++)
		EXPECT_EQ(strstr(*ppEnv, "MRTC_ObjectManager"), nullptr) << *ppEnv;
}

TEST(ObjectManager, NamesAreCaseSensitive)
{
	TPtr<CTestNamed> sp = Register("TEST.SYSTEM");
	EXPECT_EQ(ObjMgr()->GetRegisteredObject("TEST.SYSTEM").Get(), sp.Get());
	EXPECT_EQ(ObjMgr()->GetRegisteredObject("test.system").Get(), nullptr);
	EXPECT_TRUE(MRTC_GetRegisteredObject<CTestNamed>("TEST.SYSTEM"));
	EXPECT_FALSE(MRTC_GetRegisteredObject<CCExceptionLog>("TEST.SYSTEM"));
	EXPECT_TRUE(ObjMgr()->UnregisterObject(sp.Get(), "TEST.SYSTEM"));
}

TEST(ObjectManager, UnregisterTwiceAndUnknownNames)
{
	TPtr<CTestNamed> sp = Register("TEST.TWICE");
	EXPECT_TRUE(ObjMgr()->UnregisterObject(sp.Get(), "TEST.TWICE"));
	EXPECT_FALSE(ObjMgr()->UnregisterObject(sp.Get(), "TEST.TWICE"));
	EXPECT_FALSE(ObjMgr()->UnregisterObject(nullptr, "TEST.NEVER"));
	EXPECT_EQ(ObjMgr()->GetRegisteredObject("TEST.TWICE").Get(), nullptr);
}

TEST(ObjectManager, RegisteredObjectLivesUntilUnregistered)
{
	int nDestroyed = g_nNamedDestroyed;
	{
		TPtr<CTestNamed> sp = Register("TEST.ALIVE");
	}
	EXPECT_EQ(g_nNamedDestroyed, nDestroyed);
	EXPECT_TRUE(ObjMgr()->GetRegisteredObject("TEST.ALIVE"));
	EXPECT_TRUE(ObjMgr()->UnregisterObject(nullptr, "TEST.ALIVE"));
	EXPECT_EQ(g_nNamedDestroyed, nDestroyed + 1);
}

// Removing any entry, the root included, keeps every other name findable, whatever
// the shape of the tree around it.
TEST(ObjectManager, RemovalKeepsOtherNamesFindable)
{
	const std::vector<std::vector<const char*>> Orders = {
		{"TEST.M", "TEST.F", "TEST.T", "TEST.C", "TEST.H", "TEST.P", "TEST.X"},
		{"TEST.A", "TEST.B", "TEST.C", "TEST.D"},
		{"TEST.D", "TEST.C", "TEST.B", "TEST.A"},
	};
	for (const auto& Names : Orders)
	{
		for (size_t iRemove = 0; iRemove < Names.size(); iRemove++)
		{
			std::vector<TPtr<CTestNamed>> lObjects;
			for (const char* pName : Names)
				lObjects.push_back(Register(pName));
			ASSERT_TRUE(ObjMgr()->UnregisterObject(nullptr, Names[iRemove]));
			for (size_t i = 0; i < Names.size(); i++)
			{
				TPtr<CReferenceCount> spFound = ObjMgr()->GetRegisteredObject(Names[i]);
				if (i == iRemove)
				{
					EXPECT_EQ(spFound.Get(), nullptr);
				}
				else
				{
					EXPECT_EQ(spFound.Get(), lObjects[i].Get()) << Names[i] << " lost after removing " << Names[iRemove];
				}
			}
			for (size_t i = 0; i < Names.size(); i++)
			{
				if (i != iRemove)
				{
					EXPECT_TRUE(ObjMgr()->UnregisterObject(nullptr, Names[i]));
				}
			}
		}
	}
}

TEST(ObjectManager, RepeatedRegistrationFindsTheEarlierEntryFirst)
{
	TPtr<CTestNamed> spA = Register("TEST.DUP");
	TPtr<CTestNamed> spB = new CTestNamed("second");
	ObjMgr()->RegisterObject(spB.Get(), "TEST.DUP");
	EXPECT_EQ(ObjMgr()->GetRegisteredObject("TEST.DUP").Get(), spA.Get());
	EXPECT_TRUE(ObjMgr()->UnregisterObject(nullptr, "TEST.DUP"));
	EXPECT_EQ(ObjMgr()->GetRegisteredObject("TEST.DUP").Get(), spB.Get());
	EXPECT_TRUE(ObjMgr()->UnregisterObject(nullptr, "TEST.DUP"));
	EXPECT_FALSE(ObjMgr()->GetRegisteredObject("TEST.DUP"));
}

TEST(ObjectManager, CreateObjectByClassRegistersIt)
{
	TPtr<CReferenceCount> sp = ObjMgr()->CreateObject("CCExceptionLog", "TEST.CREATED");
	ASSERT_TRUE(sp);
	EXPECT_EQ(ObjMgr()->GetRegisteredObject("TEST.CREATED").Get(), sp.Get());
	EXPECT_TRUE(ObjMgr()->UnregisterObject(nullptr, "TEST.CREATED"));
	EXPECT_FALSE(ObjMgr()->CreateObject("CReferenceCount", "TEST.ABSTRACT"));
	EXPECT_FALSE(ObjMgr()->GetRegisteredObject("TEST.ABSTRACT"));
}

TEST(ObjectManager, UnregisterAllEmptiesAPrivateTable)
{
	// A private manager, so the process's own registrations stay untouched.
	alignas(MRTC_ObjectManager) static char s_Storage[sizeof(MRTC_ObjectManager)];
	MRTC_ObjectManager* pPrivate = new (s_Storage) MRTC_ObjectManager(MRTC_GetMemoryManager());
	int nDestroyed = g_nNamedDestroyed;
	for (const char* pName : {"B", "A", "C", "D"})
		pPrivate->RegisterObject(new CTestNamed(pName), pName);
	pPrivate->UnregisterAll();
	EXPECT_EQ(g_nNamedDestroyed, nDestroyed + 4);
	for (const char* pName : {"A", "B", "C", "D"})
		EXPECT_FALSE(pPrivate->GetRegisteredObject(pName));
	pPrivate->~MRTC_ObjectManager();
}

TEST(Allocation, GlobalNewThrowsAndNothrowFormsReturnNull)
{
	// A request no heap can serve. The size and the results pass through volatile
	// objects, so the optimiser can neither see the size nor drop an allocation whose
	// result goes unused.
	volatile size_t Huge = size_t(1) << 62;
	char* volatile p = nullptr;
	EXPECT_THROW(p = new char[Huge], std::bad_alloc);
	delete[] p;
	char* volatile pNull = new (std::nothrow) char[Huge];
	EXPECT_EQ(pNull, nullptr);
	EXPECT_EQ(MRTC_GetMemoryManager()->Alloc(Huge), nullptr);
}

TEST(Allocation, CallocZeroesAndRefusesOverflow)
{
	unsigned char* p = (unsigned char*)MRTC_Malloc(15);
	memset(p, 0xcd, 15);
	MRTC_Free(p);
	p = (unsigned char*)MRTC_Calloc(3, 5);
	ASSERT_NE(p, nullptr);
	for (int i = 0; i < 15; i++)
		EXPECT_EQ(p[i], 0);
	MRTC_Free(p);
	EXPECT_EQ(MRTC_Calloc(0x10000, 0x10001), nullptr);    // above 32 bits
	EXPECT_EQ(MRTC_Calloc(size_t(1) << 63, 4), nullptr); // wraps around
}

TEST(Allocation, OneManagerServesEveryForm)
{
	// Memory from the C forms can be given back through operator delete and back.
	void* p = MRTC_Malloc(32);
	ASSERT_NE(p, nullptr);
	EXPECT_GE(MRTC_MemSize(p), 32u);
	::operator delete(p);
	char* q = new char[16];
	MRTC_Free(q);
	void* r = MRTC_Realloc(nullptr, 8);
	r = MRTC_Realloc(r, 4096);
	ASSERT_NE(r, nullptr);
	MRTC_Free(r);
	MRTC_Free(nullptr);
	int* pDebug = new (1, __FILE__, __LINE__) int[4];
	pDebug[3] = 1;
	delete[] pDebug;
}

TEST(Allocation, SystemHeapStatistics)
{
	CDA_MemoryManager* pMgr = MRTC_GetMemoryManager();
	EXPECT_EQ(pMgr->GetUsedMem(), 0);
	EXPECT_EQ(pMgr->GetLargestFreeMem(), 0);
	EXPECT_GT(pMgr->GetFreeMem(), 0);
	EXPECT_EQ(pMgr->m_bUseSystemHeap, 1);
	EXPECT_EQ(pMgr->m_bSharedProcess, 1);
	for (int i = 0; i < 1000; i++)
		MRTC_Free(MRTC_Malloc(16));
	EXPECT_GT(pMgr->GetMinFreeMem(), 0);
	// Aligned requests are served by the C heap and freed like any block.
	for (umint Alignment : {4u, 16u, 64u, 4096u})
	{
		void* p = pMgr->AllocAlign(100, Alignment);
		ASSERT_NE(p, nullptr);
		EXPECT_EQ(umint(p) % Alignment, 0u);
		EXPECT_GE(pMgr->MemorySize(p), 100u);
		pMgr->Free(p);
	}
}

namespace
{
class CLeakHeap : public CDA_MemoryManager
{
public:
	~CLeakHeap() { Destroy(); }
};
} // namespace

TEST(ObjectManager, FinalDetachTearsDownInOrderOnlyWhenNoModuleIsAttached)
{
	CLeakHeap Heap;
	Heap.m_bLeakReport = 1;
	void* pLeak = Heap.Alloc(40);
	ASSERT_NE(pLeak, nullptr);
	{
		MRTC_ObjectManager Private(&Heap);
		Private.ByteStreamManager() = new CByteStreamManager;
		NTestSupport::CTraceBuffer Trace;
		Private.ModuleAttach(&Private);
		Private.FinalDetach(); // a module is still attached: nothing happens
		EXPECT_NE(Private.ByteStreamManager(), nullptr);
		EXPECT_EQ(Trace.Find("Memory leaks checked"), nullptr) << Trace.Text();

		Private.ModuleDetach(&Private);
		Trace.Clear();
		Private.FinalDetach();
		EXPECT_EQ(Private.ByteStreamManager(), nullptr);
		// The leak report, then the closing line.
		const char* pLeaks = Trace.Find("MEMORY LEAKS DETECTED");
		const char* pChecked = Trace.Find("Memory leaks checked\n");
		ASSERT_NE(pLeaks, nullptr) << Trace.Text();
		ASSERT_NE(pChecked, nullptr) << Trace.Text();
		EXPECT_LT(pLeaks, pChecked);
		EXPECT_STREQ(pChecked, "Memory leaks checked\n");
		// A private manager leaves the module attached to the process's manager.
		EXPECT_EQ(MRTC_FindObjectManager(), ObjMgr());
	}
	Heap.Free(pLeak);
}

TEST(ObjectManager, ASecondAttachAfterTheFinalDetachStartsClean)
{
	MRTC_ObjectManager* pObjMgr = ObjMgr();
	CDA_MemoryManager* pMemMgr = MRTC_GetMemoryManager();
	CByteStream::GetManager()->SetDefaultCacheSize(4096);
	ASSERT_NE(pObjMgr->ByteStreamManager(), nullptr);
	int Marker = 0;
	{
		NTestSupport::CTraceBuffer Trace;
		pObjMgr->ModuleDetach(&Marker);
		ASSERT_EQ(pObjMgr->GetModuleCount(), 0);
		pObjMgr->FinalDetach();
		bool bDetached = MRTC_FindObjectManager() == nullptr;
		EXPECT_TRUE(bDetached);
		EXPECT_EQ(pObjMgr->ByteStreamManager(), nullptr);
		EXPECT_NE(Trace.Find("Memory leaks checked\n"), nullptr) << Trace.Text();
	}
	// The next use attaches the module to the same managers again.
	MRTC_GetObjectManager()->ModuleAttach(&Marker);
	EXPECT_EQ(MRTC_GetObjectManager(), pObjMgr);
	EXPECT_EQ(MRTC_GetMemoryManager(), pMemMgr);
	EXPECT_EQ(pObjMgr->GetModuleCount(), 1);
	EXPECT_EQ(pObjMgr->ByteStreamManager(), nullptr);
	// A fresh byte-stream manager with its defaults.
	EXPECT_EQ(CByteStream::GetManager()->GetDefaultCacheSize(), 65536);
	EXPECT_NE(pObjMgr->ByteStreamManager(), nullptr);
}

// A scope opened while the module is detached attaches it again, as every other use of
// the manager does, and is pushed on the manager's stack.
TEST(ObjectManager, AScopeAfterTheFinalDetachAttachesTheModuleAgain)
{
	MRTC_ObjectManager* pObjMgr = ObjMgr();
	const int Depth = pObjMgr->GetContextStack()->GetDepth();
	{
		MRTC_ProfileScope Before("Before");
	}
	int Marker = 0;
	{
		NTestSupport::CTraceBuffer Trace;
		pObjMgr->ModuleDetach(&Marker);
		pObjMgr->FinalDetach();
		ASSERT_EQ(MRTC_FindObjectManager(), nullptr);
		{
			MRTC_ProfileScope Scope("AfterDetach");
			EXPECT_EQ(MRTC_FindObjectManager(), pObjMgr);
			EXPECT_STREQ(pObjMgr->GetContextStack()->GetContext(), "AfterDetach");
			EXPECT_EQ(pObjMgr->GetContextStack()->GetDepth(), Depth + 1);
		}
		EXPECT_EQ(pObjMgr->GetContextStack()->GetDepth(), Depth);
	}
	pObjMgr->ModuleAttach(&Marker);
	EXPECT_EQ(pObjMgr->GetModuleCount(), 1);
}

// Scopes that span the final detach: the one opened before it is left after it (which
// attaches the module again, as any use of the manager does), the one opened after it
// is left while the module is attached again; each leaves the stack and the graph's
// open depth where they were and names the innermost scope while open.
TEST(ObjectManager, ScopesOpenAcrossTheFinalDetachLeaveTheStackBalanced)
{
	MRTC_ObjectManager* pObjMgr = ObjMgr();
	MRTC_ContextStack* pStack = pObjMgr->GetContextStack();
	MRTC_CallGraph* pGraph = pObjMgr->GetCallGraph();
	const int Depth = pStack->GetDepth(), GraphDepth = pGraph->m_Depth;
	int Marker = 0;
	{
		NTestSupport::CTraceBuffer Trace;
		auto* pBefore = new MRTC_ProfileScope("OpenedBefore");
		pObjMgr->ModuleDetach(&Marker);
		pObjMgr->FinalDetach();
		ASSERT_EQ(MRTC_FindObjectManager(), nullptr);
		delete pBefore;
		EXPECT_EQ(MRTC_FindObjectManager(), pObjMgr);
		EXPECT_EQ(pStack->GetDepth(), Depth);
		EXPECT_EQ(pGraph->m_Depth, GraphDepth);

		pObjMgr->FinalDetach();
		ASSERT_EQ(MRTC_FindObjectManager(), nullptr);
		{
			MRTC_ProfileScope Outer("OpenedAfter");
			MRTC_ProfileScope Inner("Inner");
			EXPECT_STREQ(pStack->GetContext(), "Inner");
			EXPECT_EQ(pStack->GetDepth(), Depth + 2);
			EXPECT_EQ(pGraph->m_Depth, GraphDepth + 2);
		}
		EXPECT_EQ(pStack->GetDepth(), Depth);
		EXPECT_EQ(pGraph->m_Depth, GraphDepth);
	}
	pObjMgr->ModuleAttach(&Marker);
	EXPECT_EQ(pObjMgr->GetModuleCount(), 1);
}
