// The Xbox ADPCM codec and its coder: the format record, block layout and decoding by
// hand, padding to whole blocks with its warning, 8-bit input, the start-index search
// on silence, the coder's own decoder on sines, and what the codec refuses.
#include "Sound/Codecs/MSound_Codec_XACM.h"
#include "Sound/Codecs/MSound_XboxAdpcm.h"
#include "Sound/MWaveform.h"

#include "CodecSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using NTestSupport::MessageOf;
using namespace NCodecTest;

namespace
{
// Joins each low and high byte by hand, so the result does not depend on the host's byte order:
// 0x00, 0x80 becomes 0x8000, or -32768. An odd last byte is dropped by the halved size.
std::vector<int16> ToInt16(const std::vector<uint8>& _lPCM)
{
	std::vector<int16> l(_lPCM.size() / 2);
	for (size_t i = 0; i < l.size(); i++)
		l[i] = int16(uint16(_lPCM[2 * i] | (_lPCM[2 * i + 1] << 8)));
	return l;
}


// The check on Init is EXPECT, not ASSERT, because gtest's ASSERT macros return without a value
// and cannot stand in a function that returns the coder.
CXboxAdpcmCoder Coder(int _nChannels, int _Mode)
{
	CXboxAdpcmFormat Format;
	CXboxAdpcmCoder::MakeFormat(_nChannels, 22050, 64, Format);
	CXboxAdpcmCoder Coder;
	EXPECT_TRUE(Coder.Init(Format, _Mode));
	return Coder;
}
} // namespace

TEST(CodecXACM, FormatRecordsAreTheStoredLayout)
{
	CXboxAdpcmFormat Mono, Stereo, Pcm;
	CXboxAdpcmCoder::MakeFormat(1, 22050, 64, Mono);
	CXboxAdpcmCoder::MakeFormat(2, 44100, 64, Stereo);
	CXboxAdpcmCoder::MakePcmFormat(2, 44100, Pcm);
	uint8 lBytes[20];
	Mono.GetBytes(lBytes);
	// Tag 105, 1 channel, 22050 Hz, 36 x 22050 / 64 = 12403 bytes/s, align 36, 4 bits,
	// extra 2, 64 samples per block.
	const uint8 lMono[20] = {105, 0, 1, 0, 0x22, 0x56, 0, 0, 0x73, 0x30, 0, 0, 36, 0, 4, 0, 2, 0, 64, 0};
	// Comparing raw bytes pins field order, width and little-endian storage together: 22050 is
	// 0x5622, stored as 0x22, 0x56.
	EXPECT_EQ(0, memcmp(lBytes, lMono, 20));
	// Each channel takes 36 bytes a block: a 4-byte header holding the first sample, then 63 codes
	// of 4 bits, rounded up to 32 bytes.
	EXPECT_EQ(Stereo.m_BlockAlign, 72);
	EXPECT_EQ(Stereo.m_AvgBytesPerSec, 72u * 44100u / 64u);
	EXPECT_TRUE(CXboxAdpcmCoder::IsValidFormat(Mono));
	EXPECT_TRUE(CXboxAdpcmCoder::IsValidFormat(Stereo));
	EXPECT_TRUE(CXboxAdpcmCoder::IsValidPcmFormat(Pcm));
	EXPECT_EQ(Pcm.m_BlockAlign, 4);

	// MakeFormat fills in a record for three channels without refusing it; the refusal is expected
	// from IsValidFormat and from Init.
	CXboxAdpcmFormat Three;
	CXboxAdpcmCoder::MakeFormat(3, 22050, 64, Three);
	EXPECT_FALSE(CXboxAdpcmCoder::IsValidFormat(Three));
	CXboxAdpcmFormat Bad = Mono;
	Bad.m_BlockAlign = 40;
	EXPECT_FALSE(CXboxAdpcmCoder::IsValidFormat(Bad));
	CXboxAdpcmCoder Refusing;
	EXPECT_FALSE(Refusing.Init(Three, CXboxAdpcmCoder::MODE_WHOLEFILE));
}

