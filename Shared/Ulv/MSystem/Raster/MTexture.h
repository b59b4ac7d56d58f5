// Textures: the abstract texture container (a texture class of the texture context),
// the per-texture settings record CTC_TextureProperties with its keyword tables and
// stored form, and the texture record CTexture.
#ifndef MTEXTURE_H
#define MTEXTURE_H

#include "Mrtc.h"
#include "MRTC_Str.h"
#include "Raster/MTextureContext.h"
#include "Raster/MImage.h"

class CCFile;
class CRegistry;
class CRenderContext;
class CTexture;

// ---------------------------------------------------------------------------------
// Texture property flags (CTC_TextureProperties::m_Flags). Bits 0-9 have keywords in
// CTC_TextureProperties::ms_TxtPropFlagsTranslate.
// ---------------------------------------------------------------------------------
enum
{
	CTC_TEXTUREFLAGS_NOMIPMAP = 0x1,      // "nomipmap"
	CTC_TEXTUREFLAGS_NOPICMIP = 0x2,      // "nopicmip"
	CTC_TEXTUREFLAGS_CLAMP_U = 0x4,       // "clampu"
	CTC_TEXTUREFLAGS_CLAMP_V = 0x8,       // "clampv"
	CTC_TEXTUREFLAGS_HIGHQUALITY = 0x10,  // "hq"
	CTC_TEXTUREFLAGS_NOCOMPRESS = 0x20,   // "nocompress"
	CTC_TEXTUREFLAGS_RENDER = 0x40,       // "render"
	CTC_TEXTUREFLAGS_CUBEMAP = 0x80,      // "cubemap"
	CTC_TEXTUREFLAGS_CUBEMAPCHAIN = 0x100, // "cubemapchain"
	CTC_TEXTUREFLAGS_NORMALMAP = 0x200,   // "normalmap"
	CTC_TEXTUREFLAGS_BUMPMAP = 0x400,     // no keyword: converted into a bump map (mips are renormalised)
};

// Filter indices (magnification / minification) and mip-filter indices.
enum
{
	CTC_MAGFILTER_DEFAULT = 0,
	CTC_MAGFILTER_NEAREST = 1,
	CTC_MAGFILTER_LINEAR = 2,
	CTC_MAGFILTER_ANISOTROPIC = 3,

	CTC_MIPFILTER_DEFAULT = 0,
	CTC_MIPFILTER_NEAREST = 1,
	CTC_MIPFILTER_LINEAR = 2,
};

// Conversion kinds of the CONVERT key of texture scripts (not stored in the record).
enum
{
	CTC_TEXTURECONVERT_NONE = 0,     // "none"
	CTC_TEXTURECONVERT_AFROMRGB = 1, // "afromrgb"
	CTC_TEXTURECONVERT_BUMP = 2,     // "bump"
	CTC_TEXTURECONVERT_BUMPENV = 3,  // "bumpenv"
	CTC_TEXTURECONVERT_ALPHA = 4,    // "alpha"
};

// Version of the stored properties record that Write produces (Read also takes 0x0101).
constexpr uint16 CTC_TEXTUREPROPERTIES_VERSION = 0x0102;
constexpr uint16 CTC_TEXTUREPROPERTIES_VERSION_OLD = 0x0101;

// ---------------------------------------------------------------------------------
// CTC_TextureProperties: per-texture settings. Stored form (little-endian, 18 bytes):
// uint16 version 0x0102, uint32 flags, uint8 mag filter, min filter, mip filter, lod
// bias, anisotropy, picmip, two spare bytes, uint32 spare word.
// ---------------------------------------------------------------------------------
class CTC_TextureProperties
{
public:
	uint32 m_Flags;        // CTC_TEXTUREFLAGS_*
	uint8 m_MagFilter;     // index in ms_TxtPropFilterTranslate
	uint8 m_MinFilter;     // index in ms_TxtPropFilterTranslate
	uint8 m_MIPFilter;     // index in ms_TxtPropMIPTranslate
	uint8 m_MIPMapLODBias; // as given, 0 = none
	uint8 m_Anisotropy;    // as given, 0 = none
	uint8 m_PicMip;        // top mip levels a renderer may skip
	uint8 m_Spare0;        // kept when read and written
	uint8 m_Spare1;
	uint32 m_Spare2;

