// The GameCube and PlayStation 2 codecs: their framing around the encoder interface
// (checked with a recording stand-in), the project's own DSP ADPCM and VAG encoders
// (decoded by the codec and by a VAG decoder written here), streaming padding, sample
// conversion, damaged GameCube streams, and the refusals.
#include "Sound/Codecs/MSound_Codec_Cube.h"
#include "Sound/Codecs/MSound_Codec_SPU2.h"
#include "Sound/Codecs/MSound_ConsoleEncoders.h"
#include "Sound/MWaveform.h"

#include "CodecSupport.h"
#include "LogCapture.h"
#include "MDA_MemoryManager.h"
#include "Misc/MRegistry.h"
#include "TestSupport.h"
#include "TestSystem.h"

#include <gtest/gtest.h>

#include <cstring>

using NTestSupport::CLogCapture;
using NTestSupport::MessageOf;
using namespace NCodecTest;

namespace
{
// ----- A recording stand-in for the DSP ADPCM entry points -----
struct CDspRecord
{
	// The number of entries also serves as the channel index in FakeEncode, so a record must start
	// empty for each wave that is encoded.
	std::vector<std::vector<int16>> m_llInput; // per encode call
	int m_nLoopCalls = 0;
};
// FakeEncode and FakeLoop dereference this without a check, so it has to be set for as long as
// g_FakeDsp is installed.
CDspRecord* g_pDspRecord = nullptr;

void FakeEncode(const int16* _pPcm, uint8* _pAdpcm, CDspAdpcmHeader* _pHeader, uint32 _nFrames)
{
	// Taken before the input is appended: the first call gets channel 0, the second channel 1.
	// This assumes one encode call per channel, in channel order.
	const int Channel = int(g_pDspRecord->m_llInput.size());
	g_pDspRecord->m_llInput.emplace_back(_pPcm, _pPcm + _nFrames);
	// Channel 0 gets 0x0100 to 0x010F and channel 1 gets 0x0200 to 0x020F, so a swapped header or
	// a wrong byte order shows up when the block is read back.
	for (int i = 0; i < 16; i++)
		_pHeader->m_lCoef[i] = int16(0x0100 * (Channel + 1) + i);
	_pHeader->m_PredScale = 0xABCD;
	const uint32 n = CMSound_Codec_Cube::GetChannelDataSize(_nFrames);
	// Each byte names its channel in the top bit and its 4096-byte piece in the low bits. Byte
	// 4100 of channel 1 becomes 0x81, which lets the framing test recognise a piece from its first
	// byte.
	for (uint32 i = 0; i < n; i++)
		_pAdpcm[i] = uint8(Channel * 0x80 + (i / 4096));
}
void FakeDecode(const uint8*, int16*, const CDspAdpcmHeader*, uint32) {}
// Returns 16 bytes more than the channel data size, so a coded size taken from one of these
// entries would miss the total that the framing test expects.
uint32 FakeBuffer(uint32 _n)
{
	return CMSound_Codec_Cube::GetChannelDataSize(_n) + 16;
}
void FakeLoop(const uint8*, CDspAdpcmHeader* _pHeader, uint32)
{
	g_pDspRecord->m_nLoopCalls++;
	_pHeader->m_LoopYn2 = 0x1234;
}
const CDspAdpcmLibrary g_FakeDsp = {&FakeEncode, &FakeDecode, &FakeBuffer, &FakeBuffer, &CMSound_Codec_Cube::GetChannelDataSize,
	&FakeBuffer, &FakeBuffer, &FakeLoop};
const CDspAdpcmLibrary g_EmptyDsp = {};

// ----- A recording stand-in for the VAG entry points -----
struct CVagRecord
{
	int m_nInits = 0;
	std::vector<int> m_lAttributes;
	std::vector<int16> m_lFirstSamples; // the first sample of every block
};
CVagRecord* g_pVagRecord = nullptr;

void FakeVagInit(CVagEncoderState*, int _Mode)
{
	// Non-fatal, so an unexpected mode is reported and the encoding still runs on to the other
	// checks.
	EXPECT_EQ(_Mode, 1);
	g_pVagRecord->m_nInits++;
}
void FakeVag(CVagEncoderState*, const int16* _pPcm, uint8* _pBlock, int _Attribute)
{
	g_pVagRecord->m_lAttributes.push_back(_Attribute);
	g_pVagRecord->m_lFirstSamples.push_back(_pPcm[0]);
	// Blocks made after the first init are filled with 0x10, after the second with 0x20. The value
	// marks the channel as long as one channel is finished before the next init, and it differs
	// from the zero bytes of padding.
	memset(_pBlock, 0x10 * g_pVagRecord->m_nInits, 16);
}
void FakeVagFin(CVagEncoderState*) {}
const CVagLibrary g_FakeVag = {&FakeVagInit, &FakeVag, &FakeVagFin};
const CVagLibrary g_EmptyVag = {};

// Installs stand-in interfaces for a scope and puts the project's own back after.
class CLibraryScope
{
public:
	// The records belong to the scope and the globals only point at them, so results must be read
	// while the scope lives. Scopes can't be nested: the inner destructor would clear the outer
	// one's pointers and libraries.
	CDspRecord m_Dsp;
	CVagRecord m_Vag;
	CLibraryScope(const CDspAdpcmLibrary* _pDsp, const CVagLibrary* _pVag)
	{
		// The record pointers are set before the libraries are installed, and the destructor goes
		// the other way round, so a fake entry point is not installed while its record pointer is
		// null.
		g_pDspRecord = &m_Dsp;
		g_pVagRecord = &m_Vag;
		MSound_SetDspAdpcmLibrary(_pDsp);
		MSound_SetVagLibrary(_pVag);
	}
	~CLibraryScope()
	{
		MSound_SetDspAdpcmLibrary(nullptr);
		MSound_SetVagLibrary(nullptr);
		g_pDspRecord = nullptr;
		g_pVagRecord = nullptr;
	}
};

uint16 BE16(const std::vector<uint8>& _l, size_t _Pos)
{
	return uint16((_l[_Pos] << 8) | _l[_Pos + 1]);
}

// A waveform of the signal, compressed with the codec; the whole coded block.
std::vector<uint8> CodedBlock(const char* _pCodec, int _nFrames, int _nChannels, int _SampleSize, uint32 _Stream,
	int _Period = 40)
{
	TPtr<CWaveform> spWave = new CWaveform;
	// Size 1 selects the 8-bit format and anything else the 16-bit one, while the copy below uses
	// _SampleSize itself. Callers must therefore pass 1 or 2.
	spWave->WT_Create(_nFrames, _nChannels, _SampleSize == 1 ? IMAGE_FORMAT_GRAY8 : IMAGE_FORMAT_GRAY16);
	spWave->WT_SetSampleRate(22050);
	const std::vector<uint8> lPCM = Signal(_nFrames, _nChannels, _SampleSize, _Period);
	uint8* p = (uint8*)spWave->Lock();
	// Copied frame by frame because the distance between frames in the waveform is GetModulo()
	// bytes, whereas the signal is packed without gaps.
	for (int f = 0; f < _nFrames; f++)
		memcpy(p + int64(f) * spWave->GetModulo(), lPCM.data() + size_t(f) * _nChannels * _SampleSize,
			size_t(_nChannels * _SampleSize));
	spWave->Unlock();
	CWaveform Coded;
	spWave->CompressSound(_pCodec, &Coded, 1.0f, 1.0f, _Stream);
	const uint8* pBlock = (const uint8*)Coded.LockCompressed();
	// Copied out while the block is still locked, since Coded is destroyed when the function
	// returns.
	std::vector<uint8> l(pBlock, pBlock + Coded.GetAllocSize());
	Coded.Unlock();
	return l;
}

// Rebuilds the format from the two little-endian words that follow the four-character codec name,
// at bytes 4 and 8 of the block.
CWaveData RecordOf(const std::vector<uint8>& _lBlock)
{
	return CWaveData(MRTC_LoadLE32(_lBlock.data() + 4), MRTC_LoadLE32(_lBlock.data() + 8));
}

// A VAG decoder of one channel's blocks, written from the block layout.
std::vector<int16> DecodeVag(const uint8* _pBlocks, int _nBlocks)
{
	// Predictor weights in 1/64 for the last and the second last sample. A filter number above 4
	// would read past the table.
	static const int lF[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};
	std::vector<int16> l;
	// The history runs on from block to block, so the blocks must be consecutive ones of a single
	// channel; interleaved pieces can't be passed in directly.
	int h1 = 0, h2 = 0;
	for (int b = 0; b < _nBlocks; b++)
	{
		const uint8* p = _pBlocks + 16 * b;
		const int Filter = p[0] >> 4, Shift = p[0] & 15;
		for (int i = 0; i < 28; i++)
		{
			// The 28 codes sit in bytes 2 to 15, low nibble first, and are sign-extended from four
			// bits: 15 becomes -1. Byte 1, the flags, is not looked at.
			int Code = (p[2 + i / 2] >> ((i & 1) * 4)) & 15;
			if (Code >= 8)
				Code -= 16;
			// With code -1, shift 2, filter 1 and h1 = 1000, the code gives -4096 >> 2 = -1024 and
			// the prediction (60000 + 32) >> 6 = 938, so v is -86.
			int v = ((Code << 12) >> Shift) + ((h1 * lF[Filter][0] + h2 * lF[Filter][1] + 32) >> 6);
			// Clamped before it enters the history, so that later predictions start from the value
			// that was really output.
			v = std::clamp(v, -32768, 32767);
			l.push_back(int16(v));
			h2 = h1;
			h1 = v;
		}
	}
	return l;
}

} // namespace

