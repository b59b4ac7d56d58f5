// The navigation graph, its node hash and its data-file entries.
#include "XRNavGraph.h"

#include "MDataFile.h"
#include "MRTC_ByteOrder.h"
#include "MRTC_Misc.h"
#include "MRTC_ScopeExit.h"
#include "Misc/MConsole_Write.h"

#include <vector>

MRTC_IMPLEMENT_DYNAMIC(CXR_NavGraph, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXR_NavGraph_Writer, CXR_NavGraph);

namespace
{
[[noreturn]] void ThrowRead(const CStr& _Message)
{
	ThrowError_static("CXR_NavGraph::Read", _Message.Str());
}

// The entry's size must be exactly _Count records of _RecordSize bytes.
void CheckEntrySize(CDataFile* _pDFile, const char* _pEntry, int32 _Count, int _RecordSize)
{
	// The product is taken in 64 bits because the count comes from the file: 0x40000000 records of
	// 4 bytes would wrap to 0 in 32 bits and match an empty entry.
	if (_Count < 0 || int64(_Count) * _RecordSize != int64(_pDFile->GetEntrySize()))
	{
		MRTC_AssertReport("Size/Version mismatch");
		ThrowRead(CStr("Size/Version mismatch: %s holds %d bytes for %d records of %d bytes.", _pEntry,
			int(_pDFile->GetEntrySize()), int(_Count), _RecordSize));
	}
}

// The whole data of the current entry.
std::vector<uint8> ReadData(CDataFile* _pDFile, int64 _nBytes)
{
	// The size is allocated as given, so the caller must have checked it against the entry first.
	std::vector<uint8> lBytes(static_cast<size_t>(_nBytes));
	if (_nBytes > 0)
		_pDFile->GetFile()->Read(lBytes.data(), mint(_nBytes));
	return lBytes;
}
} // namespace

// ---------------------------------------------------------------------------------
// CXR_NavGraph_NodeHash
// ---------------------------------------------------------------------------------
CXR_NavGraph_NodeHash::CXR_NavGraph_NodeHash() : m_iNextFree(-1), m_iCursor(-1), m_StrideX(0), m_StrideY(0)
{
	// Sizes of 1 keep GetBucket's divisions valid, and the zero strides make it answer -1 until
	// Create has run.
	m_BucketSize[0] = m_BucketSize[1] = m_BucketSize[2] = 1;
}

void CXR_NavGraph_NodeHash::Create(int _Capacity, const TVector3Int16& _BucketSize, const TVector3Int16& _GridSize)
{
	// Node numbers and bucket heads are stored as int16 with -1 for none, so the capacity has to
	// stay within the positive range.
	if (_Capacity < 0 || _Capacity > XR_NAVGRAPH_MAXNODES)
		ThrowError_static("CXR_NavGraph_NodeHash::Create",
			CStr("Invalid capacity %d (0 to %d).", _Capacity, int(XR_NAVGRAPH_MAXNODES)).Str());
	int64 nBuckets[3];
	for (int i = 0; i < 3; i++)
	{
		const int32 Size = _BucketSize[i] < 1 ? 1 : _BucketSize[i];
		const int32 Grid = _GridSize[i] < 0 ? 0 : _GridSize[i];
		m_BucketSize[i] = Size;
		// Rounds up so that a partly filled last cell gets a bucket: a grid of 100 with size 32
		// gives 3 + 1 = 4 buckets, the last starting at 96.
		nBuckets[i] = Grid / Size + ((Grid % Size) ? 1 : 0);
	}
	// Each factor is at most 32767, so the 64-bit product cannot overflow before it is compared
	// with the limit.
	const int64 nTotal = nBuckets[0] * nBuckets[1] * nBuckets[2];
	if (nTotal > XR_NAVGRAPH_MAXBUCKETS)
		ThrowError_static("CXR_NavGraph_NodeHash::Create",
			CStr("Too many node-hash buckets: %d x %d x %d.", int(nBuckets[0]), int(nBuckets[1]), int(nBuckets[2])).Str());

	// 1. Every entry free.
	m_lEntries.SetLen(0);
	m_lEntries.SetLen(_Capacity);
	for (int i = 0; i < _Capacity; i++)
		m_lEntries[i] = CEntry{-1, -1};
	// 2.-3. The buckets, all empty.
	m_lBuckets.SetLen(0);
	m_lBuckets.SetLen(int(nTotal));
	int16* pBuckets = m_lBuckets.GetBasePtr();
	for (int i = 0; i < int(nTotal); i++)
		pBuckets[i] = -1;
	// Buckets run along z first, then y, then x. A 4 x 3 x 2 grid has strides 6 and 2, so cell (1,
	// 2, 1) is bucket 6 + 4 + 1 = 11.
	m_StrideX = int32(nBuckets[1] * nBuckets[2]);
	m_StrideY = int32(nBuckets[2]);
	// 4.
	m_iCursor = -1;
	m_iNextFree = _Capacity < 1 ? -1 : 0;
}

