// Surface scripts: variants of "#" sequences and ";" key frames, inheritance down the
// tree, chains of versions and level-of-detail copies, the surface, key-frame and
// layer keys with their logs, and the errors of bad scripts.
#include "XRSurf.h"
#include "SurfaceParseSupport.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace NTestSupport;

namespace
{
// The pointer is borrowed from the surface's sequence, so the surface must outlive it. The indices
// are not checked here; tests assert the counts first where they can vary.
CXW_SurfaceKeyFrame* Key(CXW_Surface* _pSurf, int _iSeq, int _iKey)
{
	return _pSurf->m_lspSequences[_iSeq]->m_lspKeys[_iKey];
}

// Returns a std::string so that comparisons go by text and not by pointer. Parsed texture names
// are in upper case, so expectations are written that way.
std::string TextureOf(CXW_Surface* _pSurf, int _iLayer, int _iSeq = 0, int _iKey = 0)
{
	return Key(_pSurf, _iSeq, _iKey)->m_lTextures[_iLayer].m_TextureName;
}

// The smallest layer that parses, for scripts whose subject lies elsewhere. It is wrapped in
// std::string where it is spliced in, because two C strings cannot be joined with +.
const char* const g_pLayer = "{ \"CLASSNAME\" \"TLAYER\" \"TEXTURE\" \"stone\" }";
} // namespace

// One table over small scripts: the key frames and sequences each one gives.
TEST(SurfaceParse, VariantsGiveSequencesAndKeyFrames)
{
	// One script and the durations it must give, from which the expected counts of sequences and
	// key frames are also taken.
	struct CCase
	{
		const char* m_pName;
		std::string m_Script;
		std::vector<std::vector<fp32>> m_lDurations; // per sequence, per key frame
	};
	// "#" divides before ";", so "0.1;0.2#0.3;0.4;0.5" gives one sequence of two key frames and
	// one of three. Without the class SURFACE the same kind of text is read as a single value, and
	// only 0.1 remains. In the last case the variant sits in the layer, and the surface's single
	// duration applies to both key frames.
	const std::vector<CCase> lCases = {
		{"key frames", "{ \"CLASSNAME\" \"SURFACE\" \"NAME\" \"a\" \"DURATION\" \"0.1;0.2\" " + std::string(g_pLayer) + " }",
			{{0.1f, 0.2f}}},
		{"no class: no expansion", "{ \"NAME\" \"a\" \"DURATION\" \"0.1;0.2\" " + std::string(g_pLayer) + " }", {{0.1f}}},
		{"other class: no expansion", "{ \"CLASSNAME\" \"WALL\" \"NAME\" \"a\" \"DURATION\" \"0.1;0.2\" " + std::string(g_pLayer) + " }",
			{{0.1f}}},
		{"sequences with their own key frames",
			"{ \"CLASSNAME\" \"SURFACE\" \"NAME\" \"a\" \"DURATION\" \"0.1;0.2#0.3;0.4;0.5\" " + std::string(g_pLayer) + " }",
			{{0.1f, 0.2f}, {0.3f, 0.4f, 0.5f}}},
		{"a layer's variant counts", "{ \"CLASSNAME\" \"SURFACE\" \"NAME\" \"a\" \"DURATION\" \"0.25\" "
			"{ \"CLASSNAME\" \"TLAYER\" \"TEXTURE\" \"x;y\" } }", {{0.25f, 0.25f}}},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_pName);
		CParsedSurfaces Parsed(Case.m_Script);
		ASSERT_EQ(Parsed.Len(), 1);
		CXW_Surface* pSurf = Parsed[0];
		// Asserted, not merely expected, because the loops below index by these counts.
		ASSERT_EQ(pSurf->GetNumSequences(), int(Case.m_lDurations.size()));
		for (size_t s = 0; s < Case.m_lDurations.size(); s++)
		{
			ASSERT_EQ(pSurf->m_lspSequences[int(s)]->GetNumKeyFrames(), int(Case.m_lDurations[s].size()));
			for (size_t k = 0; k < Case.m_lDurations[s].size(); k++)
				EXPECT_FLOAT_EQ(Key(pSurf, int(s), int(k))->m_Duration, Case.m_lDurations[s][k]);
		}
	}
}

