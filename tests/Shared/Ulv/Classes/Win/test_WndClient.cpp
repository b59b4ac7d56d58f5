// The scrolling client and the drag bars: which bars a content size needs, the bar
// layout and thumb geometry, position clamping, the messages, and scrolling.
#include "MWnd_Client.h"
#include "WndTestSupport.h"

#include <gtest/gtest.h>

using namespace NWndTest;

namespace
{
class WndClient : public WndFixture
{
protected:
	// A parent that records what reaches it.
	TPtr<CMWnd_TestWnd> m_spRoot;
	void SetUp() override
	{
		WndFixture::SetUp();
		m_spRoot = new CMWnd_TestWnd;
		CMWnd_Param Param;
		Param.m_Pos = CRct(0, 0, 640, 480);
		m_spRoot->Create(nullptr, Param, "Root");
	}
	void TearDown() override
	{
		m_spRoot->Destroy();
		m_spRoot = nullptr;
		WndFixture::TearDown();
	}
	TPtr<CMWnd_DragbarX> Bar(bool _bY, int _Length, int _Thick, fp32 _Min = 0.0f, fp32 _Max = 10.0f, fp32 _Pos = 0.0f, fp32 _Span = 2.0f)
	{
		TPtr<CMWnd_DragbarX> spBar = _bY ? new CMWnd_DragbarY : new CMWnd_DragbarX;
		CMWnd_Param Param;
		Param.m_Pos = _bY ? CRct(0, 0, _Thick, _Length) : CRct(0, 0, _Length, _Thick);
		spBar->CreateWithRange(m_spRoot, Param, "Bar", _Min, _Max, _Pos, _Span);
		return spBar;
	}
	// The messages 7 the root saw from the bar.
	int Notices()
	{
		int n = 0;
		for (const std::string& e : Events())
			n += e == "msg:Root:7:0";
		return n;
	}
};
} // namespace

TEST_F(WndClient, BothBarsTheResizeCornerAndTheirRanges)
{
	TPtr<CMWnd> spMain = Make(R"(*WINDOW Main
{
	*CLASSNAME Client
	*RGN "0,0,100,100"
	*CLIENTSIZE "100,300"
	*STYLE "CLIENT_SCROLLX, CLIENT_SCROLLY,TABSTOP"
	*WINDOW Inside
	{
		*CLASSNAME TestWnd
		*RGN "0,0,10,10"
	}
}
)");
	ASSERT_TRUE(spMain);
	CMWnd_Client* pClient = dynamic_cast<CMWnd_Client*>(spMain.Get());
	EXPECT_EQ(pClient->m_Style & 0xF04, WSTYLE_CLIENT_SCROLLX | WSTYLE_CLIENT_SCROLLY | WSTYLE_TABSTOP);
	ASSERT_TRUE(pClient->m_pDragX && pClient->m_pDragY && pClient->GetContent() && pClient->GetViewport());
	// The child read from the file lives in the content.
	EXPECT_EQ(pClient->FindItem("Inside")->GetParent(), pClient->GetContent());
	EXPECT_EQ(pClient->FindChild("Inside"), pClient->FindItem("Inside"));
	// 300 > 100 needs Y; then 100 - 15 = 85 < 100 needs X.
	EXPECT_FALSE(pClient->m_pDragY->m_Status & WSTATUS_DISABLED);
	EXPECT_FALSE(pClient->m_pDragX->m_Status & WSTATUS_DISABLED);
	EXPECT_EQ(pClient->m_pDragX->GetPosition(), CRct(0, 85, 85, 100));
	EXPECT_EQ(pClient->m_pDragY->GetPosition(), CRct(85, 0, 100, 85));
	EXPECT_EQ(pClient->m_pDragY->m_Max, 300.0f);
	EXPECT_EQ(pClient->m_pDragY->m_Span, 85.0f);
	// The resize pad, when a derived class gives one, goes into the corner.
	TPtr<CMWnd> spPad = new CMWnd;
	spPad->Create(nullptr, CMWnd_Param(), "Pad");
	pClient->m_pResizePad = spPad;
	pClient->OnMove();
	EXPECT_EQ(spPad->GetPosition(), CRct(85, 85, 100, 100));
	pClient->m_pResizePad = nullptr;

	// The vertical bar scrolls the content through message 7.
	CMWnd_Message Page(WMSG_PRESSED, "DRAG_INCAREA", 1);
	pClient->m_pDragY->OnMessage(&Page);
	EXPECT_EQ(pClient->m_ScrollY, 85);
	EXPECT_EQ(pClient->GetContent()->GetPosition().y0, -85);
	// A size that fits needs no bars.
	pClient->SetClientSize(50, 50);
	EXPECT_TRUE(pClient->m_pDragX->m_Status & WSTATUS_DISABLED);
	EXPECT_TRUE(pClient->m_pDragY->m_Status & WSTATUS_DISABLED);
	EXPECT_EQ(pClient->m_ScrollY, 0);
	// The same size again does nothing, not even the layout.
	pClient->m_ScrollY = 7;
	pClient->SetClientSize(50, 50);
	EXPECT_EQ(pClient->m_ScrollY, 7);
	spMain->Destroy();
}

