// The text list: its layout in one scrolling column or in columns, the item at a
// point, the item operations and their invalid indexes, the refused cursor message,
// and the separators and fills of its paint.
#include "MWnd_List.h"
#include "WndTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace NWndTest;

namespace
{
class WndList : public WndFixture
{
protected:
	TPtr<CMWnd> m_spMain;
	CMWnd_List* Build(const std::string& _Keys)
	{
		m_spMain = Make("*WINDOW Main\n{\n*CLASSNAME TestWnd\n*RGN \"0,0,640,480\"\n*WINDOW L\n{\n*CLASSNAME List\n" + _Keys + "\n}\n}\n");
		if (!m_spMain)
			return nullptr;
		m_spMain->AddFont(m_spFont, "SYSTEM");
		return dynamic_cast<CMWnd_List*>(m_spMain->FindItem("L"));
	}
	void TearDown() override
	{
		if (m_spMain)
			m_spMain->Destroy();
		m_spMain = nullptr;
		WndFixture::TearDown();
	}
	static CMWnd_ListClient* Client(CMWnd_List* _pList) { return dynamic_cast<CMWnd_ListClient*>(_pList->GetContent()); }
};
} // namespace

TEST_F(WndList, OneScrollingColumnAndTheColumnLayout)
{
	CMWnd_List* pList = Build("*RGN \"0,0,200,50\"\n*STYLE \"CLIENT_SCROLLY\"");
	ASSERT_TRUE(pList && Client(pList));
	EXPECT_TRUE(pList->m_Style & WSTYLE_NOKEYPROCESS);
	EXPECT_TRUE(pList->m_Status & WSTATUS_NOOWNPAINT);
	for (int i = 0; i < 5; i++)
		pList->AddItem(CStr("item %d", i));
	EXPECT_TRUE(pList->m_bDirty);
	pList->ClearAccelleratorTarget();
	EXPECT_FALSE(pList->m_bDirty);
	EXPECT_EQ(pList->m_ClientHeight, 60);
	EXPECT_EQ(Client(pList)->GetItemAt(5, 13), 1);
	EXPECT_EQ(Client(pList)->GetItemAt(5, 0), 0);

	// Columns: ten items in a 50-pixel viewport make 4 rows and 3 columns.
	CMWnd_List* pCols = Build("*RGN \"0,0,200,50\"\n*STYLE \"CLIENT_SCROLLX, LIST_MULTISELECT\"\n*LIST_WIDTH 60");
	ASSERT_TRUE(pCols);
	EXPECT_TRUE(pCols->m_Style & WSTYLE_LIST_MULTISELECT);
	for (int i = 0; i < 10; i++)
		pCols->AddItem(CStr("item %d", i), i * 10);
	pCols->Layout();
	EXPECT_EQ(pCols->m_RowsPerColumn, 4);
	EXPECT_EQ(pCols->m_nColumns, 3);
	EXPECT_EQ(pCols->m_ClientWidth, 180);
	CMWnd_ListClient* pClient = Client(pCols);
	EXPECT_EQ(pClient->GetItemAt(61, 13), 5);
	EXPECT_EQ(pClient->GetItemAt(61, 200), -1); // below the content
	EXPECT_EQ(pClient->GetItemAt(121, 13), 9);
	EXPECT_EQ(pClient->GetItemAt(121, 40), -1); // column 3, row 4: item 11 does not exist
	EXPECT_EQ(pClient->GetItemAt(0, 0), 0);
	pCols->m_ColumnWidth = 0; // counts as 1
	EXPECT_EQ(pClient->GetItemAt(1, 1), 4);

	// LIST_AUTOWIDTH without items: 6.
	CMWnd_List* pAuto = Build("*RGN \"0,0,200,50\"\n*STYLE \"CLIENT_SCROLLX,LIST_AUTOWIDTH\"");
	ASSERT_TRUE(pAuto);
	pAuto->Layout();
	EXPECT_EQ(pAuto->m_ColumnWidth, 6);
	pAuto->AddItem("abcd");
	pAuto->Layout();
	EXPECT_EQ(pAuto->m_ColumnWidth, int(m_spFont->GetWidth(m_spFont->GetOriginalSize(), "abcd")) + 6);
	EXPECT_EQ(pAuto->m_nColumns, 1);
}

