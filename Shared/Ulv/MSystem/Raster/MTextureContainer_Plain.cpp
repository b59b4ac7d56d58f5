// The editable texture container: adding, deleting and finding textures, describing
// them and handing them to builders, compression and sub-containers. The XTC writers
// are in MTexture_XTC.cpp.
#include "Raster/MTextureContainer_Plain.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"

#include <cmath>
#include <cstring>

// Holds an editable list of textures and palettes, where a texture's index is its local ID and its
// context ID is stored in the texture itself. The AddTexture forms read, convert or wrap an image
// and end in AddAndAllocate, which obtains that ID. DeleteTexture and Clear hand IDs back, and a
// deletion registers the textures behind the gap again. Builders fetch pixels through BuildInto,
// which unpacks compressed levels on the way. CreateSubContainer copies selected textures, with
// the palettes they use, into a new container.
MRTC_IMPLEMENT_DYNAMIC(CTextureContainer_Plain, CReferenceCount);

namespace
{
// Images read from files for textures: texture surfaces in system memory.
constexpr int PLAIN_READ_MEMMODEL = IMAGE_MEM_SYSTEM | IMAGE_MEM_TEXTURE;
constexpr int PLAIN_WORK_MEMMODEL = IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN;

// Upper case of a name byte: a-z and 0xE0 to 0xFE; 0xFF stays.
uint8 FoldCase(uint8 _c)
{
	// Upper case lies 0x20 lower in both ranges: 0x61 becomes 0x41 and 0xE9 becomes 0xC9.
	if ((_c >= 'a' && _c <= 'z') || (_c >= 0xE0 && _c <= 0xFE))
		return uint8(_c - 0x20);
	return _c;
}

bool NamesEqual(const char* _pA, const char* _pB)
{
	for (;; _pA++, _pB++)
	{
		if (FoldCase(uint8(*_pA)) != FoldCase(uint8(*_pB)))
			return false;
		// Testing one string is enough: the bytes have just compared equal, so both end here. A
		// shorter name already failed above, its terminator differing from the other's byte, and
		// neither pointer runs past its end.
		if (!*_pA)
			return true;
	}
}

void CheckName(const CStr& _Name)
{
	if (_Name.Len() > CTEXTURE_MAXNAMELEN)
		ThrowError_static("AddTexture", "Too long texture-name.");
}
} // namespace

CTextureContainer_Plain::CTextureContainer_Plain() : m_ImageDirectoryPos(-1)
{
}

CTextureContainer_Plain::~CTextureContainer_Plain()
{
	// Must happen before the base destructor removes the texture class the IDs belong to. A
	// failure is dropped, since a destructor may not throw.
	try
	{
		Clear();
	}
	catch (CCException&)
	{
	}
}

// ---------------------------------------------------------------------------------
// Counting and lookup
// ---------------------------------------------------------------------------------
int CTextureContainer_Plain::GetNumLocal()
{
	return m_lspTextures.Len();
}

int CTextureContainer_Plain::GetNumTextures()
{
	return m_lspTextures.Len();
}

CStr CTextureContainer_Plain::GetName(int _iLocal)
{
	return CStr(Texture(_iLocal)->m_Name);
}

int CTextureContainer_Plain::GetLocal(const char* _pName)
{
	if (!_pName)
		return -1;
	// Linear search in which the first match wins, so a later duplicate name is never found. An
	// empty name matches the first unnamed texture.
	for (int i = 0; i < m_lspTextures.Len(); i++)
		if (m_lspTextures[i] && NamesEqual(m_lspTextures[i]->m_Name, _pName))
			return i;
	return -1;
}

int CTextureContainer_Plain::GetTextureID(int _iLocal)
{
	return Texture(_iLocal)->m_TextureID;
}

spCTexture CTextureContainer_Plain::GetTexture(int _iLocal, bool)
{
	return m_lspTextures[_iLocal];
}

