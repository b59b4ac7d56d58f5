// AVI capture: the file CAviFile writes, read back by a small RIFF reader; frame checks;
// every failing step of Create; key-frame marking.
#include "MAviFile.h"

#include "LogCapture.h"
#include "MRTC_Exception.h"
#include "Raster/MImage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace NTestSupport;

namespace
{
// Builds the value from its bytes, lowest first, so the result does not depend on the machine's
// byte order or alignment. A position past the end gives a marker instead of throwing, so a short
// file shows up as a failed comparison.
uint32 U32(const std::vector<uint8>& _l, size_t _Pos)
{
	if (_Pos + 4 > _l.size())
		return 0xDEADBEEF;
	return uint32(_l[_Pos]) | (uint32(_l[_Pos + 1]) << 8) | (uint32(_l[_Pos + 2]) << 16) | (uint32(_l[_Pos + 3]) << 24);
}

// Same bits read as signed: 0xFFFFFFFF becomes -1. The bitmap height needs this, because its sign
// tells the row order.
int32 S32(const std::vector<uint8>& _l, size_t _Pos)
{
	return int32(U32(_l, _Pos));
}

uint16 U16(const std::vector<uint8>& _l, size_t _Pos)
{
	return uint16(_l[_Pos] | (_l[_Pos + 1] << 8));
}

// "<end>" has five characters, so it can never equal a four-character chunk code.
std::string FourCC(const std::vector<uint8>& _l, size_t _Pos)
{
	if (_Pos + 4 > _l.size())
		return "<end>";
	return std::string((const char*)&_l[_Pos], 4);
}

// What the RIFF reader finds in an AVI file with one video stream.
struct CAviContents
{
	// Set at the very end of ReadAvi. While it is false, m_Fault holds the reason and the other
	// fields hold what was read up to that point.
	bool m_bValid = false;
	std::string m_Fault;
	uint32 m_avihMicroSec = 0, m_avihFlags = 0, m_avihFrames = 0, m_avihStreams = 0, m_avihBuffer = 0;
	uint32 m_avihWidth = 0, m_avihHeight = 0;
	std::string m_strhType;
	uint32 m_strhHandler = 0, m_strhScale = 0, m_strhRate = 0, m_strhLength = 0, m_strhBuffer = 0;
	// Left, top, right, bottom.
	int m_rcFrame[4] = {0, 0, 0, 0};
	uint32 m_strfSize = 0;
	int32 m_Width = 0, m_Height = 0;
	uint16 m_Planes = 0, m_BitCount = 0;
	// Starts at a value other than 0, because 0 means BI_RGB and a missing strf chunk would
	// otherwise look like a correct one.
	uint32 m_Compression = 0xFFFFFFFF, m_SizeImage = 0;
	std::vector<std::vector<uint8>> m_lFrames;
	std::vector<uint32> m_lIndexFlags;
	// Starts true and is cleared by the first entry that does not match. A file without idx1
	// leaves it true, so the number of m_lIndexFlags has to be checked as well.
	bool m_bIndexPointsAtFrames = true;
};

// Walks RIFF "AVI ": hdrl (avih, strl with strh and strf), movi of 00db, idx1.
CAviContents ReadAvi(const std::vector<uint8>& _l)
{
	CAviContents C;
	// Returns a copy of C with the fault set and m_bValid still false.
	auto Fail = [&](const std::string& _Why) {
		C.m_Fault = _Why;
		return C;
	};
	if (FourCC(_l, 0) != "RIFF" || FourCC(_l, 8) != "AVI ")
		return Fail("no RIFF AVI");
	// The RIFF size leaves out its own code and size field, hence the 8. Equality also catches
	// bytes left over after the last chunk.
	if (U32(_l, 4) + 8 != _l.size())
		return Fail("RIFF size " + std::to_string(U32(_l, 4)) + " for a file of " + std::to_string(_l.size()));
	// Skips "RIFF", the size and "AVI ", four bytes each.
	size_t Pos = 12;
	size_t MoviType = 0;
	std::vector<size_t> lChunkPos;
	while (Pos + 8 <= _l.size())
	{
		const std::string Id = FourCC(_l, Pos);
		const uint32 Size = U32(_l, Pos + 4);
		// Checked before the chunk is opened, so the frame copies and header reads below start
		// from a chunk known to lie inside the file.
		if (Pos + 8 + Size > _l.size())
			return Fail("chunk " + Id + " past the end");
		if (Id == "LIST" && FourCC(_l, Pos + 8) == "hdrl")
		{
			// A list has its type code after the 8-byte header, so its first sub-chunk is at 12.
			// Its size counts the type code, so the end is still Pos + 8 + Size.
			size_t p = Pos + 12;
			const size_t End = Pos + 8 + Size;
			while (p + 8 <= End)
			{
				const std::string Sub = FourCC(_l, p);
				const uint32 SubSize = U32(_l, p + 4);
				if (Sub == "avih")
				{
					// Offsets include the 8-byte chunk header: p + 8 is the first field of the
					// main header, and p + 20 is the flags at offset 12.
					C.m_avihMicroSec = U32(_l, p + 8);
					C.m_avihFlags = U32(_l, p + 20);
					C.m_avihFrames = U32(_l, p + 24);
					C.m_avihStreams = U32(_l, p + 32);
					C.m_avihBuffer = U32(_l, p + 36);
					C.m_avihWidth = U32(_l, p + 40);
					C.m_avihHeight = U32(_l, p + 44);
				}
				else if (Sub == "LIST" && FourCC(_l, p + 8) == "strl")
				{
					size_t q = p + 12;
					while (q + 8 <= p + 8 + SubSize)
					{
						const std::string S = FourCC(_l, q);
						if (S == "strh")
						{
							// The type is the first field of the stream header, after 8 bytes of
							// chunk header. Scale and rate together give the frame rate: rate /
							// scale frames a second.
							C.m_strhType = FourCC(_l, q + 8);
							C.m_strhHandler = U32(_l, q + 12);
							C.m_strhScale = U32(_l, q + 28);
							C.m_strhRate = U32(_l, q + 32);
							C.m_strhLength = U32(_l, q + 40);
							C.m_strhBuffer = U32(_l, q + 44);
							// The stream header's frame rectangle is four 16-bit numbers, 48 bytes
							// into the data, unlike the 32-bit fields around it.
							for (int k = 0; k < 4; k++)
								C.m_rcFrame[k] = int16(U16(_l, q + 56 + 2 * k));
						}
						else if (S == "strf")
						{
							// The chunk size, 40 for a plain bitmap header. The header repeats its
							// own size in its first field, so the width starts at q + 12.
							C.m_strfSize = U32(_l, q + 4);
							C.m_Width = S32(_l, q + 12);
							C.m_Height = S32(_l, q + 16);
							C.m_Planes = U16(_l, q + 20);
							C.m_BitCount = U16(_l, q + 22);
							C.m_Compression = U32(_l, q + 24);
							C.m_SizeImage = U32(_l, q + 28);
						}
						// Chunks start on even positions: a size of 41 moves on by 42 and a size
						// of 40 by 40. The size field itself does not count the pad byte.
						q += 8 + ((U32(_l, q + 4) + 1) & ~1u);
					}
				}
				p += 8 + ((SubSize + 1) & ~1u);
			}
		}
		else if (Id == "LIST" && FourCC(_l, Pos + 8) == "movi")
		{
			// Index offsets are measured from the "movi" code and not from the start of the file,
			// so the first frame chunk has offset 4.
			MoviType = Pos + 8;
			size_t p = Pos + 12;
			while (p + 8 <= Pos + 8 + Size)
			{
				if (FourCC(_l, p) != "00db")
					return Fail("movi holds " + FourCC(_l, p));
				const uint32 n = U32(_l, p + 4);
				// Kept in file order, so that entry k of the index can be compared with the k-th
				// frame chunk.
				lChunkPos.push_back(p);
				C.m_lFrames.emplace_back(_l.begin() + p + 8, _l.begin() + p + 8 + n);
				p += 8 + ((n + 1) & ~1u);
			}
		}
		else if (Id == "idx1")
		{
			// An entry is 16 bytes: code, flags, offset and size, four bytes each. The condition
			// stops before a partial entry at the end.
			for (uint32 k = 0; k + 16 <= Size; k += 16)
			{
				const size_t e = Pos + 8 + k;
				C.m_lIndexFlags.push_back(U32(_l, e + 4));
				const size_t At = MoviType + U32(_l, e + 8);
				const size_t i = k / 16;
				// The range test on i comes before lChunkPos[i] is read. The last part compares
				// the size in the index with the one in the frame's own chunk header.
				if (FourCC(_l, e) != "00db" || i >= lChunkPos.size() || At != lChunkPos[i] || U32(_l, e + 12) != U32(_l, At + 4))
					C.m_bIndexPointsAtFrames = false;
			}
		}
		Pos += 8 + ((Size + 1) & ~1u);
	}
	C.m_bValid = true;
	return C;
}

// A 24-bit image whose row y is filled with the byte _Seed + y (a frame's rows can be
// told apart).
spCImage MakeFrame(int _Width, int _Height, int _Seed)
{
	spCImage spImage = new CImage(_Width, _Height, IMAGE_FORMAT_BGR24, IMAGE_MEM_SYSTEM);
	uint8* p = (uint8*)spImage->Lock();
	// Rows are GetModulo() bytes apart, which can exceed width * 3: a 6-pixel row has 18 bytes of
	// pixels in 20. The padding is left unset.
	for (int y = 0; y < _Height; y++)
		memset(p + y * spImage->GetModulo(), uint8(_Seed + y), size_t(_Width) * 3);
	spImage->Unlock();
	return spImage;
}

uint8 RowByte(CImage* _pImage, int _y)
{
	// One byte stands for the whole row, since MakeFrame fills a row with a single value.
	const uint8* p = (const uint8*)_pImage->Lock();
	const uint8 b = p[_y * _pImage->GetModulo()];
	_pImage->Unlock();
	return b;
}

// The RIFF writer with one step made to fail (0: none), recording the flags of every
// write it is given.
class CFaultyWriter : public CAviWriter_Riff
{
public:
	// Each value selects the override that reports failure; the other overrides go on to the real
	// writer, so the steps before the chosen one really happen.
	enum
	{
		FAIL_NONE,
		FAIL_OPEN,
		FAIL_CREATESTREAM,
		FAIL_SAVEOPTIONS,
		FAIL_COMPRESSEDSTREAM,
		FAIL_SETFORMAT,
		FAIL_WRITE,
	};
	int m_Fail = FAIL_NONE;
	std::vector<uint32> m_lFlags;

