// The light octree of a BSP model: the build tree, its sampling on the worker pool, the
// merges, the border fill, the reduction and the compilation into CBSP_LightOcttree.
//
// The build runs in stages:
// 1. the walk (Light_BuildTree_r) decides from the model's mediums where to subdivide
//    and which leaves to sample, and notes the tracer bounds that narrow each leaf; the
//    calling thread walks the nodes above 128 units and leaves the nodes of 128 (and
//    the larger leaves it chose) as tasks;
// 2. the tasks run on the worker pool: a worker walks a task's subtree, samples its
//    leaves (Light_RenderCell) through its own tracer view, on which it pushes the same
//    bounds the walk noted (no bound is pushed below 256 units), and merges uniform
//    children within the subtree; the cells, counters and progress reach the build in
//    walk order;
// 3. back on the calling thread, in tree order: the merges above the tasks, the fill of
//    unlit cells beside lit ones (its lattice passes and the subtrees it splits run on
//    the workers again unless a worker came late to the sampling, its changes to the
//    tree in cell order on the calling thread), and the reduction to the stored node
//    budget.
// A node's walk and a leaf's sample depend only on the node and its bounds, so the
// tree, the log and the stored bytes are the same for every worker count.
#include "XWBSP_LightOcttree.h"
#include "XWBSP_LightSample.h"
#include "ZDK_Workers.h"

#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#if defined(__SSE__) || defined(__x86_64__)
#include <immintrin.h>
#endif

// ---------------------------------------------------------------------------------
// CBSP_LightOcttreeNode_Zdk
// ---------------------------------------------------------------------------------
namespace
{
void InitSample(CXR_LightGridPoint& _Sample)
{
	_Sample.m_Color = CPixel32(XW_LIGHTOCTTREE_UNLIT);
	_Sample.m_Dir[0] = 0;
	_Sample.m_Dir[1] = 0;
	_Sample.m_Dir[2] = 127;
	_Sample.m_Extra = 0;
}

int ByteOf(const CXR_LightGridPoint& _p, int _i)
{
	return int((_p.m_Color.m_Pixel >> (8 * _i)) & 0xff);
}

// M_TruncBiasToInt for values well inside the 32-bit range (averages of bytes): the same
// shift and the same conversion in the current rounding mode, without a library call.
inline int TruncBiasSmall(fp32 _x)
{
#if defined(__SSE__) || defined(__x86_64__)
	return _mm_cvtss_si32(_mm_set_ss(_x >= 0.0f ? _x - 0.5f : _x + 0.5f));
#else
	return M_TruncBiasToInt(_x);
#endif
}
} // namespace

CBSP_LightOcttreeNode_Zdk::CBSP_LightOcttreeNode_Zdk()
	: m_Flags(XW_LIGHTNODE_UNDEFINED | 1), m_Origin(0, 0, 0), m_pParent(nullptr)
{
	InitSample(m_Sample);
}

CBSP_LightOcttreeNode_Zdk::CBSP_LightOcttreeNode_Zdk(const CBSP_LightOcttreeNode_Zdk& _Other)
	: CReferenceCount(), m_Sample(_Other.m_Sample), m_Flags(_Other.m_Flags & (XW_LIGHTNODE_SIZEMASK | XW_LIGHTNODE_UNDEFINED)),
	  m_Origin(_Other.m_Origin), m_pParent(nullptr)
{
}

CBSP_LightOcttreeNode_Zdk& CBSP_LightOcttreeNode_Zdk::operator=(const CBSP_LightOcttreeNode_Zdk& _Other)
{
	if (this != &_Other)
	{
		m_Sample = _Other.m_Sample;
		m_Flags = (m_Flags & XW_LIGHTNODE_QUEUED) | (_Other.m_Flags & (XW_LIGHTNODE_SIZEMASK | XW_LIGHTNODE_UNDEFINED));
		m_Origin = _Other.m_Origin;
	}
	return *this;
}

void CBSP_LightOcttreeNode_Zdk::CreateChildren()
{
	m_lChildren.Destroy();
	m_lChildren.SetLen(8);
	const int Half = GetSize() / 2;
	for (int k = 0; k < 8; k++)
	{
		CBSP_LightOcttreeNode_Zdk& C = m_lChildren[k];
		C.m_pParent = this;
		C.SetSize(Half);
		C.m_Origin = m_Origin + CVec3Dfp64((k & 1) ? Half : 0, (k & 2) ? Half : 0, (k & 4) ? Half : 0);
	}
}

CBSP_LightOcttreeNode_Zdk* CBSP_LightOcttreeNode_Zdk::FindNode(int _x, int _y, int _z)
{
	CBSP_LightOcttreeNode_Zdk* pNode = this;
	while (pNode->HasChildren())
	{
		const int Half = pNode->GetSize() / 2;
		int k = 0;
		if (_x >= Half)
		{
			k |= 1;
			_x -= Half;
		}
		if (_y >= Half)
		{
			k |= 2;
			_y -= Half;
		}
		if (_z >= Half)
		{
			k |= 4;
			_z -= Half;
		}
		pNode = &pNode->m_lChildren[k];
	}
	return pNode;
}

void CBSP_LightOcttreeNode_Zdk::SetNode(const int* _p, const CXR_LightGridPoint& _Sample, int _CellSize)
{
	SetNodeInLeaf(FindNode(_p[0], _p[1], _p[2]), _p, _Sample, _CellSize);
}

void CBSP_LightOcttreeNode_Zdk::SetNodeInLeaf(CBSP_LightOcttreeNode_Zdk* _pLeaf, const int* _p, const CXR_LightGridPoint& _Sample, int _CellSize)
{
	CBSP_LightOcttreeNode_Zdk* pLeaf = _pLeaf;
	if (pLeaf->GetSize() < _CellSize)
		ThrowError("SetNode", CStr("Internal error. (%d < %d)", pLeaf->GetSize(), _CellSize).Str());
	if (pLeaf->GetSize() > _CellSize && !pLeaf->IsUndefined() && !Light_SamplesMergeable(pLeaf->m_Sample, _Sample))
		return;
	while (pLeaf->GetSize() > _CellSize)
	{
		const CXR_LightGridPoint Sample = pLeaf->m_Sample;
		const bool bUndefined = pLeaf->IsUndefined();
		pLeaf->CreateChildren();
		for (int k = 0; k < 8; k++)
		{
			pLeaf->m_lChildren[k].m_Sample = Sample;
			pLeaf->m_lChildren[k].SetUndefined(bUndefined);
		}
		// The child holding the point, from the point's place inside the leaf.
		const int Half = pLeaf->GetSize() / 2;
		int k = 0;
		for (int a = 0; a < 3; a++)
			if (_p[a] - int(pLeaf->m_Origin.k[a] - m_Origin.k[a]) >= Half)
				k |= 1 << a;
		pLeaf = &pLeaf->m_lChildren[k];
	}
	pLeaf->m_Sample = _Sample;
	pLeaf->SetUndefined(false);
}

int CBSP_LightOcttreeNode_Zdk::CountNodes() const
{
	int n = 1;
	for (int k = 0; k < m_lChildren.Len(); k++)
		n += m_lChildren[k].CountNodes();
	return n;
}

// ---------------------------------------------------------------------------------
// Averages, tolerances and the reduction
// ---------------------------------------------------------------------------------
bool Light_AverageChildren(CBSP_LightOcttreeNode_Zdk& _Node, CXR_LightGridPoint& _Average, int* _pnDefined)
{
	fp32 lSum[7] = {0, 0, 0, 0, 0, 0, 0};
	int n = 0;
	for (int k = 0; k < _Node.m_lChildren.Len(); k++)
	{
		const CBSP_LightOcttreeNode_Zdk& C = _Node.m_lChildren[k];
		if (C.IsUndefined())
			continue;
		n++;
		for (int i = 0; i < 3; i++)
		{
			lSum[i] += fp32(ByteOf(C.m_Sample, i));
			lSum[3 + i] += fp32(C.m_Sample.m_Dir[i]);
		}
		lSum[6] += fp32(C.m_Sample.m_Extra);
	}
	if (_pnDefined)
		*_pnDefined = n;
	if (!n)
		return false;
	const fp32 Inv = 1.0f / fp32(n);
	uint32 Color = 0;
	for (int i = 0; i < 3; i++)
	{
		Color |= uint32(std::min(M_TruncBiasToInt(lSum[i] * Inv), 255)) << (8 * i);
		_Average.m_Dir[i] = int8(M_TruncBiasToInt(lSum[3 + i] * Inv));
	}
	_Average.m_Color = CPixel32(Color);
	_Average.m_Extra = uint8(M_TruncBiasToInt(lSum[6] * Inv));
	return true;
}

bool Light_SamplesMergeable(const CXR_LightGridPoint& _a, const CXR_LightGridPoint& _b)
{
	for (int i = 0; i < 3; i++)
	{
		if (std::abs(int(_a.m_Dir[i]) - int(_b.m_Dir[i])) > 16)
			return false;
		if (std::abs(ByteOf(_a, i) - ByteOf(_b, i)) > 8)
			return false;
	}
	return std::abs(int(_a.m_Extra) - int(_b.m_Extra)) <= 16;
}

int Light_ReducePriority(CBSP_LightOcttreeNode_Zdk& _Node)
{
	CXR_LightGridPoint A = _Node.m_Sample;
	Light_AverageChildren(_Node, A);
	int Sum = 0;
	for (int k = 0; k < _Node.m_lChildren.Len(); k++)
	{
		const CBSP_LightOcttreeNode_Zdk& C = _Node.m_lChildren[k];
		if (C.IsUndefined())
			continue;
		Sum += 3 * std::abs(ByteOf(C.m_Sample, 0) - ByteOf(A, 0)) + 4 * std::abs(ByteOf(C.m_Sample, 1) - ByteOf(A, 1)) +
			   3 * std::abs(ByteOf(C.m_Sample, 2) - ByteOf(A, 2)) + std::abs(int(C.m_Sample.m_Extra) - int(A.m_Extra));
		for (int i = 0; i < 3; i++)
			Sum += std::abs(int(C.m_Sample.m_Dir[i]) - int(A.m_Dir[i]));
	}
	return M_TruncBiasToInt(std::sqrt(fp32(_Node.GetSize())) * fp32(Sum));
}

