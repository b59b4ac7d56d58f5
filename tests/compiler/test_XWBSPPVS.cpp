// Potentially-visible sets of box-room trees: the visible volume between two portals,
// the volume lists of a node, the layout of the set bytes and the portal-leaf records,
// what rooms see of each other, and the same bytes on any number of worker threads.
#include "XWBSPRoomFixture.h"

#include "LogCapture.h"
#include "TestSupport.h"
#include "XWBSP_PVS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace NBSPRoomTest;
using NTestSupport::CLogCapture;
using NTestSupport::MessageOf;

namespace
{
// The portal graph and portal leaves of the rooms, as the structure pass leaves them
// for the visibility build.
void BuildGraph(CXR_BSP_Model& _Model, const std::vector<CRoom>& _lRooms, std::vector<int>* _plLeafOfRoom = nullptr)
{
	CRoomTree Tree(_Model, _lRooms);
	_Model.Portal_Build(0, XW_MEDIUM_VIS);
	_Model.Portal_BuildLeaves(XW_BSPNODE_PORTALLEAF | XW_BSPNODE_STRUCTURE, XW_MEDIUM_VIS, 0);
	if (_plLeafOfRoom)
		*_plLeafOfRoom = Tree.m_lLeafOfRoom;
}

int SetBytes(const CXR_BSP_Model& _Model)
{
	return ((_Model.m_lPortalLeaves.Len() + 7) & ~7) / 8;
}

// Bit j of the set of leaf node _iLeaf.
bool Sees(const CXR_BSP_Model& _Model, int _iLeaf, int _iPortalLeaf)
{
	const CBSP_PortalLeaf& Rec = _Model.m_lPortalLeaves[_Model.m_lNodes[_iLeaf].m_iPortalLeaf];
	return (_Model.m_lPVS[Rec.m_iPVS + (_iPortalLeaf >> 3)] >> (_iPortalLeaf & 7)) & 1;
}

bool LeafSeesLeaf(const CXR_BSP_Model& _Model, int _iFrom, int _iTo)
{
	return Sees(_Model, _iFrom, _Model.m_lNodes[_iTo].m_iPortalLeaf);
}

// The leaves in front-first order, written out as a plain recursion.
void FrontFirstLeaves(const CXR_BSP_Model& _Model, int _iNode, std::vector<int>& _liLeaves)
{
	if (_iNode == 0)
		return;
	const CBSP_NodeZdk& N = _Model.m_lNodes[_iNode];
	if (N.IsLeaf())
	{
		_liLeaves.push_back(_iNode);
		return;
	}
	FrontFirstLeaves(_Model, N.m_iFront, _liLeaves);
	FrontFirstLeaves(_Model, N.m_iBack, _liLeaves);
}

std::vector<CRoom> DoorwayRooms()
{
	return {CRoom(V(0, 0, 0), V(256, 256, 128)), CRoom(V(256, 96, 0), V(288, 160, 96)), CRoom(V(288, 0, 0), V(544, 256, 128))};
}

// A portal of four vertices in the plane x = _x, wound so that its normal is +x.
spCPortal SquareAtX(fp64 _x, fp64 _Size)
{
	spCPortal sp = new CPortal;
	sp->m_lVertices.Add(V(_x, 0, 0));
	sp->m_lVertices.Add(V(_x, _Size, 0));
	sp->m_lVertices.Add(V(_x, _Size, _Size));
	sp->m_lVertices.Add(V(_x, 0, _Size));
	return sp;
}

// A portal in the plane x = _x through the points (y, z) given counter-clockwise, so
// that its normal is +x.
spCPortal PortalAtX(fp64 _x, const std::vector<std::pair<fp64, fp64>>& _lYZ)
{
	spCPortal sp = new CPortal;
	for (const std::pair<fp64, fp64>& p : _lYZ)
		sp->m_lVertices.Add(V(_x, p.first, p.second));
	return sp;
}

// How far the convex polygons _a and _b in a plane overlap: the least overlap of their
// extents along the normals of all their edges, negative (the widest gap) when some
// edge normal separates them.
fp64 PolygonOverlap(const std::vector<std::pair<fp64, fp64>>& _a, const std::vector<std::pair<fp64, fp64>>& _b)
{
	fp64 Overlap = 1e300;
	for (const std::vector<std::pair<fp64, fp64>>* pEdges : {&_a, &_b})
		for (size_t i = 0; i < pEdges->size(); i++)
		{
			const std::pair<fp64, fp64>& p = (*pEdges)[i];
			const std::pair<fp64, fp64>& q = (*pEdges)[(i + 1) % pEdges->size()];
			const fp64 nx = q.second - p.second, ny = p.first - q.first, Len = std::sqrt(nx * nx + ny * ny);
			auto Extent = [&](const std::vector<std::pair<fp64, fp64>>& _l) {
				std::pair<fp64, fp64> e(1e300, -1e300);
				for (const std::pair<fp64, fp64>& v : _l)
				{
					const fp64 d = (v.first * nx + v.second * ny) / Len;
					e = {std::min(e.first, d), std::max(e.second, d)};
				}
				return e;
			};
			const std::pair<fp64, fp64> ea = Extent(_a), eb = Extent(_b);
			Overlap = std::min(Overlap, std::min(ea.second, eb.second) - std::max(ea.first, eb.first));
		}
	return Overlap;
}

TPtr<CSolid> Box(fp64 _Lo, fp64 _Hi)
{
	TPtr<CSolid> sp = new CSolid;
	sp->CreateFromBox(V(_Lo, _Lo, _Lo), V(_Hi, _Hi, _Hi));
	return sp;
}

std::vector<CSolid*> VolumesOf(const CPVSContext& _Context, int _iNode)
{
	std::vector<CSolid*> l;
	for (CSolid* p = _Context.m_lNodeInfo[_iNode].m_spVolumes; p; p = p->m_spNext)
		l.push_back(p);
	return l;
}

// Counts the counted progress it is given and the threads that report it.
class CCountProgress : public CReferenceCount, public IProgress
{
public:
	int m_Count = -1;
	int m_nSteps = 0;
	std::vector<std::thread::id> m_lThreads;
	void InitProgressCount(int32 _Count, int32 _Arg) override
	{
		m_Count = _Count;
		m_lThreads.push_back(std::this_thread::get_id());
		IProgress::InitProgressCount(_Count, _Arg);
	}
	void IncProgress() override
	{
		m_nSteps++;
		m_lThreads.push_back(std::this_thread::get_id());
		IProgress::IncProgress();
	}
};

// A maze of open cells on a grid of _nx x _ny cubes of 64 units, one layer high; the
// cells are given rooms that touch where two open cells meet.
struct CMaze
{
	int m_nx, m_ny;
	std::vector<bool> m_lOpen;
	bool Open(int _x, int _y) const { return _x >= 0 && _y >= 0 && _x < m_nx && _y < m_ny && m_lOpen[size_t(_y * m_nx + _x)]; }
	bool OpenAt(fp64 _x, fp64 _y) const { return Open(int(std::floor(_x / 64.0)), int(std::floor(_y / 64.0))); }
	std::vector<CRoom> Rooms() const
	{
		std::vector<CRoom> l;
		for (int y = 0; y < m_ny; y++)
			for (int x = 0; x < m_nx; x++)
				if (Open(x, y))
					l.push_back(CRoom(V(x * 64, y * 64, 0), V(x * 64 + 64, y * 64 + 64, 64)));
		return l;
	}
};

CMaze RandomMaze(int _nx, int _ny, uint32 _Seed)
{
	CMaze M{_nx, _ny, std::vector<bool>(size_t(_nx * _ny), false)};
	std::mt19937 Rand(_Seed);
	for (size_t i = 0; i < M.m_lOpen.size(); i++)
		M.m_lOpen[i] = (Rand() % 100) < 65;
	return M;
}
} // namespace

