// CMWnd base: creation from GUI nodes and its refusals, keys, the "PLATFORM" test,
// layout and alignment, z-order, hit tests, the dump, and removal from a tree.
#include "WndTestSupport.h"
#include "NullDisplayContext.h"

#include "MDA_KeyContainer.h"
#include "MRTC_ObjectManager.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace NWndTest;
using NTestSupport::RaisedAt;

namespace
{
class WndBase : public WndFixture
{
};

std::string Gui(const std::string& _MainKeys, const std::string& _Children = "")
{
	return "*WINDOW Main\n{\n*CLASSNAME TestWnd\n*RGN \"0,0,640,480\"\n" + _MainKeys + "\n" + _Children + "}\n";
}

std::string Child(const std::string& _ID, const std::string& _Keys, const std::string& _Class = "TestWnd")
{
	return "*WINDOW " + _ID + "\n{\n*CLASSNAME " + _Class + "\n" + _Keys + "\n}\n";
}
} // namespace

TEST_F(WndBase, CreationRefusalsRaiseTheirMessages)
{
	EXPECT_EQ(RaisedAt([&] { Make(Gui("", "*WINDOW A\n{\n*RGN \"0,0,1,1\"\n}\n")); }),
		std::make_pair(std::string("No class name."), std::string("CreateChildren")));
	EXPECT_EQ(RaisedAt([&] { Make(Gui("", Child("A", "", "Foo"))); }).first, "Invalid classname: CMWnd_Foo");

	// An empty "WINDOW" node is skipped, even without a class.
	TPtr<CMWnd> spMain = Make(Gui("", "*WINDOW Empty\n"));
	ASSERT_TRUE(spMain);
	EXPECT_EQ(spMain->GetNumChildren(), 0);

	EXPECT_EQ(RaisedAt([&] { spMain->Create(m_spGui->FindChild("WINDOW", "Main", false), nullptr); }),
		std::make_pair(std::string("Window already created."), std::string("Create")));
	TPtr<CMWnd> spChild = new CMWnd;
	spChild->Create(spMain, CMWnd_Param(), "C");
	EXPECT_EQ(RaisedAt([&] { spMain->AddChild(spChild); }),
		std::make_pair(std::string("Window is already a child of this window."), std::string("AddChild")));
	EXPECT_EQ(RaisedAt([&] { spMain->ProcessCursor(); }).first, "This function is obsolete.");
	spChild->m_bLoopEnded = true;
	spChild->m_LoopResult = -2;
	EXPECT_EQ(RaisedAt([&] { spChild->DoModal(); }), std::make_pair(std::string("Temporarily disabled."), std::string("Wait")));
	EXPECT_FALSE(spChild->m_bLoopEnded);
	EXPECT_EQ(spChild->m_LoopResult, 0);

	// The key-container form: a node without a class.
	TPtr<CKeyContainerNode> spKeys = new CKeyContainerNode;
	const std::string Script = "{ { \"NAME\" \"Top\" \"CLASSNAME\" \"TestWnd\" { \"WINDOW\" \"Child\" } } }";
	spKeys->ReadFromMemory_r(Script.c_str(), int(Script.size()), true);
	EXPECT_EQ(RaisedAt([&] { MWnd_CreateWindowFromKeys(spKeys, "Top", nullptr); }).first, "No classname.");
	// Missing nodes, classes and unknown classes give null.
	EXPECT_FALSE(MWnd_CreateWindowFromKeys(spKeys, "Other", nullptr));
	EXPECT_FALSE(Make(Gui(""), "Other"));
	EXPECT_FALSE(Make("*WINDOW Main\n{\n*CLASSNAME Foo\n}\n"));
	EXPECT_FALSE(Make("*WINDOW Main\n{\n*RGN \"0,0,1,1\"\n}\n"));
}

TEST_F(WndBase, KeyContainerTreesTakeTheirIDsFromTheWindowKey)
{
	TPtr<CKeyContainerNode> spKeys = new CKeyContainerNode;
	const std::string Script = "{ { \"NAME\" \"Top\" \"CLASSNAME\" \"TestWnd\" \"RGN\" \"0,0,100,100\" "
								 "{ \"WINDOW\" \"Child\" \"CLASSNAME\" \"Text\" \"TEXT\" \"Hi\" } } }";
	spKeys->ReadFromMemory_r(Script.c_str(), int(Script.size()), true);
	TPtr<CMWnd> spTop = MWnd_CreateWindowFromKeys(spKeys, "Top", nullptr);
	ASSERT_TRUE(spTop);
	ASSERT_EQ(spTop->GetNumChildren(), 1);
	EXPECT_STREQ(spTop->GetChild(0)->m_ID.Str(), "Child");
	EXPECT_STREQ(dynamic_cast<CMWnd_Text*>(spTop->GetChild(0))->GetText().Str(), "Hi");
}

