// The animation-set job: a dropped plain ".XSA" becomes a compressed set that
// evaluates like the source; a compressed one fails to read and is left alone.
#include "../Shared/Ulv/Xr/XRAnimGraph/AnimGraphTestSupport.h"
#include "CompileStepSupport.h"
#include "TestSupport.h"
#include "MMisc.h"
#include "XRAnimCompressed.h"
#include "LogCapture.h"
#include "Misc/MRegistry.h"
#include "XRAnimGraphCompiler.h"
#include "ZDK_CommandLine.h"
#include "ZdkRunSupport.h"

#include <gtest/gtest.h>

using namespace NZdkTest;

namespace
{
// A plain set: one keyframe sequence of 12 frames with two rotation tracks and a
// movement track, an event on frame 4.
TPtr<CXR_Anim_Base> MakePlainSet()
{
	TPtr<CXR_Anim_Sequence> spSeq = new CXR_Anim_Sequence;
	spSeq->m_Name = "Swing";
	for (int i = 0; i < 12; i++)
	{
		TPtr<CXR_Anim_Keyframe> spFrame = new CXR_Anim_Keyframe;
		spFrame->m_DataKey.m_Time = 0.1f;
		spFrame->m_lRotKeys.SetLen(2);
		CQuatfp32 q(std::sin(0.1f * fp32(i)), 0.0f, 0.0f, 1.0f);
		q.Normalize();
		spFrame->m_lRotKeys[0].m_Rot = q;
		spFrame->m_lRotKeys[1].m_Rot = CQuatfp32(0, 0, 0, 1);
		spFrame->m_lMoveKeys.SetLen(1);
		spFrame->m_lMoveKeys[0].m_Move = CVec3Dfp32(fp32(i), 0.0f, 0.0f);
		spSeq->AddFrame(spFrame);
	}
	spSeq->GetFrame(4)->m_DataKey.m_Params[1] = 3;
	spSeq->Initialize();
	TPtr<CXR_Anim_Base> spSet = new CXR_Anim_Base;
	spSet->AddSequence(spSeq.Get());
	return spSet;
}
} // namespace

TEST(CompileAnim, ADroppedSetIsReplacedByItsCompressedForm)
{
	NTestSupport::CTempFolder Temp;
	const std::string Path = Temp / "Swing.xsa";
	TPtr<CXR_Anim_Base> spSource = MakePlainSet();
	spSource->WriteFile(Path.c_str(), 3);

	CZdkBatch Batch;
	EXPECT_EQ(RunZdk(Temp, {Path}, Batch, "ZDK_BEEP=0\n", nullptr), ZDK_EXIT_OK);
	EXPECT_EQ(Count(Batch, "Optimizing animation container " + Path + "..."), 1);
	EXPECT_EQ(Count(Batch, "  Swing:  Culled 5  Remaining 7"), 1);
	EXPECT_TRUE(HasPrefix(Batch, "Original memory ")) << "no memory line";
	EXPECT_FALSE(std::filesystem::exists(Path + ".tmp"));

	TPtr<CXR_Anim_Base> spProbe = new CXR_Anim_Base;
	TPtr<CXR_Anim_Base> spRead = spProbe->ReadAnyFile(Path.c_str(), 0);
	CXR_Anim_Compressed* pComp = dynamic_cast<CXR_Anim_Compressed*>(spRead.Get());
	ASSERT_NE(pComp, nullptr);
	ASSERT_EQ(pComp->m_lspSequences.Len(), 1);
	CXR_Anim_SequenceData* pSeq = pComp->GetSequence(0);
	CXR_Anim_SequenceData* pSrc = spSource->GetSequence(0);
	EXPECT_FLOAT_EQ(pSeq->GetDuration(), pSrc->GetDuration());
	for (fp32 t = 0.0f; t < 1.1f; t += 0.07f)
	{
		CQuatfp32 a[2], b[2];
		CVec3Dfp32 ma, mb;
		pSeq->Eval(t, a, 2, &ma, 1);
		pSrc->Eval(t, b, 2, &mb, 1);
		EXPECT_GT(M_Fabs(a[0].DotProd(b[0])), 0.999f) << t;
		EXPECT_NEAR(ma.k[0], mb.k[0], 0.05f) << t;
	}
	// The event survives.
	fp32 t = 0.0f;
	const CXR_Anim_DataKey* pKey = pSeq->GetEvents(t, -1.0f, 4);
	ASSERT_NE(pKey, nullptr);
	EXPECT_FLOAT_EQ(pKey->m_Time, 0.4f);

	// A second drop fails to read the compressed set and leaves the file as it is.
	std::vector<uint8> lCompressed = NTestSupport::ReadBytes(Path);
	CZdkBatch Again;
	EXPECT_EQ(RunZdk(Temp, {Path}, Again, "ZDK_BEEP=0\n", nullptr), ZDK_EXIT_JOBFAILED);
	EXPECT_EQ(Count(Again, "Failed to convert: " + Path), 1);
	EXPECT_EQ(NTestSupport::ReadBytes(Path), lCompressed);
}

