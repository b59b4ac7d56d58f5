// The XMD mesh directory: the stored form written byte by byte, the round trip of the
// quantised data, every readable version on hand-built fixtures, the compressed
// cluster form, deferred loading and damaged files.
#include "AnimTestSupport.h"
#include "LogCapture.h"
#include "MComp.h"
#include "MFile_DiskUtil.h"
#include "MeshTestSupport.h"
#include "Raster/MRC_VertexBuffer.h"
#include "Raster/MTextureContainer_Plain.h"
#include "SurfaceContextScope.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "TextureSupport.h"
#include "XRSkeleton.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <filesystem>

using namespace NMeshTest;
using namespace NTestSupport;
using NAnimTest::CBytes;
using CImg = NAnimTest::CImage;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace
{
// The test mesh of the golden write: two clusters of three vertices, the first with
// two frames, bone data, a primitive strip and edges; the second with an empty texture
// frame; a solid, a skeleton, keys, two LOD values and shadow data.
void BuildGoldenMesh(CTestMesh& _Mesh)
{
	// Written as the four data bytes of the VERSION entry and compared again after reading, so
	// GoldenWrite depends on this exact value.
	_Mesh.m_RenderFlags = 0x1234;
	// Positions are quantised inside this box, not inside a frame's own box. It is 2 wide in x so
	// that frame 1, which is frame 0 moved by 1 along x, still fits.
	_Mesh.m_BoundBox = CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(2, 1, 1));
	_Mesh.m_BoundRadius = 2.5f;
	TPtr<CTM_Cluster> spA = MakeCluster(&_Mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}}, {Tri(0, 1, 2)}, 2);
	// The three vertices have 1, 2 and 1 influences, which makes four records in one shared list.
	// Their runs start at 0, 1 and 3, and GoldenWrite spells out those bytes.
	SetInfluences(spA, {{{1, 1.0f}}, {{1, 0.5f}, {2, 0.5f}}, {{2, 1.0f}}});
	// The words 0, 1 and 2 in the middle are vertex numbers. Tests that want a bad strip put 7 in
	// place of the 2.
	const uint16 lStrip[] = {0x0503, 3, 0, 1, 2, 0x0100};
	spA->m_liPrimitives.Insertx(0, lStrip, 6);
	// One triangle gives three edges and one triangle-edge record; both counts are checked in the
	// written file and after the read.
	spA->CreateEdges();
	spA->m_AnimTime = 2.0f;
	spA->m_iSurface = 0;
	TPtr<CTM_Cluster> spB = MakeCluster(&_Mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Tri(0, 2, 1)});
	// Coordinates are cleared but the frame itself stays, so the entry is still written, with a
	// count of 0 and bounds that enclose nothing.
	spB->m_lTFrames[0].m_lTVertices.Clear();
	// This bit lies inside TM_CLUSTER_STOREDMASK, so it has to survive the write and the read.
	spB->m_Flags |= 0x10000;
	_Mesh.m_lspClusters.Add(spA);
	_Mesh.m_lspClusters.Add(spB);

	_Mesh.m_lSolids.SetLen(1);
	_Mesh.m_lSolids[0].m_lPlanes.SetLen(6);
	for (int i = 0; i < 6; i++)
	{
		CVec3Dfp32 n(0, 0, 0);
		// Planes come in pairs per axis: i = 0 gives (1,0,0), i = 1 gives (-1,0,0), i = 2 gives
		// (0,1,0), and so on to -z for i = 5.
		n.k[i / 2] = (i & 1) ? -1.0f : 1.0f;
		_Mesh.m_lSolids[0].m_lPlanes[i] = CPlane3Dfp32(n, -1.0f);
	}
	_Mesh.m_lSolids[0].m_iNode = 3;

	_Mesh.m_spSkeleton = new CXR_Skeleton;
	_Mesh.m_spSkeleton->m_lNodes.SetLen(1);
	_Mesh.m_spSkeleton->m_lNodes[0] = CXR_SkeletonNode();
	_Mesh.m_Keys.AddKey("RENDERPASS", "2");
	_Mesh.m_lLODBias.Add(10.0f);
	_Mesh.m_lLODBias.Add(20.0f);

	_Mesh.m_spShadowData = new CTM_ShadowData;
	_Mesh.m_spShadowData->m_lShadowWords.SetLen(2);
	_Mesh.m_spShadowData->m_lShadowWords[0] = 7;
	_Mesh.m_spShadowData->m_lShadowWords[1] = 9;
	// A temporary cluster that is not added to the mesh's cluster list; it exists to supply the
	// lists assigned to the shadow cluster below.
	TPtr<CTM_Cluster> spShadow = MakeCluster(&_Mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Tri(0, 1, 2)});
	spShadow->CreateEdges();
	// The shadow cluster is a member of the shadow data and does not come from MakeCluster, so its
	// link to the mesh is set by hand.
	_Mesh.m_spShadowData->m_ShadowCluster.m_pMesh = &_Mesh;
	_Mesh.m_spShadowData->m_ShadowCluster.m_lFrames = spShadow->m_lFrames;
	_Mesh.m_spShadowData->m_ShadowCluster.m_lTFrames = spShadow->m_lTFrames;
	_Mesh.m_spShadowData->m_ShadowCluster.m_lTriangles = spShadow->m_lTriangles;
	// The edges are required: shadow data whose cluster has no EDGES entry is dropped on reading.
	_Mesh.m_spShadowData->m_ShadowCluster.m_lEdges = spShadow->m_lEdges;
}

CBytes BytesOfEntry(CDataFile& _DF)
{
	// Reads the entry the file currently stands on, so a successful GetNext must come first.
	TList_Vector<uint8> l = _DF.ReadEntry();
	return CBytes(l.GetBasePtr(), l.GetBasePtr() + l.Len());
}

// Moves to the mesh directory of the first EXTENDEDMODEL.
void OpenMeshDir(CDataFile& _DF, const std::string& _Path)
{
	// The ASSERT macros return from this helper alone. If one fails the calling test is marked as
	// failed but carries on with the file at the wrong place.
	_DF.Open(_Path.c_str());
	ASSERT_TRUE(_DF.GetNext("EXTENDEDMODEL"));
	ASSERT_TRUE(_DF.GetSubDir());
}

// A small hand-built cluster directory: MISCELLANEOUS of revision _Revision, one
// vertex frame of _FrameVersion (-1: unversioned), one texture frame of _TVersion,
// one triangle; _Extra adds entries after TRIANGLES; _Skip leaves one entry out.
struct CFixture
{
	// Goes into the user data of MISCELLANEOUS and decides its layout: 2 puts a version long in
	// front, 1 or more puts a time at the end, 0 has neither.
	int m_Revision = 2;
	// From 0x0101 on, frames and triangles start with a count inside the entry. Below that the
	// entry's user data is the one place where the count stands.
	int m_ClusterVersion = 0x0101;
	int m_FrameVersion = 0x0204;
	int m_TVersion = 0x0201;
	// Compared with the name of each entry that goes through Put; the empty default matches none,
	// so nothing is left out.
	std::string m_Skip;
	// Called between TVERTEXFRAMES and TRIANGLES. It may write entries of other kinds too, for
	// example a replacement for a skipped TVERTEXFRAMES.
	std::function<void(CDataFile&)> m_BoneEntries;
};