namespace
{
// The reduction queue: a 1-based min-heap; an entry's priority is fixed while it is
// queued (its children are leaves that no other collapse touches).
class CReduceQueue
{
	struct CEntry
	{
		int m_Priority;
		CBSP_LightOcttreeNode_Zdk* m_pNode;
	};
	std::vector<CEntry> m_lHeap; // [0] unused

public:
	explicit CReduceQueue(int _Capacity) { m_lHeap.reserve(size_t(_Capacity) + 1); m_lHeap.push_back({0, nullptr}); }
	bool IsEmpty() const { return m_lHeap.size() <= 1; }
	void Push(CBSP_LightOcttreeNode_Zdk* _pNode)
	{
		const CEntry E = {Light_ReducePriority(*_pNode), _pNode};
		m_lHeap.push_back(E);
		size_t i = m_lHeap.size() - 1;
		// Rises only past strictly greater parents.
		while (i > 1 && m_lHeap[i / 2].m_Priority > E.m_Priority)
		{
			m_lHeap[i] = m_lHeap[i / 2];
			i /= 2;
		}
		m_lHeap[i] = E;
	}
	CBSP_LightOcttreeNode_Zdk* Pop()
	{
		CBSP_LightOcttreeNode_Zdk* pTop = m_lHeap[1].m_pNode;
		const CEntry Last = m_lHeap.back();
		m_lHeap.pop_back();
		const size_t n = m_lHeap.size() - 1;
		if (n == 0)
			return pTop;
		size_t i = 1;
		while (2 * i <= n)
		{
			size_t c = 2 * i;
			// The right child only when strictly smaller.
			if (c + 1 <= n && m_lHeap[c + 1].m_Priority < m_lHeap[c].m_Priority)
				c++;
			if (Last.m_Priority <= m_lHeap[c].m_Priority)
				break;
			m_lHeap[i] = m_lHeap[c];
			i = c;
		}
		m_lHeap[i] = Last;
		return pTop;
	}
};

void Enqueue_r(CBSP_LightOcttreeNode_Zdk& _Node, CReduceQueue& _Queue)
{
	if (!_Node.HasChildren())
		return;
	bool bGrandChildren = false;
	for (int k = 0; k < 8; k++)
		bGrandChildren |= _Node.m_lChildren[k].HasChildren();
	if (!bGrandChildren)
	{
		if (!_Node.IsQueued())
		{
			_Node.SetQueued(true);
			_Queue.Push(&_Node);
		}
		return;
	}
	for (int k = 0; k < 8; k++)
		Enqueue_r(_Node.m_lChildren[k], _Queue);
}

void ClearQueued_r(CBSP_LightOcttreeNode_Zdk& _Node)
{
	_Node.SetQueued(false);
	for (int k = 0; k < _Node.m_lChildren.Len(); k++)
		ClearQueued_r(_Node.m_lChildren[k]);
}

void Collapse(CBSP_LightOcttreeNode_Zdk& _Node)
{
	Light_AverageChildren(_Node, _Node.m_Sample);
	_Node.m_lChildren.Destroy();
	_Node.SetUndefined(false);
}
} // namespace

int Light_ReduceNodes(CBSP_LightOcttreeNode_Zdk* _pRoot, int _MaxNodes, int _nNodes)
{
	int b = (_nNodes >= 0) ? _nNodes : _pRoot->CountNodes();
	if (b <= _MaxNodes)
	{
		ClearQueued_r(*_pRoot);
		return b;
	}
	CReduceQueue Queue(b);
	while (_MaxNodes < b)
	{
		LogToSystemLog("           Reducing nodes...");
		Enqueue_r(*_pRoot, Queue);
		if (Queue.IsEmpty())
		{
			ClearQueued_r(*_pRoot);
			ThrowError_static("Light_ReduceNodes", "Queue empty");
		}
		while (!Queue.IsEmpty())
		{
			CBSP_LightOcttreeNode_Zdk* pNode = Queue.Pop();
			if (b <= _MaxNodes)
				break;
			Collapse(*pNode);
			b -= 8;
			if (pNode->m_pParent)
				Enqueue_r(*pNode->m_pParent, Queue);
		}
		b = _pRoot->CountNodes();
		LogToSystemLog(CStr("               %d nodes", b));
		if (b <= _MaxNodes)
			break;
	}
	ClearQueued_r(*_pRoot);
	return b;
}

// ---------------------------------------------------------------------------------
// Point search of the compilation
// ---------------------------------------------------------------------------------
bool Light_PointsMatch(const CXR_LightGridPoint& _a, const CXR_LightGridPoint& _b)
{
	for (int i = 0; i < 3; i++)
	{
		if (std::abs(ByteOf(_a, i) - ByteOf(_b, i)) > 4)
			return false;
		if (std::abs(int(_a.m_Dir[i]) - int(_b.m_Dir[i])) > 4)
			return false;
	}
	return std::abs(int(_a.m_Extra) - int(_b.m_Extra)) <= 4;
}

int Light_FindPointLinear(const std::vector<CXR_LightGridPoint>& _lPoints, const CXR_LightGridPoint& _Point)
{
	for (size_t i = 0; i < _lPoints.size(); i++)
		if (Light_PointsMatch(_lPoints[i], _Point))
			return int(i);
	return -1;
}

int CLightPointIndex::Find(const CXR_LightGridPoint& _Point) const
{
	// A byte v matches bytes v - 4 ... v + 4, which lie in at most two buckets of 8: the
	// buckets of v - 4 and v + 4 on each of the four keyed bytes.
	int lLo[4], lHi[4];
	for (int i = 0; i < 3; i++)
	{
		lLo[i] = std::max(ByteOf(_Point, i) - 4, 0);
		lHi[i] = std::min(ByteOf(_Point, i) + 4, 255);
	}
	lLo[3] = std::max(int(_Point.m_Extra) - 4, 0);
	lHi[3] = std::min(int(_Point.m_Extra) + 4, 255);
	int Best = -1;
	uint32 lDone[16];
	int nDone = 0;
	for (int c = 0; c < 16; c++)
	{
		int v[4];
		for (int i = 0; i < 4; i++)
			v[i] = (c & (1 << i)) ? lHi[i] : lLo[i];
		const uint32 K = Key(v[0], v[1], v[2], v[3]);
		if (std::find(lDone, lDone + nDone, K) != lDone + nDone)
			continue;
		lDone[nDone++] = K;
		const auto It = m_llBuckets.find(K);
		if (It == m_llBuckets.end())
			continue;
		for (const int32 iPoint : It->second)
		{
			if (Best >= 0 && iPoint >= Best)
				break;
			if (Light_PointsMatch(m_lPoints[size_t(iPoint)], _Point))
			{
				Best = iPoint;
				break;
			}
		}
	}
	return Best;
}

int CLightPointIndex::Add(const CXR_LightGridPoint& _Point)
{
	const int i = int(m_lPoints.size());
	m_lPoints.push_back(_Point);
	m_llBuckets[Key(ByteOf(_Point, 0), ByteOf(_Point, 1), ByteOf(_Point, 2), _Point.m_Extra)].push_back(i);
	return i;
}

int CLightPointIndex::FindOrAdd(const CXR_LightGridPoint& _Point)
{
	const int i = Find(_Point);
	return (i >= 0) ? i : Add(_Point);
}

// ---------------------------------------------------------------------------------
// The walk
// ---------------------------------------------------------------------------------
void CXR_BSP_Model::Light_BuildTree_r(CLightOcttreeBuild& _Build, CBSP_LightOcttreeNode_Zdk& _Node)
{
	const int s = _Node.GetSize();
	const CVec3Dfp64 Min = _Node.m_Origin, Max = _Node.m_Origin + CVec3Dfp64(s, s, s);

	// A node of the frontier is walked by a worker.
	if (_Build.m_FrontierSize > 0 && s <= _Build.m_FrontierSize)
	{
		_Build.m_lTasks.push_back({&_Node, _Build.m_iCurrentBound, 0});
		return;
	}

	// Nodes of 256 and more narrow the tracer for everything below them.
	const int iOuterBound = _Build.m_iCurrentBound;
	if (s >= 256)
	{
		CLightOcttreeBound Bound;
		Bound.m_Box = CBox3Dfp32(CVec3Dfp32(fp32(Min.x), fp32(Min.y), fp32(Min.z)), CVec3Dfp32(fp32(Max.x), fp32(Max.y), fp32(Max.z)));
		Bound.m_iParent = iOuterBound;
		Bound.m_Depth = (iOuterBound >= 0) ? _Build.m_lBounds[size_t(iOuterBound)].m_Depth + 1 : 0;
		_Build.m_lBounds.push_back(Bound);
		_Build.m_iCurrentBound = int32(_Build.m_lBounds.size() - 1);
	}
	struct CRestore
	{
		CLightOcttreeBuild& m_Build;
		int m_iBound;
		~CRestore() { m_Build.m_iCurrentBound = m_iBound; }
	} Restore{_Build, iOuterBound};

	// The mediums in the cell and within one node size (at least one cell) of it.
	bool bOverlap = true;
	for (int a = 0; a < 3; a++)
		if (!(_Build.m_ModelMax.k[a] > Min.k[a]) || _Build.m_ModelMin.k[a] > Max.k[a])
			bOverlap = false;
	int BoxFlags = XW_MEDIUM_SOLID;
	if (bOverlap)
	{
		CXR_MediumDesc Medium;
		BoxFlags = GetCombinedMedium_r(1, Min, Max, Medium);
	}
	const fp64 Grow = std::max(_Build.m_CellSize, s);
	CXR_MediumDesc NearMedium;
	const int NearFlags = GetCombinedMedium_r(1, Min - CVec3Dfp64(Grow, Grow, Grow), Max + CVec3Dfp64(Grow, Grow, Grow), NearMedium);

	if (!(BoxFlags & (XW_MEDIUM_LIQUID | XW_MEDIUM_AIR | XW_MEDIUM_VIS)))
	{
		// Outside lit space.
		_Node.m_Sample.m_Color = CPixel32(0);
		_Node.SetUndefined(true);
		_Build.m_nLeaves++;
		const int n = s / _Build.m_CellSize;
		_Build.m_nProgressCells += n * n * n;
		if (_Build.m_bReportProgress)
			MRTC_SetProgress(fp32(_Build.m_nProgressCells) / fp32(std::max(_Build.m_nCellsToRender, 1)));
	}
	else if (_Build.m_CellSize < s && (NearFlags & XW_MEDIUM_SOLID))
	{
		_Node.CreateChildren();
		_Node.SetUndefined(true);
		for (int k = 0; k < 8; k++)
			Light_BuildTree_r(_Build, _Node.m_lChildren[k]);
	}
	else
	{
		_Node.SetUndefined(false);
		CLightOcttreeCell Cell;
		Cell.m_pNode = &_Node;
		Cell.m_nSamples = ((BoxFlags | NearFlags) & XW_MEDIUM_SOLID) ? 3 : 1;
		Cell.m_iBound = _Build.m_iCurrentBound;
		Cell.m_nRendered = 0;
		Cell.m_Sample = _Node.m_Sample;
		if (_Build.m_FrontierSize > 0)
			_Build.m_lTasks.push_back({&_Node, Cell.m_iBound, Cell.m_nSamples});
		else
			_Build.m_lCells.push_back(Cell);
		_Build.m_nCellsRendered++;
		_Build.m_nLeaves++;
	}
}

