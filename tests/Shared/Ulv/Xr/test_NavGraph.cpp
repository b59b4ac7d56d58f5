// The navigation graph: its three data-file entries as golden bytes, reading them back
// from an XNG file and a world file's directory, the reader's faults, and the node hash.
#include "BlockNavTestSupport.h"
#include "ConsoleScope.h"
#include "FuzzSeeds.h"
#include "WrittenBytes.h"

#include "XRNavGraph.h"

#include <gtest/gtest.h>

using namespace NBlockNavTest;
using NTestSupport::MessageOf;

namespace
{
// One node as a test writes it down. The fields are plain int, so literals need no casts;
// MakeGraph narrows them to the stored 16-bit and 8-bit fields, and a value outside those ranges
// would wrap there.
struct CNodeDesc
{
	// m_iFirst indexes the edge list and m_nEdges counts the consecutive edges from there. Nodes
	// without edges mostly use 0xFFFF, the value a new node record starts with.
	int m_iFirst, m_nEdges, x, y, z;
};
struct CEdgeDesc
{
	int m_iNode, m_Cost;
};

// Copies the descriptions field by field and checks nothing, so the caller must keep edge runs and
// targets consistent. The reader refuses a graph whose runs or targets leave the arrays.
TPtr<CXR_NavGraph_Writer> MakeGraph(int _Spacing, const std::vector<CNodeDesc>& _lNodes, const std::vector<CEdgeDesc>& _lEdges)
{
	TPtr<CXR_NavGraph_Writer> spGraph = new CXR_NavGraph_Writer;
	spGraph->m_NodeSpacing = int16(_Spacing);
	spGraph->m_lNodes.SetLen(int(_lNodes.size()));
	for (size_t i = 0; i < _lNodes.size(); i++)
	{
		CXR_NavGraph_Node& N = spGraph->m_lNodes[int(i)];
		N.m_iFirstEdge = uint16(_lNodes[i].m_iFirst);
		N.m_nEdges = uint8(_lNodes[i].m_nEdges);
		N.m_Pos = TVector3Int16(int16(_lNodes[i].x), int16(_lNodes[i].y), int16(_lNodes[i].z));
	}
	spGraph->m_lEdges.SetLen(int(_lEdges.size()));
	for (size_t i = 0; i < _lEdges.size(); i++)
	{
		spGraph->m_lEdges[int(i)].m_iNode = uint16(_lEdges[i].m_iNode);
		spGraph->m_lEdges[int(i)].m_Cost = uint8(_lEdges[i].m_Cost);
	}
	return spGraph;
}

// Three nodes, node 0 with two edges, node 1 with one, node 2 with none.
TPtr<CXR_NavGraph_Writer> SmallGraph()
{
	// Node 0 owns edges 0 and 1, node 1 owns edge 2. The bad-entry cases below edit these records
	// by byte offset and quote their counts, so changing this graph means changing those cases
	// too.
	return MakeGraph(32, {{0, 2, 1, 2, 3}, {2, 1, 40, 2, 3}, {0xFFFF, 0, 40, 40, 7}}, {{1, 5}, {2, 9}, {0, 63}});
}

// The counts are asserted before the loops because the loops index both graphs by the length of
// the first. A failed ASSERT returns from this helper alone; the calling test carries on.
void ExpectSameGraph(CXR_NavGraph& _a, CXR_NavGraph& _b)
{
	EXPECT_EQ(_a.m_NodeSpacing, _b.m_NodeSpacing);
	ASSERT_EQ(_a.GetNumNodes(), _b.GetNumNodes());
	ASSERT_EQ(_a.GetNumEdges(), _b.GetNumEdges());
	for (int i = 0; i < _a.GetNumNodes(); i++)
	{
		EXPECT_EQ(_a.m_lNodes[i].m_iFirstEdge, _b.m_lNodes[i].m_iFirstEdge) << i;
		EXPECT_EQ(_a.m_lNodes[i].m_nEdges, _b.m_lNodes[i].m_nEdges) << i;
		EXPECT_EQ(_a.m_lNodes[i].m_Pos, _b.m_lNodes[i].m_Pos) << i;
	}
	for (int i = 0; i < _a.GetNumEdges(); i++)
	{
		EXPECT_EQ(_a.m_lEdges[i].m_iNode, _b.m_lEdges[i].m_iNode) << i;
		EXPECT_EQ(_a.m_lEdges[i].m_Cost, _b.m_lEdges[i].m_Cost) << i;
	}
}

// Spacing 1 with no nodes and no edges is the state of a newly made graph, and also what Read must
// leave behind after a failure.
bool IsEmpty(CXR_NavGraph& _Graph)
{
	return _Graph.m_NodeSpacing == 1 && _Graph.GetNumNodes() == 0 && _Graph.GetNumEdges() == 0;
}

// An exception from Write is left to pass through, which lets the node-limit check catch its
// message.
CBytes WriteXNG(CXR_NavGraph_Writer& _Graph)
{
	return WriteDataFile([&](CDataFile& _DFile) { _Graph.Write(&_DFile); });
}

// Reads a graph from the top level of the file; the exception's message, "" when none.
std::string ReadXNG(CXR_NavGraph& _Graph, const CBytes& _File)
{
	return MessageOf([&] { ReadDataFile(_File, [&](CDataFile& _DFile) { _Graph.Read(&_DFile); }); });
}

// Builds a new file around the edited entries, so that a fault comes from the content of an entry
// and not from a file cut in the middle.
std::string ReadEntries(CXR_NavGraph& _Graph, const std::vector<CEntry>& _lEntries)
{
	return ReadXNG(_Graph, FileOf(_lEntries));
}
} // namespace

