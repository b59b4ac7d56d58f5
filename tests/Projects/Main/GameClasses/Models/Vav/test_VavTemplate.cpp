// The ".vav" template sections: curves, emitters, modifiers and envelopes as the
// loaders read them, the element factory's table, and the element writer read back by
// the loader (through a registry text file as well).
#include "VavEmitters.h"
#include "VavEnvelope.h"
#include "VavModifiers.h"
#include "VavSystem.h"
#include "VavTemplate.h"
#include "VavTestSupport.h"

#include "Misc/MRegistry.h"
#include "ConsoleScope.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

using namespace vav;
using namespace NVavTest;

namespace
{
// Takes the whole text as one block: the length goes along with the pointer. The result is a root
// above the text's own top key, so Load still has to step down through "VAV".
spCRegistry Parse(const std::string& _Text)
{
	spCRegistry spReg(new CRegistry_Dynamic);
	spReg->XRG_Parse(_Text.c_str(), _Text.c_str(), int(_Text.size()), CStr("test.vav"));
	return spReg;
}

// An effect "Fx" with the SysType keys and the sections given; a burst of 2 from a
// point emitter at (1, 2, 3) unless the sections name their own.
std::string Template(const std::string& _SysType, const std::string& _Sections = "")
{
	// The built-in block brings a position and a direction emitter together, but the test looks
	// for "*PosEmitter" alone. Sections that name their own position emitter must therefore bring
	// a "*DirEmitter" too, or the effect has none.
	std::string Emitters = (_Sections.find("*PosEmitter") == std::string::npos)
		? "*PosEmitter { *Pos { *Type 1001 *Envelopes { *A { *Type 1 *Params \"1\" } *B { *Type 1 *Params \"2\" } "
		  "*C { *Type 1 *Params \"3\" } } } }\n*DirEmitter { *Dir { *Type 2001 } }\n"
		: "";
	// _SysType lands inside the SysType braces, next to the fixed keys, while the emitters and
	// _Sections become siblings of SysType directly under Fx. The loaders look in these two
	// places.
	return "*VAV\n{\n*Fx\n{\n*SysType\n{\n*VavVersion 1\n*Age 10\n*NumParts 2\n*SystemFlags 4\n" + _SysType +
		"\n}\n" + Emitters + _Sections + "\n}\n}\n";
}

// The loaders in the model's order, then the flags and init.
std::unique_ptr<CVavBasic> Load(const std::string& _Text)
{
	// This handle has to live through the whole function, since pEffect and pSysType are plain
	// pointers into its tree. The tree is gone once Load returns, and the tests go on reading the
	// emitters and modifiers.
	spCRegistry spFile = Parse(_Text);
	const CRegistry* pEffect = spFile->FindChild("VAV")->FindChild("Fx");
	const CRegistry* pSysType = pEffect->FindChild("SysType");
	std::unique_ptr<CVavBasic> sp(new CVavBasic);
	sp->loadColorCurve(pSysType);
	// A missing SizeScale counts as 0, not 1, which is why the case "size without scale" expects
	// size 0 although its curve is the same as in the scaled case.
	sp->loadSizeCurve(pSysType, pSysType->GetValuef("SizeScale", 0.0f));
	sp->loadAlphaCurve(pSysType);
	sp->loadPosEmitter(pEffect);
	sp->loadDirEmitter(pEffect);
	sp->loadModifiers(pEffect);
	sp->setFlags(pSysType->GetValuei("SystemFlags", 0));
	const CVec3Dfp32 Zero(0, 0, 0);
	// All four vectors are zero, so the position that CurvesAndSections checks, x = 1 and z = 3,
	// comes from the emitter's own parameters and from nothing added here.
	sp->init(pSysType->GetValuei("NumParts", 0), 0.0f, pSysType->GetValuef("Age", 0.0f), 0.0f, Zero, Zero, Zero, Zero);
	return sp;
}

// Counts what is really linked into the system, not what the text lists, so an entry that the
// loader drops does not show up here.
int CountModifiers(const CVavSystem& _Sys)
{
	int n = 0;
	for (const CVavModifier* p = _Sys.m_Modifiers.first(); p; p = p->m_pNext)
		n++;
	return n;
}
} // namespace

