// A log that keeps the lines written to it, a scope that puts a registered object
// aside, and a scope that installs a log under a registered name (by default
// "SYSTEM.LOG") and puts the previous object back after.
#ifndef LOGCAPTURE_H
#define LOGCAPTURE_H

#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace NTestSupport
{
// An ILogFile that keeps every line, in order, and the file names it is given
// ("Create NAME", "SetFileName NAME"). Wide texts are kept as 8-bit text. With
// _bSkipObjectManager set, the object manager's own lines about (un)registering
// objects are left out.
class CTestLog : public CReferenceCount, public ILogFile
{
	static std::string Text(const CStr& _Text)
	{
		CStr Ansi = _Text.Ansi();
		return Ansi.Str() ? Ansi.Str() : "";
	}
	void Add(const char* _pText)
	{
		if (!_pText)
			_pText = "";
		if (m_bSkipObjectManager && strncmp(_pText, "(MRTC_ObjectManager", 19) == 0)
			return;
		m_lLines.push_back(_pText);
	}

public:
	std::vector<std::string> m_lLines;
	std::vector<std::string> m_lCalls;
	bool m_bSkipObjectManager;

	explicit CTestLog(bool _bSkipObjectManager = false) : m_bSkipObjectManager(_bSkipObjectManager) {}

	void Create(CStr _Name, bool) override { m_lCalls.push_back("Create " + Text(_Name)); }
	void SetFileName(const CStr& _Name, bool) override { m_lCalls.push_back("SetFileName " + Text(_Name)); }
	void Log(const char* _pText) override { Add(_pText); }
	void Log(const CStr& _Text) override { Add(_Text.Ansi().Str()); }

	// Forgets the lines kept so far.
	void Clear() { m_lLines.clear(); }
	// True when a line equals _Line.
	bool Has(const std::string& _Line) const { return std::find(m_lLines.begin(), m_lLines.end(), _Line) != m_lLines.end(); }
	// True when a line contains _Part.
	bool HasPart(const std::string& _Part) const { return Find(_Part) >= 0; }
	// The index of the first line containing _Part, -1 when none does.
	int Find(const std::string& _Part) const
	{
		for (size_t i = 0; i < m_lLines.size(); i++)
			if (m_lLines[i].find(_Part) != std::string::npos)
				return int(i);
		return -1;
	}
	// The lines starting with _Prefix, in order.
	std::vector<std::string> Lines(const std::string& _Prefix) const
	{
		std::vector<std::string> l;
		for (const std::string& s : m_lLines)
			if (s.compare(0, _Prefix.size(), _Prefix) == 0)
				l.push_back(s);
		return l;
	}
	// How many lines start with _Prefix.
	int Count(const std::string& _Prefix) const { return int(Lines(_Prefix).size()); }
};

// Puts the object registered under _pName aside while it lives: the name is free for
// the scope; afterwards every object left under the name is unregistered and the
// earlier one registered again. _pName must outlive the scope (a literal in practice).
class CPutAside
{
	TPtr<CReferenceCount> m_spPrevious;
	const char* m_pName;

public:
	explicit CPutAside(const char* _pName) : m_pName(_pName)
	{
		MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
		m_spPrevious = pObjMgr->GetRegisteredObject(m_pName);
		if (m_spPrevious)
			pObjMgr->UnregisterObject(nullptr, m_pName);
	}
	~CPutAside()
	{
		MRTC_ObjectManager* pObjMgr = MRTC_GetObjectManager();
		while (pObjMgr->GetRegisteredObject(m_pName))
			pObjMgr->UnregisterObject(nullptr, m_pName);
		if (m_spPrevious)
			pObjMgr->RegisterObject(m_spPrevious, m_pName);
	}
	CPutAside(const CPutAside&) = delete;
	CPutAside& operator=(const CPutAside&) = delete;
};

// Registers a fresh CTestLog under _pName while it lives. An object already registered
// under that name is put aside for the scope (CPutAside).
class CLogCapture
{
	CPutAside m_Aside;

public:
	TPtr<CTestLog> m_spLog;

	explicit CLogCapture(const char* _pName = "SYSTEM.LOG") : m_Aside(_pName), m_spLog(new CTestLog)
	{
		MRTC_GetObjectManager()->RegisterObject(m_spLog.Get(), _pName);
	}
	CLogCapture(const CLogCapture&) = delete;
	CLogCapture& operator=(const CLogCapture&) = delete;

	// The kept lines and the searches of CTestLog, on the installed log.
	const std::vector<std::string>& Lines() const { return m_spLog->m_lLines; }
	std::vector<std::string> Lines(const std::string& _Prefix) const { return m_spLog->Lines(_Prefix); }
	bool Has(const std::string& _Line) const { return m_spLog->Has(_Line); }
	bool HasPart(const std::string& _Part) const { return m_spLog->HasPart(_Part); }
	int Count(const std::string& _Prefix) const { return m_spLog->Count(_Prefix); }
	void Clear() { m_spLog->Clear(); }
};
} // namespace NTestSupport

#endif
