// WAD2 archives of the editable texture container: the lump archive of one palette
// lump and mip-texture lumps. All numbers little-endian.
//
//   header (12 bytes)   "WAD2", int32 lump count, int32 directory offset
//   directory entry (32) int32 offset, int32 disk size, int32 size, uint8 type,
//                       uint8 compression, uint16 padding, char name[16]
//   palette lump (0x40)  256 x red, green, blue
//   mip lump (0x44)      char name[16], uint32 width, height, four level offsets from
//                       the lump's start, then the levels, one index byte per pixel
#include "Raster/MTextureContainer_Plain.h"

#include "MFile.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cstring>
#include <vector>

namespace
{
// Loads the palettes and mip textures of a WAD2 archive into the container, and saves the
// container as such an archive. Reading checks the header, takes in the whole directory and then
// walks the lumps in directory order, so a palette has to come before the textures that use it.
// Writing checks the container, builds the archive in memory with the directory last, fills in the
// header and only then turns to the target file. Both directions share one directory entry type,
// whose read and write order is the disk layout.
constexpr int WAD_HEADER_SIZE = 12;
constexpr int WAD_ENTRY_SIZE = 32;
constexpr int WAD_NAME_SIZE = 16;
constexpr int WAD_PALETTE_SIZE = 768;
// Name, two sides and four offsets: 16 + 8 + 16 = 40. WriteWAD also uses it as the offset of level
// 0 within a lump.
constexpr int WAD_MIPHEADER_SIZE = 40;
constexpr int WAD_MAXSIDE = 8192;
constexpr uint8 WAD_TYPE_PALETTE = 0x40;
constexpr uint8 WAD_TYPE_MIPTEX = 0x44;
constexpr int WAD_MEMMODEL = IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN;

struct CWAD2_Entry
{
	// Counted from the start of the file, unlike the level offsets inside a mip lump.
	int32 m_Offset;
	int32 m_DiskSize;
	// For a mip lump WriteWAD stores the pixel bytes alone here, while m_DiskSize also counts the
	// 40-byte lump header.
	int32 m_Size;
	uint8 m_Type;
	uint8 m_Compression;
	uint16 m_Padding;
	char m_Name[WAD_NAME_SIZE];

	// Goes field by field, so struct padding plays no part. The fields add up to 4 + 4 + 4 + 1 + 1
	// + 2 + 16 = 32 bytes, the WAD_ENTRY_SIZE by which AddFromWAD measures the directory; Write
	// must keep the same order.
	void Read(CCFile* _pFile)
	{
		_pFile->ReadLE(m_Offset);
		_pFile->ReadLE(m_DiskSize);
		_pFile->ReadLE(m_Size);
		_pFile->Read(m_Type);
		_pFile->Read(m_Compression);
		_pFile->ReadLE(m_Padding);
		_pFile->Read(m_Name, WAD_NAME_SIZE);
	}
	void Write(CCFile* _pFile) const
	{
		_pFile->WriteLE(m_Offset);
		_pFile->WriteLE(m_DiskSize);
		_pFile->WriteLE(m_Size);
		_pFile->Write(m_Type);
		_pFile->Write(m_Compression);
		_pFile->WriteLE(m_Padding);
		_pFile->Write(m_Name, WAD_NAME_SIZE);
	}
	// The name up to its first NUL, at most 16 characters.
	CStr GetName() const
	{
		// A name of 16 characters fills its field without a NUL, so the copy has a 17th byte to
		// end it.
		char Name[WAD_NAME_SIZE + 1];
		memcpy(Name, m_Name, WAD_NAME_SIZE);
		Name[WAD_NAME_SIZE] = 0;
		return CStr(Name);
	}
};

// The smallest power of two not below _Side (1 .. 8192).
int RaiseToPow2(int _Side)
{
	// Doubles from 1: 100 gives 128, while 64 stays 64.
	int p = 1;
	while (p < _Side)
		p <<= 1;
	return p;
}

// The bytes _Offset .. _Offset + _Size - 1 lie inside a file of _Length bytes.
bool InsideFile(int64 _Offset, int64 _Size, int64 _Length)
{
	// The 64-bit sum cannot wrap for values that come from 32-bit fields. A zero size at exactly
	// _Length still counts as inside.
	return _Offset >= 0 && _Size >= 0 && _Offset + _Size <= _Length;
}

// A 16-byte name field: the name's characters, zero after them.
void FillName(char* _pField, const CStr& _Name)
{
	memset(_pField, 0, WAD_NAME_SIZE);
	const int Len = (_Name.Len() < WAD_NAME_SIZE) ? _Name.Len() : WAD_NAME_SIZE;
	if (Len)
		memcpy(_pField, _Name.Str(), Len);
}

// The first _Size bytes of the image's rows (zero past the image's own bytes), for a
// level whose reserved size the archive's offsets fix.
void WriteLevel(CCFile* _pFile, CImage* _pLevel, int32 _Size)
{
	std::vector<uint8> lBytes(size_t(_Size), 0);
	const int w = _pLevel->GetWidth();
	const int h = _pLevel->GetHeight();
	const uint8* pMem = (const uint8*)_pLevel->Lock();
	size_t Pos = 0;
	for (int y = 0; y < h && Pos < lBytes.size(); y++)
	{
		// Rows are packed without the modulo's gap, and the last may be cut. A 4 x 1 texture
		// reserves 4 / 4 = 1 byte for its 2 x 1 level 1, so one pixel is dropped; a 5 x 5 texture
		// reserves 25 / 4 = 6 bytes for 2 x 2 pixels, so two zeros follow.
		const size_t n = (size_t(w) < lBytes.size() - Pos) ? size_t(w) : lBytes.size() - Pos;
		memcpy(&lBytes[Pos], pMem + mint(y) * _pLevel->GetModulo(), n);
		Pos += n;
	}
	_pLevel->Unlock();
	if (_Size)
		_pFile->Write(lBytes.data(), mint(_Size));
}
} // namespace

