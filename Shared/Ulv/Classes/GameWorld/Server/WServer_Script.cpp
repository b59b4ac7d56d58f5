// Server scripts: one parser per world with the standard command sets and the
// server's own commands; compiling source into compiled-script records and running
// or resuming them, with the running script kept as the current one for the commands
// it calls.
#include "WServer_Core.h"

#include "Misc/MScript_Builtin.h"
#include "MRTC_Exception.h"

namespace
{
// Makes a compiled script the current one for the length of a run or a resume and
// puts the previous one back on every way out; a run that ends by an exception
// leaves the script not running.
class CCurrentScriptScope
{
	CWS_CompiledScript*& m_rpCurrent;
	CWS_CompiledScript* m_pPrevious;
	TPtr<CWS_CompiledScript> m_spScript; // kept alive while it runs

public:
	bool m_bDone = false;
	CCurrentScriptScope(CWS_CompiledScript*& _rpCurrent, CWS_CompiledScript* _pScript)
		: m_rpCurrent(_rpCurrent), m_pPrevious(_rpCurrent), m_spScript(_pScript)
	{
		m_rpCurrent = _pScript;
	}
	~CCurrentScriptScope()
	{
		m_rpCurrent = m_pPrevious;
		if (!m_bDone)
			m_spScript->m_bRunning = 0;
	}
	CCurrentScriptScope(const CCurrentScriptScope&) = delete;
	CCurrentScriptScope& operator=(const CCurrentScriptScope&) = delete;
};
} // namespace

void CWorld_ServerCore::Script_Init()
{
	m_spBasicCommands = nullptr;
	m_spMathCommands = nullptr;
	m_spScriptParser = nullptr;

	TPtr<CParser> spParser = new CParser;
	if (!spParser)
		ThrowMemError("Script_Init");
	m_spBasicCommands = new CBasicCommands;
	m_spMathCommands = new CMathCommands;
	if (!m_spBasicCommands || !m_spMathCommands)
		ThrowMemError("Script_Init");
	spParser->RegClass(m_spBasicCommands);
	spParser->RegClass(m_spMathCommands);
	spParser->BeginRegisterClass(this);
	try
	{
		Script_RegisterCommands(*spParser);
	}
	catch (...)
	{
		spParser->EndRegisterClass();
		throw;
	}
	spParser->EndRegisterClass();
	m_spScriptParser = spParser;
}

void CWorld_ServerCore::Script_RegisterCommands(CParser& _Parser)
{
	_Parser.RegCommand("net_conout<str_expr>,<i_expr>", &CWorld_ServerCore::Script_NetConOut, eCallType_Args,
		SCRIPT_TYPE_VOID);
}

void CWorld_ServerCore::Script_NetConOut(const CScriptArgs& _Args, NumStrValue&)
{
	Net_SendConsoleText(_Args.GetInt(1), _Args.GetStr(0));
}

TPtr<CWS_CompiledScript> CWorld_ServerCore::Script_Compile(CStr _Source)
{
	if (!m_spScriptParser)
		ThrowError("Script_Compile", "No parser.");
	TPtr<CScript> spScript;
	int32 iInstance = 0;
	try
	{
		spScript = m_spScriptParser->BuildScript(_Source.Str(), _Source.Len());
		iInstance = spScript->NewInstance();
	}
	catch (CCException&)
	{
		// The exception has written its own error line.
		return nullptr;
	}
	TPtr<CWS_CompiledScript> spCompiled = new CWS_CompiledScript;
	if (!spCompiled)
		ThrowMemError("Script_Compile");
	spCompiled->m_spScript = spScript;
	spCompiled->m_iInstance = iInstance;
	return spCompiled;
}

bool CWorld_ServerCore::Script_Execute(CWS_CompiledScript* _pScript, int _Context0, int _Context1,
	const char* _pFunction, const NumStrValue* _pParams, int _nParams)
{
	if (_pScript && _pScript->m_bRunning)
		ThrowError("Script_Execute", "Script is already running.");
	if (!m_spScriptParser)
		ThrowError("Script_Execute", "No parser.");
	if (!_pScript || !_pScript->m_spScript)
		ThrowError("Script_Execute", "NULL script.");
	if (_pScript->m_iInstance <= 0)
		ThrowError("Script_Execute", "No instance.");

	_pScript->m_bRunning = 1;
	_pScript->m_Context[0] = _Context0;
	_pScript->m_Context[1] = _Context1;
	CCurrentScriptScope Current(m_pCurrentScript, _pScript);
	const bool bFinished =
		_pScript->m_spScript->Execute(_pScript->m_iInstance, _pFunction ? _pFunction : "main", _pParams, _nParams, nullptr);
	if (bFinished)
		_pScript->m_bRunning = 0;
	Current.m_bDone = true;
	return bFinished;
}

bool CWorld_ServerCore::Script_Refresh(CWS_CompiledScript* _pScript)
{
	if (!_pScript || !_pScript->m_bRunning)
		return false;
	if (!m_spScriptParser)
		ThrowError("Script_Refresh", "No parser.");
	if (!_pScript->m_spScript)
		ThrowError("Script_Refresh", "NULL script.");
	if (_pScript->m_iInstance <= 0)
		ThrowError("Script_Refresh", "No instance.");

	CCurrentScriptScope Current(m_pCurrentScript, _pScript);
	const bool bFinished = _pScript->m_spScript->Refresh(_pScript->m_iInstance);
	if (bFinished)
		_pScript->m_bRunning = 0;
	Current.m_bDone = true;
	return bFinished;
}
