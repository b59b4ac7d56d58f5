// The window system's base: CMWnd and the records it works with.
//
// Windows form a tree made by class name from "WINDOW" nodes of a GUI registry (or the
// nodes of a key container): "CMWnd_" + the node's "CLASSNAME" is created, reads every
// key of its node through EvaluateKey, is attached to its parent and creates its own
// "WINDOW" children. A parent owns its children through counted references; the parent
// and root links are plain pointers. Child 0 is the front-most: painting walks the
// children from the last to the first, hit tests from the first to the last.
//
// The base lives in MWnd.cpp (creation, keys, tree, layout, hit tests, dump),
// MWnd_Input.cpp (input, focus, accelerators, scripts) and MWnd_Paint.cpp (painting and
// the colour helpers). Main thread only; nothing here locks.
//
// GUI registry files are outside data: a bad node raises CCException (missing or
// unknown class names, trees deeper than MWND_MAXDEPTH) or is skipped with a system-log
// line; coordinates read from keys are limited to +-MWND_MAXCOORD so layout arithmetic
// cannot overflow.
#ifndef MWND_H
#define MWND_H

#include "MDA_Vector.h"
#include "MMath.h"
#include "MMath_Shapes.h"
#include "Mrtc.h"
#include "MRTC_Str.h"
#include "Misc/MInput_Scankey.h"

class CKeyContainerNode;
class CRegistry;
class CRenderContext;
class CRC_Font;
class CRC_Util2D;
class CMWnd;
class CMWnd_Dialog;

// Deepest nesting of windows a GUI node may create, and the largest coordinate a key
// may give.
enum
{
	MWND_MAXDEPTH = 64,
	MWND_MAXCOORD = 1 << 20,
};

// Style bits ("STYLE").
enum
{
	WSTYLE_MOVABLE = 0x1,
	WSTYLE_RESIZABLE = 0x2,
	WSTYLE_TABSTOP = 0x4,
	WSTYLE_ONTOP = 0x8,
	WSTYLE_BEHIND = 0x10,
	WSTYLE_CLIENTEDGE = 0x20,
	WSTYLE_NOKEYPROCESS = 0x40,
	WSTYLE_HIDDENFOCUS = 0x80,
	WSTYLE_NOCLIPPING = 0x100,
	WSTYLE_CONTAINER = 0x200,
};

// Status bits ("STATUS", plus the bits only the program sets).
enum
{
	WSTATUS_FOCUS = 0x1,
	WSTATUS_MAXIMIZED = 0x2,
	WSTATUS_MINIMIZED = 0x4,
	WSTATUS_DISABLED = 0x8,
	WSTATUS_INACTIVE = 0x10,
	WSTATUS_PREASURE = 0x20,
	WSTATUS_MSGTOPARENT = 0x40,
	WSTATUS_CREATED = 0x80,
	WSTATUS_NOOWNPAINT = 0x100, // the window's own drawing is skipped, its children drawn
	WSTATUS_NOPAINT = 0x200,    // the window and its subtree are not drawn
	WSTATUS_CURSOROVER = 0x400, // set by the front end on the window under the cursor
	WSTATUS_ALIGNY0_TOP = 0x10000,
	WSTATUS_ALIGNY0_BOTTOM = 0x20000,
	WSTATUS_ALIGNX0_LEFT = 0x40000,
	WSTATUS_ALIGNX0_RIGHT = 0x80000,
	WSTATUS_ALIGNY1_TOP = 0x100000,
	WSTATUS_ALIGNY1_BOTTOM = 0x200000,
	WSTATUS_ALIGNX1_LEFT = 0x400000,
	WSTATUS_ALIGNX1_RIGHT = 0x800000,
	WSTATUS_ALIGNMASK = 0xFF0000,
};

// Message ids of the base.
enum
{
	WMSG_CURSOR = 0,
	WMSG_KEY = 2,
	WMSG_LOCKEDCURSOR = 3,
	WMSG_LOCKEDRELEASE = 4,
	WMSG_LOCKEDKEY = 5,
	WMSG_ACCELLERATORQUERY = 6,
	WMSG_PRESSED = 7,
	WMSG_ENDLOOP = 8,
	WMSG_COMMAND = 11,
	WMSG_DRAG = 12,
	WMSG_GETTEXT = 15,
	WMSG_SETTEXT = 16,
	WMSG_UPDATE = 19,
	WMSG_IMAGESLIDES = 21,
};

// Behaviour values ("BEHAVIOR").
enum
{
	WBEHAVIOR_XBOX = 0,
	WBEHAVIOR_DOLPHIN = 1,
	WBEHAVIOR_PS2 = 2,
	WBEHAVIOR_CONSOLE = 3,
	WBEHAVIOR_PC = 4,
};