// ---------------------------------------------------------------------------------
// The stored form
// ---------------------------------------------------------------------------------
TEST(NavGraphFile, EntriesHoldTheSpacingAndTheRecordsAsGoldenBytes)
{
	// New records, as a reader sizes its arrays.
	CXR_NavGraph_Node NewNode;
	CXR_NavGraph_Edge NewEdge;
	EXPECT_EQ(NewNode.m_iFirstEdge, 0xFFFF);
	EXPECT_EQ(NewNode.m_nEdges, 0);
	EXPECT_EQ(NewEdge.m_iNode, 0xFFFF);
	TPtr<CXR_NavGraph> spNew = new CXR_NavGraph;
	EXPECT_EQ(spNew->GetNodeSpacing(), 1);

	// Node 1 has values that show sign and byte order: -2 is stored as FE FF, 300 as 2C 01 and
	// 0x7FFF as FF 7F.
	TPtr<CXR_NavGraph_Writer> spGraph = MakeGraph(32, {{0, 2, 1, 2, 3}, {2, 0, -2, 300, 0x7FFF}}, {{1, 5}, {0, 63}});
	const CBytes File = WriteXNG(*spGraph);
	NTestSupport::KeepFuzzSeed("fuzz_NavGraph", "graph.xng", File);
	const std::vector<CEntry> lEntries = EntriesOf(File);
	ASSERT_EQ(lEntries.size(), 3u);
	// For nodes and edges the first user value is the record count and the second the version,
	// 0x0100. A node takes 10 bytes: first edge (2), edge count (1), a zero byte, then x, y and z
	// (2 each). An edge takes 4: target (2), cost (1), a zero byte.
	struct
	{
		const char* m_pName;
		int32 m_User1, m_User2;
		CBytes m_Data;
	} lGolden[] = {
		{"NAVGRAPH_DATA", 0, 0, {0x20, 0x00}},
		{"NAVGRAPH_NODES", 2, 0x0100,
			{0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, //
				0x02, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0x2C, 0x01, 0xFF, 0x7F}},
		{"NAVGRAPH_EDGES", 2, 0x0100, {0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x3F, 0x00}},
	};
	for (size_t i = 0; i < 3; i++)
	{
		EXPECT_EQ(lEntries[i].m_Name, lGolden[i].m_pName);
		EXPECT_EQ(lEntries[i].m_User1, lGolden[i].m_User1) << lGolden[i].m_pName;
		EXPECT_EQ(lEntries[i].m_User2, lGolden[i].m_User2) << lGolden[i].m_pName;
		EXPECT_EQ(lEntries[i].m_Data, lGolden[i].m_Data) << lGolden[i].m_pName;
	}
}

