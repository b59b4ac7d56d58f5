// The Vorbis codec: encoder set-up and its refusals, the stream's tag and serial
// number, sample formats, looping, quality of the decoded signal, and ffmpeg's
// reading of the same stream.
#include "Sound/Codecs/MSound_Codec_VORB.h"
#include "Sound/MWaveform.h"

#include "CodecSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using NTestSupport::MessageOf;
using namespace NCodecTest;

namespace
{
bool Contains(const std::vector<uint8>& _l, const char* _pText)
{
	const size_t n = strlen(_pText);
	return std::search(_l.begin(), _l.end(), _pText, _pText + n) != _l.end();
}

// The stream with the serial number (bytes 14-17) and checksum (22-25) of every Ogg
// page cleared; the serial numbers seen.
std::vector<uint8> WithoutSerials(std::vector<uint8> _l, std::vector<uint32>* _pSerials)
{
	size_t Pos = 0;
	while (Pos + 27 <= _l.size())
	{
		EXPECT_EQ(memcmp(&_l[Pos], "OggS", 4), 0) << "page at " << Pos;
		if (memcmp(&_l[Pos], "OggS", 4) != 0)
			break;
		_pSerials->push_back(uint32(_l[Pos + 14] | (_l[Pos + 15] << 8) | (_l[Pos + 16] << 16) | (uint32(_l[Pos + 17]) << 24)));
		const int nSegments = _l[Pos + 26];
		size_t Body = 0;
		for (int i = 0; i < nSegments; i++)
			Body += _l[Pos + 27 + i];
		std::fill(_l.begin() + Pos + 14, _l.begin() + Pos + 18, 0);
		std::fill(_l.begin() + Pos + 22, _l.begin() + Pos + 26, 0);
		Pos += 27 + nSegments + Body;
	}
	EXPECT_EQ(Pos, _l.size());
	return _l;
}
} // namespace

TEST(CodecVORB, RateZeroEncodesAt44100WithTheEncoderTag)
{
	const std::vector<uint8> lPCM = Signal(4410, 1, 2, 100);
	const CEncoded Enc = Encode("VORB", Format(4410, 1, 2, 0), lPCM);
	EXPECT_TRUE(Contains(Enc.m_lBytes, "ENCODER=ZDK"));
	CDecoding Dec("VORB", Format(4410, 1, 2, 0), Enc.m_lBytes);
	ASSERT_TRUE(Dec.m_bOpened);
	EXPECT_EQ(Dec.m_spCodec->m_Format.GetRate(), 44100);
	EXPECT_EQ(Dec.m_spCodec->m_Format.GetChannels(), 1);
}

TEST(CodecVORB, LessThanAFrameIsLeftUnconsumed)
{
	TList_Vector<uint8> lBytes;
	CCFile File;
	File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
	spCSCC_Codec spCodec = CreateCodec("VORB");
	spCodec->Init(Format(10, 2, 2, 22050), 40, &File);
	ASSERT_TRUE(spCodec->CreateEncoder(0.5f));
	uint8 lData[3] = {1, 2, 3};
	void* p = lData;
	int n = 3;
	EXPECT_TRUE(spCodec->AddData(&p, &n));
	EXPECT_EQ(n, 3);
	EXPECT_EQ(p, (void*)lData);
	spCodec->Close();
	File.Close();
}

TEST(CodecVORB, TwoEncodingsDifferOnlyInSerialAndChecksums)
{
	const std::vector<uint8> lPCM = Signal(5000, 2, 2, 0);
	const CEncoded A = Encode("VORB", Format(5000, 2, 2, 22050), lPCM);
	const CEncoded B = Encode("VORB", Format(5000, 2, 2, 22050), lPCM);
	std::vector<uint32> lSerialsA, lSerialsB;
	EXPECT_EQ(WithoutSerials(A.m_lBytes, &lSerialsA), WithoutSerials(B.m_lBytes, &lSerialsB));
	// One logical stream each: one serial number on every page.
	ASSERT_GE(lSerialsA.size(), 3u);
	EXPECT_EQ(std::count(lSerialsA.begin(), lSerialsA.end(), lSerialsA[0]), int64(lSerialsA.size()));
	EXPECT_EQ(std::count(lSerialsB.begin(), lSerialsB.end(), lSerialsB[0]), int64(lSerialsB.size()));
}