// ---------------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------------
void CTextureContainer_Plain::AddFromWAD(CStr _File)
{
	CCFile File;
	File.Open(_File, FILEMODE_READ | FILEMODE_BINARY);
	const int64 Length = File.Length();

	// A file too short for the header leaves these zeros in place and fails the same comparison as
	// a foreign file.
	char Ident[4] = {0, 0, 0, 0};
	if (Length >= WAD_HEADER_SIZE)
		File.Read(Ident, 4);
	if (memcmp(Ident, "WAD2", 4) != 0)
		ThrowError("AddFromWAD", "Not a WAD2 file.");
	int32 nLumps = 0;
	int32 DirOffset = 0;
	File.ReadLE(nLumps);
	File.ReadLE(DirOffset);
	// Has to pass before the entry vector is sized from nLumps. The product is taken in 64 bits:
	// 100,000,000 lumps need 3,200,000,000 bytes, more than an int32 holds.
	if (nLumps < 0 || !InsideFile(DirOffset, int64(nLumps) * WAD_ENTRY_SIZE, Length))
		ThrowError("AddFromWAD", CStr("Corrupt WAD2 file: its directory of %d lumps at %d lies outside the file. (%s)", nLumps,
			DirOffset, _File.Str()).Str());

	std::vector<CWAD2_Entry> lEntries((size_t)nLumps);
	File.Seek(DirOffset);
	for (CWAD2_Entry& Entry : lEntries)
		Entry.Read(&File);

	spCImagePalette spPalette;
	int iPalette = -1;
	for (int iLump = 0; iLump < nLumps; iLump++)
	{
		const CWAD2_Entry& Entry = lEntries[iLump];
		// Other lump types are passed over before any range check, so a bad offset in one of them
		// does not stop the load.
		if (Entry.m_Type != WAD_TYPE_PALETTE && Entry.m_Type != WAD_TYPE_MIPTEX)
			continue;
		auto CheckInside = [&](int64 _Offset, int64 _Size) {
			if (!InsideFile(_Offset, _Size, Length))
				ThrowError("AddFromWAD", CStr("Corrupt WAD2 file: lump %d (%s) lies outside the file. (%s)", iLump,
					Entry.GetName().Str(), _File.Str()).Str());
		};

		if (Entry.m_Type == WAD_TYPE_PALETTE)
		{
			CheckInside(Entry.m_Offset, WAD_PALETTE_SIZE);
			uint8 RGB[WAD_PALETTE_SIZE];
			File.Seek(Entry.m_Offset);
			File.Read(RGB, WAD_PALETTE_SIZE);
			// Red goes into the highest of the three bytes: 1, 2, 3 becomes 0x010203.
			CPixel32 lColors[256];
			for (int i = 0; i < 256; i++)
				lColors[i] = CPixel32((uint32(RGB[i * 3]) << 16) + (uint32(RGB[i * 3 + 1]) << 8) + uint32(RGB[i * 3 + 2]));
			spCImagePalette spNew = new CImagePalette(256);
			if (!spNew)
				ThrowMemError("AddFromWAD");
			spNew->SetPalette(lColors, 0, 256);
			// The palette and its index change together; the textures that follow use this pair
			// until another palette lump replaces it.
			iPalette = AddPalette(spNew);
			spPalette = spNew;
			continue;
		}

		// Mip texture.
		if (!spPalette)
			ThrowError("AddFromWAD", "No palette before textures.");
		CheckInside(Entry.m_Offset, WAD_MIPHEADER_SIZE);
		File.Seek(Entry.m_Offset);
		char MipName[WAD_NAME_SIZE];
		uint32 Width = 0, Height = 0;
		uint32 lOffsets[4];
		// Read only to get past it: the texture takes its name from the directory entry.
		File.Read(MipName, WAD_NAME_SIZE);
		File.ReadLE(Width);
		File.ReadLE(Height);
		File.ReadLE(lOffsets, 4);
		// The sides are unsigned, so a negative number in the file appears as a huge one and is
		// refused. The limit also keeps the conversion to int exact.
		if (Width < 1 || Width > WAD_MAXSIDE || Height < 1 || Height > WAD_MAXSIDE)
			ThrowError("AddFromWAD", "Strange texture size.");
		const int w = int(Width);
		const int h = int(Height);
		CheckInside(int64(Entry.m_Offset) + lOffsets[0], int64(w) * h);

		spCImage spImage = new CImage;
		if (!spImage)
			ThrowMemError("AddFromWAD");
		// The sides are rounded up, so a 100 x 60 texture gets a 128 x 64 image with its pixels in
		// the first 60 rows and 100 columns.
		spImage->Create(RaiseToPow2(w), RaiseToPow2(h), IMAGE_FORMAT_CLUT8, WAD_MEMMODEL, spPalette);
		File.Seek(int32(int64(Entry.m_Offset) + lOffsets[0]));
		{
			// Index 0 outside the file's pixels (Fill would take a colour, not an index).
			uint8* pMem = (uint8*)spImage->Lock();
			// A failed read must not leave the image locked, so it is unlocked before the
			// exception travels on.
			try
			{
				for (int y = 0; y < spImage->GetHeight(); y++)
					memset(pMem + mint(y) * spImage->GetModulo(), 0, size_t(spImage->GetWidth()));
				for (int y = 0; y < h; y++)
					File.Read(pMem + mint(y) * spImage->GetModulo(), mint(w));
			}
			catch (...)
			{
				spImage->Unlock();
				throw;
			}
			spImage->Unlock();
		}

		spCTexture spTex = new CTexture;
		if (!spTex)
			ThrowMemError("AddFromWAD");
		// The level count follows from the rounded-up size. Levels 1 to 3 of the archive are not
		// read.
		spTex->Create(spImage, CTexture::GetMipMapLevels(spImage->GetWidth(), spImage->GetHeight(), 1), IMAGE_FORMAT_CLUT8);
		spTex->SetPalette(spPalette, iPalette);
		spTex->SetName(Entry.GetName().UpperCase().Str());
		AddTexture(spTex);
	}
	File.Close();
}