TEST(NavGraphFile, AnXNGFileAndAWorldDirectoryGiveTheGraphBack)
{
	TPtr<CXR_NavGraph_Writer> spGraph = SmallGraph();
	TPtr<CXR_NavGraph> spXNG = new CXR_NavGraph;
	ASSERT_EQ(ReadXNG(*spXNG, WriteXNG(*spGraph)), "");
	ExpectSameGraph(*spXNG, *spGraph);

	// In a world file, inside its NAVIGATIONGRAPH directory after other entries.
	const CBytes World = WriteDataFile([&](CDataFile& _DFile) {
		// An unrelated entry comes first, so the reading side has to search for the directory by
		// name.
		_DFile.BeginEntry("BSPMODELS");
		_DFile.EndEntry(0, 0);
		_DFile.BeginEntry("NAVIGATIONGRAPH");
		_DFile.EndEntry(0, 0);
		// The subdirectory belongs to the entry just ended, so it has to be opened before another
		// entry begins. Reading mirrors this: find the entry, step into its directory, then call
		// Read.
		_DFile.BeginSubDir();
		spGraph->Write(&_DFile);
		_DFile.EndSubDir();
	});
	TPtr<CXR_NavGraph> spWorld = new CXR_NavGraph;
	ReadDataFile(World, [&](CDataFile& _DFile) {
		// A failed ASSERT in here leaves just the lambda. spWorld then stays empty and the
		// comparison after it fails on the node count.
		ASSERT_TRUE(_DFile.GetNext("NAVIGATIONGRAPH"));
		ASSERT_TRUE(_DFile.GetSubDir());
		spWorld->Read(&_DFile);
	});
	ExpectSameGraph(*spWorld, *spGraph);

	// A graph at the size real worlds reach: 32000 nodes of two edges each.
	std::vector<CNodeDesc> lNodes;
	std::vector<CEdgeDesc> lEdges;
	for (int i = 0; i < 32000; i++)
	{
		// The node goes in before its two edges, so the current edge count is its first edge
		// index. The last node gets 63998, which still fits the 16-bit field.
		lNodes.push_back({int(lEdges.size()), 2, i % 181, i / 181, i % 7});
		// The modulo keeps targets inside the node array: node 31999 links to 0 and to 180. Both
		// costs stay within 0 to 63.
		lEdges.push_back({(i + 1) % 32000, i % 64});
		lEdges.push_back({(i + 181) % 32000, 63 - i % 64});
	}
	TPtr<CXR_NavGraph_Writer> spBig = MakeGraph(32, lNodes, lEdges);
	TPtr<CXR_NavGraph> spBigRead = new CXR_NavGraph;
	ASSERT_EQ(ReadXNG(*spBigRead, WriteXNG(*spBig)), "");
	ExpectSameGraph(*spBigRead, *spBig);

	// One node more than a reader takes is refused by the writer.
	spBig->m_lNodes.SetLen(XR_NAVGRAPH_MAXNODES + 1);
	EXPECT_EQ(MessageOf([&] { WriteXNG(*spBig); }), "Too many navigation-graph nodes: 32768 (at most 32767).");
}

