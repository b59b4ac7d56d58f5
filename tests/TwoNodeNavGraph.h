// A navigation graph of two nodes joined both ways and a navigation grid with stripes
// of free cells, for the tests that write a graph or a grid and read it back.
#ifndef TWONODENAVGRAPH_H
#define TWONODENAVGRAPH_H

#include "XRBlockNav.h"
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

// A grid over (0, 0, 0) - (100, 100, 100) with cells of 8 whose tile (1, 0, 0) holds two
// planes of stripes: 0x55 in every byte of plane 0, 0x0F in the odd bytes of plane 1.
inline TPtr<CXR_BlockNav_GridBuilder> StripedGrid()
{
	TPtr<CXR_BlockNav_GridBuilder> spGrid = new CXR_BlockNav_GridBuilder;
	spGrid->Create(CBox3Dfp32(CVec3Dfp32(0.0f, 0.0f, 0.0f), CVec3Dfp32(100.0f, 100.0f, 100.0f)), 8.0f);
	CXR_BlockNav_BitPlane lPlanes[2];
	for (int i = 0; i < 512; i++)
	{
		lPlanes[0].m_Bits[i] = 0x55;
		lPlanes[1].m_Bits[i] = uint8(i & 1 ? 0x0F : 0);
	}
	spGrid->SetTile(TVector3Int32(1, 0, 0), lPlanes, 2);
	spGrid->Compile();
	return spGrid;
}
} // namespace NTestSupport

#endif