// ---------------------------------------------------------------------------------
// GameCube
// ---------------------------------------------------------------------------------
TEST(CodecCube, StreamedWavesArePaddedToFiftySixFrames)
{
	const CEncoded Streamed = Encode("Cube", [] {
		CWaveData d = Format(100, 1, 2, 22050);
		d.SetStream(true);
		return d;
	}(), Signal(100, 1, 2, 30));
	// 100 frames go up to 2 x 56 = 112, and the format handed back carries the padded count. That
	// is 8 full ADPCM frames of 14 samples, 64 bytes after the header.
	EXPECT_EQ(Streamed.m_Format.GetNumSamples(), 112u);
	EXPECT_EQ(Streamed.m_lBytes.size(), 46u + CMSound_Codec_Cube::GetChannelDataSize(112));
	const CEncoded Plain = Encode("Cube", Format(100, 1, 2, 22050), Signal(100, 1, 2, 30));
	EXPECT_EQ(Plain.m_Format.GetNumSamples(), 100u);
	EXPECT_EQ(Plain.m_lBytes.size(), 46u + 8u * 7u + 2u + 2u); // 7 frames and 2 samples
}

TEST(CodecCube, FramingIsBigEndianHeadersAndAlternatingPieces)
{
	CLibraryScope Libraries(&g_FakeDsp, nullptr);
	const int nFrames = 8000; // 4576 bytes a channel: one whole piece and a short one
	std::vector<uint8> lPCM(size_t(nFrames) * 2);
	// Channel 0 is 0 throughout and channel 1 is 255, so looking at one sample per channel is
	// enough to tell them apart.
	for (int i = 0; i < nFrames * 2; i++)
		lPCM[size_t(i)] = uint8(i % 2 ? 255 : 0);
	const CEncoded Enc = Encode("Cube", Format(nFrames, 2, 1, 22050), lPCM);
	const uint32 Size = CMSound_Codec_Cube::GetChannelDataSize(nFrames);
	// 8000 = 571 x 14 + 6: the full frames take 571 x 8 = 4568 bytes and the 6 samples left over
	// take 6 + 2.
	ASSERT_EQ(Size, 4576u);
	ASSERT_EQ(Enc.m_lBytes.size(), 92u + 2 * Size);

	// 8-bit samples: (v - 127) x 128, one array per channel.
	ASSERT_EQ(Libraries.m_Dsp.m_llInput.size(), 2u);
	EXPECT_EQ(Libraries.m_Dsp.m_llInput[0][5], -127 * 128);
	EXPECT_EQ(Libraries.m_Dsp.m_llInput[1][5], 128 * 128);
	EXPECT_EQ(Libraries.m_Dsp.m_nLoopCalls, 2);

	for (int c = 0; c < 2; c++)
	{
		const size_t h = 46 * size_t(c);
		for (int i = 0; i < 16; i++)
			EXPECT_EQ(BE16(Enc.m_lBytes, h + 2 * i), 0x0100 * (c + 1) + i);
		EXPECT_EQ(BE16(Enc.m_lBytes, h + 34), 0xABCD); // predictor/scale
		EXPECT_EQ(BE16(Enc.m_lBytes, h + 44), 0x1234); // loop second history
	}
	// Piece 1 of channel 0, piece 1 of channel 1, the rest of 0, the rest of 1.
	const size_t Offsets[4] = {92, 92 + 4096, 92 + 8192, 92 + 8192 + 480};
	const uint8 Marks[4] = {0x00, 0x80, 0x01, 0x81};
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(Enc.m_lBytes[Offsets[i]], Marks[i]) << "piece " << i;
}

