// Subsystem defaults, the message record, the application base and the global output
// helpers, against a stand-in system object.
#include "MSystem.h"
#include "MSystem_Core.h" // the display-context container the interface returns
#include "Misc/MRegistry.h"

#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "TestSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using NTestSupport::CLogCapture;
using NTestSupport::CSystemScope;
using NTestSupport::MessageOf;

namespace
{
// Smallest application the tests can create: it counts the render hook's calls and keeps the last
// clip, so a forwarded call can be checked afterwards.
class CTestApp : public CApplication
{
public:
	int m_nRendered = 0;
	CClipRect m_LastClip;
	using CApplication::OnRender;
	// Overriding this three-argument form would hide the base's four-argument OnRender; the
	// using-declaration keeps that one callable on CTestApp.
	void OnRender(CDisplayContext*, CImage*, CClipRect _Clip) override
	{
		m_nRendered++;
		m_LastClip = _Clip;
	}
	void DoModal() override {}
};
} // namespace

TEST(SubSystem, DefaultsAndMessageRecord)
{
	CSubSystem Sub;
	EXPECT_EQ(Sub.OnMessage(CSS_Msg(CSS_MSG_DISPLAYMODECHANGED)), 0);
	Sub.OnRefresh(0);
	Sub.OnBusy(1);

	CSS_Msg Msg(CSS_MSG_WIN32_NEWMAINWINDOW, 7, 2);
	EXPECT_EQ(Msg.m_Msg, 259);
	EXPECT_EQ(Msg.m_Params[0], 7);
	EXPECT_EQ(Msg.m_Params[1], 2);
	// Two arguments fill slots 0 and 1; each later slot must read zero, not be left unset.
	for (int i = 2; i < CSS_Msg::NUM_PARAMS; i++)
		EXPECT_EQ(Msg.m_Params[i], 0);
}

TEST(SubSystem, ApplicationNeedsASystemAndLeavesItsListAtDestruction)
{
	{
		// Runs before any CSystemScope exists, so Create has to throw and leave m_pSystem null.
		TPtr<CTestApp> spApp = new CTestApp;
		EXPECT_EQ(MessageOf([&] { spApp->Create(); }), "No system.");
		EXPECT_EQ(spApp->m_pSystem, nullptr);
	}

	CSystemScope System;
	{
		// The inner block drops the application while the system is still alive, so its list can
		// be checked for the removal afterwards.
		TPtr<CTestApp> spApp = new CTestApp;
		spApp->Create();
		EXPECT_EQ(spApp->m_pSystem, System.m_pSystem);
		EXPECT_EQ(spApp->m_pObjMgr, MRTC_GetObjectManager());
		ASSERT_EQ(System.m_pSystem->m_lpSubSystems.size(), 1u);
		EXPECT_EQ(System.m_pSystem->m_lpSubSystems[0], static_cast<CSubSystem*>(spApp.Get()));
	}
	EXPECT_TRUE(System.m_pSystem->m_lpSubSystems.empty());
}

TEST(SubSystem, DefaultOnRenderCallsTheRenderHook)
{
	TPtr<CTestApp> spApp = new CTestApp;
	// The four-argument call must arrive once in the three-argument hook with the clip intact: the
	// rectangle's third argument, 3, comes back as x1.
	spApp->OnRender(nullptr, nullptr, CClipRect(1, 2, 3, 4), 99);
	EXPECT_EQ(spApp->m_nRendered, 1);
	EXPECT_EQ(spApp->m_LastClip.m_Clip.x1, 3);
}

TEST(SubSystem, ConsoleHelpersWithAndWithoutConsole)
{
	CLogCapture SystemLog;
	ConsoleWrite(CStr("dropped"));
	ConsoleWriteL(CStr("to the log only"));
	ConsoleBusyMode(true);
	EXPECT_EQ(SystemLog.m_spLog->m_lLines, (std::vector<std::string>{"to the log only"}));

	TPtr<CConsole> spCon = new CConsole;
	spCon->Create(16, CStr("SYSTEM.CONSOLE"));
	// The helpers find the console by this registered name, so the same calls that had no console
	// above now reach spCon.
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(spCon.Get()), "SYSTEM.CONSOLE");
	ConsoleWrite(CStr("one"));
	ConsoleWriteL(CStr("two"));
	ConsoleBusyMode(true);
	EXPECT_TRUE(spCon->m_bBusy);
	ConsoleBusyMode(false);
	EXPECT_FALSE(spCon->m_bBusy);
	// Takes the name back so that later tests start without a console; spCon still holds the
	// object, so its lines can be read below.
	MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(spCon.Get()), "SYSTEM.CONSOLE");

	ASSERT_EQ(spCon->GetNumLines(), 2);
	// The tail is the oldest line and the head the newest.
	EXPECT_STREQ(spCon->GetOutputTail()->m_Str.Str(), "one");
	EXPECT_STREQ(spCon->GetOutputHead()->m_Str.Str(), "two");
	auto& lLog = SystemLog.m_spLog->m_lLines;
	EXPECT_NE(std::find(lLog.begin(), lLog.end(), "two"), lLog.end());
	EXPECT_EQ(std::find(lLog.begin(), lLog.end(), "one"), lLog.end());
}

TEST(SubSystem, WriteUserDataNeedsTheEnvironmentSwitch)
{
	CLogCapture UserLog("SYSTEM.USERLOG");
	WriteUserData(CStr("no system"));
	CSystemScope System;
	WriteUserData(CStr("switch off"));
	EXPECT_TRUE(UserLog.m_spLog->m_lLines.empty());
	// Set after a call that wrote nothing, so the switch must be read again on the next call.
	System.m_pSystem->m_spEnv->SetKeyi("CON_LOGUSERDATA", 1);
	WriteUserData(CStr("written"));
	EXPECT_EQ(UserLog.m_spLog->m_lLines, (std::vector<std::string>{"written"}));
}

TEST(SubSystem, SystemLookupChecksTheType)
{
	EXPECT_EQ(MSystem_GetSystem(), nullptr);
	// A console registered as "SYSTEM" has the right name but the wrong type, so the lookup must
	// return null.
	TPtr<CReferenceCount> spOther = new CConsole;
	MRTC_GetObjectManager()->RegisterObject(spOther, "SYSTEM");
	EXPECT_EQ(MSystem_GetSystem(), nullptr);
	MRTC_GetObjectManager()->UnregisterObject(spOther, "SYSTEM");
	CSystemScope System;
	EXPECT_EQ(MSystem_GetSystem(), System.m_pSystem);
}