TEST(VavTemplate, CurvesAndSections)
{
	struct Case
	{
		const char* m_pName;
		std::string m_SysType, m_Sections;
		// Alpha is in the top byte and then red, green and blue: 16711680 is 0xFF0000, so the red
		// curve alone leaves alpha 0 and the alpha curve raises the top byte to 0xFF. Looked at
		// only when a position emitter is expected, as is m_Size.
		uint32 m_Colour;
		fp32 m_Size;
		bool m_bPosEmitter;
		// A bad entry also ends the section. With type 11 in third place the count is 2, so M4
		// behind it is not loaded; with the bad envelope in M2 it is 1, so neither M2 nor the
		// sound M3 is there.
		int m_nModifiers;
	} lCases[] = {
		{"no curves", "", "", 0xFFFFFFFF, 1.0f, true, 0},
		{"size 330 scaled 0.5", "*SizeScale 0.5\n*SizeCurve { *S0 330 *S1 330 *S2 330 *S3 330 }", "", 0xFFFFFFFF, 1.0f,
			true, 0},
		{"size without scale", "*SizeCurve { *S0 330 *S1 330 *S2 330 *S3 330 }", "", 0xFFFFFFFF, 0.0f, true, 0},
		{"red without alpha", "*ColorCurve { *C0 16711680 *C1 16711680 *C2 16711680 *C3 16711680 }", "", 0x00FF0000,
			1.0f, true, 0},
		{"red with alpha", "*ColorCurve { *C0 16711680 *C1 16711680 *C2 16711680 *C3 16711680 }\n"
						   "*AlphaCurve { *A0 330 *A1 330 *A2 330 *A3 330 }", "", 0xFFFF0000, 1.0f, true, 0},
		{"alpha without colour", "*AlphaCurve { *A0 330 *A1 330 *A2 330 *A3 330 }", "", 0xFFFFFFFF, 1.0f, true, 0},
		{"two position entries",
			"", "*PosEmitter { *P1 { *Type 1001 } *P2 { *Type 1002 } }\n*DirEmitter { *Dir { *Type 2001 } }", 0xFFFFFFFF,
			1.0f, false, 0},
		{"position of a direction type", "", "*PosEmitter { *P1 { *Type 2001 } }\n*DirEmitter { *Dir { *Type 2001 } }",
			0xFFFFFFFF, 1.0f, false, 0},
		{"third modifier of type 11", "",
			"*Modifiers { *M1 { *Type 0 } *M2 { *Type 4 } *M3 { *Type 11 } *M4 { *Type 1 } }", 0xFFFFFFFF, 1.0f, true, 2},
		{"envelope type 4 drops its modifier", "",
			"*Modifiers { *M1 { *Type 0 } *M2 { *Type 1 *Envelopes { *E { *Type 1 *Params \"1\" } *F { *Type 4 } } } "
			"*M3 { *Type 2 } }",
			0xFFFFFFFF, 1.0f, true, 1},
		{"envelope types 0 and 3 are skipped", "",
			"*Modifiers { *M1 { *Type 0 *Envelopes { *E { *Type 0 } *F { *Type 3 } *G { *Type -9 } *H { *Type 1 } "
			"*I { *Type 1 } } } }",
			0xFFFFFFFF, 1.0f, true, 1},
	};
	for (const Case& C : lCases)
	{
		std::unique_ptr<CVavBasic> sp = Load(Template(C.m_SysType, C.m_Sections));
		EXPECT_EQ(sp->m_pPosEmitter != nullptr, C.m_bPosEmitter) << C.m_pName;
		// The direction emitter is expected in the rejected position cases as well: one section
		// failing must not take the other with it.
		EXPECT_TRUE(sp->m_pDirEmitter) << C.m_pName;
		EXPECT_EQ(CountModifiers(*sp), C.m_nModifiers) << C.m_pName;
		std::vector<CVavParticle*> l = Walk(*sp);
		// Without a position emitter no particle comes out, so there is nothing to fill an Info
		// from and the rest of the checks must be skipped.
		if (!C.m_bPosEmitter)
		{
			EXPECT_TRUE(l.empty()) << C.m_pName;
			continue;
		}
		// Has to be an ASSERT because l[0] is read just below; a failure here also gives up the
		// cases that follow.
		ASSERT_EQ(l.size(), 1u) << C.m_pName;
		CVavParticleInfo Info;
		sp->fillParticleInfo(*l[0], Info);
		EXPECT_EQ(Info.colour, C.m_Colour) << C.m_pName;
		EXPECT_NEAR(Info.size, C.m_Size, 1e-6f) << C.m_pName;
		EXPECT_NEAR(Info.x, 1.0f, 1e-3f) << C.m_pName;
		EXPECT_NEAR(Info.z, 3.0f, 1e-3f) << C.m_pName;
	}
}

