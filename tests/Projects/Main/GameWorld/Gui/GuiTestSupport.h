// What the game GUI tests share: a system with an environment, options and a headless
// display context; a console whose test commands record every command text the game
// windows issue (as the console parsed it), in order; the recording render context
// behind a 2D utility; the frozen clock; a test font; and helpers that build a window
// tree from GUI registry text and send it messages.
#ifndef GUITESTSUPPORT_H
#define GUITESTSUPPORT_H

#include "MDisplayContextGL.h"
#include "MRC_Util2D.h"
#include "MWnd.h"
#include "WFrontEndMod.h"

#include "FrozenClock.h"
#include "LogCapture.h"
#include "SurfaceContextScope.h"
#include "TestFont.h"
#include "TestRenderContext.h"
#include "TestSystem.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace NGuiTest
{
// The stand-in system with an options registry and a display context.
class CGuiTestSystem : public NTestSupport::CTestSystem
{
public:
	spCRegistry m_spOptions = new CRegistry_Dynamic;
	CRegistry* GetOptions(bool) override { return m_spOptions; }
};

// Records the commands the windows issue: "stream_play", "stream_stop", "note" and,
// unless another object owns it, "cg_playsound"; each as the text
// name "arg","arg",n that the console parsed.
class CCommandRecorder : public CConsoleClient
{
public:
	bool m_bPlaySound = true;
	std::vector<std::string> m_lCommands;
	void Register(CParser& _Parser) override;
	void StreamPlay(const CScriptArgs& _Args, NumStrValue&);
	void StreamStop(const CScriptArgs& _Args, NumStrValue&);
	void Note(const CScriptArgs& _Args, NumStrValue&);
	void PlaySound(const CScriptArgs& _Args, NumStrValue&);
};

// Registers a CGuiTestSystem as "SYSTEM" for a scope (after taking away any other).
class CGuiSystemScope
{
public:
	CGuiTestSystem* m_pSystem;
	TPtr<CReferenceCount> m_spSystem;
	TPtr<CReferenceCount> m_spPrevious;
	CGuiSystemScope();
	~CGuiSystemScope();
	void Remove();
	bool m_bRegistered = true;
};

spCRegistry ParseGui(const std::string& _Text);

// A window ("CLASSNAME GuiProbe") that records every message it gets as
// "id:p1" (p1 as a text for message 38) and answers the ids of m_Answers.
class CMWnd_GuiProbe : public CMWnd, public CMWnd_K7QueryHost
{
	MRTC_DECLARE;

public:
	static std::vector<std::string>& Seen();
	static std::map<int, mint>& Answers();
	mint OnMessage(const CMWnd_Message* _pMsg, void* _pData = nullptr) override;
};

class GuiTest : public ::testing::Test
{
protected:
	NTestSupport::CLogCapture m_Log;
	NTestSupport::CRenderEnv m_Env;
	NTestSupport::CSurfaceContextScope m_SC;
	CGuiSystemScope m_System;
	NTestSupport::CFrozenClock m_Clock{1000.0};
	TPtr<CCommandRecorder> m_spRecorder;
	NTestSupport::CRecordingRC m_RC;
	CRC_Viewport m_VP;
	spCRC_Util2D m_spUtil;
	spCRC_Font m_spFont;
	spCRegistry m_spGui;
	TPtr<CDisplayContextGL> m_spDC;

	void SetUp() override;
	void TearDown() override;

	CRegistry* Options() { return m_System.m_pSystem->m_spOptions; }
	CRegistry* Env() { return m_System.m_pSystem->m_spEnv; }
	// The GUI registry from text and the top-level window of the ID, with the test
	// font under "QUENDAL" and "Quendal".
	TPtr<CMWnd> Make(const std::string& _Text, const char* _pID = "Main");
	// Message 7 "Init" to the window.
	mint Init(CMWnd* _pWnd);
	// A key message (id 2) with the 32-bit key value.
	mint Key(CMWnd* _pWnd, uint32 _Value);
	mint Send(CMWnd* _pWnd, int _Msg, mint _p0 = 0, mint _p1 = 0);
	// One paint of the tree through the recording context.
	void Paint(CMWnd* _pWnd);
	// The commands recorded since the last Clear.
	const std::vector<std::string>& Commands() const { return m_spRecorder->m_lCommands; }
	void ClearCommands() { m_spRecorder->m_lCommands.clear(); }
	bool ConsoleHas(const std::string& _Line) const { return m_Env.Written(_Line) > 0; }
	// The text of a window asked with message 15.
	std::string TextOf(CMWnd* _pWnd);
};
} // namespace NGuiTest

#endif
