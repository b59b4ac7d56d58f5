// Front-end widgets for particular screens: the briefing of the level about to be
// played (its picture, title and description, named after the level the top window
// reports), the widgets that follow the story progress (the options' PROGRESS against
// a threshold of the GUI file), the key binder, the resolution selector and the keys
// text. Main thread only.
#ifndef MWINCTRLMOD_EXTRAS_H
#define MWINCTRLMOD_EXTRAS_H

#include "MWinCtrlMod.h"

// The options' PROGRESS, 0 when absent; false without a system object.
bool K7Gui_GetProgress(int32& _Progress);

class CMWnd_K7Bitmap_Briefing : public CMWnd_K7Bitmap
{
	MRTC_DECLARE;

public:
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
};

class CMWnd_K7Text_BriefingName : public CMWnd_K7Text
{
	MRTC_DECLARE;

public:
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;

protected:
	// "\xA7L" + level + _pSuffix in upper case, or empty without a level name.
	void SetFromLevelName(const char* _pSuffix);
};

class CMWnd_K7Text_BriefingDesc : public CMWnd_K7Text_BriefingName
{
	MRTC_DECLARE;

public:
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
};

// Hidden, without tab stop and inactive while the progress is below PROGRESS...
class CMWnd_K7Button_Progress : public CMWnd_K7Button
{
	MRTC_DECLARE;

public:
	int32 m_Threshold = 0;
	bool m_bLocked = false;

	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	void PaintFocus(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
};

// Plays nothing while the progress is below PROGRESS, starting MUSIC instead.
class CMWnd_K7Movie_Progress : public CMWnd_K7Movie
{
	MRTC_DECLARE;

public:
	int32 m_Threshold = 0;
	bool m_bLocked = false;
	CStr m_Music;

	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
};

// Moves to PROGRESS_RGN while the progress is below PROGRESS.
class CMWnd_K7TextScroller_Progress : public CMWnd_TextScroller
{
	MRTC_DECLARE;

public:
	int32 m_Threshold = 0;
	CRct m_Region = CRct(0, 0, 0, 0);

	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
};

// Shows the key of a control (the options key OPTION_KEY, a "KB_" key) and captures a
// new one after RETURN or MOUSE1.
class CMWnd_K7BindKey : public CMWnd_K7Text
{
	MRTC_DECLARE;

public:
	CStr m_OptionKey;
	bool m_bCapturing = false;
	int32 m_Guard = 0; // 1 after a capture starts or ends, counted down by the refresh

	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void PaintFocus(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
	void OnRefresh() override;

	// The capture of a 32-bit key value: true when the key was taken.
	bool Capture(uint32 _KeyValue);
	// The line the paint draws: the size code (when TEXT_SIZE is set) and the key name
	// in lower case.
	CStr GetDrawName();

protected:
	void DrawName(CRC_Util2D* _pUtil, const CClipRect& _Clip);
};

// The screen resolutions of the display context as selections ("w h").
class CMWnd_K7SelectButton_Resolution : public CMWnd_K7SelectButton
{
	MRTC_DECLARE;

public:
	mint OnPress(const CMWnd_Message* _pMsg) override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
	// False without a system object or a display context with modes.
	bool FillResolutions();
};

class CMWnd_K7Keys : public CMWnd_K7Text
{
	MRTC_DECLARE;
};

#endif
