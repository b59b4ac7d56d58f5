// The image model: creation of every pixel format, modulo and alignment rules, locking,
// virtual and referencing images, duplication, palettes, the format and memory-model
// tables and the text description.
#include "Raster/MImage.h"
#include "MRTC_Exception.h"
#include "MDA_MemoryManager.h"
#include "TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using NTestSupport::FunctionOf;
using NTestSupport::MessageOf;

namespace
{
// Gives tests a compressed image without a coder: the block is taken over as the
// compressor would leave it.
class CTestImage : public CImage
{
public:
	// Create refuses IMAGE_MEM_COMPRESSED, so this writes the members directly. The modulo and
	// palette keep the state Destroy leaves, 0 and none, so a palette format needs a separate
	// SetPalette call afterwards.
	void MakeCompressed(int _Width, int _Height, int _Format, const std::vector<uint8>& _Data, int _MethodBit)
	{
		// Must come first: it releases any earlier block before m_pBitmap is overwritten, which
		// would otherwise leak it.
		Destroy();
		// The bytes are copied into a block of the image's own, so the image does not depend on
		// how long _Data lives.
		m_pBitmap = (uint8*)MRTC_GetMemoryManager()->Alloc(_Data.size());
		memcpy(m_pBitmap, _Data.data(), _Data.size());
		m_AllocSize = int32(_Data.size());
		m_Width = _Width;
		m_Height = _Height;
		m_Format = _Format;
		m_PixelSize = Format2PixelSize(_Format);
		// IMAGE_MEM_LOCKABLE is left out, unlike in a model stored by Create. The tests expect
		// Lock to return null for such an image and LockCompressed to give the block.
		m_Memmodel = IMAGE_MEM_COMPRESSED | _MethodBit | IMAGE_MEM_SYSTEM;
	}
};

// Expected static properties of one format. m_PixelSize is in whole bytes and m_BPP in bits.
struct CFormatCase
{
	int32 m_Format;
	const char* m_pName;
	int m_PixelSize;
	int m_BPP;
};

// The bit count is eight times the byte size except for CLUT4, whose half-byte pixel has byte size
// 0. RGB-555 counts its full 16-bit storage, not 15.
const CFormatCase g_lFormats[] = {
	{IMAGE_FORMAT_CLUT4, "4-Bit Palette", 0, 4},
	{IMAGE_FORMAT_CLUT8, "8-Bit Palette", 1, 8},
	{IMAGE_FORMAT_RGB332, "RGB-332", 1, 8},
	{IMAGE_FORMAT_RGB555, "RGB-555", 2, 16},
	{IMAGE_FORMAT_RGB565, "RGB-565", 2, 16},
	{IMAGE_FORMAT_RGB24, "RGB-24", 3, 24},
	{IMAGE_FORMAT_RGB32, "RGB-32", 4, 32},
	{IMAGE_FORMAT_RGB48, "RGB-48", 6, 48},
	{IMAGE_FORMAT_RGBA4444, "RGBA-4444", 2, 16},
	{IMAGE_FORMAT_RGBA5551, "RGBA-5551", 2, 16},
	{IMAGE_FORMAT_RGBA3328, "RGBA-3328", 2, 16},
	{IMAGE_FORMAT_RGBA32, "RGBA-32", 4, 32},
	{IMAGE_FORMAT_RGBA64, "RGBA-64", 8, 64},
	{IMAGE_FORMAT_GRAY8, "GRAY8", 1, 8},
	{IMAGE_FORMAT_ABGR32, "ABGR-32", 4, 32},
	{IMAGE_FORMAT_GRAY16, "GRAY16", 2, 16},
	{IMAGE_FORMAT_BGR24, "BGR-24", 3, 24},
	{IMAGE_FORMAT_GRAY8_ALPHA8, "GRAY8-ALPHA8", 2, 16},
	{IMAGE_FORMAT_ALPHA8, "ALPHA8", 1, 8},
	{IMAGE_FORMAT_RGB_FLOAT, "RGB-FLOAT", 12, 96},
	{IMAGE_FORMAT_RGBA_FLOAT, "RGBA-FLOAT", 16, 128},
	{IMAGE_FORMAT_Z8, "Z-8", 1, 8},
	{IMAGE_FORMAT_Z16, "Z-16", 2, 16},
	{IMAGE_FORMAT_Z24, "Z-24", 3, 24},
	{IMAGE_FORMAT_Z32, "Z-32", 4, 32},
};

// The state shared by a new image, a destroyed image and an empty one whose Create was refused. It
// uses EXPECT only, so one call reports every member that differs.
void ExpectEmpty(const CImage& _Image)
{
	EXPECT_EQ(_Image.GetWidth(), 0);
	EXPECT_EQ(_Image.GetHeight(), 0);
	EXPECT_EQ(_Image.GetFormat(), 0);
	EXPECT_EQ(_Image.GetMemModel(), 0);
	EXPECT_EQ(_Image.GetModulo(), 0);
	EXPECT_EQ(_Image.GetPixelSize(), 0);
	EXPECT_EQ(_Image.GetAllocSize(), 0);
	EXPECT_FALSE(_Image.GetPalette());
}
} // namespace

