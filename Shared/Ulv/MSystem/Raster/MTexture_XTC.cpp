// XTC texture containers: the texture records (full, virtual and directory forms), the
// XTC2 texture block, and the container writers of both layouts.
//
// Plain layout: "SOURCE", then "IMAGELIST" holding "IMAGEDIRECTORY4" (one index record
// per texture, written twice: first with the offsets known then, finally with the
// offsets the texture records got), "PALETTES" and one "IMAGE" per texture.
// XTC2 layout: "PALETTES", "TEXTURES" (every texture block back to back) and
// "IMAGEDIRECTORY5" at the root.
#include "Raster/MTexture.h"
#include "Raster/MTextureContainer_Plain.h"

#include "MDataFile.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cstring>
#include <strings.h>

namespace
{
// Levels of streamed textures: virtual texture surfaces in system memory.
constexpr int TEXTURE_VIRTUAL_MEMMODEL = IMAGE_MEM_VIRTUAL | IMAGE_MEM_SYSTEM | IMAGE_MEM_TEXTURE;
constexpr int TEXTURE_READ_MEMMODEL = IMAGE_MEM_SYSTEM | IMAGE_MEM_TEXTURE;
// A palette therefore takes 256 * 4 = 1024 bytes wherever it is stored, used or not.
constexpr int XTC_PALETTE_COLORS = 256;

// Position of the next byte written, as stored in the file. A memory file (no name)
// stores 0. Offsets are 32-bit in the file: a position past that is refused.
uint32 StoredPos(CCFile* _pFile)
{
	if (_pFile->GetFileName().Len() == 0)
		return 0;
	// The position is held in a signed 32-bit value and refused when negative, so the highest
	// offset that can be stored is 2147483647.
	int32 Pos = _pFile->Pos();
	if (Pos < 0)
		ThrowError_static("CTexture::Write", "Texture container too large: file offsets must fit 32 bits.");
	return uint32(Pos);
}

void WritePaletteData(CCFile* _pFile, const CImagePalette* _pPal)
{
	uint32 lColors[XTC_PALETTE_COLORS];
	// Without a palette, 256 zero colors are written, which keeps the block at its fixed size.
	for (int i = 0; i < XTC_PALETTE_COLORS; i++)
		lColors[i] = _pPal ? uint32(_pPal->GetPalettePtr()[i]) : 0;
	_pFile->WriteLE(lColors, XTC_PALETTE_COLORS);
}

void NeedEntrySize(CDataFile* _pDFile, int _Size, const char* _pEntry)
{
	// The reads that follow go to the file itself, so the size is compared first; otherwise a
	// short entry would let them run on into whatever comes after it.
	if (_pDFile->GetEntrySize() < _Size)
		ThrowError_static("CTexture::Read", CStr("Entry '%s' holds %d bytes, %d needed.", _pEntry, _pDFile->GetEntrySize(), _Size).Str());
}

void NeedLevelSlot(int _nMipmaps)
{
	// Called with the present level count before a level is added. The count is also the index of
	// the new level's slot, so it must still be below the maximum.
	if (_nMipmaps >= CTEXTURE_MAXMIPMAPS)
		ThrowError_static("CTexture::Read", CStr("Too many mipmaps: a texture holds at most %d levels.", CTEXTURE_MAXMIPMAPS).Str());
}

// A texture's level 0 is described by a "MIPMAP" entry's two 16-bit halves: a level
// larger than they can hold cannot have been written by a container writer.
void CheckLevel0Size(int _Width, int _Height)
{
	if (_Width > 0xffff || _Height > 0xffff)
		ThrowError_static("CTexture::Read", CStr("Invalid mipmap size: %dx%d", _Width, _Height).Str());
}

bool IsName(const char* _pEntry, const char* _pName)
{
	return strcasecmp(_pEntry, _pName) == 0;
}

// The writer puts the name entry (no data, first user word -1) right after "NAME",
// and its entry name is the texture's name, which may equal any entry name of the
// record ("NAME", "PROPERTIES", "MIPMAP" ...). It is taken by that place, never by its
// text: when the entry after "NAME" is a name entry, it is stepped over.
void SkipNameEntry(CDataFile* _pDFile)
{
	// The step forward is only a look ahead. Restoring the position leaves an entry that is not a
	// name entry as the next one for the caller's loop.
	_pDFile->PushPosition();
	const bool bNameEntry = *_pDFile->GetNext() && _pDFile->GetUserData() == -1 && _pDFile->GetEntrySize() == 0;
	_pDFile->PopPosition();
	if (bNameEntry)
		_pDFile->GetNext();
}

// The properties entries of both record readers: the stored record, and the older
// forms that carry the flags or the filters in the first user word. False for other
// entries.
bool ReadPropertyEntry(CDataFile* _pDFile, const char* _pEntry, CTC_TextureProperties& _Properties)
{
	if (IsName(_pEntry, "PROPERTIES"))
	{
		// 10 bytes is the older record with its version word, the shortest form that
		// CTC_TextureProperties::Read accepts.
		NeedEntrySize(_pDFile, 10, "PROPERTIES");
		_Properties.Read(_pDFile->GetFile().Get());
	}
	else if (IsName(_pEntry, "TXTPROP_FLAGS"))
		_Properties.m_Flags = uint32(_pDFile->GetUserData());
	else if (IsName(_pEntry, "TXTPROP_FILTER"))
	{
		// Four bytes packed from the low end. 0x00020102 gives magnification 2 (linear),
		// minification 1 (nearest), MIP filter 2 (linear) and LOD bias 0.
		const uint32 Word = uint32(_pDFile->GetUserData());
		_Properties.m_MagFilter = uint8(Word);
		_Properties.m_MinFilter = uint8(Word >> 8);
		_Properties.m_MIPFilter = uint8(Word >> 16);
		_Properties.m_MIPMapLODBias = uint8(Word >> 24);
	}
	else
		return false;
	return true;
}
} // namespace

