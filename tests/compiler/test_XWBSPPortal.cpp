// CPortal, the portal lists of the compiler's BSP model and the portal graph built on
// box-room trees: root portals, the cut down the tree, void portals, step heights and
// user portals.
#include "XWBSPRoomFixture.h"

#include "LogCapture.h"
#include "MMath_Clip.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace NBSPRoomTest;
using NTestSupport::CLogCapture;
using NTestSupport::FunctionOf;
using NTestSupport::MessageOf;

namespace
{
TPtr<CPortal> Square(fp64 _x0, fp64 _y0, fp64 _x1, fp64 _y1, int _iPlane = 1)
{
	TPtr<CPortal> sp = new CPortal;
	sp->m_iPlane = _iPlane;
	sp->m_lVertices.Add(V(_x0, _y0, 0));
	sp->m_lVertices.Add(V(_x1, _y0, 0));
	sp->m_lVertices.Add(V(_x1, _y1, 0));
	sp->m_lVertices.Add(V(_x0, _y1, 0));
	return sp;
}

std::vector<CPortal*> ListOf(CPortalHeads& _lHeads, int _iNode)
{
	std::vector<CPortal*> l;
	for (CPortal* p = _lHeads[_iNode]; p; p = p->GetNext(_iNode))
	{
		l.push_back(p);
		if (l.size() > 100)
			break;
	}
	return l;
}

// Every link of the list agrees: each portal's previous link for the node is the one
// before it.
void ExpectConsistent(CPortalHeads& _lHeads, int _iNode)
{
	CPortal* pPrev = nullptr;
	for (CPortal* p : ListOf(_lHeads, _iNode))
	{
		CPortal* pBack = (p->m_iNodeFront == _iNode) ? p->m_pPrevFront : p->m_pPrevBack;
		EXPECT_EQ(pBack, pPrev) << "node " << _iNode;
		pPrev = p;
	}
}

// Two rooms joined through a doorway: A (x 0-256), the doorway D (x 256-288, y 96-160,
// z 0-96) and B (x 288-544).
std::vector<CRoom> DoorwayRooms(bool _bDoorWalls = true)
{
	return {CRoom(V(0, 0, 0), V(256, 256, 128)), CRoom(V(256, 96, 0), V(288, 160, 96), MEDIUM_VIS, _bDoorWalls),
		CRoom(V(288, 0, 0), V(544, 256, 128))};
}

int NodeOf(CXR_BSP_Model& _Model, const CVec3Dfp64& _p)
{
	return _Model.GetLeaf(_p);
}

// A visible user-portal face with its id word (the mapping index) and flags.
int AddUserPortalFace(CXR_BSP_Model& _Model, std::initializer_list<CVec3Dfp64> _lCorners, int _Word, int _Flags)
{
	const int f = NBSPTest::AddFace(_Model, _lCorners, XW_BSPFACE_USERPORTAL | XW_BSPFACE_VISIBLE);
	_Model.m_lFaces[f].m_iMapping = uint16(_Word);
	_Model.m_lFaces[f].m_UserPortalFlags = _Flags;
	return f;
}
} // namespace

// ---------------------------------------------------------------------------------
// CPortal
// ---------------------------------------------------------------------------------
TEST(XWBSPPortal, PlaneSquare)
{
	CLogCapture Log;
	CPortal P;
	P.CreateFromPlane(3, NBSPTest::Plane(0, 0, 1, 0));
	EXPECT_EQ(P.m_iPlane, 3);
	ASSERT_EQ(P.m_lVertices.Len(), 4);
	const CVec3Dfp64 lExpected[4] = {V(0, -1e6, 0), V(1e6, 0, 0), V(0, 1e6, 0), V(-1e6, 0, 0)};
	for (int i = 0; i < 4; i++)
		EXPECT_TRUE(P.m_lVertices[i].AlmostEqual(lExpected[i], 1e-6)) << i;
	CPlane3Dfp64 W = P.GetWindingPlane();
	EXPECT_NEAR(W.n.z, 1.0, 1e-12);
	EXPECT_EQ(Log.Count("WARNING"), 0);

	// The reference axis u is y when |n.x| > |n.y|, else z when |n.y| > |n.z|, else x;
	// A = normalise(u x n), B = normalise(n x A), both 1e6 long: ties take the later axis.
	const fp64 h = std::sqrt(0.5);
	struct CAxisCase
	{
		CVec3Dfp64 m_n, m_A, m_B;
	};
	const CAxisCase lAxisCases[] = {
		{V(1, 0, 0), V(0, 0, -1), V(0, 1, 0)},
		{V(0, 1, 0), V(-1, 0, 0), V(0, 0, 1)},
		{V(h, h, 0), V(-h, h, 0), V(0, 0, 1)},
		{V(0, h, h), V(0, -h, h), V(1, 0, 0)},
	};
	for (const CAxisCase& Case : lAxisCases)
	{
		P.CreateFromPlane(1, CPlane3Dfp64(Case.m_n, 0));
		ASSERT_EQ(P.m_lVertices.Len(), 4);
		const CVec3Dfp64 lSquare[4] = {Case.m_A * 1e6, Case.m_B * 1e6, Case.m_A * -1e6, Case.m_B * -1e6};
		for (int i = 0; i < 4; i++)
			EXPECT_TRUE(P.m_lVertices[i].AlmostEqual(lSquare[i], 1e-6))
				<< "normal " << Case.m_n.x << " " << Case.m_n.y << " " << Case.m_n.z << " vertex " << i;
	}
	EXPECT_EQ(Log.Count("WARNING"), 0);

	// A tilted plane at a distance: the square lies on it, counter-clockwise from the front.
	CVec3Dfp64 n = V(1, 2, 3);
	n.Normalize();
	P.CreateFromPlane(4, CPlane3Dfp64(n, -50));
	W = P.GetWindingPlane();
	EXPECT_NEAR(W.n.Dot(n), 1.0, 1e-9);
	for (int i = 0; i < 4; i++)
		EXPECT_NEAR(CPlane3Dfp64(n, -50).Distance(P.m_lVertices[i]), 0.0, 1e-6);
	EXPECT_EQ(Log.Count("WARNING"), 0);
}

TEST(XWBSPPortal, PlaneSquareLogsPrecisionProblems)
{
	CLogCapture Log;
	CPortal P;
	const CPlane3Dfp64 Plane(V(0, 0, 1.00001), -1e6);
	P.CreateFromPlane(2, Plane);
	const std::string Text = " May be caused by unsnapped geometry.";
	EXPECT_EQ(Log.Lines("WARNING"),
		(std::vector<std::string>{"WARNING: Precision problem in CPortal::CreateFromPlane, Case 1." + Text,
			"WARNING: Precision problem in CPortal::CreateFromPlane, Case 5." + Text,
			"WARNING: Precision problem in CPortal::CreateFromPlane, Case 5." + Text,
			"WARNING: Precision problem in CPortal::CreateFromPlane, Case 5." + Text,
			"WARNING: Precision problem in CPortal::CreateFromPlane, Case 5." + Text}));
	// The square is made all the same: around -d n.
	ASSERT_EQ(P.m_lVertices.Len(), 4);
	EXPECT_NEAR(P.m_lVertices[0].z, 1e6 * 1.00001, 1e-3);
	EXPECT_NEAR(P.m_lVertices[0].y, -1e6, 1e-3);

	// A normal 1.2e-6 too long at distance 1000: the square lies 0.0012 off the plane,
	// so the centre (case 1) and each of the four corners (case 5) are reported.
	Log.Clear();
	P.CreateFromPlane(2, CPlane3Dfp64(V(0, 0, 1.0000006), -1000));
	EXPECT_EQ(Log.Lines("WARNING"),
		(std::vector<std::string>{"WARNING: Precision problem in CPortal::CreateFromPlane, Case 1." + Text,
			"WARNING: Precision problem in CPortal::CreateFromPlane, Case 5." + Text,
			"WARNING: Precision problem in CPortal::CreateFromPlane, Case 5." + Text,
			"WARNING: Precision problem in CPortal::CreateFromPlane, Case 5." + Text,
			"WARNING: Precision problem in CPortal::CreateFromPlane, Case 5." + Text}));

	// A zero normal gives no front side at all.
	Log.Clear();
	P.CreateFromPlane(2, CPlane3Dfp64(V(0, 0, 0), 0));
	EXPECT_EQ(Log.Count("WARNING: Precision problem in CPortal::CreateFromPlane, Case 2."), 1);
	EXPECT_EQ(Log.Count("WARNING: Precision problem in CPortal::CreateFromPlane, Case 3."), 1);
	EXPECT_EQ(Log.Count("WARNING: Precision problem in CPortal::CreateFromPlane, Case 4."), 1);
}

