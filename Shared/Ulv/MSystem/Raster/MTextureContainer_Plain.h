// CTextureContainer_Plain: the editable texture container. It holds every texture
// completely in memory with all its levels, and is filled, edited, compressed and
// written as an XTC file by the content compiler. Each texture holds the texture ID
// allocated for (this class, its local index, its name); Clear, DeleteTexture and the
// destructor free them.
#ifndef MTEXTURECONTAINER_PLAIN_H
#define MTEXTURECONTAINER_PLAIN_H

#include "Raster/MTexture.h"

#include <functional>

class CDataFile;
class CKeyContainer;
class CRegistry;

class CTextureContainer_Plain : public CTextureContainer
{
	MRTC_DECLARE;

protected:
	TPaletteList m_lspPalettes;           // shared palettes, addressed by a texture's palette index
	TList_Vector<spCTexture> m_lspTextures; // index = local index
	CStr m_Source;                        // what the container was built from ("SOURCE")
	int32 m_ImageDirectoryPos;            // position of "IMAGEDIRECTORY4" while WriteXTC runs; -1 otherwise

	// Appends the texture and allocates its ID under the new local index.
	int AddAndAllocate(spCTexture _spTexture);
	// Creates the data file _pFileName through a temporary file beside it, runs the
	// writer, then renames the temporary file over the target: a failed write leaves
	// the old file as it was. RAM-volume names are written directly.
	void WriteFileReplacing(const char* _pFileName, const char* _pFunction, const std::function<void(CDataFile*)>& _Writer);
	// The same for any writer: _Writer creates and fills the file named _Temp.
	static void WriteThroughTemp(const char* _pFileName, const char* _pFunction, const std::function<void(const CStr& _Temp)>& _Writer);
	// The texture of a local index (the list's range error outside it).
	CTexture* Texture(int _iLocal) { return m_lspTextures[_iLocal]; }
	// _Path against the folder _Base (which ends in its separator): a path with a
	// leading separator, a drive, a share or any colon replaces the base.
	static CStr ResolveScriptPath(const CStr& _Base, const CStr& _Path);
	// The image file _File read as a texture surface and converted by _Convert
	// (CTC_TEXTURECONVERT_*).
	static spCImage ReadConverted(CStr _File, int _Convert, fp32 _BumpScale);
	// Appends the palettes of the "PALETTES" directories of the image list the data file
	// is inside (its position is kept). Faults are thrown from _pFunction.
	void ReadImageListPalettes(CDataFile* _pDFile, const char* _pFunction);
	// A texture of the full mip chain of _spImage with the properties and name.
	int AddConverted(spCImage _spImage, const CTC_TextureProperties& _Properties, CStr _Name);
	// GENLOD: _Name + "L0" from _File, then levels 1 .. _nLOD - 1 of it as textures of
	// their own; the index of the L0 texture. "Invalid GENLOD count." when L0 has fewer
	// than _nLOD levels (the L0 texture stays).
	int AddLODTextures(CStr _File, const CTC_TextureProperties& _Properties, CStr _Name, int _Convert, fp32 _BumpScale,
		int _nLOD, int& _iAdded);

public:
	CTextureContainer_Plain();
	~CTextureContainer_Plain();

	// Texture-class interface.
	int GetNumLocal() override;
	CStr GetName(int _iLocal) override;
	// First texture whose name equals _pName without regard to case (a-z and 0xE0 to
	// 0xFE fold; 0xFF does not), or -1.
	int GetLocal(const char* _pName) override;
	int GetTextureID(int _iLocal) override;
	// Param 0: the picture-mip level; a changed value makes render contexts rebuild.
	void SetTextureParam(int _iLocal, int _Param, int _Value) override;
	int GetTextureParam(int _iLocal, int _Param) override;
	// 2 for plain pixels, 0 when level 0 is compressed.
	int GetTextureDesc(int _iLocal, CImage* _pDesc, int& _nMipmaps) override;
	void GetTextureProperties(int _iLocal, CTC_TextureProperties& _Properties) override;
	// The level's image, owned by the texture. "Invalid MIP-map number. (%d/%d, %s)"
	// outside the texture's levels.
	CImage* GetTexture(int _iLocal, int _iMipmap) override;
	// Textures are always resident: nothing to release.
	void ReleaseTexture(int _iLocal, int _iMipmap) override;
	void ReleaseTextureAllMipmaps(int _iLocal) override;
	using CTextureContainer::BuildInto;
	// Levels _iFirstMip .. + _nImages - 1 converted into _ppImages (each created by the
	// caller), compressed levels decompressed first.
	void BuildInto(int _iLocal, CImage** _ppImages, int _nImages, int _ConvertKind, int _iFirstMip) override;

