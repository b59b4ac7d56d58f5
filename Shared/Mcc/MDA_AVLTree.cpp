// Intrusive AVL trees.
#include "MDA_AVLTree.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

// The membership records of every CDA_AVLTree. Constant-initialised, so objects can
// join trees while static constructors run; never destroyed.
constinit CDA_Pool_Static CDA_AVLTreeableMember::m_Pool(sizeof(CDA_AVLTreeableMember), 0x10000);

static_assert(alignof(CDA_AVLTreeableMember) > CDA_AVLTreeableMember::AVL_BALANCEMASK,
	"The balance is kept in the low bits of a record pointer");

typedef CDA_AVLTreeableMember CMember;

// ---------------------------------------------------------------------------------
// The path from a subtree's slot down to a node: every slot passed and the side taken
// from it. The rebalancing walks it back toward the root.
// ---------------------------------------------------------------------------------
namespace
{
class CAVLPath
{
public:
	CMember** m_lppSlots[CDA_AVLTree::AVL_MAXDEPTH];
	bool m_lbLeft[CDA_AVLTree::AVL_MAXDEPTH];
	int m_nDepth;

	CAVLPath() : m_nDepth(0) {}

	void Push(CMember** _ppSlot, bool _bLeft)
	{
		if (m_nDepth >= CDA_AVLTree::AVL_MAXDEPTH)
			ThrowError_static("CDA_AVLTree::Path", "The tree is deeper than any balanced tree can be: it is corrupted.");
		m_lppSlots[m_nDepth] = _ppSlot;
		m_lbLeft[m_nDepth] = _bLeft;
		m_nDepth++;
	}

	// Walks back up from the deepest slot while the subtree below kept changing height,
	// calling the grown or shrunk step of the side that changed. Returns the result of
	// the last step (_Res when the path is empty).
	AVLRES Unwind(AVLRES _Res, bool _bGrown)
	{
		while (m_nDepth > 0 && _Res == AVLRES_CHANGED)
		{
			m_nDepth--;
			CMember** ppSlot = m_lppSlots[m_nDepth];
			if (_bGrown)
				_Res = m_lbLeft[m_nDepth] ? CDA_AVLTree::LeftGrown(ppSlot) : CDA_AVLTree::RightGrown(ppSlot);
			else
				_Res = m_lbLeft[m_nDepth] ? CDA_AVLTree::LeftShrunk(ppSlot) : CDA_AVLTree::RightShrunk(ppSlot);
		}
		return _Res;
	}
};
} // namespace

// Leaves the object chain the record is in (if any) without touching the tree.
static void MDA_AVLTree_Unchain(CMember* _pMember)
{
	CDA_AVLTreeable* pObj = _pMember->m_pTreeable;
	if (!pObj)
		return;
	CMember* pPrev = _pMember->GetPrevTreaable();
	CMember* pNext = _pMember->m_pNextTreeable;
	if (pPrev)
		pPrev->m_pNextTreeable = pNext;
	else if (pObj->m_pFirstMember == _pMember)
		pObj->m_pFirstMember = pNext;
	if (pNext)
		pNext->SetPrevTreaable(pPrev);
	_pMember->m_pTreeable = nullptr;
	_pMember->m_pNextTreeable = nullptr;
	_pMember->SetPrevTreaable(nullptr);
}

// _pTarget (already out of every chain) takes _pSource's place in its object's chain.
static void MDA_AVLTree_TakeOver(CMember* _pTarget, CMember* _pSource)
{
	CDA_AVLTreeable* pObj = _pSource->m_pTreeable;
	CMember* pPrev = _pSource->GetPrevTreaable();
	CMember* pNext = _pSource->m_pNextTreeable;
	_pTarget->m_pTreeable = pObj;
	_pTarget->SetPrevTreaable(pPrev);
	_pTarget->m_pNextTreeable = pNext;
	if (pPrev)
		pPrev->m_pNextTreeable = _pTarget;
	else if (pObj)
		pObj->m_pFirstMember = _pTarget;
	if (pNext)
		pNext->SetPrevTreaable(_pTarget);

	_pSource->m_pTreeable = nullptr;
	_pSource->m_pNextTreeable = nullptr;
	_pSource->SetPrevTreaable(nullptr);
}

