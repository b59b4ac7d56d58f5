// The dynamic bump-map container: the named container and its "DynWaterBump" texture,
// binding images, refreshes that make every texture dirty, and flat-block builds whose
// faults are recorded as corrupt data rather than passed on.
#include "Raster/MTextureContainer_DynBump.h"

#include "MFile_DiskUtil.h"
#include "MRTC_ObjectManager.h"
#include "TestSupport.h"
#include "TextureSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using NTestSupport::RaisedOf;
using NTextureTest::CRecordingContext;
using NTextureTest::MakeImage;

namespace
{
// A recording context as "SYSTEM.TEXTURECONTEXT", and a created container that is
// registered as "SYSTEM.TCDYNBUMP" until the fixture ends.
class DynBump : public ::testing::Test
{
protected:
	// The raw pointer gives the tests the recording members, such as m_lDirty. The counted pointer
	// below is initialised from it and holds the reference, so the two must stay declared in this
	// order.
	CRecordingContext* m_pTC = new CRecordingContext;
	TPtr<CReferenceCount> m_spTCRef = m_pTC;
	spCTextureContainer_DynBump m_spBump;

	// The context is registered before the container is created: Create is handed no context, yet
	// the container and its texture turn up in this one.
	void SetUp() override
	{
		m_pTC->Create(256, 0);
		MRTC_GetObjectManager()->RegisterObject(m_spTCRef, "SYSTEM.TEXTURECONTEXT");
		// The corrupt flags are static state shared by all tests. The two low bits are cleared
		// here and again in TearDown, so a fault recorded by one test cannot show up in the next.
		CDiskUtil::RemoveCorrupt(3);
		m_spBump = new CTextureContainer_DynBump;
		m_spBump->Create(nullptr);
	}
	void TearDown() override
	{
		// The container is released before the context is unregistered, because its destruction
		// gives its texture IDs back to the context.
		MRTC_GetObjectManager()->UnregisterObject(TPtr<CReferenceCount>(m_spBump.Get()), "SYSTEM.TCDYNBUMP");
		m_spBump = nullptr;
		MRTC_GetObjectManager()->UnregisterObject(m_spTCRef, "SYSTEM.TEXTURECONTEXT");
		CDiskUtil::RemoveCorrupt(3);
	}
};

// The seed shifts only the red channel, so two images of one size with different small seeds
// differ in every pixel.
spCImage Pattern(int _w, int _h, int _Seed)
{
	return MakeImage(_w, _h, IMAGE_FORMAT_RGBA32, [_Seed](int x, int y) { return CPixel32((x + _Seed) & 255, y & 255, (x * y) & 255, 255); });
}

// Copies the storage while the image is locked, so the result stays usable after Unlock and after
// later changes to the image. It ignores width and height, which lets images of different shapes
// compare equal.
std::vector<uint8> BytesOf(CImage* _pImage)
{
	const uint8* p = static_cast<const uint8*>(_pImage->Lock());
	std::vector<uint8> lBytes(p, p + _pImage->GetSize());
	_pImage->Unlock();
	return lBytes;
}
} // namespace

TEST_F(DynBump, CreateMakesTheNamedContainerWithDynWaterBump)
{
	EXPECT_EQ(MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.TCDYNBUMP").Get(), static_cast<CReferenceCount*>(m_spBump.Get()));
	EXPECT_EQ(m_pTC->GetRefreshHead(), static_cast<CTextureContainer*>(m_spBump.Get()));
	ASSERT_EQ(m_spBump->GetNumLocal(), 1);
	EXPECT_EQ(std::string(m_spBump->GetName(0).Str()), "DynWaterBump");
	// 0 is what a lookup answers for an unknown name, so a registered texture must have another
	// ID. The lower-case lookup below shows that the context folds letters.
	const int ID = m_spBump->GetTextureID(0);
	EXPECT_NE(ID, 0);
	EXPECT_EQ(m_pTC->GetTextureID("dynwaterbump"), ID);
	EXPECT_EQ(m_pTC->GetLocal(ID), 0);
	EXPECT_EQ(m_spBump->GetTexture(0, 3), nullptr);

	// Without an image: nothing is built, sizes are 0 and the description is empty.
	spCImage spTarget = Pattern(4, 4, 1);
	// The snapshot shows that a build without a bound image leaves its target alone. The flag
	// check after it shows that this case does not count as corrupt data.
	const std::vector<uint8> lBefore = BytesOf(spTarget);
	CImage* lpTargets[1] = {spTarget};
	m_spBump->BuildInto(0, lpTargets, 1, 0, 0);
	EXPECT_EQ(BytesOf(spTarget), lBefore);
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 0);
	EXPECT_EQ(m_spBump->GetWidth(0), 0);
	EXPECT_EQ(m_spBump->GetHeight(0), 0);
	CImage Desc;
	int nMipmaps = -1;
	EXPECT_EQ(m_spBump->GetTextureDesc(0, &Desc, nMipmaps), 0);
	EXPECT_EQ(nMipmaps, 1);
	EXPECT_EQ(Desc.GetWidth(), 0);
	EXPECT_EQ(Desc.GetFormat(), IMAGE_FORMAT_RGBA32);

	CTC_TextureProperties Properties;
	// A caller's value is set first: the call must end in a default record with flags 0x233,
	// whatever was passed in.
	Properties.m_PicMip = 3;
	m_spBump->GetTextureProperties(0, Properties);
	CTC_TextureProperties Expected;
	Expected.m_Flags = 0x233;
	EXPECT_TRUE(Properties == Expected);
}