// ---------------------------------------------------------------------------------
// Volumes
// ---------------------------------------------------------------------------------
TEST(XWBSPPVS, VisVolumeOfFacingSquaresSeparatesSourceAndTarget)
{
	spCPortal spS = SquareAtX(0, 64), spT = SquareAtX(100, 64);
	TPtr<CSolid> spV = PVS_CreateVisVolume(*spS, *spT, false, nullptr, 0);
	ASSERT_TRUE(spV);
	EXPECT_GE(spV->GetNumPlanes(), 4);
	for (int i = 0; i < spV->GetNumPlanes(); i++)
	{
		const CPlane3Dfp64& P = spV->m_lspPlanes[i]->m_Plane;
		for (int v = 0; v < 4; v++)
		{
			EXPECT_GE(P.Distance(spS->m_lVertices[v]), -0.001) << "plane " << i;
			EXPECT_LE(P.Distance(spT->m_lVertices[v]), 0.001) << "plane " << i;
		}
	}
	// The volume lies beyond the target, inside the pencil of lines through both.
	EXPECT_EQ(spV->ClassifyPoint(V(150, 32, 32), 0.001), 2);
	EXPECT_EQ(spV->ClassifyPoint(V(50, 32, 32), 0.001), 1);
	EXPECT_EQ(spV->ClassifyPoint(V(150, 200, 32), 0.001), 1);

	// Extra planes cut it: a box ending at x = 120.
	CSolid Clip;
	Clip.CreateFromBox(V(-1000, -1000, -1000), V(120, 1000, 1000));
	std::vector<CPlane3Dfp64> lClip;
	for (int i = 0; i < Clip.GetNumPlanes(); i++)
		lClip.push_back(Clip.m_lspPlanes[i]->m_Plane);
	TPtr<CSolid> spCut = PVS_CreateVisVolume(*spS, *spT, false, lClip.data(), int(lClip.size()));
	ASSERT_TRUE(spCut);
	EXPECT_EQ(spCut->ClassifyPoint(V(150, 32, 32), 0.001), 1);
	EXPECT_EQ(spCut->ClassifyPoint(V(110, 32, 32), 0.001), 2);

	// A target seen from its back is turned with the reverse flag.
	spCPortal spBack = spT->Duplicate(true);
	TPtr<CSolid> spR = PVS_CreateVisVolume(*spS, *spBack, true, nullptr, 0);
	ASSERT_TRUE(spR);
	EXPECT_EQ(spR->ClassifyPoint(V(150, 32, 32), 0.001), 2);
}

