// The light-map packer: the first-fit allocator on its two-texel raster and the merge
// that packs lit faces into clusters, opening new ones as they fill.
#include "XWBSPModel.h"
#include "LogCapture.h"
#include "MRTC_Exception.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "XWLightmapLayout.h"
#include "XWWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using NTestSupport::MessageOf;

struct CRectCase
{
	int m_w, m_h;
	int m_Result;
	CRct m_Rect; // when placed
};

// A model whose light-map infos each have one image of the given size.
TPtr<CXR_BSP_Model> ModelWithMaps(const std::vector<std::pair<int, int>>& _lSizes)
{
	TPtr<CXR_BSP_Model> spModel = new CXR_BSP_Model;
	for (auto [w, h] : _lSizes)
	{
		spModel->m_lLightMapInfo.Add(CBSP_LightMapInfo());
		spCImage spImage = new CImage;
		spImage->Create(w, h, IMAGE_FORMAT_RGB24, IMAGE_MEM_SYSTEM | IMAGE_MEM_OFFSCREEN);
		spModel->m_lspLightMaps.Add(spImage);
	}
	return spModel;
}
} // namespace

// Blocks go to the first free even position of the first row with room, their sides
// rounded up to even numbers; the rectangle keeps the block's own size.
TEST(LightmapLayout, TheAllocatorPlacesFirstFitOnEvenPositions)
{
	NTestSupport::CSystemScope System;
	TPtr<CLMAlloc_Fill> spAlloc = new CLMAlloc_Fill;
	spAlloc->Init(0, 1, 32);
	const CRectCase lCases[] = {
		{5, 3, 0, CRct(0, 0, 5, 3)},     // 6 x 4 at the corner
		{10, 4, 0, CRct(6, 0, 16, 4)},   // beside it
		{16, 2, 0, CRct(16, 0, 32, 2)},  // the rest of the first row, to the edge
		{4, 4, 0, CRct(16, 2, 20, 6)},   // the first row with room: below the third
		{34, 2, -1, CRct()},             // wider than the cluster
		{2, 40, -1, CRct()},             // higher than the cluster
	};
	for (const CRectCase& Case : lCases)
	{
		SCOPED_TRACE(testing::Message() << Case.m_w << "x" << Case.m_h);
		CRct Rect;
		ASSERT_EQ(spAlloc->GetBlockSize(Case.m_w, Case.m_h, Rect), Case.m_Result);
		if (Case.m_Result == 0)
		{
			EXPECT_EQ(Rect, Case.m_Rect);
		}
	}
	EXPECT_EQ(spAlloc->m_nBlocks, 4);
	EXPECT_EQ(spAlloc->GetUsedTexels(), 6 * 4 + 10 * 4 + 16 * 2 + 4 * 4);
	EXPECT_EQ(spAlloc->GetBoundRect(), CRct(0, 0, 32, 8));

	std::string Message;
	CRct Rect;
	EXPECT_EQ(NTestSupport::FunctionOf([&] { spAlloc->GetBlockSize(0, 3, Rect); }, &Message), "class CLMAlloc_Fill::GetBlockSize");
	EXPECT_EQ(Message, "Zero size block. (Was 0x3)");
	EXPECT_NE(MessageOf([&] { spAlloc->Init(0, 1, -2); }), "");

	// A block as large as the cluster fills an empty one.
	spAlloc->Init(0, 1, 32);
	EXPECT_EQ(spAlloc->GetBlockSize(32, 32, Rect), 0);
	EXPECT_EQ(Rect, CRct(0, 0, 32, 32));
	EXPECT_EQ(spAlloc->GetBlockSize(2, 2, Rect), -1);

	// The blocks are recorded in the light-map infos, not by the allocator: asking it
	// for one is an error, whatever the index.
	for (int i : {-1, 0, 1})
	{
		CPnt Pos(7, 7);
		EXPECT_EQ(MessageOf([&] { spAlloc->GetBlock(i, Pos); }), "Invalid block index.") << i;
		EXPECT_EQ(Pos, CPnt(7, 7));
	}
}

