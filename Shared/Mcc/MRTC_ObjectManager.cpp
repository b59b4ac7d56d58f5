// The object manager, named objects, the allocation entry points and the core unit's
// start-up objects (container hook, module attach).
#include "MRTC_ObjectManager.h"

#include "MDA_MemoryManager.h"
#include "MFile_StreamMgr.h"
#include "MRTC_Alloc.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_Str.h"
#include "MRTC_Thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

// g++ says __SANITIZE_ADDRESS__, clang says __has_feature(address_sanitizer).
#if defined(__SANITIZE_ADDRESS__)
#define MRTC_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MRTC_LEAK_CHECKER 1
#endif
#endif
#if defined(MRTC_LEAK_CHECKER)
#include <sanitizer/lsan_interface.h>
#endif

// ---------------------------------------------------------------------------------
// Named-object entry
// ---------------------------------------------------------------------------------
class MRTC_ObjMgr_Entry : public CReferenceCount
{
public:
	int32 m_nRef;
	CStr m_Name;
	TPtr<CReferenceCount> m_spObj;
	TPtr<MRTC_ObjMgr_Entry> m_spLeft;  // names that sort lower
	TPtr<MRTC_ObjMgr_Entry> m_spRight; // names that sort equal or higher
	MRTC_ObjMgr_Entry* m_pParent;

	MRTC_ObjMgr_Entry() : m_nRef(1), m_pParent(nullptr) {}
};

// Case-sensitive name order: bytes as unsigned values, an empty name first.
static int MRTC_CompareEntryName(const char* _pA, const char* _pB)
{
	int c = strcmp(_pA ? _pA : "", _pB ? _pB : "");
	return (c < 0) ? -1 : (c > 0) ? 1 : 0;
}

// ---------------------------------------------------------------------------------
// Creation of the process's object manager and memory manager
// ---------------------------------------------------------------------------------
static std::atomic<MRTC_ObjectManager*> g_pObjectManager {nullptr};
static std::atomic<CDA_MemoryManager*> g_pMemoryManager {nullptr};
static pthread_mutex_t g_ObjectManagerMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// The process's own record of its object manager, which is never destroyed: the two
// pointers above are the module's attachment to it, cleared by the final detach, after
// which the module's next use adopts the same manager again. Guarded by the mutex.
static MRTC_ObjectManager* g_pProcessObjectManager = nullptr;
static bool g_bConstructingObjectManager = false;

// Committed read-write pages straight from the operating system, for objects that
// must exist before any allocator does. Never released.
static void* MRTC_AllocStartupPages(size_t _Size)
{
	size_t Page = 4096;
	size_t Size = (_Size + Page - 1) & ~(Page - 1);
	void* p = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
	if (p == MAP_FAILED)
		return nullptr;
#if defined(MRTC_LEAK_CHECKER)
	// The leak checker scans these pages for the pointers they hold.
	__lsan_register_root_region(p, Size);
#endif
	return p;
}

static void MRTC_FatalStartup(const char* _pText)
{
	// Nothing of the engine works yet: write straight to the error stream and end.
	ssize_t r = write(2, _pText, strlen(_pText));
	(void)r;
	_exit(-1);
}

MRTC_ObjectManager* MRTC_GetObjectManager()
{
	MRTC_ObjectManager* pObjMgr = g_pObjectManager.load(std::memory_order_acquire);
	if (pObjMgr)
		return pObjMgr;

	pthread_mutex_lock(&g_ObjectManagerMutex);
	pObjMgr = g_pObjectManager.load(std::memory_order_acquire);
	if (!pObjMgr && g_pProcessObjectManager)
	{
		// A module detached by the final detach attaches to the process's manager again.
		pObjMgr = g_pProcessObjectManager;
		pObjMgr->GetMemoryManager()->m_bSharedProcess = 1;
		g_pMemoryManager.store(pObjMgr->GetMemoryManager(), std::memory_order_release);
		g_pObjectManager.store(pObjMgr, std::memory_order_release);
	}
	if (!pObjMgr)
	{
		if (g_bConstructingObjectManager)
			MRTC_FatalStartup("MRTC: The object manager was used while it was being constructed.\n");
		g_bConstructingObjectManager = true;
		MRTC_Trace("MRTC: Creating object manager\n");

		void* pMemMgrPages = MRTC_AllocStartupPages(sizeof(CDA_DefaultMemoryManager));
		void* pObjMgrPages = MRTC_AllocStartupPages(sizeof(MRTC_ObjectManager));
		if (!pMemMgrPages || !pObjMgrPages)
			MRTC_FatalStartup("MRTC: Out of memory creating the object manager.\n");

		CDA_DefaultMemoryManager* pMemMgr = new (pMemMgrPages) CDA_DefaultMemoryManager;
		// The C library's heap, unless the program asks for an own heap with the debug
		// aids (before its first chunk, which is then filled with the free pattern).
		bool bOwnHeap = &MRTC_OwnProcessHeap != nullptr && MRTC_OwnProcessHeap != 0;
		pMemMgr->m_bUseSystemHeap = bOwnHeap ? 0 : 1;
		pMemMgr->m_bDebugMemory = bOwnHeap ? 1 : 0;
		pMemMgr->m_bSharedProcess = 1;
		// Allocations made while the object manager is constructed go to the new
		// memory manager.
		g_pMemoryManager.store(pMemMgr, std::memory_order_release);

		pObjMgr = new (pObjMgrPages) MRTC_ObjectManager(pMemMgr);
		g_pProcessObjectManager = pObjMgr;
		g_pObjectManager.store(pObjMgr, std::memory_order_release);
		g_bConstructingObjectManager = false;
	}
	pthread_mutex_unlock(&g_ObjectManagerMutex);
	return pObjMgr;
}