TEST(XWBSPPortal, DuplicateCutAndCoplanar)
{
	// A new portal: no winding, plane 0, the outside on both sides, no record, no links.
	const CPortal Fresh;
	EXPECT_EQ(Fresh.m_lVertices.Len(), 0);
	EXPECT_EQ(Fresh.m_iPlane, 0);
	EXPECT_EQ(Fresh.m_iNodeFront, 0);
	EXPECT_EQ(Fresh.m_iNodeBack, 0);
	EXPECT_EQ(Fresh.m_iXWPortal, -1);
	EXPECT_EQ(Fresh.m_UserPortalID, 0u);
	EXPECT_EQ(Fresh.m_Flags, 0u);
	EXPECT_FALSE(Fresh.IsLinked());
	// Without three vertices the winding has the zero plane.
	const CPlane3Dfp64 Zero = Fresh.GetWindingPlane();
	EXPECT_TRUE(Zero.n.AlmostEqual(V(0, 0, 0), 0));
	EXPECT_EQ(Zero.d, 0.0);

	TPtr<CPortal> spP = Square(0, 0, 10, 10, 5);
	spP->m_iNodeFront = 2;
	spP->m_iNodeBack = 3;
	spP->m_iXWPortal = 4;
	spP->m_UserPortalID = 7;
	spP->m_Flags = 9;
	spP->m_spNextFront = Square(0, 0, 1, 1);

	TPtr<CPortal> spR = spP->Duplicate(true);
	EXPECT_EQ(spR->m_iPlane, 5);
	EXPECT_EQ(spR->m_iNodeFront, 3);
	EXPECT_EQ(spR->m_iNodeBack, 2);
	EXPECT_EQ(spR->m_iXWPortal, -1);
	EXPECT_EQ(spR->m_UserPortalID, 0u);
	EXPECT_EQ(spR->m_Flags, 0u);
	EXPECT_FALSE(spR->IsLinked());
	ASSERT_EQ(spR->m_lVertices.Len(), 4);
	for (int i = 0; i < 4; i++)
		EXPECT_TRUE(spR->m_lVertices[i].AlmostEqual(spP->m_lVertices[3 - i], 0)) << i;
	TPtr<CPortal> spD = spP->Duplicate(false);
	EXPECT_EQ(spD->m_iNodeFront, 2);
	EXPECT_TRUE(spD->m_lVertices[1].AlmostEqual(spP->m_lVertices[1], 0));
	// The copy's winding is its own.
	spD->m_lVertices[0] = V(-5, -5, -5);
	EXPECT_EQ(spP->m_lVertices[0].x, 0);

	// Opposite orientation on one plane is coplanar; a parallel plane is not.
	EXPECT_TRUE(spP->IsCoplanar(*spR));
	EXPECT_TRUE(spR->IsCoplanar(*spP));
	TPtr<CPortal> spUp = Square(0, 0, 10, 10);
	for (int i = 0; i < 4; i++)
		spUp->m_lVertices[i].z = 0.01;
	EXPECT_FALSE(spP->IsCoplanar(*spUp));
	EXPECT_FALSE(spP->IsCoplanar(CPortal()));
	// The other portal's first vertex must lie less than 0.001 from this one's plane,
	// and the planes be parallel within 0.001; triangles have their three vertices.
	auto Triangle = [](const CVec3Dfp64& _a, const CVec3Dfp64& _b, const CVec3Dfp64& _c) {
		TPtr<CPortal> sp = new CPortal;
		sp->m_lVertices.Add(_a);
		sp->m_lVertices.Add(_b);
		sp->m_lVertices.Add(_c);
		return sp;
	};
	struct CCoplanarCase
	{
		const char* m_pName;
		TPtr<CPortal> m_spOther;
		bool m_bCoplanar;
	};
	const CCoplanarCase lCoplanarCases[] = {
		{"a triangle on the plane", Triangle(V(2, 2, 0), V(8, 2, 0), V(2, 8, 0)), true},
		{"a triangle 0.0005 above", Triangle(V(2, 2, 0.0005), V(2, 8, 0.0005), V(8, 2, 0.0005)), true},
		{"a triangle 0.001 above", Triangle(V(2, 2, 0.001), V(8, 2, 0.001), V(2, 8, 0.001)), false},
		{"a triangle through the first vertex, tilted 5 degrees", Triangle(V(2, 2, 0), V(12, 2, 10 * std::tan(5 * M_PI / 180)), V(2, 8, 0)), false},
	};
	for (const CCoplanarCase& Case : lCoplanarCases)
	{
		EXPECT_EQ(spP->IsCoplanar(*Case.m_spOther), Case.m_bCoplanar) << Case.m_pName;
		if (Case.m_spOther->m_lVertices[0].z == 0)
		{
			EXPECT_EQ(Case.m_spOther->IsCoplanar(*spP), Case.m_bCoplanar) << Case.m_pName << ", the other way";
		}
	}

	// A cut through the middle gives two pieces; a plane beside the portal releases the
	// empty piece.
	TPtr<CPortal> spFront, spBack;
	spP->Cut(NBSPTest::Plane(1, 0, 0, -4), spFront, spBack);
	ASSERT_TRUE(spFront && spBack);
	EXPECT_NEAR(CalcPolygonArea(spFront->m_lVertices.GetBasePtr(), spFront->m_lVertices.Len()), 60.0, 1e-9);
	EXPECT_NEAR(CalcPolygonArea(spBack->m_lVertices.GetBasePtr(), spBack->m_lVertices.Len()), 40.0, 1e-9);
	EXPECT_EQ(spFront->m_iNodeFront, 2);
	EXPECT_EQ(spP->m_lVertices.Len(), 4);
	spP->Cut(NBSPTest::Plane(1, 0, 0, 20), spFront, spBack);
	EXPECT_TRUE(spFront);
	EXPECT_FALSE(spBack);
	// Touching along an edge is not a piece either.
	spP->Cut(NBSPTest::Plane(1, 0, 0, -10), spFront, spBack);
	EXPECT_FALSE(spFront);
	EXPECT_TRUE(spBack);

	spP->CutByPlane(NBSPTest::Plane(0, 1, 0, -6), false);
	EXPECT_NEAR(CalcPolygonArea(spP->m_lVertices.GetBasePtr(), spP->m_lVertices.Len()), 60.0, 1e-9);
}

TEST(XWBSPPortal, GetNextNeedsAFacingNode)
{
	TPtr<CPortal> spP = Square(0, 0, 1, 1);
	spP->m_iNodeFront = 4;
	spP->m_iNodeBack = 6;
	EXPECT_EQ(spP->GetNext(4), nullptr);
	EXPECT_EQ(spP->GetOtherNode(4), 6);
	EXPECT_EQ(spP->GetOtherNode(6), 4);
	std::string Message;
	EXPECT_EQ(FunctionOf([&] { spP->GetNext(5); }, &Message), "class CPortal::GetNext");
	EXPECT_EQ(Message, "Portal is not facing node. (5, iF 4, iB 6)");
}

