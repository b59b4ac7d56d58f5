// The BSP model's vertex buffers on hand-made models: grouping faces and spline-brush
// faces into buffers, the post-read steps around it (portal-leaf face lists, face
// groups, vertex ranges, fog buffers, face queues), filling buffers from faces, and the
// model as a vertex-buffer container.
#include "CSplineBrush.h"
#include "ConsoleScope.h"
#include "LogCapture.h"
#include "MRTC_Exception.h"
#include "Raster/MRC_VertexBuffer.h"
#include "Raster/MXR_VBManager.h"
#include "TestRenderContext.h"
#include "TestSupport.h"
#include "BSPHandMadeModel.h"
#include "WBSPModel.h"
#include "WBSPPrim.h"
#include "XRMediumDesc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <vector>

namespace
{
using NTestSupport::CLogCapture;
using NTestSupport::CRenderEnv;
using NTestSupport::MessageOf;
using NTestSupport::RaisedOf;

using NBSPHandMade::CHandModel;
using NBSPHandMade::CTestBSP;
using NBSPHandMade::Raised;
using NBSPHandMade::Words;

// ---------------------------------------------------------------------------------
// Grouping
// ---------------------------------------------------------------------------------
TEST(BSPVertexBuffers, KeysSplitSurfacesAndClustersUnlitFirst)
{
	// Declared before the model so that it is destroyed after it: a dying model hands its buffer
	// ids back to the context.
	CRenderEnv Env;
	CHandModel H;
	const int s0 = H.AddSurface(), s1 = H.AddSurface();
	// The lit face is added first on purpose. The buffer order expected below can then only come
	// from sorting the keys, not from the order of the faces.
	const int iLit = H.AddFace(4, s0, XW_FACE_LIGHTMAP, H.AddLightMap(0));
	const int iUnlit = H.AddFace(4, s0);
	const int iOther = H.AddFace(3, s1, XW_FACE_LIGHTVERTICES);
	H.Finish();
	H.PostRead();

	ASSERT_EQ(H.M.m_lspVBInfo.Len(), 3);
	EXPECT_EQ(H.VBOf(iUnlit), 0) << "cluster -1 sorts before cluster 0";
	EXPECT_EQ(H.VBOf(iLit), 1);
	EXPECT_EQ(H.VBOf(iOther), 2);
	// Each buffer carries just the streams its faces need: light-map coordinates for the
	// light-mapped face, colours for the one with light vertices, neither for the plain one.
	EXPECT_EQ(H.Info(0).GetComponents(), BSP_VBCOMP_TV | BSP_VBCOMP_NORMAL);
	EXPECT_EQ(H.Info(1).GetComponents(), BSP_VBCOMP_TV | BSP_VBCOMP_LMTV | BSP_VBCOMP_NORMAL);
	EXPECT_EQ(H.Info(2).GetComponents(), BSP_VBCOMP_TV | BSP_VBCOMP_COLOR | BSP_VBCOMP_NORMAL);
	ASSERT_EQ(H.M.m_lVBQueues.Len(), 3);
	EXPECT_EQ(H.M.m_lVBQueues[H.Info(1).GetVBQueue()].m_iCluster, 0);
	EXPECT_EQ(H.M.m_lVBQueues[H.Info(0).GetVBQueue()].m_iCluster, -1);
	EXPECT_EQ(H.Info(1).m_MaxPrim, 1 + 2 * BSP_VBPRIM_REFLEN) << "no spline faces, one batch of queued faces, one face group";
	for (int i = 0; i < 3; i++)
		EXPECT_GE(H.Info(i).m_VBID, 1) << "ids from the vertex-buffer context";
}

TEST(BSPVertexBuffers, OversizedRunsHalveUntilEveryBufferFits)
{
	CRenderEnv Env;
	CHandModel H;
	const int s = H.AddSurface();
	// The last angle is 85 * 0.073 = 6.205, just short of a full turn, so no corner of the ring
	// repeats.
	for (int v = 0; v < 86; v++)
		H.AddVertex(CVec3Dfp32(std::cos(v * 0.073f), std::sin(v * 0.073f), 0));
	// 800 faces of 86 vertices, then 800 triangles: halving by face count leaves the
	// first half at 68 800 vertices, which halves again.
	for (int i = 0; i < 800; i++)
		H.AddFace(86, s, 0, 0, 0, 0, 0);
	for (int i = 0; i < 800; i++)
		H.AddFace(3, s, 0, 0, 0, 0, 0);
	H.Finish();
	H.PostRead();
	// Traced: all 1600 faces need 71 200 vertices, too many for one buffer. The first 800 still
	// need 68 800 and are halved into 400 * 86 = 34 400 each, while the 800 triangles need only 2
	// 400 and stay together.
	ASSERT_EQ(H.M.m_lspVBInfo.Len(), 3);
	EXPECT_EQ(H.Info(0).m_nVertices, 400 * 86);
	EXPECT_EQ(H.Info(1).m_nVertices, 400 * 86);
	EXPECT_EQ(H.Info(2).m_nVertices, 800 * 3);
	for (int f = 0; f < 1600; f++)
		EXPECT_EQ(H.VBOf(f), (f < 400) ? 0 : (f < 800) ? 1 : 2);
	// Face 401 is the second face of buffer 1, which begins with face 400, so it starts after one
	// face of 86 vertices.
	EXPECT_EQ(H.M.m_lFaces[401].m_iVBVertex, 86) << "runs restart at each buffer";
}

TEST(BSPVertexBuffers, SplineFacesJoinTheirKeyAndSplitApartWhenTooLarge)
{
	CRenderEnv Env;
	{
		CHandModel H;
		const int s = H.AddSurface();
		H.AddFace(4, s, XW_FACE_LIGHTVERTICES);
		const int b = H.AddSplineBrush(s);
		H.Finish();
		H.PostRead();
		ASSERT_EQ(H.M.m_lspVBInfo.Len(), 1);
		CBSP_VBInfo& I = H.Info(0);
		EXPECT_EQ(I.m_nBSPVertices, 4);
		// The spline face is a grid of 3 rows of 4 vertices. It follows the 4 vertices of the BSP
		// face, which is why its m_iVBVertex is 4.
		EXPECT_EQ(I.m_nVertices, 4 + 12);
		EXPECT_EQ(I.m_MaxPrim, BSP_VBPRIM_REFLEN * 1 + 1 + 2 * BSP_VBPRIM_REFLEN) << "a spline face, a face batch, a group";
		const CSplineBrush_Face& F = H.M.m_lspSplineBrushes[b]->m_lFaces[0];
		EXPECT_EQ(F.m_iVB, 0);
		EXPECT_EQ(F.m_iVBVertex, 4);
		EXPECT_EQ(F.m_nSBPrim, 20);
		EXPECT_EQ(F.m_iVBQueue, I.GetVBQueue());
		// Two strips of 10 words: header, 8 indices of the rows 0/1 and 1/2 from vertex 4.
		EXPECT_EQ(Words(H.M.m_liSBPrim.GetBasePtr() + F.m_iSBPrim, 10),
			(std::vector<uint16>{0x0A03, 8, 8, 4, 9, 5, 10, 6, 11, 7}));
		// The second strip starts 10 words on. The high byte of a header is the block's length in
		// words, header included: 0x0A is 10, made of 2 leading words and 8 indices.
		EXPECT_EQ(H.M.m_liSBPrim[F.m_iSBPrim + 10], 0x0A03);
	}
	{
		// A key of 65 532 BSP vertices and a spline face of 12: one buffer each.
		CHandModel H;
		const int s = H.AddSurface();
		for (int v = 0; v < 86; v++)
			H.AddVertex(CVec3Dfp32(std::cos(v * 0.07f), std::sin(v * 0.07f), 0));
		// 65532 / 86 is exactly 762 faces. They fit one buffer alone, but the 12 spline vertices
		// would bring it to 65 544.
		for (int i = 0; i < 65532 / 86; i++)
			H.AddFace(86, s, 0, 0, 0, 0, 0);
		H.AddSplineBrush(s);
		H.Finish();
		H.PostRead();
		// The run is parted by kind, not halved: buffer 0 keeps all BSP faces and buffer 1 takes
		// the spline face.
		ASSERT_EQ(H.M.m_lspVBInfo.Len(), 2);
		EXPECT_EQ(H.Info(0).m_lSBFaces.Len(), 0);
		EXPECT_EQ(H.Info(1).m_liFaces.Len(), 0);
		EXPECT_EQ(H.Info(1).m_nVertices, 12);
		EXPECT_EQ(H.M.m_lspSplineBrushes[0]->m_lFaces[0].m_iVBVertex, 0) << "a spline-only buffer starts at 0";
	}
}

TEST(BSPVertexBuffers, SplineOnlyRunTakesItsKeyFromTheSplineFace)
{
	CRenderEnv Env;
	CHandModel H;
	const int s0 = H.AddSurface(), s1 = H.AddSurface(XW_SURFFLAGS_NEEDTANGENTS);
	H.AddFace(4, s0, XW_FACE_LIGHTVERTICES);
	// Surface s1 has no BSP face, so surface, cluster and components of its buffer must all come
	// from this spline face.
	H.AddSplineBrush(s1, SPLINEBRUSH_FACE_LIGHTMAPPED, H.AddLightMap(2));
	H.Finish();
	H.PostRead();
	ASSERT_EQ(H.M.m_lspVBInfo.Len(), 2);
	EXPECT_EQ(H.Info(1).m_iSurface, uint32(s1));
	EXPECT_EQ(H.Info(1).GetComponents(), BSP_VBCOMP_TV | BSP_VBCOMP_LMTV | BSP_VBCOMP_NORMAL | BSP_VBCOMP_TANGENTS)
		<< "never colours";
	// Cluster 2 is read through the light-map info the spline face names.
	EXPECT_EQ(H.M.m_lVBQueues[H.Info(1).GetVBQueue()].m_iCluster, 2);
}

TEST(BSPVertexBuffers, EighteenFaceBrushLoadsEveryFace)
{
	CRenderEnv Env;
	CHandModel H;
	const int s0 = H.AddSurface(), s1 = H.AddSurface();
	const int b = H.AddSplineBrush(s0);
	CSplineBrush& SB = *H.M.m_lspSplineBrushes[b];
	// Starts at 1 because AddSplineBrush already made face 0. Each further face reuses the same
	// four corner points and adds its own surface name, which keeps the two lists the same length.
	for (int f = 1; f < 18; f++)
	{
		SB.AddFace(0, 1, 2, 3);
		SB.m_lSurfaceNames.Add(CStr("S"));
	}
	SB.Update();
	// Alternating surfaces give two buffers of nine faces each, so the brush's faces are spread
	// over more than one key.
	for (int f = 0; f < 18; f++)
		SB.m_lFaces[f].m_iSurface = uint32((f & 1) ? s1 : s0);
	H.Finish();
	H.PostRead();
	// Collects brush and face pairs, so a lost face lowers the count. A face loaded twice would
	// not show here, but it would raise the vertex total checked below.
	std::set<std::pair<int, int>> lSeen;
	for (int i = 0; i < H.M.m_lspVBInfo.Len(); i++)
		for (int j = 0; j < H.Info(i).m_lSBFaces.Len(); j++)
			lSeen.insert({H.Info(i).m_lSBFaces[j].m_iBrush, H.Info(i).m_lSBFaces[j].m_iFace});
	EXPECT_EQ(lSeen.size(), 18u);
	EXPECT_EQ(H.Info(0).m_lSBFaces[8].m_iFace, 16) << "faces 0, 2 ... 16 of surface 0";
	EXPECT_EQ(H.Info(1).m_nVertices, 9 * 12);
}

TEST(BSPVertexBuffers, FaultsOfPreparation)
{
	CRenderEnv Env;
	CHandModel H;
	const int s = H.AddSurface();
	// A face of n corners becomes n - 2 triangles and takes 2 + 3 * (n - 2) words. For 86 that is
	// 254, which the length byte of the header can hold; for 87 it is 257.
	H.AddFace(87, s);
	H.Finish();
	EXPECT_EQ(Raised([&] { H.M.CreateVBs(); }),
		std::make_pair(std::string("CreateVBs"), std::string("Face 0: 87 vertices; at most 86 fit one primitive block.")));

	int iVB = 0, iPrim = 0;
	EXPECT_EQ(Raised([&] { H.M.PrepareVertexBuffer(nullptr, 0, nullptr, 0, iVB, iPrim); }),
		std::make_pair(std::string("PrepareVertexBuffer"), std::string("No data.")));

	CHandModel H2;
	// 40 by 40 cells make a grid of 41 * 41 = 1681 vertices.
	H2.AddSplineBrush(H2.AddSurface(), 0, 0, 40, 40);
	H2.Finish();
	EXPECT_EQ(MessageOf([&] { H2.M.CreateVBs(); }), "Spline brush 0, face 0: its grid exceeds 1024 vertices.");
	CHandModel H3;
	// This grid has only 2 * 201 = 402 vertices and passes the first limit. One strip over two
	// rows would need 2 + 402 words, more than its length byte can express.
	H3.AddSplineBrush(H3.AddSurface(), 0, 0, 1, 200);
	H3.Finish();
	EXPECT_EQ(MessageOf([&] { H3.M.CreateVBs(); }), "Spline brush 0, face 0: rows of 201 vertices do not fit one strip.");

	// A model with no faces and no spline brushes is refused before any buffer work.
	CHandModel H4;
	H4.Finish();
	EXPECT_EQ(Raised([&] { H4.PostRead_Raw(); }),
		std::make_pair(std::string("Create_PostRead"), std::string("Empty BSP model.")));
}

// A surface without sequences or without key frames has no layer to ask for tangents:
// its buffer gets none, unless the surface's flags ask for them.
TEST(BSPVertexBuffers, SurfacesWithoutKeyFramesNeedNoTangents)
{
	CRenderEnv Env;
	// Four combinations: no sequence at all, or one sequence without key frames, each with and
	// without the surface flag that asks for tangents.
	for (int nSequences : {0, 1})
		for (uint32 Flags : {0u, uint32(XW_SURFFLAGS_NEEDTANGENTS)})
		{
			CHandModel H;
			const int s = H.AddSurface(Flags);
			H.M.m_lspSurfaces[s]->SetNumSequences(nSequences);
			// The sequence exists only when one was asked for, so the inner list may not be
			// touched for a count of 0.
			if (nSequences)
				H.M.m_lspSurfaces[s]->m_lspSequences[0]->SetNumKeyFrames(0);
			H.AddFace(4, s);
			H.Finish();
			H.PostRead();
			ASSERT_EQ(H.M.m_lspVBInfo.Len(), 1);
			EXPECT_EQ(H.Info(0).GetComponents(), BSP_VBCOMP_TV | BSP_VBCOMP_NORMAL | (Flags ? BSP_VBCOMP_TANGENTS : 0))
				<< nSequences << " sequences, flags " << Flags;
		}
}

// Every index a face or spline-brush face hands the buffer build is checked first: a
// fault names the face and what it addresses, and nothing is read outside a list.
TEST(BSPVertexBuffers, FacesAddressingOutsideTheirListsAreRefused)
{
	CRenderEnv Env;
	// One way to spoil a valid model, with the exact message it has to raise.
	struct CCase
	{
		const char* m_pWhy;
		std::function<void(CHandModel&)> m_Break;
	};
	// Each entry spoils one index of a model with a single four-cornered face. In the first, a run
	// starting at entry 2 would need entries 2 to 5. A missing surface is reported like an index
	// outside the list.
	const std::vector<CCase> lFaceCases = {
		{"Face 0: vertex indices outside the list.", [](CHandModel& _H) { _H.M.m_lFaces[0].m_iiVertices = 2; }},
		{"Face 0: vertex outside the list.", [](CHandModel& _H) { _H.M.m_liVertices[3] = 999; }},
		{"Face 0: surface 5 outside the list.", [](CHandModel& _H) { _H.M.m_lFaces[0].m_iSurface = 5; }},
		{"Face 0: surface 0 outside the list.", [](CHandModel& _H) { _H.M.m_lspSurfaces[0] = nullptr; }},
		{"Face 0: mapping 3 outside the list.", [](CHandModel& _H) { _H.M.m_lFaces[0].m_iMapping = 3; }},
		{"Face 0: plane 9 outside the list.", [](CHandModel& _H) { _H.M.m_lFaces[0].m_iPlane = 9; }},
		{"Face 0: light-map info 4 outside the list.",
			[](CHandModel& _H) {
				// The light-map index counts only when this flag is set, so the flag has to be set
				// along with the bad index.
				_H.M.m_lFaces[0].m_Flags |= XW_FACE_LIGHTMAP;
				_H.M.m_lFaces[0].m_iLightInfo = 4;
			}},
		{"Face 0: light-map cluster 3 outside the list.",
			[](CHandModel& _H) {
				_H.M.m_lFaces[0].m_Flags |= XW_FACE_LIGHTMAP;
				// The info itself must be valid here, or the check of the info index would fire
				// before the cluster is looked at.
				_H.M.m_lFaces[0].m_iLightInfo = uint16(_H.AddLightMap(0));
				_H.M.m_lLightMapInfo[0].m_iCluster = 3;
			}},
		{"Face 0: light-vertices info 7 outside the list.",
			[](CHandModel& _H) {
				_H.M.m_lFaces[0].m_Flags |= XW_FACE_LIGHTVERTICES;
				_H.M.m_lFaces[0].m_iLightInfo = 7;
				_H.M.m_lFaces[0].m_nLightInfo = 1;
			}},
		{"Face 0: light-vertex colours outside the list.",
			[](CHandModel& _H) {
				_H.M.m_lFaces[0].m_Flags |= XW_FACE_LIGHTVERTICES;
				_H.M.m_lFaces[0].m_iLightInfo = 0;
				_H.M.m_lFaces[0].m_nLightInfo = 1;
				_H.M.m_lLightVerticesInfo.SetLen(1);
				_H.M.m_lLightVerticesInfo[0].m_iLightVertices = 2;
				_H.M.m_lLightVertices.SetLen(5); // 2 + 4 colours needed
			}},
		{"Face 0: light normals outside the list.",
			[](CHandModel& _H) {
				// Four corners starting at entry 1 need 5 light normals, and the list has 4.
				_H.M.m_lFaces[0].m_Flags |= XW_FACE_LIGHTNORMALS;
				_H.M.m_lFaces[0].m_iiLightNormals = 1;
				_H.M.m_liLightNormals.SetLen(4);
			}},
	};
	for (const CCase& Case : lFaceCases)
	{
		CHandModel H;
		H.AddFace(4, H.AddSurface());
		H.Finish();
		// Spoiled after Finish, because these cases edit the finished model's own lists. Each case
		// gets a new model, so no damage carries over to the next.
		Case.m_Break(H);
		EXPECT_EQ(Raised([&] { H.M.CreateVBs(); }), std::make_pair(std::string("CreateVBs"), std::string(Case.m_pWhy)));
	}

	// The same idea for spline-brush faces. A brush that is missing altogether has no face to
	// name, so its message gives only the brush.
	const std::vector<CCase> lSplineCases = {
		{"Spline brush 0, face 0: surface 4 outside the list.",
			[](CHandModel& _H) { _H.M.m_lspSplineBrushes[0]->m_lFaces[0].m_iSurface = 4; }},
		{"Spline brush 0, face 0: light-map info 2 outside the list.",
			[](CHandModel& _H) {
				_H.M.m_lspSplineBrushes[0]->m_lFaces[0].m_Flags |= SPLINEBRUSH_FACE_LIGHTMAPPED;
				_H.M.m_lspSplineBrushes[0]->m_lFaces[0].m_iLightMapInfo = 2;
			}},
		{"Spline brush 0, face 0: light-map cluster 5 outside the list.",
			[](CHandModel& _H) {
				_H.M.m_lspSplineBrushes[0]->m_lFaces[0].m_Flags |= SPLINEBRUSH_FACE_LIGHTMAPPED;
				_H.M.m_lspSplineBrushes[0]->m_lFaces[0].m_iLightMapInfo = uint16(_H.AddLightMap(0));
				_H.M.m_lLightMapInfo[0].m_iCluster = 5;
			}},
		{"Spline brush 0 is missing.", [](CHandModel& _H) { _H.M.m_lspSplineBrushes[0] = nullptr; }},
	};
	for (const CCase& Case : lSplineCases)
	{
		CHandModel H;
		H.AddSplineBrush(H.AddSurface());
		H.Finish();
		Case.m_Break(H);
		EXPECT_EQ(Raised([&] { H.M.CreateVBs(); }), std::make_pair(std::string("CreateVBs"), std::string(Case.m_pWhy)));
	}
}

// Two models from one description give the same buffers, word for word.
TEST(BSPVertexBuffers, OneWorldAlwaysGivesTheSameBuffers)
{
	CRenderEnv Env;
	// Mixes the keys: 3 to 7 corners, every third face on s1 and the others on s0, every fourth
	// face light-mapped. One function builds both models, so any difference must come from the
	// build itself.
	auto Build = [](CHandModel& _H) {
		const int s0 = _H.AddSurface(), s1 = _H.AddSurface();
		const int lm = _H.AddLightMap(0);
		for (int i = 0; i < 40; i++)
			_H.AddFace(3 + i % 5, (i % 3) ? s0 : s1, (i % 4) ? 0 : XW_FACE_LIGHTMAP, lm, fp32(i), 0);
		_H.AddSplineBrush(s1);
		_H.AddSplineBrush(s0);
		_H.Finish();
		_H.PostRead();
	};
	CHandModel A, B;
	Build(A);
	Build(B);
	// Stops the test on a mismatch, since the loop indexes both models with the count of A.
	ASSERT_EQ(A.M.m_lspVBInfo.Len(), B.M.m_lspVBInfo.Len());
	for (int i = 0; i < A.M.m_lspVBInfo.Len(); i++)
	{
		EXPECT_EQ(Words(A.Info(i).m_liFaces.GetBasePtr(), A.Info(i).m_liFaces.Len()),
			Words(B.Info(i).m_liFaces.GetBasePtr(), B.Info(i).m_liFaces.Len()));
		EXPECT_EQ(A.Info(i).m_Flags, B.Info(i).m_Flags);
		// GetVertexBuffer fills the buffer on request, so this compares filled vertex data as well
		// as the grouping.
		CBSP_VertexBuffer* pA = A.M.GetVertexBuffer(i);
		CBSP_VertexBuffer* pB = B.M.GetVertexBuffer(i);
		ASSERT_EQ(pA->m_lV.Len(), pB->m_lV.Len());
		// Compares bytes, not values within a tolerance: the same input must give exactly the same
		// floats.
		EXPECT_EQ(0, memcmp(pA->m_lV.GetBasePtr(), pB->m_lV.GetBasePtr(), sizeof(CVec3Dfp32) * pA->m_lV.Len()));
		EXPECT_EQ(0, memcmp(pA->m_lTV1.GetBasePtr(), pB->m_lTV1.GetBasePtr(), sizeof(CVec2Dfp32) * pA->m_lTV1.Len()));
	}
	EXPECT_EQ(Words(A.M.m_liSBPrim.GetBasePtr(), A.M.m_liSBPrim.Len()), Words(B.M.m_liSBPrim.GetBasePtr(), B.M.m_liSBPrim.Len()));
	EXPECT_EQ(Words(A.M.m_liVBFPPrim.GetBasePtr(), A.M.m_liVBFPPrim.Len()),
		Words(B.M.m_liVBFPPrim.GetBasePtr(), B.M.m_liVBFPPrim.Len()));
}

// ---------------------------------------------------------------------------------
// Post-read steps
// ---------------------------------------------------------------------------------
TEST(BSPVertexBuffers, PortalLeafListsGroupsRangesFogAndQueues)
{
	CRenderEnv Env;
	CHandModel H;
	// The order of the surfaces differs from the order in which faces use them, so sorting by key
	// visibly reorders the faces.
	const int sMirror = H.AddSurface(XW_SURFFLAGS_REFLECTION), sSky = H.AddSurface(XW_SURFFLAGS_SKY);
	const int sPlain = H.AddSurface(), sGlass = H.AddSurface(XW_SURFFLAGS_TRANSPARENT);
	H.AddFace(4, sPlain, 0, 0, 10, 0);
	H.AddFace(4, sMirror, 0, 0, 20, 0);
	H.AddFace(3, sSky, 0, 0, 30, 0);
	H.AddFace(4, sPlain, 0, 0, 40, 0);
	H.AddFace(5, sGlass, 0, 0, 50, 0);
	H.Finish();
	// Set between Finish and PostRead: the portal leaf must exist already, and the post-read steps
	// derive the fog data from its medium.
	H.M.m_lPortalLeaves[0].m_ContainsMedium = XW_MEDIUM_FOG;
	H.PostRead();

	const CBSP_PortalLeaf& PL = H.M.m_lPortalLeaves[0];
	// All 5 faces, then one extra entry for the mirror face and one for the sky face. The two
	// special lists fill entries 0 and 1, so the full list begins at 2.
	EXPECT_EQ(H.M.m_liPLFaces.Len(), 5 + 1 + 1);
	EXPECT_EQ(PL.m_nMask8Faces, 1);
	EXPECT_EQ(H.M.m_liPLFaces[PL.m_iiMask8Faces], 1);
	EXPECT_EQ(PL.m_nMask512Faces, 1);
	EXPECT_EQ(H.M.m_liPLFaces[PL.m_iiMask512Faces], 2);
	EXPECT_EQ(PL.m_nAllFaces, 5);
	EXPECT_EQ(PL.m_iiAllFaces, 2u);
	// Sorted by key: surface 0 (mirror), 1 (sky), 2 (plain: faces 0, 3), 3 (glass).
	EXPECT_EQ(Words(H.M.m_liPLFaces.GetBasePtr() + 2, 5), (std::vector<uint16>{1, 2, 0, 3, 4}));

	// Groups: the plain buffer and the transparent one; mirror and sky are skipped.
	ASSERT_EQ(PL.m_nVBFP, 2);
	ASSERT_EQ(H.M.m_lVBFP.Len(), 2);
	EXPECT_EQ(H.M.m_lVBFP[1].m_iVB, H.VBOf(4));
	const CBSP_VBFacePrim& G = H.M.m_lVBFP[0];
	EXPECT_EQ(G.m_iVB, H.VBOf(0));
	// One header of 2 words and 12 indices: faces 0 and 3 are quads, each two triangles of 3
	// indices. The header's high byte 0x0E repeats the 14, and the word after it is the triangle
	// count, 4.
	EXPECT_EQ(G.m_nPrim, 2u + 12u);
	EXPECT_EQ(Words(H.M.m_liVBFPPrim.GetBasePtr() + G.m_iPrim, 5), (std::vector<uint16>{0x0E01, 4, 0, 1, 2}));
	// The box spans both faces of the group. They are centred at x = 10 and x = 40 and reach 1 to
	// each side, giving 9 to 41.
	EXPECT_NEAR(G.m_BoundBox.m_Min.k[0], 9.0f, 1e-5f);
	EXPECT_NEAR(G.m_BoundBox.m_Max.k[0], 41.0f, 1e-5f);

	EXPECT_EQ(PL.m_iVertexMin, 0u);
	// The corners of all five faces: 4 + 4 + 3 + 4 + 5 = 20. The fog lists checked next have the
	// same length.
	EXPECT_EQ(PL.m_nVertexRange, 20u);
	EXPECT_EQ(H.M.m_lFogVertexColors.Len(), 20);
	EXPECT_EQ(H.M.m_MaxFogTags, 20);
	EXPECT_EQ(H.M.m_lspFogBoxes.Len(), 1);
	// The post-read step adds the clip-fog bit to a leaf that holds fog.
	EXPECT_EQ(PL.m_ContainsMedium, uint32(XW_MEDIUM_FOG | XW_MEDIUM_CLIPFOG));

	int nCapacity = 0;
	// The queues' capacities add up to the number of faces, so each face has room once. The plain
	// queue needs 2, for faces 0 and 3.
	for (int q = 0; q < H.M.m_lVBFaceQueues.Len(); q++)
		nCapacity += H.M.m_lVBFaceQueues[q].m_MaxElem;
	EXPECT_EQ(nCapacity, 5);
	EXPECT_EQ(H.M.m_lVBFaceQueues[H.VBOf(3)].m_MaxElem, 2);
}

TEST(BSPVertexBuffers, ModelWithoutPortalLeaves)
{
	CRenderEnv Env;
	CHandModel H;
	const int sMirror = H.AddSurface(XW_SURFFLAGS_REFLECTION), sPlain = H.AddSurface();
	H.AddFace(4, sPlain, 0, 0, 0, 0);
	H.AddFace(4, sMirror, 0, 0, 5, 0);
	// Passing false leaves out the portal leaves, so the post-read has to take its faces from the
	// tree instead.
	H.Finish(false);
	H.PostRead();
	// Only the mirror, face 1, appears in this list; the plain face is left out.
	EXPECT_EQ(Words(H.M.m_liAllFaces.GetBasePtr(), H.M.m_liAllFaces.Len()), (std::vector<uint16>{1}));
	EXPECT_EQ(H.M.m_lVBFP.Len(), 1) << "once over every face of node 1; the mirror makes no group";
	EXPECT_EQ(H.M.m_lFogVertexColors.Len(), 8) << "fog buffers as long as the vertex list";
}

TEST(BSPVertexBuffers, FogBuffersAreSharedWithTheMaster)
{
	CRenderEnv Env;
	CHandModel Master, Sub;
	Master.AddFace(4, Master.AddSurface());
	Master.Finish();
	Master.PostRead();
	Sub.AddFace(3, Sub.AddSurface());
	Sub.AddFace(3, 0, 0, 0, 3, 0);
	Sub.AddFace(4, 0, 0, 0, 6, 0);
	Sub.Finish(false);
	// The master has already been through its post-read, and the link is set before the
	// sub-model's own, which is when the sub-model takes over and grows the shared lists.
	Sub.M.m_spMaster = Master.m_spModel.Get();
	Sub.PostRead();
	// The master needs 4 entries by itself and the sub-model 3 + 3 + 4 = 10, so the shared lists
	// take the larger count.
	EXPECT_EQ(Master.M.m_lFogVertexColors.Len(), 10) << "the sub-model grew the shared lists";
	// Equal base pointers prove that both models use one list and not two copies of the same
	// length.
	EXPECT_EQ(Master.M.m_lFogVertexColors.GetBasePtr(), Sub.M.m_lFogVertexColors.GetBasePtr());
	EXPECT_EQ(Master.M.m_lFogVertexData.GetBasePtr(), Sub.M.m_lFogVertexData.GetBasePtr());
	Sub.M.m_spMaster = nullptr;
}

TEST(BSPVertexBuffers, ForgedLeavesFailTheFaceLists)
{
	CRenderEnv Env;
	{
		// A face listed by two leaves of one portal leaf's subtree overruns nothing, but a
		// mirror face in two portal leaves does.
		CHandModel H;
		const int sMirror = H.AddSurface(XW_SURFFLAGS_REFLECTION);
		H.AddFace(4, sMirror);
		H.Finish();
		H.M.m_lPortalLeaves.SetLen(2);
		// The copy covers the same tree nodes, so the one mirror face is met twice. The list has
		// room for 2 entries only: one for the face and one for it as a mirror.
		H.M.m_lPortalLeaves[1] = H.M.m_lPortalLeaves[0];
		EXPECT_EQ(Raised([&] { H.M.PostRead_PLFaceLists(); }),
			std::make_pair(std::string("ModelChanged"),
				std::string("Internal error. (m_liPLFaces overrun. 1+2 > 2, nF 1)")));
	}
	{
		CHandModel H;
		H.AddFace(4, H.AddSurface());
		H.Finish();
		// The leaf claims 2 faces in a model that has 1, so the face gathering runs out of space.
		H.M.m_lNodes[1].m_nFaces = 2;
		EXPECT_EQ(Raised([&] { H.M.PostRead_PLFaceLists(); }),
			std::make_pair(std::string("GetFaceList_r"), std::string("Insufficient space in target array.")));
	}
	{
		// A face no leaf holds never gets a buffer.
		CHandModel H;
		H.AddFace(4, H.AddSurface());
		H.AddFace(4, 0);
		H.Finish();
		// The leaf now covers face 0 only. Face 1 stays outside every grouping, and the load is
		// refused instead of leaving it without a buffer.
		H.M.m_lNodes[1].m_nFaces = 1;
		EXPECT_EQ(MessageOf([&] { H.PostRead_Raw(); }), "Face 1 is in no vertex buffer: no leaf of the tree holds it.");
	}
}

// ---------------------------------------------------------------------------------
// Filling
// ---------------------------------------------------------------------------------
class BSPTesselate : public ::testing::Test
{
public:
	// Comes before H so that the render context outlives the model.
	CRenderEnv m_Env;
	CHandModel H;
	std::vector<CVec3Dfp32> m_lV, m_lN, m_lTgU, m_lTgV;
	std::vector<CVec2Dfp32> m_lTV, m_lLM;
	std::vector<CPixel32> m_lCol;

