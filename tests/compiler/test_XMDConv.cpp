// The converter's mesh and its extended model file: levels of detail with merged
// surfaces, the animation set beside them, and writes that fail without touching the
// model or the file.
#include "MDataFile.h"
#include "MRTC_Exception.h"
#include "SurfaceContextScope.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "XMDConv.h"
#include "XRAnim.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace NTestSupport;

namespace
{
// The name is what the tests tell surfaces apart by, and what the levels' surfaces are merged on.
TPtr<CXW_Surface> Surface(const char* _pName)
{
	TPtr<CXW_Surface> spS = new CXW_Surface;
	spS->m_Name = _pName;
	// Stored surfaces hold a sequence of a key frame.
	spS->SetNumSequences(1);
	spS->m_lspSequences[0]->SetNumKeyFrames(1);
	return spS;
}

// A mesh of one triangle cluster per surface name, cluster i using surface i.
TPtr<CTriangleMesh> MakeMesh(const std::vector<const char*>& _lSurfaces)
{
	// Base models and levels of detail are both built here, so a level starts with its own surface
	// list and with cluster indices that count from 0 in that list.
	TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
	spMesh->m_BoundBox = CBox3Dfp32(CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1));
	for (size_t i = 0; i < _lSurfaces.size(); i++)
	{
		spMesh->m_lspSurfaces.Add(Surface(_lSurfaces[i]));
		TPtr<CTM_Cluster> spC = new CTM_Cluster;
		// The cluster points back at its mesh, so it belongs to the mesh it is added to below.
		spC->m_pMesh = spMesh;
		spC->m_lFrames.SetLen(1);
		// One position and one normal: the two counts must match, or writing the cluster fails
		// with "Invalid normal-count."
		spC->m_lFrames[0].m_lVertices.Add(CVec3Dfp32(0, 0, 0));
		spC->m_lFrames[0].m_lNormals.Add(CVec3Dfp32(0, 0, 1));
		spC->m_lTFrames.SetLen(1);
		// All three corners use vertex 0, the single vertex there is. The triangle has no area,
		// which is enough for tests that compare counts and indices.
		CTM_Triangle T = {{0, 0, 0}};
		spC->m_lTriangles.Add(T);
		spC->m_iSurface = int(i);
		spMesh->m_lspClusters.Add(spC);
	}
	return spMesh;
}

// Returns the names of the top-level entries in file order, so a test can check which records were
// written and their sequence. An empty name from GetNext ends the walk.
std::vector<std::string> TopLevel(const std::string& _Path)
{
	CDataFile DF;
	DF.Open(_Path.c_str());
	std::vector<std::string> l;
	// The file's header record stands first at the top level.
	for (const char* p = DF.GetNext(); *p; p = DF.GetNext())
		if (std::string(p).rfind("ULV DATAFILE", 0) != 0)
			l.push_back(p);
	DF.Close();
	return l;
}

// Each test gets a fresh fixture. Members are built in the order declared and destroyed in
// reverse, so the system is there before the surface context and outlives it.
class XMDConv : public ::testing::Test
{
protected:
	CSystemScope m_System;
	CSurfaceContextScope m_Surfaces; // reading surface records prepares them
	CTempFolder m_Dir;
};
} // namespace

TEST_F(XMDConv, ClearSetsTheDefaults)
{
	TPtr<CTriangleMesh> spMesh = MakeMesh({"A"});
	// Every field checked below is first moved off its default where the test can do so, since
	// Clear would otherwise pass without doing anything.
	spMesh->m_VertexFormat = 2;
	spMesh->m_nFrames = 5;
	spMesh->m_XMDPath = "x";
	spMesh->m_Scale = CVec3Dfp32(2, 2, 2);
	spMesh->m_lspLOD.Add(MakeMesh({"B"}));
	spMesh->m_spAnim = new CXR_Anim_Base;
	spMesh->Clear();
	EXPECT_EQ(spMesh->m_lspClusters.Len(), 0);
	EXPECT_EQ(spMesh->m_lspSurfaces.Len(), 0);
	EXPECT_EQ(spMesh->m_lspLOD.Len(), 0);
	EXPECT_FALSE(spMesh->m_spAnim);
	EXPECT_EQ(spMesh->m_nFrames, 1);
	EXPECT_EQ(spMesh->m_nTFrames, 1);
	EXPECT_EQ(spMesh->m_XMDPath.Len(), 0);
	EXPECT_EQ(spMesh->m_Scale.x, 1.0f);
	EXPECT_EQ(spMesh->m_Transform.k[3][3], 1.0f);
	// The vertex format is the exception: Clear keeps the 2 set above.
	EXPECT_EQ(spMesh->m_VertexFormat, 2);
}