// ---------------------------------------------------------------------------------
// Linking
// ---------------------------------------------------------------------------------
TEST(XWBSPPortal, LinkAndRemoveKeepBothListsWalkable)
{
	// Three portals between nodes 1 and 2, the middle one turned round, and one of node
	// 1 alone; lists (head first): node 1: e, c, b, a; node 2: c, b, a.
	for (int iRemove = 0; iRemove < 4; iRemove++)
	{
		CXR_BSP_Model Model;
		Model.m_lspPortalsA.SetLen(4);
		std::vector<TPtr<CPortal>> l = {Square(0, 0, 1, 1), Square(0, 0, 1, 1), Square(0, 0, 1, 1), Square(0, 0, 1, 1)};
		Model.Portal_AddToNodes(1, 2, l[0]);
		Model.Portal_AddToNodes(2, 1, l[1]);
		Model.Portal_AddToNodes(1, 2, l[2]);
		Model.Portal_AddToNodes(3, 1, l[3]);
		ASSERT_EQ(ListOf(Model.m_lspPortalsA, 1), (std::vector<CPortal*>{l[3], l[2], l[1], l[0]}));
		ASSERT_EQ(ListOf(Model.m_lspPortalsA, 2), (std::vector<CPortal*>{l[2], l[1], l[0]}));
		EXPECT_EQ(l[1]->m_iNodeFront, 2);

		// 0: tail of both, 1: middle of both (back in 1, front in 2), 2: head of 2 and
		// middle of 1, 3: head of 1 and the whole list of 3.
		CPortal* p = l[iRemove];
		Model.Portal_RemoveFromNodes(p);
		EXPECT_FALSE(p->IsLinked());
		EXPECT_EQ(p->m_iNodeFront, 0);
		EXPECT_EQ(p->m_iNodeBack, 0);
		for (int iNode = 1; iNode <= 3; iNode++)
		{
			std::vector<CPortal*> lList = ListOf(Model.m_lspPortalsA, iNode);
			EXPECT_EQ(std::count(lList.begin(), lList.end(), p), 0);
			ExpectConsistent(Model.m_lspPortalsA, iNode);
		}
		EXPECT_EQ(ListOf(Model.m_lspPortalsA, 1).size(), 3u);
		EXPECT_EQ(ListOf(Model.m_lspPortalsA, 2).size(), iRemove == 3 ? 3u : 2u);
		EXPECT_EQ(ListOf(Model.m_lspPortalsA, 3).size(), iRemove == 3 ? 0u : 1u);
		// The lists held the only other references.
		EXPECT_EQ(p->MRTC_ReferenceCount(), 1);
	}
}

TEST(XWBSPPortal, LongListsAreReleasedWithoutDeepRecursion)
{
	// 300 000 portals in node 1's list, in turn in front of it and behind it (the
	// outside on their other side): every portal is held only by the list, each through
	// the one before it. Releasing them one after the other does not overflow the stack;
	// a new build clears the lists the same way.
	for (bool bRebuild : {false, true})
	{
		CXR_BSP_Model Model;
		Model.m_lspPortalsA.SetLen(2);
		for (int i = 0; i < 300000; i++)
		{
			TPtr<CPortal> sp = new CPortal;
			if (i & 1)
				Model.Portal_AddToNodes(1, 0, sp);
			else
				Model.Portal_AddToNodes(0, 1, sp);
		}
		EXPECT_TRUE(Model.m_lspPortalsA[1]);
		if (bRebuild)
		{
			Portal_ReleaseHeads(Model.m_lspPortalsA);
			EXPECT_EQ(Model.m_lspPortalsA.Len(), 0);
		}
	}
}

TEST(XWBSPPortal, LinkingErrors)
{
	EXPECT_EQ(MessageOf([] {
		CXR_BSP_Model Model;
		Model.m_lspPortalsA.SetLen(3);
		TPtr<CPortal> sp = Square(0, 0, 1, 1);
		sp->m_spNextBack = Square(0, 0, 1, 1);
		Model.Portal_AddToNodes(1, 2, sp);
	}),
		"Portal already linked!");
	// Nodes that have no list, or one node on both sides, are refused before any link.
	for (std::pair<int, int> Nodes : {std::pair<int, int>(1, 3), std::pair<int, int>(-1, 1), std::pair<int, int>(2, 2)})
	{
		CXR_BSP_Model Model;
		Model.m_lspPortalsA.SetLen(3);
		TPtr<CPortal> sp = Square(0, 0, 1, 1);
		EXPECT_NE(MessageOf([&] { Model.Portal_AddToNodes(Nodes.first, Nodes.second, sp); }), "");
		EXPECT_FALSE(sp->IsLinked());
		EXPECT_EQ(Model.m_lspPortalsA[1], nullptr);
		EXPECT_EQ(Model.m_lspPortalsA[2], nullptr);
	}

	struct CCase
	{
		const char* m_pMessage;
		const char* m_pFunction;
		std::function<void(CXR_BSP_Model&, std::vector<TPtr<CPortal>>&)> m_Run;
	};
	// Each case starts from the lists node 1: c, b, a (fronts) and node 2: f, e, d
	// (backs of portals from the outside).
	const std::vector<CCase> lCases = {
		{"Fucked up linking. (1)", "class CXR_BSP_Model::Portal_AddToNode",
			[](CXR_BSP_Model& M, std::vector<TPtr<CPortal>>& l) {
				l[2]->m_iNodeFront = 5;
				M.Portal_AddToNodes(1, 0, Square(0, 0, 1, 1));
			}},
		{"Fucked up linking. (2)", "class CXR_BSP_Model::Portal_AddToNode",
			[](CXR_BSP_Model& M, std::vector<TPtr<CPortal>>& l) {
				l[5]->m_iNodeBack = 5;
				M.Portal_AddToNodes(0, 2, Square(0, 0, 1, 1));
			}},
		{"Fucked up linking. (2a)", "class CXR_BSP_Model::Portal_RemoveFromNodes",
			[](CXR_BSP_Model& M, std::vector<TPtr<CPortal>>& l) {
				l[2]->m_spNextFront = l[0];
				M.Portal_RemoveFromNodes(l[1]);
			}},
		{"Fucked up linking. (2b)", "class CXR_BSP_Model::Portal_RemoveFromNodes",
			[](CXR_BSP_Model& M, std::vector<TPtr<CPortal>>& l) {
				l[0]->m_pPrevFront = nullptr;
				M.Portal_RemoveFromNodes(l[1]);
			}},
		{"Fucked up linking. (1b)", "class CXR_BSP_Model::Portal_RemoveFromNodes",
			[](CXR_BSP_Model& M, std::vector<TPtr<CPortal>>& l) {
				l[1]->m_pPrevFront = l[0];
				M.Portal_RemoveFromNodes(l[2]);
			}},
		{"Fucked up linking. (4a)", "class CXR_BSP_Model::Portal_RemoveFromNodes",
			[](CXR_BSP_Model& M, std::vector<TPtr<CPortal>>& l) {
				l[5]->m_spNextBack = nullptr;
				M.Portal_RemoveFromNodes(l[4]);
			}},
		{"Fucked up linking. (4b)", "class CXR_BSP_Model::Portal_RemoveFromNodes",
			[](CXR_BSP_Model& M, std::vector<TPtr<CPortal>>& l) {
				l[3]->m_pPrevBack = l[5];
				M.Portal_RemoveFromNodes(l[4]);
			}},
		{"Fucked up linking. (3b)", "class CXR_BSP_Model::Portal_RemoveFromNodes",
			[](CXR_BSP_Model& M, std::vector<TPtr<CPortal>>& l) {
				l[4]->m_pPrevBack = nullptr;
				M.Portal_RemoveFromNodes(l[5]);
			}},
	};
	for (const CCase& Case : lCases)
	{
		CXR_BSP_Model Model;
		Model.m_lspPortalsA.SetLen(3);
		std::vector<TPtr<CPortal>> l;
		for (int i = 0; i < 6; i++)
		{
			l.push_back(Square(0, 0, 1, 1));
			if (i < 3)
				Model.Portal_AddToNodes(1, 0, l.back());
			else
				Model.Portal_AddToNodes(0, 2, l.back());
		}
		std::string Message;
		EXPECT_EQ(FunctionOf([&] { Case.m_Run(Model, l); }, &Message), Case.m_pFunction) << Case.m_pMessage;
		EXPECT_EQ(Message, Case.m_pMessage);
	}
}

