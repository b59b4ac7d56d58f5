// Reading back an XTC container written by a job: every level of every texture
// through the engine's two readers of the plain layout.
#ifndef XTCREADBACK_H
#define XTCREADBACK_H

#include "Raster/MTextureContainer_Plain.h"
#include "Raster/MTextureContainer_VirtualXTC.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace NXTCReadBack
{
// One level as a reader gives it.
struct CLevel
{
	int m_Width, m_Height, m_Format;
	bool m_bCompressed;
	int m_Compression; // the IMAGE_MEM_COMPRESSTYPE_ bits of its memory model
	bool m_bPalette;   // a palette of 256 colours comes with it
	bool operator==(const CLevel&) const = default;
};

// One texture: its name and its levels, level 0 first.
struct CTextureLevels
{
	std::string m_Name;
	std::vector<CLevel> m_lLevels;
};

inline CLevel LevelOf(CImage* _pImage)
{
	const int Compression = _pImage->GetMemModel() & (IMAGE_MEM_COMPRESSTYPE_S3TC | IMAGE_MEM_COMPRESSTYPE_VQ | IMAGE_MEM_COMPRESSTYPE_JPG);
	const spCImagePalette spPal = _pImage->GetPalette();
	return {_pImage->GetWidth(), _pImage->GetHeight(), _pImage->GetFormat(), _pImage->IsCompressed(), Compression,
		spPal && spPal->GetNumColors() == 256};
}

// Reads the container at _Path whole (the editable container, every texture record
// read with its pixels) and streamed (the directory, then each level loaded from its
// offset). Both must read without an exception and give the same textures and
// levels; each level is half the one above it (at least 1), and a palette-format level
// has its palette. Returns what was read.
inline std::vector<CTextureLevels> ReadBackXTC(const std::string& _Path)
{
	std::vector<CTextureLevels> lTextures;
	spCTextureContainer_Plain spWhole = new CTextureContainer_Plain;
	EXPECT_EQ(NTestSupport::MessageOf([&] { spWhole->AddFromXTC(_Path.c_str()); }), "") << _Path;
	spCTextureContainer_VirtualXTC spStreamed = new CTextureContainer_VirtualXTC;
	EXPECT_EQ(NTestSupport::MessageOf([&] { spStreamed->Create(CStr(_Path.c_str()), 4); }), "") << _Path;
	EXPECT_EQ(spWhole->GetNumLocal(), spStreamed->GetNumLocal()) << _Path;
	for (int i = 0; i < spWhole->GetNumLocal() && i < spStreamed->GetNumLocal(); i++)
	{
		CTextureLevels Texture;
		Texture.m_Name = spWhole->GetName(i).Str();
		EXPECT_EQ(Texture.m_Name, std::string(spStreamed->GetName(i).Str())) << _Path;
		CImage Desc;
		int nWhole = 0, nStreamed = 0;
		spWhole->GetTextureDesc(i, &Desc, nWhole);
		spStreamed->GetTextureDesc(i, &Desc, nStreamed);
		EXPECT_EQ(nWhole, nStreamed) << Texture.m_Name;
		for (int l = 0; l < nWhole; l++)
		{
			CImage* pWhole = spWhole->GetTexture(i, l);
			CImage* pStreamed = nullptr;
			EXPECT_EQ(NTestSupport::MessageOf([&] { pStreamed = spStreamed->GetTexture(i, l); }), "") << Texture.m_Name << " level " << l;
			if (!pWhole || !pStreamed)
			{
				ADD_FAILURE() << Texture.m_Name << " level " << l << " is missing";
				continue;
			}
			const CLevel Level = LevelOf(pWhole);
			EXPECT_EQ(Level, LevelOf(pStreamed)) << Texture.m_Name << " level " << l;
			if (l > 0)
			{
				const CLevel& Above = Texture.m_lLevels.back();
				EXPECT_EQ(Level.m_Width, (Above.m_Width / 2 < 1) ? 1 : Above.m_Width / 2) << Texture.m_Name << " level " << l;
				EXPECT_EQ(Level.m_Height, (Above.m_Height / 2 < 1) ? 1 : Above.m_Height / 2) << Texture.m_Name << " level " << l;
			}
			if (Level.m_Format & IMAGE_FORMAT_PALETTE)
			{
				EXPECT_TRUE(Level.m_bPalette) << Texture.m_Name << " level " << l << " has no palette";
			}
			Texture.m_lLevels.push_back(Level);
			spStreamed->ReleaseTexture(i, l);
		}
		lTextures.push_back(Texture);
	}
	return lTextures;
}
} // namespace NXTCReadBack

#endif