// The creation record filled by the key evaluator and passed to DoCreate.
class CMWnd_Param
{
public:
	CRct m_Pos;
	int32 m_Style = 0;
	int32 m_Status = 0;
	CRct m_Align;
};

// One "ACCELLERATOR": a 32-bit scan key, the ID of the window that gets the focus and
// a console script.
class CMWnd_Accellerator : public CReferenceCount
{
public:
	int32 m_ScanKey = 0;
	CStr m_Target;
	CStr m_Script;
	bool m_bUnused = false;
};

// The message record handed to OnMessage and OnProcessScanKey. The parameters are
// pointer-sized: p0 is usually a text (const char*), p1 a number, a text or a registry
// depending on the message. Every field is zero after construction.
class CMWnd_Message
{
public:
	int32 m_Msg = 0;
	mint m_Param0 = 0;
	mint m_Param1 = 0;
	mint m_Param2 = 0;
	mint m_Param3 = 0;
	mint m_Param4 = 0;
	int32 m_iExtra0 = 0;
	int32 m_iExtra1 = 0;
	fp32 m_Vec0[3] = {0.0f, 0.0f, 0.0f};
	fp32 m_Vec1[3] = {0.0f, 0.0f, 0.0f};

	CMWnd_Message() = default;
	CMWnd_Message(int32 _Msg, mint _p0 = 0, mint _p1 = 0, mint _p2 = 0, mint _p3 = 0, mint _p4 = 0)
		: m_Msg(_Msg), m_Param0(_p0), m_Param1(_p1), m_Param2(_p2), m_Param3(_p3), m_Param4(_p4)
	{
	}
	CMWnd_Message(int32 _Msg, const char* _p0, mint _p1 = 0, mint _p2 = 0, mint _p3 = 0, mint _p4 = 0)
		: CMWnd_Message(_Msg, mint(_p0), _p1, _p2, _p3, _p4)
	{
	}
	// p0 as a text (null when p0 is 0).
	const char* GetText0() const { return reinterpret_cast<const char*>(m_Param0); }
};

// The painter interface every window is; another object can paint a window in its
// place (the "VIEW" key).
class CMWnd_View : public CReferenceCount
{
public:
	// Draws into the window's clip; _Area is the root's screen rectangle (or the
	// enlarged area of a "NOCLIPPING" window).
	virtual void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) = 0;
};

typedef TPtr<CMWnd> spCMWnd;

class CMWnd : public CMWnd_View
{
	MRTC_DECLARE;

public:
	TList_Vector<TPtr<CMWnd>> m_lspChildren; // index 0 is the front-most
	CMWnd* m_pWndParent;
	CMWnd* m_pWndRoot;
	CMWnd* m_pInputLockHolder; // used on the root
	CStr m_Script_Create;
	CStr m_Script_Destroy;
	fp64 m_CreateTime;
	fp64 m_FocusTime;
	fp64 m_TimedScriptInterval;
	CStr m_Script_Timed;
	TList_Vector<TPtr<CMWnd_Accellerator>> m_lspAccellerators;
	TList_Vector<TPtr<CRC_Font>> m_lspFonts;
	TList_Vector<CStr> m_lFontNames;
	// The last font GetFont resolved: valid while the name's string data is the same
	// and no window of any tree has gained a font, a parent or a child since.
	CStr m_FontCacheName;
	CRC_Font* m_pFontCache = nullptr;
	uint32 m_FontCacheGen = 0;
	bool m_bFullscreen;
	bool m_bOverlay;
	int32 m_Style;
	int32 m_Status;
	bool m_bLoopEnded;
	int32 m_LoopResult;
	CRct m_Pos;        // relative to the parent's client origin, x1 and y1 exclusive
	CRct m_LayoutRect; // absolute, from the parents' layout rectangles
	CRct m_AlignOfs;
	CRct m_ScreenRect; // absolute: hit tests, clipping and drawing
	CRct m_RestoreRect;
	CPnt m_PressPoint;
	bool m_bReady; // true but while MWnd_CreateWindow places a new tree's default focus
	CRct m_ClientRgn;
	CStr m_FocusChildID;
	CMWnd* m_pSuperFocus;
	CStr m_ID;
	CStr m_PadButtonText[4];
	bool m_bShowPadButtonText;
	int32 m_Behavior;
	fp32 m_FadeFactor; // -1.0: not set
	TPtr<CMWnd_View> m_spView;
	void (*m_pfnRefresh)(CMWnd*);
	int32 m_ColorAlpha;
	uint32 m_Col_Highlight;
	uint32 m_Col_Background;
	uint32 m_Col_Shadow;
	uint32 m_Col_DarkShadow;
	uint32 m_Col_Custom0[2];
	uint32 m_Col_Custom1[2];
	int32 m_SpareWord;
	uint32 m_SpareColor;
	CMWnd* m_pAccelleratorTarget; // used on the root
	uint8 m_bHideCursor;          // read by the front end; no behaviour here

