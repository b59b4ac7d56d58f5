// Weak references.
//
// A CDA_Referable keeps a chain of every CDA_Reference that points at it. When the
// object dies it walks the chain and clears each reference, so a holder reads null
// instead of a dangling pointer. Nothing here allocates: the chain is threaded
// through the references themselves.
//
// CDA_AutoDeleteReference is the owning variant: when the reference dies it deletes
// the object it still refers to.
//
// No locks: an object and its references belong to one thread at a time.
#ifndef MDA_REFERENCE_H
#define MDA_REFERENCE_H

#include "MRTC_Types.h"

class CDA_Reference;

// ---------------------------------------------------------------------------------
// CDA_Referable: base of objects that weak references may point at.
// ---------------------------------------------------------------------------------
class CDA_Referable
{
public:
	CDA_Reference* m_pFirstRef; // first reference of the chain, null when none

	CDA_Referable() : m_pFirstRef(nullptr) {}
	// A copy is a new object: no reference points at it yet. Assignment keeps the
	// references where they are.
	CDA_Referable(const CDA_Referable&) : m_pFirstRef(nullptr) {}
	CDA_Referable& operator=(const CDA_Referable&) { return *this; }
	// Clears every reference to the object.
	virtual ~CDA_Referable();

	// Sets every reference of the chain to null and drops the chain.
	void RemoveFromAllRefs();
	// Hands this object's chain to _pOther and aims every reference of it at _pOther.
	// Used after the object's bytes were moved, with _pOther being the object at its
	// new address (normally the object itself: then only the references are re-aimed).
	// References that already pointed at a different _pOther are cleared first; when
	// _pOther is another object, this one ends with no references. Null: the
	// references are cleared.
	void MoveToLoc(CDA_Referable* _pOther);

	// Number of references in the chain (walks it).
	int32 GetNumRefs() const;
};

// ---------------------------------------------------------------------------------
// CDA_Reference: a weak pointer to a CDA_Referable. Reads null once the object died.
// ---------------------------------------------------------------------------------
class CDA_Reference
{
public:
	CDA_Referable* m_pObject; // the referred object, null when none
	CDA_Reference* m_pPrev;   // neighbours in the object's chain; meaningful only
	CDA_Reference* m_pNext;   // while m_pObject is not null

	CDA_Reference() : m_pObject(nullptr), m_pPrev(nullptr), m_pNext(nullptr) {}
	// Refers to _pObject (may be null).
	explicit CDA_Reference(CDA_Referable* _pObject) : CDA_Reference() { Refer(_pObject); }
	// A copy refers to the same object, as a reference of its own in the chain.
	CDA_Reference(const CDA_Reference& _Other) : CDA_Reference() { Refer(_Other.m_pObject); }
	CDA_Reference& operator=(const CDA_Reference& _Other)
	{
		Refer(_Other.m_pObject);
		return *this;
	}
	// Leaves the chain of the object it refers to, if any.
	virtual ~CDA_Reference();

	// Leaves the current object's chain (when there is one), then refers to _pObject
	// and becomes the first reference of its chain. Null only leaves.
	void Refer(CDA_Referable* _pObject);

	CDA_Referable* Get() const { return m_pObject; }
	bool IsValid() const { return m_pObject != nullptr; }
};

// ---------------------------------------------------------------------------------
// CDA_AutoDeleteReference: owns its object. When the reference is destroyed while it
// still refers to an object, that object is deleted (it must have been made with new).
// Refer does not delete the object it leaves. Copies are refused, since two owners
// would delete one object twice.
// ---------------------------------------------------------------------------------
class CDA_AutoDeleteReference : public CDA_Reference
{
public:
	CDA_AutoDeleteReference() {}
	explicit CDA_AutoDeleteReference(CDA_Referable* _pObject) : CDA_Reference(_pObject) {}
	CDA_AutoDeleteReference(const CDA_AutoDeleteReference&) = delete;
	CDA_AutoDeleteReference& operator=(const CDA_AutoDeleteReference&) = delete;
	// Deletes the referred object, if any.
	~CDA_AutoDeleteReference();
};

// ---------------------------------------------------------------------------------
// Typed access to a reference whose objects are all T (derived from CDA_Referable).
// TRef is CDA_Reference or CDA_AutoDeleteReference.
// ---------------------------------------------------------------------------------
template <class T, class TRef = CDA_Reference>
class TCDA_ReferenceType : public TRef
{
public:
	TCDA_ReferenceType() {}
	explicit TCDA_ReferenceType(T* _pObject) : TRef(_pObject) {}

	void Refer(T* _pObject) { TRef::Refer(_pObject); }
	T* Get() const { return static_cast<T*>(this->m_pObject); }
	operator T*() const { return Get(); }
	T* operator->() const { return Get(); }
	TCDA_ReferenceType& operator=(T* _pObject)
	{
		TRef::Refer(_pObject);
		return *this;
	}
};

template <class T>
using TCDA_AutoDeleteReferenceType = TCDA_ReferenceType<T, CDA_AutoDeleteReference>;

#endif
