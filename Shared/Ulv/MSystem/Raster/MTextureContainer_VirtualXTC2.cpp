// The streamed XTC2 reader: the compact directory, the one-texture holder and its
// access pattern, single-texture reads from the file (or its local copy).
#include "Raster/MTextureContainer_VirtualXTC2.h"
#include "Raster/MTextureContainer_VirtualXTC.h"

#include "MDataFile.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Misc/MConsole_Write.h"

#include <algorithm>
#include <cstring>

MRTC_IMPLEMENT_DYNAMIC(CTextureContainer_VirtualXTC2, CReferenceCount);

namespace
{
constexpr const char* VIRTUALXTC2_CLASS = "CTextureContainer_VirtualXTC2";
constexpr int VIRTUALXTC2_PALETTE_BYTES = 256 * 4;
// Levels are read as texture surfaces in system memory.
constexpr int VIRTUALXTC2_READ_MEMMODEL = IMAGE_MEM_SYSTEM | IMAGE_MEM_TEXTURE;
constexpr uint8 VIRTUALXTC2_CACHEREADY = 1;
// The smallest "IMAGEDIRECTORY5" record: palette index and offset, an empty name,
// first level, level count, image header, level-table offset, the short properties form.
constexpr int VIRTUALXTC2_MINRECORD = 4 + 4 + 4 + 4 + 4 + 24 + 4 + 10;
// Levels that lie one after another within this many bytes are read in one piece.
constexpr int64 VIRTUALXTC2_TAIL_MAX = 0x40000;
// What the last of them may take after its offset (header, palette-less pixels of the
// smallest levels); a level that needs more is read from the file itself.
constexpr int64 VIRTUALXTC2_TAIL_LAST = 4096;
// The GameCube preparation doubles a small level until both its sides reach the
// console's minimum (16 for 8-bit texels, 4 for the others), so a stored level may be
// larger than the chain gives it, up to this side.
constexpr int VIRTUALXTC2_GROWNSIDE_MAX = 16;

// Whether a stored level side fits the chain's side: equal to it, or a power of two
// above it that the GameCube growth reaches.
bool VirtualXTC2_LevelSideFits(int _Stored, int _Chain)
{
	if (_Stored == _Chain)
		return true;
	return _Stored > _Chain && _Stored <= VIRTUALXTC2_GROWNSIDE_MAX && (_Stored & (_Stored - 1)) == 0;
}

// log2 of a power of two, -1 for anything else.
int Log2OfPow2(int _x)
{
	if (_x <= 0 || (_x & (_x - 1)))
		return -1;
	int n = 0;
	while ((1 << n) < _x)
		n++;
	return n;
}

// An offset read from the file must leave _Bytes to read before the file's end.
void NeedInFile(CCFile* _pFile, uint32 _Offset, int _Bytes, const char* _pWhat)
{
	const int64 Length = _pFile->Length();
	if (int64(_Offset) + _Bytes > Length)
		ThrowError_static("CTextureContainer_VirtualXTC2::ReadTexture",
			CStr("%s at %u lies outside the file (%d bytes).", _pWhat, _Offset, int32(Length)).Str());
}
} // namespace

CTextureContainer_VirtualXTC2::CTextureContainer_VirtualXTC2() : m_Flags(0)
{
}

CTextureContainer_VirtualXTC2::~CTextureContainer_VirtualXTC2()
{
	FreeIDs();
	m_spCurrent = nullptr;
}

void CTextureContainer_VirtualXTC2::FreeIDs()
{
	if (!m_spTC)
		return;
	try
	{
		for (int i = 0; i < m_lDirectory.Len(); i++)
			if (m_lDirectory[i].m_TextureID)
			{
				const int ID = m_lDirectory[i].m_TextureID;
				m_lDirectory[i].m_TextureID = 0;
				m_spTC->FreeID(ID);
			}
	}
	catch (CCException&)
	{
	}
}

// ---------------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------------
void CTextureContainer_VirtualXTC2::Create(CStr _FileName, int _Unused)
{
	CDataFile DFile;
	VirtualXTC_OpenDataFile(DFile, _FileName);
	Create(&DFile, _Unused);
	DFile.Close();
}

