// The texture steps of compile scripts: XTC builds texture key scripts into containers,
// ScanTextures merges containers into one and prepares it for a console,
// RewriteTextures re-saves containers for the platform, ScanXWTextures copies compiled
// worlds while converting their images, surfaces and engine paths, FindTexture reports which
// containers hold a texture whose name contains a text, and TestPalette tries the
// palette reduction on a world's light maps.
#include "ZDK_Compiler.h"

#include "MDA_KeyContainer.h"
#include "MDataFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MSystem.h"
#include "Misc/MPlatform.h"
#include "Misc/MRegistry.h"
#include "Raster/MImage_Quantize.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Raster/MTextureContainer_VirtualXTC.h"
#include "Raster/MTextureContainer_VirtualXTC2.h"
#include "XRSurf.h"
#include "ZDK_EnginePath.h"
#include "ZDK_TextureKeys.h"

namespace
{
// S3TC by default: quality 0.8, ConvertTextures keeps ABGR-32, RGBA-32 and RGB-32.
constexpr fp32 XTC_S3TC_QUALITY = 0.8f;
constexpr uint32 XTC_S3TC_KEEP_FORMATS = 0x4840;
// Vector quantisation: quality 0.1 (1.0 with "GLA"), keeps RGBA-32, RGB-32, RGB-24 and
// 8-Bit Palette.
constexpr fp32 XTC_VQ_QUALITY = 0.1f;
constexpr fp32 XTC_VQ_QUALITY_GLA = 1.0f;
constexpr uint32 XTC_VQ_KEEP_FORMATS = 0x862;
// Picture-mip table of an XTC2 container: the keys give the first 32 levels.
constexpr int SCAN_PICMIP_KEYS = 32;
constexpr int XTC2_PICMIP_TABLE = 256;
// Image read flags of the world copy: system memory, off-screen.
constexpr int XW_IMAGE_MEMMODEL = IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN;

// The platform the dispatcher set for the job ("ZDK\PLATFORM"), PC without a system.
int GetJobPlatform()
{
	CSystem* pSystem = MSystem_GetSystem();
	return pSystem ? pSystem->GetRegistry()->GetValuei("ZDK\\PLATFORM", ZDK_PLATFORM_PC) : ZDK_PLATFORM_PC;
}

// Texture containers whose file names start with "T_" are work files and not merged
// or rewritten.
bool IsSkippedContainer(const CStr& _File)
{
	return _File.GetFilename().Left(2).UpperCase() == "T_";
}

void RequireTextureContext()
{
	if (!MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.TEXTURECONTEXT"))
		ThrowError_static("ProcessFileList", "No TC.");
}

bool IsNewer(const CStr& _File, const CStr& _Than)
{
	return CDiskUtil::FileTimeGet(_File).m_TimeLastWrite > CDiskUtil::FileTimeGet(_Than).m_TimeLastWrite;
}

void CreateFoldersOf(const CStr& _Path)
{
	CStr Folder = _Path.GetPath();
	if (Folder.Len())
		CDiskUtil::CreatePath(Folder);
}

// The ForcePalette reduction: every uncompressed RGB-24 or RGB-32 texture becomes
// 8-Bit Palette with a palette of its own, made from all its levels (dithered).
void ForcePalette(CTextureContainer_Plain* _pTC)
{
	for (int t = 0; t < _pTC->GetNumTextures(); t++)
	{
		spCTexture spTex = _pTC->GetTexture(t, true);
		CImage* pLevel0 = spTex->GetMipMap(0);
		if (!pLevel0 || pLevel0->IsCompressed() || !(pLevel0->GetFormat() & (IMAGE_FORMAT_RGB24 | IMAGE_FORMAT_RGB32)))
			continue;
		TPtr<COctreeQuantize> spQuantizer = new COctreeQuantize;
		spQuantizer->Begin();
		for (int i = 0; i < spTex->m_nMipmaps; i++)
			if (CImage* pLevel = spTex->GetMipMap(i))
				spQuantizer->Include(pLevel->Duplicate());
		spQuantizer->End();
		for (int i = 0; i < spTex->m_nMipmaps && i < CTEXTURE_MAXMIPMAPS; i++)
		{
			CImage* pLevel = spTex->GetMipMap(i);
			if (!pLevel)
				continue;
			spCImage spQuantized = spQuantizer->Quantize(pLevel, 0);
			if (i == 0)
			{
				spTex->m_Image.Destroy();
				spQuantized->Duplicate(&spTex->m_Image);
				spTex->m_spPalette = spQuantized->GetPalette();
			}
			else
				spTex->m_lspMipMaps[i] = spQuantized;
		}
	}
}

// The container of an XTC file, read through the streamed reader of its layout: only
// the directory is read, no pixels. "IMAGEDIRECTORY5" at the root means the XTC2
// layout, anything else the plain one.
TPtr<CTextureContainer> OpenTextureContainer(const CStr& _File)
{
	CDataFile DFile;
	DFile.Open(_File.Str());
	DFile.PushPosition();
	const bool bXTC2 = DFile.GetNext("IMAGEDIRECTORY5");
	DFile.PopPosition();
	TPtr<CTextureContainer> spTC;
	if (bXTC2)
	{
		spCTextureContainer_VirtualXTC2 spV = new CTextureContainer_VirtualXTC2;
		spV->Create(&DFile, 0);
		spTC = spV.Get();
	}
	else
	{
		spCTextureContainer_VirtualXTC spV = new CTextureContainer_VirtualXTC;
		spV->Create(&DFile, 4);
		spTC = spV.Get();
	}
	DFile.Close();
	return spTC;
}
} // namespace

// ---------------------------------------------------------------------------------
// FindTexture: per file, the textures whose names contain "TextureName" (without
// regard to case), with their local index.
// ---------------------------------------------------------------------------------
class CZdk_Compile_FindTexture : public CZdk_Compile_FileBrowser
{
	MRTC_DECLARE;

public:
	void ProcessFile(CRegistry* _pNode, CStr _File, CStr) override
	{
		const CStr Wanted = _pNode->GetValue("TextureName").UpperCase();
		TPtr<CTextureContainer> spTC = OpenTextureContainer(_File);
		bool bFirst = true;
		for (int i = 0; i < spTC->GetNumLocal(); i++)
		{
			const CStr Name = spTC->GetName(i);
			if (Name.UpperCase().Find(Wanted.Str()) < 0)
				continue;
			if (bFirst)
				LogToSystemLog(CStr("Container: %s", _File.Str()));
			bFirst = false;
			LogToSystemLog(CStr("- found: '%s', index: %d", Name.Str(), i));
		}
	}
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_FindTexture, CZdk_Compile_FileBrowser);

// ---------------------------------------------------------------------------------
// XTC: every texture key script of the list into an XTC container, with optional
// thumbnail container and WAD archive.
// ---------------------------------------------------------------------------------
class CZdk_Compile_XTC : public CZdk_Compile_FileBrowser
{
	MRTC_DECLARE;

