// Sound stored as image data: the stored block's layout, the codec chosen by name and
// its refusals, round trips, and decoders that stall, hand on native data or deliver
// less than the record says.
//
// The codecs here are the tests' own, registered under four-letter ids: "TEST" stores
// every byte XOR 0x5A, marks bit 2 of word B while encoding (so the stored record is
// the one it left) and clears the whole record when its decoder opens (so the stored
// fields fill it); the others misbehave one way each.
#include "Sound/MWaveform.h"
#include "Sound/Codecs/MSound_Codec.h"
#include "MFile.h"
#include "MRTC_Exception.h"
#include "TestSupport.h"
#include "WaveSupport.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

using namespace NWaveTest;
using NTestSupport::MessageOf;

// ---------------------------------------------------------------------------------
// Test codecs
// ---------------------------------------------------------------------------------
class CMSound_Codec_TEST : public CSCC_Codec
{
	MRTC_DECLARE;

public:
	bool CreateEncoder(fp32) override { return true; }
	bool AddData(void** _ppData, int* _pBytes) override
	{
		const uint8* p = (const uint8*)*_ppData;
		for (int i = 0; i < *_pBytes; i++)
			m_pFile->Write(uint8(p[i] ^ 0x5A));
		*_ppData = (uint8*)*_ppData + *_pBytes;
		*_pBytes = 0;
		m_Format.m_B |= 4;
		return true;
	}
	bool CreateDecoder(int) override
	{
		m_Format = CWaveData();
		return true;
	}
	bool GetData(void** _ppBuffer, int* _pBytes, bool, bool* _pProduced) override
	{
		const int n = int(std::min<int64>(*_pBytes, m_pFile->RemainingBytes()));
		uint8* p = (uint8*)*_ppBuffer;
		m_pFile->Read(p, mint(n));
		for (int i = 0; i < n; i++)
			p[i] ^= 0x5A;
		*_ppBuffer = p + n;
		*_pBytes -= n;
		*_pProduced = n > 0;
		return m_pFile->RemainingBytes() > 0;
	}
	bool SeekData(int) override { return false; }
};
MRTC_IMPLEMENT_DYNAMIC(CMSound_Codec_TEST, CSCC_Codec);

// Decodes nothing and keeps saying there is more.
class CMSound_Codec_STUK : public CMSound_Codec_TEST
{
	MRTC_DECLARE;

public:
	bool GetData(void**, int*, bool, bool* _pProduced) override
	{
		*_pProduced = true;
		return true;
	}
};
MRTC_IMPLEMENT_DYNAMIC(CMSound_Codec_STUK, CMSound_Codec_TEST);

// Hands its data on undecoded.
class CMSound_Codec_NATV : public CMSound_Codec_TEST
{
	MRTC_DECLARE;

public:
	bool CreateDecoder(int) override
	{
		m_Format.SetNative(true);
		return true;
	}
};
MRTC_IMPLEMENT_DYNAMIC(CMSound_Codec_NATV, CMSound_Codec_TEST);

// Delivers the first four bytes only, then reports the end.
class CMSound_Codec_HALF : public CMSound_Codec_TEST
{
	MRTC_DECLARE;

public:
	bool GetData(void** _ppBuffer, int* _pBytes, bool _bLoop, bool* _pProduced) override
	{
		int n = std::min(*_pBytes, 4);
		const int Asked = n;
		CMSound_Codec_TEST::GetData(_ppBuffer, &n, _bLoop, _pProduced);
		*_pBytes -= Asked - n;
		return false;
	}
};
MRTC_IMPLEMENT_DYNAMIC(CMSound_Codec_HALF, CMSound_Codec_TEST);

// Takes nothing and reports success.
class CMSound_Codec_IDLE : public CMSound_Codec_TEST
{
	MRTC_DECLARE;

public:
	bool AddData(void**, int*) override { return true; }
};
MRTC_IMPLEMENT_DYNAMIC(CMSound_Codec_IDLE, CMSound_Codec_TEST);

// Refuses to encode or decode.
class CMSound_Codec_FAIL : public CMSound_Codec_TEST
{
	MRTC_DECLARE;

public:
	bool CreateEncoder(fp32) override { return false; }
	bool CreateDecoder(int) override { return false; }
};
MRTC_IMPLEMENT_DYNAMIC(CMSound_Codec_FAIL, CMSound_Codec_TEST);

