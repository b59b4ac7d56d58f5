// Intrusive AVL trees.
//
// A CDA_AVLTree orders CDA_AVLTreeable objects by a key that the tree class defines
// with two virtual operations: GetKey gives the address of an object's key and
// Compare(object, key) tells on which side of the object the key lies. An object may
// be in any number of trees; each membership is one CDA_AVLTreeableMember record from
// a process-wide static pool, so insertion, removal and every search are free of heap
// allocation. Larger keys lie in right subtrees; no two objects of one tree have
// equal keys.
//
// Insert, Remove and the searches walk the tree iteratively (the path back to the
// root is kept in a fixed array on the stack), so they are safe for the memory
// manager's own heaps.
//
// An object's key must not change while it is in a tree. A removal in the middle of
// the tree moves membership records between objects (the node keeps its place and
// takes over another object), so never keep a record across a removal.
//
// Trees and objects take no locks: their owners serialise. Only the record pool is
// locked.
#ifndef MDA_AVLTREE_H
#define MDA_AVLTREE_H

#include "MDA_Pool.h"

class CDA_AVLTree;
class CDA_AVLTreeable;

// Result of the tree's insert and remove steps.
enum AVLRES : int
{
	AVLRES_NONE = 0,    // nothing done (insert: key already present; remove: key not found)
	AVLRES_DONE = 1,    // done, the subtree height is unchanged
	AVLRES_CHANGED = 2, // done, the subtree height changed (grew on insert, shrank on remove)
};

// ---------------------------------------------------------------------------------
// CDA_AVLTreeableMember: one object's membership in one tree, and the tree's node.
// Always allocated from m_Pool (pages of 0x10000 bytes).
// ---------------------------------------------------------------------------------
class CDA_AVLTreeableMember : public CDA_Poolable
{
public:
	enum : umint
	{
		AVL_BALANCED = 0,   // both subtrees equally high
		AVL_LEFTHEAVY = 1,  // left subtree one higher
		AVL_RIGHTHEAVY = 2, // right subtree one higher
		AVL_BALANCEMASK = 3,
	};

	CDA_AVLTreeableMember* m_pLeft;
	CDA_AVLTreeableMember* m_pRight;
	CDA_AVLTree* m_pTree;                  // null while not inserted
	CDA_AVLTreeable* m_pTreeable;          // the object
	CDA_AVLTreeableMember* m_pNextTreeable; // next membership of the same object
	// Packed word: bits 0-1 the balance, the rest the previous membership of the same
	// object (null for the object's first). Records are pointer-aligned, so the low
	// bits of the pointer are free.
	umint m_PrevAndBalance;

	// The process-wide pool of membership records.
	static CDA_Pool_Static m_Pool;

	// A record for _pObject (may be null): no children, no tree, balanced, linked as
	// the first membership of _pObject. _pTree is where the caller will insert it;
	// the record names its tree only once the tree has placed it.
	CDA_AVLTreeableMember(CDA_AVLTree* _pTree, CDA_AVLTreeable* _pObject);
	CDA_AVLTreeableMember(const CDA_AVLTreeableMember&) = delete;
	CDA_AVLTreeableMember& operator=(const CDA_AVLTreeableMember&) = delete;
	// Does nothing: the tree and the object chain are handled by their owners.
	~CDA_AVLTreeableMember() {}

	// A record from m_Pool for (_pTree, _pObject); throws CCExceptionMemory when the
	// pool gets no page.
	static CDA_AVLTreeableMember* New(CDA_AVLTree* _pTree, CDA_AVLTreeable* _pObject);
	// Returns the record to m_Pool without touching any chain. Null does nothing.
	static void Delete(CDA_AVLTreeableMember* _pMember);

	// Leaves the current object's membership chain (when there is one), then (object
	// not null) becomes the first membership of _pObject.
	void Link(CDA_AVLTreeable* _pObject);