void CTexture::ReadPaletteData(CCFile* _pFile, CImagePalette* _pPal)
{
	uint32 lColors[XTC_PALETTE_COLORS];
	_pFile->ReadLE(lColors, XTC_PALETTE_COLORS);
	CPixel32 lPixels[XTC_PALETTE_COLORS];
	for (int i = 0; i < XTC_PALETTE_COLORS; i++)
		lPixels[i] = CPixel32(lColors[i]);
	_pPal->SetPalette(lPixels, 0, XTC_PALETTE_COLORS);
}

// Reads a 32-bit length followed by the characters, padded to a multiple of four. _pName must have
// room for CTEXTURE_MAXNAMELEN + 1 bytes.
void CTexture::ReadNameRecord(CCFile* _pFile, char* _pName)
{
	uint32 Len;
	_pFile->ReadLE(Len);
	if (Len > uint32(CTEXTURE_MAXNAMELEN))
		ThrowError_static("CTexture::Read", "Too long texture-name.");
	char Buffer[CTEXTURE_MAXNAMELEN + 4];
	// A name of 5 characters takes 8 bytes in the file, and all 8 must be consumed to reach the
	// next field. Padding adds at most 3 bytes, which the buffer's 4 extra bytes cover.
	const uint32 nPadded = (Len + 3) & ~3u;
	if (nPadded)
		_pFile->Read(Buffer, mint(nPadded));
	// Clearing the whole field first supplies the terminator, since only Len characters are
	// copied.
	memset(_pName, 0, CTEXTURE_MAXNAMELEN + 1);
	memcpy(_pName, Buffer, Len);
}