// Builds one frame in the layout of the given version. A record of 0x0204 has 52 bytes of header
// (version 4, radius 4, box 24, centre 12, time 4, count 4) and 9 bytes per vertex, 79 bytes for
// the three vertices here.
CBytes FrameRecord(int _Version)
{
	// Three vertices at (0,0,0), (1,0,0), (0,1,0) in the box (0,0,0)-(1,1,1), normals +z.
	CImg I;
	if (_Version >= 0)
		I.U32(uint32(_Version));
	I.F32(1.5f);                                  // radius
	I.F32(0).F32(0).F32(0).F32(1).F32(1).F32(1);   // box
	// Records up to 0x0202, and unversioned ones, carry one more float here. Leaving it out would
	// shift every later field by four bytes.
	if (_Version < 0 || _Version <= 0x0202)
		I.F32(0);                                  // skipped
	I.F32(0.5f).F32(0.5f).F32(0);                  // centre
	// Unversioned and 0x0200 records have no time. The tests expect 0 for the first and 1 for the
	// second after reading.
	if (_Version >= 0x0201)
		I.F32(0.75f);                              // time
	I.U32(3);
	const fp32 lP[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
	// The unversioned layout interleaves position and normal, six floats per vertex. The versioned
	// layouts store all positions first and then all normals.
	if (_Version < 0)
	{
		for (auto& p : lP)
			I.F32(p[0]).F32(p[1]).F32(p[2]).F32(0.6f).F32(0).F32(0.8f); // normals (0.6, 0, 0.8)
		return I.m_Bytes;
	}
	// Versions 0x0200 and 0x0201 still use plain floats; the quantised form begins with 0x0202.
	if (_Version <= 0x0201)
	{
		for (auto& p : lP)
			I.F32(p[0]).F32(p[1]).F32(p[2]);
		for (int i = 0; i < 3; i++)
			I.F32(0).F32(0).F32(1);
		return I.m_Bytes;
	}
	// Each coordinate is a 16-bit fraction of the box. The fixture's box runs from 0 to 1, so 1.0
	// becomes 65535 and no offset or scale is needed.
	for (auto& p : lP)
		I.U16(uint16(p[0] * 65535)).U16(uint16(p[1] * 65535)).U16(uint16(p[2] * 65535));
	// Normals are signed bytes in 127ths, so (0, 0, 127) is +z.
	for (int i = 0; i < 3; i++)
		I.U8(0).U8(0).U8(127);
	return I.m_Bytes;
}

// Version 0 stores float pairs right after the count. The others store four floats of bounds and
// then 16-bit fractions between them. All describe (0,0), (1,0) and (0,1), so one set of
// expectations fits every version.
CBytes TFrameRecord(int _Version)
{
	CImg I;
	I.U32(3);
	if (_Version == 0)
		return I.F32(0).F32(0).F32(1).F32(0).F32(0).F32(1).m_Bytes;
	return I.F32(0).F32(0).F32(1).F32(1).U16(0).U16(0).U16(65535).U16(0).U16(0).U16(65535).m_Bytes;
}

void WriteFixtureCluster(CDataFile& _DF, const CFixture& _F)
{
	// Writes an entry unless it is the one to leave out. The two numbers become the entry's user
	// data, where the reader finds counts, revisions and versions.
	auto Put = [&](const char* _pName, const CBytes& _b, int _u1, int _u2) {
		if (_F.m_Skip != _pName)
			Entry(_DF, _pName, _b, _u1, _u2);
	};
	CImg Misc;
	if (_F.m_Revision >= 2)
		Misc.U32(uint32(_F.m_ClusterVersion));
	// Both branches take eight bytes but divide them differently: two longs in the new form, two
	// words and a long in the old one.
	if (_F.m_ClusterVersion >= 0x0101)
		Misc.U32(0).U32(0);
	else
		Misc.U16(0).U16(0).U32(0);
	Misc.F32(1).F32(0).F32(0).F32(0).F32(1).F32(1).F32(1);
	if (_F.m_Revision >= 1)
		Misc.F32(3.0f);
	Put("MISCELLANEOUS", Misc.m_Bytes, _F.m_Revision, 0);
	CImg Frames;
	// A single frame either way: new clusters say so inside the entry, older ones by the user
	// value 1 passed to Put.
	if (_F.m_ClusterVersion >= 0x0101)
		Frames.U32(1);
	Frames.Bytes(FrameRecord(_F.m_FrameVersion));
	Put("VERTEXFRAMES", Frames.m_Bytes, 1, 0);
	Put("TVERTEXFRAMES", TFrameRecord(_F.m_TVersion), 1, _F.m_TVersion);
	// Runs before TRIANGLES is written, so whatever the hook adds lies between the texture frames
	// and the triangles.
	if (_F.m_BoneEntries)
		_F.m_BoneEntries(_DF);
	if (_F.m_ClusterVersion >= 0x0101)
		Put("TRIANGLES", CImg().U32(1).U16(0).U16(1).U16(2).m_Bytes, 1, 0);
	else
		Put("TRIANGLES", CImg().U16(0).U16(1).U16(2).m_Bytes, 1, 0);
}

// A mesh directory of _Version (0: no VERSION entry; _VersionBytes of data) with
// BOUND (0,0,0)-(1,1,1) and one fixture cluster.
void WriteFixture(const std::string& _Path, int _Version, int _VersionBytes, const CFixture& _F)
{
	WriteModelFile(_Path, [&](CDataFile& _DF) {
		// The eight-byte form holds a second long, 0xdead. It must not show up in the render
		// flags, which are expected to be 0x55.
		if (_Version)
			Entry(_DF, "VERSION", _VersionBytes == 8 ? CImg().U32(0x55).U32(0xdead).m_Bytes
			                                          : CImg().U32(0x55).m_Bytes, _Version, 0);
		Entry(_DF, "BOUND", CImg().F32(0).F32(0).F32(0).F32(1).F32(1).F32(1).F32(2).m_Bytes);
		// The last argument is the user data of CLUSTERS, the number of clusters in it.
		Dir(_DF, "CLUSTERS", [&](CDataFile& _D) { Dir(_D, "CLUSTER", [&](CDataFile& _C) { WriteFixtureCluster(_C, _F); }); }, 1);
	});
}

class XMDFile : public ::testing::Test
{
protected:
	// Members are constructed in this order and destroyed in reverse, so the system exists for the
	// whole life of the surface context and the folder.
	CSystemScope m_System;
	CSurfaceContextScope m_Surfaces; // reading surface records prepares them
	CTempFolder m_Dir;
	// Deferred loading hangs on an environment key. Tests set it before ReadMesh, because it
	// decides whether the read fetches the lists or leaves them to the first accessor call.
	void SetDefer(bool _b) { m_System.m_pSystem->m_spEnv->SetKeyi("XDF_CREATE", _b ? 1 : 0); }
	// Writes the golden mesh as _pName in the test folder and returns the file's bytes.
	CBytes WriteGoldenFile(const char* _pName)
	{
		CTestMesh Mesh;
		BuildGoldenMesh(Mesh);
		WriteMesh(m_Dir / _pName, Mesh);
		return ReadBytes(m_Dir / _pName);
	}
};
} // namespace

// Checks the written file entry by entry against hand-built bytes, then reads it back. The first
// part pins the stored format and catches a change that writer and reader would make together,
// which a round trip alone would miss.
TEST_F(XMDFile, GoldenWrite)
{
	CTestMesh Mesh;
	BuildGoldenMesh(Mesh);
	const std::string Path = m_Dir / "golden.xmd";
	WriteMesh(Path, Mesh);

	CDataFile DF;
	OpenMeshDir(DF, Path);
	// Entry order of the mesh directory.
	std::vector<std::string> lNames;
	// Listing the names moves the file position, so it is saved and restored for the searches by
	// name that follow.
	DF.PushPosition();
	// GetNext without a name gives an empty string at the end of the directory, which ends the
	// loop.
	for (const char* p = DF.GetNext(); *p; p = DF.GetNext())
		lNames.push_back(p);
	DF.PopPosition();
	EXPECT_EQ(lNames, (std::vector<std::string>{"VERSION", "BOUND", "CLUSTERS", "SOLIDS", "SKELETON", "KEYS", "LODBIAS", "SHADOWDATA"}));

	// Matched by the PopPosition after the clusters. In between, every GetSubDir needs its
	// GetParent so that later searches run in the right directory.
	DF.PushPosition();
	ASSERT_TRUE(DF.GetNext("VERSION"));
	EXPECT_EQ(DF.GetUserData(), 0x0302);
	EXPECT_EQ(DF.GetUserData2(), 0);
	EXPECT_EQ(BytesOfEntry(DF), CImg().U32(0x1234).m_Bytes);
	ASSERT_TRUE(DF.GetNext("BOUND"));
	EXPECT_EQ(BytesOfEntry(DF), CImg().F32(0).F32(0).F32(0).F32(2).F32(1).F32(1).F32(2.5f).m_Bytes);
	ASSERT_TRUE(DF.GetNext("CLUSTERS"));
	EXPECT_EQ(DF.GetUserData(), 2);
	ASSERT_TRUE(DF.GetSubDir());
	ASSERT_TRUE(DF.GetNext("CLUSTER"));
	ASSERT_TRUE(DF.GetSubDir());
	{
		ASSERT_TRUE(DF.GetNext("MISCELLANEOUS"));
		EXPECT_EQ(DF.GetUserData(), 2);
		const CBytes Misc = BytesOfEntry(DF);
		// 44 bytes: the version long, two longs, a float, six floats of box and the time.
		ASSERT_EQ(Misc.size(), 44u);
		EXPECT_EQ(CBytes(Misc.begin(), Misc.begin() + 12), CImg().U32(0x0101).U32(0).U32(0).m_Bytes);
		EXPECT_EQ(CBytes(Misc.end() - 4, Misc.end()), CImg().F32(2.0f).m_Bytes);

		ASSERT_TRUE(DF.GetNext("VERTEXFRAMES"));
		EXPECT_EQ(DF.GetUserData(), 2);
		const CBytes Frames = BytesOfEntry(DF);
		// A long for the frame count, then two records of 52 header bytes and 9 bytes for each of
		// three vertices, 162 bytes in all.
		ASSERT_EQ(Frames.size(), 4u + 2 * (52 + 9 * 3));
		// Frame 1 is frame 0 moved by 1 along x, quantised in the mesh box (0..2 in x).
		const CTM_VertexFrame& F1 = Mesh.m_lspClusters[0]->m_lFrames[1];
		CImg Rec;
		// The leading count of 2 is not part of the frame; the comparison below skips it with
		// begin() + 4.
		Rec.U32(2).U32(0x0204).F32(F1.m_BoundRadius);
		Rec.F32(F1.m_BoundBox.m_Min.x).F32(F1.m_BoundBox.m_Min.y).F32(F1.m_BoundBox.m_Min.z);
		Rec.F32(F1.m_BoundBox.m_Max.x).F32(F1.m_BoundBox.m_Max.y).F32(F1.m_BoundBox.m_Max.z);
		Rec.F32(F1.m_BoundCenter.x).F32(F1.m_BoundCenter.y).F32(F1.m_BoundCenter.z).F32(1.0f).U32(3);
		// The moved vertices are (1,0,0), (2,0,0) and (1,1,1). In a box 2 wide, x = 1 is 0.5 *
		// 65535 = 32767.5, stored rounded up as 32768, and x = 2 is 65535.
		Rec.U16(32768).U16(0).U16(0).U16(65535).U16(0).U16(0).U16(32768).U16(65535).U16(65535);
		for (int i = 0; i < 3; i++)
			Rec.U8(0).U8(0).U8(127);
		// Frame 1 starts after the count (4) and the whole of frame 0 (52 + 27), at byte 83.
		EXPECT_EQ(CBytes(Frames.begin() + 4 + 52 + 27, Frames.end()), CBytes(Rec.m_Bytes.begin() + 4, Rec.m_Bytes.end()));
		EXPECT_EQ(CBytes(Frames.begin(), Frames.begin() + 8), CImg().U32(2).U32(0x0204).m_Bytes);

		ASSERT_TRUE(DF.GetNext("TVERTEXFRAMES"));
		EXPECT_EQ(DF.GetUserData(), 1);
		EXPECT_EQ(DF.GetUserData2(), 0x0201);
		EXPECT_EQ(BytesOfEntry(DF),
			CImg().U32(3).F32(0).F32(0).F32(1).F32(1).U16(0).U16(0).U16(65535).U16(0).U16(0).U16(65535).m_Bytes);

		ASSERT_TRUE(DF.GetNext("BONEDEFORM"));
		const CBytes Bones = BytesOfEntry(DF);
		// For this entry the user data is the length in bytes, not a number of records.
		EXPECT_EQ(DF.GetUserData(), int(Bones.size()));
		// Three vertex records of spare byte, influence count and first influence, then four pairs
		// of bone and weight. A weight of 0.5 is 127.5 in 255ths and is stored as 128.
		EXPECT_EQ(Bones, CImg().U32(3).U8(0).U8(1).U16(0).U8(0).U8(2).U16(1).U8(0).U8(1).U16(3)
			.U32(4).U8(1).U8(255).U8(1).U8(128).U8(2).U8(128).U8(2).U8(255).U32(0).m_Bytes);

		ASSERT_TRUE(DF.GetNext("TRIANGLES"));
		EXPECT_EQ(BytesOfEntry(DF), CImg().U32(1).U16(0).U16(1).U16(2).m_Bytes);
		ASSERT_TRUE(DF.GetNext("PRIMITIVES"));
		EXPECT_EQ(DF.GetUserData(), 6);
		ASSERT_TRUE(DF.GetNext("EDGES"));
		EXPECT_EQ(DF.GetUserData(), 3);
		ASSERT_TRUE(DF.GetNext("EDGETRIS"));
		ASSERT_TRUE(DF.GetNext("TRIEDGES"));
		EXPECT_EQ(DF.GetUserData(), 1);
	}
	// Back to the CLUSTERS directory, so that the next search finds the second cluster.
	DF.GetParent();
	ASSERT_TRUE(DF.GetNext("CLUSTER"));
	ASSERT_TRUE(DF.GetSubDir());
	ASSERT_TRUE(DF.GetNext("MISCELLANEOUS"));
	// Flag bit 16 arrives as bit 0 of the byte right after the version long, so the flags are
	// stored shifted down by 16.
	EXPECT_EQ(BytesOfEntry(DF)[4], 1); // the stored cluster flag 0x10000
	ASSERT_TRUE(DF.GetNext("TVERTEXFRAMES"));
	// With no coordinates the bounds stay inverted, minimum FLT_MAX and maximum -FLT_MAX.
	EXPECT_EQ(BytesOfEntry(DF), CImg().U32(0).F32(FLT_MAX).F32(FLT_MAX).F32(-FLT_MAX).F32(-FLT_MAX).m_Bytes);
	// The search is expected to fail, so the position is saved around it to keep it from affecting
	// the next one.
	DF.PushPosition();
	EXPECT_FALSE(DF.GetNext("BONEDEFORM"));
	DF.PopPosition();
	DF.PushPosition();
	EXPECT_FALSE(DF.GetNext("PRIMITIVES"));
	DF.PopPosition();
	DF.GetParent();
	DF.GetParent();
	DF.PopPosition();

	DF.PushPosition();
	ASSERT_TRUE(DF.GetNext("SOLIDS"));
	EXPECT_EQ(DF.GetUserData(), 1);
	const CBytes Solid = BytesOfEntry(DF);
	// A header of four words and six planes of four floats, 104 bytes.
	ASSERT_EQ(Solid.size(), 8u + 16 * 6);
	// The header's second word is the plane count and the third is the node. The first plane
	// (1,0,0) with -1 follows directly.
	EXPECT_EQ(CBytes(Solid.begin(), Solid.begin() + 24), CImg().U16(0x0100).U16(6).U16(3).U16(0).F32(1).F32(0).F32(0).F32(-1).m_Bytes);
	ASSERT_TRUE(DF.GetNext("SKELETON"));
	EXPECT_TRUE(DF.HasSubDir());
	ASSERT_TRUE(DF.GetNext("KEYS"));
	ASSERT_TRUE(DF.GetNext("LODBIAS"));
	EXPECT_EQ(DF.GetUserData(), 2);
	EXPECT_EQ(BytesOfEntry(DF), CImg().F32(10).F32(20).m_Bytes);
	ASSERT_TRUE(DF.GetNext("SHADOWDATA"));
	ASSERT_TRUE(DF.GetSubDir());
	ASSERT_TRUE(DF.GetNext("DATA"));
	// Five counted lists follow each other. The four zeros are empty lists; the golden mesh fills
	// just the last one, with 7 and 9.
	EXPECT_EQ(BytesOfEntry(DF), CImg().U32(0).U32(0).U32(0).U32(0).U32(2).U16(7).U16(9).m_Bytes);
	ASSERT_TRUE(DF.GetNext("CLUSTER"));
	EXPECT_TRUE(DF.HasSubDir());
	DF.PopPosition();
	DF.Close();

	// And everything reads back.
	CTestMesh Back;
	ReadMesh(Path, Back);
	EXPECT_EQ(Back.m_RenderFlags, 0x1234);
	ASSERT_EQ(Back.m_lspClusters.Len(), 2);
	EXPECT_EQ(Back.m_lspClusters[0]->GetNumPrimitives(), 6);
	EXPECT_EQ(Back.m_lspClusters[0]->GetNumTriEdges(), 1);
	EXPECT_FLOAT_EQ(Back.m_lspClusters[0]->m_AnimTime, 2.0f);
	EXPECT_EQ(Back.m_lspClusters[1]->m_Flags & TM_CLUSTER_STOREDMASK, 0x10000u);
	// The mesh flags sum up its clusters: the two frames of the first give VERTEXANIM and its
	// influences give BONEDEFORM.
	EXPECT_EQ(Back.m_MeshFlags & 7, uint32(TM_MESH_VERTEXANIM | TM_MESH_BONEDEFORM));
	ASSERT_EQ(Back.m_lSolids.Len(), 1);
	EXPECT_EQ(Back.m_lSolids[0].m_iNode, 3);
	ASSERT_TRUE(Back.m_spSkeleton);
	EXPECT_EQ(Back.m_spSkeleton->m_lNodes.Len(), 1);
	EXPECT_EQ(Back.m_Keys.GetKeyValue(0), CStr("2"));
	EXPECT_EQ(Back.m_lLODBias.Len(), 2);
	ASSERT_TRUE(Back.m_spShadowData);
	EXPECT_EQ(Back.m_spShadowData->m_lShadowWords[1], 9);
	EXPECT_EQ(Back.m_spShadowData->m_ShadowCluster.GetNumEdges(), 3);
}

