// Helpers shared by the core library's tests: a temporary folder per test, and the
// texts of the exception a call raises.
#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include "MRTC_Exception.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace NTestSupport
{
// A folder under /tmp for one test, removed with everything in it afterwards.
class CTempFolder
{
public:
	std::string m_Path;
	CTempFolder()
	{
		char Template[] = "/tmp/zdk_test_XXXXXX";
		const char* p = mkdtemp(Template);
		m_Path = p ? p : "";
	}
	~CTempFolder()
	{
		if (!m_Path.empty())
		{
			std::error_code Ec;
			std::filesystem::remove_all(m_Path, Ec);
		}
	}
	CTempFolder(const CTempFolder&) = delete;
	CTempFolder& operator=(const CTempFolder&) = delete;
	std::string File(const char* _pName) const { return m_Path + "/" + _pName; }
	std::string operator/(const char* _pName) const { return File(_pName); }
};

// Sets an environment variable (null: removes it) for a scope, then puts back what
// was there before.
class CScopedEnv
{
	std::string m_Name;
	std::string m_Old;
	bool m_bHadOld;

public:
	CScopedEnv(const char* _pName, const char* _pValue) : m_Name(_pName)
	{
		const char* pOld = getenv(_pName);
		m_bHadOld = pOld != nullptr;
		m_Old = pOld ? pOld : "";
		if (_pValue)
			setenv(_pName, _pValue, 1);
		else
			unsetenv(_pName);
	}
	~CScopedEnv()
	{
		if (m_bHadOld)
			setenv(m_Name.c_str(), m_Old.c_str(), 1);
		else
			unsetenv(m_Name.c_str());
	}
	CScopedEnv(const CScopedEnv&) = delete;
	CScopedEnv& operator=(const CScopedEnv&) = delete;
};

// Runs _f and returns the raised CCException's message ("" when nothing was raised).
template <class F>
std::string MessageOf(F _f)
{
	try
	{
		_f();
	}
	catch (CCException& _e)
	{
		return _e.GetMessage();
	}
	return "";
}

// The same for the exception's function text.
template <class F>
std::string FunctionOf(F _f)
{
	try
	{
		_f();
	}
	catch (CCException& _e)
	{
		return _e.GetFunction();
	}
	return "";
}
} // namespace NTestSupport

#endif