// The merge packs faces by surface; when a cluster is full the faces left go on in a new
// one, and a light map larger than an empty cluster gets a cluster of its own size.
// Every cluster takes the power-of-two box of what it holds, no more than 8:1.
TEST(LightmapLayout, TheMergeOpensClustersAsTheyFillAndSizesEachToItsContents)
{
	NTestSupport::CSystemScope System;
	// Info 0: 16 x 16, info 1: 300 x 40 (wider than a 256 cluster), info 2: 16 x 16,
	// info 3: 16 x 200.
	TPtr<CXR_BSP_Model> spModel = ModelWithMaps({{16, 16}, {300, 40}, {16, 16}, {16, 200}});
	CLMIList lLMI;
	lLMI.Add(CLMI(2, 1, 5, spModel)); // surface 5: after the others
	lLMI.Add(CLMI(1, 1, 3, spModel));
	lLMI.Add(CLMI(0, 1, 1, spModel));
	NTestSupport::CLogCapture Log;
	TList_Vector<TPtr<CXW_LMCluster>> lspClusters = Light_MergeLightmaps(lLMI, nullptr, 256);
	EXPECT_EQ(lLMI.Len(), 0);
	ASSERT_EQ(lspClusters.Len(), 2);
	// Cluster 0 holds info 0 alone (16 x 16); info 1 opens cluster 1 of 300 texels, which
	// also takes info 2 below it: its box is 512 x 64.
	EXPECT_EQ(lspClusters[0]->m_Width, 16);
	EXPECT_EQ(lspClusters[0]->m_Height, 16);
	EXPECT_EQ(lspClusters[1]->m_Width, 512);
	EXPECT_EQ(lspClusters[1]->m_Height, 64);
	ASSERT_EQ(lspClusters[0]->m_lElements.Len(), 1);
	EXPECT_EQ(lspClusters[0]->m_lElements[0].m_iLightMapInfo, 0);
	ASSERT_EQ(lspClusters[1]->m_lElements.Len(), 2);
	EXPECT_EQ(lspClusters[1]->m_lElements[0].m_iLightMapInfo, 1);
	EXPECT_EQ(lspClusters[1]->m_lElements[1].m_iLightMapInfo, 2);
	const CBSP_LightMapInfo& Wide = spModel->m_lLightMapInfo[1];
	EXPECT_EQ(Wide.m_iCluster, 1);
	EXPECT_EQ(Wide.m_PosX, 0);
	EXPECT_EQ(Wide.m_PosY, 0);
	EXPECT_EQ(Wide.m_lCarried[0], 150);
	EXPECT_EQ(Wide.m_lCarried[1], 20);
	const CBSP_LightMapInfo& Below = spModel->m_lLightMapInfo[2];
	EXPECT_EQ(Below.m_iCluster, 1);
	EXPECT_EQ(Below.m_PosX, 0);
	EXPECT_EQ(Below.m_PosY, 20);
	EXPECT_EQ(Log.Lines("Cluster:  "), (std::vector<std::string>{"Cluster:  16x16, 1 lightmaps from 0 structure-leaves, 100.00% texture usage",
											   "Cluster:  512x64, 2 lightmaps from 1 structure-leaves, 37.40% texture usage"}));

	// A tall cluster is widened to an eighth of its height.
	lLMI.Add(CLMI(3, 1, 0, spModel));
	Log.Clear();
	lspClusters = Light_MergeLightmaps(lLMI, nullptr, 256);
	ASSERT_EQ(lspClusters.Len(), 1);
	EXPECT_EQ(lspClusters[0]->m_Width, 32);
	EXPECT_EQ(lspClusters[0]->m_Height, 256);

	// A face naming light maps the model does not have is refused.
	lLMI.Add(CLMI(3, 2, 0, spModel));
	EXPECT_EQ(MessageOf([&] { Light_MergeLightmaps(lLMI, nullptr, 256); }), "A lit face names light maps 3+2 of 4.");
}

// What an info record or a cluster element cannot hold is refused with the info and the
// field named, not cut to its low bits: halved positions and sizes and the cluster index
// are bytes, the element's count is a byte.
TEST(LightmapLayout, TheMergeRefusesWhatTheRecordsCannotHold)
{
	NTestSupport::CSystemScope System;
	NTestSupport::CLogCapture Log;
	struct CCase
	{
		const char* m_pName;
		std::vector<std::pair<int, int>> m_lSizes;
		int m_nPerFace; // infos per lit face
		int32 m_ClusterSize;
		const char* m_pMessage;
	};
	const CCase lCases[] = {
		{"a wide map in a cluster of its own", {{600, 8}}, 1, 256, "Light-map info 0: halved width 300 does not fit its byte (0 to 255)."},
		{"a tall map in a cluster of its own", {{8, 600}}, 1, 256, "Light-map info 0: halved height 300 does not fit its byte (0 to 255)."},
		{"a map at x 512", {{510, 4}, {2, 4}, {20, 4}}, 1, 1024, "Light-map info 2: halved x 256 does not fit its byte (0 to 255)."},
		{"the 257th cluster", std::vector<std::pair<int, int>>(257, {2, 2}), 1, 2, "Light-map info 256: cluster 256 does not fit its byte (0 to 255)."},
		{"256 maps of one face", std::vector<std::pair<int, int>>(256, {2, 2}), 256, 256,
			"Light maps 0+256 do not fit a cluster element (info index 0 to 65535, count 1 to 255)."},
	};
	for (const CCase& C : lCases)
	{
		TPtr<CXR_BSP_Model> spModel = ModelWithMaps(C.m_lSizes);
		CLMIList lLMI;
		for (int i = 0; i + C.m_nPerFace <= int(C.m_lSizes.size()); i += C.m_nPerFace)
			lLMI.Add(CLMI(i, C.m_nPerFace, 0, spModel));
		EXPECT_EQ(MessageOf([&] { Light_MergeLightmaps(lLMI, nullptr, C.m_ClusterSize); }), C.m_pMessage) << C.m_pName;
	}
	// 255 maps of one face fit.
	TPtr<CXR_BSP_Model> spModel = ModelWithMaps(std::vector<std::pair<int, int>>(255, {2, 2}));
	CLMIList lLMI;
	lLMI.Add(CLMI(0, 255, 0, spModel));
	TList_Vector<TPtr<CXW_LMCluster>> lspClusters = Light_MergeLightmaps(lLMI, nullptr, 256);
	ASSERT_EQ(lspClusters.Len(), 1);
	ASSERT_EQ(lspClusters[0]->m_lElements.Len(), 1);
	EXPECT_EQ(lspClusters[0]->m_lElements[0].m_nLightMaps, 255);
}