// Checks that quantising loses no more than a step of the 16-bit grid for positions, and that
// weights stay within one 255th with every run still adding up to 1.
TEST_F(XMDFile, RoundTripWithinOneStep)
{
	CTestMesh Mesh;
	// Off the origin and of different size on each axis, so a mix-up of offset, scale or axis
	// cannot cancel out.
	Mesh.m_BoundBox = CBox3Dfp32(CVec3Dfp32(-3, -1, 0.5f), CVec3Dfp32(7, 2, 9.25f));
	std::vector<CVec3Dfp32> lP;
	uint32 Seed = 12345;
	// A fixed generator with a fixed seed, so a failure can be repeated. It takes 16 bits and
	// divides by 65535, giving 0 to 1 with both ends possible.
	auto Rand = [&Seed]() {
		Seed = Seed * 1103515245u + 12345u;
		return fp32((Seed >> 8) & 0xffff) / 65535.0f;
	};
	for (int i = 0; i < 200; i++)
		lP.push_back(CVec3Dfp32(-3 + 10 * Rand(), -1 + 3 * Rand(), 0.5f + 8.75f * Rand()));
	lP.push_back(Mesh.m_BoundBox.m_Max);
	lP.push_back(Mesh.m_BoundBox.m_Min);
	lP.push_back(CVec3Dfp32(50, -50, 4)); // outside: held at the faces
	TPtr<CTM_Cluster> spC = MakeCluster(&Mesh, lP, {Tri(0, 1, 2)});
	for (int i = 0; i < int(lP.size()); i++)
	{
		CVec3Dfp32 n(Rand() - 0.5f, Rand() - 0.5f, Rand() - 0.5f);
		spC->m_lFrames[0].m_lNormals[i] = n.Normalize();
	}
	std::vector<std::vector<std::pair<int, fp32>>> lInf;
	// In 255ths these weights are 178.5, 51 and 25.5. Two of them do not fall on whole steps, so
	// the exact sum of 1 checked below is not given for free.
	for (int i = 0; i < int(lP.size()); i++)
		lInf.push_back({{i % 7, 0.7f}, {(i + 1) % 7, 0.2f}, {(i + 2) % 7, 0.1f}});
	lInf[0] = {{1, 0.9f}, {2, 0.8f}}; // more than 1.0: clipped so the run sums to 1
	SetInfluences(spC, lInf);
	Mesh.m_lspClusters.Add(spC);
	const std::string Path = m_Dir / "round.xmd";
	WriteMesh(Path, Mesh);

	CTestMesh Back;
	ReadMesh(Path, Back);
	CTM_Cluster* pC = Back.m_lspClusters[0];
	ASSERT_EQ(pC->GetNumVertices(), int(lP.size()));
	const CVec3Dfp32* pV = pC->GetVertices(0);
	const CVec3Dfp32* pN = pC->GetNormals(0);
	// Leaves out the last point, which lies outside the box and is meant to come back changed.
	for (int i = 0; i < int(lP.size()) - 1; i++)
		for (int k = 0; k < 3; k++)
		{
			// One grid step on this axis; in x that is 10 / 65535, about 0.00015.
			const fp32 Step = (Mesh.m_BoundBox.m_Max.k[k] - Mesh.m_BoundBox.m_Min.k[k]) / 65535.0f;
			EXPECT_NEAR(pV[i].k[k], lP[size_t(i)].k[k], Step * 1.01f) << i;
			EXPECT_NEAR(pN[i].k[k], spC->m_lFrames[0].m_lNormals[i].k[k], 1.5f / 127.0f) << i;
		}
	// There are 203 points: 200 random ones, then the box maximum at 200, the minimum at 201 and
	// the outside point at 202.
	const int iMax = int(lP.size()) - 3;
	for (int k = 0; k < 3; k++)
	{
		// The corners must come back exactly, since they are the two ends of the 16-bit range.
		EXPECT_EQ(pV[iMax].k[k], Mesh.m_BoundBox.m_Max.k[k]);
		EXPECT_EQ(pV[iMax + 1].k[k], Mesh.m_BoundBox.m_Min.k[k]);
	}
	// The point (50, -50, 4) is held at the near faces, x = 7 and y = -1.
	EXPECT_EQ(pV[iMax + 2].x, Mesh.m_BoundBox.m_Max.x);
	EXPECT_EQ(pV[iMax + 2].y, Mesh.m_BoundBox.m_Min.y);

	ASSERT_EQ(pC->GetNumBDVertexInfo(), int(lP.size()));
	const CTM_BDInfluence* pInf = pC->GetBDInfluence();
	for (int i = 0; i < pC->GetNumBDVertexInfo(); i++)
	{
		const CTM_BDVertexInfo& VI = pC->GetBDVertexInfo()[i];
		fp32 Sum = 0;
		for (int j = 0; j < VI.m_nBones; j++)
		{
			// Vertex 0 was given 0.9 and 0.8, so its second weight is cut to 0.1. It is checked on
			// its own after the loop.
			if (i > 0)
			{
				EXPECT_NEAR(pInf[VI.m_iBoneInfluence + j].m_Influence, lInf[size_t(i)][size_t(j)].second, 1.0f / 255.0f);
			}
			Sum += pInf[VI.m_iBoneInfluence + j].m_Influence;
		}
		EXPECT_FLOAT_EQ(Sum, 1.0f) << i;
	}
	EXPECT_NEAR(pInf[0].m_Influence, 0.9f, 1.0f / 255.0f);
	EXPECT_NEAR(pInf[1].m_Influence, 0.1f, 1.0f / 255.0f);
}

