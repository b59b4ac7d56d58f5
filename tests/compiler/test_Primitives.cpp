// Primitive streams of clusters (the console stripifier and the two-pass stripper
// path), the converter's triangle stripper on random meshes, and the vertex-cache
// reordering of clusters.
#include "AseFixture.h"
#include "Misc/MPlatform.h"
#include "SurfaceContextScope.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "TriStrip.h"
#include "WTriMesh.h"
#include "XMDConv_Primitives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>

using namespace NTestSupport;

namespace
{
typedef std::array<int, 3> CTri;

// A triangle as its rotation that starts at the smallest index: equal for rotations
// of one triangle, different for the other winding.
CTri Canonical(CTri _t)
{
	while (_t[0] > _t[1] || _t[0] > _t[2])
		_t = {_t[1], _t[2], _t[0]};
	return _t;
}

std::map<CTri, int> Census(const std::vector<CTri>& _lTris)
{
	std::map<CTri, int> Count;
	for (const CTri& t : _lTris)
		Count[Canonical(t)]++;
	return Count;
}

// The triangles a stream draws, with their winding (empty strip triangles left out).
// Checks each primitive's header against its count.
std::vector<CTri> Decode(const uint16* _pW, int _n, int* _pnPrims = nullptr)
{
	std::vector<CTri> l;
	int i = 0, nPrims = 0;
	while (i < _n && _pW[i] != 0x0100)
	{
		const int Type = _pW[i] & 0xff, nWords = _pW[i] >> 8;
		EXPECT_GE(_n, i + 2);
		const int Count = _pW[i + 1];
		const uint16* p = _pW + i + 2;
		if (Type == 1)
		{
			EXPECT_EQ(nWords, Count * 3 + 2);
			EXPECT_LE(Count * 3, 252);
			for (int t = 0; t < Count; t++)
				l.push_back({p[3 * t], p[3 * t + 1], p[3 * t + 2]});
		}
		else
		{
			EXPECT_EQ(Type, 3);
			EXPECT_EQ(nWords, Count + 2);
			for (int t = 0; t + 2 < Count; t++)
			{
				CTri T = (t % 2 == 0) ? CTri{p[t], p[t + 1], p[t + 2]} : CTri{p[t + 1], p[t], p[t + 2]};
				if (T[0] != T[1] && T[1] != T[2] && T[0] != T[2])
					l.push_back(T);
			}
		}
		EXPECT_LE(nWords, 255);
		i += nWords;
		nPrims++;
		if (nWords < 2)
			break;
	}
	if (_pnPrims)
		*_pnPrims = nPrims;
	return l;
}

std::vector<CTri> Decode(const TList_Vector<uint16>& _l, int* _pnPrims = nullptr)
{
	return Decode(_l.GetBasePtr(), _l.Len(), _pnPrims);
}

// A cluster of _lTris over _nV vertices at distinct positions (vertex v at (v, v*v, 1)).
TPtr<CTM_Cluster> Cluster(const std::vector<CTri>& _lTris, int _nV)
{
	TPtr<CTM_Cluster> spC = new CTM_Cluster;
	spC->SetNumFrames(2);
	spC->SetNumTFrames(1);
	for (int v = 0; v < _nV; v++)
		for (int f = 0; f < 2; f++)
		{
			spC->m_lFrames[f].m_lVertices.Add(CVec3Dfp32(fp32(v), fp32(v * v), fp32(f)));
			spC->m_lFrames[f].m_lNormals.Add(CVec3Dfp32(0, 0, fp32(v)));
			if (f == 0)
				spC->m_lTFrames[0].m_lTVertices.Add(CVec2Dfp32(fp32(v), 0.5f));
		}
	for (const CTri& t : _lTris)
	{
		CTM_Triangle T;
		for (int k = 0; k < 3; k++)
			T.m_iV[k] = uint16(t[k]);
		spC->m_lTriangles.Add(T);
	}
	return spC;
}

// The triangles of a grid of _w x _h quads with some quads left out and some
// triangles wound the other way and, with _bExtras, a few repeated and a few degenerate.
std::vector<CTri> RandomMesh(std::mt19937& _Rng, int _w, int _h, int* _pnV, bool _bExtras = true)
{
	std::uniform_int_distribution<int> Pct(0, 99);
	std::vector<CTri> l;
	for (int y = 0; y < _h; y++)
		for (int x = 0; x < _w; x++)
		{
			if (Pct(_Rng) < 10)
				continue;
			const int a = y * (_w + 1) + x, b = a + 1, c = a + _w + 1, d = c + 1;
			l.push_back({a, b, d});
			l.push_back(Pct(_Rng) < 5 ? CTri{a, c, d} : CTri{a, d, c});
			if (_bExtras && Pct(_Rng) < 2)
				l.push_back({a, b, d});
			if (_bExtras && Pct(_Rng) < 2)
				l.push_back({a, a, b});
		}
	std::shuffle(l.begin(), l.end(), _Rng);
	*_pnV = (_w + 1) * (_h + 1);
	return l;
}

class Primitives : public NAseFixture::CMeshFixture
{
protected:
	void SetPlatform(int _Platform) { m_System.m_pSystem->GetRegistry()->SetKeyi("ZDK\\PLATFORM", _Platform); }
};
} // namespace

