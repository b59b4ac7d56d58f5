// Small hand-built BSP models for the tests of the world compiler's model: faces from
// corner lists, leaves and split nodes wired with their parents, and the cube of six
// quads wound so that every edge is shared backwards.
#ifndef XWBSPFIXTURE_H
#define XWBSPFIXTURE_H

#include "XWBSPModel.h"

#include <initializer_list>
#include <vector>

namespace NBSPTest
{
// Every stored field of a face, for comparing faces: the padding between the fields
// holds no data, so faces are not compared as raw memory.
inline std::vector<int64> FaceFields(const CBSP_FaceZdk& _F)
{
	return std::vector<int64>{_F.m_iiVertices, _F.m_nVertices, _F.m_iMapping, _F.m_iSurface, _F.m_Flags, _F.m_iPlane,
		_F.m_iiLightNormals, _F.m_iMedium, _F.m_iLightInfo, _F.m_nLightInfo, _F.m_iBrush, _F.m_UserPortalFlags,
		_F.iOriginal, _F.m_nLeafRefs, _F.m_iiEdges, _F.iLeafMedium};
}

// A face of the corners in order (welded within 0.001); its plane through the first
// three corners.
inline int AddFace(CXR_BSP_Model& _Model, std::initializer_list<CVec3Dfp64> _lCorners, int _Flags = XW_BSPFACE_VISIBLE)
{
	CBSP_FaceZdk Face;
	Face.m_Flags = uint16(_Flags);
	Face.SetVertices(_Model.m_liVertices.Len(), int(_lCorners.size()));
	for (const CVec3Dfp64& p : _lCorners)
		_Model.m_liVertices.Add(uint32(_Model.AddVertex(p, 0.001, 0)));
	if (_lCorners.size() >= 3)
	{
		const CVec3Dfp64* p = _lCorners.begin();
		CPlane3Dfp64 Plane;
		Plane.Create(p[0], p[1], p[2]);
		Face.SetPlane(_Model.AddPlane(Plane));
	}
	return _Model.m_lFaces.Add(Face);
}

// Node 0, the null leaf of solid space, when the node list is empty.
inline void EnsureNullLeaf(CXR_BSP_Model& _Model)
{
	if (_Model.m_lNodes.Len() == 0)
		_Model.m_lNodes.Add(CBSP_NodeZdk());
}

// A leaf naming the faces (a new run of m_liFaces).
inline int AddLeaf(CXR_BSP_Model& _Model, const std::vector<int>& _liFaces, int _iMedium = 0, int _Flags = 0)
{
	EnsureNullLeaf(_Model);
	CBSP_NodeZdk Leaf;
	Leaf.m_iiFaces = _Model.m_liFaces.Len();
	Leaf.m_nFaces = int(_liFaces.size());
	Leaf.m_iMedium = _iMedium;
	Leaf.m_Flags = uint16(_Flags);
	for (int iFace : _liFaces)
		_Model.m_liFaces.Add(uint32(iFace));
	return _Model.m_lNodes.Add(Leaf);
}

// A split node over two existing nodes (0 = solid), the children's parents set.
inline int AddSplit(CXR_BSP_Model& _Model, const CPlane3Dfp64& _Plane, int _iFront, int _iBack, int _Flags = 0)
{
	EnsureNullLeaf(_Model);
	CBSP_NodeZdk Node;
	Node.SetPlane(_Model.AddPlane(_Plane));
	Node.m_iFront = _iFront;
	Node.m_iBack = _iBack;
	Node.m_Flags = uint16(_Flags);
	int iNode = _Model.m_lNodes.Add(Node);
	if (_iFront)
		_Model.m_lNodes[_iFront].m_iParent = iNode;
	if (_iBack)
		_Model.m_lNodes[_iBack].m_iParent = iNode;
	return iNode;
}

// A model whose tree is one leaf at node 1 holding every face.
inline void MakeSingleLeafTree(CXR_BSP_Model& _Model)
{
	std::vector<int> liFaces;
	for (int f = 0; f < _Model.m_lFaces.Len(); f++)
		liFaces.push_back(f);
	_Model.m_lNodes.Clear();
	_Model.m_liFaces.Clear();
	AddLeaf(_Model, liFaces);
}

// A tree of one split at node 1 over a front leaf (node 2) and a back leaf (node 3);
// the node list starts anew.
inline void MakeSplitTree(CXR_BSP_Model& _Model, const CPlane3Dfp64& _Plane, const std::vector<int>& _liFront,
	const std::vector<int>& _liBack)
{
	_Model.m_lNodes.Clear();
	_Model.m_liFaces.Clear();
	_Model.m_lNodes.Add(CBSP_NodeZdk());
	CBSP_NodeZdk Root;
	Root.SetPlane(_Model.AddPlane(_Plane));
	Root.m_iFront = 2;
	Root.m_iBack = 3;
	_Model.m_lNodes.Add(Root);
	AddLeaf(_Model, _liFront);
	AddLeaf(_Model, _liBack);
	_Model.m_lNodes[2].m_iParent = 1;
	_Model.m_lNodes[3].m_iParent = 1;
}

// The unit cube's six quads, outward and wound alike, so each edge is used by two
// faces in opposite directions.
inline void AddCube(CXR_BSP_Model& _Model, int _Flags = XW_BSPFACE_VISIBLE)
{
	auto v = [](int x, int y, int z) { return CVec3Dfp64(x, y, z); };
	AddFace(_Model, {v(0, 0, 0), v(0, 0, 1), v(0, 1, 1), v(0, 1, 0)}, _Flags);
	AddFace(_Model, {v(1, 0, 0), v(1, 1, 0), v(1, 1, 1), v(1, 0, 1)}, _Flags);
	AddFace(_Model, {v(0, 0, 0), v(1, 0, 0), v(1, 0, 1), v(0, 0, 1)}, _Flags);
	AddFace(_Model, {v(0, 1, 0), v(0, 1, 1), v(1, 1, 1), v(1, 1, 0)}, _Flags);
	AddFace(_Model, {v(0, 0, 0), v(0, 1, 0), v(1, 1, 0), v(1, 0, 0)}, _Flags);
	AddFace(_Model, {v(0, 0, 1), v(1, 0, 1), v(1, 1, 1), v(0, 1, 1)}, _Flags);
}

inline CPlane3Dfp64 Plane(fp64 _x, fp64 _y, fp64 _z, fp64 _d)
{
	return CPlane3Dfp64(CVec3Dfp64(_x, _y, _z), _d);
}
} // namespace NBSPTest

#endif