// A key without "#" is applied for the first sequence only and reaches the second through the
// copy, while a key with "#" is applied again with its own variant.
TEST(SurfaceParse, LaterSequencesReapplyOnlyTheirVariedKeys)
{
	// Three durations in each variant make both repeat ranges valid, so the clamp leaves 0 to 1
	// and 1 to 2 as written.
	CParsedSurfaces Parsed("{ \"CLASSNAME\" \"SURFACE\" \"NAME\" \"a\" \"REPEAT\" \"0,1#1,2\" \"FRICTION\" \"0.75\" \"DURATION\" \"0.1;0.2;0.3#0.4;0.5;0.6\" "
						   "{ \"CLASSNAME\" \"TLAYER\" \"TEXTURE\" \"one#two\" \"TEXCOORD\" \"2\" } }");
	ASSERT_EQ(Parsed.Len(), 1);
	CXW_Surface* pSurf = Parsed[0];
	ASSERT_EQ(pSurf->GetNumSequences(), 2);
	EXPECT_EQ(pSurf->m_lspSequences[0]->m_iRepSt, 0);
	EXPECT_EQ(pSurf->m_lspSequences[0]->m_iRepEnd, 1);
	EXPECT_EQ(pSurf->m_lspSequences[1]->m_iRepSt, 1);
	EXPECT_EQ(pSurf->m_lspSequences[1]->m_iRepEnd, 2);
	// The second sequence starts as a copy of the first: the friction stays.
	ASSERT_EQ(pSurf->m_lspSequences[1]->GetNumKeyFrames(), 3);
	EXPECT_FLOAT_EQ(Key(pSurf, 1, 2)->m_Duration, 0.6f);
	EXPECT_FLOAT_EQ(Key(pSurf, 1, 0)->m_Friction, 0.75f);
	// Its layer child is still recognised, so the layer's varied texture applies.
	EXPECT_EQ(TextureOf(pSurf, 0, 0), "ONE");
	EXPECT_EQ(TextureOf(pSurf, 0, 1), "TWO");
	// TEXCOORD has no variant, so this 2 comes from the copied first sequence, next to a texture
	// that was replaced.
	EXPECT_EQ(Key(pSurf, 1, 0)->m_lTextures[0].m_TexCoordSet, 2);
}

TEST(SurfaceParse, ChildrenInheritAndNodesGroup)
{
	// ROOT (a NODE) holds BASE with two layers; BASE holds CHILD, whose one layer
	// replaces layer 0 only.
	CParsedSurfaces Parsed("{ \"CLASSNAME\" \"NODE\" \"NAME\" \"root\" \"FRICTION\" \"0.9\" "
						   "  { \"NAME\" \"base\" \"FLAGS\" \"sky\" "
						   "    { \"CLASSNAME\" \"TLAYER\" \"TEXTURE\" \"t0\" } { \"CLASSNAME\" \"TLAYER\" \"TEXTURE\" \"t1\" } "
						   "    { \"NAME\" \"child\" { \"CLASSNAME\" \"TLAYER\" \"TEXTURE\" \"c0\" } } } }");
	// Four named or grouping levels are not counted alike: the NODE only passes its keys down,
	// which leaves BASE and CHILD.
	ASSERT_EQ(Parsed.Len(), 2);
	// A surface follows the surfaces of its subtree; the NODE is not in the result.
	EXPECT_EQ(std::string(Parsed[0]->m_Name.Str()), "CHILD");
	EXPECT_EQ(std::string(Parsed[1]->m_Name.Str()), "BASE");
	CXW_Surface* pChild = Parsed[0];
	// The flag is BASE's own, while the friction below comes from the NODE two levels up, so
	// inheritance passes through more than one parent.
	EXPECT_EQ(pChild->m_Flags & XW_SURFFLAGS_SKY, uint32(XW_SURFFLAGS_SKY));
	EXPECT_FLOAT_EQ(Key(pChild, 0, 0)->m_Friction, 0.9f);
	// CHILD's single layer overwrites the inherited layer at the same index and does not shorten
	// the list.
	ASSERT_EQ(Key(pChild, 0, 0)->m_lTextures.Len(), 2);
	EXPECT_EQ(TextureOf(pChild, 0), "C0");
	EXPECT_EQ(TextureOf(pChild, 1), "T1");
}

