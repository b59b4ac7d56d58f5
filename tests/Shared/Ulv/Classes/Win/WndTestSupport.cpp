// The shared fixture of the window tests.
#include "WndTestSupport.h"

#include "TestFont.h"

#include "MRTC_ObjectManager.h"
#include "Misc/MConsole.h"

namespace NWndTest
{
// GUI texts name this class "TestWnd"; the window code puts "CMWnd_" before a CLASSNAME, so the
// class must be registered under its full name to be created from a node.
MRTC_IMPLEMENT_DYNAMIC(CMWnd_TestWnd, CMWnd);

std::vector<std::string>& Events()
{
	// One list for the whole process, built on first use, so entries outlive a test unless SetUp
	// clears them.
	static std::vector<std::string> s_lEvents;
	return s_lEvents;
}

void CMWnd_TestWnd::OnPaint(CRC_Util2D*, const CClipRect&, const CRct&)
{
	// With m_pRC set, the suffix tells how many draws came before this paint: "paint:A@2" means
	// two were already recorded.
	Events().push_back("paint:" + std::string(m_ID.Str()) + (m_pRC ? "@" + std::to_string(m_pRC->Count("Render_IndexedTriangles")) : ""));
}

mint CMWnd_TestWnd::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	Events().push_back("msg:" + std::string(m_ID.Str()) + ":" + std::to_string(_pMsg->m_Msg) + ":" + std::to_string(_pMsg->m_Param1));
	// The query is answered here and does not reach the base class; other messages are recorded
	// first and then handled as usual.
	if (_pMsg->m_Msg == WMSG_ACCELLERATORQUERY)
		return m_AccQueryAnswer;
	return CMWnd::OnMessage(_pMsg, _pData);
}

void CMWnd_TestWnd::OnCommand(CStr _Command)
{
	Events().push_back("cmd:" + std::string(m_ID.Str()) + ":" + _Command.Str());
}

void CNoteClient::Register(CParser& _Parser)
{
	_Parser.RegCommand("note<str_expr>", &CNoteClient::Note, eCallType_Args, 0);
	_Parser.RegCommand("fail", &CNoteClient::Fail, eCallType_Args, 0);
	_Parser.RegCommand("gl_vsync<i_expr>", &CNoteClient::Any, eCallType_Args, 0);
	// Shares Note with "note", so a sound name lands in the same list without a prefix, while
	// "gl_vsync 1" keeps its command name.
	_Parser.RegCommand("cg_playsound<str_expr>", &CNoteClient::Note, eCallType_Args, 0);
}

void CNoteClient::Note(const CScriptArgs& _Args, NumStrValue&)
{
	m_lNotes.push_back(_Args.GetStr(0).Str());
}

void CNoteClient::Fail(const CScriptArgs&, NumStrValue&)
{
	ThrowError("Fail", "The script failed.");
}

void CNoteClient::Any(const CScriptArgs& _Args, NumStrValue&)
{
	m_lNotes.push_back("gl_vsync " + std::to_string(_Args.GetInt(0)));
}

spCRC_Font MakeFont()
{
	return NTestSupport::MakeTestFont(10);
}

spCRegistry ParseGui(const std::string& _Text)
{
	spCRegistry spReg(new CRegistry_Dynamic);
	spReg->XRG_Parse(_Text.c_str(), _Text.c_str(), int(_Text.size()), CStr("gui.xrg"));
	return spReg;
}

void WndFixture::SetUp()
{
	Events().clear();
	m_spNotes = new CNoteClient;
	m_Env.m_spCon->AddSubSystem(m_spNotes);
	m_spSource = new CInputEventSource;
	m_pKeyboard = m_spSource->AddKeyboard();
	m_spSource->AddMouse();
	// The source already has its keyboard and mouse when it is registered, and is registered
	// before the input context is created.
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_spSource.Get()), "SYSTEM.INPUTDEVICESOURCE");
	m_System.m_pSystem->m_hWnd = reinterpret_cast<void*>(0x1234);
	m_spInput = new CInputContext_DInput;
	m_spInput->Create(nullptr);
	m_spInput->Update();
	m_System.m_pSystem->m_spInput = m_spInput.Get();
	m_RC.Create(nullptr, nullptr);
	m_VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
	m_RC.BeginScene(&m_VP);
	m_spUtil = new CRC_Util2D;
	m_spFont = MakeFont();
}

void WndFixture::TearDown()
{
	m_System.m_pSystem->m_spInput = nullptr;
	m_spInput = nullptr;
	// The object manager outlives the fixture, so this source has to leave it before the next
	// SetUp registers another under the same name.
	MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(m_spSource.Get()), "SYSTEM.INPUTDEVICESOURCE");
	m_Env.m_spCon->RemoveSubSystem(m_spNotes);
}

TPtr<CMWnd> WndFixture::Make(const std::string& _Text, const char* _pID)
{
	m_spGui = ParseGui(_Text);
	TPtr<CMWnd> spWnd = MWnd_CreateWindow(m_spGui, CStr(_pID), nullptr);
	// A refused window comes back null. The font goes on the top window only; children find it by
	// searching up their parents.
	if (spWnd)
		spWnd->AddFont(m_spFont, "Quendal");
	return spWnd;
}

void WndFixture::Key(uint32 _ScanKey, int _x, int _y, wchar _Char)
{
	CScanKey k;
	k.m_ScanKey32 = _ScanKey;
	k.m_Data[0] = _x;
	k.m_Data[1] = _y;
	k.m_Char = _Char;
	m_spInput->AddScanKey(k);
}

void WndFixture::Press(uint32 _Code)
{
	Key(_Code);
	Key(_Code | SCANKEY_UP);
}

void WndFixture::Click(int _x, int _y)
{
	Key(SCANKEY_MOUSE1, _x, _y);
	Key(uint32(SCANKEY_MOUSE1) | SCANKEY_UP, _x, _y);
}

void WndFixture::Paint(CMWnd* _pWnd, CClipRect _Clip)
{
	m_spUtil->Begin(&m_RC, &m_VP, nullptr);
	// Cleared after Begin, so calls made by Begin are not counted, while those made by DoPaint and
	// End stay for DrawColors.
	m_RC.ClearCalls();
	_pWnd->DoPaint(m_spUtil, _Clip);
	m_spUtil->End();
}

std::vector<uint32> WndFixture::DrawColors()
{
	std::vector<uint32> l;
	// Gives one colour per draw call: the first of its vertex colours, so {5, 6} yields 5, or the
	// call's single colour when it has none.
	for (const NTestSupport::CRCCall& c : m_RC.Calls("Render_IndexedTriangles"))
		l.push_back(c.m_lCol.empty() ? c.m_Color : c.m_lCol[0]);
	return l;
}
} // namespace NWndTest
