// The wave-container builder's script commands: the codec of each platform, a script
// that writes a container the container reads back, the stored and clamped values of
// descriptions with their warnings, wave lists, and every refusal.
#include "MBuildrs_Zdk.h"

#include "Misc/MRegistry.h"
#include "BuilderSupport.h"
#include "../../MSystem/Sound/WaveSupport.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "TestSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
using NTestSupport::CLogCapture;
using NTestSupport::MessageOf;

// A 16-bit WAV file of a sine.
std::vector<uint8> SineWav(int _nFrames, int _nChannels, uint32 _Rate)
{
	// Samples are interleaved by frame, with each channel one radian ahead of the previous one.
	// The peak of 12000 fits 16 bits, and the mask keeps the low half of a negative value's two's
	// complement: -1 becomes 0xFFFF.
	std::vector<uint8> lPCM;
	for (int f = 0; f < _nFrames; f++)
		for (int c = 0; c < _nChannels; c++)
			NWaveTest::Put16(lPCM, uint32(int(std::lround(12000.0 * std::sin(f * 0.05 + c)))) & 0xFFFF);
	// The fourth value is the size of one frame in bytes: 2 for mono, 4 for stereo.
	return NWaveTest::Riff({NWaveTest::Fmt(1, _nChannels, _Rate, 2 * _nChannels, 16), NWaveTest::Chunk("data", lPCM)});
}

// A system, a wave context, a temporary folder with two WAV files, and a parser with
// the language's statements, the data-file builder and the wave-container builder.
class ZdkBuilder : public ::testing::Test
{
protected:
	NTestSupport::CSystemScope m_System;
	NWaveTest::CWaveContextScope m_WC;
	NTestSupport::CTempFolder m_Temp;
	NBuilderTest::CBuilderParser m_Parser{m_Temp.m_Path + "/"};
	// Must stay between m_Parser and m_spZdk: it is initialised from the first and passed to the
	// second, so file handles opened by DFile commands and the wave builder go through one object.
	TPtr<CDataFileBuilder> m_spFiles = m_Parser.m_spFiles;
	TPtr<CBuilder_Zdk> m_spZdk = new CBuilder_Zdk(m_spFiles, false);

	void SetUp() override
	{
		NTestSupport::WriteBytes(m_Temp.File("shot.wav"), SineWav(1280, 1, 22050));
		NTestSupport::WriteBytes(m_Temp.File("music.wav"), SineWav(2000, 2, 22050));
		ASSERT_TRUE(m_Parser.m_spParser);
		m_Parser.Add(m_spZdk);
	}
	// The platform is a key in the system's environment, which GetWaveCodec looks up on each call.
	// It has to be set before a script adds waves for it to decide their codec.
	void SetPlatform(int _Platform) { m_System.m_pSystem->m_spEnv->SetKeyi("ZDK\\PLATFORM", _Platform); }

	void Run(const std::string& _Body) { m_Parser.Run(_Body); }
	// A container with the wave "shot" open, and a description of each mode.
	void Begin()
	{
		// Set before the wave is added, since the codec depends on it.
		SetPlatform(7); // the compressor's default codec
		Run(R"(ZDK_Begin(); ZDK_AddWave("shot", "shot.wav");)");
	}
	CSC_SFXDesc* Desc(const char* _pName)
	{
		// Goes from name to index to description, so a container must be open: before ZDK_Begin or
		// after ZDK_End m_spContainer is null.
		return m_spZdk->m_spContainer->GetSFXDesc(m_spZdk->m_spContainer->GetSFXDescIndex(_pName));
	}
	// The codec name at the head of a wave's coded block.
	static std::string CodecOf(CWaveform* _pWave)
	{
		if (!_pWave->IsCompressed())
			return "raw";
		// At most four characters are taken, and strnlen stops earlier at a zero byte. The name is
		// copied into a string before Unlock, after which the pointer must not be used.
		const char* p = (const char*)_pWave->LockCompressed();
		std::string Name(p, strnlen(p, 4));
		_pWave->Unlock();
		return Name;
	}
};
} // namespace