TEST(CompileAnim, ADamagedSetFailsAndIsKept)
{
	NTestSupport::CTempFolder Temp;
	const std::string Path = Temp / "Bad.xsa";
	NTestSupport::WriteFile(Path, "not a data file");
	CZdkBatch Batch;
	EXPECT_EQ(RunZdk(Temp, {Path}, Batch, "ZDK_BEEP=0\n", nullptr), ZDK_EXIT_JOBFAILED);
	EXPECT_EQ(Count(Batch, "Failed to convert: " + Path), 1);
	EXPECT_EQ(NTestSupport::ReadFile(Path), "not a data file");
}

// ---------------------------------------------------------------------------------
// Animation graphs
// ---------------------------------------------------------------------------------
namespace
{
// The sample hero graph (source, declarations and states files) copied into _Temp.
std::string CopyHeroGraph(const NTestSupport::CTempFolder& _Temp)
{
	for (const char* pName : {"hero.xrg", "hero_decl.xrg", "hero_states.xrg"})
		std::filesystem::copy_file(std::string(ZDK_SAMPLES "/anim/") + pName, _Temp / pName);
	return _Temp / "hero.xrg";
}
} // namespace

TEST(CompileAnim, AGraphSourceCompilesIntoACheckedGraphFile)
{
	NTestSupport::CTempFolder Temp;
	const std::string Source = CopyHeroGraph(Temp);
	const std::string Output = Temp / "hero.xag";
	CZdkBatch Batch;
	ASSERT_EQ(RunZdk(Temp, {Source}, Batch, "ZDK_BEEP=0\n", nullptr), ZDK_EXIT_OK);
	EXPECT_EQ(Count(Batch, "Writing '" + Output + "'."), 1);
	EXPECT_EQ(Count(Batch, "(AnimGraphCompiler) '" + Source + "' Done!"), 1);
	EXPECT_TRUE(std::filesystem::exists(Temp / "hero.log"));
	EXPECT_TRUE(std::filesystem::exists(Temp / "hero (Write).log"));

	// The stored entries: the twenty names in order, each of layout version 0x0100;
	// the Small tables hold nothing, the start action's hash entry is stored as
	// 51 64 39 CC 00 00 FF FF.
	std::vector<NAnimGraphTest::CEntry> lEntries = NAnimGraphTest::ReadEntries(Output);
	const std::vector<std::string> lNames = {"NAME", "FULLSTATES", "SMALLSTATES", "FULLANIMLAYERS", "SMALLANIMLAYERS",
		"ANIMLAYERSMAP", "FULLACTIONS", "SMALLACTIONS", "ACTIONSMAP", "NODES", "EFFECTS", "CALLBACKPARAMS",
		"STATECONSTANTS", "ACTIONHASHENTRIES", "EXPORTEDACTIONNAMES", "EXPORTEDSTATENAMES", "EXPORTEDPROPERTYNAMES",
		"EXPORTEDOPERATORNAMES", "EXPORTEDEFFECTNAMES", "EXPORTEDSTATECONSTNAMES"};
	ASSERT_EQ(lEntries.size(), lNames.size());
	for (size_t i = 0; i < lNames.size(); i++)
	{
		EXPECT_EQ(lEntries[i].m_Name, lNames[i]);
		EXPECT_EQ(lEntries[i].m_User2, 0x0100) << lNames[i];
	}
	EXPECT_EQ(NAnimGraphTest::FindEntry(lEntries, "FULLSTATES")->m_User1, 3);
	for (const char* pSmall : {"SMALLSTATES", "SMALLANIMLAYERS", "SMALLACTIONS"})
		EXPECT_EQ(NAnimGraphTest::FindEntry(lEntries, pSmall)->m_User1, 0) << pSmall;
	const std::vector<uint8>& lHash = NAnimGraphTest::FindEntry(lEntries, "ACTIONHASHENTRIES")->m_Data;
	ASSERT_GE(lHash.size(), 8u);
	EXPECT_EQ(std::vector<uint8>(lHash.begin(), lHash.begin() + 8),
		(std::vector<uint8>{0x51, 0x64, 0x39, 0xCC, 0x00, 0x00, 0xFF, 0xFF}));

	spCXRAG spGraph = new CXRAG;
	ASSERT_TRUE(spGraph->ReadFile(Output.c_str()));
	const CXRAG& G = *spGraph;
	EXPECT_STREQ(G.m_Name.Str(), "HeroGraph");
	// GROUNDED is neither targeted nor exporting: IDLE, WALK and JUMP are kept.
	ASSERT_EQ(G.m_lFullStates.Len(), 3);
	EXPECT_STREQ(G.m_lExportedStateNames[0].Str(), "IDLE");
	EXPECT_EQ(G.m_lSmallStates.Len() + G.m_lSmallActions.Len() + G.m_lSmallAnimLayers.Len(), 0);
	for (int i = 0; i < G.m_liAnimLayersMap.Len(); i++)
		EXPECT_EQ(G.m_liAnimLayersMap[i], i);
	for (int i = 0; i < G.m_liActionsMap.Len(); i++)
		EXPECT_EQ(G.m_liActionsMap[i], i);
	// Hash entry 0 is the start action, stored as 51 64 39 CC 00 00 FF FF.
	ASSERT_EQ(G.m_lActionHashEntries.Len(), G.m_lExportedActionNames.Len());
	EXPECT_EQ(G.m_lActionHashEntries[0].m_Key, 0xCC396451u);
	EXPECT_EQ(G.m_lActionHashEntries[0].m_iAction, 0);
	EXPECT_EQ(G.m_lActionHashEntries[0].m_iReserved, -1);
	for (int i = 1; i < G.m_lActionHashEntries.Len(); i++)
		EXPECT_EQ(G.m_lActionHashEntries[i].m_Key, StringToHash(G.m_lExportedActionNames[i].Str())) << i;
	EXPECT_EQ(G.m_lFullActions[0].m_iTargetState, 0);
	EXPECT_EQ(G.CheckConsistency(false), CStr());

	// A second run writes the same bytes.
	const std::vector<uint8> lFirst = NTestSupport::ReadBytes(Output);
	CZdkBatch Again;
	ASSERT_EQ(RunZdk(Temp, {Source}, Again, "ZDK_BEEP=0\n", nullptr), ZDK_EXIT_OK);
	EXPECT_EQ(NTestSupport::ReadBytes(Output), lFirst);
}