CImage* CTextureContainer_Plain::GetTexture(int _iLocal, int _iMipmap)
{
	CTexture* pTex = Texture(_iLocal);
	if (_iMipmap < 0 || _iMipmap >= pTex->m_nMipmaps)
		ThrowError("GetTexture", CStr("Invalid MIP-map number. (%d/%d, %s)", _iMipmap, pTex->m_nMipmaps, pTex->m_Image.IDString().Str()).Str());
	return pTex->GetMipMap(_iMipmap);
}

void CTextureContainer_Plain::ReleaseTexture(int, int)
{
}

void CTextureContainer_Plain::ReleaseTextureAllMipmaps(int)
{
}

void CTextureContainer_Plain::GetTextureProperties(int _iLocal, CTC_TextureProperties& _Properties)
{
	_Properties = Texture(_iLocal)->m_Properties;
}

int CTextureContainer_Plain::GetTextureDesc(int _iLocal, CImage* _pDesc, int& _nMipmaps)
{
	CTexture* pTex = Texture(_iLocal);
	CImage& Level0 = pTex->m_Image;
	if (_pDesc)
		_pDesc->CreateVirtual(Level0.GetWidth(), Level0.GetHeight(), Level0.GetFormat(), Level0.GetMemModel(), Level0.GetPalette());
	_nMipmaps = pTex->m_nMipmaps;
	return (Level0.GetMemModel() & IMAGE_MEM_COMPRESSED) ? 0 : 2;
}

void CTextureContainer_Plain::SetTextureParam(int _iLocal, int _Param, int _Value)
{
	// Parameter 0 is the picmip value; other numbers go to the base class, which ignores them here
	// and answers 0 in GetTextureParam.
	if (_Param != 0)
	{
		CTextureContainer::SetTextureParam(_iLocal, _Param, _Value);
		return;
	}
	CTexture* pTex = Texture(_iLocal);
	// Compared after narrowing to 8 bits, the form in which it is stored. An unchanged value
	// returns early and spares the renderer a rebuild.
	if (pTex->m_Properties.m_PicMip == uint8(_Value))
		return;
	pTex->m_Properties.m_PicMip = uint8(_Value);
	if (m_spTC && pTex->m_TextureID > 0)
		m_spTC->MakeDirty(pTex->m_TextureID);
}

int CTextureContainer_Plain::GetTextureParam(int _iLocal, int _Param)
{
	if (_Param != 0)
		return CTextureContainer::GetTextureParam(_iLocal, _Param);
	return Texture(_iLocal)->m_Properties.m_PicMip;
}

void CTextureContainer_Plain::SetSource(CStr _Source)
{
	m_Source = _Source;
}

CStr CTextureContainer_Plain::GetSource()
{
	return m_Source;
}

int CTextureContainer_Plain::AddPalette(spCImagePalette _spPalette)
{
	if (!_spPalette)
		ThrowError("AddPalette", "NULL palette.");
	return m_lspPalettes.Add(_spPalette);
}

// ---------------------------------------------------------------------------------
// Building
// ---------------------------------------------------------------------------------
void CTextureContainer_Plain::BuildInto(int _iLocal, CImage** _ppImages, int _nImages, int _ConvertKind, int _iFirstMip)
{
	MRTC_ProfileScope Scope("CTextureContainer_Plain::BuildInto", "IGNORE");
	CTexture* pTex = Texture(_iLocal);
	if (!pTex)
		ThrowError("BuildInto", "NULL texture.");
	// The requested range must lie inside the chain: with 9 levels, first level 2 and 7 images
	// pass (2 + 7 = 9), while 8 images throw.
	if (_iFirstMip < 0 || _nImages < 0 || _iFirstMip + _nImages > pTex->m_nMipmaps)
		ThrowError("BuildInto", "Invalid number of mipmaps.");
	for (int k = 0; k < _nImages; k++)
	{
		CImage* pLevel = pTex->GetMipMap(_iFirstMip + k);
		if (!pLevel)
			ThrowError("BuildInto", "Image not loaded.");
		if (pLevel->GetMemModel() & IMAGE_MEM_COMPRESSED)
		{
			// The conversion gets plain pixels from a temporary image, which goes away at the end
			// of each pass.
			spCImage spTmp = new CImage;
			if (!spTmp)
				ThrowMemError("BuildInto");
			pLevel->Decompress(spTmp);
			CImage::Convert(spTmp, _ppImages[k], _ConvertKind);
		}
		else
			CImage::Convert(pLevel, _ppImages[k], _ConvertKind);
	}
}

