// WAD2 archives of the editable texture container: the written layout byte for byte,
// reading archives made here lump by lump, the refusals of both directions, and every
// truncation of a written archive.
#include "Raster/MTextureContainer_Plain.h"

#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"

#include "LogCapture.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "TextureSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using NTestSupport::CLogCapture;
using NTestSupport::CTempFolder;
using NTestSupport::MessageOf;
using NTextureTest::CContextScope;

namespace
{
typedef std::vector<uint8> TBytes;

// Puts the lowest byte first whatever the byte order of the machine: 5480 (0x1568) becomes 68 15
// 00 00.
void PutLE(TBytes& _b, uint32 _v)
{
	for (int i = 0; i < 4; i++)
		_b.push_back(uint8(_v >> (i * 8)));
}
// Does not check the range, so _Pos + 3 must lie inside the vector. The layout test asserts the
// file size before using it.
uint32 GetLE(const TBytes& _b, size_t _Pos)
{
	return uint32(_b[_Pos]) | (uint32(_b[_Pos + 1]) << 8) | (uint32(_b[_Pos + 2]) << 16) | (uint32(_b[_Pos + 3]) << 24);
}
std::string Name16(const TBytes& _b, size_t _Pos)
{
	// Copies exactly 16 bytes, so a name that fills the field without a NUL is safe to read: find
	// then returns npos and substr keeps all 16 characters.
	std::string s(reinterpret_cast<const char*>(&_b[_Pos]), 16);
	return s.substr(0, s.find('\0'));
}

// One lump of an archive made by the tests.
struct CLump
{
	// 0x40 marks a palette and 0x44 a mip texture; the tests also use 0x42 as a type that the
	// reader passes over.
	uint8 m_Type;
	std::string m_Name; // up to 16 bytes, NUL-padded
	TBytes m_Data;
};

// A 768-byte palette whose colour i is (i, 255 - i, i ^ _Seed).
CLump PaletteLump(uint8 _Seed)
{
	CLump L{0x40, "PALETTE", {}};
	for (int i = 0; i < 256; i++)
	{
		L.m_Data.push_back(uint8(i));
		L.m_Data.push_back(uint8(255 - i));
		L.m_Data.push_back(uint8(i ^ _Seed));
	}
	return L;
}

// A mip lump of _w x _h whose level-0 pixel (x, y) is (x + 3 y) & 255; levels 1..3
// are not filled.
CLump MipLump(const std::string& _Name, uint32 _w, uint32 _h)
{
	CLump L{0x44, _Name, {}};
	L.m_Data.resize(16, 0);
	// Copies at most 16 bytes; a shorter name keeps the zeroes from the resize as padding.
	memcpy(L.m_Data.data(), _Name.data(), std::min<size_t>(16, _Name.size()));
	PutLE(L.m_Data, _w);
	PutLE(L.m_Data, _h);
	// Name, width, height and four level offsets make a 40-byte header. Offsets count from the
	// start of the lump, so 40 is the first byte after the header, and all four levels point to
	// it.
	for (int k = 0; k < 4; k++)
		PutLE(L.m_Data, 40);
	for (uint32 y = 0; y < _h; y++)
		for (uint32 x = 0; x < _w; x++)
			L.m_Data.push_back(uint8((x + 3 * y) & 255));
	return L;
}

// Header, the lumps' data, then the directory.
TBytes Archive(const std::vector<CLump>& _lLumps)
{
	TBytes b = {'W', 'A', 'D', '2'};
	PutLE(b, uint32(_lLumps.size()));
	// Holds the place of the directory offset, which is known only once all lumps are in; it is
	// filled in at the end.
	PutLE(b, 0);
	std::vector<uint32> lOffsets;
	for (const CLump& L : _lLumps)
	{
		lOffsets.push_back(uint32(b.size()));
		b.insert(b.end(), L.m_Data.begin(), L.m_Data.end());
	}
	const uint32 Dir = uint32(b.size());
	for (size_t i = 0; i < _lLumps.size(); i++)
	{
		// A directory entry has 32 bytes: offset, size on disk and size (4 each), the type, three
		// zero bytes and the 16-byte name.
		PutLE(b, lOffsets[i]);
		PutLE(b, uint32(_lLumps[i].m_Data.size()));
		PutLE(b, uint32(_lLumps[i].m_Data.size()));
		b.push_back(_lLumps[i].m_Type);
		b.insert(b.end(), {0, 0, 0});
		std::string Name = _lLumps[i].m_Name;
		// Cuts or pads to exactly 16 bytes, so a name of 16 characters is stored without a closing
		// NUL.
		Name.resize(16, '\0');
		b.insert(b.end(), Name.begin(), Name.end());
	}
	b[8] = uint8(Dir);
	b[9] = uint8(Dir >> 8);
	b[10] = uint8(Dir >> 16);
	b[11] = uint8(Dir >> 24);
	return b;
}

uint8 IndexAt(CImage* _pImage, int _x, int _y)
{
	const uint8* p = (const uint8*)_pImage->Lock();
	// Rows are GetModulo() bytes apart, which need not equal the width. The value is copied out
	// before Unlock, after which the pointer must not be used.
	const uint8 v = p[mint(_y) * _pImage->GetModulo() + _x];
	_pImage->Unlock();
	return v;
}

class CTextureWAD : public ::testing::Test
{
protected:
	// Constructed first and destroyed last, so the system outlives the context, the log capture
	// and the container declared after it.
	NTestSupport::CSystemScope m_System;
	CContextScope m_Scope;
	CTempFolder m_Folder;
	CLogCapture m_Log;
	spCTextureContainer_Plain m_spTC = new CTextureContainer_Plain;