// A point X beyond the target is seen from the source through the target exactly when
// the target, cast from X onto the source's plane, meets the source. The volume holds
// those points and no other, for portals whose edges need planes of both kinds (an
// edge of the source with a vertex of the target, a vertex of the source with an edge
// of the target), triangles among them, and for a target given the other way round.
TEST(XWBSPPVS, VisVolumeHoldsThePointsSeenThroughBothPortals)
{
	typedef std::vector<std::pair<fp64, fp64>> CPolygon;
	struct CCase
	{
		const char* m_pName;
		CPolygon m_Source;
		fp64 m_TargetX;
		CPolygon m_Target; // counter-clockwise
	};
	const CCase lCases[] = {
		{"square to diamond", {{0, 0}, {64, 0}, {64, 64}, {0, 64}}, 100, {{32, -8}, {72, 32}, {32, 72}, {-8, 32}}},
		{"triangle to square", {{0, 0}, {80, 0}, {0, 60}}, 60, {{20, 10}, {50, 10}, {50, 40}, {20, 40}}},
		{"pentagon to triangle", {{0, 0}, {40, -10}, {70, 20}, {40, 60}, {-10, 40}}, 50, {{60, 0}, {90, 50}, {20, 30}}},
	};
	for (const CCase& Case : lCases)
		for (bool bReverse : {false, true})
		{
			SCOPED_TRACE(std::string(Case.m_pName) + (bReverse ? ", reversed" : ""));
			spCPortal spS = PortalAtX(0, Case.m_Source), spT = PortalAtX(Case.m_TargetX, Case.m_Target);
			if (bReverse)
				spT = spT->Duplicate(true);
			TPtr<CSolid> spV = PVS_CreateVisVolume(*spS, *spT, bReverse, nullptr, 0);
			ASSERT_TRUE(spV);
			int nIn = 0, nOut = 0;
			for (fp64 x : {Case.m_TargetX - 20, Case.m_TargetX + 30, Case.m_TargetX * 2 + 10, Case.m_TargetX * 5})
				for (fp64 y = -150; y <= 250; y += 10)
					for (fp64 z = -150; z <= 250; z += 10)
					{
						fp64 Overlap = -1.0;
						if (x > Case.m_TargetX)
						{
							const fp64 Scale = x / (x - Case.m_TargetX);
							CPolygon Cast;
							for (const std::pair<fp64, fp64>& t : Case.m_Target)
								Cast.push_back({y + (t.first - y) * Scale, z + (t.second - z) * Scale});
							Overlap = PolygonOverlap(Case.m_Source, Cast);
							if (std::fabs(Overlap) < 1.0)
								continue;
						}
						const bool bSeen = Overlap > 0.0;
						EXPECT_EQ(spV->ClassifyPoint(V(x, y, z), 0.001), bSeen ? 2 : 1) << x << " " << y << " " << z;
						(bSeen ? nIn : nOut)++;
					}
			EXPECT_GT(nIn, 100);
			EXPECT_GT(nOut, 100);
		}
}

TEST(XWBSPPVS, DegeneratePortalsGiveNoVolume)
{
	spCPortal spS = SquareAtX(0, 64), spT = SquareAtX(100, 64);
	spCPortal spLine = new CPortal;
	spLine->m_lVertices.Add(V(100, 0, 0));
	spLine->m_lVertices.Add(V(100, 64, 0));
	EXPECT_FALSE(PVS_CreateVisVolume(*spS, *spLine, false, nullptr, 0));
	EXPECT_FALSE(PVS_CreateVisVolume(*spLine, *spT, false, nullptr, 0));
	// A triangle cut down to two points, its third still in the list's room.
	spCPortal spCut = new CPortal;
	spCut->m_lVertices.Add(V(0, 0, 0));
	spCut->m_lVertices.Add(V(0, 64, 0));
	spCut->m_lVertices.Add(V(0, 32, 64));
	spCut->m_lVertices.SetLen(2);
	EXPECT_FALSE(PVS_CreateVisVolume(*spCut, *spT, false, nullptr, 0));
	// Two portals in one plane: nothing separates them into a closed volume.
	EXPECT_FALSE(PVS_CreateVisVolume(*spS, *SquareAtX(0, 32), false, nullptr, 0));
}

TEST(XWBSPPVS, AddVisVolumeKeepsNoContainedVolume)
{
	CXR_BSP_Model Model;
	CPVSContext Context(3);
	TPtr<CSolid> spA = Box(0, 10);
	Model.PVS_AddVisVolume(Context, 2, spA);
	// A volume inside a listed one is dropped.
	Model.PVS_AddVisVolume(Context, 2, Box(2, 4));
	EXPECT_EQ(VolumesOf(Context, 2), (std::vector<CSolid*>{spA.Get()}));

	// Disjoint volumes: each new one heads the list, the kept ones follow reversed.
	TPtr<CSolid> spB = Box(20, 30), spC = Box(40, 50);
	Model.PVS_AddVisVolume(Context, 2, spB);
	EXPECT_EQ(VolumesOf(Context, 2), (std::vector<CSolid*>{spB.Get(), spA.Get()}));
	Model.PVS_AddVisVolume(Context, 2, spC);
	EXPECT_EQ(VolumesOf(Context, 2), (std::vector<CSolid*>{spC.Get(), spA.Get(), spB.Get()}));
	for (CSolid* p : VolumesOf(Context, 2))
	{
		if (p->m_spNext)
		{
			EXPECT_EQ(p->m_spNext->m_pPrev, p);
		}
	}

	// A volume containing some of them releases those and keeps the rest.
	const uint32 RefsA = spA->MRTC_ReferenceCount();
	TPtr<CSolid> spBig = Box(-5, 35);
	Model.PVS_AddVisVolume(Context, 2, spBig);
	EXPECT_EQ(VolumesOf(Context, 2), (std::vector<CSolid*>{spBig.Get(), spC.Get()}));
	EXPECT_EQ(spA->MRTC_ReferenceCount(), RefsA - 1);
	EXPECT_FALSE(spA->m_spNext);
	EXPECT_TRUE(VolumesOf(Context, 1).empty());

	Context.ReleaseVolumes();
	EXPECT_TRUE(VolumesOf(Context, 2).empty());
	EXPECT_EQ(Context.m_liVolumeNodes.Len(), 0);
}

