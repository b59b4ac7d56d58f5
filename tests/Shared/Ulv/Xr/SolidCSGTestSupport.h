// Helpers of the CSG and solid-tree tests: boxes by their corners, chains as vectors
// and from vectors, compact box texts and tree nodes.
#ifndef SOLIDCSGTESTSUPPORT_H
#define SOLIDCSGTESTSUPPORT_H

#include "Solids/XWSolidTree.h"
#include "SolidTestSupport.h"

#include <cstdio>
#include <string>
#include <vector>

namespace NSolidTest
{
inline TPtr<CSolid> Box(fp64 x0, fp64 y0, fp64 z0, fp64 x1, fp64 y1, fp64 z1, int _BrushFlags = 0)
{
	TPtr<CSolid> spSolid = BoxSolid(CVec3Dfp64(x0, y0, z0), CVec3Dfp64(x1, y1, z1));
	spSolid->m_BrushFlags = _BrushFlags;
	return spSolid;
}

// The solids of a chain, first to last.
inline std::vector<CSolid*> ChainOf(CSolid* _p)
{
	std::vector<CSolid*> l;
	for (; _p; _p = _p->m_spNext)
		l.push_back(_p);
	return l;
}

// Links the solids into one chain, in order, and returns its first solid.
inline TPtr<CSolid> Chain(std::vector<TPtr<CSolid>> _lspSolids)
{
	for (size_t i = _lspSolids.size(); i-- > 1;)
		_lspSolids[i - 1]->LinkAfter(_lspSolids[i]);
	return _lspSolids.empty() ? TPtr<CSolid>() : _lspSolids[0];
}

// "x0 y0 z0 - x1 y1 z1" of the bound box.
inline std::string BoxText(const CSolid& _S)
{
	char Buf[160];
	snprintf(Buf, sizeof(Buf), "%g %g %g - %g %g %g", _S.m_BoundBox.m_Min.x, _S.m_BoundBox.m_Min.y, _S.m_BoundBox.m_Min.z,
		_S.m_BoundBox.m_Max.x, _S.m_BoundBox.m_Max.y, _S.m_BoundBox.m_Max.z);
	return Buf;
}

inline fp32 ChainVolume(CSolid* _pChain)
{
	fp32 Volume = 0;
	for (CSolid* p : ChainOf(_pChain))
		Volume += p->GetVolume();
	return Volume;
}

inline TPtr<CSolidNode> Node(TPtr<CSolid> _spSolid, std::vector<TPtr<CSolidNode>> _lspChildren = {}, int _Operation = 0)
{
	TPtr<CSolidNode> spNode = new CSolidNode;
	spNode->m_spSolid = _spSolid;
	for (auto& spChild : _lspChildren)
		spNode->m_lspChildren.Add(spChild);
	spNode->m_Operation = _Operation;
	return spNode;
}
} // namespace NSolidTest

#endif
