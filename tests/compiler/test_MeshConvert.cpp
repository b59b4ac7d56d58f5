// The model jobs of zdk: MESHCONVERT scripts converting exported scenes with bones
// into model files, and the rewrite of a folder of models and animation sets.
#include "AseFixture.h"
#include "BoneFixture.h"
#include "CompileStepSupport.h"
#include "MDA_KeyContainer.h"
#include "MDataFile.h"
#include "MFile_Misc.h"
#include "SurfaceContextScope.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "XMDConv.h"
#include "XRAnim.h"
#include "XRSkeleton.h"
#include "ZdkRunSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using namespace NZdkTest;
using namespace NBoneFixture;
namespace fs = std::filesystem;

namespace
{
// Drives the model converter end to end: tests write scenes, scripts or animation sets into a
// temporary folder of their own, run zdk on them, then compare the exit code, the log lines and
// the files left on disk. Script and Key build the script text, RunZdk fills a CZdkBatch with the
// log, and Count and CountPart search it. Written models are read back to check nodes, weights,
// keys and levels of detail. One test skips scripts and calls Convert_ASE2XMD directly, because it
// needs key names whose letter case a script would change. The environment text below is shared by
// the zdk runs.
const char* const g_pEnv = "ZDK_BEEP=0\n";

// A MESHCONVERT script of the given root keys and job nodes (each a list of key
// lines).
std::string Script(const std::string& _RootKeys, const std::vector<std::string>& _lNodes)
{
	// _RootKeys goes in unchanged, so it must consist of finished lines. Each element of _lNodes
	// gets its own braces: Key results joined with + form one job, separate elements form separate
	// jobs, in list order.
	std::string s = "{\n\t\"CLASSNAME\" \"MESHCONVERT\"\n" + _RootKeys;
	for (const std::string& Node : _lNodes)
		s += "\t{\n" + Node + "\t}\n";
	return s + "}\n";
}

std::string Key(const char* _pName, const std::string& _Value)
{
	// The value is not escaped, so a quote inside it would end the string early. Key("DEST",
	// "a.xmd") gives two tabs, "DEST" "a.xmd" and a line end.
	return std::string("\t\t\"") + _pName + "\" \"" + _Value + "\"\n";
}

// Lines of the run that contain _Part.
int CountPart(const CZdkBatch& _Batch, const std::string& _Part)
{
	int n = 0;
	// Adds one per matching line, not per occurrence: a line that holds _Part twice still counts
	// once.
	for (const std::string& Line : _Batch.m_lLog)
		n += Line.find(_Part) != std::string::npos;
	return n;
}

// A plain animation set of one sequence written to _Path.
void WritePlainSet(const std::string& _Path)
{
	TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
	spSeq->m_Name = "Idle";
	for (int i = 0; i < 4; i++)
	{
		// Each of the four frames has the same time value and one identity rotation, so the set
		// has a single rotation track in which nothing turns.
		TPtr<CXR_Anim_Keyframe> spFrame = new CXR_Anim_Keyframe;
		spFrame->m_DataKey.m_Time = 0.1f;
		spFrame->m_lRotKeys.SetLen(1);
		spFrame->m_lRotKeys[0].m_Rot = CQuatfp32(0, 0, 0, 1);
		spSeq->AddFrame(spFrame);
	}
	spSeq->Initialize();
	TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
	spSet->AddSequence(spSeq.Get());
	spSet->WriteFile(_Path.c_str(), 3);
}
} // namespace

