// Waveforms: the WAV chunk walk and its refusals, raw sample files, the reader chosen
// by extension, the sign flip, the shapes WT_Create refuses and the writers that are
// not there.
#include "Sound/MWaveform.h"
#include "MFile.h"
#include "TestSupport.h"
#include "WaveSupport.h"
#include "../Raster/ImageFileSupport.h"

#include <gtest/gtest.h>

using namespace NWaveTest;
using NImageFileTest::PutFile;
using NTestSupport::MessageOf;

namespace
{
// Two frames of 16-bit stereo: (1, 2), (3, 4).
const std::vector<uint8> SAMPLES_16S = {1, 0, 2, 0, 3, 0, 4, 0};

std::vector<uint8> Capture(const std::vector<uint8>& _lFile, bool* _pOk, int* _pRate = nullptr)
{
	CWaveform Wave;
	*_pOk = Wave.WT_CaptureWAV(_lFile.data(), int(_lFile.size()));
	if (_pRate)
		*_pRate = Wave.WT_GetSampleRate();
	return *_pOk ? Samples(Wave) : std::vector<uint8>();
}
} // namespace

TEST(Waveform, WavChunkOrderAndSkippedChunks)
{
	const auto Fmt16 = Fmt(1, 2, 44100, 4, 16);
	const auto Data = Chunk("data", SAMPLES_16S);
	struct
	{
		const char* m_pName;
		std::vector<uint8> m_File;
	} lCases[] = {
		{"fmt then data", Riff({Fmt16, Data})},
		{"data then fmt", Riff({Data, Fmt16})},
		{"LIST between", Riff({Fmt16, Chunk("LIST", {'I', 'N', 'F', 'O', 0, 0}), Data})},
		// An odd chunk is followed by its pad byte: the walk must land on "data".
		{"odd chunk padded", Riff({Fmt16, Chunk("junk", {1, 2, 3}), Data})},
		// An 18-byte format body (cbSize 0) is a plain PCM block too.
		{"18-byte format", Riff({Chunk("fmt ", [] { auto b = FmtBody(1, 2, 44100, 4, 16); b.push_back(0); b.push_back(0); return b; }()), Data})},
	};
	for (auto& Case : lCases)
	{
		bool bOk = false;
		int Rate = 0;
		EXPECT_EQ(Capture(Case.m_File, &bOk, &Rate), SAMPLES_16S) << Case.m_pName;
		EXPECT_TRUE(bOk) << Case.m_pName;
		EXPECT_EQ(Rate, 44100) << Case.m_pName;
	}
}

TEST(Waveform, WavFrameCountAndShape)
{
	// 10 bytes with block align 4: two frames, the partial third is dropped.
	CWaveform Wave;
	auto File = Riff({Fmt(1, 2, 8000, 4, 16), Chunk("data", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10})});
	ASSERT_TRUE(Wave.WT_CaptureWAV(File.data(), int(File.size())));
	EXPECT_EQ(Wave.WT_GetSampleCount(), 2);
	EXPECT_EQ(Wave.WT_GetChnCount(), 2);
	EXPECT_EQ(Wave.WT_GetBitDepth(), 16);
	EXPECT_EQ(Wave.WT_GetSampleSize(), 4);
	EXPECT_EQ(Wave.WT_GetBufferSize(), 8);
	EXPECT_EQ(Wave.GetFormat(), IMAGE_FORMAT_GRAY16);
	EXPECT_EQ(Wave.GetMemModel(), IMAGE_MEM_ALIGN32 | IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN | IMAGE_MEM_LOCKABLE);
	EXPECT_EQ(Samples(Wave), std::vector<uint8>({1, 2, 3, 4, 5, 6, 7, 8}));

	// 8-bit mono.
	File = Riff({Fmt(1, 1, 11025, 1, 8), Chunk("data", {0x80, 0xFF, 0x00})});
	ASSERT_TRUE(Wave.WT_CaptureWAV(File.data(), int(File.size())));
	EXPECT_EQ(Wave.GetFormat(), IMAGE_FORMAT_GRAY8);
	EXPECT_EQ(Wave.WT_GetSampleRate(), 11025);
	EXPECT_EQ(Samples(Wave), std::vector<uint8>({0x80, 0xFF, 0x00}));
}

