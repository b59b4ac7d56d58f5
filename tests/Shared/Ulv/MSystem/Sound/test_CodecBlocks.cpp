// Waves coded with the Vorbis and MPEG codecs as the engine keeps them: coded blocks
// cut short anywhere, and a wave container holding both kinds written, read back and
// opened for decoding.
#include "Sound/MWaveContainer.h"
#include "Sound/MWaveform.h"

#include "CodecSupport.h"
#include "MDA_MemoryManager.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "WaveSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using NWaveTest::CWaveContextScope;

namespace
{
// Builds the uncompressed input for both tests. Signal returns tightly packed interleaved samples,
// while the image may pad its rows, so each frame is copied as one row: source frame 10 of a
// 16-bit stereo wave starts at byte 40, its destination at 10 times the modulo.
TPtr<CWaveform> Wave(int _nFrames, int _nChannels, int _SampleSize, int _Rate, int _Period)
{
	TPtr<CWaveform> spWave = new CWaveform;
	spWave->WT_Create(_nFrames, _nChannels, _SampleSize == 1 ? IMAGE_FORMAT_GRAY8 : IMAGE_FORMAT_GRAY16);
	spWave->WT_SetSampleRate(_Rate);
	const std::vector<uint8> lPCM = NCodecTest::Signal(_nFrames, _nChannels, _SampleSize, _Period);
	uint8* p = (uint8*)spWave->Lock();
	for (int f = 0; f < _nFrames; f++)
		memcpy(p + int64(f) * spWave->GetModulo(), lPCM.data() + int64(f) * _nChannels * _SampleSize,
			size_t(_nChannels * _SampleSize));
	spWave->Unlock();
	return spWave;
}

// Copies the coded bytes while the image is locked, so the result stays valid after Unlock.
std::vector<uint8> BlockOf(CImage& _Coded)
{
	const uint8* p = (const uint8*)_Coded.LockCompressed();
	std::vector<uint8> l(p, p + _Coded.GetAllocSize());
	_Coded.Unlock();
	return l;
}
} // namespace

// A cut block either still holds every frame its record says or is an error: a decode
// never makes a shorter wave of what was stored.
TEST(CodecBlocks, EveryTruncationIsAnErrorOrTheWholeWave)
{
	const struct
	{
		const char* m_pCodec;
		int m_nFrames, m_nChannels, m_SampleSize, m_Rate;
	} lCases[] = {
		{"VORB", 1500, 1, 2, 22050},
		{"MPEG", 1200, 1, 2, 32000}, // Layer II
		{"MPEG", 1200, 1, 1, 8000},  // Layer III
	};
	for (const auto& Case : lCases)
	{
		SCOPED_TRACE(testing::Message() << Case.m_pCodec << " at " << Case.m_Rate << " Hz");
		CWaveform Coded;
		Wave(Case.m_nFrames, Case.m_nChannels, Case.m_SampleSize, Case.m_Rate, 37)
			->CompressSound(Case.m_pCodec, &Coded, 1.0f, 1.0f, 0);
		const std::vector<uint8> lBlock = BlockOf(Coded);
		int nErrors = 0;
		// Cut stays below the full size, so every proper prefix is tried, the empty one included,
		// but never the intact block.
		for (size_t Cut = 0; Cut < lBlock.size(); Cut++)
		{
			// A cut of 0 still allocates one byte, which gives Source a real pointer while the
			// length passed on remains 0.
			uint8* pCut = (uint8*)MRTC_GetMemoryManager()->Alloc(umint(Cut ? Cut : 1));
			memcpy(pCut, lBlock.data(), Cut);
			CWaveform Source;
			// Width, height and format come from the intact wave, so the record still promises
			// every frame and only the data is short.
			Source.CreateCompressed(pCut, int32(Cut), Coded.GetWidth(), Coded.GetHeight(), Coded.GetFormat(),
				IMAGE_MEM_SYSTEM, IMAGE_MEM_COMPRESSTYPE_SOUND);
			CWaveform Back;
			try
			{
				Source.Decompress(&Back);
				EXPECT_EQ(Back.WT_GetSampleCount(), Case.m_nFrames) << "cut at " << Cut;
			}
			catch (CCException& _Ex)
			{
				EXPECT_STRNE(_Ex.GetMessage(), "");
				nErrors++;
			}
		}
		// Without this the loop would also pass if no cut were ever reported as an error.
		EXPECT_GT(nErrors, 0);
	}
}

