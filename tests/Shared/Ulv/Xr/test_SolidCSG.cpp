// Pairwise CSG of brush solids: cuts, intersection, subtraction, union and merge.
// Every result must pass the solid checker and share no plane, face or mapping with
// its operands.
#include "SolidCSGTestSupport.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <set>

using namespace NSolidTest;

namespace
{
CVec3Dfp64 V(fp64 _x, fp64 _y, fp64 _z)
{
	return CVec3Dfp64(_x, _y, _z);
}

std::multiset<std::string> BoxTexts(CSolid* _pChain)
{
	std::multiset<std::string> l;
	for (CSolid* p : ChainOf(_pChain))
		l.insert(BoxText(*p));
	return l;
}

// Every solid of the chain passes the checker, and none shares an object with the
// operands; the chain's back pointers are consistent.
void ExpectSound(CSolid* _pChain, const std::vector<const CSolid*>& _lOperands)
{
	std::set<const void*> lUsed;
	for (const CSolid* pOp : _lOperands)
	{
		lUsed.insert(pOp);
		for (int i = 0; i < pOp->m_lspPlanes.Len(); i++)
		{
			lUsed.insert(pOp->m_lspPlanes[i].Get());
			lUsed.insert(pOp->m_lspPlanes[i]->m_spMapping.Get());
		}
		for (int i = 0; i < pOp->m_lspFaces.Len(); i++)
			lUsed.insert(pOp->m_lspFaces[i].Get());
	}
	lUsed.erase(nullptr);
	CSolid* pPrev = nullptr;
	for (CSolid* p : ChainOf(_pChain))
	{
		EXPECT_EQ(CheckSolid(*p), "");
		EXPECT_EQ(p->m_pPrev, pPrev);
		pPrev = p;
		EXPECT_FALSE(lUsed.count(p));
		for (int i = 0; i < p->m_lspPlanes.Len(); i++)
		{
			EXPECT_FALSE(lUsed.count(p->m_lspPlanes[i].Get()));
			EXPECT_FALSE(lUsed.count(p->m_lspPlanes[i]->m_spMapping.Get()));
		}
		for (int i = 0; i < p->m_lspFaces.Len(); i++)
			EXPECT_FALSE(lUsed.count(p->m_lspFaces[i].Get()));
	}
}

TPtr<CSolid_Mapping> Mapping(const char* _pSurface, fp32 _UOffset)
{
	TPtr<CSolid_MappingMAP> spMap = new CSolid_MappingMAP;
	spMap->m_SurfaceName = _pSurface;
	spMap->m_Mapping.m_UOffset = _UOffset;
	return TPtr<CSolid_Mapping>(spMap.Get());
}

// Gives every plane of the solid a mapping of the named surface.
void MapAll(CSolid& _S, const char* _pSurface)
{
	for (int i = 0; i < _S.m_lspPlanes.Len(); i++)
		_S.m_lspPlanes[i]->m_spMapping = Mapping(_pSurface, 0);
}

int PlaneIndexOf(const CSolid& _S, const CVec3Dfp64& _n, fp64 _d)
{
	return _S.GetPlaneIndex(CPlane3Dfp64(_n, _d), 0.001);
}
} // namespace

TEST(SolidCSG, CutsSplitAtThePlaneAndTreatSliversAsMissing)
{
	TPtr<CSolid> spA = Box(0, 0, 0, 64, 64, 64);
	spA->m_BrushFlags = 5;
	spA->m_Medium.SetLiquid();
	const CSolid_Plane Mid(CPlane3Dfp64(V(1, 0, 0), -32));
	TPtr<CSolid> spBack = spA->CSG_CutBack(Mid), spFront = spA->CSG_CutFront(Mid);
	ASSERT_TRUE(spBack && spFront);
	EXPECT_EQ(BoxText(*spBack), "0 0 0 - 32 64 64");
	EXPECT_EQ(BoxText(*spFront), "32 0 0 - 64 64 64");
	EXPECT_EQ(spBack->m_lspFaces.Len(), 6);
	EXPECT_EQ(spFront->m_lspFaces.Len(), 6);
	EXPECT_EQ(spFront->m_BrushFlags, 5);
	EXPECT_TRUE(spFront->m_Medium.Equal(spA->m_Medium));
	ExpectSound(spBack, {spA});
	ExpectSound(spFront, {spA});

	// Within 0.001 of a face: all of it behind, nothing in front.
	const CSolid_Plane Edge(CPlane3Dfp64(V(1, 0, 0), -64.0005));
	TPtr<CSolid> spWhole = spA->CSG_CutBack(Edge);
	ASSERT_TRUE(spWhole);
	EXPECT_EQ(BoxText(*spWhole), "0 0 0 - 64 64 64");
	EXPECT_EQ(spA->CSG_CutFront(Edge), nullptr);
	ExpectSound(spWhole, {spA});
	// Wholly in front: nothing behind.
	EXPECT_EQ(spA->CSG_CutBack(CSolid_Plane(CPlane3Dfp64(V(1, 0, 0), 10))), nullptr);

	// A copy whose face list is not its plane list is cut as planes and meshed again:
	// the same pieces, with A's attributes.
	TPtr<CSolid> spLoose = spA->Duplicate();
	spLoose->m_lspFaces.SetLen(5);
	for (TPtr<CSolid> spCut : {spLoose->CSG_CutBack(Mid), spLoose->CSG_CutFront(Mid)})
	{
		ASSERT_TRUE(spCut);
		EXPECT_EQ(spCut->m_lspFaces.Len(), 6);
		EXPECT_EQ(spCut->m_BrushFlags, 5);
		EXPECT_TRUE(spCut->m_Medium.Equal(spA->m_Medium));
		ExpectSound(spCut, {spLoose});
	}
	EXPECT_EQ(BoxText(*spLoose->CSG_CutBack(Mid)), "0 0 0 - 32 64 64");
	EXPECT_EQ(BoxText(*spLoose->CSG_CutFront(Mid)), "32 0 0 - 64 64 64");
}