// ---------------------------------------------------------------------------------
// Texture record: writing
// ---------------------------------------------------------------------------------
void CTexture::Write(CDataFile* _pDFile)
{
	const int NameLen = int(strlen(m_Name));
	if (NameLen > CTEXTURE_MAXWRITENAMELEN)
		ThrowError("Write", CStr("Texture names can't have more than 23 characters. (%s)", m_Name).Str());
	TPtr<CCFile> spFile = _pDFile->GetFile();

	if (NameLen)
	{
		// The name goes out twice: as data in "NAME", which Read uses, and as the title of an
		// empty entry, which Virtual_Read uses. The first user word 0 tells Read that the data is
		// a length-prefixed record and not the older raw form.
		_pDFile->BeginEntry("NAME");
		CStr(m_Name).Write(spFile.Get());
		_pDFile->EndEntry(0, 0);
		_pDFile->BeginEntry(m_Name);
		_pDFile->EndEntry(-1, 0);
	}

	_pDFile->BeginEntry("PROPERTIES");
	m_Properties.Write(spFile.Get());
	_pDFile->EndEntry(CTC_TEXTUREPROPERTIES_VERSION, 16);

	// A shared palette takes precedence, and only its index is written. Either palette entry must
	// come before the "MIPMAP" entries, because the readers attach to a level the palette they
	// know when they reach it.
	if (m_iPalette != -1)
	{
		_pDFile->BeginEntry("PALETTEINDEX");
		_pDFile->EndEntry(m_iPalette, 0);
	}
	else if (IsPalettized())
	{
		_pDFile->BeginEntry("PALETTE");
		m_PaletteFilePos = StoredPos(spFile.Get());
		WritePaletteData(spFile.Get(), m_Image.GetPalette());
		_pDFile->EndEntry(XTC_PALETTE_COLORS, 0);
	}

	for (int i = 0; i < m_nMipmaps && i < CTEXTURE_MAXMIPMAPS; i++)
	{
		CImage* pLevel = GetMipMap(i);
		if (!pLevel)
			ThrowError("Write", CStr("Mipmap %d of %s is missing.", i, m_Name).Str());
		_pDFile->BeginEntry("MIPMAP");
		const uint32 Pos = StoredPos(spFile.Get());
		// Level 0 keeps its offset in m_FilePos and the others in m_lMipMapFilePos. WriteIndexData
		// stores these, so the directory is right only when written after this loop has run for
		// each texture.
		if (i == 0)
			m_FilePos = Pos;
		else
			m_lMipMapFilePos[i] = Pos;
		// The entry records the size in two 16-bit halves, width low and height high.
		if (uint32(pLevel->GetWidth()) > 0xffff || uint32(pLevel->GetHeight()) > 0xffff)
			ThrowError("Write", CStr("Mipmap %d of %s is %dx%d: a level's width and height are stored in 16 bits (at most 65535).",
				i, m_Name, pLevel->GetWidth(), pLevel->GetHeight()).Str());
		pLevel->Write(spFile.Get());
		// A 256x128 level gives 0x00800100. Together with the format this lets Virtual_Read set up
		// level 0 without reading the image.
		_pDFile->EndEntry(int32(uint32(pLevel->GetWidth()) | (uint32(pLevel->GetHeight()) << 16)), pLevel->GetFormat());
	}
}

// The field order must match ReadIndexData. The record's length depends on the name and the level
// count but not on the offsets, so neither of those two may change between the two directory
// passes of WriteXTC.
void CTexture::WriteIndexData(CCFile* _pFile)
{
	_pFile->WriteLE(m_iPalette);
	_pFile->WriteLE(m_PaletteFilePos);
	CStr(m_Name).Write(_pFile);
	_pFile->WriteLE(m_nMipmaps);
	m_Image.WriteHeader(_pFile);
	_pFile->WriteLE(m_FilePos);
	for (int i = 1; i < m_nMipmaps && i < CTEXTURE_MAXMIPMAPS; i++)
		_pFile->WriteLE(m_lMipMapFilePos[i]);
	m_Properties.Write(_pFile);
}

int CTexture::GetFirstStoredLevel(const int32* _pPicmipTable) const
{
	if (!_pPicmipTable || (m_Properties.m_Flags & CTC_TEXTUREFLAGS_NOPICMIP))
		return 0;
	// m_PicMip is the index into the table, so the table needs an entry for each picmip value the
	// textures use. The result is held to the existing levels: with 5 levels, an entry of 7 gives
	// level 4, so at least the smallest level is stored.
	int First = _pPicmipTable[m_Properties.m_PicMip];
	if (First > m_nMipmaps - 1)
		First = m_nMipmaps - 1;
	return (First < 0) ? 0 : First;
}

