// The texture record: building the mip chain with its sharpening and bump filters,
// copies, palettes, compression and level residency of streamed textures.
#include "Raster/MTexture.h"

#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cmath>
#include <cstring>

// Builds, copies, compresses and streams one texture whose level 0 is embedded in the object and
// whose smaller levels are separately allocated images. Create reduces an RGBA-32 working copy
// step by step, filters each reduced level and converts the results to the target format before it
// replaces the texture's own images. Streaming works on the same images: Virtual_Load fills a
// level from its recorded file offset and Virtual_Unload turns it back into a description.
// m_nMipmaps bounds the loops over levels, and m_LoadedMask must stay in step with which levels
// hold pixels.
MRTC_IMPLEMENT_DYNAMIC(CTexture, CReferenceCount);

namespace
{
// Working images of the mip chain and the filters: off-screen surfaces in system memory.
constexpr int TEXTURE_WORK_MEMMODEL = IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN;
// Levels read from files live as texture surfaces in system memory.
constexpr int TEXTURE_READ_MEMMODEL = IMAGE_MEM_SYSTEM | IMAGE_MEM_TEXTURE;

// Halves a side once per level and stops at 1, so a 16 x 4 texture has a level 3 of 2 x 1, where 4
// >> 3 alone would give 0.
int LevelSize(int _Size, int _iLevel)
{
	int s = _Size >> _iLevel;
	return (s < 1) ? 1 : s;
}

bool IsPaletteFormat(int _Format)
{
	return (_Format & IMAGE_FORMAT_PALETTE) != 0;
}

// Lock of an image for the length of a scope; unlocked however the scope is left.
class CTextureLock
{
public:
	CImage* m_pImage;
	uint8* m_pMem;
	explicit CTextureLock(CImage* _pImage) : m_pImage(_pImage), m_pMem((uint8*)_pImage->Lock()) {}
	~CTextureLock()
	{
		// A lock that returned null was never taken, so it must not be released.
		if (m_pMem)
			m_pImage->Unlock();
	}
	CTextureLock(const CTextureLock&) = delete;
	CTextureLock& operator=(const CTextureLock&) = delete;
};

// The mip filters take RGBA-32 or RGB-FLOAT images of one size and format, locked for
// the length of the filter.
int CheckFilterImages(CImage* _pSrc, CImage* _pDest)
{
	const int Format = _pSrc->GetFormat();
	if ((Format != IMAGE_FORMAT_RGBA32 && Format != IMAGE_FORMAT_RGB_FLOAT) || _pDest->GetFormat() != Format ||
		_pDest->GetWidth() != _pSrc->GetWidth() || _pDest->GetHeight() != _pSrc->GetHeight())
		ThrowError_static("Sharpen", "Unsupported format.");
	return Format;
}

// Member order matters here: m_Format is declared first, so the format and size check runs before
// either image is locked. If the second lock or the null test fails, the members already
// constructed are destroyed and release their locks.
class CFilterImages
{
public:
	int m_Format;
	CTextureLock m_Src;
	CTextureLock m_Dst;
	CFilterImages(CImage* _pSrc, CImage* _pDest) : m_Format(CheckFilterImages(_pSrc, _pDest)), m_Src(_pSrc), m_Dst(_pDest)
	{
		if (!m_Src.m_pMem || !m_Dst.m_pMem)
			ThrowError_static("Sharpen", "Image has no pixels.");
	}
};

spCImage NewImage(const char* _pFunction)
{
	spCImage spImage = new CImage;
	if (!spImage)
		ThrowMemError_static(_pFunction);
	return spImage;
}
} // namespace

// The level count starts at 0, so Virtual_Load rejects every level until the texture has been
// created or described by a reader.
CTexture::CTexture()
	: m_TextureID(-1), m_iPalette(-1), m_PaletteFilePos(0), m_nMipmaps(0), m_MipTableFilePos(0), m_LoadedMask(0),
	  m_FilePos(0)
{
	memset(m_Name, 0, sizeof(m_Name));
	memset(m_lMipMapFilePos, 0, sizeof(m_lMipMapFilePos));
}

CTexture::~CTexture()
{
}

