// XTC files: the entry trees of both layouts, the texture records and their readers,
// the two-pass directory, picture-mip in XTC2, the name and palette limits, round trips
// through a file, truncated files, and replacing a file only when it was written whole.
#include "Raster/MTextureContainer_Plain.h"

#include "MDataFile.h"
#include "MFile.h"
#include "FuzzSeeds.h"
#include "TestSupport.h"
#include "TextureSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using NTestSupport::CTempFolder;
using NTestSupport::MessageOf;
using NTextureTest::CContextScope;
using NTextureTest::Clut8;
using NTextureTest::Palette;
using NTextureTest::MakeImage;
using NTextureTest::PixelOf;

namespace
{
typedef std::vector<uint8> CBytes;

// A data file written in memory (version 2, as the XTC writers create them).
CBytes WriteMemory(const std::function<void(CDataFile*)>& _Build)
{
	TList_Vector<uint8> lBytes;
	lBytes.Init();
	TPtr<CCFile> spFile(new CCFile);
	spFile->Open(lBytes, FILEMODE_READ | FILEMODE_WRITE | FILEMODE_BINARY);
	{
		CDataFile DF;
		DF.Create(spFile, 2);
		_Build(&DF);
		DF.Close();
	}
	return CBytes(lBytes.GetBasePtr(), lBytes.GetBasePtr() + lBytes.Len());
}

// Opens bytes (kept alive by the caller) as a data file.
void OpenMemory(CDataFile& _DF, CBytes& _Bytes)
{
	TPtr<CCFile> spFile(new CCFile);
	spFile->Open(_Bytes.data(), int(_Bytes.size()), int(_Bytes.size()));
	_DF.OpenFileAtStart(spFile);
}

// One line per entry: depth, name, user words and data size, sub-directories after
// their entry.
void Walk(CDataFile& _DF, int _Depth, std::vector<std::string>& _lLines)
{
	for (;;)
	{
		const char* pName = _DF.GetNext();
		if (!*pName)
			return;
		_lLines.push_back(std::to_string(_Depth) + " " + pName + " " + std::to_string(_DF.GetUserData()) + " " +
			std::to_string(_DF.GetUserData2()) + " " + std::to_string(_DF.GetEntrySize()));
		if (_DF.GetSubDir())
		{
			Walk(_DF, _Depth + 1, _lLines);
			_DF.GetParent();
		}
	}
}

std::vector<std::string> TreeOf(CBytes& _Bytes)
{
	CDataFile DF;
	OpenMemory(DF, _Bytes);
	EXPECT_STREQ(DF.GetNext(), "ULV DATAFILE2.0");
	std::vector<std::string> lLines;
	Walk(DF, 0, lLines);
	return lLines;
}

// The small container of the entry-tree test: a texture with its own palette and two
// levels, one using shared palette 0, and one without a name.
spCTextureContainer_Plain SmallContainer()
{
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	spTC->SetSource("src");
	spTC->AddPalette(Palette(0x123456));
	CTC_TextureProperties Prop;
	Prop.m_Flags = CTC_TEXTUREFLAGS_CLAMP_U;
	spTC->AddTexture(Clut8(2, 2, Palette(0x654321), 7), Prop, 2, "own");
	const int iShared = spTC->AddTexture(Clut8(2, 2, spTC->GetPalette(0), 9), CTC_TextureProperties(), 1, "shared");
	spTC->GetTexture(iShared, false)->SetPalette(spTC->GetPalette(0), 0);
	spTC->AddTexture(MakeImage(1, 1, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0x80102030u); }), CTC_TextureProperties(), 1, "");
	return spTC;
}

void ExpectSameLevels(CTexture* _pA, CTexture* _pB)
{
	ASSERT_EQ(_pA->m_nMipmaps, _pB->m_nMipmaps);
	for (int i = 0; i < _pA->m_nMipmaps; i++)
	{
		CImage* pA = _pA->GetMipMap(i);
		CImage* pB = _pB->GetMipMap(i);
		ASSERT_EQ(pA->GetWidth(), pB->GetWidth()) << i;
		ASSERT_EQ(pA->GetHeight(), pB->GetHeight()) << i;
		ASSERT_EQ(pA->GetFormat(), pB->GetFormat()) << i;
		for (int y = 0; y < pA->GetHeight(); y++)
			for (int x = 0; x < pA->GetWidth(); x++)
				ASSERT_EQ(uint32(PixelOf(pA, x, y)), uint32(PixelOf(pB, x, y))) << "level " << i << " at " << x << "," << y;
	}
}

// A texture record built by hand in a sub-directory of "IMAGE".
CBytes RecordFile(const std::function<void(CDataFile*)>& _Entries)
{
	return WriteMemory([&](CDataFile* _pDF) {
		_pDF->BeginEntry("IMAGE");
		_pDF->EndEntry(0, 0);
		_pDF->BeginSubDir();
		_Entries(_pDF);
		_pDF->EndSubDir();
	});
}