TEST(Waveform, WavRefusals)
{
	const auto Data = Chunk("data", SAMPLES_16S);
	auto Extended = FmtBody(0xFFFE, 2, 44100, 4, 16);
	Extended.resize(40, 0);
	auto Short = FmtBody(1, 2, 44100, 4, 16);
	Short.resize(14); // bits per sample lies past this body
	struct
	{
		const char* m_pName;
		std::vector<uint8> m_File;
	} lCases[] = {
		{"extended format block", Riff({Chunk("fmt ", Extended), Data})},
		{"20-byte format block", Riff({Chunk("fmt ", [] { auto b = FmtBody(1, 2, 44100, 4, 16); b.resize(20, 0); return b; }()), Data})},
		{"14-byte format block", Riff({Chunk("fmt ", Short), Data})},
		{"non-PCM tag", Riff({Fmt(3, 2, 44100, 8, 32), Data})},
		{"24-bit samples", Riff({Fmt(1, 2, 44100, 6, 24), Data})},
		{"zero channels", Riff({Fmt(1, 0, 44100, 0, 16), Data})},
		{"wrong block align", Riff({Fmt(1, 2, 44100, 2, 16), Data})},
		{"no data chunk", Riff({Fmt(1, 2, 44100, 4, 16)})},
		{"no format chunk", Riff({Data})},
		{"not RIFF", [] { auto f = Riff({Fmt(1, 2, 44100, 4, 16), Chunk("data", SAMPLES_16S)}); f[0] = 'X'; return f; }()},
		{"not WAVE", [] { auto f = Riff({Fmt(1, 2, 44100, 4, 16), Chunk("data", SAMPLES_16S)}); f[8] = 'X'; return f; }()},
	};
	for (auto& Case : lCases)
	{
		// A refused file leaves the waveform as it was.
		CWaveform Wave;
		Wave.WT_Create(3, 1, IMAGE_FORMAT_GRAY8);
		EXPECT_FALSE(Wave.WT_CaptureWAV(Case.m_File.data(), int(Case.m_File.size()))) << Case.m_pName;
		EXPECT_EQ(Wave.WT_GetSampleCount(), 3) << Case.m_pName;
		EXPECT_EQ(Wave.WT_GetSampleRate(), -1) << Case.m_pName;

		PutFile("RAM:bad.wav", Case.m_File);
		EXPECT_EQ(MessageOf([&] { Wave.WT_ReadWAV("RAM:bad.wav"); }),
			"Not a valid WAV-file or unsupported WAV-data. (RAM:bad.wav)") << Case.m_pName;
	}

	NTestSupport::CTempFolder Folder;
	const std::string Empty = Folder / "empty.wav";
	PutFile(Empty.c_str(), {});
	CWaveform Wave;
	EXPECT_EQ(MessageOf([&] { Wave.WT_ReadWAV(Empty.c_str()); }), "Corrupt file. (" + Empty + ")");
}

TEST(Waveform, WavCutShortKeepsTheFramesPresent)
{
	// The data chunk claims 8 bytes; the file ends after 6 of them: one whole frame.
	auto File = Riff({Fmt(1, 2, 44100, 4, 16), Chunk("data", SAMPLES_16S)});
	File.resize(File.size() - 2);
	bool bOk = false;
	EXPECT_EQ(Capture(File, &bOk), std::vector<uint8>({1, 0, 2, 0}));
	EXPECT_TRUE(bOk);

	// A RIFF size past the block ends the chunk list at the block.
	File = Riff({Fmt(1, 2, 44100, 4, 16), Chunk("data", SAMPLES_16S)});
	File[4] = 0xFF, File[5] = 0xFF, File[6] = 0xFF, File[7] = 0x7F;
	EXPECT_EQ(Capture(File, &bOk), SAMPLES_16S);

	// A chunk whose size runs past the block ends the walk without reading it.
	File = Riff({Fmt(1, 2, 44100, 4, 16), Chunk("data", SAMPLES_16S), Chunk("LIST", {}, 0xFFFFFFF0)});
	EXPECT_EQ(Capture(File, &bOk), SAMPLES_16S);
}