void CTextureContainer_VirtualXTC2::Create(CDataFile* _pDFile, int)
{
	MRTC_ProfileScope Scope("CTextureContainer_VirtualXTC2::Create", "IGNORE");
	m_FileName = _pDFile->GetFile()->GetFileName();
	ReadImageDirectory(_pDFile);
}

void CTextureContainer_VirtualXTC2::ReadImageDirectory(CDataFile* _pDFile)
{
	// A second Create replaces what the first read.
	m_spCurrent = nullptr;
	FreeIDs();
	m_lDirectory.Destroy();
	m_lNamePool.Destroy();
	m_lspPalettes.Destroy();

	TPtr<CCFile> spFile = _pDFile->GetFile();
	CCFile* pFile = spFile.Get();
	TThinArray<int> lNamePos;
	int nRead = 0;
	int PoolUsed = 0;
	int nPushed = 0;
	_pDFile->PushPosition();
	nPushed++;
	try
	{
		// The shared palettes, back to back.
		_pDFile->PushPosition();
		nPushed++;
		if (_pDFile->GetNext("PALETTES"))
		{
			const int32 nPalettes = _pDFile->GetUserData();
			if (nPalettes < 0 || int64(nPalettes) * VIRTUALXTC2_PALETTE_BYTES > _pDFile->GetEntrySize())
				ThrowError("ReadImageDirectory", CStr("Entry 'PALETTES' holds %d bytes, %d palettes given.", _pDFile->GetEntrySize(), nPalettes).Str());
			m_lspPalettes.SetLen(nPalettes);
			for (int i = 0; i < nPalettes; i++)
			{
				spCImagePalette spPal = new CImagePalette(256);
				if (!spPal)
					ThrowMemError("Read");
				CTexture::ReadPaletteData(pFile, spPal);
				m_lspPalettes[i] = spPal;
			}
		}
		_pDFile->PopPosition();
		nPushed--;

		if (!_pDFile->GetNext("IMAGEDIRECTORY5"))
			ThrowError("ReadImageDirectory", "No 'IMAGEDIRECTORY5' entry: not a texture container in the XTC2 layout.");
		const int32 nTextures = _pDFile->GetUserData();
		// A record takes at least VIRTUALXTC2_MINRECORD bytes of the entry and of the file;
		// locals are 16 bits in texture IDs and holders.
		const int64 nMaxByEntry = int64(_pDFile->GetEntrySize()) / VIRTUALXTC2_MINRECORD;
		const int64 nMaxByFile = int64(pFile->Length()) / VIRTUALXTC2_MINRECORD;
		if (nTextures < 0 || nTextures > nMaxByEntry || nTextures > nMaxByFile || nTextures > 65536)
			ThrowError("ReadImageDirectory", CStr("Invalid texture count %d in %d bytes.", nTextures, _pDFile->GetEntrySize()).Str());
		m_lDirectory.SetLen(nTextures);
		lNamePos.SetLen(nTextures);
		for (int k = 0; k < nTextures; k++)
			m_lDirectory[k] = CDirectoryEntry{};
		m_lNamePool.SetLen(nTextures * 32);

		for (int k = 0; k < nTextures; k++)
		{
			CDirectoryEntry& Dir = m_lDirectory[k];
			int32 iPalette;
			pFile->ReadLE(iPalette);
			// The index is kept in 8 bits: anything it cannot hold would name another palette.
			if (iPalette < -1 || iPalette > 127)
				ThrowError("ReadImageDirectory", CStr("Invalid palette index %d.", iPalette).Str());
			Dir.m_iPalette = int8(iPalette);
			pFile->ReadLE(Dir.m_PaletteFilePos);
			char Name[CTEXTURE_MAXNAMELEN + 1];
			CTexture::ReadNameRecord(pFile, Name);

			int32 iFirst, nLevels;
			pFile->ReadLE(iFirst);
			pFile->ReadLE(nLevels);
			// Both are kept in 4 bits, and the slots hold 12 levels.
			if (nLevels < 1 || nLevels > CTEXTURE_MAXMIPMAPS)
				ThrowError("ReadImageDirectory", CStr("Invalid mipmap count %d (1 to %d), texture %s", nLevels, CTEXTURE_MAXMIPMAPS, Name).Str());
			if (iFirst < 0 || iFirst >= nLevels)
				ThrowError("ReadImageDirectory", CStr("Invalid first stored mipmap %d of %d, texture %s", iFirst, nLevels, Name).Str());
			Dir.m_Levels = uint8((iFirst << 4) | nLevels);

			CImage Header;
			Header.ReadHeader(pFile);
			const int wLog2 = Log2OfPow2(Header.GetWidth());
			const int hLog2 = Log2OfPow2(Header.GetHeight());
			if (wLog2 < 0 || hLog2 < 0)
				ThrowError("ReadImageDirectory", CStr("Invalid texture dimensions, %s, %s", Name, Header.IDString().Str()).Str());
			Dir.m_WidthLog2 = uint8(wLog2);
			Dir.m_HeightLog2 = uint8(hLog2);
			Dir.m_Format = uint32(Header.GetFormat());
			Dir.m_MemModel = uint32((Header.GetMemModel() & IMAGE_MEM_COMPRESSTYPE_MASK) | IMAGE_MEM_VIRTUAL);
			pFile->ReadLE(Dir.m_MipTableFilePos);
			Dir.m_Properties.Read(pFile);

			const int Len = int(strlen(Name));
			memcpy(m_lNamePool.GetBasePtr() + PoolUsed, Name, size_t(Len) + 1);
			lNamePos[k] = PoolUsed;
			PoolUsed += Len + 1;
			nRead++;
		}
	}
	catch (CCException& _Ex)
	{
		// What was read before the fault stays, with names and without IDs.
		while (nPushed-- > 0)
			_pDFile->PopPosition();
		m_lDirectory.SetLen(nRead);
		m_lNamePool.SetLen(PoolUsed);
		for (int k = 0; k < nRead; k++)
			m_lDirectory[k].m_pName = m_lNamePool.GetBasePtr() + lNamePos[k];
		VirtualXTC_RecordCorrupt(_Ex);
		throw;
	}
	_pDFile->PopPosition();

	// The pool is final before names are handed out: the context keeps the pointers.
	m_lNamePool.SetLen(PoolUsed);
	for (int k = 0; k < m_lDirectory.Len(); k++)
		m_lDirectory[k].m_pName = m_lNamePool.GetBasePtr() + lNamePos[k];
	for (int k = 0; k < m_lDirectory.Len(); k++)
	{
		const char* pName = m_lDirectory[k].m_pName;
		m_lDirectory[k].m_TextureID = m_spTC->AllocID(m_iTextureClass, k, *pName ? pName : nullptr);
	}

	CTextureContainer_VirtualXTC::MarkUsedTextures(m_spTC, VIRTUALXTC2_CLASS);
}

