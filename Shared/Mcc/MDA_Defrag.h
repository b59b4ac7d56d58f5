// Movable objects for compactable own heaps.
//
// A heap that CDA_MemoryManager::Defrag compacts must hold only CDA_Defraggable
// objects, each starting at the caller address of its block (derive from
// CDA_Defraggable first) and allocated with the manager form of operator new:
//     CFoo* p = new (pManager) CFoo;   // null when the heap is full
// Defrag slides allocated blocks down over the free space of each chunk, so the free
// space ends in one block at the chunk's end, and tells every moved object where it
// went. Owners must reach moved objects only through the structures MoveDA_Objects
// repairs (intrusive lists, weak references, hashes) or their own move handling.
#ifndef MDA_DEFRAG_H
#define MDA_DEFRAG_H

#include "MDA_MemoryManager.h"

// How Defrag may treat an object.
enum EDA_Defraggable_MoveMethods
{
	EDA_Defraggable_NotMovable = 0, // reported, stays
	EDA_Defraggable_Stay = 1,       // stays, silently
	EDA_Defraggable_Move = 2,
	EDA_Defraggable_PreMove = 3,     // PreMoveObject, move
	EDA_Defraggable_PostMove = 4,    // move, PostMoveObject
	EDA_Defraggable_PrePostMove = 5, // PreMoveObject, move, PostMoveObject
};

class CDA_Defraggable
{
public:
	CDA_MemoryManager* m_pMemoryManager; // the manager the object was allocated from

	// Takes the manager that the manager form of operator new just allocated on (null
	// for an object made any other way).
	CDA_Defraggable();
	virtual ~CDA_Defraggable() {}

	// Called on the object at its new address after its bytes were moved. The
	// default re-aims the intrusive memberships (MoveDA_Objects).
	virtual void MoveObject(void* _pNewLocation);
	// Before a move (methods 3 and 5); may set _State for PostMoveObject.
	virtual void PreMoveObject(uint32& _State);
	// After a move (methods 4 and 5) with the state PreMoveObject left (0 otherwise).
	virtual void PostMoveObject(uint32 _State);
	virtual EDA_Defraggable_MoveMethods GetMoveObjectMethodsAllowed() = 0;

	// Allocation on a given manager (null when it is full); the manager is stored in
	// the object, in each element of an array. _Extra bytes are added behind the
	// object. An array's block begins with a header that holds its manager, for the
	// array delete; Defrag leaves arrays where they are.
	static void* operator new(size_t _Size, CDA_MemoryManager* _pManager) noexcept;
	static void* operator new(size_t _Size, CDA_MemoryManager* _pManager, unsigned _Extra) noexcept;
	static void* operator new[](size_t _Size, CDA_MemoryManager* _pManager) noexcept;
	static void* operator new[](size_t _Size, CDA_MemoryManager* _pManager, unsigned _Extra) noexcept;
	// Without a manager: asserts and returns null.
	static void* operator new(size_t _Size) noexcept;
	// Frees on the object's own manager.
	static void operator delete(void* _pObj) noexcept;
	static void operator delete[](void* _pObj) noexcept;
	// Only for constructors that throw: asserts "Should not be called" and frees.
	static void operator delete(void* _pObj, CDA_MemoryManager* _pManager) noexcept;
	static void operator delete(void* _pObj, CDA_MemoryManager* _pManager, unsigned _Extra) noexcept;
	static void operator delete[](void* _pObj, CDA_MemoryManager* _pManager) noexcept;
	static void operator delete[](void* _pObj, CDA_MemoryManager* _pManager, unsigned _Extra) noexcept;

	// Shrinks this object's block to _Size bytes in place (the address is kept).
	void Shrink(int _Size);
	// Does nothing.
	void Realloc(int _Size);
	// Re-aims every list, reference and hash membership of this object at the object
	// at _pNewLocation.
	void MoveDA_Objects(void* _pNewLocation);
};

#endif