// ---------------------------------------------------------------------------------
// CDA_AVLTreeableMember
// ---------------------------------------------------------------------------------

CDA_AVLTreeableMember::CDA_AVLTreeableMember(CDA_AVLTree* _pTree, CDA_AVLTreeable* _pObject)
	: m_pLeft(nullptr), m_pRight(nullptr), m_pTree(nullptr), m_pTreeable(nullptr), m_pNextTreeable(nullptr),
	  m_PrevAndBalance(AVL_BALANCED)
{
	(void)_pTree;
	Link(_pObject);
}

CDA_AVLTreeableMember* CDA_AVLTreeableMember::New(CDA_AVLTree* _pTree, CDA_AVLTreeable* _pObject)
{
	CMember* pMember = new (m_Pool) CMember(_pTree, _pObject);
	if (!pMember)
		ThrowMemError_static("CDA_AVLTreeableMember::New");
	return pMember;
}

void CDA_AVLTreeableMember::Delete(CDA_AVLTreeableMember* _pMember)
{
	if (!_pMember)
		return;
	_pMember->~CDA_AVLTreeableMember();
	CDA_Poolable::PoolDelete(_pMember, m_Pool);
}

void CDA_AVLTreeableMember::Link(CDA_AVLTreeable* _pObject)
{
	MDA_AVLTree_Unchain(this);
	if (!_pObject)
		return;
	m_pTreeable = _pObject;
	SetPrevTreaable(nullptr);
	m_pNextTreeable = _pObject->m_pFirstMember;
	if (m_pNextTreeable)
		m_pNextTreeable->SetPrevTreaable(this);
	_pObject->m_pFirstMember = this;
}

// ---------------------------------------------------------------------------------
// CDA_AVLTreeable
// ---------------------------------------------------------------------------------

CDA_AVLTreeable::~CDA_AVLTreeable()
{
	AVLTree_RemoveFromAllTrees();
}

CDA_AVLTreeableMember* CDA_AVLTreeable::AVLTree_GetMember(const CDA_AVLTree* _pTree) const
{
	for (CMember* pMember = m_pFirstMember; pMember; pMember = pMember->m_pNextTreeable)
	{
		if (pMember->m_pTree == _pTree)
			return pMember;
	}
	return nullptr;
}

bool CDA_AVLTreeable::AVLTree_Insert(CDA_AVLTree* _pTree)
{
	if (!_pTree)
	{
		MRTC_AssertBreakReport("The tree must not be null");
		return false;
	}

	CMember* pMember = CMember::New(_pTree, this);
	AVLRES Res;
	try
	{
		Res = _pTree->Insert(&_pTree->m_pRoot, pMember);
	}
	catch (...)
	{
		// Insert compares on its way down and changes nothing before it has placed
		// the record, so only the record has to go.
		pMember->Link(nullptr);
		CMember::Delete(pMember);
		throw;
	}

	if (Res == AVLRES_NONE)
	{
		// The key is already in the tree.
		pMember->Link(nullptr);
		CMember::Delete(pMember);
		return false;
	}
	if (pMember->m_pTree != _pTree)
		MRTC_AssertReport("Error inserting member in tree");
	return true;
}

void CDA_AVLTreeable::AVLTree_Remove(CDA_AVLTree* _pTree)
{
	if (!_pTree)
		return;
	CMember* pMember = AVLTree_GetMember(_pTree);
	if (pMember)
		_pTree->RemoveMember(pMember);
}