	std::string Path(const char* _pName) { return m_Folder.File(_pName); }
	std::string Write(const char* _pName, const TBytes& _Bytes)
	{
		// The string is built from the whole byte range, so zero bytes inside an archive do not
		// end it early.
		NTestSupport::WriteFile(Path(_pName), std::string(_Bytes.begin(), _Bytes.end()));
		return Path(_pName);
	}
	TBytes Read(const char* _pName)
	{
		std::string s = NTestSupport::ReadFile(Path(_pName));
		return TBytes(s.begin(), s.end());
	}
	// A palettised _w x _h texture whose index (x, y) is (x * 7 + y) & 255.
	void AddIndexed(const char* _pName, int _w, int _h, spCImagePalette _spPal)
	{
		spCImage spImage = NTextureTest::Clut8(_w, _h, _spPal, 0);
		uint8* p = (uint8*)spImage->Lock();
		for (int y = 0; y < _h; y++)
			for (int x = 0; x < _w; x++)
				p[mint(y) * spImage->GetModulo() + x] = uint8((x * 7 + y) & 255);
		spImage->Unlock();
		m_spTC->AddTexture(spImage, CTC_TextureProperties(), -1, _pName);
	}
};
} // namespace

TEST_F(CTextureWAD, WrittenLayoutOfOneTexture)
{
	spCImagePalette spPal = NTextureTest::Palette(0x123456);
	m_spTC->AddPalette(spPal);
	AddIndexed("stone", 64, 64, spPal);
	m_spTC->WriteWAD(Path("one.wad").c_str());

	const TBytes b = Read("one.wad");
	// 12 header bytes, 768 palette bytes and 5480 texture bytes put the directory at 6260; two
	// entries of 32 bytes follow.
	ASSERT_EQ(b.size(), 6260u + 2 * 32);
	EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "WAD2");
	EXPECT_EQ(GetLE(b, 4), 2u);
	EXPECT_EQ(GetLE(b, 8), 6260u);
	// Directory: the palette lump, then the texture lump.
	const struct
	{
		// The two sizes of the texture differ by its 40-byte header: the four levels hold 4096 +
		// 1024 + 256 + 64 = 5440 bytes, and 5480 with the header.
		uint32 m_Offset, m_Disk, m_Size;
		uint8 m_Type;
		const char* m_pName;
	} lGolden[2] = {{12, 768, 768, 0x40, "PALETTE"}, {780, 5480, 5440, 0x44, "stone"}};
	for (int i = 0; i < 2; i++)
	{
		const size_t e = 6260 + size_t(i) * 32;
		EXPECT_EQ(GetLE(b, e), lGolden[i].m_Offset) << i;
		EXPECT_EQ(GetLE(b, e + 4), lGolden[i].m_Disk) << i;
		EXPECT_EQ(GetLE(b, e + 8), lGolden[i].m_Size) << i;
		EXPECT_EQ(b[e + 12], lGolden[i].m_Type) << i;
		EXPECT_EQ(b[e + 13] | b[e + 14] | b[e + 15], 0) << i;
		EXPECT_EQ(Name16(b, e + 16), lGolden[i].m_pName) << i;
		for (size_t k = e + 16 + strlen(lGolden[i].m_pName); k < e + 32; k++)
			EXPECT_EQ(b[k], 0) << i << " byte " << k;
	}
	// Palette as red, green, blue.
	const CPixel32* pColors = spPal->GetPalettePtr();
	// Steps of 51 take six colours, including both ends, 0 and 255.
	for (int c = 0; c < 256; c += 51)
	{
		EXPECT_EQ(b[12 + c * 3], pColors[c].GetR());
		EXPECT_EQ(b[12 + c * 3 + 1], pColors[c].GetG());
		EXPECT_EQ(b[12 + c * 3 + 2], pColors[c].GetB());
	}
	// Mip header and level 0.
	EXPECT_EQ(Name16(b, 780), "stone");
	EXPECT_EQ(GetLE(b, 796), 64u);
	EXPECT_EQ(GetLE(b, 800), 64u);
	// Each offset adds the size of the level before it: 40 + 4096 = 4136, + 1024 = 5160, + 256 =
	// 5416.
	const uint32 lOffsets[4] = {40, 4136, 5160, 5416};
	for (int k = 0; k < 4; k++)
		EXPECT_EQ(GetLE(b, 804 + size_t(k) * 4), lOffsets[k]);
	// Pixel (3, 5) of level 0: the lump starts at 780, its header takes 40 bytes and a row has 64,
	// so the value 26 lies at byte 1143.
	EXPECT_EQ(b[780 + 40 + 5 * 64 + 3], uint8(3 * 7 + 5));

	// Read back: the same name in upper case, the same indices, the same colours.
	spCTextureContainer_Plain spBack = new CTextureContainer_Plain;
	spBack->AddFromWAD(Path("one.wad").c_str());
	ASSERT_EQ(spBack->GetNumTextures(), 1);
	ASSERT_EQ(spBack->GetNumPalettes(), 1);
	EXPECT_EQ(std::string(spBack->GetName(0).Str()), "STONE");
	CImage* pLevel0 = spBack->GetTexture(0, 0);
	ASSERT_EQ(pLevel0->GetWidth(), 64);
	ASSERT_EQ(pLevel0->GetHeight(), 64);
	for (int y = 0; y < 64; y++)
		for (int x = 0; x < 64; x++)
			ASSERT_EQ(IndexAt(pLevel0, x, y), uint8((x * 7 + y) & 255)) << x << "," << y;
	// Palette words without alpha.
	EXPECT_EQ(uint32(spBack->GetPalette(0)->GetPalettePtr()[9]), uint32(pColors[9]) & 0xFFFFFF);
	// The archive stores four levels, but the texture read back has the full chain from 64 down to
	// 1.
	EXPECT_EQ(spBack->GetTexture(0, true)->m_nMipmaps, 7);
}