	int FileOpen(const CStr& _Name, int _Mode) override
	{
		// Steps that return a handle report failure with 0, the others with false.
		return (m_Fail == FAIL_OPEN) ? 0 : CAviWriter_Riff::FileOpen(_Name, _Mode);
	}
	int FileCreateStream(int _hFile, const CAviStreamInfo& _Info) override
	{
		return (m_Fail == FAIL_CREATESTREAM) ? 0 : CAviWriter_Riff::FileCreateStream(_hFile, _Info);
	}
	bool SaveOptions(int _hStream, CAviCompressOptions& _Options) override
	{
		return (m_Fail != FAIL_SAVEOPTIONS) && CAviWriter_Riff::SaveOptions(_hStream, _Options);
	}
	int MakeCompressedStream(int _hStream, const CAviCompressOptions& _Options) override
	{
		return (m_Fail == FAIL_COMPRESSEDSTREAM) ? 0 : CAviWriter_Riff::MakeCompressedStream(_hStream, _Options);
	}
	bool StreamSetFormat(int _hStream, int _Pos, const CAviBitmapInfo& _Format) override
	{
		return (m_Fail != FAIL_SETFORMAT) && CAviWriter_Riff::StreamSetFormat(_hStream, _Pos, _Format);
	}
	bool StreamWrite(int _hStream, int _Pos, int _n, const void* _pData, int _Size, uint32 _Flags) override
	{
		// Recorded before the failure is decided, so a write that is made to fail also adds an
		// entry.
		m_lFlags.push_back(_Flags);
		return (m_Fail != FAIL_WRITE) && CAviWriter_Riff::StreamWrite(_hStream, _Pos, _n, _pData, _Size, _Flags);
	}
};
} // namespace

