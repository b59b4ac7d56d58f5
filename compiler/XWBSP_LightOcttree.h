// The light octree of the world compiler: the build tree of light samples over a BSP
// model (CBSP_LightOcttreeNode_Zdk), the build context of one build
// (CLightOcttreeBuild), the reduction of a tree to a node budget and the point search
// of the compilation into the stored CBSP_LightOcttree (WBSPDef.h).
//
// A light sample is a CXR_LightGridPoint: colour word 0xAARRGGBB (alpha 0xFF for a
// sampled cell, 0 for an averaged or merged one), direction bytes scaled by 127 and a
// front/back balance byte. The colour word 0x0000FF00 marks a sample that never
// received light.
//
// The build (CXR_BSP_Model::Light_BuildOcttree, XWBSP_LightOcttree.cpp) walks the top
// of the tree on the calling thread, walks the subtrees of 128 units and samples the
// leaves on the worker pool (each worker through its own tracer view, with its own
// scratch arrays and counters, narrowed by the same bounds the walk pushed over that
// leaf) and merges within those subtrees, then merges above them, fills borders (the
// lattice passes and the splitting on the workers unless one came late to the sampling)
// and reduces on the calling thread in tree order, so the tree is the same for every
// worker count.
#ifndef XWBSP_LIGHTOCTTREE_H
#define XWBSP_LIGHTOCTTREE_H

#include "XWBSPModel.h"
#include "XWTracer.h"

#include <unordered_map>
#include <vector>

enum
{
	XW_LIGHTOCTTREE_UNLIT = 0x0000FF00,     // colour word of a sample that never received light
	XW_LIGHTNODE_SIZEMASK = 0x00FFFFFF,     // flags bits 0-23: the edge length
	XW_LIGHTNODE_UNDEFINED = 1 << 24,       // no light value of its own
	XW_LIGHTNODE_QUEUED = 1 << 25,          // in the reduction queue
	XW_LIGHTOCTTREE_MAXNODES = 65535,       // what the stored 16-bit indices can address
	XW_LIGHTOCTTREE_FILLREDUCE = 131072,    // the border fill reduces a tree past this size
};

// ---------------------------------------------------------------------------------
// CBSP_LightOcttreeNode_Zdk: one cube of the build tree, origin .. origin + size.
// ---------------------------------------------------------------------------------
class CBSP_LightOcttreeNode_Zdk : public CReferenceCount
{
public:
	CXR_LightGridPoint m_Sample; // the unlit marker, direction (0, 0, 127), balance 0 at first
	uint32 m_Flags;              // size (bits 0-23, 1 at first), undefined (set), queued (clear)
	CVec3Dfp64 m_Origin;         // the minimum corner
	CBSP_LightOcttreeNode_Zdk* m_pParent;                // null for the root
	TThinArray<CBSP_LightOcttreeNode_Zdk> m_lChildren; // 8 children or none

	CBSP_LightOcttreeNode_Zdk();
	// Copies sample, size, undefined bit and origin; never the queued bit, the parent or
	// the children.
	CBSP_LightOcttreeNode_Zdk(const CBSP_LightOcttreeNode_Zdk& _Other);
	CBSP_LightOcttreeNode_Zdk& operator=(const CBSP_LightOcttreeNode_Zdk& _Other);

	int GetSize() const { return int32(m_Flags << 8) >> 8; }
	void SetSize(int _Size) { m_Flags = (m_Flags & ~uint32(XW_LIGHTNODE_SIZEMASK)) | (uint32(_Size) & XW_LIGHTNODE_SIZEMASK); }
	bool IsUndefined() const { return (m_Flags & XW_LIGHTNODE_UNDEFINED) != 0; }
	void SetUndefined(bool _b) { m_Flags = _b ? (m_Flags | XW_LIGHTNODE_UNDEFINED) : (m_Flags & ~uint32(XW_LIGHTNODE_UNDEFINED)); }
	bool IsQueued() const { return (m_Flags & XW_LIGHTNODE_QUEUED) != 0; }
	void SetQueued(bool _b) { m_Flags = _b ? (m_Flags | XW_LIGHTNODE_QUEUED) : (m_Flags & ~uint32(XW_LIGHTNODE_QUEUED)); }
	bool HasChildren() const { return m_lChildren.Len() != 0; }
	CBSP_LightOcttreeNode_Zdk& Child(int _i) { return m_lChildren[_i]; }

