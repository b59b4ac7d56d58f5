// CSG over chains of solids and the evaluation of the solid tree.
#include "SolidCSGTestSupport.h"
#include "LogCapture.h"
#include "ProgressCapture.h"
#include "MRTC_ObjectManager.h"

#include <gtest/gtest.h>

#include <set>

using namespace NSolidTest;

namespace
{
std::vector<std::string> BoxTexts(CSolid* _pChain)
{
	std::vector<std::string> l;
	for (CSolid* p : ChainOf(_pChain))
		l.push_back(BoxText(*p));
	return l;
}
} // namespace

TEST(SolidChain, OrChainLetsTheSolidMediumKeepItsVolume)
{
	// An air box inside a solid one: pass 1 lets the solid swallow it.
	TPtr<CSolid> spA = Box(0, 0, 0, 64, 64, 64), spB = Box(16, 16, 16, 48, 48, 48);
	spB->m_Medium.SetAir();
	NTestSupport::CLogCapture Log;
	TPtr<CSolid> spR = CSolid::CSG_OrChain(Chain({spB, spA}), true, false, nullptr);
	EXPECT_EQ(BoxTexts(spR), std::vector<std::string>{"0 0 0 - 64 64 64"});
	EXPECT_TRUE(spR->m_Medium.Equal(spA->m_Medium));
	EXPECT_EQ(Log.Lines("    CSG Merge ("), std::vector<std::string>{"    CSG Merge (2 -> 2 solids)"});
	EXPECT_EQ(Log.Count("    CSG nTested "), 1);
	EXPECT_EQ(Log.Count("    CSG pass"), 0); // not verbose

	// The brush flag goes first: an air structure brush keeps its volume from a solid
	// detail brush.
	TPtr<CSolid> spAir = Box(0, 0, 0, 64, 64, 64, 1), spRock = Box(32, 0, 0, 96, 64, 64);
	spAir->m_Medium.SetAir();
	TPtr<CSolid> spMixed = CSolid::CSG_OrChain(Chain({spRock, spAir}), true, false, nullptr);
	fp32 AirVolume = 0;
	for (CSolid* p : ChainOf(spMixed))
		if (p->m_BrushFlags & 1)
			AirVolume += p->GetVolume();
	EXPECT_NEAR(AirVolume, 64.0f * 64 * 64, 1.0f);
	EXPECT_NEAR(ChainVolume(spMixed), 96.0f * 64 * 64, 1.0f);
}

TEST(SolidChain, OrChainResolvesOverlapsIntoDisjointSolids)
{
	TPtr<CSolid> spA = Box(0, 0, 0, 64, 64, 64), spB = Box(32, 32, 0, 96, 96, 64);
	NTestSupport::CLogCapture Log;
	TPtr<CSolid> spR = CSolid::CSG_OrChain(Chain({spA, spB}), false, true, nullptr);
	const std::vector<CSolid*> lR = ChainOf(spR);
	EXPECT_TRUE(lR.size() == 2 || lR.size() == 3) << lR.size();
	for (CSolid* p : lR)
		EXPECT_EQ(CheckSolid(*p), "");
	for (size_t i = 0; i < lR.size(); i++)
		for (size_t j = i + 1; j < lR.size(); j++)
		{
			TPtr<CSolid> spT = lR[i]->CSG_And(*lR[j]);
			EXPECT_TRUE(!spT || spT->GetVolume() < 0.1f);
		}
	EXPECT_NEAR(ChainVolume(spR), 2 * 64.0f * 64 * 64 - 32.0f * 32 * 64, 1.0f);
	EXPECT_EQ(Log.Count("    CSG pass 1 (2/2 solids, 0 done)"), 1);
	EXPECT_EQ(Log.Count("    CSG Merge ("), 2);
	EXPECT_EQ(Log.Count("    CSG nTested "), 1);

	// An overlap of less than 0.1 cubic units is left: both unchanged.
	TPtr<CSolid> spC = Box(0, 0, 0, 64, 64, 64), spD = Box(63.99999, 0, 0, 128, 1, 1);
	TPtr<CSolid> spKept = CSolid::CSG_OrChain(Chain({spC, spD}), false, false, nullptr);
	std::multiset<std::string> lKept;
	for (CSolid* p : ChainOf(spKept))
		lKept.insert(BoxText(*p));
	EXPECT_EQ(lKept, (std::multiset<std::string>{BoxText(*spC), BoxText(*spD)}));
	EXPECT_EQ(CSolid::CSG_OrChain(nullptr, false, false, nullptr), nullptr);
}

