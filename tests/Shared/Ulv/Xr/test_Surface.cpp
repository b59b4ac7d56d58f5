// Surfaces: the defaults of every class, the bit-name tables as scripts read them, the
// choice of a version from the chain, the clamped sequence and key-frame accessors with
// their errors, and the copy rules (Inherit, Duplicate, layer names, special textures,
// the medium of a key frame).
#include "XRSurf.h"
#include "SurfaceTestSupport.h"
#include "MRTC_Str.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace NTestSupport;

namespace
{
// A chain of surfaces, first to last, with the given options and requirements.
struct CVersion
{
	// Held as plain int so the case tables can use hex literals; MakeChain narrows both fields to
	// the surface's 16 bits.
	int m_Options;
	int m_Requirements;
};

// Links the versions through m_spNextSurf in list order and returns the head, which keeps the rest
// of the chain alive. An empty list gives a null pointer, so callers that dereference the result
// must pass at least one version.
spCXW_Surface MakeChain(const std::vector<CVersion>& _lVersions)
{
	spCXW_Surface spFirst, spLast;
	for (size_t i = 0; i < _lVersions.size(); i++)
	{
		spCXW_Surface spSurf = new CXW_Surface;
		// Names run V0, V1, V2 and so on, which lets the Duplicate test tell one link from
		// another.
		spSurf->m_Name = CStr("V%d", int(i));
		spSurf->m_Options = int16(_lVersions[i].m_Options);
		spSurf->m_Requirements = int16(_lVersions[i].m_Requirements);
		if (spLast)
			spLast->m_spNextSurf = spSurf;
		else
			spFirst = spSurf;
		// spLast has to advance after the link is made: the next round hangs its surface on this
		// one. Only the first round finds it null, and that round sets the head.
		spLast = spSurf;
	}
	return spFirst;
}

// The position of _pSurf in the chain starting at _pFirst, -1 when it is not in it.
int ChainIndex(CXW_Surface* _pFirst, CXW_Surface* _pSurf)
{
	// Compares addresses, not contents, so two versions with equal options are still told apart. A
	// null _pSurf gives -1, because the loop stops before p becomes null inside the body.
	int i = 0;
	for (CXW_Surface* p = _pFirst; p; p = p->m_spNextSurf, i++)
		if (p == _pSurf)
			return i;
	return -1;
}

} // namespace