// The loader gives the first child to parameter 0, the second to parameter 1 and so on, and pays
// no attention to ParamIndex. Whoever reorders envelope entries in a template therefore changes
// their meaning.
TEST(VavTemplate, EnvelopesApplyByPosition)
{
	// The entries name parameters 2 and 0 but are the first and second children.
	std::unique_ptr<CVavBasic> sp = Load(Template("",
		"*PosEmitter { *Pos { *Type 1001 *Envelopes { *X { *Type 1 *ParamIndex 2 *Params \"5\" } "
		"*Y { *Type 2 *ParamIndex 0 *Params \"0,7,0,0,0,0,0,0\" } } } }\n*DirEmitter { *Dir { *Type 2001 } }\n"
		"*Modifiers { *M { *Type 1 *Envelopes { *A { *Type 1 *Params \"1\" } *B { *Type 1 *Params \"2\" } "
		"*C { *Type 4 *Params \"3\" } } } }"));
	ASSERT_TRUE(sp->m_pPosEmitter);
	EXPECT_EQ(sp->m_pPosEmitter->getEnvelope(0)->m_Type, VAV_ENVELOPE_VALUE);
	EXPECT_EQ(sp->m_pPosEmitter->getEnvelope(0)->evaluate(), 5.0f);
	EXPECT_EQ(sp->m_pPosEmitter->getEnvelope(1)->m_Type, VAV_ENVELOPE_PERIOD);
	// X names ParamIndex 2, yet its 5 went to parameter 0. Parameter 2 has no third child to fill
	// it and keeps its starting value of 0.
	EXPECT_EQ(sp->m_pPosEmitter->getEnvelope(2)->evaluate(), 0.0f);
	// The modifier's first two envelopes are valid, but the type 4 in third place costs it the
	// whole modifier, unlike an emitter, which survives the same fault.
	EXPECT_EQ(CountModifiers(*sp), 0);

	// In an emitter an envelope type 4 ends the section; the emitter keeps what came
	// before it.
	std::unique_ptr<CVavBasic> sp2 = Load(Template("",
		"*PosEmitter { *Pos { *Type 1001 *Envelopes { *X { *Type 1 *Params \"5\" } *Y { *Type 7 } "
		"*Z { *Type 1 *Params \"9\" } } } }\n*DirEmitter { *Dir { *Type 2001 } }"));
	ASSERT_TRUE(sp2->m_pPosEmitter);
	EXPECT_EQ(sp2->m_pPosEmitter->getEnvelope(0)->evaluate(), 5.0f);
	// Z comes after the bad entry Y, so its 9 is never applied and parameter 2 stays at 0.
	EXPECT_EQ(sp2->m_pPosEmitter->getEnvelope(2)->evaluate(), 0.0f);
}