	// Adding and removing. Names hold at most 31 characters ("Too long texture-name.",
	// nothing added).
	// The image file _File, converted by _Convert (CTC_TEXTURECONVERT_*), with the
	// full mip chain.
	virtual int AddTexture(CStr _File, const CTC_TextureProperties& _Properties, CStr _Name, int _Convert, fp32 _BumpScale);
	// The rectangle _Rect of the image file, one level.
	virtual int AddTexture(CStr _File, const CTC_TextureProperties& _Properties, CRct _Rect, CStr _Name);
	// The texture itself (not copied; not null).
	virtual int AddTexture(spCTexture _spTexture);
	// A texture built from _spImage with _nMipmaps levels (below 1: the full chain).
	virtual int AddTexture(spCImage _spImage, const CTC_TextureProperties& _Properties, int _nMipmaps, CStr _Name);
	// Frees the texture's ID and removes it; the textures after it move down one local
	// index and are registered again under it. An index outside the list is ignored.
	virtual void DeleteTexture(int _iLocal);

	// XTC files (MTexture_XTC.cpp). The file forms write through a temporary file and
	// replace the target only when the whole file was written.
	virtual void WriteImageList(CDataFile* _pDFile);
	virtual void WriteImageDirectory(CDataFile* _pDFile);
	virtual void WriteImageList2(CDataFile* _pDFile, int32* _pPicmipTable);
	virtual void WriteImageDirectory2(CDataFile* _pDFile, int32* _pPicmipTable);
	virtual void WriteXTC(const char* _pFileName);
	virtual void WriteXTC(CDataFile* _pDFile);
	// _pPicmipTable: 256 entries indexed by picture-mip level, the number of largest
	// levels not stored; may be null (every level stored).
	virtual void WriteXTC2(const char* _pFileName, int32* _pPicmipTable);
	virtual void WriteXTC2(CDataFile* _pDFile, int32* _pPicmipTable);

	// Sources (MTextureContainer_Sources.cpp). Messages go to the system log.
	// A texture key script: every child node of its root through AddFromKeys, paths
	// relative to the script's folder and the root's BASEDIR keys. Returns the texture
	// count before the call.
	virtual int AddFromScript(CStr _File);
	// Throws "Texture names can't have more than 23 characters. (NAME)" with the image
	// file _File (and the script _Script when not empty) when _Name is longer than the
	// XTC writer stores. The texture roads call it before they read any image, so a
	// name that cannot be written fails the job before the work, not at the write.
	static void CheckWriteName(const CStr& _Name, const CStr& _File, const CStr& _Script = CStr());
	// The longest name a texture of _Name with _nLOD level-of-detail copies is stored
	// under: _Name itself, or the name of its last copy (_Name + "L" + _nLOD - 1).
	static CStr GetLongestLODName(const CStr& _Name, int _nLOD);
	// One texture node's keys (NAME, PATH, FLAGS, filters, PICMIP, GENLOD, CONVERT,
	// BUMPSCALE, AUTOCROP). Returns the local index added (the L0 texture for GENLOD),
	// or -1 when nothing was added; a failure while adding is logged, not thrown, but a
	// name too long to be written throws (CheckWriteName) before the image is read.
	virtual int AddFromKeys(CKeyContainer* _pKeys, CStr _BasePath);
	// One line "name", "path"[, flags]: bit 0 of the flags gives alpha from the colour.
	// Read errors and "Too long texture-name." are thrown. Returns the local index.
	virtual int AddFromScriptLine(CStr _Line, CStr _BasePath);
	// The entries of an "IMAGELIST" directory (the data file positioned inside it, and
	// still there on return); palettes are read before textures. On any fault the
	// textures and palettes added by the call are removed again and the exception goes
	// on. Returns the texture count before the call.
	virtual int AddFromImageList(CDataFile* _pDFile);
	// The source and the image list of an XTC file. "Invalid XTC. (No IMAGELIST)",
	// "Invalid XTC. (IMAGELIST was not a directory.)"; safe on damaged files.
	virtual void AddFromXTC(const char* _pFile);
	// Crops an RGBA-32 image to the power-of-two sizes around its visible (non-zero
	// alpha) pixels, centred, never larger than the image. Other formats: nothing.
	static void AutoCrop(spCImage& _spImage);

	// Compile steps (MTextureContainer_XTX.cpp).
	// Adds the textures of an XTX "TEXTURES" node (paths relative to _BasePath),
	// compresses them for the platform of "ZDK\PLATFORM" and converts them. Returns
	// the thumbnail container, or null when THUMBNAILS is 0.
	virtual TPtr<CTextureContainer_Plain> XTXCompile(const CRegistry& _Node, CStr _BasePath);
	// The compression of the platform in "ZDK\PLATFORM": VQ at 0.1 for PlayStation 2 or
	// when _bVQ is set, else S3TC at 0.8.
	static void GetPlatformCompression(bool _bVQ, int& _Method, fp32& _Quality);
	// Adds to this container a thumbnail of _pSource named _Name: a copy of its first
	// level whose larger side is at most 64 (with the chain below it), flagged
	// "nomipmap" and "nopicmip". Returns the local index.
	int AddThumbnail(CTexture* _pSource, CStr _Name);
	// Keeps only the textures whose names are in _pKeep (letter case counts); the kept
	// ones get consecutive local indices and new IDs. Null does nothing.
	virtual void FilterTextures(TList_Vector<CStr>* _pKeep);
	// Every level of every texture as 8-Bit Palette indices into one palette: _spPalette,
	// or one built from all textures when null. The container then holds that palette only.
	virtual void Quantize(spCImagePalette _spPalette);
	// Completes mip chains, compresses, widens RGB-24 textures that stayed uncompressed
	// (and whose format is not in _KeepFormats) to RGB-32, and compresses again.
	virtual void ConvertTextures(uint32 _KeepFormats, uint32 _CompressType, fp32 _Quality);