TEST(Surface, DefaultsOfEveryClass)
{
	// Each object is read straight after construction, with no setter called, so the values come
	// from the constructors alone. Floats are compared exactly because nothing has been calculated
	// from them in this test.
	CXW_Surface Surf;
	EXPECT_EQ(Surf.m_Flags, 0u);
	EXPECT_TRUE(Surf.m_Name.Len() == 0 && Surf.m_NodeName.Len() == 0);
	EXPECT_EQ(Surf.m_iController, 0);
	EXPECT_EQ(Surf.m_OcclusionMask, 0);
	EXPECT_EQ(Surf.m_DrawOrder, 0.0f);
	EXPECT_EQ(Surf.m_Options, 0);
	EXPECT_EQ(Surf.m_Requirements, 0);
	EXPECT_EQ(Surf.m_SmoothGroup, 0);
	EXPECT_EQ(Surf.m_SmoothAngle, 30.0f);
	EXPECT_EQ(Surf.GetNumSequences(), 0);
	EXPECT_FALSE(Surf.m_spNextSurf || Surf.m_spKeys || Surf.m_pOptimized);

	CXW_SurfaceSequence Seq;
	EXPECT_EQ(Seq.GetNumKeyFrames(), 0);
	EXPECT_EQ(Seq.m_iRepSt, 0);
	EXPECT_EQ(Seq.m_iRepEnd, 0);
	EXPECT_EQ(Seq.m_RepStTime, 0.0f);
	EXPECT_EQ(Seq.m_RepEndTime, 0.0f);
	EXPECT_EQ(Seq.m_TotTime, 0.0f);

	CXW_SurfaceKeyFrame Key;
	EXPECT_EQ(Key.m_lTextures.Len(), 0);
	EXPECT_EQ(Key.m_Duration, 0.1f);
	// The reciprocal belongs to the duration: 1 / 0.1 = 10. Code that changes one without the
	// other breaks the pair, which is why the later tests go through SetDuration.
	EXPECT_EQ(Key.m_DurationRecp, 10.0f);
	EXPECT_EQ(Key.m_FogMask.Len(), 0);
	EXPECT_EQ(Key.m_FogMaskTextureID, 0);
	EXPECT_EQ(Key.m_PolygonOffsetScale, 1.0f);
	EXPECT_EQ(Key.m_PolygonOffsetUnits, 0.0f);
	EXPECT_EQ(Key.m_Friction, 0.5f);
	EXPECT_EQ(Key.m_Elasticy, 0.0f);
	EXPECT_EQ(Key.m_MaterialType, 0);
	for (int i = 0; i < 4; i++)
	{
		EXPECT_EQ(Key.m_User[i], 0);
		EXPECT_EQ(Key.m_UserF[i], 0.0f);
	}
	// The medium is compared with a freshly built description, so this holds whatever values that
	// default contains.
	EXPECT_TRUE(Key.m_Medium.Equal(CXR_MediumDesc()));
	EXPECT_EQ(Key.m_Time, 0.0f);
	EXPECT_EQ(Key.m_SequenceTime, 0.0f);

	CXW_SurfaceLayer Layer;
	EXPECT_STREQ(Layer.m_TextureName, "");
	EXPECT_EQ(Layer.m_Flags, 0u);
	EXPECT_EQ(Layer.m_Mapping, 0);
	EXPECT_EQ(Layer.m_RasterMode, 0);
	EXPECT_EQ(uint32(Layer.m_Color), 0xFFFFFFFFu);
	EXPECT_EQ(Layer.m_TexCoordSet, 0);
	EXPECT_EQ(Layer.m_GroupLength, 0);
	EXPECT_EQ(Layer.m_TexEnv, 0);
	// Both comparison defaults are positions in g_lpXW_CompareNames: 4 is "lessequal" and 7 is
	// "greaterequal", as the name table test below spells out.
	EXPECT_EQ(Layer.m_ZFunc, 4);
	EXPECT_EQ(Layer.m_AlphaFunc, 7);
	EXPECT_EQ(Layer.m_AlphaRef, 128);
	EXPECT_EQ(Layer.m_TextureID, 0);
	EXPECT_EQ(Layer.m_lOper.Len(), 0);
	EXPECT_EQ(Layer.m_nOper, 0);

	CXW_LayerOperation Oper;
	EXPECT_EQ(Oper.m_State, 0);
	EXPECT_EQ(Oper.m_iOperatorID, 0);
	EXPECT_EQ(Oper.m_Components, 0);
	EXPECT_STREQ(Oper.m_OperatorName, "");
	EXPECT_EQ(Oper.m_lParams.Len(), 0);
	// The name has 19 letters and only the first 15 are kept. Operator names are cut without an
	// error, unlike layer texture names, where SetTextureName raises one when the text is too
	// long.
	Oper.SetOperatorName("ABCDEFGHIJKLMNOPQRS");
	EXPECT_STREQ(Oper.m_OperatorName, "ABCDEFGHIJKLMNO");
}

