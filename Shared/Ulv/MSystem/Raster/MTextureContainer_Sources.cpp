// Filling the editable texture container from text and from compiled containers:
// texture key scripts and their nodes, one-line texture descriptions, and the image
// list of XTC files.
#include "Raster/MTextureContainer_Plain.h"
#include "Raster/MTextureContainer_VirtualXTC.h"

#include "MDA_KeyContainer.h"
#include "MDataFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cstring>

namespace
{
// Both the colour count a PALETTE entry must declare and the base of its smallest size, 256 * 4 =
// 1024 bytes.
constexpr int SOURCES_PALETTE_COLORS = 256;
constexpr int SOURCES_MAX_PICMIP = 16;
// One-line descriptions are read as texture surfaces in system memory.
constexpr int SCRIPTLINE_READ_MEMMODEL = IMAGE_MEM_SYSTEM | IMAGE_MEM_TEXTURE;
constexpr int SCRIPTLINE_WORK_MEMMODEL = IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN;

// A script path that names its own root (a leading separator, a drive or a share, or
// any colon) replaces the base; any other is appended to it.
bool ReplacesBase(const CStr& _Path)
{
	return CDiskUtil::IsAbsolutePath(_Path) || _Path.Find(":") >= 0;
}


// The text between the first pair of double quotes of a field; empty without a pair.
CStr Quoted(const CStr& _Field)
{
	// Only what stands between the quotes counts; anything around them is dropped. For the field `
	// "AB" ` the opening quote is at 1 and the closing one at 4, so Left gets 4 - 1 - 1 = 2
	// characters. A lone quote gives an empty string, the same as no quote.
	const char* p = _Field.Str();
	const char* pOpen = strchr(p, '"');
	if (!pOpen)
		return CStr();
	const char* pClose = strchr(pOpen + 1, '"');
	if (!pClose)
		return CStr();
	return CStr(pOpen + 1).Left(int(pClose - pOpen - 1));
}

} // namespace

// ---------------------------------------------------------------------------------
// Texture key scripts
// ---------------------------------------------------------------------------------
CStr CTextureContainer_Plain::ResolveScriptPath(const CStr& _Base, const CStr& _Path)
{
	// Plain concatenation with no separator added: "Tex/" and "a.tga" give "Tex/a.tga", but "Tex"
	// would give "Texa.tga". BASEDIR values therefore have to end in a separator too.
	return ReplacesBase(_Path) ? _Path : _Base + _Path;
}

void CTextureContainer_Plain::CheckWriteName(const CStr& _Name, const CStr& _File, const CStr& _Script)
{
	// A name of exactly the limit passes. This limit is stricter than the one for names held in
	// memory, so a name AddTexture accepts can still be refused here.
	if (_Name.Len() <= CTEXTURE_MAXWRITENAMELEN)
		return;
	CStr Message = CStr("Texture names can't have more than 23 characters. (%s) Image: %s", _Name.Str(), _File.Str());
	if (_Script.Len())
		Message += CStr(", script: %s", _Script.Str());
	ThrowError_static("AddTexture", Message.Str());
}

CStr CTextureContainer_Plain::GetLongestLODName(const CStr& _Name, int _nLOD)
{
	// The last copy has the highest number and so the longest suffix; checking it covers the
	// others. With a 21-character name, 10 copies end in "L9" (23 characters) and 11 copies end in
	// "L10" (24).
	return (_nLOD > 0) ? _Name + CStr("L%i", _nLOD - 1) : _Name;
}

namespace
{
// The name, image path and level-of-detail count of a texture node, as AddFromKeys
// takes them.
void GetNodeName(CKeyContainer* _pKeys, CStr& _Name, CStr& _Path, int& _nLOD)
{
	// Only the count is reset here; the caller passes _Name and _Path in empty, and a missing key
	// leaves them so. The path is returned as written, not yet resolved. NAME is upper-cased as in
	// AddFromKeys: keep the two in step, or the early check in AddFromScript tests another name
	// than the one added.
	_nLOD = 0;
	for (int i = 0; i < _pKeys->GetnKeys(); i++)
	{
		const CStr Key = _pKeys->GetKeyName(i);
		if (Key == "NAME")
			_Name = _pKeys->GetKeyValue(i).UpperCase();
		else if (Key == "PATH")
			_Path = _pKeys->GetKeyValue(i);
		else if (Key == "GENLOD")
			_nLOD = _pKeys->GetKeyValue(i).Val_int();
	}
}
} // namespace