// ---------------------------------------------------------------------------------
// Adding and removing
// ---------------------------------------------------------------------------------
int CTextureContainer_Plain::AddAndAllocate(spCTexture _spTexture)
{
	// The list grows first because AllocID needs the local index. When no ID can be had, the entry
	// is removed again and the error passed on, leaving the list as it was.
	const int iLocal = m_lspTextures.Add(_spTexture);
	try
	{
		// The context keeps the name pointer: the texture's own name lives as long as the ID.
		_spTexture->m_TextureID = m_spTC->AllocID(m_iTextureClass, iLocal, _spTexture->m_Name[0] ? _spTexture->m_Name : nullptr);
	}
	catch (CCException&)
	{
		m_lspTextures.Del(iLocal);
		throw;
	}
	return iLocal;
}

int CTextureContainer_Plain::AddTexture(spCTexture _spTexture)
{
	if (!_spTexture)
		ThrowError("AddTexture", "NULL texture.");
	return AddAndAllocate(_spTexture);
}

int CTextureContainer_Plain::AddTexture(spCImage _spImage, const CTC_TextureProperties& _Properties, int _nMipmaps, CStr _Name)
{
	CheckName(_Name);
	if (!_spImage)
		ThrowError("AddTexture", "NULL image.");
	spCTexture spTex = new CTexture;
	if (!spTex)
		ThrowMemError("AddTexture");
	// A count below 1 asks for the full chain, as AddLODTextures does with -1.
	if (_nMipmaps < 1)
		_nMipmaps = CTexture::GetMipMapLevels(_spImage->GetWidth(), _spImage->GetHeight(), 1);
	spTex->Create(_spImage, _nMipmaps, -1);
	spTex->m_Properties = _Properties;
	if (_Name.Len())
		spTex->SetName(_Name.Str());
	return AddAndAllocate(spTex);
}

int CTextureContainer_Plain::AddTexture(CStr _File, const CTC_TextureProperties& _Properties, CRct _Rect, CStr _Name)
{
	CheckName(_Name);
	spCImage spImage = new CImage;
	if (!spImage)
		ThrowMemError("AddTexture");
	spImage->Read(_Rect, _File, PLAIN_READ_MEMMODEL);
	// One level only: a texture read through a rectangle gets no mipmap chain.
	return AddTexture(spImage, _Properties, 1, _Name);
}