TEST(NavGraphFile, TheCopyTakesEveryFieldAndNoHash)
{
	TPtr<CXR_NavGraph_Writer> spGraph = SmallGraph();
	spGraph->InitNodeHash(TVector3Int16(32, 32, 160), TVector3Int16(64, 64, 64));
	// Shows that the source hash really finds node 0; without this, the -1 from the copy would
	// prove nothing.
	ASSERT_EQ(spGraph->m_NodeHash.FindFirst(TVector3Int16(1, 2, 3)), 0);
	TPtr<CXR_NavGraph_Writer> spCopy = new CXR_NavGraph_Writer(*spGraph);
	ExpectSameGraph(*spCopy, *spGraph);
	// The copy's hash has no capacity and no buckets, and a lookup in it answers -1. A copy
	// therefore needs its own InitNodeHash before nodes can be found by position.
	EXPECT_EQ(spCopy->m_NodeHash.GetCapacity(), 0);
	EXPECT_EQ(spCopy->m_NodeHash.m_lBuckets.Len(), 0);
	EXPECT_EQ(spCopy->m_NodeHash.FindFirst(TVector3Int16(1, 2, 3)), -1);
	// The copy's arrays are its own.
	spCopy->m_lEdges[0].m_Cost = 1;
	EXPECT_EQ(spGraph->m_lEdges[0].m_Cost, 5);
}

// ---------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------
TEST(NavGraphFile, VersionZeroEdgesReadAsTheNewForm)
{
	// 300 edges, more than one batch of 256: ignored bytes 0-1 and 5 hold noise.
	std::vector<CEdgeDesc> lEdges;
	for (int i = 0; i < 300; i++)
		lEdges.push_back({i & 1, i % 64});
	// A node's edge count is 8 bits, so the 300 edges are split into runs of 255 and 45, the
	// second starting at edge 255.
	TPtr<CXR_NavGraph_Writer> spGraph = MakeGraph(16, {{0, 255, 0, 0, 0}, {255, 45, 1, 0, 0}}, lEdges);
	std::vector<CEntry> lEntries = EntriesOf(WriteXNG(*spGraph));
	CBytes V0;
	// Each old record takes 6 bytes: two ignored, the target (2), the cost (1) and one ignored.
	// The noise would show up as a wrong target or cost if the reader used the wrong offsets.
	for (int i = 0; i < 300; i++)
		V0 = NTestSupport::CByteBuilder().Raw(V0).U16(0xBEEF).U16(uint32(i & 1)).U8(uint32(i % 64)).U8(0xAA).m_Bytes;
	// The version alone selects the record layout; the count in m_User1 stays 300.
	lEntries[2].m_User2 = 0;
	lEntries[2].m_Data = V0;
	TPtr<CXR_NavGraph> spRead = new CXR_NavGraph;
	ASSERT_EQ(ReadEntries(*spRead, lEntries), "");
	ExpectSameGraph(*spRead, *spGraph);
}