	// The output of a script's "XTC" key: a relative value naming the game folder is
	// put under the destination path from the game folder on; any other relative value
	// is taken in the script's folder.
	CStr OutputName(const CStr& _Value, const CStr& _Folder, const CStr& _GamePath) const
	{
		if (!_Value.GetDevice().Len())
		{
			const int iGame = _Value.LowerCase().Find(_GamePath.Str());
			if (_GamePath.Len() && iGame >= 0)
				return m_pOwner->m_DestPath + _Value.Right(_Value.Len() - iGame);
		}
		return ZdkTexture_ResolveKeyPath(_Folder, _Value);
	}

public:
	void ProcessFileList(CRegistry* _pNode, TList_Vector<CStr> _lFiles, CStr) override
	{
		CSystem* pSystem = MSystem_GetSystem();
		CRegistry* pEnv = pSystem ? pSystem->GetEnvironment() : nullptr;
		if (!pEnv)
			ThrowError("ProcessFileList", "No environment!");
		const CStr GamePath = pEnv->GetValue("ZDK_GAMEPATH", CStr("nqx1\\")).LowerCase();

		const bool bVQ = _pNode->GetValuei("VQ", 0) != 0;
		const int Compression = bVQ ? IMAGE_MEM_COMPRESSTYPE_VQ : IMAGE_MEM_COMPRESSTYPE_S3TC;
		const fp32 Quality = bVQ ? (_pNode->GetValuei("GLA", 0) ? XTC_VQ_QUALITY_GLA : XTC_VQ_QUALITY) : XTC_S3TC_QUALITY;
		const uint32 KeepFormats = bVQ ? XTC_VQ_KEEP_FORMATS : XTC_S3TC_KEEP_FORMATS;
		const bool bThumbs = _pNode->GetValuei("THUMBS", 1) != 0;
		const bool bForcePalette = _pNode->GetValuei("ForcePalette", 0) != 0;

		for (int i = 0; i < _lFiles.Len(); i++)
		{
			const CStr Script = _lFiles[i];
			const CStr Folder = Script.GetPath();
			TPtr<CKeyContainerNode> spRoot = new CKeyContainerNode;
			spRoot->ReadFromScript(Script);
			CKeyContainer* pKeys = spRoot->GetKeys();
			spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
			if (!spTC)
				ThrowError("Compile XTC", "Out of memory.");
			LogToSystemLog(CStr("Reading: ") + Script);
			spTC->AddFromScript(Script);

			LogToSystemLog("Smoothing cubemaps");
			spTC->SmoothCubemaps();

			CStr Value;
			if (bThumbs && ZdkTexture_GetKey(pKeys, "THUMBNAIL", Value))
			{
				const CStr File = ZdkTexture_ResolveKeyPath(Folder, Value);
				spCTextureContainer_Plain spThumbs = ZdkTexture_BuildThumbnails(spTC);
				LogToSystemLog(CStr("Writing thumbs: ") + File);
				CreateFoldersOf(File);
				spThumbs->WriteXTC(File.Str());
			}
			if (ZdkTexture_GetKey(pKeys, "WAD", Value))
			{
				const CStr File = ZdkTexture_ResolveKeyPath(Folder, Value);
				LogToSystemLog(CStr("Writing: ") + File);
				spTC->Quantize(nullptr);
				CreateFoldersOf(File);
				spTC->WriteWAD(File);
			}

			LogToSystemLog("Compressing...");
			spTC->Compress(Compression, Quality);
			spTC->ConvertTextures(KeepFormats, uint32(Compression), Quality);
			if (bForcePalette && bVQ)
			{
				LogToSystemLog("Forcing uncompressed 24bpp textures to 8bpp...");
				ForcePalette(spTC);
			}

			const CStr Output = ZdkTexture_GetKey(pKeys, "XTC", Value)
				? OutputName(Value, Folder, GamePath)
				: Folder + Script.GetFilenameNoExt().UpperCase() + ".XTC";
			LogToSystemLog(CStr("Writing: ") + Output);
			CreateFoldersOf(Output);
			spTC->WriteXTC(Output.Str());
		}
		LogToSystemLog("Done.");
	}
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_XTC, CZdk_Compile_FileBrowser);

// ---------------------------------------------------------------------------------
// ScanTextures: every container of the list merged into one XTC2 container at "dest",
// swizzled for a console on request.
// ---------------------------------------------------------------------------------
class CZdk_Compile_ScanTextures : public CZdk_Compile_FileBrowser
{
	MRTC_DECLARE;