void CTexture::SetName(const char* _pName)
{
	size_t Len = _pName ? strlen(_pName) : 0;
	// The length is tested before the old name is cleared, so a name that is too long leaves the
	// texture unchanged. A null pointer counts as an empty name.
	if (Len > size_t(CTEXTURE_MAXNAMELEN))
		ThrowError("SetName", "Too long texture-name.");
	// Clearing the whole buffer also supplies the terminator, since at most 31 of its 32 bytes are
	// copied.
	memset(m_Name, 0, sizeof(m_Name));
	if (Len)
		memcpy(m_Name, _pName, Len);
}

CImage* CTexture::GetMipMap(int _iLevel)
{
	if (_iLevel == 0)
		return &m_Image;
	// The bound is the array size, not m_nMipmaps, so a level past the chain but below 12 gives
	// whatever its slot holds, normally null.
	if (_iLevel < 0 || _iLevel >= CTEXTURE_MAXMIPMAPS)
		return nullptr;
	return m_lspMipMaps[_iLevel];
}

// ---------------------------------------------------------------------------------
// Palettes
// ---------------------------------------------------------------------------------
bool CTexture::IsPalettized()
{
	if (IsPaletteFormat(m_Image.GetFormat()))
		return true;
	// VQ data has no palette bit in its format, so the palette carried by the image decides.
	if (m_Image.GetMemModel() & IMAGE_MEM_COMPRESSTYPE_VQ)
		return m_Image.GetPalette() != nullptr;
	return false;
}

void CTexture::SetPalette(spCImagePalette _spPalette, int _iPalette)
{
	if (!IsPalettized())
		return;
	m_Image.SetPalette(_spPalette);
	// The second bound protects the array, because m_nMipmaps is a public field that is not tied
	// to the array size.
	for (int i = 1; i < m_nMipmaps && i < CTEXTURE_MAXMIPMAPS; i++)
		if (m_lspMipMaps[i])
			m_lspMipMaps[i]->SetPalette(_spPalette);
	m_spPalette = _spPalette;
	m_iPalette = _iPalette;
}

// ---------------------------------------------------------------------------------
// Mip chain
// ---------------------------------------------------------------------------------
int CTexture::GetMipMapLevels(int _Width, int _Height, int _MinSize)
{
	// A power of two has a single bit set, so v & (v - 1) is 0: 64 & 63 is 0, while 96 & 95 is 64
	// and throws.
	if (_Width < 1 || (_Width & (_Width - 1)))
		ThrowError_static("CTextureContext::GetMipMapLevels", "Not 2^x width.");
	if (_Height < 1 || (_Height & (_Height - 1)))
		ThrowError_static("CTextureContext::GetMipMapLevels", "Not 2^x height.");
	if (_MinSize < 1)
		_MinSize = 1;
	auto Log2 = [](int _v) {
		int n = 0;
		while (_v > 1)
		{
			_v >>= 1;
			n++;
		}
		return n;
	};
	// A 256 x 64 texture with a minimum of 16 gives 16 and 4, so logs 4 and 2 and 5 levels. A
	// minimum above both sides divides to 0, whose log here is 0, leaving one level.
	int a = Log2(_Width / _MinSize);
	int b = Log2(_Height / _MinSize);
	return 1 + ((a > b) ? a : b);
}