TEST(AviFile, ThirtyFramesReadBack)
{
	CTempFolder Tmp;
	CLogCapture Log;
	const std::string Path = Tmp / "capture.avi";
	CAviFile Avi;
	// The rate loses its fraction: 10.7 is logged as 10hz and stored as rate 10 with scale 1,
	// which gives 1000000 / 10 = 100000 microseconds per frame.
	ASSERT_TRUE(Avi.Create(Path.c_str(), 64, 48, 10.7f, 10));
	EXPECT_TRUE(Log.Has("(CAviFile::Create) 64 x 48 @ 10hz"));
	for (int i = 0; i < 30; i++)
	{
		// The seed is the frame number, so the first and last bytes checked below identify both
		// the frame and its row order.
		spCImage spFrame = MakeFrame(64, 48, i);
		ASSERT_TRUE(Avi.AddFrame(spFrame));
	}
	Avi.Close();
	EXPECT_TRUE(Log.Has("(CAviFile::Close)"));

	const CAviContents C = ReadAvi(ReadBytes(Path));
	ASSERT_TRUE(C.m_bValid) << C.m_Fault;
	// 9216 bytes. A row is 192 bytes, already a multiple of 4, so row padding plays no part here;
	// the 6-pixel test covers it.
	const uint32 FrameBytes = 64 * 48 * 3;
	EXPECT_EQ(C.m_avihFrames, 30u);
	EXPECT_EQ(C.m_avihStreams, 1u);
	EXPECT_EQ(C.m_avihMicroSec, 100000u);
	EXPECT_EQ(C.m_avihFlags & 0x10u, 0x10u); // has an index
	EXPECT_EQ(C.m_avihWidth, 64u);
	EXPECT_EQ(C.m_avihHeight, 48u);
	EXPECT_EQ(C.m_avihBuffer, FrameBytes);
	EXPECT_EQ(C.m_strhType, "vids");
	EXPECT_EQ(C.m_strhScale, 1u);
	EXPECT_EQ(C.m_strhRate, 10u);
	EXPECT_EQ(C.m_strhLength, 30u);
	EXPECT_EQ(C.m_strhBuffer, FrameBytes);
	EXPECT_EQ(C.m_rcFrame[0], 0);
	EXPECT_EQ(C.m_rcFrame[1], 0);
	EXPECT_EQ(C.m_rcFrame[2], 64);
	EXPECT_EQ(C.m_rcFrame[3], 48);
	EXPECT_EQ(C.m_strfSize, 40u);
	EXPECT_EQ(C.m_Width, 64);
	EXPECT_EQ(C.m_Height, 48); // positive: bottom-up rows
	EXPECT_EQ(C.m_Planes, 1);
	EXPECT_EQ(C.m_BitCount, 24);
	EXPECT_EQ(C.m_Compression, 0u); // BI_RGB
	EXPECT_EQ(C.m_SizeImage, FrameBytes);

	ASSERT_EQ(C.m_lFrames.size(), 30u);
	for (int i = 0; i < 30; i++)
	{
		const std::vector<uint8>& F = C.m_lFrames[i];
		ASSERT_EQ(F.size(), FrameBytes);
		// The file's first row is the image's bottom row.
		EXPECT_EQ(F[0], uint8(i + 47)) << "frame " << i;
		// The last row in the file is the image's top row, filled with the seed itself.
		EXPECT_EQ(F[FrameBytes - 1], uint8(i)) << "frame " << i;
	}
	// Uncompressed frames all stand alone: every index entry is a key frame.
	ASSERT_EQ(C.m_lIndexFlags.size(), 30u);
	for (uint32 Flags : C.m_lIndexFlags)
		EXPECT_EQ(Flags & 0x10u, 0x10u);
	EXPECT_TRUE(C.m_bIndexPointsAtFrames);
}

