// Animation and animation-list resources: sets found at creation and read on load or
// first use, the preload switch, compressed sets, sets that read nothing; lists with
// their slots, extension chains, limits and faults.
#include "WDataResTestSupport.h"

#include "WDataRes_Anim.h"
#include "XRAnim.h"
#include "XRAnimCompressed.h"

using namespace NWDataResTest;
using NTestSupport::MessageOf;

namespace
{
// Names sets and lists as a game would and checks what the resource manager makes of them, using
// files the fixture places in a data folder. Walk, Run and Packed are copied there before each
// test, while lists and faulty files are written by the test that needs them. A fault that the
// manager would reduce to index 0 is created directly instead, so that its error text can be
// compared.
class AnimRes : public ResWorld
{
public:
	void SetUp() override
	{
		ResWorld::SetUp();
		CopySeed("fuzz_XSA/animationset", "ANIM/Walk.XSA");
		CopySeed("fuzz_XSA/animationset", "ANIM/Run.XSA");
		CopySeed("fuzz_XSA/compressedset2", "ANIM/Packed.XSA");
	}
	CWRes_Anim* Anim(const char* _pName) { return As<CWRes_Anim>(_pName); }
	CWRes_AnimList* List(const char* _pName) { return As<CWRes_AnimList>(_pName); }
	std::string Slots(int _n, const char* _pValue = "Walk")
	{
		std::string Text = "*ANIMLIST\n{\n";
		for (int i = 0; i < _n; i++)
			Text += "*S" + std::to_string(i) + " " + _pValue + "\n";
		return Text + "}\n";
	}
	std::string ListError(const char* _pName)
	{
		TPtr<CWRes_AnimList> spRc;
		return CreateError(spRc, _pName, WRESOURCE_CLASS_ANIMLIST);
	}
};
} // namespace

TEST_F(AnimRes, ASetIsFoundAtCreationAndReadOnLoad)
{
	EXPECT_EQ(Index("ANM:Nope"), 0);
	EXPECT_EQ(ConsoleCount(g_Warning + "(CWRes_Anim::Create) Could not find " + Backslashed(m_Data) + "ANIM\\Nope.XSA"), 1);

	const int iRc = Index("ANM:Walk");
	CWRes_Anim* pRc = Anim("ANM:Walk");
	ASSERT_NE(pRc, nullptr);
	// New resources are loaded at creation (the manager's first create flags).
	ASSERT_TRUE(pRc->IsLoaded());
	CXR_Anim_Base* pSet = pRc->GetAnim();
	ASSERT_NE(pSet, nullptr);
	EXPECT_GT(pSet->m_lspSequences.Len(), 0);
	EXPECT_EQ(m_spMapData->GetResource_Anim(m_spMapData->GetResourceIndex_Anim("Walk")), pSet);

	// Unloaded, the set is read again on the next use.
	TPtr<CXR_Anim_Base> spOld = pSet;
	// spOld still holds the first set here. Without it the memory could be freed and given to the
	// next set, and comparing addresses would no longer prove a new read.
	m_spWData->Resource_Unload(iRc);
	EXPECT_FALSE(pRc->IsLoaded());
	ASSERT_NE(pRc->GetAnim(), nullptr);
	EXPECT_NE(pRc->GetAnim(), spOld.Get());

	// A compressed set is the object the reader answers.
	EXPECT_NE(dynamic_cast<CXR_Anim_Compressed*>(Anim("ANM:Packed")->GetAnim()), nullptr);
}

TEST_F(AnimRes, WithPreloadingOffTheFirstUseReadsTheSet)
{
	for (const char* pValue : {"0", "256"})
	{
		SetEnv("rs_preload_anim", pValue);
		const int iRc = Index("ANM:Run");
		// The unload comes first because a set may already be held: the second pass finds the one
		// that the first pass read at its end. Only a load that starts without a set shows what
		// the switch does.
		m_spWData->Resource_Unload(iRc);
		m_spWData->Resource_loadWait(iRc);
		// The member is read directly because GetAnim would itself read the set and hide that the
		// load had skipped it.
		EXPECT_EQ(Anim("ANM:Run")->m_spAnim, nullptr) << pValue;
		const int iMap = m_spMapData->GetResourceIndex_Anim("Run");
		EXPECT_NE(m_spMapData->GetResource_Anim(iMap), nullptr) << pValue;
		EXPECT_NE(Anim("ANM:Run")->m_spAnim, nullptr) << pValue;
	}
}