TEST_F(XMDFile, FileVersions)
{
	const std::string Path = m_Dir / "v.xmd";
	struct
	{
		// Flags are expected from 0x0302 with four or eight data bytes, but from 0x0301 only with
		// eight. In the other cases the mesh keeps the value it had.
		int m_Version, m_Bytes;
		int32 m_Flags;
	} lCases[] = {
		{0x0302, 4, 0x55}, {0x0302, 8, 0x55}, {0x0301, 8, 0x55}, {0x0301, 4, 77}, {0x0200, 4, 77},
	};
	for (const auto& Case : lCases)
	{
		WriteFixture(Path, Case.m_Version, Case.m_Bytes, CFixture());
		CTestMesh Mesh;
		// A value the fixture does not contain, so flags that were left alone can be told from
		// flags that were read.
		Mesh.m_RenderFlags = 77;
		ReadMesh(Path, Mesh);
		EXPECT_EQ(Mesh.m_RenderFlags, Case.m_Flags) << std::hex << Case.m_Version << " " << Case.m_Bytes;
		EXPECT_EQ(Mesh.m_lspClusters[0]->GetNumVertices(), 3);
	}

	// Without VERSION the frames are unversioned.
	CFixture Old;
	// Without a VERSION entry the reader expects frames without a version word, so file and frame
	// have to be changed together.
	Old.m_FrameVersion = -1;
	WriteFixture(Path, 0, 0, Old);
	CTestMesh Mesh;
	Mesh.m_RenderFlags = 77;
	ReadMesh(Path, Mesh);
	EXPECT_EQ(Mesh.m_RenderFlags, 77);
	const CTM_VertexFrame& F = Mesh.m_lspClusters[0]->m_lFrames[0];
	EXPECT_EQ(F.m_lVertices[1].x, 1.0f);
	EXPECT_EQ(F.m_lVertices[2].x, 0.0f);
	EXPECT_EQ(F.m_lVertices[2].y, 1.0f);
	EXPECT_EQ(F.m_lVertices[2].z, 0.0f);
	EXPECT_EQ(F.m_lNormals[0].x, 0.6f);
	EXPECT_EQ(F.m_lNormals[0].y, 0.0f);
	EXPECT_EQ(F.m_lNormals[0].z, 0.8f);
	EXPECT_EQ(F.m_BoundBox.m_Max.y, 1.0f);
	EXPECT_EQ(F.m_BoundBox.m_Max.z, 0.0f); // recomputed from the positions
	EXPECT_EQ(F.m_Time, 0.0f);

	// One past the newest known version: it is refused, with both numbers in the message.
	WriteFixture(Path, 0x0303, 4, CFixture());
	CTestMesh Newer;
	EXPECT_EQ(MessageOf([&] { ReadMesh(Path, Newer); }), "Unsupported file version 0303 (Can read up to 0302)");
}

TEST_F(XMDFile, FrameAndTextureFrameVersions)
{
	const std::string Path = m_Dir / "f.xmd";
	// Each frame version is paired with each texture-frame version, since the two are stored and
	// read independently.
	for (int Version : {0x0200, 0x0201, 0x0202, 0x0203, 0x0204})
		for (int TVersion : {0, 0x0200, 0x0201})
		{
			CFixture Fix;
			Fix.m_FrameVersion = Version;
			Fix.m_TVersion = TVersion;
			WriteFixture(Path, 0x0302, 4, Fix);
			CTestMesh Mesh;
			ReadMesh(Path, Mesh);
			CTM_Cluster* pC = Mesh.m_lspClusters[0];
			const CVec3Dfp32* pV = pC->GetVertices(0);
			ASSERT_TRUE(pV);
			EXPECT_NEAR(pV[1].x, 1.0f, 1e-6f) << std::hex << Version;
			EXPECT_NEAR(pV[2].y, 1.0f, 1e-6f) << std::hex << Version;
			EXPECT_NEAR(pC->GetNormals(0)[0].z, 1.0f, 1e-6f);
			// Records of 0x0200 have no time field, so the reader supplies 1.0; the later ones
			// return the stored 0.75.
			EXPECT_EQ(pC->m_lFrames[0].m_Time, Version == 0x0200 ? 1.0f : 0.75f);
			const CVec2Dfp32* pT = pC->GetTVertices(0);
			EXPECT_NEAR(pT[1].x, 1.0f, 1e-6f) << TVersion;
			EXPECT_NEAR(pT[2].y, 1.0f, 1e-6f) << TVersion;
			// Only the newest texture record keeps its bounds.
			EXPECT_EQ(pC->m_lTFrames[0].m_TBound[2], TVersion == 0x0201 ? 1.0f : 0.0f);
			EXPECT_FLOAT_EQ(pC->m_AnimTime, 3.0f);
		}
	CFixture Bad;
	Bad.m_FrameVersion = 0x0205;
	WriteFixture(Path, 0x0302, 4, Bad);
	CTestMesh Mesh;
	EXPECT_EQ(MessageOf([&] { ReadMesh(Path, Mesh); }), "Unsupported vertex-frame version 0205");
	// Made valid again, because the vertex frames are read first and their message would hide the
	// one about the texture frames.
	Bad.m_FrameVersion = 0x0204;
	Bad.m_TVersion = 0x0101;
	WriteFixture(Path, 0x0302, 4, Bad);
	CTestMesh Mesh2;
	EXPECT_EQ(MessageOf([&] { ReadMesh(Path, Mesh2); }), "Unsupported version 0101");
}

TEST_F(XMDFile, OldClusterHeadersAndBoneEntries)
{
	const std::string Path = m_Dir / "o.xmd";
	// Neither revision has a version long in MISCELLANEOUS, so the reader has to treat the whole
	// cluster as the old form. Revision 0 also lacks the time, which then reads as 0.
	for (int Revision : {0, 1})
	{
		CFixture Fix;
		Fix.m_Revision = Revision;
		Fix.m_ClusterVersion = 0x0100;
		Fix.m_BoneEntries = [](CDataFile& _DF) {
			// No count in the data: three 4-byte records, their number in the user data. The third
			// vertex has no influences, and its run starts at 3, the end of the list, which is
			// accepted.
			Entry(_DF, "BONEVERTEXINFO", CImg().U8(9).U8(1).U16(0).U8(0).U8(2).U16(1).U8(0).U8(0).U16(3).m_Bytes, 3);
			// The second user value is the record version; 0 means a bone word and a float weight,
			// six bytes.
			Entry(_DF, "BONEINFLUENCE", CImg().U16(4).F32(0.3f).U16(5).F32(0.9f).U16(6).F32(0.5f).m_Bytes, 3, 0);
			Entry(_DF, "BONEMATRIXMAP", CImg().U8(4).U8(5).m_Bytes, 2);
		};
		WriteFixture(Path, 0x0302, 4, Fix);
		CTestMesh Mesh;
		ReadMesh(Path, Mesh);
		CTM_Cluster* pC = Mesh.m_lspClusters[0];
		EXPECT_FLOAT_EQ(pC->m_AnimTime, Revision ? 3.0f : 0.0f);
		// The matrix map is loaded, as checked below, but an old BONEMATRIXMAP entry does not set
		// the MATRIXMAP flag.
		EXPECT_EQ(pC->m_Flags & (TM_CLUSTER_BONEDEFORM | TM_CLUSTER_MATRIXMAP | TM_CLUSTER_DEFERRED), uint32(TM_CLUSTER_BONEDEFORM));
		ASSERT_EQ(pC->GetNumBDInfluence(), 3);
		EXPECT_EQ(pC->GetBDVertexInfo()[0].m_Spare, 9);
		// The last influence of a run takes what the others leave: 0.3 on its own becomes 1.0, and
		// 0.9 with 0.5 becomes 0.9 and 0.1.
		EXPECT_FLOAT_EQ(pC->GetBDInfluence()[0].m_Influence, 1.0f);
		EXPECT_FLOAT_EQ(pC->GetBDInfluence()[1].m_Influence, 0.9f);
		EXPECT_FLOAT_EQ(pC->GetBDInfluence()[2].m_Influence, 0.1f);
		EXPECT_EQ(pC->GetNumBDMatrixMap(), 2);
		EXPECT_EQ(pC->GetNumTriangles(), 1);
	}
	// The 2-byte influence records, and a vertex-info entry of the wrong length.
	CFixture Fix;
	Fix.m_ClusterVersion = 0x0100;
	Fix.m_BoneEntries = [](CDataFile& _DF) {
		Entry(_DF, "BONEVERTEXINFO", CImg().U8(0).U8(2).U16(0).m_Bytes, 1);
		// 51 / 255 is 0.2. The second record stores 255, but after 0.2 there is room for 0.8 and
		// that is what comes back.
		Entry(_DF, "BONEINFLUENCE", CImg().U8(4).U8(51).U8(5).U8(255).m_Bytes, 2, 0x0200);
	};
	WriteFixture(Path, 0x0302, 4, Fix);
	CTestMesh Mesh;
	ReadMesh(Path, Mesh);
	EXPECT_NEAR(Mesh.m_lspClusters[0]->GetBDInfluence()[0].m_Influence, 0.2f, 1e-6f);
	EXPECT_NEAR(Mesh.m_lspClusters[0]->GetBDInfluence()[1].m_Influence, 0.8f, 1e-6f);
	// The user data claims two records while the entry holds the four bytes of one.
	Fix.m_BoneEntries = [](CDataFile& _DF) { Entry(_DF, "BONEVERTEXINFO", CImg().U8(0).U8(2).U16(0).m_Bytes, 2); };
	WriteFixture(Path, 0x0302, 4, Fix);
	CTestMesh Bad;
	EXPECT_THAT(MessageOf([&] { ReadMesh(Path, Bad); }), StartsWith("Corrupt model."));
	Fix.m_BoneEntries = [](CDataFile& _DF) { Entry(_DF, "BONEINFLUENCE", CImg().U16(4).F32(1).m_Bytes, 1, 0x0100); };
	WriteFixture(Path, 0x0302, 4, Fix);
	CTestMesh Bad2;
	EXPECT_EQ(MessageOf([&] { ReadMesh(Path, Bad2); }), "Unsupported version 0100");
}