void CDA_AVLTreeable::AVLTree_RemoveFromAllTrees()
{
	// Each round takes the first membership out of the object's chain, so the loop
	// ends even when a tree cannot find the record.
	while (m_pFirstMember)
	{
		CMember* pMember = m_pFirstMember;
		CDA_AVLTree* pTree = pMember->m_pTree;
		if (pTree)
			pTree->RemoveMember(pMember);
		if (m_pFirstMember == pMember)
		{
			// Not placed in any tree, or lost by a corrupted tree: leave the chain.
			if (pTree)
				MRTC_AssertBreakReport("Membership not found in its tree");
			MDA_AVLTree_Unchain(pMember);
			if (!pTree)
				CMember::Delete(pMember);
		}
	}
}

// ---------------------------------------------------------------------------------
// CDA_AVLTree: key operations
// ---------------------------------------------------------------------------------

int CDA_AVLTree::Compare(CDA_AVLTreeable* _pObject, void* _pKey)
{
	(void)_pObject;
	(void)_pKey;
	throw CCException(nullptr, "CDA_AVLTree::Compare", MRTC_Location(830, MRTC_SOURCE_FILE).Str(), "Need to overide");
}

void* CDA_AVLTree::GetKey(CDA_AVLTreeable* _pObject)
{
	(void)_pObject;
	throw CCException(nullptr, "CDA_AVLTree::GetKey", MRTC_Location(835, MRTC_SOURCE_FILE).Str(), "Need to overide");
}

CDA_AVLTree::~CDA_AVLTree()
{
	RemoveAll();
}

void CDA_AVLTree::RemoveAll()
{
	// Rotating every left child up turns the tree into a right-going list, which is
	// then freed from its head; no stack is needed.
	CMember* pNode = m_pRoot;
	m_pRoot = nullptr;
	while (pNode)
	{
		CMember* pLeft = pNode->m_pLeft;
		if (pLeft)
		{
			pNode->m_pLeft = pLeft->m_pRight;
			pLeft->m_pRight = pNode;
			pNode = pLeft;
			continue;
		}
		CMember* pNext = pNode->m_pRight;
		MDA_AVLTree_Unchain(pNode);
		CMember::Delete(pNode);
		pNode = pNext;
	}
}

// ---------------------------------------------------------------------------------
// Rotations and rebalancing
// ---------------------------------------------------------------------------------

void CDA_AVLTree::RotateLeft(CMember** _ppNode)
{
	CMember* pNode = *_ppNode;
	CMember* pRight = pNode->m_pRight;
	pNode->m_pRight = pRight->m_pLeft;
	pRight->m_pLeft = pNode;
	*_ppNode = pRight;
}

void CDA_AVLTree::RotateRight(CMember** _ppNode)
{
	CMember* pNode = *_ppNode;
	CMember* pLeft = pNode->m_pLeft;
	pNode->m_pLeft = pLeft->m_pRight;
	pLeft->m_pRight = pNode;
	*_ppNode = pLeft;
}

// Balances after a double rotation around the grandchild _pMid, which becomes the
// subtree's root: _pLeftSide and _pRightSide are the nodes that end below it.
static void MDA_AVLTree_DoubleBalances(CMember* _pMid, CMember* _pLeftSide, CMember* _pRightSide)
{
	switch (_pMid->GetBalance())
	{
	case CMember::AVL_LEFTHEAVY:
		_pLeftSide->SetBalance(CMember::AVL_BALANCED);
		_pRightSide->SetBalance(CMember::AVL_RIGHTHEAVY);
		break;
	case CMember::AVL_RIGHTHEAVY:
		_pLeftSide->SetBalance(CMember::AVL_LEFTHEAVY);
		_pRightSide->SetBalance(CMember::AVL_BALANCED);
		break;
	default:
		_pLeftSide->SetBalance(CMember::AVL_BALANCED);
		_pRightSide->SetBalance(CMember::AVL_BALANCED);
		break;
	}
	_pMid->SetBalance(CMember::AVL_BALANCED);
}