TEST(CodecBlocks, ContainerOfVorbisAndMpegWavesDecodesThroughOpenStream)
{
	NTestSupport::CSystemScope System;
	CWaveContextScope WC;
	NTestSupport::CTempFolder Folder;
	const struct
	{
		const char* m_pName;
		const char* m_pCodec;
		int m_nFrames, m_nChannels, m_SampleSize, m_Rate;
		// Bytes per sample after decoding, which can differ from the input: the 8-bit MPEG wave is
		// expected back as 16-bit, so Voice gives 3000 * 1 * 2 = 6000 bytes.
		int m_DecodedSampleSize;
	} lWaves[] = {
		{"Rain", "VORB", 3000, 2, 2, 22050, 2},
		{"Click", "VORB", 2000, 1, 1, 11025, 1},
		{"Music", "MPEG", 4000, 2, 2, 44100, 2},
		{"Voice", "MPEG", 3000, 1, 1, 11025, 2},
	};
	const CStr Path(Folder.File("mixed.wc").c_str());
	{
		spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
		for (const auto& W : lWaves)
		{
			TPtr<CWaveform> spCoded = new CWaveform;
			Wave(W.m_nFrames, W.m_nChannels, W.m_SampleSize, W.m_Rate, 50)->CompressSound(W.m_pCodec, spCoded, 1.0f, 1.0f, 0);
			spCoded->WT_SetSampleRate(W.m_Rate);
			spWCP->AddWaveTable(spCoded, W.m_pName);
		}
		spWCP->WriteZdk(Path);
	}
	for (bool bDynamic : {false, true})
	{
		SCOPED_TRACE(bDynamic ? "dynamic" : "plain");
		spCWaveContainer_Plain spRead = new CWaveContainer_Plain;
		spRead->AddZdk(Path, bDynamic);
		ASSERT_EQ(spRead->GetWaveCount(), 4);
		for (int i = 0; i < 4; i++)
		{
			const auto& W = lWaves[i];
			SCOPED_TRACE(W.m_pName);
			spCSCC_CodecStream spStream = WC->OpenStream(WC->GetWaveID(W.m_pName), 0);
			// Must end the test on failure, since the next line dereferences the stream.
			ASSERT_NE(spStream, nullptr);
			const CWaveData& Format = spStream->m_spCodec->m_Format;
			EXPECT_EQ(Format.GetRate(), W.m_Rate);
			EXPECT_EQ(Format.GetChannels(), W.m_nChannels);
			EXPECT_EQ(Format.GetSampleSize(), W.m_DecodedSampleSize);
			std::vector<uint8> lOut;
			std::vector<uint8> lChunk(8192);
			// The step limit turns a decoder that never reports its end into a failed size check
			// instead of a hang.
			for (int Step = 0; Step < 10000; Step++)
			{
				void* p = lChunk.data();
				int n = int(lChunk.size());
				bool bProduced = false;
				const bool bMore = spStream->m_spCodec->GetData(&p, &n, false, &bProduced);
				// GetData lowers n by what it delivered, so the chunk holds 8192 - n bytes. They
				// are appended before bMore is tested because the last call may deliver data too.
				lOut.insert(lOut.end(), lChunk.begin(), lChunk.begin() + (int(lChunk.size()) - n));
				if (!bMore)
					break;
			}
			// The length must match exactly, with no codec padding left over: Rain gives 3000 * 2
			// * 2 = 12000 bytes, which takes at least two requests.
			EXPECT_EQ(int64(lOut.size()), int64(W.m_nFrames) * W.m_nChannels * W.m_DecodedSampleSize);
		}
	}
}