void CTexture::Write2(CDataFile* _pDFile, int32* _pPicmipTable)
{
	TPtr<CCFile> spFile = _pDFile->GetFile();
	CCFile* pFile = spFile.Get();
	// Unlike in Write, the texture's own colors are written for every palettized texture, also
	// when m_iPalette names a shared palette.
	if (IsPalettized())
	{
		m_PaletteFilePos = StoredPos(pFile);
		WritePaletteData(pFile, m_Image.GetPalette());
	}

	const int First = GetFirstStoredLevel(_pPicmipTable);
	const int nStored = m_nMipmaps - First;
	// Kept apart from m_MipTableFilePos because StoredPos gives 0 for a memory file, while the
	// seek below needs the real position.
	const int32 TablePos = pFile->Pos();
	m_MipTableFilePos = StoredPos(pFile);
	// Zeros hold the place of the offset table, as the level positions are not known yet. With 6
	// levels and First = 2 the table has 4 entries, for levels 2 to 5.
	uint32 lOffsets[CTEXTURE_MAXMIPMAPS] = {};
	pFile->WriteLE(lOffsets, nStored);

	for (int i = First; i < m_nMipmaps; i++)
	{
		CImage* pLevel = GetMipMap(i);
		if (!pLevel)
			ThrowError("Write2", CStr("Mipmap %d of %s is missing.", i, m_Name).Str());
		// The table begins with the first stored level, not with level 0, so a reader needs the
		// first level from the index record to tell which level an entry belongs to.
		lOffsets[i - First] = StoredPos(pFile);
		if (i == 0)
			m_FilePos = lOffsets[0];
		else
			m_lMipMapFilePos[i] = lOffsets[i - First];
		pLevel->Write(pFile);
	}

	// The finished table overwrites the zeros, then the position returns to the end of the block
	// so that the next texture is appended behind it.
	const int32 EndPos = pFile->Pos();
	pFile->Seek(TablePos);
	pFile->WriteLE(lOffsets, nStored);
	pFile->Seek(EndPos);
}

// Must run after Write2, which sets the palette and mip table positions stored here, and with the
// same picmip table, or the first level would not match the offset table.
void CTexture::WriteIndexData2(CCFile* _pFile, int32* _pPicmipTable)
{
	_pFile->WriteLE(m_iPalette);
	_pFile->WriteLE(m_PaletteFilePos);
	CStr(m_Name).Write(_pFile);
	_pFile->WriteLE(int32(GetFirstStoredLevel(_pPicmipTable)));
	_pFile->WriteLE(m_nMipmaps);
	m_Image.WriteHeader(_pFile);
	_pFile->WriteLE(m_MipTableFilePos);
	m_Properties.Write(_pFile);
}