TEST(XWBSPPortal, RenumberNodeMovesEveryPortalOfTheList)
{
	CXR_BSP_Model Model;
	Model.m_lspPortalsA.SetLen(4);
	std::vector<TPtr<CPortal>> l = {Square(0, 0, 1, 1), Square(0, 0, 1, 1), Square(0, 0, 1, 1)};
	Model.Portal_AddToNodes(2, 1, l[0]);
	Model.Portal_AddToNodes(3, 2, l[1]);
	Model.Portal_AddToNodes(2, 0, l[2]);
	Model.Portal_RenumberNode(2, 7, Model.m_lspPortalsA);
	EXPECT_EQ(l[0]->m_iNodeFront, 7);
	EXPECT_EQ(l[0]->m_iNodeBack, 1);
	EXPECT_EQ(l[1]->m_iNodeFront, 3);
	EXPECT_EQ(l[1]->m_iNodeBack, 7);
	EXPECT_EQ(l[2]->m_iNodeFront, 7);
	EXPECT_EQ(l[2]->m_iNodeBack, 0);
	// The root's list is renumbered as any other.
	Model.Portal_RenumberNode(1, 5, Model.m_lspPortalsA);
	EXPECT_EQ(l[0]->m_iNodeBack, 5);
	EXPECT_EQ(l[0]->m_iNodeFront, 7);
	// The caller moves the head; the list is then walked by the new number.
	CPortalHeads lHeads;
	lHeads.SetLen(8);
	lHeads[7] = Model.m_lspPortalsA[2];
	EXPECT_EQ(ListOf(lHeads, 7).size(), 3u);
}

// ---------------------------------------------------------------------------------
// The portal graph
// ---------------------------------------------------------------------------------
TEST(XWBSPPortal, RootPortalsOfAPointModel)
{
	CXR_BSP_Model Model;
	Model.m_lVertices.Add(V(5, -7, 9));
	NBSPTest::AddLeaf(Model, {}, 0);
	Model.m_lspPortalsA.SetLen(Model.m_lNodes.Len());
	const int nPlanes = Model.m_lPlanes.Len();
	Model.Portal_CreateRootPortals(1);
	std::vector<CPortal*> l = ListOf(Model.m_lspPortalsA, 1);
	ASSERT_EQ(l.size(), 6u);
	EXPECT_EQ(Model.m_lPlanes.Len(), nPlanes + 6);
	const CVec3Dfp64 Centre = V(5, -7, 9);
	std::vector<int> lAxes;
	for (CPortal* p : l)
	{
		EXPECT_EQ(p->m_iNodeFront, 0);
		EXPECT_EQ(p->m_iNodeBack, 1);
		ASSERT_EQ(p->m_lVertices.Len(), 4);
		EXPECT_NEAR(CalcPolygonArea(p->m_lVertices.GetBasePtr(), 4), 64.0 * 64.0, 1e-6);
		// The plane points out of the box, 32 from the point; the winding agrees.
		const CPlane3Dfp64& Plane = Model.m_lPlanes[p->m_iPlane];
		EXPECT_NEAR(Plane.Distance(Centre), -32.0, 1e-9);
		EXPECT_NEAR(p->GetWindingPlane().n.Dot(Plane.n), 1.0, 1e-9);
		for (int v = 0; v < 4; v++)
			for (int k = 0; k < 3; k++)
				EXPECT_NEAR(std::fabs(p->m_lVertices[v].k[k] - Centre.k[k]), 32.0, 1e-6);
	}
	// Head first: z-max, y-max, x-max, z-min, y-min, x-min.
	const CVec3Dfp64 lNormals[6] = {V(0, 0, 1), V(0, 1, 0), V(1, 0, 0), V(0, 0, -1), V(0, -1, 0), V(-1, 0, 0)};
	for (int i = 0; i < 6; i++)
		EXPECT_TRUE(Model.m_lPlanes[l[i]->m_iPlane].n.AlmostEqual(lNormals[i], 0)) << i;

	// The box is that of every vertex, the first one neither the lowest nor the highest:
	// -42..42 x -52..52 x -62..62, each side 42, 52 or 62 from the origin.
	CXR_BSP_Model Spread;
	for (const CVec3Dfp64& v : {V(0, 0, 0), V(10, -20, 30), V(-10, 20, -30)})
		Spread.m_lVertices.Add(v);
	NBSPTest::AddLeaf(Spread, {}, 0);
	Spread.m_lspPortalsA.SetLen(Spread.m_lNodes.Len());
	Spread.Portal_CreateRootPortals(1);
	const std::vector<CPortal*> lSpread = ListOf(Spread.m_lspPortalsA, 1);
	ASSERT_EQ(lSpread.size(), 6u);
	const fp64 lDistances[6] = {-62, -52, -42, -62, -52, -42};
	for (int i = 0; i < 6; i++)
		EXPECT_NEAR(Spread.m_lPlanes[lSpread[i]->m_iPlane].Distance(V(0, 0, 0)), lDistances[i], 1e-9) << i;
}

