// The particle-template model on the effect bench with a template folder of the test:
// creation, the retry rules of the load, the system kinds, the time step, duplicates,
// the bounding box, the folder and file lookup, the surface precache, refused names
// and unreadable files.
#include "FxFrame.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "TestSystem.h"
#include "WModel_Trunno.h"

#include "Vav/VavRenderers.h"
#include "Vav/VavSystem.h"
#include "Vav/VavTestSupport.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <filesystem>
#include <string>

namespace
{
// The literal is split after \xA7 because a hex escape takes every hex digit that follows, and the
// "cf80" behind it would otherwise be read as part of the same character.
const std::string kW = "\xA7" "cf80WARNING: VAV: ";

// A burst of NumParts particles from (0, 0, 0) moving along +x at 1 unit per internal
// time unit (no damping), drawn as quads with DotParticle.
std::string Effect(const std::string& _Name, const std::string& _SysType, const std::string& _Rendering = "*Rendering { *Type 1 *Surface DotParticle }")
{
	// The pieces go in as they are, so an empty _Rendering gives an effect with no Rendering block
	// at all. The NoRend case of the failure table relies on that.
	return "*" + _Name + "\n{\n*SysType\n{\n" + _SysType +
		"\n}\n*PosEmitter { *Pos { *Type 1001 } }\n*DirEmitter { *Dir { *Type 2001 *Envelopes { *X { *Type 1 *Params \"1\" } "
		"*Y { *Type 1 *Params \"0\" } *Z { *Type 1 *Params \"0\" } *S { *Type 1 *Params \"1\" } } } }\n" +
		_Rendering + "\n}\n";
}
// Version 1 is what the loader accepts; the failure table shows 2 and a left-out version being
// turned down. Damp 0 keeps the speed constant, so a particle's x grows in proportion to the time
// passed.
const char* const kGood = "*VavVersion 1\n*Age 10\n*NumParts 2\n*SystemFlags 4\n*Damp 0";

// Members are built in the order of declaration and destroyed in reverse, so the frame goes before
// the folder and the test system it works with, and what was put aside under "SYSTEM" is dealt
// with last. Keep that order when adding members.
class VavTrunnoTest : public ::testing::Test
{
protected:
	NTestSupport::CPutAside m_AsideSystem{"SYSTEM"};
	NTestSupport::CSystemScope m_System;
	NTestSupport::CTempFolder m_Folder;
	NFxFrame::CFxFrame m_Frame;

	void SetUp() override
	{
		std::filesystem::create_directories(m_Folder.m_Path + "/Vav");
		m_System.m_pSystem->m_spEnv->SetKey("VAV_PATH", (m_Folder.m_Path + "/").c_str());
	}
	void WriteTemplate(const std::string& _File, const std::string& _Effects)
	{
		// Rewriting a file under the same name replaces the whole template, so each call must pass
		// every effect the file is to hold.
		NTestSupport::WriteFile(m_Folder.m_Path + "/Vav/" + _File, "*VAV\n{\n" + _Effects + "}\n");
	}
	// Gives null when the class name yields another type. The local sp keeps the model alive until
	// the returned pointer has taken its own reference.
	TPtr<CXR_Model_Vav_Trunno> Create(const char* _pKeys)
	{
		TPtr<CXR_Model> sp = NFxFrame::CFxFrame::CreateModel("CXR_Model_Vav_Trunno", _pKeys);
		return TPtr<CXR_Model_Vav_Trunno>(dynamic_cast<CXR_Model_Vav_Trunno*>(sp.Get()));
	}
	// The model instance stays in m_Frame's holder between calls, so successive calls advance one
	// and the same particle system. A test that wants a fresh instance sets the holder to null
	// first.
	std::vector<NFxFrame::CFxQueued> Frame(CXR_Model* _pModel, fp32 _Time)
	{
		NFxFrame::CFxAnimState S;
		S.m_Time = _Time;
		return m_Frame.Render(_pModel, S);
	}
	// Compares whole lines, and counts from the last time the console was cleared, so lines
	// printed during Create are included unless a test clears them.
	int Count(const std::string& _Line) const
	{
		return int(std::count(m_Frame.m_lConsole.begin(), m_Frame.m_lConsole.end(), _Line));
	}
	CVavInstance* Instance() { return dynamic_cast<CVavInstance*>(m_Frame.Holder().Get()); }
	// Returns -1 when there is no instance, system or particle. The expected positions are all 0
	// or more, so a lost particle cannot pass for a correct one.
	fp32 ParticleX()
	{
		CVavInstance* p = Instance();
		if (!p || !p->m_pSystem)
			return -1.0f;
		std::vector<vav::CVavParticle*> l = NVavTest::Walk(*p->m_pSystem);
		return l.empty() ? -1.0f : NVavTest::Position(*p->m_pSystem, *l[0]).x;
	}
};
} // namespace

