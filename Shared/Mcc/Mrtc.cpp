// Object model, run-time class records, module containers and the class registry.
#include "Mrtc.h"

#include "MDA_MemoryManager.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_Str.h"
#include "MRTC_System.h"

#include <cxxabi.h>
#include <cstdlib>
#include <cstring>

// ---------------------------------------------------------------------------------
// The two built-in records.
// ---------------------------------------------------------------------------------
constinit MRTC_RuntimeClass CObj::m_RuntimeClass("CObj", int32(sizeof(CObj)), 1, nullptr, nullptr, __FILE__, __LINE__);
// Runs during the module's dynamic initialisation. The record and the module container are both
// constant-initialised, so they are ready whatever order the source files' registrars run in.
static MRTC_ClassRegistrar g_MRTC_Registrar_CObj(&CObj::m_RuntimeClass);

constinit MRTC_RuntimeClass CReferenceCount::m_RuntimeClass("CReferenceCount", int32(sizeof(CReferenceCount)), 0, nullptr,
	&CObj::m_RuntimeClass, __FILE__, __LINE__);
static MRTC_ClassRegistrar g_MRTC_Registrar_CReferenceCount(&CReferenceCount::m_RuntimeClass);

// ---------------------------------------------------------------------------------
// CObj / CReferenceCount
// ---------------------------------------------------------------------------------
MRTC_RuntimeClass* CObj::MRTC_GetRuntimeClass() const
{
	return &m_RuntimeClass;
}

void CObj::MRTC_Reserved()
{
	__builtin_trap();
}

const char* CObj::MRTC_ClassName() const
{
	// Goes through the virtual call, so a derived class that overrides MRTC_GetRuntimeClass
	// reports its own name without overriding this method.
	return MRTC_GetRuntimeClass()->m_ClassName;
}

int CObj::MRTC_ObjSize() const
{
	return int(sizeof(CObj));
}

MRTC_RuntimeClass* CReferenceCount::MRTC_GetRuntimeClass() const
{
	return &m_RuntimeClass;
}

void CReferenceCount::MRTC_Delete()
{
	// The count must be lowered before the delete, because finding the record takes a virtual call
	// on the living object. Objects not made by a factory never raised the count, so they skip
	// this.
	if (MRTC_IsDynamic())
		MRTC_GetRuntimeClass()->RemoveDynamicInstance();
	delete this;
}

void* CReferenceCount::operator new(size_t _Size) noexcept
{
	// Being noexcept, a null result makes the new expression yield null without running the
	// constructor; class factories test for that.
	return MRTC_GetMemoryManager()->Alloc(_Size);
}

void CReferenceCount::operator delete(void* _p) noexcept
{
	MRTC_GetMemoryManager()->Free(_p);
}

// Deallocation functions are noexcept by default, so without noexcept(false) the throw below would
// end the program.
void TPtrBase::operator delete(void* _p) noexcept(false)
{
	// The smart pointer has already released its pointee. Its memory is given back
	// rather than leaked, then the caller learns that this is not allowed.
	::operator delete(_p);
	throw CCException(nullptr, "TPtrBase<?>::operator delete", MRTC_LOCATION, "Delete is not allowed on smart-pointers.", 0);
}

// ---------------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------------
static inline uint8 MRTC_FoldClassChar(uint8 _c)
{
	if ((_c >= 0x61 && _c <= 0x7a) || (_c >= 0xe0 && _c <= 0xfe))
		return uint8(_c - 0x20);
	return _c;
}

int MRTC_ClassNameCompare(const char* _pA, const char* _pB)
{
	// Compared as unsigned bytes so that characters from 0x80 up sort after ASCII, whether or not
	// plain char is signed.
	const uint8* a = (const uint8*)_pA;
	const uint8* b = (const uint8*)_pB;
	for (;;)
	{
		uint8 ca = MRTC_FoldClassChar(*a);
		uint8 cb = MRTC_FoldClassChar(*b);
		// The end of either text is tested before the characters are compared, so a name sorts
		// ahead of its own extensions: "CObj" against "CObject" gives -1.
		if (!*a || !*b)
		{
			if (!*a && !*b)
				return 0;
			return (!*a) ? -1 : 1;
		}
		if (ca != cb)
			return (ca < cb) ? -1 : 1;
		a++;
		b++;
	}
}

