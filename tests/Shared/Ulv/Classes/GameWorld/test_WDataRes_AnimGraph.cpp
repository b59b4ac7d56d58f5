// Animation-graph resources: the graph path with its extension rule, graphs read on
// load or first use and again after an unload, and the animation-graph lists with
// their entries.
#include "WDataResTestSupport.h"

#include "WDataRes_Anim.h"
#include "WDataRes_AnimGraph.h"
#include "XRAnim.h"
#include "XRAnimGraph.h"

using namespace NWDataResTest;

namespace
{
// Exercises graph and graph-list resources against files placed in the data folder. A name leads
// to a path, the manager makes the resource, and the graph or list is then taken from it, also
// after an unload. The last test works below that level: it fills a list by hand and follows its
// entries to the sequences in the world data.
class GraphRes : public ResWorld
{
public:
	void SetUp() override
	{
		ResWorld::SetUp();
		CopySeed("fuzz_AnimGraphFile/twostates.xag", "ANIM/Hero.xag");
		CopySeed("fuzz_XSA/animationset", "ANIM/Walk.XSA");
	}
	CXRAG_AnimList* AGList(const char* _pName)
	{
		CWRes_AGAnimList* pRc = As<CWRes_AGAnimList>(_pName);
		return pRc ? pRc->GetAnimList() : nullptr;
	}
};
} // namespace

TEST_F(GraphRes, AGraphIsFoundByItsPathAndReadOnUse)
{
	// The prefix is cut, and XAG is added only when the name does not already end in it. The
	// comparison ignores case and keeps the given spelling, so Hero.xAg stays as it is, while
	// Hero.xagx is no match and becomes Hero.xagx.XAG.
	EXPECT_EQ(CStr(WRes_AnimGraphPath(m_spWData, "XAG:Hero", "XAG")), CStr((m_Data + "ANIM\\Hero.XAG").c_str()));
	EXPECT_EQ(CStr(WRes_AnimGraphPath(m_spWData, "Hero.xAg", "XAG")), CStr((m_Data + "ANIM\\Hero.xAg").c_str()));
	EXPECT_EQ(CStr(WRes_AnimGraphPath(m_spWData, "Hero.xagx", "XAG")), CStr((m_Data + "ANIM\\Hero.xagx.XAG").c_str()));
	EXPECT_EQ(Index("XAG:Nope"), 0);
	EXPECT_EQ(ConsoleCount(g_Warning + "(CWRes_AnimGraph::Create) Could not find " + m_Data + "ANIM\\Nope.XAG"), 1);

	for (const char* pName : {"XAG:Hero", "XAG:hero.XAG"})
	{
		const int iRc = Index(pName);
		CWRes_AnimGraph* pRc = As<CWRes_AnimGraph>(pName);
		ASSERT_NE(pRc, nullptr) << pName;
		ASSERT_TRUE(pRc->IsLoaded());
		EXPECT_GT(pRc->GetAnimGraph()->GetNumStates(), 0);
		TPtr<CXRAG> spOld = pRc->GetAnimGraph();
		m_spWData->Resource_Unload(iRc);
		EXPECT_FALSE(pRc->IsLoaded());
		ASSERT_NE(pRc->GetAnimGraph(), nullptr);
		EXPECT_NE(pRc->GetAnimGraph(), spOld.Get());
	}
	// A graph file that does not read is held empty.
	Write("ANIM/Broken.XAG", "broken");
	// Unlike a missing file, a file that cannot be read still yields a resource and a graph
	// object, so a caller has to look at the number of states rather than for null.
	CWRes_AnimGraph* pBroken = As<CWRes_AnimGraph>("XAG:Broken");
	ASSERT_NE(pBroken, nullptr);
	ASSERT_NE(pBroken->GetAnimGraph(), nullptr);
	EXPECT_EQ(pBroken->GetAnimGraph()->GetNumStates(), 0);
	EXPECT_EQ(ConsoleCount("Error while reading '" + m_Data + "ANIM\\Broken.XAG'."), 1);
}