TEST_F(VavTrunnoTest, GoodLoadDrawsAndRegistersTheSurface)
{
	WriteTemplate("Fire.vav", Effect("Fire", kGood));
	TPtr<CXR_Model_Vav_Trunno> sp = Create("NA=Fire");
	ASSERT_TRUE(sp);
	EXPECT_EQ(Count("VAV: CXR_Model_Vav_Trunno..."), 1);
	// The surface is known before the first frame.
	const int ID = m_Frame.m_spSC->GetSurfaceID("DotParticle");
	bool bListed = false;
	for (int i = 0; i < sp->m_liSurfaces.Len(); i++)
		bListed |= (sp->m_liSurfaces[i] == ID);
	EXPECT_TRUE(bListed);
	// Without a system the box is +-256.
	CBox3Dfp32 Box;
	sp->GetBound_Box(Box);
	EXPECT_EQ(Box.m_Min.k[0], -256.0f);
	EXPECT_EQ(Box.m_Max.k[2], 256.0f);
	std::vector<NFxFrame::CFxQueued> lQ = Frame(sp, 1.0f);
	EXPECT_EQ(Count("VAV: Loading completed..."), 1);
	ASSERT_EQ(lQ.size(), 1u);
	EXPECT_EQ(lQ[0].m_nVertices, 4);
	EXPECT_EQ(lQ[0].m_Surface, "DotParticle");
	Frame(sp, 1.5f);
	EXPECT_EQ(Count("VAV: Loading completed..."), 1);
	// With a system: its bounds.
	NFxFrame::CFxAnimState S;
	CXR_AnimStateRec A = m_Frame.AnimState(S);
	// The calls differ in the anim state: the earlier one passed none and got the default box,
	// while this one leads the model to the loaded system.
	sp->GetBound_Box(Box, &A);
	CVec3Dfp32 Min, Max;
	Instance()->m_pSystem->getBoundBox(Min, Max);
	EXPECT_EQ(Box.m_Min.k[0], Min.k[0]);
	EXPECT_EQ(Box.m_Max.k[0], Max.k[0]);
	// Shows that the system's own bounds differ from the 256 default, so the two equalities above
	// cannot be met by the fallback box.
	EXPECT_LT(Box.m_Max.k[0], 256.0f);
}

TEST_F(VavTrunnoTest, MissingFileIsTriedOnThreeFrames)
{
	TPtr<CXR_Model_Vav_Trunno> sp = Create("NA=Missing");
	const std::string NotFound = kW + "Template file not found: Missing.vav";
	const std::string Failed = "\xA7" "cf80WARNING: VAV failed to load Missing";
	EXPECT_EQ(Count(NotFound), 1); // the surface pre-load
	// Each of these frames looks for the file once more: with the line from creation the count
	// runs 2, 3, 4, and the final failure is not yet reported.
	for (int f = 0; f < 3; f++)
	{
		EXPECT_TRUE(Frame(sp, fp32(f)).empty());
		EXPECT_EQ(Count(NotFound), 2 + f);
		EXPECT_EQ(Count(Failed), 0);
	}
	for (int f = 3; f < 8; f++)
		Frame(sp, fp32(f));
	// Still 4 after five more frames: the attempts are used up, and the failure is reported a
	// single time instead of on every frame.
	EXPECT_EQ(Count(NotFound), 4);
	EXPECT_EQ(Count(Failed), 1);
	// Created anew: three more attempts, and the file now there loads.
	WriteTemplate("Missing.vav", Effect("Missing", kGood));
	// The holder still has the instance that gave up, so it is creating the model again that makes
	// the next frame load.
	sp->Create("NA=Missing");
	Frame(sp, 9.0f);
	EXPECT_EQ(Count("VAV: Loading completed..."), 1);
	EXPECT_EQ(Count(Failed), 1);
}