TEST(VavTemplate, ModifiersAreLimited)
{
	// Must exist before Load runs, since the warning looked for at the end is printed during
	// loading.
	NTestSupport::CConsoleScope Con;
	std::string Mods = "*Modifiers {";
	// The entries all share the key M. They have to stay separate children in the registry for the
	// limit to be reached at all.
	for (int i = 0; i < VAV_MAX_MODIFIERS + 5; i++)
		Mods += " *M { *Type 0 }";
	Mods += " }";
	std::unique_ptr<CVavBasic> sp = Load(Template("", Mods));
	EXPECT_EQ(CountModifiers(*sp), VAV_MAX_MODIFIERS);
	// The literal is split after \xA7 because a hex escape takes in every hex digit that follows,
	// and "cf80" would be swallowed. The 256 and the 5 are spelled out, so a change to
	// VAV_MAX_MODIFIERS needs a change here.
	EXPECT_TRUE(Con.Has("\xA7" "cf80WARNING: VAV: A system holds at most 256 modifiers, the other 5 are not loaded."));
}

TEST(VavTemplate, FactoryTable)
{
	// Type, element name and parameter count of every element.
	struct Row
	{
		int32 m_Type;
		const char* m_pName;
		int m_nParams;
	} lRows[] = {{0, "Direction", 3}, {1, "Attractor", 6}, {2, "Vortex", 8}, {3, "Stabalizer", 1}, {4, "Wind", 5},
		{5, "ScreenRot", 1}, {6, "Bezier Path", 13}, {7, "Perlin Noise", 6}, {8, "Expando Point", 4},
		{9, "Height curve", 7}, {10, "Fake cloth", 8}, {1001, "Pos", 3}, {1002, "Sphere", 9}, {1003, "Cube", 6},
		{2001, "Dir", 4}, {2002, "Spray", 5}};
	for (const Row& R : lRows)
	{
		const CVavElementType* pT = FindElementType(R.m_Type);
		ASSERT_TRUE(pT) << R.m_Type;
		EXPECT_STREQ(pT->m_pName, R.m_pName);
		EXPECT_EQ(pT->m_nParams, R.m_nParams);
		CVavElement E;
		// Index 0 gives the bare table name; a nonzero index is appended, as in "Attractor_2" for
		// setType(1, 2).
		E.setType(R.m_Type, 0);
		EXPECT_STREQ(E.m_Name.Str(), R.m_pName);
		EXPECT_EQ(E.getNumParams(), R.m_nParams) << R.m_Type;
		// These three checks together say that exactly one pointer is set, chosen by the type's
		// range: 1002, for example, sets the position emitter and leaves the other two null.
		EXPECT_EQ(E.m_pModifier != nullptr, R.m_Type <= 10);
		EXPECT_EQ(E.m_pPosEmitter != nullptr, R.m_Type > 1000 && R.m_Type < 2000);
		EXPECT_EQ(E.m_pDirEmitter != nullptr, R.m_Type > 2000);
		EXPECT_STRNE(E.getNames().Str(), "ERROR");
		EXPECT_STREQ(E.getFormat().Str(), "");
	}
	// Mostly the numbers just outside each range, such as 11 after 10 and 1000 before 1001, where
	// an off-by-one in the lookup would show.
	for (int32 Type : {-1, 11, 1000, 1004, 2000, 2003, 1 << 30})
	{
		EXPECT_EQ(CVavElement::createElement(Type), nullptr) << Type;
		EXPECT_EQ(FindElementType(Type), nullptr);
	}
	// The cast is valid only because type 6 is a modifier. The caller owns what createElement
	// returns, hence the delete at the end.
	CVavModifier* pMod = static_cast<CVavModifier*>(CVavElement::createElement(6));
	ASSERT_TRUE(pMod);
	EXPECT_EQ(pMod->getNumParams(), 13);
	EXPECT_EQ(pMod->getEnvelope(12)->evaluate(), 0.0f);
	delete pMod;
}