TEST(Image, EveryFormatIsCreatedLockedDescribedDuplicatedAndReleased)
{
	for (const CFormatCase& Case : g_lFormats)
	{
		// Adds the format name to any failure in this pass, including those raised inside
		// ExpectEmpty, whose own line would not tell which format was tested.
		SCOPED_TRACE(Case.m_pName);
		EXPECT_STREQ(CImage::GetFormatName(Case.m_Format), Case.m_pName);
		EXPECT_EQ(CImage::Format2PixelSize(Case.m_Format), Case.m_PixelSize);
		EXPECT_EQ(CImage::Format2BPP(Case.m_Format), Case.m_BPP);

		CImage Image;
		Image.Create(5, 3, Case.m_Format, IMAGE_MEM_OFFSCREEN | IMAGE_MEM_SYSTEM);
		EXPECT_EQ(Image.GetWidth(), 5);
		EXPECT_EQ(Image.GetHeight(), 3);
		EXPECT_EQ(Image.GetFormat(), Case.m_Format);
		// Create adds IMAGE_MEM_LOCKABLE itself; the caller did not pass it.
		EXPECT_EQ(Image.GetMemModel(), IMAGE_MEM_OFFSCREEN | IMAGE_MEM_SYSTEM | IMAGE_MEM_LOCKABLE);
		EXPECT_EQ(Image.GetPixelSize(), Case.m_PixelSize);
		// Width 5 is not a power of two and at least 4: rows round up to 4 bytes.
		int Modulo = (Case.m_PixelSize * 5 + 3) & ~3;
		// For RGB-24 a row is 15 bytes, rounded up to 16, so the block is 48 bytes. GetSize leaves
		// the padding out and gives 45. CLUT4 has pixel size 0, so all three values are 0.
		EXPECT_EQ(Image.GetModulo(), Modulo);
		EXPECT_EQ(Image.GetAllocSize(), Modulo * 3);
		EXPECT_EQ(Image.GetSize(), Case.m_PixelSize * 15);
		EXPECT_EQ(bool(Image.GetPalette()), (Case.m_Format & IMAGE_FORMAT_PALETTE) != 0);
		EXPECT_EQ(std::string(Image.IDString().Str()), std::string("5x3 ") + Case.m_pName + ", OffScr, SystemMem");

		uint8* pMem = (uint8*)Image.Lock();
		// With a pixel size of 0 the block has no bytes, so Lock has nothing to return.
		if (Case.m_PixelSize == 0)
			EXPECT_EQ(pMem, nullptr);
		else
		{
			ASSERT_NE(pMem, nullptr);
			// Padding is filled too. The largest block is 240 bytes (RGBA-FLOAT, 80 x 3), and
			// multiplying by 7 repeats only after 256 steps, so every byte in the block differs
			// and a shifted or swapped row cannot compare equal.
			for (int i = 0; i < Modulo * 3; i++)
				pMem[i] = uint8(i * 7 + 1);
		}
		Image.Unlock();

		spCImage spCopy = Image.Duplicate();
		ASSERT_TRUE(spCopy);
		EXPECT_EQ(spCopy->GetFormat(), Case.m_Format);
		EXPECT_EQ(spCopy->GetModulo(), Modulo);
		if (Case.m_PixelSize)
		{
			const uint8* pCopy = (const uint8*)spCopy->Lock();
			ASSERT_NE(pCopy, nullptr);
			EXPECT_NE(pCopy, pMem);
			// Compared row by row over the pixel bytes only, 15 of 16 for RGB-24, so the test
			// demands nothing of the padding in the copy. pMem is read here after Unlock, so
			// Destroy has to wait until this is done.
			for (int y = 0; y < 3; y++)
				EXPECT_EQ(memcmp(pCopy + y * Modulo, pMem + y * Modulo, 5 * Case.m_PixelSize), 0);
			spCopy->Unlock();
		}

		Image.Destroy();
		ExpectEmpty(Image);
		EXPECT_EQ(Image.Lock(), nullptr);
	}
}