TEST_F(DynBump, BindingKeepsTheNameAndAddingAllocatesANewID)
{
	spCImage spImage = Pattern(32, 16, 2);
	// The name argument has no effect on an existing texture, and the return value is the local
	// ID. The image itself is bound, not a copy, so GetTexture answers the same pointer.
	EXPECT_EQ(m_spBump->SetDynBump(0, "SomethingElse", spImage), 0);
	EXPECT_EQ(std::string(m_spBump->GetName(0).Str()), "DynWaterBump");
	EXPECT_EQ(m_spBump->GetTexture(0, 0), spImage.Get());
	EXPECT_EQ(m_spBump->GetWidth(0), 32);
	EXPECT_EQ(m_spBump->GetHeight(0), 16);
	CImage Desc;
	int nMipmaps = 0;
	m_spBump->GetTextureDesc(0, &Desc, nMipmaps);
	EXPECT_EQ(Desc.GetWidth(), 32);
	EXPECT_EQ(Desc.GetHeight(), 16);
	EXPECT_EQ(Desc.GetFormat(), IMAGE_FORMAT_RGBA32);
	EXPECT_EQ(Desc.GetMemModel() & 0x1f, 0x11);
	EXPECT_EQ(Desc.GetPalette().Get(), nullptr);

	// Adding returns the next local index, here 1 after the texture made by Create. A null image
	// is accepted and can be bound later.
	EXPECT_EQ(m_spBump->AddDynBump("Second", nullptr), 1);
	EXPECT_EQ(m_spBump->GetNumLocal(), 2);
	EXPECT_NE(m_spBump->GetTextureID(1), 0);
	EXPECT_NE(m_spBump->GetTextureID(1), m_spBump->GetTextureID(0));
	EXPECT_EQ(m_pTC->GetLocal(m_spBump->GetTextureID(1)), 1);
}

TEST_F(DynBump, LocalIDsOutOfRangeAreRefusedEverywhere)
{
	// The fixture's container holds one texture, so 0 is the only valid index: -1 lies just below
	// the range, 1 just past it and 100 far outside.
	for (int iLocal : {-1, 1, 100})
	{
		CImage* lpTargets[1] = {nullptr};
		CImage Desc;
		int n = 0;
		CTC_TextureProperties Properties;
		const std::string Expected = "Invalid local ID " + std::to_string(iLocal);
		EXPECT_EQ(RaisedOf([&] { m_spBump->SetDynBump(iLocal, "", nullptr); }).first, Expected);
		EXPECT_EQ(RaisedOf([&] { m_spBump->BuildInto(iLocal, lpTargets, 1, 0, 0); }).first, Expected);
		EXPECT_EQ(RaisedOf([&] { m_spBump->GetTextureDesc(iLocal, &Desc, n); }).first, Expected);
		EXPECT_EQ(RaisedOf([&] { m_spBump->GetTextureProperties(iLocal, Properties); }).first, Expected);
		EXPECT_EQ(RaisedOf([&] { m_spBump->GetWidth(iLocal); }).first, Expected);
		// The second half of the pair names the place that raised the error, which shows that the
		// check sits in the common validation method.
		EXPECT_EQ(RaisedOf([&] { m_spBump->GetTextureID(iLocal); }).second,
			"class CTextureContainer_DynBump::ValidateLocalID");
	}
}