void CTexture::Sharpen(CImage* _pSrc, CImage* _pDest)
{
	// The weights add up to 1 (2.2 - 4 * 0.2 - 4 * 0.1), so flat areas keep their value and only
	// differences between neighbours grow.
	static const fp32 s_Kernel[3][3] = {{-0.1f, -0.2f, -0.1f}, {-0.2f, 2.2f, -0.2f}, {-0.1f, -0.2f, -0.1f}};
	CFilterImages Images(_pSrc, _pDest);
	const int Format = Images.m_Format;
	const int w = _pSrc->GetWidth();
	const int h = _pSrc->GetHeight();
	const CTextureLock& Src = Images.m_Src;
	const CTextureLock& Dst = Images.m_Dst;
	const int SrcModulo = _pSrc->GetModulo();
	const int DstModulo = _pDest->GetModulo();
	const int nChannels = (Format == IMAGE_FORMAT_RGBA32) ? 4 : 3;

	for (int y = 0; y < h; y++)
		for (int x = 0; x < w; x++)
		{
			fp32 Sum[4] = {0, 0, 0, 0};
			for (int ky = 0; ky < 3; ky++)
			{
				// The offsets wrap: the level is treated as a tile.
				const int sy = (y + ky - 1 + h) % h;
				for (int kx = 0; kx < 3; kx++)
				{
					const int sx = (x + kx - 1 + w) % w;
					const fp32 k = s_Kernel[ky][kx];
					const uint8* pRow = Src.m_pMem + mint(sy) * SrcModulo;
					for (int c = 0; c < nChannels; c++)
					{
						if (Format == IMAGE_FORMAT_RGBA32)
							Sum[c] += k * fp32(pRow[sx * 4 + c]);
						else
						{
							fp32 v;
							// Float pixels are 12 bytes, three channels of four, and are copied
							// out bytewise so that the byte pointer is not read as a float.
							memcpy(&v, pRow + sx * 12 + c * 4, 4);
							Sum[c] += k * v;
						}
					}
				}
			}
			uint8* pOut = Dst.m_pMem + mint(y) * DstModulo;
			for (int c = 0; c < nChannels; c++)
			{
				// Negative sums are cut to 0 in both formats, but only bytes get an upper limit. A
				// value of 200 among neighbours of 100 gives 440 - 80 - 40 = 320, stored as 255 in
				// RGBA-32 and kept as 320 in RGB-FLOAT.
				fp32 v = (Sum[c] < 0.0f) ? 0.0f : Sum[c];
				if (Format == IMAGE_FORMAT_RGBA32)
				{
					int i = int(std::lround(v));
					pOut[x * 4 + c] = uint8((i > 255) ? 255 : i);
				}
				else
					memcpy(pOut + x * 12 + c * 4, &v, 4);
			}
		}
}

void CTexture::NormalizeBump(CImage* _pSrc, CImage* _pDest)
{
	CFilterImages Images(_pSrc, _pDest);
	const int Format = Images.m_Format;
	const int w = _pSrc->GetWidth();
	const int h = _pSrc->GetHeight();
	const CTextureLock& Src = Images.m_Src;
	const CTextureLock& Dst = Images.m_Dst;

	for (int y = 0; y < h; y++)
	{
		const uint8* pIn = Src.m_pMem + mint(y) * _pSrc->GetModulo();
		uint8* pOut = Dst.m_pMem + mint(y) * _pDest->GetModulo();
		for (int x = 0; x < w; x++)
		{
			// Byte channels are centred on 127, while float channels are already signed and are
			// used as they are.
			fp32 v[3];
			if (Format == IMAGE_FORMAT_RGBA32)
				for (int c = 0; c < 3; c++)
					v[c] = fp32(pIn[x * 4 + c]) - 127.0f;
			else
				memcpy(v, pIn + x * 12, 12);
			const fp32 Len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
			// A zero vector has no direction and is left at zero, which avoids a division by zero.
			// In bytes it is written back as 127, 127, 127.
			if (Len > 0.0f)
				for (int c = 0; c < 3; c++)
					v[c] /= Len;
			if (Format == IMAGE_FORMAT_RGBA32)
			{
				for (int c = 0; c < 3; c++)
				{
					// This reverses the centring on read: the components -1, 0 and 1 become 0, 127
					// and 254. The pixel (127, 127, 254) decodes to (0, 0, 127), normalises to (0,
					// 0, 1) and comes back unchanged.
					int i = int((v[c] + 1.0f) * 127.0f);
					pOut[x * 4 + c] = uint8((i > 255) ? 255 : (i < 0 ? 0 : i));
				}
				pOut[x * 4 + 3] = 255;
			}
			else
				memcpy(pOut + x * 12, v, 12);
		}
	}
}

