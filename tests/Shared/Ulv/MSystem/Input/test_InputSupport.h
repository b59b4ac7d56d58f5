// The stand-ins the input tests run against: the stand-in system object (TestSystem.h);
// a console; captured console and system-log lines (LogCapture.h); the frozen clock
// (FrozenClock.h); and a scripted device source registered for the back end.
#ifndef TEST_INPUTSUPPORT_H
#define TEST_INPUTSUPPORT_H

#include "Input/MInput_EventSource.h"
#include "ConsoleScope.h"
#include "FrozenClock.h"
#include "LogCapture.h"
#include "TestSystem.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"

#include <algorithm>
#include <string>
#include <vector>

namespace NInputTest
{
using NTestSupport::CaptureConsoleLine;
using NTestSupport::CTestSystem;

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
	NTestSupport::CLogCapture m_Log;
	TPtr<CInputEventSource> m_spSource;
	CInputScriptedDevice* m_pKeyboard;
	CInputScriptedDevice* m_pMouse;
	std::vector<std::string> m_lConsole;

	CInputEnv() : m_pSystem(new CTestSystem), m_spSystem(m_pSystem), m_spCon(new CConsole), m_spSource(new CInputEventSource)
	{
		MRTC_GetObjectManager()->RegisterObject(m_spSystem, "SYSTEM");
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
		MRTC_GetObjectManager()->UnregisterObject(m_spSystem, "SYSTEM");
	}
	bool Logged(const std::string& _Line) const { return m_Log.Has(_Line); }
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
using CFrozenTime = NTestSupport::CFrozenClock;
} // namespace NInputTest

#endif