TEST_F(VavTrunnoTest, LoadFailuresTable)
{
	struct Case
	{
		const char* m_pName;
		std::string m_File;
		std::string m_Line;
		// The count includes the surface pre-load during Create. "Other" gives 4, one from the
		// pre-load and three from the frames, as for a missing file. A version mismatch appears
		// once and is not repeated on later frames. NoRend ends with a system, so its load is not
		// retried either.
		int m_nLines; // after eight frames
		bool m_bSystem;
	} lCases[] = {
		{"V2", Effect("V2", "*VavVersion 2\n*NumParts 2"), kW + "Version mismatch for V2", 1, false},
		{"V0", Effect("V0", "*NumParts 2"), kW + "Version mismatch for V0", 1, false},
		{"NoSys", "*NoSys { *Rendering { *Type 1 } }\n", kW + "SysType not found...", 3, false},
		{"Other", Effect("Another", kGood), kW + "Other not found...", 4, false},
		{"NoRend", Effect("NoRend", kGood, ""), kW + "Rendering not found...", 2, true},
	};
	for (const Case& C : lCases)
	{
		// Cleared before Create, so that the lines of the surface pre-load count towards the
		// expected number.
		m_Frame.m_lConsole.clear();
		// Without this the next model would be rendered with the instance left by the previous
		// case, whose load is already settled.
		m_Frame.Holder() = nullptr;
		WriteTemplate(std::string(C.m_pName) + ".vav", C.m_File);
		TPtr<CXR_Model_Vav_Trunno> sp = Create((std::string("NA=") + C.m_pName).c_str());
		int nDrawn = 0;
		for (int f = 0; f < 8; f++)
			nDrawn += int(Frame(sp, fp32(f)).size());
		EXPECT_EQ(Count(C.m_Line), C.m_nLines) << C.m_pName;
		EXPECT_EQ(nDrawn, 0) << C.m_pName;
		ASSERT_TRUE(Instance()) << C.m_pName;
		EXPECT_EQ(Instance()->m_pSystem != nullptr, C.m_bSystem) << C.m_pName;
		// Whether the load gave up or left a system that draws nothing, no further attempt is
		// pending after eight frames.
		EXPECT_EQ(Instance()->m_bNeedsLoad, 0) << C.m_pName;
	}
}

TEST_F(VavTrunnoTest, SystemKindsByFlags)
{
	struct Case
	{
		// The bit of value 8 decides the kind: 7 is 1 + 2 + 4 and stays basic, while 12 is 8 + 4
		// and becomes a mesh.
		int m_Flags;
		bool m_bMesh;
	} lCases[] = {{0, false}, {7, false}, {8, true}, {12, true}};
	for (const Case& C : lCases)
	{
		m_Frame.Holder() = nullptr;
		// The same file name is rewritten for each case, so the flags check below also needs the
		// model to read the file anew.
		WriteTemplate("Kind.vav", Effect("Kind", "*VavVersion 1\n*Age 10\n*NumParts 4\n*SystemFlags " + std::to_string(C.m_Flags),
			"*Rendering { *Type 5 *MeshType 1 *MeshParams \"4,0,4,2,2,1,1,0\" }"));
		TPtr<CXR_Model_Vav_Trunno> sp = Create("NA=Kind,RND=17");
		Frame(sp, 0.0f);
		ASSERT_TRUE(Instance() && Instance()->m_pSystem);
		EXPECT_EQ(dynamic_cast<vav::CVavBasicMesh*>(Instance()->m_pSystem) != nullptr, C.m_bMesh) << C.m_Flags;
		// Exactly one of the two casts may succeed, so this would fail if the mesh system were
		// derived from CVavBasic.
		EXPECT_EQ(dynamic_cast<vav::CVavBasic*>(Instance()->m_pSystem) != nullptr, !C.m_bMesh) << C.m_Flags;
		EXPECT_EQ(Instance()->m_pSystem->getFlags(), C.m_Flags);
		EXPECT_STREQ(sp->m_TemplateName.Str(), "Kind");
	}
}

