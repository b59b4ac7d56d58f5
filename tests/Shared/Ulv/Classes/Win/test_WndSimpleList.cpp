// The simple list: cursor clamping and its focus events, selection with its messages
// and select events, the keys, clicks and drags of its client, item geometry and the
// cursor's colours.
#include "MWnd_SimpleList.h"
#include "WndTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace NWndTest;

// A list that records the items it is asked to paint.
class CMWnd_TestList : public CMWnd_SimpleList
{
	MRTC_DECLARE;

public:
	std::vector<std::pair<CRct, CRct>> m_lPainted; // local rectangle, clip area
	void PaintItem(CRC_Util2D*, const CClipRect& _Clip, const CRct& _Rect, int) override
	{
		// Nothing is drawn. Entries stay in call order, so the geometry test can take the index in
		// the list as the item's index.
		m_lPainted.push_back({_Rect, _Clip.m_Clip});
	}
};
// Makes the class known to the run-time class system, so that Build can name it in the window
// script. The script leaves out the CMWnd_ prefix: "TestList" gives a CMWnd_TestList.
MRTC_IMPLEMENT_DYNAMIC(CMWnd_TestList, CMWnd_SimpleList);

namespace
{
class WndSimpleList : public WndFixture
{
protected:
	// Holds the window tree. The two raw pointers below point into it and must not be used after
	// TearDown has destroyed it.
	TPtr<CMWnd> m_spMain;
	CMWnd_SimpleList* m_pList = nullptr;
	CMWnd_SimpleListClient* m_pClient = nullptr;

	// _Keys is put into the list's own block, after the fixed keys. The function returns void
	// because the ASSERT macros leave it with a plain return.
	void Build(const std::string& _Keys, const char* _pClass = "SimpleList")
	{
		// The focus and select scripts each write a note, which is how Count sees that an event
		// has run.
		m_spMain = Make(std::string("*WINDOW Main\n{\n*CLASSNAME TestWnd\n*RGN \"0,0,640,480\"\n*WINDOW L\n{\n*CLASSNAME ") +
						_pClass + "\n*RGN \"10,10,100,100\"\n*ONFOCUS \"SCRIPT,note focus\"\n*ONSELECT \"SCRIPT,note select\"\n" +
						_Keys + "\n}\n}\n");
		ASSERT_TRUE(m_spMain);
		m_pList = dynamic_cast<CMWnd_SimpleList*>(m_spMain->FindItem("L"));
		ASSERT_TRUE(m_pList && m_pList->m_pContainer);
		m_pClient = dynamic_cast<CMWnd_SimpleListClient*>(m_pList->m_pContainer->GetContent());
		ASSERT_TRUE(m_pClient);
		ASSERT_EQ(m_pClient->m_pList, m_pList);
	}
	void TearDown() override
	{
		// The pointer is null in a test that never calls Build. The tree goes before the base
		// fixture is torn down.
		if (m_spMain)
			m_spMain->Destroy();
		m_spMain = nullptr;
		WndFixture::TearDown();
	}
	// Counts whole strings over everything noted so far, so a test compares totals or takes a
	// difference.
	int Count(const std::string& _Note) { return int(std::count(Notes().begin(), Notes().end(), _Note)); }
	int Pressed(const std::string& _What) { return int(std::count(Events().begin(), Events().end(), _What)); }
	// Takes the message by value so that a temporary can be passed, and hands it straight to the
	// client without any routing through the window tree.
	mint Send(CMWnd_Message _Msg) { return m_pClient->OnMessage(&_Msg); }
};
} // namespace

TEST_F(WndSimpleList, CursorClampingAndFocusEvents)
{
	Build("");
	EXPECT_EQ(m_pList->m_TextSize, 12);
	EXPECT_EQ(m_pList->GetCursor(), -1);
	m_pList->CursorNext();
	EXPECT_EQ(m_pList->GetCursor(), -1);
	EXPECT_EQ(Count("focus"), 0);

	m_pList->SetNumItems(4);
	EXPECT_EQ(m_pList->m_pContainer->m_ClientHeight, 48);
	// Leaves out focus events run by the calls before this point.
	const int nBefore = Count("focus");
	m_pList->SetCursor(10);
	EXPECT_EQ(m_pList->GetCursor(), 3);
	EXPECT_EQ(Count("focus") - nBefore, 2); // from the clamp and after it
	m_pList->SetNumItems(2);
	// The cursor was on 3; with two items left it is pulled back to the last one.
	EXPECT_EQ(m_pList->GetCursor(), 1);
	m_pList->SetNumItems(0);
	EXPECT_EQ(m_pList->GetCursor(), -1);
}