TEST(CodecCube, OwnEncoderDecodesThroughTheCodec)
{
	// 13, 14 and 15 lie around one 14-sample ADPCM frame, and 1 is the smallest wave. 5000 frames
	// need 357 x 8 + 4 = 2860 bytes a channel, still less than one 4096-byte piece.
	for (int nFrames : {1, 13, 14, 15, 100, 5000})
		for (int nChannels = 1; nChannels <= 2; nChannels++)
		{
			SCOPED_TRACE(testing::Message() << nFrames << " frames, " << nChannels << " channels");
			const std::vector<uint8> lPCM = Signal(nFrames, nChannels, 2, 50, 0.6);
			const CEncoded Enc = Encode("Cube", Format(nFrames, nChannels, 2, 32000), lPCM);
			// Headers and exactly the size the decoder computes for the frame count.
			EXPECT_EQ(Enc.m_lBytes.size(),
				size_t(nChannels) * (46 + MSound_GetOwnDspAdpcmLibrary()->getBytesForAdpcmSamples(uint32(nFrames))));
			CDecoding Dec("Cube", Enc.m_Format, Enc.m_lBytes);
			ASSERT_TRUE(Dec.m_bOpened);
			EXPECT_TRUE(Dec.m_spCodec->m_Format.GetNative());
			EXPECT_EQ(Dec.m_spCodec->m_Format.m_B & 1, 1u);
			bool bMore = true, bProduced = false;
			// The whole wave is asked for in one call, so that call must already report the end.
			const std::vector<uint8> lOut = Dec.Get(int(lPCM.size()), false, &bMore, &bProduced);
			EXPECT_FALSE(bMore);
			EXPECT_TRUE(bProduced);
			ASSERT_EQ(lOut.size(), lPCM.size());
			EXPECT_EQ(Dec.m_File.Pos(), Dec.m_File.Length());
			// The shorter waves cover less than a third of the 50-frame period, so only their
			// length and end are checked.
			if (nFrames >= 100)
			{
				EXPECT_GT(SNR(ToDouble(lPCM, 2), ToDouble(lOut, 2)), 25.0);
			}
			// Later calls deliver nothing.
			EXPECT_TRUE(Dec.Get(64, false, &bMore).empty());
		}
}

