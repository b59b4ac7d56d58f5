// The wave step of compile scripts: ScanWawes merges containers, leaves out "T_" files
// and recompresses only when a codec is named, keeping each wave's rate and length.
#include "CompileStepSupport.h"
#include "LogCapture.h"
#include "Sound/MWaveContainer.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "../Shared/Ulv/MSystem/Sound/WaveSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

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

// Merging and recompressing keep what each wave's stored record says, its rate and its
// frame count, for every codec and from every codec, read back from the written
// container. Waves a console keeps in its own form cannot be decoded again: the job
// fails, says to rebuild them from their source waves, and writes nothing.
TEST_F(ScanWawes, RecompressionKeepsEachWavesRateAndFrameCount)
{
	// Rates other than the player's default; frame counts that are whole blocks of every
	// codec (64 frames for Xbox ADPCM, 1152 for MPEG), so no codec pads them.
	const struct
	{
		const char* m_pName;
		int m_nFrames, m_nChannels, m_Rate;
	} lWaves[] = {{"mono", 2304, 1, 32000}, {"stereo", 1152, 2, 44100}};
	const char* const lpCodecs[] = {"", "VORB", "MPEG", "XACM", "CUBE", "SPU2"};
	const std::set<std::string> Decodable = {"", "VORB", "MPEG"};
	for (const char* pFrom : lpCodecs)
	{
		const std::string Source = std::string("in_") + (*pFrom ? pFrom : "RAW") + ".xwc";
		{
			spCWaveContainer_Plain spSrc = new CWaveContainer_Plain;
			for (const auto& W : lWaves)
				spSrc->AddWaveTable(NWaveTest::Ramp16(W.m_nFrames, W.m_nChannels, W.m_Rate), W.m_pName);
			testing::internal::CaptureStdout(); // the Xbox ADPCM coder prints its search
			if (*pFrom)
				spSrc->Compress(pFrom, 0.5f);
			testing::internal::GetCapturedStdout();
			spSrc->WriteZdk(CStr(m_Temp.File(("src/" + Source).c_str()).c_str()));
		}
		for (const char* pTo : lpCodecs)
		{
			SCOPED_TRACE(std::string("from '") + pFrom + "' to '" + pTo + "'");
			std::filesystem::remove(m_Temp / "dst/merged.xwc");
			std::vector<std::pair<const char*, std::string>> lKeys = {{"source", Source}, {"dest", "merged.xwc"}};
			if (*pTo)
			{
				lKeys.push_back({"codec", pTo});
				lKeys.push_back({"quality", "0.5"});
			}
			CLogCapture Log;
			testing::internal::CaptureStdout();
			const int nErrors = NTestSupport::RunStep(m_Temp, "ScanWawes", lKeys);
			testing::internal::GetCapturedStdout();
			if (*pTo && !Decodable.count(pFrom))
			{
				EXPECT_EQ(nErrors, 1);
				EXPECT_TRUE(Log.HasPart("rebuild such waves from their source waves"));
				EXPECT_TRUE(Log.HasPart("Wave 'mono' (0) of "));
				EXPECT_FALSE(std::filesystem::exists(m_Temp / "dst/merged.xwc"));
				continue;
			}
			ASSERT_EQ(nErrors, 0);
			spCWaveContainer_Plain spRead = Merged();
			ASSERT_EQ(spRead->GetWaveCount(), 2);
			const std::string Codec = *pTo ? pTo : pFrom;
			for (int i = 0; i < 2; i++)
			{
				SCOPED_TRACE(lWaves[i].m_pName);
				CWaveData Data;
				spRead->GetWaveData(i, Data);
				EXPECT_EQ(Data.GetRate(), lWaves[i].m_Rate);
				EXPECT_EQ(Data.GetNumSamples(), uint32(lWaves[i].m_nFrames));
				EXPECT_EQ(Data.GetChannels(), lWaves[i].m_nChannels);
				EXPECT_EQ(spRead->GetWaveSampleRate(i), fp32(lWaves[i].m_Rate));
				CWaveform* pWave = spRead->GetWaveform(i);
				ASSERT_EQ(pWave->IsCompressed(), !Codec.empty());
				if (Codec.empty())
					continue;
				const char* p = (const char*)pWave->LockCompressed();
				EXPECT_EQ(std::string(p, strnlen(p, 4)), Codec);
				pWave->Unlock();
			}
		}
	}
}
