// Runtime core: the object model (CObj, CReferenceCount, smart pointers), run-time
// class records, module class containers, the class registry and the registration
// forms that every creatable class uses.
#ifndef MRTC_H
#define MRTC_H

#include "MRTC_Types.h"

#include <new>
#include <typeinfo>

// The name of the source file at hand without its folders, for the locations of
// errors: the folders of the machine that built the program mean nothing to the user
// who reads the error.
#ifdef __FILE_NAME__
#define MRTC_SOURCE_FILE __FILE_NAME__
#else
#define MRTC_SOURCE_FILE __FILE__
#endif

class CObj;
class CReferenceCount;
class MRTC_RuntimeClass;
class MRTC_ClassContainer;
class MRTC_CClassRegistry;
class MRTC_ObjectManager;

typedef CReferenceCount* (*PFN_MRTC_CreateObject)();

// ---------------------------------------------------------------------------------
// Run-time class record: one static record per registered class. Records are built
// by constant initialisation (name, size, flags, factory, parent) and linked into
// their module's name tree by the registrar that follows each record.
// ---------------------------------------------------------------------------------
class MRTC_RuntimeClass
{
public:
	const char* m_ClassName;           // static text, not copied
	int32 m_nDynamicInstances;          // live objects made by this class's factory
	int32 m_ClassSize;
	uint32 m_Flags;                     // stored, never interpreted by the registry
	PFN_MRTC_CreateObject m_pfnCreateObject; // null for abstract classes
	MRTC_RuntimeClass* m_pParent;       // null only for CObj
	MRTC_RuntimeClass* m_pLeft;         // module name tree: lower names
	MRTC_RuntimeClass* m_pRight;        // module name tree: higher names

	// The source file and line of the registration are accepted and not kept.
	constexpr MRTC_RuntimeClass(const char* _pName, int32 _Size, uint32 _Flags, PFN_MRTC_CreateObject _pfnCreate,
		MRTC_RuntimeClass* _pParent, const char* _pFile = nullptr, int _Line = 0)
		: m_ClassName(_pName), m_nDynamicInstances(0), m_ClassSize(_Size), m_Flags(_Flags),
		  m_pfnCreateObject(_pfnCreate), m_pParent(_pParent), m_pLeft(nullptr), m_pRight(nullptr)
	{
		(void)_pFile;
		(void)_Line;
	}

	void AddDynamicInstance() { m_nDynamicInstances++; }
	void RemoveDynamicInstance() { m_nDynamicInstances--; }
};

// Case-insensitive class-name comparison of the registry: a-z and 0xE0-0xFE fold down
// by 0x20 (0xFF does not), bytes compare unsigned, a text that ends first sorts first.
// Returns -1, 0 or 1.
int MRTC_ClassNameCompare(const char* _pA, const char* _pB);

// ---------------------------------------------------------------------------------
// CObj: root of every engine class, holding only its virtual table.
// ---------------------------------------------------------------------------------
class CObj
{
public:
	static MRTC_RuntimeClass m_RuntimeClass;
	static MRTC_RuntimeClass* GetThisRuntimeClass() { return &m_RuntimeClass; }

	virtual MRTC_RuntimeClass* MRTC_GetRuntimeClass() const;
	// Reserved slot that nothing calls; a call faults at once.
	virtual void MRTC_Reserved();
	virtual ~CObj() {}
	virtual const char* MRTC_ClassName() const;
	virtual int MRTC_ObjSize() const;
};

// ---------------------------------------------------------------------------------
// CReferenceCount: CObj plus one count word. Bits 0-30 hold the reference count
// (read as a signed 31-bit value), bit 31 marks an object made by a class factory.
// The count is a plain read-modify-write without a lock: a shared object is taken and
// released under a lock its owner provides.
// ---------------------------------------------------------------------------------
class CReferenceCount : public CObj
{
	uint32 m_RefCount;

public:
	enum : uint32
	{
		MRTC_REFCOUNT_MASK = 0x7fffffff,
		MRTC_DYNAMIC_BIT = 0x80000000,
	};

	static MRTC_RuntimeClass m_RuntimeClass;
	static MRTC_RuntimeClass* GetThisRuntimeClass() { return &m_RuntimeClass; }
	MRTC_RuntimeClass* MRTC_GetRuntimeClass() const override;

	CReferenceCount() : m_RefCount(0) {}
	// A copy is a new object: it starts unreferenced and not factory-made.
	CReferenceCount(const CReferenceCount&) : CObj(), m_RefCount(0) {}
	CReferenceCount& operator=(const CReferenceCount&) { return *this; }

