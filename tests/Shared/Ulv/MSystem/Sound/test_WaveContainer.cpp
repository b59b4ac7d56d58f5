// The plain wave container and its file: names and per-wave services, descriptions,
// writing and reading containers (plain and dynamic), the refusals of damaged files.
#include "Sound/MWaveContainer.h"
#include "Sound/MWaveform.h"

#include "Misc/MRegistry.h"
#include "MDataFile.h"
#include "MFile_DiskUtil.h"
#include "MFile_Streams.h"
#include "FuzzSeeds.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "WaveSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

using NTestSupport::MessageOf;
using NWaveTest::CWaveContextScope;

namespace
{
// Stores the samples as they are and decodes them back, keeping the format record.
class CMSound_Codec_PASS : public CSCC_Codec
{
	MRTC_DECLARE;

public:
	bool CreateEncoder(fp32) override { return true; }
	bool AddData(void** _ppData, int* _pBytes) override
	{
		m_pFile->Write(*_ppData, mint(*_pBytes));
		*_ppData = (uint8*)*_ppData + *_pBytes;
		*_pBytes = 0;
		return true;
	}
	bool CreateDecoder(int) override { return true; }
	bool GetData(void** _ppBuffer, int* _pBytes, bool, bool* _pProduced) override
	{
		const int n = int(std::min<int64>(*_pBytes, m_pFile->RemainingBytes()));
		m_pFile->Read(*_ppBuffer, mint(n));
		*_ppBuffer = (uint8*)*_ppBuffer + n;
		*_pBytes -= n;
		*_pProduced = n > 0;
		return m_pFile->RemainingBytes() > 0;
	}
	bool SeekData(int) override { return false; }
};
MRTC_IMPLEMENT_DYNAMIC(CMSound_Codec_PASS, CSCC_Codec);

TPtr<CWaveform> Coded(TPtr<CWaveform> _spSamples, const char* _pCodec = "PASS")
{
	TPtr<CWaveform> spCoded = new CWaveform;
	_spSamples->CompressSound(_pCodec, spCoded.Get(), 1.0f, 0.5f, 0);
	spCoded->WT_SetSampleRate(_spSamples->WT_GetSampleRate());
	return spCoded;
}

// A system, a wave context and a folder for container files.
class WaveFile : public ::testing::Test
{
protected:
	NTestSupport::CSystemScope m_System;
	CWaveContextScope m_WC;
	NTestSupport::CTempFolder m_Folder;

	CStr Path(const char* _pName) const { return CStr(m_Folder.File(_pName).c_str()); }
	void SetPlatform(int _Platform) { m_System.m_pSystem->m_spEnv->SetKeyi("ZDK\\PLATFORM", _Platform); }

	// Two raw waves, one coded wave and a description of each mode.
	spCWaveContainer_Plain Sample()
	{
		spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
		spWCP->AddWaveTable(NWaveTest::Ramp16(30, 1, 22050), "Step");
		spWCP->AddWaveTable(NWaveTest::Ramp16(20, 2, 44100, 1000), "Shot");
		spWCP->AddWaveTable(Coded(NWaveTest::Ramp16(12, 1, 11025, 7)), "Coded");
		CSC_SFXDesc Normal;
		Normal.m_Name = "Steps";
		Normal.SetMode(SFXDESC_MODE_NORMAL);
		Normal.AddWave(0);
		Normal.AddWave(2);
		Normal.SetVolume(0.5f);
		spWCP->AddSFXDesc(Normal);
		CSC_SFXDesc Material;
		Material.m_Name = "Impact";
		Material.SetMode(SFXDESC_MODE_MATERIAL);
		Material.AddMaterialWave(20, 1);
		Material.AddMaterialWave(3, 0);
		spWCP->AddSFXDesc(Material);
		return spWCP;
	}

	// Entries of a data file: name, first user value, second user value, size.
	struct SEntry
	{
		std::string m_Name;
		int m_User, m_User2, m_Size;
		bool operator==(const SEntry&) const = default;
	};
	std::vector<SEntry> Entries(const CStr& _Path)
	{
		std::vector<SEntry> l;
		CDataFile DF;
		DF.Open(_Path.Str());
		DF.GetNext();
		for (const char* p = DF.GetNext(); p && *p; p = DF.GetNext())
			l.push_back({p, DF.GetUserData(), DF.GetUserData2(), DF.GetEntrySize()});
		DF.Close();
		return l;
	}
};
} // namespace