TEST_F(WndBase, KeysAccumulateAndLogWhatTheyDoNotKnow)
{
	TPtr<CMWnd> spMain = Make(Gui("", Child("A", "*STYLE \"TABSTOP, ONTOP\"\n*STYLE \"BOGUS,MOVABLE\"\n*STATUS \"INACTIVE\"\n"
											   "*STATUS \" DISABLED \"\n*STATUS WHATEVER\n*SIZE \"30,40\"\n*POS \"5,6\"") +
												 Child("B", "*POS \"5,6\"\n*SIZE \"30,40\"\n*BEHAVIOR Ps2\n*FULLSCREEN FALSE") +
												 Child("C", "*BEHAVIOR 2\n*FULLSCREEN 0\n*VIEW Nothing\n"
															"*ACCELLERATOR \"NOSUCHKEY,A,note 1\"") +
												 Child("D", "*BEHAVIOR NINTENDO\n*FULLSCREEN no")));
	ASSERT_TRUE(spMain);
	CMWnd* pA = spMain->FindItem("A");
	CMWnd* pB = spMain->FindItem("B");
	CMWnd* pC = spMain->FindItem("C");
	CMWnd* pD = spMain->FindItem("D");
	ASSERT_TRUE(pA && pB && pC && pD);
	EXPECT_EQ(pA->m_Style, WSTYLE_TABSTOP | WSTYLE_ONTOP | WSTYLE_MOVABLE);
	EXPECT_EQ(pA->m_Status, WSTATUS_INACTIVE | WSTATUS_DISABLED | WSTATUS_CREATED);
	EXPECT_TRUE(m_Log.Has("(CMWnd::EvaluateKey) Unknown style: BOGUS"));
	EXPECT_TRUE(m_Log.Has("(CMWnd::EvaluateKey) Unknown status: WHATEVER"));
	EXPECT_EQ(pA->GetPosition(), CRct(5, 6, 35, 46)); // POS after SIZE keeps the size
	EXPECT_EQ(pB->GetPosition(), CRct(5, 6, 35, 46)); // SIZE after POS keeps the corner
	EXPECT_EQ(pB->m_Behavior, WBEHAVIOR_PS2);
	EXPECT_EQ(pC->m_Behavior, 2);
	EXPECT_EQ(pD->m_Behavior, -1);
	EXPECT_FALSE(pB->m_bFullscreen);
	EXPECT_FALSE(pC->m_bFullscreen);
	EXPECT_TRUE(pD->m_bFullscreen);
	EXPECT_TRUE(m_Log.Has("(CMWnd::EvaluateKey) Failed to create view: Nothing"));
	EXPECT_FALSE(pC->m_spView);
	EXPECT_TRUE(m_Log.Has("(CMWnd::EvaluateKey) Invalid scancode definition NOSUCHKEY"));
	EXPECT_EQ(m_Env.Written("(CMWnd::EvaluateKey) Invalid scancode definition NOSUCHKEY"), 1);
	EXPECT_EQ(pC->m_lspAccellerators.Len(), 0);
}

TEST_F(WndBase, PlatformDecidesWhetherANodeIsMade)
{
	struct CCase
	{
		const char* m_pPlatform; // null: no key
		bool m_bNormal;
		bool m_bWide;
	};
	const CCase lCases[] = {
		{nullptr, true, true},
		{"PC", true, true},
		{"XBOX,PC", true, true},
		{"ALL,", true, true},
		{",", true, true}, // an empty mode and an empty list
		{"XBOX", false, false},
		{"WIDESCREEN,PC", false, true},
		{"NORMAL,PC", true, false},
	};
	for (const CCase& c : lCases)
		for (bool bWide : {false, true})
		{
			TPtr<NTestSupport::CNullDisplayContext> spWide = new NTestSupport::CNullDisplayContext;
			spWide->SetWidescreen(bWide);
			m_System.m_pSystem->m_spDisplay = spWide.Get();
			const std::string Key = c.m_pPlatform ? std::string("*PLATFORM \"") + c.m_pPlatform + "\"" : "";
			const bool bExpected = bWide ? c.m_bWide : c.m_bNormal;
			SCOPED_TRACE(std::string(c.m_pPlatform ? c.m_pPlatform : "(none)") + (bWide ? " wide" : " normal"));
			EXPECT_EQ(bool(Make(Gui(Key))), bExpected);
			TPtr<CMWnd> spMain = Make(Gui("", Child("A", "*RGN \"0,0,1,1\"\n" + Key)));
			ASSERT_TRUE(spMain);
			EXPECT_EQ(spMain->GetNumChildren(), bExpected ? 1 : 0);
			m_System.m_pSystem->m_spDisplay = nullptr;
		}
}