	static void Swizzle(CRegistry* _pNode, const char* _pKey, const char* _pMessage, CTextureContainer_Plain* _pTC,
		void (CTextureContainer_Plain::*_pfnSwizzle)())
	{
		if (!_pNode->GetValuei(_pKey, 0))
			return;
		LogToSystemLog(g_pZdkCompileDashes);
		LogToSystemLog(_pMessage);
		(_pTC->*_pfnSwizzle)();
		LogToSystemLog(g_pZdkCompileDashes);
	}

public:
	void ProcessFileList(CRegistry* _pNode, TList_Vector<CStr> _lFiles, CStr _Dest) override
	{
		RequireTextureContext();
		spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
		if (!spTC)
			ThrowMemError("ProcessFileList");
		for (int i = 0; i < _lFiles.Len(); i++)
		{
			if (IsSkippedContainer(_lFiles[i]))
				continue;
			LogToSystemLog(CStr("    Processing ") + _lFiles[i]);
			spTC->AddFromXTC(_lFiles[i].Str());
		}

		int32 lPicmips[XTC2_PICMIP_TABLE] = {};
		for (int i = 0; i < SCAN_PICMIP_KEYS; i++)
			lPicmips[i] = _pNode->GetValuei(CStr("picmip%d", i).Str(), 0);

		Swizzle(_pNode, "swizzleGC", "Swizzling output for Nintendo GameCube...", spTC,
			&CTextureContainer_Plain::swizzleTexturesForGC);
		Swizzle(_pNode, "swizzlePS2", "Swizzling output for Sony PS2...", spTC,
			&CTextureContainer_Plain::swizzleTexturesForPS2);
		Swizzle(_pNode, "swizzleXBOX", "Swizzling output for Microsoft XBox...", spTC,
			&CTextureContainer_Plain::swizzleTexturesForXBOX);

		if (GetJobPlatform() == ZDK_PLATFORM_PS2 && _pNode->GetValuei("ForcePalette", 0))
		{
			LogToSystemLog("Forcing uncompressed 24bpp textures to 8bpp...");
			ForcePalette(spTC);
		}
		spTC->WriteXTC2(_Dest.Str(), lPicmips);
	}
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_ScanTextures, CZdk_Compile_FileBrowser);

// ---------------------------------------------------------------------------------
// RewriteTextures: every container re-saved at its mapped path for the platform.
// ---------------------------------------------------------------------------------
class CZdk_Compile_RewriteTextures : public CZdk_Compile_FileBrowser
{
	MRTC_DECLARE;

public:
	void ProcessFileList(CRegistry* _pNode, TList_Vector<CStr> _lFiles, CStr) override
	{
		if (!MSystem_GetSystem())
			ThrowError("ProcessFileList", "No system.");
		RequireTextureContext();
		const int Platform = GetJobPlatform();
		const fp32 Quality = _pNode->GetValuei("GLA", 0) ? XTC_VQ_QUALITY_GLA : XTC_VQ_QUALITY;
		for (int i = 0; i < _lFiles.Len(); i++)
		{
			const CStr File = _lFiles[i];
			if (IsSkippedContainer(File))
				continue;
			const CStr Mapped = MapFile(_pNode, File);
			if (CDiskUtil::FileExists(Mapped) && !IsNewer(File, Mapped))
			{
				LogToSystemLog(CStr("    Skipping ") + File + ". Dest is newer");
				continue;
			}
			LogToSystemLog(CStr("    Processing ") + File);
			spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
			if (!spTC)
				ThrowMemError("ProcessFileList");
			spTC->AddFromXTC(File.Str());
			if (Platform == ZDK_PLATFORM_PS2)
				spTC->Recompress(IMAGE_MEM_COMPRESSTYPE_S3TC, IMAGE_MEM_COMPRESSTYPE_VQ, Quality);
			CreateFoldersOf(Mapped);
			spTC->WriteXTC(Mapped.Str());
		}
	}
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_RewriteTextures, CZdk_Compile_FileBrowser);

// ---------------------------------------------------------------------------------
// ScanXWTextures: every compiled world copied to its mapped path, its images converted
// (palette, 16 or 24 bits, GameCube order), its surfaces read and written back (their
// PlayStation 2 versions for that platform) and its engine paths optimised.
// ---------------------------------------------------------------------------------
class CZdk_Compile_ScanXWTextures : public CZdk_Compile_FileBrowser
{
	MRTC_DECLARE;

public:
	bool m_bMakePalette = false;
	bool m_bMake16Bit = false;
	bool m_bMake24Bit = false;
	bool m_bIgnoreOlder = false;
	bool m_bOptimiseEnginePaths = false;
	fp32 m_EnginePathLod = 0.1f;
	int32 m_Reserved0 = 0;
	int32 m_Reserved1 = 0;