const char* MRTC_TypeName(const std::type_info& _Type, char* _pBuffer, int _BufferSize)
{
	if (_BufferSize <= 0)
		return _pBuffer;
	int Status = 0;
	char* pDemangled = abi::__cxa_demangle(_Type.name(), nullptr, nullptr, &Status);
	// Falls back to the raw name from type_info when demangling fails, so the buffer still
	// receives a usable text.
	const char* pName = (Status == 0 && pDemangled) ? pDemangled : _Type.name();
	MRTC_snprintf(_pBuffer, _BufferSize, "class %s", pName);
	// __cxa_demangle allocated this buffer with malloc, so it must go back through free.
	if (pDemangled)
		free(pDemangled);
	return _pBuffer;
}

// ---------------------------------------------------------------------------------
// Module container
// ---------------------------------------------------------------------------------
extern "C" MRTC_ClassContainer* MRTC_GetClassContainer()
{
	return MRTC_GetModuleClassContainer();
}

void MRTC_ClassContainer::Insert(MRTC_RuntimeClass* _pRec)
{
	// The first record becomes the root and stays there; the order of later insertions decides the
	// shape of the tree.
	if (!m_pRoot)
		m_pRoot = _pRec;
	else
		Insert_r(m_pRoot, _pRec);
}

void MRTC_ClassContainer::Insert_r(MRTC_RuntimeClass* _pNode, MRTC_RuntimeClass* _pRec)
{
	// Iterative descent: the tree is never rebalanced and can be deep.
	for (;;)
	{
		int Cmp = MRTC_ClassNameCompare(_pRec->m_ClassName, _pNode->m_ClassName);
		if (Cmp == 0)
			ThrowError_static("MRTC_ClassContainer::Insert_r", "Internal error. (Class allready registered.");
		// A reference to the parent's link, so assigning through it hooks the record into the
		// tree. The record itself becomes the node; nothing is allocated.
		MRTC_RuntimeClass*& pChild = (Cmp < 0) ? _pNode->m_pLeft : _pNode->m_pRight;
		if (!pChild)
		{
			pChild = _pRec;
			return;
		}
		_pNode = pChild;
	}
}

MRTC_RuntimeClass* MRTC_ClassContainer::Find(const char* _pName) const
{
	if (!_pName)
		return nullptr;
	MRTC_RuntimeClass* pNode = m_pRoot;
	while (pNode)
	{
		// Must use the same comparison as Insert_r, or the search would turn away from the branch
		// that holds the name.
		int Cmp = MRTC_ClassNameCompare(_pName, pNode->m_ClassName);
		if (Cmp == 0)
			return pNode;
		pNode = (Cmp < 0) ? pNode->m_pLeft : pNode->m_pRight;
	}
	return nullptr;
}

static void MRTC_ForEach_r(MRTC_RuntimeClass* _pNode, void (*_pfn)(MRTC_RuntimeClass*, void*), void* _pContext)
{
	// Recurses into the left subtree and loops along the right, so stack depth grows with left
	// links alone. The right link is read after the callback, which must therefore leave the
	// record in place.
	while (_pNode)
	{
		MRTC_ForEach_r(_pNode->m_pLeft, _pfn, _pContext);
		_pfn(_pNode, _pContext);
		_pNode = _pNode->m_pRight;
	}
}

void MRTC_ClassContainer::ForEach(void (*_pfn)(MRTC_RuntimeClass* _pRec, void* _pContext), void* _pContext) const
{
	MRTC_ForEach_r(m_pRoot, _pfn, _pContext);
}