TEST_F(WndClient, ScrollIntoViewTakesTheSmallestScrollAndTheTopLeftWins)
{
	TPtr<CMWnd_Client> spClient = new CMWnd_Client;
	CMWnd_Param Param;
	Param.m_Pos = CRct(0, 0, 100, 100);
	Param.m_Style = WSTYLE_CLIENT_SCROLLY;
	spClient->CreateWithClientSize(m_spRoot, Param, "C", 80, 1000);
	ASSERT_EQ(spClient->GetViewport()->GetHeight(), 100);
	spClient->ScrollIntoView(0, 300, 10, 350);
	EXPECT_EQ(spClient->m_ScrollY, 250);
	EXPECT_EQ(spClient->m_pDragY->GetValue(), 250.0f);
	spClient->ScrollIntoView(0, 260, 10, 300); // already visible
	EXPECT_EQ(spClient->m_ScrollY, 250);
	spClient->ScrollIntoView(0, 100, 10, 400); // taller than the view: the top wins
	EXPECT_EQ(spClient->m_ScrollY, 100);
}

TEST_F(WndClient, BarLayoutShortBarsAndThumbGeometry)
{
	// 30 long, 15 thick: too short, buttons 15 wide, no thumb.
	TPtr<CMWnd_DragbarX> spShort = Bar(false, 30, 15);
	TPtr<CMWnd> spThumb = new CMWnd;
	spThumb->Create(spShort, CMWnd_Param(), "DRAG_DRAGBAR");
	spShort->OnMove();
	EXPECT_EQ(spShort->m_TrackLength, 0.0f);
	EXPECT_EQ(spShort->m_pDecButton->GetPosition(), CRct(0, 0, 15, 15));
	EXPECT_EQ(spShort->m_pIncButton->GetPosition(), CRct(15, 0, 30, 15));
	EXPECT_TRUE(spThumb->m_Status & WSTATUS_DISABLED);
	EXPECT_TRUE(spShort->m_Style & WSTYLE_NOKEYPROCESS);

	// A vertical bar 100 long: track 70, span 2 of 10 gives a thumb of 15 at 14.
	TPtr<CMWnd_DragbarX> spY = Bar(true, 100, 15, 0.0f, 10.0f, 2.0f, 2.0f);
	TPtr<CMWnd> spYThumb = new CMWnd;
	spYThumb->Create(spY, CMWnd_Param(), "DRAG_DRAGBAR");
	spY->OnMove();
	EXPECT_EQ(spY->m_TrackLength, 70.0f);
	EXPECT_EQ(spYThumb->GetPosition(), CRct(0, 15 + 14, 15, 15 + 14 + 15));
	EXPECT_EQ(spY->m_pIncButton->GetPosition(), CRct(0, 85, 15, 100));

	const struct
	{
		int m_n;
		fp32 m_Min, m_Max, m_Pos, m_Span;
		int m_Size, m_Offset;
	} lCases[] = {
		{60, 0, 10, 0, 2, 13, 0},     // 60 * 2 / 10 + 1
		{60, 0, 10, 8, 2, 13, 47},    // offset 48 limited to 60 - 13
		{60, 0, 10, 5, 20, 60, 0},    // span over the range: size 61, offset 30, then both limited
		{60, 0, 10, 5, -1, 11, 24},   // negative span: 60 / 6 + 1, (5 / 10) * 49
		{60, 0, 10, -3, 2, 13, 0},    // below the minimum
		{60, 4, 4, 4, 1, 60, 0},      // no range: a full thumb
		{60, 5, 1, 4, 1, 60, 0},      // an inverted range too
		{0, 0, 10, 5, 2, 0, 0},       // no track
	};
	for (const auto& c : lCases)
	{
		int Size = -99, Offset = -99;
		CMWnd_DragbarX::ThumbGeometry(c.m_n, c.m_Min, c.m_Max, c.m_Pos, c.m_Span, Size, Offset);
		EXPECT_EQ(Size, c.m_Size) << c.m_n << " " << c.m_Pos << " " << c.m_Span;
		EXPECT_EQ(Offset, c.m_Offset) << c.m_n << " " << c.m_Pos << " " << c.m_Span;
	}
}

