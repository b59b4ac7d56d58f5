/*
 * Supports tests of a game client by replacing its objects and windows with ones that record what
 * reaches them. The fixture writes a small GUI script, builds a client on it, and gives that
 * client two object copies whose class answers messages with values the test chose. Window classes
 * named in the script append a line per event to static logs, then pass the event to their base
 * class. The logs and canned answers are static and outlive a test, so SetUp clears them before
 * creating the client. Tests then read the logs, or drain the player's queued commands through
 * TakeCmds.
 */
#include "ClientQuorvelSupport.h"

#include "MRC_Util2D.h"
#include "Misc/MRegistry.h"

#include <algorithm>
#include <cstring>
#include <fstream>

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_TestQuorvelStandIn, CWObject);
std::vector<CWObject_TestQuorvelStandIn::CSeen> CWObject_TestQuorvelStandIn::ms_lSeen;
std::map<int, mint> CWObject_TestQuorvelStandIn::ms_lAnswers;
uint8 CWObject_TestQuorvelStandIn::ms_Mood = 0;
std::string CWObject_TestQuorvelStandIn::ms_ModelText;

mint CWObject_TestQuorvelStandIn::OnClientMessage(CWObject_Client* _pObj, CWorld_Client*, const CWObject_Message& _Msg)
{
	// Recorded before any reply is written, so even a message with no canned answer shows up in
	// the list.
	ms_lSeen.push_back({_pObj->m_iObject, _Msg.m_Msg, _Msg.m_Param0, _Msg.m_pParam0, _Msg.m_pParam1, _Msg.m_DataSize});
	if (_Msg.m_Msg == CWClient_Quorvel::OBJMSG_CHAR_GETMUSICMOOD && _Msg.m_pData && _Msg.m_DataSize >= 1)
		*static_cast<uint8*>(_Msg.m_pData) = ms_Mood;
	if (_Msg.m_Msg == 0x1073 && _Msg.m_pData && _Msg.m_DataSize > 0 && !ms_ModelText.empty())
	{
		// The copy is cut to the caller's buffer, and a terminator is added only if room remains:
		// "abc" into 8 bytes writes a zero at index 3, while into 3 bytes it leaves none.
		const size_t n = std::min(ms_ModelText.size(), size_t(_Msg.m_DataSize));
		std::memcpy(_Msg.m_pData, ms_ModelText.data(), n);
		if (n < size_t(_Msg.m_DataSize))
			static_cast<char*>(_Msg.m_pData)[n] = 0;
	}
	// Uses find rather than operator[], so asking about an unanswered message returns 0 without
	// adding an entry.
	auto It = ms_lAnswers.find(_Msg.m_Msg);
	return (It == ms_lAnswers.end()) ? 0 : It->second;
}

namespace
{
// Reads the parameter as a pointer to a C string, so call it only for messages that carry text
// there; zero becomes "-".
std::string TextOf(mint _p) { return _p ? std::string(reinterpret_cast<const char*>(_p)) : std::string("-"); }
} // namespace

MRTC_IMPLEMENT_DYNAMIC(CMWnd_TestClientWnd, CMWnd);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_TestPlainWnd, CMWnd);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_TestProbe, CMWnd);
MRTC_IMPLEMENT_DYNAMIC(CMWnd_TestExamineUse, CMWnd_Menu);

std::vector<std::string>& CMWnd_TestClientWnd::Log()
{
	static std::vector<std::string> s_lLog;
	return s_lLog;
}

void CMWnd_TestClientWnd::AddFont(TPtr<CRC_Font> _spFont, CStr _Name)
{
	Log().push_back(std::string("font ") + _Name.Str() + (_spFont ? "" : " (null)"));
	CMWnd::AddFont(_spFont, _Name);
}

void CMWnd_TestClientWnd::OnClientLinked()
{
	Log().push_back("linked v=" + std::to_string(m_Value) + (m_pClient ? " client" : " no client"));
}

void CMWnd_TestClientWnd::OnClientReady() { Log().push_back("ready"); }

mint CMWnd_TestClientWnd::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	std::string Line = "msg " + std::to_string(_pMsg->m_Msg);
	// Only these two messages have their first parameter read as text; for the rest it may be a
	// plain number, and following it as a pointer could crash.
	if (_pMsg->m_Msg == 7 || _pMsg->m_Msg == 11)
		Line += " " + TextOf(_pMsg->m_Param0);
	if (_pMsg->m_Msg == 36)
		Line += " " + std::to_string(int(_pMsg->m_Param1));
	Log().push_back(Line);
	return CMWnd::OnMessage(_pMsg, _pData);
}

