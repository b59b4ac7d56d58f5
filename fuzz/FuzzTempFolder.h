// A folder under /tmp that lives as long as the fuzz process and is removed, with
// everything in it, when the process ends. Free of GoogleTest.
#ifndef FUZZTEMPFOLDER_H
#define FUZZTEMPFOLDER_H

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class CFuzzTempFolder
{
public:
	// The folder, ending in "/"; "" when it could not be made.
	std::string m_Path;

	explicit CFuzzTempFolder(const char* _pPrefix)
	{
		std::string Template = std::string("/tmp/") + _pPrefix + "_XXXXXX";
		if (const char* p = mkdtemp(Template.data()))
			m_Path = std::string(p) + "/";
	}
	~CFuzzTempFolder()
	{
		if (!m_Path.empty())
		{
			std::error_code Ec;
			std::filesystem::remove_all(m_Path, Ec);
		}
	}
	CFuzzTempFolder(const CFuzzTempFolder&) = delete;
	CFuzzTempFolder& operator=(const CFuzzTempFolder&) = delete;
};

#endif