// Neighbours whose names match without regard to case are linked through m_spNextSurf, and only
// the first of them stands in the result.
TEST(SurfaceParse, RunsOfOneNameBecomeOneChain)
{
	CParsedSurfaces Parsed("{ { \"NAME\" \"FLOOR\" \"OPTIONS\" \"hq0\" " + std::string(g_pLayer) + " } "
						   "{ \"NAME\" \"floor\" \"OPTIONS\" \"simple0\" " + std::string(g_pLayer) + " } "
						   "{ \"NAME\" \"wall\" " + std::string(g_pLayer) + " } }");
	// The root (no class) is a surface too, with no name of its own.
	ASSERT_EQ(Parsed.Len(), 3);
	EXPECT_EQ(std::string(Parsed[0]->m_Name.Str()), "FLOOR");
	ASSERT_TRUE(Parsed[0]->m_spNextSurf);
	EXPECT_EQ(std::string(Parsed[0]->m_spNextSurf->m_Name.Str()), "FLOOR");
	// The chain keeps the order of the script: the node with simple0 came second.
	EXPECT_EQ(Parsed[0]->m_spNextSurf->m_Options, XW_SURFOPTION_SIMPLE0);
	EXPECT_EQ(std::string(Parsed[1]->m_Name.Str()), "WALL");
	EXPECT_FALSE(Parsed[1]->m_spNextSurf);
}

// GENLOD n replaces a surface by n copies, numbered from L0, and the suffix goes on the texture
// names as well as on the surface name. A count of 0 removes the surface, so only the two copies
// of ROCK are left.
TEST(SurfaceParse, GenLodMakesSuffixedCopies)
{
	CParsedSurfaces Parsed("{ \"CLASSNAME\" \"NODE\" { \"NAME\" \"rock\" \"GENLOD\" \"2\" " + std::string(g_pLayer) + " } "
						   "{ \"NAME\" \"gone\" \"GENLOD\" \"0\" " + std::string(g_pLayer) + " } }");
	ASSERT_EQ(Parsed.Len(), 2);
	for (int k = 0; k < 2; k++)
	{
		EXPECT_EQ(std::string(Parsed[k]->m_Name.Str()), "ROCKL" + std::to_string(k));
		EXPECT_EQ(TextureOf(Parsed[k], 0), "STONEL" + std::to_string(k));
		// A negative index means the key is absent: GENLOD is used up by the expansion and is not
		// handed on as a user key.
		EXPECT_LT(Parsed[k]->m_spKeys->GetKeyIndex("GENLOD"), 0);
	}
}

TEST(SurfaceParse, UnknownKeysBecomeUserKeys)
{
	// Has to exist before the script is parsed, since the lines it looks for are written during
	// the parse.
	CLogCapture Log;
	CParsedSurfaces Parsed("{ \"NAME\" \"a\" \"MYKEY\" \"some value\" \"OGR_FOO\" \"1\" \"MEDIUM_FLAGS\" \"1\" "
						   "\"FRICTION\" \"0.25\" " + std::string(g_pLayer) + " }");
	ASSERT_EQ(Parsed.Len(), 1);
	CKeyContainer* pKeys = Parsed[0]->m_spKeys;
	ASSERT_TRUE(pKeys);
	EXPECT_GE(pKeys->GetKeyIndex("MYKEY"), 0);
	EXPECT_GE(pKeys->GetKeyIndex("OGR_FOO"), 0);
	// The medium's keys are the key frame's.
	EXPECT_LT(pKeys->GetKeyIndex("MEDIUM_FLAGS"), 0);
	// The key is reported in upper case, but the value keeps its own.
	EXPECT_TRUE(Log.Has("(CXW_Surface::ParseContainer) AddKey MYKEY = some value"));
	// Keys beginning with OGR_ are stored like other unknown keys, but without a line in the log.
	EXPECT_FALSE(Log.HasPart("OGR_FOO"));
	EXPECT_FLOAT_EQ(Key(Parsed[0], 0, 0)->m_Friction, 0.25f);
}