TEST_F(WndSimpleList, SelectionMessagesAndSelectEvents)
{
	Build("");
	m_pList->SetNumItems(4);
	// Drops what building and filling the list recorded, so the message counts below start at
	// zero.
	Events().clear();
	m_pList->SelectItem(2);
	EXPECT_TRUE(m_pList->IsSelected(2));
	EXPECT_EQ(Pressed("msg:Main:7:2"), 1);
	EXPECT_EQ(Count("select"), 1);
	// Again: no message, the events run again.
	m_pList->SelectItem(2);
	EXPECT_EQ(Pressed("msg:Main:7:2"), 1);
	EXPECT_EQ(Count("select"), 2);
	// One selection at a time.
	m_pList->SelectItem(1);
	EXPECT_FALSE(m_pList->IsSelected(2));
	EXPECT_EQ(m_pList->ToggleItem(1), 0);
	EXPECT_FALSE(m_pList->IsSelected(1));
	EXPECT_EQ(m_pList->ToggleItem(1), 1);
	EXPECT_EQ(m_pList->ToggleItem(9), 0);
	m_pList->SelectItem(-1);
	m_pList->SelectItem(4);
	// Two events came from item 2 and one from selecting item 1; the two toggles of item 1 add one
	// between them. The indices 9, -1 and 4 lie outside the list and add none.
	EXPECT_EQ(Count("select"), 4);
}

TEST_F(WndSimpleList, VerticalKeyValuesAndGetItemAt)
{
	const struct
	{
		const char* m_pValue;
		bool m_bVertical;
	} lCases[] = {{"TRUE", true}, {"true", true}, {"yes", true}, {"false", false}, {"0", false}, {"no", false}};
	for (const auto& c : lCases)
	{
		// A new list for each value, so no case can pass on the result of the one before.
		TPtr<CMWnd_SimpleList> spList = new CMWnd_SimpleList;
		CMWnd_Param Param;
		spList->EvaluateKey(&Param, "VERTICAL", c.m_pValue);
		EXPECT_EQ(spList->m_bVertical, c.m_bVertical) << c.m_pValue;
	}

	Build("");
	m_pList->SetNumItems(4);
	// (y - 1) / size within the items and the window.
	EXPECT_EQ(m_pClient->GetItemAt(5, 0), 0);
	// With size 12, y = 12 gives 11 / 12 = 0 and y = 13 gives 12 / 12 = 1. At y = 49 the result is
	// 4, past the last of four items, hence -1. For y = 0 the division truncates towards zero,
	// which still gives item 0.
	EXPECT_EQ(m_pClient->GetItemAt(5, 12), 0);
	EXPECT_EQ(m_pClient->GetItemAt(5, 13), 1);
	EXPECT_EQ(m_pClient->GetItemAt(5, 48), 3);
	EXPECT_EQ(m_pClient->GetItemAt(5, 49), -1);
	EXPECT_EQ(m_pClient->GetItemAt(-1, 5), -1);
	m_pList->m_ItemSize = 0; // counts as 1
	EXPECT_EQ(m_pClient->GetItemAt(5, 3), 2);
	m_pList->m_bVertical = false;
	m_pList->m_ItemSize = 20;
	// A horizontal list uses x instead: (45 - 1) / 20 = 2.
	EXPECT_EQ(m_pClient->GetItemAt(45, 5), 2);
}

TEST_F(WndSimpleList, PadKeysOfEachOrientation)
{
	Build("");
	m_pList->SetNumItems(4);
	m_pClient->SetFocus();
	ASSERT_TRUE(m_pClient->m_Status & WSTATUS_FOCUS);
	m_pList->SetCursor(1);
	// In a vertical list 225 steps forward and 224 back, while 228 selects the item under the
	// cursor. A result of 1 means the key was used.
	EXPECT_EQ(Send(CMWnd_Message(WMSG_KEY, "", 225)), 1);
	EXPECT_EQ(m_pList->GetCursor(), 2);
	EXPECT_EQ(Send(CMWnd_Message(WMSG_KEY, "", 224)), 1);
	EXPECT_EQ(m_pList->GetCursor(), 1);
	EXPECT_EQ(Send(CMWnd_Message(WMSG_KEY, "", 228)), 1);
	EXPECT_TRUE(m_pList->IsSelected(1));
	EXPECT_EQ(Send(CMWnd_Message(WMSG_KEY, "", 227)), 0); // nothing to move the focus to
	EXPECT_EQ(m_pList->GetCursor(), 1);
	m_pList->m_bVertical = false;
	EXPECT_EQ(Send(CMWnd_Message(WMSG_KEY, "", 227)), 1);
	EXPECT_EQ(m_pList->GetCursor(), 2);
	EXPECT_EQ(Send(CMWnd_Message(WMSG_KEY, "", 226)), 1);
	EXPECT_EQ(m_pList->GetCursor(), 1);
	// Once the list is horizontal, 227 and 226 do the stepping and 225 is left unused.
	EXPECT_EQ(Send(CMWnd_Message(WMSG_KEY, "", 225)), 0);
	EXPECT_EQ(m_pList->GetCursor(), 1);
}