int MRTC_ClassContainer::Count() const
{
	int n = 0;
	// A lambda without captures converts to the plain function pointer ForEach takes, so the
	// counter travels through the context pointer.
	ForEach([](MRTC_RuntimeClass*, void* _pCount) { (*(int*)_pCount)++; }, &n);
	return n;
}

// ---------------------------------------------------------------------------------
// Class registry
// ---------------------------------------------------------------------------------
typedef MRTC_ClassContainer* (*PFN_MRTC_GetClassContainer)();
typedef void (*PFN_MRTC_DLLProcess)(MRTC_ObjectManager*);

// One loaded class library. The entry owns its copy of the name and the module handle, and it
// lives while m_nUse is above zero.
struct MRTC_ClassLibrary
{
	char* m_pName;
	void* m_hModule;
	int m_nUse;
	PFN_MRTC_GetClassContainer m_pfnGetClassContainer;
	PFN_MRTC_DLLProcess m_pfnAttach;
	PFN_MRTC_DLLProcess m_pfnDetach;
	MRTC_ClassLibrary* m_pNext;
};

static const char* g_MRTC_DashLine = "-------------------------------------------------------------------";

MRTC_CClassRegistry::MRTC_CClassRegistry() : m_pContainers(nullptr), m_pLibraries(nullptr)
{
}

MRTC_CClassRegistry::~MRTC_CClassRegistry()
{
	// Each call unlinks the current head, so the loop ends once the list is empty. The list nodes
	// are freed, but the containers belong to their modules.
	while (m_pContainers)
		RemoveClassContainer(m_pContainers->m_pContainer);
}

void MRTC_CClassRegistry::AddClassContainer(MRTC_ClassContainer* _pContainer)
{
	CContainerNode* pNode = (CContainerNode*)MRTC_GetMemoryManager()->Alloc(sizeof(CContainerNode));
	if (!pNode)
		ThrowMemError("AddClassContainer");
	pNode->m_pContainer = _pContainer;
	// Added at the front, so a newer module is searched first and its class hides one of the same
	// name in an older module.
	pNode->m_pNext = m_pContainers;
	m_pContainers = pNode;
}

void MRTC_CClassRegistry::RemoveClassContainer(MRTC_ClassContainer* _pContainer)
{
	// Walks the links rather than the nodes, so removing the head needs no special case.
	CContainerNode** ppNode = &m_pContainers;
	while (*ppNode)
	{
		if ((*ppNode)->m_pContainer == _pContainer)
		{
			CContainerNode* pNode = *ppNode;
			*ppNode = pNode->m_pNext;
			MRTC_GetMemoryManager()->Free(pNode);
			return;
		}
		ppNode = &(*ppNode)->m_pNext;
	}
	ThrowError("MRTC_CClassRegistry::RemoveClassContainer", "Container not in class-registry.");
}

int MRTC_CClassRegistry::GetNumContainers() const
{
	int n = 0;
	for (CContainerNode* p = m_pContainers; p; p = p->m_pNext)
		n++;
	return n;
}

MRTC_RuntimeClass* MRTC_CClassRegistry::GetRuntimeClass(const char* _pName)
{
	MRTC_ProfileScope Scope("MRTC_CClassRegistry::GetRuntimeClass");
	for (CContainerNode* p = m_pContainers; p; p = p->m_pNext)
	{
		MRTC_RuntimeClass* pRec = p->m_pContainer->Find(_pName);
		if (pRec)
			return pRec;
	}
	return nullptr;
}

CReferenceCount* MRTC_CClassRegistry::CreateObject(const char* _pName)
{
	MRTC_ProfileScope Scope("MRTC_CClassRegistry::CreateObject");
	MRTC_RuntimeClass* pRec = GetRuntimeClass(_pName);
	// Null covers both an unknown name and a class registered without a factory; callers can't
	// tell the two apart.
	if (!pRec || !pRec->m_pfnCreateObject)
		return nullptr;
	return pRec->m_pfnCreateObject();
}