TEST(CodecXACM, HandMadeBlockDecodesAsImaAdpcm)
{
	// Header: sample 0, step index 0; codes 7, 15, then zeros.
	uint8 lBlock[36] = {};
	// The low half of a byte is decoded first, so 0xF7 gives code 7 and then code 15.
	lBlock[4] = 0xF7;
	CXboxAdpcmCoder Dec = Coder(1, CXboxAdpcmCoder::MODE_DECODE);
	int16 lOut[64];
	ASSERT_TRUE(Dec.Convert(lBlock, lOut, 1));
	// 7: +(0 + 7 + 3 + 1), index 8 (step 16); 15: -(2 + 16 + 8 + 4), index 16 (step 34);
	// 0: +4, index 15 (31); 0: +3, index 14.
	EXPECT_EQ(lOut[0], 0);
	EXPECT_EQ(lOut[1], 11);
	EXPECT_EQ(lOut[2], -19);
	EXPECT_EQ(lOut[3], -15);
	EXPECT_EQ(lOut[4], -12);

	// The step table has 89 entries, 0 to 88, so 89 is the first index that must be refused. The
	// rest of the block is the one that has just decoded.
	lBlock[2] = 89; // a step index past the table
	EXPECT_FALSE(Dec.Convert(lBlock, lOut, 1));
}

TEST(CodecXACM, FramesArePaddedToWholeBlocks)
{
	// Sizes follow from rounding up to blocks of 64 frames at 36 bytes a channel: 100 mono frames
	// need 2 blocks, so 72 bytes and 128 frames; 65 stereo frames need 2 blocks of 72, so 144
	// bytes.
	const struct
	{
		int m_nFrames, m_nChannels;
		size_t m_Bytes;
		uint32 m_FrameCount;
		bool m_bWarning;
	} lCases[] = {
		{100, 1, 72, 128, true},
		{128, 1, 72, 128, false},
		{64, 2, 72, 64, false},
		{65, 2, 144, 128, true},
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(testing::Message() << Case.m_nFrames << " frames, " << Case.m_nChannels << " channels");
		CConsoleCapture Console;
		// The coder prints its report to stdout. gtest allows one stdout capture at a time, so
		// each must be ended before the next begins.
		testing::internal::CaptureStdout();
		const CEncoded Enc = Encode("XACM", Format(Case.m_nFrames, Case.m_nChannels, 2, 22050),
			Signal(Case.m_nFrames, Case.m_nChannels, 2, 30));
		testing::internal::GetCapturedStdout();
		EXPECT_EQ(Enc.m_lBytes.size(), Case.m_Bytes);
		// The encoded format counts the added silence too, so the original length cannot be read
		// back from it.
		EXPECT_EQ(Enc.m_Format.GetNumSamples(), Case.m_FrameCount);
		EXPECT_EQ(Console.Has("Warning, sample is not aligned on 64 sample boundrary. Silence will be added"),
			Case.m_bWarning);
	}
}

TEST(CodecXACM, EightBitSamplesBecomeSixteenBit)
{
	CConsoleCapture Console;
	// 64 mono samples fill exactly one block, so no padding enters the result.
	std::vector<uint8> lPCM(64, 200);
	lPCM[0] = 0;
	testing::internal::CaptureStdout();
	const CEncoded Enc = Encode("XACM", Format(64, 1, 1, 11025), lPCM);
	testing::internal::GetCapturedStdout();
	EXPECT_TRUE(Console.Has("Warning, converting 8 bit sample to 16 bit"));
	ASSERT_EQ(Enc.m_lBytes.size(), 36u);
	// The header holds the first sample: (0 - 128) x 256.
	EXPECT_EQ(int16(uint16(Enc.m_lBytes[0] | (Enc.m_lBytes[1] << 8))), -32768);
	CXboxAdpcmCoder Dec = Coder(1, CXboxAdpcmCoder::MODE_DECODE);
	int16 lOut[64];
	ASSERT_TRUE(Dec.Convert(Enc.m_lBytes.data(), lOut, 1));
	// (200 - 128) x 256 = 18432, reached within the step the codes climb by.
	EXPECT_NEAR(lOut[63], 18432, 2000);
}

TEST(CodecXACM, SilenceGivesZeroCodesAndStartIndexZero)
{
	testing::internal::CaptureStdout();
	const CEncoded Enc = Encode("XACM", Format(192, 2, 2, 22050), std::vector<uint8>(192 * 4, 0));
	const std::string Out = testing::internal::GetCapturedStdout();
	EXPECT_NE(Out.find("Using whole file encoding...\n"), std::string::npos);
	EXPECT_NE(Out.find("Difference between original and decoded streams: 0x0\n"), std::string::npos);
	EXPECT_NE(Out.find("Step index chosen: 0\n"), std::string::npos);
	ASSERT_EQ(Enc.m_lBytes.size(), 3u * 72u);
	// At index 0 the step is 7 and code 0 moves the decoded sample by 7 >> 3 = 0, so all-zero
	// blocks decode to exact silence.
	for (size_t i = 0; i < Enc.m_lBytes.size(); i++)
		EXPECT_EQ(Enc.m_lBytes[i], 0) << "byte " << i;
}

