// Node-based trees of the container library:
//
// - TTNode<T, N>: a node with an element, N child links (2 by default: child 0 the
//   left, child 1 the right) and a parent link. Deleting a node deletes its subtree.
// - TTree<TNode>: owner of a root node.
// - TSearchTree<T, TCmp>: a binary search tree of TTNode<T> ordered by TCmp: a smaller
//   element goes left, an equal or greater one right, so equal keys keep their
//   insertion order along right links and a search from the root finds the earliest.
// - TPriorityQueue<T>: a queue of items by unsigned 32-bit priority on a TSearchTree;
//   the highest priority comes out first, the earliest inserted among equal ones.
// - TTNode_Var<T>, TTree_Var<T>: nodes with any number of ordered children held in a
//   TList_Vector (null children allowed), used for parse trees.
//
// Deleting, copying and walking never recurse, so degenerate trees (a search tree fed
// sorted names is a chain) of any depth are safe. Nodes come from the process memory
// manager; a node that cannot be had raises CCExceptionMemory ("Out of memory.").
//
// Plain data: one thread at a time.
#ifndef MDA_TREE_H
#define MDA_TREE_H

#include "MDA_Companion.h"
#include "MDA_Vector.h"

// ---------------------------------------------------------------------------------
// TTNode
// ---------------------------------------------------------------------------------
template <class T, int TnChildren = 2>
class TTNode : public CDA_CompanionNode
{
	static_assert(TnChildren >= 1, "a tree node needs at least one child link");

	// Index of _pChild among this node's links, or -1.
	int FindChild(const TTNode* _pChild) const
	{
		for (int i = 0; i < TnChildren; i++)
			if (m_lpChildren[i] == _pChild)
				return i;
		return -1;
	}

	void CheckIndex(int _i, const char* _pFunction) const
	{
		if (_i < 0 || _i >= TnChildren)
			MDA_CompanionThrowValue(nullptr, _pFunction, "Invalid child index. (%d)", _i, __LINE__, MRTC_SOURCE_FILE);
	}

public:
	T m_Element;
	TTNode* m_pParent;
	TTNode* m_lpChildren[TnChildren];

	TTNode() : m_Element(), m_pParent(nullptr)
	{
		for (int i = 0; i < TnChildren; i++)
			m_lpChildren[i] = nullptr;
	}
	explicit TTNode(const T& _Element) : m_Element(_Element), m_pParent(nullptr)
	{
		for (int i = 0; i < TnChildren; i++)
			m_lpChildren[i] = nullptr;
	}
	TTNode(const TTNode&) = delete;
	TTNode& operator=(const TTNode&) = delete;

	// Leaves the parent (its link is cleared) and deletes the whole subtree below.
	~TTNode()
	{
		Detach();
		// Delete leaves one at a time: descend to a leaf, unlink it, delete it, go on at
		// its parent. Each node is entered once, so the cost is linear and no stack grows.
		TTNode* pNode = this;
		for (;;)
		{
			TTNode* pChild = nullptr;
			for (int i = 0; i < TnChildren && !pChild; i++)
				pChild = pNode->m_lpChildren[i];
			if (pChild)
			{
				pNode = pChild;
				continue;
			}
			if (pNode == this)
				break;
			TTNode* pParent = pNode->m_pParent;
			pParent->m_lpChildren[pParent->FindChild(pNode)] = nullptr;
			pNode->m_pParent = nullptr;
			delete pNode; // a leaf without parent: its own destructor does nothing more
			pNode = pParent;
		}
	}

	// A new detached node holding a copy of _Element; throws CCExceptionMemory under
	// _pFunction when it cannot be allocated.
	static TTNode* Create(const T& _Element, const char* _pFunction = "TTNode::Create")
	{
		TTNode* pNode = new TTNode(_Element);
		if (!pNode)
			MDA_COMPANION_THROWMEM(nullptr, _pFunction);
		return pNode;
	}

	T& GetElement() { return m_Element; }
	const T& GetElement() const { return m_Element; }
	TTNode* GetParent() const { return m_pParent; }
	// Child link _i (0 .. N - 1), null when empty; another index throws CCException
	// "Invalid child index. (%d)".
	TTNode* GetChild(int _i) const
	{
		CheckIndex(_i, "TTNode::GetChild");
		return m_lpChildren[_i];
	}
	// Which child link of its parent this node is; -1 without parent.
	int GetIndexInParent() const { return m_pParent ? m_pParent->FindChild(this) : -1; }