TEST_F(CTextureWAD, WritingRefusesWhatTheFormatCannotHold)
{
	// Two palettes: nothing written.
	spCImagePalette spPal = NTextureTest::Palette(1);
	m_spTC->AddPalette(spPal);
	m_spTC->AddPalette(NTextureTest::Palette(2));
	AddIndexed("a", 8, 8, spPal);
	EXPECT_EQ(MessageOf([&] { m_spTC->WriteWAD(Path("two.wad").c_str()); }), "WADs must have exactly one palette.");
	EXPECT_FALSE(std::filesystem::exists(Path("two.wad")));

	// A true-colour texture is named in the refusal; the old archive stays.
	spCTextureContainer_Plain spRGB = new CTextureContainer_Plain;
	spRGB->AddPalette(spPal);
	spRGB->AddTexture(NTextureTest::MakeImage(8, 8, IMAGE_FORMAT_RGB24, [](int, int) { return CPixel32(0xff102030); }),
		CTC_TextureProperties(), -1, "truecolour");
	// An existing file with known content shows that the textures are checked before the target is
	// opened for writing.
	Write("old.wad", {'o', 'l', 'd'});
	std::string Message = MessageOf([&] { spRGB->WriteWAD(Path("old.wad").c_str()); });
	EXPECT_NE(Message.find("truecolour"), std::string::npos) << Message;
	EXPECT_EQ(Read("old.wad"), (TBytes{'o', 'l', 'd'}));

	// A name of 20 characters is cut to 16, with a warning.
	spCTextureContainer_Plain spLong = new CTextureContainer_Plain;
	spLong->AddPalette(spPal);
	spCImage spImage = NTextureTest::Clut8(8, 8, spPal, 9);
	spLong->AddTexture(spImage, CTC_TextureProperties(), -1, "abcdefghijklmnopqrst");
	spLong->WriteWAD(Path("long.wad").c_str());
	const TBytes b = Read("long.wad");
	// Byte 780 is the name in the texture's own header, after 12 header bytes and 768 palette
	// bytes. All 16 bytes are used, so the string is built with an explicit length.
	EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[780]), 16), "abcdefghijklmnop");
	EXPECT_TRUE(m_Log.HasPart("abcdefghijklmnopqrst")) << "no warning about the cut name";
	spCTextureContainer_Plain spBack = new CTextureContainer_Plain;
	spBack->AddFromWAD(Path("long.wad").c_str());
	EXPECT_EQ(std::string(spBack->GetName(0).Str()), "ABCDEFGHIJKLMNOP");
}