TEST_F(AnimRes, AReadThatGaveNoSetIsNotTriedAgain)
{
	Write("ANIM/Empty.XSA");
	{
		// Builds a well-formed data file whose one entry is not a set, so the reader finds nothing
		// rather than failing on a corrupt file.
		CDataFile DFile;
		DFile.Create((m_Data + "ANIM/Empty.XSA").c_str());
		DFile.BeginEntry("NOTHING");
		DFile.EndEntry(0, 0);
		DFile.Close();
	}
	CWRes_Anim* pRc = Anim("ANM:Empty");
	ASSERT_NE(pRc, nullptr);
	EXPECT_EQ(pRc->GetAnim(), nullptr);
	EXPECT_FALSE(pRc->m_bLoadable);
	// A good set now stands under the same name. The answer stays null even after an unload, so a
	// repaired file is not picked up by this resource.
	CopySeed("fuzz_XSA/animationset", "ANIM/Empty.XSA");
	m_spWData->Resource_Unload(pRc->m_iRc);
	EXPECT_EQ(pRc->GetAnim(), nullptr);
	// A set file that is corrupt fails the load.
	Write("ANIM/Bad.XSA", "not a data file");
	const int iBad = Index("ANM:Bad");
	m_spWData->Resource_loadWait(iBad);
	EXPECT_NE(m_spWData->GetResourceFlags(iBad) & WRESOURCE_FAILED, 0);
}

TEST_F(AnimRes, AListHoldsItsSlotsInOrder)
{
	// "Walk:010" is read as decimal 10, B has no colon and gets sequence 0, and C and D name no
	// animation. E names a set that has no file; it is the fifth entry and its warning says ID 4,
	// as slots count from 0.
	Write("ANIM/Base.XRG", "*ANIMLIST\n{\n*A \"Walk:010\"\n*B Run\n*C \"\"\n*D \":4\"\n*E \"Nope:1\"\n}\n");
	CWRes_AnimList* pList = List("ANL:Base");
	ASSERT_NE(pList, nullptr);
	EXPECT_EQ(pList->GetAnim(0, false), Anim("ANM:Walk")->GetAnim());
	EXPECT_EQ(pList->GetSequence(0), 10);
	EXPECT_EQ(pList->GetAnim(1, false), Anim("ANM:Run")->GetAnim());
	EXPECT_EQ(pList->GetSequence(1), 0);
	for (int i : {2, 3, 4, 5, 255})
		EXPECT_EQ(pList->GetAnim(i, false), nullptr) << i;
	EXPECT_EQ(pList->GetAnim(-1, true), nullptr);
	EXPECT_EQ(pList->GetAnim(256, true), nullptr);
	// An empty animation name is an empty slot without a message; one that cannot be
	// made warns.
	EXPECT_EQ(ConsoleCountPrefix(g_Warning + "(CWRes_AnimList::Create)"), 1);
	EXPECT_EQ(ConsoleCount(g_Warning + "(CWRes_AnimList::Create) Animlist Base had an invalid sequence (E=Nope:1) at ID 4"), 1);
	pList->GetAnim(2, true);
	EXPECT_EQ(ConsoleCount("Animation 2 in AnimList ANL:Base does not exist (Get)"), 1);
	// The animations are resources of the manager, not entries of the mapping.
	EXPECT_EQ(m_spMapData->GetNumResources(), 1);

	// A list without slots, a missing list.
	Write("ANIM/Empty.XRG", "*ANIMLIST\n");
	ASSERT_NE(List("ANL:Empty"), nullptr);
	for (int i = 0; i < 256; i++)
		ASSERT_EQ(List("ANL:Empty")->GetAnim(i, false), nullptr) << i;
	const size_t nLines = Console().size();
	EXPECT_EQ(Index("ANL:Nope"), 0);
	EXPECT_EQ(Index("ANL:"), 0);
	EXPECT_EQ(Console().size(), nLines);
}

