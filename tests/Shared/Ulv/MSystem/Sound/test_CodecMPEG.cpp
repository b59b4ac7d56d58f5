// The MPEG audio codec: Layer II streams (their frames, priming and padding, exact
// frame counts, seamless loops), Layer III streams (alignment with the input), the
// encoder's refusals, seeking, and the two-slot feeder over a file whose reads are
// still in flight.
#include "Sound/Codecs/MSound_Codec_MPEG.h"
#include "Sound/MWaveform.h"

#include "CodecSupport.h"
#include "MFile_StreamMgr.h"
#include "MRTC_System.h"
#include "MFile_Streams.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using NTestSupport::MessageOf;
using namespace NCodecTest;

namespace
{
// One frame header of an MPEG audio stream, read from its four bytes.
struct SFrame
{
	int m_Version; // 1 = MPEG-1, 2 = MPEG-2, 25 = MPEG-2.5
	int m_Layer;
	bool m_bCRC;
	int m_BitrateIndex;
	int m_Rate;
	int m_Mode; // 0 stereo, 1 joint stereo, 2 dual channel, 3 mono
	int m_Size; // bytes of the whole frame
};

// The frames of a stream, header after header; fails the test on a lost sync.
std::vector<SFrame> Frames(const std::vector<uint8>& _l)
{
	static const int lRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
	static const int lKbps1L2[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
	static const int lKbps1L3[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
	static const int lKbps2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
	std::vector<SFrame> lFrames;
	size_t Pos = 0;
	while (Pos + 4 <= _l.size())
	{
		const uint8* p = &_l[Pos];
		if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
		{
			ADD_FAILURE() << "no frame header at " << Pos;
			break;
		}
		SFrame F;
		const int VersionBits = (p[1] >> 3) & 3;
		F.m_Version = VersionBits == 3 ? 1 : VersionBits == 2 ? 2 : 25;
		F.m_Layer = 4 - ((p[1] >> 1) & 3);
		F.m_bCRC = (p[1] & 1) == 0;
		F.m_BitrateIndex = p[2] >> 4;
		F.m_Rate = lRates[F.m_Version == 1 ? 0 : F.m_Version == 2 ? 1 : 2][(p[2] >> 2) & 3];
		const int Padding = (p[2] >> 1) & 1;
		F.m_Mode = p[3] >> 6;
		const int Kbps = F.m_Version == 1 ? (F.m_Layer == 2 ? lKbps1L2 : lKbps1L3)[F.m_BitrateIndex] : lKbps2[F.m_BitrateIndex];
		const int Factor = (F.m_Layer == 3 && F.m_Version != 1) ? 72 : 144;
		F.m_Size = Factor * Kbps * 1000 / F.m_Rate + Padding;
		if (F.m_Size <= 4)
		{
			ADD_FAILURE() << "bad frame header at " << Pos;
			break;
		}
		lFrames.push_back(F);
		Pos += size_t(F.m_Size);
	}
	return lFrames;
}

std::vector<double> Channel(const std::vector<double>& _l, int _nChannels, int _c)
{
	std::vector<double> lOut;
	for (size_t i = size_t(_c); i < _l.size(); i += size_t(_nChannels))
		lOut.push_back(_l[i]);
	return lOut;
}
} // namespace

TEST(CodecMPEG, Layer2FramesHoldPrimingWaveAndPadding)
{
	const struct
	{
		int m_nFrames, m_nChannels, m_Rate;
		int m_Version, m_BitrateIndex, m_Mode;
	} lCases[] = {
		{1152, 1, 32000, 1, 9, 3},     // exactly one frame of wave
		{2 * 1152 + 100, 2, 44100, 1, 9, 1},
		{3000, 1, 22050, 2, 9, 3},     // MPEG-2 rates: 80 kbit/s, the same table entry
		{1500, 2, 16000, 2, 9, 1},
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(testing::Message() << Case.m_nFrames << " frames, " << Case.m_nChannels << " channels, "
										<< Case.m_Rate << " Hz");
		const CEncoded Enc = Encode("MPEG", Format(Case.m_nFrames, Case.m_nChannels, 2, Case.m_Rate),
			Signal(Case.m_nFrames, Case.m_nChannels, 2, 64));
		const std::vector<SFrame> lFrames = Frames(Enc.m_lBytes);
		EXPECT_EQ(int(lFrames.size()), 1 + Case.m_nFrames / 1152 + 4);
		for (const SFrame& F : lFrames)
		{
			EXPECT_EQ(F.m_Layer, 2);
			EXPECT_EQ(F.m_Version, Case.m_Version);
			EXPECT_EQ(F.m_Rate, Case.m_Rate);
			EXPECT_EQ(F.m_BitrateIndex, Case.m_BitrateIndex);
			EXPECT_FALSE(F.m_bCRC);
			// Two channels are coded joint stereo; a frame that needs no joint coding is
			// marked plain stereo.
			if (Case.m_Mode == 1)
				EXPECT_TRUE(F.m_Mode == 0 || F.m_Mode == 1) << F.m_Mode;
			else
				EXPECT_EQ(F.m_Mode, Case.m_Mode);
		}

		// The decoder drops the priming and delivers exactly the wave's frames.
		CDecoding Dec("MPEG", Enc.m_Format, Enc.m_lBytes);
		ASSERT_TRUE(Dec.m_bOpened);
		EXPECT_EQ(Dec.m_spCodec->m_Format.GetSampleSize(), 2);
		EXPECT_EQ(int64(Dec.All(1000 * Dec.FrameSize()).size()), int64(Case.m_nFrames) * 2 * Case.m_nChannels);
	}
	// The priming frame plus the delay of TwoLAME and the hip decoder; for Layer III the
	// delays of LAME's encoder and of the decoder.
	EXPECT_EQ(CMSound_Codec_MPEG::GetDecoderSkip(16000), 1152 + 481);
	EXPECT_EQ(CMSound_Codec_MPEG::GetDecoderSkip(11025), 576 + 529);
}

TEST(CodecMPEG, Layer2DecodesTheWaveInPlace)
{
	const int nFrames = 6000;
	const std::vector<uint8> lPCM = Signal(nFrames, 1, 2, -1);
	const CEncoded Enc = Encode("MPEG", Format(nFrames, 1, 2, 32000), lPCM);
	CDecoding Dec("MPEG", Enc.m_Format, Enc.m_lBytes);
	const std::vector<double> lIn = ToDouble(lPCM, 2), lOut = ToDouble(Dec.All(), 2);
	ASSERT_EQ(lOut.size(), lIn.size());
	EXPECT_EQ(BestLag(lIn, lOut, 1200), 0);
	EXPECT_GE(SNR(lIn, lOut), 15.0);
}

TEST(CodecMPEG, Layer2LoopsWithoutASeam)
{
	// A sine whose period divides the wave: played in a loop it is one long sine.
	const int nFrames = 2400;
	const std::vector<uint8> lPCM = Signal(nFrames, 2, 2, 100);
	const CEncoded Enc = Encode("MPEG", Format(nFrames, 2, 2, 48000), lPCM);
	CDecoding Dec("MPEG", Enc.m_Format, Enc.m_lBytes);
	const int Bytes = 3 * nFrames * 4 + 400;
	bool bResult = false;
	const std::vector<uint8> lOut = Dec.Get(Bytes, true, &bResult);
	EXPECT_TRUE(bResult);
	ASSERT_EQ(int(lOut.size()), Bytes); // across two ends within one request
	std::vector<uint8> lLooped;
	for (int i = 0; i < 4; i++)
		lLooped.insert(lLooped.end(), lPCM.begin(), lPCM.end());
	lLooped.resize(lOut.size());
	const std::vector<double> lIn = ToDouble(lLooped, 2), lGot = ToDouble(lOut, 2);
	// Around each seam (frames nFrames +- 200 and 2 nFrames +- 200) as good as inside.
	for (int Seam : {nFrames, 2 * nFrames})
	{
		const size_t From = size_t(Seam - 200) * 2, To = size_t(Seam + 200) * 2;
		const std::vector<double> lA(lIn.begin() + From, lIn.begin() + To), lB(lGot.begin() + From, lGot.begin() + To);
		EXPECT_GE(SNR(lA, lB), 15.0) << "seam at " << Seam;
	}
}

TEST(CodecMPEG, Layer3BelowSixteenKilohertzAlignsWithItsInput)
{
	const struct
	{
		int m_nChannels, m_SampleSize, m_Rate;
	} lCases[] = {{1, 2, 11025}, {2, 2, 8000}, {1, 1, 11025}};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(testing::Message() << Case.m_nChannels << " channels, " << Case.m_SampleSize << " bytes, "
										<< Case.m_Rate << " Hz");
		const int nFrames = 5000;
		const std::vector<uint8> lPCM = Signal(nFrames, Case.m_nChannels, Case.m_SampleSize, -1);
		const CEncoded Enc = Encode("MPEG", Format(nFrames, Case.m_nChannels, Case.m_SampleSize, Case.m_Rate), lPCM);
		const std::vector<SFrame> lFrames = Frames(Enc.m_lBytes);
		ASSERT_FALSE(lFrames.empty());
		EXPECT_EQ(lFrames[0].m_Layer, 3);
		EXPECT_EQ(lFrames[0].m_Rate, Case.m_Rate);

		// An 8-bit wave decodes as 16-bit.
		CDecoding Dec("MPEG", Enc.m_Format, Enc.m_lBytes);
		ASSERT_TRUE(Dec.m_bOpened);
		EXPECT_EQ(Dec.m_spCodec->m_Format.GetSampleSize(), 2);
		const std::vector<uint8> lOut = Dec.All();
		ASSERT_EQ(int(lOut.size()), nFrames * 2 * Case.m_nChannels);
		const std::vector<double> lIn = Channel(ToDouble(lPCM, Case.m_SampleSize), Case.m_nChannels, 0);
		const std::vector<double> lGot = Channel(ToDouble(lOut, 2), Case.m_nChannels, 0);
		EXPECT_EQ(BestLag(lIn, lGot, 1200), 0);
	}
}

TEST(CodecMPEG, EncoderRefusals)
{
	const struct
	{
		int m_nFrames, m_nChannels, m_SampleSize, m_Rate;
		const char* m_pMessage;
	} lCases[] = {
		{1151, 1, 2, 32000, "Too small sample"},
		{2000, 1, 2, 30000, "Sampelrate is not supported"},
		{2000, 3, 2, 32000, "Error unsupported number of channels in sample"},
		{2000, 3, 2, 11025, "Lame Encoder Failed"}, // LAME takes at most two channels
	};
	for (const auto& Case : lCases)
	{
		spCWaveform spWave = new CWaveform;
		spWave->WT_Create(Case.m_nFrames, Case.m_nChannels, Case.m_SampleSize == 1 ? IMAGE_FORMAT_GRAY8 : IMAGE_FORMAT_GRAY16);
		spWave->WT_SetSampleRate(Case.m_Rate);
		CWaveform Target;
		EXPECT_EQ(MessageOf([&] { spWave->CompressSound("MPEG", &Target, 1.0f, 1.0f, 0); }), Case.m_pMessage);
	}
}

TEST(CodecMPEG, SeekingAnywhereButTheStartChangesNothing)
{
	const int nFrames = 3000;
	const CEncoded Enc = Encode("MPEG", Format(nFrames, 1, 2, 32000), Signal(nFrames, 1, 2, 0));
	CDecoding Plain("MPEG", Enc.m_Format, Enc.m_lBytes), Sought("MPEG", Enc.m_Format, Enc.m_lBytes);
	EXPECT_EQ(Plain.Get(1000, false), Sought.Get(1000, false));
	EXPECT_FALSE(Sought.m_spCodec->SeekData(5));
	EXPECT_FALSE(Sought.m_spCodec->SeekData(-1));
	EXPECT_EQ(Plain.Get(3000, false), Sought.Get(3000, false));
	// Frame 0 starts again.
	CDecoding Fresh("MPEG", Enc.m_Format, Enc.m_lBytes);
	EXPECT_TRUE(Sought.m_spCodec->SeekData(0));
	EXPECT_EQ(Sought.All(), Fresh.All());
}

TEST(CodecMPEG, DefaultCodecOfTheCompressorRoundTrips)
{
	const int nFrames = 2500;
	spCWaveform spWave = new CWaveform;
	spWave->WT_Create(nFrames, 2, IMAGE_FORMAT_GRAY16);
	spWave->WT_SetSampleRate(22050);
	const std::vector<uint8> lPCM = Signal(nFrames, 2, 2, 50);
	memcpy(spWave->Lock(), lPCM.data(), lPCM.size());
	spWave->Unlock();
	CWaveform Coded;
	spWave->CompressSound(nullptr, &Coded, 1.0f, 1.0f, 0);
	const uint8* pBlock = (const uint8*)Coded.LockCompressed();
	EXPECT_EQ(std::string((const char*)pBlock, 4), "MPEG");
	Coded.Unlock();
	CWaveform Back;
	Coded.Decompress(&Back);
	EXPECT_EQ(Back.WT_GetSampleCount(), nFrames);
	EXPECT_EQ(Back.WT_GetChnCount(), 2);
	EXPECT_EQ(Back.GetFormat(), IMAGE_FORMAT_GRAY16);
}

namespace
{
// A memory stream whose reads stay in flight while held.
class CHeldStream : public CStream_Memory
{
public:
	bool m_bHold = true;
	int m_nPolls = 0;
	CHeldStream(void* _pBlock, int _Length) : CStream_Memory(_pBlock, _Length, _Length) {}
	bool Read(CAsyncRequest* _pRequest) override
	{
		m_nPolls++;
		return m_bHold ? false : CStream_Memory::Read(_pRequest);
	}
	using CStream_Memory::Read;
};
} // namespace

TEST(CodecMPEG, ReadsInFlightNeverBlockTheDecoder)
{
	const int nFrames = 20000;
	const CEncoded Enc = Encode("MPEG", Format(nFrames, 2, 2, 44100), Signal(nFrames, 2, 2, 90));
	CDecoding Reference("MPEG", Enc.m_Format, Enc.m_lBytes);
	const std::vector<uint8> lExpect = Reference.All();

	std::vector<uint8> lBytes = Enc.m_lBytes;
	CHeldStream Stream(lBytes.data(), int(lBytes.size()));
	CCFile File;
	File.Open(&Stream, FILEMODE_READ | FILEMODE_BINARY, false);
	spCSCC_Codec spCodec = CreateCodec("MPEG");
	spCodec->SetFile(&File);
	spCodec->m_Format = Enc.m_Format;
	ASSERT_TRUE(spCodec->CreateDecoder(0));
	std::vector<uint8> lOut(size_t(nFrames) * 4);
	void* p = lOut.data();
	int n = int(lOut.size());
	// While the read is in flight: true, nothing produced, asked again on every call.
	for (int i = 0; i < 3; i++)
	{
		bool bProduced = false;
		EXPECT_TRUE(spCodec->GetData(&p, &n, false, &bProduced));
		EXPECT_FALSE(bProduced);
		EXPECT_EQ(n, int(lOut.size()));
	}
	EXPECT_GE(Stream.m_nPolls, 3);
	Stream.m_bHold = false;
	for (int i = 0; i < 1000 && n > 0; i++)
	{
		bool bProduced = false;
		if (!spCodec->GetData(&p, &n, false, &bProduced))
			break;
	}
	EXPECT_EQ(n, 0);
	EXPECT_EQ(lOut, lExpect);
	spCodec = nullptr;
	File.Close();
}

TEST(CodecMPEG, DecodesFromAFileServedByWorkerThreads)
{
	NTestSupport::CTempFolder Folder;
	const int nFrames = 30000;
	const CEncoded Enc = Encode("MPEG", Format(nFrames, 1, 2, 32000), Signal(nFrames, 1, 2, 90));
	const std::string Path = Folder.File("w.mp2");
	NTestSupport::WriteBytes(Path, Enc.m_lBytes);
	CDecoding Reference("MPEG", Enc.m_Format, Enc.m_lBytes);
	const std::vector<uint8> lExpect = Reference.All();

	MRTC_SystemInfo::OS_FileSetThreaded(true);
	std::vector<uint8> lOut;
	{
		CCFile File;
		File.OpenExt(Path.c_str(), FILEMODE_READ | FILEMODE_BINARY, COMPRESSTYPE_NONE, COMPRESSLEVEL_NORMAL, 1.0f, 2, 4096);
		spCSCC_Codec spCodec = CreateCodec("MPEG");
		spCodec->SetFile(&File);
		spCodec->m_Format = Enc.m_Format;
		EXPECT_TRUE(spCodec->CreateDecoder(0));
		// The calls that find a read in flight return at once; the stream completes on
		// later calls.
		std::vector<uint8> lChunk(4096);
		for (int i = 0; i < 10000000 && lOut.size() < lExpect.size(); i++)
		{
			void* p = lChunk.data();
			int n = int(lChunk.size());
			bool bProduced = false;
			const bool bMore = spCodec->GetData(&p, &n, false, &bProduced);
			lOut.insert(lOut.end(), lChunk.begin(), lChunk.begin() + (int(lChunk.size()) - n));
			if (!bMore)
				break;
		}
		spCodec = nullptr;
		File.Close();
	}
	MRTC_SystemInfo::OS_FileSetThreaded(false);
	EXPECT_EQ(lOut, lExpect);
}

TEST(CodecMPEG, AFileEndingBeforeTheWaveIsTooLittleData)
{
	const int nFrames = 60000;
	const CEncoded Enc = Encode("MPEG", Format(nFrames, 1, 2, 32000), Signal(nFrames, 1, 2, 90));
	ASSERT_GT(Enc.m_lBytes.size(), 32768u);
	const std::vector<uint8> lCut(Enc.m_lBytes.begin(), Enc.m_lBytes.begin() + 20000); // inside the second slot
	CDecoding Dec("MPEG", Enc.m_Format, lCut);
	EXPECT_EQ(MessageOf([&] { Dec.All(); }), "Too little data in MPEG");
}

TEST(CodecMPEG, FFmpegReadsBothLayers)
{
	if (!HaveFFmpeg())
		GTEST_SKIP() << "ffmpeg is not installed";
	NTestSupport::CTempFolder Folder;
	// Layer II: ffmpeg decodes every frame, priming and padding included.
	const int nFrames = 2 * 1152 + 10;
	const CEncoded L2 = Encode("MPEG", Format(nFrames, 2, 2, 32000), Signal(nFrames, 2, 2, 64));
	NTestSupport::WriteBytes(Folder.File("l2.mp2"), L2.m_lBytes);
	EXPECT_EQ(FFmpegFrames(Folder.File("l2.mp2"), "mp3", 2), int64(1152) * (1 + 2 + 4));
	// Layer III: ffmpeg finds a stream it can decode, at least as long as the wave.
	const CEncoded L3 = Encode("MPEG", Format(4000, 1, 2, 11025), Signal(4000, 1, 2, 64));
	NTestSupport::WriteBytes(Folder.File("l3.mp3"), L3.m_lBytes);
	EXPECT_GE(FFmpegFrames(Folder.File("l3.mp3"), "mp3", 1), 4000 - 1105);
}

TEST(CodecMPEG, CallsOutOfOrderAndFormatsWithoutADecoding)
{
	// Encoding: nothing before CreateEncoder; sample sizes and channel counts the
	// encoders cannot read, given after the encoder was made.
	const struct
	{
		int m_Rate;
		int m_SampleSize;
		int m_nChannels;
		const char* m_pMessage;
	} lCases[] = {{32000, 3, 1, "I have no idea how 24 data is saved. Implement"},
		{11025, 4, 1, "I have no idea how 32 data is saved. Implement"}, {32000, 5, 1, "Sampleformat unsupported"},
		{11025, 2, 0, "Sampleformat unsupported"}};
	std::vector<uint8> lData(4096);
	for (const auto& c : lCases)
	{
		TList_Vector<uint8> lBytes;
		CCFile File;
		File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
		spCSCC_Codec spCodec = CreateCodec("MPEG");
		spCodec->Init(Format(2000, 1, 2, c.m_Rate), 4000, &File);
		void* p = lData.data();
		int n = int(lData.size());
		EXPECT_EQ(MessageOf([&] { spCodec->AddData(&p, &n); }), "AddData before CreateEncoder.");
		ASSERT_TRUE(spCodec->CreateEncoder(1.0f));
		spCodec->m_Format.SetSampleSize(c.m_SampleSize);
		spCodec->m_Format.SetChannels(c.m_nChannels);
		EXPECT_EQ(MessageOf([&] { spCodec->AddData(&p, &n); }), c.m_pMessage) << c.m_Rate << " " << c.m_SampleSize;
		spCodec->m_Format = Format(2000, 1, 2, c.m_Rate);
		spCodec->Close();
		File.Close();
	}

	// Decoding: no file, no decoder, no channels, no frames, less than a frame asked.
	const CEncoded Enc = Encode("MPEG", Format(2000, 1, 2, 32000), Signal(2000, 1, 2, 40));
	spCSCC_Codec spFresh = CreateCodec("MPEG");
	EXPECT_FALSE(spFresh->CreateDecoder(0));
	bool bProduced = false;
	void* p = lData.data();
	int n = 100;
	EXPECT_FALSE(spFresh->GetData(&p, &n, false, &bProduced));
	for (const CWaveData& Fmt : {Format(2000, 0, 2, 32000), Format(0, 1, 2, 32000)})
	{
		CDecoding Dec("MPEG", Fmt, Enc.m_lBytes);
		ASSERT_TRUE(Dec.m_bOpened);
		bool bResult = true;
		EXPECT_TRUE(Dec.Get(100, true, &bResult).empty());
		EXPECT_FALSE(bResult);
	}
	CDecoding Dec("MPEG", Enc.m_Format, Enc.m_lBytes);
	bool bResult = false;
	EXPECT_TRUE(Dec.Get(1, false, &bResult).empty());
	EXPECT_TRUE(bResult);
	EXPECT_EQ(Dec.Get(2 * 2000, false).size(), 2u * 2000);
}

TEST(CodecMPEG, BytesThatHoldNoFramesAreTooLittleData)
{
	std::vector<uint8> lJunk(5000);
	for (size_t i = 0; i < lJunk.size(); i++)
		lJunk[i] = uint8(i * 37 + 11) & 0x7F; // never a frame sync
	CDecoding Dec("MPEG", Format(2000, 1, 2, 32000), lJunk);
	ASSERT_TRUE(Dec.m_bOpened);
	EXPECT_EQ(MessageOf([&] { Dec.All(); }), "Too little data in MPEG");
}

TEST(CodecMPEG, EightBitLayer2WavesAndWavesOfMoreChannelsThanTheStream)
{
	// Unsigned 8-bit samples reach Layer II on the 16-bit scale and decode as 16-bit.
	const int nFrames = 6000;
	const std::vector<uint8> lPCM = Signal(nFrames, 1, 1, -1);
	const CEncoded Enc = Encode("MPEG", Format(nFrames, 1, 1, 32000), lPCM);
	CDecoding Dec("MPEG", Enc.m_Format, Enc.m_lBytes);
	ASSERT_TRUE(Dec.m_bOpened);
	EXPECT_EQ(Dec.m_spCodec->m_Format.GetSampleSize(), 2);
	const std::vector<uint8> lOut = Dec.All();
	const std::vector<double> lIn = ToDouble(lPCM, 1), lGot = ToDouble(lOut, 2);
	ASSERT_EQ(lGot.size(), lIn.size());
	EXPECT_EQ(BestLag(lIn, lGot, 1200), 0);
	EXPECT_GE(SNR(lIn, lGot), 15.0);

	// A mono stream read as a wave of three channels feeds every channel.
	CWaveData Three = Enc.m_Format;
	Three.SetChannels(3);
	CDecoding Wide("MPEG", Three, Enc.m_lBytes);
	const std::vector<uint8> lWide = Wide.All(3 * 2 * 500);
	ASSERT_EQ(lWide.size(), lOut.size() * 3);
	for (size_t f = 0; f < size_t(nFrames); f++)
		for (size_t c = 0; c < 3; c++)
			ASSERT_EQ(memcmp(&lWide[(f * 3 + c) * 2], &lOut[f * 2], 2), 0) << "frame " << f << " channel " << c;
}

// A rewind while a slot's read is still in flight drops that read when it lands: the
// stream starts again cleanly from its first byte.
TEST(CodecMPEG, ARewindWhileAReadIsInFlightDropsThatRead)
{
	const int nFrames = 80000;
	const CEncoded Enc = Encode("MPEG", Format(nFrames, 1, 2, 32000), Signal(nFrames, 1, 2, 90));
	ASSERT_GT(Enc.m_lBytes.size(), 3u * 16384);
	CDecoding Reference("MPEG", Enc.m_Format, Enc.m_lBytes);
	const std::vector<uint8> lExpect = Reference.All();

	std::vector<uint8> lBytes = Enc.m_lBytes;
	CHeldStream Stream(lBytes.data(), int(lBytes.size()));
	Stream.m_bHold = false;
	CCFile File;
	File.Open(&Stream, FILEMODE_READ | FILEMODE_BINARY, false);
	spCSCC_Codec spCodec = CreateCodec("MPEG");
	spCodec->SetFile(&File);
	spCodec->m_Format = Enc.m_Format;
	ASSERT_TRUE(spCodec->CreateDecoder(0));
	std::vector<uint8> lOut(lExpect.size());
	void* p = lOut.data();
	int n = 1000;
	bool bProduced = false;
	ASSERT_TRUE(spCodec->GetData(&p, &n, false, &bProduced));
	ASSERT_EQ(n, 0);
	// The next slot's read stays in flight; the decoder rewinds meanwhile.
	Stream.m_bHold = true;
	n = int(lOut.size());
	for (int i = 0; i < 200 && n > 0; i++)
		spCodec->GetData(&p, &n, false, &bProduced);
	ASSERT_GT(n, 0);
	EXPECT_TRUE(spCodec->SeekData(0));
	Stream.m_bHold = false;
	p = lOut.data();
	n = int(lOut.size());
	for (int i = 0; i < 10000 && n > 0; i++)
		if (!spCodec->GetData(&p, &n, false, &bProduced))
			break;
	EXPECT_EQ(n, 0);
	EXPECT_EQ(lOut, lExpect);
	spCodec = nullptr;
	File.Close();
}
