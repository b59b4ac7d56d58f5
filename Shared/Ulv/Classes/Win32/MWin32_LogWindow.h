// A free-standing log dialog and the log that feeds it: CWin32_LogWindow is a
// modeless dialog with one list box, coloured grey with black text, that fills the
// dialog as it is sized; CLogFileWindow is an ILogFile that stands in front of the
// previous "SYSTEM.LOG" and shows every line in such a window. Main thread only.
#ifndef MWIN32_LOGWINDOW_H
#define MWIN32_LOGWINDOW_H

#include "MWin32_Window.h"
#include "MRTC_Misc.h"

// ---------------------------------------------------------------------------------
// Log dialog: the dialog resource and the id of its list box are the caller's.
// ---------------------------------------------------------------------------------
class CWin32_LogWindow : public CWin32_Dialog
{
	MRTC_DECLARE;

protected:
	HWin32Brush m_hBrush;   // background brush, owned; null while no dialog exists
	HWin32 m_hList;         // the list box, null while no dialog exists
	uint32 m_BkColor;       // 0x808080 grey
	uint32 m_TextColor;     // 0 black
	int32 m_ListID;         // control id of the list box

public:
	// Throws "No win-app info." as every window does.
	CWin32_LogWindow();
	// Destroys the dialog through the full teardown, so the brush is deleted too.
	~CWin32_LogWindow();

	using CWin32_Dialog::Create;
	// Creates the dialog of resource _DialogID and keeps its list box _ListID. Throws
	// "Unable to create dialog." when the back end refuses.
	virtual void Create(int32 _DialogID, int32 _ListID);
	// Adds WS_THICKFRAME, so the dialog can be sized.
	void OnSetStyle(uint32& _Style) override;
	// At initialisation: makes the background brush and gives the list box a
	// horizontal extent of 400 pixels.
	void OnCreate() override;
	// WIN32MSG_SIZE fits the list box to the client area; WIN32MSG_CTLCOLORLISTBOX
	// for this dialog's own list box colours the device context and answers the brush
	// (0 for any other list box or without a device context); the rest as a dialog.
	intptr_t OnMessage(uint32 _Msg, uintptr_t _wParam, intptr_t _lParam) override;
	// Deletes the brush.
	void OnDestroy() override;
	// Appends a line and scrolls it to the top of the view (not when the list box
	// refuses it); no message pumping. Nothing without a dialog.
	virtual void AddLine(CStr _Line);

	HWin32 GetListBox() const { return m_hList; }
	HWin32Brush GetBrush() const { return m_hBrush; }
};

// ---------------------------------------------------------------------------------
// Log window log. Construction creates the window at (60, 60) and takes
// "SYSTEM.LOG" over: the object registered there is kept and unregistered, and its
// owner registers this log. Every line still reaches the kept log; destruction
// destroys the window and registers the kept log again.
// ---------------------------------------------------------------------------------
class CLogFileWindow : public ILogFile, public CReferenceCount
{
	MRTC_DECLARE;

protected:
	TPtr<CReferenceCount> m_spPrevLog; // the log that was "SYSTEM.LOG", or null
	ILogFile* m_pChainedLog;           // its log side, or null
	CWin32_LogWindow m_Window;

public:
	// Throws (nothing taken over) when the window cannot be made.
	CLogFileWindow(int32 _DialogID, int32 _ListID);
	~CLogFileWindow();

	// Passed on to the kept log only.
	void Create(CStr _Name, bool _bAppend) override;
	void SetFileName(const CStr& _Name, bool _bAppend) override;
	// Passes the line on, then shows it in the window.
	void Log(const CStr& _Text) override;
	void Log(const char* _pText) override; // null logs an empty line

	ILogFile* GetChainedLog() { return m_pChainedLog; }
	CWin32_LogWindow& GetWindow() { return m_Window; }
};

#endif