TEST(AviFile, FramesComeBackWithRowsReversed)
{
	CTempFolder Tmp;
	// 6 pixels: rows padded to 20 bytes; 5 rows: the middle one stays.
	CAviFile Avi;
	ASSERT_TRUE(Avi.Create((Tmp / "rows.avi").c_str(), 6, 5, 25.0f, 1));
	spCImage spFrame = MakeFrame(6, 5, 100);
	// Makes sure the image really has 2 padding bytes per row; without them this test would not
	// cover the case it is for.
	ASSERT_EQ(spFrame->GetModulo(), 20);
	ASSERT_TRUE(Avi.AddFrame(spFrame));
	// AddFrame reverses the rows in the caller's own image, so row 0 now holds 104. A caller that
	// needs the image afterwards has to expect it upside down.
	const uint8 lExpect[5] = {104, 103, 102, 101, 100};
	for (int y = 0; y < 5; y++)
		EXPECT_EQ(RowByte(spFrame, y), lExpect[y]) << y;
	Avi.Close();

	// The file holds 6 x 3 bytes per row back to back, in the reversed order.
	const CAviContents C = ReadAvi(ReadBytes(Tmp / "rows.avi"));
	ASSERT_TRUE(C.m_bValid) << C.m_Fault;
	ASSERT_EQ(C.m_lFrames.size(), 1u);
	std::vector<uint8> lRows;
	// 5 rows of 18 bytes make 90 in all, so padding written by mistake would change the size as
	// well as the content.
	for (int y = 0; y < 5; y++)
		lRows.insert(lRows.end(), 18, lExpect[y]);
	EXPECT_EQ(C.m_lFrames[0], lRows);
}

