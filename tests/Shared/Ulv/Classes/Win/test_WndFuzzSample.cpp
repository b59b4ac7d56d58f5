// The sample GUI file of the fuzz target: it builds its whole tree, and every
// truncation of it ends cleanly (a refused tree or a smaller one, never a fault).
#include "FuzzGuiWindow.h"
#include "MWnd_Client.h"
#include "MWnd_SimpleList.h"
#include "MWnd_Dialog.h"
#include "MWnd_List.h"
#include "MWnd_Menu.h"
#include "WndTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace NWndTest;

namespace
{
// Each test reads one sample as raw bytes and checks the tree that Make builds from it. The fuzz
// entry point then gets the same bytes, whole in the first test and as prefixes of each length in
// the others.
class WndFuzzSample : public WndFixture
{
protected:
	// The sample of the name beside the fuzz target's first sample.
	std::vector<uint8_t> Sample(const char* _pName = "menu.xrg")
	{
		// Only the part after the last slash is replaced. Without a slash, rfind gives npos, npos
		// + 1 wraps to 0, and the bare name is left.
		std::string Path = ZDK_GUI_SAMPLE;
		Path = Path.substr(0, Path.rfind('/') + 1) + _pName;
		// A file that cannot be opened gives an empty vector, not an error. The tests therefore
		// assert that the bytes are not empty; otherwise a truncation loop would run for n = 0
		// alone and pass.
		std::ifstream File(Path, std::ios::binary);
		return std::vector<uint8_t>(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
	}
};
} // namespace

TEST_F(WndFuzzSample, TheSampleBuildsItsWholeTree)
{
	const std::vector<uint8_t> lBytes = Sample();
	ASSERT_FALSE(lBytes.empty());
	TPtr<CMWnd> spMain = Make(std::string(lBytes.begin(), lBytes.end()));
	ASSERT_TRUE(spMain);
	EXPECT_STREQ(spMain->MRTC_ClassName(), "CMWnd_TextScroller");
	EXPECT_EQ(spMain->GetNumChildren(), 4);
	EXPECT_EQ(spMain->GetFocus(), spMain->FindItem("Start"));
	EXPECT_EQ(dynamic_cast<CMWnd_Text*>(spMain->FindItem("Start"))->m_TextSize, 24);
	Fuzz_GuiWindow(lBytes.data(), lBytes.size());
}

TEST_F(WndFuzzSample, EveryTruncationEndsCleanly)
{
	const std::vector<uint8_t> lBytes = Sample();
	ASSERT_FALSE(lBytes.empty());
	// Both ends are included: n = 0 is empty input and n = size the whole file, so a 3-byte sample
	// would make 4 runs.
	for (size_t n = 0; n <= lBytes.size(); n++)
		Fuzz_GuiWindow(lBytes.data(), n);
}

TEST_F(WndFuzzSample, TheDialogSampleOpensAndEveryTruncationEndsCleanly)
{
	const std::vector<uint8_t> lBytes = Sample("dialog.xrg");
	ASSERT_FALSE(lBytes.empty());
	TPtr<CMWnd> spMain = Make(std::string(lBytes.begin(), lBytes.end()));
	ASSERT_TRUE(spMain);
	CMWnd_Dialog* pDialog = dynamic_cast<CMWnd_Dialog*>(spMain->FindItem("Dlg"));
	ASSERT_TRUE(pDialog);
	// Opening must also move the focus into the dialog, onto "No", which the focus check below
	// pins.
	EXPECT_TRUE(pDialog->OpenDialog("SAVE,kim", spMain->FindItem("Ask"), nullptr));
	EXPECT_TRUE(pDialog->IsOpen());
	EXPECT_EQ(spMain->GetFocus(), spMain->FindItem("No"));
	spMain->Destroy();
	for (size_t n = 0; n <= lBytes.size(); n++)
		Fuzz_GuiWindow(lBytes.data(), n);
}

TEST_F(WndFuzzSample, EveryTruncationOfTheClientAndListSampleEndsCleanly)
{
	const std::vector<uint8_t> lBytes = Sample("client.xrg");
	ASSERT_FALSE(lBytes.empty());
	TPtr<CMWnd> spMain = Make(std::string(lBytes.begin(), lBytes.end()));
	ASSERT_TRUE(spMain);
	EXPECT_TRUE(dynamic_cast<CMWnd_DragbarX*>(spMain->FindItem("Bar")));
	CMWnd_SimpleList* pList = dynamic_cast<CMWnd_SimpleList*>(spMain->FindItem("Items"));
	ASSERT_TRUE(pList);
	EXPECT_FALSE(pList->m_bVertical);
	// The item count comes first so that index 3 exists when it is selected.
	pList->SetNumItems(30);
	pList->SelectItem(3);
	pList->CursorNext();
	CMWnd_List* pTexts = dynamic_cast<CMWnd_List*>(spMain->FindItem("Texts"));
	ASSERT_TRUE(pTexts);
	for (int i = 0; i < 20; i++)
		pTexts->AddItem(CStr("line %d", i));
	// Adding items leaves the list dirty; laying it out here settles its size before the paint.
	pTexts->Layout();
	Paint(spMain);
	// A child of a client window hangs under the client's content window, not under the client
	// itself.
	EXPECT_EQ(spMain->FindItem("Inside")->GetParent(), dynamic_cast<CMWnd_Client*>(spMain.Get())->GetContent());
	spMain->Destroy();
	for (size_t n = 0; n <= lBytes.size(); n++)
		Fuzz_GuiWindow(lBytes.data(), n);
}

TEST_F(WndFuzzSample, EveryTruncationOfTheMenuSampleEndsCleanly)
{
	const std::vector<uint8_t> lBytes = Sample("menu_sub.xrg");
	ASSERT_FALSE(lBytes.empty());
	TPtr<CMWnd> spMain = Make(std::string(lBytes.begin(), lBytes.end()), "Menu");
	ASSERT_TRUE(spMain);
	CMWnd_Menu* pMenu = dynamic_cast<CMWnd_Menu*>(spMain.Get());
	ASSERT_TRUE(pMenu && pMenu->GetDialog());
	EXPECT_TRUE(spMain->FindItem("Pad1"));
	CMWnd_Message Init(WMSG_PRESSED, "Init");
	pMenu->OnMessage(&Init);
	pMenu->OpenSubMenu("B");
	// A panel with a transition hides over several frames, and the menu takes the new name only
	// once the old panel is hidden, so the name is checked after painting.
	for (int i = 0; i < 4; i++)
		Paint(spMain);
	EXPECT_STREQ(pMenu->m_CurrentSubMenu.Str(), "B");
	spMain->Destroy();
	for (size_t n = 0; n <= lBytes.size(); n++)
		Fuzz_GuiWindow(lBytes.data(), n);
}