TEST(XWBSPPVS, MarkNodePathStopsAtAMarkedNode)
{
	CXR_BSP_Model Model;
	AddMediums(Model);
	BuildGraph(Model, DoorwayRooms());
	CPVSContext Context(Model.m_lNodes.Len());
	std::vector<int> liLeaves;
	FrontFirstLeaves(Model, 1, liLeaves);
	const int iLeaf = liLeaves.back();
	Model.PVS_MarkNodePath(Context, iLeaf);
	int nMarked = 0;
	for (int i = Model.m_lNodes.Len() - 1; i >= 0; i--)
		nMarked += (Context.m_lMarks[i] & XW_BSPNODE_VISITMARK) ? 1 : 0;
	int nPath = 0;
	for (int i = iLeaf; i > 0; i = Model.m_lNodes[i].m_iParent)
	{
		EXPECT_TRUE(Context.m_lMarks[i] & XW_BSPNODE_VISITMARK);
		nPath++;
	}
	EXPECT_EQ(nMarked, nPath);
	EXPECT_FALSE(Context.m_lMarks[0] & XW_BSPNODE_VISITMARK);
	// A marked parent ends the walk: the marks above a cleared one stay as they are.
	const int iParent = Model.m_lNodes[iLeaf].m_iParent;
	Context.m_lMarks[iLeaf] = 0;
	Context.m_lMarks[1] = 0;
	Model.PVS_MarkNodePath(Context, iLeaf);
	EXPECT_TRUE(Context.m_lMarks[iLeaf] & XW_BSPNODE_VISITMARK);
	EXPECT_TRUE(Context.m_lMarks[iParent] & XW_BSPNODE_VISITMARK);
	if (iParent != 1)
	{
		EXPECT_FALSE(Context.m_lMarks[1] & XW_BSPNODE_VISITMARK);
	}
	// The model's own node flags are never touched.
	for (int i = 0; i < Model.m_lNodes.Len(); i++)
		EXPECT_EQ(Model.m_lNodes[i].m_Flags & (XW_BSPNODE_VISITMARK | XW_BSPNODE_EXCLUDEDMARK), 0);
}

// ---------------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------------
TEST(XWBSPPVS, SetsFollowTheTreeOrderAndTheRecordsPointAtThem)
{
	CXR_BSP_Model Model;
	AddMediums(Model);
	BuildGraph(Model, DoorwayRooms());
	std::vector<int> liLeaves;
	FrontFirstLeaves(Model, 1, liLeaves);
	const int nBytes = SetBytes(Model);
	ASSERT_GT(nBytes, 0);

	TPtr<CCountProgress> spProgress = new CCountProgress;
	AddProgressHandler(spProgress.Get());
	CLogCapture Log;
	Model.PVS_Build(nullptr, 1);
	RemoveProgressHandler(spProgress.Get());

	ASSERT_EQ(Model.m_lPVS.Len(), 1 + int(liLeaves.size()) * nBytes);
	EXPECT_EQ(Model.m_lPVS[0], 0);
	std::vector<std::string> lExpected{CStr("PVS_Build...  (%d leaves)", Model.GetNumPortalLeaves(1)).Str()};
	for (size_t k = 0; k < liLeaves.size(); k++)
	{
		const int iLeaf = liLeaves[k];
		const int iPL = Model.m_lNodes[iLeaf].m_iPortalLeaf;
		lExpected.push_back(CStr("PVS_Create %d, PL %d", iLeaf, iPL).Str());
		ASSERT_GT(iPL, 0);
		const CBSP_PortalLeaf& Rec = Model.m_lPortalLeaves[iPL];
		EXPECT_EQ(Rec.m_iPVS, 1 + int(k) * nBytes) << "leaf " << iLeaf;
		EXPECT_EQ(Rec.XW_PVS_BITS, nBytes * 8);
		EXPECT_TRUE(Sees(Model, iLeaf, iPL));
		// The neighbour behind every portal is in the set.
		for (CPortal* p = Model.m_lspPortalsA[iLeaf]; p; p = p->GetNext(iLeaf))
			EXPECT_TRUE(LeafSeesLeaf(Model, iLeaf, p->GetOtherNode(iLeaf))) << iLeaf << " -> " << p->GetOtherNode(iLeaf);
		// A leaf without portals sees only itself.
		if (!Model.m_lspPortalsA[iLeaf])
		{
			for (int j = 0; j < nBytes * 8; j++)
				EXPECT_EQ(Sees(Model, iLeaf, j), j == iPL) << "leaf " << iLeaf << " bit " << j;
		}
	}
	lExpected.push_back(CStr("PVS_Build done, PVS size %d", Model.m_lPVS.Len()).Str());
	EXPECT_EQ(Log.m_spLog->Lines("PVS_"), lExpected);
	EXPECT_EQ(spProgress->m_Count, Model.GetNumPortalLeaves(1));
	EXPECT_EQ(spProgress->m_nSteps, int(liLeaves.size()));

	// The three rooms of the doorway see each other.
	std::vector<int> liRooms;
	CXR_BSP_Model Again;
	AddMediums(Again);
	BuildGraph(Again, DoorwayRooms(), &liRooms);
	Again.PVS_Build(nullptr, 1);
	for (int a : liRooms)
		for (int b : liRooms)
			EXPECT_TRUE(LeafSeesLeaf(Again, a, b)) << a << " -> " << b;
}

TEST(XWBSPPVS, PVSOffSetsEveryBitAndPadding)
{
	CXR_BSP_Model Model;
	AddMediums(Model);
	BuildGraph(Model, DoorwayRooms());
	Model.m_BuildFlags = XW_BUILDFLAG_NOPVS;
	Model.PVS_Build(nullptr, 2);
	ASSERT_GT(Model.m_lPVS.Len(), 1);
	EXPECT_EQ(Model.m_lPVS[0], 0);
	for (int i = 1; i < Model.m_lPVS.Len(); i++)
		EXPECT_EQ(Model.m_lPVS[i], 0xFF) << "byte " << i;
}