TEST(Waveform, WavEveryTruncation)
{
	// Every prefix of a valid file is a clear result: never a read past the block (the
	// copy of each prefix is exactly its length, so the sanitizer sees any overrun).
	const auto File = Riff({Chunk("LIST", {1, 2, 3}), Fmt(1, 2, 22050, 4, 16), Chunk("data", SAMPLES_16S)});
	for (size_t n = 0; n <= File.size(); n++)
	{
		std::vector<uint8> l(File.begin(), File.begin() + long(n));
		CWaveform Wave;
		const bool bOk = Wave.WT_CaptureWAV(l.empty() ? nullptr : l.data(), int(n));
		const size_t DataStart = File.size() - SAMPLES_16S.size();
		// Until the data chunk's header is complete there is no data; from then on the
		// whole frames present.
		EXPECT_EQ(bOk, n >= DataStart) << n;
		if (bOk)
		{
			EXPECT_EQ(size_t(Wave.WT_GetSampleCount()), (n - DataStart) / 4) << n;
		}
	}
}

TEST(Waveform, RawFiles)
{
	// 1001 bytes as 16-bit stereo: 250 frames, the last byte is not read.
	std::vector<uint8> l(1001);
	for (size_t i = 0; i < l.size(); i++)
		l[i] = uint8(i * 7);
	PutFile("RAM:s.raw", l);
	CWaveform Wave;
	Wave.WT_ReadRAW("RAM:s.raw", IMAGE_FORMAT_GRAY16, 2, false);
	EXPECT_EQ(Wave.WT_GetSampleCount(), 250);
	EXPECT_EQ(Wave.WT_GetChnCount(), 2);
	EXPECT_EQ(Wave.WT_GetSampleRate(), -1);
	EXPECT_EQ(Samples(Wave), std::vector<uint8>(l.begin(), l.begin() + 1000));

	// From an open file's position to its end, sign-flipped.
	CCFile File;
	File.Open("RAM:s.raw", FILEMODE_READ | FILEMODE_BINARY);
	File.Seek(997);
	Wave.WT_ReadRAW(&File, -1, IMAGE_FORMAT_GRAY8, 1, true);
	File.Close();
	EXPECT_EQ(Samples(Wave), std::vector<uint8>({uint8(l[997] + 128), uint8(l[998] + 128), uint8(l[999] + 128),
		uint8(l[1000] + 128)}));

	// More bytes than the file holds: the file's error, never a read past it.
	File.Open("RAM:s.raw", FILEMODE_READ | FILEMODE_BINARY);
	EXPECT_NE(MessageOf([&] { Wave.WT_ReadRAW(&File, 2000, IMAGE_FORMAT_GRAY8, 1, false); }), "");
	EXPECT_NE(MessageOf([&] { Wave.WT_ReadRAW(&File, 10, IMAGE_FORMAT_GRAY8, 0, false); }), "");
	File.Close();
}