int32 CXR_NavGraph_NodeHash::GetBucket(const TVector3Int16& _Pos) const
{
	// Negative positions are refused before dividing, because integer division rounds towards zero
	// and would put -5 / 32 in cell 0.
	if (_Pos.x < 0 || _Pos.y < 0 || _Pos.z < 0 || m_StrideY <= 0)
		return -1;
	// Each axis inside the grid: a cell past it along y or z has no bucket rather than
	// one of the next row's.
	const int32 bx = _Pos.x / m_BucketSize[0], by = _Pos.y / m_BucketSize[1], bz = _Pos.z / m_BucketSize[2];
	// The quotient of the strides gives back the number of buckets along y, 6 / 2 = 3 in a 4 x 3 x
	// 2 grid.
	if (bz >= m_StrideY || by >= m_StrideX / m_StrideY)
		return -1;
	const int64 iBucket = int64(bx) * m_StrideX + int64(by) * m_StrideY + bz;
	// With y and z in range, an x past the grid is exactly what pushes the index past the end: in
	// a 4 x 3 x 2 grid, x cell 4 starts at 24, the bucket count.
	return iBucket < m_lBuckets.Len() ? int32(iBucket) : -1;
}

// Takes the next unused entry and puts it at the head of the position's bucket. It returns false
// when the entries are used up or the position is outside the grid, and then uses up no entry.
// Duplicates are not looked for: a node inserted twice is found twice.
bool CXR_NavGraph_NodeHash::Insert(int _iNode, const TVector3Int16& _Pos)
{
	if (m_iNextFree < 0 || m_iNextFree >= m_lEntries.Len())
		return false;
	const int32 iBucket = GetBucket(_Pos);
	if (iBucket < 0)
		return false;
	int16* pHead = m_lBuckets.GetBasePtr() + iBucket;
	// The entry must take the old head before the head is replaced, or it would link to itself and
	// the walk would not end. Later nodes therefore come out first: 3 then 7 in one bucket are
	// found as 7, 3.
	m_lEntries.GetBasePtr()[m_iNextFree] = CEntry{int16(_iNode), *pHead};
	*pHead = m_iNextFree;
	m_iNextFree++;
	return true;
}

// Starts a walk over the bucket that holds _Pos. It yields all nodes of that cell, not just those
// at _Pos, so the caller compares positions itself. The cursor lives in the hash, so a second
// FindFirst ends the walk in progress.
int16 CXR_NavGraph_NodeHash::FindFirst(const TVector3Int16& _Pos)
{
	const int32 iBucket = GetBucket(_Pos);
	if (iBucket < 0)
	{
		m_iCursor = -1;
		return -1;
	}
	m_iCursor = m_lBuckets.GetBasePtr()[iBucket];
	return FindNext();
}