// Runs _Read over the record of a RecordFile.
void ReadRecord(CBytes& _Bytes, const std::function<void(CDataFile*)>& _Read)
{
	CDataFile DF;
	OpenMemory(DF, _Bytes);
	DF.GetNext();
	DF.GetNext("IMAGE");
	DF.GetSubDir();
	_Read(&DF);
}

// The current "IMAGE" entry's texture record read whole and without pixels; the data
// file is back at the entry afterwards.
void ReadImageRecord(CDataFile& _DF, TPaletteList* _pPalettes, int _Base, spCTexture& _spFull, spCTexture& _spVirtual)
{
	if (!_DF.GetSubDir())
		ThrowError_static("ReadImageRecord", "IMAGE without a texture record.");
	_DF.PushPosition();
	_spFull = new CTexture;
	_spFull->Read(&_DF, _pPalettes, _Base);
	_DF.PopPosition();
	_spVirtual = new CTexture;
	_spVirtual->Virtual_Read(&_DF, _pPalettes, _Base);
	_DF.GetParent();
}

// Reads a directory record of a 4 x 4 RGBA-32 texture named _pName with _nMipmaps
// levels (offsets of 12 levels whatever the count) and gives the message it raises.
std::string IndexRecordMessage(const char* _pName, int32 _nMipmaps)
{
	TList_Vector<uint8> lBytes;
	lBytes.Init();
	{
		CCFile File;
		File.Open(lBytes, FILEMODE_WRITE | FILEMODE_BINARY);
		File.WriteLE(int32(-1));
		File.WriteLE(uint32(0));
		CStr(_pName).Write(&File);
		File.WriteLE(_nMipmaps);
		MakeImage(4, 4, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0u); })->WriteHeader(&File);
		const uint32 lOffsets[12] = {};
		File.WriteLE(lOffsets, (_nMipmaps >= 1 && _nMipmaps <= 12) ? _nMipmaps : 12);
		CTC_TextureProperties().Write(&File);
		File.Close();
	}
	CCFile File;
	File.Open(lBytes.GetBasePtr(), lBytes.Len(), lBytes.Len());
	spCTexture spIndex = new CTexture;
	return MessageOf([&] { spIndex->ReadIndexData(&File, nullptr, 0); });
}

void WriteLevel(CDataFile* _pDF, int _w, int _h)
{
	_pDF->BeginEntry("MIPMAP");
	MakeImage(_w, _h, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0xFF00FF00u); })->Write(_pDF->GetFile().Get());
	_pDF->EndEntry(_w + _h * 65536, IMAGE_FORMAT_RGBA32);
}
} // namespace

TEST(TextureXTC, PlainEntryTreeOfASmallContainer)
{
	CContextScope Scope;
	spCTextureContainer_Plain spTC = SmallContainer();
	CBytes Bytes = WriteMemory([&](CDataFile* _pDF) { spTC->WriteXTC(_pDF); });
	// Index records: 4 + 4 + name record + 4 + 24 + 4 per level + 18.
	const std::vector<std::string> lExpect = {
		"0 SOURCE 0 0 8",
		"0 IMAGELIST 0 0 0",
		"1 IMAGEDIRECTORY4 3 0 202",
		"1 PALETTES 1 0 0",
		"2 PALETTE 256 0 1024",
		"1 IMAGE 0 0 0",
		"2 NAME 0 0 8",
		"2 own -1 0 0",
		"2 PROPERTIES 258 16 18",
		"2 PALETTE 256 0 1024",
		"2 MIPMAP 131074 2 28",
		"2 MIPMAP 65537 2 25",
		"1 IMAGE 0 0 0",
		"2 NAME 0 0 12",
		"2 shared -1 0 0",
		"2 PROPERTIES 258 16 18",
		"2 PALETTEINDEX 0 0 0",
		"2 MIPMAP 131074 2 28",
		"1 IMAGE 0 0 0",
		"2 PROPERTIES 258 16 18",
		"2 MIPMAP 65537 2048 28",
	};
	EXPECT_EQ(TreeOf(Bytes), lExpect);

	// An empty container: "IMAGELIST" with an empty directory only.
	spCTextureContainer_Plain spEmpty = new CTextureContainer_Plain;
	CBytes Empty = WriteMemory([&](CDataFile* _pDF) { spEmpty->WriteXTC(_pDF); });
	EXPECT_EQ(TreeOf(Empty), (std::vector<std::string>{"0 IMAGELIST 0 0 0", "1 IMAGEDIRECTORY4 0 0 0"}));
}

