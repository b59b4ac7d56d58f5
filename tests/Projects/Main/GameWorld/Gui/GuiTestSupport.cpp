/*
 * Runs game windows without a real display and turns what they do into texts a test can compare.
 * GuiTest::SetUp connects a command recorder to the console, opens a scene on the recording render
 * context and gives the registered system a display. Make then builds a window tree from registry
 * text, and Init, Key, Send and Paint drive it. Commands end up in the recorder and messages in
 * the probe's static log, which SetUp empties for each test.
 */
#include "GuiTestSupport.h"

#include "MWnd_Text.h"
#include "Misc/MConsole.h"
#include "Misc/MRegistry.h"

namespace NGuiTest
{
void CCommandRecorder::Register(CParser& _Parser)
{
	_Parser.RegCommand("stream_play <str_expr>,<str_expr>,<i_expr>", &CCommandRecorder::StreamPlay, eCallType_Args, 0);
	_Parser.RegCommand("stream_stop <i_expr>", &CCommandRecorder::StreamStop, eCallType_Args, 0);
	_Parser.RegCommand("note<str_expr>", &CCommandRecorder::Note, eCallType_Args, 0);
	// The flag counts only at registration; changing it later neither adds nor removes the
	// command.
	if (m_bPlaySound)
		_Parser.RegCommand("cg_playsound<str_expr>", &CCommandRecorder::PlaySound, eCallType_Args, 0);
}

void CCommandRecorder::StreamPlay(const CScriptArgs& _Args, NumStrValue&)
{
	m_lCommands.push_back(std::string("stream_play \"") + _Args.GetStr(0).Str() + "\",\"" + _Args.GetStr(1).Str() +
		"\"," + std::to_string(_Args.GetInt(2)));
}

void CCommandRecorder::StreamStop(const CScriptArgs& _Args, NumStrValue&)
{
	m_lCommands.push_back("stream_stop " + std::to_string(_Args.GetInt(0)));
}

void CCommandRecorder::Note(const CScriptArgs& _Args, NumStrValue&)
{
	m_lCommands.push_back(std::string("note \"") + _Args.GetStr(0).Str() + "\"");
}

void CCommandRecorder::PlaySound(const CScriptArgs& _Args, NumStrValue&)
{
	m_lCommands.push_back(std::string("cg_playsound \"") + _Args.GetStr(0).Str() + "\"");
}

CGuiSystemScope::CGuiSystemScope() : m_pSystem(new CGuiTestSystem), m_spSystem(m_pSystem)
{
	// Holding the earlier system here lets the destructor put it back.
	m_spPrevious = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM");
	if (m_spPrevious)
		MRTC_GetObjectManager()->UnregisterObject(nullptr, "SYSTEM");
	MRTC_GetObjectManager()->RegisterObject(m_spSystem, "SYSTEM");
}

void CGuiSystemScope::Remove()
{
	// A test may call Remove early; the flag makes the destructor's second call harmless. The
	// earlier system returns only in the destructor.
	if (m_bRegistered)
		MRTC_GetObjectManager()->UnregisterObject(m_spSystem, "SYSTEM");
	m_bRegistered = false;
}

CGuiSystemScope::~CGuiSystemScope()
{
	Remove();
	if (m_spPrevious)
		MRTC_GetObjectManager()->RegisterObject(m_spPrevious, "SYSTEM");
}

MRTC_IMPLEMENT_DYNAMIC(CMWnd_GuiProbe, CMWnd);

std::vector<std::string>& CMWnd_GuiProbe::Seen()
{
	// One log serves every probe window, so entries carry the window ID and outlive the windows.
	static std::vector<std::string> s_l;
	return s_l;
}

std::map<int, mint>& CMWnd_GuiProbe::Answers()
{
	static std::map<int, mint> s_m;
	return s_m;
}

mint CMWnd_GuiProbe::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	std::string p1 = std::to_string(int64(_pMsg->m_Param1));
	// These two messages carry a text pointer in the second parameter, which is copied at once;
	// others are noted as a signed number.
	if (_pMsg->m_Msg == 38 || _pMsg->m_Msg == WMSG_UPDATE)
		p1 = _pMsg->m_Param1 ? reinterpret_cast<const char*>(_pMsg->m_Param1) : "(null)";
	Seen().push_back(std::string(m_ID.Str() ? m_ID.Str() : "") + ":" + std::to_string(_pMsg->m_Msg) + ":" + p1);
	// A set answer, even 0, replaces the base class handling; the message is noted either way.
	auto It = Answers().find(_pMsg->m_Msg);
	if (It != Answers().end())
		return It->second;
	return CMWnd::OnMessage(_pMsg, _pData);
}