int CTextureContainer_Plain::AddFromScript(CStr _File)
{
	spCKeyContainerNode spRoot = new CKeyContainerNode;
	if (!spRoot)
		ThrowMemError("AddFromScript");
	spRoot->ReadFromScript(_File);

	const int nBefore = m_lspTextures.Len();
	// BASEDIR keys build on each other in key order: from the folder "S/", the values "A/" and
	// "B/" give "S/A/B/", while an absolute value discards what was gathered so far. All of them
	// are applied before any child is looked at.
	CStr Base = _File.GetPath();
	CKeyContainer* pRootKeys = spRoot->m_spKeys;
	for (int i = 0; i < pRootKeys->GetnKeys(); i++)
		if (pRootKeys->GetKeyName(i) == "BASEDIR")
			Base = ResolveScriptPath(Base, pRootKeys->GetKeyValue(i));

	// Every name is checked before the first image is read.
	for (int i = 0; i < spRoot->GetNumChildren(); i++)
	{
		CStr Name, Path;
		int nLOD = 0;
		GetNodeName(spRoot->GetChild(i)->m_spKeys, Name, Path, nLOD);
		// Nodes without a name or path are passed over because AddFromKeys ignores them with a
		// warning. A node whose image does not exist is still checked here, so its overlong name
		// stops the whole script, while AddFromKeys by itself would log the missing file and go
		// on.
		if (Name.Len() && Path.Len())
			CheckWriteName(GetLongestLODName(Name, nLOD), ResolveScriptPath(Base, Path), _File);
	}
	for (int i = 0; i < spRoot->GetNumChildren(); i++)
		AddFromKeys(spRoot->GetChild(i)->m_spKeys, Base);
	return nBefore;
}

int CTextureContainer_Plain::AddFromKeys(CKeyContainer* _pKeys, CStr _BasePath)
{
	CStr Name, Path;
	CTC_TextureProperties Properties;
	int nLOD = 0;
	int Convert = CTC_TEXTURECONVERT_NONE;
	fp32 BumpScale = 1.0f;
	bool bAutoCrop = false;
	for (int i = 0; i < _pKeys->GetnKeys(); i++)
	{
		const CStr Key = _pKeys->GetKeyName(i);
		const CStr Value = _pKeys->GetKeyValue(i);
		// The first branch that matches takes the key, so NAME, PATH and PICMIP never reach
		// Properties.Parse, and GENLOD and the keys after it are tried only when Parse returns
		// false. A repeated NAME or PATH overrides the earlier one.
		if (Key == "NAME")
			Name = Value.UpperCase();
		else if (Key == "PATH")
			Path = ResolveScriptPath(_BasePath, Value);
		else if (Key == "PICMIP")
		{
			const int PicMip = Value.Val_int();
			// Clamped before the cast to uint8: -3 becomes 0 and 40 becomes 16, whereas an
			// unclamped 256 would wrap to 0.
			Properties.m_PicMip = uint8((PicMip < 0) ? 0 : (PicMip > SOURCES_MAX_PICMIP ? SOURCES_MAX_PICMIP : PicMip));
		}
		else if (Properties.Parse(Key, Value))
		{
		}
		else if (Key == "GENLOD")
			nLOD = Value.Val_int();
		else if (Key == "CONVERT")
			Convert = Value.TranslateInt(CTC_TextureProperties::ms_TxtConvertTranslate);
		else if (Key == "BUMPSCALE")
			BumpScale = fp32(Value.Val_fp8());
		else if (Key == "AUTOCROP")
			bAutoCrop = CStrBase::CompareNoCase(Value, "true") == 0;
	}
	// Done after the loop so that the flag is set whatever the order of the keys, and OR-ed in so
	// that other flags are kept.
	if (_pKeys->GetnKeys() > 0 && (Convert == CTC_TEXTURECONVERT_BUMP || Convert == CTC_TEXTURECONVERT_BUMPENV))
		Properties.m_Flags |= CTC_TEXTUREFLAGS_BUMPMAP;

	if (!Name.Len() || !Path.Len())
	{
		LogToSystemLog(CStr("WARNING: Ignoring texture: NAME '%s', PATH: '%s'", Name.Str(), Path.Str()));
		return -1;
	}
	if (!CDiskUtil::FileExists(Path))
	{
		LogToSystemLog(CStr("WARNING: Texture not found: NAME '%s', PATH: '%s'", Name.Str(), Path.Str()));
		return -1;
	}
	// Stands outside the try block so that the exception reaches the caller; inside, the catch
	// would reduce it to a log line.
	CheckWriteName(GetLongestLODName(Name, nLOD), Path);
	LogToSystemLog(CStr("Adding texture %s (%s)", Name.Str(), Path.Str()));

	int iResult = -1;
	try
	{
		// iResult is passed by reference, so an index stored before AddLODTextures throws survives
		// the catch and is returned. AUTOCROP has no effect on this branch.
		if (nLOD > 0)
			AddLODTextures(Path, Properties, Name, Convert, BumpScale, nLOD, iResult);
		else
		{
			spCImage spImage = ReadConverted(Path, Convert, BumpScale);
			// Cropped before the mip chain is made, so every level shows the crop.
			if (bAutoCrop)
				AutoCrop(spImage);
			iResult = AddConverted(spImage, Properties, Name);
		}
	}
	catch (CCException&)
	{
		LogToSystemLog(CStr("WARNING: Failed to add texture: NAME '%s', PATH: '%s'", Name.Str(), Path.Str()));
	}
	return iResult;
}