	void Execute(CRegistry* _pNode) override
	{
		if (_pNode->GetValuei("MakePalette", 0))
		{
			m_bMakePalette = true;
			LogToSystemLog("    (Converting to 8 BPP)");
		}
		else if (_pNode->GetValuei("Make16BPP", 0))
		{
			m_bMake16Bit = true;
			LogToSystemLog("    (Converting to 16 BPP)");
		}
		else if (_pNode->GetValuei("Make24BPP", 0))
		{
			m_bMake24Bit = true;
			LogToSystemLog("    (Converting to 24 BPP)");
		}
		if (_pNode->GetValuei("swizzleGC", 0))
		{
			LogToSystemLog("    (Swizzling output for GameCube)");
			if (CSystem* pSystem = MSystem_GetSystem())
			{
				pSystem->GetRegistry()->CreateDir("ZDK");
				pSystem->GetRegistry()->SetKeyi("ZDK\\PLATFORM", ZDK_PLATFORM_GAMECUBE);
			}
		}
		if (_pNode->GetValuei("LodEnginePaths", 0))
		{
			m_bOptimiseEnginePaths = true;
			m_EnginePathLod = _pNode->GetValuef("LodValue", 0.1f);
			LogToSystemLog(CStr("    (Optimizing engine paths. (lod value: %.1f)", m_EnginePathLod));
		}
		m_bIgnoreOlder = _pNode->GetValuei("IgnoreOlder", 0) != 0;
		CZdk_Compile_FileBrowser::Execute(_pNode);
	}