TEST_F(XMDFile, MissingClusterEntriesAndIndices)
{
	const std::string Path = m_Dir / "c.xmd";
	const struct
	{
		const char* m_pSkip;
		const char* m_pMessage;
	} lCases[] = {
		{"MISCELLANEOUS", "Corrupt model. (0)"},
		{"VERTEXFRAMES", "Corrupt model. (1)"},
		{"TVERTEXFRAMES", "Corrupt model. (2)"},
		{"TRIANGLES", "Corrupt model. (24)"},
	};
	// Each of these entries is required. The number in the message tells which one was missing,
	// and the file name has to be there as well.
	for (const auto& Case : lCases)
	{
		CFixture Fix;
		Fix.m_Skip = Case.m_pSkip;
		WriteFixture(Path, 0x0302, 4, Fix);
		CTestMesh Mesh;
		std::string Function;
		const std::string Message = MessageOf([&] { ReadMesh(Path, Mesh); });
		EXPECT_THAT(Message, StartsWith(Case.m_pMessage)) << Case.m_pSkip;
		EXPECT_THAT(Message, HasSubstr("c.xmd")) << Case.m_pSkip;
	}
	// A triangle, edge or primitive index past the vertices.
	const std::function<void(CDataFile&)> lBad[] = {
		[](CDataFile& _DF) { Entry(_DF, "EDGES", CImg().U32(1).U16(0).U16(3).m_Bytes, 1); },
		[](CDataFile& _DF) { Entry(_DF, "EDGETRIS", CImg().U32(1).U16(0).U16(1).m_Bytes, 1); },
		[](CDataFile& _DF) { Entry(_DF, "TRIEDGES", CImg().U32(1).U16(0).U16(0).U16(0).m_Bytes, 1); },
		[](CDataFile& _DF) { Entry(_DF, "PRIMITIVES", CImg().U32(6).U16(0x0503).U16(3).U16(0).U16(1).U16(7).U16(0x0100).m_Bytes, 6); },
		[](CDataFile& _DF) { Entry(_DF, "PRIMITIVES", CImg().U32(2).U16(0x0901).U16(3).m_Bytes, 2); },
		[](CDataFile& _DF) { Entry(_DF, "BONEDEFORM", CImg().U32(1).U8(0).U8(2).U16(0).U32(1).U8(0).U8(9).U32(0).m_Bytes); },
		[](CDataFile& _DF) { Entry(_DF, "EDGES", CImg().U32(100).U16(0).U16(1).m_Bytes, 100); },
	};
	// A deferred read may succeed on such a file, because a list is checked when it is loaded.
	// Both ways must end in a fault once everything has been asked for.
	for (bool bDefer : {false, true})
	{
		SetDefer(bDefer);
		for (size_t i = 0; i < std::size(lBad); i++)
		{
			WriteModelFile(Path, [&](CDataFile& _DF) {
				Entry(_DF, "VERSION", CImg().U32(0x55).m_Bytes, 0x0302, 0);
				Entry(_DF, "BOUND", CImg().F32(0).F32(0).F32(0).F32(1).F32(1).F32(1).F32(2).m_Bytes);
				Dir(_DF, "CLUSTERS", [&](CDataFile& _D) {
					Dir(_D, "CLUSTER", [&](CDataFile& _C) {
						// The cluster is complete and valid before the bad entry is added, so that
						// entry is the only cause of the fault.
						WriteFixtureCluster(_C, CFixture());
						lBad[i](_C);
					});
				}, 1);
			});
			CTestMesh Mesh;
			const std::string Message = MessageOf([&] {
				ReadMesh(Path, Mesh);
				Mesh.LoadAll();
			});
			// Accepts any message; DamagedBlocksNameTheirFault checks the exact wording.
			EXPECT_FALSE(Message.empty()) << i << " " << bDefer;
		}
	}
}

TEST_F(XMDFile, CompressedClustersAndShadowWithoutEdges)
{
	// The compressed form: a data file of CLUSTER entries, LZSS-coded.
	CTestMesh Source;
	BuildGoldenMesh(Source);
	TList_Vector<uint8> lInner;
	{
		TPtr<CCFile> spFile = new CCFile;
		// The list is the file's storage, so the data file is built entirely in memory.
		spFile->Open(lInner, FILEMODE_READ | FILEMODE_WRITE | FILEMODE_BINARY);
		CDataFile DF;
		DF.Create(spFile, 3);
		for (int c = 0; c < 2; c++)
			Dir(DF, "CLUSTER", [&](CDataFile& _D) { Source.m_lspClusters[c]->Write(&_D); });
		// Closed before compressing, so that the list holds the finished file.
		DF.Close();
	}
	const TList_Vector<uint8> lPacked = CDiskUtil::Compress(lInner, COMPRESSTYPE_LZSS, COMPRESSLEVEL_NORMAL);
	const CBytes Packed(lPacked.GetBasePtr(), lPacked.GetBasePtr() + lPacked.Len());
	const std::string Path = m_Dir / "z.xmd";
	SetDefer(true);
	// The user data claims the number of clusters. The packed file holds two, so a claim of 3 has
	// to be refused after unpacking.
	for (int nClaimed : {2, 3})
	{
		WriteModelFile(Path, [&](CDataFile& _DF) {
			Entry(_DF, "VERSION", CImg().U32(0).m_Bytes, 0x0302);
			Entry(_DF, "BOUND", CImg().F32(0).F32(0).F32(0).F32(2).F32(1).F32(1).F32(2).m_Bytes);
			Entry(_DF, "COMPRESSEDCLUSTERS", Packed, nClaimed);
		});
		CTestMesh Mesh;
		if (nClaimed == 3)
		{
			EXPECT_EQ(MessageOf([&] { ReadMesh(Path, Mesh); }), "m_lspClusters.Len() != m_nClusters");
			continue;
		}
		ReadMesh(Path, Mesh);
		ASSERT_EQ(Mesh.m_lspClusters.Len(), 2);
		// Read whole although deferral is on: its positions are not in the mesh file.
		EXPECT_EQ(Mesh.m_lspClusters[0]->m_Flags & TM_CLUSTER_DEFERRED, 0u);
		// With the file gone, the accessors below can answer only from memory.
		std::filesystem::remove(Path);
		EXPECT_EQ(Mesh.m_lspClusters[0]->GetNumTriangles(), 1);
		EXPECT_EQ(Mesh.m_lspClusters[0]->GetNumBDInfluence(), 4);
		EXPECT_EQ(Mesh.m_lspClusters[0]->GetNumVertices(), 3);
	}

	// SHADOWDATA whose cluster has no EDGES is dropped.
	SetDefer(false);
	// Dropping the shadow data is not an error; the mesh itself still reads.
	Source.m_spShadowData->m_ShadowCluster.m_lEdges.Clear();
	WriteMesh(Path, Source);
	CTestMesh Back;
	ReadMesh(Path, Back);
	EXPECT_FALSE(Back.m_spShadowData);
}

TEST_F(XMDFile, DeferredLoading)
{
	const std::string Path = m_Dir / "d.xmd";
	// Kept so that the same file can be put back after it has been deleted.
	const CBytes Bytes = WriteGoldenFile("d.xmd");
	SetDefer(true);

	CTestMesh Back;
	ReadMesh(Path, Back);
	CTM_Cluster* pC = Back.m_lspClusters[0];
	CTM_Cluster* pB = Back.m_lspClusters[1];
	EXPECT_TRUE(pC->m_Flags & TM_CLUSTER_DEFERRED);
	// A deferred read leaves the lists empty and notes where each block lies in the file.
	EXPECT_EQ(pC->m_lTriangles.Len(), 0);
	EXPECT_EQ(pC->m_lFrames[0].m_lVertices.Len(), 0);
	// Position 0 stands for a block that is not stored, so a stored block must have another value.
	EXPECT_NE(pC->m_FilePos_Triangles, 0);

	// The file is gone: a load raises and the cluster stays deferred; a stored block
	// of position 0 answers empty without opening anything.
	std::filesystem::remove(Path);
	// The failed load must not clear the flag; otherwise the empty list would later pass for the
	// real one.
	EXPECT_FALSE(MessageOf([&] { pC->GetNumTriangles(); }).empty());
	EXPECT_TRUE(pC->m_Flags & TM_CLUSTER_DEFERRED);
	EXPECT_EQ(pB->GetNumEdges(), 0);
	EXPECT_EQ(pB->GetNumPrimitives(), 0);
	EXPECT_EQ(pB->GetTVertices(0), nullptr); // empty texture frame: nothing stored
	EXPECT_EQ(pB->GetNumBDVertexInfo(), 0);

	// Back again: each block loads once, then answers from memory.
	WriteBytes(Path, Bytes);
	EXPECT_EQ(pC->GetNumTriangles(), 1);
	EXPECT_EQ(pC->GetNumVertices(), 3);
	EXPECT_NE(pC->GetNormals(1), nullptr);
	EXPECT_NE(pC->GetVertices(1), nullptr);
	EXPECT_EQ(pC->GetNumBDInfluence(), 4);
	EXPECT_EQ(pC->GetNumEdges(), 3);
	std::filesystem::remove(Path);
	EXPECT_EQ(pC->GetNumTriangles(), 1);
	// Frame 1 is moved by 1 in x; one step of the 2-wide box is 2 / 65535.
	EXPECT_NEAR(pC->GetVertices(1)[0].x, 1.0f, 2.0f / 65535);
	EXPECT_EQ(pC->GetNumBDInfluence(), 4);
	EXPECT_EQ(pC->GetNumEdges(), 3);
	// Primitives were not asked for while the file was back, so they still have to be loaded and
	// that now fails. Loading goes by block, not by cluster.
	EXPECT_FALSE(MessageOf([&] { pC->GetNumPrimitives(); }).empty());
}

