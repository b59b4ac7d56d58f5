// The texture jobs of the dispatcher: a texture key script built into an XTC container
// (with thumbnails, a WAD archive, cube-map treatment and the platform's compression),
// a surface script built into a WAD archive of one image per surface, and a dropped
// XTC container converted in place.
#include "ZDK_Win32.h"

#include "MDA_KeyContainer.h"
#include "MDataFile.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Misc/MPlatform.h"
#include "Misc/MRegistry.h"
#include "Raster/MTextureContainer_Plain.h"
#include "XRSurf.h"
#include "ZDK_Compiler.h"
#include "ZDK_TextureKeys.h"

namespace
{
// Format bits ConvertTextures keeps as they are.
constexpr uint32 BUILDXTC_KEEP_FORMATS = 0x4840;

} // namespace

// A file name of a script key: used as given when it has a device part or starts with
// a separator (an absolute path), else taken in the script's folder.
CStr ZdkTexture_ResolveKeyPath(const CStr& _ScriptFolder, const CStr& _Name)
{
	if (_Name.GetDevice().Len())
		return _Name;
	if (_Name.Len() && (_Name.Str()[0] == '/' || _Name.Str()[0] == '\\'))
		return _Name;
	return _ScriptFolder + _Name;
}

// The value of a root key, or false when the root has none.
bool ZdkTexture_GetKey(CKeyContainer* _pKeys, const char* _pName, CStr& _Value)
{
	const int i = _pKeys->GetKeyIndex(_pName);
	if (i < 0)
		return false;
	_Value = _pKeys->GetKeyValue(i);
	return true;
}

// A container of thumbnails of every texture of _pSource: "#" and the texture's name.
spCTextureContainer_Plain ZdkTexture_BuildThumbnails(CTextureContainer_Plain* _pSource)
{
	spCTextureContainer_Plain spThumbs = new CTextureContainer_Plain;
	if (!spThumbs)
		ThrowError_static("Convert", "Out of memory.");
	for (int i = 0; i < _pSource->GetNumTextures(); i++)
		spThumbs->AddThumbnail(_pSource->GetTexture(i, true), CStr("#%s", _pSource->GetName(i).Str()));
	return spThumbs;
}

void CZdkDlg::BuildXTC(const CStr& _Script)
{
	TPtr<CKeyContainerNode> spRoot = new CKeyContainerNode;
	spRoot->ReadFromScript(_Script);
	CKeyContainer* pKeys = spRoot->GetKeys();

	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	if (!spTC)
		ThrowError("Convert", "Out of memory.");
	const CStr Folder = _Script.GetPath();
	const CStr BaseName = _Script.GetFilenameNoExt().UpperCase();

	// Read the textures the script lists.
	LogToSystemLog(CStr("Reading: ") + _Script);
	spTC->AddFromScript(_Script);

	// Cube maps: seams first, then the GameCube's hemisphere maps.
	LogToSystemLog("Smoothing cubemaps...");
	spTC->SmoothCubemaps();
	int Platform = ZDK_PLATFORM_PC;
	if (CSystem* pSystem = MSystem_GetSystem())
		Platform = pSystem->GetRegistry()->GetValuei("ZDK\\PLATFORM", ZDK_PLATFORM_PC);
	if (Platform == ZDK_PLATFORM_GAMECUBE)
	{
		LogToSystemLog("Converting all cubemaps into dual-paraboloid maps...");
		spTC->createDualParaboloidMaps();
	}

	// Thumbnails from the textures as read.
	CStr Value;
	if (ZdkTexture_GetKey(pKeys, "THUMBNAIL", Value))
	{
		const CStr File = ZdkTexture_ResolveKeyPath(Folder, Value);
		spCTextureContainer_Plain spThumbs = ZdkTexture_BuildThumbnails(spTC);
		LogToSystemLog(CStr("Writing thumbs: ") + File);
		spThumbs->WriteXTC(File.Str());
	}

	// The WAD archive holds the textures quantised to one palette; the quantised
	// textures go on into the container.
	if (ZdkTexture_GetKey(pKeys, "WAD", Value))
	{
		const CStr File = ZdkTexture_ResolveKeyPath(Folder, Value);
		LogToSystemLog(CStr("Writing: ") + File);
		spTC->Quantize(nullptr);
		spTC->WriteWAD(File);
	}

	// The platform's compression, then the conversion of what stayed uncompressed.
	LogToSystemLog("Compressing...");
	const bool bVQ = ZdkTexture_GetKey(pKeys, "VQ", Value) && Value.Val_int() != 0;
	int Compression;
	fp32 Quality;
	CTextureContainer_Plain::GetPlatformCompression(bVQ, Compression, Quality);
	spTC->Compress(Compression, Quality);
	spTC->ConvertTextures(BUILDXTC_KEEP_FORMATS, uint32(Compression), Quality);

	const CStr Output = ZdkTexture_GetKey(pKeys, "XTC", Value) ? ZdkTexture_ResolveKeyPath(Folder, Value) : Folder + BaseName + ".XTC";
	LogToSystemLog(CStr("Writing: ") + Output);
	spTC->WriteXTC(Output.Str());
	LogToSystemLog("Done.");
}

