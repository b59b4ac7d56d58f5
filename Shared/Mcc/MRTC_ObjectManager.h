// The object manager: the one object of the process that everything else finds. It
// owns the memory manager pointer, the class registry, the profiling context stack and
// call graph, the global lock, the main thread's id, the system-information record and
// the table of named objects through which the shared services ("SYSTEM",
// "SYSTEM.LOG", "SYSTEM.EXCEPTIONLOG", ...) find each other.
//
// It is a process-local singleton created on first use (the first allocation of the
// process); its address is published nowhere outside the process.
#ifndef MRTC_OBJECTMANAGER_H
#define MRTC_OBJECTMANAGER_H

#include "Mrtc.h"
#include "MRTC_CallGraph.h"
#include "MRTC_System.h"

class CDA_MemoryManager;
class MRTC_CriticalSection;
class MRTC_ObjMgr_Entry;
class CStr;

class MRTC_ObjectManager
{
protected:
	CDA_MemoryManager* m_pMemoryManager;
	void* m_pByteStreamManager;
	int32 m_ModuleCount;
	MRTC_ObjMgr_Entry* m_pRoot; // owned reference to the root entry
	MRTC_CClassRegistry m_ClassRegistry;
	uint8 m_DynamicMode;
	MRTC_CallGraph* m_pCallGraph;
	MRTC_ContextStack m_ContextStack;
	uint64 m_MainThreadID;
	MRTC_CriticalSection* m_pGlobalLock;
	MRTC_SystemInfo m_SystemInfo;

	MRTC_ObjMgr_Entry* FindEntry(const char* _pName) const;
	void InsertEntry(MRTC_ObjMgr_Entry* _pEntry);
	void InsertSubTree(MRTC_ObjMgr_Entry* _pEntry);
	MRTC_ObjMgr_Entry* NewEntry(CReferenceCount* _pObj, const char* _pName, const char* _pFunction);

public:
	MRTC_ObjectManager(CDA_MemoryManager* _pMemoryManager);
	virtual ~MRTC_ObjectManager();

	virtual MRTC_CClassRegistry* GetClassRegistry();
	// Creates an object by class name and registers it under _pObjectName; null when
	// nothing was made.
	virtual TPtr<CReferenceCount> CreateObject(const char* _pClassName, const char* _pObjectName);
	// Creates an object by class name (null when the class is unknown or abstract);
	// registers nothing.
	virtual CReferenceCount* CreateObject(const char* _pClassName);
	virtual uint8 GetFlags();
	virtual void SetFlags(uint8 _Flags);
	// Adds a named entry holding a reference to the object; returns true.
	virtual bool RegisterObject(TPtr<CReferenceCount> _spObj, const char* _pName);
	// Removes the entry of that name (the object is used only for the log line);
	// returns false when no entry has the name.
	virtual bool UnregisterObject(TPtr<CReferenceCount> _spObj, const char* _pName);
	virtual void UnregisterAll();
	// The object registered under the (case-sensitive) name, or null.
	virtual TPtr<CReferenceCount> GetRegisteredObject(const char* _pName);

	bool InMainThread() const;
	uint64 GetMainThreadID() const { return m_MainThreadID; }
	MRTC_CriticalSection* GetGlobalLock() { return m_pGlobalLock; }
	MRTC_CallGraph* GetCallGraph() { return m_pCallGraph; }
	MRTC_ContextStack* GetContextStack() { return &m_ContextStack; }
	MRTC_SystemInfo& GetSystemInfo() { return m_SystemInfo; }
	CDA_MemoryManager* GetMemoryManager() { return m_pMemoryManager; }
	void*& ByteStreamManager() { return m_pByteStreamManager; }
	int32 GetModuleCount() const { return m_ModuleCount; }

	// Module attach and detach: count a module in and out of the process.
	void ModuleAttach(const void* _pModule);
	void ModuleDetach(const void* _pModule);
	// End of the last module. With no module attached (count 0), in this order: destroys
	// the byte-stream manager and clears its pointer, asks the memory manager for its
	// leak report, detaches the calling module from the process's manager (its next use
	// attaches it again, to the same manager) and traces "Memory leaks checked\n". With
	// a module still attached it does nothing. No file of the byte-stream manager may be
	// open.
	void FinalDetach();
};

// The process's object manager, created on first use.
MRTC_ObjectManager* MRTC_GetObjectManager();
// The process's object manager, or null while it is not made yet (creates nothing).
MRTC_ObjectManager* MRTC_FindObjectManager();

// Typed lookup of a named object: null when nothing is registered under the name or
// the object is of another type.
template <class T>
TPtr<T> MRTC_GetRegisteredObject(const char* _pName)
{
	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject(_pName);
	return TPtr<T>(dynamic_cast<T*>(spObj.Get()));
}

#endif