TEST(Image, EmptyImageAndInvalidFormats)
{
	CImage Image;
	ExpectEmpty(Image);
	EXPECT_EQ(Image.Lock(), nullptr);
	EXPECT_EQ(Image.LockCompressed(), nullptr);
	// Format 0 is accepted as "no format" and has size 0, whereas an unknown non-zero value
	// throws.
	EXPECT_EQ(CImage::Format2PixelSize(0), 0);
	EXPECT_STREQ(CImage::GetFormatName(0), "VOID");
	// MessageOf runs the callable and returns the text of the exception it throws; FunctionOf
	// returns the function that the exception names.
	EXPECT_EQ(MessageOf([] { CImage::Format2PixelSize(3); }), "Invalid format: 3");
	EXPECT_THAT(FunctionOf([] { CImage::Format2PixelSize(0x200000); }), ::testing::EndsWith("CImage::Format2PixelSize"));
	// Unlike Format2PixelSize, this one answers an unknown format with 0 instead of throwing.
	EXPECT_EQ(CImage::Format2BPP(3), 0);
	EXPECT_EQ(MessageOf([&] { Image.Create(4, 4, 0x3, IMAGE_MEM_SYSTEM); }), "Invalid format: 3");
	ExpectEmpty(Image);
}

TEST(Image, ModuloRoundsNonPowerOfTwoWidthsOfFourOrMore)
{
	// Width 6 in RGB-24 gives 18 bytes, rounded to 20. Width 8 is a power of two and stays at 24.
	// Width 3 is below four and stays at 9, although that is not a multiple of 4.
	struct
	{
		int m_Width;
		int32 m_Format;
		int m_Modulo;
	} lCases[] = {
		{6, IMAGE_FORMAT_RGB24, 20}, {8, IMAGE_FORMAT_RGB24, 24}, {3, IMAGE_FORMAT_RGB24, 9},
		{1, IMAGE_FORMAT_RGB24, 3}, {5, IMAGE_FORMAT_RGB565, 12}, {7, IMAGE_FORMAT_CLUT8, 8},
		{2, IMAGE_FORMAT_GRAY8, 2}, {0, IMAGE_FORMAT_RGB32, 0}, {9, IMAGE_FORMAT_CLUT4, 0},
	};
	for (const auto& Case : lCases)
	{
		CImage Image(Case.m_Width, 2, Case.m_Format, IMAGE_MEM_SYSTEM);
		EXPECT_EQ(Image.GetModulo(), Case.m_Modulo) << Case.m_Width << " " << Case.m_Format;
	}
}

TEST(Image, CreateWithUnchangedDescriptionKeepsTheBlock)
{
	CImage Image(4, 4, IMAGE_FORMAT_RGB32, IMAGE_MEM_SYSTEM);
	uint32* pMem = (uint32*)Image.Lock();
	// A marker in the pixels: together with the pointer comparison it shows that the contents
	// survived, not just the address.
	pMem[5] = 0x12345678;
	Image.Create(4, 4, IMAGE_FORMAT_RGB32, IMAGE_MEM_SYSTEM);
	EXPECT_EQ(Image.Lock(), pMem);
	EXPECT_EQ(pMem[5], 0x12345678u);
	// A stored memory model (lockable already set) is the same description too.
	Image.Create(4, 4, IMAGE_FORMAT_RGB32, Image.GetMemModel());
	EXPECT_EQ(Image.Lock(), pMem);

	// A different description re-creates.
	Image.Create(4, 2, IMAGE_FORMAT_RGB32, IMAGE_MEM_SYSTEM);
	// 4 pixels x 4 bytes x 2 rows gives 32 bytes, half the former block.
	EXPECT_EQ(Image.GetHeight(), 2);
	EXPECT_EQ(Image.GetAllocSize(), 32);
}