	void ProcessFile(CRegistry*, CStr _File, CStr _Mapped) override
	{
		if (m_bIgnoreOlder && CDiskUtil::FileExists(_File) && CDiskUtil::FileExists(_Mapped) && !IsNewer(_File, _Mapped))
			return;
		LogToSystemLog(CStr("    Processing ") + _File + " to " + _Mapped);
		const int Platform = GetJobPlatform();

		CDataFile Src;
		Src.Open(_File.Str());
		CreateFoldersOf(_Mapped);
		// The copy is written beside its target and replaces it only when complete, so
		// a failed conversion keeps an older copy (or the world itself when the trees
		// are one).
		const CStr Temp = _Mapped + ".tmp";
		try
		{
			CDataFile Dst;
			Dst.Create(Temp);
			CopyDirectory_r(Src, Dst, Platform);
			Dst.Close();
			Src.Close();
		}
		catch (CCException&)
		{
			CDiskUtil::DelFile(Temp);
			throw;
		}
		if (!CDiskUtil::RenameFile(Temp, _Mapped))
		{
			CDiskUtil::DelFile(Temp);
			ThrowError("ProcessFile", CStr("Could not replace %s with the converted world.", _Mapped.Str()).Str());
		}
	}

private:
	void CopyDirectory_r(CDataFile& _Src, CDataFile& _Dst, int _Platform)
	{
		bool bAfterName = false;
		for (const char* pName = _Src.GetNext(); pName && *pName; pName = _Src.GetNext())
		{
			const CStr Name = pName;
			if (Name == "ULV DATAFILE2.0")
				continue;
			// The name entry of a texture record follows its "NAME" and is named as the
			// texture, which may equal an entry name ("MIPMAP" ...): it is copied as it is.
			const bool bNameEntry = bAfterName && _Src.GetUserData() == -1 && _Src.GetEntrySize() == 0;
			bAfterName = (Name == "NAME");
			if (bNameEntry)
				WriteEntry(_Dst, Name, _Src.ReadEntry(), _Src.GetUserData(), _Src.GetUserData2());
			else if (Name == "MIPMAP")
				CopyImage(_Src, _Dst, _Platform);
			// A plain image list's index holds each texture's level-0 header and the file
			// offsets of its levels in the source file: neither holds for the converted
			// copy, so it is left out and readers take the textures from their records.
			else if (Name == "IMAGEDIRECTORY4")
				continue;
			else if (Name == "SURFACES")
				CopySurfaces(_Src, _Dst, _Platform);
			else if (Name == "RESOURCE" && m_bOptimiseEnginePaths)
			{
				const TList_Vector<uint8> lEntry = _Src.ReadEntry();
				if (!ProcessResources(_Dst, lEntry, m_EnginePathLod))
				{
					LogToSystemLog("WARNING: Unrecognised resource data format!");
					WriteEntry(_Dst, Name, lEntry, _Src.GetUserData(), _Src.GetUserData2());
				}
			}
			else
				WriteEntry(_Dst, Name, _Src.ReadEntry(), _Src.GetUserData(), _Src.GetUserData2());

			if (_Src.HasSubDir())
			{
				_Src.GetSubDir();
				_Dst.BeginSubDir();
				CopyDirectory_r(_Src, _Dst, _Platform);
				_Dst.EndSubDir();
				_Src.GetParent();
			}
		}
	}