TEST_F(WndList, ItemOperationsAndInvalidIndexes)
{
	CMWnd_List* pList = Build("*RGN \"0,0,200,50\"\n*STYLE CLIENT_SCROLLY");
	ASSERT_TRUE(pList);
	EXPECT_EQ(pList->AddItem("a", 1, 2), 0);
	EXPECT_EQ(pList->AddItem("b", 3, 4), 1);
	EXPECT_EQ(pList->AddItem("c"), 2);
	EXPECT_EQ(pList->GetNextSelected(-1), -1);
	pList->m_lspItems[1]->m_Flags |= 1;
	pList->m_lspItems[2]->m_Flags |= 1;
	EXPECT_EQ(pList->GetNextSelected(-1), 1);
	EXPECT_EQ(pList->GetNextSelected(1), 2);
	EXPECT_EQ(pList->GetNextSelected(2), -1);
	pList->ClearSelection();
	EXPECT_EQ(pList->GetNextSelected(-1), -1);

	pList->Layout();
	pList->SetItem(1, "B", 30, 40);
	pList->SetItem(0, "A", 10);
	pList->SetItemText(2, "C");
	pList->SetItemData(2, 5);
	pList->SetItemData2(2, 6);
	EXPECT_FALSE(pList->m_bDirty);
	EXPECT_STREQ(pList->GetItemText(1).Str(), "B");
	EXPECT_EQ(pList->m_lspItems[1]->m_Data2, 40);
	EXPECT_EQ(pList->GetItemData(0), 10);
	EXPECT_EQ(pList->m_lspItems[2]->m_Data2, 6);
	pList->SetItem(7, "x", 1, 1);
	pList->SetItemText(-1, "x");
	EXPECT_STREQ(pList->GetItemText(7).Str(), "");
	EXPECT_THROW(pList->GetItemData(3), CCException);
	EXPECT_THROW(pList->GetItemData(-1), CCException);

	pList->DeleteItem(9);
	EXPECT_EQ(pList->GetNumItems(), 3);
	EXPECT_FALSE(pList->m_bDirty);
	pList->DeleteItem(0);
	EXPECT_STREQ(pList->GetItemText(0).Str(), "B");
	EXPECT_TRUE(pList->m_bDirty);
	pList->ClearItems();
	EXPECT_EQ(pList->GetNumItems(), 0);
}

TEST_F(WndList, ACursorMessageIsRefusedAndLoggedOnce)
{
	CMWnd_List* pList = Build("*RGN \"0,0,200,50\"\n*STYLE CLIENT_SCROLLY");
	ASSERT_TRUE(pList);
	pList->AddItem("a");
	CMWnd_Message Cursor(WMSG_CURSOR, "", 5, 5, 1);
	EXPECT_EQ(Client(pList)->OnMessage(&Cursor), 0);
	EXPECT_EQ(Client(pList)->OnMessage(&Cursor), 0);
	EXPECT_EQ(m_Log.Count("(CMWnd_ListClient::OnMessage) This item was not converted for non-blocking cursor interaction."), 1);
	// Through the input pump as well.
	m_spMain->FindItem("L")->SetFocus();
	Click(5, 5);
	m_spMain->ProcessInput();
}

TEST_F(WndList, ColumnSeparatorsAndFills)
{
	CMWnd_List* pList = Build("*RGN \"0,0,200,50\"\n*STYLE CLIENT_SCROLLX\n*LIST_WIDTH 60");
	ASSERT_TRUE(pList);
	for (int i = 0; i < 6; i++)
		pList->AddItem("");
	pList->m_lspItems[5]->m_Flags |= 1;
	pList->Layout();
	ASSERT_EQ(pList->m_nColumns, 2);
	m_spUtil->Begin(&m_RC, &m_VP, nullptr);
	m_RC.ClearCalls();
	Client(pList)->OnPaint(m_spUtil, CClipRect(0, 0, 640, 480), CRct(0, 0, 300, 100));
	m_spUtil->End();
	const std::vector<uint32> lColors = DrawColors();
	// One separator between the two columns in the shadow colour, one selected band.
	EXPECT_EQ(std::count(lColors.begin(), lColors.end(), 0xFFE0E0E0u), 1);
	EXPECT_EQ(std::count(lColors.begin(), lColors.end(), 0xFF404060u), 1);
	// White: the top line, 7 item and empty bands (rows past the last item included),
	// the fill below the rows and the one right of the columns.
	EXPECT_EQ(std::count(lColors.begin(), lColors.end(), 0xFFFFFFFFu), 1 + 7 + 1 + 1);
}