void CMWnd_TestClientWnd::OnPaint(CRC_Util2D* _pUtil, const CClipRect& _Clip, const CRct& _Area)
{
	// Logs clip offset, clip size, area size and the cursor flag, for example "paint 20,30 180x100
	// 180x100 status 0".
	Log().push_back("paint " + std::to_string(_Clip.m_Ofs.x) + "," + std::to_string(_Clip.m_Ofs.y) + " " +
					std::to_string(_Clip.m_Clip.GetWidth()) + "x" + std::to_string(_Clip.m_Clip.GetHeight()) + " " +
					std::to_string(_Area.GetWidth()) + "x" + std::to_string(_Area.GetHeight()) + " status " +
					std::to_string((m_Status & WSTATUS_CURSOROVER) ? 1 : 0));
	CMWnd::OnPaint(_pUtil, _Clip, _Area);
}

std::vector<std::string>& CMWnd_TestProbe::Log()
{
	static std::vector<std::string> s_lLog;
	return s_lLog;
}

mint CMWnd_TestProbe::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	// Message 7 carries a number in its second parameter, while 16 and 21 carry text, giving
	// entries such as "UseText:7:Hello:1".
	if (_pMsg->m_Msg == 7 || _pMsg->m_Msg == 16 || _pMsg->m_Msg == 21)
		Log().push_back(std::string(m_ID.Str()) + ":" + std::to_string(_pMsg->m_Msg) + ":" + TextOf(_pMsg->m_Param0) + ":" +
						(_pMsg->m_Msg == 7 ? std::to_string(int(_pMsg->m_Param1)) : TextOf(_pMsg->m_Param1)));
	return CMWnd::OnMessage(_pMsg, _pData);
}

std::vector<std::string>& CMWnd_TestExamineUse::Log()
{
	static std::vector<std::string> s_lLog;
	return s_lLog;
}

mint CMWnd_TestExamineUse::OnMessage(const CMWnd_Message* _pMsg, void* _pData)
{
	// Only message 20 has its text read; 26 and 36 pass zero and so log "-", as in "msg 36 - 1",
	// where the last number is the second parameter.
	if (_pMsg->m_Msg == 20 || _pMsg->m_Msg == 26 || _pMsg->m_Msg == 36)
		Log().push_back("msg " + std::to_string(_pMsg->m_Msg) + " " + TextOf(_pMsg->m_Msg == 20 ? _pMsg->m_Param0 : 0) +
						(_pMsg->m_Msg == 36 ? " " + std::to_string(int(_pMsg->m_Param1)) : std::string()));
	return CMWnd_Menu::OnMessage(_pMsg, _pData);
}

namespace NQuorvelTest
{
std::string Hex(const std::vector<uint8>& _Data)
{
	std::string s;
	char Buf[4];
	for (uint8 b : _Data)
	{
		snprintf(Buf, sizeof(Buf), "%02X", b);
		if (!s.empty())
			s += ' ';
		s += Buf;
	}
	return s;
}

// Splits a frame into commands laid end to end, each with a four-byte header followed by its data.
// With a size byte of 2, the first command fills bytes 0 to 5 and the next starts at 6. Fewer than
// four leftover bytes are ignored.
void CTestQuorvel::NoteFrame(const CNetMsg& _Frame)
{
	int Pos = 0;
	while (Pos + 4 <= _Frame.m_MsgSize)
	{
		CQueuedCmd Cmd;
		Cmd.m_Kind = _Frame.m_Data[Pos];
		Cmd.m_Size = _Frame.m_Data[Pos + 1];
		Cmd.m_Time = _Frame.m_Data[Pos + 2];
		Cmd.m_ID = _Frame.m_Data[Pos + 3];
		// Data is clamped to the end of the frame, so a cut-off command keeps its stated m_Size
		// but holds fewer bytes.
		Cmd.m_Data.assign(_Frame.m_Data + Pos + 4, _Frame.m_Data + std::min(Pos + 4 + Cmd.m_Size, int(_Frame.m_MsgSize)));
		Pos += 4 + Cmd.m_Size;
		m_lCmdLog.push_back(Cmd);
	}
}

std::vector<CQueuedCmd> CTestQuorvel::TakeCmds()
{
	CCmdQueue* pQueue = m_spPlayer->m_spCmdQueue;
	CControlFrame Frame;
	while (pQueue->GetSendFrame(Frame))
		NoteFrame(Frame);
	// Acknowledged only once the queue yields no more frames, so everything has been noted first.
	pQueue->AckCmd(pQueue->m_iCmdID - 1, 0);
	std::vector<CQueuedCmd> lCmds;
	// The swap empties the log, so the next call returns only newer commands.
	lCmds.swap(m_lCmdLog);
	return lCmds;
}

// The CLASSNAME values match the window classes above without their CMWnd_ prefix, so keep both in
// step.
static const char* const g_pClientGui = R"(*GUI_SETTINGS
{
	*Resolution "800,600"
}
*WINDOW Inventory
{
	*CLASSNAME TestClientWnd
	*RGN "0,0,640,480"
	*WINDOW CHARMODEL
	{
		*CLASSNAME TestProbe
		*RGN "10,10,100,100"
	}
}
*WINDOW Status
{
	*CLASSNAME TestClientWnd
	*RGN "20,30,200,130"
}
*WINDOW Plain
{
	*CLASSNAME TestPlainWnd
	*RGN "0,0,640,480"
}
*WINDOW Ingame_ExamineUse
{
	*CLASSNAME TestExamineUse
	*RGN "0,0,640,480"
	*TRANSITION_TIME 10
	*WINDOW ExamineWindow
	{
		*CLASSNAME TestProbe
		*RGN "0,0,320,240"
	}
	*WINDOW ExamineText
	{
		*CLASSNAME TestProbe
		*RGN "0,0,320,240"
	}
	*WINDOW UseText
	{
		*CLASSNAME TestProbe
		*RGN "0,240,320,480"
	}
	*WINDOW UseTextWindow
	{
		*CLASSNAME TestProbe
		*RGN "0,240,320,480"
	}
}
)";

