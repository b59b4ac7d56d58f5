// CTextureContainer_VirtualXTC: the streamed reader of plain-layout XTC files. Create
// reads only the directory (names, IDs, properties, palettes, level offsets); single
// levels are read from the file when asked for and dropped by a small cache of
// (texture, level) pairs that evicts the level loaded longest ago. Pixels can be read
// from a local copy of the file, made the first time pixels are needed.
#ifndef MTEXTURECONTAINER_VIRTUALXTC_H
#define MTEXTURECONTAINER_VIRTUALXTC_H

#include "Raster/MTextureContainer_Plain.h"

class CTextureContainer_VirtualXTC : public CTextureContainer_Plain
{
	MRTC_DECLARE;

public:
	// A cached level: (local, level); (-1, -1) is a free entry.
	struct CCacheEntry
	{
		int32 m_iLocal;
		int32 m_iLevel;
	};

protected:
	TList_Vector<CCacheEntry> m_lCache; // most recently loaded first
	CStr m_FileName;
	CStr m_CacheFileName;
	bool m_bCacheReady;

	virtual void ScanImageList(CDataFile* _pDFile);
	// Drops one level (and its cache entry) or every level of a texture (and every
	// cache entry of it). Negative arguments are ignored.
	virtual void Unload(int _iLocal, int _iLevel);
	virtual void Unload(int _iLocal);
	// Makes the level resident: reads it whenever it holds no pixels, and puts the pair
	// first in the cache (evicting the last entry when the pair is new).
	virtual void Load(int _iLocal, int _iLevel);
	virtual void Load(int _iLocal);
	// The file pixels are read from: the cache file (copied on first use) or the XTC.
	virtual CStr GetFileName();

public:
	CTextureContainer_VirtualXTC();
	~CTextureContainer_VirtualXTC();

	int GetLocal(const char* _pName) override;
	int GetTextureID(int _iLocal) override;
	int GetTextureDesc(int _iLocal, CImage* _pDesc, int& _nMipmaps) override;
	void GetTextureProperties(int _iLocal, CTC_TextureProperties& _Properties) override;
	CImage* GetTexture(int _iLocal, int _iMipmap) override;
	void ReleaseTexture(int _iLocal, int _iMipmap) override;
	using CTextureContainer_Plain::BuildInto;
	// One level only: "Supports only a single mip-map per build." for more.
	void BuildInto(int _iLocal, CImage** _ppImages, int _nImages, int _ConvertKind, int _iFirstMip) override;
	int GetNumTextures() override;
	spCTexture GetTexture(int _iLocal, bool _bLoad) override;
	// Also empties the cache: a later load needs a new Create.
	void Clear() override;

	using CTextureContainer::Create;
	// Reads the directory of the XTC file; _CacheSize (at least 1) levels stay resident.
	virtual void Create(CStr _FileName, int _CacheSize);
	// _pDFile stands at the level holding "SOURCE" and "IMAGELIST".
	virtual void Create(CDataFile* _pDFile, int _CacheSize);
	// A local copy to read pixels from; an existing file is used as it is.
	virtual void SetCacheFile(CStr _FileName);

	// Shared with the XTC2 reader. _pClassName prefixes the log lines.
	// With "RESOURCES_LOG" set in the environment, marks the textures named in the
	// used-texture log of the last run as used (CTC_TXTIDFLAGS_USED). A missing or
	// damaged log is logged; it never throws.
	static void MarkUsedTextures(CTextureContext* _pTC, const char* _pClassName);
	// Copies _From to _To (the folder of _To created) with the line
	// "(<class>) Caching <from> to <to>" to the system log and the console. Throws when
	// the copy fails.
	static void CopyToCacheFile(const char* _pClassName, const CStr& _From, const CStr& _To);

	// The cache, for tools and tests.
	int GetCacheSize() const { return m_lCache.Len(); }
	CCacheEntry GetCacheEntry(int _i) const { return m_lCache[_i]; }
};

typedef TPtr<CTextureContainer_VirtualXTC> spCTextureContainer_VirtualXTC;

class CDataFile;

// Shared by both streamed containers: a failure reading a container file counts as
// damaged data (file errors as 2, others as 1) before it goes on to the caller.
void VirtualXTC_RecordCorrupt(const CCException& _Exception);
// Opens a container's data file; a file that is not a data file, or is cut short, is
// recorded as damaged before the error goes on.
void VirtualXTC_OpenDataFile(CDataFile& _DFile, const CStr& _FileName);

#endif