namespace
{
// Light_MergeTree_r above the nodes of _DoneSize and below, whose subtrees were merged
// already (0: the whole tree). A merged subtree reads to its parent as it would had the
// whole tree been merged at once: each node's merge depends on its subtree only.
void MergeTree_r(CLightOcttreeBuild& _Build, CBSP_LightOcttreeNode_Zdk& _Node, int _DoneSize)
{
	if (!_Node.HasChildren() || _Node.GetSize() <= _DoneSize)
		return;
	bool bGrandChildren = false;
	for (int k = 0; k < 8; k++)
	{
		CBSP_LightOcttreeNode_Zdk& C = _Node.m_lChildren[k];
		MergeTree_r(_Build, C, _DoneSize);
		if (!C.IsUndefined())
			_Node.SetUndefined(false);
		bGrandChildren |= C.HasChildren();
	}
	if (_Node.IsUndefined())
	{
		_Node.m_lChildren.Destroy();
		return;
	}
	if (bGrandChildren || _Node.GetSize() >= _Build.m_RootSize)
		return;
	CXR_LightGridPoint Average = _Node.m_Sample;
	int nDefined = 0;
	Light_AverageChildren(_Node, Average, &nDefined);
	bool bUniform = true;
	for (int k = 0; k < 8 && bUniform; k++)
	{
		const CBSP_LightOcttreeNode_Zdk& C = _Node.m_lChildren[k];
		if (!C.IsUndefined() && !Light_SamplesMergeable(C.m_Sample, Average))
			bUniform = false;
	}
	if (bUniform || nDefined == 1)
	{
		_Node.m_Sample = Average;
		_Node.m_lChildren.Destroy();
		_Node.SetUndefined(false);
		_Build.m_nLeaves -= 7;
	}
}
} // namespace

void Light_MergeTree_r(CLightOcttreeBuild& _Build, CBSP_LightOcttreeNode_Zdk& _Node)
{
	MergeTree_r(_Build, _Node, 0);
}

namespace
{
// A worker's tracer view and the chain of the walk's bounds pushed on it.
struct CWorkerView
{
	TPtr<CZdk_Tracer> m_spView;
	std::vector<int32> m_liChain;
	bool m_bStarted = false;                              // the worker ran an item of the run
	std::chrono::steady_clock::time_point m_FirstItem; // when it started the first

	// Pops back to the common part of the chain of _iBound and pushes the rest, so the
	// view is narrowed exactly as the walk was over the leaf.
	void Enter(const CLightOcttreeBuild& _Build, int _iBound)
	{
		std::vector<int32> liWanted;
		for (int i = _iBound; i >= 0; i = _Build.m_lBounds[size_t(i)].m_iParent)
			liWanted.push_back(i);
		std::reverse(liWanted.begin(), liWanted.end());
		size_t nCommon = 0;
		while (nCommon < m_liChain.size() && nCommon < liWanted.size() && m_liChain[nCommon] == liWanted[nCommon])
			nCommon++;
		Leave(nCommon);
		for (size_t i = nCommon; i < liWanted.size(); i++)
		{
			m_spView->PushBound(_Build.m_lBounds[size_t(liWanted[i])].m_Box);
			m_spView->BeginBoundObjects();
			m_liChain.push_back(liWanted[i]);
		}
	}
	void Leave(size_t _nKeep)
	{
		while (m_liChain.size() > _nKeep)
		{
			m_spView->EndBoundObjects();
			m_spView->PopBound();
			m_liChain.pop_back();
		}
	}
};
} // namespace

// ---------------------------------------------------------------------------------
// Light_RenderCell
// ---------------------------------------------------------------------------------
int CXR_BSP_Model::Light_RenderCell(CZdk_Tracer* _pTracer, CLightOcttreeScratch& _Scratch, const CVec3Dfp32& _Centre,
	const CVec3Dfp32& _Extent, int _nSamples, CXR_LightGridPoint& _Sample, bool _bSmallCells)
{
	const int nLights = _pTracer->GetNumBoundLights();
	const CZdk_Tracer_Light* pLights = _pTracer->GetBoundLights();
	const int n = _nSamples, n3 = n * n * n;
	const size_t nEntries = size_t(std::max(nLights, 1)) * size_t(n3);
	if (_Scratch.m_lPositions.size() < size_t(n3))
		_Scratch.m_lPositions.resize(size_t(n3));
	if (_Scratch.m_lColors.size() < nEntries)
	{
		_Scratch.m_lColors.resize(nEntries);
		_Scratch.m_lDirections.resize(nEntries);
	}
	std::fill(_Scratch.m_lColors.begin(), _Scratch.m_lColors.begin() + ptrdiff_t(nEntries), CVec3Dfp32(0, 0, 0));
	std::fill(_Scratch.m_lDirections.begin(), _Scratch.m_lDirections.begin() + ptrdiff_t(nEntries), CVec3Dfp32(0, 0, 0));

	// The sub-sample positions, i on x, j on y, k on z; small cells keep those in vis space.
	int c = 0;
	if (nLights > 0 && pLights)
	{
		for (int i = 0; i < n; i++)
			for (int j = 0; j < n; j++)
				for (int k = 0; k < n; k++)
				{
					const CVec3Dfp64 p(fp64(_Centre.x) + ((fp64(i) + 0.5) / n - 0.5) * fp64(_Extent.x),
						fp64(_Centre.y) + ((fp64(j) + 0.5) / n - 0.5) * fp64(_Extent.y),
						fp64(_Centre.z) + ((fp64(k) + 0.5) / n - 0.5) * fp64(_Extent.z));
					if (_bSmallCells && !(GetMedium(p) & XW_MEDIUM_VIS))
						continue;
					_Scratch.m_lPositions[size_t(c++)] = p;
				}
		for (int l = 0; l < nLights; l++)
		{
			fp32 MaxIntensity = 0.0f;
			Light_TraceSamples(_bSmallCells ? _pTracer : nullptr, pLights[l], &_Scratch.m_lColors[size_t(l * c)], nullptr,
				_Scratch.m_lPositions.data(), c, MaxIntensity, &_Scratch.m_lDirections[size_t(l * c)]);
		}
	}

	const size_t nUsed = size_t(nLights) * size_t(c);
	CVec3Dfp32 S(0, 0, 0), C(0, 0, 0);
	for (size_t e = 0; e < nUsed; e++)
	{
		CVec3Dfp32& d = _Scratch.m_lDirections[e];
		const fp32 Len = d.Length();
		if (Len > 0.0f)
			d *= 1.0f / Len;
		S += d * _Scratch.m_lColors[e].Length();
		C += _Scratch.m_lColors[e];
	}

	CVec3Dfp32 Color(0, 0, 0), Dir(0, 0, 0);
	fp32 Balance = 0.0f;
	if (c > 0)
	{
		const fp32 SLen = S.Length();
		if (SLen > 0.001f)
		{
			const CVec3Dfp32 D = S * (1.0f / SLen);
			fp32 Front = 0.0f, Back = 0.0f;
			CVec3Dfp32 DirColor(0, 0, 0);
			for (size_t e = 0; e < nUsed; e++)
			{
				const fp32 Dot = D.Dot(_Scratch.m_lDirections[e]);
				const fp32 Mag = _Scratch.m_lColors[e].Length();
				Front += std::max(0.0f, Dot) * Mag;
				Back += std::max(0.0f, -Dot) * Mag;
				DirColor += _Scratch.m_lColors[e] * std::max(0.0f, Dot);
			}
			// Front is positive whenever S is not zero; the guard keeps a degenerate
			// sum from dividing by zero.
			const fp32 Ratio = (Front > 0.0f) ? Back / Front : 1.0f;
			Color = DirColor * (0.5f / fp32(c));
			Balance = 0.5f * (1.0f + Ratio);
			Dir = D * (1.0f - Ratio);
		}
		else
		{
			Color = C * (1.0f / fp32(c));
			Dir = S;
		}
	}

	fp32 lRGB[3] = {std::max(Color.x, 0.0f), std::max(Color.y, 0.0f), std::max(Color.z, 0.0f)};
	const fp32 Largest = std::max(lRGB[0], std::max(lRGB[1], lRGB[2]));
	if (Largest > 255.0f)
		for (fp32& v : lRGB)
			v *= 255.0f / Largest;
	int lByte[3];
	for (int i = 0; i < 3; i++)
		lByte[i] = std::min(M_RoundToInt(lRGB[i]), 255);
	_Sample.m_Color = CPixel32(0xFF000000u | (uint32(lByte[0]) << 16) | (uint32(lByte[1]) << 8) | uint32(lByte[2]));
	for (int i = 0; i < 3; i++)
		_Sample.m_Dir[i] = int8(M_TruncBiasToInt(std::min(std::max(Dir.k[i], -1.0f), 1.0f) * 127.0f));
	_Sample.m_Extra = uint8(M_TruncBiasToInt(std::min(Balance * 255.0f, 255.0f)));

	_Scratch.m_nLightSamples += c;
	_Scratch.m_nLightSamplePairs += int64(c) * nLights;
	return c;
}

// ---------------------------------------------------------------------------------
// The border fill
// ---------------------------------------------------------------------------------
namespace
{
// What the fill reads of a leaf, as 8 unsigned bytes: 1 for a defined leaf, the
// colour bytes (blue, green, red), the direction bytes plus 128 and the balance; an
// undefined leaf reads as all zeros. They are kept spread to 16-bit lanes, the even
// bytes in one word and the odd ones in the other, so that sums of up to 257 values
// add all eight at once without a lane overflowing.
enum
{
	FILL_DEFINED = 0,
	FILL_COLOR = 1,
	FILL_DIR = 4,
	FILL_BALANCE = 7,
};
struct CFillValue
{
	uint64 m_Even = 0, m_Odd = 0;