TEST_F(Primitives, ConsoleStreamOfOneTriangleAndOfAStrip)
{
	SetPlatform(2);
	TPtr<CTM_Cluster> spOne = Cluster({{4, 7, 9}}, 10);
	EXPECT_EQ(m_spMesh->CreatePrimitives(spOne), spOne);
	const std::vector<uint16> lOne(spOne->m_liPrimitives.GetBasePtr(), spOne->m_liPrimitives.GetBasePtr() + spOne->m_liPrimitives.Len());
	EXPECT_EQ(lOne, (std::vector<uint16>{0x0503, 3, 4, 7, 9, 0x0100}));
	EXPECT_TRUE(m_Log.Has("Triangle-strip optimization..."));

	TPtr<CTM_Cluster> spTwo = Cluster({{0, 1, 2}, {2, 1, 3}}, 4);
	m_spMesh->CreatePrimitives(spTwo);
	const std::vector<uint16> lTwo(spTwo->m_liPrimitives.GetBasePtr(), spTwo->m_liPrimitives.GetBasePtr() + spTwo->m_liPrimitives.Len());
	EXPECT_EQ(lTwo, (std::vector<uint16>{0x0603, 4, 0, 1, 2, 3, 0x0100}));
	EXPECT_EQ(spTwo->GetNumVertices(), 4);
}

TEST_F(Primitives, ConsoleStripsCoverEveryTriangle)
{
	std::mt19937 Rng(11);
	for (int Round = 0; Round < 6; Round++)
	{
		CPrimitiveOptimizerPS2 Opt;
		int nV = 0;
		std::vector<CTri> lTris = RandomMesh(Rng, 4 + Round * 3, 3 + Round, &nV, false);
		for (const CTri& t : lTris)
			Opt.AddTriangle(t[0], t[1], t[2]);
		Opt.Optimize();
		ASSERT_GT(Opt.m_liOutput.Len(), 0);
		EXPECT_EQ(Opt.m_liOutput[Opt.m_liOutput.Len() - 1], 0x0100);
		// The console draws both windings: compare vertex sets.
		std::map<CTri, int> Drawn;
		for (CTri t : Decode(Opt.m_liOutput))
		{
			std::sort(t.begin(), t.end());
			Drawn[t]++;
		}
		for (CTri t : lTris)
		{
			std::sort(t.begin(), t.end());
			if (t[0] != t[1] && t[1] != t[2])
			{
				EXPECT_GT(Drawn[t], 0) << Round;
			}
		}
	}
	CPrimitiveOptimizerPS2 Bad;
	Bad.AddTriangle(0, -1, 2);
	EXPECT_EQ(MessageOf([&] { Bad.Optimize(); }), "Vertex index -1 of triangle 0 is not a 16-bit index.");
}