// ---------------------------------------------------------------------------------
// Texture record: reading
// ---------------------------------------------------------------------------------
void CTexture::Read(CDataFile* _pDFile, TPaletteList* _pPalettes, int _PaletteBase)
{
	MRTC_ProfileScope Scope("CTexture::Read", "IGNORE");
	try
	{
		TPtr<CCFile> spFile = _pDFile->GetFile();
		CCFile* pFile = spFile.Get();
		spCImagePalette spOwnPalette;
		// GetNext returns an empty name at the end of the directory. Entries with unknown names
		// are passed over, so extra ones do no harm.
		for (;;)
		{
			const char* pEntry = _pDFile->GetNext();
			if (!*pEntry)
				break;
			if (IsName(pEntry, "NAME"))
			{
				const int32 Count = _pDFile->GetUserData();
				if (Count == 0)
					ReadNameRecord(pFile, m_Name);
				else
				{
					// The older form: Count - 1 raw characters.
					if (Count < 1 || Count > CTEXTURE_MAXNAMELEN)
						ThrowError("Read", "Too long texture-name.");
					// Here the count includes a terminator that is not read: "wall" has a count of
					// 5 and 4 bytes of data.
					NeedEntrySize(_pDFile, Count - 1, "NAME");
					memset(m_Name, 0, sizeof(m_Name));
					if (Count > 1)
						pFile->Read(m_Name, mint(Count - 1));
				}
				SkipNameEntry(_pDFile);
			}
			else if (ReadPropertyEntry(_pDFile, pEntry, m_Properties))
			{
			}
			else if (IsName(pEntry, "PALETTEINDEX"))
			{
				const int32 Index = _pDFile->GetUserData();
				// The index counts from the first palette of this file, and _PaletteBase is where
				// those palettes begin in the list: base 10 and index 3 give 13. The value -1
				// means no shared palette and must not be moved.
				m_iPalette = (Index == -1) ? -1 : Index + _PaletteBase;
			}
			else if (IsName(pEntry, "PALETTE"))
			{
				if (_pDFile->GetUserData() != XTC_PALETTE_COLORS)
					ThrowError("Read", "Supports only 256 color palettes.");
				NeedEntrySize(_pDFile, XTC_PALETTE_COLORS * 4, "PALETTE");
				m_PaletteFilePos = pFile->Pos();
				if (!spOwnPalette)
				{
					spOwnPalette = new CImagePalette(XTC_PALETTE_COLORS);
					if (!spOwnPalette)
						ThrowMemError("Read");
				}
				ReadPaletteData(pFile, spOwnPalette);
			}
			else if (IsName(pEntry, "MIPMAP"))
			{
				NeedLevelSlot(m_nMipmaps);
				const uint32 Pos = uint32(pFile->Pos());
				// The texture's own palette is the default; a shared one replaces it when the
				// texture has an index and the caller passed a list.
				spCImagePalette spPal = spOwnPalette;
				if (m_iPalette != -1 && _pPalettes)
					spPal = (*_pPalettes)[m_iPalette];

				spCImage spLevel = new CImage;
				if (!spLevel)
					ThrowMemError("Read");
				spLevel->Read(pFile, TEXTURE_READ_MEMMODEL, spPal);
				if (m_nMipmaps == 0)
					CheckLevel0Size(spLevel->GetWidth(), spLevel->GetHeight());
				if (spPal && (spLevel->GetFormat() & IMAGE_FORMAT_PALETTE))
					spLevel->SetPalette(spPal);
				// From level 2 on, each side must be half of the previous level's, rounded down
				// but not below 1: after 5x1 comes 2x1.
				if (m_nMipmaps >= 2)
				{
					CImage* pPrev = GetMipMap(m_nMipmaps - 1);
					const int w = (pPrev->GetWidth() / 2 < 1) ? 1 : pPrev->GetWidth() / 2;
					const int h = (pPrev->GetHeight() / 2 < 1) ? 1 : pPrev->GetHeight() / 2;
					if (spLevel->GetWidth() != w || spLevel->GetHeight() != h)
						ThrowError("Read", CStr("Invalid mipmap size: %dx%d", spLevel->GetWidth(), spLevel->GetHeight()).Str());
				}
				// Level 0 lives in m_Image inside the texture, so the pixels are duplicated into
				// it. Higher levels are kept by pointer without a copy.
				if (m_nMipmaps == 0)
				{
					m_FilePos = Pos;
					m_Image.Destroy();
					spLevel->Duplicate(&m_Image);
					if (spPal && (m_Image.GetFormat() & IMAGE_FORMAT_PALETTE))
						m_Image.SetPalette(spPal);
				}
				else
				{
					m_lMipMapFilePos[m_nMipmaps] = Pos;
					m_lspMipMaps[m_nMipmaps] = spLevel;
				}
				if (spPal)
					m_spPalette = spPal;
				// Raised only once the level is in place, so after an exception the count covers
				// complete levels only.
				m_nMipmaps++;
			}
		}
		// One bit per level, set when its pixels are in memory: 3 levels give (1 << 3) - 1 = 7.
		m_LoadedMask = uint16((1 << m_nMipmaps) - 1);
	}
	catch (CCException& _Ex)
	{
		// The failure is recorded on the texture and then passed on, so the caller still has to
		// handle it. Fields read before the error keep their new values.
		RecordCorrupt(_Ex);
		throw;
	}
}