TEST_F(WndBase, AlignmentClientRegionAndMaximizing)
{
	TPtr<CMWnd> spMain = Make(Gui("", Child("L", "*RGN \"10,10,20,20\"\n*STATUS \"ALIGNX0_LEFT,ALIGNX0_RIGHT\"\n*ALIGN \"-50,0,0,0\"") +
										  Child("R", "*RGN \"10,10,20,20\"\n*STATUS \"ALIGNX0_RIGHT,ALIGNX0_LEFT\"\n*ALIGN \"-50,0,0,0\"") +
										  Child("M", "*RGN \"10,10,20,20\"\n*STATUS MAXIMIZED") +
										  Child("Z", "*RGN \"5,5,0,0\"\n*LOCALRGN \"100,100,0,50\"" +
													 Child("ZC", "*RGN \"1,2,3,4\"")) +
										  Child("G", "*RGN \"5,5,100,100\"\n*LOCALRGN \"7,8,20,20\"" +
													 Child("GC", "*RGN \"1,2,30,4\""))));
	ASSERT_TRUE(spMain);
	// Both x0 rules: the right one is applied last, whatever the word order.
	EXPECT_EQ(spMain->FindItem("L")->GetPosition().x0, 590);
	EXPECT_EQ(spMain->FindItem("R")->GetPosition().x0, 590);
	spMain->SetPosition(CRct(0, 0, 800, 600));
	EXPECT_EQ(spMain->FindItem("L")->GetPosition().x0, 750);

	CMWnd* pM = spMain->FindItem("M");
	EXPECT_EQ(pM->GetPosition(), CRct(0, 0, 800, 600));
	pM->SetPosition(CRct(1, 2, 3, 4));
	EXPECT_EQ(pM->GetPosition(), CRct(0, 0, 800, 600));
	pM->ToggleMaximize(); // off: the restore rectangle is empty
	pM->SetPosition(CRct(1, 2, 30, 40));
	pM->ToggleMaximize();
	EXPECT_EQ(pM->GetPosition(), CRct(0, 0, 800, 600));
	pM->ToggleMaximize();
	EXPECT_EQ(pM->GetPosition(), CRct(1, 2, 30, 40));

	// A client region without height neither offsets nor cuts; one with a size does both.
	EXPECT_EQ(spMain->FindItem("ZC")->GetPosition(), CRct(1, 2, 4, 6));
	EXPECT_EQ(spMain->FindItem("GC")->GetPosition(), CRct(8, 10, 28, 14));
	EXPECT_EQ(spMain->FindItem("GC")->m_ScreenRect, CRct(13, 15, 33, 19));
}

TEST_F(WndBase, ZOrderOnTopBehindAndBringToFront)
{
	TPtr<CMWnd> spMain = Make(Gui("", Child("N1", "*RGN \"0,0,1,1\"") + Child("B1", "*STYLE BEHIND\n*RGN \"0,0,1,1\"") +
										  Child("T1", "*STYLE ONTOP\n*RGN \"0,0,1,1\"") + Child("N2", "*RGN \"0,0,1,1\"") +
										  Child("B2", "*STYLE BEHIND\n*RGN \"0,0,1,1\"")));
	ASSERT_TRUE(spMain);
	auto Order = [&] {
		std::string s;
		for (int i = 0; i < spMain->GetNumChildren(); i++)
			s += std::string(spMain->GetChild(i)->m_ID.Str()) + " ";
		return s;
	};
	EXPECT_EQ(Order(), "T1 N1 N2 B1 B2 ");
	spMain->BringToFront(spMain->FindItem("N2"));
	EXPECT_EQ(Order(), "T1 N2 N1 B1 B2 ");
	spMain->BringToFront(spMain->FindItem("B2"));
	EXPECT_EQ(Order(), "T1 N2 N1 B2 B1 ");
	spMain->BringToFront(spMain); // not a child: nothing
	EXPECT_EQ(Order(), "T1 N2 N1 B2 B1 ");
}