MRTC_ObjectManager* MRTC_FindObjectManager()
{
	return g_pObjectManager.load(std::memory_order_acquire);
}

CDA_MemoryManager* MRTC_GetMemoryManager()
{
	CDA_MemoryManager* pMemMgr = g_pMemoryManager.load(std::memory_order_acquire);
	if (pMemMgr)
		return pMemMgr;
	MRTC_GetObjectManager();
	return g_pMemoryManager.load(std::memory_order_acquire);
}

// ---------------------------------------------------------------------------------
// MRTC_ObjectManager
// ---------------------------------------------------------------------------------
MRTC_ObjectManager::MRTC_ObjectManager(CDA_MemoryManager* _pMemoryManager)
	: m_pMemoryManager(_pMemoryManager), m_pByteStreamManager(nullptr), m_ModuleCount(0), m_pRoot(nullptr),
	  m_DynamicMode(1), m_pCallGraph(nullptr), m_MainThreadID(0), m_pGlobalLock(nullptr)
{
	m_MainThreadID = MRTC_SystemInfo::OS_GetThreadID();
	m_pGlobalLock = new MRTC_CriticalSection;
	if (!m_pGlobalLock)
		MRTC_FatalStartup("MRTC: Out of memory creating the global lock.\n");
	m_pGlobalLock->MRTC_AddRef();

	m_pCallGraph = new MRTC_CallGraph;
	if (!m_pCallGraph)
		ThrowError_static("MRTC_ObjectManager::MRTC_ObjectManager", "Out of memory.");
	m_pCallGraph->MRTC_AddRef();
	m_pCallGraph->CreateRoot();
}

MRTC_ObjectManager::~MRTC_ObjectManager()
{
	// The process's manager is never destroyed; a private one gives back what it owns.
	UnregisterAll();
	if (m_pCallGraph && m_pCallGraph->MRTC_DelRef() == 0)
		m_pCallGraph->MRTC_Delete();
	if (m_pGlobalLock && m_pGlobalLock->MRTC_DelRef() == 0)
		m_pGlobalLock->MRTC_Delete();
}

bool MRTC_ObjectManager::InMainThread() const
{
	// Every profiling scope asks; the thread's id is looked up once per thread.
	static thread_local uint64 t_ThreadID = MRTC_SystemInfo::OS_GetThreadID();
	return t_ThreadID == m_MainThreadID;
}

MRTC_CClassRegistry* MRTC_ObjectManager::GetClassRegistry()
{
	return &m_ClassRegistry;
}

uint8 MRTC_ObjectManager::GetFlags()
{
	return m_DynamicMode;
}

void MRTC_ObjectManager::SetFlags(uint8 _Flags)
{
	m_DynamicMode = _Flags;
}

CReferenceCount* MRTC_ObjectManager::CreateObject(const char* _pClassName)
{
	return m_ClassRegistry.CreateObject(_pClassName);
}

MRTC_ObjMgr_Entry* MRTC_ObjectManager::FindEntry(const char* _pName) const
{
	MRTC_ObjMgr_Entry* pEntry = m_pRoot;
	while (pEntry)
	{
		int Cmp = MRTC_CompareEntryName(pEntry->m_Name.Str(), _pName);
		if (Cmp == 0)
			return pEntry;
		pEntry = (Cmp > 0) ? pEntry->m_spLeft.Get() : pEntry->m_spRight.Get();
	}
	return nullptr;
}

void MRTC_ObjectManager::InsertEntry(MRTC_ObjMgr_Entry* _pEntry)
{
	_pEntry->m_pParent = nullptr;
	if (!m_pRoot)
	{
		m_pRoot = _pEntry;
		m_pRoot->MRTC_AddRef();
		return;
	}
	MRTC_ObjMgr_Entry* pNode = m_pRoot;
	for (;;)
	{
		bool bLeft = MRTC_CompareEntryName(_pEntry->m_Name.Str(), pNode->m_Name.Str()) < 0;
		TPtr<MRTC_ObjMgr_Entry>& spChild = bLeft ? pNode->m_spLeft : pNode->m_spRight;
		if (!spChild)
		{
			spChild = _pEntry;
			_pEntry->m_pParent = pNode;
			return;
		}
		pNode = spChild;
	}
}