TEST(Surface, NameTablesAsScriptsReadThem)
{
	struct CCase
	{
		// The table whose positions give the bits: the name at index i stands for 1 << i.
		const char** m_ppNames;
		const char* m_pText;
		int m_Flags;
	};
	// Names may be joined by plus, space or comma, letter case is ignored, and an unknown word
	// adds nothing. For example "simple0+simple3+hq0+hq3" hits positions 0, 3, 4 and 7, so 0x1 +
	// 0x8 + 0x10 + 0x80 = 0x99. A placeholder such as "$$$" fills several slots and sets the bit
	// of every slot that carries it, so moving or adding one changes those sums.
	const CCase lCases[] = {
		{g_lpXW_SurfaceFlagNames, "lighting", 0x1},
		{g_lpXW_SurfaceFlagNames, "NOLIGHTMAP+needreflectionmap", (1 << 12) | (1 << 16)},
		{g_lpXW_SurfaceFlagNames, "nofog subdivision,needtangents", (1 << 18) | (1 << 19) | (1 << 20)},
		{g_lpXW_SurfaceFlagNames, "keepallversions", 1 << 23},
		{g_lpXW_SurfaceFlagNames, "$$$", (1 << 13) | (1 << 14) | (1 << 15) | (1 << 21) | (1 << 22)},
		{g_lpXW_SurfaceFlagNames, "sky+nodynamiclight+nowallmark+nocull", (1 << 9) | (1 << 10) | (1 << 11) | (1 << 8)},
		{g_lpXW_SurfaceFlagNames, "transparent invisible reflection delete", 0x1e},
		{g_lpXW_SurfaceFlagNames, "needdiffuse needspecular neednormals", 0xe0},
		{g_lpXW_SurfaceFlagNames, "needrefractionmap unknown", 1 << 17},
		{g_lpXW_SurfaceOptionNames, "simple0+simple3+hq0+hq3", 0x99},
		{g_lpXW_SurfaceOptionNames, "simple1 simple2 hq1 hq2", 0x66},
		{g_lpXW_SurfaceReqNames, "dualtex+trippletex+quadtex", 0x7},
		{g_lpXW_SurfaceReqNames, "gamecube", 0x100},
		{g_lpXW_SurfaceReqNames, "ps2", 0x800},
		{g_lpXW_SurfaceReqNames, "$$", 0x6f8},
		{g_lpXW_LayerFlagNames, "mappingscale+lighting+detail+nozwrite+alphacompare+omni", 0x3f},
		{g_lpXW_LayerFlagNames, "diralpha specular pow2 pow4 pow8 pow16", 0x1f80},
		{g_lpXW_LayerFlagNames, "transparent group invisible nofog", 0x1e000},
		{g_lpXW_LayerFlagNames, "forcefogblack forcefogcolor forcefogalpha bump mappingreference", 0x3e0000},
		{g_lpXW_LayerFlagNames, "nocolorwrite+noalphawrite", 0x1800000},
		{g_lpXW_LayerFlagNames, "$$$", (1 << 6) | (1 << 22)},
		{g_lpXW_LayerOpComponentNames, "u+v", 0xc0},
		{g_lpXW_LayerOpComponentNames, "x y z nx ny nz", 0x3f},
		{g_lpXW_LayerOpComponentNames, "w b g r a attrib", 0x3f00},
	};
	for (const CCase& Case : lCases)
		EXPECT_EQ(CStr(Case.m_pText).TranslateFlags(Case.m_ppNames), Case.m_Flags) << Case.m_pText;

	// The value tables, read by TranslateInt: every name at its value.
	struct CValues
	{
		const char** m_ppNames;
		// Expected names in table order. Here the index is the value itself, not a bit number.
		std::vector<std::string> m_lNames;
	};
	// Order matters in these rows: inserting a name in the middle shifts the value of every name
	// after it, and scripts would then select another mode.
	const CValues lValues[] = {
		{g_lpXW_RasterModeNames, {"replace", "alphablend", "lightmapblend", "mul", "add", "alphaadd", "alphamul", "mul2",
									 "muladd", "one_alpha", "one_invalpha", "destalphablend", "destadd"}},
		{g_lpXW_TexEnvNames, {"mul", "blend", "decal", "add", "sub"}},
		{g_lpXW_CompareNames,
			{"$$$", "never", "less", "equal", "lessequal", "greater", "notequal", "greaterequal", "always"}},
		{g_lpXW_MappingNames, {"texcoord", "$$$", "env", "warp", "$$$", "$$$", "env2", "proj"}},
	};
	for (const CValues& Table : lValues)
	{
		// The tables carry no length and end with a null pointer, so the entries are counted
		// first. The count must match before the loop below runs, since that loop indexes the
		// expected list with the same i.
		int n = 0;
		while (Table.m_ppNames[n])
			n++;
		ASSERT_EQ(n, int(Table.m_lNames.size())) << Table.m_lNames[0];
		for (int i = 0; i < n; i++)
		{
			EXPECT_STREQ(Table.m_ppNames[i], Table.m_lNames[i].c_str());
			// Placeholders are checked by position only. In the mapping table "$$$" stands at 1, 4
			// and 5, so a single lookup by name could not return each of those indexes.
			if (Table.m_lNames[i] != "$$$")
			{
				EXPECT_EQ(CStr(Table.m_lNames[i].c_str()).TranslateInt(Table.m_ppNames), i) << Table.m_lNames[i];
			}
		}
	}
	// These three lines tie table positions to the engine constants, so renumbering a constant
	// without moving its name is caught. The upper-case spelling also shows that TranslateInt
	// ignores case.
	EXPECT_EQ(CStr("LESSEQUAL").TranslateInt(g_lpXW_CompareNames), CRC_COMPARE_LESSEQUAL);
	EXPECT_EQ(CStr("greaterequal").TranslateInt(g_lpXW_CompareNames), CRC_COMPARE_GREATEREQUAL);
	EXPECT_EQ(CStr("one_invalpha").TranslateInt(g_lpXW_RasterModeNames), CRC_RASTERMODE_ONE_INVALPHA);

	// The name lists end where the Part ends them.
	const struct
	{
		const char** m_ppNames;
		// Number of entries before the closing null, placeholders included. For the surface flags
		// it is 24, which makes "keepallversions" at bit 23 the last one.
		int m_n;
	} lLengths[] = {{g_lpXW_SurfaceFlagNames, 24}, {g_lpXW_SurfaceOptionNames, 8}, {g_lpXW_SurfaceReqNames, 12},
		{g_lpXW_LayerFlagNames, 25}, {g_lpXW_LayerOpComponentNames, 14}};
	for (const auto& Table : lLengths)
	{
		int n = 0;
		while (Table.m_ppNames[n])
			n++;
		EXPECT_EQ(n, Table.m_n) << Table.m_ppNames[0];
	}
}