	// Lowers the class's live-instance count for factory-made objects, then destroys
	// the object through its virtual destructor and frees it.
	virtual void MRTC_Delete();

	int MRTC_AddRef()
	{
		m_RefCount = (m_RefCount & MRTC_DYNAMIC_BIT) | ((m_RefCount + 1) & MRTC_REFCOUNT_MASK);
		return MRTC_ReferenceCount();
	}
	int MRTC_DelRef()
	{
		m_RefCount = (m_RefCount & MRTC_DYNAMIC_BIT) | ((m_RefCount - 1) & MRTC_REFCOUNT_MASK);
		return MRTC_ReferenceCount();
	}
	int MRTC_ReferenceCount() const
	{
		// Sign taken from bit 30.
		return int32(m_RefCount << 1) >> 1;
	}
	void MRTC_SetDynamic() { m_RefCount |= MRTC_DYNAMIC_BIT; }
	bool MRTC_IsDynamic() const { return (m_RefCount & MRTC_DYNAMIC_BIT) != 0; }
	uint32 MRTC_GetCountWord() const { return m_RefCount; }

	// Every CReferenceCount subclass is allocated through the process memory manager.
	// A failed allocation yields null (the factory reports it), never an exception.
	static void* operator new(size_t _Size) noexcept;
	static void operator delete(void* _p) noexcept;
	static void* operator new(size_t, void* _p) noexcept { return _p; }
	static void operator delete(void*, void*) noexcept {}
};

// ---------------------------------------------------------------------------------
// CVirtualRefCount: interface for classes that count references themselves.
// ---------------------------------------------------------------------------------
class CVirtualRefCount
{
public:
	virtual ~CVirtualRefCount() {}
	virtual int MRTC_AddRef() = 0;
	virtual int MRTC_DelRef() = 0;
	virtual int MRTC_ReferenceCount() const = 0;
	virtual void MRTC_Delete() { delete this; }
};

// ---------------------------------------------------------------------------------
// Smart pointers. Assignment adds the new reference before releasing the old one, so
// self-assignment is safe. The last release calls MRTC_Delete exactly once.
// ---------------------------------------------------------------------------------
class TPtrBase
{
public:
	// Deleting a heap-allocated smart pointer is refused: the pointer is destroyed
	// (releasing its pointee), its memory freed, and "Delete is not allowed on
	// smart-pointers." is thrown.
	static void operator delete(void* _p) noexcept(false);
	static void* operator new(size_t _Size) { return ::operator new(_Size); }
	static void* operator new[](size_t _Size) { return ::operator new[](_Size); }
	static void operator delete[](void* _p) noexcept { ::operator delete[](_p); }
	static void* operator new(size_t, void* _p) noexcept { return _p; }
	static void operator delete(void*, void*) noexcept {}
};

template <class T>
class TPtr : public TPtrBase
{
	T* m_p;

	void Release()
	{
		if (m_p)
		{
			T* p = m_p;
			if (p->MRTC_DelRef() == 0)
			{
				m_p = nullptr;
				p->MRTC_Delete();
			}
		}
	}

public:
	TPtr() : m_p(nullptr) {}
	TPtr(T* _p) : m_p(_p)
	{
		if (m_p)
			m_p->MRTC_AddRef();
	}
	TPtr(const TPtr& _Other) : m_p(_Other.m_p)
	{
		if (m_p)
			m_p->MRTC_AddRef();
	}
	template <class U>
	TPtr(const TPtr<U>& _Other) : m_p(_Other.Get())
	{
		if (m_p)
			m_p->MRTC_AddRef();
	}
	~TPtr() { Release(); }

	TPtr& operator=(T* _p)
	{
		if (_p)
			_p->MRTC_AddRef();
		Release();
		m_p = _p;
		return *this;
	}
	TPtr& operator=(const TPtr& _Other) { return operator=(_Other.m_p); }
	template <class U>
	TPtr& operator=(const TPtr<U>& _Other)
	{
		return operator=(static_cast<T*>(_Other.Get()));
	}

	T* Get() const { return m_p; }
	operator T*() const { return m_p; }
	T* operator->() const { return m_p; }
	T& operator*() const { return *m_p; }
};

// Smart pointer for pointees that count through CVirtualRefCount.
template <class T, class TCount = CVirtualRefCount>
class TPtr2 : public TPtrBase
{
	T* m_p;

	void Release()
	{
		if (m_p)
		{
			TCount* pCount = static_cast<TCount*>(m_p);
			if (pCount->MRTC_DelRef() == 0)
			{
				m_p = nullptr;
				pCount->MRTC_Delete();
			}
		}
	}

public:
	TPtr2() : m_p(nullptr) {}
	TPtr2(T* _p) : m_p(_p)
	{
		if (m_p)
			static_cast<TCount*>(m_p)->MRTC_AddRef();
	}
	TPtr2(const TPtr2& _Other) : TPtr2(_Other.m_p) {}
	~TPtr2() { Release(); }

