// Scrolled content: CMWnd_Client (a viewport, a content window of the client size
// inside it and up to two drag bars that move it) and the drag bars CMWnd_DragbarX and
// CMWnd_DragbarY (a float position between a minimum and a maximum with a visible span,
// two arrow buttons, and a thumb and page areas when the GUI file gives them).
//
// Drag-bar messages carry their floats in the message's m_Vec0: message 7 from a bar
// has the new position in m_Vec0[0], message 17 the minimum, maximum and span in
// m_Vec0[0..2], message 18 the position in m_Vec0[0]. Ranges of no width give a full
// thumb at offset 0; float values become pixels saturated to the int range.
#ifndef MWND_CLIENT_H
#define MWND_CLIENT_H

#include "MWnd_Button.h"

// Style bits of a client window (meanings of its own for bits the base uses otherwise).
enum
{
	WSTYLE_CLIENT_SCROLLX = 0x100,
	WSTYLE_CLIENT_SCROLLY = 0x200,
	WSTYLE_CLIENT_BORDER = 0x400,
	WSTYLE_CLIENT_RESIZEPAD = 0x800,
	// Lists built on the client: several items may be selected.
	WSTYLE_LIST_MULTISELECT = 0x10000,
};

// Messages of the drag bars.
enum
{
	WMSG_DRAG_SETRANGE = 17,
	WMSG_DRAG_SETPOS = 18,
	WMSG_DRAG_SETPOSINT = 512,
	WMSG_DRAG_GETPOS = 513,
};

// The thickness of a client's drag bars.
enum
{
	MWND_DRAGBAR_SIZE = 15,
};

class CMWnd_DragbarX;
class CMWnd_DragbarY;

class CMWnd_Client : public CMWnd
{
	MRTC_DECLARE;

public:
	int32 m_ClientWidth, m_ClientHeight;
	int32 m_ScrollX, m_ScrollY;
	CMWnd_DragbarX* m_pDragX;
	CMWnd_DragbarY* m_pDragY;
	CMWnd* m_pContent;
	CMWnd_Client* m_pViewport;
	CMWnd* m_pResizePad;

	CMWnd_Client();

	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void AddChild(CMWnd* _pWnd) override;
	CMWnd* FindChild(CStr _ID) override;
	void SetView(TPtr<CMWnd_View> _spView) override;
	void OnMove() override;
	void UpdateLayout() override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
	void DoCreate(CMWnd* _pParent, const CMWnd_Param& _Param, CStr _ID) override;

	virtual CMWnd* GetContent() { return m_pContent; }
	virtual CMWnd_Client* GetViewport() { return m_pViewport; }
	// Scrolls by the least that shows the content rectangle; the top-left corner wins.
	virtual void ScrollIntoView(int _x0, int _y0, int _x1, int _y1);
	virtual void CreateWithClientSize(CMWnd* _pParent, const CMWnd_Param& _Param, CStr _ID, int _Width, int _Height);
	virtual void SetClientSize(int _Width, int _Height);
	// The window that becomes the content; a plain window here.
	virtual TPtr<CMWnd> CreateClient();
};

class CMWnd_DragbarX : public CMWnd
{
	MRTC_DECLARE;

public:
	CMWnd* m_pThumb;
	CMWnd* m_pIncButton;
	CMWnd* m_pDecButton;
	CMWnd* m_pIncArea;
	CMWnd* m_pDecArea;
	fp32 m_TrackLength;
	fp32 m_Min, m_Max, m_Pos, m_Span;
	CStr m_IncSurface, m_DecSurface;

	CMWnd_DragbarX();

	void OnPaint(CRC_Util2D*, const CClipRect&, const CRct&) override {}
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void PostEvaluate(CMWnd_Param* _pParam) override;
	void OnMove() override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
	void DoCreate(CMWnd* _pParent, const CMWnd_Param& _Param, CStr _ID) override;

	virtual void CreateWithRange(CMWnd* _pParent, const CMWnd_Param& _Param, CStr _ID, fp32 _Min, fp32 _Max, fp32 _Pos, fp32 _Span);
	virtual void SetRange(fp32 _Min, fp32 _Max, fp32 _Span);
	// The position setter, then message 7 to the parent when the position changed.
	virtual void SetPositionNotify(fp32 _Pos);
	virtual fp32 GetValue() { return m_Pos; }

	// The position clamped to the range (the minimum wins), then the layout.
	void SetPos(fp32 _Pos);
	// The thumb's size and offset on a track of _n pixels.
	static void ThumbGeometry(int _n, fp32 _Min, fp32 _Max, fp32 _Pos, fp32 _Span, int& _Size, int& _Offset);

protected:
	// The layout along x (false) or y (true).
	void Layout(bool _bVertical);
	mint OnDrag(const CMWnd_Message* _pMsg, mint _d);
};

class CMWnd_DragbarY : public CMWnd_DragbarX
{
	MRTC_DECLARE;

public:
	CMWnd_DragbarY();
	void OnMove() override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
};

#endif