void CTexture::Virtual_Read(CDataFile* _pDFile, TPaletteList* _pPalettes, int _PaletteBase)
{
	MRTC_ProfileScope Scope("CTexture::Virtual_Read", "IGNORE");
	try
	{
		TPtr<CCFile> spFile = _pDFile->GetFile();
		CCFile* pFile = spFile.Get();
		for (;;)
		{
			const char* pEntry = _pDFile->GetNext();
			if (!*pEntry)
				break;
			if (IsName(pEntry, "NAME"))
			{
				// The name is taken from the entry that follows, without reading data.
				const char* pNameEntry = _pDFile->GetNext();
				// Stricter than Read: the name entry is required here because it is the only
				// source of the name.
				if (!*pNameEntry)
					ThrowError("Virtual_Read", "No entry after 'NAME'.");
				if (_pDFile->GetUserData() != -1)
					ThrowError("Virtual_Read", "Entry after 'NAME' was not a name-entry.");
				if (strlen(pNameEntry) > size_t(CTEXTURE_MAXNAMELEN))
					ThrowError("Virtual_Read", "Too long texture-name.");
				memset(m_Name, 0, sizeof(m_Name));
				strcpy(m_Name, pNameEntry);
			}
			else if (ReadPropertyEntry(_pDFile, pEntry, m_Properties))
			{
			}
			else if (IsName(pEntry, "PALETTEINDEX"))
			{
				const int32 Index = _pDFile->GetUserData();
				m_iPalette = (Index == -1) ? -1 : Index + _PaletteBase;
				// Has to happen before level 0 is met, since m_Image is created with the
				// m_spPalette known at that moment.
				if (m_iPalette != -1 && _pPalettes)
					m_spPalette = (*_pPalettes)[m_iPalette];
			}
			else if (IsName(pEntry, "PALETTE"))
			{
				if (_pDFile->GetUserData() != XTC_PALETTE_COLORS)
					ThrowError("Virtual_Read", "Supports only 256 color palettes.");
				NeedEntrySize(_pDFile, XTC_PALETTE_COLORS * 4, "PALETTE");
				// Only the place of the colors is noted; nothing is loaded and m_spPalette is left
				// alone.
				m_PaletteFilePos = uint32(pFile->Pos());
			}
			else if (IsName(pEntry, "MIPMAP"))
			{
				NeedLevelSlot(m_nMipmaps);
				const uint32 Pos = uint32(pFile->Pos());
				if (m_nMipmaps == 0)
				{
					m_FilePos = Pos;
					const uint32 Size = uint32(_pDFile->GetUserData());
					const int32 Format = _pDFile->GetUserData2();
					// The size word is taken apart as Write packed it: 0x00800100 becomes width
					// 256 and height 128. If the size or the format is 0, the entry does not
					// describe the level, and the image in the file is read instead.
					if (Size && Format)
						m_Image.CreateVirtual(int(Size & 0xffff), int(Size >> 16), Format, TEXTURE_VIRTUAL_MEMMODEL, m_spPalette);
					else
					{
						m_Image.Read(pFile, TEXTURE_VIRTUAL_MEMMODEL, m_spPalette);
						CheckLevel0Size(m_Image.GetWidth(), m_Image.GetHeight());
					}
				}
				else
					m_lMipMapFilePos[m_nMipmaps] = Pos;
				// Levels above 0 add only a file position and this count; no image object is made
				// for them.
				m_nMipmaps++;
			}
			else
				LogToSystemLog(CStr("(CTexture::Virtual_Read) Entry not parsed ") + pEntry);
		}
		// No level has pixels in memory yet, whereas Read sets a bit for each level.
		m_LoadedMask = 0;
	}
	catch (CCException& _Ex)
	{
		RecordCorrupt(_Ex);
		throw;
	}
}

void CTexture::ReadIndexData(CCFile* _pFile, TPaletteList* _pPalettes, int _PaletteBase)
{
	try
	{
		int32 iPalette;
		_pFile->ReadLE(iPalette);
		_pFile->ReadLE(m_PaletteFilePos);
		ReadNameRecord(_pFile, m_Name);
		int32 nMipmaps;
		_pFile->ReadLE(nMipmaps);
		// Checked before the count is used as the length of lOffsets, which has room for
		// CTEXTURE_MAXMIPMAPS entries.
		if (nMipmaps < 1 || nMipmaps > CTEXTURE_MAXMIPMAPS)
			ThrowError("ReadIndexData", CStr("Invalid mipmap count %d (1 to %d).", nMipmaps, CTEXTURE_MAXMIPMAPS).Str());
		CImage_FileHeader Header;
		Header.Read(_pFile);
		uint32 lOffsets[CTEXTURE_MAXMIPMAPS];
		_pFile->ReadLE(lOffsets, nMipmaps);
		CTC_TextureProperties Properties;
		Properties.Read(_pFile);

		spCImagePalette spPal;
		// Any negative index means no shared palette, so the base is added only to real indices.
		if (iPalette >= 0)
		{
			iPalette += _PaletteBase;
			if (_pPalettes)
				spPal = (*_pPalettes)[iPalette];
		}
		// Of the stored memory model only the compression type is kept; the rest describes the
		// image that was written, not the virtual surface made here.
		m_Image.CreateVirtual(Header.m_Width, Header.m_Height, Header.m_Format,
			TEXTURE_VIRTUAL_MEMMODEL | (Header.m_MemModel & IMAGE_MEM_COMPRESSTYPE_MASK), spPal);

		// From here on nothing is read, so a record that ends early leaves these fields unchanged.
		// m_PaletteFilePos and m_Name are different: they are filled while reading.
		m_iPalette = iPalette;
		if (spPal)
			m_spPalette = spPal;
		m_nMipmaps = nMipmaps;
		m_FilePos = lOffsets[0];
		for (int i = 1; i < nMipmaps; i++)
			m_lMipMapFilePos[i] = lOffsets[i];
		m_Properties = Properties;
		m_LoadedMask = 0;
	}
	catch (CCException& _Ex)
	{
		RecordCorrupt(_Ex);
		throw;
	}
}