// Re-inserts every node of a detached subtree, each node's children before the node.
void MRTC_ObjectManager::InsertSubTree(MRTC_ObjMgr_Entry* _pEntry)
{
	if (!_pEntry)
		return;
	TPtr<MRTC_ObjMgr_Entry> spKeep = _pEntry;
	TPtr<MRTC_ObjMgr_Entry> spLeft = _pEntry->m_spLeft;
	TPtr<MRTC_ObjMgr_Entry> spRight = _pEntry->m_spRight;
	_pEntry->m_spLeft = nullptr;
	_pEntry->m_spRight = nullptr;
	_pEntry->m_pParent = nullptr;
	if (spLeft)
		spLeft->m_pParent = nullptr;
	if (spRight)
		spRight->m_pParent = nullptr;
	InsertSubTree(spLeft);
	InsertSubTree(spRight);
	InsertEntry(_pEntry);
}

MRTC_ObjMgr_Entry* MRTC_ObjectManager::NewEntry(CReferenceCount* _pObj, const char* _pName, const char* _pFunction)
{
	MRTC_ObjMgr_Entry* pEntry = new MRTC_ObjMgr_Entry;
	if (!pEntry)
		ThrowError_static(_pFunction, "Out of memory.");
	pEntry->m_spObj = _pObj;
	pEntry->m_Name.Capture(_pName ? _pName : "");
	return pEntry;
}

bool MRTC_ObjectManager::RegisterObject(TPtr<CReferenceCount> _spObj, const char* _pName)
{
	LogToSystemLog(CStr("(MRTC_ObjectManager::RegisterObject) %s, %.8lx", _pName ? _pName : "", (uint64)(umint)_spObj.Get()));
	MRTC_ObjMgr_Entry* pEntry = NewEntry(_spObj, _pName, "MRTC_ObjectManager::RegisterObject");
	TPtr<MRTC_ObjMgr_Entry> spEntry = pEntry;
	InsertEntry(pEntry);
	return true;
}

TPtr<CReferenceCount> MRTC_ObjectManager::CreateObject(const char* _pClassName, const char* _pObjectName)
{
	MRTC_ProfileScope Scope("MRTC_ObjectManager::CreateObject");
	CObj* pObj = m_ClassRegistry.CreateObject(_pClassName);
	if (!pObj)
		return nullptr;
	CReferenceCount* pRef = dynamic_cast<CReferenceCount*>(pObj);
	if (!pRef)
	{
		delete pObj;
		return nullptr;
	}
	TPtr<CReferenceCount> spObj = pRef;
	MRTC_ObjMgr_Entry* pEntry = NewEntry(pRef, _pObjectName, "MRTC_ObjectManager::CreateObject");
	TPtr<MRTC_ObjMgr_Entry> spEntry = pEntry;
	InsertEntry(pEntry);
	return spObj;
}

bool MRTC_ObjectManager::UnregisterObject(TPtr<CReferenceCount> _spObj, const char* _pName)
{
	if (_spObj)
		LogToSystemLog(CStr("(MRTC_ObjectManager::UnregisterObject) %s, %.8lx, class %s", _pName ? _pName : "",
			(uint64)(umint)_spObj.Get(), _spObj->MRTC_ClassName()));
	else
		LogToSystemLog(CStr("(MRTC_ObjectManager::UnregisterObject) %s, Unknown object", _pName ? _pName : ""));

	MRTC_ObjMgr_Entry* pFound = FindEntry(_pName);
	if (!pFound)
		return false;
	TPtr<MRTC_ObjMgr_Entry> spEntry = pFound;

	spEntry->m_nRef--;
	if (spEntry->m_nRef < 0)
		ThrowError_static("MRTC_ObjectManager::UnregisterObject", CStr("nRef == %d", spEntry->m_nRef).Str());
	if (spEntry->m_nRef > 0)
		return true;

	// Detach the entry from its parent, or from the root.
	MRTC_ObjMgr_Entry* pParent = spEntry->m_pParent;
	if (pParent)
	{
		if (pParent->m_spLeft.Get() == spEntry.Get())
			pParent->m_spLeft = nullptr;
		else
			pParent->m_spRight = nullptr;
	}
	else
	{
		MRTC_ObjMgr_Entry* pRoot = m_pRoot;
		m_pRoot = nullptr;
		if (pRoot->MRTC_DelRef() == 0)
			pRoot->MRTC_Delete();
	}
	spEntry->m_pParent = nullptr;

	TPtr<MRTC_ObjMgr_Entry> spLeft = spEntry->m_spLeft;
	TPtr<MRTC_ObjMgr_Entry> spRight = spEntry->m_spRight;
	spEntry->m_spLeft = nullptr;
	spEntry->m_spRight = nullptr;
	if (spLeft)
		spLeft->m_pParent = nullptr;
	if (spRight)
		spRight->m_pParent = nullptr;

	// Put the two subtrees back.
	if (!m_pRoot)
	{
		if (spLeft)
		{
			m_pRoot = spLeft;
			m_pRoot->MRTC_AddRef();
			InsertSubTree(spRight);
		}
		else if (spRight)
		{
			m_pRoot = spRight;
			m_pRoot->MRTC_AddRef();
		}
	}
	else
	{
		InsertSubTree(spLeft);
		InsertSubTree(spRight);
	}

	spEntry->m_spObj = nullptr;
	return true;
}

