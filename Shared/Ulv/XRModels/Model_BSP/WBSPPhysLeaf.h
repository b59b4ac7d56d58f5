// What the precise line trace reads of a leaf's faces, laid out for the trace: one
// record per entry of the model's face-index list, in the list's order, so the faces
// of a leaf (entries m_iiFaces .. m_iiFaces + m_nFaces - 1) are consecutive records;
// and the corners of each face's physics polygon copied to a slot of four corners per
// entry (larger polygons after the slots), so a leaf's corners lie in a row that starts
// at a place known from the leaf alone. A leaf's plane tests read its records in one or
// two cache lines instead of a face record per face, and the edge test of a crossed
// face reads its corners in a row, fetched with the records, instead of through the
// vertex-index list.
#ifndef WBSPPHYSLEAF_H
#define WBSPPHYSLEAF_H

#include "MMath.h"

#include <bit>
#include <vector>

class CXR_Model_BSP;

// What a model's line traces derive their data from (the start-node grid, the leaf
// records below, the size of the spline-brush id buffers): the node, plane, face,
// face-index, vertex and vertex-index lists, their lengths, the bound box, the
// brush count and the model's cache generation (bumped by edits in place). A trace compares the model's with the one of its last refresh (the
// bound box bit for bit, so that a box that is not a number still equals itself) and
// brings the derived data up to date only when they differ.
struct CBSP_PhysLineSource
{
	const void* m_lpList[6] = {};
	CBox3Dfp32 m_Bound = CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0));
	int32 m_lnList[6] = {-1, -1, -1, -1, -1, -1};
	int32 m_nBrushes = -1;
	uint32 m_Generation = ~0u; // the model's m_PhysGeneration
};

// One entry of the face-index list (8 bytes, eight to a cache line).
struct CBSP_PhysLeafFace
{
	uint16 m_iPlane;   // the face's plane (the walk has usually just read it as a split plane)
	uint8 m_nCorners;  // corners of its physics polygon
	uint8 m_Unused = 0;
	uint16 m_iMedium;  // the face's medium
	uint16 m_iSurface; // the face's surface
};

// The records of one model. Derived from the model's face, face-index, plane, vertex
// and vertex-index lists: Update builds the records again when a list is replaced or
// changes length, or when the model's cache generation moved (an edit in place).
class CBSP_PhysLeafFaces
{
public:
	// Up to date for _Model afterwards. A face, plane or vertex index out of range (a
	// model the loader did not check) gives a record of no corners, which no line hits.
	void Update(const CXR_Model_BSP& _Model);

	// Corners in the slot of each entry; a polygon of more goes after the slots. The
	// records end in GROUP_PAD more of no corners and plane 0, so that four records
	// from any entry on can be read.
	enum
	{
		SLOT_CORNERS = 4,
		GROUP_PAD = 3,
	};
	// Record i belongs to entry i of the face-index list; its corners are in slot i
	// (from corner SLOT_CORNERS * i) when it has at most SLOT_CORNERS of them, else the
	// slot's first word tells where they start.
	const CBSP_PhysLeafFace* Faces() const { return m_lFaces.data(); }
	const CVec3Dfp32* Corners() const { return m_lCorners.data(); }
	// The corners of entry _iEntry, which has _nCorners of them.
	static const CVec3Dfp32* EntryCorners(const CVec3Dfp32* _pCorners, int _iEntry, int _nCorners)
	{
		const CVec3Dfp32* pSlot = _pCorners + SLOT_CORNERS * _iEntry;
		if (_nCorners <= SLOT_CORNERS)
			return pSlot;
		return _pCorners + std::bit_cast<uint32>(pSlot->x);
	}
	int NumFaces() const { return m_nFaces; }
	int NumCorners() const { return int(m_lCorners.size()); }

private:
	enum
	{
		SOURCE_FACES,
		SOURCE_FACEINDICES,
		SOURCE_PLANES,
		SOURCE_VERTICES,
		SOURCE_VERTEXINDICES,
		SOURCE_NUM,
	};
	// The lists the records were made from, and their lengths (-1 before the first
	// build).
	const void* m_lpSource[SOURCE_NUM] = {};
	int32 m_lnSource[SOURCE_NUM] = {-1, -1, -1, -1, -1};
	uint32 m_Generation = ~0u;

	int m_nFaces = 0;
	std::vector<CBSP_PhysLeafFace> m_lFaces;
	std::vector<CVec3Dfp32> m_lCorners;

	void Build(const CXR_Model_BSP& _Model);
};

#endif