// Cuts the file at every length below the full one and expects each cut to be refused with a
// message naming it. Deferred loading is tried at every fifth length.
TEST_F(XMDFile, EveryTruncationRaises)
{
	const CBytes Bytes = WriteGoldenFile("full.xmd");
	// Cuts go to the RAM volume: the loop opens a few thousand files.
	const std::string Path = "RAM:cut.xmd";
	for (bool bDefer : {false, true})
	{
		SetDefer(bDefer);
		// Stops before the full size, since the whole file would read without a fault.
		for (size_t n = 0; n < Bytes.size(); n += (bDefer ? 5 : 1))
		{
			CDiskUtil::DelFile(Path.c_str());
			{
				CCFile Cut;
				Cut.Open(Path.c_str(), FILEMODE_WRITE | FILEMODE_BINARY);
				// Length 0 leaves an existing but empty file, which must also raise.
				if (n)
					Cut.Write(Bytes.data(), mint(n));
				Cut.Close();
			}
			CTestMesh Cut;
			const std::string Message = MessageOf([&] {
				ReadMesh(Path, Cut);
				// A deferred read need not touch the cut part, so all blocks are fetched here.
				Cut.LoadAll();
			});
			EXPECT_THAT(Message, HasSubstr("cut.xmd")) << n << " " << bDefer;
		}
	}
	CDiskUtil::DelFile(Path.c_str());
	EXPECT_EQ(ReadBytes(m_Dir / "full.xmd"), Bytes);
}

TEST_F(XMDFile, ImageListAndLoggedWarnings)
{
	const std::string Path = m_Dir / "img.xmd";
	WriteModelFile(Path, [&](CDataFile& _DF) {
		// An entry with no directory below it. The file has no CLUSTERS either, so the message
		// also shows that the image list is examined first.
		Entry(_DF, "IMAGELIST", {});
		Entry(_DF, "BOUND", CImg().F32(0).F32(0).F32(0).F32(1).F32(1).F32(1).F32(2).m_Bytes);
	});
	CTestMesh Mesh;
	EXPECT_EQ(MessageOf([&] { ReadMesh(Path, Mesh); }), "No IMAGELIST sub-directory. (" + Path + ")");

	// Texture images are never written back; the write says so. Vertices without
	// influences keep their (empty) runs and are counted in one warning.
	CPutAside OldLog("SYSTEM.LOG");
	TPtr<CTestLog> spLog = new CTestLog;
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(spLog.Get()), "SYSTEM.LOG");
	CTestMesh Source;
	TPtr<CTM_Cluster> spC = MakeCluster(&Source, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {Tri(0, 1, 2)});
	SetInfluences(spC, {{{1, 1.0f}}, {}, {}});
	Source.m_lspClusters.Add(spC);
	NTextureTest::CContextScope Textures;
	Source.m_spTextures = new CTextureContainer_Plain;
	WriteMesh(Path, Source);
	EXPECT_EQ(spLog->Count("WARNING: Ignoring texture images in model!"), 1);
	// The warning is framed by two rules of 67 dashes, one above and one below.
	EXPECT_EQ(spLog->Count(std::string(67, '-')), 2);
	CTestMesh Back;
	ReadMesh(Path, Back);
	EXPECT_EQ(spLog->Count("WARNING: 2 vertices without bone influences"), 1);
	EXPECT_EQ(Back.m_lspClusters[0]->GetBDVertexInfo()[1].m_nBones, 0);
	EXPECT_FALSE(Back.m_spTextures);
}

TEST_F(XMDFile, SurfaceRecordsKeysAndChain)
{
	TPtr<CXW_Surface> spS = new CXW_Surface;
	spS->m_Name = "Stone";
	spS->m_DrawOrder = 2.0f;
	spS->m_spKeys = new CKeyContainer;
	spS->m_spKeys->AddKey("A", "B");
	spS->m_spNextSurf = new CXW_Surface;
	spS->m_spNextSurf->m_Name = "STONE2";
	// A surface is stored with a sequence of a key frame (one without is refused).
	for (CXW_Surface* p : {spS.Get(), spS->m_spNextSurf.Get()})
	{
		p->SetNumSequences(1);
		p->m_lspSequences[0]->SetNumKeyFrames(1);
	}
	TList_Vector<spCXW_Surface> lspSrc;
	// The follow-up surface is listed as a record of its own as well as being linked from the
	// first. After reading, both the list and the link must be there.
	lspSrc.Add(spS);
	lspSrc.Add(spS->m_spNextSurf);
	const CBytes Bytes = NAnimTest::BytesOf([&](CCFile* _pFile) { CXW_Surface::Write(_pFile, lspSrc); });
	EXPECT_EQ(CBytes(Bytes.begin(), Bytes.begin() + 22), CImg().U16(0x0202).U32((1 << 13) | (1 << 14)).Str("Stone").U32(0).m_Bytes);

	TList_Vector<spCXW_Surface> lspSurfaces;
	// The record count is passed in, as the data does not start with one.
	CXW_Surface::Read(NAnimTest::ReadFileOf(Bytes), lspSurfaces, 2);
	ASSERT_EQ(lspSurfaces.Len(), 2);
	EXPECT_FLOAT_EQ(lspSurfaces[0]->m_DrawOrder, 2.0f);
	EXPECT_EQ(lspSurfaces[0]->m_spKeys->GetKeyValue(0), CStr("B"));
	ASSERT_TRUE(lspSurfaces[0]->m_spNextSurf);
	EXPECT_EQ(lspSurfaces[0]->m_spNextSurf->m_Name, CStr("STONE2"));
	EXPECT_EQ(lspSurfaces[1]->m_Name, CStr("STONE2"));
	EXPECT_FLOAT_EQ(lspSurfaces[1]->m_SmoothAngle, 30.0f);

	// A count the entry cannot hold is refused, naming it, and the list stays.
	EXPECT_THAT(MessageOf([&] { CXW_Surface::Read(NAnimTest::ReadFileOf(Bytes), lspSurfaces, 1000); }), HasSubstr("1000"));
	EXPECT_EQ(lspSurfaces.Len(), 2);
}

TEST_F(XMDFile, DamagedBlocksNameTheirFault)
{
	// Each case damages one block of the fixture cluster (three vertices, one triangle):
	// the read, or the first load of the block when loading is deferred, raises
	// "Corrupt model." naming the fault, whichever list is asked for first.
	const std::string Path = m_Dir / "k.xmd";
	using FEntries = std::function<void(CDataFile&)>;
	// Gives the cluster one valid edge, so that in the next cases only the reference to it, or its
	// triangle number, is wrong.
	const FEntries GoodEdge = [](CDataFile& _DF) { Entry(_DF, "EDGES", CImg().U32(1).U16(0).U16(1).m_Bytes, 1); };
	CBytes ShortFrame = FrameRecord(0x0204);
	// Byte 48 is the low byte of the vertex count, after version (4), radius (4), box (24), centre
	// (12) and time (4).
	ShortFrame[48] = 2; // the second frame claims two vertices
	CBytes ShortTFrame = TFrameRecord(0x0201);
	// Texture frames begin with their count, so byte 0 turns the 3 into a 2.
	ShortTFrame[0] = 2;
	const struct
	{
		const char* m_pName;
		int m_ClusterVersion;
		// An entry the case replaces. It is left out of the fixture, because otherwise the good
		// one would stand ahead of the damaged one.
		std::string m_Skip;
		FEntries m_Entries;
		const char* m_pFault;
	} lCases[] = {
		{"triangle index", 0x0101, "TRIANGLES",
			[](CDataFile& _DF) { Entry(_DF, "TRIANGLES", CImg().U32(1).U16(0).U16(5).U16(2).m_Bytes, 1); },
			"triangle 0 uses vertex 5 of 3"},
		{"primitive index", 0x0101, "",
			[](CDataFile& _DF) { Entry(_DF, "PRIMITIVES", CImg().U32(6).U16(0x0503).U16(3).U16(0).U16(1).U16(7).U16(0x0100).m_Bytes, 6); },
			"primitive uses vertex 7 of 3"},
		{"old primitive index", 0x0100, "",
			[](CDataFile& _DF) { Entry(_DF, "PRIMITIVES", CImg().U16(0x0503).U16(3).U16(0).U16(1).U16(7).U16(0x0100).m_Bytes, 6); },
			"primitive uses vertex 7 of 3"},
		{"edge index", 0x0101, "",
			[](CDataFile& _DF) { Entry(_DF, "EDGES", CImg().U32(1).U16(0).U16(3).m_Bytes, 1); },
			"edge 0 uses vertex 3 of 3"},
		{"edge's triangle", 0x0101, "",
			[&](CDataFile& _DF) {
				// Without this edge the message would be about the edge count and not about
				// triangle 1.
				GoodEdge(_DF);
				Entry(_DF, "EDGETRIS", CImg().U32(1).U16(0).U16(1).m_Bytes, 1);
			},
			"edge 0 names triangle 1 of 1"},
		{"triangle's edge", 0x0101, "",
			[&](CDataFile& _DF) {
				GoodEdge(_DF);
				Entry(_DF, "TRIEDGES", CImg().U32(1).U16(0).U16(0).U16(1).m_Bytes, 1);
			},
			"triangle 0 names edge 1 of 1"},
		{"bone influences", 0x0101, "",
			[](CDataFile& _DF) { Entry(_DF, "BONEDEFORM", CImg().U32(1).U8(0).U8(2).U16(0).U32(1).U8(0).U8(9).U32(0).m_Bytes); },
			"vertex 0 has influences 0+2 of 1"},
		{"old bone influences", 0x0100, "",
			[](CDataFile& _DF) { Entry(_DF, "BONEVERTEXINFO", CImg().U8(0).U8(2).U16(0).m_Bytes, 1); },
			"vertex 0 has influences 0+2 of 0"},
		{"frame sizes", 0x0101, "VERTEXFRAMES",
			[&](CDataFile& _DF) { Entry(_DF, "VERTEXFRAMES", CImg().U32(2).Bytes(FrameRecord(0x0204)).Bytes(ShortFrame).m_Bytes, 2); },
			"frame 1 has 2 vertices, frame 0 has 3"},
		{"texture frame size", 0x0101, "TVERTEXFRAMES",
			[&](CDataFile& _DF) { Entry(_DF, "TVERTEXFRAMES", ShortTFrame, 1, 0x0201); },
			"texture frame 0 has 2 coordinates for 3 vertices"},
	};
	for (bool bDefer : {false, true})
	{
		SetDefer(bDefer);
		for (const auto& Case : lCases)
		{
			CFixture Fix;
			Fix.m_ClusterVersion = Case.m_ClusterVersion;
			Fix.m_Skip = Case.m_Skip;
			WriteModelFile(Path, [&](CDataFile& _DF) {
				Entry(_DF, "VERSION", CImg().U32(0x55).m_Bytes, 0x0302, 0);
				Entry(_DF, "BOUND", CImg().F32(0).F32(0).F32(0).F32(1).F32(1).F32(1).F32(2).m_Bytes);
				Dir(_DF, "CLUSTERS", [&](CDataFile& _D) {
					Dir(_D, "CLUSTER", [&](CDataFile& _C) {
						// The fixture's entries come first; an entry it skips is replaced
						// in the same place, ahead of those that are searched after it.
						if (Case.m_Skip == "VERTEXFRAMES" || Case.m_Skip == "TVERTEXFRAMES")
						{
							// Written by hand so that the damaged entry keeps its place.
							CImg Misc;
							Misc.U32(uint32(Fix.m_ClusterVersion)).U32(0).U32(0);
							Misc.F32(1).F32(0).F32(0).F32(0).F32(1).F32(1).F32(1).F32(3.0f);
							Entry(_C, "MISCELLANEOUS", Misc.m_Bytes, 2, 0);
							if (Case.m_Skip == "VERTEXFRAMES")
								Case.m_Entries(_C);
							else
								Entry(_C, "VERTEXFRAMES", CImg().U32(1).Bytes(FrameRecord(0x0204)).m_Bytes, 1, 0);
							if (Case.m_Skip == "TVERTEXFRAMES")
								Case.m_Entries(_C);
							else
								Entry(_C, "TVERTEXFRAMES", TFrameRecord(0x0201), 1, 0x0201);
							Entry(_C, "TRIANGLES", CImg().U32(1).U16(0).U16(1).U16(2).m_Bytes, 1, 0);
							// The cluster is finished here; going on would add the fixture's
							// entries a second time.
							return;
						}
						WriteFixtureCluster(_C, Fix);
						// TRIANGLES is the fixture's last entry, so a replacement added after it
						// still stands in its usual place.
						Case.m_Entries(_C);
					});
				}, 1);
			});
			CTestMesh Mesh;
			const std::string Message = MessageOf([&] {
				ReadMesh(Path, Mesh);
				for (int c = 0; c < Mesh.m_lspClusters.Len(); c++)
				{
					// The edge lists check their names against blocks not yet loaded.
					Mesh.m_lspClusters[c]->GetNumEdgeTris();
					Mesh.m_lspClusters[c]->GetNumTriEdges();
				}
				// Fetches what the two calls above did not, so every damaged block is reached when
				// loading is deferred.
				Mesh.LoadAll();
			});
			EXPECT_THAT(Message, StartsWith(std::string("Corrupt model. (") + Case.m_pFault + ")")) << Case.m_pName << " " << bDefer;
			EXPECT_THAT(Message, HasSubstr("k.xmd")) << Case.m_pName << " " << bDefer;
		}
	}
}

