// The console viewport on a clock the test sets (the system record's frozen time):
// the zoom glide and its clamped step, the "vp_" commands through the console, and the
// "VP_" registry keys.
#include "Raster/MRC_ConsoleViewport.h"
#include "Misc/MRegistry.h"
#include "MRTC_System.h"
#include "TestRenderContext.h"

#include <gtest/gtest.h>

using namespace NTestSupport;

namespace
{
// The fixture freezes the system clock before it creates the viewport, so each Refresh measures
// elapsed time between the values a test sets and never the real time. The system record outlives
// the fixture, so its old time and switch are kept and put back in TearDown.
class CConsoleViewportTest : public ::testing::Test
{
protected:
	CRenderEnv m_Env;
	fp64 m_OldTime = 0;
	fp32 m_OldSwitch = 0;
	TPtr<CRC_ConsoleViewport> m_spVP;

	void SetTime(fp64 _Seconds) { MRTC_GetSystemInfo().m_FrozenTime = _Seconds; }
	void Exec(const char* _pLine) { m_Env.m_spCon->ExecuteString(CStr(_pLine)); }

	void SetUp() override
	{
		MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
		m_OldTime = Info.m_FrozenTime;
		m_OldSwitch = Info.m_FrozenTimeSwitch;
		Info.m_FrozenTimeSwitch = 1.0f;
		SetTime(100.0);
		m_spVP = new CRC_ConsoleViewport;
		m_spVP->Create(true);
	}
	void TearDown() override
	{
		// The viewport is released while the clock is still frozen and the console in m_Env still
		// lives.
		m_spVP = nullptr;
		MRTC_SystemInfo& Info = MRTC_GetSystemInfo();
		Info.m_FrozenTime = m_OldTime;
		Info.m_FrozenTimeSwitch = m_OldSwitch;
	}
};
} // namespace

TEST_F(CConsoleViewportTest, TheFieldOfViewGlidesToTheZoomTargetAt400DegreesASecond)
{
	EXPECT_TRUE(m_spVP->IsRegistered());
	EXPECT_EQ(m_spVP->GetZoomTarget(), 90.0f);
	EXPECT_FLOAT_EQ(m_spVP->GetFOV(), 90.0f);
	Exec("vp_zoom 30");
	EXPECT_EQ(m_spVP->GetZoomTarget(), 30.0f);
	EXPECT_FLOAT_EQ(m_spVP->GetFOV(), 90.0f);
	// A step of 0.1 s allows 40 degrees: 90 goes to 50, then the 20 degrees left end exactly at
	// 30, and the third refresh has nothing to do.
	const fp32 lExpected[] = {50, 30, 30};
	for (int i = 0; i < 3; i++)
	{
		SetTime(100.0 + 0.1 * (i + 1));
		m_spVP->Refresh();
		EXPECT_NEAR(m_spVP->GetFOV(), lExpected[i], 1e-3f) << i;
	}

	// After a pause of 5 s one refresh moves 400 degrees at the most.
	m_spVP->Zoom(1000);
	// The last refresh was at 100.3, so 5 s would allow 2000 degrees. The cap of 400 gives 30 +
	// 400 = 430, short of the target of 1000.
	SetTime(105.3);
	m_spVP->Refresh();
	EXPECT_NEAR(m_spVP->GetFOV(), 430.0f, 1e-3f);
	// A clock that went back moves nothing.
	SetTime(104.0);
	// The target is still 1000, so the angle stays at 430 because of the clock and not because the
	// glide has ended.
	m_spVP->Refresh();
	EXPECT_NEAR(m_spVP->GetFOV(), 430.0f, 1e-3f);
}

TEST_F(CConsoleViewportTest, FovIsSetAtOnceAndRefreshesGlideBackToTheTarget)
{
	Exec("vp_zoom 30");
	SetTime(101.0);
	m_spVP->Refresh();
	EXPECT_NEAR(m_spVP->GetFOV(), 30.0f, 1e-3f);
	Exec("vp_fov 60");
	EXPECT_NEAR(m_spVP->GetFOV(), 60.0f, 1e-3f);
	EXPECT_EQ(m_spVP->GetZoomTarget(), 30.0f);
	// 0.05 s allows 20 degrees: 60 goes to 40, and the next refresh stops at 30 after 10.
	SetTime(101.05);
	m_spVP->Refresh();
	EXPECT_NEAR(m_spVP->GetFOV(), 40.0f, 1e-3f);
	SetTime(101.1);
	m_spVP->Refresh();
	EXPECT_NEAR(m_spVP->GetFOV(), 30.0f, 1e-3f);
}