TEST(XWBSPPortal, TwoRoomsThroughADoorway)
{
	CXR_BSP_Model Model;
	AddMediums(Model);
	CRoomTree Tree(Model, DoorwayRooms());
	const int iA = NodeOf(Model, V(100, 100, 50)), iD = NodeOf(Model, V(270, 120, 50)), iB = NodeOf(Model, V(400, 100, 50));
	ASSERT_TRUE(iA && iD && iB);
	CLogCapture Log;
	Model.Portal_Build(0, XW_MEDIUM_VIS);
	EXPECT_EQ(Log.Lines("Portal_"),
		(std::vector<std::string>{"Portal_Build...", "Portal_DeleteVoidPortals...", "Portal_Build (nUserPortalFaces 0)"}));

	// Every leaf of the tree is a portal leaf; only the two doorway portals are left.
	for (int i = 1; i < Model.m_lNodes.Len(); i++)
	{
		if (Model.m_lNodes[i].IsLeaf())
		{
			EXPECT_TRUE(Model.m_lNodes[i].m_Flags & XW_BSPNODE_PORTALLEAF) << i;
		}
	}
	auto Check = [&] {
		std::vector<CPortal*> lAll = AllPortals(Model.m_lspPortalsA);
		EXPECT_EQ(lAll.size(), 2u);
		for (CPortal* p : lAll)
		{
			EXPECT_EQ(Model.m_lMediums[Model.m_lNodes[p->m_iNodeFront].m_iMedium].m_MediumFlags & XW_MEDIUM_VIS, XW_MEDIUM_VIS);
			EXPECT_EQ(Model.m_lMediums[Model.m_lNodes[p->m_iNodeBack].m_iMedium].m_MediumFlags & XW_MEDIUM_VIS, XW_MEDIUM_VIS);
			EXPECT_EQ(p->m_Flags, 0u);
			EXPECT_EQ(p->m_UserPortalID, 0u);
		}
		CPortal* pAD = PortalBetween(Model.m_lspPortalsA, iA, iD);
		ASSERT_TRUE(pAD);
		EXPECT_TRUE(PortalBetween(Model.m_lspPortalsA, iD, iB));
		// The doorway's cross-section, on its plane.
		EXPECT_NEAR(CalcPolygonArea(pAD->m_lVertices.GetBasePtr(), pAD->m_lVertices.Len()), 64.0 * 96.0, 1e-6);
		for (int v = 0; v < pAD->m_lVertices.Len(); v++)
			EXPECT_NEAR(pAD->m_lVertices[v].x, 256.0, 1e-9);
		// The winding faces the plane's way, and the front node is on the front side.
		const CPlane3Dfp64& Plane = Model.m_lPlanes[pAD->m_iPlane];
		EXPECT_NEAR(pAD->GetWindingPlane().n.Dot(Plane.n), 1.0, 1e-9);
		EXPECT_EQ(pAD->m_iNodeFront, Plane.Distance(V(270, 120, 50)) > 0 ? iD : iA);
		for (int i = 0; i < Model.m_lNodes.Len(); i++)
			if (Model.m_lNodes[i].IsLeaf())
				ExpectConsistent(Model.m_lspPortalsA, i);
	};
	Check();

	// The second pass of the portal-leaf step keeps them.
	Model.Portal_DeleteVoidPortals(1, XW_MEDIUM_VIS);
	Check();

	// With a mask no leaf has, nothing is left.
	Model.Portal_DeleteVoidPortals(1, XW_MEDIUM_FOG);
	EXPECT_TRUE(AllPortals(Model.m_lspPortalsA).empty());
}

TEST(XWBSPPortal, VoidPortalErrors)
{
	// Each case corrupts the doorway model after the graph is built and runs the pass
	// again; the message is matched by its start and its end.
	struct CCase
	{
		std::function<void(CXR_BSP_Model&, CPortal*)> m_Corrupt;
		std::string m_Start;
		std::string m_End;
	};
	const std::vector<CCase> lCases = {
		// A node outside the lists would reach the visibility sets and the records.
		{[](CXR_BSP_Model&, CPortal* p) { p->m_iNodeFront = 999; }, "(Portal_DelVoid) iNodeFront out of range ", ", 999"},
		{[](CXR_BSP_Model&, CPortal* p) { p->m_iNodeBack = -3; }, "(Portal_DelVoid) iNodeBack out of range ", ", -3"},
		{[](CXR_BSP_Model& M, CPortal*) { M.m_lNodes[M.GetLeaf(V(-100, -100, -100))].m_iMedium = 40; },
			"Invalid medium index 40, Num mediums 2", ""},
		{[](CXR_BSP_Model& M, CPortal*) { M.m_lspPortalsA[1] = Square(0, 0, 1, 1); }, "Internal error. (2)", ""},
	};
	for (size_t c = 0; c < lCases.size(); c++)
	{
		CXR_BSP_Model Model;
		AddMediums(Model);
		CRoomTree Tree(Model, DoorwayRooms());
		const int iA = NodeOf(Model, V(100, 100, 50)), iD = NodeOf(Model, V(270, 120, 50));
		Model.Portal_Build(0, XW_MEDIUM_VIS);
		CPortal* pAD = PortalBetween(Model.m_lspPortalsA, iA, iD);
		ASSERT_TRUE(pAD);
		lCases[c].m_Corrupt(Model, pAD);
		std::string Message;
		EXPECT_EQ(FunctionOf([&] { Model.Portal_DeleteVoidPortals(1, XW_MEDIUM_VIS); }, &Message), "class CXR_BSP_Model::Portal_DeleteVoidPortals") << c;
		EXPECT_EQ(Message.compare(0, lCases[c].m_Start.size(), lCases[c].m_Start), 0) << Message;
		EXPECT_TRUE(Message.size() >= lCases[c].m_End.size() &&
					Message.compare(Message.size() - lCases[c].m_End.size(), lCases[c].m_End.size(), lCases[c].m_End) == 0)
			<< Message;
	}
}

TEST(XWBSPPortal, UserPortalsAreMatchedThroughTheirFacePair)
{
	CXR_BSP_Model Model;
	AddMediums(Model);
	// The pair on the doorway's near opening, one face in A and its partner in D; a face
	// on A's outer wall, where no portal is; a face on the far opening whose partner is
	// missing.
	const int fA = AddUserPortalFace(Model, {V(256, 96, 0), V(256, 160, 0), V(256, 160, 96), V(256, 96, 96)}, 5, 0x12);
	const int fD = AddUserPortalFace(Model, {V(256, 96, 0), V(256, 96, 96), V(256, 160, 96), V(256, 160, 0)}, 5 | 0x8000, 0x34);
	const int fWall = AddUserPortalFace(Model, {V(0, 10, 10), V(0, 20, 10), V(0, 20, 20), V(0, 10, 20)}, 6, 0x56);
	const int fLone = AddUserPortalFace(Model, {V(288, 96, 0), V(288, 160, 0), V(288, 160, 96), V(288, 96, 96)}, 9, 0x78);
	std::vector<CRoom> lRooms = DoorwayRooms();
	lRooms[0].m_liExtraFaces = {fA, fWall};
	lRooms[1].m_liExtraFaces = {fD, fLone};
	CRoomTree Tree(Model, lRooms);
	const int iA = NodeOf(Model, V(100, 100, 50)), iD = NodeOf(Model, V(270, 120, 50)), iB = NodeOf(Model, V(400, 100, 50));

	CLogCapture Log;
	Model.Portal_Build(0, XW_MEDIUM_VIS);
	EXPECT_TRUE(Log.Has("Portal_Build (nUserPortalFaces 4)"));
	EXPECT_EQ(Log.Count("Trying to match 5"), 2);
	EXPECT_EQ(Log.Count("Trying to match 6"), 1);
	EXPECT_EQ(Log.Count("Trying to match 9"), 1);
	EXPECT_EQ(Log.Count("WARNING: Can't match userportal face."), 2);
	const std::vector<std::string> lFound = Log.Lines("Found portal for ");
	ASSERT_EQ(lFound.size(), 2u);
	EXPECT_EQ(std::set<std::string>(lFound.begin(), lFound.end()),
		(std::set<std::string>{"Found portal for 5, 00000012", "Found portal for 5, 00000034"}));

	// The id, and the flags of the face handled last.
	CPortal* pAD = PortalBetween(Model.m_lspPortalsA, iA, iD);
	ASSERT_TRUE(pAD);
	EXPECT_EQ(pAD->m_UserPortalID, 5u);
	EXPECT_EQ(lFound.back(), std::string(CStr("Found portal for 5, %.8x", pAD->m_Flags).Str()));
	CPortal* pDB = PortalBetween(Model.m_lspPortalsA, iD, iB);
	ASSERT_TRUE(pDB);
	EXPECT_EQ(pDB->m_UserPortalID, 0u);
	EXPECT_EQ(pDB->m_Flags, 0u);
}

