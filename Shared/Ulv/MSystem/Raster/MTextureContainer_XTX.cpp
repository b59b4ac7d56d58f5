// The compile steps of the editable texture container: the ".xtx" texture compile
// with thumbnails and level-of-detail copies, filtering by name, quantisation to one
// palette, and the final conversion (complete mip chains, compression, 24-bit
// textures widened to 32 bits).
#include "Raster/MTextureContainer_Plain.h"
#include "Raster/MImage_Quantize.h"

#include "MDA_Hash.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Misc/MRegistry.h"
#include "Misc/MSubSystem.h"

namespace
{
constexpr int XTX_PLATFORM_PS2 = 2;
constexpr int XTX_THUMBNAIL_SIZE = 64;
constexpr int XTX_FILTER_BUCKET_BITS = 8;

// The level's pixels in a lockable image: a decompressed copy of a compressed level,
// else the level itself.
spCImage LevelPixels(CImage* _pLevel)
{
	spCImage spImage = new CImage;
	if (!spImage)
		ThrowMemError_static("ConvertTextures");
	if (_pLevel->IsCompressed())
		_pLevel->Decompress(spImage);
	else
		_pLevel->Duplicate(spImage);
	return spImage;
}
} // namespace

void CTextureContainer_Plain::GetPlatformCompression(bool _bVQ, int& _Method, fp32& _Quality)
{
	int Platform = 0;
	ISystemServices* pSystem = MSystem_GetServices();
	CRegistry* pRegistry = pSystem ? pSystem->GetRegistry() : nullptr;
	if (pRegistry)
		Platform = pRegistry->GetValuei("ZDK\\PLATFORM", 0);
	if (_bVQ || Platform == XTX_PLATFORM_PS2)
	{
		_Method = IMAGE_MEM_COMPRESSTYPE_VQ;
		_Quality = 0.1f;
	}
	else
	{
		_Method = IMAGE_MEM_COMPRESSTYPE_S3TC;
		_Quality = 0.8f;
	}
}

int CTextureContainer_Plain::AddThumbnail(CTexture* _pSource, CStr _Name)
{
	// The first level that fits 64 x 64, with the levels below it.
	int iLevel = 0;
	while (iLevel < _pSource->m_nMipmaps - 1 &&
		(_pSource->GetMipMap(iLevel)->GetWidth() > XTX_THUMBNAIL_SIZE || _pSource->GetMipMap(iLevel)->GetHeight() > XTX_THUMBNAIL_SIZE))
		iLevel++;
	CImage* pLevel = _pSource->GetMipMap(iLevel);
	const int iThumb = AddTexture(pLevel->Duplicate(), CTC_TextureProperties(),
		CTexture::GetMipMapLevels(pLevel->GetWidth(), pLevel->GetHeight(), 1), _Name);
	Texture(iThumb)->m_Properties.m_Flags |= CTC_TEXTUREFLAGS_NOMIPMAP | CTC_TEXTUREFLAGS_NOPICMIP;
	return iThumb;
}

