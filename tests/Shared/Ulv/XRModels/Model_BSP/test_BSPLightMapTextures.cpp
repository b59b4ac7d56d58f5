// The light-map texture container: one texture ID per cluster, the description and
// properties every cluster shares, and building a cluster's texture from its light
// maps into targets of other sizes and formats.
#include "BSPModelTestSupport.h"
#include "WBSPLMC.h"

#include "Raster/MImage.h"
#include "TestRenderContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using NTestSupport::CRenderEnv;
using NTestSupport::RaisedOf;

namespace
{
// One RGBA-32 light map filled with one colour.
spCImage Solid(int _w, int _h, uint32 _Color)
{
	spCImage spImage = new CImage;
	spImage->Create(_w, _h, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	spImage->Fill(spImage->GetClipRect(), int32(_Color));
	return spImage;
}

// Reads one pixel as raw bytes into the low end of a zeroed 32-bit value, so a 16-bit RGB-565
// pixel compares as for example 0xf800. The modulo is the row stride in bytes. The pixel size must
// not exceed four bytes, as the copy goes into a uint32.
uint32 PixelAt(CImage& _Image, int _x, int _y)
{
	const uint8* p = static_cast<const uint8*>(_Image.Lock());
	uint32 v = 0;
	memcpy(&v, p + _y * _Image.GetModulo() + _x * _Image.GetPixelSize(), _Image.GetPixelSize());
	_Image.Unlock();
	return v;
}

// A texture context, light maps 0 .. n - 1 and the clusters of a test.
class LightMapTextures : public ::testing::Test
{
protected:
	// Declared first, so it is constructed before and destroyed after the clusters and light maps
	// below.
	CRenderEnv m_Env{64, 256}; // the model registers in the VB context
	// The container holds the same cluster objects and writes each texture ID into them, which is
	// how the tests read the IDs back.
	TThinArray<spCXW_LMCluster_Ext> m_lspClusters;
	TList_Vector<CBSP_LightMapInfo> m_lInfo;
	spCBSP_LightMapContainer m_spLightMaps = new CBSP_LightMapContainer;

	// Light map i of the given size and colour, with its info at (_PosX, _PosY).
	void SetLightMaps(const std::vector<std::pair<spCImage, CPnt>>& _lMaps)
	{
		// Image i and info i must share an index, because an element names both with one number. A
		// second call in the same test would append to the infos but create the light maps anew,
		// and the two would no longer line up.
		TList_Vector<spCImage> lspImages;
		for (const auto& Map : _lMaps)
		{
			lspImages.Add(Map.first);
			CBSP_LightMapInfo Info;
			// Positions are stored in eight bits and count steps of two pixels, so CPnt(2, 3) puts
			// a light map at pixel (4, 6).
			Info.m_PosX = uint8(Map.second.x);
			Info.m_PosY = uint8(Map.second.y);
			m_lInfo.Add(Info);
		}
		m_spLightMaps->Create(lspImages, IMAGE_FORMAT_RGBA32);
	}
	// Appends a cluster; its index in the list is also its local index in the container. Each
	// element gives the first light map, which also selects the info, and the number of light maps
	// to combine there.
	void AddCluster(int _w, int _h, const std::vector<CXW_LMCElement>& _lElements)
	{
		spCXW_LMCluster_Ext spCluster = new CXW_LMCluster_Ext;
		spCluster->m_Width = _w;
		spCluster->m_Height = _h;
		for (const CXW_LMCElement& Element : _lElements)
			spCluster->m_lElements.Add(Element);
		const int n = m_lspClusters.Len();
		m_lspClusters.SetLen(n + 1);
		m_lspClusters[n] = spCluster;
	}
	// The tests add their light maps and clusters before calling this, as Attach takes the lists
	// as they stand.
	spCTextureContainer_LMC Attached()
	{
		spCTextureContainer_LMC spLMC = new CTextureContainer_LMC;
		spLMC->Attach(m_lspClusters, m_lInfo, m_spLightMaps);
		return spLMC;
	}
};
} // namespace

TEST_F(LightMapTextures, OneIDPerClusterFreedOnDestruction)
{
	AddCluster(16, 16, {});
	AddCluster(8, 4, {});
	spCTextureContainer_LMC spLMC = Attached();
	// An assert, since the loop below indexes both clusters.
	ASSERT_EQ(spLMC->GetNumLocal(), 2);
	for (int i = 0; i < 2; i++)
	{
		const int ID = m_lspClusters[i]->m_TextureID;
		ASSERT_NE(ID, 0);
		EXPECT_EQ(spLMC->GetTextureID(i), ID);
		// The texture context must lead from the ID back to this container and to the cluster's
		// index.
		EXPECT_EQ(m_Env.m_spTC->GetTextureContainer(ID), static_cast<CTextureContainer*>(spLMC.Get()));
		EXPECT_EQ(m_Env.m_spTC->GetLocal(ID), i);
	}
	// The IDs are saved now because destroying the container sets the clusters' own copies to 0.
	const int ID0 = m_lspClusters[0]->m_TextureID, ID1 = m_lspClusters[1]->m_TextureID;
	EXPECT_LT(ID0, ID1);
	// Drops the only reference held here. The fixture still owns the clusters, so their reset IDs
	// can be read afterwards.
	spLMC = nullptr;
	EXPECT_EQ(m_lspClusters[0]->m_TextureID, 0);
	EXPECT_EQ(m_Env.m_spTC->GetTxtIDInfo(ID0).GetFlags() & CTC_TXTIDFLAGS_ALLOCATED, 0);
	EXPECT_EQ(m_Env.m_spTC->GetTxtIDInfo(ID1).GetFlags() & CTC_TXTIDFLAGS_ALLOCATED, 0);
}

TEST_F(LightMapTextures, NoClustersAllocatesNothing)
{
	spCTextureContainer_LMC spLMC = Attached();
	EXPECT_EQ(spLMC->GetNumLocal(), 0);
	// Starts at 1, as 0 is the value a cluster has when it holds no texture.
	for (int ID = 1; ID < 64; ID++)
		EXPECT_EQ(m_Env.m_spTC->GetTxtIDInfo(ID).GetFlags() & CTC_TXTIDFLAGS_ALLOCATED, 0) << ID;
}

TEST_F(LightMapTextures, DescriptionAndProperties)
{
	// Width and height differ so that swapping them would show.
	AddCluster(32, 16, {});
	spCTextureContainer_LMC spLMC = Attached();
	CImage Desc;
	// A starting value other than 1 proves that the call writes the count.
	int nMipmaps = 7;
	EXPECT_EQ(spLMC->GetTextureDesc(0, &Desc, nMipmaps), 0);
	EXPECT_EQ(nMipmaps, 1);
	EXPECT_EQ(Desc.GetWidth(), 32);
	EXPECT_EQ(Desc.GetHeight(), 16);
	EXPECT_EQ(Desc.GetPixelSize(), 4);
	EXPECT_EQ(Desc.GetFormat(), IMAGE_FORMAT_RGBA32);
	EXPECT_EQ(Desc.GetMemModel() & IMAGE_MEM_TYPEMASK, IMAGE_MEM_TEXTURE);
	EXPECT_NE(Desc.GetMemModel() & IMAGE_MEM_VIRTUAL, 0);
	// The description is optional: with a null image the mipmap count is still returned.
	nMipmaps = 0;
	spLMC->GetTextureDesc(0, nullptr, nMipmaps);
	EXPECT_EQ(nMipmaps, 1);

	CTC_TextureProperties Props;
	// The nonzero value must come back as 0, which shows that the call also overwrites fields it
	// has no setting for.
	Props.m_Spare0 = 5;
	spLMC->GetTextureProperties(0, Props);
	EXPECT_EQ(Props.m_Flags, 0x23u);
	EXPECT_EQ(Props.m_MagFilter, 2);
	EXPECT_EQ(Props.m_MinFilter, 2);
	EXPECT_EQ(Props.m_MIPFilter, 1);
	EXPECT_EQ(Props.m_MIPMapLODBias, 0);
	EXPECT_EQ(Props.m_Anisotropy, 0);
	EXPECT_EQ(Props.m_PicMip, 9);
	EXPECT_EQ(Props.m_Spare0, 0);
}

TEST_F(LightMapTextures, RefusedArguments)
{
	SetLightMaps({{Solid(2, 2, 0xff102030), CPnt(0, 0)}});
	AddCluster(4, 4, {CXW_LMCElement(0, 1)});
	AddCluster(4, 4, {CXW_LMCElement(0, 2)}); // one light map too many
	AddCluster(4, 4, {CXW_LMCElement(1, 1)}); // no info 1
	spCTextureContainer_LMC spLMC = Attached();
	CImage Target(4, 4, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	// Both entries are usable images, so the call with two mipmaps can only be refused for its
	// count.
	CImage* lpTargets[2] = {&Target, &Target};
	CImage Desc;
	int nMipmaps;
	const struct
	{
		std::function<void()> m_Call;
		const char* m_pMessage;
		const char* m_pFunction;
	} lCases[] = {
		{[&] { spLMC->GetTextureID(3); }, "Invalid index 3/3", "GetTextureID"},
		{[&] { spLMC->GetTextureID(-1); }, "Invalid index -1/3", "GetTextureID"},
		{[&] { spLMC->GetTextureDesc(3, &Desc, nMipmaps); }, "Invalid index 3/3", "GetTextureDesc"},
		{[&] { spLMC->BuildInto(5, lpTargets, 1, IMAGE_CONVERT_RGBA, 0); }, "Invalid index 5/3", "BuildInto"},
		{[&] { spLMC->BuildInto(0, lpTargets, 2, IMAGE_CONVERT_RGBA, 0); }, "nMipmaps == 2", "BuildInto"},
		{[&] { spLMC->BuildInto(0, lpTargets, 0, IMAGE_CONVERT_RGBA, 0); }, "nMipmaps == 0", "BuildInto"},
		{[&] { spLMC->BuildInto(0, lpTargets, 1, IMAGE_CONVERT_RGBA, 1); }, "_iStartMip == 1", "BuildInto"},
		{[&] { spLMC->BuildInto(1, lpTargets, 1, IMAGE_CONVERT_RGBA, 0); }, "Index out of range. 1/1", "TThinArray::operator[]"},
		{[&] { spLMC->BuildInto(2, lpTargets, 1, IMAGE_CONVERT_RGBA, 0); }, "Index out of range", nullptr},
	};
	for (const auto& Case : lCases)
	{
		const std::pair<std::string, std::string> Raised = RaisedOf(Case.m_Call);
		// Only the start of the message is compared, so a case may leave out the part that
		// follows.
		EXPECT_EQ(Raised.first.substr(0, strlen(Case.m_pMessage)), Case.m_pMessage);
		if (Case.m_pFunction)
		{
			// The raised function name is matched by its ending, which leaves its class or
			// namespace prefix open. The size test comes first to keep the subtraction from
			// wrapping on a shorter name.
			const std::string Function = std::string("::") + Case.m_pFunction;
			EXPECT_TRUE(Raised.second.size() >= Function.size() && Raised.second.compare(Raised.second.size() - Function.size(), Function.size(), Function) == 0)
				<< Raised.second << " / " << Case.m_pMessage;
		}
	}

	// A described target without pixels is refused before anything is drawn.
	CImage Virtual;
	Virtual.CreateVirtual(4, 4, IMAGE_FORMAT_RGBA32, IMAGE_MEM_TEXTURE);
	CImage* pVirtual = &Virtual;
	EXPECT_EQ(RaisedOf([&] { spLMC->BuildInto(0, &pVirtual, 1, IMAGE_CONVERT_RGBA, 0); }).first,
		"Target image cannot be locked.");
}

TEST_F(LightMapTextures, ElementsDrawAtTheirInfoPositions)
{
	// Light maps 1-3 of one element all at info 1's place: the first copied, the
	// others added. Light map 0 covers only the top-left corner; the rest stays 0.
	SetLightMaps({{Solid(2, 2, 0xff402010), CPnt(0, 0)}, {Solid(4, 2, 0x20100804), CPnt(2, 3)},
		{Solid(4, 2, 0x10080402), CPnt(0, 0)}, {Solid(2, 2, 0x08040200), CPnt(0, 0)}});
	// The second element takes light maps 1, 2 and 3 but only info 1, so the (0, 0) positions of
	// infos 2 and 3 must have no effect.
	AddCluster(16, 16, {CXW_LMCElement(0, 1), CXW_LMCElement(1, 3)});
	spCTextureContainer_LMC spLMC = Attached();

	CImage Target(16, 16, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	// Filled with ones so that the zeros expected outside the light maps prove that the build
	// clears the target.
	Target.Fill(CClipRect(0, 0, 16, 16), int32(0xffffffff));
	CImage* pTarget = &Target;
	spLMC->BuildInto(0, &pTarget, 1, IMAGE_CONVERT_RGBA, 0);

	for (int y = 0; y < 16; y++)
		for (int x = 0; x < 16; x++)
		{
			uint32 Expected = 0;
			if (x < 2 && y < 2)
				Expected = 0xff402010;
			else if (x >= 4 && x < 8 && y >= 6 && y < 8)
				Expected = (x < 6) ? 0x381c0e06 : 0x30180c06; // three maps, then two
			EXPECT_EQ(PixelAt(Target, x, y), Expected) << x << ", " << y;
		}
}

TEST_F(LightMapTextures, SmallerAndNarrowerTargetsGetTheTopLeftConverted)
{
	// A 16 x 16 cluster built into an 8 x 4 RGB-565 target: only the target's pixels
	// are written (AddressSanitizer watches the rows), converted from 32 bits.
	SetLightMaps({{Solid(2, 2, 0xffff0000), CPnt(1, 1)}, {Solid(4, 4, 0xff00ff00), CPnt(4, 0)}});
	// In pixels the red map covers x and y 2 to 3, and the green one x 8 to 11 and y 0 to 3. The
	// green one therefore lies wholly to the right of an 8 pixel wide target.
	AddCluster(16, 16, {CXW_LMCElement(0, 1), CXW_LMCElement(1, 1)});
	spCTextureContainer_LMC spLMC = Attached();

	CImage Target(8, 4, IMAGE_FORMAT_RGB565, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	CImage* pTarget = &Target;
	spLMC->BuildInto(0, &pTarget, 1, IMAGE_CONVERT_RGB, 0);
	for (int y = 0; y < 4; y++)
		for (int x = 0; x < 8; x++)
		{
			uint32 Expected = 0;
			if (x >= 2 && x < 4 && y >= 2 && y < 4)
				Expected = 0xf800;
			EXPECT_EQ(PixelAt(Target, x, y), Expected) << x << ", " << y;
		}

	// The same into a 16 x 16 RGB-565 target reaches the second element.
	CImage Whole(16, 16, IMAGE_FORMAT_RGB565, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	pTarget = &Whole;
	spLMC->BuildInto(0, &pTarget, 1, IMAGE_CONVERT_RGB, 0);
	// Pixel (9, 3) is in the green map's last row, and x 12 is the first column past its right
	// edge.
	EXPECT_EQ(PixelAt(Whole, 9, 3), 0x07e0u);
	EXPECT_EQ(PixelAt(Whole, 12, 3), 0u);
}

TEST_F(LightMapTextures, AttachedToAModelThatGoesFirst)
{
	SetLightMaps({{Solid(2, 2, 0xff203040), CPnt(1, 0)}});
	AddCluster(4, 4, {CXW_LMCElement(0, 1)});
	spCTextureContainer_LMC spLMC = new CTextureContainer_LMC;
	{
		TPtr<CXR_Model_BSP> spModel = new CXR_Model_BSP;
		spModel->m_lspLMClusters = m_lspClusters;
		spModel->m_lLightMapInfo = m_lInfo;
		spModel->m_spLightMapContainer = m_spLightMaps;
		// Attaching through the model must allocate the texture IDs just as attaching the separate
		// lists does.
		spLMC->AttachModel(spModel);
		EXPECT_EQ(spLMC->GetModel(), spModel.Get());
		EXPECT_NE(spModel->m_lspLMClusters[0]->m_TextureID, 0);
	}
	// With the model already gone, this drops the fixture's references too. The build below works
	// only if the container itself keeps the clusters, infos and light maps alive.
	m_lspClusters = TThinArray<spCXW_LMCluster_Ext>();
	m_spLightMaps = nullptr;
	ASSERT_EQ(spLMC->GetNumLocal(), 1);
	CImage Target(4, 4, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
	CImage* pTarget = &Target;
	spLMC->BuildInto(0, &pTarget, 1, IMAGE_CONVERT_RGBA, 0);
	// Info (1, 0) places the 2 x 2 map at x 2 to 3 and y 0 to 1, so (2, 1) is inside it and (1, 1)
	// is just left of it.
	EXPECT_EQ(PixelAt(Target, 2, 1), 0xff203040u);
	EXPECT_EQ(PixelAt(Target, 1, 1), 0u);
}

TEST(LightMapTexturesWorld, ClustersOfALoadedWorld)
{
	// The loader serves LIGHTMAPS2 through the container: every cluster's texture holds
	// each of its light maps at its info's position and 0 elsewhere.
	NTestSupport::CBSPModelEnv Env;
	NWorldFixture::CWorldFixture World(NWorldFixture::CWorldDesc::Standard());
	TPtr<CXR_Model_BSP> spModel = Env.Load(World);
	// The expected pixels come from the data the world was built from, not from the loaded model,
	// so a loading error cannot cancel itself out.
	const NWorldFixture::CBuiltModel& B = World.m_lModels[0];
	CTextureContainer_LMC* pLMC = dynamic_cast<CTextureContainer_LMC*>(spModel->m_spLMTC.Get());
	ASSERT_NE(pLMC, nullptr);
	EXPECT_EQ(pLMC->GetModel(), spModel.Get());
	ASSERT_EQ(pLMC->GetNumLocal(), int(B.m_lspLMClusters.size()));
	for (int c = 0; c < pLMC->GetNumLocal(); c++)
	{
		const CXW_LMCluster& Cluster = *B.m_lspLMClusters[c];
		CImage Target(Cluster.m_Width, Cluster.m_Height, IMAGE_FORMAT_RGBA32, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
		CImage* pTarget = &Target;
		// Built through the texture context by ID, so the lookup from ID to container and cluster
		// is tested along with the drawing.
		Env.m_Render.m_spTC->BuildInto(spModel->m_lspLMClusters[c]->m_TextureID, &pTarget, 1, IMAGE_CONVERT_RGBA, 0);
		std::vector<uint32> lExpected(size_t(Cluster.m_Width * Cluster.m_Height), 0);
		for (int e = 0; e < Cluster.m_lElements.Len(); e++)
		{
			const CXW_LMCElement& Element = Cluster.m_lElements[e];
			// With a single light map per element, the info index is also the light map index, and
			// the expected pixels can be assigned instead of summed.
			ASSERT_EQ(Element.m_nLightMaps, 1);
			const CBSP_LightMapInfo& Info = B.m_lLightMapInfo[Element.m_iLightMapInfo];
			CImage Map;
			B.m_spLightMaps->GetLightMap(Element.m_iLightMapInfo, Map);
			// Rows are packed at the cluster's width. For an info at (2, 3) in a cluster 16 wide,
			// map pixel (1, 0) goes to (6 + 0) * 16 + 4 + 1 = 101. The map must lie inside the
			// cluster, as the index is not checked.
			for (int y = 0; y < Map.GetHeight(); y++)
				for (int x = 0; x < Map.GetWidth(); x++)
					lExpected[size_t((2 * Info.m_PosY + y) * Cluster.m_Width + 2 * Info.m_PosX + x)] = PixelAt(Map, x, y);
		}
		for (int y = 0; y < Cluster.m_Height; y++)
			for (int x = 0; x < Cluster.m_Width; x++)
				ASSERT_EQ(PixelAt(Target, x, y), lExpected[size_t(y * Cluster.m_Width + x)]) << c << ": " << x << ", " << y;
	}
}