	TPtr2& operator=(T* _p)
	{
		if (_p)
			static_cast<TCount*>(_p)->MRTC_AddRef();
		Release();
		m_p = _p;
		return *this;
	}
	TPtr2& operator=(const TPtr2& _Other) { return operator=(_Other.m_p); }

	T* Get() const { return m_p; }
	operator T*() const { return m_p; }
	T* operator->() const { return m_p; }
	T& operator*() const { return *m_p; }
};

// Safe downcast of a smart pointer's pointee (null when the type does not match).
template <class T, class U>
inline TPtr<T> TDynamicCast(const TPtr<U>& _sp)
{
	return TPtr<T>(dynamic_cast<T*>(_sp.Get()));
}

// ---------------------------------------------------------------------------------
// Module class container: the root of the module's name tree. Each module (the
// executable or a class library) has its own, reached through
// MRTC_GetModuleClassContainer; a class library exports it as MRTC_GetClassContainer.
// ---------------------------------------------------------------------------------
class MRTC_ClassContainer
{
public:
	MRTC_RuntimeClass* m_pRoot;

	constexpr MRTC_ClassContainer() : m_pRoot(nullptr) {}

	// Inserts a record; a name already present (case-insensitively) throws
	// "Internal error. (Class allready registered.".
	void Insert(MRTC_RuntimeClass* _pRec);
	void Insert_r(MRTC_RuntimeClass* _pNode, MRTC_RuntimeClass* _pRec);
	MRTC_RuntimeClass* Find(const char* _pName) const;

	// Calls _pfn for every record in name order.
	void ForEach(void (*_pfn)(MRTC_RuntimeClass* _pRec, void* _pContext), void* _pContext) const;
	int Count() const;
};

#define MRTC_MODULE_LOCAL __attribute__((visibility("hidden")))

inline constinit MRTC_ClassContainer g_MRTC_ModuleClassContainer MRTC_MODULE_LOCAL;

MRTC_MODULE_LOCAL inline MRTC_ClassContainer* MRTC_GetModuleClassContainer()
{
	return &g_MRTC_ModuleClassContainer;
}

// The module's container under its exported name; the executable defines it for
// itself, a class library through MRTC_CLASSLIBRARY_ENTRYPOINTS.
extern "C" MRTC_ClassContainer* MRTC_GetClassContainer();

// The small static object placed beside each record: inserts the record into the
// container of the module it is compiled into.
struct MRTC_MODULE_LOCAL MRTC_ClassRegistrar
{
	MRTC_ClassRegistrar(MRTC_RuntimeClass* _pRec) { MRTC_GetModuleClassContainer()->Insert(_pRec); }
};

// ---------------------------------------------------------------------------------
// Class registry: the list of module containers (newest first) and loaded class
// libraries. Embedded in the object manager.
// ---------------------------------------------------------------------------------
struct MRTC_ClassLibrary;

class MRTC_CClassRegistry : public CReferenceCount
{
	struct CContainerNode
	{
		MRTC_ClassContainer* m_pContainer;
		CContainerNode* m_pNext;
	};

	CContainerNode* m_pContainers;
	MRTC_ClassLibrary* m_pLibraries;

public:
	MRTC_CClassRegistry();
	~MRTC_CClassRegistry();

	void AddClassContainer(MRTC_ClassContainer* _pContainer);
	void RemoveClassContainer(MRTC_ClassContainer* _pContainer);
	MRTC_RuntimeClass* GetRuntimeClass(const char* _pName);
	CReferenceCount* CreateObject(const char* _pName);

	void LoadClassLibrary(const char* _pName);
	void UnloadClassLibrary(const char* _pName);
	MRTC_ClassLibrary* FindClassLibrary(const char* _pName);

	void DumpClasses(MRTC_RuntimeClass* _pRoot, bool _bOnlyLive);
	int FindClasses(const char* _pPrefix, MRTC_RuntimeClass** _ppOut, int _Capacity);
	int GetNumContainers() const;
};

// Creates an object by class name and checks that its run-time type is exactly
// _Type. Throws "Could not instance object of class %s" when nothing was made and
// "Object of %s expected, but class %s was created." on a type mismatch (the object
// is deleted first).
CReferenceCount* MRTC_SafeCreateObject(const char* _pClassName, const std::type_info& _Type);
// The same without exceptions: null when nothing was made or the type differs.
CReferenceCount* MRTC_CreateObjectOfType(const char* _pClassName, const std::type_info& _Type);

