// Helpers shared by every test program: a temporary folder per test, an environment
// variable set for a scope, an in-memory file, whole files read and written, the
// texts of the exception a call raises, and a call run without root's file rights.
#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include "MRTC_Exception.h"

#include "MRTC_Types.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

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

// In-memory stand-in for the file handle: the two calls a stored form uses. Writes
// append to m_Data; reads take from m_Pos on, and a read past the end raises, as the
// file handle does.
class CTestFile
{
public:
	std::vector<uint8> m_Data;
	mint m_Pos = 0;

	void Write(const void* _pData, mint _Size)
	{
		const uint8* p = static_cast<const uint8*>(_pData);
		m_Data.insert(m_Data.end(), p, p + _Size);
	}
	void Read(void* _pData, mint _Size)
	{
		if (_Size < 0 || m_Pos + _Size > mint(m_Data.size()))
			throw CCException(nullptr, "CTestFile::Read", "test", "End of file.");
		memcpy(_pData, m_Data.data() + m_Pos, size_t(_Size));
		m_Pos += _Size;
	}
};

// The whole file as bytes; "" when it cannot be opened.
inline std::string ReadFile(const std::string& _Path)
{
	std::ifstream File(_Path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(File), std::istreambuf_iterator<char>());
}

inline std::vector<uint8> ReadBytes(const std::string& _Path)
{
	std::string Data = ReadFile(_Path);
	return std::vector<uint8>(Data.begin(), Data.end());
}

// Writes _Data as the whole file (created or cut), creating missing parent folders;
// a file that cannot be written fails the test.
inline void WriteFile(const std::string& _Path, const std::string& _Data)
{
	std::filesystem::path Parent = std::filesystem::path(_Path).parent_path();
	std::error_code Ec;
	if (!Parent.empty())
		std::filesystem::create_directories(Parent, Ec);
	std::ofstream File(_Path, std::ios::binary | std::ios::trunc);
	File.write(_Data.data(), std::streamsize(_Data.size()));
	File.close();
	EXPECT_TRUE(File) << "cannot write " << _Path;
}

inline void WriteBytes(const std::string& _Path, const std::vector<uint8>& _lBytes)
{
	WriteFile(_Path, std::string(_lBytes.begin(), _lBytes.end()));
}

// Runs _f and returns the raised CCException's message and function texts ({"", ""}
// when nothing was raised). The one place the tests catch an exception for its text.
template <class F>
std::pair<std::string, std::string> RaisedOf(F _f)
{
	try
	{
		_f();
	}
	catch (CCException& _e)
	{
		return {_e.GetMessage(), _e.GetFunction()};
	}
	return {"", ""};
}

// The raised CCException's message ("" when nothing was raised).
template <class F>
std::string MessageOf(F _f)
{
	return RaisedOf(_f).first;
}

// The raised CCException's function text ("" when nothing was raised); the message
// goes to *_pMessage when it is given.
template <class F>
std::string FunctionOf(F _f, std::string* _pMessage = nullptr)
{
	std::pair<std::string, std::string> Raised = RaisedOf(_f);
	if (_pMessage)
		*_pMessage = Raised.first;
	return Raised.second;
}

// Runs _Fn in a child process that has no rights past a file's permission bits (a
// test run as root drops to the user "nobody" there, 65534), so a read-only folder
// refuses writes as it does for a user. The text _Fn returns, or "child failed".
inline std::string RunUnprivileged(const std::function<std::string()>& _Fn)
{
	int Pipe[2];
	if (pipe(Pipe) != 0)
		return "child failed";
	pid_t Pid = fork();
	if (Pid == 0)
	{
		close(Pipe[0]);
		if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
			_exit(2);
		std::string Text = _Fn();
		bool bOk = write(Pipe[1], Text.data(), Text.size()) == ssize_t(Text.size());
		_exit(bOk ? 0 : 2);
	}
	close(Pipe[1]);
	std::string Text;
	char Buf[256];
	for (ssize_t n; (n = read(Pipe[0], Buf, sizeof(Buf))) > 0;)
		Text.append(Buf, size_t(n));
	close(Pipe[0]);
	int Status = 0;
	if (Pid < 0 || waitpid(Pid, &Status, 0) != Pid || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
		return "child failed";
	return Text;
}
} // namespace NTestSupport

#endif