spCImage CTextureContainer_Plain::BuildNormalMap(CImage* _pGrey, fp32 _BumpScale, bool _bEnvironment)
{
	const int w = _pGrey->GetWidth();
	const int h = _pGrey->GetHeight();
	// A power of two shares no bit with its predecessor: 64 & 63 is 0, but 96 & 95 is 64. The
	// neighbour lookup below wraps with such a mask and would pick wrong texels for other sizes.
	if (w < 1 || h < 1 || (w & (w - 1)) || (h & (h - 1)))
		ThrowError_static("AddTexture", CStr("Bump maps need power-of-two sizes (%dx%d).", w, h).Str());

	// Heights (r + 2g + b) / 4 of every texel, read once.
	spCImage spRGBA = _pGrey->Convert(IMAGE_FORMAT_RGBA32, IMAGE_CONVERT_RGB);
	TList_Vector<fp32> lHeight;
	lHeight.SetLen(w * h);
	{
		const uint8* pMem = (const uint8*)spRGBA->Lock();
		if (!pMem)
			ThrowError_static("AddTexture", "Image has no pixels.");
		for (int y = 0; y < h; y++)
			for (int x = 0; x < w; x++)
			{
				const uint8* p = pMem + mint(y) * spRGBA->GetModulo() + x * 4;
				lHeight[y * w + x] = fp32((int(p[2]) + 2 * int(p[1]) + int(p[0])) >> 2);
			}
		spRGBA->Unlock();
	}
	// Coordinates wrap, so the right and bottom borders take their slope from the opposite side
	// and the map tiles. At width 64, x = 64 reads column 0.
	auto L = [&](int _x, int _y) { return lHeight[(_y & (h - 1)) * w + (_x & (w - 1))]; };

	spCImage spNormal = new CImage;
	if (!spNormal)
		ThrowMemError_static("AddTexture");
	spNormal->Create(w, h, IMAGE_FORMAT_RGB24, PLAIN_WORK_MEMMODEL);
	uint8* pOut = (uint8*)spNormal->Lock();
	// The constant is 1/255, which brings byte heights into 0 to 1 before the bump scale applies.
	const fp32 s = _BumpScale * 0.003921569f;
	for (int x = 0; x < w; x++)
		for (int y = 0; y < h; y++)
		{
			// The slope comes from a 2 x 2 block: X averages the horizontal differences of two
			// rows, Y the vertical ones of two columns. Flat ground gives the bytes 127, 127, 254.
			// With scale 1, a = c = 0 and b = d = 255, X is 1, Y is 0 and Len is 1.414, giving 37,
			// 127, 217.
			const fp32 a = L(x, y), b = L(x + 1, y), c = L(x, y + 1), d = L(x + 1, y + 1);
			const fp32 X = s * ((d - c) + (b - a)) * 0.5f;
			const fp32 Y = s * ((d - b) + (c - a)) * 0.5f;
			const fp32 Len = std::sqrt(X * X + Y * Y + 1.0f);
			fp32 v[3] = {(-X / Len + 1.0f) * 127.0f, (-Y / Len + 1.0f) * 127.0f, (1.0f / Len + 1.0f) * 127.0f};
			if (_bEnvironment)
			{
				// The environment form stretches x and y about the centre 128 by the factor that
				// would bring z to 255, then clamps them to a byte's range. The sloped example
				// above has k = 2.87: x falls to -261, is clamped to -128 and ends as 0, y ends as
				// 125, and z is fixed at 255.
				const fp32 k = 255.0f / (v[2] - 128.0f);
				for (int i = 0; i < 2; i++)
				{
					fp32 t = k * (v[i] - 128.0f);
					t = (t < -128.0f) ? -128.0f : (t > 127.0f ? 127.0f : t);
					v[i] = t + 128.0f;
				}
				v[2] = 255.0f;
			}
			int iv[3];
			for (int i = 0; i < 3; i++)
			{
				// Rounded to the nearest integer, where a plain cast would cut the fraction off.
				iv[i] = int(std::lround(v[i]));
				iv[i] = (iv[i] > 255) ? 255 : (iv[i] < 0 ? 0 : iv[i]);
			}
			// RGB-24 bytes are blue, green, red: x, y, z.
			uint8* p = pOut + mint(y) * spNormal->GetModulo() + x * 3;
			p[0] = uint8(iv[0]);
			p[1] = uint8(iv[1]);
			p[2] = uint8(iv[2]);
		}
	spNormal->Unlock();
	return spNormal;
}