// Two layers in one script: the first carries most of the keys with odd separators and values out
// of range, the second checks the lower limit and how the two keys for the alpha reference work
// together.
TEST(SurfaceParse, LayerKeys)
{
	CParsedSurfaces Parsed("{ \"NAME\" \"a\" { \"CLASSNAME\" \"TLAYER\" \"TEXTURE\" \"env\" \"OPERATOR\" \"Wave x+y_z,1 2,3\" "
						   "\"MAPPING\" \"env\" \"SCALE\" \"2,2\" \"OFFSET\" \"0.5,0\" \"RASTERMODE\" \"nosuchmode\" "
						   "\"ZFUNC\" \"greater\" \"TEXENV\" \"3\" \"FLAGS\" \"group+bump\" \"COLOR\" \"0x80ff0000\" "
						   "\"TEXCOORD\" \"7\" \"PARAM3\" \"10.9\" } "
						   "{ \"CLASSNAME\" \"TLAYER\" \"TEXTURE\" \"b\" \"ALPHAREF\" \"64\" \"PARAM3\" \"10\" \"TEXCOORD\" \"-2\" } }");
	ASSERT_EQ(Parsed.Len(), 1);
	CXW_SurfaceLayer& L0 = Key(Parsed[0], 0, 0)->m_lTextures[0];
	// OPERATOR, MAPPING, SCALE and OFFSET each add one operation, in the order they have in the
	// script.
	ASSERT_EQ(L0.m_nOper, 4);
	const char* lNames[] = {"Wave", "genenv", "Scale", "Offset"};
	for (int i = 0; i < 4; i++)
		EXPECT_STREQ(L0.m_lOper[i].m_OperatorName, lNames[i]);
	// "x+y_z" names three components, so both "+" and "_" separate them. In the parameters "1 2,3"
	// a space and a comma do the same.
	EXPECT_EQ(L0.m_lOper[0].m_Components, XW_LAYEROPCOMP_X | XW_LAYEROPCOMP_Y | XW_LAYEROPCOMP_Z);
	ASSERT_EQ(L0.m_lOper[0].m_lParams.Len(), 3);
	EXPECT_FLOAT_EQ(L0.m_lOper[0].m_lParams[2], 3.0f);
	// The mapping "env" turns into a generated operation on U and V that takes no parameters.
	EXPECT_EQ(L0.m_lOper[1].m_Components, XW_LAYEROPCOMP_U | XW_LAYEROPCOMP_V);
	EXPECT_EQ(L0.m_lOper[1].m_lParams.Len(), 0);
	ASSERT_EQ(L0.m_lOper[2].m_lParams.Len(), 2);
	EXPECT_FLOAT_EQ(L0.m_lOper[2].m_lParams[0], 2.0f);
	EXPECT_FLOAT_EQ(L0.m_lOper[2].m_lParams[1], 2.0f);
	EXPECT_FLOAT_EQ(L0.m_lOper[3].m_lParams[0], 0.5f);
	// An unknown raster mode raises no error but leaves the value 255.
	EXPECT_EQ(L0.m_RasterMode, 255);
	EXPECT_EQ(L0.m_ZFunc, CRC_COMPARE_GREATER);
	// A state may be given by number as well as by name.
	EXPECT_EQ(L0.m_TexEnv, XW_LAYERTEXENV_ADD);
	// A bump layer is drawn by the layers that use it, never by itself.
	EXPECT_EQ(L0.m_Flags, uint32(XW_LAYERFLAGS_GROUP | XW_LAYERFLAGS_BUMP | XW_LAYERFLAGS_INVISIBLE));
	EXPECT_EQ(uint32(L0.m_Color), 0x80ff0000u);
	EXPECT_EQ(L0.m_TexCoordSet, 3); // four texture units
	// PARAM3 sets the alpha reference, and 10.9 loses its fraction.
	EXPECT_EQ(L0.m_AlphaRef, 10);
	CXW_SurfaceLayer& L1 = Key(Parsed[0], 0, 0)->m_lTextures[1];
	// ALPHAREF holds even though a PARAM3 of 10 follows it in the script.
	EXPECT_EQ(L1.m_AlphaRef, 64);
	// The -2 is raised to 0, the counterpart of the 7 that was lowered to 3.
	EXPECT_EQ(L1.m_TexCoordSet, 0);
	EXPECT_EQ(L1.m_nOper, 0);
	EXPECT_EQ(L1.m_AlphaFunc, CRC_COMPARE_GREATEREQUAL);
}

