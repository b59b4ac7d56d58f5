// CPotColSet: the potential-collision set of one movement query. Before a box moves,
// the world physics sets the query box and lets the models around it add what lies
// there (faces, axis-aligned boxes, points, spheres); CollideBox then sweeps the moving
// box against the whole set at once. Fixed capacities, no heap memory: the set is
// meant to be a local object, filled once and dropped.
//
// A full list refuses further elements with "MRTC Assert: CPotColSet::Add  MAX_PCS_..."
// on the runtime's assertion output; the query then works with what the set holds.
#ifndef XRPOTCOLSET_H
#define XRPOTCOLSET_H

#include "XRCollisionInfo.h"
#include "XRPhysOBB.h"

class CWorld_PhysState;
class CXW_Surface;

enum
{
	MAX_PCS_FACES = 256,
	MAX_PCS_BOXES = 8,
	MAX_PCS_POINTS = 8,
	MAX_PCS_SPHERES = 8,
};

// Face tag bits that make CollideBox test a face whatever the direction of movement.
enum
{
	PCS_TAG_ALWAYSTEST = 0x6,
};

class CPotColSet
{
public:
	class CSphere
	{
	public:
		CVec3Dfp32 m_Center;
		fp32 m_Radius;
	};

	bool m_bIsInside;  // the query box's centre lies in a medium the collector selected
	int32 m_iOwner;    // set by the collecting caller, -1 after construction
	uint8 m_OwnerTag;  // set by the collecting caller

	CBox3Dfp32 m_Box;          // the query box
	CVec3Dfp32 m_BoundCenter;  // its bounding sphere, derived by SetBox
	fp32 m_BoundRadius;

	int32 m_nFaces;
	int32 m_nBoxes;
	int32 m_nPoints;
	int32 m_nSpheres;

	CPlane3Dfp32 m_lFacePlanes[MAX_PCS_FACES];
	CVec3Dfp32 m_lFaceVertices[MAX_PCS_FACES][3];
	CBox3Dfp32 m_lBoxes[MAX_PCS_BOXES];    // axis-aligned, world space
	CVec3Dfp32 m_lPoints[MAX_PCS_POINTS];
	CSphere m_lSpheres[MAX_PCS_SPHERES];

	uint8 m_lFaceTags[MAX_PCS_FACES];
	uint8 m_lBoxTags[MAX_PCS_BOXES];
	uint8 m_lPointTags[MAX_PCS_POINTS];
	uint8 m_lSphereTags[MAX_PCS_SPHERES];

	CXW_Surface* m_lpFaceSurfaces[MAX_PCS_FACES]; // not owned, may be null

	int32 m_lFaceIDs[MAX_PCS_FACES];
	int32 m_lBoxIDs[MAX_PCS_BOXES];
	int32 m_lPointIDs[MAX_PCS_POINTS];
	int32 m_lSphereIDs[MAX_PCS_SPHERES];

	// Where the set draws its debug lines while it is set (by DebugRender); null
	// otherwise. One for the process, as the physics runs on one thread.
	static CWorld_PhysState* ms_pDebugState;

	// Not inside, owner -1, every list empty; the query box is left undefined.
	CPotColSet();

	// The query box, and its bounding sphere: centre (min + max) / 2, radius |max - centre|.
	void SetBox(const CBox3Dfp32& _Box);
	void GetBox(CBox3Dfp32& _Box) const { _Box = m_Box; }

	// Copies the element into the next slot of its list, or refuses it when the list
	// is full. Elements stay in insertion order and are never removed.
	void Add(uint8 _Tag, int32 _ID, const CVec3Dfp32& _Point);
	void Add(uint8 _Tag, int32 _ID, const CVec3Dfp32& _Center, fp32 _Radius);
	void AddBox(uint8 _Tag, int32 _ID, const CBox3Dfp32& _Box);
	void Add(uint8 _Tag, int32 _ID, const CPlane3Dfp32& _Plane, const CVec3Dfp32& _v0, const CVec3Dfp32& _v1,
		const CVec3Dfp32& _v2, CXW_Surface* _pSurface);

	// The collectors' tests against the query box: whether the plane passes through it
	// (corners on both sides, a corner on the plane counting as behind), and whether a
	// face's plane does and its vertices are not all beyond one side of the box.
	bool PlaneIntersectsBox(const CPlane3Dfp32& _Plane) const;
	bool FaceIntersectsBox(const CPlane3Dfp32& _Plane, const CVec3Dfp32& _v0, const CVec3Dfp32& _v1,
		const CVec3Dfp32& _v2) const;

	// Fills this fresh set with what of _Super lies in _Box: points strictly inside,
	// spheres touching the new bounding sphere, faces through the box, boxes wholly
	// inside. A box not strictly inside the super set's box is reported and used.
	void SubSet(const CBox3Dfp32& _Box, const CPotColSet& _Super);

	// Sweeps the box _Box (only its size counts: it is centred on the placement's
	// translation, with the placement's rows 0-2 as axes) from _Start to _End against
	// the faces and boxes of the set. Without results (_pResults null): 1 at the first
	// element the box overlaps at its end placement, else 0. With results (room for
	// _MaxResults): one record per element id, the earliest hit of that id, and the
	// number of records; a further distinct hit once the array is full ends the query.
	// Faces the box moves away from are skipped unless their tag has PCS_TAG_ALWAYSTEST.
	// Face hits carry the face's surface, box hits none. Changes nothing in the set.
	int32 CollideBox(const CMat4Dfp32& _Start, const CMat4Dfp32& _End, const CBox3Dfp32& _Box,
		CCollisionInfo* _pResults, int32 _MaxResults) const;
	// Not built: both report no hit.
	int32 CollideClosestPoint_NotImplemented(const CVec3Dfp32& _From, const CVec3Dfp32& _To, CCollisionInfo* _pResults,
		int32 _MaxResults) const;
	int32 CollideClosestSphere_NotImplemented(const CVec3Dfp32& _From, const CVec3Dfp32& _To, fp32 _Radius,
		CCollisionInfo* _pResults, int32 _MaxResults) const;

	// Sets the debug target and draws the set through it: faces in 0xff0000ff, boxes
	// in 0xffff0000, and the query box in 0xff7f7f7f when the set holds a face or box.
	void DebugRender(CWorld_PhysState* _pState) const;
};

#endif