TEST(TextureXTC, IndexRecordGoldenBytesOfAMemoryFile)
{
	CContextScope Scope;
	spCTextureContainer_Plain spTC = SmallContainer();
	CBytes Bytes = WriteMemory([&](CDataFile* _pDF) { spTC->WriteXTC(_pDF); });
	CDataFile DF;
	OpenMemory(DF, Bytes);
	DF.GetNext();
	ASSERT_TRUE(DF.GetNext("IMAGELIST"));
	ASSERT_TRUE(DF.GetSubDir());
	ASSERT_TRUE(DF.GetNext("IMAGEDIRECTORY4"));
	TList_Vector<uint8> lData = DF.ReadEntry();
	// The third record: no palette, offset 0, empty name, one level, the 1 x 1 RGBA-32
	// header (version 0x200, model 0, 4 bytes, 1, 1, format 0x800), level offset 0 (a
	// memory file stores none), then the properties record of version 0x102.
	const uint8 lGolden[62] = {
		0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
		0x00, 0x02, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x00, 0x08, 0, 0,
		0, 0, 0, 0,
		0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
	};
	ASSERT_EQ(lData.Len(), 202);
	EXPECT_EQ(CBytes(lData.GetBasePtr() + 140, lData.GetBasePtr() + 202), CBytes(lGolden, lGolden + 62));
	// The first record names "own" with a padded string record and two levels.
	const uint8 lHead[24] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 3, 0, 0, 0, 'o', 'w', 'n', ' ', 2, 0, 0, 0, 0x00, 0x02, 0, 0};
	EXPECT_EQ(CBytes(lData.GetBasePtr(), lData.GetBasePtr() + 24), CBytes(lHead, lHead + 24));
}

TEST(TextureXTC, RoundTripThroughAFile)
{
	CContextScope Scope;
	CTempFolder Temp;
	const std::string Path = Temp / "round.xtc";
	spCTextureContainer_Plain spTC = SmallContainer();
	spTC->AddTexture(MakeImage(16, 8, IMAGE_FORMAT_RGBA32, [](int x, int y) { return CPixel32(x * 15, y * 30, 99, 200); }),
		CTC_TextureProperties(), 0, "chain");
	spTC->WriteXTC(Path.c_str());

	CDataFile DF;
	DF.Open(Path.c_str());
	TPtr<CCFile> spFile = DF.GetFile();
	DF.GetNext();
	ASSERT_TRUE(DF.GetNext("SOURCE"));
	CStr Source;
	Source.Read(spFile.Get());
	EXPECT_STREQ(Source.Str(), "src");
	ASSERT_TRUE(DF.GetNext("IMAGELIST"));
	ASSERT_TRUE(DF.GetSubDir());
	ASSERT_TRUE(DF.GetNext("IMAGEDIRECTORY4"));
	ASSERT_EQ(DF.GetUserData(), 4);
	// Two palettes stood before this file's one: its index 0 becomes 2.
	TPaletteList lPalettes;
	lPalettes.Add(Palette(1));
	lPalettes.Add(Palette(2));
	lPalettes.Add(spTC->GetPalette(0));
	std::vector<spCTexture> lspIndex;
	for (int i = 0; i < 4; i++)
	{
		lspIndex.push_back(new CTexture);
		lspIndex.back()->ReadIndexData(spFile.Get(), &lPalettes, 2);
	}
	ASSERT_TRUE(DF.GetNext("PALETTES"));
	for (int i = 0; i < 4; i++)
	{
		CTexture* pOrig = spTC->GetTexture(i, false);
		ASSERT_TRUE(DF.GetNext("IMAGE")) << i;
		spCTexture spFull, spVirtual;
		ReadImageRecord(DF, &lPalettes, 2, spFull, spVirtual);

		CTexture* lpRead[3] = {spFull, spVirtual, lspIndex[i]};
		for (CTexture* pRead : lpRead)
		{
			EXPECT_STREQ(pRead->m_Name, pOrig->m_Name) << i;
			EXPECT_EQ(pRead->m_Properties, pOrig->m_Properties) << i;
			EXPECT_EQ(pRead->m_nMipmaps, pOrig->m_nMipmaps) << i;
			EXPECT_EQ(pRead->m_iPalette, (pOrig->m_iPalette == -1) ? -1 : 2) << i;
			// The offsets the records got when written, read from the file.
			EXPECT_EQ(pRead->m_FilePos, pOrig->m_FilePos) << i;
			EXPECT_NE(pRead->m_FilePos, 0u) << i;
			EXPECT_EQ(pRead->m_PaletteFilePos, pOrig->m_PaletteFilePos) << i;
			for (int l = 1; l < pOrig->m_nMipmaps; l++)
				EXPECT_EQ(pRead->m_lMipMapFilePos[l], pOrig->m_lMipMapFilePos[l]) << i << " level " << l;
			EXPECT_EQ(pRead->m_Image.GetWidth(), pOrig->m_Image.GetWidth());
			EXPECT_EQ(pRead->m_Image.GetFormat(), pOrig->m_Image.GetFormat());
		}
		EXPECT_EQ(spFull->m_LoadedMask, (1 << pOrig->m_nMipmaps) - 1);
		ExpectSameLevels(spFull, pOrig);
		if (pOrig->m_iPalette == 0)
		{
			EXPECT_EQ(spFull->m_Image.GetPalette().Get(), lPalettes[2].Get());
		}

		// Both descriptions load their levels from the offsets.
		for (CTexture* pDesc : {spVirtual.Get(), lspIndex[i].Get()})
		{
			EXPECT_EQ(pDesc->m_LoadedMask, 0);
			for (int l = 0; l < pDesc->m_nMipmaps; l++)
				pDesc->Virtual_Load(spFile.Get(), l);
			ExpectSameLevels(pDesc, pOrig);
			EXPECT_EQ(pDesc->m_LoadedMask, (1 << pOrig->m_nMipmaps) - 1);
		}
		if (pOrig->m_iPalette == -1 && pOrig->IsPalettized())
		{
			EXPECT_EQ(spVirtual->m_spPalette->GetPalettePtr()[7], pOrig->m_Image.GetPalette()->GetPalettePtr()[7]);
		}
	}
	DF.Close();

	// The second directory pass overwrote the first exactly: the file is what a second
	// write of the same container gives, and the records hold non-zero level offsets.
	spTC->WriteXTC((Temp / "again.xtc").c_str());
	EXPECT_EQ(NTestSupport::ReadBytes(Path), NTestSupport::ReadBytes(Temp / "again.xtc"));
	EXPECT_FALSE(std::ifstream(Path + ".tmp").good());
}