TEST(SolidCSG, IntersectionKeepsTheCommonBoxWithTheFirstMedium)
{
	TPtr<CSolid> spA = Box(0, 0, 0, 64, 64, 64), spB = Box(32, 0, 0, 96, 64, 64);
	spA->m_Medium.SetLiquid();
	TPtr<CSolid> spT = spA->CSG_And(*spB);
	ASSERT_TRUE(spT);
	EXPECT_EQ(BoxText(*spT), "32 0 0 - 64 64 64");
	EXPECT_TRUE(spT->m_Medium.Equal(spA->m_Medium));
	EXPECT_EQ(spT->m_iNode, 0);
	ExpectSound(spT, {spA, spB});
	// Coplanar planes of both were added once.
	EXPECT_EQ(spT->GetNumPlanes(), 6);
	// A tetrahedron inside A (corners (8, 8, 8) and 32 along each axis from there):
	// four faces are a solid.
	const fp64 r = 1.0 / std::sqrt(3.0);
	TPtr<CSolid> spTetra = SolidOf({CPlane3Dfp64(V(-1, 0, 0), 8), CPlane3Dfp64(V(0, -1, 0), 8),
		CPlane3Dfp64(V(0, 0, -1), 8), CPlane3Dfp64(V(r, r, r), -56 * r)});
	TPtr<CSolid> spT4 = spA->CSG_And(*spTetra);
	ASSERT_TRUE(spT4);
	EXPECT_EQ(spT4->m_lspFaces.Len(), 4);
	EXPECT_NEAR(spT4->GetVolume(), 32.0f * 32 * 32 / 6, 1.0f);
	// Touching along a face only, or apart.
	EXPECT_EQ(spA->CSG_And(*Box(64, 0, 0, 128, 64, 64)), nullptr);
	EXPECT_EQ(spA->CSG_And(*Box(100, 0, 0, 128, 64, 64)), nullptr);
}

TEST(SolidCSG, UnionKeepsTheFirstWholeAndAddsThePiecesOfTheSecond)
{
	TPtr<CSolid> spA = Box(0, 0, 0, 64, 64, 64);
	struct
	{
		TPtr<CSolid> m_spB;
		std::multiset<std::string> m_lBoxes;
	} lCases[] = {
		{Box(16, 16, 16, 48, 48, 48), {"0 0 0 - 64 64 64"}},
		{Box(100, 0, 0, 164, 64, 64), {"0 0 0 - 64 64 64", "100 0 0 - 164 64 64"}},
		// Touching across a face: nothing overlaps, both stay whole.
		{Box(64, 0, 0, 128, 64, 64), {"0 0 0 - 64 64 64", "64 0 0 - 128 64 64"}},
		{Box(64, 64, 0, 128, 128, 64), {"0 0 0 - 64 64 64", "64 64 0 - 128 128 64"}},
		{Box(32, 0, 0, 96, 64, 64), {"0 0 0 - 64 64 64", "64 0 0 - 96 64 64"}},
	};
	for (auto& Case : lCases)
	{
		TPtr<CSolid> spU = spA->CSG_Or(*Case.m_spB);
		ASSERT_TRUE(spU);
		EXPECT_EQ(BoxText(*spU), "0 0 0 - 64 64 64");
		EXPECT_EQ(BoxTexts(spU), Case.m_lBoxes) << BoxText(*Case.m_spB);
		ExpectSound(spU, {spA, Case.m_spB});
	}

	// Overlapping at a corner: the pieces of B carry plane flag 1 on A's planes, where
	// B had no face, and B's own attributes.
	TPtr<CSolid> spB = Box(32, 32, 0, 96, 96, 64);
	spB->m_BrushFlags = 3;
	spB->m_Medium.SetAir();
	TPtr<CSolid> spU = spA->CSG_Or(*spB);
	ExpectSound(spU, {spA, spB});
	fp32 Volume = 0;
	for (CSolid* p : ChainOf(spU->m_spNext))
	{
		Volume += p->GetVolume();
		EXPECT_EQ(p->m_BrushFlags, 3);
		EXPECT_TRUE(p->m_Medium.Equal(spB->m_Medium));
		for (int i = 0; i < p->m_lspPlanes.Len(); i++)
		{
			const CPlane3Dfp64& P = p->m_lspPlanes[i]->m_Plane;
			const bool bOnA = spA->HasPlane(P, 0.01) || spA->HasOppositePlane(P, 0.01);
			const bool bOnB = spB->HasPlane(P, 0.01);
			EXPECT_EQ(p->m_lspPlanes[i]->m_Flags, (bOnA && !bOnB) ? 1 : 0);
		}
	}
	EXPECT_NEAR(Volume, 64.0f * 64 * 64 - 32.0f * 32 * 64, 1.0f);
}