TEST_F(WndBase, HitTestsAndTheDump)
{
	TPtr<CMWnd> spMain = Make(Gui("", Child("H", "*RGN \"10,10,100,100\"\n*STYLE HIDDENFOCUS" + Child("HC", "*RGN \"0,0,10,10\"")) +
										  Child("D", "*RGN \"200,200,50,50\"\n*STATUS DISABLED")));
	ASSERT_TRUE(spMain);
	EXPECT_EQ(spMain->GetWindowAt(12, 12), spMain->FindItem("HC"));
	// Over the hidden-focus window with no child there: null from it, and its parent
	// answers for itself.
	EXPECT_EQ(spMain->FindItem("H")->GetWindowAt(50, 50), nullptr);
	EXPECT_EQ(spMain->GetWindowAt(50, 50), spMain.Get());
	EXPECT_EQ(spMain->GetWindowAt(210, 210), spMain.Get()); // a disabled window is not hit
	EXPECT_EQ(spMain->GetWindowAt(700, 10), nullptr);
	EXPECT_EQ(spMain->HitTestTree(12, 12), spMain->FindItem("HC"));
	EXPECT_EQ(spMain->FindOnTopAt(12, 12), nullptr);

	m_Log.m_spLog->Clear();
	spMain->FindItem("HC")->Dump(2);
	ASSERT_EQ(m_Log.Lines().size(), 1u);
	EXPECT_EQ(m_Log.Lines()[0], std::string("\x08\x08") + "CMWnd_TestWnd, (0,0,10,10), Style    0, Status       81, ID 'HC', ");
	m_Log.m_spLog->Clear();
	spMain->Dump(0);
	EXPECT_EQ(m_Log.Lines().size(), 8u);
	EXPECT_EQ(m_Log.Lines()[1], "{");
	EXPECT_EQ(m_Log.Lines()[3], "\x08{");
}

TEST_F(WndBase, RemovingASubtreeClearsWhatPointsIntoIt)
{
	TPtr<CMWnd> spMain = Make(Gui("", Child("A", "*RGN \"0,0,100,100\"" + Child("AA", "*RGN \"0,0,10,10\""))));
	ASSERT_TRUE(spMain);
	CMWnd* pA = spMain->FindItem("A");
	TPtr<CMWnd> spAA = spMain->FindItem("AA");
	ASSERT_TRUE(spAA->LockInput());
	EXPECT_EQ(spMain->m_pInputLockHolder, spAA.Get());
	spMain->m_pAccelleratorTarget = spAA;
	spMain->m_pSuperFocus = spAA;
	pA->RemoveChild(spAA);
	EXPECT_EQ(spMain->m_pInputLockHolder, nullptr);
	EXPECT_EQ(spMain->m_pAccelleratorTarget, nullptr);
	EXPECT_EQ(spMain->m_pSuperFocus, nullptr);
	EXPECT_EQ(spAA->GetParent(), nullptr);
	EXPECT_EQ(spAA->GetRoot(), spAA.Get());

	// Destroying a locked grandchild held only by its parent.
	TPtr<CMWnd> spMain2 = Make(Gui("", Child("A", "*RGN \"0,0,100,100\"" + Child("AA", "*RGN \"0,0,10,10\""))));
	ASSERT_TRUE(spMain2->FindItem("AA")->LockInput());
	spMain2->FindItem("AA")->Destroy();
	EXPECT_EQ(spMain2->m_pInputLockHolder, nullptr);
	EXPECT_EQ(spMain2->FindItem("AA"), nullptr);
	Click(5, 5);
	spMain2->ProcessInput();
}

// A window finds a font by name on itself or the nearest parent holding it; the answer
// follows fonts added later, a move to another parent and the destruction of a parent.
TEST_F(WndBase, FontsAreFoundUpTheTreeAndFollowTheTreesChanges)
{
	TPtr<CMWnd> spMain = Make(Gui("", Child("A", "*RGN \"0,0,100,100\"" + Child("AA", "*RGN \"0,0,10,10\""))));
	TPtr<CMWnd> spOther = Make(Gui(""));
	ASSERT_TRUE(spMain && spOther);
	TPtr<CMWnd> spAA = spMain->FindItem("AA");
	CMWnd* pA = spMain->FindItem("A");
	const CStr Name("Quendal");
	EXPECT_EQ(spAA->GetFont(Name), m_spFont.Get());
	EXPECT_EQ(spAA->GetFont(Name), m_spFont.Get()); // the same string object again
	EXPECT_EQ(spAA->GetFont(CStr("Missing")), nullptr);

	// A nearer parent gains a font of the name: it wins from then on.
	spCRC_Font spNear = MakeFont();
	pA->AddFont(spNear, "Quendal");
	EXPECT_EQ(spAA->GetFont(Name), spNear.Get());

	// Moved under another tree, the window finds that tree's font (Make gave it one).
	pA->RemoveChild(spAA);
	EXPECT_EQ(spAA->GetFont(Name), nullptr);
	spOther->AddChild(spAA);
	EXPECT_EQ(spAA->GetFont(Name), m_spFont.Get());

	// The parent destroyed: the window keeps no answer from it.
	spOther->Destroy();
	spOther = nullptr;
	EXPECT_EQ(spAA->GetParent(), nullptr);
	EXPECT_EQ(spAA->GetFont(Name), nullptr);

	// And a font of its own is found at once.
	spCRC_Font spOwn = MakeFont();
	spAA->AddFont(spOwn, "Quendal");
	EXPECT_EQ(spAA->GetFont(Name), spOwn.Get());
}