TEST_F(WaveFile, NamesAndRefusals)
{
	spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
	spWCP->AddWaveTable(NWaveTest::Ramp16(4, 1, 22050), "HIT");
	EXPECT_EQ(spWCP->GetIndex("hit"), 0);
	EXPECT_EQ(spWCP->GetIndex("miss"), -1);
	EXPECT_EQ(spWCP->GetLocalWaveID("Hit"), 0);
	EXPECT_EQ(MessageOf([&] { spWCP->GetName(1); }), "Invalid local ID. (1/1)");
	EXPECT_EQ(MessageOf([&] { spWCP->GetWaveform(-1); }), "Invalid local ID. (-1/1)");
	EXPECT_EQ(spWCP->GetSFXDesc(-1), nullptr);
	EXPECT_EQ(spWCP->GetSFXDesc(0), nullptr);
	EXPECT_EQ(MessageOf([&] { spWCP->FilterWaves(TList_Vector<CStr>()); }), "Not supported");
	EXPECT_EQ(MessageOf([&] { spWCP->GetIndex(uint32(5)); }), "USE_HASHED_WAVENAME not defined");
	EXPECT_EQ(spWCP->AllocSFXDescWave(65535), 0);
	EXPECT_EQ(MessageOf([&] { spWCP->AllocSFXDescWave(1); }), "Too many SFXDesc in wavecontainer");
	EXPECT_FLOAT_EQ(spWCP->GetWaveSampleRate(0), 22050.0f);
	EXPECT_FLOAT_EQ(spWCP->GetWaveSampleRate(5), 22050.0f);

	EXPECT_EQ(MessageOf([&] { spWCP->GetNameID(0); }), "Can't get nameid when 'USE_HASHED_WAVENAME' ain't defined");

	// The wave record by name, without regard to case.
	CWC_Waveform* pHit = spWCP->GetWaveform("hit");
	ASSERT_TRUE(pHit);
	EXPECT_STREQ(pHit->m_Name.Str(), "HIT");
	EXPECT_EQ(pHit->m_WaveID, spWCP->GetWaveID(0));
	EXPECT_EQ(spWCP->GetWaveform("miss"), nullptr);
	EXPECT_EQ(spWCP->GetPath().Len(), 0);
	EXPECT_FALSE(spWCP->IsDynamic());

	// A wave never written to a file has no place to open and no format record.
	static std::string s_Trace;
	s_Trace.clear();
	PFN_MRTC_TraceSink pOld = MRTC_SetTraceSink([](const char* _p) { s_Trace += _p; });
	CStream_SubFile Stream;
	const std::string OpenMessage = MessageOf([&] { spWCP->OpenWaveFile(0, &Stream); });
	MRTC_SetTraceSink(pOld);
	EXPECT_EQ(OpenMessage, "Wave 'HIT' is not in a file yet.");
	EXPECT_NE(s_Trace.find("MRTC Assert: Has to have a value"), std::string::npos);
	CWaveData Data;
	EXPECT_EQ(MessageOf([&] { spWCP->GetWaveData(0, Data); }), "Wave 0 has no format record. (0 records)");

	// While the name hash is built, lookups go through it and the list may not grow
	// (the hash points at the names).
	spWCP->CreateHash();
	EXPECT_EQ(spWCP->GetIndex("Hit"), 0);
	EXPECT_EQ(spWCP->GetIndex("miss"), -1);
	EXPECT_EQ(MessageOf([&] { spWCP->AddWaveTable(NWaveTest::Ramp16(4, 1, 22050), "LATE"); }),
		"Waves cannot be added while the name hash is built.");
	EXPECT_EQ(spWCP->GetWaveCount(), 1);
	spWCP->DestroyHash();
	EXPECT_EQ(spWCP->AddWaveTable(NWaveTest::Ramp16(4, 1, 22050), "LATE"), 1);
	EXPECT_EQ(spWCP->GetIndex("late"), 1);

	// A copied wave record takes every field.
	CWC_Waveform Copy;
	Copy = *spWCP->GetWaveform("LATE");
	EXPECT_EQ(Copy.m_WaveID, spWCP->GetWaveID(1));
	EXPECT_STREQ(Copy.m_Name.Str(), "LATE");
	EXPECT_EQ(Copy.m_spWaveform.Get(), spWCP->GetWaveform(1));
	CWC_Waveform Placed;
	Placed.m_DataPos = 96;
	Placed.m_DataSize = 40;
	Placed.m_Path = "a.wc";
	Copy = Placed;
	EXPECT_EQ(Copy.m_WaveID, -1);
	EXPECT_EQ(Copy.m_Name.Len(), 0);
	EXPECT_EQ(Copy.m_spWaveform.Get(), nullptr);
	EXPECT_EQ(Copy.m_DataPos, 96);
	EXPECT_EQ(Copy.m_DataSize, 40);
	EXPECT_STREQ(Copy.m_Path.Str(), "a.wc");

	// A wave record without samples cannot be described or copied, and plays at the
	// default rate.
	spCWC_Waveform spEmpty = new CWC_Waveform;
	spEmpty->m_Name = "EMPTY";
	ASSERT_EQ(spWCP->AddWaveTable(spEmpty), 2);
	CWaveform Into;
	EXPECT_EQ(MessageOf([&] { spWCP->GetWaveDesc(2, &Into); }), "Tried to access unloaded dynamic waveform.");
	EXPECT_EQ(MessageOf([&] { spWCP->BuildInto(2, &Into); }), "Tried to access unloaded dynamic waveform.");
	EXPECT_FLOAT_EQ(spWCP->GetWaveSampleRate(2), 22050.0f);

	// Destroying the container frees its IDs.
	const int ID = spWCP->GetWaveID(0);
	spWCP = nullptr;
	EXPECT_EQ(MessageOf([&] { m_WC->GetWaveform(ID); }), std::string(CStr("Invalid WaveID %d", ID).Str()));
}

// The container file's readers take wave names of up to 251 characters: a name at the
// limit is written and read back, one past it is refused when the wave is added,
// before its file is read.
TEST_F(WaveFile, WaveNamesAtTheReadersLimitAndPastIt)
{
	const std::string At(251, 'w'), Past(252, 'w');
	spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
	spWCP->AddWaveTable(NWaveTest::Ramp16(8, 1, 22050), At.c_str());
	const std::string Start = " name of 252: " + std::string(32, 'w') + "...";
	EXPECT_EQ(MessageOf([&] { spWCP->AddWaveTable(NWaveTest::Ramp16(8, 1, 22050), Past.c_str()); }),
		"Wave names can't have more than 251 characters." + Start);
	// The file is not read: the name fails first, naming it.
	const CStr Missing = Path("missing.wav");
	EXPECT_EQ(MessageOf([&] { spWCP->AddWaveTable(Missing, Past.c_str(), "RAW", 1.0f, 1.0f, 0.0f, 0); }),
		"Wave names can't have more than 251 characters. File: " + std::string(Missing.Str()) + "," + Start);
	EXPECT_EQ(MessageOf([&] { spWCP->AddRAW(Missing, Past.c_str(), 2, 1, false); }),
		"Wave names can't have more than 251 characters. File: " + std::string(Missing.Str()) + "," + Start);
	ASSERT_EQ(spWCP->GetWaveCount(), 1);

	spWCP->WriteZdk(Path("names.wc"));
	for (bool bDynamic : {false, true})
	{
		spCWaveContainer_Plain spRead = new CWaveContainer_Plain;
		ASSERT_EQ(MessageOf([&] { spRead->AddZdk(Path("names.wc"), bDynamic); }), "") << bDynamic;
		ASSERT_EQ(spRead->GetWaveCount(), 1);
		EXPECT_EQ(std::string(spRead->GetName(0).Str()), At);
		EXPECT_EQ(spRead->GetStoredSampleRate(0), 22050);
	}
}

