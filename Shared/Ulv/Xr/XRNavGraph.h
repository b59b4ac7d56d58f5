// The navigation graph: waypoints on cells of the navigation grid joined by directed,
// costed edges, stored as three entries of a data file (an XNG file's root, or a
// world file's "NAVIGATIONGRAPH" directory):
//   "NAVGRAPH_DATA"  user words (0, 0)          int16 node spacing in cells
//   "NAVGRAPH_NODES" user words (n, 0x0100)     n 10-byte node records
//   "NAVGRAPH_EDGES" user words (m, 0x0100)     m 4-byte edge records
// (an older edges entry of version 0 holds 6-byte records and is still read), and a
// spatial hash that lists the nodes in the bucket of a cell.
//
// Read is safe on untrusted data: counts, sizes, edge runs and edge targets are all
// checked, and a graph that fails any check is left empty.
#ifndef XRNAVGRAPH_H
#define XRNAVGRAPH_H

#include "MDA_ThinArray.h"
#include "MMath_Shapes.h"
#include "Mrtc.h"

class CDataFile;

enum
{
	XR_NAVGRAPH_VERSION = 0x0100,     // the version of the node and edge entries written
	XR_NAVGRAPH_NODE_SIZE = 10,       // bytes of a node record
	XR_NAVGRAPH_EDGE_SIZE = 4,        // bytes of an edge record
	XR_NAVGRAPH_EDGE_SIZE_V0 = 6,     // bytes of an edge record of version 0
	XR_NAVGRAPH_MAXNODES = 32767,     // node indices are int16 in the hash and the searches
	XR_NAVGRAPH_MAXBUCKETS = 1 << 24, // a hash of more buckets is refused
};

// A node: its edges are the m_nEdges edges from m_iFirstEdge on, and it stands at the
// grid cell m_Pos. A new node has first edge 0xFFFF and no edges.
class CXR_NavGraph_Node
{
public:
	uint16 m_iFirstEdge;
	uint8 m_nEdges;
	uint8 m_Reserved; // written as 0, never read
	TVector3Int16 m_Pos;

	CXR_NavGraph_Node() : m_iFirstEdge(0xFFFF), m_nEdges(0), m_Reserved(0), m_Pos(0) {}
};

// An edge to node m_iNode at cost m_Cost (0-63 as the builder writes it). A new edge
// targets 0xFFFF.
class CXR_NavGraph_Edge
{
public:
	uint16 m_iNode;
	uint8 m_Cost;
	uint8 m_Reserved; // written as 0, never read

	CXR_NavGraph_Edge() : m_iNode(0xFFFF), m_Cost(0), m_Reserved(0) {}
};

// A hash of node positions in fixed-size buckets of cells. Each bucket is a list of
// the nodes inserted into it, newest first. A walk (FindFirst, then FindNext until -1)
// keeps its cursor in the hash, so two walks must not interleave. Nothing allocates
// after Create.
class CXR_NavGraph_NodeHash
{
public:
	struct CEntry
	{
		int16 m_iNode;
		int16 m_iNext;
	};

	TThinArray<CEntry> m_lEntries; // one per node that can be inserted, (-1, -1) when free
	int16 m_iNextFree;             // -1 when the capacity is 0
	int16 m_iCursor;               // entry of the walk, -1 at the end
	int32 m_BucketSize[3];         // cells per bucket along x, y and z
	TThinArray<int16> m_lBuckets;  // head entry of each bucket, -1 = empty
	int32 m_StrideX;               // (y buckets) * (z buckets)
	int32 m_StrideY;               // z buckets

	CXR_NavGraph_NodeHash();

	// Room for _Capacity nodes (0 to 32767) over a grid of _GridSize cells in buckets of
	// _BucketSize cells (a size below 1 counts as 1). "Too many node-hash buckets." when
	// the grid would need more than XR_NAVGRAPH_MAXBUCKETS.
	void Create(int _Capacity, const TVector3Int16& _BucketSize, const TVector3Int16& _GridSize);
	// False when the hash is full or the position lies outside the grid.
	bool Insert(int _iNode, const TVector3Int16& _Pos);
	// The newest node of the position's bucket, -1 when it is empty or outside.
	int16 FindFirst(const TVector3Int16& _Pos);
	// The next node of the walk, -1 at its end.
	int16 FindNext();
	// The bucket of a cell, -1 outside the grid. Computed in 32 bits.
	int32 GetBucket(const TVector3Int16& _Pos) const;
	int GetCapacity() const { return m_lEntries.Len(); }
};

class CXR_NavGraph : public CReferenceCount
{
	MRTC_DECLARE;

public:
	int16 m_NodeSpacing; // node spacing in grid cells; 1 in a new graph
	TThinArray<CXR_NavGraph_Node> m_lNodes;
	TThinArray<CXR_NavGraph_Edge> m_lEdges;
	CXR_NavGraph_NodeHash m_NodeHash; // empty until InitNodeHash

	CXR_NavGraph();
	// Copies the spacing, the nodes and the edges field by field; the copy's hash is
	// empty.
	CXR_NavGraph(const CXR_NavGraph& _Other);
	CXR_NavGraph& operator=(const CXR_NavGraph&) = delete;

	virtual int GetNodeSpacing() { return m_NodeSpacing; }
	// Reads the three entries, each found forward from the current position of the open
	// data file. A missing entry writes "(CXR_NavGraph::Read) ERROR Failed to read .xng,
	// no <entry> entry" to the console; every other fault raises a CCException from
	// "CXR_NavGraph::Read" ("Unsupported version!" for an edge version other than 0 and
	// 0x0100, "Size/Version mismatch" for an entry whose size disagrees with its count).
	// Either way the graph is left empty (spacing 1, no nodes, no edges). The hash is
	// not touched: call InitNodeHash afterwards.
	virtual void Read(CDataFile* _pDFile);
	// Makes a hash of capacity = node count over _GridSize cells in buckets of
	// _BucketSize and inserts every node at its cell; nodes outside the grid are skipped.
	virtual void InitNodeHash(const TVector3Int16& _BucketSize, const TVector3Int16& _GridSize);

	// Empties the graph: spacing 1, no nodes, no edges, an empty hash.
	void Clear();
	int GetNumNodes() const { return m_lNodes.Len(); }
	int GetNumEdges() const { return m_lEdges.Len(); }
};

// A graph that can be written.
class CXR_NavGraph_Writer : public CXR_NavGraph
{
	MRTC_DECLARE;

public:
	CXR_NavGraph_Writer() = default;
	CXR_NavGraph_Writer(const CXR_NavGraph& _Other) : CXR_NavGraph(_Other) {}

	// Writes the three entries into the current directory of a data file being written.
	// "Too many navigation-graph nodes: %d (at most 32767)." when the graph holds more
	// nodes than a reader takes.
	virtual void Write(CDataFile* _pDFile);
};

#endif