// One surface with keys of its own and keys that belong to its key frame, to check that each value
// arrives at the right one of the two.
TEST(SurfaceParse, SurfaceKeysAndDerivedFlags)
{
	CParsedSurfaces Parsed("{ \"NAME\" \"a\" \"NODENAME\" \"node1\" \"FLAGS\" \"lighting+$$$+0x2000000\" \"CONTROLLER\" \"3\" "
						   "\"REQUIREMENTS\" \"ps2,dualtex\" \"SMOOTHANGLE\" \"45\" \"DURATION\" \"2\" "
						   "\"POLYGONOFFSET\" \"2,3\" \"USER1\" \"0x10\" \"USER2F\" \"1.5\" " + std::string(g_pLayer) + " }");
	ASSERT_EQ(Parsed.Len(), 1);
	CXW_Surface* pSurf = Parsed[0];
	// "$$$" names the derived bits, and a number could set bit 25: neither gets in.
	EXPECT_EQ(pSurf->m_Flags & ~uint32(XW_SURFFLAGS_POLYGONOFFSET), uint32(XW_SURFFLAGS_LIGHTING));
	EXPECT_EQ(std::string(pSurf->m_NodeName.Str()), "NODE1");
	EXPECT_EQ(pSurf->m_iController, 3);
	// Only the two named requirements are compared, so other bits may be set without failing the
	// test.
	EXPECT_EQ(pSurf->m_Requirements & (XW_SURFREQ_PS2 | XW_SURFREQ_DUALTEX), XW_SURFREQ_PS2 | XW_SURFREQ_DUALTEX);
	EXPECT_FLOAT_EQ(pSurf->m_SmoothAngle, 45.0f);
	CXW_SurfaceKeyFrame* pKey = Key(pSurf, 0, 0);
	EXPECT_FLOAT_EQ(pKey->m_Duration, 2.0f);
	EXPECT_FLOAT_EQ(pKey->m_DurationRecp, 0.5f);
	EXPECT_FLOAT_EQ(pKey->m_PolygonOffsetScale, 2.0f);
	EXPECT_FLOAT_EQ(pKey->m_PolygonOffsetUnits, 3.0f);
	// The digit in the key is the index: USER1 fills m_User[1], with 0x10 read as hexadecimal 16,
	// and the F at the end of USER2F selects the float array.
	EXPECT_EQ(pKey->m_User[1], 16);
	EXPECT_FLOAT_EQ(pKey->m_UserF[2], 1.5f);
	// Key-frame keys other than the four the surface skips become user keys.
	EXPECT_LT(pSurf->m_spKeys ? pSurf->m_spKeys->GetKeyIndex("DURATION") : -1, 0);
}