TEST(CodecVORB, DecodesToTheEncodedSampleFormatWithinTheNoise)
{
	const struct
	{
		int m_nChannels, m_SampleSize, m_Period;
		double m_MinSNR;
	} lCases[] = {
		{1, 2, 50, 20.0}, // a sine, 16-bit mono
		{2, 2, 73, 20.0}, // a sine, 16-bit stereo
		{1, 1, 50, 20.0}, // a sine, unsigned 8-bit
		{2, 2, 0, 8.0},   // noise
	};
	const int nFrames = 8000;
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(testing::Message() << Case.m_nChannels << " channels, " << Case.m_SampleSize << " bytes, period "
										<< Case.m_Period);
		const std::vector<uint8> lPCM = Signal(nFrames, Case.m_nChannels, Case.m_SampleSize, Case.m_Period);
		const CWaveData Fmt = Format(nFrames, Case.m_nChannels, Case.m_SampleSize, 22050);
		const CEncoded Enc = Encode("VORB", Fmt, lPCM);
		CDecoding Dec("VORB", Fmt, Enc.m_lBytes);
		ASSERT_TRUE(Dec.m_bOpened);
		EXPECT_EQ(Dec.m_spCodec->m_Format.GetSampleSize(), Case.m_SampleSize);
		const std::vector<uint8> lOut = Dec.All();
		ASSERT_EQ(lOut.size(), lPCM.size());
		const double Ratio = SNR(ToDouble(lPCM, Case.m_SampleSize), ToDouble(lOut, Case.m_SampleSize));
		EXPECT_GE(Ratio, Case.m_MinSNR);
		if (Case.m_SampleSize == 1)
		{
			// Unsigned: silence is 128, so a sine of half scale stays within 64..192.
			const auto [Min, Max] = std::minmax_element(lOut.begin(), lOut.end());
			EXPECT_GE(*Min, 50);
			EXPECT_LE(*Max, 206);
		}
	}
}

TEST(CodecVORB, LoopingRewindsWithTheRequestPartlyFilled)
{
	const int nFrames = 3000;
	const std::vector<uint8> lPCM = Signal(nFrames, 1, 2, 40);
	const CWaveData Fmt = Format(nFrames, 1, 2, 22050);
	const CEncoded Enc = Encode("VORB", Fmt, lPCM);
	CDecoding Dec("VORB", Fmt, Enc.m_lBytes);
	ASSERT_TRUE(Dec.m_bOpened);
	const std::vector<uint8> lFirst = Dec.Get(1000, false);
	ASSERT_EQ(lFirst.size(), 1000u);
	Dec.Get(nFrames * 2 - 1000 - 200, false); // up to 200 bytes before the end

	bool bResult = false;
	const std::vector<uint8> lTail = Dec.Get(1000, true, &bResult);
	EXPECT_TRUE(bResult);
	EXPECT_EQ(lTail.size(), 200u); // the rest of the request stays unfilled
	// The next call starts again at frame 0.
	EXPECT_EQ(Dec.Get(1000, true), lFirst);

	// Without looping the end is false.
	CDecoding Once("VORB", Fmt, Enc.m_lBytes);
	Once.Get(nFrames * 2, false);
	bool bMore = true;
	EXPECT_TRUE(Once.Get(100, false, &bMore).empty());
	EXPECT_FALSE(bMore);
}

TEST(CodecVORB, RefusalsAndDamagedStreams)
{
	// An encoder libvorbisenc cannot set up is refused, and the compressor says so.
	spCWaveform spWave = new CWaveform;
	spWave->WT_Create(100, 1, IMAGE_FORMAT_GRAY16);
	spWave->WT_SetSampleRate(262143); // above every rate libvorbisenc has a set-up for
	CWaveform Target;
	EXPECT_EQ(MessageOf([&] { spWave->CompressSound("VORB", &Target, 1.0f, 1.0f, 0); }), "Error creating codec");

	// Bytes that are no Vorbis stream do not open.
	const std::vector<uint8> lJunk(500, 0x4F);
	CDecoding Junk("VORB", Format(10, 1, 2, 22050), lJunk);
	EXPECT_FALSE(Junk.m_bOpened);

	// Sample sizes without a decoding.
	const CEncoded Enc = Encode("VORB", Format(1000, 1, 2, 22050), Signal(1000, 1, 2, 30));
	const struct
	{
		int m_SampleSize;
		const char* m_pMessage;
	} lCases[] = {{3, "24 bit format not supported under vorbisfile"},
		{4, "32 bit format not supported under vorbisfile"}, {5, "Sampleformat unsupported"}};
	for (const auto& Case : lCases)
	{
		CDecoding Dec("VORB", Format(1000, 1, Case.m_SampleSize, 22050), Enc.m_lBytes);
		ASSERT_TRUE(Dec.m_bOpened);
		EXPECT_EQ(MessageOf([&] { Dec.Get(100, false); }), Case.m_pMessage);
	}
}

TEST(CodecVORB, FFmpegDecodesTheSameFrameCount)
{
	if (!HaveFFmpeg())
		GTEST_SKIP() << "ffmpeg is not installed";
	NTestSupport::CTempFolder Folder;
	// Several pages: ffmpeg 5.1 drops the end of a stream whose audio ends on its first
	// pages, whoever wrote it.
	const int nFrames = 70001;
	const CEncoded Enc = Encode("VORB", Format(nFrames, 1, 2, 32000), Signal(nFrames, 1, 2, 64));
	const std::string Path = Folder.File("w.ogg");
	NTestSupport::WriteBytes(Path, Enc.m_lBytes);
	EXPECT_EQ(FFmpegFrames(Path, "ogg", 1), nFrames);
	CDecoding Dec("VORB", Enc.m_Format, Enc.m_lBytes);
	EXPECT_EQ(int64(Dec.All().size()) / 2, nFrames);
}