// A texture's name is also an entry name of its record (the name entry). Textures
// named like the record's other entries read back whole through every reader, the
// palette kinds and filters set so that an entry taken for its tag shows.
TEST(TextureXTC, TexturesNamedLikeRecordEntriesReadBack)
{
	CContextScope Scope;
	CTempFolder Temp;
	const std::string Path = Temp / "tags.xtc";
	const char* const lNames[] = {"NAME", "PALETTE", "MIPMAP", "PROPERTIES", "PALETTEINDEX", "TXTPROP_FLAGS", "TXTPROP_FILTER"};
	const int nNames = int(std::size(lNames));
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	spTC->AddPalette(Palette(0x2468AC));
	for (int i = 0; i < nNames; i++)
	{
		CTC_TextureProperties Prop;
		Prop.m_Flags = CTC_TEXTUREFLAGS_CLAMP_U;
		Prop.m_MagFilter = uint8(1 + i);
		Prop.m_MIPMapLODBias = uint8(3);
		int iTex;
		switch (i % 3)
		{
		case 0: iTex = spTC->AddTexture(Clut8(8, 4, Palette(0x100 + i), 5 + i), Prop, 3, lNames[i]); break;
		case 1:
			iTex = spTC->AddTexture(Clut8(8, 4, spTC->GetPalette(0), 9), Prop, 2, lNames[i]);
			spTC->GetTexture(iTex, false)->SetPalette(spTC->GetPalette(0), 0);
			break;
		default:
			iTex = spTC->AddTexture(MakeImage(4, 8, IMAGE_FORMAT_RGBA32, [i](int x, int y) { return CPixel32(x * 40, y * 20, i * 30, 255); }), Prop, 0, lNames[i]);
		}
		ASSERT_EQ(iTex, i);
	}
	spTC->WriteXTC(Path.c_str());

	// The editable container's reader.
	spCTextureContainer_Plain spBack = new CTextureContainer_Plain;
	ASSERT_EQ(MessageOf([&] { spBack->AddFromXTC(Path.c_str()); }), "");
	ASSERT_EQ(spBack->GetNumTextures(), nNames);

	// The record readers, whole and without pixels, on every "IMAGE" of the file.
	CDataFile DF;
	DF.Open(Path.c_str());
	DF.GetNext();
	ASSERT_TRUE(DF.GetNext("IMAGELIST"));
	ASSERT_TRUE(DF.GetSubDir());
	TPaletteList lPalettes;
	lPalettes.Add(spTC->GetPalette(0));
	for (int i = 0; i < nNames; i++)
	{
		CTexture* pOrig = spTC->GetTexture(i, false);
		ASSERT_TRUE(DF.GetNext("IMAGE")) << lNames[i];
		spCTexture spFull, spVirtual;
		ASSERT_EQ(MessageOf([&] { ReadImageRecord(DF, &lPalettes, 0, spFull, spVirtual); }), "") << lNames[i];
		CTexture* lpRead[3] = {spBack->GetTexture(i, false), spFull, spVirtual};
		for (CTexture* pRead : lpRead)
		{
			EXPECT_STREQ(pRead->m_Name, lNames[i]);
			EXPECT_EQ(pRead->m_Properties, pOrig->m_Properties) << lNames[i];
			EXPECT_EQ(pRead->m_iPalette, pOrig->m_iPalette) << lNames[i];
			EXPECT_EQ(pRead->m_nMipmaps, pOrig->m_nMipmaps) << lNames[i];
		}
		ExpectSameLevels(spBack->GetTexture(i, false), pOrig);
		ExpectSameLevels(spFull, pOrig);
	}
	DF.Close();
}