	// Makes _pChild child _i, taking ownership; a node that has a parent is first taken
	// from it. Throws CCException "Child already exists." (under "TTNode::AddChild")
	// when link _i is taken, "Invalid child index. (%d)" for a bad index, and
	// "Invalid child." for null, this node or one of its ancestors; nothing changes then.
	void AddChild(int _i, TTNode* _pChild)
	{
		CheckIndex(_i, "TTNode::AddChild");
		if (m_lpChildren[_i])
			MDA_COMPANION_THROW(nullptr, "TTNode::AddChild", "Child already exists.");
		for (const TTNode* p = this; p; p = p->m_pParent)
			if (p == _pChild)
				MDA_COMPANION_THROW(nullptr, "TTNode::AddChild", "Invalid child.");
		if (!_pChild)
			MDA_COMPANION_THROW(nullptr, "TTNode::AddChild", "Invalid child.");
		_pChild->Detach();
		m_lpChildren[_i] = _pChild;
		_pChild->m_pParent = this;
	}
	// Creates child _i from a copy of _Element and returns it. Throws as the form above,
	// and CCExceptionMemory under "TTNode::AddChild" when the node cannot be allocated.
	TTNode* AddChild(int _i, const T& _Element)
	{
		CheckIndex(_i, "TTNode::AddChild");
		if (m_lpChildren[_i])
			MDA_COMPANION_THROW(nullptr, "TTNode::AddChild", "Child already exists.");
		TTNode* pChild = Create(_Element, "TTNode::AddChild");
		m_lpChildren[_i] = pChild;
		pChild->m_pParent = this;
		return pChild;
	}
	// Takes child _i out of the tree and returns it (detached, still owning its subtree),
	// or null when the link is empty. A bad index throws "Invalid child index. (%d)".
	TTNode* RemoveChild(int _i)
	{
		CheckIndex(_i, "TTNode::RemoveChild");
		TTNode* pChild = m_lpChildren[_i];
		if (pChild)
		{
			m_lpChildren[_i] = nullptr;
			pChild->m_pParent = nullptr;
		}
		return pChild;
	}
	// Takes this node (with its subtree) from its parent; nothing without a parent.
	void Detach()
	{
		if (!m_pParent)
			return;
		int i = m_pParent->FindChild(this);
		if (i >= 0)
			m_pParent->m_lpChildren[i] = nullptr;
		m_pParent = nullptr;
	}
};

// ---------------------------------------------------------------------------------
// TTree: owner of a root node and so of the whole tree.
// ---------------------------------------------------------------------------------
template <class TNode>
class TTree
{
protected:
	TNode* m_pRoot;

public:
	TTree() : m_pRoot(nullptr) {}
	TTree(const TTree&) = delete;
	TTree& operator=(const TTree&) = delete;
	~TTree() { Clear(); }

	TNode* GetRoot() const { return m_pRoot; }
	bool IsEmpty() const { return m_pRoot == nullptr; }

	// Deletes every node.
	void Clear()
	{
		TNode* pRoot = m_pRoot;
		m_pRoot = nullptr;
		delete pRoot;
	}

	// Makes _pRoot (a detached node, or null) the root, taking ownership; the old tree
	// is deleted. A node that has a parent is first taken from it.
	void SetRoot(TNode* _pRoot)
	{
		if (_pRoot == m_pRoot)
			return;
		if (_pRoot)
			_pRoot->Detach();
		TNode* pOld = m_pRoot;
		m_pRoot = _pRoot;
		delete pOld;
	}
	// Gives up the tree: returns the root (the caller owns it) and leaves the tree empty.
	TNode* ReleaseRoot()
	{
		TNode* pRoot = m_pRoot;
		m_pRoot = nullptr;
		return pRoot;
	}
};

// ---------------------------------------------------------------------------------
// TSearchTree
// ---------------------------------------------------------------------------------

// Default order of a search tree: the elements' operator <, also between an element
// and a search key. Compare returns < 0, 0 or > 0.
class CSearchTreeCompare
{
public:
	template <class TA, class TB>
	static int Compare(const TA& _a, const TB& _b)
	{
		if (_a < _b)
			return -1;
		if (_b < _a)
			return 1;
		return 0;
	}
};