// A tree nested deeper than the window system allows is refused with a message, in both
// creation forms; the key-container form skips and refuses nodes as the registry form does.
TEST_F(WndBase, DeepTreesAndKeyContainerRefusals)
{
	auto Nested = [](int _nWindows) {
		std::string s;
		for (int i = _nWindows - 1; i >= 1; i--)
			s = Child("W" + std::to_string(i), s);
		return Gui("", s);
	};
	EXPECT_TRUE(Make(Nested(MWND_MAXDEPTH)));
	EXPECT_EQ(RaisedAt([&] { Make(Nested(MWND_MAXDEPTH + 1)); }),
		std::make_pair(std::string("Window tree deeper than 64 levels."), std::string("CreateChildren")));

	auto Keys = [](const std::string& _Script) {
		TPtr<CKeyContainerNode> spKeys = new CKeyContainerNode;
		spKeys->ReadFromMemory_r(_Script.c_str(), int(_Script.size()), true);
		return spKeys;
	};
	std::string Deep;
	for (int i = 0; i < MWND_MAXDEPTH; i++)
		Deep = "{ \"WINDOW\" \"W\" \"CLASSNAME\" \"TestWnd\" " + Deep + "} ";
	EXPECT_EQ(RaisedAt([&] { MWnd_CreateWindowFromKeys(Keys("{ { \"NAME\" \"Top\" \"CLASSNAME\" \"TestWnd\" " + Deep + "} }"), "Top", nullptr); }),
		std::make_pair(std::string("Window tree deeper than 64 levels."), std::string("CreateChildren")));
	EXPECT_EQ(RaisedAt([&] {
		MWnd_CreateWindowFromKeys(Keys("{ { \"NAME\" \"Top\" \"CLASSNAME\" \"TestWnd\" { \"WINDOW\" \"C\" \"CLASSNAME\" \"Foo\" } } }"), "Top", nullptr);
	}).first,
		"Invalid classname: CMWnd_Foo");

	// A child of another platform is skipped.
	TPtr<CMWnd> spTop = MWnd_CreateWindowFromKeys(
		Keys("{ { \"NAME\" \"Top\" \"CLASSNAME\" \"TestWnd\" { \"WINDOW\" \"X\" \"CLASSNAME\" \"TestWnd\" \"PLATFORM\" \"XBOX\" } "
			 "{ \"WINDOW\" \"P\" \"CLASSNAME\" \"TestWnd\" \"PLATFORM\" \"PC\" } } }"),
		"Top", nullptr);
	ASSERT_TRUE(spTop);
	ASSERT_EQ(spTop->GetNumChildren(), 1);
	EXPECT_STREQ(spTop->GetChild(0)->m_ID.Str(), "P");

	// Every failing step of the top-level window gives null.
	EXPECT_FALSE(MWnd_CreateWindowFromKeys(nullptr, "Top", nullptr));
	EXPECT_FALSE(MWnd_CreateWindowFromKeys(Keys("{ { \"NAME\" \"Top\" } }"), "Top", nullptr));
	EXPECT_FALSE(MWnd_CreateWindowFromKeys(Keys("{ { \"NAME\" \"Top\" \"CLASSNAME\" \"TestWnd\" \"PLATFORM\" \"XBOX\" } }"), "Top", nullptr));
	EXPECT_FALSE(MWnd_CreateWindowFromKeys(Keys("{ { \"NAME\" \"Top\" \"CLASSNAME\" \"Foo\" } }"), "Top", nullptr));
	EXPECT_FALSE(MWnd_CreateWindow(nullptr, "Main", nullptr));

	// A window made from a ready record cannot be made again.
	TPtr<CMWnd> spWnd = new CMWnd;
	spWnd->Create(nullptr, CMWnd_Param(), "W");
	EXPECT_EQ(RaisedAt([&] { spWnd->Create(nullptr, CMWnd_Param(), "W"); }),
		std::make_pair(std::string("Window already created."), std::string("Create")));
}