TEST_F(WndSimpleList, AClickOnNoItemThenADragDecidesTheModeFromTheFirstItem)
{
	Build("");
	m_pList->SetNumItems(4);
	// Cursor messages carry screen coordinates, so the client's origin is added to each offset.
	const int x = m_pClient->m_ScreenRect.x0 + 5, y0 = m_pClient->m_ScreenRect.y0;
	// Four items of 12 end at 48, so 80 hits none and the drag mode stays undecided.
	Send(CMWnd_Message(WMSG_CURSOR, "", x, y0 + 80, 1));
	EXPECT_EQ(m_pClient->m_DragMode, -1);
	EXPECT_EQ(m_pList->GetCursor(), 0);
	Send(CMWnd_Message(WMSG_LOCKEDRELEASE, "", x, y0 + 15, 1)); // item 1, not selected: mode 1
	EXPECT_EQ(m_pClient->m_DragMode, 1);
	EXPECT_FALSE(m_pList->IsSelected(1));
	// (27 - 1) / 12 = 2: with the mode settled, the drag selects the item it reaches.
	Send(CMWnd_Message(WMSG_LOCKEDRELEASE, "", x, y0 + 27, 1));
	EXPECT_TRUE(m_pList->IsSelected(2));
	// A click on an item selects it and moves the cursor there.
	m_pClient->UnlockInput();
	Send(CMWnd_Message(WMSG_CURSOR, "", x, y0 + 40, 1));
	EXPECT_TRUE(m_pList->IsSelected(3));
	EXPECT_FALSE(m_pList->IsSelected(2));
	EXPECT_EQ(m_pList->GetCursor(), 3);
}

TEST_F(WndSimpleList, AClientClassThatCannotBeMadeIsRefused)
{
	TPtr<CMWnd_SimpleListClientContainer> spContainer = new CMWnd_SimpleListClientContainer;
	CMWnd_Param Param;
	Param.m_Style = WSTYLE_CLIENT_SCROLLY;
	try
	{
		spContainer->CreateWithClass(nullptr, Param, "LISTCLIENT", "CMWnd_Text");
		ADD_FAILURE() << "no error";
	}
	catch (CCException& e)
	{
		EXPECT_NE(std::string(e.GetExceptionText().Str()).find("Unable to create client-window."), std::string::npos);
		EXPECT_NE(std::string(e.GetExceptionText().Str()).find("CreateClient"), std::string::npos);
	}
	spContainer->RemoveAllChildren();
}

TEST_F(WndSimpleList, ItemGeometryAndTheCursorColours)
{
	Build("*OFFSET \"10,5\"", "TestList");
	CMWnd_TestList* pList = dynamic_cast<CMWnd_TestList*>(m_pList);
	pList->SetNumItems(3);
	m_spUtil->Begin(&m_RC, &m_VP, nullptr);
	pList->PaintItems(m_spUtil, CClipRect(0, 0, 640, 480), CRct());
	m_spUtil->End();
	// Stops the test here if entries are missing, before the loop indexes them.
	ASSERT_EQ(pList->m_lPainted.size(), 3u);
	for (int i = 0; i < 3; i++)
	{
		// W = max(10, 100 - 10 / 2) = 95; the item covers (20, 5 + 12 i) to (105, 17 + 12 i).
		EXPECT_EQ(pList->m_lPainted[i].first, CRct(10, 0, 95, 12)) << i;
		// The clip area is the local rectangle moved by (10, 5 + 12 i): 10 + 10 = 20 and 95 + 10 =
		// 105.
		EXPECT_EQ(pList->m_lPainted[i].second, CRct(20, 5 + 12 * i, 105, 17 + 12 * i)) << i;
	}

	// Without a selection image: white at 15..27 while focused, else a fixed colour.
	auto CursorColor = [&](bool _bFocus) {
		pList->SetStatus(WSTATUS_FOCUS, _bFocus);
		m_spUtil->Begin(&m_RC, &m_VP, nullptr);
		// Forgets calls recorded up to here, so the first colour found belongs to the cursor.
		m_RC.ClearCalls();
		pList->PaintCursor(m_spUtil, CClipRect(CRct(0, 0, 100, 12), CPnt(0, 0)), CRct(0, 0, 100, 12), 0);
		m_spUtil->End();
		const std::vector<uint32> l = DrawColors();
		// 0 stands for nothing drawn and fails both colour checks below.
		return l.empty() ? 0u : l[0];
	};
	EXPECT_EQ(CursorColor(false), 0x64326464u);
	for (int i = 0; i < 20; i++)
	{
		// Samples twenty moments from 1000.0 to 1001.9, since the alpha may change with the clock;
		// it must stay in range at each one.
		m_Clock.Set(1000.0 + i * 0.1);
		const uint32 c = CursorColor(true);
		EXPECT_EQ(c & 0xFFFFFF, 0xFFFFFFu);
		EXPECT_GE(c >> 24, 15u);
		EXPECT_LE(c >> 24, 27u);
	}
}