TEST(CodecXACM, CoderRestoresSinesInEveryMode)
{
	for (int nChannels = 1; nChannels <= 2; nChannels++)
		for (int Mode : {int(CXboxAdpcmCoder::MODE_ENCODE), int(CXboxAdpcmCoder::MODE_WHOLEFILE), int(CXboxAdpcmCoder::MODE_PERBLOCK)})
		{
			SCOPED_TRACE(testing::Message() << nChannels << " channels, mode " << Mode);
			const int nBlocks = 40;
			const std::vector<int16> lIn = ToInt16(Signal(nBlocks * 64, nChannels, 2, 45, 0.6));
			CXboxAdpcmCoder Enc = Coder(nChannels, Mode);
			std::vector<uint8> lCoded(size_t(nBlocks) * Enc.GetBlockSize());
			testing::internal::CaptureStdout();
			ASSERT_TRUE(Enc.Convert(lIn.data(), lCoded.data(), nBlocks));
			const std::string Out = testing::internal::GetCapturedStdout();
			EXPECT_NE(Out.find("Difference between original and decoded streams: 0x"), std::string::npos);

			CXboxAdpcmCoder Dec = Coder(nChannels, CXboxAdpcmCoder::MODE_DECODE);
			std::vector<int16> lOut(lIn.size());
			ASSERT_TRUE(Dec.Convert(lCoded.data(), lOut.data(), nBlocks));
			// A sine coded at 4 bits a sample keeps a ratio well above 25 dB.
			EXPECT_GT(SNR(ToDouble(lIn), ToDouble(lOut)), 25.0);
			// The encoder's recorded error must equal the one measured on a separate decoder's
			// output. This fails if the two predict even slightly differently, which the ratio
			// above could hide.
			EXPECT_EQ(Dec.Difference(lIn.data(), lOut.data(), nBlocks), Enc.m_LastDifference);
		}
}

TEST(CodecXACM, SearchKeepsTheLowestError)
{
	// A loud start needs a large step: index 0 would take many samples to get there.
	std::vector<int16> lIn(64 * 4);
	// The sign flips every eight samples, starting at -20000, so each flip is a jump of 40000.
	for (size_t i = 0; i < lIn.size(); i++)
		lIn[i] = int16((i & 8) ? 20000 : -20000);
	CXboxAdpcmCoder Search = Coder(1, CXboxAdpcmCoder::MODE_WHOLEFILE);
	std::vector<uint8> lCoded(4 * 36);
	testing::internal::CaptureStdout();
	ASSERT_TRUE(Search.Convert(lIn.data(), lCoded.data(), 4));
	CXboxAdpcmCoder Plain = Coder(1, CXboxAdpcmCoder::MODE_ENCODE);
	std::vector<uint8> lPlain(4 * 36);
	ASSERT_TRUE(Plain.Convert(lIn.data(), lPlain.data(), 4));
	testing::internal::GetCapturedStdout();
	EXPECT_GT(Search.m_LastChosenIndex, 0);
	EXPECT_LT(Search.m_LastDifference, Plain.m_LastDifference);
	// Byte 2 of a block header is the step index in force before that block's first code, so the
	// first block shows the index the search settled on.
	EXPECT_EQ(lCoded[2], uint8(Search.m_LastChosenIndex)); // the first header's index
}

TEST(CodecXACM, DecoderIsNativeAndDecompressingIsAnError)
{
	const CEncoded Enc = [] {
		testing::internal::CaptureStdout();
		CEncoded e = Encode("XACM", Format(64, 1, 2, 22050), Signal(64, 1, 2, 20));
		testing::internal::GetCapturedStdout();
		return e;
	}();
	CDecoding Dec("XACM", Enc.m_Format, Enc.m_lBytes);
	ASSERT_TRUE(Dec.m_bOpened);
	EXPECT_TRUE(Dec.m_spCodec->m_Format.GetNative());
	bool bResult = false, bProduced = false;
	// The call succeeds yet yields no PCM: a caller has to look at the produced flag, not only at
	// the result.
	EXPECT_TRUE(Dec.Get(256, false, &bResult, &bProduced).empty());
	EXPECT_TRUE(bResult);
	EXPECT_FALSE(bProduced);
	EXPECT_FALSE(Dec.m_spCodec->SeekData(0));

	TPtr<CWaveform> spWave = new CWaveform;
	spWave->WT_Create(64, 1, IMAGE_FORMAT_GRAY16);
	memset(spWave->Lock(), 0, size_t(spWave->GetModulo()) * size_t(spWave->GetHeight())); // silence
	spWave->Unlock();
	spWave->WT_SetSampleRate(22050);
	CWaveform Coded, Back;
	testing::internal::CaptureStdout();
	spWave->CompressSound("XACM", &Coded, 1.0f, 1.0f, 0);
	testing::internal::GetCapturedStdout();
	// Compressing works, but the way back raises an error; only a fragment of its message is
	// matched.
	EXPECT_NE(MessageOf([&] { Coded.Decompress(&Back); }).find("native form"), std::string::npos);
}