TEST(XWBSPPVS, TooManyPortalLeavesForTheBitCountRaise)
{
	CXR_BSP_Model Model;
	AddMediums(Model);
	BuildGraph(Model, DoorwayRooms());
	Model.PVS_Build(nullptr, 1);
	const int nBefore = Model.m_lPVS.Len();
	Model.m_lPortalLeaves.SetLen(65529); // 65536 bits
	EXPECT_EQ(MessageOf([&] { Model.PVS_Build(nullptr, 1); }), "PVS of 65536 bits exceeds the limit of 65535 bits.");
	EXPECT_EQ(Model.m_lPVS.Len(), nBefore);
	Model.m_lPortalLeaves.SetLen(65528); // 65528 bits fit
	EXPECT_EQ(Model.PVS_GetNumBits(), 65528);
}

// ---------------------------------------------------------------------------------
// Visibility
// ---------------------------------------------------------------------------------
TEST(XWBSPPVS, AlignedDoorwaysSeeThroughAndACornerHides)
{
	struct CCase
	{
		const char* m_pName;
		std::vector<CRoom> m_lRooms;
		bool m_bEndsSee;
	};
	const std::vector<CCase> lCases{
		{"line",
			{CRoom(V(0, 0, 0), V(256, 256, 128)), CRoom(V(256, 96, 0), V(288, 160, 96)), CRoom(V(288, 0, 0), V(544, 256, 128)),
				CRoom(V(544, 96, 0), V(576, 160, 96)), CRoom(V(576, 0, 0), V(832, 256, 128))},
			true},
		// The second doorway leaves the middle room upwards next to the first one: no
		// straight line passes through both.
		{"corner",
			{CRoom(V(0, 0, 0), V(256, 256, 128)), CRoom(V(256, 112, 0), V(288, 144, 96)), CRoom(V(288, 0, 0), V(544, 256, 128)),
				CRoom(V(304, 256, 0), V(336, 288, 96)), CRoom(V(288, 288, 0), V(544, 544, 128))},
			false},
	};
	for (const CCase& Case : lCases)
	{
		CXR_BSP_Model Model;
		AddMediums(Model);
		std::vector<int> liRooms;
		BuildGraph(Model, Case.m_lRooms, &liRooms);
		Model.PVS_Build(nullptr, 1);
		EXPECT_EQ(LeafSeesLeaf(Model, liRooms[0], liRooms[4]), Case.m_bEndsSee) << Case.m_pName;
		EXPECT_EQ(LeafSeesLeaf(Model, liRooms[4], liRooms[0]), Case.m_bEndsSee) << Case.m_pName;
		for (int r = 0; r < 4; r++)
		{
			EXPECT_TRUE(LeafSeesLeaf(Model, liRooms[r], liRooms[r + 1])) << Case.m_pName << " room " << r;
			EXPECT_TRUE(LeafSeesLeaf(Model, liRooms[r + 1], liRooms[r])) << Case.m_pName << " room " << r;
		}
		// Two rooms apart: each end sees the middle room through its doorway.
		EXPECT_TRUE(LeafSeesLeaf(Model, liRooms[0], liRooms[2])) << Case.m_pName;
		EXPECT_TRUE(LeafSeesLeaf(Model, liRooms[4], liRooms[2])) << Case.m_pName;
	}
}

TEST(XWBSPPVS, APortalInTheSourcePlaneSeedsNothing)
{
	// B spans both A and C along the plane x = 256; A and C are apart. Looking out of A
	// into B, the portal from B to C lies in the source portal's plane.
	CXR_BSP_Model Model;
	AddMediums(Model);
	std::vector<int> liRooms;
	BuildGraph(Model, {CRoom(V(0, 0, 0), V(256, 256, 128)), CRoom(V(256, 0, 0), V(512, 528, 128)), CRoom(V(0, 272, 0), V(256, 528, 128))},
		&liRooms);
	ASSERT_FALSE(PortalBetween(Model.m_lspPortalsA, liRooms[0], liRooms[2]));
	Model.PVS_Build(nullptr, 1);
	EXPECT_TRUE(LeafSeesLeaf(Model, liRooms[0], liRooms[1]));
	EXPECT_TRUE(LeafSeesLeaf(Model, liRooms[2], liRooms[1]));
	EXPECT_FALSE(LeafSeesLeaf(Model, liRooms[0], liRooms[2]));
	EXPECT_FALSE(LeafSeesLeaf(Model, liRooms[2], liRooms[0]));
}

TEST(XWBSPPVS, SetsOfRandomMazesHoldEveryLeafASegmentReaches)
{
	for (uint32 Seed : {1u, 2u, 3u})
	{
		const CMaze Maze = RandomMaze(6, 6, Seed);
		CXR_BSP_Model Model;
		AddMediums(Model);
		BuildGraph(Model, Maze.Rooms());
		Model.PVS_Build(nullptr, 2);

		std::mt19937 Rand(Seed * 7919u);
		std::uniform_real_distribution<fp64> Coord(0.5, 6 * 64 - 0.5), Height(1.0, 63.0);
		int nChecked = 0;
		for (int Try = 0; Try < 4000 && nChecked < 300; Try++)
		{
			const CVec3Dfp64 a(Coord(Rand), Coord(Rand), Height(Rand)), b(Coord(Rand), Coord(Rand), Height(Rand));
			// Every sample along the segment, with a margin, lies in open cells.
			bool bOpen = true;
			for (int s = 0; s <= 1000 && bOpen; s++)
			{
				const CVec3Dfp64 p = a + (b - a) * (fp64(s) / 1000.0);
				for (int c = 0; c < 4 && bOpen; c++)
					bOpen = Maze.OpenAt(p.k[0] + ((c & 1) ? 0.5 : -0.5), p.k[1] + ((c & 2) ? 0.5 : -0.5));
			}
			if (!bOpen)
				continue;
			nChecked++;
			const int iA = Model.GetLeaf(a), iB = Model.GetLeaf(b);
			EXPECT_TRUE(LeafSeesLeaf(Model, iA, iB)) << "seed " << Seed << ": leaf " << iA << " misses leaf " << iB;
		}
		EXPECT_GT(nChecked, 50) << "seed " << Seed;
	}
}