MRTC_ClassLibrary* MRTC_CClassRegistry::FindClassLibrary(const char* _pName)
{
	// Library names are matched without regard to case, so two spellings that differ in case share
	// one entry and one use count.
	for (MRTC_ClassLibrary* p = m_pLibraries; p; p = p->m_pNext)
		if (MRTC_ClassNameCompare(p->m_pName, _pName) == 0)
			return p;
	return nullptr;
}

void MRTC_CClassRegistry::LoadClassLibrary(const char* _pName)
{
	LogToSystemLog(CStr("(MRTC_CClassRegistry::LoadClassLibrary) %s", _pName));

	MRTC_ClassLibrary* pLib = FindClassLibrary(_pName);
	// A library already loaded just gains a use. Its container is not added again and its attach
	// function is not called again.
	if (pLib)
		pLib->m_nUse++;
	else
	{
		void* hModule = MRTC_SystemInfo::OS_LoadLibrary(_pName);
		if (!hModule)
		{
			const char* pError = MRTC_SystemInfo::OS_GetLoadError();
			// When the system gives no error text, control falls through with a null module and
			// ends in the "Not a valid" error below.
			if (pError && *pError)
				ThrowError("MRTC_CClassRegistry::LoadClassLibrary", CStr("Win32: %s", pError).Str());
		}

		PFN_MRTC_DLLProcess pfnAttach = nullptr;
		PFN_MRTC_DLLProcess pfnDetach = nullptr;
		PFN_MRTC_GetClassContainer pfnGetContainer = nullptr;
		if (hModule)
		{
			pfnAttach = (PFN_MRTC_DLLProcess)MRTC_SystemInfo::OS_GetProcAddress(hModule, "MRTC_DLLAttachProcess");
			pfnDetach = (PFN_MRTC_DLLProcess)MRTC_SystemInfo::OS_GetProcAddress(hModule, "MRTC_DLLDetachProcess");
			pfnGetContainer =
				(PFN_MRTC_GetClassContainer)MRTC_SystemInfo::OS_GetProcAddress(hModule, "MRTC_GetClassContainer");
		}
		// The pointers are still null if the load failed, so this one test covers a missing module
		// and a missing export. Past it, hModule is valid.
		if (!pfnAttach || !pfnDetach || !pfnGetContainer)
		{
			if (hModule)
				MRTC_SystemInfo::OS_FreeLibrary(hModule);
			ThrowError("MRTC_CClassRegistry::LoadClassLibrary", CStr("Not a valid MRTC class-library DLL. (%s)", _pName).Str());
		}

		// Allocated without exceptions so that the module can be released before the failure is
		// reported.
		pLib = new (std::nothrow) MRTC_ClassLibrary;
		size_t NameLen = strlen(_pName);
		char* pNameCopy = pLib ? new (std::nothrow) char[NameLen + 1] : nullptr;
		if (!pLib || !pNameCopy)
		{
			// pLib may be null here, which delete accepts.
			delete pLib;
			MRTC_SystemInfo::OS_FreeLibrary(hModule);
			ThrowError("MRTC_CClassRegistry::LoadClassLibrary", "Out of memory.");
		}
		memcpy(pNameCopy, _pName, NameLen + 1);
		pLib->m_pName = pNameCopy;
		pLib->m_hModule = hModule;
		pLib->m_nUse = 1;
		pLib->m_pfnGetClassContainer = pfnGetContainer;
		pLib->m_pfnAttach = pfnAttach;
		pLib->m_pfnDetach = pfnDetach;
		pLib->m_pNext = nullptr;

		// Asked for before anything is linked into the registry, so a null container can be undone
		// by freeing the module and the entry.
		MRTC_ClassContainer* pContainer = pfnGetContainer();
		if (!pContainer)
		{
			MRTC_SystemInfo::OS_FreeLibrary(hModule);
			delete[] pLib->m_pName;
			delete pLib;
			ThrowError("MRTC_CClassRegistry::LoadClassLibrary", "DLL provided an invalid class-container.");
		}

		LogToSystemLog(g_MRTC_DashLine);
		LogToSystemLog(CStr("(ADDING) %s, Dynamic classes:", _pName));
		AddClassContainer(pContainer);
		LogToSystemLog(g_MRTC_DashLine);

		pLib->m_pNext = m_pLibraries;
		m_pLibraries = pLib;
		// Attach comes last, when the container is registered and the entry linked, so the
		// library's attach code can already find its own classes by name.
		pfnAttach(MRTC_GetObjectManager());
	}

	LogToSystemLog(CStr("(MRTC_CClassRegistry::LoadClassLibrary) Done."));
}