// ---------------------------------------------------------------------------------
// Container writers
// ---------------------------------------------------------------------------------
namespace
{
bool IsRAMName(const char* _pName)
{
	// The case of the prefix does not matter, so "ram:" counts too.
	return strncasecmp(_pName, "RAM:", 4) == 0;
}
} // namespace

void CTextureContainer_Plain::WriteThroughTemp(const char* _pFileName, const char* _pFunction,
	const std::function<void(const CStr& _Temp)>& _Writer)
{
	if (!_pFileName || !*_pFileName)
		ThrowError_static(_pFunction, "No file name.");
	CStr Target(_pFileName);
	// A RAM volume cannot rename; its files are written directly.
	CStr Temp = IsRAMName(_pFileName) ? Target : Target + ".tmp";
	try
	{
		// The writer must have closed its file when it returns, because the rename follows at
		// once. Until then a file already at the target is untouched.
		_Writer(Temp);
	}
	catch (...)
	{
		// When writing directly, Temp is the target itself and is not deleted after a failure.
		if (Temp != Target)
			CDiskUtil::DelFile(Temp);
		throw;
	}
	if (Temp != Target && !CDiskUtil::RenameFile(Temp, Target))
	{
		CDiskUtil::DelFile(Temp);
		ThrowError_static(_pFunction, (CStr("Could not replace ") + Target + " with the file just written.").Str());
	}
}

void CTextureContainer_Plain::WriteFileReplacing(const char* _pFileName, const char* _pFunction,
	const std::function<void(CDataFile*)>& _Writer)
{
	WriteThroughTemp(_pFileName, _pFunction, [&](const CStr& _Temp) {
		TPtr<CDataFile> spDFile = new CDataFile;
		if (!spDFile)
			ThrowMemError(_pFunction);
		spDFile->Create(_Temp, 2, COMPRESSTYPE_NONE, COMPRESSLEVEL_NORMAL);
		_Writer(spDFile);
		// Closed here so that the file is complete before WriteThroughTemp renames it. If _Writer
		// throws, spDFile is released during unwinding, before the temporary file is deleted.
		spDFile->Close();
	});
}

void CTextureContainer_Plain::WriteXTC(const char* _pFileName)
{
	WriteFileReplacing(_pFileName, "WriteXTC", [this](CDataFile* _pDFile) { WriteXTC(_pDFile); });
}

void CTextureContainer_Plain::WriteXTC(CDataFile* _pDFile)
{
	MRTC_ProfileScope Scope("CTextureContainer_Plain::WriteXTC", "IGNORE");
	TPtr<CCFile> spFile = _pDFile->GetFile();
	if (m_Source.Len())
	{
		_pDFile->BeginEntry("SOURCE");
		m_Source.Write(spFile.Get());
		_pDFile->EndEntry(0, 0);
	}
	_pDFile->BeginEntry("IMAGELIST");
	_pDFile->EndEntry(0, 0);
	_pDFile->BeginSubDir();
	// A negative position makes the next WriteImageDirectory call create the entry; afterwards it
	// holds the entry's position, so the second call overwrites. WriteImageList has to run between
	// the two, as it gives the textures their offsets.
	m_ImageDirectoryPos = -1;
	WriteImageDirectory(_pDFile);
	WriteImageList(_pDFile);
	WriteImageDirectory(_pDFile);
	// Without this reset the next container written would seek to this file's directory position
	// instead of creating its own entry.
	m_ImageDirectoryPos = -1;
	_pDFile->EndSubDir();
}