TEST_F(VavTrunnoTest, TimeStepIsHeldInZeroToTwoSeconds)
{
	WriteTemplate("Fire.vav", Effect("Fire", kGood));
	TPtr<CXR_Model_Vav_Trunno> sp = Create("NA=Fire,RND=3");
	struct Step
	{
		fp32 m_Time;
		// One second is 4 internal units. The first frame only sets the clock; 9 lies before 10,
		// so the step is held at 0; 14 is more than 2 s on, so it counts as 2 and x = 8; 14.5 adds
		// 0.5 x 4 = 2, giving 10; going back to 14 adds nothing.
		fp32 m_X; // 4 x the accumulated step
	} lSteps[] = {{10.0f, 0.0f}, {9.0f, 0.0f}, {14.0f, 8.0f}, {14.5f, 10.0f}, {14.0f, 10.0f}};
	for (const Step& S : lSteps)
	{
		Frame(sp, S.m_Time);
		EXPECT_NEAR(ParticleX(), S.m_X, 0.01f) << S.m_Time;
	}
}

TEST_F(VavTrunnoTest, DuplicateLoadsOnItsOwnFirstFrame)
{
	WriteTemplate("Fire.vav", Effect("Fire", kGood));
	TPtr<CXR_Model_Vav_Trunno> sp = Create("NA=Fire");
	Frame(sp, 0.0f);
	ASSERT_TRUE(Instance()->m_pSystem);
	TPtr<CXR_ModelInstance> spCopy = Instance()->Duplicate();
	EXPECT_EQ(Count("VAV: Duplicate..."), 1);
	CVavInstance* pCopy = dynamic_cast<CVavInstance*>(spCopy.Get());
	ASSERT_TRUE(pCopy);
	EXPECT_EQ(pCopy->m_pSystem, nullptr);
	EXPECT_EQ(pCopy->m_bNeedsLoad, 1);
	// The copy takes over the attempt the original has used instead of starting from zero, so it
	// has two left.
	EXPECT_EQ(pCopy->m_nLoadAttempts, 1);
	// From here on Frame and Instance() work with the copy; spCopy still holds its own reference,
	// which keeps pCopy valid.
	m_Frame.Holder() = TPtr<CReferenceCount>(spCopy.Get());
	EXPECT_EQ(Frame(sp, 0.1f).size(), 1u);
	EXPECT_EQ(Count("VAV: Loading completed..."), 2);
	EXPECT_TRUE(pCopy->m_pSystem);

	// A copy of an instance that spent its attempts gives up at once.
	TPtr<CXR_Model_Vav_Trunno> spMissing = Create("NA=Gone");
	m_Frame.Holder() = nullptr;
	// Three frames use up the attempts and the fourth reports the failure, so the instance copied
	// next has none left.
	for (int f = 0; f < 4; f++)
		Frame(spMissing, fp32(f));
	TPtr<CXR_ModelInstance> spSpent = Instance()->Duplicate();
	m_Frame.Holder() = TPtr<CReferenceCount>(spSpent.Get());
	Frame(spMissing, 5.0f);
	// One line from the original and one from the copy, which reports on its very first frame.
	EXPECT_EQ(Count("\xA7" "cf80WARNING: VAV failed to load Gone"), 2);
}

