// The stand-ins the input tests run against: the stand-in system object (TestSystem.h);
// a console; captured console and system-log lines; and a scripted device source
// registered for the back end.
#ifndef TEST_INPUTSUPPORT_H
#define TEST_INPUTSUPPORT_H

#include "Input/MInput_EventSource.h"
#include "TestSystem.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"

#include <algorithm>
#include <string>
#include <vector>

namespace NInputTest
{
using NTestSupport::CTestSystem;

class CCaptureLog : public CReferenceCount, public ILogFile
{
public:
	std::vector<std::string> m_lLines;
	void Create(CStr, bool) override {}
	void Log(const char* _pText) override { m_lLines.push_back(_pText); }
	void Log(const CStr& _Text) override { m_lLines.push_back(_Text.Str()); }
	void SetFileName(const CStr&, bool) override {}
};

inline void CaptureConsoleLine(const CStr& _Line, void* _pContext)
{
	static_cast<std::vector<std::string>*>(_pContext)->push_back(_Line.Str());
}

inline bool Contains(const std::vector<std::string>& _lLines, const std::string& _Line)
{
	return std::find(_lLines.begin(), _lLines.end(), _Line) != _lLines.end();
}

// Registers everything an input context needs for the scope: "SYSTEM", "SYSTEM.CONSOLE",
// "SYSTEM.LOG" and "SYSTEM.INPUTDEVICESOURCE" (with a keyboard and a mouse).
class CInputEnv
{
public:
	CTestSystem* m_pSystem;
	TPtr<CReferenceCount> m_spSystem;
	TPtr<CConsole> m_spCon;
	CCaptureLog* m_pLog;
	TPtr<CReferenceCount> m_spLog;
	TPtr<CInputEventSource> m_spSource;
	CInputScriptedDevice* m_pKeyboard;
	CInputScriptedDevice* m_pMouse;
	std::vector<std::string> m_lConsole;

	CInputEnv() : m_pSystem(new CTestSystem), m_spSystem(m_pSystem), m_spCon(new CConsole), m_pLog(new CCaptureLog), m_spLog(m_pLog), m_spSource(new CInputEventSource)
	{
		MRTC_GetObjectManager()->RegisterObject(m_spSystem, "SYSTEM");
		MRTC_GetObjectManager()->RegisterObject(m_spLog, "SYSTEM.LOG");
		m_spCon->Create(64, CStr("SYSTEM.CONSOLE"));
		MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_spCon.Get()), "SYSTEM.CONSOLE");
		m_spCon->AddWriteCallback(CaptureConsoleLine, &m_lConsole);
		m_pKeyboard = m_spSource->AddKeyboard();
		m_pMouse = m_spSource->AddMouse();
		MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_spSource.Get()), "SYSTEM.INPUTDEVICESOURCE");
	}
	~CInputEnv()
	{
		MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(m_spSource.Get()), "SYSTEM.INPUTDEVICESOURCE");
		m_spCon->RemoveWriteCallback(CaptureConsoleLine, &m_lConsole);
		MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(m_spCon.Get()), "SYSTEM.CONSOLE");
		MRTC_GetObjectManager()->UnregisterObject(m_spLog, "SYSTEM.LOG");
		MRTC_GetObjectManager()->UnregisterObject(m_spSystem, "SYSTEM");
	}
	bool Logged(const std::string& _Line) const { return Contains(m_pLog->m_lLines, _Line); }
	bool Written(const std::string& _Line) const { return Contains(m_lConsole, _Line); }
};

// The scan keys of every waiting event, oldest first (the queue is emptied).
inline std::vector<uint32> DrainScanKeys(CInputContextCore& _Input)
{
	std::vector<uint32> lKeys;
	CScanKey Key;
	while (_Input.m_spKeyQueue && _Input.m_spKeyQueue->Get(Key))
		lKeys.push_back(Key.m_ScanKey32);
	return lKeys;
}

inline std::vector<CScanKey> DrainEvents(CInputContextCore& _Input)
{
	std::vector<CScanKey> lKeys;
	CScanKey Key;
	while (_Input.m_spKeyQueue && _Input.m_spKeyQueue->Get(Key))
		lKeys.push_back(Key);
	return lKeys;
}

// Freezes MRTC_GetTime at a value for the scope.
class CFrozenTime
{
public:
	fp64 m_OldTime;
	fp32 m_OldSwitch;
	CFrozenTime(fp64 _Time)
	{
		MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
		m_OldTime = Info.m_FrozenTime;
		m_OldSwitch = Info.m_FrozenTimeSwitch;
		Set(_Time);
	}
	void Set(fp64 _Time)
	{
		MRTC_GetSystemInfo().m_FrozenTime = _Time;
		MRTC_GetSystemInfo().m_FrozenTimeSwitch = 1.0f;
	}
	~CFrozenTime()
	{
		MRTC_GetSystemInfo().m_FrozenTime = m_OldTime;
		MRTC_GetSystemInfo().m_FrozenTimeSwitch = m_OldSwitch;
	}
};
} // namespace NInputTest

#endif