TEST_F(XMDFile, AClusterNamingASurfacePastTheListIsRefused)
{
	CTestMesh Mesh;
	BuildGoldenMesh(Mesh);
	TPtr<CXW_Surface> spS = new CXW_Surface;
	spS->m_Name = "Stone";
	spS->SetNumSequences(1);
	spS->m_lspSequences[0]->SetNumKeyFrames(1);
	Mesh.m_lspSurfaces.Add(spS);
	// The list has one surface, number 0, so 1 is the first number past its end.
	Mesh.m_lspClusters[1]->m_iSurface = 1;
	const std::string Path = m_Dir / "s.xmd";
	WriteMesh(Path, Mesh);
	CTestMesh Back;
	const std::string Message = MessageOf([&] { ReadMesh(Path, Back); });
	EXPECT_THAT(Message, StartsWith("Corrupt model. (cluster 1 uses surface 1 of 1)"));
	EXPECT_THAT(Message, HasSubstr("s.xmd"));
}

TEST_F(XMDFile, EntriesAreFoundInAnyOrderAndForgedTextureFrameCountsAreRefused)
{
	// LODBIAS ahead of CLUSTERS and VERSION behind them are found all the same.
	const std::string Path = m_Dir / "o.xmd";
	// Every search has to cover the whole directory, not just the part after the last entry found.
	WriteModelFile(Path, [&](CDataFile& _DF) {
		Entry(_DF, "LODBIAS", CImg().F32(4.0f).m_Bytes, 1);
		Entry(_DF, "BOUND", CImg().F32(0).F32(0).F32(0).F32(1).F32(1).F32(1).F32(2).m_Bytes);
		Dir(_DF, "CLUSTERS", [&](CDataFile& _D) { Dir(_D, "CLUSTER", [&](CDataFile& _C) { WriteFixtureCluster(_C, CFixture()); }); }, 1);
		Entry(_DF, "VERSION", CImg().U32(0x55).m_Bytes, 0x0302, 0);
	});
	CTestMesh Mesh;
	ReadMesh(Path, Mesh);
	// VERSION is the last entry here, yet the flags arrive, so it was found before the clusters
	// were read.
	EXPECT_EQ(Mesh.m_RenderFlags, 0x55);
	ASSERT_EQ(Mesh.m_lLODBias.Len(), 1);
	EXPECT_EQ(Mesh.m_lLODBias[0], 4.0f);
	EXPECT_EQ(Mesh.m_lspClusters.Len(), 1);

	// A texture-frame count its entry cannot hold, or a negative one.
	for (int32 Count : {int32(0x7fffffff), int32(-1)})
	{
		CFixture Fix;
		Fix.m_Skip = "TVERTEXFRAMES";
		// The hook runs right after the skipped entry, so the forged one takes its place. The data
		// is sound; only the frame count in the user data is not.
		Fix.m_BoneEntries = [&](CDataFile& _DF) { Entry(_DF, "TVERTEXFRAMES", TFrameRecord(0x0201), Count, 0x0201); };
		WriteFixture(Path, 0x0302, 4, Fix);
		CTestMesh Bad;
		const std::string Message = MessageOf([&] { ReadMesh(Path, Bad); });
		EXPECT_THAT(Message, StartsWith("Corrupt model. (TVERTEXFRAMES: ")) << Count;
		EXPECT_THAT(Message, HasSubstr("o.xmd")) << Count;
	}
}

TEST_F(XMDFile, MissingClusterDirectories)
{
	const std::string Path = m_Dir / "m.xmd";
	const CBytes Bound = CImg().F32(0).F32(0).F32(0).F32(1).F32(1).F32(1).F32(2).m_Bytes;
	// In turn: no cluster entry at all, CLUSTERS without a directory, and a CLUSTER inside it
	// without one.
	const struct
	{
		std::function<void(CDataFile&)> m_Fill;
		const char* m_pFault;
	} lCases[] = {
		{[&](CDataFile& _DF) { Entry(_DF, "BOUND", Bound); }, "No CLUSTERS or COMPRESSEDCLUSTERS entry."},
		{[&](CDataFile& _DF) {
			 Entry(_DF, "BOUND", Bound);
			 Entry(_DF, "CLUSTERS", {}, 1);
		 },
			"No CLUSTERS sub-directory."},
		{[&](CDataFile& _DF) {
			 Entry(_DF, "BOUND", Bound);
			 Dir(_DF, "CLUSTERS", [](CDataFile& _D) { Entry(_D, "CLUSTER", {}); }, 1);
		 },
			"No CLUSTER sub-directory."},
	};
	for (const auto& Case : lCases)
	{
		WriteModelFile(Path, Case.m_Fill);
		CTestMesh Mesh;
		const std::string Message = MessageOf([&] { ReadMesh(Path, Mesh); });
		EXPECT_THAT(Message, HasSubstr(Case.m_pFault)) << Case.m_pFault;
		EXPECT_THAT(Message, HasSubstr("m.xmd")) << Case.m_pFault;
	}

	// The same inside compressed clusters: a CLUSTER entry without its directory.
	TList_Vector<uint8> lInner;
	{
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open(lInner, FILEMODE_READ | FILEMODE_WRITE | FILEMODE_BINARY);
		CDataFile DF;
		DF.Create(spFile, 3);
		Entry(DF, "CLUSTER", {});
		DF.Close();
	}
	const TList_Vector<uint8> lPacked = CDiskUtil::Compress(lInner, COMPRESSTYPE_LZSS, COMPRESSLEVEL_NORMAL);
	WriteModelFile(Path, [&](CDataFile& _DF) {
		Entry(_DF, "VERSION", CImg().U32(0).m_Bytes, 0x0302);
		Entry(_DF, "BOUND", Bound);
		Entry(_DF, "COMPRESSEDCLUSTERS", CBytes(lPacked.GetBasePtr(), lPacked.GetBasePtr() + lPacked.Len()), 1);
	});
	CTestMesh Mesh;
	const std::string Message = MessageOf([&] { ReadMesh(Path, Mesh); });
	EXPECT_THAT(Message, HasSubstr("No CLUSTER sub-directory."));
	// The packed data is a file in memory, but the message must name the mesh file it came from.
	EXPECT_THAT(Message, HasSubstr("m.xmd"));
}