void CTextureContainer_VirtualXTC2::SetCacheFile(CStr _FileName)
{
	m_CacheFileName = _FileName;
	m_Flags &= ~VIRTUALXTC2_CACHEREADY;
	if (_FileName.Len() && CDiskUtil::FileExists(_FileName))
		m_Flags |= VIRTUALXTC2_CACHEREADY;
}

CStr CTextureContainer_VirtualXTC2::GetFileName()
{
	if (!m_CacheFileName.Len())
		return m_FileName;
	if (!(m_Flags & VIRTUALXTC2_CACHEREADY))
	{
		CTextureContainer_VirtualXTC::CopyToCacheFile(VIRTUALXTC2_CLASS, m_FileName, m_CacheFileName);
		m_Flags |= VIRTUALXTC2_CACHEREADY;
	}
	return m_CacheFileName;
}

// ---------------------------------------------------------------------------------
// The holder
// ---------------------------------------------------------------------------------
CImage* CTextureContainer_VirtualXTC2::GetTexture(int _iLocal, int _iMipmap)
{
	MRTC_ProfileScope Scope("CTextureContainer_VirtualXTC2::GetTexture", "IGNORE");
	if (m_spCurrent && m_spCurrent->m_iLocal != _iLocal)
	{
		if (m_spCurrent->m_AccessedMask != 0)
			ThrowError("GetTexture", "Access mask not cleared.");
		m_spCurrent = nullptr;
	}
	CImage* pImage = GetTextureMipMap(_iLocal, _iMipmap);
	m_spCurrent->m_AccessedMask |= uint16(1 << _iMipmap);
	return pImage;
}

