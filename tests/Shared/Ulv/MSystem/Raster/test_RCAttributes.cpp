// Render-state blocks: the default block, the setters, the sort order and the Clear
// forms of the extended records.
#include "Raster/MRC_Attributes.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

using NTestSupport::MessageOf;

// The block is dirtied before SetDefault runs, so a field that SetDefault failed to reset would
// keep its old value and show up here. The same test then sets two other states apart from the
// default one: a newly constructed block and the result of ClearRasterModeSettings.
TEST(RCAttributes, DefaultBlock)
{
	CRC_Attributes A;
	A.Attrib_Enable(0x7);
	A.Attrib_TextureID(2, 99);
	A.Attrib_FogStart(5.0f);
	A.SetDefault();
	// The word is assigned, not merged: bit 0, set by Attrib_Enable(0x7) above, is clear in
	// 0x8616. Merging would have left 0x8617.
	EXPECT_EQ(A.m_Flags, 0x8616u);
	EXPECT_EQ(A.m_RasterMode, 0);
	EXPECT_EQ(A.m_SourceBlend, 2);
	EXPECT_EQ(A.m_DestBlend, 1);
	EXPECT_EQ(A.m_ZCompare, 4);
	EXPECT_EQ(A.m_AlphaCompare, 8);
	EXPECT_EQ(A.m_AlphaRef, 128);
	EXPECT_EQ(A.m_FogColor.m_Pixel, 0u);
	EXPECT_EQ(A.m_FogStart, 0.0f);
	EXPECT_EQ(A.m_FogEnd, 2048.0f);
	EXPECT_EQ(A.m_FogDensity, 1.0f);
	EXPECT_EQ(A.m_TextureID[2], 0) << "every other field is zero";
	EXPECT_EQ(A.m_pExtAttrib, nullptr);
	CRC_Attributes Fresh;
	Fresh.SetDefault();
	EXPECT_EQ(A.Compare(Fresh), 0) << "SetDefault after use gives the fresh default block";

	// Construction alone gives zeros, not the defaults: source blend is 0 instead of 2 and fog end
	// 0 instead of 2048. Code that needs the default block has to call SetDefault itself.
	CRC_Attributes Cleared;
	EXPECT_EQ(Cleared.m_Flags, 0u);
	EXPECT_EQ(Cleared.m_SourceBlend, 0);
	EXPECT_EQ(Cleared.m_FogEnd, 0.0f);
	A.Attrib_Enable(CRC_FLAGS_BLEND);
	A.Attrib_SourceBlend(7);
	A.Attrib_DestBlend(9);
	// The blend factors return to the 2 and 1 of the default block, not to the zeros of a newly
	// constructed one, and the blend flag goes with them.
	A.ClearRasterModeSettings();
	EXPECT_EQ(A.m_Flags & CRC_FLAGS_BLEND, 0u);
	EXPECT_EQ(A.m_SourceBlend, 2);
	EXPECT_EQ(A.m_DestBlend, 1);
}

