// The metaball mesh: a single ball's closed surface at the iso radius, merged balls
// walked once, the columns that find no start, the kept surface without balls, the
// walk against a full-grid marching cubes over the same field, the neighbour masks and
// the capacity limits.
#include "MetaScene.h"
#include "MetaTables.h"

#include "ConsoleScope.h"
#include "MMisc.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

using namespace vav;

namespace
{
using CTriangle = std::array<std::array<fp32, 3>, 3>;

// A triangle as its three corner positions, rotated so the smallest corner comes
// first (the winding is kept), for comparisons that do not depend on vertex order.
CTriangle Canon(const CVavVertex* _pV, const uint16* _piT)
{
	CTriangle T;
	for (int k = 0; k < 3; k++)
		T[k] = {_pV[_piT[k]].x, _pV[_piT[k]].y, _pV[_piT[k]].z};
	const int iMin = int(std::min_element(T.begin(), T.end()) - T.begin());
	std::rotate(T.begin(), T.begin() + iMin, T.end());
	return T;
}

std::vector<CTriangle> Triangles(CMetaScene& _S)
{
	std::vector<CTriangle> l;
	for (uint32 t = 0; t < _S.getTriangleCount(); t++)
		l.push_back(Canon(_S.getVertices(), _S.getIndices() + 3 * t));
	std::sort(l.begin(), l.end());
	return l;
}

// Every edge of the mesh used once in each direction: a closed, consistently wound
// surface.
bool Closed(CMetaScene& _S)
{
	std::map<std::pair<int, int>, int> lDir;
	for (uint32 t = 0; t < _S.getTriangleCount(); t++)
		for (int k = 0; k < 3; k++)
			lDir[{_S.getIndices()[3 * t + k], _S.getIndices()[3 * t + (k + 1) % 3]}]++;
	for (const auto& E : lDir)
		if (E.second != 1 || lDir.count({E.first.second, E.first.first}) != 1)
			return false;
	return !lDir.empty();
}

// Marching cubes over every cell of the grid with the scene's own field and tables,
// keeping the components (by shared edge) that contain a cell of a ball's column
// examined by the walk's start rule.
std::vector<CTriangle> FullGrid(CMetaScene& _S, const std::vector<CVec3Dfp32>& _lBalls)
{
	static const int lCorner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
	static const int lEdge[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5},
		{2, 6}, {3, 7}};
	// Values through a scene with the same balls whose stamps are fresh each call.
	auto V = [&](int a, int b, int c) { return _S.value(a, b, c); };
	std::vector<CTriangle> lAll;
	std::vector<int> lCell;
	for (int i = 1; i <= 62; i++)
		for (int j = 1; j <= 62; j++)
			for (int k = 1; k <= 62; k++)
			{
				int c = 0;
				for (int n = 0; n < 8; n++)
					if (V(i + lCorner[n][0], j + lCorner[n][1], k + lCorner[n][2]) < 1.0f)
						c |= 1 << n;
				for (int t = 0; g_lMetaTriTable[c][t] >= 0; t += 3)
				{
					CTriangle T;
					for (int q = 0; q < 3; q++)
					{
						int a = lEdge[g_lMetaTriTable[c][t + q]][0], b = lEdge[g_lMetaTriTable[c][t + q]][1];
						int Axis = (lCorner[a][0] != lCorner[b][0]) ? 0 : (lCorner[a][1] != lCorner[b][1]) ? 1 : 2;
						if (lCorner[b][Axis] < lCorner[a][Axis])
							std::swap(a, b);
						const int ia = i + lCorner[a][0], ja = j + lCorner[a][1], ka = k + lCorner[a][2];
						const int ib = i + lCorner[b][0], jb = j + lCorner[b][1], kb = k + lCorner[b][2];
						const fp32 va = V(ia, ja, ka), vb = V(ib, jb, kb);
						fp32 s;
						if (std::fabs(1.0f - va) < 1e-6f)
							s = 0.0f;
						else if (std::fabs(1.0f - vb) < 1e-6f)
							s = 1.0f;
						else if (std::fabs(vb - va) < 1e-6f)
							s = 0.0f;
						else
							s = (1.0f - va) / (vb - va);
						T[q] = {fp32(ia - 32) + s * fp32(ib - ia), fp32(ja - 32) + s * fp32(jb - ja), fp32(ka) + s * fp32(kb - ka)};
					}
					lAll.push_back(T);
					lCell.push_back((i << 12) | (j << 6) | k);
				}
			}
	// Components by shared corner positions.
	std::vector<int> lParent(lAll.size());
	for (size_t i = 0; i < lParent.size(); i++)
		lParent[i] = int(i);
	std::function<int(int)> Find = [&](int x) { return lParent[x] == x ? x : lParent[x] = Find(lParent[x]); };
	std::map<std::array<fp32, 3>, int> lFirst;
	for (size_t t = 0; t < lAll.size(); t++)
		for (const auto& P : lAll[t])
		{
			auto It = lFirst.find(P);
			if (It == lFirst.end())
				lFirst[P] = int(t);
			else
				lParent[Find(int(t))] = Find(It->second);
		}
	// The start cell of each ball: the first cell down its column with a configuration
	// other than 0 (a cell of the surface or one wholly outside it).
	std::vector<int> lKeep;
	for (const CVec3Dfp32& B : _lBalls)
	{
		const int i = int(B.x + 32.0f), j = int(B.y + 32.0f);
		if (B.x + 32.0f < 1.0f || i > 62 || B.y + 32.0f < 1.0f || j > 62)
			continue;
		for (int k = std::min(int(B.z), 62); k >= 1; k--)
		{
			int c = 0;
			for (int n = 0; n < 8; n++)
				if (V(i + lCorner[n][0], j + lCorner[n][1], k + lCorner[n][2]) < 1.0f)
					c |= 1 << n;
			if (c == 0)
				continue;
			for (size_t t = 0; t < lAll.size(); t++)
				if (lCell[t] == ((i << 12) | (j << 6) | k))
					lKeep.push_back(Find(int(t)));
			break;
		}
	}
	std::vector<CTriangle> lOut;
	for (size_t t = 0; t < lAll.size(); t++)
	{
		CTriangle T = lAll[t];
		if (std::find(lKeep.begin(), lKeep.end(), Find(int(t))) == lKeep.end())
			continue;
		const int iMin = int(std::min_element(T.begin(), T.end()) - T.begin());
		std::rotate(T.begin(), T.begin() + iMin, T.end());
		lOut.push_back(T);
	}
	std::sort(lOut.begin(), lOut.end());
	return lOut;
}
} // namespace