	// Resets every output array to zero, so a value that is still zero afterwards was either not
	// written or written as zero.
	void Size(int _n)
	{
		m_lV.assign(_n, CVec3Dfp32(0, 0, 0));
		m_lN = m_lTgU = m_lTgV = m_lV;
		m_lTV.assign(_n, CVec2Dfp32(0, 0));
		m_lLM = m_lTV;
		m_lCol.assign(_n, CPixel32(0));
	}
	// Runs Tess_Raw for tests that expect success and turns a raised error into a test failure
	// that shows its source and message.
	void Tess(const std::vector<uint16>& _liFaces, int _nV, bool _bLM = false, bool _bTangents = true)
	{
		const std::pair<std::string, std::string> r = Raised([&] { Tess_Raw(_liFaces, _nV, _bLM, _bTangents); });
		if (!r.second.empty())
			ADD_FAILURE() << r.first << ": " << r.second;
	}
	// Lets errors through, for tests that check them. Surface 0 is passed for every face, so a
	// test must have added a surface first. A stream that is not wanted is passed as a null
	// pointer, and the two tangent arrays come as a pair or not at all.
	void Tess_Raw(const std::vector<uint16>& _liFaces, int _nV, bool _bLM = false, bool _bTangents = true)
	{
		Size(_nV + 1);
		H.M.Tesselate(_liFaces.data(), int(_liFaces.size()), _nV, m_lV.data(), m_lTV.data(), _bLM ? m_lLM.data() : nullptr,
			m_lCol.data(), m_lN.data(), _bTangents ? m_lTgU.data() : nullptr, _bTangents ? m_lTgV.data() : nullptr,
			nullptr, H.M.m_lspSurfaces[0]);
	}
};

TEST_F(BSPTesselate, TextureCoordinatesMoveByWholeSixteensTowardsZero)
{
	const int s = H.AddSurface();
	// Expected shifts, which match the middle of the strip rounded to the nearest 16. The middle
	// 41.05 gives 48, so s0 becomes -7.8. The middles 7.9 and 8.1 lie on either side of the
	// halfway point 8 and give 0 and 16.
	const struct
	{
		fp32 m_s0, m_s1, m_Shift;
	} lCases[] = {{40.2f, 41.9f, 48.0f}, {7.4f, 8.4f, 0.0f}, {7.6f, 8.6f, 16.0f}};
	for (const auto& Case : lCases)
		H.AddStrip(s, Case.m_s0, Case.m_s1);
	H.Finish();
	Tess({0, 1, 2}, 12);
	for (int i = 0; i < 3; i++)
	{
		// Each strip has 4 vertices, the first at m_s0 and the second at m_s1. Both must move by
		// the same amount, or the texture would stretch across the face.
		EXPECT_NEAR(m_lTV[4 * i].k[0], lCases[i].m_s0 - lCases[i].m_Shift, 1e-4f) << i;
		EXPECT_NEAR(m_lTV[4 * i + 1].k[0], lCases[i].m_s1 - lCases[i].m_Shift, 1e-4f) << i;
	}
	EXPECT_EQ(m_lCol[0].m_Pixel, 0xFFFFFFFFu) << "a face without light vertices is white";
	EXPECT_NEAR(m_lN[0].k[2], 1.0f, 1e-6f);
	EXPECT_NEAR(m_lTgU[0].k[0], 1.0f, 1e-6f);
	EXPECT_NEAR(m_lTgV[0].k[1], 1.0f, 1e-6f);
}

// A cap of 64 sides: every vertex gets its coordinates (a face's whole run is kept
// while its light-map coordinates and centre are computed).
TEST_F(BSPTesselate, SixtyFourSidedCapFillsCleanly)
{
	const int s = H.AddSurface();
	H.AddFace(64, s, XW_FACE_LIGHTMAP, H.AddLightMap(0, 2), 100, 0);
	H.Finish();
	Tess({0}, 64, true);
	for (int v = 0; v < 64; v++)
	{
		// The cap is centred at x = 100, and the multiple of 16 nearest to that is 96.
		EXPECT_NEAR(m_lTV[v].k[0], H.M.m_lVertices[v].k[0] - 96.0f, 1e-4f) << v;
		// 99 is the cap's lowest x. Adding 1 moves in by half a texel of size 2, dividing by 2
		// gives texels, and dividing by 64 scales to the width of the light map.
		EXPECT_NEAR(m_lLM[v].k[0], ((H.M.m_lVertices[v].k[0] - 99.0f + 1.0f) / 2.0f) / 64.0f, 1e-5f) << v;
	}
}

TEST_F(BSPTesselate, LightMapCoordinatesStartHalfATexelIn)
{
	const int s = H.AddSurface();
	H.AddStrip(s, 100.0f, 116.0f, XW_FACE_LIGHTMAP, H.AddLightMap(0, 4, 3, 5));
	H.Finish();
	Tess({0}, 4, true);
	// The first corner lies half a texel in, after the light map's own offset. The offsets 3 and 5
	// given above count double, as 6 and 10 texels.
	EXPECT_NEAR(m_lLM[0].k[0], (0.5f + 6.0f) / 64.0f, 1e-6f);
	EXPECT_NEAR(m_lLM[0].k[1], (0.5f + 10.0f) / 32.0f, 1e-6f);
	// Traced: 16 units plus half a texel of 2 make 18, or 4.5 texels of size 4. With the offset of
	// 6 that is 10.5 texels out of 64.
	EXPECT_NEAR(m_lLM[1].k[0], ((16.0f + 2.0f) / 4.0f + 6.0f) / 64.0f, 1e-6f);
}

TEST_F(BSPTesselate, Faults)
{
	const int s = H.AddSurface();
	H.AddStrip(s, 0, 1);
	H.Finish();
	Size(8);
	EXPECT_EQ(Raised([&] {
		// Gives the U tangent array without the V array, which is refused.
		H.M.Tesselate(std::vector<uint16>{0}.data(), 1, 4, m_lV.data(), m_lTV.data(), nullptr, nullptr, m_lN.data(),
			m_lTgU.data(), nullptr, nullptr, H.M.m_lspSurfaces[0]);
	}),
		std::make_pair(std::string("Tessellate"), std::string("Both U and V tangent arrays be written.")));
	// The face has 4 corners but the caller promises room for 3. The count is compared before any
	// output, so the arrays keep their zeros.
	EXPECT_EQ(Raised([&] { Tess_Raw({0}, 3); }),
		std::make_pair(std::string("Tesselate"), std::string("Vertex count missmatch. (4 != 3)")));
	EXPECT_EQ(m_lV[0].k[0], 0.0f) << "nothing written before the check";
	// Leaving out both tangent arrays is allowed.
	Tess({0}, 4, false, false);
	// Asks for light-map coordinates without giving an array for the texture coordinates.
	EXPECT_EQ(MessageOf([&] {
		H.M.Tesselate(std::vector<uint16>{0}.data(), 1, 4, m_lV.data(), nullptr, m_lLM.data(), nullptr, nullptr,
			nullptr, nullptr, nullptr, H.M.m_lspSurfaces[0]);
	}),
		"Internal error.");
}

TEST_F(BSPTesselate, TangentsAgainstTheNormal)
{
	const int s = H.AddSurface();
	H.AddStrip(s, 0, 1);
	H.AddStrip(s, 2, 3, XW_FACE_LIGHTNORMALS);
	H.M.m_lMappings.SetLen(2);
	// Points U along z, the normal of the strip, so nothing of it is left once the part along the
	// normal is removed.
	H.M.m_lMappings[1].m_U = CVec3Dfp32(0, 0, 3);
	// Written to the helper's own face list, before Finish.
	H.m_lFaces[0].m_iMapping = 1;
	// The second face's light normals: (1, 0, 2), not of unit length.
	H.AddVertex(CVec3Dfp32(1, 0, 2));
	H.M.m_liLightNormals.SetLen(4);
	for (int v = 0; v < 4; v++)
		H.M.m_liLightNormals[v] = uint16(H.M.m_lVertices.Len() - 1);
	H.Finish();
	CLogCapture Log;
	Tess({0, 1}, 8);
	// The result is a zero vector and not a division by zero. The V tangent is unaffected.
	EXPECT_EQ(m_lTgU[0].LengthSqr(), 0.0f) << "a U axis along the normal has no tangent";
	EXPECT_NEAR(m_lTgV[0].k[1], 1.0f, 1e-6f);
	// The light normal is handed on as stored, without being brought to unit length.
	EXPECT_EQ(m_lN[4].k[2], 2.0f);
	// Four messages for eight corners: only one of the two faces is reported, once per corner.
	EXPECT_EQ(Log.Count("Fuckade tangenter: "), 4);
}

// ---------------------------------------------------------------------------------
// Building and the container
// ---------------------------------------------------------------------------------
TEST(BSPVertexBuffers, BuiltOnceOnRequestWithWhiteSplineColours)
{
	CRenderEnv Env;
	CHandModel H;
	const int s = H.AddSurface();
	// Carries both kinds of light, so the shared buffer needs colours as well as light-map
	// coordinates.
	H.AddFace(4, s, XW_FACE_LIGHTVERTICES | XW_FACE_LIGHTMAP, H.AddLightMap(0));
	H.M.m_lLightVerticesInfo.SetLen(1);
	H.M.m_lLightVertices.SetLen(4);
	for (int v = 0; v < 4; v++)
		H.M.m_lLightVertices[v] = CPixel32(0xFF102030 + v);
	H.AddSplineBrush(s, SPLINEBRUSH_FACE_LIGHTMAPPED, 0);
	H.Finish();
	H.PostRead();
	// The BSP face and the spline face have the same surface and light-map cluster and so share
	// one buffer.
	ASSERT_EQ(H.M.m_lspVBInfo.Len(), 1);
	EXPECT_EQ(H.M.m_lspVB[0].Get(), nullptr) << "nothing built at load";
	CBSP_VertexBuffer* pVB = H.M.GetVertexBuffer(0);
	EXPECT_EQ(H.M.GetVertexBuffer(0), pVB) << "built once";
	H.M.CreateVertexBuffer(0);
	EXPECT_EQ(H.M.m_lspVB[0].Get(), pVB);
	// 4 corners of the face and 12 grid vertices of the spline brush. Spline faces bring no
	// colours, so their part from vertex 4 on is filled with white.
	ASSERT_EQ(pVB->m_lCol.Len(), 16);
	EXPECT_EQ(pVB->m_lCol[1].m_Pixel, 0xFF102031u);
	for (int v = 4; v < 16; v++)
		EXPECT_EQ(pVB->m_lCol[v].m_Pixel, 0xFFFFFFFFu);
	ASSERT_EQ(pVB->m_lTV2.Len(), 16) << "both coordinate sets of the spline face";
	EXPECT_NE(pVB->m_lTV2[15].k[0], 0.0f);
	EXPECT_NEAR(pVB->m_lN[10].LengthSqr(), 1.0f, 1e-4f) << "normalized spline normals";
	// The first and last vertices of the grid, at opposite ends of the patch: x runs from 0 to 64.
	EXPECT_EQ(pVB->m_lV[4].k[0], 0.0f);
	EXPECT_EQ(pVB->m_lV[15].k[0], 64.0f);
}

TEST(BSPVertexBuffers, ContainerHandsOutAndReleasesBuffers)
{
	CRenderEnv Env;
	CHandModel H;
	const int s = H.AddSurface();
	H.AddFace(4, s, XW_FACE_LIGHTVERTICES);
	H.AddFace(4, H.AddSurface(XW_SURFFLAGS_NEEDTANGENTS));
	H.Finish();
	// The box that Get is expected to hand back with buffer 0.
	H.M.m_BoundBox = CBox3Dfp32(CVec3Dfp32(-1, -2, -3), CVec3Dfp32(1, 2, 3));
	H.PostRead();
	CXR_Model_BSP& M = H.M;
	// One local number for each buffer. Release accepts further numbers after these, one for each
	// face group, while GetID refuses 2.
	ASSERT_EQ(M.GetNumLocal(), 2);
	EXPECT_EQ(M.GetID(1), M.m_lspVBInfo[1]->m_VBID);
	EXPECT_STREQ(M.GetName(1).Str(), CStr("VBClass %d, Local 1", M.GetVBClass()).Str());
	EXPECT_EQ(Env.m_spVBC->VB_GetContainer(M.GetID(0)), static_cast<CXR_VBContainer*>(&M));

	CRC_VertexBuffer R;
	CBox3Dfp32 Box;
	EXPECT_FALSE(M.Get(0, &R, 0, &Box));
	EXPECT_EQ(Box.m_Max.k[2], 3.0f);
	EXPECT_EQ(R.m_nV, 4);
	// A vertex buffer without light-map coordinates still offers set 1, by pointing it at set 0.
	EXPECT_EQ(R.m_pTV[1], R.m_pTV[0]) << "no light-map coordinates: set 1 is set 0";
	EXPECT_EQ(R.m_nTVComp[1], 2);
	EXPECT_EQ(R.m_pTV[2], nullptr);
	EXPECT_EQ(R.m_pCol[2].m_Pixel, 0xFFFFFFFFu);
	EXPECT_EQ(M.m_lspVB[0]->m_lCol[2].m_Pixel, 0xFFFFFFFFu) << "white in the model's own copy too";
	M.Release(0);
	EXPECT_EQ(M.m_lspVB[0].Get(), nullptr) << "not resident: freed";
	// Fetches the buffer again after its release, which has to build it anew.
	M.Get(0, &R, 0, nullptr);
	EXPECT_NE(M.m_lspVB[0].Get(), nullptr) << "rebuilt";

	EXPECT_FALSE(M.Get(1, &R, 2, nullptr));
	// Tangents travel as coordinate sets 2 and 3 with three components each. Buffer 0 has none, so
	// its set 2 was null.
	EXPECT_EQ(R.m_nTVComp[2], 3);
	EXPECT_EQ(R.m_nTVComp[3], 3);
	M.Release(1);
	EXPECT_NE(M.m_lspVB[1].Get(), nullptr) << "resident: kept";

	// The first number past both the buffers and the face groups.
	EXPECT_EQ(Raised([&] { M.Release(2 + M.m_lVBFP.Len()); }),
		std::make_pair(std::string("Release"), std::string(CStr("Invalid local ID %d", 2 + M.m_lVBFP.Len()).Str())));
	EXPECT_ANY_THROW(M.GetID(2));

	// The ids go back to the context with the model.
	const int VBID = M.GetID(0);
	// Drops the model; M refers to it and must not be used from here on.
	H.m_spModel = nullptr;
	EXPECT_EQ(Env.m_spVBC->GetVBIDInfo(VBID).GetFlags(), 0);
}

TEST(BSPVertexBuffers, StreamsOfModelFaces)
{
	CRenderEnv Env;
	CHandModel H;
	const int s = H.AddSurface();
	H.AddFace(4, s, XW_FACE_LIGHTVERTICES);
	// A face without corners, to show that its bounding box is a point at the origin and not an
	// inverted or unset box.
	H.AddFace(0, s);
	H.AddFace(3, s);
	H.Finish();
	H.PostRead();
	CBox3Dfp32 Box;
	H.M.GetFaceBoundBox(1, Box);
	EXPECT_EQ(Box.m_Min.k[0], 0.0f);
	EXPECT_EQ(Box.m_Max.k[2], 0.0f);

	TPtr<CXR_VBManager> spVBM = new CXR_VBManager;
	spVBM->Create(1 << 16, 64);
	spVBM->Begin(nullptr);
	CXR_VertexBuffer VB;
	// Deliberately not in ascending order: vertices must come out in the order requested, the
	// triangle first and then the quad.
	const uint16 liFaces[] = {2, 0};
	uint32 liFirst[2];
	// The call succeeds for these components but also leaves a warning on the console, checked
	// next.
	ASSERT_TRUE(H.M.RenderTesselate(liFaces, 2, BSP_VBCOMP_LMTV | BSP_VBCOMP_COLOR | BSP_VBCOMP_NORMAL, spVBM, &VB, liFirst));
	EXPECT_EQ(Env.m_lConsole.back(), "\xA7" "cf80WARNING: (CXR_Model_BSP::RenderTesselate) TessFlags 14");
	// The quad starts after the triangle's 3 vertices, and both together make 3 + 4 = 7.
	EXPECT_EQ(liFirst[1], 3u);
	EXPECT_EQ(VB.m_nV, 7);
	// The length byte 0x0B is 11 words: the header, the triangle count 3 and 9 indices. The quad
	// becomes a fan around its first vertex, 3, 4, 5 and 3, 5, 6.
	EXPECT_EQ(Words(VB.m_piPrim, VB.m_nPrim), (std::vector<uint16>{0x0B01, 3, 0, 1, 2, 3, 4, 5, 3, 5, 6}));
	// Vertex 0 belongs to face 2, which has no light vertices and therefore comes out white.
	EXPECT_EQ(VB.m_pCol[0].m_Pixel, 0xFFFFFFFFu);
	EXPECT_EQ(VB.m_pN[6].k[2], 1.0f);
}
} // namespace