// Takes at most two bytes a call, as a codec of fixed frames takes what fills one.
class CMSound_Codec_PART : public CMSound_Codec_TEST
{
	MRTC_DECLARE;

public:
	bool AddData(void** _ppData, int* _pBytes) override
	{
		int n = std::min(*_pBytes, 2);
		const int Offered = n;
		CMSound_Codec_TEST::AddData(_ppData, &n);
		*_pBytes -= Offered;
		return true;
	}
};
MRTC_IMPLEMENT_DYNAMIC(CMSound_Codec_PART, CMSound_Codec_TEST);

// Refuses the samples it is given.
class CMSound_Codec_REFU : public CMSound_Codec_TEST
{
	MRTC_DECLARE;

public:
	bool AddData(void**, int*) override { return false; }
};
MRTC_IMPLEMENT_DYNAMIC(CMSound_Codec_REFU, CMSound_Codec_TEST);

// Decodes at twice the rate of the record it is opened with.
class CMSound_Codec_DBLR : public CMSound_Codec_TEST
{
	MRTC_DECLARE;

public:
	bool CreateDecoder(int) override
	{
		m_Format.SetRate(m_Format.GetRate() * 2);
		return true;
	}
};
MRTC_IMPLEMENT_DYNAMIC(CMSound_Codec_DBLR, CMSound_Codec_TEST);

// Decodes one pass (it cannot loop) of no more than the decoded size its opener gave it.
class CMSound_Codec_ONCE : public CMSound_Codec_TEST
{
	MRTC_DECLARE;

public:
	uint32 m_Given = 0;
	bool GetData(void** _ppBuffer, int* _pBytes, bool _bLoop, bool* _pProduced) override
	{
		if (_bLoop)
			return false;
		int n = int(std::min<int64>(*_pBytes, int64(GetDecodedSize()) - m_Given));
		const int Asked = n;
		const bool bMore = CMSound_Codec_TEST::GetData(_ppBuffer, &n, _bLoop, _pProduced);
		m_Given += uint32(Asked - n);
		*_pBytes -= Asked - n;
		return bMore && m_Given < GetDecodedSize();
	}
};
MRTC_IMPLEMENT_DYNAMIC(CMSound_Codec_ONCE, CMSound_Codec_TEST);

// A class of a codec's name that is no codec.
class CMSound_Codec_NOTC : public CReferenceCount
{
	MRTC_DECLARE;
};
MRTC_IMPLEMENT_DYNAMIC(CMSound_Codec_NOTC, CReferenceCount);

namespace
{
// A waveform of _nFrames frames whose sample bytes count up from 1.
spCWaveform Wave(int _nFrames, int _nChannels, int _Format, int _Rate)
{
	spCWaveform spWave = new CWaveform;
	std::vector<uint8> lFile = Riff({Fmt(1, _nChannels, uint32(_Rate), _nChannels * (_Format == IMAGE_FORMAT_GRAY16 ? 2 : 1),
		_Format == IMAGE_FORMAT_GRAY16 ? 16 : 8), Chunk("data", [&] {
			std::vector<uint8> l(size_t(_nFrames * _nChannels * (_Format == IMAGE_FORMAT_GRAY16 ? 2 : 1)));
			for (size_t i = 0; i < l.size(); i++)
				l[i] = uint8(i + 1);
			return l;
		}())});
	EXPECT_TRUE(spWave->WT_CaptureWAV(lFile.data(), int(lFile.size())));
	return spWave;
}

std::vector<uint8> Block(CImage& _Image)
{
	const uint8* p = (const uint8*)_Image.LockCompressed();
	std::vector<uint8> l(p, p + (p ? _Image.GetAllocSize() : 0));
	_Image.Unlock();
	return l;
}

// A compressed sound image holding _lBlock, as a file would give it.
void SoundImage(CImage& _Image, const std::vector<uint8>& _lBlock, int _Width = 2, int _Height = 3)
{
	std::vector<uint8> l;
	for (uint32 w : {0x200u, uint32(IMAGE_MEM_COMPRESSED | IMAGE_MEM_COMPRESSTYPE_SOUND), uint32(_lBlock.size()),
		uint32(_Width), uint32(_Height), uint32(IMAGE_FORMAT_GRAY16)})
		Put32(l, w);
	l.insert(l.end(), _lBlock.begin(), _lBlock.end());
	CCFile File;
	File.Open(l.data(), int(l.size()), int(l.size()));
	_Image.Read(&File, IMAGE_MEM_SYSTEM);
}
} // namespace