void QuorvelClientTest::SetUp()
{
	WObjWorld::SetUp();
	CWObject_TestQuorvelStandIn::Reset();
	CMWnd_TestClientWnd::Log().clear();
	CMWnd_TestProbe::Log().clear();
	CMWnd_TestExamineUse::Log().clear();
	m_iClass = m_spMapData->GetResourceIndex_Class("TestQuorvelStandIn");
	ASSERT_GT(m_iClass, 0);
	m_iCharClass = m_spMapData->GetResourceIndex_Class("Character");
	m_iGameClass = m_spMapData->GetResourceIndex_Class("QuorvelGame");
	// A test can set its own script before SetUp runs; the default is used only when none was
	// given.
	if (m_ClientGui.empty())
		m_ClientGui = g_pClientGui;
	fs::create_directories(m_Data + "GUI");
	{
		// The inner scope closes the stream, flushing the script to disk before its name is
		// resolved.
		std::ofstream Out(m_Data + "GUI/ClientGui.XRG", std::ios::binary);
		Out << m_ClientGui;
	}
	// Resolved before a client closes the mapping to new names.
	ASSERT_GT(m_spMapData->GetResourceIndex_Registry("GUI\\ClientGui"), 0);
	m_spClient = NewClient(CWorld_Client::MODE_PRIMARY);
	AddCopy(1);
	AddCopy(2);
	// These keys hold the numbers of the two copies just added, and OnRegistryChange then tells
	// the client about them.
	GameReg()->SetKey("PLAYEROBJ", CStr("1"));
	GameReg()->SetKey("GAMEOBJ", CStr("2"));
	m_spClient->OnRegistryChange();
}

void QuorvelClientTest::TearDown()
{
	// Drops the client before the base class tears down the world whose registry and map data it
	// was given.
	m_spClient = nullptr;
	WObjWorld::TearDown();
}

TPtr<CTestQuorvel> QuorvelClientTest::NewClient(int _Mode, int _PlayerNr, CWorld_Client* _pClientRef)
{
	TPtr<CTestQuorvel> spClient = new CTestQuorvel;
	spClient->Create(_Mode, m_spReg, nullptr, m_spMapData, _pClientRef, _PlayerNr);
	spClient->World_InitClientExecuteObjects();
	spClient->World_Init(16, 0, CStr());
	// Set by hand, so the client counts as in game without going through a connection.
	spClient->m_State = CWorld_Client::STATE_INGAME;
	return spClient;
}

CWObject_Client* QuorvelClientTest::AddCopy(int _iObj, uint32 _ClientFlags, int _iClass)
{
	const int iClass = (_iClass > 0) ? _iClass : m_iClass;
	spCWObject_Client spObj = new CWObject_Client;
	spObj->m_iObject = _iObj;
	spObj->m_iClass = int16(iClass);
	spObj->m_pRTC = m_spMapData->GetResource_Class(iClass);
	spObj->m_ClientFlags = _ClientFlags;
	m_spClient->m_lspObjects[size_t(_iObj)] = spObj;
	return spObj;
}

void QuorvelClientTest::SetGameKey(const char* _pKey, const char* _pValue)
{
	GameReg()->SetKey(_pKey, CStr(_pValue));
	m_spClient->OnRegistryChange();
}

bool QuorvelClientTest::ConsoleSaid(const std::string& _Line) const { return ConsoleCountOf(_Line) > 0; }

// Counts whole-line, case-sensitive matches; a line that merely contains the text does not count.
int QuorvelClientTest::ConsoleCountOf(const std::string& _Line) const
{
	int n = 0;
	for (const std::string& s : m_Env.m_lConsole)
		n += (s == _Line) ? 1 : 0;
	return n;
}
} // namespace NQuorvelTest
