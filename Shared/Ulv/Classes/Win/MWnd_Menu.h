// Menu screens: CMWnd_Menu (a background slide show, the screen's dialog made from the
// GUI file's "DIALOG" window, pad-button hints from "PAD_BUTTONS", and a fade from or to
// black) and CMWnd_SubMenu, its panels, which slide in from a start position or fade in
// when shown and slide or fade out when another panel replaces them. Only one panel
// name is current; buttons and lists switch panels with "SUBMENU" events (the hook this
// library installs) or message 20. Transitions advance while the panels are painted; a
// transition time of 0 ends its transition at once.
#ifndef MWND_MENU_H
#define MWND_MENU_H

#include "MWnd_Text.h"

// Messages of the menus.
enum
{
	WMSG_MENU_OPENSUBMENU = 20,
};

enum
{
	WMENU_TRANSITION_NONE = 0,
	WMENU_TRANSITION_FADE = 1,
};

enum
{
	WSUBMENU_TRANSITION_NONE = 0,
	WSUBMENU_TRANSITION_MOVE = 1,
	WSUBMENU_TRANSITION_FADE = 2,
};

enum
{
	WSUBMENU_STATE_SHOWN = 0,
	WSUBMENU_STATE_SHOWING = 3,
	WSUBMENU_STATE_HIDING = 4,
	WSUBMENU_STATE_HIDDEN = 5,
};

enum
{
	WSUBMENU_SHOW_ALWAYS = 0,
	WSUBMENU_SHOW_FROM_START = 1,
	WSUBMENU_SHOW_ON_DEMAND = 2,
};

class CMWnd_Menu : public CMWnd, public CMBitmap
{
	MRTC_DECLARE;

public:
	int32 m_OverlayColor; // -1: no fade runs
	bool m_bFadeInPending;
	int32 m_Transition;
	int32 m_TransitionToGame;
	fp32 m_TransitionTime;
	fp64 m_FadeStart;
	TPtr<CMWnd> m_spDialog;
	CMWnd_Dialog* m_pDialog;
	CStr m_CurrentSubMenu;
	CStr m_Texture;
	int32 m_TextureW, m_TextureH;
	CStr m_AlphaChannel;
	int32 m_AlphaW, m_AlphaH;
	fp64 m_CreationTime;

	CMWnd_Menu();

	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void PostCreate(CKeyContainerNode* _pKeys) override;
	void PostCreate(const CRegistry* _pGui) override;
	CMWnd_Dialog* GetDialog() override { return m_pDialog; }
	void OnCreate() override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;

	virtual void OpenSubMenu(CStr _Name);
	// True when the screen may be left now (empty name: for the game); called until then.
	virtual bool Leave(CStr _Name);

protected:
	// The share of a transition of _Time seconds that has passed since _Start (1 for a
	// time of 0 or less).
	static fp64 Progress(fp64 _Start, fp32 _Time);
	void PassToChildren(const CMWnd_Message* _pMsg);
	void AttachDialog(TPtr<CMWnd> _spDialog);
};

class CMWnd_SubMenu : public CMWnd_Menu
{
	MRTC_DECLARE;

public:
	CRct m_Home;
	int32 m_VelX, m_VelY; // 24.8 fixed point
	bool m_bTransitionToGame;
	int32 m_SubTransition;
	int32 m_State;
	int32 m_MoveSpeed;
	CPnt m_StartPos;
	CPnt m_TargetPos;
	fp64 m_TransitionStart;
	fp32 m_FadeTime;
	CStr m_ShowScript, m_HideScript;
	bool m_bTransitionStarted;
	CStr m_SoundHiddenStart, m_SoundVisibleStart, m_SoundVisibleStop;
	int32 m_Group;
	int32 m_ShowMode;
	CStr m_PendingSubMenu;
	CMWnd_Menu* m_pParentMenu;
	CRct m_AlphaClip;

	CMWnd_SubMenu();

	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	CMWnd_Dialog* GetDialog() override { return m_pWndParent ? m_pWndParent->GetDialog() : nullptr; }
	void OnCreate() override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;

	virtual void Show();
	virtual bool HideForLeave(bool _bToGame);
	virtual bool HideFor(CStr _Name);
	virtual bool UpdateTransition();
	virtual void PlaySound(CStr _Name);

	// One step of the critically damped spring along an axis: position in pixels,
	// velocity in 24.8 fixed point.
	static void SpringStep(int32 _Speed, int32& _Pos, int32 _Target, int32& _Vel);

protected:
	bool UpdateMove();
	bool UpdateFade();
	void RunScript(const CStr& _Script);
	// Hidden: state 5, the pending sub-menu opened.
	void FinishHiding();
	bool m_bMaskMissingLogged = false;
};

#endif