int16 CXR_NavGraph_NodeHash::FindNext()
{
	// The cursor stays at -1 once the chain ends, so further calls keep answering -1.
	if (m_iCursor < 0)
		return -1;
	const CEntry& Entry = m_lEntries.GetBasePtr()[m_iCursor];
	m_iCursor = Entry.m_iNext;
	return Entry.m_iNode;
}

// ---------------------------------------------------------------------------------
// CXR_NavGraph
// ---------------------------------------------------------------------------------
CXR_NavGraph::CXR_NavGraph() : m_NodeSpacing(1) {}

// Copies spacing, nodes and edges. The node hash of the copy starts empty, so InitNodeHash must
// run on it before any lookup, and the copy has its own reference count.
CXR_NavGraph::CXR_NavGraph(const CXR_NavGraph& _Other) : CReferenceCount(), m_NodeSpacing(_Other.m_NodeSpacing)
{
	m_lNodes.SetLen(_Other.m_lNodes.Len());
	for (int i = 0; i < m_lNodes.Len(); i++)
	{
		const CXR_NavGraph_Node& Src = _Other.m_lNodes[i];
		CXR_NavGraph_Node& Dst = m_lNodes[i];
		Dst.m_iFirstEdge = Src.m_iFirstEdge;
		Dst.m_nEdges = Src.m_nEdges;
		Dst.m_Pos = Src.m_Pos;
	}
	m_lEdges.SetLen(_Other.m_lEdges.Len());
	for (int i = 0; i < m_lEdges.Len(); i++)
	{
		m_lEdges[i].m_iNode = _Other.m_lEdges[i].m_iNode;
		m_lEdges[i].m_Cost = _Other.m_lEdges[i].m_Cost;
	}
}

void CXR_NavGraph::Clear()
{
	m_NodeSpacing = 1;
	m_lNodes.SetLen(0);
	m_lEdges.SetLen(0);
	// A fresh hash keeps lookups from returning numbers of nodes that are gone.
	m_NodeHash = CXR_NavGraph_NodeHash();
}