void CTextureContainer_Plain::AutoCrop(spCImage& _spImage)
{
	if (!_spImage || _spImage->GetFormat() != IMAGE_FORMAT_RGBA32)
		return;
	const int w = _spImage->GetWidth();
	const int h = _spImage->GetHeight();
	const uint8* pMem = (const uint8*)_spImage->Lock();
	if (!pMem)
		return;
	int dx = 0, dy = 0;
	for (int y = 0; y < h; y++)
	{
		// Rows are stepped by the image's modulo, not by w * 4, since a row in memory may be
		// longer than its pixels. Alpha is the fourth byte of each pixel.
		const uint8* pRow = pMem + mint(y) * _spImage->GetModulo();
		for (int x = 0; x < w; x++)
			if (pRow[x * 4 + 3])
			{
				// Twice the distance from the centre is the width of a centred span reaching that
				// pixel. With w = 64, a visible pixel at x = 20 gives 2 * 12 = 24. dx and dy keep
				// the largest span found on each axis.
				const int ax = 2 * ((x > w / 2) ? x - w / 2 : w / 2 - x);
				const int ay = 2 * ((y > h / 2) ? y - h / 2 : h / 2 - y);
				dx = (ax > dx) ? ax : dx;
				dy = (ay > dy) ? ay : dy;
			}
	}
	_spImage->Unlock();
	if (dx < 1 || dy < 1)
	{
		LogToSystemLog("WARNING: No visible pixels in image!");
		return;
	}
	// The smallest power of two at least dx (dy), never past the image: a side that
	// is not a power of two is not sampled outside the picture.
	auto Side = [](int _d, int _Limit) {
		int s = 1;
		// For whole numbers the test means s < _d, so doubling stops at the first power of two not
		// below _d: 24 gives 32, and 32 stays 32. The clamp then turns 64 into 48 for a limit of
		// 48.
		while (s * 2 <= 2 * _d - 1)
			s *= 2;
		return (s > _Limit) ? _Limit : s;
	};
	const int W = Side(dx, w);
	const int H = Side(dy, h);
	if (W >= w && H >= h)
		return;
	LogToSystemLog(CStr("  Auto-cropping from size (%d x %d) to (%d x %d)", w, h, W, H));
	spCImage spCrop = new CImage;
	if (!spCrop)
		ThrowMemError_static("AutoCrop");
	spCrop->Create(W, H, IMAGE_FORMAT_RGBA32, _spImage->GetMemModel());
	const uint8* pSrc = (const uint8*)_spImage->Lock();
	uint8* pDst = (uint8*)spCrop->Lock();
	// Side never exceeds the image, so both offsets are zero or more and the copied rows stay
	// inside the source. With w = 64 and W = 32, x0 is 16 and columns 16 to 47 are kept.
	const int x0 = (w - W) / 2, y0 = (h - H) / 2;
	for (int y = 0; y < H; y++)
		memcpy(pDst + mint(y) * spCrop->GetModulo(), pSrc + mint(y + y0) * _spImage->GetModulo() + mint(x0) * 4, size_t(W) * 4);
	spCrop->Unlock();
	_spImage->Unlock();
	// The reference parameter makes the caller's pointer refer to the crop; the pixels of the
	// original image are not changed.
	_spImage = spCrop;
}