TEST_F(WndBase, ColourKeysTheIDKeyAndTheOtherAlignmentEdges)
{
	TPtr<CMWnd> spMain = Make(Gui("", Child("A", "*ID Renamed\n*COLOR_HL 1\n*COLOR_SHDW 2\n*COLOR_DSHDW 3") +
										  Child("P", "*RGN \"10,10,20,20\"\n*STATUS \"ALIGNY0_TOP,ALIGNY1_BOTTOM,ALIGNX1_RIGHT\"\n"
													 "*ALIGN \"0,5,-10,-20\"") +
										  Child("Q", "*RGN \"10,10,20,20\"\n*STATUS \"ALIGNY0_BOTTOM,ALIGNY1_TOP,ALIGNX1_LEFT\"\n"
													 "*ALIGN \"0,-30,50,470\"")));
	ASSERT_TRUE(spMain);
	EXPECT_FALSE(spMain->FindItem("A"));
	CMWnd* pA = spMain->FindItem("Renamed");
	ASSERT_TRUE(pA);
	EXPECT_EQ(pA->m_Col_Highlight, 1u);
	EXPECT_EQ(pA->m_Col_Shadow, 2u);
	EXPECT_EQ(pA->m_Col_DarkShadow, 3u);

	// "bottom" and "right" count from the parent's size, "top" and "left" from its corner;
	// a new parent size applies them again.
	EXPECT_EQ(spMain->FindItem("P")->GetPosition(), CRct(10, 5, 630, 460));
	EXPECT_EQ(spMain->FindItem("Q")->GetPosition(), CRct(10, 450, 50, 470));
	spMain->SetPosition(CRct(0, 0, 320, 240));
	EXPECT_EQ(spMain->FindItem("P")->GetPosition(), CRct(10, 5, 310, 220));
	EXPECT_EQ(spMain->FindItem("Q")->GetPosition(), CRct(10, 210, 50, 470));
}

TEST_F(WndBase, GeometryHelpersRefreshAndContainment)
{
	TPtr<CMWnd> spMain = Make(Gui("", Child("A", "*RGN \"10,20,30,20\"" + Child("AA", "*RGN \"0,0,5,5\"")) + Child("B", "*RGN \"0,0,5,5\"")));
	ASSERT_TRUE(spMain);
	CMWnd* pA = spMain->FindItem("A");
	struct CPoint
	{
		int m_x, m_y;
		bool m_bIn;
	} lPoints[] = {{0, 0, true}, {29, 19, true}, {30, 0, false}, {0, 20, false}, {-1, 5, false}, {5, -1, false}};
	for (const CPoint& p : lPoints)
		EXPECT_EQ(pA->PointInWindow(p.m_x, p.m_y), p.m_bIn) << p.m_x << "," << p.m_y;

	pA->SetCorners(10, 20, 5, 5); // far edges raised to the near ones
	EXPECT_EQ(pA->GetPosition(), CRct(10, 20, 10, 20));
	EXPECT_FALSE(pA->PointInWindow(0, 0));
	pA->SetCorners(10, 20, 10, 25); // no width or no height: still no point inside
	EXPECT_FALSE(pA->PointInWindow(0, 0));
	pA->SetCorners(10, 20, 15, 20);
	EXPECT_FALSE(pA->PointInWindow(0, 0));
	pA->SetCorners(10, 20, 5, 5);
	pA->SetWidth(40);
	EXPECT_EQ(pA->GetPosition(), CRct(10, 20, 50, 20));
	pA->SetHeight(15);
	EXPECT_EQ(pA->GetPosition(), CRct(10, 20, 50, 35));
	pA->SetWidth(-5);
	pA->SetHeight(-5);
	EXPECT_EQ(pA->GetPosition(), CRct(10, 20, 10, 20));

	// Contains answers the window asked about when it lies in the subtree.
	CMWnd* pAA = spMain->FindItem("AA");
	EXPECT_EQ(spMain->Contains(pAA), pAA);
	EXPECT_EQ(pA->Contains(pAA), pAA);
	EXPECT_EQ(pA->Contains(spMain->FindItem("B")), nullptr);

	// Refresh calls each window's callback, parents before children.
	static std::vector<std::string> s_lRefreshed;
	s_lRefreshed.clear();
	auto Note = [](CMWnd* _pWnd) { s_lRefreshed.push_back(_pWnd->m_ID.Str()); };
	pA->SetRefreshCallback(Note);
	pAA->SetRefreshCallback(Note);
	spMain->Refresh();
	EXPECT_EQ(s_lRefreshed, (std::vector<std::string>{"A", "AA"}));

	// Removing a window that is not a child and maximizing a window without a parent
	// change nothing; a null font is not added.
	TPtr<CMWnd> spStranger = new CMWnd;
	spMain->RemoveChild(spStranger);
	EXPECT_EQ(spMain->GetNumChildren(), 2);
	EXPECT_EQ(spMain->GetChild(2), nullptr);
	EXPECT_EQ(spMain->GetChild(-1), nullptr);
	spMain->ToggleMaximize();
	EXPECT_FALSE(spMain->m_Status & WSTATUS_MAXIMIZED);
	EXPECT_EQ(spMain->GetPosition(), CRct(0, 0, 640, 480));
	const int nFonts = spMain->m_lspFonts.Len();
	spMain->AddFont(nullptr, "Null");
	EXPECT_EQ(spMain->m_lspFonts.Len(), nFonts);
}

