// The wave step of compile scripts: ScanWawes merges containers, leaves out "T_" files
// and recompresses only when a codec is named.
#include "CompileStepSupport.h"
#include "LogCapture.h"
#include "Sound/MWaveContainer.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "../Shared/Ulv/MSystem/Sound/WaveSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace
{
using NTestSupport::CLogCapture;
using NTestSupport::CTempFolder;

class ScanWawes : public ::testing::Test
{
protected:
	NTestSupport::CSystemScope m_System;
	NWaveTest::CWaveContextScope m_WC;
	CTempFolder m_Temp;

	void SetUp() override
	{
		std::filesystem::create_directories(m_Temp / "src");
		std::filesystem::create_directories(m_Temp / "dst");
		Write("a.xwc", {"one", "two"}, "One");
		Write("b.xwc", {"three"}, "");
		Write("T_skip.xwc", {"skip"}, "Skip");
	}
	// A container of raw 64-frame waves and one description of the first.
	void Write(const char* _pFile, std::vector<const char*> _lNames, const char* _pDesc)
	{
		spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
		for (size_t i = 0; i < _lNames.size(); i++)
			spWCP->AddWaveTable(NWaveTest::Ramp16(64, 1, 22050, int(i) * 100), _lNames[i]);
		if (_pDesc[0])
		{
			CSC_SFXDesc Desc;
			Desc.m_Name = _pDesc;
			Desc.SetMode(SFXDESC_MODE_NORMAL);
			Desc.AddWave(0);
			spWCP->AddSFXDesc(Desc);
		}
		spWCP->WriteZdk(CStr(m_Temp.File((std::string("src/") + _pFile).c_str()).c_str()));
	}
	spCWaveContainer_Plain Merged()
	{
		spCWaveContainer_Plain spRead = new CWaveContainer_Plain;
		spRead->AddZdk(CStr((m_Temp / "dst/merged.xwc").c_str()), false);
		return spRead;
	}
};
} // namespace

TEST_F(ScanWawes, MergesAndSkipsTFiles)
{
	CLogCapture Log;
	EXPECT_EQ(NTestSupport::RunStep(m_Temp, "ScanWawes", {{"source", "*.xwc"}, {"dest", "merged.xwc"}}), 0);
	EXPECT_EQ(Log.Count("    Processing "), 2);
	EXPECT_FALSE(Log.HasPart("T_skip"));
	spCWaveContainer_Plain spRead = Merged();
	ASSERT_EQ(spRead->GetWaveCount(), 3);
	EXPECT_EQ(spRead->GetIndex("three"), 2);
	EXPECT_EQ(spRead->GetIndex("skip"), -1);
	EXPECT_EQ(spRead->GetSFXCount(), 1);
	// Without a codec the waves stay as they were.
	for (int i = 0; i < 3; i++)
		EXPECT_FALSE(spRead->GetWaveform(i)->IsCompressed());
}

TEST_F(ScanWawes, RecompressesWithTheNamedCodec)
{
	testing::internal::CaptureStdout();
	EXPECT_EQ(NTestSupport::RunStep(m_Temp, "ScanWawes",
				  {{"source", "a.xwc"}, {"dest", "merged.xwc"}, {"codec", "XACM"}, {"quality", "0.5"}}),
		0);
	testing::internal::GetCapturedStdout();
	spCWaveContainer_Plain spRead = Merged();
	ASSERT_EQ(spRead->GetWaveCount(), 2);
	for (int i = 0; i < 2; i++)
	{
		CWaveform* pWave = spRead->GetWaveform(i);
		ASSERT_TRUE(pWave->IsCompressed());
		const char* p = (const char*)pWave->LockCompressed();
		EXPECT_EQ(memcmp(p, "XACM", 4), 0);
		pWave->Unlock();
	}
}

TEST_F(ScanWawes, ADamagedContainerIsOneError)
{
	NTestSupport::WriteFile(m_Temp / "src/bad.xwc", "not a data file");
	EXPECT_EQ(NTestSupport::RunStep(m_Temp, "ScanWawes", {{"source", "*.xwc"}, {"dest", "merged.xwc"}}), 1);
	EXPECT_FALSE(std::filesystem::exists(m_Temp / "dst/merged.xwc"));
}