TEST(CodecCube, EveryTruncationIsAnError)
{
	const CEncoded Enc = Encode("Cube", Format(300, 2, 2, 22050), Signal(300, 2, 2, 25));
	// The full length is left out because that stream is valid. Cut 0 is an empty file: opening
	// still succeeds, and the error has to come from Get, which asks for all 300 x 2 x 2 = 1200
	// bytes.
	for (size_t Cut = 0; Cut < Enc.m_lBytes.size(); Cut++)
	{
		CDecoding Dec("Cube", Enc.m_Format, std::vector<uint8>(Enc.m_lBytes.begin(), Enc.m_lBytes.begin() + long(Cut)));
		ASSERT_TRUE(Dec.m_bOpened);
		EXPECT_NE(MessageOf([&] { Dec.Get(1200, false); }), "") << "cut at " << Cut;
	}
	// A frame count the file does not hold is refused before anything is allocated.
	CWaveData Forged = Enc.m_Format;
	Forged.SetNumSamples(0x7FFFFFF0);
	CDecoding Dec("Cube", Forged, Enc.m_lBytes);
	EXPECT_NE(MessageOf([&] { Dec.Get(1 << 20, false); }).find("the file holds"), std::string::npos);
}

// ---------------------------------------------------------------------------------
// PlayStation 2
// ---------------------------------------------------------------------------------
TEST(CodecSPU2, ShortMonoWaveIsOneLoopEndBlockAfterPadding)
{
	NTestSupport::CSystemScope System;
	CLogCapture Log;
	const std::vector<uint8> lBlock = CodedBlock("SPU2", 28, 1, 2, 0);
	EXPECT_TRUE(Log.Has("INTERLEAVE SIZE 8192 (this should be 8192)"));
	EXPECT_TRUE(Log.Has("  ChannelCount: 1"));
	EXPECT_FALSE(Log.Has("    stream"));
	// The 2024-byte header and one interleave piece: even 28 frames, two blocks of 16 bytes, fill
	// up a whole 8192.
	ASSERT_EQ(lBlock.size(), 2024u + 8192u);
	EXPECT_EQ(memcmp(lBlock.data(), "SPU2", 4), 0);
	auto AllZero = [&](size_t _From, size_t _To) {
		return std::all_of(lBlock.begin() + long(_From), lBlock.begin() + long(_To), [](uint8 v) { return v == 0; });
	};
	EXPECT_TRUE(AllZero(12, 2024 + 16)); // padding and the zero block
	EXPECT_EQ(lBlock[2024 + 16 + 1], 3);  // the loop-end flag of the last block
	EXPECT_FALSE(AllZero(2024 + 16, 2024 + 32));
	EXPECT_TRUE(AllZero(2024 + 32, lBlock.size()));
	// The block decodes to the 28 samples.
	const std::vector<int16> lOut = DecodeVag(lBlock.data() + 2024 + 16, 1);
	// The same signal that CodedBlock compressed: its default period is 40, so the two have to be
	// changed together.
	const std::vector<int16> lIn = [] {
		std::vector<uint8> l = Signal(28, 1, 2, 40);
		std::vector<int16> s(28);
		for (int i = 0; i < 28; i++)
			s[size_t(i)] = int16(MRTC_LoadLE16(l.data() + 2 * i));
		return s;
	}();
	EXPECT_GT(SNR(ToDouble(lIn), ToDouble(lOut)), 20.0);

	// The attributes handed to the encoder: 2 first, 3 between, 4 last; streamed all 0.
	CLibraryScope Libraries(nullptr, &g_FakeVag);
	// 85 frames need four blocks, the last holding a single sample. The leading zero block has no
	// attribute here, so it doesn't come from the encoder.
	CodedBlock("SPU2", 28 * 3 + 1, 1, 2, 0);
	EXPECT_EQ(Libraries.m_Vag.m_lAttributes, (std::vector<int>{2, 3, 3, 4}));
	// The record keeps growing across encodings within one scope, so it is emptied before the next
	// wave.
	Libraries.m_Vag.m_lAttributes.clear();
	CodedBlock("SPU2", 28, 1, 2, 0);
	// A block that is both first and last counts as last.
	EXPECT_EQ(Libraries.m_Vag.m_lAttributes, (std::vector<int>{4}));
	Libraries.m_Vag.m_lAttributes.clear();
	CodedBlock("SPU2", 28 * 2, 1, 2, 2);
	EXPECT_EQ(Libraries.m_Vag.m_lAttributes, (std::vector<int>{0, 0}));
}