TEST(VavMetaScene, OneBallIsAClosedSphereAtItsIsoRadius)
{
	std::unique_ptr<CMetaScene> spS(new CMetaScene);
	spS->addBall(10.0f, 1.25f, CVec3Dfp32(0, 0, 20), 1);
	EXPECT_EQ(spS->m_pBalls[0].m_StrengthStart, 1.5625f);
	spS->animate(0.0f);
	ASSERT_GT(spS->getTriangleCount(), 50u);
	EXPECT_TRUE(Closed(*spS));
	for (uint32 i = 0; i < spS->getVertexCount(); i++)
	{
		const CVavVertex& V = spS->getVertices()[i];
		const fp32 d = std::sqrt(V.x * V.x + V.y * V.y + (V.z - 20) * (V.z - 20));
		EXPECT_NEAR(d, 2.0f, 0.1f) << i;
		// The gradient points inwards: the field falls outwards.
		EXPECT_LT(V.nx * V.x + V.ny * V.y + V.nz * (V.z - 20), 0.0f);
	}
	// finish: unit normals and the texture from them.
	spS->finish();
	const CVavVertex& V = spS->getVertices()[0];
	EXPECT_NEAR(V.nx * V.nx + V.ny * V.ny + V.nz * V.nz, 1.0f, 1e-5f);
	EXPECT_EQ(V.u, (V.nx + 1.0f) * 0.5f);
}

