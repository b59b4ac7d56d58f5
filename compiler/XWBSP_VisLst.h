// The closed convex polyhedron of one leaf of a compiler BSP tree, as polygons: the
// result of CXR_BSP_Model::Vis_BuildLeafPolyeder (XWBSP_VisLst.cpp). A utility of the
// model for tools and checks; the world compile itself takes its leaf solids from
// CXR_BSP_Model::CreateLeafSolid.
#ifndef XWBSP_VISLST_H
#define XWBSP_VISLST_H

#include "MDA_Vector.h"
#include "MMath.h"

// One face of a leaf polyhedron: its winding, whose own normal (from the first three
// vertices) points out of the leaf.
class CVis_LeafFace : public CReferenceCount
{
public:
	TList_Vector<CVec3Dfp64> m_lVertices;
};

// The faces of a leaf, one per plane on its path to the root, leaf first. A face that
// other planes clipped below 3 vertices keeps its place with what is left.
class CVis_Leaf : public CReferenceCount
{
public:
	TList_Vector<TPtr<CVis_LeafFace>> m_lspFaces;
};

#endif