TEST(Surface, GetSurfaceChoosesTheVersion)
{
	struct CCase
	{
		const char* m_pWhat;
		std::vector<CVersion> m_lChain;
		int m_Options;
		int m_Caps;
		// Zero-based position in m_lChain of the version that GetSurface should return.
		int m_iExpected;
	};
	// A version qualifies when all its requirement bits are in the capabilities; if none does, the
	// first in the chain is returned. Among those that qualify, an exact match of the options wins
	// at once. Otherwise the one whose low eight option bits lie nearest is taken, the earlier on
	// a tie. With 0 wanted, options 7 and 1 give the second version, while 1 and 2 are equally
	// near and give the first.
	const CCase lCases[] = {
		{"no version meets the requirements: the first", {{0, 1}, {0, 2}, {5, 4}}, 5, 0, 0},
		{"requirements skip a version", {{0, 1}, {5, 0}}, 0, 0, 1},
		{"an exact match wins over an earlier near one", {{1, 0}, {3, 0}}, 3, 0, 1},
		{"equal distance: the earlier", {{1, 0}, {2, 0}}, 0, 0, 0},
		{"the smaller distance", {{7, 0}, {1, 0}}, 0, 0, 1},
		{"bits above 7 do not count", {{0x100, 0}, {0x1, 0}}, 0, 0, 0},
		{"an exact 16-bit match returns at once", {{0x1, 0}, {0x100, 0}, {0x100, 0}}, 0x100, 0, 1},
		{"all requirements must be present", {{0, 3}, {0, 1}}, 0, 1, 1},
		{"requirements met by the capabilities", {{1, 3}, {0, 1}}, 1, 7, 0},
		{"a high requirement bit", {{0, 0x800}, {2, 0}}, 0, 0x800, 0},
	};
	for (const CCase& Case : lCases)
	{
		// The smart pointer must live through the comparison, because GetSurface's result is
		// compared as a bare address within this chain.
		spCXW_Surface spChain = MakeChain(Case.m_lChain);
		EXPECT_EQ(ChainIndex(spChain, spChain->GetSurface(Case.m_Options, Case.m_Caps)), Case.m_iExpected)
			<< Case.m_pWhat;
	}
}

