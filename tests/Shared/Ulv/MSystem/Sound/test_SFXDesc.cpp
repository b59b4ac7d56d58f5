// Sound-effect descriptions: parameters, the random and per-material picks, entry
// numbers and the stored records of every version; the reverb defaults.
#include "Sound/MSFXDesc.h"
#include "Sound/MWaveContainer.h"

#include "MFile.h"
#include "MMisc.h"
#include "TestSupport.h"
#include "WaveSupport.h"

#include <gtest/gtest.h>

using NTestSupport::MessageOf;
using NWaveTest::CWaveContextScope;

namespace
{
// A container with the waves "A" (local 0) and "BB" (local 1).
class SFXDesc : public ::testing::Test
{
protected:
	CWaveContextScope m_WC;
	spCWaveContainer_Plain m_spWCP = new CWaveContainer_Plain;

	void SetUp() override
	{
		m_spWCP->AddWaveTable(NWaveTest::Ramp16(4, 1, 22050), "A");
		m_spWCP->AddWaveTable(NWaveTest::Ramp16(4, 1, 22050), "BB");
	}

	std::vector<uint8> Written(const CSC_SFXDesc& _Desc)
	{
		TList_Vector<uint8> lBytes;
		CCFile File;
		File.Open(lBytes, FILEMODE_READ | FILEMODE_WRITE | FILEMODE_BINARY);
		_Desc.Write(&File, m_spWCP);
		File.Close();
		return std::vector<uint8>(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
	}

	void Read(CSC_SFXDesc& _Desc, std::vector<uint8> _lBytes)
	{
		CCFile File;
		File.Open(_lBytes.data(), int(_lBytes.size()), int(_lBytes.size()));
		_Desc.Read(&File, m_spWCP);
	}
};

// Version 260, mode 1: "Hit" with the waves BB and A, priority 5, distances 32 and
// 1000, pitch 1.5 (spread 0.25), volume 0.5 (spread 0.1).
const std::vector<uint8> g_lNormal260 = {
	0x04, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 'H', 'i', 't', ' ', 0x01, 0x02, 0x00,
	0x02, 0x00, 0x00, 0x00, 'B', 'B', ' ', ' ', 0x01, 0x00, 0x00, 0x00, 'A', ' ', ' ', ' ',
	0x09, 0x80, 0x0F, 0x14, 0x30, 0x08, 0x7F, 0x19};

// Version 260, mode 2: "Mat" with material 20 playing A, material 3 playing BB and A,
// pitch 1.
const std::vector<uint8> g_lMaterial260 = {
	0x04, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 'M', 'a', 't', ' ', 0x02, 0x02, 0x00,
	0x14, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 'A', ' ', ' ', ' ',
	0x03, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 'B', 'B', ' ', ' ', 0x01, 0x00, 0x00, 0x00, 'A', ' ', ' ', ' ',
	0x02, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00};

// Version 259, mode 1: "Old" with the wave A, distances 1000 and 32 as sixteenths,
// priority 5, pitch 1, volume 1.
const std::vector<uint8> g_lNormal259 = {
	0x03, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 'O', 'l', 'd', ' ', 0x01, 0x01, 0x00,
	0x01, 0x00, 0x00, 0x00, 'A', ' ', ' ', ' ', 0x3E, 0x00, 0x02, 0x00, 0x05, 0x20, 0x00, 0xFF, 0x00};

// Version 258: "A", two entries (each the wave of the description's own name),
// distances 1000 and 32, two skipped words, priority 5, pitch 1, volume 1, two
// skipped bytes.
const std::vector<uint8> g_lNormal258 = {
	0x02, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 'A', ' ', ' ', ' ', 0x02, 0x00, 0x3E, 0x00, 0x02, 0x00,
	0xAA, 0xAA, 0xBB, 0xBB, 0x05, 0x20, 0x00, 0xFF, 0x00, 0xCC, 0xCC};
} // namespace

TEST_F(SFXDesc, ParametersKeepTheirStoredBits)
{
	CSC_SFXDesc Desc;
	Desc.SetPitch(1.5f);
	EXPECT_EQ(Desc.m_Pitch, 48);
	EXPECT_FLOAT_EQ(Desc.GetPitch(), 1.5f);
	Desc.SetPitch(8.0f);
	EXPECT_EQ(Desc.m_Pitch, 0);
	Desc.SetVolume(0.5f);
	EXPECT_EQ(Desc.m_Volume, 127);
	EXPECT_FLOAT_EQ(Desc.GetVolume(), 127.0f / 255.0f);
	Desc.SetAttnMaxDist(1000.0f);
	EXPECT_EQ((Desc.m_Params >> 14) & 0xFFF, 62u);
	EXPECT_FLOAT_EQ(Desc.GetAttnMaxDist(), 992.0f);
	Desc.SetAttnMinDist(40.0f);
	EXPECT_FLOAT_EQ(Desc.GetAttnMinDist(), 32.0f);
	Desc.SetPriority(70);
	EXPECT_EQ(Desc.GetPriority(), 6);
	EXPECT_EQ(Desc.GetMode(), 0);
	EXPECT_FLOAT_EQ(Desc.GetAttnMaxDist(), 992.0f);
}

TEST_F(SFXDesc, NormalPicksNeverRepeat)
{
	CSC_SFXDesc Desc;
	Desc.SetWaveContatiner(m_spWCP);
	Desc.SetMode(SFXDESC_MODE_NORMAL);
	EXPECT_EQ(Desc.GetPlayWaveId(), 0);
	EXPECT_EQ(Desc.GetWaveId(0), -1);
	Desc.AddWave(1);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(Desc.GetPlayWaveId(), 0);
	EXPECT_EQ(Desc.GetWaveId(0), m_spWCP->GetWaveID(1));
	Desc.AddWave(0);
	int Last = Desc.GetPlayWaveId();
	for (int i = 0; i < 20; i++)
	{
		const int Pick = Desc.GetPlayWaveId();
		EXPECT_EQ(Pick, 1 - Last);
		Last = Pick;
	}
	EXPECT_EQ(Desc.GetPlayWaveId(5), -1); // materials only in mode 2
}

TEST_F(SFXDesc, MaterialsFallBackToTensThenDefault)
{
	CSC_SFXDesc Desc;
	Desc.SetWaveContatiner(m_spWCP);
	Desc.SetMode(SFXDESC_MODE_MATERIAL);
	EXPECT_EQ(Desc.GetPlayWaveId(5), -1);
	Desc.AddMaterialWave(20, 0);
	Desc.AddMaterialWave(3, 1);
	Desc.AddMaterialWave(0, 1); // material 0 has no entry
	EXPECT_EQ(Desc.GetPlayWaveId(23), 0x0000);             // entry of 20, group 0
	EXPECT_EQ(Desc.GetPlayWaveId(7), (3 << 6) | 0);        // first entry of group 3
	EXPECT_EQ(Desc.GetWaveId(Desc.GetPlayWaveId(7)), m_spWCP->GetWaveID(1));
	EXPECT_EQ(Desc.GetWaveId(0x0100), -1);                 // no second wave of 20
	EXPECT_EQ(Desc.GetNumWaves(), 2);

	CSC_SFXDesc Enum;
	Enum.SetMode(SFXDESC_MODE_MATERIAL);
	Enum.AddMaterialWave(4, 0);
	Enum.AddMaterialWave(4, 1);
	Enum.AddMaterialWave(1, 0);
	int16 lEntries[8] = {};
	EXPECT_EQ(Enum.EnumWaves(lEntries, 0), 0);
	ASSERT_EQ(Enum.EnumWaves(lEntries, 8), 3);
	EXPECT_EQ(lEntries[0], 0x0000);
	EXPECT_EQ(lEntries[1], 0x0100);
	EXPECT_EQ(lEntries[2], 0x0040);
}

TEST_F(SFXDesc, CopiesAndRefusals)
{
	CSC_SFXDesc Empty, Copy;
	EXPECT_EQ(MessageOf([&] { Copy = Empty; }), "Can't copy SFXDesc in this mode");
	EXPECT_EQ(MessageOf([&] { Written(Empty); }),
		"Can't save sound description that has a diffrent mode than normal or material");
	std::vector<uint8> lBad = g_lNormal260;
	lBad[0] = 0x01;
	EXPECT_EQ(MessageOf([&] { Read(Copy, lBad); }), "Unsupported SFX-Description version (0101)");
	lBad = g_lNormal260;
	lBad[12] = 3;
	EXPECT_EQ(MessageOf([&] { Read(Copy, lBad); }), "Strange mode requested to sfxdesc, bailing.");
}

TEST_F(SFXDesc, GoldenRecordsOfBothModes)
{
	CSC_SFXDesc Normal;
	Normal.m_Name = "Hit";
	Normal.SetMode(SFXDESC_MODE_NORMAL);
	Normal.AddWave(1);
	Normal.AddWave(0);
	Normal.SetPriority(5);
	Normal.SetAttnMinDist(32.0f);
	Normal.SetAttnMaxDist(1000.0f);
	Normal.SetPitch(1.5f);
	Normal.SetPitchRandAmp(0.25f);
	Normal.SetVolume(0.5f);
	Normal.SetVolumeRandAmp(0.1f);
	EXPECT_EQ(Written(Normal), g_lNormal260);
	CSC_SFXDesc Copy;
	Copy = Normal;
	EXPECT_EQ(Written(Copy), g_lNormal260);

	CSC_SFXDesc Material;
	Material.m_Name = "Mat";
	Material.SetMode(SFXDESC_MODE_MATERIAL);
	Material.AddMaterialWave(20, 0);
	Material.AddMaterialWave(3, 1);
	Material.AddMaterialWave(3, 0);
	Material.SetPitch(1.0f);
	EXPECT_EQ(Written(Material), g_lMaterial260);

	for (const auto* plRecord : {&g_lNormal260, &g_lMaterial260})
	{
		CSC_SFXDesc Back;
		Read(Back, *plRecord);
		EXPECT_EQ(Written(Back), *plRecord);
	}
	// Mode bits 3 in the parameter word do not change the mode read before it.
	std::vector<uint8> lMode3 = g_lNormal260;
	lMode3[31] |= 3;
	CSC_SFXDesc Back;
	Read(Back, lMode3);
	EXPECT_EQ(Back.GetMode(), SFXDESC_MODE_NORMAL);
	EXPECT_EQ(Back.GetPriority(), 5);
}

TEST_F(SFXDesc, OlderVersionsRead)
{
	CSC_SFXDesc Old;
	Read(Old, g_lNormal259);
	EXPECT_STREQ(Old.m_Name.Str(), "Old");
	EXPECT_EQ(Old.GetNumWaves(), 1);
	EXPECT_EQ(Old.GetWaveId(0), m_spWCP->GetWaveID(0));
	EXPECT_FLOAT_EQ(Old.GetAttnMaxDist(), 992.0f);
	EXPECT_FLOAT_EQ(Old.GetAttnMinDist(), 32.0f);
	EXPECT_EQ(Old.GetPriority(), 5);
	EXPECT_EQ(Old.m_Volume, 255);

	CSC_SFXDesc Oldest;
	Read(Oldest, g_lNormal258);
	EXPECT_EQ(Oldest.GetMode(), SFXDESC_MODE_NORMAL);
	EXPECT_EQ(Oldest.GetNumWaves(), 2);
	EXPECT_EQ(Oldest.GetWaveId(1), m_spWCP->GetWaveID(0));
	EXPECT_EQ(Oldest.GetPriority(), 5);
	EXPECT_FLOAT_EQ(Oldest.GetPitch(), 1.0f);

	// The entries of version 258 take no bytes: their count is bounded by the waves of
	// the container (two here), so 29 bytes cannot add one wave 32,767 times.
	for (int16 Count : {int16(3), int16(32767)})
	{
		std::vector<uint8> l = g_lNormal258;
		l[12] = uint8(Count);
		l[13] = uint8(Count >> 8);
		CSC_SFXDesc Forged;
		EXPECT_EQ(MessageOf([&] { Read(Forged, l); }),
			"Sound description 'A' claims " + std::to_string(Count) + " entries; its container holds 2 waves.");
		EXPECT_EQ(Forged.GetNumWaves(), 0);
	}
}

TEST_F(SFXDesc, UnknownNamesAreLeftOut)
{
	std::vector<uint8> l = g_lNormal260;
	l[19] = 'C'; // "BC" is no wave of the container
	CSC_SFXDesc Desc;
	Read(Desc, l);
	EXPECT_EQ(Desc.GetNumWaves(), 1);
	EXPECT_EQ(Desc.GetWaveId(0), m_spWCP->GetWaveID(0));
}

TEST_F(SFXDesc, EveryTruncationIsRefused)
{
	for (const auto* plRecord : {&g_lNormal260, &g_lMaterial260, &g_lNormal259, &g_lNormal258})
		for (size_t n = 0; n < plRecord->size(); n++)
		{
			CSC_SFXDesc Desc;
			EXPECT_NE(MessageOf([&] { Read(Desc, std::vector<uint8>(plRecord->begin(), plRecord->begin() + n)); }), "") << n;
		}
	// A count far beyond the record.
	std::vector<uint8> l = g_lNormal260;
	l[13] = 0xFF;
	l[14] = 0x7F;
	CSC_SFXDesc Desc;
	EXPECT_NE(MessageOf([&] { Read(Desc, l); }), "");
}

TEST(ReverbParams, DefaultsAreTheTable)
{
	CSC_ReverbParams P;
	P.m_Room = 5;
	P.SetDefault();
	EXPECT_EQ(P.m_Room, -10000);
	EXPECT_EQ(P.m_RoomHF, 0);
	EXPECT_EQ(P.m_RoomRolloffFactor, 0.0f);
	EXPECT_EQ(P.m_DecayTime, 1.0f);
	EXPECT_EQ(P.m_DecayHFRatio, 0.5f);
	EXPECT_EQ(P.m_Reflections, -10000);
	EXPECT_EQ(P.m_ReflectionsDelay, 0.02f);
	EXPECT_EQ(P.m_Reverb, -10000);
	EXPECT_EQ(P.m_ReverbDelay, 0.04f);
	EXPECT_EQ(P.m_Diffusion, 100.0f);
	EXPECT_EQ(P.m_Density, 100.0f);
	EXPECT_EQ(P.m_HFReference, 5000.0f);
}