TEST(VavMetaScene, MergedBallsAreWalkedOnceAndUnreachableBallsAddNothing)
{
	std::unique_ptr<CMetaScene> spOne(new CMetaScene), spTwo(new CMetaScene);
	spOne->addBall(10.0f, 1.25f, CVec3Dfp32(0, 0, 20), 1);
	spOne->addBall(10.0f, 1.25f, CVec3Dfp32(1.5f, 0, 20), 1);
	spOne->animate(0.0f);
	EXPECT_TRUE(Closed(*spOne));
	// The second ball's column meets cells already polygonised: no triangle twice.
	std::vector<CTriangle> l = Triangles(*spOne);
	EXPECT_EQ(std::adjacent_find(l.begin(), l.end()), l.end());

	struct Case
	{
		CVec3Dfp32 m_Pos;
		bool m_bSurface;
	} lCases[] = {{CVec3Dfp32(0, 0, 0.9f), false}, {CVec3Dfp32(-31.5f, 0, 20), false}, {CVec3Dfp32(31.0f, 0, 20), false},
		{CVec3Dfp32(0, 31.0f, 20), false}, {CVec3Dfp32(0, -31.0f, 20), true}, {CVec3Dfp32(30.9f, 0, 20), true},
		{CVec3Dfp32(0, 0, 1e9f), false}, {CVec3Dfp32(0, 0, 200), false}};
	for (const Case& C : lCases)
	{
		std::unique_ptr<CMetaScene> spS(new CMetaScene);
		spS->addBall(10.0f, 1.25f, C.m_Pos, 1);
		spS->animate(0.0f);
		EXPECT_EQ(spS->getTriangleCount() > 0, C.m_bSurface) << C.m_Pos.x << " " << C.m_Pos.y << " " << C.m_Pos.z;
	}
	// With no ball the previous surface stays.
	const uint32 nT = spOne->getTriangleCount();
	spOne->clearBalls();
	spOne->animate(0.0f);
	EXPECT_EQ(spOne->getTriangleCount(), nT);
}

TEST(VavMetaScene, WalkEqualsFullGridOnRandomBalls)
{
	MRTC_SRand(7);
	for (int Trial = 0; Trial < 6; Trial++)
	{
		std::unique_ptr<CMetaScene> spS(new CMetaScene);
		std::vector<CVec3Dfp32> lBalls;
		const int n = 2 + Trial * 3;
		for (int b = 0; b < n; b++)
		{
			const CVec3Dfp32 P(fp32(MRTC_Rand() % 40) - 20.0f + fp32(MRTC_Rand() % 100) / 100.0f,
				fp32(MRTC_Rand() % 40) - 20.0f + fp32(MRTC_Rand() % 100) / 100.0f, fp32(MRTC_Rand() % 40) + 8.0f);
			lBalls.push_back(P);
			spS->addBall(4.0f + fp32(MRTC_Rand() % 8), 1.25f, P, 1);
		}
		spS->animate(0.0f);
		const std::vector<CTriangle> lWalk = Triangles(*spS);
		// The full grid reads the same field: the scene's values are still current.
		spS->m_FrameStamp--;
		const std::vector<CTriangle> lFull = FullGrid(*spS, lBalls);
		EXPECT_EQ(lWalk.size(), lFull.size()) << Trial;
		EXPECT_TRUE(lWalk == lFull) << Trial;
		EXPECT_GT(lWalk.size(), 0u);
	}
}