	void Add(const CFillValue& _V)
	{
		m_Even += _V.m_Even;
		m_Odd += _V.m_Odd;
	}
	void Sub(const CFillValue& _V)
	{
		m_Even -= _V.m_Even;
		m_Odd -= _V.m_Odd;
	}
	int Lane(int _i) const { return int((((_i & 1) ? m_Odd : m_Even) >> (16 * (_i >> 1))) & 0xffff); }
};

CFillValue FillValueOfSample(const CXR_LightGridPoint& _Sample)
{
	CFillValue V;
	uint8 lByte[8];
	lByte[FILL_DEFINED] = 1;
	for (int i = 0; i < 3; i++)
	{
		lByte[FILL_COLOR + i] = uint8(ByteOf(_Sample, i));
		lByte[FILL_DIR + i] = uint8(int(_Sample.m_Dir[i]) + 128);
	}
	lByte[FILL_BALANCE] = _Sample.m_Extra;
	for (int i = 0; i < 8; i++)
		((i & 1) ? V.m_Odd : V.m_Even) |= uint64(lByte[i]) << (16 * (i >> 1));
	return V;
}

CFillValue FillValueOf(const CBSP_LightOcttreeNode_Zdk& _Leaf)
{
	return _Leaf.IsUndefined() ? CFillValue() : FillValueOfSample(_Leaf.m_Sample);
}

int HalvingsOf(int _v)
{
	int n = 0;
	while (_v > 1)
	{
		_v >>= 1;
		n++;
	}
	return n;
}

// The leaf of every lattice point of the border fill (what FindNode from the root
// answers) and what the fill reads of it, taken when the index is (re)built. A split
// leaf's children carry its sample and undefined bit, so a split changes no cell's
// value; only the cell the fill sets takes a new value. Roots of more than 2^22
// lattice cells, or not a whole power of two of cells, look every point up in the tree
// instead.
class CLatticeIndex
{
	CBSP_LightOcttreeNode_Zdk* m_pRoot;
	int m_Cell, m_n;
	std::vector<CBSP_LightOcttreeNode_Zdk*> m_lpLeaves;
	std::vector<CFillValue> m_lValues;
	std::vector<uint8> m_lWhole; // per cell: its leaf is at least a cell

	void Assign_r(CBSP_LightOcttreeNode_Zdk& _Node)
	{
		const int s = _Node.GetSize();
		if (_Node.HasChildren() && s / 2 >= m_Cell)
		{
			for (int k = 0; k < 8; k++)
				Assign_r(_Node.Child(k));
			return;
		}
		// A leaf, or a node of one lattice cell whose children are smaller.
		int lO[3];
		for (int a = 0; a < 3; a++)
			lO[a] = int(_Node.m_Origin.k[a] - m_pRoot->m_Origin.k[a]) / m_Cell;
		CBSP_LightOcttreeNode_Zdk* pLeaf = _Node.HasChildren() ? _Node.FindNode(0, 0, 0) : &_Node;
		const CFillValue V = FillValueOf(*pLeaf);
		const uint8 bWhole = uint8(pLeaf->GetSize() >= m_Cell);
		const int nSide = std::max(s / m_Cell, 1);
		for (int x = lO[0]; x < std::min(lO[0] + nSide, m_n); x++)
			for (int y = lO[1]; y < std::min(lO[1] + nSide, m_n); y++)
				for (int z = lO[2]; z < std::min(lO[2] + nSide, m_n); z++)
				{
					m_lpLeaves[CellIndex(x, y, z)] = pLeaf;
					m_lValues[CellIndex(x, y, z)] = V;
					m_lWhole[CellIndex(x, y, z)] = bWhole;
				}
	}

	void Parts_r(CBSP_LightOcttreeNode_Zdk& _Node, int _Depth, std::vector<CBSP_LightOcttreeNode_Zdk*>& _lpParts) const
	{
		if (_Depth > 0 && _Node.HasChildren() && _Node.GetSize() / 2 >= m_Cell)
			for (int k = 0; k < 8; k++)
				Parts_r(_Node.Child(k), _Depth - 1, _lpParts);
		else
			_lpParts.push_back(&_Node);
	}

public:
	// Without _bBuild a dense index is left to BuildPart of its Parts.
	// Without _bDense every lookup goes to the tree, whatever the root's size.
	CLatticeIndex(CBSP_LightOcttreeNode_Zdk* _pRoot, int _Cell, bool _bBuild = true, bool _bDense = true)
		: m_pRoot(_pRoot), m_Cell(_Cell), m_n(_pRoot->GetSize() / _Cell)
	{
		if (_bDense && m_n > 0 && (m_n & (m_n - 1)) == 0 && m_n * _Cell == _pRoot->GetSize() && int64(m_n) * m_n * m_n <= (int64(1) << 22))
		{
			m_lpLeaves.resize(size_t(m_n) * size_t(m_n) * size_t(m_n));
			m_lValues.resize(m_lpLeaves.size());
			m_lWhole.resize(m_lpLeaves.size());
		}
		if (_bBuild)
			Rebuild();
	}
	// Nodes _Depth levels below the root (or leaves and one-cell nodes above them) whose
	// BuildPart together build the dense index: each writes only its own cells.
	void Parts(std::vector<CBSP_LightOcttreeNode_Zdk*>& _lpParts, int _Depth) const { Parts_r(*m_pRoot, _Depth, _lpParts); }
	void BuildPart(CBSP_LightOcttreeNode_Zdk& _Part) { Assign_r(_Part); }
	bool IsDense() const { return !m_lpLeaves.empty(); }
	int Side() const { return m_n; }
	size_t CellIndex(int _ix, int _iy, int _iz) const { return (size_t(_ix) * size_t(m_n) + size_t(_iy)) * size_t(m_n) + size_t(_iz); }
	void Rebuild()
	{
		if (IsDense())
			Assign_r(*m_pRoot);
	}
	// The leaf holding lattice cell (ix, iy, iz): with a dense index the leaf it held
	// when the index was built (the fill's splits since then lie below it).
	CBSP_LightOcttreeNode_Zdk* Find(int _ix, int _iy, int _iz) const
	{
		if (!IsDense())
			return m_pRoot->FindNode(_ix * m_Cell, _iy * m_Cell, _iz * m_Cell);
		return m_lpLeaves[CellIndex(_ix, _iy, _iz)];
	}
	// Whether a dense index's leaf of the cell is at least a cell (Find (...)->GetSize ()
	// >= the cell size), read from the index instead of the tree.
	bool IsWhole(int _ix, int _iy, int _iz) const { return m_lWhole[CellIndex(_ix, _iy, _iz)] != 0; }
	// What the fill reads of that leaf.
	CFillValue Value(int _ix, int _iy, int _iz) const
	{
		if (!IsDense())
			return FillValueOf(*Find(_ix, _iy, _iz));
		return m_lValues[CellIndex(_ix, _iy, _iz)];
	}
	// The values of the dense index, cell (ix, iy, iz) at CellIndex.
	const CFillValue* Values() const { return m_lValues.data(); }
	// A dense index's cell was given the sample.
	void SetValue(int _ix, int _iy, int _iz, const CXR_LightGridPoint& _Sample)
	{
		m_lValues[CellIndex(_ix, _iy, _iz)] = FillValueOfSample(_Sample);
	}
};

// Gives a leaf its eight children, each with the leaf's sample and definedness.
void SplitKeepingSample(CBSP_LightOcttreeNode_Zdk& _Node)
{
	const CXR_LightGridPoint Sample = _Node.m_Sample;
	const bool bUndefined = _Node.IsUndefined();
	_Node.CreateChildren();
	for (int k = 0; k < 8; k++)
	{
		_Node.m_lChildren[k].m_Sample = Sample;
		_Node.m_lChildren[k].SetUndefined(bUndefined);
	}
}

// The cells the fill has set on a dense index and not yet in the tree. Setting a cell
// of an undefined leaf splits the leaf down to the cell, each split handing the leaf's
// sample and undefined bit to the new children, and gives the cell its sample. Which
// node ends up split, and what every node holds, does not depend on the order of the
// cells, so the fill marks the splits on the lattice (per level above the cell, the
// nodes to split) and builds each touched leaf's subtree in one pass (Apply), before
// anything reads the tree.
class CPendingCells
{
	struct CLeaf
	{
		CBSP_LightOcttreeNode_Zdk* m_pLeaf;
		int32 m_Levels; // halvings from the leaf down to the cell
		int32 m_lOrigin[3]; // its first lattice cell
	};
	int m_n = 0;
	// [0]: per cell whether it is set; [j]: per node of 2^j cells whether it is split.
	std::vector<std::vector<uint8>> m_llMarks;
	std::vector<CXR_LightGridPoint> m_lSamples; // per cell
	std::vector<CLeaf> m_lLeaves; // the leaves with pending cells
	bool m_bAny = false;

	size_t NodeIndex(int _j, int _ix, int _iy, int _iz) const
	{
		const size_t nSide = size_t(m_n >> _j);
		return (size_t(_ix >> _j) * nSide + size_t(_iy >> _j)) * nSide + size_t(_iz >> _j);
	}

	void Build_r(CBSP_LightOcttreeNode_Zdk& _Node, int _j, int _ix, int _iy, int _iz)
	{
		uint8& Mark = m_llMarks[size_t(_j)][NodeIndex(_j, _ix, _iy, _iz)];
		if (!Mark)
			return;
		Mark = 0;
		if (_j == 0)
		{
			_Node.m_Sample = m_lSamples[NodeIndex(0, _ix, _iy, _iz)];
			_Node.SetUndefined(false);
			return;
		}
		SplitKeepingSample(_Node);
		const int Half = 1 << (_j - 1);
		for (int k = 0; k < 8; k++)
			Build_r(_Node.m_lChildren[k], _j - 1, _ix + ((k & 1) ? Half : 0), _iy + ((k & 2) ? Half : 0), _iz + ((k & 4) ? Half : 0));
	}

public:
	explicit CPendingCells(int _n) : m_n(_n)
	{
		const int nLevels = HalvingsOf(_n) + 1;
		m_llMarks.resize(size_t(nLevels));
		for (int j = 0; j < nLevels; j++)
		{
			const size_t nSide = size_t(_n >> j);
			m_llMarks[size_t(j)].assign(nSide * nSide * nSide, 0);
		}
		m_lSamples.resize(m_llMarks[0].size());
	}

	// Per cell (at CLatticeIndex::CellIndex) the sample it takes if it is set; a cell's
	// sample is read only by the tree's steps for its slab, after the slab's lattice pass,
	// so a lattice pass may write the samples of the cells it will set ahead of the sets,
	// each from one thread.
	CXR_LightGridPoint* Samples() { return m_lSamples.data(); }