TEST(NavGraphFile, BadEntriesAreRefusedAndLeaveTheGraphEmpty)
{
	// The edits rely on the order in which the writer puts its entries: l[0] is the spacing, l[1]
	// the nodes and l[2] the edges.
	const std::vector<CEntry> lGood = EntriesOf(WriteXNG(*SmallGraph()));
	struct
	{
		// Offsets follow from the record sizes. Node 1 starts at byte 10 of l[1], so byte 12 is
		// its edge count: 3 edges from edge 2 reach edge 4 of 3. Byte 4 of l[2] is the target of
		// edge 1. The size 18 is three 6-byte version-0 records, and 32768 nodes gives the count
		// message although the size is wrong too, so the count is checked first.
		const char* m_pCase;
		std::function<void(std::vector<CEntry>&)> m_Edit;
		std::string m_Error; // a prefix of the message
	} lCases[] = {
		{"edge version 0x0200", [](auto& l) { l[2].m_User2 = 0x0200; }, "Unsupported version!"},
		{"edges longer than the count", [](auto& l) { l[2].m_Data.resize(16); }, "Size/Version mismatch"},
		{"edges shorter than the count", [](auto& l) { l[2].m_Data.resize(8); }, "Size/Version mismatch"},
		{"version-0 size for new edges", [](auto& l) { l[2].m_Data.resize(18); }, "Size/Version mismatch"},
		{"nodes shorter than the count", [](auto& l) { l[1].m_Data.resize(20); }, "Size/Version mismatch"},
		{"negative node count", [](auto& l) { l[1].m_User1 = -1; }, "Invalid node count -1"},
		{"32768 nodes", [](auto& l) { l[1].m_User1 = 32768; }, "Invalid node count 32768"},
		{"negative edge count", [](auto& l) { l[2].m_User1 = -3; }, "Size/Version mismatch"},
		{"short spacing", [](auto& l) { l[0].m_Data.resize(1); }, "Size/Version mismatch"},
		{"spacing 0", [](auto& l) { l[0].m_Data = {0, 0}; }, "Invalid node spacing 0."},
		{"edge targets node 3 of 3", [](auto& l) { l[2].m_Data[4] = 3; },
			"Invalid navigation graph: edge 1 targets node 3 of 3."},
		{"run past the edges", [](auto& l) { l[1].m_Data[12] = 3; },
			"Invalid navigation graph: node 1 has edges 2 to 4 of 3."},
		{"run starting past the edges", [](auto& l) { l[1].m_Data[10] = 0xFE; l[1].m_Data[11] = 0xFF; },
			"Invalid navigation graph: node 1 has edges 65534 to 65534 of 3."},
	};
	for (auto& Case : lCases)
	{
		std::vector<CEntry> l = lGood;
		Case.m_Edit(l);
		// Starts from a filled graph, so the emptiness check also proves that a failed read
		// discards the old content.
		TPtr<CXR_NavGraph_Writer> spGraph = SmallGraph();
		const std::string Error = ReadEntries(*spGraph, l);
		EXPECT_EQ(Error.substr(0, Case.m_Error.size()), Case.m_Error) << Case.m_pCase << ": " << Error;
		EXPECT_TRUE(IsEmpty(*spGraph)) << Case.m_pCase;
	}
	// A node without edges may keep any first edge.
	std::vector<CEntry> l = lGood;
	// Byte 20 is the low byte of node 2's first edge, turning 0xFFFF into 0xFF34. That is far past
	// the three edges, but with a count of 0 it is never followed and is kept as read.
	l[1].m_Data[20] = 0x34;
	TPtr<CXR_NavGraph> spGraph = new CXR_NavGraph;
	EXPECT_EQ(ReadEntries(*spGraph, l), "");
	EXPECT_EQ(spGraph->m_lNodes[2].m_iFirstEdge, 0xFF34);
}

// Unlike a damaged entry, an absent one raises no exception: Read reports it on the console and
// returns with the graph emptied.
TEST(NavGraphFile, AMissingEntryIsAConsoleLineAndAnEmptyGraph)
{
	NTestSupport::CConsoleScope Console;
	const std::vector<CEntry> lGood = EntriesOf(WriteXNG(*SmallGraph()));
	for (size_t iMissing = 0; iMissing < 3; iMissing++)
	{
		std::vector<CEntry> l = lGood;
		const std::string Name = l[iMissing].m_Name;
		// Renaming keeps the entry's place and data, so the other two entries are found as usual.
		l[iMissing].m_Name = "OTHER";
		TPtr<CXR_NavGraph_Writer> spGraph = SmallGraph();
		EXPECT_EQ(ReadEntries(*spGraph, l), "") << Name;
		EXPECT_TRUE(Console.Has("(CXR_NavGraph::Read) ERROR Failed to read .xng, no " + Name + " entry")) << Name;
		EXPECT_TRUE(IsEmpty(*spGraph)) << Name;
	}
	// The console gathers lines over the whole loop, so three in total means one per absent entry
	// and no follow-up messages.
	EXPECT_EQ(Console.m_lLines.size(), 3u);
}