TEST(CodecXACM, RefusesWideSamplesAndThreeChannels)
{
	// Each buffer is exactly frames x channels x sample bytes (64 x 1 x 3 = 192), so the refusal
	// comes from the format and not from a short input.
	EXPECT_EQ(MessageOf([] { Encode("XACM", Format(64, 1, 3, 22050), std::vector<uint8>(192)); }),
		"Sampleformat unsupported");
	EXPECT_EQ(MessageOf([] { Encode("XACM", Format(64, 1, 4, 22050), std::vector<uint8>(256)); }),
		"Sampleformat unsupported");
	EXPECT_EQ(MessageOf([] { Encode("XACM", Format(64, 3, 2, 22050), std::vector<uint8>(384)); }),
		"Couldn't initialize codec");
}

TEST(CodecXACM, BlocksMatchTheSampleStepsWrittenOut)
{
	// The encoding of one sample as a plain sequence of steps, with the step and index
	// tables of IMA ADPCM, and the mono block layout: header, then two codes a byte.
	static const int lStep[89] = {7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45, 50, 55,
		60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449, 494,
		544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024,
		3327, 3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289,
		16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
	static const int lIndex[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
	const int nBlocks = 6;
	const std::vector<int16> lIn = ToInt16(Signal(64 * nBlocks, 1, 2, 0, 0.9)); // noise
	std::vector<uint8> lExpected(36 * nBlocks, 0);
	// The index lives outside the block loop and carries over from block to block, while the
	// predicted sample restarts from each header. The start value must match the one given to the
	// coder below.
	int i = 30;
	for (int b = 0; b < nBlocks; b++)
	{
		uint8* pBlock = &lExpected[36 * size_t(b)];
		int p = lIn[64 * size_t(b)];
		pBlock[0] = uint8(p);
		pBlock[1] = uint8(p >> 8);
		pBlock[2] = uint8(i);
		// Sample 0 is in the header, so 63 codes follow and the high half of the block's last byte
		// stays zero.
		for (int k = 1; k < 64; k++)
		{
			const int s = lIn[64 * size_t(b) + k];
			const int step = lStep[i];
			// Bit 8 is the sign; the other bits take off a step, a half and a quarter in turn.
			// With step 16 and d = -29: 29 - 16 = 13, 13 - 8 = 5, 5 - 4 = 1, giving code 15.
			int d = s - p, code = d < 0 ? 8 : 0, m = std::abs(d);
			if (m >= step)
				code |= 4, m -= step;
			const int h = step >> 1;
			if (m >= h)
				code |= 2, m -= h;
			const int q = h >> 1;
			if (m >= q)
				code |= 1, m -= q;
			// Rebuilds what a decoder will hold, so errors do not pile up. s - m is the old
			// prediction plus the parts taken off, and q / 2 is the decoder's extra eighth of a
			// step. In the case above: -29 + 1 - 2 = -30, the same move as code 15 in the
			// hand-made block.
			p = std::clamp(d >= 0 ? s - m + q / 2 : s + m - q / 2, -32768, 32767);
			// The sign bit is masked off, and the clamp keeps the next lookup inside the 89 steps.
			i = std::clamp(i + lIndex[code & 7], 0, 88);
			// Codes are OR-ed in, low half first, which relies on the buffer starting as zeros.
			pBlock[4 + (k - 1) / 2] |= uint8(code << (((k - 1) & 1) * 4));
		}
	}
	CXboxAdpcmCoder Enc = Coder(1, CXboxAdpcmCoder::MODE_ENCODE);
	Enc.m_StepIndex[0] = 30;
	std::vector<uint8> lGot(lExpected.size());
	Enc.EncodeBlocks(lIn.data(), lGot.data(), nBlocks);
	EXPECT_EQ(lGot, lExpected);
	// The coder must leave its index where the last code put it, since the next block starts from
	// there.
	EXPECT_EQ(Enc.m_StepIndex[0], i);
}