TEST_F(Primitives, WithoutAPlatformKeyTheStripperMakesAReorderedCopy)
{
	// Vertex 3 is used by no triangle: the copy drops it.
	const std::vector<CTri> lTris = {{0, 1, 2}, {2, 1, 4}, {4, 1, 5}, {6, 7, 8}};
	TPtr<CTM_Cluster> spOld = Cluster(lTris, 9);
	spOld->m_AnimTime = 2.5f;
	spOld->m_iSurface = 3;
	TPtr<CTM_Cluster> spNew = m_spMesh->CreatePrimitives(spOld);
	ASSERT_NE(spNew, spOld);
	EXPECT_EQ(spNew->GetNumVertices(), 8);
	EXPECT_EQ(spNew->m_iSurface, 3);
	EXPECT_FLOAT_EQ(spNew->m_AnimTime, 2.5f);
	// The same triangles, wound alike, in old vertex terms (positions say which).
	auto Old = [&](int _iNew) { return int(spNew->m_lFrames[0].m_lVertices[_iNew].k[0]); };
	std::vector<CTri> lBack;
	for (int t = 0; t < spNew->m_lTriangles.Len(); t++)
	{
		const CTM_Triangle& T = spNew->m_lTriangles[t];
		lBack.push_back({Old(T.m_iV[0]), Old(T.m_iV[1]), Old(T.m_iV[2])});
		for (int k = 0; k < 3; k++)
		{
			const int v = T.m_iV[k];
			EXPECT_EQ(spNew->m_lFrames[1].m_lVertices[v].k[1], fp32(Old(v) * Old(v)));
			EXPECT_EQ(spNew->m_lFrames[1].m_lNormals[v].k[2], fp32(Old(v)));
			EXPECT_EQ(spNew->m_lTFrames[0].m_lTVertices[v].k[0], fp32(Old(v)));
		}
	}
	EXPECT_EQ(Census(lBack), Census(lTris));
	std::vector<CTri> lStream;
	for (const CTri& t : Decode(spNew->m_liPrimitives))
		lStream.push_back({Old(t[0]), Old(t[1]), Old(t[2])});
	EXPECT_EQ(Census(lStream), Census(lTris));
	// The first three vertices are those of the first triangle, in order.
	EXPECT_EQ(spNew->m_lTriangles[0].m_iV[0], 0);
	EXPECT_EQ(spNew->m_lTriangles[0].m_iV[1], 1);
	EXPECT_EQ(spNew->m_lTriangles[0].m_iV[2], 2);
}

TEST_F(Primitives, TwoTrianglesOnAnEdgeMakeOneStripOfFour)
{
	CPrimitiveOptimizerNv Opt;
	for (uint16 i : {0, 1, 2, 2, 1, 3})
		Opt.m_liInput.Add(i);
	Opt.Pass(1, 4);
	ASSERT_EQ(Opt.m_liOutput.Len(), 6);
	EXPECT_EQ(Opt.m_liOutput[0], 0x0603);
	EXPECT_EQ(Opt.m_liOutput[1], 4);
	EXPECT_EQ(Census(Decode(Opt.m_liOutput)), Census({{0, 1, 2}, {2, 1, 3}}));
}

TEST_F(Primitives, ListsAndLongStripsAreCutToThePrimitiveLength)
{
	// 100 triangles without shared edges: one list group of 300 indices.
	CPrimitiveOptimizerNv Opt;
	std::vector<CTri> lTris;
	for (int t = 0; t < 100; t++)
	{
		lTris.push_back({3 * t, 3 * t + 1, 3 * t + 2});
		for (int k = 0; k < 3; k++)
			Opt.m_liInput.Add(uint16(3 * t + k));
	}
	Opt.Pass(1, 300);
	ASSERT_EQ(Opt.m_liOutput.Len(), 304);
	EXPECT_EQ(Opt.m_liOutput[0], (252 + 2) * 256 + 1);
	EXPECT_EQ(Opt.m_liOutput[1], 84);
	EXPECT_EQ(Opt.m_liOutput[254], (48 + 2) * 256 + 1);
	EXPECT_EQ(Opt.m_liOutput[255], 16);
	EXPECT_EQ(Census(Decode(Opt.m_liOutput)), Census(lTris));

	// A strip of 300 indices: overlapping strips of at most 253 that keep the winding.
	CTriStripGroup Strip;
	Strip.m_Type = TRISTRIP_STRIP;
	std::vector<CTri> lStripTris;
	for (int i = 0; i < 300; i++)
		Strip.m_liIndices.push_back(uint16(i));
	for (int t = 0; t + 2 < 300; t++)
		lStripTris.push_back((t % 2 == 0) ? CTri{t, t + 1, t + 2} : CTri{t + 1, t, t + 2});
	TList_Vector<uint16> liStream;
	CPrimitiveOptimizerNv::WriteGroups({Strip}, liStream);
	int nPrims = 0;
	EXPECT_EQ(Census(Decode(liStream, &nPrims)), Census(lStripTris));
	EXPECT_EQ(nPrims, 2);

	CTriStripGroup Other;
	Other.m_Type = 7;
	Other.m_liIndices = {0, 1, 2};
	EXPECT_EQ(MessageOf([&] { CPrimitiveOptimizerNv::WriteGroups({Other}, liStream); }),
		"A primitive that isn't a strip was returned");
}

