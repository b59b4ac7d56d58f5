// Runs the navigation-graph reader over the input as a data file: the graph entries
// at its top level (an XNG file), or inside a NAVIGATIONGRAPH directory as a world file
// holds them. A graph that reads gets its node hash and a path finder, which searches
// between spread pairs of nodes and looks up nodes near their cells; none of that may
// fail. A bad graph must raise a CCException (or print its console line) and leave the
// graph empty.
#include "FuzzDataFileEntry.h"
#include "WNavGraph/WNavGraph_PathFinder.h"
#include "XRNavGraph.h"

#include <algorithm>
#include <cstdlib>

namespace
{
bool IsEmpty(CXR_NavGraph& _Graph)
{
	return _Graph.GetNumNodes() == 0 && _Graph.GetNumEdges() == 0 && _Graph.m_NodeSpacing == 1;
}

void Search(CXR_NavGraph& _Graph)
{
	// Buckets of (s, s, 5 s) cells as a world has them, over a grid of 32 x 32 x 8 of them.
	const int s = _Graph.GetNodeSpacing();
	auto Cells = [](int _v) { return int16(std::min(_v, 32767)); };
	_Graph.InitNodeHash(TVector3Int16(Cells(s), Cells(s), Cells(5 * s)), TVector3Int16(Cells(32 * s), Cells(32 * s), Cells(40 * s)));
	TPtr<CWorld_Navgraph_Pathfinder_AStar> spFinder = new CWorld_Navgraph_Pathfinder_AStar;
	spFinder->Create(&_Graph, 2, 256);
	const int n = _Graph.GetNumNodes();
	TPtr<CWorld_NavGraph_Path> spPath = new CWorld_NavGraph_Path;
	TThinArray<int16> liNodes;
	for (int i = 0; i < 8 && n > 0; i++)
	{
		const int iStart = (i * 7919) % n, iGoal = (i * 104729 + n / 2) % n;
		const int iSearch = spFinder->Search_Create(iStart, iGoal, i, (i & 1) ? -1 : 4 * s, -1);
		if (iSearch < 0)
			abort();
		int State = WNG_SEARCH_INPROGRESS;
		for (int k = 0; k < 64 && State == WNG_SEARCH_INPROGRESS; k++)
		{
			int Budget = 16;
			State = spFinder->Search_Execute(iSearch, &Budget, nullptr);
		}
		if (State < 0 || State > WNG_SEARCH_INPROGRESS)
			abort();
		spFinder->Search_GetPath(iSearch, spPath, true);
		for (int k = 0; k < spPath->GetNumNodes(); k++)
			if (spPath->GetNode(k) < 0 || spPath->GetNode(k) >= n)
				abort();
		spFinder->Search_Release(iSearch, -1);
		spFinder->GetNodesInRange(_Graph.m_lNodes[iStart].m_Pos, liNodes);
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8* _pData, size_t _Size)
{
	return Fuzz_ReadDataFileEntry<CXR_NavGraph>(_pData, _Size, "NAVIGATIONGRAPH", [](CXR_NavGraph& _Object) { return IsEmpty(_Object); },
		[](CXR_NavGraph& _Object) { Search(_Object); });
}