TEST(XWBSPPortal, AUserPortalFaceMatchesAPortalOnlyWithEveryVertexOnItsPlane)
{
	// The face in A has its first corner 16 short of the doorway's plane x = 256, its
	// partner in D lies on it: only the partner finds the portal, and A's face gives the
	// warning.
	CXR_BSP_Model Model;
	AddMediums(Model);
	const int fBent = AddUserPortalFace(Model, {V(240, 96, 0), V(256, 160, 0), V(256, 160, 96), V(256, 96, 96)}, 11, 0x21);
	const int fPartner = AddUserPortalFace(Model, {V(256, 96, 0), V(256, 96, 96), V(256, 160, 96), V(256, 160, 0)}, 11 | 0x8000, 0x43);
	std::vector<CRoom> lRooms = DoorwayRooms();
	lRooms[0].m_liExtraFaces = {fBent};
	lRooms[1].m_liExtraFaces = {fPartner};
	CRoomTree Tree(Model, lRooms);
	const int iA = NodeOf(Model, V(100, 100, 50)), iD = NodeOf(Model, V(270, 120, 50));
	CLogCapture Log;
	Model.Portal_Build(0, XW_MEDIUM_VIS);
	EXPECT_EQ(Log.Lines("Found portal for "), (std::vector<std::string>{"Found portal for 11, 00000043"}));
	EXPECT_EQ(Log.Count("WARNING: Can't match userportal face."), 1);
	CPortal* pAD = PortalBetween(Model.m_lspPortalsA, iA, iD);
	ASSERT_TRUE(pAD);
	EXPECT_EQ(pAD->m_UserPortalID, 11u);
	EXPECT_EQ(pAD->m_Flags, 0x43u);
}

TEST(XWBSPPortal, StepHeightClasses)
{
	// Room A's floor at 0, room B's at h: the opening between them has its lowest edge h
	// above A's floor and on B's.
	struct CCase
	{
		fp64 m_Height;
		uint32 m_Class;
	};
	const std::vector<CCase> lCases = {{11, 0}, {12, 1}, {24, 1}, {25, 2}, {48, 2}, {49, 3}, {64, 3}, {65, 4}, {96, 4},
		{97, 5}, {128, 5}, {129, 6}, {192, 6}, {193, 7}, {250, 7}};
	for (const CCase& Case : lCases)
		for (int Order = 0; Order < 2; Order++)
			for (uint32 Mask : {uint32(XW_MEDIUM_NAVIGATION), uint32(XW_MEDIUM_VIS)})
			{
				CXR_BSP_Model Model;
				AddMediums(Model);
				const int iWalk = AddMedium(Model, XW_MEDIUM_AIR | XW_MEDIUM_VIS | XW_MEDIUM_NAVIGATION);
				std::vector<CRoom> lRooms = {CRoom(V(0, 0, 0), V(100, 100, 300), iWalk), CRoom(V(100, 0, Case.m_Height), V(200, 100, 300), iWalk)};
				if (Order)
					std::swap(lRooms[0], lRooms[1]);
				CRoomTree Tree(Model, lRooms);
				const int iA = NodeOf(Model, V(50, 50, 280)), iB = NodeOf(Model, V(150, 50, 280));
				CLogCapture Log;
				Model.Portal_Build(0, Mask);
				CPortal* p = PortalBetween(Model.m_lspPortalsA, iA, iB);
				ASSERT_TRUE(p) << Case.m_Height;
				EXPECT_EQ(AllPortals(Model.m_lspPortalsA).size(), 1u);
				if (Mask == XW_MEDIUM_VIS)
				{
					EXPECT_EQ(p->m_Flags, 0u);
					continue;
				}
				const bool bAFront = (p->m_iNodeFront == iA);
				const uint32 FromA = bAFront ? (p->m_Flags >> 2) & 7 : (p->m_Flags >> 5) & 7;
				const uint32 FromB = bAFront ? (p->m_Flags >> 5) & 7 : (p->m_Flags >> 2) & 7;
				EXPECT_EQ(FromA, Case.m_Class) << Case.m_Height << " order " << Order;
				EXPECT_EQ(FromB, 0u) << Case.m_Height;
				EXPECT_EQ(p->m_Flags & ~0xFCu, 0u);
				EXPECT_EQ(bAFront, Order == 1);
			}
}

TEST(XWBSPPortal, AFloorPortalIsNoFloorOfItsOwnLeaf)
{
	// A room of 25 x 4 (area 100) with a room on top of it: the opening between them is
	// 100 above the lower room's floor (class 5). The upper room's floor face holds the
	// opening; when its area is within 1 of the opening's it is left out and the upper
	// room has no floor below the opening (class 7), otherwise it is the floor the
	// opening lies on (class 0).
	struct CCase
	{
		fp64 m_UpperLength;
		uint32 m_UpperClass;
	};
	for (const CCase& Case : {CCase{25, 7}, CCase{25.125, 7}, CCase{25.375, 0}})
	{
		CXR_BSP_Model Model;
		AddMediums(Model);
		const int iWalk = AddMedium(Model, XW_MEDIUM_AIR | XW_MEDIUM_VIS | XW_MEDIUM_NAVIGATION);
		CRoomTree Tree(Model, {CRoom(V(0, 0, 0), V(25, 4, 100), iWalk), CRoom(V(0, 0, 100), V(Case.m_UpperLength, 4, 200), iWalk)});
		const int iLower = NodeOf(Model, V(10, 2, 50)), iUpper = NodeOf(Model, V(10, 2, 150));
		Model.Portal_Build(0, XW_MEDIUM_NAVIGATION);
		CPortal* p = PortalBetween(Model.m_lspPortalsA, iLower, iUpper);
		ASSERT_TRUE(p) << Case.m_UpperLength;
		EXPECT_NEAR(CalcPolygonArea(p->m_lVertices.GetBasePtr(), p->m_lVertices.Len()), 100.0, 1e-6);
		const bool bLowerFront = (p->m_iNodeFront == iLower);
		const uint32 FromLower = bLowerFront ? (p->m_Flags >> 2) & 7 : (p->m_Flags >> 5) & 7;
		const uint32 FromUpper = bLowerFront ? (p->m_Flags >> 5) & 7 : (p->m_Flags >> 2) & 7;
		EXPECT_EQ(FromLower, 5u) << Case.m_UpperLength;
		EXPECT_EQ(FromUpper, Case.m_UpperClass) << Case.m_UpperLength;
	}

	// The opening lies on a face when every vertex is within 0.01 of its plane: lifted
	// by 0.005 it still lies on the upper floor (no floor, class 7), by 0.015 it stands
	// on it (class 0).
	for (const std::pair<fp64, uint32>& Lift : {std::pair<fp64, uint32>(0.005, 7), std::pair<fp64, uint32>(0.015, 0)})
	{
		CXR_BSP_Model Model;
		AddMediums(Model);
		const int iWalk = AddMedium(Model, XW_MEDIUM_AIR | XW_MEDIUM_VIS | XW_MEDIUM_NAVIGATION);
		CRoomTree Tree(Model, {CRoom(V(0, 0, 0), V(25, 4, 100), iWalk), CRoom(V(0, 0, 100), V(25, 4, 200), iWalk)});
		const int iLower = NodeOf(Model, V(10, 2, 50)), iUpper = NodeOf(Model, V(10, 2, 150));
		Model.Portal_Build(0, XW_MEDIUM_VIS);
		CPortal* p = PortalBetween(Model.m_lspPortalsA, iLower, iUpper);
		ASSERT_TRUE(p);
		for (int v = 0; v < p->m_lVertices.Len(); v++)
			p->m_lVertices[v].z += Lift.first;
		Model.Portal_CalcStepHeights(1);
		const uint32 FromUpper = (p->m_iNodeFront == iUpper) ? (p->m_Flags >> 2) & 7 : (p->m_Flags >> 5) & 7;
		EXPECT_EQ(FromUpper, Lift.second) << Lift.first;
	}

	// A room between two others has a portal in its floor and one in its ceiling; both
	// faces are left out, so neither opening has a floor below it on that side.
	CXR_BSP_Model Model;
	AddMediums(Model);
	const int iWalk = AddMedium(Model, XW_MEDIUM_AIR | XW_MEDIUM_VIS | XW_MEDIUM_NAVIGATION);
	CRoomTree Tree(Model, {CRoom(V(0, 0, 0), V(25, 4, 100), iWalk), CRoom(V(0, 0, 100), V(25, 4, 200), iWalk),
							  CRoom(V(0, 0, 200), V(25, 4, 300), iWalk)});
	const int iMiddle = NodeOf(Model, V(10, 2, 150));
	Model.Portal_Build(0, XW_MEDIUM_NAVIGATION);
	for (int iOther : {NodeOf(Model, V(10, 2, 50)), NodeOf(Model, V(10, 2, 250))})
	{
		CPortal* p = PortalBetween(Model.m_lspPortalsA, iMiddle, iOther);
		ASSERT_TRUE(p) << iOther;
		const uint32 FromMiddle = (p->m_iNodeFront == iMiddle) ? (p->m_Flags >> 2) & 7 : (p->m_Flags >> 5) & 7;
		EXPECT_EQ(FromMiddle, 7u) << iOther;
	}
}

