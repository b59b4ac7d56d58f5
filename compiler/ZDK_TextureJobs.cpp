// The texture jobs of the dispatcher: a texture key script built into an XTC container
// (with thumbnails, a WAD archive, cube-map treatment and the platform's compression),
// and a dropped XTC container converted in place.
#include "ZDK_Win32.h"

#include "MDA_KeyContainer.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Misc/MPlatform.h"
#include "Misc/MRegistry.h"
#include "Raster/MTextureContainer_Plain.h"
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