// ---------------------------------------------------------------------------------
// One-line descriptions
// ---------------------------------------------------------------------------------
int CTextureContainer_Plain::AddFromScriptLine(CStr _Line, CStr _BasePath)
{
	CStr Rest = _Line;
	// Each GetStrSep takes one field off the front of Rest, so name, path and flags must be taken
	// in this order. The line is split at commas before quotes are looked at, so neither name nor
	// path may contain a comma.
	const CStr Name = Quoted(Rest.GetStrSep(",")).UpperCase();
	CStr Path = Quoted(Rest.GetStrSep(","));
	Rest.Trim();
	const int Flags = Rest.Len() ? Rest.Val_int() : 0;
	Path = ResolveScriptPath(_BasePath, Path);

	spCImage spImage = new CImage;
	if (!spImage)
		ThrowMemError("AddFromScriptLine");
	spImage->Read(CRct(0, 0, 0, 0), Path, SCRIPTLINE_READ_MEMMODEL);
	LogToSystemLog(Name + ", " + Path + CStr("  (%dx%d)", spImage->GetWidth(), spImage->GetHeight()));
	// The conversion needs a separate RGBA-32 target of the same size, which then replaces the
	// image read from the file. Only bit 0 is tested, so flags of 3 convert as well.
	if (Flags & 1)
	{
		spCImage spRGBA = new CImage;
		if (!spRGBA)
			ThrowMemError("AddFromScriptLine");
		spRGBA->Create(spImage->GetWidth(), spImage->GetHeight(), IMAGE_FORMAT_RGBA32, SCRIPTLINE_WORK_MEMMODEL);
		CImage::Convert(spImage, spRGBA, IMAGE_CONVERT_AFROMRGB);
		spImage = spRGBA;
	}
	if (Name.Len() > CTEXTURE_MAXNAMELEN)
		ThrowError("AddFromScriptLine", "Too long texture-name.");
	spCTexture spTex = new CTexture;
	if (!spTex)
		ThrowMemError("AddFromScriptLine");
	spTex->Create(spImage, CTexture::GetMipMapLevels(spImage->GetWidth(), spImage->GetHeight(), 1), -1);
	if (Name.Len())
		spTex->SetName(Name.Str());
	return AddTexture(spTex);
}

// ---------------------------------------------------------------------------------
// XTC image lists
// ---------------------------------------------------------------------------------
void CTextureContainer_Plain::AddFromXTC(const char* _pFile)
{
	CDataFile DFile;
	DFile.Open(_pFile);
	TPtr<CCFile> spFile = DFile.GetFile();
	// The position is saved and restored around the search for SOURCE, so the search for IMAGELIST
	// starts from the same place whether or not SOURCE exists and wherever it lies.
	DFile.PushPosition();
	if (DFile.GetNext("SOURCE"))
	{
		CStr Source;
		Source.Read(spFile.Get());
		m_Source = Source;
	}
	DFile.PopPosition();
	if (!DFile.GetNext("IMAGELIST"))
		ThrowError("AddFromXTC", "Invalid XTC. (No IMAGELIST)");
	if (!DFile.GetSubDir())
		ThrowError("AddFromXTC", "Invalid XTC. (IMAGELIST was not a directory.)");
	AddFromImageList(&DFile);
	DFile.GetParent();
	DFile.Close();
}

void CTextureContainer_Plain::ReadImageListPalettes(CDataFile* _pDFile, const char* _pFunction)
{
	TPtr<CCFile> spFile = _pDFile->GetFile();
	_pDFile->PushPosition();
	while (_pDFile->GetNext("PALETTES"))
	{
		if (!_pDFile->GetSubDir())
			continue;
		while (_pDFile->GetNext("PALETTE"))
		{
			// Count and size are both checked before ReadPaletteData, so it is never started on an
			// entry shorter than 1024 bytes.
			if (_pDFile->GetUserData() != SOURCES_PALETTE_COLORS)
				ThrowError(_pFunction, "Supports only 256 color palettes.");
			if (_pDFile->GetEntrySize() < SOURCES_PALETTE_COLORS * 4)
				ThrowError(_pFunction, CStr("Entry 'PALETTE' holds %d bytes, %d needed.", _pDFile->GetEntrySize(), SOURCES_PALETTE_COLORS * 4).Str());
			spCImagePalette spPal = new CImagePalette(SOURCES_PALETTE_COLORS);
			if (!spPal)
				ThrowMemError(_pFunction);
			CTexture::ReadPaletteData(spFile.Get(), spPal);
			m_lspPalettes.Add(spPal);
		}
		// Steps back out of this directory so that the outer loop can find the next PALETTES entry
		// beside it.
		_pDFile->GetParent();
	}
	_pDFile->PopPosition();
}

