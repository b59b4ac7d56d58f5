// Modal questions and controller hints: CMWnd_Dialog (one window showing any of the
// dialog definitions under its "DIALOGS" child, chosen by name and platform, with up to
// two buttons, a timer, open and close scripts and press events that may write registry
// keys), CMWnd_DialogButton (the button class inside a dialog) and CMWnd_PadButton (the
// hint text of one pad button for the focused window, with an icon).
//
// Dialog definitions are outside data: a definition that names no window or has bad
// values opens anyway or does nothing; player text ("$INPUT$", "$TEXT@id$") reaches a
// console line only quoted and escaped or as a plain word, and in a "REG" event only as
// the value. Loading this library installs the "DIALOG" event hook of the buttons.
#ifndef MWND_DIALOG_H
#define MWND_DIALOG_H

#include "MWnd_Button.h"
#include "Misc/MRegistry.h"

// Icon alignments ("ALIGN").
enum
{
	WPADALIGN_LEFT = 0,
	WPADALIGN_RIGHT = 1,
	WPADALIGN_ONTOP = 2,
};

// Event types the dialog adds to the button's.
enum
{
	WDIALOGEVENT_MSG = 7,
	WDIALOGEVENT_REG = 8,
};

// Messages a dialog's "REG" event asks the opener's root for: the user and the game
// registry (the registry pointer is the answer).
enum
{
	WMSG_GETUSERREG = 22,
	WMSG_GETGAMEREG = 23,
};

class CMWnd_PadButton : public CMWnd_Text
{
	MRTC_DECLARE;

public:
	CStr m_IconSurface;
	int32 m_IconAlign;
	int32 m_ButtonID;

	CMWnd_PadButton();
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
};

class CMWnd_Dialog : public CMWnd_Text, public CMBitmap
{
	MRTC_DECLARE;

public:
	class CButtonDef
	{
	public:
		bool m_bEnabled = false;
		CStr m_WindowID;
		CStr m_Text;
		TList_Vector<CButtonEvent> m_lEvents;
	};

	CStr m_DialogName;
	bool m_bOpen;
	int32 m_nButtons;
	int32 m_Result;
	fp64 m_OpenTime;
	fp64 m_CloseTime;
	bool m_bButtonFocus;
	CMWnd* m_pOpener;
	CStr m_DialogText;
	CButtonDef m_lButtons[2];
	CStr m_TextBoxID;
	TPtr<CRegistry> m_spDefinitions;
	CStr m_InputText;
	CStr m_BackgroundID;
	CStr m_CloseScript;
	CStr m_OpenScript;
	CRegistry* m_pRegistry;

	CMWnd_Dialog();

	// Opens the definition named before the command's first comma (the rest is the
	// input text). False, with a console line, when no definition of the name is valid
	// here; an empty command closes the dialog with 0.
	bool OpenDialog(CStr _Command, CMWnd* _pOpener, CRegistry* _pRegistry);
	void SetupDialog(const CRegistry* _pDefinition, CMWnd* _pOpener);
	void CloseDialog(int _Result);
	void SetOpen(bool _bOpen);
	void HideDialog();
	CStr ReplaceInput(const CStr& _Text) const;
	CStr GetButtonText(const CStr& _WindowID) const;
	bool IsButtonEnabled(const CStr& _WindowID) const;
	void RunButtonEvents(class CMWnd_DialogButton* _pButton);
	void SetCloseTime(fp64 _Seconds) { m_CloseTime = _Seconds; }
	bool IsOpen() const { return m_bOpen; }
	int GetResult() const { return m_Result; }

	// The event type of a definition event's type word.
	static int TranslateEventType(const CStr& _Word);

	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void CreateChildren(const CRegistry* _pReg) override;
	void CreateChildren(CKeyContainerNode* _pNode) override { CMWnd_Text::CreateChildren(_pNode); }
	bool IsActive() override { return false; }
	void OnCreate() override;
	void PaintFocus(CRC_Util2D*, const CClipRect&, const CRct&) override {}
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;

protected:
	// The window of an id in this dialog's tree; none for an empty id.
	CMWnd* FindButtonWindow(const CStr& _ID);
	void AddDefinitionEvent(CButtonDef& _Button, const CStr& _Key, const CStr& _Value);
	const CButtonDef* FindButton(const CStr& _WindowID) const;
};

class CMWnd_DialogButton : public CMWnd_Button
{
	MRTC_DECLARE;

public:
	CStr m_IconSurface;
	int32 m_IconAlign;
	CMWnd_Dialog* m_pDialog;

	CMWnd_DialogButton();

	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void SetFocus() override;
	void OnCreate() override;
	void PaintFocus(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	mint OnPress(const CMWnd_Message* _pMsg) override;
	virtual void RunDialogEvent(int _Type, CStr _Command);

	// The label drawn ("§Z" and the size when set, then the dialog's text for the button).
	CStr GetLabel();
	// The icon box of the alignment: for "ONTOP" the block of the label's width within
	// the window (at least the icon's) and the icon's height, centred. Empty without an
	// icon or when the icon texture is missing (the texture stays selected otherwise).
	CRct GetIconBox(CRC_Util2D* _pUtil);

protected:
	bool IsLive();
	void DrawIcon(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Box, CPixel32 _Color);
};

// The width the "Quendal" font gives a label after localisation, as the dialog and pad
// buttons measure it (the label's length as the size argument); 0 without the font.
fp32 MWnd_LabelWidth(CRC_Font* _pFont, const CStr& _Label);

#endif
