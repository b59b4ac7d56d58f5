// CTextureContainer_DynBump: textures whose images belong to other code. Each texture
// is a name, a texture ID and a pointer to a caller-owned image; the container
// computes nothing. Every refresh of the texture context makes all of its textures
// dirty, so renderers build them again and BuildInto copies the bound image's current
// pixels. Create registers the container as "SYSTEM.TCDYNBUMP" and adds the texture
// "DynWaterBump", which the ocean water binds to the bump image it computes (local 0).
// The textures are normal maps that are never compressed, mip-mapped or reduced.
#ifndef MTEXTURECONTAINER_DYNBUMP_H
#define MTEXTURECONTAINER_DYNBUMP_H

#include "Raster/MTexture.h"

// One texture: its name, its ID and the bound image (not owned, no reference held,
// may be null).
class CTC_DynBumpTexture : public CReferenceCount
{
	CStr m_Name;
	CImage* m_pImage;
	int32 m_TextureID; // 0 = none

public:
	CTC_DynBumpTexture(const CStr& _Name, CImage* _pImage) : m_Name(_Name), m_pImage(_pImage), m_TextureID(0) {}

	void SetImage(CImage* _pImage) { m_pImage = _pImage; }
	CImage* GetImage() const { return m_pImage; }
	void SetTextureID(int _ID) { m_TextureID = _ID; }
	int GetTextureID() const { return m_TextureID; }
	CStr GetName() const { return m_Name; }
};

typedef TPtr<CTC_DynBumpTexture> spCTC_DynBumpTexture;

// Texture properties of every dynamic bump texture: "nomipmap", "nopicmip", "hq",
// "nocompress" and "normalmap".
constexpr uint32 CTC_DYNBUMP_PROPERTYFLAGS = CTC_TEXTUREFLAGS_NOMIPMAP | CTC_TEXTUREFLAGS_NOPICMIP |
	CTC_TEXTUREFLAGS_HIGHQUALITY | CTC_TEXTUREFLAGS_NOCOMPRESS | CTC_TEXTUREFLAGS_NORMALMAP;

class CTextureContainer_DynBump : public CTextureContainer
{
	MRTC_DECLARE;

protected:
	TList_Vector<spCTC_DynBumpTexture> m_lspTextures; // index = local ID

	// "Invalid local ID %d" (function "ValidateLocalID") outside 0 .. GetNumLocal() - 1.
	void ValidateLocalID(int _iLocal);

public:
	CTextureContainer_DynBump();
	// Frees every texture ID, in local order.
	~CTextureContainer_DynBump();

	// Enables this class's refresh in the texture context, registers the container as
	// "SYSTEM.TCDYNBUMP" (the object manager then holds a reference) and adds
	// "DynWaterBump" without an image. The argument is not used.
	void Create(void* _pParams) override;

	// A texture of that name bound to _pImage (not owned, may be null) with a new
	// texture ID; returns its local ID.
	virtual int AddDynBump(CStr _Name, CImage* _pImage);
	// Binds texture _iLocal to _pImage (may be null); the name is not used and the
	// texture keeps its own. Returns _iLocal.
	virtual int SetDynBump(int _iLocal, CStr _Name, CImage* _pImage);

	// Every texture's ID made dirty in the texture context, in local order.
	void OnRefresh() override;
	int GetNumLocal() override;
	CStr GetName(int _iLocal) override;
	int GetTextureID(int _iLocal) override;
	// A virtual RGBA-32 image (memory model 0x11, no palette) of the bound image's
	// size, 0 x 0 while no image is bound; one level. Returns 0.
	int GetTextureDesc(int _iLocal, CImage* _pDesc, int& _nMipmaps) override;
	// Flags CTC_DYNBUMP_PROPERTYFLAGS, every other field 0.
	void GetTextureProperties(int _iLocal, CTC_TextureProperties& _Properties) override;
	// The bound image (the level is ignored; no reference is added), null when none.
	CImage* GetTexture(int _iLocal, int _iMipmap) override;
	// Copies the bound image into _ppImages[0] as one block of width x height x pixel
	// size bytes, which must equal the target's product. Faults ("nMipmaps != 1",
	// "size mismatch", lock failures) are recorded with CDiskUtil::AddCorrupt and not
	// passed on; only an invalid local ID is. Nothing is copied while no image is bound.
	// The last two arguments are not used.
	void BuildInto(int _iLocal, CImage** _ppImages, int _nImages, int _ConvertFlags, int _iFirstLevel) override;
	using CTextureContainer::BuildInto;

	// The bound image's width and height; 0 while no image is bound.
	virtual int GetWidth(int _iLocal);
	virtual int GetHeight(int _iLocal);
};

typedef TPtr<CTextureContainer_DynBump> spCTextureContainer_DynBump;

#endif