TEST(WaveformCompress, GoldenBlock)
{
	// 3 frames of 16-bit stereo at 22050 Hz, meant for streaming.
	spCWaveform spWave = Wave(3, 2, IMAGE_FORMAT_GRAY16, 22050);
	CImage Target;
	spWave->CompressSound("test", &Target, 0.0f, 0.5f, 1);

	const std::vector<uint8> Golden = {
		'T', 'E', 'S', 'T',     // the name, upper-cased
		0x03, 0x00, 0x00, 0x00, // word A: 3 frames
		// word B: 22050 << 14 | 2 bytes << 10 | 2 channels << 6 | stream bit 1, and bit 2
		// the codec set while encoding: 0x15888886
		0x86, 0x88, 0x88, 0x15,
		// the codec's stream: bytes 1..12 XOR 0x5A
		0x5B, 0x58, 0x59, 0x5E, 0x5F, 0x5C, 0x5D, 0x52, 0x53, 0x50, 0x51, 0x56};
	EXPECT_EQ(Block(Target), Golden);
	EXPECT_EQ(Target.GetWidth(), 2);
	EXPECT_EQ(Target.GetHeight(), 3);
	EXPECT_EQ(Target.GetFormat(), IMAGE_FORMAT_GRAY16);
	EXPECT_EQ(Target.GetMemModel(), IMAGE_MEM_ALIGN32 | IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN | IMAGE_MEM_COMPRESSED |
		IMAGE_MEM_COMPRESSTYPE_SOUND);

	// A short name is zero-padded; no stream flag leaves bit 1 clear.
	spCWaveform spMono = Wave(2, 1, IMAGE_FORMAT_GRAY8, 8000);
	spMono->CompressSound("TEST", &Target, 0.0f, 0.5f, 0);
	const std::vector<uint8> l = Block(Target);
	ASSERT_GE(l.size(), 12u);
	EXPECT_EQ(std::vector<uint8>(l.begin() + 4, l.begin() + 12),
		std::vector<uint8>({0x02, 0x00, 0x00, 0x00, 0x44, 0x04, 0xD0, 0x07})); // 8000 << 14 | 1 << 10 | 1 << 6 | 4
}

// The record holds the rate a wave plays at, and a waveform decoded from it gets that
// rate back; a waveform that does not know its rate is stored at the player's default,
// 22050 Hz, never as the bit pattern of -1 (262143 Hz).
TEST(WaveformCompress, TheRecordsRateReachesTheDecodedWaveform)
{
	const struct
	{
		int m_Rate, m_Stored;
		// rate << 14 | 2 bytes per sample << 10 | 1 channel << 6 | bit 2 of the codec
		uint8 m_lWordB[4];
	} lCases[] = {
		{44100, 44100, {0x44, 0x08, 0x11, 0x2B}},
		{8000, 8000, {0x44, 0x08, 0xD0, 0x07}},
		{-1, 22050, {0x44, 0x88, 0x88, 0x15}},
		{1, 1, {0x44, 0x48, 0x00, 0x00}},
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(Case.m_Rate);
		spCWaveform spWave = Wave(4, 1, IMAGE_FORMAT_GRAY16, 22050);
		spWave->WT_SetSampleRate(Case.m_Rate);
		CImage Stored;
		spWave->CompressSound("TEST", &Stored, 0.0f, 0.5f, 0);
		const std::vector<uint8> l = Block(Stored);
		ASSERT_GE(l.size(), 12u);
		EXPECT_EQ(std::vector<uint8>(l.begin() + 8, l.begin() + 12), std::vector<uint8>(Case.m_lWordB, Case.m_lWordB + 4));
		CWaveform Back;
		Stored.Decompress(&Back);
		EXPECT_EQ(Back.WT_GetSampleRate(), Case.m_Stored);
		EXPECT_EQ(Samples(Back), Samples(*spWave));
	}

	// A decoder is opened with the stored record and may rewrite it: one that doubles
	// the rate it is given makes a waveform of twice the stored rate.
	spCWaveform spWave = Wave(4, 1, IMAGE_FORMAT_GRAY16, 22050);
	CImage Stored;
	spWave->CompressSound("TEST", &Stored, 0.0f, 0.5f, 0);
	std::vector<uint8> lBlock = Block(Stored);
	memcpy(lBlock.data(), "DBLR", 4);
	CImage Doubled;
	SoundImage(Doubled, lBlock, 1, 4);
	CWaveform Back;
	Doubled.Decompress(&Back);
	EXPECT_EQ(Back.WT_GetSampleRate(), 44100);
	EXPECT_EQ(Samples(Back), Samples(*spWave));
}