template <class T, class TCmp = CSearchTreeCompare>
class TSearchTree : public TTree<TTNode<T, 2>>
{
public:
	typedef TTNode<T, 2> CNode;

protected:
	using TTree<CNode>::m_pRoot;

	// Puts _pWith (may be null) where _pNode hangs: in _pNode's parent link, or as root.
	void ReplaceInParent(CNode* _pNode, CNode* _pWith)
	{
		CNode* pParent = _pNode->m_pParent;
		if (pParent)
			pParent->m_lpChildren[(pParent->m_lpChildren[0] == _pNode) ? 0 : 1] = _pWith;
		else
			m_pRoot = _pWith;
		if (_pWith)
			_pWith->m_pParent = pParent;
	}

	// Unlinks _pNode from the tree, keeping its subtree in the tree, and deletes it.
	void RemoveNode(CNode* _pNode)
	{
		CNode* pLeft = _pNode->m_lpChildren[0];
		CNode* pRight = _pNode->m_lpChildren[1];
		if (pLeft && pRight)
		{
			// The leftmost node of the right subtree takes the node's place; that node's
			// right child takes the leftmost node's old place.
			CNode* pNext = pRight;
			while (pNext->m_lpChildren[0])
				pNext = pNext->m_lpChildren[0];
			if (pNext != pRight)
			{
				CNode* pNextParent = pNext->m_pParent;
				pNextParent->m_lpChildren[0] = pNext->m_lpChildren[1];
				if (pNext->m_lpChildren[1])
					pNext->m_lpChildren[1]->m_pParent = pNextParent;
				pNext->m_lpChildren[1] = pRight;
				pRight->m_pParent = pNext;
			}
			pNext->m_lpChildren[0] = pLeft;
			pLeft->m_pParent = pNext;
			ReplaceInParent(_pNode, pNext);
		}
		else
			ReplaceInParent(_pNode, pLeft ? pLeft : pRight);

		_pNode->m_lpChildren[0] = nullptr;
		_pNode->m_lpChildren[1] = nullptr;
		_pNode->m_pParent = nullptr;
		delete _pNode;
	}

	// First node of the post-order walk (children before the node) of _pNode's subtree.
	static CNode* FirstPostOrder(CNode* _pNode)
	{
		for (;;)
		{
			if (_pNode->m_lpChildren[0])
				_pNode = _pNode->m_lpChildren[0];
			else if (_pNode->m_lpChildren[1])
				_pNode = _pNode->m_lpChildren[1];
			else
				return _pNode;
		}
	}

	// Deep copy of a subtree with the same shape; throws CCExceptionMemory (nothing of
	// the copy is left behind then).
	static CNode* CopySubTree(const CNode* _pSource)
	{
		if (!_pSource)
			return nullptr;
		CNode* pCopyRoot = CNode::Create(_pSource->m_Element, "TSearchTree::TSearchTree");
		try
		{
			// Walk source and copy together in pre-order, using the parent links to climb.
			const CNode* pSrc = _pSource;
			CNode* pDst = pCopyRoot;
			int iChild = 0; // next child link of pSrc to copy
			for (;;)
			{
				if (iChild < 2)
				{
					const CNode* pSrcChild = pSrc->m_lpChildren[iChild];
					if (pSrcChild)
					{
						pDst->AddChild(iChild, pSrcChild->m_Element);
						pDst = pDst->m_lpChildren[iChild];
						pSrc = pSrcChild;
						iChild = 0;
					}
					else
						iChild++;
					continue;
				}
				if (pSrc == _pSource)
					break;
				iChild = (pSrc->m_pParent->m_lpChildren[0] == pSrc) ? 1 : 2;
				pSrc = pSrc->m_pParent;
				pDst = pDst->m_pParent;
			}
		}
		catch (...)
		{
			delete pCopyRoot;
			throw;
		}
		return pCopyRoot;
	}

public:
	TSearchTree() {}
	// Deep copy with the same shape (so every search gives the same order); throws
	// CCExceptionMemory.
	TSearchTree(const TSearchTree& _Other) : TTree<CNode>() { m_pRoot = CopySubTree(_Other.m_pRoot); }
	// Deep copy; on failure this tree is left unchanged.
	TSearchTree& operator=(const TSearchTree& _Other)
	{
		if (this != &_Other)
		{
			CNode* pCopy = CopySubTree(_Other.m_pRoot);
			this->Clear();
			m_pRoot = pCopy;
		}
		return *this;
	}