TEST(Waveform, ReaderByExtension)
{
	const auto Wav = Riff({Fmt(1, 2, 44100, 4, 16), Chunk("data", SAMPLES_16S)});
	for (const char* pName : {"RAM:a.wav", "RAM:a.Wav", "RAM:a.WAV"})
	{
		PutFile(pName, Wav);
		CWaveform Wave;
		Wave.WT_Read(pName, 0);
		EXPECT_EQ(Wave.WT_GetChnCount(), 2) << pName;
		EXPECT_EQ(Wave.WT_GetSampleRate(), 44100) << pName;
	}
	// Raw extensions read 8-bit mono, even a WAV file's bytes.
	for (const char* pName : {"RAM:a.smp", "RAM:a.RAW", "RAM:a.snd"})
	{
		PutFile(pName, Wav);
		CWaveform Wave;
		Wave.WT_Read(pName, 0);
		EXPECT_EQ(Wave.GetFormat(), IMAGE_FORMAT_GRAY8) << pName;
		EXPECT_EQ(Wave.WT_GetChnCount(), 1) << pName;
		EXPECT_EQ(size_t(Wave.WT_GetSampleCount()), Wav.size()) << pName;
	}
	for (const char* pName : {"RAM:noextension", "RAM:a.ogg"})
	{
		PutFile(pName, Wav);
		CWaveform Wave;
		EXPECT_EQ(MessageOf([&] { Wave.WT_Read(pName, 0); }), std::string("Unsupported format (") + pName + ")");
	}
}

TEST(Waveform, SignFlipAndAdd)
{
	CWaveform Wave;
	Wave.WT_Create(3, 1, IMAGE_FORMAT_GRAY8);
	uint8* p = (uint8*)Wave.Lock();
	p[0] = 0, p[1] = 128, p[2] = 255;
	Wave.Unlock();
	Wave.WT_SignFlip();
	EXPECT_EQ(Samples(Wave), std::vector<uint8>({128, 0, 127}));

	// 16-bit samples 0 and 65535, little-endian, over two channels.
	Wave.WT_Create(1, 2, IMAGE_FORMAT_GRAY16);
	p = (uint8*)Wave.Lock();
	p[0] = 0, p[1] = 0, p[2] = 0xFF, p[3] = 0xFF;
	Wave.Unlock();
	Wave.WT_SignFlip();
	EXPECT_EQ(Samples(Wave), std::vector<uint8>({0x00, 0x80, 0xFF, 0x7F})); // 32768, 32767

	// The integer form wraps; other formats are refused.
	Wave.WT_Add(0, 0, -0x8001, false);
	EXPECT_EQ(Samples(Wave), std::vector<uint8>({0xFF, 0xFF, 0xFE, 0xFF}));
	Wave.Create(1, 1, IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM);
	EXPECT_EQ(MessageOf([&] { Wave.WT_SignFlip(); }), "Format not supported.");
	EXPECT_NE(Wave.Lock(), nullptr); // unlocked on the way out: still lockable
	Wave.Unlock();
}

TEST(Waveform, CreateAndTheMissingWriters)
{
	CWaveform Wave;
	EXPECT_EQ(MessageOf([&] { Wave.WT_Create(4, 1, IMAGE_FORMAT_RGB24); }), "Invalid wave format.");
	EXPECT_EQ(MessageOf([&] { Wave.WT_Create(4, 5, IMAGE_FORMAT_GRAY8); }), "Invalid modulo.");
	Wave.WT_Create(4, 4, IMAGE_FORMAT_GRAY8);
	EXPECT_EQ(Wave.GetModulo(), 4);
	Wave.WT_Create(4, 3, IMAGE_FORMAT_GRAY16);
	EXPECT_EQ(Wave.GetModulo(), 6);

	EXPECT_EQ(MessageOf([&] { Wave.WT_WriteWAV(); }), "Not implemented.");
	EXPECT_EQ(MessageOf([&] { Wave.WT_WriteRAW(CStr("RAM:w.raw")); }), "Not implemented.");
	EXPECT_EQ(MessageOf([&] { Wave.WT_WriteRAW((CCFile*)nullptr); }), "Not implemented.");

	// Assignment copies the samples and the rate.
	auto File = Riff({Fmt(1, 2, 32000, 4, 16), Chunk("data", SAMPLES_16S)});
	ASSERT_TRUE(Wave.WT_CaptureWAV(File.data(), int(File.size())));
	CWaveform Copy;
	Copy = Wave;
	EXPECT_EQ(Copy.WT_GetSampleRate(), 32000);
	EXPECT_EQ(Samples(Copy), SAMPLES_16S);
}