// The plan of a union counts its solids before building them, and builds what
// CSG_Or gives: the same solids in the same order, once.
TEST(SolidCSG, UnionPlanCountsAndBuildsWhatTheUnionGives)
{
	// A meshed box with a plane more than it has faces: cut as solids, not as pieces.
	TPtr<CSolid> spUnmeshed = Box(40, 8, 8, 90, 50, 50);
	spUnmeshed->m_lspPlanes.Add(TPtr<CSolid_Plane>(new CSolid_Plane(CPlane3Dfp64(V(1, 0, 0), -1000))));
	const TPtr<CSolid> spA = Box(0, 0, 0, 64, 64, 64);
	const TPtr<CSolid> lspB[] = {Box(16, 16, 16, 48, 48, 48), Box(100, 0, 0, 164, 64, 64), Box(64, 0, 0, 128, 64, 64),
		Box(32, 32, 0, 96, 96, 64), Box(-10, 20, 20, 80, 40, 40), SolidOf(SpherePlanes(40, 50)), spUnmeshed};
	CSolid_OrPlan Unplanned;
	EXPECT_EQ(Unplanned.Len(), 0);
	EXPECT_FALSE(Unplanned.Build());
	for (const TPtr<CSolid>& spB : lspB)
		for (int Order = 0; Order < 2; Order++)
		{
			const CSolid& First = Order ? *spB : *spA;
			const CSolid& Second = Order ? *spA : *spB;
			TPtr<CSolid> spOr = First.CSG_Or(Second);
			CSolid_OrPlan Plan;
			Plan.Plan(First, Second);
			EXPECT_EQ(Plan.Len(), int(ChainOf(spOr).size())) << BoxText(*spB) << " " << Order;
			TPtr<CSolid> spBuilt = Plan.Build();
			const std::vector<CSolid*> lOr = ChainOf(spOr), lBuilt = ChainOf(spBuilt);
			ASSERT_EQ(lBuilt.size(), lOr.size());
			for (size_t i = 0; i < lOr.size(); i++)
			{
				EXPECT_EQ(BoxText(*lBuilt[i]), BoxText(*lOr[i]));
				EXPECT_EQ(lBuilt[i]->GetVolume(), lOr[i]->GetVolume());
				EXPECT_EQ(lBuilt[i]->GetNumPlanes(), lOr[i]->GetNumPlanes());
			}
			if (spB != spUnmeshed)
				ExpectSound(spBuilt, {spA, spB});
			EXPECT_FALSE(Plan.Build()); // its parts are used up
		}
}

TEST(SolidCSG, SubtractionLeavesWhatLiesOutside)
{
	TPtr<CSolid> spA = Box(0, 0, 0, 64, 64, 64);
	EXPECT_EQ(spA->CSG_AndNot(*Box(-10, -10, -10, 100, 100, 100), 0, false), nullptr);
	for (TPtr<CSolid> spB : {Box(100, 0, 0, 164, 64, 64), Box(64, 0, 0, 128, 64, 64)})
	{
		// Apart, or touching across a face: an unchanged copy.
		TPtr<CSolid> spC = spA->CSG_AndNot(*spB, 0, false);
		ASSERT_TRUE(spC);
		EXPECT_EQ(spC->m_spNext, nullptr);
		EXPECT_EQ(BoxText(*spC), "0 0 0 - 64 64 64");
		ExpectSound(spC, {spA, spB});
	}
	// A slot through the middle: the two sides, each merged to one box; new faces
	// where A had none carry the flags given.
	TPtr<CSolid> spSlot = Box(24, -10, -10, 40, 100, 100);
	TPtr<CSolid> spC = spA->CSG_AndNot(*spSlot, 0x40, false);
	EXPECT_EQ(BoxTexts(spC), (std::multiset<std::string>{"0 0 0 - 24 64 64", "40 0 0 - 64 64 64"}));
	ExpectSound(spC, {spA, spSlot});
	for (CSolid* p : ChainOf(spC))
	{
		const int iCut = std::max(PlaneIndexOf(*p, V(1, 0, 0), -24), PlaneIndexOf(*p, V(-1, 0, 0), 40));
		ASSERT_GE(iCut, 0);
		EXPECT_EQ(p->m_lspPlanes[iCut]->m_Flags, 0x40);
		EXPECT_EQ(p->m_lspPlanes[PlaneIndexOf(*p, V(0, 0, 1), -64)]->m_Flags, 0);
	}
}