TEST(XWBSPPortal, EveryFaceAPortalLiesOnIsLeftOutOfItsLeafsSolid)
{
	// Leaf U (x < 0, z > 0) of a tree of two splits, x = 0 and z = 0, in either order:
	// its solid's faces are those of the splits from U up (the nearest first) and of the
	// model's box, which is the root portals' box. U's two portals lie on its floor and
	// on its side x = 0; both faces are left out, so from U neither has a floor (class 7).
	for (bool bFloorFirst : {true, false})
	{
		CXR_BSP_Model Model;
		AddMediums(Model);
		const int iWalk = AddMedium(Model, XW_MEDIUM_AIR | XW_MEDIUM_VIS | XW_MEDIUM_NAVIGATION);
		Model.m_lVertices.Add(V(-20, -10, -10));
		Model.m_lVertices.Add(V(10, 50, 10));
		Model.m_BoundBox = CBox3Dfp64(V(-52, -42, -42), V(42, 82, 42));
		NBSPTest::EnsureNullLeaf(Model);
		const CPlane3Dfp64 Floor = NBSPTest::Plane(0, 0, 1, 0), Side = NBSPTest::Plane(1, 0, 0, 0);
		// The root splits by one plane; its child on U's side by the other, U behind the x
		// split and in front of the z split.
		const int iRoot = NBSPTest::AddSplit(Model, bFloorFirst ? Side : Floor, 0, 0);
		const int iOther = NBSPTest::AddLeaf(Model, {}, iWalk), iU = NBSPTest::AddLeaf(Model, {}, iWalk),
				  iThird = NBSPTest::AddLeaf(Model, {}, iWalk);
		const int iChild = bFloorFirst ? NBSPTest::AddSplit(Model, Floor, iU, iThird) : NBSPTest::AddSplit(Model, Side, iThird, iU);
		Model.m_lNodes[iRoot].m_iFront = bFloorFirst ? iOther : iChild;
		Model.m_lNodes[iRoot].m_iBack = bFloorFirst ? iChild : iOther;
		Model.m_lNodes[iOther].m_iParent = iRoot;
		Model.m_lNodes[iChild].m_iParent = iRoot;
		ASSERT_EQ(Model.GetLeaf(V(-10, 0, 10)), iU);
		Model.Portal_Build(0, XW_MEDIUM_NAVIGATION);
		const std::vector<CPortal*> l = ListOf(Model.m_lspPortalsA, iU);
		ASSERT_EQ(l.size(), 2u) << bFloorFirst;
		for (CPortal* p : l)
		{
			const uint32 FromU = (p->m_iNodeFront == iU) ? (p->m_Flags >> 2) & 7 : (p->m_Flags >> 5) & 7;
			EXPECT_EQ(FromU, 7u) << bFloorFirst << " portal to " << p->GetOtherNode(iU);
		}
	}
}

TEST(XWBSPPortal, StepHeightOfAPortalAndASolid)
{
	// A floor portal is not its own floor: the leaf solid's face it lies on is left out.
	TPtr<CSolid> spSolid = CreateSolid(V(0, 0, 0), V(100, 100, 100));
	TPtr<CPortal> spP = new CPortal;
	spP->m_lVertices.Add(V(100, 0, 40));
	spP->m_lVertices.Add(V(100, 0, 60));
	spP->m_lVertices.Add(V(100, 50, 60));
	spP->m_lVertices.Add(V(100, 50, 41));
	// Lowest edge (100,50,41)-(100,0,40): its midpoint truncates to 40, one below the rest.
	EXPECT_NEAR(CXR_BSP_Model::Portal_GetStepHeight(*spSolid, *spP), 40.5, 1e-9);
	// Two edges whose midpoints truncate to 40: the first in the order (last, first),
	// (first, second), ... is taken, here the edge from the last vertex at 41 to the
	// first at 40.4, not the lower one from 40.4 to 40.
	TPtr<CPortal> spTie = new CPortal;
	spTie->m_lVertices.Add(V(100, 0, 40.4));
	spTie->m_lVertices.Add(V(100, 50, 40));
	spTie->m_lVertices.Add(V(100, 50, 60));
	spTie->m_lVertices.Add(V(100, 0, 41));
	EXPECT_NEAR(CXR_BSP_Model::Portal_GetStepHeight(*spSolid, *spTie), 40.7, 1e-9);
	TPtr<CSolid> spNoFloor = new CSolid;
	spNoFloor->AddPlane(NBSPTest::Plane(0, 0, 1, -100));
	EXPECT_EQ(CXR_BSP_Model::Portal_GetStepHeight(*spNoFloor, *spP), fp64(3.4028235e38));
	EXPECT_EQ(CXR_BSP_Model::Portal_GetStepHeight(*spSolid, CPortal()), fp64(3.4028235e38));
}

// ---------------------------------------------------------------------------------
// Leaf solids
// ---------------------------------------------------------------------------------
TEST(XWBSPPortal, LeafSolidsAndBoxPlanes)
{
	CPlane3Dfp64 lPlanes[6];
	CXR_BSP_Model::GetBoxPlanes(CVec3Dfp32(1, 2, 3), CVec3Dfp32(4, 5, 6), lPlanes);
	const CPlane3Dfp64 lExpected[6] = {NBSPTest::Plane(-1, 0, 0, 1), NBSPTest::Plane(0, -1, 0, 2), NBSPTest::Plane(0, 0, -1, 3),
		NBSPTest::Plane(1, 0, 0, -4), NBSPTest::Plane(0, 1, 0, -5), NBSPTest::Plane(0, 0, 1, -6)};
	for (int i = 0; i < 6; i++)
	{
		EXPECT_TRUE(lPlanes[i].n.AlmostEqual(lExpected[i].n, 0)) << i;
		EXPECT_EQ(lPlanes[i].d, lExpected[i].d) << i;
	}

	CXR_BSP_Model Model;
	AddMediums(Model);
	CRoomTree Tree(Model, DoorwayRooms());
	EXPECT_EQ(Model.CreateLeafSolid(0), nullptr);
	const int iD = NodeOf(Model, V(270, 120, 50));
	TPtr<CSolid> spD = Model.CreateLeafSolid(iD);
	ASSERT_TRUE(spD);
	EXPECT_EQ(spD->m_lspPlanes.Len(), 6);
	EXPECT_EQ(spD->m_lspFaces.Len(), 6);
	EXPECT_NEAR(spD->GetVolume(), 32.0f * 64.0f * 96.0f, 1.0f);
	EXPECT_TRUE(spD->m_BoundBox.m_Min.AlmostEqual(CVec3Dfp32(256, 96, 0), 0.001f));
	EXPECT_TRUE(spD->m_BoundBox.m_Max.AlmostEqual(CVec3Dfp32(288, 160, 96), 0.001f));
	// Every plane points out of the leaf.
	for (int i = 0; i < spD->m_lspPlanes.Len(); i++)
		EXPECT_LT(spD->m_lspPlanes[i]->m_Plane.Distance(V(270, 120, 50)), 0) << i;
	// The root's solid is the model's box.
	TPtr<CSolid> spRoot = Model.CreateLeafSolid(1);
	EXPECT_TRUE(spRoot->m_BoundBox.m_Min.AlmostEqual(CVec3Dfp32(-16, -16, -16), 0.001f));
	EXPECT_TRUE(spRoot->m_BoundBox.m_Max.AlmostEqual(CVec3Dfp32(560, 272, 144), 0.001f));

	// A parent that does not exist, and a path that runs in a circle.
	Model.m_lNodes[iD].m_iParent = 5000;
	EXPECT_EQ(FunctionOf([&] { Model.CreateLeafSolid(iD); }), "class CXR_BSP_Model::CreateLeafSolid");
	Model.m_lNodes[iD].m_iParent = iD;
	EXPECT_NE(MessageOf([&] { Model.CreateLeafSolid(iD); }).find("Corrupt tree"), std::string::npos);
}