TEST(TextureXTC, SharedPaletteIndexGetsThePaletteBase)
{
	CContextScope Scope;
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	for (int i = 0; i < 4; i++)
		spTC->AddPalette(Palette(uint32(i)));
	spTC->AddTexture(Clut8(2, 2, spTC->GetPalette(3), 1), CTC_TextureProperties(), 1, "p");
	spTC->GetTexture(0, false)->SetPalette(spTC->GetPalette(3), 3);
	CBytes Bytes = WriteMemory([&](CDataFile* _pDF) {
		_pDF->BeginEntry("IMAGE");
		_pDF->EndEntry(0, 0);
		_pDF->BeginSubDir();
		spTC->GetTexture(0, false)->Write(_pDF);
		_pDF->EndSubDir();
	});
	std::vector<std::string> lTree = TreeOf(Bytes);
	EXPECT_EQ(lTree[4], "1 PALETTEINDEX 3 0 0");
	EXPECT_EQ(lTree.size(), 6u); // no "PALETTE"

	TPaletteList lPalettes;
	for (int i = 0; i < 6; i++)
		lPalettes.Add(Palette(uint32(100 + i)));
	spCTexture spRead = new CTexture;
	ReadRecord(Bytes, [&](CDataFile* _pDF) { spRead->Read(_pDF, &lPalettes, 2); });
	EXPECT_EQ(spRead->m_iPalette, 5);
	EXPECT_EQ(spRead->m_Image.GetPalette().Get(), lPalettes[5].Get());
	// A palette list that does not reach the index: the list's range error.
	TPaletteList lShort;
	lShort.Add(Palette(0));
	spCTexture spBad = new CTexture;
	EXPECT_NE(MessageOf([&] { ReadRecord(Bytes, [&](CDataFile* _pDF) { spBad->Read(_pDF, &lShort, 2); }); }), "");
}

TEST(TextureXTC, XTC2LeavesOutPicmipLevelsButKeepsTheFullDescription)
{
	CContextScope Scope;
	CTempFolder Temp;
	const std::string Path = Temp / "two.xtc";
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	CTC_TextureProperties Prop;
	Prop.m_PicMip = 1;
	auto Source = [] { return MakeImage(256, 256, IMAGE_FORMAT_RGBA32, [](int x, int y) { return CPixel32(x, y, 0, 255); }); };
	spTC->AddTexture(Source(), Prop, 0, "picmip");
	Prop.m_Flags = CTC_TEXTUREFLAGS_NOPICMIP;
	spTC->AddTexture(Source(), Prop, 0, "nopicmip");
	int32 lPicmip[256] = {};
	lPicmip[1] = 2;
	spTC->WriteXTC2(Path.c_str(), lPicmip);

	CDataFile DF;
	DF.Open(Path.c_str());
	TPtr<CCFile> spFile = DF.GetFile();
	DF.GetNext();
	ASSERT_TRUE(DF.GetNext("TEXTURES"));
	EXPECT_EQ(DF.GetUserData(), 2);
	const int32 TexturesStart = spFile->Pos();
	ASSERT_TRUE(DF.GetNext("IMAGEDIRECTORY5"));
	EXPECT_EQ(DF.GetUserData(), 2);
	struct CCase
	{
		const char* m_pName;
		int32 m_First;
	};
	const CCase lCases[2] = {{"picmip", 2}, {"nopicmip", 0}};
	int32 ExpectTable = TexturesStart;
	for (const CCase& c : lCases)
	{
		int32 iPalette, First, Count;
		uint32 PaletteOffset, TableOffset;
		spFile->ReadLE(iPalette);
		spFile->ReadLE(PaletteOffset);
		CStr Name;
		Name.Read(spFile.Get());
		spFile->ReadLE(First);
		spFile->ReadLE(Count);
		CImage_FileHeader Header;
		Header.Read(spFile.Get());
		spFile->ReadLE(TableOffset);
		CTC_TextureProperties Back;
		Back.Read(spFile.Get());
		EXPECT_EQ(iPalette, -1);
		EXPECT_STREQ(Name.Str(), c.m_pName);
		EXPECT_EQ(First, c.m_First);
		EXPECT_EQ(Count, 9);
		EXPECT_EQ(Header.m_Width, 256);
		EXPECT_EQ(Header.m_Height, 256);
		EXPECT_EQ(Header.m_Format, IMAGE_FORMAT_RGBA32);
		EXPECT_EQ(int32(TableOffset), ExpectTable);

		// The table of 9 - First offsets is followed by the levels it points at.
		const int32 DirPos = spFile->Pos();
		spFile->Seek(int32(TableOffset));
		uint32 lOffsets[9];
		spFile->ReadLE(lOffsets, 9 - First);
		uint32 Expect = TableOffset + 4 * (9 - First);
		for (int i = 0; i < 9 - First; i++)
		{
			EXPECT_EQ(lOffsets[i], Expect) << c.m_pName << " " << i;
			spFile->Seek(int32(lOffsets[i]));
			CImage_FileHeader Level;
			Level.Read(spFile.Get());
			EXPECT_EQ(Level.m_Width, 256 >> (First + i));
			Expect += 24 + uint32(Level.m_Width * Level.m_Height * 4);
		}
		ExpectTable = int32(Expect);
		spFile->Seek(DirPos);
	}
}