AVLRES CDA_AVLTree::LeftGrown(CMember** _ppNode)
{
	CMember* pNode = *_ppNode;
	switch (pNode->GetBalance())
	{
	case CMember::AVL_RIGHTHEAVY:
		pNode->SetBalance(CMember::AVL_BALANCED);
		return AVLRES_DONE;
	case CMember::AVL_BALANCED:
		pNode->SetBalance(CMember::AVL_LEFTHEAVY);
		return AVLRES_CHANGED;
	default:
	{
		CMember* pLeft = pNode->m_pLeft;
		if (pLeft->GetBalance() == CMember::AVL_LEFTHEAVY)
		{
			RotateRight(_ppNode);
			pNode->SetBalance(CMember::AVL_BALANCED);
			pLeft->SetBalance(CMember::AVL_BALANCED);
		}
		else
		{
			// Left-right case: the left child's right child ends on top, the left child
			// at its left and the node at its right.
			MDA_AVLTree_DoubleBalances(pLeft->m_pRight, pLeft, pNode);
			RotateLeft(&pNode->m_pLeft);
			RotateRight(_ppNode);
		}
		return AVLRES_DONE;
	}
	}
}

AVLRES CDA_AVLTree::RightGrown(CMember** _ppNode)
{
	CMember* pNode = *_ppNode;
	switch (pNode->GetBalance())
	{
	case CMember::AVL_LEFTHEAVY:
		pNode->SetBalance(CMember::AVL_BALANCED);
		return AVLRES_DONE;
	case CMember::AVL_BALANCED:
		pNode->SetBalance(CMember::AVL_RIGHTHEAVY);
		return AVLRES_CHANGED;
	default:
	{
		CMember* pRight = pNode->m_pRight;
		if (pRight->GetBalance() == CMember::AVL_RIGHTHEAVY)
		{
			RotateLeft(_ppNode);
			pNode->SetBalance(CMember::AVL_BALANCED);
			pRight->SetBalance(CMember::AVL_BALANCED);
		}
		else
		{
			MDA_AVLTree_DoubleBalances(pRight->m_pLeft, pNode, pRight);
			RotateRight(&pNode->m_pRight);
			RotateLeft(_ppNode);
		}
		return AVLRES_DONE;
	}
	}
}

AVLRES CDA_AVLTree::LeftShrunk(CMember** _ppNode)
{
	CMember* pNode = *_ppNode;
	switch (pNode->GetBalance())
	{
	case CMember::AVL_LEFTHEAVY:
		pNode->SetBalance(CMember::AVL_BALANCED);
		return AVLRES_CHANGED;
	case CMember::AVL_BALANCED:
		pNode->SetBalance(CMember::AVL_RIGHTHEAVY);
		return AVLRES_DONE;
	default:
	{
		CMember* pRight = pNode->m_pRight;
		switch (pRight->GetBalance())
		{
		case CMember::AVL_RIGHTHEAVY:
			RotateLeft(_ppNode);
			pNode->SetBalance(CMember::AVL_BALANCED);
			pRight->SetBalance(CMember::AVL_BALANCED);
			return AVLRES_CHANGED;
		case CMember::AVL_BALANCED:
			RotateLeft(_ppNode);
			pNode->SetBalance(CMember::AVL_RIGHTHEAVY);
			pRight->SetBalance(CMember::AVL_LEFTHEAVY);
			return AVLRES_DONE;
		default:
			MDA_AVLTree_DoubleBalances(pRight->m_pLeft, pNode, pRight);
			RotateRight(&pNode->m_pRight);
			RotateLeft(_ppNode);
			return AVLRES_CHANGED;
		}
	}
	}
}