TEST_F(Primitives, StripperPropertiesOnRandomMeshes)
{
	std::mt19937 Rng(5);
	for (int Round = 0; Round < 20; Round++)
	{
		int nV = 0;
		const std::vector<CTri> lTris = RandomMesh(Rng, 3 + Round * 2, 2 + Round % 7, &nV);
		std::vector<uint16> liIn;
		for (const CTri& t : lTris)
			for (int k = 0; k < 3; k++)
				liIn.push_back(uint16(t[k]));
		for (bool bLists : {true, false})
		{
			CTriStripper S;
			S.SetListsOnly(bLists);
			std::vector<CTriStripGroup> lGroups;
			S.GenerateStrips(liIn.data(), int(liIn.size()), lGroups);
			std::vector<CTri> lOut;
			for (const CTriStripGroup& G : lGroups)
			{
				ASSERT_FALSE(G.m_liIndices.empty());
				if (G.m_Type == TRISTRIP_LIST)
				{
					ASSERT_EQ(G.m_liIndices.size() % 3, 0u);
					for (size_t i = 0; i < G.m_liIndices.size(); i += 3)
						lOut.push_back({G.m_liIndices[i], G.m_liIndices[i + 1], G.m_liIndices[i + 2]});
				}
				else
				{
					ASSERT_FALSE(bLists);
					ASSERT_GE(G.m_liIndices.size(), 4u); // at least two triangles
					const std::vector<uint16>& s = G.m_liIndices;
					for (size_t t = 0; t + 2 < s.size(); t++)
						lOut.push_back((t % 2 == 0) ? CTri{s[t], s[t + 1], s[t + 2]} : CTri{s[t + 1], s[t], s[t + 2]});
				}
			}
			EXPECT_EQ(Census(lOut), Census(lTris)) << Round;
			if (bLists)
			{
				EXPECT_EQ(lGroups.size(), 1u);
			}
		}

		// Through both passes: indices below the vertex count, length bytes and list
		// chunks within one primitive, the remap a permutation of the used vertices.
		CPrimitiveOptimizerNv Opt;
		for (uint16 i : liIn)
			Opt.m_liInput.Add(i);
		Opt.Pass(0, nV + 3);
		std::vector<int> lUsed(size_t(nV + 3), 0);
		for (uint16 i : liIn)
			lUsed[i] = 1;
		std::vector<int> lSeen;
		for (int v = 0; v < Opt.m_liRemap.Len(); v++)
		{
			const int r = Opt.m_liRemap[v];
			EXPECT_EQ(r >= 0, lUsed[size_t(v)] == 1);
			if (r >= 0)
				lSeen.push_back(r);
		}
		std::sort(lSeen.begin(), lSeen.end());
		for (size_t i = 0; i < lSeen.size(); i++)
			ASSERT_EQ(lSeen[i], int(i));
		const int nUsed = int(lSeen.size());
		TList_Vector<uint16> liPass0;
		liPass0.Add(Opt.m_liOutput);
		Opt.m_liInput = TList_Vector<uint16>();
		Opt.m_liInput.Add(liPass0);
		Opt.Pass(1, nUsed);
		for (int i = 0; i < Opt.m_liOutput.Len(); i++)
			ASSERT_LT((Opt.m_liOutput[i] >> 8), 256);
		std::vector<CTri> lRemapped;
		for (const CTri& t : lTris)
			lRemapped.push_back({Opt.m_liRemap[t[0]], Opt.m_liRemap[t[1]], Opt.m_liRemap[t[2]]});
		const std::vector<CTri> lDrawn = Decode(Opt.m_liOutput);
		for (const CTri& t : lDrawn)
			for (int k = 0; k < 3; k++)
				ASSERT_LT(t[k], nUsed);
		// Degenerate input triangles are kept in lists; strips drop none.
		EXPECT_EQ(Census(lDrawn), Census(lRemapped)) << Round;
	}

	CPrimitiveOptimizerNv Bad;
	Bad.m_liInput.Add(0);
	Bad.m_liInput.Add(1);
	Bad.m_liInput.Add(5);
	EXPECT_EQ(MessageOf([&] { Bad.Pass(0, 5); }), "Index 5 is not below the vertex count 5.");
}