TEST_F(CConsoleViewportTest, TheOtherCommandsSetTheViewportAndABadFrontPlaneIsIgnored)
{
	Exec("vp_aspectratio 1.25");
	Exec("vp_backplane 512");
	Exec("vp_frontplane 8");
	EXPECT_FLOAT_EQ(m_spVP->GetAspectRatio(), 1.25f);
	EXPECT_FLOAT_EQ(m_spVP->GetBackPlane(), 512.0f);
	EXPECT_FLOAT_EQ(m_spVP->GetFrontPlane(), 8.0f);
	// The front plane has to lie strictly before the back plane: 512 equals it and 600 is beyond,
	// so both leave 8. The back plane is held to the same rule below.
	Exec("vp_frontplane 512");
	Exec("vp_frontplane 600");
	EXPECT_FLOAT_EQ(m_spVP->GetFrontPlane(), 8.0f);
	Exec("vp_backplane 8");
	EXPECT_FLOAT_EQ(m_spVP->GetBackPlane(), 512.0f);
}

TEST_F(CConsoleViewportTest, SettingsAreStoredAsVPKeysWithoutTheAspectRatio)
{
	// Defaults of a node without the keys.
	spCRegistry spEmpty(new CRegistry_Dynamic);
	// Set away from the default, so the 1.0 below shows that a missing key resets the value.
	m_spVP->SetAspectRatio(3.0f);
	m_spVP->ReadSettings(spEmpty);
	EXPECT_FLOAT_EQ(m_spVP->GetFOV(), 95.0f);
	EXPECT_FLOAT_EQ(m_spVP->GetAspectRatio(), 1.0f);
	EXPECT_FLOAT_EQ(m_spVP->GetFrontPlane(), 4.0f);
	EXPECT_FLOAT_EQ(m_spVP->GetBackPlane(), 2048.0f);
	EXPECT_EQ(m_spVP->GetZoomTarget(), 95.0f);

	// Planes beyond the current back plane are restored as well.
	m_spVP->SetFOV(70.0f);
	// The back plane goes up first, since a front plane of 4096 lies beyond the 2048 just read.
	m_spVP->SetBackPlane(8192.0f);
	m_spVP->SetFrontPlane(4096.0f);
	m_spVP->SetAspectRatio(2.0f);
	spCRegistry spReg(new CRegistry_Dynamic);
	m_spVP->WriteSettings(spReg);
	EXPECT_FLOAT_EQ(spReg->GetValuef("VP_FOV", 0.0f), 70.0f);
	EXPECT_FLOAT_EQ(spReg->GetValuef("VP_FRONTPLANE", 0.0f), 4096.0f);
	EXPECT_FLOAT_EQ(spReg->GetValuef("VP_BACKPLANE", 0.0f), 8192.0f);
	EXPECT_EQ(spReg->Find("VP_ASPECTRATIO"), nullptr);

	TPtr<CRC_ConsoleViewport> spOther = new CRC_ConsoleViewport;
	spOther->Create(false);
	EXPECT_FALSE(spOther->IsRegistered());
	spOther->SetAspectRatio(3.0f);
	spOther->ReadSettings(spReg);
	EXPECT_FLOAT_EQ(spOther->GetFOV(), 70.0f);
	EXPECT_FLOAT_EQ(spOther->GetFrontPlane(), 4096.0f);
	EXPECT_FLOAT_EQ(spOther->GetBackPlane(), 8192.0f);
	EXPECT_FLOAT_EQ(spOther->GetAspectRatio(), 1.0f);
	// The zoom target follows the angle read; otherwise the next refresh would glide away from it.
	EXPECT_EQ(spOther->GetZoomTarget(), 70.0f);
	spReg->SetKeyf("VP_ASPECTRATIO", 1.5f);
	spOther->ReadSettings(spReg);
	EXPECT_FLOAT_EQ(spOther->GetAspectRatio(), 1.5f);
}