CImage* CTextureContainer_VirtualXTC2::GetTextureMipMap(int _iLocal, int _iLevel)
{
	MRTC_ProfileScope Scope("CTextureContainer_VirtualXTC2::GetTextureMipMap", "IGNORE");
	const CDirectoryEntry& Dir = Entry(_iLocal);
	const int iFirst = Dir.GetFirstLevel(), nLevels = Dir.GetLevelCount();
	if (_iLevel < iFirst || _iLevel >= nLevels)
	{
		MRTC_Trace("(CTextureContainer_VirtualXTC2::GetTextureMipMap) Invalid mipmap requested: %d/%d/%d, texture %s\n", _iLevel, iFirst,
			nLevels, Dir.m_pName);
		ThrowError("GetMipMap", CStr("Invalid mipmap requested: %d/%d/%d, texture %s", _iLevel, iFirst, nLevels, Dir.m_pName).Str());
	}
	if (m_spCurrent && m_spCurrent->m_iLocal != _iLocal)
		m_spCurrent = nullptr;

	if (m_spCurrent)
	{
		MRTC_ProfileScope LoadScope("CTextureContainer_VirtualXTC2::GetTextureMipMap_AdditionalLoad", "IGNORE");
		if (!(m_spCurrent->m_LoadedMask & (1 << _iLevel)))
		{
			ConsoleWriteL("\xA7" "cf80WARNING: (CTextureContainer_VirtualXTC2::GetMipMap) Unexpected texture access pattern.");
			ReadTexture(_iLocal, m_spCurrent, _iLevel, nLevels - 1);
		}
	}
	else
	{
		MRTC_ProfileScope LoadScope("CTextureContainer_VirtualXTC2::GetTextureMipMap_FirstLoad", "IGNORE");
		spCTextureImages spHolder = new CTextureImages;
		if (!spHolder)
			ThrowMemError("GetMipMap");
		// A failed first read leaves no holder behind.
		ReadTexture(_iLocal, spHolder, _iLevel, nLevels - 1);
		m_spCurrent = spHolder;
	}
	return &m_spCurrent->m_lMipMaps[_iLevel];
}

