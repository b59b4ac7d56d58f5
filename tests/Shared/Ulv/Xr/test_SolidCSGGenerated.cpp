// Generated brushes (boxes, wedges, many-sided cylinders, overlapping water and solid,
// a subtraction) through the three evaluations the world compiler runs per model:
// every output solid passes the checker; a grid of sample points away from every
// input plane lies in a selected input (by the tree's rules) exactly when it lies in
// an output, in exactly one output after the or-chain; two runs give the same
// solids. Degenerate brushes go through every chain operation with a defined result.
#include "SolidCSGTestSupport.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace NSolidTest;

namespace
{
const fp64 PI = 3.14159265358979323846;

// The box cut by the plane through its top x0 edge and its bottom x1 edge.
TPtr<CSolid> Wedge(fp64 x0, fp64 y0, fp64 z0, fp64 x1, fp64 y1, fp64 z1)
{
	TPtr<CSolid> spSolid = new CSolid;
	std::vector<CPlane3Dfp64> lP = {CPlane3Dfp64(CVec3Dfp64(-1, 0, 0), x0), CPlane3Dfp64(CVec3Dfp64(0, 1, 0), -y1),
		CPlane3Dfp64(CVec3Dfp64(0, -1, 0), y0), CPlane3Dfp64(CVec3Dfp64(0, 0, -1), z0)};
	CVec3Dfp64 n(z1 - z0, 0, x1 - x0);
	n.Normalize();
	lP.push_back(CPlane3Dfp64(n, -n.Dot(CVec3Dfp64(x0, 0, z1))));
	for (const CPlane3Dfp64& P : lP)
		spSolid->m_lspPlanes.Add(TPtr<CSolid_Plane>(new CSolid_Plane(P)));
	spSolid->UpdateMesh();
	return spSolid;
}

// An upright prism of _nSides sides around (cx, cy), from z0 to z1.
TPtr<CSolid> Cylinder(int _nSides, fp64 cx, fp64 cy, fp64 r, fp64 z0, fp64 z1)
{
	TPtr<CSolid> spSolid = new CSolid;
	spSolid->m_lspPlanes.Add(TPtr<CSolid_Plane>(new CSolid_Plane(CPlane3Dfp64(CVec3Dfp64(0, 0, 1), -z1))));
	spSolid->m_lspPlanes.Add(TPtr<CSolid_Plane>(new CSolid_Plane(CPlane3Dfp64(CVec3Dfp64(0, 0, -1), z0))));
	for (int i = 0; i < _nSides; i++)
	{
		const fp64 a = 2 * PI * (i + 0.5) / _nSides;
		const CVec3Dfp64 n(std::cos(a), std::sin(a), 0);
		spSolid->m_lspPlanes.Add(TPtr<CSolid_Plane>(new CSolid_Plane(CPlane3Dfp64(n, -(n.x * cx + n.y * cy) - r))));
	}
	spSolid->UpdateMesh();
	return spSolid;
}

TPtr<CSolidNode> Brush(TPtr<CSolid> _spSolid, int _BrushFlags = 0, int _Operation = 0, bool _bWater = false)
{
	TPtr<CSolidNode> spNode = new CSolidNode;
	spNode->m_spSolid = _spSolid;
	spNode->m_Operation = _Operation;
	if (_spSolid)
	{
		_spSolid->m_BrushFlags = _BrushFlags;
		if (_bWater)
			_spSolid->m_Medium.SetLiquid();
	}
	return spNode;
}

// A map's worth of brushes in one tree: structure and detail boxes, a wedge, three
// cylinders, water overlapping solid, navigation brushes and a subtraction group.
TPtr<CSolidNode> MakeMap()
{
	TPtr<CSolidNode> spRoot = new CSolidNode;
	auto Add = [&](TPtr<CSolidNode> _spNode) { spRoot->m_lspChildren.Add(_spNode); };
	Add(Brush(Box(0, 0, 0, 256, 256, 16), 1));   // floor
	Add(Brush(Box(0, 0, 0, 16, 256, 128), 1));   // wall
	Add(Brush(Box(8, 100, 0, 64, 164, 96), 1));  // overlapping the wall
	Add(Brush(Wedge(64, 0, 8, 160, 64, 72), 1));
	Add(Brush(Cylinder(8, 200, 64, 24, 0, 100), 1));
	Add(Brush(Cylinder(32, 128, 180, 30, 8, 80), 0));
	Add(Brush(Cylinder(64, 150, 190, 20, 40, 120), 0x80));
	Add(Brush(Box(96, 96, 8, 240, 240, 48), 0, 0, true)); // water over solid and cylinders
	Add(Brush(Box(180, 20, 10, 250, 120, 60), 0x81, 0, true));
	Add(Brush(Box(30, 30, 10, 50, 60, 200), 0x80));
	// A group whose brushes lose a slot.
	TPtr<CSolidNode> spGroup = Brush(nullptr);
	spGroup->m_lspChildren.Add(Brush(Box(100, 0, 80, 240, 40, 140), 1));
	spGroup->m_lspChildren.Add(Brush(Box(150, 10, 100, 200, 60, 130), 0));
	spGroup->m_lspChildren.Add(Brush(Box(120, -10, 90, 140, 50, 150), 0, 2));
	spGroup->m_lspChildren.Add(Brush(Cylinder(8, 210, 20, 12, 70, 160), 0, 2));
	Add(spGroup);
	return spRoot;
}

struct CEvaluation
{
	int m_Any, m_MatchMask, m_MatchValue;
	bool m_bOr; // the or-chain and merge, else the merge alone
};
const CEvaluation g_lEvaluations[] = {
	{0, 0x81, 1, true},    // structure
	{0x81, 0, -1, true},   // navigation
	{0, 0, 0, false},      // detail
};

bool Selected(const CSolid& _Solid, const CEvaluation& _E)
{
	return (_Solid.m_BrushFlags & _E.m_MatchMask) == _E.m_MatchValue || (_Solid.m_BrushFlags & _E.m_Any) != 0;
}

bool Inside(const CSolid& _Solid, const CVec3Dfp64& _p)
{
	return _Solid.m_lspFaces.Len() && _Solid.ClassifyPoint(_p, 0.0) == 2;
}

// Whether the point is in the node's result, by the tree's rules.
bool InTree(const CSolidNode& _Node, const CVec3Dfp64& _p, const CEvaluation& _E)
{
	bool bIn = false;
	for (int i = 0; i < _Node.m_lspChildren.Len(); i++)
		if (_Node.m_lspChildren[i]->m_Operation == 0)
			bIn = bIn || InTree(*_Node.m_lspChildren[i], _p, _E);
	for (int i = 0; i < _Node.m_lspChildren.Len(); i++)
		if (_Node.m_lspChildren[i]->m_Operation == 2 && InTree(*_Node.m_lspChildren[i], _p, _E))
			bIn = false;
	if (_Node.m_spSolid && Selected(*_Node.m_spSolid, _E) && Inside(*_Node.m_spSolid, _p))
		bIn = true;
	return bIn;
}

void CollectPlanes(const CSolidNode& _Node, std::vector<CPlane3Dfp64>& _lPlanes)
{
	if (_Node.m_spSolid)
		for (int i = 0; i < _Node.m_spSolid->m_lspPlanes.Len(); i++)
			_lPlanes.push_back(_Node.m_spSolid->m_lspPlanes[i]->m_Plane);
	for (int i = 0; i < _Node.m_lspChildren.Len(); i++)
		CollectPlanes(*_Node.m_lspChildren[i], _lPlanes);
}

// The world compiler's sequence for one evaluation.
TPtr<CSolid> Evaluate(CSolidNode& _Root, const CEvaluation& _E)
{
	_Root.EvaluateCSG(_E.m_Any, _E.m_MatchMask, _E.m_MatchValue, 0);
	TPtr<CSolid> spChain = _Root.m_spResult;
	_Root.ClearResults();
	if (_E.m_bOr)
	{
		spChain = CSolid::CSG_OrChain(spChain, true, true, nullptr);
		return CSolid::CSG_MergeChain(spChain, true, true, nullptr);
	}
	return CSolid::CSG_MergeChain(spChain, false, true, nullptr);
}

// Everything a solid is made of, exactly.
std::vector<fp64> Fingerprint(CSolid* _pChain)
{
	std::vector<fp64> l;
	for (CSolid* p : ChainOf(_pChain))
	{
		l.push_back(p->m_BrushFlags);
		for (int i = 0; i < p->m_lspPlanes.Len(); i++)
		{
			const CPlane3Dfp64& P = p->m_lspPlanes[i]->m_Plane;
			l.insert(l.end(), {P.n.x, P.n.y, P.n.z, P.d, fp64(p->m_lspPlanes[i]->m_Flags)});
		}
		for (int i = 0; i < p->m_lVerticesD.Len(); i++)
			l.insert(l.end(), {p->m_lVerticesD[i].x, p->m_lVerticesD[i].y, p->m_lVerticesD[i].z});
	}
	return l;
}
} // namespace