AVLRES CDA_AVLTree::RightShrunk(CMember** _ppNode)
{
	CMember* pNode = *_ppNode;
	switch (pNode->GetBalance())
	{
	case CMember::AVL_RIGHTHEAVY:
		pNode->SetBalance(CMember::AVL_BALANCED);
		return AVLRES_CHANGED;
	case CMember::AVL_BALANCED:
		pNode->SetBalance(CMember::AVL_LEFTHEAVY);
		return AVLRES_DONE;
	default:
	{
		CMember* pLeft = pNode->m_pLeft;
		switch (pLeft->GetBalance())
		{
		case CMember::AVL_LEFTHEAVY:
			RotateRight(_ppNode);
			pNode->SetBalance(CMember::AVL_BALANCED);
			pLeft->SetBalance(CMember::AVL_BALANCED);
			return AVLRES_CHANGED;
		case CMember::AVL_BALANCED:
			RotateRight(_ppNode);
			pNode->SetBalance(CMember::AVL_LEFTHEAVY);
			pLeft->SetBalance(CMember::AVL_RIGHTHEAVY);
			return AVLRES_DONE;
		default:
			MDA_AVLTree_DoubleBalances(pLeft->m_pRight, pLeft, pNode);
			RotateLeft(&pNode->m_pLeft);
			RotateRight(_ppNode);
			return AVLRES_CHANGED;
		}
	}
	}
}

void CDA_AVLTree::Swap(CMember* _pA, CMember* _pB)
{
	(void)_pA;
	(void)_pB;
}

// ---------------------------------------------------------------------------------
// Insert and remove
// ---------------------------------------------------------------------------------

AVLRES CDA_AVLTree::Insert(CMember** _ppNode, CMember* _pMember)
{
	void* pKey = GetKey(_pMember->m_pTreeable);

	// Find the empty slot, remembering the way down. Nothing changes until the record
	// is placed, so an exception from Compare leaves the tree as it was.
	CAVLPath Path;
	CMember** ppSlot = _ppNode;
	while (CMember* pNode = *ppSlot)
	{
		int c = Compare(pNode->m_pTreeable, pKey);
		if (c == 0)
			return AVLRES_NONE;
		Path.Push(ppSlot, c < 0);
		ppSlot = (c < 0) ? &pNode->m_pLeft : &pNode->m_pRight;
	}

	_pMember->m_pLeft = nullptr;
	_pMember->m_pRight = nullptr;
	_pMember->SetBalance(CMember::AVL_BALANCED);
	_pMember->m_pTree = this;
	*ppSlot = _pMember;

	// The new leaf made its slot one higher; rebalance upward while that continues.
	return Path.Unwind(AVLRES_CHANGED, true);
}

AVLRES CDA_AVLTree::FindHighest(CMember* _pTarget, CMember** _ppNode)
{
	CAVLPath Path;
	CMember** ppSlot = _ppNode;
	while ((*ppSlot)->m_pRight)
	{
		Path.Push(ppSlot, false);
		ppSlot = &(*ppSlot)->m_pRight;
	}

	CMember* pHighest = *ppSlot;
	MDA_AVLTree_Unchain(_pTarget);
	MDA_AVLTree_TakeOver(_pTarget, pHighest);
	*ppSlot = pHighest->m_pLeft;
	CMember::Delete(pHighest);
	return Path.Unwind(AVLRES_CHANGED, false);
}

AVLRES CDA_AVLTree::FindLowest(CMember* _pTarget, CMember** _ppNode)
{
	CAVLPath Path;
	CMember** ppSlot = _ppNode;
	while ((*ppSlot)->m_pLeft)
	{
		Path.Push(ppSlot, true);
		ppSlot = &(*ppSlot)->m_pLeft;
	}

	CMember* pLowest = *ppSlot;
	MDA_AVLTree_Unchain(_pTarget);
	MDA_AVLTree_TakeOver(_pTarget, pLowest);
	*ppSlot = pLowest->m_pRight;
	CMember::Delete(pLowest);
	return Path.Unwind(AVLRES_CHANGED, false);
}