TEST(RCAttributes, SettersWriteTheirFields)
{
	CRC_Attributes A;
	A.Attrib_Enable(0x0F);
	A.Attrib_Disable(0x05);
	A.Attrib_Switch(0x30);
	// 0x0F without 0x05 leaves 0x0A; switching the two bits of 0x30, both clear until then, gives
	// 0x3A.
	EXPECT_EQ(A.m_Flags, 0x3Au);
	A.Attrib_Lock(0x11);
	A.Attrib_Lock(0x02);
	// Collecting the two masks would give 0x13; only the second one may remain.
	EXPECT_EQ(A.m_AttribLock, 0x02u) << "the block's lock replaces the mask";
	A.Attrib_ZCompare(0x1234);
	EXPECT_EQ(A.m_ZCompare, 0x34) << "the low byte is kept";
	A.Attrib_AlphaCompare(5, 200);
	EXPECT_EQ(A.m_AlphaCompare, 5);
	EXPECT_EQ(A.m_AlphaRef, 200);
	A.Attrib_StencilFunction(3, 4, 5);
	A.Attrib_StencilOp(6, 7, 8);
	EXPECT_EQ(A.m_StencilFunction, 3);
	EXPECT_EQ(A.m_StencilRef, 4);
	EXPECT_EQ(A.m_StencilFuncMask, 5);
	EXPECT_EQ(A.m_lStencilOp[0], 6);
	EXPECT_EQ(A.m_lStencilOp[2], 8);
	A.Attrib_PolygonOffset(1.5f, -2.0f);
	EXPECT_EQ(A.m_PolygonOffsetScale, 1.5f);
	EXPECT_EQ(A.m_PolygonOffsetUnits, -2.0f);
	EXPECT_NE(A.m_Flags & CRC_FLAGS_POLYGONOFFSET, 0u);

	// Only the V field (bits 4-7) of the mode word changes.
	fp32 lParams[4] = {1, 2, 3, 4};
	A.Attrib_TexGen(1, 0x1234, nullptr, nullptr, nullptr, nullptr);
	A.Attrib_TexGenV(1, 5, lParams);
	// Each coordinate owns four bits of the mode word, so 5 for V turns 0x1234 into 0x1254 and
	// leaves the other three digits alone.
	EXPECT_EQ(A.m_TexGenMode[1], 0x1254);
	// The block keeps the caller's address and not a copy of the four values, so the array has to
	// outlive the block's use of it. The second index is the coordinate: 0 for U, 1 for V.
	EXPECT_EQ(A.m_pTexGenParams[1][1], lParams);
	EXPECT_EQ(A.m_pTexGenParams[1][0], nullptr);
	A.Attrib_TexGenQ(1, 0xA, nullptr);
	// Q owns the top four bits: 0x1254 becomes 0xA254, with the V value written before still in
	// place.
	EXPECT_EQ(A.m_TexGenMode[1], 0xA254);

	CRC_Attributes Copy = A;
	EXPECT_EQ(Copy.Compare(A), 0);
	// Checked directly because Compare cannot vouch for it: unit 1 has no texture in either block,
	// and Compare passes over the generation settings of such a unit.
	EXPECT_EQ(Copy.m_TexGenMode[1], 0xA254);
}

// Long layer groups reach unit 4: the per-unit setters refuse it instead of writing
// past their four-entry arrays.
TEST(RCAttributes, UnitsOutsideTheBlockAreRefused)
{
	// Wrapping the setters in one signature lets the loop put each of them through the same units.
	// A new per-unit setter needs a line here to be covered.
	const std::function<void(CRC_Attributes&, int)> lSetters[] = {
		[](CRC_Attributes& _A, int _i) { _A.Attrib_TextureID(_i, 7); },
		[](CRC_Attributes& _A, int _i) { _A.Attrib_TexCoordSet(_i, 1); },
		[](CRC_Attributes& _A, int _i) { _A.Attrib_TexEnvMode(_i, 1); },
		[](CRC_Attributes& _A, int _i) { _A.Attrib_TexEnvColor(_i, CPixel32(0x12345678)); },
		[](CRC_Attributes& _A, int _i) { _A.Attrib_TexGen(_i, 0x1111, nullptr, nullptr, nullptr, nullptr); },
		[](CRC_Attributes& _A, int _i) { _A.Attrib_TexGenU(_i, 1, nullptr); },
		[](CRC_Attributes& _A, int _i) { _A.Attrib_TexGenV(_i, 1, nullptr); },
		[](CRC_Attributes& _A, int _i) { _A.Attrib_TexGenW(_i, 1, nullptr); },
		[](CRC_Attributes& _A, int _i) { _A.Attrib_TexGenQ(_i, 1, nullptr); },
	};
	for (int iSetter = 0; iSetter < int(std::size(lSetters)); iSetter++)
	{
		// 4 is the first unit past the arrays, -1 tests the lower bound, and 1000 lies far
		// outside.
		for (int Unit : {4, -1, 1000})
		{
			// Before stays untouched as the reference; a refused call must leave A equal to it, so
			// the range check has to come before the first write.
			CRC_Attributes A, Before;
			EXPECT_NE(MessageOf([&] { lSetters[iSetter](A, Unit); }).find("outside 0-3"), std::string::npos)
				<< "setter " << iSetter << " unit " << Unit;
			EXPECT_EQ(A.Compare(Before), 0) << "nothing written, setter " << iSetter;
			EXPECT_EQ(A.m_pExtAttrib, nullptr);
		}
		CRC_Attributes A;
		// An empty message means nothing was raised, which catches a bound that is one too strict.
		EXPECT_EQ(MessageOf([&] { lSetters[iSetter](A, 3); }), "") << "unit 3 is the last unit";
	}
}