TEST(VavMetaScene, NeighbourMasksFollowTheirRule)
{
	// Spot checks typed from the rule: corner 0 alone below the level is on faces
	// -j (0, 1, 2, 3), -i (0, 3, 4, 7) and the column (0 and 1 differ).
	EXPECT_EQ(MetaNeighbourMask(0x01), 0x02 | 0x08 | 0x20);
	// Corner 6 alone: faces +j (2, 3, 6, 7), +i (1, 2, 5, 6), +k (4, 5, 6, 7).
	EXPECT_EQ(MetaNeighbourMask(0x40), 0x01 | 0x04 | 0x10);
	EXPECT_EQ(MetaNeighbourMask(0x00), 0);
	EXPECT_EQ(MetaNeighbourMask(0xFF), 0);
	// The bottom face below, the top face above: only the k faces are uniform.
	EXPECT_EQ(MetaNeighbourMask(0x0F), 0x01 | 0x04 | 0x08);
	for (int c = 0; c < 256; c++)
		EXPECT_EQ(MetaNeighbourMask(c), MetaNeighbourMask(255 - c)) << c;
}

TEST(VavMetaScene, CapacitiesWarnOnce)
{
	NTestSupport::CConsoleScope Con;
	std::unique_ptr<CMetaScene> spS(new CMetaScene);
	for (int Frame = 0; Frame < 2; Frame++)
	{
		spS->clearBalls();
		MRTC_SRand(3);
		for (int b = 0; b < 260; b++)
			spS->addBall(3.0f, 1.25f,
				CVec3Dfp32(fp32(MRTC_Rand() % 60) - 30.0f, fp32(MRTC_Rand() % 60) - 30.0f, fp32(MRTC_Rand() % 55) + 4.0f), 1);
		EXPECT_EQ(spS->m_nBalls, VAV_META_MAXBALLS);
		spS->animate(0.0f);
		EXPECT_LE(spS->getVertexCount(), VAV_META_MAXVERTICES);
		EXPECT_LE(spS->getTriangleCount(), VAV_META_MAXTRIANGLES);
	}
	EXPECT_EQ(std::count(Con.m_lLines.begin(), Con.m_lLines.end(),
				  std::string("\xA7" "cf80WARNING: VAV: Metaball scene holds at most 200 balls, the others are dropped.")),
		1);
	// Large balls fill the arrays: the walk stops there with one warning.
	std::unique_ptr<CMetaScene> spBig(new CMetaScene);
	for (int Frame = 0; Frame < 2; Frame++)
	{
		spBig->clearBalls();
		for (int b = 0; b < 180; b++)
			spBig->addBall(12.0f, 1.25f, CVec3Dfp32(fp32(b % 6) * 10.0f - 25.0f, fp32((b / 6) % 6) * 10.0f - 25.0f,
				fp32(b / 36) * 10.0f + 6.0f), 1);
		spBig->animate(0.0f);
		EXPECT_TRUE(spBig->m_bFull);
		EXPECT_LE(spBig->getVertexCount(), VAV_META_MAXVERTICES);
	}
	EXPECT_EQ(std::count(Con.m_lLines.begin(), Con.m_lLines.end(),
				  std::string("\xA7" "cf80WARNING: VAV: Metaball surface reached 15000 vertices or 15000 triangles, the rest is not drawn.")),
		1);
	// The stamps come round after 65535 frames without reading old caches as current.
	std::unique_ptr<CMetaScene> spWrap(new CMetaScene);
	spWrap->addBall(10.0f, 1.25f, CVec3Dfp32(0, 0, 20), 1);
	spWrap->animate(0.0f);
	const uint32 nT = spWrap->getTriangleCount();
	spWrap->m_FrameStamp = 65535;
	spWrap->animate(0.0f);
	EXPECT_EQ(spWrap->m_FrameStamp, 1);
	spWrap->animate(0.0f);
	EXPECT_EQ(spWrap->getTriangleCount(), nT);
	EXPECT_TRUE(Closed(*spWrap));
}