	// Sets cell (ix, iy, iz), which lies in the undefined leaf _pLeaf of the index (a
	// whole power of two of cells), to its sample in Samples (); answers the nodes the
	// tree gains (8 per halving of the leaf that holds the cell by then).
	int Set(int _ix, int _iy, int _iz, CBSP_LightOcttreeNode_Zdk* _pLeaf, int _LeafCells)
	{
		const int Levels = HalvingsOf(_LeafCells);
		m_llMarks[0][NodeIndex(0, _ix, _iy, _iz)] = 1;
		int nSplits = 0;
		while (nSplits < Levels)
		{
			uint8& Mark = m_llMarks[size_t(nSplits + 1)][NodeIndex(nSplits + 1, _ix, _iy, _iz)];
			if (Mark)
				break;
			Mark = 1;
			nSplits++;
		}
		// The leaf's first pending cell: its own node was not split before.
		if (nSplits == Levels)
		{
			const int Mask = ~((1 << Levels) - 1);
			m_lLeaves.push_back({_pLeaf, Levels, {_ix & Mask, _iy & Mask, _iz & Mask}});
		}
		m_bAny = true;
		return 8 * nSplits;
	}

	// The subtrees the workers build: nodes of at most 2^SUBTREELEVELS cells.
	enum
	{
		SUBTREELEVELS = 2,
	};
	struct CSubtree
	{
		CBSP_LightOcttreeNode_Zdk* m_pNode;
		int32 m_Level;
		int32 m_lOrigin[3];
	};

	// Brings the tree up to the cells set so far. With a pool of more than one worker the
	// calling thread splits the nodes above SUBTREELEVELS and the workers build the
	// subtrees below them: each subtree is a node of its own, so the tree is the same.
	void Apply(MRTC_WorkerPool* _pPool = nullptr)
	{
		if (!m_bAny)
			return;
		if (_pPool && _pPool->GetNumWorkers() > 1)
		{
			std::vector<CSubtree> lSubtrees;
			Split(lSubtrees);
			const int nSubtrees = int(lSubtrees.size());
			const int nPerItem = std::max(1, nSubtrees / (8 * _pPool->GetNumWorkers()));
			_pPool->Run((nSubtrees + nPerItem - 1) / nPerItem, [&](MRTC_WorkerPool::CItem& _Item) {
				const int iEnd = std::min(nSubtrees, (_Item.m_iItem + 1) * nPerItem);
				for (int i = _Item.m_iItem * nPerItem; i < iEnd; i++)
					Build(lSubtrees[size_t(i)]);
			}, MRTC_WorkerPool::FCommit());
			return;
		}
		for (const CLeaf& L : m_lLeaves)
			Build_r(*L.m_pLeaf, L.m_Levels, L.m_lOrigin[0], L.m_lOrigin[1], L.m_lOrigin[2]);
		m_lLeaves.clear();
		m_bAny = false;
	}

	// Apply in two parts: the splits above SUBTREELEVELS (on the calling thread), which
	// list the subtrees below them, then Build of each subtree once, on any thread.
	void Split(std::vector<CSubtree>& _lSubtrees)
	{
		for (const CLeaf& L : m_lLeaves)
			Split_r(*L.m_pLeaf, L.m_Levels, L.m_lOrigin[0], L.m_lOrigin[1], L.m_lOrigin[2], _lSubtrees);
		m_lLeaves.clear();
		m_bAny = false;
	}
	void Build(const CSubtree& _T) { Build_r(*_T.m_pNode, _T.m_Level, _T.m_lOrigin[0], _T.m_lOrigin[1], _T.m_lOrigin[2]); }

private:
	// Build_r above SUBTREELEVELS; lists the marked nodes at it.
	void Split_r(CBSP_LightOcttreeNode_Zdk& _Node, int _j, int _ix, int _iy, int _iz, std::vector<CSubtree>& _lSubtrees)
	{
		uint8& Mark = m_llMarks[size_t(_j)][NodeIndex(_j, _ix, _iy, _iz)];
		if (!Mark)
			return;
		if (_j <= SUBTREELEVELS)
		{
			_lSubtrees.push_back({&_Node, _j, {_ix, _iy, _iz}});
			return;
		}
		Mark = 0;
		SplitKeepingSample(_Node);
		const int Half = 1 << (_j - 1);
		for (int k = 0; k < 8; k++)
			Split_r(_Node.m_lChildren[k], _j - 1, _ix + ((k & 1) ? Half : 0), _iy + ((k & 2) ? Half : 0), _iz + ((k & 4) ? Half : 0), _lSubtrees);
	}
};

// The average the fill gives a cell from the sums over its 27 neighbours, _nDefined of
// them defined (alpha 0). Inlined: it is the bulk of the lattice loops' work.
[[gnu::always_inline]] inline CXR_LightGridPoint FillAverage(const CFillValue& _S, int _nDefined)
{
	// The neighbours' bytes summed as integers: every sum (at most 27 x 255) is exact in
	// a float, so it equals the float sum in any order.
	const fp32 Inv = 1.0f / fp32(_nDefined);
	CXR_LightGridPoint Average;
	uint32 Color = 0;
	for (int i = 0; i < 3; i++)
	{
		Color |= uint32(std::min(TruncBiasSmall(fp32(_S.Lane(FILL_COLOR + i)) * Inv), 255)) << (8 * i);
		Average.m_Dir[i] = int8(TruncBiasSmall(fp32(_S.Lane(FILL_DIR + i) - 128 * _nDefined) * Inv));
	}
	Average.m_Color = CPixel32(Color);
	Average.m_Extra = uint8(TruncBiasSmall(fp32(_S.Lane(FILL_BALANCE)) * Inv));
	return Average;
}

// Per z of the row (x, y) the sums over the 3 x 3 cells (x - 1 ... x + 1, y - 1 ... y + 1,
// z) as the index reads now. Only the row's own cells change while it is filled, so a set
// cell only moves its own plane's sum.
void RowPlanes(const CLatticeIndex& _Index, int _ix, int _iy, std::vector<CFillValue>& _lPlanes)
{
	const int n = _Index.Side();
	for (int jz = 0; jz < n; jz++)
		_lPlanes[size_t(jz)] = CFillValue();
	for (int dx = -1; dx <= 1; dx++)
		for (int dy = -1; dy <= 1; dy++)
		{
			if (_Index.IsDense())
			{
				const CFillValue* pRow = _Index.Values() + _Index.CellIndex(_ix + dx, _iy + dy, 0);
				for (int jz = 0; jz < n; jz++)
					_lPlanes[size_t(jz)].Add(pRow[jz]);
			}
			else
				for (int jz = 0; jz < n; jz++)
					_lPlanes[size_t(jz)].Add(_Index.Value(_ix + dx, _iy + dy, jz));
		}
}

// Logs a cell whose leaf _pSet did not take the average SetNode was given.
void LogFailedSet(const CBSP_LightOcttreeNode_Zdk* _pRoot, const CBSP_LightOcttreeNode_Zdk* _pSet, const int* _p, const CXR_LightGridPoint& _Average)
{
	if (_pSet->m_Sample.m_Color.m_Pixel != _Average.m_Color.m_Pixel || _pSet->m_Sample.m_Dir[0] != _Average.m_Dir[0] ||
		_pSet->m_Sample.m_Dir[1] != _Average.m_Dir[1] || _pSet->m_Sample.m_Dir[2] != _Average.m_Dir[2] ||
		_pSet->m_Sample.m_Extra != _Average.m_Extra)
	{
		const CVec3Dfp64 w = _pRoot->m_Origin + CVec3Dfp64(_p[0], _p[1], _p[2]);
		LogToSystemLog(CStr("Failed SetNode %s, %d, %.8x != %.8x", CStr("(%.3f,%.3f,%.3f)", w.x, w.y, w.z).Str(),
			_pSet->IsUndefined() ? -1 : 0, _Average.m_Color.m_Pixel, _pSet->m_Sample.m_Color.m_Pixel));
	}
}

// The fill of cell (_ix, _iy, _iz) of a row: false when the cell is defined itself or no
// cell of the row planes around it is; else the average of the defined ones in _Average
// and the cell's own value in _Own. The row's planes are read on the first cell that
// needs them (_bPlanes tells).
inline bool RowCellAverage(const CLatticeIndex& _Index, int _ix, int _iy, int _iz, std::vector<CFillValue>& _lPlanes, bool& _bPlanes,
	CFillValue& _Own, CXR_LightGridPoint& _Average)
{
	_Own = _Index.Value(_ix, _iy, _iz);
	if (_Own.Lane(FILL_DEFINED))
		return false;
	if (!_bPlanes)
	{
		RowPlanes(_Index, _ix, _iy, _lPlanes);
		_bPlanes = true;
	}
	CFillValue S = _lPlanes[size_t(_iz - 1)];
	S.Add(_lPlanes[size_t(_iz)]);
	S.Add(_lPlanes[size_t(_iz + 1)]);
	const int nDefined = S.Lane(FILL_DEFINED);
	if (!nDefined)
		return false;
	_Average = FillAverage(S, nDefined);
	return true;
}

// The fill on a tree the index does not hold densely: every cell looked up in the tree,
// each set at once, since later cells read the tree.
int FillInTree(CBSP_LightOcttreeNode_Zdk* _pRoot, CLatticeIndex& _Index, int _CellSize, int _nNodes)
{
	const int Cell = _CellSize, RootSize = _pRoot->GetSize();
	const int n = _Index.Side();
	int nNodes = _nNodes;
	std::vector<CFillValue> lPlanes(size_t(std::max(n, 0)));
	for (int x = Cell, ix = 1; x < RootSize - Cell; x += Cell, ix++)
	{
		for (int y = Cell, iy = 1; y < RootSize - Cell; y += Cell, iy++)
		{
			bool bPlanes = false;
			for (int z = Cell, iz = 1; z < RootSize - Cell; z += Cell, iz++)
			{
				CFillValue Own;
				CXR_LightGridPoint Average;
				if (!RowCellAverage(_Index, ix, iy, iz, lPlanes, bPlanes, Own, Average))
					continue;
				CBSP_LightOcttreeNode_Zdk* pLeaf = _Index.Find(ix, iy, iz);
				const int p[3] = {x, y, z};
				const int LeafSize = pLeaf->GetSize();
				_pRoot->SetNodeInLeaf(pLeaf, p, Average, Cell);
				if (pLeaf->HasChildren())
					nNodes += 8 * HalvingsOf(LeafSize / Cell);
				lPlanes[size_t(iz)].Sub(Own);
				lPlanes[size_t(iz)].Add(_Index.Value(ix, iy, iz));
				LogFailedSet(_pRoot, _Index.Find(ix, iy, iz), p, Average);
			}
		}
		if (nNodes > XW_LIGHTOCTTREE_FILLREDUCE)
		{
			nNodes = Light_ReduceNodes(_pRoot, XW_LIGHTOCTTREE_FILLREDUCE / 2, nNodes);
			_Index.Rebuild();
			LogToSystemLog("           Averaging defined volume borders...");
		}
		MRTC_SetProgress(fp32(x) / fp32(RootSize));
	}
	return nNodes;
}

inline void CpuRelax()
{
#if defined(__SSE__) || defined(__x86_64__)
	_mm_pause();
#endif
}

// A cell the fill sets, by its place in its x slab: y * side + z (dense indices have a
// power of two of cells a side, at most 128).
typedef uint16 CFillCell;

// The fill on a dense index. It reads only the lattice values, never the tree, so it
// runs in two parts per x slab: the lattice pass (FillRow over the slab's rows: which
// cells take which average, the set ones' values written to the lattice), then the
// tree's steps for the slab's cells in their order (ApplySlab). The lattice pass of a
// row reads the rows next to it: those of slab x - 1 as the fill leaves them, those of
// slab x + 1 as they were before. So on a pool the rows run as a wavefront: row y of
// slab x starts once row y - 1 of it is done and slab x - 1 is done with row y + 1,
// and slab x + 1 starts on row y only once slab x is done with row y + 1, after which
// slab x reads no cell of it; a slab's thread fills its rows, and takes any row that
// may start while its own cannot. The tree's steps run in slab order on the calling
// thread (the commits); a reduction after a slab rebuilds the lattice from the tree,
// and the slabs after it run again.
class CLatticeFill
{
	// What the lattice passes read, and apart from it (on cache lines of its own) what the
	// tree's steps write while they run.
	alignas(64) CBSP_LightOcttreeNode_Zdk* m_pRoot;
	CLatticeIndex& m_Index;
	int m_Cell, m_n, m_nShift; // the side is 1 << m_nShift cells
	CXR_LightGridPoint* m_pSamples; // the pending cells' samples
	alignas(64) int m_nNodes;
	CPendingCells m_Pending;

public:
	CLatticeFill(CBSP_LightOcttreeNode_Zdk* _pRoot, CLatticeIndex& _Index, int _Cell, int _nNodes)
		: m_pRoot(_pRoot), m_Index(_Index), m_Cell(_Cell), m_n(_Index.Side()), m_nShift(HalvingsOf(_Index.Side())), m_pSamples(nullptr), m_nNodes(_nNodes), m_Pending(_Index.Side())
	{
		m_pSamples = m_Pending.Samples();
	}
	int Nodes() const { return m_nNodes; }

