// Light-map infos, container and clusters: goldens, conversions, image references and
// the refusal of descriptors that do not fit their block.
#include "BSPRecordTestSupport.h"
#include "WBSPDef.h"
#include "Raster/MImage.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace NBSPRecordTest;
using NTestSupport::MessageOf;
using NTestSupport::RaisedOf;
using NTestSupport::WrittenBytes;

namespace
{
// An RGBA-32 image whose pixel (x, y) is _Seed + x + 16 y in every byte lane.
spCImage MakeImage(int _Width, int _Height, uint32 _Seed)
{
	spCImage spImage = new CImage;
	spImage->Create(_Width, _Height, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	uint8* p = static_cast<uint8*>(spImage->Lock());
	for (int y = 0; y < _Height; y++)
		for (int x = 0; x < _Width; x++)
		{
			// The mask keeps the value within one byte, so the shifts below cannot spill into a
			// neighbouring lane. With _Seed 100 in a 2 x 8 image the last pixel is 100 + 1 + 16 *
			// 7 = 213; a 255 x 255 image wraps many times.
			const uint32 v = (_Seed + x + 16 * y) & 255;
			const uint32 Pixel = v | (v << 8) | (v << 16) | (v << 24);
			// Rows are addressed through GetModulo, since the stride of the created image need not
			// be 4 * _Width.
			memcpy(p + y * spImage->GetModulo() + 4 * x, &Pixel, 4);
		}
	spImage->Unlock();
	return spImage;
}

// Gathers the pixels row by row without the padding a modulo may add, so two images of the same
// size and pixel size compare equal even when their strides differ.
std::vector<uint8> PixelsOf(CImage& _Image)
{
	std::vector<uint8> lBytes;
	const uint8* p = static_cast<const uint8*>(_Image.Lock());
	for (int y = 0; y < _Image.GetHeight(); y++)
		lBytes.insert(lBytes.end(), p + y * _Image.GetModulo(), p + y * _Image.GetModulo() + _Image.GetWidth() * _Image.GetPixelSize());
	_Image.Unlock();
	return lBytes;
}
} // namespace

TEST(BSPLightMapInfo, BothVersions)
{
	CBSP_LightMapInfo Info;
	// The legacy form takes 4 * 4 + 4 * 2 = 24 bytes and Read narrows it: of 0x1234 the low byte
	// 0x34 stays, 37 and 20 are halved to 18 and 10, and of 0x0203 the low byte 3 becomes the
	// cluster index.
	const CBytes Legacy = CBytes().U32(99).U32(0x1234).F32(1).F32(2).U16(37).U16(20).U16(0x0203).U16(7);
	EXPECT_EQ(ReadFrom(Legacy.m_Bytes, [&](CCFile* _pF) { Info.Read(_pF, XW_LIGHTMAPINFO_VERSION_LEGACY); }), 24);
	EXPECT_EQ(Info.m_CoordBias, 0x34);
	EXPECT_EQ(Info.m_PosX, 18);
	EXPECT_EQ(Info.m_PosY, 10);
	EXPECT_EQ(Info.m_iCluster, 3);
	EXPECT_EQ(Info.m_lCarried[0], 0);
	EXPECT_EQ(Info.m_lCarried[1], 0);

	// Info still holds the legacy values here. Writing Current back unchanged shows that the six
	// bytes replace them and leave in the order they came.
	const std::vector<uint8> Current = {8, 1, 2, 3, 4, 5};
	EXPECT_EQ(ReadFrom(Current, [&](CCFile* _pF) { Info.Read(_pF, XW_LIGHTMAPINFO_VERSION); }), 6);
	EXPECT_EQ(WrittenBytes([&](CCFile* _pF) { Info.Write(_pF); }), Current);
	// A version that Read does not know consumes no bytes and raises nothing.
	EXPECT_EQ(ReadFrom(Current, [&](CCFile* _pF) { Info.Read(_pF, 3); }), 0);
	ExpectEveryTruncationRaises(Legacy.m_Bytes, [](CCFile* _pF) { CBSP_LightMapInfo().Read(_pF, 1); }, "legacy info");
}

TEST(BSPLightMapContainer, EmptyContainerIsSixteenBytes)
{
	CBSP_LightMapContainer Empty;
	Empty.m_Format = IMAGE_FORMAT_RGB32;
	// The sixteen bytes are four 32-bit words: version, format, light-map count and data length.
	// Without maps neither descriptors nor pixels follow.
	const std::vector<uint8> Bytes = WrittenBytes([&](CCFile* _pF) { Empty.Write(_pF); });
	EXPECT_EQ(Bytes, CBytes().U32(0x0100).U32(IMAGE_FORMAT_RGB32).U32(0).U32(0).m_Bytes);
	TPtr<CBSP_LightMapContainer> spBack = new CBSP_LightMapContainer;
	EXPECT_EQ(ReadFrom(Bytes, [&](CCFile* _pF) { spBack->Read(_pF); }), 16);
	EXPECT_EQ(spBack->GetNumLightMaps(), 0);
	EXPECT_EQ(spBack->m_lData.Len(), 0);
}

TEST(BSPLightMapContainer, CreateWriteReadAndReferences)
{
	TList_Vector<spCImage> lspImages;
	// Both images need 64 bytes at four bytes a pixel, 4 * 4 * 4 and 2 * 8 * 4, hence the second
	// offset of 64 and the block of 128. The second is not square, so a swap of width and height
	// would show.
	lspImages.Add(MakeImage(4, 4, 0));
	lspImages.Add(MakeImage(2, 8, 100));
	TPtr<CBSP_LightMapContainer> spLMC = new CBSP_LightMapContainer;
	spLMC->Create(lspImages, IMAGE_FORMAT_RGBA32);
	ASSERT_EQ(spLMC->GetNumLightMaps(), 2);
	EXPECT_EQ(spLMC->m_lLMDesc[0].m_Offset, 0u);
	EXPECT_EQ(spLMC->m_lLMDesc[1].m_Offset, 64u);
	EXPECT_EQ(spLMC->m_lLMDesc[1].m_Width, 2);
	EXPECT_EQ(spLMC->m_lLMDesc[1].m_Height, 8);
	EXPECT_EQ(spLMC->m_lData.Len(), 128);
	EXPECT_EQ(spLMC->m_Format, IMAGE_FORMAT_RGBA32);

	const std::vector<uint8> Bytes = WrittenBytes([&](CCFile* _pF) { spLMC->Write(_pF); });
	// 16 header bytes, two descriptors of 6 bytes (width byte, height byte, 32-bit offset) and the
	// pixel block.
	ASSERT_EQ(Bytes.size(), 16u + 12 + 128);
	EXPECT_EQ(std::vector<uint8>(Bytes.begin(), Bytes.begin() + 28),
		CBytes().U32(0x0100).U32(IMAGE_FORMAT_RGBA32).U32(2).U32(128).U8(4).U8(4).U32(0).U8(2).U8(8).U32(64).m_Bytes);
	TPtr<CBSP_LightMapContainer> spBack = new CBSP_LightMapContainer;
	EXPECT_EQ(ReadFrom(Bytes, [&](CCFile* _pF) { spBack->Read(_pF); }), int(Bytes.size()));
	EXPECT_EQ(WrittenBytes([&](CCFile* _pF) { spBack->Write(_pF); }), Bytes);

	// References see the stored pixels in place; copies hold the same pixels.
	TList_Vector<spCImage> lspCopies = spBack->GetLightMaps(IMAGE_FORMAT_RGBA32);
	ASSERT_EQ(lspCopies.Len(), 2);
	for (int i = 0; i < 2; i++)
	{
		CImage Ref;
		spBack->GetLightMap(i, Ref);
		EXPECT_EQ(Ref.GetWidth(), lspImages[i]->GetWidth());
		EXPECT_EQ(Ref.GetMemModel() & IMAGE_MEM_REFERENCE, IMAGE_MEM_REFERENCE);
		EXPECT_EQ(Ref.GetModulo(), 4 * Ref.GetWidth());
		// Equal addresses prove that Ref borrows the container's memory. The container must stay
		// alive, and its data must not move, while such an image is in use.
		EXPECT_EQ(Ref.Lock(), static_cast<void*>(spBack->m_lData.GetBasePtr() + spBack->m_lLMDesc[i].m_Offset));
		Ref.Unlock();
		EXPECT_EQ(PixelsOf(Ref), PixelsOf(*lspImages[i]));
		EXPECT_EQ(PixelsOf(*lspCopies[i]), PixelsOf(*lspImages[i]));
	}

	CImage Ref;
	EXPECT_EQ(MessageOf([&] { spBack->GetLightMap(2, Ref); }), "Index out of range. 2/2");
	// The map still needs 64 bytes, so from offset 100 it would end at 164 in a block of 128, and
	// the array's bounds check refuses it. Bytes was written before this change, so the truncation
	// check below still uses the intact container.
	spBack->m_lLMDesc[1].m_Offset = 100;
	EXPECT_EQ(RaisedOf([&] { spBack->GetLightMap(1, Ref); }).second, "::TThinArray::operator[]");
	ExpectEveryTruncationRaises(Bytes, [](CCFile* _pF) { CBSP_LightMapContainer().Read(_pF); }, "container");
}

TEST(BSPLightMapContainer, DimensionLimit)
{
	TList_Vector<spCImage> lspImages;
	// A descriptor stores each dimension in one byte, so 256 is one too many and 255, tried below,
	// is the largest.
	lspImages.Add(MakeImage(256, 4, 0));
	TPtr<CBSP_LightMapContainer> spLMC = new CBSP_LightMapContainer;
	auto Raised = RaisedOf([&] { spLMC->Create(lspImages, IMAGE_FORMAT_RGBA32); });
	EXPECT_EQ(Raised.first, std::string("Invalid lightmap dimension: ") + lspImages[0]->IDString().Str());
	EXPECT_EQ(Raised.second, "class CBSP_LightMapContainer::Create");

	TList_Vector<spCImage> lspLargest;
	lspLargest.Add(MakeImage(255, 255, 7));
	// The container that refused the first list is used again. The RGBA32 source goes into an
	// RGB32 block, which also takes four bytes a pixel: 255 * 255 * 4 = 260100.
	spLMC->Create(lspLargest, IMAGE_FORMAT_RGB32);
	EXPECT_EQ(spLMC->m_lData.Len(), 255 * 255 * 4);
	EXPECT_EQ(spLMC->m_lLMDesc[0].m_Width, 255);
}

TEST(BSPLightMapContainer, ForgedDescriptorsAreRefused)
{
	const CBytes Head = CBytes().U32(0x0100).U32(IMAGE_FORMAT_RGBA32);
	// Each case spoils one number and leaves the rest plausible. "map past the data" holds all 16
	// data bytes, but a 2 x 2 map of 16 bytes at offset 4 ends at 20. In "offset past the data"
	// 0xfffffffc + 4 wraps to 0 in 32 bits, so a bound checked on a 32-bit sum would let it
	// through.
	const struct
	{
		const char* m_pWhat;
		std::vector<uint8> m_Bytes;
		const char* m_pMessage; // start of the message
	} lCases[] = {
		{"version", CBytes().U32(0x0101).U32(0).U32(0).U32(0).m_Bytes, "Unsupported version 00000101"},
		{"negative count", CBytes(Head).U32(0xffffffff).U32(0).m_Bytes, "Invalid light-map container: "},
		{"count past the file", CBytes(Head).U32(1000).U32(0).U8(1).U8(1).U32(0).m_Bytes, "Invalid light-map container: "},
		{"data past the file", CBytes(Head).U32(0).U32(64).U32(0).m_Bytes, "Invalid light-map container: "},
		{"negative data", CBytes(Head).U32(0).U32(0x80000000).m_Bytes, "Invalid light-map container: "},
		{"map past the data", CBytes(Head).U32(1).U32(16).U8(2).U8(2).U32(4).U32(0).U32(0).U32(0).U32(0).m_Bytes,
			"Invalid light-map container: "},
		{"offset past the data", CBytes(Head).U32(1).U32(4).U8(1).U8(1).U32(0xfffffffc).U32(0).m_Bytes,
			"Invalid light-map container: "},
		{"unknown format", CBytes().U32(0x0100).U32(3).U32(1).U32(4).U8(1).U8(1).U32(0).U32(0).m_Bytes, "Invalid format: 3"},
		// 4-bit maps take half a byte a pixel: 255 x 255 needs 128 x 255 bytes, not 4.
		{"4-bit map past the data", CBytes().U32(0x0100).U32(IMAGE_FORMAT_CLUT4).U32(1).U32(4).U8(255).U8(255).U32(0).U32(0).m_Bytes,
			"Invalid light-map container: light map 0 (255 x 255 at 0) ends past the 4 data bytes."},
		{"format without pixels", CBytes().U32(0x0100).U32(IMAGE_FORMAT_VOID).U32(1).U32(4).U8(255).U8(255).U32(0).U32(0).m_Bytes,
			"Invalid light-map container: pixel format VOID has no pixel size."},
	};
	// At the bound: a 4-bit map of 3 x 2 in 2 x 2 bytes reads.
	TPtr<CBSP_LightMapContainer> spFits = new CBSP_LightMapContainer;
	// Three 4-bit pixels are 1.5 bytes and a row is rounded up to 2, so the two rows fill the 4
	// data bytes exactly.
	ReadFrom(CBytes().U32(0x0100).U32(IMAGE_FORMAT_CLUT4).U32(1).U32(4).U8(3).U8(2).U32(0).U32(0).m_Bytes,
		[&](CCFile* _pF) { spFits->Read(_pF); });
	EXPECT_EQ(spFits->m_lData.Len(), 4);
	for (const auto& Case : lCases)
	{
		TPtr<CBSP_LightMapContainer> spLMC = new CBSP_LightMapContainer;
		// The length set beforehand is the marker for an untouched container: a Read that resized
		// the data to the header's 16 or 64 bytes before refusing would fail the check below.
		spLMC->m_lData.SetLen(4);
		auto Raised = RaisedOf([&] { ReadFrom(Case.m_Bytes, [&](CCFile* _pF) { spLMC->Read(_pF); }); });
		// rfind with start position 0 can match only at the very beginning, so this is a prefix
		// test.
		EXPECT_EQ(Raised.first.rfind(Case.m_pMessage, 0), 0u) << Case.m_pWhat << ": " << Raised.first;
		EXPECT_EQ(spLMC->m_lData.Len(), 4) << Case.m_pWhat;
	}
	// Index 0 must remain the version case, as the array is addressed by position here.
	EXPECT_EQ(RaisedOf([&] { ReadFrom(lCases[0].m_Bytes, [](CCFile* _pF) { CBSP_LightMapContainer().Read(_pF); }); }).second,
		"class CBSP_LightMapContainer::Read");
	// Six zero bytes are one whole descriptor, so only the version passed in can be the reason for
	// the refusal.
	auto Desc = RaisedOf([] { ReadFrom(std::vector<uint8>(6, 0), [](CCFile* _pF) { CBSP_LMDesc().Read(_pF, 0x0200); }); });
	EXPECT_EQ(Desc.first, "Unsupported version 00000200");
	EXPECT_EQ(Desc.second, "::CBSP_LightMapContainer::CBSP_LMDesc::Read");
}

TEST(BSPLightMapCluster, Layout)
{
	TPtr<CXW_LMCluster> spCluster = new CXW_LMCluster;
	spCluster->m_Width = 128;
	spCluster->m_Height = 64;
	EXPECT_EQ(WrittenBytes([&](CCFile* _pF) { spCluster->Write(_pF); }),
		CBytes().U16(0x0200).U16(0x0200).U32(128).U32(64).U32(0).m_Bytes);

	// An element is stored in three bytes, a 16-bit word and a byte, so the two add 6 bytes to the
	// 16-byte header.
	spCluster->m_lElements.Add(CXW_LMCElement(0x1234, 3));
	spCluster->m_lElements.Add(CXW_LMCElement(7, 255));
	const std::vector<uint8> Bytes = WrittenBytes([&](CCFile* _pF) { spCluster->Write(_pF); });
	EXPECT_EQ(Bytes, CBytes().U16(0x0200).U16(0x0200).U32(128).U32(64).U32(2).U16(0x1234).U8(3).U16(7).U8(255).m_Bytes);

	// The second word is not checked.
	std::vector<uint8> Other = Bytes;
	// Byte 2 is the low byte of the second word, which becomes 0x0255. The reader accepts it and
	// the writer puts 0x0200 back, so the result below equals Bytes and not Other.
	Other[2] = 0x55;
	TPtr<CXW_LMCluster_Ext> spBack = new CXW_LMCluster_Ext;
	EXPECT_EQ(ReadFrom(Other, [&](CCFile* _pF) { spBack->Read(_pF); }), int(Bytes.size()));
	EXPECT_EQ(WrittenBytes([&](CCFile* _pF) { spBack->Write(_pF); }), Bytes);
	ExpectEveryTruncationRaises(Bytes, [](CCFile* _pF) { CXW_LMCluster().Read(_pF); }, "cluster");

	auto Raised = RaisedOf([&] { ReadFrom(CBytes().U16(0x0100).U16(0).U32(0).U32(0).U32(0).m_Bytes, [&](CCFile* _pF) { spBack->Read(_pF); }); });
	EXPECT_EQ(Raised.first, "Unsupported version 0100");
	EXPECT_EQ(Raised.second, "class CXW_LMCluster_Ext::Read");
	// A count of 0xffffffff with no elements behind it must be refused by the reader's own check,
	// which the start of the message identifies.
	EXPECT_EQ(MessageOf([&] { ReadFrom(CBytes().U16(0x0200).U16(0).U32(0).U32(0).U32(0xffffffff).m_Bytes, [&](CCFile* _pF) { spBack->Read(_pF); }); })
				  .rfind("Invalid light-map cluster: ", 0),
		0u);
}