TEST(Surface, SequenceAndKeyFrameAccessorsClamp)
{
	CXW_Surface Surf;
	// The name is set because the error messages quote it in brackets, which is how a content
	// author finds the surface at fault.
	Surf.m_Name = "ROCK";
	EXPECT_EQ(RaisedOf([&] { Surf.GetBaseFrame(); }),
		std::make_pair(std::string("Surface have no sequences (ROCK)"), std::string("class CXW_Surface::GetBaseFrame")));
	// The null scratch key frame does no harm here: the check for sequences raises its error
	// before any blending could need it.
	EXPECT_EQ(MessageOf([&] { Surf.GetFrame(0, 0.0f, nullptr); }), "Surface have no sequences (ROCK)");

	// The two sequences exist but hold no key frames, so the error now comes from the sequence
	// class. It still names the surface, which is why the sequence's GetBaseFrame takes the
	// surface as an argument.
	Surf.SetNumSequences(2);
	EXPECT_EQ(RaisedOf([&] { Surf.GetBaseFrame(); }),
		std::make_pair(std::string("Surface sequence have no key-frames (ROCK)"),
			std::string("class CXW_SurfaceSequence::GetBaseFrame")));

	// Sequence 0 has one key frame, sequence 1 two: each answers with a key frame of
	// its own, stored (a single key frame is never blended).
	Surf.m_lspSequences[0]->SetNumKeyFrames(1);
	Surf.m_lspSequences[1]->SetNumKeyFrames(1);
	CXW_SurfaceKeyFrame* pKey0 = Surf.m_lspSequences[0]->m_lspKeys[0];
	CXW_SurfaceKeyFrame* pKey1 = Surf.m_lspSequences[1]->m_lspKeys[0];
	CXW_SurfaceKeyFrame Scratch;
	// Sequence indexes are clamped to 0..1 here: -3 becomes 0, while 2 and 99 become 1. The
	// returned address must be that of the stored key, not of Scratch.
	EXPECT_EQ(Surf.GetFrame(-3, 0.05f, &Scratch), pKey0);
	EXPECT_EQ(Surf.GetFrame(0, 0.05f, &Scratch), pKey0);
	EXPECT_EQ(Surf.GetFrame(1, 0.05f, &Scratch), pKey1);
	EXPECT_EQ(Surf.GetFrame(2, 0.05f, &Scratch), pKey1);
	EXPECT_EQ(Surf.GetFrame(99, 0.05f, &Scratch), pKey1);
	EXPECT_EQ(Surf.GetBaseFrame(), pKey0);

	// Three keys have the valid indexes 0 to 2, so -5 gives the first and 3, one past the end,
	// gives the last.
	spCXW_SurfaceSequence spSeq = MakeSurfaceSequence({0.1f, 0.1f, 0.1f});
	EXPECT_EQ(spSeq->GetKeyFrame(-5), spSeq->m_lspKeys[0]);
	EXPECT_EQ(spSeq->GetKeyFrame(1), spSeq->m_lspKeys[1]);
	EXPECT_EQ(spSeq->GetKeyFrame(3), spSeq->m_lspKeys[2]);
	EXPECT_EQ(spSeq->GetBaseFrame(&Surf), spSeq->m_lspKeys[0]);

	// Growing keeps the entries there are, shrinking releases the rest.
	CXW_SurfaceKeyFrame* pFirst = spSeq->m_lspKeys[0];
	// The raw pointer taken above shows that resizing keeps the same key object at index 0 rather
	// than an equal copy. New slots must hold real key frames, since other code dereferences them
	// without filling them first.
	spSeq->SetNumKeyFrames(5);
	EXPECT_EQ(spSeq->m_lspKeys[0].Get(), pFirst);
	for (int i = 0; i < 5; i++)
		ASSERT_TRUE(spSeq->m_lspKeys[i]);
	spSeq->SetNumKeyFrames(1);
	EXPECT_EQ(spSeq->GetNumKeyFrames(), 1);
	EXPECT_EQ(spSeq->m_lspKeys[0].Get(), pFirst);
}

TEST(Surface, InheritCopiesStateButNotIdentity)
{
	// Every field gets a value that differs from its default, so a field that Inherit forgets to
	// copy shows up in the target.
	CXW_Surface Source;
	Source.m_Flags = XW_SURFFLAGS_SKY | XW_SURFFLAGS_NOFOG;
	Source.m_Name = "SOURCE";
	Source.m_NodeName = "NODE";
	Source.m_iController = 3;
	Source.m_OcclusionMask = 5;
	Source.m_DrawOrder = 2.5f;
	Source.m_Options = XW_SURFOPTION_HQ1;
	Source.m_Requirements = XW_SURFREQ_DUALTEX;
	Source.m_SmoothGroup = 7;
	Source.m_SmoothAngle = 45.0f;
	Source.SetNumSequences(2);
	Source.m_lspSequences[1]->SetNumKeyFrames(2);

	CXW_Surface Target;
	// The target starts with its own name, user keys and next link, because Inherit treats these
	// differently: the name and the link survive, the keys are replaced by the source's state.
	Target.m_Name = "TARGET";
	Target.m_spKeys = new CKeyContainer;
	Target.m_spKeys->AddKey("OLD", "1");
	Target.m_spNextSurf = new CXW_Surface;
	CXW_Surface* pNext = Target.m_spNextSurf;
	Target.Inherit(Source);

	EXPECT_EQ(Target.m_Flags, Source.m_Flags);
	EXPECT_EQ(Target.m_iController, 3);
	EXPECT_EQ(Target.m_OcclusionMask, 5);
	EXPECT_EQ(Target.m_DrawOrder, 2.5f);
	EXPECT_EQ(Target.m_Options, XW_SURFOPTION_HQ1);
	EXPECT_EQ(Target.m_Requirements, XW_SURFREQ_DUALTEX);
	EXPECT_EQ(Target.m_SmoothGroup, 7);
	EXPECT_EQ(Target.m_SmoothAngle, 45.0f);
	EXPECT_STREQ(Target.m_Name.Str(), "TARGET");
	EXPECT_EQ(Target.m_NodeName.Len(), 0);
	EXPECT_EQ(Target.m_spNextSurf.Get(), pNext);
	// The source has no user keys: the target's are released.
	EXPECT_FALSE(Target.m_spKeys);
	// Sequences are copies, not shared.
	ASSERT_EQ(Target.GetNumSequences(), 2);
	// Both levels are compared by address: the sequence and its key frames must be new objects. If
	// either were shared, editing the inherited surface would change the source as well.
	EXPECT_NE(Target.m_lspSequences[1].Get(), Source.m_lspSequences[1].Get());
	EXPECT_EQ(Target.m_lspSequences[1]->GetNumKeyFrames(), 2);
	EXPECT_NE(Target.m_lspSequences[1]->m_lspKeys[0].Get(), Source.m_lspSequences[1]->m_lspKeys[0].Get());

	// User keys and the optimized record are copies of the source's.
	Source.m_spKeys = new CKeyContainer;
	// The second Inherit goes into a target that already holds copies from the first, so it also
	// covers replacing existing state.
	Source.m_spKeys->AddKey("GLOW", "0.5");
	Source.m_pOptimized.reset(new CXW_SurfaceOptimized);
	Source.m_pOptimized->m_Color = 0x80FF0000;
	Source.m_pOptimized->m_nStages = 1;
	Target.Inherit(Source);
	ASSERT_TRUE(Target.m_spKeys);
	EXPECT_NE(Target.m_spKeys.Get(), Source.m_spKeys.Get());
	EXPECT_EQ(Target.m_spKeys->GetnKeys(), 1);
	EXPECT_STREQ(Target.m_spKeys->GetKeyValue(0).Str(), "0.5");
	ASSERT_TRUE(Target.m_pOptimized);
	EXPECT_NE(Target.m_pOptimized.get(), Source.m_pOptimized.get());
	EXPECT_EQ(Target.m_pOptimized->m_Color, 0x80FF0000u);
	// m_Four is not assigned anywhere in this test, so the 4 is the value the record is
	// constructed with.
	EXPECT_EQ(Target.m_pOptimized->m_Four, 4);
	// Without a record in the source the target's stays as it is.
	Source.m_pOptimized.reset();
	// The two optional members follow opposite rules when the source has none: user keys are
	// dropped from the target, while the optimized record is left in place.
	Target.Inherit(Source);
	EXPECT_TRUE(Target.m_pOptimized);
}

