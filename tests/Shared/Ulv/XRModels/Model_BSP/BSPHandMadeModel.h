// Building blocks of hand-made BSP models for tests: filling a model's arrays from
// lists, and tree nodes (split nodes and leaves).
#ifndef BSPHANDMADEMODEL_H
#define BSPHANDMADEMODEL_H

#include "WBSPModel.h"

#include <initializer_list>

namespace NBSPHandMade
{
template <class T>
void Fill(TThinArray<T>& _l, std::initializer_list<T> _Items)
{
	_l.SetLen(int(_Items.size()));
	int i = 0;
	for (const T& Item : _Items)
		_l[i++] = Item;
}

inline CBSP_Node SplitNode(int _iPlane, int _iFront, int _iBack, int _iParent)
{
	CBSP_Node N;
	N.m_iPlane = uint16(_iPlane);
	N.m_iNodeFront = uint16(_iFront);
	N.m_iNodeBack = uint16(_iBack);
	N.m_iNodeParent = uint16(_iParent);
	return N;
}

inline CBSP_Node LeafNode(int _iParent, int _nFaces, int _iiFaces, int _Flags = 0, int _iPL = 0, int _iMedium = 0)
{
	CBSP_Node N;
	N.m_nFaces = uint16(_nFaces);
	N.m_iMedium = uint16(_iMedium);
	N.m_iNodeParent = uint16(_iParent);
	N.m_iiFaces = uint32(_iiFaces);
	N.m_Flags = uint16(_Flags);
	N.m_iPortalLeaf = uint16(_iPL);
	return N;
}
} // namespace NBSPHandMade

#endif
