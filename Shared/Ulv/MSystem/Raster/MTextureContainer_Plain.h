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
	// The texture of a local index (the list's range error outside it).
	CTexture* Texture(int _iLocal) { return m_lspTextures[_iLocal]; }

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
};

typedef TPtr<CTextureContainer_Plain> spCTextureContainer_Plain;

#endif