TEST(Surface, DuplicateCopiesTheWholeChain)
{
	// The options 0, 1 and 2 differ so that links copied in the wrong order are noticed.
	spCXW_Surface spChain = MakeChain({{0, 0}, {1, 0}, {2, 0}});
	// Only the head gets a node name, to show that Duplicate, like Inherit, does not carry it
	// over. The surface name, in contrast, is copied.
	spChain->m_NodeName = "NODE";
	const std::vector<std::vector<fp32>> lDurations = {{0.1f, 0.2f}, {0.5f}, {0.25f, 0.25f, 0.5f}};
	int i = 0;
	for (CXW_Surface* p = spChain; p; p = p->m_spNextSurf, i++)
	{
		// This creates the slot; the sequence placed in it is then replaced by one with the listed
		// durations.
		p->SetNumSequences(1);
		p->m_lspSequences[0] = MakeSurfaceSequence(lDurations[i]);
	}
	spChain->m_lspSequences[0]->m_iRepSt = 0;
	spChain->m_lspSequences[0]->m_iRepEnd = 1;
	// The repeat times are derived from the repeat indexes, so they must be recalculated after the
	// indexes change. With durations 0.1 and 0.2 and a repeat end of 1, the end time is where key
	// frame 1 starts, 0.1.
	spChain->m_lspSequences[0]->UpdateTimes();

	spCXW_Surface spCopy = spChain->Duplicate();
	EXPECT_EQ(spCopy->m_NodeName.Len(), 0);
	CXW_Surface* pSource = spChain;
	CXW_Surface* pCopy = spCopy;
	// Both chains are walked in step. The assert on pCopy comes first in the body, so a copy that
	// is too short stops the test before it is dereferenced.
	for (i = 0; i < 3; i++, pSource = pSource->m_spNextSurf, pCopy = pCopy->m_spNextSurf)
	{
		ASSERT_TRUE(pCopy);
		EXPECT_NE(pCopy, pSource);
		EXPECT_STREQ(pCopy->m_Name.Str(), pSource->m_Name.Str());
		EXPECT_EQ(pCopy->m_Options, pSource->m_Options);
		ASSERT_EQ(pCopy->GetNumSequences(), 1);
		const CXW_SurfaceSequence* pSeq = pSource->m_lspSequences[0];
		const CXW_SurfaceSequence* pSeqCopy = pCopy->m_lspSequences[0];
		EXPECT_NE(pSeqCopy, pSeq);
		EXPECT_EQ(pSeqCopy->m_TotTime, pSeq->m_TotTime);
		EXPECT_EQ(pSeqCopy->m_RepStTime, pSeq->m_RepStTime);
		EXPECT_EQ(pSeqCopy->m_RepEndTime, pSeq->m_RepEndTime);
		EXPECT_EQ(pSeqCopy->m_iRepSt, pSeq->m_iRepSt);
		EXPECT_EQ(pSeqCopy->m_iRepEnd, pSeq->m_iRepEnd);
		EXPECT_EQ(pSeqCopy->GetNumKeyFrames(), pSeq->GetNumKeyFrames());
	}
	// After three steps the copy must be at its end, so the chain is neither longer than the
	// source nor linked back into it.
	EXPECT_FALSE(pCopy);
	// The third version's durations add up to 0.25 + 0.25 + 0.5 = 1.0, which shows that the last
	// link brought its own timing along.
	EXPECT_FLOAT_EQ(spCopy->m_spNextSurf->m_spNextSurf->m_lspSequences[0]->m_TotTime, 1.0f);
	EXPECT_EQ(spCopy->m_lspSequences[0]->m_RepEndTime, 0.1f);
}