	// Inserts a copy of _Element as a leaf: the root when the tree is empty, else below
	// the first node on its path with a free side (left when TCmp says the element is
	// smaller than the node, right otherwise). Returns the new node. Throws
	// CCExceptionMemory under "TTNode::AddChild"; the tree is then unchanged.
	CNode* Insert(const T& _Element)
	{
		if (!m_pRoot)
		{
			m_pRoot = CNode::Create(_Element, "TTNode::AddChild");
			return m_pRoot;
		}
		CNode* pNode = m_pRoot;
		for (;;)
		{
			int iSide = (TCmp::Compare(_Element, pNode->m_Element) < 0) ? 0 : 1;
			if (!pNode->m_lpChildren[iSide])
				return pNode->AddChild(iSide, _Element);
			pNode = pNode->m_lpChildren[iSide];
		}
	}

	// The first node whose element equals _Key, descending from the root; null when none.
	// With equal keys this is the one inserted first.
	template <class TKey>
	CNode* Find(const TKey& _Key) const
	{
		return FindFrom(m_pRoot, _Key);
	}
	// The same descent starting at _pStart (may be null: no result). Started at the
	// right child of a match it finds the next equal element in insertion order.
	template <class TKey>
	static CNode* FindFrom(CNode* _pStart, const TKey& _Key)
	{
		CNode* pNode = _pStart;
		while (pNode)
		{
			int c = TCmp::Compare(pNode->m_Element, _Key);
			if (c == 0)
				return pNode;
			pNode = pNode->m_lpChildren[(c > 0) ? 0 : 1];
		}
		return nullptr;
	}
	// A node equal to _Key anywhere in _pStart's subtree (the node itself first, then its
	// right subtree, then its left subtree, each searched the same way); null when none.
	// Unlike FindFrom it does not rely on the order, so it also finds equal elements that
	// lie off the search path.
	template <class TKey>
	static CNode* FindInSubtree(CNode* _pStart, const TKey& _Key)
	{
		CNode* pNode = _pStart;
		while (pNode)
		{
			if (TCmp::Compare(pNode->m_Element, _Key) == 0)
				return pNode;
			// Next node of the walk node, right, left.
			if (pNode->m_lpChildren[1])
				pNode = pNode->m_lpChildren[1];
			else if (pNode->m_lpChildren[0])
				pNode = pNode->m_lpChildren[0];
			else
			{
				CNode* pNext = nullptr;
				while (pNode != _pStart && !pNext)
				{
					CNode* pParent = pNode->m_pParent;
					if (pParent->m_lpChildren[1] == pNode && pParent->m_lpChildren[0])
						pNext = pParent->m_lpChildren[0];
					pNode = pParent;
				}
				pNode = pNext;
			}
		}
		return nullptr;
	}

	// Removes _pNode from the tree and deletes it; its children stay in the tree (a node
	// with two children is replaced by the leftmost node of its right subtree, a node
	// with one child by that child). A node of another tree, or null, throws CCException
	// "Node is not in this tree." and changes nothing.
	void Remove(CNode* _pNode)
	{
		CNode* pTop = _pNode;
		while (pTop && pTop->m_pParent)
			pTop = pTop->m_pParent;
		if (!pTop || pTop != m_pRoot)
			MDA_COMPANION_THROW(nullptr, "TSearchTree::Remove", "Node is not in this tree.");
		RemoveNode(_pNode);
	}

	// Calls _Fn(node) for every node of _pStart's subtree in pre-order (node, left
	// subtree, right subtree). _Fn must not change the tree.
	template <class TFn>
	static void WalkPreOrder(CNode* _pStart, TFn&& _Fn)
	{
		CNode* pNode = _pStart;
		while (pNode)
		{
			_Fn(pNode);
			if (pNode->m_lpChildren[0])
				pNode = pNode->m_lpChildren[0];
			else if (pNode->m_lpChildren[1])
				pNode = pNode->m_lpChildren[1];
			else
			{
				CNode* pNext = nullptr;
				while (pNode != _pStart && !pNext)
				{
					CNode* pParent = pNode->m_pParent;
					if (pParent->m_lpChildren[0] == pNode && pParent->m_lpChildren[1])
						pNext = pParent->m_lpChildren[1];
					pNode = pParent;
				}
				pNode = pNext;
			}
		}
	}
	template <class TFn>
	void WalkPreOrder(TFn&& _Fn) const
	{
		WalkPreOrder(m_pRoot, _Fn);
	}