	// WAD2 archives (MTextureContainer_WAD.cpp).
	// Appends the archive's palettes and its mip textures (8-bit palettised, sides
	// raised to powers of two, level 0 read and the chain rebuilt from it, each using
	// the last palette before it). "Not a WAD2 file.", "No palette before textures.",
	// "Strange texture size."; a directory or lump outside the file is refused before
	// it is used. Textures read before a failure stay.
	virtual void AddFromWAD(CStr _File);
	// Writes the container (exactly one palette, every texture one byte per pixel) as a
	// new archive: the palette lump, one mip-texture lump per texture with levels 1 to 3
	// rebuilt from level 0, then the directory. Names longer than 16 characters are cut
	// with a warning. Nothing is written when a check fails; the file is replaced only
	// when the whole archive was written.
	virtual void WriteWAD(CStr _File);

	// Cube maps (MTextureContainer_Cubemap.cpp).
	// Makes the seams of every cube map continuous: a "cubemap" texture's borders are
	// averaged so it tiles, a "cubemapchain" of six faces gets the texels that meet at
	// each cube edge and corner averaged, level by level.
	virtual void SmoothCubemaps();
	// Resamples every "cubemapchain" into a back and a front hemisphere map, stored in
	// the chain's first two textures (faces 2 to 5 stay). A "cubemap" texture alone has
	// no faces to sample and is skipped with a log line.
	virtual void createDualParaboloidMaps();

	// Console memory orders (MTextureContainer_Swizzle.cpp).
	// Every level of every texture rearranged for the GameCube (CImage::SwizzleGC):
	// compressed levels through the compressed path, levels 2 and below of the detail
	// textures "detail5", "detail10" and "detaildebug" (exact names) flattened first.
	// Logs "-------- %s (%d) --------" per texture and reports progress. A CCException
	// passes through; any other fault becomes "Fatal exception processing %s". Running
	// it twice swizzles again.
	virtual void swizzleTexturesForGC();
	// Not available: throw "Implement this" before anything changes.
	virtual void swizzleTexturesForPS2();
	virtual void swizzleTexturesForXBOX();

	virtual void SetSource(CStr _Source);
	virtual CStr GetSource();

	// A new container with copies of the textures whose select byte is non-zero, and
	// copies of the palettes they use in the order first met.
	virtual TPtr<CTextureContainer_Plain> CreateSubContainer(uint8* _pSelect, int _nSelect);
	// The 32-bit selection form builds nothing: always null.
	virtual TPtr<CTextureContainer_Plain> CreateSubContainer(uint32* _pSelect, int _nSelect);

	// Compression of every texture; Recompress only of those whose level-0 memory model
	// has a bit of _Mask.
	virtual void Compress(int _CompressType, fp32 _Quality);
	virtual void Decompress();
	virtual void Recompress(int _Mask, int _CompressType, fp32 _Quality);

	virtual int GetNumTextures();
	virtual spCTexture GetTexture(int _iLocal, bool _Unused);
	// Frees every texture's ID and empties the list; palettes and source stay.
	virtual void Clear();

	// Shared palettes.
	int GetNumPalettes() const { return m_lspPalettes.Len(); }
	spCImagePalette GetPalette(int _iPalette) const { return m_lspPalettes[_iPalette]; }
	// Appends a palette (not null); returns its index.
	int AddPalette(spCImagePalette _spPalette);
	TPaletteList* GetPaletteList() { return &m_lspPalettes; }

	// The normal map of a grey image (any lockable format; sizes powers of two, the
	// edges wrap): RGB-24, red z, green y, blue x. With _bEnvironment the x and y
	// components are stretched for environment bump mapping.
	static spCImage BuildNormalMap(CImage* _pGrey, fp32 _BumpScale, bool _bEnvironment);

protected:
	// One level of swizzleTexturesForGC: _pImage->SwizzleGC(_bCompressed, _bDetailLevel).
	virtual void SwizzleLevelForGC(CImage* _pImage, bool _bCompressed, bool _bDetailLevel);
};

typedef TPtr<CTextureContainer_Plain> spCTextureContainer_Plain;

#endif