TEST_F(WndClient, PositionClampingAndTheMessages)
{
	TPtr<CMWnd_DragbarX> spBar = Bar(false, 200, 15, 0.0f, 1.0f, 0.0f, 0.5f);
	spBar->SetPos(0.8f);
	EXPECT_EQ(spBar->GetValue(), 0.5f);
	spBar->SetRange(0.7f, 1.0f, 0.5f);
	EXPECT_EQ(spBar->GetValue(), 0.7f); // the minimum wins

	TPtr<CMWnd_DragbarX> spX = Bar(false, 200, 15, 0.0f, 100.0f, 10.0f, 4.0f);
	Events().clear();
	spX->SetPositionNotify(10.0f);
	EXPECT_EQ(Notices(), 0);
	auto Send = [&](CMWnd_DragbarX* _pBar, CMWnd_Message _Msg) { return _pBar->OnMessage(&_Msg); };
	EXPECT_EQ(Send(spX, CMWnd_Message(WMSG_PRESSED, "DRAG_DECBTN", 1)), 1);
	EXPECT_EQ(spX->GetValue(), 9.0f);
	EXPECT_EQ(Notices(), 1);
	Send(spX, CMWnd_Message(WMSG_PRESSED, "DRAG_INCBTN", 1));
	EXPECT_EQ(spX->GetValue(), 10.0f);
	Send(spX, CMWnd_Message(WMSG_PRESSED, "DRAG_INCAREA", 1));
	EXPECT_EQ(spX->GetValue(), 14.0f);
	Send(spX, CMWnd_Message(WMSG_PRESSED, "DRAG_DECAREA", 1));
	EXPECT_EQ(spX->GetValue(), 10.0f);
	EXPECT_EQ(Send(spX, CMWnd_Message(WMSG_PRESSED, "DRAG_DECBTNX", 1)), 0);
	EXPECT_EQ(Send(spX, CMWnd_Message(WMSG_PRESSED)), 0);
	// A drag of 17 pixels over the track of 170 moves a tenth of the range.
	ASSERT_EQ(spX->m_TrackLength, 170.0f);
	EXPECT_EQ(Send(spX, CMWnd_Message(WMSG_DRAG, "DRAG_DRAGBAR", 17, 50)), 1);
	EXPECT_FLOAT_EQ(spX->GetValue(), 20.0f);
	EXPECT_EQ(Send(spX, CMWnd_Message(WMSG_DRAG, "OTHER", 17)), 0);
	CMWnd_Message Range(WMSG_DRAG_SETRANGE);
	Range.m_Vec0[0] = 0.0f;
	Range.m_Vec0[1] = 50.0f;
	Range.m_Vec0[2] = 10.0f;
	EXPECT_EQ(Send(spX, Range), 1);
	EXPECT_EQ(spX->m_Max, 50.0f);
	CMWnd_Message Pos(WMSG_DRAG_SETPOS);
	Pos.m_Vec0[0] = 2.5f;
	EXPECT_EQ(Send(spX, Pos), 1);
	EXPECT_EQ(Send(spX, CMWnd_Message(WMSG_DRAG_GETPOS)), 2); // halves go to the even neighbour
	EXPECT_EQ(Send(spX, CMWnd_Message(WMSG_DRAG_SETPOSINT, "", 7)), 1);
	EXPECT_EQ(Send(spX, CMWnd_Message(WMSG_DRAG_GETPOS)), 7);

	// The vertical bar drags with p2.
	TPtr<CMWnd_DragbarX> spY = Bar(true, 200, 15, 0.0f, 100.0f, 10.0f, 4.0f);
	Send(spY, CMWnd_Message(WMSG_DRAG, "DRAG_DRAGBAR", 500, 17));
	EXPECT_FLOAT_EQ(spY->GetValue(), 20.0f);
}