TEST(WaveformCompress, CodecChoiceAndRefusals)
{
	spCWaveform spWave = Wave(3, 2, IMAGE_FORMAT_GRAY16, 22050);
	spCImage spPlain = new CImage(2, 3, IMAGE_FORMAT_GRAY16, IMAGE_MEM_SYSTEM);
	spCImage spRGB32 = new CImage(2, 3, IMAGE_FORMAT_RGB32, IMAGE_MEM_SYSTEM);
	// The record holds 4 bits of channels and 18 bits of rate.
	spCWaveform sp16Channels = Wave(1, 16, IMAGE_FORMAT_GRAY8, 22050);
	spCWaveform spFastRate = Wave(3, 2, IMAGE_FORMAT_GRAY16, 22050);
	spFastRate->WT_SetSampleRate(0x40000);
	struct
	{
		CImage* m_pSource;
		const char* m_pCodec;
		const char* m_pMessage;
	} lCases[] = {
		{spWave, "TESTS", "Invalid codec"},
		{spWave, "NONE", "No such codec"},
		{spWave, nullptr, "Too small sample"}, // the default, MPEG: 3 frames at 22050 Hz are Layer II
		{spWave, "", "Too small sample"},
		{spWave, "NOTC", "Error not a codec"},
		{spPlain, "TEST", "Image is not a waveform"},
		{spRGB32, "TEST", "Image format can't be compressed as sound."},
		{spWave, "FAIL", "Error creating codec"},
		{spWave, "IDLE", "Codec IDLE took none of the 12 bytes left to encode."},
		{spWave, "REFU", "Error compressing data"},
		{sp16Channels, "TEST", "A waveform of 16 channels does not fit the wave record (at most 15)."},
		{spFastRate, "TEST", "A sample rate of 262144 Hz does not fit the wave record (at most 262143)."},
	};
	for (auto& Case : lCases)
	{
		// A failed compression leaves the target untouched.
		CImage Target(1, 1, IMAGE_FORMAT_GRAY8, IMAGE_MEM_SYSTEM);
		EXPECT_EQ(MessageOf([&] { Case.m_pSource->CompressSound(Case.m_pCodec, &Target, 0.0f, 0.5f, 0); }),
			Case.m_pMessage) << (Case.m_pCodec ? Case.m_pCodec : "(null)");
		EXPECT_EQ(Target.GetFormat(), IMAGE_FORMAT_GRAY8);
	}
}

TEST(WaveformCompress, RoundTrips)
{
	const struct
	{
		int m_nFrames, m_nChannels, m_Format;
	} lCases[] = {
		{5, 1, IMAGE_FORMAT_GRAY8}, {3, 2, IMAGE_FORMAT_GRAY16}, {4, 3, IMAGE_FORMAT_GRAY16}, {0, 2, IMAGE_FORMAT_GRAY16},
		{7, 5, IMAGE_FORMAT_GRAY8}, // rows the image pads to 8 bytes
		{2, 15, IMAGE_FORMAT_GRAY8}, // the most channels the record holds
	};
	for (auto& Case : lCases)
	{
		spCWaveform spWave = Wave(Case.m_nFrames, Case.m_nChannels, Case.m_Format, 44100);
		CImage Stored, Decoded;
		spWave->CompressSound("TEST", &Stored, 0.0f, 0.5f, 0);
		Stored.Decompress(&Decoded);
		EXPECT_EQ(Decoded.GetFormat(), Case.m_Format) << Case.m_nChannels;
		EXPECT_EQ(Decoded.GetWidth(), Case.m_nChannels);
		EXPECT_EQ(Decoded.GetHeight(), Case.m_nFrames);
		EXPECT_EQ(Decoded.GetMemModel(), IMAGE_MEM_ALIGN32 | IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN | IMAGE_MEM_LOCKABLE);
		EXPECT_EQ(Samples(Decoded), Samples(*spWave)) << Case.m_nChannels;

		// A codec that takes two bytes a call is handed every byte.
		CImage Parted;
		spWave->CompressSound("PART", &Parted, 0.0f, 0.5f, 0);
		const std::vector<uint8> lParted = Block(Parted), lWhole = Block(Stored);
		ASSERT_GE(lParted.size(), 4u);
		EXPECT_EQ(std::vector<uint8>(lParted.begin() + 4, lParted.end()), std::vector<uint8>(lWhole.begin() + 4, lWhole.end()))
			<< Case.m_nChannels;

		// Into itself: the waveform becomes its compressed form.
		spWave->CompressSound("TEST", spWave, 0.0f, 0.5f, 0);
		EXPECT_EQ(Block(*spWave), Block(Stored));
	}
}