TEST(Surface, LayerTextureNames)
{
	CXW_SurfaceLayer Layer;
	// 23 characters is the longest texture name a layer accepts.
	const std::string Name23(23, 'A');
	Layer.SetTextureName(Name23.c_str());
	EXPECT_EQ(std::string(Layer.m_TextureName), Name23);

	const std::string Name24(24, 'B');
	EXPECT_EQ(RaisedOf([&] { Layer.SetTextureName(Name24.c_str()); }),
		std::make_pair("Too many characters: " + Name24 + " (24/23)", std::string("::CXW_SurfaceLayer::SetTextureName")));
	// The length is checked before anything is written: after the error the layer still has its
	// former name, neither cut short nor emptied.
	EXPECT_EQ(std::string(Layer.m_TextureName), Name23);
	Layer.SetTextureName("");
	EXPECT_STREQ(Layer.m_TextureName, "");

	struct CCase
	{
		const char* m_pName;
		int32 m_ID;
	};
	// The numbered maps get 0x1000010 plus their digit, and only 0 to 3 exist, so "$TEXTUREMAP4"
	// and the name without a digit give 0. The leading dollar sign is required and case is
	// ignored. The result 0 means that the name is not special, and it is also the default
	// m_TextureID.
	const CCase lCases[] = {
		{"$REFLECTIONMAP", 0x1000000},
		{"$REFRACTIONMAP", 0x1000001},
		{"$LIGHTMAP", 0x1000002},
		{"$TEXTUREMAP0", 0x1000010},
		{"$TEXTUREMAP1", 0x1000011},
		{"$TEXTUREMAP2", 0x1000012},
		{"$TEXTUREMAP3", 0x1000013},
		{"$TEXTUREMAP4", 0},
		{"$TEXTUREMAP", 0},
		{"$lightmap", 0x1000002},
		{"$UNKNOWN", 0},
		{"$", 0},
		{"ROCK", 0},
		{"TEXTUREMAP0", 0},
	};
	for (const CCase& Case : lCases)
		EXPECT_EQ(CXW_SurfaceLayer::GetSpecialTextureID(Case.m_pName), Case.m_ID) << Case.m_pName;

	// A copied layer owns its operations.
	CXW_SurfaceLayer Source;
	Source.m_lOper.SetLen(1);
	// The count is a field of its own beside the array length, so code that resizes m_lOper by
	// hand must set it too.
	Source.m_nOper = 1;
	Source.m_lOper[0].SetOperatorName("WAVE");
	Source.m_lOper[0].m_lParams.SetLen(2);
	Source.m_lOper[0].m_lParams[1] = 3.0f;
	CXW_SurfaceLayer Copy = Source;
	// The source is changed after the copy was made. A shared parameter array would show 4.0 in
	// the copy instead of 3.0.
	Source.m_lOper[0].m_lParams[1] = 4.0f;
	EXPECT_EQ(Copy.m_nOper, 1);
	EXPECT_STREQ(Copy.m_lOper[0].m_OperatorName, "WAVE");
	EXPECT_EQ(Copy.m_lOper[0].m_lParams[1], 3.0f);
}