TEST(WndSaturation, CoordinatesSaturateAtThe32BitLimits)
{
	EXPECT_EQ(MWnd_Sat(int64(INT32_MAX) + 5), INT32_MAX);
	EXPECT_EQ(MWnd_Sat(int64(INT32_MIN) - 5), INT32_MIN);
	EXPECT_EQ(MWnd_Sat(-7), -7);
	const struct
	{
		fp64 m_Value;
		int32 m_Result;
	} lCases[] = {{std::nan(""), 0}, {1e10, INT32_MAX}, {-1e10, INT32_MIN}, {-2.7, -2}, {2.7, 2}};
	for (const auto& c : lCases)
		EXPECT_EQ(MWnd_TruncSat(c.m_Value), c.m_Result) << c.m_Value;
}

namespace
{
// Counts the hooks the tree calls on a window; its size can be fixed, as a control
// that draws itself at one size would.
class CHookWnd : public CMWnd
{
public:
	int m_nDetached = 0, m_nRefreshed = 0;
	int m_FixedWidth = -1, m_FixedHeight = -1;
	void OnDetached() override { m_nDetached++; }
	void OnRefresh() override { m_nRefreshed++; }
	int GetWidth() override { return (m_FixedWidth >= 0) ? m_FixedWidth : CMWnd::GetWidth(); }
	int GetHeight() override { return (m_FixedHeight >= 0) ? m_FixedHeight : CMWnd::GetHeight(); }
};
} // namespace

TEST_F(WndBase, ColourPairsTheFocusChildAndPadButtonTexts)
{
	// The children come before the class key: a node's windows are made wherever they stand.
	TPtr<CMWnd> spMain = Make("*WINDOW Main\n{\n" + Child("A", "*RGN \"0,0,5,5\"") + Child("Kid", "*RGN \"0,0,5,5\"") +
							  "*CLASSNAME TestWnd\n*RGN \"0,0,640,480\"\n*COLOR_CUSTOM0 \"1,2\"\n*COLOR_CUSTOM1 \"0x30,0x40\"\n"
							  "*FOCUS Kid\n*PADBUTTON1_TEXT One\n*PADBUTTON4_TEXT Four\n*PADBUTTON0_TEXT Zero\n"
							  "*PADBUTTON5_TEXT Five\n*PADBUTTONX_TEXT Ex\n}\n");
	ASSERT_TRUE(spMain);
	ASSERT_EQ(spMain->GetNumChildren(), 2);
	EXPECT_EQ(spMain->m_Col_Custom0[0], 1u);
	EXPECT_EQ(spMain->m_Col_Custom0[1], 2u);
	EXPECT_EQ(spMain->m_Col_Custom1[0], 0x30u);
	EXPECT_EQ(spMain->m_Col_Custom1[1], 0x40u);
	// The default focus goes to the named child, not to the first one.
	EXPECT_STREQ(spMain->m_FocusChildID.Str(), "Kid");
	EXPECT_TRUE(spMain->FindItem("Kid")->m_Status & WSTATUS_FOCUS);
	EXPECT_FALSE(spMain->FindItem("A")->m_Status & WSTATUS_FOCUS);

	// Keys of other numbers are no pad-button texts and change nothing else.
	EXPECT_STREQ(spMain->m_ID.Str(), "Main");
	const char* const lTexts[] = {"", "One", "", "", "Four", ""};
	for (int n = 0; n < 6; n++)
		EXPECT_STREQ(spMain->GetPadButtonText(n).Str() ? spMain->GetPadButtonText(n).Str() : "", lTexts[n]) << n;
	spMain->m_bShowPadButtonText = false;
	EXPECT_EQ(spMain->GetPadButtonText(1).Len(), 0);
}