	CMWnd();
	~CMWnd();

	// ---- Virtual operations ----
	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	virtual void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value);
	virtual void CreateChildren(const CRegistry* _pReg);
	virtual void CreateChildren(CKeyContainerNode* _pNode);
	// Creation from a ready-made record: "Window already created." when created.
	virtual void Create(CMWnd* _pParent, const CMWnd_Param& _Param, CStr _ID);
	virtual void PostCreate(CKeyContainerNode* _pKeys);
	virtual void PostCreate(const CRegistry* _pGui);
	// Appends a non-null font under the name.
	virtual void AddFont(TPtr<CRC_Font> _spFont, CStr _Name);
	// The font of the name (case-sensitive) here or at a parent; null when none.
	virtual CRC_Font* GetFont(CStr _Name);
	virtual CPnt GetCursorPos(const CMWnd_Message* _pMsg);
	virtual bool CursorInRect(const CMWnd_Message* _pMsg, int _x0, int _y0, int _x1, int _y1);
	virtual bool CursorInWindow(const CMWnd_Message* _pMsg);
	virtual bool PointInWindow(int _x, int _y);
	virtual CPnt GetParentOrigin();
	virtual void SetCorners(int _x0, int _y0, int _x1, int _y1);
	virtual void Move(int _x, int _y);
	virtual void SetPosition(const CRct& _Pos);
	virtual CRct GetPosition();
	virtual CPnt GetCenter();
	virtual int GetWidth();
	virtual int GetHeight();
	virtual void SetWidth(int _w);
	virtual void SetHeight(int _h);
	virtual void ToggleMaximize();
	virtual void Reserved_0() {}
	virtual void ProcessInput();
	virtual void ProcessKey(CScanKey _Key);
	// Always "This function is obsolete.".
	virtual void ProcessCursor();
	virtual bool LockInput();
	virtual void UnlockInput();
	// "Window is already a child of this window." for a child of this window.
	virtual void AddChild(CMWnd* _pWnd);
	virtual void RemoveChild(CMWnd* _pWnd);
	virtual void RemoveAllChildren();
	virtual CMWnd* GetParent();
	virtual CMWnd* FindChild(CStr _ID);
	virtual CMWnd* Contains(CMWnd* _pWnd);
	virtual CMWnd* FindItem(CStr _ID);
	virtual int GetNumChildren();
	virtual CMWnd* GetChild(int _i);
	virtual void SetFocus();
	virtual bool IsActive();
	virtual void OnFocus() {}
	virtual void SetDefaultFocus();
	virtual bool MoveFocus(int _dx, int _dy);
	virtual CMWnd_Dialog* GetDialog() { return nullptr; }
	virtual CStr GetPadButtonText(int _n);
	virtual void SetStatus(int _Bits, bool _bOn);
	virtual void SetView(TPtr<CMWnd_View> _spView);
	virtual void SetRefreshCallback(void (*_pfnRefresh)(CMWnd*));
	virtual void InitParam(CMWnd_Param*) {}
	virtual void PostEvaluate(CMWnd_Param*) {}
	virtual void OnCreate();
	virtual void OnDestroy();
	virtual void OnDetached() {}
	virtual void OnMove() {}
	virtual void UpdateLayout();
	virtual void PaintFocus(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area);
	virtual void Reserved_1(CRC_Util2D*, const CClipRect&, const CRct&) {}
	virtual mint OnPress(const CMWnd_Message* _pMsg);
	virtual void OnCursor(const CMWnd_Message* _pMsg);
	virtual mint OnProcessScanKey(const CMWnd_Message* _pMsg);
	// _pData: the buffer of message 15 (its size in bytes in p2), else null.
	virtual mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr);
	virtual void ClearAccelleratorTarget();
	virtual void OnRefresh() {}
	virtual void OnCommand(CStr) {}
	// False when there is no console or the script raised CCException.
	virtual bool ExecuteScript(CStr _Script);
	// Not available: ends in "Temporarily disabled." from Wait.
	virtual void DoModal();
	virtual void DoCreate(CMWnd* _pParent, const CMWnd_Param& _Param, CStr _ID);
	virtual void DoDestroy();
	// The window's open sub-window, asked by the front end; none in the base.
	virtual CMWnd* GetActiveSubWindow() { return nullptr; }

	// ---- Other operations ----
	// Creation from a GUI node: keys, DoCreate, children, OnCreate. The registry is
	// outside data: see the head of this file.
	void Create(const CRegistry* _pNode, CMWnd* _pParent);
	void Create(CKeyContainerNode* _pNode, CMWnd* _pParent);
	void Destroy();
	CMWnd* GetRoot() { return m_pWndRoot; }
	void SetRoot(CMWnd* _pRoot);
	void BringToFront(CMWnd* _pChild);
	CMWnd* GetWindowAt(int _x, int _y);
	CMWnd* FindOnTopAt(int _x, int _y);
	CMWnd* HitTestTree(int _x, int _y);
	void UpdateScreenRect();
	void Refresh();
	CStr Describe();
	void Dump(int _Depth);
	void SetPosition(int _x0, int _y0, int _x1, int _y1) { SetPosition(CRct(_x0, _y0, _x1, _y1)); }

	void KillFocus();
	void DoUnlockInput(CMWnd* _pWnd);
	CMWnd* GetFocus();
	CMWnd* GetFocusedChild();
	bool TakeInputLock(CMWnd* _pWnd);
	void UpdateTimedScripts();
	void Wait();
	// The best "TABSTOP" child (searched through "CONTAINER" children) in the direction
	// from the point; null when none. _Best is the score found (lower is better).
	CMWnd* FindFocusCandidate(fp32 _dx, fp32 _dy, int _x, int _y, fp32& _Best);

	// Painting: the window and its subtree into the parent's clip.
	void DoPaint(CRC_Util2D* _pUtil, CClipRect _Clip);