	// Calls _Fn(node) for every node of _pStart's subtree (a node of this tree, or null)
	// in post-order: left subtree, right subtree, then the node. _Fn may remove the
	// node it is given with Remove (and no other node); the walk goes on correctly.
	template <class TFn>
	void WalkPostOrder(CNode* _pStart, TFn&& _Fn)
	{
		if (!_pStart)
			return;
		CNode* pNode = FirstPostOrder(_pStart);
		for (;;)
		{
			// Find the successor before the callback may delete the node. The successor
			// lies outside the node's subtree, which a removal of the node leaves alone.
			CNode* pNext = nullptr;
			if (pNode != _pStart)
			{
				CNode* pParent = pNode->m_pParent;
				if (pParent->m_lpChildren[0] == pNode && pParent->m_lpChildren[1])
					pNext = FirstPostOrder(pParent->m_lpChildren[1]);
				else
					pNext = pParent;
			}
			_Fn(pNode);
			if (!pNext)
				break;
			pNode = pNext;
		}
	}
	template <class TFn>
	void WalkPostOrder(TFn&& _Fn)
	{
		WalkPostOrder(m_pRoot, _Fn);
	}

	// Number of nodes.
	int GetNumNodes() const
	{
		int n = 0;
		WalkPreOrder(m_pRoot, [&n](CNode*) { n++; });
		return n;
	}
};

// ---------------------------------------------------------------------------------
// TPriorityQueue
// ---------------------------------------------------------------------------------

// An element of a priority queue: the item and its priority.
template <class T>
class TQElem
{
public:
	T m_Item;
	uint32 m_Priority;

	TQElem() : m_Item(), m_Priority(0) {}
	TQElem(const T& _Item, uint32 _Priority) : m_Item(_Item), m_Priority(_Priority) {}
};

// Order of the queue's tree: a new element goes right of a node with a smaller
// priority and left otherwise (equal priorities go left). Never answers 0: the tree is
// only ever inserted into.
class CQElemCompare
{
public:
	template <class T>
	static int Compare(const TQElem<T>& _New, const TQElem<T>& _Node)
	{
		return (_Node.m_Priority < _New.m_Priority) ? 1 : -1;
	}
};

template <class T>
class TPriorityQueue : private TSearchTree<TQElem<T>, CQElemCompare>
{
	typedef TSearchTree<TQElem<T>, CQElemCompare> CTree;
	typedef typename CTree::CNode CNode;

	CNode* m_pTop; // the rightmost node: highest priority, earliest among equals

public:
	TPriorityQueue() : m_pTop(nullptr) {}
	TPriorityQueue(const TPriorityQueue&) = delete;
	TPriorityQueue& operator=(const TPriorityQueue&) = delete;

	bool IsEmpty() const { return m_pTop == nullptr; }
	int GetNumElements() const { return CTree::GetNumNodes(); }

	// Queues a copy of _Item; the top changes only for a strictly greater priority.
	// Throws CCExceptionMemory (the queue is then unchanged).
	void Insert(const T& _Item, uint32 _Priority)
	{
		CNode* pNode = CTree::Insert(TQElem<T>(_Item, _Priority));
		if (!m_pTop || _Priority > m_pTop->m_Element.m_Priority)
			m_pTop = pNode;
	}

	// Removes and returns the top item. Its left subtree takes its place and the new top
	// is that subtree's rightmost node; without a left subtree the parent becomes the
	// top. An empty queue throws CCException "Queue is empty." under "Get".
	T Get()
	{
		if (!m_pTop)
			MDA_COMPANION_THROW(nullptr, "Get", "Queue is empty.");
		CNode* pTop = m_pTop;
		CNode* pLeft = pTop->m_lpChildren[0];
		CNode* pParent = pTop->m_pParent;
		T Item = pTop->m_Element.m_Item;
		// The top is rightmost, so it has no right child and removal hangs the left
		// subtree in its place.
		this->RemoveNode(pTop);
		if (pLeft)
		{
			while (pLeft->m_lpChildren[1])
				pLeft = pLeft->m_lpChildren[1];
			m_pTop = pLeft;
		}
		else
			m_pTop = pParent;
		return Item;
	}

