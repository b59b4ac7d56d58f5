// CTextureContainer_VirtualXTC2: the streamed reader of XTC files in the XTC2 layout
// ("IMAGEDIRECTORY5" at the root). Create reads only the directory into compact
// records and a pool of names and allocates one texture ID per texture. Pixels are
// read on request into one holder that keeps the levels of exactly one texture:
// asking for a level reads it and every smaller stored level in one pass, asking for
// another texture drops the held one. Meant for strictly sequential use (build one
// texture, release it, go on to the next).
//
// Safe on untrusted files: counts, first stored levels, sizes, palette indices and
// file offsets are checked before use; every fault is a CCException, recorded with
// CDiskUtil::AddCorrupt before it leaves the reader.
#ifndef MTEXTURECONTAINER_VIRTUALXTC2_H
#define MTEXTURECONTAINER_VIRTUALXTC2_H

#include "Raster/MTexture.h"

class CDataFile;

class CTextureContainer_VirtualXTC2 : public CTextureContainer
{
	MRTC_DECLARE;

public:
	// One texture of the directory.
	struct CDirectoryEntry
	{
		CTC_TextureProperties m_Properties;
		uint32 m_PaletteFilePos;  // offset of the texture's own palette data; 0 = none
		int8 m_iPalette;          // shared palette; -1 = none
		uint8 m_Levels;           // low 4 bits: level count; high 4 bits: first stored level
		uint8 m_WidthLog2;        // of level 0
		uint8 m_HeightLog2;
		uint32 m_Format;          // of level 0
		uint32 m_MemModel;        // compression bits of level 0 plus IMAGE_MEM_VIRTUAL
		int32 m_TextureID;        // 0 until allocated
		const char* m_pName;      // into the name pool
		uint32 m_MipTableFilePos; // offset of the texture block's level offset table

		int GetLevelCount() const { return m_Levels & 0xf; }
		int GetFirstLevel() const { return m_Levels >> 4; }
	};

	// The levels of the one texture in memory.
	class CTextureImages : public CReferenceCount
	{
	public:
		uint16 m_iLocal;
		uint16 m_LoadedMask;   // bit n: level n holds pixels
		uint16 m_AccessedMask; // bit n: level n handed out by GetTexture and not released
		spCImagePalette m_spPalette; // read once per holder; null when the texture has none
		uint32 m_lMipMapFilePos[CTEXTURE_MAXMIPMAPS];
		CImage m_lMipMaps[CTEXTURE_MAXMIPMAPS];

		CTextureImages() : m_iLocal(0), m_LoadedMask(0), m_AccessedMask(0), m_lMipMapFilePos{} {}
	};
	typedef TPtr<CTextureImages> spCTextureImages;

protected:
	CStr m_FileName;
	CStr m_CacheFileName;
	uint8 m_Flags; // bit 0: the cache file is ready
	TThinArray<spCImagePalette> m_lspPalettes;
	TThinArray<CDirectoryEntry> m_lDirectory;
	TThinArray<char> m_lNamePool;
	spCTextureImages m_spCurrent;
	// The small levels of a texture read in one piece (kept for the next texture).
	TThinArray<uint8> m_lTailBytes;

	// Reads "PALETTES" and "IMAGEDIRECTORY5" at the data file's current level (the
	// position is restored) and allocates the IDs. On an error the records read before
	// it stay, without IDs.
	void ReadImageDirectory(CDataFile* _pDFile);
	// Reads levels _iFirst .. _iLast of the texture that are not loaded in _pHolder.
	void ReadTexture(int _iLocal, CTextureImages* _pHolder, int _iFirst, int _iLast);
	// The level's image, read (with every smaller stored level) when not in memory.
	CImage* GetTextureMipMap(int _iLocal, int _iLevel);

	CDirectoryEntry& Entry(int _iLocal) { return m_lDirectory[_iLocal]; }
	void FreeIDs();

public:
	CTextureContainer_VirtualXTC2();
	~CTextureContainer_VirtualXTC2();

	int GetNumLocal() override;
	CStr GetName(int _iLocal) override;
	// No lookup by name: always -1.
	int GetLocal(const char* _pName) override;
	int GetTextureID(int _iLocal) override;
	// A virtual image of the full level-0 size, format and memory model (no palette),
	// also when level 0 is not stored; the level count; returns 2.
	int GetTextureDesc(int _iLocal, CImage* _pDesc, int& _nMipmaps) override;
	void GetTextureProperties(int _iLocal, CTC_TextureProperties& _Properties) override;
	// The level's image, owned by the holder. Switching to another texture while levels
	// of the held one are handed out throws "Access mask not cleared."; a level that is
	// not stored throws "Invalid mipmap requested: %d/%d/%d, texture %s".
	CImage* GetTexture(int _iLocal, int _iMipmap) override;
	// Drops the level; the holder goes when its last loaded level goes.
	void ReleaseTexture(int _iLocal, int _iMipmap) override;
	void ReleaseTextureAllMipmaps(int _iLocal) override;
	// Nothing for render contexts.
	void BuildInto(int _iLocal, CRenderContext* _pRC) override;
	// Levels _iFirstMip .. + _nImages - 1, each fetched, converted into _ppImages (each
	// created by the caller) and released again.
	void BuildInto(int _iLocal, CImage** _ppImages, int _nImages, int _ConvertFlags, int _iFirstMip) override;

	using CTextureContainer::Create;
	// Opens the file and reads its directory; _Unused is not used.
	virtual void Create(CStr _FileName, int _Unused);
	// _pDFile stands at the level holding "IMAGEDIRECTORY5".
	virtual void Create(CDataFile* _pDFile, int _Unused);
	// A local copy to read pixels from; an existing file is used as it is.
	virtual void SetCacheFile(CStr _FileName);
	// The file pixels are read from: the cache file (copied on first use) or the XTC.
	virtual CStr GetFileName();

	// The held texture, for tools and tests: its local, or -1 when none.
	int GetHeldLocal() const { return m_spCurrent ? int(m_spCurrent->m_iLocal) : -1; }
	const CTextureImages* GetHolder() const { return m_spCurrent; }
	int GetNumPalettes() const { return m_lspPalettes.Len(); }
	spCImagePalette GetPalette(int _iPalette) const { return m_lspPalettes[_iPalette]; }
};

typedef TPtr<CTextureContainer_VirtualXTC2> spCTextureContainer_VirtualXTC2;

#endif
