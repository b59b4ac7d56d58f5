// A navigation graph of two nodes joined both ways, for the tests that write a graph
// and read it back.
#ifndef TWONODENAVGRAPH_H
#define TWONODENAVGRAPH_H

#include "XRNavGraph.h"

namespace NTestSupport
{
// Nodes at (10, 20, 4) and (42, 20, 4), spacing 32; node i's one edge goes to the other
// node and costs 8 + i.
inline TPtr<CXR_NavGraph_Writer> TwoNodeNavGraph()
{
	TPtr<CXR_NavGraph_Writer> spGraph = new CXR_NavGraph_Writer;
	spGraph->m_NodeSpacing = 32;
	spGraph->m_lNodes.SetLen(2);
	spGraph->m_lEdges.SetLen(2);
	for (int i = 0; i < 2; i++)
	{
		spGraph->m_lNodes[i].m_iFirstEdge = uint16(i);
		spGraph->m_lNodes[i].m_nEdges = 1;
		spGraph->m_lNodes[i].m_Pos = TVector3Int16(int16(10 + 32 * i), 20, 4);
		spGraph->m_lEdges[i].m_iNode = uint16(1 - i);
		spGraph->m_lEdges[i].m_Cost = uint8(8 + i);
	}
	return spGraph;
}
} // namespace NTestSupport

#endif