	// The lattice pass of row (ix, iy): appends the cells it sets to _lCells.
	void FillRow(int _ix, int _iy, std::vector<CFillValue>& _lPlanes, std::vector<CFillCell>& _lCells)
	{
		bool bPlanes = false;
		for (int iz = 1; iz < m_n - 1; iz++)
		{
			CFillValue Own;
			CXR_LightGridPoint Average;
			if (!RowCellAverage(m_Index, _ix, _iy, iz, _lPlanes, bPlanes, Own, Average))
				continue;
			m_pSamples[m_Index.CellIndex(_ix, _iy, iz)] = Average;
			_lCells.push_back(CFillCell((_iy << m_nShift) | iz));
			// The cell's leaf is undefined (the cell reads as undefined): unless it is
			// smaller than the cell, the set splits it down to the cell and always takes.
			if (m_Index.IsWhole(_ix, _iy, iz))
			{
				m_Index.SetValue(_ix, _iy, iz, Average);
				_lPlanes[size_t(iz)].Sub(Own);
				_lPlanes[size_t(iz)].Add(m_Index.Value(_ix, _iy, iz));
			}
		}
	}

	// The tree's steps for the cells the lattice pass set in slab ix, in their order.
	void ApplySlab(int _ix, const std::vector<CFillCell>& _lCells)
	{
		for (const CFillCell C : _lCells)
		{
			const int iy = C >> m_nShift, iz = C & (m_n - 1);
			CBSP_LightOcttreeNode_Zdk* pLeaf = m_Index.Find(_ix, iy, iz);
			const int LeafSize = pLeaf->GetSize();
			if (LeafSize >= m_Cell)
			{
				m_nNodes += m_Pending.Set(_ix, iy, iz, pLeaf, LeafSize / m_Cell);
				continue;
			}
			// A leaf smaller than the cell is refused by SetNode, on the tree as the
			// cells before it left it.
			m_Pending.Apply();
			const int p[3] = {_ix * m_Cell, iy * m_Cell, iz * m_Cell};
			const CXR_LightGridPoint Average = m_pSamples[m_Index.CellIndex(_ix, iy, iz)];
			m_pRoot->SetNodeInLeaf(pLeaf, p, Average, m_Cell);
			if (pLeaf->HasChildren())
				m_nNodes += 8 * HalvingsOf(LeafSize / m_Cell);
			LogFailedSet(m_pRoot, m_Index.Find(_ix, iy, iz), p, Average);
		}
	}

	// Past the fill's node limit after a slab, the tree is reduced and the lattice
	// rebuilt from it.
	bool IsOverLimit() const { return m_nNodes > XW_LIGHTOCTTREE_FILLREDUCE; }
	void Reduce(MRTC_WorkerPool* _pPool)
	{
		m_Pending.Apply(_pPool);
		m_nNodes = Light_ReduceNodes(m_pRoot, XW_LIGHTOCTTREE_FILLREDUCE / 2, m_nNodes);
		m_Index.Rebuild();
		LogToSystemLog("           Averaging defined volume borders...");
	}
	void ReportSlab(int _ix) { MRTC_SetProgress(fp32(_ix * m_Cell) / fp32(m_pRoot->GetSize())); }

	// The whole fill on the calling thread.
	void Run()
	{
		std::vector<CFillValue> lPlanes(static_cast<size_t>(m_n));
		std::vector<CFillCell> lCells;
		for (int ix = 1; ix < m_n - 1; ix++)
		{
			for (int iy = 1; iy < m_n - 1; iy++)
			{
				lCells.clear();
				FillRow(ix, iy, lPlanes, lCells);
				ApplySlab(ix, lCells);
			}
			if (IsOverLimit())
				Reduce(nullptr);
			ReportSlab(ix);
		}
		m_Pending.Apply();
	}

	// The whole fill, the lattice passes of the slabs on the pool's workers; with
	// _bBuildIndex they first build the index, which is not built yet.
	void Run(MRTC_WorkerPool& _Pool, bool _bBuildIndex)
	{
		std::vector<CBSP_LightOcttreeNode_Zdk*> lpIndexParts;
		if (_bBuildIndex)
			m_Index.Parts(lpIndexParts, 2);
		// A slab's state: rows 1 ... (m_State >> 1) are done, bit 0 while a thread fills
		// the next one. Threads poll the states while one appends cells: each on a cache
		// line of its own.
		struct CSlab
		{
			alignas(64) std::atomic<int32> m_State{0};
			alignas(64) std::vector<CFillCell> m_lCells;
		};
		const int nRows = m_n - 2;
		const int nWorkers = _Pool.GetNumWorkers();
		std::vector<std::vector<CFillValue>> llPlanes(static_cast<size_t>(nWorkers), std::vector<CFillValue>(static_cast<size_t>(m_n)));
		const std::thread::id Caller = std::this_thread::get_id();
		for (int ixFirst = 1; ixFirst < m_n - 1;)
		{
			const int nSlabs = m_n - 1 - ixFirst;
			std::vector<CSlab> lSlabs(static_cast<size_t>(nSlabs));
			for (CSlab& Slab : lSlabs)
				Slab.m_lCells.reserve(size_t(nRows) * size_t(nRows));
			// Set when the threads are to stop: a row or a commit failed, or a reduction
			// makes the later slabs' lattice passes void.
			std::atomic<bool> bStop{false};
			// The slabs before it are done (slabs end in order); a hint where to look.
			std::atomic<int32> iFirstOpen{0};
			int ixReduced = -1;
			// The subtrees of the last commit's splits (bSplit once they are listed), built
			// by the items after the slabs' and, whatever they leave, the calling thread.
			std::vector<CPendingCells::CSubtree> lSubtrees;
			std::atomic<bool> bSplit{false};
			std::atomic<int32> iNextSubtree{0};
			// The parts of the index still to build: every item helps, then waits for all
			// (false: the run ends first, as when a part failed).
			const int32 nIndexParts = int32(lpIndexParts.size());
			std::atomic<int32> iNextIndexPart{0}, nIndexPartsDone{0};
			auto BuildIndex = [&](const MRTC_WorkerPool::CItem& _Item) {
				for (int32 i; (i = iNextIndexPart.fetch_add(1, std::memory_order_relaxed)) < nIndexParts;)
				{
					m_Index.BuildPart(*lpIndexParts[size_t(i)]);
					nIndexPartsDone.fetch_add(1, std::memory_order_release);
				}
				for (int nSpins = 0; nIndexPartsDone.load(std::memory_order_acquire) < nIndexParts; nSpins++)
				{
					if (_Item.IsRunEnding())
						return false;
					if (nSpins < 2048)
						CpuRelax();
					else
						std::this_thread::yield();
				}
				return true;
			};
			int32 nPerClaim = 1;
			auto BuildSubtrees = [&]() {
				const int32 nSubtrees = int32(lSubtrees.size());
				for (;;)
				{
					const int32 i0 = iNextSubtree.fetch_add(nPerClaim, std::memory_order_relaxed);
					if (i0 >= nSubtrees)
						return;
					for (int32 i = i0; i < std::min(nSubtrees, i0 + nPerClaim); i++)
						m_Pending.Build(lSubtrees[size_t(i)]);
				}
			};
			auto RowsDone = [&](int _iSlab) { return lSlabs[size_t(_iSlab)].m_State.load(std::memory_order_acquire) >> 1; };
			// Fills the next row of a slab if nobody fills one of it and the slab before is
			// far enough; sets _bDid when it filled one.
			auto TryRow = [&](int _iSlab, std::vector<CFillValue>& _lPlanes, bool& _bDid) {
				CSlab& Slab = lSlabs[size_t(_iSlab)];
				int32 State = Slab.m_State.load(std::memory_order_acquire);
				const int iy = (State >> 1) + 1;
				if ((State & 1) || iy > nRows)
					return;
				if (_iSlab > 0 && RowsDone(_iSlab - 1) < std::min(iy + 1, nRows))
					return;
				if (!Slab.m_State.compare_exchange_strong(State, State | 1, std::memory_order_acquire, std::memory_order_relaxed))
					return;
				FillRow(ixFirst + _iSlab, iy, _lPlanes, Slab.m_lCells);
				Slab.m_State.store(iy << 1, std::memory_order_release);
				if (iy == nRows)
					iFirstOpen.store(_iSlab + 1, std::memory_order_relaxed);
				_bDid = true;
			};
			// Item i < nSlabs is slab i's commit: its thread fills the slab's rows as they
			// may start and, while the next one cannot start for a while (the slab before
			// is held up), whatever row may, the earliest slabs first, until the slab is
			// done. So a thread the system sets aside between rows holds up no other, and
			// one set aside within a row holds up the fill for that row only. The items
			// after them fill rows until the last commit has listed the subtrees, then
			// build those; the calling thread, which makes the commits, does not wait for
			// them there.
			auto Work = [&](MRTC_WorkerPool::CItem& _Item) {
				std::vector<CFillValue>& lPlanes = llPlanes[size_t(_Item.m_iWorker)];
				const bool bSlab = _Item.m_iItem < nSlabs;
				if (!BuildIndex(_Item))
					return;
				try
				{
					for (int nSpins = 0; bSlab ? RowsDone(_Item.m_iItem) < nRows : !bSplit.load(std::memory_order_acquire);)
					{
						// A run that ends early (a failed item, or a thread the pool could
						// not start) makes no further commit, so no split comes.
						if (bStop.load(std::memory_order_relaxed) || _Item.IsRunEnding() || (!bSlab && std::this_thread::get_id() == Caller))
							return;
						bool bDid = false;
						if (bSlab)
							TryRow(_Item.m_iItem, lPlanes, bDid);
						if (!bDid && (!bSlab || nSpins >= 64))
							for (int i = iFirstOpen.load(std::memory_order_relaxed); i < nSlabs && !bDid; i++)
							{
								const int nDone = RowsDone(i);
								if (nDone == nRows)
									continue;
								TryRow(i, lPlanes, bDid);
								// The slabs after one without a row done cannot start.
								if (nDone == 0)
									break;
							}
						if (bDid)
							nSpins = 0;
						else if (++nSpins < 2048)
							CpuRelax();
						else
							std::this_thread::yield();
					}
					if (!bSlab)
						BuildSubtrees();
				}
				catch (...)
				{
					bStop = true;
					throw;
				}
			};
			auto Commit = [&](int32 _iItem) {
				if (_iItem >= nSlabs)
					return;
				// A slab left unfinished by a failed row is not applied (nor are the
				// ones after it, which cannot be finished either).
				if (ixReduced >= 0 || RowsDone(_iItem) < nRows)
					return;
				const int ix = ixFirst + _iItem;
				// Whatever fails here (the tree's steps, the progress report, the split)
				// stops the items, which would otherwise wait for a split that never comes.
				try
				{
					ApplySlab(ix, lSlabs[size_t(_iItem)].m_lCells);
					if (IsOverLimit())
					{
						ixReduced = ix;
						bStop = true;
						return;
					}
					ReportSlab(ix);
					if (_iItem == nSlabs - 1)
					{
						m_Pending.Split(lSubtrees);
						nPerClaim = std::max(1, int(lSubtrees.size()) / (8 * nWorkers));
						bSplit.store(true, std::memory_order_release);
					}
				}
				catch (...)
				{
					bStop = true;
					throw;
				}
			};
			_Pool.Run(nSlabs + nWorkers, Work, Commit, false);
			lpIndexParts.clear();
			if (ixReduced < 0)
			{
				BuildSubtrees();
				break;
			}
			Reduce(&_Pool);
			ReportSlab(ixReduced);
			ixFirst = ixReduced + 1;
		}
		m_Pending.Apply(&_Pool);
	}
};
} // namespace

