// The codec interface and the raw codec: the format record's fields, the raw codec's
// looping reads, wrapping seeks and refused encoder slots, and the base defaults.
#include "Sound/Codecs/MSound_Codec.h"
#include "Sound/MWaveform.h"
#include "MFile.h"
#include "MRTC_ObjectManager.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using NTestSupport::FunctionOf;
using NTestSupport::MessageOf;

namespace
{
// A file of 5 header bytes then 3 frames of 16-bit stereo (12 bytes, values 1..12),
// and a raw codec opened on the samples.
struct CRawFixture
{
	std::vector<uint8> m_lBytes = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
	CCFile m_File;
	CWaveform m_Header;
	TPtr<CSCC_Codec_RAW> m_spCodec = new CSCC_Codec_RAW;

	CRawFixture()
	{
		m_File.Open(m_lBytes.data(), int(m_lBytes.size()), int(m_lBytes.size()));
		m_File.Seek(5);
		m_Header.WT_Create(3, 2, IMAGE_FORMAT_GRAY16);
		m_spCodec->SetFile(&m_File);
		m_spCodec->CreateRAW(&m_Header);
	}

	// One GetData call: the bytes delivered, the bytes left of the request, the result.
	std::vector<uint8> Get(int _nBytes, bool _bLoop, bool* _pResult, int* _pLeft = nullptr)
	{
		std::vector<uint8> l(size_t(_nBytes), 0);
		void* p = l.data();
		int n = _nBytes;
		bool bProduced = false;
		*_pResult = m_spCodec->GetData(&p, &n, _bLoop, &bProduced);
		l.resize(size_t(_nBytes - n));
		if (_pLeft)
			*_pLeft = n;
		return l;
	}
};
} // namespace

TEST(SoundCodec, WaveDataFields)
{
	// Word B: bit 1 stream, 6-9 channels, 10-13 bytes per sample, 14-31 rate.
	CWaveData Data(0x80000005, 0x15888882 | 0x4);
	EXPECT_EQ(Data.GetNumSamples(), 5u);
	EXPECT_TRUE(Data.GetNative());
	EXPECT_TRUE(Data.GetStream());
	EXPECT_EQ(Data.GetChannels(), 2);
	EXPECT_EQ(Data.GetSampleSize(), 2);
	EXPECT_EQ(Data.GetRate(), 22050);
	EXPECT_EQ(Data.GetDecodedSize(), 20u);
	Data.SetRate(44100);
	Data.SetChannels(1);
	Data.SetStream(false);
	Data.SetNative(false);
	EXPECT_EQ(Data.m_B, (44100u << 14) | (2u << 10) | (1u << 6) | 0x4);
	EXPECT_EQ(Data.m_A, 5u);
}

TEST(SoundCodec, RawCodecTakesTheHeaderAndReports22050)
{
	CRawFixture Raw;
	Raw.m_spCodec->m_Format.m_B |= 0x3F; // bits 0-5 are the caller's
	Raw.m_spCodec->CreateRAW(&Raw.m_Header);
	const CWaveData& Format = Raw.m_spCodec->m_Format;
	EXPECT_EQ(Format.GetNumSamples(), 3u);
	EXPECT_EQ(Format.GetChannels(), 2);
	EXPECT_EQ(Format.GetSampleSize(), 2);
	EXPECT_EQ(Format.GetRate(), 22050);
	EXPECT_EQ(Format.m_B & 0x3F, 0x3Fu);
	EXPECT_EQ(Raw.m_spCodec->m_DataStart, 5);
}