TEST(Image, AlignmentAddsSlackAndAlignsTheLockedPointer)
{
	CImage a16(3, 3, IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM | IMAGE_MEM_ALIGN16);
	// 27 is 3 pixels x 3 bytes x 3 rows. The extra 15 bytes let the start move up to the next
	// 16-byte boundary wherever the allocation begins, with all rows still inside.
	EXPECT_EQ(a16.GetAllocSize(), 27 + 15);
	EXPECT_EQ(umint(a16.Lock()) % 16, 0u);
	CImage a32(3, 3, IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM | IMAGE_MEM_ALIGN16 | IMAGE_MEM_ALIGN32);
	// With both alignment flags set the larger one decides, so the slack is 31 and not 15 or 46.
	EXPECT_EQ(a32.GetAllocSize(), 27 + 31);
	EXPECT_EQ(umint(a32.Lock()) % 32, 0u);
	// The aligned rows fit in the block: write every byte of every row.
	uint8* p = (uint8*)a32.Lock();
	memset(p, 0xAB, 27);
}

TEST(Image, CreateRefusals)
{
	// The three large sizes overflow in different ways: 65536 x 65536 has rows of only 262144
	// bytes but a total of 2^34, the second has a single row that is too long, and the third has
	// 3-byte rows but too many of them.
	struct
	{
		int m_Width, m_Height;
		int32 m_Format;
		int m_MemModel;
		const char* m_pMessage;
	} lCases[] = {
		{4, 4, IMAGE_FORMAT_RGB32, IMAGE_MEM_COMPRESSED, "Cannot create compressed image."},
		{4, 4, IMAGE_FORMAT_RGB32, IMAGE_MEM_VIDEO, "Unsupported image model."},
		{4, 4, IMAGE_FORMAT_RGB32, IMAGE_MEM_PRIMARY, "Unsupported image model."},
		{4, 4, IMAGE_FORMAT_RGB32, IMAGE_MEM_PRIMARYDOUBLE | IMAGE_MEM_SYSTEM, "Unsupported image model."},
		{-1, 4, IMAGE_FORMAT_RGB32, IMAGE_MEM_SYSTEM, "Invalid image size. (-1 x 4)"},
		{4, -7, IMAGE_FORMAT_RGB32, IMAGE_MEM_SYSTEM, "Invalid image size. (4 x -7)"},
		// Rows or blocks beyond the 32-bit memory size are refused before allocating.
		{65536, 65536, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM, "Invalid image size. (65536 x 65536)"},
		{0x7FFFFFFF, 1, IMAGE_FORMAT_RGBA_FLOAT, IMAGE_MEM_SYSTEM, "Invalid image size. (2147483647 x 1)"},
		{1, 0x7FFFFFFF, IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM, "Invalid image size. (1 x 2147483647)"},
	};
	for (const auto& Case : lCases)
	{
		// A new, valid image for each case, so that there is an old block to preserve and no case
		// depends on the one before.
		CImage Image(2, 2, IMAGE_FORMAT_GRAY8, IMAGE_MEM_SYSTEM);
		EXPECT_EQ(MessageOf([&] { Image.Create(Case.m_Width, Case.m_Height, Case.m_Format, Case.m_MemModel); }),
			Case.m_pMessage);
		// A refused description leaves the old image alone.
		EXPECT_EQ(Image.GetWidth(), 2);
		EXPECT_NE(Image.Lock(), nullptr);
	}
	// The constructor goes through Create, so the exception names Create and not the constructor.
	EXPECT_THAT(FunctionOf([] { CImage Image(4, 4, IMAGE_FORMAT_RGB32, IMAGE_MEM_COMPRESSED); }), ::testing::EndsWith("CImage::Create"));
}