int Light_FillBorders(CBSP_LightOcttreeNode_Zdk* _pRoot, int _CellSize, int _nNodes, MRTC_WorkerPool* _pPool)
{
	// On a pool the fill's workers build a dense index.
	const bool bPool = _pPool && _pPool->GetNumWorkers() > 1;
	CLatticeIndex Index(_pRoot, _CellSize, !bPool);
	// The tree's node count, kept through the splits: a split of a leaf down to the cell
	// adds 8 nodes per halving.
	const int nNodes = (_nNodes >= 0) ? _nNodes : _pRoot->CountNodes();
	if (!Index.IsDense())
		return FillInTree(_pRoot, Index, _CellSize, nNodes);
	CLatticeFill Fill(_pRoot, Index, _CellSize, nNodes);
	if (bPool)
		Fill.Run(*_pPool, true);
	else
		Fill.Run();
	return Fill.Nodes();
}

int Light_FillBordersByLookup(CBSP_LightOcttreeNode_Zdk* _pRoot, int _CellSize, int _nNodes)
{
	CLatticeIndex Index(_pRoot, _CellSize, false, false);
	return FillInTree(_pRoot, Index, _CellSize, (_nNodes >= 0) ? _nNodes : _pRoot->CountNodes());
}

// ---------------------------------------------------------------------------------
// Light_BuildOcttree
// ---------------------------------------------------------------------------------
TPtr<CBSP_LightOcttreeNode_Zdk> CXR_BSP_Model::Light_BuildOcttree(TPtr<CBSP_LightOcttreeNode_Zdk>& _spRoot,
	CZdk_Tracer* _pTracer, const CVec3Dfp32& _BoxMin, const CVec3Dfp32& _BoxMax, int _CellSize)
{
	return Light_BuildOcttree(_spRoot, _pTracer, _BoxMin, _BoxMax, _CellSize, Zdk_GetNumWorkers());
}