TEST_F(VavTrunnoTest, FolderAndFileLookup)
{
	// Without VAV_PATH: the executable's folder + "nqx1\registry\templates\", the file
	// found without regard to case.
	m_System.m_pSystem->m_spEnv->DeleteKey("VAV_PATH");
	m_System.m_pSystem->m_ExePath = CStr((m_Folder.m_Path + "/").c_str());
	EXPECT_STREQ(CXR_Model_Vav_Trunno::TemplateFolder().Str(), (m_Folder.m_Path + "/nqx1\\registry\\templates\\").c_str());
	// The real folders differ from the looked-up path in case and in the kind of slash, so the
	// lookup has to cope with both in every folder name as well as in the file name.
	std::filesystem::create_directories(m_Folder.m_Path + "/NQX1/Registry/Templates/VAV");
	NTestSupport::WriteFile(m_Folder.m_Path + "/NQX1/Registry/Templates/VAV/FIRE.VAV", "*VAV\n{\n" + Effect("Fire", kGood) + "}\n");
	TPtr<CXR_Model_Vav_Trunno> sp = Create("NA=Fire");
	EXPECT_EQ(Frame(sp, 0.0f).size(), 1u);
	// The surface pre-load found the same file.
	EXPECT_EQ(sp->m_liSurfaces.Len(), 1);
	// A VAV_PATH without a closing separator gets one.
	m_System.m_pSystem->m_spEnv->SetKey("VAV_PATH", m_Folder.m_Path.c_str());
	// The separator added is a backslash, even though the rest of the path uses forward slashes.
	EXPECT_STREQ(CXR_Model_Vav_Trunno::TemplateFolder().Str(), (m_Folder.m_Path + "\\").c_str());
}

TEST_F(VavTrunnoTest, UnsafeNamesAreRefused)
{
	// A template outside the folder that a path could reach.
	NTestSupport::WriteFile(m_Folder.m_Path + "/Outside.vav", "*VAV\n{\n" + Effect("Outside", kGood) + "}\n");
	struct Case
	{
		const char* m_pName;
		// Two rules are at work: the allowed characters, and no two dots in a row. "Fire_2-b.x"
		// passes with its single dot, while "a..b" is refused although each of its characters is
		// allowed.
		bool m_bSafe;
	} lCases[] = {{"../Outside", false}, {"..", false}, {"a/b", false}, {"a\\b", false}, {"C:x", false}, {"", false},
		{"x\ty", false}, {"Fire_2-b.x", true}, {"a..b", false}};
	for (const Case& C : lCases)
		EXPECT_EQ(CXR_Model_Vav_Trunno::IsSafeTemplateName(C.m_pName), C.m_bSafe) << C.m_pName;

	TPtr<CXR_Model_Vav_Trunno> sp = Create("NA=../Outside");
	for (int f = 0; f < 4; f++)
		EXPECT_TRUE(Frame(sp, fp32(f)).empty());
	// One refusal from the pre-load and one from each of three attempts; the fourth frame no
	// longer tries.
	EXPECT_EQ(Count(kW + "Template name \"../Outside\" refused: only letters, digits, \"_\", \"-\" and \".\" are allowed."), 4);
	// The file outside is a valid template, so a name that slipped through would show up here as a
	// completed load.
	EXPECT_EQ(Count("VAV: Loading completed..."), 0);
	// A link inside the folder that leads out of it.
	std::filesystem::create_symlink(m_Folder.m_Path + "/Outside.vav", m_Folder.m_Path + "/Vav/Link.vav");
	m_Frame.Holder() = nullptr;
	TPtr<CXR_Model_Vav_Trunno> spLink = Create("NA=Link");
	Frame(spLink, 0.0f);
	// "Link" passes the name check, so it is the resolved path that is refused: once in the
	// pre-load and once on the single frame.
	EXPECT_EQ(Count(kW + "Template Link resolves outside the template folder, refused."), 2);
	EXPECT_EQ(Count("VAV: Loading completed..."), 0);
}

TEST_F(VavTrunnoTest, UnreadableFileIsAFailedAttempt)
{
	// A slash outside a string makes the registry reader throw.
	WriteTemplate("Bad.vav", "*Bad { *SysType { *VavVersion 1 / } }\n");
	TPtr<CXR_Model_Vav_Trunno> sp = Create("NA=Bad");
	// Cleared after Create, unlike in the failure table, so only the attempts made by the frames
	// are counted: three, not four.
	m_Frame.m_lConsole.clear();
	for (int f = 0; f < 5; f++)
		EXPECT_TRUE(Frame(sp, fp32(f)).empty());
	int nRead = 0;
	// Matched by its beginning, because the reader's own error text follows the colon.
	for (const std::string& s : m_Frame.m_lConsole)
		nRead += (s.rfind(kW + "Template Bad could not be read: ", 0) == 0);
	EXPECT_EQ(nRead, 3);
	EXPECT_EQ(Count("\xA7" "cf80WARNING: VAV failed to load Bad"), 1);
}