spCImage CTextureContainer_Plain::ReadConverted(CStr _File, int _Convert, fp32 _BumpScale)
{
	spCImage spImage = new CImage;
	if (!spImage)
		ThrowMemError_static("AddTexture");
	spImage->Read(CRct(0, 0, 0, 0), _File, PLAIN_READ_MEMMODEL);

	// An unlisted conversion value falls to the default and returns the image just as it was read.
	switch (_Convert)
	{
	case CTC_TEXTURECONVERT_AFROMRGB:
	case CTC_TEXTURECONVERT_ALPHA:
	{
		spCImage spRGBA = new CImage;
		if (!spRGBA)
			ThrowMemError_static("AddTexture");
		spRGBA->Create(spImage->GetWidth(), spImage->GetHeight(), IMAGE_FORMAT_RGBA32, PLAIN_WORK_MEMMODEL);
		CImage::Convert(spImage, spRGBA, IMAGE_CONVERT_AFROMRGB);
		// Both alpha kinds first derive alpha from the colours in an RGBA-32 image; the pure alpha
		// kind then reduces that to a single 8-bit channel.
		spImage = (_Convert == CTC_TEXTURECONVERT_ALPHA) ? spRGBA->Convert(IMAGE_FORMAT_ALPHA8, IMAGE_CONVERT_RGBA) : spRGBA;
		break;
	}
	case CTC_TEXTURECONVERT_BUMP:
	case CTC_TEXTURECONVERT_BUMPENV:
	{
		// Reduced to one grey channel first, so colour and grey sources reach the height
		// calculation alike.
		spCImage spGrey = spImage->Convert(IMAGE_FORMAT_GRAY8, IMAGE_CONVERT_RGB);
		spImage = BuildNormalMap(spGrey, _BumpScale, _Convert == CTC_TEXTURECONVERT_BUMPENV);
		break;
	}
	default:
		break;
	}
	return spImage;
}

int CTextureContainer_Plain::AddConverted(spCImage _spImage, const CTC_TextureProperties& _Properties, CStr _Name)
{
	CheckName(_Name);
	spCTexture spTex = new CTexture;
	if (!spTex)
		ThrowMemError("AddTexture");
	spTex->m_Properties = _Properties;
	// Converted images get the full mipmap chain, which AddLODTextures relies on to find its
	// smaller levels.
	spTex->Create(_spImage, CTexture::GetMipMapLevels(_spImage->GetWidth(), _spImage->GetHeight(), 1), -1);
	if (_Name.Len())
		spTex->SetName(_Name.Str());
	return AddTexture(spTex);
}

int CTextureContainer_Plain::AddTexture(CStr _File, const CTC_TextureProperties& _Properties, CStr _Name, int _Convert, fp32 _BumpScale)
{
	// Checked before the file is read, so a name that is too long fails without that work.
	CheckName(_Name);
	return AddConverted(ReadConverted(_File, _Convert, _BumpScale), _Properties, _Name);
}

int CTextureContainer_Plain::AddLODTextures(CStr _File, const CTC_TextureProperties& _Properties, CStr _Name, int _Convert,
	fp32 _BumpScale, int _nLOD, int& _iAdded)
{
	// Each level of detail is a texture of its own, named by suffix and cut from a mipmap of the
	// first. A 256 x 256 file with _nLOD = 3 gives L0 at 256, L1 at 128 and L2 at 64, each with
	// its own chain.
	const int iL0 = AddTexture(_File, _Properties, _Name + "L0", _Convert, _BumpScale);
	// Set as soon as the first texture exists, so a caller that catches a later error still knows
	// where the additions began; nothing is removed here on failure.
	_iAdded = iL0;
	CTexture* pL0 = Texture(iL0);
	if (pL0->m_nMipmaps < _nLOD)
		ThrowError("AddTexture", "Invalid GENLOD count.");
	for (int i = 1; i < _nLOD; i++)
	{
		// A copy, so that the new texture does not share pixels with the first one's chain.
		spCImage spLevel = pL0->GetMipMap(i)->Duplicate();
		AddTexture(spLevel, _Properties, -1, _Name + CStr("L%d", i));
		pL0 = Texture(iL0);
	}
	return iL0;
}

