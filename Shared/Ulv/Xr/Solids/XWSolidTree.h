// The solid tree and the spatial index of the CSG stage.
//
// CSolidNode: a node of the tree in which a map's brushes are arranged. A node may
// hold one brush and any number of children, and names how its children combine
// (0 union, 1 intersection, 2 subtraction); EvaluateCSG turns a subtree into a chain
// of result solids left at the node.
//
// CSolid_SpaceEnum: solids indexed by their bound boxes in four wrapping x/y grids of
// growing cell size (64, 128, 256 and 1024 units); a solid goes to the grid of its
// larger x/y extent, so a box query finds the solids that may overlap it without
// testing every pair. Ids are the caller's numbers below the capacity given at
// creation.
//
// Both are used by one thread at a time; nothing here locks.
#ifndef XWSOLIDTREE_H
#define XWSOLIDTREE_H

#include "MDA_Hash.h"
#include "XWSolid.h"

class CSolidNode : public CReferenceCount
{
public:
	TPtr<CSolid> m_spSolid;                    // the node's own brush, may be null
	TList_Vector<TPtr<CSolidNode>> m_lspChildren; // in map order
	int32 m_Operation;                         // 0 union, 1 intersection, 2 subtraction of the children
	TPtr<CSolid> m_spResult;                   // result chain left by EvaluateCSG

	CSolidNode();
	// Releases the result, the children and the solid.
	~CSolidNode();

	// 1 for a node with a solid, plus the same over all children, recursively.
	int GetNumSolids() const;
	// Removes the nodes without a solid from the subtree, keeping their descendants
	// (appended to the parent's children); logs "Purge." for each node removed.
	void Purge();
	// Releases the result chains of the node and all its descendants.
	void ClearResults();
	// Every child first, in order (each with its own copy of the list), then
	// CSolid::UpdateMedium of the node's solid, when it has one.
	void UpdateMedium(TList_Vector<TPtr<CXW_Surface>> _lspSurfaces);

	// Evaluates the subtree into m_spResult: the children first; then the union
	// children's chains, minus the subtraction children's, intersected with the
	// intersection children's; then a copy of the node's own solid when
	// (brush flags & _MatchMask) == _MatchValue or (brush flags & _AnyMask) != 0. The
	// children's results are cleared as they are used. _Reserved is passed down.
	void EvaluateCSG(int _AnyMask, int _MatchMask, int _MatchValue, int _Reserved);
	// Copies of the subtree's solids, the node's first, ignoring operations and masks.
	TPtr<CSolid> GetSolidChain() const;
};

typedef TPtr<CSolidNode> spCSolidNode;

class CSolid_SpaceEnum : public CReferenceCount
{
public:
	enum
	{
		NUMLEVELS = 4,
	};

protected:
	CHash2D m_lHash[NUMLEVELS];

public:
	// The four grids for ids 0 ... _nMaxIDs - 1 (grid 3 keeps solids too wide for its
	// cells in its large list). Throws "Out of memory." when the grids cannot be had.
	void Create(int _nMaxIDs);
	// Stores the id with the solid's bound box in the grid of its size class, moving an
	// id stored before. Throws for an id outside the capacity.
	void Insert(int _ID, const CSolid& _Solid);
	// Removes the id from every grid.
	void Remove(int _ID);
	// The ids whose boxes may overlap the box, from grid 0, then 1, 2 and 3, written into
	// _piRet (room for _MaxRet ids); stops when the room is full. Returns the count.
	int EnumerateBox(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int32* _piRet, int _MaxRet);
	int EnumerateBox(const CSolid& _Solid, int32* _piRet, int _MaxRet);
	// The grid a box of that extent goes to: by the larger of the x and y extents.
	static int GetLevel(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max);
	// The grid the id is stored in, -1 when none.
	int GetLevelOf(int _ID) const;

	// The statistics texts ("nHashed %d, nLarge %d, MaxIDs %d") of grids 0, 1 and 2
	// joined by ", ".
	CStr GetString() const;
	// "Hash0: " ... "Hash3: " each followed by its grid's statistics, to the system log.
	void LogStats() const;
};

typedef TPtr<CSolid_SpaceEnum> spCSolid_SpaceEnum;

#endif