TEST(TextureXTC, NameLimitsOfWriterAndReaders)
{
	CContextScope Scope;
	spCTexture spTex = new CTexture;
	spTex->Create(MakeImage(1, 1, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0u); }), 1, -1);
	const std::string Name24(24, 'q');
	spTex->SetName(Name24.c_str());
	EXPECT_EQ(MessageOf([&] { WriteMemory([&](CDataFile* _pDF) { spTex->Write(_pDF); }); }),
		"Texture names can't have more than 23 characters. (" + Name24 + ")");

	// The readers take 31 characters and refuse 32.
	for (int Len : {24, 31, 32})
	{
		const std::string Name(size_t(Len), 'r');
		CBytes Bytes = RecordFile([&](CDataFile* _pDF) {
			_pDF->BeginEntry("NAME");
			CStr(Name.c_str()).Write(_pDF->GetFile().Get());
			_pDF->EndEntry(0, 0);
			WriteLevel(_pDF, 1, 1);
		});
		spCTexture spRead = new CTexture;
		const std::string Message = MessageOf([&] { ReadRecord(Bytes, [&](CDataFile* _pDF) { spRead->Read(_pDF, nullptr, 0); }); });
		if (Len <= 31)
		{
			EXPECT_EQ(Message, "") << Len;
			EXPECT_EQ(std::string(spRead->m_Name), Name);
		}
		else
			EXPECT_EQ(Message, "Too long texture-name.");

		EXPECT_EQ(IndexRecordMessage(Name.c_str(), 1), (Len <= 31) ? "" : "Too long texture-name.") << Len;
	}

	// The older raw name form: a count of c gives c - 1 characters.
	CBytes Old = RecordFile([&](CDataFile* _pDF) {
		_pDF->BeginEntry("NAME");
		_pDF->GetFile()->Write("old", 3);
		_pDF->EndEntry(4, 0);
		_pDF->BeginEntry("TXTPROP_FLAGS");
		_pDF->EndEntry(0x21, 0);
		_pDF->BeginEntry("TXTPROP_FILTER");
		_pDF->EndEntry(0x04030201, 0);
	});
	spCTexture spOld = new CTexture;
	ReadRecord(Old, [&](CDataFile* _pDF) { spOld->Read(_pDF, nullptr, 0); });
	EXPECT_STREQ(spOld->m_Name, "old");
	EXPECT_EQ(spOld->m_Properties.m_Flags, 0x21u);
	EXPECT_EQ(spOld->m_Properties.m_MagFilter, 1);
	EXPECT_EQ(spOld->m_Properties.m_MinFilter, 2);
	EXPECT_EQ(spOld->m_Properties.m_MIPFilter, 3);
	EXPECT_EQ(spOld->m_Properties.m_MIPMapLODBias, 4);

	// The raw form's longest count is 31 (30 characters); 32 is refused.
	for (int Count : {31, 32})
	{
		const std::string Name(size_t(Count - 1), 'o');
		CBytes Raw = RecordFile([&](CDataFile* _pDF) {
			_pDF->BeginEntry("NAME");
			_pDF->GetFile()->Write(Name.data(), mint(Name.size()));
			_pDF->EndEntry(Count, 0);
		});
		spCTexture spRaw = new CTexture;
		EXPECT_EQ(MessageOf([&] { ReadRecord(Raw, [&](CDataFile* _pDF) { spRaw->Read(_pDF, nullptr, 0); }); }),
			(Count <= 31) ? "" : "Too long texture-name.") << Count;
		if (Count <= 31)
		{
			EXPECT_EQ(std::string(spRaw->m_Name), Name);
		}
	}
}