TEST_F(AnimRes, AnExtendingListReplacesInPlaceAndAppends)
{
	// Slots are matched by key along the chain Base, Ext, Top. B in Ext replaces slot 1 with
	// Walk:7 though it stands before A, the empty values for A and C leave Walk:3 and Run:5 as
	// they were, and the new keys D and E go to slots 3 and 4.
	Write("ANIM/Base.XRG", "*ANIMLIST\n{\n*A \"Walk:3\"\n*B Run\n*C \"Run:5\"\n}\n");
	Write("ANIM/Ext.XRG", "*ANIMLIST Base\n{\n*B \"Walk:7\"\n*A \"\"\n*D \"Run:2\"\n}\n");
	Write("ANIM/Top.XRG", "*ANIMLIST Ext\n{\n*E \"Walk:9\"\n*C \"\"\n}\n");
	Write("ANIM/Orphan.XRG", "*ANIMLIST Missing\n{\n*A \"Run:1\"\n}\n");
	Write("ANIM/Loop.XRG", "*ANIMLIST Loop\n{\n*A \"Run:1\"\n}\n");
	CWRes_AnimList* pList = List("ANL:Top");
	ASSERT_NE(pList, nullptr);
	const std::pair<const char*, int> lSlots[] = {{"ANM:Walk", 3}, {"ANM:Walk", 7}, {"ANM:Run", 5}, {"ANM:Run", 2}, {"ANM:Walk", 9}};
	for (int i = 0; i < 5; i++)
	{
		EXPECT_EQ(pList->GetAnim(i, false), Anim(lSlots[i].first)->GetAnim()) << i;
		EXPECT_EQ(pList->GetSequence(i), lSlots[i].second) << i;
	}
	EXPECT_EQ(pList->GetAnim(5, false), nullptr);
	ASSERT_NE(List("ANL:Orphan"), nullptr);
	// A missing base is no error: the list is made from its own entries, which then start at slot
	// 0.
	EXPECT_EQ(List("ANL:Orphan")->GetSequence(0), 1);
	ASSERT_NE(List("ANL:Loop"), nullptr);
	EXPECT_EQ(List("ANL:Loop")->GetSequence(0), 1);
	EXPECT_EQ(ConsoleCount(g_Warning + "AnimList Loop extends itself through Loop"), 1);
}

TEST_F(AnimRes, TheListsLimitsAndFaultsAreClearErrors)
{
	// 256 entries, S0 to S255, fill the slots 0 to 255 and pass. One more, S256, is the first that
	// is refused.
	Write("ANIM/Full.XRG", Slots(256));
	Write("ANIM/Over.XRG", Slots(257));
	Write("ANIM/Seq.XRG", "*ANIMLIST\n{\n*A \"Walk:255\"\n*B \"Walk:256\"\n}\n");
	Write("ANIM/Other.XRG", "*NOTALIST\n{\n*A Walk\n}\n");
	Write("ANIM/BadBase.XRG", "*ANIMLIST Other\n{\n*A Walk\n}\n");
	ASSERT_NE(List("ANL:Full"), nullptr);
	EXPECT_EQ(List("ANL:Full")->GetAnim(255, false), Anim("ANM:Walk")->GetAnim());
	EXPECT_EQ(ListError("ANL:Over"), "AnimList Over contains more than 255 animations (S256=Walk)");
	EXPECT_EQ(ListError("ANL:Seq"), "AnimList Seq contains a sequence index greater than 255 (anim 1)");
	EXPECT_EQ(ListError("ANL:Other"), "File " + m_Data + "ANIM\\Other.XRG is an invalid AnimList");
	EXPECT_EQ(ListError("ANL:BadBase"), "File " + m_Data + "ANIM\\Other.XRG is an invalid AnimList");
	// Through the manager the failed creation is no resource.
	EXPECT_EQ(Index("ANL:Over"), 0);
}

TEST_F(AnimRes, EveryTruncationOfAListIsRefusedOrReads)
{
	const std::string Full = "*ANIMLIST\n{\n*A \"Walk:3\"\n*B Run\n*C \"\"\n*D \"Run:12\"\n}\n";
	for (size_t n = 0; n <= Full.size(); n++)
	{
		Write("ANIM/Cut.XRG", Full.substr(0, n));
		TPtr<CWRes_AnimList> spRc;
		bool bCreated = false;
		const std::string Error = CreateError(spRc, "ANL:Cut", WRESOURCE_CLASS_ANIMLIST, &bCreated);
		if (Error.empty() && bCreated)
		{
			// A cut before D leaves slot 3 empty, which reads as 0. A cut inside "Run:12" must not
			// pass as sequence 1.
			EXPECT_TRUE(spRc->GetSequence(3) == 0 || spRc->GetSequence(3) == 12) << n;
		}
	}
	Write("ANIM/Cut.XRG", Full);
	EXPECT_EQ(ListError("ANL:Cut"), "");
}