TEST(SolidCSGGenerated, ThreeEvaluationsKeepTheSelectedVolumeExactly)
{
	TPtr<CSolidNode> spMap = MakeMap();
	std::vector<CPlane3Dfp64> lPlanes;
	CollectPlanes(*spMap, lPlanes);
	NTestSupport::CLogCapture Log;
	for (const CEvaluation& E : g_lEvaluations)
	{
		TPtr<CSolid> spResult = Evaluate(*spMap, E);
		const std::vector<CSolid*> lOut = ChainOf(spResult);
		ASSERT_FALSE(lOut.empty());
		for (CSolid* p : lOut)
			EXPECT_EQ(CheckSolid(*p), "") << p->m_BoundBox.m_Min.x << " " << p->m_BoundBox.m_Min.y;

		int nPoints = 0, nInside = 0;
		for (fp64 x = -7.3; x < 262; x += 5.3)
			for (fp64 y = -11.1; y < 262; y += 5.9)
				for (fp64 z = -3.7; z < 205; z += 6.1)
				{
					const CVec3Dfp64 p(x, y, z);
					bool bNear = false;
					for (const CPlane3Dfp64& P : lPlanes)
						if (std::fabs(P.Distance(p)) < 0.02)
						{
							bNear = true;
							break;
						}
					if (bNear)
						continue;
					nPoints++;
					const bool bExpected = InTree(*spMap, p, E);
					int nIn = 0;
					for (CSolid* s : lOut)
						nIn += Inside(*s, p) ? 1 : 0;
					nInside += bExpected ? 1 : 0;
					// After the or-chain in exactly one solid; the detail chain may overlap.
					ASSERT_EQ(E.m_bOr ? nIn : std::min(nIn, 1), bExpected ? 1 : 0)
						<< E.m_Any << E.m_bOr << " at " << x << " " << y << " " << z;
				}
		EXPECT_GT(nPoints, 50000);
		EXPECT_GT(nInside, 2000);
	}
	EXPECT_EQ(Log.Count("WARNING"), 0);
	EXPECT_GE(Log.Count("    CSG nTested "), 2);
}