	// Drops every queued element (the items themselves are only copies).
	void Clear()
	{
		CTree::Clear();
		m_pTop = nullptr;
	}
};

// ---------------------------------------------------------------------------------
// TTNode_Var: a node with an ordered, growable list of child pointers.
// ---------------------------------------------------------------------------------
template <class T>
class TTNode_Var : public CDA_CompanionNode
{
	// Throws "Invalid child." when _pNode is this node or one of its ancestors.
	void CheckNotAncestor(const TTNode_Var* _pNode, const char* _pFunction) const
	{
		for (const TTNode_Var* p = this; p; p = p->m_pParent)
			if (p == _pNode)
				MDA_COMPANION_THROW(nullptr, _pFunction, "Invalid child.");
	}

	// Removes link _i from the child list without touching the child.
	void UnlinkChild(int _i) { m_lpChildren.Del(_i); }

public:
	T m_Element;
	TTNode_Var* m_pParent;
	TList_Vector<TTNode_Var*> m_lpChildren; // children in order; null entries allowed

	TTNode_Var() : m_Element(), m_pParent(nullptr) {}
	explicit TTNode_Var(const T& _Element) : m_Element(_Element), m_pParent(nullptr) {}
	TTNode_Var(const TTNode_Var&) = delete;
	TTNode_Var& operator=(const TTNode_Var&) = delete;

	// Leaves the parent's child list and deletes the whole subtree below.
	~TTNode_Var()
	{
		Detach();
		// Delete from the last child backwards, one leaf at a time, without recursion.
		TTNode_Var* pNode = this;
		for (;;)
		{
			int n = pNode->m_lpChildren.Len();
			if (n > 0)
			{
				TTNode_Var* pChild = pNode->m_lpChildren[n - 1];
				if (!pChild)
				{
					pNode->UnlinkChild(n - 1);
					continue;
				}
				pNode = pChild;
				continue;
			}
			if (pNode == this)
				break;
			TTNode_Var* pParent = pNode->m_pParent;
			pParent->UnlinkChild(pParent->m_lpChildren.Len() - 1);
			pNode->m_pParent = nullptr;
			delete pNode;
			pNode = pParent;
		}
	}

	// A new detached node holding a copy of _Element; throws CCExceptionMemory under
	// _pFunction.
	static TTNode_Var* Create(const T& _Element, const char* _pFunction = "TTNode_Var::Create")
	{
		TTNode_Var* pNode = new TTNode_Var(_Element);
		if (!pNode)
			MDA_COMPANION_THROWMEM(nullptr, _pFunction);
		return pNode;
	}

	T& GetElement() { return m_Element; }
	const T& GetElement() const { return m_Element; }
	TTNode_Var* GetParent() const { return m_pParent; }
	int GetNumChildren() const { return m_lpChildren.Len(); }
	// Child _i (may be null for an absent part); outside 0 .. count - 1 the list's range
	// error is thrown.
	TTNode_Var* GetChild(int _i) const { return m_lpChildren[_i]; }
	// Position of _pChild among the children, -1 when it is not one (null finds the
	// first null child).
	int GetChildIndex(const TTNode_Var* _pChild) const
	{
		for (int i = 0; i < m_lpChildren.Len(); i++)
			if (m_lpChildren[i] == _pChild)
				return i;
		return -1;
	}