// Rooms of 256 units on a grid, joined through short doorways of random widths and
// places, so that the planes of the doorways' walls cut across the portals of other
// rooms: every leaf a straight segment through open space reaches is in the set of the
// leaf it starts in.
TEST(XWBSPPVS, SetsOfRandomDoorwayMazesHoldEveryLeafASegmentReaches)
{
	for (uint32 Seed : {4u, 5u})
	{
		const CMaze Maze = RandomMaze(4, 4, Seed);
		std::mt19937 Rand(Seed * 104729u);
		auto Span = [&] {
			const int a = int(Rand() % 200), b = a + 24 + int(Rand() % uint32(232 - a));
			return std::pair<fp64, fp64>(a, b);
		};
		std::vector<CRoom> lRooms;
		for (int y = 0; y < Maze.m_ny; y++)
			for (int x = 0; x < Maze.m_nx; x++)
			{
				if (!Maze.Open(x, y))
					continue;
				lRooms.push_back(CRoom(V(x * 288, y * 288, 0), V(x * 288 + 256, y * 288 + 256, 128)));
				if (Maze.Open(x + 1, y))
				{
					const std::pair<fp64, fp64> s = Span();
					lRooms.push_back(CRoom(V(x * 288 + 256, y * 288 + s.first, 0), V(x * 288 + 288, y * 288 + s.second, 96)));
				}
				if (Maze.Open(x, y + 1))
				{
					const std::pair<fp64, fp64> s = Span();
					lRooms.push_back(CRoom(V(x * 288 + s.first, y * 288 + 256, 0), V(x * 288 + s.second, y * 288 + 288, 96)));
				}
			}
		CXR_BSP_Model Model;
		AddMediums(Model);
		BuildGraph(Model, lRooms);
		Model.PVS_Build(nullptr, 2);

		// Open: each corner of a cube of one unit around the point lies in a room.
		auto Open = [&](const CVec3Dfp64& _p) {
			for (int c = 0; c < 8; c++)
			{
				const CVec3Dfp64 q = _p + V((c & 1) ? 0.5 : -0.5, (c & 2) ? 0.5 : -0.5, (c & 4) ? 0.5 : -0.5);
				bool bIn = false;
				for (size_t r = 0; r < lRooms.size() && !bIn; r++)
				{
					bIn = true;
					for (int k = 0; k < 3 && bIn; k++)
						bIn = q.k[k] >= lRooms[r].m_Min.k[k] && q.k[k] <= lRooms[r].m_Max.k[k];
				}
				if (!bIn)
					return false;
			}
			return true;
		};
		std::uniform_real_distribution<fp64> Coord(0.5, 4 * 288 - 0.5), Height(1.0, 95.0);
		int nChecked = 0;
		for (int Try = 0; Try < 20000 && nChecked < 300; Try++)
		{
			const CVec3Dfp64 a(Coord(Rand), Coord(Rand), Height(Rand)), b(Coord(Rand), Coord(Rand), Height(Rand));
			bool bOpen = true;
			for (int s = 0; s <= 1000 && bOpen; s++)
				bOpen = Open(a + (b - a) * (fp64(s) / 1000.0));
			if (!bOpen)
				continue;
			nChecked++;
			const int iA = Model.GetLeaf(a), iB = Model.GetLeaf(b);
			EXPECT_TRUE(LeafSeesLeaf(Model, iA, iB)) << "seed " << Seed << ": leaf " << iA << " misses leaf " << iB;
		}
		EXPECT_GT(nChecked, 100) << "seed " << Seed;
	}
}

// ---------------------------------------------------------------------------------
// Threads
// ---------------------------------------------------------------------------------
namespace
{
struct CBuildResult
{
	std::vector<uint8> m_lBytes;
	std::vector<std::pair<int32, uint16>> m_lRecords;
	std::vector<std::string> m_lLog;
};

CBuildResult BuildMaze(CXR_BSP_Model& _Model, int _nWorkers)
{
	CLogCapture Log;
	_Model.PVS_Build(nullptr, _nWorkers);
	CBuildResult R;
	for (int i = 0; i < _Model.m_lPVS.Len(); i++)
		R.m_lBytes.push_back(_Model.m_lPVS[i]);
	for (int i = 0; i < _Model.m_lPortalLeaves.Len(); i++)
		R.m_lRecords.push_back({_Model.m_lPortalLeaves[i].m_iPVS, _Model.m_lPortalLeaves[i].XW_PVS_BITS});
	R.m_lLog = Log.m_spLog->Lines("PVS_");
	return R;
}
} // namespace

TEST(XWBSPPVS, AnyWorkerCountGivesTheBytesOfOneThread)
{
	CXR_BSP_Model Model;
	AddMediums(Model);
	BuildGraph(Model, RandomMaze(6, 5, 11).Rooms());
	std::vector<uint16> lFlags;
	for (int i = 0; i < Model.m_lNodes.Len(); i++)
		lFlags.push_back(Model.m_lNodes[i].m_Flags);

	const CBuildResult One = BuildMaze(Model, 1);
	ASSERT_GT(One.m_lBytes.size(), 1u);
	for (int nWorkers : {2, 8, 1})
	{
		TPtr<CCountProgress> spProgress = new CCountProgress;
		AddProgressHandler(spProgress.Get());
		const CBuildResult R = BuildMaze(Model, nWorkers);
		RemoveProgressHandler(spProgress.Get());
		EXPECT_EQ(R.m_lBytes, One.m_lBytes) << nWorkers << " workers";
		EXPECT_EQ(R.m_lRecords, One.m_lRecords) << nWorkers << " workers";
		EXPECT_EQ(R.m_lLog, One.m_lLog) << nWorkers << " workers";
		EXPECT_EQ(spProgress->m_nSteps, spProgress->m_Count);
		ASSERT_FALSE(spProgress->m_lThreads.empty());
		for (std::thread::id Id : spProgress->m_lThreads)
			EXPECT_EQ(Id, std::this_thread::get_id());
	}
	// The marks live in the workers' contexts: the node flags are as they were.
	for (int i = 0; i < Model.m_lNodes.Len(); i++)
	{
		EXPECT_EQ(Model.m_lNodes[i].m_Flags, lFlags[size_t(i)]) << "node " << i;
		EXPECT_EQ(Model.m_lNodes[i].m_Flags & 0xFF00, 0) << "node " << i;
	}
}