TEST(SolidChain, OrChainStatisticsAndProgress)
{
	TPtr<NTestSupport::CRecordProgress> spProgress = new NTestSupport::CRecordProgress;
	AddProgressHandler(spProgress.Get());
	IProgress* pProgress =
		dynamic_cast<IProgress*>(MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.PROGRESS").Get());
	ASSERT_EQ(pProgress, static_cast<IProgress*>(spProgress.Get()));
	std::vector<TPtr<CSolid>> lsp;
	for (int i = 0; i < 6; i++)
		lsp.push_back(Box(i * 40, 0, 0, i * 40 + 64, 64, 64));
	NTestSupport::CLogCapture Log;
	TPtr<CSolid> spR = CSolid::CSG_OrChain(Chain(lsp), false, true, pProgress);
	RemoveProgressHandler(spProgress.Get());
	EXPECT_NEAR(ChainVolume(spR), (5 * 40 + 64) * 64.0f * 64, 2.0f);

	// Fractions of each loop rise from 0 to below 1.
	const std::vector<fp32>& l = spProgress->m_lFractions;
	ASSERT_FALSE(l.empty());
	int nRestarts = 0;
	for (size_t i = 0; i < l.size(); i++)
	{
		EXPECT_TRUE(l[i] >= 0 && l[i] < 1) << l[i];
		if (i && l[i] < l[i - 1])
		{
			EXPECT_EQ(l[i], 0.0f);
			nRestarts++;
		}
	}
	EXPECT_GT(nRestarts, 1);
	// Passes end, and the statistics line has its form.
	EXPECT_LE(Log.Count("    CSG pass "), 20);
	const std::vector<std::string> lStats = Log.Lines("    CSG nTested ");
	ASSERT_EQ(lStats.size(), 1u);
	int nTested = 0;
	fp32 Enum = 0, Live = 0;
	EXPECT_EQ(sscanf(lStats[0].c_str(), "    CSG nTested %d, Average enum %f / %f", &nTested, &Enum, &Live), 3);
	EXPECT_GT(nTested, 0);
	EXPECT_GT(Live, 0.0f);
}

TEST(SolidChain, AndChainsIntersectEverySolid)
{
	struct
	{
		TPtr<CSolid> m_spB;
		std::vector<std::string> m_lBoxes;
	} lCases[] = {
		{Box(16, 16, 16, 48, 48, 48), {"16 16 16 - 48 48 48"}},
		{Box(-8, -8, -8, 80, 80, 80), {"0 0 0 - 64 64 64"}},
		{Box(100, 0, 0, 164, 64, 64), {}},
	};
	for (auto& Case : lCases)
	{
		TPtr<CSolid> spA = Box(0, 0, 0, 64, 64, 64);
		TPtr<CSolid> spB = Case.m_spB;
		TPtr<CSolid> spR = CSolid::CSG_AndChain(spA, spB);
		EXPECT_EQ(BoxTexts(spR), Case.m_lBoxes);
		EXPECT_TRUE(!spR || spR.Get() != spB.Get());
	}
	// A larger box around the first keeps the first solid itself.
	TPtr<CSolid> spA = Box(0, 0, 0, 64, 64, 64);
	EXPECT_EQ(CSolid::CSG_AndChain(spA, Box(-8, -8, -8, 80, 80, 80)).Get(), spA.Get());
	// Several solids: the first result leads, the later ones follow it in reverse.
	TPtr<CSolid> spR = CSolid::CSG_AndChain(
		Chain({Box(0, 0, 0, 8, 8, 8), Box(10, 0, 0, 18, 8, 8), Box(20, 0, 0, 28, 8, 8)}), Box(-1, -1, -1, 30, 9, 9));
	EXPECT_EQ(BoxTexts(spR), (std::vector<std::string>{"0 0 0 - 8 8 8", "20 0 0 - 28 8 8", "10 0 0 - 18 8 8"}));
}

TEST(SolidChain, AndNotChainsSubtractEverySolid)
{
	// A slot through the middle: the two sides.
	TPtr<CSolid> spR = CSolid::CSG_AndNotChain(Box(0, 0, 0, 64, 64, 64), Box(24, -10, -10, 40, 100, 100), true);
	std::multiset<std::string> lBoxes;
	for (CSolid* p : ChainOf(spR))
	{
		lBoxes.insert(BoxText(*p));
		EXPECT_EQ(CheckSolid(*p), "");
	}
	EXPECT_EQ(lBoxes, (std::multiset<std::string>{"0 0 0 - 24 64 64", "40 0 0 - 64 64 64"}));

	// A subtrahend that does not overlap, or only touches: the solid itself, white.
	for (TPtr<CSolid> spB : {Box(100, 0, 0, 164, 64, 64), Box(64, 0, 0, 128, 64, 64)})
	{
		TPtr<CSolid> spA = Box(0, 0, 0, 64, 64, 64);
		spA->m_Color = 0xFF00FF00;
		NTestSupport::CLogCapture Log;
		TPtr<CSolid> spSame = CSolid::CSG_AndNotChain(spA, spB, false);
		EXPECT_EQ(spSame.Get(), spA.Get());
		EXPECT_EQ(spSame->m_spNext, nullptr);
		EXPECT_EQ(spSame->m_Color, CPixel32(0xFFFFFFFF));
		EXPECT_EQ(Log.Count("WARNING"), 0);
	}

	// Two subtrahends crossing a box, with and without few pieces: the same volume,
	// disjoint from both; few pieces gives no more solids.
	for (bool bFew : {false, true})
	{
		TPtr<CSolid> spB = Chain({Box(24, -10, -10, 40, 100, 100), Box(-10, 24, -10, 100, 40, 100)});
		TPtr<CSolid> spKeepB = spB->Duplicate(), spKeepB2 = spB->m_spNext->Duplicate();
		TPtr<CSolid> spOut = CSolid::CSG_AndNotChain(Chain({Box(0, 0, 0, 64, 64, 64), Box(0, 0, 100, 8, 8, 108)}), spB, bFew);
		EXPECT_NEAR(ChainVolume(spOut), (64.0f * 64 - 2 * 16 * 64 + 16 * 16) * 64 + 512, 1.0f) << bFew;
		for (CSolid* p : ChainOf(spOut))
		{
			EXPECT_EQ(CheckSolid(*p), "");
			for (CSolid* pB : {spKeepB.Get(), spKeepB2.Get()})
			{
				TPtr<CSolid> spT = p->CSG_And(*pB);
				EXPECT_TRUE(!spT || spT->GetVolume() < 0.1f);
			}
		}
		EXPECT_TRUE(!bFew || ChainOf(spOut).size() <= 5u) << ChainOf(spOut).size();
	}
	EXPECT_EQ(CSolid::CSG_AndNotChain(nullptr, Box(0, 0, 0, 1, 1, 1), true), nullptr);
	EXPECT_EQ(BoxTexts(CSolid::CSG_AndNotChain(Box(0, 0, 0, 1, 1, 1), nullptr, true)),
		std::vector<std::string>{"0 0 0 - 1 1 1"});
}

TEST(SolidChain, TreeEvaluationCombinesChildrenBeforeTheOwnBrush)
{
	// Own brush, a union child and a subtraction child.
	TPtr<CSolid> spOwn = Box(200, 0, 0, 208, 8, 8);
	TPtr<CSolidNode> spNode = Node(spOwn, {Node(Box(0, 0, 0, 64, 64, 64)), Node(Box(24, -10, -10, 40, 100, 100), {}, 2)});
	spNode->EvaluateCSG(0, 0, 0, 0);
	const std::vector<std::string> lR = BoxTexts(spNode->m_spResult);
	ASSERT_EQ(lR.size(), 3u);
	EXPECT_EQ(lR[1], "200 0 0 - 208 8 8");
	EXPECT_EQ((std::multiset<std::string>{lR[0], lR[2]}), (std::multiset<std::string>{"0 0 0 - 24 64 64", "40 0 0 - 64 64 64"}));
	EXPECT_NE(ChainOf(spNode->m_spResult)[1], spOwn.Get());
	EXPECT_EQ(spNode->m_lspChildren[0]->m_spResult, nullptr);
	EXPECT_EQ(spNode->m_lspChildren[1]->m_spResult, nullptr);

	// Only a subtraction child: nothing to subtract from, the own brush alone.
	TPtr<CSolidNode> spOnly = Node(Box(0, 0, 0, 64, 64, 64), {Node(Box(24, -10, -10, 40, 100, 100), {}, 2)});
	spOnly->EvaluateCSG(0, 0, 0, 0);
	EXPECT_EQ(BoxTexts(spOnly->m_spResult), std::vector<std::string>{"0 0 0 - 64 64 64"});

	// Intersection children cut what the unions gave; several unions are spliced after
	// the first one's first solid.
	TPtr<CSolidNode> spAnd = Node(nullptr, {Node(Box(0, 0, 0, 64, 64, 64)), Node(Box(100, 0, 0, 164, 64, 64)),
												Node(Box(32, 0, 0, 132, 64, 64), {}, 1)});
	spAnd->EvaluateCSG(0, 0, 0, 0);
	std::multiset<std::string> lAnd;
	for (const std::string& s : BoxTexts(spAnd->m_spResult))
		lAnd.insert(s);
	EXPECT_EQ(lAnd, (std::multiset<std::string>{"32 0 0 - 64 64 64", "100 0 0 - 132 64 64"}));
}

TEST(SolidChain, EvaluationMasksSelectStructureNavigationAndDetail)
{
	const int lFlags[] = {0, 1, 0x80, 0x81};
	TPtr<CSolidNode> spRoot = new CSolidNode;
	for (int i = 0; i < 4; i++)
		spRoot->m_lspChildren.Add(Node(Box(i * 100, 0, 0, i * 100 + 8, 8, 8, lFlags[i])));
	struct
	{
		int m_Any, m_MatchMask, m_MatchValue;
		std::set<int> m_lSelected;
	} lCases[] = {
		{0, 0x81, 1, {1}},              // structure
		{0x81, 0, -1, {1, 0x80, 0x81}}, // navigation
		{0, 0, 0, {0, 1, 0x80, 0x81}},  // detail
	};
	for (const auto& Case : lCases)
	{
		spRoot->EvaluateCSG(Case.m_Any, Case.m_MatchMask, Case.m_MatchValue, 0);
		std::set<int> lSelected;
		for (CSolid* p : ChainOf(spRoot->m_spResult))
			lSelected.insert(p->m_BrushFlags);
		EXPECT_EQ(lSelected, Case.m_lSelected) << Case.m_Any;
		spRoot->ClearResults();
	}
}