TEST(TextureXTC, ReadersRefuseBadPalettesLevelCountsAndSizes)
{
	CContextScope Scope;
	struct CCase
	{
		const char* m_pWhat;
		std::function<void(CDataFile*)> m_Entries;
		std::string m_Message;      // from Read
		std::string m_VirtualMessage; // from Virtual_Read
	};
	const std::string TooMany = "Too many mipmaps: a texture holds at most 12 levels.";
	const std::vector<CCase> lCases = {
		{"palette of 16",
			[](CDataFile* _pDF) {
				_pDF->BeginEntry("PALETTE");
				uint8 Data[1024] = {};
				_pDF->GetFile()->Write(Data, 1024);
				_pDF->EndEntry(16, 0);
			},
			"Supports only 256 color palettes.", "Supports only 256 color palettes."},
		{"13 levels",
			[](CDataFile* _pDF) {
				for (int i = 0; i < 13; i++)
					WriteLevel(_pDF, 1, 1);
			},
			TooMany, TooMany},
		{"level 2 not half of level 1",
			[](CDataFile* _pDF) {
				WriteLevel(_pDF, 8, 8);
				WriteLevel(_pDF, 4, 4);
				WriteLevel(_pDF, 4, 2);
			},
			"Invalid mipmap size: 4x2", ""},
		{"level 1 of any size",
			[](CDataFile* _pDF) {
				WriteLevel(_pDF, 8, 8);
				WriteLevel(_pDF, 2, 2);
			},
			"", ""},
		{"name entry missing",
			[](CDataFile* _pDF) {
				_pDF->BeginEntry("NAME");
				CStr("n").Write(_pDF->GetFile().Get());
				_pDF->EndEntry(0, 0);
			},
			"", "No entry after 'NAME'."},
		{"name entry of the wrong kind",
			[](CDataFile* _pDF) {
				_pDF->BeginEntry("NAME");
				CStr("n").Write(_pDF->GetFile().Get());
				_pDF->EndEntry(0, 0);
				_pDF->BeginEntry("n");
				_pDF->EndEntry(0, 0);
			},
			"", "Entry after 'NAME' was not a name-entry."},
		{"short properties",
			[](CDataFile* _pDF) {
				_pDF->BeginEntry("PROPERTIES");
				_pDF->GetFile()->Write("\x02\x01", 2);
				_pDF->EndEntry(0x102, 16);
			},
			"Entry 'PROPERTIES' holds 2 bytes, 10 needed.", "Entry 'PROPERTIES' holds 2 bytes, 10 needed."},
	};
	for (const CCase& c : lCases)
	{
		CBytes Bytes = RecordFile(c.m_Entries);
		spCTexture spA = new CTexture;
		EXPECT_EQ(MessageOf([&] { ReadRecord(Bytes, [&](CDataFile* _pDF) { spA->Read(_pDF, nullptr, 0); }); }), c.m_Message) << c.m_pWhat;
		spCTexture spB = new CTexture;
		EXPECT_EQ(MessageOf([&] { ReadRecord(Bytes, [&](CDataFile* _pDF) { spB->Virtual_Read(_pDF, nullptr, 0); }); }), c.m_VirtualMessage)
			<< c.m_pWhat;
	}

	// Directory records with level counts outside 1 .. 12.
	for (int32 Count : {0, 13, -1})
	{
		EXPECT_EQ(IndexRecordMessage("x", Count), "Invalid mipmap count " + std::to_string(Count) + " (1 to 12).");
	}
}

TEST(TextureXTC, LevelSizesAreStoredInSixteenBitsEach)
{
	// A "MIPMAP" entry holds width + height x 65536 in 32 bits: a level 0 of 1 x 32768
	// (the first height a signed sum overflows at; only a forged file has one, textures
	// are made up to 2048) is read, written again with its halves intact and read back
	// by both readers.
	CContextScope Scope;
	auto Forged = [](int _Height) {
		return RecordFile([&](CDataFile* _pDF) {
			_pDF->BeginEntry("MIPMAP");
			MakeImage(1, _Height, IMAGE_FORMAT_GRAY8, [](int, int) { return CPixel32(0u); })->Write(_pDF->GetFile().Get());
			_pDF->EndEntry(0, 0);
		});
	};
	for (int Height : {16384, 32768})
	{
		SCOPED_TRACE(Height);
		CBytes Source = Forged(Height);
		spCTexture spSource = new CTexture;
		ReadRecord(Source, [&](CDataFile* _pDF) { spSource->Read(_pDF, nullptr, 0); });
		CBytes Bytes = RecordFile([&](CDataFile* _pDF) { spSource->Write(_pDF); });
		std::vector<std::string> lTree = TreeOf(Bytes);
		const int64 Packed = 1 + int64(Height) * 65536;
		EXPECT_EQ(lTree.back(), "1 MIPMAP " + std::to_string(Packed >= 0x80000000ll ? Packed - 0x100000000ll : Packed) + " " +
								   std::to_string(IMAGE_FORMAT_GRAY8) + " " + std::to_string(24 + Height));
		spCTexture spFull = new CTexture, spVirtual = new CTexture;
		ReadRecord(Bytes, [&](CDataFile* _pDF) { spFull->Read(_pDF, nullptr, 0); });
		ReadRecord(Bytes, [&](CDataFile* _pDF) { spVirtual->Virtual_Read(_pDF, nullptr, 0); });
		for (CTexture* pRead : {spFull.Get(), spVirtual.Get()})
		{
			EXPECT_EQ(pRead->m_Image.GetWidth(), 1);
			EXPECT_EQ(pRead->m_Image.GetHeight(), Height);
		}
		if (Height == 32768)
		{
			// A container of that level (once rewritten with a wrapped size) is a seed of
			// the container fuzz target: palette base 0, then the file.
			spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
			spTC->AddTexture(spSource);
			CTempFolder Temp;
			const std::string Path = Temp / "tall.xtc";
			spTC->WriteXTC(Path.c_str());
			CBytes Seed = {0};
			const CBytes File = NTestSupport::ReadBytes(Path);
			Seed.insert(Seed.end(), File.begin(), File.end());
			NTestSupport::KeepFuzzSeed("fuzz_XTC", "level0_1x32768", Seed);
		}
	}

	// A level 0 past what the halves hold is refused by both readers (the virtual one
	// reads the image header when the entry's words are 0), and by the writer.
	CBytes Over = Forged(65536);
	spCTexture spFull = new CTexture, spVirtual = new CTexture;
	EXPECT_EQ(MessageOf([&] { ReadRecord(Over, [&](CDataFile* _pDF) { spFull->Read(_pDF, nullptr, 0); }); }),
		"Invalid mipmap size: 1x65536");
	EXPECT_EQ(MessageOf([&] { ReadRecord(Over, [&](CDataFile* _pDF) { spVirtual->Virtual_Read(_pDF, nullptr, 0); }); }),
		"Invalid mipmap size: 1x65536");
	CBytes Seed = {0};
	Seed.insert(Seed.end(), Over.begin(), Over.end());
	NTestSupport::KeepFuzzSeed("fuzz_XTC", "forged_level0_1x65536", Seed);
	spCTexture spTall = new CTexture;
	strcpy(spTall->m_Name, "over");
	MakeImage(1, 65536, IMAGE_FORMAT_GRAY8, [](int, int) { return CPixel32(0u); })->Duplicate(&spTall->m_Image);
	spTall->m_nMipmaps = 1;
	EXPECT_EQ(MessageOf([&] { RecordFile([&](CDataFile* _pDF) { spTall->Write(_pDF); }); }),
		"Mipmap 0 of over is 1x65536: a level's width and height are stored in 16 bits (at most 65535).");
}