TEST_F(Primitives, TheDriverStepLogsTimeAndTheFinalClusters)
{
	m_spMesh->m_lspClusters.Add(Cluster({{0, 1, 2}, {2, 1, 3}}, 4));
	m_spMesh->m_lspClusters[0]->m_Flags |= 0x20000;
	m_spMesh->CreateOptimizedPrimitives();
	ASSERT_EQ(m_Log.Lines("Create optimizd primitives took ").size(), 1u);
	EXPECT_NE(m_Log.Lines("Create optimizd primitives took ")[0].find(" seconds"), std::string::npos);
	EXPECT_TRUE(m_Log.Has("FINAL CLUSTERS 1"));
	EXPECT_TRUE(m_Log.Has("        Cluster 0, Flags 0002, Vertices 4, Triangles 2, RIPLen 6"));
	EXPECT_GT(m_spMesh->m_lspClusters[0]->m_lEdges.Len(), 0);
}

// A cluster just past each limit of what one holds (its 16-bit stored fields and the
// renderer's 16-bit record counts) is split by the driver step until every cluster
// fits; the model written reads back, and the records the run-time model gives the
// renderer hold every triangle, as a triangle list and as a primitive stream.
TEST_F(Primitives, ClustersPastALimitAreSplitAndEveryTriangleReadsBack)
{
	CSurfaceContextScope Surfaces;
	CRenderEnv Render; // the run-time model registers with the vertex-buffer context
	CTempFolder Dir;
	// Vertices 3t, 3t+1, 3t+2 for each of _n triangles: no shared vertex or edge.
	auto Loose = [](int _n) {
		std::vector<CTri> l;
		for (int t = 0; t < _n; t++)
			l.push_back({3 * t, 3 * t + 1, 3 * t + 2});
		return l;
	};
	std::vector<CTri> lGrid; // 129 x 129 quads: 33282 triangles, edges name 32768
	for (int y = 0; y < 129; y++)
		for (int x = 0; x < 129; x++)
		{
			const int a = y * 130 + x, b = a + 1, c = a + 130, d = c + 1;
			lGrid.push_back({a, b, d});
			lGrid.push_back({a, d, c});
		}
	// 21846 triangles sharing no edge: 65538 edges. They meet in groups of 100 round 219
	// hub vertices (one hub for all of them makes the stripper's neighbour search
	// quadratic).
	std::vector<CTri> lFan;
	for (int t = 0; t < 21846; t++)
		lFan.push_back({t / 100, 219 + 2 * t, 219 + 2 * t + 1});
	std::vector<CTri> lVertices = Loose(21845); // 65536 vertices, a record counts 65535
	lVertices.push_back({65533, 65534, 65535});
	struct CCase
	{
		const char* m_pWhat;
		std::vector<CTri> m_lTris;
		int m_nV;
		int m_Platform;
	};
	const CCase lCases[] = {
		{"triangles", lGrid, 130 * 130, ZDK_PLATFORM_PC},
		{"edges", lFan, 219 + 2 * 21846, ZDK_PLATFORM_PC},
		{"vertices", lVertices, 65536, ZDK_PLATFORM_PC},
		// One strip of five words per triangle: 13108 triangles make 65541 words.
		{"primitive words", Loose(13108), 3 * 13108, ZDK_PLATFORM_PS2},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pWhat);
		SetPlatform(Case.m_Platform);
		const int nTris = int(Case.m_lTris.size());
		TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
		spMesh->AddSurface_Texture("Huge");
		// As Cluster builds it, with the lists sized at once.
		TPtr<CTM_Cluster> spC = Cluster({}, 0);
		for (int f = 0; f < 2; f++)
		{
			spC->m_lFrames[f].m_lVertices.SetLen(Case.m_nV);
			spC->m_lFrames[f].m_lNormals.SetLen(Case.m_nV);
			for (int v = 0; v < Case.m_nV; v++)
			{
				spC->m_lFrames[f].m_lVertices[v] = CVec3Dfp32(fp32(v), fp32(v % 97), fp32(f));
				spC->m_lFrames[f].m_lNormals[v] = CVec3Dfp32(0, 0, 1);
			}
		}
		spC->m_lTFrames[0].m_lTVertices.SetLen(Case.m_nV);
		for (int v = 0; v < Case.m_nV; v++)
			spC->m_lTFrames[0].m_lTVertices[v] = CVec2Dfp32(fp32(v % 7), fp32(v % 5));
		spC->m_lTriangles.SetLen(nTris);
		for (int t = 0; t < nTris; t++)
			for (int k = 0; k < 3; k++)
				spC->m_lTriangles[t].m_iV[k] = uint16(Case.m_lTris[size_t(t)][k]);
		spC->m_pMesh = spMesh;
		spMesh->m_lspClusters.Add(spC);
		spMesh->CalcBounds();
		spMesh->CreateOptimizedPrimitives();

		ASSERT_GE(spMesh->m_lspClusters.Len(), 2);
		int nSplit = 0;
		for (int c = 0; c < spMesh->m_lspClusters.Len(); c++)
		{
			CTM_Cluster* pC = spMesh->m_lspClusters[c];
			EXPECT_EQ(pC->GetLimitFault(), CStr()) << c;
			EXPECT_LE(pC->GetNumVertices(), 65535) << c;
			EXPECT_LE(pC->m_lTriangles.Len(), 32768) << c;
			EXPECT_LE(pC->m_liPrimitives.Len(), 65535) << c;
			EXPECT_LE(pC->m_lEdges.Len(), 65536) << c;
			EXPECT_EQ(pC->m_iSurface, 0);
			nSplit += pC->m_lTriangles.Len();
		}
		EXPECT_EQ(nSplit, nTris);

		const std::string Path = Dir.m_Path + "/huge.xmd";
		spMesh->WriteXMD(CStr(Path.c_str()));
		TPtr<CXR_Model_TriangleMesh> spModel = new CXR_Model_TriangleMesh;
		spModel->Read(CStr(Path.c_str()));
		ASSERT_EQ(spModel->m_lspClusters.Len(), spMesh->m_lspClusters.Len());
		EXPECT_EQ(spModel->GetParam(4), nTris);
		int nListed = 0, nStreamed = 0;
		for (int c = 0; c < spModel->m_lspClusters.Len(); c++)
		{
			CTM_Cluster* pC = spModel->m_lspClusters[c];
			CRC_VertexBuffer VB;
			spModel->m_ModeFlags &= ~CTM_MODE_PRIMITIVES;
			ASSERT_TRUE(spModel->Get(c, &VB, 0, nullptr));
			EXPECT_EQ(VB.m_nV, pC->GetNumVertices());
			EXPECT_EQ(VB.m_PrimType, CRC_PRIMTYPE_TRIANGLELIST);
			nListed += VB.m_nPrim;
			spModel->m_ModeFlags |= CTM_MODE_PRIMITIVES;
			ASSERT_TRUE(spModel->Get(c, &VB, 0, nullptr));
			nStreamed += int(Decode(VB.m_piPrim, VB.m_nPrim).size());
			EXPECT_EQ(pC->GetNumEdgeTris(), pC->GetNumEdges());
		}
		EXPECT_EQ(nListed, nTris);
		EXPECT_EQ(nStreamed, nTris);
	}
}