TPtr<CBSP_LightOcttreeNode_Zdk> CXR_BSP_Model::Light_BuildOcttree(TPtr<CBSP_LightOcttreeNode_Zdk>& _spRoot,
	CZdk_Tracer* _pTracer, const CVec3Dfp32& _BoxMin, const CVec3Dfp32& _BoxMax, int _CellSize, int _nWorkers,
	CLightOcttreeBuild* _pBuild)
{
	_spRoot = nullptr;
	if (!_pTracer)
		ThrowError("Light_BuildOcttree", "No tracer given.");
	if (_CellSize < 1 || (_CellSize & (_CellSize - 1)))
		ThrowError("Light_BuildOcttree", CStr("Invalid cell size %d: a power of two is needed.", _CellSize).Str());
	if (m_lNodes.Len() < 2)
		ThrowError("Light_BuildOcttree", "The model has no tree to light.");
	for (int a = 0; a < 3; a++)
		if (!(std::fabs(_BoxMin.k[a]) < 4194304.0f && std::fabs(_BoxMax.k[a]) < 4194304.0f) || _BoxMin.k[a] > _BoxMax.k[a])
			ThrowError("Light_BuildOcttree", CStr("Invalid model box (%s - %s).", _BoxMin.GetString().Str(), _BoxMax.GetString().Str()).Str());

	TPtr<CBSP_LightOcttreeNode_Zdk> spRoot = new CBSP_LightOcttreeNode_Zdk;
	if (!spRoot)
		ThrowMemError("Light_BuildOcttree");

	// The root cube: the box widened to the 128-unit lattice, its edge a power of two. The
	// minimum snaps down on both sides of zero (nearest of v - 0.5): the toward-zero form
	// the maximum uses would move a negative minimum up and leave the strip of the model
	// below zero outside the cube, unlit.
	CLightOcttreeBuild LocalBuild;
	CLightOcttreeBuild& Build = _pBuild ? *_pBuild : LocalBuild;
	Build = CLightOcttreeBuild();
	CVec3Dfp64 RootMin, RootMax;
	for (int a = 0; a < 3; a++)
	{
		RootMin.k[a] = 128.0 * M_FloorToInt(_BoxMin.k[a] / 128.0f);
		RootMax.k[a] = 128.0 * (M_TruncBiasToInt(_BoxMax.k[a] / 128.0f) + 1);
	}
	const fp64 Longest = std::max(RootMax.x - RootMin.x, std::max(RootMax.y - RootMin.y, RootMax.z - RootMin.z));
	const int D = M_RoundToInt(fp32(Longest));
	int RootSize = 1;
	while (RootSize < D)
		RootSize *= 2;
	spRoot->m_Origin = RootMin;
	spRoot->SetSize(RootSize);

	Build.m_CellSize = _CellSize;
	Build.m_RootSize = RootSize;
	Build.m_RootMin = RootMin;
	Build.m_RootMax = RootMax;
	Build.m_ModelMin = CVec3Dfp64(_BoxMin.x, _BoxMin.y, _BoxMin.z);
	Build.m_ModelMax = CVec3Dfp64(_BoxMax.x, _BoxMax.y, _BoxMax.z);
	// The cell count must fit 31 bits. The side is at most 2^24 (the box check above), so
	// its square fits 64 bits; the cube may not, hence the division.
	const int64 nSide = RootSize / _CellSize;
	if (nSide > 0 && nSide * nSide > int64(0x7fffffff) / nSide)
		ThrowError("Light_BuildOcttree", CStr("A root cube of %d in cells of %d is too many cells.", RootSize, _CellSize).Str());
	Build.m_nCellsToRender = int32(nSide * nSide * nSide);
	MRTC_InitProgressCount(Build.m_nCellsToRender);
	LogToSystemLog(CStr("               %d root cube size", RootSize));
	LogToSystemLog(CStr("               %d cells to render", Build.m_nCellsToRender));

	auto Now = [] { return std::chrono::steady_clock::now(); };
	auto Seconds = [](std::chrono::steady_clock::time_point _t0, std::chrono::steady_clock::time_point _t1) {
		return std::chrono::duration<fp64>(_t1 - _t0).count();
	};

	// 1. The walk down to nodes of 128, on the calling thread.
	const int FrontierSize = 128;
	auto t0 = Now();
	Build.m_FrontierSize = FrontierSize;
	Light_BuildTree_r(Build, *spRoot);
	Build.m_FrontierSize = 0;
	auto t1 = Now();
	Build.m_WalkSeconds = Seconds(t0, t1);

	// 2. The rest of the walk and the sampling of the chosen leaves on the worker pool,
	// one task an item; the cells, counters and progress reach the build in walk order.
	MRTC_WorkerPool Pool(_nWorkers);
	// The latest start of a worker in the sampling (seconds) at which the fill runs on the
	// workers too.
	const fp64 FillWakeLimit = 250e-6;
	bool bFillOnWorkers = true;
	{
		const int nWorkers = Pool.GetNumWorkers();
		const int nItems = int(Build.m_lTasks.size());
		Pool.SetWindow(std::max(nItems, 1));
		// The commits only append a task's cells and counters: the calling thread samples
		// too instead of sleeping between them.
		Pool.SetCallerWorks(true);
		Build.m_lScratch.assign(size_t(nWorkers), CLightOcttreeScratch());
		// Views made back to back would lie side by side in the heap, and every line test
		// writes its view's result flags: a spacer block after each view keeps one
		// worker's writes off the cache lines of the next worker's view.
		std::vector<CWorkerView> lViews(static_cast<size_t>(nWorkers));
		std::vector<std::unique_ptr<char[]>> lSpacers;
		for (CWorkerView& View : lViews)
		{
			View.m_spView = _pTracer->CreateView();
			lSpacers.emplace_back(new char[8192]);
		}
		// Per task the walk of its subtree: its cells and counters.
		std::vector<CLightOcttreeBuild> lSubWalks(size_t(std::max(nItems, 0)));
		auto Work = [&](MRTC_WorkerPool::CItem& _Item) {
			CWorkerView& View = lViews[size_t(_Item.m_iWorker)];
			if (!View.m_bStarted)
			{
				View.m_bStarted = true;
				View.m_FirstItem = Now();
			}
			CLightOcttreeScratch& Scratch = Build.m_lScratch[size_t(_Item.m_iWorker)];
			const CLightOcttreeTask& Task = Build.m_lTasks[size_t(_Item.m_iItem)];
			CLightOcttreeBuild& Sub = lSubWalks[size_t(_Item.m_iItem)];
			if (Task.m_nSamples)
			{
				CLightOcttreeCell Cell;
				Cell.m_pNode = Task.m_pNode;
				Cell.m_nSamples = Task.m_nSamples;
				Cell.m_iBound = Task.m_iBound;
				Cell.m_nRendered = 0;
				Cell.m_Sample = Task.m_pNode->m_Sample;
				Sub.m_lCells.push_back(Cell);
			}
			else
			{
				Sub.m_CellSize = Build.m_CellSize;
				Sub.m_RootSize = Build.m_RootSize;
				Sub.m_RootMin = Build.m_RootMin;
				Sub.m_RootMax = Build.m_RootMax;
				Sub.m_ModelMin = Build.m_ModelMin;
				Sub.m_ModelMax = Build.m_ModelMax;
				Sub.m_nCellsToRender = Build.m_nCellsToRender;
				Sub.m_bReportProgress = false;
				Light_BuildTree_r(Sub, *Task.m_pNode);
			}
			if (!Sub.m_lCells.empty())
				View.Enter(Build, Task.m_iBound);
			for (CLightOcttreeCell& Cell : Sub.m_lCells)
			{
				Cell.m_iBound = Task.m_iBound; // no bound is pushed below the frontier
				const int s = Cell.m_pNode->GetSize();
				// (Half a unit in from the origin for a cell of one unit.)
				const fp64 Half = 0.5 * fp64(s);
				const CVec3Dfp64 Centre = Cell.m_pNode->m_Origin + CVec3Dfp64(Half, Half, Half);
				Cell.m_nRendered = Light_RenderCell(View.m_spView, Scratch, CVec3Dfp32(fp32(Centre.x), fp32(Centre.y), fp32(Centre.z)),
					CVec3Dfp32(fp32(s), fp32(s), fp32(s)), Cell.m_nSamples, Cell.m_Sample, _CellSize < 512);
				// The task's nodes are its own: no other item reads or writes them.
				Cell.m_pNode->m_Sample = Cell.m_Sample;
				if (!Cell.m_nRendered)
					Cell.m_pNode->SetUndefined(true);
			}
			// The merges within the task's subtree (3. below) need nothing outside it.
			if (!Task.m_nSamples)
				MergeTree_r(Sub, *Task.m_pNode, 0);
		};
		auto Commit = [&](int32 _iItem) {
			CLightOcttreeBuild& Sub = lSubWalks[size_t(_iItem)];
			for (const CLightOcttreeCell& Cell : Sub.m_lCells)
			{
				Build.m_lCells.push_back(Cell);
				Build.m_nProgressCells++;
			}
			Build.m_nLeaves += Sub.m_nLeaves;
			Build.m_nCellsRendered += Sub.m_nCellsRendered;
			Build.m_nProgressCells += Sub.m_nProgressCells;
			Sub = CLightOcttreeBuild();
			MRTC_SetProgress(fp32(Build.m_nProgressCells) / fp32(std::max(Build.m_nCellsToRender, 1)));
		};
		const auto RunStart = Now();
		Pool.Run(int32(nItems), Work, Commit, false);
		// The border fill is short: a run of it on the workers pays their wake-ups, which
		// on a busy machine (a worker that came late to the sampling) cost more than the
		// workers save; the fill is then left to the calling thread.
		for (const CWorkerView& View : lViews)
			if (nItems >= nWorkers && (!View.m_bStarted || Seconds(RunStart, View.m_FirstItem) > FillWakeLimit))
				bFillOnWorkers = false;
		for (CWorkerView& View : lViews)
			View.Leave(0);
		for (const CLightOcttreeScratch& Scratch : Build.m_lScratch)
		{
			Build.m_nLightSamples += Scratch.m_nLightSamples;
			Build.m_nLightSamplePairs += Scratch.m_nLightSamplePairs;
		}
		Build.m_lTasks.clear();
	}

	t0 = t1;
	t1 = Now();
	Build.m_SampleSeconds = Seconds(t0, t1);

	// 3. Merges, in tree order, of the nodes above the tasks (the workers merged within
	// the tasks' subtrees).
	MergeTree_r(Build, *spRoot, FrontierSize);
	t0 = t1;
	t1 = Now();
	Build.m_MergeSeconds = Seconds(t0, t1);
	LogToSystemLog(CStr("               %d leaves", Build.m_nLeaves));
	LogToSystemLog(CStr("               %d cells rendered", Build.m_nCellsRendered));
	Build.m_nMergedNodes = spRoot->CountNodes();
	LogToSystemLog(CStr("               %d nodes", Build.m_nMergedNodes));
	LogToSystemLog("           Averaging defined volume borders...");

	// 4. Unlit cells beside lit ones take their neighbours' average.
	Build.m_nFilledNodes = Light_FillBorders(spRoot, _CellSize, Build.m_nMergedNodes, bFillOnWorkers ? &Pool : nullptr);
	t0 = t1;
	t1 = Now();
	Build.m_FillSeconds = Seconds(t0, t1);

	// 5. The node budget of the stored form. A tree within it is left as it is (no node
	// of the build is queued outside a reduction, so there is nothing to clear).
	const int nNodes = (Build.m_nFilledNodes > XW_LIGHTOCTTREE_MAXNODES)
		? Light_ReduceNodes(spRoot, XW_LIGHTOCTTREE_MAXNODES, Build.m_nFilledNodes)
		: Build.m_nFilledNodes;
	Build.m_ReduceSeconds = Seconds(t1, Now());
	LogToSystemLog(CStr("               %d nodes", nNodes));
	LogToSystemLog(CStr("               %d light samples", int(Build.m_nLightSamples)));
	LogToSystemLog(CStr("               %f lights per sample",
		Build.m_nLightSamples ? fp64(Build.m_nLightSamplePairs) / fp64(Build.m_nLightSamples) : 0.0));

	// A world no light reaches is a valid world: it simply has no light octree.
	if (nNodes < 2)
	{
		LogToSystemLog("WARNING: No light reaches the model: no light octree is stored.");
		return nullptr;
	}
	_spRoot = spRoot;
	return spRoot;
}

// ---------------------------------------------------------------------------------
// Light_CompileOcttree
// ---------------------------------------------------------------------------------
namespace
{
void Flatten_r(CBSP_LightOcttreeNode_Zdk& _Node, int _iEntry, std::vector<CBSP_LightOcttreeNode>& _lNodes, CLightPointIndex& _Points)
{
	if (_Node.HasChildren())
	{
		uint8 Mask = 0;
		for (int k = 0; k < 8; k++)
			if (_Node.m_lChildren[k].HasChildren())
				Mask |= uint8(1 << k);
		const int Index = int(_lNodes.size());
		if (Index + 8 > XW_LIGHTOCTTREE_MAXNODES)
			ThrowError_static("Light_CompileOcttree",
				CStr("Light octree of %d nodes exceeds the limit of 65535 nodes.", Index + 8).Str());
		_lNodes[size_t(_iEntry)] = CBSP_LightOcttreeNode(Mask, uint16(Index));
		_lNodes.resize(_lNodes.size() + 8);
		for (int k = 0; k < 8; k++)
			Flatten_r(_Node.m_lChildren[k], Index + k, _lNodes, _Points);
	}
	else
	{
		const int iPoint = _Points.FindOrAdd(_Node.m_Sample);
		_lNodes[size_t(_iEntry)] = CBSP_LightOcttreeNode(0, uint16(iPoint));
	}
}
} // namespace

TPtr<CBSP_LightOcttree> CXR_BSP_Model::Light_CompileOcttree(CBSP_LightOcttreeNode_Zdk* _pRoot)
{
	if (!_pRoot || !_pRoot->HasChildren())
		ThrowError("Light_CompileOcttree", "Node count must be greater than 1.");
	TPtr<CBSP_LightOcttree> spTree = new CBSP_LightOcttree;
	if (!spTree)
		ThrowMemError("Light_CompileOcttree");

	std::vector<CBSP_LightOcttreeNode> lNodes(1);
	lNodes.reserve(8192);
	CLightPointIndex Points;
	Flatten_r(*_pRoot, 0, lNodes, Points);

	spTree->m_Origin = CVec3Dfp32(fp32(_pRoot->m_Origin.x), fp32(_pRoot->m_Origin.y), fp32(_pRoot->m_Origin.z));
	spTree->m_RootSize = _pRoot->GetSize();
	spTree->m_CellSize = XW_LIGHTOCTTREE_CELLSIZE;
	spTree->m_lNodes.SetLen(int(lNodes.size()));
	for (size_t i = 0; i < lNodes.size(); i++)
		spTree->m_lNodes[int(i)] = lNodes[i];
	spTree->m_lPoints.SetLen(int(Points.m_lPoints.size()));
	for (size_t i = 0; i < Points.m_lPoints.size(); i++)
	{
		CXR_LightGridPoint P = Points.m_lPoints[i];
		if (P.m_Color.m_Pixel == XW_LIGHTOCTTREE_UNLIT)
		{
			LogToSystemLog(CStr("WARNING: Green gridpoint (%d)", int(i)));
			P.m_Color = CPixel32(0);
		}
		spTree->m_lPoints[int(i)] = P;
	}
	LogToSystemLog(CStr("               %d nodes", spTree->m_lNodes.Len()));
	LogToSystemLog(CStr("               %d light points", spTree->m_lPoints.Len()));
	return spTree;
}