	// Null-terminated keyword tables.
	static const char* ms_TxtPropFlagsTranslate[];  // bit n: n-th keyword (bits 0-9)
	static const char* ms_TxtPropFilterTranslate[]; // "default", "nearest", "linear", "anisotropic"
	static const char* ms_TxtPropMIPTranslate[];    // "default", "nearest", "linear"
	static const char* ms_TxtConvertTranslate[];    // "none", "afromrgb", "bump", "bumpenv", "alpha"

	// Every field zero.
	CTC_TextureProperties();

	bool operator==(const CTC_TextureProperties& _Other) const;
	bool operator!=(const CTC_TextureProperties& _Other) const { return !(*this == _Other); }

	// Reads the stored form (version 0x0102, or the 10-byte 0x0101 that leaves the
	// second spare byte and the spare word as they were). An unknown version throws
	// "Unsupported version %.4x"; a short file throws the file's error. The record is
	// changed only when the whole record was read. _pFile must not be null.
	void Read(CCFile* _pFile);
	// Writes the 18-byte form, version 0x0102. _pFile must not be null.
	void Write(CCFile* _pFile) const;

	// Sets the field named by one key's own name ("FLAGS", "MAGFILTER", "MINFILTER",
	// "MIPFILTER", "MIPMAPLODBIAS", "ANISOTROPY", "PICMIP", compared exactly) from its
	// value. False, with nothing changed, for any other name.
	bool Parse_XRG(const CRegistry& _Key);
	// The same for a name and a value given apart.
	bool Parse(const CStr& _Name, const CStr& _Value);
	// Adds the non-default fields as child keys of _Dest ("flags", "magfilter",
	// "minfilter", "mipfilter", "mipmaplodbias", "anisotropy", and "picmip" when it
	// differs from _DefaultPicmip).
	void Get_XRG(CRegistry& _Dest, int _DefaultPicmip) const;

	// Keywords of flag bits 0-9 joined by "+", then the higher bits as one "0x%x".
	CStr GetFlagsString() const;
	// The keyword of the field's index, or the number ("%i") when it has none.
	CStr GetMagFilterString() const;
	CStr GetMinFilterString() const;
	CStr GetMIPFilterString() const;
};

// ---------------------------------------------------------------------------------
// CTextureContainer: the abstract texture class, a set of textures addressed by a
// local index 0 .. GetNumLocal() - 1. The constructor registers it with
// "SYSTEM.TEXTURECONTEXT" (it keeps a reference to the context, so the context lives
// at least as long as its containers); the destructor unregisters it. Derived
// containers allocate and free their textures' IDs themselves.
// ---------------------------------------------------------------------------------
class CTextureContainer : public CReferenceCount
{
	MRTC_DECLARE;
	friend class CTextureContext;

protected:
	int32 m_iTextureClass;             // class number given by the context; -1 while none
	TPtr<CTextureContext> m_spTC;      // the context this container registered with
	CTextureContainer* m_pNextTC;      // refresh-list links (maintained by the context)
	CTextureContainer* m_pPrevTC;

public:
	// Registers with "SYSTEM.TEXTURECONTEXT"; throws "No texture-context available."
	// when it is missing or not a CTextureContext.
	CTextureContainer();
	// Unregisters (errors ignored); does not free texture IDs.
	~CTextureContainer();
	CTextureContainer(const CTextureContainer&) = delete;
	CTextureContainer& operator=(const CTextureContainer&) = delete;

	// Base: nothing. _pParams is container-specific and may be null.
	virtual void Create(void* _pParams);
	// Called by CTextureContext::Refresh while in the refresh list. Base: nothing.
	virtual void OnRefresh();
	virtual int GetNumLocal() = 0;
	// Base: "TxtClass %d, Local %d".
	virtual CStr GetName(int _iLocal);
	// Base: -1 (no texture of that name). _pName may be null.
	virtual int GetLocal(const char* _pName);
	virtual int GetTextureID(int _iLocal) = 0;
	// Base: nothing / 0 / nothing / values untouched.
	virtual void SetTextureParam(int _iLocal, int _Param, int _Value);
	virtual int GetTextureParam(int _iLocal, int _Param);
	virtual void SetTextureParamfv(int _iLocal, int _Param, const fp32* _pValues);
	virtual void GetTextureParamfv(int _iLocal, int _Param, fp32* _pValues);
	// Makes _pDesc (may be null) a virtual image of the texture's size, format, memory
	// model and palette; sets the mip count; 2 when handed out as plain images, 0 when
	// the data is compressed.
	virtual int GetTextureDesc(int _iLocal, CImage* _pDesc, int& _nMipmaps) = 0;
	// Base: every field zero.
	virtual void GetTextureProperties(int _iLocal, CTC_TextureProperties& _Properties);
	// Base: null. The image belongs to the container; pair with ReleaseTexture.
	virtual CImage* GetTexture(int _iLocal, int _iMipmap);
	virtual void ReleaseTexture(int _iLocal, int _iMipmap);
	virtual void ReleaseTextureAllMipmaps(int _iLocal);
	// Base: nothing.
	virtual void BuildInto(int _iLocal, CRenderContext* _pRC);
	// Converts levels _iFirstLevel .. + _nImages - 1 into _ppImages[0 .. _nImages - 1].
	virtual void BuildInto(int _iLocal, CImage** _ppImages, int _nImages, int _ConvertFlags, int _iFirstLevel) = 0;