TEST(SolidCSG, ClipTakesTheCutOrderGivingFewerPieces)
{
	// In a box, the region behind both "x >= 32" and "x + y >= 20": cut by the x plane
	// first, the diagonal cuts nothing more (1 piece); the other way round it cuts a
	// corner first (2 pieces).
	TPtr<CSolid> spA = Box(0, 0, 0, 64, 64, 64);
	const fp64 r = 1.0 / std::sqrt(2.0);
	TPtr<CSolid_Plane> spX = new CSolid_Plane(CPlane3Dfp64(V(-1, 0, 0), 32));
	TPtr<CSolid_Plane> spDiag = new CSolid_Plane(CPlane3Dfp64(V(-r, -r, 0), 20 * r));
	struct
	{
		bool m_bXFirst, m_bTryReverse;
		int m_nPieces;
	} lCases[] = {
		{true, false, 1},
		{false, false, 2},
		{false, true, 1},
		{true, true, 1},
	};
	// The same through whole solids: a copy whose face list is not its plane list.
	TPtr<CSolid> spLoose = spA->Duplicate();
	spLoose->m_lspFaces.SetLen(5);
	for (CSolid* pSource : {spA.Get(), spLoose.Get()})
		for (const auto& Case : lCases)
		{
			TList_Vector<spCSolid_Plane> lspPlanes;
			lspPlanes.Add(Case.m_bXFirst ? spX : spDiag);
			lspPlanes.Add(Case.m_bXFirst ? spDiag : spX);
			TPtr<CSolid> spC = pSource->CSG_AndNotClip(lspPlanes, 0, Case.m_bTryReverse);
			EXPECT_EQ(int(ChainOf(spC).size()), Case.m_nPieces) << Case.m_bXFirst << Case.m_bTryReverse << (pSource == spLoose);
			ExpectSound(spC, {spA});
			fp32 Volume = 0;
			for (CSolid* p : ChainOf(spC))
				Volume += p->GetVolume();
			EXPECT_NEAR(Volume, 32.0f * 64 * 64, 0.5f);
		}
	// A plane with nothing of the solid behind it leaves no region to take away: the
	// whole solid is kept, whichever form it has.
	TList_Vector<spCSolid_Plane> lspBeyond;
	lspBeyond.Add(TPtr<CSolid_Plane>(new CSolid_Plane(CPlane3Dfp64(V(-1, 0, 0), 100))));
	lspBeyond.Add(spX);
	for (CSolid* pSource : {spA.Get(), spLoose.Get()})
	{
		TPtr<CSolid> spC = pSource->CSG_AndNotClip(lspBeyond, 0, false);
		ASSERT_EQ(ChainOf(spC).size(), 1u);
		EXPECT_EQ(BoxText(*spC), "0 0 0 - 64 64 64");
	}
	// A tie keeps the forward order: the two cut planes of a slot.
	TList_Vector<spCSolid_Plane> lspSlot;
	lspSlot.Add(TPtr<CSolid_Plane>(new CSolid_Plane(CPlane3Dfp64(V(1, 0, 0), -40))));
	lspSlot.Add(TPtr<CSolid_Plane>(new CSolid_Plane(CPlane3Dfp64(V(-1, 0, 0), 24))));
	TPtr<CSolid> spTie = spA->CSG_AndNotClip(lspSlot, 0, true);
	ASSERT_EQ(ChainOf(spTie).size(), 2u);
	EXPECT_EQ(BoxText(*spTie), "0 0 0 - 24 64 64"); // the forward pass cut x = 40 first
}

TEST(SolidCSG, MergeJoinsSolidsSharingAWholeFace)
{
	TPtr<CSolid> spA = Box(0, 0, 0, 32, 64, 64);
	TPtr<CSolid> spB = Box(32, 0, 0, 64, 64, 64);
	TPtr<CSolid> spM = spA->CSG_Merge(*spB, false);
	ASSERT_TRUE(spM);
	EXPECT_EQ(BoxText(*spM), "0 0 0 - 64 64 64");
	EXPECT_EQ(spM->m_lspFaces.Len(), 6);
	ExpectSound(spM, {spA, spB});

	EXPECT_EQ(spA->CSG_Merge(*Box(32, 0, 0, 64, 32, 64), false), nullptr); // faces do not match
	EXPECT_EQ(spA->CSG_Merge(*Box(40, 0, 0, 64, 64, 64), false), nullptr); // apart
	TPtr<CSolid> spDense = Box(32, 0, 0, 64, 64, 64);
	spDense->m_Medium.m_Density = 2;
	EXPECT_EQ(spA->CSG_Merge(*spDense, false), nullptr);
	TPtr<CSolid> spStructure = Box(32, 0, 0, 64, 64, 64);
	spStructure->m_BrushFlags = 1;
	EXPECT_EQ(spA->CSG_Merge(*spStructure, false), nullptr); // structure with detail

	// The medium's merge flags: no merge for brushes without 0x81, no structure merge
	// for brushes with it.
	TPtr<CSolid> spNoMergeA = Box(0, 0, 0, 32, 64, 64), spNoMergeB = Box(32, 0, 0, 64, 64, 64);
	spNoMergeA->m_Medium.m_MediumFlags |= XW_MEDIUM_NOMERGE;
	spNoMergeB->m_Medium.m_MediumFlags |= XW_MEDIUM_NOMERGE;
	EXPECT_EQ(spNoMergeA->CSG_Merge(*spNoMergeB, false), nullptr);
	spNoMergeA->m_BrushFlags = spNoMergeB->m_BrushFlags = 0x80;
	EXPECT_TRUE(spNoMergeA->CSG_Merge(*spNoMergeB, false));
	spNoMergeA->m_Medium.m_MediumFlags ^= XW_MEDIUM_NOMERGE | XW_MEDIUM_NOSTRUCTUREMERGE;
	spNoMergeB->m_Medium = spNoMergeA->m_Medium;
	EXPECT_EQ(spNoMergeA->CSG_Merge(*spNoMergeB, false), nullptr);

	// L-shaped union: not convex.
	EXPECT_EQ(Box(0, 0, 0, 64, 32, 64)->CSG_Merge(*Box(0, 32, 0, 32, 64, 64), false), nullptr);

	// The two halves of a tetrahedron split through an edge (along z, by x = y) merge
	// into the tetrahedron: four faces are a solid.
	const fp64 h = 1.0 / std::sqrt(2.0), t = 1.0 / std::sqrt(3.0);
	const CPlane3Dfp64 Slant(V(t, t, t), -64 * t), Floor(V(0, 0, -1), 0);
	TPtr<CSolid> spHalfX = SolidOf({CPlane3Dfp64(V(-1, 0, 0), 0), Floor, Slant, CPlane3Dfp64(V(h, -h, 0), 0)});
	TPtr<CSolid> spHalfY = SolidOf({CPlane3Dfp64(V(0, -1, 0), 0), Floor, Slant, CPlane3Dfp64(V(-h, h, 0), 0)});
	ASSERT_EQ(CheckSolid(*spHalfX), "");
	ASSERT_EQ(CheckSolid(*spHalfY), "");
	TPtr<CSolid> spTetra = spHalfX->CSG_Merge(*spHalfY, false);
	ASSERT_TRUE(spTetra);
	EXPECT_EQ(spTetra->m_lspFaces.Len(), 4);
	EXPECT_EQ(BoxText(*spTetra), "0 0 0 - 64 64 64");
	EXPECT_NEAR(spTetra->GetVolume(), 64.0f * 64 * 64 / 6, 1.0f);

	// Neighbours for a merge: boxes no more than one unit apart on every axis, either way.
	const CBox3Dfp32 Unit(CVec3Dfp32(0, 0, 0), CVec3Dfp32(10, 10, 10));
	for (int k = 0; k < 3; k++)
		for (const fp32 Gap : {0.5f, 1.0f, 1.5f})
		{
			CBox3Dfp32 Beyond = Unit;
			Beyond.m_Min.k[k] = 10 + Gap;
			Beyond.m_Max.k[k] = 20 + Gap;
			EXPECT_EQ(CSolid::AreMergeNeighbours(Unit, Beyond), Gap <= 1.0f) << k << " " << Gap;
			EXPECT_EQ(CSolid::AreMergeNeighbours(Beyond, Unit), Gap <= 1.0f) << k << " " << Gap;
		}
}