void MRTC_ObjectManager::UnregisterAll()
{
	LogToSystemLog("(MRTC_ObjectManager::UnregisterAll) ...");
	while (m_pRoot)
	{
		TPtr<MRTC_ObjMgr_Entry> spRoot = m_pRoot;
		CStr Name = spRoot->m_Name;
		// Force removal whatever the registration count.
		spRoot->m_nRef = 1;
		UnregisterObject(spRoot->m_spObj, Name.Str());
	}
	LogToSystemLog("(MRTC_ObjectManager::UnregisterAll) Done.");
}

TPtr<CReferenceCount> MRTC_ObjectManager::GetRegisteredObject(const char* _pName)
{
	MRTC_ObjMgr_Entry* pEntry = FindEntry(_pName);
	if (!pEntry)
		return nullptr;
	return pEntry->m_spObj;
}

void MRTC_ObjectManager::ModuleAttach(const void* _pModule)
{
	pthread_mutex_lock(&g_ObjectManagerMutex);
	m_ModuleCount++;
	int Count = m_ModuleCount;
	pthread_mutex_unlock(&g_ObjectManagerMutex);
	MRTC_Trace("MRTC Memory manager module attach (%lx) = %d\n (Release)", (uint64)(umint)_pModule, Count);
}

void MRTC_ObjectManager::ModuleDetach(const void* _pModule)
{
	pthread_mutex_lock(&g_ObjectManagerMutex);
	m_ModuleCount--;
	int Count = m_ModuleCount;
	pthread_mutex_unlock(&g_ObjectManagerMutex);
	MRTC_Trace("MRTC Memory manager module detach (%lx) = %d\n", (uint64)(umint)_pModule, Count);
}

void MRTC_ObjectManager::FinalDetach()
{
	pthread_mutex_lock(&g_ObjectManagerMutex);
	if (m_ModuleCount == 0)
	{
		// The byte-stream manager goes first, so its blocks are not reported as leaks.
		CByteStreamManager* pByteStreamManager = (CByteStreamManager*)m_pByteStreamManager;
		m_pByteStreamManager = nullptr;
		delete pByteStreamManager;
		m_pMemoryManager->DisplayLeaks();
		// Detach the module: its next use attaches to this manager again, with a fresh
		// byte-stream manager made on first use.
		if (this == g_pProcessObjectManager)
		{
			// Scopes go out of line until one attaches the module again.
			m_ContextStack.m_InlineLimit = 0;
			g_pObjectManager.store(nullptr, std::memory_order_release);
			g_pMemoryManager.store(nullptr, std::memory_order_release);
		}
		MRTC_Trace("Memory leaks checked\n");
	}
	pthread_mutex_unlock(&g_ObjectManagerMutex);
}

// ---------------------------------------------------------------------------------
// Core unit start-up objects: the container hook adds the module's class container
// to the registry; the module attach counts the module in. Both leave at exit, the
// hook last.
// ---------------------------------------------------------------------------------
class MRTC_ClassContainerHook
{
public:
	MRTC_ClassContainerHook()
	{
		MRTC_GetObjectManager()->GetClassRegistry()->AddClassContainer(MRTC_GetModuleClassContainer());
	}
	~MRTC_ClassContainerHook()
	{
		try
		{
			MRTC_GetObjectManager()->GetClassRegistry()->RemoveClassContainer(MRTC_GetModuleClassContainer());
		}
		catch (CCException&)
		{
		}
	}
};

class MRTC_ModuleAttach
{
public:
	MRTC_ModuleAttach() { MRTC_GetObjectManager()->ModuleAttach(this); }
	~MRTC_ModuleAttach() { MRTC_GetObjectManager()->ModuleDetach(this); }
};

// The hook is built before the module attach and destroyed after it.
static MRTC_ClassContainerHook g_MRTC_ClassContainerHook;
static MRTC_ModuleAttach g_MRTC_ModuleAttach;
