// What the path tests share: one navigation grid of 8-unit cells, 128 x 128 x 64 cells
// (1024 units each way), built once through the grid builder, with a floor at z = 0
// and these features:
// - a lane along y = 20 from x = 10 to x = 98 with nothing in the way;
// - a wall of full height at x = 63..64 for y = 55..85 (the way round it passes
//   y > 85);
// - a closed box of full-height walls at x = 110..126, y = 10..30;
// - a platform three cells high (z = 0..2 solid) at x = 104..108, y = 100..110.
// Each test gets its own block navigation over the grid (searches of its own) and,
// when asked, a navigation graph of hand-placed nodes with its path finder, both
// attached to the test server; the AI is bound to them again.
#ifndef AIPATHSUPPORT_H
#define AIPATHSUPPORT_H

#include "AITestSupport.h"
#include "BlockNavTestWorld.h"

#include "WNavGraph/WNavGraph_PathFinder.h"
#include "XRNavGraph.h"

#include <memory>
#include <vector>

namespace NAITest
{
// A block navigation that counts its ground walks.
class CCountingBlockNav : public CWorld_BlockNav_Impl
{
public:
	int m_nGroundWalks = 0;
	bool GroundTraversable(const CVec3Dfp32& _From, const CVec3Dfp32& _To, int _Width, int _Height, int _StepUp,
		int _Drop, CVec3Dfp32* _pLastPos) override
	{
		m_nGroundWalks++;
		return CWorld_BlockNav_Impl::GroundTraversable(_From, _To, _Width, _Height, _StepUp, _Drop, _pLastPos);
	}
};

class AIPathWorld : public AIWorld
{
public:
	static CXR_BlockNav_Grid* Grid()
	{
		static TPtr<CXR_BlockNav_Grid> s_spGrid;
		if (!s_spGrid)
		{
			const CXR_BlockNav_GridLayout L = NBlockNavWorld::Layout(TVector3Int32(2, 2, 1));
			s_spGrid = new CXR_BlockNav_Grid;
			NBlockNavWorld::BuildGrid(*s_spGrid, L, NBlockNavWorld::WithTraversable(L, &Scene), 256);
		}
		return s_spGrid;
	}
	static int Scene(int _x, int _y, int _z)
	{
		if (_z == 0)
			return 0;
		if (_x >= 63 && _x <= 64 && _y >= 55 && _y <= 85)
			return 0;
		if (((_x == 110 || _x == 126) && _y >= 10 && _y <= 30) || ((_y == 10 || _y == 30) && _x >= 110 && _x <= 126))
			return 0;
		if (_x >= 104 && _x <= 108 && _y >= 100 && _y <= 110 && _z <= 2)
			return 0;
		return 1;
	}
	// The centre of a cell.
	static CVec3Dfp32 At(int _x, int _y, int _z = 1)
	{
		return CVec3Dfp32(fp32(_x) * 8.0f + 4.0f, fp32(_y) * 8.0f + 4.0f, fp32(_z) * 8.0f + 4.0f);
	}

	TPtr<CCountingBlockNav> m_spNav;
	TPtr<CXR_NavGraph> m_spGraph;
	TPtr<CWorld_Navgraph_Pathfinder_AStar> m_spGraphPF;
	CTestAIClock m_Clock;

	void SetUp() override
	{
		AIWorld::SetUp();
		CAI_WorldContext::Get(S())->SetClock(&m_Clock);
		m_spNav = new CCountingBlockNav;
		m_spNav->Create(S(), Grid(), 2);
		S()->m_pBlockNav = m_spNav;
		Rebind();
	}
	void TearDown() override
	{
		m_spAI = nullptr;
		S()->m_pBlockNav = nullptr;
		S()->m_pPathFinder = nullptr;
		AIWorld::TearDown();
	}
	// Binds the AI again to what the server has now.
	void Rebind() { m_spAI->Init(m_pChar, S()); }
	CAI_Pathfinder& PF() { return m_spAI->m_Pathfinder; }
	CAI_WorldContext* Context() { return CAI_WorldContext::Get(S()); }

	// A graph of nodes at the given cells, each pair in _lEdges joined both ways at cost
	// 8, with node spacing _Spacing; its path finder goes to the server.
	void MakeGraph(const std::vector<TVector3Int16>& _lNodes, const std::vector<std::pair<int, int>>& _lEdges,
		int _Spacing = 16)
	{
		m_spGraph = new CXR_NavGraph;
		m_spGraph->m_NodeSpacing = int16(_Spacing);
		m_spGraph->m_lNodes.SetLen(int(_lNodes.size()));
		std::vector<CXR_NavGraph_Edge> lEdges;
		for (size_t i = 0; i < _lNodes.size(); i++)
		{
			CXR_NavGraph_Node& N = m_spGraph->m_lNodes[int(i)];
			N.m_Pos = _lNodes[i];
			N.m_iFirstEdge = uint16(lEdges.size());
			for (const auto& e : _lEdges)
			{
				const int iOther = (e.first == int(i)) ? e.second : (e.second == int(i)) ? e.first : -1;
				if (iOther < 0)
					continue;
				CXR_NavGraph_Edge E;
				E.m_iNode = uint16(iOther);
				E.m_Cost = 8;
				lEdges.push_back(E);
			}
			N.m_nEdges = uint8(lEdges.size() - N.m_iFirstEdge);
		}
		m_spGraph->m_lEdges.SetLen(int(lEdges.size()));
		for (size_t i = 0; i < lEdges.size(); i++)
			m_spGraph->m_lEdges[int(i)] = lEdges[i];
		m_spGraph->InitNodeHash(TVector3Int16(int16(_Spacing), int16(_Spacing), int16(5 * _Spacing)),
			TVector3Int16(128, 128, 64));
		m_spGraphPF = new CWorld_Navgraph_Pathfinder_AStar;
		m_spGraphPF->Create(m_spGraph, 2, 1024);
		S()->m_pPathFinder = m_spGraphPF;
		Rebind();
	}
	// Runs the finder until it stops searching (at most _nSlices slices); the statuses.
	std::vector<int> RunFinder(int _nSlices = 2000)
	{
		std::vector<int> l;
		for (int i = 0; i < _nSlices && PF().GetStatus() == CAI_Pathfinder::STATUS_SEARCHING; i++)
			l.push_back(PF().FindPath());
		return l;
	}
	// The number of block-navigation searches in use.
	int GridSearchesInUse()
	{
		int n = 0;
		for (int i = 1; i <= m_spNav->GetNumSearches(); i++)
			n += m_spNav->GetSearch(i)->m_bInUse ? 1 : 0;
		return n;
	}
	// A new AI tick: the devices free again.
	void Tick() { RefreshDevices(m_spAI); }
};
} // namespace NAITest

#endif
