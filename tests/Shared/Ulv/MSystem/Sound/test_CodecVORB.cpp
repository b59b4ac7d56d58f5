// The Vorbis codec: encoder set-up and its refusals, the stream's tag and serial
// number, sample formats, looping, quality of the decoded signal, and ffmpeg's
// reading of the same stream.
#include "Sound/Codecs/MSound_Codec_VORB.h"
#include "Sound/MWaveform.h"

#include "CodecSupport.h"
#include "MFile_Streams.h"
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

namespace
{
// A memory stream that delivers nothing once m_bFail is set: the file then raises its
// read-past-end error, as a disk file that fails would.
class CFailingStream : public CStream_Memory
{
public:
	bool m_bFail = false;
	CFailingStream(void* _pBlock, int _Length) : CStream_Memory(_pBlock, _Length, _Length) {}
	uint32 Read(void* _pDest, uint32 _Size) override { return m_bFail ? 0 : CStream_Memory::Read(_pDest, _Size); }
	using CStream_Memory::Read;
};

// A decoder over a failing stream of the bytes.
class CFailingDecoding
{
public:
	std::vector<uint8> m_lBytes;
	CFailingStream m_Stream;
	CCFile m_File;
	spCSCC_Codec m_spCodec = CreateCodec("VORB");
	CFailingDecoding(const CWaveData& _Format, const std::vector<uint8>& _lBytes)
		: m_lBytes(_lBytes), m_Stream(m_lBytes.data(), int(m_lBytes.size()))
	{
		m_File.Open(&m_Stream, FILEMODE_READ | FILEMODE_BINARY, false);
		m_spCodec->SetFile(&m_File);
		m_spCodec->m_Format = _Format;
	}
	~CFailingDecoding()
	{
		m_spCodec = nullptr;
		m_File.Close();
	}
	bool Get(int _nBytes, bool _bLoop = false)
	{
		std::vector<uint8> l(static_cast<size_t>(_nBytes));
		void* p = l.data();
		int n = _nBytes;
		bool bProduced = false;
		return m_spCodec->GetData(&p, &n, _bLoop, &bProduced);
	}
};

// The CRC of an Ogg page (polynomial 0x04C11DB7, no reflection, start 0), computed with
// the checksum field taken as zero.
uint32 OggCRC(const uint8* _p, size_t _n)
{
	uint32 CRC = 0;
	for (size_t i = 0; i < _n; i++)
	{
		CRC ^= uint32((i >= 22 && i < 26) ? 0 : _p[i]) << 24;
		for (int b = 0; b < 8; b++)
			CRC = (CRC & 0x80000000) ? (CRC << 1) ^ 0x04C11DB7 : CRC << 1;
	}
	return CRC;
}

// Offset and length of the n-th Ogg page.
std::pair<size_t, size_t> Page(const std::vector<uint8>& _l, int _n)
{
	size_t Pos = 0;
	for (int i = 0;; i++)
	{
		const int nSegments = _l[Pos + 26];
		size_t Body = 0;
		for (int s = 0; s < nSegments; s++)
			Body += _l[Pos + 27 + s];
		const size_t Len = 27 + size_t(nSegments) + Body;
		if (i == _n)
			return {Pos, Len};
		Pos += Len;
	}
}
} // namespace

