// CPortal: one convex double-precision polygon on a node plane of the world model's
// structure tree, with the leaf on each side of it. The portal builder of CXR_BSP_Model
// (XWBSP_Portal.cpp) makes one for every piece of a node plane that separates two
// leaves and links it into the portal lists of both; the lists feed the potentially
// visible sets and the portal records of the world file (XWBSP_PortalLeaves.cpp).
//
// Lists: each node has a head (a TList_Vector<TPtr<CPortal>> with one entry per node).
// A portal is in the list of its front node through m_spNextFront / m_pPrevFront and in
// the list of its back node through m_spNextBack / m_pPrevBack; node 0 (the outside and
// solid space) has no list. The next links own the following portal, the previous
// links are plain pointers. Walk a node's list from its head with GetNext(node).
//
// Geometry: the plane through the first three vertices of the winding has the normal
// of plane m_iPlane; "front" is where n . p + d > 0. One thread at a time.
#ifndef XWBSP_PORTAL_H
#define XWBSP_PORTAL_H

#include "MDA_Vector.h"
#include "MMath.h"

class CPortal;
typedef TPtr<CPortal> spCPortal;
// Per node the first portal of its list (null when it has none).
typedef TList_Vector<spCPortal> CPortalHeads;

class CPortal : public CReferenceCount
{
public:
	TList_Vector<CVec3Dfp64> m_lVertices; // the winding
	int32 m_iPlane;                       // plane in the model's double plane list
	int32 m_iNodeFront;                   // node in front of the plane; 0 = the outside
	int32 m_iNodeBack;                    // node behind the plane; 0 = the outside
	int32 m_iXWPortal;                    // its XW portal record; -1 until one is made
	uint32 m_UserPortalID;                // matched user portal, 0 for none
	uint32 m_Flags;                       // user-portal flags; step classes in bits 2-4 (front) and 5-7 (back)
	spCPortal m_spNextFront;              // next portal of m_iNodeFront's list
	spCPortal m_spNextBack;               // next portal of m_iNodeBack's list
	CPortal* m_pPrevFront;                // previous portal of m_iNodeFront's list (not counted)
	CPortal* m_pPrevBack;                 // previous portal of m_iNodeBack's list (not counted)

	// Empty winding, plane 0, nodes 0, m_iXWPortal -1, no id, flags or links.
	CPortal();

	// m_iPlane = _iPlane, both nodes 0, and the winding the square of half-diagonal
	// 1 000 000 on the plane around -d n, counter-clockwise seen from the front. _Plane
	// should have a unit normal: precision problems are logged ("WARNING: Precision
	// problem in CPortal::CreateFromPlane, Case N. ...") and change nothing.
	void CreateFromPlane(int _iPlane, const CPlane3Dfp64& _Plane);

	// A new unlinked portal with the same winding, plane and nodes; id 0, flags 0,
	// m_iXWPortal -1. With _bReverse the winding runs backwards and the nodes are
	// swapped (the plane index stays). "Out of memory." ("Duplicate").
	spCPortal Duplicate(bool _bReverse) const;

	// Splits the portal by the plane into two unreversed duplicates: _spFront keeps the
	// part in front, _spBack the part behind; a piece of fewer than 3 vertices is
	// released and its pointer set to null. The portal itself is unchanged.
	void Cut(const CPlane3Dfp64& _Plane, spCPortal& _spFront, spCPortal& _spBack) const;
	// Keeps the part in front of the plane (_bKeepFront) or behind it.
	void CutByPlane(const CPlane3Dfp64& _Plane, bool _bKeepFront);

	// The next portal of _iNode's list. A node the portal does not face raises
	// "Portal is not facing node. (%d, iF %d, iB %d)" ("GetNext").
	CPortal* GetNext(int _iNode) const;
	// The back node when _iNode is the front node, else the front node.
	int GetOtherNode(int _iNode) const { return (_iNode == m_iNodeFront) ? m_iNodeBack : m_iNodeFront; }
	// True when any of the four links is set.
	bool IsLinked() const { return m_spNextFront || m_spNextBack || m_pPrevFront || m_pPrevBack; }

	// The plane through the first three vertices (a zero plane for fewer than three).
	CPlane3Dfp64 GetWindingPlane() const;
	// Both windings have three vertices or more, the other's first vertex lies within
	// 0.001 of this winding's plane and the two winding planes are parallel within
	// 0.001, facing either way.
	bool IsCoplanar(const CPortal& _Other) const;
};

// The portal lists of the heads without recursion: every next link is cut, then the
// heads are emptied. Portals held elsewhere survive unlinked.
void Portal_ReleaseHeads(CPortalHeads& _lHeads);

#endif