TEST(Surface, KeyFrameCopiesAndTheMedium)
{
	CXW_SurfaceKeyFrame Source;
	// SetDuration also stores the reciprocal, 1 / 0.25 = 4, and the copy is checked for both.
	Source.SetDuration(0.25f);
	Source.m_FogMask = "FOGMASK";
	Source.m_FogMaskTextureID = 9;
	Source.m_PolygonOffsetScale = 2.0f;
	Source.m_PolygonOffsetUnits = 3.0f;
	Source.m_Friction = 0.8f;
	Source.m_Elasticy = 0.3f;
	Source.m_MaterialType = 12;
	Source.m_User[2] = 42;
	Source.m_UserF[3] = 1.5f;
	Source.m_Medium.SetAir();
	// These times are set to non-zero values so that the zeros expected in the copy prove they
	// were skipped.
	Source.m_Time = 7.0f;
	Source.m_SequenceTime = 8.0f;
	Source.m_lTextures.SetLen(2);
	// Layer 0 stays at its defaults and only layer 1 carries the bump flag, so GetBumpLayer has to
	// look past the first layer.
	Source.m_lTextures[1].m_Flags = XW_LAYERFLAGS_BUMP;
	Source.m_lTextures[1].SetTextureName("BUMPY");

	spCXW_SurfaceKeyFrame spCopy = Source.Duplicate();
	EXPECT_EQ(spCopy->m_Duration, 0.25f);
	EXPECT_EQ(spCopy->m_DurationRecp, 4.0f);
	EXPECT_STREQ(spCopy->m_FogMask.Str(), "FOGMASK");
	EXPECT_EQ(spCopy->m_FogMaskTextureID, 9);
	EXPECT_EQ(spCopy->m_PolygonOffsetScale, 2.0f);
	EXPECT_EQ(spCopy->m_PolygonOffsetUnits, 3.0f);
	EXPECT_EQ(spCopy->m_Friction, 0.8f);
	EXPECT_EQ(spCopy->m_Elasticy, 0.3f);
	EXPECT_EQ(spCopy->m_MaterialType, 12);
	EXPECT_EQ(spCopy->m_User[2], 42);
	EXPECT_EQ(spCopy->m_UserF[3], 1.5f);
	EXPECT_TRUE(spCopy->m_Medium.Equal(Source.m_Medium));
	EXPECT_EQ(spCopy->m_Medium.m_MediumFlags, Source.m_Medium.m_MediumFlags);
	// The two evaluation times are not inherited.
	EXPECT_EQ(spCopy->m_Time, 0.0f);
	EXPECT_EQ(spCopy->m_SequenceTime, 0.0f);
	// The layers are the copy's own.
	ASSERT_EQ(spCopy->m_lTextures.Len(), 2);
	EXPECT_STREQ(spCopy->m_lTextures[1].m_TextureName, "BUMPY");
	Source.m_lTextures[1].SetTextureName("CHANGED");
	EXPECT_STREQ(spCopy->m_lTextures[1].m_TextureName, "BUMPY");
	// The pointer leads into the key frame's own layer array, so it is only good while that key
	// frame lives and its array is not resized. Without a bump layer the result is null, and
	// callers have to test for it.
	EXPECT_EQ(spCopy->GetBumpLayer(), &spCopy->m_lTextures[1]);
	EXPECT_EQ(CXW_SurfaceKeyFrame().GetBumpLayer(), nullptr);

	// Inherit copies the medium by value; Interpolate leaves the result's alone.
	CXW_SurfaceKeyFrame Target;
	Target.Inherit(Source);
	EXPECT_TRUE(Target.m_Medium.Equal(Source.m_Medium));
	// Changing the source after Inherit must leave the target with the air medium it received.
	Source.m_Medium.SetLiquid();
	EXPECT_FALSE(Target.m_Medium.Equal(Source.m_Medium));

	CXW_SurfaceKeyFrame Result;
	// The result is given values that neither end has, so anything Interpolate writes over is
	// visible. Both ends have a duration of 0.25, yet the result must keep 2.0 and its reciprocal
	// 0.5.
	Result.m_Medium.m_Density = 77.0f;
	Result.SetDuration(2.0f);
	Result.m_FogMask = "KEPT";
	// A caller that needs the medium, duration or fog mask in a blended key frame has to fill them
	// in itself, since Interpolate does not touch them.
	Source.Interpolate(&Target, 0.5f, &Result);
	EXPECT_EQ(Result.m_Medium.m_Density, 77.0f);
	EXPECT_EQ(Result.m_Duration, 2.0f);
	EXPECT_EQ(Result.m_DurationRecp, 0.5f);
	EXPECT_STREQ(Result.m_FogMask.Str(), "KEPT");
}