TEST(CodecVORB, SeekingGoesToTheFrameAndCallsOutOfOrderAreRefused)
{
	const int nFrames = 8000;
	const CWaveData Fmt = Format(nFrames, 1, 2, 22050);
	const CEncoded Enc = Encode("VORB", Fmt, Signal(nFrames, 1, 2, 40));
	CDecoding Reference("VORB", Fmt, Enc.m_lBytes);
	const std::vector<uint8> lAll = Reference.All();
	ASSERT_EQ(lAll.size(), size_t(nFrames) * 2);

	CDecoding Dec("VORB", Fmt, Enc.m_lBytes);
	EXPECT_TRUE(Dec.m_spCodec->SeekData(3000));
	EXPECT_EQ(Dec.Get(4000, false), std::vector<uint8>(lAll.begin() + 6000, lAll.begin() + 10000));
	EXPECT_TRUE(Dec.m_spCodec->SeekData(0));
	EXPECT_EQ(Dec.Get(200, false), std::vector<uint8>(lAll.begin(), lAll.begin() + 200));
	EXPECT_EQ(MessageOf([&] { Dec.m_spCodec->SeekData(nFrames + 100); }), "Seekerror in stream");
	// A second CreateDecoder at the stream's start opens it afresh.
	Dec.m_File.Seek(0);
	ASSERT_TRUE(Dec.m_spCodec->CreateDecoder(0));
	EXPECT_EQ(Dec.Get(200, false), std::vector<uint8>(lAll.begin(), lAll.begin() + 200));

	// A codec that was not set up for the direction asked.
	spCSCC_Codec spFresh = CreateCodec("VORB");
	spFresh->m_Format = Fmt;
	uint8 lData[8] = {};
	void* p = lData;
	int n = 8;
	bool bProduced = false;
	EXPECT_EQ(MessageOf([&] { spFresh->SeekData(0); }), "Seekerror in stream");
	EXPECT_EQ(MessageOf([&] { spFresh->GetData(&p, &n, false, &bProduced); }), "GetData before CreateDecoder.");
	EXPECT_EQ(MessageOf([&] { spFresh->AddData(&p, &n); }), "AddData before CreateEncoder.");
	EXPECT_FALSE(spFresh->CreateDecoder(0)); // no file
}

TEST(CodecVORB, TheEncoderRefusesSampleFormatsItCannotReadAndCanStartAgain)
{
	const struct
	{
		int m_SampleSize;
		int m_nChannels; // given after the encoder was made
		const char* m_pMessage;
	} lCases[] = {{3, 1, "I have no idea how 24 data is saved. Implement"},
		{4, 1, "I have no idea how 32 data is saved. Implement"}, {5, 1, "Sampleformat unsupported"},
		{2, 0, "Sampleformat unsupported"}};
	for (const auto& c : lCases)
	{
		TList_Vector<uint8> lBytes;
		CCFile File;
		File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
		spCSCC_Codec spCodec = CreateCodec("VORB");
		spCodec->Init(Format(100, 1, c.m_SampleSize, 22050), 0, &File);
		ASSERT_TRUE(spCodec->CreateEncoder(0.5f));
		spCodec->m_Format.SetChannels(c.m_nChannels);
		std::vector<uint8> lData(64);
		void* p = lData.data();
		int n = 64;
		EXPECT_EQ(MessageOf([&] { spCodec->AddData(&p, &n); }), c.m_pMessage) << c.m_SampleSize << " " << c.m_nChannels;
		spCodec->m_Format.SetChannels(1);
		spCodec->m_Format.SetSampleSize(2);
		spCodec->Close();
		File.Close();
	}

	// A second CreateEncoder drops the first encoder's state; the stream it writes then
	// decodes on its own.
	const int nFrames = 4000;
	const std::vector<uint8> lPCM = Signal(nFrames, 1, 2, 50);
	TList_Vector<uint8> lFirst, lSecond;
	CCFile First, Second;
	First.Open(lFirst, FILEMODE_WRITE | FILEMODE_BINARY);
	Second.Open(lSecond, FILEMODE_WRITE | FILEMODE_BINARY);
	spCSCC_Codec spCodec = CreateCodec("VORB");
	spCodec->Init(Format(nFrames, 1, 2, 22050), uint32(lPCM.size()), &First);
	ASSERT_TRUE(spCodec->CreateEncoder(0.5f));
	spCodec->SetFile(&Second);
	ASSERT_TRUE(spCodec->CreateEncoder(0.5f));
	void* p = (void*)lPCM.data();
	int n = int(lPCM.size());
	EXPECT_TRUE(spCodec->AddData(&p, &n));
	spCodec->Close();
	First.Close();
	Second.Close();
	CDecoding Dec("VORB", Format(nFrames, 1, 2, 22050), std::vector<uint8>(lSecond.GetBasePtr(), lSecond.GetBasePtr() + lSecond.Len()));
	ASSERT_TRUE(Dec.m_bOpened);
	const std::vector<uint8> lOut = Dec.All();
	ASSERT_EQ(lOut.size(), lPCM.size());
	EXPECT_GE(SNR(ToDouble(lPCM, 2), ToDouble(lOut, 2)), 20.0);
}