TEST(MeshConvert, AScriptConvertsASkinnedSceneWithSolids)
{
	NTestSupport::CTempFolder Temp;
	NTestSupport::WriteFile(Temp / "tube.ase", TubeScene());
	fs::create_directories(Temp / "out");
	// Key indents by two tabs for a job node; substr(1) cuts one so that the root key lines up
	// with CLASSNAME. XMDPATH is put before the relative DEST, hence the model is expected at
	// out/tube.xmd, in the folder created above.
	NTestSupport::WriteFile(Temp / "tube.txt",
		Script(Key("XMDPATH", "out/").substr(1),
			{Key("CLASSNAME", "ASE2XMD") + Key("SOURCE", "tube.ase") + Key("SKELETON", "tube.ase") +
				Key("DEST", "tube.xmd") + Key("ATTACH3", "1,2,3") + Key("ATTACH", "0.5,0,0") + Key("OGR_HIDDEN", "1") +
				Key("PARALIGHTTRESH", "0.5") + Key("LODBIAS", "0.5,0.25") + Key("VERTEXFORMAT", "16")}));

	CZdkBatch Batch;
	ASSERT_EQ(RunZdk(Temp, {Temp / "tube.txt"}, Batch, g_pEnv, nullptr), ZDK_EXIT_OK);
	const std::string Dest = Temp / "out/tube.xmd";
	EXPECT_EQ(Count(Batch, "Converting " + (Temp / "tube.ase") + " -> " + Dest), 1);
	// The three node lines are indented by three spaces per level of the bone tree. Move -1 stands
	// for no move track: BONE_ROT0 has none, while the node with BONE_ROT1 and MOVE1 has rotation
	// track 1 and move track 1.
	EXPECT_EQ(Count(Batch, "0, DEFORM, Rot 0, Move -1, TreeDist 1, (BONE_ROT0), (0.000,0.000,0.000), SOLIDS,  (Tri 12, Verts 8)"), 1);
	EXPECT_EQ(Count(Batch, "   1, DEFORM, Rot 1, Move 1, TreeDist 1, (BONE_ROT1,MOVE1), (1.000,0.000,0.000), SOLIDS,  (Tri 12, Verts 8)"), 1);
	EXPECT_EQ(Count(Batch, "      2, PHYS SOLIDS,  (Tri 12, Verts 8)"), 1);
	EXPECT_TRUE(HasPrefix(Batch, "Average bones/vertex "));
	// A box has 12 triangles, two on each side, so merging those in the same plane leaves 12 / 2 =
	// 6 faces on 6 planes. More than one solid may log this line, so the count is only a lower
	// bound.
	EXPECT_GE(Count(Batch, "Faces 12, Planes 6, Final faces 6"), 1);
	EXPECT_EQ(Count(Batch, "PHYS_HEAD,PHYSTYPE3: New phystype 3"), 1);
	EXPECT_EQ(Count(Batch, "Attachpoint 3: 1,2,3"), 1);
	EXPECT_EQ(Count(Batch, "Writing " + Dest), 1);
	const std::vector<std::string>& lLog = Batch.m_lLog;
	auto itDone = std::find(lLog.begin(), lLog.end(), "Done.");
	// This must be an ASSERT: the next line steps back from itDone, which means nothing if the
	// line was not found.
	ASSERT_NE(itDone, lLog.end());
	EXPECT_EQ(*(itDone - 1), std::string(67, '-'));

	TPtr<CTriangleMesh> spModel = NAseFixture::ReadModelFile(Dest);
	CXR_Skeleton* pRT = spModel->m_spSkeleton;
	ASSERT_TRUE(pRT);
	ASSERT_EQ(pRT->m_lNodes.Len(), 3);
	EXPECT_EQ(pRT->m_lNodes[2].m_iNodeParent, 1);
	EXPECT_EQ(pRT->m_lNodes[2].m_iMoveTrack, 2);
	EXPECT_FLOAT_EQ(pRT->m_lNodes[1].m_LocalCenter.x, 1.0f);
	// The digits after ATTACH are the index, and a bare ATTACH is index 0. ATTACH3 therefore makes
	// the list 4 long even though only entries 0 and 3 are given.
	ASSERT_EQ(pRT->m_lAttachPoints.Len(), 4);
	EXPECT_FLOAT_EQ(pRT->m_lAttachPoints[0].m_LocalPos.x, 0.5f);
	EXPECT_FLOAT_EQ(pRT->m_lAttachPoints[3].m_LocalPos.z, 3.0f);
	// One physics solid: the model's only solid, on its bone's node, of its type.
	ASSERT_EQ(spModel->m_lSolids.Len(), 1);
	EXPECT_EQ(spModel->m_lSolids[0].m_iNode, 2);
	EXPECT_EQ(spModel->m_lSolids[0].m_Field2, 3);
	// Keys: OGR_ is dropped, other unknown keys are stored with the model.
	EXPECT_LT(spModel->m_Keys.GetKeyIndex("OGR_HIDDEN"), 0);
	// Asserted first because the index is used for the lookup on the next line, and a missing key
	// gives a negative one.
	ASSERT_GE(spModel->m_Keys.GetKeyIndex("PARALIGHTTRESH"), 0);
	EXPECT_EQ(spModel->m_Keys.GetKeyValue(spModel->m_Keys.GetKeyIndex("PARALIGHTTRESH")), "0.5");
	ASSERT_EQ(spModel->m_lLODBias.Len(), 2);
	EXPECT_FLOAT_EQ(spModel->m_lLODBias[1], 0.25f);

	// Every vertex has 1 to 3 influences summing to 1; the tube's far end (x = 3) is
	// the last bone's.
	ASSERT_EQ(spModel->m_lspClusters.Len(), 1);
	CTM_Cluster* pCluster = spModel->m_lspClusters[0];
	const int nV = pCluster->GetNumVertices();
	// One info entry per vertex is what lets v index both the vertices and the bone infos below.
	ASSERT_EQ(pCluster->GetNumBDVertexInfo(), nV);
	int nFarEnd = 0;
	for (int v = 0; v < nV; v++)
	{
		// The influences of all vertices lie in one array: a vertex owns m_nBones entries starting
		// at m_iBoneInfluence.
		const CTM_BDVertexInfo& VI = pCluster->GetBDVertexInfo()[v];
		ASSERT_GE(VI.m_nBones, 1);
		ASSERT_LE(VI.m_nBones, 3);
		fp32 Sum = 0.0f;
		int iBest = -1;
		// Starting below zero lets the first influence win even with weight 0, so iBest is a real
		// bone after one pass. On equal weights the earlier influence stays.
		fp32 Best = -1.0f;
		for (int k = 0; k < VI.m_nBones; k++)
		{
			const CTM_BDInfluence& I = pCluster->GetBDInfluence()[VI.m_iBoneInfluence + k];
			Sum += I.m_Influence;
			if (I.m_Influence > Best)
			{
				Best = I.m_Influence;
				iBest = I.m_iBone;
			}
		}
		// Three weights that are each off by one byte step, about 0.004, miss 1 by about 0.012,
		// which the tolerance of 0.02 still covers.
		EXPECT_NEAR(Sum, 1.0f, 0.02f) << v; // weights are stored as bytes
		if (pCluster->GetVertices(0)[v].x > 2.9f)
		{
			EXPECT_EQ(iBest, 2) << v;
			nFarEnd++;
		}
	}
	// Without this count the bone check above would pass unnoticed if no vertex lay beyond x =
	// 2.9.
	EXPECT_GE(nFarEnd, 4);
}