TEST_F(XMDConv, WithoutLevelsTheSurfacesAreWrittenUncopied)
{
	TPtr<CTriangleMesh> spMesh = MakeMesh({"STONE", "WOOD"});
	CXW_Surface* pStone = spMesh->m_lspSurfaces[0];
	const std::string Path = m_Dir / "one.xmd";
	spMesh->WriteXMD(Path.c_str());
	// Compares the pointer, not the name: a mesh without levels must keep the very same surface
	// object after the write.
	EXPECT_EQ(spMesh->m_lspSurfaces[0].Get(), pStone);
	EXPECT_EQ(TopLevel(Path), std::vector<std::string>{"EXTENDEDMODEL"});
	EXPECT_FALSE(std::filesystem::exists(Path + ".tmp"));

	TPtr<CTriangleMesh> spBack = new CTriangleMesh;
	spBack->ReadXMD(Path.c_str());
	ASSERT_EQ(spBack->m_lspSurfaces.Len(), 2);
	EXPECT_EQ(spBack->m_lspSurfaces[1]->m_Name, CStr("WOOD"));
	EXPECT_EQ(spBack->m_lspLOD.Len(), 0);
	EXPECT_FALSE(spBack->m_spAnim);
}

TEST_F(XMDConv, LevelSurfacesMergeByNameIgnoringCase)
{
	// The base list gives STONE 0 and WOOD 1. Level 1 maps "wood" to 1 and appends "Moss" as 2;
	// level 2 then maps "MOSS" to 2 and "stone" to 0. The first spelling met is the one kept.
	TPtr<CTriangleMesh> spMesh = MakeMesh({"STONE", "WOOD"});
	TPtr<CTriangleMesh> spLOD1 = MakeMesh({"wood", "Moss"});
	TPtr<CTriangleMesh> spLOD2 = MakeMesh({"MOSS", "stone"});
	spLOD1->m_lSolids.SetLen(2);
	spMesh->m_lspLOD.Add(spLOD1);
	spMesh->m_lspLOD.Add(spLOD2);
	spMesh->m_spAnim = new CXR_Anim_Base;
	const std::string Path = m_Dir / "lod.xmd";
	spMesh->WriteXMD(Path.c_str());

	EXPECT_EQ(TopLevel(Path), (std::vector<std::string>{"EXTENDEDMODEL", "ANIMATIONSET", "EXTENDEDMODEL", "EXTENDEDMODEL"}));
	ASSERT_EQ(spMesh->m_lspSurfaces.Len(), 3);
	EXPECT_EQ(spMesh->m_lspSurfaces[2]->m_Name, CStr("Moss"));
	EXPECT_EQ(spLOD1->m_lspClusters[0]->m_iSurface, 1);
	EXPECT_EQ(spLOD1->m_lspClusters[1]->m_iSurface, 2);
	EXPECT_EQ(spLOD2->m_lspClusters[0]->m_iSurface, 2);
	EXPECT_EQ(spLOD2->m_lspClusters[1]->m_iSurface, 0);
	// Writing changes the levels in memory too: their solids are dropped and their surface list
	// becomes the merged one of three.
	EXPECT_EQ(spLOD1->m_lSolids.Len(), 0);
	EXPECT_EQ(spLOD2->m_lspSurfaces.Len(), 3);

	// Three EXTENDEDMODEL entries read as a model with two levels; the levels carry
	// no surfaces of their own.
	TPtr<CTriangleMesh> spBack = new CTriangleMesh;
	spBack->ReadXMD(Path.c_str());
	ASSERT_EQ(spBack->m_lspLOD.Len(), 2);
	EXPECT_TRUE(spBack->m_spAnim);
	EXPECT_EQ(spBack->m_lspSurfaces.Len(), 3);
	EXPECT_EQ(spBack->m_lspLOD[0]->m_lspSurfaces.Len(), 0);
	// With no surfaces in the level itself, this index counts in the base model's list, where 2 is
	// "Moss".
	EXPECT_EQ(spBack->m_lspLOD[1]->m_lspClusters[0]->m_iSurface, 2);
	EXPECT_FALSE(spBack->m_lspLOD[0]->m_spAnim);
}

TEST_F(XMDConv, LookAheadFindsTheSetAfterALevel)
{
	TPtr<CTriangleMesh> spMesh = MakeMesh({"A"});
	TPtr<CTriangleMesh> spLOD = MakeMesh({"A"});
	// The set hangs on the level, not on the base model, so it is written after the level's entry.
	// Reading must look past that level to find it, and hands it to the base model.
	spLOD->m_spAnim = new CXR_Anim_Base;
	spMesh->m_lspLOD.Add(spLOD);
	const std::string Path = m_Dir / "ahead.xmd";
	spMesh->WriteXMD(Path.c_str());
	EXPECT_EQ(TopLevel(Path), (std::vector<std::string>{"EXTENDEDMODEL", "EXTENDEDMODEL", "ANIMATIONSET"}));
	TPtr<CTriangleMesh> spBack = new CTriangleMesh;
	spBack->ReadXMD(Path.c_str());
	EXPECT_TRUE(spBack->m_spAnim);
	EXPECT_EQ(spBack->m_lspLOD.Len(), 1);
}

