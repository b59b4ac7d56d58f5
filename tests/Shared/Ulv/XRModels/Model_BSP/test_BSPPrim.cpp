// The face primitive streams: triangle lists, knit strips and spline-face strips,
// their exact words, their block limits, and counting forms that agree with the
// writers.
#include "Raster/MRC_VertexBuffer.h"
#include "WBSPPrim.h"
#include "WBSPVB.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace
{
// A face list as (vertex count, first vertex) pairs.
typedef std::vector<std::pair<int, int>> TFaces;

struct CGetFace
{
	const TFaces* m_pFaces;
	void operator()(int _i, int& _n, int& _b) const
	{
		_n = (*m_pFaces)[_i].first;
		_b = (*m_pFaces)[_i].second;
	}
};

// Counts, then writes into an array one word longer than counted, and checks that the
// writer wrote exactly the counted length.
template <class FCount, class FWrite>
std::vector<uint16> Stream(const TFaces& _Faces, FCount _Count, FWrite _Write)
{
	int nV = 0, nPrim = 0;
	_Count(int(_Faces.size()), CGetFace{&_Faces}, nV, nPrim);
	std::vector<uint16> lPrim(nPrim + 1, 0xDEAD);
	const int n = _Write(int(_Faces.size()), CGetFace{&_Faces}, lPrim.data());
	EXPECT_EQ(n, nPrim);
	EXPECT_EQ(lPrim[nPrim], 0xDEAD) << "the writer passed the counted length";
	lPrim.resize(n);
	return lPrim;
}

std::vector<uint16> TriList(const TFaces& _Faces)
{
	return Stream(_Faces, BSPPrim_CountTriList<CGetFace>, BSPPrim_WriteTriList<CGetFace>);
}

std::vector<uint16> KnitStrip(const TFaces& _Faces)
{
	return Stream(_Faces, BSPPrim_CountKnitStrip<CGetFace>, BSPPrim_WriteKnitStrip<CGetFace>);
}

TEST(BSPPrim, TriListOfOneQuadIsTwoFanTriangles)
{
	EXPECT_EQ(TriList({{4, 100}}), (std::vector<uint16>{0x0801, 2, 100, 101, 102, 100, 102, 103}));
	EXPECT_TRUE(TriList({}).empty()) << "an empty list writes nothing";
	EXPECT_TRUE(TriList({{2, 7}, {0, 3}}).empty()) << "faces below three vertices add no triangles";
}

TEST(BSPPrim, TriListBlockHoldsEightyFourTriangles)
{
	TFaces Faces;
	for (int i = 0; i < 42; i++)
		Faces.push_back({4, 4 * i});
	std::vector<uint16> lPrim = TriList(Faces);
	ASSERT_EQ(lPrim.size(), 254u);
	EXPECT_EQ(lPrim[0], (254 << 8) | 1);
	EXPECT_EQ(lPrim[1], 84);

	Faces.push_back({3, 168});
	lPrim = TriList(Faces);
	ASSERT_EQ(lPrim.size(), 254u + 5u);
	EXPECT_EQ(lPrim[0], (254 << 8) | 1);
	EXPECT_EQ(std::vector<uint16>(lPrim.begin() + 254, lPrim.end()), (std::vector<uint16>{0x0501, 1, 168, 169, 170}));

	// The largest face that fits one block.
	lPrim = TriList({{BSP_PRIM_TRILIST_MAXFACEV, 0}});
	EXPECT_EQ(lPrim.size(), 254u);
}

TEST(BSPPrim, KnitStripZigZagsEachFace)
{
	const struct
	{
		int m_n;
		std::vector<uint16> m_lWords;
	} lCases[] = {
		{3, {0x0803, 6, 10, 10, 12, 11, 11, 11}},
		{4, {0x0803, 6, 10, 10, 13, 11, 12, 12}},
		// Five vertices: m = 6, so 8 indices, the middle vertex repeated twice at the end.
		{5, {0x0A03, 8, 10, 10, 14, 11, 13, 12, 12, 12}},
	};
	for (const auto& Case : lCases)
		EXPECT_EQ(KnitStrip({{Case.m_n, 10}}), Case.m_lWords) << Case.m_n << " vertices";
	EXPECT_EQ(KnitStrip({}), (std::vector<uint16>{0x0203, 0})) << "an empty list writes one empty block";

	int nV = 0, nPrim = 0;
	const TFaces Faces{{3, 0}, {4, 3}, {5, 7}};
	BSPPrim_CountKnitStrip(int(Faces.size()), CGetFace{&Faces}, nV, nPrim);
	EXPECT_EQ(nV, 4 + 4 + 6) << "vertex counts rounded up to even";
}

TEST(BSPPrim, SplineFaceOfThreeByFourIsTwoStrips)
{
	std::vector<uint16> lPrim(BSPPrim_SplineStripLen(3, 4));
	ASSERT_EQ(lPrim.size(), 20u);
	EXPECT_EQ(BSPPrim_WriteSplineStrips(3, 4, 8, lPrim.data()), 20);
	EXPECT_EQ(lPrim, (std::vector<uint16>{0x0A03, 8, 12, 8, 13, 9, 14, 10, 15, 11, //
						0x0A03, 8, 16, 12, 17, 13, 18, 14, 19, 15}));
	EXPECT_EQ(BSPPrim_SplineStripLen(1, 4), 0);
}

// Random face lists: the counted length is what the writer writes, the stream walks
// cleanly in the render core's iterator, and the triangle list holds every fan.
TEST(BSPPrim, CountingFormsAgreeWithWritersOnRandomLists)
{
	std::mt19937 Rand(71);
	for (int Round = 0; Round < 200; Round++)
	{
		TFaces Faces;
		const int nFaces = int(Rand() % 60);
		int Base = 0, nTri = 0, nVExpect = 0;
		for (int i = 0; i < nFaces; i++)
		{
			const int n = int(Rand() % (BSP_PRIM_TRILIST_MAXFACEV + 1));
			Faces.push_back({n, Base});
			Base += n;
			nVExpect += n;
			nTri += (n >= 3) ? n - 2 : 0;
		}
		int nV = 0, nPrim = 0;
		BSPPrim_CountTriList(nFaces, CGetFace{&Faces}, nV, nPrim);
		EXPECT_EQ(nV, nVExpect);
		const std::vector<uint16> lTri = TriList(Faces);
		int nWalked = 0;
		for (CRCPrimStreamIterator It(lTri.data(), int(lTri.size())); It.IsValid(); It.Next())
		{
			ASSERT_EQ(It.GetCurrentType(), CRC_RIP_TRIANGLES);
			nWalked += It.GetCurrentPointer()[0];
		}
		EXPECT_EQ(nWalked, nTri);

		const std::vector<uint16> lKnit = KnitStrip(Faces);
		for (CRCPrimStreamIterator It(lKnit.data(), int(lKnit.size())); It.IsValid(); It.Next())
			ASSERT_EQ(It.GetCurrentType(), CRC_RIP_TRISTRIP);
		for (size_t w = 0; w < lKnit.size(); w += (lKnit[w] >> 8))
			ASSERT_LE(lKnit[w] >> 8, BSP_PRIM_MAXBLOCK);
	}
}

TEST(BSPVB, RecordsStartEmpty)
{
	CBSP_VBInfo Info;
	EXPECT_EQ(Info.m_VBID, -1);
	EXPECT_EQ(Info.m_Flags, 0u);
	Info.m_Flags = BSP_VBCOMP_TV | BSP_VBINFO_RESIDENT;
	Info.SetVBQueue(0x1234);
	EXPECT_EQ(Info.GetVBQueue(), 0x1234);
	EXPECT_EQ(Info.GetComponents(), BSP_VBCOMP_TV);
	EXPECT_TRUE(Info.IsResident());

	CBSP_VertexBuffer VB;
	VB.Create(7, BSP_VBCOMP_TV | BSP_VBCOMP_NORMAL);
	EXPECT_EQ(VB.m_lV.Len(), 7);
	EXPECT_EQ(VB.m_lTV1.Len(), 7);
	EXPECT_EQ(VB.m_lN.Len(), 7);
	EXPECT_EQ(VB.m_lTV2.Len() + VB.m_lCol.Len() + VB.m_lTangU.Len() + VB.m_lTangV.Len(), 0);

	uint16 lHeap[2];
	CBSP_VBFaceQueue Q;
	Q.m_pQueue = lHeap;
	Q.m_MaxElem = 2;
	Q.Add(5);
	Q.Add(6);
	Q.Add(7);
	EXPECT_EQ(Q.m_nElem, 2) << "a full queue drops the face";
	EXPECT_EQ(lHeap[1], 6);
}
} // namespace