TEST(Image, VirtualImageHasNoMemory)
{
	CImage Image;
	Image.CreateVirtual(64, 32, IMAGE_FORMAT_RGB565, IMAGE_MEM_TEXTURE | IMAGE_MEM_SYSTEM);
	// A virtual image gets IMAGE_MEM_VIRTUAL in place of IMAGE_MEM_LOCKABLE. The pixel size still
	// follows from the format, but modulo and block size stay 0.
	EXPECT_EQ(Image.GetMemModel(), IMAGE_MEM_TEXTURE | IMAGE_MEM_SYSTEM | IMAGE_MEM_VIRTUAL);
	EXPECT_EQ(Image.GetPixelSize(), 2);
	EXPECT_EQ(Image.GetModulo(), 0);
	EXPECT_EQ(Image.GetAllocSize(), 0);
	EXPECT_EQ(Image.Lock(), nullptr);
	EXPECT_STREQ(Image.IDString().Str(), "64x32 RGB-565, Texture, SystemMem");
	// The size check applies even though nothing would be allocated.
	EXPECT_EQ(MessageOf([&] { Image.CreateVirtual(-1, 2, IMAGE_FORMAT_RGB32, 0); }), "Invalid image size. (-1 x 2)");

	// Creating from a virtual description allocates and clears the virtual mark.
	CImage Real;
	// Only the description can be taken over here, as the source has no pixels.
	Real.Create(Image);
	EXPECT_EQ(Real.GetMemModel(), IMAGE_MEM_TEXTURE | IMAGE_MEM_SYSTEM | IMAGE_MEM_LOCKABLE);
	EXPECT_NE(Real.Lock(), nullptr);
}

TEST(Image, ReferenceImageUsesAndNeverFreesCallerMemory)
{
	// Four rows of 10 bytes. Three RGB-24 pixels need 9, so the modulo of 10 is the caller's
	// choice; Create would have used 9 for this width.
	std::vector<uint8> Mem(4 * 10, 0x5A);
	{
		CImage Image;
		Image.CreateReference(3, 4, IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM, 10, Mem.data());
		EXPECT_EQ(Image.GetMemModel(), IMAGE_MEM_SYSTEM | IMAGE_MEM_LOCKABLE | IMAGE_MEM_REFERENCE);
		EXPECT_EQ(Image.GetAllocSize(), 40);
		EXPECT_EQ(Image.GetModulo(), 10);
		EXPECT_EQ(Image.Lock(), Mem.data());

		// A Create of the same size allocates its own block; the reference mark goes.
		CImage Own;
		Own.Create(Image);
		// If the mark were kept, Own would claim that its block belongs to someone else.
		EXPECT_EQ(Own.GetMemModel() & IMAGE_MEM_REFERENCE, 0);
		EXPECT_NE(Own.Lock(), Mem.data());

		Image.Destroy();
		ExpectEmpty(Image);
	}
	// Both images are gone by now. The caller's bytes must still be readable and unchanged.
	for (uint8 b : Mem)
		EXPECT_EQ(b, 0x5A);

	CImage Bad;
	// Four RGB-32 pixels need 16 bytes per row, more than the modulo of 8.
	EXPECT_EQ(MessageOf([&] { Bad.CreateReference(4, 2, IMAGE_FORMAT_RGB32, 0, 8, Mem.data()); }),
		"Invalid image size. (4 x 2)");
	// Eight bytes would be enough for two pixels, but a negative modulo is refused.
	EXPECT_EQ(MessageOf([&] { Bad.CreateReference(2, 2, IMAGE_FORMAT_RGB32, 0, -8, Mem.data()); }),
		"Invalid image size. (2 x 2)");
	EXPECT_EQ(MessageOf([&] { Bad.CreateReference(2, 2, IMAGE_FORMAT_RGB32, 0, 8, nullptr); }),
		"Invalid image memory.");
}

