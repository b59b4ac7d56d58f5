// The game's basic widgets: images, texts with images, containers, the game button
// (whose press events also write registry values and send animation messages), the
// option button that steps through a list of values bound to a registry key with its
// two arrow buttons, the widgets that follow a registry value when their screen opens,
// and the movie window.
//
// The registries come from the system object (ENV, OPTION) or from the host queries of
// WFrontEndMod.h (USER, GAME, CLIENT ...). GUI files are outside data: every key is
// parsed with a fallback, and a value that would make a widget unbounded (a RANGE that
// never ends) is refused with a console warning. Main thread only.
#ifndef MWINCTRLMOD_H
#define MWINCTRLMOD_H

#include "MVideoTextureControl.h"
#include "MWnd_Button.h"
#include "MWnd_Text.h"

// Event kinds of the game's buttons beyond the window library's seven.
enum
{
	K7BUTTONEVENT_REG = 7,
	K7BUTTONEVENT_SETINFO = 8,
};

// One event from an ONPRESS... key: the number after the key's first "_", the kind word
// (case-sensitive, one of the seven base words, REG or SETINFO; no kind otherwise) and
// the command after the value's first comma.
void K7Gui_AddEvent(TList_Vector<CButtonEvent>& _lEvents, const CStr& _Key, const CStr& _Value);
// The registry of a source name (upper case): ENV, OPTION, USER, GAME and, with
// _bClientSources, CURR_GAME (only with _bCurrGame), CLIENT, CLIENT_SKILLS and
// CLIENT_STATUS; null for another name, without a system object, or when the source
// has none.
CRegistry* K7Gui_FindSourceRegistry(CMWnd* _pWnd, const CStr& _Source, bool _bCurrGame);

class CMWnd_K7Bitmap : public CMWnd, public CMBitmap
{
	MRTC_DECLARE;

public:
	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	// Every message reaches the image slides and the base; always 1.
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
};

class CMWnd_K7Text : public CMWnd_Text, public CMBitmap
{
	MRTC_DECLARE;

public:
	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;

protected:
	void PaintSlides(CRC_Util2D* _pUtil, const CClipRect& _Clip);
};

// Passes "Init" and message 19 to every child without MSGTOPARENT.
class CMWnd_K7Container : public CMWnd
{
	MRTC_DECLARE;

public:
	void OnCreate() override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
};

class CMWnd_K7Button : public CMWnd_Button
{
	MRTC_DECLARE;

public:
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	// MSG with the word ANIMACTION (message 38 to the top window or the named window,
	// with the text) and REG (registry, key, value) here; the rest as the base.
	void ExecuteEvent(int _Type, CStr _Command, int _bFromPress) override;
};

class CMWnd_K7SelectButton;

// An arrow of a select button: a press steps its select button.
class CMWnd_K7SwitchButton : public CMWnd_Button
{
	MRTC_DECLARE;

public:
	CMWnd_K7SelectButton* m_pSelectButton = nullptr; // the parent when it is one; not owned
	int32 m_Direction = 0;                            // 1 the left switch, 0 the right

	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	void OnCreate() override;
	void PaintFocus(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	mint OnPress(const CMWnd_Message* _pMsg) override;
};

class CMWnd_K7SelectButton : public CMWnd_Button
{
	MRTC_DECLARE;

public:
	enum
	{
		VALUETYPE_INTEGER = 0,
		VALUETYPE_FLOAT = 1,
		VALUETYPE_STRING = 2,
		MAXSELECTIONS = 4096, // the most entries a RANGE may add
	};