// Takes the three entries in the order Write emits them, collecting nodes and edges in local
// arrays. A missing entry is logged and the call returns normally with an empty graph, while
// malformed data throws, so callers must allow for both. The node hash is left empty for
// InitNodeHash to build.
void CXR_NavGraph::Read(CDataFile* _pDFile)
{
	// Whatever stops the read leaves the graph empty: a half-read graph is never used.
	Clear();
	bool bDone = false;
	TScopeExit Guard([&] {
		if (!bDone)
			Clear();
	});

	// 1. The spacing.
	if (!_pDFile->GetNext("NAVGRAPH_DATA"))
	{
		ConsoleWriteL("(CXR_NavGraph::Read) ERROR Failed to read .xng, no NAVGRAPH_DATA entry");
		return;
	}
	if (_pDFile->GetEntrySize() < 2)
		ThrowRead(CStr("Size/Version mismatch: NAVGRAPH_DATA holds %d bytes, 2 expected.", int(_pDFile->GetEntrySize())));
	int16 Spacing = 0;
	_pDFile->GetFile()->ReadLE(Spacing);
	if (Spacing < 1)
		ThrowRead(CStr("Invalid node spacing %d.", int(Spacing)));

	// 2. The nodes.
	if (!_pDFile->GetNext("NAVGRAPH_NODES"))
	{
		ConsoleWriteL("(CXR_NavGraph::Read) ERROR Failed to read .xng, no NAVGRAPH_NODES entry");
		return;
	}
	const int32 nNodes = _pDFile->GetUserData();
	// The count is checked before it sizes any array.
	if (nNodes < 0 || nNodes > XR_NAVGRAPH_MAXNODES)
		ThrowRead(CStr("Invalid node count %d (0 to %d).", int(nNodes), int(XR_NAVGRAPH_MAXNODES)));
	CheckEntrySize(_pDFile, "NAVGRAPH_NODES", nNodes, XR_NAVGRAPH_NODE_SIZE);
	TThinArray<CXR_NavGraph_Node> lNodes;
	lNodes.SetLen(nNodes);
	{
		const std::vector<uint8> lBytes = ReadData(_pDFile, int64(nNodes) * XR_NAVGRAPH_NODE_SIZE);
		for (int i = 0; i < nNodes; i++)
		{
			const uint8* p = &lBytes[size_t(i) * XR_NAVGRAPH_NODE_SIZE];
			CXR_NavGraph_Node& Node = lNodes[i];
			// Record layout: first edge at byte 0, edge count at 2, an ignored byte at 3, then x,
			// y and z at 4, 6 and 8.
			Node.m_iFirstEdge = MRTC_LoadLE16(p);
			Node.m_nEdges = p[2];
			Node.m_Pos = TVector3Int16(int16(MRTC_LoadLE16(p + 4)), int16(MRTC_LoadLE16(p + 6)), int16(MRTC_LoadLE16(p + 8)));
		}
	}

	// 3. The edges, of either version.
	if (!_pDFile->GetNext("NAVGRAPH_EDGES"))
	{
		ConsoleWriteL("(CXR_NavGraph::Read) ERROR Failed to read .xng, no NAVGRAPH_EDGES entry");
		return;
	}
	const int32 nEdges = _pDFile->GetUserData();
	const int32 Version = _pDFile->GetUserData2();
	if (Version != XR_NAVGRAPH_VERSION && Version != 0)
		ThrowRead("Unsupported version!");
	const int RecordSize = Version == 0 ? XR_NAVGRAPH_EDGE_SIZE_V0 : XR_NAVGRAPH_EDGE_SIZE;
	CheckEntrySize(_pDFile, "NAVGRAPH_EDGES", nEdges, RecordSize);
	TThinArray<CXR_NavGraph_Edge> lEdges;
	lEdges.SetLen(nEdges);
	{
		// Version 0 is read in batches of 256 records; the new form in one block.
		const int Batch = Version == 0 ? 256 : (nEdges > 0 ? nEdges : 1);
		TPtr<CCFile> spFile = _pDFile->GetFile();
		std::vector<uint8> lBytes(size_t(Batch) * RecordSize);
		for (int iFirst = 0; iFirst < nEdges; iFirst += Batch)
		{
			// The last batch may be short: 600 version 0 edges are read as 256, 256 and 88.
			const int n = (nEdges - iFirst < Batch) ? nEdges - iFirst : Batch;
			spFile->Read(lBytes.data(), mint(n) * RecordSize);
			for (int i = 0; i < n; i++)
			{
				const uint8* p = &lBytes[size_t(i) * RecordSize];
				CXR_NavGraph_Edge& Edge = lEdges[iFirst + i];
				// Version 0 records have the target at byte 2 and the cost at byte 4, and their
				// first two bytes are ignored; the current form has them at 0 and 2.
				Edge.m_iNode = Version == 0 ? MRTC_LoadLE16(p + 2) : MRTC_LoadLE16(p);
				Edge.m_Cost = Version == 0 ? p[4] : p[2];
			}
		}
	}

	// 4. The graph must hold together: every run inside the edges, every target a node.
	for (int i = 0; i < nNodes; i++)
	{
		const CXR_NavGraph_Node& Node = lNodes[i];
		// A node without edges may hold any first index. Otherwise the end of the run counts:
		// first edge 10 with 3 edges needs 13, so a graph of 12 edges is refused.
		if (Node.m_nEdges && int(Node.m_iFirstEdge) + Node.m_nEdges > nEdges)
			ThrowRead(CStr("Invalid navigation graph: node %d has edges %d to %d of %d.", i, int(Node.m_iFirstEdge),
				int(Node.m_iFirstEdge) + Node.m_nEdges - 1, int(nEdges)));
	}
	for (int i = 0; i < nEdges; i++)
		if (lEdges[i].m_iNode >= nNodes)
			ThrowRead(CStr("Invalid navigation graph: edge %d targets node %d of %d.", i, int(lEdges[i].m_iNode), int(nNodes)));

	// The members are filled after all checks have passed, and bDone is set last so that the guard
	// still clears the graph if a step before it throws.
	m_NodeSpacing = Spacing;
	m_lNodes = std::move(lNodes);
	m_lEdges = std::move(lEdges);
	bDone = true;
}