TEST(MeshConvert, NodesWithoutClassAndUnknownClassesAreSkipped)
{
	NTestSupport::CTempFolder Temp;
	// The first node has a source but no class, the second a class that is not known. a.ase is
	// never created, so the run can only succeed if the node is skipped before its source is
	// opened.
	NTestSupport::WriteFile(Temp / "none.txt", Script("", {Key("SOURCE", "a.ase"), Key("CLASSNAME", "XRG2XMD")}));
	CZdkBatch Batch;
	EXPECT_EQ(RunZdk(Temp, {Temp / "none.txt"}, Batch, g_pEnv, nullptr), ZDK_EXIT_OK);
	EXPECT_EQ(Count(Batch, "No class-name at node 0"), 1);
	EXPECT_EQ(Count(Batch, "Unknown convert-class: XRG2XMD"), 1);
	EXPECT_EQ(Count(Batch, "Done."), 1);
}

TEST(MeshConvert, LevelsOfDetailAreConsumedOnlyByAWrittenModel)
{
	NTestSupport::CTempFolder Temp;
	NTestSupport::WriteFile(Temp / "tube.ase", TubeScene());
	// A first model to serve as level of detail.
	NTestSupport::WriteFile(Temp / "lod.txt",
		Script("", {Key("CLASSNAME", "ASE2XMD") + Key("SOURCE", "tube.ase") + Key("DEST", "lod1.xmd"),
					   Key("CLASSNAME", "ASE2XMD") + Key("SOURCE", "tube.ase") + Key("DEST", "self.xmd")}));
	CZdkBatch First;
	ASSERT_EQ(RunZdk(Temp, {Temp / "lod.txt"}, First, g_pEnv, nullptr), ZDK_EXIT_OK);
	ASSERT_TRUE(fs::exists(Temp / "lod1.xmd"));

	// A job that names the level but has no source fails and leaves it; the job
	// before it has written its model.
	NTestSupport::WriteFile(Temp / "bad.txt",
		Script("", {Key("CLASSNAME", "ASE2XMD") + Key("SOURCE", "tube.ase") + Key("DEST", "first.xmd"),
					   Key("CLASSNAME", "ASE2XMD") + Key("LOD", "lod1.xmd") + Key("DEST", "x.xmd"),
					   Key("CLASSNAME", "ASE2XMD") + Key("SOURCE", "tube.ase") + Key("DEST", "never.xmd")}));
	// The middle of the three jobs has no SOURCE. The first job's model stays on disk, and
	// never.xmd must be absent because the script stops at the failing node.
	CZdkBatch Bad;
	EXPECT_EQ(RunZdk(Temp, {Temp / "bad.txt"}, Bad, g_pEnv, nullptr), ZDK_EXIT_JOBFAILED);
	EXPECT_EQ(CountPart(Bad, "No SOURCE"), 1);
	EXPECT_EQ(Count(Bad, "Failed to convert: " + (Temp / "bad.txt")), 1);
	EXPECT_TRUE(fs::exists(Temp / "lod1.xmd"));
	EXPECT_TRUE(fs::exists(Temp / "first.xmd"));
	EXPECT_FALSE(fs::exists(Temp / "never.xmd"));

	// A written model consumes its level file, but never its own file.
	NTestSupport::WriteFile(Temp / "good.txt",
		Script("", {Key("CLASSNAME", "ASE2XMD") + Key("SOURCE", "tube.ase") + Key("LOD", "lod1.xmd;self.xmd") +
					   Key("DEST", "self.xmd")}));
	// self.xmd is both a level of detail and the destination, while lod1.xmd is only a level.
	// Deleting every level file after the write would delete the new model too.
	CZdkBatch Good;
	EXPECT_EQ(RunZdk(Temp, {Temp / "good.txt"}, Good, g_pEnv, nullptr), ZDK_EXIT_OK);
	EXPECT_FALSE(fs::exists(Temp / "lod1.xmd"));
	ASSERT_TRUE(fs::exists(Temp / "self.xmd"));
	// Two levels in the result mean that the old self.xmd was taken in as a level before the new
	// model replaced it.
	EXPECT_EQ(NAseFixture::ReadModelFile(Temp / "self.xmd")->m_lspLOD.Len(), 2);
}