TEST(Image, CompressedImageLocksOnlyAsCompressedAndDuplicatesByteForByte)
{
	CTestImage Image;
	// Seven bytes are far from the 128 that 8x4 RGBA-32 pixels would take, so a copy that worked
	// from width, height and format instead of the block size would fail.
	std::vector<uint8> Data = {1, 2, 3, 4, 5, 6, 7};
	Image.MakeCompressed(8, 4, IMAGE_FORMAT_RGBA32, Data, IMAGE_MEM_COMPRESSTYPE_S3TC);
	EXPECT_TRUE(Image.IsCompressed());
	EXPECT_EQ(Image.Lock(), nullptr);
	ASSERT_NE(Image.LockCompressed(), nullptr);
	EXPECT_EQ(memcmp(Image.LockCompressed(), Data.data(), Data.size()), 0);

	// Starts as a different, uncompressed image, so Duplicate has to replace each property checked
	// below.
	CImage Copy(2, 2, IMAGE_FORMAT_GRAY8, IMAGE_MEM_SYSTEM);
	Image.Duplicate(&Copy);
	EXPECT_TRUE(Copy.IsCompressed());
	EXPECT_EQ(Copy.GetMemModel(), Image.GetMemModel());
	EXPECT_EQ(Copy.GetAllocSize(), 7);
	EXPECT_EQ(Copy.GetWidth(), 8);
	EXPECT_EQ(Copy.GetHeight(), 4);
	EXPECT_EQ(Copy.GetFormat(), IMAGE_FORMAT_RGBA32);
	// Two separate blocks: destroying one image must not affect the other.
	ASSERT_NE(Copy.LockCompressed(), Image.LockCompressed());
	EXPECT_EQ(memcmp(Copy.LockCompressed(), Data.data(), Data.size()), 0);
	EXPECT_FALSE(Copy.GetPalette());

	// A palette travels as a copy, not shared.
	CTestImage Pal;
	Pal.MakeCompressed(4, 4, IMAGE_FORMAT_CLUT8, Data, IMAGE_MEM_COMPRESSTYPE_VQ);
	spCImagePalette spPal = new CImagePalette;
	CPixel32 Red(0xFFFF0000u);
	spPal->SetPalette(&Red, 0, 1);
	// Has to be set by hand, because MakeCompressed skips the palette creation that Create does
	// for palette formats.
	Pal.SetPalette(spPal);
	CImage PalCopy;
	Pal.Duplicate(&PalCopy);
	ASSERT_TRUE(PalCopy.GetPalette());
	EXPECT_NE(PalCopy.GetPalette().Get(), spPal.Get());
	EXPECT_EQ(PalCopy.GetPalette()->GetPalettePtr()[0].m_Pixel, 0xFFFF0000u);
}

TEST(Image, PaletteIsSharedOrCreatedAndCopiedByDuplicate)
{
	spCImagePalette spPal = new CImagePalette;
	CImage a, b;
	a.Create(4, 4, IMAGE_FORMAT_CLUT8, IMAGE_MEM_SYSTEM, spPal);
	b.Create(2, 2, IMAGE_FORMAT_CLUT8, IMAGE_MEM_SYSTEM, spPal);
	EXPECT_EQ(a.GetPalette().Get(), spPal.Get());
	EXPECT_EQ(b.GetPalette().Get(), spPal.Get());
	// One reference each for spPal, a and b.
	EXPECT_EQ(spPal->MRTC_ReferenceCount(), 3);

	// Without a palette argument a grey-ramp palette of its own is made.
	CImage c(4, 4, IMAGE_FORMAT_CLUT8, IMAGE_MEM_SYSTEM);
	ASSERT_TRUE(c.GetPalette());
	// Entry 200 is 0xC8 in each of the three colour bytes, with the top byte 0.
	EXPECT_EQ(c.GetPalette()->GetPalettePtr()[200].m_Pixel, 0x00C8C8C8u);

	// Duplicate copies the palette entries into the target's own palette.
	CPixel32 Blue(0xFF0000FFu);
	// Changes the palette that a and b share after they were created, so the duplicate has to pick
	// up the current entry.
	spPal->SetPalette(&Blue, 0, 1);
	CImage d;
	a.Duplicate(&d);
	ASSERT_TRUE(d.GetPalette());
	EXPECT_NE(d.GetPalette().Get(), spPal.Get());
	EXPECT_EQ(d.GetPalette()->GetPalettePtr()[0].m_Pixel, 0xFF0000FFu);

	EXPECT_EQ(MessageOf([&] { a.SetPalette(nullptr); }), "NULL palette.");
	EXPECT_THAT(FunctionOf([&] { a.SetPalette(nullptr); }), ::testing::EndsWith("CImage::SetPalette"));
	// Replacing the palette also drops a's reference to spPal, which the final count relies on.
	a.SetPalette(c.GetPalette());
	EXPECT_EQ(a.GetPalette().Get(), c.GetPalette().Get());
	a.Destroy();
	b.Destroy();
	d.Destroy();
	// Only the local pointer is left: a let go in SetPalette, b in Destroy, and d had its own
	// palette throughout.
	EXPECT_EQ(spPal->MRTC_ReferenceCount(), 1);
}

