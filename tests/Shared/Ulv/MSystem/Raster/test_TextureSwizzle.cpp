// The GameCube conversion of a whole editable container: which levels are passed as
// compressed and as detail levels, the log lines, and the refusing console forms.
#include "Raster/MTextureContainer_Plain.h"
#include "MRTC_Exception.h"

#include "LogCapture.h"
#include "TextureSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using NTestSupport::MessageOf;
using NTextureTest::MakeImage;

// Records each level swizzle and then runs it.
class CRecordingContainer : public CTextureContainer_Plain
{
public:
	std::vector<std::string> m_lCalls;
	// Notes the width, then c for compressed and d for detail level, with a dash for false: "32
	// cd" is a compressed 32-pixel detail level. The entry is made before the base method works on
	// the image.
	void SwizzleLevelForGC(CImage* _pImage, bool _bCompressed, bool _bDetailLevel) override
	{
		m_lCalls.push_back(std::to_string(_pImage->GetWidth()) + (_bCompressed ? " c" : " -") + (_bDetailLevel ? "d" : "-"));
		CTextureContainer_Plain::SwizzleLevelForGC(_pImage, _bCompressed, _bDetailLevel);
	}
};

spCImage Noise(int _Size, int _Format)
{
	// The shift binds tighter than the OR, so the scrambled value fills the low 24 bits and alpha
	// stays 255.
	return MakeImage(_Size, _Size, _Format, [](int x, int y) { return CPixel32(0xFF000000u | uint32(x * 977 + y * 131) * 2654435761u >> 8); });
}
} // namespace

TEST(TextureSwizzle, GameCubeLevelsByNameAndCompression)
{
	NTextureTest::CContextScope Scope;
	NTestSupport::CLogCapture Log;
	TPtr<CRecordingContainer> spTC = new CRecordingContainer;
	spTC->AddTexture(Noise(128, IMAGE_FORMAT_RGB24), CTC_TextureProperties(), 5, "detail10");
	// Differs from the first texture in case alone. Its levels must not be passed as detail
	// levels, so the name is compared with case.
	spTC->AddTexture(Noise(128, IMAGE_FORMAT_RGB24), CTC_TextureProperties(), 5, "DETAIL10");
	spTC->AddTexture(Noise(8, IMAGE_FORMAT_RGBA32), CTC_TextureProperties(), 1, "plain");
	spTC->GetTexture(0, true)->m_Image.Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f, &spTC->GetTexture(0, true)->m_Image);
	// Texture 0 starts at level 1, because its level 0 was compressed just above. Texture 2 stays
	// uncompressed.
	for (int t = 0; t < 2; t++)
		for (int i = t == 0 ? 1 : 0; i < 5; i++)
			spTC->GetTexture(t, i)->Compress(IMAGE_MEM_COMPRESSTYPE_S3TC, 0.8f, spTC->GetTexture(t, i));

	spTC->swizzleTexturesForGC();
	// For detail10 the detail flag starts at level 2, the 32-pixel one; levels 0 and 1 keep their
	// picture.
	EXPECT_EQ(spTC->m_lCalls, (std::vector<std::string>{"128 c-", "64 c-", "32 cd", "16 cd", "8 cd", "128 c-", "64 c-",
								  "32 c-", "16 c-", "8 c-", "8 --"}));
	EXPECT_EQ(Log.Lines("--------"), (std::vector<std::string>{"-------- detail10 (0) --------",
										 "-------- DETAIL10 (1) --------", "-------- plain (2) --------"}));

	// The detail levels were flattened: every CMPR block of level 2 is the same.
	CImage* pLevel2 = spTC->GetTexture(0, 2);
	// The blocks start 16 bytes in. A 32 x 32 level has 64 blocks of 4 x 4 pixels with 8 bytes
	// each, and blocks 1 to 63 are compared with block 0.
	const uint8* p = (const uint8*)pLevel2->LockCompressed();
	for (int b = 1; b < 64; b++)
		EXPECT_EQ(memcmp(p + 16, p + 16 + 8 * b, 8), 0) << b;
	pLevel2->Unlock();
}

TEST(TextureSwizzle, EmptyContainerAndRefusingConsoles)
{
	NTextureTest::CContextScope Scope;
	NTestSupport::CLogCapture Log;
	spCTextureContainer_Plain spTC = new CTextureContainer_Plain;
	spTC->swizzleTexturesForGC();
	EXPECT_TRUE(Log.Lines("").empty());

	spTC->AddTexture(Noise(8, IMAGE_FORMAT_RGB24), CTC_TextureProperties(), 1, "a");
	EXPECT_EQ(MessageOf([&] { spTC->swizzleTexturesForXBOX(); }), "Implement this");
	EXPECT_EQ(MessageOf([&] { spTC->swizzleTexturesForPS2(); }), "Implement this");
	// The refusal must come before any change: format and size are still those of the added
	// picture.
	EXPECT_EQ(spTC->GetTexture(0, 0)->GetFormat(), IMAGE_FORMAT_RGB24);
	EXPECT_EQ(spTC->GetTexture(0, 0)->GetWidth(), 8);
}