void CTextureContainer_VirtualXTC2::ReadTexture(int _iLocal, CTextureImages* _pHolder, int _iFirst, int _iLast)
{
	MRTC_ProfileScope Scope("CTextureContainer_VirtualXTC2::ReadTexture", "IGNORE");
	try
	{
		const CDirectoryEntry& Dir = Entry(_iLocal);
		_pHolder->m_iLocal = uint16(_iLocal);
		const int iStored = Dir.GetFirstLevel(), nLevels = Dir.GetLevelCount();
		if (_iFirst < iStored || _iLast >= nLevels || _iFirst > _iLast)
			ThrowError("ReadTexture", CStr("Invalid mipmap range %d..%d (%d/%d), texture %s", _iFirst, _iLast, iStored, nLevels, Dir.m_pName).Str());

		// One cache line and so no read-ahead: the reads below are exactly the bytes
		// the texture needs, and lines read ahead would fetch the textures after it.
		CCFile File;
		File.OpenExt(GetFileName(), FILEMODE_READ | FILEMODE_BINARY, COMPRESSTYPE_NONE, COMPRESSLEVEL_NORMAL, 0.0f, 1, -1);

		if (!_pHolder->m_spPalette)
		{
			if (Dir.m_iPalette >= 0)
				_pHolder->m_spPalette = m_lspPalettes[Dir.m_iPalette];
			else if (Dir.m_PaletteFilePos)
			{
				NeedInFile(&File, Dir.m_PaletteFilePos, VIRTUALXTC2_PALETTE_BYTES, "Palette");
				spCImagePalette spPal = new CImagePalette(256);
				if (!spPal)
					ThrowMemError("Read");
				File.Seek(int32(Dir.m_PaletteFilePos));
				CTexture::ReadPaletteData(&File, spPal);
				_pHolder->m_spPalette = spPal;
			}
		}

		const int nStored = nLevels - iStored;
		NeedInFile(&File, Dir.m_MipTableFilePos, nStored * 4, "Level table");
		File.Seek(int32(Dir.m_MipTableFilePos));
		File.ReadLE(&_pHolder->m_lMipMapFilePos[iStored], nStored);

		// The levels to read, largest first. The small ones after the first usually
		// follow each other in the file: they are read in one piece and taken from
		// memory, one read instead of one or two per level.
		int liRead[CTEXTURE_MAXMIPMAPS];
		int nRead = 0;
		for (int iLevel = _iFirst; iLevel <= _iLast; iLevel++)
			if (!(_pHolder->m_LoadedMask & (1 << iLevel)))
				liRead[nRead++] = iLevel;
		const int64 FileLength = File.Length();
		int iTail = nRead;
		int64 TailStart = 0, TailEnd = 0;
		if (nRead >= 3 && int64(_pHolder->m_lMipMapFilePos[liRead[nRead - 1]]) < FileLength)
		{
			const uint32* pPos = _pHolder->m_lMipMapFilePos;
			TailEnd = std::min<int64>(FileLength, int64(pPos[liRead[nRead - 1]]) + VIRTUALXTC2_TAIL_LAST);
			for (int i = nRead - 2; i >= 1; i--)
			{
				if (pPos[liRead[i]] >= pPos[liRead[i + 1]] || TailEnd - int64(pPos[liRead[i]]) > VIRTUALXTC2_TAIL_MAX)
					break;
				iTail = i;
			}
			if (iTail < nRead && pPos[liRead[iTail]] > pPos[liRead[iTail - 1]])
				TailStart = pPos[liRead[iTail]];
			else
				iTail = nRead;
		}
		CCFile Tail;
		if (iTail < nRead)
		{
			const int32 nTail = int32(TailEnd - TailStart);
			if (m_lTailBytes.Len() < nTail)
				m_lTailBytes.SetLen(nTail);
			File.Seek(int32(TailStart));
			File.Read(m_lTailBytes.GetBasePtr(), nTail);
			Tail.Open(m_lTailBytes.GetBasePtr(), nTail, nTail);
		}

		for (int i = 0; i < nRead; i++)
		{
			const int iLevel = liRead[i];
			const uint32 Pos = _pHolder->m_lMipMapFilePos[iLevel];
			NeedInFile(&File, Pos, 1, "Level");
			CImage& Level = _pHolder->m_lMipMaps[iLevel];
			Level.Destroy();
			bool bRead = false;
			if (i >= iTail)
			{
				// A level that does not fit what was read (a damaged or unusual file)
				// is read from the file, which reports what is wrong with it.
				try
				{
					Tail.Seek(int32(int64(Pos) - TailStart));
					Level.Read(&Tail, VIRTUALXTC2_READ_MEMMODEL, _pHolder->m_spPalette);
					bRead = true;
				}
				catch (CCException&)
				{
					Level.Destroy();
					iTail = nRead;
				}
			}
			if (!bRead)
			{
				File.Seek(int32(Pos));
				Level.Read(&File, VIRTUALXTC2_READ_MEMMODEL, _pHolder->m_spPalette);
			}
			// Callers size their targets from the description: a level must have the
			// size the chain gives it, or the larger size the GameCube preparation
			// grows a small level to.
			const int w = ((1 << Dir.m_WidthLog2) >> iLevel) ? ((1 << Dir.m_WidthLog2) >> iLevel) : 1;
			const int h = ((1 << Dir.m_HeightLog2) >> iLevel) ? ((1 << Dir.m_HeightLog2) >> iLevel) : 1;
			if (!VirtualXTC2_LevelSideFits(Level.GetWidth(), w) || !VirtualXTC2_LevelSideFits(Level.GetHeight(), h))
			{
				const CStr Message("Invalid mipmap size: %dx%d", Level.GetWidth(), Level.GetHeight());
				Level.Destroy();
				ThrowError("Read", Message.Str());
			}
			_pHolder->m_LoadedMask |= uint16(1 << iLevel);
		}
		File.Close();
	}
	catch (CCException& _Ex)
	{
		VirtualXTC_RecordCorrupt(_Ex);
		throw;
	}
}