	CDA_AVLTreeable* GetTreeable() const { return m_pTreeable; }
	CDA_AVLTree* GetTree() const { return m_pTree; }
	int GetBalance() const { return int(m_PrevAndBalance & AVL_BALANCEMASK); }
	void SetBalance(int _Balance) { m_PrevAndBalance = (m_PrevAndBalance & ~umint(AVL_BALANCEMASK)) | (umint(_Balance) & AVL_BALANCEMASK); }
	// The previous membership of the same object; the balance is left untouched.
	CDA_AVLTreeableMember* GetPrevTreaable() const
	{
		return reinterpret_cast<CDA_AVLTreeableMember*>(m_PrevAndBalance & ~umint(AVL_BALANCEMASK));
	}
	void SetPrevTreaable(CDA_AVLTreeableMember* _pPrev)
	{
		m_PrevAndBalance = reinterpret_cast<umint>(_pPrev) | (m_PrevAndBalance & AVL_BALANCEMASK);
	}
};

// ---------------------------------------------------------------------------------
// CDA_AVLTreeable: base of objects kept in AVL trees. Tree pointers are never owned.
// ---------------------------------------------------------------------------------
class CDA_AVLTreeable
{
public:
	CDA_AVLTreeableMember* m_pFirstMember; // first membership, null when in no tree

	CDA_AVLTreeable() : m_pFirstMember(nullptr) {}
	// A copy is a new object in no tree. Assignment keeps the memberships.
	CDA_AVLTreeable(const CDA_AVLTreeable&) : m_pFirstMember(nullptr) {}
	CDA_AVLTreeable& operator=(const CDA_AVLTreeable&) { return *this; }
	// Removes the object from every tree. The trees' GetKey then sees an object that
	// is already reduced to its CDA_AVLTreeable part: a derived class whose key lives
	// in its own members should call AVLTree_RemoveFromAllTrees in its destructor.
	virtual ~CDA_AVLTreeable();

	// Inserts the object into the tree. Returns false (and leaves both unchanged) when
	// the tree already holds an object with an equal key, including this one. Throws
	// CCExceptionMemory when no record can be had; an exception from the tree's
	// Compare or GetKey passes through with the tree and the object unchanged. Null
	// tree: false.
	bool AVLTree_Insert(CDA_AVLTree* _pTree);
	bool AVLTree_Insert(CDA_AVLTree& _Tree) { return AVLTree_Insert(&_Tree); }
	// Removes the object from the tree; nothing when it is not in it. Null: nothing.
	void AVLTree_Remove(CDA_AVLTree* _pTree);
	void AVLTree_Remove(CDA_AVLTree& _Tree) { AVLTree_Remove(&_Tree); }
	// Removes the object from every tree it is in. Never throws: a tree whose Compare
	// or GetKey fails is searched for the membership instead.
	void AVLTree_RemoveFromAllTrees();

	// The object's membership in the tree, or null.
	CDA_AVLTreeableMember* AVLTree_GetMember(const CDA_AVLTree* _pTree) const;
	bool AVLTree_IsInTree(const CDA_AVLTree* _pTree) const { return AVLTree_GetMember(_pTree) != nullptr; }
};

// ---------------------------------------------------------------------------------
// CDA_AVLTree: the tree. Derive from it and define Compare and GetKey.
// ---------------------------------------------------------------------------------
class CDA_AVLTree
{
public:
	enum
	{
		// Deepest path the iterative walks can follow. An AVL tree of height 90 holds
		// more than 2^62 nodes, so only a corrupted tree gets there.
		AVL_MAXDEPTH = 90,
	};

	CDA_AVLTreeableMember* m_pRoot;

	CDA_AVLTree() : m_pRoot(nullptr) {}
	CDA_AVLTree(const CDA_AVLTree&) = delete;
	CDA_AVLTree& operator=(const CDA_AVLTree&) = delete;

