// Helpers of the texture tests: a texture context registered for a scope, a render
// context's per-ID table, and small images.
#ifndef TEXTURESUPPORT_H
#define TEXTURESUPPORT_H

#include "Raster/MImage.h"
#include "Raster/MTextureContext.h"
#include "MRTC_ObjectManager.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace NTextureTest
{
// Registers a fresh context of _Capacity IDs as "SYSTEM.TEXTURECONTEXT" for a scope.
class CContextScope
{
public:
	CTextureContext* m_pTC;
	TPtr<CReferenceCount> m_spTC;
	explicit CContextScope(int _Capacity = 12288) : m_pTC(new CTextureContext), m_spTC(m_pTC)
	{
		m_pTC->Create(_Capacity, 0);
		MRTC_GetObjectManager()->RegisterObject(m_spTC, "SYSTEM.TEXTURECONTEXT");
	}
	~CContextScope() { MRTC_GetObjectManager()->UnregisterObject(m_spTC, "SYSTEM.TEXTURECONTEXT"); }
	CContextScope(const CContextScope&) = delete;
	CContextScope& operator=(const CContextScope&) = delete;
};

// A render context's per-ID table, every bit set.
class CTestRC final : public ITC_RenderContext
{
public:
	std::vector<uint8> m_Table;
	explicit CTestRC(int _nIDs) : m_Table(size_t(_nIDs) * 4, 0xff) {}
	uint8* TC_GetTCIDInfo(int& _nEntries) override
	{
		_nEntries = int(m_Table.size() / 4);
		return m_Table.data();
	}
	uint8 Entry(int _ID, int _Byte) const { return m_Table[size_t(_ID) * 4 + _Byte]; }
};

// A texture context that notes the IDs made dirty one at a time.
class CRecordingContext : public CTextureContext
{
public:
	std::vector<int> m_lDirty;
	void MakeDirty(int _TextureID) override
	{
		m_lDirty.push_back(_TextureID);
		CTextureContext::MakeDirty(_TextureID);
	}
	using CTextureContext::MakeDirty;
};

// An image of _Format (memory model 0x11) whose pixel (x, y) is _Color(x, y).
template <class F>
spCImage MakeImage(int _w, int _h, int _Format, F _Color)
{
	spCImage spImage = new CImage;
	spImage->Create(_w, _h, _Format, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	CClipRect Clip = spImage->GetClipRect();
	for (int y = 0; y < _h; y++)
		for (int x = 0; x < _w; x++)
			spImage->SetPixel(Clip, CPnt(x, y), _Color(x, y));
	return spImage;
}

// A CLUT-8 image filled with palette index _Index.
inline spCImage Clut8(int _w, int _h, spCImagePalette _spPal, int _Index)
{
	spCImage spImage = new CImage;
	spImage->Create(_w, _h, IMAGE_FORMAT_CLUT8, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN, _spPal);
	spImage->Fill(spImage->GetClipRect(), _Index);
	return spImage;
}

// A 256-entry palette whose colours depend on _Seed.
inline spCImagePalette Palette(uint32 _Seed)
{
	spCImagePalette spPal = new CImagePalette(256);
	CPixel32 lColors[256];
	for (int i = 0; i < 256; i++)
		lColors[i] = CPixel32(0xFF000000u | ((uint32(i) * 0x010101u) ^ _Seed));
	spPal->SetPalette(lColors, 0, 256);
	return spPal;
}

inline CPixel32 PixelOf(CImage* _pImage, int _x, int _y)
{
	return _pImage->GetPixel(_pImage->GetClipRect(), CPnt(_x, _y));
}

// Both images have one size and format and equal pixels.
inline void ExpectSameImage(CImage* _pA, CImage* _pB, const std::string& _What)
{
	ASSERT_NE(_pA, nullptr) << _What;
	ASSERT_NE(_pB, nullptr) << _What;
	ASSERT_EQ(_pA->GetWidth(), _pB->GetWidth()) << _What;
	ASSERT_EQ(_pA->GetHeight(), _pB->GetHeight()) << _What;
	ASSERT_EQ(_pA->GetFormat(), _pB->GetFormat()) << _What;
	for (int y = 0; y < _pA->GetHeight(); y++)
		for (int x = 0; x < _pA->GetWidth(); x++)
			ASSERT_EQ(uint32(PixelOf(_pA, x, y)), uint32(PixelOf(_pB, x, y))) << _What << " at " << x << "," << y;
}

// Points the log folder at a temporary folder for a scope.
class CLogDirScope
{
	std::string m_Old;
	bool m_bHadOld;

public:
	NTestSupport::CTempFolder m_Folder;
	CLogDirScope()
	{
		const char* pOld = getenv("ZDK_LOGDIR");
		m_bHadOld = pOld != nullptr;
		m_Old = pOld ? pOld : "";
		setenv("ZDK_LOGDIR", m_Folder.File("").c_str(), 1);
	}
	~CLogDirScope()
	{
		if (m_bHadOld)
			setenv("ZDK_LOGDIR", m_Old.c_str(), 1);
		else
			unsetenv("ZDK_LOGDIR");
	}
	std::vector<uint8> Read(bool& _bExists) const
	{
		_bExists = std::filesystem::exists(m_Folder.File("Textures.tul"));
		return NTestSupport::ReadBytes(m_Folder.File("Textures.tul"));
	}
};
} // namespace NTextureTest

#endif