// The log of a maze with leaf and portal-leaf numbers of one to three digits: one line
// per leaf in tree order, its numbers as "%d" writes them, on one thread or eight.
TEST(XWBSPPVS, TheLogNamesEveryLeafAndItsPortalLeafInTreeOrder)
{
	CXR_BSP_Model Model;
	AddMediums(Model);
	BuildGraph(Model, RandomMaze(10, 9, 23).Rooms());
	std::vector<int> liLeaves;
	FrontFirstLeaves(Model, 1, liLeaves);
	ASSERT_GT(Model.m_lNodes.Len(), 100);
	std::vector<std::string> lExpected{CStr("PVS_Build...  (%d leaves)", Model.GetNumPortalLeaves(1)).Str()};
	for (int iLeaf : liLeaves)
		lExpected.push_back(CStr("PVS_Create %d, PL %d", iLeaf, int(Model.m_lNodes[iLeaf].m_iPortalLeaf)).Str());
	for (int nWorkers : {1, 8})
	{
		const CBuildResult R = BuildMaze(Model, nWorkers);
		std::vector<std::string> lWant = lExpected;
		lWant.push_back(CStr("PVS_Build done, PVS size %d", int(R.m_lBytes.size())).Str());
		EXPECT_EQ(R.m_lLog, lWant) << nWorkers << " workers";
	}
}

// A build over what an earlier build or anyone else left in the list (sets of the same
// size but other bits, a list of the final size full of other bytes, a longer or a
// shorter one) gives the bytes, records and log of a build of a fresh model.
TEST(XWBSPPVS, ARebuildOverAnyEarlierListGivesTheBytesOfAFreshModel)
{
	const CMaze Maze = RandomMaze(6, 5, 11);
	CXR_BSP_Model Fresh;
	AddMediums(Fresh);
	BuildGraph(Fresh, Maze.Rooms());
	const CBuildResult Expected = BuildMaze(Fresh, 1);
	const int nFinal = int(Expected.m_lBytes.size());
	ASSERT_GT(nFinal, 16);

	enum EBefore
	{
		ALLVISIBLE, // a build without visibility: every bit set
		FINALSIZE,  // a list of the final size
		LONGER,
		SHORTER,
	};
	for (EBefore Before : {ALLVISIBLE, FINALSIZE, LONGER, SHORTER})
		for (int nWorkers : {1, 8})
		{
			SCOPED_TRACE("case " + std::to_string(int(Before)) + ", " + std::to_string(nWorkers) + " workers");
			CXR_BSP_Model Model;
			AddMediums(Model);
			BuildGraph(Model, Maze.Rooms());
			if (Before == ALLVISIBLE)
			{
				Model.m_BuildFlags |= XW_BUILDFLAG_NOPVS;
				Model.PVS_Build(nullptr, nWorkers);
				Model.m_BuildFlags &= ~XW_BUILDFLAG_NOPVS;
				ASSERT_EQ(Model.m_lPVS.Len(), nFinal);
			}
			else
			{
				const int nBefore = (Before == FINALSIZE) ? nFinal : (Before == LONGER) ? nFinal + 40 : nFinal / 2;
				Model.m_lPVS.SetLen(nBefore);
				for (int i = 0; i < nBefore; i++)
					Model.m_lPVS[i] = uint8(0xA5 ^ i);
			}
			const CBuildResult R = BuildMaze(Model, nWorkers);
			EXPECT_EQ(R.m_lBytes, Expected.m_lBytes);
			EXPECT_EQ(R.m_lRecords, Expected.m_lRecords);
			EXPECT_EQ(R.m_lLog, Expected.m_lLog);
		}
}

// One start leaf's set built on its own (Portal_Create, leaf by leaf in tree order over a
// list holding the leading zero byte) gives the bytes, records and log lines of the whole
// build, with visibility and without.
TEST(XWBSPPVS, OneLeafAtATimeGivesTheBytesOfTheWholeBuild)
{
	const CMaze Maze = RandomMaze(6, 5, 11);
	for (bool bNoPVS : {false, true})
	{
		SCOPED_TRACE(bNoPVS ? "without visibility" : "with visibility");
		CXR_BSP_Model Whole;
		AddMediums(Whole);
		BuildGraph(Whole, Maze.Rooms());
		if (bNoPVS)
			Whole.m_BuildFlags |= XW_BUILDFLAG_NOPVS;
		const CBuildResult Expected = BuildMaze(Whole, 1);

		CXR_BSP_Model Model;
		AddMediums(Model);
		BuildGraph(Model, Maze.Rooms());
		if (bNoPVS)
			Model.m_BuildFlags |= XW_BUILDFLAG_NOPVS;
		Model.m_lPVS.SetLen(1);
		Model.m_lPVS[0] = 0;
		std::vector<int> liLeaves;
		FrontFirstLeaves(Model, 1, liLeaves);
		CLogCapture Log;
		for (int iLeaf : liLeaves)
			Model.Portal_Create(iLeaf);
		CBuildResult R;
		for (int i = 0; i < Model.m_lPVS.Len(); i++)
			R.m_lBytes.push_back(Model.m_lPVS[i]);
		for (int i = 0; i < Model.m_lPortalLeaves.Len(); i++)
			R.m_lRecords.push_back({Model.m_lPortalLeaves[i].m_iPVS, Model.m_lPortalLeaves[i].XW_PVS_BITS});
		EXPECT_EQ(R.m_lBytes, Expected.m_lBytes);
		EXPECT_EQ(R.m_lRecords, Expected.m_lRecords);
		std::vector<std::string> lWant(Expected.m_lLog.begin() + 1, Expected.m_lLog.end() - 1);
		EXPECT_EQ(Log.m_spLog->Lines("PVS_"), lWant);
		// The marks are the context's: the node flags keep none.
		for (int i = 0; i < Model.m_lNodes.Len(); i++)
			EXPECT_EQ(Model.m_lNodes[i].m_Flags & 0xFF00, 0) << "node " << i;
	}
}