// The bump flag in m_Properties selects the filter, so the properties must be set before this
// call. Working images are held in locals until the end, so a failed conversion or filter leaves
// the old levels in place.
void CTexture::Create(spCImage _spSource, int _MaxLevels, int _Format)
{
	MRTC_ProfileScope Scope("CTexture::Create", "IGNORE");
	if (!_spSource)
		ThrowError("Create", "NULL source image.");
	CImage* pSrc = _spSource;
	const int w = pSrc->GetWidth();
	const int h = pSrc->GetHeight();
	const int Format = (_Format == -1) ? pSrc->GetFormat() : _Format;
	spCImagePalette spSrcPal = pSrc->GetPalette();

	// The size is checked before anything of this texture changes.
	int nLevels = GetMipMapLevels(w, h, 1);
	// The full chain is tested before _MaxLevels shortens it, so a side of 4096 (13 levels) throws
	// even when fewer levels are asked for.
	if (nLevels > CTEXTURE_MAXMIPMAPS)
		ThrowError("Create", CStr("Too large texture (%dx%d)", w, h).Str());
	if (_MaxLevels < nLevels)
		nLevels = (_MaxLevels < 1) ? 1 : _MaxLevels;

	// An RGBA-32 copy of the source is the start of the reduction.
	spCImage spWork = NewImage("Create");
	spWork->Create(w, h, IMAGE_FORMAT_RGBA32, TEXTURE_WORK_MEMMODEL);
	CImage::Convert(pSrc, spWork, IMAGE_CONVERT_RGBA);

	// Level 0 as given.
	spCImage spLevel0 = NewImage("Create");
	spLevel0->Create(w, h, pSrc->GetFormat(), TEXTURE_WORK_MEMMODEL, IsPaletteFormat(pSrc->GetFormat()) ? spSrcPal : nullptr);
	CImage::Convert(pSrc, spLevel0, IMAGE_CONVERT_RGBA);

	// Each level is reduced from the unfiltered level above it, then filtered.
	spCImage lspFiltered[CTEXTURE_MAXMIPMAPS];
	const bool bBump = (m_Properties.m_Flags & CTC_TEXTUREFLAGS_BUMPMAP) != 0;
	for (int i = 1; i < nLevels; i++)
	{
		spCImage spReduced = NewImage("Create");
		spReduced->Create(LevelSize(w, i), LevelSize(h, i), IMAGE_FORMAT_RGBA32, TEXTURE_WORK_MEMMODEL);
		// A side that has reached 1 cannot be halved again, so only the other one is reduced. Both
		// cannot be 1 here, because the level count comes from the larger side.
		if (spWork->GetWidth() == 1)
			CImage::StretchHalfY(spWork, spReduced);
		else if (spWork->GetHeight() == 1)
			CImage::StretchHalfX(spWork, spReduced);
		else
			CImage::StretchHalf(spWork, spReduced);

		spCImage spFiltered = NewImage("Create");
		spFiltered->Create(*spReduced);
		if (bBump)
			NormalizeBump(spReduced, spFiltered);
		else
			Sharpen(spReduced, spFiltered);
		lspFiltered[i] = spFiltered;
		// The next step starts from the unfiltered image; carrying on from the filtered one would
		// sharpen the smaller levels again and again.
		spWork = spReduced;
	}

	// Every level in the target format.
	const int ConvertType = (Format & IMAGE_FORMAT_ALPHAMASK) ? IMAGE_CONVERT_RGBA : IMAGE_CONVERT_RGB;
	spCImagePalette spTargetPal = IsPaletteFormat(Format) ? spSrcPal : nullptr;
	spCImage lspLevels[CTEXTURE_MAXMIPMAPS];
	for (int i = 0; i < nLevels; i++)
	{
		spCImage spOut = NewImage("Create");
		spOut->Create(LevelSize(w, i), LevelSize(h, i), Format, TEXTURE_WORK_MEMMODEL, spTargetPal);
		CImage::Convert(i ? lspFiltered[i].Get() : spLevel0.Get(), spOut, ConvertType);
		lspLevels[i] = spOut;
	}

	// Level 0 is an embedded object, so its content has to be copied in, whereas the other levels
	// are replaced by swapping pointers.
	m_Image.Destroy();
	lspLevels[0]->Duplicate(&m_Image);
	if (spTargetPal)
		m_Image.SetPalette(spTargetPal);
	// The loop runs over the whole array so that levels of an earlier, longer chain are dropped.
	for (int i = 1; i < CTEXTURE_MAXMIPMAPS; i++)
		m_lspMipMaps[i] = (i < nLevels) ? lspLevels[i] : nullptr;
	m_nMipmaps = nLevels;
	// One bit is set per level: 5 levels give 0x1F and the full 12 give 0xFFF.
	m_LoadedMask = uint16((1 << nLevels) - 1);
	if (spTargetPal)
		m_spPalette = spTargetPal;
}