template <class T>
T* TSafeCreateObject(const char* _pClassName)
{
	return static_cast<T*>(MRTC_SafeCreateObject(_pClassName, typeid(T)));
}

// The printed name of a run-time type, "class " followed by the demangled name, as the
// exception texts show it.
const char* MRTC_TypeName(const std::type_info& _Type, char* _pBuffer, int _BufferSize);

// ---------------------------------------------------------------------------------
// Registration forms. In the class body:
//     MRTC_DECLARE;
// and after the member definitions, at namespace scope in the class's source unit:
//     MRTC_IMPLEMENT_DYNAMIC(CMyClass, CParentClass);   // creatable by name
//     MRTC_IMPLEMENT(CMyClass, CParentClass);           // abstract: no factory
//     MRTC_IMPLEMENT_UNREGISTERED(CMyClass, CParentClass); // a record only
// Naming an unregistered class as parent stores its nearest registered base's record.
// An unregistered record gives the class its name (MRTC_ClassName) and its parent
// chain, but is in no container: the class cannot be found or created by name. It is
// the form of the engine's intermediate base classes, which the class table of the
// program does not hold.
// ---------------------------------------------------------------------------------
#define MRTC_DECLARE                                                              \
public:                                                                           \
	static MRTC_RuntimeClass m_RuntimeClass;                                      \
	static MRTC_RuntimeClass* GetThisRuntimeClass() { return &m_RuntimeClass; }   \
	MRTC_RuntimeClass* MRTC_GetRuntimeClass() const override { return &m_RuntimeClass; } \
	static CReferenceCount* MRTC_CreateObject()

#define MRTC_IMPLEMENT_FLAGS(Class, Parent, Flags)                                     \
	constinit MRTC_RuntimeClass Class::m_RuntimeClass(#Class, int32(sizeof(Class)), Flags, nullptr, \
		&Parent::m_RuntimeClass, __FILE__, __LINE__);                                  \
	static MRTC_ClassRegistrar g_MRTC_Registrar_##Class(&Class::m_RuntimeClass)

#define MRTC_IMPLEMENT_DYNAMIC_FLAGS(Class, Parent, Flags)                           \
	CReferenceCount* Class::MRTC_CreateObject()                                       \
	{                                                                                 \
		m_RuntimeClass.AddDynamicInstance();                                          \
		Class* pObj = new Class;                                                      \
		if (!pObj)                                                                    \
			return nullptr;                                                           \
		pObj->MRTC_SetDynamic();                                                      \
		return pObj;                                                                  \
	}                                                                                 \
	constinit MRTC_RuntimeClass Class::m_RuntimeClass(#Class, int32(sizeof(Class)), Flags, \
		&Class::MRTC_CreateObject, &Parent::m_RuntimeClass, __FILE__, __LINE__);     \
	static MRTC_ClassRegistrar g_MRTC_Registrar_##Class(&Class::m_RuntimeClass)

#define MRTC_IMPLEMENT(Class, Parent) MRTC_IMPLEMENT_FLAGS(Class, Parent, 0)
#define MRTC_IMPLEMENT_UNREGISTERED(Class, Parent)                                     \
	constinit MRTC_RuntimeClass Class::m_RuntimeClass(#Class, int32(sizeof(Class)), 0, nullptr, \
		&Parent::m_RuntimeClass, __FILE__, __LINE__)
#define MRTC_IMPLEMENT_DYNAMIC(Class, Parent) MRTC_IMPLEMENT_DYNAMIC_FLAGS(Class, Parent, 0)

// Entry point a class library exports: its container. The library also exports
// MRTC_DLLAttachProcess and MRTC_DLLDetachProcess (both taking the process's
// MRTC_ObjectManager*), which the registry calls after adding and before removing the
// container; MRTC_CLASSLIBRARY_DEFAULT_ATTACH defines both as doing nothing.
#define MRTC_CLASSLIBRARY_ENTRYPOINTS                                                   \
	extern "C" __attribute__((visibility("default"))) MRTC_ClassContainer* MRTC_GetClassContainer() \
	{                                                                                   \
		return MRTC_GetModuleClassContainer();                                          \
	}

#define MRTC_CLASSLIBRARY_DEFAULT_ATTACH                                                 \
	extern "C" __attribute__((visibility("default"))) void MRTC_DLLAttachProcess(MRTC_ObjectManager*) {} \
	extern "C" __attribute__((visibility("default"))) void MRTC_DLLDetachProcess(MRTC_ObjectManager*) {}

#endif