TEST(SolidCSG, MergeComparesTheMappingsOfSharedPlanesUnlessIgnored)
{
	TPtr<CSolid> spA = Box(0, 0, 0, 32, 64, 64), spB = Box(32, 0, 0, 64, 64, 64);
	MapAll(*spA, "ROCK");
	MapAll(*spB, "ROCK");
	EXPECT_TRUE(spA->CSG_Merge(*spB, false));
	const int iTopB = PlaneIndexOf(*spB, V(0, 0, 1), -64);
	spB->m_lspPlanes[iTopB]->m_spMapping = Mapping("GRASS", 0);
	EXPECT_EQ(spA->CSG_Merge(*spB, false), nullptr);
	spB->m_lspPlanes[iTopB]->m_spMapping = Mapping("ROCK", 0);
	spB->m_lspPlanes[iTopB]->m_Flags = 1;
	EXPECT_EQ(spA->CSG_Merge(*spB, false), nullptr);
	spB->m_lspPlanes[iTopB]->m_Flags = 0;
	spB->m_lspPlanes[iTopB]->m_spMapping = nullptr;
	EXPECT_EQ(spA->CSG_Merge(*spB, false), nullptr); // no mapping only matches no mapping

	spB->m_lspPlanes[iTopB]->m_spMapping = Mapping("GRASS", 0);
	TPtr<CSolid> spM = spA->CSG_Merge(*spB, true);
	ASSERT_TRUE(spM);
	const int iTop = PlaneIndexOf(*spM, V(0, 0, 1), -64);
	ASSERT_GE(iTop, 0);
	EXPECT_EQ(std::string(spM->m_lspPlanes[iTop]->m_spMapping->m_SurfaceName.Str()), "ROCK");
	ExpectSound(spM, {spA, spB});
}

TEST(SolidCSG, DegenerateOperandsGiveDefinedResults)
{
	TPtr<CSolid> spA = Box(0, 0, 0, 64, 64, 64);
	// A brush without faces (every plane NaN), a flat one and a copy of A.
	const fp64 NaN = std::nan("");
	TPtr<CSolid> spNaN = SolidOf({CPlane3Dfp64(V(NaN, 0, 0), 1), CPlane3Dfp64(V(0, 1, 0), NaN)});
	TPtr<CSolid> spFlat = Box(10, 10, 10, 10, 50, 50);
	TPtr<CSolid> spSame = Box(0, 0, 0, 64, 64, 64);
	for (CSolid* pB : {spNaN.Get(), spFlat.Get(), spSame.Get()})
	{
		NTestSupport::CLogCapture Log;
		TPtr<CSolid> spAnd = spA->CSG_And(*pB);
		TPtr<CSolid> spOr = spA->CSG_Or(*pB);
		TPtr<CSolid> spNot = spA->CSG_AndNot(*pB, 0, true);
		TPtr<CSolid> spMerge = spA->CSG_Merge(*pB, false);
		ASSERT_TRUE(spOr);
		EXPECT_EQ(BoxText(*spOr), "0 0 0 - 64 64 64");
		EXPECT_EQ(spMerge, nullptr);
		for (CSolid* p : {spAnd.Get(), spOr.Get(), spNot.Get()})
			for (CSolid* q : ChainOf(p))
			{
				EXPECT_TRUE(!q->m_lspFaces.Len() || CheckSolid(*q) == "") << CheckSolid(*q);
			}
		EXPECT_EQ(Log.Count("WARNING"), 0);
		// Operations called on the odd solid.
		pB->CSG_And(*spA);
		pB->CSG_Or(*spA);
		pB->CSG_AndNot(*spA, 0, true);
		pB->CSG_Merge(*spA, true);
	}
	ASSERT_TRUE(spA->CSG_And(*spSame));
	EXPECT_EQ(BoxText(*spA->CSG_And(*spSame)), "0 0 0 - 64 64 64");
	EXPECT_EQ(spA->CSG_AndNot(*spSame, 0, true), nullptr);
}