// ---------------------------------------------------------------------------------
// Copies
// ---------------------------------------------------------------------------------
TPtr<CTexture> CTexture::Duplicate()
{
	TPtr<CTexture> spCopy = new CTexture;
	if (!spCopy)
		ThrowMemError("Duplicate");
	m_Image.Duplicate(&spCopy->m_Image);
	for (int i = 1; i < m_nMipmaps && i < CTEXTURE_MAXMIPMAPS; i++)
		if (m_lspMipMaps[i])
			spCopy->m_lspMipMaps[i] = m_lspMipMaps[i]->Duplicate();
	// The levels of the copy are tied to the palette of the copy's own level 0, so that they share
	// one palette object. The palette index stays at -1.
	if (IsPalettized())
	{
		spCImagePalette spPal = spCopy->m_Image.GetPalette();
		if (spPal)
		{
			for (int i = 1; i < m_nMipmaps && i < CTEXTURE_MAXMIPMAPS; i++)
				if (spCopy->m_lspMipMaps[i])
					spCopy->m_lspMipMaps[i]->SetPalette(spPal);
			spCopy->m_spPalette = spPal;
		}
	}
	spCopy->m_nMipmaps = m_nMipmaps;
	memcpy(spCopy->m_Name, m_Name, sizeof(m_Name));
	spCopy->m_Properties = m_Properties;
	spCopy->m_LoadedMask = uint16((1 << m_nMipmaps) - 1);
	return spCopy;
}

// ---------------------------------------------------------------------------------
// Compression
// ---------------------------------------------------------------------------------
bool CTexture::IsCompressed()
{
	return (m_Image.GetMemModel() & IMAGE_MEM_COMPRESSED) != 0;
}

void CTexture::Compress(int _Compression, fp32 _Quality)
{
	// IsCompressed looks at level 0 alone, so a texture whose level 0 was too small to compress
	// passes this test again on a later call; the loop below therefore checks each level for
	// itself.
	if ((m_Properties.m_Flags & CTC_TEXTUREFLAGS_NOCOMPRESS) || IsCompressed())
		return;

	// Level 0 only when it is larger than 256 pixels: small textures gain nothing.
	if (m_Image.CanCompress(_Compression) && int64(m_Image.GetWidth()) * m_Image.GetHeight() > 256)
	{
		LogToSystemLog(CStr("Compressnig %s", m_Name));
		spCImage spTmp = NewImage("Compress");
		// The result goes to a separate image, so level 0 keeps its data if the compression
		// throws.
		m_Image.Compress(_Compression, _Quality, spTmp, this);
		m_Image.Destroy();
		spTmp->Duplicate(&m_Image);
	}
	for (int i = 1; i < m_nMipmaps && i < CTEXTURE_MAXMIPMAPS; i++)
	{
		CImage* pLevel = m_lspMipMaps[i];
		if (!pLevel || pLevel->IsCompressed() || !pLevel->CanCompress(_Compression))
			continue;
		spCImage spTmp = NewImage("Compress");
		pLevel->Compress(_Compression, _Quality, spTmp, this);
		m_lspMipMaps[i] = spTmp;
	}
}

void CTexture::Decompress(bool _bAllLevels)
{
	if (IsCompressed())
	{
		spCImage spTmp = NewImage("Decompress");
		m_Image.Decompress(spTmp);
		m_Image.Destroy();
		spTmp->Duplicate(&m_Image);
		// When the unpacked image has a palette format, it is given the texture's palette again.
		if (m_spPalette && IsPaletteFormat(m_Image.GetFormat()))
			m_Image.SetPalette(m_spPalette);
	}
	if (!_bAllLevels)
		return;
	for (int i = 1; i < m_nMipmaps && i < CTEXTURE_MAXMIPMAPS; i++)
	{
		CImage* pLevel = m_lspMipMaps[i];
		if (!pLevel || !pLevel->IsCompressed())
			continue;
		spCImage spTmp = NewImage("Decompress");
		pLevel->Decompress(spTmp);
		m_lspMipMaps[i] = spTmp;
	}
}