void CXR_NavGraph::InitNodeHash(const TVector3Int16& _BucketSize, const TVector3Int16& _GridSize)
{
	// Built in a local first, so a throw from Create leaves the present hash in place.
	CXR_NavGraph_NodeHash Hash;
	Hash.Create(m_lNodes.Len(), _BucketSize, _GridSize);
	m_NodeHash = std::move(Hash);
	// The capacity equals the node count, so entries cannot run out. A node outside _GridSize gets
	// no bucket and is not found through the hash. Positions are copied into buckets here, so the
	// hash must be built again after nodes change.
	for (int i = 0; i < m_lNodes.Len(); i++)
		m_NodeHash.Insert(i, m_lNodes[i].m_Pos);
}

// ---------------------------------------------------------------------------------
// CXR_NavGraph_Writer
// ---------------------------------------------------------------------------------
void CXR_NavGraph_Writer::Write(CDataFile* _pDFile)
{
	const int nNodes = m_lNodes.Len();
	const int nEdges = m_lEdges.Len();
	// Checked before the first entry is begun, so a refused graph writes nothing; Read would
	// reject such a count as well.
	if (nNodes > XR_NAVGRAPH_MAXNODES)
		ThrowError("Write", CStr("Too many navigation-graph nodes: %d (at most %d).", nNodes, int(XR_NAVGRAPH_MAXNODES)).Str());

	_pDFile->BeginEntry("NAVGRAPH_DATA");
	_pDFile->GetFile()->WriteLE(m_NodeSpacing);
	_pDFile->EndEntry(0, 0);

	_pDFile->BeginEntry("NAVGRAPH_NODES");
	{
		std::vector<uint8> lBytes(size_t(nNodes) * XR_NAVGRAPH_NODE_SIZE);
		for (int i = 0; i < nNodes; i++)
		{
			const CXR_NavGraph_Node& Node = m_lNodes[i];
			uint8* p = &lBytes[size_t(i) * XR_NAVGRAPH_NODE_SIZE];
			MRTC_StoreLE16(p, Node.m_iFirstEdge);
			p[2] = Node.m_nEdges;
			p[3] = 0;
			MRTC_StoreLE16(p + 4, uint16(Node.m_Pos.x));
			MRTC_StoreLE16(p + 6, uint16(Node.m_Pos.y));
			MRTC_StoreLE16(p + 8, uint16(Node.m_Pos.z));
		}
		// An empty list still gets its entry, with count 0, because Read gives up when one is
		// absent.
		if (nNodes)
			_pDFile->GetFile()->Write(lBytes.data(), mint(lBytes.size()));
	}
	_pDFile->EndEntry(nNodes, XR_NAVGRAPH_VERSION);

	_pDFile->BeginEntry("NAVGRAPH_EDGES");
	{
		std::vector<uint8> lBytes(size_t(nEdges) * XR_NAVGRAPH_EDGE_SIZE);
		for (int i = 0; i < nEdges; i++)
		{
			uint8* p = &lBytes[size_t(i) * XR_NAVGRAPH_EDGE_SIZE];
			MRTC_StoreLE16(p, m_lEdges[i].m_iNode);
			p[2] = m_lEdges[i].m_Cost;
			p[3] = 0;
		}
		if (nEdges)
			_pDFile->GetFile()->Write(lBytes.data(), mint(lBytes.size()));
	}
	// The count and version go in the entry's two user values, where Read looks for them; the
	// version on this entry is the one that selects the edge layout.
	_pDFile->EndEntry(nEdges, XR_NAVGRAPH_VERSION);
}
