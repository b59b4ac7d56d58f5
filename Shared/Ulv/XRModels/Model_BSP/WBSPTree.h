// Small walks over a BSP model's node tree: point location, the first node a sphere or
// a point set straddles, marking and clearing the nodes a region reaches, face and leaf
// counts and the consistency check run after loading. Node 1 is the root, node 0 none.
// The tree's arrays are not owned; the marks are written into the nodes' m_Flags.
#ifndef WBSPTREE_H
#define WBSPTREE_H

#include "MMath.h"
#include "WBSPDef.h"

class CBSP_Tree
{
public:
	CBSP_Node* m_pNodes = nullptr;
	int m_nNodes = 0;
	const CPlane3Dfp32* m_pPlanes = nullptr;
	int m_nPlanes = 0;
	// Used by the portal flood fills only.
	const CBSP_PortalLeaf* m_pPortalLeaves = nullptr;
	int m_nPortalLeaves = 0;
	const uint16* m_piPortals = nullptr;
	int m_nPortalIndices = 0;
	const CBSP_Portal* m_pPortals = nullptr;
	int m_nPortals = 0;

	CBSP_Tree() = default;
	CBSP_Tree(CBSP_Node* _pNodes, int _nNodes, const CPlane3Dfp32* _pPlanes, int _nPlanes)
		: m_pNodes(_pNodes), m_nNodes(_nNodes), m_pPlanes(_pPlanes), m_nPlanes(_nPlanes)
	{
	}

	// The leaf reached from the root (back below 0, front otherwise); may be 0.
	int GetLeaf(const CVec3Dfp32& _p) const;
	// The first node on that path with XW_NODE_LEAF; -1 when none.
	int GetPortalLeaf(const CVec3Dfp32& _p) const;
	// m_iPortalLeaf of the first structure leaf on that path; -1 when none.
	int GetStructurePortalLeaf(const CVec3Dfp32& _p) const;

	int GetFirstSplitNode_Sphere(const CVec3Dfp32& _Centre, fp32 _Radius) const;
	int GetFirstSplitNode_Polyhedron(const CVec3Dfp32* _pV, int _nV) const;
	int Structure_GetFirstSplitNode_Polyhedron(const CVec3Dfp32* _pV, int _nV) const;

	void EnableTreeFromNode(int _iNode);
	void EnableTreeFlagFromNode(int _iNode, int _Flags);
	void DisableTree(int _iNode);
	void DisableTreeFlag(int _iNode, int _Flags);
	void EnableTreeFromNode_Sphere(int _iNode, const CVec3Dfp32& _Centre, fp32 _Radius);
	void EnableTreeFromNode_Polyhedron(int _iNode, const CVec3Dfp32* _pV, int _nV);
	void Structure_EnableTreeFromNode_Polyhedron(int _iNode, const CVec3Dfp32* _pV, int _nV);

	// Link the marked region into a reduced tree of bound nodes (m_iBoundNodeFront /
	// m_iBoundNodeBack), leaving out nodes with only one passing child; call with
	// (1, 0, 0). _Side 1 is the parent's front link, 2 its back link.
	void InitBoundNodesFromEnabledNodes(int _iNode, int _iParent, int _Side);
	void Structure_InitBoundNodesFromEnabledNodes(int _iNode, int _iParent, int _Side);

	// Marks structure leaves with _Flags through the portals between them, entering only
	// leaves whose medium shares a bit with _MediumMask; the disable form clears them.
	// A node that is not a structure leaf ends its branch with a console line; a portal
	// or portal-leaf index outside the lists raises an error.
	void EnableWithPortalFloodFill(int _iNode, int _Flags, int _MediumMask);
	void DisableWithPortalFloodFill(int _iNode, int _Flags);

	// Checks parent links, loops and the structure/navigation leaves of every branch,
	// logging each finding to "SYSTEM.LOG"; call with (1, 0, 0).
	bool CheckTree_r(int _iNode, int _iParent, int _Found);
	int CountFaces_r(int _iNode) const;
	int CountEnabledLeaves_r(int _iNode) const;

	// Bits 1 (something in front, beyond 0.001) and 2 (behind) of the point set.
	int PolySides(const CPlane3Dfp32& _Plane, const CVec3Dfp32* _pV, int _nV) const;

private:
	// A node or plane index outside the arrays ends the walk there.
	bool ValidNode(int _iNode) const { return _iNode > 0 && _iNode < m_nNodes; }
	const CPlane3Dfp32* PlaneOf(const CBSP_Node& _N) const
	{
		return _N.m_iPlane < m_nPlanes ? &m_pPlanes[_N.m_iPlane] : nullptr;
	}
	static bool IsStructureLeaf(const CBSP_Node& _N)
	{
		return (_N.m_Flags & (XW_NODE_LEAF | XW_NODE_STRUCTURE)) == (XW_NODE_LEAF | XW_NODE_STRUCTURE);
	}
	template <class TVisit>
	int Descend(TVisit _Visit, bool _bNodeAtEnd) const;
	// The portal-leaf node (or, _bStructure, the structure leaf's portal leaf) of _p.
	int FindPortalLeaf(const CVec3Dfp32& _p, bool _bStructure) const;
	int FirstSplitPoly(const CVec3Dfp32* _pV, int _nV, bool _bStructure) const;
	// The recursive walks carry the depth still allowed (the node count at the top).
	void EnablePoly(int _iNode, const CVec3Dfp32* _pV, int _nV, bool _bStructure, int _DepthLeft);
	void EnableSphere(int _iNode, const CVec3Dfp32& _Centre, fp32 _Radius, int _DepthLeft);
	// Faces of the subtree's leaves, or (_bEnabled) its marked leaves under marked nodes.
	int CountLeaves(int _iNode, bool _bEnabled, int _DepthLeft) const;
	void InitBound(int _iNode, int _iParent, int _Side, bool _bStructure, int _DepthLeft);
	void SetBoundLink(int _iParent, int _Side, int _iNode);
	void FloodFill(int _iNode, int _Flags, int _MediumMask, bool _bEnable, const char* _pName);
};

#endif