// ---------------------------------------------------------------------------------
// Streaming
// ---------------------------------------------------------------------------------
void CTexture::RecordCorrupt(const CCException& _Exception)
{
	CDiskUtil::AddCorrupt(dynamic_cast<const CCExceptionFile*>(&_Exception) ? 2 : 1);
}

int CTexture::Virtual_IsLoaded(int _iLevel)
{
	if (_iLevel < 0 || _iLevel >= CTEXTURE_MAXMIPMAPS)
		return 0;
	return (m_LoadedMask >> _iLevel) & 1;
}

void CTexture::Virtual_Load(CCFile* _pFile, int _iLevel)
{
	// This check stands outside the try block, so a wrong level number throws without being
	// recorded as file corruption.
	if (_iLevel < 0 || _iLevel >= m_nMipmaps || _iLevel >= CTEXTURE_MAXMIPMAPS)
		ThrowError("Virtual_Load", CStr("Invalid mipmap level %d (%d levels).", _iLevel, m_nMipmaps).Str());
	if (Virtual_IsLoaded(_iLevel))
		return;
	try
	{
		// The palette is read once and must come before the level, whose Read takes it. It is
		// stored in m_spPalette only after all 256 colours have arrived, so a short file leaves it
		// null and a later call tries again.
		if (m_PaletteFilePos && !m_spPalette)
		{
			spCImagePalette spPal = new CImagePalette(256);
			if (!spPal)
				ThrowMemError("Read");
			CPixel32 lColors[256];
			_pFile->Seek(int32(m_PaletteFilePos));
			_pFile->ReadLE((uint32*)lColors, 256);
			spPal->SetPalette(lColors, 0, 256);
			m_spPalette = spPal;
		}

		CImage* pLevel;
		uint32 Pos;
		if (_iLevel == 0)
		{
			pLevel = &m_Image;
			Pos = m_FilePos;
		}
		else
		{
			if (!m_lspMipMaps[_iLevel])
				m_lspMipMaps[_iLevel] = NewImage("Virtual_Load");
			pLevel = m_lspMipMaps[_iLevel];
			Pos = m_lMipMapFilePos[_iLevel];
		}
		// An image that has a memory model and is not virtual is taken to hold its pixels already;
		// only its bit is set.
		if (!pLevel->GetMemModel() || (pLevel->GetMemModel() & IMAGE_MEM_VIRTUAL))
		{
			_pFile->Seek(int32(Pos));
			pLevel->Read(_pFile, TEXTURE_READ_MEMMODEL, m_spPalette);
		}
		// The bit is set last, so a level whose read threw still counts as not loaded.
		m_LoadedMask |= uint16(1 << _iLevel);
	}
	catch (CCException& _Ex)
	{
		RecordCorrupt(_Ex);
		// A bare throw passes on the original exception object with its derived type intact.
		throw;
	}
}

void CTexture::Virtual_Load(CCFile* _pFile)
{
	Virtual_Load(_pFile, 0);
}

void CTexture::Virtual_Unload(int _iLevel)
{
	if (_iLevel < 0 || _iLevel >= CTEXTURE_MAXMIPMAPS)
		return;
	// The bit is cleared first, so the level counts as unloaded even when there is no image to
	// make virtual.
	m_LoadedMask &= uint16(~(1 << _iLevel));
	CImage* pLevel = GetMipMap(_iLevel);
	if (!pLevel || !pLevel->GetFormat())
		return;
	// The description stays; the pixels go.
	pLevel->CreateVirtual(pLevel->GetWidth(), pLevel->GetHeight(), pLevel->GetFormat(), pLevel->GetMemModel(),
		pLevel->GetPalette());
}

void CTexture::Virtual_Unload()
{
	for (int i = 0; i < m_nMipmaps && i < CTEXTURE_MAXMIPMAPS; i++)
		Virtual_Unload(i);
	// This also clears bits that lie beyond m_nMipmaps, which the loop does not reach.
	m_LoadedMask = 0;
}
