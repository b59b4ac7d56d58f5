// What the world-server tests share: a probe object class that records what the
// server asks of it (and throws or destroys itself on request), a server with client
// slots the test fills, and a fixture with a system, a console, a captured log, the
// test resources, a resource manager and a created server with an object heap.
#ifndef SERVERTESTSUPPORT_H
#define SERVERTESTSUPPORT_H

#include "WControlFrame.h"
#include "WObjTestSupport.h"
#include "WServer_Core.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

// Records "create", "key NAME=VALUE", "init P0 P1", "finish", "transform", "destroy"
// and "msg ID P0 SENDER" in ms_lEvents (prefixed by the object's index). Key "THROW"
// throws from OnEvalKey, key "SUICIDE" destroys the object; ms_bThrowOnCreate throws
// from OnCreate. A message answers its first parameter + 1.
class CWObject_SrvProbe : public CWObject
{
	MRTC_DECLARE_WOBJECT;

public:
	static std::vector<std::string> ms_lEvents;
	static bool ms_bThrowOnCreate;
	std::vector<int> m_lMessages;

	void Note(const std::string& _Event) { ms_lEvents.push_back(std::to_string(m_iObject) + " " + _Event); }
	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnInitInstance(int _Param0, int _Param1) override;
	void OnFinishEvalKeys() override;
	void OnTransform(const CMat4Dfp32& _Mat) override;
	void OnDestroy() override;
	mint OnMessage(const CWObject_Message& _Msg) override;
};

namespace NServerTest
{
// A server with client slots the test sets: each slot names its player and has a
// net registry; console texts sent to clients are recorded.
class CTestServer : public CWorld_ServerCore
{
public:
	std::vector<int> m_liClientPlayer;
	std::vector<spCRegistry> m_lspNetReg;
	std::vector<std::string> m_lConsoleTexts; // "CLIENT TEXT"
	std::vector<std::pair<int, int>> m_lUpdateFlags;

	int AddClient(int _iPlayer)
	{
		m_liClientPlayer.push_back(_iPlayer);
		m_lspNetReg.push_back(new CRegistry_Dynamic);
		return int(m_liClientPlayer.size()) - 1;
	}
	int Client_GetCount() override { return int(m_liClientPlayer.size()); }
	bool Client_Exists(int _iClient) override { return _iClient >= 0 && _iClient < Client_GetCount(); }
	int Client_GetPlayer(int _iClient) override
	{
		return (_iClient >= 0 && _iClient < Client_GetCount()) ? m_liClientPlayer[size_t(_iClient)] : -1;
	}
	CRegistry* Registry_GetClientNetReg(int _iClient, int _iReg) override
	{
		return (_iReg == 0 && _iClient >= 0 && _iClient < Client_GetCount()) ? m_lspNetReg[size_t(_iClient)].Get()
																			   : nullptr;
	}
	void Client_SetUpdateFlags(int _iClient, int _Flags) override { m_lUpdateFlags.emplace_back(_iClient, _Flags); }
	// Script commands of the tests: srv_note records the current script, srv_inner
	// runs m_spInner inside the running script and then records, srv_throw throws.
	std::vector<CWS_CompiledScript*> m_lpCurrentSeen;
	TPtr<CWS_CompiledScript> m_spInner;
	void Script_RegisterCommands(CParser& _Parser) override
	{
		CWorld_ServerCore::Script_RegisterCommands(_Parser);
		_Parser.RegCommand("srv_note", &CTestServer::Cmd_Note, eCallType_Args, SCRIPT_TYPE_VOID);
		_Parser.RegCommand("srv_inner", &CTestServer::Cmd_Inner, eCallType_Args, SCRIPT_TYPE_VOID);
		_Parser.RegCommand("srv_throw", &CTestServer::Cmd_Throw, eCallType_Args, SCRIPT_TYPE_VOID);
	}
	void Cmd_Note(const CScriptArgs&, NumStrValue&) { m_lpCurrentSeen.push_back(Script_GetCurrent()); }
	void Cmd_Inner(const CScriptArgs&, NumStrValue&)
	{
		Script_Run(m_spInner, 0, 0);
		m_lpCurrentSeen.push_back(Script_GetCurrent());
	}
	void Cmd_Throw(const CScriptArgs&, NumStrValue&)
	{
		throw CCException(nullptr, "Cmd_Throw", "test", "Thrown by the script.", 0);
	}
	void Net_SendConsoleText(int _iClient, CStr _Text) override
	{
		m_lConsoleTexts.push_back(std::to_string(_iClient) + " " + (_Text.Str() ? _Text.Str() : ""));
	}
};

class ServerWorld : public ::testing::Test
{
public:
	NTestSupport::CTempFolder m_Temp;
	NTestSupport::CSystemScope m_System;
	NTestSupport::CConsoleScope m_Con{4096};
	NTestSupport::CLogCapture m_Log;
	NWorldTest::CTestResourcesScope m_Classes;
	spCRegistry m_spReg;
	TPtr<CWorldDataCore> m_spWData;
	TPtr<CTestServer> m_spServer;