TEST_F(ZdkBuilder, CodecOfEachPlatform)
{
	// Platform 1 is the case where waves and streams differ, so it catches a mixed-up flag.
	// Platform 7 has no codec name of its own and gives an empty string.
	const struct
	{
		int m_Platform;
		const char* m_pWave;
		const char* m_pStream;
	} lCases[] = {{0, "VORB", "VORB"}, {1, "XACM", "VORB"}, {2, "SPU2", "SPU2"}, {3, "Cube", "Cube"}, {7, "", ""}};
	for (const auto& Case : lCases)
	{
		SetPlatform(Case.m_Platform);
		EXPECT_STREQ(CBuilder_Zdk::GetWaveCodec(false).Str(), Case.m_pWave) << Case.m_Platform;
		EXPECT_STREQ(CBuilder_Zdk::GetWaveCodec(true).Str(), Case.m_pStream) << Case.m_Platform;
	}
}

TEST_F(ZdkBuilder, ScriptWritesAContainerTheContainerReads)
{
	// m_pEnd alternates between the two ways to write a statement's argument, with and without
	// parentheses, so both forms are run through ZDK_End.
	const struct
	{
		int m_Platform;
		const char* m_pWave;
		const char* m_pStream;
		const char* m_pEnd;
	} lCases[] = {
		{0, "VORB", "VORB", R"(ZDK_End "out.xwc";)"},
		{1, "XACM", "VORB", R"(ZDK_End("out.xwc");)"},
		{2, "SPU2", "SPU2", R"(ZDK_End "out.xwc";)"},
		{3, "CUBE", "CUBE", R"(ZDK_End("out.xwc");)"},
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(testing::Message() << "platform " << Case.m_Platform);
		SetPlatform(Case.m_Platform);
		// A new capture for each platform, so a line logged by the previous pass cannot satisfy
		// the checks below.
		CLogCapture Log;
		// Keeps what the script run prints out of the test's output; the captured text is fetched
		// below and dropped.
		testing::internal::CaptureStdout();
		Run(std::string(R"(ZDK_Begin();
ZDK_AddWave("shot", "shot.wav");
ZDK_AddWaveStream("music", "music.wav");
ZDK_AddSFXDesc("Shot", "shot", 5, 100, 0, 0.5, 0.25, 2000, 100);
ZDK_AddMaterialSFXDesc("Step", 3, 100, 10, 1, 0, 512, 32);
ZDK_AddWavesToMaterialSFXDesc("Step", 5, "shot;music");
Log("waves " + ZDK_GetNumWaves() + ", descriptions " + ZDK_GetNumSFXDesc());
)") + Case.m_pEnd);
		testing::internal::GetCapturedStdout();
		EXPECT_TRUE(Log.Has(std::string("Reading wave '") + m_Temp.File("shot.wav") + "'"));
		EXPECT_TRUE(Log.Has("waves 2, descriptions 2"));
		// ZDK_End lets go of the container. Without that, ZDK_Begin in the next pass would be
		// refused with "Begin already performed."
		EXPECT_EQ(m_spZdk->m_spContainer, nullptr);

		// The file is read into a separate container, so the checks below see what was stored on
		// disk and not the builder's own objects.
		spCWaveContainer_Plain spRead = new CWaveContainer_Plain;
		spRead->AddZdk(CStr(m_Temp.File("out.xwc").c_str()), false);
		ASSERT_EQ(spRead->GetWaveCount(), 2);
		ASSERT_EQ(spRead->GetSFXCount(), 2);
		// Waves keep the order in which they were added: "shot" is 0 and "music" is 1. The codec
		// checks below rely on these indices.
		EXPECT_STREQ(spRead->GetName(1).Str(), "music");
		std::string Wave = CodecOf(spRead->GetWaveform(0)), Stream = CodecOf(spRead->GetWaveform(1));
		// Both names are put in upper case because the table spells the codec CUBE while
		// GetWaveCodec gives "Cube".
		for (std::string* p : {&Wave, &Stream})
			for (char& ch : *p)
				ch = char(toupper(ch));
		EXPECT_EQ(Wave, Case.m_pWave);
		EXPECT_EQ(Stream, Case.m_pStream);

		// The script wrote "Shot"; finding it as "shot" shows that case does not matter between
		// script and lookup.
		CSC_SFXDesc* pShot = spRead->GetSFXDesc(spRead->GetSFXDescIndex("shot"));
		ASSERT_NE(pShot, nullptr);
		EXPECT_EQ(pShot->GetMode(), SFXDESC_MODE_NORMAL);
		// A pitch of 100 percent is stored as 32, so a percentage is scaled by 32 / 100.
		EXPECT_EQ(pShot->m_Pitch, 32);
		// 0.5 * 255 is 127.5, and the fraction is dropped.
		EXPECT_EQ(pShot->m_Volume, 127);
		EXPECT_EQ(pShot->GetPriority(), 5);
		EXPECT_EQ(pShot->GetAttnMaxDist(), 2000.0f);
		EXPECT_EQ(pShot->GetNumWaves(), 1);
		CSC_SFXDesc* pStep = spRead->GetSFXDesc(spRead->GetSFXDescIndex("step"));
		ASSERT_NE(pStep, nullptr);
		EXPECT_EQ(pStep->GetMode(), SFXDESC_MODE_MATERIAL);
		EXPECT_EQ(pStep->GetNumWaves(), 2);
		// Scaled like the pitch: 10 * 32 / 100 is 3.2, stored as 3.
		EXPECT_EQ(pStep->m_PitchRandAmp, 3);
	}
}

TEST_F(ZdkBuilder, StoredValuesAreClampedWithTheirWarnings)
{
	Begin();
	// With the scale of 32 / 100, 795 gives 254.4, stored as 254, and 800 gives 256, held at 255.
	// Both exceed 790 and warn, so a warning does not mean that the value was cut to 790. 850
	// comes out as 32, the same as 100, with no warning.
	const struct
	{
		float m_Pitch;
		int m_Stored;
		const char* m_pWarning; // the value's warning after the name, "" for none
	} lPitches[] = {
		{100, 32, ""},
		{795, 254, " has a value(795.000000) larger than the allowed value of 790.000000"},
		{800, 255, " has a value(800.000000) larger than the allowed value of 790.000000"},
		{850, 32, ""},
		{-5, 0, " has a value(-5.000000) lower than the allowed value of 0.000000"},
	};
	for (size_t i = 0; i < std::size(lPitches); i++)
	{
		const std::string Name = "P" + std::to_string(i);
		SCOPED_TRACE(Name);
		CLogCapture Log;
		// The other arguments are within their ranges, so a line in the log can come from the
		// pitch alone. Calling CreateSFXDesc directly leaves the script parser out of the way.
		CSC_SFXDesc* pDesc = m_spZdk->CreateSFXDesc(CStr(Name.c_str()), SFXDESC_MODE_MATERIAL, 1, lPitches[i].m_Pitch,
			0, 0.5f, 0, 100, 10);
		EXPECT_EQ(pDesc->m_Pitch, lPitches[i].m_Stored);
		const bool bWarns = lPitches[i].m_pWarning[0] != 0;
		// The count catches extra warnings as well as missing ones; Has alone would accept extra
		// lines.
		EXPECT_EQ(Log.Lines().size(), bWarns ? 1u : 0u);
		if (bWarns)
		{
			EXPECT_TRUE(Log.Has("WARNING: Pitch for sound " + Name + lPitches[i].m_pWarning));
		}
	}

	CLogCapture Log;
	// One call breaks several limits at once: 0.8 + 0.3 is over 1.0, the far distance is too large
	// and the near one negative. Each has its own warning, so one does not hide the next.
	CSC_SFXDesc* pLoud = m_spZdk->CreateSFXDesc("Loud", SFXDESC_MODE_MATERIAL, 70, 100, 0, 0.8f, 0.3f, 1048575, -1);
	EXPECT_TRUE(Log.Has("WARNING: Loud has a Volume and VolumeRndAmp that adds up to 1.100000, when it should only add up to 1.0"));
	EXPECT_TRUE(Log.Has("WARNING: AttnMaxDist for sound Loud has a value(1048575.000000) larger than the allowed value of 65535.000000"));
	EXPECT_TRUE(Log.Has("WARNING: AttnMinDist for sound Loud has a value(-1.000000) lower than the allowed value of 0.000000"));
	// The warning names 65535, but the stored result is 4095 * 16 = 65520: the distance is kept in
	// steps of 16, with 4095 as the largest count.
	EXPECT_EQ(pLoud->GetAttnMaxDist(), 4095.0f * 16.0f);
	EXPECT_EQ(pLoud->GetAttnMinDist(), 0.0f);
	// Priority keeps its low six bits: 70 is 64 + 6, so 6 is stored.
	EXPECT_EQ(pLoud->GetPriority(), 70 & 63);
	// 0.8 * 255 is 204. The volume itself is not reduced to make the sum with the random part fit
	// 1.0.
	EXPECT_EQ(pLoud->m_Volume, 204);

	CSC_SFXDesc* pOver = m_spZdk->CreateSFXDesc("Over", SFXDESC_MODE_MATERIAL, 0, 100, 0, 1.5f, 0, 0, 0);
	// 1.5 * 255 would be 382, so the value is held at the top of a byte.
	EXPECT_EQ(pOver->m_Volume, 255);
	EXPECT_TRUE(Log.Has("WARNING: Volume for sound Over has a value(1.500000) larger than the allowed value of 1.000000"));
}

TEST_F(ZdkBuilder, WaveLists)
{
	Begin();
	CLogCapture Log;
	// An unknown wave is a warning, not a refusal: "ghost" is skipped and the description keeps
	// "shot".
	Run(R"(ZDK_AddSFXDesc("Two", "shot;ghost", 1, 100, 0, 1, 0, 100, 10);)");
	EXPECT_TRUE(Log.Has("WARNING: Something references undefined waveform ghost."));
	EXPECT_EQ(Desc("Two")->GetNumWaves(), 1);
	// A separator at the end closes the list and adds no empty entry, unlike the empty name
	// between two separators below.
	Run(R"(ZDK_AddSFXDesc("Trail", "shot;", 1, 100, 0, 1, 0, 100, 10);)");
	EXPECT_EQ(Desc("Trail")->GetNumWaves(), 1);
	EXPECT_EQ(MessageOf([&] { Run(R"(ZDK_AddSFXDesc("Gap", "shot;;shot", 1, 100, 0, 1, 0, 100, 10);)"); }),
		"Empty subwave-name in shot");
	// The long name has 24 characters, one more than the longest accepted. The message puts the
	// wave read before it first, which helps to find the place in the list.
	EXPECT_EQ(MessageOf([&] { Run(R"(ZDK_AddSFXDesc("Long", "shot;abcdefghijklmnopqrstuvwx;shot", 1, 100, 0, 1, 0, 100, 10);)"); }),
		"Too long wave-name shot, abcdefghijklmnopqrstuvwx");

	// Material lists: the holder of a material is found by its low 8 bits.
	Run(R"(ZDK_AddMaterialSFXDesc("Step", 1, 100, 0, 1, 0, 100, 10);
ZDK_AddMaterialSFXDesc("Step", 1, 100, 0, 1, 0, 100, 10);
ZDK_AddWavesToMaterialSFXDesc("Step", 5, "shot");
ZDK_AddWavesToMaterialSFXDesc("Step", 261, "shot");)");
	// The refused lists stopped after their descriptions were made: Two, Trail, Gap,
	// Long and both Steps.
	EXPECT_EQ(m_spZdk->m_spContainer->GetSFXCount(), 6);
	// 261 is 256 + 5, so its low 8 bits are 5 and both calls reach the same holder. The length of
	// 2 also shows that a wave listed twice is kept twice.
	EXPECT_EQ(Desc("Step")->GetMaterialEntry(5, false)->m_liWaves.Len(), 2);
}

TEST_F(ZdkBuilder, Refusals)
{
	// Position matters. Entries 0 to 8 start without a container, the last of them opening its
	// own, and entries from 9 on get the prepared one. A new case has to go on the right side of
	// that border, and the 9 in the loop must follow it.
	const struct
	{
		const char* m_pBody;
		std::string m_Message;
	} lCases[] = {
		{R"(ZDK_End "x.xwc";)", "No ZDK created."},
		{R"(ZDK_AddWave("a", "shot.wav");)", "No ZDK created."},
		{R"(ZDK_AddWaveStream("a", "shot.wav");)", "No ZDK created."},
		{R"(int n = ZDK_GetNumWaves();)", "No ZDK created."},
		{R"(int n = ZDK_GetNumSFXDesc();)", "No ZDK created."},
		{R"(ZDK_AddSFXDesc("a", "shot", 1, 100, 0, 1, 0, 100, 10);)", "No ZDK created."},
		{R"(ZDK_AddMaterialSFXDesc("a", 1, 100, 0, 1, 0, 100, 10);)", "No ZDK created."},
		{R"(ZDK_AddWavesToMaterialSFXDesc("a", 1, "shot");)", "No ZDK created."},
		{R"(ZDK_Begin(); ZDK_Begin();)", "Begin already performed."},
		{R"(ZDK_AddSFXDesc("Shot", "", 1, 100, 0, 1, 0, 100, 10);)", "Empty wave-name."},
		{R"(ZDK_AddSFXDesc("Shot", "shot", 1, 100, 0, 1, 0, 100, 10);)", "SFXDesc already exists. 'Shot'"},
		{R"(ZDK_AddMaterialSFXDesc("", 1, 100, 0, 1, 0, 100, 10);)", "Empty sound-name."},
		{R"(ZDK_AddMaterialSFXDesc("abcdefghijklmnopqrstuvwx", 1, 100, 0, 1, 0, 100, 10);)",
			"Too long sound-name abcdefghijklmnopqrstuvwx"},
		{R"(ZDK_AddWavesToMaterialSFXDesc("Shot", 1, "shot");)", "Sound description is not in material mode.Shot"},
		{R"(ZDK_AddWavesToMaterialSFXDesc("Step", 256, "shot");)", "Sound description has no wave holder.Step"},
		{R"(ZDK_AddWavesToMaterialSFXDesc("Nope", 1, "shot");)", "SFXDesc not found. 'Nope'"},
	};
	for (size_t i = 0; i < std::size(lCases); i++)
	{
		SCOPED_TRACE(lCases[i].m_pBody);
		// The double ZDK_Begin case and the prepared cases leave a container open, so it is
		// dropped here; otherwise the ZDK_Begin of the next setup would be refused.
		m_spZdk->m_spContainer = nullptr;
		if (i >= 9) // these run with a container holding "shot", "Shot" and "Step"
			Run(R"(ZDK_Begin(); ZDK_AddWave("shot", "shot.wav");
ZDK_AddSFXDesc("Shot", "shot", 1, 100, 0, 1, 0, 100, 10);
ZDK_AddMaterialSFXDesc("Step", 1, 100, 0, 1, 0, 100, 10);)");
		// For "Step" with material 256 the low 8 bits are 0, which explains why no holder is
		// found.
		EXPECT_EQ(MessageOf([&] { Run(lCases[i].m_pBody); }), lCases[i].m_Message);
	}
	// A name of 23 characters is taken.
	Run(R"(ZDK_AddMaterialSFXDesc("abcdefghijklmnopqrstuvw", 1, 100, 0, 1, 0, 100, 10);)");
	// Uses the container that the last table entry left open, so that entry must be one of the
	// prepared cases.
	EXPECT_NE(Desc("abcdefghijklmnopqrstuvw"), nullptr);
}

// A plain TEST without the fixture: no CSystemScope is built, so there is no environment to read
// the platform from and the name stays empty.
TEST(ZdkBuilderCodec, NoSystemMeansNoCodecName)
{
	EXPECT_STREQ(CBuilder_Zdk::GetWaveCodec(false).Str(), "");
}