void MRTC_CClassRegistry::UnloadClassLibrary(const char* _pName)
{
	LogToSystemLog(CStr("(MRTC_CClassRegistry::UnloadClassLibrary) %s", _pName));

	MRTC_ClassLibrary* pLib = FindClassLibrary(_pName);
	if (!pLib)
		ThrowError("MRTC_CClassRegistry::UnloadClassLibrary", CStr("Invalid class-library. (%s)", _pName).Str());

	pLib->m_nUse--;
	// Earlier unloads merely lower the count; the one that matches the last outstanding load tears
	// the library down.
	if (pLib->m_nUse == 0)
	{
		// Detach mirrors attach: it runs while the library's classes are still registered, so it
		// can still look them up.
		pLib->m_pfnDetach(MRTC_GetObjectManager());
		LogToSystemLog(g_MRTC_DashLine);
		LogToSystemLog(CStr("(REMOVING) %s, Dynamic classes:", _pName));
		// The container and its records live inside the library, so they must leave the registry
		// before the module is freed, or later searches would follow dangling pointers.
		RemoveClassContainer(pLib->m_pfnGetClassContainer());
		LogToSystemLog(g_MRTC_DashLine);

		MRTC_ClassLibrary** ppLib = &m_pLibraries;
		// Needs no null test, as pLib was found in this same list.
		while (*ppLib != pLib)
			ppLib = &(*ppLib)->m_pNext;
		*ppLib = pLib->m_pNext;

		// Comes after the last call through the library's function pointers. Objects made by its
		// classes must be gone by now, since their virtual tables and code sit in the module.
		MRTC_SystemInfo::OS_FreeLibrary(pLib->m_hModule);
		delete[] pLib->m_pName;
		delete pLib;
	}

	LogToSystemLog(CStr("(MRTC_CClassRegistry::UnloadClassLibrary) Done."));
}

void MRTC_CClassRegistry::DumpClasses(MRTC_RuntimeClass* _pRoot, bool _bOnlyLive)
{
	if (!_pRoot)
		return;
	// Left subtree, node, right subtree gives the log in name order. The live filter skips
	// printing a node but still visits its children.
	DumpClasses(_pRoot->m_pLeft, _bOnlyLive);
	if (!_bOnlyLive || _pRoot->m_nDynamicInstances > 0)
	{
		LogToSystemLog(CStr("        Class '%s',  Parent '%s',  DynamicInstances %d", _pRoot->m_ClassName,
			_pRoot->m_pParent ? _pRoot->m_pParent->m_ClassName : "N/A", _pRoot->m_nDynamicInstances));
	}
	DumpClasses(_pRoot->m_pRight, _bOnlyLive);
}