// ---------------------------------------------------------------------------------
// XTX compile
// ---------------------------------------------------------------------------------
TPtr<CTextureContainer_Plain> CTextureContainer_Plain::XTXCompile(const CRegistry& _Node, CStr _BasePath)
{
	if (_BasePath.Len() && _BasePath.Str()[_BasePath.Len() - 1] != '\\' && _BasePath.Str()[_BasePath.Len() - 1] != '/')
		_BasePath += "\\";

	spCTextureContainer_Plain spThumbnails;
	if (_Node.GetValuei("THUMBNAILS", 0) != 0)
	{
		spThumbnails = new CTextureContainer_Plain;
		if (!spThumbnails)
			ThrowMemError("XTXCompile");
	}
	const int Compression = _Node.GetValuei("COMPRESSION", 80);
	const int PicMip = _Node.GetValuei("PICMIP", 0);
	const int DefaultLOD = _Node.GetValuei("GENLOD", 0);

	// Every name is checked before the first image is read: a name the container
	// cannot store fails the compile before any work.
	auto GetLOD = [DefaultLOD](const CRegistry* _pTexture) {
		int nLOD = DefaultLOD;
		for (int iKey = 0; iKey < _pTexture->GetNumChildren(); iKey++)
		{
			CTC_TextureProperties Unused;
			const CRegistry* pKey = _pTexture->GetChild(iKey);
			if (!Unused.Parse_XRG(*pKey) && pKey->GetThisName() == "GENLOD")
				nLOD = pKey->GetThisValuei();
		}
		return nLOD;
	};
	for (int iChild = 0; iChild < _Node.GetNumChildren(); iChild++)
	{
		const CRegistry* pTexture = _Node.GetChild(iChild);
		if (CStrBase::CompareNoCase(pTexture->GetThisName(), "TEXTURE") != 0)
			continue;
		const CStr Path = pTexture->GetValue("PATH", CStr());
		const CStr Name = Path.GetFilenameNoExt();
		if (Name.Len())
			CheckWriteName(GetLongestLODName(Name, GetLOD(pTexture)), ResolveScriptPath(_BasePath, Path));
	}

	// Build every texture of the node. An image that cannot be added is named with its
	// file in the log, the others are still read so that every such image is named,
	// and the compile fails before the compression.
	int nFailed = 0;
	CStr FirstFailure;
	for (int iChild = 0; iChild < _Node.GetNumChildren(); iChild++)
	{
		const CRegistry* pTexture = _Node.GetChild(iChild);
		if (CStrBase::CompareNoCase(pTexture->GetThisName(), "TEXTURE") != 0)
			continue;
		const CStr Path = pTexture->GetValue("PATH", CStr());
		const CStr Name = Path.GetFilenameNoExt();
		if (!Name.Len())
			continue;
		LogToSystemLog(CStr("Adding texture %s (%s)", Name.Str(), Path.Str()));

		CTC_TextureProperties Properties;
		Properties.m_PicMip = uint8(PicMip);
		const int nLOD = GetLOD(pTexture);
		for (int iKey = 0; iKey < pTexture->GetNumChildren(); iKey++)
			Properties.Parse_XRG(*pTexture->GetChild(iKey));

		const CStr File = ResolveScriptPath(_BasePath, Path);
		int iLocal = -1;
		try
		{
			if (nLOD > 0)
				AddLODTextures(File, Properties, Name, CTC_TEXTURECONVERT_NONE, 0.0f, nLOD, iLocal);
			else
				iLocal = AddTexture(File, Properties, Name, CTC_TEXTURECONVERT_NONE, 0.0f);
		}
		catch (CCExceptionMemory&)
		{
			throw;
		}
		catch (CCException& _Ex)
		{
			// The image was added and its node's level-of-detail count is wrong: that
			// stops the compile as it is.
			if (iLocal >= 0)
				throw;
			const CStr Failure = CStr("texture %s (%s): %s", Name.Str(), File.Str(), _Ex.GetMessage());
			LogToSystemLog(CStr("ERROR: Failed to add ") + Failure);
			if (!nFailed++)
				FirstFailure = Failure;
			continue;
		}

		if (spThumbnails && iLocal >= 0)
		{
			// "#" replaces the first character, so the name never grows.
			spThumbnails->AddThumbnail(Texture(iLocal), CStr("#") + CStr(Name.Str() + 1));
		}
	}

	if (nFailed)
		ThrowError("XTXCompile", CStr("%d textures could not be added, the first: %s", nFailed, FirstFailure.Str()).Str());

	// Compress for the platform, then convert what stayed uncompressed.
	int Method;
	fp32 DefaultQuality;
	GetPlatformCompression(_Node.GetValuei("VQ", 0) != 0, Method, DefaultQuality);
	if (Compression > 0)
		Compress(Method, fp32(Compression) * 0.01f);
	ConvertTextures(0, uint32(Method), DefaultQuality);
	return spThumbnails;
}