// A context that has just built the set of a leaf of one model builds that leaf's set
// of another model as a fresh context does, though the other model lies far outside the
// first one's clip box.
TEST(XWBSPPVS, AContextThatServedAnotherModelGivesTheSetsOfAFreshOne)
{
	const std::vector<CRoom> lRooms = RandomMaze(6, 5, 11).Rooms();
	std::vector<CRoom> lFarRooms;
	for (const CRoom& Room : lRooms)
		lFarRooms.push_back(CRoom(Room.m_Min + V(65536, -65536, 16384), Room.m_Max + V(65536, -65536, 16384)));
	CXR_BSP_Model Near, Far;
	AddMediums(Near);
	AddMediums(Far);
	BuildGraph(Near, lRooms);
	BuildGraph(Far, lFarRooms);
	ASSERT_EQ(Near.m_lNodes.Len(), Far.m_lNodes.Len());
	std::vector<int> liLeaves;
	FrontFirstLeaves(Far, 1, liLeaves);
	CPVSContext Shared(Far.m_lNodes.Len());
	auto Bits = [](const TList_Vector<uint8>& _lVis) { return std::vector<uint8>(_lVis.GetBasePtr(), _lVis.GetBasePtr() + _lVis.Len()); };
	int nFarSeen = 0;
	for (int iLeaf : liLeaves)
	{
		if (!Near.m_lspPortalsA[iLeaf] || !Far.m_lspPortalsA[iLeaf])
			continue;
		TList_Vector<uint8> lNear, lFar, lFresh;
		Near.PVS_CreateLeafSet(Shared, iLeaf, lNear);
		Far.PVS_CreateLeafSet(Shared, iLeaf, lFar);
		CPVSContext Fresh(Far.m_lNodes.Len());
		Far.PVS_CreateLeafSet(Fresh, iLeaf, lFresh);
		EXPECT_EQ(Bits(lFar), Bits(lFresh)) << "leaf " << iLeaf;
		// More than the leaf and its neighbours.
		int nPortals = 0;
		for (const CPortal* p = Far.m_lspPortalsA[iLeaf]; p; p = p->GetNext(iLeaf))
			nPortals++;
		nFarSeen += (std::count(lFresh.GetBasePtr(), lFresh.GetBasePtr() + lFresh.Len(), uint8(1)) > 1 + nPortals) ? 1 : 0;
	}
	EXPECT_GT(nFarSeen, 5);
}

// The sets of two random mazes, as digests of the set bytes and the records taken
// from the build before it was tuned for threads: a change of speed must not change one
// byte, on one thread or eight.
TEST(XWBSPPVS, SetsOfRandomMazesKeepTheirBytes)
{
	struct CCase
	{
		int m_nx, m_ny;
		uint32 m_Seed;
		int m_nRecords, m_nBytes;
		uint64 m_Digest;
	};
	const CCase lCases[] = {
		{6, 5, 11, 88, 958, 0x3cd6689d8e4e98a6ull},
		{14, 13, 5, 404, 20554, 0x54361827a0c72cb8ull},
		{10, 9, 23, 214, 5752, 0x79fdb968b4a2e9f5ull},
	};
	for (const CCase& C : lCases)
	{
		CXR_BSP_Model Model;
		AddMediums(Model);
		BuildGraph(Model, RandomMaze(C.m_nx, C.m_ny, C.m_Seed).Rooms());
		for (int nWorkers : {1, 8})
		{
			Model.PVS_Build(nullptr, nWorkers);
			// FNV-1a over the byte count, the bytes, and each record's offset and bit count.
			uint64 h = 1469598103934665603ull;
			auto Mix = [&](uint64 _v, int _nBytes) {
				for (int i = 0; i < _nBytes; i++)
				{
					h ^= (_v >> (8 * i)) & 0xFF;
					h *= 1099511628211ull;
				}
			};
			Mix(uint64(Model.m_lPVS.Len()), 4);
			for (int i = 0; i < Model.m_lPVS.Len(); i++)
				Mix(Model.m_lPVS[i], 1);
			for (int i = 0; i < Model.m_lPortalLeaves.Len(); i++)
			{
				Mix(uint64(uint32(Model.m_lPortalLeaves[i].m_iPVS)), 4);
				Mix(Model.m_lPortalLeaves[i].XW_PVS_BITS, 2);
			}
			EXPECT_EQ(Model.m_lPortalLeaves.Len(), C.m_nRecords) << "seed " << C.m_Seed;
			EXPECT_EQ(Model.m_lPVS.Len(), C.m_nBytes) << "seed " << C.m_Seed << ", " << nWorkers << " workers";
			EXPECT_EQ(h, C.m_Digest) << "seed " << C.m_Seed << ", " << nWorkers << " workers";
		}
	}
}
