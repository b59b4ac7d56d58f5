// Reads arbitrary bytes as an XTC texture container: every "IMAGEDIRECTORY4" record
// through CTexture::ReadIndexData and every "IMAGE" record through CTexture::Read and
// CTexture::Virtual_Read, then loads the levels of the described textures from the
// offsets they were given. Any fault must be a CCException.
//
// Input: byte 0 picks the palette base (0 to 3) of the readers; the rest is the file.
#include "Raster/MTexture.h"
#include "MDataFile.h"
#include "MFile.h"
#include "MRTC_Exception.h"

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
	return 0;
}