TEST_F(Primitives, VertexArrayOfOneTriangleStays)
{
	m_spMesh->m_lspClusters.Add(Cluster({{0, 1, 2}}, 3));
	EXPECT_EQ(m_spMesh->OptimizeVertexArrays(), 1);
	const CTM_Triangle& T = m_spMesh->m_lspClusters[0]->m_lTriangles[0];
	EXPECT_EQ(T.m_iV[0], 0);
	EXPECT_EQ(T.m_iV[1], 1);
	EXPECT_EQ(T.m_iV[2], 2);
	EXPECT_TRUE(m_Log.Has("CACHE MISSES 0 (Transforms 3 / 3)"));
}

TEST_F(Primitives, ReorderingTakesTheNeighbourNextAndRenumbersInFirstUse)
{
	TList_Vector<CTM_Triangle> lIn;
	for (CTri t : std::vector<CTri>{{6, 7, 8}, {9, 4, 5}, {8, 7, 3}})
	{
		CTM_Triangle T = {{uint16(t[0]), uint16(t[1]), uint16(t[2])}};
		lIn.Add(T);
	}
	TList_Vector<CTM_Triangle> lOut = m_spMesh->OptimizeTriangleOrder(lIn, 7);
	ASSERT_EQ(lOut.Len(), 3);
	// (8, 7, 3) shares 7 and 8 with the first and scores above (9, 4, 5); it is rotated
	// to start after the cached vertices' order, keeping its winding.
	EXPECT_EQ(Canonical({lOut[1].m_iV[0], lOut[1].m_iV[1], lOut[1].m_iV[2]}), Canonical({8, 7, 3}));
	EXPECT_EQ(Canonical({lOut[2].m_iV[0], lOut[2].m_iV[1], lOut[2].m_iV[2]}), Canonical({9, 4, 5}));
	EXPECT_TRUE(m_Log.Has("CACHE MISSES 0 (Transforms 7 / 7)"));

	std::mt19937 Rng(9);
	int nV = 0;
	std::vector<CTri> lTris = RandomMesh(Rng, 6, 5, &nV);
	// Every vertex used: drop the vertices no triangle names by renumbering them densely.
	std::map<int, int> Dense;
	for (CTri& t : lTris)
		for (int& v : t)
			v = Dense.emplace(v, int(Dense.size())).first->second;
	TPtr<CTM_Cluster> spC = Cluster(lTris, int(Dense.size()));
	TPtr<CTM_Cluster> spOld = spC->Duplicate();
	m_spMesh->m_lspClusters.Add(spC);
	m_spMesh->OptimizeVertexArrays();
	std::vector<CTri> lNew, lOld;
	for (int t = 0; t < spC->m_lTriangles.Len(); t++)
	{
		const CTM_Triangle& T = spC->m_lTriangles[t];
		// Positions say which old vertex each new one is.
		lNew.push_back({int(spC->m_lFrames[0].m_lVertices[T.m_iV[0]].k[0]), int(spC->m_lFrames[0].m_lVertices[T.m_iV[1]].k[0]),
			int(spC->m_lFrames[0].m_lVertices[T.m_iV[2]].k[0])});
		for (int k = 0; k < 3; k++)
			EXPECT_EQ(spC->m_lTFrames[0].m_lTVertices[T.m_iV[k]].k[0], spC->m_lFrames[1].m_lVertices[T.m_iV[k]].k[0]);
	}
	EXPECT_EQ(Census(lNew), Census(lTris));
	EXPECT_EQ(spC->m_lTriangles[0].m_iV[0], 0);
}

TEST_F(Primitives, AVertexNoTriangleUsesIsRefusedWhole)
{
	TPtr<CTM_Cluster> spC = Cluster({{2, 1, 0}}, 4);
	std::string Message;
	EXPECT_EQ(FunctionOf([&] { m_spMesh->Build_OptimizeVertexArray(spC); }, &Message),
		"class CTriangleMesh::Build_OptimizeVertexArray");
	EXPECT_EQ(Message, "Internal error. (3 != 4)");
	EXPECT_EQ(spC->m_lTriangles[0].m_iV[0], 2); // unchanged
}