TEST(CodecSPU2, StreamedChannelsAreWholeInterleavePieces)
{
	NTestSupport::CSystemScope System;
	// Has to be set before CodedBlock runs, as the codec takes its piece size from this key; the
	// log line checked below confirms the value.
	System.m_pSystem->m_spEnv->SetKeyi("ZDK_SPU2INTERLEAVE", 2048);
	CLogCapture Log;
	CLibraryScope Libraries(nullptr, &g_FakeVag);
	// 5000 frames: 179 blocks and the zero block, 2880 bytes, 2 pieces of 2048 each.
	const std::vector<uint8> lBlock = CodedBlock("SPU2", 5000, 2, 2, 2);
	EXPECT_TRUE(Log.Has("INTERLEAVE SIZE 2048 (this should be 8192)"));
	EXPECT_TRUE(Log.Has("    stream"));
	EXPECT_TRUE(Log.Has("  ChannelCount: 2"));
	ASSERT_EQ(lBlock.size(), 2024u + 4u * 2048u);
	EXPECT_EQ(Libraries.m_Vag.m_nInits, 2);
	// Piece 1 of channel 0 (zero block, then channel 0's blocks), piece 1 of channel 1,
	// then the second pieces; past the blocks (2880 bytes) the stream is zero.
	EXPECT_EQ(lBlock[2024 + 16], 0x10);
	EXPECT_EQ(lBlock[2024 + 2048 + 16], 0x20);
	EXPECT_EQ(lBlock[2024 + 4096], 0x10);
	EXPECT_EQ(lBlock[2024 + 6144], 0x20);
	// The second piece holds 2880 - 2048 = 832 coded bytes; this is the last of them, and the next
	// byte is padding.
	EXPECT_EQ(lBlock[2024 + 4096 + 2880 - 2048 - 1], 0x10);
	EXPECT_EQ(lBlock[2024 + 4096 + 2880 - 2048], 0);
	EXPECT_EQ(lBlock.back(), 0);
}