	// The context (not owned by the caller); null only after destruction began.
	CTextureContext* GetTextureContext() const { return m_spTC; }
	int GetTextureClass() const { return m_iTextureClass; }
	// Refresh-list links, for tools and tests.
	CTextureContainer* GetNextRefresh() const { return m_pNextTC; }
	CTextureContainer* GetPrevRefresh() const { return m_pPrevTC; }
	// A smart pointer holding one reference.
	operator TPtr<CTextureContainer>() { return TPtr<CTextureContainer>(this); }
};

typedef TPtr<CTextureContainer> spCTextureContainer;

// ---------------------------------------------------------------------------------
// CTexture: one texture with its mip levels, palette, properties, name and ID.
// Level 0 is the embedded image; levels 1 .. 11 are separate images. The texture is
// either complete (Create, Read) or a description with file offsets whose levels are
// loaded and dropped one at a time (Virtual_Read, ReadIndexData, Virtual_Load,
// Virtual_Unload). The stored records are written by MTexture_XTC.cpp.
//
// The readers are safe on untrusted files: names, level counts, level sizes and
// palette indices are checked before they are used, and every fault is a CCException
// (recorded with CDiskUtil::AddCorrupt before it leaves the reader).
// ---------------------------------------------------------------------------------
class CDataFile;
class CCException;

// At most this many levels: level 0 and levels 1 .. 11 (a 2048 x 2048 texture).
constexpr int CTEXTURE_MAXMIPMAPS = 12;
// Texture names hold at most 31 characters; the plain XTC writer takes at most 23
// (the name also becomes a data-file entry name).
constexpr int CTEXTURE_MAXNAMELEN = 31;
constexpr int CTEXTURE_MAXWRITENAMELEN = 23;

typedef TList_Vector<spCImagePalette> TPaletteList;

class CTexture : public CReferenceCount
{
	MRTC_DECLARE;

public:
	int32 m_TextureID;         // from the texture context; -1 until a container allocates one
	int32 m_iPalette;          // shared palette of the owning container; -1 for none
	uint32 m_PaletteFilePos;   // file offset of the texture's own palette data; 0 when unknown
	spCImagePalette m_spPalette; // palette in memory (own or shared), null when none
	char m_Name[CTEXTURE_MAXNAMELEN + 1]; // zero-terminated
	int32 m_nMipmaps;          // levels, level 0 included
	spCImage m_lspMipMaps[CTEXTURE_MAXMIPMAPS];    // levels 1 .. 11 (entry 0 unused)
	uint32 m_lMipMapFilePos[CTEXTURE_MAXMIPMAPS];  // data offsets of levels 1 .. 11 (entry 0 unused)
	uint32 m_MipTableFilePos;  // file offset of the level table of the XTC2 texture block
	uint16 m_LoadedMask;       // bit n: level n holds pixels
	CTC_TextureProperties m_Properties;
	uint32 m_FilePos;          // data offset of level 0
	CImage m_Image;            // level 0

	CTexture();
	~CTexture();
	CTexture(const CTexture&) = delete;
	CTexture& operator=(const CTexture&) = delete;

	// The name (at most 31 characters; longer text throws "Too long texture-name.").
	void SetName(const char* _pName);
	const char* GetName() const { return m_Name; }
	// The image of a level: level 0 is the embedded image, others may be null. A level
	// outside 0 .. 11 gives null.
	CImage* GetMipMap(int _iLevel);