TEST(XWBSPPortal, ANodePlaneOutsideItsCellGivesNoPortal)
{
	// The root splits at x = 1000, far outside the root portals' box around the origin.
	CXR_BSP_Model Model;
	AddMediums(Model);
	Model.m_lVertices.Add(V(0, 0, 0));
	const int iFront = NBSPTest::AddLeaf(Model, {}, MEDIUM_VIS), iBack = NBSPTest::AddLeaf(Model, {}, MEDIUM_VIS);
	const int iRoot = NBSPTest::AddSplit(Model, NBSPTest::Plane(1, 0, 0, -1000), iFront, iBack);
	// The split must be node 1: move it there.
	std::swap(Model.m_lNodes[1], Model.m_lNodes[iRoot]);
	Model.m_lNodes[iRoot].m_iParent = 1;
	Model.m_lNodes[1].m_iFront = iRoot;
	const int iFrontLeaf = iRoot;
	Model.m_lNodes[iBack].m_iParent = 1;
	Model.m_lspPortalsA.SetLen(Model.m_lNodes.Len());
	Model.Portal_CreateRootPortals(1);
	Model.Portal_CutNodePortals(1);
	EXPECT_EQ(ListOf(Model.m_lspPortalsA, iFrontLeaf).size(), 0u);
	EXPECT_EQ(ListOf(Model.m_lspPortalsA, iBack).size(), 6u);
	EXPECT_TRUE(Model.m_lNodes[iFrontLeaf].m_Flags & XW_BSPNODE_PORTALLEAF);
}

TEST(XWBSPPortal, AMissingChildIsTheOutsideAndOnlyGetsTheLeafFlag)
{
	// The root splits at x = 0 with a vis leaf in front and no back child (node 0): the
	// front leaf's cell is a box of five root-portal pieces and the node portal, which
	// faces node 0 behind it; node 0 is flagged as a portal leaf. Node 0 is solid, so
	// the void pass leaves no portal.
	CXR_BSP_Model Model;
	AddMediums(Model);
	Model.m_lVertices.Add(V(0, 0, 0));
	NBSPTest::EnsureNullLeaf(Model);
	const int iRoot = NBSPTest::AddSplit(Model, NBSPTest::Plane(1, 0, 0, 0), 0, 0);
	ASSERT_EQ(iRoot, 1);
	const int iFront = NBSPTest::AddLeaf(Model, {}, MEDIUM_VIS);
	Model.m_lNodes[iRoot].m_iFront = iFront;
	Model.m_lNodes[iFront].m_iParent = iRoot;
	Model.m_lspPortalsA.SetLen(Model.m_lNodes.Len());
	Model.Portal_CreateRootPortals(1);
	Model.Portal_CutNodePortals(1);
	EXPECT_TRUE(Model.m_lNodes[0].m_Flags & XW_BSPNODE_PORTALLEAF);
	EXPECT_TRUE(Model.m_lNodes[iFront].m_Flags & XW_BSPNODE_PORTALLEAF);
	const std::vector<CPortal*> l = ListOf(Model.m_lspPortalsA, iFront);
	EXPECT_EQ(l.size(), 6u);
	EXPECT_EQ(std::count_if(l.begin(), l.end(), [](CPortal* p) { return p->m_iNodeBack == 0; }), 1);
	Model.Portal_DeleteVoidPortals(1, XW_MEDIUM_VIS);
	EXPECT_TRUE(AllPortals(Model.m_lspPortalsA).empty());
	// The void pass takes node 0 as a leaf too: its medium index is checked. A child
	// beyond the node lists is passed over.
	Model.m_lNodes[0].m_iMedium = 40;
	EXPECT_EQ(MessageOf([&] { Model.Portal_DeleteVoidPortals(1, XW_MEDIUM_VIS); }), "Invalid medium index 40, Num mediums 2");
	Model.m_lNodes[0].m_iMedium = MEDIUM_SOLID;
	Model.m_lNodes[iRoot].m_iBack = Model.m_lspPortalsA.Len();
	EXPECT_EQ(MessageOf([&] { Model.Portal_DeleteVoidPortals(1, XW_MEDIUM_VIS); }), "");
}

TEST(XWBSPPortal, ATriangularNodePortalIsLinked)
{
	// The root cuts the box -32..32 around the origin along x + y = 0; behind it a node
	// splits the triangular prism at z = 0, so its portal is the triangle (-32, -32),
	// (32, -32), (-32, 32): half of 64 x 64.
	CXR_BSP_Model Model;
	AddMediums(Model);
	Model.m_lVertices.Add(V(0, 0, 0));
	NBSPTest::EnsureNullLeaf(Model);
	const fp64 h = std::sqrt(0.5);
	const int iRoot = NBSPTest::AddSplit(Model, NBSPTest::Plane(h, h, 0, 0), 0, 0);
	ASSERT_EQ(iRoot, 1);
	const int iFront = NBSPTest::AddLeaf(Model, {}, MEDIUM_VIS);
	const int iAbove = NBSPTest::AddLeaf(Model, {}, MEDIUM_VIS), iBelow = NBSPTest::AddLeaf(Model, {}, MEDIUM_VIS);
	const int iSplit = NBSPTest::AddSplit(Model, NBSPTest::Plane(0, 0, 1, 0), iAbove, iBelow);
	Model.m_lNodes[iRoot].m_iFront = iFront;
	Model.m_lNodes[iRoot].m_iBack = iSplit;
	Model.m_lNodes[iFront].m_iParent = iRoot;
	Model.m_lNodes[iSplit].m_iParent = iRoot;
	Model.Portal_Build(0, XW_MEDIUM_VIS);
	CPortal* p = PortalBetween(Model.m_lspPortalsA, iAbove, iBelow);
	ASSERT_TRUE(p);
	EXPECT_EQ(p->m_iNodeFront, iAbove);
	ASSERT_EQ(p->m_lVertices.Len(), 3);
	EXPECT_NEAR(CalcPolygonArea(p->m_lVertices.GetBasePtr(), 3), 2048.0, 1e-6);
	// The two halves of the prism also face the front leaf through the root's portal.
	EXPECT_TRUE(PortalBetween(Model.m_lspPortalsA, iFront, iAbove));
	EXPECT_TRUE(PortalBetween(Model.m_lspPortalsA, iFront, iBelow));
	EXPECT_EQ(AllPortals(Model.m_lspPortalsA).size(), 3u);
}