TEST(CodecSPU2, EightBitWavesAreStoredAsSixteenBit)
{
	NTestSupport::CSystemScope System;
	CLogCapture Log;
	CLibraryScope Libraries(nullptr, &g_FakeVag);
	std::vector<uint8> lBlock = CodedBlock("SPU2", 56, 1, 1, 0);
	EXPECT_TRUE(Log.Has("Extending audio from 8-bit unsigned to 16-bit signed."));
	EXPECT_EQ(RecordOf(lBlock).GetSampleSize(), 2);
	// The first sample of the signal: 8-bit v, high byte v - 128 and the low byte again.
	const uint8 v = Signal(1, 1, 1, 40)[0];
	// For example v = 200 gives b = 72 = 0x48 and the sample 0x4848, while v = 0 gives 0x8080.
	// Both sides are compared as uint16 because samples with the top bit set are negative as
	// int16.
	const uint8 b = uint8(v - 128);
	EXPECT_EQ(uint16(Libraries.m_Vag.m_lFirstSamples[0]), uint16((b << 8) | b));
}

TEST(CodecSPU2, OwnEncoderKeepsSines)
{
	NTestSupport::CSystemScope System;
	// 200 full blocks and the zero block take 3216 bytes, less than one 8192-byte piece, so
	// DecodeVag can read them without a gap.
	const int nFrames = 28 * 200;
	const std::vector<uint8> lBlock = CodedBlock("SPU2", nFrames, 1, 2, 0, 70);
	const std::vector<int16> lOut = DecodeVag(lBlock.data() + 2024 + 16, 200);
	const std::vector<uint8> lPCM = Signal(nFrames, 1, 2, 70);
	std::vector<int16> lIn(static_cast<size_t>(nFrames));
	for (int i = 0; i < nFrames; i++)
		lIn[size_t(i)] = int16(MRTC_LoadLE16(lPCM.data() + 2 * i));
	EXPECT_GT(SNR(ToDouble(lIn), ToDouble(lOut)), 25.0);
}

// ---------------------------------------------------------------------------------
// Both
// ---------------------------------------------------------------------------------
TEST(CodecConsole, EmptyInterfacesRefuseToEncode)
{
	NTestSupport::CSystemScope System;
	CLibraryScope Libraries(&g_EmptyDsp, &g_EmptyVag);
	for (const char* pCodec : {"Cube", "SPU2"})
	{
		SCOPED_TRACE(pCodec);
		spCSCC_Codec spCodec = CreateCodec(pCodec);
		ASSERT_TRUE(spCodec);
		// Checked twice: the codec object exists but makes no encoder, and a caller going through
		// CompressSound gets that refusal as an error message.
		EXPECT_FALSE(spCodec->CreateEncoder(1.0f));
		EXPECT_EQ(MessageOf([&] { CodedBlock(pCodec, 100, 1, 2, 0); }), "Error creating codec");
	}
}

TEST(CodecConsole, ChannelCountsAndSampleSizesAreChecked)
{
	NTestSupport::CSystemScope System;
	CLogCapture Log;
	// Each row breaks one limit with the other value valid. The size in the message is in bits, 3
	// bytes giving 24, while 5 bytes ends in a different message.
	const struct
	{
		const char* m_pCodec;
		int m_nChannels, m_SampleSize;
		const char* m_pMessage;
	} lCases[] = {
		{"Cube", 3, 2, "The sound has less then 1 channel or more then 2 channels. Strange. Implement"},
		{"SPU2", 3, 2, "The sound has less then 1 channel or more then 2 channels. Strange. Implement!"},
		{"XACM", 3, 2, "Couldn't initialize codec"},
		{"Cube", 1, 3, "I have no idea how 24 data is saved. Implement"},
		{"SPU2", 1, 4, "I have no idea how 32 data is saved. Implement"},
		{"Cube", 1, 5, "Sampleformat unsupported"},
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(testing::Message() << Case.m_pCodec << " " << Case.m_nChannels << "x" << Case.m_SampleSize);
		// The data is all zeros, as the refusal depends on the format alone; the buffer still has
		// the full size that the format promises.
		EXPECT_EQ(MessageOf([&] {
			Encode(Case.m_pCodec, Format(64, Case.m_nChannels, Case.m_SampleSize, 22050),
				std::vector<uint8>(size_t(64 * Case.m_nChannels * Case.m_SampleSize)));
		}),
			Case.m_pMessage);
	}
}