	// Positive when _pKey sorts after _pObject's key, negative when before, 0 when
	// equal. The default throws "Need to overide".
	virtual int Compare(CDA_AVLTreeable* _pObject, void* _pKey);
	// The address of _pObject's key, in the form Compare takes. The default throws
	// "Need to overide".
	virtual void* GetKey(CDA_AVLTreeable* _pObject);
	// Drops every membership; the objects live on outside the tree.
	virtual ~CDA_AVLTree();

	CDA_AVLTreeableMember* GetRoot() const { return m_pRoot; }
	bool IsEmpty() const { return m_pRoot == nullptr; }

	// Places _pMember (a fresh record linked to its object) in the subtree held by
	// *_ppNode, rebalancing on the way back. AVLRES_NONE when the key is present (the
	// record is not placed). Throws when the path passes AVL_MAXDEPTH.
	AVLRES Insert(CDA_AVLTreeableMember** _ppNode, CDA_AVLTreeableMember* _pMember);
	// Removes the object with key _pKey from the subtree held by *_ppNode; its
	// membership ends and one record goes back to the pool. AVLRES_NONE when absent.
	AVLRES Remove(CDA_AVLTreeableMember** _ppNode, void* _pKey);
	// Removes exactly this record's membership, found through its object's key and,
	// when that does not lead to it (key changed, Compare failing), by a search of
	// the whole tree. Never throws. False when the record is not in this tree.
	bool RemoveMember(CDA_AVLTreeableMember* _pMember);
	// Drops every membership; the objects live on.
	void RemoveAll();

	// Exact lookup from _pNode down: the record, or null.
	CDA_AVLTreeableMember* SearchExact(CDA_AVLTreeableMember* _pNode, void* _pKey);
	CDA_AVLTreeable* FindExact(void* _pKey);
	// From _pNode down: sets _pBest to the record with the smallest key that is not
	// below _pKey when it beats the _pBest given (null = none yet).
	void SearchSmallestLarger(CDA_AVLTreeableMember* _pNode, void* _pKey, CDA_AVLTreeableMember*& _pBest);
	// The object with the smallest key not below _pKey, or null.
	CDA_AVLTreeable* FindSmallestLarger(void* _pKey);
	// Mirror: the record with the largest key that is not above _pKey.
	void SearchLargerSmallest(CDA_AVLTreeableMember* _pNode, void* _pKey, CDA_AVLTreeableMember*& _pBest);
	// The object with the largest key not above _pKey, or null.
	CDA_AVLTreeable* FindLargerSmallest(void* _pKey);
	// The object with the largest / smallest key; null for an empty tree.
	CDA_AVLTreeable* FindLargest() const;
	CDA_AVLTreeable* FindSmallest() const;

	// Plain single rotations of the subtree held in *_ppNode (balances untouched).
	static void RotateLeft(CDA_AVLTreeableMember** _ppNode);
	static void RotateRight(CDA_AVLTreeableMember** _ppNode);
	// Rebalancing after the left / right subtree of *_ppNode grew (insert) or became
	// lower (remove). Each returns whether the height of the whole subtree changed.
	static AVLRES LeftGrown(CDA_AVLTreeableMember** _ppNode);
	static AVLRES RightGrown(CDA_AVLTreeableMember** _ppNode);
	static AVLRES LeftShrunk(CDA_AVLTreeableMember** _ppNode);
	static AVLRES RightShrunk(CDA_AVLTreeableMember** _ppNode);
	// Takes the highest (lowest) record out of the non-empty subtree *_ppNode and gives
	// its object to _pTarget: _pTarget leaves its own object's chain and takes that
	// record's place in the other object's chain; the record goes back to the pool.
	// Returns AVLRES_CHANGED when the subtree became lower.
	static AVLRES FindHighest(CDA_AVLTreeableMember* _pTarget, CDA_AVLTreeableMember** _ppNode);
	static AVLRES FindLowest(CDA_AVLTreeableMember* _pTarget, CDA_AVLTreeableMember** _ppNode);
	// Does nothing.
	static void Swap(CDA_AVLTreeableMember* _pA, CDA_AVLTreeableMember* _pB);
};

#endif
