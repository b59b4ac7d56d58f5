// Where the program's own files live, and the creation of that folder.
#include "MRTC_StateFolder.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string CurrentFolder()
{
	std::string Folder(4096, '\0');
	while (!getcwd(Folder.data(), Folder.size()))
	{
		if (errno != ERANGE)
			return std::string();
		Folder.resize(Folder.size() * 2);
	}
	Folder.resize(Folder.find('\0'));
	return Folder;
}

// The working folder at start, before the system makes the executable's folder
// current: a relative ZDK_LOGDIR means what it meant on the command line.
const std::string& StartFolder()
{
	static const std::string s_Folder = CurrentFolder();
	return s_Folder;
}
[[maybe_unused]] const bool g_bStartFolderTaken = (StartFolder(), true);

std::string HomeFolder()
{
	const char* pHome = getenv("HOME");
	if (pHome && *pHome)
		return pHome;
	struct passwd Entry;
	struct passwd* pEntry = nullptr;
	std::string Buffer(16384, '\0');
	if (getpwuid_r(getuid(), &Entry, Buffer.data(), Buffer.size(), &pEntry) == 0 && pEntry && pEntry->pw_dir)
		return pEntry->pw_dir;
	return std::string();
}

std::string WithoutTrailingSlashes(std::string _Folder)
{
	while (_Folder.size() > 1 && _Folder.back() == '/')
		_Folder.pop_back();
	return _Folder;
}

// Creates every missing folder of the absolute path _Folder.
void CreateFolders(const std::string& _Folder)
{
	for (size_t i = 1; i <= _Folder.size(); i++)
	{
		if (i < _Folder.size() && _Folder[i] != '/')
			continue;
		std::string Part = _Folder.substr(0, i);
		if (mkdir(Part.c_str(), 0700) != 0 && errno != EEXIST)
			return;
	}
}
} // namespace

CStr MRTC_GetStateFolder()
{
	std::string Folder;
	const char* pLogDir = getenv("ZDK_LOGDIR");
	const char* pStateHome = getenv("XDG_STATE_HOME");
	if (pLogDir && *pLogDir)
	{
		Folder = pLogDir;
		if (Folder[0] != '/' && !StartFolder().empty())
			Folder = StartFolder() + "/" + Folder;
	}
	else if (pStateHome && pStateHome[0] == '/')
		Folder = WithoutTrailingSlashes(pStateHome) + "/zdk";
	else
	{
		std::string Home = HomeFolder();
		if (Home.empty())
			return CStr();
		Folder = WithoutTrailingSlashes(Home) + "/.local/state/zdk";
	}
	Folder = WithoutTrailingSlashes(Folder);
	CreateFolders(Folder);
	if (Folder.back() != '/')
		Folder += '/';
	return CStr(Folder.c_str());
}

CStr MRTC_GetStatePath(const char* _pName)
{
	return MRTC_GetStateFolder() + CStr(_pName ? _pName : "");
}