// Removes the node held by *_ppFound, which _Path leads to, and rebalances up the path.
// A node with children keeps its place and takes over the object of its in-order
// neighbour, whose record is the one freed.
static AVLRES MDA_AVLTree_RemoveFound(CAVLPath& _Path, CMember** _ppFound)
{
	CMember* pNode = *_ppFound;
	AVLRES Res;
	if (pNode->m_pLeft)
	{
		Res = CDA_AVLTree::FindHighest(pNode, &pNode->m_pLeft);
		if (Res == AVLRES_CHANGED)
			Res = CDA_AVLTree::LeftShrunk(_ppFound);
	}
	else if (pNode->m_pRight)
	{
		Res = CDA_AVLTree::FindLowest(pNode, &pNode->m_pRight);
		if (Res == AVLRES_CHANGED)
			Res = CDA_AVLTree::RightShrunk(_ppFound);
	}
	else
	{
		MDA_AVLTree_Unchain(pNode);
		*_ppFound = nullptr;
		CMember::Delete(pNode);
		Res = AVLRES_CHANGED;
	}
	return _Path.Unwind(Res, false);
}

AVLRES CDA_AVLTree::Remove(CMember** _ppNode, void* _pKey)
{
	CAVLPath Path;
	CMember** ppSlot = _ppNode;
	for (;;)
	{
		CMember* pNode = *ppSlot;
		if (!pNode)
			return AVLRES_NONE;
		int c = Compare(pNode->m_pTreeable, _pKey);
		if (c == 0)
			break;
		Path.Push(ppSlot, c < 0);
		ppSlot = (c < 0) ? &pNode->m_pLeft : &pNode->m_pRight;
	}
	return MDA_AVLTree_RemoveFound(Path, ppSlot);
}

// Finds the path from the root to _pTarget by visiting the whole tree (pre-order,
// backtracking along the path itself). Returns the slot that holds it, or null.
static CMember** MDA_AVLTree_FindPathTo(CMember** _ppRoot, CMember* _pTarget, CAVLPath& _Path)
{
	_Path.m_nDepth = 0;
	CMember** ppSlot = _ppRoot;
	if (!*ppSlot)
		return nullptr;
	for (;;)
	{
		CMember* pNode = *ppSlot;
		if (pNode == _pTarget)
			return ppSlot;
		if (pNode->m_pLeft)
		{
			_Path.Push(ppSlot, true);
			ppSlot = &pNode->m_pLeft;
			continue;
		}
		if (pNode->m_pRight)
		{
			_Path.Push(ppSlot, false);
			ppSlot = &pNode->m_pRight;
			continue;
		}
		// A leaf: back up to the nearest node whose right side is still unvisited.
		for (;;)
		{
			if (_Path.m_nDepth == 0)
				return nullptr;
			_Path.m_nDepth--;
			CMember** ppParent = _Path.m_lppSlots[_Path.m_nDepth];
			CMember* pParent = *ppParent;
			if (_Path.m_lbLeft[_Path.m_nDepth] && pParent->m_pRight)
			{
				_Path.Push(ppParent, false);
				ppSlot = &pParent->m_pRight;
				break;
			}
		}
	}
}

bool CDA_AVLTree::RemoveMember(CMember* _pMember)
{
	if (!_pMember || _pMember->m_pTree != this)
		return false;

	// The normal way: down by the object's key, and make sure the key led to this
	// very record (a key changed while in the tree could lead to another one).
	CAVLPath Path;
	try
	{
		void* pKey = GetKey(_pMember->m_pTreeable);
		CMember** ppSlot = &m_pRoot;
		for (;;)
		{
			CMember* pNode = *ppSlot;
			if (!pNode)
				break;
			int c = Compare(pNode->m_pTreeable, pKey);
			if (c == 0)
			{
				if (pNode == _pMember)
				{
					MDA_AVLTree_RemoveFound(Path, ppSlot);
					return true;
				}
				break;
			}
			Path.Push(ppSlot, c < 0);
			ppSlot = (c < 0) ? &pNode->m_pLeft : &pNode->m_pRight;
		}
	}
	catch (...)
	{
	}

	// The key did not lead there: search the whole tree for the record.
	try
	{
		CMember** ppSlot = MDA_AVLTree_FindPathTo(&m_pRoot, _pMember, Path);
		if (ppSlot)
		{
			MDA_AVLTree_RemoveFound(Path, ppSlot);
			return true;
		}
	}
	catch (...)
	{
	}
	return false;
}