void CTextureContainer_VirtualXTC2::ReleaseTexture(int _iLocal, int _iMipmap)
{
	if (!m_spCurrent || m_spCurrent->m_iLocal != _iLocal || _iMipmap < 0 || _iMipmap >= CTEXTURE_MAXMIPMAPS)
		return;
	const uint16 Bit = uint16(1 << _iMipmap);
	m_spCurrent->m_AccessedMask &= ~Bit;
	m_spCurrent->m_LoadedMask &= ~Bit;
	m_spCurrent->m_lMipMaps[_iMipmap].Destroy();
	if (!m_spCurrent->m_LoadedMask)
		m_spCurrent = nullptr;
}

void CTextureContainer_VirtualXTC2::ReleaseTextureAllMipmaps(int _iLocal)
{
	if (m_spCurrent && m_spCurrent->m_iLocal == _iLocal)
		m_spCurrent = nullptr;
}

void CTextureContainer_VirtualXTC2::BuildInto(int, CRenderContext*)
{
}

void CTextureContainer_VirtualXTC2::BuildInto(int _iLocal, CImage** _ppImages, int _nImages, int _ConvertFlags, int _iFirstMip)
{
	MRTC_ProfileScope Scope("CTextureContainer_VirtualXTC2::BuildInto", "IGNORE");
	for (int i = 0; i < _nImages; i++)
	{
		const int iLevel = _iFirstMip + i;
		CImage* pImage = GetTexture(_iLocal, iLevel);
		if (!pImage)
			ThrowError("BuildInto", "GetTexture failed.");
		try
		{
			if (pImage->IsCompressed())
			{
				spCImage spTmp = new CImage;
				if (!spTmp)
					ThrowMemError("BuildInto");
				pImage->Decompress(spTmp);
				CImage::Convert(spTmp, _ppImages[i], _ConvertFlags);
			}
			else
				CImage::Convert(pImage, _ppImages[i], _ConvertFlags);
		}
		catch (CCException&)
		{
			// A failed build hands the level back, or no other texture could be built.
			ReleaseTexture(_iLocal, iLevel);
			throw;
		}
		ReleaseTexture(_iLocal, iLevel);
	}
}

// ---------------------------------------------------------------------------------
// Texture-class interface
// ---------------------------------------------------------------------------------
int CTextureContainer_VirtualXTC2::GetNumLocal()
{
	return m_lDirectory.Len();
}

CStr CTextureContainer_VirtualXTC2::GetName(int _iLocal)
{
	return CStr(Entry(_iLocal).m_pName);
}

int CTextureContainer_VirtualXTC2::GetLocal(const char*)
{
	return -1;
}

int CTextureContainer_VirtualXTC2::GetTextureID(int _iLocal)
{
	return Entry(_iLocal).m_TextureID;
}

int CTextureContainer_VirtualXTC2::GetTextureDesc(int _iLocal, CImage* _pDesc, int& _nMipmaps)
{
	const CDirectoryEntry& Dir = Entry(_iLocal);
	if (_pDesc)
		_pDesc->CreateVirtual(1 << Dir.m_WidthLog2, 1 << Dir.m_HeightLog2, int(Dir.m_Format), int(Dir.m_MemModel));
	_nMipmaps = Dir.GetLevelCount();
	return 2;
}

void CTextureContainer_VirtualXTC2::GetTextureProperties(int _iLocal, CTC_TextureProperties& _Properties)
{
	_Properties = Entry(_iLocal).m_Properties;
}