// Collects the records whose names begin with the prefix, compared without regard to
// case as the tree is ordered, so names whose case differs from the prefix are found.
static void MRTC_FindClasses_r(MRTC_RuntimeClass* _pNode, const char* _pPrefix, size_t _PrefixLen,
	MRTC_RuntimeClass** _ppOut, int _Capacity, int& _nFound)
{
	// A full output array stops the descent, so the matches kept from a container are the first
	// ones in name order.
	if (!_pNode || _nFound >= _Capacity)
		return;
	// Tells where the prefix lies relative to this name: -1 before it, 1 after it, 0 when the name
	// begins with the prefix.
	int Cmp = 0;
	{
		// Compare the prefix with the node's name cut to the prefix's length.
		size_t i = 0;
		const uint8* pName = (const uint8*)_pNode->m_ClassName;
		const uint8* pPrefix = (const uint8*)_pPrefix;
		for (; i < _PrefixLen; i++)
		{
			uint8 a = MRTC_FoldClassChar(pPrefix[i]);
			uint8 b = MRTC_FoldClassChar(pName[i]);
			if (!pName[i])
			{
				// The name ended inside the prefix, so it sorts before any match and the search
				// goes right. With prefix "CObj", a node named "CO" lands here.
				Cmp = 1;
				break;
			}
			if (a != b)
			{
				Cmp = (a < b) ? -1 : 1;
				break;
			}
		}
	}
	// Names sharing a prefix are neighbours in the order but may lie on both sides of a matching
	// node, so a match searches left and right while a mismatch drops one side.
	if (Cmp <= 0)
		MRTC_FindClasses_r(_pNode->m_pLeft, _pPrefix, _PrefixLen, _ppOut, _Capacity, _nFound);
	// Capacity is tested again because the left subtree may have filled the array.
	if (Cmp == 0 && _nFound < _Capacity)
		_ppOut[_nFound++] = _pNode;
	if (Cmp >= 0)
		MRTC_FindClasses_r(_pNode->m_pRight, _pPrefix, _PrefixLen, _ppOut, _Capacity, _nFound);
}

int MRTC_CClassRegistry::FindClasses(const char* _pPrefix, MRTC_RuntimeClass** _ppOut, int _Capacity)
{
	int nFound = 0;
	// A null prefix has length 0, which matches each name, so it lists whole containers.
	size_t PrefixLen = _pPrefix ? strlen(_pPrefix) : 0;
	for (CContainerNode* p = m_pContainers; p; p = p->m_pNext)
		MRTC_FindClasses_r(p->m_pContainer->m_pRoot, _pPrefix ? _pPrefix : "", PrefixLen, _ppOut, _Capacity, nFound);
	// The count never passes a non-negative _Capacity, so a result equal to it may mean that more
	// classes matched. Results are sorted within a container, not across containers.
	return nFound;
}

// ---------------------------------------------------------------------------------
// Creation helpers
// ---------------------------------------------------------------------------------
CReferenceCount* MRTC_SafeCreateObject(const char* _pClassName, const std::type_info& _Type)
{
	CReferenceCount* pObj = MRTC_GetObjectManager()->CreateObject(_pClassName);
	if (!pObj)
		ThrowError_static("MRTC_SafeCreateObject", CStr("Could not instance object of class %s", _pClassName).Str());
	// Applied to the dereferenced object, typeid gives its dynamic type, so a class derived from
	// _Type is refused too. This exact match is what lets TSafeCreateObject use a static_cast.
	if (typeid(*pObj) != _Type)
	{
		// Deleted through MRTC_Delete so that the class's live-instance count, which
		// the factory raised, comes down again.
		pObj->MRTC_Delete();
		char TypeName[256];
		MRTC_TypeName(_Type, TypeName, sizeof(TypeName));
		ThrowError_static("MRTC_SafeCreateObject",
			CStr("Object of %s expected, but class %s was created.", TypeName, _pClassName).Str());
	}
	return pObj;
}

CReferenceCount* MRTC_CreateObjectOfType(const char* _pClassName, const std::type_info& _Type)
{
	CReferenceCount* pObj = MRTC_GetObjectManager()->CreateObject(_pClassName);
	if (!pObj)
		return nullptr;
	if (typeid(*pObj) != _Type)
	{
		// The new object has no references yet, so no smart pointer will release it and it has to
		// be deleted here.
		pObj->MRTC_Delete();
		return nullptr;
	}
	return pObj;
}