TEST(VavTemplate, WriterIsReadBackByTheLoader)
{
	// An element that has had no setType answers "ERROR" from these four getters instead of
	// failing.
	CVavElement Empty;
	for (const CStr& s : {Empty.getNames(), Empty.getKinds(), Empty.getRanges(), Empty.getFormat()})
		EXPECT_STREQ(s.Str(), "ERROR");

	CVavElement E;
	E.setType(1, 2);
	EXPECT_STREQ(E.m_Name.Str(), "Attractor_2");
	spCRegistry spModifiers = new CRegistry_Dynamic;
	spModifiers->SetThisKey("Modifiers", "");
	E.write(spModifiers);
	// Written twice: the node of that name is replaced, not added again.
	E.write(spModifiers);
	ASSERT_EQ(spModifiers->GetNumChildren(), 1);
	const CRegistry* pNode = spModifiers->GetChild(0);
	EXPECT_STREQ(pNode->GetThisName().Str(), "Attractor_2");
	EXPECT_EQ(pNode->GetValuei("Type"), 1);
	// The node's own Params stays empty; the values are written one level down, one Envelopes
	// child for each parameter.
	EXPECT_STREQ(pNode->GetValue("Params").Str(), "");
	const CRegistry* pEnv = pNode->FindChild("Envelopes");
	ASSERT_TRUE(pEnv);
	ASSERT_EQ(pEnv->GetNumChildren(), 6);
	for (int i = 0; i < 6; i++)
	{
		const CRegistry* p = pEnv->GetChild(i);
		EXPECT_STREQ(p->GetThisName().Str(), CStr("Value_%d", i).Str());
		EXPECT_EQ(p->GetValuei("Type"), 1);
		EXPECT_EQ(p->GetValuei("ParamIndex"), i);
		EXPECT_STREQ(p->GetValue("Params").Str(), "0.000000");
	}

	// A modifier with a periodic parameter, written, stored as registry text, read back
	// from the file and loaded: an equal element.
	CVavElement V;
	V.setType(2, 0);
	V.setEnvelope(1, 0, "1.5");
	V.setEnvelope(2, 3, "0.25,2,3,0,0,0.5,1,0.75");
	spCRegistry spVav = new CRegistry_Dynamic;
	spVav->SetThisKey("VAV", "");
	spCRegistry spFx = new CRegistry_Dynamic;
	spFx->SetThisKey("Fx", "");
	spCRegistry spMods = new CRegistry_Dynamic;
	spMods->SetThisKey("Modifiers", "");
	// The order of writing is the order in the file and then in the loaded list, so the vortex is
	// expected first and the attractor second.
	V.write(spMods);
	E.write(spMods);
	spFx->AddReg(spMods);
	spVav->AddReg(spFx);
	// Has to stay in scope until the file has been read back.
	NTestSupport::CTempFolder Folder;
	const std::string Path = Folder.File("written.vav");
	spVav->XRG_Write(CStr(Path.c_str()));
	spCRegistry spRead = new CRegistry_Dynamic;
	spRead->XRG_Read(CStr(Path.c_str()));
	CVavBasic Sys;
	Sys.loadModifiers(spRead->FindChild("VAV")->FindChild("Fx"));
	ASSERT_EQ(CountModifiers(Sys), 2);
	const CVavModifier* pVortex = Sys.m_Modifiers.first();
	EXPECT_EQ(pVortex->m_Type, 2);
	// An ASSERT, since the loop uses V's count to index the envelopes of both elements.
	ASSERT_EQ(pVortex->getNumParams(), V.getNumParams());
	for (int i = 0; i < V.getNumParams(); i++)
	{
		EXPECT_EQ(pVortex->getEnvelope(i)->m_Type, V.getEnvelope(i)->m_Type) << i;
		// Compares the printed forms, so the two agree as far as print shows digits.
		EXPECT_STREQ(pVortex->getEnvelope(i)->print().Str(), V.getEnvelope(i)->print().Str()) << i;
	}
	const CVavModifier* pAttractor = pVortex->m_pNext;
	EXPECT_EQ(pAttractor->m_Type, 1);
	EXPECT_EQ(pAttractor->getNumParams(), 6);
}