TEST(NavGraphFile, EveryTruncationEndsInAGraphOrAClearError)
{
	const CBytes File = WriteXNG(*SmallGraph());
	int nWhole = 0;
	// Stops one byte short of the whole file, so each pass reads a real truncation.
	for (size_t n = 0; n < File.size(); n++)
	{
		TPtr<CXR_NavGraph> spGraph = new CXR_NavGraph;
		const std::string Error = ReadXNG(*spGraph, CBytes(File.begin(), File.begin() + std::ptrdiff_t(n)));
		// A silent return is accepted as long as the graph is empty, since a cut may simply hide
		// an entry. Content without an error is counted, and the count must end at 0: even losing
		// the last byte may not yield a graph.
		if (Error.empty() && !IsEmpty(*spGraph))
			nWhole++;
		else
			EXPECT_TRUE(IsEmpty(*spGraph)) << n;
	}
	EXPECT_EQ(nWhole, 0);
	// Each entry's data cut short in an otherwise whole file.
	const std::vector<CEntry> lGood = EntriesOf(File);
	// Here the user values still give the full count while the data is shorter, so each cut must
	// raise an error, down to an entry with no data.
	for (size_t i = 0; i < lGood.size(); i++)
		for (size_t n = 0; n < lGood[i].m_Data.size(); n++)
		{
			std::vector<CEntry> l = lGood;
			l[i].m_Data.resize(n);
			TPtr<CXR_NavGraph> spGraph = new CXR_NavGraph;
			EXPECT_NE(ReadEntries(*spGraph, l), "") << lGood[i].m_Name << " " << n;
			EXPECT_TRUE(IsEmpty(*spGraph));
		}
}

// ---------------------------------------------------------------------------------
// The node hash
// ---------------------------------------------------------------------------------
TEST(NavGraphHash, AGraphWithoutNodesHasNoRoom)
{
	TPtr<CXR_NavGraph> spGraph = new CXR_NavGraph;
	spGraph->InitNodeHash(TVector3Int16(32, 32, 160), TVector3Int16(256, 256, 64));
	CXR_NavGraph_NodeHash& Hash = spGraph->m_NodeHash;
	// With a capacity of 0 there is no free entry to hand out, shown as -1; Insert fails even
	// though the position lies inside the grid.
	EXPECT_EQ(Hash.m_iNextFree, -1);
	EXPECT_FALSE(Hash.Insert(0, TVector3Int16(1, 1, 1)));
	EXPECT_EQ(Hash.FindFirst(TVector3Int16(1, 1, 1)), -1);
	EXPECT_EQ(Hash.FindNext(), -1);
	// Buckets: ceil(256 / 32) = 8, 8, ceil(64 / 160) = 1.
	EXPECT_EQ(Hash.m_lBuckets.Len(), 64);
	// A bucket number is built from strides: one step in x skips the 8 x 1 buckets of a y-z slice,
	// one step in y skips the single z bucket.
	EXPECT_EQ(Hash.m_StrideX, 8);
	EXPECT_EQ(Hash.m_StrideY, 1);
}