TEST(SolidCSG, ChainSplicing)
{
	TPtr<CSolid> lsp[5];
	for (auto& sp : lsp)
		sp = new CSolid;
	// 0 -> 1, then 2 inserted after 0: 0 2 1.
	lsp[0]->LinkAfter(lsp[1]);
	lsp[2]->InsertAfter(lsp[0]);
	EXPECT_EQ(ChainOf(lsp[0]), (std::vector<CSolid*>{lsp[0], lsp[2], lsp[1]}));
	// The chain 3 -> 4 spliced after 2: 0 2 3 4 1.
	lsp[4]->InsertAfter(lsp[3]);
	lsp[3]->SpliceAfter(lsp[2]);
	EXPECT_EQ(ChainOf(lsp[0]), (std::vector<CSolid*>{lsp[0], lsp[2], lsp[3], lsp[4], lsp[1]}));
	for (CSolid* p : ChainOf(lsp[0]))
	{
		EXPECT_TRUE(!p->m_spNext || p->m_spNext->m_pPrev == p);
	}
	EXPECT_EQ(NTestSupport::MessageOf([&] { lsp[1]->InsertAfter(nullptr); }), "spLink == NULL");
	EXPECT_EQ(NTestSupport::MessageOf([&] { lsp[1]->SpliceAfter(nullptr); }), "spLink == NULL");
	EXPECT_EQ(ChainOf(lsp[0]).size(), 5u);
}

// Random pairs of tilted brushes (fixed seed): the operations' volumes add up,
// every piece passes the checker and no warning is written.
TEST(SolidCSG, VolumesOfRandomPairsAddUp)
{
	uint32 Seed = 2024;
	auto Rand = [&Seed](fp64 _Lo, fp64 _Hi) {
		Seed = Seed * 1664525u + 1013904223u;
		return _Lo + (_Hi - _Lo) * fp64(Seed >> 8) / fp64(1 << 24);
	};
	// A brush of _n planes tangent to a sphere, turned by a random rotation.
	auto RandomBrush = [&](int _n) {
		std::vector<CPlane3Dfp64> lP = SpherePlanes(_n, Rand(8, 40));
		const CVec3Dfp64 c(Rand(-30, 30), Rand(-30, 30), Rand(-30, 30));
		const fp64 a = Rand(0, 6.28), b = Rand(0, 6.28);
		for (CPlane3Dfp64& P : lP)
		{
			CVec3Dfp64 n(P.n.x * std::cos(a) - P.n.y * std::sin(a), P.n.x * std::sin(a) + P.n.y * std::cos(a), P.n.z);
			n = CVec3Dfp64(n.x, n.y * std::cos(b) - n.z * std::sin(b), n.y * std::sin(b) + n.z * std::cos(b));
			P = CPlane3Dfp64(n, P.d - n.Dot(c));
		}
		return SolidOf(lP);
	};
	NTestSupport::CLogCapture Log;
	int nOverlapping = 0;
	for (int i = 0; i < 60; i++)
	{
		TPtr<CSolid> spA = RandomBrush(6 + i % 11), spB = RandomBrush(4 + (i * 7) % 13);
		const fp32 VA = spA->GetVolume(), VB = spB->GetVolume();
		TPtr<CSolid> spAnd = spA->CSG_And(*spB);
		TPtr<CSolid> spNot = spA->CSG_AndNot(*spB, 0, i & 1);
		TPtr<CSolid> spOr = spA->CSG_Or(*spB);
		ExpectSound(spAnd, {spA, spB});
		ExpectSound(spNot, {spA, spB});
		ExpectSound(spOr, {spA, spB});
		const fp32 VAnd = spAnd ? spAnd->GetVolume() : 0, VNot = ChainVolume(spNot), VOr = ChainVolume(spOr);
		// The volume of the intersection without building it, and of a mesh update
		// without making it, are exactly those of the solids built.
		EXPECT_EQ(spA->CSG_AndVolume(*spB), spAnd ? VAnd : -1.0f) << i;
		if (spAnd)
		{
			std::vector<CPlane3Dfp64> lPlanes;
			for (int k = 0; k < spA->GetNumPlanes(); k++)
				lPlanes.push_back(spA->m_lspPlanes[k]->m_Plane);
			for (int k = 0; k < spB->GetNumPlanes(); k++)
				lPlanes.push_back(spB->m_lspPlanes[k]->m_Plane);
			TPtr<CSolid> spUnmeshed = SolidOf(lPlanes, false), spMeshed = SolidOf(lPlanes);
			fp32 MeshVolume = -1;
			CBox3Dfp32 MeshBox;
			EXPECT_EQ(spUnmeshed->GetMeshVolume(MeshVolume, MeshBox), spMeshed->m_lspFaces.Len()) << i;
			EXPECT_EQ(MeshVolume, spMeshed->GetVolume()) << i;
			EXPECT_EQ(MeshBox.m_Min, spMeshed->m_BoundBox.m_Min) << i;
			EXPECT_EQ(MeshBox.m_Max, spMeshed->m_BoundBox.m_Max) << i;
			EXPECT_EQ(spUnmeshed->m_lspFaces.Len(), 0); // unchanged
		}
		const fp32 Tol = 0.002f * (VA + VB) + 0.5f;
		nOverlapping += (VAnd > 1.0f && VAnd < std::min(VA, VB) - 1.0f) ? 1 : 0;
		EXPECT_NEAR(VAnd + VNot, VA, Tol) << i;
		EXPECT_NEAR(VOr, VA + VB - VAnd, Tol) << i;
		// The merge of the two sides of a cut gives back the whole.
		const CSolid_Plane Cut(spA->m_lspPlanes[0]->m_Plane.n.x > 0.5
				? CPlane3Dfp64(CVec3Dfp64(0, 1, 0), -spA->m_BoundPos.y)
				: CPlane3Dfp64(CVec3Dfp64(1, 0, 0), -spA->m_BoundPos.x));
		TPtr<CSolid> spBack = spA->CSG_CutBack(Cut), spFront = spA->CSG_CutFront(Cut);
		ASSERT_TRUE(spBack && spFront) << i;
		// The same planes and vertices as the mesh update of A's planes and the cut.
		std::vector<CPlane3Dfp64> lBackPlanes;
		for (int k = 0; k < spA->m_lspPlanes.Len(); k++)
			lBackPlanes.push_back(spA->m_lspPlanes[k]->m_Plane);
		lBackPlanes.push_back(Cut.m_Plane);
		TPtr<CSolid> spRef = SolidOf(lBackPlanes);
		ASSERT_EQ(spBack->GetNumPlanes(), spRef->GetNumPlanes()) << i;
		for (int k = 0; k < spRef->GetNumPlanes(); k++)
			EXPECT_EQ(spBack->m_lspPlanes[k]->m_Plane.d, spRef->m_lspPlanes[k]->m_Plane.d) << i;
		ASSERT_EQ(spBack->m_lVerticesD.Len(), spRef->m_lVerticesD.Len()) << i;
		for (int k = 0; k < spRef->m_lVerticesD.Len(); k++)
			EXPECT_TRUE(spBack->HasVertex(spRef->m_lVerticesD[k], 1e-6)) << i;
		EXPECT_NEAR(spBack->GetVolume() + spFront->GetVolume(), VA, 0.001f * VA + 0.5f);
		TPtr<CSolid> spWhole = spBack->CSG_Merge(*spFront, false);
		ASSERT_TRUE(spWhole) << i;
		EXPECT_NEAR(spWhole->GetVolume(), VA, 0.001f * VA + 0.5f);
	}
	EXPECT_GT(nOverlapping, 20);
	EXPECT_EQ(Log.Count("WARNING"), 0);
}