TEST_F(GraphRes, AListHoldsResourceIndicesAndSequences)
{
	Write("ANIM/Base.XRG", "*ANIMLIST\n{\n*A \"Walk:300\"\n*B Walk\n*C \"\"\n*D \"Nope:7\"\n}\n");
	Write("ANIM/Ext.XRG", "*ANIMLIST Base\n{\n*B \"Walk:2\"\n*E \"Walk:255\"\n}\n");
	CXRAG_AnimList* pList = AGList("XAL:Ext");
	ASSERT_NE(pList, nullptr);
	const int iWalk = m_spWData->FindResource("ANM:Walk");
	ASSERT_NE(iWalk, 0);
	// A gets 44, which is 300 - 256; B takes the value from Ext; C names nothing and gets 0 and
	// -1; the set of D cannot be made, so its index is 0 but the 7 stays; E is appended, and its
	// 255 is kept and not turned into -1.
	const std::pair<int, int> lExpected[] = {{iWalk, 44}, {iWalk, 2}, {0, -1}, {0, 7}, {iWalk, 255}};
	ASSERT_EQ(pList->m_lAnimations.Len(), 5);
	for (int i = 0; i < 5; i++)
	{
		EXPECT_EQ(pList->m_lAnimations[i].m_iAnimContainerResource, lExpected[i].first) << i;
		EXPECT_EQ(pList->m_lAnimations[i].m_iAnimSeq, lExpected[i].second) << i;
	}
	EXPECT_EQ(ConsoleCountPrefix(g_Warning + "(CWRes_AnimList"), 0);
	// A value without a colon is sequence 0.
	ASSERT_NE(AGList("XAL:Base"), nullptr);
	// Ext replaced this slot in its own list only; Base still has Walk at sequence 0.
	EXPECT_EQ(AGList("XAL:Base")->m_lAnimations[1].m_iAnimContainerResource, iWalk);
	EXPECT_EQ(AGList("XAL:Base")->m_lAnimations[1].m_iAnimSeq, 0);

	// No limit of 256; a missing file is an empty list; a bad file is an error.
	std::string Big = "*ANIMLIST\n{\n";
	for (int i = 0; i < 300; i++)
		Big += "*S" + std::to_string(i) + " Walk\n";
	Write("ANIM/Big.XRG", Big + "}\n");
	ASSERT_NE(AGList("XAL:Big"), nullptr);
	EXPECT_EQ(AGList("XAL:Big")->m_lAnimations.Len(), 300);
	ASSERT_NE(AGList("XAL:Nope"), nullptr);
	EXPECT_EQ(AGList("XAL:Nope")->m_lAnimations.Len(), 0);
	Write("ANIM/Other.XRG", "*NOTALIST\n");
	TPtr<CWRes_AGAnimList> spRc;
	EXPECT_EQ(CreateError(spRc, "XAL:Other", WRESOURCE_CLASS_AGANIMLIST), "File " + m_Data + "ANIM\\Other.XRG is an invalid AnimList");

	// Unloading keeps the list.
	const int iRc = Index("XAL:Ext");
	m_spWData->Resource_Unload(iRc);
	EXPECT_EQ(AGList("XAL:Ext"), pList);

	CXRAG_AnimList Grown;
	Grown.SetAnim(3, 5, 6);
	// Setting entry 3 of an empty list makes the entries 0 to 2 as well, and -1 marks them as
	// having no sequence.
	ASSERT_EQ(Grown.m_lAnimations.Len(), 4);
	EXPECT_EQ(Grown.m_lAnimations[0].m_iAnimSeq, -1);
	EXPECT_EQ(Grown.m_lAnimations[3].m_iAnimContainerResource, 5);
}

TEST_F(GraphRes, AListEntryGivesItsSequenceAndMarksTheAnimationUsed)
{
	const int iWalk = Index("ANM:Walk");
	ASSERT_NE(iWalk, 0);
	CXRAG_AnimList List;
	List.SetAnim(0, 0, 5);      // no animation
	List.SetAnim(1, 7, -1);     // no sequence
	List.SetAnim(2, iWalk, 0);
	List.SetAnim(3, iWalk, 200); // beyond the set
	List.SetAnim(4, 30000, 0);   // no such resource
	m_spWData->m_Clock = 42.5f;
	m_spWData->GetResource(iWalk)->m_LastUse = 1.0f;
	// -1 and 5 lie just outside the five entries, and position 2 is left out because it is the one
	// that works. Entry 3 gives no sequence either, yet its animation exists, so the use is still
	// noted.
	for (int iPos : {-1, 0, 1, 3, 4, 5})
		EXPECT_EQ(List.GetAnimSequence(m_spWData, iPos).Get(), nullptr) << iPos;
	EXPECT_EQ(m_spWData->GetResource(iWalk)->m_LastUse, 42.5f); // touched by entry 3
	// Set back so that the next check sees the touch by entry 2 and not the one before.
	m_spWData->GetResource(iWalk)->m_LastUse = 1.0f;
	TPtr<CXR_Anim_SequenceData> spSeq = List.GetAnimSequence(m_spWData, 2);
	ASSERT_NE(spSeq.Get(), nullptr);
	EXPECT_EQ(spSeq.Get(), As<CWRes_Anim>("ANM:Walk")->GetAnim()->GetSequence(0).Get());
	EXPECT_EQ(m_spWData->GetResource(iWalk)->m_LastUse, 42.5f);
	EXPECT_EQ(List.GetAnimSequence(nullptr, 2).Get(), nullptr);

	// The map data's lookups of graph and list resources, by class.
	const int iGraph = m_spMapData->GetResourceIndex_AnimGraph("Hero");
	Write("ANIM/L.XRG", "*ANIMLIST\n{\n*A Walk\n}\n");
	const int iList = m_spMapData->GetResourceIndex_AGAnimList("L");
	ASSERT_NE(iGraph, 0);
	ASSERT_NE(iList, 0);
	ASSERT_NE(m_spMapData->GetResource_AnimGraph(iGraph), nullptr);
	EXPECT_GT(m_spMapData->GetResource_AnimGraph(iGraph)->GetAnimGraph()->GetNumStates(), 0);
	EXPECT_EQ(m_spMapData->GetResource_AnimList(iGraph), nullptr);
	EXPECT_EQ(m_spMapData->GetResource_AnimGraph(iList), nullptr);
	ASSERT_NE(m_spMapData->GetResource_AnimList(iList), nullptr);
	EXPECT_EQ(m_spMapData->GetResource_AnimList(iList)->GetAnimList()->m_lAnimations.Len(), 1);
	// The number of resources is one past the last valid index, and 0 stands for no resource.
	for (int iBad : {-1, 0, m_spMapData->GetNumResources()})
	{
		EXPECT_EQ(m_spMapData->GetResource_AnimGraph(iBad), nullptr) << iBad;
		EXPECT_EQ(m_spMapData->GetResource_AnimList(iBad), nullptr) << iBad;
	}
}