// Calls ParseKey directly on one object several times, so each call must also replace what the
// call before it left.
TEST(SurfaceParse, OperationText)
{
	CXW_LayerOperation Oper;
	// Spaces before the name, a run of spaces after it and the line end must not become part of
	// the name or the parameters.
	Oper.ParseKey("  Offset   u+v,0.5,0.25 \r\n");
	EXPECT_STREQ(Oper.m_OperatorName, "Offset");
	EXPECT_EQ(Oper.m_Components, XW_LAYEROPCOMP_U | XW_LAYEROPCOMP_V);
	ASSERT_EQ(Oper.m_lParams.Len(), 2);
	EXPECT_FLOAT_EQ(Oper.m_lParams[1], 0.25f);

	Oper.ParseKey("AVeryLongOperatorName 6");
	// The name is cut to its first 15 characters without an error, unlike a texture name, which
	// raises one when it is too long.
	EXPECT_STREQ(Oper.m_OperatorName, "AVeryLongOperat");
	EXPECT_EQ(Oper.m_Components, XW_LAYEROPCOMP_Y | XW_LAYEROPCOMP_Z); // a number is a mask

	std::string Params = "Many u";
	for (int i = 0; i < 256; i++)
		Params += ",1";
	Oper.ParseKey(Params.c_str());
	// 256 parameters is the most an operation takes; the same text with one more must raise the
	// error below.
	EXPECT_EQ(Oper.m_lParams.Len(), 256);
	EXPECT_EQ(RaisedOf([&] { Oper.ParseKey((Params + ",1").c_str()); }),
		std::make_pair(std::string("Too many parameters."), std::string("::ParseKey")));
}

// Message and function are compared as exact text, so a change to either in the parser has to be
// made here too.
TEST(SurfaceParse, ErrorsOfBadScripts)
{
	struct CCase
	{
		std::string m_Script;
		std::string m_Message;
		std::string m_Function;
	};
	// Texture names hold up to 23 characters. These 24 fail as soon as the layer is parsed. The
	// later case of 22 passes that check and fails only when GENLOD adds "L0", which makes 24.
	const std::string Long(24, 'T');
	const std::vector<CCase> lCases = {
		{"{ \"NAME\" \"a\" \"TEXTURE\" \"x\" }", "TEXTURE key not supported in surface anymore.", "class CXW_Surface::ParseContainer_Surface"},
		{"{ \"NAME\" \"a\" { \"CLASSNAME\" \"TLAYER\" \"COLOR\" \"1\" } }", "No valid texture-name.",
			"::CXW_SurfaceLayer::ParseContainer_Layer"},
		{"{ \"NAME\" \"a\" { \"CLASSNAME\" \"TLAYER\" \"TEXTURE\" \"" + Long + "\" } }", "Too long texture name. (" + Long + ")",
			"::CXW_SurfaceLayer::ParseContainer"},
		{"{ \"NAME\" \"a\" \"GENLOD\" \"1\" { \"CLASSNAME\" \"TLAYER\" \"TEXTURE\" \"" + std::string(22, 'T') + "\" } }",
			"Too many characters: " + std::string(22, 'T') + "L0 (24/23)", "::CXW_SurfaceLayer::SetTextureName"},
		{"{ \"NAME\" \"a\" \"GENLOD\" \"40000\" }", "Too many surfaces: GENLOD 40000 of A would pass the 32768 a list holds.",
			"::ExpandLODSurfaces"},
	};
	for (const CCase& Case : lCases)
	{
		SCOPED_TRACE(Case.m_Script);
		// The parse runs in the constructor, so building the object inside the lambda is enough to
		// raise the error.
		std::pair<std::string, std::string> Raised = RaisedOf([&] { CParsedSurfaces Parsed(Case.m_Script); });
		EXPECT_EQ(Raised.first, Case.m_Message);
		EXPECT_EQ(Raised.second, Case.m_Function);
	}
}