// Every case edits two default blocks and compares them both ways. Where two fields pull in
// opposite directions, the sign shows which is looked at first: one light against none beats
// texture 0 against 50, so the result is 1, while looking at textures first would give -1.
TEST(RCAttributes, CompareOrder)
{
	typedef std::function<void(CRC_Attributes&)> FEdit;
	const FEdit None = [](CRC_Attributes&) {};
	// Two elements of one array have a defined address order, so the second is certain to sort
	// after the first. Being static, they can also be named in lambdas that capture nothing.
	static CRC_ExtAttributes_TexEnv s_lExt[2];
	static fp32 s_lParams[2][4];
	struct
	{
		const char* m_pWhat;
		FEdit m_A, m_B;
		int m_Expect; // A.Compare(B)
	} Cases[] = {
		{"two default blocks", None, None, 0},
		{"generation settings of a unit untextured in both",
			[](CRC_Attributes& _A) {
				_A.Attrib_TexGen(1, 0x1234, s_lParams[0], nullptr, nullptr, nullptr);
				_A.Attrib_TexEnvMode(1, 3);
				_A.Attrib_TexEnvColor(1, CPixel32(0xFF00FF00));
				_A.Attrib_TexCoordSet(1, 2);
			},
			None, 0},
		{"the same settings count when one block has a texture on the unit",
			[](CRC_Attributes& _A) {
				// Both blocks carry texture 5, so the ID ties and the unit's settings are
				// examined: mode 0x1234 against 0 gives 1.
				_A.Attrib_TextureID(1, 5);
				_A.Attrib_TexGen(1, 0x1234, nullptr, nullptr, nullptr, nullptr);
			},
			[](CRC_Attributes& _B) { _B.Attrib_TextureID(1, 5); }, 1},
		{"a larger extended-record address sorts after, whatever else differs",
			[](CRC_Attributes& _A) { _A.m_pExtAttrib = &s_lExt[1]; },
			[](CRC_Attributes& _B) {
				// The light count, texture ID and flags are all larger in B and would each give
				// -1, so a result of 1 can come only from the record address.
				_B.m_pExtAttrib = &s_lExt[0];
				_B.Attrib_Lights(nullptr, 100);
				_B.Attrib_TextureID(0, 1000);
				_B.Attrib_Enable(0x7FFFFFFF);
			},
			1},
		{"NaN polygon offsets compare equal", [](CRC_Attributes& _A) { _A.Attrib_PolygonOffset(NAN, 1.0f); },
			[](CRC_Attributes& _B) { _B.Attrib_PolygonOffset(2.0f, 1.0f); }, 0},
		{"NaN fog compares equal", [](CRC_Attributes& _A) { _A.Attrib_FogEnd(NAN); }, None, 0},
		{"the light count before the texture IDs", [](CRC_Attributes& _A) { _A.Attrib_Lights(nullptr, 1); },
			[](CRC_Attributes& _B) { _B.Attrib_TextureID(0, 50); }, 1},
		{"texture IDs are signed", [](CRC_Attributes& _A) { _A.Attrib_TextureID(0, -1); }, None, -1},
		{"unit 0's texture before unit 1's", [](CRC_Attributes& _A) { _A.Attrib_TextureID(1, 9); },
			[](CRC_Attributes& _B) { _B.Attrib_TextureID(0, 1); }, -1},
		{"texture settings before the raster mode",
			[](CRC_Attributes& _A) {
				_A.Attrib_TextureID(0, 1);
				_A.Attrib_TexEnvColor(0, CPixel32(0x80000000)); // negative as a signed word
			},
			[](CRC_Attributes& _B) {
				_B.Attrib_TextureID(0, 1);
				_B.Attrib_RasterMode(1);
			},
			-1},
		{"raster modes are signed bytes", [](CRC_Attributes& _A) { _A.Attrib_RasterMode(0x80); }, None, -1},
		{"the raster mode before the flags", [](CRC_Attributes& _A) { _A.Attrib_RasterMode(1); },
			[](CRC_Attributes& _B) { _B.Attrib_Enable(0x10000); }, 1},
		{"flags are signed", [](CRC_Attributes& _A) { _A.Attrib_Enable(0x80000000); }, None, -1},
		{"the alpha reference is unsigned", [](CRC_Attributes& _A) { _A.Attrib_AlphaCompare(0, 200); },
			[](CRC_Attributes& _B) { _B.Attrib_AlphaCompare(0, 100); }, 1},
		{"stencil bytes are unsigned", [](CRC_Attributes& _A) { _A.Attrib_StencilFunction(0x80, 0, 0); }, None, 1},
		{"the polygon offset before the stencil", [](CRC_Attributes& _A) { _A.Attrib_StencilOp(1, 0, 0); },
			[](CRC_Attributes& _B) { _B.m_PolygonOffsetUnits = 1.0f; }, -1},
		{"fog density last", [](CRC_Attributes& _A) { _A.Attrib_FogDensity(2.0f); }, None, 1},
		{"the vertex-program mode after the lights",
			[](CRC_Attributes& _A) { _A.m_VPMode = 3; },
			[](CRC_Attributes& _B) { _B.Attrib_Lights(nullptr, 100); }, -1},
		{"the vertex-program fields after the fog density, the last of the others",
			[](CRC_Attributes& _A) {
				// Both values exceed B's zeros and would give 1 if they were examined first; -1
				// shows that fog density, 1 against 2, decides earlier.
				_A.m_VPMode = 3;
				_A.m_nVPConst = 10;
			},
			[](CRC_Attributes& _B) { _B.Attrib_FogDensity(2.0f); }, -1},
		{"blocks differing only in their vertex-program constants differ",
			[](CRC_Attributes& _A) {
				// Both arrays hold zeros and the counts match, so the result of 1 comes from the
				// order of the addresses and not from the constants' contents.
				_A.m_pVPConst = reinterpret_cast<const CVec4Dfp32*>(s_lParams[1]);
				_A.m_nVPConst = 1;
			},
			[](CRC_Attributes& _B) {
				_B.m_pVPConst = reinterpret_cast<const CVec4Dfp32*>(s_lParams[0]);
				_B.m_nVPConst = 1;
			},
			1},
	};
	for (auto& c : Cases)
	{
		// New blocks for each case keep one case's edits out of the next.
		CRC_Attributes A, B;
		A.SetDefault();
		B.SetDefault();
		c.m_A(A);
		c.m_B(B);
		EXPECT_EQ(A.Compare(B), c.m_Expect) << c.m_pWhat;
		// A sort needs this symmetry: if both directions claimed to be smaller, the order would be
		// inconsistent.
		EXPECT_EQ(B.Compare(A), -c.m_Expect) << c.m_pWhat << " (reversed)";
	}
}