	// Creates the 8 children (each a fresh node with this node as parent, origin and size
	// of its octant) and answers them. Existing children are destroyed first.
	void CreateChildren();
	// The leaf holding the point (integer coordinates relative to this node's origin):
	// per level bit 0 when x >= half (x -= half), bit 1 for y, bit 2 for z.
	CBSP_LightOcttreeNode_Zdk* FindNode(int _x, int _y, int _z);
	// Gives the lattice cell of _CellSize at _p (relative to this node, the root) the
	// sample, splitting larger leaves down to it; a defined larger leaf whose sample
	// differs beyond the merge tolerances is left as it is. A leaf smaller than the cell
	// raises "Internal error. (%d < %d)" ("SetNode").
	void SetNode(const int* _p, const CXR_LightGridPoint& _Sample, int _CellSize);
	// SetNode when the leaf FindNode answers for _p is known already.
	void SetNodeInLeaf(CBSP_LightOcttreeNode_Zdk* _pLeaf, const int* _p, const CXR_LightGridPoint& _Sample, int _CellSize);
	// Every node of the subtree, this one included.
	int CountNodes() const;
};

// The average of the defined children (colour and balance bytes as unsigned, direction
// bytes as signed), each summed as a float, times 1/count and truncated; colour clamped
// to 255 with alpha 0. False when no child is defined (the average is then untouched).
bool Light_AverageChildren(CBSP_LightOcttreeNode_Zdk& _Node, CXR_LightGridPoint& _Average, int* _pnDefined = nullptr);
// Within the merge tolerances: direction bytes within 16, colour bytes within 8,
// balance within 16.
bool Light_SamplesMergeable(const CXR_LightGridPoint& _a, const CXR_LightGridPoint& _b);
// After sampling, in tree order: a node with a defined child is defined, an undefined
// node drops its children, and the children of a node whose children are all leaves
// (never the root's) merge into it when each defined one lies within the merge
// tolerances of their average, or when only one is defined. Merges take 7 off the
// build's leaf count.
class CLightOcttreeBuild;
void Light_MergeTree_r(CLightOcttreeBuild& _Build, CBSP_LightOcttreeNode_Zdk& _Node);
// Every undefined lattice cell of _CellSize inside the outermost layer takes the
// average of the defined leaves among its 27 neighbours (alpha 0), in x, y, z order;
// past 131072 nodes the tree is reduced to 65536 after an x slab. _nNodes is the tree's
// node count when the caller knows it (-1: counted here); answers the count after.
// _pPool (may be null) lends its workers to the fill; the tree, the count and the log
// are the same with and without it, and progress is reported from the calling thread.
class MRTC_WorkerPool;
int Light_FillBorders(CBSP_LightOcttreeNode_Zdk* _pRoot, int _CellSize, int _nNodes = -1, MRTC_WorkerPool* _pPool = nullptr);
// The same fill reading every cell from the tree instead of a lattice index, which is
// how Light_FillBorders fills roots of more than 2^22 cells; the tree and the count are
// the same as Light_FillBorders gives.
int Light_FillBordersByLookup(CBSP_LightOcttreeNode_Zdk* _pRoot, int _CellSize, int _nNodes = -1);
// Collapses nodes, cheapest groups first, until the tree has at most _MaxNodes nodes.
// "Queue empty" ("Light_ReduceNodes") when no group is left to collapse. _nNodes as for
// the fill; answers the count after.
int Light_ReduceNodes(CBSP_LightOcttreeNode_Zdk* _pRoot, int _MaxNodes, int _nNodes = -1);
// The reduction priority of a node whose children are all leaves.
int Light_ReducePriority(CBSP_LightOcttreeNode_Zdk& _Node);

// Two points share a stored point when blue, green, red, the direction bytes and the
// balance each differ by at most 4 (alpha is not compared).
bool Light_PointsMatch(const CXR_LightGridPoint& _a, const CXR_LightGridPoint& _b);
// The first point of the list that matches, or -1: the plain scan.
int Light_FindPointLinear(const std::vector<CXR_LightGridPoint>& _lPoints, const CXR_LightGridPoint& _Point);

// The points of a compilation with a bucket index over the colour and balance bytes:
// Find answers what Light_FindPointLinear answers over the same list, without the scan.
class CLightPointIndex
{
public:
	std::vector<CXR_LightGridPoint> m_lPoints;