TEST(CodecVORB, DamagedCutAndFailingStreamsGiveClearErrors)
{
	const int nFrames = 40000;
	const CWaveData Fmt = Format(nFrames, 1, 2, 22050);
	const CEncoded Enc = Encode("VORB", Fmt, Signal(nFrames, 1, 2, 0));
	ASSERT_GE(Enc.m_lBytes.size(), 6000u);

	// An audio page whose bytes were damaged is a hole in the stream.
	{
		std::vector<uint8> lBytes = Enc.m_lBytes;
		const std::pair<size_t, size_t> Audio = Page(lBytes, 3);
		for (size_t i = Audio.first + Audio.second / 2; i < Audio.first + Audio.second / 2 + 16; i++)
			lBytes[i] ^= 0x5A;
		CDecoding Dec("VORB", Fmt, lBytes);
		ASSERT_TRUE(Dec.m_bOpened);
		EXPECT_EQ(MessageOf([&] { Dec.All(); }), "Streaming error");
	}
	// A stream cut short ends early, without an error.
	{
		const std::vector<uint8> lCut(Enc.m_lBytes.begin(), Enc.m_lBytes.begin() + Enc.m_lBytes.size() / 2);
		CDecoding Dec("VORB", Fmt, lCut);
		ASSERT_TRUE(Dec.m_bOpened);
		const std::vector<uint8> lOut = Dec.All();
		EXPECT_GT(lOut.size(), 0u);
		EXPECT_LT(lOut.size(), size_t(nFrames) * 2);
	}
	// A rate the wave's record cannot hold (above 18 bits): not opened.
	{
		std::vector<uint8> lBytes = Enc.m_lBytes;
		const std::pair<size_t, size_t> Ident = Page(lBytes, 0);
		uint8* pRate = &lBytes[Ident.first + 27 + lBytes[Ident.first + 26] + 12];
		ASSERT_EQ(pRate[0] | (pRate[1] << 8) | (pRate[2] << 16), 22050);
		pRate[0] = 0x00;
		pRate[1] = 0x00;
		pRate[2] = 0x04; // 262144 Hz
		const uint32 CRC = OggCRC(&lBytes[Ident.first], Ident.second);
		for (int i = 0; i < 4; i++)
			lBytes[Ident.first + 22 + i] = uint8(CRC >> (8 * i));
		CDecoding Dec("VORB", Fmt, lBytes);
		EXPECT_FALSE(Dec.m_bOpened);
	}
	// The file fails while the stream is read or sought: the file's own error comes
	// through from the call that met it, once, and the stream reads on when the file
	// does.
	{
		CFailingDecoding Dec(Fmt, Enc.m_lBytes);
		ASSERT_TRUE(Dec.m_spCodec->CreateDecoder(0));
		EXPECT_TRUE(Dec.Get(2000));
		Dec.m_Stream.m_bFail = true;
		std::string Message;
		for (int i = 0; i < 100 && Message.empty(); i++)
			Message = MessageOf([&] { Dec.Get(4000); });
		EXPECT_NE(Message.find("Read past end of file"), std::string::npos) << Message;
		const std::string Seek = MessageOf([&] { Dec.m_spCodec->SeekData(30000); });
		EXPECT_NE(Seek.find("Read past end of file"), std::string::npos) << Seek;
		Dec.m_Stream.m_bFail = false;
		EXPECT_EQ(MessageOf([&] { Dec.Get(2000); }), "");
		EXPECT_EQ(MessageOf([&] { Dec.m_spCodec->SeekData(100); }), "");
		EXPECT_EQ(MessageOf([&] { Dec.Get(2000); }), "");
	}
}