TEST_F(XMDFile, WriterHoldsValuesInTheirFieldsAndRefusesMismatchedLists)
{
	// Out-of-range normals and weights are held at the ends of their fields; a run of
	// weights past 1 is cut so it sums to 1; the matrix map and a second texture frame
	// come back.
	CTestMesh Mesh;
	BuildGoldenMesh(Mesh);
	CTM_Cluster* pA = Mesh.m_lspClusters[0];
	pA->m_lFrames[0].m_lNormals[0] = CVec3Dfp32(2.0f, -3.0f, 0.0f);
	// Six influences in runs of three, two and one: one run past 1, one with weights below 0 and
	// above 1, and one with the largest bone number.
	SetInfluences(pA, {{{1, 0.8f}, {2, 0.7f}, {3, 0.5f}}, {{2, -0.5f}, {1, 1.5f}}, {{255, 1.0f}}});
	pA->m_liBDMatrixMap.SetLen(2);
	pA->m_liBDMatrixMap[0] = 4;
	pA->m_liBDMatrixMap[1] = 5;
	pA->m_Flags |= TM_CLUSTER_MATRIXMAP;
	// Taken by value before SetLen changes the list it comes from.
	const CTM_TVertexFrame TFrame = pA->m_lTFrames[0];
	pA->m_lTFrames.SetLen(2);
	pA->m_lTFrames[1] = TFrame;
	// Every shadow array, of pairs, longs, triples, longs and words, comes back.
	CTM_ShadowData& Shadow = *Mesh.m_spShadowData;
	Shadow.m_lShadowWordPairs.SetLen(2);
	for (int i = 0; i < 2; i++)
		Shadow.m_lShadowWordPairs[i].m_i[0] = Shadow.m_lShadowWordPairs[i].m_i[1] = 0;
	// The marked value is the last field of the last pair, so a wrong element size or a shifted
	// read would show. The triples are marked in the same way.
	Shadow.m_lShadowWordPairs[1].m_i[1] = 11;
	Shadow.m_lShadowLongs1.SetLen(1);
	Shadow.m_lShadowLongs1[0] = -5;
	Shadow.m_lShadowWordTriples.SetLen(2);
	for (int i = 0; i < 2; i++)
		for (int k = 0; k < 3; k++)
			Shadow.m_lShadowWordTriples[i].m_i[k] = 0;
	Shadow.m_lShadowWordTriples[1].m_i[2] = 13;
	Shadow.m_lShadowLongs2.SetLen(1);
	// Too large for 16 bits, so storing this list as words would fail the comparison.
	Shadow.m_lShadowLongs2[0] = 70000;
	const std::string Path = m_Dir / "w.xmd";
	WriteMesh(Path, Mesh);

	CTestMesh Back;
	ReadMesh(Path, Back);
	CTM_Cluster* pC = Back.m_lspClusters[0];
	// (2, -3, 0) stored as (127, -127, 0), not wrapped round: read back unit length.
	EXPECT_NEAR(pC->GetNormals(0)[0].x, std::sqrt(0.5f), 1e-5f);
	EXPECT_NEAR(pC->GetNormals(0)[0].y, -std::sqrt(0.5f), 1e-5f);
	ASSERT_EQ(pC->GetNumBDInfluence(), 6);
	const CTM_BDInfluence* pInf = pC->GetBDInfluence();
	// The first weight keeps its 0.8, the second is cut from 0.7 to the remaining 0.2, and nothing
	// is left for the third.
	EXPECT_NEAR(pInf[0].m_Influence, 0.8f, 1.0f / 255.0f);
	EXPECT_NEAR(pInf[1].m_Influence, 0.2f, 1.0f / 255.0f);
	EXPECT_NEAR(pInf[2].m_Influence, 0.0f, 1.0f / 255.0f);
	// -0.5 is held at 0, which leaves the whole range for the 1.5, held at 1.
	EXPECT_EQ(pInf[3].m_Influence, 0.0f);
	EXPECT_EQ(pInf[4].m_Influence, 1.0f);
	EXPECT_EQ(pInf[5].m_iBone, 255); // the largest bone number a record holds
	ASSERT_TRUE(Back.m_spShadowData);
	const CTM_ShadowData& ShadowBack = *Back.m_spShadowData;
	ASSERT_EQ(ShadowBack.m_lShadowWordPairs.Len(), 2);
	EXPECT_EQ(ShadowBack.m_lShadowWordPairs[1].m_i[1], 11);
	ASSERT_EQ(ShadowBack.m_lShadowLongs1.Len(), 1);
	EXPECT_EQ(ShadowBack.m_lShadowLongs1[0], -5);
	ASSERT_EQ(ShadowBack.m_lShadowWordTriples.Len(), 2);
	EXPECT_EQ(ShadowBack.m_lShadowWordTriples[1].m_i[2], 13);
	ASSERT_EQ(ShadowBack.m_lShadowLongs2.Len(), 1);
	EXPECT_EQ(ShadowBack.m_lShadowLongs2[0], 70000);
	ASSERT_EQ(ShadowBack.m_lShadowWords.Len(), 2);
	EXPECT_EQ(ShadowBack.m_lShadowWords[1], 9);
	ASSERT_EQ(pC->GetNumBDMatrixMap(), 2);
	EXPECT_EQ(pC->GetBDMatrixMap()[1], 5);
	EXPECT_TRUE(pC->m_Flags & TM_CLUSTER_MATRIXMAP);
	EXPECT_TRUE(Back.m_MeshFlags & TM_MESH_TVERTEXANIM);
	EXPECT_TRUE(Back.m_MeshFlags & TM_MESH_VERTEXANIM);

	// A 2-byte influence record on its own: bone, then the weight in 255ths.
	CTM_BDInfluence One;
	One.Read(NAnimTest::ReadFileOf(CImg().U8(7).U8(51).m_Bytes), XMD_INFLUENCE_VERSION);
	EXPECT_EQ(One.m_iBone, 7);
	EXPECT_NEAR(One.m_Influence, 0.2f, 1e-6f);
	// The bone number is stored in one byte, where 256 would turn into 0 and name another bone.
	One.m_iBone = 256;
	EXPECT_EQ(MessageOf([&] { NAnimTest::BytesOf([&](CCFile* _pFile) { One.Write(_pFile); }); }),
		"Bone number 256 does not fit an influence record.");

	// Lists that do not fit each other or their fields are refused before anything of
	// the cluster is written.
	const struct
	{
		std::function<void(CTM_Cluster&)> m_Damage;
		const char* m_pMessage;
	} lCases[] = {
		{[](CTM_Cluster& _C) {
			 _C.m_lFrames[1].m_lVertices.SetLen(2);
			 _C.m_lFrames[1].m_lNormals.SetLen(2);
		 },
			"Frame 1 has 2 vertices, frame 0 has 3."},
		{[](CTM_Cluster& _C) { _C.m_lFrames[0].m_lNormals.SetLen(2); }, "Invalid normal-count."},
		{[](CTM_Cluster& _C) { _C.m_lBDInfluence[0].m_iBone = 300; }, "Bone number 300 does not fit an influence record."},
		{[](CTM_Cluster& _C) { _C.m_lBDInfluence[0].m_iBone = 256; }, "Bone number 256 does not fit an influence record."},
	};
	// A fresh mesh for each case, so one case's damage does not reach the next.
	for (const auto& Case : lCases)
	{
		CTestMesh Bad;
		BuildGoldenMesh(Bad);
		Case.m_Damage(*Bad.m_lspClusters[0]);
		EXPECT_EQ(MessageOf([&] { WriteMesh(Path, Bad); }), Case.m_pMessage);
	}
}

TEST_F(XMDFile, ClusterListsAtAndPastTheirRecordLimits)
{
	// The renderer's records count a cluster's vertices, triangles and primitive words
	// in 16 bits and triangles name edges in 16 bits: a file past that is refused.
	auto Frame = [](int _nV) {
		CImg I;
		I.U32(0x0204).F32(1.5f).F32(0).F32(0).F32(0).F32(1).F32(1).F32(1).F32(0.5f).F32(0.5f).F32(0).F32(0);
		I.U32(uint32(_nV));
		// The x values count up from 0, and 65536 vertices use up the 16-bit range exactly, so no
		// position is out of range; only the count can be refused.
		for (int i = 0; i < _nV; i++)
			I.U16(uint16(i)).U16(0).U16(0);
		for (int i = 0; i < _nV; i++)
			I.U8(0).U8(0).U8(127);
		return I.m_Bytes;
	};
	auto Words = [](const char* _pName, int _nRecords, int _nWords) {
		// Captures by value, because the returned function runs after this call and its parameters
		// are gone.
		return [=](CDataFile& _DF) {
			CImg I;
			I.U32(uint32(_nRecords));
			for (int i = 0; i < _nRecords; i++)
				for (int w = 0; w < _nWords; w++)
					I.U16(uint16(w));
			Entry(_DF, _pName, I.m_Bytes, _nRecords);
		};
	};
	const struct
	{
		int m_nV;
		int m_nTris;
		std::function<void(CDataFile&)> m_Extra;
		// Edges are named by number, 0 to 65535, so 65536 of them fit; the other limits are on the
		// count itself and stop at 65535.
		const char* m_pFault; // nullptr: read
	} lCases[] = {
		{65535, 1, nullptr, nullptr},
		{65536, 1, nullptr, "65536 vertices in a cluster of at most 65535"},
		{3, 65535, nullptr, nullptr},
		{3, 65536, nullptr, "65536 triangles in a cluster of at most 65535"},
		{3, 1, Words("PRIMITIVES", 65536, 1), "65536 primitive words in a cluster of at most 65535"},
		{3, 1, Words("EDGES", 65537, 2), "65537 edges in a cluster of at most 65536"},
	};
	const std::string Path = m_Dir / "big.xmd";
	for (const auto& Case : lCases)
	{
		WriteModelFile(Path, [&](CDataFile& _DF) {
			Entry(_DF, "VERSION", CImg().U32(0x55).m_Bytes, 0x0302, 0);
			Entry(_DF, "BOUND", CImg().F32(0).F32(0).F32(0).F32(1).F32(1).F32(1).F32(2).m_Bytes);
			Dir(_DF, "CLUSTERS", [&](CDataFile& _D) {
				Dir(_D, "CLUSTER", [&](CDataFile& _C) {
					CImg Misc;
					Misc.U32(0x0101).U32(0).U32(0).F32(1).F32(0).F32(0).F32(0).F32(1).F32(1).F32(1).F32(0);
					Entry(_C, "MISCELLANEOUS", Misc.m_Bytes, 2, 0);
					Entry(_C, "VERTEXFRAMES", CImg().U32(1).Bytes(Frame(Case.m_nV)).m_Bytes, 1, 0);
					// No texture frames at all, so no coordinates are needed to match the large
					// vertex counts.
					Entry(_C, "TVERTEXFRAMES", {}, 0, 0x0201);
					Words("TRIANGLES", Case.m_nTris, 3)(_C);
					if (Case.m_Extra)
						Case.m_Extra(_C);
				});
			}, 1);
		});
		CTestMesh Mesh;
		const std::string Message = MessageOf([&] { ReadMesh(Path, Mesh); });
		const std::string What = std::to_string(Case.m_nV) + " " + std::to_string(Case.m_nTris);
		if (!Case.m_pFault)
		{
			// Exactly at the limit the file must read without a message and give back the full
			// counts.
			EXPECT_EQ(Message, "") << What;
			ASSERT_EQ(Mesh.m_lspClusters.Len(), 1) << What;
			EXPECT_EQ(Mesh.m_lspClusters[0]->GetNumVertices(), Case.m_nV);
			EXPECT_EQ(Mesh.m_lspClusters[0]->GetNumTriangles(), Case.m_nTris);
			continue;
		}
		EXPECT_THAT(Message, StartsWith(std::string("Corrupt model. (") + Case.m_pFault + ")")) << What;
	}
}