// ---------------------------------------------------------------------------------
// Searches
// ---------------------------------------------------------------------------------

CMember* CDA_AVLTree::SearchExact(CMember* _pNode, void* _pKey)
{
	while (_pNode)
	{
		int c = Compare(_pNode->m_pTreeable, _pKey);
		if (c == 0)
			return _pNode;
		_pNode = (c < 0) ? _pNode->m_pLeft : _pNode->m_pRight;
	}
	return nullptr;
}

CDA_AVLTreeable* CDA_AVLTree::FindExact(void* _pKey)
{
	CMember* pMember = SearchExact(m_pRoot, _pKey);
	return pMember ? pMember->m_pTreeable : nullptr;
}

void CDA_AVLTree::SearchSmallestLarger(CMember* _pNode, void* _pKey, CMember*& _pBest)
{
	// Every candidate met on the way down beats the ones met before it (a search
	// tree's descent narrows toward the key), so only a best candidate handed in by
	// the caller needs an extra comparison.
	CMember* pGiven = _pBest;
	while (_pNode)
	{
		int c = Compare(_pNode->m_pTreeable, _pKey);
		if (c <= 0)
		{
			// The node's key is not below the key.
			if (!_pBest || _pBest != pGiven || Compare(pGiven->m_pTreeable, GetKey(_pNode->m_pTreeable)) < 0)
				_pBest = _pNode;
			if (c == 0)
				return;
			_pNode = _pNode->m_pLeft;
		}
		else
			_pNode = _pNode->m_pRight;
	}
}

CDA_AVLTreeable* CDA_AVLTree::FindSmallestLarger(void* _pKey)
{
	CMember* pBest = nullptr;
	SearchSmallestLarger(m_pRoot, _pKey, pBest);
	return pBest ? pBest->m_pTreeable : nullptr;
}

void CDA_AVLTree::SearchLargerSmallest(CMember* _pNode, void* _pKey, CMember*& _pBest)
{
	CMember* pGiven = _pBest;
	while (_pNode)
	{
		int c = Compare(_pNode->m_pTreeable, _pKey);
		if (c < 0)
			_pNode = _pNode->m_pLeft;
		else
		{
			// The node's key is not above the key.
			if (!_pBest || _pBest != pGiven || Compare(pGiven->m_pTreeable, GetKey(_pNode->m_pTreeable)) > 0)
				_pBest = _pNode;
			if (c == 0)
				return;
			_pNode = _pNode->m_pRight;
		}
	}
}

CDA_AVLTreeable* CDA_AVLTree::FindLargerSmallest(void* _pKey)
{
	CMember* pBest = nullptr;
	SearchLargerSmallest(m_pRoot, _pKey, pBest);
	return pBest ? pBest->m_pTreeable : nullptr;
}

CDA_AVLTreeable* CDA_AVLTree::FindLargest() const
{
	CMember* pNode = m_pRoot;
	if (!pNode)
		return nullptr;
	while (pNode->m_pRight)
		pNode = pNode->m_pRight;
	return pNode->m_pTreeable;
}

CDA_AVLTreeable* CDA_AVLTree::FindSmallest() const
{
	CMember* pNode = m_pRoot;
	if (!pNode)
		return nullptr;
	while (pNode->m_pLeft)
		pNode = pNode->m_pLeft;
	return pNode->m_pTreeable;
}