TEST(MeshConvert, SurfaceLODSuffixesEachVolumeSurfaceOnce)
{
	// The tube's material Skin finds surface SkinL1 of the surface file; volume B is
	// the only one, limited to Skin, and claims the whole tube only when its surface
	// name is suffixed exactly once.
	NTestSupport::CTempFolder Temp;
	// The volume box encloses the Floor box and hangs on BONE_ROT1, which is node 1, so a volume
	// that matches binds every Floor vertex to that bone alone.
	std::string Scene = "*3DSMAX_ASCIIEXPORT 200\n" + MaterialList("Skin") + BoneHelper("BONE_ROT0", nullptr, CVec3Dfp32(0, 0, 0)) +
						BoneHelper("BONE_ROT1", "BONE_ROT0", CVec3Dfp32(1, 0, 0)) +
						BoxObject("Floor", nullptr, CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1), 0) +
						BoxObject("VOL,SURF Skin", "BONE_ROT1", CVec3Dfp32(-1, -1, -1), CVec3Dfp32(2, 2, 2));
	NTestSupport::WriteFile(Temp / "box.ase", Scene);
	NTestSupport::WriteFile(Temp / "surf.txt",
		R"({ "CLASSNAME" "SURFACE" "NAME" "SkinL1"
  { "CLASSNAME" "TLAYER" "TEXTURE" "skin" } }
)");
	const std::string Common = Key("CLASSNAME", "ASE2XMD") + Key("SOURCE", "box.ase") + Key("SURFACES", "surf.txt");
	// The two jobs differ only in whether SURFLOD stands before or after SKELETON. The suffix has
	// to reach the volume's surface in both orders, and must not be added twice, as in SkinL1L1.
	NTestSupport::WriteFile(Temp / "lod.txt",
		Script("", {Common + Key("SURFLOD", "1") + Key("SKELETON", "box.ase") + Key("DEST", "before.xmd"),
					   Common + Key("SKELETON", "box.ase") + Key("SURFLOD", "1") + Key("DEST", "after.xmd")}));
	CZdkBatch Batch;
	ASSERT_EQ(RunZdk(Temp, {Temp / "lod.txt"}, Batch, g_pEnv, nullptr), ZDK_EXIT_OK);
	EXPECT_EQ(Count(Batch, "Surface LOD: L1"), 2);
	for (const char* pDest : {"before.xmd", "after.xmd"})
	{
		TPtr<CTriangleMesh> spModel = NAseFixture::ReadModelFile(Temp / pDest);
		ASSERT_EQ(spModel->m_lspClusters.Len(), 1) << pDest;
		CTM_Cluster* pCluster = spModel->m_lspClusters[0];
		EXPECT_EQ(spModel->m_lspSurfaces[pCluster->m_iSurface]->m_Name.UpperCase(), "SKINL1");
		for (int v = 0; v < pCluster->GetNumBDVertexInfo(); v++)
		{
			const CTM_BDVertexInfo& VI = pCluster->GetBDVertexInfo()[v];
			// A single influence shows that the volume claimed the vertex; the next check shows
			// that it did so for BONE_ROT1.
			ASSERT_EQ(VI.m_nBones, 1) << pDest;
			EXPECT_EQ(pCluster->GetBDInfluence()[VI.m_iBoneInfluence].m_iBone, 1) << pDest;
		}
	}
}