TEST(SoundCodec, RawReadsLoopAndEnd)
{
	CRawFixture Raw;
	bool bResult = false;
	int Left = 0;
	// Looping: the 12 bytes, then a rewind that returns at once with 4 left unfilled.
	EXPECT_EQ(Raw.Get(16, true, &bResult, &Left), std::vector<uint8>({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
	EXPECT_TRUE(bResult);
	EXPECT_EQ(Left, 4);
	// The next call continues from frame 0.
	EXPECT_EQ(Raw.Get(6, true, &bResult), std::vector<uint8>({1, 2, 3, 4, 5, 6}));
	EXPECT_TRUE(bResult);
	// Without looping the end gives false.
	EXPECT_EQ(Raw.Get(10, false, &bResult), std::vector<uint8>({7, 8, 9, 10, 11, 12}));
	EXPECT_FALSE(bResult);
	// A zero-byte request returns true at once, even at the end.
	EXPECT_EQ(Raw.Get(0, false, &bResult), std::vector<uint8>());
	EXPECT_TRUE(bResult);
}

TEST(SoundCodec, RawSeekWrapsInsideTheSamples)
{
	const struct
	{
		int m_Frame;
		uint8 m_First;
	} lCases[] = {{0, 1}, {1, 5}, {2, 9}, {3, 1}, {7, 5}, {-1, 9}, {-4, 9}};
	for (auto& Case : lCases)
	{
		CRawFixture Raw;
		EXPECT_TRUE(Raw.m_spCodec->SeekData(Case.m_Frame));
		bool bResult = false;
		auto l = Raw.Get(1, false, &bResult);
		ASSERT_EQ(l.size(), 1u) << Case.m_Frame;
		EXPECT_EQ(l[0], Case.m_First) << Case.m_Frame;
	}

	// A wave without frames seeks to its start.
	CRawFixture Raw;
	Raw.m_Header.WT_Create(0, 2, IMAGE_FORMAT_GRAY16);
	Raw.m_File.Seek(5);
	Raw.m_spCodec->CreateRAW(&Raw.m_Header);
	EXPECT_TRUE(Raw.m_spCodec->SeekData(5));
	EXPECT_EQ(Raw.m_File.Pos(), 5);
}

TEST(SoundCodec, RawRefusesEncodingAndDecoderSlots)
{
	CRawFixture Raw;
	CSCC_Codec* pCodec = Raw.m_spCodec;
	const std::string Message = "This interface is not supported by this codec, you can only use CreateRAW";
	void* p = nullptr;
	int n = 0;
	EXPECT_EQ(MessageOf([&] { pCodec->CreateEncoder(0.5f); }), Message);
	EXPECT_EQ(MessageOf([&] { pCodec->AddData(&p, &n); }), Message);
	EXPECT_EQ(MessageOf([&] { pCodec->CreateDecoder(0); }), Message);
	EXPECT_NE(FunctionOf([&] { pCodec->CreateEncoder(0.5f); }).find("CSCC_Codec_RAW::CreateEncoder"), std::string::npos);
	EXPECT_NE(FunctionOf([&] { pCodec->AddData(&p, &n); }).find("CSCC_Codec_RAW::AddData"), std::string::npos);
	EXPECT_NE(FunctionOf([&] { pCodec->CreateDecoder(0); }).find("CSCC_Codec_RAW::CreateDecoder"), std::string::npos);

	// The defaults no codec overrides report and go on.
	bool bProduced = false;
	EXPECT_TRUE(pCodec->GetNativeData(&p, &n, false, &bProduced));
	EXPECT_EQ(pCodec->Reserved2(), 0);
	pCodec->m_DecodedSize = 12;
	EXPECT_EQ(pCodec->GetDecodedSize(), 12u);
}

TEST(SoundCodec, RawReadOfAShortFileIsAFileError)
{
	// The header claims 3 frames; the file ends after one.
	CRawFixture Raw;
	Raw.m_lBytes.resize(9);
	Raw.m_File.Open(Raw.m_lBytes.data(), 9, 9);
	Raw.m_File.Seek(5);
	Raw.m_spCodec->CreateRAW(&Raw.m_Header);
	bool bResult = false;
	EXPECT_NE(MessageOf([&] { Raw.Get(12, false, &bResult); }), "");
}

TEST(SoundCodec, CodecRecordsAreRegistered)
{
	// The base is found by name but cannot be made; the raw codec is not found by name.
	EXPECT_NE(MRTC_GetObjectManager()->GetClassRegistry()->GetRuntimeClass("CSCC_Codec"), nullptr);
	EXPECT_EQ(MRTC_GetObjectManager()->CreateObject("CSCC_Codec"), nullptr);
	EXPECT_EQ(MRTC_GetObjectManager()->CreateObject("CSCC_Codec_RAW"), nullptr);
	EXPECT_STREQ(CSCC_Codec_RAW().MRTC_ClassName(), "CSCC_Codec_RAW");
}
