// CXR_WallmarkInterface: what a model offers for decals stuck onto its surfaces
// (bullet holes, scorch marks). A caller creates the model's mark contexts once, then
// places marks, described by a CXR_WallmarkDesc and a placement matrix (rows 0 and 1
// span the mark's square, row 2 faces out of the surface, row 3 is its centre), either
// in the permanent context or in the temporary one that the renderer empties each
// frame. A model without marks answers every call with "nothing".
#ifndef XRWALLMARK_H
#define XRWALLMARK_H

#include "MMath.h"

// Flags of CXR_WallmarkDesc::m_Flags.
enum
{
	XR_WALLMARK_NOFADE = 1,     // every vertex white and opaque
	XR_WALLMARK_FADEGREY = 2,   // the fade gives an opaque grey instead of an alpha
	XR_WALLMARK_TIMEDSURF = 8,  // the surface animates from the mark's creation time
};
// Creation flags of the interface's Create operations.
enum
{
	XR_WALLMARK_ANYFACING = 4, // faces are marked whatever way they face
};

// What a mark is: a surface, its square's edge length, colour and flags. A plain
// record; a new one is a white-faded 16-unit mark of surface 0.
class CXR_WallmarkDesc
{
public:
	fp32 m_SpawnTime = 0.0f;   // creation time; with XR_WALLMARK_TIMEDSURF the surface runs from it
	fp32 m_Reserved = 10.0f;   // kept for the record's layout; not read
	int32 m_SurfaceID = 0;     // the surface in "SYSTEM.SURFACECONTEXT"
	int32 m_SurfaceParam[4] = {0, 0, 0, 0}; // handed to the surface renderer unchanged
	uint32 m_Flags = 0;        // XR_WALLMARK_*
	fp32 m_Size = 16.0f;       // edge length of the mark's square
	CPixel32 m_Color = CPixel32(0u); // when not 0, the colour of every vertex
};

class CXR_WallmarkInterface
{
public:
	virtual ~CXR_WallmarkInterface() {}
	// Makes both mark contexts with room for _nVertices vertices; 0 on success, -1
	// when they exist already.
	virtual int Wallmark_CreateContext(int _nVertices) = 0;
	// Releases both contexts when _Flags is 0.
	virtual void Wallmark_DestroyContext(int _Flags) = 0;
	// Places a mark in the temporary or the permanent context; _Tolerance is the depth
	// of surface the mark may reach, _Flags the creation flags (bit 2: any facing).
	virtual void Wallmark_CreateTemp(const CXR_WallmarkDesc& _Desc, const CMat4Dfp32& _Placement, fp32 _Tolerance,
		int _Flags) = 0;
	virtual void Wallmark_Create_3(const CXR_WallmarkDesc& _Desc, const CMat4Dfp32& _Placement, fp32 _Tolerance,
		int _Flags) = 0;
};

#endif
