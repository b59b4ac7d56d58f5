// What the window tests run on: the recording render context behind a 2D utility, a
// console with a "note" command that records its argument, the stand-in system with an
// input context over the scripted event source, the frozen clock, the system log
// captured, a font "Quendal" of 10-pixel characters, and a test window class that
// records what reaches it.
#ifndef WNDTESTSUPPORT_H
#define WNDTESTSUPPORT_H

#include "MWnd.h"
#include "MWnd_Button.h"
#include "MWnd_Text.h"

#include "FrozenClock.h"
#include "Input/MInput_DInput.h"
#include "Input/MInput_EventSource.h"
#include "LogCapture.h"
#include "MRC_Util2D.h"
#include "MSystem_Core.h"
#include "Misc/MRegistry.h"
#include "Raster/MRC_Font.h"
#include "SurfaceContextScope.h"
#include "TestRenderContext.h"
#include "TestSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NWndTest
{
// Everything the test windows saw, in order ("paint:ID", "msg:ID:id:p1", "cmd:ID:text").
std::vector<std::string>& Events();

// A window that records its paints (with the number of draws made so far), messages
// and commands; answers message 6 with its m_AccQueryAnswer.
class CMWnd_TestWnd : public CMWnd
{
	MRTC_DECLARE;

public:
	mint m_AccQueryAnswer = 0;
	NTestSupport::CRecordingRC* m_pRC = nullptr;
	void OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area) override;
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
	void OnCommand(CStr _Command) override;
};

// A console command that records its argument.
class CNoteClient : public CConsoleClient
{
public:
	std::vector<std::string> m_lNotes;
	void Register(CParser& _Parser) override;
	void Note(const CScriptArgs& _Args, NumStrValue&);
	void Fail(const CScriptArgs& _Args, NumStrValue&);
	void Any(const CScriptArgs& _Args, NumStrValue&);
};

spCRC_Font MakeFont();
spCRegistry ParseGui(const std::string& _Text);

class WndFixture : public ::testing::Test
{
protected:
	NTestSupport::CLogCapture m_Log;
	NTestSupport::CRenderEnv m_Env;
	NTestSupport::CSurfaceContextScope m_SC;
	NTestSupport::CSystemScope m_System;
	NTestSupport::CFrozenClock m_Clock{1000.0};
	TPtr<CInputEventSource> m_spSource;
	TPtr<CInputContext_DInput> m_spInput;
	CInputScriptedDevice* m_pKeyboard = nullptr;
	TPtr<CNoteClient> m_spNotes;
	NTestSupport::CRecordingRC m_RC;
	CRC_Viewport m_VP;
	spCRC_Util2D m_spUtil;
	spCRC_Font m_spFont;
	spCRegistry m_spGui;

	void SetUp() override;
	void TearDown() override;

	// The GUI registry from text and the top-level window of the ID made from it.
	TPtr<CMWnd> Make(const std::string& _Text, const char* _pID = "Main");
	// Queues a scan key with a position in the input context.
	void Key(uint32 _ScanKey, int _x = 0, int _y = 0, wchar _Char = 0);
	// Queues a press and a release of a key, and a mouse click at a point.
	void Press(uint32 _Code);
	void Click(int _x, int _y);
	// The notes the console's "note" command recorded.
	const std::vector<std::string>& Notes() const { return m_spNotes->m_lNotes; }
	// Painting: Begin on the recording context, the tree, End.
	void Paint(CMWnd* _pWnd, CClipRect _Clip = CClipRect(0, 0, 640, 480));
	// The colours of the rectangles drawn since the calls were cleared.
	std::vector<uint32> DrawColors();
};
} // namespace NWndTest

#endif