TEST(MeshConvert, BadScenesFailTheJob)
{
	NTestSupport::CTempFolder Temp;
	const std::string Tube = TubeScene();
	// The tube scene is complete, so the one thing wrong here is the added box, whose parent bone
	// is not in the scene.
	NTestSupport::WriteFile(Temp / "orphan.ase",
		Tube + BoxObject("STRAY", "BONE_NOSUCH", CVec3Dfp32(0, 0, 0), CVec3Dfp32(1, 1, 1)));
	NTestSupport::WriteFile(Temp / "slot.ase", BoneHelper("BONE_ROT200", nullptr, CVec3Dfp32(0, 0, 0)));
	NTestSupport::WriteFile(Temp / "broken.ase", MaterialList("Skin"));
	struct CCase
	{
		const char* m_pScript;
		std::string m_Keys;
		const char* m_pMessage;
	};
	// Each case breaks one thing. format.txt has no SOURCE either, so its expected message also
	// requires that the vertex format is refused before the missing source is reported.
	const CCase lCases[] = {
		{"orphan.txt", Key("SOURCE", "tube.ase") + Key("SKELETON", "orphan.ase"),
			"Undefined parent-bone (BONE_NOSUCH) for geometry object STRAY "},
		{"slot.txt", Key("SOURCE", "tube.ase") + Key("SKELETON", "slot.ase"), "Invalid rotation slot 200"},
		{"broken.txt", Key("SOURCE", "broken.ase"), "No meshes."},
		{"format.txt", Key("VERTEXFORMAT", "12"), "Invalid vertex-format."},
		{"nodest.txt", Key("SOURCE", "tube.ase"), "No DEST"},
	};
	NTestSupport::WriteFile(Temp / "tube.ase", Tube);
	// A script cut off inside its job node.
	NTestSupport::WriteFile(Temp / "cut.txt", R"({
"CLASSNAME" "MESHCONVERT"
{ "CLASSNAME" "ASE2XMD" "SOURCE"
)");
	CZdkBatch Cut;
	// The text ends after the key name SOURCE, with no value and no closing braces. That must
	// count as a failed job, not as an empty script.
	EXPECT_EQ(RunZdk(Temp, {Temp / "cut.txt"}, Cut, g_pEnv, nullptr), ZDK_EXIT_JOBFAILED);
	EXPECT_EQ(Count(Cut, "Failed to convert: " + (Temp / "cut.txt")), 1);
	for (const CCase& Case : lCases)
	{
		std::string Keys = Key("CLASSNAME", "ASE2XMD") + Case.m_Keys;
		// The other cases get a DEST so that they fail for their own reason and not for a missing
		// destination.
		if (std::string(Case.m_pScript) != "nodest.txt")
			Keys += Key("DEST", "out.xmd");
		NTestSupport::WriteFile(Temp / Case.m_pScript, Script("", {Keys}));
		CZdkBatch Batch;
		EXPECT_EQ(RunZdk(Temp, {Temp / Case.m_pScript}, Batch, g_pEnv, nullptr), ZDK_EXIT_JOBFAILED) << Case.m_pScript;
		EXPECT_EQ(Count(Batch, "Failed to convert: " + (Temp / Case.m_pScript)), 1) << Case.m_pScript;
		EXPECT_GE(CountPart(Batch, Case.m_pMessage), 1) << Case.m_pScript;
		// All cases share this destination name and folder, so a model wrongly written by one case
		// would also make the later ones fail.
		EXPECT_FALSE(fs::exists(Temp / "out.xmd")) << Case.m_pScript;
	}
}

TEST(MeshConvert, ACompressedSetIsNotCompressedAgain)
{
	NTestSupport::CTempFolder Temp;
	const std::string Path = Temp / "Idle.xsa";
	WritePlainSet(Path);
	CZdkBatch Batch;
	// The set is given to zdk directly, without a script, and is rewritten in place under the same
	// path.
	ASSERT_EQ(RunZdk(Temp, {Path}, Batch, g_pEnv, nullptr), ZDK_EXIT_OK);
	EXPECT_EQ(Count(Batch, "Original memory 0, Remaining memory 0"), 1);
	{
		CDataFile DFile;
		DFile.Open(Path.c_str());
		// Finding this entry proves that the file now holds the compressed form, which is what the
		// second run has to refuse.
		EXPECT_TRUE(DFile.GetNext("COMPRESSEDANIMATIONSET2"));
		DFile.Close();
	}

	// Read between the two runs, so the last check can show that the refused run left the file
	// unchanged byte for byte.
	const std::vector<uint8> lCompressed = NTestSupport::ReadBytes(Path);
	CZdkBatch Again;
	EXPECT_EQ(RunZdk(Temp, {Path}, Again, g_pEnv, nullptr), ZDK_EXIT_JOBFAILED);
	EXPECT_EQ(CountPart(Again, "Invalid animation file, FileName "), 1);
	EXPECT_EQ(Count(Again, "Failed to convert: " + Path), 1);
	EXPECT_EQ(NTestSupport::ReadBytes(Path), lCompressed);
}

TEST(MeshConvert, AModelsFolderIsRewrittenInListingOrder)
{
	NTestSupport::CTempFolder Temp;
	const fs::path Root = fs::path(std::string(Temp / "Models")) / "Characters";
	fs::create_directories(Root / "sub");
	WritePlainSet((Root / "a.xsa").string());
	WritePlainSet((Root / "locked.xsa").string());
	NTestSupport::WriteFile((Root / "sub/tube.ase").string(), TubeScene());
	NTestSupport::WriteFile((Root / "sub/conv.txt").string(),
		Script("", {Key("CLASSNAME", "ASE2XMD") + Key("SOURCE", "tube.ase") + Key("DEST", "tube.xmd")}));
	CZdkBatch Make;
	// An ordinary conversion supplies a real model for the folder run; its copy locked.xmd puts a
	// second one directly in the root folder.
	ASSERT_EQ(RunZdk(Temp, {(Root / "sub/conv.txt").string()}, Make, g_pEnv, nullptr), ZDK_EXIT_OK);
	fs::copy_file(Root / "sub/tube.xmd", Root / "locked.xmd");
	fs::permissions(Root / "locked.xsa", fs::perms::owner_read | fs::perms::group_read);
	fs::permissions(Root / "locked.xmd", fs::perms::owner_read | fs::perms::group_read);
	const std::vector<uint8> lLocked = NTestSupport::ReadBytes((Root / "locked.xsa").string());

	CZdkBatch Batch;
	// The result is kept and checked only after the permissions are restored, so the files do not
	// stay read-only when a check fails.
	const int Result = RunZdk(Temp, {Root.string()}, Batch, g_pEnv, nullptr);
	// The walk is given the upper-cased path and resolves its case on disk.
	std::vector<std::string> lWalked;
	// Takes the lines that begin with eight spaces and name the folder, then cuts everything
	// before CHARACTERS. This removes the temporary path and leaves entries such as
	// CHARACTERS\a.xsa, the form in which the expected list is built.
	for (const std::string& Line : Batch.m_lLog)
		if (Line.rfind("        ", 0) == 0 && Line.find("CHARACTERS") != std::string::npos)
			lWalked.push_back(Line.substr(Line.find("CHARACTERS")));
	fs::permissions(Root / "locked.xsa", fs::perms::owner_all);
	fs::permissions(Root / "locked.xmd", fs::perms::owner_all);
	EXPECT_EQ(Result, ZDK_EXIT_OK);
	// Two files are read-only, yet the message is expected once. The exit code stays OK, so a file
	// that cannot be written does not fail the folder run.
	EXPECT_EQ(Count(Batch, "        Unable to write file."), 1);
	EXPECT_EQ(Count(Batch, "FNISS!"), 1);
	EXPECT_EQ(NTestSupport::ReadBytes((Root / "locked.xsa").string()), lLocked);
	// The rewritten model reads back with its skeleton-less single cluster.
	EXPECT_EQ(NAseFixture::ReadModelFile((Root / "sub/tube.xmd").string())->m_lspClusters.Len(), 1);
	// No temporary file may remain beside the rewritten model.
	EXPECT_FALSE(fs::exists((Root / "sub/tube.xmd.tmp").string()));

	// Listing order, folders where they are listed.
	std::vector<std::string> lExpected;
	// A std::function is used because the lambda calls itself by name. _Dir is the real path to
	// read, _Shown the path as the log prints it.
	std::function<void(const fs::path&, const std::string&)> List = [&](const fs::path& _Dir, const std::string& _Shown) {
		// The order of a directory listing is not fixed, so the expected list is read from the
		// disk instead of being written out here.
		CDirectoryNode D;
		D.ReadDirectory((_Dir / "*.*").string().c_str());
		for (int i = 0; i < D.GetFileCount(); i++)
		{
			const std::string Name = D.GetFileName(i).Str();
			// A folder is entered at its place in the listing, so its files come before the
			// entries listed after it. The continue keeps the folder itself out of the list,
			// whatever its extension.
			if (D.IsDirectory(i))
			{
				// Following "." or ".." would recurse without end or leave the tree.
				if (Name != "." && Name != "..")
					List(_Dir / Name, _Shown + "\\" + Name);
				continue;
			}
			const std::string Ext = CStr(Name.c_str()).GetFilenameExtension().UpperCase().Str();
			if (Ext == "XSA" || Ext == "XMD")
				lExpected.push_back(_Shown + "\\" + Name);
		}
	};
	List(Root, "CHARACTERS");
	EXPECT_EQ(lWalked, lExpected);
	// Four files qualify: a.xsa, locked.xsa, locked.xmd and sub/tube.xmd. The lower bound keeps
	// two empty lists from passing as equal.
	EXPECT_GE(lWalked.size(), 3u);
}

TEST(MeshConvert, OnlyCapitalOGRKeysAreDropped)
{
	// Scripts upper-case their key names; a node made in code keeps its letter case.
	NTestSupport::CTempFolder Temp;
	NTestSupport::WriteFile(Temp / "tube.ase", TubeScene());
	// The conversion runs inside the test process here, so the test itself sets up the system and
	// surface context, and keeps both alive until the mesh is gone.
	NTestSupport::CSystemScope System;
	NTestSupport::CSurfaceContextScope Surfaces;
	TPtr<CKeyContainerNode> spNode = new CKeyContainerNode;
	spNode->GetKeys()->AddKey("SOURCE", "tube.ase");
	spNode->GetKeys()->AddKey("DEST", "tube.xmd");
	spNode->GetKeys()->AddKey("OGR_X", "1");
	spNode->GetKeys()->AddKey("ogr_y", "2");
	spNode->GetKeys()->AddKey("Ogr_z", "3");
	TPtr<CTriangleMesh> spMesh = new CTriangleMesh;
	// The first argument is the folder against which the relative SOURCE and DEST are resolved.
	// The temporary string behind c_str() lives until the call has returned.
	spMesh->Convert_ASE2XMD((Temp / "").c_str(), spNode);
	EXPECT_LT(spMesh->m_Keys.GetKeyIndex("OGR_X"), 0);
	EXPECT_GE(spMesh->m_Keys.GetKeyIndex("ogr_y"), 0);
	EXPECT_GE(spMesh->m_Keys.GetKeyIndex("Ogr_z"), 0);
	EXPECT_TRUE(fs::exists(Temp / "tube.xmd"));
}

TEST(MeshConvert, NodeKeysWinOverTheScriptWideFolders)
{
	// The script-wide surface file does not exist: a node with its own SURFACES never
	// reads it. An absolute DEST is used as it is, whatever the XMD path.
	NTestSupport::CTempFolder Temp;
	NTestSupport::WriteFile(Temp / "tube.ase", TubeScene());
	NTestSupport::WriteFile(Temp / "surf.txt",
		R"({ "CLASSNAME" "SURFACE" "NAME" "Skin"
  { "CLASSNAME" "TLAYER" "TEXTURE" "skin" } }
)");
	fs::create_directories(Temp / "abs");
	const std::string Dest = Temp / "abs/tube.xmd";
	// The nowhere/ folder is never created, so putting XMDPATH before the absolute DEST would make
	// the first job fail. Its SURFACES value ends in a semicolon, and the empty entry after it
	// must not be taken for a file.
	NTestSupport::WriteFile(Temp / "keys.txt",
		Script(Key("SURFACES", "missing.txt") + Key("XMDPATH", "nowhere/"),
			{Key("CLASSNAME", "ASE2XMD") + Key("SOURCE", "tube.ase") + Key("SURFACES", "surf.txt;") + Key("DEST", Dest),
				Key("CLASSNAME", "ASE2XMD") + Key("SOURCE", "tube.ase") + Key("DEST", Dest)}));
	CZdkBatch Batch;
	// The failure comes from the second node. Only the first gets as far as writing, which is why
	// the Writing line is expected once although both name the same DEST.
	EXPECT_EQ(RunZdk(Temp, {Temp / "keys.txt"}, Batch, g_pEnv, nullptr), ZDK_EXIT_JOBFAILED);
	EXPECT_EQ(Count(Batch, "Writing " + Dest), 1);
	EXPECT_EQ(Count(Batch, "Using surface: Skin"), 1);
	// The second node falls back on the missing script-wide file.
	EXPECT_EQ(CountPart(Batch, "missing.txt"), 1);
	EXPECT_TRUE(fs::exists(Dest));
}