TEST(VavMetaScene, DescriptorTexts)
{
	CMetaScene* p = new CMetaScene;
	std::unique_ptr<CMetaScene> sp(p);
	EXPECT_STREQ(p->getNames().Str(), "Radius,Power");
	EXPECT_STREQ(p->getKinds().Str(), "e,e");
	EXPECT_STREQ(p->getRanges().Str(), "0,32,0,5");
	EXPECT_STREQ(p->getFormat().Str(), "%f, %ff");
	p->setParams("10,1");
	EXPECT_EQ(p->m_Radius, 10.0f);
	EXPECT_EQ(p->m_Power, 1.0f);
}

TEST(VavMetaScene, SegmentBallsAreTaperedCapsules)
{
	// Radius 10 at the start and 20 at the end, strength 1.5625 along the segment: the
	// surface lies where 1.5625 (1 - d/R)^2 = 1, at d = 0.2 R from the nearest point of
	// the segment, so 2 around the start growing to 4 around the end.
	const CVec3Dfp32 Start(-8, 0, 20), End(8, 0, 20);
	std::unique_ptr<CMetaScene> spS(new CMetaScene);
	spS->addSegmentBall(10.0f, 20.0f, 1.25f, 1.25f, Start, End, 1);
	ASSERT_EQ(spS->m_nBalls, 1);
	EXPECT_EQ(spS->m_pBalls[0].m_Kind, 1);
	EXPECT_EQ(spS->m_pBalls[0].m_StrengthEnd, 1.5625f);
	spS->animate(0.0f);
	ASSERT_GT(spS->getTriangleCount(), 100u);
	EXPECT_TRUE(Closed(*spS));
	for (uint32 i = 0; i < spS->getVertexCount(); i++)
	{
		const CVavVertex& V = spS->getVertices()[i];
		const fp32 t = std::clamp((V.x - Start.x) / (End.x - Start.x), 0.0f, 1.0f);
		const fp32 cx = Start.x + t * (End.x - Start.x);
		const fp32 d = std::sqrt((V.x - cx) * (V.x - cx) + V.y * V.y + (V.z - 20) * (V.z - 20));
		EXPECT_NEAR(d, 0.2f * (10.0f + t * 10.0f), 0.15f) << V.x << " " << V.y << " " << V.z;
	}
	// The walk from the start's column finds every cell of the surface.
	const std::vector<CTriangle> lWalk = Triangles(*spS);
	spS->m_FrameStamp--;
	EXPECT_TRUE(lWalk == FullGrid(*spS, {Start}));

	// A segment of no length is a ball at its start; a negative one carves a ball.
	std::unique_ptr<CMetaScene> spPoint(new CMetaScene), spSeg(new CMetaScene);
	spPoint->addBall(10.0f, 1.25f, Start, 1);
	spSeg->addSegmentBall(10.0f, 10.0f, 1.25f, 1.25f, Start, Start, 1);
	spPoint->animate(0.0f);
	spSeg->animate(0.0f);
	EXPECT_TRUE(Triangles(*spPoint) == Triangles(*spSeg));
	std::unique_ptr<CMetaScene> spCarved(new CMetaScene);
	spCarved->addBall(10.0f, 1.25f, CVec3Dfp32(0, 0, 20), 1);
	spCarved->addSegmentBall(10.0f, 10.0f, 1.25f, 1.25f, CVec3Dfp32(0, 0, 10), CVec3Dfp32(0, 0, 30), 0);
	spCarved->animate(0.0f);
	EXPECT_EQ(spCarved->getTriangleCount(), 0u);

	// Past the ball limit a segment is dropped like a point ball.
	NTestSupport::CConsoleScope Con;
	std::unique_ptr<CMetaScene> spFull(new CMetaScene);
	for (int b = 0; b < VAV_META_MAXBALLS; b++)
		spFull->addBall(3.0f, 1.25f, CVec3Dfp32(0, 0, 20), 1);
	spFull->addSegmentBall(10.0f, 10.0f, 1.25f, 1.25f, Start, End, 1);
	EXPECT_EQ(spFull->m_nBalls, VAV_META_MAXBALLS);
	EXPECT_EQ(spFull->m_pBalls[VAV_META_MAXBALLS - 1].m_Kind, 0);
}