TEST_F(CTextureWAD, ReadingPadsToPowersOfTwoAndFollowsThePalettes)
{
	CLump Odd = MipLump("odd", 100, 60);
	CLump Skipped{0x42, "OTHER", TBytes(20, 7)};
	CLump Full = MipLump("exactly16charsxx", 8, 8); // no NUL in the directory name
	// The order of the lumps matters: a texture uses the palette read last before it, so Odd gets
	// the first and Full the second. The unknown lump between them is skipped without ending the
	// read.
	m_spTC->AddFromWAD(Write("a.wad", Archive({PaletteLump(1), Odd, Skipped, PaletteLump(2), Full})).c_str());

	ASSERT_EQ(m_spTC->GetNumPalettes(), 2);
	ASSERT_EQ(m_spTC->GetNumTextures(), 2);
	// Red lies in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. The seeds 1 and 2 make the
	// blue of colour 5 differ, 4 against 7, so the palettes can be told apart.
	EXPECT_EQ(uint32(m_spTC->GetPalette(0)->GetPalettePtr()[5]), (5u << 16) | (250u << 8) | (5u ^ 1u));
	EXPECT_EQ(uint32(m_spTC->GetPalette(1)->GetPalettePtr()[5]), (5u << 16) | (250u << 8) | (5u ^ 2u));

	EXPECT_EQ(std::string(m_spTC->GetName(0).Str()), "ODD");
	CTexture* pOdd = m_spTC->GetTexture(0, true);
	EXPECT_EQ(pOdd->m_iPalette, 0);
	CImage* pImage = m_spTC->GetTexture(0, 0);
	ASSERT_EQ(pImage->GetWidth(), 128);
	ASSERT_EQ(pImage->GetHeight(), 64);
	EXPECT_EQ(pImage->GetFormat(), IMAGE_FORMAT_CLUT8);
	// The picture keeps its place at the top left, and the added columns and rows are filled with
	// index 0.
	for (int y = 0; y < 64; y += 3)
		for (int x = 0; x < 128; x += 3)
			ASSERT_EQ(IndexAt(pImage, x, y), (x < 100 && y < 60) ? uint8((x + 3 * y) & 255) : 0) << x << "," << y;
	// The step of 3 can miss the exact border, so the last picture pixel, (99 + 177) & 255 = 20,
	// and the first padding pixel beside it are checked directly.
	EXPECT_EQ(IndexAt(pImage, 99, 59), uint8((99 + 3 * 59) & 255));
	EXPECT_EQ(IndexAt(pImage, 100, 59), 0);

	EXPECT_EQ(std::string(m_spTC->GetName(1).Str()), "EXACTLY16CHARSXX");
	EXPECT_EQ(m_spTC->GetTexture(1, true)->m_iPalette, 1);
	// Compares pointers: the image must share the container's palette object, not hold an equal
	// copy.
	EXPECT_EQ(m_spTC->GetTexture(1, 0)->GetPalette(), m_spTC->GetPalette(1));
}

