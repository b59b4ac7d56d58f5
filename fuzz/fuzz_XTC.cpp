// Reads arbitrary bytes as an XTC texture container: every "IMAGEDIRECTORY4" record
// through CTexture::ReadIndexData and every "IMAGE" record through CTexture::Read and
// CTexture::Virtual_Read, then loads the levels of the described textures from the
// offsets they were given. The same bytes, as a file of the RAM volume, are then read
// by both streamed containers (created, every level fetched and built, and released)
// and into an editable container through AddFromXTC, which is then written again.
// Any fault must be a CCException.
//
// Input: byte 0 picks the palette base (0 to 3) of the readers; the rest is the file.
#include "Raster/MTexture.h"
#include "Raster/MTextureContainer_Plain.h"
#include "Raster/MTextureContainer_VirtualXTC.h"
#include "Raster/MTextureContainer_VirtualXTC2.h"
#include "MDataFile.h"
#include "MFile.h"
#include "MFile_DiskUtil.h"
#include "MRTC_Exception.h"
#include "MRTC_ObjectManager.h"

#include "FuzzTextureContext.h"

#include <vector>

namespace
{
// The container's shared palettes, as a reader would hold them.
TPaletteList g_lPalettes;

void LoadLevels(CTexture* _pTex, CCFile* _pFile)
{
	for (int i = 0; i < _pTex->m_nMipmaps; i++)
	{
		try
		{
			_pTex->Virtual_Load(_pFile, i);
		}
		catch (CCException&)
		{
		}
	}
	_pTex->Virtual_Unload();
}

void ReadDirectory(CDataFile& _DF, CCFile* _pFile, int _Base)
{
	const int nRecords = (_DF.GetUserData() < 64) ? _DF.GetUserData() : 64;
	for (int i = 0; i < nRecords; i++)
	{
		spCTexture spTex = new CTexture;
		spTex->ReadIndexData(_pFile, &g_lPalettes, _Base);
		const int32 Pos = _pFile->Pos();
		LoadLevels(spTex, _pFile);
		_pFile->Seek(Pos);
	}
}

void ReadImage(CDataFile& _DF, CCFile* _pFile, int _Base)
{
	_DF.PushPosition();
	try
	{
		spCTexture spTex = new CTexture;
		spTex->Read(&_DF, &g_lPalettes, _Base);
	}
	catch (CCException&)
	{
	}
	_DF.PopPosition();
	spCTexture spTex = new CTexture;
	spTex->Virtual_Read(&_DF, &g_lPalettes, _Base);
	LoadLevels(spTex, _pFile);
}

// Fetches every level of every texture of a streamed container (largest first, the
// order render contexts use) and builds level 0 into a small image.
void ReadStreamed(CTextureContainer* _pTC)
{
	CImage Target;
	Target.Create(4, 4, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	CImage* lpTargets[1] = {&Target};
	const int nLocal = (_pTC->GetNumLocal() < 64) ? _pTC->GetNumLocal() : 64;
	for (int i = 0; i < nLocal; i++)
	{
		int nMipmaps = 0;
		try
		{
			_pTC->GetTextureDesc(i, nullptr, nMipmaps);
		}
		catch (CCException&)
		{
			continue;
		}
		for (int l = 0; l < nMipmaps && l < CTEXTURE_MAXMIPMAPS; l++)
		{
			try
			{
				_pTC->GetTexture(i, l);
			}
			catch (CCException&)
			{
			}
		}
		for (int l = 0; l < nMipmaps && l < CTEXTURE_MAXMIPMAPS; l++)
			_pTC->ReleaseTexture(i, l);
		try
		{
			_pTC->BuildInto(i, lpTargets, 1, IMAGE_CONVERT_RGBA, nMipmaps - 1);
		}
		catch (CCException&)
		{
		}
		_pTC->ReleaseTextureAllMipmaps(i);
	}
}

// The streamed containers read levels by file name: the bytes become a RAM file.
void ReadAsStreamedContainers(const std::vector<uint8>& _lBytes)
{
	Fuzz_EnsureTextureContext();
	const char* pName = "RAM:fuzz_xtc.xtc";
	Fuzz_WriteFile(pName, _lBytes.data(), _lBytes.size());
	try
	{
		TPtr<CTextureContainer_VirtualXTC> spV = new CTextureContainer_VirtualXTC;
		spV->Create(CStr(pName), 2);
		ReadStreamed(spV);
	}
	catch (CCException&)
	{
	}
	try
	{
		TPtr<CTextureContainer_VirtualXTC2> spV2 = new CTextureContainer_VirtualXTC2;
		spV2->Create(CStr(pName), 0);
		ReadStreamed(spV2);
	}
	catch (CCException&)
	{
	}
	try
	{
		// A container read whole must stay consistent enough to be written back.
		spCTextureContainer_Plain spPlain = new CTextureContainer_Plain;
		spPlain->AddFromXTC(pName);
		ReadStreamed(spPlain);
		spPlain->WriteXTC("RAM:fuzz_xtc_out.xtc");
		CDiskUtil::DelFile("RAM:fuzz_xtc_out.xtc");
	}
	catch (CCException&)
	{
	}
	CDiskUtil::DelFile(pName);
}

// Visits the entries of the current level and the sub-directories below, at most
// _Depth levels down.
void Visit(CDataFile& _DF, CCFile* _pFile, int _Base, int _Depth)
{
	for (int n = 0; n < 4096; n++)
	{
		const char* pName = _DF.GetNext();
		if (!*pName)
			return;
		const bool bDirectory = MRTC_StrCompareNoCase(pName, "IMAGEDIRECTORY4") == 0;
		const bool bImage = MRTC_StrCompareNoCase(pName, "IMAGE") == 0;
		try
		{
			if (bDirectory)
				ReadDirectory(_DF, _pFile, _Base);
		}
		catch (CCException&)
		{
		}
		if (!_DF.HasSubDir() || !_Depth)
			continue;
		_DF.GetSubDir();
		try
		{
			if (bImage)
				ReadImage(_DF, _pFile, _Base);
			else
				Visit(_DF, _pFile, _Base, _Depth - 1);
		}
		catch (CCException&)
		{
		}
		_DF.GetParent();
	}
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size < 1 || _Size > (1 << 20))
		return 0;
	if (!g_lPalettes.Len())
		for (int i = 0; i < 4; i++)
			g_lPalettes.Add(new CImagePalette(256));
	const int Base = _pData[0] & 3;
	std::vector<uint8> lBytes(_pData + 1, _pData + _Size);
	try
	{
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open(lBytes.data(), int(lBytes.size()), int(lBytes.size()));
		CDataFile DF;
		DF.OpenFileAtStart(spFile);
		Visit(DF, spFile.Get(), Base, 4);
	}
	catch (CCException&)
	{
	}
	ReadAsStreamedContainers(lBytes);
	return 0;
}