	static void WriteEntry(CDataFile& _Dst, const CStr& _Name, const TList_Vector<uint8>& _lData, int32 _User1, int32 _User2)
	{
		_Dst.BeginEntry(_Name);
		if (_lData.Len())
			_Dst.GetFile()->Write(_lData.GetBasePtr(), _lData.Len());
		_Dst.EndEntry(_User1, _User2);
	}

	// The surface list of the entry, read (which prepares it) and written back with its
	// count; for PlayStation 2 each surface that has a version for it ("ps2" among its
	// requirements) is replaced by that version and the versions after it.
	static void CopySurfaces(CDataFile& _Src, CDataFile& _Dst, int _Platform)
	{
		TList_Vector<spCXW_Surface> lspSurfaces;
		CXW_Surface::Read(_Src.GetFile(), lspSurfaces, _Src.GetUserData());
		if (_Platform == ZDK_PLATFORM_PS2)
			for (int i = 0; i < lspSurfaces.Len(); i++)
				for (CXW_Surface* pSurf = lspSurfaces[i]; pSurf; pSurf = pSurf->m_spNextSurf)
					if (pSurf->m_Requirements & XW_SURFREQ_PS2)
					{
						lspSurfaces[i] = pSurf;
						break;
					}
		_Dst.BeginEntry("SURFACES");
		CXW_Surface::Write(_Dst.GetFile(), lspSurfaces);
		_Dst.EndEntry(lspSurfaces.Len(), 0);
	}