	void SetUp() override;
	void TearDown() override;

	// A new server over the game registry and world data, created with _Flags and
	// an object heap of _nObjects.
	TPtr<CTestServer> NewServer(int _Flags = CWorld_ServerCore::SERVER_FLAGS_NOCONSOLE, int _nObjects = 64);
	CTestServer* S() { return m_spServer; }
	// A probe object at the identity; its index.
	int Probe(const char* _pName = nullptr);
	CWObject_SrvProbe* ProbeAt(int _iObj) { return dynamic_cast<CWObject_SrvProbe*>(S()->Object_Get(_iObj)); }
	// The events of the probes, in order.
	std::vector<std::string>& Events() { return CWObject_SrvProbe::ms_lEvents; }
	bool ConsoleHas(const std::string& _Line) const { return m_Con.Has(_Line); }
	// Enters the model in the server's map data as a loaded model resource; its map
	// index.
	int AddModel(CXR_Model* _pModel);
};

// The operation a raised CCException names: its function text after the class the
// source object gives it ("class CWorld_ServerCore::Registry_GetGame" names
// "Registry_GetGame"); "" when nothing was raised. The message goes to *_pMessage.
template <class F>
std::string OperationOf(F _f, std::string* _pMessage = nullptr)
{
	const std::string Function = NTestSupport::FunctionOf(_f, _pMessage);
	const size_t i = Function.rfind("::");
	return (i == std::string::npos) ? Function : Function.substr(i + 2);
}

// Keeps the debug-output text (MRTC_Trace and assertion reports) written while it
// lives, and puts the earlier sink back after.
class CTraceCapture
{
	static inline std::string ms_Text;
	static void Sink(const char* _pText) { ms_Text += _pText ? _pText : ""; }
	PFN_MRTC_TraceSink m_pfnOld;

public:
	CTraceCapture() : m_pfnOld(nullptr)
	{
		ms_Text.clear();
		m_pfnOld = MRTC_SetTraceSink(Sink);
	}
	~CTraceCapture() { MRTC_SetTraceSink(m_pfnOld); }
	CTraceCapture(const CTraceCapture&) = delete;
	CTraceCapture& operator=(const CTraceCapture&) = delete;
	bool Has(const std::string& _Part) const { return ms_Text.find(_Part) != std::string::npos; }
};

// A client command of kind _Kind with _Data (at most 32 bytes) as its payload.
inline CCmd Command(int _Kind, const std::string& _Data = std::string())
{
	CCmd Cmd;
	Cmd.m_Cmd = uint8(_Kind);
	Cmd.m_Size = uint8(_Data.size());
	memcpy(Cmd.m_Data, _Data.data(), _Data.size());
	return Cmd;
}

using NWorldTest::At;
} // namespace NServerTest

#endif