TEST(AviFile, FrameErrors)
{
	CTempFolder Tmp;
	CLogCapture Log;
	CAviFile Avi;
	spCImage spSmall = MakeFrame(320, 240, 0);
	EXPECT_EQ(MessageOf([&] { Avi.AddFrame(spSmall); }), "Not initialized.");
	EXPECT_NE(FunctionOf([&] { Avi.AddFrame(spSmall); }).find("CAviFile::AddFrame"), std::string::npos);

	ASSERT_TRUE(Avi.Create((Tmp / "big.avi").c_str(), 640, 480, 30.0f, 10));
	EXPECT_EQ(MessageOf([&] { Avi.AddFrame(spSmall); }), "Invalid dimensions.");
	// A null image is refused with the same message as one of the wrong size.
	EXPECT_EQ(MessageOf([&] { Avi.AddFrame(nullptr); }), "Invalid dimensions.");
	// The size matches the file, so the dimension check passes and the format check is reached.
	spCImage spWrongFormat = new CImage(640, 480, IMAGE_FORMAT_RGB32, IMAGE_MEM_SYSTEM);
	EXPECT_EQ(MessageOf([&] { Avi.AddFrame(spWrongFormat); }), "Invalid image format. (24-bit pixels expected)");
	// Row 0 was filled with 0 and would hold 239 after a reversal, so the refusals come before the
	// image is touched.
	EXPECT_EQ(RowByte(spSmall, 0), 0); // not reversed
	EXPECT_EQ(Avi.GetNumFrames(), 0);
	Avi.Close();
	const CAviContents C = ReadAvi(ReadBytes(Tmp / "big.avi"));
	// Closing a capture that took no frames still gives a well-formed file.
	ASSERT_TRUE(C.m_bValid) << C.m_Fault;
	EXPECT_EQ(C.m_avihFrames, 0u);
	EXPECT_TRUE(C.m_lFrames.empty());

	// After Close the object refuses frames just as it did before Create.
	EXPECT_EQ(MessageOf([&] { Avi.AddFrame(spSmall); }), "Not initialized.");
}

TEST(AviFile, EachFailingStepOfCreateIsReported)
{
	struct
	{
		int m_Fail;
		const char* m_pLine;
	} lCases[] = {
		{CFaultyWriter::FAIL_OPEN, "(CAviFile::Create) AVIFileOpen failed."},
		{CFaultyWriter::FAIL_CREATESTREAM, "(CAviFile::Create) AVIFileCreateStream failed."},
		{CFaultyWriter::FAIL_SAVEOPTIONS, "(CAviFile::Create) AVISaveOptions failed."},
		{CFaultyWriter::FAIL_COMPRESSEDSTREAM, "(CAviFile::Create) AVIMakeCompressedStream failed."},
		{CFaultyWriter::FAIL_SETFORMAT, "(CAviFile::Create) AVIStreamSetFormat failed."},
	};
	for (const auto& Case : lCases)
	{
		CTempFolder Tmp;
		CLogCapture Log;
		// The test keeps its own reference to the writer so that it can change m_Fail after the
		// CAviFile has been given it.
		TPtr<CFaultyWriter> spWriter = new CFaultyWriter;
		spWriter->m_Fail = Case.m_Fail;
		CAviFile Avi(spWriter.Get());
		EXPECT_FALSE(Avi.Create((Tmp / "f.avi").c_str(), 16, 8, 10.0f, 10)) << Case.m_pLine;
		EXPECT_TRUE(Log.Has(Case.m_pLine)) << Case.m_pLine;
		// The text is the start shared by all five messages, so a count of 1 shows that Create
		// stopped at the failing step without reporting another.
		EXPECT_EQ(Log.Count("(CAviFile::Create) AVI"), 1) << Case.m_pLine;
		spCImage spFrame = MakeFrame(16, 8, 0);
		EXPECT_EQ(MessageOf([&] { Avi.AddFrame(spFrame); }), "Not initialized.");

		// Closed, the same object is created again and writes.
		Avi.Close();
		// The same CAviFile and writer are used again, which shows that a failed Create leaves
		// nothing behind that blocks the next one.
		spWriter->m_Fail = CFaultyWriter::FAIL_NONE;
		ASSERT_TRUE(Avi.Create((Tmp / "g.avi").c_str(), 16, 8, 10.0f, 10)) << Case.m_pLine;
		EXPECT_TRUE(Avi.AddFrame(spFrame));
		Avi.Close();
		EXPECT_EQ(ReadAvi(ReadBytes(Tmp / "g.avi")).m_lFrames.size(), 1u);
	}
}