TEST_F(CTextureWAD, ReadingRefusesBadArchives)
{
	// Each call reads into a new container, so the cases cannot affect one another. An archive
	// that is accepted gives an empty string and fails the comparison.
	auto Fails = [&](const TBytes& _Bytes) {
		spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
		return MessageOf([&] { spTC->AddFromWAD(Write("bad.wad", _Bytes).c_str()); });
	};
	TBytes NotWad = Archive({PaletteLump(0)});
	NotWad[3] = '3';
	EXPECT_EQ(Fails(NotWad), "Not a WAD2 file.");
	EXPECT_EQ(Fails({'W', 'A'}), "Not a WAD2 file.");
	EXPECT_EQ(Fails(Archive({MipLump("a", 8, 8), PaletteLump(0)})), "No palette before textures.");
	for (uint32 w : {0u, 8193u})
		EXPECT_EQ(Fails(Archive({PaletteLump(0), MipLump("a", w, 1)})), "Strange texture size.") << w;
	EXPECT_EQ(Fails(Archive({PaletteLump(0), MipLump("a", 4, 0)})), "Strange texture size.");
	// 8192 passes the size check; the texture classes hold at most 12 levels, so the
	// texture itself is then refused.
	EXPECT_EQ(Fails(Archive({PaletteLump(0), MipLump("wide", 8192, 1)})), "Too large texture (8192x1)");

	// Counts and offsets outside the file.
	TBytes b = Archive({PaletteLump(0), MipLump("a", 8, 8)});
	TBytes Many = b;
	// Claims three directory entries where two exist, so the third would start at the end of the
	// file.
	Many[4] = 3;
	EXPECT_NE(Fails(Many).find("lies outside the file"), std::string::npos);
	TBytes Negative = b;
	// Sets the top bit of the count, which makes it negative when taken as a signed number. It
	// must not slip past a check for too large a count.
	Negative[7] = 0x80;
	EXPECT_NE(Fails(Negative).find("lies outside the file"), std::string::npos);
	TBytes FarLump = b;
	const size_t Dir = GetLE(b, 8);
	// Entry 1 starts 32 bytes into the directory, and byte 3 is the top byte of its offset, so the
	// offset grows by 0x10000000.
	FarLump[Dir + 32 + 3] = 0x10; // the texture's offset
	EXPECT_NE(Fails(FarLump).find("lump 1 (a) lies outside the file"), std::string::npos) << Fails(FarLump);
	TBytes FarLevel = b;
	// The level offsets start 24 bytes into the lump, after name, width and height. Changing byte
	// 2 of the first turns 40 into 1048616, while the directory entry itself stays valid.
	FarLevel[12 + 768 + 24 + 2] = 0x10; // level-0 offset of the texture
	EXPECT_NE(Fails(FarLevel).find("lies outside the file"), std::string::npos);

	// Lumps before a failure stay.
	m_spTC->AddFromWAD(Write("ok.wad", Archive({PaletteLump(0), MipLump("first", 8, 8)})).c_str());
	EXPECT_EQ(MessageOf([&] { m_spTC->AddFromWAD(Write("late.wad", Archive({PaletteLump(0), MipLump("b", 8, 8), MipLump("c", 0, 8)})).c_str()); }),
		"Strange texture size.");
	// The textures are "first" from the good archive and b from the failing one. Each archive
	// added its own palette before c was refused, so there are two of those too.
	EXPECT_EQ(m_spTC->GetNumTextures(), 2);
	EXPECT_EQ(m_spTC->GetNumPalettes(), 2);
}

TEST_F(CTextureWAD, EveryTruncationOfAWrittenArchiveIsRefused)
{
	spCImagePalette spPal = NTextureTest::Palette(7);
	m_spTC->AddPalette(spPal);
	AddIndexed("x", 8, 8, spPal);
	AddIndexed("y", 16, 8, spPal);
	m_spTC->WriteWAD(Path("full.wad").c_str());
	const TBytes b = Read("full.wad");
	// The directory lies at the end of the archive, so even the longest cut, one byte short,
	// damages its last entry.
	for (size_t n = 0; n < b.size(); n++)
	{
		{
			CCFile File;
			// Truncation matters for length 0: nothing is written then, and the file must still be
			// empty. The inner block ends the file object's life before the archive is read.
			File.Open("RAM:cut.wad", FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
			if (n)
				File.Write(b.data(), mint(n));
			File.Close();
		}
		spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
		EXPECT_NE(MessageOf([&] { spTC->AddFromWAD("RAM:cut.wad"); }), "") << n;
	}
	// The RAM: file is not part of the temporary folder, so the test removes it itself.
	CDiskUtil::DelFile("RAM:cut.wad");
}