TEST(Image, AssignmentDuplicatesAndSelfDuplicateIsHarmless)
{
	CImage Src(3, 2, IMAGE_FORMAT_RGB32, IMAGE_MEM_SYSTEM);
	uint32* p = (uint32*)Src.Lock();
	for (int i = 0; i < 6; i++)
		p[i] = 0x01010101u * uint32(i);
	CImage Dest;
	Dest = Src;
	ASSERT_EQ(Dest.GetWidth(), 3);
	EXPECT_EQ(((uint32*)Dest.Lock())[5], 0x05050505u);
	// Source and target are the same object, so the target must not be released before the pixels
	// are read.
	Src.Duplicate(&Src);
	EXPECT_EQ(((uint32*)Src.Lock())[5], 0x05050505u);
	// The cast makes the argument a plain image pointer, so that overload is the one called.
	EXPECT_EQ(MessageOf([&] { Src.Duplicate((CImage*)nullptr); }), "Target is NULL.");
}

TEST(Image, FormatHelperTables)
{
	// Not the inverse of Format2BPP, which reports 16 for RGB-555. Depths with no matching format,
	// such as 8 here, give 0.
	EXPECT_EQ(CImage::BPP2Format(15), IMAGE_FORMAT_RGB555);
	EXPECT_EQ(CImage::BPP2Format(16), IMAGE_FORMAT_RGB565);
	EXPECT_EQ(CImage::BPP2Format(24), IMAGE_FORMAT_RGB24);
	EXPECT_EQ(CImage::BPP2Format(32), IMAGE_FORMAT_RGB32);
	EXPECT_EQ(CImage::BPP2Format(48), IMAGE_FORMAT_RGB48);
	EXPECT_EQ(CImage::BPP2Format(8), 0);
	EXPECT_EQ(CImage::ZBufferBits2Format(8), IMAGE_FORMAT_Z8);
	EXPECT_EQ(CImage::ZBufferBits2Format(16), IMAGE_FORMAT_Z16);
	EXPECT_EQ(CImage::ZBufferBits2Format(24), IMAGE_FORMAT_Z24);
	EXPECT_EQ(CImage::ZBufferBits2Format(32), IMAGE_FORMAT_Z32);
	EXPECT_EQ(CImage::ZBufferBits2Format(15), 0);

	// A non-zero m_Pal selects by depth and ignores the channels, as in the CLUT8 row; palette
	// with 16 bits has no format. Without a palette the depth and all four channels must match a
	// known layout: 6-5-5 adds up to 16 bits and still gives 0.
	struct
	{
		int m_Pal, m_BPP, m_R, m_G, m_B, m_A;
		int32 m_Format;
	} lCases[] = {
		{1, 4, 0, 0, 0, 0, IMAGE_FORMAT_CLUT4}, {8, 8, 8, 8, 8, 8, IMAGE_FORMAT_CLUT8}, {8, 16, 5, 6, 5, 0, 0},
		{0, 8, 3, 3, 2, 0, IMAGE_FORMAT_RGB332}, {0, 16, 5, 5, 5, 0, IMAGE_FORMAT_RGB555},
		{0, 16, 5, 6, 5, 0, IMAGE_FORMAT_RGB565}, {0, 16, 5, 5, 5, 1, IMAGE_FORMAT_RGBA5551},
		{0, 16, 4, 4, 4, 4, IMAGE_FORMAT_RGBA4444}, {0, 16, 3, 3, 2, 8, IMAGE_FORMAT_RGBA3328},
		{0, 24, 8, 8, 8, 0, IMAGE_FORMAT_RGB24}, {0, 32, 8, 8, 8, 0, IMAGE_FORMAT_RGB32},
		{0, 32, 8, 8, 8, 8, IMAGE_FORMAT_RGBA32}, {0, 48, 16, 16, 16, 0, IMAGE_FORMAT_RGB48},
		{0, 64, 16, 16, 16, 16, IMAGE_FORMAT_RGBA64}, {0, 24, 8, 8, 8, 8, 0}, {0, 16, 6, 5, 5, 0, 0},
	};
	for (const auto& c : lCases)
		EXPECT_EQ(CImage::Convert2Format(c.m_Pal, c.m_BPP, c.m_R, c.m_G, c.m_B, c.m_A), c.m_Format) << c.m_BPP;

	// Indexed by the memory kind held in the low bits of the model.
	const char* lKinds[] = {"Void", "OffScr", "Primary", "PrimaryDB", "Texture", "ZBuffer", "Unknown", "Unknown"};
	// IMAGE_MEM_SYSTEM is mixed in to show that the higher bits do not affect the name.
	for (int i = 0; i < 8; i++)
		EXPECT_STREQ(CImage::GetMemModelName(i | IMAGE_MEM_SYSTEM), lKinds[i]);
	EXPECT_STREQ(CImage::GetMemModelName(15), "Unknown");
	// System memory wins when both memory bits are set.
	EXPECT_STREQ(CImage::GetMemTypeName(IMAGE_MEM_SYSTEM | IMAGE_MEM_VIDEO), "SystemMem");
	EXPECT_STREQ(CImage::GetMemTypeName(IMAGE_MEM_VIDEO), "VideoMem");
	EXPECT_STREQ(CImage::GetMemTypeName(IMAGE_MEM_TEXTURE), "Void");
	// The same value makes Format2PixelSize throw; the name lookup only answers "Unknown".
	EXPECT_STREQ(CImage::GetFormatName(0x200000), "Unknown");
}