// A container whose description is a version-258 record claiming 32,767 entries (each
// the wave of its own name, so no bytes) is refused when read: the count is bounded by
// the container's two waves. The container is a seed of the wave-container fuzz target.
TEST_F(WaveFile, ADescriptionClaimingMoreEntriesThanWavesIsRefused)
{
	spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
	spWCP->AddWaveTable(NWaveTest::Ramp16(4, 1, 22050), "A");
	spWCP->AddWaveTable(NWaveTest::Ramp16(4, 1, 22050), "BB");
	CSC_SFXDesc Hit;
	Hit.m_Name = "Hit";
	Hit.SetMode(SFXDESC_MODE_NORMAL);
	Hit.AddWave(1);
	Hit.AddWave(0);
	spWCP->AddSFXDesc(Hit);
	const CStr File = Path("forged.wc");
	spWCP->WriteZdk(File);
	std::vector<uint8> lBytes = NTestSupport::ReadBytes(File.Str());
	// The description as written (version 260, name "Hit") gives way to the 29 bytes of
	// the version-258 record "A"; the rest of the entry lies past what one record reads.
	const std::vector<uint8> lHit = {0x04, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 'H', 'i', 't', ' '};
	const std::vector<uint8> l258 = {0x02, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 'A', ' ', ' ', ' ', 0xFF, 0x7F, 0x3E,
		0x00, 0x02, 0x00, 0xAA, 0xAA, 0xBB, 0xBB, 0x05, 0x20, 0x00, 0xFF, 0x00, 0xCC, 0xCC};
	const auto It = std::search(lBytes.begin(), lBytes.end(), lHit.begin(), lHit.end());
	ASSERT_NE(It, lBytes.end());
	ASSERT_GE(size_t(lBytes.end() - It), l258.size());
	std::copy(l258.begin(), l258.end(), It);
	{
		CCFile Out;
		Out.Open(File, FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
		Out.Write(lBytes.data(), mint(lBytes.size()));
		Out.Close();
	}
	for (bool bDynamic : {false, true})
	{
		spCWaveContainer_Plain spRead = new CWaveContainer_Plain;
		EXPECT_EQ(MessageOf([&] { spRead->AddZdk(File, bDynamic); }),
			"Sound description 'A' claims 32767 entries; its container holds 2 waves.")
			<< bDynamic;
	}
	NTestSupport::KeepFuzzSeed("fuzz_WaveContainer", "sfxdesc_v258_count_32767", lBytes);
}

TEST_F(WaveFile, BuildIntoCopiesSamplesAndDescribes)
{
	spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
	TPtr<CWaveform> spSrc = NWaveTest::Ramp16(9, 2, 22050);
	spWCP->AddWaveTable(spSrc, "A");
	CWaveform Copy, Desc;
	m_WC->BuildInto(spWCP->GetWaveID(0), &Copy);
	EXPECT_EQ(NWaveTest::Samples(Copy), NWaveTest::Samples(*spSrc));
	EXPECT_EQ(m_WC->GetWaveDesc(spWCP->GetWaveID(0), &Desc), 0);
	EXPECT_EQ(Desc.GetWidth(), 2);
	EXPECT_EQ(Desc.GetHeight(), 9);
}

TEST_F(WaveFile, CompressCodesRawWavesAsTheyAre)
{
	spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
	TPtr<CWaveform> spSrc = NWaveTest::Ramp16(10, 1, 32000);
	spWCP->AddWaveTable(spSrc, "A");
	spWCP->AddWaveTable(Coded(NWaveTest::Ramp16(5, 1, 32000)), "B");
	EXPECT_EQ(spWCP->Compress("PASS", 0.5f), 1);
	for (int i = 0; i < 2; i++)
	{
		EXPECT_TRUE(spWCP->GetWaveform(i)->IsCompressed());
		EXPECT_EQ(spWCP->GetWaveform(i)->WT_GetSampleRate(), 32000);
	}
	CWaveform Back;
	spWCP->GetWaveform(0)->Decompress(&Back);
	EXPECT_EQ(NWaveTest::Samples(Back), NWaveTest::Samples(*spSrc));
}

TEST_F(WaveFile, EmptyContainerLayout)
{
	spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
	spWCP->WriteZdk(Path("empty.wc"));
	const std::vector<SEntry> lExpect = {
		{"VERSION", 3, 0, 0}, {"WAVEDATA", 0, 0, 0}, {"WAVEINFO", 0, 0, 0}, {"WAVEDESC", 0, 0, 0}, {"SFXDESC", 0, 0, 0}};
	EXPECT_EQ(Entries(Path("empty.wc")), lExpect);
	EXPECT_FALSE(CDiskUtil::FileExists(Path("empty.wc.Tmp")));
	EXPECT_FALSE(CDiskUtil::FileExists(Path("empty.wc.New")));
}

TEST_F(WaveFile, RecordsOfAWrittenContainer)
{
	spCWaveContainer_Plain spWCP = Sample();
	spWCP->WriteZdk(Path("s.wc"));
	CDataFile DF;
	DF.Open(Path("s.wc").Str());
	ASSERT_TRUE(DF.GetNext("WAVEDATA"));
	const int32 DataStart = DF.GetFile()->Pos();
	const int32 DataEnd = DataStart + DF.GetEntrySize();
	ASSERT_TRUE(DF.GetNext("WAVEINFO"));
	TPtr<CCFile> spFile = DF.GetFile();
	int32 Expect = DataStart;
	const char* lpNames[] = {"Step", "Shot", "Coded"};
	for (const char* pName : lpNames)
	{
		int32 Pos, Size;
		CStr Name;
		spFile->ReadLE(Pos);
		spFile->ReadLE(Size);
		Name.Read(spFile.Get());
		EXPECT_EQ(Pos, Expect); // back to back, from the body's start
		EXPECT_STREQ(Name.Str(), pName);
		Expect = Pos + Size;
	}
	EXPECT_EQ(Expect, DataEnd);
	ASSERT_TRUE(DF.GetNext("WAVEDESC"));
	spFile = DF.GetFile();
	// Raw waves keep their own rates; frames, channels and bytes per sample as made.
	const struct
	{
		uint32 m_Frames;
		int m_Channels, m_Rate;
	} lDesc[] = {{30, 1, 22050}, {20, 2, 44100}, {12, 1, 11025}};
	for (const auto& d : lDesc)
	{
		CWaveData Data;
		Data.Read(spFile.Get());
		EXPECT_EQ(Data.GetNumSamples(), d.m_Frames);
		EXPECT_EQ(Data.GetChannels(), d.m_Channels);
		EXPECT_EQ(Data.GetSampleSize(), 2);
		EXPECT_EQ(Data.GetRate(), d.m_Rate);
	}
	DF.Close();
}

TEST_F(WaveFile, Ps2AlignsTheFirstWave)
{
	for (int Platform : {0, 2})
	{
		SetPlatform(Platform);
		spCWaveContainer_Plain spWCP = Sample();
		spWCP->WriteZdk(Path("p.wc"));
		CDataFile DF;
		DF.Open(Path("p.wc").Str());
		ASSERT_TRUE(DF.GetNext("WAVEDATA"));
		const int32 Body = DF.GetFile()->Pos();
		DF.Close();
		int64 Pos, Size;
		spWCP->GetWaveFileData(0, Pos, Size);
		if (Platform == 0)
			EXPECT_EQ(Pos, Body);
		else
		{
			EXPECT_EQ(Pos % 2048, 0);
			const std::vector<uint8> lBytes = NTestSupport::ReadBytes(Path("p.wc").Str());
			for (int64 i = Body; i < Pos; i++)
				ASSERT_EQ(lBytes[i], uint8("1234567890123456"[(i - Body) % 16])) << i;
		}
	}
}

TEST_F(WaveFile, RoundTripsPlainAndDynamicByteForByte)
{
	// The image header of an uncompressed wave stores its allocation, alignment slack
	// included, which depends on the memory model it was read with: so each reading
	// mode is checked to give the same bytes generation after generation.
	Sample()->WriteZdk(Path("a.wc"));
	for (bool bDynamic : {false, true})
	{
		spCWaveContainer_Plain spRead = new CWaveContainer_Plain;
		spRead->AddZdk(Path("a.wc"), bDynamic);
		ASSERT_EQ(spRead->GetWaveCount(), 3);
		ASSERT_EQ(spRead->GetSFXCount(), 2);
		EXPECT_EQ(spRead->GetSFXDesc(1)->GetPlayWaveId(23), 0x0000);
		EXPECT_EQ(spRead->GetSFXDesc(0)->GetWaveId(1), spRead->GetWaveID(2));
		spCWaveContainer_Plain spOriginal = Sample();
		for (int i = 0; i < 3; i++)
			EXPECT_EQ(NWaveTest::Samples(*spOriginal->GetWaveform(i)), NWaveTest::Samples(*spRead->GetWaveform(i))) << i;
		spRead->WriteZdk(Path("b.wc"));
		spCWaveContainer_Plain spAgain = new CWaveContainer_Plain;
		spAgain->AddZdk(Path("b.wc"), bDynamic);
		spAgain->WriteZdk(Path("c.wc"));
		EXPECT_EQ(NTestSupport::ReadBytes(Path("c.wc").Str()), NTestSupport::ReadBytes(Path("b.wc").Str())) << bDynamic;
	}
}

TEST_F(WaveFile, DynamicReadLoadsEachWaveOnceOnFirstUse)
{
	spCWaveContainer_Plain spWCP = Sample();
	spWCP->WriteZdk(Path("d.wc"));
	spCWaveContainer_Plain spRead = new CWaveContainer_Plain;
	spRead->AddZdk(Path("d.wc"), true);
	CWaveform* pFirst = spRead->GetWaveform(1);
	ASSERT_NE(pFirst, nullptr);
	EXPECT_EQ(NWaveTest::Samples(*pFirst), NWaveTest::Samples(*spWCP->GetWaveform(1)));
	// Once loaded it stays: the file is no longer read.
	CDiskUtil::DelFile(Path("d.wc"));
	EXPECT_EQ(spRead->GetWaveform(1), pFirst);
	EXPECT_NE(MessageOf([&] { spRead->GetWaveform(0); }), "");
}

TEST_F(WaveFile, AddingAFileKeepsEarlierWavesAndDescriptions)
{
	Sample()->WriteZdk(Path("one.wc"));
	spCWaveContainer_Plain spOther = new CWaveContainer_Plain;
	spOther->AddWaveTable(NWaveTest::Ramp16(8, 1, 8000, 500), "Other");
	spOther->WriteZdk(Path("two.wc"));

	spCWaveContainer_Plain spRead = new CWaveContainer_Plain;
	spRead->AddZdk(Path("one.wc"), true);
	spRead->AddZdk(Path("two.wc"), true);
	EXPECT_EQ(spRead->GetWaveCount(), 4);
	EXPECT_EQ(spRead->GetSFXCount(), 2);
	EXPECT_STREQ(spRead->GetSFXDesc(0)->m_Name.Str(), "Steps");
	// Each wave is loaded from the file it came from, and plays at its own rate.
	EXPECT_EQ(NWaveTest::Samples(*spRead->GetWaveform(0)), NWaveTest::Samples(*NWaveTest::Ramp16(30, 1, 22050)));
	EXPECT_EQ(NWaveTest::Samples(*spRead->GetWaveform(3)), NWaveTest::Samples(*NWaveTest::Ramp16(8, 1, 8000, 500)));
	// A wave loaded on first use takes the rate of its record; its image has none.
	EXPECT_EQ(spRead->GetWaveform(3)->WT_GetSampleRate(), 8000);
	EXPECT_FLOAT_EQ(spRead->GetWaveSampleRate(3), 8000.0f);
	CWaveData Data;
	m_WC->GetWaveLoadedData(spRead->GetWaveID(1), Data);
	EXPECT_EQ(Data.GetRate(), 44100);
	m_WC->GetWaveLoadedData(spRead->GetWaveID(3), Data);
	EXPECT_EQ(Data.GetRate(), 8000);

	// Read at once after a wave of the container's own, which has no record: the file's
	// first wave is the second and plays at its record's rate.
	spCWaveContainer_Plain spMixed = new CWaveContainer_Plain;
	spMixed->AddWaveTable(NWaveTest::Ramp16(4, 1, 22050), "Own");
	spMixed->AddZdk(Path("two.wc"), false);
	ASSERT_EQ(spMixed->GetWaveCount(), 2);
	EXPECT_EQ(spMixed->GetWaveform(1)->WT_GetSampleRate(), 8000);
	EXPECT_EQ(NWaveTest::Samples(*spMixed->GetWaveform(1)), NWaveTest::Samples(*NWaveTest::Ramp16(8, 1, 8000, 500)));
	m_WC->GetWaveLoadedData(spMixed->GetWaveID(1), Data);
	EXPECT_EQ(Data.GetRate(), 8000);
}

TEST_F(WaveFile, AFailedWriteNamesTheWaveAndKeepsTheOldFile)
{
	spCWaveContainer_Plain spWCP = Sample();
	spWCP->WriteZdk(Path("k.wc"));
	const std::vector<uint8> lOld = NTestSupport::ReadBytes(Path("k.wc").Str());
	// The TEST codec's decoder forgets the format, so the wave cannot be opened.
	spWCP->AddWaveTable(Coded(NWaveTest::Ramp16(4, 1, 22050), "TEST"), "Broken");
	EXPECT_EQ(MessageOf([&] { spWCP->WriteZdk(Path("k.wc")); }), "No number of channels, error");
	EXPECT_EQ(NTestSupport::ReadBytes(Path("k.wc").Str()), lOld);
	EXPECT_FALSE(CDiskUtil::FileExists(Path("k.wc.Tmp")));
	EXPECT_FALSE(CDiskUtil::FileExists(Path("k.wc.New")));
}

namespace
{
// A registered class of a codec's name that is no codec.
class CMSound_Codec_WNOC : public CReferenceCount
{
	MRTC_DECLARE;
};
MRTC_IMPLEMENT_DYNAMIC(CMSound_Codec_WNOC, CReferenceCount);

// A codec whose decoder cannot be made.
class CMSound_Codec_WNDC : public CMSound_Codec_PASS
{
	MRTC_DECLARE;

public:
	bool CreateDecoder(int) override { return false; }
};
MRTC_IMPLEMENT_DYNAMIC(CMSound_Codec_WNDC, CMSound_Codec_PASS);
} // namespace

TEST_F(WaveFile, UnknownCodecIsRefusedWhenOpened)
{
	// The codec id of a coded wave, replaced in its file.
	const struct
	{
		const char* m_pId;
		const char* m_pMessage;
	} Cases[] = {
		{"ZZZZ", "No such codec"},
		{"PA\0S", "Invalid codec"},
		{"WNOC", "Error not a codec"},
		{"WNDC", "Error creating codec"},
	};
	for (const auto& c : Cases)
	{
		SCOPED_TRACE(c.m_pMessage);
		spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
		spWCP->AddWaveTable(Coded(NWaveTest::Ramp16(16, 1, 22050)), "Coded");
		spWCP->WriteZdk(Path("c.wc"));
		std::vector<uint8> lBytes = NTestSupport::ReadBytes(Path("c.wc").Str());
		int nPatched = 0;
		for (size_t i = 0; i + 4 <= lBytes.size(); i++)
			if (memcmp(&lBytes[i], "PASS", 4) == 0)
			{
				memcpy(&lBytes[i], c.m_pId, 4);
				nPatched++;
			}
		ASSERT_EQ(nPatched, 1);
		NTestSupport::WriteBytes(Path("c.wc").Str(), lBytes);
		spCWaveContainer_Plain spRead = new CWaveContainer_Plain;
		spRead->AddZdk(Path("c.wc"), true);
		EXPECT_EQ(MessageOf([&] { m_WC->OpenStream(spRead->GetWaveID(0), 0); }), c.m_pMessage);
	}
}

namespace
{
// Writes a data file of the given top-level entries (name, user value, body).
struct SEntrySpec
{
	const char* m_pName;
	int m_User;
	std::string_view m_Body;
};

void WriteEntries(const CStr& _Path, std::initializer_list<SEntrySpec> _lEntries)
{
	CDataFile DF;
	DF.Create(_Path, 2);
	for (const SEntrySpec& Entry : _lEntries)
	{
		DF.BeginEntry(Entry.m_pName);
		if (!Entry.m_Body.empty())
			DF.GetFile()->Write(Entry.m_Body.data(), mint(Entry.m_Body.size()));
		DF.EndEntry(Entry.m_User, 0);
	}
	DF.Close();
}
} // namespace

TEST_F(WaveFile, DamagedStructureIsRefused)
{
	WriteEntries(Path("v1.wc"), {{"VERSION", 1, {}}, {"WAVEDATA", 0, {}}, {"WAVEINFO", 0, {}}, {"WAVEDESC", 0, {}}});
	WriteEntries(Path("v2.wc"), {{"VERSION", 2, {}}, {"WAVEDATA", 0, {}}, {"WAVEINFO", 0, {}}, {"WAVEDESC", 0, {}}});
	WriteEntries(Path("noversion.wc"), {{"WAVEDATA", 0, {}}, {"WAVEINFO", 0, {}}, {"WAVEDESC", 0, {}}});
	WriteEntries(Path("v4.wc"), {{"VERSION", 4, {}}, {"WAVEDATA", 0, {}}, {"WAVEINFO", 0, {}}, {"WAVEDESC", 0, {}}});
	WriteEntries(Path("nodesc.wc"), {{"VERSION", 3, {}}, {"WAVEDATA", 0, {}}, {"WAVEINFO", 0, {}}});
	WriteEntries(Path("nosfx.wc"), {{"VERSION", 3, {}}, {"WAVEDATA", 0, {}}, {"WAVEINFO", 0, {}}, {"WAVEDESC", 0, {}}});
	// A wave placed outside the wave data, and a count the body cannot hold.
	WriteEntries(Path("outside.wc"), {{"VERSION", 3, {}}, {"WAVEDATA", 1, std::string_view("\0\0\0\0", 4)},
										 {"WAVEINFO", 1, std::string_view("\0\x10\0\0\x04\0\0\0\0\0\0\0", 12)}, {"WAVEDESC", 1, {}}});
	WriteEntries(Path("count.wc"), {{"VERSION", 3, {}}, {"WAVEDATA", 0, {}}, {"WAVEINFO", 1000000, {}}, {"WAVEDESC", 0, {}}});
	// Three descriptions cannot fit 10 bytes: each record takes at least 4.
	WriteEntries(Path("sfx.wc"), {{"VERSION", 3, {}}, {"WAVEDATA", 0, {}}, {"WAVEINFO", 0, {}}, {"WAVEDESC", 0, {}},
									 {"SFXDESC", 3, std::string_view("\0\0\0\0\0\0\0\0\0\0", 10)}});

	auto Add = [&](const char* _pName) {
		spCWaveContainer_Plain spRead = new CWaveContainer_Plain;
		return MessageOf([&] { spRead->AddZdk(Path(_pName), false); });
	};
	EXPECT_EQ(Add("v1.wc"), "Old wavecontainerformat not supported");
	EXPECT_EQ(Add("v2.wc"), "Old wavecontainerformat not supported");
	EXPECT_EQ(Add("noversion.wc"), "Old wavecontainerformat not supported");
	EXPECT_EQ(Add("nodesc.wc"), "Not a valid Zdk file.");
	EXPECT_EQ(Add("outside.wc").rfind("Wave '' lies outside the wave data", 0), 0u);
	EXPECT_EQ(Add("count.wc"), "WAVEINFO claims 1000000 waves in 0 bytes.");
	EXPECT_EQ(Add("sfx.wc"), "SFXDESC claims 3 descriptions in 10 bytes.");
	NTestSupport::CLogCapture Log;
	EXPECT_EQ(Add("nosfx.wc"), "");
	EXPECT_EQ(Add("v4.wc"), ""); // only the two old versions are refused
	EXPECT_TRUE(Log.HasPart("No sound-fx descriptions in file."));
}

// A wave-info record must place its wave inside the WAVEDATA body: one that starts
// before it, is empty or negative, or runs past its end is refused, whether the waves
// are read at once or on first use.
TEST_F(WaveFile, WaveRecordsOutsideTheWaveDataAreRefused)
{
	const std::string_view Data("0123456789ABCDEF", 16);
	const std::string_view Desc("\0\0\0\0\0\0\0\0", 8);
	auto Write = [&](int32 _Pos, int32 _Size) {
		std::string Info;
		for (int32 v : {_Pos, _Size, 0})
			for (int i = 0; i < 4; i++)
				Info += char(uint32(v) >> (8 * i));
		WriteEntries(Path("w.wc"), {{"VERSION", 3, {}}, {"WAVEDATA", 1, Data}, {"WAVEINFO", 1, Info}, {"WAVEDESC", 1, Desc}});
	};
	// Where the body of WAVEDATA starts in such a file.
	Write(0, 0);
	CDataFile DF;
	DF.Open(Path("w.wc").Str());
	DF.GetNext();
	ASSERT_TRUE(DF.GetNext("WAVEDATA"));
	const int32 Start = DF.GetFile()->Pos();
	DF.Close();

	const struct
	{
		int32 m_Pos, m_Size;
	} lCases[] = {{Start - 4, 8}, {Start, 0}, {Start, -4}, {Start + 8, 12}, {0, 4}};
	for (const auto& Case : lCases)
	{
		Write(Case.m_Pos, Case.m_Size);
		for (bool bDynamic : {false, true})
		{
			spCWaveContainer_Plain spRead = new CWaveContainer_Plain;
			EXPECT_EQ(MessageOf([&] { spRead->AddZdk(Path("w.wc"), bDynamic); }),
				std::string(CStr("Wave '' lies outside the wave data (position %d, size %d, data end %d).", Case.m_Pos,
					Case.m_Size, Start + 16).Str()))
				<< Case.m_Pos - Start << " " << Case.m_Size << " " << bDynamic;
		}
	}
	// The whole body is a place a wave may take (its data is read on first use).
	Write(Start, 16);
	spCWaveContainer_Plain spRead = new CWaveContainer_Plain;
	EXPECT_EQ(MessageOf([&] { spRead->AddZdk(Path("w.wc"), true); }), "");
	EXPECT_EQ(spRead->GetWaveCount(), 1);
}

// A wave whose image needs more bytes than its record gives it is refused when it is
// read, at once or on first use; the WAVEINFO body read on its own places the waves of
// its file.
TEST_F(WaveFile, AWaveLongerThanItsRecordIsRefused)
{
	spCWaveContainer_Plain spWCP = Sample();
	spWCP->WriteZdk(Path("s.wc"));
	int32 InfoPos = 0, Size = 0;
	{
		CDataFile DF;
		DF.Open(Path("s.wc").Str());
		DF.GetNext();
		ASSERT_TRUE(DF.GetNext("WAVEINFO"));
		InfoPos = DF.GetFile()->Pos();
		spCWaveContainer_Plain spInfo = new CWaveContainer_Plain;
		EXPECT_EQ(spInfo->AddFromWaveInfo(&DF), 0);
		ASSERT_EQ(spInfo->GetWaveCount(), 3);
		EXPECT_EQ(NWaveTest::Samples(*spInfo->GetWaveform(1)), NWaveTest::Samples(*spWCP->GetWaveform(1)));
		DF.Close();
	}
	std::vector<uint8> lBytes = NTestSupport::ReadBytes(Path("s.wc").Str());
	memcpy(&Size, &lBytes[size_t(InfoPos) + 4], 4);
	const int32 Short = Size - 1;
	memcpy(&lBytes[size_t(InfoPos) + 4], &Short, 4);
	NTestSupport::WriteBytes(Path("short.wc").Str(), lBytes);

	const std::string Message = CStr("Wave 'Step' reads beyond its %d bytes.", Short).Str();
	spCWaveContainer_Plain spRead = new CWaveContainer_Plain;
	EXPECT_EQ(MessageOf([&] { spRead->AddZdk(Path("short.wc"), false); }), Message);
	spCWaveContainer_Plain spDynamic = new CWaveContainer_Plain;
	ASSERT_EQ(MessageOf([&] { spDynamic->AddZdk(Path("short.wc"), true); }), "");
	EXPECT_EQ(MessageOf([&] { spDynamic->GetWaveform(0); }), Message);
	EXPECT_NE(spDynamic->GetWaveform(1), nullptr);

	// A record that was never placed has no data to load.
	CWC_Waveform Unplaced;
	EXPECT_EQ(MessageOf([&] { Unplaced.ReadDynamic(Path("s.wc")); }), "No filepos prepared.");
}

TEST_F(WaveFile, EveryTruncationIsRefused)
{
	Sample()->WriteZdk(Path("t.wc"));
	const std::vector<uint8> lBytes = NTestSupport::ReadBytes(Path("t.wc").Str());
	for (size_t n = 0; n < lBytes.size(); n++)
	{
		NTestSupport::WriteBytes(Path("cut.wc").Str(), std::vector<uint8>(lBytes.begin(), lBytes.begin() + n));
		for (bool bDynamic : {false, true})
		{
			spCWaveContainer_Plain spRead = new CWaveContainer_Plain;
			bool bRaised = false;
			try
			{
				spRead->AddZdk(Path("cut.wc"), bDynamic);
				for (int i = 0; i < spRead->GetWaveCount(); i++)
					m_WC->OpenStream(spRead->GetWaveID(i), 0);
			}
			catch (CCException&)
			{
				bRaised = true;
			}
			ASSERT_TRUE(bRaised) << n;
		}
	}
}

TEST_F(WaveFile, SFXLengthIsFramesOverRateAtThePitch)
{
	// 11025 frames of 16-bit mono at 22050 Hz and 4000 frames of 8-bit stereo at 8000 Hz
	// both last half a second at normal speed, whatever their sample layout; at pitch 0
	// a wave never plays through and has no length.
	spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
	spWCP->AddWaveTable(NWaveTest::Ramp16(11025, 1, 22050), "Mono16");
	TPtr<CWaveform> spStereo8 = new CWaveform;
	spStereo8->WT_Create(4000, 2, IMAGE_FORMAT_GRAY8);
	spStereo8->WT_SetSampleRate(8000);
	spWCP->AddWaveTable(spStereo8, "Stereo8");
	CSC_SFXDesc Desc;
	Desc.m_Name = "Both";
	Desc.SetMode(SFXDESC_MODE_NORMAL);
	Desc.AddWave(0);
	Desc.AddWave(1);
	spWCP->AddSFXDesc(Desc);
	spWCP->WriteZdk(Path("len.wc"));
	spWCP = nullptr;

	spCWaveContainer_Plain spRead = new CWaveContainer_Plain;
	spRead->AddZdk(Path("len.wc"), false);
	CSC_SFXDesc* pDesc = spRead->GetSFXDesc(0);
	ASSERT_NE(pDesc, nullptr);
	const struct
	{
		fp32 m_Pitch;
		int m_iEntry;
		fp32 m_Seconds;
	} lCases[] = {{1.0f, 0, 0.5f}, {1.0f, 1, 0.5f}, {2.0f, 0, 0.25f}, {0.5f, 1, 1.0f}, {1.0f, 2, 0.0f}, {0.0f, 0, 0.0f}};
	for (const auto& Case : lCases)
	{
		pDesc->SetPitch(Case.m_Pitch);
		EXPECT_FLOAT_EQ(m_WC->SFX_GetLength(pDesc, Case.m_iEntry), Case.m_Seconds)
			<< "pitch " << Case.m_Pitch << ", entry " << Case.m_iEntry;
	}
}

TEST_F(WaveFile, PerWaveEntryFormWritesNameAndImage)
{
	CWC_Waveform Wave;
	Wave.m_Name = "Door";
	Wave.m_spWaveform = NWaveTest::Ramp16(6, 2, 22050);
	CWC_Waveform Nameless;
	Nameless.m_spWaveform = NWaveTest::Ramp16(3, 1, 22050, 50);
	CWC_Waveform Empty;
	{
		CDataFile DF;
		DF.Create(Path("one.df"), 2);
		Wave.Write(&DF);
		DF.Close();
		DF.Create(Path("nameless.df"), 2);
		Nameless.Write(&DF);
		EXPECT_EQ(MessageOf([&] { Empty.Write(&DF); }), "No waveform.");
		DF.Close();
	}

	// NAME carries the name's length + 1, WAVEDATA zeros; no NAME for an empty name.
	const auto Top = [](const CStr& _Path) {
		std::vector<SEntry> l;
		CDataFile DF;
		DF.Open(_Path.Str());
		DF.GetNext(); // the file's header entry
		for (const char* p = DF.GetNext(); p && *p; p = DF.GetNext())
			l.push_back({p, DF.GetUserData(), DF.GetUserData2(), 0});
		DF.Close();
		return l;
	};
	EXPECT_EQ(Top(Path("one.df")), (std::vector<SEntry> {{"NAME", 5, 0, 0}, {"WAVEDATA", 0, 0, 0}}));
	EXPECT_EQ(Top(Path("nameless.df")), (std::vector<SEntry> {{"WAVEDATA", 0, 0, 0}}));

	// Read plain: the image; read dynamic: where it lies, loaded on first use.
	for (bool bDynamic : {false, true})
	{
		CWC_Waveform Back;
		CDataFile DF;
		DF.Open(Path("one.df").Str());
		Back.Read(&DF, bDynamic);
		DF.Close();
		EXPECT_STREQ(Back.m_Name.Str(), "Door");
		if (bDynamic)
		{
			EXPECT_EQ(Back.m_spWaveform, nullptr);
			EXPECT_GT(Back.m_DataPos, 0);
			EXPECT_GT(Back.m_DataSize, 0);
			Back.ReadDynamic(Path("one.df"));
		}
		ASSERT_NE(Back.m_spWaveform, nullptr) << "dynamic " << bDynamic;
		EXPECT_EQ(NWaveTest::Samples(*Back.m_spWaveform), NWaveTest::Samples(*Wave.m_spWaveform));
	}
}

TEST_F(WaveFile, AddWaveTableReadsASoundFile)
{
	// Two frames of 16-bit stereo at 11025 Hz.
	const std::vector<uint8> lPCM = {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0xFF, 0x7F};
	NTestSupport::WriteBytes(m_Folder.File("two.wav"),
		NWaveTest::Riff({NWaveTest::Fmt(1, 2, 11025, 4, 16), NWaveTest::Chunk("data", lPCM)}));
	spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;

	// "RAW" in any case keeps the samples as they are.
	EXPECT_EQ(spWCP->AddWaveTable(Path("two.wav"), "Plain", "raw", 1.0f, 0.5f, 0.0f, 0), 0);
	CWaveform* pPlain = spWCP->GetWaveform(0);
	EXPECT_FALSE(pPlain->IsCompressed());
	EXPECT_EQ(pPlain->WT_GetSampleRate(), 11025);
	EXPECT_EQ(NWaveTest::Samples(*pPlain), lPCM);

	// Another codec compresses them; the wave keeps the file's rate.
	EXPECT_EQ(spWCP->AddWaveTable(Path("two.wav"), "Coded", "PASS", 1.0f, 0.5f, 0.0f, 0), 1);
	CWaveform* pCoded = spWCP->GetWaveform(1);
	EXPECT_TRUE(pCoded->IsCompressed());
	EXPECT_EQ(pCoded->WT_GetSampleRate(), 11025);
	CWaveform Back;
	pCoded->Decompress(&Back);
	EXPECT_EQ(NWaveTest::Samples(Back), lPCM);
	EXPECT_EQ(spWCP->GetIndex("coded"), 1);

	// A file that cannot be read or coded leaves the container as it was.
	EXPECT_FALSE(MessageOf([&] { spWCP->AddWaveTable(Path("none.wav"), "X", "RAW", 1.0f, 0.5f, 0.0f, 0); }).empty());
	EXPECT_EQ(MessageOf([&] { spWCP->AddWaveTable(Path("two.wav"), "X", "NOPE", 1.0f, 0.5f, 0.0f, 0); }), "No such codec");
	EXPECT_EQ(spWCP->GetWaveCount(), 2);
	EXPECT_EQ(spWCP->GetIndex("X"), -1);
}

TEST_F(WaveFile, AddRAWReadsSamplesWithTheirLayout)
{
	NTestSupport::WriteBytes(m_Folder.File("s.raw"), {0x00, 0x7F, 0x80, 0xFF, 0x10});
	spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
	// 8-bit stereo: two whole frames, the odd byte dropped; the sign flip turns the
	// signed bytes into unsigned ones.
	EXPECT_EQ(spWCP->AddRAW(Path("s.raw"), "Flip", IMAGE_FORMAT_GRAY8, 2, true), 0);
	EXPECT_EQ(spWCP->AddRAW(Path("s.raw"), "Keep", IMAGE_FORMAT_GRAY8, 1, false), 1);
	CWaveform* pFlip = spWCP->GetWaveform(0);
	EXPECT_EQ(pFlip->WT_GetChnCount(), 2);
	EXPECT_EQ(pFlip->WT_GetSampleCount(), 2);
	EXPECT_EQ(NWaveTest::Samples(*pFlip), (std::vector<uint8> {0x80, 0xFF, 0x00, 0x7F}));
	EXPECT_EQ(NWaveTest::Samples(*spWCP->GetWaveform(1)), (std::vector<uint8> {0x00, 0x7F, 0x80, 0xFF, 0x10}));
	EXPECT_NE(spWCP->GetWaveID(0), spWCP->GetWaveID(1));
	EXPECT_EQ(m_WC->GetWaveID("keep"), spWCP->GetWaveID(1));

	EXPECT_FALSE(MessageOf([&] { spWCP->AddRAW(Path("missing.raw"), "M", IMAGE_FORMAT_GRAY8, 1, false); }).empty());
	EXPECT_EQ(spWCP->GetWaveCount(), 2);
}