TEST(SurfaceParse, VariantCountsAreBounded)
{
	// Each "#" sequence and ";" key frame is parsed from the rest of the node's text:
	// 1,024 of either parse, one more is refused before any is parsed (4,000 "#" of 16 KB
	// once took half a second and wrote 904 KB).
	auto Script = [](char _Sep, int _n) {
		std::string Values = "0.1";
		// Starts at 1 because the first value is already there: _n values have _n - 1 separators,
		// and it is the values that the limit counts.
		for (int i = 1; i < _n; i++)
			Values += std::string(1, _Sep) + "0.1";
		return "{ \"CLASSNAME\" \"SURFACE\" \"NAME\" \"a\" \"DURATION\" \"" + Values + "\" " + std::string(g_pLayer) + " }";
	};
	// Exactly at the limit, so an off-by-one in the check would raise an error here, just as the
	// cases of 1025 would miss one.
	CParsedSurfaces Sequences(Script('#', 1024));
	ASSERT_EQ(Sequences.Len(), 1);
	EXPECT_EQ(Sequences[0]->m_lspSequences.Len(), 1024);
	CParsedSurfaces Frames(Script(';', 1024));
	ASSERT_EQ(Frames.Len(), 1);
	EXPECT_EQ(Frames[0]->m_lspSequences[0]->m_lspKeys.Len(), 1024);
	// The two limits are checked in different functions. The message gives the full count, 4000
	// and not 1025, so the counting does not stop at the limit.
	const struct
	{
		char m_Sep;
		int m_n;
		const char* m_pMessage;
		const char* m_pFunction;
	} lCases[] = {
		{'#', 1025, "Too many sequences: 1025 ('#' in one value), a surface holds at most 1024.", "::ParseNode_r"},
		{'#', 4000, "Too many sequences: 4000 ('#' in one value), a surface holds at most 1024.", "::ParseNode_r"},
		{';', 1025, "Too many key frames: 1025 (';' in one value), a sequence holds at most 1024.", "::CXW_SurfaceSequence::ParseNode"},
	};
	for (const auto& Case : lCases)
	{
		std::pair<std::string, std::string> Raised = RaisedOf([&] { CParsedSurfaces Parsed(Script(Case.m_Sep, Case.m_n)); });
		EXPECT_EQ(Raised.first, Case.m_pMessage);
		EXPECT_EQ(Raised.second, Case.m_pFunction);
	}
}

// Three nested surfaces, of which the innermost fails. The error must reach the caller with its
// message unchanged, while each surface around it adds a log line on the way out.
TEST(SurfaceParse, ErrorsNameEveryEnclosingSurface)
{
	CLogCapture Log;
	EXPECT_EQ(MessageOf([] { CParsedSurfaces Parsed("{ \"NAME\" \"outer\" " + std::string(g_pLayer) +
								 " { \"NAME\" \"inner\" " + std::string(g_pLayer) +
								 " { \"NAME\" \"bad\" \"TEXTURE\" \"x\" } } }"); }),
		"TEXTURE key not supported in surface anymore.");
	// The failing node itself is not logged: it fails before its subtree.
	EXPECT_FALSE(Log.Has("Error parsing tree 'BAD'"));
	EXPECT_TRUE(Log.Has("Error parsing tree 'INNER'"));
	EXPECT_TRUE(Log.Has("Error parsing tree 'OUTER'"));
	// The inner surface is reported first, as the error travels outwards. The two checks above
	// make sure that both names are in the log before their positions are compared.
	EXPECT_LT(Log.m_spLog->Find("'INNER'"), Log.m_spLog->Find("'OUTER'"));
}

TEST(SurfaceParse, ScriptFile)
{
	// Declared first, so the folder is still there for both calls of ParseScript.
	CTempFolder Folder;
	WriteFile(Folder / "SURF.TXT", R"({ "CLASSNAME" "SURFACE" "NAME" "lava" "DURATION" "1;2"
  { "CLASSNAME" "TLAYER" "TEXTURE" "lava1;lava2" } }
)");
	// The list returned holds the surfaces by smart pointer, so they can still be read after
	// InContext has returned.
	TList_Vector<spCXW_Surface> lspSurfaces = CParsedSurfaces::InContext([&] { return CXW_Surface::ParseScript((Folder / "SURF.TXT").c_str()); });
	ASSERT_EQ(lspSurfaces.Len(), 1);
	// Sequence 0, key frame 1: the second ";" value of the layer's texture, read from a file just
	// as from a string.
	EXPECT_EQ(TextureOf(lspSurfaces[0], 0, 0, 1), "LAVA2");
	// A missing file raises an error with a message; it does not pass for a script without
	// surfaces.
	EXPECT_FALSE(MessageOf([&] { CXW_Surface::ParseScript((Folder / "MISSING.TXT").c_str()); }).empty());
}