TEST(Image, DescriptionRectanglesAndS3TCSize)
{
	CImage Image;
	// Create refuses primary and video models, so a virtual image is used to reach their
	// description. For a windowed image the text has "Windowed" where the size would be.
	Image.CreateVirtual(640, 480, IMAGE_FORMAT_RGB32, IMAGE_MEM_PRIMARY | IMAGE_MEM_VIDEO | IMAGE_MEM_WINDOWED);
	EXPECT_STREQ(Image.IDString().Str(), "Windowed RGB-32, Primary, VideoMem");

	CImage Tex(64, 32, IMAGE_FORMAT_RGB565, IMAGE_MEM_TEXTURE | IMAGE_MEM_SYSTEM);
	EXPECT_STREQ(Tex.IDString().Str(), "64x32 RGB-565, Texture, SystemMem");
	EXPECT_EQ(Tex.GetRect(), CRct(0, 0, 64, 32));
	EXPECT_EQ(Tex.GetClipRect(), CClipRect(0, 0, 64, 32));
	// The S3TC estimate, not the memory in use: 2048 pixels at half a byte each give 1024, while
	// the RGB-565 block itself takes 4096.
	EXPECT_EQ(Tex.GetMemSize(), 1024);

	CImage Odd(3, 3, IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM);
	EXPECT_EQ(Odd.GetMemSize(), 5); // 4.5 rounds up
	CImage Alpha(3, 3, IMAGE_FORMAT_RGBA4444, IMAGE_MEM_SYSTEM);
	// A format with alpha is counted at a full byte per pixel, so 9 pixels give 9.
	EXPECT_EQ(Alpha.GetMemSize(), 9);
	EXPECT_EQ(CImage().GetRect(), CRct(0, 0, 0, 0));
}

TEST(Image, CheckPtrGuardsItsWindow)
{
	uint8 Buffer[16];
	CImage Image;
	// The window is half open: offset 4 is inside, offset 12 is the first one outside. It is
	// independent of the image's own block, which does not exist here.
	Image.SetCheckPtrWindow(Buffer + 4, Buffer + 12);
	EXPECT_EQ(MessageOf([&] { Image.CheckPtr(Buffer + 4); }), "");
	EXPECT_EQ(MessageOf([&] { Image.CheckPtr(Buffer + 11); }), "");
	// The distance is measured from the window start: 4 - 1 = 3.
	EXPECT_EQ(MessageOf([&] { Image.CheckPtr(Buffer + 1); }), "Memory underrun by 3 bytes");
	// An overrun is measured from the end pointer, so the first invalid address reports 0 bytes
	// and offset 15 reports 3.
	EXPECT_EQ(MessageOf([&] { Image.CheckPtr(Buffer + 12); }), "Memory overrun by 0 bytes");
	EXPECT_EQ(MessageOf([&] { Image.CheckPtr(Buffer + 15); }), "Memory overrun by 3 bytes");
	EXPECT_THAT(FunctionOf([&] { Image.CheckPtr(Buffer); }), ::testing::EndsWith("CImage::CheckPtr"));
}