TEST(CompileAnim, ABrokenGraphSourceFailsAndWritesNothing)
{
	NTestSupport::CTempFolder Temp;
	const std::string Source = CopyHeroGraph(Temp);
	// The states file names a target that does not exist.
	std::string States = NTestSupport::ReadFile(Temp / "hero_states.xrg");
	const size_t At = States.find("*TARGETSTATE WALK");
	ASSERT_NE(At, std::string::npos);
	States.replace(At, 17, "*TARGETSTATE WALKX");
	NTestSupport::WriteFile(Temp / "hero_states.xrg", States);

	CZdkBatch Batch;
	EXPECT_EQ(RunZdk(Temp, {Source}, Batch, "ZDK_BEEP=0\n", nullptr), ZDK_EXIT_JOBFAILED);
	EXPECT_EQ(Count(Batch, "(AnimGraphCompiler) ERROR: Undefined target state 'WALKX' (IDLE . ACTION0)."), 1);
	EXPECT_EQ(Count(Batch, "(AnimGraphCompiler) Failed to convert '" + Source + "'."), 1);
	EXPECT_EQ(Count(Batch, "Failed to convert: " + Source), 1);
	EXPECT_FALSE(std::filesystem::exists(Temp / "hero.xag"));
}

// Every truncation of the sample's states file: the compile succeeds or ends with its
// failed line, and a compiled graph is consistent.
TEST(CompileAnim, EveryTruncationOfTheSampleStatesCompilesOrFails)
{
	NTestSupport::CLogCapture Log;
	NTestSupport::CTempFolder Temp;
	const std::string Source = CopyHeroGraph(Temp);
	const std::string States = NTestSupport::ReadFile(Temp / "hero_states.xrg");
	spCRegistry spReg(new CRegistry_Dynamic);
	spReg->XRG_Read(Source.c_str());
	int nCompiled = 0;
	for (size_t n = 0; n <= States.size(); n++)
	{
		NTestSupport::WriteFile(Temp / "hero_states.xrg", States.substr(0, n));
		Log.Clear();
		CXRAG_Compiler Compiler;
		spCXRAG spGraph = new CXRAG;
		CStr Output;
		const bool bOk = Compiler.Compile(spReg->GetChild(0), spGraph, Source.c_str(), Output);
		const std::vector<std::string> l = Log.Lines("(AnimGraphCompiler) ");
		ASSERT_FALSE(l.empty()) << n;
		EXPECT_EQ(l.back(), bOk ? "(AnimGraphCompiler) '" + Source + "' Done!"
								: "(AnimGraphCompiler) Failed to convert '" + Source + "'.")
			<< n;
		if (bOk)
		{
			EXPECT_EQ(spGraph->CheckConsistency(false), CStr()) << n;
			nCompiled++;
		}
	}
	// The whole file compiles (and whatever of it still parses as the same states).
	EXPECT_GE(nCompiled, 1);
}

// A graph file that cannot be written fails the job, though the compile succeeded.
TEST(CompileAnim, AGraphFileThatCannotBeWrittenFailsTheJob)
{
	NTestSupport::CTempFolder Temp;
	const std::string Source = CopyHeroGraph(Temp);
	std::string Text = NTestSupport::ReadFile(Source);
	const size_t At = Text.find("*NAME HeroGraph");
	ASSERT_NE(At, std::string::npos);
	Text.insert(At, "*OUTPUTFILE \"Missing/Folder/hero.xag\"\n\t");
	NTestSupport::WriteFile(Source, Text);
	CZdkBatch Batch;
	EXPECT_EQ(RunZdk(Temp, {Source}, Batch, "ZDK_BEEP=0\n", nullptr), ZDK_EXIT_JOBFAILED);
	EXPECT_EQ(Count(Batch, "Writing '" + Temp / "Missing/Folder/hero.xag" + "'."), 1);
	EXPECT_EQ(Count(Batch, "Failed to convert: " + Source), 1);
}