spCRegistry ParseGui(const std::string& _Text)
{
	spCRegistry spReg(new CRegistry_Dynamic);
	spReg->XRG_Parse(_Text.c_str(), _Text.c_str(), int(_Text.size()), CStr("gui.xrg"));
	return spReg;
}

void GuiTest::SetUp()
{
	CMWnd_GuiProbe::Seen().clear();
	CMWnd_GuiProbe::Answers().clear();
	m_spRecorder = new CCommandRecorder;
	m_Env.m_spCon->AddSubSystem(m_spRecorder);
	m_RC.Create(nullptr, nullptr);
	m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
	m_RC.BeginScene(&m_VP);
	m_spUtil = new CRC_Util2D;
	m_spFont = NTestSupport::MakeTestFont(10);
	m_spDC = new CDisplayContextGL;
	m_spDC->Create();
	m_System.m_pSystem->m_spDisplay = m_spDC.Get();
}

void GuiTest::TearDown()
{
	// m_spDC is declared after m_System and so destroyed before it; the display is detached while
	// both still exist.
	m_System.m_pSystem->m_spDisplay = nullptr;
	m_Env.m_spCon->RemoveSubSystem(m_spRecorder);
}

TPtr<CMWnd> GuiTest::Make(const std::string& _Text, const char* _pID)
{
	// The registry stays in the fixture, so a test can build a second window from it until the
	// next Make replaces it.
	m_spGui = ParseGui(_Text);
	TPtr<CMWnd> spWnd = MWnd_CreateWindow(m_spGui, CStr(_pID), nullptr);
	if (spWnd)
	{
		spWnd->AddFont(m_spFont, "QUENDAL");
		spWnd->AddFont(m_spFont, "Quendal");
	}
	return spWnd;
}

mint GuiTest::Init(CMWnd* _pWnd)
{
	CMWnd_Message Msg(WMSG_PRESSED, "Init");
	return _pWnd->OnMessage(&Msg, nullptr);
}

mint GuiTest::Key(CMWnd* _pWnd, uint32 _Value)
{
	// A value with SCANKEY_UP, a release, also sends 0x8000; a press sends 0 there.
	CMWnd_Message Msg(WMSG_KEY, "", _Value, 0, (_Value & SCANKEY_UP) ? 0x8000 : 0, 0);
	return _pWnd->OnMessage(&Msg, nullptr);
}

mint GuiTest::Send(CMWnd* _pWnd, int _Msg, mint _p0, mint _p1)
{
	CMWnd_Message Msg(_Msg, _p0, _p1);
	return _pWnd->OnMessage(&Msg, nullptr);
}

void GuiTest::Paint(CMWnd* _pWnd)
{
	m_spUtil->Begin(&m_RC, &m_VP, nullptr);
	// Clearing after Begin leaves only the calls of the window's own paint in the record.
	m_RC.ClearCalls();
	_pWnd->DoPaint(m_spUtil, CClipRect(0, 0, 640, 480));
	m_spUtil->End();
}

std::string GuiTest::TextOf(CMWnd* _pWnd)
{
	if (CMWnd_Text* pText = dynamic_cast<CMWnd_Text*>(_pWnd))
		return pText->GetText().Ansi().Str() ? pText->GetText().Ansi().Str() : "";
	return std::string();
}
} // namespace NGuiTest