void CTextureContainer_Plain::WriteImageDirectory(CDataFile* _pDFile)
{
	TPtr<CCFile> spFile = _pDFile->GetFile();
	if (m_ImageDirectoryPos < 0)
	{
		_pDFile->BeginEntry("IMAGEDIRECTORY4");
		// Taken after BeginEntry, so it is the start of the first record, where the second pass
		// begins.
		m_ImageDirectoryPos = spFile->Pos();
		for (int i = 0; i < m_lspTextures.Len(); i++)
			m_lspTextures[i]->WriteIndexData(spFile.Get());
		_pDFile->EndEntry(m_lspTextures.Len(), 0);
		return;
	}
	// Second pass: the records have the sizes of the first, so they overwrite it exactly.
	const int32 Back = spFile->Pos();
	spFile->Seek(m_ImageDirectoryPos);
	for (int i = 0; i < m_lspTextures.Len(); i++)
		m_lspTextures[i]->WriteIndexData(spFile.Get());
	// Returns to the end of the data, so that whatever is written next does not land on the image
	// list.
	spFile->Seek(Back);
}

void CTextureContainer_Plain::WriteImageList(CDataFile* _pDFile)
{
	TPtr<CCFile> spFile = _pDFile->GetFile();
	// The entry is left out when there are no palettes. Otherwise the order of the list is kept,
	// since textures refer to palettes by index.
	if (m_lspPalettes.Len())
	{
		_pDFile->BeginEntry("PALETTES");
		_pDFile->EndEntry(m_lspPalettes.Len(), 0);
		_pDFile->BeginSubDir();
		for (int i = 0; i < m_lspPalettes.Len(); i++)
		{
			_pDFile->BeginEntry("PALETTE");
			WritePaletteData(spFile.Get(), m_lspPalettes[i]);
			_pDFile->EndEntry(XTC_PALETTE_COLORS, 0);
		}
		_pDFile->EndSubDir();
	}
	// The same order as the directory records: the record at position i describes the "IMAGE"
	// entry at position i.
	for (int i = 0; i < m_lspTextures.Len(); i++)
	{
		_pDFile->BeginEntry("IMAGE");
		_pDFile->EndEntry(0, 0);
		_pDFile->BeginSubDir();
		m_lspTextures[i]->Write(_pDFile);
		_pDFile->EndSubDir();
	}
}

void CTextureContainer_Plain::WriteXTC2(const char* _pFileName, int32* _pPicmipTable)
{
	WriteFileReplacing(_pFileName, "WriteXTC2", [this, _pPicmipTable](CDataFile* _pDFile) { WriteXTC2(_pDFile, _pPicmipTable); });
}

void CTextureContainer_Plain::WriteXTC2(CDataFile* _pDFile, int32* _pPicmipTable)
{
	MRTC_ProfileScope Scope("CTextureContainer_Plain::WriteXTC2", "IGNORE");
	m_ImageDirectoryPos = -1;
	// The textures go first because Write2 sets the positions that the directory stores. That is
	// why this layout needs only one directory pass.
	WriteImageList2(_pDFile, _pPicmipTable);
	WriteImageDirectory2(_pDFile, _pPicmipTable);
}

void CTextureContainer_Plain::WriteImageList2(CDataFile* _pDFile, int32* _pPicmipTable)
{
	TPtr<CCFile> spFile = _pDFile->GetFile();
	if (m_lspPalettes.Len())
	{
		_pDFile->BeginEntry("PALETTES");
		// No entry or header separates the palettes, so palette i starts i * 1024 bytes into the
		// data.
		for (int i = 0; i < m_lspPalettes.Len(); i++)
			WritePaletteData(spFile.Get(), m_lspPalettes[i]);
		_pDFile->EndEntry(m_lspPalettes.Len(), 0);
	}
	_pDFile->BeginEntry("TEXTURES");
	// The blocks have different lengths and no markers between them; the positions in
	// "IMAGEDIRECTORY5" lead to each one.
	for (int i = 0; i < m_lspTextures.Len(); i++)
		m_lspTextures[i]->Write2(_pDFile, _pPicmipTable);
	_pDFile->EndEntry(m_lspTextures.Len(), 0);
}

void CTextureContainer_Plain::WriteImageDirectory2(CDataFile* _pDFile, int32* _pPicmipTable)
{
	TPtr<CCFile> spFile = _pDFile->GetFile();
	_pDFile->BeginEntry("IMAGEDIRECTORY5");
	for (int i = 0; i < m_lspTextures.Len(); i++)
		m_lspTextures[i]->WriteIndexData2(spFile.Get(), _pPicmipTable);
	// The user word carries the number of records. They vary in length with the name, so they have
	// to be read in sequence.
	_pDFile->EndEntry(m_lspTextures.Len(), 0);
}