// The gather of a world: every model's light maps go to model 0 (a face of model 1 then
// names model 0's infos from their end on), packed into clusters of 512, or of 256 with
// the GameCube flag; the scatter hands every model its own back.
TEST(LightmapLayout, TheWorldGathersIntoClustersOf512OrOf256OnGameCube)
{
	NTestSupport::CSystemScope System;
	struct CCase
	{
		int32 m_Flags;
		int m_lPos[3][2]; // halved x, y of infos 0, 1 and model 1's info
		int m_W, m_H;
		const char* m_pCluster;
	};
	const CCase lCases[] = {
		{0, {{0, 0}, {100, 0}, {200, 0}}, 512, 64, "Cluster:  512x64, 3 lightmaps from 1 structure-leaves, 9.84% texture usage"},
		{XW_WORLDFLAGS_GAMECUBE, {{0, 0}, {0, 4}, {100, 0}}, 256, 32,
			"Cluster:  256x32, 3 lightmaps from 1 structure-leaves, 39.36% texture usage"},
	};
	for (const CCase& C : lCases)
	{
		SCOPED_TRACE(C.m_Flags);
		NTestSupport::CLogCapture Log;
		// Model 0: two faces of surface 0 with 200 x 8 maps; model 1: one face of
		// surface 1 with a 6 x 4 map.
		TPtr<CXR_BSP_Model> spM0 = ModelWithMaps({{200, 8}, {200, 8}});
		TPtr<CXR_BSP_Model> spM1 = ModelWithMaps({{6, 4}});
		const int lInfo[3] = {0, 1, 0};
		for (int f = 0; f < 3; f++)
		{
			CXR_BSP_Model& M = f < 2 ? *spM0 : *spM1;
			CBSP_FaceZdk Face;
			Face.m_Flags |= XW_BSPFACE_LIGHTMAP;
			Face.m_iSurface = uint16(f / 2);
			Face.SetLightInfo(lInfo[f], 1);
			M.m_lFaces.Add(Face);
		}
		TPtr<CXWorld> spWorld = new CXWorld;
		spWorld->m_Flags = C.m_Flags;
		spWorld->m_lspModels.Add(spM0);
		spWorld->m_lspModels.Add(spM1);
		spWorld->Light_OptimizeLayout();

		EXPECT_TRUE(Log.Has("Optimizing lightmap layout..."));
		EXPECT_EQ(Log.Lines("Cluster:  "), std::vector<std::string>{C.m_pCluster});
		ASSERT_EQ(spM0->m_lspLMClusters.Len(), 1);
		EXPECT_EQ(spM0->m_lspLMClusters[0]->m_Width, C.m_W);
		EXPECT_EQ(spM0->m_lspLMClusters[0]->m_Height, C.m_H);
		ASSERT_EQ(spM0->m_lLightMapInfo.Len(), 3);
		ASSERT_EQ(spM0->m_lspLightMaps.Len(), 3);
		EXPECT_EQ(spM0->m_lspLightMaps[2]->GetWidth(), 6);
		EXPECT_EQ(spM1->m_lLightMapInfo.Len(), 0);
		EXPECT_EQ(spM1->m_lspLightMaps.Len(), 0);
		EXPECT_EQ(spM1->m_lFaces[0].m_iLightInfo, 2);
		for (int i = 0; i < 3; i++)
		{
			const CBSP_LightMapInfo& Info = spM0->m_lLightMapInfo[i];
			EXPECT_EQ(Info.m_PosX, C.m_lPos[i][0]) << i;
			EXPECT_EQ(Info.m_PosY, C.m_lPos[i][1]) << i;
			EXPECT_EQ(Info.m_iCluster, 0) << i;
			EXPECT_EQ(Info.m_lCarried[0], i < 2 ? 100 : 3) << i;
			EXPECT_EQ(Info.m_lCarried[1], i < 2 ? 4 : 2) << i;
		}

		spWorld->Light_ScatterLightmaps();
		ASSERT_EQ(spM0->m_lLightMapInfo.Len(), 2);
		ASSERT_EQ(spM1->m_lLightMapInfo.Len(), 1);
		ASSERT_EQ(spM1->m_lspLightMaps.Len(), 1);
		EXPECT_EQ(spM1->m_lspLightMaps[0]->GetWidth(), 6);
		EXPECT_EQ(spM1->m_lFaces[0].m_iLightInfo, 0);
		EXPECT_EQ(spM1->m_lLightMapInfo[0].m_PosX, C.m_lPos[2][0]);
		EXPECT_EQ(spM0->m_lFaces[1].m_iLightInfo, 1);
		EXPECT_EQ(spM0->m_lspLMClusters.Len(), 1);
	}

	// A world without lit faces has no clusters and logs no cluster.
	NTestSupport::CLogCapture Log;
	TPtr<CXWorld> spWorld = new CXWorld;
	TPtr<CXR_BSP_Model> spModel = ModelWithMaps({});
	spModel->m_lspLMClusters.Add(new CXW_LMCluster);
	spWorld->m_lspModels.Add(spModel);
	spWorld->Light_OptimizeLayout();
	EXPECT_TRUE(Log.Has("Optimizing lightmap layout..."));
	EXPECT_TRUE(Log.Lines("Cluster:  ").empty());
	EXPECT_EQ(spModel->m_lspLMClusters.Len(), 0);
}