	void CopyImage(CDataFile& _Src, CDataFile& _Dst, int _Platform)
	{
		const int32 User1 = _Src.GetUserData(), User2 = _Src.GetUserData2();
		spCImage spImage = new CImage;
		if (!spImage)
			ThrowMemError("ProcessFile");
		spImage->Read(_Src.GetFile(), XW_IMAGE_MEMMODEL);

		if (m_bMakePalette)
		{
			spCImage spRGB = spImage->Convert(IMAGE_FORMAT_RGB24, IMAGE_CONVERT_RGB);
			TPtr<COctreeQuantize> spQuantizer = new COctreeQuantize;
			spQuantizer->Begin();
			spQuantizer->Include(spRGB);
			spQuantizer->End();
			spImage = spQuantizer->Quantize(spRGB, 0);
			// The palette entry goes before its image: 256 colours of four bytes.
			uint8 lPalette[256 * 4];
			const CPixel32* pColours = spQuantizer->GetPalette();
			for (int i = 0; i < 256; i++)
			{
				lPalette[4 * i + 0] = uint8(pColours[i].GetB());
				lPalette[4 * i + 1] = uint8(pColours[i].GetG());
				lPalette[4 * i + 2] = uint8(pColours[i].GetR());
				lPalette[4 * i + 3] = uint8(pColours[i].GetA());
			}
			_Dst.BeginEntry("PALETTE");
			_Dst.GetFile()->Write(lPalette, sizeof(lPalette));
			_Dst.EndEntry(256, 0);
		}
		else if (m_bMake16Bit)
			spImage = spImage->Convert(IMAGE_FORMAT_RGB565, IMAGE_CONVERT_RGB);
		else if (m_bMake24Bit)
			spImage = spImage->Convert(IMAGE_FORMAT_RGB24, IMAGE_CONVERT_RGB);

		if (_Platform == ZDK_PLATFORM_GAMECUBE)
		{
			if (spImage->GetMemModel() & IMAGE_MEM_COMPRESSTYPE_S3TC)
				spImage->SwizzleGC(true, false);
			else
			{
				if (spImage->GetMemModel() & IMAGE_MEM_COMPRESSED)
				{
					spCImage spPlain = new CImage;
					if (!spPlain)
						ThrowMemError("ProcessFile");
					spImage->Decompress(spPlain);
					spImage = spPlain;
				}
				spImage->SwizzleGC(false, false);
			}
		}

		// A texture record's level 0 carries its size and pixel format in the entry's
		// user data, which texture readers take as the texture's description: they
		// describe the converted image, or a GameCube copy would still read as RGB-24.
		// Entries that carried no description keep theirs.
		_Dst.BeginEntry("MIPMAP");
		spImage->Write(_Dst.GetFile());
		if (User1 && User2)
			_Dst.EndEntry(int32(uint32(spImage->GetWidth()) | (uint32(spImage->GetHeight()) << 16)), spImage->GetFormat());
		else
			_Dst.EndEntry(User1, User2);
	}
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_ScanXWTextures, CZdk_Compile_FileBrowser);

// ---------------------------------------------------------------------------------
// TestPalette: the light maps of a world reduced to 8-bit palettes, written to
// "bla.xtc" in the current folder to be looked at.
// ---------------------------------------------------------------------------------
class CZdk_Compile_TestPalette : public CZdk_Compile_FileBrowser
{
	MRTC_DECLARE;

public:
	void ProcessFile(CRegistry*, CStr _File, CStr) override
	{
		CDataFile DFile;
		DFile.Open(_File.Str());
		spCTextureContainer_Plain spLightMaps = new CTextureContainer_Plain;
		spCTextureContainer_Plain spReduced = new CTextureContainer_Plain;
		if (!spLightMaps || !spReduced)
			ThrowMemError("ProcessFile");
		static const char* const s_lPath[] = {"BSPMODELS", "BSPMODEL", "LIGHTMAPS3", "IMAGELIST"};
		bool bFound = true;
		for (const char* pDir : s_lPath)
			if (!DFile.GetNext(pDir) || !DFile.GetSubDir())
			{
				bFound = false;
				break;
			}
		if (bFound)
			spLightMaps->AddFromImageList(&DFile);
		DFile.Close();

		for (int i = 0; i < spLightMaps->GetNumTextures(); i++)
		{
			spCImage spRGB = spLightMaps->GetTexture(i, 0)->Convert(IMAGE_FORMAT_RGB24, IMAGE_CONVERT_RGB);
			spCImagePalette spPalette = new CImagePalette;
			COctreeQuantize* pQuantizer = spPalette->GetQuantizer();
			pQuantizer->Begin();
			pQuantizer->Include(spRGB);
			pQuantizer->End();
			spReduced->AddTexture(pQuantizer->Quantize(spRGB, 0), CTC_TextureProperties(), 1, spLightMaps->GetName(i));
		}
		spReduced->WriteXTC("bla.xtc");
	}
};
MRTC_IMPLEMENT_DYNAMIC(CZdk_Compile_TestPalette, CZdk_Compile_FileBrowser);
