// CXR_WallmarkInterface: what a model offers for decals stuck onto its surfaces
// (bullet holes, scorch marks). A caller creates the model's mark contexts once, then
// places marks, described by a CXR_WallmarkDesc and a placement matrix (rows 0 and 1
// span the mark's square, row 2 faces out of the surface, row 3 is its centre), either
// in the permanent context or in the temporary one that the renderer empties each
// frame. A model without marks answers every call with "nothing".
#ifndef XRWALLMARK_H
#define XRWALLMARK_H

#include "MMath.h"

class CXR_WallmarkDesc;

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