// Blocks of many sizes packed into clusters wider than one word of cells: every block
// lies inside the cluster, none overlaps another, and the allocator counts their cells.
TEST(LightmapLayout, BlocksOfManySizesStayInsideTheClusterAndApart)
{
	NTestSupport::CSystemScope System;
	// Light maps one texel high or wide are blocks of one cell across.
	{
		TPtr<CLMAlloc_Fill> spAlloc = new CLMAlloc_Fill;
		spAlloc->Init(0, 1, 8);
		CRct Rect;
		EXPECT_EQ(spAlloc->GetBlockSize(1, 1, Rect), 0);
		EXPECT_EQ(Rect, CRct(0, 0, 1, 1));
		EXPECT_EQ(spAlloc->GetBlockSize(3, 1, Rect), 0);
		EXPECT_EQ(Rect, CRct(2, 0, 5, 1));
		EXPECT_EQ(spAlloc->GetBlockSize(1, 5, Rect), 0);
		EXPECT_EQ(Rect, CRct(6, 0, 7, 5));
	}
	for (int32 Size : {130, 256, 512, 1000})
	{
		SCOPED_TRACE(Size);
		TPtr<CLMAlloc_Fill> spAlloc = new CLMAlloc_Fill;
		spAlloc->Init(0, 1, Size);
		std::vector<uint8> lUsed(size_t(Size * Size), 0);
		int nPlaced = 0, nOverlaps = 0, nOutside = 0;
		int64 Texels = 0;
		uint32 Seed = 12345;
		for (int i = 0; i < 400; i++)
		{
			Seed = Seed * 1103515245u + 12345u;
			const int w = 1 + int((Seed >> 8) % uint32(Size / 3)), h = 1 + int((Seed >> 20) % 24u);
			CRct Rect;
			if (spAlloc->GetBlockSize(w, h, Rect) < 0)
				continue;
			nPlaced++;
			Texels += int64((w + 1) & ~1) * ((h + 1) & ~1);
			if (Rect.x0 < 0 || Rect.y0 < 0 || Rect.x0 + ((w + 1) & ~1) > Size || Rect.y0 + ((h + 1) & ~1) > Size ||
				Rect.GetWidth() != w || Rect.GetHeight() != h)
			{
				nOutside++;
				continue;
			}
			for (int y = Rect.y0; y < Rect.y0 + h; y++)
				for (int x = Rect.x0; x < Rect.x0 + w; x++)
					nOverlaps += lUsed[size_t(y * Size + x)]++ != 0;
		}
		EXPECT_GT(nPlaced, 20);
		EXPECT_EQ(nOutside, 0);
		EXPECT_EQ(nOverlaps, 0);
		EXPECT_EQ(spAlloc->m_nBlocks, nPlaced);
		EXPECT_EQ(spAlloc->GetUsedTexels(), Texels);
	}
}