TEST(SolidCSGGenerated, TwoRunsGiveTheSameSolids)
{
	for (const CEvaluation& E : g_lEvaluations)
	{
		TPtr<CSolidNode> spA = MakeMap(), spB = MakeMap();
		EXPECT_EQ(Fingerprint(Evaluate(*spA, E)), Fingerprint(Evaluate(*spB, E)));
	}
}

TEST(SolidCSGGenerated, DegenerateBrushesGoThroughEveryChain)
{
	const fp64 NaN = std::nan("");
	// A flat box, a copy of a box over itself, a box with a NaN plane (the plane is
	// dropped: the box alone) and a brush of NaN planes only (no faces).
	std::function<TPtr<CSolid>()> lMake[] = {
		[] { return Box(0, 0, 0, 64, 64, 64); },
		[] { return Box(0, 0, 0, 64, 64, 64); },
		[] { return Box(10, 10, 10, 10, 50, 50); },
		[=] {
			TPtr<CSolid> sp = Box(32, 0, 0, 96, 64, 64);
			sp->m_lspPlanes.Add(TPtr<CSolid_Plane>(new CSolid_Plane(CPlane3Dfp64(CVec3Dfp64(NaN, 0, 0), 0))));
			sp->UpdateMesh();
			return sp;
		},
		[=] { return SolidOf({CPlane3Dfp64(CVec3Dfp64(NaN, 1, 0), 5), CPlane3Dfp64(CVec3Dfp64(0, 0, 1), NaN)}); },
	};
	auto MakeChain = [&]() {
		TPtr<CSolid> spChain;
		for (int i = 4; i >= 0; i--)
		{
			TPtr<CSolid> sp = lMake[i]();
			if (spChain)
				sp->LinkAfter(spChain);
			spChain = sp;
		}
		return spChain;
	};
	auto ExpectSolids = [](CSolid* _pChain, fp32 _Volume) {
		fp32 Volume = 0;
		for (CSolid* p : ChainOf(_pChain))
		{
			EXPECT_TRUE(!p->m_lspFaces.Len() || CheckSolid(*p) == "") << CheckSolid(*p);
			Volume += p->GetVolume();
		}
		EXPECT_NEAR(Volume, _Volume, 1.0f);
	};
	NTestSupport::CLogCapture Log;
	ExpectSolids(CSolid::CSG_OrChain(MakeChain(), true, true, nullptr), 96.0f * 64 * 64);
	EXPECT_LE(Log.Count("    CSG pass "), 10);
	TPtr<CSolid> spMerged = CSolid::CSG_MergeChain(MakeChain(), false, false, nullptr);
	EXPECT_EQ(ChainOf(spMerged).size(), 5u);
	ExpectSolids(CSolid::CSG_AndNotChain(MakeChain(), Box(-8, -8, -8, 40, 72, 72), true), 104.0f * 64 * 64);
	ExpectSolids(CSolid::CSG_AndNotChain(Box(-8, 0, 0, 200, 64, 64), MakeChain(), true), 112.0f * 64 * 64);
	ExpectSolids(CSolid::CSG_AndChain(MakeChain(), Box(16, 16, 16, 48, 48, 48)), 2 * 32.0f * 32 * 32 + 16.0f * 32 * 32);

	TPtr<CSolidNode> spRoot = new CSolidNode;
	for (int i = 0; i < 5; i++)
		spRoot->m_lspChildren.Add(Brush(lMake[i](), 1));
	spRoot->m_lspChildren.Add(Brush(Box(40, 0, 0, 50, 64, 64), 0, 2));
	for (const CEvaluation& E : g_lEvaluations)
		ExpectSolids(Evaluate(*spRoot, E), E.m_bOr ? 96.0f * 64 * 64 : 3 * 54.0f * 64 * 64);
	EXPECT_EQ(Log.Count("WARNING"), 0);
}