TEST_F(DynBump, BuildCopiesOneFlatBlockOfEqualByteCounts)
{
	// 64 x 64 and 128 x 32 RGBA-32 hold the same bytes: copied as one block.
	spCImage spSource = Pattern(64, 64, 3);
	// Both sizes come to 16384 bytes (64 x 64 x 4 and 128 x 32 x 4). The other seed makes the
	// target differ beforehand, so equality afterwards can only come from the copy.
	spCImage spTarget = Pattern(128, 32, 9);
	m_spBump->SetDynBump(0, "", spSource);
	CImage* lpTargets[1] = {spTarget};
	m_spBump->BuildInto(0, lpTargets, 1, 0, 0);
	EXPECT_EQ(BytesOf(spTarget), BytesOf(spSource));
	EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 0);

	// The owner rewrites its image: the next build copies the new pixels.
	spSource->Fill(spSource->GetClipRect(), 0x12345678);
	// Nothing is bound again here: the container reads the image's current pixels at each build
	// instead of keeping a snapshot.
	m_spBump->BuildInto(0, lpTargets, 1, 0, 0);
	EXPECT_EQ(BytesOf(spTarget), BytesOf(spSource));
}

TEST_F(DynBump, BuildFaultsAreRecordedAndNotPassedOn)
{
	spCImage spSource = Pattern(16, 16, 4);
	m_spBump->SetDynBump(0, "", spSource);
	struct CCase
	{
		const char* m_pWhat;
		int m_nImages;
		int m_w, m_h;
	};
	// The source holds 16 x 16 x 4 = 1024 bytes. The first two cases keep that size and get only
	// the level count wrong; the last two pass one level of 512 and 2048 bytes.
	const CCase lCases[] = {
		{"two levels", 2, 16, 16},
		{"no level", 0, 16, 16},
		{"fewer bytes", 1, 16, 8},
		{"more bytes", 1, 32, 16},
	};
	for (const CCase& Case : lCases)
	{
		// Cleared for each case, otherwise the flag from the first one would satisfy the check in
		// all the others.
		CDiskUtil::RemoveCorrupt(3);
		spCImage spA = Pattern(Case.m_w, Case.m_h, 7);
		spCImage spB = Pattern(Case.m_w, Case.m_h, 7);
		const std::vector<uint8> lBefore = BytesOf(spA);
		CImage* lpTargets[2] = {spA, spB};
		// An empty message means that nothing was raised to the caller. The fault shows only in
		// bit 0 of the corrupt flags, and the unchanged bytes show that it is found before any
		// pixel is written.
		EXPECT_EQ(RaisedOf([&] { m_spBump->BuildInto(0, lpTargets, Case.m_nImages, 0, 0); }).first, "") << Case.m_pWhat;
		EXPECT_EQ(CDiskUtil::GetCorrupt() & 3, 1) << Case.m_pWhat;
		EXPECT_EQ(BytesOf(spA), lBefore) << Case.m_pWhat;
	}
}

TEST_F(DynBump, RefreshMakesEveryTextureDirtyInLocalOrder)
{
	m_spBump->AddDynBump("B", nullptr);
	m_spBump->AddDynBump("C", nullptr);
	// Cleared after the adds, so the list holds just what Refresh records. The vector comparison
	// then checks the order and that no ID appears twice.
	m_pTC->m_lDirty.clear();
	m_pTC->Refresh();
	const std::vector<int> lExpected = {m_spBump->GetTextureID(0), m_spBump->GetTextureID(1), m_spBump->GetTextureID(2)};
	EXPECT_EQ(m_pTC->m_lDirty, lExpected);
}

TEST_F(DynBump, DestructionFreesEveryID)
{
	// This container is used without Create, so it has no built-in texture and no registered name.
	// IDa and IDb are local indices; the context IDs must be read from them before the container
	// is gone.
	spCTextureContainer_DynBump spOther = new CTextureContainer_DynBump;
	const int IDa = spOther->AddDynBump("a", nullptr);
	const int IDb = spOther->AddDynBump("b", nullptr);
	const int a = spOther->GetTextureID(IDa), b = spOther->GetTextureID(IDb);
	EXPECT_TRUE(m_pTC->IsValidID(a));
	// Dropping the last reference destroys the container. Both the names and the ID slots must be
	// free afterwards; flags of 0 mark an unused slot.
	spOther = nullptr;
	EXPECT_EQ(m_pTC->GetTextureID("a"), 0);
	EXPECT_EQ(m_pTC->GetTextureID("b"), 0);
	EXPECT_EQ(m_pTC->GetTxtIDInfo(a).GetFlags(), 0);
	EXPECT_EQ(m_pTC->GetTxtIDInfo(b).GetFlags(), 0);
}