TEST(WaveformCompress, DecoderFaults)
{
	spCWaveform spWave = Wave(3, 2, IMAGE_FORMAT_GRAY16, 22050);
	CImage Stored;
	spWave->CompressSound("TEST", &Stored, 0.0f, 0.5f, 0);
	std::vector<uint8> l = Block(Stored);

	struct
	{
		const char* m_pCodec;
		const char* m_pMessage;
		int m_nFrames; // frames decoded when no error
	} lCases[] = {
		{"TEST", "", 3},
		{"ONCE", "", 3},
		// Makes no progress: the loop ends, and no samples is no wave.
		{"STUK", "Codec STUK decoded none of the 3 frames its record holds: its data cannot be decoded into samples; "
				 "rebuild such waves from their source waves.", 0},
		// 4 of 12 bytes: a shorter wave than the record says is an error.
		{"HALF", "Codec HALF decoded only 1 of the 3 frames its record holds.", 0},
		{"NATV", "Codec NATV keeps its data in a console's native form, which cannot be decoded into samples: rebuild "
				 "such waves from their source waves.", 0},
		{"FAIL", "Error creating codec", 0},
		{"NOTC", "Error not a codec", 0},
		{"ABCD", "No such codec", 0},
	};
	for (auto& Case : lCases)
	{
		std::vector<uint8> lBlock = l;
		memset(lBlock.data(), 0, 4);
		memcpy(lBlock.data(), Case.m_pCodec, strlen(Case.m_pCodec));
		CImage Image;
		SoundImage(Image, lBlock);
		CImage Decoded(1, 1, IMAGE_FORMAT_GRAY8, IMAGE_MEM_SYSTEM);
		EXPECT_EQ(MessageOf([&] { Image.Decompress(&Decoded); }), Case.m_pMessage) << Case.m_pCodec;
		if (!*Case.m_pMessage)
		{
			EXPECT_EQ(Decoded.GetHeight(), Case.m_nFrames) << Case.m_pCodec;
			std::vector<uint8> lExpect = Samples(*spWave);
			lExpect.resize(size_t(Case.m_nFrames * 4));
			EXPECT_EQ(Samples(Decoded), lExpect) << Case.m_pCodec;
		}
		else
		{
			// The destination is emptied before the stored data is looked at.
			EXPECT_EQ(Decoded.GetFormat(), 0) << Case.m_pCodec;
			EXPECT_EQ(Decoded.GetWidth(), 0) << Case.m_pCodec;
		}
	}
}

TEST(WaveformCompress, ForgedBlocks)
{
	CImage Decoded;
	for (size_t n = 0; n < 12; n++)
	{
		std::vector<uint8> lBlock = {'T', 'E', 'S', 'T', 3, 0, 0, 0, 0x82, 0x88, 0x88, 0x15};
		lBlock.resize(n);
		CImage Image;
		SoundImage(Image, lBlock);
		EXPECT_EQ(MessageOf([&] { Image.Decompress(&Decoded); }),
			CStr("Sound data of %d bytes is too small for its codec name and wave record.", int(n)).Str());
	}

	// A record that claims 2^31 - 1 frames of 15 channels is refused before anything is
	// allocated for it.
	std::vector<uint8> lBlock = {'T', 'E', 'S', 'T', 0xFF, 0xFF, 0xFF, 0x7F, 0xC0, 0x8B, 0x88, 0x15, 1, 2};
	CImage Image;
	SoundImage(Image, lBlock);
	EXPECT_NE(MessageOf([&] { Image.Decompress(&Decoded); }), "");

	// Zero channels or a sample size no image holds.
	lBlock = {'T', 'E', 'S', 'T', 1, 0, 0, 0, 0x00, 0x98, 0x88, 0x15};
	SoundImage(Image, lBlock);
	EXPECT_EQ(MessageOf([&] { Image.Decompress(&Decoded); }),
		"Codec TEST reports 0 channels of 6 bytes per sample, which no image holds.");
}