int CTextureContainer_Plain::AddFromImageList(CDataFile* _pDFile)
{
	// These two counts mark where the rollback in the catch block stops. nPalettesBefore also goes
	// to the texture readers, because this list's palettes start at that index in the shared list.
	const int nPalettesBefore = m_lspPalettes.Len();
	const int nBefore = m_lspTextures.Len();
	TPtr<CCFile> spFile = _pDFile->GetFile();
	try
	{
		// Palettes first: the texture records refer to them.
		ReadImageListPalettes(_pDFile, "AddFromImageList");

		// The directory's records, when there is one, name the textures in order.
		_pDFile->PushPosition();
		// -1 means there is no directory, and each IMAGE then creates its own texture. Otherwise
		// the directory creates all textures first and the images fill them in order.
		int nDirectory = -1;
		if (_pDFile->GetNext("IMAGEDIRECTORY4"))
		{
			nDirectory = _pDFile->GetUserData();
			// Every directory record takes far more than one byte.
			if (nDirectory < 0 || nDirectory > _pDFile->GetEntrySize())
				ThrowError("AddFromImageList", CStr("Invalid texture count %d in %d bytes.", nDirectory, _pDFile->GetEntrySize()).Str());
			for (int k = 0; k < nDirectory; k++)
			{
				spCTexture spTexture = new CTexture;
				if (!spTexture)
					ThrowMemError("AddFromImageList");
				spTexture->ReadIndexData(spFile.Get(), &m_lspPalettes, nPalettesBefore);
				// Cleared so that a texture no IMAGE has filled still has zero levels and is
				// caught by the level check at the end.
				spTexture->m_nMipmaps = 0;
				spTexture->m_LoadedMask = 0;
				AddAndAllocate(spTexture);
			}
		}
		_pDFile->PopPosition();

		_pDFile->PushPosition();
		int nImages = 0;
		while (_pDFile->GetNext("IMAGE"))
		{
			if (!_pDFile->GetSubDir())
				continue;
			if (nDirectory >= 0)
			{
				// Checked before indexing: with a directory of 2, the third image arrives with
				// nImages = 2 and is refused instead of reaching past the textures just added.
				if (nImages >= nDirectory)
					ThrowError("AddFromImageList", CStr("Invalid XTC. (more images than the %d the directory lists)", nDirectory).Str());
				CTexture* pTexture = m_lspTextures[nBefore + nImages];
				pTexture->Read(_pDFile, &m_lspPalettes, nPalettesBefore);
			}
			else
			{
				spCTexture spTexture = new CTexture;
				if (!spTexture)
					ThrowMemError("AddFromImageList");
				spTexture->Read(_pDFile, &m_lspPalettes, nPalettesBefore);
				AddTexture(spTexture);
			}
			nImages++;
			_pDFile->GetParent();
		}
		_pDFile->PopPosition();
		// Catches too few images; too many are already refused in the loop. IMAGE entries that are
		// not directories are not counted.
		if (nDirectory >= 0 && nImages != nDirectory)
			ThrowError("AddFromImageList", CStr("Invalid XTC. (%d images, the directory lists %d)", nImages, nDirectory).Str());
		for (int i = nBefore; i < m_lspTextures.Len(); i++)
			if (m_lspTextures[i]->m_nMipmaps < 1)
				ThrowError("AddFromImageList", CStr("Invalid XTC. (texture %d has no levels)", i - nBefore).Str());
	}
	catch (CCException&)
	{
		// A damaged list adds nothing: the container stays as it was.
		while (m_lspTextures.Len() > nBefore)
			DeleteTexture(m_lspTextures.Len() - 1);
		while (m_lspPalettes.Len() > nPalettesBefore)
			m_lspPalettes.Del(m_lspPalettes.Len() - 1);
		throw;
	}

	// Reached only when the whole list was accepted, so a refused list marks nothing.
	CTextureContainer_VirtualXTC::MarkUsedTextures(m_spTC, "CTextureContainer_Plain");
	return nBefore;
}