TEST(SolidCSG, ResultsOutsideTheOperandBoxesAreRefusedAsFailures)
{
	// Operands whose bound boxes say they end at z = 1 while their faces reach z = 64:
	// every result then leaves the boxes grown by one unit, which each operation takes
	// for a numerical failure, logging it and giving its fall-back.
	auto Stale = [](TPtr<CSolid> _sp) {
		_sp->m_BoundBox.m_Max.z = 1.0f;
		return _sp;
	};
	TPtr<CSolid> spA = Stale(Box(0, 0, 0, 64, 64, 64));
	TPtr<CSolid> spB = Stale(Box(32, 0, 0, 96, 64, 64));
	TPtr<CSolid> spNext = Stale(Box(64, 0, 0, 128, 64, 64));
	const std::string ABox = "0 0 0 - 64 64 64";
	{
		NTestSupport::CLogCapture Log;
		TPtr<CSolid> spAnd = spA->CSG_And(*spB);
		ASSERT_TRUE(spAnd);
		EXPECT_EQ(BoxText(*spAnd), "0 0 0 - 64 64 1"); // the copy of A, box and all
		EXPECT_EQ(spAnd->m_lspFaces.Len(), 6);
		EXPECT_EQ(Log.Count("WARNING: CSG_And failure detected!!!"), 1);
		EXPECT_FLOAT_EQ(spA->CSG_AndVolume(*spB), spA->GetVolume());
		EXPECT_EQ(Log.Count("WARNING: CSG_And failure detected!!!"), 2);
	}
	{
		NTestSupport::CLogCapture Log;
		TPtr<CSolid> spNot = spA->CSG_AndNot(*spB, 0, true);
		ASSERT_TRUE(spNot);
		EXPECT_EQ(spNot->m_spNext, nullptr);
		EXPECT_EQ(spNot->m_lspFaces.Len(), 6);
		EXPECT_FLOAT_EQ(spNot->GetVolume(), 64.0f * 64.0f * 64.0f);
		EXPECT_EQ(Log.Count("WARNING: CSG_AndNot failure detected!!!"), 1);
	}
	{
		NTestSupport::CLogCapture Log;
		TPtr<CSolid> spOr = spA->CSG_Or(*spB);
		ASSERT_TRUE(spOr);
		EXPECT_EQ(spOr->m_spNext, nullptr); // A alone
		EXPECT_FLOAT_EQ(spOr->GetVolume(), 64.0f * 64.0f * 64.0f);
		EXPECT_EQ(Log.Count("WARNING: CSG_Or failure detected!!!"), 1);
		// The same when B is cut as whole solids (its face list is not its plane list).
		TPtr<CSolid> spLooseB = Stale(spB->Duplicate());
		spLooseB->m_lspFaces.SetLen(5);
		TPtr<CSolid> spLooseOr = spA->CSG_Or(*spLooseB);
		ASSERT_TRUE(spLooseOr);
		EXPECT_EQ(spLooseOr->m_spNext, nullptr);
		EXPECT_EQ(Log.Count("WARNING: CSG_Or failure detected!!!"), 2);
	}
	{
		NTestSupport::CLogCapture Log;
		EXPECT_EQ(spA->CSG_Merge(*spNext, false), nullptr);
		EXPECT_EQ(Log.Count("WARNING: CSG_Merge failure detected!!!"), 1);
	}
	// With their boxes brought up to date the same operands give sound results.
	for (CSolid* p : {spA.Get(), spB.Get(), spNext.Get()})
		p->UpdateBound();
	NTestSupport::CLogCapture Log;
	EXPECT_EQ(BoxText(*spA->CSG_And(*spB)), "32 0 0 - 64 64 64");
	EXPECT_TRUE(spA->CSG_Merge(*spNext, false));
	EXPECT_EQ(Log.Count("WARNING"), 0);
	EXPECT_EQ(BoxText(*spA), ABox);
}