TEST(TextureXTC, EveryTruncationEndsInAnException)
{
	CContextScope Scope;
	spCTextureContainer_Plain spTC = SmallContainer();
	CBytes Whole = WriteMemory([&](CDataFile* _pDF) { spTC->WriteXTC(_pDF); });
	// Reads the directory and every texture record three ways.
	auto ReadAll = [](CBytes& _Bytes) {
		CDataFile DF;
		OpenMemory(DF, _Bytes);
		TPtr<CCFile> spFile = DF.GetFile();
		DF.GetNext();
		if (!DF.GetNext("IMAGELIST") || !DF.GetSubDir() || !DF.GetNext("IMAGEDIRECTORY4"))
			ThrowError_static("ReadAll", "No directory.");
		TPaletteList lPalettes;
		lPalettes.Add(Palette(0));
		for (int i = 0; i < DF.GetUserData(); i++)
		{
			spCTexture spIndex = new CTexture;
			spIndex->ReadIndexData(spFile.Get(), &lPalettes, 0);
		}
		int nImages = 0;
		while (DF.GetNext("IMAGE"))
		{
			spCTexture spFull, spVirtual;
			ReadImageRecord(DF, &lPalettes, 0, spFull, spVirtual);
			nImages++;
		}
		return nImages;
	};
	CBytes Copy = Whole;
	ASSERT_EQ(ReadAll(Copy), 3);
	for (size_t n = 0; n < Whole.size(); n++)
	{
		CBytes Part(Whole.begin(), Whole.begin() + long(n));
		EXPECT_NE(MessageOf([&] { ReadAll(Part); }), "") << "truncated to " << n;
	}

	// Every truncation of one directory record, read from its own bytes.
	TList_Vector<uint8> lRecord;
	lRecord.Init();
	{
		CCFile File;
		File.Open(lRecord, FILEMODE_WRITE | FILEMODE_BINARY);
		spTC->GetTexture(0, false)->WriteIndexData(&File);
		File.Close();
	}
	ASSERT_EQ(lRecord.Len(), 70);
	for (int n = 0; n < 70; n++)
	{
		CBytes Part(lRecord.GetBasePtr(), lRecord.GetBasePtr() + n);
		CCFile File;
		File.Open(Part.data(), n, n);
		spCTexture spRead = new CTexture;
		EXPECT_NE(MessageOf([&] { spRead->ReadIndexData(&File, nullptr, 0); }), "") << n;
	}
}

TEST(TextureXTC, AFailedWriteKeepsTheOldFile)
{
	CContextScope Scope;
	CTempFolder Temp;
	const std::string Path = Temp / "keep.xtc";
	{
		std::ofstream Old(Path, std::ios::binary);
		Old << "OLD";
	}
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	spTC->AddTexture(MakeImage(2, 2, IMAGE_FORMAT_RGBA32, [](int, int) { return CPixel32(0u); }), CTC_TextureProperties(), 1,
		std::string(24, 'z').c_str());
	EXPECT_NE(MessageOf([&] { spTC->WriteXTC(Path.c_str()); }), "");
	EXPECT_EQ(NTestSupport::ReadBytes(Path), CBytes({'O', 'L', 'D'}));
	EXPECT_FALSE(std::ifstream(Path + ".tmp").good());

	// XTC2 does not limit the name, and replaces the file.
	spTC->WriteXTC2(Path.c_str(), nullptr);
	EXPECT_GT(NTestSupport::ReadBytes(Path).size(), 3u);
	EXPECT_FALSE(std::ifstream(Path + ".tmp").good());
}
