// A console for tests: created, registered as "SYSTEM.CONSOLE" for a scope, with the
// lines it writes kept.
#ifndef CONSOLESCOPE_H
#define CONSOLESCOPE_H

#include "Misc/MConsole.h"

#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"

#include <algorithm>
#include <string>
#include <vector>

namespace NTestSupport
{
// A console write callback that appends each line to the std::vector<std::string>
// given as its context.
inline void CaptureConsoleLine(const CStr& _Line, void* _pContext)
{
	static_cast<std::vector<std::string>*>(_pContext)->push_back(_Line.Str() ? _Line.Str() : "");
}

// Creates a console of _nLines lines, registers it as "SYSTEM.CONSOLE" and keeps every
// line it writes in m_lLines until the scope ends.
class CConsoleScope
{
public:
	TPtr<CConsole> m_spCon;
	std::vector<std::string> m_lLines;

	explicit CConsoleScope(int _nLines = 256) : m_spCon(new CConsole)
	{
		m_spCon->Create(_nLines, CStr("SYSTEM.CONSOLE"));
		MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(m_spCon.Get()), "SYSTEM.CONSOLE");
		m_spCon->AddWriteCallback(CaptureConsoleLine, &m_lLines);
	}
	~CConsoleScope()
	{
		m_spCon->RemoveWriteCallback(CaptureConsoleLine, &m_lLines);
		MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(m_spCon.Get()), "SYSTEM.CONSOLE");
	}
	CConsoleScope(const CConsoleScope&) = delete;
	CConsoleScope& operator=(const CConsoleScope&) = delete;

	CConsole* operator->() { return m_spCon; }
	// True when a written line equals _Line.
	bool Has(const std::string& _Line) const { return std::find(m_lLines.begin(), m_lLines.end(), _Line) != m_lLines.end(); }
};

// Registers "SYSTEM.EXCEPTIONLOG" for the scope when there is none, so the console
// writes the errors of failed commands; starts without pending entries.
class CExceptionLogScope
{
	TPtr<CReferenceCount> m_spLog;
	bool m_bRegistered = false;

public:
	CExceptionLogScope()
	{
		m_spLog = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.EXCEPTIONLOG");
		if (!m_spLog)
		{
			m_spLog = new CCExceptionLog;
			m_bRegistered = MRTC_GetObjectManager()->RegisterObject(m_spLog, "SYSTEM.EXCEPTIONLOG");
		}
		CCExceptionLog* pLog = dynamic_cast<CCExceptionLog*>(m_spLog.Get());
		while (pLog && pLog->HasExceptionInfo())
			pLog->PopExceptionInfo();
	}
	~CExceptionLogScope()
	{
		if (m_bRegistered)
			MRTC_GetObjectManager()->UnregisterObject(m_spLog, "SYSTEM.EXCEPTIONLOG");
	}
	CExceptionLogScope(const CExceptionLogScope&) = delete;
	CExceptionLogScope& operator=(const CExceptionLogScope&) = delete;
};
} // namespace NTestSupport

#endif
