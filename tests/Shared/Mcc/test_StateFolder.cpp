// The state folder: which variable wins, how the path is formed, and that the folder
// is created on first use.
#include "MFile_Misc.h"
#include "MRTC_StateFolder.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

using NTestSupport::CScopedEnv;
using NTestSupport::CTempFolder;

namespace
{
bool IsFolder(const std::string& _Path, mode_t* _pMode = nullptr)
{
	struct stat Info;
	if (stat(_Path.c_str(), &Info) != 0 || !S_ISDIR(Info.st_mode))
		return false;
	if (_pMode)
		*_pMode = Info.st_mode & 0777;
	return true;
}
} // namespace

TEST(StateFolder, ChosenFromTheEnvironmentAndCreated)
{
	CTempFolder Temp;
	const std::string Root = Temp.m_Path;
	struct CCase
	{
		std::string m_LogDir;     // empty: unset
		std::string m_StateHome;  // empty: unset
		std::string m_Home;
		std::string m_Expected;
	};
	const CCase lCases[] = {
		{Root + "/logs/deep", Root + "/xdg", Root + "/home", Root + "/logs/deep/"},
		{Root + "/slash//", "", Root + "/home", Root + "/slash/"},
		{"", Root + "/xdg", Root + "/home", Root + "/xdg/zdk/"},
		{"", Root + "/xdg/", Root + "/home", Root + "/xdg/zdk/"},
		// A relative XDG_STATE_HOME is not a state home: the default is used.
		{"", "relative/xdg", Root + "/home", Root + "/home/.local/state/zdk/"},
		{"", "", Root + "/home", Root + "/home/.local/state/zdk/"},
	};
	for (const CCase& Case : lCases)
	{
		CScopedEnv LogDir("ZDK_LOGDIR", Case.m_LogDir.empty() ? nullptr : Case.m_LogDir.c_str());
		CScopedEnv StateHome("XDG_STATE_HOME", Case.m_StateHome.empty() ? nullptr : Case.m_StateHome.c_str());
		CScopedEnv Home("HOME", Case.m_Home.c_str());
		EXPECT_EQ(MRTC_GetStateFolder().Str(), Case.m_Expected) << Case.m_Expected;
		mode_t Mode = 0;
		EXPECT_TRUE(IsFolder(Case.m_Expected, &Mode)) << Case.m_Expected;
		EXPECT_EQ(Mode & 077, 0u) << Case.m_Expected;
		EXPECT_EQ(MRTC_GetStatePath("NQX_LOG_ZDK.TXT").Str(), Case.m_Expected + "NQX_LOG_ZDK.TXT");
		EXPECT_EQ(CLogFile::GetLogPath(CStr("USERDATA.TXT")).Str(), Case.m_Expected + "USERDATA.TXT");
	}
	// Names with a folder are not moved.
	EXPECT_STREQ(CLogFile::GetLogPath(CStr("sub/x.log")).Str(), "sub/x.log");
}

TEST(StateFolder, RelativeLogDirMeansTheStartFolder)
{
	CTempFolder Temp;
	char Buffer[4096];
	ASSERT_TRUE(getcwd(Buffer, sizeof(Buffer)));
	std::string Before = Buffer;
	ASSERT_EQ(chdir(Temp.m_Path.c_str()), 0);
	std::string Folder;
	{
		CScopedEnv LogDir("ZDK_LOGDIR", "zdk_state_rel");
		Folder = MRTC_GetStateFolder().Str();
	}
	ASSERT_EQ(chdir(Before.c_str()), 0);
	// Absolute, and not below the folder that happened to be current.
	ASSERT_FALSE(Folder.empty());
	EXPECT_EQ(Folder[0], '/');
	EXPECT_EQ(Folder.substr(Folder.size() - 15), "/zdk_state_rel/");
	EXPECT_NE(Folder.rfind(Temp.m_Path, 0), 0u);
	EXPECT_FALSE(IsFolder(Temp.m_Path + "/zdk_state_rel"));
	rmdir(Folder.c_str());
}