	// The first matching point, or -1.
	int Find(const CXR_LightGridPoint& _Point) const;
	// Appends the point; answers its index.
	int Add(const CXR_LightGridPoint& _Point);
	// The first matching point, else the point appended.
	int FindOrAdd(const CXR_LightGridPoint& _Point);

private:
	std::unordered_map<uint32, std::vector<int32>> m_llBuckets; // per bucket its points in list order
	static uint32 Key(int _b, int _g, int _r, int _a) { return uint32(_b >> 3) | (uint32(_g >> 3) << 5) | (uint32(_r >> 3) << 10) | (uint32(_a >> 3) << 15); }
};

// ---------------------------------------------------------------------------------
// The sampler's working state: one per worker.
// ---------------------------------------------------------------------------------
class CLightOcttreeScratch
{
public:
	std::vector<CVec3Dfp64> m_lPositions;
	std::vector<CVec3Dfp32> m_lColors;
	std::vector<CVec3Dfp32> m_lDirections;
	int64 m_nLightSamples = 0;     // sub-samples used
	int64 m_nLightSamplePairs = 0; // sub-samples times lights
};

// One leaf the walk chose to sample.
class CLightOcttreeCell
{
public:
	CBSP_LightOcttreeNode_Zdk* m_pNode;
	int32 m_nSamples;  // per axis: 1 or 3
	int32 m_iBound;    // the innermost bound over it in m_lBounds, -1 for none
	int32 m_nRendered; // what Light_RenderCell answered
	CXR_LightGridPoint m_Sample;
};

// A piece of the walk left to a worker: a node of the frontier size whose subtree the
// worker walks and samples, or (m_nSamples 1 or 3) a larger leaf the walk chose to
// sample.
class CLightOcttreeTask
{
public:
	CBSP_LightOcttreeNode_Zdk* m_pNode;
	int32 m_iBound;   // the innermost bound over it in m_lBounds, -1 for none
	int32 m_nSamples; // 0: walk the subtree; else the leaf's samples per axis
};

// One bound the walk pushed: its box and the bound it nests in.
class CLightOcttreeBound
{
public:
	CBox3Dfp32 m_Box;
	int32 m_iParent; // -1 under the tracer's root bound
	int32 m_Depth;
};

// ---------------------------------------------------------------------------------
// CLightOcttreeBuild: the state of one build, handed down the walk.
// ---------------------------------------------------------------------------------
class CLightOcttreeBuild
{
public:
	int32 m_CellSize = 0;
	int32 m_RootSize = 0;
	CVec3Dfp64 m_RootMin, m_RootMax;
	CVec3Dfp64 m_ModelMin, m_ModelMax;
	int32 m_nCellsRendered = 0;
	int32 m_nProgressCells = 0;
	int32 m_nCellsToRender = 0;
	int32 m_nLeaves = 0;
	int64 m_nLightSamples = 0;
	int64 m_nLightSamplePairs = 0;
	int32 m_nMergedNodes = 0; // nodes after the merges
	int32 m_nFilledNodes = 0; // nodes after the border fill, before the last reduction
	// Wall time of the stages in seconds: the walk, the sampling on the worker pool (views,
	// threads and the merges within the tasks included), the merges above the tasks, the
	// border fill and the last reduction.
	fp64 m_WalkSeconds = 0.0;
	fp64 m_SampleSeconds = 0.0;
	fp64 m_MergeSeconds = 0.0;
	fp64 m_FillSeconds = 0.0;
	fp64 m_ReduceSeconds = 0.0;

	// The walk's output: the leaves to sample in walk order, the bounds over them and the
	// bound the walk stands in. After a build, the nodes of cells that merges folded into
	// their parents are gone (m_pNode is only read before the merges).
	std::vector<CLightOcttreeCell> m_lCells;
	std::vector<CLightOcttreeBound> m_lBounds;
	int32 m_iCurrentBound = -1;
	// With a frontier size (below 256, so that no bound is pushed under it), the walk
	// stops at nodes of that size and lists them and the larger leaves it chose in
	// m_lTasks instead of m_lCells; the build's workers walk and sample the tasks and
	// the cells reach m_lCells in walk order. A walk without progress reports (a
	// worker's) only counts the progress cells.
	int32 m_FrontierSize = 0;
	bool m_bReportProgress = true;
	std::vector<CLightOcttreeTask> m_lTasks;
	// Per worker its scratch arrays and counters.
	std::vector<CLightOcttreeScratch> m_lScratch;
};

#endif