namespace
{
// The first of _lspTC that knows _pTexture, with its local index there; null when none.
CTextureContainer_Plain* FindTexture(const TList_Vector<spCTextureContainer_Plain>& _lspTC, const char* _pTexture, int& _iLocal)
{
	for (int i = 0; i < _lspTC.Len(); i++)
	{
		_iLocal = _lspTC[i]->GetLocal(_pTexture);
		if (_iLocal >= 0)
			return _lspTC[i];
	}
	return nullptr;
}

// The image lists of the ";"-separated containers of an "XTC" key.
TList_Vector<spCTextureContainer_Plain> ReadWADSources(const CStr& _ScriptFolder, CStr _List)
{
	TList_Vector<spCTextureContainer_Plain> lspTC;
	while (_List.Len())
	{
		const CStr File = ZdkTexture_ResolveKeyPath(_ScriptFolder, ZdkCompile_GetListPiece(_List));
		LogToSystemLog(CStr("Reading: ") + File);
		CDataFile DFile;
		DFile.Open(File.Str());
		if (!DFile.GetNext("IMAGELIST") || !DFile.GetSubDir())
			ThrowError_static("BuildWAD", "Corrupt XTC.");
		spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
		if (!spTC)
			ThrowError_static("BuildWAD", "Out of memory.");
		spTC->AddFromImageList(&DFile);
		DFile.Close();
		lspTC.Add(spTC);
	}
	return lspTC;
}
} // namespace

void CZdkDlg::BuildWAD(const CStr& _Script)
{
	LogToSystemLog(CStr("Reading: ") + _Script);
	TPtr<CKeyContainerNode> spRoot = new CKeyContainerNode;
	spRoot->ReadFromScript(_Script);
	CKeyContainer* pKeys = spRoot->GetKeys();
	const CStr Folder = _Script.GetPath();

	// The texture containers the images come from, in the order given.
	CStr Value;
	if (!ZdkTexture_GetKey(pKeys, "XTC", Value))
		ThrowError("BuildWAD", "No XTC's specified.");
	TList_Vector<spCTextureContainer_Plain> lspTC = ReadWADSources(Folder, Value);

	// Every texture of every surface must be there before anything is built.
	TList_Vector<spCXW_Surface> lspSurfaces = CXW_Surface::ParseScript(_Script);
	bool bMissing = false;
	for (int i = 0; i < lspSurfaces.Len(); i++)
	{
		CXW_SurfaceKeyFrame* pKey = lspSurfaces[i]->GetBaseFrame();
		if (!pKey->m_lTextures.Len())
			LogToSystemLog(CStr("No texture-layers: ") + lspSurfaces[i]->m_Name);
		for (int l = 0; l < pKey->m_lTextures.Len(); l++)
		{
			int iLocal;
			if (!FindTexture(lspTC, pKey->m_lTextures[l].m_TextureName, iLocal))
			{
				LogToSystemLog(CStr("Missing texture: '%s'", pKey->m_lTextures[l].m_TextureName));
				bMissing = true;
			}
		}
	}
	if (bMissing)
		ThrowError("BuildWAD", "Missing textures.");

	// One image per surface: its first layer's texture, under the surface's name.
	LogToSystemLog("Building WAD...");
	spCTextureContainer_Plain spWAD = new CTextureContainer_Plain;
	if (!spWAD)
		ThrowError("BuildWAD", "Out of memory.");
	for (int i = 0; i < lspSurfaces.Len(); i++)
	{
		CXW_SurfaceKeyFrame* pKey = lspSurfaces[i]->GetBaseFrame();
		if (!pKey->m_lTextures.Len())
			ThrowError("BuildWAD", (CStr("No texture-layers in surface. ") + lspSurfaces[i]->m_Name).Str());
		int iLocal;
		CTextureContainer_Plain* pTC = FindTexture(lspTC, pKey->m_lTextures[0].m_TextureName, iLocal);
		CImage* pImage = pTC ? pTC->GetTexture(iLocal, 0) : nullptr;
		if (!pImage)
			ThrowError("BuildWAD", "Internal error.");
		spWAD->AddTexture(pImage->Duplicate(), CTC_TextureProperties(),
			CTexture::GetMipMapLevels(pImage->GetWidth(), pImage->GetHeight(), 1), lspSurfaces[i]->m_Name);
	}

	// Beside the script unless "WAD" says otherwise: the window's current folder is the
	// executable's.
	const CStr Output = ZdkTexture_GetKey(pKeys, "WAD", Value) ? ZdkTexture_ResolveKeyPath(Folder, Value)
																: Folder + _Script.GetFilenameNoExt() + ".WAD";

	// Palette images keep their palette; true-colour images get one built for them.
	LogToSystemLog("Quantizing...");
	spCImagePalette spPalette;
	if (spWAD->GetNumTextures())
	{
		CImage Desc;
		int nMipmaps = 0;
		spWAD->GetTextureDesc(0, &Desc, nMipmaps);
		spPalette = Desc.GetPalette();
	}
	spWAD->Quantize(spPalette);

	LogToSystemLog(CStr("Writing ") + Output + "...");
	spWAD->WriteWAD(Output);
	LogToSystemLog("Done.");
}

void CZdkDlg::ConvertXTC(const CStr& _Path, int _Format)
{
	LogToSystemLog(CStr("Converting ") + _Path);
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	if (!spTC)
		ThrowError("Convert", "Out of memory.");
	spTC->AddFromXTC(_Path.Str());
	spTC->ConvertTextures(uint32(_Format), IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f);
	spTC->WriteXTC(_Path.Str());
}