TEST_F(WndBase, RefreshReachesEveryWindowAndADestroyedParentLetsItsChildrenGo)
{
	TPtr<CMWnd> spParent = new CMWnd;
	spParent->Create(nullptr, CMWnd_Param(), "P");
	TPtr<CHookWnd> spA = new CHookWnd, spB = new CHookWnd;
	spA->Create(spParent, CMWnd_Param(), "A");
	spB->Create(spA, CMWnd_Param(), "B");
	spParent->Refresh();
	EXPECT_EQ(spA->m_nRefreshed, 1);
	EXPECT_EQ(spB->m_nRefreshed, 1);

	spParent->Destroy();
	EXPECT_FALSE(spParent->m_Status & WSTATUS_CREATED);
	EXPECT_EQ(spParent->GetNumChildren(), 0);
	EXPECT_EQ(spA->m_nDetached, 1);
	EXPECT_EQ(spB->m_nDetached, 0); // still attached to its own parent
	EXPECT_EQ(spA->GetParent(), nullptr);
	EXPECT_EQ(spB->GetRoot(), spA.Get());
}

// The edge that did not move anchors the size a window reports for itself.
TEST_F(WndBase, AWindowOfItsOwnSizeIsAnchoredAtTheEdgeThatStayed)
{
	TPtr<CHookWnd> spWnd = new CHookWnd;
	spWnd->m_FixedWidth = 10;
	spWnd->m_FixedHeight = 20;
	CMWnd_Param Param;
	Param.m_Pos = CRct(0, 0, 10, 20);
	spWnd->Create(nullptr, Param, "W");
	const struct
	{
		CRct m_Request;
		CRct m_Result;
	} lCases[] = {
		{CRct(5, 7, 10, 20), CRct(0, 0, 10, 20)},      // far edges kept: the near ones follow them
		{CRct(30, 40, 100, 100), CRct(30, 40, 40, 60)}, // far edges moved: they follow the near ones
		{CRct(0, 0, 40, 100), CRct(30, 0, 40, 20)},     // x1 kept, y1 moved
		{CRct(0, 5, 70, 20), CRct(0, 0, 10, 20)},       // x1 moved, y1 kept
	};
	for (const auto& c : lCases)
	{
		spWnd->SetPosition(c.m_Request);
		EXPECT_EQ(spWnd->GetPosition(), c.m_Result);
	}
}

TEST_F(WndBase, CentresComeFromTheLayoutAndBringingToFrontClimbsTheTree)
{
	TPtr<CMWnd> spMain = Make(Gui("", Child("N", "*RGN \"10,20,30,40\"") +
										  Child("M", "*RGN \"0,0,1,1\"" + Child("MA", "*RGN \"0,0,1,1\"") + Child("MB", "*RGN \"0,0,1,1\"") +
															Child("MC", "*STYLE BEHIND\n*RGN \"0,0,1,1\"")) +
										  Child("B1", "*STYLE BEHIND\n*RGN \"0,0,1,1\"") + Child("B2", "*STYLE BEHIND\n*RGN \"0,0,1,1\"")));
	ASSERT_TRUE(spMain);
	EXPECT_EQ(spMain->GetCenter(), CPnt(320, 240));
	EXPECT_EQ(spMain->FindItem("N")->GetCenter(), CPnt(25, 40));

	auto Order = [](CMWnd* _pWnd) {
		std::string s;
		for (int i = 0; i < _pWnd->GetNumChildren(); i++)
			s += std::string(_pWnd->GetChild(i)->m_ID.Str()) + " ";
		return s;
	};
	ASSERT_EQ(Order(spMain), "N M B1 B2 ");
	CMWnd* pM = spMain->FindItem("M");
	pM->BringToFront(spMain->FindItem("MB"));
	EXPECT_EQ(Order(pM), "MB MA MC ");
	EXPECT_EQ(Order(spMain), "M N B1 B2 ");
	// A "BEHIND" window goes behind the last other window: the second one, or the last.
	spMain->BringToFront(spMain->FindItem("B2"));
	EXPECT_EQ(Order(spMain), "M N B2 B1 ");
	pM->BringToFront(spMain->FindItem("MC"));
	EXPECT_EQ(Order(pM), "MB MA MC ");
}