// ---------------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------------
void CTextureContainer_Plain::WriteWAD(CStr _File)
{
	if (m_lspPalettes.Len() != 1)
		ThrowError("WriteWAD", "WADs must have exactly one palette.");
	// Every texture is checked before anything is written.
	for (int i = 0; i < m_lspTextures.Len(); i++)
	{
		CImage& Level0 = Texture(i)->m_Image;
		if (Level0.IsCompressed() || Level0.GetPixelSize() != 1)
			ThrowError("WriteWAD", CStr("WAD textures hold one palette index per pixel; quantize the container before writing it. (%s, %s)",
				Texture(i)->m_Name, Level0.IDString().Str()).Str());
	}

	// The archive is built in memory and written through a temporary file.
	TList_Vector<uint8> lBytes;
	CCFile File;
	File.Open(lBytes, FILEMODE_READ | FILEMODE_WRITE | FILEMODE_BINARY);
	File.Write("WAD2", 4);
	File.WriteLE(int32(m_lspTextures.Len() + 1));
	// Holds the place of the directory offset, at byte 8, until the lumps are written and the
	// offset is known.
	File.WriteLE(int32(0));

	std::vector<CWAD2_Entry> lEntries;
	CWAD2_Entry Palette = {};
	// The palette lump goes first because AddFromWAD refuses a texture with no palette before it.
	Palette.m_Offset = File.Pos();
	Palette.m_DiskSize = WAD_PALETTE_SIZE;
	Palette.m_Size = WAD_PALETTE_SIZE;
	Palette.m_Type = WAD_TYPE_PALETTE;
	FillName(Palette.m_Name, "PALETTE");
	lEntries.push_back(Palette);
	{
		const CPixel32* pColors = m_lspPalettes[0]->GetPalettePtr();
		uint8 RGB[WAD_PALETTE_SIZE];
		for (int i = 0; i < 256; i++)
		{
			RGB[i * 3] = uint8(pColors[i].GetR());
			RGB[i * 3 + 1] = uint8(pColors[i].GetG());
			RGB[i * 3 + 2] = uint8(pColors[i].GetB());
		}
		File.Write(RGB, WAD_PALETTE_SIZE);
	}

	for (int i = 0; i < m_lspTextures.Len(); i++)
	{
		CTexture* pTex = Texture(i);
		CImage* pLevel0 = &pTex->m_Image;
		const int w = pLevel0->GetWidth();
		const int h = pLevel0->GetHeight();
		const int32 s = int32(pLevel0->GetPixelSize() * w * h);
		// Each level gets a quarter of the bytes of the one before, rounded down. For 64 x 64
		// these are 4096, 1024, 256 and 64, so Content is 5440 and the level offsets are 40, 4136,
		// 5160 and 5416.
		const int32 lLevelSize[4] = {s, s / 4, s / 16, s / 64};
		const int32 Content = s + s / 4 + s / 16 + s / 64;

		CStr Name(pTex->m_Name);
		if (Name.Len() > WAD_NAME_SIZE)
		{
			LogToSystemLog(CStr("WriteWAD: texture name '%s' cut to 16 characters.", Name.Str()));
			Name = Name.Left(WAD_NAME_SIZE);
		}

		CWAD2_Entry Entry = {};
		Entry.m_Offset = File.Pos();
		Entry.m_DiskSize = Content + WAD_MIPHEADER_SIZE;
		Entry.m_Size = Content;
		Entry.m_Type = WAD_TYPE_MIPTEX;
		FillName(Entry.m_Name, Name);
		lEntries.push_back(Entry);

		File.Write(Entry.m_Name, WAD_NAME_SIZE);
		File.WriteLE(uint32(w));
		File.WriteLE(uint32(h));
		uint32 Offset = WAD_MIPHEADER_SIZE;
		for (int k = 0; k < 4; k++)
		{
			File.WriteLE(Offset);
			Offset += uint32(lLevelSize[k]);
		}

		// Levels 1 to 3 are always reduced again from level 0.
		WriteLevel(&File, pLevel0, lLevelSize[0]);
		// Keeps the last reduced level alive while pPrev points to it; level 0 belongs to the
		// texture and needs no such hold.
		spCImage spPrev;
		CImage* pPrev = pLevel0;
		for (int k = 1; k < 4; k++)
		{
			// A side stops at 1: 8 x 2 goes to 4 x 1, 2 x 1 and 1 x 1. The branches below
			// therefore halve both axes, halve one, or copy once both sides are 1.
			const int lw = (pPrev->GetWidth() > 1) ? pPrev->GetWidth() / 2 : 1;
			const int lh = (pPrev->GetHeight() > 1) ? pPrev->GetHeight() / 2 : 1;
			spCImage spLevel = new CImage;
			if (!spLevel)
				ThrowMemError("WriteWAD");
			spLevel->Create(lw, lh, pLevel0->GetFormat(), WAD_MEMMODEL, pLevel0->GetPalette());
			if (lw == pPrev->GetWidth() && lh == pPrev->GetHeight())
				pPrev->Duplicate(spLevel);
			else if (lw == pPrev->GetWidth())
				CImage::StretchHalfY(pPrev, spLevel);
			else if (lh == pPrev->GetHeight())
				CImage::StretchHalfX(pPrev, spLevel);
			else
				CImage::StretchHalf(pPrev, spLevel);
			// The reserved size is passed, not the image's own, because the offsets in the lump
			// header already depend on it.
			WriteLevel(&File, spLevel, lLevelSize[k]);
			spPrev = spLevel;
			pPrev = spPrev;
		}
	}

	const int32 DirOffset = File.Pos();
	for (const CWAD2_Entry& Entry : lEntries)
		Entry.Write(&File);
	File.Seek(8);
	File.WriteLE(DirOffset);
	File.SeekToEnd();
	File.Close();

	// The target path is first used here, so an exception during the build leaves an existing file
	// as it was.
	WriteThroughTemp(_File.Str(), "WriteWAD", [&](const CStr& _Temp) {
		CCFile Out;
		Out.Open(_Temp, FILEMODE_WRITE | FILEMODE_BINARY | FILEMODE_TRUNCATE);
		Out.Write(lBytes.GetBasePtr(), mint(lBytes.Len()));
		Out.Close();
	});
}