TEST(NavGraphHash, BucketsListNewestFirstAndNothingOutsideTheGrid)
{
	CXR_NavGraph_NodeHash Hash;
	// Capacity 4, cells of 10 and an extent of 25: ceil(25 / 10) = 3 buckets per axis. The last
	// bucket reaches past the extent, so 29 would still be inside and 30 is the first coordinate
	// outside.
	Hash.Create(4, TVector3Int16(10, 10, 10), TVector3Int16(25, 25, 25));
	EXPECT_EQ(Hash.m_iNextFree, 0);
	EXPECT_EQ(Hash.m_lBuckets.Len(), 27);
	// Outside: negative, or beyond the grid's buckets along any axis.
	const TVector3Int16 lOutside[] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {30, 0, 0}, {0, 30, 0}, {0, 0, 30}};
	for (const TVector3Int16& p : lOutside)
	{
		// Negative positions need their own check: -1 / 10 is 0 in integer division and would land
		// in the first bucket.
		EXPECT_FALSE(Hash.Insert(3, p)) << p.x << " " << p.y << " " << p.z;
		EXPECT_EQ(Hash.FindFirst(p), -1);
	}
	// Refused inserts must not use up entries, or later nodes would run out of room.
	EXPECT_EQ(Hash.m_iNextFree, 0);
	// Two nodes in one bucket come newest first; the walk lists the bucket, near or not.
	EXPECT_TRUE(Hash.Insert(7, TVector3Int16(11, 12, 13)));
	// Dividing by 10 puts both this position and (11, 12, 13) in bucket (1, 1, 1). Node numbers 7
	// and 9 exceed the capacity of 4, which limits the number of entries and not the numbers
	// stored.
	EXPECT_TRUE(Hash.Insert(9, TVector3Int16(19, 10, 19)));
	EXPECT_TRUE(Hash.Insert(5, TVector3Int16(0, 0, 0)));
	EXPECT_EQ(Hash.FindFirst(TVector3Int16(15, 15, 15)), 9);
	// FindNext takes no position; it continues the walk begun by the latest FindFirst. A new
	// FindFirst therefore abandons a walk in progress.
	EXPECT_EQ(Hash.FindNext(), 7);
	EXPECT_EQ(Hash.FindNext(), -1);
	EXPECT_EQ(Hash.FindFirst(TVector3Int16(9, 9, 9)), 5);
	EXPECT_EQ(Hash.FindNext(), -1);
	EXPECT_EQ(Hash.FindFirst(TVector3Int16(24, 24, 24)), -1);
	// Full after the capacity.
	EXPECT_TRUE(Hash.Insert(1, TVector3Int16(24, 24, 24)));
	EXPECT_FALSE(Hash.Insert(2, TVector3Int16(24, 24, 24)));
	// The refused insert left the bucket alone; had node 2 been linked in, it would come first.
	EXPECT_EQ(Hash.FindFirst(TVector3Int16(24, 24, 24)), 1);
}

TEST(NavGraphHash, InitSkipsNodesOutsideTheGridAndCountsBucketsIn32Bits)
{
	// 2048 x 64 buckets of one cell: bucket numbers pass 16 bits.
	TPtr<CXR_NavGraph_Writer> spGraph =
		MakeGraph(1, {{0xFFFF, 0, 2000, 10, 0}, {0xFFFF, 0, 3000, 0, 0}, {0xFFFF, 0, 1, 2, 0}, {0xFFFF, 0, 0, 63, 0}}, {});
	spGraph->InitNodeHash(TVector3Int16(1, 1, 1), TVector3Int16(2048, 64, 1));
	CXR_NavGraph_NodeHash& Hash = spGraph->m_NodeHash;
	// The number is 128010; cut to 16 bits it would become 62474 and point at another bucket.
	EXPECT_EQ(Hash.GetBucket(TVector3Int16(2000, 10, 0)), 2000 * 64 + 10);
	EXPECT_EQ(Hash.FindFirst(TVector3Int16(2000, 10, 0)), 0);
	EXPECT_EQ(Hash.FindFirst(TVector3Int16(3000, 0, 0)), -1);
	// Nodes keep their graph index: node 2 is found as 2 although it took the second entry, after
	// node 1 was passed over.
	EXPECT_EQ(Hash.FindFirst(TVector3Int16(1, 2, 0)), 2);
	EXPECT_EQ(Hash.FindNext(), -1);
	EXPECT_EQ(Hash.FindFirst(TVector3Int16(0, 63, 0)), 3);
	// Node 1 was skipped: three entries used.
	EXPECT_EQ(Hash.m_iNextFree, 3);
	// A grid that would need more buckets than a hash takes is refused.
	EXPECT_EQ(MessageOf([&] { spGraph->InitNodeHash(TVector3Int16(1, 1, 1), TVector3Int16(32767, 32767, 32767)); }),
		"Too many node-hash buckets: 32767 x 32767 x 32767.");
}