TEST(RCAttributes, ExtendedRecordClearForms)
{
	CRC_ExtAttributes_NV20 NV;
	// The fill pattern makes untouched fields recognisable: a 16-bit field that Clear leaves alone
	// still reads 0xABAB afterwards.
	std::memset(static_cast<void*>(&NV), 0xAB, sizeof(NV));
	NV.Clear();
	EXPECT_EQ(NV.m_AttribType, 2u);
	for (int i = 0; i < 8; i++)
	{
		EXPECT_EQ(NV.m_lConst0[i].m_Pixel, 0xFFFFFFFFu);
		EXPECT_EQ(NV.m_lConst1[i].m_Pixel, 0xFFFFFFFFu);
	}
	EXPECT_EQ(NV.m_Control, 0x200u) << "no stage in use, switch 9 on, 8 and 10 off";
	for (int i = 0; i < 7; i++)
	{
		EXPECT_EQ(NV.m_lFinalCombiner[i].m_Register, 0);
		EXPECT_EQ(NV.m_lFinalCombiner[i].m_Mapping, 0x8536);
		EXPECT_EQ(NV.m_lFinalCombiner[i].m_ComponentUsage, (i == 6) ? 0x1906 : 0x1907) << "final input " << i;
	}
	EXPECT_EQ(NV.m_TextureShaderSwitch, 0);
	for (int i = 0; i < 4; i++)
		EXPECT_EQ(NV.m_lTrailing[i], 0u);
	EXPECT_EQ(NV.m_lCombiners[0].m_RGBOutput.m_ABOutput, 0xABAB) << "Clear leaves the general stages";
	EXPECT_EQ(NV.m_lTextureShaders[0].m_Operation, 0xABAB) << "and the texture shaders";

	// Stage 7 is the last valid one, as the refusal of stage 8 below shows. RGB and alpha inputs
	// are reset alike except for their component usage.
	NV.ClearCombiner(7);
	const CRC_NV10CombinerStage& S = NV.m_lCombiners[7];
	for (int i = 0; i < 4; i++)
	{
		EXPECT_EQ(S.m_lRGBInputs[i].m_Register, 0);
		EXPECT_EQ(S.m_lRGBInputs[i].m_Mapping, 0x8536);
		EXPECT_EQ(S.m_lRGBInputs[i].m_ComponentUsage, 0x1907);
		EXPECT_EQ(S.m_lAlphaInputs[i].m_Register, 0);
		EXPECT_EQ(S.m_lAlphaInputs[i].m_Mapping, 0x8536);
		EXPECT_EQ(S.m_lAlphaInputs[i].m_ComponentUsage, 0x1906);
	}
	for (const CRC_NV10CombinerOutput* pOut : {&S.m_RGBOutput, &S.m_AlphaOutput})
	{
		EXPECT_EQ(pOut->m_ABOutput, 0x8530);
		EXPECT_EQ(pOut->m_CDOutput, 0x8530);
		EXPECT_EQ(pOut->m_SumOutput, 0x8530);
		EXPECT_EQ(pOut->m_Scale, 0);
		EXPECT_EQ(pOut->m_Bias, 0);
		EXPECT_EQ(pOut->m_Flags, 0);
	}
	CRC_NV10CombinerOutput Out;
	CRC_ExtAttributes_NV10::SetCombinerOutput(Out, 1, 2, 3, 4, 5, true, false, true);
	EXPECT_EQ(Out.m_ABOutput, 1);
	EXPECT_EQ(Out.m_Bias, 5);
	// The three switches fill bits 0, 1 and 2 in argument order, so true, false, true gives 1 + 4
	// = 5.
	EXPECT_EQ(Out.m_Flags, 0x5);

	// ClearAll also reaches the texture shaders, which still held the fill pattern after Clear.
	NV.ClearAll();
	for (int i = 0; i < 4; i++)
	{
		EXPECT_EQ(NV.m_lTextureShaders[i].m_Operation, 0);
		EXPECT_EQ(NV.m_lTextureShaders[i].m_PreviousTexture, 0x84C0);
		EXPECT_EQ(NV.m_lTextureShaders[i].m_Value, 0u);
	}
	EXPECT_EQ(NV.m_AttribType, 2u);

	CRC_ExtAttributes_NV10 NV10;
	NV10.Clear();
	EXPECT_EQ(NV10.m_AttribType, 1u);
	NV10.SetControlWord(0x703);
	EXPECT_EQ(NV10.m_Control, 0x703u);

	CRC_ExtAttributes_TexEnv TexEnv;
	// A name is set first so that the null pointer after Clear is proof of a reset.
	TexEnv.m_pProgramName = "RMBM2D";
	TexEnv.Clear();
	EXPECT_EQ(TexEnv.m_AttribType, 3u);
	EXPECT_EQ(TexEnv.m_pProgramName, nullptr);
	for (int i = 0; i < 8; i++)
		EXPECT_EQ(TexEnv.m_lParams[i], -1);

	// Out-of-range stages are refused rather than written past the arrays.
	EXPECT_NE(MessageOf([&] { NV.ClearCombiner(8); }), "");
	EXPECT_NE(MessageOf([&] { NV.ClearTextureShader(4); }), "");
	EXPECT_NE(MessageOf([&] { NV.ClearTextureShader(-1); }), "");
}