protected:
	// The shared body of the two GUI-node forms of Create.
	template <class TNode>
	void CreateFromNode(TNode* _pNode, CMWnd* _pParent);
	int GetDepth();
	// The index of a direct child, -1 when it is none.
	int FindChildIndex(CMWnd* _pWnd);
};

// Creates the "WINDOW" child of _pGui whose value is _ID, with its ID set, created under
// _pParent (may be null) and, as a top-level window, its default focus placed. Null when
// the node, its class name or the class is missing or the "PLATFORM" test rejects it;
// exceptions raised while the window creates itself pass through.
TPtr<CMWnd> MWnd_CreateWindow(const CRegistry* _pGui, CStr _ID, CMWnd* _pParent);
// The same for a key container: the child node whose "NAME" key is _ID.
TPtr<CMWnd> MWnd_CreateWindowFromKeys(CKeyContainerNode* _pRoot, CStr _ID, CMWnd* _pParent);
// The "PLATFORM" test of a node's value: true when the node is instantiated here.
bool MWnd_PlatformAccepted(const CStr& _Platform);
// ExecuteScript for code without a window.
bool ExecuteConsoleScript(CStr _Script);

// Colour helpers shared by the controls.
CPixel32 GetPulsingColor(fp32 _Amplitude, fp32 _Rate, int _Seed, bool _bDim, uint32 _Color);
uint32 ColorFromName(CStr _Name);
// Forwards to CRC_Util2D::Text_Box (the colours are text, highlight and shadow).
void MWnd_DrawText(CRC_Util2D* _pUtil, const CClipRect& _Clip, CRC_Font* _pFont, const CStr& _Text, int _x, int _y,
	int _Style, CPixel32 _Color, CPixel32 _HLColor, CPixel32 _ShadowColor, int _Width, int _Height);
void MWnd_DrawText(CRC_Util2D* _pUtil, const CClipRect& _Clip, CRC_Font* _pFont, const CStr& _Text, fp32 _x, fp32 _y,
	int _Style, CPixel32 _Color, CPixel32 _HLColor, CPixel32 _ShadowColor, int _Width, int _Height);

// Render attributes pushed for a scope: Pop gives them back, and leaving the scope
// gives them back when Pop was not called (an exception in a paint leaves the render
// context's stack as it was).
class CMWnd_AttribScope
{
	CRenderContext* m_pRC;

public:
	explicit CMWnd_AttribScope(CRenderContext* _pRC);
	~CMWnd_AttribScope();
	CMWnd_AttribScope(const CMWnd_AttribScope&) = delete;
	CMWnd_AttribScope& operator=(const CMWnd_AttribScope&) = delete;
	void Pop();
};

// Helpers of the window classes: a float from outside data as an int, saturated to the
// int32 range (NaN as 0), and int arithmetic saturated the same way.
int32 MWnd_TruncSat(fp64 _Value);
int32 MWnd_Sat(int64 _Value);
// The next comma-separated field of _Rest as a coordinate limited to +-MWND_MAXCOORD;
// the field and its comma leave _Rest (the last field is the rest).
int32 MWnd_NextKeyCoord(CStr& _Rest);

#endif