	// Appends a new child holding a copy of _Element and returns it. Throws
	// CCExceptionMemory under "TTNode_Var::AddChild" (nothing is added then).
	TTNode_Var* AddChild(const T& _Element)
	{
		TTNode_Var* pChild = Create(_Element, "TTNode_Var::AddChild");
		try
		{
			m_lpChildren.Add(pChild);
		}
		catch (...)
		{
			delete pChild;
			throw;
		}
		pChild->m_pParent = this;
		return pChild;
	}
	// Appends _pNode (null: an absent part) as the last child, taking ownership; a node
	// that has a parent is first taken from it. This node or one of its ancestors throws
	// "Invalid child." (nothing changes).
	void AddChildNode(TTNode_Var* _pNode) { InsertChildNode(m_lpChildren.Len(), _pNode); }
	// Makes an existing node the first child, taking ownership (as AddChildNode; null is
	// refused with "Invalid child.").
	void AttachSubTree(TTNode_Var* _pNode)
	{
		if (!_pNode)
			MDA_COMPANION_THROW(nullptr, "TTNode_Var::AttachSubTree", "Invalid child.");
		InsertChildNode(0, _pNode);
	}
	// Inserts _pNode (may be null) as child _i (0 .. count: before the child now at _i),
	// taking ownership; a node that has a parent is first taken from it (a child of this
	// node just moves). Throws "Invalid child." as AddChildNode, "Invalid position: %d/%d"
	// for a bad _i, and CCExceptionMemory; nothing changes then.
	void InsertChildNode(int _i, TTNode_Var* _pNode)
	{
		if (_i < 0 || _i > m_lpChildren.Len())
			MDA_CompanionThrowPosition("TTNode_Var::InsertChildNode", _i, m_lpChildren.Len(), __LINE__, MRTC_SOURCE_FILE);
		if (_pNode)
		{
			CheckNotAncestor(_pNode, "TTNode_Var::InsertChildNode");
			if (_pNode->m_pParent == this)
			{
				// A move within this list: rotate it in place, so nothing can fail.
				int j = GetChildIndex(_pNode);
				int Target = (_i > j) ? _i - 1 : _i;
				TTNode_Var** lpList = m_lpChildren.GetBasePtr();
				for (; j < Target; j++)
					lpList[j] = lpList[j + 1];
				for (; j > Target; j--)
					lpList[j] = lpList[j - 1];
				lpList[Target] = _pNode;
				return;
			}
		}
		m_lpChildren.Insert(_i, _pNode); // the only step that may fail
		if (_pNode)
		{
			_pNode->Detach();
			_pNode->m_pParent = this;
		}
	}
	// Puts _pNew (may be null) in place of child _i and returns the old child, detached
	// and still owning its subtree (the caller deletes or re-attaches it); null when
	// _pNew already is child _i. _pNew, when it has a parent, is first taken from it;
	// this node or an ancestor throws "Invalid child.". A bad _i throws the list's range
	// error. Nothing changes when it throws.
	TTNode_Var* ReplaceChild(int _i, TTNode_Var* _pNew)
	{
		TTNode_Var* pOld = m_lpChildren[_i];
		if (_pNew == pOld)
			return nullptr;
		if (_pNew)
		{
			CheckNotAncestor(_pNew, "TTNode_Var::ReplaceChild");
			// Taking a child of this node out of the list shifts the later links down.
			if (_pNew->m_pParent == this)
			{
				int j = GetChildIndex(_pNew);
				if (j >= 0 && j < _i)
					_i--;
			}
			_pNew->Detach();
			_pNew->m_pParent = this;
		}
		m_lpChildren[_i] = _pNew;
		if (pOld)
			pOld->m_pParent = nullptr;
		return pOld;
	}
	// Takes child _i out of the list and returns it detached (null for a null child).
	TTNode_Var* RemoveChild(int _i)
	{
		TTNode_Var* pChild = m_lpChildren[_i];
		UnlinkChild(_i);
		if (pChild)
			pChild->m_pParent = nullptr;
		return pChild;
	}
	// Removes child _i from the list and deletes it with its subtree.
	void DeleteChild(int _i) { delete RemoveChild(_i); }
	// Takes this node (with its subtree) from its parent's child list; nothing without
	// a parent.
	void Detach()
	{
		if (!m_pParent)
			return;
		int i = m_pParent->GetChildIndex(this);
		if (i >= 0)
			m_pParent->UnlinkChild(i);
		m_pParent = nullptr;
	}
};

// ---------------------------------------------------------------------------------
// TTree_Var: owner of a root TTNode_Var.
// ---------------------------------------------------------------------------------
template <class T>
class TTree_Var : public TTree<TTNode_Var<T>>
{
public:
	typedef TTNode_Var<T> CNode;

	// Replaces the whole tree by a new root holding a copy of _Element and returns it.
	// Throws CCExceptionMemory under "TTree_Var::CreateRoot" (the old tree is kept then).
	CNode* CreateRoot(const T& _Element)
	{
		CNode* pRoot = CNode::Create(_Element, "TTree_Var::CreateRoot");
		this->SetRoot(pRoot);
		return pRoot;
	}
};

#endif