void CTextureContainer_Plain::DeleteTexture(int _iLocal)
{
	// An index out of range is ignored without an error.
	if (_iLocal < 0 || _iLocal >= m_lspTextures.Len())
		return;
	m_spTC->FreeID(m_lspTextures[_iLocal]->m_TextureID);
	m_lspTextures[_iLocal]->m_TextureID = -1;
	m_lspTextures.Del(_iLocal);
	// The textures that moved down are registered again under their new local indices,
	// so their IDs keep reaching them.
	for (int i = _iLocal; i < m_lspTextures.Len(); i++)
	{
		CTexture* pTex = m_lspTextures[i];
		m_spTC->FreeID(pTex->m_TextureID);
		// Should AllocID throw, the texture is left with -1 and not with an ID already given back.
		pTex->m_TextureID = -1;
		// Deleting local 2 of 5 moves 3 and 4 to 2 and 3, and each takes whatever ID the context
		// returns. Read IDs again after a deletion, and don't rely on saved local indices.
		pTex->m_TextureID = m_spTC->AllocID(m_iTextureClass, i, pTex->m_Name[0] ? pTex->m_Name : nullptr);
	}
}

void CTextureContainer_Plain::Clear()
{
	// IDs go back before the list is emptied, because the context holds pointers to names stored
	// inside the textures. The palettes are left in place.
	for (int i = 0; i < m_lspTextures.Len(); i++)
		if (m_lspTextures[i] && m_spTC)
		{
			m_spTC->FreeID(m_lspTextures[i]->m_TextureID);
			m_lspTextures[i]->m_TextureID = -1;
		}
	m_lspTextures.Clear();
}

// ---------------------------------------------------------------------------------
// Compression
// ---------------------------------------------------------------------------------
void CTextureContainer_Plain::Compress(int _CompressType, fp32 _Quality)
{
	for (int i = 0; i < m_lspTextures.Len(); i++)
		m_lspTextures[i]->Compress(_CompressType, _Quality);
}

void CTextureContainer_Plain::Decompress()
{
	for (int i = 0; i < m_lspTextures.Len(); i++)
		m_lspTextures[i]->Decompress(true);
}

void CTextureContainer_Plain::Recompress(int _Mask, int _CompressType, fp32 _Quality)
{
	for (int i = 0; i < m_lspTextures.Len(); i++)
	{
		CTexture* pTex = m_lspTextures[i];
		// The mask is tested against the memory model of level 0; a texture sharing no bit with it
		// stays as it is.
		if (!(pTex->m_Image.GetMemModel() & _Mask))
			continue;
		pTex->Decompress(true);
		pTex->Compress(_CompressType, _Quality);
	}
}

// ---------------------------------------------------------------------------------
// Sub-containers
// ---------------------------------------------------------------------------------
TPtr<CTextureContainer_Plain> CTextureContainer_Plain::CreateSubContainer(uint8* _pSelect, int _nSelect)
{
	const int nPalettes = m_lspPalettes.Len();
	// Maps each palette index here to its index in the new container, -1 until copied, so a shared
	// palette is duplicated once. Selected textures using palettes 3, 3 and 0 yield 3 -> 0 and 0
	// -> 1.
	TList_Vector<int32> liNewPalette;
	liNewPalette.SetLen(nPalettes);
	for (int i = 0; i < nPalettes; i++)
		liNewPalette[i] = -1;

	spCTextureContainer_Plain spSub = new CTextureContainer_Plain;
	if (!spSub)
		ThrowMemError("CreateSubContainer");
	// A nonzero byte selects a texture, and those beyond the shorter of the two lengths are left
	// out. Copies are packed: selecting locals 1 and 4 makes them 0 and 1.
	for (int i = 0; i < m_lspTextures.Len() && i < _nSelect; i++)
	{
		if (!_pSelect[i])
			continue;
		CTexture* pTex = m_lspTextures[i];
		spCTexture spCopy = pTex->Duplicate();
		spSub->AddTexture(spCopy);
		const int p = pTex->m_iPalette;
		if (p == -1)
			continue;
		if (liNewPalette[p] < 0)
			liNewPalette[p] = spSub->AddPalette(m_lspPalettes[p]->Duplicate());
		// The copy is already in the new list, which shares the object, so setting the palette
		// afterwards still reaches it.
		spCopy->SetPalette(spSub->m_lspPalettes[liNewPalette[p]], liNewPalette[p]);
	}
	return spSub;
}

TPtr<CTextureContainer_Plain> CTextureContainer_Plain::CreateSubContainer(uint32*, int)
{
	return nullptr;
}