TEST(AviFile, UnknownCompressorFailsLikeACancelledChoice)
{
	CTempFolder Tmp;
	CLogCapture Log;
	TPtr<CAviWriter_Riff> spWriter = new CAviWriter_Riff;
	EXPECT_EQ(std::string(spWriter->GetCompressor().Str()), "uncompressed");
	// The name is not refused here; it makes the SaveOptions step of Create fail, and Create
	// reports it there.
	spWriter->SetCompressor("xvid");
	CAviFile Avi(spWriter.Get());
	EXPECT_FALSE(Avi.Create((Tmp / "c.avi").c_str(), 16, 8, 10.0f, 10));
	EXPECT_TRUE(Log.Has("(CAviFile::Create) AVISaveOptions failed."));
}

TEST(AviFile, KeyFramesAndFailedWrites)
{
	CTempFolder Tmp;
	TPtr<CFaultyWriter> spWriter = new CFaultyWriter;
	CAviFile Avi(spWriter.Get());
	// The last argument is the key-frame interval, counted in frames.
	ASSERT_TRUE(Avi.Create((Tmp / "k.avi").c_str(), 8, 4, 10.0f, 10));
	spCImage spFrame = MakeFrame(8, 4, 0);
	// 21 frames reach the third key frame: 0, 10 and 20.
	for (int i = 0; i < 21; i++)
		ASSERT_TRUE(Avi.AddFrame(spFrame));
	// Frame 0 and every tenth frame are key frames, the others not.
	ASSERT_EQ(spWriter->m_lFlags.size(), 21u);
	for (int i = 0; i < 21; i++)
		EXPECT_EQ(spWriter->m_lFlags[i], (i % 10 == 0) ? 0x10u : 0u) << i;

	// A failed write gives false and the frame is not counted.
	spWriter->m_Fail = CFaultyWriter::FAIL_WRITE;
	EXPECT_FALSE(Avi.AddFrame(spFrame));
	// The failed frame leaves the count at 21, and the file stays open for the next attempt.
	EXPECT_EQ(Avi.GetNumFrames(), 21);
	spWriter->m_Fail = CFaultyWriter::FAIL_NONE;
	EXPECT_TRUE(Avi.AddFrame(spFrame));
	Avi.Close();
	// 21 frames and the one after the failure; the failed write left no chunk in the file.
	EXPECT_EQ(ReadAvi(ReadBytes(Tmp / "k.avi")).m_lFrames.size(), 22u);
}

TEST(AviFile, CreateOnAnOpenFileFinishesItFirst)
{
	CTempFolder Tmp;
	// Works through the CVideoFile interface, so this also covers what CreateVideoFile returns.
	TPtr<CVideoFile> spVideo = CreateVideoFile();
	ASSERT_TRUE(spVideo->Create((Tmp / "a.avi").c_str(), 8, 4, 10.0f, 10));
	spCImage spFrame = MakeFrame(8, 4, 0);
	ASSERT_TRUE(spVideo->AddFrame(spFrame));
	ASSERT_TRUE(spVideo->Create((Tmp / "b.avi").c_str(), 8, 4, 10.0f, 10));
	// Read while b.avi is still open: a valid file with its one frame shows that the second Create
	// completed the first file.
	const CAviContents C = ReadAvi(ReadBytes(Tmp / "a.avi"));
	ASSERT_TRUE(C.m_bValid) << C.m_Fault;
	EXPECT_EQ(C.m_lFrames.size(), 1u);
	spVideo = nullptr; // the destructor closes b.avi
	EXPECT_TRUE(ReadAvi(ReadBytes(Tmp / "b.avi")).m_bValid);
}