	TList_Vector<CStr> m_lSelections;
	int32 m_nSelections = 0;
	int32 m_iSelection = 0;
	bool m_bEnumValues = false;
	int32 m_ValueType = VALUETYPE_INTEGER;
	CStr m_LeftImage, m_RightImage;
	CStr m_RegistryName, m_RegistryKey;
	CRegistry* m_pRegistry = nullptr; // not owned
	TList_Vector<CButtonEvent> m_lLeftEvents, m_lRightEvents;

	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void OnCreate() override;
	void PaintFocus(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	// Commit: the current value into the bound key; answers 0.
	mint OnPress(const CMWnd_Message* _pMsg) override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
	virtual void SelectNext();
	virtual void SelectPrevious();

	// "start-end:step" appended to the selections; false (with a console warning, the
	// selections unchanged) for a step that is not above 0 or more than MAXSELECTIONS
	// entries.
	bool AddRange(const CStr& _Range);
	// Binds the registry and moves the index to the stored value.
	void BindAndRead();
	// The stored text of selection _i.
	CStr StoredValue(int _i);

protected:
	void DrawSelectionText(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CStr& _Text);
	void Step(const TList_Vector<CButtonEvent>& _lEvents, int _Delta);
};

// A game button available only while a registry key exists (and does not hold
// REGISTRY_NOTVALUE); otherwise inactive, without tab stop, showing MISSINGKEY_TEXT.
class CMWnd_K7RDButton : public CMWnd_K7Button
{
	MRTC_DECLARE;

public:
	CStr m_Source, m_RegistryKey, m_NotValue, m_MissingKeyText;
	bool m_bAvailable = false;

	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
	void ExecuteEvent(int _Type, CStr _Command, int _bFromPress) override;
};

// A text that shows a registry value, alone or as the parameter of its own text.
class CMWnd_K7RDText : public CMWnd_K7Text
{
	MRTC_DECLARE;

public:
	CStr m_Source, m_RegistryKey;

	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
};

// An image that shows the texture whose ID a registry key holds.
class CMWnd_K7RDBitmap : public CMWnd_K7Bitmap
{
	MRTC_DECLARE;

public:
	CStr m_Source, m_RegistryKey;

	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
};

// Plays video textures one after another (or one at random), with subtitles, a skip
// key, a fade-out and the follow-up commands.
class CMWnd_K7Movie : public CMWnd
{
	MRTC_DECLARE;

public:
	enum
	{
		STATE_START = 0,
		STATE_PLAYING = 1,
		STATE_ENDING = 2,
		STATE_DONE = 3,
	};
	enum
	{
		SUBTITLE_PLAIN = 0,
		SUBTITLE_SCROLL = 1,
		SUBTITLE_TYPE = 2,
	};

	class CSubtitle
	{
	public:
		fp64 m_StartTime = 0.0, m_EndTime = 0.0;
		CStr m_Text;
		int32 m_Kind = SUBTITLE_PLAIN;
	};
	class CSubtitles
	{
	public:
		CStr m_VideoName; // upper case
		TList_Vector<CSubtitle> m_lLines;
	};
	// The subtitles of every movie window, kept for the program's lifetime.
	static TList_Vector<CSubtitles>& Subtitles();
	// The first line of the video (any case) shown at _t seconds, or null.
	static const CSubtitle* FindSubtitle(const CStr& _Video, fp64 _t);

	int32 m_bRandomSingle = 0;
	CStr m_Link;
	TList_Vector<CStr> m_lVideos;
	int32 m_iVideo = 0;
	CVideoTextureControl m_Video; // m_State: STATE_*
	fp32 m_OffsetX = 0.0f, m_OffsetY = 0.0f;
	fp32 m_ScaleX = 1.0f, m_ScaleY = 1.0f; // (-666, -666): keep the clip's proportions
	bool m_bSkipWithButton3 = true;
	CStr m_OnExit, m_ExitSound;
	bool m_bFadeStarted = false;
	fp64 m_FadeStart = 0.0;
	fp32 m_FadeTime = 1.0f;
	fp64 m_StartTime = 0.0;

	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	void EvaluateKey(CMWnd_Param* _pParam, CStr _Key, CStr _Value) override;
	void OnCreate() override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
	// Message 11 with this window's ID: the new clip list.
	void OnCommand(CStr _Command) override;
	// A comma-separated list of clip names, each prefixed by "*video_"; play restarts.
	virtual void SetText(CStr _Text);

	bool IsAspectFix() const { return m_ScaleX == -666.0f && m_ScaleY == -666.0f; }
	// One SUBTITLE key: "video,text,start,end,kind"; a line the video already holds is
	// not added again.
	static void AddSubtitle(const CStr& _Value);
	// The vertical position on the 640 x 480 screen of a line of the kind shown for _t
	// seconds.
	static fp32 SubtitleY(int _Kind, fp64 _t);

protected:
	void SetPlayingFlags(bool _bPlaying, bool _bCursorToo);
	void DrawFrame(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CStr& _Name, fp64 _Now);
	void DrawSubtitle(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CStr& _Name, fp64 _Now);
	void RunEndCommands(bool _bOnExit);
};

#endif