TEST_F(XMDConv, ReadingSearchesForTheModelEntry)
{
	const std::string Path = m_Dir / "other.xmd";
	{
		CDataFile DF;
		DF.Create(Path.c_str(), 3);
		DF.BeginEntry("SOMETHING");
		DF.EndEntry(0, 0);
		DF.Close();
	}
	TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
	EXPECT_EQ(MessageOf([&] { spMesh->ReadXMD(Path.c_str()); }), "Can't find EXTENDEDMODEL");
	{
		CDataFile DF;
		DF.Create(Path.c_str(), 3);
		DF.BeginEntry("SOMETHING");
		DF.EndEntry(0, 0);
		DF.BeginEntry("EXTENDEDMODEL");
		DF.EndEntry(0, 0);
		DF.Close();
	}
	// The entry is found this time but holds no data, which is a different error from a missing
	// entry. Only the start of the message is compared.
	EXPECT_THAT(MessageOf([&] { spMesh->ReadXMD(Path.c_str()); }), ::testing::StartsWith("Corrupt model. (1)"));
	// A file whose model follows another entry is read from that entry on.
	TPtr<CTriangleMesh> spSrc = MakeMesh({"A"});
	{
		CDataFile DF;
		DF.Create(Path.c_str(), 3);
		DF.BeginEntry("SOMETHING");
		DF.EndEntry(0, 0);
		// Writes the model entry straight into the open file, which lets another entry stand
		// before it; WriteXMD creates its own file.
		spSrc->WriteExtendedModel(&DF);
		DF.Close();
	}
	spMesh = new CTriangleMesh;
	spMesh->ReadXMD(Path.c_str());
	EXPECT_EQ(spMesh->m_lspClusters.Len(), 1);
}

TEST_F(XMDConv, AFailedWriteLeavesModelAndFile)
{
	TPtr<CTriangleMesh> spMesh = MakeMesh({"STONE"});
	TPtr<CTriangleMesh> spLOD = MakeMesh({"MOSS"});
	// A successful write empties a level's solids, so one solid here shows whether the failed
	// write put the level back.
	spLOD->m_lSolids.SetLen(1);
	spMesh->m_lspLOD.Add(spLOD);
	const std::string Path = m_Dir / "keep.xmd";
	WriteFile(Path, "old contents");
	// A frame whose normals do not match its positions fails the write of the level.
	spLOD->m_lspClusters[0]->m_lFrames[0].m_lNormals.Add(CVec3Dfp32(0, 0, 1));
	EXPECT_EQ(MessageOf([&] { spMesh->WriteXMD(Path.c_str()); }), "Invalid normal-count.");
	EXPECT_EQ(ReadFile(Path), "old contents");
	EXPECT_FALSE(std::filesystem::exists(Path + ".tmp"));
	// A finished merge would leave two surfaces in the list and index 1 in the level's cluster.
	// The old values 1 and 0 show that the failure undid it.
	EXPECT_EQ(spMesh->m_lspSurfaces.Len(), 1);
	EXPECT_EQ(spLOD->m_lspSurfaces.Len(), 1);
	EXPECT_EQ(spLOD->m_lspClusters[0]->m_iSurface, 0);
	EXPECT_EQ(spLOD->m_lSolids.Len(), 1);

	// Mended, the retry succeeds.
	spLOD->m_lspClusters[0]->m_lFrames[0].m_lNormals.SetLen(1);
	spMesh->WriteXMD(Path.c_str());
	TPtr<CTriangleMesh> spBack = new CTriangleMesh;
	spBack->ReadXMD(Path.c_str());
	EXPECT_EQ(spBack->m_lspSurfaces.Len(), 2);
	// STONE stays 0 and the level's MOSS is appended as 1.
	EXPECT_EQ(spBack->m_lspLOD[0]->m_lspClusters[0]->m_iSurface, 1);
}

TEST_F(XMDConv, AModelReadDeferredIsRewrittenInPlace)
{
	TPtr<CTriangleMesh> spSrc = MakeMesh({"A", "B"});
	const std::string Path = m_Dir / "inplace.xmd";
	spSrc->WriteXMD(Path.c_str());
	// Must be set before the read, as it makes ReadXMD leave clusters deferred.
	m_System.m_pSystem->m_spEnv->SetKeyi("XDF_CREATE", 1);
	TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
	spMesh->ReadXMD(Path.c_str());
	// Without a deferred cluster the rewrite below would test nothing special, so the test stops
	// here.
	ASSERT_TRUE(spMesh->m_lspClusters[1]->m_Flags & TM_CLUSTER_DEFERRED);
	// The target is the same file the deferred cluster was read from, so its data must survive the
	// replacement.
	spMesh->WriteXMD(Path.c_str());
	// Switched off again so that the read-back is an ordinary one.
	m_System.m_pSystem->m_spEnv->SetKeyi("XDF_CREATE", 0);
	TPtr<CTriangleMesh> spBack = new CTriangleMesh;
	spBack->ReadXMD(Path.c_str());
	ASSERT_EQ(spBack->m_lspClusters.Len(), 2);
	EXPECT_EQ(spBack->m_lspClusters[1]->GetNumTriangles(), 1);
	EXPECT_EQ(spBack->m_lspClusters[1]->GetNumVertices(), 1);
}