TEST(SolidCSG, MergeRefusesAShapeThatIsNotConvexAndCutsKeepWholeSides)
{
	// B shares A's face at x = 64 and widens in y beyond it: A's side planes would cut
	// B off, so the union is no convex solid.
	const fp64 l = std::sqrt(1.0 + 0.25 * 0.25);
	TPtr<CSolid> spA = Box(0, 0, 0, 64, 64, 64);
	TPtr<CSolid> spB = SolidOf({CPlane3Dfp64(V(-1, 0, 0), 64), CPlane3Dfp64(V(1, 0, 0), -128),
		CPlane3Dfp64(V(-0.25 / l, -1 / l, 0), 16 / l), CPlane3Dfp64(V(-0.25 / l, 1 / l, 0), -48 / l),
		CPlane3Dfp64(V(0, 0, -1), 0), CPlane3Dfp64(V(0, 0, 1), -64)});
	ASSERT_EQ(CheckSolid(*spB), "");
	EXPECT_EQ(BoxText(*spB), "64 -16 0 - 128 80 64");
	EXPECT_EQ(spA->CSG_Merge(*spB, false), nullptr);
	EXPECT_EQ(spB->CSG_Merge(*spA, false), nullptr);

	// A cut plane with the whole solid on one side: that side is a copy, the other none.
	CSolid_Plane Far(CPlane3Dfp64(V(1, 0, 0), -100));
	TPtr<CSolid> spBack = spA->CSG_CutBack(Far);
	ASSERT_TRUE(spBack);
	EXPECT_NE(spBack.Get(), spA.Get());
	EXPECT_EQ(BoxText(*spBack), "0 0 0 - 64 64 64");
	EXPECT_EQ(spA->CSG_CutFront(Far), nullptr);
	CSolid_Plane Near(CPlane3Dfp64(V(-1, 0, 0), 100)); // everything in front
	TPtr<CSolid> spFront = spA->CSG_CutFront(Near);
	ASSERT_TRUE(spFront);
	EXPECT_EQ(BoxText(*spFront), "0 0 0 - 64 64 64");
	EXPECT_EQ(spA->CSG_CutBack(Near), nullptr);
}

TEST(SolidCSG, ClipFacesNearAFaceOfTheSolidTakeItsMapping)
{
	// B's face lies within 0.1 of one of A's faces, facing the same way or the other:
	// the face the subtraction creates there takes the texture of A's face, and none of
	// the plane flags meant for faces where A had none.
	const struct
	{
		TPtr<CSolid> m_spB;
		CVec3Dfp64 m_CutNormal;
		fp64 m_CutD;
		fp32 m_UOffset;
	} lCases[] = {
		{Box(-10, -10, -10, 63.95, 74, 74), V(-1, 0, 0), 63.95, 5.0f}, // same as A's +x face
		{Box(-10, -10, -10, 0.05, 74, 74), V(-1, 0, 0), 0.05, 7.0f},   // opposite A's -x face
		{Box(63.95, -10, -10, 100, 74, 74), V(1, 0, 0), -63.95, 5.0f}, // opposite A's first plane
	};
	for (const auto& Case : lCases)
	{
		TPtr<CSolid> spA = Box(0, 0, 0, 64, 64, 64);
		MapAll(*spA, "wall");
		spA->m_lspPlanes[PlaneIndexOf(*spA, V(1, 0, 0), -64)]->m_spMapping = Mapping("wall", 5.0f);
		spA->m_lspPlanes[PlaneIndexOf(*spA, V(-1, 0, 0), 0)]->m_spMapping = Mapping("wall", 7.0f);
		for (bool bMeshed : {true, false})
		{
			SCOPED_TRACE(bMeshed);
			TPtr<CSolid> spSource = spA;
			if (!bMeshed)
			{
				// A copy whose face list is not its plane list: the clip cuts solids.
				spSource = spA->Duplicate();
				spSource->m_lspFaces.SetLen(5);
			}
			TPtr<CSolid> spC = spSource->CSG_AndNot(*Case.m_spB, 0x40, false);
			ASSERT_TRUE(spC);
			EXPECT_EQ(spC->m_spNext, nullptr);
			const int iCut = PlaneIndexOf(*spC, Case.m_CutNormal, Case.m_CutD);
			ASSERT_GE(iCut, 0) << BoxText(*spC);
			const CSolid_Plane& Cut = *spC->m_lspPlanes[iCut];
			EXPECT_EQ(Cut.m_Flags, 0);
			auto* pMap = dynamic_cast<CSolid_MappingMAP*>(Cut.m_spMapping.Get());
			ASSERT_NE(pMap, nullptr);
			EXPECT_EQ(pMap->m_Mapping.m_UOffset, Case.m_UOffset);
		}
	}
}