	// Sets the palette on every level and stores the index, when palettised; otherwise
	// nothing changes.
	virtual void SetPalette(spCImagePalette _spPalette, int _iPalette);
	// Level 0 has a palette format, or is VQ-compressed and carries a palette.
	virtual bool IsPalettized();
	// Builds level 0 (a copy of _spSource, which must be lockable) and the mip chain of
	// at most _MaxLevels levels, in _Format (-1: the source's format). Sizes must be
	// powers of two and give at most 12 levels ("Too large texture (%dx%d)").
	virtual void Create(spCImage _spSource, int _MaxLevels, int _Format);

	// Records of XTC files (MTexture_XTC.cpp). _pPalettes (may be null) is the owning
	// container's shared palettes; a stored palette index i becomes _PaletteBase + i.
	// Read: the texture record at the data file's current level, with pixels.
	virtual void Read(CDataFile* _pDFile, TPaletteList* _pPalettes, int _PaletteBase);
	// The texture record into the current sub-directory. "Texture names can't have more
	// than 23 characters. (%s)" for a longer name. Records the data offsets.
	virtual void Write(CDataFile* _pDFile);
	// The XTC2 texture block: palette, level table, levels from the first stored level
	// (picture-mip, _pPicmipTable: 256 entries indexed by picmip level, may be null).
	virtual void Write2(CDataFile* _pDFile, int32* _pPicmipTable);
	// The directory record of the plain layout, read from and written to _pFile.
	virtual void ReadIndexData(CCFile* _pFile, TPaletteList* _pPalettes, int _PaletteBase);
	virtual void WriteIndexData(CCFile* _pFile);
	// The directory record of the XTC2 layout (offsets recorded by Write2).
	virtual void WriteIndexData2(CCFile* _pFile, int32* _pPicmipTable);
	// A name in the string-record form into _pName (CTEXTURE_MAXNAMELEN + 1 bytes,
	// zero-filled). A length above 31 throws "Too long texture-name." before any
	// character is read.
	static void ReadNameRecord(CCFile* _pFile, char* _pName);
	// 256 stored colours (1024 bytes) into _pPal (not null, 256 entries).
	static void ReadPaletteData(CCFile* _pFile, CImagePalette* _pPal);

	// Level 0 holds compressed data.
	virtual bool IsCompressed();
	// Compresses level 0 (more than 256 pixels) and the smaller levels that the method
	// takes; nothing for "nocompress" or a compressed level 0.
	virtual void Compress(int _Compression, fp32 _Quality);
	// Decompresses level 0, and with _bAllLevels every compressed level.
	virtual void Decompress(bool _bAllLevels);

	// Level residency of streamed textures.
	virtual int Virtual_IsLoaded(int _iLevel);
	// The texture record without pixels: names, properties, palettes and offsets.
	virtual void Virtual_Read(CDataFile* _pDFile, TPaletteList* _pPalettes, int _PaletteBase);
	// Reads a level (and the own palette once) from its recorded offset in _pFile,
	// unless it is loaded. A level outside the texture's levels throws.
	virtual void Virtual_Load(CCFile* _pFile, int _iLevel);
	virtual void Virtual_Load(CCFile* _pFile);
	// Makes a level virtual again (its pixels are freed) and clears its bit.
	virtual void Virtual_Unload(int _iLevel);
	virtual void Virtual_Unload();

	// Levels of a chain down to a larger side of _MinSize: 1 + max(log2(w / min),
	// log2(h / min)). "Not 2^x width." / "Not 2^x height." for other sizes.
	static int GetMipMapLevels(int _Width, int _Height, int _MinSize);
	// The first level the XTC2 writer stores: _pPicmipTable[picmip] (0 for "nopicmip"
	// or without a table), at most levels - 1 and not negative.
	int GetFirstStoredLevel(const int32* _pPicmipTable) const;
	// A deep copy of levels, name and properties; ID, palette index and file offsets
	// keep their constructed values.
	TPtr<CTexture> Duplicate();

	// Mip-level filters: _pSrc and _pDest (not null, distinct) hold RGBA-32 or
	// RGB-FLOAT pixels of one size; other formats throw "Unsupported format.".
	// Sharpen: the 3 x 3 kernel (centre 2.2, sides -0.2, corners -0.1), wrapping at the
	// edges. NormalizeBump: every pixel renormalised as a unit normal.
	static void Sharpen(CImage* _pSrc, CImage* _pDest);
	static void NormalizeBump(CImage* _pSrc, CImage* _pDest);

protected:
	// Records a fault met while reading a file, then lets the exception go on.
	static void RecordCorrupt(const CCException& _Exception);
};

typedef TPtr<CTexture> spCTexture;

#endif