// ---------------------------------------------------------------------------------
// Conversion
// ---------------------------------------------------------------------------------
void CTextureContainer_Plain::ConvertTextures(uint32 _KeepFormats, uint32 _CompressType, fp32 _Quality)
{
	// Complete mip chains.
	for (int i = 0; i < m_lspTextures.Len(); i++)
	{
		CTexture* pTex = Texture(i);
		bool bMissing = false;
		for (int iLevel = 1; iLevel < pTex->m_nMipmaps; iLevel++)
			bMissing |= !pTex->GetMipMap(iLevel);
		if (!bMissing)
			continue;
		LogToSystemLog(CStr("Adding mipmaps to texture %s", pTex->m_Name));
		pTex->Create(LevelPixels(&pTex->m_Image), pTex->m_nMipmaps, pTex->m_Image.GetFormat());
	}

	Compress(int(_CompressType), _Quality);

	// 24-bit textures that stayed uncompressed become 32-bit.
	for (int i = 0; i < m_lspTextures.Len(); i++)
	{
		CImage Desc;
		int nMipmaps = 0;
		GetTextureDesc(i, &Desc, nMipmaps);
		if ((uint32(Desc.GetMemModel()) & _CompressType) || (uint32(Desc.GetFormat()) & _KeepFormats) ||
			Desc.GetFormat() != IMAGE_FORMAT_RGB24)
			continue;
		CTexture* pTex = Texture(i);
		LogToSystemLog(CStr("Converting %s from 24 bit texture to 32 bit ", pTex->m_Name));
		spCImage spCopy = LevelPixels(&pTex->m_Image);
		pTex->m_Image.Destroy();
		pTex->m_Image.Create(spCopy->GetWidth(), spCopy->GetHeight(), IMAGE_FORMAT_RGB32, spCopy->GetMemModel());
		CImage::Convert(spCopy, &pTex->m_Image, IMAGE_CONVERT_RGB);
		for (int iLevel = 1; iLevel < pTex->m_nMipmaps && iLevel < CTEXTURE_MAXMIPMAPS; iLevel++)
		{
			CImage* pLevel = pTex->GetMipMap(iLevel);
			if (pLevel)
				pTex->m_lspMipMaps[iLevel] = LevelPixels(pLevel)->Convert(IMAGE_FORMAT_RGB32, IMAGE_CONVERT_RGB);
		}
	}

	Compress(int(_CompressType), _Quality);
}

// ---------------------------------------------------------------------------------
// Filtering
// ---------------------------------------------------------------------------------
void CTextureContainer_Plain::FilterTextures(TList_Vector<CStr>* _pKeep)
{
	if (!_pKeep)
		return;
	const int nKeep = _pKeep->Len();
	CStringHashConst Hash;
	if (nKeep > 0)
	{
		Hash.Create(nKeep, true, XTX_FILTER_BUCKET_BITS);
		for (int i = 0; i < nKeep; i++)
			Hash.Insert(i, (*_pKeep)[i].Str());
	}

	TList_Vector<spCTexture> lspKept;
	for (int i = 0; i < m_lspTextures.Len(); i++)
	{
		CTexture* pTex = Texture(i);
		if (pTex->m_TextureID > 0)
			m_spTC->FreeID(pTex->m_TextureID);
		pTex->m_TextureID = -1;
		if (nKeep == 0 || Hash.GetIndex(pTex->m_Name) < 0)
			continue;
		const int n = lspKept.Add(m_lspTextures[i]);
		pTex->m_TextureID = m_spTC->AllocID(m_iTextureClass, n, pTex->m_Name[0] ? pTex->m_Name : nullptr);
	}
	m_lspTextures = lspKept;
}

// ---------------------------------------------------------------------------------
// Quantisation
// ---------------------------------------------------------------------------------
void CTextureContainer_Plain::Quantize(spCImagePalette _spPalette)
{
	if (!m_lspTextures.Len())
		return;
	TPtr<COctreeQuantize> spQuantizer = new COctreeQuantize;
	if (!spQuantizer)
		ThrowMemError("Quantize");
	if (_spPalette)
		spQuantizer->BuildFromPalette(_spPalette);
	else
	{
		spQuantizer->Begin();
		for (int i = 0; i < m_lspTextures.Len(); i++)
		{
			CTexture* pTex = Texture(i);
			for (int iLevel = 0; iLevel < pTex->m_nMipmaps; iLevel++)
				if (pTex->GetMipMap(iLevel))
					spQuantizer->Include(LevelPixels(pTex->GetMipMap(iLevel)));
		}
		spQuantizer->End();
	}

	// Every image the quantiser returns shares its one palette.
	spCImagePalette spShared;
	for (int i = 0; i < m_lspTextures.Len(); i++)
	{
		CTexture* pTex = Texture(i);
		for (int iLevel = 0; iLevel < pTex->m_nMipmaps && iLevel < CTEXTURE_MAXMIPMAPS; iLevel++)
		{
			CImage* pLevel = pTex->GetMipMap(iLevel);
			if (!pLevel)
				continue;
			spCImage spQuantized = spQuantizer->Quantize(LevelPixels(pLevel), 1);
			spShared = spQuantized->GetPalette();
			if (iLevel == 0)
			{
				pTex->m_Image.Destroy();
				spQuantized->Duplicate(&pTex->m_Image);
			}
			else
				pTex->m_lspMipMaps[iLevel] = spQuantized;
		}
		if (spShared)
			pTex->SetPalette(spShared, 0);
	}

	m_lspPalettes.Clear();
	if (spShared)
		m_lspPalettes.Add(spShared);
}
